// The image file, its symbols as profile symbols (functions, or source
// lines with -l, or the lines of an external symbol-table file), the source
// records, address lookups and the text space of the static call finders.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kronel.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace kronel {

namespace {

bool trace_symtab(const Kronel& k) { return k.trace_mask & (trace_symbols | trace_specs); }

// Local names made by the compiler's cloning passes are functions when
// each dotted part after the name is a number.
bool local_name_is_function(const char* name) {
  if (!name || !*name || *name == '$') return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '$') return false;
    if (*p != '.') continue;
    size_t rest = strlen(p);
    if (rest > 7 && strncmp(p, ".clone.", 7) == 0) {
      p += 6;
      continue;
    }
    if (rest > 11 && strncmp(p, ".constprop.", 11) == 0) {
      p += 10;
      continue;
    }
    const char* q = p + 1;
    while (*q && *q != '.') {
      if (!isdigit(static_cast<unsigned char>(*q))) return false;
      ++q;
    }
    p = q - 1;
  }
  return true;
}

int symbol_class(Kronel& k, ozmo_symbol* sym) {
  if (!sym->section) return 0;
  if (sym->flags & OZMO_SYM_DEBUGGING) return 0;
  if (k.no_static && (sym->flags & OZMO_SYM_LOCAL)) {
    if (k.trace_mask & trace_symbols) printf("[core_sym_class] %s: not a function\n", sym->name);
    return 0;
  }
  int letter = ozmo_decode_symclass(sym);
  if (letter == 'T' || letter == 'W') return 'T';
  if (letter != 't') {
    if (k.trace_mask & trace_symbols) printf("[core_sym_class] %s is of class %c\n", sym->name, letter);
    return 0;
  }
  if (k.no_static) return 0;
  if (!local_name_is_function(sym->name)) return 0;
  char lead = k.image->target_vec->symbol_leading_char;
  if (lead && sym->name[0] != lead) return 0;
  if (strncmp(sym->name, "__ovek_compiled", 15) == 0 || strncmp(sym->name, "___ovek_compiled", 16) == 0) return 0;
  if (k.ignore_non_functions && !(sym->flags & OZMO_SYM_FUNCTION)) return 0;
  return 't';
}

bool format_flags_functions(const Kronel& k) {
  switch (ozmo_get_flavour(k.image)) {
    case ozmo_target_coff_flavour:
    case ozmo_target_ecoff_flavour:
    case ozmo_target_xcoff_flavour:
    case ozmo_target_elf_flavour:
    case ozmo_target_nlm_flavour:
    case ozmo_target_som_flavour: return true;
    default: return false;
  }
}

// The mapping entry of a function name, by binary search.
const File_mapping_entry* find_mapping(const Kronel& k, const char* name) {
  size_t lo = 0, hi = k.mappings.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = strcmp(name, k.mappings[mid].function_name);
    if (c == 0) return &k.mappings[mid];
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

void allocate_table(Profile_symbol_table& t, size_t n) {
  t.base = new Profile_symbol[n ? n : 1];
  t.len = static_cast<unsigned>(n);
  t.limit = t.base;
}

struct Src_answer {
  const char* file = nullptr;
  const char* function = nullptr;
  unsigned line = 0;
};

bool get_src_info(Kronel& k, address addr, Src_answer* a) {
  const char* file = nullptr;
  const char* func = nullptr;
  unsigned line = 0;
  bool found = k.text && addr >= k.text->vma &&
               ozmo_find_nearest_line(k.image, k.text, k.image_symbols, addr - k.text->vma, &file, &func, &line);
  if (found && file && func && line != 0) {
    if (k.trace_mask & trace_symbols)
      printf("[get_src_info] 0x%lx -> %s:%d (%s)\n", static_cast<unsigned long>(addr), file, static_cast<int>(line),
             func);
    a->file = file;
    a->function = func;
    a->line = line;
    return true;
  }
  if (k.trace_mask & trace_symbols)
    printf("[get_src_info] no info for 0x%lx (%s:%d,%s)\n", static_cast<unsigned long>(addr),
           file ? file : "<unknown>", static_cast<int>(line), func ? func : "<unknown>");
  return false;
}

// The two passes of the function symbols; `table` is none in the counting pass.
long function_symbol_pass(Kronel& k, Profile_symbol_table* table) {
  bool flags_functions = format_flags_functions(k);
  long count = 0;
  for (long i = 0; i < k.image_symbol_count; ++i) {
    ozmo_symbol* sym = k.image_symbols[i];
    int cls = symbol_class(k, sym);
    if (!cls) {
      if (table && (k.trace_mask & trace_symbols))
        printf("[core_create_function_syms] rejecting: 0x%lx %s\n", static_cast<unsigned long>(sym->value),
               sym->name);
      continue;
    }
    const File_mapping_entry* mapping = k.mappings.empty() ? nullptr : find_mapping(k, sym->name);
    if (mapping && !mapping->first_of_file) continue;
    ++count;
    if (!table) continue;
    Profile_symbol* p = table->limit++;
    *p = Profile_symbol();
    p->addr = sym->value + (sym->section ? sym->section->vma : 0);
    if (mapping) {
      p->name = mapping->file_name;
      p->mapped = true;
    } else {
      p->name = sym->name;
    }
    Src_answer src;
    if (get_src_info(k, p->addr, &src)) {
      p->file = source_by_path(k, src.file);
      p->line = static_cast<int32_t>(src.line);
    }
    p->is_function = flags_functions ? (sym->flags & OZMO_SYM_FUNCTION) != 0 : true;
    p->is_bb_head = true;
    p->is_static = cls == 't';
    if (k.trace_mask & trace_symbols)
      printf("[core_create_function_syms] %ld %s 0x%lx\n", static_cast<long>(p - table->base), p->name,
             static_cast<unsigned long>(p->addr));
  }
  return count;
}

}  // namespace

