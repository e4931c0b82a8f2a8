// STAND-IN for the relaxation hook: no pass changes anything, so no stub
// table is made and branches that cannot reach stay relocation overflows.
// It goes when the layout runs relaxation passes and can replace an input
// section by its stub group's owner (arm_relax.cc has the pass's parts).
#include "arm.h"
#include "vantor.h"

namespace vantor {

template <bool big>
bool Target_arm<big>::relax(int, Input_object_list*, Global_symbol_table*, Output_layout*) {
  return false;
}

#define INSTANTIATE(big)                                                                      \
  template bool Target_arm<big>::relax(int, Input_object_list*, Global_symbol_table*,         \
                                       Output_layout*);

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
