// The dynamic side of an ARM link: shared libraries as inputs, the PLT and
// GOT, the dynamic symbols with their versions, the dynamic relocations,
// the dynamic section and the program headers a dynamic output needs.
//
// The linker-made sections live in the first regular input (the dynamic
// file), made before the inputs are mapped to output sections so that the
// script places them; those a link does not need are excluded when sizing.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "arm-insn/templates.h"
#include "elf/arm_reloc_table.h"
#include "elf/elf.h"
#include "elf/hash.h"
#include "link_arm.h"
#include "link_internal.h"

namespace ozmo_impl {

namespace {

constexpr unsigned R_NONE = 0, R_ABS32 = 2, R_TARGET1 = 38, R_PREL31 = 42;
constexpr unsigned R_IRELATIVE = 160;
constexpr unsigned R_COPY = 20, R_GLOB_DAT = 21, R_JUMP_SLOT = 22, R_RELATIVE = 23, R_TLS_DTPMOD32 = 17,
                   R_TLS_DTPOFF32 = 18, R_TLS_TPOFF32 = 19;
constexpr uint32_t kPlt0 = 20;
// The size of a PLT entry after the first.
uint32_t plt_entry_size() { return arm_long_plt() ? 16 : 12; }

using Kind = elf::Arm_dyn_scan;

// The code of the TLS descriptor calls: the call goes to the first pair,
// which jumps to the descriptor's function (its second word, R1 is the
// calls' scratch register); the second pair is the function of the
// descriptors the link resolves itself (the first word is the offset from
// the thread pointer).
constexpr uint32_t kTlsDescCode[] = {
    0xe5901004u,  // ldr r1, [r0, #4]
    0xe12fff11u,  // bx r1
    0xe5900000u,  // ldr r0, [r0]
    0xe12fff1eu,  // bx lr
};
constexpr uint32_t kTlsDescReturn = 8;  // the offset of the second pair

// What the dynamic side makes for a relocation of code `type`: its row
// says, but for R_ARM_TARGET1 and R_ARM_TARGET2, which the options decide.
Kind kind_of(unsigned type, const Link_output* lo) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(type);
  const Kind k = r != nullptr ? r->dyn_scan : Kind::other;
  if (k != Kind::option) return k;
  if (type == R_TARGET1) return lo && lo->arm_params_set && lo->arm.target1_is_rel ? Kind::pcrel : Kind::abs32;
  const char* t2 = lo && lo->arm_params_set && lo->arm.target2_type ? lo->arm.target2_type : "got-rel";
  return strcmp(t2, "got-rel") == 0 ? Kind::got : strcmp(t2, "abs") == 0 ? Kind::abs32 : Kind::pcrel;
}

}  // namespace

}  // namespace ozmo_impl

// One shared library of the link.
struct Dyn_lib {
  ozmo* file;
  std::string soname;
  bool as_needed = false;
  bool needed = false;
  // The versions the output needs from it, with their indexes in .zov.version.
  std::vector<std::pair<std::string, unsigned>> versions;
  // Its data objects by address: the names a copy in the output takes.
  std::unordered_map<uint64_t, std::vector<const char*>> objects_at;
};

// The GOT slots of one symbol (hash entry or local symbol); -1: none.
struct Dyn_slots {
  long got = -1, tls_gd = -1, tls_ie = -1, tls_desc = -1;
  ozmo_link_hash_entry* h = nullptr;
  const ozmo_symbol* y = nullptr;
};

// A dynamic relocation of a place in an input section.
struct Dyn_place_reloc {
  ozmo_section* is;
  ozmo_vma offset;
  unsigned type;
  ozmo_link_hash_entry* h;  // none: no symbol
};

struct Dyn_state {
  ozmo* dynobj = nullptr;
  bool sized = false;    // the sizing ran: the sections below are in use
  // The final link's addresses, taken once (its relocations read them).
  bool placed = false;
  bool have_got = false;
  uint32_t got_org = 0, got_addr = 0, tls_start = 0;
  bool dynamic = false;  // an output with dynamic sections
  ozmo_section *interp = nullptr, *hash = nullptr, *dynsym = nullptr, *dynstr = nullptr, *versym = nullptr,
               *verneed = nullptr, *reldyn = nullptr, *relplt = nullptr, *plt = nullptr, *gotplt = nullptr,
               *got = nullptr, *dynamic_sec = nullptr, *dynbss = nullptr, *verdef = nullptr, *reliplt = nullptr,
               *zov_hash = nullptr;
  std::vector<Dyn_lib> libs;
  std::unordered_map<const ozmo*, size_t> lib_index;
  std::unordered_map<const void*, Dyn_slots> slots;  // by hash entry or local symbol
  std::vector<const void*> slot_order;
  long tls_ldm = -1;
  uint32_t got_size = 0;
  long tls_desc_code = -1;  // the offset in .plt of the descriptor calls' code; -1: none
  std::vector<ozmo_link_hash_entry*> plt_syms;  // in PLT order
  std::vector<ozmo_link_hash_entry*> copies;    // copied into .dynbss
  std::vector<ozmo_link_hash_entry*> copy_aliases;  // other names of those copies
  std::vector<Dyn_place_reloc> place_relocs;
  std::vector<ozmo_link_hash_entry*> dynsyms;   // index k+1 in .dynsym
  std::string strtab{'\0'};
  std::unordered_map<std::string, uint32_t> str_at;
  std::vector<uint16_t> versyms;  // per dynamic symbol
  std::vector<uint32_t> dyn_tags;  // tag, value pairs, values patched at the end
  const char* soname = nullptr;
  const char* rpath = nullptr;
  // DT_FILTER, DT_AUXILIARY, DT_AUDIT and DT_DEPAUDIT entries, in order.
  std::vector<std::pair<uint32_t, std::string>> named_entries;
  bool textrel = false;
  size_t rel_count = 0;      // .rel.dyn entries sized
  size_t relative_count = 0; // R_ARM_RELATIVE among them
  size_t ifunc_count = 0;    // PLT entries of indirect functions (their relocation in .rel.dyn)
  unsigned hash_buckets_ = 1;
  size_t zov_symndx = 0;  // the first symbol .zov.hash covers
  size_t verneed_count = 0;
  // The output's own versions: the base one, then each named node in order.
  std::string base_name;
  std::vector<const ozmo_version_tree*> defined_versions;
  std::unordered_map<const ozmo_link_hash_entry*, unsigned> own_version;  // versym index
  // The DT_NEEDED entries and run paths of the libraries, in the order read.
  ozmo_link_needed_list* needed = nullptr;
  ozmo_link_needed_list** needed_tail = &needed;
  ozmo_link_runpath_list* runpaths = nullptr;
  ozmo_link_runpath_list** runpath_tail = &runpaths;

  uint32_t str(const char* s) {
    auto [it, fresh] = str_at.emplace(s, static_cast<uint32_t>(strtab.size()));
    if (fresh) strtab.append(s).push_back('\0');
    return it->second;
  }
};

namespace ozmo_impl {

namespace {

Dyn_state* dyn_of(link_record* info) {
  Link_state* st = link_state(info);
  if (!st->dyn) st->dyn = std::make_shared<Dyn_state>();
  return st->dyn.get();
}

// An indirect function of the output itself: its references go through a
// PLT entry whose slot the loader fills by calling the resolver.
bool local_ifunc(const ozmo_link_hash_entry* h) {
  return h && h->elf_type == elf::STT_ZOV_IFUNC && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) &&
         !h->def_dynamic;
}

bool is_local(const ozmo_link_hash_entry* h) {
  return h->forced_local || (h->other & 3) == elf::STV_HIDDEN || (h->other & 3) == elf::STV_INTERNAL;
}

// The symbol may be bound at run time to a definition outside the output.
bool preemptible(const link_record* info, const Dyn_state* d, const ozmo_link_hash_entry* h) {
  if (!h || is_local(h)) return false;
  if (dyn_defined_in_shared(h)) return true;
  if (!d->dynamic) return false;
  if (h->type == ozmo_link_hash_undefined) return info->kind == ozmo_link_shared;
  if (h->type == ozmo_link_hash_undefweak) return info->kind == ozmo_link_shared || !d->libs.empty();
  if (info->kind != ozmo_link_shared || info->symbolic) return false;
  if (!(h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) || (h->other & 3) == elf::STV_PROTECTED)
    return false;
  // With a dynamic list only the symbols it names (and data, with
  // --dynamic-list-data) may be bound elsewhere.
  if (ozmo_dynamic_list* l = info->dynamic_list) {
    if (info->dynamic_data && h->elf_type == elf::STT_OBJECT) return true;
    return l->match && l->match(&l->head, nullptr, h->root.string) != nullptr;
  }
  return true;
}

// The version node of a name under the version script, and whether the
// name is local there: literal patterns before globs, globals before
// locals, "*" last.
const ozmo_version_tree* find_version(const link_record* info, const char* name, bool* local) {
  const ozmo_version_tree *lit_l = nullptr, *glob_g = nullptr, *glob_l = nullptr, *star_g = nullptr,
                          *star_l = nullptr;
  for (ozmo_version_tree* t = info->version_info; t; t = t->next) {
    if (!t->match) continue;
    for (int side = 0; side < 2; ++side) {
      ozmo_version_expr_head* head = side == 0 ? &t->globals : &t->locals;
      for (ozmo_version_expr* e = t->match(head, nullptr, name); e; e = t->match(head, e, name)) {
        bool star = e->pattern && strcmp(e->pattern, "*") == 0;
        if (e->flags & 1) {
          if (side == 0) {
            *local = false;
            return t;
          }
          if (!lit_l) lit_l = t;
        } else if (side == 0) {
          if (star) star_g = star_g ? star_g : t;
          else glob_g = glob_g ? glob_g : t;
        } else {
          if (star) star_l = star_l ? star_l : t;
          else glob_l = glob_l ? glob_l : t;
        }
        if (!(e->flags & 1)) break;
      }
    }
  }
  for (auto [t, l] : {std::pair{lit_l, true}, std::pair{glob_g, false}, std::pair{glob_l, true},
                      std::pair{star_g, false}, std::pair{star_l, true}})
    if (t) {
      *local = l;
      return t;
    }
  return nullptr;
}

ozmo_section* make(ozmo* f, const char* name, uint32_t flags, unsigned align, unsigned type) {
  ozmo_section* s = ozmo_make_section_anyway_with_flags(f, name, flags | OZMO_SEC_LINKER_CREATED);
  if (!s) return nullptr;
  s->align_log2 = align;
  s->elf.sh_type = type;
  return s;
}

ozmo_link_hash_entry* follow(ozmo_link_hash_entry* h) {
  while (h && (h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning)) h = h->u.i.link;
  return h;
}

}  // namespace

