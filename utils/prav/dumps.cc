// prav's dumps other than disassembly: the file header, the section table,
// the symbol tables, relocation records, section contents in hex and the
// raw stab sections.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "prav.h"
#include "support/alloc.h"

// Prints what a reader sees of an object file apart from disassembly, walking the library's
// section list and the symbol tables kept in prav_object. The two read functions fill obj.syms and
// obj.dynsyms, which the symbol and relocation printers then use, so they have to run first. The
// dumps that walk sections by user choice ask one shared filter, which also records which
// requested names were matched. Results go to stdout; problems go through report_problem, with
// run.exit_status set for some failures, or through fail_with_ozmo_error where going on makes no
// sense.
bool section_selected(prav_run& run, const ozmo_section* sec) {
  if (run.opt.sections.empty()) return true;
  bool found = false;
  // The loop does not stop at the first match, so a name given twice on the command line has both
  // of its entries marked as seen.
  for (only_section& s : run.opt.sections)
    if (sec->name && strcmp(s.name, sec->name) == 0) {
      s.seen = true;
      found = true;
    }
  return found;
}

// Appends to out when it is given and writes to stdout when it is null. A null symbol name is
// treated as empty, and a name that does not demangle is kept as it stands.
void print_symbol_name_to(prav_run& run, ozmo* file, ozmo_symbol* sym, std::string* out) {
  const char* name = sym->name ? sym->name : "";
  char* demangled = nullptr;
  if (run.opt.demangle && *name) demangled = ozmo_demangle(file, name, 3);
  // The text is copied here so that the malloc'd demangled string can be freed at once, before the
  // version is added.
  std::string text = demangled ? demangled : name;
  free(demangled);
  // Section symbols and synthetic symbols are left without a version suffix.
  if (!(sym->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC))) {
    bool hidden = false;
    const char* version = ozmo_get_symbol_version_string(file, sym, false, &hidden);
    if (version && *version) {
      // A hidden version is joined with one @ and any other with two: foo with version V1 becomes
      // foo@V1 or foo@@V1.
      text += hidden ? "@" : "@@";
      text += version;
    }
  }
  if (out) *out += text;
  else fputs(text.c_str(), stdout);
}

namespace {

struct flag_name {
  uint32_t bit;
  const char* name;
};

// Names are printed in table order, not in order of bit value.
const flag_name file_flag_names[] = {
    {HAS_RELOC, "HAS_RELOC"}, {EXEC_P, "EXEC_P"},   {HAS_LINENO, "HAS_LINENO"}, {HAS_DEBUG, "HAS_DEBUG"},
    {HAS_SYMS, "HAS_SYMS"},   {HAS_LOCALS, "HAS_LOCALS"}, {DYNAMIC, "DYNAMIC"}, {WP_TEXT, "WP_TEXT"},
    {D_PAGED, "D_PAGED"},     {OZMO_IS_RELAXABLE, "OZMO_IS_RELAXABLE"},
};

// The section flag names in the order the table prints them; `kind` limits
// a row to an architecture (a) or a flavour (f).
struct section_flag_row {
  uint32_t bit;
  const char* name;
  char kind;  // 0 any, 'T' TMS320C54x, 'M' MeP, 'C' COFF, 'E' ELF
};
const section_flag_row section_flag_names[] = {
    {OZMO_SEC_HAS_CONTENTS, "CONTENTS", 0}, {OZMO_SEC_ALLOC, "ALLOC", 0},
    {OZMO_SEC_CONSTRUCTOR, "CONSTRUCTOR", 0}, {OZMO_SEC_LOAD, "LOAD", 0},
    {OZMO_SEC_RELOC, "RELOC", 0}, {OZMO_SEC_READONLY, "READONLY", 0},
    {OZMO_SEC_CODE, "CODE", 0}, {OZMO_SEC_DATA, "DATA", 0},
    {OZMO_SEC_ROM, "ROM", 0}, {OZMO_SEC_DEBUGGING, "DEBUGGING", 0},
    {OZMO_SEC_NEVER_LOAD, "NEVER_LOAD", 0}, {OZMO_SEC_EXCLUDE, "EXCLUDE", 0},
    {OZMO_SEC_SORT_ENTRIES, "SORT_ENTRIES", 0}, {OZMO_SEC_TIC54X_BLOCK, "BLOCK", 'T'},
    {OZMO_SEC_TIC54X_CLINK, "CLINK", 'T'}, {OZMO_SEC_SMALL_DATA, "SMALL_DATA", 0},
    {OZMO_SEC_COFF_SHARED, "SHARED", 'C'}, {OZMO_SEC_COFF_NOREAD, "NOREAD", 'C'},
    {OZMO_SEC_ELF_PURECODE, "PURECODE", 'E'}, {OZMO_SEC_THREAD_LOCAL, "THREAD_LOCAL", 0},
    {OZMO_SEC_GROUP, "GROUP", 0}, {OZMO_SEC_MEP_VLIW, "VLIW", 'M'},
};

// Keeps a target-specific row from being named for other targets: with kind 'C', a set bit prints
// its name only when the file has the COFF flavour. Kind 0 falls to the default and applies
// everywhere.
bool flag_row_applies(ozmo* file, char kind) {
  switch (kind) {
    case 'T': return ozmo_get_arch(file) == ozmo_arch_tic54x;
    case 'M': return ozmo_get_arch(file) == ozmo_arch_mep;
    case 'C': return ozmo_get_flavour(file) == ozmo_target_coff_flavour;
    case 'E': return ozmo_get_flavour(file) == ozmo_target_elf_flavour;
    default: return true;
  }
}

// Formats an address as the library does for this file, so the length of the text depends on the
// file. Callers measure that length to line up columns.
std::string vma_text(ozmo* file, ozmo_vma v) {
  char buf[40];
  ozmo_sprintf_vma(file, buf, v);
  return buf;
}

}  // namespace

