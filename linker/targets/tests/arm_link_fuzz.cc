// Whole links of one arbitrary ARM object: the relocation scan (GOT, PLT,
// TLS, dynamic relocations, stubs, Cortex-A8 and exidx fix-ups) and the
// relocation apply, for each of a fixed set of command lines picked by the
// first byte.  Each link runs through the linker's own entry in a child of
// the fuzzer's clean process (a process links once, and a fatal error ends
// it); the output goes to the fuzzer's working
// folder and is removed after the link.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "harness/fuzz_child.h"
#include "elf/elf.h"
#include "link_main.h"

namespace {

const std::vector<std::vector<const char*>> command_lines = {
    {"-static", "--unresolved-symbols=ignore-all", "-e", "0"},
    {"-shared", "--no-undefined-version"},
    {"-pie", "--unresolved-symbols=ignore-all", "-z", "relro", "-z", "now"},
    {"-r"},
    {"--emit-relocs", "--gc-sections", "--unresolved-symbols=ignore-all", "-e", "0"},
    {"-shared", "-Bsymbolic", "--hash-style=both", "--eh-frame-hdr"},
    {"--fix-cortex-a8", "--unresolved-symbols=ignore-all", "--no-threads", "-Ttext=0x8000"},
    {"-shared", "--threads", "--icf=all", "--target2=got-rel", "--fix-arm1176"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 52 || size > 65536) return 0;
  std::vector<unsigned char> bytes(data + 1, data + size);
  // Always a little-endian 32-bit ARM relocatable object.
  bytes[0] = elf::ELFMAG0, bytes[1] = elf::ELFMAG1, bytes[2] = elf::ELFMAG2;
  bytes[3] = elf::ELFMAG3, bytes[elf::EI_CLASS] = elf::ELFCLASS32;
  bytes[elf::EI_DATA] = elf::ELFDATA2LSB;
  bytes[16] = elf::ET_REL, bytes[17] = 0;
  bytes[18] = elf::EM_ARM & 0xff, bytes[19] = elf::EM_ARM >> 8;
  FILE* f = fopen("in.o", "wb");
  if (f == nullptr) return 0;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  fuzz_child::run(
      [&] {
        std::vector<const char*> args = {"jex.vantor"};
        for (const char* o : command_lines[data[0] % command_lines.size()]) args.push_back(o);
        args.insert(args.end(), {"-o", "out", "in.o", nullptr});
        vantor::link_main(static_cast<int>(args.size()) - 1, const_cast<char**>(args.data()),
                          vantor::Link_hooks{});
      },
      false);
  unlink("out");
  unlink("in.o");
  return 0;
}
