// STAND-INS for the parts of the ARM back end that the stubs, relaxation
// and exception-index code provide: no stubs are made and no relaxation
// pass changes anything.  Each definition goes when its real one lands.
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
