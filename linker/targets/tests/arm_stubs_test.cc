// ARM stubs: the templates, the kind rule, the placing of stubs in a table,
// their written and relocated words, and the Cortex-A8 branch patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arm.h"
#include "arm_stubs.h"
#include "elf/byteorder.h"
#include "outfile.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Registers options and gives the ARM target of the byte order asked for. The global target is set
// only if there is none yet, so a later call with the other byte order returns its own target but
// leaves the global one alone.
const Target& arm_target(bool big) {
  const char* argv[] = {"-o", "x"};
  register_test_options(2, argv);
  Target* t = find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, big, 0, 0);
  if (!parameters->target_valid()) params_set_target(t);
  return *t;
}

TEST(ArmStubs, Templates) {
  struct Row {
    Stub_kind kind;
    unsigned size, align;
    bool thumb;
    std::vector<unsigned> points;
  };
  // The points are the offsets of the parts that a relocation fills. In stub_far_any an
  // instruction is followed by the destination word at 4. stub_a8_bcond is a 2-byte branch and two
  // 4-byte ones, hence size 10 with points 2 and 6. stub_v4_bx has no points.
  const Row rows[] = {
      {stub_none, 0, 1, false, {}},
      {stub_far_any, 8, 4, false, {4}},
      {stub_far_arm_to_thumb_v4t, 12, 4, false, {8}},
      {stub_far_thumb_only, 16, 4, true, {12}},
      {stub_far_thumb_to_thumb_v4t, 16, 4, true, {12}},
      {stub_far_thumb_to_arm_v4t, 12, 4, true, {8}},
      {stub_near_thumb_to_arm_v4t, 8, 4, true, {4}},
      {stub_far_any_to_arm_pic, 12, 4, false, {8}},
      {stub_far_any_to_thumb_pic, 16, 4, false, {12}},
      {stub_far_thumb_to_thumb_v4t_pic, 20, 4, true, {16}},
      {stub_far_arm_to_thumb_v4t_pic, 16, 4, false, {12}},
      {stub_far_thumb_to_arm_v4t_pic, 16, 4, true, {12}},
      {stub_far_thumb_only_pic, 16, 4, true, {12}},
      {stub_a8_bcond, 10, 2, true, {2, 6}},
      {stub_a8_b, 4, 2, true, {0}},
      {stub_a8_bl, 4, 2, true, {0}},
      {stub_a8_blx, 4, 4, false, {0}},
      {stub_v4_bx, 12, 4, false, {}},
  };
  const Stub_catalog& catalog = Stub_catalog::instance();
  for (const Row& r : rows) {
    const Stub_template* t = catalog.stub_template(r.kind);
    EXPECT_EQ(t->size(), r.size) << r.kind;
    EXPECT_EQ(t->alignment(), r.align) << r.kind;
    EXPECT_EQ(t->thumb_entry(), r.thumb) << r.kind;
    std::vector<unsigned> points;
    // Only the offsets are compared; the instruction's index that comes with each is left out.
    for (auto [index, offset] : t->reloc_points()) points.push_back(offset);
    EXPECT_EQ(points, r.points) << r.kind;
  }
}

