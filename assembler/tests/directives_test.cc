// Directives the compiler does not write: source in, bytes or messages out.
#include <gtest/gtest.h>

#include "kesh_util.h"

namespace {

// One small program and what assembling it must give. The last three fields have defaults, so a
// row that expects silence and success ends after its bytes. Rows are told apart by name in the
// loop below: two names also change how the source is built or which options are passed, so
// renaming those rows changes what they test.
struct Bytes_case {
  const char* name;
  const char* source;        // assembled after ".data"
  // Two lowercase digits per byte, in file order, so multi-byte values read little-endian: .word
  // 0x11223344 is "44332211". Rows whose message marks an error may still fill this in, but it is
  // not compared for them.
  const char* bytes;         // expected .data contents in hex
  // A fragment, matched anywhere in stderr, whose wording also decides whether the row counts as a
  // failure (see is_error below).
  const char* message = "";  // a text stderr must hold ("" : no message at all)
  const char* section = ".data";
  // Compared for equality, so a message printed once too often fails the row. The wide .space fill
  // expects 4 because its value is truncated once for each of the four bytes.
  size_t times = 1;          // how often the message stands there
};

// Operators do not rank as in C. 1 << 2 * 3 gives 0x0c, that is (1 << 2) * 3, and 1 | 2 + 3 gives
// 6, that is (1 | 2) + 3. In "sizes that never settle" a one-byte uleb128 puts a at 1 and makes e
// - a 128, which needs two bytes; with two bytes a is at 2 and the difference is 127, which needs
// one again. Rows called "late" place .balign or .space between or before the labels, so that the
// difference has to wait for the layout.
const Bytes_case byte_cases[] = {
    // Integers of every width.
    {"byte truncation warns", ".byte 256", "00", "Warning: value 0x100 truncated to 0x0"},
    {"byte sign extension is silent", ".byte -1, 255, -128", "ffff80"},
    {"byte below -128 warns", ".byte -129", "7f", "truncated to 0x7f"},
    {"short above 0xffff warns", ".short 0x12345", "4523", "value 0x12345 truncated to 0x2345"},
    {"quad of a small constant", ".quad 5", "0500000000000000"},
    {"quad of a negative constant", ".quad -5", "fbffffffffffffff"},
    {"quad of an unsigned word", ".quad 0xffffffff", "ffffffff00000000"},
    {"quad of a bignum", ".quad 0x123456789", "8967452301000000"},
    {"octa fills sixteen bytes", ".octa 1", "01000000000000000000000000000000"},
    {"bignum with underscores", ".octa 0x1_2_3_4", "04000000030000000200000001000000"},
    {"word is four bytes here", ".word 0x11223344", "44332211"},
    // Expressions.
    {"precedence", ".byte 1 + 2 * 3, 1 << 2 * 3, 1 | 2 + 3", "070c06"},
    {"division by zero", ".byte 4 / 0", "04", "Warning: division by zero"},
    {"shift too far", ".byte 1 << 40", "00", "shift count out of range (40 is not between 0 and 31)"},
    {"one-character quote", ".byte 'a, ' , '\\n", "61200a"},
    {"label difference folds", "a: .byte 1\nb: .byte 2\n.byte b - a", "010201"},
    {"set keeps a constant after a difference", "a: .byte 1\nb: .byte 2\nx = b - a + 4\n.byte x", "010205"},
    {"difference across alignment", "a: .byte 1\n.balign 4\nb: .byte 2\n.byte b - a", "010000000204"},
    {"late difference too large for a byte", "a: .balign 4\n.space 256\nb:\n.byte b - a", "",
     "Error: value of 256 too large for field of 1 bytes at 256"},
    {"late difference of minus one fits", "a: .balign 4\nb:\n.byte a - b - 1\n", "ff"},
    {"division by a label", ".long 1 / a\na:", "", "Error: invalid operands (*ABS* and .data sections) for `/'"},
    // Found by fuzzing: a file that includes itself went on until memory ran out.
    {"a file including itself", ".byte 1\n.include \"in.s\"", "", "Fatal error: files included too deeply"},
    {"comparisons are all ones", ".byte 1 < 2, 2 < 1, 3 == 3", "ff00ff"},
    {"local labels", "1: .byte 1\n1: .byte 2f - 1b\n2: .byte 1b - 2b", "0101ff"},
    // Strings.
    {"asciz", ".asciz \"ab\"", "616200"},
    {"string16 with its terminator", ".string16 \"a\"", "61000000"},
    {"string escapes", ".ascii \"\\101\\x42\\n\\t\\\\\"", "41420a095c"},
    {"angle-bracket characters", ".ascii \"a\" <66> \"c\"", "614263"},
    // Space and fill.
    {"space with a wide fill", ".space 4, 0x1234", "34343434", "value 0x1234 truncated to 0x34", ".data", 4},
    {"ds.w reserves words", ".ds.w 3\n.byte 1", "00000000000001"},
    {"fill of eight-byte units", ".fill 2, 8, 0x11223344", "44332211000000004433221100000000"},
    {"fill size clamped", ".fill 1, 9, 1", "0100000000000000", ".fill size clamped to 8"},
    {"zero space warns", ".space 0\n.byte 9", "09", ".space repeat count is zero, ignored"},
    {"space of a late size", ".space b - a, 7\na: .byte 1\nb:", "0701"},
    // LEB128.
    {"uleb128", ".uleb128 300, 0, 127, 128", "ac02007f8001"},
    {"sleb128", ".sleb128 -1, 63, 64, -65", "7f3fc000bf7f"},
    {"uleb128 of a bignum", ".uleb128 0x100000000", "8080808010"},
    {"uleb128 of a late difference", ".uleb128 b - a\na: .space 200\nb:",
     "c801" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
    // Floats.
    {"float literals", ".float 1.5, 0.1, -0, 0f1.5", "0000c03fcdcccc3d000000800000c03f"},
    {"double literals", ".double 1.5, 1e300", "000000000000f83f9c7500883ce4377e"},
    {"infinities and NaN", ".float inf, -inf, nan", "0000807f000080ffffffff7f"},
    {"float too large", ".float 1e39", "ffffff7f", "Error: cannot create floating-point number"},
    {"exact float bits", ".float 0f:3f800000", "0000803f"},
    {"huge decimal exponent", ".double 1e99999999999999999999", "",
     "Error: cannot create floating-point number"},
    {"tiny denormal", ".double 4.9e-324", "0100000000000000"},
    // Alignment and location.
    {"align is a power of two", ".byte 1\n.align 3\n.byte 2", "010000000000000002"},
    {"align alone is four", ".byte 1\n.align\n.byte 2", "0100000002"},
    {"balign needs a power of two", ".balign 3", "", "Error: alignment not a power of 2"},
    {"p2alignw pattern", ".byte 1, 2\n.p2alignw 2, 0x1234\n.byte 3", "0102341203"},
    {"p2alignw at an odd offset", ".byte 1\n.p2alignw 2, 0x1234\n.byte 2", "",
     "Error: alignment padding (3 bytes) not a multiple of 2"},
    {"balignl without fill", ".byte 1\n.balignl 16\n", "01000000000000000000000000000000",
     "Warning: expected fill pattern missing"},
    {"org moves forward", ".byte 1\n.org 4, 0xee\n.byte 2", "01eeeeee02"},
    {"org backwards", ".byte 1, 2, 3\n.org 1\n", "010203", "Error: attempt to move .org backwards"},
    {"sizes that never settle", ".uleb128 e - a\na:\n.org 129\ne:", "",
     "Fatal error: Infinite loop encountered whilst attempting to compute the addresses of symbols in section .data"},
    // Bundles.
    {"locked bundle is not split", ".bundle_align_mode 4\n.byte 1,2,3,4,5,6,7,8,9,10\n.bundle_lock\n"
     ".4byte 0x11111111, 0x22222222\n.bundle_unlock\n.byte 0xee", "0102030405060708090a0000000000001111111122222222ee"},
    {"bundle too large", ".bundle_align_mode 2\n.bundle_lock\n.4byte 1, 2\n.bundle_unlock", "",
     "Error: .bundle_lock sequence is 8 bytes, but bundle size only 4"},
    {"bundle left open", ".bundle_align_mode 2\n.bundle_lock\n.byte 1", "", "in.s:3: Error: .bundle_lock with no matching .bundle_unlock"},
    {"unlock without lock", ".bundle_unlock", "", "Error: .bundle_unlock without preceding .bundle_lock"},
    // Symbols.
    {"set twice", ".set x, 1\n.set x, 2\n.byte x", "02"},
    {"equiv twice", ".equiv x, 1\n.equiv x, 2\n.byte x", "01", "Error: symbol `x' is already defined"},
    {"defsym is redefinable", ".byte k\n.set k, 3\n.byte k", "0203", "", ".data"},
    {"weakref loop", ".weakref a, b\n.weakref b, a", "", "b: would close weakref loop: b => a => b"},
    {"definition loop", "a = b\nb = a\n.long a", "", "Error: symbol definition loop encountered at `a'"},
    {"forward reference loop", "c == d\nd == c\n.weakref w, c\n.long w", "",
     "Error: symbol definition loop encountered at `c'"},
    {"undefined local label", ".long 1f", "", "Error: local label `\"1\" (instance number 1 of a fb label)' is not defined"},
    {"fail below 500", ".fail 499", "", "Error: .fail 499 encountered"},
    {"fail from 500", ".fail 500", "", "Warning: .fail 500 encountered"},
    {"error directive", ".error \"stop here\"", "", "Error: stop here"},
    {"unknown directive", ".frobnicate 1", "", "Error: unknown pseudo-op: `.frobnicate'"},
    // Conditionals.
    {"if zero takes else", ".if 0\n.byte 1\n.else\n.byte 2\n.endif", "02"},
    {"first true branch only", ".if 1\n.byte 1\n.elseif 1\n.byte 2\n.else\n.byte 3\n.endif", "01"},
    {"false branch hides nested ifs", ".if 0\n.if undefined_symbol\n.byte 1\n.endif\n.endif\n.byte 2", "02"},
    {"ifdef of a referenced symbol", ".byte 0\n.long u - u\n.ifdef u\n.byte 1\n.else\n.byte 2\n.endif",
     "000000000002"},
    {"ifb and ifnb", ".ifb\n.byte 1\n.endif\n.ifnb x\n.byte 2\n.endif", "0102"},
    {"ifc trims blanks", ".ifc a , b\n.byte 1\n.endif\n.ifc a ,a\n.byte 2\n.endif", "02"},
    {"ifeqs", ".ifeqs \"x\", \"x\"\n.byte 1\n.endif\n.ifnes \"x\", \"y\"\n.byte 2\n.endif", "0102"},
    {"bad ifdef opens nothing", ".ifdef 3\n.endif", "", "Error: \".endif\" without \".if\""},
    {"unterminated conditional", ".byte 1\n.if 1\n.byte 2", "0102", "in.s:3: Error: here is the start of the unterminated conditional"},
    {"duplicate else", ".if 1\n.else\n.else\n.endif", "", "Error: duplicate \".else\""},
    // Macros and repetition.
    {"macro with defaults", ".macro m a, b=5\n.byte \\a, \\b\n.endm\nm 1\nm 2, 3", "01050203"},
    {"macro keyword arguments", ".macro m a, b\n.byte \\a, \\b\n.endm\nm 1, b=2\nm b=4, a=3", "01020304"},
    {"macro vararg", ".macro m a, rest:vararg\n.byte \\a\n.byte \\rest\n.endm\nm 1, 2, 3", "010203"},
    {"macro call count", ".macro m\n.byte \\@\n.endm\nm\nm\nm", "000102"},
    {"macro token pasting", ".macro m a\n.byte \\a\\()0\n.endm\nm 1", "0a"},
    {"required argument", ".macro m a:req\n.byte \\a\n.endm\nm", "", "Missing value for required parameter `a' of macro `m'"},
    {"nested macro definitions", ".macro outer\n.macro inner\n.byte 9\n.endm\n.endm\nouter\ninner", "09"},
    {"exitm", ".macro m\n.byte 1\n.exitm\n.byte 2\n.endm\nm", "01"},
    {"rept", ".rept 3\n.byte 7\n.endr", "070707"},
    {"irp", ".irp r, 1, 2, 3\n.byte \\r\n.endr", "010203"},
    {"irpc", ".irpc c, 123\n.byte \\c\n.endr", "010203"},
    {"irpc quoted blank", ".irpc c, \"a b\"\n.ascii \"\\c\"\n.endr", "612062"},
    {"purgem", ".macro m\n.byte 1\n.endm\n.purgem m\nm", "", "Error: bad instruction `m'"},
    {"alternate macro locals", ".altmacro\n.macro m\nLOCAL l\nl: .byte 1\n.endm\nm\nm", "0101"},
    // Scrubbing.
    {"comments are removed", ".byte 1 @ a comment\n/* a\n   block */ .byte 2\n# a line comment\n.byte 3 ; .byte 4",
     "01020304"},
    {"line markers", "# 40 \"other.s\"\n.byte 300", "2c", "other.s:40: Warning: value 0x12c truncated"},
    {"linefile zero", ".linefile 0 \"in.s\"\n.byte 300", "2c", "in.s: Warning: value 0x12c truncated"},
    {"negative linefile", ".linefile -3 \"in.s\"\n.byte 300", "2c", "in.s:3: Warning: value 0x12c"},
    {"missing final newline", ".byte 1", "01", "end of file not at end of a line; newline inserted"},
    // Sections.
    {"subsections join in order", ".byte 1\n.data 1\n.byte 2\n.data 0\n.byte 3", "010302"},
    {"pushsection and popsection", ".byte 1\n.pushsection .data, 2\n.byte 2\n.popsection\n.byte 3", "010302"},
    {"previous", ".byte 1\n.section .foo\n.previous\n.byte 2", "0102"},
    {"struct counts in the absolute section", ".struct 0\nf1: .space 4\nf2: .space 2\n.data\n.byte f2, .keshversion. / 10000",
     "0402"},
};

// How often `what` stands in `text`.
size_t times_in(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes behind each match, so overlapping matches count once ("aa" stands once in
  // "aaa"). The fragment must not be empty: an empty one matches without moving the position
  // forward, and the loop would not end. The caller handles the empty message separately for that
  // reason.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Runs each row as its own assembler call in its own directory. The expected message sorts the row
// into one of two paths: a failure must exit with 1 and leave no object, anything else must exit
// with 0 and give the exact section bytes.
TEST(KeshDirectives, BytesAndMessages) {
  for (const Bytes_case& c : byte_cases) {
    SCOPED_TRACE(c.name);
    harness::Temp_dir dir;
    std::string source = std::string(".data\n") + c.source;
    // Rows are written without their last newline. Adding it here keeps the end-of-file warning
    // out of their stderr, which would otherwise break the rows that expect silence; one row goes
    // without it to get that very warning.
    if (std::string(c.name) != "missing final newline") source += "\n";
    std::vector<std::string> extra;
    // With k=2 from the command line the first .byte k gives 02, and after .set k, 3 the second
    // gives 03. An ordinary symbol definition in the source could not show that the two mix.
    if (std::string(c.name) == "defsym is redefinable") extra = {"--defsym", "k=2"};
    kesh_test::Assembled a = kesh_test::assemble(dir, source, extra);
    std::string want_message = c.message;
    // The search is case-sensitive and looks at the row's fragment, not at the real output. The
    // weakref row and the missing macro argument quote text without "Error", hence the extra
    // words. A new failing row must contain one of these fragments, or it is held to exit status
    // 0; a new warning row must avoid them.
    bool is_error = want_message.find("Error") != std::string::npos || want_message.find("Fatal") != std::string::npos ||
                    want_message.find("loop") != std::string::npos ||
                    want_message.find("Missing value") != std::string::npos ||
                    want_message.find("bad floating") != std::string::npos;
    // Without an expected message stderr has to be completely empty, so a stray warning fails the
    // row. With one, other messages beside it are tolerated and just the number of matches counts.
    if (want_message.empty())
      EXPECT_EQ(a.run.err, "");
    else
      EXPECT_EQ(times_in(a.run.err, want_message), c.times) << a.run.err;
    // Errors such as .org moving backwards are met halfway through a source whose earlier bytes
    // were fine; the object must be withheld all the same. The continue skips the byte comparison,
    // since there is no object to read.
    if (is_error) {
      EXPECT_EQ(a.run.status, 1);
      EXPECT_FALSE(a.elf) << "the object stays after an error";
      continue;
    }
    EXPECT_EQ(a.run.status, 0) << a.run.err;
    // ASSERT leaves the whole test function, not just this row, so the rows after it do not run.
    // It is needed because the next lines dereference the result.
    ASSERT_TRUE(a.elf);
    const harness::Elf_section* s = a.elf->section(c.section);
    // The section has to be there even for a row that emits nothing, such as ".fail 500", where
    // the expected bytes are empty.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kesh_test::hex(s->data), c.bytes);
  }
}

// Relocations that data leaves behind.
TEST(KeshDirectives, DataRelocations) {
  // Each operand shape is written once in a row, so the offsets tell which operand made which
  // relocation: six words at 0 to 20, the .short at 24, the .byte at 26. The .reloc line adds a
  // second entry at offset 0 without adding bytes.
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.data
x = ext + 8
here:	.long ext, x, here, local + 4, ext - ., ext(got)
	.short ext
	.byte ext
	.reloc 0, R_ARM_NONE, ext
	.section .rodata
local:	.long 1, 2
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_TRUE(a.elf);
  // Labels defined in the source are expressed through their section: here becomes .data and local
  // + 4 becomes .rodata with 4 left in the word. The undefined ext keeps its own name, also when
  // reached through x. Subtracting the current place turns the type from absolute to PC-relative.
  struct Want {
    uint64_t offset;
    unsigned type;
    const char* symbol;
  } want[] = {{0, elf::R_ARM_ABS32, "ext"},    {0, elf::R_ARM_NONE, "ext"},   {4, elf::R_ARM_ABS32, "ext"},
              {8, elf::R_ARM_ABS32, ".data"}, {12, elf::R_ARM_ABS32, ".rodata"}, {16, elf::R_ARM_REL32, "ext"},
              {20, elf::R_ARM_GOT_BREL, "ext"}, {24, elf::R_ARM_ABS16, "ext"}, {26, elf::R_ARM_ABS8, "ext"}};
  std::vector<harness::Elf_reloc> got = a.elf->relocs_for(".data");
  // Must stop the test on a mismatch, because the loop below runs over the relocations found and
  // uses the same index into want. The order counts too, including the order of the two entries at
  // offset 0.
  ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
  for (size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].rel.r_offset, want[k].offset);
    EXPECT_EQ(got[k].rel.r_type, want[k].type);
    EXPECT_EQ(got[k].symbol, want[k].symbol);
  }
  // The addends live in the section's bytes.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".data")->data),
            "00000000" "08000000" "00000000" "04000000" "00000000" "00000000" "0000" "00");
}

// Section attributes, groups and symbol attributes of the ELF directives.
TEST(KeshDirectives, ElfSectionsAndSymbols) {
  // One source covers many attributes at once. The attributes of g are given before the label
  // itself, so they have to survive until the symbol is defined.
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.section .rodata.str1.1,"aMS",%progbits,1
s:	.asciz "x"
	.section .text.f,"axG",%progbits,grp,comdat
	.section .data.g,"awG",%progbits,grp,comdat
	.long 1
	.section .init_array,"aw",%progbits
	.section .mine,"aw",%nobits
	.zero 8
	.section .note.ZOV-stack,"",%progbits
	.section .ARM.exidx,"a",%exidx
	.4byte 0
	.section .ARM.exidx,"a",%exidx
	.4byte 0
	.globl g
	.type g, %object
	.size g, 4
	.hidden g
	.data
g:	.long 2
	.weak w
	.long w
	.comm c, 16, 8
	.local lc
	.comm lc, 8, 4
	.ident "kesh test"
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // The source asks for %progbits on .init_array. That draws a warning but not a failure, and the
  // section type checked further down is still SHT_INIT_ARRAY.
  EXPECT_NE(a.run.err.find("ignoring incorrect section type for .init_array"), std::string::npos);
  ASSERT_TRUE(a.elf);
  const harness::Elf_section* str = a.elf->section(".rodata.str1.1");
  ASSERT_NE(str, nullptr);
  // Compared for equality, so the flag string "aMS" must set these three flags and no others. The
  // entry size in the next check comes from the trailing 1 of the directive.
  EXPECT_EQ(str->hdr.sh_flags, elf::SHF_ALLOC | elf::SHF_MERGE | elf::SHF_STRINGS);
  EXPECT_EQ(str->hdr.sh_entsize, 1u);
  EXPECT_EQ(a.elf->section(".init_array")->hdr.sh_type, elf::SHT_INIT_ARRAY);
  EXPECT_EQ(a.elf->section(".ARM.exidx")->hdr.sh_flags, elf::SHF_ALLOC | elf::SHF_LINK_ORDER)
      << "entering the section again keeps its link-order flag";
  EXPECT_EQ(a.elf->section(".mine")->hdr.sh_type, elf::SHT_NOBITS);
  // A .zero in a %nobits section still counts towards its size, although such a section takes no
  // room for contents in the file.
  EXPECT_EQ(a.elf->section(".mine")->hdr.sh_size, 8u);
  const harness::Elf_section* group = a.elf->section(".group");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->hdr.sh_type, elf::SHT_GROUP);
  // Both grouped sections name the same signature grp, so they share one group: a flag word and
  // two section indices, 3 * 4 = 12 bytes. The first word is 1, the ELF flag for COMDAT.
  EXPECT_EQ(group->data.size(), 12u);
  EXPECT_EQ(kesh_test::hex(group->data.substr(0, 4)), "01000000");
  EXPECT_TRUE(a.elf->section(".text.f")->hdr.sh_flags & elf::SHF_GROUP);
  // The string of .ident follows a leading zero byte and has its own terminator: 00, "kesh test",
  // 00.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".comment")->data), "006b6573682074657374" "00");
  auto g = a.elf->symbol("g");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->bind(), elf::STB_GLOBAL);
  EXPECT_EQ(g->type(), elf::STT_OBJECT);
  EXPECT_EQ(g->sym.st_size, 4u);
  EXPECT_EQ(g->sym.st_other, elf::STV_HIDDEN);
  EXPECT_EQ(a.elf->symbol("w")->bind(), elf::STB_WEAK);
  auto c = a.elf->symbol("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sym.st_shndx, elf::SHN_COMMON);
  EXPECT_EQ(c->sym.st_size, 16u);
  // For a common symbol ELF stores the alignment in st_value, not an address, so 8 is the third
  // operand of .comm and 16 above is the second.
  EXPECT_EQ(c->sym.st_value, 8u);
  auto lc = a.elf->symbol("lc");
  ASSERT_TRUE(lc);
  EXPECT_EQ(lc->bind(), elf::STB_LOCAL);
  // .local before .comm turns the common symbol into a real allocation, so lc has a section index
  // where c has SHN_COMMON. The lookup relies on sections() being in section header order.
  EXPECT_EQ(a.elf->sections()[lc->sym.st_shndx].name, ".bss");
  EXPECT_EQ(a.elf->symbol("s")->bind(), elf::STB_LOCAL);
}

