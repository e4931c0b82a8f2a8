// ARM-state encoders of the core instruction set: data processing,
// multiplies, loads and stores, branches, status and system instructions.
#include <cstring>
#include <utility>

#include "arm-backend.h"

#define OP(i) inst.operands[i]
#define SET_ERROR(text)                    \
  do {                                     \
    if (!inst.error_text) inst.error_text = (text); \
  } while (0)

bool arm_complement_data_op(uint32_t* insn, uint32_t value) {
  uint32_t opcode = (*insn >> 21) & 15;
  uint32_t other, v;
  switch (opcode) {
    case 0: other = 14; v = ~value; break;
    case 14: other = 0; v = ~value; break;
    case 13: other = 15; v = ~value; break;
    case 15: other = 13; v = ~value; break;
    case 5: other = 6; v = ~value; break;
    case 6: other = 5; v = ~value; break;
    case 2: other = 4; v = -value; break;
    case 4: other = 2; v = -value; break;
    case 10: other = 11; v = -value; break;
    case 11: other = 10; v = -value; break;
    default: return false;
  }
  int e = arm_rotated_immediate(v);
  if (e < 0) return false;
  *insn = (*insn & ~(15u << 21) & ~0xfffu) | other << 21 | (uint32_t)e;
  return true;
}

// The operand-2 field of a data-processing instruction from a shifter operand.
static void encode_shifter(int i) {
  arm_operand& op = OP(i);
  if (op.is_register) {
    inst.value |= op.reg_number;
    if (op.shifted) {
      uint32_t kind = op.shift_kind == 4 ? 3 : op.shift_kind;
      if (op.shift_by_register) {
        inst.value |= op.immediate << 8 | kind << 5 | 0x10;
      } else {
        uint32_t amount = op.shift_amount;
        if (op.shift_kind == 4) amount = 0;
        else if (amount == 0) kind = 0;
        else if (amount == 32 && (kind == 1 || kind == 2)) amount = 0;
        else if (amount == 32) SET_ERROR("shift expression is too large");
        inst.value |= (amount & 31) << 7 | kind << 5;
      }
    }
    return;
  }
  inst.value |= 1u << 25;
  if (arm_group_request(inst.relocation.type)) return;  // the linker fills the immediate
  if (op.shifted && op.shift_kind == 3 && inst.relocation.exp.op == eop_absent) {
    inst.value |= op.immediate;
    inst.relocation.type = no_request;
    return;
  }
  if (inst.relocation.exp.op == eop_constant) {
    uint32_t v = (uint32_t)inst.relocation.exp.add_number;
    int e = arm_rotated_immediate(v);
    if (e >= 0) {
      inst.value |= (uint32_t)e;
    } else if (!arm_complement_data_op(&inst.value, v)) {
      SET_ERROR(arm_error_text("invalid constant (%lx) after fixup", (long)v));
      // movw, which cannot write the pc.
      if (((inst.value >> 21) & 15) == 13 && !(inst.value & (1u << 20)) && v <= 0xffff &&
          ((inst.value >> 12) & 15) != 15 && (cpu_features.core_low & FEAT_V6T2)) {
        inst.error_text = nullptr;
        inst.value = (inst.value & 0xf000f000u) | 0x03000000u | arm_insn::arm_mov16_field(v);
      }
    }
    inst.relocation.type = no_request;
    return;
  }
  inst.relocation.type = OZMO_RELOC_ARM_IMMEDIATE;
}

// and, eor, sub, rsb, add, adc, sbc, rsc, orr, bic: Rd, {Rn,} operand 2.
void encode_arm_data_processing() {
  if (thumb_byte_group_request(inst.relocation.type)) {
    SET_ERROR("relocation valid in thumb1 code only");
    return;
  }
  inst.value |= OP(0).reg_number << 12;
  inst.value |= (OP(1).present ? OP(1).reg_number : OP(0).reg_number) << 16;
  encode_shifter(2);
}

// tst, teq, cmp, cmn: Rn, operand 2.
void encode_arm_compare() {
  inst.value |= OP(0).reg_number << 16;
  encode_shifter(1);
}

