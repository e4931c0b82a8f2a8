// The ARM back end's build attributes and header flags: merging the inputs'
// e_flags and ".ARM.attributes" sets into the output's, with the
// diagnostics for inputs that do not fit together, the argument kinds and
// output order of the attribute writer, and the final ELF header fields.
#ifndef VANTOR_TARGETS_ARM_ATTRIBUTES_H
#define VANTOR_TARGETS_ARM_ATTRIBUTES_H

#include <cstdint>
#include <memory>
#include <string>

#include "attributes.h"

namespace vantor {

// The merge into the output's attribute set, which the ARM target owns
// (null until the first input with attributes); the target calls the
// merges input by input while it finalizes its sections.
class Arm_eabi_attributes {
 public:
  explicit Arm_eabi_attributes(std::unique_ptr<Attributes_section_data>* merged)
      : merged_(*merged) {}

  // Merges one input's e_flags into the output's; only reports.
  static void merge_processor_specific_flags(const char* name, uint32_t in_flags,
                                             uint32_t out_flags);
  // Merges one input's attributes (null: nothing) into the output's.
  void merge_object_attributes(const char* name, const Attributes_section_data* in);

  // The merged set, null until the first input with attributes.
  Attributes_section_data* attributes_section_data() const { return merged_.get(); }
  // Makes an empty merged set when no input had one.
  Attributes_section_data* ensure_attributes_section_data();
  // One merged processor-vendor attribute; it must exist.
  const Attribute_value* get_aeabi_object_attribute(int tag) const;
  unsigned cpu_arch() const;
  unsigned cpu_arch_profile() const;

  // Whether the merged architecture runs Thumb code only.
  bool is_thumb_only() const { return thumb_only(cpu_arch(), cpu_arch_profile()); }
  static bool thumb_only(unsigned arch, unsigned profile);

  static int attribute_arg_type(int tag);
  static int attribute_output_order(int position);

  // Combines the two architectures of Tag_CPU_arch (with their secondary
  // compatible architectures, 0 for none); returns the merged value and
  // sets *secondary.  -1 is an incompatible pair (reported).
  static int combine_cpu_arch(const char* name, int out_arch, int out_secondary, int in_arch,
                              int in_secondary, int* secondary);
  static int secondary_compatible_arch(const Vendor_object_attributes& attrs);
  static void set_secondary_compatible_arch(Vendor_object_attributes* attrs, int arch);
  static std::string cpu_arch_name(unsigned arch);
  static std::string enum_size_name(unsigned value);
  static bool division_allowed(unsigned arch, unsigned profile);

  // Completes the output's ELF header: BE8, float-ABI bits, OS/ABI and
  // e_flags.  `flags` is the target's merged e_flags and is updated.
  template <bool big_endian>
  void adjust_elf_header(unsigned char* view, int length, uint32_t* flags) const;

 private:
  std::unique_ptr<Attributes_section_data>& merged_;
};

// The merge of many inputs one after the other into the output's set: the
// set the rules work on is kept from one input to the next and written to
// the merged data once, at finish(), instead of being made from it and
// written back for every input.  Nothing may read or change the merged
// data between the first add() and finish().
class Arm_attributes_merge {
 public:
  explicit Arm_attributes_merge(std::unique_ptr<Attributes_section_data>* merged);
  ~Arm_attributes_merge();
  Arm_attributes_merge(const Arm_attributes_merge&) = delete;
  Arm_attributes_merge& operator=(const Arm_attributes_merge&) = delete;

  // Merges one input's attributes (null: nothing).
  void add(const char* name, const Attributes_section_data* in);
  // Writes what was merged to the merged data.
  void finish();

 private:
  struct Sets;
  std::unique_ptr<Attributes_section_data>& merged_;
  std::unique_ptr<Sets> sets_;  // null until the first input with attributes
};

}  // namespace vantor

#endif
