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
  # The toolchain as installed software: installed into a prefix, run by
  # its plain name, finding its parts, the compiler run-time files and the
  # target C library by itself.
  prefix=$work/prefix
  step "cmake --install build --prefix $prefix"
  cmake --install build --prefix "$prefix" >/dev/null
  export PATH="$prefix/bin:$PATH"
  # The default linker jex links (with the plugin the driver passes).
  jex=()
  cd "$work"
  src=$OLDPWD/examples
  step "halc -S hello.c: the compiler proper writes ARM assembly"
  halc -S "$src/hello.c" -o hello.s
  step "halc -c hello.c: compile and assemble"
  if [ ! -x "$prefix/bin/kesh" ] || ! halc -c "$src/hello.c" -o hello.o; then
    stop "compile with halc (the assembler kesh does not assemble this yet)"
  fi
  if [ ! -f "$prefix/lib/halc/arm-velmor-linux-dorarod/1.0.0/crtbegin.o" ]; then
    stop "compile and assemble with halc (the compiler run-time files were not built; see the build's output)"
  fi
  step "halc ${jex[*]} hello.c -o hello"
  if halc "${jex[@]}" "$src/hello.c" -o hello; then
    step "run under qemu-arm"
    qemu-arm -L /usr/arm-linux-gnueabihf ./hello
    step "halc -static -nostartfiles freestanding.c (64-bit division from our run-time library); run under qemu-arm"
    halc "${jex[@]}" -static -nostartfiles -O2 "$src/freestanding.c" -o freestanding
    status=0
    qemu-arm ./freestanding || status=$?
    echo "freestanding program exited with $status (triangle(9) = 4500000000045 / 100000000001 = 45)"
    [ "$status" -eq 45 ] || { echo "main job: wrong exit status" >&2; exit 1; }
    stop "compile, assemble, link and run with the installed halc"
  fi
  stop "compile and assemble with halc (the linker does not link this yet)"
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
