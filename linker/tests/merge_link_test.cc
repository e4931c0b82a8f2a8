// Merged strings and constants, and exception frames with their header
// table, in links of real compiler objects; and how the input sections are
// placed when merging does not apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// Sums the header sizes of the sections whose name starts with ".rodata", so .rodata.str1.1 counts
// and .rel.rodata does not. rfind with position 0 can match only at the start of the name. Gaps
// between sections are not counted.
uint64_t rodata_bytes(const harness::Mini_elf& elf) {
  uint64_t n = 0;
  for (const harness::Elf_section& s : elf.sections())
    if (s.name.rfind(".rodata", 0) == 0) n += s.hdr.sh_size;
  return n;
}

// The search resumes one byte after each hit, so overlapping matches count: "aa" is found twice in
// "aaa". A match inside a longer string counts too, which is why some callers append a NUL to the
// pattern. An empty pattern would match at every position.
size_t occurrences(const std::string& data, const std::string& what) {
  size_t n = 0;
  for (size_t p = data.find(what); p != std::string::npos; p = data.find(what, p + 1)) ++n;
  return n;
}

// The same literals and constants in three files, reached through local
// section symbols with addends and through pointer tables.
const char* const literal_sources[] = {
    "#include <stdio.h>\n"
    "static const int table[4] = {11, 22, 33, 44};\n"
    "const char* f1(int i) { return i ? \"shared tail words\" : \"first only\"; }\n"
    "int t1(int i) { return table[i & 3]; }\n",
    "static const int table[4] = {11, 22, 33, 44};\n"
    "static const char* const names[] = {\"shared tail words\", \"tail words\", \"second\"};\n"
    "const char* f2(int i) { return names[i % 3]; }\n"
    "int t2(int i) { return table[(i + 1) & 3]; }\n",
    "#include <stdio.h>\n"
    "const char* f1(int), *f2(int);\n"
    "int t1(int), t2(int);\n"
    "int main(void) {\n"
    "  for (int i = 0; i < 3; ++i) printf(\"%s|%s|%d|%d\\n\", f1(i), f2(i), t1(i), t2(i));\n"
    "  printf(\"%s\\n\", \"shared tail words\");\n"
    "  return 0;\n"
    "}\n",
};

// Worked from the sources: i = 0 gives f1 "first only", f2 names[0], t1 table[0] = 11 and t2
// table[1] = 22. i = 2 gives names[2] = "second", 33 and 44. The last line is main's own copy of
// the literal that the other two files also hold.
const char literal_output[] =
    "first only|shared tail words|11|22\n"
    "shared tail words|tail words|22|33\n"
    "shared tail words|second|33|44\n"
    "shared tail words\n";

