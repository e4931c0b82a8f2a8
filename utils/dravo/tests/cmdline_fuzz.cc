// dravo on arbitrary command lines.  The input is cut at the first line
// "FILE::": before it the words after the program name, split at NUL
// bytes; after it the file "in" in the fuzzer's working folder, which the
// words may name.  Words with a '/' are refused, so nothing outside that
// folder is read.  Each run is a child of the fuzzer's clean process
// (usage errors and --help end it with exit).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dravo.h"
#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<std::string> parts =
      fuzz_input::file_parts(std::string(reinterpret_cast<const char*>(data), size), 2);
  std::vector<std::string> words = fuzz_input::words(parts[0], "dravo");
  if (words.size() > 64) return 0;
  for (const std::string& w : words)
    if (w.find('/') != std::string::npos) return 0;
  fuzz_input::write_file("in", parts.size() > 1 ? parts[1] : std::string());
  fuzz_child::run(
      [&] {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        dravo::reset_run_state();
        dravo::dravo_main(static_cast<int>(words.size()), argv.data());
      },
      false);
  unlink("in");
  return 0;
}
