// The ARM back end's own types: feature sets, instruction-table rows, the
// instruction record the operand parser fills and the encoders finish.
#ifndef KESH_ARM_BACKEND_H
#define KESH_ARM_BACKEND_H

#include <cstdint>

#include "../kesh.h"

struct arm_feature_set {
  uint32_t core_low, core_high, coprocessor;
};

inline bool features_overlap(const arm_feature_set& a, const arm_feature_set& b) {
  return (a.core_low & b.core_low) || (a.core_high & b.core_high) || (a.coprocessor & b.coprocessor);
}
inline void features_add(arm_feature_set* to, const arm_feature_set& from) {
  to->core_low |= from.core_low;
  to->core_high |= from.core_high;
  to->coprocessor |= from.coprocessor;
}

// core_low
enum : uint32_t {
  FEAT_V1 = 0x1, FEAT_V2 = 0x2, FEAT_V2S = 0x4, FEAT_V3 = 0x8, FEAT_V3M = 0x10, FEAT_V4 = 0x20,
  FEAT_V4T = 0x40, FEAT_V5 = 0x80, FEAT_V5T = 0x100, FEAT_V5EXP = 0x200, FEAT_V5E = 0x400,
  FEAT_V5J = 0x800, FEAT_V6 = 0x1000, FEAT_V6K = 0x2000, FEAT_V8 = 0x4000, FEAT_V6T2 = 0x8000,
  FEAT_DIV_THUMB = 0x10000, FEAT_NOT_M = 0x40000, FEAT_V7 = 0x80000, FEAT_V7A = 0x100000,
  FEAT_V7R = 0x200000, FEAT_V7M = 0x400000, FEAT_V6M = 0x800000, FEAT_BARRIER = 0x1000000,
  FEAT_THUMB_MSR = 0x2000000, FEAT_DSP_THUMB = 0x4000000, FEAT_MP = 0x8000000, FEAT_SEC = 0x10000000,
  FEAT_OS = 0x20000000, FEAT_DIV_ARM = 0x40000000, FEAT_VIRT = 0x80000000,
};
// core_high
enum : uint32_t {
  FEAT_PAN = 0x1, FEAT_V8_2 = 0x2, FEAT_V8M = 0x4, FEAT_ATOMICS = 0x8, FEAT_V6T2_V8M = 0x10,
  FEAT_FP16_INST = 0x20, FEAT_V8M_MAIN = 0x40, FEAT_RAS = 0x80, FEAT_V8_3 = 0x100, FEAT_V8A = 0x200,
};
// coprocessor
enum : uint32_t {
  COP_XSCALE = 0x1, COP_MAVERICK = 0x2, COP_IWMMXT = 0x4, COP_IWMMXT2 = 0x8, COP_DOTPROD = 0x800,
  COP_NEON_RDMA = 0x1000, COP_VFP_V8_SP = 0x2000, COP_CRC = 0x4000, COP_CRYPTO = 0x8000,
  COP_NEON_V8 = 0x10000, COP_VFP_V8 = 0x20000, COP_VFP_FMA = 0x40000, COP_NEON_FMA = 0x80000,
  COP_VFP_FP16 = 0x100000, COP_VFP_D32 = 0x200000, COP_NEON_V1 = 0x400000, COP_VFP_V3 = 0x800000,
  COP_VFP_V3XD = 0x1000000, COP_VFP_V2 = 0x2000000, COP_VFP_V1 = 0x4000000, COP_VFP_V1XD = 0x8000000,
  COP_MAVERICK_FPU = 0x10000000, COP_FPA_V2 = 0x20000000, COP_FPA_V1 = 0x40000000,
  COP_ENDIAN_PURE = 0x80000000u,
};

using arm_encoder = void (*)();

struct arm_opcode_entry {
  const char* mnemonic;
  uint32_t operand_codes[8];
  uint32_t condition_tag : 4;
  uint32_t arm_value : 28;
  uint32_t thumb_value;
  const arm_feature_set* arm_features;
  const arm_feature_set* thumb_features;
  arm_encoder arm_encode;
  arm_encoder thumb_encode;
};

extern const arm_opcode_entry arm_opcode_table[];
extern const unsigned arm_opcode_count;
// The row of a mnemonic given by its first length characters (lower case), or
// null.
const arm_opcode_entry* arm_opcode_find(const char* name, size_t length);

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

// Immediate helpers (arm-encode.cc).
int arm_rotated_immediate(uint32_t value);
int thumb_modified_immediate(uint32_t value);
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
