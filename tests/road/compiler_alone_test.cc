// halc and kravit against the compiler proper alone (clang given the same
// options and the same headers): the same predefined macros, the same
// verdict on every header of the target C library and on the compiler
// proper's own headers, and the same warnings on code that macros wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"

namespace {

const char* const libc_include = "/usr/arm-linux-gnueabihf/include";

std::string resource_include() {
  static const std::string dir = [] {
    harness::Run_result r = harness::run({CLANG_PROGRAM, "-print-resource-dir"});
    std::string d = r.out.substr(0, r.out.find('\n'));
    return d + "/include";
  }();
  return dir;
}

// The compiler proper alone, as the stand-in runs it.
std::vector<std::string> alone(const std::vector<std::string>& options) {
  std::vector<std::string> argv{CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-mfloat-abi=hard",
                                "-march=armv7-a", "-fintegrated-as", "-nostdinc", "-isystem",
                                resource_include(), "-isystem", libc_include};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// This system's spelling of a standard and the compiler proper's.
std::string theirs(const std::string& option) {
  static const std::regex own("^-std=ovek");
  return std::regex_replace(option, own, "-std=gnu");
}

std::map<std::string, std::string> macros_of(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 8, "#define ") != 0) continue;
    size_t sp = line.find(' ', 8);
    m[line.substr(8, sp - 8)] = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return m;
}

// Options run in parallel: each job's result by its index.
template <class F>
void in_parallel(size_t n, F job) {
  std::atomic<size_t> next{0};
  unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency() / 2));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < n;) job(i);
    });
  for (std::thread& t : pool) t.join();
}

// The predefined macros of halc -dM -E (C) and kravit -dM -E (C++) are
// the compiler proper's for the same options, apart from those whose
// values the preprocessing gives itself: the Unicode macros, only from C11
// and C++11 on, and the source macro the driver defines for C++.  Without a -std= the standard is this system's default
// (gnu11, gnu++17), which the compiler proper is then given too.
TEST(compiler_alone, predefined_macros) {
  const std::vector<std::vector<std::string>> sets = {
      {},
      {"-mthumb"},
      {"-mfpu=neon"},
      {"-mfpu=neon", "-mthumb", "-O2"},
      {"-march=armv6"},
      {"-march=armv7-a", "-O0"},
      {"-march=armv8-a", "-mfpu=crypto-neon-fp-armv8"},
      {"-mcpu=cortex-a9", "-Os"},
      {"-O2"},
      {"-Os"},
      {"-fPIC"},
      {"-fno-pic", "-O2", "-mthumb"},
      {"-ffast-math"},
      {"-funsigned-char", "-fshort-wchar"},
  };
  const std::vector<std::string> c_stds = {"-std=c89", "-std=c99", "-std=c11", "-std=ovek89", "-std=ovek99",
                                           "-std=ovek11", "-ansi"};
  const std::vector<std::string> cxx_stds = {"-std=c++98", "-std=c++11", "-std=c++14", "-std=c++17",
                                             "-std=ovek++11", "-std=ovek++14", "-std=ovek++17"};
  struct job {
    bool cxx;
    std::vector<std::string> options;
  };
  std::vector<job> jobs;
  for (bool cxx : {false, true}) {
    for (const auto& s : sets) jobs.push_back({cxx, s});
    for (const std::string& s : cxx ? cxx_stds : c_stds) jobs.push_back({cxx, {s}});
    std::vector<std::string> mixed{"-O2", "-mthumb", "-fPIC", cxx ? "-std=c++11" : "-std=c99"};
    jobs.push_back({cxx, mixed});
  }
  // The differences the preprocessing gives: a name with the options
  // under which it differs ("" for always).
  const std::multimap<std::string, std::string> given = {
      {"__STDC_UTF_16__", "-std=c89"},   {"__STDC_UTF_32__", "-std=c89"},
      {"__STDC_UTF_16__", "-std=ovek89"}, {"__STDC_UTF_32__", "-std=ovek89"},
      {"__STDC_UTF_16__", "-std=c99"},   {"__STDC_UTF_32__", "-std=c99"},
      {"__STDC_UTF_16__", "-std=ovek99"}, {"__STDC_UTF_32__", "-std=ovek99"},
      {"__STDC_UTF_16__", "-ansi"},      {"__STDC_UTF_32__", "-ansi"},
      {"__STDC_UTF_16__", "-std=c++98"}, {"__STDC_UTF_32__", "-std=c++98"},
      {"_OVEK_SOURCE", "c++"},
  };
  auto allowed = [&](const std::string& name, const job& j) {
    for (auto [it, end] = given.equal_range(name); it != end; ++it) {
      if (it->second == "c++" && j.cxx) return true;
      if (std::find(j.options.begin(), j.options.end(), it->second) != j.options.end()) return true;
    }
    return false;
  };
  std::vector<std::string> problems(jobs.size());
  in_parallel(jobs.size(), [&](size_t i) {
    const job& j = jobs[i];
    std::vector<std::string> ours{j.cxx ? "kravit" : "halc"};
    std::vector<std::string> their_options;
    bool have_std = false;
    for (const std::string& o : j.options) {
      ours.push_back(o);
      their_options.push_back(theirs(o));
      have_std |= o.rfind("-std=", 0) == 0 || o == "-ansi";
    }
    if (!have_std) their_options.push_back(j.cxx ? "-std=gnu++17" : "-std=gnu11");
    for (const char* w : {"-dM", "-E", "-x"}) {
      ours.push_back(w);
      their_options.push_back(w);
    }
    ours.push_back(j.cxx ? "c++" : "c");
    their_options.push_back(j.cxx ? "c++" : "c");
    ours.push_back("/dev/null");
    their_options.push_back("/dev/null");
    harness::Run_result a = harness::run(ours), b = harness::run(alone(their_options));
    std::string what;
    for (const std::string& o : ours) what += o + " ";
    if (a.status != 0 || b.status != 0) {
      problems[i] = what + ": " + a.err + b.err;
      return;
    }
    std::map<std::string, std::string> ma = macros_of(a.out), mb = macros_of(b.out);
    std::set<std::string> names;
    for (auto& [k, v] : ma) names.insert(k);
    for (auto& [k, v] : mb) names.insert(k);
    for (const std::string& n : names) {
      auto x = ma.find(n), y = mb.find(n);
      bool same = x != ma.end() && y != mb.end() && x->second == y->second;
      if (!same && !allowed(n, j))
        problems[i] += what + ": " + n + " ours " + (x == ma.end() ? "(none)" : x->second) + ", alone " +
                       (y == mb.end() ? "(none)" : y->second) + "\n";
    }
    if (mb.size() < 300) problems[i] += what + ": only " + std::to_string(mb.size()) + " macros\n";
  });
  std::string all;
  for (const std::string& p : problems) all += p;
  EXPECT_EQ(all, "");
}