// mov, mvn: Rd, operand 2.
void encode_arm_move() {
  if (thumb_byte_group_request(inst.relocation.type)) {
    SET_ERROR("relocation valid in thumb1 code only");
    return;
  }
  // The ALU group relocations patch ADD and SUB only.
  if (arm_group_request(inst.relocation.type)) {
    SET_ERROR("this group relocation is not allowed on this instruction");
    return;
  }
  inst.value |= OP(0).reg_number << 12;
  encode_shifter(1);
}

// lsl, lsr, asr, ror: Rd, {Rm,} Rs | #imm -- a mov with a shift.
void encode_arm_shift() {
  int m = OP(1).present ? 1 : 0;
  uint32_t rm = OP(m).reg_number;
  arm_operand& amount = OP(2);
  uint32_t kind = (inst.value >> 5) & 3;
  inst.value &= ~(3u << 5);
  inst.value |= OP(0).reg_number << 12 | rm;
  if (amount.is_register) {
    inst.value |= amount.reg_number << 8 | kind << 5 | 0x10;
  } else {
    if (inst.relocation.exp.op != eop_constant) {
      SET_ERROR("constant expression expected");
      return;
    }
    long v = inst.relocation.exp.add_number;
    inst.relocation.exp.op = eop_absent;
    if (v < 0 || v > 32 || (v == 32 && (kind == 0 || kind == 3))) {
      SET_ERROR("invalid shift value");
      return;
    }
    if (v == 0) kind = 0;
    inst.value |= (uint32_t)(v & 31) << 7 | kind << 5;
  }
}

void encode_arm_rrx() { inst.value |= OP(0).reg_number << 12 | OP(1).reg_number; }

// mul Rd, Rm{, Rs}
void encode_arm_mul() {
  uint32_t rs = OP(2).present ? OP(2).reg_number : OP(0).reg_number;
  if (rs == 15) {
    SET_ERROR("r15 not allowed here");
    return;
  }
  if (OP(0).reg_number == OP(1).reg_number && !(selected_features.core_low & FEAT_V6) && arm_processor_selected())
    report_remark("Rd and Rm should be different in mul");
  inst.value |= OP(0).reg_number << 16 | OP(1).reg_number | rs << 8;
}

// mla, mls Rd, Rm, Rs, Rn
void encode_arm_mla() {
  inst.value |= OP(0).reg_number << 16 | OP(1).reg_number | OP(2).reg_number << 8 | OP(3).reg_number << 12;
}

// umull, smull, umlal, smlal RdLo, RdHi, Rm, Rs
void encode_arm_long_mul() {
  uint32_t lo = OP(0).reg_number, hi = OP(1).reg_number, rm = OP(2).reg_number;
  if (lo == hi) report_remark("rdhi and rdlo must be different");
  if ((rm == lo || rm == hi) && arm_processor_selected() && !(selected_features.core_low & FEAT_V6))
    report_remark("rdhi, rdlo and rm must all be different");
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number | OP(3).reg_number << 8;
}

// smmul, sdiv, udiv, smulbb ... Rd, Rn, Rm (Rd in 16-19, Rn in 0-3, Rm in 8-11)
void encode_arm_rd_rn_rm() {
  inst.value |= OP(0).reg_number << 16 | OP(1).reg_number | OP(2).reg_number << 8;
}

// smmla, smmls, smlabb ... Rd, Rn, Rm, Ra
void encode_arm_rd_rn_rm_ra() {
  inst.value |= OP(0).reg_number << 16 | OP(1).reg_number | OP(2).reg_number << 8 | OP(3).reg_number << 12;
}

// qadd, qsub, uadd8 ... Rd, Rn, Rm with Rd in 12-15, Rn in 16-19, Rm in 0-3
void encode_arm_rd_rm_rn() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number;
}

// clz, rev, rev16, revsh, rbit: Rd, Rm
void encode_arm_rd_rm() { inst.value |= OP(0).reg_number << 12 | OP(1).reg_number; }

// sxtb, uxth ...: Rd, Rm{, ror #n}
void encode_arm_extend() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number;
  if (OP(2).present) inst.value |= OP(2).immediate << 10;
}

// sxtab, uxtah ...: Rd, Rn, Rm{, ror #n}
void encode_arm_extend_add() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number;
  if (OP(3).present) inst.value |= OP(3).immediate << 10;
}

