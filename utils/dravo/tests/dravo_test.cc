// dravo on real inputs (clang objects for several processors, the ARM C
// library), on archives, and on a table of broken files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// One small program that gives each dump something to show: a call to an undefined function for
// the call relocation, a local structure read with an offset, a thread-local variable, and a loop
// whose variables move between registers. Tests look up names such as tl and bump in the output,
// so renaming anything here means changing their expectations too.
const char* const kSource = R"(
extern int ext(int);
int counter = 7;
int bump(void) { return ++counter; }
struct S { int a; double d; };
static struct S s = {1, 2.0};
int f(int x) { return ext(x) + s.a; }
__thread int tl;
int g(int *p, int n) { int t = 0; for (int i = 0; i < n; ++i) t += ext(p[i]) * tl; return t; }
)";

// Puts the program name in front of the arguments. Tests that need a limit or a working directory
// call run themselves, since this takes no options.
Run_result dravo(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"dravo"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// The names of the DIEs of a .debug_info dump, in order.
std::vector<std::string> die_names(const std::string& dump) {
  std::vector<std::string> names;
  // The optional group skips the note printed before a string that is held elsewhere, as in
  // "(indexed string: 0x3): bump", so that the capture is bump in either form. The capture ends at
  // the first blank: a type called "unsigned int" is returned as "unsigned", and expected lists
  // must be written that way.
  std::regex re(R"(DW_AT_name\s*:\s*(?:\((?:indexed|indirect) string[^)]*\): )?(\S+))");
  // The iterator keeps pointers into dump and to re, so both have to outlive the loop. A
  // default-constructed iterator marks the end.
  for (std::sregex_iterator it(dump.begin(), dump.end(), re), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

// One processor and the text its dump must contain. An empty arch makes that check pass by itself,
// because find of an empty string succeeds at position 0.
struct Target_row {
  Target target;
  const char* machine;
  const char* reloc;  // a relocation name the object must show
  const char* arch;   // a line of the architecture-specific display, if any
};

// Both byte orders of ARM have the same machine name and call relocation, so their rows check
// different build attributes, one the architecture and the other the floating-point argument
// convention.
const Target_row kTargets[] = {
    {Target::arm, "ARM", "R_ARM_CALL", "  Tag_CPU_arch: v7\n"},
    {Target::armeb, "ARM", "R_ARM_CALL", "  Tag_ABI_VFP_args: VFP registers\n"},
    {Target::aarch64, "AArch64", "R_AARCH64_CALL26", ""},
    {Target::x86_64, "Advanced Micro Devices X86-64", "R_X86_64_PLT32", ""},
    {Target::i386, "Intel 80386", "R_386_PLT32", ""},
    {Target::powerpc, "PowerPC", "R_PPC_PLTREL24", ""},
    {Target::mips, "MIPS R3000", "R_MIPS_CALL16", "\nISA: MIPS32r2\nGPR size: 32\n"},
    {Target::s390x, "IBM S/390", "R_390_PLT32DBL", ""},
};

TEST(Dravo, RealObjectsOfEveryProcessor) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The first flavour carries no debugging information, which is why the debug checks below start
  // at k > 0. The last one compresses the debug sections, so the same text must come out after
  // decompression.
  const std::vector<std::vector<std::string>> flavours = {
      {}, {"-g", "-gdwarf-4"}, {"-gdwarf-5"}, {"-g", "-gz=zlib"}};
  for (const Target_row& t : kTargets) {
    for (size_t k = 0; k < flavours.size(); ++k) {
      // The flavour number is part of the file name because all objects share one directory;
      // without it each flavour would be compiled over the one before.
      std::string name = target_triple(t.target) + std::to_string(k) + ".c";
      std::string obj = compile(dir, name, kSource, t.target, flavours[k]);
      ASSERT_FALSE(obj.empty());
      Run_result r = dravo({"-a", "-w", "-u", "-n", obj});
      SCOPED_TRACE(obj);
      EXPECT_EQ(r.status, 0) << r.err;
      // The exit status alone would not show a problem that was reported and then passed over, so
      // the error stream is searched as well. Warnings are let through here.
      EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find(std::string("  Machine:                           ") + t.machine + "\n"),
                std::string::npos);
      EXPECT_NE(r.out.find(t.reloc), std::string::npos);
      EXPECT_NE(r.out.find(t.arch), std::string::npos) << t.arch;
      // These are the phrases the dump prints in place of a name or value it cannot decode.
      // Finding one means that a form, operation or relocation type went unrecognised, even though
      // the run succeeded.
      for (const char* bad : {"Unrecognized form", "Unknown location op", "<corrupt", "Unknown FORM",
                              "Unknown AT value", "unrecognized:"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
      if (k > 0) {
        EXPECT_NE(r.out.find("DW_AT_producer"), std::string::npos);
        // The name is compared as a whole list element. A plain search for "tl" in the dump could
        // be satisfied by any longer word that contains it.
        std::vector<std::string> names = die_names(r.out);
        EXPECT_NE(std::find(names.begin(), names.end(), "tl"), names.end());
        EXPECT_NE(r.out.find("Line Number Statements:"), std::string::npos);
        EXPECT_EQ(r.err.find("Unable to load/parse"), std::string::npos);
        // The heading of the location list table. The variables of the loop in g have to produce
        // at least one list for it to appear.
        EXPECT_NE(r.out.find("    Offset   Begin            End              Expression\n"), std::string::npos);
      }
    }
  }
}

// Objects of processors beyond the harness's own, straight from clang:
// every relocation type they use has its name, and the machine-specific
// forms of the listing hold.
TEST(Dravo, RealObjectsOfOtherProcessors) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  // The relocation names in shown have a blank on both sides, so that a name cannot be satisfied
  // by a longer one that begins with it. The 64-bit MIPS row looks for whole lines instead: one
  // relocation there holds up to three types, and the second and third are printed on lines of
  // their own.
  struct Row {
    const char* triple;
    const char* machine;
    std::vector<const char*> shown;
  };
  const Row rows[] = {
      {"avr", "Atmel AVR 8-bit microcontroller", {" R_AVR_13_PCREL ", " R_AVR_LO8_LDI_NEG ", " R_AVR_32 "}},
      // clang's objects are of the older numbering (OS ABI "standalone").
      {"msp430", "Texas Instruments msp430 microcontroller", {" R_MSP430_16_BYTE ", " R_MSP430_32 "}},
      {"m68k-linux-gnu", "MC68000", {" R_68K_PLT16 ", " R_68K_32 "}},
      {"riscv64-linux-gnu", "RISC-V", {" R_RISCV_CALL_PLT ", " R_RISCV_PCREL_LO12_I ", " R_RISCV_ADD32 "}},
      {"sparcv9-linux-gnu", "Sparc v9", {" R_SPARC_WPLT30 ", " R_SPARC_GOT10 "}},
      {"mips64el-linux-gnuabi64", "MIPS R3000",
       {" R_MIPS_GPREL16 ", "\n                    Type2: R_MIPS_SUB       \n"
                            "                    Type3: R_MIPS_HI16      \n"}},
      {"powerpc64le-linux-gnu", "PowerPC64", {" R_PPC64_REL24 ", " R_PPC64_TOC16_HA "}},
  };
  // A smaller program than kSource, with no thread-local variable and no floating point. The
  // pointer msg and the external call still require data and code relocations.
  const char* source = "extern int ext(int);\nint counter = 7;\nstatic const char *msg = \"hello\";\n"
                       "int bump(void) { return ++counter; }\nint f(int x) { return ext(x) + msg[x & 3]; }\n";
  Temp_dir dir;
  std::string src = dir.write("other.c", source);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.triple);
    std::string obj = dir.file(std::string(row.triple) + ".o");
    Run_result c = run({"clang", std::string("--target=") + row.triple, "-fintegrated-as", "-O1", "-g", "-c", src,
                        "-o", obj});
    // ASSERT leaves the whole test function, so a triple that this clang cannot compile for also
    // ends the rows after it.
    ASSERT_EQ(c.status, 0) << c.err;
    Run_result r = dravo({"-a", "-w", "-W", obj});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("  Machine:                           ") + row.machine + "\n"), std::string::npos);
    // The wide option given above matters here: it leaves room for long relocation names, which
    // the normal width may cut.
    for (const char* s : row.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s;
    for (const char* bad : {"unrecognized:", "<corrupt", "Unknown FORM"})
      EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  }
}