// Every header of the target C library (the top folder and sys/) and the
// compiler proper's own, alone and after an expansion that ends at the
// #include, under each C standard at -O0 and -O2 with every warning an
// error: halc's verdict is the compiler proper's; the C library's headers
// again as C++ through kravit.
TEST(compiler_alone, every_header_has_the_same_verdict) {
  std::vector<std::string> headers;
  for (const char* sub : {"", "sys/"})
    for (auto& e : std::filesystem::directory_iterator(std::string(libc_include) + "/" + sub))
      if (e.is_regular_file() && e.path().extension() == ".h") headers.push_back(sub + e.path().filename().string());
  std::sort(headers.begin(), headers.end());
  ASSERT_GT(headers.size(), 150u);
  std::vector<std::string> own = {"arm_neon.h", "arm_acle.h", "arm_fp16.h", "arm_bf16.h", "stdatomic.h",
                                  "stdint.h",   "stddef.h",   "stdarg.h",   "stdbool.h",  "float.h",
                                  "limits.h",   "iso646.h",   "stdalign.h", "stdnoreturn.h", "tgmath.h",
                                  "arm_cmse.h", "arm_mve.h",  "cpuid.h",    "unwind.h",   "varargs.h"};
  harness::Temp_dir dir;
  struct job {
    std::string header;
    bool cxx, after_expansion;
    std::string std_option, optimize;
  };
  std::vector<job> jobs;
  const char* const c_stds[] = {"-std=c89", "-std=c99", "-std=c11", "-std=ovek89", "-std=ovek99", "-std=ovek11"};
  for (bool after : {false, true})
    for (const char* o : {"-O0", "-O2"}) {
      for (const std::string& h : headers) {
        for (const char* s : c_stds) jobs.push_back({h, false, after, s, o});
        for (const char* s : {"-std=c++11", "-std=c++14", "-std=c++17"}) jobs.push_back({h, true, after, s, o});
      }
      for (const std::string& h : own)
        for (const char* s : c_stds) jobs.push_back({h, false, after, s, o});
    }
  std::vector<std::string> problems(jobs.size());
  std::atomic<size_t> accepted{0};
  in_parallel(jobs.size(), [&](size_t i) {
    const job& j = jobs[i];
    std::string src = dir.file("s" + std::to_string(i) + (j.cxx ? ".cc" : ".c"));
    std::string text;
    if (j.after_expansion)
      text = "#define DECLARE(n, a, b) enum { n = ((a) == (b)) };\nDECLARE(before_header, 1, 2)\n";
    text += "#include <" + j.header + ">\n";
    harness::write_file(src, text);
    std::vector<std::string> options{j.std_option, j.optimize, "-Wall", "-Wextra", "-Werror", "-pedantic",
                                     "-fsyntax-only", src};
    std::vector<std::string> ours{j.cxx ? "kravit" : "halc"};
    ours.insert(ours.end(), options.begin(), options.end());
    std::vector<std::string> their_options;
    for (const std::string& o : options) their_options.push_back(theirs(o));
    harness::Run_result a = harness::run(ours), b = harness::run(alone(their_options));
    if ((a.status == 0) != (b.status == 0))
      problems[i] = j.header + " " + j.std_option + " " + j.optimize + (j.after_expansion ? " after an expansion" : "") +
                    ": ours " + std::to_string(a.status) + ", alone " + std::to_string(b.status) + "\n" +
                    a.err.substr(0, 800) + b.err.substr(0, 400);
    else if (b.status == 0)
      ++accepted;
  });
  // Every case by its first line, the first few whole.
  std::string all, some;
  size_t count = 0;
  for (const std::string& p : problems)
    if (!p.empty()) {
      all += p.substr(0, p.find('\n')) + "\n";
      if (++count <= 5) some += p + "\n";
    }
  EXPECT_EQ(count, 0u) << all << some;
  EXPECT_GT(accepted.load(), jobs.size() / 2);
}

