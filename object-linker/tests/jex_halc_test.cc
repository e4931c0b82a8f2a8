// halc links through oroq with jex when no -fuse-jex option is given: each
// program of the road (hello, several files with -lm, -pie, shared
// libraries of ours with __thread data on both sides, a static
// freestanding program, -flto with the plugin) is linked that way and with
// -fuse-jex=vantor, and both results must run alike under qemu-arm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

bool have_tools() { return have_arm_run(); }

// The driver's own search, nothing from the caller's environment.
Run_options in(const Temp_dir& dir) {
  Run_options o;
  o.cwd = dir.path();
  o.env = {{"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt}, {"HALC_EXEC_PREFIX", std::nullopt}};
  return o;
}

// The two ways: the default linker and the other one.
struct Way {
  const char* name;
  std::vector<std::string> flags;
  const char* version;  // the first words of the linker's --version
};
const Way kWays[] = {{"default", {}, "Ovek jex "}, {"-fuse-jex=vantor", {"-fuse-jex=vantor"}, "Ovek vantor "}};

Run_result halc(const Temp_dir& dir, const Way& w, std::vector<std::string> args) {
  std::vector<std::string> a = {"halc"};
  a.insert(a.end(), w.flags.begin(), w.flags.end());
  a.insert(a.end(), args.begin(), args.end());
  return run(a, in(dir));
}

TEST(JexHalc, DefaultLinkerIsJex) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library, qemu-arm or compiler run-time files";
  Temp_dir dir;
  write_file(dir.file("hello.c"), "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n");
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.name);
    // The linker that ran says who it is.
    Run_result v = halc(dir, w, {"-Wl,--version", "hello.c", "-o", "v"});
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out.rfind(w.version, 0), 0u) << v.out;
    Run_result l = halc(dir, w, {"hello.c", "-o", "hello"});
    ASSERT_EQ(l.status, 0) << l.err;
    Run_result r = run_arm({dir.file("hello")});
    EXPECT_EQ(r.out, "hello\n") << r.err;
    EXPECT_EQ(r.status, 0);
    // The driver asks for a build-id: a note of 20 bytes of digest.
    Mini_elf e = Mini_elf::load(dir.file("hello"));
    const Elf_section* note = e.section(".note.zov.build-id");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->data.size(), 12u + 4u + 20u);
  }
  // The driver runs the collector, which runs jex.
  Run_result v = halc(dir, kWays[0], {"-v", "hello.c", "-o", "hello"});
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_NE(v.err.find("/oroq -plugin "), std::string::npos) << v.err;
  EXPECT_EQ(v.err.find("-fuse-jex"), std::string::npos) << v.err;
}

// A library of ours with thread-local data the program uses and its own;
// the program in two files with -lm.
const char* const kLibrary =
    "__thread int lib_tls = 5;\n"
    "int lib_counter = 10;\n"
    "int lib_bump(void) { lib_counter++; return ++lib_tls; }\n";
const char* const kMain =
    "#include <stdio.h>\n"
    "#include <math.h>\n"
    "extern __thread int lib_tls;\n"
    "extern int lib_counter;\n"
    "__thread int my_tls = 100;\n"
    "double half(double);\n"
    "int lib_bump(void);\n"
    "int main(int argc, char** argv) {\n"
    "  volatile double x = 2.0;\n"
    "  lib_tls += 10;\n"
    "  my_tls++;\n"
    "  int b = lib_bump();\n"
    "  printf(\"%.4f %d %d %d\\n\", sqrt(x) + half(x), b, my_tls, lib_counter);\n"
    "  return argc + 4;\n"
    "}\n";
const char* const kHalf = "#include <math.h>\ndouble half(double x) { return floor(x * 2.5) / 2; }\n";

