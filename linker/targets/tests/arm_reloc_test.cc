// The ARM relocation property table and the relocation primitives, on
// hand-made places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arm_reloc.h"
#include "arm_reloc_property.h"
#include "elf/byteorder.h"
#include "elf/elf.h"

namespace vantor {
namespace {

const Arm_reloc_properties& table() {
  if (arm_reloc_properties == nullptr) make_arm_reloc_properties();
  return *arm_reloc_properties;
}

TEST(ArmRelocProperty, LookupsNamesSizesAndFacts) {
  const Arm_reloc_properties& t = table();
  EXPECT_EQ(t.get_reloc_property(131), nullptr);
  EXPECT_EQ(t.get_reloc_property(255), nullptr);
  EXPECT_EQ(t.get_reloc_property(elf::R_ARM_IRELATIVE), nullptr);
  for (unsigned code : {21u, 9u, 56u, 109u, 113u})
    EXPECT_EQ(t.get_implemented_static_reloc_property(code), nullptr) << code;
  for (unsigned code : {0u, 40u, 90u})
    EXPECT_NE(t.get_implemented_static_reloc_property(code), nullptr) << code;

  struct Name_row {
    unsigned code;
    const char* text;
  } names[] = {{200, "invalid reloc 200"},          {9, "unimplemented reloc R_ARM_SBREL32"},
               {2, "reloc R_ARM_ABS32"},            {21, "dynamic reloc R_ARM_GLOB_DAT"},
               {113, "private reloc R_ARM_PRIVATE_1"}, {128, "obsolete reloc R_ARM_ME_TOO"},
               {20, "dynamic reloc R_ARM_COPY"}};
  for (const Name_row& r : names) EXPECT_EQ(t.reloc_name_in_error_message(r.code), r.text);

  struct Size_row {
    unsigned code, size, align;
  } sizes[] = {{8, 1, 1},  {5, 2, 1},  {2, 4, 1},  {6, 4, 4},  {7, 2, 2},   {10, 4, 2},
               {40, 4, 4}, {38, 0, 1}, {21, 4, 4}, {20, 0, 1}, {112, 0, 1}};
  for (const Size_row& r : sizes) {
    const Arm_reloc_property* p = t.get_reloc_property(r.code);
    ASSERT_NE(p, nullptr) << r.code;
    EXPECT_EQ(p->field_size(), r.size) << p->name();
    EXPECT_EQ(p->field_alignment(), r.align) << p->name();
  }

  // Facts read off the operations: base, thumb, addend, symbol, GOT, PLT, B(S).
  struct Fact_row {
    unsigned code;
    Arm_reloc_property::Subtracted_base base;
    bool thumb, addend, symbol, got, plt, segment;
  } facts[] = {
      {12, Arm_reloc_property::SUB_NONE, false, true, true, false, false, false},
      {17, Arm_reloc_property::SUB_NONE, false, false, true, false, false, false},
      {9, Arm_reloc_property::SUB_B_OF_S, true, true, true, false, false, true},
      {28, Arm_reloc_property::SUB_P, true, true, true, false, false, false},
      {96, Arm_reloc_property::SUB_P, false, true, true, true, false, false},
      {94, Arm_reloc_property::SUB_NONE, false, true, true, false, true, false},
      {54, Arm_reloc_property::SUB_PA, false, true, true, false, false, false},
      {108, Arm_reloc_property::SUB_TP, false, true, true, false, false, false},
      {0, Arm_reloc_property::SUB_NONE, false, false, false, false, false, false},
  };
  for (const Fact_row& r : facts) {
    const Arm_reloc_property* p = t.get_reloc_property(r.code);
    SCOPED_TRACE(p->name());
    EXPECT_EQ(p->subtracted_base(), r.base);
    EXPECT_EQ(p->uses_thumb_bit(), r.thumb);
    EXPECT_EQ(p->uses_addend(), r.addend);
    EXPECT_EQ(p->uses_symbol(), r.symbol);
    EXPECT_EQ(p->uses_got_entry(), r.got);
    EXPECT_EQ(p->uses_plt_entry(), r.plt);
    EXPECT_EQ(p->uses_segment_base(), r.segment);
  }
  EXPECT_FALSE(t.get_reloc_property(9)->is_implemented());
  EXPECT_TRUE(t.get_reloc_property(44)->checks_overflow());
  EXPECT_FALSE(t.get_reloc_property(48)->checks_overflow());
  EXPECT_EQ(t.get_reloc_property(61)->group_index(), 2);
}

TEST(ArmRelocProperty, OperationTrees) {
  auto tree = Arm_reloc_property::make_tree("( + S A )");
  ASSERT_FALSE(tree->is_leaf());
  ASSERT_EQ(tree->number_of_children(), 3u);
  EXPECT_EQ(tree->child(0)->name(), "+");
  EXPECT_EQ(tree->child(2)->name(), "A");
  EXPECT_EQ(tree->text(), "( + S A )");
  for (const char* bad : {"( ( S )", "S A", ")"})
    EXPECT_EXIT(Arm_reloc_property::make_tree(bad), testing::ExitedWithCode(1), "internal error")
        << bad;
  EXPECT_EXIT(table().get_reloc_property(256), testing::ExitedWithCode(1), "internal error");
}

TEST(ArmRelocProperty, ReferenceFlags) {
  struct Row {
    unsigned code;
    int flags;
  } rows[] = {{2, ARM_REF_ABSOLUTE},  {96, ARM_REF_ABSOLUTE},  {3, ARM_REF_RELATIVE},
              {83, ARM_REF_RELATIVE}, {28, ARM_REF_RELATIVE | ARM_REF_CALL},
              {42, ARM_REF_RELATIVE | ARM_REF_CALL}, {107, ARM_REF_TLS},
              {38, 0}, {40, 0}, {1, 0}, {109, 0}, {22, 0}};
  for (const Row& r : rows) EXPECT_EQ(arm_reference_flags(r.code), r.flags) << r.code;
}

// ---------------------------------------------------------------- primitives

enum Op { FIELD, ALU, LDR, ARM_BRANCH, THUMB_BRANCH, WEAK_ARM, WEAK_THUMB };

struct Prim_row {
  const char* name;
  Op op;
  unsigned code;
  std::vector<uint16_t> in;   // halfwords (Thumb) or a word split high, low
  uint32_t S, P, T;
  int arch;
  std::vector<uint16_t> out;
  Arm_reloc_status status;
};

class Stub_none : public Arm_stub_finder {
 public:
  bool find_branch_stub(const Arm_branch_stub_query&, Arm_found_stub*) const override {
    return false;
  }
  uint32_t v4bx_veneer_address(const Relobj*, unsigned, unsigned) const override { return 0; }
};

// Places are written as halfwords: a data word or ARM instruction as its
// high then low halfword, a byte as one halfword whose low byte is used.
std::vector<unsigned char> place_bytes(const Prim_row& r, bool big) {
  std::vector<unsigned char> b;
  unsigned size = table().get_reloc_property(r.code)->field_size();
  const Arm_reloc_property* p = table().get_reloc_property(r.code);
  bool thumb = p->reloc_class() == Arm_reloc_property::CLS_THUMB16 ||
               p->reloc_class() == Arm_reloc_property::CLS_THUMB32;
  if (size == 1) {
    b.push_back(static_cast<unsigned char>(r.in[0]));
  } else if (size == 2 || thumb) {
    for (uint16_t h : r.in) {
      unsigned char x[2];
      big ? elf::write_value<uint16_t, true>(x, h) : elf::write_value<uint16_t, false>(x, h);
      b.insert(b.end(), x, x + 2);
    }
  } else {
    unsigned char x[4];
    uint32_t w = (uint32_t{r.in[0]} << 16) | r.in[1];
    big ? elf::write_value<uint32_t, true>(x, w) : elf::write_value<uint32_t, false>(x, w);
    b.insert(b.end(), x, x + 4);
  }
  return b;
}

template <bool big>
Arm_reloc_status run(const Prim_row& r, unsigned char* view) {
  using Ops = Arm_reloc_ops<big>;
  const Arm_reloc_property* p = table().get_reloc_property(r.code);
  Local_symbol_value<32> sym;
  sym.set_output_value(r.S);
  Arm_reloc_inputs in;
  in.psymval = &sym;
  in.P = r.P;
  in.T = r.T;
  in.check = p->checks_overflow();
  in.group = p->group_index();
  if (p->subtracted_base() == Arm_reloc_property::SUB_P) in.base = r.P;
  Stub_none stubs;
  Arm_branch_env env;
  env.can_use_blx = Arm_arch::can_use_blx(r.arch, true);
  env.can_use_arm_nop = Arm_arch::can_use_arm_nop(r.arch);
  env.can_use_thumb2_nop = Arm_arch::can_use_thumb2_nop(r.arch);
  env.thumb2_branch_range = Arm_arch::has_thumb2_branch_range(r.arch);
  env.stubs = &stubs;
  switch (r.op) {
    case FIELD: return Ops::apply_field(r.code, view, in);
    case ALU: return Ops::arm_grp_alu(view, in);
    case LDR: return Ops::arm_grp_ldr(view, in);
    case ARM_BRANCH: return Ops::arm_branch_common(r.code, 1, view, nullptr, 1, in, false, env);
    case THUMB_BRANCH:
      return Ops::thumb_branch_common(r.code, 1, view, nullptr, 1, in, false, env);
    case WEAK_ARM: return Ops::arm_branch_common(r.code, 1, view, nullptr, 1, in, true, env);
    case WEAK_THUMB: return Ops::thumb_branch_common(r.code, 1, view, nullptr, 1, in, true, env);
  }
  return RELOC_BAD_INSN;
}

TEST(ArmRelocOps, FieldsGroupsAndBranches) {
  const Prim_row rows[] = {
      {"ABS16 top of range", FIELD, elf::R_ARM_ABS16, {0}, 65535, 0, 0, 10, {0xffff}, RELOC_OK},
      {"ABS16 overflow keeps low bits", FIELD, elf::R_ARM_ABS16, {1}, 65535, 0, 0, 10, {0x0000},
       RELOC_OVERFLOW},
      {"ABS16 negative", FIELD, elf::R_ARM_ABS16, {0}, 0xffff8000u, 0, 0, 10, {0x8000}, RELOC_OK},
      {"ABS8 low end", FIELD, elf::R_ARM_ABS8, {0x80}, 0, 0, 0, 10, {0x80}, RELOC_OK},
      {"ABS8 256", FIELD, elf::R_ARM_ABS8, {0}, 256, 0, 0, 10, {0x00}, RELOC_OVERFLOW},
      {"THM_ABS5 keeps registers", FIELD, elf::R_ARM_THM_ABS5, {0x683f}, 4, 0, 0, 10, {0x693f},
       RELOC_OK},
      {"ABS32 with the Thumb bit", FIELD, elf::R_ARM_ABS32, {0, 4}, 0x1000, 0, 1, 10,
       {0, 0x1005}, RELOC_OK},
      {"REL32", FIELD, elf::R_ARM_REL32, {0, 0}, 0x2000, 0x1000, 0, 10, {0, 0x1000}, RELOC_OK},
      {"PREL31 keeps bit 31", FIELD, elf::R_ARM_PREL31, {0x8000, 0}, 0x1000, 0x2000, 0, 10,
       {0xffff, 0xf000}, RELOC_OK},
      {"JUMP6 126 ahead", FIELD, elf::R_ARM_THM_JUMP6, {0xb100}, 0x1000 + 126, 0x1000, 1, 10,
       {0xb3f8}, RELOC_OK},
      {"JUMP6 128 ahead", FIELD, elf::R_ARM_THM_JUMP6, {0xb100}, 0x1000 + 128, 0x1000, 1, 10,
       {0xb100}, RELOC_OVERFLOW},
      {"JUMP6 behind", FIELD, elf::R_ARM_THM_JUMP6, {0xb100}, 0x1000 - 128, 0x1000, 1, 10,
       {0xb100}, RELOC_OVERFLOW},
      {"JUMP8 negative addend", FIELD, elf::R_ARM_THM_JUMP8, {0xd080}, 0x1000, 0x1000, 1, 10,
       {0xd080}, RELOC_OK},
      {"JUMP11 negative addend", FIELD, elf::R_ARM_THM_JUMP11, {0xe400}, 0x1000, 0x1000, 1, 10,
       {0xe400}, RELOC_OK},
      {"MOVT takes no Thumb bit", FIELD, elf::R_ARM_MOVT_ABS, {0xe340, 0x0000}, 0x12345679, 0, 1,
       10, {0xe341, 0x0234}, RELOC_OK},
      {"MOVW ABS unchecked", FIELD, elf::R_ARM_MOVW_ABS_NC, {0xe300, 0x0000}, 0x12345678, 0, 1,
       10, {0xe305, 0x0679}, RELOC_OK},
      {"MOVW BREL checked at 32768", FIELD, elf::R_ARM_MOVW_BREL, {0xe300, 0x0000}, 0x8000, 0, 0,
       10, {0xe308, 0x0000}, RELOC_OVERFLOW},
      {"Thumb MOVW", FIELD, elf::R_ARM_THM_MOVW_ABS_NC, {0xf240, 0x0000}, 0xfedc, 0, 0, 10,
       {0xf64f, 0x60dc}, RELOC_OK},
      {"ALU G0_NC first chunk", ALU, elf::R_ARM_ALU_PC_G0_NC, {0xe28f, 0x0000}, 0x1004, 0, 0, 10,
       {0xe28f, 0x0d40}, RELOC_OK},
      {"ALU G0 checked writes nothing", ALU, elf::R_ARM_ALU_PC_G0, {0xe28f, 0x0000}, 0x1004, 0,
       0, 10, {0xe28f, 0x0000}, RELOC_OVERFLOW},
      {"ALU G1 residual", ALU, elf::R_ARM_ALU_PC_G1, {0xe28f, 0x0000}, 0x1004, 0, 0, 10,
       {0xe28f, 0x0004}, RELOC_OK},
      {"ALU negative becomes SUB", ALU, elf::R_ARM_ALU_PC_G0_NC, {0xe28f, 0x0000}, 0x0f00,
       0x1000, 0, 10, {0xe24f, 0x0f40}, RELOC_OK},
      {"ALU wrong opcode", ALU, elf::R_ARM_ALU_PC_G0_NC, {0xe38f, 0x0000}, 4, 0, 0, 10,
       {0xe38f, 0x0000}, RELOC_BAD_INSN},
      {"LDR G1 after one chunk", LDR, elf::R_ARM_LDR_PC_G1, {0xe59f, 0x0000}, 0x1004, 0, 0, 10,
       {0xe59f, 0x0004}, RELOC_OK},
      {"LDR G0 too far", LDR, elf::R_ARM_LDR_PC_G0, {0xe59f, 0x0000}, 0x1004, 0, 0, 10,
       {0xe59f, 0x0000}, RELOC_OVERFLOW},
      {"PC12 backwards", FIELD, elf::R_ARM_THM_PC12, {0xf8df, 0x0000}, 0x0ff0, 0x1002, 0, 10,
       {0xf85f, 0x0010}, RELOC_OK},
      {"ALU_PREL_11_0 backwards", FIELD, elf::R_ARM_THM_ALU_PREL_11_0, {0xf20f, 0x0000}, 0x0ff0,
       0x1000, 0, 10, {0xf2af, 0x0010}, RELOC_OK},
      {"ARM BL to ARM", ARM_BRANCH, elf::R_ARM_CALL, {0xebff, 0xfffe}, 0x2000, 0x1000, 0, 10,
       {0xeb00, 0x03fe}, RELOC_OK},
      {"ARM BL to Thumb becomes BLX with H", ARM_BRANCH, elf::R_ARM_CALL, {0xebff, 0xfffe},
       0x2002, 0x1000, 1, 10, {0xfb00, 0x03fe}, RELOC_OK},
      {"ARM BLX to ARM becomes BL", ARM_BRANCH, elf::R_ARM_CALL, {0xfaff, 0xfffe}, 0x2000,
       0x1000, 0, 10, {0xeb00, 0x03fe}, RELOC_OK},
      {"ARM B out of range", ARM_BRANCH, elf::R_ARM_JUMP24, {0xeaff, 0xfffe}, 0x4001000, 0, 0, 10,
       {0xea00, 0x03fe}, RELOC_OVERFLOW},
      {"CALL on a data word", ARM_BRANCH, elf::R_ARM_CALL, {0xe1a0, 0x0000}, 0x2000, 0x1000, 0,
       10, {0xe1a0, 0x0000}, RELOC_BAD_INSN},
      {"weak BL keeps its condition", WEAK_ARM, elf::R_ARM_JUMP24, {0x1bff, 0xfffe}, 0, 0x1000, 0,
       10, {0x1320, 0xf000}, RELOC_OK},
      {"weak BLX is a real no-op", WEAK_ARM, elf::R_ARM_CALL, {0xfaff, 0xfffe}, 0, 0x1000, 0, 10,
       {0xe320, 0xf000}, RELOC_OK},
      {"weak BL on v5TE", WEAK_ARM, elf::R_ARM_CALL, {0xebff, 0xfffe}, 0, 0x1000, 0, 7,
       {0xe1a0, 0x0000}, RELOC_OK},
      {"Thumb BL to Thumb", THUMB_BRANCH, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe}, 0x2000, 0x1000,
       1, 10, {0xf000, 0xfffe}, RELOC_OK},
      {"Thumb BL to ARM becomes BLX", THUMB_BRANCH, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe},
       0x2000, 0x1002, 0, 10, {0xf000, 0xeffe}, RELOC_OK},
      {"Thumb BLX to Thumb becomes BL", THUMB_BRANCH, elf::R_ARM_THM_CALL, {0xf7ff, 0xeffe},
       0x2000, 0x1000, 1, 10, {0xf000, 0xfffe}, RELOC_OK},
      {"Thumb BL 4 MiB without Thumb-2", THUMB_BRANCH, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe},
       0x401004, 0x1000, 1, 9, {0xf000, 0xf000}, RELOC_OVERFLOW},
      {"Thumb BL 4 MiB with Thumb-2", THUMB_BRANCH, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe},
       0x401004, 0x1000, 1, 10, {0xf000, 0xf000}, RELOC_OK},
      {"Thumb B.W needs bit 12", THUMB_BRANCH, elf::R_ARM_THM_JUMP24, {0xf7ff, 0xeffe}, 0x2000,
       0x1000, 1, 10, {0xf7ff, 0xeffe}, RELOC_BAD_INSN},
      {"weak Thumb BL, Thumb-2 no-op", WEAK_THUMB, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe}, 0,
       0x1000, 0, 10, {0xf3af, 0x8000}, RELOC_OK},
      {"weak Thumb BL on v6K", WEAK_THUMB, elf::R_ARM_THM_CALL, {0xf7ff, 0xfffe}, 0, 0x1000, 0, 9,
       {0xe000, 0xbf00}, RELOC_OK},
  };
  for (const Prim_row& r : rows) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (big ? " (big)" : " (little)"));
      std::vector<unsigned char> view = place_bytes(r, big);
      Prim_row expect = r;
      expect.in = r.out;
      std::vector<unsigned char> want = place_bytes(expect, big);
      Arm_reloc_status s = big ? run<true>(r, view.data()) : run<false>(r, view.data());
      EXPECT_EQ(s, r.status);
      EXPECT_EQ(view, want);
    }
  }
}

TEST(ArmRelocOps, GroupChunks) {
  unsigned shift;
  EXPECT_EQ(arm_group_chunk(0x1004, &shift), 0x1000u);
  EXPECT_EQ(shift, 6u);
  EXPECT_EQ(arm_group_residual(0x1004, 1), 4u);
  EXPECT_EQ(arm_group_chunk(0, &shift), 0u);
  EXPECT_EQ(arm_group_chunk(0xff, &shift), 0xffu);
  EXPECT_EQ(shift, 0u);
  EXPECT_EQ(arm_group_residual(0xf0f0f0f0u, 3), 0xf0u);
}

}  // namespace
}  // namespace vantor
