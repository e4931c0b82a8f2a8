#!/usr/bin/env bash
# Configure the instrumented tree and build the named fuzz targets in it.
# usage: build-fuzz.sh SOURCEDIR FUZZDIR JOBS TARGET...
# At most JOBS compilations at once: the build runs beside other tests.
set -euo pipefail
src=$1 fuzzdir=$2 jobs=$3
shift 3
cmake -S "$src" -B "$fuzzdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_FUZZ=ON >/dev/null
cmake --build "$fuzzdir" -j "$jobs" --target "$@"
