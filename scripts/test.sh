#!/usr/bin/env bash
# Set up, build, run every test through CTest; non-zero on any failure.
# Then the ThreadSanitizer tests of the linker in a build of their own
# (build-tsan/), where only the instrumented copy and its tests are built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export LC_ALL=C
(cd build && ctest --output-on-failure -j "$(nproc)" "$@")

cmake -S . -B build-tsan -G Ninja -DVELMOR_TSAN_TESTS=ON >/dev/null
cmake --build build-tsan -j "$(nproc)" --target vantor_workqueue_tsan_test vantor_input_tsan_test \
  vantor_gc_icf_tsan_test
cd build-tsan
ctest --output-on-failure -j "$(nproc)" -L tsan