// The strings of a shared library's dynamic entries with the tag.
std::vector<std::string> dyn_strings(ozmo* f, uint32_t want) {
  std::vector<std::string> r;
  ozmo_internal* in = f->in;
  if (!in || f->format != ozmo_object || ozmo_get_flavour(f) != ozmo_target_elf_flavour) return r;
  for (size_t i = 0; i < in->shdrs.size(); ++i) {
    const elf::Shdr s = in->shdrs[i];
    if (s.sh_type != elf::SHT_DYNAMIC || s.sh_offset > in->size || s.sh_size > in->size - s.sh_offset) continue;
    if (s.sh_link >= in->shdrs.size()) return r;
    const elf::Shdr strs = in->shdrs[s.sh_link];
    if (strs.sh_offset > in->size || strs.sh_size > in->size - strs.sh_offset) return r;
    for (uint64_t off = 0; off + 8 <= s.sh_size; off += 8) {
      const unsigned char* p = in->data + s.sh_offset + off;
      uint32_t tag = static_cast<uint32_t>(ozmo_get_32(f, p)), val = static_cast<uint32_t>(ozmo_get_32(f, p + 4));
      if (tag == elf::DT_NULL) break;
      if (tag == want && val < strs.sh_size) {
        const char* n = reinterpret_cast<const char*>(in->data + strs.sh_offset + val);
        r.emplace_back(n, strnlen(n, strs.sh_size - val));
      }
    }
    break;
  }
  return r;
}

bool dyn_version_hides(const link_record* info, const char* name) {
  bool local = false;
  return info->version_info && find_version(info, name, &local) && local;
}

namespace {

std::string read_soname(ozmo* f) {
  std::vector<std::string> v = dyn_strings(f, elf::DT_SONAME);
  return v.empty() ? std::string() : v.front();
}

}  // namespace

ozmo_link_needed_list* dyn_needed_list(link_record* info) { return dyn_of(info)->needed; }
ozmo_link_runpath_list* dyn_runpath_list(link_record* info) { return dyn_of(info)->runpaths; }

bool dyn_defined_in_shared(const ozmo_link_hash_entry* h) {
  return h && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) && h->def_dynamic &&
         !h->def_regular;
}

bool dyn_make_sections(ozmo* abfd, link_record* info) {
  if (info->kind == ozmo_link_relocatable || (abfd->flags & (DYNAMIC | OZMO_LINKER_CREATED))) return true;
  if (ozmo_get_flavour(abfd) != ozmo_target_elf_flavour || ozmo_elf_get_machine(abfd) != elf::EM_ARM) return true;
  Dyn_state* d = dyn_of(info);
  if (d->dynobj) return true;
  d->dynobj = abfd;
  const uint32_t ro = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_IN_MEMORY | OZMO_SEC_READONLY;
  const uint32_t rw = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_IN_MEMORY | OZMO_SEC_DATA;
  bool ok = (d->interp = make(abfd, ".interp", ro, 0, elf::SHT_PROGBITS)) &&
            (d->hash = make(abfd, ".hash", ro, 2, elf::SHT_HASH)) &&
            (d->dynsym = make(abfd, ".dynsym", ro, 2, elf::SHT_DYNSYM)) &&
            (d->dynstr = make(abfd, ".dynstr", ro, 0, elf::SHT_STRTAB)) &&
            (d->versym = make(abfd, ".zov.version", ro, 1, elf::SHT_ZOV_versym)) &&
            (d->verneed = make(abfd, ".zov.version_r", ro, 2, elf::SHT_ZOV_verneed)) &&
            (d->reldyn = make(abfd, ".rel.got", ro, 2, elf::SHT_REL)) &&
            (d->relplt = make(abfd, ".rel.plt", ro, 2, elf::SHT_REL)) &&
            (d->plt = make(abfd, ".plt", ro | OZMO_SEC_CODE, 2, elf::SHT_PROGBITS)) &&
            (d->gotplt = make(abfd, ".got.plt", rw, 2, elf::SHT_PROGBITS)) &&
            (d->got = make(abfd, ".got", rw, 2, elf::SHT_PROGBITS)) &&
            (d->dynamic_sec = make(abfd, ".dynamic", rw, 2, elf::SHT_DYNAMIC)) &&
            (d->dynbss = make(abfd, ".dynbss", OZMO_SEC_ALLOC, 3, elf::SHT_NOBITS)) &&
            (d->verdef = make(abfd, ".zov.version_d", ro, 2, elf::SHT_ZOV_verdef)) &&
            (d->reliplt = make(abfd, ".rel.iplt", ro, 2, elf::SHT_REL)) &&
            (d->zov_hash = make(abfd, ".zov.hash", ro, 2, elf::SHT_ZOV_HASH));
  if (!ok) return false;
  link_make_exidx_section(abfd, info);
  d->hash->elf.sh_entsize = 4;
  d->dynsym->elf.sh_entsize = 16;
  d->versym->elf.sh_entsize = 2;
  d->reldyn->elf.sh_entsize = d->relplt->elf.sh_entsize = 8;
  d->dynamic_sec->elf.sh_entsize = 8;
  d->plt->elf.sh_entsize = 4;
  d->gotplt->elf.sh_entsize = d->got->elf.sh_entsize = 4;
  return true;
}

bool dyn_add_shared(ozmo* abfd, link_record* info) {
  if (!elf_check_section_headers(abfd)) return false;
  if (info->kind == ozmo_link_relocatable) {
    report_error("%s: a shared library cannot be linked into a relocatable output", abfd->filename);
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  Dyn_state* d = dyn_of(info);
  if (d->lib_index.count(abfd)) return true;
  long need = ozmo_get_dynamic_symtab_upper_bound(abfd);
  if (need < 0) return false;
  std::vector<ozmo_symbol*> syms(static_cast<size_t>(need) / sizeof(ozmo_symbol*) + 1);
  long n = ozmo_canonicalize_dynamic_symtab(abfd, syms.data());
  if (n < 0) return false;
  Dyn_lib lib;
  lib.file = abfd;
  lib.soname = !abfd->in->dt_needed_name.empty() ? abfd->in->dt_needed_name : read_soname(abfd);
  if (lib.soname.empty()) {
    const char* base = strrchr(abfd->filename, '/');
    lib.soname = base ? base + 1 : abfd->filename;
  }
  // As-needed (class bit 1) libraries are needed only when they define a
  // symbol a regular object refers to.
  lib.as_needed = (ozmo_elf_get_dyn_lib_class(abfd) & 1) != 0;
  // Loaded for another library's DT_NEEDED entry (class bit 2), it gets a
  // DT_NEEDED entry of its own once a regular object refers to it; one that
  // is to have none (bit 8: its needing library's own entries are not
  // added) satisfies only the libraries' references.
  const bool for_needed = (ozmo_elf_get_dyn_lib_class(abfd) & 8) != 0;
  d->lib_index[abfd] = d->libs.size();
  d->libs.push_back(std::move(lib));
  // Its own needed entries and run path join the link's lists.
  for (const std::string& n : dyn_strings(abfd, elf::DT_NEEDED)) {
    auto* e = static_cast<ozmo_link_needed_list*>(ozmo_zalloc(info->output_ozmo, sizeof(ozmo_link_needed_list)));
    char* copy = static_cast<char*>(ozmo_alloc(info->output_ozmo, n.size() + 1));
    memcpy(copy, n.c_str(), n.size() + 1);
    e->by = abfd;
    e->name = copy;
    *d->needed_tail = e;
    d->needed_tail = &e->next;
  }
  std::vector<std::string> rp = dyn_strings(abfd, elf::DT_RUNPATH);
  if (rp.empty()) rp = dyn_strings(abfd, elf::DT_RPATH);
  for (const std::string& n : rp) {
    auto* e = static_cast<ozmo_link_runpath_list*>(ozmo_zalloc(info->output_ozmo, sizeof(ozmo_link_runpath_list)));
    char* copy = static_cast<char*>(ozmo_alloc(info->output_ozmo, n.size() + 1));
    memcpy(copy, n.c_str(), n.size() + 1);
    e->by = abfd;
    e->name = copy;
    *d->runpath_tail = e;
    d->runpath_tail = &e->next;
  }
  // Its sections are not part of the output.
  for (ozmo_section* s = abfd->sections; s; s = s->next) s->flags |= OZMO_SEC_EXCLUDE;
  for (long i = 0; i < n; ++i) {
    ozmo_symbol* y = syms[static_cast<size_t>(i)];
    if (!y || !y->name || !*y->name || (y->flags & (OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM | OZMO_SYM_FILE))) continue;
    // A version that is not the default one binds only references naming it.
    if (y->elf.version_hidden) continue;
    bool undefined = ozmo_is_und_section(y->section);
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, y->name, true, false, false);
    if (!h) return false;
    h = follow(h);
    if (undefined) {
      h->ref_dynamic = true;
      continue;
    }
    bool take = h->type == ozmo_link_hash_new || h->type == ozmo_link_hash_undefined ||
                h->type == ozmo_link_hash_undefweak;
    if (for_needed && h->ref_regular) take = false;
    if (!take) {
      if (h->def_regular || h->type == ozmo_link_hash_common) h->ref_dynamic = true;
      continue;
    }
    if (info->callbacks && info->callbacks->on_symbol_notice && info->notice_all)
      info->callbacks->on_symbol_notice(info, h, h, abfd, y->section, y->value, y->flags);
    h->type = (y->flags & OZMO_SYM_WEAK) ? ozmo_link_hash_defweak : ozmo_link_hash_defined;
    h->u.def.section = y->section;
    h->u.def.value = y->value;
    h->def_dynamic = true;
    h->def_file = abfd;
    h->elf_type = elf::elf_st_type(y->elf.st_info);
    h->size = y->elf.size;
    h->branch_type = (y->elf.target_internal & 3) == 1 ? ST_BRANCH_TO_THUMB : ST_BRANCH_TO_ARM;
    h->dyn_version = y->elf.version_index > 1 ? ozmo_symbol_version(y) : nullptr;
    if (h->elf_type == elf::STT_OBJECT && !ozmo_is_const_section(y->section))
      d->libs.back().objects_at[y->section->vma + y->value].push_back(h->root.string);
  }
  return true;
}

// ------------------------------------------------------------ sizing
namespace {

// (for sets of a pointer and a small number)
struct Pair_hash {
  size_t operator()(const std::pair<const void*, int>& p) const {
    return std::hash<const void*>()(p.first) * 31 + static_cast<size_t>(p.second);
  }
};

struct Sizer {
  ozmo* out;
  link_record* info;
  Link_state* st;
  Dyn_state* d;
  const Link_output* lo;
  bool ok = true;

