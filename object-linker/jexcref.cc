// jex: the cross-reference table (--cref) and the NOCROSSREFS checks.
#define JEX_SOURCE_NAME "jexcref"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

// One file's use of one symbol. record_cref keeps a single record per file and sets a further bit
// for each new kind of use, so several bits may be set at once. Records are allocated from
// xref_table and go away when that table is freed.
struct xref_use {
  xref_use* next;
  ozmo* file;
  unsigned defined : 1;
  unsigned common : 1;
  unsigned undefined : 1;
};

// The code casts between ozmo_hash_entry and xref_entry pointers, so root must stay the first
// member. demangled stays null until print_cref_table fills it.
struct xref_entry {
  ozmo_hash_entry root;
  xref_use* refs;
  const char* demangled;
};

ozmo_hash_table xref_table;
bool xref_made;
// Entries made since the table was last set up. print_cref_table compares it with what the
// traversal finds, so it must go back to 0 wherever the table is made again.
unsigned xref_count;

ozmo_hash_entry* new_cref_entry(ozmo_hash_entry* entry, ozmo_hash_table* table, const char* string) {
  if (!entry) {
    entry = (ozmo_hash_entry*)ozmo_hash_allocate(table, sizeof(xref_entry));
    if (!entry) return nullptr;
  }
  entry = ozmo_hash_newfunc(entry, table, string);
  if (entry) {
    auto* e = (xref_entry*)entry;
    e->refs = nullptr;
    e->demangled = nullptr;
    ++xref_count;
  }
  return entry;
}

// The copy kept by roll_back_cref_table while an as-needed library loads:
// every entry with its list, as (name, records).
struct saved_entry {
  const char* name;
  std::vector<xref_use> uses;
};
std::vector<saved_entry>* saved_table;
bool saved_exists;

bool save_entry(ozmo_hash_entry* h, void*) {
  auto* e = (xref_entry*)h;
  saved_entry s{e->root.string, {}};
  // The records are copied by value, so their next pointers still refer to the old list and must
  // be set again when the copy is put back.
  for (xref_use* u = e->refs; u; u = u->next) s.uses.push_back(*u);
  saved_table->push_back(std::move(s));
  return true;
}

}  // namespace

// Notes that file uses name. The table is made on the first call. A second use by the same file
// updates its record instead of adding one: a file that refers to a symbol and later defines it
// has one record with undefined and defined set.
void record_cref(const char* name, ozmo* file, ozmo_section* section, ozmo_vma) {
  if (!xref_made) {
    xref_made = true;
    xref_count = 0;
    if (!ozmo_hash_table_init(&xref_table, new_cref_entry, sizeof(xref_entry))) {
      report_message("%X%P: ozmo_hash_table_init of cref table failed: %E\n");
      return;
    }
  }
  auto* e = (xref_entry*)ozmo_hash_lookup(&xref_table, name, true, false);
  if (!e) {
    report_message("%X%P: cref_hash_lookup failed: %E\n");
    return;
  }
  xref_use* u = e->refs;
  while (u && u->file != file) u = u->next;
  if (!u) {
    u = (xref_use*)ozmo_hash_allocate(&xref_table, sizeof(xref_use));
    if (!u) {
      report_message("%X%P: cref alloc failed: %E\n");
      return;
    }
    memset(u, 0, sizeof *u);
    u->file = file;
    u->next = e->refs;
    e->refs = u;
  }
  if (ozmo_is_und_section(section))
    u->undefined = 1;
  else if (ozmo_is_com_section(section))
    u->common = 1;
  else
    u->defined = 1;
}

// Action 0 takes the copy, 1 puts the table back as it was, 2 drops the copy and keeps what was
// added since. Another action gives false, but with no table the answer is true at once, whatever
// the action.
bool roll_back_cref_table(int action) {
  if (!xref_made) return true;
  switch (action) {
    case 0:
      delete saved_table;
      saved_table = new std::vector<saved_entry>;
      saved_exists = true;
      ozmo_hash_traverse(&xref_table, save_entry, nullptr);
      return true;
    case 1: {
      // No copy means that there was no table when action 0 ran. What is in the table now came
      // later, so undoing it means having no table; the next record_cref makes a new one.
      if (!saved_exists) {
        ozmo_hash_table_free(&xref_table);
        xref_made = false;
        return true;
      }
      // The table is made again from the copy.
      ozmo_hash_table_free(&xref_table);
      xref_made = false;
      std::vector<saved_entry>* copy = saved_table;
      saved_table = nullptr;
      saved_exists = false;
      xref_made = true;
      xref_count = 0;
      if (!ozmo_hash_table_init(&xref_table, new_cref_entry, sizeof(xref_entry))) return false;
      for (const saved_entry& s : *copy) {
        auto* e = (xref_entry*)ozmo_hash_lookup(&xref_table, s.name, true, true);
        if (!e) return false;
        // Appending through tail keeps the saved order. Adding at the front, as record_cref does,
        // would turn a list A, B, C into C, B, A.
        xref_use** tail = &e->refs;
        for (const xref_use& u : s.uses) {
          auto* n = (xref_use*)ozmo_hash_allocate(&xref_table, sizeof(xref_use));
          *n = u;
          n->next = nullptr;
          *tail = n;
          tail = &n->next;
        }
      }
      delete copy;
      return true;
    }
    case 2:
      delete saved_table;
      saved_table = nullptr;
      saved_exists = false;
      return true;
    default:
      return false;
  }
}

