// Whole assembler runs on arbitrary source, through to the object file:
// relaxation, fix-ups, literal pools, the DWARF line and frame tables, the
// unwind tables and the symbol table.  The input is two files, split at the
// first line "#part"; the first is assembled and may `.include "part.s"`,
// the second.  The first byte picks the command line.  Each run is a
// child of the fuzzer's clean process; it writes part.s, main.s and the
// object in the fuzzer's working folder, all removed after the run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "kesh.h"

namespace {

// Option sets, one per value of the first byte's low bits.
const std::vector<std::vector<const char*>> option_sets = {
    {},
    {"-g"},
    {"--gdwarf-2", "-mthumb", "-mimplicit-it=always"},
    {"-mcpu=cortex-m3", "-mthumb"},
    {"-march=armv6", "-mfpu=vfp", "--gdwarf-sections", "-g"},
    {"-meabi=4", "-mfloat-abi=softfp", "-mfpu=neon"},
    {"--compress-debug-sections=zlib", "-g", "-L"},
    {"-march=armv8-a", "-mfpu=crypto-neon-fp-armv8", "-mimplicit-it=thumb"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Only the two parts are to be read.
  for (const char* word : {".incbin", "/dev/", "/proc/", "/sys/"})
    if (text.find(word) != std::string::npos) return 0;
  std::string part;
  size_t cut = text.find("\n#part\n");
  if (cut != std::string::npos) {
    part = text.substr(cut + 7);
    text.resize(cut + 1);
  }
  fuzz_input::write_file("main.s", text);
  fuzz_input::write_file("part.s", part);
  fuzz_child::run(
      [&] {
        std::vector<const char*> args = {"kesh"};
        for (const char* o : option_sets[data[0] % option_sets.size()]) args.push_back(o);
        args.insert(args.end(), {"-o", "fuzz-out.o", "main.s"});
        args.push_back(nullptr);
        kesh_main(static_cast<int>(args.size()) - 1, const_cast<char**>(args.data()));
      },
      false);
  unlink("main.s");
  unlink("part.s");
  unlink("fuzz-out.o");
  return 0;
}