TEST(ArmStubs, KindRule) {
  const Arm_stub_settings v7{true, true, false, false}, v7_pic{true, true, false, true},
      v4t{false, false, false, false}, v4t_pic{false, false, false, true},
      v6m{true, false, true, false};
  // A multiple of 4, so rounding the pc for a BLX does not shift the limits below.
  const uint32_t P = 0x10000;
  struct Row {
    const char* what;
    unsigned r_type;
    uint32_t distance;
    bool thumb;
    Arm_stub_settings settings;
    Stub_kind want;
  };
  // The limits are the largest offset plus the pc bias. An ARM branch reaches 0x1fffffc + 8 =
  // 0x2000004 forwards and -0x2000000 + 8 backwards, so a distance of -0x2000000 is already too
  // far. A Thumb-2 BL reaches 0xfffffe + 4 = 0x1000002, and the older Thumb BL 0x3ffffe + 4 =
  // 0x400002, which puts 0x3ff000 within reach and 0x500000 beyond it.
  const Row rows[] = {
      {"thumb BL to ARM, BLX reaches", elf::R_ARM_THM_CALL, 0x3ff000, false, v7, stub_none},
      {"thumb BL to ARM on v4T", elf::R_ARM_THM_CALL, 0x3ff000, false, v4t, stub_near_thumb_to_arm_v4t},
      {"far thumb BL to ARM on v4T", elf::R_ARM_THM_CALL, 0x500000, false, v4t, stub_far_thumb_to_arm_v4t},
      {"thumb B to ARM at distance 0", elf::R_ARM_THM_JUMP24, 0, false, v7, stub_near_thumb_to_arm_v4t},
      {"thumb B to ARM, pic", elf::R_ARM_THM_JUMP24, 0, false, v7_pic, stub_far_thumb_to_arm_v4t_pic},
      {"thumb BL out of Thumb-2 range", elf::R_ARM_THM_CALL, 0x1000008, true, v7, stub_far_any},
      {"thumb BL just in range", elf::R_ARM_THM_CALL, 0x1000002, true, v7, stub_none},
      {"thumb BL far to thumb, v4T", elf::R_ARM_THM_CALL, 0x500000, true, v4t, stub_far_thumb_to_thumb_v4t},
      {"thumb BL far to thumb, v4T pic", elf::R_ARM_THM_CALL, 0x500000, true, v4t_pic,
       stub_far_thumb_to_thumb_v4t_pic},
      {"thumb-only far", elf::R_ARM_THM_CALL, 0x500000, true, v6m, stub_far_thumb_only},
      {"ARM B to thumb, pic", elf::R_ARM_JUMP24, 0x100, true, v7_pic, stub_far_any_to_thumb_pic},
      {"ARM B to thumb, v4T pic", elf::R_ARM_JUMP24, 0x100, true, v4t_pic, stub_far_arm_to_thumb_v4t_pic},
      {"ARM BL to thumb, BLX reaches", elf::R_ARM_CALL, 0x100, true, v7, stub_none},
      {"ARM BL to thumb on v4T", elf::R_ARM_CALL, 0x100, true, v4t, stub_far_arm_to_thumb_v4t},
      {"ARM BL at the limit", elf::R_ARM_CALL, 0x2000004, false, v7, stub_none},
      {"ARM BL past the limit", elf::R_ARM_CALL, 0x2000008, false, v7, stub_far_any},
      {"ARM BL past the limit, pic", elf::R_ARM_CALL, 0x2000008, false, v7_pic, stub_far_any_to_arm_pic},
      {"ARM BL backwards past the limit", elf::R_ARM_CALL, static_cast<uint32_t>(-0x2000000), false, v7,
       stub_far_any},
      {"not a branch", elf::R_ARM_ABS32, 0x8000000, false, v7, stub_none},
  };
  // The sum is taken modulo 2^32, which is how the negative distance in the table works.
  for (const Row& r : rows)
    EXPECT_EQ(Reloc_stub::select_kind(r.r_type, P, P + r.distance, r.thumb, r.settings), r.want)
        << r.what;
}

