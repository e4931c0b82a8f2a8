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
