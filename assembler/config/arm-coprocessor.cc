// Encoders of the coprocessor instructions: the generic forms (cdp, ldc,
// stc, mcr, mrc, mcrr, mrrc and their "2" forms), the FPA floating-point
// unit, the Maverick unit and the XScale accumulator.  One encoder serves
// both instruction sets: the rows' ARM and Thumb values differ only in the
// top nibble.
#include "arm-backend.h"

#define OP(i) inst.operands[i]
#define SET_ERROR(text)                             \
  do {                                              \
    if (!inst.error_text) inst.error_text = (text); \
  } while (0)

// The offset requests of a coprocessor load or store, by instruction set.
static int cp_offset_request(bool bytes) {
  if (bytes) return thumb_mode ? OZMO_RELOC_ARM_T32_CP_OFF_IMM_S2 : OZMO_RELOC_ARM_CP_OFF_IMM_S2;
  return thumb_mode ? OZMO_RELOC_ARM_T32_CP_OFF_IMM : OZMO_RELOC_ARM_CP_OFF_IMM;
}

// Places a constant offset in bits 0-7 with the U bit: a word count, or
// bytes for the byte forms.  False (with the error set) when out of range.
static bool place_cp_offset(long v, bool bytes) {
  if (bytes ? (v < -255 || v > 255) : (v < -1023 || v > 1023 || (v & 3))) {
    SET_ERROR("co-processor offset out of range");
    return false;
  }
  unsigned long m = (unsigned long)(v < 0 ? -v : v);
  inst.value &= ~(0xffu | 1u << 23);
  inst.value |= (uint32_t)(bytes ? m : m >> 2) | (v >= 0 ? 1u << 23 : 0);
  return true;
}

// The addressing mode of every coprocessor load and store.
bool encode_arm_cp_address(int i, bool writeback_allowed, bool unindexed_allowed, bool bytes) {
  arm_operand& a = OP(i);
  if (!a.is_register || (a.has_relocation && a.shift_kind == 7)) {
    SET_ERROR("invalid co-processor operand");
    return false;
  }
  inst.value |= a.reg_number << 16;
  if (!a.pre_indexed && !a.post_indexed) {
    if (!unindexed_allowed) {
      SET_ERROR("instruction does not support unindexed addressing");
      return false;
    }
    inst.value |= a.immediate | 1u << 23;
    inst.relocation.type = no_request;
    return true;
  }
  if (a.imm_is_register) {
    SET_ERROR("instruction does not accept this addressing mode");
    return false;
  }
  if (a.pre_indexed) inst.value |= 1u << 24;
  if (a.writeback || a.post_indexed) {
    if (a.reg_number == 15) {
      SET_ERROR("pc may not be used with write-back");
      return false;
    }
    if (!writeback_allowed) {
      SET_ERROR("instruction does not support writeback");
      return false;
    }
    inst.value |= 1u << 21;
  }
  if (arm_group_request(inst.relocation.type)) {
    inst.value |= 1u << 23;
    return true;
  }
  // A label operand: pc-relative, the offset left to the fix-up.
  if (inst.relocation.type == -2) {
    inst.value |= 1u << 23;
    inst.relocation.type = cp_offset_request(bytes);
    return true;
  }
  if (inst.relocation.exp.op == eop_constant || inst.relocation.exp.op == eop_absent) {
    inst.relocation.type = no_request;
    return place_cp_offset(inst.relocation.exp.op == eop_absent ? 0 : (long)inst.relocation.exp.add_number, bytes);
  }
  inst.value |= 1u << 23;
  inst.relocation.type = cp_offset_request(bytes);
  return true;
}

// ------------------------------------------------------------ generic coprocessor

// ldc, ldcl, stc, stcl and the "2" forms: p, CRd, address.
void encode_arm_ldc_stc() {
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 12;
  encode_arm_cp_address(2, true, true, false);
}

// mcrr, mrrc and the "2" forms: p, opc, Rt, Rt2, CRm.
void encode_arm_mcrr_mrrc() {
  uint32_t rt = OP(2).reg_number, rt2 = OP(3).reg_number;
  if (thumb_mode) {
    if (rt == 15 || rt2 == 15) SET_ERROR("r15 not allowed here");
    else if (rt == 13 || rt2 == 13) SET_ERROR("r13 not allowed here");
  } else if (rt == 15 || rt2 == 15) {
    SET_ERROR("r15 not allowed here");
  }
  if (((inst.value >> 20) & 0xff) == 0xc5 && rt == rt2) SET_ERROR("registers may not be the same");
  inst.value |= OP(0).reg_number << 8 | OP(1).immediate << 4 | rt << 12 | rt2 << 16 | OP(4).reg_number;
}

// ------------------------------------------------------------ register placements

