// Adding the symbols of objects and archives to a link; common symbols,
// link-once sections, start/stop symbols and the input checks.
#include <cstring>

#include "link_internal.h"

using namespace ozmo_impl;

int ozmo_use_reserved_id = 0;

bool ozmo_link_add_symbols(ozmo* abfd, link_record* info) {
  (void)abfd;
  (void)info;
  // STAND-IN: adding symbols is not built yet.
  report_error("adding symbols: not supported yet");
  ozmo_set_error(ozmo_error_sorry);
  return false;
}

bool ozmo_section_already_linked_table_init(void) { return true; }
void ozmo_section_already_linked_table_free(void) {}
bool ozmo_section_already_linked(ozmo*, ozmo_section*, link_record*) { return false; }

void ozmo_link_just_syms(ozmo* abfd, ozmo_section* sec, link_record* info) {
  (void)abfd;
  (void)info;
  sec->output_section = ozmo_abs_section_ptr;
  sec->output_offset = sec->vma;
  abfd->just_syms = true;
}

bool ozmo_is_group_section(ozmo*, const ozmo_section* sec) {
  return (sec->flags & OZMO_SEC_GROUP) != 0 || sec->elf.group_name != nullptr;
}

bool ozmo_define_common_symbol(ozmo*, link_record*, ozmo_link_hash_entry*) {
  ozmo_set_error(ozmo_error_sorry);  // STAND-IN
  return false;
}

ozmo_link_hash_entry* ozmo_define_start_stop(link_record*, const char*, ozmo_section*) {
  return nullptr;  // STAND-IN
}

bool ozmo_merge_private_ozmo_data(ozmo*, link_record*) { return true; }
bool ozmo_gc_sections(ozmo*, link_record*) { return link_sorry("--gc-sections"); }
bool ozmo_merge_sections(ozmo*, link_record*) { return true; }
bool ozmo_link_check_relocs(ozmo*, link_record*) { return true; }
void _ozmo_fix_excluded_sec_syms(ozmo*, link_record*) {}

bool ozmo_lookup_section_flags(link_record*, ozmo_flag_info* finfo, ozmo_section* sec) {
  if (!finfo) return true;
  if (!finfo->flags_initialized) {
    // STAND-IN: flag names are not read yet; every section passes.
    finfo->flags_initialized = true;
  }
  uint64_t f = sec->elf.sh_flags;
  return (f & finfo->only_with_flags) == finfo->only_with_flags && (f & finfo->not_with_flags) == 0;
}

void ozmo_set_gp_size(ozmo* abfd, unsigned size) { abfd->in->gp_size = size; }
unsigned ozmo_get_gp_size(ozmo* abfd) { return abfd->in->gp_size; }
