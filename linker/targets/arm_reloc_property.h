// The ARM relocation property table of the back end: the shared table
// (elf/arm_reloc_property.h) with the names relocation messages use.
#ifndef VANTOR_TARGETS_ARM_RELOC_PROPERTY_H
#define VANTOR_TARGETS_ARM_RELOC_PROPERTY_H

#include <string>

#include "elf/arm_reloc_property.h"

namespace vantor {

using elf::Arm_reloc_property;

class Arm_reloc_properties : public elf::Arm_reloc_properties {
 public:
  // The code as every relocation message names it.
  std::string reloc_name_in_error_message(unsigned code) const;
};

// Made once, when the ARM target becomes the link's target.
extern Arm_reloc_properties* arm_reloc_properties;
// Builds the table; a second call is an internal error.
void make_arm_reloc_properties();

}  // namespace vantor

#endif