// DWARF 5 (clang's default) and DWARF 4 describe the same program: the
// dump of either must name the same entries in the same order.
TEST(Dravo, DwarfFiveReadsLikeDwarfFour) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  for (Target t : {Target::arm, Target::x86_64}) {
    // Both versions are compiled from a file of the same name, so each needs its own directory, or
    // the second object would replace the first. The directory is part of the source path, which
    // is why the first name of each dump is left out of the comparison.
    Temp_dir dir;
    Temp_dir dir5;
    std::string v4 = compile(dir, "same.c", kSource, t, {"-g", "-gdwarf-4"});
    std::string v5 = compile(dir5, "same.c", kSource, t, {"-gdwarf-5"});
    Run_result r4 = dravo({"--debug-dump=info", v4});
    Run_result r5 = dravo({"--debug-dump=info", v5});
    EXPECT_EQ(r4.status, 0);
    EXPECT_EQ(r5.status, 0);
    std::vector<std::string> n4 = die_names(r4.out), n5 = die_names(r5.out);
    // The first name is the unit's, the source path, which differs.
    ASSERT_GE(n4.size(), 8u);
    // The comparison below starts at begin() + 1, which is valid only if the list has an element.
    // The larger minimum for DWARF 4 also makes sure that the two lists are not equal merely
    // through being nearly empty.
    ASSERT_GE(n5.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(n4.begin() + 1, n4.end()),
              std::vector<std::string>(n5.begin() + 1, n5.end()));
    // The location lists: DWARF 4's vendor entry-value operation is the
    // standard one of DWARF 5; offsets differ, addresses and expressions not.
    auto locations = [](const std::string& dump) {
      std::vector<std::string> rows;
      // The eight digits at the start of a row are its offset in the section and stay outside the
      // capture, since the two versions lay out their lists differently. What is kept is the begin
      // address, the end address and the expression in parentheses.
      std::regex re(R"(    [0-9a-f]{8} ([0-9a-f]+ [0-9a-f]+ \(.*\))\n)");
      for (std::sregex_iterator it(dump.begin(), dump.end(), re), end; it != end; ++it)
        rows.push_back(std::regex_replace(std::string((*it)[1]), std::regex("DW_OP_ZOV_"), "DW_OP_"));
      return rows;
    };
    Run_result l4 = dravo({"--debug-dump=loc", v4});
    Run_result l5 = dravo({"--debug-dump=loc", v5});
    EXPECT_EQ(l4.status, 0);
    EXPECT_EQ(l5.status, 0);
    EXPECT_NE(l5.out.find("Contents of the .debug_loclists section:"), std::string::npos);
    // Without a minimum the equality below would also hold for two dumps in which the expression
    // matched no row at all.
    EXPECT_GE(locations(l4.out).size(), 5u);
    EXPECT_EQ(locations(l4.out), locations(l5.out));
    EXPECT_NE(r5.out.find("   Version:       5\n"), std::string::npos);
    EXPECT_NE(r5.out.find("DW_AT_str_offsets_base"), std::string::npos);
    // A variable's address: directly in DWARF 4, by index in DWARF 5.
    EXPECT_NE(r4.out.find("\t(DW_OP_addr: 0)\n"), std::string::npos);
    // The operand is an index into the address table, not an address: entry 0 here stands for what
    // the DWARF 4 dump prints as address 0.
    EXPECT_NE(r5.out.find("\t(DW_OP_addrx <0x0>)\n"), std::string::npos);
  }
}

TEST(Dravo, ArmUnwindTablesSucceed) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The array and the values that live across calls make the function save registers and move the
  // stack pointer, so that there is a real sequence of unwind opcodes to decode.
  std::string obj = compile(dir, "w.c",
                            "extern int ext(int, double);\n"
                            "int f(int x) { int a[40]; for (int i = 0; i < 40; ++i) a[i] = ext(i, x * 1.5);"
                            " return a[x & 31] + ext(a[3], 2.0); }\n",
                            Target::arm, {"-funwind-tables"});
  Run_result r = dravo({"-u", obj});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Unwind table index '.ARM.exidx' at offset 0x"), std::string::npos);
  // Model 0 has room for three opcode bytes inside the index entry itself. This function needs
  // more, so its entry uses model 1 and the dump has to follow a reference out of the index to
  // reach the opcodes.
  EXPECT_NE(r.out.find("  Compact model index: 1\n"), std::string::npos);
  // The expected registers depend on the code clang generates for this source, so a change to the
  // function or to its flags can change this line.
  EXPECT_NE(r.out.find("pop {r4, r5, r6, r14}"), std::string::npos);
  EXPECT_NE(r.out.find("  0xb0      finish\n"), std::string::npos);
}

// The frame instructions, listed and interpreted: x86-64 names its
// registers, ARM numbers them.
TEST(Dravo, CallFrameInformation) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string x86 = compile(dir, "x.c", kSource, Target::x86_64, {"-g", "-gdwarf-4"});
  Run_result f = dravo({"--debug-dump=frames", x86});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("Contents of the .eh_frame section:\n"), std::string::npos);
  // On entry to an x86-64 function the return address has just been pushed: the frame address is
  // rsp + 8 and the return address is at cfa-8.
  EXPECT_NE(f.out.find("  DW_CFA_def_cfa: r7 (rsp) ofs 8\n"), std::string::npos);
  EXPECT_NE(f.out.find("  DW_CFA_offset: r16 (rip) at cfa-8\n"), std::string::npos);
  // The capital letter asks for the interpreted form, a table with one row per address, where the
  // small letter lists the instructions one by one.
  Run_result i = dravo({"-wF", x86});
  EXPECT_EQ(i.status, 0) << i.err;
  // The factors explain the listing above: the data factor is -8, so a saved offset of 1 in the
  // file is shown as 1 * -8, which is cfa-8. The return address column is register 16, shown there
  // as rip.
  EXPECT_NE(i.out.find("CIE \"zR\" cf=1 df=-8 ra=16\n"), std::string::npos);
  EXPECT_NE(i.out.find("   LOC           CFA      ra    \n0000000000000000 rsp+8    c-8   \n"), std::string::npos);
  std::string arm = compile(dir, "a.c", kSource, Target::arm, {"-g"});
  Run_result a = dravo({"-wf", arm});
  EXPECT_EQ(a.status, 0) << a.err;
  // An ARM call pushes nothing, so the frame address is the stack pointer itself with offset 0,
  // and the link register r14 has a place in the frame only after the function has stored it.
  EXPECT_NE(a.out.find("  DW_CFA_def_cfa: r13 ofs 0\n"), std::string::npos);
  EXPECT_NE(a.out.find("  DW_CFA_offset: r14 at cfa-4\n"), std::string::npos);
}

// Macro information of DWARF 4 (.debug_macinfo) and DWARF 5 (.debug_macro
// with strings by index).
TEST(Dravo, MacroInformation) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  const char* src = "#define ANSWER 42\n#define SQ(x) ((x)*(x))\nint f(void) { return SQ(ANSWER); }\n#undef ANSWER\n";
  // Without -fdebug-macro clang leaves macros out of the debugging information, even with -g.
  std::string v4 = compile(dir, "m4.c", src, Target::x86_64, {"-g", "-gdwarf-4", "-fdebug-macro"});
  // No version is named here, so this object relies on clang's default being DWARF 5. The version
  // line checked below would reveal a different default.
  std::string v5 = compile(dir, "m5.c", src, Target::arm, {"-g", "-fdebug-macro"});
  Run_result r4 = dravo({"-wm", v4});
  Run_result r5 = dravo({"-wm", v5});
  EXPECT_EQ(r4.status, 0) << r4.err;
  EXPECT_EQ(r5.status, 0) << r5.err;
  EXPECT_NE(r4.out.find(" DW_MACINFO_define - lineno : 2 macro : SQ(x) ((x)*(x))\n"), std::string::npos);
  EXPECT_NE(r4.out.find(" DW_MACINFO_undef - lineno : 4 macro : ANSWER\n"), std::string::npos);
  EXPECT_NE(r5.out.find("  Version:                     5\n"), std::string::npos);
  EXPECT_NE(r5.out.find(" DW_MACRO_define_strx - lineno : 1 macro : ANSWER 42\n"), std::string::npos);
  EXPECT_NE(r5.out.find(" DW_MACRO_undef_strx - lineno : 4 macro : ANSWER\n"), std::string::npos);
}

TEST(Dravo, SectionGroupsOfCxx) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // An inline function that other units may define too is emitted in a COMDAT group named after
  // its mangled name, here _Z5twicei. At -O0 the call is not inlined, so the out-of-line copy, and
  // with it the group, has to exist.
  std::string obj = compile(dir, "g.cc",
                            "inline int twice(int x) { return 2 * x; }\n"
                            "int use(int y) { return twice(y); }\n",
                            Target::arm, {"-O0"});
  Run_result r = dravo({"-g", obj});
  EXPECT_EQ(r.status, 0) << r.err;
  // Section numbers are left open because they depend on the order in which clang writes the
  // sections. The number of members and the name of the first one are fixed.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(
      R"(\nCOMDAT group section \[ +[0-9]+\] `\.group' \[_Z5twicei\] contains 3 sections:\n)"
      R"(   \[Index\]    Name\n   \[ +[0-9]+\]   \.text\._Z5twicei\n)")))
      << r.out;
}

