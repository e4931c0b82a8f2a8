// The encoders of the ARM relocation fields: every value a field holds,
// from the edges of its check inwards, is read back as the addend it
// leaves, on a place whose other bits are set or clear, and those bits stay
// as they were; the first value beyond the edge fails the check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "elf/arm_reloc_fields.h"

namespace {

using elf::Arm_check;
using elf::Arm_field;

struct Field_row {
  Arm_field field;
  Arm_check check;
  int64_t low, high;  // the values the field holds under the check
  uint32_t place;     // the instruction the field is in (its field clear)
  uint32_t mask;      // the bits the field may change
  uint32_t others = ~mask;  // the bits that may be set around it
};

// The addend a value leaves: a data halfword or byte is signed, MOVT keeps
// the upper half as the signed immediate, the LDR literal of 16 bits the
// magnitude.
int64_t read_back(Arm_field f, int64_t x) {
  if (f == Arm_field::half) return static_cast<int16_t>(x);
  if (f == Arm_field::byte) return static_cast<int8_t>(x);
  if (f == Arm_field::arm_movt || f == Arm_field::thm_movt)
    return static_cast<int16_t>(static_cast<uint32_t>(x) >> 16);
  if (f == Arm_field::thm_pc8) return x < 0 ? -x : x;
  return x;
}

TEST(ArmRelocFields, EachFieldHoldsItsRangeAndKeepsTheOtherBits) {
  const Field_row rows[] = {
      {Arm_field::word, Arm_check::none, INT32_MIN, INT32_MAX, 0, 0xffffffff},
      {Arm_field::prel31, Arm_check::signed_fit, -0x40000000, 0x3fffffff, 0, 0x7fffffff},
      {Arm_field::half, Arm_check::either_fit, -32768, 65535, 0, 0xffff, 0},
      {Arm_field::byte, Arm_check::either_fit, -128, 255, 0, 0xff, 0},
      {Arm_field::arm_branch, Arm_check::signed_fit, -0x2000000, 0x1fffffc, 0xeb000000, 0x00ffffff},
      {Arm_field::arm_mov, Arm_check::signed_fit, -32768, 32767, 0xe3000000, 0x000f0fff},
      {Arm_field::arm_movt, Arm_check::none, INT32_MIN, INT32_MAX, 0xe3400000, 0x000f0fff},
      {Arm_field::arm_abs12, Arm_check::none, 0, 4095, 0xe5900000, 0xfff},
      {Arm_field::arm_ldr12, Arm_check::magnitude_fit, -4095, 4095, 0xe5100000, 0x00800fff},
      {Arm_field::thm_abs5, Arm_check::none, 0, 31, 0x6800, 0x07c0},
      {Arm_field::thm_pc8, Arm_check::magnitude_fit, -1020, 1020, 0x4800, 0x00ff},
      {Arm_field::thm_jump6, Arm_check::unsigned_fit, 0, 126, 0xb100, 0x02f8},
      {Arm_field::thm_jump8, Arm_check::signed_fit, -256, 254, 0xd000, 0x00ff},
      {Arm_field::thm_jump11, Arm_check::signed_fit, -2048, 2046, 0xe000, 0x07ff},
      {Arm_field::thm_branch, Arm_check::signed_fit, -0x1000000, 0xfffffe, 0xf000d000, 0x07ff2fff},
      {Arm_field::thm_jump19, Arm_check::signed_fit, -0x100000, 0xffffe, 0xf0008000, 0x043f2fff},
      {Arm_field::thm_mov, Arm_check::signed_fit, -32768, 32767, 0xf2400000, 0x040f70ff},
      {Arm_field::thm_movt, Arm_check::none, INT32_MIN, INT32_MAX, 0xf2c00000, 0x040f70ff},
      {Arm_field::thm_pc12, Arm_check::magnitude_fit, -4095, 4095, 0xf85f0000, 0x00800fff},
      // (Set bits beyond the destination register make no ADDW or SUBW.)
      {Arm_field::thm_alu12, Arm_check::magnitude_fit, -4095, 4095, 0xf20f0000, 0x04f070ff, 0x0f00},
  };
  for (const Field_row& r : rows) {
    const elf::Arm_field_coder& c = elf::arm_field_coder(r.field);
    SCOPED_TRACE(static_cast<int>(r.field));
    ASSERT_TRUE(c.encoded);
    const int64_t step = int64_t{1} << c.step;
    // The edges, the values next to them and a few between.
    for (int64_t x : {r.low, r.low + step, -step, int64_t{0}, step, 3 * step, r.high - step, r.high}) {
      if (x < r.low || x > r.high || x % step != 0) continue;
      EXPECT_TRUE(elf::arm_field_fits(r.field, r.check, x)) << x;
      uint32_t ux = static_cast<uint32_t>(x);
      // The field's bits clear, then the rest of the place's bits set.
      for (uint32_t around : {r.place, r.place | r.others}) {
        uint32_t w = elf::arm_field_insert(r.field, around, ux);
        EXPECT_EQ(w & ~r.mask, around & ~r.mask) << x;
        EXPECT_EQ(elf::arm_field_addend(r.field, w), read_back(r.field, x)) << x;
      }
    }
    if (r.check != Arm_check::none) {
      EXPECT_FALSE(elf::arm_field_fits(r.field, r.check, r.high + step)) << r.high + step;
      if (r.check != Arm_check::either_fit)
        EXPECT_FALSE(elf::arm_field_fits(r.field, r.check, r.low - step)) << r.low - step;
    }
  }
}

// The places are read and written in the output's byte order, a 32-bit
// Thumb instruction as two halfwords, the first the upper.
TEST(ArmRelocFields, PlacesInEitherByteOrder) {
  unsigned char little[4], big[4];
  elf::arm_field_store<false>(Arm_field::thm_branch, little, 0xf000d800);
  elf::arm_field_store<true>(Arm_field::thm_branch, big, 0xf000d800);
  const unsigned char want_little[] = {0x00, 0xf0, 0x00, 0xd8}, want_big[] = {0xf0, 0x00, 0xd8, 0x00};
  EXPECT_EQ(memcmp(little, want_little, 4), 0);
  EXPECT_EQ(memcmp(big, want_big, 4), 0);
  EXPECT_EQ(elf::arm_field_load<false>(Arm_field::thm_branch, little), 0xf000d800u);
  EXPECT_EQ(elf::arm_field_load<true>(Arm_field::word, big), 0xf000d800u);
  EXPECT_EQ(elf::arm_field_load<false>(Arm_field::half, little), 0xf000u);
  EXPECT_EQ(elf::arm_field_load<true>(Arm_field::byte, big), 0xf0u);
}

}  // namespace
