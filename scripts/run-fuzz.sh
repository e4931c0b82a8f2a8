#!/usr/bin/env bash
# Run one fuzz target of the instrumented tree (built by the fuzz.build
# test) on RUNS inputs, from its committed seed folder alone.  The seed of
# the random source and the number of inputs are fixed, and nothing is
# timed: a slow or busy machine takes longer over the same count.  (A run
# bounded by time stopped after a number of inputs that depended on the
# machine's speed, and the corpus folder, read again every second by
# default, made the inputs tried depend on the clock.)  A target whose own
# runs differ (temporary names, addresses) can still stray from one run to
# the next.  FUZZ_RUNS, when set, replaces the count, for a longer run by
# hand.
# usage: run-fuzz.sh FUZZDIR TARGET RUNS SEEDDIR
set -euo pipefail
fuzzdir=$1 target=$2 runs=${FUZZ_RUNS:-$3} seeds=$4
if [ ! -d "$seeds" ]; then
  echo "run-fuzz.sh: seed folder '$seeds' does not exist" >&2
  exit 1
fi
# The run's folder is in the instrumented tree: a run that the
# test's time limit kills leaves it in the build folder, not in /tmp.
mkdir -p "$fuzzdir/runs"
work=$(mktemp -d "$fuzzdir/runs/$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$seeds"/. "$work/corpus/"
# Inputs that fail are kept beside the instrumented tree, so that a failure
# seen once can be replayed: run the target on the saved file.
mkdir -p "$fuzzdir/artifacts"
cd "$work"
export TMPDIR=$work
# No symbolizer runs: a report gives each frame as (module+0xOFFSET), which
# brenn turns into a function, file and line.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:symbolize=0
"$fuzzdir/bin/$target" -runs="$runs" -seed=1 -reload=0 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzzdir/artifacts/$target-" "$work/corpus"
