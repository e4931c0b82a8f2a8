// Stub groups and the Cortex-A8 scan of Thumb code.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "arm_relax.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"

namespace vantor {
namespace {

// stub_group_settings turns one signed option into a group size and a flag that confines stubs to
// the end of their group. The sign sets the flag and the magnitude the size, except that 1 and -1
// ask for a default size instead of a one-byte group.
TEST(ArmRelax, GroupSizeSettings) {
  struct Row {
    int32_t option;
    bool cortex_a8;
    uint32_t size;
    bool after;
  };
  // 4096 without the Cortex-A8 workaround stays 4096. With it the size is raised to 1036288, and
  // the flag is set although the option is positive. 0x200000 is already above that floor, so it
  // passes through unchanged.
  const Row rows[] = {
      {1, false, 4145152, false}, {-1, false, 4145152, true}, {4096, false, 4096, false},
      {-4096, false, 4096, true}, {4096, true, 1036288, true}, {0x200000, true, 0x200000, true},
  };
  for (const Row& r : rows) {
    uint32_t size;
    bool after;
    stub_group_settings(r.option, r.cortex_a8, &size, &after);
    EXPECT_EQ(size, r.size) << r.option;
    EXPECT_EQ(after, r.after) << r.option;
  }
}

// Renders the grouping as one string, so a row can state the complete result, including that no
// further group exists. The numbers are indices into entries, and a section that belongs to no
// group simply does not appear.
std::string groups_of(const std::vector<Stub_group_entry>& entries, uint32_t size, bool after) {
  std::string s;
  for (const Stub_group& g : group_stub_sections(entries, size, after))
    s += "[" + std::to_string(g.first) + "-" + std::to_string(g.last) + " owner " +
         std::to_string(g.owner) + "]";
  return s;
}

TEST(ArmRelax, StubGroups) {
  // The second value is the section's size and the third is false for data. Two halves add up to
  // exactly the 0x1000 limit that the loop below passes, so the rows also pin down how the limit
  // itself is treated.
  const Stub_group_entry half{4, 0x800, true}, empty{4, 0, true}, data{4, 0x800, false};
  struct Row {
    const char* what;
    std::vector<Stub_group_entry> entries;
    bool after;
    const char* want;
  };
  // Reaching the limit already counts as too far. With stubs always after, two halves span 0x1000
  // and so each half stands alone. Otherwise sections behind the owner may join too: after owner
  // 0, section 1 ends 0x800 further on and fits, while section 2 ends 0x1000 further on and opens
  // the next group. In the first row 0x800 + 0x10 stays below the limit, so the last section can
  // own the whole group.
  const Row rows[] = {
      {"small section: one group, owned by its last section", {half, {4, 0x10, true}}, false,
       "[0-1 owner 1]"},
      {"empty sections and data never start or end a group", {empty, half, data, empty}, false,
       "[1-1 owner 1]"},
      {"stubs between the sections before and after", {half, half, half, half, half}, false,
       "[0-1 owner 0][2-3 owner 2][4-4 owner 4]"},
      {"stubs always after", {half, half, half, half, half}, true,
       "[0-0 owner 0][1-1 owner 1][2-2 owner 2][3-3 owner 3][4-4 owner 4]"},
      {"data bytes count in the reach", {half, data, half}, true, "[0-0 owner 0][2-2 owner 2]"},
  };
  for (const Row& r : rows) EXPECT_EQ(groups_of(r.entries, 0x1000, r.after), r.want) << r.what;
}

// 32-bit Thumb-2 branches: B.W (T4), BL, BLX and B<cond>.W (T3).
uint32_t t32_branch(uint32_t op, int32_t offset) {
  // The offset counts from the branch's address plus 4, the Thumb pc. Going through an unsigned
  // value keeps the shifts of a negative offset well defined and leaves its sign in the upper
  // bits.
  uint32_t v = static_cast<uint32_t>(offset);
  uint32_t s = (v >> 24) & 1, i1 = (v >> 23) & 1, i2 = (v >> 22) & 1;
  // The encoding stores offset bits 23 and 22 inverted and exclusive-ored with the sign. For short
  // branches in either direction J1 and J2 therefore come out as 1: with -0x100, s and i1 are both
  // 1, and (1 ^ 1) ^ 1 is 1.
  uint32_t j1 = (i1 ^ s) ^ 1, j2 = (i2 ^ s) ^ 1;
  // The first halfword goes in the upper 16 bits, the order in which the scan test takes the value
  // apart again. For a BL with -0x100 the fields are s = 1, 0x3ff and 0x780, which gives
  // 0xf7ffff80.
  return (0xf000u << 16) | (s << 26) | (((v >> 12) & 0x3ff) << 16) | op | (j1 << 13) | (j2 << 11) |
         ((v >> 1) & 0x7ff);
}
uint32_t t32_bcond(unsigned cond, int32_t offset) {
  uint32_t v = static_cast<uint32_t>(offset);
  // Unlike t32_branch, the conditional form stores J1 and J2 as plain offset bits, and J2 is the
  // higher of the two. Inverting them here would encode a different destination. The sign is bit
  // 20, so the reach is about 1 MB either way.
  uint32_t s = (v >> 20) & 1, j2 = (v >> 19) & 1, j1 = (v >> 18) & 1;
  return (0xf000u << 16) | (s << 26) | (cond << 22) | (((v >> 12) & 0x3f) << 16) | 0x8000 |
         (j1 << 13) | (j2 << 11) | ((v >> 1) & 0x7ff);
}
// Fixed bits of the second halfword. Bits 13 and 11 must be clear in them, because t32_branch ors
// J1 and J2 into those places. The rows for B.W pass 0x9000 directly.
constexpr uint32_t bl_op = 0xd000, blx_op = 0xc000;

// Each row plants one instruction and one branch in a span of nops and expects one finding or
// none. The interesting branch sits at 0x8ffe, so its second halfword falls on the next page at
// 0x9000. A finding also needs a 32-bit instruction before it that is no branch, and a destination
// in the branch's first page.
TEST(ArmRelax, CortexA8Scan) {
  const uint32_t base = 0x8f00;  // the span's output address
  const uint32_t ldr_w = 0xf8d01000, adds = 0x1c40;
  struct Row {
    const char* what;
    uint32_t before;  // the instruction before the branch: 32-bit when above 0xffff
    uint32_t branch_offset;  // of the branch in the span
    uint32_t insn;
    // What the relocation of the branch says about it, or null when there is none and the
    // destination has to be decoded from the instruction.
    const Cortex_a8_branch_record* record;
    Stub_kind want;
    // Carries the Thumb bit: a branch decoded to 0x8f02 is expected as 0x8f03. The field is not
    // looked at when want is stub_none.
    uint32_t destination;
  };
  // Bit 0 of the recorded destination tells the mode, and it outweighs the opcode: a BLX with
  // to_thumb yields the BL kind of stub, and a BL with to_arm yields the BLX kind.
  const Cortex_a8_branch_record to_thumb{nullptr, elf::R_ARM_THM_CALL, 0x8f41};
  const Cortex_a8_branch_record to_arm{nullptr, elf::R_ARM_THM_CALL, 0x8f40};
  int stub = 0;
  // The first field is the stub that the relocation already goes through. Such a branch will leave
  // for that stub, so the scan must not give it a second one. The address of a plain int is enough
  // to make the field non-null.
  const Cortex_a8_branch_record redirected{&stub, elf::R_ARM_THM_CALL, 0x8f41};
  // The branch at 0x8ffe: pc 0x9002; -0x100 reaches 0x8f02, 0x100 the next page.
  const Row rows[] = {
      {"BL after a 32-bit load, same page", ldr_w, 0xfe, t32_branch(bl_op, -0x100), nullptr,
       stub_a8_bl, 0x8f03},
      {"BL to the next page", ldr_w, 0xfe, t32_branch(bl_op, 0x100), nullptr, stub_none, 0},
      {"BL after a 16-bit instruction", adds, 0xfe, t32_branch(bl_op, -0x100), nullptr, stub_none, 0},
      {"BL after a 32-bit branch", t32_branch(0x9000, 0x400), 0xfe, t32_branch(bl_op, -0x100),
       nullptr, stub_none, 0},
      {"BL at page offset 0xffc", ldr_w, 0xfc, t32_branch(bl_op, -0x100), nullptr, stub_none, 0},
      {"BL already through a relocation stub", ldr_w, 0xfe, t32_branch(bl_op, -0x100), &redirected,
       stub_none, 0},
      {"BLX whose destination is Thumb", ldr_w, 0xfe, t32_branch(blx_op, -0x100), &to_thumb,
       stub_a8_bl, 0x8f41},
      {"BL whose destination is ARM", ldr_w, 0xfe, t32_branch(bl_op, -0x100), &to_arm, stub_a8_blx,
       0x8f40},
      {"bne.w", ldr_w, 0xfe, t32_bcond(1, -0x100), nullptr, stub_a8_bcond, 0x8f03},
      {"B.W", ldr_w, 0xfe, t32_branch(0x9000, -0x100), nullptr, stub_a8_b, 0x8f03},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<unsigned char> code(0x110);
    // A 16-bit nop everywhere keeps the decoder in step up to the planted instructions and offers
    // no other candidate. The span is 0x110 bytes long, so it runs past 0x9000 and holds the
    // branch's second half.
    for (size_t i = 0; i < code.size(); i += 2) elf::Little::w16(&code[i], 0xbf00);  // nop
    uint32_t at = r.branch_offset;
    // A 32-bit Thumb instruction is two little-endian halfwords with the upper one first, not one
    // little-endian word. It must end exactly where the branch starts, hence at - 4 and at - 2; a
    // 16-bit one takes just the last two bytes.
    if (r.before > 0xffff) {
      elf::Little::w16(&code[at - 4], static_cast<uint16_t>(r.before >> 16));
      elf::Little::w16(&code[at - 2], static_cast<uint16_t>(r.before));
    } else {
      elf::Little::w16(&code[at - 2], static_cast<uint16_t>(r.before));
    }
    elf::Little::w16(&code[at], static_cast<uint16_t>(r.insn >> 16));
    elf::Little::w16(&code[at + 2], static_cast<uint16_t>(r.insn));
    // The lookup is asked by output address, so the record is handed out for base + at and null
    // for other addresses.
    auto found = scan_span_for_cortex_a8_erratum<false>(
        code.data(), 0, static_cast<uint32_t>(code.size()), base, true,
        [&](uint32_t address) { return address == base + at ? r.record : nullptr; });
    if (r.want == stub_none) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, base + at);
    EXPECT_EQ(found[0].kind, r.want);
    EXPECT_EQ(found[0].destination, r.destination);
    EXPECT_EQ(found[0].insn, r.insn);
  }
}

// Follows one input section through taking on a stub table: sizing, alignment, writing and offset
// mapping. The stub has to be in the table and the table refreshed before the owner's size is
// read, since that size includes the table.
TEST(ArmRelax, OwnerSectionWithItsTable) {
  // 52 and 40 are the sizes of an ELF32 file header and section header.
  elf::Ehdr ehdr{};
  ehdr.e_ehsize = 52;
  ehdr.e_shentsize = 40;
  Sized_relobj_file<32, false> input("a.o", nullptr, 0, ehdr);
  Relobj* object = &input;
  Arm_input_section<false> owner(object, 5);
  const unsigned char code[6] = {1, 2, 3, 4, 5, 6};
  owner.init(code, sizeof code, 2, 0x8000, 0x1000);
  EXPECT_EQ(owner.addralign(), 2u);
  Stub_table<false> table(&owner);
  owner.set_stub_table(&table);
  ASSERT_TRUE(owner.owns_stub_table());
  Reloc_stub* stub = Stub_catalog::instance().make_reloc_stub(stub_far_any);
  table.add_reloc_stub(stub, Reloc_stub::Key::for_local(stub_far_any, object, 1, 0));
  EXPECT_TRUE(table.refresh_size_and_alignment());
  // init gave the section its place before the table had any content, so that layout is dropped
  // and the size worked out again with the stub included.
  owner.clear_address_and_offset();
  EXPECT_EQ(owner.data_size(), 16u);  // 6 bytes, aligned to 8, then the 8-byte stub
  // The stub's words need 4-byte alignment, which overrides the 2 that the code alone asked for.
  EXPECT_EQ(owner.addralign(), 4u);
  owner.finalize_data_size();
  ASSERT_EQ(owner.data_size(), 16u);
  std::vector<unsigned char> out(16, 0xff);
  owner.write_view(out.data(), out.size());
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 6),
            std::vector<unsigned char>(code, code + 6));
  // The stub starts at 8, not at 6, because of the padding. Its first word is ldr pc, [pc, #-4],
  // which jumps to the address held in the word behind it.
  EXPECT_EQ(elf::Little::r32(&out[8]), 0xe51ff004u);
  uint64_t off = 0;
  // An offset equal to the input size is still mapped, so a label at the very end of the section
  // resolves. One byte further is refused, as is another section index of the same object.
  EXPECT_TRUE(owner.output_offset(object, 5, 6, &off));
  EXPECT_EQ(off, 6u);
  EXPECT_FALSE(owner.output_offset(object, 5, 7, &off));
  EXPECT_FALSE(owner.output_offset(object, 4, 0, &off));
}

