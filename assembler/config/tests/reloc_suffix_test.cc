// Relocation suffixes on branches and words against the compiler's own
// object for the same text (as top-level inline assembly of a C file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

const char suffix_text[] =
    ".data\n"
    ".word foo(GOT)+4\n"
    ".word foo(GOTOFF)+8\n"
    ".word local(GOT)+12\n"
    ".word local(GOTOFF)-16\n"
    ".text\n"
    "bl foo(PLT)\n"
    "b foo(PLT)\n"
    "blx foo(PLT)\n"
    "bleq foo(PLT)\n"
    ".thumb\n"
    "bl foo(PLT)\n"
    ".arm\n"
    "local: bx lr\n";

// Offset, type and symbol of each relocation of a section, one per line.
std::string relocations(const harness::Mini_elf& e, const std::string& section) {
  std::string out;
  for (const harness::Elf_reloc& r : e.relocs_for(section))
    out += std::to_string(r.rel.r_offset) + " " + std::to_string(r.rel.r_type) + " " + r.symbol + "\n";
  return out;
}

harness::Mini_elf assemble(const harness::Temp_dir& dir, const std::vector<std::string>& options) {
  dir.write("s.s", suffix_text);
  std::vector<std::string> argv = {"kesh"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-o", dir.file("s.o"), dir.file("s.s")});
  harness::Run_result r = harness::run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return harness::Mini_elf::load(dir.file("s.o"));
}

TEST(KeshArm, RelocationSuffixesMatchCompilerObjects) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string c_source = "__asm__(\"";
  for (const char* p = suffix_text; *p; ++p) c_source += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  c_source += "\");\n";
  std::string theirs_file = harness::compile(dir, "c.c", c_source);
  ASSERT_FALSE(theirs_file.empty());
  harness::Mini_elf theirs = harness::Mini_elf::load(theirs_file);
  harness::Mini_elf ours = assemble(dir, {"-march=armv7-a"});
  ASSERT_EQ(ours.error(), "");
  // Under EABI 5 "(plt)" leaves each branch its own call or jump relocation,
  // and a got/gotoff word keeps its addend in place.
  EXPECT_EQ(relocations(ours, ".text"), relocations(theirs, ".text"));
  EXPECT_EQ(relocations(ours, ".data"), relocations(theirs, ".data"));
  ASSERT_NE(ours.section(".data"), nullptr);
  EXPECT_EQ(ours.section(".data")->data, theirs.section(".data")->data);
  EXPECT_EQ(ours.section(".data")->data, std::string("\4\0\0\0\10\0\0\0\14\0\0\0\360\377\377\377", 16));
}

TEST(KeshArm, PltSuffixBeforeEabi4) {
  harness::Temp_dir dir;
  harness::Mini_elf ours = assemble(dir, {"-march=armv7-a", "-meabi=ovek"});
  ASSERT_EQ(ours.error(), "");
  std::string want;
  for (int offset : {0, 4, 8, 12}) want += std::to_string(offset) + " 27 foo\n";
  EXPECT_EQ(relocations(ours, ".text").substr(0, want.size()), want);
}

}  // namespace
