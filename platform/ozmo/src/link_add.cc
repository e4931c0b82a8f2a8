// Adding the symbols of objects and archives to a link; common symbols,
// link-once sections, start/stop symbols and the input checks.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "link_internal.h"

using namespace ozmo_impl;

int ozmo_use_reserved_id = 0;

namespace ozmo_impl {

Link_state* link_state(link_record* info) {
  ozmo_link_hash_table* t = info->hash;
  if (!t->internal) t->internal = new Link_state;
  return static_cast<Link_state*>(t->internal);
}

Work_pool* link_pool(Link_state* st) {
  if (!st->pool_made) {
    st->pool_made = true;
    st->pool = std::make_unique<Work_pool>();
    if (st->pool->size() < 2) st->pool.reset();
  }
  return st->pool.get();
}

void free_link_state(ozmo_link_hash_table* table) {
  delete static_cast<Link_state*>(table->internal);
  table->internal = nullptr;
}

}  // namespace ozmo_impl

namespace {

bool is_undef(const ozmo_link_hash_entry* h) {
  return h->type == ozmo_link_hash_new || h->type == ozmo_link_hash_undefined || h->type == ozmo_link_hash_undefweak;
}

// Visibility: the most constraining one that is not default wins.
unsigned char merge_visibility(unsigned char a, unsigned char b) {
  unsigned va = a & 3, vb = b & 3;
  if (!va) return b & 3;
  if (!vb) return static_cast<unsigned char>(va);
  return static_cast<unsigned char>(va < vb ? va : vb);
}

// A definition from a member of an archive whose symbols are not exported
// (--exclude-libs) is hidden.
void set_elf_part(ozmo_link_hash_entry* h, const ozmo_symbol* y, bool definition, const ozmo* abfd) {
  unsigned char other = y->elf.st_other;
  if (definition && abfd->parent_archive && abfd->parent_archive->no_export &&
      ((other & 3) == elf::STV_DEFAULT || (other & 3) == elf::STV_PROTECTED))
    other = static_cast<unsigned char>((other & ~3u) | elf::STV_HIDDEN);
  h->other = static_cast<unsigned char>((h->other & ~3u) | merge_visibility(h->other, other));
  if (!definition) return;
  h->elf_type = elf::elf_st_type(y->elf.st_info);
  h->size = y->elf.size;
  h->branch_type = (y->elf.target_internal & 3) == 1 ? ST_BRANCH_TO_THUMB : ST_BRANCH_TO_ARM;
}

void notice(link_record* info, ozmo_link_hash_entry* h, ozmo* abfd, ozmo_section* sec, ozmo_vma value,
            uint32_t flags) {
  if (!info->callbacks || !info->callbacks->on_symbol_notice) return;
  if (!info->notice_all && !(info->notice_hash && ozmo_hash_lookup(info->notice_hash, h->root.string, false, false)))
    return;
  info->callbacks->on_symbol_notice(info, h, h, abfd, sec, value, flags);
}

// One global or weak symbol of an object, its name's key made.
ozmo_link_hash_entry* add_one(link_record* info, ozmo* abfd, ozmo_symbol* y, const ozmo_hash_key& key) {
  ozmo_section* sec = y->section;
  bool weak = (y->flags & OZMO_SYM_WEAK) != 0;
  bool undefined = ozmo_is_und_section(sec);
  bool common = ozmo_is_com_section(sec);
  ozmo_link_hash_entry* h =
      undefined && info->wrap_hash
          ? ozmo_wrapped_link_hash_lookup(abfd, info, y->name, true, false, false)
          : reinterpret_cast<ozmo_link_hash_entry*>(ozmo_hash_lookup_key(&info->hash->table, key, true, true));
  if (!h) return nullptr;
  while (h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning) h = h->u.i.link;
  const link_callbacks_table* cb = info->callbacks;
  notice(info, h, abfd, sec, y->value, y->flags);
  // A definition inside a section discarded as a duplicate counts as a reference.
  if (!undefined && !common && !ozmo_is_const_section(sec) && ozmo_section_kept(sec)) undefined = true;
  if (undefined) {
    h->ref_regular = true;
    if (!weak) h->ref_regular_nonweak = true;
    if (!abfd->ir_dummy) h->non_ir_ref_regular = true;
    set_elf_part(h, y, false, abfd);
    if (h->type == ozmo_link_hash_new) {
      h->type = weak ? ozmo_link_hash_undefweak : ozmo_link_hash_undefined;
      h->u.undef.abfd = abfd;
      ozmo_link_add_undef(info->hash, h);
    } else if (h->type == ozmo_link_hash_undefweak && !weak) {
      h->type = ozmo_link_hash_undefined;
    }
    return h;
  }
  if (common) {
    unsigned power = 0;
    for (ozmo_size a = ozmo_symbol_common_alignment(y); a > 1; a >>= 1) ++power;
    if (dyn_defined_in_shared(h)) h->type = ozmo_link_hash_undefined;
    switch (h->type) {
      case ozmo_link_hash_new:
      case ozmo_link_hash_undefined:
      case ozmo_link_hash_undefweak:
      case ozmo_link_hash_defweak:
        h->type = ozmo_link_hash_common;
        h->u.c.size = y->value;
        h->u.c.alignment_power = power;
        h->u.c.section = ozmo_com_section_ptr;
        h->u.c.abfd = abfd;
        h->def_file = abfd;
        h->def_regular = true;
        set_elf_part(h, y, true, abfd);
        h->elf_type = elf::STT_OBJECT;
        break;
      case ozmo_link_hash_common:
        if (cb && cb->on_multiple_common) cb->on_multiple_common(info, h, abfd, ozmo_link_hash_common, y->value);
        if (y->value > h->u.c.size) {
          h->u.c.size = y->value;
          h->u.c.abfd = abfd;
          h->def_file = abfd;
        }
        if (power > h->u.c.alignment_power) h->u.c.alignment_power = power;
        break;
      default:  // defined: the definition stays
        if (cb && cb->on_multiple_common) cb->on_multiple_common(info, h, abfd, ozmo_link_hash_common, y->value);
        break;
    }
    return h;
  }
  // A definition.  One from a shared library gives way to a regular one.
  if (dyn_defined_in_shared(h)) h->type = ozmo_link_hash_undefined;
  switch (h->type) {
    case ozmo_link_hash_new:
    case ozmo_link_hash_undefined:
    case ozmo_link_hash_undefweak:
      break;
    case ozmo_link_hash_common:
      if (weak) return h;  // a common beats a weak definition
      if (cb && cb->on_multiple_common)
        cb->on_multiple_common(info, h, abfd, ozmo_link_hash_defined, 0);
      break;
    case ozmo_link_hash_defweak:
      if (weak) return h;  // the first weak definition stays
      break;
    case ozmo_link_hash_defined:
      // A plugin's placeholder definition gives way to the real object's.
      if (!abfd->ir_dummy && !ozmo_is_const_section(h->u.def.section) && h->u.def.section->owner &&
          h->u.def.section->owner->ir_dummy)
        break;
      if (weak) return h;
      if (h->linker_def) break;  // a provisional linker definition gives way
      if (cb && cb->multiple_definition) cb->multiple_definition(info, h, abfd, sec, y->value);
      return h;
    default:
      return h;
  }
  h->type = weak ? ozmo_link_hash_defweak : ozmo_link_hash_defined;
  h->u.def.section = sec;
  h->u.def.value = y->value;
  h->def_file = abfd;
  h->def_regular = true;
  h->linker_def = false;
  set_elf_part(h, y, true, abfd);
  return h;
}

bool add_object(ozmo* abfd, link_record* info) {
  if (!elf_check_section_headers(abfd) || !ozmo_generic_link_read_symbols(abfd) || !dyn_make_sections(abfd, info))
    return false;
  Link_state* st = link_state(info);
  std::vector<ozmo_link_hash_entry*>& map = st->sym_hashes[abfd];
  map.assign(abfd->symcount, nullptr);
  auto added = [abfd](unsigned i) -> ozmo_symbol* {
    ozmo_symbol* y = abfd->out_symbols[i];
    if (!y || (y->flags & (OZMO_SYM_LOCAL | OZMO_SYM_SECTION_SYM | OZMO_SYM_FILE))) return nullptr;
    return y->name && *y->name ? y : nullptr;
  };
  // Each symbol's bucket is fetched three steps ahead of its lookup, the
  // bucket's first entry two steps ahead and the string it names (or the
  // entry after it) one step ahead, a step being kAhead symbols.
  constexpr unsigned kAhead = 16, kSteps = 3, kRing = kSteps * kAhead;
  ozmo_hash_key keys[kRing];
  ozmo_hash_table* table = &info->hash->table;
  for (unsigned i = 0; i < abfd->symcount + kRing; ++i) {
    // (the lookup kRing symbols back first: its key's slot is taken next)
    if (i >= kRing) {
      unsigned at = i - kRing;
      if (const ozmo_hash_key& key = keys[at % kRing]; key.string) {
        ozmo_link_hash_entry* h = add_one(info, abfd, abfd->out_symbols[at], key);
        if (!h) return false;
        map[at] = h;
      }
    }
    if (i < abfd->symcount) {
      ozmo_symbol* y = added(i);
      keys[i % kRing] = y ? ozmo_hash_key_of(y->name) : ozmo_hash_key{};
    }
    for (unsigned step = 0; step < kSteps; ++step) {
      unsigned at = i - step * kAhead;
      if (i >= step * kAhead && at < abfd->symcount && keys[at % kRing].string)
        ozmo_hash_prefetch(table, keys[at % kRing], step);
    }
  }
  // ".zov.warning.SYM": a warning for every file that refers to SYM (given
  // when its references are relocated); the section itself takes no room.
  constexpr size_t prefix = sizeof ".zov.warning." - 1;
  // (an ELF file's reader saw whether it has any: the others are walked)
  bool may_warn = !abfd->in->is_elf || abfd->in->warning_sections;
  for (ozmo_section* s = may_warn ? abfd->sections : nullptr; s; s = s->next) {
    // (most names fail at their second character: tested before the call)
    if (s->name[0] != '.' || s->name[1] != 'z' || strncmp(s->name, ".zov.warning.", prefix) != 0 || !s->name[prefix])
      continue;
    std::string text(static_cast<size_t>(std::min<ozmo_size>(s->size, 4096)), '\0');
    if (!text.empty() && !ozmo_get_section_contents(abfd, s, text.data(), 0, text.size())) return false;
    text.resize(strnlen(text.c_str(), text.size()));
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, s->name + prefix, true, true, false);
    if (!h) return false;
    st->warnings[h] = std::move(text);
    if (info->kind != ozmo_link_relocatable) {
      s->size = 0;
      s->flags |= OZMO_SEC_EXCLUDE;
    }
  }
  // Its headers and symbols are read: a file whose names are its handle's
  // own gives its pages back until the link reads its sections (one read
  // by its descriptor mapped none of them in).
  if (abfd->in->is_elf && abfd->in->copied_strings[0].bytes && !reads_input_by_descriptor(abfd))
    release_input_bytes(abfd, 0, abfd->in->size);
  return true;
}

