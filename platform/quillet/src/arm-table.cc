// The markers the table's rows name as encoders: one distinct function
// each, never called for its effect.
#include "arm-table.h"

namespace quillet_table {
namespace {
volatile int marker_sink;
}
#define ARM_ENCODER(name) \
  void name() { marker_sink = __COUNTER__; }
#include "config/arm-encoders.def"
#undef ARM_ENCODER
}  // namespace quillet_table
