// quib: lists the symbols of objects, of archive members and of the
// archive symbol index, in the bsd, sysv or posix format, sorted by name,
// address or size, with filters, sizes, demangled names, versions and
// source lines.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangle/demangle.h"
#include "ozmo/ozmo.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

extern char** environ;

namespace {

enum Sort_mode { sort_by_name, sort_by_address, sort_by_size, sort_none };

struct Lister;

// One output format: its five printers.
struct Output_format {
  const char* name;
  void (*object_name)(const Lister& l, const char* filename);
  void (*archive_name)(const Lister& l, const char* filename);
  void (*member_name)(const Lister& l, const char* archive, const char* member);
  void (*symbol_file)(const Lister& l, ozmo* archive, ozmo* file);
  void (*symbol_line)(const Lister& l, ozmo* file, const struct Symbol_record& rec);
};

// What one symbol line is printed from.
struct Symbol_record {
  ozmo_symbol_info info;
  ozmo_size size;
  const ozmo_symbol* elf_symbol;  // the ELF symbol, when there is one
  const ozmo_symbol* sym;
};

// Line-number state of the current file.
struct Line_cache {
  ozmo* file = nullptr;
  std::vector<ozmo_symbol*> symbols;
  bool relocs_read = false;
  std::vector<std::pair<ozmo_section*, std::vector<ozmo_reloc*>>> relocs;
};

struct Lister {
  const Output_format* format;
  bool filename_per_symbol = false;  // -A, -o
  bool file_headings = false;
  bool demangle = false;
  bool dynamic = false;
  bool synthetic = false;
  bool undefined_only = false;
  bool defined_only = false;
  bool external_only = false;
  bool debug_syms = false;
  bool special_syms = false;
  Sort_mode sort = sort_by_name;
  bool reverse = false;
  bool print_size = false;
  bool print_armap = false;
  bool line_numbers = false;
  bool with_versions = false;
  bool stats = false;
  const char* target = nullptr;
  int value_width = 32;
  char radix_letter = 'x';
  Line_cache lines;
};

// ---------------------------------------------------------------- values

void print_value(const Lister& l, uint64_t v) {
  char format[16];
  if (l.value_width == 64) snprintf(format, sizeof format, "%%016ll%c", l.radix_letter);
  else snprintf(format, sizeof format, "%%08l%c", l.radix_letter);
  if (l.value_width == 64) printf(format, (unsigned long long)v);
  else printf(format, (unsigned long)v);
}

void print_blanks(const Lister& l) { fputs(l.value_width == 64 ? "                " : "        ", stdout); }

void print_name(const Lister& l, ozmo* file, const char* format, const char* name) {
  if (l.demangle && name && *name) {
    if (char* d = ozmo_demangle(file, name, dem_opt_params | dem_opt_ansi)) {
      printf(format, d);
      free(d);
      return;
    }
  }
  printf(format, name ? name : "");
}

void print_stab_fields(const Lister& l, const Symbol_record& rec) {
  char format[16];
  putchar(' ');
  snprintf(format, sizeof format, "%%02%c", l.radix_letter);
  printf(format, unsigned(static_cast<unsigned char>(rec.info.stab_other)));
  putchar(' ');
  snprintf(format, sizeof format, "%%04%c", l.radix_letter);
  printf(format, unsigned(static_cast<unsigned short>(rec.info.stab_desc)));
  printf(" %5s", rec.info.stab_name ? rec.info.stab_name : "");
}

// ---------------------------------------------------------------- bsd

void bsd_object_name(const Lister& l, const char* filename) {
  if (l.file_headings && !l.filename_per_symbol) printf("\n%s:\n", filename);
}
void bsd_archive_name(const Lister& l, const char* filename) {
  if (l.file_headings) printf("\n%s:\n", filename);
}
void bsd_member_name(const Lister& l, const char*, const char* member) {
  if (!l.filename_per_symbol) printf("\n%s:\n", member);
}
void bsd_symbol_file(const Lister& l, ozmo* archive, ozmo* file) {
  if (!l.filename_per_symbol) return;
  if (archive) printf("%s:", ozmo_get_filename(archive));
  printf("%s:", ozmo_get_filename(file));
}
void bsd_symbol_line(const Lister& l, ozmo* file, const Symbol_record& rec) {
  if (ozmo_is_undefined_symclass(rec.info.type)) {
    print_blanks(l);
  } else {
    if (l.sort == sort_by_size && !l.print_size) print_value(l, rec.size);
    else print_value(l, rec.info.value);
    if (l.print_size && rec.size) {
      putchar(' ');
      print_value(l, rec.size);
    }
  }
  printf(" %c", rec.info.type);
  if (rec.info.type == '-') print_stab_fields(l, rec);
  print_name(l, file, " %s", rec.info.name);
}

// ---------------------------------------------------------------- posix

void posix_object_name(const Lister& l, const char* filename) {
  if (l.file_headings && !l.filename_per_symbol) printf("%s:\n", filename);
}
void posix_archive_name(const Lister&, const char*) {}
void posix_member_name(const Lister& l, const char* archive, const char* member) {
  if (!l.filename_per_symbol) printf("%s[%s]:\n", archive, member);
}
void posix_symbol_file(const Lister& l, ozmo* archive, ozmo* file) {
  if (!l.filename_per_symbol) return;
  if (archive) printf("%s[%s]: ", ozmo_get_filename(archive), ozmo_get_filename(file));
  else printf("%s: ", ozmo_get_filename(file));
}
void posix_symbol_line(const Lister& l, ozmo* file, const Symbol_record& rec) {
  print_name(l, file, "%s ", rec.info.name);
  printf("%c ", rec.info.type);
  if (ozmo_is_undefined_symclass(rec.info.type)) {
    fputs("        ", stdout);
  } else {
    print_value(l, rec.info.value);
    putchar(' ');
    if (rec.size) print_value(l, rec.size);
  }
}

// ---------------------------------------------------------------- sysv

void sysv_header(const Lister& l) {
  if (l.value_width == 64)
    printf(_("Name                  Value           Class        Type         Size             Line  Section\n\n"));
  else
    printf(_("Name                  Value   Class        Type         Size     Line  Section\n\n"));
}
void sysv_object_name(const Lister& l, const char* filename) {
  if (l.undefined_only) printf(_("\n\nUndefined symbols from %s:\n\n"), filename);
  else printf(_("\n\nSymbols from %s:\n\n"), filename);
  sysv_header(l);
}
void sysv_archive_name(const Lister&, const char*) {}
void sysv_member_name(const Lister& l, const char* archive, const char* member) {
  if (l.undefined_only) printf(_("\n\nUndefined symbols from %s[%s]:\n\n"), archive, member);
  else printf(_("\n\nSymbols from %s[%s]:\n\n"), archive, member);
  sysv_header(l);
}

std::string elf_type_name(unsigned type) {
  char buf[64];
  switch (type) {
    case 0: return "NOTYPE";
    case 1: return "OBJECT";
    case 2: return "FUNC";
    case 3: return "SECTION";
    case 4: return "FILE";
    case 5: return "COMMON";
    case 6: return "TLS";
    default:
      if (type >= 10 && type <= 12) snprintf(buf, sizeof buf, _("<OS specific>: %d"), int(type));
      else if (type >= 13) snprintf(buf, sizeof buf, _("<processor specific>: %d"), int(type));
      else snprintf(buf, sizeof buf, _("<unknown>: %d"), int(type));
      return buf;
  }
}

void sysv_symbol_line(const Lister& l, ozmo* file, const Symbol_record& rec) {
  print_name(l, file, "%-20s|", rec.info.name);
  if (ozmo_is_undefined_symclass(rec.info.type)) print_blanks(l);
  else print_value(l, rec.info.value);
  printf("|   %c  |", rec.info.type);
  if (rec.info.type == '-') {
    printf("%18s|  ", rec.info.stab_name ? rec.info.stab_name : "");
    char format[16];
    snprintf(format, sizeof format, "%%04%c", l.radix_letter);
    printf(format, unsigned(static_cast<unsigned short>(rec.info.stab_desc)));
    printf("|     |");
    return;
  }
  if (rec.elf_symbol) printf("%18s|", elf_type_name(rec.elf_symbol->elf.st_info & 0xf).c_str());
  else printf("                  |");
  if (rec.size) print_value(l, rec.size);
  else print_blanks(l);
  if (rec.elf_symbol) printf("|     |%s", rec.elf_symbol->section ? rec.elf_symbol->section->name : "");
  else printf("|     |");
}

const Output_format output_formats[] = {
    {"bsd", bsd_object_name, bsd_archive_name, bsd_member_name, bsd_symbol_file, bsd_symbol_line},
    {"sysv", sysv_object_name, sysv_archive_name, sysv_member_name, bsd_symbol_file, sysv_symbol_line},
    {"posix", posix_object_name, posix_archive_name, posix_member_name, posix_symbol_file, posix_symbol_line},
};

// ---------------------------------------------------------------- line numbers

void forget_line_cache(Lister& l) { l.lines = Line_cache{}; }

void load_line_symbols(Lister& l, ozmo* file) {
  if (l.lines.file == file) return;
  forget_line_cache(l);
  l.lines.file = file;
  long bound = ozmo_get_symtab_upper_bound(file);
  if (bound < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  l.lines.symbols.assign(size_t(bound) / sizeof(ozmo_symbol*) + 1, nullptr);
  long n = ozmo_canonicalize_symtab(file, l.lines.symbols.data());
  if (n < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  l.lines.symbols.resize(size_t(n) + 1);
}

// "\t<file>:<line>" for a symbol, when the debugging information knows it.
void print_symbol_line_number(Lister& l, ozmo* file, const ozmo_symbol* sym) {
  load_line_symbols(l, file);
  ozmo_symbol** syms = l.lines.symbols.data();
  const char* filename = nullptr;
  const char* function = nullptr;
  unsigned line = 0;
  if (ozmo_is_und_section(sym->section)) {
    if (!l.lines.relocs_read) {
      l.lines.relocs_read = true;
      for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
        if (!(sec->flags & OZMO_SEC_RELOC)) continue;
        long bound = ozmo_get_reloc_upper_bound(file, sec);
        if (bound < 0) fail_with_ozmo_error(ozmo_get_filename(file));
        std::vector<ozmo_reloc*> relocs(size_t(bound) / sizeof(ozmo_reloc*) + 1);
        long n = ozmo_canonicalize_reloc(file, sec, relocs.data(), syms);
        if (n < 0) fail_with_ozmo_error(ozmo_get_filename(file));
        relocs.resize(size_t(n));
        l.lines.relocs.emplace_back(sec, std::move(relocs));
      }
    }
    for (auto& [sec, relocs] : l.lines.relocs)
      for (ozmo_reloc* r : relocs) {
        const ozmo_symbol* rs = r->symbol_slot ? *r->symbol_slot : nullptr;
        if (!rs || rs->section != sym->section || rs->value != sym->value || !rs->name || !sym->name ||
            strcmp(rs->name, sym->name) != 0)
          continue;
        if (ozmo_find_nearest_line(file, sec, syms, r->address, &filename, &function, &line) && filename &&
            *filename) {
          printf("\t%s:%u", filename, line);
          return;
        }
      }
    return;
  }
  if (sym->section->owner != file) return;
  if ((ozmo_find_line(file, syms, const_cast<ozmo_symbol*>(sym), &filename, &line) ||
       ozmo_find_nearest_line(file, sym->section, syms, sym->value, &filename, &function, &line)) &&
      filename && *filename && line)
    printf("\t%s:%u", filename, line);
}

// ---------------------------------------------------------------- sorting

// The state the comparisons read.
struct Sort_state {
  ozmo* file;
};

int compare_names(const ozmo_symbol* a, const ozmo_symbol* b) {
  const char* an = a->name;
  const char* bn = b->name;
  if (!an) return bn ? -1 : 0;
  if (!bn) return 1;
  if (!*an) return *bn ? -1 : 0;
  if (!*bn) return 1;
  return strcoll(an, bn);
}

ozmo_vma symbol_address(const ozmo_symbol* s) { return s->section->vma + s->value; }

int compare_addresses(const ozmo_symbol* a, const ozmo_symbol* b) {
  bool au = ozmo_is_und_section(a->section), bu = ozmo_is_und_section(b->section);
  if (au || bu) {
    if (au && bu) return compare_names(a, b);
    return au ? -1 : 1;
  }
  ozmo_vma va = symbol_address(a), vb = symbol_address(b);
  if (va != vb) return va < vb ? -1 : 1;
  return compare_names(a, b);
}

int name_cmp(const void* x, const void* y) {
  return compare_names(*static_cast<ozmo_symbol* const*>(x), *static_cast<ozmo_symbol* const*>(y));
}
int name_rcmp(const void* x, const void* y) { return -name_cmp(x, y); }
int address_cmp(const void* x, const void* y) {
  return compare_addresses(*static_cast<ozmo_symbol* const*>(x), *static_cast<ozmo_symbol* const*>(y));
}
int address_rcmp(const void* x, const void* y) { return -address_cmp(x, y); }

bool is_file_symbol(const ozmo_symbol* s) {
  if (s->flags & OZMO_SYM_FILE) return true;
  size_t n = s->name ? strlen(s->name) : 0;
  return n > 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

bool has_compiler_mark(const ozmo_symbol* s) {
  return s->name && (strstr(s->name, "ovek_compiled") || strstr(s->name, "halc2_compiled"));
}

int size_sort_first_cmp(const void* x, const void* y) {
  const ozmo_symbol* a = *static_cast<ozmo_symbol* const*>(x);
  const ozmo_symbol* b = *static_cast<ozmo_symbol* const*>(y);
  ozmo_vma va = symbol_address(a), vb = symbol_address(b);
  if (va != vb) return va < vb ? -1 : 1;
  if (a->section->vma != b->section->vma) return a->section->vma < b->section->vma ? -1 : 1;
  bool am = has_compiler_mark(a), bm = has_compiler_mark(b);
  if (am != bm) return am ? -1 : 1;
  bool af = is_file_symbol(a), bf = is_file_symbol(b);
  if (af != bf) return af ? -1 : 1;
  return compare_names(a, b);
}

struct Sized_symbol {
  ozmo_symbol* sym;
  ozmo_size size;
};

bool elf_symbol_present(ozmo* file, const ozmo_symbol* s) {
  return ozmo_get_flavour(file) == ozmo_target_elf_flavour && s->the_file &&
         ozmo_get_flavour(s->the_file) == ozmo_target_elf_flavour &&
         !(s->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC));
}

std::vector<Sized_symbol> sort_symbols_by_size(const Lister& l, ozmo* file, std::vector<ozmo_symbol*>& syms) {
  qsort(syms.data(), syms.size(), sizeof(ozmo_symbol*), size_sort_first_cmp);
  std::vector<Sized_symbol> sized;
  for (size_t i = 0; i < syms.size(); ++i) {
    ozmo_symbol* s = syms[i];
    ozmo_size size;
    bool plain = !(s->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC));
    if (plain && elf_symbol_present(file, s)) size = s->elf.size;
    else if (plain && ozmo_is_com_section(s->section)) size = s->value;
    else if (i + 1 < syms.size() && syms[i + 1]->section == s->section) size = syms[i + 1]->value - s->value;
    else size = s->section->size - s->value;
    if (size != 0) sized.push_back({s, size});
  }
  bool reverse = l.reverse;
  std::stable_sort(sized.begin(), sized.end(), [reverse](const Sized_symbol& a, const Sized_symbol& b) {
    if (a.size != b.size) return reverse ? a.size > b.size : a.size < b.size;
    int c = compare_names(a.sym, b.sym);
    return reverse ? c > 0 : c < 0;
  });
  return sized;
}

// ---------------------------------------------------------------- listing

void emit_symbol_line(Lister& l, ozmo* file, ozmo_symbol* sym, ozmo_size computed_size, ozmo* archive) {
  l.format->symbol_file(l, archive, file);
  Symbol_record rec;
  ozmo_get_symbol_info(file, sym, &rec.info);
  rec.sym = sym;
  rec.elf_symbol = elf_symbol_present(file, sym) ? sym : nullptr;
  rec.size = rec.elf_symbol ? sym->elf.size : computed_size;
  l.format->symbol_line(l, file, rec);
  if (l.with_versions && !(sym->flags & (OZMO_SYM_SECTION_SYM | OZMO_SYM_SYNTHETIC))) {
    bool hidden = false;
    const char* version = ozmo_get_symbol_version_string(file, sym, false, &hidden);
    if (ozmo_is_und_section(sym->section)) hidden = true;
    if (version && *version) printf(hidden ? "@%s" : "@@%s", version);
  }
  if (l.line_numbers) print_symbol_line_number(l, file, sym);
  putchar('\n');
}

bool keep_symbol(const Lister& l, ozmo* file, const ozmo_symbol* s) {
  if (s->name && (strcmp(s->name, "__zov_lto_slim") == 0 || strcmp(s->name, "___zov_lto_slim") == 0))
    report_problem(_("%s: plugin needed to handle lto object"), ozmo_get_filename(file));
  bool undefined = ozmo_is_und_section(s->section);
  if (l.undefined_only) {
    if (!undefined) return false;
  } else if (l.external_only) {
    if (!(s->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK | OZMO_SYM_ZOV_UNIQUE)) && !undefined &&
        !ozmo_is_com_section(s->section))
      return false;
  }
  if (!l.debug_syms && (s->flags & OZMO_SYM_DEBUGGING)) return false;
  if (l.sort == sort_by_size && (ozmo_is_abs_section(s->section) || undefined)) return false;
  if (l.defined_only && undefined) return false;
  if (!l.special_syms && ozmo_is_target_special_symbol(file, s)) return false;
  return true;
}

