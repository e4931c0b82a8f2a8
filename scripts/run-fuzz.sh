#!/usr/bin/env bash
# Run one fuzz target of the instrumented tree (built by the fuzz.build
# test) for a bounded time, from its committed seed folder.  The seed of the
# random source is fixed, so a run explores the same inputs on every
# machine; a slower machine stops at the time limit, after a prefix of them.
# usage: run-fuzz.sh FUZZDIR TARGET SECONDS SEEDDIR
set -euo pipefail
fuzzdir=$1 target=$2 seconds=$3 seeds=$4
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
# brenn turns into a function, file and line.  The corpus folder is not
# read again during the run (-reload=0): the units written into it would
# otherwise be re-run at moments set by the clock.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:symbolize=0
"$fuzzdir/bin/$target" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -seed=1 -reload=0 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzzdir/artifacts/$target-" "$work/corpus"
