// The ELF and ARM operations of a link that the ARM emulation calls.  Many
// of them have nothing to do here: the work is done where it is needed, as
// each says.
#include <cstring>

#include "link_internal.h"

using namespace ozmo_impl;

bool _ozmo_elf_match_sections_by_type(ozmo*, const ozmo_section* a, ozmo*, const ozmo_section* b) {
  unsigned ta = a->elf.sh_type ? a->elf.sh_type : ozmo_elf_get_default_section_type(a->flags);
  unsigned tb = b->elf.sh_type ? b->elf.sh_type : ozmo_elf_get_default_section_type(b->flags);
  return ta == tb && (a->elf.sh_flags & ~uint64_t(0xff0)) == (b->elf.sh_flags & ~uint64_t(0xff0));
}

ozmo_section* _ozmo_elf_tls_setup(ozmo* out, link_record*) {
  for (ozmo_section* s = out->sections; s; s = s->next)
    if (s->flags & OZMO_SEC_THREAD_LOCAL) return s;
  return nullptr;
}

void _ozmo_elf_link_hash_hide_symbol(link_record*, ozmo_link_hash_entry* h, bool force_local) {
  h->hidden = true;
  if (force_local) h->forced_local = true;
}

bool ozmo_elf_record_link_assignment(ozmo*, link_record* info, const char* name, bool provide, bool hidden) {
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(info->hash, name, !provide, true, false);
  if (!h) return true;
  h->ldscript_def = true;
  // (HIDDEN, PROVIDE_HIDDEN: not exported, local in the symbol table)
  if (hidden) {
    h->hidden = true;
    if ((h->other & 3) != elf::STV_INTERNAL) h->other = static_cast<unsigned char>((h->other & ~3u) | elf::STV_HIDDEN);
  }
  return true;
}

void ozmo_elf_clear_segment_map(ozmo* out) { out->in->segments.clear(); }
bool ozmo_elf_has_script_phdrs(ozmo* out) { return !link_output(out)->phdrs.empty(); }
ozmo_size ozmo_elf_get_program_header_size(ozmo* out) { return link_output(out)->phdr_size; }
void ozmo_elf_set_program_header_size(ozmo* out, ozmo_size size) { link_output(out)->phdr_size = size; }

int ozmo_elf_discard_info(ozmo*, link_record*) { return 0; }

bool ozmo_elf_set_build_id(ozmo* out, ozmo_section* note, const char* style, bool (*write_note)(ozmo*)) {
  Link_output* lo = link_output(out);
  lo->build_id = note;
  lo->build_id_style = style;
  lo->write_build_id = write_note;
  return true;
}
ozmo_section* ozmo_elf_build_id_section(ozmo* out) { return link_output(out)->build_id; }
const char* ozmo_elf_build_id_style(ozmo* out) { return link_output(out)->build_id_style; }

bool ozmo_elf_checksum_contents(ozmo* out, void (*process)(const void*, size_t, void*), void* state) {
  const std::vector<unsigned char>& bytes = out->in->out;
  if (bytes.empty()) return false;
  process(bytes.data(), bytes.size(), state);
  return true;
}

uint32_t ozmo_elf_dynamic_sec_flags(ozmo*) {
  return OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_HAS_CONTENTS | OZMO_SEC_IN_MEMORY | OZMO_SEC_LINKER_CREATED;
}

// ---- dynamic linking: the needed libraries ----
ozmo_link_needed_list* ozmo_elf_get_needed_list(ozmo*, link_record* info) {
  return info && info->hash ? dyn_needed_list(info) : nullptr;
}
bool ozmo_elf_get_ozmo_needed_list(ozmo* abfd, ozmo_link_needed_list** list) {
  *list = nullptr;
  ozmo_link_needed_list** tail = list;
  for (const std::string& n : dyn_strings(abfd, elf::DT_NEEDED)) {
    auto* e = static_cast<ozmo_link_needed_list*>(ozmo_zalloc(abfd, sizeof(ozmo_link_needed_list)));
    char* copy = static_cast<char*>(ozmo_alloc(abfd, n.size() + 1));
    if (!e || !copy) return false;
    memcpy(copy, n.c_str(), n.size() + 1);
    e->by = abfd;
    e->name = copy;
    *tail = e;
    tail = &e->next;
  }
  return true;
}
ozmo_link_runpath_list* ozmo_elf_get_runpath_list(ozmo*, link_record* info) {
  return info && info->hash ? dyn_runpath_list(info) : nullptr;
}
void ozmo_elf_set_dt_needed_name(ozmo* abfd, const char* name) { abfd->in->dt_needed_name = name ? name : ""; }
// The first string of a shared library's dynamic entries with the tag, in
// the file's memory; none when it has no such entry.
static const char* first_dyn_string(ozmo* abfd, uint32_t tag) {
  std::vector<std::string> v = dyn_strings(abfd, tag);
  if (v.empty()) return nullptr;
  char* copy = static_cast<char*>(ozmo_alloc(abfd, v[0].size() + 1));
  if (copy) memcpy(copy, v[0].c_str(), v[0].size() + 1);
  return copy;
}
const char* ozmo_elf_get_dt_soname(ozmo* abfd) { return first_dyn_string(abfd, elf::DT_SONAME); }
void ozmo_elf_set_dyn_lib_class(ozmo* abfd, int lib_class) { abfd->in->dyn_lib_class = lib_class; }
int ozmo_elf_get_dyn_lib_class(ozmo* abfd) { return abfd->in->dyn_lib_class; }
const char* ozmo_elf_get_dt_audit(ozmo* abfd) { return first_dyn_string(abfd, elf::DT_AUDIT); }