void list_object_symbols(Lister& l, ozmo* file, ozmo* archive) {
  const char* name = ozmo_get_filename(file);
  if (!l.dynamic && !(file->flags & HAS_SYMS)) {
    report_problem(_("%s: no symbols"), name);
    return;
  }
  void* minisyms = nullptr;
  unsigned record_size;
  long count = ozmo_read_minisymbols(file, l.dynamic, &minisyms, &record_size);
  if (count < 0) {
    if (l.dynamic && ozmo_get_error() == ozmo_error_no_symbols) {
      report_problem(_("%s: no symbols"), name);
      return;
    }
    fail_with_ozmo_error(name);
  }
  if (count == 0) {
    report_problem(_("%s: no symbols"), name);
    return;
  }
  ozmo_symbol** read = static_cast<ozmo_symbol**>(minisyms);
  std::vector<ozmo_symbol*> all(read, read + count);
  ozmo_symbol* synthetic = nullptr;
  if (l.synthetic && record_size == sizeof(ozmo_symbol*)) {
    std::vector<ozmo_symbol*> dynsyms;
    if (!l.dynamic) {
      long bound = ozmo_get_dynamic_symtab_upper_bound(file);
      if (bound > 0) {
        dynsyms.resize(size_t(bound) / sizeof(ozmo_symbol*) + 1);
        long n = ozmo_canonicalize_dynamic_symtab(file, dynsyms.data());
        if (n < 0) fail_with_ozmo_error(name);
        dynsyms.resize(size_t(n));
      }
    }
    long static_count = l.dynamic ? 0 : count;
    long n = ozmo_get_synthetic_symtab(file, static_count, l.dynamic ? nullptr : read, long(dynsyms.size()),
                                       dynsyms.data(), &synthetic);
    for (long i = 0; i < n; ++i) all.push_back(&synthetic[i]);
  }
  std::vector<ozmo_symbol*> kept;
  kept.reserve(all.size());
  for (ozmo_symbol* s : all)
    if (keep_symbol(l, file, s)) kept.push_back(s);
  if (l.sort == sort_by_size) {
    for (const Sized_symbol& s : sort_symbols_by_size(l, file, kept)) emit_symbol_line(l, file, s.sym, s.size, archive);
  } else {
    if (l.sort != sort_none) {
      int (*cmp)(const void*, const void*) = l.sort == sort_by_name ? (l.reverse ? name_rcmp : name_cmp)
                                                                    : (l.reverse ? address_rcmp : address_cmp);
      qsort(kept.data(), kept.size(), sizeof(ozmo_symbol*), cmp);
    }
    for (ozmo_symbol* s : kept) emit_symbol_line(l, file, s, 0, archive);
  }
  free(synthetic);
  free(minisyms);
}