TEST(ArmRelax, Be8CodeSpans) {
  // Section 2: ARM code at 0 (6 bytes), Thumb at 6 (5 bytes), data at 11;
  // section 3 is not touched.
  // Read out of order; of the two at 2:6 the later counts.
  Arm_mapping_symbols symbols;
  // The list is deliberately unsorted, and the entry for section 3 must not influence section 2.
  // At 2:6 the 't' is added after the 'd', so those bytes are converted as Thumb.
  for (const Arm_mapping_symbol& m : std::vector<Arm_mapping_symbol>{
           {3, 0, 'a'}, {2, 6, 'd'}, {2, 11, 'd'}, {2, 0, 'a'}, {2, 6, 't'}})
    symbols.add(m.shndx, m.offset, m.kind);
  // Must follow the last add and precede the conversion, which relies on the spans being in order.
  symbols.finish();
  std::vector<unsigned char> bytes(16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  convert_code_to_be8(symbols, 2, bytes.data(), bytes.size());
  // ARM code is reversed by whole words and Thumb code by halfwords, and an incomplete unit at the
  // end of a span stays as it is. So 0 to 3 are reversed and 4, 5 kept; 6, 7 and 8, 9 are swapped
  // and 10 kept; data from 11 on is untouched.
  const std::vector<unsigned char> want = {3, 2, 1, 0, 4, 5, 7, 6, 9, 8, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(bytes, want);
}

harness::Run_result run_stub_dump(const harness::Temp_dir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VANTOR_ARM_STUB_DUMP, "-o", "out"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options opts;
  // Running inside the directory lets the rows name objects without a path, so the expected text
  // does not depend on where the temporary directory lies.
  opts.cwd = dir.path();
  opts.env["VANTOR_ARM_BRANCHES"] = "1";
  return harness::run(argv, opts);
}

// The first relaxation pass over objects of the outside compiler whose code
// lies far apart: each out-of-range or mode-changing branch gets the stub
// kind of its architecture, shared by branches to the same symbol.
TEST(ArmRelax, StubsForFarCodeOfRealObjects) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::string source =
      "__attribute__((section(\"far_code\"), noinline)) int far_arm(int x) { return x * 7; }\n"
      "__attribute__((section(\"thumb_code\"), noinline, target(\"thumb\")))\n"
      "int far_thumb(int x) { return x + 9; }\n"
      "int near(int x) { return far_arm(x) + far_thumb(x) + far_arm(x + 1); }\n"
      "__attribute__((target(\"thumb\"))) int tnear(int x) { return far_arm(x) + far_thumb(x); }\n";
  // The results are checked just for being non-empty; the rows refer to the objects by name, with
  // .o in place of .c.
  ASSERT_FALSE(harness::compile(dir, "v7.c", source, harness::Target::arm, {"-fno-pic"}).empty());
  ASSERT_FALSE(harness::compile(dir, "v4t.c", source, harness::Target::armv4t, {"-fno-pic"}).empty());
  ASSERT_FALSE(harness::compile(dir, "be.c", source, harness::Target::armeb, {"-fno-pic"}).empty());
  // The same with static functions: branches to local symbols.
  ASSERT_FALSE(harness::compile(dir, "local.c",
                                "__attribute__((section(\"far_code\"), noinline))\n"
                                "static int far_arm(int x) { return x * 7; }\n"
                                "__attribute__((section(\"thumb_code\"), noinline, target(\"thumb\")))\n"
                                "static int far_thumb(int x) { return x + 9; }\n"
                                "int near(int x) { return far_arm(x) + far_thumb(x) + far_arm(x + 1); }\n",
                                harness::Target::arm, {"-fno-pic"})
                   .empty());
  // 64 MB and 128 MB are beyond the 32 MB reach of an ARM BL and the shorter reach of the Thumb
  // forms, so even calls without a mode change need stubs.
  const std::vector<std::string> far = {"--section-start=far_code=0x4000000",
                                        "--section-start=thumb_code=0x8000000"};
  // 1 MB and 2 MB are within reach of ARM and Thumb BL alike, so a stub appears only where the
  // mode changes and the architecture has no BLX.
  const std::vector<std::string> near = {"--section-start=far_code=0x100000",
                                         "--section-start=thumb_code=0x200000"};
  struct Row {
    const char* what;
    std::vector<std::string> options;
    const char* object;
    std::string out;
  };
  // The stubs with their relocated words, then where each branch goes once
  // relocated: near's calls of far_arm, far_thumb and far_arm, then tnear's
  // Thumb calls of far_arm and far_thumb.
  const Row rows[] = {
      {"v7: BLX reaches the mode, the stubs the distance", far, "v7.o",
       "table after v7.o(.text), 32 bytes\n"
       "  +0 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +8 kind 1 to 0x8000001: e51ff004 08000001\n"
       "  +16 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +24 kind 1 to 0x8000001: e51ff004 08000001\n"
       "table after v7.o(far_code), 0 bytes\n"
       "table after v7.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to stub +0\n"
       "  .text +0x14 bl to stub +8\n"
       "  .text +0x20 bl to stub +0\n"
       "  .text +0x30 blx to stub +16\n"
       "  .text +0x38 blx to stub +24\n"},
      {"v7, position-independent veneers", {far[0], far[1], "--pic-veneer"}, "v7.o",
       "table after v7.o(.text), 56 bytes\n"
       "  +0 kind 7 to 0x4000000: e59fc000 e08ff00c 03ff7fb4\n"
       "  +12 kind 8 to 0x8000001: e59fc004 e08fc00c e12fff1c 07ff7fa9\n"
       "  +28 kind 7 to 0x4000000: e59fc000 e08ff00c 03ff7f98\n"
       "  +40 kind 8 to 0x8000001: e59fc004 e08fc00c e12fff1c 07ff7f8d\n"
       "table after v7.o(far_code), 0 bytes\n"
       "table after v7.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to stub +0\n"
       "  .text +0x14 bl to stub +12\n"
       "  .text +0x20 bl to stub +0\n"
       "  .text +0x30 blx to stub +28\n"
       "  .text +0x38 blx to stub +40\n"},
      {"v4T: interworking stubs", far, "v4t.o",
       "table after v4t.o(.text), 48 bytes\n"
       "  +0 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +8 kind 2 to 0x8000001: e59fc000 e12fff1c 08000001\n"
       "  +20 kind 5 to 0x4000000: 4778 46c0 e51ff004 04000000\n"
       "  +32 kind 4 to 0x8000001: 4778 46c0 e59fc000 e12fff1c 08000001\n"
       "table after v4t.o(far_code), 0 bytes\n"
       "table after v4t.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to stub +0\n"
       "  .text +0x14 bl to stub +8\n"
       "  .text +0x20 bl to stub +0\n"
       "  .text +0x34 bl to stub +20\n"
       "  .text +0x3c bl to stub +32\n"},
      {"v4T, near: only the mode changes", near, "v4t.o",
       "table after v4t.o(.text), 20 bytes\n"
       "  +0 kind 2 to 0x200001: e59fc000 e12fff1c 00200001\n"
       "  +12 kind 6 to 0x100000: 4778 46c0 ea03dfe8\n"
       "table after v4t.o(far_code), 0 bytes\n"
       "table after v4t.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to 0x100000\n"
       "  .text +0x14 bl to stub +0\n"
       "  .text +0x20 bl to 0x100000\n"
       "  .text +0x34 bl to stub +12\n"
       "  .text +0x3c bl to 0x200000\n"},
      {"local symbols", far, "local.o",
       "table after local.o(.text), 16 bytes\n"
       "  +0 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +8 kind 1 to 0x8000001: e51ff004 08000001\n"
       "table after local.o(far_code), 0 bytes\n"
       "table after local.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to stub +0\n"
       "  .text +0x14 bl to stub +8\n"
       "  .text +0x20 bl to stub +0\n"},
      {"big-endian v7", far, "be.o",
       "table after be.o(.text), 32 bytes\n"
       "  +0 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +8 kind 1 to 0x8000001: e51ff004 08000001\n"
       "  +16 kind 1 to 0x4000000: e51ff004 04000000\n"
       "  +24 kind 1 to 0x8000001: e51ff004 08000001\n"
       "table after be.o(far_code), 0 bytes\n"
       "table after be.o(thumb_code), 0 bytes\n"
       "  .text +0x8 bl to stub +0\n"
       "  .text +0x14 bl to stub +8\n"
       "  .text +0x20 bl to stub +0\n"
       "  .text +0x30 blx to stub +16\n"
       "  .text +0x38 blx to stub +24\n"},
  };
  // The position-independent words can be checked by hand. The v7 table lies at 0x8040; the add of
  // its first stub is at 0x8044 and reads pc as 0x804c, and 0x804c + 0x3ff7fb4 is 0x4000000. In
  // the v4T stubs for Thumb callers, 4778 46c0 is bx pc and a nop, which switch to the ARM code
  // that follows.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> args = r.options;
    args.push_back(r.object);
    harness::Run_result res = run_stub_dump(dir, args);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.status, 0);
  }
}