namespace {

bool is_shared(const ozmo* f) { return f && (f->flags & DYNAMIC); }

// Prints one symbol with its files: first those that define it, then those with a common, then the
// rest. A symbol defined in a shared library is skipped when its users are all shared libraries
// too.
void print_entry(FILE* out, xref_entry* e) {
  ozmo_link_hash_entry* h =
      link_info.hash ? ozmo_link_hash_lookup(link_info.hash, e->root.string, false, false, true) : nullptr;
  if (!h) {
    report_message("%P: symbol `%T' missing from main hash table\n", e->root.string);
  } else if (h->type == ozmo_link_hash_defined) {
    ozmo_section* s = h->u.def.section;
    if (s && !s->output_section) return;
    ozmo* def = s ? s->owner : nullptr;
    if (is_shared(def)) {
      bool plain = false;
      for (xref_use* u = e->refs; u; u = u->next)
        if (!is_shared(u->file)) plain = true;
      if (!plain) return;
    }
  }
  const char* name = demangle_names ? e->demangled : e->root.string;
  fputs(name, out);
  fputc(' ', out);
  // col counts the characters already on the line. A name of 12 characters gives 13, so 37 more
  // spaces follow; a name of 49 or more gets just the one space. After the first file col is 0, so
  // the next ones are indented by 50 to the same column.
  int col = (int)strlen(name) + 1;
  bool printed = false;
  for (int pass = 0; pass < 3; ++pass) {
    for (xref_use* u = e->refs; u; u = u->next) {
      bool take = pass == 0 ? u->defined : pass == 1 ? u->common : !u->defined && !u->common;
      if (!take) continue;
      for (; col < 50; ++col) fputc(' ', out);
      print_to_file(out, "%B\n", u->file);
      col = 0;
      printed = true;
    }
  }
  if (!printed) JEX_FAIL();
}

}  // namespace

void print_cref_table(FILE* out) {
  fprintf(out, "\nCross Reference Table\n\n");
  fprintf(out, "%-50s", "Symbol");
  fputs("File\n", out);
  if (!xref_made) {
    fputs("No symbols\n", out);
    return;
  }
  std::vector<xref_entry*> entries;
  ozmo_hash_traverse(
      &xref_table,
      [](ozmo_hash_entry* h, void* data) {
        auto* e = (xref_entry*)h;
        if (e->demangled) JEX_FAIL();
        char* d = ozmo_demangle(output_file_handle, e->root.string, 1 | 2);
        // Where no demangled form exists the field takes the raw name, so the sort and print_entry
        // need no null test.
        e->demangled = d ? d : e->root.string;
        ((std::vector<xref_entry*>*)data)->push_back(e);
        return true;
      },
      &entries);
  if (entries.size() != xref_count) JEX_FAIL();
  std::sort(entries.begin(), entries.end(), [](xref_entry* a, xref_entry* b) {
    return strcmp(demangle_names ? a->demangled : a->root.string, demangle_names ? b->demangled : b->root.string) <
           0;
  });
  for (xref_entry* e : entries) print_entry(out, e);
}

void print_cross_reference() { print_cref_table(link_conf.map_file ? link_conf.map_file : stdout); }

// ------------------------------------------------------------ NOCROSSREFS