// Compiles the three sources once and links them in three ways, comparing the size of the merged
// data with the sum of the inputs. The program must then print the same text each time, which
// shows that references through addends and pointer tables still reach the right strings after
// merging.
TEST(Merged_link_test, StringsAndConstantsAcrossFiles) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  // Sum over the three objects before any merging; the bound that both the -r output and the final
  // .rodata must stay under.
  uint64_t input_rodata = 0;
  for (size_t i = 0; i < std::size(literal_sources); ++i) {
    std::string name = "m" + std::to_string(i) + ".c";
    objects.push_back(harness::compile(dir, name, literal_sources[i], harness::Target::arm,
                                       {"-O2", "-fmerge-all-constants", "-fdata-sections"}));
    ASSERT_FALSE(objects.back().empty());
    input_rodata += rodata_bytes(harness::Mini_elf::load(objects.back()));
  }
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    bool relocatable_first;  // merged once by -r, then linked
  };
  // The order matters: the row without flags has to run before the -O2 row, which compares its
  // size with the one recorded here.
  const Row rows[] = {
      {"-O1", {}, false},
      {"-O2 shares tails", {"-O2"}, false},
      {"-r, then linked", {}, true},
  };
  // Set by the first row only. If it were still 0 when the -O2 row is checked, that check could
  // not pass, since no unsigned size is below 0.
  uint64_t plain_size = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> inputs = objects;
    // The three objects are joined into all.o, which then replaces them as the only object of the
    // final link. Merging therefore happens twice, and the references have to survive both passes.
    if (row.relocatable_first) {
      harness::Run_result r = harness::run({"jex.vantor", "-r", "-o", dir.file("all.o"),
                                            objects[0], objects[1], objects[2]});
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf partial = harness::Mini_elf::load(dir.file("all.o"));
      ASSERT_EQ(partial.error(), "");
      EXPECT_LT(rodata_bytes(partial), input_rodata);
      // Still marked as strings, so that the final link merges them again.
      const harness::Elf_section* strings = partial.section(".rodata.str1.1");
      ASSERT_NE(strings, nullptr);
      EXPECT_EQ(strings->hdr.sh_flags & (elf::SHF_MERGE | elf::SHF_STRINGS),
                uint64_t{elf::SHF_MERGE | elf::SHF_STRINGS});
      // One-byte characters: the entry size has to be kept along with the flags for the section to
      // remain a mergeable string section.
      EXPECT_EQ(strings->hdr.sh_entsize, 1u);
      inputs = {dir.file("all.o")};
    }
    harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("p"), inputs, row.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("p"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* rodata = elf.section(".rodata");
    ASSERT_NE(rodata, nullptr);
    // Mixed inputs: no merge flag without an entry size.
    EXPECT_FALSE((rodata->hdr.sh_flags & elf::SHF_MERGE) != 0 && rodata->hdr.sh_entsize == 0);
    // Output .rodata holds crt1.o's few bytes besides the merged ones.
    EXPECT_LT(rodata->hdr.sh_size, input_rodata);
    if (row.flags.empty() && !row.relocatable_first) plain_size = rodata->hdr.sh_size;
    // "tail words" is the end of "shared tail words", so with shared tails it can be addressed 7
    // bytes into the longer string and its own 11 bytes, NUL included, are dropped. Hence strictly
    // smaller than the plain link.
    if (!row.flags.empty()) {
      EXPECT_LT(rodata->hdr.sh_size, plain_size);
    }
    // One copy is left of a literal that all three sources contain. The count is the same with and
    // without shared tails, because this is the longer string.
    EXPECT_EQ(occurrences(rodata->data, "shared tail words"), 1u);
    // The layout checks above need no emulator; only running the ARM program does.
    if (harness::have_qemu_arm()) {
      harness::Run_result run = harness::run_arm({dir.file("p")});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, literal_output);
    }
  }
}

// Global symbols on strings of merged sections take the merged string's
// address: two names for one string compare equal at run time.
TEST(Merged_link_test, GlobalSymbolsOnMergedStrings) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  // Here "hello there" is the first string of the assembly's contribution, with gs1 on it.
  std::string a = harness::compile(
      dir, "g1.c",
      "__asm__(\".section .rodata.str1.1,\\\"aMS\\\",%progbits,1\\n.globl gs1\\ngs1:\\n"
      ".asciz \\\"hello there\\\"\\n.asciz \\\"x\\\"\\n\");\n",
      harness::Target::arm);
  // Here "pad" comes first, so gs2 does not label the first string of its piece as gs1 does, and
  // the two symbols can meet only if each is moved to the merged string. The pointers are volatile
  // so that p1 == p2 is evaluated at run time and not folded by the compiler.
  std::string b = harness::compile(
      dir, "g2.c",
      "#include <stdio.h>\n"
      "extern const char gs1[], gs2[];\n"
      "__asm__(\".section .rodata.str1.1,\\\"aMS\\\",%progbits,1\\n.asciz \\\"pad\\\"\\n"
      ".globl gs2\\ngs2:\\n.asciz \\\"hello there\\\"\\n\");\n"
      "const char* volatile p1 = gs1;\n"
      "const char* volatile p2 = gs2;\n"
      "int main(void) { printf(\"%s|%s|%d\\n\", p1, p2, p1 == p2); return 0; }\n",
      harness::Target::arm);
  ASSERT_FALSE(a.empty() || b.empty());
  harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("p"), {a, b}));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("p"));
  auto s1 = elf.symbol("gs1"), s2 = elf.symbol("gs2");
  // Both lookups must succeed before the optionals are dereferenced below.
  ASSERT_TRUE(s1.has_value() && s2.has_value());
  EXPECT_EQ(s1->sym.st_value, s2->sym.st_value);
  if (harness::have_qemu_arm()) {
    harness::Run_result run = harness::run_arm({dir.file("p")});
    EXPECT_EQ(run.out, "hello there|hello there|1\n");
  }
}