TEST(Dravo, AddressRangesAndPublicNames) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // Version 4 is asked for because the public name sections belong to it; with version 5 the same
  // -gpubnames yields the .debug_names index that the next test reads. Address ranges have to be
  // requested by a flag of their own.
  std::string obj = compile(dir, "a.c", kSource, Target::arm, {"-g", "-gdwarf-4", "-gdwarf-aranges", "-gpubnames"});
  Run_result r = dravo({"-wrpt", obj});
  EXPECT_EQ(r.status, 0) << r.err;
  // The pointer size of 4 fixes the width of the table: addresses and lengths take eight digits
  // each. The length of the code is left open, since it varies with the compiler.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(
      "Contents of the .debug_aranges section:\n\n  Length:                   [0-9]+\n  Version:                  2\n"
      "  Offset into .debug_info:  0x0\n  Pointer Size:             4\n  Segment Size:             0\n\n"
      "    Address    Length\n    00000000 [0-9a-f]{8} \n")))
      << r.out;
  // The repeated group accepts any number of other names before bump, so the test does not depend
  // on the order of the table. A row that does not have the form of offset, tab and name would
  // break the match.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n    Offset\tName\n(    [0-9a-f]+ *\t[a-z]+\n)*    [0-9a-f]+ *\tbump\n")))
      << r.out;
  EXPECT_NE(r.out.find("Contents of the .debug_pubtypes section:"), std::string::npos);
}

TEST(Dravo, NameIndex) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // Both objects go into one directory, so the file is named after the target triple to keep them
  // apart.
  for (Target t : {Target::x86_64, Target::arm}) {
    std::string obj = compile(dir, target_triple(t) + ".c", kSource, t, {"-g", "-gpubnames"});
    Run_result r = dravo({"--debug-dump=drelm_index", obj});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Contents of the .debug_names section:\nVersion 5\n"), std::string::npos);
    // The hash, the abbreviation number and the offset vary, so the expression checks their form.
    // The name, the tag and the kind of index attribute must match exactly.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\] #[0-9a-f]{8} tl: <[0-9]+> DW_TAG_variable DW_IDX_die_offset=<0x[0-9a-f]+>\n)")))
        << r.out;
  }
}

TEST(Dravo, ArmSharedCLibrary) {
  if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  std::string libc = arm_libdir() + "/libc.so.6";
  Run_result r = dravo({"-h", "-l", "-S", "-s", "-r", "-d", "-V", "-n", "-I", libc});
  EXPECT_EQ(r.status, 0) << r.err;
  // A well-formed library must be read without a single warning, which is stricter than exit
  // status 0.
  EXPECT_EQ(r.err, "");
  // Several strings stop just before a count or an offset, because those depend on the library
  // that is installed. Of the symbol versions, "@@" marks a default version that the library
  // defines, while the single "@" followed by a parenthesis is the form with a version index.
  for (const char* want : {
           "  Type:                              DYN (Shared object file)\n",
           "  Flags:                             0x5000400, Version5 EABI, hard-float ABI\n",
           "      [Requesting program interpreter: /lib/ld-linux-armhf.so.3]\n",
           " 0x00000001 (NEEDED)                     Shared library: [ld-linux-armhf.so.3]\n",
           " 0x0000000e (SONAME)                     Library soname: [libc.so.6]\n",
           " 0x0000001e (FLAGS)                      STATIC_TLS\n",
           "Version needs section '.gnu.version_r' contains 1 entries:\n",
           "  000000: Version: 1  File: ld-linux-armhf.so.3  Cnt: 2\n",
           "Version definition section '.gnu.version_d' contains ",
           "  000000: Rev: 1  Flags: BASE  Index: 1  Cnt: 1  Name: libc.so.6\n",
           "@@GLIBC_2.4\n", "@GLIBC_PRIVATE (",
           "Relocation section '.rel.dyn' at offset 0x",
           "R_ARM_RELATIVE", "R_ARM_JUMP_SLOT",
           "Histogram for `.zov.hash' bucket list length (total of ",
           "\nDisplaying notes found in: .note.gnu.build-id\n",
           "   description data: "})
    EXPECT_NE(r.out.find(want), std::string::npos) << want;
  // Through the dynamic section alone.
  Run_result d = dravo({"-s", "-r", "-D", libc});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("Symbol table of `.zov.hash' for image:\n"), std::string::npos);
  EXPECT_NE(d.out.find("'REL' relocation section at offset 0x"), std::string::npos);
  EXPECT_NE(d.out.find("'PLT' relocation section at offset 0x"), std::string::npos);
}

TEST(Dravo, ArmStaticCLibraryArchive) {
  if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  std::string liba = arm_libdir() + "/libc.a";
  Run_result r = dravo({"-h", "-S", "-s", "-r", "-u", "-A", liba});
  // The message is cut at 400 characters because a fault repeated for each member of a large
  // archive would flood the test log.
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
  EXPECT_EQ(r.err, "");
  // Each member is announced by the archive's path with the member's name in parentheses; a thin
  // archive uses square brackets, as ThinArchiveMembers checks.
  EXPECT_NE(r.out.find("\nFile: " + liba + "(printf.o)\n"), std::string::npos);
  Run_result c = dravo({"-c", liba});
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("Index of archive " + liba + ": ("), std::string::npos);
  EXPECT_NE(c.out.find("Contents of binary " + liba + "(printf.o) at offset 0x"), std::string::npos);
  EXPECT_NE(c.out.find("\tprintf\n"), std::string::npos);
}

std::string ar_header(const std::string& name, size_t size) {
  // The fields add up to 16 + 12 + 6 + 6 + 8 + 10 and the two closing characters, 60 bytes, and
  // the 61st takes the terminating zero that snprintf writes. The widths are minimums: a name of
  // more than 16 characters would push the later fields out of place, so long names must go
  // through a name table.
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(h, 60);
}

// A program our own linker wrote, of either byte order: the dump agrees
// with itself about where _start is (entry point, symbol, unwind index,
// debugging information and line table).
TEST(Dravo, ProgramsOurLinkerWrites) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  const char* source = "int counter = 3;\nstatic int add(int a, int b) { return a + b; }\n"
                       "void _start(void) { counter = add(counter, 4); for (;;) {} }\n";
  for (Target t : {Target::arm, Target::armeb}) {
    for (const char* dwarf : {"-gdwarf-4", "-gdwarf-5"}) {
      Temp_dir dir;
      std::string obj = compile(dir, "start.c", source, t, {"-fno-pic", "-O1", "-g", dwarf});
      ASSERT_FALSE(obj.empty());
      std::string exe = dir.file("start");
      // The static link with an explicit entry point needs neither start files nor a C library, so
      // the addresses in the result depend on this object and the linker alone.
      Run_result l = run({"jex.vantor", "-static", "-e", "_start", "-o", exe, obj});
      ASSERT_EQ(l.status, 0) << l.err;
      Run_result r = dravo({"-a", "-w", "-u", exe});
      SCOPED_TRACE(std::string(t == Target::arm ? "arm " : "armeb ") + dwarf);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("  Type:                              EXEC (Executable file)\n"), std::string::npos);
      EXPECT_NE(r.out.find(t == Target::arm ? "little endian\n" : "big endian\n"), std::string::npos);
      std::smatch m;
      // The symbol row supplies the address that the later checks compare with. The size of 24 is
      // six ARM instructions, so the row also depends on the code that -O1 produces for _start.
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\n +\d+: ([0-9a-f]{8}) +24 FUNC +GLOBAL DEFAULT +\d+ _start\n)")))
          << r.out;
      // Most displays print the address without leading zeros, so 000080b4 is turned into 80b4.
      // The address cannot be zero, because the image is loaded from 0x8000.
      const std::string start = m[1].str().substr(m[1].str().find_first_not_of('0'));
      EXPECT_NE(r.out.find("  Entry point address:               0x" + start + "\n"), std::string::npos);
      // The value 1 in the second word of an index entry means that the function cannot be
      // unwound, so no opcodes follow.
      EXPECT_NE(r.out.find("\n0x" + start + " <_start>: 0x1 [cantunwind]\n"), std::string::npos);
      EXPECT_NE(r.out.find("  LOAD           0x000000 0x00008000 0x00008000 "), std::string::npos);
      EXPECT_NE(r.out.find("   00     .text .ARM.exidx \n"), std::string::npos);
      EXPECT_NE(r.out.find("There are no relocations in this file.\n"), std::string::npos);
      // DWARF 4 gives the address itself, DWARF 5 an index into .debug_addr.
      if (std::string(dwarf) == "-gdwarf-4")
        EXPECT_NE(r.out.find("DW_AT_low_pc      : 0x" + start + "\n"), std::string::npos);
      else
        EXPECT_NE(r.out.find("DW_AT_low_pc      : (addr_index: 0x1): " + start + "\n"), std::string::npos);
      // The frame listing prints eight digits, and the four zeros added here are right only for an
      // address of four digits. That holds while this small program stays just above 0x8000.
      EXPECT_NE(r.out.find(" pc=0000" + start + ".."), std::string::npos);
      EXPECT_NE(r.out.find("  Extended opcode 2: set Address to 0x" + start + "\n"), std::string::npos);
      for (const char* bad : {"<corrupt", "Unknown", "unrecognized:", "Warning"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
    }
  }
}