namespace {

// What scan_section_relocs looks for in one file. symbol is null when the target is a section
// symbol. symbols belongs to scan_file_for_refs, which frees it after the last section.
struct scan_data {
  const char* symbol;
  bool global;
  ozmo_section* defining;
  nocrossref_rec* list;
  ozmo_symbol** symbols;
  ozmo* file;
};

// Tells whether the section that holds a definition is covered by the list. With onlyfirst just
// the first name counts: for the names .text .data, a symbol in .data starts no search, while one
// in .text does.
bool in_list(const nocrossref_rec* r, const char* name) {
  for (name_list* n = r->list; n; n = n->next) {
    if (strcmp(n->name, name) == 0) return true;
    if (r->onlyfirst) break;
  }
  return false;
}

// The test for the referring side, where all names count even with onlyfirst.
bool list_names(const nocrossref_rec* r, const char* name) {
  for (name_list* n = r->list; n; n = n->next)
    if (strcmp(n->name, name) == 0) return true;
  return false;
}

void scan_section_relocs(ozmo* file, ozmo_section* sec, scan_data* d) {
  ozmo_section* out = sec->output_section;
  if (!out) return;
  const char* defining_out = d->defining->output_section->name;
  // References inside one output section are allowed, even between different input sections.
  if (strcmp(out->name, defining_out) == 0) return;
  if (!list_names(d->list, out->name)) return;
  long bound = ozmo_get_reloc_upper_bound(file, sec);
  if (bound < 0) report_message("%B%F: could not read relocs: %E\n", file);
  if (bound == 0) return;
  auto** relocs = (ozmo_reloc**)xmalloc(bound);
  long n = ozmo_canonicalize_reloc(file, sec, relocs, d->symbols);
  if (n < 0) report_message("%B%F: could not read relocs: %E\n", file);
  for (long i = 0; i < n; ++i) {
    ozmo_reloc* r = relocs[i];
    ozmo_symbol* sym = r->symbol_slot ? *r->symbol_slot : nullptr;
    if (!sym) continue;
    bool match;
    if (d->global) {
      // A global target is matched by name, since the symbol in another file is a separate object,
      // perhaps undefined there. The test of its kind keeps out a local symbol that happens to
      // have the same name.
      match = (ozmo_is_und_section(sym->section) || ozmo_is_com_section(sym->section) ||
               (sym->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WEAK))) &&
              strcmp(sym->name, d->symbol) == 0;
    } else {
      // Local names can repeat, so the section must be the very one of the definition. With no
      // name given, any section symbol of that section matches.
      match = (sym->flags & (OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM)) && sym->section == d->defining &&
              (d->symbol ? strcmp(sym->name, d->symbol) == 0 : (sym->flags & OZMO_SYM_SECTION_SYM) != 0);
    }
    if (match)
      report_message("%X%C: prohibited cross reference from %s to `%T' in %s\n", file, sec, (ozmo_vma)r->address, out->name,
                     sym->name, defining_out);
  }
  free(relocs);
}

void scan_file_for_refs(ozmo* file, const char* symbol, bool global, ozmo_section* defining, nocrossref_rec* list) {
  scan_data d{symbol, global, defining, list, read_file_symbols(file), file};
  for (ozmo_section* s = file->sections; s; s = s->next) scan_section_relocs(file, s, &d);
  free(d.symbols);
}

}  // namespace

// Returns the file's symbol pointers in an array that the caller must free. Room for one pointer
// is taken even when the bound is 0, as check_nocrossref_lists reads the array up to a null entry.
ozmo_symbol** read_file_symbols(ozmo* file) {
  long n = ozmo_get_symtab_upper_bound(file);
  if (n < 0) report_message("%B%F: could not read symbols: %E\n", file);
  auto** syms = (ozmo_symbol**)xmalloc(n > 0 ? n : sizeof(ozmo_symbol*));
  if (ozmo_canonicalize_symtab(file, syms) < 0) report_message("%B%F: could not read symbols: %E\n", file);
  return syms;
}

// Reports references between output sections that a NOCROSSREFS list keeps apart. Globals come
// from the cross-reference table, and without that table nothing is checked, locals included.
void check_nocrossref_lists() {
  if (!xref_made) return;
  // Global symbols.
  ozmo_hash_traverse(
      &xref_table,
      [](ozmo_hash_entry* he, void*) {
        auto* e = (xref_entry*)he;
        ozmo_link_hash_entry* h =
            link_info.hash ? ozmo_link_hash_lookup(link_info.hash, e->root.string, false, false, true) : nullptr;
        if (!h) {
          report_message("%P: symbol `%T' missing from main hash table\n", e->root.string);
          return true;
        }
        if (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) return true;
        ozmo_section* s = h->u.def.section;
        if (!s || !s->output_section) return true;
        const char* d = s->output_section->name;
        for (nocrossref_rec* r = nocrossref_lists; r; r = r->next)
          if (in_list(r, d))
            for (xref_use* u = e->refs; u; u = u->next) scan_file_for_refs(u->file, e->root.string, true, s, r);
        return true;
      },
      nullptr);
  // Local symbols.
  for (ozmo* f = link_info.input_ozmos; f; f = f->link_next) {
    ozmo_symbol** syms = read_file_symbols(f);
    for (ozmo_symbol** p = syms; *p; ++p) {
      ozmo_symbol* sym = *p;
      if (!(sym->flags & (OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM))) continue;
      if (sym->flags & (OZMO_SYM_GLOBAL | OZMO_SYM_WARNING | OZMO_SYM_INDIRECT | OZMO_SYM_FILE)) continue;
      ozmo_section* s = sym->section;
      if (!s || !s->output_section) continue;
      // A local symbol can be referred to by name from its own file alone, so no other file is
      // scanned.
      for (nocrossref_rec* r = nocrossref_lists; r; r = r->next)
        if (in_list(r, s->output_section->name))
          scan_file_for_refs(f, (sym->flags & OZMO_SYM_SECTION_SYM) ? nullptr : sym->name, false, s, r);
    }
    free(syms);
  }
}