  Dyn_slots& slots_of(const void* key, ozmo_link_hash_entry* h, const ozmo_symbol* y) {
    auto [it, fresh] = d->slots.try_emplace(key);
    if (fresh) {
      it->second.h = h;
      it->second.y = y;
      d->slot_order.push_back(key);
    }
    return it->second;
  }

  void need_plt(ozmo_link_hash_entry* h) {
    if (h->plt_offset >= 0) return;
    h->plt_offset = static_cast<long>(kPlt0 + plt_entry_size() * d->plt_syms.size());
    d->plt_syms.push_back(h);
    if (local_ifunc(h)) {
      ++d->ifunc_count;
      if (d->dynamic) ++d->rel_count;  // a static program's go to .rel.iplt
    }
  }

  void need_copy(ozmo_link_hash_entry* h) {
    if (std::find(d->copies.begin(), d->copies.end(), h) != d->copies.end()) return;
    unsigned power = 0;
    while (power < 3 && (h->size & ((ozmo_size(1) << (power + 1)) - 1)) == 0 && h->size) ++power;
    ozmo_size align = ozmo_size(1) << power;
    ozmo_size off = (d->dynbss->size + align - 1) & ~(align - 1);
    d->dynbss->size = off + (h->size ? h->size : 4);
    ozmo* lib = h->def_file;
    ozmo_section* from = h->u.def.section;
    uint64_t at = from && !ozmo_is_const_section(from) ? from->vma + h->u.def.value : ~uint64_t(0);
    h->type = ozmo_link_hash_defined;
    h->u.def.section = d->dynbss;
    h->u.def.value = off;
    h->def_regular = true;  // the output holds the copy
    d->copies.push_back(h);
    // The library's other names of the object now name the copy too.
    auto li = d->lib_index.find(lib);
    if (li == d->lib_index.end()) return;
    auto names = d->libs[li->second].objects_at.find(at);
    if (names == d->libs[li->second].objects_at.end()) return;
    for (const char* n : names->second) {
      ozmo_link_hash_entry* a = follow(ozmo_link_hash_lookup(info->hash, n, false, false, false));
      if (!a || a == h || !dyn_defined_in_shared(a) || a->def_file != lib) continue;
      if (a->u.def.section->vma + a->u.def.value != at) continue;
      a->type = ozmo_link_hash_defined;
      a->u.def.section = d->dynbss;
      a->u.def.value = off;
      a->def_regular = true;
      d->copy_aliases.push_back(a);
    }
  }

  void error(ozmo* abfd, ozmo_section* is, ozmo_vma address, const std::string& m) {
    if (info->callbacks && info->callbacks->on_dangerous_reloc)
      info->callbacks->on_dangerous_reloc(info, m.c_str(), abfd, is, address);
    ok = false;
  }

  std::vector<ozmo_reloc> store;  // the relocations of the section being scanned
  std::vector<ozmo_reloc*> rels;
  void scan_section(ozmo* abfd, ozmo_section* is) {
    Rel_records recs;
    const bool in_place = link_rel_records(st, abfd, is, &recs);
    long count = in_place ? static_cast<long>(recs.count) : link_read_relocs_once(abfd, is, &store, &rels);
    if (count < 0) return;
    const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, abfd);
    if (in_place) link_fetch_targets(abfd, hashes, recs, false);
    ozmo_reloc record;
    for (long i = 0; i < count; ++i) {
      ozmo_reloc* r = &record;
      if (in_place) link_rel_at(abfd, recs, static_cast<uint32_t>(i), r);
      else r = rels[static_cast<size_t>(i)];
      if (r->howto) scan_reloc(abfd, is, hashes, *r);
    }
  }

  // What one relocation of is asks for.
  void scan_reloc(ozmo* abfd, ozmo_section* is, const std::vector<ozmo_link_hash_entry*>* hashes, const ozmo_reloc& rel) {
    const ozmo_reloc* r = &rel;
    const bool pic = output_is_pic(info);
    {
      unsigned type = r->howto->type;
      const Kind kind = kind_of(type, lo);
      if (kind == Kind::other) return;
      ozmo_symbol* y = r->symbol_slot ? *r->symbol_slot : nullptr;
      ozmo_link_hash_entry* h = link_hash_in(hashes, abfd, r->symbol_slot);
      if (h && (h->type == ozmo_link_hash_new)) h = nullptr;
      // (the symbol's name is read only for a message)
      auto name = [&]() -> const char* { return h ? h->root.string : y ? y->name : ""; };
      bool pre = preemptible(info, d, h);
      bool shared_def = dyn_defined_in_shared(h);
      bool func = h && (h->elf_type == elf::STT_FUNC || h->elf_type == elf::STT_ZOV_IFUNC);
      if (local_ifunc(h)) need_plt(h);
      switch (kind) {
        case Kind::call:
          if (pre) need_plt(h);
          break;
        case Kind::got: {
          Dyn_slots& s = h ? slots_of(h, h, nullptr) : slots_of(y, nullptr, y);
          if (s.got < 0) {
            s.got = d->got_size;
            if (h) h->got_offset = static_cast<int32_t>(s.got);
            d->got_size += 4;
            if (pre) ++d->rel_count;
            else if (pic && !(h && h->type == ozmo_link_hash_undefweak)) ++d->rel_count, ++d->relative_count;
          }
          break;
        }
        case Kind::tls_gd: {
          Dyn_slots& s = h ? slots_of(h, h, nullptr) : slots_of(y, nullptr, y);
          if (s.tls_gd < 0) {
            s.tls_gd = d->got_size;
            d->got_size += 8;
            if (pre) d->rel_count += 2;
            else if (info->kind == ozmo_link_shared) d->rel_count += 1;
          }
          break;
        }
        case Kind::tls_ldm:
          if (d->tls_ldm < 0) {
            d->tls_ldm = d->got_size;
            d->got_size += 8;
            if (info->kind == ozmo_link_shared) d->rel_count += 1;
          }
          break;
        case Kind::tls_ie: {
          Dyn_slots& s = h ? slots_of(h, h, nullptr) : slots_of(y, nullptr, y);
          if (s.tls_ie < 0) {
            s.tls_ie = d->got_size;
            d->got_size += 4;
            if (pre || info->kind == ozmo_link_shared) d->rel_count += 1;
          }
          break;
        }
        case Kind::tls_desc: {
          // A descriptor of two GOT words: the loader fills those of a
          // shared output and of a symbol bound at run time; the others
          // point at the link's own function.
          Dyn_slots& s = h ? slots_of(h, h, nullptr) : slots_of(y, nullptr, y);
          if (s.tls_desc < 0) {
            s.tls_desc = d->got_size;
            d->got_size += 8;
            if (pre || info->kind == ozmo_link_shared) d->rel_count += 1;
            else if (pic) d->rel_count += 1, d->relative_count += 1;
          }
          d->tls_desc_code = 0;
          break;
        }
        case Kind::tls_call:
          d->tls_desc_code = 0;
          break;
        case Kind::abs32:
        case Kind::absmov:
        case Kind::pcrel: {
          Kind k = kind;
          if (!pic) {
            // An executable refers to a library's object through its own
            // copy, and to a library's function through its PLT entry.
            if (shared_def) {
              if (func) need_plt(h);
              else need_copy(h);
            }
            break;
          }
          if (!(is->flags & OZMO_SEC_ALLOC)) break;
          if (k == Kind::absmov) {
            if (pre || info->kind == ozmo_link_shared)
              error(abfd, is, r->address, std::string("relocation ") + r->howto->name + " against `" + name() +
                                              "' can not be used when making a shared object; recompile with -fPIC");
            break;
          }
          if (k == Kind::pcrel) {
            if (pre && func) need_plt(h);
            else if (pre && type != R_PREL31)
              error(abfd, is, r->address, std::string("relocation ") + r->howto->name + " against `" + name() +
                                              "' can not be used when making a shared object; recompile with -fPIC");
            break;
          }
          // ABS32 in a position-independent output: a dynamic relocation.
          if (h && h->type == ozmo_link_hash_undefweak && !pre) break;
          if (!h && y && ozmo_is_abs_section(y->section)) break;
          if (h && (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) &&
              ozmo_is_abs_section(h->u.def.section))
            break;
          if (is->flags & (OZMO_SEC_READONLY | OZMO_SEC_CODE)) d->textrel = true;
          d->place_relocs.push_back({is, r->address, pre ? R_ABS32 : R_RELATIVE, pre ? h : nullptr});
          ++d->rel_count;
          if (!pre) ++d->relative_count;
          break;
        }
        default:
          break;
      }
    }
  }

