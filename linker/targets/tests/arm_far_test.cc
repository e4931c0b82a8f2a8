// Static freestanding programs whose calls cross more than a branch can
// reach: jex.vantor's relaxation passes give them stubs, and they run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

bool can_run() { return harness::have_clang() && harness::have_qemu_arm(); }

// _start calls far_add, whose section the link places 64 MB from .text, and
// exits with its result.
const char caller[] =
    "int far_add(int);\n"
    "void _start(void) {\n"
    "  int r = far_add(37);\n"
    "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
    "  for (;;) {}\n"
    "}\n";
// The same through a tail call (a plain branch, which cannot change state
// by itself).
const char tail_caller[] =
    "int far_add(int);\n"
    "__attribute__((noinline)) int pass_on(int x) { return far_add(x); }\n"
    "void _start(void) {\n"
    "  int r = pass_on(37);\n"
    "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
    "  for (;;) {}\n"
    "}\n";
const char callee[] =
    "__attribute__((section(\"far_code\"), noinline)) int far_add(int x) { return x + 5; }\n";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How often `word` (read little-endian) is in .text.
int text_word_count(const std::string& path, uint32_t word) {
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  const harness::Elf_section* text = elf.section(".text");
  if (text == nullptr) return 0;
  int n = 0;
  for (size_t i = 0; i + 4 <= text->data.size(); i += 4)
    if (elf::Endian<false>::r32(reinterpret_cast<const unsigned char*>(text->data.data()) + i) ==
        word)
      ++n;
  return n;
}

// An archive of the one object at `object`, without a symbol index (the
// link takes it whole): the object's bytes start past the archive's headers.
std::string archive_of(harness::Temp_dir& dir, const std::string& object, const char* name) {
  std::string bytes = slurp(object);
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", "main.o/", "0", "0", "0",
           "644", bytes.size());
  std::string archive = std::string("!<arch>\n") + header + bytes;
  if (bytes.size() % 2 != 0) archive += '\n';
  return dir.write(name, archive);
}

harness::Run_result link(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"jex.vantor"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run(argv);
}