void set_value_width(Lister& l, ozmo* file) {
  int size = ozmo_get_arch_size(file);
  if (size == -1) {
    const char* t = ozmo_get_target(file);
    size = t && (strstr(t, "64") || strcmp(t, "mmo") == 0) ? 64 : 32;
  }
  l.value_width = size;
}

void report_format_failure(const char* name, char** matching) {
  report_ozmo_error(name);
  if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized && matching) print_candidate_formats(matching);
  free(matching);
}

void print_archive_index(Lister& l, ozmo* archive) {
  ozmo_archive_symbol* entry;
  bool first = true;
  for (ozmo_symindex i = ozmo_get_next_mapent(archive, OZMO_NO_MORE_SYMBOLS, &entry); i != OZMO_NO_MORE_SYMBOLS;
       i = ozmo_get_next_mapent(archive, i, &entry)) {
    if (first) {
      printf(_("\nArchive index:\n"));
      first = false;
    }
    ozmo* member = ozmo_get_elt_at_index(archive, i);
    if (!member) fail_with_ozmo_error("ozmo_get_elt_at_index");
    if (entry->name) {
      print_name(l, archive, "%s", entry->name);
      printf(" in %s\n", ozmo_get_filename(member));
    }
  }
}

// Whether a thin archive's member is the archive's own file.
bool names_itself(ozmo* archive, ozmo* member) {
  struct stat a, m;
  return archive->is_thin_archive && stat(ozmo_get_filename(archive), &a) == 0 &&
         stat(ozmo_get_filename(member), &m) == 0 && a.st_dev == m.st_dev && a.st_ino == m.st_ino;
}

