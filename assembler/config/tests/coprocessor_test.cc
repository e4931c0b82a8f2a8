// Coprocessor, FPA, Maverick and XScale instructions: text to encoding from
// the architecture manuals' encoding diagrams, and the errors of their
// encoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/kesh_util.h"
#include "harness/harness.h"

namespace {

// One table row of the encoding tests. The expected value covers the row's whole .text contents,
// so a row that assembles several instructions lists their encodings run together in one string.
struct Encoding_case {
  const char* text;
  // Lowercase digits without separators, because the string is compared directly with the result
  // of words(). ThumbEncodings ends with a row of three instructions: bf04, ed932100 and ed900100
  // joined.
  const char* word;  // the instruction word (ARM) or halfwords high first (Thumb), hex
};

// The section's instruction words in hex, most significant digit first.
std::string words(const std::string& bytes, bool thumb) {
  // Turns little-endian section bytes into the digit order of the manuals. ARM bytes 02 5e 31 ed
  // form one four-byte unit and give ed315e02. In Thumb the unit is a halfword, so the same
  // instruction is stored as 31 ed 02 5e and gives ed31 followed by 5e02. Passing the wrong thumb
  // flag swaps the halves of a 32-bit instruction.
  std::string out;
  // The whole section is converted, not just the first instruction, so a stray extra instruction
  // lengthens the string and fails the comparison. A lone last byte is left out, and empty input
  // gives an empty string.
  for (size_t i = 0; i + 1 < bytes.size(); i += thumb ? 2 : 4) {
    std::string w = kesh_test::hex(bytes.substr(i, thumb ? 2 : 4));
    std::string be;
    // Copies the two-digit bytes from last to first. Stopping at j >= 2 keeps the unsigned j - 2
    // from wrapping below zero.
    for (size_t j = w.size(); j >= 2; j -= 2) be += w.substr(j - 2, 2);
    out += be;
  }
  return out;
}

// The FPA, Maverick and XScale instructions need their units selected.
const char units[] = "\t.fpu fpa\n\t.arch_extension maverick\n\t.arch_extension xscale\n";

}  // namespace

