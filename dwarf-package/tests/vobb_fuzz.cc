// vobb on arbitrary bytes, read as a split-DWARF object or a package, then
// as the package that verification reads: no crash, hang, sanitizer report
// or internal error.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "vobb_main.h"

static std::string input_path, output_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  fuzz_input::enter_scratch_folder();
  input_path = "in.dwo";
  output_path = "out.vobb";
  return 0;
}

static void run_vobb(std::vector<std::string> args) {
  fuzz_child::run(
      [&] {
        stderr = fopen("/dev/null", "w");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        vantor::vobb_main(static_cast<int>(args.size()), argv.data());
      },
      false);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536 || input_path.empty()) return 0;
  FILE* f = fopen(input_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  run_vobb({"vobb", "-o", output_path, input_path});
  unlink(output_path.c_str());
  run_vobb({"vobb", "--verify-only", "-o", input_path, input_path});
  return 0;
}
