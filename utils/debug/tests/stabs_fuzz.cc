// The stabs reader and both printers on arbitrary entries: no crash,
// no read outside the strings, no leak.  An input is a run of entries, each
// a type byte, a 16-bit description, a 32-bit value (little-endian) and a
// string ended by a NUL.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "debug.h"
#include "stabs.h"

namespace {
FILE* sink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = fopen("/dev/null", "w");
  stderr = fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  debug::Model* m = debug::debug_new_handle();
  debug::Stab_reader* r = debug::stab_reader_new(m, nullptr, true, nullptr, 0);
  // Every string in a buffer of its own, so that a read past its end is seen.
  std::vector<std::vector<char>> strings;
  bool ok = true;
  size_t at = 0;
  while (ok && at + 7 <= size) {
    unsigned type = data[at];
    unsigned desc = data[at + 1] | (data[at + 2] << 8);
    uint64_t value = uint32_t(data[at + 3] | (data[at + 4] << 8) | (data[at + 5] << 16) | (uint32_t(data[at + 6]) << 24));
    at += 7;
    size_t end = at;
    while (end < size && data[end]) ++end;
    strings.emplace_back(data + at, data + end);
    strings.back().push_back(0);
    at = end + 1;
    if (type == 0) continue;
    ok = debug::read_stab_entry(*r, type, desc, value, strings.back().data());
  }
  if (ok && debug::stab_reader_finish(*r)) {
    debug::print_debugging_info(sink, m, nullptr, nullptr, false);
    debug::print_debugging_info(sink, m, nullptr, nullptr, true);
  }
  debug::stab_reader_free(r);
  debug::debug_free_handle(m);
  return 0;
}
