// jex links dynamic programs against the ARM C library (copy relocations,
// PLT calls, GOT loads, version needs, -pie, Thumb code, -lm) and with a
// linker plugin loaded; each program is linked by jex and by jex.vantor and
// both results must behave alike under qemu-arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Data of the C library used directly (copies in the program), functions
// called and taken by address, and a computed exit status.
const char* const kProgram =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "#include <string.h>\n"
    "#include <math.h>\n"
    "extern char** environ;\n"
    "int counter = 5;\n"
    "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
    "int main(int argc, char** argv) {\n"
    "  int v[5] = {9, 3, 7, 1, 5};\n"
    "  qsort(v, 5, sizeof v[0], cmp);\n"
    "  size_t (*len)(const char*) = strlen;\n"
    "  fprintf(stdout, \"sorted %d %d %d %d %d\\n\", v[0], v[1], v[2], v[3], v[4]);\n"
    "  printf(\"env %s len %u\\n\", environ[0] ? \"yes\" : \"no\", (unsigned)len(\"abcdef\"));\n"
    "  fflush(stdout);\n"
    "  return counter + argc + (argv[0] != 0);\n"
    "}\n";
// Expected output is "root 1.4142": sqrt(2) is 1.4142 and floor(2 / 3) adds 0. The volatile x
// keeps the compiler from folding the whole expression to a constant, so the arithmetic is done
// when the program runs. The exit status 3 shows that main itself returned.
const char* const kMath =
    "#include <math.h>\n"
    "#include <stdio.h>\n"
    "int main(void) { volatile double x = 2.0; printf(\"root %.4f\\n\", sqrt(x) + floor(x / 3)); return 3; }\n";

// One way to compile and link a program, with the behaviour it must show. The same object goes to
// both linkers, so a difference between the two results comes from the link and not from the
// compiler.
struct Case {
  const char* name;
  const char* source;
  Target target;
  std::vector<std::string> cflags;
  // Decides the link mode only: link_line adds -pie and picks the start file by it, and the test
  // expects ET_DYN instead of ET_EXEC. The code model comes from cflags, so a row with pie set
  // also needs -fPIE there.
  bool pie;
  // Arguments placed after the object and before -lc.
  std::vector<std::string> libs;
  const char* expect_out;
  int expect_status;
};

// The status 7 of kProgram is counter 5, plus argc 1, plus 1 for a non-null argv[0]. The 5 is read
// from initialised data, so a wrongly placed or relocated .data shows in the status as well as in
// the text. The second and third rows use the same compiler flags and differ only in -pie.
const Case kCases[] = {
    {"non-PIC objects: copy relocations and PLT calls", kProgram, Target::arm, {"-fno-pic", "-O1"}, false, {},
     "sorted 1 3 5 7 9\nenv yes len 6\n", 7},
    {"PIC objects in an executable: GOT loads", kProgram, Target::arm, {"-fPIE", "-O1"}, false, {},
     "sorted 1 3 5 7 9\nenv yes len 6\n", 7},
    {"position-independent executable", kProgram, Target::arm, {"-fPIE", "-O1"}, true, {},
     "sorted 1 3 5 7 9\nenv yes len 6\n", 7},
    {"Thumb code", kProgram, Target::thumb, {"-fPIE", "-O2"}, true, {}, "sorted 1 3 5 7 9\nenv yes len 6\n", 7},
    {"-lm", kMath, Target::arm, {"-O1"}, false, {"-lm"}, "root 1.4142\n", 3},
};

// Builds the argument list for a dynamic link much as a compiler driver would, start files and C
// library included. `extra` goes in front of the output name and the inputs, `libs` between the
// object and -lc. `libs` is passed through as it is, so callers also put further objects, -L,
// -rpath and positional switches such as --as-needed in it.
std::vector<std::string> link_line(const char* linker, const std::string& out, const std::string& obj, bool pie,
                                   const std::vector<std::string>& libs, const std::vector<std::string>& extra = {}) {
  const std::string l = arm_libdir();
  std::vector<std::string> a = {linker, "--dynamic-linker", "/lib/ld-linux-armhf.so.3"};
  // Options come before the inputs here, so a plugin named in `extra` is already known to the
  // linker when it meets the first object.
  a.insert(a.end(), extra.begin(), extra.end());
  if (pie) a.push_back("-pie");
  // Scrt1.o is the position-independent form of the start code, which a PIE needs. crti.o must
  // come before the other code and crtn.o at the very end: they hold the opening and closing
  // halves of the .init and .fini functions, and whatever is linked between them lands inside
  // those functions.
  a.insert(a.end(), {"-o", out, l + (pie ? "/Scrt1.o" : "/crt1.o"), l + "/crti.o", obj, "-L" + l});
  a.insert(a.end(), libs.begin(), libs.end());
  // -lc follows the object and `libs`, so that it can satisfy references from both of them.
  a.insert(a.end(), {"-lc", l + "/crtn.o"});
  return a;
}

// Every test asks this first and skips when a tool is absent. Without the check a machine with no
// ARM sysroot or emulator would report failures that say nothing about the linker.
bool have_tools() { return have_clang() && have_arm_sysroot() && have_qemu_arm(); }

// Found relative to bin_dir(), so the plugin comes from the same installation tree as the tools
// that are run. The version directory is written out here and must follow the tree's layout.
std::string marrow_path() { return bin_dir() + "/../libexec/halc/arm-velmor-linux-dorarod/1.0.0/libmarrow.so"; }

// Links one object with both linkers, inspects the ELF structure of jex's output and then runs
// both programs. The results are compared with the expected text as well as with each other, so
// that two equally wrong programs do not pass.
TEST(JexDynamic, ProgramsRunAsTheOtherLinkersDo) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    std::string obj = compile(dir, "prog.c", c.source, c.target, c.cflags);
    ASSERT_FALSE(obj.empty());
    // The link runs inside the temporary directory, so the bare output name "prog" ends up where
    // dir.file("prog") looks for it.
    Run_result j = run(link_line("jex", "prog", obj, c.pie, c.libs), {.cwd = dir.path()});
    ASSERT_EQ(j.status, 0) << j.err;
    // A successful link must also be silent. This is asked of jex alone; the other linker's
    // messages are printed only if its link fails.
    EXPECT_EQ(j.err, "");
    Run_result v = run(link_line("jex.vantor", "prog.v", obj, c.pie, c.libs), {.cwd = dir.path()});
    ASSERT_EQ(v.status, 0) << v.err;
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    EXPECT_EQ(e.header().e_type, c.pie ? elf::ET_DYN : elf::ET_EXEC);
    // The headers a dynamic program needs, the read-only-after-relocation part included.
    std::vector<uint32_t> types;
    // Types are collected in program header order, because the check of the first entry below
    // depends on that order and not just on presence.
    for (const elf::Phdr& p : e.segments()) types.push_back(p.p_type);
    for (uint32_t t : {elf::PT_PHDR, elf::PT_INTERP, elf::PT_DYNAMIC, elf::PT_ZOV_RELRO})
      EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << "segment type " << t;
    // ELF requires PT_PHDR to precede any loadable segment. The test asks for more and wants it as
    // the very first entry.
    EXPECT_EQ(types.front(), elf::PT_PHDR);
    // The PLT's relocations name the section of the slots they fill.
    const Elf_section* relplt = e.section(".rel.plt");
    ASSERT_TRUE(relplt);
    // sh_info is used as an index in the next check, so its range has to be asserted first. An
    // ASSERT stops the test here where an EXPECT would go on and read past the section list.
    ASSERT_LT(relplt->hdr.sh_info, e.sections().size());
    EXPECT_EQ(e.sections()[relplt->hdr.sh_info].name, ".got");
    Run_result rj = run_arm({dir.file("prog")});
    Run_result rv = run_arm({dir.file("prog.v")});
    // The program's stderr is attached to the message so that a loader error, such as a missing
    // library or version, is visible when the output is empty.
    EXPECT_EQ(rj.out, c.expect_out) << rj.err;
    EXPECT_EQ(rj.status, c.expect_status);
    EXPECT_EQ(rj.out, rv.out);
    EXPECT_EQ(rj.status, rv.status);
  }
}

