// libquillet's inner parts: the ARM decoder's entry points.
#ifndef VELMOR_QUILLET_INTERNAL_H
#define VELMOR_QUILLET_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillet/quillet.h"

int quillet_print_insn_little_arm(ozmo_vma address, disassemble_info* info);
int quillet_print_insn_big_arm(ozmo_vma address, disassemble_info* info);
bool quillet_arm_symbol_is_valid(ozmo_symbol* sym, disassemble_info* info);
void quillet_arm_init(disassemble_info* info);
void quillet_arm_free(disassemble_info* info);
void quillet_arm_usage(FILE* stream);

// One decoded instruction: its text and, for a branch or literal load, the
// address it names (printed through the caller's address routine).
struct quillet_text {
  char text[256];
  size_t length = 0;
  bool has_target = false;
  uint64_t target = 0;
  const char* after_target = "";  // text after the address
};

// IT-block state of the Thumb decoder.
struct quillet_it_state {
  unsigned state = 0;  // condition (bits 4-7) and mask (bits 0-3); 0 outside a block
};

// Decoders over the assembler's instruction table: true when a row
// decodes the word.
bool quillet_decode_arm(uint32_t insn, uint64_t address, quillet_text* out);
bool quillet_decode_neon(uint32_t insn, unsigned cond, quillet_text* out);
bool decode_neon_v8_extra(uint32_t insn, quillet_text* out);
bool quillet_decode_thumb16(uint16_t insn, uint64_t address, unsigned cond, quillet_text* out);
bool quillet_decode_thumb32(uint32_t insn, uint64_t address, unsigned cond, quillet_text* out);

#endif