// bfc Rd, #lsb, #width
void encode_arm_bfc() {
  uint32_t lsb = OP(1).immediate, width = OP(2).immediate;
  if (lsb + width > 32) SET_ERROR("bit-field extends past end of register");
  inst.value |= OP(0).reg_number << 12 | lsb << 7 | (lsb + width - 1) << 16;
}

// bfi Rd, Rn, #lsb, #width
void encode_arm_bfi() {
  uint32_t lsb = OP(2).immediate, width = OP(3).immediate;
  if (lsb + width > 32) SET_ERROR("bit-field extends past end of register");
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number | lsb << 7 | (lsb + width - 1) << 16;
}

// sbfx, ubfx Rd, Rn, #lsb, #width
void encode_arm_bfx() {
  uint32_t lsb = OP(2).immediate, width = OP(3).immediate;
  if (lsb + width > 32) SET_ERROR("bit-field extends past end of register");
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number | lsb << 7 | (width - 1) << 16;
}

// ssat Rd, #sat, Rn{, shift}; usat the same with sat from 0.
void encode_arm_sat() {
  uint32_t sat = OP(1).immediate;
  if (inst.value & (1u << 22)) ; else sat -= 1;  // ssat counts from 1
  inst.value |= OP(0).reg_number << 12 | sat << 16 | OP(2).reg_number;
  if (OP(3).present) {
    if (OP(3).shift_kind == 2) inst.value |= 1u << 6;
    inst.value |= (OP(3).shift_amount & 31) << 7;
  }
}

void encode_arm_noargs() {}

void encode_arm_nop() {
  if (OP(0).present) inst.value = (inst.value & 0xf0000000u) | 0x0320f000u | OP(0).immediate;
  else if (cpu_features.core_low & (FEAT_V6K | FEAT_V6T2)) inst.value = (inst.value & 0xf0000000u) | 0x0320f000u;
}

void encode_arm_barrier() { inst.value |= OP(0).present ? OP(0).immediate : 15; }

void encode_arm_svc() {
  if (inst.relocation.exp.op == eop_constant) {
    uint32_t v = (uint32_t)inst.relocation.exp.add_number;
    if (v > 0xffffff) SET_ERROR("immediate value out of range");
    inst.value |= v & 0xffffff;
  } else {
    inst.relocation.type = OZMO_RELOC_ARM_SWI;
  }
}

// bkpt, udf, hlt: 16-bit immediate split 12:4.
void encode_arm_imm16_split() {
  uint32_t v = OP(0).present ? OP(0).immediate : 0;
  inst.value |= (v & 0xfff0) << 4 | (v & 15);
}

// movw, movt Rd, #imm16 | :lower16:/:upper16:expr
void encode_arm_movw() {
  inst.value |= OP(0).reg_number << 12;
  bool top = (inst.value & 0x00400000u) != 0;
  if (OP(1).immediate == 0) {
    uint32_t v = (uint32_t)inst.relocation.exp.add_number;
    inst.value |= arm_insn::arm_mov16_field(v);
    return;
  }
  if ((OP(1).immediate == 2) != top) {
    SET_ERROR(top ? ":upper16: not allowed in this instruction" : ":lower16: not allowed in this instruction");
    return;
  }
  if (inst.relocation.exp.op == eop_constant) {
    uint32_t v = (uint32_t)inst.relocation.exp.add_number;
    if (top) v >>= 16;
    v &= 0xffff;
    inst.value |= arm_insn::arm_mov16_field(v);
    return;
  }
  inst.relocation.type = top ? OZMO_RELOC_ARM_MOVT : OZMO_RELOC_ARM_MOVW;
}

// Branches.
// Before EABI version 4 every ARM branch has the one 24-bit relocation.
void encode_arm_b() {
  if (OP(0).has_relocation) {
    inst.relocation.type = (int)OP(0).immediate;
  } else {
    inst.relocation.type = arm_eabi_v4_or_later() ? OZMO_RELOC_ARM_PCREL_JUMP : OZMO_RELOC_ARM_PCREL_BRANCH;
  }
  inst.relocation.pc_relative = 1;
}

void encode_arm_bl() {
  if (OP(0).has_relocation)
    inst.relocation.type = (int)OP(0).immediate;
  else if (!arm_eabi_v4_or_later())
    inst.relocation.type = OZMO_RELOC_ARM_PCREL_BRANCH;
  else
    inst.relocation.type = (inst.value >> 28) == 14 ? OZMO_RELOC_ARM_PCREL_CALL : OZMO_RELOC_ARM_PCREL_JUMP;
  inst.relocation.pc_relative = 1;
}

