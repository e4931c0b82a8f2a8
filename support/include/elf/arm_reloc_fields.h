// The encoders of the ARM relocation fields (elf/arm_reloc_table.h's
// Arm_field), for both linkers: how the place is read, the addend it keeps,
// how a value is put into it and what the field holds, for the overflow
// check of the row.  The bit layouts are the instruction family's
// (arm-insn/fields.h); the words reach memory through the byte-order family.
#ifndef VELMOR_ELF_ARM_RELOC_FIELDS_H
#define VELMOR_ELF_ARM_RELOC_FIELDS_H

#include <cstdint>
#include <iterator>

#include "arm-insn/fields.h"
#include "elf/arm_reloc_table.h"
#include "elf/byteorder.h"

namespace elf {

struct Arm_field_coder {
  enum Unit : uint8_t { NO_UNIT, BYTE, HALF, WORD, THUMB32 };
  Unit unit;      // how the place is read: a 32-bit Thumb instruction is one
                  // word, its first halfword the upper
  uint8_t bits;   // the width of the values the field holds
  uint8_t step;   // the low bits of the value the field leaves out
  // The addend kept in the place's word; the value put into it, the other
  // bits kept.  Null where the field's code is its own.
  int32_t (*addend)(uint32_t w);
  uint32_t (*insert)(uint32_t w, uint32_t x);
};

namespace arm_field_detail {
using namespace arm_insn;
constexpr uint32_t magnitude(uint32_t x) {
  return static_cast<int32_t>(x) < 0 ? 0u - x : x;
}
constexpr int32_t word_addend(uint32_t w) { return static_cast<int32_t>(w); }
constexpr uint32_t word_insert(uint32_t, uint32_t x) { return x; }
constexpr int32_t prel31_addend(uint32_t w) { return sign_extend(w, 31); }
constexpr uint32_t prel31_insert(uint32_t w, uint32_t x) { return insert(w, 0x7fffffffu, x & 0x7fffffffu); }
constexpr int32_t half_addend(uint32_t w) { return sign_extend(w, 16); }
constexpr uint32_t half_insert(uint32_t, uint32_t x) { return x & 0xffff; }
constexpr int32_t byte_addend(uint32_t w) { return sign_extend(w, 8); }
constexpr uint32_t byte_insert(uint32_t, uint32_t x) { return x & 0xff; }
constexpr int32_t arm_b_addend(uint32_t w) { return arm_b_offset(w); }
constexpr uint32_t arm_b_insert(uint32_t w, uint32_t x) { return insert(w, arm_b_mask, arm_b_field(x)); }
constexpr int32_t arm_mov_addend(uint32_t w) { return sign_extend(arm_mov16_imm(w), 16); }
constexpr uint32_t arm_movw_insert(uint32_t w, uint32_t x) { return insert(w, arm_mov16_mask, arm_mov16_field(x)); }
constexpr uint32_t arm_movt_insert(uint32_t w, uint32_t x) { return insert(w, arm_mov16_mask, arm_mov16_field(x >> 16)); }
constexpr int32_t abs12_addend(uint32_t w) { return static_cast<int32_t>(w & 0xfff); }
constexpr uint32_t abs12_insert(uint32_t w, uint32_t x) { return insert(w, 0xfff, x & 0xfff); }
constexpr int32_t ldr12_addend(uint32_t w) { return ldr12_offset(w); }
constexpr uint32_t ldr12_insert(uint32_t w, uint32_t x) {
  return insert(w, ldr12_mask, ldr12_field(static_cast<int32_t>(x)));
}
// LDR (immediate, T1) imm5 in bits 6-10, in words for a word load: the
// relocation writes the value as it is.
constexpr int32_t abs5_addend(uint32_t w) { return static_cast<int32_t>((w >> 6) & 0x1f); }
constexpr uint32_t abs5_insert(uint32_t w, uint32_t x) { return insert(w, 0x7c0, (x & 0x1f) << 6); }
// LDR (literal, T1) imm8 words: no sign bit, so the magnitude is written.
constexpr int32_t pc8_addend(uint32_t w) { return static_cast<int32_t>((w & 0xff) << 2); }
constexpr uint32_t pc8_insert(uint32_t w, uint32_t x) { return insert(w, 0xff, (magnitude(x) >> 2) & 0xff); }
constexpr int32_t cb_addend(uint32_t w) { return static_cast<int32_t>(thumb_cb_offset(w)); }
constexpr uint32_t cb_insert(uint32_t w, uint32_t x) { return insert(w, thumb_cb_mask, thumb_cb_field(x)); }
constexpr int32_t b8_addend(uint32_t w) { return thumb_b8_offset(w); }
constexpr uint32_t b8_insert(uint32_t w, uint32_t x) { return insert(w, thumb_b8_mask, thumb_b8_field(x)); }
constexpr int32_t b11_addend(uint32_t w) { return thumb_b11_offset(w); }
constexpr uint32_t b11_insert(uint32_t w, uint32_t x) { return insert(w, thumb_b11_mask, thumb_b11_field(x)); }
constexpr int32_t b24_addend(uint32_t w) { return t2_b24_offset(w); }
constexpr uint32_t b24_insert(uint32_t w, uint32_t x) { return insert(w, t2_b24_mask, t2_b24_field(x)); }
// B<c>.W: S is written from the sign of the whole of X.
constexpr int32_t b20_addend(uint32_t w) { return t2_b20_offset(w); }
constexpr uint32_t b20_insert(uint32_t w, uint32_t x) {
  return insert(w, t2_b20_mask, t2_b20_field((x & ~(1u << 20)) | (x >> 31) << 20));
}
constexpr int32_t t2_mov_addend(uint32_t w) { return sign_extend(t2_mov16_imm(w), 16); }
constexpr uint32_t t2_movw_insert(uint32_t w, uint32_t x) { return insert(w, t2_mov16_mask, t2_mov16_field(x)); }
constexpr uint32_t t2_movt_insert(uint32_t w, uint32_t x) { return insert(w, t2_mov16_mask, t2_mov16_field(x >> 16)); }
// ADDW/SUBW (T4) of Rd = PC plus or minus imm12: the subtract form keeps a
// negative addend; the value's sign picks the form (bits 20-23 of the
// first halfword: 0b1010 SUBW, 0b0000 ADDW).
constexpr int32_t alu12_addend(uint32_t w) {
  uint32_t a = t2_imm12_of(w);
  return static_cast<int32_t>(((w >> 16) & 0xf8ed) == 0xf0ad ? 0u - a : a);
}
constexpr uint32_t alu12_insert(uint32_t w, uint32_t x) {
  return insert(w & ~0x00f00000u, t2_imm12_mask, t2_imm12_field(magnitude(x) & 0xfff)) |
         (static_cast<int32_t>(x) < 0 ? 0x00a00000u : 0);
}

using C = Arm_field_coder;
inline constexpr Arm_field_coder coders[] = {
    {C::NO_UNIT, 0, 0, nullptr, nullptr},          // none
    {C::WORD, 32, 0, word_addend, word_insert},    // word
    {C::WORD, 32, 0, word_addend, word_insert},    // aligned_word
    {C::WORD, 31, 0, prel31_addend, prel31_insert},
    {C::HALF, 16, 0, half_addend, half_insert},
    {C::BYTE, 8, 0, byte_addend, byte_insert},
    {C::WORD, 32, 0, nullptr, nullptr},            // arm_insn
    {C::WORD, 26, 2, arm_b_addend, arm_b_insert},  // arm_branch
    {C::WORD, 16, 0, arm_mov_addend, arm_movw_insert},
    {C::WORD, 32, 16, arm_mov_addend, arm_movt_insert},
    {C::WORD, 12, 0, abs12_addend, abs12_insert},
    {C::WORD, 12, 0, ldr12_addend, ldr12_insert},  // arm_ldr12: the magnitude's width
    {C::WORD, 32, 0, nullptr, nullptr},            // the group fields
    {C::WORD, 32, 0, nullptr, nullptr},
    {C::WORD, 32, 0, nullptr, nullptr},
    {C::WORD, 32, 0, nullptr, nullptr},
    {C::HALF, 16, 0, nullptr, nullptr},            // thm16_insn
    {C::HALF, 5, 0, abs5_addend, abs5_insert},
    {C::HALF, 10, 2, pc8_addend, pc8_insert},
    {C::HALF, 7, 1, cb_addend, cb_insert},         // thm_jump6
    {C::HALF, 9, 1, b8_addend, b8_insert},
    {C::HALF, 12, 1, b11_addend, b11_insert},
    {C::THUMB32, 32, 0, nullptr, nullptr},         // thm_insn
    {C::THUMB32, 25, 1, b24_addend, b24_insert},   // thm_branch
    {C::THUMB32, 21, 1, b20_addend, b20_insert},   // thm_jump19
    {C::THUMB32, 16, 0, t2_mov_addend, t2_movw_insert},
    {C::THUMB32, 32, 16, t2_mov_addend, t2_movt_insert},
    {C::THUMB32, 12, 0, ldr12_addend, ldr12_insert},  // thm_pc12
    {C::THUMB32, 12, 0, alu12_addend, alu12_insert},  // thm_alu12
};
static_assert(std::size(coders) == size_t(Arm_field::thm_alu12) + 1, "a coder for each field");

constexpr bool units_match_sizes() {
  for (size_t f = 0; f < std::size(coders); ++f) {
    unsigned bytes = coders[f].unit == C::BYTE ? 1 : coders[f].unit == C::HALF ? 2 : coders[f].unit == C::NO_UNIT ? 0 : 4;
    if (bytes != arm_field_bytes(static_cast<Arm_field>(f))) return false;
  }
  return true;
}
static_assert(units_match_sizes(), "a field's coder reads the bytes the field spans");
}  // namespace arm_field_detail

constexpr const Arm_field_coder& arm_field_coder(Arm_field f) {
  return arm_field_detail::coders[static_cast<size_t>(f)];
}

// The place's word as the field's unit reads it, in either byte order.
template <bool big>
inline uint32_t arm_field_load(Arm_field f, const unsigned char* p) {
  using E = Endian<big>;
  switch (arm_field_coder(f).unit) {
    case Arm_field_coder::BYTE: return p[0];
    case Arm_field_coder::HALF: return E::r16(p);
    case Arm_field_coder::WORD: return E::r32(p);
    case Arm_field_coder::THUMB32: return arm_insn::t32_word(E::r16(p), E::r16(p + 2));
    default: return 0;
  }
}
template <bool big>
inline void arm_field_store(Arm_field f, unsigned char* p, uint32_t w) {
  using E = Endian<big>;
  switch (arm_field_coder(f).unit) {
    case Arm_field_coder::BYTE: p[0] = static_cast<unsigned char>(w); break;
    case Arm_field_coder::HALF: E::w16(p, static_cast<uint16_t>(w)); break;
    case Arm_field_coder::WORD: E::w32(p, w); break;
    case Arm_field_coder::THUMB32:
      E::w16(p, static_cast<uint16_t>(arm_insn::t32_first(w)));
      E::w16(p + 2, static_cast<uint16_t>(arm_insn::t32_second(w)));
      break;
    default: break;
  }
}

// Whether the value passes the row's check for its field (the group
// residual is the group relocations' own).
constexpr bool arm_field_fits(Arm_field f, Arm_check check, int64_t x) {
  const Arm_field_coder& c = arm_field_coder(f);
  const int64_t half = int64_t{1} << (c.bits - 1);
  const int64_t largest = ((int64_t{1} << c.bits) - 1) & ~((int64_t{1} << c.step) - 1);
  switch (check) {
    case Arm_check::signed_fit: return x >= -half && x < half;
    case Arm_check::either_fit: return x >= -half && x < 2 * half;
    case Arm_check::unsigned_fit: return x >= 0 && x <= largest;
    case Arm_check::magnitude_fit: return x >= -largest && x <= largest;
    default: return true;
  }
}

}  // namespace elf

#endif
