// The stand-in's preprocessing judged by the compiler proper: the target
// macros it predefines have the compiler proper's values, and every header
// of the target C library that the compiler proper accepts alone
// preprocesses without error into text the compiler proper accepts, while
// one that stops at its own #error stops at the same line with ours.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "preprocess.h"

extern char** environ;

namespace {

const char* const libc_include = "/usr/arm-linux-gnueabihf/include";

std::vector<std::string> clang_words() {
  return {CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-mfloat-abi=hard", "-march=armv7-a",
          "-fintegrated-as", "-nostdinc", "-isystem", std::string(CLANG_RESOURCE_DIR) + "/include",
          "-isystem", libc_include};
}

// Runs a command with its standard error in a file; the exit status.
int spawn(const std::vector<std::string>& argv, const std::string& err_file) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Checks our macros for a set of options against the compiler proper
// given the same options.
void check_macros(const pp_request& q, const std::vector<std::string>& options) {
  harness::Temp_dir dir;
  std::vector<std::string> ours;
  for (const char* const* m = frent_target_macros; *m; ++m) ours.push_back(*m);
  for (const std::string& m : frent_option_macros(q, false)) ours.push_back(m);
  // The compiler proper's own family, all of it: a header that tests one
  // of them uses the others.
  std::vector<std::string> dump = clang_words();
  dump.insert(dump.end(), options.begin(), options.end());
  dump.insert(dump.end(), {"-dM", "-E", "-x", "c", "/dev/null", "-o", dir.file("dump")});
  ASSERT_EQ(spawn(dump, dir.file("dump-err")), 0) << slurp(dir.file("dump-err"));
  std::istringstream dumped(slurp(dir.file("dump")));
  size_t family = 0;
  for (std::string line; std::getline(dumped, line);) {
    if (line.compare(0, 16, "#define __clang_") != 0) continue;
    std::string name = line.substr(8, line.find(' ', 8) - 8);
    ++family;
    EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const std::string& m) { return m.compare(0, name.size() + 1, name + " ") == 0; }))
        << name << " is not predefined";
  }
  EXPECT_GE(family, 5u);
  std::string src =
      "#define STR2(...) #__VA_ARGS__\n#define STR(...) STR2(__VA_ARGS__)\n"
      "constexpr bool eq(const char* a, const char* b) { while (*a && *a == *b) ++a, ++b; return *a == *b; }\n";
  int n = 0;
  for (const std::string& s : ours) {
    ++n;
    size_t sp = s.find(' ');
    std::string name = s.substr(0, sp), value = s.substr(sp + 1);
    src += "#ifndef " + name + "\n#error not defined: " + name + "\n#endif\n";
    src += "#define OURS_" + std::to_string(n) + " " + value + "\n";
    src += "static_assert(eq(STR(" + name + "), STR(OURS_" + std::to_string(n) + ")), \"" + name + "\");\n";
  }
  ASSERT_GT(n, 200);
  std::string file = dir.write("m.cc", src);
  std::vector<std::string> cmd = clang_words();
  cmd.insert(cmd.end(), options.begin(), options.end());
  cmd.insert(cmd.end(), {"-fsyntax-only", "-x", "c++", "-std=gnu++17", file});
  std::string err = dir.file("err");
  EXPECT_EQ(spawn(cmd, err), 0) << slurp(err);
}

TEST(Frent, TargetMacrosHaveTheCompilerPropersValues) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM compiler here";
  pp_request q;
  q.cxx = true;
  check_macros(q, {});
  q.optimize = 1;
  q.pic = 1;
  q.pie = 0;
  q.thumb = true;
  check_macros(q, {"-O2", "-fpic", "-mthumb"});
  q.pic = q.pie = 0;
  q.thumb = false;
  check_macros(q, {"-O2", "-fno-pic"});
  q.short_wchar = true;
  check_macros(q, {"-O2", "-fno-pic", "-fshort-wchar"});
}