// bx Rm; for a processor without ARMv5 the R_ARM_V4BX marker lets a linker
// rewrite it for ARMv4.
void encode_arm_bx() {
  if (OP(0).reg_number == 15) report_warning("use of r15 in bx in ARM mode is not really useful");
  inst.value |= OP(0).reg_number;
  if (arm_eabi_v4_or_later() && ((arm_processor_selected() && !(selected_features.core_low & FEAT_V5)) ||
                                 (arm_object_arch() && !(arm_object_arch()->core_low & FEAT_V5)))) {
    inst.relocation.type = OZMO_RELOC_ARM_V4BX;
    inst.relocation.exp.op = eop_constant;
    inst.relocation.exp.add_number = 0;
  }
}

void encode_arm_blx() {
  if (OP(0).is_register) {
    if (OP(0).reg_number == 15) SET_ERROR("r15 not allowed here");
    inst.value |= OP(0).reg_number;
    return;
  }
  if ((inst.value >> 28) != 14) {
    SET_ERROR("instruction cannot be conditional");
    return;
  }
  inst.value = 0xfa000000u;
  inst.relocation.type = OP(0).has_relocation ? (int)OP(0).immediate : OZMO_RELOC_ARM_PCREL_BLX;
  inst.relocation.pc_relative = 1;
}

// Word and unsigned byte loads and stores (ldr, str, ldrb, strb, ldrt ...).
static void encode_address_mode2(int i, bool translated) {
  arm_operand& a = OP(i);
  inst.value |= a.reg_number << 16;
  if (a.has_relocation && a.shift_kind == 7) return;  // literal pool; filled by the caller
  if (inst.relocation.type == -2) {  // label: pc-relative literal
    inst.value |= 1u << 24 | 1u << 23;
    inst.relocation.type = OZMO_RELOC_ARM_LITERAL;
    return;
  }
  if (translated && a.pre_indexed) {
    // [Rn] and [Rn, #0] are the post-indexed form with a zero offset.
    if (a.imm_is_register || a.writeback ||
        !(inst.relocation.exp.op == eop_constant && inst.relocation.exp.add_number == 0)) {
      SET_ERROR("this instruction requires a post-indexed address");
      return;
    }
    a.pre_indexed = 0;
    a.post_indexed = 1;
  }
  if (a.pre_indexed) inst.value |= 1u << 24;
  if (a.writeback) inst.value |= 1u << 21;
  if (translated) inst.value |= 1u << 21;
  if (((inst.value >> 21) & 1 || !a.pre_indexed) && a.reg_number == ((inst.value >> 12) & 15))
    report_warning((inst.value & (1u << 20)) ? "destination register same as write-back base"
                                             : "source register same as write-back base");
  if (a.imm_is_register) {
    if (a.immediate == 15 || (a.reg_number == 15 && a.writeback)) {
      SET_ERROR("cannot use register index with PC-relative addressing");
      return;
    }
    inst.value |= 1u << 25 | a.immediate;
    if (!a.negative) inst.value |= 1u << 23;
    if (a.shifted) {
      uint32_t kind = a.shift_kind == 4 ? 3 : a.shift_kind;
      uint32_t amount = a.shift_kind == 4 ? 0 : a.shift_amount & 31;
      inst.value |= amount << 7 | kind << 5;
      if (a.shift_kind != 4 && a.shift_amount == 0) inst.value &= ~(3u << 5);
    }
    inst.relocation.type = no_request;
    return;
  }
  if (a.reg_number == 15 && !inst.relocation.pc_relative) {
    if (translated || a.writeback) {
      SET_ERROR("cannot use register index with PC-relative addressing");
      return;
    }
    if (!(inst.value & (1u << 20)) && arm_deprecation_warnings() && (selected_features.core_low & FEAT_V7))
      report_remark("use of PC in this instruction is deprecated");
  }
  if (arm_group_request(inst.relocation.type)) {
    inst.value |= 1u << 23;
    return;
  }
  if (inst.relocation.exp.op == eop_constant) {
    long v = inst.relocation.exp.add_number;
    if (v > 0 || (v == 0 && !a.negative)) inst.value |= 1u << 23;
    unsigned long m = (unsigned long)(v < 0 ? -v : v);
    if (m > 4095) SET_ERROR(arm_error_text("bad immediate value for offset (%ld)", v));
    // LDR PC, [PC, #imm] must load from a word.
    if ((inst.value & 0x0c10f000u) == 0x0410f000u && a.reg_number == 15 && (m & 3))
      SET_ERROR("ldr to register 15 must be 4-byte alligned");
    inst.value |= (uint32_t)m & 0xfff;
    inst.relocation.type = no_request;
    return;
  }
  inst.value |= 1u << 23;
  inst.relocation.type = OZMO_RELOC_ARM_OFFSET_IMM;
}

