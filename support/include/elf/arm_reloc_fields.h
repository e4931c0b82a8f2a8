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
  bool encoded;   // arm_field_addend and arm_field_insert know it; false
                  // where the field's code is its own
  // The bounds of the checks: 2 to the power bits - 1, and the largest
  // value the field holds.
  int64_t half, largest;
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

// A field's coder as a type: its unit, width and step, and its encoders
// (none where the field's code is its own).
template <Arm_field_coder::Unit U, uint8_t Bits, uint8_t Step, int32_t (*Addend)(uint32_t) = nullptr,
          uint32_t (*Insert)(uint32_t, uint32_t) = nullptr>
struct Coder {
  static constexpr Arm_field_coder facts = {
      U, Bits, Step, Addend != nullptr, Bits != 0 ? int64_t{1} << (Bits - 1) : 0,
      ((int64_t{1} << Bits) - 1) & ~((int64_t{1} << Step) - 1)};
  static constexpr int32_t addend(uint32_t w) {
    if constexpr (Addend != nullptr) return Addend(w);
    return 0;
  }
  static constexpr uint32_t insert(uint32_t w, uint32_t x) {
    if constexpr (Insert != nullptr) return Insert(w, x);
    return w;
  }
  template <bool big>
  static uint32_t load(const unsigned char* p) {
    using E = Endian<big>;
    if constexpr (U == Arm_field_coder::BYTE) return p[0];
    else if constexpr (U == Arm_field_coder::HALF) return E::r16(p);
    else if constexpr (U == Arm_field_coder::WORD) return E::r32(p);
    else if constexpr (U == Arm_field_coder::THUMB32) return t32_word(E::r16(p), E::r16(p + 2));
    else return 0;
  }
  template <bool big>
  static void store(unsigned char* p, uint32_t w) {
    using E = Endian<big>;
    if constexpr (U == Arm_field_coder::BYTE) p[0] = static_cast<unsigned char>(w);
    else if constexpr (U == Arm_field_coder::HALF) E::w16(p, static_cast<uint16_t>(w));
    else if constexpr (U == Arm_field_coder::WORD) E::w32(p, w);
    else if constexpr (U == Arm_field_coder::THUMB32) {
      E::w16(p, static_cast<uint16_t>(t32_first(w)));
      E::w16(p + 2, static_cast<uint16_t>(t32_second(w)));
    }
  }
};

using C = Arm_field_coder;
// Calls fn with the coder of the field: the one list of the fields.
template <class Fn>
__attribute__((always_inline)) constexpr decltype(auto) visit(Arm_field f, Fn&& fn) {
  using F = Arm_field;
  switch (f) {
    case F::word: case F::aligned_word: return fn(Coder<C::WORD, 32, 0, word_addend, word_insert>{});
    case F::prel31: return fn(Coder<C::WORD, 31, 0, prel31_addend, prel31_insert>{});
    case F::half: return fn(Coder<C::HALF, 16, 0, half_addend, half_insert>{});
    case F::byte: return fn(Coder<C::BYTE, 8, 0, byte_addend, byte_insert>{});
    case F::arm_insn: return fn(Coder<C::WORD, 32, 0>{});
    case F::arm_branch: return fn(Coder<C::WORD, 26, 2, arm_b_addend, arm_b_insert>{});
    case F::arm_mov: return fn(Coder<C::WORD, 16, 0, arm_mov_addend, arm_movw_insert>{});
    case F::arm_movt: return fn(Coder<C::WORD, 32, 16, arm_mov_addend, arm_movt_insert>{});
    case F::arm_abs12: return fn(Coder<C::WORD, 12, 0, abs12_addend, abs12_insert>{});
    // (LDR imm12's width is the magnitude's.)
    case F::arm_ldr12: return fn(Coder<C::WORD, 12, 0, ldr12_addend, ldr12_insert>{});
    case F::alu_group: case F::ldr_group: case F::ldrs_group: case F::ldc_group:
      return fn(Coder<C::WORD, 32, 0>{});
    case F::thm16_insn: return fn(Coder<C::HALF, 16, 0>{});
    case F::thm_abs5: return fn(Coder<C::HALF, 5, 0, abs5_addend, abs5_insert>{});
    case F::thm_pc8: return fn(Coder<C::HALF, 10, 2, pc8_addend, pc8_insert>{});
    case F::thm_jump6: return fn(Coder<C::HALF, 7, 1, cb_addend, cb_insert>{});
    case F::thm_jump8: return fn(Coder<C::HALF, 9, 1, b8_addend, b8_insert>{});
    case F::thm_jump11: return fn(Coder<C::HALF, 12, 1, b11_addend, b11_insert>{});
    case F::thm_insn: return fn(Coder<C::THUMB32, 32, 0>{});
    case F::thm_branch: return fn(Coder<C::THUMB32, 25, 1, b24_addend, b24_insert>{});
    case F::thm_jump19: return fn(Coder<C::THUMB32, 21, 1, b20_addend, b20_insert>{});
    case F::thm_mov: return fn(Coder<C::THUMB32, 16, 0, t2_mov_addend, t2_movw_insert>{});
    case F::thm_movt: return fn(Coder<C::THUMB32, 32, 16, t2_mov_addend, t2_movt_insert>{});
    case F::thm_pc12: return fn(Coder<C::THUMB32, 12, 0, ldr12_addend, ldr12_insert>{});
    case F::thm_alu12: return fn(Coder<C::THUMB32, 12, 0, alu12_addend, alu12_insert>{});
    default: return fn(Coder<C::NO_UNIT, 0, 0>{});
  }
}