// Call-frame information from the .cfi directives.
TEST(KeshDirectives, CallFrameInformation) {
  // Two functions with separate frames: the first changes its state twice, the second has no
  // instructions of its own. Going to offset -8 is there to force the signed form of the CFA
  // offset, as the unsigned operand cannot hold it.
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.text
f:	.cfi_startproc
	.4byte 0
	.cfi_def_cfa_offset 8
	.cfi_offset r14, -4
	.4byte 0
	.cfi_def_cfa_offset -8
	.cfi_endproc
h:	.cfi_startproc
	.4byte 0
	.cfi_endproc
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  const harness::Elf_section* eh = a.elf->section(".eh_frame");
  ASSERT_NE(eh, nullptr);
  // One common record shared by both frames: version 1, "zR", factors 2 and -4,
  // return column 14, FDE encoding 0x1b, CFA = r13 + 0.
  std::string data = kesh_test::hex(eh->data);
  // 34 digits are 17 bytes: length 16, id 0, version, "zR" with its terminator, the two factors,
  // the return column, an augmentation length of 1 and the encoding. With the three bytes 0c 0d 00
  // that set the CFA the record is 20 bytes, which is the length field of 4 plus 16, with no
  // padding.
  EXPECT_EQ(data.substr(0, 34), "10000000" "00000000" "017a5200" "027c0e01" "1b");
  EXPECT_NE(data.find("0c0d00"), std::string::npos);
  // Frame 1: advance 4 bytes (0x42), def_cfa_offset 8, offset r14 factored 1,
  // advance again, def_cfa_offset_sf 2.
  EXPECT_NE(data.find("420e088e0142130200"), std::string::npos) << data;
  std::vector<harness::Elf_reloc> rel = a.elf->relocs_for(".eh_frame");
  // One relocation for the start address of each frame. The references from the frames back to the
  // common record stay inside the section and need none. The type is REL32 because encoding 0x1b
  // is PC-relative.
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_EQ(rel[0].rel.r_type, elf::R_ARM_REL32);
  EXPECT_EQ(rel[0].symbol, ".text");

  // .debug_frame only: id 0xffffffff, no augmentation, the start address absolute.
  harness::Temp_dir dir2;
  kesh_test::Assembled d = kesh_test::assemble(dir2, R"(
	.cfi_sections .debug_frame
	.text
	.cfi_startproc
	.4byte 0
	.cfi_offset 70, 8
	.cfi_endproc
)");
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // Naming .debug_frame in .cfi_sections replaces the default, so no .eh_frame may appear beside
  // it.
  EXPECT_EQ(d.elf->section(".eh_frame"), nullptr);
  const harness::Elf_section* df = d.elf->section(".debug_frame");
  ASSERT_NE(df, nullptr);
  std::string dd = kesh_test::hex(df->data);
  EXPECT_EQ(dd.substr(0, 26), "0c000000" "ffffffff" "01" "00" "027c0e");
  // Register 70 (0x46) is too large for the six-bit register field of the short offset opcode, and
  // 8 divided by the data factor -4 is -2, which as a signed LEB128 is 0x7e. That gives opcode
  // 0x11 with 46 and 7e, after the 0x42 that advances over the 4 bytes.
  EXPECT_NE(dd.find("42" "11" "46" "7e"), std::string::npos) << "a positive offset needs the signed form: " << dd;
  std::vector<harness::Elf_reloc> dr = d.elf->relocs_for(".debug_frame");
  // Unlike in .eh_frame, the frame's pointer to its common record is an offset into the section
  // that needs a relocation too. It stands before the start address, hence the order of the two
  // names.
  ASSERT_EQ(dr.size(), 2u);
  EXPECT_EQ(dr[0].symbol, ".debug_frame");
  EXPECT_EQ(dr[1].symbol, ".text");

  harness::Temp_dir dir3;
  kesh_test::Assembled bad = kesh_test::assemble(dir3, ".text\n.cfi_def_cfa_offset 8\n.cfi_startproc\n.cfi_startproc\n");
  EXPECT_EQ(bad.run.status, 1);
  EXPECT_NE(bad.run.err.find("in.s:2: Error: CFI instruction used without previous .cfi_startproc"), std::string::npos);
  EXPECT_NE(bad.run.err.find("in.s:4: Error: previous CFI entry not closed (missing .cfi_endproc)"), std::string::npos);
  EXPECT_NE(bad.run.err.find("Error: open CFI at the end of file; missing .cfi_endproc directive"), std::string::npos);
}

