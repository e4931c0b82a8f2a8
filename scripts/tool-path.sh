#!/usr/bin/env bash
# Fill DIR with links to the programs the build and the tests may run, found
# on the current PATH, and nothing else: with PATH set to DIR alone, any
# other program a build rule or a test names is simply not found.  The
# project's own programs come from the build tree (the test harness puts
# build/bin first).
# usage: tool-path.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"

allowed=(
  # the compiler proper; clang finds the host build's linker (lld) in its
  # own folder, so no linker is on PATH
  clang clang++ clang-14 clang++-14 clang-19 clang++-19
  # the build
  cmake ctest ninja bison python3 pkg-config
  # the shell and its tools
  sh bash dash env cat cp mv rm ln mkdir rmdir ls chmod touch sed grep awk mawk find xargs
  sort uniq head tail tr cut wc diff cmp comm tee printf echo test true false expr
  basename dirname readlink realpath mktemp date sleep timeout kill ps id uname nproc getconf
  stat dd truncate od seq yes du df sync nice nohup script setsid flock gzip tar time which
  mkfifo
)
for t in "${allowed[@]}"; do
  if p=$(type -P "$t"); then
    ln -s "$p" "$dir/$t"
  fi
done
# qemu-user, every processor it has
for p in $(compgen -c qemu- | sort -u); do
  q=$(type -P "$p") || continue
  case "$p" in qemu-*) ln -sf "$q" "$dir/$p" ;; esac
done