  // What the scan of a file's sections reads, found on several threads
  // first (see find_scan_items): the relocations that may ask for
  // something, or a section to scan whole.
  struct Scan_item {
    ozmo_section* is;
    ozmo_reloc r;    // (none for a section scanned whole)
    bool whole;
  };
  // The scan items of is of abfd: as things stand, most relocations ask
  // for nothing (a call bound in the output, a word or a move against a
  // symbol of a program), and of those that ask for a GOT entry or a PLT
  // entry only a symbol's first in the file can (the same for each
  // later one).  What the scan changes before it reaches one (a copy or
  // PLT entry made) never makes a relocation passed over here ask for
  // more.  The whole section for anything out of the common way.
  void find_scan_items(ozmo* abfd, ozmo_section* is, std::vector<Scan_item>* items,
                       std::unordered_set<std::pair<const void*, int>, Pair_hash>* first) {
    auto whole = [&] { items->push_back(Scan_item{is, ozmo_reloc{}, true}); };
    if (!abfd->out_symbols && (abfd->flags & HAS_SYMS)) return whole();  // (read on first use)
    Rel_records recs;
    if (!link_rel_records(st, abfd, is, &recs)) return whole();
    const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, abfd);
    link_fetch_targets(abfd, hashes, recs, false);
    const bool pic = output_is_pic(info);
    const size_t mark = items->size();
    for (uint32_t i = 0; i < recs.count; ++i) {
      unsigned type = recs.type(i);
      if (!arm_howto_for_type(type)) {  // (a generic descriptor is made on first use)
        items->resize(mark);
        return whole();
      }
      const Kind kind = kind_of(type, lo);
      if (kind == Kind::other) continue;
      ozmo_reloc r;
      link_rel_at(abfd, recs, i, &r);
      ozmo_link_hash_entry* h = link_hash_in(hashes, abfd, r.symbol_slot);
      if (h && (h->type == ozmo_link_hash_new)) h = nullptr;
      const void* key = h;
      bool keep = true;
      if (!local_ifunc(h)) {
        switch (kind) {
          case Kind::tls_ldo:
          case Kind::got_base: keep = false; break;
          case Kind::call: keep = preemptible(info, d, h) && first->emplace(key, int(kind)).second; break;
          case Kind::abs32:
          case Kind::absmov:
          case Kind::pcrel:
            keep = pic || (dyn_defined_in_shared(h) && first->emplace(key, int(Kind::abs32)).second);
            break;
          case Kind::tls_ldm:
          case Kind::tls_call: keep = first->emplace(nullptr, int(kind)).second; break;
          default:
            if (!h) key = r.symbol_slot ? *r.symbol_slot : nullptr;
            keep = first->emplace(key, int(kind)).second;
            break;
        }
      }
      if (keep) items->push_back(Scan_item{is, r, false});
    }
  }

  bool want_dynsym(ozmo_link_hash_entry* h) {
    if (h->type == ozmo_link_hash_new || h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning)
      return false;
    if (is_local(h)) return false;
    if (dyn_defined_in_shared(h)) return h->ref_regular || h->plt_offset >= 0 || d->slots.count(h);
    if (h->type == ozmo_link_hash_undefined || h->type == ozmo_link_hash_undefweak)
      return h->ref_regular && (info->kind == ozmo_link_shared || d->slots.count(h) || h->plt_offset >= 0);
    if (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) return false;
    // Most of a link's definitions are none of what is exported below: they
    // are settled without reading their sections.
    bool copied = std::find(d->copies.begin(), d->copies.end(), h) != d->copies.end() ||
                  std::find(d->copy_aliases.begin(), d->copy_aliases.end(), h) != d->copy_aliases.end();
    if (!copied && info->kind != ozmo_link_shared && !h->ref_dynamic && !info->export_dynamic && !info->dynamic_list)
      return false;
    if (h->u.def.section && !ozmo_is_const_section(h->u.def.section) && link_discarded(h->u.def.section) &&
        h->u.def.section != d->dynbss)
      return false;
    if (copied) return true;
    if (info->kind == ozmo_link_shared) return !h->linker_def || h->ldscript_def;
    if (h->ref_dynamic || info->export_dynamic) return true;
    ozmo_dynamic_list* l = info->dynamic_list;
    return l && l->match && (l->match(&l->head, nullptr, h->root.string) ||
                             (info->dynamic_data && h->elf_type == elf::STT_OBJECT));
  }

  // Symbols the version script makes local are hidden; the others take
  // their node's version.
  void apply_version_script() {
    if (!info->version_info) return;
    unsigned index = 2;
    for (ozmo_version_tree* t = info->version_info; t; t = t->next)
      if (t->name && *t->name) d->defined_versions.push_back(t), t->name_indx = index++;
    auto visit = [](ozmo_link_hash_entry* h, void* data) {
      Sizer* z = static_cast<Sizer*>(data);
      if ((h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) || dyn_defined_in_shared(h) ||
          is_local(h) || h->u.def.section == z->d->dynbss)
        return true;
      bool local = false;
      const ozmo_version_tree* t = find_version(z->info, h->root.string, &local);
      if (!t) return true;
      if (local) {
        h->forced_local = true;
        return true;
      }
      if (*t->name) z->d->own_version[h] = static_cast<unsigned>(t->name_indx);
      return true;
    };
    ozmo_link_hash_traverse(info->hash, visit, this);
  }

  void run(const char* soname, const char* rpath, ozmo_section** interp) {
    d->soname = soname;
    d->rpath = rpath;
    d->dynamic = !d->libs.empty() || output_is_pic(info);
    // What the version script makes local is settled before the scan: a
    // call to it is bound here, not through a PLT entry.
    if (d->dynamic) apply_version_script();
    // Scan the relocations of the loaded sections that are output (what is
    // not loaded, debugging information for one, needs no GOT, PLT entry,
    // copy or dynamic relocation).
    std::vector<ozmo*> files;
    for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
      if (f->format != ozmo_object || (f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) || f->just_syms) continue;
      if (ozmo_elf_get_machine(f) == elf::EM_ARM) files.push_back(f);
    }
    auto scanned = [](const ozmo_section* is) {
      return (is->flags & OZMO_SEC_RELOC) && (is->flags & OZMO_SEC_ALLOC) && !link_discarded(is) &&
             !(is->flags & OZMO_SEC_EXCLUDE);
    };
    // Most relocations ask for nothing here: what may is found on several
    // threads first (see find_scan_items), and the scan, in order, reads
    // only that (a walk over all of a large link's sections, or all their
    // relocations, is itself a cost).  (A dynamic list's matcher is asked in
    // order alone.)
    Work_pool* pool = files.size() > 1 && !info->dynamic_list ? link_pool(st) : nullptr;
    std::vector<std::vector<Scan_item>> look(pool ? files.size() : 0);
    if (pool) {
      size_t made = static_cast<size_t>(ozmo_sections_made());
      if (st->rel_spans.size() < made) st->rel_spans.resize(made);  // (each section's entry its own)
      pool->run(files.size(), [&](size_t k) {
        std::unordered_set<std::pair<const void*, int>, Pair_hash> first;
        for (ozmo_section* is = files[k]->sections; is; is = is->next)
          if (scanned(is)) find_scan_items(files[k], is, &look[k], &first);
      });
    }
    for (size_t k = 0; k < files.size(); ++k) {
      if (pool) {
        const std::vector<ozmo_link_hash_entry*>* hashes = link_hashes_of(st, files[k]);
        for (const Scan_item& item : look[k])
          if (item.whole) scan_section(files[k], item.is);
          else scan_reloc(files[k], item.is, hashes, item.r);
        std::vector<Scan_item>().swap(look[k]);
        continue;
      }
      for (ozmo_section* is = files[k]->sections; is; is = is->next)
        if (scanned(is)) scan_section(files[k], is);
    }
    // The libraries that are needed (found by pieces of the table).
    std::vector<std::vector<char>> needed(link_hash_pieces(info->hash));
    link_hash_each(st, info->hash, [&](size_t k, ozmo_link_hash_entry* h) {
      if (dyn_defined_in_shared(h) || (h->def_dynamic && h->u.def.section == d->dynbss)) {
        auto it = d->lib_index.find(h->def_file);
        if (it != d->lib_index.end() && (h->ref_regular || h->plt_offset >= 0)) {
          if (needed[k].empty()) needed[k].assign(d->libs.size(), 0);
          needed[k][it->second] = 1;
        }
      }
    });
    for (const std::vector<char>& n : needed)
      for (size_t i = 0; i < n.size(); ++i)
        if (n[i]) d->libs[i].needed = true;
    for (Dyn_lib& l : d->libs)
      if (!l.as_needed && !(ozmo_elf_get_dyn_lib_class(l.file) & 2)) l.needed = true;
    ozmo_link_hash_entry* g = ozmo_link_hash_lookup(info->hash, "_GLOBAL_OFFSET_TABLE_", false, false, true);
    bool got_named = g && (g->type == ozmo_link_hash_undefined || g->type == ozmo_link_hash_undefweak);
    if (!d->got_size && d->plt_syms.empty() && !d->dynamic && !got_named && d->tls_desc_code < 0) {
      // A static link without a GOT: none of the linker's sections.
      exclude_all();
      return;
    }
    // _GLOBAL_OFFSET_TABLE_ is the start of .got.plt.
    if (g) {
      if (g->type != ozmo_link_hash_defined || g->linker_def) {
        g->type = ozmo_link_hash_defined;
        g->u.def.section = d->gotplt;
        g->u.def.value = 0;
        g->def_regular = true;
        g->linker_def = true;
        g->other = static_cast<unsigned char>((g->other & ~3u) | elf::STV_HIDDEN);
      }
    }
    d->gotplt->size = 12 + 4 * d->plt_syms.size();
    d->got->size = d->got_size;
    d->plt->size = d->plt_syms.empty() ? 0 : kPlt0 + plt_entry_size() * d->plt_syms.size();
    if (d->tls_desc_code >= 0) {
      d->tls_desc_code = static_cast<long>(d->plt->size);
      d->plt->size += sizeof kTlsDescCode;
    }
    // An entry of a symbol the output itself defines has its slot filled
    // here (relocated in .rel.dyn when the output moves), not in .rel.plt.
    size_t bound_here = 0;
    for (ozmo_link_hash_entry* h : d->plt_syms)
      if (!local_ifunc(h) && !preemptible(info, d, h) && !dyn_defined_in_shared(h)) ++bound_here;
    d->relplt->size = 8 * (d->plt_syms.size() - d->ifunc_count - bound_here);
    if (output_is_pic(info)) d->rel_count += bound_here, d->relative_count += bound_here;
    // A static program's indirect functions: the start code relocates them
    // from __rel_iplt_start to __rel_iplt_end.
    d->reliplt->size = d->dynamic ? 0 : 8 * d->ifunc_count;
    if (!d->reliplt->size) d->reliplt->flags |= OZMO_SEC_EXCLUDE;
    if (!d->dynamic) {
      for (ozmo_section* s : {d->interp, d->hash, d->dynsym, d->dynstr, d->versym, d->verneed, d->verdef,
                              d->reldyn, d->dynamic_sec, d->dynbss, d->relplt, d->plt, d->zov_hash})
        if (!s->size) s->flags |= OZMO_SEC_EXCLUDE;
      if (!d->got->size) d->got->flags |= OZMO_SEC_EXCLUDE;
      allocate_contents();
      return;
    }
    info->hash->dynobj = d->dynobj;
    if (info->kind == ozmo_link_pie || info->kind == ozmo_link_shared) out->flags |= DYNAMIC;
    // Dynamic symbols.
    // (on the link's threads, in the order of a walk of the table, but
    // when a dynamic list's matcher is asked)
    if (info->dynamic_list) {
      auto collect = [](ozmo_link_hash_entry* h, void* data) {
        Sizer* z = static_cast<Sizer*>(data);
        if (z->want_dynsym(h)) z->d->dynsyms.push_back(h);
        return true;
      };
      ozmo_link_hash_traverse(info->hash, collect, this);
    } else {
      std::vector<std::vector<ozmo_link_hash_entry*>> pieces(link_hash_pieces(info->hash));
      link_hash_each(st, info->hash, [&](size_t k, ozmo_link_hash_entry* h) {
        if (want_dynsym(h)) pieces[k].push_back(h);
      });
      for (const auto& p : pieces) d->dynsyms.insert(d->dynsyms.end(), p.begin(), p.end());
    }
    std::stable_sort(d->dynsyms.begin(), d->dynsyms.end(), [](const ozmo_link_hash_entry* a, const ozmo_link_hash_entry* b) {
      return strcmp(a->root.string, b->root.string) < 0;
    });
    if (info->emit_zov_hash) order_for_zov_hash();
    for (size_t k = 0; k < d->dynsyms.size(); ++k) d->dynsyms[k]->dynindx = static_cast<long>(k + 1);
    // The output's own versions come first, then those it needs: from the
    // library each symbol binds to.
    unsigned next_version = static_cast<unsigned>(2 + d->defined_versions.size());
    d->versyms.assign(d->dynsyms.size(), 1);
    bool any_version = !d->defined_versions.empty();
    for (size_t k = 0; k < d->dynsyms.size(); ++k) {
      auto it = d->own_version.find(d->dynsyms[k]);
      if (it != d->own_version.end()) d->versyms[k] = static_cast<uint16_t>(it->second);
    }
    for (size_t k = 0; k < d->dynsyms.size(); ++k) {
      ozmo_link_hash_entry* h = d->dynsyms[k];
      if (!h->def_dynamic || !h->dyn_version) continue;
      auto it = d->lib_index.find(h->def_file);
      if (it == d->lib_index.end()) continue;
      Dyn_lib& l = d->libs[it->second];
      if (!l.needed) continue;
      unsigned idx = 0;
      for (auto& v : l.versions)
        if (v.first == h->dyn_version) idx = v.second;
      if (!idx) {
        idx = next_version++;
        l.versions.emplace_back(h->dyn_version, idx);
      }
      d->versyms[k] = static_cast<uint16_t>(idx);
      any_version = true;
    }
    // Strings.
    for (ozmo_link_hash_entry* h : d->dynsyms) d->str(h->root.string);
    size_t verneed_count = 0, vernaux_count = 0;
    for (Dyn_lib& l : d->libs) {
      if (!l.needed) continue;
      d->str(l.soname.c_str());
      if (!l.versions.empty()) ++verneed_count, ++d->verneed_count;
      for (auto& v : l.versions) d->str(v.first.c_str()), ++vernaux_count;
    }
    if (soname) d->str(soname);
    if (rpath) d->str(rpath);
    for (const auto& e : d->named_entries) d->str(e.second.c_str());
    size_t verdef_aux = 0;
    if (!d->defined_versions.empty()) {
      const char* base = soname ? soname : strrchr(out->filename, '/') ? strrchr(out->filename, '/') + 1 : out->filename;
      d->base_name = base;
      d->str(base);
      verdef_aux = 1;
      for (const ozmo_version_tree* t : d->defined_versions) {
        d->str(t->name);
        ++verdef_aux;
        for (ozmo_version_deps* p = t->deps; p; p = p->next)
          if (p->version_needed) ++verdef_aux;
      }
    }
    // The dynamic section: the tags and a value each, filled when writing.
    size_t tags = 0;
    for (Dyn_lib& l : d->libs) tags += l.needed ? 1 : 0;
    tags += (soname ? 1 : 0) + (rpath ? 1 : 0) + d->named_entries.size();
    tags += 6;                                            // HASH ZOV_HASH STRTAB SYMTAB STRSZ SYMENT
    if (info->kind != ozmo_link_shared) tags += 1;        // DEBUG
    tags += 4;                                            // PLTGOT PLTRELSZ PLTREL JMPREL
    tags += 4;                                            // REL RELSZ RELENT RELCOUNT
    tags += 6;                                            // INIT FINI and the arrays, when present
    tags += 2;                                            // FLAGS FLAGS_1
    tags += any_version ? 5 : 0;                          // VERSYM VERNEED VERNEEDNUM VERDEF VERDEFNUM
    tags += 2;                                            // SYMBOLIC TEXTREL
    tags += 1 + static_cast<size_t>(info->spare_dynamic_tags > 0 ? info->spare_dynamic_tags : 0);
    d->dynamic_sec->size = 8 * tags;
    size_t nsyms = d->dynsyms.size() + 1;
    d->dynsym->size = 16 * nsyms;
    d->dynstr->size = d->strtab.size();
    static const unsigned buckets_for[] = {1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031, 2053, 4099, 8209, 16411,
                                           32771, 65537, 131101, 262147};
    unsigned nb = 1;
    for (unsigned b : buckets_for)
      if (b <= nsyms / 2 + 1) nb = b;
    hash_buckets = nb;
    d->hash->size = info->emit_hash ? 4 * (2 + nb + nsyms) : 0;
    d->zov_hash->size = info->emit_zov_hash ? zov_hash_size(d->dynsyms.size() + 1 - d->zov_symndx) : 0;
    d->versym->size = any_version ? 2 * nsyms : 0;
    d->verneed->size = 16 * (verneed_count + vernaux_count);
    d->verdef->size = d->defined_versions.empty() ? 0 : 20 * (1 + d->defined_versions.size()) + 8 * verdef_aux;
    d->reldyn->size = 8 * (d->rel_count + d->copies.size());
    if (info->kind != ozmo_link_shared) {
      if (!d->interp->size) {
        static const char kDefault[] = "/usr/lib/ld.so.1";
        d->interp->contents = reinterpret_cast<unsigned char*>(const_cast<char*>(kDefault));
        d->interp->size = sizeof kDefault;
      }
      if (interp) *interp = d->interp;
    } else {
      d->interp->flags |= OZMO_SEC_EXCLUDE;
    }
    for (ozmo_section* s : {d->versym, d->verneed, d->verdef, d->reldyn, d->relplt, d->plt, d->dynbss, d->got,
                            d->hash, d->zov_hash})
      if (!s->size) s->flags |= OZMO_SEC_EXCLUDE;
    allocate_contents();
  }

  // The symbols .zov.hash leaves out (undefined, or a library's with no
  // value here) come first; the hashed ones follow by bucket.
  void order_for_zov_hash() {
    const bool exec = info->kind != ozmo_link_shared;
    auto unhashed = [exec](const ozmo_link_hash_entry* h) {
      if (h->type == ozmo_link_hash_undefined || h->type == ozmo_link_hash_undefweak) return true;
      return dyn_defined_in_shared(h) && !(exec && h->plt_offset >= 0);
    };
    auto first = std::stable_partition(d->dynsyms.begin(), d->dynsyms.end(), unhashed);
    d->zov_symndx = static_cast<size_t>(first - d->dynsyms.begin()) + 1;
    const unsigned nb = zov_hash_buckets(static_cast<size_t>(d->dynsyms.end() - first));
    std::vector<std::pair<uint32_t, ozmo_link_hash_entry*>> by_bucket;
    for (auto it = first; it != d->dynsyms.end(); ++it) by_bucket.emplace_back(elf::zov_hash((*it)->root.string) % nb, *it);
    std::stable_sort(by_bucket.begin(), by_bucket.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < by_bucket.size(); ++k) first[static_cast<long>(k)] = by_bucket[k].second;
  }

  unsigned hash_buckets = 1;

  void exclude_all() {
    for (ozmo_section* s : {d->interp, d->hash, d->dynsym, d->dynstr, d->versym, d->verneed, d->verdef, d->reldyn,
                            d->relplt, d->plt, d->gotplt, d->got, d->dynamic_sec, d->dynbss, d->reliplt, d->zov_hash})
      if (s) s->flags |= OZMO_SEC_EXCLUDE;
  }

  void allocate_contents() {
    for (ozmo_section* s : {d->hash, d->dynsym, d->dynstr, d->versym, d->verneed, d->verdef, d->reldyn, d->relplt,
                            d->plt, d->gotplt, d->got, d->dynamic_sec, d->reliplt, d->zov_hash}) {
      if (s->flags & OZMO_SEC_EXCLUDE) continue;
      s->contents = static_cast<unsigned char*>(ozmo_zalloc(out, static_cast<size_t>(s->size) + 1));
    }
    d->dynbss->flags &= ~(OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS);
    d->hash_buckets_ = hash_buckets;
  }
};

}  // namespace