// A frame description written by the source gets its advances shortened.
TEST(KeshDirectives, SourceWrittenFramesAreShortened) {
  const char* source = R"(
	.text
.LFB0:	.4byte 0, 0, 0
.LFE0:
	.section .eh_frame,"a",%progbits
.Lframe1:
	.4byte .LECIE1-.LSCIE1
.LSCIE1:
	.4byte 0
	.byte 1
	.asciz "zR"
	.uleb128 1
	.sleb128 -4
	.byte 14
	.uleb128 1
	.byte 0x1b
	.byte 0xc, 13, 0
	.p2align 2
.LECIE1:
	.4byte .LEFDE1-.LASFDE1
.LASFDE1:
	.4byte .LASFDE1-.Lframe1
	.4byte .LFB0-.
	.4byte .LFE0-.LFB0
	.uleb128 0
	.byte 4
	.4byte 3
	.byte 0xe, 8
	.byte 4
	.4byte 300
	.byte 4
	.4byte .LFE0-.LFB0
	.p2align 2
.LEFDE1:
)";
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, source);
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  // The common record is 4 + 16 = 20 bytes, so the frame starts at digit 40. As written, its
  // contents after the length field would be 30 bytes, padded to 32. Shortening the three advances
  // from 5 bytes each to 1, 3 and 1 leaves exactly 20, so no padding follows. The comparison runs
  // to the end of the section and would notice any.
  std::string d = kesh_test::hex(a.elf->section(".eh_frame")->data);
  // advance_loc4 3 is 0x43, 300 becomes advance_loc2, the label difference
  // (12 bytes, code alignment 1) is relaxed to 0x4c; the length shrinks to 20.
  EXPECT_EQ(d.substr(40), "14000000" "18000000" "00000000" "0c000000" "00" "43" "0e08" "032c01" "4c");
  harness::Temp_dir dir2;
  kesh_test::Assembled t = kesh_test::assemble(dir2, source, {"--traditional-format"});
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  // 04 is the four-byte advance and 03000000 its operand, the first advance just as the source
  // spells it.
  EXPECT_NE(kesh_test::hex(t.elf->section(".eh_frame")->data).find("0403000000"), std::string::npos)
      << "--traditional-format keeps the source's advances";
}