void encode_arm_ldst() {
  inst.value |= OP(0).reg_number << 12;
  if (OP(1).has_relocation && OP(1).shift_kind == 7) {
    // ldr Rd, =expr: mov/mvn when it fits, else a literal-pool load.
    if ((inst.value & (1u << 20)) && inst.relocation.exp.op == eop_constant) {
      uint32_t v = (uint32_t)inst.relocation.exp.add_number;
      int e = arm_rotated_immediate(v);
      if (e >= 0) {
        inst.value = (inst.value & 0xf000f000u) | 0x03a00000u | (uint32_t)e;
        inst.relocation.type = no_request;
        return;
      }
      e = arm_rotated_immediate(~v);
      if (e >= 0) {
        inst.value = (inst.value & 0xf000f000u) | 0x03e00000u | (uint32_t)e;
        inst.relocation.type = no_request;
        return;
      }
    }
    if (!(inst.value & (1u << 20))) {
      SET_ERROR("invalid pseudo operation");
      return;
    }
    expression_value label;
    if (!literal_pool_add(&inst.relocation.exp, 4, &label)) {
      SET_ERROR("literal pool overflow");
      return;
    }
    inst.relocation.exp = label;
    inst.value |= 15u << 16 | 1u << 24 | 1u << 23;
    inst.relocation.type = OZMO_RELOC_ARM_LITERAL;
    inst.relocation.pc_relative = 1;
    return;
  }
  encode_address_mode2(1, false);
}

void encode_arm_ldstt() {
  inst.value |= OP(0).reg_number << 12;
  encode_address_mode2(1, true);
}

// Halfword, signed byte and doubleword forms (address mode 3).
static void encode_address_mode3(int i) {
  arm_operand& a = OP(i);
  inst.value |= a.reg_number << 16;
  if (inst.relocation.type == -2) {
    inst.value |= 1u << 24 | 1u << 23 | 1u << 22;
    inst.relocation.type = OZMO_RELOC_ARM_HWLITERAL;
    return;
  }
  if (a.has_relocation && a.shift_kind == 7) {
    SET_ERROR("invalid pseudo operation");
    return;
  }
  if (a.pre_indexed) inst.value |= 1u << 24;
  if (a.writeback) inst.value |= 1u << 21;
  if (a.imm_is_register) {
    if (a.shifted) {
      SET_ERROR("instruction does not accept scaled register index");
      return;
    }
    if (a.immediate == 15) {
      SET_ERROR("cannot use register index with PC-relative addressing");
      return;
    }
    if (a.reg_number == 15 && a.writeback) {
      SET_ERROR("cannot use writeback with PC-relative addressing");
      return;
    }
    inst.value |= a.immediate;
    if (!a.negative) inst.value |= 1u << 23;
    inst.relocation.type = no_request;
    return;
  }
  inst.value |= 1u << 22;
  if (a.reg_number == 15 && a.writeback && !inst.relocation.pc_relative) {
    SET_ERROR("cannot use writeback with PC-relative addressing");
    return;
  }
  if (arm_group_request(inst.relocation.type)) {
    inst.value |= 1u << 23;
    return;
  }
  if (inst.relocation.exp.op == eop_constant) {
    long v = inst.relocation.exp.add_number;
    if (v > 0 || (v == 0 && !a.negative)) inst.value |= 1u << 23;
    unsigned long m = (unsigned long)(v < 0 ? -v : v);
    if (m > 255) SET_ERROR("bad immediate value for 8-bit offset");
    inst.value |= ((uint32_t)m & 0xf0) << 4 | ((uint32_t)m & 0xf);
    inst.relocation.type = no_request;
    return;
  }
  inst.value |= 1u << 23;
  inst.relocation.type = OZMO_RELOC_ARM_OFFSET_IMM8;
}