// --long-plt: every PLT entry after the first is four instructions that
// reach a GOT slot anywhere; the program runs as jex.vantor's does, and the
// object library still names the entries NAME@plt.
TEST(JexDynamic, LongPltEntries) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string obj = compile(dir, "prog.c", kProgram, Target::arm, {"-fno-pic", "-O1"});
  ASSERT_FALSE(obj.empty());
  // Both linkers write to the same name "prog". That works because each program is run before the
  // next link replaces it.
  for (const char* linker : {"jex", "jex.vantor"}) {
    SCOPED_TRACE(linker);
    Run_result l = run(link_line(linker, "prog", obj, false, {}, {"--long-plt"}), {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    Run_result r = run_arm({dir.file("prog")});
    EXPECT_EQ(r.out, "sorted 1 3 5 7 9\nenv yes len 6\n") << r.err;
    EXPECT_EQ(r.status, 7);
  }
  // The loop ended with jex.vantor's output in "prog", so jex has to link again before its file is
  // examined.
  Run_result l = run(link_line("jex", "prog", obj, false, {}, {"--long-plt"}), {.cwd = dir.path()});
  ASSERT_EQ(l.status, 0) << l.err;
  Mini_elf e = Mini_elf::load(dir.file("prog"));
  const Elf_section* plt = e.section(".plt");
  const Elf_section* relplt = e.section(".rel.plt");
  ASSERT_TRUE(plt && relplt);
  // An ARM Elf32_Rel record takes 8 bytes and there is one per PLT entry, so sh_size / 8 counts
  // the entries. The first entry takes 20 bytes and the others 16, four instructions each. With
  // three imported functions .rel.plt has 24 bytes and .plt must have 20 + 16 * 3 = 68.
  EXPECT_EQ(plt->hdr.sh_size, 20 + 16 * (relplt->hdr.sh_size / 8));
  // The NAME@plt symbols are not stored in the file; the tool derives them by matching PLT entries
  // to their relocations. If it did not recognise the long form of the entries, qsort@plt would be
  // absent from its list.
  Run_result names = run({"quib", "--synthetic", dir.file("prog")});
  EXPECT_NE(names.out.find("qsort@plt"), std::string::npos) << names.out << names.err;
}

// --gc-sections in a dynamic program: the GOT, PLT and dynamic sections
// that the linker makes in the first input are not collected (the start
// code loads through the GOT), while an unused function and datum go.
TEST(JexDynamic, GarbageCollectionKeepsTheLinkersSections) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  struct Way {
    const char* name;
    Target target;
    const char* pic;
  };
  // The compiler flags decide who asks for a GOT. Objects built with -fPIE contain GOT loads
  // themselves, while with -fno-pic the need can come from the start code alone, which is the
  // harder case for keeping the section.
  const Way ways[] = {
      {"non-PIC objects", Target::arm, "-fno-pic"},
      {"PIC objects: GOT loads of their own", Target::arm, "-fPIE"},
      {"Thumb code", Target::thumb, "-fPIE"},
  };
  // twice(used_data) is 2 * 4 = 8, and stdout being non-null adds 1, hence "gc 9". noinline keeps
  // twice as a function with a section of its own; inlined, it would be unreferenced and could be
  // collected, which would spoil the check that it is kept.
  const char* const source =
      "#include <stdio.h>\n"
      "int used_data = 4;\n"
      "int unused_data = 9;\n"
      "__attribute__((noinline)) int twice(int x) { return 2 * x; }\n"
      "int unused_fn(int x) { return x + 7; }\n"
      "int main(void) { printf(\"gc %d\\n\", twice(used_data) + (stdout != 0)); return 3; }\n";
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    Temp_dir dir;
    // Collection works on whole sections. Without these two flags the used and unused items would
    // share .text and .data, and nothing could be removed.
    std::string obj = compile(dir, "prog.c", source, w.target, {w.pic, "-O1", "-ffunction-sections", "-fdata-sections"});
    ASSERT_FALSE(obj.empty());
    Run_result l = run(link_line("jex", "prog", obj, false, {}, {"--gc-sections", "--print-gc-sections"}),
                       {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.err, "");
    // The message must name both the section and the input file as it was given on the command
    // line, so `obj` is used unchanged.
    for (const char* gone : {".text.unused_fn", ".data.unused_data"})
      EXPECT_NE(l.out.find("removing unused section '" + std::string(gone) + "' in file '" + obj + "'"),
                std::string::npos)
          << l.out;
    // The linker's own sections are searched for with their quotes, so that '.got' is not confused
    // with '.got.plt' or '.plt' with a longer name. .text.twice has no quotes, so any message
    // mentioning it counts as a failure.
    for (const char* kept : {".text.twice", "'.got'", "'.got.plt'", "'.plt'", "'.dynamic'", "'.dynsym'"})
      EXPECT_EQ(l.out.find(kept), std::string::npos) << kept;
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    // The removal has to reach the symbol table too: a collected function must not leave its name
    // behind, while a kept one stays.
    EXPECT_FALSE(e.symbol("unused_fn").has_value());
    EXPECT_TRUE(e.symbol("twice").has_value());
    EXPECT_TRUE(e.section(".got"));
    Run_result r = run_arm({dir.file("prog")});
    EXPECT_EQ(r.out, "gc 9\n") << r.err;
    EXPECT_EQ(r.status, 3);
  }
}

// Covers three plugin situations: a real plugin that leaves the input alone, a file that cannot be
// loaded as a plugin, and a plugin option with no plugin to receive it.
TEST(JexDynamic, PluginIsLoadedAndOffered) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string obj = compile(dir, "prog.c", kProgram, Target::arm, {"-O1"});
  // Our plugin claims nothing: the link is the same as without it.
  Run_result j = run(link_line("jex", "prog", obj, false, {},
                               {"-plugin", marrow_path(), "-plugin-opt=-pass-through=-lc", "-plugin-opt=v"}),
                     {.cwd = dir.path()});
  ASSERT_EQ(j.status, 0) << j.err;
  // Running the result shows that offering the inputs to the plugin did not disturb the normal
  // reading of them afterwards.
  Run_result r = run_arm({dir.file("prog")});
  EXPECT_EQ(r.out, "sorted 1 3 5 7 9\nenv yes len 6\n");
  EXPECT_EQ(r.status, 7);
  // A file that is no plugin, and an option before any plugin: messages, no output.
  Run_result bad = run(link_line("jex", "bad", obj, false, {}, {"-plugin", obj}), {.cwd = dir.path()});
  // A plugin that cannot be loaded must stop the link. Going on without it could give a program
  // that lacks the code the plugin was meant to supply.
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("error loading plugin"), std::string::npos) << bad.err;
  EXPECT_FALSE(file_exists(dir.file("bad")));
  // -plugin-opt belongs to the plugin named before it. With none named, the message must show the
  // placeholder <no plugin> where a plugin's name would stand.
  Run_result early = run(link_line("jex", "bad", obj, false, {}, {"-plugin-opt=x"}), {.cwd = dir.path()});
  EXPECT_NE(early.status, 0);
  EXPECT_NE(early.err.find("<no plugin>"), std::string::npos) << early.err;
}

// A shared library of ours: data used through the GOT and by copy, a
// function pointer initialised to a preemptible function, __thread data on
// both sides.
const char* const kLibrary =
    "int lib_counter = 10;\n"
    "__thread int lib_tls = 5;\n"
    "static int helper(int x) { return x * 3; }\n"
    "int lib_add(int x) { lib_counter += x; return helper(lib_counter); }\n"
    "int* lib_counter_addr(void) { return &lib_counter; }\n"
    "int lib_tls_bump(void) { return ++lib_tls; }\n"
    "int (*lib_fp)(int) = lib_add;\n";
// Worked values: lib_add(2) raises lib_counter from 10 to 12 and returns 36; lib_fp(1) makes it 13
// and returns 39. lib_tls goes 5, 15, then 16 in the library's increment, and my_tls becomes 101.
// The fourth number is 1 if library and program see the same lib_counter. The status is 0 only if
// lib_fp and the program's own lib_add are one address, which C requires even when the program
// uses a PLT entry as that address.
const char* const kLibraryUser =
    "#include <stdio.h>\n"
    "extern int lib_counter;\n"
    "extern __thread int lib_tls;\n"
    "extern int lib_add(int);\n"
    "extern int* lib_counter_addr(void);\n"
    "extern int lib_tls_bump(void);\n"
    "extern int (*lib_fp)(int);\n"
    "__thread int my_tls = 100;\n"
    "int main(void) {\n"
    "  int a = lib_add(2);\n"
    "  int b = lib_fp(1);\n"
    "  lib_tls += 10;\n"
    "  int c = lib_tls_bump();\n"
    "  my_tls++;\n"
    "  printf(\"%d %d %d %d %d %d\\n\", a, b, lib_counter, *lib_counter_addr() == lib_counter, c, my_tls);\n"
    "  return lib_fp == lib_add ? 0 : 1;\n"
    "}\n";