// The first error of a run: "file:line", or "" when there is none.
std::string first_error(const std::string& text) {
  static const std::regex re("(^|\n)([^:\n]+):([0-9]+):[0-9]+: (fatal )?error: ");
  std::smatch m;
  if (!std::regex_search(text, m, re)) return "";
  return m[2].str() + ":" + m[3].str();
}

// Whether line n of a file is an #error directive.
bool is_error_directive(const std::string& path, int n) {
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < n && std::getline(in, line); ++i) {
  }
  return std::regex_search(line, std::regex("^\\s*#\\s*error"));
}

TEST(Frent, EveryTargetHeaderAloneAsTheCompilerProperTakesIt) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM compiler here";
  std::vector<std::string> headers;
  for (auto& e : std::filesystem::recursive_directory_iterator(libc_include))
    if (e.is_regular_file() && e.path().extension() == ".h")
      headers.push_back(e.path().string().substr(strlen(libc_include) + 1));
  std::sort(headers.begin(), headers.end());
  ASSERT_GT(headers.size(), 1000u);
  harness::Temp_dir dir;
  std::string frent = harness::program("frent");
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<size_t> next{0}, accepted{0}, stopped{0};
  auto worker = [&](int id) {
    std::string base = dir.file("w" + std::to_string(id));
    std::string src = base + ".c", out = base + ".i", err1 = base + ".e1", err2 = base + ".e2",
                err3 = base + ".e3";
    for (size_t i; (i = next++) < headers.size();) {
      const std::string& h = headers[i];
      {
        std::ofstream(src) << "#include <" << h << ">\n";
      }
      std::vector<std::string> clang = clang_words();
      clang.insert(clang.end(), {"-fsyntax-only", "-w", src});
      int theirs = spawn(clang, err1);
      int ours = spawn({frent, "-E", "-w", src, "-o", out}, err2);
      std::string problem;
      if (theirs == 0) {
        ++accepted;
        if (ours != 0) {
          problem = "ours fails:\n" + slurp(err2);
        } else {
          std::vector<std::string> check = clang_words();
          check.insert(check.end(), {"-fsyntax-only", "-w", "-x", "cpp-output", out});
          if (spawn(check, err3) != 0) problem = "the compiler proper rejects our output:\n" + slurp(err3);
        }
      } else {
        std::string where = first_error(slurp(err1));
        size_t colon = where.rfind(':');
        if (!where.empty() && is_error_directive(where.substr(0, colon), std::stoi(where.substr(colon + 1)))) {
          ++stopped;
          std::string mine = first_error(slurp(err2));
          if (mine != where) problem = "stops at " + where + ", ours at " + mine + "\n" + slurp(err2);
        }
      }
      if (!problem.empty()) {
        std::lock_guard<std::mutex> g(lock);
        failures.push_back(h + ": " + problem.substr(0, 2000));
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < 6; ++i) pool.emplace_back(worker, i);
  for (std::thread& t : pool) t.join();
  std::sort(failures.begin(), failures.end());
  std::string all;
  for (size_t i = 0; i < failures.size() && i < 20; ++i) all += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << headers.size() << " headers:\n" << all;
  EXPECT_GT(accepted.load(), 500u);
  EXPECT_GT(stopped.load(), 10u);
}

}  // namespace

