// prav -d over whole libraries, back through kesh: every member of the ARM
// C libraries (compiled C and hand-written assembly), objects compiled in
// the shape of the link benchmark, ARM and Thumb, and ARM, Thumb and data
// mixed in one section.
//
// PRAV_WALK_OBJECTS (folders separated by ':') adds every "*.o" of those
// folders to the walk, for runs over larger sets of objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "listing_walk.h"

using namespace harness;

namespace {

// Every member of every archive in the ARM C library's folder (the C
// library itself, the mathematics library, ...), and the relocatable
// objects there (the start files).
TEST(PravLibraryWalk, EveryMemberOfTheCLibraries) {
  if (!file_exists(arm_libdir() + "/libc.a")) GTEST_SKIP() << "no " << arm_libdir() << "/libc.a";
  Temp_dir dir;
  std::vector<std::string> objects;
  size_t archives = 0;
  for (const std::string& path : files_in(arm_libdir())) {
    std::string head = read_file(path).substr(0, 18);
    if (head.compare(0, 8, "!<arch>\n") == 0) {
      std::string members = dir.file("m" + std::to_string(archives++));
      std::filesystem::create_directories(members);
      Run_result x = run({"tuk", "x", path}, {.cwd = members});
      ASSERT_EQ(x.status, 0) << path << ": " << x.err;
      Run_result list = run({"tuk", "t", path});
      std::vector<std::string> found = files_in(members);
      // Each member extracted, none lost to a name another member shares.
      EXPECT_EQ(size_t(std::count(list.out.begin(), list.out.end(), '\n')), found.size()) << path;
      objects.insert(objects.end(), found.begin(), found.end());
    } else if (head.size() == 18 && head.compare(0, 4, "\x7f" "ELF") == 0 && head[16] == elf::ET_REL) {
      objects.push_back(path);
    }
  }
  ASSERT_GT(objects.size(), 2000u);
  expect_clean(walk_all(objects, dir), std::to_string(archives) + " archives and the objects beside them");
}

// Modules in the link benchmark's shape: calls within and across modules,
// globals, string literals, small tables and switches; and traps.
std::string benchmark_module(int m, int modules, int functions) {
  std::string s = "extern unsigned mix(unsigned, unsigned);\n";
  auto name = [&](int mod, int f) { return "f" + std::to_string(mod) + "_" + std::to_string(f); };
  for (int k = 0; k < modules; ++k)
    s += "extern unsigned g" + std::to_string(k) + "[16];\nextern const char* s" + std::to_string(k) + ";\n";
  for (int k = 0; k < modules; ++k)
    for (int f = 0; f < functions; ++f) s += "unsigned " + name(k, f) + "(unsigned);\n";
  std::string M = std::to_string(m);
  s += "unsigned g" + M + "[16] = {843, 530, 914, 254, 983, 423, 525, 708, 427, 332, 123, 69, 659, 471, 761, 199};\n";
  s += "const char* s" + M + " = \"module " + M + " string literal\";\n";
  s += "static unsigned tab" + M + "(unsigned x) { static const unsigned t[8] = {79, 73, 25, 95, 17, 67, 29, 42}; "
       "return t[x & 7]; }\n";
  for (int f = 0; f < functions; ++f) {
    int other = (m * 7 + f * 3 + 1) % modules;
    s += "unsigned " + name(m, f) + "(unsigned x) {\n  unsigned r = x * 2654435761u;\n";
    if (f + 1 < functions) s += "  if (x & 1) r = mix(r, " + name(m, f + 1) + "(x >> 1));\n";
    s += "  if ((x & 6) == 6) r = mix(r, " + name(other, (f * 5 + 2) % functions) + "(x >> 3));\n";
    if (f % 4 == 3)
      s += "  switch (x % 7) { case 0: r += 11; break; case 1: r ^= 0x55; break; case 2: r -= 3; break; "
           "case 3: r *= 5; break; case 4: r = mix(r, 7); break; case 5: r >>= 1; break; default: r += x; }\n";
    if (f % 5 == 2) s += "  r += (unsigned)((double)x * 0.75 / (double)(r | 1));\n";
    if (f % 6 == 5) s += "  if (x == 0xdeadbeefu) __builtin_trap();\n";
    s += "  r = mix(r, g" + std::to_string(other) + "[x & 15] + (unsigned)s" + std::to_string(other) +
         "[x & 7] + tab" + M + "(x));\n  g" + M + "[r & 15] ^= r;\n  return r;\n}\n";
  }
  if (m == 0) s += "unsigned mix(unsigned a, unsigned b) { return (a ^ b) * 16777619u + (a >> 13); }\n";
  return s;
}

TEST(PravLibraryWalk, CompiledArmAndThumbObjects) {
  if (!have_clang() || !have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM sysroot";
  Temp_dir dir;
  const int modules = 6, functions = 24;
  std::vector<std::string> objects(2 * modules);
  std::vector<std::thread> compilers;
  for (int k = 0; k < 2 * modules; ++k)
    compilers.emplace_back([&, k] {
      bool thumb = k >= modules;
      objects[size_t(k)] = compile(dir, (thumb ? "t" : "a") + std::to_string(k % modules) + ".c",
                                   benchmark_module(k % modules, modules, functions),
                                   thumb ? Target::thumb : Target::arm,
                                   {thumb ? "-mthumb" : "-marm", "-O1", "-g", "-gdwarf-4", "-ffunction-sections",
                                    "-fdata-sections"});
    });
  for (std::thread& t : compilers) t.join();
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  Walk_totals t = walk_all(objects, dir);
  EXPECT_GT(t.instructions, 2000u);
  expect_clean(t, "compiled ARM and Thumb");
}

// ARM code, Thumb code and data in one section, as hand-written assembly
// has them: calls and branches between the states, literal pools, tables
// and tails of odd sizes.
TEST(PravLibraryWalk, StatesMixedInOneSection) {
  Temp_dir dir;
  std::string src = dir.write("mixed.s", R"SRC(.syntax unified
.arch armv7-a
.fpu neon
.text
.arm
.globl a_entry
.type a_entry, %function
a_entry:
  push {r4, lr}
  ldr r0, 1f
  blx t_entry
  adr r1, 2f
  bl t_entry
  vld1.8 {d0}, [r1]
  pop {r4, pc}
1: .word 0x12345678
2: .byte 1, 2, 3
.balign 2
.thumb
.globl t_entry
.type t_entry, %function
.thumb_func
t_entry:
  cmp r0, #3
  it lo
  tbblo [pc, r0]
3: .byte (4f - 3b) / 2, (5f - 3b) / 2, (4f - 3b) / 2, 0
4: blx a_entry
  ldr.w r2, 6f
  cbz r2, 5f
  b.w a_tail
5: bx lr
.balign 4
6: .word a_entry
  .short 0x1234
.arm
.balign 4
a_tail:
  ldrd r0, r1, [r2, #8]
  b a_entry
.thumb
  nop
  .byte 0xaa
)SRC");
  Run_result as = run({"kesh", "-o", dir.file("mixed.o"), src});
  ASSERT_EQ(as.status, 0) << as.err;
  Walk_totals t = walk_all({dir.file("mixed.o")}, dir);
  EXPECT_GT(t.instructions, 15u);
  EXPECT_GT(t.data, 4u);
  expect_clean(t, "mixed states");
}

// The folders PRAV_WALK_OBJECTS names, or the target C library's own
// objects (its start files) when it names none.
TEST(PravLibraryWalk, FoldersNamedByTheEnvironment) {
  const char* folders = getenv("PRAV_WALK_OBJECTS");
  std::string list = folders && *folders ? folders : "";
  if (list.empty()) {
    if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
    list = arm_libdir();
  }
  Temp_dir dir;
  for (size_t at = 0; at <= list.size();) {
    size_t colon = std::min(list.find(':', at), list.size());
    std::string folder = list.substr(at, colon - at);
    at = colon + 1;
    if (folder.empty()) continue;
    std::vector<std::string> objects = files_in(folder, ".o");
    EXPECT_FALSE(objects.empty()) << folder;
    expect_clean(walk_all(objects, dir), folder);
  }
}

}  // namespace
