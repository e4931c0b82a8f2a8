// Opening, recognising and reading arbitrary bytes must give the layer's
// errors, never a crash: objects, archives and their members, core files.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ozmo/ozmo.h"

namespace {

// Drives the reading calls on one recognised file. Symbols come first because the line, relocation
// and section steps need them; when there are none, those steps are skipped or get null.
void read_object(ozmo* f) {
  std::vector<ozmo_symbol*> syms;
  long need = ozmo_get_symtab_upper_bound(f);
  if (need > 0) {
    // The bound is in bytes. The extra slot keeps the vector from being empty, and slots that
    // aren't filled stay null, which the loop below tests for.
    syms.resize(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
    if (ozmo_canonicalize_symtab(f, syms.data()) < 0) syms.clear();
  }
  unsigned k = 0;
  for (ozmo_symbol* y : syms)
    if (y) {
      ozmo_symbol_info info;
      ozmo_get_symbol_info(f, y, &info);
      const char* file;
      unsigned line;
      // Line lookup is tried for the first 16 symbols only, to keep one input from taking too
      // long.
      if (k++ < 16) ozmo_find_line(f, syms.data(), y, &file, &line);
    }
  long dneed = ozmo_get_dynamic_symtab_upper_bound(f);
  if (dneed > 0) {
    std::vector<ozmo_symbol*> d(static_cast<size_t>(dneed) / sizeof(ozmo_symbol*) + 1);
    long dn = ozmo_canonicalize_dynamic_symtab(f, d.data());
    // Starts as null so that the free below is right whether or not the call ran or gave anything.
    ozmo_symbol* synth = nullptr;
    if (dn > 0) ozmo_get_synthetic_symtab(f, 0, nullptr, dn, d.data(), &synth);
    free(synth);
    long rneed = ozmo_get_dynamic_reloc_upper_bound(f);
    // Dynamic relocations refer to the dynamic symbols, so they are read only if those were read
    // without error; an empty list will do.
    if (rneed > 0 && dn >= 0) {
      std::vector<ozmo_reloc*> r(static_cast<size_t>(rneed) / sizeof(ozmo_reloc*) + 1);
      ozmo_canonicalize_dynamic_reloc(f, r.data(), d.data());
    }
  }
  unsigned n = 0;
  for (ozmo_section* s = f->sections; s && n < 64; s = s->next, ++n) {
    unsigned char* buf = nullptr;
    // The size is whatever the input claims, so sections of 16 MiB and more aren't loaded.
    if (s->size < (1u << 24) && ozmo_malloc_and_get_section(f, s, &buf)) free(buf);
    long rn = ozmo_get_reloc_upper_bound(f, s);
    if (rn > 0 && !syms.empty()) {
      std::vector<ozmo_reloc*> r(static_cast<size_t>(rn) / sizeof(ozmo_reloc*) + 1);
      ozmo_canonicalize_reloc(f, s, r.data(), syms.data());
    }
    if ((s->flags & OZMO_SEC_DEBUGGING) && s->size < (1u << 24) && !syms.empty()) {
      buf = nullptr;
      if (ozmo_simple_get_relocated_section_contents(f, s, &buf, syms.data())) free(buf);
    }
    const char *file, *func;
    unsigned line;
    // The inliner call takes no address: it carries on from the lookup just made on the same file,
    // so nothing may come between them.
    if (ozmo_find_nearest_line(f, s, syms.empty() ? nullptr : syms.data(), 0, &file, &func, &line))
      while (ozmo_find_inliner_info(f, &file, &func, &line)) {
      }
  }
  uint32_t crc;
  free(ozmo_get_debug_link_info(f, &crc));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (ozmo_init(), true);
  (void)init;
  // Each format gets a fresh handle on the same bytes, so one attempt leaves nothing behind for
  // the next.
  for (ozmo_format kind : {ozmo_object, ozmo_archive, ozmo_core}) {
    ozmo* f = ozmo_openr_memory("fuzz", nullptr, data, size);
    // Opening only wraps the bytes, so failure here counts as a finding whatever the input.
    if (!f) abort();
    char** matching = nullptr;
    if (ozmo_check_format_matches(f, kind, &matching)) {
      if (kind == ozmo_archive) {
        ozmo_archive_symbol* c;
        unsigned k = 0;
        for (ozmo_symindex i = ozmo_get_next_mapent(f, OZMO_NO_MORE_SYMBOLS, &c); i != OZMO_NO_MORE_SYMBOLS && k < 64;
             i = ozmo_get_next_mapent(f, i, &c), ++k)
          ozmo_get_elt_at_index(f, i);
        unsigned m = 0;
        // Passing the previous member gives the next one, and null gives the first. The cap of 64
        // also ends a chain of members that would go on for long.
        for (ozmo* e = ozmo_openr_next_archived_file(f, nullptr); e && m < 64;
             e = ozmo_openr_next_archived_file(f, e), ++m)
          if (ozmo_check_format(e, ozmo_object)) read_object(e);
      } else {
        read_object(f);
        ozmo_core_file_failing_command(f);
      }
    } else if (ozmo_get_error() == ozmo_error_none) {
      abort();  // a failure always says why
    }
    free(matching);
    ozmo_close(f);
  }
  return 0;
}
