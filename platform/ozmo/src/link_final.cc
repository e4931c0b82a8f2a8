// Link orders, program-header records and the final link.
#include <cstring>

#include "link_internal.h"

using namespace ozmo_impl;

ozmo_link_order* ozmo_new_link_order(ozmo* out, ozmo_section* osec) {
  if (!out || !osec) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  ozmo_link_order* l = static_cast<ozmo_link_order*>(ozmo_zalloc(out, sizeof(ozmo_link_order)));
  if (!l) return nullptr;
  if (osec->link_order_tail) osec->link_order_tail->next = l;
  else osec->link_order_head = l;
  osec->link_order_tail = l;
  return l;
}

ozmo_link_order* ozmo_section_link_orders(const ozmo_section* osec) { return osec->link_order_head; }

bool ozmo_record_phdr(ozmo* out, unsigned long type, bool flags_valid, uint32_t flags, bool at_valid, ozmo_vma at,
                      bool includes_filehdr, bool includes_phdrs, unsigned count, ozmo_section** secs) {
  Link_phdr p{type, flags_valid, flags, at_valid, at, includes_filehdr, includes_phdrs, {}};
  p.sections.assign(secs, secs + count);
  link_output(out)->phdrs.push_back(std::move(p));
  return true;
}

bool ozmo_final_link(ozmo* out, link_record* info) {
  (void)out;
  (void)info;
  // STAND-IN: relocating and writing the output is not built yet.
  report_error("final link: not supported yet");
  ozmo_set_error(ozmo_error_sorry);
  return false;
}