// Code that macros wrote, in the main file and in a system header: the
// warnings (and with -Werror the verdict) are the compiler proper's alone.
TEST(compiler_alone, warnings_on_code_macros_wrote) {
  const char* const defs =
      "#define ID(x) (x)\n#define EQ(a, b) ((a) == (b))\n#define SET(a, b) a = b\n#define EMPTY\n"
      "#define AND(a, b) a && b\n#define ZERO 0\n#define BIG 300\n#define NOTHING_AFTER(a) if ((a) == (a)) a = 1;\n";
  struct row {
    const char* what;
    const char* body;  // inside int f(int c, int d, unsigned u, unsigned char uc)
  };
  const row rows[] = {
      {"operator inside the expansion", "if (EQ(c, c)) return 1; SET(d, d); if (EQ(c, d)) return 2;"},
      {"operand from a macro", "c = ID(c); if (d == ID(d)) return 1; ID(c) = c; if (u < ZERO) return 2;"},
      {"constant from a macro out of range", "if (uc == BIG) return 1;"},
      {"the user's own", "c = c; if (c == c) return 1; if ((c == d)) return 2; c == d;"},
      {"empty expansion", "if (c) EMPTY; EMPTY"},
      {"empty expansion before other tokens", "EMPTY c = c; for (EMPTY d = 0; d == d EMPTY; ) EMPTY break; EMPTY if (u < 0) return 3;"},
      {"logical operators", "if (AND(c, d) || u) return 1; if (c && d || u) return 2;"},
      {"expansion ending at an #include", "NOTHING_AFTER(c)\n#include \"inc.h\"\n"},
      {"expansion ending at a #pragma", "NOTHING_AFTER(c)\n#pragma clang diagnostic ignored \"-Wunused\"\n"},
      {"expansion ending before a line marker", "NOTHING_AFTER(c)\n\n\n\n\n\n\n\n\n\n\n\n  c = 2;\n"},
      {"expansion ending at the end", "NOTHING_AFTER(c)\n}\nint last = EQ(1, 2)\n#define LAST ;\nLAST"},
  };
  harness::Temp_dir dir;
  harness::write_file(dir.file("user/inc.h"), "  c = c;\n  c = ID(c);\n");
  harness::write_file(dir.file("sys/inc.h"), "  c = c;\n  c = ID(c);\n");
  struct job {
    const row* r;
    bool in_system;
    std::vector<std::string> flags;
  };
  std::vector<job> jobs;
  for (const row& r : rows)
    for (bool sys : {false, true})
      for (std::vector<std::string> flags : {std::vector<std::string>{"-Wall", "-Wextra"},
                                             std::vector<std::string>{"-Wall", "-Wextra", "-Werror", "-O2"},
                                             std::vector<std::string>{"-std=c99", "-pedantic", "-Wall"}})
        jobs.push_back({&r, sys, flags});
  std::vector<std::string> problems(jobs.size());
  in_parallel(jobs.size(), [&](size_t i) {
    const job& j = jobs[i];
    std::string body = std::string("int f(int c, int d, unsigned u, unsigned char uc) {\n  (void)u; (void)uc;\n") +
                       j.r->body + "\n";
    bool ends = std::string(j.r->body).find("int last") != std::string::npos;
    if (!ends) body += "  return c + d;\n}\n";
    std::string src;
    if (j.in_system) {
      // The code in a header of a system folder, its macros from the main
      // file.
      harness::write_file(dir.file("sys/code" + std::to_string(i) + ".h"), body);
      src = dir.file("m" + std::to_string(i) + ".c");
      harness::write_file(src, std::string(defs) + "#include <code" + std::to_string(i) + ".h>\n");
    } else {
      src = dir.file("m" + std::to_string(i) + ".c");
      harness::write_file(src, std::string(defs) + body);
    }
    std::vector<std::string> options = j.flags;
    options.insert(options.end(), {"-I", dir.file("user"), "-isystem", dir.file("sys"), "-c", src, "-o",
                                   dir.file("m" + std::to_string(i) + ".o")});
    std::vector<std::string> ours{"halc"};
    ours.insert(ours.end(), options.begin(), options.end());
    if (std::find(options.begin(), options.end(), "-std=c99") == options.end()) options.push_back("-std=gnu11");
    harness::Run_result a = harness::run(ours), b = harness::run(alone(options));
    // file:line: kind: text [flag] for each message.
    auto messages = [](const std::string& err) {
      static const std::regex head("^([^ :]+):([0-9]+):[0-9]+: (warning|error): (.*)$");
      std::multiset<std::string> m;
      std::istringstream in(err);
      for (std::string line; std::getline(in, line);) {
        std::smatch s;
        if (std::regex_match(line, s, head))
          m.insert(std::filesystem::path(s[1].str()).filename().string() + ":" + s[2].str() + ": " + s[3].str() +
                   ": " + s[4].str());
      }
      return m;
    };
    auto ma = messages(a.err), mb = messages(b.err);
    if (a.status != b.status || ma != mb) {
      std::string what = std::string(j.r->what) + (j.in_system ? " (system header)" : "") + " with";
      for (const std::string& f : j.flags) what += " " + f;
      problems[i] = what + ": ours " + std::to_string(a.status) + ", alone " + std::to_string(b.status) + "\n--- ours\n" +
                    a.err + "--- alone\n" + b.err;
    }
  });
  std::string all;
  for (const std::string& p : problems)
    if (!p.empty()) all += p + "\n";
  EXPECT_EQ(all, "");
}

}  // namespace