void encode_arm_ldst_half() {
  inst.value |= OP(0).reg_number << 12;
  encode_address_mode3(1);
}

// ldrd, strd Rt, {Rt2,} address
void encode_arm_ldst_double() {
  uint32_t rt = OP(0).reg_number;
  if (rt & 1) SET_ERROR("first transfer register must be even");
  if (OP(1).present && OP(1).reg_number != rt + 1) SET_ERROR("can only transfer two consecutive registers");
  if (rt == 14) SET_ERROR("r14 not allowed here");
  const arm_operand& a = OP(2);
  // An alignment is a Neon address's alone.
  if (a.imm_is_alignment) SET_ERROR("instruction does not accept this addressing mode");
  if ((a.writeback || a.post_indexed) && a.reg_number == rt + 1)
    report_warning("base register written back, and overlaps second transfer register");
  if (!(inst.value & (1u << 5)) && a.imm_is_register && (a.immediate == rt || a.immediate == rt + 1))
    report_warning("index register overlaps transfer register");
  inst.value |= rt << 12;
  encode_address_mode3(2);
}

// ldrex Rt, [Rn]; strex Rd, Rt, [Rn]; ldrexd Rt, Rt2, [Rn]; strexd Rd, Rt, Rt2, [Rn]
// The address of an exclusive access: [Rn] or [Rn, #0] (ldrex and strex
// read a whole address; the other rows take [Rn] alone).
static bool exclusive_address(const arm_operand& a) {
  if (a.reg_number == 15 || a.post_indexed || a.writeback || a.imm_is_register || a.negative) {
    SET_ERROR("instruction does not accept this addressing mode");
    return false;
  }
  if (a.pre_indexed && !(inst.relocation.exp.op == eop_constant && inst.relocation.exp.add_number == 0)) {
    SET_ERROR("offset must be zero in ARM encoding");
    return false;
  }
  inst.relocation.type = no_request;
  return true;
}

void encode_arm_ldrex() {
  if (!exclusive_address(OP(1))) return;
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16;
}
void encode_arm_strex() {
  if (!exclusive_address(OP(2))) return;
  if (OP(0).reg_number == OP(1).reg_number || OP(0).reg_number == OP(2).reg_number) {
    SET_ERROR("registers may not be the same");
    return;
  }
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number | OP(2).reg_number << 16;
}
// ldrexd, ldaexd Rt, {Rt2,} [Rn]
void encode_arm_ldrexd() {
  uint32_t rt = OP(0).reg_number;
  if (rt & 1) SET_ERROR("even register required");
  if (OP(1).present && OP(1).reg_number != rt + 1) SET_ERROR("can only load two consecutive registers");
  if (rt == 14) SET_ERROR("r14 not allowed here");
  inst.value |= rt << 12 | OP(2).reg_number << 16;
}
// strexd, stlexd Rd, Rt, {Rt2,} [Rn]
void encode_arm_strexd() {
  uint32_t rd = OP(0).reg_number, rt = OP(1).reg_number, rn = OP(3).reg_number;
  if (rt & 1) SET_ERROR("even register required");
  if (OP(2).present && OP(2).reg_number != rt + 1) SET_ERROR("can only store two consecutive registers");
  if (rt == 14) SET_ERROR("r14 not allowed here");
  if (rd == rt || rd == rt + 1 || rd == rn) SET_ERROR("registers may not be the same");
  inst.value |= rd << 12 | rt | rn << 16;
}

// ldm, stm and their addressing-mode spellings: Rn{!}, {list}{^}
void encode_arm_ldm() {
  uint32_t rn = OP(0).reg_number, list = OP(1).immediate;
  inst.value |= rn << 16 | list;
  if (OP(1).writeback) inst.value |= 1u << 22;
  if (list == 0) SET_ERROR("empty register list");
  if (OP(0).writeback) {
    inst.value |= 1u << 21;
    bool load = inst.value & (1u << 20), user = OP(1).writeback, in_list = list & (1u << rn);
    if (!load && !user && in_list && (list & ((1u << rn) - 1)))
      report_warning("if writeback register is in list, it must be the lowest reg in the list");
    else if (!load && user)
      report_warning("writeback of base register is UNPREDICTABLE");
    else if (load && in_list && (!user || (list & 0x8000)))
      report_warning("writeback of base register when in register list is UNPREDICTABLE");
    else if (load && user && !(list & 0x8000))
      report_warning("writeback of base register is UNPREDICTABLE");
  }
}