// Links a library and a program that share data, thread-local data and function addresses, then
// runs them. Mixing the linkers checks that either one's output is accepted as the other's input.
TEST(JexDynamic, SharedLibraryOfOursWithTls) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  struct Way {
    const char* name;
    Target target;
    // The library and the program can be linked by different linkers. The program's linker then
    // reads the dynamic symbols and TLS information that the other one wrote.
    const char* lib_linker;
    const char* prog_linker;
    bool pie;
  };
  // `target` applies to the library only. The program is compiled as ARM in every row, so the last
  // row also crosses between ARM and Thumb code through the dynamic symbols.
  const Way ways[] = {
      {"both by jex", Target::arm, "jex", "jex", false},
      {"both by jex, PIE", Target::arm, "jex", "jex", true},
      {"library by jex, program by jex.vantor", Target::arm, "jex", "jex.vantor", false},
      {"library by jex.vantor, program by jex", Target::arm, "jex.vantor", "jex", true},
      {"Thumb library by jex", Target::thumb, "jex", "jex", false},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    Temp_dir dir;
    std::string lib = compile(dir, "lib.c", kLibrary, w.target, {"-fPIC", "-O2"});
    std::string prog = compile(dir, "prog.c", kLibraryUser, Target::arm, {w.pie ? "-fPIE" : "-fno-pic", "-O1"});
    ASSERT_FALSE(lib.empty() || prog.empty());
    // No start files and no C library are given: a shared link may leave references undefined, and
    // the loader binds them at run time from the program and its libraries.
    Run_result l = run({w.lib_linker, "-shared", "-o", "libours.so", lib}, {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    Mini_elf so = Mini_elf::load(dir.file("libours.so"));
    ASSERT_EQ(so.error(), "");
    EXPECT_EQ(so.header().e_type, elf::ET_DYN);
    // -L. serves the link and -rpath the run. Without the run path the loader would not look in
    // the temporary directory for libours.so.
    Run_result p = run(link_line(w.prog_linker, "prog", prog, w.pie, {"-L.", "-lours", "-rpath", dir.path()}),
                       {.cwd = dir.path()});
    ASSERT_EQ(p.status, 0) << p.err;
    Run_result r = run_arm({dir.file("prog")});
    EXPECT_EQ(r.out, "36 39 13 1 16 101\n") << r.err;
    EXPECT_EQ(r.status, 0);
  }
}

// A function `name` that returns the address of the __thread variable `var`
// through a TLS descriptor, in ARM or Thumb code (file-scope __asm__: the
// compiler has no descriptor dialect for ARM).
std::string tls_desc_function(const std::string& name, const std::string& var, bool thumb) {
  // Reading pc gives the address of the current instruction plus 8 in ARM state and plus 4 in
  // Thumb state. `bias` takes that amount off again in the literal at label 1, so literal plus pc
  // gives the descriptor's address. The add at label 2 and the bias therefore have to change
  // together.
  std::string pc_add = thumb ? "add r0, pc" : "add r0, pc, r0";
  std::string bias = thumb ? "4" : "8";
  // The generated code puts the descriptor's address in r0 and calls through it, gets an offset
  // from the thread pointer back in r0, reads the thread pointer with mrc and adds the two. lr is
  // saved because the bl overwrites it. The double backslashes leave \n escapes in the generated C
  // string for the assembler. The closing .arm restores ARM state, since file-scope assembly
  // shares the assembler's state with the compiler's code that follows.
  return "__asm__(\"  .text\\n  ." + std::string(thumb ? "thumb" : "arm") + "\\n  .p2align 2\\n  .globl " + name +
         "\\n  .type " + name + ",%function\\n" + (thumb ? "  .thumb_func\\n" : "") + name +
         ":\\n  push {r4, lr}\\n  ldr r0, 1f\\n2: " + pc_add + "\\n  bl " + var +
         "(tlscall)\\n  mrc p15, 0, r1, c13, c0, 3\\n  add r0, r0, r1\\n  pop {r4, pc}\\n  .p2align 2\\n1: .word " + var +
         "(tlsdesc) + (. - 2b - " + bias + ")\\n  .size " + name + ", .-" + name + "\\n  .arm\\n\");\n";
}

// TLS descriptors called from ARM and Thumb code: a library's global
// __thread data (bound at run time) and its static data, the library's
// data from the program, and the program's own (resolved by the link, also
// in a PIE).  Each descriptor gives the address the compiler's TLS code gives.
TEST(JexDynamic, TlsDescriptors) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  // The *_plain functions return the address by the compiler's own TLS code, as a reference for
  // the descriptor results. lib_hidden is static, so the program can reach it only through these
  // functions. One descriptor function is ARM and the other Thumb, so both call sequences occur in
  // the library.
  const std::string lib_src = "__thread int lib_tls = 5;\n"
                              "static __thread int lib_hidden = 7;\n"
                              "int* lib_hidden_plain(void) { return &lib_hidden; }\n"
                              "int* lib_tls_plain(void) { return &lib_tls; }\n" +
                              tls_desc_function("lib_tls_desc", "lib_tls", false) +
                              tls_desc_function("lib_hidden_desc", "lib_hidden", true);
  // A separate bit is set for each comparison that fails, so the exit status tells which one it
  // was: status 6, for example, means that lib_hidden and the program's view of lib_lts's
  // counterpart lib_tls are both wrong. The values are printed as well, to show that the addresses
  // hold the initialised data.
  const std::string prog_src =
      "#include <stdio.h>\n"
      "extern __thread int lib_tls;\n"
      "__thread int my_tls = 100;\n"
      "int *lib_tls_desc(void), *lib_hidden_desc(void), *lib_hidden_plain(void), *lib_tls_plain(void);\n"
      "int *prog_lib_desc(void), *prog_my_desc(void);\n" +
      tls_desc_function("prog_lib_desc", "lib_tls", true) + tls_desc_function("prog_my_desc", "my_tls", false) +
      "int main(void) {\n"
      "  int r = 0;\n"
      "  if (lib_tls_desc() != &lib_tls || lib_tls_desc() != lib_tls_plain()) r |= 1;\n"
      "  if (lib_hidden_desc() != lib_hidden_plain()) r |= 2;\n"
      "  if (prog_lib_desc() != &lib_tls) r |= 4;\n"
      "  if (prog_my_desc() != &my_tls) r |= 8;\n"
      "  printf(\"%d %d %d %d\\n\", *lib_tls_desc(), *lib_hidden_desc(), *prog_lib_desc(), *prog_my_desc());\n"
      "  return r;\n"
      "}\n";
  Temp_dir dir;
  std::string lib = compile(dir, "lib.c", lib_src, Target::arm, {"-fPIC", "-O1"});
  std::string prog = compile(dir, "prog.c", prog_src, Target::arm, {"-fPIE", "-O1"});
  ASSERT_FALSE(lib.empty() || prog.empty());
  Run_result l = run({"jex", "-shared", "-o", "libdesc.so", lib}, {.cwd = dir.path()});
  ASSERT_EQ(l.status, 0) << l.err;
  // The same -fPIE object is linked both ways, so the output type is the only thing that varies.
  // The library is linked once and shared by both rounds.
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "PIE" : "executable");
    Run_result p = run(link_line("jex", "prog", prog, pie, {"-L.", "-ldesc", "-rpath", dir.path()}), {.cwd = dir.path()});
    ASSERT_EQ(p.status, 0) << p.err;
    Run_result r = run_arm({dir.file("prog")});
    EXPECT_EQ(r.out, "5 7 5 100\n") << r.err;
    EXPECT_EQ(r.status, 0);
  }
  // A static program: the link resolves the descriptor itself.
  const std::string static_src =
      "__thread int tv = 3, tw = 4;\n"
      "int* tw_desc(void);\n" +
      tls_desc_function("tw_desc", "tw", true) +
      "void _start(void) {\n"
      "  register int r0 __asm__(\"r0\") = tw_desc() == &tw ? 42 : 1;\n"
      "  register int r7 __asm__(\"r7\") = 1;\n"
      "  __asm__ volatile(\"svc #0\" :: \"r\"(r0), \"r\"(r7));\n"
      "  for (;;) {}\n"
      "}\n";
  // -mtp=cp15 makes the compiler read the thread register directly. The default may be a call to a
  // helper from the C library, and this program is linked without one.
  std::string st = compile(dir, "static.c", static_src, Target::arm, {"-fno-pic", "-mtp=cp15", "-O1"});
  ASSERT_FALSE(st.empty());
  // The program has only _start, which leaves by the exit system call, number 1 in r7, with the
  // result in r0. It compares two addresses and does not load from them, so no thread block has to
  // be set up. Status 42 means that the descriptor and the compiler's code agree.
  l = run({"jex", "-static", "-o", "static", st}, {.cwd = dir.path()});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(run_arm({dir.file("static")}).status, 42);
}

