// Message format, exit status and the rules that keep or remove the object.
#include <gtest/gtest.h>

#include "kesh_util.h"

namespace {

using harness::contains;
using harness::exact;
using harness::matches;
using harness::not_contains;

// Each row is one run of kesh with its own input files, expected status, messages and resulting
// files. The rows pin down one rule in particular: an error removes the object, a warning alone
// keeps it, and -Z keeps it even though the status is 1.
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
       .args = {"--no-such-option"},
       .status = 1},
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
             // The exit status cannot show which definition won, so the object itself is read back
             // from the folder of the run.
             harness::Mini_elf e = harness::Mini_elf::load(dir + "/x.o");
             // The later k=2 is entered first and k=1 after it, so the first option on the command
             // line decides and .byte k gives 1. The length is given so that the expected string
             // is exactly one byte.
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
       .files = {{"opts", "-o {dir}/r.o {dir}/a.s\n"}, {"a.s", ".byte 1\n"}}},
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
  };
  // Nothing has run up to here: the table is only data, and this call runs kesh on its rows and
  // checks the results.
  harness::check_program_cases("kesh", cases);
}

// Covers the wording for a value outside its range, where the value and both limits are written as
// eight hex digits.
TEST(KeshMessages, ValueOutOfRangeTexts) {
  // The range messages appear through the shift-count check.
  harness::Temp_dir dir;
  // The count 1100 is 0x44c, well above the highest one allowed, 0x1f or 31, so the message must
  // show 0000044c between those limits. A count of 31 or less would not bring up this text.
  kesh_test::Assembled a = kesh_test::assemble(dir, ".data\n.byte 1 << 1100\n");
  // Looks for the message anywhere in the error output, so the file name and line before it are
  // left open. The whole output is printed when the text is not found.
  EXPECT_NE(a.run.err.find("shift count out of range (0x0000044c is not between 0x00000000 and 0x0000001f)"),
            std::string::npos)
      << a.run.err;
}

}  // namespace