TEST(JexHalc, ProgramsAndSharedLibrariesRunBothWays) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library, qemu-arm or compiler run-time files";
  Temp_dir dir;
  write_file(dir.file("lib.c"), kLibrary);
  write_file(dir.file("main.c"), kMain);
  write_file(dir.file("half.c"), kHalf);
  struct Case {
    const char* what;
    std::vector<std::string> lib_flags;  // how the library is built (none: no library)
    std::vector<std::string> prog_flags;
  };
  const std::string rpath = "-Wl,-rpath," + dir.path();
  const Case cases[] = {
      {"executable", {"-shared", "-fPIC", "-O2"}, {"-O2"}},
      {"PIE", {"-shared", "-fPIC", "-O1"}, {"-fPIE", "-pie", "-O1"}},
      {"Thumb library and program", {"-shared", "-fPIC", "-mthumb", "-O2"}, {"-mthumb", "-O2"}},
  };
  for (const Case& c : cases)
    for (const Way& w : kWays) {
      SCOPED_TRACE(std::string(c.what) + ", " + w.name);
      std::vector<std::string> la = c.lib_flags;
      la.insert(la.end(), {"lib.c", "-o", "libours.so"});
      Run_result l = halc(dir, w, la);
      ASSERT_EQ(l.status, 0) << l.err;
      std::vector<std::string> pa = c.prog_flags;
      pa.insert(pa.end(), {"main.c", "half.c", "-lm", "-L.", "-lours", rpath, "-o", "prog"});
      Run_result p = halc(dir, w, pa);
      ASSERT_EQ(p.status, 0) << p.err;
      Run_result r = run_arm({dir.file("prog")});
      EXPECT_EQ(r.out, "3.9142 16 101 11\n") << r.err;
      EXPECT_EQ(r.status, 5);
    }
}

// A static program with the tests' own start code: everything beyond it
// comes from our compiler run-time library.
TEST(JexHalc, StaticFreestandingProgram) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library, qemu-arm or compiler run-time files";
  Temp_dir dir;
  write_file(dir.file("start.c"),
             "int run(void);\n"
             "void _start(void) {\n"
             "  register int r0 __asm__(\"r0\") = run();\n"
             "  register int r7 __asm__(\"r7\") = 1;\n"
             "  __asm__ volatile(\"svc #0\" : : \"r\"(r0), \"r\"(r7));\n"
             "  for (;;) {}\n"
             "}\n");
  write_file(dir.file("div.c"),
             "volatile long long num = 12345678901234ll, den = -1000003;\n"
             "volatile double d = 98765432109.75;\n"
             "int run(void) {\n"
             "  long long q = num / den, r = num % den;\n"
             "  unsigned long long u = (unsigned long long)num / 77u;\n"
             "  long long c = (long long)d;\n"
             "  return (q == -12345641) | (r == 864311) << 1 | (u == 160333492223ull) << 2 | (c == 98765432109ll) << 3;\n"
             "}\n");
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.name);
    Run_result l = halc(dir, w, {"-static", "-nostartfiles", "-O2", "start.c", "div.c", "-o", "div"});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(run({"qemu-arm", dir.file("div")}).status, 15) << "bits: quotient, remainder, unsigned, conversion";
  }
}

