// The ARM decoder over the assembler's instruction table.
#include "internal.h"

bool quillet_decode_arm(uint32_t, uint64_t, quillet_text*) { return false; }
bool quillet_decode_thumb16(uint16_t, uint64_t, unsigned, quillet_text*) { return false; }
bool quillet_decode_thumb32(uint32_t, uint64_t, unsigned, quillet_text*) { return false; }