// Line information: .file/.loc from a compiler, and -g for hand-written code.
TEST(KeshDirectives, LineInformation) {
  harness::Temp_dir dir;
  // The path is given as one string, so the assembler has to split "dir/src.c" itself: the
  // directory goes into the directory table and the file entry refers to it by number.
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.file 1 "dir/src.c"
	.text
	.loc 1 3
	.4byte 0
	.loc 1 20
	.4byte 0
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  const harness::Elf_section* line = a.elf->section(".debug_line");
  ASSERT_NE(line, nullptr);
  std::string d = kesh_test::hex(line->data);
  // Version 2, minimum instruction length 2, line base -5, range 14, opcode base 13.
  EXPECT_EQ(d.substr(8, 4), "0200");
  // In version 2 the header starts with a 4-byte length, a 2-byte version and a 4-byte header
  // length. The version is therefore at digit 8 and the fixed parameters at digit 20; fb is -5 as
  // a signed byte.
  EXPECT_EQ(d.substr(20, 10), "0201fb0e0d");
  EXPECT_NE(d.find("64697200"), std::string::npos) << "include directory";
  // "src.c" and its terminator, then directory number 1, and zeros for the modification time and
  // the size.
  EXPECT_NE(d.find("7372632e6300010000"), std::string::npos) << "file entry";
  // The one place that needs an address is the set_address at the start of the sequence; later
  // rows are steps from there.
  EXPECT_EQ(a.elf->relocs_for(".debug_line").size(), 1u);
  // No compilation unit of the assembler's own: the .loc came from a compiler... except
  // that there is no .debug_info in the source, so one is generated.
  EXPECT_NE(a.elf->section(".debug_info"), nullptr);

  // -g: the assembler's own line numbers, one entry per source line.
  harness::Temp_dir dir4;
  kesh_test::Assembled g = kesh_test::assemble(dir4, ".text\nf:\n\tmov r0, #1\n\tadd r0, r0, #2 ; add r1, r1, #1\n\n\n\tbx lr\n",
                                               {"-g"});
  ASSERT_EQ(g.run.status, 0) << g.run.err;
  std::string gl = kesh_test::hex(g.elf->section(".debug_line")->data);
  // set_address, line 3 at 0; line 4 at 4 (two instructions, one entry);
  // line 7 at 12; advance_pc 4 and end_sequence.
  EXPECT_EQ(gl.substr(gl.size() - 30), "000502" "00000000" "14" "2f" "4d" "0202" "000101") << gl;
  EXPECT_EQ(g.elf->relocs_for(".debug_line").size(), 1u);
  EXPECT_NE(g.elf->section(".debug_info"), nullptr);
  EXPECT_NE(g.elf->section(".debug_aranges"), nullptr);

  // The prefix map rewrites directories written into the line table.
  harness::Temp_dir dir2;
  kesh_test::Assembled m = kesh_test::assemble(dir2, ".file 1 \"/build/tree/src.c\"\n.text\n.loc 1 1\n.4byte 0\n.loc 1 2\n",
                                               {"--debug-prefix-map", "/build/tree=/src"});
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  std::string md = m.elf->section(".debug_line")->data;
  // The explicit length keeps the terminator in the needle, so /src must be a whole directory name
  // and not the start of a longer one.
  EXPECT_NE(md.find(std::string("/src\0", 5)), std::string::npos);

  // The compiler's form: directory and file as two strings.
  harness::Temp_dir dir5;
  kesh_test::Assembled two = kesh_test::assemble(dir5, ".file 1 \"/work\" \"two.c\"\n.text\n.loc 1 1\n.4byte 0\n.loc 1 2\n");
  ASSERT_EQ(two.run.status, 0) << two.run.err;
  std::string td = two.elf->section(".debug_line")->data;
  // Fourteen bytes spanning two tables: "/work" with its terminator, the empty string that ends
  // the directory table, "two.c" with its terminator, and directory number 1.
  EXPECT_NE(td.find(std::string("/work\0\0two.c\0\1", 14)), std::string::npos) << kesh_test::hex(td);
  // Looks at md, the table from the prefix-map run above: the old prefix must be gone altogether,
  // not just joined by the new one.
  EXPECT_EQ(md.find("/build/tree"), std::string::npos);
}

