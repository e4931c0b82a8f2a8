// Source lines from the inputs' DWARF line tables (versions 2 to 5): in
// the messages at a relocation, in the one-definition-rule check, and from
// damaged tables, which must cost the line and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"

namespace {

const char undefined_source[] =
    "#include <stdio.h>\n"
    "extern int missing_fn(int);\n"
    "extern int missing_data;\n"
    "\n"
    "int main(void) {\n"
    "  int x = missing_fn(3);\n"
    "  printf(\"%d\\n\", x + missing_data);\n"
    "  return 0;\n"
    "}\n";

harness::Run_result link_against_libc(const harness::Temp_dir& dir, const std::string& object) {
  return harness::run(harness::arm_dynamic_link(dir.file("prog"), {object}));
}

TEST(DwarfLines, UndefinedReferenceNamesTheSourceLine) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"v2", {"-g", "-gdwarf-2"}, {":6: error: undefined reference to 'missing_fn'\n"}},
      {"v3", {"-g", "-gdwarf-3"}, {":6: error: undefined reference to 'missing_fn'\n"}},
      {"v4", {"-g", "-gdwarf-4"}, {":6: error: undefined reference to 'missing_fn'\n"}},
      // The outside compiler's default: version 5 headers, line_strp names.
      {"v5", {"-g"}, {":6: error: undefined reference to 'missing_fn'\n"}},
      // One section per function: the rows are found by section.
      {"sections", {"-g", "-fno-pic", "-ffunction-sections"},
       {":6: error: undefined reference to 'missing_fn'\n",
        ":7: error: undefined reference to 'missing_data'\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string source = dir.file(std::string(row.name) + ".c");
    std::string obj = harness::compile(dir, std::string(row.name) + ".c", undefined_source,
                                       harness::Target::arm, row.flags);
    ASSERT_FALSE(obj.empty());
    harness::Run_result r = link_against_libc(dir, obj);
    EXPECT_EQ(r.status, 1);
    for (const std::string& line : row.lines)
      EXPECT_NE(r.err.find(source + line), std::string::npos) << r.err;
  }
  // Without line tables the enclosing function is named.
  std::string obj = harness::compile(dir, "none.c", undefined_source, harness::Target::arm);
  ASSERT_FALSE(obj.empty());
  harness::Run_result r = link_against_libc(dir, obj);
  EXPECT_NE(r.err.find(obj + ":none.c:function main: error: undefined reference to 'missing_fn'\n"),
            std::string::npos)
      << r.err;
}

// Many undefined references in one object: each message names its own
// line (the table is read once and searched, not walked per message).
TEST(DwarfLines, EveryReferenceOfAManyNamesItsLine) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  const int count = 1000;
  std::string source = "extern int printf(const char*, ...);\n";
  for (int i = 0; i < count; ++i) source += "extern int missing_" + std::to_string(i) + "(int);\n";
  source += "int main(int argc, char** argv) {\n  int x = 0;\n";
  const int first_line = count + 4;
  for (int i = 0; i < count; ++i) source += "  x += missing_" + std::to_string(i) + "(argc);\n";
  source += "  printf(\"%d\\n\", x);\n  return 0;\n}\n";
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string obj = harness::compile(dir, "many.c", source, harness::Target::arm, {"-g", version});
    ASSERT_FALSE(obj.empty());
    harness::Run_result r = link_against_libc(dir, obj);
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < count; ++i) {
      std::string line = dir.file("many.c") + ":" + std::to_string(first_line + i) +
                         ": error: undefined reference to 'missing_" + std::to_string(i) + "'\n";
      ASSERT_NE(r.err.find(line), std::string::npos) << line;
    }
  }
}

