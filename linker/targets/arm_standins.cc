// STAND-INS for the parts of the ARM back end that the stubs, relaxation
// and exception-index code provide: no stubs are made and no relaxation
// pass changes anything.  Each definition goes when its real one lands.
#include "arm.h"
#include "vantor.h"

namespace vantor {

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