void open_image(Kronel& k) {
  k.image = ozmo_openr(k.image_name, nullptr);
  if (!k.image) {
    if (ozmo_get_error() == ozmo_error_system_call) fail_errno(k.image_name);
    fail(k, "%s: %s: %s\n", k.program, k.image_name, ozmo_errmsg(ozmo_get_error()));
  }
  k.image->flags |= OZMO_DECOMPRESS;
  if (!ozmo_check_format(k.image, ozmo_object))
    fail(k, _("%s: %s: not in executable format\n"), k.program, k.image_name);
  k.text = ozmo_get_section_by_name(k.image, ".text");
  if (!k.text) k.text = ozmo_get_section_by_name(k.image, "$CODE$");
  if (!k.text) fail(k, _("%s: can't find .text section in %s\n"), k.program, k.image_name);
  long bytes = ozmo_get_symtab_upper_bound(k.image);
  if (bytes < 0) fail(k, "%s: %s: %s\n", k.program, k.image_name, ozmo_errmsg(ozmo_get_error()));
  k.image_symbols = static_cast<ozmo_symbol**>(xmalloc(bytes ? bytes : sizeof(ozmo_symbol*)));
  long count = ozmo_canonicalize_symtab(k.image, k.image_symbols);
  if (count < 0) fail(k, "%s: %s: %s\n", k.program, k.image_name, ozmo_errmsg(ozmo_get_error()));
  k.image_symbol_count = count;
  ozmo_symbol* synthetic = nullptr;
  long extra = ozmo_get_synthetic_symtab(k.image, count, k.image_symbols, 0, nullptr, &synthetic);
  if (extra > 0) {
    k.image_symbols =
        static_cast<ozmo_symbol**>(xrealloc(k.image_symbols, (count + extra + 1) * sizeof(ozmo_symbol*)));
    for (long i = 0; i < extra; ++i) k.image_symbols[count + i] = &synthetic[i];
    k.image_symbols[count + extra] = nullptr;
    k.image_symbol_count = count + extra;
  }
  // Byte-coded machines with an entry mask before the code (offset 2) and
  // fixed 4-byte machines; ARM and the others step through single bytes.
  k.offset_to_code = 0;
  k.min_insn_size = ozmo_get_arch(k.image) == ozmo_arch_alpha ? 4 : 1;
  int size = ozmo_get_arch_size(k.image);
  if (size == -1) size = static_cast<int>(ozmo_arch_bits_per_address(k.image));
  if (size == 32)
    k.address_bytes = 4;
  else if (size == 64)
    k.address_bytes = 8;
  else
    fail(k, _("%s: address size has unexpected value of %u\n"), k.program, static_cast<unsigned>(size));
  if (k.file_mapping_name) read_file_mapping(k, k.file_mapping_name);
}

void load_text_space(Kronel& k) {
  size_t size = k.text->size;
  k.text_space = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (!k.text_space) fail(k, _("%s: ran out room for %lu bytes of text space\n"), k.program, static_cast<unsigned long>(size));
  if (!ozmo_get_section_contents(k.image, k.text, k.text_space, 0, size)) {
    ozmo_perror("ozmo_get_section_contents");
    free(k.text_space);
    k.text_space = nullptr;
    fprintf(stderr, _("%s: can't do -c\n"), k.program);
  }
}

