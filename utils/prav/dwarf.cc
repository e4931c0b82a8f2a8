// prav's side of the shared DWARF display: rows of the display's section
// table filled from the object layer's sections (decompressed and, in
// relocatable objects, relocated), released after their display, and the
// answer to "is there a relocation at this offset".
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "debug.h"
#include "dwarf_display.h"
#include "prav.h"
#include "support/alloc.h"

namespace dd = dwarf_display;

namespace {

void release_debug_section(unsigned row) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  if (!e.start) return;
  ozmo_section* sec = static_cast<ozmo_section*>(e.spare);
  if (sec && sec->contents == e.start) {
    sec->contents = nullptr;
    sec->flags &= ~OZMO_SEC_IN_MEMORY;
    sec->compress_status = COMPRESS_SECTION_NONE;
  }
  free(e.start);
  e.start = nullptr;
  e.address = 0;
  e.size = 0;
  free(e.reloc_info);
  e.reloc_info = nullptr;
  e.num_relocs = 0;
}

int load_debug_section_contents(unsigned row, ozmo_section* sec, prav_object& obj) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  if (e.start) return 1;
  e.reloc_info = nullptr;
  e.num_relocs = 0;
  e.address = sec->vma;
  e.size = sec->size;
  e.spare = sec;
  // A section without bytes in the file (NOBITS) is shown as empty.
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS)) {
    e.start = static_cast<unsigned char*>(xmalloc(1));
    e.size = 0;
    return 1;
  }
  unsigned char* data = nullptr;
  if (!ozmo_get_full_section_contents(obj.file, sec, &data)) {
    free(data);
    printf(_("\nCan't get contents for section '%s'.\n"), e.name);
    return 0;
  }
  e.start = data;
  e.size = sec->size;
  if (obj.relocatable && e.relocate) {
    if (!ozmo_simple_get_relocated_section_contents(obj.file, sec, &data, obj.symtab())) {
      release_debug_section(row);
      printf(_("\nCan't get contents for section '%s'.\n"), e.name);
      return 0;
    }
    e.start = data;
    long size = ozmo_get_reloc_upper_bound(obj.file, sec);
    if (size > 0) {
      ozmo_reloc** list = static_cast<ozmo_reloc**>(calloc(size_t(size) / sizeof(ozmo_reloc*) + 1, sizeof(ozmo_reloc*)));
      long n = ozmo_canonicalize_reloc(obj.file, sec, list, nullptr);
      if (n > 0) {
        e.reloc_info = list;
        e.num_relocs = uint64_t(n);
      } else {
        free(list);
      }
    }
  }
  return 1;
}

// The display hands back the handle it was given: the object being shown.
int fetch_debug_section(unsigned row, void* handle) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  if (e.start) return 1;
  prav_object* obj = static_cast<prav_object*>(handle);
  if (!obj) return 0;
  ozmo_section* sec = ozmo_get_section_by_name(obj->file, e.uncompressed_name);
  if (sec) {
    e.name = e.uncompressed_name;
  } else if (e.compressed_name && e.compressed_name[0]) {
    sec = ozmo_get_section_by_name(obj->file, e.compressed_name);
    if (sec) e.name = e.compressed_name;
  }
  if (!sec) return 0;
  return load_debug_section_contents(row, sec, *obj);
}

int debug_section_has_reloc_at(dd::debug_section_entry* e, uint64_t offset) {
  if (!e || !e->reloc_info || offset > 0xffffffffu) return 0;
  for (ozmo_reloc** r = static_cast<ozmo_reloc**>(e->reloc_info); *r; ++r)
    if ((*r)->address == offset) return 1;
  return 0;
}

// The byte reader takes no handle: the order of the object being shown.
bool big_endian_reader;
uint64_t byte_reader(const unsigned char* p, unsigned n) {
  uint64_t v = 0;
  if (n > 8) n = 8;
  if (big_endian_reader)
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  else
    for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

void display_message(const char* label, const char* fmt, va_list ap) {
  fflush(stdout);
  fprintf(stderr, "%s: %s", program_name, label);
  vfprintf(stderr, fmt, ap);
}
void display_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  display_message(_("Error: "), fmt, ap);
  va_end(ap);
}
void display_warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  display_message(_("Warning: "), fmt, ap);
  va_end(ap);
}

void dump_one_dwarf_section(ozmo_section* sec, prav_object& obj) {
  const char* name = sec->name;
  if (strncmp(name, ".zov.linkonce.wi.", 17) == 0) name = ".debug_info";
  for (unsigned row = 0; row < dd::debug_section_count; ++row) {
    dd::debug_section_entry& e = dd::debug_section_table[row];
    bool plain = strcmp(e.uncompressed_name, name) == 0;
    bool packed = e.compressed_name && e.compressed_name[0] && strcmp(e.compressed_name, name) == 0;
    if (!(plain || packed) || !e.enabled || !*e.enabled) continue;
    e.name = plain ? e.uncompressed_name : e.compressed_name;
    if (load_debug_section_contents(row, sec, obj)) {
      e.display(&e, &obj);
      if (row != dd::abbrev && row != dd::info) release_debug_section(row);
    }
    return;
  }
}

}  // namespace

void dump_dwarf_sections(prav_run&, prav_object& obj) {
  ozmo* file = obj.file;
  obj.relocatable = !(file->flags & (EXEC_P | DYNAMIC));
  dd::tool.fetch_debug_section = fetch_debug_section;
  dd::tool.release_debug_section = release_debug_section;
  dd::tool.debug_section_has_reloc_at = debug_section_has_reloc_at;
  dd::tool.byte_reader = byte_reader;
  dd::tool.error = display_error;
  dd::tool.warn = display_warn;
  dd::eh_address_size = ozmo_arch_bits_per_address(file) / 8;
  if (ozmo_big_endian(file)) big_endian_reader = true;
  else if (ozmo_little_endian(file)) big_endian_reader = false;
  else {
    display_warn(_("File %s does not contain any dwarf debug information\n"), ozmo_get_archive_filename(file));
    return;
  }
  dd::select_register_names_for_machine(ozmo_elf_get_machine(file));
  for (ozmo_section* s = file->sections; s; s = s->next) dump_one_dwarf_section(s, obj);
  dd::release_all_debug_data();
  for (unsigned row = 0; row < dd::debug_section_count; ++row) release_debug_section(row);
}

// -g and -e: the debugging-information model, printed C-like or as tags;
// an object without one (its debugging information is DWARF only, or
// none) shows its DWARF sections instead (all, unless -W chose).
void print_debugging_information(prav_run& run, prav_object& obj) {
  ozmo* file = obj.file;
  bool failed = false;
  debug::Model* model = debug::load_debugging_info(file, obj.symtab(), long(obj.syms.size()), true, &failed);
  // Debugging information that could not be read has been reported: the
  // run fails, whatever else it shows.
  if (failed) run.exit_status = 1;
  if (!model) {
    if (!run.opt.dwarf) {
      dwarf_display::select_all_debug_dumps();
      dump_dwarf_sections(run, obj);
    }
    return;
  }
  fflush(stdout);
  if (!debug::print_debugging_info(stdout, model, file, obj.symtab(), run.opt.debugging_tags)) {
    report_problem(_("%s: printing debugging information failed"), ozmo_get_archive_filename(file));
    run.exit_status = 1;
  }
}
