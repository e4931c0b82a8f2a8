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

// A symbol number or tag index above the type table's last slot ends the
// program by design (a message and exit status 1): such inputs are left
// out, as the fuzzer counts every exit as a failure.
bool slots_in_range(ozmo* f, ozmo_symbol** syms, long count) {
  long symno = 0;
  for (long i = 0; i < count; ++i) {
    ozmo_internal_syment e;
    if (!ozmo_coff_get_syment(f, syms[i], &e)) return false;
    ozmo_internal_auxent a;
    if (e.n_numaux && ozmo_coff_get_auxent(f, syms[i], 0, &a) && a.x_sym.x_tagndx > 16015) return false;
    symno += 1 + long(e.n_numaux);
  }
  return symno <= 16015;
}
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
        if (count >= 0 && slots_in_range(f, syms.data(), count) &&
            debug::read_coff_debugging_info(f, syms.data(), count, m))
          debug::print_debugging_info(sink, m, f, syms.data(), true);
      }
    }
    ozmo_close(f);
  }
  debug::debug_free_handle(m);
  return 0;
}