// The version 5 line table: a file entry with an MD5 digest asks for it,
// file 0 is then file 1's copy and directory 0 the current directory, names
// are offsets into .debug_line_str.  Line steps below the special opcodes'
// range take DW_LNS_advance_line.
TEST(KeshDirectives, LineTableVersion5AndLineSteps) {
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.file 1 "/w" "x.c" md5 0x00112233445566778899aabbccddeeff
	.file 2 "/w/inc" "y.h" md5 0xffeeddccbbaa99887766554433221100
	.text
	.loc 1 20
	mov r0, r0
	.loc 2 3
	mov r0, r0
	.loc 1 2 7
	mov r0, r0
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  const harness::Elf_section* line = a.elf->section(".debug_line");
  const harness::Elf_section* str = a.elf->section(".debug_line_str");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(str, nullptr);
  std::string d = kesh_test::hex(line->data);
  // Version 5, address size 4, no segment selector; min. instruction length
  // 2, one op per instruction, is_stmt, line base -5, range 14, opcode base 13.
  EXPECT_EQ(d.substr(8, 8), "05000400");
  // Version 5 puts the address size and the segment selector size between the version and the
  // header length, which moves the parameters from digit 20 to 24. The additional 01 after the
  // first byte is the number of operations per instruction.
  EXPECT_EQ(d.substr(24, 12), "020101fb0e0d");
  // Directories: one format (path, line_strp) and three entries (the
  // current directory, /w, /w/inc); files: three
  // formats (path, directory index as udata, MD5 as data16) and three
  // entries, file 0 a copy of file 1.
  EXPECT_NE(d.find("0101" "1f" "03"), std::string::npos) << d;
  EXPECT_NE(d.find("03" "011f" "020f" "051e" "03"), std::string::npos) << d;
  // The digest is written as one hexadecimal number but is stored in reading order, not
  // little-endian like other numbers, so its digits can be searched for unchanged.
  const std::string md5 = "00112233445566778899aabbccddeeff";
  size_t first = d.find(md5);
  ASSERT_NE(first, std::string::npos) << d;
  // Starting 32 digits later skips the first copy of the 16-byte digest, so this finds a second
  // one.
  EXPECT_NE(d.find(md5, first + 32), std::string::npos) << "file 0 repeats file 1";
  EXPECT_NE(d.find("ffeeddccbbaa99887766554433221100"), std::string::npos);
  // The leading zero ends the string before /w. That string is left out of the comparison because
  // the current directory differs between runs. Length: 1 + 3 + 7 + 4 + 4 = 19.
  EXPECT_NE(str->data.find(std::string("\0/w\0/w/inc\0x.c\0y.h\0", 19)), std::string::npos) << str->data;
  EXPECT_TRUE(str->hdr.sh_flags & elf::SHF_MERGE);
  // Six offsets into .debug_line_str (x.c once in it) and the address.
  EXPECT_EQ(a.elf->relocs_for(".debug_line").size(), 3u + 3u + 1u);
  // 1 -> 20: advance_line 19; 20 -> 3: advance_line -17, not a special opcode.
  EXPECT_NE(d.find("0313"), std::string::npos) << d;
  // The special opcodes reach line steps from -5 to 8, so both 19 and -17 fall outside. As a
  // signed LEB128, -17 is 128 - 17 = 111, or 0x6f.
  EXPECT_NE(d.find("036f"), std::string::npos) << d;

  // Without MD5 on every file the table has no MD5 column; `.file 0` names
  // the primary file and the compilation directory.
  harness::Temp_dir dir2;
  // File 0 has a digest and file 1 has none, so the digest column has to be dropped for both; the
  // digest of file 0 alone does not keep it.
  kesh_test::Assembled b = kesh_test::assemble(
      dir2, ".file 0 \"/top\" \"m.c\" md5 1\n.file 1 \"/top\" \"n.h\"\n.text\n.loc 0 4\nmov r0, r0\n.loc 1 9\nmov r0, r0\n");
  ASSERT_EQ(b.run.status, 0) << b.run.err;
  std::string bd = kesh_test::hex(b.elf->section(".debug_line")->data);
  EXPECT_EQ(bd.substr(8, 4), "0500");
  // Two formats, path and directory index, followed by the count of two files. The 051e pair of
  // the table above is absent.
  EXPECT_NE(bd.find("02" "011f" "020f" "02"), std::string::npos) << bd;
  // Equality over the whole section: /top is used as directory by both files but stored once, and
  // the working directory of the run does not appear, since .file 0 supplies the compilation
  // directory. Length: 5 + 4 + 4 = 13.
  EXPECT_EQ(b.elf->section(".debug_line_str")->data, std::string("/top\0m.c\0n.h\0", 13));

  // Only `.file 0`: the generated compilation unit is named after it.
  harness::Temp_dir dir4;
  kesh_test::Assembled c = kesh_test::assemble(dir4, ".file 0 \"/top\" \"m.c\"\n.text\n.loc 0 4\nmov r0, r0\n");
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  ASSERT_NE(c.elf->section(".debug_str"), nullptr);
  EXPECT_NE(c.elf->section(".debug_str")->data.find(std::string("/top/m.c\0", 9)), std::string::npos);

  // Errors.
  struct Bad {
    const char* source;
    const char* message;
  } bad[] = {
      {".file 1 \"a.c\" md5 sym\n", "Error: md5 value too big or not constant"},
      {".file 1 \"a.c\"\n.loc 0 1\nmov r0, r0\n", "Error: file number less than one"},
      {".file -1 \"a.c\"\n", "Error: file number less than one"},
      {".file 0 \"/d\" \"a.c\"\n.file 0 \"/d\" \"b.c\"\n", "Error: file number 0 already allocated"},
  };
  // Each source runs on its own, since one error is enough to fail a run. The second row shows
  // that .loc 0 is refused when there is no .file 0, whereas the sources above that have one may
  // use it.
  for (const Bad& c : bad) {
    harness::Temp_dir dir3;
    kesh_test::Assembled e = kesh_test::assemble(dir3, c.source);
    EXPECT_EQ(e.run.status, 1) << c.source;
    EXPECT_NE(e.run.err.find(c.message), std::string::npos) << c.source << e.run.err;
  }
}

