// VFP encoders (unified and classic mnemonics with their type suffixes,
// ARMv8 rounding and conversions, half precision) and the Neon encoders
// (every Neon row, the ARMv8 cryptography, CRC32 in Thumb state, the
// ARMv8.1-8.3 additions).
#include <algorithm>
#include <cstring>
#include <utility>

#include "arm-backend.h"

#define OP(i) inst.operands[i]
#define SET_ERROR(text)                             \
  do {                                              \
    if (!inst.error_text) inst.error_text = (text); \
  } while (0)

// Register fields: d (bits 12-15, 22), n (16-19, 7), m (0-3, 5).
static uint32_t vfp_d(const arm_operand& o) {
  uint32_t r = o.reg_number;
  return o.is_single ? (r >> 1) << 12 | (r & 1) << 22 : (r & 15) << 12 | (r >> 4) << 22;
}
static uint32_t vfp_n(const arm_operand& o) {
  uint32_t r = o.reg_number;
  return o.is_single ? (r >> 1) << 16 | (r & 1) << 7 : (r & 15) << 16 | (r >> 4) << 7;
}
static uint32_t vfp_m(const arm_operand& o) {
  uint32_t r = o.reg_number;
  return o.is_single ? (r >> 1) | (r & 1) << 5 : (r & 15) | (r >> 4) << 5;
}
static uint32_t quad_as_double(const arm_operand& o) { return o.is_quad ? o.reg_number * 2 : o.reg_number; }
static uint32_t neon_d(const arm_operand& o) { uint32_t r = quad_as_double(o); return (r & 15) << 12 | (r >> 4) << 22; }
static uint32_t neon_n(const arm_operand& o) { uint32_t r = quad_as_double(o); return (r & 15) << 16 | (r >> 4) << 7; }
static uint32_t neon_m(const arm_operand& o) { uint32_t r = quad_as_double(o); return (r & 15) | (r >> 4) << 5; }

static uint32_t cond_bits() { return inst.value & 0xf0000000u; }

// The element size of the first type suffix (0 when none).
static uint32_t type_size(int i = 0) {
  return (uint32_t)i < inst.vector_type.count ? inst.vector_type.element[i].size : 0;
}
static uint32_t type_kind(int i = 0) {
  return (uint32_t)i < inst.vector_type.count ? inst.vector_type.element[i].kind : (uint32_t)NT_none;
}

// Element types allowed by a row: signed, unsigned, integer and untyped
// sizes 8-64, polynomial and single-precision float.
enum : uint32_t {
  T_S8 = 0x1, T_S16 = 0x2, T_S32 = 0x4, T_S64 = 0x8, T_U8 = 0x10, T_U16 = 0x20, T_U32 = 0x40, T_U64 = 0x80,
  T_I8 = 0x100, T_I16 = 0x200, T_I32 = 0x400, T_I64 = 0x800, T_X8 = 0x1000, T_X16 = 0x2000, T_X32 = 0x4000,
  T_X64 = 0x8000, T_P8 = 0x10000, T_P16 = 0x20000, T_F16 = 0x40000, T_F32 = 0x80000, T_F64 = 0x100000,
  T_P64 = 0x200000,
  T_S8_32 = T_S8 | T_S16 | T_S32, T_S8_64 = T_S8_32 | T_S64, T_S16_32 = T_S16 | T_S32, T_S16_64 = T_S16_32 | T_S64,
  T_SU8_32 = T_S8_32 | T_U8 | T_U16 | T_U32, T_SU8_64 = T_SU8_32 | T_S64 | T_U64,
  T_SU16_64 = T_S16_64 | T_U16 | T_U32 | T_U64, T_I8_32 = T_I8 | T_I16 | T_I32, T_I16_64 = T_I16 | T_I32 | T_I64,
  T_X8_32 = T_X8 | T_X16 | T_X32, T_X8_64 = T_X8_32 | T_X64,
};

// The type bit of an element type (0 for none).
static uint32_t neon_type_bit(uint32_t kind, uint32_t size) {
  uint32_t step = size == 8 ? 0 : size == 16 ? 1 : size == 32 ? 2 : size == 64 ? 3 : 4;
  if (step == 4) return 0;
  switch (kind) {
    case NT_signed: return T_S8 << step;
    case NT_unsigned: return T_U8 << step;
    case NT_integer: return T_I8 << step;
    case NT_untyped: return T_X8 << step;
    case NT_poly: return size == 8 ? T_P8 : size == 16 ? T_P16 : size == 64 ? T_P64 : 0u;
    case NT_float: return size == 16 ? T_F16 : size == 32 ? T_F32 : size == 64 ? T_F64 : 0u;
    default: return 0;
  }
}

// Whether an element type is among the allowed ones: signed and unsigned
// stand for integer when the row names no sign, and any kind for the
// untyped element of its size when the row takes untyped elements.
static bool neon_type_allowed(uint32_t kind, uint32_t size, uint32_t allowed) {
  if (allowed & T_F32) allowed |= T_F16;  // half precision where single is (checked for the feature apart)
  if (allowed & neon_type_bit(kind, size)) return true;
  if ((kind == NT_signed || kind == NT_unsigned) && !(allowed & (T_S8_64 | T_U8 | T_U16 | T_U32 | T_U64)) &&
      (allowed & neon_type_bit(NT_integer, size)))
    return true;
  return kind != NT_none && (allowed & neon_type_bit(NT_untyped, size)) != 0;
}

static void record_feature_use(uint32_t coprocessor_bits) {
  arm_feature_set f = {0, 0, coprocessor_bits};
  features_add(thumb_mode ? &thumb_features_used : &arm_features_used, f);
}

// Half precision (ARMv8.2): a scalar instruction takes coprocessor field
// 9 in place of 10; Neon forms need the same feature.
static bool half_precision_allowed() {
  if (!(cpu_features.core_high & FEAT_FP16_INST)) {
    SET_ERROR("selected processor does not support fp16 instruction");
    return false;
  }
  arm_feature_set f = {0, FEAT_FP16_INST, 0};
  features_add(thumb_mode ? &thumb_features_used : &arm_features_used, f);
  return true;
}
static void vfp_half_step() {
  if (inst.condition != 14)
    report_warning("ARMv8.2 scalar fp16 instruction cannot be conditional, the behaviour is UNPREDICTABLE");
  if (half_precision_allowed()) inst.value = (inst.value & ~0xf00u) | 0x900;
}
static bool is_half() { return type_kind() == NT_float && type_size() == 16; }
static bool neon_half_check() { return !is_half() || half_precision_allowed(); }

// Neon registers of one width: all D or all Q (scalars and immediates aside).
static bool neon_same_width(int count) {
  for (int i = 1; i < count; ++i)
    if (OP(i).present && OP(i).is_vector && !OP(i).is_scalar && OP(i).is_quad != OP(0).is_quad) {
      SET_ERROR("invalid instruction shape");
      return false;
    }
  return true;
}

// The VFP registers of an instruction must be as wide as its type: S for
// f32 and f16, D for f64.
static bool vfp_width_matches(int n) {
  uint32_t size = type_size();
  for (int i = 0; i < n; ++i)
    if (OP(i).present && OP(i).is_quad) {
      SET_ERROR("invalid instruction shape");
      return false;
    }
  if (inst.vector_type.count == 1 && type_kind() != NT_float) {
    // A VFP operation takes a floating-point type or none.
    SET_ERROR("bad type in Neon instruction");
    return false;
  }
  if (inst.vector_type.count != 1 || (size != 16 && size != 32 && size != 64)) return true;
  for (int i = 0; i < n; ++i)
    if (OP(i).present && OP(i).is_vector && !OP(i).is_scalar && OP(i).is_single != (size != 64)) {
      SET_ERROR("operand size must match register width");
      return false;
    }
  return true;
}

// d16-d31 need the 32-register VFP; their use is recorded for the build
// attributes.
static bool check_double_regs(int n) {
  for (int i = 0; i < n; ++i)
    if (OP(i).present && OP(i).is_vector && !OP(i).is_single && !OP(i).is_quad && !OP(i).is_scalar &&
        !(cpu_features.coprocessor & COP_VFP_V1)) {
      // A single-precision unit has no D registers.
      SET_ERROR("selected FPU does not support instruction");
      return false;
    }
  for (int i = 0; i < n; ++i)
    if (OP(i).present && OP(i).is_vector && !OP(i).is_single && !OP(i).is_quad && !OP(i).is_scalar && OP(i).reg_number > 15) {
      if (!(cpu_features.coprocessor & COP_VFP_D32)) {
        SET_ERROR("D register out of range for selected VFP version");
        return false;
      }
      record_feature_use(COP_VFP_D32);
    }
  return true;
}