// Frame entries from file-scope assembly with the same CIE in each file,
// one function in a discarded group.
std::string frame_source(const std::string& tag, bool group) {
  // The result is C source, so the escapes are doubled: "\\n" here is written as \n in the C
  // string, and becomes a line end only when the C compiler reads it. The first directive asks for
  // the call frame information in .eh_frame.
  std::string s = "__asm__(\".cfi_sections .eh_frame\\n";
  // Tag "b" yields fn_b0 returning 1 and fn_b1 returning 2. Each pushes two registers, 8 bytes,
  // which matches the CFA offset of 8 given after the push.
  for (int i = 0; i < 2; ++i) {
    std::string f = "fn_" + tag + std::to_string(i);
    s += ".text\\n.globl " + f + "\\n.type " + f + ",%function\\n" + f +
         ":\\n.cfi_startproc\\n push {r4, lr}\\n.cfi_def_cfa_offset 8\\n"
         " mov r0, #" + std::to_string(i + 1) + "\\n pop {r4, pc}\\n.cfi_endproc\\n";
  }
  // Files built with group set define the same comdat group, dup, so a link keeps one copy of the
  // function and must drop the frame entry of the other. dup returns 0 and adds nothing to the
  // exit status.
  if (group)
    s += ".section .text.dup,\\\"axG\\\",%progbits,dup,comdat\\n.globl dup\\n.type dup,%function\\n"
         "dup:\\n.cfi_startproc\\n mov r0, #0\\n bx lr\\n.cfi_endproc\\n";
  return s + "\");\n";
}

// One row of the header table, already turned into output addresses: the start of a function and
// the place of its FDE. In the section itself both are stored relative to the header's address.
struct Table_entry {
  uint32_t pc;
  uint32_t fde;
};