// A linked file holds one list header per unit in .debug_loclists and
// .debug_rnglists: the space each takes between two units' lists is neither
// a hole nor an overlap.
TEST(Dravo, ListsOfSeveralUnitsHaveNoHoles) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // With -r the linker joins the objects into one relocatable file, which is enough to bring the
  // lists of all three units into the same sections.
  std::vector<std::string> args = {"jex.vantor", "-r", "-o", dir.file("all.o")};
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    // The loop makes the variables change places, which calls for location lists. Each unit has
    // two functions, and -ffunction-sections puts them in separate sections, so the unit needs a
    // range list and not a single pair of addresses. The number in the names keeps the units from
    // defining the same function twice.
    std::string src = "extern int g(int);\nint f" + n + "(int a, int b) { int x = a * b; for (int i = 0; i < a; i++) "
                      "x += g(i ^ x); return x + b; }\nint h" + n + "(int a) { return g(a) + 1; }\n";
    args.push_back(compile(dir, "u" + n + ".c", src, Target::arm, {"-O2", "-gdwarf-5", "-ffunction-sections"}));
    // A failed compilation returns an empty path; it is caught here, before it could reach the
    // linker as an empty argument.
    ASSERT_FALSE(args.back().empty());
  }
  Run_result l = run(args);
  ASSERT_EQ(l.status, 0) << l.err;
  Run_result r = dravo({"-w", "--debug-dump=loc,Ranges", dir.file("all.o")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Contents of the .debug_loclists section:"), std::string::npos);
  EXPECT_NE(r.out.find("Contents of the .debug_rnglists section:"), std::string::npos);
  // The words are searched for on their own, so that any message about a gap or an overlap fails
  // the test whatever offsets it mentions.
  EXPECT_EQ(r.err.find("hole"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("overlap"), std::string::npos) << r.err;
}

// A core file that qemu-arm writes for a program of ours that faults: no
// sections, a note segment whose register and process notes print their
// line alone, and no unwind tables (which is no failure).
TEST(Dravo, CoreFileOfArmProgram) {
  if (!have_clang() || !have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  // The volatile read of address 0 cannot be optimised away and raises the fault. The endless loop
  // is there because _start has nowhere to return to.
  std::string obj = compile(dir, "crash.c", "int v;\nvoid _start(void) { v = *(volatile int *)0; for (;;) {} }\n",
                            Target::arm, {"-fno-pic", "-O1"});
  ASSERT_FALSE(obj.empty());
  ASSERT_EQ(run({"jex.vantor", "-static", "-e", "_start", "-o", dir.file("crash"), obj}).status, 0);
  // A small guest stack keeps the core small; the limit lets it be written.
  Run_options in_dir;
  // The core is written to the current directory, so the program runs inside the temporary
  // directory. That also makes ./crash resolve and lets the loop below find the file by its
  // extension.
  in_dir.cwd = dir.file("");
  // The limit has to be set by a shell, and exec then replaces that shell with qemu-arm. The
  // signal is therefore seen directly, and not as an ordinary exit status of the shell.
  Run_result crash = run({"sh", "-c", "ulimit -c 4096; exec qemu-arm -s 65536 ./crash"}, in_dir);
  ASSERT_NE(crash.signal, 0);
  std::string core;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
    if (e.path().extension() == ".core") core = e.path().string();
  // Whether a core appears depends on the host's settings as well as on the program, so its
  // absence skips the test and does not fail it.
  if (core.empty()) GTEST_SKIP() << "qemu-arm wrote no core file";
  for (const char* wide : {"-a", "-aW"}) {
    Run_result r = dravo({wide, core});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  Type:                              CORE (Core file)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nThere are no sections in this file.\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nThere are no unwind sections in this file.\n"), std::string::npos);
    EXPECT_NE(r.out.find("  LOAD           0x001000 0x00008000 "), std::string::npos) << r.out;
    // For "-a" the third character is the terminating zero, for "-aW" it is W. The wide form
    // prints a tab after the description of a note, the normal form ends the line at once.
    const char* end = wide[2] ? "\t\n" : "\n";
    EXPECT_NE(r.out.find(std::string("  Owner                 Data size\tDescription\n"
                                     "  CORE                 0x00000094\tNT_PRSTATUS (prstatus structure)") + end +
                         "  CORE                 0x0000007c\tNT_PRPSINFO (prpsinfo structure)" + end),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("description data"), std::string::npos);
  }
}

// A thin archive's member lives in its own file, which may well be larger
// than the archive; it is read within its own size.
TEST(Dravo, ThinArchiveMembers) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "member_with_a_long_name.c", kSource, Target::arm, {"-g"});
  // An entry of the name table ends in a slash and a newline. This one is 27 bytes long, so the
  // next line pads it to 28: archive members begin at even offsets.
  std::string names = "member_with_a_long_name.o/\n";
  if (names.size() % 2) names += '\n';
  // The name "/0" refers to offset 0 of the name table. The header gives the size of the object,
  // but no bytes follow it, because a thin archive stores only the path; the object must therefore
  // lie beside t.a.
  std::string thin = "!<thin>\n" + ar_header("//", names.size()) + names +
                     ar_header("/0", read_file(obj).size());
  dir.write("t.a", thin);
  Run_result r = dravo({"-S", "-s", dir.file("t.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nFile: " + dir.file("t.a") + "[member_with_a_long_name.o]\n"), std::string::npos);
  EXPECT_NE(r.out.find("Symbol table '.symtab' contains "), std::string::npos);
}

std::string hex(size_t v) {
  char b[32];
  snprintf(b, sizeof b, "%zx", v);
  return b;
}

// An archive with a 64-bit symbol index: 8-byte entries, and a name table
// padded to a multiple of 8; names the index has no entries for are an error.
TEST(Dravo, ArchiveWithSixtyFourBitIndex) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string member = read_file(compile(dir, "m.c", kSource, Target::aarch64, {}));
  // Writes the most significant byte first: byte 0 takes the value shifted right by 56 bits, byte
  // 7 the value unshifted. The index is in this order whatever the byte order of the member.
  auto be64 = [](uint64_t v) {
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[i] = char(v >> (56 - 8 * i));
    return b;
  };
  struct Row {
    size_t table_size;
    int status;
    std::string err;
  };
  // The two names take 5 + 8 = 13 bytes with their zeros. A table of 16 is the normal padding to a
  // multiple of 8; in a table of 24 a further 8 bytes belong to no entry, and that is reported
  // with status 1.
  const Row rows[] = {
      {16, 0, ""},
      {24, 1, "dravo: Error: @: 8 bytes remain in the symbol table, but without corresponding entries in the "
              "index table\n"},
  };
  for (const Row& row : rows) {
    // The length is given explicitly, as the literal holds zeros and would otherwise end after
    // bump.
    std::string names("bump\0counter\0", 13);
    names.resize(row.table_size, '\0');
    // The offset of the member's header: 8 bytes of archive magic, 60 of the index's own header, 8
    // for the count, 16 for two entries, then the names. With a table of 16 that makes 108, or
    // 0x6c.
    const uint64_t member_at = 8 + 60 + 8 + 16 + names.size();
    // Both entries point to the same member, so the listing must print one heading with two names
    // below it.
    std::string index = be64(2) + be64(member_at) + be64(member_at) + names;
    std::string ar = "!<arch>\n" + ar_header("/SYM64/", index.size()) + index + ar_header("m.o/", member.size()) + member;
    if (ar.size() % 2) ar += '\n';
    std::string path = dir.write("x" + std::to_string(row.table_size) + ".a", ar);
    Run_result r = dravo({"-c", "-s", path});
    EXPECT_EQ(r.status, row.status);
    // The "@" in the expected message stands for the path, which is not known until the file has
    // been written.
    EXPECT_EQ(r.err, std::regex_replace(row.err, std::regex("@"), path));
    // The index is listed in full in both rows: the surplus in the second one is an error in the
    // status, not a reason to drop the entries that are valid.
    EXPECT_NE(r.out.find("Index of archive " + path + ": (2 entries, 0x" + hex(names.size()) +
                         " bytes in the symbol table)\nContents of binary " + path + "(m.o) at offset 0x" +
                         hex(member_at) + "\n\tbump\n\tcounter\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFile: " + path + "(m.o)\n\nSymbol table '.symtab' contains "), std::string::npos);
  }
}


// Patches a 32-bit little-endian value into an image.
std::string patch32(std::string image, size_t offset, uint32_t value) {
  // Writes the lowest byte first, so 0x05000400 becomes the bytes 00 04 00 05. The image must
  // already reach to offset + 4, since nothing is appended. It is taken by value, so a caller's
  // good image stays intact and can be patched again for another case.
  for (int i = 0; i < 4; ++i) image[offset + i] = char(value >> (8 * i));
  return image;
}
std::string patch16(std::string image, size_t offset, uint16_t value) {
  image[offset] = char(value);
  image[offset + 1] = char(value >> 8);
  return image;
}

// A bare 32-bit little-endian ELF header with the given machine and flags.
std::string elf_header(uint16_t machine, uint32_t flags, unsigned char cls = 1, unsigned char data = 1) {
  // All fields not set below are zero, so the header announces no program headers and no sections.
  // Callers patch these in. The cls and data arguments change only the two identification bytes;
  // the layout stays that of a 32-bit little-endian header.
  std::string h(52, '\0');
  h[0] = 0x7f; h[1] = 'E'; h[2] = 'L'; h[3] = 'F';
  h[4] = char(cls); h[5] = char(data); h[6] = 1;
  h = patch16(h, 16, 1);        // e_type REL
  h = patch16(h, 18, machine);
  h = patch32(h, 20, 1);        // e_version
  h = patch32(h, 36, flags);
  h = patch16(h, 40, 52);       // e_ehsize
  return h;
}

// A 32-bit little-endian relocatable file holding the given sections
// (SHT_PROGBITS) after the section-name table.
std::string elf_with_sections(const std::vector<std::pair<std::string, std::string>>& sections,
                              uint32_t type = 1, uint16_t machine = 40, std::vector<uint32_t> types = {}) {
  // The table begins with a zero byte so that offset 0 is the empty name; the first section's name
  // is therefore at offset 1.
  std::string names(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (auto& s : sections) {
    name_offsets.push_back(uint32_t(names.size()));
    names += s.first + '\0';
  }
  uint32_t shstrtab_name = uint32_t(names.size());
  names += std::string(".shstrtab") + '\0';
  // The layout is the header, the contents, the names and then the section headers. With a header
  // of 52 bytes the first section lies at offset 0x34, a number some tests expect in the output.
  std::string body = elf_header(machine, machine == 40 ? 0x05000400 : 0);
  std::vector<std::pair<uint32_t, uint32_t>> placed;  // offset, size
  for (auto& s : sections) {
    while (body.size() % 4) body += '\0';
    // The offset is taken after the padding and before the contents are added, so it is the true
    // start of the section.
    placed.push_back({uint32_t(body.size()), uint32_t(s.second.size())});
    body += s.second;
  }
  uint32_t names_off = uint32_t(body.size());
  body += names;
  while (body.size() % 4) body += '\0';
  uint32_t shoff = uint32_t(body.size());
  // Builds one 40-byte section header: name, type, offset, size and an alignment of 1. Address,
  // link, information and entry size stay zero, so a section made here refers to no symbol or
  // string table.
  auto shdr = [&](uint32_t name, uint32_t type, uint32_t off, uint32_t size) {
    std::string h(40, '\0');
    h = patch32(h, 0, name);
    h = patch32(h, 4, type);
    h = patch32(h, 16, off);
    h = patch32(h, 20, size);
    h = patch32(h, 32, 1);
    return h;
  };
  // Index 0 of a section header table is reserved for an empty entry, so the first given section
  // has index 1.
  body += std::string(40, '\0');
  for (size_t i = 0; i < sections.size(); ++i)
    body += shdr(name_offsets[i], i < types.size() ? types[i] : type, placed[i].first, placed[i].second);
  // Type 3 is a string table. It comes last, after the sections the caller gave.
  body += shdr(shstrtab_name, 3, names_off, uint32_t(names.size()));
  // The offset of the table is known only now, so the header is completed at the end. For one
  // given section the count is 3, with the empty entry and the name table, and the name table has
  // index 2.
  body = patch32(body, 32, shoff);
  body = patch16(body, 46, 40);
  body = patch16(body, 48, uint16_t(sections.size() + 2));
  body = patch16(body, 50, uint16_t(sections.size() + 1));
  return body;
}

// Lays 32-bit values out one after the other, lowest byte first: words({14}) is the bytes 0e 00 00
// 00. A 64-bit field is written as two values, the low half first.
std::string words(std::initializer_list<uint32_t> ws) {
  std::string s;
  for (uint32_t w : ws) s += patch32(std::string(4, '\0'), 0, w);
  return s;
}

// A version 2 package index of one unit with the columns info, abbrev,
// line and string offsets; version 5 numbers the same kinds 1, 3, 4, 6.
TEST(Dravo, PackageIndex) {
  Temp_dir dir;
  std::string index = words({2, 4, 1, 2}) +                 // version, columns, used, slots
                      words({0x12345678, 0x9abcdef0, 0, 0}) +  // identifiers of the two slots
                      words({1, 0}) +                          // rows
                      words({1, 3, 4, 6}) +                    // column kinds
                      words({0, 0x10, 0x20, 0x30}) +           // offsets
                      words({0x100, 0x40, 0x50, 0x60});        // sizes
  std::string f = dir.write("p.dwp", elf_with_sections({{".debug_cu_index", index}}));
  Run_result r = dravo({"--debug-dump=cu_index", f});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Contents of the .debug_cu_index section:\n\n  Version:                 2\n"
                       "  Number of columns:       4\n  Number of used entries:  1\n  Number of slots:         2\n\n"),
            std::string::npos) << r.out;
  // The two halves of the identifier are joined with the second as the upper one. The first slot
  // holds row 1, the first line of the table; the second slot holds 0, which marks it unused, so
  // it is not printed. Offsets appear in decimal: 0x10, 0x20 and 0x30 as 16, 32 and 48.
  EXPECT_NE(r.out.find("  Offset table\n  slot  dwo_id                 info   abbrev     line  str_off\n"
                       "  [  0] 0x9abcdef012345678        0       16       32       48\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Size table\n"), std::string::npos);
  EXPECT_NE(r.out.find("  [  0] 0x9abcdef012345678      256       64       80       96\n"), std::string::npos);
}

