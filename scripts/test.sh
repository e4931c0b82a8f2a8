#!/usr/bin/env bash
# Set up, build, run every test through CTest; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
export LC_ALL=C
ctest --output-on-failure -j "$(nproc)" "$@"
