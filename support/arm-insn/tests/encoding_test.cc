// The instruction field layouts and the link's templates: every layout puts
// boundary values in and reads them back, leaving the other bits alone;
// instruction words of the compiler's own objects decode to the values it
// wrote; the PLT entries, followed as the processor runs them, reach the
// GOT slot they are made for.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arm-insn/fields.h"
#include "arm-insn/templates.h"

using namespace arm_insn;

namespace {

struct Layout {
  const char* name;
  uint32_t mask;
  uint32_t (*field)(uint32_t);
  int64_t (*value)(uint32_t);
  int64_t low, high;  // the values the field holds
  unsigned align;     // their step
};

template <uint32_t (*F)(uint32_t)>
int64_t unsigned_of(uint32_t w) {
  return F(w);
}
template <int32_t (*F)(uint32_t)>
int64_t signed_of(uint32_t w) {
  return F(w);
}
uint32_t ldr12_put(uint32_t v) { return ldr12_field(static_cast<int32_t>(v)); }

const Layout layouts[] = {
    {"arm b", arm_b_mask, arm_b_field, signed_of<arm_b_offset>, -(1 << 25), (1 << 25) - 4, 4},
    {"arm blx", arm_blx_mask, arm_blx_field, signed_of<arm_blx_offset>, -(1 << 25), (1 << 25) - 2, 2},
    {"thumb b<c>", thumb_b8_mask, thumb_b8_field, signed_of<thumb_b8_offset>, -256, 254, 2},
    {"thumb b", thumb_b11_mask, thumb_b11_field, signed_of<thumb_b11_offset>, -2048, 2046, 2},
    {"thumb cbz", thumb_cb_mask, thumb_cb_field, unsigned_of<thumb_cb_offset>, 0, 126, 2},
    {"thumb-2 b.w/bl", t2_b24_mask, t2_b24_field, signed_of<t2_b24_offset>, -(1 << 24), (1 << 24) - 2, 2},
    {"thumb-2 b<c>.w", t2_b20_mask, t2_b20_field, signed_of<t2_b20_offset>, -(1 << 20), (1 << 20) - 2, 2},
    {"arm movw", arm_mov16_mask, arm_mov16_field, unsigned_of<arm_mov16_imm>, 0, 0xffff, 1},
    {"thumb-2 movw", t2_mov16_mask, t2_mov16_field, unsigned_of<t2_mov16_imm>, 0, 0xffff, 1},
    {"ldr imm12", ldr12_mask, ldr12_put, signed_of<ldr12_offset>, -4095, 4095, 1},
    {"thumb-2 imm12", t2_imm12_mask, t2_imm12_field, unsigned_of<t2_imm12_of>, 0, 0xfff, 1},
};

TEST(ArmFields, EveryLayoutGivesBackWhatItWasGiven) {
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<int64_t> values = {l.low, l.low + l.align, -static_cast<int64_t>(l.align), 0,
                                   l.align, l.high - l.align, l.high};
    // Each single bit of the range, where the layouts split the value.
    for (int64_t b = l.align; b <= l.high; b <<= 1) values.push_back(b);
    for (int64_t v : values) {
      if (v < l.low || v > l.high) continue;
      SCOPED_TRACE(v);
      uint32_t f = l.field(static_cast<uint32_t>(v));
      EXPECT_EQ(f & ~l.mask, 0u);
      for (uint32_t around : {0u, 0xffffffffu}) {
        uint32_t insn = insert(around, l.mask, f);
        EXPECT_EQ(l.value(insn), v);
        EXPECT_EQ(insn & ~l.mask, around & ~l.mask);
      }
    }
  }
}