// Counts in package indexes and line tables that the file's bytes cannot
// back: each is said once per reading, and nothing is made for them (the
// address space is kept small so that a count taken on trust fails).
TEST(Dravo, CountsBeyondTheirSection) {
  Temp_dir dir;
  // A DWARF 5 line table whose directories have no formats: no entry
  // reads a byte, yet the count claims four thousand million of them.
  std::string line = std::string("\5\0\4\0", 4) + words({14}) +  // version, sizes, header length
                     std::string("\1\1\1\xfb\x0e\1", 6) +          // up to the opcode base
                     std::string("\0\xff\xff\xff\xff\x0f", 6) +     // no formats, the count
                     std::string("\0\0", 2) +                       // no files
                     std::string("\0\1\1", 3);                     // end of sequence
  // The unit length goes in front and does not count itself, so the rest has to be complete first:
  // 4 + 4 + 14 + 3 = 25 bytes. The 14 in the header is the part after that field, 6 + 6 + 2 bytes.
  line = words({uint32_t(line.size())}) + line;
  // The messages are compared exactly, so err also fixes how often each one appears.
  struct Row {
    std::string name, section, contents, dump;
    int status;
    std::string err;
  };
  const Row rows[] = {
      // The shown index fails as well as the one read for the units.
      {"unit count without columns", ".debug_cu_index",
       words({2, 0, 0x5b010000, 2}) + words({0x12345678, 0, 0, 0}) + words({1, 0}), "cu_index", 1,
       "dravo: Warning: Section .debug_cu_index has more used entries (1526792192) than slots (2)\n"
       "dravo: Warning: Section .debug_cu_index has more used entries (1526792192) than slots (2)\n"},
      // Both slots name the one list of the pool.
      {"shared version 1 list", ".debug_cu_index",
       words({1, 0, 2, 2}) + words({1, 0, 2, 0}) + words({0, 0}) + words({5, 0}), "cu_index", 0,
       "dravo: Error: Internal error: out of space in the shndx pool.\n"},
      {"directories reading nothing", ".debug_line", line, "decodedline", 0,
       "dravo: Warning: Corrupt directories list\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string f = dir.write("p.dwp", elf_with_sections({{row.section, row.contents}}));
    // The limit is 1 GiB. An array for 0xffffffff directories would need almost 4 GiB even at one
    // byte each, so an allocation made from the count alone cannot succeed.
    Run_result r = run({"dravo", "--debug-dump=" + row.dump, f}, {.max_address_space = uint64_t(1) << 30});
    // Checked on its own, because a crash under the limit and an orderly failure must be told
    // apart.
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err, row.err);
  }
}