// Compressed debug sections.
TEST(KeshDirectives, CompressedDebugSections) {
  // Two extremes: 4000 equal bytes that compress very well, and 5 bytes that could not even pay
  // for the compression header.
  const char* source = "\t.section .debug_info,\"\",%progbits\n\t.zero 4000\n"
                       "\t.section .debug_str,\"\",%progbits\n\t.ascii \"short\"\n";
  {
    harness::Temp_dir dir;
    kesh_test::Assembled a = kesh_test::assemble(dir, source, {"--compress-debug-sections=zlib-gabi"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const harness::Elf_section* s = a.elf->section(".debug_info");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hdr.sh_flags & elf::SHF_COMPRESSED);
    // The ELF compression header in little-endian words: type 1 is zlib, and 0x0fa0 is 4000, the
    // size before compression.
    EXPECT_EQ(kesh_test::hex(s->data.substr(0, 8)), "01000000a00f0000");
    EXPECT_LT(s->data.size(), 100u);
    EXPECT_EQ(a.elf->section(".debug_str")->data, "short") << "small sections stay as they are";
  }
  {
    harness::Temp_dir dir;
    kesh_test::Assembled a = kesh_test::assemble(dir, source, {"--compress-debug-sections=zlib-ovek"});
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    // In this form the change is marked by the section's name instead of a flag, so the lookup
    // uses .zdebug_info.
    const harness::Elf_section* s = a.elf->section(".zdebug_info");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data.substr(0, 4), "ZLIB");
    // The size before compression again, 0xfa0 = 4000, but as eight bytes in big-endian order
    // directly behind the "ZLIB" mark.
    EXPECT_EQ(kesh_test::hex(s->data.substr(4, 8)), "0000000000000fa0");
  }
}