// Fd/Rd bits 12-15, Fn/Rn bits 16-19, Fm bits 0-3 (or an FPA constant).
// The transfers between core and coprocessor registers take sp in Thumb
// state only from ARMv8 on, as mcr and mrc do.
static bool thumb_sp_refused() {
  if (!thumb_mode || (cpu_features.core_low & FEAT_V8)) return false;
  for (int k = 0; k < 6 && current_row->operand_codes[k]; ++k) {
    arm_operands::arm_operand_kind kind = arm_operands::kind_in_state(current_row->operand_codes[k], true);
    if ((kind == arm_operands::op_reg || kind == arm_operands::op_reg_npc) && OP(k).reg_number == 13) {
      SET_ERROR("r13 not allowed here");
      return true;
    }
  }
  return false;
}

void encode_arm_cp_rd_rn_rm() {
  if (thumb_sp_refused()) return;
  // A transfer of two core registers from the coprocessor (tmrrc) needs two.
  if ((inst.value & 0x0ff00000) == 0x0c500000 && OP(0).reg_number == OP(1).reg_number) {
    SET_ERROR("registers may not be the same");
    return;
  }
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | (OP(2).is_register ? OP(2).reg_number : OP(2).immediate);
}
void encode_arm_cp_rd_rm() {
  inst.value |= OP(0).reg_number << 12 | (OP(1).is_register ? OP(1).reg_number : OP(1).immediate);
}
void encode_arm_cp_rn_rm() {
  inst.value |= OP(0).reg_number << 16 | (OP(1).is_register ? OP(1).reg_number : OP(1).immediate);
}
void encode_arm_cp_rd_rn() {
  if (!thumb_sp_refused()) inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16;
}
void encode_arm_cp_rn_rd() {
  if (!thumb_sp_refused()) inst.value |= OP(0).reg_number << 16 | OP(1).reg_number << 12;
}
void encode_arm_cp_rd() { inst.value |= OP(0).reg_number << 12; }

// ------------------------------------------------------------ FPA

// ldf, stf (and the Maverick cfldr, cfstr): Fd, address.
void encode_arm_cp_load_store_rd() {
  inst.value |= OP(0).reg_number << 12;
  encode_arm_cp_address(1, true, true, false);
}

// lfm, sfm and their stack spellings: Fd, count, address.
void encode_arm_fpa_ldmstm() {
  static const uint32_t count_bits[] = {0x8000, 0x400000, 0x408000, 0};
  uint32_t count = OP(1).immediate;
  inst.value |= OP(0).reg_number << 12 | count_bits[count - 1];
  arm_operand& a = OP(2);
  if (inst.value & (1u << 24 | 1u << 23)) {
    // The fd and ea forms: [Rn] or [Rn]! only, the stack behaviour emulated.
    const expression_value& e = inst.relocation.exp;
    bool zero = a.pre_indexed && !a.imm_is_register && inst.relocation.type != -2 &&
                (e.op == eop_absent || (e.op == eop_constant && e.add_number == 0));
    if (!zero) {
      SET_ERROR("this instruction does not support indexing");
      return;
    }
    bool p = (inst.value & (1u << 24)) != 0;
    if (p || a.writeback) {
      long offset = 12 * (long)count;
      if (!(inst.value & (1u << 23))) offset = -offset;
      inst.relocation.exp.op = eop_constant;
      inst.relocation.exp.add_number = offset;
    }
    if (!p && a.writeback) {
      a.writeback = 0;
      a.pre_indexed = 0;
      a.post_indexed = 1;
    }
    inst.value &= ~(1u << 24 | 1u << 23);
  }
  encode_arm_cp_address(2, true, true, false);
}

// ------------------------------------------------------------ Maverick

// cfrshl32, cfrshl64: MVDX dest, MVDX source, shift register.
void encode_arm_cfrshl() {
  if (!thumb_sp_refused()) inst.value |= OP(0).reg_number << 16 | OP(1).reg_number | OP(2).reg_number << 12;
}

// cfmadd32 ...: MVAX, MVFX, MVFX, MVFX.
void encode_arm_cfmadd() {
  inst.value |= OP(0).reg_number << 5 | OP(1).reg_number << 12 | OP(2).reg_number << 16 | OP(3).reg_number;
}

// cfmvsc32 DSPSC, MVDX.
void encode_arm_cfmvsc32() { inst.value |= OP(1).reg_number << 12; }

// cfsh32, cfsh64: dest, source, #shift (-64 .. 63).
void encode_arm_cfsh() {
  uint32_t shift = OP(2).immediate & 0x7f;
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | (shift & 15) | (shift >> 4) << 5;
}

// ------------------------------------------------------------ XScale

// mia, miaph, miabb ...: acc0, Rm, Rs.
void encode_arm_mia() { inst.value |= OP(1).reg_number | OP(2).reg_number << 12; }

// mar acc0, RdLo, RdHi.
void encode_arm_mar() { inst.value |= OP(1).reg_number << 12 | OP(2).reg_number << 16; }

// mra RdLo, RdHi, acc0.
void encode_arm_mra() {
  if (OP(0).reg_number == OP(1).reg_number) SET_ERROR("registers may not be the same");
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16;
}

// ------------------------------------------------------------ iWMMXt