// Damaged line tables: no read past the section, no crash; the message
// still comes, with or without a line.
TEST(DwarfLines, DamagedTablesCostOnlyTheLine) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string obj = harness::compile(dir, "u.c", undefined_source, harness::Target::arm, {"-g", version});
    ASSERT_FALSE(obj.empty());
    harness::Mini_elf e = harness::Mini_elf::load(obj);
    ASSERT_EQ(e.error(), "");
    const harness::Elf_section* line = e.section(".debug_line");
    ASSERT_NE(line, nullptr);
    const uint64_t at = line->hdr.sh_offset, size = line->hdr.sh_size;
    ASSERT_GT(size, 40u);
    struct Damage {
      const char* what;
      void (*apply)(std::string* image, uint64_t at, uint64_t size);
    };
    const Damage damages[] = {
        {"unit length past the section",
         [](std::string* im, uint64_t at, uint64_t) { elf::Little::w32(&(*im)[at], 0x7ffffff0); }},
        {"64-bit unit length past the section",
         [](std::string* im, uint64_t at, uint64_t) {
           elf::Little::w32(&(*im)[at], 0xffffffff);
         }},
        {"header length past the unit",
         [](std::string* im, uint64_t at, uint64_t) {
           // Versions 2 to 4: the header length follows the version; 5
           // has two more bytes first.
           unsigned v = static_cast<unsigned char>((*im)[at + 4]);
           elf::Little::w32(&(*im)[at + (v >= 5 ? 8 : 6)], 0x7fffffff);
         }},
        {"opcodes that never end",
         [](std::string* im, uint64_t at, uint64_t size) {
           for (uint64_t i = size / 2; i < size; ++i) (*im)[at + i] = static_cast<char>(0x80);
         }},
        {"an extended opcode longer than the unit",
         [](std::string* im, uint64_t at, uint64_t size) {
           (*im)[at + size - 4] = 0;
           (*im)[at + size - 3] = static_cast<char>(0xff);
           (*im)[at + size - 2] = static_cast<char>(0xff);
           (*im)[at + size - 1] = 0x0f;
         }},
        {"zeros", [](std::string* im, uint64_t at, uint64_t size) {
           for (uint64_t i = 0; i < size; ++i) (*im)[at + i] = 0;
         }},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      std::string image = e.image();
      d.apply(&image, at, size);
      std::string bad = dir.file("bad.o");
      harness::write_file(bad, image);
      harness::Run_result r = link_against_libc(dir, bad);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("error: undefined reference to 'missing_fn'\n"), std::string::npos) << r.err;
    }
  }
}

// Weak C++ definitions of one function from lines with nothing in common
// are reported, for line tables of either version.
TEST(DwarfLines, DetectOdrViolations) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::vector<std::string> common = {"-O0", "-fno-exceptions", "-fno-unwind-tables",
                                           "-fno-asynchronous-unwind-tables"};
  const char a_source[] = "inline int twice(int x) { return 2 * x; }\nint a(int x) { return twice(x); }\n";
  const char b_source[] =
      "// another twice\n\ninline int twice(int x) {\n  return x + x + 0;\n}\n"
      "int b(int x) { return twice(x); }\nint main() { return 0; }\n";
  // The same definition as a's, from another file of the same name in
  // another directory: the same base name and line count as one line.
  const char c_source[] = "inline int twice(int x) { return 2 * x + 0 * x; }\nint c(int x) { return twice(x); }\n";
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::vector<std::string> flags = common;
    flags.insert(flags.end(), {"-g", version});
    std::string a = harness::compile(dir, "a.cc", a_source, harness::Target::arm, flags);
    std::string b = harness::compile(dir, "b.cc", b_source, harness::Target::arm, flags);
    std::string c = harness::compile(dir, "c.cc", c_source, harness::Target::arm, flags);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r =
        harness::run({"jex.vantor", "--detect-odr-violations", "-e", "main", "-o", "o", "a.o", "b.o"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "jex.vantor: warning: while linking o: symbol 'twice(int)' defined in multiple places "
              "(possible ODR violation):\n"
              "  " + dir.file("a.cc") + ":1 from a.o\n"
              "  " + dir.file("b.cc") + ":3 from b.o\n");
    r = harness::run({"jex.vantor", "-e", "main", "-o", "o", "a.o", "b.o"}, opts);
    EXPECT_EQ(r.err, "");
    // Without line information on one side there is nothing to compare.
    std::vector<std::string> no_debug = common;
    std::string plain = harness::compile(dir, "p.cc", b_source, harness::Target::arm, no_debug);
    ASSERT_FALSE(plain.empty());
    r = harness::run({"jex.vantor", "--detect-odr-violations", "-e", "main", "-o", "o", "a.o", "p.o"}, opts);
    EXPECT_EQ(r.err, "");
    // Both from line 1 of a file named c.cc and a.cc: different base names,
    // so c's definition (a different size) is reported against a's.
    r = harness::run({"jex.vantor", "--detect-odr-violations", "-o", "o", "-e", "a", "a.o", "c.o"}, opts);
    EXPECT_NE(r.err.find("  " + dir.file("a.cc") + ":1 from a.o\n  " + dir.file("c.cc") + ":1 from c.o\n"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