// push, pop {list}: a single register becomes str Rt, [sp, #-4]! / ldr Rt, [sp], #4.
void encode_arm_push_pop() {
  uint32_t mask = OP(0).immediate;
  if (mask == 0) {
    SET_ERROR("empty register list");
    return;
  }
  if ((mask & (mask - 1)) == 0) {
    uint32_t r = (uint32_t)__builtin_ctz(mask);
    bool load = (inst.value & (1u << 20)) != 0;
    inst.value = (inst.value & 0xf0000000u) | (load ? 0x049d0004u : 0x052d0004u) | r << 12;
    return;
  }
  inst.value |= mask;
}

// adr Rd, label: add/sub Rd, pc, #offset.
void encode_arm_adr() {
  inst.value |= OP(0).reg_number << 12;
  inst.relocation.type = OZMO_RELOC_ARM_IMMEDIATE;
  inst.relocation.pc_relative = 1;
  if (arm_thumb_function_address(inst.relocation.exp)) inst.relocation.exp.add_number += 1;
}

void encode_arm_mrs() {
  if (OP(0).reg_number == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (OP(1).is_register) {
    // A banked register, as the parser built it.
    if (!(OP(1).reg_number & 0x200)) report_error("bad register for mrs");
    inst.value = (inst.value & ~0xf0000u) | OP(0).reg_number << 12 | OP(1).reg_number;
    return;
  }
  if (((OP(1).immediate >> 16) & 15) != 9) { SET_ERROR("'APSR', 'CPSR' or 'SPSR' expected"); return; }
  inst.value |= OP(0).reg_number << 12 | (OP(1).immediate & (1u << 22));
}

void encode_arm_msr() {
  // A banked register destination carries its whole value (bits 8-9 too).
  inst.value |= OP(0).immediate & (OP(0).is_register ? 0x4f0300u : (1u << 22) | 0xf0000u);
  if (OP(1).is_register) {
    inst.value |= OP(1).reg_number;
    return;
  }
  // A banked register has no immediate form.
  if (OP(0).is_register) {
    SET_ERROR("ARM register expected");
    return;
  }
  inst.value |= 1u << 25;
  if (inst.relocation.exp.op == eop_constant) {
    int e = arm_rotated_immediate((uint32_t)inst.relocation.exp.add_number);
    if (e < 0) SET_ERROR("invalid constant");
    else inst.value |= (uint32_t)e;
    return;
  }
  inst.relocation.type = OZMO_RELOC_ARM_IMMEDIATE;
}

void encode_arm_cps() {
  inst.value |= OP(0).immediate << 6;
  if (OP(1).present) inst.value |= 1u << 17 | OP(1).immediate;
}

void encode_arm_setend() { inst.value |= OP(0).immediate << 9; }

void encode_arm_swp() {
  uint32_t rd = OP(0).reg_number, rm = OP(1).reg_number, rn = OP(2).reg_number;
  if (rn == rd || rn == rm) {
    SET_ERROR("Rn must not overlap other operands");
    return;
  }
  if (arm_all_processor())
    report_remark("swp{b} use is obsoleted for ARMv8 and later");
  else if (cpu_features.core_low & FEAT_V8)
    report_error("swp{b} use is obsoleted for ARMv8 and later");
  else if (arm_deprecation_warnings() && (cpu_features.core_low & FEAT_V6))
    report_remark("swp{b} use is deprecated for ARMv6 and ARMv7");
  inst.value |= rd << 12 | rm | rn << 16;
}

// pkhtb without a shift takes the bottom half of its second source: it is
// pkhbt with the sources exchanged.
void encode_arm_pkh() {
  uint32_t rn = OP(1).reg_number, rm = OP(2).reg_number;
  if ((inst.value & 0x40) && !OP(3).present) {
    std::swap(rn, rm);
    inst.value &= 0xfff00010u;
  }
  inst.value |= OP(0).reg_number << 12 | rn << 16 | rm;
  if (OP(3).present) inst.value |= (OP(3).shift_amount & 31) << 7;
}

void encode_arm_it() {
  // In ARM state an IT instruction emits nothing; it only checks later conditions.
  inst.insn_size = 0;
}

void encode_arm_crc() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number;
}

