#!/usr/bin/env bash
# Install what the build and the tests need, skipping what is present.
# Works as root without a terminal (CI), or through sudo for a user.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev
  googletest libgtest-dev
  clang lld libclang-rt-14-dev
  clang-19
  qemu-user
  libc6-dev-armhf-cross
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
