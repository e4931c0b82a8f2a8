// Message format, exit status and the rules that keep or remove the object.
#include <gtest/gtest.h>

#include "kesh_util.h"

namespace {

using harness::contains;
using harness::exact;
using harness::matches;
using harness::not_contains;

// Table of command-line runs: a row gives the arguments, the input files and what must hold
// afterwards for status, output and files. In expect_files, false as the second value means the
// file must be absent, and a third value checks its contents. Rows with an extra function need
// more than one text match, such as opening the object to see which bytes were assembled.
TEST(KeshMessages, CommandLineAndExitStatus) {
  std::vector<harness::Program_case> cases = {
      {.name = "clean run keeps the object",
       .args = {"-o", "{dir}/x.o", "{dir}/a.s"},
       .status = 0,
       .err = exact(""),
       .files = {{"a.s", ".data\n.byte 1\n"}},
       .expect_files = {{"x.o"}}},
      {.name = "error: header once, located messages, object removed",
       .args = {"-o", "x.o", "a.s"},
       .status = 1,
       .err = exact("a.s: Assembler messages:\na.s:2: Error: junk at end of line, first unrecognized character is `)'\n"
                    "a.s:3: Warning: value 0x100 truncated to 0x0\n"),
       .files = {{"a.s", ".data\n.byte 1 )\n.byte 256\n"}},
       .expect_files = {{"x.o", false}}},
      {.name = "warnings alone keep the object",
       .args = {"-o", "x.o", "a.s"},
       .status = 0,
       .err = contains("a.s:1: Warning: value 0x100 truncated to 0x0"),
       .files = {{"a.s", ".byte 256\n"}},
       .expect_files = {{"x.o"}}},
      {.name = "fatal warnings",
       .args = {"--fatal-warnings", "-o", "x.o", "a.s"},
       .status = 1,
       .err = contains("Error: 1 warning, treating warnings as errors"),
       .files = {{"a.s", ".byte 256\n"}},
       .expect_files = {{"x.o", false}}},
      {.name = "fatal warnings with -Z keeps a bad object",
       .args = {"--fatal-warnings", "-Z", "-o", "x.o", "a.s"},
       .status = 1,
       .err = contains("0 errors, 1 warning, generating bad object file\n"),
       .files = {{"a.s", ".byte 256\n"}},
       .expect_files = {{"x.o"}}},
      {.name = "-W silences warnings",
       .args = {"-W", "-o", "x.o", "a.s"},
       .status = 0,
       .err = exact(""),
       .files = {{"a.s", ".byte 256\n"}}},
      {.name = "--warn after --fatal-warnings",
       .args = {"--fatal-warnings", "--warn", "-o", "x.o", "a.s"},
       .status = 0,
       .err = contains("Warning: value 0x100"),
       .files = {{"a.s", ".byte 256\n"}}},
      {.name = "fatal error removes the object",
       .args = {"-o", "x.o", "a.s"},
       .status = 1,
       .err = contains("a.s:2: Fatal error: .abort detected.  Abandoning ship.\n"),
       .files = {{"a.s", ".byte 1\n.abort\n"}},
       .expect_files = {{"x.o", false}}},
      {.name = "missing input file",
       .args = {"-o", "x.o", "nothere.s"},
       .status = 1,
       .err = contains("Error: can't open nothere.s for reading: No such file or directory"),
       .expect_files = {{"x.o", false}}},
      {.name = "standard input",
       .args = {"-o", "x.o"},
       .status = 1,
       .err = contains("{standard input}:1: Error: bad instruction `frobnicate r0'"),
       .stdin_text = "frobnicate r0\n"},
      {.name = "output on standard output is refused",
       .args = {"-o", "-", "a.s"},
       .status = 1,
       .err = contains("Fatal error: can't open a ozmo on stdout -"),
       .files = {{"a.s", ".byte 1\n"}}},
      {.name = "unknown option",
       .args = {"--no-such-option", "-o", "x.o", "a.s"},
       .status = 1,
       .err = exact("kesh: unrecognized option '--no-such-option'\n"),
       .files = {{"a.s", ".byte 1\n"}},
       .expect_files = {{"x.o", false}}},
      {.name = "bad listing option",
       .args = {"-ahlx", "a.s"},
       .status = 1,
       .err = contains("Fatal error: invalid listing option `x'"),
       .files = {{"a.s", ".byte 1\n"}}},
      {.name = "bad compression option",
       .args = {"--compress-debug-sections=lz4", "a.s"},
       .status = 1,
       .err = contains("Invalid --compress-debug-sections option: `lz4'"),
       .files = {{"a.s", ".byte 1\n"}}},
      {.name = "bad defsym",
       .args = {"--defsym", "novalue", "a.s"},
       .status = 1,
       .err = contains("Fatal error: bad defsym; format is --defsym name=value"),
       .files = {{"a.s", ".byte 1\n"}}},
      {.name = "defsym later one entered first",
       .args = {"--defsym", "k=1", "--defsym", "k=2", "-o", "x.o", "a.s"},
       .status = 0,
       .files = {{"a.s", ".data\n.byte k\n"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             // The object shows which definition won. `.byte k` assembles to 1, so the first
             // --defsym on the command line decides the value; had the later one won, the byte
             // would be 2.
             harness::Mini_elf e = harness::Mini_elf::load(dir + "/x.o");
             EXPECT_EQ(e.section(".data")->data, std::string("\1", 1));
           }},
      {.name = "version",
       .args = {"--version"},
       .status = 0,
       .out = matches("^Ovek assembler \\(Ovek Morvane\\) [0-9.]+\n(.|\n)*This assembler was configured for a target "
                      "of `arm-velmor-linux-dorarod'.\n$")},
      {.name = "help",
       .args = {"--help"},
       .status = 0,
       .out = matches("^Usage: kesh \\[option...\\] \\[asmfile...\\]\nOptions:\n(.|\n)*  --fatal-warnings        "
                      "treat warnings as errors\n(.|\n)*Report bugs to ")},
      {.name = "dump config",
       .args = {"--dump-config"},
       .status = 0,
       .err = exact("alias = arm-velmor-linux-dorarod\ncanonical = arm-velmor-linux-dorarod\ncpu-type = arm\n"
                    "ozmo-target = elf32-littlearm\n")},
      {.name = "response file",
       .args = {"@{dir}/opts"},
       .status = 0,
       .err = exact(""),
       .files = {{"opts", "--defsym k=5 -o {dir}/r.o {dir}/a.s\n"}, {"a.s", ".data\n.byte k\n"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             // Both the name r.o and the value of k come from the opts file alone, so finding this
             // object with the right byte proves that its options were taken as if typed on the
             // command line.
             harness::Mini_elf e = harness::Mini_elf::load(dir + "/r.o");
             // These two checks are ASSERTs because the last line dereferences the section
             // pointer. Inside a lambda a failed ASSERT returns from the lambda only, so it does
             // not end the test.
             ASSERT_EQ(e.error(), "");
             ASSERT_NE(e.section(".data"), nullptr);
             EXPECT_EQ(e.section(".data")->data, std::string("\5", 1));
           }},
      {.name = "dependency file",
       .args = {"--MD", "deps", "-o", "x.o", "a.s"},
       .status = 0,
       .files = {{"a.s", ".include \"inc file.s\"\n"}, {"inc file.s", ".byte 1\n"}},
       .expect_files = {{"deps", true, exact("x.o: inc\\ file.s a.s\n")}}},
      {.name = "listing",
       .args = {"-al", "-o", "x.o", "a.s"},
       .status = 0,
       .out = contains("   2 0000 0102     \t.byte 1, 2\n"),
       .files = {{"a.s", ".data\n.byte 1, 2\n"}}},
      {.name = "listing to a file with messages",
       .args = {"-a=out.lst", "-o", "x.o", "a.s"},
       .status = 0,
       .files = {{"a.s", ".data\n.byte 300\n"}},
       .expect_files = {{"out.lst", true, contains("****  Warning: value 0x12c truncated to 0x2c\n")}}},
      {.name = "listing pages, edicts and symbols",
       .args = {"-a", "-o", "x.o", "a.s"},
       .status = 0,
       .files = {{"a.s", ".data\n.title \"My title\"\nx: .byte 1,2,3,4,5,6\n.nolist\n.byte 9\n.list\n"
                         ".byte 7\n.word undefined_sym\n"}},
       .extra =
           [](const std::string&, const harness::Run_result& r) {
             // A listing line shows four bytes at most here, so the six bytes of x spill into a
             // second line without an address. The address 0007 of `.byte 7` is those six bytes
             // plus the one under .nolist: hiding a line from the listing does not take its byte
             // out of the section. The form feed opens page 2, where the title is followed by the
             // symbol tables.
             for (const char* want : {"ARM KESH  a.s \t\t\tpage 1\nMy title\n\n",
                                      "   3 0000 01020304 \tx: .byte 1,2,3,4,5,6\n   3      0506\n",
                                      "   6              \t.list\n   7 0007 07       \t.byte 7\n",
                                      "\fARM KESH  a.s \t\t\tpage 2\n",
                                      "DEFINED SYMBOLS\n                 a.s:3      .data:00000000 x\n\n",
                                      "UNDEFINED SYMBOLS\nundefined_sym\n"})
               EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
             EXPECT_EQ(r.out.find(".byte 9"), std::string::npos) << "lines after .nolist are not listed";
           }},
      {.name = "unscrubbed file with an APP section and .end",
       .args = {"-o", "x.o", "a.s"},
       .status = 0,
       .err = exact(""),
       .files = {{"a.s", "#NO_APP\n.data\n.byte 1\n#APP\n .byte   2 @ comment\n#NO_APP\n.byte 3\n.end\n.byte 4\n"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             // The text between #APP and #NO_APP has extra blanks and a comment, which must still
             // be handled in a file that starts with #NO_APP. The bytes 1, 2, 3 show that all
             // three stretches were assembled in order and that nothing after .end was, since 4 is
             // missing.
             harness::Mini_elf e = harness::Mini_elf::load(dir + "/x.o");
             EXPECT_EQ(e.section(".data")->data, "\1\2\3");
           }},
      {.name = "listing after errors has no addresses",
       .args = {"-al", "-o", "x.o", "a.s"},
       .status = 1,
       .out = contains("   2 ???? 01       \t.byte 1\n"),
       .files = {{"a.s", ".data\n.byte 1\n.err\n"}}},
  };
  harness::check_program_cases("kesh", cases);
}

// A crash signal ends the run as an internal error at the current position.
TEST(KeshMessages, FatalSignalIsAnInternalError) {
  harness::Temp_dir dir;
  // The named pipe holds kesh at a known point. Opening it for writing blocks until kesh has
  // opened it for reading, and descriptor 3 then stays open, so kesh sees no end of input and is
  // still waiting when the signal arrives. If the writer closed the pipe after printf, kesh could
  // finish normally first. The background start is needed to get the process id for kill and wait.
  std::string script = "cd " + dir.path() +
                       " && mkfifo in.s && { kesh -o x.o in.s & pid=$!; exec 3>in.s; printf '.data\\n.byte 1\\n' >&3;"
                       " sleep 0.3; kill -SEGV $pid; wait $pid; echo status=$?; }";
  harness::Run_result r = harness::run({"sh", "-c", script});
  // The whole of stderr is compared, so any further output, from kesh or from the shell, fails the
  // test.
  EXPECT_EQ(r.err, "in.s: Assembler messages:\nin.s: Internal error (Segmentation fault).\nPlease report this bug.\n");
  // The status is read from stdout because the shell's own exit status is that of echo. A value of
  // 1 means kesh caught the signal and exited by itself; death by SIGSEGV would show as 128 + 11 =
  // 139.
  EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out;
}

// Options that change what goes into the object.
TEST(KeshMessages, OptionsThatShapeTheObject) {
  harness::Temp_dir dir;
  dir.write("b/x.s", ".byte 0xb\n");
  // This file exists only under b, so both .incbin lines depend on `-I b` being searched.
  dir.write("b/blob.bin", "ABCDEFGH");
  dir.write("x.s", ".byte 0xc\n");  // a directory of the search list comes after "."
  kesh_test::Assembled a = kesh_test::assemble(dir,
                                                ".data\n.include \"x.s\"\n.incbin \"blob.bin\", 2, 3\n"
                                                ".incbin \"blob.bin\", 6\n.Llocal: .byte 1\nabsx = 5\n.comm cc, 4, 4\n"
                                                ".text\n.byte 7\n",
                                                {"-I", "b", "-L", "--strip-local-absolute", "--noexecstack",
                                                 "--elf-stt-common=yes", "-R"});
  // Stop here on failure: a.elf is empty when no out.o was left, and the checks below dereference
  // it.
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  ASSERT_TRUE(a.elf);
  // With -R the data follows the code in .text, although the source has .data first. 07 is the
  // code byte; 0c comes from the x.s in the current directory, not 0b from b; 434445 is CDE, three
  // bytes after skipping two; 4748 is GH, from offset 6 to the end; 01 is the byte at .Llocal.
  EXPECT_EQ(kesh_test::hex(a.elf->section(".text")->data), "07" "0c434445474801");
  // The .data section is still present in the object, but with nothing in it.
  EXPECT_EQ(a.elf->section(".data")->data.size(), 0u);
  EXPECT_TRUE(a.elf->symbol(".Llocal")) << "-L keeps local labels";
  EXPECT_FALSE(a.elf->symbol("absx")) << "--strip-local-absolute";
  EXPECT_EQ(a.elf->symbol("cc")->type(), elf::STT_COMMON);
  const harness::Elf_section* note = a.elf->section(".note.ZOV-stack");
  ASSERT_NE(note, nullptr);
  // No flags at all means SHF_EXECINSTR is clear, which is how --noexecstack marks the stack as
  // not executable.
  EXPECT_EQ(note->hdr.sh_flags, 0u);
  EXPECT_EQ(note->hdr.sh_type, elf::SHT_PROGBITS);

  // A fresh directory, so only in.s is there. The source includes itself by that name: the file is
  // found, but it is far shorter than the 1 + 999 bytes asked for. Seeing both messages also shows
  // that the missing file did not stop the run before the next line.
  harness::Temp_dir dir2;
  kesh_test::Assembled e = kesh_test::assemble(dir2, ".data\n.incbin \"none.bin\"\n.incbin \"in.s\", 1, 999\n");
  EXPECT_EQ(e.run.status, 1);
  EXPECT_NE(e.run.err.find("Error: file not found: none.bin"), std::string::npos) << e.run.err;
  EXPECT_NE(e.run.err.find("Error: skip (1) or count (999) invalid for file size"), std::string::npos) << e.run.err;
}

// MRI compatibility: a common block grows with the space reserved in it.
TEST(KeshMessages, MriCommonBlocks) {
  harness::Temp_dir dir;
  kesh_test::Assembled a = kesh_test::assemble(dir, ".common cb,4\n.ds.l 2\n.ds.b 3\n.data\n.dc.b 1\n", {"-M"});
  ASSERT_EQ(a.run.status, 0) << a.run.err;
  auto cb = a.elf->symbol("cb");
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb->sym.st_shndx, elf::SHN_COMMON);
  // Two longs and three bytes make 2 * 4 + 3 = 11. The 4 on the .common line is not part of the
  // size, and the byte after .data is not counted because that directive leaves the block.
  EXPECT_EQ(cb->sym.st_size, 11u);
  // For a symbol in SHN_COMMON, st_value holds the alignment and not an address, so this is the 4
  // given on the .common line.
  EXPECT_EQ(cb->sym.st_value, 4u);
}

// Pins how a value and its two limits are printed: each as 0x and eight hexadecimal digits,
// whatever the base in the source. Only the text is checked, not the exit status or the object.
TEST(KeshMessages, ValueOutOfRangeTexts) {
  // The range messages appear through the shift-count check.
  harness::Temp_dir dir;
  // 1100 is 0x44c, well above the highest accepted count of 0x1f, which is 31.
  kesh_test::Assembled a = kesh_test::assemble(dir, ".data\n.byte 1 << 1100\n");
  EXPECT_NE(a.run.err.find("shift count out of range (0x0000044c is not between 0x00000000 and 0x0000001f)"),
            std::string::npos)
      << a.run.err;
}

}  // namespace
