// Instruction text to encoding, from the architecture manuals, for forms the
// compiler does not write; and the error messages of the back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../../tests/kesh_util.h"
#include "harness/harness.h"

namespace {

// One row pairs a snippet of assembly with the full contents expected in .text. The snippet may
// span several lines and may hold directives, labels and register aliases, so one row can define a
// name and then use it. The expected value covers whatever the snippet puts in the section,
// including padding, literal words and fill.
struct Encoding_case {
  // The tests add the dialect, FPU and state directives in front and a newline at the end, so a
  // row holds only what is particular to it. Lines after the first get no added indentation; a row
  // that wants a tab there writes it itself.
  const char* text;
  // Two hex digits per byte in memory order, so the ARM word 0xe3a00001 is written 0100a0e3. A
  // wide Thumb instruction is two little-endian halfwords with the leading one first: eb01 0002
  // becomes 01eb0200, not 0200 01eb. The type is std::string because one row builds its value at
  // run time by appending thousands of zeros to a literal; a const char* would point into a
  // temporary that is gone before the loop reads it.
  std::string bytes;  // little-endian section bytes in hex
};

}  // namespace

// Runs ARM-state rows without naming a processor. To check a row by hand, turn its bytes round and
// split the word into fields: 02008100 is 0x00810002, where condition 0 is eq, the opcode is ADD,
// Rn is 1, Rd is 0 and Rm is 2. For mov r0, #0x3fc the word 0xe3a00fff holds the byte 0xff with
// rotation field 15, that is a right rotation by 30, which equals a left shift by 2 and gives
// 0x3fc.
TEST(KeshArm, ArmEncodings) {
  // The adrl rows check an address built from two instructions. In the long one the first
  // instruction is at 0, so pc reads as 8, and the label is at 8 + 0x1230. The pair adds 0x30 to
  // pc and then 0x1200 to the result, the latter encoded as 0x12 rotated right by 24. The fill of
  // 0x1230 bytes shows up as twice as many zero digits. In the short row the distance is 0 and the
  // second word is a plain no-op, so the sequence keeps its length of two instructions.
  const Encoding_case cases[] = {
      {"addeq r0, r1, r2", "02008100"},
      {"mov r0, #0x3fc", "ff0fa0e3"},
      {"mvn r0, #0", "0000e0e3"},
      {"mov r0, #-1", "0000e0e3"},           // complemented into mvn
      {"cmp r1, #-4", "040071e3"},           // complemented into cmn
      {"add r0, r1, r2, lsl #3", "820181e0"},
      {"add r0, r1, r2, lsr r3", "320381e0"},
      {"mov r0, r1, rrx", "6100a0e1"},
      {"lsl r0, r1, #31", "810fa0e1"},
      {"asr r0, r1, #32", "4100a0e1"},
      {"ldr r0, [r1, #-4]!", "040031e5"},
      {"ldr r0, [r1], #4", "040091e4"},
      {"ldr r0, [r1, r2, lsl #2]", "020191e7"},
      {"strb r3, [r4, -r5]", "053044e7"},
      {"ldrh r0, [r1, #-6]", "b60051e1"},
      {"ldrd r2, r3, [r0, #8]", "d820c0e1"},
      {"ldrsb r0, [r1, r2]", "d20091e1"},
      {"push {r4, lr}", "10402de9"},
      {"push {lr}", "04e02de5"},
      {"pop {r11, pc}", "0088bde8"},
      {"ldmib r0!, {r1-r3}", "0e00b0e9"},
      {"stmdb sp!, {r0, r1}", "03002de9"},
      {"umull r2, r3, r5, r7", "952783e0"},
      {"mla r3, r5, r6, r3", "953623e0"},
      {"mls r0, r1, r2, r3", "913260e0"},
      {"smmul r0, r4, r0", "14f050e7"},
      {"sdiv r0, r1, r2", "11f210e7"},
      {"bx lr", "1eff2fe1"},
      {"blx r3", "33ff2fe1"},
      {"clz r0, r1", "110f6fe1"},
      {"uxtb r0, r1, ror #8", "7104efe6"},
      {"bfi r0, r1, #4, #8", "1102cbe7"},
      {"ubfx r0, r1, #3, #5", "d101e4e7"},
      {"movw r0, #0x1234", "340201e3"},
      {"movt r0, #0xffff", "ff0f4fe3"},
      {"svc #0", "000000ef"},
      {"dmb ish", "5bf07ff5"},
      {"nop", "00f020e3"},
      {"ldrex r0, [r1]", "9f0f91e1"},
      {"strex r2, r0, [r1]", "902f81e1"},
      {"mrs r0, apsr", "00000fe1"},
      {"vadd.f64 d0, d1, d2", "020b31ee"},
      {"vmul.f32 s0, s1, s2", "810a20ee"},
      {"vmov.f64 d1, #1.5", "081bb7ee"},
      {"vmov r2, r3, d0", "102b53ec"},
      {"vmov s0, r1", "101a00ee"},
      {"vcvt.f64.f32 d2, s2", "c12ab7ee"},
      {"vcvt.s32.f64 s0, d1", "c10bbdee"},
      {"vcvt.f32.u32 s0, s1", "600ab8ee"},
      {"vcmpe.f64 d0, #0", "c00bb5ee"},
      {"vmrs APSR_nzcv, fpscr", "10faf1ee"},
      {"vldr d0, [r0, #-8]", "020b10ed"},
      {"vpush {d8-d9}", "048b2ded"},
      {"vpop {s16-s17}", "028abdec"},
      {"mrc p15, 0, r0, c13, c0, 3", "700f1dee"},
      {"mcr p15, 0, r1, c7, c10, 5", "ba1f07ee"},
      {"mcrr p15, 1, r0, r1, c2", "120f41ec"},
      {"adrl r0, 1f\n1:", "00008fe20000a0e1"},
      {".inst 0xe1a00000", "0000a0e1"},
      {"sadd16 r0, r1, r2", "120f11e6"},
      {"uqsub8 r3, r4, r5", "f53f64e6"},
      {"pkhtb r0, r0, r1", "100081e6"},  // pkhbt r0, r1, r0
      {"pkhtb r0, r1, r2, asr #32", "520081e6"},
      {"adrl r1, 1f\n.space 0x1230\n1:", "30108fe2121c81e2" + std::string(0x1230 * 2, '0')},
      // Register aliases.
      {"acc .req r4\n\tadd acc, acc, #1", "014084e2"},
      {"vec .dn d3\n\tvadd.f64 vec, vec, vec", "033b33ee"},
      // Classic VFP spellings.
      {"fadds s0, s1, s2", "810a30ee"},
      {"fcpyd d1, d2", "421bb0ee"},
      {"fsitod d0, s3", "e10bb8ee"},
      {"fmrs r0, s1", "900a10ee"},
      {"fmdrr d0, r0, r1", "100b41ec"},
      {"flds s0, [r0, #4]", "010a90ed"},
      {"fmrx r0, fpscr", "100af1ee"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    // The rows share the same assertion lines, so a failure report would not tell which row it
    // concerns; the trace adds the row's text to it.
    SCOPED_TRACE(c.text);
    // The snippet follows a tab, so its first word stands where a mnemonic is expected and not in
    // the label column. The FPU is set here because the rows include VFP instructions, among them
    // vmov.f64 with an immediate, which exists from VFPv3 on.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t.fpu vfpv3\n\t") + c.text + "\n");
    // ASSERT ends the whole test and not just this pass of the loop, so the rows after a rejected
    // one do not run. The check has to stop here because the lines below read the object file. A
    // mere difference in bytes is reported with EXPECT instead, and the loop goes on to the next
    // row.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    // The whole section is compared and not a prefix, so an additional instruction, stray padding
    // or an unexpected literal pool fails the row too.
    EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), c.bytes);
  }
}

// Much of this table is about the choice between 16-bit and 32-bit forms, where the flags matter.
// adds r0, r1, r2 fits the narrow 0x1888, which sets flags. Without the s, the same operands need
// the wide form, since that narrow form would change the flags outside an IT block. add r0, r0, r1
// is narrow again as 0x4408, a form that overlaps destination and source and leaves the flags
// alone.
TEST(KeshArm, ThumbEncodings) {
  // Two rows need tracing. cbz r0, 1f with the label right behind it has its target at address 2
  // while pc reads as 4; the offset of -2 cannot be encoded, as CBZ only goes forward, and a no-op
  // (0xbf00) takes its place. In ldr r0, =0x12345678 the load at 0 is followed by two zero bytes
  // so that the pool word lands on 4. The pc base is 4 as well, hence the zero offset in 0x4800.
  const Encoding_case cases[] = {
      {"adds r0, r1, r2", "8818"},
      {"add r0, r1, r2", "01eb0200"},
      {"add r0, r0, r8", "4044"},
      {"add r0, r0, r1", "0844"},
      {"adds r0, #200", "c830"},
      {"add sp, #16", "04b0"},
      {"sub sp, sp, #508", "ffb0"},
      {"add r0, sp, #8", "02a8"},
      {"add.w r0, r1, #300", "01f59670"},
      {"subs r0, r1, #0xff000000", "b1f17f40"},  // a negative value of no narrow form
      {"adds r0, r1, #0xabababab", "11f1ab30"},
      {"subs pc, lr, #4", "def3048f"},
      {"movs r0, r1", "0800"},
      {"movs r0, #1", "0120"},
      {"mov r0, #1", "4ff00100"},
      {"mov.w r0, #-1", "4ff0ff30"},
      {"mov r0, r1, lsl r2", "01fa02f0"},
      {"movs r0, r0, lsl r2", "9040"},
      {"lsls r0, r1, #0", "0800"},
      {"ror r0, r1, #3", "4feaf100"},
      {"muls r0, r1, r0", "4843"},
      {"mul r0, r1, r2", "01fb02f0"},
      {"ldr r0, [r1, #4]", "4868"},
      {"ldr r0, [sp, #8]", "0298"},
      {"ldr.w r0, [r1, r0, lsl #2]", "51f82000"},
      {"ldr r0, [r1, #-4]", "51f8040c"},
      {"ldrb r0, [r1, #4000]", "91f8a00f"},
      {"str r0, [r1, #4]!", "41f8040f"},
      {"ldrd r0, r1, [sp, #8]", "dde90201"},
      {"push {r4, lr}", "10b5"},
      {"push.w {r4, r8}", "2de91001"},
      {"pop {r4, pc}", "10bd"},
      {"ldm r0!, {r1, r2}", "06c8"},
      {"bx lr", "7047"},
      {"blx r3", "9847"},
      {"cmp r0, #4", "0428"},
      {"cmp r8, r1", "8845"},
      {"tst r0, r1", "0842"},
      {"uxtb r0, r1", "c8b2"},
      {"uxth r0, r1, ror #8", "1ffa91f0"},
      {"rev r0, r1", "08ba"},
      {"clz r0, r1", "b1fa81f0"},
      {"sdiv r0, r1, r2", "91fbf2f0"},
      {"mla r0, r1, r2, r3", "01fb0230"},
      {"umull r0, r1, r2, r3", "a2fb0301"},
      {"movw r0, #0x1234", "41f23420"},
      {"movt r0, #0xffff", "cff6ff70"},
      {"bfi r0, r1, #4, #8", "61f30b10"},
      {"ubfx r0, r1, #3, #5", "c1f3c400"},
      {"vadd.f64 d0, d1, d2", "31ee020b"},
      {"vadd.i32 q0, q1, q2", "22ef4408"},
      {"vld1.32 {d16, d17}, [r0]!", "60f98d0a"},
      {"nop", "00bf"},
      {"sadd16 r0, r1, r2", "91fa02f0"},
      {"uqsub8 r3, r4, r5", "c4fa55f3"},
      {"pkhtb r0, r1, r2, asr #32", "c1ea2200"},
      {"mrc p15, 0, r0, c13, c0, 3", "1dee700f"},
      {"dmb ish", "bff35b8f"},
      {"svc #0", "00df"},
      {"ite eq\nmoveq r0, #1\nmovne r0, #0", "0cbf01200020"},
      {"cbz r0, 1f\n1:", "00bf"},
      {".inst.w 0xf3af8000\n.inst 0xbf00", "aff3008000bf"},
      {"ldr r0, =0x12345678\n.ltorg", "0048000078563412"},
      // Moves that leave the flags alone (never MOVS).
      {"ldr r0, =0xff00\nldr r1, =1\nldr r2, =0x1234", "4ff47f40" "4ff00101" "41f23422"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The state directive comes before the snippet, so a row needs no directive of its own to be
    // assembled as Thumb. The neon setting covers the vector rows such as vld1.32 as well as the
    // VFP ones.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t.fpu neon\n\t.thumb\n") + c.text + "\n");
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    // The length of the string checks the chosen width as well as the bits: four digits mean a
    // narrow instruction and eight a wide one, unless the row holds several instructions or a
    // literal.
    EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), c.bytes);
  }
}