namespace {

// The preprocessed text reaches clang without a file of its own: the
// debugging information still names the source as it does when the text
// is kept in a file (-save-temps), with the source in the working folder
// and in a sub-folder.
TEST(Frent, CompiledTextNamesItsSource) {
  harness::Temp_dir dir;
  for (const std::string name : {"top.c", "sub/inner.c"}) {
    if (name.find('/') != std::string::npos) mkdir((dir.path() + "/sub").c_str(), 0755);
    dir.write(name, "int f(int x) { return x + 1; }\n");
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result direct = harness::run({"halc", "-g", "-S", name, "-o", "direct.s"}, opts);
    harness::Run_result kept = harness::run({"halc", "-g", "-S", "-save-temps", name, "-o", "kept.s"}, opts);
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_EQ(kept.status, 0) << kept.err;
    std::string a = harness::read_file(dir.file("direct.s")), b = harness::read_file(dir.file("kept.s"));
    EXPECT_EQ(a, b) << name;
    EXPECT_NE(a.find("\"" + name + "\""), std::string::npos) << name;
    EXPECT_EQ(a.find("/dev/fd"), std::string::npos) << name;
  }
}

// The assembly a user sees (-S, -save-temps) keeps the compiler proper's
// comments, while the object of a plain -c, whose assembly only the
// assembler reads, is byte for byte the one assembled from that text.
TEST(Frent, AssemblyTheUserSeesKeepsItsComments) {
  harness::Temp_dir dir;
  dir.write("f.c", "static int g;\nint f(int x) { for (int i = 0; i < x; ++i) g += i; return g; }\n");
  harness::Run_options opts;
  opts.cwd = dir.path();
  for (const char* level : {"-O0", "-O2"}) {
    std::vector<harness::Run_result> runs;
    for (std::vector<std::string> argv : {std::vector<std::string>{"-S", "f.c", "-o", "user.s"},
                                          {"-c", "user.s", "-o", "from-text.o"},
                                          {"-c", "f.c", "-o", "plain.o"},
                                          {"-c", "-save-temps", "f.c", "-o", "kept.o"}}) {
      argv.insert(argv.begin(), {"halc", "-g", level});
      runs.push_back(harness::run(argv, opts));
      ASSERT_EQ(runs.back().status, 0) << argv[3] << " " << level << "\n" << runs.back().err;
    }
    std::string user = harness::read_file(dir.file("user.s"));
    EXPECT_NE(user.find("@ -- End function"), std::string::npos) << level;
    EXPECT_EQ(harness::read_file(dir.file("f.s")), user) << level;
    EXPECT_EQ(harness::read_file(dir.file("plain.o")), harness::read_file(dir.file("from-text.o"))) << level;
  }
}

// Preprocessing options of a whole run, through the driver: the prefix
// maps of __FILE__, the unused-macro warning (an error with -Werror, as
// real projects pass it), the nested-comment warning, a build's fixed
// date, coloured messages, spelling suggestions, and their errors.
TEST(Frent, PreprocessingOptionsThroughTheDriver) {
  harness::Temp_dir dir;
  dir.write("src/f.c", "const char *f = __FILE__;\n#define UNUSED 1\n#define USED 2\nint u = USED;\n");
  const std::string src = dir.file("src/f.c");
  const std::string hooks = dir.write("h.c", "/* a /* b */\nconst char *d = __DATE__, *t = __TIME__;\n");
  const std::string typo = dir.write("typo.c", "#incldue <stddef.h>\n");
  const std::string sign = dir.write("sign.c", "#if -1 < 0u\n#endif\n");
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // text the output and the messages hold
    std::string file = "";
    std::optional<std::string> epoch = std::nullopt;  // SOURCE_DATE_EPOCH
  };
  const Row rows[] = {
      {{"-E", "-ffile-prefix-map=" + dir.path() + "=/build"}, 0, "\"/build/src/f.c\"", ""},
      {{"-E", "-fmacro-prefix-map=" + dir.path() + "/src/="}, 0, "f = \"f.c\"", ""},
      // The newest entry is tried first.
      {{"-E", "-fmacro-prefix-map=" + dir.path() + "=/a", "-fmacro-prefix-map=" + dir.path() + "/src=/b"}, 0,
       "\"/b/f.c\"", ""},
      // A path that holds one of the system's own names is no dialect.
      {{"-E", "-fmacro-prefix-map=" + dir.path() + "/src=/halc"}, 0, "\"/halc/f.c\"", ""},
      {{"-E", "-ffile-prefix-map=/nowhere=/x"}, 0, "\"" + src + "\"", ""},
      {{"-E", "-ffile-prefix-map=nothing"}, 1, "", "error: invalid argument 'nothing' to -ffile-prefix-map"},
      {{"-c", "-Wunused-macros", "-o", dir.file("f.o")}, 0, "", "2:9: warning: macro \"UNUSED\" is not used"},
      {{"-c", "-Wunused-macros", "-Werror", "-o", dir.file("f.o")}, 1, "", "2:9: error: macro \"UNUSED\" is not used"},
      {{"-c", "-Werror", "-o", dir.file("f.o")}, 0, "", ""},
      {{"-E", "-Wall"}, 0, "d = \"Jan  2 1970\", *t = \"00:00:01\"", "h.c:1:6: warning: \"/*\" within comment", hooks,
       "86401"},
      {{"-E", "-Wno-comment"}, 0, "", "", hooks, "0"},
      {{"-E"}, 1, "", "error: SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to 253402300799, not '1e9'",
       hooks, "1e9"},
      {{"-E"}, 1, "", "typo.c:1:2: error: invalid preprocessing directive #incldue; did you mean #include?", typo},
      {{"-E", "-fdiagnostics-color=always"}, 1, "", "\033[01;31m\033[Kerror: \033[m\033[K", typo},
      {{"-E", "-fdiagnostics-color=never"}, 1, "", ": error: invalid", typo},
      {{"-E", "-Wsign-compare"}, 0, "", "sign.c:1:5: warning: the left operand of \"<\" changes sign when promoted", sign},
      {{"-E"}, 0, "", "", sign},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{"halc", row.file.empty() ? src : row.file};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    harness::Run_options o;
    o.env["SOURCE_DATE_EPOCH"] = row.epoch;
    o.env["HALC_COLORS"] = std::nullopt;
    harness::Run_result r = harness::run(argv, o);
    std::string what = row.args.back();
    EXPECT_EQ(r.status, row.status) << what << "\n" << r.err;
    EXPECT_NE(r.out.find(row.out), std::string::npos) << what << "\n" << r.out;
    if (row.err.empty()) EXPECT_EQ(r.err, "") << what;
    else EXPECT_NE(r.err.find(row.err), std::string::npos) << what << "\n" << r.err;
  }
  // C++11 code written before user-defined literals: a format macro right
  // after a string is the macro.
  std::string cc = dir.write("p.cc", "#include <inttypes.h>\n#include <stdio.h>\n"
                                      "void p(uint64_t v) { printf(\"%\"PRIx64\"\\n\", v); }\n");
  harness::Run_result k = harness::run({"kravit", "-std=c++11", "-c", cc, "-o", dir.file("p.o")});
  EXPECT_EQ(k.status, 0) << k.err;
  EXPECT_NE(k.err.find("p.cc:3:29: warning: invalid suffix on literal; C++11 requires a space between literal and "
                       "string macro"),
            std::string::npos)
      << k.err;
}