// The facts of every field, by field.
struct Coder_table {
  Arm_field_coder by_field[size_t(Arm_field::thm_alu12) + 1] = {};
  constexpr Coder_table() {
    for (size_t f = 0; f < std::size(by_field); ++f)
      by_field[f] = visit(static_cast<Arm_field>(f), [](auto c) { return decltype(c)::facts; });
  }
};
inline constexpr Coder_table coder_table{};

constexpr bool units_match_sizes() {
  for (size_t f = 0; f < std::size(coder_table.by_field); ++f) {
    C::Unit u = coder_table.by_field[f].unit;
    unsigned bytes = u == C::BYTE ? 1 : u == C::HALF ? 2 : u == C::NO_UNIT ? 0 : 4;
    if (bytes != arm_field_bytes(static_cast<Arm_field>(f))) return false;
  }
  return true;
}
static_assert(units_match_sizes(), "a field's coder reads the bytes the field spans");
}  // namespace arm_field_detail

constexpr const Arm_field_coder& arm_field_coder(Arm_field f) {
  return arm_field_detail::coder_table.by_field[static_cast<size_t>(f)];
}

// Calls fn with the field's coder, whose static members are the field's:
// facts, addend(w), insert(w, x), load<big>(p) and store<big>(p, w).
template <class Fn>
__attribute__((always_inline)) constexpr decltype(auto) arm_field_visit(Arm_field f, Fn&& fn) {
  return arm_field_detail::visit(f, static_cast<Fn&&>(fn));
}

// The addend kept in the place's word w (0 for a field not encoded here).
constexpr int32_t arm_field_addend(Arm_field f, uint32_t w) {
  return arm_field_detail::visit(f, [w](auto c) { return c.addend(w); });
}
// The place's word w with the value x put into the field, the other bits
// kept (w itself for a field not encoded here).
constexpr uint32_t arm_field_insert(Arm_field f, uint32_t w, uint32_t x) {
  return arm_field_detail::visit(f, [w, x](auto c) { return c.insert(w, x); });
}

// The addend kept in the place, read in the output's byte order (a 32-bit
// Thumb instruction as two halfwords, the first the upper).
template <bool big>
__attribute__((always_inline)) inline int32_t arm_field_read(Arm_field f, const unsigned char* p) {
  return arm_field_detail::visit(f, [p](auto c) { return c.addend(c.template load<big>(p)); });
}
// The place's word as the field's unit reads it.
template <bool big>
inline uint32_t arm_field_load(Arm_field f, const unsigned char* p) {
  return arm_field_detail::visit(f, [p](auto c) { return c.template load<big>(p); });
}
// Puts the value x into the place's field, the other bits kept; a field not
// encoded here is left alone.
template <bool big>
__attribute__((always_inline)) inline void arm_field_write(Arm_field f, unsigned char* p, uint32_t x) {
  arm_field_detail::visit(f, [p, x](auto c) { c.template store<big>(p, c.insert(c.template load<big>(p), x)); });
}
// Stores the place's word w.
template <bool big>
inline void arm_field_store(Arm_field f, unsigned char* p, uint32_t w) {
  arm_field_detail::visit(f, [p, w](auto c) { c.template store<big>(p, w); });
}

// Whether the value passes the row's check for its field (the group
// residual is the group relocations' own).
constexpr bool arm_field_fits(Arm_field f, Arm_check check, int64_t x) {
  if (check == Arm_check::none || check == Arm_check::group_residual) return true;
  const int64_t half = arm_field_coder(f).half, largest = arm_field_coder(f).largest;
  switch (check) {
    case Arm_check::signed_fit: return x >= -half && x < half;
    case Arm_check::either_fit: return x >= -half && x < 2 * half;
    case Arm_check::unsigned_fit: return x >= 0 && x <= largest;
    default: return x >= -largest && x <= largest;  // magnitude_fit
  }
}

}  // namespace elf

#endif
