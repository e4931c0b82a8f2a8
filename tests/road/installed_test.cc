// The driver as installed software: it finds its programs, the run-time
// files and the target C library from its own location, in the build tree
// and in a prefix made by `cmake --install`, with nothing on PATH; the
// stand-ins it runs honour the language, dependency and link-time options;
// and messages of a run name the source the user gave.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"

namespace {

const std::map<std::string, std::optional<std::string>> clean_env = {
    {"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt},
    {"HALC_EXEC_PREFIX", std::nullopt}, {"LPATH", std::nullopt},
    {"HALC_COMPARE_DEBUG", std::nullopt}};

const char* hello_c = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

std::string build_root() { return real(harness::bin_dir() + "/.."); }

// The build tree installed once for the whole file.
const std::string& installed_root() {
  static harness::Temp_dir dir;
  static const std::string root = [] {
    std::string prefix = dir.file("prefix");
    harness::Run_result r = harness::run({"cmake", "--install", build_root(), "--prefix", prefix});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return real(prefix);
  }();
  return root;
}

// Runs ROOT/bin/PROGRAM with an empty environment but for a PATH that
// holds nothing.
harness::Run_result run_bare(const std::string& root, const std::vector<std::string>& args,
                             const std::string& cwd, const std::string& program = "halc") {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/nonexistent", "LC_ALL=C",
                                   root + "/bin/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options o;
  o.cwd = cwd;
  return harness::run(argv, o);
}

// Runs the build tree's halc in dir, as users call it.
harness::Run_result run_halc(const harness::Temp_dir& dir, const std::vector<std::string>& args) {
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  std::vector<std::string> argv = {"halc"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run(argv, o);
}

// Whether programs can be built and run: kesh, the dynamic link of
// jex.vantor, the run-time files and qemu-arm.
bool programs_run() {
  return harness::have_arm_run();
}
const char* const not_ready = "no clang, ARM C library or qemu-arm";

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(halc_installed, parts_found_from_the_driver_location) {
  struct row {
    const char* option;  // -print-prog-name= or -print-file-name=
    const char* name;
    const char* below;   // where it must be, relative to the root; or absolute
  };
  const row rows[] = {
      {"-print-prog-name=", "kesh", "arm-velmor-linux-dorarod/bin/kesh"},
      {"-print-prog-name=", "jex.vantor", "arm-velmor-linux-dorarod/bin/jex.vantor"},
      {"-print-prog-name=", "oroq", "libexec/halc/arm-velmor-linux-dorarod/1.0.0/oroq"},
      {"-print-prog-name=", "frent", "libexec/halc/arm-velmor-linux-dorarod/1.0.0/frent"},
      {"-print-prog-name=", "frentix", "libexec/halc/arm-velmor-linux-dorarod/1.0.0/frentix"},
      {"-print-file-name=", "libtibbet.spec", "lib/halc/arm-velmor-linux-dorarod/1.0.0/libtibbet.spec"},
      {"-print-file-name=", "crtbegin.o", "lib/halc/arm-velmor-linux-dorarod/1.0.0/crtbegin.o"},
      {"-print-file-name=", "libhalc.a", "lib/halc/arm-velmor-linux-dorarod/1.0.0/libhalc.a"},
      // The target C library: the configured directories.
      {"-print-file-name=", "crt1.o", "/usr/arm-linux-gnueabihf/lib/crt1.o"},
      {"-print-file-name=", "libc.so", "/usr/arm-linux-gnueabihf/lib/libc.so"},
  };
  harness::Temp_dir cwd;
  for (const std::string& root : {build_root(), installed_root()}) {
    for (const row& r : rows) {
      SCOPED_TRACE(root + ": " + r.option + r.name);
      harness::Run_result res = run_bare(root, {std::string(r.option) + r.name}, cwd.path());
      EXPECT_EQ(res.status, 0) << res.err;
      std::string found = first_line(res.out);
      ASSERT_EQ(found[0], '/') << "not found: " << res.out;
      std::string want = r.below[0] == '/' ? r.below : root + "/" + r.below;
      EXPECT_EQ(real(found), real(want)) << found;
    }
  }
}

TEST(halc_installed, search_dirs_and_configuration) {
  const std::string root = installed_root();
  const std::string own = root + "/bin/../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> in_order;  // texts that appear in this order
    std::string absent;
  };
  const std::vector<row> rows = {
      {{"-print-search-dirs"},
       {"install: " + own + "\n",
        "programs: =" + root + "/bin/../libexec/halc/arm-velmor-linux-dorarod/1.0.0/:",
        "/arm-velmor-linux-dorarod/bin/\n",
        "libraries: =" + own + ":", ":/usr/arm-linux-gnueabihf/lib/:", ":/lib/:", ":/usr/lib/\n"},
       ""},
      // A real system root is put in front of the configured directories.
      {{"--sysroot=/opt/root", "-print-search-dirs"},
       {"\nlibraries: =" + own + ":", ":/opt/root/usr/arm-linux-gnueabihf/lib/:", ":/opt/root/lib/:"},
       ":/usr/arm-linux-gnueabihf/lib/:"},
      {{"-v"},
       {"Target: arm-velmor-linux-dorarod\n",
        "Configured with: cmake -G Ninja -DVELMOR_TARGET_STARTFILE_DIR=/usr/arm-linux-gnueabihf/lib/"},
       ""},
  };
  harness::Temp_dir cwd;
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front());
    harness::Run_result res = run_bare(root, r.args, cwd.path());
    EXPECT_EQ(res.status, 0) << res.err;
    std::string text = res.out + res.err;
    size_t at = 0;
    for (const std::string& piece : r.in_order) {
      size_t next = text.find(piece, at);
      EXPECT_NE(next, std::string::npos) << "missing or out of order: " << piece << "\nin:\n" << text;
      if (next != std::string::npos) at = next + piece.size();
    }
    if (!r.absent.empty()) EXPECT_EQ(text.find(r.absent), std::string::npos) << text;
  }
}