// Links two assembly files and a main in three ways: with a header table, with an extra frame
// section that cannot be parsed, and without the header option. The first link's frames and
// functions are the reference for the second, so its checks come first.
TEST(Merged_link_test, FramesAndTheirSortedHeader) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  for (const char* tag : {"b", "a"})
    objects.push_back(harness::compile(dir, std::string(tag) + ".c", frame_source(tag, true),
                                       harness::Target::arm));
  objects.push_back(harness::compile(dir, "main.c",
                                     "int fn_a0(void), fn_b1(void), dup(void);\n"
                                     "int main(void) { return fn_a0() + fn_b1() * 10 + dup(); }\n",
                                     harness::Target::arm));
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  harness::Run_result r =
      harness::run(harness::arm_dynamic_link(dir.file("p"), objects, {"--eh-frame-hdr", "--emit-relocs"}));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("p"));
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* frames = elf.section(".eh_frame");
  const harness::Elf_section* hdr = elf.section(".eh_frame_hdr");
  ASSERT_TRUE(frames != nullptr && hdr != nullptr);
  // Reads a little-endian 32-bit word with no bounds check of its own; callers check sizes
  // beforehand.
  auto word = [](const std::string& d, uint64_t at) {
    return elf::Little::r32(reinterpret_cast<const unsigned char*>(d.data()) + at);
  };

  // Walk .eh_frame: one CIE for the two assembly files (the group's copy
  // in a.c was discarded with its FDE), FDEs after it.
  unsigned cies = 0;
  std::vector<uint32_t> fde_offsets;
  // Each record is a 4-byte length followed by that many bytes. The word after the length is 0 in
  // a CIE and nonzero in an FDE, and a zero length ends the list.
  for (uint64_t p = 0; p + 4 <= frames->data.size();) {
    uint32_t len = word(frames->data, p);
    if (len == 0) break;
    if (word(frames->data, p + 4) == 0) ++cies;
    else fde_offsets.push_back(static_cast<uint32_t>(p));
    // The length is widened before the addition. In 32 bits 4 + 0xffffffff would wrap to 3 and the
    // walk would go on inside the record; in 64 bits it moves past the end and the loop stops.
    p += 4 + uint64_t{len};
  }
  EXPECT_EQ(cies, 1u);
  // fn_b0, fn_b1, dup (once), fn_a0, fn_a1.
  EXPECT_EQ(fde_offsets.size(), 5u);

  // The header: version 1, pc-relative .eh_frame pointer, a count and a
  // data-relative table sorted by function start.
  ASSERT_GE(hdr->data.size(), 12u);
  EXPECT_EQ(hdr->data.substr(0, 4), std::string("\x01\x1b\x03\x3b", 4));
  uint32_t hdr_addr = static_cast<uint32_t>(hdr->hdr.sh_addr);
  // The sum is done in 32 bits, so a negative distance wraps to the right address. With the header
  // at 0x10100 and the frames at 0x10000, the stored word is 0xfffffefc, and 0x10104 plus that
  // gives 0x10000.
  EXPECT_EQ(hdr_addr + 4 + word(hdr->data, 4), frames->hdr.sh_addr);
  uint32_t n = word(hdr->data, 8);
  ASSERT_EQ(n, fde_offsets.size());
  // The exact size: 12 bytes of header and 8 per row, so 52 for five functions. Asserting it first
  // keeps the reads in the loop below within the data.
  ASSERT_EQ(hdr->data.size(), 12 + 8 * uint64_t{n});
  std::vector<Table_entry> table;
  for (uint32_t i = 0; i < n; ++i)
    table.push_back({hdr_addr + word(hdr->data, 12 + 8 * i),
                     hdr_addr + word(hdr->data, 16 + 8 * i)});
  // The bisection below relies on this order.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const Table_entry& x, const Table_entry& y) { return x.pc < y.pc; }));

  // Each function's FDE is found by bisection on its address, and its own
  // pc begin (pc-relative) names that address.
  for (const char* fn : {"fn_a0", "fn_a1", "fn_b0", "fn_b1", "dup"}) {
    SCOPED_TRACE(fn);
    auto sym = elf.symbol(fn);
    ASSERT_TRUE(sym.has_value());
    // Bit 0 of an ARM function symbol marks Thumb code and is not part of the address.
    uint32_t addr = static_cast<uint32_t>(sym->sym.st_value & ~1u);
    // Finds the first row whose pc is not below the address. That may be a later function or the
    // end, so both the iterator and an exact match are checked before the row is used.
    auto it = std::lower_bound(table.begin(), table.end(), addr,
                               [](const Table_entry& e, uint32_t a) { return e.pc < a; });
    ASSERT_TRUE(it != table.end() && it->pc == addr);
    // Turns the address into an offset in .eh_frame. An address below the section wraps to a huge
    // number, which the next assertion rejects as it does one past the end.
    uint64_t fde = it->fde - frames->hdr.sh_addr;
    ASSERT_LT(fde + 16, frames->data.size());
    // The pc begin field follows the length and the CIE pointer, 4 bytes each, hence offset 8. Its
    // value is relative to the field's own address.
    uint32_t field = static_cast<uint32_t>(frames->hdr.sh_addr + fde + 8);
    EXPECT_EQ(field + word(frames->data, fde + 8), addr);
    // The row must point at the start of an FDE met in the walk, not somewhere inside a record.
    EXPECT_EQ(std::count(fde_offsets.begin(), fde_offsets.end(), static_cast<uint32_t>(fde)), 1);
  }
  // --emit-relocs: one relocation per kept FDE, at its pc begin.
  std::vector<uint64_t> reloc_places, fde_fields;
  // The offsets are output addresses, so they are compared with section address + FDE offset + 8.
  // Only this list needs sorting, as the walk collected the FDEs in ascending order. Equality of
  // the whole lists also rules out a leftover relocation for the discarded copy of dup.
  for (const harness::Elf_reloc& rel : elf.relocs_for(".eh_frame"))
    reloc_places.push_back(rel.rel.r_offset);
  for (uint32_t f : fde_offsets) fde_fields.push_back(frames->hdr.sh_addr + f + 8);
  std::sort(reloc_places.begin(), reloc_places.end());
  EXPECT_EQ(reloc_places, fde_fields);
  if (harness::have_qemu_arm()) {
    // fn_a0 returns 1, fn_b1 returns 2 and is multiplied by 10, and dup returns 0: 21 in all.
    EXPECT_EQ(harness::run_arm({dir.file("p")}).status, 1 + 20);
  }

  // An input section the reader cannot take is copied as it is, and the
  // header loses its table.
  objects.push_back(harness::compile(
      dir, "odd.c",
      "__asm__(\".section .eh_frame,\\\"a\\\",%progbits\\n.long 0xffffffff\\n.long 0\\n\");\n",
      harness::Target::arm));
  // The added object holds 8 bytes whose first word, read as a length, reaches far beyond its
  // section. The link must still succeed.
  r = harness::run(harness::arm_dynamic_link(dir.file("u"), objects, {"--eh-frame-hdr"}));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf odd = harness::Mini_elf::load(dir.file("u"));
  const harness::Elf_section* odd_hdr = odd.section(".eh_frame_hdr");
  const harness::Elf_section* odd_frames = odd.section(".eh_frame");
  ASSERT_TRUE(odd_hdr != nullptr && odd_frames != nullptr);
  EXPECT_EQ(odd_hdr->data.substr(0, 4), std::string("\x01\x1b\xff\xff", 4));
  // Just the four leading bytes and the pointer to .eh_frame; neither a count nor rows follow,
  // against 52 bytes in the first link.
  EXPECT_EQ(odd_hdr->data.size(), 8u);
  // Exactly the 8 copied bytes more, so the other frames are still merged as in the first link.
  EXPECT_EQ(odd_frames->data.size(), frames->data.size() + 8);
  // The merged frames follow the copy, their pc begins still relocated.
  std::vector<uint32_t> starts, wanted;
  // Starts behind the 8 copied bytes, since their first word taken as a length would end the walk
  // at once. The bound of 12 covers the three words read or skipped per record, so a closing zero
  // word is never taken for a record.
  for (uint64_t p = 8; p + 12 <= odd_frames->data.size();) {
    uint32_t len = word(odd_frames->data, p);
    if (word(odd_frames->data, p + 4) != 0)
      starts.push_back(static_cast<uint32_t>(odd_frames->hdr.sh_addr + p + 8) +
                       word(odd_frames->data, p + 8));
    p += 4 + uint64_t{len};
  }
  for (const char* fn : {"fn_a0", "fn_a1", "fn_b0", "fn_b1", "dup"})
    wanted.push_back(static_cast<uint32_t>(odd.symbol(fn)->sym.st_value & ~1u));
  // The table that gave the order before is gone, and the wanted list is in order of names, so
  // both are sorted by address before they are compared.
  std::sort(starts.begin(), starts.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(starts, wanted);
  if (harness::have_qemu_arm()) {
    EXPECT_EQ(harness::run_arm({dir.file("u")}).status, 1 + 20);
  }
  // Takes odd.c out again, so that the last link has the same objects as the first.
  objects.pop_back();

  // Without the option there is neither header nor its segment.
  r = harness::run(harness::arm_dynamic_link(dir.file("q"), objects));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf plain = harness::Mini_elf::load(dir.file("q"));
  EXPECT_EQ(plain.section(".eh_frame_hdr"), nullptr);
  EXPECT_EQ(std::count_if(plain.segments().begin(), plain.segments().end(),
                          [](const elf::Phdr& p) { return p.p_type == elf::PT_ZOV_EH_FRAME; }),
            0);
  // The counterpart, on the first link's output: with the option there is exactly one such
  // segment.
  EXPECT_EQ(std::count_if(elf.segments().begin(), elf.segments().end(),
                          [](const elf::Phdr& p) { return p.p_type == elf::PT_ZOV_EH_FRAME; }),
            1);
}

