// Arbitrary linker command lines: the input is split at NUL bytes into
// words after the program name.  Each link runs through the linker's own
// entry in a child of the fuzzer's clean process (a process links once, and
// a fatal error ends it), in the fuzzer's working folder, where a small ARM
// object "a.o", a linker script "s.ld" and a version script "v.map" wait.
// Words with a '/' or ".." are refused, so
// that nothing outside that folder is read or written; what a link leaves
// there is removed after it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "link_main.h"

namespace {

const unsigned char object_bytes[] = {
#include "cmdline_fuzz_object.inc"
};

// A link may write over the fixed files: they are written anew each time.
void set_up_folder() {
  fuzz_input::write_file("a.o", std::string(reinterpret_cast<const char*>(object_bytes),
                                            sizeof object_bytes));
  fuzz_input::write_file("s.ld",
                         "SECTIONS { . = 0x10000; .text : { *(.text*) } .data : { *(.data) } "
                         "/DISCARD/ : { *(.note*) } }\n");
  fuzz_input::write_file("v.map", "V1 { global: f; local: *; };\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::enter_scratch_folder();
  if (size > 4096) return 0;
  std::vector<std::string> words =
      fuzz_input::words(std::string(reinterpret_cast<const char*>(data), size), "jex.vantor");
  if (words.size() > 64) return 0;
  for (const std::string& w : words)
    if (w.find('/') != std::string::npos || w.find("..") != std::string::npos) return 0;
  set_up_folder();
  fuzz_child::run(
      [&] {
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        vantor::link_main(static_cast<int>(args.size()) - 1, args.data(), vantor::Link_hooks{});
      },
      false);
  fuzz_input::remove_files_except({"a.o", "s.ld", "v.map"});
  return 0;
}