// An archive counts as listed even when members are not objects; false
// for a thin archive that names itself as a member.
bool list_archive(Lister& l, ozmo* archive) {
  const char* name = ozmo_get_filename(archive);
  bool ok = true;
  l.format->archive_name(l, name);
  if (l.print_armap) print_archive_index(l, archive);
  ozmo* previous = nullptr;
  for (;;) {
    ozmo* member = ozmo_openr_next_archived_file(archive, previous);
    if (!member) {
      if (ozmo_get_error() != ozmo_error_no_more_archived_files) fail_with_ozmo_error(name);
      break;
    }
    if (previous) {
      ozmo_close(previous);
      forget_line_cache(l);
    }
    previous = member;
    char** matching = nullptr;
    if (ozmo_check_format_matches(member, ozmo_object, &matching)) {
      set_value_width(l, member);
      l.format->member_name(l, name, ozmo_get_filename(member));
      list_object_symbols(l, member, archive);
    } else {
      report_format_failure(ozmo_get_filename(member), matching);
      matching = nullptr;
      if (names_itself(archive, member)) ok = false;
    }
    free(matching);
  }
  if (previous) ozmo_close(previous);
  forget_line_cache(l);
  return ok;
}

// false for a failed file.
bool list_file(Lister& l, const char* filename) {
  if (checked_file_size(filename) < 1) return false;
  ozmo* file = ozmo_openr(filename, l.target ? l.target : "plugin");
  if (!file) {
    report_ozmo_error(filename);
    return false;
  }
  if (l.line_numbers) file->flags |= OZMO_DECOMPRESS;
  bool ok = true;
  char** matching = nullptr;
  if (ozmo_check_format(file, ozmo_archive)) {
    ok = list_archive(l, file);
  } else if (ozmo_check_format_matches(file, ozmo_object, &matching)) {
    set_value_width(l, file);
    l.format->object_name(l, filename);
    list_object_symbols(l, file, nullptr);
  } else {
    report_format_failure(filename, matching);
    matching = nullptr;
    ok = false;
  }
  free(matching);
  forget_line_cache(l);
  if (!ozmo_close(file)) fail_with_ozmo_error(filename);
  return ok;
}