void core_create_function_syms(Kronel& k) {
  long count = k.image_symbol_count ? function_symbol_pass(k, nullptr) : 0;
  if (count == 0) fail(k, _("%s: file `%s' has no symbols\n"), k.program, k.image_name);
  allocate_table(k.symtab, count);
  function_symbol_pass(k, &k.symtab);
  symtab_finalize(k, k.symtab);
}

void core_create_line_syms(Kronel& k) {
  core_create_function_syms(k);
  Profile_symbol_table functions = k.symtab;
  address start = k.text->vma, end = k.text->vma + k.text->size;
  // The walk over the text asks for the line of every instruction slot;
  // a new answer is a new line symbol.
  auto walk = [&](Profile_symbol_table* table) {
    long n = 0;
    Src_answer prev;
    bool have_prev = false;
    Profile_symbol* prev_sym = nullptr;
    for (address a = start; a < end; a += k.min_insn_size) {
      Src_answer src;
      if (!get_src_info(k, a, &src)) continue;
      if (have_prev && prev.line == src.line && strcmp(prev.function, src.function) == 0 &&
          filename_cmp(prev.file, src.file) == 0)
        continue;
      prev = src;
      have_prev = true;
      ++n;
      if (!table) continue;
      Profile_symbol* p = table->limit++;
      *p = Profile_symbol();
      p->name = xstrdup(src.function);
      p->file = source_by_path(k, src.file);
      p->line = static_cast<int32_t>(src.line);
      p->addr = a;
      if (prev_sym && prev_sym->file == p->file && strcmp(prev_sym->name, p->name) == 0) {
        p->is_static = prev_sym->is_static;
      } else {
        Profile_symbol* f = sym_lookup(k, functions, a);
        if (f) p->is_static = f->is_static;
      }
      prev_sym = p;
      if (k.trace_mask & trace_symbols)
        printf("[core_create_line_syms] %lu %s 0x%lx\n", static_cast<unsigned long>(p - table->base), p->name,
               static_cast<unsigned long>(p->addr));
    }
    return n;
  };
  long lines = walk(nullptr);
  Profile_symbol_table table;
  allocate_table(table, lines + functions.len);
  walk(&table);
  for (Profile_symbol* f = functions.base; f < functions.limit; ++f) *table.limit++ = *f;
  long made = table.limit - table.base;
  if (made != lines + static_cast<long>(functions.len))
    fail(k, _("%s: somebody miscounted: ltab.len=%d instead of %ld\n"), k.program, static_cast<int>(made),
         lines + static_cast<long>(functions.len));
  symtab_finalize(k, table);
  k.symtab = table;
}

void read_external_symbol_table(Kronel& k, const char* filename) {
  FILE* f = fopen(filename, "r");
  if (!f) fail(k, _("%s: could not open %s.\n"), k.program, filename);
  char line[1024], addr_text[1024], name[1024];
  char type;
  auto counts = [&](const char* text) {
    return sscanf(text, "%1023s %c %1023s", addr_text, &type, name) == 3 && (type == 'T' || type == 't');
  };
  long count = 0;
  while (fgets(line, sizeof line, f))
    if (counts(line)) ++count;
  if (count > 19884106) fail(k, _("%s: file `%s' has too many symbols\n"), k.program, filename);
  if (count == 0) fail(k, _("%s: file `%s' has no symbols\n"), k.program, filename);
  if (fseek(f, 0, SEEK_SET) != 0) fail_errno(filename);
  allocate_table(k.symtab, count);
  while (fgets(line, sizeof line, f)) {
    if (!counts(line)) continue;
    if (k.symtab.limit - k.symtab.base >= count) break;
    Profile_symbol* p = k.symtab.limit++;
    *p = Profile_symbol();
    p->addr = strtoull(addr_text, nullptr, 16);
    p->name = xstrdup(name);
    p->is_function = true;
    p->is_bb_head = true;
    p->is_static = type == 't';
  }
  fclose(f);
  k.symtab.len = static_cast<unsigned>(k.symtab.limit - k.symtab.base);
  symtab_finalize(k, k.symtab);
}

