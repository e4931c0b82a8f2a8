// Running kesh on a source text and reading what it wrote.
#ifndef VELMOR_TESTS_KESH_UTIL_H
#define VELMOR_TESTS_KESH_UTIL_H

#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace kesh_test {

struct Assembled {
  harness::Run_result run;
  std::optional<harness::Mini_elf> elf;
};

// Assembles `source` (written as in.s) into out.o in dir.
inline Assembled assemble(const harness::Temp_dir& dir, const std::string& source,
                          const std::vector<std::string>& extra = {}) {
  dir.write("in.s", source);
  std::vector<std::string> argv = {"kesh"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"-o", "out.o", "in.s"});
  harness::Run_options opts;
  opts.cwd = dir.path();
  Assembled a{harness::run(argv, opts), std::nullopt};
  if (harness::file_exists(dir.file("out.o"))) a.elf = harness::Mini_elf::load(dir.file("out.o"));
  return a;
}

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace kesh_test

#endif
