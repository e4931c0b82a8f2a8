// dravo -a -w -u -n on arbitrary bytes: no crash, hang or sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dravo.h"

static std::string input_path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The displays' output and messages are not what is being tested.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  stderr = fopen("/dev/null", "w");
  char name[] = "/tmp/dravo-fuzz-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  input_path = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(input_path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  dravo::reset_run_state();
  std::string p = input_path;
  char a0[] = "dravo", a1[] = "-a", a2[] = "-w", a3[] = "-u", a4[] = "-n", a5[] = "-W", a6[] = "-z";
  char* argv[] = {a0, a1, a2, a3, a4, a5, a6, p.data(), nullptr};
  dravo::dravo_main(8, argv);
  fflush(stdout);
  return 0;
}