namespace {

int compare_by_address(const void* l, const void* r) {
  const Profile_symbol* a = static_cast<const Profile_symbol*>(l);
  const Profile_symbol* b = static_cast<const Profile_symbol*>(r);
  if (a->addr != b->addr) return a->addr < b->addr ? -1 : 1;
  if (a->is_function != b->is_function) return a->is_function ? -1 : 1;
  if (a->is_static != b->is_static) return a->is_static ? 1 : -1;
  return 0;
}

// Whether `newcomer` wins over `kept`, the entry already at its address.
bool favoured(const Profile_symbol* newcomer, const Profile_symbol* kept) {
  if (!newcomer->is_static && kept->is_static) return true;
  if (newcomer->is_static != kept->is_static) return false;
  if (newcomer->is_function && !kept->is_function) return true;
  if (newcomer->is_function != kept->is_function) return false;
  const char* n = newcomer->name ? newcomer->name : "";
  const char* o = kept->name ? kept->name : "";
  if (n[0] != '_' && o[0] == '_') return true;
  if (n[0] && n[1] != '_' && o[0] && o[1] == '_') return true;
  return false;
}

}  // namespace

void symtab_finalize(Kronel& k, Profile_symbol_table& table) {
  if (table.len == 0) return;
  unsigned n = static_cast<unsigned>(table.limit - table.base);
  qsort(table.base, n, sizeof(Profile_symbol), compare_by_address);
  Profile_symbol* dst = table.base;
  Profile_symbol* last = nullptr;
  for (Profile_symbol* src = table.base; src < table.base + n; ++src) {
    if (last && src->addr == last->addr) {
      bool wins = favoured(src, last);
      const Profile_symbol* winner = wins ? src : last;
      const Profile_symbol* loser = wins ? last : src;
      if (trace_symtab(k)) {
        printf("[symtab_finalize] favor %s@%c%c over %s@%c%c", winner->name, winner->is_static ? 't' : 'T',
               winner->is_function ? 'F' : 'f', loser->name, loser->is_static ? 't' : 'T',
               loser->is_function ? 'F' : 'f');
        printf(" (addr=%lx)\n", static_cast<unsigned long>(src->addr));
      }
      if (wins) *last = *src;
      continue;
    }
    if (last && last->end_addr == 0) last->end_addr = src->addr - 1;
    if (src->end_addr != 0 && src->end_addr < src->addr) continue;
    *dst = *src;
    last = dst++;
  }
  if (last && last->end_addr == 0) last->end_addr = k.text ? k.text->vma + k.text->size - 1 : last->addr;
  unsigned kept = static_cast<unsigned>(dst - table.base);
  if (trace_symtab(k)) {
    printf("[symtab_finalize]: removed %d duplicate entries\n", static_cast<int>(n - kept));
    for (Profile_symbol* p = table.base; p < dst; ++p)
      printf("[symtab_finalize] 0x%lx-0x%lx\t%s\n", static_cast<unsigned long>(p->addr),
             static_cast<unsigned long>(p->end_addr), p->name);
  }
  table.len = kept;
  table.limit = dst;
}

Profile_symbol* sym_lookup(const Kronel& k, const Profile_symbol_table& table, address addr) {
  if (table.len == 0) return nullptr;
  long low = 0, high = static_cast<long>(table.len) - 1;
  int probes = 0;
  Profile_symbol* base = table.base;
  while (low != high) {
    ++probes;
    long mid = (low + high) / 2;
    if (base[mid].addr <= addr && base[mid + 1].addr > addr) {
      if (k.trace_mask & trace_lookups)
        printf("[sym_lookup] %d probes (symtab->len=%u)\n", probes, table.len - 1);
      return base[mid].end_addr >= addr ? &base[mid] : nullptr;
    }
    if (base[mid].addr > addr)
      high = mid;
    else
      low = mid + 1;
  }
  if (k.trace_mask & trace_lookups)
    printf("[sym_lookup] %d (%u) probes, fall off\n", probes, table.len - 1);
  if (base[low].addr <= addr && base[low].end_addr >= addr) return &base[low];
  return nullptr;
}

Source_record* source_by_path(Kronel& k, const char* path) {
  for (Source_record* s = k.sources; s; s = s->next)
    if (filename_cmp(s->name, path) == 0) return s;
  Source_record* s = new Source_record;
  s->name = xstrdup(path);
  s->next = k.sources;
  k.sources = s;
  return s;
}

Source_record* source_by_base_name(Kronel& k, const char* name) {
  for (Source_record* s = k.sources; s; s = s->next) {
    const char* slash = strrchr(s->name, '/');
    const char* base = slash ? slash + 1 : s->name;
    if (strcmp(base, name) == 0) return s;
  }
  return nullptr;
}

}  // namespace kronel