// The loads with 12-bit offsets from the GOT's origin, the thread pointer
// and the TLS block (made with .reloc: the compiler does not emit them):
// each reads what the compiler's own code reads.
TEST(JexDynamic, TwelveBitGotAndTlsLoads) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  // Every load is written with offset #0, and the .reloc before it asks the linker to fill in the
  // 12-bit field, so the distance must stay below 4096. got_base leaves the GOT's origin in r2. On
  // ARM the TLS block of a program starts 8 bytes after the thread pointer at this alignment,
  // which is why ldo_load adds 8 first: if tw lies 4 bytes into the block, LDO12 gives 4 and LE12
  // gives 12.
  const char* const source =
      "#include <stdio.h>\n"
      "int gv = 11;\n"
      "__thread int tv = 22;\n"
      "__thread int tw = 33;\n"
      "int* got_entry(void);\n"
      "int gotoff_load(void);\n"
      "int* ie_addr(void);\n"
      "int le_load(void);\n"
      "int ldo_load(void);\n"
      "__asm__(\n"
      "\"  .text\\n  .arm\\n  .p2align 2\\n\"\n"
      "\"got_base: ldr r2, 1f\\n  bx lr\\n1: .word _GLOBAL_OFFSET_TABLE_\\n\"\n"
      "\"  .globl got_entry\\n  .type got_entry,%function\\ngot_entry:\\n  push {r4, lr}\\n  bl got_base\\n\"\n"
      "\"  .reloc ., R_ARM_GOT_BREL12, gv\\n  ldr r0, [r2, #0]\\n  pop {r4, pc}\\n\"\n"
      "\"  .globl gotoff_load\\n  .type gotoff_load,%function\\ngotoff_load:\\n  push {r4, lr}\\n  bl got_base\\n\"\n"
      "\"  .reloc ., R_ARM_GOTOFF12, gv\\n  ldr r0, [r2, #0]\\n  pop {r4, pc}\\n\"\n"
      "\"  .globl ie_addr\\n  .type ie_addr,%function\\nie_addr:\\n  push {r4, lr}\\n  bl got_base\\n\"\n"
      "\"  .reloc ., R_ARM_TLS_IE12GP, tw\\n  ldr r0, [r2, #0]\\n  mrc p15, 0, r1, c13, c0, 3\\n  add r0, r0, r1\\n  pop {r4, pc}\\n\"\n"
      "\"  .globl le_load\\n  .type le_load,%function\\nle_load:\\n  mrc p15, 0, r1, c13, c0, 3\\n\"\n"
      "\"  .reloc ., R_ARM_TLS_LE12, tw\\n  ldr r0, [r1, #0]\\n  bx lr\\n\"\n"
      "\"  .globl ldo_load\\n  .type ldo_load,%function\\nldo_load:\\n  mrc p15, 0, r1, c13, c0, 3\\n  add r1, r1, #8\\n\"\n"
      "\"  .reloc ., R_ARM_TLS_LDO12, tw\\n  ldr r0, [r1, #0]\\n  bx lr\\n\");\n"
      "int main(void) {\n"
      "  int r = 0;\n"
      "  if (got_entry() != &gv) r |= 1;\n"
      "  if (gotoff_load() != 11) r |= 2;\n"
      "  if (ie_addr() != &tw) r |= 4;\n"
      "  if (le_load() != 33) r |= 8;\n"
      "  if (ldo_load() != 33) r |= 16;\n"
      "  printf(\"%d %d %d %d\\n\", gotoff_load(), *ie_addr(), le_load(), ldo_load());\n"
      "  return r;\n"
      "}\n";
  Temp_dir dir;
  // got_base loads the GOT's absolute address from a literal, so the object is built and linked
  // for a fixed address and not as a PIE.
  std::string obj = compile(dir, "loads.c", source, Target::arm, {"-fno-pic", "-O1"});
  ASSERT_FALSE(obj.empty());
  Run_result l = run(link_line("jex", "loads", obj, false, {}), {.cwd = dir.path()});
  ASSERT_EQ(l.status, 0) << l.err;
  Run_result r = run_arm({dir.file("loads")});
  EXPECT_EQ(r.out, "11 33 33 33\n") << r.err;
  // The status is a bit mask with one bit per kind of load: 1 for the GOT entry, 2 for the offset
  // from the GOT, 4, 8 and 16 for the three TLS forms.
  EXPECT_EQ(r.status, 0);
}

// The program's own lib_add interposes on the library's unless the library
// binds its references itself (-Bsymbolic, or a dynamic list without it).
const char* const kInterposer =
    "#include <stdio.h>\n"
    "extern int (*lib_fp)(int);\n"
    "extern int lib_counter;\n"
    "int lib_add(int x) { return -x; }\n"
    "int prog_hook(void) { return 1; }\n"
    "int main(void) { printf(\"%d %d\\n\", lib_fp(1), lib_counter); return 0; }\n";