bool ozmo_elf_size_dynamic_sections(ozmo* out, const char* soname, const char* rpath, const char* filter,
                                    const char* audit, const char* depaudit, const char* const* auxiliary,
                                    link_record* info, ozmo_section** sinterpptr) {
  dyn_name_entries(info, filter, auxiliary, audit, depaudit);
  return dyn_size_sections(out, info, soname, rpath, sinterpptr);
}
// The dynamic symbols are sized with the dynamic sections.
bool ozmo_elf_size_dynsym_hash_dynstr(ozmo*, link_record*) { return true; }
bool ozmo_elf_parse_eh_frame_entries(ozmo*, link_record*) { return true; }

// ---- ARM ----
void ozmo_elf32_arm_set_target_params(ozmo* out, link_record*, ozmo_elf32_arm_params* params) {
  Link_output* lo = link_output(out);
  lo->arm = *params;
  lo->arm_params_set = true;
}
// Interworking between ARM and Thumb code goes through the branch veneers
// (link_stubs.cc), which need no glue sections of their own.
bool ozmo_elf32_arm_add_glue_sections_to_ozmo(ozmo*, link_record*) { return true; }
void ozmo_elf32_arm_set_byteswap_code(link_record* info, int byteswap_code) {
  if (info->output_ozmo) link_output(info->output_ozmo)->byteswap_code = byteswap_code;
}
// --vfp11-denorm-fix and --fix-stm32l4xx-629360 are read by the stub sizer,
// which scans the code for both and makes their veneers with the branch
// veneers; the final link points the instructions at them.
void ozmo_elf32_arm_set_vfp11_fix(ozmo*, link_record*) {}
void ozmo_elf32_arm_set_stm32l4xx_fix(ozmo*, link_record*) {}
// Without --fix-cortex-a8 or --no-fix-cortex-a8 the workaround is on for
// ARMv7-A code (and code that names no profile), as the inputs' merged
// attributes say.
void ozmo_elf32_arm_set_cortex_a8_fix(ozmo* out, link_record*) {
  Link_output* lo = link_output(out);
  if (!lo->arm_params_set || lo->arm.fix_cortex_a8 != -1) return;
  const ozmo_obj_attribute* a = out->in->attrs.known[OBJ_ATTR_PROC];
  lo->arm.fix_cortex_a8 = a[elf::Tag_CPU_arch].i == 10 && (a[elf::Tag_CPU_arch_profile].i == 'A' || a[elf::Tag_CPU_arch_profile].i == 0);
}
// The stub sections are made by the sizer after the unused output sections
// are gone: there is nothing to keep.
void ozmo_elf32_arm_keep_private_stub_output_sections(link_record*) {}
// The mapping symbols are read where they are needed (link_code_marks).
void ozmo_elf32_arm_init_maps(ozmo*) {}
// The branches that need veneers are found by the stub sizer, the
// erratum candidates with them: nothing is sized before allocation.
bool ozmo_elf32_arm_process_before_allocation(ozmo*, link_record*) { return true; }
bool ozmo_elf32_arm_vfp11_erratum_scan(ozmo*, link_record*) { return true; }
bool ozmo_elf32_arm_stm32l4xx_erratum_scan(ozmo*, link_record*) { return true; }
bool ozmo_elf32_arm_allocate_interworking_sections(link_record*) { return true; }
// The erratum veneers' places are known once the stub sections are laid
// out; the final link reads them from there.
void ozmo_elf32_arm_vfp11_fix_veneer_locations(ozmo*, link_record*) {}
void ozmo_elf32_arm_stm32l4xx_fix_veneer_locations(ozmo*, link_record*) {}
// --long-plt comes with the options, before any output or link exists: the
// choice is the library's own for the links that follow.
namespace {
bool long_plt_entries = false;
}  // namespace
void ozmo_elf32_arm_use_long_plt(void) { long_plt_entries = true; }
namespace ozmo_impl {
bool arm_long_plt() { return long_plt_entries; }
}  // namespace ozmo_impl