// Each row is assembled alone behind the units prefix, and its .text is read as ARM words. As a
// guide to the generic load rows, ed315e02 splits into condition e, then d for the opcode with P
// set, 3 for U and N clear with W and L set, Rn 1, CRd 5, coprocessor e, and 02, which is the
// 8-byte offset counted in words.
TEST(KeshArmCoprocessor, ArmEncodings) {
  // The FPA multiple transfers move 12 bytes, or three words, per register. "lfmfd f0, 3, [sp]!"
  // therefore steps by 36 bytes and ends in 09, while "sfmfd f4, 4, [sp]!" steps down by 48 and
  // ends in 0c. The register count sits in bits 22 and 15: 1 sets only bit 15, 2 only bit 22, 3
  // both, and 4 is written as zero in both. An FPA constant sets bit 3 of the operand, as #0.5
  // gives e and #10 gives f.
  const Encoding_case cases[] = {
      // Generic coprocessor loads and stores: P U N W L, Rn, CRd, p, word offset.
      {"ldc p14, c5, [r1, #-8]!", "ed315e02"},
      {"ldc p14, c5, [r1], {4}", "ec915e04"},  // unindexed, the option in bits 0-7
      {"stcl p2, c3, [r4], #16", "ece43204"},
      {"ldceql p2, c3, [r4, #1020]", "0dd432ff"},  // the condition before the l
      {"stc p1, c2, [r3]", "ed832100"},
      {"ldc2 p1, c0, [r2]", "fd920100"},
      {"stc2l p6, c7, [r8, #-4]", "fd487601"},
      {"cdp p3, 1, c2, c3, c4, 5", "ee1323a4"},
      {"cdp2 p3, 1, c2, c3, c4, 5", "fe1323a4"},
      {"mcr2 p7, 1, r2, c3, c4, 5", "fe2327b4"},
      {"mrc2 p7, 1, r2, c3, c4", "fe332714"},
      {"mrrc p15, 0, r0, r1, c2", "ec510f02"},
      {"mcrr2 p9, 2, r3, r4, c5", "fc443925"},
      // FPA: precision (bits 19 and 7), rounding (bits 5-6), constants 8-15.
      {"mvfs f0, f1", "ee008101"},
      {"mnfdp f2, #1", "ee10a1a9"},
      {"absem f3, f4", "ee28b144"},
      {"adfd f1, f2, #0.5", "ee02118e"},
      {"mufez f3, f4, f5", "ee1c3165"},
      {"dvfs f0, f1, #10", "ee41010f"},
      {"cmfe f0, #0", "eed0f118"},
      {"cnf f1, f2", "eeb1f112"},
      {"flts f0, r1", "ee001110"},
      {"fltdz f7, r2", "ee0721f0"},
      {"fixz r0, f1", "ee100171"},
      {"wfs r0", "ee200110"},
      {"rfc r3", "ee503110"},
      {"ldfd f0, [r0, #8]", "ed908102"},
      {"stfe f1, [sp, #-12]!", "ed6d1103"},
      {"ldfp f2, [r5], #-4", "ec75a101"},
      {"ldfeqs f0, [r0]", "0d900100"},  // condition after the third letter
      {"lfm f1, 2, [r0, #24]", "edd01206"},
      {"lfmfd f0, 3, [sp]!", "ecfd8209"},  // post-indexed by 12 times the count
      {"sfmfd f4, 4, [sp]!", "ed2d420c"},
      {"lfmea f5, 1, [r3]", "ed13d203"},
      {"sfmea f6, 2, [r2]", "edc26200"},
      // Maverick.
      {"cfldrd mvd1, [r0, #4]", "edd01401"},
      {"cfstr64 mvdx2, [r3, #-8]!", "ed632502"},
      {"cfmvsr mvf3, r4", "ee034450"},
      {"cfmvrdh r5, mvd6", "ee165430"},
      {"cfmv64lr mvdx1, r2", "ee012510"},
      {"cfmval32 mvax1, mvfx2", "ee221440"},
      {"cfmvsc32 dspsc, mvdx3", "ee2034e0"},
      {"cfmv32sc mvdx4, dspsc", "ee1044e0"},
      {"cfcvts32 mvfx0, mvf1", "ee110580"},
      {"cfrshl32 mvfx1, mvfx2, r3", "ee013552"},
      {"cfsh64 mvdx0, mvdx1, #-3", "ee2105ed"},
      {"cfsh32 mvfx0, mvfx1, #63", "ee01056f"},
      {"cfcmp64 r15, mvdx1, mvdx2", "ee11f5b2"},
      {"cfadd32 mvfx0, mvfx1, mvfx2", "ee310582"},
      {"cfmadd32 mvax1, mvfx2, mvfx3, mvfx4", "ee032624"},
      // XScale accumulator.
      {"mia acc0, r1, r2", "ee202011"},
      {"miatt acc0, r3, r4", "ee2f4013"},
      {"mar acc0, r2, r3", "ec432000"},
      {"mra r0, r1, acc0", "ec510000"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    // Adds the row's source text to failures reported inside this iteration, since the assertions
    // themselves show only statuses and hex words.
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string(units) + "\t" + c.text + "\n");
    // A failed ASSERT returns from the test, so the rows after it do not run. That is needed here
    // because the lines below dereference a.elf. A wrong encoding is only an EXPECT, so one run
    // can report several bad rows.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(words(a.elf->section(".text")->data, false), c.word);
  }
}

