// The harness itself, on a real object from the outside compiler and on the
// shell as a stand-in program.
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

TEST(Harness, ProgramCasesCheckStatusStreamsAndFiles) {
  std::vector<harness::Program_case> cases = {
      {.name = "stdout and status",
       .args = {"-c", "printf 'hi\\n'; exit 3"},
       .status = 3,
       .out = harness::exact("hi\n")},
      {.name = "stderr and stdin",
       .args = {"-c", "cat >&2"},
       .err = harness::exact("typed"),
       .stdin_text = "typed"},
      {.name = "files and {dir}",
       .args = {"-c", "cp in.txt {dir}/out.txt"},
       .files = {{"in.txt", "payload"}},
       .expect_files = {{"out.txt", true, harness::exact("payload")}, {"none", false, {}}}},
      {.name = "environment",
       .args = {"-c", "echo \"$LC_ALL $V\""},
       .out = harness::exact("C set\n"),
       .env = {{"V", "set"}}},
  };
  harness::check_program_cases("sh", cases);
}

TEST(Harness, OwnProgramsComeFromTheBuildAlone) {
  // A program of the project's that is missing from the build is not
  // looked for on PATH, where the host's tool of that name would answer.
  harness::Temp_dir bin;
  chmod(bin.write("size", "#!/bin/sh\n").c_str(), 0755);
  const std::vector<std::string> own = {"size", "strings", "strip"};
  EXPECT_EQ(harness::find_program("size", bin.path(), own), bin.file("size"));
  EXPECT_EQ(harness::find_program("strings", bin.path(), own), "");
  EXPECT_EQ(harness::find_program("sh", bin.path(), own), "sh");
  for (const char* name : {"strip", "size", "strings", "halc", "jex.vantor"}) {
    EXPECT_NE(std::find(harness::own_programs().begin(), harness::own_programs().end(), name),
              harness::own_programs().end())
        << name;
  }
}

TEST(Harness, KilledChildReportsItsSignal) {
  harness::Run_result r = harness::run({"sh", "-c", "kill -SEGV $$"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(Harness, ChildPastItsTimeIsKilledAndDescribed) {
  // The message says what each of the child's threads was doing: here the
  // one thread, asleep in a system call made from the program's own code.
  harness::Run_options opts;
  opts.timeout = 1;
  harness::Run_result r = harness::run({"sleep", "30"}, opts);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("\nharness: sleep timed out after 1 s; its threads:\n"
                        "  thread [0-9]+ S [^\n]*\n    stack words in /[^:]*:( 0x[0-9a-f]+)+\n$")))
      << r.err;
}

TEST(Harness, ClangObjectReadsBack) {
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "x.c",
                                     "int counter;\n"
                                     "int add(int a, int b) { return a + b + counter; }\n");
  ASSERT_FALSE(obj.empty());
  harness::Mini_elf e = harness::Mini_elf::load(obj);
  ASSERT_EQ(e.error(), "");
  EXPECT_FALSE(e.is64());
  EXPECT_FALSE(e.big_endian());
  EXPECT_EQ(e.header().e_machine, elf::EM_ARM);
  EXPECT_EQ(e.header().e_type, elf::ET_REL);
  auto add = e.symbol("add");
  ASSERT_TRUE(add.has_value());
  EXPECT_EQ(add->type(), elf::STT_FUNC);
  EXPECT_EQ(add->bind(), elf::STB_GLOBAL);
  ASSERT_NE(e.section(".text"), nullptr);
  auto exidx = e.relocs_for(".ARM.exidx");
  ASSERT_FALSE(exidx.empty());
  EXPECT_EQ(exidx[0].rel.r_type, elf::R_ARM_PREL31);
}

// The ARM flavour gives ARM state and the Thumb flavour Thumb state: a
// Thumb function's symbol value has its low bit set.
TEST(Harness, ArmAndThumbFlavoursGiveTheirState) {
  harness::Temp_dir dir;
  for (auto t : {harness::Target::arm, harness::Target::thumb}) {
    std::string obj = harness::compile(dir, "s.c", "int f(int x) { return x * 3; }\n", t);
    ASSERT_FALSE(obj.empty());
    harness::Mini_elf e = harness::Mini_elf::load(obj);
    ASSERT_EQ(e.error(), "");
    auto f = e.symbol("f");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->sym.st_value & 1, t == harness::Target::thumb ? 1u : 0u) << harness::target_triple(t);
  }
}

TEST(Harness, BigEndianAnd64BitObjectsReadBack) {
  harness::Temp_dir dir;
  for (auto t : {harness::Target::armeb, harness::Target::aarch64, harness::Target::s390x}) {
    std::string obj = harness::compile(dir, "y.c", "long f(long x) { return x * 3; }\n", t);
    ASSERT_FALSE(obj.empty());
    harness::Mini_elf e = harness::Mini_elf::load(obj);
    ASSERT_EQ(e.error(), "");
    EXPECT_EQ(e.big_endian(), t != harness::Target::aarch64);
    EXPECT_EQ(e.is64(), t != harness::Target::armeb);
    EXPECT_TRUE(e.symbol("f").has_value());
  }
}

TEST(Harness, MalformedImagesGiveErrors) {
  EXPECT_NE(harness::Mini_elf("").error(), "");
  EXPECT_NE(harness::Mini_elf("\x7f" "ELF").error(), "");
  std::string h(52, '\0');
  h[0] = 0x7f; h[1] = 'E'; h[2] = 'L'; h[3] = 'F'; h[4] = 1; h[5] = 1;
  h[32] = 0x10;  // e_shoff far past the end
  EXPECT_NE(harness::Mini_elf(h).error(), "");
}

}  // namespace
