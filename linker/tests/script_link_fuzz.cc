// Arbitrary linker scripts linked: the input is the text of "s.ld", and a
// small ARM object "a.o" is linked by it (-T s.ld) through the linker's own
// entry, in a child of the fuzzer's clean process (a process links once,
// and a fatal error ends it) and in the fuzzer's
// working folder.  Matching input sections, the address walk, orphans,
// regions and segments must never crash, whatever the script says.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "link_main.h"

namespace {

const unsigned char object_bytes[] = {
#include "cmdline_fuzz_object.inc"
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::enter_scratch_folder();
  if (size > 4096) return 0;
  fuzz_input::write_file("a.o", std::string(reinterpret_cast<const char*>(object_bytes),
                                            sizeof object_bytes));
  fuzz_input::write_file("s.ld", std::string(reinterpret_cast<const char*>(data), size));
  fuzz_child::run(
      [&] {
        // The object calls g, which nothing else defines.
        std::vector<std::string> words = {"jex.vantor", "-T",       "s.ld", "a.o",
                                          "--defsym",   "g=0x8000", "-o",   "out"};
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        vantor::link_main(static_cast<int>(args.size()) - 1, args.data(), vantor::Link_hooks{});
      },
      false);
  fuzz_input::remove_files_except({"a.o", "s.ld"});
  return 0;
}