// A 16 MiB object under address-space limits: too little to map it is said
// as such (the file is readable), too little for a section's copy fails
// the run.
TEST(Dravo, OutOfAddressSpaceFails) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The initial value 1 puts the array in .data, so the file really contains its 16 MiB; without
  // it the array would take no room in the file.
  std::string big = compile(dir, "big.c", "char big[16 << 20] = {1};\nint f(void) { return big[5]; }\n");
  struct Row {
    uint64_t limit;
    std::vector<std::string> args;
    std::string err;
  };
  // At 12 MiB not even the 16 MiB file can be mapped. At 30 MiB the mapping fits, but the copy of
  // .data needs another 0x1000000 bytes, and 16 + 16 is over the limit.
  for (const Row& row : {Row{uint64_t(12) << 20, {"-S", big}, "dravo: Error: " + big +
                                                                ": Failed to map the file into memory: " +
                                                                strerror(ENOMEM) + "\n"},
                         Row{uint64_t(30) << 20, {"-x", ".data", big},
                             "dravo: Error: Out of memory allocating 0x1000000 bytes for section contents\n"}}) {
    std::vector<std::string> argv = {"dravo"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    Run_result r = run(argv, {.max_address_space = row.limit});
    EXPECT_EQ(r.status, 1) << row.args[0];
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  }
}

// Split units name their strings through .debug_str_offsets.dwo: each unit
// of a package through its own contribution, a version 5 unit past the
// contribution's header.
TEST(Dravo, SplitUnitsReadTheirOwnStrings) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    Temp_dir dir;
    // The names in the order of the dump: the unit's source path, the variable, its type, the
    // function and its parameter. The type appears once because the function uses the same entry.
    // In the second list "unsigned" is "unsigned int" as die_names cuts it.
    const std::vector<std::string> a = {dir.file("a.c"), "alpha_var", "int", "alpha", "x"};
    const std::vector<std::string> b = {dir.file("b.c"), "beta_var", "unsigned", "beta", "y"};
    std::vector<std::string> both = a;
    both.insert(both.end(), b.begin(), b.end());
    std::vector<std::string> flags = {"-O0", "-g", version, "-gsplit-dwarf"};
    // The result is not looked at here. The flag makes clang write a.dwo beside the object, and if
    // that file were missing, the packer below would fail.
    compile(dir, "a.c", "int alpha_var = 1;\nint alpha(int x) { return x + alpha_var; }\n", Target::arm, flags);
    compile(dir, "b.c", "unsigned beta_var;\nunsigned beta(unsigned y) { return y * beta_var; }\n", Target::arm, flags);
    Run_result pack = run({"vobb", "-o", dir.file("p.dwp"), dir.file("a.dwo"), dir.file("b.dwo")});
    ASSERT_EQ(pack.status, 0) << pack.err;
    struct Row {
      std::string file;
      std::vector<std::string> names;
    };
    // Each unit is read alone and then from the package. If the second unit of the package used
    // the first one's strings, its names would come out as those of a.c, and the exact comparison
    // would show it.
    for (const Row& row : {Row{"a.dwo", a}, Row{"b.dwo", b}, Row{"p.dwp", both}}) {
      SCOPED_TRACE(std::string(version) + " " + row.file);
      Run_result r = dravo({"-wi", dir.file(row.file)});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(die_names(r.out), row.names) << r.out;
      std::regex producer(R"(DW_AT_producer\s*:\s*\(indexed string: 0x[0-9a-f]+\): ([^\n]*))");
      size_t producers = 0;
      // The producer is a string whose text depends on the installed compiler, so only its
      // beginning is recognised. Reading it through a wrong offset would give some other string.
      for (std::sregex_iterator it(r.out.begin(), r.out.end(), producer), end; it != end; ++it, ++producers)
        EXPECT_NE(std::string((*it)[1]).find("clang version"), std::string::npos) << (*it)[1];
      // Each unit has five names and one producer, so the expected count is 5 / 5 = 1 for a single
      // unit and 10 / 5 = 2 for the package.
      EXPECT_EQ(producers, row.names.size() / a.size());
    }
  }
}

// Inline compact entries of an exception index decoded opcode by opcode.
TEST(Dravo, ArmUnwindOpcodes) {
  Temp_dir dir;
  // Four entries of two words each: the function's offset, then its unwind data. A top byte of
  // 0x80 means opcodes stored inline, so 0x80b28101 holds b2 81 01. The bytes 81 01 are the
  // variable-length number 1 + 128 = 129, and the opcode adds 0x204 + 129 * 4 = 1032.
  std::string exidx = words({0, 0x80b28101, 0, 0x80b0b0b0, 0, 1, 0, 0x81a98400});
  // The section type, not its name, marks the table as an ARM exception index. It is 32 bytes
  // long, which at 8 bytes an entry gives the 4 entries expected below.
  std::string f = dir.write("u.o", elf_with_sections({{".ARM.exidx", exidx}}, 0x70000001));
  Run_result r = dravo({"-u", f});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Unwind table index '.ARM.exidx' at offset 0x34 contains 4 entries:\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  Compact model index: 0\n  0xb2 0x81 0x01 vsp = vsp + 1032\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  0xb0      finish\n  0xb0      finish\n  0xb0      finish\n"), std::string::npos);
  EXPECT_NE(r.out.find(": 0x1 [cantunwind]\n"), std::string::npos);
  // Compact model 1 announces further words an inline entry cannot give.
  EXPECT_NE(r.out.find("  Compact model index: 1\n  0x84 0x00 pop {r14}\n"), std::string::npos) << r.out;
}

TEST(Dravo, BuildAttributeNotes) {
  Temp_dir dir;
  // The name is written as two literals because a hexadecimal escape takes all the digits that
  // follow: in one literal the 3 of 3p1 would become part of \x01. The three words before it are
  // the name size 8, the description size 4 and the note type.
  std::string notes = words({8, 4, 256}) + std::string("GA$\x01" "3p1\0", 8) + words({0x1000}) +
                      words({5, 0, 257}) + std::string("GA*\x02\0\0\0\0", 8);
  std::string f = dir.write("n.o", elf_with_sections({{".note.zov.build", notes}}, 7));
  Run_result r = dravo({"-n", f});
  // The file has no symbols to name what the notes apply to.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("  GA$<version>3p1 0x00000004\tNT_ZOV_BUILD_ATTRIBUTE_OPEN\n"
                       "    Applies from offset 0x1000\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  GA*<stack prot>off 0x00000000\tNT_ZOV_BUILD_ATTRIBUTE_FUNC\n"
                       "    Applies to func at 0x1000\n"),
            std::string::npos) << r.out;
}

TEST(Dravo, OtherUnwindTables) {
  Temp_dir dir;
  // The first two words are the start and end of the region; the top bit of the third is the
  // Cannot_unwind flag and the fourth is the frame size, 0x10 or 16. The brackets in the expected
  // text are empty because the file has no symbols.
  std::string hppa = dir.write("p.o", elf_with_sections({{".PARISC.unwind", words({0, 0x40, 0x80000000, 0x10})}},
                                                        0x70000001, 15));
  Run_result p = dravo({"-u", hppa});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("\n<>: [0x0-0x40]\n\tCannot_unwind Total_frame_size=16 \n"), std::string::npos) << p.out;
  // The header is one 64-bit value: the low word is the length in words, the high word has version
  // 1 in its upper half and no flags in its lower. One word of a 32-bit file is 4 bytes, just
  // enough for the descriptors 20, 80, 61 and 05, where the last is the region length 5.
  std::string info = words({1, 1 << 16}) + std::string("\x20\x80\x61\x05", 4);
  // The list of types applies by position, so the table gets the unwind type while the information
  // section remains an ordinary one.
  std::string ia64 = dir.write("i.o", elf_with_sections({{".IA_64.unwind", words({0, 0x30, 0})},
                                                         {".IA_64.unwind_info", info}},
                                                        1, 50, {0x70000001, 1}));
  Run_result i = dravo({"-u", ia64});
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_NE(i.out.find("\n<>: [0x0-0x30], info at +0x0\n  v1, flags=0x0 (), len=4 bytes\n"
                       "    R1:body(rlen=0)\n\tB1:label_state(label=0)\n    R3:body(rlen=5)\n"),
            std::string::npos) << i.out;
}

// OpenVMS notes have 8-byte header fields.
TEST(Dravo, OpenVmsNotes) {
  Temp_dir dir;
  // Three fields of 8 bytes: name size 8, description size 8 and type 2, each written with its low
  // half first.
  std::string note = words({8, 0, 8, 0, 2, 0}) + std::string("IPF/VMS\0", 8) + std::string("C\0\0\0\0\0\0\0", 8);
  std::string image = elf_with_sections({{".note", note}}, 7, 50);
  image[7] = 13;  // EI_OSABI: OpenVMS
  std::string f = dir.write("v.o", image);
  Run_result r = dravo({"-n", f});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  IPF/VMS              0x00000008\tNT_VMS_LNM (language name)\n   Language: C\n"),
            std::string::npos) << r.out;
}

