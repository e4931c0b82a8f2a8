// The assembler's instruction table as the opcode library compiles it:
// inside its own namespace, where the rows' encoders are markers that tell
// the encoding forms apart.
#ifndef VELMOR_QUILLET_ARM_TABLE_H
#define VELMOR_QUILLET_ARM_TABLE_H

#include "config/arm-backend.h"

namespace quillet_table {
#define ARM_ENCODER(name) void name();
#include "config/arm-encoders.def"
#undef ARM_ENCODER
extern const arm_opcode_entry arm_opcode_table[];
extern const unsigned arm_opcode_count;
const arm_opcode_entry* arm_opcode_find(const char* name, size_t length);
}  // namespace quillet_table

#endif