// The slack of a branch is a promise: while its place and destination
// move apart or together by less than it, the kind stays.  Checked around
// every distance the rule turns at, for each branch, mode and setting, with
// the place moving (its bit 1 counts for a BLX) as well as the destination.
TEST(ArmStubs, KindSlackHoldsUpToItsBound) {
  // The same five settings as in the test of the rule above.
  const Arm_stub_settings settings[] = {
      {true, true, false, false}, {true, true, false, true}, {false, false, false, false},
      {false, false, false, true}, {true, false, true, false}};
  const unsigned types[] = {elf::R_ARM_CALL, elf::R_ARM_JUMP24, elf::R_ARM_PLT32,
                            elf::R_ARM_THM_CALL, elf::R_ARM_THM_JUMP24, elf::R_ARM_THM_JUMP19};
  // The backward limits are minus the reach plus the pc bias, as -0x1000000 + 4 = -0xfffffc.
  // 0x2000006 is the limit of an ARM BLX, which can go 2 bytes further than a BL, and 0x40000000
  // is far outside them all.
  const int64_t turns[] = {0,        -0x3ffffc, 0x400002,  -0xfffffc, 0x1000002,
                           -0x1fffff8, 0x2000004, 0x2000006, 0x40000000};
  // High enough that the backward distances do not take an address below zero.
  const uint32_t P = 0x10000000;
  int checked = 0;
  for (const Arm_stub_settings& st : settings)
    for (unsigned r_type : types)
      for (bool thumb : {false, true})
        for (int64_t turn : turns)
          for (int64_t near = -12; near <= 12; near += 2)
            for (uint32_t place : {P, P + 2}) {
              uint32_t destination = static_cast<uint32_t>(place + turn + near);
              Stub_kind kind = Reloc_stub::select_kind(r_type, place, destination, thumb, st);
              uint32_t slack = Reloc_stub::kind_slack(r_type, place, destination, thumb, st);
              // A slack of 0 promises nothing, so there is no move to check.
              if (slack == 0) continue;
              // Moves of less than the slack, up to 64 KiB either way.
              int64_t bound = std::min<int64_t>(slack - 1, 0x10000);
              // Small bounds are tried one by one, larger ones in about 64 steps: for 0x10000 the
              // step is 2048. A slack of 1 gives bound 0 and checks the unmoved branch alone.
              for (int64_t m = -bound; m <= bound; m += (bound < 64 ? 1 : bound / 32)) {
                // Both moves change the distance by m, but only the second changes the alignment
                // of the place.
                uint32_t d = static_cast<uint32_t>(destination + m);
                uint32_t p = static_cast<uint32_t>(place - m);
                ASSERT_EQ(Reloc_stub::select_kind(r_type, place, d, thumb, st), kind)
                    << r_type << " " << turn + near << " " << m;
                ASSERT_EQ(Reloc_stub::select_kind(r_type, p, destination, thumb, st), kind)
                    << r_type << " " << turn + near << " " << m;
                ++checked;
              }
            }
  // If kind_slack returned 0 everywhere, the loops would check nothing and still pass; this makes
  // that a failure.
  EXPECT_GT(checked, 10000);
}

TEST(ArmStubs, TablePlacementAndSharing) {
  // Called for the options and global target it sets; the target it returns is not used here.
  arm_target(false);
  const Stub_catalog& catalog = Stub_catalog::instance();
  Global_symbol_table symtab;
  Global_symbol* f = symtab.define_as_constant("far_function", nullptr, DEFINED_PREDEFINED, 0x1234, 0,
                                               elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                               false, false);
  Global_symbol* g = symtab.define_as_constant("other", nullptr, DEFINED_PREDEFINED, 0x1234, 0,
                                               elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
                                               false, false);
  Stub_table<false> table(nullptr);
  const Stub_kind kinds[] = {stub_far_any, stub_near_thumb_to_arm_v4t, stub_far_arm_to_thumb_v4t};
  const Global_symbol* symbols[] = {f, g, f};
  // The stubs take 8, 8 and 12 bytes at alignment 4, so they lie at 0, 8 and 16 and the table ends
  // at 28. The offsets are there as soon as a stub is added, before the size is refreshed.
  for (int i = 0; i < 3; ++i) {
    auto key = Reloc_stub::Key::for_global(kinds[i], symbols[i], -8);
    ASSERT_EQ(table.lookup_reloc_stub(key), nullptr);
    table.add_reloc_stub(catalog.make_reloc_stub(kinds[i]), key);
  }
  // The same kind, symbol and addend share a stub; another addend does not.
  auto key0 = Reloc_stub::Key::for_global(stub_far_any, f, -8);
  Reloc_stub* first = table.lookup_reloc_stub(key0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->offset(), 0);
  EXPECT_EQ(table.lookup_reloc_stub(Reloc_stub::Key::for_global(stub_near_thumb_to_arm_v4t, g, -8))->offset(), 8);
  EXPECT_EQ(table.lookup_reloc_stub(Reloc_stub::Key::for_global(stub_far_arm_to_thumb_v4t, f, -8))->offset(), 16);
  EXPECT_EQ(table.lookup_reloc_stub(Reloc_stub::Key::for_global(stub_far_any, f, -4)), nullptr);
  // The result tells whether the size or alignment changed since the last call. The second call
  // below finds nothing new and returns false, the sign by which repeated passes can end.
  EXPECT_TRUE(table.refresh_size_and_alignment());
  EXPECT_EQ(table.last_pass_size(), 28u);
  EXPECT_EQ(table.last_pass_alignment(), 4u);
  EXPECT_FALSE(table.refresh_size_and_alignment());

  // A Cortex-A8 stub goes after them in the last pass; a second one for the
  // same branch is dropped.
  Cortex_a8_stub* a8 = catalog.new_cortex_a8_stub(stub_a8_b, nullptr, 3, 0x8ffe, 0x8f01, 0xf000b800);
  // Both stubs are keyed by the branch address 0x8ffe. The first takes 4 bytes and makes the table
  // 28 + 4 = 32; had the second been kept as well, it would be larger.
  table.insert_cortex_a8_stub(0x8ffe, a8);
  table.insert_cortex_a8_stub(0x8ffe, catalog.new_cortex_a8_stub(stub_a8_bl, nullptr, 3, 0x8ffe, 0, 0));
  EXPECT_TRUE(table.refresh_size_and_alignment());
  EXPECT_EQ(table.last_pass_size(), 32u);
  Stub_table<false>::Fixup_sections fixups;
  table.finalize_stubs(&fixups);
  // Read only after finalize_stubs, which gives these stubs their offsets.
  EXPECT_EQ(a8->offset(), 28);
  // The address 0x8ffe with bit 0 set, as the branch is in Thumb code.
  EXPECT_EQ(a8->source_address(), 0x8fffu);
  EXPECT_EQ(fixups.size(), 1u);
  table.drop_cortex_a8_stubs();
  EXPECT_TRUE(table.cortex_a8_stubs().empty());
}