// How input sections are placed where merging does not or cannot apply,
// in static links of two assembly-only objects, section headers forged
// where the assembler would not write them so.
TEST(Merged_link_test, PlacingInputSections) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  // One 32-bit overwrite in the section header of a named input section, made in both objects
  // before they are linked.
  struct Forge {
    const char* section;
    unsigned field;  // offset in the 32-bit section header
    uint32_t value;
  };
  // One case: what both objects contain, how their headers are altered, and the result expected. A
  // null section ends the row after the status and message checks.
  struct Row {
    const char* name;
    const char* body;  // assembly after the entry code
    std::vector<Forge> forges;
    int status;
    const char* error;    // part of the message, or ""
    const char* section;  // output section to look at
    std::string pattern;
    size_t copies;        // of the pattern in that section
  };
  // Byte offsets of sh_flags, sh_addralign and sh_entsize within a 40-byte section header.
  const unsigned flags = 8, align = 32, entsize = 36;
  // The body goes into both objects, so 1 copy means the section was merged and 2 that each input
  // was placed as it is. The constant 0x5a6b7c8d is searched for in its little-endian byte order.
  // In the relocation row an entry is 12 bytes, a 4-byte address and the 8 letters.
  const Row rows[] = {
      {"debug strings without flags are merged",
       ".section .debug_str,\"MS\",%progbits,1\n.asciz \"one debug string\"\n",
       {{".debug_str", flags, 0}, {".debug_str", entsize, 0}}, 0, "", ".debug_str",
       "one debug string", 1},
      {"constants are merged", ".section .rodata.c,\"aM\",%progbits,4\n.long 0x5a6b7c8d\n", {},
       0, "", ".rodata", "\x8d\x7c\x6b\x5a", 1},
      {"merge sections with relocations are copied",
       ".section .rodata.r,\"aM\",%progbits,12\n.long _start + 0x700\n.ascii \"RELOCATE\"\n", {},
       0, "", ".rodata", "RELOCATE", 2},
      {"an empty merge section is placed",
       ".section .rodata.e,\"aMS\",%progbits,1\n.section .rodata.k,\"a\",%progbits\n"
       ".ascii \"KEPT\"\n",
       {}, 0, "", ".rodata", "KEPT", 2},
      {"alignment 0 is accepted", ".section .rodata.z,\"a\",%progbits\n.ascii \"ZERO\"\n",
       {{".rodata.z", align, 0}}, 0, "", ".rodata", "ZERO", 2},
      {"alignment 6 is the object's error",
       ".section .rodata.z,\"a\",%progbits\n.ascii \"ZERO\"\n", {{".rodata.z", align, 6}}, 1,
       ": invalid alignment 6 for section \".rodata.z\"\n", nullptr, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::vector<std::string> objects;
    // The entry symbols differ so that the two objects, otherwise alike, can be linked together
    // without a duplicate definition.
    for (const char* entry : {"_start", "other"}) {
      std::string body = std::string(".text\n.globl ") + entry + "\n" + entry +
                         ":\n mov r7, #1\n svc #0\n" + row.body;
      std::string src = "__asm__(\"";
      // Turns the assembly text into the inside of a C string literal: a line end becomes \n, and
      // quotes and backslashes get a backslash in front, so .ascii "KEPT" is written .ascii
      // \"KEPT\".
      for (char c : body) {
        if (c == '\n') src += "\\n";
        else if (c == '"' || c == '\\') src += std::string("\\") + c;
        else src += c;
      }
      src += "\");\n";
      std::string name = std::string(entry) + ".c";
      std::string obj = harness::compile(dir, name, src, harness::Target::arm);
      ASSERT_FALSE(obj.empty());
      std::string image = harness::read_file(obj);
      harness::Mini_elf in(image);
      for (const Forge& f : row.forges) {
        const harness::Elf_section* s = in.section(f.section);
        ASSERT_NE(s, nullptr);
        // The position in sections() serves as the index in the header table, so it relies on that
        // list having the file's order. For index 3 and the alignment field, the write goes to
        // e_shoff + 3 * 40 + 32.
        size_t index = static_cast<size_t>(s - in.sections().data());
        elf::Little::w32(reinterpret_cast<unsigned char*>(
                             &image[in.header().e_shoff + index * 40 + f.field]),
                         f.value);
      }
      // The link takes this altered image, not the file the compiler wrote.
      dir.write(std::string(entry) + ".o", image);
      objects.push_back(dir.file(std::string(entry) + ".o"));
    }
    harness::Run_result r =
        harness::run({"jex.vantor", "-static", "-o", dir.file("p"), objects[0], objects[1]});
    EXPECT_EQ(r.status, row.status) << r.err;
    if (*row.error != '\0') {
      EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    }
    // Must come before the output is loaded: the failing row has no section to look at.
    if (row.section == nullptr) continue;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("p"));
    const harness::Elf_section* s = out.section(row.section);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(occurrences(s->data, row.pattern), row.copies);
  }
}
}  // namespace