// The loop sorts rows into three kinds: refused ones, identified by a message; ones whose value is
// known during assembly, which must leave no relocation; and ones that refer to sym, which must
// leave exactly one. For a known value the selected byte goes into the immediate: upper8_15 of
// 0x12345678 is 0x12, giving movs r2 as 0x2212, and lower8_15 is 0x56, giving adds r2 as 0x3256.
TEST(KeshArm, Thumb1ByteGroups) {
  // The bytes of an address for a Thumb-1 MOVS/ADDS immediate: the narrow
  // instruction keeps the addend in its immediate and a relocation per byte;
  // a value known at assembly time gives its byte directly.
  const struct {
    const char* text;
    // Null in the refused rows, and also in the one accepted row that fills 300 bytes after the
    // instruction; for that row the loop compares the first halfword only. With a symbol the
    // immediate shows the addend: sym+9 on adds r7 gives 0x3709, whose low byte is the 9. The
    // addend has to fit that one byte, which is why the rows with sym+256 and sym-1 are refused.
    const char* bytes;    // .text in hex, when assembled
    // Zero can serve as the marker because type 0 in the ARM ELF ABI is R_ARM_NONE, which no row
    // would expect. For accepted rows zero is a check in itself: the relocation list has to be
    // empty.
    unsigned reloc;       // the one relocation expected, 0 for none
    // This is looked for as a part of the printed output. Some rows include the quoted instruction
    // that ends the message, others stop before it, and both match. A non-null value also decides
    // that the row is expected to fail.
    const char* message;  // the error, when refused
  } cases[] = {
      {"movs r0, #:lower0_7:sym", "0020", elf::R_ARM_THM_ALU_ABS_G0_NC, nullptr},
      {"movs r3, :lower8_15:sym", "0023", elf::R_ARM_THM_ALU_ABS_G1_NC, nullptr},
      {"adds r1, #:upper0_7:sym", "0031", elf::R_ARM_THM_ALU_ABS_G2_NC, nullptr},
      {"adds r7, r7, #:UPPER8_15:sym+9", "0937", elf::R_ARM_THM_ALU_ABS_G3_NC, nullptr},
      {"it eq\nmoveq r2, #:lower0_7:sym", "08bf0022", elf::R_ARM_THM_ALU_ABS_G0_NC, nullptr},
      {"movs r2, #:upper8_15:0x12345678", "1222", 0, nullptr},
      {"adds r2, #:lower8_15:0x12345678", "5632", 0, nullptr},
      {"movs r0, #:lower0_7:(b - a)\na: .skip 300\nb:", nullptr, 0, nullptr},
      {"movs r0, #:lower0_7:sym+256", nullptr, 0, "the offset 0x00000100 is not representable"},
      {"movs r0, #:lower0_7:sym-1", nullptr, 0, "the offset 0xFFFFFFFF is not representable"},
      {"adds r0, r1, #:lower0_7:sym", nullptr, 0, "Unable to process relocation for thumb opcode: 1"},
      {"subs r0, #:lower0_7:sym", nullptr, 0, "Unable to process relocation for thumb opcode: 8000"},
      {"mov r0, #:lower0_7:sym", nullptr, 0, "relocation valid in thumb1 code only -- `mov r0,#:lower0_7:sym'"},
      {"movs.w r0, #:lower0_7:sym", nullptr, 0, "relocation valid in thumb1 code only"},
      {"movs r8, #:lower0_7:sym", nullptr, 0, "relocation valid in thumb1 code only"},
      {"add.w r0, r0, #:lower0_7:sym", nullptr, 0, "relocation valid in thumb1 code only"},
      {"adds.n r8, #:lower0_7:sym", nullptr, 0, "lo register required"},
      {"movs r0, #:lower_7:sym", nullptr, 0, "unknown group relocation"},
      {"ldr r0, [r1, #:lower0_7:sym]", nullptr, 0, "this group relocation is not allowed on this instruction"},
      {".arm\nmov r0, #:lower0_7:sym", nullptr, 0, "relocation valid in thumb1 code only -- `mov r0,#:lower0_7:sym'"},
      {".arm\nadd r0, r0, #:upper8_15:sym", nullptr, 0, "relocation valid in thumb1 code only"},
      // MOV takes the byte groups only, not the ALU group relocations of ADD and SUB.
      {".arm\nmov r0, #:pc_g0_nc:sym", nullptr, 0, "this group relocation is not allowed on this instruction"},
      {"movs r0, #:sb_g0:sym", nullptr, 0, "this group relocation is not allowed on this instruction"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t.thumb\n") + c.text + "\n");
    // The refusal is handled before anything else because the lines below need a finished object
    // file. The exit status and the message are checked separately, so neither a message printed
    // on a successful run nor a failure for some other reason satisfies the row.
    if (c.message) {
      EXPECT_NE(a.run.status, 0);
      EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
      continue;
    }
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    std::string text = kesh_test::hex(a.elf->section(".text")->data);
    // The difference 300 is 0x12c, so the low byte is 0x2c and movs r0, #0x2c is the halfword
    // 0x202c, printed as 2c20. Four digits are one halfword, which leaves out the 300 bytes of
    // fill. The else belongs to the test of c.bytes even without braces, since the googletest
    // macros are written to be usable as a single statement there.
    if (c.bytes) EXPECT_EQ(text, c.bytes);
    else EXPECT_EQ(text.substr(0, 4), "2c20");  // b - a = 300: its low byte
    auto relocs = a.elf->relocs_for(".text");
    // A value that was worked out during assembly must not be left to the linker as well;
    // otherwise the byte in the instruction would be treated as an addend and changed again.
    if (!c.reloc) {
      EXPECT_TRUE(relocs.empty());
      continue;
    }
    // The count is asserted first because the next lines index element 0, which does not exist in
    // an empty list.
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].rel.r_type, c.reloc);
    // Against the symbol itself, the addend in the instruction.
    EXPECT_EQ(a.elf->symbols()[relocs[0].rel.r_sym].name, "sym");
  }
}

