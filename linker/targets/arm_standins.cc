// STAND-INS for the parts of the ARM back end that the stubs, relaxation,
// attribute merging and exception-index code provide: no stubs are made,
// no relaxation pass changes anything, and the output's architecture is
// the highest Tag_CPU_arch among the inputs.  Each definition goes when
// its real one lands.
#include "arm.h"
#include "vantor.h"

namespace vantor {

template <bool big>
int Target_arm<big>::get_aeabi_object_attribute(int tag) const {
  if (attributes_section_data_ == nullptr) report_internal_error(__FILE__, __LINE__, "get_aeabi_object_attribute");
  const Attribute_value* v =
      attributes_section_data_->vendor(Vendor_object_attributes::VENDOR_PROCESSOR).find_attribute(tag);
  if (v == nullptr) report_internal_error(__FILE__, __LINE__, "get_aeabi_object_attribute");
  return static_cast<int>(v->int_value());
}

template <bool big>
int Target_arm<big>::cpu_arch() const {
  return inputs_cpu_arch();
}

template <bool big>
void Target_arm<big>::merge_processor_specific_flags(const std::string&, uint32_t flags) {
  if (!this->are_processor_specific_flags_set()) this->set_processor_specific_flags(flags);
}

template <bool big>
void Target_arm<big>::merge_object_attributes(const char*, const Attributes_section_data* pasd) {
  if (pasd == nullptr) return;
  const Attribute_value* v =
      pasd->vendor(Vendor_object_attributes::VENDOR_PROCESSOR).find_attribute(6);
  if (v != nullptr) note_input_cpu_arch(static_cast<int>(v->int_value()));
}

template <bool big>
int Target_arm<big>::do_attribute_output_order(int i) const {
  return i;
}

template <bool big>
bool Target_arm<big>::find_branch_stub(const Arm_branch_stub_query&, Arm_found_stub*) const {
  return false;
}

template <bool big>
uint32_t Target_arm<big>::v4bx_veneer_address(const Relobj*, unsigned, unsigned) const {
  report_internal_error(__FILE__, __LINE__, "v4bx_veneer_address");
}

template <bool big>
bool Target_arm<big>::relax(int, Input_object_list*, Global_symbol_table*, Output_layout*) {
  return false;
}

template <bool big>
void Target_arm<big>::scan_reloc_for_stub(unsigned, const Global_symbol*, Arm_relobj<big>*,
                                          unsigned, unsigned, uint32_t, int32_t, uint32_t, bool) {}

template <bool big>
void Target_arm<big>::fix_exidx_coverage(Output_layout*, const Input_object_list*,
                                         Global_symbol_table*) {}

#define INSTANTIATE(big)                                                                      \
  template int Target_arm<big>::get_aeabi_object_attribute(int) const;                       \
  template int Target_arm<big>::cpu_arch() const;                                             \
  template void Target_arm<big>::merge_processor_specific_flags(const std::string&, uint32_t); \
  template void Target_arm<big>::merge_object_attributes(const char*,                         \
                                                         const Attributes_section_data*);     \
  template int Target_arm<big>::do_attribute_output_order(int) const;                         \
  template bool Target_arm<big>::find_branch_stub(const Arm_branch_stub_query&,               \
                                                  Arm_found_stub*) const;                     \
  template uint32_t Target_arm<big>::v4bx_veneer_address(const Relobj*, unsigned, unsigned)   \
      const;                                                                                  \
  template bool Target_arm<big>::relax(int, Input_object_list*, Global_symbol_table*,         \
                                       Output_layout*);                                       \
  template void Target_arm<big>::scan_reloc_for_stub(unsigned, const Global_symbol*,          \
                                                     Arm_relobj<big>*, unsigned, unsigned,    \
                                                     uint32_t, int32_t, uint32_t, bool);      \
  template void Target_arm<big>::fix_exidx_coverage(Output_layout*, const Input_object_list*, \
                                                    Global_symbol_table*);

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
