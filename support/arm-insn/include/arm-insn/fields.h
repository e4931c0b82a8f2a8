// The field layouts of ARM and Thumb instructions, both ways: a value put
// into the bits of an instruction (`*_field`, the bits alone, to be merged
// with `insert` under the layout's `*_mask`) and read back out of them.
// Offsets are byte distances from the instruction's PC (its address plus 8
// in ARM state, plus 4 in Thumb state).  A 32-bit Thumb instruction is one
// word here, its first halfword in bits 16-31 (t32_word and t32_first,
// t32_second); the words reach memory through the byte-order family.
#ifndef VELMOR_ARM_INSN_FIELDS_H
#define VELMOR_ARM_INSN_FIELDS_H

#include <cstdint>

namespace arm_insn {

// The low `bits` bits of v as a signed value.
constexpr int32_t sign_extend(uint32_t v, unsigned bits) {
  uint32_t m = 1u << (bits - 1);
  v &= bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}
// The instruction with the bits under mask replaced by the field.
constexpr uint32_t insert(uint32_t insn, uint32_t mask, uint32_t field) { return (insn & ~mask) | field; }

constexpr uint32_t t32_word(uint32_t first, uint32_t second) { return first << 16 | (second & 0xffff); }
constexpr uint32_t t32_first(uint32_t insn) { return insn >> 16; }
constexpr uint32_t t32_second(uint32_t insn) { return insn & 0xffff; }

// ---- Branches

// ARM B, BL and B<c> (A1): imm24, the offset in words.
constexpr uint32_t arm_b_mask = 0x00ffffff;
constexpr uint32_t arm_b_field(uint32_t offset) { return (offset >> 2) & 0xffffff; }
constexpr int32_t arm_b_offset(uint32_t insn) { return sign_extend(insn << 2, 26); }
// ARM BLX (immediate, A2): imm24 and H (bit 24), the offset's bit 1.
constexpr uint32_t arm_blx_mask = 0x01ffffff;
constexpr uint32_t arm_blx_field(uint32_t offset) { return (offset & 2) << 23 | arm_b_field(offset); }
constexpr int32_t arm_blx_offset(uint32_t insn) { return arm_b_offset(insn) | static_cast<int32_t>((insn >> 23) & 2); }
constexpr uint32_t arm_cond_always = 0xe;
constexpr uint32_t arm_b = 0x0a000000;      // B<c>, the condition in bits 28-31
constexpr uint32_t arm_bl = 0x0b000000;     // BL<c>
constexpr uint32_t arm_blx_imm = 0xfa000000;
constexpr uint32_t arm_bl_always = 0xeb000000;
// ARM B<c> to an offset.
constexpr uint32_t arm_branch(uint32_t cond, uint32_t offset) {
  return (cond & 0xf) << 28 | arm_b | arm_b_field(offset);
}

// Thumb B<c> (T1): imm8 halfwords, the condition in bits 8-11.
constexpr uint32_t thumb_b8_mask = 0xff;
constexpr uint32_t thumb_b8_field(uint32_t offset) { return (offset >> 1) & 0xff; }
constexpr int32_t thumb_b8_offset(uint32_t insn) { return sign_extend(insn << 1, 9); }
constexpr uint32_t thumb_bcond_narrow(uint32_t cond, uint32_t offset) {
  return 0xd000u | (cond & 0xf) << 8 | thumb_b8_field(offset);
}
// Thumb B (T2): imm11 halfwords.
constexpr uint32_t thumb_b11_mask = 0x7ff;
constexpr uint32_t thumb_b11_field(uint32_t offset) { return (offset >> 1) & 0x7ff; }
constexpr int32_t thumb_b11_offset(uint32_t insn) { return sign_extend(insn << 1, 12); }
// Thumb CBZ and CBNZ: i (bit 9) and imm5 (bits 3-7), forward only.
constexpr uint32_t thumb_cb_mask = 0x02f8;
constexpr uint32_t thumb_cb_field(uint32_t offset) { return ((offset >> 1) & 31) << 3 | ((offset >> 6) & 1) << 9; }
constexpr uint32_t thumb_cb_offset(uint32_t insn) { return ((insn >> 3) & 31) << 1 | ((insn >> 9) & 1) << 6; }

// Thumb-2 B.W (T4), BL and BLX (immediate): S:I1:I2:imm10:imm11, with
// J1 = not(I1 xor S), J2 = not(I2 xor S).  BLX's imm11 is even (the target
// is a word from the PC rounded down).  The 22-bit pair of Thumb-1 BL is
// the same layout with J1 and J2 set.
constexpr uint32_t t2_b24_mask = 0x07ff2fff;
constexpr uint32_t t2_b24_field(uint32_t offset) {
  uint32_t s = (offset >> 24) & 1;
  uint32_t j1 = ~((offset >> 23) ^ s) & 1, j2 = ~((offset >> 22) ^ s) & 1;
  return s << 26 | ((offset >> 12) & 0x3ff) << 16 | j1 << 13 | j2 << 11 | ((offset >> 1) & 0x7ff);
}
constexpr int32_t t2_b24_offset(uint32_t insn) {
  uint32_t s = (insn >> 26) & 1;
  uint32_t i1 = ~((insn >> 13) ^ s) & 1, i2 = ~((insn >> 11) ^ s) & 1;
  return sign_extend(s << 24 | i1 << 23 | i2 << 22 | ((insn >> 16) & 0x3ff) << 12 | (insn & 0x7ff) << 1, 25);
}
// Thumb-2 B<c>.W (T3): S:J2:J1:imm6:imm11, the condition in bits 22-25.
constexpr uint32_t t2_b20_mask = 0x043f2fff;
constexpr uint32_t t2_b20_field(uint32_t offset) {
  return ((offset >> 20) & 1) << 26 | ((offset >> 12) & 0x3f) << 16 | ((offset >> 18) & 1) << 13 |
         ((offset >> 19) & 1) << 11 | ((offset >> 1) & 0x7ff);
}
constexpr int32_t t2_b20_offset(uint32_t insn) {
  return sign_extend(((insn >> 26) & 1) << 20 | ((insn >> 11) & 1) << 19 | ((insn >> 13) & 1) << 18 |
                         ((insn >> 16) & 0x3f) << 12 | (insn & 0x7ff) << 1,
                     21);
}
constexpr uint32_t t2_b20_cond(uint32_t insn) { return (insn >> 22) & 0xf; }
// The Thumb-2 branches with offset 0 (J1 and J2 set where they are
// not(I xor S)); bit 12 of the second halfword tells BL from BLX.
constexpr uint32_t t2_bw = 0xf000b800;
constexpr uint32_t t2_bw_j_clear = 0xf0009000;  // B.W with the offset field clear
constexpr uint32_t t2_bl_bit = 0x1000;          // in the second halfword

// ---- Wide immediates

// ARM MOVW and MOVT (A2): imm4 (bits 16-19) and imm12.
constexpr uint32_t arm_mov16_mask = 0x000f0fff;
constexpr uint32_t arm_mov16_field(uint32_t imm16) { return (imm16 & 0xf000) << 4 | (imm16 & 0xfff); }
constexpr uint32_t arm_mov16_imm(uint32_t insn) { return ((insn >> 4) & 0xf000) | (insn & 0xfff); }
constexpr uint32_t arm_movw_ip = 0xe300c000, arm_movt_ip = 0xe340c000;
// Thumb-2 MOVW and MOVT (T3): imm4 (bits 16-19), i (26), imm3 (12-14), imm8.
constexpr uint32_t t2_mov16_mask = 0x040f70ff;
constexpr uint32_t t2_mov16_field(uint32_t imm16) {
  return ((imm16 >> 12) & 0xf) << 16 | ((imm16 >> 11) & 1) << 26 | ((imm16 >> 8) & 7) << 12 | (imm16 & 0xff);
}
constexpr uint32_t t2_mov16_imm(uint32_t insn) {
  return ((insn >> 16) & 0xf) << 12 | ((insn >> 26) & 1) << 11 | ((insn >> 12) & 7) << 8 | (insn & 0xff);
}

// ---- Loads

// LDR and STR (immediate and literal), ARM and Thumb-2 alike: U (bit 23,
// add) and imm12.
constexpr uint32_t ldr12_mask = 0x00800fff;
constexpr uint32_t ldr12_field(int32_t offset) {
  uint32_t magnitude = static_cast<uint32_t>(offset < 0 ? -int64_t(offset) : offset);
  return (offset < 0 ? 0 : 0x00800000u) | (magnitude & 0xfff);
}
constexpr int32_t ldr12_offset(uint32_t insn) {
  int32_t imm = static_cast<int32_t>(insn & 0xfff);
  return insn & 0x00800000u ? imm : -imm;
}

// ---- Data-processing immediates

constexpr uint32_t rotate_right(uint32_t v, unsigned r) { return r % 32 ? (v >> (r % 32)) | (v << (32 - r % 32)) : v; }

// ARM modified immediate: imm8 rotated right by twice the rotation in bits
// 8-11.  The encoding of a value (the smallest rotation), or -1.
constexpr int arm_rotated_immediate(uint32_t value) {
  if (value <= 0xff) return static_cast<int>(value);
  for (unsigned r = 2; r < 32; r += 2)
    if (rotate_right(value, 32 - r) <= 0xff) return static_cast<int>(rotate_right(value, 32 - r) | (r / 2) << 8);
  return -1;
}
constexpr uint32_t arm_expand_immediate(uint32_t imm12) { return rotate_right(imm12 & 0xff, ((imm12 >> 8) & 15) * 2); }

// Thumb-2 modified immediate i:imm3:imm8: a byte, a byte repeated in a
// pattern, or 1bcdefgh rotated.  The 12-bit encoding of a value, or -1.
constexpr int t2_modified_immediate(uint32_t value) {
  if (value <= 0xff) return static_cast<int>(value);
  for (int i = 1; i <= 24; ++i)
    if ((value & ~(0xffu << i)) == 0) return static_cast<int>(((value >> i) & 0x7f) | static_cast<uint32_t>(32 - i) << 7);
  uint32_t b = value & 0xff;
  if (value == b * 0x00010001u) return static_cast<int>(b | 0x100);
  if (value == b * 0x01010101u) return static_cast<int>(b | 0x300);
  uint32_t c = value & 0xff00;
  if (value == (c | c << 16)) return static_cast<int>((c >> 8) | 0x200);
  return -1;
}
// The value of an encoding (a pattern of a zero byte is unpredictable and
// gives 0).
constexpr uint32_t t2_expand_immediate(uint32_t imm12) {
  uint32_t v = imm12 & 0xff;
  if ((imm12 >> 10) == 0) {
    switch ((imm12 >> 8) & 3) {
      case 0: return v;
      case 1: return v | v << 16;
      case 2: return v << 8 | v << 24;
      default: return v * 0x01010101u;
    }
  }
  return rotate_right(0x80 | (imm12 & 0x7f), (imm12 >> 7) & 31);
}
// Where i:imm3:imm8 (the modified immediate, or ADDW's and SUBW's imm12)
// stands in the instruction.
constexpr uint32_t t2_imm12_mask = 0x040070ff;
constexpr uint32_t t2_imm12_field(uint32_t imm12) {
  return ((imm12 >> 11) & 1) << 26 | ((imm12 >> 8) & 7) << 12 | (imm12 & 0xff);
}
constexpr uint32_t t2_imm12_of(uint32_t insn) {
  return ((insn >> 26) & 1) << 11 | ((insn >> 12) & 7) << 8 | (insn & 0xff);
}

}  // namespace arm_insn

#endif