TEST(ArmFar, CallsBeyondBranchReachGoThroughStubs) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-arm";
  struct Row {
    const char* name;
    harness::Target caller_target;
    std::vector<std::string> caller_flags;
    harness::Target callee_target;
    std::vector<std::string> callee_flags;
    uint32_t stub_word;  // a word of the stub the call must get, read little-endian
    std::vector<std::string> link_flags = {};
    const char* emulator = "qemu-arm";
    uint32_t absent_word = 0;  // a word of a stub the call must not get
    bool caller_in_archive = false;
    const char* caller_source = caller;
    bool near = false;  // both sections in .text: only the change of state needs a stub
  };
  const Row rows[] = {
      // ldr pc, [pc, #-4]: a long ARM branch.
      {"ARM to ARM", harness::Target::arm, {"-marm"}, harness::Target::arm, {"-marm"},
       0xe51ff004},
      // BL becomes BLX to the ARM stub.
      {"Thumb to ARM", harness::Target::arm, {"-mthumb"}, harness::Target::arm, {"-marm"},
       0xe51ff004},
      {"ARM to Thumb", harness::Target::arm, {"-marm"}, harness::Target::arm, {"-mthumb"},
       0xe51ff004},
      // bx ip: armv4t cannot change state through a load to pc.
      {"armv4t ARM to Thumb", harness::Target::armv4t, {"-marm"}, harness::Target::armv4t,
       {"-mthumb"}, 0xe12fff1c, {}, "qemu-arm", 0xe51ff004},
      {"armv4t ARM to ARM", harness::Target::armv4t, {"-marm"}, harness::Target::armv4t,
       {"-marm"}, 0xe51ff004},
      // BE8 code is little-endian, its stubs' too.
      {"BE8 ARM to Thumb", harness::Target::armeb, {"-marm"}, harness::Target::armeb, {"-mthumb"},
       0xe51ff004, {"--be8"}, "qemu-armeb"},
      {"BE32 ARM to Thumb", harness::Target::armeb, {"-marm"}, harness::Target::armeb,
       {"-mthumb"}, 0, {}, "qemu-armeb"},
      {"ARM to Thumb from an archive member", harness::Target::arm, {"-marm"},
       harness::Target::arm, {"-mthumb"}, 0xe51ff004, {}, "qemu-arm", 0, true},
      {"near ARM tail call to Thumb", harness::Target::arm, {"-marm"}, harness::Target::arm,
       {"-mthumb"}, 0xe51ff004, {}, "qemu-arm", 0, false, tail_caller, true},
      {"near Thumb tail call to ARM", harness::Target::arm, {"-mthumb"}, harness::Target::arm,
       {"-marm"}, 0, {}, "qemu-arm", 0, false, tail_caller, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string a =
        harness::compile(dir, "main.c", row.caller_source, row.caller_target, row.caller_flags);
    std::string b = harness::compile(dir, "far.c", callee, row.callee_target, row.callee_flags);
    ASSERT_FALSE(a.empty() || b.empty());
    std::vector<std::string> args = {"--section-start=.text=0x10000",
                                     "--section-start=far_code=0x4000000", a, b};
    if (row.caller_in_archive)
      args = {"--section-start=.text=0x10000", "--section-start=far_code=0x4000000",
              "--whole-archive", archive_of(dir, a, "libmain.a"), "--no-whole-archive", b};
    if (row.near) args = {"--section-start=.text=0x10000", "--section-start=far_code=0x10800", a, b};
    args.insert(args.end(), row.link_flags.begin(), row.link_flags.end());
    std::vector<std::string> plain = args, threaded = args;
    plain.insert(plain.end(), {"-o", dir.file("prog")});
    threaded.insert(threaded.end(), {"--threads", "--thread-count=4", "-o", dir.file("prog-threads")});
    harness::Run_result r = link(plain);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(harness::run({row.emulator, dir.file("prog")}).status, 42);
    if (row.stub_word != 0) {
      EXPECT_GE(text_word_count(dir.file("prog"), row.stub_word), 1);
    }
    if (row.absent_word != 0) {
      EXPECT_EQ(text_word_count(dir.file("prog"), row.absent_word), 0);
    }
    r = link(threaded);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir.file("prog")) == slurp(dir.file("prog-threads")));
  }
}

// Calls in a small output that still need a stub: to an absolute address
// (an object's or the command line's), and a Thumb call beyond the Thumb
// reach in an output that an ARM call would cross.  The stub scan may pass
// by an object only where every call it makes surely reaches.
TEST(ArmFar, CallsThatNeedAStubInASmallOutput) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-arm";
  harness::Temp_dir dir;
  const std::string call_far = harness::compile(
      dir, "call.c",
      "__asm__(\".text\\n.globl _start\\n.type _start,%function\\n_start: bl far\\n bx lr\\n\");\n",
      harness::Target::arm, {"-fno-pic"});
  const std::string far_abs =
      harness::compile(dir, "abs.c", "__asm__(\".globl far\\n.set far, 0x4000000\\n\");\n");
  const std::string thumb_main = harness::compile(dir, "main.c", caller, harness::Target::thumb);
  const std::string thumb_far = harness::compile(dir, "far.c", callee, harness::Target::thumb);
  ASSERT_FALSE(call_far.empty() || far_abs.empty() || thumb_main.empty() || thumb_far.empty());
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool runs;  // exits 42; else has a long ARM branch to 0x4000000
  };
  const Row rows[] = {
      {"absolute symbol of an object", {call_far, far_abs}, false},
      {"--defsym", {call_far, "--defsym", "far=0x4000000"}, false},
      {"Thumb call 17 MiB away",
       {"--no-fix-cortex-a8", "--section-start=.text=0x10000",
        "--section-start=far_code=0x1110000", thumb_main, thumb_far},
       true},
  };
  for (const Row& row : rows) {
    for (bool threads : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (threads ? ", --threads" : ""));
      std::vector<std::string> args = row.args;
      if (threads) args.push_back("--threads");
      args.insert(args.end(), {"-o", dir.file("prog")});
      harness::Run_result r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (row.runs) {
        EXPECT_EQ(harness::run({"qemu-arm", dir.file("prog")}).status, 42);
      } else {
        EXPECT_EQ(text_word_count(dir.file("prog"), 0xe51ff004), 1);
        EXPECT_EQ(text_word_count(dir.file("prog"), 0x04000000), 1);
      }
    }
  }
}

