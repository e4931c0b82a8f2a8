#!/usr/bin/env bash
# Set up, build, run every test through CTest; non-zero on any failure.
# Then the ThreadSanitizer tests of the linker in a build of their own
# (build-tsan/), where only the instrumented copy and its tests are built.
# The builds and the tests run with traps under the host's binary-tool
# names first on PATH (scripts/host-tool-traps.sh): a call of one fails
# the test that made it, and the run fails if any trap was called at all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
traps=$PWD/build/host-tool-traps
bash scripts/host-tool-traps.sh "$traps"
export PATH="$traps:$PATH"
bash scripts/build.sh
export LC_ALL=C
status=0
(cd build && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?

cmake -S . -B build-tsan -G Ninja -DVELMOR_TSAN_TESTS=ON >/dev/null
cmake --build build-tsan -j "$(nproc)" --target vantor_workqueue_tsan_test vantor_input_tsan_test \
  vantor_gc_icf_tsan_test
(cd build-tsan && TSAN_OPTIONS="${TSAN_OPTIONS:-}:symbolize=0" ctest --output-on-failure -j "$(nproc)" -L tsan) \
  || status=$?

if [ -s "$traps/called" ]; then
  echo "test.sh: host tools were run:" >&2
  sed 's/^/  /' "$traps/called" >&2
  status=1
fi
exit "$status"