// Branches written in file-scope assembly against local labels, so against
// section symbols: one to far code needs a stub; one into a COMDAT copy
// that is discarded warns once, however many passes scan it.
TEST(ArmRelax, BranchesThroughSectionSymbols) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // Both objects use the same group signature, so the copy in the first object on the command line
  // is kept and the other is discarded.
  const std::string group = ".section .text.dup,\\\"axG\\\",%progbits,dupgroup,comdat\\n";
  ASSERT_FALSE(harness::compile(dir, "a.c",
                                "__asm__(\"" + group + ".Ldup: bx lr\\n.text\\n.globl _start\\n"
                                "_start: bl .Ldup\\n bl .Lfar\\n bx lr\\n"
                                ".section far_code,\\\"ax\\\",%progbits\\n nop\\n.Lfar: bx lr\\n\");\n",
                                harness::Target::arm, {"-fno-pic"})
                   .empty());
  ASSERT_FALSE(harness::compile(dir, "b.c",
                                "__asm__(\"" + group + ".Ldup2: bx lr\\n.text\\n.globl g\\n"
                                "g: bl .Ldup2\\n bx lr\\n\");\n",
                                harness::Target::arm, {"-fno-pic"})
                   .empty());
  harness::Run_result res =
      run_stub_dump(dir, {"--section-start=far_code=0x4000000", "a.o", "b.o"});
  // The stub leads to 0x4000004 because .Lfar follows a 4-byte nop, so the label's offset within
  // its section must reach the stub. The last line is the call in b.o, whose discarded target
  // resolves to 0.
  EXPECT_EQ(res.out,
            "table after b.o(.text), 8 bytes\n"
            "  +0 kind 1 to 0x4000004: e51ff004 04000004\n"
            "table after a.o(far_code), 0 bytes\n"
            "  .text +0x0 bl to 0x800c\n"
            "  .text +0x4 bl to stub +0\n"
            "  .text +0x0 bl to 0x0\n");
  EXPECT_EQ(res.err, "b.o(.text+0x0): warning: relocation refers to discarded section\n");
  EXPECT_EQ(res.status, 0);
}