// A row can combine up to three checks, made independently of each other: a remark in the output,
// a refusal with its message, and the bytes of .text. A row with neither bytes nor message still
// demands success, as the one for sp .req r0 does: the definition is ignored with a remark, and
// the assembly goes through.
TEST(KeshArm, OperandEdges) {
  // Rows: processor options, the text (ARM state unless it says .thumb),
  // then the bytes of .text, or the message when it is refused; `remark` is
  // a text that must also be printed.
  const struct {
    // Command-line options for this row alone. An empty list means no processor is selected, which
    // is a case of its own and not a shorthand for some default architecture: swp without options
    // assembles but prints the ARMv8 remark, with -march=armv7-a it prints the deprecation remark,
    // and with -march=armv8-a it is refused.
    std::vector<std::string> options;
    // The row is placed after a .syntax unified line, so rows that test the older dialect begin
    // with their own .syntax divided, which takes over from there. The same goes for .thumb and
    // .arm.
    const char* text;
    // Adjacent string literals join into one, so the pieces merely mark where instructions and
    // literal words begin. The first row shows why such detail matters: ldr r0, [r1, #-0] is
    // 0xe5110000 and ldr r0, [r1] is 0xe5910000. They differ in bit 23, the add or subtract
    // direction, so the sign of a zero offset has to survive parsing.
    const char* bytes;
    // When this is set the row must fail, and bytes is not looked at. The texts often stop before
    // the quoted instruction, since a partial match is enough.
    const char* message;
    // Rows use this for warnings, which come with a successful run, so it says nothing about the
    // exit status. Where the wording starts with "Warning:" the severity is checked too.
    const char* remark;
  } cases[] = {
      {{}, "ldr r0, [r1, #-0]\nldrh r0, [r1], #-0\nldr r0, [r1]", "000011e5" "b00051e0" "000091e5", nullptr, nullptr},
      {{}, "push {r4, r4}", "04402de5", nullptr, "Warning: duplicated register (r4) in register list"},
      {{"-mfpu=vfpv3-d16"}, "vldm r0, {d0-d16}", nullptr, "register out of range in list", nullptr},
      {{}, "msr APSR, r0", "00f028e1", nullptr, "writing to APSR without specifying a bitmask is deprecated"},
      {{}, "msr APSR_nzcvq, r0\nmsr CPSR_fc, r0\nmrs r0, SPSR\nmsr spsr_fsxc, r1\nmsr cpsr_all, #1",
       "00f028e1" "00f029e1" "00004fe1" "01f06fe1" "01f029e3", nullptr, nullptr},
      {{}, "msr cpsr_fcf, r0", nullptr, "flag for {c}psr instruction expected", nullptr},
      {{}, "msr APSR_nzcv, r0", nullptr, "bad bitmask specified after APSR", nullptr},
      {{}, "msr APSR_nzcvqx, r0", nullptr, "unexpected bit specified after APSR", nullptr},
      {{}, "msr primask, r0", nullptr, "selected processor does not support requested special purpose register", nullptr},
      {{"-mcpu=cortex-m3"}, ".thumb\nmsr primask, r0\nmrs r0, basepri_max\nmsr APSR_nzcvq, r0\nmrs r1, xpsr",
       "80f31088" "eff31280" "80f30088" "eff30381", nullptr, nullptr},
      {{"-mcpu=cortex-m4"}, ".thumb\nmsr APSR_nzcvqg, r0", "80f3008c", nullptr, nullptr},
      {{"-mcpu=cortex-m3"}, ".thumb\nmsr APSR_g, r0", nullptr, "selected processor does not support DSP extension", nullptr},
      // cps with a mode is the 32-bit form; the M profile has none.
      {{}, ".thumb\ncpsie if, #7\ncpsid a\ncpsie.w i", "aff36785" "74b6" "aff34084", nullptr, nullptr},
      {{"-mcpu=cortex-m3"}, ".thumb\ncpsie i, #7", nullptr,
       "Thumb does not support the 2-argument form of this instruction", nullptr},
      {{"-mcpu=cortex-m3"}, ".thumb\nmrs r0, cpsr", nullptr,
       "selected processor does not support requested special purpose register", nullptr},
      {{"-march=armv7-a"}, ".thumb\nmrs r0, apsr\nmsr CPSR_c, r2", "eff30080" "82f30081", nullptr, nullptr},
      {{"-march=armv7ve"}, "mrs r0, r8_usr\nmsr SP_usr, r1\nmrs r2, spsr_fiq\nmrs r3, LR_IRQ\nmsr elr_hyp, r4",
       "000200e1" "01f225e1" "00224ee1" "003300e1" "04f32ee1", nullptr, nullptr},
      {{"-march=armv7ve"}, ".thumb\nmrs r0, r8_usr\nmsr SP_usr, r1\nmrs r2, spsr_fiq\nmrs r3, LR_IRQ\nmsr elr_hyp, r4",
       "e0f32080" "81f32085" "fef32082" "e0f33083" "84f3308e", nullptr, nullptr},
      {{"-march=armv7-a"}, "mrs r0, r8_usr", nullptr, "Banked registers are not available with this architecture.", nullptr},
      {{"-march=armv7-a"}, "dmb ishld", nullptr, "invalid barrier type -- `dmb ishld'", nullptr},
      {{"-march=armv8-a"}, "dmb ishld\ndsb #3", "59f07ff5" "43f07ff5", nullptr, nullptr},
      {{}, "isb ish", nullptr, "invalid barrier type", nullptr},
      {{"-mfpu=fpa"}, "mvfs f0, #0.25", nullptr, "invalid FPA immediate expression", nullptr},
      {{"-mfpu=fpa"}, "mvfs f0, 0.5", nullptr, "bad arguments to instruction", nullptr},
      // Register aliases: the name as written, then its upper- and lower-case forms.
      {{}, "foo .req r0\nmov FOO, #1\nFoo .req r1\nmov Foo, #3\nmov foo, #2", "0100a0e3" "0310a0e3" "0200a0e3",
       nullptr, "ignoring redefinition of register alias 'FOO'"},
      {{}, "Sp .req r0\nmov Sp, #1\n.unreq Sp\nmov SP, #2\nmov sp, #3", "0100a0e3" "02d0a0e3" "03d0a0e3", nullptr,
       "ignoring attempt to redefine built-in register 'SP'"},
      {{}, "sp .req r0", nullptr, nullptr, "ignoring attempt to redefine built-in register 'sp'"},
      {{"-mfpu=neon"}, "x .req d1\nq .qn 3\nvadd.i32 q, q, q\nvmov.f64 x, #1.0", "466826f2" "001bb7ee", nullptr, nullptr},
      {{}, ".req r0", nullptr, "invalid syntax for .req directive", nullptr},
      {{}, ".qn q0", nullptr, "invalid syntax for .qn directive", nullptr},
      // IT blocks under ARMv8, and one left open.
      {{"-march=armv8-a"}, ".thumb\nit eq\naddeq.w r0, r0, #1", "08bf" "00f10100", nullptr,
       "IT blocks containing 32-bit Thumb instructions are deprecated in ARMv8"},
      {{"-march=armv8-a"}, ".thumb\nitt eq\naddeq r0, #1\naddeq r0, #1", "04bf" "0130" "0130", nullptr,
       "IT blocks containing more than one conditional instruction are deprecated in ARMv8"},
      {{"-march=armv8-a"}, ".thumb\nit eq\nldreq r0, =0x12345678", nullptr, nullptr,
       "IT blocks containing 16-bit Thumb instructions of the following class are deprecated in ARMv8: Literal loads"},
      {{"-march=armv7-a"}, ".thumb\nitt eq\naddeq r0, #1", "04bf" "0130", nullptr,
       "Warning: section '.text' finished with an open IT block."},
      // Each section keeps its own IT state: a block continues after a visit
      // elsewhere, and the section left open is the one named.
      {{"-march=armv7-a"}, ".thumb\nitt eq\naddeq r0, #1\n.section .b,\"ax\"\nadds r1, #2\n.text\naddeq r0, #1",
       "04bf" "0130" "0130", nullptr, nullptr},
      {{"-march=armv7-a"}, ".thumb\n.section .b,\"ax\"\nitt eq\naddeq r0, #1\n.text\nadds r0, #1", "0130", nullptr,
       "Warning: section '.b' finished with an open IT block."},
      {{"-march=armv7-a", "-mimplicit-it=always"}, ".thumb\naddeq r0, #1\n.section .b,\"ax\"\naddeq r1, #1\n.text\naddeq r0, #1",
       "04bf" "0130" "0130", nullptr, nullptr},
      // Raw instructions, data in FPA order, TLS sequence markers.
      {{}, ".thumb\n.inst 0xf000f800, 0xbf00\n.inst.n 0xe7fe", "00f000f8" "00bf" "fee7", nullptr, nullptr},
      {{}, ".thumb\n.inst 0xe800", nullptr, "cannot determine Thumb instruction size. Use .inst.n/.inst.w instead", nullptr},
      {{}, ".thumb\n.inst.n 0x10000", nullptr, ".inst.n operand too big. Use .inst.w instead", nullptr},
      {{}, ".inst.w 0", nullptr, "width suffixes are invalid in ARM mode", nullptr},
      {{"-march=armv7-a"}, ".thumb\nit eq\n.inst 0xbf00\nnop", "08bf" "00bf" "00bf", nullptr, nullptr},
      {{"-mfpu=fpa"}, ".double 1.0\n.float 1.0", "0000f03f00000000" "0000803f", nullptr, nullptr},
      {{}, ".double 1.0", "000000000000f03f", nullptr, nullptr},
      {{}, "add = 1\nadd = 2\nx = 3", "", nullptr,
       "Warning: [-mwarn-syms]: Assignment makes a symbol match an ARM instruction: add\n"},
      {{}, ".syntax bogus", nullptr, "unrecognized syntax mode \"bogus\"", nullptr},
      // ARM encoders: remarks that still assemble, refusals.
      {{"-march=armv5te"}, "mul r0, r0, r1\nsmull r0, r0, r1, r2", "900100e0" "9102c0e0", nullptr,
       "Rd and Rm should be different in mul"},
      {{"-march=armv5te"}, "smull r0, r0, r1, r2", "9102c0e0", nullptr, "rdhi and rdlo must be different"},
      {{"-march=armv5te"}, "umull r0, r1, r1, r2", "910281e0", nullptr, "rdhi, rdlo and rm must all be different"},
      {{}, "ldrex r0, [r1, #4]", nullptr, "offset must be zero in ARM encoding", nullptr},
      {{}, "ldrex r0, [r1, #0]\nstrex r2, r0, [r1]", "9f0f91e1" "902f81e1", nullptr, nullptr},
      {{}, "ldrex r0, [r1], #4", nullptr, "instruction does not accept this addressing mode", nullptr},
      {{}, "strex r1, r1, [r2]", nullptr, "registers may not be the same", nullptr},
      {{}, ".thumb\nldrex r0, [r1, #4]\nstrex r2, r0, [r1, #1020]", "51e8010f" "41e8ff02", nullptr, nullptr},
      {{}, ".thumb\nldrex r0, [r1, #2]", nullptr, "bad immediate value for offset", nullptr},
      {{}, "swp r0, r1, [r0]", nullptr, "Rn must not overlap other operands", nullptr},
      {{"-march=armv8-a"}, "swp r0, r1, [r2]", nullptr, "swp{b} use is obsoleted for ARMv8 and later", nullptr},
      {{"-march=armv7-a"}, "swp r0, r1, [r2]", "910002e1", nullptr, "swp{b} use is deprecated for ARMv6 and ARMv7"},
      {{}, "swp r0, r1, [r2]", "910002e1", nullptr, "swp{b} use is obsoleted for ARMv8 and later"},
      // Thumb data processing.
      {{}, ".thumb\nadds.n r0, #300", nullptr, "immediate value out of range -- `adds.n r0,#300'", nullptr},
      {{}, ".thumb\nadds.n r8, #3", nullptr, "lo register required", nullptr},
      {{"-march=armv4t"}, ".thumb\nmov r0, r1", nullptr,
       "MOV Rd, Rs with two low registers is not permitted on this architecture", nullptr},
      {{"-march=armv4t"}, ".thumb\nmovs r0, r1\nmov r0, r8", "0800" "4046", nullptr, nullptr},
      {{}, ".syntax divided\n.thumb\nror r0, r1, #3", nullptr, "ror #imm not supported", nullptr},
      {{}, ".syntax divided\n.thumb\nlsl r0, r1, #3\nasr r2, r2, r3\nlsr r0, r1, #32", "c800" "1a41" "0808",
       nullptr, nullptr},
      {{}, ".syntax divided\n.thumb\nlsl r0, r1, r2", nullptr, "source1 and dest must be same register", nullptr},
      {{}, ".syntax divided\n.thumb\nlsl r8, r1, #1", nullptr, "lo register required", nullptr},
      {{}, ".syntax divided\n.thumb\nuxtb r0, r1, ror #8", nullptr, "Thumb encoding does not support rotation", nullptr},
      // Divided syntax: only the 16-bit forms, which set the flags.
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nand r0, r1, r0\nbic r0, r0, r1\nadd r0, r1, #1\nadd r0, #200\nadd r0, r1, r2\nadd r8, r1\nadd r0, sp, #4\nsub sp, #8\nadd r0, pc, #8\nneg r0, r1\nmov r0, r1\nmov r8, r1\nmov r0, #1\ncmp r8, r1\ncmn r0, r1\ntst r0, r1\nmul r0, r1\nrev r0, r1\nnop",
       "0840" "8843" "481c" "c830" "8818" "8844" "01a8" "82b0" "02a0" "4842" "081c" "8846" "0120" "8845" "c842" "0842" "4843" "08ba" "c046", nullptr, nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadcs r0, r1", nullptr, "instruction not supported in Thumb16 mode", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nteq r0, r1", nullptr, "instruction not supported in Thumb16 mode", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadc r0, #1", nullptr, "unshifted register required", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nmvn r0, r1, lsl #1", nullptr, "unshifted register required", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\ntst r8, r1", nullptr, "lo register required", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nsub r8, r1", nullptr, "lo register required", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nand r0, r1, r2", nullptr, "dest must overlap one source register", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nmul r0, r1, r2", nullptr, "dest must overlap one source register", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nsbc r0, r1, r0", nullptr, "dest and source1 must be the same register", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nmov r0, r1, lsl #1", nullptr, "shifts in CMP/MOV instructions are only supported in unified syntax", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nmov r8, #1", nullptr, "only lo regs allowed with immediate", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadd r0, r1, #9", nullptr, "immediate value out of range", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadd r8, r1, #1", nullptr, "lo register required", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nnop {3}", nullptr, "Thumb does not support NOP with hints", nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadr r0, 1f\nnop\n1:", "00a0" "c046", nullptr, nullptr},
      {{"-march=armv7-a"}, ".syntax divided\n.thumb\nadr r8, 1f\n1:", nullptr, "invalid Hi register with immediate", nullptr},
      {{"-march=armv7-a"}, ".thumb\nadr.n r8, 1f\nnop\n1:", nullptr, "invalid Hi register with immediate", nullptr},
      // Hint numbers are written in braces.
      {{"-march=armv7-a"}, "nop {3}\n.thumb\nnop {4}", "03f020e3" "40bf" "00bf", nullptr, nullptr},
      {{}, "nop {3", nullptr, "bad arguments to instruction -- `nop {3'", nullptr},
      {{}, "nop {256}", nullptr, "bad arguments to instruction", nullptr},
      // Literal pools: moves by processor, shared entries, doubleword padding.
      {{"-march=armv6-m"}, ".thumb\nldr r0, =1\nldr r1, =0x1234", "0048" "0149" "01000000" "34120000", nullptr, nullptr},
      {{"-march=armv7-a"}, ".thumb\nldr sp, =0x1234", "dff800d0" "34120000", nullptr, nullptr},
      {{"-march=armv8-m.base"}, ".thumb\nldr r0, =0x1234\nldr r1, =0x12345", "0048" "0149" "34120000" "45230100",
       nullptr, nullptr},
      {{"-march=armv7-a"}, ".thumb\nldr.n r0, =0x1234", "0048" "0000" "34120000", nullptr, nullptr},
      {{"-mfpu=vfpv3"}, "ldr r1, =0x12345678\nvldr d0, =0x1234567800000001\nldr r2, =0x77777777",
       "08109fe5" "030b9fed" "04209fe5" "00000000" "78563412" "77777777" "01000000" "78563412", nullptr, nullptr},
      // ARM loads and stores.
      {{}, "ldr r0, [r0], #4", "040090e4", nullptr, "Warning: destination register same as write-back base"},
      {{}, "str r1, [r1, #4]!", "0410a1e5", nullptr, "Warning: source register same as write-back base"},
      {{}, "ldrh r0, [r1, r2, lsl #1]", nullptr, "instruction does not accept scaled register index", nullptr},
      {{}, "ldrt r0, [r1]\nstrbt r2, [r3, #0]", "0000b1e4" "0020e3e4", nullptr, nullptr},
      {{}, "ldrt r0, [r1, #4]", nullptr, "this instruction requires a post-indexed address", nullptr},
      {{}, "ldrt r0, [pc], #4", nullptr, "cannot use register index with PC-relative addressing", nullptr},
      {{}, "ldr r0, [r1, pc]", nullptr, "cannot use register index with PC-relative addressing", nullptr},
      {{}, "ldrh r0, [pc, #4]!", nullptr, "cannot use writeback with PC-relative addressing", nullptr},
      {{"-march=armv7-a"}, "str r0, [pc, #8]", "08008fe5", nullptr, "use of PC in this instruction is deprecated"},
      {{}, "ldr pc, [pc, #2]", nullptr, "ldr to register 15 must be 4-byte alligned", nullptr},
      {{}, "ldrd r2, r3, [r3]!", "d020e3e1", nullptr,
       "Warning: base register written back, and overlaps second transfer register"},
      {{}, "ldrd r2, r3, [r1, r2]", "d22081e1", nullptr, "Warning: index register overlaps transfer register"},
      {{}, "stmia r1!, {r0, r1}", "0300a1e8", nullptr,
       "Warning: if writeback register is in list, it must be the lowest reg in the list"},
      {{}, "ldmia r0!, {r0, r1}", "0300b0e8", nullptr,
       "Warning: writeback of base register when in register list is UNPREDICTABLE"},
      {{}, "ldmia r0!, {r1, r2}^", "0600f0e8", nullptr, "Warning: writeback of base register is UNPREDICTABLE"},
      // ADR of a Thumb function carries its Thumb bit.
      {{}, ".thumb_func\ntf: bx lr\n.arm\nadr r0, tf\nadr r1, al\nal: nop", "7047" "0000" "0b004fe2" "04104fe2" "00f020e3",
       nullptr, nullptr},
      {{}, ".thumb\n.thumb_func\ntf: bx lr\nadr r0, tf\nl2: bx lr\nadr r1, l2", "7047" "aff20300" "7047" "aff20601",
       nullptr, nullptr},
      // Thumb branches, multiple transfers, hints.
      {{"-march=armv8-m.base"}, ".thumb\nbeq.w 1f\n1:", nullptr,
       "selected architecture does not support wide conditional branch instruction", nullptr},
      {{}, ".thumb\nldm r0, {r1}\nldm sp!, {r0, r1}\nstm r2, {r3}\nldm sp, {r4}\nstm r2!, {r1, r2}", "0168" "03bc" "1360"
       "009c" "06c2", nullptr, "Warning: value stored for r2 is UNKNOWN"},
      {{}, ".thumb\nldmia r0!, {r0, r1}", nullptr,
       "having the base register in the register list when using write back is UNPREDICTABLE", nullptr},
      {{}, ".thumb\nldrd r12, [r0]", nullptr, "r12 not allowed here", nullptr},
      {{"-march=armv4t"}, ".thumb\nnop", "c046", nullptr, nullptr},
      {{"-march=armv6-m"}, ".thumb\nnop", "00bf", nullptr, nullptr},
      {{"-march=armv7-a"}, ".thumb\nnop\nnop.w", "00bf" "aff30080", nullptr, nullptr},
      {{}, ".thumb\nudf.n #300", nullptr, "immediate value out of range", nullptr},
      {{}, ".thumb\nudf #300\nudf #3", "f0f72ca1" "03de", nullptr, nullptr},
      {{}, ".arm\nudf #65006\nudf #0", "fedeffe7" "f000f0e7", nullptr, nullptr},
      {{}, ".arm\nudfeq #1", nullptr, "instruction cannot be conditional", nullptr},
      {{}, ".syntax divided\n.thumb\nldrb r0, [sp, #4]", nullptr, "byte or halfword not valid for base register", nullptr},
      {{}, ".syntax divided\n.thumb\nstr r0, [pc, #4]", nullptr, "r15 based store not allowed", nullptr},
      // Doubleword literals keep their own values (a later big number does not
      // overwrite them); constants are sign-extended; Neon moves where one fits.
      {{"-mfpu=vfpv3"}, "vldr d0, =0x1234567800000001\nvldr d1, =0x1111111122222222\nvldr d2, =-1\n.data\n.quad 3",
       "020b9fed" "031b9fed" "042b9fed" "00000000" "01000000" "78563412" "22222222" "11111111" "ffffffff" "ffffffff", nullptr,
       nullptr},
      {{"-mfpu=vfpv3"}, "vldr d0, =0f1.1\nvldr s0, =0f0.1\nldr r0, =0f-1.0",
       "020b9fed" "030a9fed" "0c009fe5" "00000000" "9a999999" "9999f13f" "cdcccc3d" "000080bf", nullptr, nullptr},
      // Values with an 8-bit floating-point form become fconstd/fconsts
      // (from VFPv3 on), integers by their bits too; earlier VFPs use the pool.
      {{"-mfpu=vfpv3"}, "vldr d0, =0f1.5\nvldr s0, =0f2.5\nvldr d1, =0x3ff8000000000000\nvldr s1, =0x40200000\n"
       "vldr s2, =0f-31.0\nvldrne s0, =0f1.5", "080bb7ee" "040ab0ee" "081bb7ee" "040af0ee" "0f1abbee" "080ab71e", nullptr,
       nullptr},
      {{"-mfpu=vfpv3"}, ".thumb\nvldr d0, =0f1.5\nit eq\nvldreq s0, =0f1.5", "b7ee080b" "08bf" "b7ee080a", nullptr, nullptr},
      {{"-mfpu=vfpv2"}, "vldr s0, =0f2.5", "010a1fed" "00002040", nullptr, nullptr},
      {{"-mfpu=neon"}, "vldr d0, =0xff00ff00ff00ff00\nvldr d17, =0x0000001200000012\nvldr d2, =0x1234567800000001",
       "3a0e82f3" "1210c1f2" "002b9fed" "00000000" "01000000" "78563412", nullptr, nullptr},
      // Code alignment: at most 63 bytes of padding may be asked for.
      {{}, "nop\n.p2align 3,,64", nullptr, "Fatal error: alignments greater than 64 bytes not supported in .text sections.",
       nullptr},
      {{}, "nop\n.p2align 3,,63\nnop", "00f020e3" "0000a0e1" "00f020e3", nullptr, nullptr},
      // Parallel arithmetic: any register in ARM state; in Thumb no pc, and sp from ARMv8 on.
      {{"-march=armv7-a"}, "qadd16 r0, sp, pc", "1f0f2de6", nullptr, nullptr},
      {{"-march=armv7-a"}, ".thumb\nqadd16 r0, sp, pc", nullptr, "r13 not allowed here", nullptr},
      {{"-march=armv8-a"}, ".thumb\nqadd16 r0, sp, r1", "9dfa11f0", nullptr, nullptr},
      {{"-march=armv8-a"}, ".thumb\nqadd16 r0, r1, pc", nullptr, "r15 not allowed here", nullptr},
      // Without Thumb-2 only the narrow forms exist.
      {{"-march=armv4t"}, ".thumb\nadds.n r0, r0, #1\nadds r1, #2", "01300231", nullptr, nullptr},
      {{"-march=armv4t"}, ".thumb\nadds.w r0, r0, #1", nullptr,
       "selected processor does not support `adds.w r0,r0,#1' in Thumb-2 mode", nullptr},
      {{"-march=armv8-m.base"}, ".thumb\nadds.w r0, r0, #1", nullptr,
       "selected processor does not support 32bit wide variant of instruction `adds.w r0,r0,#1'", nullptr},
      {{"-march=armv8-m.base"}, ".thumb\nmov.w r0, #1\nmovw r1, #2", "40f20100" "40f20201", nullptr, nullptr},
      {{"-mcpu=cortex-m0"}, ".thumb\nadd r0, r1, r2", nullptr, "cannot honor width suffix -- `add r0,r1,r2'", nullptr},
  };
  // The row mixing ldr and vldr literals shows the pool layout. Three instructions end at 12, but
  // the doubleword needs alignment to 8, so the pool starts at 16 after a zero word. The first
  // literal is at 16 and the doubleword at 24, and the later 0x77777777 fills the gap at 20. The
  // offsets agree: ldr r1 at 0 reads pc as 8 and adds 8, vldr at 4 reads 12 and adds 12, ldr r2 at
  // 8 reads 16 and adds 4.
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The options belong to this one call, so the processor picked for one row has no influence on
    // the next. The dialect line is prepended in the same way for each of them.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n") + c.text + "\n", c.options);
    // Done before the branch on message, because the refused rows leave the loop body early and a
    // remark has to be checked whatever the exit status is.
    if (c.remark) {
      EXPECT_NE(a.run.err.find(c.remark), std::string::npos) << a.run.err;
    }
    if (c.message) {
      EXPECT_NE(a.run.status, 0);
      EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
      continue;
    }
    // The printed output is attached to the assertion, so a row that is refused unexpectedly shows
    // its reason directly in the report.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    // Null and the empty string differ here. Null skips the comparison, which suits rows about a
    // remark only. The empty string demands that .text holds nothing, as in the row that only
    // assigns values to add and x.
    if (c.bytes) {
      EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), c.bytes);
    }
  }
}