namespace {

// Warnings that compare the line a statement has in its file with the
// place of its text in the compiler's buffer (an empty body on the line of
// its if, while, for or switch): in the main file after includes, on its
// first line, in a user header, after a macro call over two lines, after
// #line, after a comment over two lines, in a file included in the middle
// of a function, after pragmas that a macro wrote; with -Werror the
// verdict.  The indentation warning, which a directive between the
// statements keeps quiet; the end of the input.  And -include, which the
// text once failed on.
// The messages are the compiler proper's alone, byte for byte.
TEST(compiler_alone, warnings_on_the_line_of_their_statement) {
  struct row {
    const char* what;
    const char* main;    // the main file
    const char* header;  // code.h beside it, or null
    std::vector<std::string> options;
  };
  const char* const empty_bodies =
      "int f(int x) {\n  if (x) ;\n  while (x) ;\n    x++;\n  for (;x;) ;\n    x--;\n  switch (x) ;\n"
      "  if (x)\n    ;\n  if (x) x++; else ;\n  return x;\n}\n";
  const std::string after_includes = std::string("#include <stdio.h>\n#include \"code.h\"\n") + empty_bodies;
  const std::string after_macro = std::string(
      "#define ADD(a, b) ((a) + (b))\n#define IF(c) if (c)\nint f(int x) {\n  x = ADD(x,\n          1); if (x) ;\n"
      "  IF(x ==\n     1) ;\n  IF(x) ;\n  return x;\n}\n");
  const row rows[] = {
      {"main file after includes", after_includes.c_str(), "/* code */\nint g(int);\n", {}},
      {"first line", "int f(int x) { if (x) ; return x; }\n", nullptr, {}},
      {"user header", "#include \"code.h\"\nint f(int x) { return g(x); }\n",
       "static inline int g(int x) {\n  if (x) ;\n  while (x) ;\n    x--;\n  return x;\n}\n", {}},
      {"user header starting with an include", "#include \"code.h\"\nint f(int x) { return g(x); }\n",
       "#include <stddef.h>\nstatic inline int g(int x) { if (x) ; return (int)sizeof(size_t); }\n", {}},
      {"after a macro call over two lines", after_macro.c_str(), nullptr, {}},
      {"after #line", "int f(int x) {\n#line 100\n  if (x) ;\n#line 5\n  if (x) ;\n  return x;\n}\n", nullptr, {}},
      {"after a comment over two lines", "int f(int x) { /* one\n two */ if (x) ; return x; }\n", nullptr, {}},
      {"a file included in a function", "int f(int x) {\n#include \"code.h\"\n  return x;\n}\n",
       "  if (x) ;\n  for (;;) ;\n    x++;\n", {}},
      {"-include", "int f(void) { int unused; return 0; }\n", "#define ONE 1\nint g(int);\n",
       {"-include", "code.h"}},
      {"after pragmas a macro wrote",
       "#define PUSH _Pragma(\"clang diagnostic push\") _Pragma(\"clang diagnostic ignored \\\"-Wunused-variable\\\"\")\n"
       "#define POP _Pragma(\"clang diagnostic pop\")\nint f(int x) {\n  PUSH int u; POP\n  int v;\n  if (x) ;\n"
       "  return x;\n}\n",
       nullptr, {}},
      // An indentation that only looks guarded, across a directive (which
      // keeps the compiler quiet) and without one.
      {"indentation across a directive",
       "int g(int);\nint f(int x) {\n  if (x)\n    g(1);\n#define Q\n    g(2);\n  if (x)\n    g(3);\n    g(4);\n"
       "  return 0;\n}\n",
       nullptr, {}},
      // What the compiler says at the end of the input: where the file
      // ends, after empty lines or without a last newline.
      {"end of the input after empty lines", "int f(void) {\n  return 0;\n\n\n", nullptr, {}},
      {"end of the input without a newline", "int f(int x) {\n  if (x) ;\n  return 0;  ", nullptr, {}},
      // Tabs, which count to the next stop, on lines a macro is used on.
      {"indentation in tabs", "int g(int);\n#define ONE 1\nint f(int x) {\n\tif (x)\n\t\tg(ONE);\n        \tg(ONE);\n  return 0;\n}\n",
       nullptr, {}},
  };
  harness::Temp_dir dir;
  struct job {
    const row* r;
    std::vector<std::string> flags;
  };
  std::vector<job> jobs;
  for (const row& r : rows)
    for (std::vector<std::string> flags : {std::vector<std::string>{"-Wextra"},
                                           std::vector<std::string>{"-Wall", "-Wextra", "-Werror"},
                                           std::vector<std::string>{"-Wempty-body", "-Werror", "-O2"}})
      jobs.push_back({&r, flags});
  std::vector<std::string> problems(jobs.size());
  in_parallel(jobs.size(), [&](size_t i) {
    const job& j = jobs[i];
    std::string sub = dir.file("j" + std::to_string(i));
    mkdir(sub.c_str(), 0755);
    harness::write_file(sub + "/m.c", j.r->main);
    if (j.r->header) harness::write_file(sub + "/code.h", j.r->header);
    std::vector<std::string> options = j.flags;
    for (const std::string& o : j.r->options) options.push_back(o == "code.h" ? sub + "/code.h" : o);
    options.insert(options.end(), {"-c", sub + "/m.c", "-o", sub + "/m.o"});
    std::vector<std::string> ours{"halc"};
    ours.insert(ours.end(), options.begin(), options.end());
    options.push_back("-std=gnu11");
    harness::Run_result a = harness::run(ours), b = harness::run(alone(options));
    if (a.status != b.status || a.err != b.err) {
      std::string what = j.r->what;
      for (const std::string& f : j.flags) what += " " + f;
      problems[i] = what + ": ours " + std::to_string(a.status) + ", alone " + std::to_string(b.status) +
                    "\n--- ours\n" + a.err + "--- alone\n" + b.err;
    }
  });
  std::string all;
  for (const std::string& p : problems)
    if (!p.empty()) all += p + "\n";
  EXPECT_EQ(all, "");
}

}  // namespace