// A shared object without section headers whose DT_HASH table has no
// buckets: the histogram has nothing to count and divides by nothing.
TEST(Dravo, HashTableWithoutBuckets) {
  Temp_dir dir;
  std::string image = elf_header(40, 0x05000400);
  image = patch16(image, 16, 3);   // ET_DYN
  image = patch32(image, 28, 52);  // e_phoff
  image = patch16(image, 42, 32);  // e_phentsize
  image = patch16(image, 44, 2);   // e_phnum
  // Offsets of the tables as they follow the header and two program headers of 32 bytes: the
  // dynamic section at 116, the hash table at 156, which is the 0x9c expected below, the symbols
  // at 168 and the strings at 200.
  const uint32_t dyn = 52 + 64, hash = dyn + 40, sym = hash + 12, str = sym + 32;
  // Pairs of tag and value, closed by a zero pair: hash table, string table, symbol table and
  // string size. Five pairs of 8 bytes make the 40 that hash is computed from.
  std::string dynamic = words({4, hash, 5, str, 6, sym, 10, 4, 0, 0});
  std::string tables = words({0, 2, 0}) + std::string(32, '\0') + std::string("\0f\0\0", 4);
  const uint32_t size = str + 4;
  // The loadable segment maps offset 0 to address 0, so every address in the dynamic section is
  // also a file offset. The second header points to the dynamic section itself.
  image += words({1, 0, 0, 0, size, size, 5, 4}) + words({2, dyn, dyn, dyn, 40, 40, 6, 4});
  image += dynamic + tables;
  std::string f = dir.write("h.so", image);
  Run_result r = dravo({"-I", "-d", "-s", "-D", f});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find(" 0x00000004 (HASH)                       0x9c\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSymbol table for image:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nHistogram for bucket list length (total of 0 buckets):\n Length  Number     % of total  Coverage\n"),
            std::string::npos) << r.out;
}