// Stabs written by the directives.
TEST(KeshDirectives, Stabs) {
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, "\t.stabs \"main:F1\",36,0,7,0x10\n\t.stabn 68,0,3,4\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  const harness::Elf_section* stab = a.elf->section(".stab");
  const harness::Elf_section* str = a.elf->section(".stabstr");
  ASSERT_NE(stab, nullptr);
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->data, std::string("\0in.s\0main:F1\0", 14).substr(0, str->data.size()));
  // Header: string offset of the file name, 2 entries, string table size.
  EXPECT_EQ(kesh_test::hex(stab->data.substr(0, 12)), "01000000" "00000200" "0e000000");
  // An entry is 12 bytes: string offset, type, other, a two-byte description and the value. The
  // offset 6 skips the leading zero and "in.s" with its terminator, 1 + 5. Type 36 is 0x24, the
  // description is 7 and the value 0x10. The .stabn entry below has no string, so its offset is 0.
  EXPECT_EQ(kesh_test::hex(stab->data.substr(12, 12)), "06000000" "24000700" "10000000");
  EXPECT_EQ(kesh_test::hex(stab->data.substr(24, 12)), "00000000" "44000300" "04000000");

  // The assembler's own stabs: the directory and file, the void type, a
  // function from .func to .endfunc whose size is the label difference.
  harness::Temp_dir dir2;
  kesh_test::Assembled g = kesh_test::assemble(dir2, ".data\n.byte 1\n.func fn\nfn: .byte 2\n.endfunc\n", {"--gstabs+"});
  ASSERT_EQ(g.run.status, 0) << g.run.err;
  std::string strings = g.elf->section(".stabstr")->data;
  EXPECT_NE(strings.find(dir2.path() + "/"), std::string::npos);
  EXPECT_NE(strings.find(std::string("in.s\0void:t1=1\0fn:F1\0", 21)), std::string::npos);
  std::string entries = kesh_test::hex(g.elf->section(".stab")->data);
  // The last 20 bytes: the function's opening entry without its string offset, then the whole
  // closing entry. The first has description 4, the line of fn, and value 1, its address after the
  // one data byte. The second has no name and carries the function's size, 1.
  EXPECT_EQ(entries.substr(entries.size() - 40), "2400040001000000" "000000002400000001000000");
}

}  // namespace