void dump_file_header(prav_run&, ozmo* file) {
  printf(_("architecture: %s, "), ozmo_printable_arch_mach(ozmo_get_arch(file), ozmo_get_mach(file)));
  // Only the low ten bits are kept, for the hex value and the names alike: 0x4012 is shown as
  // 0x00000012.
  uint32_t flags = file->flags & 0x3ff;
  printf(_("flags 0x%08x:\n"), flags);
  const char* sep = "";
  for (const flag_name& f : file_flag_names)
    if (flags & f.bit) {
      printf("%s%s", sep, f.name);
      sep = ", ";
    }
  printf(_("\nstart address 0x"));
  ozmo_fprintf_vma(file, stdout, file->start_address);
  printf("\n");
}

void dump_section_table(prav_run& run, ozmo* file) {
  printf(_("Sections:\n"));
  int width = 13;
  // Only the wide layout grows the name column, and only for sections that will be listed, so this
  // loop must skip the same sections as the printing loop below. A longest name of 25 characters
  // gives a width of 25; shorter ones leave it at 13.
  if (run.opt.wide)
    for (ozmo_section* s = file->sections; s; s = s->next) {
      if ((s->flags & OZMO_SEC_LINKER_CREATED) || !section_selected(run, s)) continue;
      width = std::max<int>(width, int(strlen(s->name)));
    }
  printf(_("Idx %-*s Size      %-*s%-*sFile off  Algn"), width, "Name", 10, "VMA", 10, "LMA");
  if (run.opt.wide) printf(_("  Flags"));
  printf("\n");
  for (ozmo_section* s = file->sections; s; s = s->next) {
    if ((s->flags & OZMO_SEC_LINKER_CREATED) || !section_selected(run, s)) continue;
    unsigned opb = ozmo_octets_per_byte(file, s);
    // The size is stored in octets but shown in the target's address units: 0x40 octets at two
    // octets per byte print as 00000020.
    printf("%3d %-*s %08lx  ", s->index, width, s->name, (unsigned long)(s->size / opb));
    ozmo_fprintf_vma(file, stdout, s->vma);
    printf("  ");
    ozmo_fprintf_vma(file, stdout, s->lma);
    printf("  %08lx  2**%u", (unsigned long)s->filepos, s->align_log2);
    // The narrow layout moves the flags to a second, indented line; the wide one keeps the section
    // on one line.
    if (!run.opt.wide) printf("\n                ");
    printf("  ");
    const char* sep = "";
    for (const section_flag_row& r : section_flag_names)
      if ((s->flags & r.bit) && flag_row_applies(file, r.kind)) {
        printf("%s%s", sep, r.name);
        sep = ", ";
      }
    // The duplicate-handling field is a multi-bit value, not a set of flags, so it is compared as
    // a whole and only read for link-once sections. sep carries over from the loop above, so a
    // comma appears only if a flag came before.
    if (s->flags & OZMO_SEC_LINK_ONCE) {
      const char* ls;
      switch (s->flags & OZMO_SEC_LINK_DUPLICATES) {
        case OZMO_SEC_LINK_DUPLICATES_ONE_ONLY: ls = "LINK_ONCE_ONE_ONLY"; break;
        case OZMO_SEC_LINK_DUPLICATES_SAME_SIZE: ls = "LINK_ONCE_SAME_SIZE"; break;
        case OZMO_SEC_LINK_DUPLICATES_SAME_CONTENTS: ls = "LINK_ONCE_SAME_CONTENTS"; break;
        default: ls = "LINK_ONCE_DISCARD"; break;
      }
      printf("%s%s", sep, ls);
    }
    printf("\n");
  }
}