// Covers two separate matters in three assemblies: a directive that leaves nothing but a
// relocation, and the warning for symbols that share a name with an instruction, including the
// option that turns it off.
TEST(KeshArm, TlsSequenceMarksAndSymbolWarnings) {
  harness::Temp_dir dir;
  // .tlsdescseq writes nothing: a relocation marks the next instruction.
  auto a = kesh_test::assemble(dir, "\t.syntax unified\n\t.tlsdescseq x\n\tadd r0, pc, r0\n\t.thumb\n"
                                    "\t.tlsdescseq y\n\tadd r0, pc\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // Twelve digits are six bytes: the ARM word 0xe08f0000 at 0 and the Thumb halfword 0x4478 at 4.
  // Cutting the string there keeps any padding at the end of the section out of the comparison.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data).substr(0, 12), "00008fe0" "7844");
  auto relocs = a.elf->relocs_for(".text");
  // One relocation per directive. The count has to hold before the entries are indexed below.
  ASSERT_EQ(relocs.size(), 2u);
  // The marker type depends on the state of the instruction that follows it: this one precedes an
  // ARM add, the next one a 16-bit Thumb add.
  EXPECT_EQ(relocs[0].rel.r_type, elf::R_ARM_TLS_DESCSEQ);
  EXPECT_EQ(relocs[1].rel.r_type, elf::R_ARM_THM_TLS_DESCSEQ16);
  // The ARM instruction takes up bytes 0 to 3, so offset 4 is where the Thumb add begins. This
  // shows that the marker belongs to the instruction after the directive and takes up no room
  // itself.
  EXPECT_EQ(relocs[1].rel.r_offset, 4u);
  // A symbol named like an instruction: one warning per name, none with -mno-warn-syms.
  auto b = kesh_test::assemble(dir, "add = 1\nadd = 2\nADDS = 3\nfoo = 4\n");
  // The message is a warning only, so such assignments must still assemble.
  EXPECT_EQ(b.run.status, 0);
  size_t count = 0;
  // Counts the occurrences of the tag. The step ++at moves past the start of the match just
  // counted; without it find would return the same position for ever. The expected total is 2: add
  // is reported once although it is assigned twice, ADDS is reported separately, and foo is no
  // instruction.
  for (size_t at = 0; (at = b.run.err.find("[-mwarn-syms]", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u) << b.run.err;
  // The name is matched without regard to case, but printed the way the source spells it.
  EXPECT_NE(b.run.err.find("match an ARM instruction: ADDS"), std::string::npos);
  auto c = kesh_test::assemble(dir, "add = 1\n", {"-mno-warn-syms"});
  // Comparing the entire output with the empty string, and not just searching for the tag, shows
  // that the option leaves no other message behind for this source.
  EXPECT_EQ(c.run.err, "");
}

// The target f is never defined, so the branches have to be left to the linker and their
// relocation types can be compared. An unconditional bl gets R_ARM_CALL, which allows the linker
// to turn it into BLX when the target is Thumb code. BLX with an immediate has no condition field,
// so blne cannot be rewritten like that and gets R_ARM_JUMP24, as does a plain b.
TEST(KeshArm, BranchAndMarkerRelocations) {
  const struct {
    // Sets the architecture or the ABI version, the two things the rows vary. The last row
    // combines -march=armv7-a with .object_arch armv4t and still expects the bx marker, so it is
    // the architecture recorded in the object that decides, not the one whose instructions are
    // accepted.
    std::vector<std::string> options;
    const char* text;
    // The expected types in the order in which the section lists its relocations. An empty list is
    // a real expectation, namely that no relocation is left.
    std::vector<unsigned> types;
  } cases[] = {
      {{}, "bl f\nblne f\nb f", {elf::R_ARM_CALL, elf::R_ARM_JUMP24, elf::R_ARM_JUMP24}},
      // Before EABI version 4 every ARM branch has R_ARM_PC24.
      {{"-meabi=ovek"}, "bl f\nblne f\nb f", {elf::R_ARM_PC24, elf::R_ARM_PC24, elf::R_ARM_PC24}},
      // bx on ARMv4 carries the marker for a linker's rewrite; ARMv5 needs none.
      {{"-march=armv4t"}, "bx r0", {elf::R_ARM_V4BX}},
      {{"-march=armv4t", "-meabi=ovek"}, "bx r0", {}},
      {{"-march=armv5t"}, "bx r0", {}},
      {{"-march=armv7-a"}, ".object_arch armv4t\nbx r0", {elf::R_ARM_V4BX}},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n") + c.text + "\n", c.options);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    // The types are gathered first and compared as one vector, which checks number, order and
    // values together, and prints both lists on a mismatch. It also makes the rows without
    // relocations work, where indexing would not.
    std::vector<unsigned> types;
    for (const auto& r : a.elf->relocs_for(".text")) types.push_back(r.rel.r_type);
    EXPECT_EQ(types, c.types);
  }
}

TEST(KeshArm, LiteralPoolOverflow) {
  // A pool holds 1024 entries.
  std::string source = "\t.syntax unified\n";
  // The values differ, so none of them can share a pool entry, and none fits an ARM immediate or a
  // 16-bit move, so each one takes an entry. The loop makes 1025 loads, from 0x12345000 to
  // 0x12345400, one more than the pool takes.
  for (int i = 0; i < 1025; ++i) source += "\tldr r0, =" + std::to_string(0x12345000 + i) + "\n";
  harness::Temp_dir dir;
  auto a = kesh_test::assemble(dir, source);
  EXPECT_NE(a.run.status, 0);
  EXPECT_NE(a.run.err.find("1026: Error: literal pool overflow"), std::string::npos) << a.run.err;
}

TEST(KeshArm, ThumbCallRange) {
  // BL reaches 4 MiB without Thumb-2, 16 MiB with it.
  harness::Temp_dir dir;
  // The call is at 0 and is four bytes long, so far ends up at 0x400004. In Thumb state pc reads
  // as 4, which makes the distance exactly 0x400000. The older BL reaches at most 0x3ffffe
  // forward, so this is the first even distance it cannot cover.
  const std::string far = "\t.syntax unified\n\t.thumb\n\tbl far\n\t.space 0x400000\nfar:\tnop\n";
  auto a = kesh_test::assemble(dir, far, {"-march=armv4t"});
  EXPECT_NE(a.run.status, 0);
  EXPECT_NE(a.run.err.find("Error: branch out of range"), std::string::npos) << a.run.err;
  // The same source with an architecture that has Thumb-2, where BL has two more offset bits. Only
  // the option differs from the call above, so the range must follow from the processor and not
  // from the source.
  auto b = kesh_test::assemble(dir, far, {"-march=armv7-a"});
  EXPECT_EQ(b.run.status, 0) << b.run.err;
  // The fill is four bytes shorter here, which makes the distance 0x3ffffc. That is within the
  // older range, so the refusal above comes from the limit itself and not from BL being
  // unavailable on ARMv4T.
  auto c = kesh_test::assemble(dir, "\t.syntax unified\n\t.thumb\n\tbl far\n\t.space 0x3ffffc\nfar:\tnop\n",
                               {"-march=armv4t"});
  EXPECT_EQ(c.run.status, 0) << c.run.err;
}

// Assembles conditional Thumb instructions written without an IT instruction, first with the mode
// that supplies one and then without it. The conditions eq, ne, eq are the same or opposite to one
// another, which is what allows a single block to hold them.
TEST(KeshArm, AutomaticItBlocks) {
  harness::Temp_dir dir;
  const char* source = "\t.syntax unified\n\t.thumb\n\tcmp r0, #1\n\tmoveq r0, #2\n\tmovne r0, #3\n\taddeq r1, r1, r2\n"
                       "\tbx lr\n";
  // One block for the three instructions: itet eq, and the narrow forms that
  // do not set flags inside it.
  auto a = kesh_test::assemble(dir, source, {"-mimplicit-it=thumb", "-march=armv7-a"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // Traced by halfword: 0x2801 is the compare, 0xbf0a the IT instruction, 0x2002 and 0x2003 the
  // moves, 0x1889 the add, and 0x4770 the return. In 0xbf0a the condition field is 0 for eq and
  // the mask is binary 1010: 1 makes the second instruction an else, 0 makes the third a then, and
  // the following 1 ends the block. The return is unconditional and so stays outside.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), "01280abf022003208918" "7047");
  // The default mode makes blocks only in ARM state.
  auto b = kesh_test::assemble(dir, source);
  // Without the option the first conditional instruction must be refused. The message quotes
  // moveq, the first of the three, in the normalised spelling without the blank after the comma.
  EXPECT_NE(b.run.status, 0);
  EXPECT_NE(b.run.err.find("thumb conditional instruction should be in IT block -- `moveq r0,#2'"), std::string::npos)
      << b.run.err;
}

// Puts a Thumb function and an ARM caller in one section. f takes two bytes at 0, and h, being ARM
// code, starts at the next multiple of 4. A call between them has to change state, which a plain
// BL cannot do.
TEST(KeshArm, ThumbSymbols) {
  harness::Temp_dir dir;
  auto a = kesh_test::assemble(dir,
                               "\t.syntax unified\n\t.text\n\t.thumb_func\n\t.type f, %function\nf:\tbx lr\n"
                               "\t.thumb_set g, f\n\t.globl g\n\t.arm\nh:\tbl f\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  auto f = a.elf->symbol("f"), g = a.elf->symbol("g");
  // Both lookups have to succeed before the pointers are followed below.
  ASSERT_TRUE(f && g);
  // Thumb functions carry the Thumb bit in their value.
  EXPECT_EQ(f->sym.st_value, 1u);
  // g has no .thumb_func of its own; it gets its Thumb bit through .thumb_set. With a value of 0
  // an indirect call through g would enter f in ARM state.
  EXPECT_EQ(g->sym.st_value, 1u);
  // An ARM BL to a Thumb function of the same section becomes BLX (H bit
  // from the halfword offset) and needs no relocation.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data.substr(4, 4)), "fdfffffa");
  EXPECT_TRUE(a.elf->relocs_for(".text").empty());
}

// Section layout: the data word at 0, three ARM instructions at 4, 8 and 12, the pool at 16 and
// Thumb code from 20. The two loads of the same constant have to use one pool word: the first, at
// 4, reads pc as 12 and adds 4, and the second, at 8, reads pc as 16 and adds 0.
TEST(KeshArm, MappingSymbolsAndLiteralPools) {
  harness::Temp_dir dir;
  auto a = kesh_test::assemble(dir,
                               "\t.text\n\t.word 1\n\tldr r0, =0x12345678\n\tldr r1, =0x12345678\n\tmvn r2, #0\n"
                               "\t.ltorg\n\t.thumb\n\tmovs r0, #1\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // ldr pc-relative to the pool at 16 (shared entry), the pool word, then
  // Thumb code; the section ends padded to its alignment with the no-op of a
  // processor without Thumb-2 (none was selected).
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data),
            "01000000" "04009fe5" "00109fe5" "0020e0e3" "78563412" "0120" "c046");
  // Mapping symbols tell a disassembler or linker what kind of contents starts at an address: $a
  // for ARM code, $t for Thumb code and $d for data. They are picked out by their form, a dollar
  // sign and one more character, and kept with their addresses.
  std::vector<std::pair<std::string, uint32_t>> maps;
  for (const auto& s : a.elf->symbols())
    if (s.name.size() == 2 && s.name[0] == '$') maps.push_back({s.name, (uint32_t)s.sym.st_value});
  // Sorting by address makes the comparison independent of the order in the symbol table. The
  // expected addresses are all different, so ties do not matter.
  std::sort(maps.begin(), maps.end(), [](auto& x, auto& y) { return x.second < y.second; });
  // A new symbol is expected only where the kind of contents changes. The three ARM instructions
  // share the one at 4, the pool puts $d at 16 although no data directive was written there, and
  // the no-op that pads the end stays under the $t at 20.
  std::vector<std::pair<std::string, uint32_t>> want = {{"$d", 0}, {"$a", 4}, {"$d", 16}, {"$t", 20}};
  EXPECT_EQ(maps, want);
}

TEST(KeshArm, WideThumbAddsToRecordedFeatures) {
  // No processor selected: a branch relaxed to its wide form adds Thumb-2 to
  // what was recorded (the barrier) rather than replacing it, so the
  // architecture is ARMv7 (10), not ARMv6T2 (8).
  harness::Temp_dir dir;
  // The fill is what forces the wide branch. The barrier is at 0 and the branch at 4; once wide,
  // the branch is followed by 4000 bytes from 8, so far is at 4008. With pc reading as 8 the
  // distance is 4000, well beyond the 2046 bytes a narrow b can go forward.
  auto a = kesh_test::assemble(dir, "\t.syntax unified\n\t.thumb\nf:\tdmb ish\n\tb far\n\t.space 4000\nfar:\tbx lr\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  const auto* attrs = a.elf->section(".ARM.attributes");
  // The recorded architecture is found in the build attributes section, so it must exist before
  // its contents are searched.
  ASSERT_TRUE(attrs);
  // Attributes are stored as a tag directly followed by its value, so a pair of bytes can be
  // searched for. In the ARM ABI tag 6 is the CPU architecture, here with the value 10. Tag 9,
  // searched for on the next line, is the use of Thumb instructions, and its value 2 stands for
  // Thumb-2. The explicit length makes each search string exactly these two bytes.
  EXPECT_NE(attrs->data.find(std::string("\x06\x0a", 2)), std::string::npos) << kesh_test::hex(attrs->data);
  EXPECT_NE(attrs->data.find(std::string("\x09\x02", 2)), std::string::npos) << kesh_test::hex(attrs->data);
}

// Each row has to be refused with the given wording. Some errors can be found while a line is
// parsed, others only once more of the source is known: mov r0, #later is wrong because later
// turns out, two lines further on, to be in .data, and nowhere is wrong because no definition ever
// comes.
TEST(KeshArm, Errors) {
  harness::Temp_dir dir;
  const struct {
    // Assembled in ARM state unless the row switches with .thumb, and with no processor option. A
    // few rows show the limits of encoding: 0x10001 has two set bits 16 places apart, too wide for
    // a rotated byte, and is also too large for a 16-bit move; cbz r0, back fails because CBZ has
    // no backward form.
    const char* text;
    // Part of the expected output. Rows that include the quoted instruction also fix how it is
    // printed back, for example without blanks after commas.
    const char* message;
  } cases[] = {
      {"add.w r0, r1, r2", "width suffixes are invalid in ARM mode -- `add.w r0,r1,r2'"},
      {"cpsieeq i", "instruction cannot be conditional -- `cpsieeq i'"},
      {"add.i32 r0, r0, r0", "invalid neon suffix for non neon instruction"},
      {"frob r0", "bad instruction `frob r0'"},
      {"mov r0, #0x10001", "invalid constant"},
      // Conversions toward zero between 16-bit integers and half precision have no encoding.
      {".fpu neon-fp-armv8\nvcvt.s16.f16 s0, s0", "bad type in Neon instruction"},
      // Only routines 0 to 2 have a table layout.
      {".fnstart\n.personalityindex 3\n.fnend", "bad personality routine number"},
      {".fnstart\n.pad #3\n.fnend", "stack increment must be multiple of 4"},
      {".fnend", ".fnend directive without .fnstart"},
      {"acc .req r4\n.unreq acc\nmov acc, #0", "ARM register expected -- `mov acc,#0'"},
      {".code 24", "invalid operand to .code directive (24) (expecting 16 or 32)"},
      {"mov r0, #later\n.data\nlater: .word 0", "symbol later is in a different section"},
      {"mov r0, #nowhere", "undefined symbol nowhere used as an immediate value"},
      {"ldr r0, x\n.data\nx: .word 0", "literal referenced across section boundary"},
      {".thumb\nback: nop\ncbz r0, back", "branch out of range"},
      {".fnstart\n.cantunwind\n.handlerdata\n.fnend", "handlerdata in cantunwind frame"},
      {".thumb\nmuls r0, r1, r2", "Thumb-2 MUL must not set flags"},
      {".thumb\nusat r0, #7, r2, asr #32", "shift expression is too large"},
      {"msr sp_hyp, #4", "ARM register expected -- `msr sp_hyp,#4'"},  // a banked register has no immediate form
      {"mov pc, #4095", "invalid constant (fff) after fixup"},  // not movw pc
      {".thumb\nmov pc, #4095", "invalid constant (fff) after fixup"},
      {".thumb\nmov pc, r3, lsl #2", "r15 not allowed here"},
      {".thumb\nnegs r0, pc", "r15 not allowed here"},
      {".fpu vfpv3\nfmrrd r1, r1, d4", "Rt and Rt2 must be different"},
      {".thumb\nldrexd lr, [r3]", "r14 not allowed as first register when second register is omitted"},
      {".thumb\nstrexd r0, lr, [r4]", "r14 not allowed as first register when second register is omitted"},
      {"ldrd r2, r3, [r1:16], r2", "instruction does not accept this addressing mode"},
      {".thumb\nite eq\nmoveq r0, #1\nmoveq r0, #2", "incorrect condition in IT block"},
      // ARMv8.3 complex arithmetic, with every core feature (no processor named).
      {".fpu crypto-neon-fp-armv8\nvcadd.f32 q0, q1, q2, #180", "immediate out of range"},
      {".fpu crypto-neon-fp-armv8\nvcmla.f32 q0, q1, d2[1], #90", "scalar out of range"},
      {".fpu vfpv3\nvcadd.f32 q0, q1, q2, #90", "selected FPU does not support instruction"},
      {".fpu crypto-neon-fp-armv8\nvmovx.f32 s0, s1", "invalid suffix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n") + c.text + "\n");
    // The run has to fail as well as print the text, so an error that was turned into a mere
    // warning would be caught.
    EXPECT_NE(a.run.status, 0);
    EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
  }
}

TEST(KeshArm, TiCcsMode) {
  harness::Temp_dir dir;
  // Under -mccs ';' starts a comment and no character separates statements;
  // a word at the start of a line is a label, with or without colon; the
  // label after .asmfunc names the function; .def makes a name global.
  auto a = kesh_test::assemble(dir,
                               " .text\n .def entry ; global from here\n .ref helper, other\n .asmfunc\n"
                               "entry mov r0, #1 ; one\n add r0, r0, r0\n .endasmfunc\nlast: bx lr\n",
                               {"-mccs"});
  // The source relies on each of the rules described above: indented lines are statements, a word
  // in the first column is a label, and the text after ';' is dropped. If one of them were not
  // followed, the assembly would fail here or the bytes below would differ.
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // Three ARM words: mov r0, #1, then add r0, r0, r0, then bx lr. The directives around them add
  // no bytes.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), "0100a0e3" "000080e0" "1eff2fe1");
  auto entry = a.elf->symbol("entry"), last = a.elf->symbol("last");
  ASSERT_TRUE(entry && last);
  // The binding comes from .def, which stands before the label exists, so it has to be remembered
  // until entry is defined.
  EXPECT_EQ(entry->bind(), elf::STB_GLOBAL);
  // last follows two four-byte instructions, hence 8. This also shows that the form with a colon
  // works in this mode.
  EXPECT_EQ(last->sym.st_value, 8u);
  // The .ref directive alone must not create a symbol: helper is declared, but no instruction uses
  // it.
  EXPECT_FALSE(a.elf->symbol("helper"));

  // The second half checks refusals: the directives outside this mode, .asmfunc and .endasmfunc
  // out of order, and the changed meaning of '@' and ';'.
  const struct {
    const char* text;
    // Chooses whether the row is assembled with -mccs. The rows with false show that the four
    // directives are refused in the normal mode, with a message of their own and not as unknown
    // names.
    bool ccs;
    const char* message;
  } cases[] = {
      {" .asmfunc", false, ".asmfunc pseudo-op only available with -mccs flag."},
      {" .endasmfunc", false, ".endasmfunc pseudo-op only available with -mccs flag."},
      {" .def x", false, ".def pseudo-op only available with -mccs flag."},
      {" .ref x", false, ".ref pseudo-op only available with -mccs flag."},
      {" .asmfunc\n .asmfunc", true, "2: Error: .asmfunc repeated."},
      {" .asmfunc\nf nop\n .asmfunc", true, "3: Error: .asmfunc without function."},
      {" .asmfunc\n .endasmfunc", true, "2: Error: .endasmfunc without function."},
      {" .endasmfunc", true, "1: Error: .endasmfunc without a .asmfunc."},
      {" .asmfunc\n.foo nop", true, "2: Error: Invalid label '.foo'"},
      {" .asmfunc x", true, "junk at end of line, first unrecognized character is `x'"},
      // '@' is no comment character in this mode, and ';' separates nothing.
      {" bx lr @ no", true, "garbage following instruction -- `bx lr@no'"},
      {" nop ; mov r0, #1\n .word 1 @ 2", true, "2: Error: junk at end of line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No .syntax line is put in front here, as it would shift the line numbers that the messages
    // contain. Both arms of the conditional spell out the vector type because a bare brace list is
    // not an expression and cannot stand there.
    auto r = kesh_test::assemble(dir, std::string(c.text) + "\n", c.ccs ? std::vector<std::string>{"-mccs"}
                                                                        : std::vector<std::string>{});
    EXPECT_NE(r.run.status, 0);
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
  }
}

TEST(KeshArm, UnwindEntryFollowsTheFunctionsSection) {
  // The compiler may leave a jump table's .rodata current at .fnend: the
  // index and table entries still go with the code.
  harness::Temp_dir dir;
  // In both functions .fnend is reached while .rodata is the current section. f needs no unwind
  // opcodes, while g is given enough of them to need a table entry, so the index and the table
  // section are both exercised.
  auto a = kesh_test::assemble(dir,
                               "\t.syntax unified\n\t.text\nf:\t.fnstart\n\tnop\n\t.section .rodata\n\t.word 1\n\t.fnend\n"
                               "\t.text\ng:\t.fnstart\n\t.save {r4-r11, lr}\n\t.vsave {d8-d15}\n\t.pad #16\n\tnop\n"
                               "\t.section .rodata\n\t.word 2\n\t.fnend\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_TRUE(a.elf->section(".ARM.exidx"));
  // An index entry is two words, so the 16 bytes are one entry for f and one for g, both in the
  // section that belongs to .text.
  EXPECT_EQ(a.elf->section(".ARM.exidx")->data.size(), 16u);
  // An index word has room for three opcode bytes. g needs four: one for the core registers, two
  // for d8 to d15 and one for the 16 bytes of stack. Its description therefore moves to the table
  // section.
  EXPECT_TRUE(a.elf->section(".ARM.extab"));
  // Section names for unwind data are formed from the name of the code section. A name ending in
  // .rodata would mean that the section current at .fnend had been used, and the entries would
  // then be tied to data instead of code.
  EXPECT_FALSE(a.elf->section(".ARM.exidx.rodata"));
  EXPECT_FALSE(a.elf->section(".ARM.extab.rodata"));
}

// Each body is wrapped in one function and is short enough for its description to fit in the index
// entry. The unwind directives sit beside the matching instructions; the expected word is made
// from the directives.
TEST(KeshArm, UnwindEntries) {
  harness::Temp_dir dir;
  const struct {
    const char* body;
    // Only the second word is compared, since the first refers to the function's address. Read
    // b0b0a880 as 0x80a8b0b0: 0x80 selects the compact form with routine 0, 0xa8 pops r4 and lr,
    // and 0xb0 means finish and fills the rest. Two pads of 8 give the single opcode 0x03, which
    // adds 3 * 4 + 4 = 16. The opcodes undo the prologue in reverse, so the .setfp row starts with
    // 0x9b, restoring sp from r11, before the registers are popped.
    const char* exidx_second_word;  // hex, little-endian
  } cases[] = {
      {".save {r4, lr}\npush {r4, lr}", "b0b0a880"},
      {".save {r4-r11, lr}\npush {r4-r11, lr}", "b0b0af80"},
      {".save {r4, r6}\npush {r4, r6}", "b0058080"},
      {".pad #8\n.pad #8\nsub sp, sp, #16", "b0b00380"},
      {".vsave {d8-d15}\nvpush {d8-d15}", "b087c980"},
      {".save {r11, lr}\npush {r11, lr}\n.setfp r11, sp\nmov r11, sp", "80849b80"},
      {".cantunwind", "01000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // .fnstart and .fnend enclose the body, and the index entry comes into being only for such a
    // pair. The FPU line is there for the row that saves d8 to d15.
    auto a = kesh_test::assemble(dir, std::string("\t.fpu vfpv3\n\t.text\nf:\n.fnstart\n") + c.body + "\nbx lr\n.fnend\n");
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const auto* s = a.elf->section(".ARM.exidx");
    ASSERT_TRUE(s);
    // One function makes one entry of eight bytes. This has to hold before the second half is cut
    // out below.
    ASSERT_EQ(s->data.size(), 8u);
    // The 4 counts raw bytes and not hex digits, because the cut is made before the conversion.
    EXPECT_EQ(kesh_test::hex(s->data.substr(4)), c.exidx_second_word);
  }
}

// Neon, VFP and ARMv8 forms the compiler does not write, with their encodings
// worked out from the manual's diagrams.
TEST(KeshArm, NeonVfpAndArmv8Encodings) {
  // Worked example for the fixed-point rows: vcvt.s16.f32 s2, s2, #3 stores 16 - 3 = 13, binary
  // 1101. The upper three bits, 6, go into bits 0-3 and the lowest bit into bit 5, which gives the
  // final byte 0x66 of 0xeebe1a66. With size 32 and 16 fraction bits the stored value is 16, so
  // those bits are 8 and bit 5 is clear.
  const struct {
    // Selects Thumb state for the row. Several instructions appear in both states with the same
    // operands, which lets the two encodings be compared directly: vmla.f32 q0, q1, d3[1] is
    // 0xf3a20163 in ARM state and the halfwords 0xffa2 0163 in Thumb.
    bool thumb;
    // Some spellings have no encoding of their own and are assembled as another instruction.
    // vand.i32 d0, #0xffffff00 becomes a vbic with the inverted constant 0xff, and vshr.s32 d0,
    // d1, #0 becomes a register move, written as vorr d0, d1, d1.
    const char* text;
    const char* bytes;
  } cases[] = {
      // VFP fixed point: imm = size - fraction bits in bits 0-3 and 5.
      {false, "vcvt.s32.f32 s0, s0, #16", "c80abeee"},
      {false, "vcvt.f64.u32 d1, d1, #32", "c01bbbee"},
      {false, "vcvt.s16.f32 s2, s2, #3", "661abeee"},
      {false, "vcvt.f32.s32 q0, q1, #10", "520eb6f2"},
      // Half precision in one half of an S register.
      {false, "vcvtb.f16.f32 s0, s1", "600ab3ee"},
      {false, "vcvtt.f32.f16 s3, s4", "c21af2ee"},
      // ARMv8 rounding, directed conversions, selection, min/max.
      {false, "vrintz.f32 s0, s1", "e00ab6ee"},
      {false, "vrintzeq.f32 s0, s1", "e00ab60e"},
      {false, "vrinta.f64 d0, d1", "410bb8fe"},
      {false, "vrintn.f32 q0, q1", "4204baf3"},
      {false, "vrintz.f32 d0, d1", "8105baf3"},
      {false, "vcvta.s32.f32 s0, s1", "e00abcfe"},
      {false, "vcvtm.u32.f64 s0, d1", "410bbffe"},
      {false, "vcvtp.u32.f32 q0, q1", "c202bbf3"},
      {false, "vseleq.f32 s0, s1, s2", "810a00fe"},
      {false, "vselgt.f64 d0, d1, d2", "020b31fe"},
      {false, "vmaxnm.f32 s0, s1, s2", "810a80fe"},
      {false, "vminnm.f64 d0, d1, d2", "420b81fe"},
      {false, "vmaxnm.f32 q0, q1, q2", "540f02f3"},
      // Cryptography and CRC32.
      {false, "vmull.p64 q0, d1, d2", "020ea1f2"},
      {false, "aese.8 q0, q1", "0203b0f3"},
      {false, "sha1c.32 q0, q1, q2", "440c02f2"},
      {false, "crc32cw r0, r1, r2", "420241e1"},
      // Neon by-scalar, immediates, shifts, table lookups.
      {false, "vqrdmulh.s16 d0, d1, d2[3]", "6a0d91f2"},
      {false, "vmla.f32 q0, q1, d3[1]", "6301a2f3"},
      {false, "vorr.i16 d0, #0x1200", "120b81f2"},
      {false, "vand.i32 d0, #0xffffff00", "3f0187f3"},
      {false, "vmov.i32 d0, #0xff0000", "1f0487f3"},
      {false, "vmov.i32 d0, #0xffffff00", "3f0087f3"},
      {false, "vceq.i32 q0, q1, #0", "4201b9f3"},
      {false, "vtbx.8 d0, {d1-d3}, d4", "440ab1f3"},
      {false, "vqshlu.s64 q0, q1, #63", "d206bff3"},
      {false, "vshll.u8 q0, d1, #8", "0103b2f3"},
      {false, "vqrshrun.s64 d0, q1, #32", "5208a0f3"},
      {false, "vext.16 q0, q1, q2, #7", "440eb2f2"},
      {false, "vshr.s32 d0, d1, #0", "110121f2"},
      {false, "vaddq.i32 q0, q1, q2", "440822f2"},  // the q spelling of a row
      {false, "vqrdmlah.s16 d0, d1, d2", "120b11f3"},
      {false, "vqrdmlsh.s32 q0, q1, d3[1]", "630fa2f3"},
      {false, "vmvn.i32 q8, #0x7f", "7f00c7f2"},
      {false, "vmvn.32 d2, d3", "8325b0f3"},  // the type is ignored: no size field
      {false, "vswp.16 q1, q2", "4420b2f3"},
      {false, "vmvn.i8 d16, #0xab", "140ec5f2"},  // vmov.i8 of the inverse: the 8-bit vmvn pattern is vmov.i64
      {false, "vmov.i64 d1, #0x00ff00ff00ff00ff", "351e85f2"},
      {false, "vld1.16 {d16, d17}, [r3], lr", "4e0a63f4"},
      {false, "vld1.32 {d0[1]}, [r0:32]", "bf08a0f4"},
      {false, "vld2.8 {d0, d2}, [r0]", "0f0920f4"},
      {false, "vld1.64 {d0-d3}, [r0:256]", "ff0220f4"},
      {false, "vld2.16 {d0[], d2[]}, [r0:32]", "7f0da0f4"},
      {false, "vld4.32 {d0[], d1[], d2[], d3[]}, [r0:128]", "df0fa0f4"},
      // Types on the registers and on .dn/.qn aliases instead of the mnemonic.
      {false, "x .dn d1.f32\n\tvadd x, x, x", "011d01f2"},
      {false, "z .qn q1.i32\n\tvadd z, z, z", "422822f2"},
      // Scalar aliases: typed or not, the index after a blank or an expression.
      {false, "s .dn d3[1]\n\tvmla.f32 q0, q1, s", "6301a2f3"},
      {false, "w .dn d2.f32 [1]\n\tvmla q0, q1, w", "6201a2f3"},
      {false, ".equ N, 2\nv .dn 5[N]\n\tvmov.u16 r1, v", "301bb5ee"},
      {false, "t .dn d0[1]\n\tvld1.32 {t}, [r0:32]", "bf08a0f4"},
      {false, "vadd q0.f32, q1.f32, q2.f32", "440d02f2"},
      {false, "vmovl q0.s32, d1.s16", "110a90f2"},
      {false, "vcvt s0.s32, s1.f32", "e00abdee"},
      {false, "vcvtz.s32.f32 s0, s1", "e00abdee"},
      // Classic spellings.
      {false, "fconstd d0, #0x70", "000bb7ee"},
      {false, "fsltod d0, #32", "c00bbaee"},
      {false, "fshtod d0, #16", "400bbaee"},
      {false, "fshtos s0, #3", "660abaee"},
      {false, "fldmiax r0, {d0-d3}", "090b90ec"},
      {false, "fstmdbd r1!, {d8-d9}", "048b21ed"},
      {false, "fldmfds sp!, {s0-s2}", "030abdec"},
      {false, "fmsrr {s2, s3}, r0, r1", "110a41ec"},
      {false, "fmrrs r2, r3, {s4, s5}", "122a53ec"},
      {false, "ffmad d0, d1, d2", "020ba1ee"},
      {false, "faddd d16, d0, d1", "010b70ee"},
      // Thumb state: the unconditional ARMv8 space is unchanged, Neon's U
      // bit moves to bit 28.
      {true, "vseleq.f32 s0, s1, s2", "00fe810a"},
      {true, "vrinta.f64 d0, d1", "b8fe410b"},
      {true, "aese.8 q0, q1", "b0ff0203"},
      {true, "vqrdmulh.s16 d0, d1, d2[3]", "91ef6a0d"},
      {true, "vmla.f32 q0, q1, d3[1]", "a2ff6301"},
      {true, "crc32cw r0, r1, r2", "d1faa2f0"},
      // The shared three-register encoder: sp is allowed from ARMv8 on.
      {true, "qadd16 r0, sp, r1", "9dfa11f0"},
      {true, "smulbb r0, r1, r2", "11fb02f0"},
  };
  harness::Temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The FPU name brings in the vector, ARMv8 and cryptographic instructions, while the crc32
    // rows rely on the +crc in the architecture option. The .thumb directive goes on a line of its
    // own, followed by a tab, so the snippet starts in the same position in both states.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t.fpu crypto-neon-fp-armv8\n") +
                                          (c.thumb ? "\t.thumb\n\t" : "\t") + c.text + "\n",
                                 {"-march=armv8-a+crc"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    // Rows that define an alias first are compared in the same way, since .dn, .qn and .equ write
    // nothing to the section.
    EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), c.bytes);
  }
}

// The counterpart of the encoding test, with the same architecture option but an FPU chosen by
// each row. It covers type suffixes, register kinds, missing features, value ranges and
// conditions.
TEST(KeshArm, NeonVfpAndArmv8Errors) {
  harness::Temp_dir dir;
  const struct {
    // Chosen per row because many of these texts are valid with another FPU. aese.8 q0, q1 is
    // refused under neon and vrinta.f64 d0, d1 under vfpv3, yet both assemble in the encoding
    // test. For the other kinds of error the FPU has to be large enough, or the missing feature
    // would be reported before the mistake the row is about.
    const char* fpu;
    // Many rows go just past a limit. vshrn.i32 narrows to 16 bits, so a shift of 17 is one too
    // many; a D register holds two 32-bit elements, so vext.32 accepts 0 or 1 but not 2; a 16-bit
    // scalar in a multiplication has to come from d0 to d7, so d9[0] is refused.
    const char* text;
    // Matched as a part of the output, with its exact letter case: two rows differ in whether the
    // text about an unavailable instruction form starts with a capital.
    const char* message;
  } cases[] = {
      // Type specifiers.
      {"neon", "vadd.i128 d0, d1, d2", "bad size 128 in type specifier"},
      {"neon", "vadd.x8 d0, d1, d2", "unexpected character `x' in type specifier"},
      {"neon", "vadd.f32 q0.f32, q1, q2", "types specified in both the mnemonic and operands"},
      {"neon", "vadd q0.f32.f32, q1, q2", "only one type should be specified for operand"},
      {"neon", "y .dn d2.x", "bad instruction `y .dn d2.x'"},
      // A scalar alias is no plain register, and keeps its index.
      {"neon", "x .dn d1[1]\n\tvadd.i32 x, d0, d0", "VFP single, double or Neon quad precision register expected"},
      {"neon", "x .dn d1[1]\n\tvldr x, [r0]", "VFP single or double precision register expected"},
      {"neon", "x .dn d1[1]\n\tvmla.f32 q0, q1, x[1]", "can't change index for operand"},
      {"neon", "x .dn d1[1]\n\tvld1.32 {x[0]}, [r0]", "can't change index for operand"},
      {"neon", "x .dn d1[9]\n\tvmla.f32 q0, q1, x", "scalar index out of range"},
      {"neon", "x .dn d1[2]\ny .dn x[3]", "can't redefine the index of a scalar alias"},
      {"neon", "vmla.f32 q0, q1, q3[1]", "only D registers may be indexed"},
      {"neon", "x .qn q1[1]\n\tvmla.f32 q0, q1, x", "only D registers may be indexed"},
      {"neon", "x .dn d1[n]", "scalar index must be constant"},
      {"neon", "x .dn d1[2", "expecting ]"},
      {"neon", "x .dn q1", "bad instruction `x .dn q1'"},
      {"neon", "x .dn d1[1]\n.unreq x\n\tvmla.f32 q0, q1, X", "VFP single, double or Neon quad precision register expected"},
      // Wrong type suffix.
      {"neon", "vtbl.16 d0, {d1}, d2", "bad type in Neon instruction"},
      {"neon", "vrecpe.s32 q0, q1", "bad type in Neon instruction"},
      {"neon", "vhadd.s64 d0, d1, d2", "bad type in Neon instruction"},
      {"neon", "vqdmulh.u16 d0, d1, d2", "bad type in Neon instruction"},
      {"neon", "vmul.i64 d0, d1, d2", "bad type in Neon instruction"},
      {"neon", "vabs.u8 d0, d1", "bad type in Neon instruction"},
      {"neon", "vcnt.16 d0, d1", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vcvta.f32.s32 s0, s1", "invalid instruction shape"},
      {"neon", "vrev32.32 d0, d1", "elements must be smaller than reversal region"},
      // Wrong register kind.
      {"neon", "vadd.i32 q0, d1, q2", "invalid instruction shape"},
      {"crypto-neon-fp-armv8", "vdiv.f64 d16, d17, q9", "invalid instruction shape"},
      {"crypto-neon-fp-armv8", "vmov q15, r4, r5", "invalid instruction shape"},
      {"crypto-neon-fp-armv8", "vrinta.f64 q0, q0", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vmull.p8 q8, d17, d3[3]", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vmul.i32 s1, s2, s3", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vmov.s64 s3, r4", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vbic.i16 q8, #0xab0000", "immediate value out of range"},
      {"crypto-neon-fp-armv8", "vand.i32 q8, q9, d10[0]", "Neon double or quad precision register expected"},
      {"crypto-neon-fp-armv8", "vmvn.16 d16, r2", "Neon double or quad precision register expected"},
      {"crypto-neon-fp-armv8", "vsra.u16 d1, d2", "constant expression required"},
      {"crypto-neon-fp-armv8", "vminnm.f64 q0, q0, q1", "bad type in Neon instruction"},
      {"crypto-neon-fp-armv8", "vmla.f32.u32 s0, s31", "type specifier has the wrong number of parts"},
      {"crypto-neon-fp-armv8", "vadd d16, d17, d31", "operand types can't be inferred"},
      {"crypto-neon-fp-armv8", "vld1.8 {d0, d2}, [r0]", "bad list type for instruction"},
      {"neon", "vext.8 q0, d1, d2, #1", "invalid instruction shape"},
      {"neon", "vmla.i32 q0, d1, d2[0]", "invalid instruction shape"},
      {"neon", "vpadd.i8 q0, q1, q2", "invalid instruction shape"},
      {"crypto-neon-fp-armv8", "vadd.f64 s0, s1, s2", "operand size must match register width"},
      {"crypto-neon-fp-armv8", "vmov.f64 s0, #1.0", "operand size must match register width"},
      {"crypto-neon-fp-armv8", "vsqrt.f32 d0, d1", "operand size must match register width"},
      {"crypto-neon-fp-armv8", "vldr.64 s0, [r0]", "operand size must match register width"},
      {"crypto-neon-fp-armv8", "vseleq.f32 s0, d1, s2", "invalid instruction shape"},
      {"crypto-neon-fp-armv8", "aese.8 d0, d1", "Neon quad precision register expected"},
      // Feature not enabled.
      {"crypto-neon-fp-armv8", "vadd.f16 s0, s1, s2", "selected processor does not support fp16 instruction"},
      {"crypto-neon-fp-armv8", "vadd.f16 q0, q1, q2", "selected processor does not support fp16 instruction"},
      {"crypto-neon-fp-armv8", "vcvt.s16.f16 d0, d1", "selected processor does not support fp16 instruction"},
      {"neon", "aese.8 q0, q1", "selected processor does not support `aese.8 q0,q1' in ARM mode"},
      {"neon", "vmull.p64 q0, d1, d2", "Instruction form not available on this architecture."},
      {"neon", "vqrdmlah.s16 d0, d1, d2", "instruction form not available on this architecture."},
      {"crypto-neon-fp-armv8", "vsdot.s8 d0, d1, d2", "selected processor does not support `vsdot.s8 d0,d1,d2' in ARM mode"},
      {"crypto-neon-fp-armv8", "vjcvt.s32.f64 s0, d1", "selected processor does not support `vjcvt.s32.f64 s0,d1' in ARM mode"},
      {"vfpv3", "vrinta.f64 d0, d1", "selected processor does not support `vrinta.f64 d0,d1' in ARM mode"},
      {"fpv5-d16", "vrinta.f32 q0, q1", "selected FPU does not support instruction"},
      // Ranges and shapes.
      {"neon", "vtbl.8 d0, {d1-d5}, d6", "bad list length for table lookup"},
      {"neon", "vshr.s32 d0, d1, #33", "immediate out of range for shift"},
      {"neon", "vsli.8 d0, d1, #8", "immediate out of range for insert"},
      {"neon", "vshrn.i32 d0, q1, #17", "immediate out of range for narrowing operation"},
      {"neon", "vext.32 d0, d1, d2, #2", "shift out of range"},
      {"neon", "vorr.i32 d0, #0x12345678", "immediate value out of range"},
      {"neon", "vmul.s16 d0, d1, d9[0]", "scalar out of range for multiply instruction"},
      {"neon", "vld1.32 {d0[1]}, [r0:64]", "unsupported alignment for instruction"},
      {"neon", "vld2.8 {d0[1], d2[1]}, [r0]", "stride of 2 unavailable when element size is 8"},
      {"neon", "vld1.8 {d0}, [r0], sp", "bad register for post-index"},
      {"neon", "vld3.8 {d0[]-d2[]}, [r0:64]", "can't use alignment with this instruction"},
      {"neon", "vld1.8 {d0[]}, [r0:16]", "unsupported alignment for instruction"},
      {"neon", "vst1.8 {d0[]}, [r0]", "only loads support such operands"},
      {"neon", "vld4.64 {d0-d3}, [r0]", "bad element type for instruction"},
      {"neon", "vmov.i8 d0, #256", "immediate has bits set outside the operand size"},
      {"neon", "vmov.i64 d1, #0x7f00ff00ff00ff00", "immediate out of range"},
      {"vfpv3", "vcvt.s32.f32 s0, s1, #16", "operands 0 and 1 must be the same register"},
      {"vfpv3", "fsltod d0, #0", "immediate value out of range, expected range [1, 32]"},
      {"vfpv3", "fshtod d0, #17", "immediate value out of range, expected range [0, 16]"},
      {"vfpv3", "fmrrs r0, r1, {s0-s2}", "only two consecutive VFP SP registers allowed here"},
      {"vfpv3-d16", "faddd d16, d0, d1", "D register out of range for selected VFP version"},
      // A single-precision unit has no D registers.
      {"fpv4-sp-d16", "vadd.f64 d0, d1, d2", "selected FPU does not support instruction"},
      {"fpv4-sp-d16", "vpush {d8}", "selected FPU does not support instruction"},
      {"fpv4-sp-d16", "faddd d0, d1, d2", "selected processor does not support `faddd d0,d1,d2' in ARM mode"},
      {"vfpv3-d16", "vmov.f64 d17, d1", "D register out of range for selected VFP version"},
      {"vfpv3", "fldmdbd r0, {d0-d3}", "this addressing mode requires base-register writeback"},
      {"vfpv3", "vpush {d0-d16}", "register list must contain at least 1 and at most 16 registers"},
      {"vfpv3", "vldmdb r0, {d0-d1}", "writeback (!) must be used for VLDMDB and VSTMDB"},
      {"vfpv3", "vmrs pc, fpscr", "r15 not allowed here"},
      {"vfpv3", ".thumb\nvstr d0, [pc, #8]", "Use of PC here is UNPREDICTABLE"},
      {"vfpv3", "vmov s0, s2, r0, r1", "VFP registers must be adjacent"},
      {"vfpv3", "vmov.u8 r0, d0[1]", "selected FPU does not support instruction"},
      {"neon", "vmov.8 r0, d0[1]", "bad type for scalar"},
      {"neon", "vmov.16 d0[4], r0", "scalar index out of range"},
      {"neon", "vdup.32 q0, d1[2]", "scalar index out of range"},
      {"vfpv3", "vmrs r0, mvfr2", "selected FPU does not support instruction"},
      {"neon", ".arch armv7-a\n.thumb\nqadd16 r0, sp, r1", "r13 not allowed here"},
      // Conditions.
      {"crypto-neon-fp-armv8", "vcvtaeq.s32.f32 s0, s1", "instruction cannot be conditional"},
      {"crypto-neon-fp-armv8", ".thumb\nit eq\ncrc32beq r0, r1, r2", "instruction not allowed in IT block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The row's text comes after the FPU line, so its own directives have the last word. One row
    // uses this to go back to ARMv7 with .arch, where sp is refused as an operand of qadd16 in
    // Thumb state; under the ARMv8 option given here the same instruction would be accepted.
    auto a = kesh_test::assemble(dir, std::string("\t.syntax unified\n\t.fpu ") + c.fpu + "\n" + c.text + "\n",
                                 {"-march=armv8-a+crc"});
    EXPECT_NE(a.run.status, 0);
    // On a mismatch the complete output is shown, which tells a changed wording apart from a
    // different error that was found first.
    EXPECT_NE(a.run.err.find(c.message), std::string::npos) << a.run.err;
  }
}