// A call across one input section longer than a branch reaches: no stub
// can help, and the call gets an overflow error at its place.
TEST(ArmFar, CallAcrossASectionLongerThanTheReach) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  struct Row {
    const char* name;
    const char* mode;  // the assembly's instruction set
    const char* space;
    const char* reloc;
  };
  const Row rows[] = {
      {"ARM", ".arm", "0x2100000", "R_ARM_CALL"},
      {"Thumb", ".thumb", "0x1100000", "R_ARM_THM_CALL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string source = std::string("__asm__(\".text\\n.syntax unified\\n") + row.mode +
                         "\\n.globl _start\\n.type _start, %function\\n_start: bl tgt\\n.space " +
                         row.space + "\\n.globl tgt\\n.type tgt, %function\\ntgt: bx lr\\n\");\n";
    std::string object = harness::compile(dir, "far.c", source, harness::Target::arm, {"-fno-pic"});
    ASSERT_FALSE(object.empty());
    harness::Run_result r = link({"-o", dir.file("prog"), object});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, object + "(.text+0x0): error: relocation overflow in " + row.reloc + "\n");
  }
}

// Stub groups of 4096 bytes (the Cortex-A8 fix would raise the size): one
// ends with pad1, the next begins with pad2.
// Each has a far call and gets its own stub, the second table growing in
// a later pass than the first.
TEST(ArmFar, EachStubGroupGetsItsStub) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-arm";
  harness::Temp_dir dir;
  std::string a = harness::compile(
      dir, "multi.c",
      "int far_add(int);\n"
      "__attribute__((noinline)) int one(int x) { return far_add(x) + 1; }\n"
      "__attribute__((noinline)) int pad1(int x) { __asm__ volatile(\".space 16384\"); return x; }\n"
      "__attribute__((noinline)) int pad2(int x) { __asm__ volatile(\".space 16384\"); return x; }\n"
      "__attribute__((noinline)) int two(int x) { return far_add(x) + 2; }\n"
      "void _start(void) {\n"
      "  int r = one(10) + two(20);\n"
      "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
      "  for (;;) {}\n"
      "}\n",
      harness::Target::arm, {"-marm", "-ffunction-sections"});
  std::string b = harness::compile(dir, "far.c", callee, harness::Target::arm, {"-marm"});
  ASSERT_FALSE(a.empty() || b.empty());
  harness::Run_result r =
      link({"--no-fix-cortex-a8", "--stub-group-size=4096", "--section-start=.text=0x10000",
            "--section-start=far_code=0x4000000", "-o", dir.file("prog"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::run_arm({dir.file("prog")}).status, 43);
  EXPECT_EQ(text_word_count(dir.file("prog"), 0xe51ff004), 2);
}

// --debug=relaxation lays the output out twice and checks that the second
// pass gives every section the same place; the output is the same.
TEST(ArmFar, DebugRelaxationReproducesTheLayout) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-arm";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "main.c", caller, harness::Target::arm, {"-marm"});
  std::string b = harness::compile(dir, "far.c", callee, harness::Target::arm, {"-mthumb"});
  ASSERT_FALSE(a.empty() || b.empty());
  harness::Run_result r = link({"-o", dir.file("prog"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  r = link({"--debug=relaxation", "-o", dir.file("prog-debug"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(slurp(dir.file("prog")) == slurp(dir.file("prog-debug")));
  EXPECT_EQ(harness::run_arm({dir.file("prog-debug")}).status, 42);
}

// A dynamic program whose own code passes what a branch reaches: fillers
// of 12 MB between functions that call each other across them, and main at
// the end calling printf through the PLT at the start.  The stub tables
// along the code grow one after another over several layout passes.
const char spread_program[] = R"(#include <stdio.h>
#define FILL(n) __attribute__((noinline)) void fill##n(void) { __asm__ volatile(".space 12000000"); }
#define F __attribute__((noinline)) unsigned
unsigned f0(int), f1(int), f2(int), f3(int), f4(int), f5(int), f6(int);
F f0(int x) { return x <= 0 ? 1 : (f4(x - 1) * 3 + 1) & 0xffffff; }
FILL(1)
F f1(int x) { return x <= 0 ? 2 : (f5(x - 1) + 7) & 0xffffff; }
FILL(2)
F f2(int x) { return x <= 0 ? 3 : f6(x - 1) ^ 0x55; }
FILL(3)
F f3(int x) { return x <= 0 ? 4 : (f0(x - 1) * 5) & 0xffffff; }
FILL(4)
F f4(int x) { return x <= 0 ? 5 : (f1(x - 1) + f6(x - 2)) & 0xffffff; }
FILL(5)
F f5(int x) { return x <= 0 ? 6 : (f2(x - 1) + f3(x - 2)) & 0xffffff; }
FILL(6)
F f6(int x) { return x <= 0 ? 7 : (f3(x - 1) * 2) & 0xffffff; }
int main(void) { printf("%u\n", f0(14)); return 0; }
)";

// The same calls on the host.
unsigned spread(int f, int x) {
  if (x <= 0) return static_cast<unsigned>(f + 1);
  switch (f) {
    case 0: return (spread(4, x - 1) * 3 + 1) & 0xffffff;
    case 1: return (spread(5, x - 1) + 7) & 0xffffff;
    case 2: return spread(6, x - 1) ^ 0x55;
    case 3: return (spread(0, x - 1) * 5) & 0xffffff;
    case 4: return (spread(1, x - 1) + spread(6, x - 2)) & 0xffffff;
    case 5: return (spread(2, x - 1) + spread(3, x - 2)) & 0xffffff;
    default: return (spread(3, x - 1) * 2) & 0xffffff;
  }
}

TEST(ArmFar, ProgramLargerThanBranchReachRuns) {
  if (!can_run() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang, sysroot or qemu-arm";
  struct Row {
    const char* name;
    const char* mode;
    std::vector<std::string> link_flags;
  };
  const Row rows[] = {
      {"ARM", "-marm", {}},
      // Thumb objects are read in every pass for the Cortex-A8 scan...
      {"Thumb", "-mthumb", {}},
      // ... and kept between passes without it.
      {"Thumb without the Cortex-A8 fix", "-mthumb", {"--no-fix-cortex-a8"}},
  };
  const std::string want = std::to_string(spread(0, 14)) + "\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string object = harness::compile(dir, "spread.c", spread_program, harness::Target::arm,
                                          {row.mode, "-O1", "-fno-pic", "-ffunction-sections"});
    ASSERT_FALSE(object.empty());
    std::vector<std::string> threaded = row.link_flags;
    threaded.insert(threaded.end(), {"--threads", "--thread-count=4"});
    harness::Run_result r = harness::run(harness::arm_dynamic_link(dir.file("prog"), {object},
                                                                   row.link_flags));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = harness::run(harness::arm_dynamic_link(dir.file("prog-threads"), {object}, threaded));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir.file("prog")) == slurp(dir.file("prog-threads")));
    harness::Run_result run = harness::run_arm({dir.file("prog")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, want);
    // At least main's call to printf and f3's to f0 go through a long
    // branch (the compiler orders the functions as it likes).
    if (std::string(row.mode) == "-marm")
      EXPECT_GE(text_word_count(dir.file("prog"), 0xe51ff004), 2);
  }
}

}  // namespace