void dyn_name_entries(link_record* info, const char* filter, const char* const* auxiliary, const char* audit,
                      const char* depaudit) {
  Dyn_state* d = dyn_of(info);
  d->named_entries.clear();
  if (filter && *filter) d->named_entries.emplace_back(elf::DT_FILTER, filter);
  for (const char* const* a = auxiliary; a && *a; ++a)
    if (**a) d->named_entries.emplace_back(elf::DT_AUXILIARY, *a);
  if (audit && *audit) d->named_entries.emplace_back(elf::DT_AUDIT, audit);
  if (depaudit && *depaudit) d->named_entries.emplace_back(elf::DT_DEPAUDIT, depaudit);
}

bool dyn_size_sections(ozmo* out, link_record* info, const char* soname, const char* rpath, ozmo_section** interp) {
  if (interp) *interp = nullptr;
  if (info->kind == ozmo_link_relocatable) return true;
  Link_state* st = link_state(info);
  Dyn_state* d = dyn_of(info);
  link_keep_exidx_section(info);
  if (!d->dynobj) {
    if (output_is_pic(info) || !d->libs.empty()) {
      report_error("%s: no regular object to hold the dynamic sections", out->filename);
      ozmo_set_error(ozmo_error_invalid_operation);
      return false;
    }
    return true;
  }
  Sizer z{out, info, st, d, link_output(out)};
  z.run(soname, rpath, interp);
  d->sized = true;
  if (!z.ok) ozmo_set_error(ozmo_error_bad_value);
  return z.ok;
}

ozmo_section* link_dyn_plt(const Link_state* st) {
  const Dyn_state* d = st->dyn.get();
  if (!d || !d->sized || !d->plt || (d->plt->flags & OZMO_SEC_EXCLUDE) || d->plt_syms.empty()) return nullptr;
  return d->plt;
}

namespace {

uint32_t tls_start_of(ozmo* out) {
  for (ozmo_section* s = out->sections; s; s = s->next)
    if ((s->flags & OZMO_SEC_THREAD_LOCAL) && (s->flags & OZMO_SEC_ALLOC)) return static_cast<uint32_t>(s->vma);
  return 0;
}

uint32_t tls_tp_base(ozmo* out) {
  for (ozmo_section* s = out->sections; s; s = s->next)
    if ((s->flags & OZMO_SEC_THREAD_LOCAL) && (s->flags & OZMO_SEC_ALLOC)) {
      uint32_t align = 1u << s->align_log2;
      return static_cast<uint32_t>(s->vma) - ((8 + align - 1) & ~(align - 1));
    }
  return 0;
}

bool live(const ozmo_section* s) { return s && !(s->flags & OZMO_SEC_EXCLUDE) && s->output_section; }

}  // namespace