// Follows symbol binding from the library's link to the running program: which names are exported
// and under what version, which references stay open to interposition, and which scripts are
// refused. Later parts reuse files that earlier ones leave in the directory, so the order of the
// blocks matters.
TEST(JexDynamic, VersionScriptsAndDynamicLists) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string lib = compile(dir, "lib.c", kLibrary, Target::arm, {"-fPIC", "-O1"});
  std::string user = compile(dir, "user.c",
                             "#include <stdio.h>\n"
                             "extern int lib_counter; extern int lib_add(int); extern int* lib_counter_addr(void);\n"
                             "int main(void) { printf(\"%d %d %d\\n\", lib_add(2), lib_counter, *lib_counter_addr()); return 0; }\n",
                             Target::arm, {"-O1"});
  std::string interposer = compile(dir, "interposer.c", kInterposer, Target::arm, {"-O1"});
  ASSERT_FALSE(lib.empty() || user.empty() || interposer.empty());
  // lib_counter_* matches lib_counter_addr but not lib_counter, which VERS_1 names exactly. The
  // local: * hides whatever neither version lists, and that is why lib_fp and lib_tls_bump are
  // expected to be gone.
  write_file(dir.file("v.map"),
             "VERS_1 { global: lib_add; lib_counter; local: *; };\n"
             "VERS_2 { global: lib_counter_*; } VERS_1;\n");
  // Lists what stays preemptible. lib_add is deliberately not in it, so the two linkers' treatment
  // of unlisted names can be seen below. lib_counter is listed so that library and program go on
  // sharing one variable.
  write_file(dir.file("fp.list"), "{ lib_fp; lib_counter; };\n");
  write_file(dir.file("hook.list"), "{ prog_hook; };\n");

  // A version script hides and versions; the program needs the versions
  // (the library and the program linked by each linker, and across).
  for (const char* lib_linker : {"jex", "jex.vantor"})
    for (const char* prog_linker : {"jex", "jex.vantor"}) {
      SCOPED_TRACE(std::string(lib_linker) + " library, " + prog_linker + " program");
      // libv.so and prog are overwritten in each of the four rounds, so the checks and the run
      // must stay inside the round that made them.
      Run_result l = run({lib_linker, "-shared", "-soname", "libv.so", "-o", "libv.so", lib, "--version-script",
                          "v.map"},
                         {.cwd = dir.path()});
      ASSERT_EQ(l.status, 0) << l.err;
      Mini_elf so = Mini_elf::load(dir.file("libv.so"));
      EXPECT_TRUE(so.symbol("lib_add", true).has_value());
      EXPECT_TRUE(so.symbol("lib_counter_addr", true).has_value());
      EXPECT_FALSE(so.symbol("lib_tls_bump", true).has_value());
      EXPECT_FALSE(so.symbol("lib_fp", true).has_value());
      ASSERT_TRUE(so.section(".zov.version_d"));
      Run_result p = run(link_line(prog_linker, "prog", user, false, {"-L.", "-lv", "-rpath", dir.path()}),
                         {.cwd = dir.path()});
      ASSERT_EQ(p.status, 0) << p.err;
      Run_result r = run_arm({dir.file("prog")});
      // lib_add(2) takes lib_counter from 10 to 12 and returns 36. The program reads the variable
      // directly and through the library's pointer; both must give 12, which fails if each side
      // has its own copy.
      EXPECT_EQ(r.out, "36 12 12\n") << r.err;
      Mini_elf prog = Mini_elf::load(dir.file("prog"));
      ASSERT_TRUE(prog.section(".zov.version_r"));
      // The program calls lib_counter_addr, which is versioned VERS_2, so it must record that
      // need, and the version's name has to be in the program's own string table.
      EXPECT_NE(prog.section(".dynstr")->data.find("VERS_2"), std::string::npos);
    }

  // --version-exports-section: the names an input's .exports section lists
  // are the version's globals, the rest is hidden, the section is not output.
  std::string exports = compile(dir, "exports.c",
                                "__asm__(\".section .exports,\\\"\\\",%progbits\\n.asciz \\\"lib_add\\\"\\n\"\n"
                                "        \".asciz \\\"lib_counter*\\\"\\n.previous\\n\");\n");
  ASSERT_FALSE(exports.empty());
  // This replaces the library made in the loop with one whose exports come from the .exports
  // section. lib_counter* covers both lib_counter and lib_counter_addr here, and everything falls
  // under the one version VX.
  Run_result x = run({"jex", "-shared", "-soname", "libv.so", "-o", "libv.so", lib, exports,
                      "--version-exports-section", "VX"},
                     {.cwd = dir.path()});
  ASSERT_EQ(x.status, 0) << x.err;
  Mini_elf xs = Mini_elf::load(dir.file("libv.so"));
  EXPECT_TRUE(xs.symbol("lib_add", true).has_value());
  EXPECT_TRUE(xs.symbol("lib_counter_addr", true).has_value());
  EXPECT_FALSE(xs.symbol("lib_fp", true).has_value());
  EXPECT_FALSE(xs.section(".exports"));
  ASSERT_TRUE(xs.section(".dynstr"));
  EXPECT_NE(xs.section(".dynstr")->data.find("VX"), std::string::npos);
  // The same program source links against the new library and prints the same numbers, so the
  // exports taken from the section are enough for it.
  Run_result xp = run(link_line("jex", "prog", user, false, {"-L.", "-lv", "-rpath", dir.path()}), {.cwd = dir.path()});
  ASSERT_EQ(xp.status, 0) << xp.err;
  EXPECT_EQ(run_arm({dir.file("prog")}).out, "36 12 12\n");

  // Binding inside the library. A dynamic list alone binds the unlisted
  // symbols locally in jex; jex.vantor does that only under -Bsymbolic (the
  // list then names what stays preemptible) and otherwise binds nothing.
  struct Way {
    std::vector<std::string> flags;
    // Null means that this linker is not run with these flags; the loop skips the row.
    const char* out;        // jex
    const char* vantor_out; // jex.vantor
  };
  // "-1 10" means that lib_fp reached the program's lib_add, which returns -1 and leaves the
  // counter at 10. "33 11" means that it reached the library's own, which raises the counter to 11
  // and returns 3 * 11. The first number thus tells where the reference was bound.
  const Way ways[] = {
      {{}, "-1 10\n", "-1 10\n"},
      {{"-Bsymbolic"}, "33 11\n", "33 11\n"},
      {{"--dynamic-list", "fp.list"}, "33 11\n", "-1 10\n"},
      {{"-Bsymbolic", "--dynamic-list", "fp.list"}, nullptr, "33 11\n"},
  };
  for (const char* linker : {"jex", "jex.vantor"})
    for (const Way& w : ways) {
      // The names are compared as strings because == on two char pointers would compare addresses.
      bool vantor = std::string(linker) == "jex.vantor";
      const char* want = vantor ? w.vantor_out : w.out;
      if (!want) continue;
      std::string how;
      for (const std::string& f : w.flags) how += " " + f;
      SCOPED_TRACE(std::string(linker) + (how.empty() ? " default" : how));
      std::vector<std::string> a = {linker, "-shared", "-o", "libi.so", lib};
      a.insert(a.end(), w.flags.begin(), w.flags.end());
      Run_result li = run(a, {.cwd = dir.path()});
      ASSERT_EQ(li.status, 0) << li.err;
      // The same linker makes the library and the program, and -li finds the libi.so just written.
      // The run path lets the loader find it too.
      Run_result pi = run(link_line(linker, "iprog", interposer, false, {"-L.", "-li", "-rpath", dir.path()}),
                          {.cwd = dir.path()});
      ASSERT_EQ(pi.status, 0) << pi.err;
      EXPECT_EQ(run_arm({dir.file("iprog")}).out, want);
    }

  // A dynamic list exports a program's symbol that nothing else would.
  Run_result h = run(link_line("jex", "hprog", interposer, false, {"-L.", "-li", "--dynamic-list", "hook.list"}),
                     {.cwd = dir.path()});
  // hprog is examined but not run, so it gets no -rpath. It links against the libi.so left by the
  // last round above.
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_TRUE(Mini_elf::load(dir.file("hprog")).symbol("prog_hook", true).has_value());
  // iprog comes from the same object, linked in the loop without a dynamic list. It shows that
  // prog_hook is not exported by default, so its presence in hprog is due to the list.
  EXPECT_FALSE(Mini_elf::load(dir.file("iprog")).symbol("prog_hook", true).has_value());

  // Faulty version scripts: each message, a failing status and no output.
  struct Bad {
    const char* text;
    const char* message;
  };
  // The scripts in turn name a parent version that does not exist, define a tag twice, mix an
  // unnamed version with a named one, and give the same name to two versions, once as global and
  // once as local.
  const Bad bad[] = {
      {"V1 { global: f; } V0;\n", "unable to find version dependency `V0'"},
      {"V1 { global: f; };\nV1 { global: g; };\n", "duplicate version tag `V1'"},
      {"V1 { global: f; };\n{ h; };\n", "anonymous version tag cannot be combined with other version tags"},
      {"V1 { global: f; };\nV2 { local: f; };\n", "duplicate expression `f' in version information"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    write_file(dir.file("bad.map"), b.text);
    // The library object itself is good and links elsewhere in this test, so the failure can only
    // come from the script.
    Run_result e = run({"jex", "-shared", "-o", "bad.so", lib, "--version-script", "bad.map"}, {.cwd = dir.path()});
    EXPECT_NE(e.status, 0);
    EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    // All rounds use the name bad.so, so a file left behind by one of them would make the later
    // rounds fail as well.
    EXPECT_FALSE(file_exists(dir.file("bad.so")));
  }
}

// The DT_NEEDED names of a little-endian ARM output, in order.
std::vector<std::string> needed_of(const Mini_elf& e) {
  std::vector<std::string> r;
  const Elf_section* dyn = e.section(".dynamic");
  const Elf_section* str = e.section(".dynstr");
  // A file without dynamic information gives an empty list, which the callers' comparisons then
  // report as a mismatch.
  if (!dyn || !str) return r;
  // Puts a 32-bit word together byte by byte, so the result depends neither on the host's byte
  // order nor on the alignment of the section data. The caller must keep off + 4 within the
  // section.
  auto w = [&](size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dyn->data.data()) + off;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  // An entry has 8 bytes, a tag and a value. Tag 0 (DT_NULL) ends the table, and the padding that
  // may follow it is not read. Tag 1 (DT_NEEDED) has an offset into .dynstr as its value: with
  // "\0libc.so.6\0" there, offset 1 gives "libc.so.6". An offset outside the string table is
  // passed over.
  for (size_t off = 0; off + 8 <= dyn->data.size(); off += 8) {
    if (w(off) == 0) break;
    if (w(off) == 1 && w(off + 4) < str->data.size()) r.push_back(str->data.c_str() + w(off + 4));
  }
  return r;
}