// Thumb has no condition field in these words, so the condition comes from the IT instruction.
// "ldfeqs f0, [r0]" is 0d900100 in the ARM table but ed900100 here, after bf04 for "itt eq". The
// conditional suffixes still have to agree with the IT block in the source.
TEST(KeshArmCoprocessor, ThumbEncodings) {
  // The same encodings with 0xE (or 0xF for the "2" forms) in the top nibble.
  const Encoding_case cases[] = {
      {"ldc p14, c5, [r1, #-8]!", "ed315e02"},
      {"stc2 p1, c0, [r2, #8]", "fd820102"},
      {"cdp2 p3, 1, c2, c3, c4, 5", "fe1323a4"},
      {"mcr2 p7, 1, r2, c3, c4, 5", "fe2327b4"},
      {"mrrc2 p9, 2, r3, r4, c5", "fc543925"},
      {"mvfd f1, f2", "ee009182"},
      {"cfadd64 mvdx0, mvdx1, mvdx2", "ee3105a2"},
      {"itt eq\nldceq p1, c2, [r3]\nldfeqs f0, [r0]", "bf04ed932100ed900100"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The architecture is given explicitly, and .thumb must come before the row's text for the
    // instructions to be assembled in Thumb state. The true passed to words() below has to match
    // that state.
    auto a = kesh_test::assemble(dir, std::string(units) + "\t.syntax unified\n\t.thumb\n" + c.text + "\n",
                                 {"-march=armv7-a"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(words(a.elf->section(".text")->data, true), c.word);
  }
}

// Rows sit on or just past a limit. The word offset has 8 bits, so 255 * 4 = 1020 is the largest:
// #1024 is too big, and #6 fails because it is not a multiple of 4. The unindexed option is a
// plain 8-bit number, so {256} is the first value refused. The Thumb rows also refuse sp where the
// ARM rows refuse pc.
TEST(KeshArmCoprocessor, Errors) {
  const struct {
    const char* text;
    // Looked for as a substring of the error output. The "selected processor" messages quote the
    // instruction with the spaces after its commas removed, so a new row must spell it that way
    // and not as in text.
    const char* message;
    std::vector<std::string> options;
    // True puts the unit-selecting directives ahead of the row. Rows that check a unit is off must
    // set it to false, or the directives would enable the instruction under test. The member hides
    // the string constant of the same name only inside this struct, so the loop below can use
    // both.
    bool units = true;
  } cases[] = {
      {"stc2 p1, c0, [pc, #4]!", "pc may not be used with write-back", {}},
      {"ldc p1, c0, [r1, #1024]", "co-processor offset out of range", {}},
      {"ldc p1, c0, [r1, #6]", "co-processor offset out of range", {}},
      {"ldc p1, c0, [r1, r2]", "instruction does not accept this addressing mode", {}},
      {"ldc p16, c0, [r1]", "co-processor number expected", {}},
      {"ldc p1, c16, [r1]", "co-processor register expected", {}},
      {"ldc p1, c0, [r1], {256}", "immediate value out of range", {}},
      {"ldc2eq p1, c0, [r1]", "instruction cannot be conditional", {}},
      {"mrrc p15, 0, r0, r0, c2", "registers may not be the same", {}},
      {"mcr p15, 0, pc, c7, c10, 5", "r15 not allowed here", {}},
      {".thumb\nmrc p15, 0, sp, c1, c0, 0", "r13 not allowed here", {"-march=armv7-a"}},
      {"mcrr p15, 0, pc, r0, c2", "r15 not allowed here", {}},
      {".thumb\nmcrr p15, 0, sp, r0, c2", "r13 not allowed here", {"-march=armv7-a"}},
      {"mra r2, r2, acc0", "registers may not be the same", {}},
      {"tmrrc r1, r1, wr2", "registers may not be the same", {"-mcpu=iwmmxt2"}},
      {"wldrd wr0, [r1], -r2, asr #3", "instruction does not accept this addressing mode", {"-mcpu=iwmmxt2"}},
      {".thumb\ncfmvrs sp, mvf1", "r13 not allowed here", {"-march=armv7-a+maverick"}},
      {"lfmea f0, 2, [r1, #4]", "this instruction does not support indexing", {}},
      {"lfm f0, 5, [r1]", "immediate value out of range", {}},
      {"mvfs f8, f0", "FPA register expected", {}},
      {"adfs f0, f1, #7", "invalid FPA immediate expression", {}},
      {"ldfs f0, =0", "invalid co-processor operand", {}},
      {"cfsh32 mvfx0, mvfx1, #64", "immediate value out of range", {}},
      {"mia acc1, r0, r1", "XScale accumulator register expected", {}},
      {"ldc2 p1, c0, [r1]", "selected processor does not support `ldc2 p1,c0,[r1]' in ARM mode", {"-march=armv4t"}},
      {".thumb\nldc p1, c0, [r1]", "selected processor does not support `ldc p1,c0,[r1]' in Thumb mode",
       {"-march=armv5te"}},
      // The units are off unless selected.
      {"mvfs f0, f1", "selected processor does not support `mvfs f0,f1' in ARM mode", {}, false},
      {"cfadds mvf0, mvf1, mvf2", "selected processor does not support `cfadds mvf0,mvf1,mvf2' in ARM mode", {}, false},
      {"mia acc0, r0, r1", "selected processor does not support `mia acc0,r0,r1' in ARM mode", {}, false},
      {".thumb\nmia acc0, r0, r1", "selected processor does not support `mia acc0,r0,r1' in Thumb mode",
       {"-mcpu=xscale"}, false},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string(c.units ? units : "") + "\t.syntax unified\n" + c.text + "\n",
                                 c.options);
    // Both checks are EXPECTs, as nothing later depends on them and the remaining rows can still
    // run. The status check matters on its own: a message printed with a zero status would be a
    // warning, not an error.
    EXPECT_NE(a.run.status, 0);
    EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
  }
}

// The same source is assembled for two architectures, to show that the remark depends on the
// selected one and that it neither fails the run nor changes the code produced.
TEST(KeshArmCoprocessor, DeprecatedRegisterAccessRemark) {
  // The barrier operations through CP15 still assemble on ARMv8, with a remark.
  harness::Temp_dir dir;
  auto a = kesh_test::assemble(dir, "\tmcr p15, 0, r0, c7, c10, 5\n", {"-march=armv8-a"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_NE(a.run.err.find("This coprocessor register access is deprecated in ARMv8"), std::string::npos);
  EXPECT_EQ(words(a.elf->section(".text")->data, false), "ee070fba");
  auto b = kesh_test::assemble(dir, "\tmcr p15, 0, r0, c7, c10, 5\n", {"-march=armv7-a"});
  // Searches for the single word and not the full sentence, so a reworded deprecation remark on
  // ARMv7 would also fail the test.
  EXPECT_EQ(b.run.err.find("deprecated"), std::string::npos) << b.run.err;
}

// Several operations appear in both states because their fields are laid out differently. The hvc
// immediate 0x1234 is split as 123 and 4 in ARM, giving e1412374, but as 1 and 234 in Thumb,
// giving f7e18234. "ssat16 r0, #8, r1" stores the width minus one, 7, in both, whereas usat16
// stores #15 unchanged as f. ARM ldaexd encodes just the first register of the pair; Thumb encodes
// both.
TEST(KeshArmSystem, Encodings) {
  const struct {
    // An empty list leaves the assembler on its default processor. Rows name an architecture where
    // the instruction or the chosen encoding needs one.
    std::vector<std::string> options;
    // Drives two things that must agree: whether .thumb is emitted before the text, and whether
    // words() reads halfwords or full words.
    bool thumb;
    const char* text;
    // Four digits for a 16-bit Thumb instruction, such as 4688 for "cpy r8, r1", and eight for a
    // 32-bit one. Reading by halfword lets both kinds share the table.
    const char* word;
  } cases[] = {
      // Long multiplies with the condition before the s, and the DSP multiplies.
      {{}, false, "smulleqs r0, r1, r2, r3", "00d10392"},
      {{}, false, "umlalals r0, r1, r2, r3", "e0b10392"},
      {{}, false, "smullul r0, r1, r2, r3", "30c10392"},
      {{}, false, "smlawb r0, r1, r2, r3", "e1203281"},
      {{}, false, "smulwt r0, r1, r2", "e12002e1"},
      {{}, false, "smlalbt r0, r1, r2, r3", "e14103c2"},
      {{}, false, "smlad r0, r1, r2, r3", "e7003211"},
      {{}, false, "smuadx r0, r1, r2", "e700f231"},
      {{}, false, "smlsld r0, r1, r2, r3", "e7410352"},
      {{}, false, "sel r0, r1, r2", "e6810fb2"},
      {{}, false, "usada8 r0, r1, r2, r3", "e7803211"},
      {{}, false, "ssat16 r0, #8, r1", "e6a70f31"},
      {{}, false, "usat16 r0, #15, r1", "e6ef0f31"},
      // Exceptions and system state.
      {{}, false, "rfeia r0!", "f8b00a00"},
      {{}, false, "rfeea sp", "f91d0a00"},
      {{}, false, "srsdb sp!, #19", "f96d0513"},
      {{}, false, "cps #16", "f1020010"},
      {{}, false, "smc #5", "e1600075"},
      {{}, false, "hvc #0x1234", "e1412374"},
      {{}, false, "eret", "e160006e"},
      {{"-march=armv8.1-a"}, false, "setpan #1", "f1100200"},
      {{}, false, "dbg #5", "e320f0f5"},
      {{"-march=armv8.2-a"}, false, "esb", "e320f010"},
      {{}, false, "ldrht r0, [r1], #4", "e0f100b4"},
      {{}, false, "ldrsbt r0, [r1], -r2", "e03100d2"},
      {{}, false, "strht r0, [r1]", "e0e100b0"},
      {{}, false, "lda r0, [r1]", "e1910c9f"},
      {{}, false, "stl r0, [r1]", "e181fc90"},
      {{}, false, "stlex r2, r0, [r1]", "e1812e90"},
      {{}, false, "ldaexd r0, r1, [r2]", "e1b20e9f"},
      {{}, false, "crc32b r0, r1, r2", "e1010042"},  // the "all" processor has CRC32
      // Thumb.
      {{"-march=armv8-a"}, true, "smlawb r0, r1, r2, r3", "fb313002"},
      {{"-march=armv8-a"}, true, "smlald r0, r1, r2, r3", "fbc201c3"},
      {{"-march=armv8-a"}, true, "ssat16 r0, #8, r1", "f3210007"},
      {{"-march=armv8-a"}, true, "lda r0, [r1]", "e8d10faf"},
      {{"-march=armv8-a"}, true, "stlex r2, r0, [r1]", "e8c10fe2"},
      {{"-march=armv8-a"}, true, "ldaexd r0, r1, [r2]", "e8d201ff"},
      {{"-march=armv8-a"}, true, "rfedb r0", "e810c000"},
      {{"-march=armv8-a"}, true, "srsia sp!, #19", "e9adc013"},
      {{"-march=armv8-a"}, true, "hvc #0x1234", "f7e18234"},
      {{"-march=armv8-a"}, true, "smc #5", "f7f58000"},
      {{"-march=armv8-a"}, true, "ldrht r0, [r1, #4]", "f8310e04"},
      {{"-march=armv8-a"}, true, "ldrt r0, [r1]", "f8510e00"},
      {{"-march=armv8-a"}, true, "dcps1", "f78f8001"},
      {{"-march=armv8-a"}, true, "hlt #63", "babf"},
      {{"-march=armv7-a"}, true, "smulbb r0, r1, r2", "fb11f002"},
      {{"-march=armv7-a"}, true, "smlatt r0, r1, r2, r3", "fb113032"},
      {{"-march=armv7-a"}, true, "ldrexd r0, r1, [r2]", "e8d2017f"},
      {{"-march=armv7-a"}, true, "strexd r4, r0, r1, [r2]", "e8c20174"},
      {{"-march=armv7-a"}, true, "bxj r3", "f3c38f00"},
      {{"-march=armv7-a"}, true, "cpy r8, r1", "4688"},
      {{"-march=armv7-a"}, true, "pld [r1, #4]", "f891f004"},
      {{"-march=armv7-a"}, true, "pld [r1, #-4]", "f811fc04"},
      {{"-march=armv7-a"}, true, "pld [r1, r2, lsl #2]", "f811f022"},
      {{"-march=armv7-a"}, true, "pli [r0]", "f990f000"},
      {{"-mcpu=cortex-a53"}, true, "crc32cb r0, r1, r2", "fad1f082"},
      {{"-march=armv7-a"}, true, "clrex", "f3bf8f2f"},
      {{"-march=armv7ve"}, true, "eret", "f3de8f00"},
      {{"-march=armv8-m.main"}, true, "sg", "e97fe97f"},
      {{"-march=armv8-m.main"}, true, "tt r0, r1", "e841f000"},
      {{"-march=armv8-m.main"}, true, "ttat r2, r3", "e843f2c0"},
      {{"-march=armv8-m.base"}, true, "bxns lr", "4774"},
      {{"-march=armv8-m.base"}, true, "blxns r3", "479c"},
      {{"-march=armv8-m.main"}, true, "vlldm r4", "ec340a00"},
      {{"-march=armv8-m.main"}, true, "vlstm r0", "ec200a00"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n") + (c.thumb ? "\t.thumb\n\t" : "\t") + c.text + "\n",
                                 c.options);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(words(a.elf->section(".text")->data, c.thumb), c.word);
  }
}

// A row here has no Thumb flag, so it writes .thumb in its own text when it needs that state. The
// armv6-m row has no directive and still expects "in Thumb mode", because that architecture has no
// ARM state. The pre-indexed "ldrht r0, [r1, #4]" is refused in ARM, although the Thumb table
// above accepts it.
TEST(KeshArmSystem, Errors) {
  const struct {
    std::vector<std::string> options;
    const char* text;
    const char* message;
  } cases[] = {
      {{}, "ldrht r0, [r1, #4]", "this instruction requires a post-indexed address"},
      {{}, "strht r0, [r1], #256", "offset out of range"},
      {{}, "srs r0, #19", "SRS base register must be r13"},
      {{}, "smc #16", "immediate value out of range"},
      {{"-march=armv8.1-a"}, "setpan #2", "immediate value out of range"},
      {{"-march=armv7-a"}, "lda r0, [r1]", "selected processor does not support `lda r0,[r1]' in ARM mode"},
      {{"-march=armv7-a"}, "hvc #0", "selected processor does not support `hvc #0' in ARM mode"},
      {{"-march=armv8-a"}, ".thumb\nsg", "selected processor does not support `sg' in Thumb mode"},
      {{}, "sg", "selected processor does not support `sg' in ARM mode"},
      {{"-march=armv8-a"}, "crc32b r0, r1, r2", "selected processor does not support `crc32b r0,r1,r2' in ARM mode"},
      {{"-march=armv6-m"}, "rfedb r0", "selected processor does not support `rfedb r0' in Thumb mode"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n") + c.text + "\n", c.options);
    EXPECT_NE(a.run.status, 0);
    EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
  }
}

// The operator selects the relocation type, and the addend is stored in the instruction.
// Subtracting 8 turns the ADD into a SUB, e24f0008, and a "sub" with no addend comes out as an
// ADD, e2811000, since the addend's sign decides and not the mnemonic. In the ldrh row 0x12 is
// split around the b, giving 1b2 with U clear, and in the ldc row 12 bytes become 03 words.
TEST(KeshArmGroupRelocations, OperatorsBecomeRelocationsWithTheAddendInPlace) {
  // The addend goes into each form's offset field: an ALU immediate with ADD
  // or SUB by its sign, a 12-bit, split 8-bit or word offset with U.
  const struct {
    const char* text;
    const char* word;
    uint32_t type;
  } cases[] = {
      {"add r0, pc, #:pc_g0_nc:(sym - 8)", "e24f0008", elf::R_ARM_ALU_PC_G0_NC},
      {"add r0, r0, #:pc_g1_nc:(sym + 0x400)", "e2800b01", elf::R_ARM_ALU_PC_G1_NC},
      {"sub r1, r1, :sb_g0_nc:sym", "e2811000", elf::R_ARM_ALU_SB_G0_NC},
      {"ldr r1, [r0, #:pc_g2:sym]", "e5901000", elf::R_ARM_LDR_PC_G2},
      {"ldr r1, [r0, #:pc_g0:(sym - 4095)]", "e5101fff", elf::R_ARM_LDR_PC_G0},
      {"ldrd r2, r3, [r0, #:sb_g1:(sym + 8)]", "e1c020d8", elf::R_ARM_LDRS_SB_G1},
      {"ldrh r2, [r0, #:pc_g1:(sym - 0x12)]", "e15021b2", elf::R_ARM_LDRS_PC_G1},
      {"ldc p1, c2, [r0, #:pc_g1:(sym - 12)]", "ed102103", elf::R_ARM_LDC_PC_G1},
      {"stc p1, c2, [r0, #:sb_g2:(sym + 1020)]", "ed8021ff", elf::R_ARM_LDC_SB_G2},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t") + c.text + "\n");
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(words(a.elf->section(".text")->data, false), c.word);
    auto relocs = a.elf->relocs_for(".text");
    // Exactly one relocation is expected per instruction. This must be an ASSERT because the next
    // lines index the first element.
    ASSERT_EQ(relocs.size(), 1u);
    // The type tells apart operators that leave identical instruction bits. The addend is not
    // looked at here: it was already checked through the word above.
    EXPECT_EQ(relocs[0].rel.r_type, c.type);
    EXPECT_EQ(relocs[0].symbol, "sym");
  }
  // Each failing addend just misses its field. An ALU immediate is 8 bits rotated by an even
  // amount, so 0x400 fits but 0x101 spans nine bits. 4096 needs 13 bits, 256 needs nine, and 1024
  // is 256 words where 255 is the limit. Messages print the magnitude without its sign, so sym -
  // 256 is reported as 0x00000100.
  const struct {
    const char* text;
    const char* message;
  } errors[] = {
      {"add r0, r0, #:pc_g7:sym", "unknown group relocation"},
      {"ldr r0, [r1, #:pc_g0_nc:sym]", "this group relocation is not allowed on this instruction"},
      {"ldrb r0, [r1, #:pc_g0:sym]", "group relocations are not supported here"},
      {"add r0, r0, #:pc_g0_nc:(sym + 0x101)", "the offset 0x00000101 is not representable"},
      {"ldr r0, [r1, #:pc_g0:(sym + 4096)]", "bad offset 0x00001000 (only 12 bits available for the magnitude)"},
      {"ldrh r0, [r1, #:pc_g0:(sym - 256)]", "bad offset 0x00000100 (only 8 bits available for the magnitude)"},
      {"ldc p1, c0, [r1, #:pc_g0:(sym + 2)]", "bad offset 0x00000002 (must be word-aligned)"},
      {"ldc p1, c0, [r1, #:pc_g0:(sym + 1024)]", "bad offset 0x00000400 (must be an 8-bit number of words)"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.text);
    auto a = kesh_test::assemble(dir, std::string("\t") + e.text + "\n");
    EXPECT_NE(a.run.status, 0);
    EXPECT_NE(a.run.err.find(e.message), std::string::npos) << a.run.err;
  }
}

// No units prefix is used, because -mcpu=iwmmxt2 selects the instructions. Some immediates are
// split: 0x3a in wshufh puts 3 in bits 20-23 and a in bits 0-3, and #17 in wrorh puts 1 in the low
// nibble and its fifth bit in bit 8. Doubleword offsets count words, so #-8 ends in 02, unlike the
// byte offset of wldrh. Words starting with f have no condition field, which is why "wldrweq
// wcgr0" is an error below.
TEST(KeshArmIwmmxt, Encodings) {
  const Encoding_case cases[] = {
      {"tandcb r15", "ee13f130"},
      {"tbcsth wr1, r2", "ee412050"},
      {"textrmsh r0, wr1, #2", "ee51007a"},
      {"tinsrw wr3, r4, #1", "ee634091"},
      {"tmcr wcon, r1", "ee011110"},
      {"tmcrr wr2, r0, r1", "ec410002"},
      {"tmrrc r0, r1, wr2", "ec510002"},
      {"tmiatb wr1, r2, r3", "ee2e3032"},
      {"waddbss wr2, wr3, wr4", "ee332184"},
      {"wcmpgtsh wr0, wr1, wr2", "ee710062"},
      {"wunpckelsh wr0, wr1", "ee6100e0"},
      {"wunpckihb wr0, wr1, wr2", "ee1100c2"},
      {"wzero wr5", "ee355005"},
      {"wmov wr1, wr2", "ee021002"},
      {"waligni wr0, wr1, wr2, #3", "ee310022"},
      {"wmerge wr0, wr1, wr2, #3", "ee610082"},
      {"wshufh wr0, wr1, #0x3a", "ee3101ea"},
      {"wsrawg wr0, wr1, wcgr2", "ee81014a"},  // wCGR2 is control register 10
      {"wsllh wr0, wr1, wr2", "ee510042"},
      {"wsrlw wr0, wr1, #0", "feb10040"},  // WRORW #32, the amount encoded as 0
      {"wsrld wr0, wr1, #0", "ee010001"},  // WOR wr0, wr1, wr1
      {"wrorh wr0, wr1, #17", "fe710141"},
      {"wldrh wr0, [r1, #255]", "edd100ff"},  // a byte offset
      {"wldrw wcgr0, [r1]", "fd918100"},
      {"wldrd wr1, [r2, #-8]!", "ed721102"},
      {"wldrd wr1, [r2, r3]", "fdd21103"},
      {"wstrw wr4, [r5], #-4", "ec254101"},
      {"wabsdiffh wr0, wr1, wr2", "ee5101c2"},
      {"wqmiattn wr0, wr1, wr2", "eef100a2"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t") + c.text + "\n", {"-mcpu=iwmmxt2"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    EXPECT_EQ(words(a.elf->section(".text")->data, false), c.word);
  }
  const struct {
    const char* text;
    const char* message;
    // The name after -mcpu=, chosen per row because the same instruction can fail for different
    // reasons. On xscale waddb is unknown, while on iwmmxt it is accepted and the bad register
    // wr16 is what gets reported. The immediate shift on iwmmxt has its own message, since the
    // mnemonic exists there and only that operand form needs iWMMXt2.
    const char* cpu;
  } errors[] = {
      {"tandcb r0", "only r15 allowed here", "iwmmxt2"},
      {"tmcrr wr0, r1, pc", "r15 not allowed here", "iwmmxt2"},
      {"wldrweq wcgr0, [r1]", "instruction cannot be conditional", "iwmmxt2"},
      {"wldrh wr0, [r1], {4}", "instruction does not support unindexed addressing", "iwmmxt2"},
      {"wldrh wr0, [r1, #256]", "co-processor offset out of range", "iwmmxt2"},
      {"wsrlw wr0, wr1, #4", "immediate operand requires iWMMXt2", "iwmmxt"},
      {"wabsb wr0, wr1", "selected processor does not support `wabsb wr0,wr1' in ARM mode", "iwmmxt"},
      {"waddb wr0, wr1, wr2", "selected processor does not support `waddb wr0,wr1,wr2' in ARM mode", "xscale"},
      {"waddb wr0, wr1, wr16", "iWMMXt data register expected", "iwmmxt"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.text);
    auto a = kesh_test::assemble(dir, std::string("\t") + e.text + "\n", {std::string("-mcpu=") + e.cpu});
    EXPECT_NE(a.run.status, 0);
    EXPECT_NE(a.run.err.find(e.message), std::string::npos) << a.run.err;
  }
}