void dyn_place(link_record* info) {
  Dyn_state* d = link_state(info)->dyn.get();
  if (!d || !d->sized || d->placed) return;
  d->placed = true;
  d->have_got = live(d->gotplt);
  d->got_org = d->have_got ? static_cast<uint32_t>(link_address_of(d->gotplt)) : 0;
  d->got_addr = live(d->got) ? static_cast<uint32_t>(link_address_of(d->got)) : 0;
  d->tls_start = tls_start_of(info->output_ozmo);
}

bool dyn_relocate(link_record* info, ozmo_section* is, ozmo_vma address, unsigned type, ozmo_link_hash_entry* h,
                  const ozmo_symbol* y, Arm_reloc_args* a) {
  Link_state* st = link_state(info);
  Dyn_state* d = st->dyn.get();
  if (!d || !d->sized) return true;
  (void)address;
  dyn_place(info);
  if (!d->have_got) return true;
  a->got_known = true;
  a->got_org = d->got_org;
  a->tls_start = d->tls_start;
  Kind k = kind_of(type, link_output(info->output_ozmo));
  auto slot = [&](long Dyn_slots::*which) {
    const void* key = h ? static_cast<const void*>(h) : static_cast<const void*>(y);
    auto it = d->slots.find(key);
    if (it != d->slots.end() && it->second.*which >= 0) a->got_entry = d->got_addr + static_cast<uint32_t>(it->second.*which);
    else a->got_known = false;
  };
  switch (k) {
    case Kind::got:
      // (an entry's slot is in its record, a local symbol's in the table)
      if (!h) slot(&Dyn_slots::got);
      else if (h->got_offset >= 0) a->got_entry = d->got_addr + static_cast<uint32_t>(h->got_offset);
      else a->got_known = false;
      break;
    case Kind::tls_gd: slot(&Dyn_slots::tls_gd); break;
    case Kind::tls_ie: slot(&Dyn_slots::tls_ie); break;
    case Kind::tls_desc: slot(&Dyn_slots::tls_desc); break;
    case Kind::tls_call:
      // The call goes to the descriptor calls' ARM code.
      if (d->tls_desc_code >= 0 && live(d->plt)) {
        a->S = static_cast<uint32_t>(link_address_of(d->plt)) + static_cast<uint32_t>(d->tls_desc_code);
        a->thumb_target = false;
        a->weak_undefined = false;
        a->to_veneer = false;
        a->tls_desc_call = true;
      }
      break;
    case Kind::tls_ldm:
      if (d->tls_ldm >= 0) a->got_entry = d->got_addr + static_cast<uint32_t>(d->tls_ldm);
      else a->got_known = false;
      break;
    case Kind::abs32:
      // Bound at run time: the place holds the addend only.
      if (output_is_pic(info) && (is->flags & OZMO_SEC_ALLOC) && preemptible(info, d, h)) {
        a->S = 0;
        a->thumb_target = false;
        a->weak_undefined = false;
      }
      break;
    default:
      break;
  }
  return true;
}

namespace {

struct Finisher {
  ozmo* out;
  link_record* info;
  Dyn_state* d;
  std::vector<std::pair<uint32_t, uint32_t>> relative, others, irelative;
  uint32_t got = 0;
  bool ok = true;

  void put(unsigned char* p, uint64_t v) { ozmo_put_32(out, v, p); }

  uint32_t sym_address(ozmo_link_hash_entry* h, const ozmo_symbol* y, bool* thumb) {
    Link_target t = link_resolve(h, y);
    *thumb = t.thumb;
    return t.S;
  }

  uint32_t dynindx(const ozmo_link_hash_entry* h) const { return h && h->dynindx > 0 ? static_cast<uint32_t>(h->dynindx) : 0; }

  unsigned section_index(const ozmo_section* s) {
    if (!s || ozmo_is_abs_section(s)) return elf::SHN_ABS;
    const ozmo_section* o = s->output_section ? s->output_section : s;
    unsigned k = 1;
    for (ozmo_section* x = out->sections; x; x = x->next, ++k)
      if (x == o) return k;
    return elf::SHN_ABS;
  }

  void got_slots() {
    const bool pic = output_is_pic(info);
    const uint32_t tp = tls_tp_base(out), tls0 = tls_start_of(out);
    unsigned char* g = d->got->contents;
    for (const void* key : d->slot_order) {
      Dyn_slots& s = d->slots[key];
      ozmo_link_hash_entry* h = s.h;
      bool pre = preemptible(info, d, h);
      bool thumb = false;
      uint32_t S = pre ? 0 : sym_address(h, s.y, &thumb);
      if (local_ifunc(h) && h->plt_offset >= 0)
        S = static_cast<uint32_t>(link_address_of(d->plt) + h->plt_offset), thumb = false;
      bool undef_weak = h && h->type == ozmo_link_hash_undefweak;
      bool absolute = h ? (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) &&
                              ozmo_is_abs_section(h->u.def.section)
                        : s.y && ozmo_is_abs_section(s.y->section);
      if (s.got >= 0) {
        uint32_t at = got + static_cast<uint32_t>(s.got);
        if (pre) {
          put(g + s.got, 0);
          others.emplace_back(at, dynindx(h) << 8 | R_GLOB_DAT);
        } else {
          put(g + s.got, undef_weak ? 0 : S | (thumb ? 1 : 0));
          if (pic && !undef_weak) {
            if (absolute) others.emplace_back(at, R_NONE);
            else relative.emplace_back(at, R_RELATIVE);
          }
        }
      }
      if (s.tls_gd >= 0) {
        uint32_t at = got + static_cast<uint32_t>(s.tls_gd);
        if (pre) {
          put(g + s.tls_gd, 0), put(g + s.tls_gd + 4, 0);
          others.emplace_back(at, dynindx(h) << 8 | R_TLS_DTPMOD32);
          others.emplace_back(at + 4, dynindx(h) << 8 | R_TLS_DTPOFF32);
        } else if (info->kind == ozmo_link_shared) {
          put(g + s.tls_gd, 0), put(g + s.tls_gd + 4, S - tls0);
          others.emplace_back(at, R_TLS_DTPMOD32);
        } else {
          put(g + s.tls_gd, 1), put(g + s.tls_gd + 4, S - tls0);
        }
      }
      if (s.tls_desc >= 0) {
        // The loader reads the offset in the module of a descriptor
        // without a symbol from its first word.
        uint32_t at = got + static_cast<uint32_t>(s.tls_desc);
        if (pre) {
          put(g + s.tls_desc, 0), put(g + s.tls_desc + 4, 0);
          others.emplace_back(at, dynindx(h) << 8 | elf::R_ARM_TLS_DESC);
        } else if (info->kind == ozmo_link_shared) {
          put(g + s.tls_desc, S - tls0), put(g + s.tls_desc + 4, 0);
          others.emplace_back(at, elf::R_ARM_TLS_DESC);
        } else {
          uint32_t code = static_cast<uint32_t>(link_address_of(d->plt) + d->tls_desc_code);
          put(g + s.tls_desc, S - tp), put(g + s.tls_desc + 4, code + kTlsDescReturn);
          if (pic) relative.emplace_back(at + 4, R_RELATIVE);
        }
      }
      if (s.tls_ie >= 0) {
        uint32_t at = got + static_cast<uint32_t>(s.tls_ie);
        if (pre) {
          put(g + s.tls_ie, 0);
          others.emplace_back(at, dynindx(h) << 8 | R_TLS_TPOFF32);
        } else if (info->kind == ozmo_link_shared) {
          put(g + s.tls_ie, S - tls0);
          others.emplace_back(at, R_TLS_TPOFF32);
        } else {
          put(g + s.tls_ie, S - tp);
        }
      }
    }
    if (d->tls_ldm >= 0) {
      uint32_t at = got + static_cast<uint32_t>(d->tls_ldm);
      if (info->kind == ozmo_link_shared) {
        put(g + d->tls_ldm, 0);
        others.emplace_back(at, R_TLS_DTPMOD32);
      } else {
        put(g + d->tls_ldm, 1);
      }
      put(g + d->tls_ldm + 4, 0);
    }
  }

  void plt() {
    unsigned char* gp = d->gotplt->contents;
    uint32_t gotplt = static_cast<uint32_t>(link_address_of(d->gotplt));
    put(gp, d->dynamic && live(d->dynamic_sec) ? link_address_of(d->dynamic_sec) : 0);
    if (d->tls_desc_code >= 0 && live(d->plt))
      for (size_t k = 0; k < std::size(kTlsDescCode); ++k) put(d->plt->contents + d->tls_desc_code + 4 * k, kTlsDescCode[k]);
    if (d->plt_syms.empty()) return;
    uint32_t plt = static_cast<uint32_t>(link_address_of(d->plt));
    unsigned char* p = d->plt->contents;
    // The first entry pushes the return address and jumps to the resolver
    // the loader put in the third GOT word.
    for (size_t k = 0; k < arm_insn::plt0_entry.size(); ++k) put(p + 4 * k, arm_insn::plt0_entry[k]);
    put(p + 16, gotplt - (plt + 16));
    // The lazy resolver finds a slot's relocation by the slot's index: the
    // slots of indirect functions (relocated in .rel.dyn) come after all others.
    size_t jump_slots = 0, lazy_slots = 0, ifuncs = 0;
    const size_t lazy = d->plt_syms.size() - d->ifunc_count;
    for (size_t n = 0; n < d->plt_syms.size(); ++n) {
      ozmo_link_hash_entry* h = d->plt_syms[n];
      size_t i = local_ifunc(h) ? lazy + ifuncs++ : lazy_slots++;
      uint32_t at = plt + static_cast<uint32_t>(h->plt_offset);
      uint32_t slot = gotplt + 12 + 4 * static_cast<uint32_t>(i);
      uint32_t off = slot - (at + 8);
      unsigned char* e = p + h->plt_offset;
      if (arm_long_plt()) {
        const auto words = arm_insn::plt_long_entry(off);
        for (size_t k = 0; k < words.size(); ++k) put(e + 4 * k, words[k]);
      } else if (off > arm_insn::plt_short_reach) {
        report_error("%s: the GOT slot of `%s' is out of reach of its PLT entry (link with --long-plt)",
                     out->filename, h->root.string);
        ozmo_set_error(ozmo_error_bad_value);
        ok = false;
        return;
      } else {
        const auto words = arm_insn::plt_short_entry(off);
        for (size_t k = 0; k < words.size(); ++k) put(e + 4 * k, words[k]);
      }
      put(gp + 12 + 4 * i, plt);
      bool now = (info->flags & 0x8) != 0;
      if (local_ifunc(h)) {
        // The loader calls the resolver and puts its answer in the slot.
        bool thumb = false;
        ozmo_link_hash_entry saved = *h;
        saved.plt_offset = -1;
        uint32_t S = sym_address(&saved, nullptr, &thumb);
        put(gp + 12 + 4 * i, S | (thumb ? 1 : 0));
        irelative.emplace_back(slot, R_IRELATIVE);  // in .rel.dyn: the loader takes no lazy ones
        continue;
      }
      if (!preemptible(info, d, h) && !dyn_defined_in_shared(h)) {
        // A symbol of the output itself: the slot holds its address.
        bool thumb = false;
        ozmo_link_hash_entry saved = *h;
        saved.plt_offset = -1;
        uint32_t S = sym_address(&saved, nullptr, &thumb);
        put(gp + 12 + 4 * i, S | (thumb ? 1 : 0));
        if (output_is_pic(info)) relative.emplace_back(slot, R_RELATIVE);
        continue;
      }
      (void)now;
      if (8 * jump_slots + 8 > d->relplt->size) continue;
      unsigned char* r = d->relplt->contents + 8 * jump_slots++;
      put(r, slot);
      put(r + 4, dynindx(h) << 8 | R_JUMP_SLOT);
    }
  }