// tmia, tmiaph, tmiabb ...: wRd, Rm, Rs.
void encode_arm_tmia() { inst.value |= OP(0).reg_number << 5 | OP(1).reg_number | OP(2).reg_number << 12; }

// textrcb, textrch, textrcw: Rd, #lane.
void encode_arm_textrc() { inst.value |= OP(0).reg_number << 12 | OP(1).immediate; }

// textrmub ... textrmsw: Rd, wRn, #lane.
void encode_arm_textrm() { inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).immediate; }

// tinsrb, tinsrh, tinsrw: wRd, Rn, #lane.
void encode_arm_tinsr() { inst.value |= OP(0).reg_number << 16 | OP(1).reg_number << 12 | OP(2).immediate; }

// tandc, torc, torvsc: the flags go to r15 only.
void encode_arm_tandc_torc() {
  if (OP(0).reg_number != 15) SET_ERROR("only r15 allowed here");
}

// tmcrr wRd, RdLo, RdHi.
void encode_arm_rm_rd_rn() {
  if (OP(2).reg_number == 15) {
    SET_ERROR("r15 not allowed here");
    return;
  }
  inst.value |= OP(0).reg_number | OP(1).reg_number << 12 | OP(2).reg_number << 16;
}

// waligni wRd, wRn, wRm, #align (bits 20-22) and wmerge (bits 21-23).
void encode_arm_waligni() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number | OP(3).immediate << 20;
}
void encode_arm_wmerge() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(2).reg_number | OP(3).immediate << 21;
}

// wmov wRd, wRn is WOR wRd, wRn, wRn; wzero wRd is WANDN wRd, wRd, wRd.
void encode_arm_wmov() { inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | OP(1).reg_number; }
void encode_arm_wzero() { inst.value |= OP(0).reg_number | OP(0).reg_number << 12 | OP(0).reg_number << 16; }

// wshufh wRd, wRn, #imm8: the nibbles in bits 0-3 and 20-23.
void encode_arm_wshufh() {
  uint32_t v = OP(2).immediate;
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16 | (v & 15) | (v >> 4) << 20;
}

// wror, wsll, wsra, wsrl by a register or (iWMMXt2) an immediate.
void encode_arm_wshift() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16;
  if (OP(2).is_register) {
    inst.value |= OP(2).reg_number;
    return;
  }
  if (!(cpu_features.coprocessor & COP_IWMMXT2)) {
    SET_ERROR("immediate operand requires iWMMXt2");
    return;
  }
  uint32_t amount = OP(2).immediate;
  if (amount == 0) {
    switch ((inst.value >> 20) & 15) {
      case 4: case 5: case 6: case 7:
        inst.value = (inst.value & ~(15u << 20)) | 7u << 20;
        amount = 16;
        break;
      case 8: case 9: case 10: case 11:
        inst.value = (inst.value & ~(15u << 20)) | 0xbu << 20;
        amount = 32;
        break;
      default:
        // A doubleword shift by nothing is a plain copy: WOR wRd, wRn, wRn.
        inst.value = (inst.value & ~(15u << 20 | 15u << 4)) | OP(1).reg_number;
        return;
    }
  }
  amount &= 31;
  inst.value = (inst.value & 0x0fffffffu) | 0xf0000000u | (amount & 15) | (amount >> 4) << 8;
}

// wldrd, wstrd wRd, address: with iWMMXt2 also [Rn, +/-Rm{, lsl #n}]{!} and
// [Rn], +/-Rm{, lsl #n}.
void encode_arm_wldst_d() {
  inst.value |= OP(0).reg_number << 12;
  arm_operand& a = OP(1);
  if ((cpu_features.coprocessor & COP_IWMMXT2) && a.imm_is_register) {
    // The index shifts left by 0-15 alone.
    if (a.shifted && (a.shift_kind != 0 || a.shift_amount > 15)) {
      SET_ERROR("instruction does not accept this addressing mode");
      return;
    }
    inst.value &= ~(0xf0000000u | 0xffu | 1u << 21 | 1u << 23 | 1u << 24);
    inst.value |= a.pre_indexed ? 0xf1000000u : 0xf0000000u;
    if (!a.negative) inst.value |= 1u << 23;
    if (a.writeback) inst.value |= 1u << 21;
    inst.value |= a.immediate | a.reg_number << 16 | (a.shifted ? (a.shift_amount & 15) << 4 : 0);
    inst.relocation.type = no_request;
    return;
  }
  encode_arm_cp_address(1, true, false, false);
}

// wldrw, wstrw: a data register, or a control register (unconditional only).
void encode_arm_wldst_w() {
  if (!OP(0).is_vector) {
    if (inst.condition != 14) SET_ERROR("instruction cannot be conditional");
    inst.value = (inst.value & 0x0fffffffu) | 0xf0000000u;
  }
  inst.value |= OP(0).reg_number << 12;
  encode_arm_cp_address(1, true, true, false);
}

// wldrb, wldrh, wstrb, wstrh: byte offsets.
void encode_arm_wldst_bh() {
  inst.value |= OP(0).reg_number << 12;
  encode_arm_cp_address(1, true, false, true);
}
