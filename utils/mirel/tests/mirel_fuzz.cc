// The copier on arbitrary bytes, as mirel and as strip, with the options
// that walk every section, symbol and relocation, and rewriting the
// debugging information (--debugging), and writing the other formats (IEEE-695
// modules, S-records, objects from raw bytes): no crash, hang, leak or
// sanitizer report, and no file left behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "mirel.h"
#include "harness/fuzz_input.h"

static std::string input_path, output_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The messages are not what is being tested.
  stderr = fopen("/dev/null", "w");
  if (!freopen("/dev/null", "w", stdout)) return 0;
  fuzz_input::enter_scratch_folder();
  input_path = "input";
  output_path = "input.out";
  return 0;
}

static void run(int strip_mode, std::initializer_list<const char*> options) {
  std::string a0 = strip_mode ? "strip" : "mirel";
  std::vector<std::string> args = {a0};
  for (const char* o : options) args.push_back(o);
  args.push_back(input_path);
  if (strip_mode) args.push_back("-o");
  args.push_back(output_path);
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  mirel::copier_main(static_cast<int>(args.size()), argv.data(), strip_mode);
  unlink(output_path.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(input_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  run(0, {});
  run(0, {"-M", "--strip-unneeded", "-j", ".*", "--add-ovek-debuglink=/dev/null"});
  run(0, {"--only-keep-debug", "-R", ".rel*", "--rename-section", ".text=.t"});
  run(0, {"--debugging"});
  run(0, {"--debugging", "-O", "ieee"});
  run(0, {"-O", "srec", "--srec-len", "3"});
  run(0, {"-I", "binary", "-B", "arm", "-O", "elf32-littlearm"});
  run(1, {"-s"});
  run(1, {"--strip-debug", "-x"});
  return 0;
}