// Plain and wide literals in other execution character sets: the object's
// bytes are those the character set gives (the tables of the sets taken
// from outside this system), numeric escapes stay numbers, the strings of
// an asm statement stay as they are for the assembler, and -E keeps the
// source spelling.
TEST(Frent, ExecutionCharacterSets) {
  harness::Temp_dir dir;
  std::string src = dir.write("s.c",
                              "const char n[] = \"A\xc3\xa9\\n\\x41\xc3\xbc\";\nconst char c[] = {'a', '\\n'};\n"
                              "const __WCHAR_TYPE__ w[] = L\"A\\U0001F600\";\n"
                              "const __WCHAR_TYPE__ j[] = L\"A\" \"\xc3\xa9\";\nconst char u[] = u8\"\xc3\xa9\" \"\xc3\xa9\";\n"
                              "const __WCHAR_TYPE__ k[] = \"\xc3\xa9\"\n#define Q L\"A\"\nQ;\n"
                              "const char v[] = \"\xc3\xa9\" \"A\" u8\"\xc3\xa9\";\n"
                              "__asm__(\".section .keep,\\\"a\\\"\\n.ascii \\\"AZ\\\"\\n.previous\");\n");
  auto hex = [](const std::string& b) {
    std::string h;
    for (unsigned char x : b) {
      char buf[4];
      snprintf(buf, sizeof buf, "%s%02x", h.empty() ? "" : " ", x);
      h += buf;
    }
    return h;
  };
  // A plain string joined to a wide one is wide, and to a UTF-8 one UTF-8,
  // whether the plain one comes first or after (and across lines and an
  // expansion).
  struct Row {
    std::vector<std::string> options;
    const char *n, *c, *w, *j, *k;
  };
  const char* const wide_j = "41 00 00 00 e9 00 00 00 00 00 00 00";
  const char* const wide_k = "e9 00 00 00 41 00 00 00 00 00 00 00";
  const Row rows[] = {
      {{}, "41 c3 a9 0a 41 c3 bc 00", "61 0a", "41 00 00 00 00 f6 01 00 00 00 00 00", wide_j, wide_k},
      {{"-fexec-charset=ISO-8859-1"}, "41 e9 0a 41 fc 00", "61 0a", "41 00 00 00 00 f6 01 00 00 00 00 00", wide_j,
       wide_k},
      {{"-fexec-charset=IBM037"}, "c1 51 25 41 dc 00", "81 25", "41 00 00 00 00 f6 01 00 00 00 00 00", wide_j,
       wide_k},
      {{"-fshort-wchar", "-fwide-exec-charset=UTF-16LE"}, "41 c3 a9 0a 41 c3 bc 00", "61 0a",
       "41 00 3d d8 00 de 00 00", "41 00 e9 00 00 00", "e9 00 41 00 00 00"},
  };
  for (const Row& row : rows) {
    std::string obj = dir.path() + "/s.o";
    std::vector<std::string> argv{"halc", "-c", src, "-o", obj};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    harness::Run_result r = harness::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(obj);
    ASSERT_EQ(elf.error(), "");
    auto bytes = [&](const char* name) {
      std::optional<harness::Elf_symbol> sym = elf.symbol(name);
      if (!sym) return std::string("no symbol");
      const harness::Elf_section& sec = elf.sections()[sym->sym.st_shndx];
      return hex(sec.data.substr(sym->sym.st_value, sym->sym.st_size));
    };
    std::string what = row.options.empty() ? "default" : row.options.back();
    EXPECT_EQ(bytes("n"), row.n) << what;
    EXPECT_EQ(bytes("c"), row.c) << what;
    EXPECT_EQ(bytes("w"), row.w) << what;
    EXPECT_EQ(bytes("j"), row.j) << what;
    EXPECT_EQ(bytes("k"), row.k) << what;
    EXPECT_EQ(bytes("u"), "c3 a9 c3 a9 00") << what;
    EXPECT_EQ(bytes("v"), "c3 a9 41 c3 a9 00") << what;
    const harness::Elf_section* keep = elf.section(".keep");
    ASSERT_NE(keep, nullptr) << what;
    EXPECT_EQ(keep->data, "AZ") << what;
  }
  harness::Run_result e = harness::run({"halc", "-E", "-fexec-charset=IBM037", src});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("const char n[] = \"A\xc3\xa9\\n\\x41\xc3\xbc\";"), std::string::npos) << e.out;
  harness::Run_result bad = harness::run({"halc", "-c", "-fexec-charset=NO-SUCH-SET", src, "-o", dir.path() + "/b.o"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("error: conversion from UTF-8 to NO-SUCH-SET not supported by iconv"), std::string::npos)
      << bad.err;
}

}  // namespace

