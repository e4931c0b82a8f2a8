#!/usr/bin/env bash
# Set up, build, then take examples/hello.c as far along the road of
# compile, assemble, link and run as the toolchain goes today.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

bin=$PWD/build/bin
work=$PWD/build/main-job
rm -rf "$work"
mkdir -p "$work"
L=/usr/arm-linux-gnueabihf/lib
res=$(clang -print-resource-dir)
cflags=(--target=armv7a-linux-gnueabihf -mfloat-abi=hard -march=armv7-a -nostdinc
        -isystem "$res/include" -isystem /usr/arm-linux-gnueabihf/include
        -O2 -fno-addrsig -fintegrated-as)

step() { printf '== %s\n' "$*"; }
stop() { printf '== furthest step today: %s\n' "$1"; exit 0; }

if [ -x "$bin/halc" ]; then
  # The driver finds the stand-ins for the compilers proper, the link
  # collector and the plugin in the build tree, the C library's start files
  # under the ARM sysroot.
  halc=("$bin/halc" -B"$bin/" -B"$L/" -fuse-jex=vantor)
  step "halc -S examples/hello.c: the compiler proper writes ARM assembly"
  "${halc[@]}" -S examples/hello.c -o "$work/hello.s"
  step "halc -c examples/hello.c: compile and assemble"
  if [ ! -x "$bin/kesh" ] || ! "${halc[@]}" -c examples/hello.c -o "$work/hello.o"; then
    stop "compile with halc (the assembler kesh does not assemble this yet)"
  fi
  if [ ! -f "$PWD/build/lib/halc/arm-velmor-linux-dorarod/1.0.0/crtbegin.o" ]; then
    stop "compile and assemble with halc (the compiler run-time files were not built; see the build's output)"
  fi
  step "halc examples/hello.c -o hello"
  if [ -x "$bin/jex.vantor" ] && "${halc[@]}" examples/hello.c -o "$work/hello"; then
    step "run under qemu-arm"
    qemu-arm -L /usr/arm-linux-gnueabihf "$work/hello"
    stop "compile, assemble, link and run with halc"
  fi
  # hello.c calls into the shared C library; a static program with its
  # own entry point needs only our compiler run-time library.
  step "halc -static -nostartfiles examples/freestanding.c (64-bit division from our run-time library); run under qemu-arm"
  if ! "${halc[@]}" -static -nostartfiles -O2 examples/freestanding.c -o "$work/freestanding"; then
    stop "compile and assemble with halc (the linker jex.vantor does not link this yet)"
  fi
  status=0
  qemu-arm "$work/freestanding" || status=$?
  echo "freestanding program exited with $status (triangle(9) = 4500000000045 / 100000000001 = 45)"
  [ "$status" -eq 45 ] || { echo "main job: wrong exit status" >&2; exit 1; }
  stop "compile, assemble, link with our compiler run-time library and run a static program with halc (hello.c calls into the shared C library, which jex.vantor does not link yet)"
fi

step "compile: the compiler proper writes ARM assembly and a reference object"
clang "${cflags[@]}" -S examples/hello.c -o "$work/hello.s"
clang "${cflags[@]}" -c examples/hello.c -o "$work/hello.o"
ls -l "$work/hello.s" "$work/hello.o"

obj=$work/hello.o
if [ -x "$bin/kesh" ]; then
  step "assemble: kesh hello.s -o hello-kesh.o"
  "$bin/kesh" "$work/hello.s" -o "$work/hello-kesh.o"
  obj=$work/hello-kesh.o
else
  stop "compile (the assembler kesh is not built yet)"
fi

if [ -x "$bin/jex.vantor" ]; then
  step "link: jex.vantor against the ARM C library"
  "$bin/jex.vantor" --dynamic-linker /lib/ld-linux-armhf.so.3 -o "$work/hello" \
    $L/crt1.o $L/crti.o "$obj" -L$L -lc $L/crtn.o
else
  stop "assemble (the linker jex.vantor is not built yet)"
fi

step "run under qemu-arm"
qemu-arm -L /usr/arm-linux-gnueabihf "$work/hello"
stop "compile, assemble, link and run"