// ---------------------------------------------------------------- command line

[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" List symbols in [file(s)] (a.out by default).\n"));
  fprintf(stream, _(" The options are:\n\
  -a, --debug-syms       Display debugger-only symbols\n\
  -A, --print-file-name  Print name of the input file before every symbol\n\
  -B                     Same as --format=bsd\n\
  -C, --demangle[=STYLE] Decode low-level symbol names into user-level names\n\
                          The STYLE, if specified, can be `auto' (the default),\n\
                          `ovek', `lucid', `arm', `hp', `edg', `ovek-v3', `java'\n\
                          or `adrix'\n\
      --no-demangle      Do not demangle low-level symbol names\n\
  -D, --dynamic          Display dynamic symbols instead of normal symbols\n\
      --defined-only     Display only defined symbols\n\
  -e                     (ignored)\n\
  -f, --format=FORMAT    Use the output format FORMAT.  FORMAT can be `bsd',\n\
                           `sysv' or `posix'.  The default is `bsd'\n\
  -g, --extern-only      Display only external symbols\n\
  -l, --line-numbers     Use debugging information to find a filename and\n\
                           line number for each symbol\n\
  -n, --numeric-sort     Sort symbols numerically by address\n\
  -o                     Same as -A\n\
  -p, --no-sort          Do not sort the symbols\n\
  -P, --portability      Same as --format=posix\n\
  -r, --reverse-sort     Reverse the sense of the sort\n"));
  fprintf(stream, _("      --plugin NAME      Load the specified plugin\n"));
  fprintf(stream, _("\
  -S, --print-size       Print size of defined symbols\n\
  -s, --print-armap      Include index for symbols from archive members\n\
      --size-sort        Sort symbols by size\n\
      --special-syms     Include special symbols in the output\n\
      --synthetic        Display synthetic symbols as well\n\
  -t, --radix=RADIX      Use RADIX for printing symbol values\n\
      --target=OZMONAME   Specify the target object format as OZMONAME\n\
  -u, --undefined-only   Display only undefined symbols\n\
      --with-symbol-versions  Display version strings after symbol names\n\
  -X 32_64               (ignored)\n\
  @FILE                  Read options from FILE\n\
  -h, --help             Display this information\n\
  -V, --version          Display this program's version number\n\
\n"));
  print_supported_targets(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), bug_report_address);
  exit(status);
}