namespace {

// With threads the strings of the unallocated string sections are found on
// worker threads before the layout after collection merges them in order:
// debug strings, an unterminated tail and 2-byte characters come out as the
// same bytes and messages as without threads.
TEST(Merged_link_test, UnallocatedStringsSameWithThreads) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  // Between the two files "beta" and the 2-byte string "C" (67) occur twice, and "tail" ends its
  // section without a NUL. Both also describe struct shared_record, whose name goes into the debug
  // strings.
  const char* const sources[] = {
      "struct shared_record { int field_one; };\n"
      "int first(struct shared_record* r) { return r->field_one; }\n"
      "__asm__(\".section .note_names,\\\"MS\\\",%progbits,1\\n.asciz \\\"alpha\\\"\\n"
      ".asciz \\\"beta\\\"\\n.ascii \\\"tail\\\"\\n"
      ".section .note_wide,\\\"MS\\\",%progbits,2\\n.short 65,66,0,67,0\\n.text\\n\");\n",
      "struct shared_record { int field_one; };\n"
      "int first(struct shared_record*);\n"
      "int main(void) { struct shared_record r = {3}; return first(&r) - 3; }\n"
      "__asm__(\".section .note_names,\\\"MS\\\",%progbits,1\\n.asciz \\\"beta\\\"\\n"
      ".asciz \\\"gamma\\\"\\n.section .note_wide,\\\"MS\\\",%progbits,2\\n"
      ".short 67,0,68,0\\n.text\\n\");\n",
  };
  std::vector<std::string> objects;
  for (size_t i = 0; i < std::size(sources); ++i) {
    objects.push_back(harness::compile(dir, "u" + std::to_string(i) + ".c", sources[i],
                                       harness::Target::arm,
                                       {"-g", "-ffunction-sections", "-fdata-sections"}));
    ASSERT_FALSE(objects.back().empty());
  }
  // The reference run. The second differs only in the thread options and the output path, so the
  // comparison also requires that the path shows up in neither the messages nor the image.
  harness::Run_result one =
      harness::run(harness::arm_dynamic_link(dir.file("one"), objects, {"--gc-sections"}));
  ASSERT_EQ(one.status, 0) << one.err;
  harness::Run_result many = harness::run(harness::arm_dynamic_link(
      dir.file("many"), objects, {"--gc-sections", "--threads", "--thread-count", "4"}));
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(one.err, many.err);
  // The unterminated string is reported, yet the link above had to end with status 0.
  EXPECT_NE(one.err.find("not null terminated"), std::string::npos) << one.err;
  EXPECT_EQ(harness::read_file(dir.file("one")), harness::read_file(dir.file("many")));
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("many"));
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* debug = elf.section(".debug_str");
  ASSERT_NE(debug, nullptr);
  // The appended NUL makes the pattern match only where a string ends, so a longer name that
  // merely begins with it would not count.
  EXPECT_EQ(occurrences(debug->data, std::string("shared_record") + '\0'), 1u);
  const harness::Elf_section* names = elf.section(".note_names");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(occurrences(names->data, std::string("beta") + '\0'), 1u);
  EXPECT_EQ(occurrences(names->data, "tail"), 1u);
  // The inputs hold 5 + 4 = 9 characters. With the second "C" and its terminator dropped, 3 + 2 +
  // 2 = 7 remain, which is 14 bytes.
  const harness::Elf_section* wide = elf.section(".note_wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->hdr.sh_size, 14u);  // "AB", "C", "D" of 2-byte characters: "C" kept once
}

}  // namespace
