// The ARM instruction table: one row per mnemonic spelling, with its
// operand codes, where a condition may be written, the base encodings for
// ARM and Thumb state, the features that enable them and the encoding form
// of each.  The assembler encodes from it; the opcode library decodes with it.
#ifndef VELMOR_ARM_INSN_TABLE_H
#define VELMOR_ARM_INSN_TABLE_H

#include <cstddef>
#include <cstdint>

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

// The encoding form of a row: one name per encoder of the assembler, which
// runs the function of that name; the opcode library tells the rows' forms
// apart by it.  no_encoder: the row has no form in that state.
namespace arm_forms {
enum arm_encoder : uint8_t {
  no_encoder,
#define ARM_ENCODER(name) name,
#include "arm-insn/encoders.def"
#undef ARM_ENCODER
  encoder_count
};
}  // namespace arm_forms
using arm_forms::arm_encoder;

// The operand kinds of a row's operand codes, one name for each; the parser
// gives each kind its syntax.  The kinds from `first_optional` on may be
// left out.  A code above 0xffff holds two kinds: the ARM state's in the
// low half, the Thumb state's in the high half (`by_state`).
namespace arm_operands {
enum arm_operand_kind : uint32_t {
  op_none = 0,
  op_reg = 1,            // core register
  op_reg_npc = 2,        // core register, not r15
  op_reg_npc_nsp = 3,    // not r15; r13 refused in Thumb state before ARMv8
  op_reg_bracket = 4,    // [Rn], not r15
  op_reg_bang = 5,       // Rn{!}; r15 refused in Thumb state or with the !
  op_reg_bang_npc = 6,   // Rn{!}, not r15
  op_coproc = 7,         // p0-p15
  op_coproc_reg = 8,     // c0-c15
  op_fpa = 9,            // f0-f7
  op_vfp_s = 10,         // s0-s31
  op_vfp_d = 11,         // d0-d31
  op_neon_d = 12,
  op_neon_q = 13,        // q0-q15
  op_vfp_sd = 14,
  op_neon_dq = 15,
  op_vfp_sdq = 16,
  op_neon_scalar = 17,   // Dn[x]
  op_vfp_sys = 18,       // fpscr ... or a coprocessor register
  op_mav_f = 19,         // the Maverick registers
  op_mav_d = 20,
  op_mav_fx = 21,
  op_mav_dx = 22,
  op_mav_ax = 23,
  op_mav_dspsc = 24,
  op_wmmx_r = 25,        // iWMMXt data register wR0-wR15
  op_wmmx_c = 26,        // iWMMXt control register
  op_wmmx_g = 27,        // wCGR0-wCGR3
  op_xsc_acc = 28,       // acc0
  op_reg_list = 29,      // {r0, r4-r7}{^}
  op_vfp_s_list = 30,
  op_vfp_d_list = 31,
  op_vfp_sd_list = 32,
  op_neon_table_list = 33,  // the table of vtbl and vtbx
  op_neon_el_list = 34,     // elements or structures of vld1-vst4
  op_neon_dq_or_zero = 35,
  op_vfp_sd_or_zero = 36,
  op_vfp_sd_or_fzero = 37,  // or a floating-point zero
  op_reg_or_scalar = 38,
  op_vfp_sdq_or_scalar = 39,
  op_neon_dq_or_scalar = 40,
  op_neon_d_or_scalar = 41,
  op_vmov_list = 42,        // the operands of vmov, all its forms
  op_neon_dq_or_imm = 43,   // or a Neon immediate of up to 64 bits
  op_neon_dq_or_imm0_63 = 44,
  op_wmmx_r_or_imm0_32 = 45,
  op_imm0_7 = 47,           // immediates: #n, these two also n
  op_imm0_15 = 48,
  op_imm1_16 = 49,
  op_imm0_16 = 50,
  op_imm0_31 = 51,
  op_imm0_31_bang = 52,     // # optional, an optional ! after it
  op_imm1_32 = 53,
  op_imm0_32 = 54,
  op_imm0_63 = 55,
  op_imm_m64_63 = 56,
  op_imm1_64 = 57,
  op_imm0_64 = 58,
  op_imm0_255 = 59,
  op_num1_4 = 60,           // immediates with the # optional
  op_num0_7 = 61,
  op_num0_15 = 62,
  op_num0_31 = 63,
  op_shifter = 64,          // register with an optional shift, or immediate
  op_shifter_group = 65,    // that may carry an ALU group relocation
  op_address = 66,
  op_address_ldr = 67,      // that may carry an LDR group relocation
  op_address_ldrs = 68,     // an LDRS group relocation
  op_address_ldc = 69,      // an LDC group relocation
  op_expr = 70,
  op_num_expr = 71,         // expression, # optional
  op_branch = 72,           // expression with an optional relocation suffix
  op_half16 = 73,           // movw and movt: a 16-bit half, :lower16: or :upper16:
  op_cps_flags = 76,
  op_endian = 77,
  op_psr_dest = 78,
  op_psr_src = 79,
  op_it_cond = 80,
  op_table_branch = 81,     // [Rn, Rm] or [Rn, Rm, lsl #1]
  op_reg_or_apsr = 82,      // or APSR_nzcv
  op_reg_or_zero = 83,      // not r15
  op_reg_or_branch = 84,
  op_reg_or_num_expr = 85,
  op_fpa_or_imm = 86,
  op_wmmx_r_or_c = 87,
  op_wmmx_c_or_g = 88,
  opt_num0_7 = 89,          // the optional kinds
  opt_num0_31 = 90,
  opt_num1_32 = 91,
  opt_num0_32 = 92,
  opt_num0_65535 = 93,
  opt_hint = 94,            // {n}, 0-255
  opt_reg = 95,
  opt_reg_npc = 96,
  opt_reg_npc_nsp = 97,
  opt_reg_bang_npc = 98,
  opt_neon_d = 99,
  opt_neon_q = 100,
  opt_neon_dq = 101,
  opt_vfp_sdq = 102,
  opt_lsl = 103,            // shift, lsl only
  opt_asr = 104,
  opt_lsl_or_asr = 105,
  opt_ror = 106,            // ror #0, 8, 16 or 24
  opt_barrier = 107,        // a barrier option's name or 0-15
};
constexpr uint32_t first_optional = opt_num0_7;
constexpr uint32_t by_state(arm_operand_kind arm, arm_operand_kind thumb) { return arm | uint32_t(thumb) << 16; }
// The kind of a code in one state.
constexpr arm_operand_kind kind_in_state(uint32_t code, bool thumb) {
  return arm_operand_kind(code > 0xffff ? (thumb ? code >> 16 : code & 0xffff) : code);
}
}  // namespace arm_operands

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

#endif
