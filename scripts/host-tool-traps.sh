#!/usr/bin/env bash
# Fill a folder with traps under the names of the host's binary tools
# (assembler, linkers, archiver, index builder, symbol lister, stripper,
# copier, dumpers, symbolizer and the rest), in their plain, cross and
# LLVM forms.  Each trap says on standard error that it was called, notes
# the call in DIR/called and exits with status 99.  With the folder first
# on PATH a build or a test that runs one of them fails instead of quietly
# using the host's tool.  The host build's linker, ld.lld, stays reachable
# (lld's other names are traps).
# usage: host-tool-traps.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
rm -f "$dir/called"

tools=(as ld ld.bfd ld.gold gold ar ranlib nm strip objcopy objdump readelf
       addr2line size strings c++filt elfedit dwp gprof gcc-ar gcc-nm gcc-ranlib)
llvm_tools=(llvm-as llvm-mc llvm-ar llvm-ranlib llvm-lib llvm-nm llvm-strip llvm-objcopy
            llvm-objdump llvm-readelf llvm-readobj llvm-addr2line llvm-symbolizer llvm-size
            llvm-strings llvm-cxxfilt llvm-dwp llvm-dwarfdump llvm-bitcode-strip llvm-otool
            llvm-install-name-tool llvm-libtool-darwin llvm-lipo llvm-dlltool llvm-cxxdump
            llvm-gsymutil lld ld64.lld lld-link wasm-ld)
names=()
for t in "${tools[@]}"; do
  names+=("$t" "arm-linux-gnueabihf-$t" "x86_64-linux-gnu-$t")
done
for t in gcc-ar gcc-nm gcc-ranlib; do
  names+=("$t-12" "x86_64-linux-gnu-$t-12")
done
for t in "${llvm_tools[@]}"; do
  names+=("$t" "$t-14" "$t-19")
done

for n in "${names[@]}"; do
  cat > "$dir/$n.tmp" <<EOF
#!/bin/sh
echo "host-tool trap: the host's '$n' was run (\$*); only the project's own tools may run" >&2
echo "$n \$*" >> '$dir/called'
exit 99
EOF
  chmod +x "$dir/$n.tmp"
  mv -f "$dir/$n.tmp" "$dir/$n"
done