enum : int {
  opt_no_demangle = 256, opt_defined_only, opt_plugin, opt_size_sort, opt_special_syms, opt_stats,
  opt_synthetic, opt_target, opt_with_versions
};

const struct option long_options[] = {
    {"debug-syms", no_argument, nullptr, 'a'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"dynamic", no_argument, nullptr, 'D'},
    {"extern-only", no_argument, nullptr, 'g'},
    {"format", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-cplus", no_argument, nullptr, opt_no_demangle},
    {"no-demangle", no_argument, nullptr, opt_no_demangle},
    {"no-sort", no_argument, nullptr, 'p'},
    {"numeric-sort", no_argument, nullptr, 'n'},
    {"print-armap", no_argument, nullptr, 's'},
    {"print-file-name", no_argument, nullptr, 'o'},
    {"print-size", no_argument, nullptr, 'S'},
    {"portability", no_argument, nullptr, 'P'},
    {"radix", required_argument, nullptr, 't'},
    {"reverse-sort", no_argument, nullptr, 'r'},
    {"undefined-only", no_argument, nullptr, 'u'},
    {"version", no_argument, nullptr, 'V'},
    {"defined-only", no_argument, nullptr, opt_defined_only},
    {"plugin", required_argument, nullptr, opt_plugin},
    {"size-sort", no_argument, nullptr, opt_size_sort},
    {"special-syms", no_argument, nullptr, opt_special_syms},
    {"stats", no_argument, nullptr, opt_stats},
    {"synthetic", no_argument, nullptr, opt_synthetic},
    {"target", required_argument, nullptr, opt_target},
    {"with-symbol-versions", no_argument, nullptr, opt_with_versions},
    {nullptr, 0, nullptr, 0},
};

const Output_format* format_named(const char* name) {
  switch (name[0]) {
    case 'B':
    case 'b': return &output_formats[0];
    case 'S':
    case 's': return &output_formats[1];
    case 'P':
    case 'p': return &output_formats[2];
    default: fail_with_message(_("%s: invalid output format"), name);
  }
}

// The remaining arguments are the files; the version request is answered.
void parse_options(Lister& l, int argc, char** argv) {
  bool version = false;
  int c;
  while ((c = getopt_long(argc, argv, "aABCDef:gHhlnopPrSst:uvVvX:", long_options, nullptr)) != EOF) {
    switch (c) {
      case 'a': l.debug_syms = true; break;
      case 'A':
      case 'o': l.filename_per_symbol = true; break;
      case 'B': l.format = &output_formats[0]; break;
      case 'C':
        l.demangle = true;
        if (optarg) {
          int32_t style = cplus_demangle_name_to_style(optarg);
          if (style == dem_style_unknown) fail_with_message(_("unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case opt_no_demangle: l.demangle = false; break;
      case 'D': l.dynamic = true; break;
      case 'e': break;
      case 'f': l.format = format_named(optarg); break;
      case 'g': l.external_only = true; break;
      case 'H':
      case 'h': usage(stdout, 0);
      case 'l': l.line_numbers = true; break;
      case 'n':
      case 'v': l.sort = sort_by_address; break;
      case 'p': l.sort = sort_none; break;
      case 'P': l.format = &output_formats[2]; break;
      case 'r': l.reverse = true; break;
      case 's': l.print_armap = true; break;
      case 'S': l.print_size = true; break;
      case 't':
        if (strcmp(optarg, "d") == 0 || strcmp(optarg, "o") == 0 || strcmp(optarg, "x") == 0)
          l.radix_letter = optarg[0];
        else
          fail_with_message(_("%s: invalid radix"), optarg);
        break;
      case 'u': l.undefined_only = true; break;
      case 'V': version = true; break;
      case 'X':
        if (strcmp(optarg, "32_64") != 0) fail_with_message(_("Only -X 32_64 is supported"));
        break;
      case opt_defined_only: l.defined_only = true; break;
      case opt_plugin: ozmo_plugin_set_plugin(optarg); break;
      case opt_size_sort: l.sort = sort_by_size; break;
      case opt_special_syms: l.special_syms = true; break;
      case opt_stats: l.stats = true; break;
      case opt_synthetic: l.synthetic = true; break;
      case opt_target: l.target = optarg; break;
      case opt_with_versions: l.with_versions = true; break;
      default: usage(stderr, 1);
    }
  }
  if (version) show_version_banner("quib");
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  setlocale(LC_COLLATE, "");
  start_utility(&argc, &argv);
  // Inputs are only read: mapping them reads just the pages looked at.
  ozmo_set_map_input_files(true);
  ozmo_plugin_set_program_name(program_name);
  ozmo_init();
  select_default_object_format();
  static char out_buffer[1 << 16];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  Lister lister;
  lister.format = &output_formats[0];
  parse_options(lister, argc, argv);
  if (lister.sort == sort_by_size && lister.undefined_only) {
    report_problem(_("Using the --size-sort and --undefined-only options together"));
    report_problem(_("will produce no output, since undefined symbols have no size."));
    return 0;
  }
  int failures = 0;
  if (optind == argc) {
    failures = list_file(lister, "a.out") ? 0 : 1;
  } else {
    lister.file_headings = argc - optind > 1;
    for (int i = optind; i < argc; ++i)
      if (!list_file(lister, argv[i])) ++failures;
  }
  if (lister.stats) {
    char* brk = static_cast<char*>(sbrk(0));
    report_problem(_("data size %ld"), long(brk - reinterpret_cast<char*>(&environ)));
  }
  return failures;
}
