#!/usr/bin/env bash
# Set up, build, run every test through CTest; non-zero on any failure.
# Then the ThreadSanitizer tests of the linker in a build of their own
# (build-tsan/), where only the instrumented copy and its tests are built.
# The builds and the tests run with PATH set to a folder of the programs
# they may run (scripts/tool-path.sh): anything else is not found. The
# set-up installs every outside thing a test may need, so a test that is
# skipped here fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
tools=$PWD/build/tool-path
bash scripts/tool-path.sh "$tools"
export PATH="$tools"
bash scripts/build.sh
export LC_ALL=C
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" "$@" | tee ctest.log) || status=$?

cmake -S . -B build-tsan -G Ninja -DVELMOR_TSAN_TESTS=ON >/dev/null
cmake --build build-tsan -j "$(nproc)" --target vantor_workqueue_tsan_test vantor_input_tsan_test \
  vantor_gc_icf_tsan_test vantor_outfile_tsan_test
(cd build-tsan && TSAN_OPTIONS="${TSAN_OPTIONS:-}:symbolize=0" ctest --output-on-failure -j "$(nproc)" -L tsan \
  | tee ctest.log) || status=$?

for log in build/ctest.log build-tsan/ctest.log; do
  if grep -q '(Skipped)' "$log"; then
    echo "test.sh: tests were skipped; on a machine set up by scripts/setup.sh none may be:" >&2
    grep '(Skipped)' "$log" | sed 's/^/  /' >&2
    status=1
  fi
done
exit "$status"