namespace {

// Symbol versions: a second name for a defined symbol, renamed references.
TEST(KeshDirectives, SymbolVersions) {
  harness::Temp_dir dir;
  // f gets a second name next to the old one. With @@@ the result depends on whether the symbol is
  // defined: g is, and becomes the default version g@@VER_2 in place of g, while u is not, and
  // becomes the plain reference u@VER_3.
  kesh_test::Assembled a = kesh_test::assemble(dir, R"(
	.data
	.globl f
f:	.4byte 0
	.symver f, f@VER_1
	.globl g
g:	.4byte 0
	.symver g, g@@@VER_2
	.symver u, u@@@VER_3
	.4byte u
	.symver unused, unused@VER_4
)");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_TRUE(a.elf);
  EXPECT_TRUE(a.elf->symbol("f"));
  auto fv = a.elf->symbol("f@VER_1");
  ASSERT_TRUE(fv);
  // The versioned name shares the address of f, which is at the start of .data, and its global
  // binding.
  EXPECT_EQ(fv->sym.st_value, 0u);
  EXPECT_EQ(fv->bind(), elf::STB_GLOBAL);
  EXPECT_TRUE(a.elf->symbol("g@@VER_2"));
  EXPECT_FALSE(a.elf->symbol("g"));
  EXPECT_TRUE(a.elf->symbol("u@VER_3"));
  EXPECT_FALSE(a.elf->symbol("unused@VER_4")) << "an unreferenced versioned reference is dropped";

  harness::Temp_dir dir2;
  // Two @ signs name a default version, which needs a definition; d is merely referenced, so this
  // has to fail.
  kesh_test::Assembled b = kesh_test::assemble(dir2, ".data\n.symver d, d@@VER\n.4byte d\n");
  EXPECT_EQ(b.run.status, 1);
  EXPECT_NE(b.run.err.find("Error: invalid attempt to declare external version name as default in symbol `d@@VER'"),
            std::string::npos)
      << b.run.err;
}

}  // namespace

namespace {

// The binding of a target depends on how it is reached. tgt is used just through its alias and
// stays weak; tgt2 has an alias as well, but the source names it directly.
TEST(KeshDirectives, WeakReferences) {
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, ".data\n.weakref al, tgt\n.long al\n.weakref al2, tgt2\n.long tgt2\n");
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  EXPECT_FALSE(a.elf->symbol("al")) << "aliases never reach the symbol table";
  EXPECT_EQ(a.elf->symbol("tgt")->bind(), elf::STB_WEAK);
  EXPECT_EQ(a.elf->symbol("tgt2")->bind(), elf::STB_GLOBAL) << "a direct reference makes it strong";
  std::vector<harness::Elf_reloc> r = a.elf->relocs_for(".data");
  ASSERT_EQ(r.size(), 2u);
  // The relocation names the target, not the alias the source wrote.
  EXPECT_EQ(r[0].symbol, "tgt");
  EXPECT_EQ(r[1].symbol, "tgt2");
}

}  // namespace