// Builds a chain in which prog needs libmid.so and libmid.so needs libbase.so, then checks which
// names are recorded and how the linker searches for a library that was not given to it.
TEST(JexDynamic, NeededLibrariesAndSearch) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string base = compile(dir, "base.c", "int base_value(void) { return 40; }\n", Target::arm, {"-fPIC"});
  std::string mid = compile(dir, "mid.c", "extern int base_value(void);\nint mid_value(void) { return base_value() + 2; }\n",
                            Target::arm, {"-fPIC"});
  std::string prog = compile(dir, "prog.c", "extern int mid_value(void);\nint main(void) { return mid_value(); }\n");
  std::string plain = compile(dir, "plain.c", "int main(void) { return 5; }\n");
  std::string math = compile(dir, "math.c", kMath, Target::arm, {"-O1"});
  ASSERT_FALSE(base.empty() || mid.empty() || prog.empty() || plain.empty() || math.empty());
  ASSERT_EQ(run({"mkdir", "-p", dir.file("sub")}).status, 0);
  // libbase.so is put into sub/, which is not on prog's -L path, so the linker can find it only by
  // the options under test. The soname without a directory makes the recorded name plain
  // "libbase.so".
  ASSERT_EQ(run({"jex", "-shared", "-soname", "libbase.so", "-o", "sub/libbase.so", base}, {.cwd = dir.path()}).status, 0);
  ASSERT_EQ(run({"jex", "-shared", "-soname", "libmid.so", "-o", "libmid.so", mid, "-Lsub", "-lbase"},
                {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(needed_of(Mini_elf::load(dir.file("libmid.so"))), std::vector<std::string>{"libbase.so"});

  // --as-needed: a library nothing uses gets no DT_NEEDED entry.
  struct As_needed {
    const std::string* obj;
    std::vector<std::string> needed;
  };
  // --no-as-needed after -lm limits the switch to that library, and the -lc that link_line appends
  // is treated normally. plain.c uses nothing from libm, so only libc.so.6 is recorded; math.c
  // does, and libm.so.6 comes first because the entries follow the command line.
  for (const As_needed& c : {As_needed{&plain, {"libc.so.6"}}, As_needed{&math, {"libm.so.6", "libc.so.6"}}}) {
    Run_result r = run(link_line("jex", "an", *c.obj, false, {"--as-needed", "-lm", "--no-as-needed"}), {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(needed_of(Mini_elf::load(dir.file("an"))), c.needed);
  }

  // libmid's own needed library: searched, found or warned about.
  struct Search {
    const char* what;
    // Appended after -lmid, so the options must take effect even though the library that needs
    // them was named earlier.
    std::vector<std::string> flags;
    bool warned;
    bool runs_alone;  // the run path written lets the loader find both
  };
  const std::string sub = dir.file("sub");
  // -rpath-link is used only while linking and writes nothing to the output, so those programs do
  // not start without help from the environment. -rpath serves both purposes and lists two
  // directories, one for libmid.so and one for libbase.so.
  const Search searches[] = {
      {"no search path", {}, true, false},
      {"-rpath-link", {"-rpath-link", "sub"}, false, false},
      {"-rpath", {"-rpath", dir.path() + ":" + sub}, false, true},
      {"$ORIGIN in -rpath-link", {"-rpath-link", "$ORIGIN/sub"}, false, false},
  };
  for (const Search& c : searches) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> libs = {"-L.", "-lmid"};
    libs.insert(libs.end(), c.flags.begin(), c.flags.end());
    Run_result r = run(link_line("jex", "prog", prog, false, libs), {.cwd = dir.path()});
    // A needed library that cannot be found brings a warning, not an error: the status is 0 in the
    // row without a search path too.
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares whether the message is present with whether it is expected, so a warning that
    // should not appear fails just like one that is absent.
    EXPECT_EQ(r.err.find("libbase.so, needed by ./libmid.so, not found (try using -rpath or -rpath-link)") !=
                  std::string::npos,
              c.warned)
        << r.err;
    // Only libraries given on the command line are recorded. libbase.so was found by searching and
    // is loaded through libmid.so, so it must not show up in prog's own list.
    EXPECT_EQ(needed_of(Mini_elf::load(dir.file("prog"))), (std::vector<std::string>{"libmid.so", "libc.so.6"}));
    // With no usable run path, the emulator's -E option sets LD_LIBRARY_PATH for the emulated
    // program. Either way mid_value returns 40 + 2 = 42.
    EXPECT_EQ(run_arm(c.runs_alone ? std::vector<std::string>{dir.file("prog")}
                                   : std::vector<std::string>{"-E", "LD_LIBRARY_PATH=" + dir.path() + ":" + sub,
                                                              dir.file("prog")})
                  .status,
              42);
  }
}

// Calls an indirect function directly, through a pointer in initialised data and through a pointer
// taken in code, and compares the two pointers. It runs for ARM and Thumb, as executable and PIE,
// and for fixed-address programs in static form too.
TEST(JexDynamic, IndirectFunctions) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  // twist has no body of its own: resolve_twist runs at startup and returns the address to use.
  // twist_ptr is initialised data, so it needs a relocation that is settled by then.
  const char* const ifunc =
      "static int impl(int x) { return x * 10; }\n"
      "static int (*resolve_twist(void))(int) { return impl; }\n"
      "int twist(int) __attribute__((ifunc(\"resolve_twist\")));\n"
      "int (*twist_ptr)(int) = twist;\n";
  // The expected text is "40 50 60 1". The volatile p makes the compiler load the pointer at run
  // time and not replace the call or the comparison by what it knows about twist. The final 1
  // needs one common address for twist in both files.
  const char* const user =
      "#include <stdio.h>\n"
      "extern int twist(int);\n"
      "extern int (*twist_ptr)(int);\n"
      "int main(void) {\n"
      "  int (*volatile p)(int) = twist;\n"
      "  printf(\"%d %d %d %d\\n\", twist(4), twist_ptr(5), p(6), p == twist_ptr);\n"
      "  return 0;\n"
      "}\n";
  for (Target t : {Target::arm, Target::thumb})
    for (bool pie : {false, true}) {
      SCOPED_TRACE(std::string(t == Target::arm ? "ARM" : "Thumb") + (pie ? " PIE" : ""));
      Temp_dir dir;
      std::string a = compile(dir, "ifunc.c", ifunc, t, {pie ? "-fPIE" : "-fno-pic", "-O1"});
      std::string b = compile(dir, "user.c", user, t, {pie ? "-fPIE" : "-fno-pic", "-O1"});
      ASSERT_FALSE(a.empty() || b.empty());
      for (const char* linker : {"jex", "jex.vantor"}) {
        // The second object goes in through the `libs` argument, which puts it after the first and
        // before -lc.
        Run_result l = run(link_line(linker, "prog", a, pie, {b}), {.cwd = dir.path()});
        ASSERT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(run_arm({dir.file("prog")}).out, "40 50 60 1\n") << linker;
      }
      // The static link below needs objects built for a fixed address, so it runs only in the
      // non-PIE rounds.
      if (pie) continue;
      // A static program against the C library's archive: the start code
      // relocates the indirect functions (the library's own and ours).
      for (const char* use : {"-fuse-jex=ozmo", "-fuse-jex=vantor"}) {
        // Here the compiler driver makes the link, so it supplies the start files and libraries
        // for a static program, and the -fuse-jex option selects the linker.
        Run_result l = run({"halc", use, "-static", a, b, "-o", "static"}, {.cwd = dir.path()});
        ASSERT_EQ(l.status, 0) << l.err;
        // A static program has no interpreter or shared libraries to find, so qemu-arm can be run
        // on it directly.
        EXPECT_EQ(run({"qemu-arm", dir.file("static")}).out, "40 50 60 1\n") << use;
      }
    }
}

// The exception index of a little-endian output: (function address, second word) per entry.
std::vector<std::pair<uint32_t, uint32_t>> exidx_of(const Mini_elf& e) {
  // The second word is kept when it means the same in any layout: 1 for "cannot unwind", or inline
  // unwinding data, marked by bit 31. Otherwise it is an offset to a table elsewhere, which
  // depends on where the linker put things, so it becomes 0. This lets the caller compare the
  // results of two linkers.
  std::vector<std::pair<uint32_t, uint32_t>> r;
  const Elf_section* x = e.section(".ARM.exidx");
  if (!x) return r;
  auto w = [&](size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(x->data.data()) + off;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  for (size_t off = 0; off + 8 <= x->data.size(); off += 8) {
    uint32_t w0 = w(off);
    // The first word is a signed 31-bit offset from its own address. The left shift drops bit 31
    // and the signed right shift copies bit 30 into its place: 0x7ffffff8 becomes 0xfffffff0, then
    // -8, so the function starts 8 bytes before the entry.
    int32_t rel = static_cast<int32_t>(w0 << 1) >> 1;
    uint32_t second = w(off + 4);
    r.emplace_back(static_cast<uint32_t>(x->hdr.sh_addr + off + rel), second & 0x80000000u || second == 1 ? second : 0);
  }
  return r;
}

// Links code with and without unwind tables, in that order, and checks that the merged index is
// sorted, covers the functions and agrees with jex.vantor's. Running the program shows that the
// code itself was not harmed.
TEST(JexDynamic, ExceptionIndexCoversEveryFunction) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  // Tables, code without tables between them, and repeated entries to merge.
  std::string a = compile(dir, "a.c", "int f1(int x) { return x + 1; }\nint f2(int x) { return x * 2; }\n",
                          Target::arm, {"-O1", "-funwind-tables"});
  std::string b = compile(dir, "b.c", "int g1(int x) { return x - 1; }\nint g2(int x) { return x * 3; }\n",
                          Target::arm, {"-O1", "-fno-unwind-tables", "-fno-exceptions", "-fno-asynchronous-unwind-tables"});
  // The sum is 2 + 4 + 2 + 12 + 0 = 20. The empty __aeabi_unwind_cpp_pr0 satisfies the reference
  // that compact unwind entries make to that routine; link_line names no compiler support library
  // that would supply it.
  std::string c = compile(dir, "c.c",
                          "#include <stdio.h>\n"
                          "int f1(int), f2(int), g1(int), g2(int);\n"
                          "int h1(int x) { return x ^ 5; }\n"
                          "int main(void) { printf(\"%d\\n\", f1(1) + f2(2) + g1(3) + g2(4) + h1(5)); return 0; }\n"
                          "void __aeabi_unwind_cpp_pr0(void) {}\n",
                          Target::arm, {"-O1", "-funwind-tables"});
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  std::vector<std::vector<std::pair<std::string, uint32_t>>> named;
  for (const char* linker : {"jex", "jex.vantor"}) {
    SCOPED_TRACE(linker);
    Run_result l = run(link_line(linker, "prog", a, false, {b, c}), {.cwd = dir.path()});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(run_arm({dir.file("prog")}).out, "20\n");
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    std::vector<std::pair<uint32_t, uint32_t>> x = exidx_of(e);
    ASSERT_FALSE(x.empty());
    // The unwinder finds a function by binary search, so the addresses must rise. The strict
    // comparison also rejects two entries for one address.
    for (size_t k = 1; k < x.size(); ++k) EXPECT_LT(x[k - 1].first, x[k].first) << "entry " << k;
    // Every function of the program's code lies in an entry's range: at or
    // after the first entry's address.
    const Elf_section* text = e.section(".text");
    ASSERT_TRUE(text);
    // An entry covers the code up to the next entry's address, so a function is covered as soon as
    // it does not lie before the first one. Bit 0 of a function symbol's value marks Thumb code
    // and is cleared before comparing.
    for (const Elf_symbol& y : e.symbols())
      if (y.type() == elf::STT_FUNC && y.sym.st_value >= text->hdr.sh_addr &&
          y.sym.st_value < text->hdr.sh_addr + text->hdr.sh_size)
        EXPECT_LE(x.front().first, y.sym.st_value & ~1u) << y.name;
    // The entries named by the function at their address.
    std::vector<std::pair<std::string, uint32_t>> names;
    // The two linkers may place code at different addresses, so entries are identified by function
    // name. If several function symbols share an address the last one is used, and an address with
    // none becomes "?".
    for (auto [fn, word] : x) {
      std::string name;
      for (const Elf_symbol& y : e.symbols())
        if (y.type() == elf::STT_FUNC && (y.sym.st_value & ~1u) == fn) name = y.name;
      names.emplace_back(name.empty() ? "?" : name, word);
    }
    named.push_back(names);
  }
  ASSERT_EQ(named.size(), 2u);
  // Equal lists mean that both linkers kept entries for the same functions, in the same order and
  // with the same kind of unwinding data, and merged the same neighbours.
  EXPECT_EQ(named[0], named[1]);
  // g1 (no table of its own) is closed by a "cannot unwind" entry.
  bool closed = false;
  // Without such an entry g1 would fall into the range of f2, the last function before it that has
  // a table, and an unwinder would apply f2's data to g1's frame.
  for (auto& [name, word] : named[0]) closed = closed || (name == "g1" && word == 1);
  EXPECT_TRUE(closed);
}

// ARM code calling Thumb code and back, a tail call that changes state
// (a B has no exchanging form) and calls across 33 MiB of padding, beyond
// the reach of both kinds of branch: through interworking and long-branch
// veneers, position-independent ones in PIEs and shared libraries.
TEST(JexDynamic, InterworkingAndLongBranchVeneers) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  // All objects are position-independent, so the same ones can go into an executable, a PIE and a
  // shared library.
  const std::vector<std::string> pic = {"-fPIC", "-O2"};
  // At -O2 the call in arm_twice is in tail position and can become a plain B. Since B cannot
  // switch to Thumb state, the linker has to route it through a veneer.
  std::string arm = compile(dir, "arm.c",
                            "int thumb_add(int, int);\n"
                            "int arm_twice(int x) { return thumb_add(x, x); }\n"
                            "int arm_back(int x) { return x * 3; }\n",
                            Target::arm, pic);
  std::string thumb = compile(dir, "thumb.c",
                              "int arm_back(int);\nint far_arm(int);\n"
                              "int thumb_add(int a, int b) { return a + b; }\n"
                              "int thumb_calls_arm(int x) { return arm_back(x) + far_arm(1); }\n",
                              Target::thumb, pic);
  // 0x2100000 bytes are 33 MiB. An ARM branch reaches about 32 MiB and a Thumb-2 one about 16 MiB
  // either way, so a direct branch over the padding is impossible for both.
  std::string pad = compile(dir, "pad.c", "__asm__(\".text\\n.space 0x2100000\\n\");\n", Target::arm, pic);
  std::string far_arm = compile(dir, "far.c",
                                "int arm_back(int);\nint thumb_add(int, int);\n"
                                "int far_arm(int x) { return arm_back(x) + thumb_add(x, 1); }\n",
                                Target::arm, pic);
  std::string far_thumb = compile(dir, "fart.c",
                                  "#include <stdlib.h>\nint arm_back(int);\n"
                                  "int far_thumb(int x) { return arm_back(x) + abs(-x); }\n",
                                  Target::thumb, pic);
  std::string main = compile(dir, "main.c",
                             "#include <stdio.h>\n"
                             "int arm_twice(int), thumb_calls_arm(int), far_arm(int), far_thumb(int);\n"
                             "int main(void) {\n"
                             "  printf(\"%d %d %d %d\\n\", arm_twice(4), thumb_calls_arm(5), far_arm(6), far_thumb(7));\n"
                             "  return 0;\n"
                             "}\n",
                             Target::arm, pic);
  ASSERT_FALSE(arm.empty() || thumb.empty() || pad.empty() || far_arm.empty() || far_thumb.empty() || main.empty());
  // The order is what makes the test work: `pad` separates the first two objects from the last
  // two, so calls between the groups have to cross it, in both directions.
  const std::vector<std::string> code = {arm, thumb, pad, far_arm, far_thumb};
  for (const char* linker : {"jex", "jex.vantor"})
    for (const char* way : {"executable", "executable, small stub groups", "PIE", "shared library"}) {
      SCOPED_TRACE(std::string(linker) + ", " + way);
      // Groups of at most 64 bytes: a stub section after nearly every function.
      std::vector<std::string> groups;
      if (std::string(way) == "executable, small stub groups") groups = {"--stub-group-size=64"};
      // The first element is the main object, which link_line takes by itself; the rest is handed
      // over as its `libs` argument.
      std::vector<std::string> objs = {main};
      if (std::string(way) == "shared library") {
        std::vector<std::string> a = {linker, "-shared", "-o", "libfar.so"};
        a.insert(a.end(), code.begin(), code.end());
        Run_result l = run(a, {.cwd = dir.path()});
        ASSERT_EQ(l.status, 0) << l.err;
        // For the shared library the code objects stay out of the program, which gets only the
        // library and the paths to find it. Calls from main then go through the PLT, and the
        // veneers are inside libfar.so.
        objs.insert(objs.end(), {"-L.", "-lfar", "-rpath", dir.path()});
      } else {
        objs.insert(objs.end(), code.begin(), code.end());
      }
      Run_result l = run(link_line(linker, "prog", objs[0], std::string(way) == "PIE",
                                   std::vector<std::string>(objs.begin() + 1, objs.end()), groups),
                         {.cwd = dir.path()});
      ASSERT_EQ(l.status, 0) << l.err;
      Run_result r = run_arm({dir.file("prog")});
      // Worked values: arm_twice(4) = 8. thumb_calls_arm(5) = 15 + far_arm(1), which is 3 + 2, so
      // 20. far_arm(6) = 18 + 7 = 25. far_thumb(7) = 21 + 7 = 28. A veneer that lands in the wrong
      // state or place would crash the program or change one of these.
      EXPECT_EQ(r.out, "8 20 25 28\n") << r.err;
      EXPECT_EQ(r.status, 0);
    }
}

#ifdef JEX_TEST_PLUGIN
// Our host plugin claims the objects with a ".jex.ir" section (made with a
// file-scope __asm__), adds the symbols listed there, reports how they were
// resolved and adds the real object once all symbols are read.
TEST(JexDynamic, PluginClaimsFilesAndAddsObjects) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  // The section lists one directive per line and ends with a zero byte. The object's own ir_answer
  // returns -1, so if the linker used this object's code and not the one added by the plugin, the
  // status could not be 42.
  std::string ir = compile(dir, "ir.c",
                           "__asm__(\".section .jex.ir,\\\"\\\",%progbits\\n\"\n"
                           "        \".ascii \\\"def ir_answer\\\\nundef helper_from_main\\\\nobj real.o\\\\n\\\"\\n\"\n"
                           "        \".byte 0\\n.previous\\n\");\n"
                           "int ir_answer(void) { return -1; }\n");
  // The replacement calls back into the regular object, so symbols must be resolved in both
  // directions between it and user.c: 40 + 2 = 42.
  std::string real = compile(dir, "real.c",
                             "extern int helper_from_main(void);\nint ir_answer(void) { return helper_from_main() + 2; }\n");
  std::string user = compile(dir, "user.c",
                             "int ir_answer(void);\nint helper_from_main(void) { return 40; }\n"
                             "int main(void) { return ir_answer(); }\n");
  ASSERT_FALSE(ir.empty() || real.empty() || user.empty());
  // The archive gives the second way in: the member has to be pulled in because user.c refers to
  // ir_answer, and only then claimed.
  ASSERT_EQ(run({"tuk", "rcs", "libir.a", ir}, {.cwd = dir.path()}).status, 0);
  struct Way {
    const char* what;
    std::vector<std::string> inputs;
  };
  const Way ways[] = {{"an object", {ir}}, {"an archive member", {"-L.", "-lir"}}};
  // The plugin asks for the offered file's record and view while it claims.
  for (const char* linker : {"jex", "jex.vantor"})
    for (const Way& w : ways) {
      SCOPED_TRACE(std::string(linker) + ", " + w.what);
      // The report is emptied before each link, so that lines from an earlier round cannot satisfy
      // the comparison.
      write_file(dir.file("report"), "");
      Run_result l = run(link_line(linker, "prog", user, false, w.inputs,
                                   {"-plugin", JEX_TEST_PLUGIN, "-plugin-opt=-report=" + dir.file("report")}),
                         {.cwd = dir.path()});
      ASSERT_EQ(l.status, 0) << l.err;
      // Defined in the claimed file and used by a regular object: prevailing (2);
      // needed by it and defined by a regular object: resolved there (7).
      EXPECT_EQ(read_file(dir.file("report")), "ir_answer 2\nhelper_from_main 7\ncleanup\n");
      EXPECT_EQ(run_arm({dir.file("prog")}).status, 42);
    }
}
#endif