  void place_relocs() {
    for (const Dyn_place_reloc& r : d->place_relocs) {
      if (link_discarded(r.is)) continue;
      uint32_t at = static_cast<uint32_t>(link_address_of(r.is) + r.offset);
      if (r.type == R_RELATIVE) relative.emplace_back(at, R_RELATIVE);
      else others.emplace_back(at, dynindx(r.h) << 8 | r.type);
    }
    for (ozmo_link_hash_entry* h : d->copies) {
      uint32_t at = static_cast<uint32_t>(link_address_of(d->dynbss) + h->u.def.value);
      others.emplace_back(at, dynindx(h) << 8 | R_COPY);
    }
    if (!live(d->reldyn)) return;
    size_t cap = static_cast<size_t>(d->reldyn->size / 8), k = 0;
    std::stable_sort(relative.begin(), relative.end());
    unsigned char* p = d->reldyn->contents;
    for (auto* v : {&relative, &others, &irelative})
      for (auto& [off, inf] : *v) {
        if (k >= cap) break;
        put(p + 8 * k, off), put(p + 8 * k + 4, inf);
        ++k;
      }
    d->relative_count = std::min(relative.size(), cap);
    // Entries sized but not made (a relocation against a dropped section) stay R_ARM_NONE.
  }

  void dynsyms() {
    unsigned char* p = d->dynsym->contents;
    const bool exec = info->kind != ozmo_link_shared;
    for (size_t k = 0; k < d->dynsyms.size(); ++k) {
      ozmo_link_hash_entry* h = d->dynsyms[k];
      unsigned char* e = p + 16 * (k + 1);
      uint32_t value = 0, shndx = elf::SHN_UNDEF;
      unsigned char bind = h->type == ozmo_link_hash_defweak || h->type == ozmo_link_hash_undefweak ? elf::STB_WEAK
                                                                                                    : elf::STB_GLOBAL;
      unsigned char type = h->elf_type;
      if (dyn_defined_in_shared(h)) {
        // (weak when every reference of the output's own is)
        bind = h->ref_regular && !h->ref_regular_nonweak ? elf::STB_WEAK : elf::STB_GLOBAL;
        if (exec && h->plt_offset >= 0) value = static_cast<uint32_t>(link_address_of(d->plt) + h->plt_offset);
      } else if (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) {
        ozmo_link_hash_entry plain = *h;
        plain.plt_offset = -1;
        bool thumb = false;
        value = sym_address(&plain, nullptr, &thumb) | (thumb && type == elf::STT_FUNC ? 1u : 0u);
        if (local_ifunc(h) && h->plt_offset >= 0 && info->kind != ozmo_link_shared) {
          // Programs export the PLT entry: the address every module compares.
          value = static_cast<uint32_t>(link_address_of(d->plt) + h->plt_offset);
          type = elf::STT_FUNC;
        }
        shndx = section_index(h->u.def.section);
        if (h->u.def.section == d->dynbss) type = elf::STT_OBJECT;
        if (type == elf::STT_TLS) value -= tls_start_of(out);  // an offset in the module's TLS block
      }
      put(e, d->str(h->root.string));
      put(e + 4, value);
      put(e + 8, h->size);
      e[12] = elf::elf_st_info(bind, type);
      e[13] = static_cast<unsigned char>(h->other & 3);
      ozmo_put_16(out, shndx, e + 14);
    }
    if (live(d->zov_hash)) {
      std::vector<uint32_t> hashes;
      for (size_t k = d->zov_symndx; k <= d->dynsyms.size(); ++k) hashes.push_back(elf::zov_hash(d->dynsyms[k - 1]->root.string));
      zov_hash_write(out, hashes, static_cast<unsigned>(d->zov_symndx), d->zov_hash->contents);
    }
    // The SysV hash table.
    if (live(d->hash)) {
      size_t n = d->dynsyms.size() + 1;
      unsigned nb = d->hash_buckets_;
      unsigned char* hp = d->hash->contents;
      put(hp, nb), put(hp + 4, n);
      std::vector<uint32_t> bucket(nb, 0), chain(n, 0);
      for (size_t k = d->dynsyms.size(); k >= 1; --k) {
        uint32_t b = elf::sysv_hash(d->dynsyms[k - 1]->root.string) % nb;
        chain[k] = bucket[b];
        bucket[b] = static_cast<uint32_t>(k);
      }
      for (unsigned b = 0; b < nb; ++b) put(hp + 8 + 4 * b, bucket[b]);
      for (size_t k = 0; k < n; ++k) put(hp + 8 + 4 * nb + 4 * k, chain[k]);
    }
    // Versions.
    if (live(d->versym)) {
      for (size_t k = 0; k < d->versyms.size(); ++k) ozmo_put_16(out, d->versyms[k], d->versym->contents + 2 * (k + 1));
      unsigned char* v = d->verneed->contents;
      size_t left = d->verneed_count, at = 0;
      for (Dyn_lib& l : d->libs) {
        if (!l.needed || l.versions.empty()) continue;
        unsigned char* vn = v + at;
        ozmo_put_16(out, 1, vn);
        ozmo_put_16(out, l.versions.size(), vn + 2);
        put(vn + 4, d->str(l.soname.c_str()));
        put(vn + 8, 16);
        size_t size = 16 * (1 + l.versions.size());
        put(vn + 12, --left ? size : 0);
        for (size_t i = 0; i < l.versions.size(); ++i) {
          unsigned char* a = vn + 16 + 16 * i;
          put(a, elf::sysv_hash(l.versions[i].first.c_str()));
          ozmo_put_16(out, 0, a + 4);
          ozmo_put_16(out, l.versions[i].second, a + 6);
          put(a + 8, d->str(l.versions[i].first.c_str()));
          put(a + 12, i + 1 < l.versions.size() ? 16 : 0);
        }
        at += size;
      }
    }
    if (live(d->verdef)) {
      // The base version, then each named one with its parents.
      unsigned char* v = d->verdef->contents;
      size_t at = 0, n = 1 + d->defined_versions.size();
      for (size_t i = 0; i < n; ++i) {
        const ozmo_version_tree* t = i ? d->defined_versions[i - 1] : nullptr;
        std::vector<const char*> names = {t ? t->name : d->base_name.c_str()};
        if (t)
          for (ozmo_version_deps* p = t->deps; p; p = p->next)
            if (p->version_needed) names.push_back(p->version_needed->name);
        unsigned char* vd = v + at;
        ozmo_put_16(out, 1, vd);
        ozmo_put_16(out, t ? 0 : 1, vd + 2);  // VER_FLG_BASE
        ozmo_put_16(out, t ? t->name_indx : 1, vd + 4);
        ozmo_put_16(out, names.size(), vd + 6);
        put(vd + 8, elf::sysv_hash(names[0]));
        put(vd + 12, 20);
        size_t size = 20 + 8 * names.size();
        put(vd + 16, i + 1 < n ? size : 0);
        for (size_t k = 0; k < names.size(); ++k) {
          put(vd + 20 + 8 * k, d->str(names[k]));
          put(vd + 24 + 8 * k, k + 1 < names.size() ? 8 : 0);
        }
        at += size;
      }
    }
    memcpy(d->dynstr->contents, d->strtab.data(), std::min<size_t>(d->strtab.size(), d->dynstr->size));
  }