// BX Rn marked by R_ARM_V4BX: with --fix-v4bx-interworking each register
// gets one veneer per stub table and the BX becomes a branch to it (with
// its condition); BX PC and plain --fix-v4bx make none.
TEST(ArmRelax, BxVeneers) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "v4.c",
                                "__asm__(\".text\\n.globl _start\\n"
                                "_start: bx r3\\n bxne r3\\n bx pc\\n bx r5\\n"
                                ".reloc _start, R_ARM_V4BX, 0\\n.reloc _start+4, R_ARM_V4BX, 0\\n"
                                ".reloc _start+8, R_ARM_V4BX, 0\\n.reloc _start+12, R_ARM_V4BX, 0\\n\");\n",
                                harness::Target::armv4t)
                   .empty());
  struct Row {
    const char* option;
    std::string out;
  };
  // The veneer tests bit 0 of the register, moves it to pc if clear and uses BX if set. The code
  // is 16 bytes long, so the table starts at 16: ea000002 at 0 goes to 0 + 8 + 2 * 4 = 16, and
  // 1a000001 at 4 goes to 4 + 8 + 4 = 16 as well, keeping its ne condition. Plain --fix-v4bx turns
  // the BX into a move to pc instead.
  const Row rows[] = {
      {"--fix-v4bx-interworking",
       "table after v4.o(.text), 24 bytes\n"
       "  +0 kind 17: e3130001 01a0f003 e12fff13\n"
       "  +12 kind 17: e3150001 01a0f005 e12fff15\n"
       "  .text +0x0 ea000002 b to stub +0\n"
       "  .text +0x4 1a000001 b to stub +0\n"
       "  .text +0x8 e1a0f00f\n"
       "  .text +0xc ea000002 b to stub +12\n"},
      {"--fix-v4bx",
       "table after v4.o(.text), 0 bytes\n"
       "  .text +0x0 e1a0f003\n"
       "  .text +0x4 11a0f003\n"
       "  .text +0x8 e1a0f00f\n"
       "  .text +0xc e1a0f005\n"},
  };
  for (const Row& r : rows) {
    harness::Run_result res = run_stub_dump(dir, {r.option, "v4.o"});
    EXPECT_EQ(res.out, r.out) << r.option;
    EXPECT_EQ(res.err, "") << r.option;
    EXPECT_EQ(res.status, 0) << r.option;
  }
}

