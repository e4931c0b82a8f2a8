// The ARM back end's own types: feature sets, instruction-table rows, the
// instruction record the operand parser fills and the encoders finish.
#ifndef KESH_ARM_BACKEND_H
#define KESH_ARM_BACKEND_H

#include <cstdint>

#include "../kesh.h"
#include "arm-insn/fields.h"
#include "arm-insn/table.h"

// Relocation requests carried in the instruction record: the object-file
// library's codes.
enum { no_request = -1 };

struct arm_operand {
  uint32_t reg_number;
  uint32_t immediate;
  uint32_t shift_amount;
  struct { uint32_t kind, size; } element_type;
  unsigned present : 1, is_register : 1, imm_is_register : 1, is_scalar : 1, imm_is_alignment : 1,
      imm_is_float : 1, reg_imm_pair : 1, is_vector : 1, is_quad : 1, is_single : 1, has_relocation : 1,
      writeback : 1, pre_indexed : 1, post_indexed : 1, negative : 1, shifted : 1, shift_kind : 3,
      shift_by_register : 1;
};

struct arm_vector_type {
  struct { uint32_t kind, size; } element[4];
  uint32_t count;
};

enum { NT_none = 0, NT_untyped = 1, NT_integer = 2, NT_float = 3, NT_poly = 4, NT_signed = 5, NT_unsigned = 6 };

struct arm_instruction {
  const char* error_text;
  uint32_t value;
  int insn_size;
  int size_request;
  int condition;
  int unconditional_value;
  arm_vector_type vector_type;
  int is_neon;
  int relax_kind;
  struct {
    int type;
    expression_value exp;
    int pc_relative;
  } relocation;
  int it_role;
  arm_operand operands[6];
};

extern arm_instruction inst;
extern const arm_opcode_entry* current_row;
extern bool thumb_mode;
extern bool unified_syntax;
extern arm_feature_set cpu_features, arm_features_used, thumb_features_used;

// Operand parsing (arm-operands.cc).
bool parse_operands(char* text, const uint32_t* codes, bool thumb);
// An instruction error with a value in it; the text lasts until the next call.
const char* arm_error_text(const char* format, long value);
int parse_condition_letters(const char* two);
bool read_neon_type_suffix(char** text, arm_vector_type* type, unsigned limit, const char** error);
bool arm_deprecation_warnings();
int reg_lookup_core(char** text);
bool try_register_alias(const char* statement);
void s_arm_unreq(int);

// A group relocation request (ALU, LDR, LDRS or LDC, pc- or sb-relative).
inline bool arm_group_request(int type) {
  return type >= OZMO_RELOC_ARM_ALU_PC_G0_NC && type <= OZMO_RELOC_ARM_LDC_SB_G2;
}

// No processor named: every core feature ("all").
inline bool arm_all_processor() { return cpu_features.core_low == 0xffffffffu && cpu_features.core_high == 0xffffffffu; }

// An M-profile processor (its special registers and MRS/MSR forms).
inline bool arm_m_profile() {
  if (arm_all_processor()) return false;
  return (cpu_features.core_low & (FEAT_V7M | FEAT_V6M)) || (cpu_features.core_high & (FEAT_V8M | FEAT_V8M_MAIN));
}

// A Thumb-1 byte-group request (#:lower0_7: ... #:upper8_15:).
inline bool thumb_byte_group_request(int type) {
  return type >= OZMO_RELOC_ARM_THUMB_ALU_ABS_G0_NC && type <= OZMO_RELOC_ARM_THUMB_ALU_ABS_G3_NC;
}

// Immediate helpers (the encodings of the field layouts; the rest in arm-encode.cc).
using arm_insn::arm_rotated_immediate;
using arm_insn::t2_modified_immediate;
bool arm_complement_data_op(uint32_t* insn, uint32_t value);
void arm_fill_rotated_immediate(uint32_t value);

// Fix-ups (arm-fixups.cc).
// A defined Thumb function as an address operand: ADR and ADRL add 1.
bool arm_thumb_function_address(const expression_value& e);
fixup_entry* arm_insn_fixup_new(frag_block* frag, address_word where, int size, expression_value* e, bool pcrel,
                                int reloc);

// Automatic IT blocks (arm-thumb.cc).
extern int implicit_it_mode;
void close_automatic_it_block();
bool thumb_explicit_it_open();
void automatic_it_for_instruction(int condition);

// Processor selection and build attributes (arm-processors.cc).
extern arm_feature_set selected_features;
extern bool warn_deprecated;
extern bool attributes_set_explicitly[71];
bool arm_handle_m_option(const char* arg);
void arm_select_processor();
bool arm_processor_selected();
const arm_feature_set* arm_object_arch();  // the .object_arch architecture, none when not given
void aeabi_set_public_attributes();
void s_arm_cpu(int);
void s_arm_arch(int);
void s_arm_object_arch(int);
void s_arm_fpu(int);
void s_arm_arch_extension(int);

// Mapping state (arm-backend.cc).
void arm_enter_mapping_state(int state);

// Unwind (arm-unwind.cc).
extern const pseudo_op_entry arm_unwind_pseudo_table[];

// Literal pools (arm-backend.cc).
bool literal_pool_add(expression_value* e, int size, expression_value* out_label);
void literal_pools_dump_all();
void s_arm_ltorg(int);

#endif
