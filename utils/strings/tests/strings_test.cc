// strings: every run of a fixture with known offsets in every encoding,
// the data sections of a clang object at their file offsets, options and
// their errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// The bytes of one character in an encoding.
std::string encode(char encoding, unsigned char c) {
  std::string z1(1, '\0'), z3(3, '\0'), ch(1, char(c));
  switch (encoding) {
    case 'b': return z1 + ch;
    case 'l': return ch + z1;
    case 'B': return z3 + ch;
    case 'L': return ch + z3;
    default: return ch;
  }
}

TEST(Strings, EveryRunInEveryEncoding) {
  // Runs of the fixture, by character: the filler between them is not
  // graphic in any encoding; runs shorter than 4 are not listed.
  struct Piece {
    std::string text;
    bool listed;
  };
  const std::vector<Piece> pieces = {
      {"\x01\x02\x03", false}, {"abcd", true},    {"\x01", false}, {"xyz", false},
      {"\x02", false},         {"tab\there", true}, {"\x7f\x01", false}, {"line one", true},
      {"\n", false},           {"  two  ", true}, {"\x01", false}, {"ends at the end", true},
  };
  Temp_dir dir;
  for (char enc : std::string("sSblBL")) {
    std::string image, want;
    for (const Piece& p : pieces) {
      if (p.listed) {
        char offset[32];
        snprintf(offset, sizeof offset, "%7zu ", image.size());
        want += std::string("f: ") + offset + p.text + "|";
      }
      for (unsigned char c : p.text) image += encode(enc, c);
    }
    dir.write("f", image);
    Run_result r = run({"strings", "-f", "-t", "d", "-s", "|", "-e", std::string(1, enc), "f"},
                       {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << enc << r.err;
    EXPECT_EQ(r.out, want) << "encoding " << enc;
  }
}

TEST(Strings, OptionsAndClasses) {
  std::string le = std::string("a\0b\0c\0d\0", 8);
  std::vector<Program_case> cases = {
      {.name = "sixteen-bit little-endian", .args = {"-e", "l", "{dir}/le"}, .out = exact("abcd\n"),
       .files = {{"le", le}}},
      {.name = "not big-endian", .args = {"-e", "b", "{dir}/le"}, .out = exact(""), .files = {{"le", le}}},
      {.name = "eight-bit", .args = {"-e", "S", "{dir}/e9"}, .out = exact("caf\xe9s\n"),
       .files = {{"e9", "caf\xe9s"}}},
      {.name = "seven-bit", .args = {"{dir}/e9"}, .out = exact(""), .files = {{"e9", "caf\xe9s"}}},
      {.name = "digits option", .args = {"-6", "{dir}/t"}, .out = exact("sixsix\n"),
       .files = {{"t", "five5\x01sixsix\x01"}}},
      {.name = "bytes option", .args = {"-n", "0x6", "{dir}/t"}, .out = exact("sixsix\n"),
       .files = {{"t", "five5\x01sixsix\x01"}}},
      {.name = "whitespace", .args = {"-w", "{dir}/t"}, .out = exact("one\ntwo\n"), .files = {{"t", "one\ntwo"}}},
      {.name = "without whitespace", .args = {"-n", "3", "{dir}/t"}, .out = exact("one\ntwo\n"),
       .files = {{"t", "one\ntwo"}}},
      {.name = "octal offsets", .args = {"-o", "{dir}/t"}, .out = exact("     11 abcd\n"),
       .files = {{"t", "\x01\x01\x01\x01\x01\x01\x01\x01\x01" "abcd"}}},
      {.name = "hex offsets", .args = {"-t", "x", "{dir}/t"}, .out = exact("      9 abcd\n"),
       .files = {{"t", "\x01\x01\x01\x01\x01\x01\x01\x01\x01" "abcd"}}},
      {.name = "standard input", .out = exact("piped\n"), .stdin_text = "piped"},
      {.name = "stdin named", .args = {"-f"}, .out = exact("{standard input}: piped\n"), .stdin_text = "piped"},
      {.name = "only dash", .args = {"-"}, .status = 1, .out = exact(""), .err = contains("Usage: strings")},
      {.name = "bad encoding", .args = {"-e", "x", "{dir}/t"}, .status = 1, .err = contains("Usage: strings"),
       .files = {{"t", ""}}},
      {.name = "long encoding", .args = {"-e", "SS", "{dir}/t"}, .status = 1, .err = contains("Usage: strings"),
       .files = {{"t", ""}}},
      {.name = "bad radix", .args = {"-t", "xx"}, .status = 1, .err = contains("Usage: strings")},
      {.name = "bad integer", .args = {"-n", "1x"}, .status = 1, .err = exact("strings: invalid integer argument 1x\n")},
      {.name = "zero length", .args = {"-n", "0"}, .status = 1,
       .err = exact("strings: invalid minimum string length 0\n")},
      {.name = "missing file", .args = {"{dir}/nope", "{dir}/t"}, .status = 1, .out = exact("text\n"),
       .err = matches("strings: '.*/nope': No such file\n"), .files = {{"t", "text"}}},
      {.name = "directory", .args = {"{dir}"}, .status = 1, .err = matches("strings: Warning: '.*' is a directory\n")},
      {.name = "data of a non-object scans it whole", .args = {"-d", "{dir}/t"}, .out = exact("text\n"),
       .files = {{"t", "text"}}},
      {.name = "help", .args = {"--help"}, .out = contains("Usage: strings [option(s)] [file(s)]\n"),
       .err = exact("")},
      {.name = "unknown option", .args = {"--bogus"}, .status = 1, .err = contains("Usage: strings")},
      {.name = "version", .args = {"-V"}, .out = contains("Ovek strings (Ovek Morvane)")},
  };
  check_program_cases("strings", cases);
}

TEST(Strings, DataSectionsAtFileOffsets) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "d.c",
                            "char message[] = \"a string in the data section\";\n"
                            "const char *f(void) { return \"read-only text here\"; }\n");
  Mini_elf elf = Mini_elf::load(obj);
  const Elf_section* data = elf.section(".data");
  ASSERT_NE(data, nullptr);
  Run_result r = run({"strings", "-d", "-t", "x", obj});
  EXPECT_EQ(r.status, 0) << r.err;
  char line[128];
  snprintf(line, sizeof line, "%7llx a string in the data section\n", (unsigned long long)data->hdr.sh_offset);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read-only text here\n"), std::string::npos) << r.out;
  // Section names are in no loaded section.
  EXPECT_EQ(r.out.find(".symtab"), std::string::npos) << r.out;
  EXPECT_NE(run({"strings", obj}).out.find(".symtab"), std::string::npos);
}

}  // namespace