bool add_archive(ozmo* archive, link_record* info) {
  if (!archive->has_armap) {
    // An archive without members is no error; one without an index is.
    ozmo* first = ozmo_openr_next_archived_file(archive, nullptr);
    if (!first) return true;
    ozmo_set_error(ozmo_error_no_armap);
    return false;
  }
  Link_state* st = link_state(info);
  std::unordered_map<std::string_view, std::vector<std::pair<ozmo_symindex, ozmo_file_ptr>>> index;
  ozmo_archive_symbol* ent = nullptr;
  for (ozmo_symindex i = ozmo_get_next_mapent(archive, OZMO_NO_MORE_SYMBOLS, &ent); i != OZMO_NO_MORE_SYMBOLS;
       i = ozmo_get_next_mapent(archive, i, &ent))
    index[ent->name].emplace_back(i, ent->file_offset);
  std::unordered_set<ozmo_file_ptr>& included = st->included[archive];
  bool pulled = true;
  while (pulled) {
    pulled = false;
    for (ozmo_link_hash_entry* h = info->hash->undefs; h; h = h->undef_next) {
      if (h->type != ozmo_link_hash_undefined) continue;
      auto it = index.find(h->root.string);
      if (it == index.end()) continue;
      for (auto [i, offset] : it->second) {
        if (!included.insert(offset).second) continue;
        ozmo* member = ozmo_get_elt_at_index(archive, i);
        if (!member) return false;
        if (!ozmo_check_format(member, ozmo_object)) return false;
        ozmo* sub = member;
        if (info->callbacks && info->callbacks->on_archive_member_added &&
            !info->callbacks->on_archive_member_added(info, member, h->root.string, &sub))
          continue;
        if (!sub) sub = member;
        if (!ozmo_link_add_symbols(sub, info)) return false;
        pulled = true;
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool ozmo_link_add_symbols(ozmo* abfd, link_record* info) {
  if (!abfd || !info || !info->hash) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  if (abfd->format == ozmo_archive) return add_archive(abfd, info);
  if (abfd->format != ozmo_object) {
    ozmo_set_error(ozmo_error_wrong_format);
    return false;
  }
  if (abfd->flags & DYNAMIC) return dyn_add_shared(abfd, info);
  return add_object(abfd, info);
}

// ------------------------------------------------------------ link-once sections
namespace {
// Group signatures already linked: the file that holds the kept copy, and
// its sections of the group in file order (a later copy's section is
// matched to the kept one of its name among them, not among all the
// file's sections: a file of thousands of groups has thousands of
// sections named ".group").
struct Linked_group {
  ozmo* file = nullptr;
  std::vector<ozmo_section*> sections;
};
// The table lives from init to free, as the linker's pipeline brackets it.
std::unordered_map<std::string, Linked_group>* already_linked = nullptr;
}  // namespace

bool ozmo_section_already_linked_table_init(void) {
  if (!already_linked) already_linked = new std::unordered_map<std::string, Linked_group>;
  return true;
}

void ozmo_section_already_linked_table_free(void) {
  delete already_linked;
  already_linked = nullptr;
}

bool ozmo_section_already_linked(ozmo* abfd, ozmo_section* sec, link_record* info) {
  (void)info;
  if (!ozmo_section_group_name(sec) || !*ozmo_section_group_name(sec) || !already_linked) return false;
  auto [it, fresh] = already_linked->try_emplace(ozmo_section_group_name(sec));
  Linked_group& g = it->second;
  if (fresh) g.file = abfd;
  if (g.file == abfd) {
    g.sections.push_back(sec);
    return false;
  }
  // A later copy: discarded, pointing at the kept copy of the same name.
  ozmo_section* kept = nullptr;
  for (ozmo_section* k : g.sections)
    if (strcmp(k->name, sec->name) == 0) {
      kept = k;
      break;
    }
  sec->output_section = ozmo_abs_section_ptr;
  ozmo_section_group_of(sec)->kept_section = kept ? kept : sec;
  sec->flags |= OZMO_SEC_EXCLUDE;
  return true;
}

void ozmo_link_just_syms(ozmo* abfd, ozmo_section* sec, link_record* info) {
  (void)info;
  sec->output_section = ozmo_abs_section_ptr;
  sec->output_offset = sec->vma;
  abfd->just_syms = true;
}

bool ozmo_is_group_section(ozmo*, const ozmo_section* sec) {
  return (sec->flags & OZMO_SEC_GROUP) != 0 || ozmo_section_group_name(sec) != nullptr;
}

// ------------------------------------------------------------ common symbols
bool ozmo_define_common_symbol(ozmo* out, link_record* info, ozmo_link_hash_entry* h) {
  (void)out;
  (void)info;
  if (h->type != ozmo_link_hash_common) return true;
  ozmo* f = h->u.c.abfd;
  if (!f) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  ozmo_section* sec = nullptr;
  // The file's "COMMON" section (linker-made; allocated, no contents).
  for (ozmo_section* s = f->sections; s; s = s->next)
    if ((s->flags & OZMO_SEC_LINKER_CREATED) && strcmp(s->name, "COMMON") == 0) sec = s;
  if (!sec) {
    sec = ozmo_make_section_anyway_with_flags(f, "COMMON", OZMO_SEC_ALLOC | OZMO_SEC_LINKER_CREATED);
    if (!sec) return false;
    sec->elf.sh_type = elf::SHT_NOBITS;
  }
  ozmo_size align = ozmo_size(1) << h->u.c.alignment_power;
  ozmo_size off = (sec->size + align - 1) & ~(align - 1);
  ozmo_size size = h->u.c.size;
  sec->size = off + size;
  if (h->u.c.alignment_power > sec->align_log2) sec->align_log2 = h->u.c.alignment_power;
  h->type = ozmo_link_hash_defined;
  h->u.def.section = sec;
  h->u.def.value = off;
  h->size = size;
  h->elf_type = elf::STT_OBJECT;
  return true;
}

ozmo_link_hash_entry* ozmo_define_start_stop(link_record* info, const char* name, ozmo_section* sec) {
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, name, false, false, true);
  if (!h) return nullptr;
  if (!is_undef(h) && !(h->type == ozmo_link_hash_defined && h->linker_def)) return nullptr;
  bool stop = strncmp(name, "__stop_", 7) == 0 || (name[0] && strncmp(name + 1, "__stop_", 7) == 0);
  h->type = ozmo_link_hash_defined;
  h->u.def.section = sec;
  h->u.def.value = stop ? sec->size : 0;
  h->linker_def = true;
  h->def_regular = true;
  return h;
}

// ------------------------------------------------------------ input checks
bool ozmo_merge_private_ozmo_data(ozmo* ibfd, link_record* info) {
  ozmo* out = info->output_ozmo;
  if (!out || ibfd->format != ozmo_object || ozmo_get_flavour(ibfd) != ozmo_target_elf_flavour) return true;
  if (ozmo_elf_get_machine(ibfd) != elf::EM_ARM) return true;
  if (ozmo_big_endian(ibfd) != ozmo_big_endian(out)) {
    report_error("%s: compiled for a %s endian system and target is %s endian", ibfd->filename,
                 ozmo_big_endian(ibfd) ? "big" : "little", ozmo_big_endian(out) ? "big" : "little");
    ozmo_set_error(ozmo_error_wrong_format);
    return false;
  }
  // The EABI version and float-ABI bits of the first input become the
  // output's.  An input without code and without an EABI version (data
  // made into an object) goes with any.
  uint32_t in_flags = ozmo_get_private_flags(ibfd);
  Link_output* lo = link_output(out);
  auto has_code = [ibfd] {
    // (the linker's own sections, the PLT among them, may sit in any input)
    for (ozmo_section* s = ibfd->sections; s; s = s->next)
      if ((s->flags & (OZMO_SEC_CODE | OZMO_SEC_LINKER_CREATED)) == OZMO_SEC_CODE) return true;
    return false;
  };
  const bool neutral = !(in_flags & elf::EF_ARM_EABIMASK) && !has_code();
  if (!neutral && !lo->flags_merged) {
    ozmo_set_private_flags(out, in_flags);
    lo->flags_merged = true;
  } else if (!neutral) {
    uint32_t out_flags = ozmo_get_private_flags(out);
    if ((in_flags & elf::EF_ARM_EABIMASK) != (out_flags & elf::EF_ARM_EABIMASK)) {
      report_error("error: source object %s has EABI version %u, but target %s has EABI version %u",
                   ibfd->filename, unsigned(in_flags >> 24), out->filename, unsigned(out_flags >> 24));
      ozmo_set_error(ozmo_error_wrong_format);
      return false;
    }
  }
  // Every input's build attributes are merged into the output's; the first
  // input that has them gives the output its set.
  bool has_attributes = false;
  // (from the last: the attributes come after a file's code and data)
  for (ozmo_section* s = ibfd->section_last; s && !has_attributes; s = s->prev)
    has_attributes = s->elf.sh_type == elf::SHT_ARM_ATTRIBUTES;
  if (!has_attributes) return true;
  bool first = !lo->attrs_merged;
  lo->attrs_merged = true;
  if (!merge_arm_attributes(ibfd, out, first, !lo->arm.no_enum_size_warning, !lo->arm.no_wchar_size_warning))
    return false;
  // A program or shared object whose code passes floating-point arguments
  // in VFP registers says so in its header.
  if (info->kind != ozmo_link_relocatable &&
      (ozmo_get_private_flags(out) & elf::EF_ARM_EABIMASK) == elf::EF_ARM_EABI_VER5 &&
      ozmo_elf_get_obj_attr_int(out, OBJ_ATTR_PROC, elf::Tag_ABI_VFP_args) == 1)
    ozmo_set_private_flags(out, ozmo_get_private_flags(out) | elf::EF_ARM_ABI_FLOAT_HARD);
  return true;
}

bool ozmo_link_check_relocs(ozmo*, link_record*) { return true; }

void _ozmo_fix_excluded_sec_syms(ozmo* out, link_record* info) {
  (void)out;
  if (!info->hash) return;
  link_hash_each(link_state(info), info->hash, [](size_t, ozmo_link_hash_entry* h) {
    if (h->type != ozmo_link_hash_defined && h->type != ozmo_link_hash_defweak) return;
    ozmo_section* s = h->u.def.section;
    if (ozmo_is_const_section(s) || !s->output_section) return;
    ozmo_section* o = s->output_section;
    if (ozmo_is_abs_section(o) || !(o->flags & OZMO_SEC_EXCLUDE)) return;
    // Absolute at the address it would have had.
    h->u.def.value += s->output_offset + o->vma;
    h->u.def.section = ozmo_abs_section_ptr;
  });
}

bool ozmo_lookup_section_flags(link_record*, ozmo_flag_info* finfo, ozmo_section* sec) {
  if (!finfo) return true;
  if (!finfo->flags_initialized) {
    struct Name {
      const char* name;
      uint32_t bits;
    };
    static const Name names[] = {{"SHF_WRITE", 0x1}, {"SHF_ALLOC", 0x2}, {"SHF_EXECINSTR", 0x4},
                                 {"SHF_MERGE", 0x10}, {"SHF_STRINGS", 0x20}, {"SHF_INFO_LINK", 0x40},
                                 {"SHF_LINK_ORDER", 0x80}, {"SHF_OS_NONCONFORMING", 0x100},
                                 {"SHF_GROUP", 0x200}, {"SHF_TLS", 0x400}, {"SHF_ARM_PURECODE", 0x20000000}};
    for (ozmo_flag_info_list* l = finfo->flag_list; l; l = l->next) {
      for (const Name& n : names)
        if (strcmp(l->name, n.name) == 0) {
          (l->negated ? finfo->not_with_flags : finfo->only_with_flags) |= n.bits;
          l->valid = true;
        }
      if (!l->valid) report_error("unrecognized INPUT_SECTION_FLAGS type %s", l->name);
    }
    finfo->flags_initialized = true;
  }
  uint64_t f = sec->elf.sh_flags;
  return (f & finfo->only_with_flags) == finfo->only_with_flags && (f & finfo->not_with_flags) == 0;
}

void ozmo_set_gp_size(ozmo* abfd, unsigned size) { abfd->in->gp_size = size; }
unsigned ozmo_get_gp_size(ozmo* abfd) { return abfd->in->gp_size; }