// A table with a far stub, a near v4T stub, a BX veneer for r3 and a
// Cortex-A8 stub, written and relocated by the ARM target.
template <bool big>
std::vector<unsigned char> write_and_relocate(const Target& target) {
  // Expects that arm_target has run. The stubs are added in an order other than the one they end
  // up in: the Cortex-A8 stub is inserted last, yet lies before the BX veneer.
  const Stub_catalog& catalog = Stub_catalog::instance();
  Stub_table<big> table(nullptr);
  Global_symbol_table symtab;
  Global_symbol* s = symtab.define_as_constant("t", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_FUNC,
                                               elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  Reloc_stub* far = catalog.make_reloc_stub(stub_far_any);
  table.add_reloc_stub(far, Reloc_stub::Key::for_global(stub_far_any, s, 0));
  // Bit 0 marks a Thumb destination and must come through to the stub's address word.
  far->set_destination_address(0x12345679);
  Reloc_stub* near = catalog.make_reloc_stub(stub_near_thumb_to_arm_v4t);
  table.add_reloc_stub(near, Reloc_stub::Key::for_global(stub_near_thumb_to_arm_v4t, s, 0));
  near->set_destination_address(0x9000);
  table.add_arm_v4bx_stub(catalog.make_arm_v4bx_stub(3));
  // bne.w: condition 1 in bits 22-25.
  table.insert_cortex_a8_stub(
      0x8ffe, catalog.new_cortex_a8_stub(stub_a8_bcond, nullptr, 1, 0x8ffe, 0x8f01, 0xf0408000));
  // The sizes are refreshed first, then the offsets settled; only after that is last_pass_size
  // right for the buffer.
  table.refresh_size_and_alignment();
  table.finalize_stubs(nullptr);
  // The same address is given to relocate_stubs below. The branches in the stubs are relative to
  // the pc, so the two must agree.
  table.set_address_and_offset(0x8000, 0);
  std::vector<unsigned char> bytes(table.last_pass_size());
  table.write_view(bytes.data(), bytes.size());
  Relocation_context<32, big> context;
  Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  // Merging attributes changes the target, hence the cast from const.
  auto* arm = static_cast<Target_arm<big>*>(const_cast<Target*>(&target));
  // The branches are relocated for the inputs' merged architecture: none
  // given here.
  Attributes_section_data no_attributes(nullptr, 0);
  arm->merge_object_attributes("t.o", &no_attributes);
  table.relocate_stubs(arm, &context, &text, bytes.data(), 0x8000, bytes.size());
  return bytes;
}

// Words as written and relocated by the ARM target, in both byte orders.
TEST(ArmStubs, WrittenAndRelocatedWords) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const Target& target = arm_target(big);
    std::vector<unsigned char> bytes =
        big ? write_and_relocate<true>(target) : write_and_relocate<false>(target);
    // The bytes are read in the target's own order, so one set of expected words serves both.
    auto w32 = [&](size_t at) { return big ? elf::Big::r32(&bytes[at]) : elf::Little::r32(&bytes[at]); };
    auto w16 = [&](size_t at) { return big ? elf::Big::r16(&bytes[at]) : elf::Little::r16(&bytes[at]); };
    // The far stub, the near stub, the Cortex-A8 stub, 2 bytes of padding and the veneer. The A8
    // stub ends at 16 + 10 = 26, and the veneer needs alignment 4, so it starts at 28.
    ASSERT_EQ(bytes.size(), 8u + 8u + 10u + 2u + 12u);
    // ldr pc, [pc, #-4]: the pc reads as the instruction's address plus 8, so the load takes the
    // word at offset 4.
    EXPECT_EQ(w32(0), 0xe51ff004u);
    EXPECT_EQ(w32(4), 0x12345679u);  // the destination with its Thumb bit
    // bx pc and a no-op. In Thumb state the pc reads as 8 + 4 = 12 with bit 0 clear, so the
    // processor goes on in ARM state at the branch at 12, and the no-op fills the gap.
    EXPECT_EQ(w16(8), 0x4778u);
    EXPECT_EQ(w16(10), 0x46c0u);
    // b 0x9000 from 0x800c: (0x9000 - 0x800c - 8) / 4.
    EXPECT_EQ(w32(12), 0xea000000u | ((0x9000 - 0x800c - 8) >> 2));
    // The condition comes from the patched branch: 0xf0408000 has 1, NE, in bits 22 to 25. With
    // offset 1 the target is 16 + 4 + 2 = 22, past the 4-byte branch at 18.
    EXPECT_EQ(w16(16), 0xd101u);  // bne.n over the branch back
    // The veneer was made for register 3, which shows up in a different field of each word: bits
    // 16 to 19 here and the low four bits in the next two.
    EXPECT_EQ(w32(28), 0xe3130001u);  // tst r3, #1
    EXPECT_EQ(w32(32), 0x01a0f003u);  // moveq pc, r3
    EXPECT_EQ(w32(36), 0xe12fff13u);  // bx r3
  }
}

