// Encoders of the system and later-architecture rows in both instruction
// sets: return from exception and store return state, processor state
// changes, secure monitor and hypervisor calls, the unprivileged halfword
// loads and stores, load-acquire and store-release, the ARMv8-M security
// instructions and the 16-bit saturations.
#include "arm-backend.h"

#define OP(i) inst.operands[i]
#define SET_ERROR(text)                             \
  do {                                              \
    if (!inst.error_text) inst.error_text = (text); \
  } while (0)

// The constant of an immediate operand within [0, limit]; false with the error set.
static bool constant_operand(uint32_t limit, uint32_t* out) {
  const expression_value& e = inst.relocation.exp;
  if (e.op != eop_constant) {
    SET_ERROR("constant expression expected");
    return false;
  }
  if (e.add_number < 0 || (uint64_t)e.add_number > limit) {
    SET_ERROR("immediate value out of range");
    return false;
  }
  *out = (uint32_t)e.add_number;
  inst.relocation.type = no_request;
  return true;
}

// rfe Rn{!} (both states): Rn bits 16-19, W bit 21.
void encode_arm_rfe() {
  inst.value |= OP(0).reg_number << 16 | (OP(0).writeback ? 1u << 21 : 0);
}

// srs {sp{!},} #mode (both states): the base is always sp.
void encode_arm_srs() {
  if (OP(0).present && OP(0).reg_number != 13) {
    SET_ERROR("SRS base register must be r13");
    return;
  }
  inst.value |= OP(1).immediate | (OP(0).writeback ? 1u << 21 : 0);
}

// cps #mode (both states).
void encode_arm_cps_mode() { inst.value |= OP(0).immediate; }

// smc #imm4.
void encode_arm_smc() {
  uint32_t v;
  if (constant_operand(15, &v)) inst.value |= thumb_mode ? v << 16 : v;
}

// hvc #imm16: ARM imm12:imm4, Thumb imm4:imm12.
void encode_arm_hvc() {
  uint32_t v;
  if (!constant_operand(0xffff, &v)) return;
  if (thumb_mode)
    inst.value |= (v >> 12) << 16 | (v & 0xfff);
  else
    inst.value |= (v >> 4) << 8 | (v & 15);
}

// setpan #0/#1.
void encode_arm_setpan() {
  if (OP(0).immediate > 1) {
    SET_ERROR("immediate value out of range");
    return;
  }
  inst.value |= thumb_mode ? OP(0).immediate << 3 : OP(0).immediate << 9;
}

// dbg #option.
void encode_arm_dbg() { inst.value |= OP(0).immediate; }

// ldrht, ldrsht, ldrsbt, strht Rt, [Rn]{, #+/-imm | +/-Rm}: post-indexed only.
void encode_arm_ldstt_half() {
  arm_operand& a = OP(1);
  const expression_value& e = inst.relocation.exp;
  bool zero = e.op == eop_absent || (e.op == eop_constant && e.add_number == 0);
  if (a.writeback || (a.pre_indexed && (a.imm_is_register || !zero)) || inst.relocation.type == -2) {
    SET_ERROR("this instruction requires a post-indexed address");
    return;
  }
  inst.value |= OP(0).reg_number << 12 | a.reg_number << 16;
  inst.relocation.type = no_request;
  if (a.imm_is_register) {
    inst.value |= a.immediate | (a.negative ? 0 : 1u << 23);
    return;
  }
  if (e.op != eop_constant && e.op != eop_absent) {
    SET_ERROR("constant expression expected");
    return;
  }
  long v = e.op == eop_constant ? (long)e.add_number : 0;
  unsigned long m = (unsigned long)(v < 0 ? -v : v);
  if (m > 255) {
    SET_ERROR("offset out of range");
    return;
  }
  inst.value |= 1u << 22 | (v >= 0 ? 1u << 23 : 0) | (uint32_t)(m & 0xf0) << 4 | (uint32_t)(m & 15);
}

// The Thumb unprivileged loads and stores: Rt, [Rn{, #imm8}].
void thumb_encode_ldstt() {
  arm_operand& a = OP(1);
  const expression_value& e = inst.relocation.exp;
  if (!a.pre_indexed || a.writeback || a.imm_is_register || inst.relocation.type == -2) {
    SET_ERROR("instruction does not accept this addressing mode");
    return;
  }
  long v = e.op == eop_constant ? (long)e.add_number : 0;
  if (e.op != eop_constant && e.op != eop_absent) {
    SET_ERROR("constant expression expected");
    return;
  }
  if (v < 0 || v > 255) {
    SET_ERROR("offset out of range");
    return;
  }
  inst.relocation.type = no_request;
  inst.value |= OP(0).reg_number << 12 | a.reg_number << 16 | (uint32_t)v;
}

// stl, stlb, stlh Rt, [Rn] (ARM: Rt in bits 0-3).
void encode_arm_stl() { inst.value |= OP(0).reg_number | OP(1).reg_number << 16; }

