// Processor, architecture, FPU and extension selection, seen in the build
// attributes and the ELF header flags of the object.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../tests/kesh_util.h"
#include "harness/fixtures.h"
#include "harness/harness.h"

namespace {

// The public ("aeabi") file attributes: tag to number, or to text for the
// string tags 4, 5, 32, 65 and 67.
std::map<unsigned, std::string> public_attributes(const std::string& d) {
  std::map<unsigned, std::string> out;
  // Reads one ULEB128 number at p and leaves p on the byte after it: seven bits a byte, lowest
  // group first, until a byte with its top bit clear. The bytes 0x80 0x01 give 0 | 1 << 7 = 128.
  // Running out of data also ends the number, so nothing is read past the end.
  auto uleb = [&](size_t& p) {
    unsigned v = 0, shift = 0;
    while (p < d.size()) {
      unsigned char b = (unsigned char)d[p++];
      v |= (b & 0x7fu) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    return v;
  };
  // Byte 0 is the format letter, bytes 1 to 4 a length that is skipped, and bytes 5 to 10 the
  // vendor name with its NUL; the explicit count of 6 keeps that NUL in the comparison. Sixteen
  // bytes are the least that hold this, the subsection tag at 11 and its four length bytes. A
  // header that does not fit gives an empty map.
  if (d.size() < 16 || d[0] != 'A' || d.compare(5, 6, std::string("aeabi\0", 6)) != 0) return out;
  size_t p = 11;
  if (d[p++] != 1) return out;  // the file-wide subsection
  // Steps over the subsection's own length, from 12 to 16. Neither length is used as a limit: the
  // loop takes everything up to the end of the data as tags of this one subsection.
  p += 4;
  while (p < d.size()) {
    unsigned tag = uleb(p);
    if (tag == 4 || tag == 5 || tag == 32 || tag == 65 || tag == 67) {
      size_t end = d.find('\0', p);
      out[tag] = d.substr(p, end - p);
      p = end + 1;
    } else {
      // Numbers are kept as decimal text so that one map holds both kinds; the tables below
      // therefore write "10" rather than 10. A repeated tag keeps its last value.
      out[tag] = std::to_string(uleb(p));
    }
  }
  return out;
}

}  // namespace

TEST(KeshArmProcessors, BuildAttributesAndHeaderFlags) {
  // One row per selection. present lists tags with their exact text, absent lists tags that must
  // not be written at all, and tags in neither list are not checked. The first two rows show the
  // pairing: cortex-a9 must write tag 42, and with +nomp the same tag must be missing. Rows with
  // both lists empty test only the header flags.
  const struct {
    std::vector<std::string> options;
    const char* source;
    std::map<unsigned, std::string> present;  // tag -> value
    std::vector<unsigned> absent;
    uint32_t e_flags;
  } cases[] = {
      {{"-mcpu=cortex-a9"}, "add r0, r0, r0",
       {{5, "Cortex-A9"}, {6, "10"}, {7, "65"}, {8, "1"}, {9, "2"}, {10, "3"}, {12, "1"}, {42, "1"}, {68, "1"}},
       {44},
       0x05000000},
      {{"-mcpu=cortex-a9+nomp"}, "add r0, r0, r0", {{6, "10"}, {68, "1"}}, {42}, 0x05000000},
      {{"-march=armv6-m+os"}, "adds r0, #1", {{5, "6-M"}, {6, "12"}, {7, "77"}, {9, "1"}}, {8}, 0x05000000},
      {{"-mcpu=cortex-m3"}, "adds r0, #1", {{5, "Cortex-M3"}, {6, "10"}, {7, "77"}, {9, "2"}}, {8}, 0x05000000},
      {{"-march=armv7ve"}, "add r0, r0, r0", {{5, "7VE"}, {6, "10"}, {44, "2"}, {68, "3"}}, {}, 0x05000000},
      {{"-mcpu=cortex-r5"}, "add r0, r0, r0", {{6, "10"}, {7, "82"}, {44, "2"}}, {}, 0x05000000},
      {{"-mcpu=xscale"}, "mia acc0, r0, r1", {{5, "XSCALE"}, {6, "4"}}, {11}, 0x05000000},
      {{"-mcpu=iwmmxt2"}, "add r0, r0, r0", {{6, "4"}, {11, "2"}}, {}, 0x05000000},
      {{"-march=armv8-a", "-mfpu=neon-fp-armv8"}, "add r0, r0, r0", {{6, "14"}, {10, "7"}, {12, "3"}}, {44},
       0x05000000},
      // Nothing selected: the architecture is that of the instructions used.
      {{}, "add r0, r0, r0", {{8, "1"}}, {5, 6, 7, 9}, 0x05000000},  // Tag_CPU_arch 0 is the default, not written
      {{}, "add r0, r0, r0\n\tbx lr", {{6, "2"}, {8, "1"}, {9, "1"}}, {7}, 0x05000000},
      {{}, "clz r0, r1", {{6, "3"}}, {}, 0x05000000},
      // ARMv8.3 and the fp16 extension used with nothing selected: ARMv8.3-A plus fp16 covers them.
      {{"-mfpu=neon-fp-armv8"}, "vjcvt.s32.f64 s0, d1\n\tvmovx.f16 s0, s1", {{6, "14"}, {7, "65"}}, {5}, 0x05000000},
      {{"-mthumb", "-mfpu=neon-fp-armv8"}, "vins.f16 s0, s1\n\tvcadd.f32 q0, q1, q2, #90", {{6, "14"}, {9, "2"}}, {8},
       0x05000000},
      {{"-march=armv8.3-a+dotprod+fp16", "-mfpu=neon-fp-armv8"}, "vudot.u8 q0, q1, d2[1]\n\tvmovx.f16 s0, s1",
       {{5, "8.3-A"}, {6, "14"}, {7, "65"}, {12, "4"}}, {}, 0x05000000},
      {{}, ".eabi_attribute Tag_CPU_arch, 10\n\tadd r0, r0, r0", {{6, "10"}}, {}, 0x05000000},
      {{"-march=armv7-a"}, ".arch_extension idiv\n\tsdiv r0, r0, r1", {{44, "2"}}, {}, 0x05000000},
      {{"-march=armv7-a"}, ".object_arch armv4\n\tadd r0, r0, r0", {{6, "1"}}, {}, 0x05000000},
      // The same choices made by directives.
      {{}, ".cpu cortex-a15\n\t.fpu vfpv4\n\tadd r0, r0, r0",
       {{5, "Cortex-A15"}, {6, "10"}, {10, "5"}, {44, "2"}, {68, "3"}}, {12}, 0x05000000},
      {{}, ".arch armv7-m\n\t.thumb\n\tadds r0, #1", {{5, "7-M"}, {6, "10"}, {7, "77"}}, {}, 0x05000000},
      {{"-march=armv8-a"}, ".arch_extension crc\n\tcrc32b r0, r1, r2", {{6, "14"}}, {}, 0x05000000},
      {{"-marm7tdmi"}, "bx lr", {{6, "2"}, {9, "1"}}, {}, 0x05000000},
      // Header flags of the older ABIs.
      {{"-meabi=4"}, "add r0, r0, r0", {}, {}, 0x04000000},
      {{"-meabi=ovek"}, "add r0, r0, r0", {}, {}, 0x600},  // soft float, pure-endian doubles
      {{"-meabi=ovek", "-mfpu=fpa", "-mapcs-float"}, "add r0, r0, r0", {}, {}, 0x10},
      {{"-meabi=ovek", "-mcpu=ep9312", "-mthumb-interwork", "-mapcs-reentrant"}, "add r0, r0, r0", {}, {}, 0x824},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    std::string trace = c.source;
    for (const auto& o : c.options) trace += " " + o;
    SCOPED_TRACE(trace);
    // Options and directives go through the same call, so a row can select by command line, by
    // directive or not at all.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t") + c.source + "\n", c.options);
    // ASSERT leaves the whole test, not just this row: without a successful run and an object
    // there is no header to read below, but the later rows are then not run either.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(a.elf->header().e_flags, c.e_flags);
    const auto* s = a.elf->section(".ARM.attributes");
    // An object without the section counts as having no tags, so a row that expects some fails by
    // tag number in the loop below instead of on a null pointer.
    auto attrs = s ? public_attributes(s->data) : std::map<unsigned, std::string>{};
    for (const auto& [tag, value] : c.present) {
      auto it = attrs.find(tag);
      ASSERT_NE(it, attrs.end()) << "tag " << tag;
      EXPECT_EQ(it->second, value) << "tag " << tag;
    }
    for (unsigned tag : c.absent) EXPECT_EQ(attrs.count(tag), 0u) << "tag " << tag;
  }
}

// Each row must fail with a non-zero status and print its message. The rows with an empty source
// fail on the options alone; the others need a directive or an instruction to reach the error.
TEST(KeshArmProcessors, SelectionErrors) {
  const struct {
    std::vector<std::string> options;
    const char* source;
    const char* message;
  } cases[] = {
      {{"-mcpu=cortex-a9+sec+mp"}, "", "architectural extensions must be specified in alphabetical order"},
      {{"-march=armv8-a+nocrc+simd"}, "", "must specify extensions to add before specifying those to remove"},
      {{"-march=armv7-a+fp"}, "", "extension does not apply to the base architecture"},
      {{"-march=armv7-a+frob"}, "", "unknown architectural extension `frob'"},
      {{"-mcpu=cortex-a9sec"}, "", "unknown cpu `cortex-a9sec'"},
      {{"-march=+crc"}, "", "missing architecture name `+crc'"},
      {{"-mfpu=vfpv9"}, "", "unknown floating point format `vfpv9'"},
      {{"-meabi=ovek", "-mfloat-abi=hard", "-mfpu=softfpa"}, "", "hard-float conflicts with specified fpu"},
      {{"-mcpu=arm7tdmi", "-marm7tdmi"}, "", "use of old and new-style options to set CPU type"},
      {{"-mfpu=vfp", "-mfpa10"}, "", "use of old and new-style options to set FPU type"},
      {{}, ".cpu all", "unknown cpu `all'"},
      {{}, ".arch armv9", "unknown architecture `armv9'"},
      {{}, ".fpu vfpv9", "unknown floating point format `vfpv9'"},
      {{}, ".arch_extension frob", "unknown architecture extension `frob'"},
      {{"-march=armv6"}, ".arch_extension mp", "architectural extension `mp' is not allowed for the current base architecture"},
      // What the selection refuses.
      {{"-march=armv7-a"}, "sdiv r0, r0, r1", "selected processor does not support `sdiv r0,r0,r1' in ARM mode"},
      {{"-march=armv7-a"}, ".fpu softvfp\n\tvadd.f32 s0, s0, s0", "in ARM mode"},
      {{"-mcpu=cortex-m3"}, ".arm", "selected processor does not support ARM opcodes"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t") + c.source + "\n", c.options);
    EXPECT_NE(a.run.status, 0);
    // A substring search, so text around the message does not matter and one row can ask for just
    // "in ARM mode".
    EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
  }
  // A legacy option still works, with the remark that names its replacement.
  auto a = kesh_test::assemble(dir, "\tbx lr\n", {"-marm7t"});
  EXPECT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_NE(a.run.err.find("option `-marm7t' is deprecated: use -mcpu=arm7tdmi"), std::string::npos) << a.run.err;
}

TEST(KeshArmProcessors, OlderAndMProfileCompilerOutputMatchesTheCompilersObjects) {
  // The compiler names these processors and architectures with .cpu/.arch;
  // each selection must accept exactly what the compiler wrote.
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  // wide divides 64-bit numbers, which 32-bit ARM does with a library call, so .text has
  // relocations to compare. The ops table adds static data that the code has to address, and the
  // switch has a gap in its case values.
  const char* source = R"(
typedef unsigned long long u64;
static int (*ops[3])(int, int);
int add(int a, int b) { return a + b; }
int mul(int a, int b) { return a * b; }
int quo(int a, int b) { return b ? a / b : 0; }
u64 wide(u64 a, u64 b) { return a * b + (a >> 7) - b / 3; }
int pick(int k, int a, int b) {
  ops[0] = add; ops[1] = mul; ops[2] = quo;
  switch (k) { case 0: return ops[0](a, b); case 1: return ops[1](a, b); case 2: return ops[2](a, b);
               case 5: return a - b; case 6: return a ^ b; default: return -1; }
}
)";
  // name is only for the trace. The compile calls below all pass armv4t as the base target, so the
  // empty first row takes that as it is and the others add flags naming their own --target.
  const struct {
    const char* name;
    std::vector<std::string> flags;
  } targets[] = {
      {"armv4t", {}},
      {"armv5te", {"--target=armv5te-linux-gnueabi"}},
      {"armv6 vfpv2", {"--target=armv6-linux-gnueabihf", "-mfpu=vfpv2", "-mfloat-abi=hard"}},
      {"cortex-a15", {"--target=armv7a-linux-gnueabihf", "-mcpu=cortex-a15", "-mfloat-abi=hard"}},
      {"thumbv6m", {"--target=thumbv6m-none-eabi"}},
      {"cortex-m3", {"--target=thumbv7m-none-eabi", "-mcpu=cortex-m3"}},
      {"armv8-m.main", {"--target=thumbv8m.main-none-eabi"}},
  };
  harness::Temp_dir dir;
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    std::vector<std::string> s_flags = t.flags;
    s_flags.push_back("-S");
    std::string asm_file = harness::compile(dir, "p.c", source, harness::Target::armv4t, s_flags);
    std::string obj_file = harness::compile(dir, "p.c", source, harness::Target::armv4t, t.flags);
    ASSERT_FALSE(asm_file.empty());
    ASSERT_FALSE(obj_file.empty());
    // No options are passed, so the processor can come only from the directives in the listing.
    auto a = kesh_test::assemble(dir, harness::read_file(asm_file));
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    harness::Mini_elf want = harness::Mini_elf::load(obj_file);
    ASSERT_TRUE(want.section(".text") && a.elf->section(".text"));
    // The same bytes; the section may end padded to its alignment, which the
    // compiler's own object leaves short.
    std::string got = a.elf->section(".text")->data, expected = want.section(".text")->data;
    // Checked before the subtraction below, which is unsigned and would wrap to a huge number if
    // the section came out short.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_LT(got.size() - expected.size(), 4u);
    // Only the bytes the compiler wrote are compared; up to three bytes of padding may follow and
    // their values are not looked at. Hex keeps a mismatch readable.
    EXPECT_EQ(kesh_test::hex(got.substr(0, expected.size())), kesh_test::hex(expected));
    auto mine = a.elf->relocs_for(".text"), theirs = want.relocs_for(".text");
    // kesh also marks each ARMv4 bx with R_ARM_V4BX, for a linker that
    // rewrites them; the compiler writes no such markers.
    std::erase_if(mine, [](const harness::Elf_reloc& r) { return r.rel.r_type == elf::R_ARM_V4BX; });
    // Must follow the removal above, or the extra markers would break the count. Equal counts also
    // make theirs[i] valid in the loop, which pairs relocations by position and so needs both
    // objects to list them in the same order.
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      EXPECT_EQ(mine[i].rel.r_offset, theirs[i].rel.r_offset) << i;
      EXPECT_EQ(mine[i].rel.r_type, theirs[i].rel.r_type) << i;
    }
  }
}