TEST(ArmStubs, CortexA8BranchPatch) {
  const Stub_catalog& catalog = Stub_catalog::instance();
  // A conditional branch becomes an unconditional B.W to its stub.
  Cortex_a8_stub* bcond = catalog.new_cortex_a8_stub(stub_a8_bcond, nullptr, 1, 0x8ffe, 0x8f01, 0xf0408000);
  unsigned char place[4];
  // The two halves of the original instruction 0xf0408000, first half at the lower address as
  // Thumb code is stored.
  elf::Little::w16(place, 0xf040);
  elf::Little::w16(place + 2, 0x8000);
  apply_cortex_a8_workaround<false>(bcond, 0x9100, place, 0x8ffe);
  uint32_t first = elf::Little::r16(place), second = elf::Little::r16(place + 2);
  EXPECT_EQ(first & 0xf800, 0xf000u);
  // Of bits 15, 14 and 12 the first and last are set, which is the unconditional B.W with the
  // longer reach.
  EXPECT_EQ(second & 0xd000, 0x9000u);
  // offset 0x9100 - 0x9002 = 0xfe: imm11 = 0x7f, J1 = J2 = 1, S = 0.
  EXPECT_EQ(first, 0xf000u);
  EXPECT_EQ(second, 0xb87fu);
  // This stub was not put in a table, so the test deletes it itself.
  delete bcond;
  // A BLX keeps its form; its offset is word-aligned.
  Cortex_a8_stub* blx = catalog.new_cortex_a8_stub(stub_a8_blx, nullptr, 1, 0x8ffe, 0x8f00, 0xf000c000);
  elf::Little::w16(place, 0xf000);
  elf::Little::w16(place + 2, 0xe800);
  apply_cortex_a8_workaround<false>(blx, 0x9100, place, 0x8ffe);
  // Bit 14 set with bit 12 clear is a BLX, and its bit 0 must be clear. The pc 0x9002 is rounded
  // down to 0x9000, so the offset to 0x9100 is 0x100, and half of that is the 0x80 checked next.
  EXPECT_EQ(elf::Little::r16(place + 2) & 0xd001, 0xc000u);
  EXPECT_EQ(elf::Little::r16(place + 2) & 0x7ff, 0x80u);  // (0xfe + 2) / 2
  delete blx;
}

}  // namespace
}  // namespace vantor