// Thumb stlex, stlexb, stlexh Rd, Rt, [Rn].
void thumb_encode_stlex() {
  if (OP(0).reg_number == OP(1).reg_number || OP(0).reg_number == OP(2).reg_number)
    SET_ERROR("Rd conflicts with Rt or Rn in strex");
  inst.value |= OP(0).reg_number | OP(1).reg_number << 12 | OP(2).reg_number << 16;
}

// Thumb ldaexd Rt, Rt2, [Rn] and stlexd Rd, Rt, Rt2, [Rn].
// Without Rt2 the pair is Rt and the next register, which lr has not.
void thumb_encode_ldaexd() {
  uint32_t rt2 = OP(1).present ? OP(1).reg_number : OP(0).reg_number + 1;
  if (rt2 == 15) { SET_ERROR("r14 not allowed as first register when second register is omitted"); return; }
  inst.value |= OP(0).reg_number << 12 | rt2 << 8 | OP(2).reg_number << 16;
}
void thumb_encode_stlexd() {
  uint32_t rt2 = OP(2).present ? OP(2).reg_number : OP(1).reg_number + 1;
  if (rt2 == 15) { SET_ERROR("r14 not allowed as first register when second register is omitted"); return; }
  inst.value |= OP(0).reg_number | OP(1).reg_number << 12 | rt2 << 8 | OP(3).reg_number << 16;
}

// tt, ttt, tta, ttat Rd, Rn.
void thumb_encode_tt() { inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16; }

// blxns, bxns Rm.
void thumb_encode_bxns() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  inst.value |= OP(0).reg_number << 3;
}

// ssat16 Rd, #1-16, Rn and usat16 Rd, #0-15, Rn.
void encode_arm_sat16() {
  bool ssat = !(inst.value & (1u << 22));
  uint32_t sat = OP(1).immediate - (ssat ? 1 : 0);
  inst.value |= OP(0).reg_number << 12 | sat << 16 | OP(2).reg_number;
}
void thumb_encode_sat16() {
  bool ssat = !(inst.value & (1u << 23));
  uint32_t sat = OP(1).immediate - (ssat ? 1 : 0);
  inst.value |= OP(0).reg_number << 8 | OP(2).reg_number << 16 | sat;
}

// The Thumb forms run the same encoders; as routines of their own they keep
// their Thumb base values whole (a row whose two encoders are one routine
// gets its Thumb value rebuilt from the ARM form after encoding).
void thumb_encode_noargs() {}
void thumb_encode_rfe() { encode_arm_rfe(); }
void thumb_encode_srs() { encode_arm_srs(); }
void thumb_encode_cps_mode() { encode_arm_cps_mode(); }
void thumb_encode_smc() { encode_arm_smc(); }
void thumb_encode_hvc() { encode_arm_hvc(); }
void thumb_encode_setpan() { encode_arm_setpan(); }
void thumb_encode_dbg() { encode_arm_dbg(); }

// bxj Rm (Thumb).
void thumb_encode_bxj() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  inst.value |= OP(0).reg_number << 16;
}

// cpy Rd, Rm: the 16-bit high-register move.
void thumb_encode_cpy() {
  uint32_t rd = OP(0).reg_number;
  inst.value |= (rd & 8) << 4 | OP(1).reg_number << 3 | (rd & 7);
}

// pld, pldw, pli (Thumb): [Rn, #+imm12], [Rn, #-imm8], [Rn, Rm{, lsl #0-3}] or a label.
void thumb_encode_pld() {
  arm_operand& a = OP(0);
  if (a.post_indexed || a.writeback) {
    SET_ERROR("writeback used in preload instruction");
    return;
  }
  if (a.imm_is_register) {
    if (a.negative || (a.shifted && (a.shift_kind != 0 || a.shift_amount > 3))) {
      SET_ERROR("instruction does not accept this addressing mode");
      return;
    }
    inst.value |= a.reg_number << 16 | a.immediate | (a.shifted ? a.shift_amount << 4 : 0);
    inst.relocation.type = no_request;
    return;
  }
  if (inst.relocation.type == -2) {
    inst.value |= 15u << 16 | 1u << 23;
    inst.relocation.type = OZMO_RELOC_ARM_T32_OFFSET_IMM;
    return;
  }
  const expression_value& e = inst.relocation.exp;
  if (e.op != eop_constant) {
    SET_ERROR("constant expression expected");
    return;
  }
  long v = (long)e.add_number;
  inst.relocation.type = no_request;
  inst.value |= a.reg_number << 16;
  if (v >= 0 && v <= 4095)
    inst.value |= 1u << 23 | (uint32_t)v;
  else if (v < 0 && v >= -255)
    inst.value |= 0xc00u | (uint32_t)-v;
  else
    SET_ERROR("offset out of range");
}

// vlldm, vlstm Rn: the floating-point context load and store.
void thumb_encode_vlldm() { inst.value |= OP(0).reg_number << 16; }

// hlt #imm6 (Thumb).
void thumb_encode_hlt() {
  inst.it_role = 4;
  uint32_t v = OP(0).present ? OP(0).immediate : 0;
  if (v > 63) {
    SET_ERROR("immediate value out of range");
    return;
  }
  inst.value |= v;
}