// A shared library of ours that calls a run-time helper (64-bit division),
// built plainly and with a version script that makes all but its own
// function local: it exports none of the helpers, its PLT relocations are
// all jump slots, and a program using it runs.
TEST(JexHalc, SharedLibraryOverRunTimeHelpers) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library, qemu-arm or compiler run-time files";
  Temp_dir dir;
  write_file(dir.file("lib.c"),
             "unsigned long long f(unsigned long long a, unsigned long long b) { return a / b + a % b; }\n");
  write_file(dir.file("main.c"),
             "#include <stdio.h>\n"
             "unsigned long long f(unsigned long long, unsigned long long);\n"
             "int main(void) { printf(\"%llu\\n\", f(1000000000000ull, 7)); return 3; }\n");
  write_file(dir.file("only-f.map"), "{ global: f; local: *; };\n");
  struct Case {
    const char* what;
    std::vector<std::string> flags;
  };
  const Case cases[] = {{"plain", {}}, {"version script", {"-Wl,--version-script=only-f.map"}}};
  for (const Case& c : cases)
    for (const Way& w : kWays) {
      SCOPED_TRACE(std::string(c.what) + ", " + w.name);
      std::vector<std::string> la = {"-shared", "-fPIC", "-O1", "lib.c", "-o", "libf.so"};
      la.insert(la.end(), c.flags.begin(), c.flags.end());
      Run_result l = halc(dir, w, la);
      ASSERT_EQ(l.status, 0) << l.err;
      Mini_elf so = Mini_elf::load(dir.file("libf.so"));
      ASSERT_EQ(so.error(), "");
      for (size_t i = 0; i < so.sections().size(); ++i)
        if (so.sections()[i].name == ".rel.plt")
          for (const Elf_reloc& r : so.relocs(i)) EXPECT_EQ(r.rel.r_type, 22u) << "at " << r.rel.r_offset;
      // The helpers and the unwinder stay the library's own.
      for (const Elf_symbol& y : so.symbols(true))
        EXPECT_TRUE(y.name.rfind("__aeabi_", 0) && y.name.rfind("_Unwind_", 0)) << y.name << " exported";
      Run_result p = halc(dir, w, {"main.c", "-L.", "-lf", "-Wl,-rpath," + dir.path(), "-o", "prog"});
      ASSERT_EQ(p.status, 0) << p.err;
      Run_result r = run_arm({dir.file("prog")});
      EXPECT_EQ(r.out, "142857142858\n") << r.err;
      EXPECT_EQ(r.status, 3);
    }
}

// halc -flto: our plugin claims the objects that carry its section (made
// with a file-scope __asm__), as a plain file and as an archive member,
// writes the resolutions to the file the driver names, and the program
// runs; the objects without the section are linked as they are.
TEST(JexHalc, PluginClaimsObjectsThroughFlto) {
  if (!have_tools())
    GTEST_SKIP() << "no clang, ARM C library, qemu-arm or compiler run-time files";
  Temp_dir dir;
  std::string ir = compile(dir, "ir.c",
                           "__asm__(\".section .marrow.ir,\\\"\\\",%progbits\\n.asciz \\\"ir\\\"\\n.previous\\n\");\n"
                           "extern int helper_from_main(void);\n"
                           "int ir_data[4];\n"
                           "int ir_answer(void) { return helper_from_main() + 2 + ir_data[1]; }\n",
                           Target::arm, {"-O2", "-fcommon"});
  std::string user = compile(dir, "user.c",
                             "int ir_answer(void);\nint helper_from_main(void) { return 40; }\n"
                             "int main(void) { return ir_answer(); }\n");
  ASSERT_FALSE(ir.empty() || user.empty());
  ASSERT_EQ(run({"tuk", "rcs", "libir.a", ir}, {.cwd = dir.path()}).status, 0);
  struct Input {
    const char* what;
    std::vector<std::string> args;
    const char* res_name;  // the name the resolution file gives the claimed input
  };
  const Input inputs[] = {{"an object", {ir}, nullptr}, {"an archive member", {"-L.", "-lir"}, "./libir.a"}};
  for (const Input& in : inputs)
    for (const Way& w : kWays) {
      SCOPED_TRACE(std::string(in.what) + ", " + w.name);
      // The driver names a temporary resolution file; a later option names ours.
      std::vector<std::string> a = {"-flto", "-Wl,-plugin-opt=-fresolution=" + dir.file("res"), "-o", "prog", user};
      a.insert(a.end(), in.args.begin(), in.args.end());
      Run_result l = halc(dir, w, a);
      ASSERT_EQ(l.status, 0) << l.err;
      EXPECT_EQ(run_arm({dir.file("prog")}).status, 42);
      std::string res = read_file(dir.file("res"));
      // Defined there and used by a regular object: prevailing (2); needed
      // there, defined by a regular object (7); used only by the claimed
      // file (3).
      EXPECT_EQ(res, std::string("1\n") + (in.res_name ? in.res_name : ir) +
                         " 3\n2 ir_answer\n7 helper_from_main\n3 ir_data\n");
      unlink(dir.file("res").c_str());
    }
}

}  // namespace
