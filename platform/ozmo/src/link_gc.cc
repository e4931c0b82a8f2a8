// Garbage collection of sections (--gc-sections): every allocated input
// section reachable from the roots through relocations is kept; the others
// are excluded from the output.
#include <cctype>
#include <cstring>
#include <vector>

#include "link_internal.h"

using namespace ozmo_impl;

namespace {

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

// A section the linker made in an input file (the dynamic sections with the
// GOT, the linker's exception index, .eh_frame_hdr) is not collected: what
// the kept sections need of it is settled when sizing. The COMMON section
// is the exception; it lives as long as one of its symbols is referenced.
bool linker_made(const ozmo_section* s) {
  return (s->flags & OZMO_SEC_LINKER_CREATED) && strcmp(s->name, "COMMON") != 0;
}

// Sections every program keeps, whatever references them.
bool always_kept(const ozmo_section* s) {
  if ((s->flags & OZMO_SEC_KEEP) || linker_made(s)) return true;
  if (!(s->flags & OZMO_SEC_ALLOC)) return true;  // debugging and other unallocated sections
  unsigned type = s->elf.sh_type;
  if (type == elf::SHT_NOTE || type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY ||
      type == elf::SHT_PREINIT_ARRAY)
    return true;
  const char* n = s->name;
  return starts(n, ".init_array") || starts(n, ".fini_array") || starts(n, ".preinit_array") ||
         starts(n, ".ctors") || starts(n, ".dtors") || strcmp(n, ".init") == 0 || strcmp(n, ".fini") == 0 ||
         starts(n, ".jcr") || starts(n, ".note");
}

bool c_identifier(const char* n) {
  if (!*n) return false;
  for (; *n; ++n)
    if (!isalnum(static_cast<unsigned char>(*n)) && *n != '_') return false;
  return true;
}

struct Collector {
  link_record* info;
  Link_state* st;
  std::vector<ozmo_section*> work;

  void mark(ozmo_section* s) {
    if (!s || ozmo_is_const_section(s) || s->gc_mark) return;
    s->gc_mark = 1;
    work.push_back(s);
  }
  void mark_entry(const ozmo_link_hash_entry* h) {
    while (h && (h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning)) h = h->u.i.link;
    if (!h) return;
    if (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) mark(h->u.def.section);
    if (h->type == ozmo_link_hash_common && h->u.c.section) mark(h->u.c.section);
  }
  void mark_name(const char* name) { mark_entry(ozmo_link_hash_lookup(info->hash, name, false, false, true)); }

  // Follows the relocations of a kept section.
  bool sweep_from(ozmo_section* s) {
    ozmo* f = s->owner;
    if (!(s->flags & OZMO_SEC_RELOC) || f->format != ozmo_object || (f->flags & OZMO_LINKER_CREATED)) return true;
    std::vector<ozmo_reloc*> rels;
    long n = link_read_relocs(f, s, &rels);
    if (n < 0) return false;
    for (long i = 0; i < n; ++i) {
      ozmo_reloc* r = rels[static_cast<size_t>(i)];
      if (!r->symbol_slot) continue;
      if (ozmo_link_hash_entry* h = link_hash_of(st, f, r->symbol_slot)) {
        mark_entry(h);
        // A reference to __start_SEC or __stop_SEC keeps the sections named SEC.
        const char* n = h->root.string;
        const char* sec = starts(n, "__start_") ? n + 8 : starts(n, "__stop_") ? n + 7 : nullptr;
        if (sec && c_identifier(sec))
          for (ozmo* g = info->input_ozmos; g; g = g->link_next)
            for (ozmo_section* t = g->sections; t; t = t->next)
              if (strcmp(t->name, sec) == 0) mark(t);
      } else if (const ozmo_symbol* y = *r->symbol_slot) {
        mark(y->section);
      }
    }
    return true;
  }
};

}  // namespace

bool ozmo_gc_sections(ozmo* out, link_record* info) {
  (void)out;
  if (!info->hash) return true;
  Collector c{info, link_state(info), {}};
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    for (ozmo_section* s = f->sections; s; s = s->next) s->gc_mark = 0;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
    if (f->format != ozmo_object) continue;
    for (ozmo_section* s = f->sections; s; s = s->next) {
      bool keep = always_kept(s) || (f->flags & OZMO_LINKER_CREATED) || f->just_syms;
      // An exception index entry lives as long as the code it covers; it is
      // not a root itself.
      if (s->elf.sh_type == elf::SHT_ARM_EXIDX && !linker_made(s)) keep = false;
      if (keep) c.mark(s);
    }
  }
  for (const ozmo_name_list* n = info->gc_sym_list; n; n = n->next) c.mark_name(n->name);
  if (info->kind == ozmo_link_relocatable) {
    // A relocatable output keeps every global definition.
    auto globals = [](ozmo_link_hash_entry* h, void* data) {
      static_cast<Collector*>(data)->mark_entry(h);
      return true;
    };
    ozmo_link_hash_traverse(info->hash, globals, &c);
  } else {
    // What other modules may reach: a definition a shared library refers
    // to, and what the output exports (a shared library's globals, those
    // of a program with --export-dynamic, --gc-keep-exported or its
    // dynamic list), unless hidden or made local by the version script.
    auto exported = [](ozmo_link_hash_entry* h, void* data) {
      Collector* k = static_cast<Collector*>(data);
      if ((h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) || dyn_defined_in_shared(h))
        return true;
      const link_record* li = k->info;
      bool reached = h->ref_dynamic;
      if (!reached && !h->forced_local && (h->other & 3) != elf::STV_HIDDEN && (h->other & 3) != elf::STV_INTERNAL) {
        ozmo_dynamic_list* l = li->dynamic_list;
        reached = li->kind == ozmo_link_shared || li->export_dynamic || li->gc_keep_exported ||
                  (l && l->match && l->match(&l->head, nullptr, h->root.string));
        reached = reached && !dyn_version_hides(li, h->root.string);
      }
      if (reached) k->mark_entry(h);
      return true;
    };
    ozmo_link_hash_traverse(info->hash, exported, &c);
  }
  for (;;) {
    while (!c.work.empty()) {
      ozmo_section* s = c.work.back();
      c.work.pop_back();
      if (!c.sweep_from(s)) return false;
    }
    // Index entries of kept code, and what they reference (unwind tables).
    bool more = false;
    for (ozmo* f = info->input_ozmos; f; f = f->link_next)
      for (ozmo_section* s = f->sections; s; s = s->next)
        if (s->elf.sh_type == elf::SHT_ARM_EXIDX && !s->gc_mark && s->elf.linked_to && s->elf.linked_to->gc_mark) {
          c.mark(s);
          more = true;
        }
    if (!more) break;
  }
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
    if (f->format != ozmo_object) continue;
    for (ozmo_section* s = f->sections; s; s = s->next) {
      if (s->gc_mark || !(s->flags & OZMO_SEC_ALLOC) || (s->flags & OZMO_SEC_EXCLUDE)) continue;
      if (s->output_section && ozmo_is_abs_section(s->output_section)) continue;  // already dropped
      s->flags |= OZMO_SEC_EXCLUDE;
      if (info->print_gc_sections && info->callbacks && info->callbacks->print_info)
        info->callbacks->print_info("%P: removing unused section '%A' in file '%B'\n", s, f);
    }
  }
  return true;
}
