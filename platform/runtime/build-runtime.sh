#!/bin/sh
# Builds the compiler run-time files: clang as the compiler proper writes
# assembly, kesh assembles it, our archive writer (write-archive, through
# libozmo) archives the helpers.  The files are installed only when every
# step worked; otherwise the reason is printed and the build goes on
# without them (the assembler may not handle the code yet).  A helper that
# calls a C library string routine stops the build: that is a fault of
# the sources.
#   build-runtime.sh SRC WORK OUT KESH WRITE_ARCHIVE RESOURCE_DIR
set -u
src=$1 work=$2 out=$3 kesh=$4 archive=$5 res=$6
mkdir -p "$work"
rm -rf "$work/stage"
mkdir -p "$work/stage"
cflags="--target=armv7a-linux-gnueabihf -mfloat-abi=hard -march=armv7-a -nostdinc
  -isystem $res/include -isystem /usr/arm-linux-gnueabihf/include -O2 -fno-addrsig
  -fintegrated-as -ffreestanding -fPIC"
fail() {
  echo "compiler run-time files not built: $*" >&2
  touch "$work/runtime.stamp"
  exit 0
}
build() {  # name source extra-flags...
  name=$1 file=$2
  shift 2
  clang $cflags "$@" -S "$src/$file" -o "$work/$name.s" || fail "clang on $file"
  # Freestanding programs link the library without a C library (or with
  # one whose string routines are not resolved yet): no call may reach one.
  if grep -Eq '^[[:space:]]+(bl|b|blx)[[:space:]]+(memcpy|memmove|memset|memcmp)' "$work/$name.s"; then
    echo "compiler run-time files not built: $file calls a C library string routine" >&2
    exit 1
  fi
  "$kesh" -march=armv7-a -mfloat-abi=hard -meabi=5 -o "$work/$name.o" "$work/$name.s" \
    >"$work/$name.log" 2>&1 || fail "kesh on $name.s (see $work/$name.log)"
}
# The helpers of libhalc.a, one member each.
helpers="aeabi-div aeabi-conv aeabi-float aeabi-int arith"
build crtbegin crtbegin.c
build crtbeginS crtbegin.c -DSHARED_OBJECT
build crtend crtend.c
build crtfastmath crtfastmath.c
# The helpers and the unwinder are hidden: each output that links them
# keeps its own copy and exports none of it.
for n in $helpers; do build $n $n.c -fvisibility=hidden; done
build unwind unwind.c -fvisibility=hidden
for n in crtbegin crtbeginS crtend crtfastmath; do cp "$work/$n.o" "$work/stage/$n.o"; done
cp "$work/crtbegin.o" "$work/stage/crtbeginT.o"
cp "$work/crtend.o" "$work/stage/crtendS.o"
"$archive" "$work/stage/libhalc.a" $(for n in $helpers; do echo "$work/$n.o"; done) ||
  fail "archive writer on libhalc.a"
"$archive" "$work/stage/libhalc_eh.a" "$work/unwind.o" || fail "archive writer on libhalc_eh.a"
cp "$src/libhalc_s.so.in" "$work/stage/libhalc_s.so"
mkdir -p "$out"
cp "$work/stage/"* "$out/"
touch "$work/runtime.stamp"
