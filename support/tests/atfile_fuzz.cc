// expand_at_files on arbitrary command lines and response files.  The input
// is cut at each line "FILE::": the first part is the command line (words
// split at NUL bytes, after the program name), the others are the files
// "r1" to "r4" in the fuzzer's working folder.  Words and file texts may
// name any of them, themselves included.  Nothing may crash, hang or leak;
// each input runs in a child of the fuzzer's clean process, since too many
// nested files or a folder end the process with a message.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "support/argv.h"

namespace {

const char* const file_names[] = {"r1", "r2", "r3", "r4"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::vector<std::string> parts =
      fuzz_input::file_parts(std::string(reinterpret_cast<const char*>(data), size), 5);
  std::vector<std::string> words = fuzz_input::words(parts[0], "prog");
  if (words.size() > 64) return 0;
  // Only the fuzzer's own files are read.
  auto outside = [](const std::string& t) { return t.find('/') != std::string::npos; };
  for (const std::string& w : words)
    if (outside(w)) return 0;
  for (size_t i = 1; i < parts.size(); ++i)
    if (outside(parts[i])) return 0;
  for (size_t i = 1; i < parts.size(); ++i) fuzz_input::write_file(file_names[i - 1], parts[i]);
  fuzz_child::run([&] {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    char** v = argv.data();
    expand_at_files(&argc, &v);
    if (v[argc] != nullptr) abort();
    for (int i = 0; i < argc; ++i)
      if (v[i] == nullptr) abort();
    if (v != argv.data()) argv_free(v);
  });
  for (size_t i = 1; i < parts.size(); ++i) unlink(file_names[i - 1]);
  return 0;
}