void read_symbol_table(prav_run&, prav_object& obj) {
  ozmo* file = obj.file;
  obj.syms.clear();
  // Set before any early return, so an object without symbols also counts as having had its table
  // read.
  obj.have_syms = true;
  if (!(file->flags & HAS_SYMS)) return;
  long size = ozmo_get_symtab_upper_bound(file);
  if (size < 0) {
    report_problem(_("failed to read symbol table from: %s"), ozmo_get_archive_filename(file));
    fail_with_ozmo_error(_("error message was"));
  }
  if (size == 0) return;
  // The bound is in bytes. The extra slot covers rounding down: 20 bytes with 8-byte pointers
  // gives 20 / 8 + 1 = 3 slots.
  std::vector<ozmo_symbol*> table(size_t(size) / sizeof(ozmo_symbol*) + 1);
  long count = ozmo_canonicalize_symtab(file, table.data());
  // The resize below relies on fail_with_ozmo_error not returning, since a negative count would
  // turn into a huge size_t.
  if (count < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
  table.resize(size_t(count));
  obj.syms = std::move(table);
}

// Replaces obj.dynsyms, leaving it empty when there is nothing to read. A negative bound is fatal
// only for a file flagged DYNAMIC; for others it is reported, the exit status becomes 1 and the
// run continues.
void read_dynamic_symbol_table(prav_run& run, prav_object& obj) {
  ozmo* file = obj.file;
  obj.dynsyms.clear();
  long size = ozmo_get_dynamic_symtab_upper_bound(file);
  if (size < 0) {
    if (file->flags & DYNAMIC) fail_with_ozmo_error(ozmo_get_archive_filename(file));
    report_problem(_("%s: not a dynamic object"), ozmo_get_archive_filename(file));
    run.exit_status = 1;
    return;
  }
  if (size == 0) return;
  std::vector<ozmo_symbol*> table(size_t(size) / sizeof(ozmo_symbol*) + 1);
  long count = ozmo_canonicalize_dynamic_symtab(file, table.data());
  if (count < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
  table.resize(size_t(count));
  obj.dynsyms = std::move(table);
}

// Prints the table chosen by dynamic. Null entries and entries without an owning file get a
// message with their index instead of stopping the dump.
void print_symbol_table(prav_run& run, prav_object& obj, bool dynamic) {
  std::vector<ozmo_symbol*>& table = dynamic ? obj.dynsyms : obj.syms;
  printf("%s\n", dynamic ? _("DYNAMIC SYMBOL TABLE:") : _("SYMBOL TABLE:"));
  if (table.empty()) printf(_("no symbols\n"));
  for (size_t i = 0; i < table.size(); ++i) {
    ozmo_symbol* sym = table[i];
    if (!sym) {
      printf(_("no information for symbol number %ld\n"), long(i));
      continue;
    }
    if (!sym->the_file) {
      printf(_("could not determine the type of symbol number %ld\n"), long(i));
      continue;
    }
    // A symbol that has no section passes the section filter whatever names were asked for.
    if (sym->section && !section_selected(run, sym->section)) continue;
    if (!run.opt.special_syms && ozmo_is_target_special_symbol(sym->the_file, sym)) continue;
    char* demangled = nullptr;
    const char* saved = sym->name;
    if (run.opt.demangle && sym->name && *sym->name) demangled = ozmo_demangle(sym->the_file, sym->name, 3);
    // ozmo_print_symbol takes the name from the symbol itself, so the demangled text is lent to it
    // for this one call. The saved pointer must go back before the free, or the symbol, which
    // stays in the table, would point at freed memory.
    if (demangled) sym->name = demangled;
    ozmo_print_symbol(sym->the_file, stdout, sym, 2);
    sym->name = saved;
    free(demangled);
    printf("\n");
  }
  printf("\n\n");
}

namespace {

// Shared by section and dynamic relocations. sec is null for the dynamic ones, which turns off the
// line-number lookup.
void print_relocation_list(prav_run& run, prav_object& obj, ozmo_section* sec, ozmo_reloc** list, long count) {
  ozmo* file = obj.file;
  // An all-ones address shows how wide addresses print for this file. With 16 digits the pad is 9,
  // so TYPE starts at column 17, right after an address and one space.
  int pad = int(vma_text(file, ~ozmo_vma(0)).size()) - 7;
  printf("OFFSET %*s TYPE %*s VALUE \n", pad, "", 12, "");
  // These remember the last printed position, so that a function or line heading appears only when
  // it changes between relocations.
  std::string last_file, last_function;
  unsigned last_line = 0, last_discriminator = 0;
  bool have_function = false, have_file = false;
  for (long i = 0; i < count && list[i]; ++i) {
    ozmo_reloc* r = list[i];
    // Both bounds are inclusive and are compared with the relocation's own address as stored.
    // prav_no_address means that no bound was given.
    if (run.opt.start_address != prav_no_address && r->address < run.opt.start_address) continue;
    if (run.opt.stop_address != prav_no_address && r->address > run.opt.stop_address) continue;
    if (run.opt.line_numbers && sec) {
      const char* filename = nullptr;
      const char* function = nullptr;
      unsigned line = 0, discriminator = 0;
      if (ozmo_find_nearest_line_discriminator(file, sec, obj.symtab(), r->address, &filename, &function, &line,
                                               &discriminator)) {
        if (function && *function && (!have_function || last_function != function)) {
          printf("%s():\n", function);
          last_function = function;
          have_function = true;
        }
        // A file change counts only once a file name has been seen. It forces a new heading when
        // the line number stays the same, as in a.c:10 followed by b.h:10.
        bool file_changed = filename && have_file && last_file != filename;
        if (line && (line != last_line || file_changed || discriminator != last_discriminator)) {
          if (discriminator) printf("%s:%u (discriminator %u)\n", filename ? filename : "???", line, discriminator);
          else printf("%s:%u\n", filename ? filename : "???", line);
          last_line = line;
          last_discriminator = discriminator;
          if (filename) {
            last_file = filename;
            have_file = true;
          }
        }
      }
    }
    ozmo_fprintf_vma(file, stdout, r->address);
    // The three forms each fill 19 columns when the name fits in 16 characters, which keeps the
    // VALUE column aligned.
    if (!r->howto) printf(" *unknown*         ");
    else if (!r->howto->name) printf(" %-16d  ", int(r->howto->type));
    else printf(" %-16s  ", r->howto->name);
    // The value column falls back in steps: the symbol's name, then its section's name in brackets
    // for a nameless symbol, then *unknown*.
    ozmo_symbol* sym = r->symbol_slot ? *r->symbol_slot : nullptr;
    if (sym && sym->name && *sym->name) print_symbol_name_to(run, file, sym, nullptr);
    else if (sym && sym->section) printf("[%s]", sym->section->name);
    else printf("*unknown*");
    if (r->addend) {
      // The addend is read as signed so that a small negative offset is readable: all ones prints
      // as -0x and 1 rather than as a huge positive number.
      ozmo_signed_vma a = ozmo_signed_vma(r->addend);
      if (a < 0) {
        printf("-0x");
        ozmo_fprintf_vma(file, stdout, ozmo_vma(-a));
      } else {
        printf("+0x");
        ozmo_fprintf_vma(file, stdout, r->addend);
      }
    }
    printf("\n");
  }
}

}  // namespace

void print_all_relocations(prav_run& run, prav_object& obj) {
  ozmo* file = obj.file;
  for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
    // The undefined, absolute and common sections are passed over before the filter is asked, so
    // they do not mark a requested name as seen.
    if (ozmo_is_und_section(sec) || ozmo_is_abs_section(sec) || (sec->flags & OZMO_SEC_IS_COMMON)) continue;
    if (!section_selected(run, sec) || !(sec->flags & OZMO_SEC_RELOC)) continue;
    long size = ozmo_get_reloc_upper_bound(file, sec);
    if (size < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
    printf("RELOCATION RECORDS FOR [%s]:", sec->name);
    if (size == 0) {
      printf(" (none)\n\n");
      continue;
    }
    // This check comes before the allocation, so that a corrupt header cannot ask for a huge list.
    // It is skipped for objects that have no file behind them, and when the size is reported as 0.
    if (!(file->flags & (OZMO_IN_MEMORY | OZMO_LINKER_CREATED))) {
      uint64_t fsize = ozmo_get_file_size(file);
      if (fsize > 0 && (uint64_t(size) > fsize || sec->reloc_count > fsize)) {
        printf(" (too many: 0x%x)\n", sec->reloc_count);
        // The error is set by hand because no library call has failed here, and
        // fail_with_ozmo_error reports the current library error.
        ozmo_set_error(ozmo_error_file_truncated);
        fail_with_ozmo_error(ozmo_get_archive_filename(file));
      }
    }
    std::vector<ozmo_reloc*> list(size_t(size) / sizeof(ozmo_reloc*) + 1);
    long count = ozmo_canonicalize_reloc(file, sec, list.data(), obj.symtab());
    if (count < 0) {
      printf("\n");
      report_problem(_("failed to read relocs in: %s"), ozmo_get_archive_filename(file));
      fail_with_ozmo_error(_("error message was"));
    }
    if (count == 0) {
      printf(" (none)\n\n");
      continue;
    }
    printf("\n");
    print_relocation_list(run, obj, sec, list.data(), count);
    printf("\n\n");
  }
}

// Prints one list for the whole object, resolved against obj.dynsyms. An empty table is passed as
// a null pointer.
void print_dynamic_relocations(prav_run& run, prav_object& obj) {
  ozmo* file = obj.file;
  long size = ozmo_get_dynamic_reloc_upper_bound(file);
  if (size < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
  printf("DYNAMIC RELOCATION RECORDS");
  if (size == 0) {
    printf(" (none)\n\n");
    return;
  }
  std::vector<ozmo_reloc*> list(size_t(size) / sizeof(ozmo_reloc*) + 1);
  long count = ozmo_canonicalize_dynamic_reloc(file, list.data(), obj.dynsyms.empty() ? nullptr : obj.dynsyms.data());
  if (count < 0) fail_with_ozmo_error(ozmo_get_archive_filename(file));
  if (count == 0) {
    printf(" (none)\n\n");
    return;
  }
  printf("\n");
  print_relocation_list(run, obj, nullptr, list.data(), count);
  printf("\n\n");
}

namespace {

// Works with offsets from the section start: start and stop count address units, while the row
// loop counts octets. Nothing is printed, not even the heading, when the requested range misses
// the section.
void print_section_contents(prav_run& run, ozmo* file, ozmo_section* sec) {
  if (!(sec->flags & OZMO_SEC_HAS_CONTENTS) || !section_selected(run, sec) || sec->size == 0) return;
  unsigned opb = ozmo_octets_per_byte(file, sec);
  ozmo_vma units = sec->size / opb;
  ozmo_vma start = 0, stop = units;
  const prav_options& o = run.opt;
  // A start below the section leaves start at 0. For a section at 0x1000 with 0x40 units, the
  // bounds 0x1010 and 0x1020 give offsets 0x10 up to but not including 0x20.
  if (o.start_address != prav_no_address && o.start_address >= sec->vma) start = o.start_address - sec->vma;
  if (o.stop_address != prav_no_address) {
    if (o.stop_address < sec->vma) return;
    stop = std::min<ozmo_vma>(o.stop_address - sec->vma, units);
  }
  if (start >= stop) return;
  printf(_("Contents of section %s:"), sec->name);
  if (o.file_offsets) printf(_("  (Starting at file offset: 0x%lx)"), (unsigned long)(sec->filepos + start));
  printf("\n");
  unsigned char* data = nullptr;
  if (!ozmo_get_full_section_contents(file, sec, &data)) {
    report_problem(_("Reading section %s failed because: %s"), sec->name, ozmo_errmsg(ozmo_get_error()));
    free(data);
    return;
  }
  // Counts the digits of an address without its leading zeros; zero itself counts as one digit.
  auto digits = [&](ozmo_vma v) {
    std::string t = vma_text(file, v);
    size_t z = t.find_first_not_of('0');
    return z == std::string::npos ? size_t(1) : t.size() - z;
  };
  // Uses the wider of the first and last address, but at least four digits, so that all rows share
  // one width: 0x401000 to 0x40101f gives 6.
  size_t width = std::max(std::max(digits(sec->vma + start), digits(sec->vma + stop - 1)), size_t(4));
  ozmo_vma stop_octet = stop * opb;
  std::string line;
  // Rows hold 16 octets counted from start and are not rounded to a multiple of 16. With two
  // octets per byte the printed address grows by 8 per row.
  for (ozmo_vma addr_off = start * opb; addr_off < stop_octet; addr_off += 16) {
    line.clear();
    line += ' ';
    std::string a = vma_text(file, sec->vma + addr_off / opb);
    if (a.size() < width) a.insert(0, width - a.size(), '0');
    line += a.substr(a.size() - width);
    line += ' ';
    char hex[4];
    for (ozmo_vma j = addr_off; j < addr_off + 16; ++j) {
      if (j < stop_octet) {
        snprintf(hex, sizeof hex, "%02x", data[j]);
        line += hex;
      } else {
        // Octets past the end are padded with two blanks, so the text column of a short last row
        // still lines up.
        line += "  ";
      }
      // Groups follow the offset in the section, not the position in the row: a row starting at
      // offset 2 has its first gap after two octets. Sixteen octets in a row always hold four
      // gaps, so the width does not change.
      if ((j & 3) == 3) line += ' ';
    }
    line += ' ';
    for (ozmo_vma j = addr_off; j < addr_off + 16; ++j) {
      if (j >= stop_octet) line += ' ';
      else line += (data[j] >= 0x20 && data[j] <= 0x7e) ? char(data[j]) : '.';
    }
    line += '\n';
    fputs(line.c_str(), stdout);
  }
  free(data);
}

// Returns a malloc'd buffer that the caller frees, or null. *size is written only on success. A
// missing section is just noted, while a failed read also sets the exit status to 1.
unsigned char* read_named_section(prav_run& run, ozmo* file, const char* name, ozmo_size* size) {
  ozmo_section* sec = ozmo_get_section_by_name(file, name);
  if (!sec) {
    printf(_("No %s section present\n\n"), name);
    return nullptr;
  }
  unsigned char* data = nullptr;
  if (!ozmo_malloc_and_get_section(file, sec, &data)) {
    report_problem(_("reading %s section of %s failed: %s"), name, ozmo_get_archive_filename(file),
                   ozmo_errmsg(ozmo_get_error()));
    run.exit_status = 1;
    free(data);
    return nullptr;
  }
  *size = sec->size;
  return data;
}

// Decodes 12-byte entries: string offset at 0, type at 4, other at 5, description at 6 and value
// at 8. *running belongs to the caller and carries the string position from one section to the
// next.
void print_raw_stab_section(ozmo* file, ozmo_section* sec, const unsigned char* stabs, ozmo_size size,
                            const unsigned char* strings, ozmo_size strsize, ozmo_size* running) {
  printf(_("Contents of %s section:\n\n"), sec->name);
  printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");
  ozmo_size base = 0;
  // Numbering starts at -1, so a leading header entry is -1 and the first real symbol is 0.
  long number = -1;
  // A trailing partial entry is ignored: 30 bytes give entries at 0 and 12, and the last 6 bytes
  // are not read.
  for (ozmo_size off = 0; off + 12 <= size; off += 12, ++number) {
    const unsigned char* e = stabs + off;
    uint64_t strx = ozmo_get_32(file, e);
    unsigned type = e[4], other = e[5];
    unsigned desc = unsigned(ozmo_get_16(file, e + 6));
    uint64_t value = ozmo_get_32(file, e + 8);
    printf("\n%-6ld ", number);
    const char* name = ozmo_get_stab_name(int(type));
    if (name) printf("%-6s", name);
    else if (type == 0) printf("HdrSym");
    else printf("%-6d", int(type));
    printf(" %-6d %-6d ", int(other), int(desc));
    ozmo_fprintf_vma(file, stdout, value);
    printf(" %-6lu", (unsigned long)strx);
    if (type == 0) {
      // A type 0 entry opens a new block of strings, and its value is that block's size. With
      // headers of 100 and then 60, the first block has base 0 and the second base 100, leaving
      // *running at 160; offset 5 in the second block is then string 105.
      base = *running;
      *running += value;
    } else if (strings && base + strx < strsize) {
      const char* s = reinterpret_cast<const char*>(strings) + base + strx;
      // The precision stops the output at the end of the string table even if the last string has
      // no terminator.
      printf(" %.*s", int(strsize - (base + strx)), s);
    } else {
      printf(" *");
    }
  }
  printf("\n\n");
}

}  // namespace

void print_all_contents(prav_run& run, ozmo* file) {
  for (ozmo_section* sec = file->sections; sec; sec = sec->next) print_section_contents(run, file, sec);
}

// Handles each stab section name together with its string section. The string table is read once,
// when the first matching section turns up, so a pair that the file lacks prints nothing.
void print_all_raw_stabs(prav_run& run, ozmo* file) {
  static const char* const pairs[][2] = {
      {".stab", ".stabstr"},
      {".stab.excl", ".stab.exclstr"},
      {".stab.index", ".stab.indexstr"},
      {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"},
      {"$DRELM_SYMBOLS$", "$DRELM_STRINGS$"},
  };
  for (const auto& pair : pairs) {
    size_t n = strlen(pair[0]);
    unsigned char* strings = nullptr;
    ozmo_size strsize = 0;
    bool strings_read = false;
    // Reset for each pair but shared by all sections of that pair, because they index the same
    // string table.
    ozmo_size running = 0;
    for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
      const char* name = sec->name;
      // Accepts the exact name or the name followed by a dot and a digit: .stab.1 matches .stab,
      // while .stab.index does not and is left to its own pair.
      bool match = strcmp(name, pair[0]) == 0 ||
                   (strncmp(name, pair[0], n) == 0 && name[n] == '.' && name[n + 1] >= '0' && name[n + 1] <= '9');
      if (!match) continue;
      if (!strings_read) {
        strings = read_named_section(run, file, pair[1], &strsize);
        strings_read = true;
        // Without strings the rest of this pair is skipped, so the message appears once rather
        // than for every section. The free after the loop then gets a null pointer, which does
        // nothing.
        if (!strings) break;
      }
      ozmo_size size = 0;
      unsigned char* stabs = read_named_section(run, file, name, &size);
      if (!stabs) continue;
      print_raw_stab_section(file, sec, stabs, size, strings, strsize, &running);
      free(stabs);
    }
    free(strings);
  }
}