namespace {

// The driver's pipe for the news that the assembly is whole: one byte once
// clang has replaced the file the driver made, whose text is then the
// final one; nothing on any other road, and nothing into a descriptor
// that is no pipe.
TEST(Frent, SaysWhenTheAssemblyIsWhole) {
  harness::Run_result where = harness::run({"halc", "-print-prog-name=frent"});
  ASSERT_EQ(where.status, 0) << where.err;
  std::string frent = where.out.substr(0, where.out.find('\n'));
  harness::Temp_dir dir;
  std::string src = dir.write("m.c", "int twice(int x) { return 2 * x; }\n");
  struct row {
    const char* name;
    std::vector<std::string> words;
    bool made;     // the output exists before, as the driver makes it
    bool to_pipe;  // the variable names the pipe, else standard output (a file)
    int bytes;
  };
  const row rows[] = {
      {"compile", {"-o", "out.s"}, true, true, 1},
      {"preprocess", {"-E", "-o", "out.s"}, true, true, 0},
      {"output not made by the driver", {"-o", "out.s"}, false, true, 0},
      {"syntax only", {"-fsyntax-only", "-o", "out.s"}, true, true, 0},
      {"not a pipe", {"-o", "out.s"}, true, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string out = dir.file("out.s"), stdout_file = dir.file("stdout");
    unlink(out.c_str());
    if (r.made) dir.write("out.s", "");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> argv = {frent, "-quiet", "-march=armv7-a", "-mfloat-abi=hard", src};
    argv.insert(argv.end(), r.words.begin(), r.words.end());
    std::vector<char*> a;
    for (const std::string& w : argv) a.push_back(const_cast<char*>(w.c_str()));
    a.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) env_words.push_back(*e);
    env_words.push_back("HALC_OUTPUT_READY_FD=" + std::to_string(r.to_pipe ? 40 : 1));
    std::vector<char*> env;
    for (std::string& w : env_words) env.push_back(w.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 40);
    posix_spawn_file_actions_addopen(&fa, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, a[0], &fa, nullptr, a.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    int bytes = 0;
    std::string at_notice;
    char c;
    while (read(fds[0], &c, 1) == 1) {
      if (++bytes == 1) at_notice = slurp(out);
    }
    close(fds[0]);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(bytes, r.bytes);
    if (bytes == 1) {
      EXPECT_NE(at_notice.find("twice:"), std::string::npos) << at_notice;
      EXPECT_EQ(at_notice, slurp(out));
    }
    if (strcmp(r.name, "preprocess") != 0) EXPECT_EQ(slurp(stdout_file), "");
  }
}

// A fatal error (a missing header) ends the run and removes the half-
// written output, but only a file: a pipe or a device named as the output
// (-o /dev/null) stays what it was.
TEST(Frent, FatalErrorRemovesOnlyAFileOutput) {
  harness::Temp_dir dir;
  std::string src = dir.write("m.c", "int before;\n#include \"no-such-header.h\"\nint after;\n");
  struct row {
    const char* name;
    bool fifo;
  };
  for (const row& r : {row{"out.i", false}, row{"pipe", true}}) {
    SCOPED_TRACE(r.name);
    std::string out = dir.file(r.name);
    int reader = -1;
    if (r.fifo) {
      ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
      // Open for reading first, so that the writer's open does not wait.
      reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      dir.write(r.name, "old");
    }
    harness::Run_result e = harness::run({"halc", "-E", src, "-o", out});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("fatal error: no-such-header.h: No such file or directory"), std::string::npos) << e.err;
    struct stat st;
    if (r.fifo) {
      ASSERT_EQ(lstat(out.c_str(), &st), 0) << "the pipe was removed";
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      close(reader);
    } else {
      EXPECT_NE(lstat(out.c_str(), &st), 0) << "the half-written output was left";
    }
  }
}

}  // namespace