// Unified VFP arithmetic rows keep their base in the table value: the
// single-precision encoding without condition, with 0x100 added for doubles.
static void vfp_three(uint32_t base) {
  bool dbl = !OP(0).is_single;
  int n = OP(1).present ? 1 : 0;
  if (OP(0).is_single != OP(n).is_single || OP(0).is_single != OP(2).is_single) {
    SET_ERROR("operand types must match");
    return;
  }
  check_double_regs(3);
  inst.value = cond_bits() | base | (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_n(OP(n ? 1 : 0)) | vfp_m(OP(2));
}

// Neon three-register same-length forms: vadd.i32 q0, q1, q2 ...
static void neon_three(uint32_t base, bool sized) {
  int n = OP(1).present ? 1 : 0;
  uint32_t size = type_size();
  uint32_t sz = size == 8 ? 0 : size == 16 ? 1 : size == 32 ? 2 : 3;
  inst.value = 0xf2000000u | base | (OP(0).is_quad ? 0x40 : 0) | (sized ? sz << 20 : 0) | neon_d(OP(0)) |
               neon_n(OP(n)) | neon_m(OP(2));
}

static uint32_t size_bits_of(uint32_t size) { return size == 8 ? 0 : size == 16 ? 1 : size == 32 ? 2 : 3; }

static bool is_neon_shape() { return OP(0).is_quad || (!OP(0).is_single && type_kind() != NT_float && type_kind() != NT_none) || (!OP(0).is_single && type_kind() == NT_float && type_size() != 64); }

struct vfp_arith_row {
  uint32_t vfp_base;   // VFP single-precision base
  uint32_t neon_int;   // Neon integer base (0: none)
  uint32_t neon_float; // Neon float base (0: none)
};

static const vfp_arith_row vfp_arith[] = {
    /* 0 vadd */ {0x0e300a00, 0x00000800, 0x00000d00},
    /* 1 vsub */ {0x0e300a40, 0x01000800, 0x00200d00},
    /* 2 vmul */ {0x0e200a00, 0x00000910, 0x01000d10},
    /* 3 vdiv */ {0x0e800a00, 0, 0},
    /* 4 vmla */ {0x0e000a00, 0x00000900, 0x00000d10},
    /* 5 vmls */ {0x0e000a40, 0x01000900, 0x00200d10},
    /* 6 vnmul */ {0x0e200a40, 0, 0},
    /* 7 vnmla */ {0x0e100a40, 0, 0},
    /* 8 vnmls */ {0x0e100a00, 0, 0},
    /* 9 vfma */ {0x0ea00a00, 0, 0x00000c10},
    /* 10 vfms */ {0x0ea00a40, 0, 0x00200c10},
    /* 11 vfnma */ {0x0e900a40, 0, 0},
    /* 12 vfnms */ {0x0e900a00, 0, 0},
};

uint32_t neon_scalar_field(const arm_operand& s, uint32_t size);
void neon_move_immediate(const arm_operand& a, const arm_operand& b, bool vmvn);

void encode_vfp_arith() {
  inst.is_neon = 1;
  const uint32_t which = inst.value & 0xff;
  const vfp_arith_row& row = vfp_arith[which];
  if (inst.vector_type.count == 0) { SET_ERROR("operand types can't be inferred"); return; }
  if (OP(2).is_scalar) {
    // Multiply (-accumulate) by a scalar: vmul.f32 q0, q1, d4[1].
    static const uint32_t by_scalar[] = {0, 0, 0xf2800840, 0, 0xf2800040, 0xf2800440};
    if (which >= 6 || !by_scalar[which] || OP(0).is_single) { SET_ERROR("bad arguments to instruction"); return; }
    if (inst.condition != 14 && !thumb_mode) SET_ERROR("instruction cannot be conditional");
    uint32_t size = type_size();
    if (inst.vector_type.count != 1 || !neon_type_allowed(type_kind(), size, T_I16 | T_I32 | T_F32)) {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    if (!neon_half_check() || !neon_same_width(2)) return;
    int n = OP(1).present ? 1 : 0;
    uint32_t field = neon_scalar_field(OP(2), size);
    inst.value = by_scalar[which] | (OP(0).is_quad ? 1u << 24 : 0) | (type_kind() == NT_float ? 0x100 : 0) |
                 size_bits_of(size) << 20 | neon_d(OP(0)) | neon_n(OP(n)) | field;
    return;
  }
  if (is_neon_shape() && OP(0).is_vector && !OP(0).is_single) {
    if (inst.condition != 14 && !thumb_mode) SET_ERROR("instruction cannot be conditional");
    if (!neon_same_width(3)) return;
    static const uint32_t neon_types[] = {T_I8_32 | T_I64 | T_F32, T_I8_32 | T_I64 | T_F32, T_I8_32 | T_P8 | T_F32, 0,
                                          T_I8_32 | T_F32, T_I8_32 | T_F32, 0, 0, 0, T_F32, T_F32};
    if (which < sizeof neon_types / sizeof neon_types[0] &&
        !(inst.vector_type.count == 1 && neon_type_allowed(type_kind(), type_size(), neon_types[which]))) {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    if (type_kind() == NT_float) {
      if (!row.neon_float) { SET_ERROR("bad type in Neon instruction"); return; }
      if (!neon_half_check()) return;
      neon_three(row.neon_float | (is_half() ? 1u << 20 : 0), false);
    } else {
      if (!row.neon_int) { SET_ERROR("bad type in Neon instruction"); return; }
      // vmul.p8: the polynomial multiply has U set.
      neon_three(row.neon_int | (type_kind() == NT_poly && (inst.value & 0xff) == 2 ? 1u << 24 : 0), true);
    }
    return;
  }
  if (inst.condition == 14) inst.value = 0xe0000000u;
  else inst.value = (uint32_t)inst.condition << 28;
  if (!vfp_width_matches(3)) return;
  vfp_three(row.vfp_base);
  if (is_half() && !inst.error_text) vfp_half_step();
}

// Two-register VFP forms indexed by the table value.
static const uint32_t vfp_two_base[] = {
    /* 0 vabs */ 0x0eb00ac0, /* 1 vneg */ 0x0eb10a40, /* 2 vsqrt */ 0x0eb10ac0,
    /* 3 vcmp */ 0x0eb40a40, /* 4 vcmpe */ 0x0eb40ac0,
};

void encode_vfp_two() {
  inst.is_neon = 1;
  uint32_t which = inst.value & 0xff;
  if (inst.vector_type.count == 0) { SET_ERROR("operand types can't be inferred"); return; }
  inst.value = (inst.condition == 14 ? 0xe0000000u : (uint32_t)inst.condition << 28);
  if (OP(0).is_quad || (!OP(0).is_single && !(type_kind() == NT_float && type_size() == 64))) {
    // Neon vabs/vneg; vsqrt, vcmp and vcmpe have no Neon form.
    if (which > 1) { SET_ERROR("operand size must match register width"); return; }
    if (!(inst.vector_type.count == 1 && neon_type_allowed(type_kind(), type_size(), T_S8_32 | T_F32))) {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    if (!neon_half_check() || !neon_same_width(2)) return;
    uint32_t base = which == 0 ? 0xf3b10300u : 0xf3b10380u;
    uint32_t size = type_size();
    uint32_t sz = size == 8 ? 0 : size == 16 ? 1 : 2;
    inst.value = base | sz << 18 | (type_kind() == NT_float ? 0x400 : 0) | (OP(0).is_quad ? 0x40 : 0) |
                 neon_d(OP(0)) | neon_m(OP(1));
    return;
  }
  bool dbl = !OP(0).is_single;
  check_double_regs(2);
  if (!vfp_width_matches(2)) return;
  if (which >= 3 && OP(1).present && !OP(1).is_register) {
    inst.value |= vfp_two_base[which] | 0x10000 | (dbl ? 0x100 : 0) | vfp_d(OP(0));
  } else if (OP(0).is_single != OP(1).is_single) {
    SET_ERROR("operand types must match");
    return;
  } else {
    inst.value |= vfp_two_base[which] | (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_m(OP(1));
  }
  if (is_half() && !inst.error_text) vfp_half_step();
}

// vcvt with its pair of type suffixes.
static uint32_t vfp_condition_bits() {
  return inst.condition == 14 ? 0xe0000000u : (uint32_t)inst.condition << 28;
}

static bool need_vfp_v8_double(bool dbl) {
  if (dbl && !(cpu_features.coprocessor & COP_VFP_V8)) {
    SET_ERROR("selected FPU does not support instruction");
    return false;
  }
  if (dbl) record_feature_use(COP_VFP_V8);
  return true;
}

static bool outside_it_block() {
  if (thumb_mode && inst.condition != 14) {
    SET_ERROR("instruction not allowed in IT block");
    return false;
  }
  return true;
}

// A Neon reading of a two-register conversion or rounding: quad registers,
// or doubles of 32-bit (or 16-bit) elements.
static bool neon_register_shape(uint32_t s0, uint32_t s1) {
  if (OP(0).is_quad || OP(1).is_quad) return true;
  return !OP(0).is_single && !OP(1).is_single && s0 == s1 && (s0 == 32 || s0 == 16);
}

// Fixed-point VFP conversions: vcvt.f32.s32 s0, s0, #16 and the like.  The
// fraction bits f give imm = size - f, split into bits 0-3 and bit 5.
static void vfp_cvt_fixed(uint32_t k0, uint32_t s0, uint32_t k1, uint32_t s1, uint32_t c) {
  bool to_fixed = k0 != NT_float;
  uint32_t fk = to_fixed ? k1 : k0, fs = to_fixed ? s1 : s0;  // the float side
  uint32_t ik = to_fixed ? k0 : k1, is = to_fixed ? s0 : s1;  // the fixed-point side
  if (fk != NT_float || (fs != 32 && fs != 64) || (ik != NT_signed && ik != NT_unsigned) || (is != 16 && is != 32)) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  bool dbl = fs == 64;
  if (OP(0).is_single == dbl || OP(1).is_single == dbl) { SET_ERROR("operand size must match register width"); return; }
  if (OP(0).reg_number != OP(1).reg_number) { SET_ERROR("operands 0 and 1 must be the same register"); return; }
  uint32_t f = OP(2).immediate;
  if (is == 16 && f > 16) { SET_ERROR("immediate value out of range, expected range [0, 16]"); return; }
  if (is == 32 && (f < 1 || f > 32)) { SET_ERROR("immediate value out of range, expected range [1, 32]"); return; }
  check_double_regs(1);
  uint32_t imm = is - f;
  inst.value = c | 0x0eba0a40 | (to_fixed ? 0x40000 : 0) | (ik == NT_unsigned ? 0x10000 : 0) | (dbl ? 0x100 : 0) |
               (is == 32 ? 0x80 : 0) | vfp_d(OP(0)) | imm >> 1 | (imm & 1) << 5;
}

void encode_vfp_cvt() {
  inst.is_neon = 1;
  uint32_t c = vfp_condition_bits();
  bool round_mode = (inst.value & 0xff) == 1;  // vcvtr
  bool vfp_only = (inst.value & 0xff) == 2;    // vcvtz
  if (inst.vector_type.count != 2) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  uint32_t k0 = type_kind(0), s0 = type_size(0), k1 = type_kind(1), s1 = type_size(1);
  if (vfp_only && (k0 == NT_float || OP(2).present)) { SET_ERROR("bad type in Neon instruction"); return; }
  if (!vfp_only && neon_register_shape(s0, s1)) {
    if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
    if (k0 == NT_float && k1 == NT_float) {
      // Between single and half precision: vcvt.f16.f32 Dd, Qm / vcvt.f32.f16 Qd, Dm.
      if (s0 == 16 && s1 == 32 && !OP(0).is_quad && OP(1).is_quad) {
        inst.value = 0xf3b60600u | neon_d(OP(0)) | neon_m(OP(1));
        return;
      }
      if (s0 == 32 && s1 == 16 && OP(0).is_quad && !OP(1).is_quad) {
        inst.value = 0xf3b60700u | neon_d(OP(0)) | neon_m(OP(1));
        return;
      }
      SET_ERROR("operand size must match register width");
      return;
    }
    // 32-bit elements, or (ARMv8.2) 16-bit integers and half precision.
    if (OP(0).is_quad != OP(1).is_quad || s0 != s1 || (s0 != 32 && s0 != 16) || round_mode) {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    bool half = s0 == 16;
    if (half && !half_precision_allowed()) return;
    uint32_t op;
    if (k0 == NT_float && k1 == NT_signed) op = 0;
    else if (k0 == NT_float && k1 == NT_unsigned) op = 1;
    else if (k0 == NT_signed && k1 == NT_float) op = 2;
    else if (k0 == NT_unsigned && k1 == NT_float) op = 3;
    else {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    uint32_t q = OP(0).is_quad ? 0x40 : 0;
    if (OP(2).present && OP(2).immediate != 0) {
      // Fixed point: imm6 = 64 - fraction bits (1-32, or 1-16 for 16-bit
      // elements, whose form has bit 9 clear).
      uint32_t f = OP(2).immediate;
      if (f < 1 || f > s0) { SET_ERROR("immediate out of range"); return; }
      inst.value = (0xf2800e10u & ~(half ? 0x200u : 0u)) | (op & 1) << 24 | (op & 2) << 7 | (64 - f) << 16 | q |
                   neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    inst.value = (half ? 0xf3b70600u : 0xf3bb0600u) | op << 7 | q | neon_d(OP(0)) | neon_m(OP(1));
    return;
  }
  check_double_regs(2);
  uint32_t d = vfp_d(OP(0)), m = vfp_m(OP(1));
  if (OP(2).present) {
    if (round_mode) { SET_ERROR("bad type in Neon instruction"); return; }
    vfp_cvt_fixed(k0, s0, k1, s1, c);
    return;
  }
  if (k0 == NT_float && k1 == NT_float) {
    if (s0 == 64 && s1 == 32 && !OP(0).is_single && OP(1).is_single) {
      inst.value = c | 0x0eb70ac0 | d | m;
      return;
    }
    if (s0 == 32 && s1 == 64 && OP(0).is_single && !OP(1).is_single) {
      inst.value = c | 0x0eb70bc0 | d | m;
      return;
    }
    if (s0 == 16 || s1 == 16) {
      SET_ERROR("half-precision conversions need vcvtb or vcvtt");
      return;
    }
  }
  if (k0 == NT_float && (k1 == NT_signed || k1 == NT_unsigned) && s1 == 32 && OP(1).is_single) {
    bool dbl = s0 == 64;
    if (dbl == OP(0).is_single) { SET_ERROR("operand types must match"); return; }
    inst.value = c | 0x0eb80a40 | (k1 == NT_signed ? 0x80 : 0) | (dbl ? 0x100 : 0) | d | m;
    if (s0 == 16) vfp_half_step();
    return;
  }
  if ((k0 == NT_signed || k0 == NT_unsigned) && s0 == 32 && k1 == NT_float && OP(0).is_single) {
    bool dbl = s1 == 64;
    if (dbl == OP(1).is_single) { SET_ERROR("operand types must match"); return; }
    inst.value = c | 0x0ebc0a40 | (k0 == NT_signed ? 0x10000 : 0) | (round_mode ? 0 : 0x80) | (dbl ? 0x100 : 0) | d | m;
    if (s1 == 16) vfp_half_step();
    return;
  }
  // Conversions toward zero between 16-bit integers and half precision have
  // no encoding without fraction bits; neither has anything else left here.
  SET_ERROR("bad type in Neon instruction");
}

// vcvta, vcvtn, vcvtp, vcvtm (the table value is the rounding mode 0-3):
// float to integer with a directed rounding.
void encode_vfp_cvt_directed() {
  inst.is_neon = 1;
  uint32_t rm = inst.value & 3;
  if (!outside_it_block()) return;
  if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
  if (inst.vector_type.count != 2) { SET_ERROR("bad type in Neon instruction"); return; }
  uint32_t k0 = type_kind(0), s0 = type_size(0), k1 = type_kind(1), s1 = type_size(1);
  if ((k0 != NT_signed && k0 != NT_unsigned) || k1 != NT_float) { SET_ERROR("invalid instruction shape"); return; }
  if (neon_register_shape(s0, s1) && !(s0 == 32 && s1 == 64)) {
    if (!(cpu_features.coprocessor & COP_NEON_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
    if (s0 != s1 || (s0 != 32 && s0 != 16) || OP(0).is_quad != OP(1).is_quad) { SET_ERROR("bad type in Neon instruction"); return; }
    if (s0 == 16 && !half_precision_allowed()) return;
    inst.value = (s0 == 16 ? 0xf3b70000u : 0xf3bb0000u) | rm << 8 | (k0 == NT_unsigned ? 0x80 : 0) | (OP(0).is_quad ? 0x40 : 0) | neon_d(OP(0)) |
                 neon_m(OP(1));
    return;
  }
  if (s0 != 32 || (s1 != 16 && s1 != 32 && s1 != 64) || !OP(0).is_single || OP(1).is_quad ||
      OP(1).is_single != (s1 != 64)) {
    SET_ERROR("operand size must match register width");
    return;
  }
  if (!need_vfp_v8_double(s1 == 64)) return;
  check_double_regs(2);
  inst.value = 0xfebc0a40u | rm << 16 | (k0 == NT_signed ? 0x80 : 0) | (s1 == 64 ? 0x100 : 0) | vfp_d(OP(0)) |
               vfp_m(OP(1));
  if (s1 == 16) vfp_half_step();
}

// vcvtb, vcvtt (the table value is 1 for the T form): between half precision
// in one half of an S register and single or double precision.
void encode_vfp_cvt_half() {
  inst.is_neon = 1;
  uint32_t t = inst.value & 1;
  uint32_t c = vfp_condition_bits();
  if (inst.vector_type.count != 2 || type_kind(0) != NT_float || type_kind(1) != NT_float) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  uint32_t s0 = type_size(0), s1 = type_size(1);
  bool to_half = s0 == 16;
  uint32_t other = to_half ? s1 : s0;
  if ((s0 != 16) == (s1 != 16) || (other != 32 && other != 64)) { SET_ERROR("bad type in Neon instruction"); return; }
  bool dbl = other == 64;
  const arm_operand& half = to_half ? OP(0) : OP(1);
  const arm_operand& wide = to_half ? OP(1) : OP(0);
  if (!half.is_single || wide.is_single == dbl) { SET_ERROR("operand size must match register width"); return; }
  if (!need_vfp_v8_double(dbl)) return;
  check_double_regs(2);
  inst.value = c | 0x0eb20a40 | (to_half ? 0x10000 : 0) | t << 7 | (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_m(OP(1));
}

// vrinta, vrintn, vrintp, vrintm, vrintz, vrintx, vrintr (the table value is
// the mode 0-6 in that order).
void encode_vfp_vrint() {
  inst.is_neon = 1;
  uint32_t mode = inst.value & 7;
  uint32_t c = vfp_condition_bits();
  uint32_t kind = type_kind(), size = type_size();
  if (kind != NT_float || (size != 16 && size != 32 && size != 64)) { SET_ERROR("bad type in Neon instruction"); return; }
  if (OP(0).is_single != OP(1).is_single || OP(0).is_quad != OP(1).is_quad) { SET_ERROR("invalid instruction shape"); return; }
  if (OP(0).is_quad || (!OP(0).is_single && size != 64)) {
    static const uint32_t neon_mode_bits[] = {0x100, 0, 0x380, 0x280, 0x180, 0x080};
    if (size == 64) { SET_ERROR("bad type in Neon instruction"); return; }
    if (mode > 5) { SET_ERROR("invalid rounding mode"); return; }
    if (!outside_it_block()) return;
    if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
    if (!(cpu_features.coprocessor & COP_NEON_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
    if (!neon_half_check()) return;
    inst.value = 0xf3b20400u | neon_mode_bits[mode] | (size == 16 ? 1u : 2u) << 18 | (OP(0).is_quad ? 0x40 : 0) |
                 neon_d(OP(0)) | neon_m(OP(1));
    return;
  }
  bool dbl = !OP(0).is_single;
  if (dbl != (size == 64)) { SET_ERROR("operand size must match register width"); return; }
  if (!need_vfp_v8_double(dbl)) return;
  check_double_regs(2);
  uint32_t regs = (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_m(OP(1));
  if (mode < 4) {
    if (!outside_it_block()) return;
    if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
    inst.value = 0xfeb80a40u | mode << 16 | regs;
  } else {
    static const uint32_t vfp_mode_bits[] = {0x0eb60ac0, 0x0eb70a40, 0x0eb60a40};  // z, x, r
    inst.value = c | vfp_mode_bits[mode - 4] | regs;
  }
  if (size == 16) vfp_half_step();
}

// vseleq, vselvs, vselge, vselgt (the table value is the condition 0-3).
void encode_vfp_vsel() {
  inst.is_neon = 1;
  if (!outside_it_block()) return;
  uint32_t size = type_size();
  if (type_kind() != NT_float || (size != 16 && size != 32 && size != 64)) { SET_ERROR("bad type in Neon instruction"); return; }
  bool dbl = size == 64;
  if (OP(0).is_single == dbl || OP(1).is_single == dbl || OP(2).is_single == dbl) {
    SET_ERROR("invalid instruction shape");
    return;
  }
  if (!need_vfp_v8_double(dbl)) return;
  check_double_regs(3);
  inst.value = 0xfe000a00u | (inst.value & 3) << 20 | (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_n(OP(1)) | vfp_m(OP(2));
  if (size == 16) vfp_half_step();
}

// vmaxnm, vminnm (the table value is 1 for vminnm): VFP or Neon.
void encode_vfp_maxnm() {
  inst.is_neon = 1;
  uint32_t min = inst.value & 1;
  if (!outside_it_block()) return;
  if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
  uint32_t size = type_size();
  int n = OP(1).present ? 1 : 0;
  if (type_kind() != NT_float || (size != 16 && size != 32 && size != 64)) { SET_ERROR("bad type in Neon instruction"); return; }
  if (OP(0).is_quad || (!OP(0).is_single && size != 64)) {
    if (!(cpu_features.coprocessor & COP_NEON_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
    if (size == 64) { SET_ERROR("bad type in Neon instruction"); return; }
    if (!neon_half_check() || !neon_same_width(3)) return;
    inst.value = 0xf3000f10u | min << 21 | (size == 16 ? 1u << 20 : 0) | (OP(0).is_quad ? 0x40 : 0) | neon_d(OP(0)) | neon_n(OP(n)) | neon_m(OP(2));
    return;
  }
  bool dbl = size == 64;
  if (OP(0).is_single == dbl || OP(n).is_single == dbl || OP(2).is_single == dbl || OP(0).is_quad || OP(n).is_quad ||
      OP(2).is_quad) {
    SET_ERROR("invalid instruction shape");
    return;
  }
  if (!need_vfp_v8_double(dbl)) return;
  check_double_regs(3);
  inst.value = 0xfe800a00u | min << 6 | (dbl ? 0x100 : 0) | vfp_d(OP(0)) | vfp_n(OP(n)) | vfp_m(OP(2));
  if (size == 16) vfp_half_step();
}

static int vfp_float_immediate(uint32_t bits) {
  // a:B:bbbbb:cdefgh:0{19}
  if (bits & 0x7ffff) return -1;
  uint32_t b = (bits >> 29) & 1;
  uint32_t e = (bits >> 25) & 0x3f;
  if (b ? e != 0x1f : e != 0x20) return -1;
  return (int)(((bits >> 24) & 0x80) | ((bits >> 19) & 0x7f));
}

static int vfp_double_immediate(uint32_t hi, uint32_t lo) {
  if (lo || (hi & 0xffff)) return -1;
  uint32_t b = (hi >> 29) & 1;
  uint32_t e = (hi >> 22) & 0x1ff;
  if (b ? e != 0x0ff : e != 0x100) return -1;
  return (int)(((hi >> 24) & 0x80) | ((hi >> 16) & 0x7f));
}

// Neon modified immediate for vmov/vmvn: returns cmode << 8 | imm8, -1 when none.
static int neon_modified_immediate(uint64_t v, uint32_t size, bool* invert) {
  *invert = false;
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t x = pass ? ~v : v;
    if (size == 64 && !pass) {
      uint32_t imm = 0;
      bool ok = true;
      for (int i = 0; i < 8; ++i) {
        uint32_t byte = (uint32_t)(x >> (8 * i)) & 0xff;
        if (byte == 0xff) imm |= 1u << i;
        else if (byte) ok = false;
      }
      if (ok) return 0xe00 | 0x20 << 8 | (int)imm;  // marker: cmode 1110 with op=1
    }
    if (size == 32 || size == 64) {
      if (size == 64 && (x >> 32) != (x & 0xffffffff)) continue;
      uint32_t w = (uint32_t)x;
      for (int s = 0; s < 4; ++s)
        if ((w & ~(0xffu << (8 * s))) == 0) { *invert = pass; return (s * 2) << 8 | (int)(w >> (8 * s)); }
      if ((w & ~0xffffu) == 0 && (w & 0xff) == 0xff) { *invert = pass; return 0xc << 8 | (int)(w >> 8); }
      if ((w & ~0xffffffu) == 0 && (w & 0xffff) == 0xffff) { *invert = pass; return 0xd << 8 | (int)(w >> 16); }
    }
    if (size == 16 || size == 32 || size == 64) {
      uint32_t h = (uint32_t)x & 0xffff;
      bool rep = true;
      for (int i = 1; i < (int)(size == 16 ? 1 : size / 16); ++i)
        if (((x >> (16 * i)) & 0xffff) != h) rep = false;
      if (rep) {
        if ((h & 0xff00) == 0) { *invert = pass; return 0x8 << 8 | (int)h; }
        if ((h & 0xff) == 0) { *invert = pass; return 0xa << 8 | (int)(h >> 8); }
      }
    }
    if (!pass) {
      uint32_t b = (uint32_t)x & 0xff;
      bool rep = true;
      for (int i = 1; i < 8; ++i)
        if (((x >> (8 * i)) & 0xff) != b) rep = false;
      if (rep && (size == 8 || size == 16 || size == 32 || size == 64)) return 0xe << 8 | (int)b;
    }
  }
  return -1;
}

// Neon vmov/vmvn Dd/Qd, #imm: the cmode that holds the value, or that of its
// inverse with the other instruction.
void neon_move_immediate(const arm_operand& a, const arm_operand& b, bool vmvn) {
  if (inst.condition != 14 && !thumb_mode) SET_ERROR("instruction cannot be conditional");
  uint32_t size = type_size();
  uint64_t v = (uint64_t)b.reg_number << 32 | b.immediate;
  if (b.imm_is_float) {
    if (inst.vector_type.count && !(type_kind() == NT_float && size == 32)) { SET_ERROR("bad type in Neon instruction"); return; }
    int fe = vmvn ? -1 : vfp_float_immediate(b.immediate);
    if (fe < 0) { SET_ERROR("immediate out of range"); return; }
    uint32_t imm = (uint32_t)fe;
    inst.value = 0xf2800010u | 0xf00 | (a.is_quad ? 0x40 : 0) | neon_d(a) | (imm >> 7) << 24 | ((imm >> 4) & 7) << 16 | (imm & 15);
    return;
  }
  if (size == 0) { SET_ERROR("operand size must be specified for immediate VMOV"); return; }
  // Integer elements of 8-64 bits, or the bits of f32 elements.
  if (type_kind() == NT_poly || type_kind() == NT_untyped || (type_kind() == NT_float && size != 32)) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  if (size < 32 && (b.immediate >> size) != 0) { SET_ERROR("immediate has bits set outside the operand size"); return; }
  if (size < 64) v &= (1ull << size) - 1;
  if (size < 64) {
    uint64_t r = v;
    for (uint32_t s = size; s < 64; s *= 2) r |= r << s;
    v = r;
  }
  bool invert;
  int e = neon_modified_immediate(v, size, &invert);
  // vmvn keeps its own form when the value has one; otherwise (and always
  // for the 8-bit and 64-bit patterns, whose inverted form is another
  // instruction) it is the vmov of the inverted value.
  if (vmvn && (e < 0 || invert || (((uint32_t)e >> 8) & 0x2f) == 0xe || (((uint32_t)e >> 8) & 0x20))) {
    vmvn = false;
    v = ~v;
    e = neon_modified_immediate(v, size, &invert);
  }
  if (e < 0) { SET_ERROR("immediate out of range"); return; }
  uint32_t cmode = ((uint32_t)e >> 8) & 15, imm = (uint32_t)e & 0xff, op = invert ? 1 : 0;
  if (((uint32_t)e >> 8) & 0x20) {
    cmode = 0xe;
    op = 1;
  }
  if (vmvn) op = 1;
  inst.value = 0xf2800010u | cmode << 8 | op << 5 | (a.is_quad ? 0x40 : 0) | neon_d(a) | (imm >> 7) << 24 |
               ((imm >> 4) & 7) << 16 | (imm & 15);
}

// vmov in all its forms.
void encode_vfp_vmov() {
  inst.is_neon = 1;
  uint32_t c = inst.condition == 14 ? 0xe0000000u : (uint32_t)inst.condition << 28;
  arm_operand &a = OP(0), &b = OP(1);
  int n = 0;
  while (n < 4 && OP(n).present) ++n;
  check_double_regs(n);
  if (n == 2 && a.is_vector && !a.is_scalar && b.present && !b.is_register && (b.imm_is_float || b.reg_imm_pair)) {
    if (a.is_single || (type_kind() == NT_float && type_size() == 64 && !a.is_quad)) {
      if (inst.vector_type.count && type_kind() != NT_float) { SET_ERROR("bad type in Neon instruction"); return; }
      int e;
      if (a.is_single) {
        uint32_t bits = b.imm_is_float ? b.immediate : b.immediate;
        e = vfp_float_immediate(bits);
      } else {
        e = b.imm_is_float ? vfp_double_immediate(b.reg_number, 0) : -1;
        if (b.imm_is_float) {
          // reg_number holds the high word of the double; the low word is zero for encodable values.
        }
      }
      if (e < 0) { SET_ERROR("immediate out of range"); return; }
      if (type_kind() == NT_float && !vfp_width_matches(1)) return;
      inst.value = c | 0x0eb00a00 | (a.is_single ? 0 : 0x100) | vfp_d(a) | ((uint32_t)e >> 4) << 16 | ((uint32_t)e & 15);
      if (is_half()) vfp_half_step();
      return;
    }
    neon_move_immediate(a, b, false);
    return;
  }
  if (n == 2 && a.is_vector && b.is_vector && !a.is_scalar && !b.is_scalar) {
    if ((a.is_single || b.is_single) && inst.vector_type.count && !(type_kind() == NT_float && type_size() == 32)) {
      SET_ERROR("bad type in Neon instruction");
      return;
    }
    if (a.is_single && b.is_single) { inst.value = c | 0x0eb00a40 | vfp_d(a) | vfp_m(b); return; }
    if (!a.is_single && !b.is_single && !a.is_quad && !b.is_quad && type_kind() == NT_float) {
      inst.value = c | 0x0eb00b40 | vfp_d(a) | vfp_m(b);
      return;
    }
    if (a.is_quad == b.is_quad && !a.is_single && !b.is_single) {
      // vorr Dd, Dm, Dm
      inst.value = 0xf2200110u | (a.is_quad ? 0x40 : 0) | neon_d(a) | neon_n(b) | neon_m(b);
      return;
    }
    SET_ERROR("operand types must match");
    return;
  }
  // Core and single register transfers.
  // (vmov.f16 moves the low half with coprocessor field 9.)
  if (n == 2 && (a.is_single != b.is_single) && (a.is_single ? !b.is_vector : !a.is_vector) && inst.vector_type.count &&
      !(type_size() == 32 || is_half())) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  if (n == 2 && a.is_single && !b.is_vector) {
    inst.value = c | 0x0e000a10 | vfp_n(a) | b.reg_number << 12;
    if (is_half()) vfp_half_step();
    return;
  }
  if (n == 2 && !a.is_vector && b.is_single) {
    inst.value = c | 0x0e100a10 | vfp_n(b) | a.reg_number << 12;
    if (is_half()) vfp_half_step();
    return;
  }
  // Scalars.
  // A scalar: its index below 64 / size; 8- and 16-bit lanes need Neon.
  auto scalar_checks = [&](const arm_operand& s, uint32_t size) {
    if (size != 8 && size != 16 && size != 32) { SET_ERROR("bad type for scalar"); return false; }
    if ((s.reg_number & 15) >= 64 / size) { SET_ERROR("scalar index out of range"); return false; }
    if (size != 32 && !(cpu_features.coprocessor & COP_NEON_V1)) {
      SET_ERROR("selected FPU does not support instruction");
      return false;
    }
    return true;
  };
  if (n == 2 && a.is_scalar && !b.is_vector) {
    uint32_t size = type_size() ? type_size() : 32;
    if (!scalar_checks(a, size)) return;
    uint32_t reg = a.reg_number >> 4, x = a.reg_number & 15;
    uint32_t opc = size == 32 ? (x & 1) << 21 : size == 16 ? 0x20 | (x & 1) << 6 | (x >> 1) << 21 : 0x400000 | (x & 3) << 5 | (x >> 2) << 21;
    inst.value = c | 0x0e000b10 | opc | (reg & 15) << 16 | (reg >> 4) << 7 | b.reg_number << 12;
    return;
  }
  if (n == 2 && !a.is_vector && b.is_scalar) {
    uint32_t size = type_size() ? type_size() : 32;
    // Narrow lanes are read with their sign: vmov.s8, vmov.u16 ...
    if (size != 32 && type_kind() != NT_signed && type_kind() != NT_unsigned) { SET_ERROR("bad type for scalar"); return; }
    if (!scalar_checks(b, size)) return;
    uint32_t reg = b.reg_number >> 4, x = b.reg_number & 15;
    uint32_t u = type_kind() == NT_unsigned ? 0x800000 : 0;
    uint32_t opc = size == 32 ? (x & 1) << 21 : size == 16 ? u | 0x20 | (x & 1) << 6 | (x >> 1) << 21 : u | 0x400000 | (x & 3) << 5 | (x >> 2) << 21;
    inst.value = c | 0x0e100b10 | opc | (reg & 15) << 16 | (reg >> 4) << 7 | a.reg_number << 12;
    return;
  }
  if (n == 3 && (a.is_quad || OP(2).is_quad)) { SET_ERROR("invalid instruction shape"); return; }
  if (n == 3 && a.is_vector && !a.is_single && !b.is_vector && !OP(2).is_vector) {
    inst.value = c | 0x0c400b10 | vfp_m(a) | b.reg_number << 12 | OP(2).reg_number << 16;
    return;
  }
  if (n == 3 && !a.is_vector && !b.is_vector && OP(2).is_vector && !OP(2).is_single) {
    if (a.reg_number == b.reg_number) SET_ERROR("Rt and Rt2 must be different");
    inst.value = c | 0x0c500b10 | vfp_m(OP(2)) | a.reg_number << 12 | b.reg_number << 16;
    return;
  }
  if (n == 4 && a.is_single && b.is_single && !OP(2).is_vector && !OP(3).is_vector) {
    if (b.reg_number != a.reg_number + 1) SET_ERROR("VFP registers must be adjacent");
    inst.value = c | 0x0c400a10 | vfp_m(a) | OP(2).reg_number << 12 | OP(3).reg_number << 16;
    return;
  }
  if (n == 4 && !a.is_vector && !b.is_vector && OP(2).is_single && OP(3).is_single) {
    if (OP(3).reg_number != OP(2).reg_number + 1) SET_ERROR("VFP registers must be adjacent");
    inst.value = c | 0x0c500a10 | vfp_m(OP(2)) | a.reg_number << 12 | b.reg_number << 16;
    return;
  }
  SET_ERROR("bad arguments to instruction");
}

// vmrs Rt|APSR_nzcv, fpscr ; vmsr fpscr, Rt
// (APSR_nzcv is parsed as r15 marked as not a plain register.)
void encode_vfp_vmrs() {
  uint32_t rt = OP(0).reg_number;
  if (thumb_mode && rt == 13) { SET_ERROR("r13 not allowed here"); return; }
  if (rt == 15 && OP(0).is_register) { SET_ERROR("r15 not allowed here"); return; }
  if (OP(1).reg_number == 5 && !(cpu_features.coprocessor & COP_VFP_V8)) {
    SET_ERROR("selected FPU does not support instruction");
    return;
  }
  inst.value |= rt << 12 | OP(1).reg_number << 16;
}
void encode_vfp_vmsr() {
  uint32_t rt = OP(1).reg_number;
  if (rt == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (thumb_mode && rt == 13 && !(cpu_features.core_low & FEAT_V8)) { SET_ERROR("r13 not allowed here"); return; }
  if (OP(0).reg_number == 5 && !(cpu_features.coprocessor & COP_VFP_V8)) {
    SET_ERROR("selected FPU does not support instruction");
    return;
  }
  inst.value |= rt << 12 | OP(0).reg_number << 16;
}

// vldr, vstr Sd|Dd, address
void encode_vfp_ldst() {
  inst.is_neon = 1;
  arm_operand& r = OP(0);
  arm_operand& a = OP(1);
  if (inst.vector_type.count && !(r.is_single && type_size() == 16) && type_size() != (r.is_single ? 32u : 64u)) {
    SET_ERROR("operand size must match register width");
    return;
  }
  check_double_regs(1);
  inst.value |= vfp_d(r) | (r.is_single ? 0xa00 : 0xb00);
  if (a.has_relocation && a.shift_kind == 7) {
    // vldr Dd, =value: a Neon move of the immediate when one holds it, else
    // a literal-pool load.
    if (!(inst.value & (1u << 20))) { SET_ERROR("invalid pseudo operation"); return; }
    const expression_value& x = inst.relocation.exp;
    if (!r.is_single && (cpu_features.coprocessor & COP_NEON_V1) &&
        (x.op == eop_constant || (x.op == eop_big && x.add_number > 0 && x.add_number <= 4))) {
      uint64_t v = (uint64_t)(int64_t)x.add_number;
      if (x.op == eop_big) {
        v = 0;
        for (long d = x.add_number - 1; d >= 0; --d) v = v << 16 | bignum_digits[d];
      }
      bool invert;
      int e = neon_modified_immediate(v, 64, &invert);
      if (e >= 0) {
        uint32_t cmode = ((uint32_t)e >> 8) & 15, imm = (uint32_t)e & 0xff, op = invert ? 1 : 0;
        if (((uint32_t)e >> 8) & 0x20) cmode = 0xe, op = 1;
        inst.value = 0xf2800010u | cmode << 8 | op << 5 | neon_d(r) | (imm >> 7) << 24 | ((imm >> 4) & 7) << 16 | (imm & 15);
        inst.relocation.type = no_request;
        return;
      }
    }
    // A value with a VFP 8-bit floating-point form becomes fconsts or
    // fconstd: a single from its low word, a double when it is exactly a
    // single with such a form.
    bool known = true;
    uint64_t bits = 0;
    if (x.op == eop_constant) {
      bits = (uint64_t)(int64_t)x.add_number;
    } else if (x.op == eop_big && x.add_number <= 0) {
      littlenum w[6] = {};
      if (r.is_single) {
        gen_to_words(w, 2, 8);
        bits = (uint32_t)w[0] << 16 | w[1];
      } else {
        gen_to_words(w, 4, 11);
        bits = (uint64_t)w[0] << 48 | (uint64_t)w[1] << 32 | (uint64_t)w[2] << 16 | w[3];
      }
    } else if (x.op == eop_big) {
      for (long d = std::min<long>((long)x.add_number, 4) - 1; d >= 0; --d) bits = bits << 16 | bignum_digits[d];
    } else {
      known = false;
    }
    int fe = -1;
    if (known && r.is_single && (cpu_features.coprocessor & COP_VFP_V3XD))
      fe = vfp_float_immediate((uint32_t)bits);
    else if (known && !r.is_single && (cpu_features.coprocessor & COP_VFP_V3))
      fe = vfp_double_immediate((uint32_t)(bits >> 32), (uint32_t)bits);
    if (fe >= 0) {
      uint32_t c = inst.condition == 14 ? 0xe0000000u : (uint32_t)inst.condition << 28;
      inst.value = c | 0x0eb00a00u | (r.is_single ? 0 : 0x100) | vfp_d(r) | ((uint32_t)fe >> 4) << 16 | ((uint32_t)fe & 15);
      inst.relocation.type = no_request;
      // Counted as the move it became.
      const arm_feature_set used = {0, 0, r.is_single ? COP_VFP_V3XD : COP_VFP_V3};
      features_add(thumb_mode ? &thumb_features_used : &arm_features_used, used);
      return;
    }
    expression_value label;
    if (!literal_pool_add(&inst.relocation.exp, r.is_single ? 4 : 8, &label)) { SET_ERROR("literal pool overflow"); return; }
    inst.relocation.exp = label;
    inst.value |= 15u << 16 | 1u << 23;
    inst.relocation.type = thumb_mode ? OZMO_RELOC_ARM_T32_CP_OFF_IMM : OZMO_RELOC_ARM_CP_OFF_IMM;
    inst.relocation.pc_relative = 1;
    return;
  }
  inst.value |= a.reg_number << 16;
  if (a.post_indexed || a.writeback || a.imm_is_register) { SET_ERROR("instruction does not accept this addressing mode"); return; }
  if (!(inst.value & (1u << 20)) && a.reg_number == 15 && current_row->mnemonic[0] == 'v') {
    // vstr to a PC-relative address.
    if (thumb_mode) { SET_ERROR("Use of PC here is UNPREDICTABLE"); return; }
    if ((cpu_features.core_low & FEAT_V7) && arm_deprecation_warnings()) report_remark("Use of PC here is deprecated");
  }
  if (inst.relocation.type == -2) {
    inst.value |= 1u << 23;
    inst.relocation.type = thumb_mode ? OZMO_RELOC_ARM_T32_CP_OFF_IMM : OZMO_RELOC_ARM_CP_OFF_IMM;
    return;
  }
  // vldr.16 and vstr.16: half-precision values at offsets in halfwords.
  bool half = r.is_single && inst.vector_type.count == 1 && type_size() == 16;
  if (half && inst.relocation.exp.op != eop_constant) { SET_ERROR("co-processor offset out of range"); return; }
  if (inst.relocation.exp.op == eop_constant) {
    long v = inst.relocation.exp.add_number;
    if (v >= 0) inst.value |= 1u << 23;
    unsigned long m = (unsigned long)(v < 0 ? -v : v);
    unsigned shift = half ? 1 : 2;
    if ((m & ((1u << shift) - 1)) || m > (255ul << shift)) SET_ERROR("co-processor offset out of range");
    inst.value |= (uint32_t)(m >> shift);
    inst.relocation.type = no_request;
    if (half && !inst.error_text) vfp_half_step();
    return;
  }
  inst.value |= 1u << 23;
  inst.relocation.type = thumb_mode ? OZMO_RELOC_ARM_T32_CP_OFF_IMM : OZMO_RELOC_ARM_CP_OFF_IMM;
}

// vldm, vstm and their ia/db spellings; vpush, vpop.
void encode_vfp_ldm() {
  inst.is_neon = 1;
  bool push_pop = !OP(1).present;
  arm_operand& list = push_pop ? OP(0) : OP(1);
  uint32_t rn = push_pop ? 13 : OP(0).reg_number;
  bool db = (inst.value & (1u << 24)) != 0;
  bool wb = push_pop || OP(0).writeback;
  // The unified double-register forms have their own messages.
  bool unified = current_row->mnemonic[0] == 'v';
  if (db && !wb)
    SET_ERROR(unified && !list.is_single ? "writeback (!) must be used for VLDMDB and VSTMDB"
                                         : "this addressing mode requires base-register writeback");
  uint32_t count = list.immediate;
  // (A list of single registers may hold all 32: the compiler writes
  // vpush {s0-s31}.)
  if (unified && !list.is_single && (count < 1 || count > 16))
    SET_ERROR("register list must contain at least 1 and at most 16 registers");
  if (!list.is_single && !(cpu_features.coprocessor & COP_VFP_V1)) SET_ERROR("selected FPU does not support instruction");
  if (list.is_single) {
    inst.value |= 0xa00 | vfp_d(list) | count;
  } else {
    if (count > 16) SET_ERROR("register list must not contain more than 16 registers");
    if (!(cpu_features.coprocessor & COP_VFP_D32) && list.reg_number + count > 16)
      SET_ERROR("selected FPU does not support instruction");
    inst.value |= 0xb00 | vfp_d(list) | count * 2;
  }
  inst.value |= rn << 16 | (wb ? 1u << 21 : 0);
}

// Neon vdup.32 q0, r0 / d0[1]
void encode_neon_vdup() {
  inst.is_neon = 1;
  arm_operand &d = OP(0), &m = OP(1);
  uint32_t size = type_size();
  if (size != 8 && size != 16 && size != 32) { SET_ERROR("bad type in Neon instruction"); return; }
  if (m.is_scalar) {
    uint32_t reg = m.reg_number >> 4, x = m.reg_number & 15;
    if (x >= 64 / size) { SET_ERROR("scalar index out of range"); return; }
    uint32_t imm4 = size == 8 ? (x << 1 | 1) : size == 16 ? (x << 2 | 2) : (x << 3 | 4);
    inst.value = 0xf3b00c00u | imm4 << 16 | (d.is_quad ? 0x40 : 0) | neon_d(d) | (reg & 15) | (reg >> 4) << 5;
    return;
  }
  uint32_t be = size == 8 ? 0x400000 : size == 16 ? 0x20 : 0;
  uint32_t r = quad_as_double(d);
  inst.value = (inst.condition == 14 ? 0xe0000000u : (uint32_t)inst.condition << 28) | 0x0e800b10 | be |
               (d.is_quad ? 0x200000 : 0) | (r & 15) << 16 | (r >> 4) << 7 | m.reg_number << 12;
}

// vand, vbic, vorr, vorn Dd/Qd, #imm: vand and vorn are vbic and vorr of the
// inverted value.  The table value is 0 vand, 1 vbic, 2 vorr, 3 vorn.
static void neon_logic_immediate(uint32_t which, int n) {
  if (which > 3) { SET_ERROR("bad arguments to instruction"); return; }
  if (n && OP(1).reg_number != OP(0).reg_number) { SET_ERROR("first and second operands shall be the same register"); return; }
  uint32_t size = type_size(), kind = type_kind();
  if (size == 0 || (kind == NT_float && size != 32) || kind == NT_poly || kind == NT_untyped) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  uint64_t v = (uint64_t)OP(2).reg_number << 32 | OP(2).immediate;
  if (size < 32 && (OP(2).immediate >> size) != 0) { SET_ERROR("immediate value out of range"); return; }
  if (size == 64 && (v >> 32) != (v & 0xffffffffu)) v = 0x100000001ull * 0x12345678u;  // no encoding
  if (which == 0 || which == 3) {
    v = size == 8 ? ~v & 0xff : size == 16 ? ~v & 0xffff : ~v & 0xffffffffu;
    which = which == 0 ? 1 : 2;
  }
  uint32_t w = (uint32_t)v, cmode, imm;
  if (size == 8) w = (w & 0xff) | (w & 0xff) << 8;
  if (size >= 32 && (w & 0xffffff00u) == 0) cmode = 1, imm = w;
  else if (size >= 32 && (w & 0xffff00ffu) == 0) cmode = 3, imm = w >> 8;
  else if (size >= 32 && (w & 0xff00ffffu) == 0) cmode = 5, imm = w >> 16;
  else if (size >= 32 && (w & 0x00ffffffu) == 0) cmode = 7, imm = w >> 24;
  else if ((size <= 16 || (w >> 16) == (w & 0xffff)) && (w & 0xff00) == 0) cmode = 9, imm = w & 0xff;
  else if ((size <= 16 || (w >> 16) == (w & 0xffff)) && (w & 0x00ff) == 0) cmode = 11, imm = (w >> 8) & 0xff;
  else { SET_ERROR("immediate value out of range"); return; }
  inst.value = (which == 1 ? 0xf2800130u : 0xf2800110u) | cmode << 8 | (OP(0).is_quad ? 0x40 : 0) | neon_d(OP(0)) |
               (imm >> 7) << 24 | ((imm >> 4) & 7) << 16 | (imm & 15);
}

// Neon logic rows: vand, vbic, vorr, vorn, veor, vbsl, vbit, vbif.
void encode_neon_logic() {
  inst.is_neon = 1;
  static const uint32_t bases[] = {0xf2000110, 0xf2100110, 0xf2200110, 0xf2300110,
                                   0xf3000110, 0xf3100110, 0xf3200110, 0xf3300110};
  int n = OP(1).present ? 1 : 0;
  uint32_t which = inst.value & 7;
  if (!neon_same_width(3)) return;
  if (OP(2).present && !OP(2).is_register) {
    neon_logic_immediate(which, n);
    return;
  }
  uint32_t base = bases[which];
  inst.value = base | (OP(0).is_quad ? 0x40 : 0) | neon_d(OP(0)) | neon_n(OP(n)) | neon_m(OP(2));
}

// vld1/vst1 {Dd, ...}, [Rn{:align}]{!} -- multiple-element forms.
// vld1-vld4 / vst1-vst4: the table value holds the structure count - 1 in
// bits 0-1 and the load bit 0x10.
void encode_neon_ldst() {
  inst.is_neon = 1;
  bool load = (inst.value & 0x10) != 0;
  uint32_t n = (inst.value & 3) + 1;
  arm_operand &list = OP(0), &a = OP(1);
  uint32_t count = list.immediate & 0xff, lane = (list.immediate >> 8) & 15, stride2 = (list.immediate >> 12) & 1;
  uint32_t size = type_size();
  uint32_t sz = size == 8 ? 0 : size == 16 ? 1 : size == 32 ? 2 : 3;
  if (a.reg_number == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (a.post_indexed && !a.imm_is_register) { SET_ERROR("post-index must be a register"); return; }
  // The post-index register (kept beside the alignment when one is given).
  uint32_t index = a.imm_is_alignment ? a.shift_amount : a.immediate;
  if (a.post_indexed && (index == 13 || index == 15)) { SET_ERROR("bad register for post-index"); return; }
  uint32_t rm = a.post_indexed ? index : a.writeback ? 13 : 15;
  uint32_t align = a.imm_is_alignment ? a.immediate >> 8 : 0;
  uint32_t d = (list.reg_number & 15) << 12 | (list.reg_number >> 4) << 22;
  uint32_t base = 0xf4000000u | (load ? 1u << 21 : 0) | a.reg_number << 16 | d | rm;
  if (lane == 14) {
    // Whole registers interleaved: the list type by structure count, stride
    // and length.
    uint32_t type = 16;
    if (n == 1) type = stride2 ? 16 : count == 1 ? 7 : count == 2 ? 10 : count == 3 ? 6 : count == 4 ? 2 : 16;
    else if (n == 2) type = count == 2 ? (stride2 ? 9 : 8) : count == 4 && !stride2 ? 3 : 16;
    else if (n == 3) type = count == 3 ? (stride2 ? 5 : 4) : 16;
    else type = count == 4 ? (stride2 ? 1 : 0) : 16;
    if (type == 16) { SET_ERROR("bad list type for instruction"); return; }
    if (n > 1 && size == 64) { SET_ERROR("bad element type for instruction"); return; }
    if (size != 8 && size != 16 && size != 32 && size != 64) { SET_ERROR("bad type in Neon instruction"); return; }
    uint32_t al = align == 64 ? 1 : align == 128 && (count == 2 || count == 4) ? 2 : align == 256 && count == 4 ? 3 : 0;
    if (align && !al) { SET_ERROR("bad alignment"); return; }
    inst.value = base | type << 8 | sz << 6 | al << 4;
    return;
  }
  if (size != 8 && size != 16 && size != 32) { SET_ERROR("bad type in Neon instruction"); return; }
  if (lane == 15) {
    // All lanes: vld1.32 {d0[]}, [r0]; vld2.16 {d0[], d2[]}, [r0:32].
    if (!load) { SET_ERROR("only loads support such operands"); return; }
    if (count != n && !(n == 1 && count == 2)) { SET_ERROR("bad list length"); return; }
    uint32_t t = n == 1 ? (count == 2 ? 1 : 0) : stride2 ? 1 : 0;
    if (n == 3 && align) { SET_ERROR("can't use alignment with this instruction"); return; }
    if (align) {
      struct { uint32_t n, size, align; } static const allowed[] = {
          {1, 16, 16}, {1, 32, 32}, {2, 8, 16}, {2, 16, 32}, {2, 32, 64},
          {4, 8, 32},  {4, 16, 64}, {4, 32, 64}, {4, 32, 128}};
      bool ok = false;
      for (const auto& x : allowed)
        if (x.n == n && x.size == size && x.align == align) ok = true;
      if (!ok) { SET_ERROR("unsupported alignment for instruction"); return; }
    }
    uint32_t size_field = n == 4 && size == 32 && align == 128 ? 3 : sz;
    inst.value = base | 1u << 23 | (0xc + (n - 1)) << 8 | size_field << 6 | t << 5 | (align ? 1u : 0u) << 4;
    return;
  }
  // One lane: the lane, the stride and the alignment share bits 4-7.
  if (count != n) { SET_ERROR("bad list length"); return; }
  if (lane >= 64 / size) { SET_ERROR("scalar index out of range"); return; }
  if (n > 1 && stride2 && size == 8) { SET_ERROR("stride of 2 unavailable when element size is 8"); return; }
  // The alignment each (structure count, element size) allows and the bits it sets.
  uint32_t align_bits = 0;
  if (align) {
    struct { uint32_t n, size, align, bits; } static const allowed[] = {
        {1, 16, 16, 1}, {1, 32, 32, 3}, {2, 8, 16, 1}, {2, 16, 32, 1}, {2, 32, 64, 1},
        {4, 8, 32, 1},  {4, 16, 64, 1}, {4, 32, 64, 1}, {4, 32, 128, 2}};
    bool ok = false;
    for (const auto& a : allowed)
      if (a.n == n && a.size == size && a.align == align) { align_bits = a.bits; ok = true; }
    if (!ok) { SET_ERROR(n == 3 ? "can't use alignment with this instruction" : "unsupported alignment for instruction"); return; }
  }
  uint32_t stride_bit = n > 1 && stride2 ? (size == 16 ? 2 : size == 32 ? 4 : 0) : 0;
  uint32_t index_align = (size == 8 ? lane << 1 : size == 16 ? lane << 2 : lane << 3) | stride_bit | align_bits;
  inst.value = base | 1u << 23 | sz << 10 | (n - 1) << 8 | index_align << 4;
}

// Neon rows completed from this table by shape; the row's value is the index.
enum neon_shape {
  N3_SAME_SU,     // Dd/Qd, Dn/Qn, Dm/Qm; size 20-21, U from .u
  N3_SAME_SU_F,   // as above, and a float form
  N3_SAME_I,      // integer only, sign-agnostic (.i)
  N3_SHIFT,       // Dd/Qd, Dm/Qm, Dn/Qn (the shift count last) or #imm
  N3_FLOAT,       // float only: f32 in the float word
  N3_LONG,        // Qd, Dn, Dm
  N3_WIDE,        // Qd, Qn, Dm
  N3_NARROW,      // Dd, Qn, Qm
  N2_MISC,        // Dd/Qd, Dm/Qm; size 18-19
  N2_MISC_F,      // as above with a float form (bit 8), 32-bit elements only
  NSHIFT_RIGHT,   // Dd/Qd, Dm/Qm, #imm (1 .. size)
  NSHIFT_LEFT,    // Dd/Qd, Dm/Qm, #imm (0 .. size-1)
  NSHIFT_NARROW,  // Dd, Qm, #imm (1 .. size/2); the type names the source elements
  NSHIFT_LONG,    // Qd, Dm, #imm (0 .. size)
  NMOVL,          // Qd, Dm
  NMOVN,          // Dd, Qm
  NEXT,           // Dd/Qd, Dn/Qn, Dm/Qm, #imm
  NPAIRWISE_LONG, // vpaddl: Dd/Qd, Dm/Qm; size 18-19, U bit 7
  NTABLE,         // vtbl/vtbx Dd, {list}, Dm
  NCRYPTO2,       // Qd, Qm
  NCRYPTO3,       // Qd, Qn, Qm
};

enum : uint32_t {
  NR_SWAP = 1,      // the two sources are written in the other order (vclt, vacle ...)
  NR_NO_U = 2,      // the U bit is part of the base, not taken from the type
  NR_INSERT = 4,    // vsli/vsri: their own range message
  NR_SIGNED_SAT = 8, // vqshrn/vqrshrn and friends: saturating message
  NR_RDMA = 16       // ARMv8.1 rounding doubling multiply-accumulate
};

struct neon_row {
  uint32_t base;        // ARM encoding with zero fields
  uint32_t float_base;  // float form (0: none); for N3_SHIFT the immediate form
  neon_shape shape;
  uint32_t other_base;  // compare with #0, or the by-scalar form (0: none); NSHIFT_* the shift-0 move
  uint32_t flags;
  uint32_t types;       // the element types allowed (T_ bits; 0: not checked)
};

static const neon_row neon_rows[] = {
    /* 0 vmax */ {0xf2000600, 0xf2000f00, N3_SAME_SU_F, 0, 0, T_SU8_32 | T_F32},
    /* 1 vmin */ {0xf2000610, 0xf2200f00, N3_SAME_SU_F, 0, 0, T_SU8_32 | T_F32},
    /* 2 vabd */ {0xf2000700, 0xf3200d00, N3_SAME_SU_F, 0, 0, T_SU8_32 | T_F32},
    /* 3 vhadd */ {0xf2000000, 0, N3_SAME_SU, 0, 0, T_SU8_32},
    /* 4 vrhadd */ {0xf2000100, 0, N3_SAME_SU, 0, 0, T_SU8_32},
    /* 5 vhsub */ {0xf2000200, 0, N3_SAME_SU, 0, 0, T_SU8_32},
    /* 6 vqadd */ {0xf2000010, 0, N3_SAME_SU, 0, 0, T_SU8_64},
    /* 7 vqsub */ {0xf2000210, 0, N3_SAME_SU, 0, 0, T_SU8_64},
    /* 8 vcgt */ {0xf2000300, 0xf3200e00, N3_SAME_SU_F, 0xf3b10000, 0, T_SU8_32 | T_F32},
    /* 9 vcge */ {0xf2000310, 0xf3000e00, N3_SAME_SU_F, 0xf3b10080, 0, T_SU8_32 | T_F32},
    /* 10 vceq */ {0xf3000810, 0xf2000e00, N3_SAME_SU_F, 0xf3b10100, NR_NO_U, T_I8_32 | T_F32},
    /* 11 vtst */ {0xf2000810, 0, N3_SAME_I, 0, 0, T_X8_32},
    /* 12 vpadd */ {0xf2000b10, 0xf3000d00, N3_SAME_SU_F, 0, NR_NO_U, T_I8_32 | T_F32},
    /* 13 vpmax */ {0xf2000a00, 0xf3000f00, N3_SAME_SU_F, 0, 0, T_SU8_32 | T_F32},
    /* 14 vpmin */ {0xf2000a10, 0xf3200f00, N3_SAME_SU_F, 0, 0, T_SU8_32 | T_F32},
    /* 15 vshl */ {0xf2000400, 0xf2800510, N3_SHIFT, 0, NR_NO_U, T_SU8_64},
    /* 16 vmull */ {0xf2800c00, 0, N3_LONG, 0xf2800a40, 0, T_SU8_32 | T_P8 | T_P64},
    /* 17 vaddl */ {0xf2800000, 0, N3_LONG, 0, 0, T_SU8_32},
    /* 18 vsubl */ {0xf2800200, 0, N3_LONG, 0, 0, T_SU8_32},
    /* 19 vmlal */ {0xf2800800, 0, N3_LONG, 0xf2800240, 0, T_SU8_32},
    /* 20 vmlsl */ {0xf2800a00, 0, N3_LONG, 0xf2800640, 0, T_SU8_32},
    /* 21 vabdl */ {0xf2800700, 0, N3_LONG, 0, 0, T_SU8_32},
    /* 22 vabal */ {0xf2800500, 0, N3_LONG, 0, 0, T_SU8_32},
    /* 23 vaddw */ {0xf2800100, 0, N3_WIDE, 0, 0, T_SU8_32},
    /* 24 vsubw */ {0xf2800300, 0, N3_WIDE, 0, 0, T_SU8_32},
    /* 25 vaddhn */ {0xf2800400, 0, N3_NARROW, 0, 0, T_I16_64},
    /* 26 vsubhn */ {0xf2800600, 0, N3_NARROW, 0, 0, T_I16_64},
    /* 27 vrev64 */ {0xf3b00000, 0, N2_MISC, 64, 0, T_X8_32},
    /* 28 vrev32 */ {0xf3b00080, 0, N2_MISC, 32, 0, T_X8_32},
    /* 29 vrev16 */ {0xf3b00100, 0, N2_MISC, 16, 0, T_X8_32},
    /* 30 vcnt */ {0xf3b00500, 0, N2_MISC, 0, 0, T_X8},
    /* 31 vclz */ {0xf3b00480, 0, N2_MISC, 0, 0, T_I8_32},
    /* 32 vcls */ {0xf3b00400, 0, N2_MISC, 0, 0, T_S8_32},
    /* 33 vmvn */ {0xf3b00580, 0, N2_MISC, 0, 0, 0},
    /* 34 vqabs */ {0xf3b00700, 0, N2_MISC, 0, 0, T_S8_32},
    /* 35 vqneg */ {0xf3b00780, 0, N2_MISC, 0, 0, T_S8_32},
    /* 36 vshr */ {0xf2800010, 0, NSHIFT_RIGHT, 0, 0, T_SU8_64},
    /* 37 vrshr */ {0xf2800210, 0, NSHIFT_RIGHT, 0, 0, T_SU8_64},
    /* 38 vsra */ {0xf2800110, 0, NSHIFT_RIGHT, 0, 0, T_SU8_64},
    /* 39 vsri */ {0xf3800410, 0, NSHIFT_RIGHT, 0, NR_NO_U | NR_INSERT, T_X8_64},
    /* 40 vsli */ {0xf3800510, 0, NSHIFT_LEFT, 0, NR_NO_U | NR_INSERT, T_X8_64},
    /* 41 vmovl */ {0xf2800a10, 0, NMOVL, 0, 0, T_SU8_32},
    /* 42 vmovn */ {0xf3b20200, 0, NMOVN, 0, 0, T_I16_64},
    /* 43 vext */ {0xf2b00000, 0, NEXT, 0, 0, T_X8_64},
    /* 44 vpaddl */ {0xf3b00200, 0, NPAIRWISE_LONG, 0, 0, T_SU8_32},
    /* 45 vpadal */ {0xf3b00600, 0, NPAIRWISE_LONG, 0, 0, T_SU8_32},
    /* 46 vzip */ {0xf3b20180, 0, N2_MISC, 0, 0, T_X8_32},
    /* 47 vuzp */ {0xf3b20100, 0, N2_MISC, 0, 0, T_X8_32},
    /* 48 vtrn */ {0xf3b20080, 0, N2_MISC, 0, 0, T_X8_32},
    /* 49 vswp */ {0xf3b20000, 0, N2_MISC, 0, 0, 0},
    /* 50 vqmovn */ {0xf3b20280, 0, NMOVN, 0, 0, T_SU16_64},
    /* 51 vaba */ {0xf2000710, 0, N3_SAME_SU, 0, 0, T_SU8_32},
    /* 52 vrshl */ {0xf2000500, 0, N3_SHIFT, 0, 0, T_SU8_64},
    /* 53 vqrshl */ {0xf2000510, 0, N3_SHIFT, 0, 0, T_SU8_64},
    /* 54 vqshl */ {0xf2000410, 0xf2800710, N3_SHIFT, 0, 0, T_SU8_64},
    /* 55 vclt */ {0xf2000300, 0xf3200e00, N3_SAME_SU_F, 0xf3b10200, NR_SWAP, T_SU8_32 | T_F32},
    /* 56 vcle */ {0xf2000310, 0xf3000e00, N3_SAME_SU_F, 0xf3b10180, NR_SWAP, T_SU8_32 | T_F32},
    /* 57 vqdmulh */ {0xf2000b00, 0, N3_SAME_SU, 0xf2800c40, NR_NO_U, T_S16_32},
    /* 58 vqrdmulh */ {0xf3000b00, 0, N3_SAME_SU, 0xf2800d40, NR_NO_U, T_S16_32},
    /* 59 vacge */ {0, 0xf3000e10, N3_FLOAT, 0, 0, T_F32},
    /* 60 vacgt */ {0, 0xf3200e10, N3_FLOAT, 0, 0, T_F32},
    /* 61 vacle */ {0, 0xf3000e10, N3_FLOAT, 0, NR_SWAP, T_F32},
    /* 62 vaclt */ {0, 0xf3200e10, N3_FLOAT, 0, NR_SWAP, T_F32},
    /* 63 vrecps */ {0, 0xf2000f10, N3_FLOAT, 0, 0, T_F32},
    /* 64 vrsqrts */ {0, 0xf2200f10, N3_FLOAT, 0, 0, T_F32},
    /* 65 vrsra */ {0xf2800310, 0, NSHIFT_RIGHT, 0, 0, T_SU8_64},
    /* 66 vqshlu */ {0xf3800610, 0, NSHIFT_LEFT, 0, NR_NO_U, T_S8_64},
    /* 67 vshrn */ {0xf2800810, 0, NSHIFT_NARROW, 0xf3b20200, NR_NO_U, T_I16_64},
    /* 68 vrshrn */ {0xf2800850, 0, NSHIFT_NARROW, 0xf3b20200, NR_NO_U, T_I16_64},
    /* 69 vqshrn */ {0xf2800910, 0, NSHIFT_NARROW, 0xf3b20280, NR_SIGNED_SAT, T_SU16_64},
    /* 70 vqrshrn */ {0xf2800950, 0, NSHIFT_NARROW, 0xf3b20280, NR_SIGNED_SAT, T_SU16_64},
    /* 71 vqshrun */ {0xf3800810, 0, NSHIFT_NARROW, 0xf3b20240, NR_NO_U | NR_SIGNED_SAT, T_S16_64},
    /* 72 vqrshrun */ {0xf3800850, 0, NSHIFT_NARROW, 0xf3b20240, NR_NO_U | NR_SIGNED_SAT, T_S16_64},
    /* 73 vshll */ {0xf2800a10, 0, NSHIFT_LONG, 0xf3b20300, 0, T_SU8_32 | T_I8_32},
    /* 74 vraddhn */ {0xf3800400, 0, N3_NARROW, 0, 0, T_I16_64},
    /* 75 vrsubhn */ {0xf3800600, 0, N3_NARROW, 0, 0, T_I16_64},
    /* 76 vqdmlal */ {0xf2800900, 0, N3_LONG, 0xf2800340, NR_NO_U, T_S16_32},
    /* 77 vqdmlsl */ {0xf2800b00, 0, N3_LONG, 0xf2800740, NR_NO_U, T_S16_32},
    /* 78 vqdmull */ {0xf2800d00, 0, N3_LONG, 0xf2800b40, NR_NO_U, T_S16_32},
    /* 79 vqmovun */ {0xf3b20240, 0, NMOVN, 0, 0, T_S16_64},
    /* 80 vrecpe */ {0xf3bb0400, 0xf3bb0500, N2_MISC_F, 0, 0, T_U32 | T_F32},
    /* 81 vrsqrte */ {0xf3bb0480, 0xf3bb0580, N2_MISC_F, 0, 0, T_U32 | T_F32},
    /* 82 vtbl */ {0xf3b00800, 0, NTABLE, 0, 0, T_X8},
    /* 83 vtbx */ {0xf3b00840, 0, NTABLE, 0, 0, T_X8},
    /* 84 aese */ {0xf3b00300, 0, NCRYPTO2, 8, 0, T_X8},
    /* 85 aesd */ {0xf3b00340, 0, NCRYPTO2, 8, 0, T_X8},
    /* 86 aesmc */ {0xf3b00380, 0, NCRYPTO2, 8, 0, T_X8},
    /* 87 aesimc */ {0xf3b003c0, 0, NCRYPTO2, 8, 0, T_X8},
    /* 88 sha1h */ {0xf3b902c0, 0, NCRYPTO2, 32, 0, T_X32},
    /* 89 sha1su1 */ {0xf3ba0380, 0, NCRYPTO2, 32, 0, T_X32},
    /* 90 sha256su0 */ {0xf3ba03c0, 0, NCRYPTO2, 32, 0, T_X32},
    /* 91 sha1c */ {0xf2000c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 92 sha1p */ {0xf2100c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 93 sha1m */ {0xf2200c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 94 sha1su0 */ {0xf2300c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 95 sha256h */ {0xf3000c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 96 sha256h2 */ {0xf3100c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 97 sha256su1 */ {0xf3200c40, 0, NCRYPTO3, 32, 0, T_X32},
    /* 98 vqrdmlah */ {0xf3000b10, 0, N3_SAME_SU, 0xf2800e40, NR_NO_U | NR_RDMA, T_S16_32},
    /* 99 vqrdmlsh */ {0xf3000c10, 0, N3_SAME_SU, 0xf2800f40, NR_NO_U | NR_RDMA, T_S16_32},
};

static uint32_t size_bits(uint32_t size) { return size == 8 ? 0 : size == 16 ? 1 : size == 32 ? 2 : 3; }

// The by-scalar operand Dm[x] of a multiply: register and index packed into
// the Vm field (d0-d7 with index 0-3 for 16-bit elements, d0-d15 with index
// 0-1 for 32-bit ones).
uint32_t neon_scalar_field(const arm_operand& s, uint32_t size) {
  uint32_t reg = s.reg_number >> 4, x = s.reg_number & 15, code;
  if (size == 16 && reg < 8 && x < 4) code = reg | x << 3;
  else if (size == 32 && reg < 16 && x < 2) code = reg | x << 4;
  else {
    SET_ERROR("scalar out of range for multiply instruction");
    return 0;
  }
  return (code & 15) | (code >> 4) << 5;
}

void encode_neon_table() {
  inst.is_neon = 1;
  if (inst.condition != 14 && !thumb_mode) SET_ERROR("instruction cannot be conditional");
  const uint32_t index = inst.value & 0xff;
  const neon_row& row = neon_rows[index];
  uint32_t kind = type_kind(), size = type_size();
  uint32_t u = kind == NT_unsigned && !(row.flags & NR_NO_U) ? 1u << 24 : 0;
  uint32_t q = OP(0).is_quad ? 0x40 : 0;
  int n = OP(2).present || row.shape == NSHIFT_RIGHT || row.shape == NSHIFT_LEFT ? (OP(1).present ? 1 : 0) : 0;
  auto need_size = [&]() {
    if (size == 0) SET_ERROR("bad type in Neon instruction");
    return size != 0;
  };
  switch (row.shape) {
    case N3_SAME_SU: case N3_SAME_SU_F: case N3_SAME_I: case N3_FLOAT: case N3_SHIFT: case N2_MISC: case N2_MISC_F:
    case NSHIFT_RIGHT: case NSHIFT_LEFT: case NEXT: case NPAIRWISE_LONG:
      if (!neon_same_width(4)) return;
      break;
    default:
      break;
  }
  // The pairwise operations exist on D registers only.
  if ((index == 12 || index == 13 || index == 14) && OP(0).is_quad) { SET_ERROR("invalid instruction shape"); return; }
  // Shift counts and vext indexes are read as expressions: constants only.
  if ((row.shape == NSHIFT_RIGHT || row.shape == NSHIFT_LEFT || row.shape == NSHIFT_NARROW ||
       row.shape == NSHIFT_LONG || row.shape == NEXT) &&
      inst.relocation.exp.op != eop_constant) {
    SET_ERROR("constant expression required");
    return;
  }
  uint32_t allowed = row.types;
  // vshl by an immediate shifts any integer.
  const arm_operand& last_operand = OP(2).present ? OP(2) : OP(1);
  if (index == 15 && !last_operand.is_register) allowed = T_I8_32 | T_I64;
  if (allowed && !(inst.vector_type.count == 1 && neon_type_allowed(kind, size, allowed))) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  if (row.flags & NR_RDMA) {
    if (!(cpu_features.coprocessor & COP_NEON_V8)) {
      SET_ERROR("instruction form not available on this architecture.");
      return;
    }
    if (kind != NT_signed || (size != 16 && size != 32)) { SET_ERROR("bad type in Neon instruction"); return; }
    if (!(cpu_features.coprocessor & COP_NEON_RDMA)) report_warning("this instruction implies use of ARMv8.1 AdvSIMD.");
    record_feature_use(COP_NEON_RDMA);
  }
  switch (row.shape) {
    case N3_SAME_SU:
    case N3_SAME_SU_F:
    case N3_SAME_I:
    case N3_FLOAT: {
      int a = OP(1).present && OP(2).present ? 1 : 0;
      const arm_operand* first = &OP(a);
      const arm_operand* m = OP(2).present ? &OP(2) : &OP(1);
      if (OP(2).present && !OP(2).is_register && !OP(2).is_scalar) {
        // Compare with zero: vceq.i32 q0, q1, #0.
        if (!row.other_base) { SET_ERROR("bad type in Neon instruction"); return; }
        if (!need_size() || !neon_half_check()) return;
        if (kind == NT_unsigned && index != 10) { SET_ERROR("bad type in Neon instruction"); return; }
        inst.value = row.other_base | size_bits(size) << 18 | (kind == NT_float ? 0x400 : 0) | q | neon_d(OP(0)) |
                     neon_m(OP(a));
        return;
      }
      if (m->is_scalar) {
        if (!row.other_base) { SET_ERROR("bad type in Neon instruction"); return; }
        uint32_t field = neon_scalar_field(*m, size);
        inst.value = row.other_base | (OP(0).is_quad ? 1u << 24 : 0) | size_bits(size) << 20 | neon_d(OP(0)) |
                     neon_n(*first) | field;
        return;
      }
      if (row.flags & NR_SWAP) std::swap(first, m);
      if (kind == NT_float || row.shape == N3_FLOAT) {
        if (!row.float_base || kind != NT_float || (size != 16 && size != 32)) { SET_ERROR("bad type in Neon instruction"); return; }
        if (!neon_half_check()) return;
        inst.value = row.float_base | (size == 16 ? 1u << 20 : 0) | q | neon_d(OP(0)) | neon_n(*first) | neon_m(*m);
        return;
      }
      if (!need_size()) return;
      inst.value = row.base | (row.shape == N3_SAME_I ? 0 : u) | size_bits(size) << 20 | q | neon_d(OP(0)) |
                   neon_n(*first) | neon_m(*m);
      return;
    }
    case N3_SHIFT: {
      // vshl.s32 d0, d1, d2 shifts d1 by d2: d1 goes in the m field.
      int src = OP(1).present && OP(2).present ? 1 : 0;
      const arm_operand& last = OP(2).present ? OP(2) : OP(1);
      if (!need_size()) return;
      if (!last.is_register) {
        if (!row.float_base) { SET_ERROR("bad type in Neon instruction"); return; }
        uint32_t amount = last.immediate;
        if (amount >= size) { SET_ERROR("immediate out of range for shift"); return; }
        inst.value = row.float_base | u | ((size + amount) & 0x3f) << 16 | (size == 64 ? 0x80 : 0) | q |
                     neon_d(OP(0)) | neon_m(OP(src));
        return;
      }
      inst.value = row.base | (kind == NT_unsigned ? 1u << 24 : 0) | size_bits(size) << 20 | q | neon_d(OP(0)) |
                   neon_m(OP(src)) | neon_n(last);
      return;
    }
    case N3_LONG:
    case N3_WIDE:
    case N3_NARROW: {
      if (!need_size()) return;
      uint32_t sz = size_bits(size);
      if (row.shape == N3_NARROW) sz = size_bits(size / 2);
      if (index == 16 && kind == NT_poly && !OP(2).is_scalar) {
        if (size == 64) {
          if (!(cpu_features.coprocessor & COP_CRYPTO)) {
            SET_ERROR("Instruction form not available on this architecture.");
            return;
          }
          record_feature_use(COP_CRYPTO);
          inst.value = 0xf2a00e00u | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
          return;
        }
        inst.value = 0xf2800e00u | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
        return;
      }
      if (OP(2).is_scalar) {
        if (!row.other_base || (kind != NT_signed && kind != NT_unsigned)) { SET_ERROR("bad type in Neon instruction"); return; }
        uint32_t field = neon_scalar_field(OP(2), size);
        inst.value = row.other_base | u | sz << 20 | neon_d(OP(0)) | neon_n(OP(1)) | field;
        return;
      }
      inst.value = row.base | (row.shape == N3_NARROW ? 0 : u) | sz << 20 | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
      return;
    }
    case N2_MISC:
    case N2_MISC_F: {
      if (row.other_base && size >= row.other_base) {
        SET_ERROR("elements must be smaller than reversal region");
        return;
      }
      if (row.shape == N2_MISC_F) {
        if (size != 32 || (kind != NT_float && kind != NT_unsigned)) { SET_ERROR("bad type in Neon instruction"); return; }
        inst.value = (kind == NT_float ? row.float_base : row.base) | q | neon_d(OP(0)) | neon_m(OP(1));
        return;
      }
      if (index == 33 && !OP(1).is_register) {  // vmvn Dd/Qd, #imm
        neon_move_immediate(OP(0), OP(1), true);
        return;
      }
      uint32_t base = row.base;
      // A zip or unzip of two doubles of 32-bit elements is a transposition.
      if ((index == 46 || index == 47) && size == 32 && !OP(0).is_quad) base = neon_rows[48].base;
      // A row that ignores its type (vmvn, vswp) has no size field.
      uint32_t sz = size && row.types ? size_bits(size) : 0;
      inst.value = base | sz << 18 | q | neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    case NPAIRWISE_LONG:
      if (!need_size()) return;
      inst.value = row.base | size_bits(size) << 18 | (kind == NT_unsigned ? 0x80 : 0) | q | neon_d(OP(0)) | neon_m(OP(1));
      return;
    case NSHIFT_RIGHT:
    case NSHIFT_LEFT: {
      if (!need_size()) return;
      const arm_operand& m = OP(n);
      uint32_t amount = OP(2).present ? OP(2).immediate : OP(1).immediate;
      if (OP(2).present) amount = (uint32_t)inst.relocation.exp.add_number;
      inst.relocation.exp.op = eop_absent;
      const char* range = row.flags & NR_INSERT ? "immediate out of range for insert" : "immediate out of range for shift";
      uint32_t imm6;
      if (row.shape == NSHIFT_RIGHT) {
        if (amount == 0 && !(row.flags & NR_INSERT)) {
          // A right shift by nothing is a register move.
          inst.value = 0xf2200110u | q | neon_d(OP(0)) | neon_n(m) | neon_m(m);
          return;
        }
        if (amount < 1 || amount > size) { SET_ERROR(range); return; }
        imm6 = (size == 64 ? 64 : 2 * size) - amount;
      } else {
        if (amount >= size) { SET_ERROR(range); return; }
        if (index == 66 && kind != NT_signed) { SET_ERROR("bad type in Neon instruction"); return; }
        imm6 = size + amount;
      }
      uint32_t l = size == 64 ? 0x80 : 0;
      inst.value = row.base | u | (imm6 & 0x3f) << 16 | l | q | neon_d(OP(0)) | neon_m(m);
      return;
    }
    case NSHIFT_NARROW: {
      if (!need_size()) return;
      uint32_t amount = (uint32_t)inst.relocation.exp.add_number;
      inst.relocation.exp.op = eop_absent;
      uint32_t half = size / 2;
      if (size < 16 || ((row.flags & NR_SIGNED_SAT) && (row.flags & NR_NO_U) && kind != NT_signed)) {
        SET_ERROR("bad type in Neon instruction");
        return;
      }
      if (amount == 0) {
        // No shift: the plain narrowing move.
        uint32_t move = row.other_base;
        if (move == 0xf3b20280 && kind == NT_unsigned) move = 0xf3b202c0;
        inst.value = move | size_bits(half) << 18 | neon_d(OP(0)) | neon_m(OP(1));
        return;
      }
      if (amount > half) {
        SET_ERROR(row.flags & NR_SIGNED_SAT ? "immediate out of range" : "immediate out of range for narrowing operation");
        return;
      }
      inst.value = row.base | u | ((size - amount) & 0x3f) << 16 | neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    case NSHIFT_LONG: {
      if (!need_size()) return;
      uint32_t amount = (uint32_t)inst.relocation.exp.add_number;
      inst.relocation.exp.op = eop_absent;
      if (amount == size) {
        inst.value = row.other_base | size_bits(size) << 18 | neon_d(OP(0)) | neon_m(OP(1));
        return;
      }
      if (amount > size || size == 64) { SET_ERROR("immediate out of range for shift"); return; }
      if (kind == NT_integer) { SET_ERROR("bad type in Neon instruction"); return; }  // .i only for the whole size
      inst.value = row.base | u | ((size + amount) & 0x3f) << 16 | neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    case NMOVL: {
      if (!need_size()) return;
      uint32_t imm3 = size == 8 ? 1 : size == 16 ? 2 : 4;
      inst.value = row.base | u | imm3 << 19 | neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    case NMOVN: {
      if (!need_size()) return;
      uint32_t sz = size_bits(size / 2);
      uint32_t op = row.base & 0xc0;
      if (index == 50) op = kind == NT_unsigned ? 0xc0 : 0x80;
      inst.value = (row.base & ~0xc0u) | op | sz << 18 | neon_d(OP(0)) | neon_m(OP(1));
      return;
    }
    case NEXT: {
      uint32_t imm = (uint32_t)inst.relocation.exp.add_number * (size ? size / 8 : 1);
      inst.relocation.exp.op = eop_absent;
      if (imm >= (OP(0).is_quad ? 16u : 8u)) { SET_ERROR("shift out of range"); return; }
      inst.value = row.base | (imm & 15) << 8 | q | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
      return;
    }
    case NTABLE: {
      const arm_operand& list = OP(1);
      if (size != 8) { SET_ERROR("bad type in Neon instruction"); return; }
      if (list.immediate < 1 || list.immediate > 4) { SET_ERROR("bad list length for table lookup"); return; }
      inst.value = row.base | (list.immediate - 1) << 8 | neon_d(OP(0)) | neon_n(list) | neon_m(OP(2));
      return;
    }
    case NCRYPTO2:
    case NCRYPTO3: {
      if (thumb_mode && inst.condition != 14) { SET_ERROR("instruction not allowed in IT block"); return; }
      if (size != row.other_base) { SET_ERROR("bad type in Neon instruction"); return; }
      inst.value = row.base | neon_d(OP(0)) | (row.shape == NCRYPTO3 ? neon_n(OP(1)) | neon_m(OP(2)) : neon_m(OP(1)));
      return;
    }
  }
}

// crc32b ... crc32cw Rd, Rn, Rm in Thumb state: the size and the CRC32C bit
// are in the row's value.
void thumb_encode_crc() {
  if (inst.condition != 14) { SET_ERROR("instruction not allowed in IT block"); return; }
  inst.value |= OP(1).reg_number << 16 | OP(0).reg_number << 8 | OP(2).reg_number;
}

// Classic VFP mnemonics (fadds, fcpyd, fsitos ...): the row holds the whole
// encoding; the operand kinds of the row place the registers.
void encode_vfp_classic() {
  const uint32_t* codes = current_row->operand_codes;
  int n = 0;
  while (n < 8 && codes[n]) ++n;
  auto is_vfp = [&](int i) { return codes[i] == arm_operands::op_vfp_s || codes[i] == arm_operands::op_vfp_d; };
  check_double_regs(n);
  if (n == 3 && is_vfp(0) && is_vfp(1) && is_vfp(2)) {
    inst.value |= vfp_d(OP(0)) | vfp_n(OP(1)) | vfp_m(OP(2));
  } else if (n == 2 && is_vfp(0) && is_vfp(1)) {
    inst.value |= vfp_d(OP(0)) | vfp_m(OP(1));
  } else if (n == 1 && is_vfp(0)) {
    inst.value |= vfp_d(OP(0));
  } else if (n == 2 && !is_vfp(0) && is_vfp(1)) {  // fmrs Rd, Sn ; fmrdh/fmrdl Rd, Dn
    inst.value |= OP(0).reg_number << 12 | vfp_n(OP(1));
  } else if (n == 2 && is_vfp(0) && !is_vfp(1)) {  // fmsr Sn, Rd ; fmdhr/fmdlr Dn, Rd
    inst.value |= vfp_n(OP(0)) | OP(1).reg_number << 12;
  } else if (n == 3 && is_vfp(0)) {  // fmdrr Dm, Rd, Rn
    inst.value |= vfp_m(OP(0)) | OP(1).reg_number << 12 | OP(2).reg_number << 16;
  } else if (n == 3 && is_vfp(2)) {  // fmrrd Rd, Rn, Dm
    if (OP(0).reg_number == OP(1).reg_number) { SET_ERROR("Rt and Rt2 must be different"); return; }
    inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | vfp_m(OP(2));
  } else {
    SET_ERROR("bad arguments to instruction");
  }
}

// fshtos ... ftould Sd|Dd, #fraction-bits: the row's sx bit (7) tells a
// 32-bit fixed-point value from a 16-bit one; imm = size - fraction bits.
void encode_vfp_classic_fixed() {
  uint32_t size = inst.value & 0x80 ? 32 : 16, f = OP(1).immediate;
  if (size == 16 && f > 16) { SET_ERROR("immediate value out of range, expected range [0, 16]"); return; }
  if (size == 32 && (f < 1 || f > 32)) { SET_ERROR("immediate value out of range, expected range [1, 32]"); return; }
  check_double_regs(1);
  uint32_t imm = size - f;
  inst.value |= vfp_d(OP(0)) | imm >> 1 | (imm & 1) << 5;
}

// fconsts, fconstd Sd|Dd, #imm8: the low nibble in bits 0-3, the high one in
// bits 16-19.
void encode_vfp_classic_const() {
  check_double_regs(1);
  uint32_t imm = OP(1).immediate;
  inst.value |= vfp_d(OP(0)) | (imm >> 4) << 16 | (imm & 15);
}

// fmsrr {Sm, Sm+1}, Rt, Rt2 and fmrrs Rt, Rt2, {Sm, Sm+1}.
void encode_vfp_classic_pair() {
  bool to_core = !OP(0).is_vector;
  const arm_operand& list = to_core ? OP(2) : OP(0);
  const arm_operand& rt = to_core ? OP(0) : OP(1);
  const arm_operand& rt2 = to_core ? OP(1) : OP(2);
  if (list.immediate != 2) { SET_ERROR("only two consecutive VFP SP registers allowed here"); return; }
  if (to_core && rt.reg_number == rt2.reg_number) { SET_ERROR("Rt and Rt2 must be different"); return; }
  inst.value |= vfp_m(list) | rt.reg_number << 12 | rt2.reg_number << 16;
}

// vjcvt.s32.f64 Sd, Dm: JavaScript conversion toward zero (ARMv8.3).
void encode_vfp_vjcvt() {
  inst.is_neon = 1;
  if (!(cpu_features.coprocessor & COP_VFP_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
  if (inst.vector_type.count != 2 || type_kind(0) != NT_signed || type_size(0) != 32 || type_kind(1) != NT_float ||
      type_size(1) != 64) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  check_double_regs(2);
  inst.value = vfp_condition_bits() | 0x0eb90bc0 | vfp_d(OP(0)) | vfp_m(OP(1));
}

// vmovx.f16 Sd, Sm and vins.f16 Sd, Sm (the table value is 1 for vins).
void encode_vfp_vmovx_vins() {
  inst.is_neon = 1;
  if (inst.vector_type.count != 1 || type_kind() != NT_float || type_size() != 16) { SET_ERROR("invalid suffix"); return; }
  if (!(cpu_features.coprocessor & COP_VFP_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
  if (inst.condition != 14 && !thumb_mode) { SET_ERROR("instruction cannot be conditional"); return; }
  inst.value = 0xfeb00a40u | (inst.value & 1) << 7 | vfp_d(OP(0)) | vfp_m(OP(1));
}

// The rotation of vcadd and vcmla: a constant among those allowed.
static bool complex_rotation(uint32_t* rotation, bool any_quarter) {
  const expression_value& e = inst.relocation.exp;
  if (e.op != eop_constant) { SET_ERROR("expression too complex"); return false; }
  inst.relocation.exp.op = eop_absent;
  long r = e.add_number;
  if (any_quarter ? (r != 0 && r != 90 && r != 180 && r != 270) : (r != 90 && r != 270)) {
    SET_ERROR("immediate out of range");
    return false;
  }
  *rotation = (uint32_t)r;
  return true;
}

static bool complex_types() {
  if (!(cpu_features.coprocessor & COP_NEON_V8)) { SET_ERROR("selected FPU does not support instruction"); return false; }
  if (inst.vector_type.count != 1 || type_kind() != NT_float || (type_size() != 16 && type_size() != 32)) {
    SET_ERROR("bad type in Neon instruction");
    return false;
  }
  if (type_size() == 16 && !(cpu_features.core_high & FEAT_FP16_INST)) {
    SET_ERROR("selected processor does not support fp16 instruction");
    return false;
  }
  return true;
}

// vcadd.f32 Qd, Qn, Qm, #90|#270 (ARMv8.3 complex add).
void encode_neon_vcadd() {
  inst.is_neon = 1;
  uint32_t rotation;
  if (!complex_types() || !neon_same_width(3) || !complex_rotation(&rotation, false)) return;
  inst.value = 0xfc800800u | (rotation == 270 ? 1u << 24 : 0) | (type_size() == 32 ? 1u << 20 : 0) |
               (OP(0).is_quad ? 0x40 : 0) | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
}

// vcmla.f32 Qd, Qn, Qm|Dm[x], #0|#90|#180|#270 (ARMv8.3 complex multiply-accumulate).
void encode_neon_vcmla() {
  inst.is_neon = 1;
  uint32_t rotation;
  if (!complex_types() || !neon_same_width(3) || !complex_rotation(&rotation, true)) return;
  bool f32 = type_size() == 32;
  uint32_t q = OP(0).is_quad ? 0x40 : 0;
  if (OP(2).is_scalar) {
    // By element: f32 takes d0-d31 with index 0, f16 d0-d15 with index 0-1 in M.
    uint32_t reg = OP(2).reg_number >> 4, index = OP(2).reg_number & 15;
    uint32_t m;
    if (f32 ? index != 0 : (index > 1 || reg > 15)) { SET_ERROR("scalar out of range"); return; }
    m = f32 ? (reg & 15) | (reg >> 4) << 5 : reg | index << 5;
    inst.value = 0xfe000800u | (f32 ? 1u << 23 : 0) | (rotation / 90) << 20 | q | neon_d(OP(0)) | neon_n(OP(1)) | m;
    return;
  }
  inst.value = 0xfc200800u | (rotation / 90) << 23 | (f32 ? 1u << 20 : 0) | q | neon_d(OP(0)) | neon_n(OP(1)) |
               neon_m(OP(2));
}

// vsdot.s8 / vudot.u8 Dd|Qd, Dn|Qn, Dm|Qm|Dm[x] (the table value is 1 for vudot).
void encode_neon_dot() {
  inst.is_neon = 1;
  if (inst.condition != 14) report_warning("Dot Product instructions cannot be conditional,  the behaviour is UNPREDICTABLE");
  if (!(cpu_features.coprocessor & COP_NEON_V8)) { SET_ERROR("selected FPU does not support instruction"); return; }
  uint32_t u = inst.value & 1;
  if (!neon_same_width(3)) return;
  if (inst.vector_type.count != 1 || type_size() != 8 || type_kind() != (u ? NT_unsigned : NT_signed)) {
    SET_ERROR("bad type in Neon instruction");
    return;
  }
  uint32_t q = OP(0).is_quad ? 0x40 : 0;
  if (OP(2).is_scalar) {
    uint32_t reg = OP(2).reg_number >> 4, index = OP(2).reg_number & 15;
    if (reg > 15 || index > 1) { SET_ERROR("scalar out of range for multiply instruction"); return; }
    inst.value = 0xfe200d00u | u << 4 | q | neon_d(OP(0)) | neon_n(OP(1)) | reg | index << 5;
    return;
  }
  inst.value = 0xfc200d00u | u << 4 | q | neon_d(OP(0)) | neon_n(OP(1)) | neon_m(OP(2));
}
