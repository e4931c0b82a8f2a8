// The back end's instance of the ARM relocation property table and the
// names its relocation messages give the codes.
#include "arm_reloc_property.h"

#include <cstdio>

#include "vantor.h"

namespace vantor {

// Null until make_arm_reloc_properties runs; the relocation code dereferences it without a test,
// so the table must exist before any scan.
Arm_reloc_properties* arm_reloc_properties = nullptr;

std::string Arm_reloc_properties::reloc_name_in_error_message(unsigned code) const {
  // A 32-bit ELF record keeps its type in the low byte of r_info, so no input record can carry a
  // code above 255.
  if (code > 255) fail_code("reloc_name_in_error_message");
  const Arm_reloc_property* p = get_reloc_property(code);
  // A code with no table entry has no name, so the message gives its number.
  if (p == nullptr) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, _("invalid reloc %u"), code);
    return buffer;
  }
  const char* prefix;
  switch (p->category()) {
    case Arm_reloc_property::CAT_STATIC:
      prefix = p->is_implemented() ? _("reloc ") : _("unimplemented reloc ");
      break;
    case Arm_reloc_property::CAT_DYNAMIC: prefix = _("dynamic reloc "); break;
    case Arm_reloc_property::CAT_PRIVATE: prefix = _("private reloc "); break;
    default: prefix = _("obsolete reloc "); break;
  }
  return prefix + p->name();
}

void make_arm_reloc_properties() {
  if (arm_reloc_properties != nullptr) report_internal_error(__FILE__, __LINE__, "do_select_as_default_target");
  // Installed before the table is constructed, so that a failure during construction already
  // reaches report_internal_error.
  elf::set_arm_reloc_fail_handler(report_internal_error);
  arm_reloc_properties = new Arm_reloc_properties;
}

}  // namespace vantor