// hello.c compiled, assembled, linked and run with the driver of the build
// tree and of the installed prefix, from another directory, with nothing
// on PATH.
TEST(halc_installed, hello_with_nothing_on_path) {
  if (!programs_run()) GTEST_SKIP() << not_ready;
  harness::Temp_dir dir;
  dir.write("hello.c", hello_c);
  for (const std::string& root : {build_root(), installed_root()}) {
    SCOPED_TRACE(root);
    unlink(dir.file("hello").c_str());
    harness::Run_result r = run_bare(root, {"hello.c", "-o", "hello", "-fuse-jex=vantor"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = harness::run_arm({dir.file("hello")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "hello\n");
    // The C++ driver too, with its own language named.
    r = run_bare(root, {"-x", "c++", "-fno-exceptions", "-c", "hello.c", "-o", "hello.o"}, dir.path(),
                 "kravit");
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Assembly with preprocessor directives, as real build files pass it: by
// its suffix or by -x, preprocessed by the assembler's rules (a '#' line
// that is no directive, '$' in names, a lone quote in a comment) and
// assembled, linked and run with nothing on PATH.
TEST(halc_installed, preprocessed_assembly) {
  if (!programs_run()) GTEST_SKIP() << not_ready;
  const std::string root = installed_root();
  harness::Temp_dir dir;
  dir.write("val.h", "#define BASE 40\n");
  dir.write("prog.S",
            "# a comment line of the assembler's own\n"
            "#include \"val.h\"\n"
            "#define VAL(x) (BASE + x)\n"
            "\t.text\n\t.globl main\n"
            "main:\t@ it's the entry\n"
            "#if defined(__ASSEMBLER__) && !defined(__STDC_VERSION__)\n"
            "\tmov r0, #VAL(2)\n"
            "#else\n"
            "\tmov r0, #1\n"
            "#endif\n"
            "\tb f$x\n"
            "f$x:\tbx lr\n");
  dir.write("prog.asm", harness::read_file(dir.file("prog.S")));
  struct row {
    std::vector<std::string> args;
    const char* file;  // written by the run
    const char* has;   // text it holds, or null for a program that exits with 42
  };
  const row rows[] = {
      {{"-E", "prog.S", "-o", "prog.s"}, "prog.s", " mov r0, #(40 + 2)\n"},
      {{"-c", "-MD", "prog.S"}, "prog.d", "prog.o: prog.S val.h"},
      {{"-x", "assembler-with-wulm", "-c", "prog.asm", "-o", "asm.o"}, "asm.o", "\177ELF"},
      {{"prog.S", "-o", "prog", "-fuse-jex=vantor"}, "prog", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front() + " " + r.args[1]);
    harness::Run_result res = run_bare(root, r.args, dir.path());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    if (r.has) {
      EXPECT_NE(harness::read_file(dir.file(r.file)).find(r.has), std::string::npos)
          << harness::read_file(dir.file(r.file));
    } else {
      EXPECT_EQ(harness::run_arm({dir.file(r.file)}).status, 42);
    }
  }
}

// -pg: every function calls the C library's profiling entry, so the
// program's run leaves a profile in which the reporter counts its calls.
TEST(halc_installed, profiled_program_counts_calls) {
  if (!programs_run()) GTEST_SKIP() << not_ready;
  const std::string root = installed_root();
  harness::Temp_dir dir;
  dir.write("prof.c",
            "__attribute__((noinline)) int step(int x) { return x + 3; }\n"
            "int main(int argc, char** argv) {\n  int s = 0;\n  (void)argv;\n"
            "  for (int i = 0; i < argc * 7; i++) s = step(s);\n"
            "  return s;\n}\n");
  harness::Run_result res = run_bare(root, {"-pg", "-O2", "prof.c", "-o", "prof", "-fuse-jex=vantor"},
                                     dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  harness::Run_options o;
  o.cwd = dir.path();
  EXPECT_EQ(harness::run_arm({dir.file("prof")}, o).status, 21);
  ASSERT_TRUE(harness::file_exists(dir.file("gmon.out")));
  res = run_bare(root, {"-b", "prof", "gmon.out"}, dir.path(), "kronel");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find(" 7/7           main ["), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("       7         step [1]"), std::string::npos) << res.out;
}

// The strict standards with a real project's own -pedantic -Werror: the
// line comments of the system headers are read as comments.
TEST(halc_installed, strict_standards_read_system_headers) {
  const std::string root = installed_root();
  harness::Temp_dir dir;
  dir.write("std.c", "#include <stdint.h>\n#include <stdio.h>\nuint32_t value(void) { return UINT32_MAX; }\n");
  for (const char* std : {"-std=c89", "-std=c90", "-ansi", "-std=iso9899:199409"}) {
    SCOPED_TRACE(std);
    harness::Run_result res = run_bare(root, {std, "-pedantic", "-Werror", "-c", "std.c"}, dir.path());
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
  }
  // User code has the dialect's word on them: this system's own C90 too.
  dir.write("user.c", "int x; // a line comment\n");
  for (const char* std : {"-std=c89", "-std=ovek89"}) {
    SCOPED_TRACE(std);
    harness::Run_result res = run_bare(root, {std, "-pedantic", "-c", "user.c"}, dir.path());
    EXPECT_NE(res.err.find("user.c:1:8: " + std::string(std[5] == 'c' ? "error" : "warning") +
                           ": C++ style comments are not allowed in ISO C90\n"),
              std::string::npos) << res.err;
  }
}

// Warnings about code that macros wrote: the compiler proper sees only the
// preprocessed text, yet a build with -Wall -Wextra -Werror stops exactly
// where the compiler alone stops on the source.
TEST(halc_installed, macro_warnings_as_without_the_driver) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const std::string root = installed_root();
  harness::Temp_dir dir;
  struct row {
    const char* name;
    const char* source;
    bool passes;  // as clang alone builds it
  };
  const std::string head =
      "#define EQ(a, b) ((a) == (b))\n#define SAME(x) ((x) == (x))\n#define VAL(x) (x)\n"
      "#define SHIFT(x) ((x) << 40)\n#define SELF(x) x = x\n#define MIX(a, b) (a && b || a)\n"
      "#define SKIP(x) if (0) r += (x)\n#define IGN(x) ((void)0, (x))\n"
      "int f(int a, int b) {\n  int r = 0;\n";
  const row rows[] = {
      {"parentheses-equality", "  if (EQ(a, b)) r++;\n", true},
      {"tautological-compare", "  if (SAME(a)) r++;\n", true},
      {"unused-value", "  VAL(a);\n", false},
      {"unused-value of a comma expression", "  IGN(a);\n", true},
      {"shift-count-overflow", "  r += SHIFT(1);\n", false},
      {"self-assign", "  SELF(b);\n", true},
      {"logical-op-parentheses", "  r += MIX(a, b);\n", true},
      {"source parentheses", "  if (((a) == (b))) r++;\n", false},
      {"source self-comparison", "  if (a == a) r++;\n", false},
      // Lines indented with a tab, macros' among them (one called over two
      // lines): the expansions' lines count the tab as the copied lines do.
      {"misleading-indentation", "\tSKIP(a);\n\tr++;\n\tSKIP(a +\n\t     b);\n\tr++;\n", true},
      {"source misleading indentation", "\tif (a)\n\t\tr++;\n\t\tr += b;\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    dir.write("w.c", head + r.source + "  return r + a + b;\n}\n");
    harness::Run_result alone =
        harness::run({"clang", "--target=armv7a-linux-gnueabihf", "-mfloat-abi=hard", "-march=armv7-a",
                      "-nostdinc", "-fintegrated-as", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                      dir.file("w.c")});
    EXPECT_EQ(alone.status == 0, r.passes) << alone.err;
    harness::Run_result res = run_bare(root, {"-Wall", "-Wextra", "-Werror", "-c", "w.c"}, dir.path());
    EXPECT_EQ(res.status == 0, r.passes) << res.err;
  }
}

// -gsplit-dwarf: each object's split part is named after the object and
// made by the copier found beside the assembler, with no word from any
// part, and the package tool finds every part from the program.
TEST(halc_installed, split_debugging_information_packs) {
  if (!programs_run()) GTEST_SKIP() << not_ready;
  const std::string root = installed_root();
  harness::Temp_dir dir;
  dir.write("src/one.c", "int one(int x) { return x + 1; }\n");
  dir.write("two.c", "#include <stdio.h>\nint one(int);\nint main(void) { printf(\"%d\\n\", one(41)); return 0; }\n");
  mkdir(dir.file("obj").c_str(), 0755);
  const std::vector<std::vector<std::string>> steps = {
      {"-gsplit-dwarf", "-gdwarf-4", "-O1", "-c", "src/one.c", "-o", "obj/one.o"},
      {"-gsplit-dwarf", "-gdwarf-4", "-c", "two.c"},
      {"obj/one.o", "two.o", "-o", "prog", "-fuse-jex=vantor"},
  };
  for (const std::vector<std::string>& args : steps) {
    harness::Run_result res = run_bare(root, args, dir.path());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
  }
  EXPECT_TRUE(harness::file_exists(dir.file("obj/one.dwo")));
  EXPECT_TRUE(harness::file_exists(dir.file("two.dwo")));
  EXPECT_FALSE(harness::file_exists(dir.file("3.dwo")));
  EXPECT_EQ(harness::run_arm({dir.file("prog")}).out, "42\n");
  harness::Run_result res = run_bare(root, {"-e", "prog", "-o", "prog.dwp"}, dir.path(), "vobb");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  res = run_bare(root, {"--debug-dump=info", "prog.dwp"}, dir.path(), "dravo");
  EXPECT_NE(res.out.find("): src/one.c\n"), std::string::npos) << res.out;
  size_t units = 0;
  for (size_t at = res.out.find("Compilation Unit @"); at != std::string::npos; at = res.out.find("Compilation Unit @", at + 1))
    ++units;
  EXPECT_EQ(units, 2u) << res.out;
}

// The preprocessing's messages follow the command line's settings for
// messages: -fmax-errors ends the run, -Werror turns warnings into errors
// and says so once at the end.
TEST(halc_installed, preprocessor_messages_follow_the_settings) {
  const std::string root = installed_root();
  harness::Temp_dir dir;
  dir.write("three.c", "#if 1/0\n#endif\n#if 1/0\n#endif\n#if 1/0\n#endif\nint x;\n");
  dir.write("warn.c", "#warning careful\nint x;\n");
  dir.write("marker.c", "# 1 \"marker.c\"\nint x;\n");
  struct row {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err_has;
    const char* counted;  // and how often
    size_t times;
  };
  const row rows[] = {
      {{"-fmax-errors=2", "-c", "three.c"}, 1, {"compilation terminated due to -fmax-errors=2.\n"},
       "division by zero", 2},
      {{"-c", "three.c"}, 1, {}, "division by zero", 3},
      {{"-Werror", "-c", "warn.c"}, 1, {"warn.c:1:2: error: #warning careful\n",
                                        "frent: all warnings being treated as errors\n"}, "being treated", 1},
      {{"-Werror", "-Wno-error", "-c", "warn.c", "-o", "w.o"}, 0, {"warn.c:1:2: warning: #warning careful\n"},
       "being treated", 0},
      {{"-pedantic", "-c", "marker.c"}, 0, {"marker.c:1:3: warning: style of line directive"}, "error", 0},
      {{"-pedantic-errors", "-c", "marker.c"}, 1, {"marker.c:1:3: error: style of line directive"}, "warning", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front());
    harness::Run_result res = run_bare(root, r.args, dir.path());
    EXPECT_EQ(res.status, r.status) << res.err;
    for (const std::string& piece : r.err_has)
      EXPECT_NE(res.err.find(piece), std::string::npos) << piece << "\nin:\n" << res.err;
    size_t n = 0;
    for (size_t at = res.err.find(r.counted); at != std::string::npos; at = res.err.find(r.counted, at + 1)) ++n;
    EXPECT_EQ(n, r.times) << res.err;
  }
}

// Precompiled headers: `halc foo.h` writes foo.h.vqh, which the first
// include of foo.h after the main file then goes through, for the same
// object as without it; a stale or foreign one is passed over; with the
// header gone a stale one is an error of its own.
TEST(halc_installed, precompiled_header) {
  const std::string root = installed_root();
  harness::Temp_dir dir;
  const std::string header =
      "#ifndef FOO_H\n#define FOO_H\n#include <stddef.h>\n#define SCALE(x) ((x) * 3)\n"
      "static inline int foo(int x) { return SCALE(x) + (int)sizeof(size_t); }\n#endif\n";
  dir.write("foo.h", header);
  dir.write("m.c", "#include \"foo.h\"\n#include \"foo.h\"\nint main(void) { return foo(SCALE(2)); }\n");
  auto compile = [&](const std::string& out) {
    return run_bare(root, {"-O2", "-H", "-c", "m.c", "-o", out}, dir.path());
  };
  harness::Run_result res = compile("plain.o");
  ASSERT_EQ(res.status, 0) << res.err;
  res = run_bare(root, {"-O2", "foo.h"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(harness::read_file(dir.file("foo.h.vqh")).compare(0, 4, "VQH "), 0);
  EXPECT_FALSE(harness::file_exists(dir.file("a.out")));
  res = compile("pch.o");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err.compare(0, 12, "! foo.h.vqh\n"), 0) << res.err;
  EXPECT_EQ(harness::read_file(dir.file("pch.o")), harness::read_file(dir.file("plain.o")));
  // Its files are the dependencies, once each, system headers as asked.
  res = run_bare(root, {"-O2", "-MMD", "-c", "m.c", "-o", "deps.o"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(harness::read_file(dir.file("deps.d")), "deps.o: m.c foo.h\n");
  // Made in another folder: its relative paths go against that folder.
  mkdir(dir.file("sub").c_str(), 0755);
  res = run_bare(root, {"-O2", "../foo.h", "-o", "../foo.h.vqh"}, dir.file("sub"));
  ASSERT_EQ(res.status, 0) << res.err;
  res = compile("elsewhere.o");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err.compare(0, 12, "! foo.h.vqh\n"), 0) << res.err;
  EXPECT_EQ(harness::read_file(dir.file("elsewhere.o")), harness::read_file(dir.file("plain.o")));
  // What the header undefines stays undefined.
  dir.write("u.h", "#undef ANSWER\n#undef TWICE\n#define TWICE 3\n");
  dir.write("u.c", "#include \"u.h\"\n#ifdef ANSWER\nint answer = ANSWER;\n#endif\nint twice = TWICE;\n");
  std::vector<std::string> defs = {"-O2", "-DANSWER=7", "-DTWICE=2"};
  auto with_defs = [&](std::vector<std::string> more) {
    more.insert(more.begin(), defs.begin(), defs.end());
    return run_bare(root, more, dir.path());
  };
  res = with_defs({"-c", "u.c", "-o", "u_plain.o"});
  ASSERT_EQ(res.status, 0) << res.err;
  res = with_defs({"u.h"});
  ASSERT_EQ(res.status, 0) << res.err;
  res = with_defs({"-H", "-c", "u.c", "-o", "u_pch.o"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "! u.h.vqh\n");
  EXPECT_EQ(harness::read_file(dir.file("u_pch.o")), harness::read_file(dir.file("u_plain.o")));
  // Made with other macros: passed over.
  res = run_bare(root, {"-O2", "-DOTHER", "foo.h"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  res = compile("other.o");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err.compare(0, 20, "x foo.h.vqh\n. foo.h\n"), 0) << res.err;
  EXPECT_EQ(harness::read_file(dir.file("other.o")), harness::read_file(dir.file("plain.o")));
  // Foreign bytes: passed over.
  dir.write("foo.h.vqh", "not a precompiled header\n");
  res = compile("foreign.o");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(harness::read_file(dir.file("foreign.o")), harness::read_file(dir.file("plain.o")));
  // Stale: the header changed since.
  res = run_bare(root, {"-O2", "foo.h"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  dir.write("foo.h", header + "int changed;\n");
  res = compile("stale.o");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err.compare(0, 12, "x foo.h.vqh\n"), 0) << res.err;
  harness::Run_result fresh = run_bare(root, {"-O2", "-c", "m.c", "-o", "fresh.o"}, dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(harness::read_file(dir.file("stale.o")), harness::read_file(dir.file("fresh.o")));
  // The header gone, the stale one left.
  unlink(dir.file("foo.h").c_str());
  res = run_bare(root, {"-O2", "-c", "m.c", "-o", "gone.o"}, dir.path());
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("m.c:1:10: error: one or more PCH files were found, but they were invalid\n"),
            std::string::npos) << res.err;
  EXPECT_NE(res.err.find("m.c:1:10: error: use -Winvalid-pch for more information\n"), std::string::npos) << res.err;
}

// The stand-ins for the compilers proper and the collector.
TEST(halc_installed, stand_ins_take_language_dependency_and_lto_options) {
  harness::Temp_dir dir;
  dir.write("prog.txt", "int main(void) { return 7; }\n");
  dir.write("cls.txt", "struct A { int f() const { return 42; } };\nint g() { return A().f(); }\n");
  dir.write("bad.txt", "int f( {\n");
  dir.write("x.c", "#include <stddef.h>\nint x;\n");
  dir.write("src/y.c", "int y;\n");
  mkdir(dir.file("out").c_str(), 0755);
  // A linker that writes down what it was given.
  std::string fake = dir.write("fake/jex.vantor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/args\"\n");
  chmod(fake.c_str(), 0755);
  dir.write("main.o", "");
  struct row {
    std::vector<std::string> args;
    int status;
    const char* file;       // written by the run
    const char* has;        // text the file holds (at its start with a leading '^')
    const char* lacks;      // and does not
  };
  const std::string fake_dir = "-B" + dir.file("fake") + "/";
  const std::vector<row> rows = {
      // The language given by -x, whatever the suffix.
      {{"-x", "c", "-S", "prog.txt", "-o", "prog.s"}, 0, "prog.s", "main:", nullptr},
      {{"-x", "c++", "-S", "cls.txt", "-o", "cls.s"}, 0, "cls.s", "_Z1gv", nullptr},
      {{"-x", "c", "-E", "prog.txt", "-o", "prog.i"}, 0, "prog.i", "int main(void)", nullptr},
      {{"-x", "c", "-S", "bad.txt", "-o", "bad.s"}, 1, nullptr, nullptr, nullptr},
      // -MD/-MMD: the make target is the object, not the temporary file.
      {{"-S", "-MD", "x.c"}, 0, "x.d", "^x.o: x.c ", nullptr},
      {{"-S", "-MMD", "src/y.c"}, 0, "y.d", "^y.o: src/y.c\n", nullptr},
      {{"-S", "-MMD", "-MT", "all", "x.c"}, 0, "x.d", "^all: x.c\n", "stddef"},
      {{"-S", "-MD", "x.c", "-o", "out/x.s"}, 0, "out/x.d", "^out/x.s: x.c ", nullptr},
      // The collector keeps the link-time-optimisation options to itself.
      {{fake_dir, "-flto", "-fuse-jex=vantor", "main.o", "-o", "p"}, 0, "fake/args", "-plugin\n", "-flto"},
      {{fake_dir, "-flto=auto", "-fuse-jex=vantor", "main.o", "-o", "p"}, 0, "fake/args", "main.o\n",
       "-flto"},
      {{fake_dir, "-fno-lto", "-fuse-jex=vantor", "main.o", "-o", "p"}, 0, "fake/args", "main.o\n",
       "-fno-lto"},
  };
  for (const row& r : rows) {
    std::string line;
    for (const std::string& a : r.args) line += " " + a;
    SCOPED_TRACE(line);
    if (r.file) unlink(dir.file(r.file).c_str());
    harness::Run_result res = run_halc(dir, r.args);
    EXPECT_EQ(res.status, r.status) << res.err;
    if (!r.file) continue;
    std::string text = harness::read_file(dir.file(r.file));
    if (r.has[0] == '^')
      EXPECT_EQ(text.compare(0, strlen(r.has) - 1, r.has + 1), 0) << text;
    else
      EXPECT_NE(text.find(r.has), std::string::npos) << text;
    if (r.lacks) EXPECT_EQ(text.find(r.lacks), std::string::npos) << text;
  }
}

// The assembler and linker read temporary files the user never named:
// their messages say which source they are about.
TEST(halc_installed, messages_name_the_source) {
  harness::Temp_dir dir;
  dir.write("sym.c", "int f(void) {\n  __asm__(\".long undefined_sym - other_sym\");\n  return 0;\n}\n");
  dir.write("und.c", "int g(void);\nint main(void) { return g(); }\n");
  dir.write("hello.c", hello_c);
  bool jex_built = harness::file_exists(harness::bin_dir() + "/jex");
  struct row {
    std::vector<std::string> args;
    bool ready;
    std::vector<std::string> err_has;
  };
  const std::vector<row> rows = {
      {{"-c", "sym.c"}, true,
       {"sym.c: Assembler messages:\n", ".s:", ": Error: can't resolve `undefined_sym'"}},
      {{"-fuse-jex=vantor", "und.c", "-o", "und"},
       harness::have_arm_run(),
       {"und.c:function main: error: undefined reference to 'g'\n"}},
      // Where the default linker cannot be run, the other one is named.
      {{"hello.c", "-o", "hello"}, !jex_built,
       {"oroq: cannot run jex: No such file or directory; give -fuse-jex=vantor to link with "
        "jex.vantor\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.back());
    if (!r.ready) continue;
    harness::Run_result res = run_halc(dir, r.args);
    EXPECT_EQ(res.status, 1) << res.err;
    for (const std::string& piece : r.err_has)
      EXPECT_NE(res.err.find(piece), std::string::npos) << piece << "\nin:\n" << res.err;
  }
}

}  // namespace

namespace {

// A CMake project through the example toolchain file and the installed
// toolchain: its configure checks and its programs under each C standard,
// with and without extensions, the toolchain's own archiver, index builder
// and linker in the cache, and coloured messages asked in halc's spelling.
TEST(halc_installed, cmake_project_through_the_toolchain_file) {
  if (!programs_run()) GTEST_SKIP() << not_ready;
  const std::string root = installed_root();
  harness::Temp_dir dir;
  const std::string project = harness::source_dir() + "/tests/road/cmake-project";
  const std::string toolchain = harness::source_dir() + "/examples/velmor-toolchain.cmake";
  struct row {
    std::vector<std::string> settings;
    const char* std_option;  // of the program that takes the project's standard
  };
  const row rows[] = {
      {{}, "-std=ovek11"},
      {{"-DCMAKE_C_STANDARD=99", "-DCMAKE_C_EXTENSIONS=OFF"}, "-std=c99"},
      {{"-DCMAKE_C_STANDARD=90", "-DCMAKE_C_EXTENSIONS=OFF"}, "-std=c90"},
      {{"-DCMAKE_C_STANDARD=90", "-DCMAKE_C_EXTENSIONS=ON"}, "-std=ovek90"},
  };
  int n = 0;
  for (const row& r : rows) {
    std::string build = dir.file("b" + std::to_string(n++));
    SCOPED_TRACE(build);
    std::vector<std::string> configure = {"cmake", "-S", project, "-B", build, "-G", "Ninja",
                                          "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DVELMOR_PREFIX=" + root,
                                          "-DCMAKE_COLOR_DIAGNOSTICS=ON", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"};
    configure.insert(configure.end(), r.settings.begin(), r.settings.end());
    harness::Run_result c = harness::run(configure);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    harness::Run_result b = harness::run({"cmake", "--build", build});
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    std::string commands = harness::read_file(build + "/compile_commands.json");
    EXPECT_NE(commands.find(root + "/bin/halc -fdiagnostics-color=always " + r.std_option + " -o CMakeFiles/demo.dir"),
              std::string::npos)
        << commands;
    std::string cache = harness::read_file(build + "/CMakeCache.txt");
    for (const char* tool : {"CMAKE_AR:FILEPATH=%/bin/halc-tuk", "CMAKE_RANLIB:FILEPATH=%/bin/halc-ixle",
                             "CMAKE_NM:FILEPATH=%/bin/halc-quib", "CMAKE_LINKER:FILEPATH=%/bin/jex"}) {
      std::string line = tool;
      line.replace(line.find('%'), 1, root);
      EXPECT_NE(cache.find(line + "\n"), std::string::npos) << line;
    }
    const char* versions[][2] = {{"demo_90_ON", "42 0"}, {"demo_90_OFF", "42 0"}, {"demo_99_ON", "42 199901"},
                                 {"demo_99_OFF", "42 199901"}, {"demo_11_ON", "42 201112"},
                                 {"demo_11_OFF", "42 201112"}};
    for (auto& v : versions) {
      harness::Run_result run = harness::run_arm({build + "/" + v[0]});
      EXPECT_EQ(run.status, 0) << v[0];
      EXPECT_EQ(run.out, std::string(v[1]) + "\n") << v[0];
    }
  }
}

}  // namespace