// neg Rd, Rm: rsb Rd, Rm, #0
void encode_arm_neg() { inst.value |= 1u << 25 | OP(0).reg_number << 12 | OP(1).reg_number << 16; }

// qadd Rd, Rm, Rn
void encode_arm_rd_rm_rn_swapped() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number | OP(2).reg_number << 16;
}

// pld, pldw, pli [Rn, #off | Rm]
void encode_arm_pld() {
  arm_operand& a = OP(0);
  if (a.post_indexed || a.writeback) {
    SET_ERROR("writeback used in preload instruction");
    return;
  }
  inst.value |= a.reg_number << 16;
  if (a.imm_is_register) {
    inst.value |= 1u << 25 | a.immediate | (a.negative ? 0 : 1u << 23);
    if (a.shifted) inst.value |= (a.shift_amount & 31) << 7 | (a.shift_kind & 3) << 5;
    inst.relocation.type = no_request;
    return;
  }
  if (inst.relocation.exp.op == eop_constant) {
    long v = inst.relocation.exp.add_number;
    if (v >= 0) inst.value |= 1u << 23;
    unsigned long m = (unsigned long)(v < 0 ? -v : v);
    if (m > 4095) SET_ERROR(arm_error_text("bad immediate value for offset (%ld)", v));
    inst.value |= (uint32_t)m;
    inst.relocation.type = no_request;
    return;
  }
  inst.value |= 1u << 23;
  inst.relocation.type = OZMO_RELOC_ARM_OFFSET_IMM;
}

// Coprocessor transfers and data operations (mcr, mrc, cdp and their "2" forms).
// Coprocessor register accesses that ARMv8 deprecates: p, opc1, CRn, CRm, opc2.
static const struct { uint8_t cp, opc1, crn, crm, opc2; } deprecated_cp_accesses[] = {
    {15, 0, 7, 10, 5}, {15, 0, 7, 10, 4}, {15, 0, 7, 5, 4}, {14, 6, 1, 0, 0}, {14, 6, 0, 0, 0},
};

void encode_arm_coprocessor_mcr() {
  bool to_coprocessor = !(inst.value & (1u << 20));
  uint32_t rt = OP(2).reg_number;
  if (rt == 15 && to_coprocessor) {
    SET_ERROR("r15 not allowed here");
    return;
  }
  if (thumb_mode && rt == 13 && !(cpu_features.core_low & FEAT_V8)) {
    SET_ERROR("r13 not allowed here");
    return;
  }
  uint32_t cp = OP(0).reg_number, opc1 = OP(1).immediate, crn = OP(3).reg_number, crm = OP(4).reg_number;
  uint32_t opc2 = OP(5).present ? OP(5).immediate : 0;
  bool all_processor = cpu_features.core_low == 0xffffffffu && cpu_features.core_high == 0xffffffffu;
  if (!all_processor && warn_deprecated && (cpu_features.core_low & FEAT_V8))
    for (const auto& d : deprecated_cp_accesses)
      if (d.cp == cp && d.opc1 == opc1 && d.crn == crn && d.crm == crm && d.opc2 == opc2)
        report_remark("This coprocessor register access is deprecated in ARMv8");
  inst.value |= cp << 8 | opc1 << 21 | rt << 12 | crn << 16 | crm | opc2 << 5;
}
void encode_arm_coprocessor_cdp() {
  inst.value |= OP(0).reg_number << 8 | OP(1).immediate << 20 | OP(2).reg_number << 12 | OP(3).reg_number << 16 |
                OP(4).reg_number | (OP(5).present ? OP(5).immediate << 5 : 0);
}

// adrl Rd, label: two additions (or subtractions) from pc.
void encode_arm_adrl() {
  inst.value |= OP(0).reg_number << 12;
  inst.insn_size = 8;
  inst.relocation.type = OZMO_RELOC_ARM_ADRL_IMMEDIATE;
  inst.relocation.pc_relative = 1;
}