// Prepares inputs that are unsuitable or damaged in one particular way each, then expects jex to
// exit with an error that names the problem and to leave no output file.
TEST(JexDynamic, BadInputsGiveMessagesAndNoOutput) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Temp_dir dir;
  std::string nopic = compile(dir, "nopic.c", kLibrary, Target::arm, {"-fno-pic", "-O1"});
  std::string pic = compile(dir, "pic.c", kLibrary, Target::arm, {"-fPIC", "-O1"});
  std::string imports = compile(dir, "imports.c", "int puts(const char*);\nint say(void) { return puts(\"x\"); }\n",
                                Target::arm, {"-fPIC", "-O1"});
  ASSERT_FALSE(nopic.empty() || pic.empty() || imports.empty());
  ASSERT_EQ(run({"jex", "-shared", "-o", "libok.so", pic}, {.cwd = dir.path()}).status, 0);
  // An ELF32 header takes 52 bytes, so the first 200 keep it intact: the file is still recognised
  // as a shared library, while the section data and headers it points to are cut off.
  write_file(dir.file("trunc.so"), read_file(dir.file("libok.so")).substr(0, 200));
  // A data object whose section headers start inside its ELF header, and
  // one whose line table is flagged compressed without a compression header.
  std::string data = compile(dir, "data.c", "int table[4] = {1, 2, 3, 4};\n", Target::arm, {"-fPIC", "-O1"});
  std::string lines = compile(dir, "lines.c", kLibrary, Target::arm, {"-fPIC", "-O1", "-g", "-gdwarf-4"});
  ASSERT_FALSE(data.empty() || lines.empty());
  // Writes a 32-bit value in little-endian order, low byte first, whatever the host's order is. It
  // does not check the range: at + 4 must not exceed the size of the image.
  auto put32 = [](std::string& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
  };
  std::string corrupt = read_file(data);
  // Offset 0x20 of an ELF32 header holds the file position of the section headers. The value 8
  // lies inside the 52-byte header itself, so header bytes would be read as section headers.
  put32(corrupt, 0x20, 8);  // e_shoff
  write_file(dir.file("corrupt.o"), corrupt);
  std::string compressed = read_file(lines);
  const Mini_elf le = Mini_elf::load(lines);
  // A section header has 40 bytes and sh_flags is at offset 8 in it. The flag is added to the
  // existing ones, and the contents stay as they were, so the linker finds plain line data where a
  // compression header should begin.
  for (size_t i = 0; i < le.sections().size(); ++i)
    if (le.sections()[i].name == ".debug_line")
      put32(compressed, le.header().e_shoff + i * 40 + 8,
            static_cast<uint32_t>(le.sections()[i].hdr.sh_flags | elf::SHF_COMPRESSED));
  write_file(dir.file("compressed.o"), compressed);
  // And one whose .data section's name lies past the end of the names.
  std::string misnamed = read_file(data);
  const Mini_elf de = Mini_elf::load(data);
  size_t data_index = 0;
  for (size_t i = 0; i < de.sections().size(); ++i)
    if (de.sections()[i].name == ".data") data_index = i;
  // Section 0 is the reserved null entry, so 0 can stand for "no .data found". Without this check
  // a failed search would damage the null entry and test something else.
  ASSERT_NE(data_index, 0u);
  // sh_name is the first word of the section header, so no further offset is added. 0x12345 is
  // 74565 in decimal, the number expected at the end of the message.
  put32(misnamed, de.header().e_shoff + data_index * 40, 0x12345);
  write_file(dir.file("misnamed.o"), misnamed);
  // The index is found at run time, so the message is too. The string must outlive `bad`, whose
  // last row keeps only a pointer to its characters.
  const std::string misnamed_message =
      "misnamed.o: bad section name offset for section " + std::to_string(data_index) + ": 74565";
  struct Bad {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  // The good object `pic` accompanies the damaged files, so the link has something valid to work
  // on and the message must come from the other input. For the truncated library only the file's
  // name is required in the message.
  const Bad bad[] = {
      {"absolute code in a shared library", {"-shared", "-o", "out", nopic},
       "relocation R_ARM_MOVW_ABS_NC against `lib_counter' can not be used when making a shared object; recompile "
       "with -fPIC"},
      {"a shared library in a relocatable link", {"-r", "-o", "out", pic, "libok.so"},
       "attempted static link of dynamic object `libok.so'"},
      {"a truncated shared library", {"-shared", "-o", "out", pic, "trunc.so"}, "trunc.so"},
      {"-z defs and a call to an undefined function", {"-shared", "-z", "defs", "-o", "out", imports},
       "undefined reference to `puts'"},
      {"section headers over the ELF header", {"-shared", "-o", "out", pic, "corrupt.o"},
       "corrupt.o: section name section has wrong type"},
      {"a compressed flag without a compression header", {"-shared", "-o", "out", pic, "compressed.o"},
       "compressed.o: section .debug_line is flagged compressed but has no compression header"},
      {"a section name past the names", {"-shared", "-o", "out", pic, "misnamed.o"}, misnamed_message.c_str()},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<std::string> a = {"jex"};
    a.insert(a.end(), b.args.begin(), b.args.end());
    Run_result r = run(a, {.cwd = dir.path()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    // Every row writes to "out", so this also shows that none of the earlier rows left a file
    // there.
    EXPECT_FALSE(file_exists(dir.file("out")));
  }
}

}  // namespace