// Words of the compiler's objects (ARMv7-A, ARM and Thumb, -O2) with the
// values its assembler put in them.
TEST(ArmFields, CompilerWordsDecode) {
  EXPECT_EQ(arm_b_offset(0xba00000d), 0x34);    // blt, 0x3c to 0x78
  EXPECT_EQ(arm_b_offset(0xbafffff6), -0x28);   // blt, 0x6c to 0x4c
  EXPECT_EQ(arm_b_offset(0xebfffffe), -8);      // bl with the REL addend -8
  EXPECT_EQ(thumb_b8_offset(0xdbf4), -0x18);    // blt, 0x3c to 0x28
  EXPECT_EQ(thumb_b8_offset(0xdc03), 6);        // bgt, 0x34 to 0x3e
  EXPECT_EQ(t2_b24_offset(0xf000f80c), 0x18);   // bl, 0x2a to 0x46
  EXPECT_EQ(t2_b24_offset(t2_bw), 0);           // b.w to its own PC
  EXPECT_EQ(t2_b20_offset(0xf040874b), 0xe96);  // bne.w, 0x6 to 0xea0
  EXPECT_EQ(t2_b20_cond(0xf040874b), 1u);
  EXPECT_EQ(arm_mov16_imm(0xe3050678), 0x5678u);  // movw r0, #0x5678
  EXPECT_EQ(arm_mov16_imm(0xe3410234), 0x1234u);  // movt r0, #0x1234
  EXPECT_EQ(t2_mov16_imm(0xf2456078), 0x5678u);
  EXPECT_EQ(t2_mov16_imm(0xf2c12034), 0x1234u);
  EXPECT_EQ(ldr12_offset(0xe59f1004), 4);       // ldr r1, [pc, #4]
  EXPECT_EQ(ldr12_offset(arm_ldr_pc_pc_m4), -4);
  EXPECT_EQ(arm_expand_immediate(0xe2800bff & 0xfff), 0x3fc00u);  // add r0, r0, #0x3fc00
  EXPECT_EQ(arm_expand_immediate(0xe3a01cff & 0xfff), 0xff00u);
  EXPECT_EQ(arm_expand_immediate(0xe38114ff & 0xfff), 0xff000000u);
  EXPECT_EQ(t2_expand_immediate(t2_imm12_of(0xf02010ff)), 0x00ff00ffu);  // bic.w
  EXPECT_EQ(t2_expand_immediate(t2_imm12_of(0xf500307f)), 0x3fc00u);     // add.w
  EXPECT_EQ(t2_expand_immediate(t2_imm12_of(0xf08030ab)), 0xababababu);  // eor.w
  // And the same words made from the values.
  EXPECT_EQ(insert(0xba000000, arm_b_mask, arm_b_field(0x34)), 0xba00000du);
  EXPECT_EQ(insert(0xf000f800, t2_b24_mask, t2_b24_field(0x18)), 0xf000f80cu);
  EXPECT_EQ(insert(0xf0408000, t2_b20_mask, t2_b20_field(0xe96)), 0xf040874bu);
  EXPECT_EQ(0xe3000000 | arm_mov16_field(0x5678), 0xe3050678u);
  EXPECT_EQ(insert(0xf2400000, t2_mov16_mask, t2_mov16_field(0x5678)), 0xf2456078u);
  EXPECT_EQ(arm_rotated_immediate(0x3fc00), 0xbff);
  EXPECT_EQ(arm_rotated_immediate(0xff000000), 0x4ff);
  EXPECT_EQ(t2_modified_immediate(0x00ff00ff), 0x1ff);
  EXPECT_EQ(t2_modified_immediate(0x3fc00), 0xb7f);
  EXPECT_EQ(t2_modified_immediate(0xabababab), 0x3ab);
}

TEST(ArmFields, ImmediatesThatHaveNoEncoding) {
  for (uint32_t v : {0x101u, 0x102u, 0xff1u, 0x12345678u}) EXPECT_EQ(arm_rotated_immediate(v), -1) << v;
  for (uint32_t v : {0x101u, 0x00ff00feu, 0x12345678u, 0xff0000ffu}) EXPECT_EQ(t2_modified_immediate(v), -1) << v;
  // Every encodable value comes back from its encoding.
  for (uint32_t e = 0; e < 0x1000; ++e) {
    uint32_t v = arm_expand_immediate(e);
    int back = arm_rotated_immediate(v);
    ASSERT_GE(back, 0) << e;
    EXPECT_EQ(arm_expand_immediate(static_cast<uint32_t>(back)), v) << e;
    if (e >= 0x100 && e < 0x400 && (e & 0xff) == 0) continue;  // a zero byte in a pattern
    v = t2_expand_immediate(e);
    back = t2_modified_immediate(v);
    ASSERT_GE(back, 0) << e;
    EXPECT_EQ(t2_expand_immediate(static_cast<uint32_t>(back)), v) << e;
  }
}

// The PLT entry run as the processor runs it: ip = pc + each ADD's
// immediate, then LDR's offset, with pc the entry's address plus 8.
uint32_t plt_target(const uint32_t* words, size_t count) {
  uint32_t ip = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    EXPECT_EQ(words[i] & 0xfffff000u, i == 0 ? 0xe28fc000u : 0xe28cc000u) << i;  // add ip, pc|ip, #imm
    ip += arm_expand_immediate(words[i] & 0xfff);
  }
  EXPECT_EQ(words[count - 1] & 0xfffff000u, 0xe5bcf000u);  // ldr pc, [ip, #imm]!
  return ip + static_cast<uint32_t>(ldr12_offset(words[count - 1]));
}

TEST(ArmTemplates, PltEntriesReachTheirSlot) {
  for (uint32_t d : {0u, 4u, 0xfffu, 0x1000u, 0x12345u, 0xfffffu, 0x100000u, 0x0fffffffu}) {
    auto s = plt_short_entry(d);
    EXPECT_EQ(plt_target(s.data(), s.size()), d) << d;
  }
  for (uint32_t d : {0u, 0x12345u, 0x10000000u, 0x8badf00du, 0xfffffffcu}) {
    auto l = plt_long_entry(d);
    EXPECT_EQ(plt_target(l.data(), l.size()), d) << d;
  }
  EXPECT_EQ(plt_short_entry(0x12345)[1], 0xe28cca12u);
  EXPECT_EQ(plt_long_entry(0x12345)[0], 0xe28fc200u);
  // The first entry: ldr lr, [pc, #4] reads the word after the four.
  EXPECT_EQ(ldr12_offset(plt0_entry[1]), 4);
}

}  // namespace