TEST(Dravo, HeaderValues) {
  Temp_dir dir;
  struct Row {
    uint16_t machine;
    uint32_t flags;
    std::string line;
  };
  // Each line ends in a newline, so text after the last expected flag fails the test. Known bits
  // are named and the rest is reported once: 0x402 is hard-float plus an unknown 2. For MIPS,
  // 0x70001007 splits into 1, 2 and 4 for noreorder, pic and cpic, 0x1000 for o32 and 0x70000000
  // for mips32r2.
  const Row rows[] = {
      {40, 0x05000400, "0x5000400, Version5 EABI, hard-float ABI\n"},
      {40, 0x05000402, "0x5000402, Version5 EABI, hard-float ABI, <unknown>\n"},
      {40, 0x05000001, "0x5000001, relocatable executable, Version5 EABI\n"},
      {40, 0x03000008, "0x3000008, Version3 EABI\n"},
      {40, 0x07000008, "0x7000008, <unrecognized EABI>, <unknown>\n"},
      {8, 0x70001007, "0x70001007, noreorder, pic, cpic, o32, mips32r2\n"},
      {8, 0xb0000000, "0xb0000000, unknown ISA\n"},
      {42, 0x100, "0x100, unknown ISA, pic\n"},
      {83, 0x85, "0x85, avr:5, link-relax\n"},
      {20, 0, "0x0\n"},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string name = "h";
    name += std::to_string(n++);
    std::string f = dir.write(name, elf_header(row.machine, row.flags));
    Run_result r = dravo({"-h", f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Flags:                             " + row.line), std::string::npos) << r.out;
  }
  // Class 0 and data 3 are both invalid, yet the remaining fields are still displayed, with the
  // machine read as little-endian 0xc. The exit status is not checked here.
  std::string odd = dir.write("odd", elf_header(12, 0, 0, 3));
  Run_result r = dravo({"-h", odd});
  EXPECT_NE(r.out.find("  Class:                             none\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Data:                              <unknown: 3>\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Machine:                           <unknown>: 0xc\n"), std::string::npos);
}

// A little-endian relocatable file of either class holding one RELA
// section with one relocation of the given type against symbol 0.
std::string one_relocation(uint16_t machine, bool is64, uint32_t type, unsigned char osabi, uint32_t flags) {
  // Writes the n low bytes of a value, lowest first, over bytes that already exist. The width is a
  // parameter because most fields differ in size between the two classes.
  auto put = [](std::string& s, size_t off, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s[off + i] = char(v >> (8 * i));
  };
  const size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40, entry = is64 ? 24 : 12;
  const std::string names("\0.rela.text\0.shstrtab\0", 21);
  std::string f(ehsize, '\0');
  f[0] = 0x7f; f[1] = 'E'; f[2] = 'L'; f[3] = 'F';
  f[4] = is64 ? 2 : 1; f[5] = 1; f[6] = 1; f[7] = char(osabi);
  put(f, 16, 1, 2);        // ET_REL
  put(f, 18, machine, 2);
  put(f, 20, 1, 4);
  const size_t rel_off = f.size();
  std::string rel(entry, '\0');
  put(rel, 0, 0x10, is64 ? 8 : 4);
  // The type shares its field with the symbol number. In a 64-bit file the type is the low 32
  // bits, in a 32-bit file the low 8, so there a type above 255 loses its upper bits. The symbol
  // part stays 0.
  put(rel, is64 ? 8 : 4, is64 ? uint64_t(type) : type & 0xff, is64 ? 8 : 4);
  f += rel;
  const size_t names_off = f.size();
  f += names;
  while (f.size() % 8) f += '\0';
  const size_t shoff = f.size();
  auto shdr = [&](uint32_t name, uint32_t type, uint64_t off, uint64_t size, uint64_t entsize) {
    std::string h(shentsize, '\0');
    put(h, 0, name, 4);
    put(h, 4, type, 4);
    put(h, is64 ? 24 : 16, off, is64 ? 8 : 4);
    put(h, is64 ? 32 : 20, size, is64 ? 8 : 4);
    put(h, is64 ? 48 : 32, 1, is64 ? 8 : 4);
    put(h, is64 ? 56 : 36, entsize, is64 ? 8 : 4);
    return h;
  };
  f += std::string(shentsize, '\0');
  // Type 4 is a relocation section with addends. The section size equals the entry size, so it
  // holds one entry, and it links to no symbol table.
  f += shdr(1, 4, rel_off, entry, entry);
  f += shdr(11, 3, names_off, names.size(), 0);
  put(f, is64 ? 40 : 32, shoff, is64 ? 8 : 4);
  put(f, is64 ? 48 : 36, flags, 4);
  put(f, is64 ? 52 : 40, ehsize, 2);
  put(f, is64 ? 58 : 46, shentsize, 2);
  // Three section headers: the empty one, the relocations and the name table, which therefore has
  // index 2.
  put(f, is64 ? 60 : 48, 3, 2);
  put(f, is64 ? 62 : 50, 2, 2);
  return f;
}

// Each processor family names relocations by its own numbering; numbers
// without a name, and machines without a family, print as unrecognized.
TEST(Dravo, RelocationNamesOfEveryFamily) {
  Temp_dir dir;
  // The last two members have defaults, because the operating system byte and the flags matter
  // only for rows where they select a numbering.
  struct Row {
    uint16_t machine;
    bool is64;
    uint32_t type;
    const char* shown;
    unsigned char osabi = 0;
    uint32_t flags = 0;
  };
  // Types are given here in decimal or hexadecimal as convenient, but the dump prints unknown ones
  // in hexadecimal: 200 appears as c8 and 189 as bd. Trailing blanks in a name check the padding
  // of the column, or that a long name was cut.
  const Row rows[] = {
      {40, false, 2, "R_ARM_ABS32           "},
      {40, false, 160, "R_ARM_IRELATIVE"},
      {40, false, 255, "R_ARM_RBASE"},
      {40, false, 200, "unrecognized: c8     "},
      {183, true, 1, "R_AARCH64_P32_ABS32"},
      {183, true, 1032, "R_AARCH64_IRELATIVE"},
      {183, true, 189, "unrecognized: bd"},
      {62, true, 42, "R_X86_64_REX_GOTPCRELX"},
      {8, false, 254, "R_MIPS_ZOV_VTENTRY"},
      {50, true, 0xba, "R_IA64_LTOFF_DTPREL22"},
      {50, true, 0x70000017, "R_IA64_VMS_ACC_STO64LS "},  // cut at 22 columns
      {50, true, 0x70000013, "unrecognized: 70000013"},
      {15, false, 9, "R_PARISC_PCREL32"},
      {42, false, 164, "R_SH_JMP_SLOT"},
      {46, false, 141, "R_H8_OPscttop"},
      {83, false, 36, "R_AVR_32_PCREL"},
      {0x1057, false, 36, "R_AVR_32_PCREL"},
      {94, false, 14, "R_XTENSA_32_PCREL"},
      {106, false, 0xf3, "R_BFIN_ADDR"},
      {167, false, 213, "R_NDS32_EMPTY"},
      {173, false, 150, "R_RX_OPramtop"},
      {197, false, 0x2e, "R_RL78_RH_SFR"},
      {191, true, 129, "R_TILEGX_ZOV_VTENTRY"},
      {221, false, 201, "R_VISIUM_ZOV_VTENTRY"},
      {0xfeba, false, 10, "R_IQ2000_32_DEBUG"},
      // The 32-bit types that debug sections are relocated with.
      {36, false, 51, "R_V810_WORD"},
      {197, false, 0x41, "R_RL78_ABS32"},
      {0xf00d, false, 4, "R_MEP_32"},
      {23, false, 6, "R_SPU_ADDR32"},
      {144, false, 67, "R_PRU_ZOV_DIFF32"},
      {0x4157, false, 1, "R_WASM32_32"},
      {0x4157, false, 2, "unrecognized: 2"},
      // The MSP430X numbering, unless the file is of the older kind.
      {105, false, 21, "R_MSP430X_SYM_DIFF"},
      {105, false, 0, "unrecognized: 0"},
      {105, false, 10, "R_MSP430_SYM_DIFF", 1, 0},
      {105, false, 2, "R_MSP430_ABS16", 1, 45},
      {0x1059, false, 10, "R_MSP430_SYM_DIFF"},
      {1, false, 1, "unrecognized: 1"},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string f = dir.write("r" + std::to_string(n++) + ".o",
                              one_relocation(row.machine, row.is64, row.type, row.osabi, row.flags));
    Run_result r = dravo({"-r", "-W", f});
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Relocation section '.rela.text' at offset 0x"), std::string::npos) << r.out;
    // The blank put before the name makes sure that it starts a column and is not the tail of a
    // longer word.
    EXPECT_NE(r.out.find(std::string(" ") + row.shown), std::string::npos) << r.out;
  }
}

TEST(Dravo, BrokenFiles) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The debug sections are compressed so that a compression header is there to be damaged further
  // down.
  std::string obj = compile(dir, "good.c", kSource, Target::arm, {"-gz=zlib", "-g"});
  std::string good = read_file(obj);
  Mini_elf elf(good);
  ASSERT_EQ(elf.error(), "");
  // Index 0 is the reserved empty section, so it can serve as "not found" in the assertions after
  // the loop.
  size_t symtab_index = 0, zinfo_index = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i) {
    if (elf.sections()[i].name == ".symtab") symtab_index = i;
    if (elf.sections()[i].name == ".debug_info") zinfo_index = i;
  }
  ASSERT_NE(symtab_index, 0u);
  ASSERT_NE(zinfo_index, 0u);
  const uint32_t shoff = uint32_t(elf.header().e_shoff);
  // The position in the file of one field of section i, with 40-byte headers: field 20 is the
  // section's size and field 36 its entry size.
  auto shdr = [&](size_t i, size_t field) { return shoff + 40 * i + field; };
  // A compressed section starts with its own header, a 4-byte type followed by the uncompressed
  // size, so the patch at offset 4 changes the size that is claimed.
  const uint32_t zinfo_off = uint32_t(elf.sections()[zinfo_index].hdr.sh_offset);

  struct Row {
    std::string name, contents;
    std::vector<std::string> args;
    int status;
    std::string err;  // exact when it ends with a newline, else a part
  };
  const std::string f = dir.file("f");
  // Each row spoils one field of a good file. Offsets 0x1c, 0x20 and 0x32 in the file header are
  // the program header offset, the section header offset and the string table index. Status 0
  // beside an error message is intended in several rows: the fault is reported, and the rest is
  // still shown. The split literal after \x7f keeps the E from being read as a hexadecimal digit.
  std::vector<Row> rows = {
      {"short", "\x7f" "EL", {"-h"}, 1, "dravo: Error: " + f + ": Failed to read file's magic number\n"},
      {"eight bytes", std::string("\x7f" "ELF\1\1\1\0", 8), {"-h"}, 1, "dravo: Error: " + f + ": Failed to read file header\n"},
      {"wrong magic", std::string(64, 'x'), {"-h"}, 1,
       "dravo: Error: Not an ELF file - it has the wrong magic bytes at the start\n"},
      {"section headers past the end", patch32(good, 0x20, uint32_t(good.size() - 8)), {"-S"}, 0,
       "dravo: Error: Reading 0x" + hex(40 * elf.sections().size()) +
           " bytes extends past end of file for section headers\n"},
      {"program header offset without headers", patch32(good, 0x1c, 0x40), {"-l"}, 1,
       "dravo: Warning: possibly corrupt ELF header - it has a non-zero program header offset, "
       "but no program headers\n"},
      {"symbol table beyond the file", patch32(good, shdr(symtab_index, 20), 0x7fffff00), {"-s"}, 0,
       "dravo: Error: Section .symtab has an invalid sh_size of 0x7fffff00\n"},
      {"string table index out of range", patch16(good, 0x32, 500), {"-h"}, 0, ""},
      {"symbol entries too small", patch32(good, shdr(symtab_index, 36), 8), {"-s"}, 0,
       "dravo: Error: Section " + std::to_string(symtab_index) + " has invalid sh_entsize of 0000000000000008\n"
       "dravo: Error: (Using the expected size of 16 for the rest of this dump)\n"},
      {"decompressed size out of all proportion", patch32(good, zinfo_off + 4, 0x7ffffff0),
       {"-z", "-x", ".debug_info"}, 1,
       "dravo: Error: Uncompressed size 0x7ffffff0 of a compressed section is not plausible"},
      {"huge section index", good, {"-x", "2000000000"}, 1,
       "dravo: Warning: Section 2000000000 was not dumped because it does not exist!\n"},
      {"missing", "", {"-h", dir.file("nonexistent")}, 1,
       "dravo: Error: '" + dir.file("nonexistent") + "': No such file\n"},
      {"directory", "", {"-h", dir.path()}, 1, "dravo: Error: '" + dir.path() + "' is not an ordinary file\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // Empty contents mean that the row names its own path, as the rows for a missing file and a
    // directory do; otherwise f is written afresh and passed last.
    if (!row.contents.empty()) {
      write_file(f, row.contents);
      args.push_back(f);
    }
    Run_result r = dravo(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    // A damaged count or offset may also lead to an endless loop or a crash, so both are ruled out
    // separately from the status.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    if (!row.err.empty() && row.err.back() == '\n') EXPECT_EQ(r.err, row.err);
    else EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  }
  // The out-of-range string table index is shown and then treated as 0.
  write_file(f, patch16(good, 0x32, 500));
  EXPECT_NE(dravo({"-h", f}).out.find("  Section header string table index: 500 <corrupt: out of range>\n"),
            std::string::npos);
}

// A file whose section headers cannot be read switches displays off for
// that file only.
TEST(Dravo, FailedFileDoesNotSilenceTheNext) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "good.c", kSource, Target::arm);
  // The section header offset is moved far past the end of the file, so no section of this file
  // can be shown.
  std::string bad = patch32(read_file(obj), 0x20, 0x7ffffff0);
  std::string badpath = dir.write("bad.o", bad);
  // The order matters: the damaged file comes first, so that anything it switched off would be
  // missing from the output for the good one.
  Run_result r = dravo({"-s", "-r", badpath, obj});
  EXPECT_NE(r.out.find("\nFile: " + obj + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Symbol table '.symtab' contains "), std::string::npos);
  EXPECT_NE(r.out.find("Relocation section '.rel.text'"), std::string::npos);
}

// Fills the fields by name, so that a row of the table below reads as name, arguments, status,
// expected output and expected errors.
Program_case make_case(std::string name, std::vector<std::string> args, int status, Text_check out,
                       Text_check err) {
  Program_case c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.status = status;
  c.out = std::move(out);
  c.err = std::move(err);
  return c;
}

TEST(Dravo, CommandLine) {
  // A call without a usable request prints the usage on the error stream and nothing on standard
  // output, whereas help that was asked for goes to standard output with status 0. The wide option
  // alone counts as no request, as it changes the form of a display without choosing one.
  std::vector<Program_case> cases = {
      make_case("no arguments", {}, 1, exact(""), contains("Usage: dravo <option(s)> elf-file(s)")),
      make_case("help", {"-H"}, 0, contains("Report bugs to "), exact("")),
      make_case("version", {"-v"}, 0, matches("^Ovek dravo \\(Ovek Morvane\\) .*\n$"), exact("")),
      make_case("wide alone", {"-W", "x"}, 1, exact(""), contains("Usage: dravo")),
      make_case("nothing to do", {"-h"}, 1, exact(""), contains("dravo: Warning: Nothing to do.\n")),
      make_case("unknown debug letter", {"-wiz", "{src}/README.md"}, 1, Text_check{},
                contains("dravo: Warning: Unrecognized debug option 'iz'\n")),
  };
  check_program_cases("dravo", cases);
}

}  // namespace