  void dynamic() {
    std::vector<std::pair<uint32_t, uint32_t>> t;
    for (Dyn_lib& l : d->libs)
      if (l.needed) t.emplace_back(elf::DT_NEEDED, d->str(l.soname.c_str()));
    if (d->soname) t.emplace_back(elf::DT_SONAME, d->str(d->soname));
    if (d->rpath) t.emplace_back(info->new_dtags ? elf::DT_RUNPATH : elf::DT_RPATH, d->str(d->rpath));
    for (const auto& e : d->named_entries) t.emplace_back(e.first, d->str(e.second.c_str()));
    auto defined = [&](const char* name, uint32_t* v) {
      ozmo_link_hash_entry* h = name ? ozmo_link_hash_lookup(info->hash, name, false, false, true) : nullptr;
      if (!h || (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) || dyn_defined_in_shared(h))
        return false;
      bool thumb = false;
      ozmo_link_hash_entry plain = *h;
      plain.plt_offset = -1;
      *v = sym_address(&plain, nullptr, &thumb) | (thumb ? 1u : 0u);
      return true;
    };
    uint32_t v = 0;
    if (defined(info->init_function, &v)) t.emplace_back(elf::DT_INIT, v);
    if (defined(info->fini_function, &v)) t.emplace_back(elf::DT_FINI, v);
    struct Array { const char* name; uint32_t tag, size_tag; };
    for (const Array& a : {Array{".preinit_array", elf::DT_PREINIT_ARRAY, elf::DT_PREINIT_ARRAYSZ},
                           Array{".init_array", elf::DT_INIT_ARRAY, elf::DT_INIT_ARRAYSZ},
                           Array{".fini_array", elf::DT_FINI_ARRAY, elf::DT_FINI_ARRAYSZ}})
      if (ozmo_section* s = ozmo_get_section_by_name(out, a.name); s && s->size && !(s->flags & OZMO_SEC_EXCLUDE)) {
        t.emplace_back(a.tag, static_cast<uint32_t>(s->vma));
        t.emplace_back(a.size_tag, static_cast<uint32_t>(s->size));
      }
    if (live(d->hash)) t.emplace_back(elf::DT_HASH, link_address_of(d->hash));
    if (live(d->zov_hash)) t.emplace_back(elf::DT_ZOV_HASH, link_address_of(d->zov_hash));
    t.emplace_back(elf::DT_STRTAB, link_address_of(d->dynstr));
    t.emplace_back(elf::DT_SYMTAB, link_address_of(d->dynsym));
    t.emplace_back(elf::DT_STRSZ, d->dynstr->size);
    t.emplace_back(elf::DT_SYMENT, 16);
    if (info->kind != ozmo_link_shared) t.emplace_back(elf::DT_DEBUG, 0);
    t.emplace_back(elf::DT_PLTGOT, link_address_of(d->gotplt));
    if (!d->plt_syms.empty()) {
      t.emplace_back(elf::DT_PLTRELSZ, d->relplt->size);
      t.emplace_back(elf::DT_PLTREL, elf::DT_REL);
      t.emplace_back(elf::DT_JMPREL, link_address_of(d->relplt));
    }
    if (live(d->reldyn)) {
      t.emplace_back(elf::DT_REL, link_address_of(d->reldyn));
      t.emplace_back(elf::DT_RELSZ, d->reldyn->size);
      t.emplace_back(elf::DT_RELENT, 8);
      if (d->relative_count) t.emplace_back(elf::DT_RELCOUNT, d->relative_count);
    }
    uint32_t flags = info->flags;
    if (info->symbolic && info->kind == ozmo_link_shared) {
      flags |= 0x2;  // DF_SYMBOLIC
      t.emplace_back(elf::DT_SYMBOLIC, 0);
    }
    if (d->textrel) {
      flags |= 0x4;  // DF_TEXTREL
      t.emplace_back(elf::DT_TEXTREL, 0);
    }
    if (flags) t.emplace_back(elf::DT_FLAGS, flags);
    if (info->flags_1) t.emplace_back(elf::DT_FLAGS_1, info->flags_1);
    if (live(d->versym)) t.emplace_back(elf::DT_VERSYM, link_address_of(d->versym));
    if (live(d->verdef)) {
      t.emplace_back(elf::DT_VERDEF, link_address_of(d->verdef));
      t.emplace_back(elf::DT_VERDEFNUM, 1 + d->defined_versions.size());
    }
    if (live(d->verneed)) {
      t.emplace_back(elf::DT_VERNEED, link_address_of(d->verneed));
      t.emplace_back(elf::DT_VERNEEDNUM, d->verneed_count);
    }
    size_t cap = static_cast<size_t>(d->dynamic_sec->size / 8);
    unsigned char* p = d->dynamic_sec->contents;
    for (size_t k = 0; k < t.size() && k + 1 < cap; ++k) put(p + 8 * k, t[k].first), put(p + 8 * k + 4, t[k].second);
  }

  // The made bytes go to their output sections; the output section
  // headers get their links.
  void place() {
    for (ozmo_section* s : {d->hash, d->dynsym, d->dynstr, d->versym, d->verneed, d->verdef, d->reldyn, d->relplt,
                            d->plt, d->gotplt, d->got, d->dynamic_sec, d->reliplt, d->zov_hash}) {
      if (!live(s) || !s->contents) continue;
      ozmo_section* o = s->output_section;
      if (o->contents && s->output_offset + s->size <= o->size) memcpy(o->contents + s->output_offset, s->contents, s->size);
    }
    auto link = [](ozmo_section* s, ozmo_section* to, unsigned type, unsigned entsize) {
      if (!live(s)) return;
      ozmo_section* o = s->output_section;
      o->elf.sh_type = type;
      if (entsize) o->elf.sh_entsize = entsize;
      if (to && live(to)) o->elf.linked_to = to;
    };
    if (!d->dynamic) return;
    link(d->dynsym, d->dynstr, elf::SHT_DYNSYM, 16);
    if (live(d->dynsym)) d->dynsym->output_section->elf.sh_info = 1;
    link(d->dynstr, nullptr, elf::SHT_STRTAB, 0);
    link(d->hash, d->dynsym, elf::SHT_HASH, 4);
    link(d->zov_hash, d->dynsym, elf::SHT_ZOV_HASH, 0);
    link(d->versym, d->dynsym, elf::SHT_ZOV_versym, 2);
    link(d->verneed, d->dynstr, elf::SHT_ZOV_verneed, 0);
    link(d->verdef, d->dynstr, elf::SHT_ZOV_verdef, 0);
    if (live(d->verdef)) d->verdef->output_section->elf.sh_info = static_cast<uint32_t>(1 + d->defined_versions.size());
    if (live(d->verneed)) d->verneed->output_section->elf.sh_info = static_cast<uint32_t>(d->verneed_count);
    link(d->reldyn, d->dynsym, elf::SHT_REL, 8);
    link(d->relplt, d->dynsym, elf::SHT_REL, 8);
    // The PLT's relocations name the section of the slots they fill.
    if (live(d->relplt) && live(d->gotplt)) set_info_target(d->relplt->output_section, d->gotplt);
    link(d->dynamic_sec, d->dynstr, elf::SHT_DYNAMIC, 8);
  }

  void run() {
    got = live(d->got) ? static_cast<uint32_t>(link_address_of(d->got)) : 0;
    if (live(d->got)) got_slots();
    if (live(d->gotplt)) plt();
    if (live(d->reliplt))
      for (size_t k = 0; k < irelative.size() && 8 * k + 8 <= d->reliplt->size; ++k)
        put(d->reliplt->contents + 8 * k, irelative[k].first), put(d->reliplt->contents + 8 * k + 4, irelative[k].second);
    if (d->dynamic) {
      place_relocs();
      dynsyms();
      dynamic();
    }
    place();
  }
};

}  // namespace

void link_define_ehdr_start(ozmo* out, link_record* info) {
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, "__ehdr_start", false, false, true);
  Link_output* lo = link_output(out);
  if (!h || (h->type != ozmo_link_hash_undefined && h->type != ozmo_link_hash_undefweak &&
             !(lo->ehdr_start_defined && h->type == ozmo_link_hash_defined && h->linker_def)))
    return;
  // The ELF header's address: that of the loadable segment holding it.
  for (const Segment& s : out->in->segments)
    if (s.phdr.p_type == elf::PT_LOAD && s.includes_headers) {
      lo->ehdr_start_defined = true;
      h->type = ozmo_link_hash_defined;
      h->u.def.section = ozmo_abs_section_ptr;
      h->u.def.value = s.phdr.p_vaddr;
      h->def_regular = true;
      h->linker_def = true;
      if ((h->other & 3) != elf::STV_INTERNAL) h->other = static_cast<unsigned char>((h->other & ~3u) | elf::STV_HIDDEN);
      return;
    }
}

bool dyn_finish(ozmo* out, link_record* info) {
  Link_state* st = link_state(info);
  Dyn_state* d = st->dyn.get();
  if (!d || !d->sized || !live(d->gotplt)) return true;
  Finisher f{out, info, d, {}, {}, {}};
  f.run();
  return f.ok;
}

unsigned dyn_segment_count(link_record* info) {
  if (!info || !info->hash || !info->hash->internal) return 0;
  const Dyn_state* d = static_cast<Link_state*>(info->hash->internal)->dyn.get();
  if (!d || !d->sized || !d->dynamic) return 0;
  return (info->kind == ozmo_link_shared ? 1 : 3) + (info->relro ? 1 : 0);
}

void dyn_add_segments(ozmo* out, link_record* info, std::vector<Segment>* segs, uint64_t phdr_size) {
  if (!dyn_segment_count(info)) return;
  Dyn_state* d = link_state(info)->dyn.get();
  std::vector<Segment> head;
  const Segment* first_load = nullptr;
  for (const Segment& s : *segs)
    if (s.phdr.p_type == elf::PT_LOAD) {
      first_load = &s;
      break;
    }
  if (info->kind != ozmo_link_shared && live(d->interp)) {
    Segment ph{};
    ph.phdr.p_type = elf::PT_PHDR;
    ph.phdr.p_flags = elf::PF_R;
    ph.phdr.p_align = 4;
    ph.includes_phdrs = true;
    if (first_load && first_load->includes_headers) {
      ph.phdr.p_vaddr = first_load->phdr.p_vaddr + 52;
      ph.phdr.p_paddr = first_load->phdr.p_paddr + 52;
    }
    ph.phdr.p_filesz = ph.phdr.p_memsz = phdr_size;
    head.push_back(ph);
    Segment in{};
    in.phdr.p_type = elf::PT_INTERP;
    in.phdr.p_flags = elf::PF_R;
    in.phdr.p_align = 1;
    in.phdr.p_vaddr = d->interp->output_section->vma;
    in.phdr.p_paddr = d->interp->output_section->lma;
    in.phdr.p_memsz = d->interp->output_section->size;
    in.sections.push_back(d->interp->output_section);
    head.push_back(in);
  }
  std::vector<Segment> all = std::move(head);
  size_t loads_end = 0;
  for (Segment& s : *segs) all.push_back(std::move(s));
  for (size_t k = 0; k < all.size(); ++k)
    if (all[k].phdr.p_type == elf::PT_LOAD) loads_end = k + 1;
  if (live(d->dynamic_sec)) {
    Segment dy{};
    dy.phdr.p_type = elf::PT_DYNAMIC;
    dy.phdr.p_flags = elf::PF_R | elf::PF_W;
    dy.phdr.p_align = 4;
    dy.phdr.p_vaddr = d->dynamic_sec->output_section->vma;
    dy.phdr.p_paddr = d->dynamic_sec->output_section->lma;
    dy.phdr.p_memsz = d->dynamic_sec->output_section->size;
    dy.sections.push_back(d->dynamic_sec->output_section);
    all.insert(all.begin() + static_cast<long>(loads_end), std::move(dy));
  }
  // The part the loader makes read-only once it has relocated it.
  if (info->relro && info->relro_end > info->relro_start) {
    Segment rr{};
    rr.phdr.p_type = elf::PT_ZOV_RELRO;
    rr.phdr.p_flags = elf::PF_R;
    rr.phdr.p_align = 1;
    rr.phdr.p_vaddr = info->relro_start;
    for (ozmo_section* s = out->sections; s; s = s->next)
      if ((s->flags & OZMO_SEC_ALLOC) && !(s->flags & OZMO_SEC_EXCLUDE) && s->vma >= info->relro_start &&
          s->vma < info->relro_end && !((s->flags & OZMO_SEC_THREAD_LOCAL) && !(s->flags & OZMO_SEC_LOAD)))
        rr.sections.push_back(s);
    if (!rr.sections.empty()) {
      rr.phdr.p_paddr = rr.sections.front()->lma - (rr.sections.front()->vma - info->relro_start);
      rr.phdr.p_memsz = info->relro_end - info->relro_start;
      all.push_back(std::move(rr));
    }
  }
  *segs = std::move(all);
}

}  // namespace ozmo_impl