// A Thumb-2 BL at the end of a page after a 32-bit load, to code in the
// same page: with the Cortex-A8 workaround it goes through a B.W stub.
TEST(ArmRelax, CortexA8StubOfRealCode) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // The padding sets up the page crossing: 2 bytes of bx lr and 0xff8 of space put the ldr.w at
  // 0xffa and the BL at 0xffe, with its second halfword in the next page.
  ASSERT_FALSE(harness::compile(dir, "a8.c",
                                "__asm__(\".section a8_code,\\\"ax\\\",%progbits\\n.syntax unified\\n"
                                ".thumb\\n.globl target_fn\\n.type target_fn, %function\\n.thumb_func\\n"
                                "target_fn: bx lr\\n.space 0xff8, 0\\n"
                                ".globl caller\\n.type caller, %function\\n.thumb_func\\n"
                                "caller: ldr.w r1, [r0]\\n bl target_fn\\n bx lr\\n\");\n",
                                harness::Target::arm)
                   .empty());
  struct Row {
    const char* option;
    std::string out;
  };
  // The BL stays a BL, so lr is still set, and its offset becomes 2: 0x10ffe + 4 + 2 is 0x11004,
  // right behind the code. The B.W there has offset -0x1008, and 0x11004 + 4 - 0x1008 is 0x10000,
  // target_fn.
  const Row rows[] = {
      {"--fix-cortex-a8",
       "table after a8.o(a8_code), 4 bytes\n"
       "  +0 kind 15: f7febffc\n"
       "  a8_code +0xffe bl to 0x10000\n"
       "  a8_code +0xffe patched f000f801 to stub +0\n"},
      {"--no-fix-cortex-a8", "table after a8.o(a8_code), 0 bytes\n  a8_code +0xffe bl to 0x10000\n"},
  };
  for (const Row& r : rows) {
    harness::Run_result res = run_stub_dump(dir, {r.option, "--section-start=a8_code=0x10000", "a8.o"});
    EXPECT_EQ(res.out, r.out) << r.option;
    EXPECT_EQ(res.err, "") << r.option;
  }
}

}  // namespace
}  // namespace vantor
