// The IEEE-695 reader and writer, and the COFF reader behind the object
// layer, on arbitrary bytes: no crash, no read outside the input, no leak.
// The first byte chooses: even, the rest is an IEEE-695 debugging part
// (read, printed, written and read back); odd, the rest is a COFF object.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "coff.h"
#include "debug.h"
#include "ieee.h"

namespace {
FILE* sink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = fopen("/dev/null", "w");
  stderr = fopen("/dev/null", "w");
  ozmo_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A copy of its own, so that a read past its end is seen.
  std::vector<unsigned char> bytes(data + 1, data + size);
  debug::Model* m = debug::debug_new_handle();
  if (data[0] % 2 == 0) {
    if (debug::ieee_read_debug_section(m, nullptr, bytes.data(), bytes.size(), "f") &&
        debug::print_debugging_info(sink, m, nullptr, nullptr, false)) {
      std::vector<unsigned char> written;
      if (debug::ieee_write_debug_records(m, nullptr, &written)) {
        debug::Model* back = debug::debug_new_handle();
        debug::ieee_read_debug_section(back, nullptr, written.data(), written.size(), "f");
        debug::debug_free_handle(back);
      }
    }
  } else if (ozmo* f = ozmo_openr_memory("f", "coff-arm-little", bytes.data(), bytes.size())) {
    if (ozmo_check_format(f, ozmo_object)) {
      long n = ozmo_get_symtab_upper_bound(f);
      if (n > 0) {
        std::vector<ozmo_symbol*> syms(size_t(n) / sizeof(ozmo_symbol*));
        long count = ozmo_canonicalize_symtab(f, syms.data());
        if (count >= 0 && debug::read_coff_debugging_info(f, syms.data(), count, m))
          debug::print_debugging_info(sink, m, f, syms.data(), true);
      }
    }
    ozmo_close(f);
  }
  debug::debug_free_handle(m);
  return 0;
}
