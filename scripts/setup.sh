#!/usr/bin/env bash
# Install what the build and the tests need, skipping what is present.
# Works as root without a terminal (CI), or through sudo for a user.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config
  zlib1g-dev
  googletest libgtest-dev
  clang lld libclang-rt-14-dev
  clang-19
  qemu-user
  libc6-dev-armhf-cross
  # the C libraries of the linker's other back ends' test programs
  libc6-dev-amd64-cross libc6-dev-i386-cross libc6-dev-x32-cross libc6-dev-arm64-cross
  libc6-dev-ppc64el-cross libc6-dev-ppc64-cross libc6-dev-powerpc-cross
  libc6-dev-mips-cross libc6-dev-mipsel-cross libc6-dev-mips64el-cross
  libc6-dev-sparc64-cross libc6-dev-s390x-cross
  bison
  hyperfine time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
