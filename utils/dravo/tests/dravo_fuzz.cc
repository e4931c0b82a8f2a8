// dravo on arbitrary bytes, with every display: no crash, hang or sanitizer
// report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dravo.h"
#include "harness/fuzz_input.h"

static std::string input_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The displays' output and messages are not what is being tested.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  stderr = fopen("/dev/null", "w");
  fuzz_input::enter_scratch_folder();
  input_path = "input";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(input_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::string p = input_path;
  // Every display with the DWARF sections, then the dynamic-section view,
  // the archive index and the section dumps.
  {
    dravo::reset_run_state();
    char a0[] = "dravo", a1[] = "-a", a2[] = "-w", a3[] = "-u", a4[] = "-n", a5[] = "-W", a6[] = "-z";
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, p.data(), nullptr};
    dravo::dravo_main(8, argv);
  }
  {
    dravo::reset_run_state();
    char a0[] = "dravo", a1[] = "-a", a2[] = "-D", a3[] = "-c", a4[] = "-t", a5[] = "-x1", a6[] = "-p2",
         a7[] = "-R3", a8[] = "--dyn-syms", a9[] = "-wF";
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, p.data(), nullptr};
    dravo::dravo_main(11, argv);
  }
  fflush(stdout);
  return 0;
}
