// The preprocessor library on small sources: the C standard's macro
// examples with the results the standard gives, directives and their
// errors, include search and stacking, pragmas, literals and dependency
// rules.
#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "harness/harness.h"
#include "wulmlib/wulm.h"

namespace {

// One directory for the whole run, removed when it ends.
std::string temp_dir() {
  static harness::Temp_dir dir;
  return dir.path();
}

void write_file(const std::string& path, const std::string& text) {
  size_t slash = path.rfind('/');
  std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ofstream(path) << text;
}

struct result {
  std::string out;
  std::string diags;  // "line:col: level: message" lines
  unsigned errors = 0;
};

bool collect(wulm_reader* r, int level, int, const wulm_location& loc, const char* msg, va_list* ap) {
  static const char* names[] = {"warning", "warning", "pedwarn", "error", "ice", "note", "fatal"};
  std::string* d = static_cast<std::string*>(wulm_get_callbacks(r)->client);
  char buf[1024];
  vsnprintf(buf, sizeof buf, msg, *ap);
  *d += std::to_string(loc.line) + ":" + std::to_string(loc.column) + ": " + names[level] + ": " + buf + "\n";
  return true;
}

result run(const std::string& src, wulm_language lang = lang_ovekc11,
           std::function<void(wulm_reader*)> setup = nullptr, bool markers = false,
           const std::string& name = "t.c", std::function<void(wulm_reader*)> after = nullptr) {
  std::string path = temp_dir() + "/" + name;
  write_file(path, src);
  result res;
  wulm_reader* r = wulm_create_reader(lang);
  wulm_get_callbacks(r)->report_diagnostic = collect;
  wulm_get_callbacks(r)->client = &res.diags;
  wulm_dir* inc = new wulm_dir;
  inc->name = temp_dir() + "/inc";
  wulm_dir* sys = new wulm_dir;
  sys->name = temp_dir() + "/sys";
  sys->sysp = true;
  inc->next = sys;
  wulm_install_search_chains(r, inc, inc, false);
  if (setup) setup(r);
  wulm_post_options(r);
  wulm_define_standard_macros(r, true);
  if (wulm_read_main_file(r, path.c_str())) {
    char* buf;
    size_t len;
    FILE* out = open_memstream(&buf, &len);
    wulm_preprocess_to_stream(r, out, markers);
    if (after) after(r);
    wulm_finish(r, nullptr);
    fclose(out);
    res.out.assign(buf, len);
    free(buf);
  }
  res.errors = wulm_error_count(r);
  wulm_destroy_reader(r);
  return res;
}

// White space kept only inside literals and between two word characters.
std::string normalize(const std::string& s) {
  std::string out;
  char quote = 0;
  bool space = false;
  auto word = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      out += c;
      if (c == '\\' && i + 1 < s.size()) out += s[++i];
      else if (c == quote) quote = 0;
      continue;
    }
    if (isspace((unsigned char)c)) {
      space = true;
      continue;
    }
    if (space && !out.empty() && word(out.back()) && word(c)) out += ' ';
    space = false;
    if (c == '"' || c == '\'') quote = c;
    out += c;
  }
  return out;
}

struct example {
  const char* name;
  const char* source;
  const char* expected;
};

// The examples of the standard's macro-replacement clauses.
const example standard_examples[] = {
    {"replacement of nested and recursive macros",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n#define z z[0]\n"
     "#define h g(~\n#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n#define p() int\n"
     "#define q(x) x\n#define r(x,y) x ## y\n#define str(x) # x\n"
     "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
     "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
     "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
     "char c[2][6] = { str(hello), str() };\n",
     "f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);\n"
     "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);\n"
     "int i[] = { 1, 23, 4, 5, };\n"
     "char c[2][6] = { \"hello\", \"\" };\n"},
    {"creating strings and concatenating tokens",
     "#define str(s) # s\n#define xstr(s) str(s)\n"
     "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n x ## s, x ## t)\n"
     "#define INCFILE(n) vers ## n\n#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
     "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
     "debug(1, 2);\n"
     "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n== 0) str(: @\\n), s);\n"
     "#include xstr(INCFILE(2).h)\n"
     "glue(HIGH, LOW);\nxglue(HIGH, LOW)\n",
     "printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);\n"
     "fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": @\\n\", s);\n"
     "included_vers2\n"
     "\"hello\";\n\"hello\" \", world\"\n"},
    {"placemarker preprocessing tokens",
     "#define t(x,y,z) x ## y ## z\n"
     "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n t(10,,), t(,11,), t(,,12), t(,,) };\n",
     "int j[] = { 123, 45, 67, 89,\n 10, 11, 12, };\n"},
    {"variable arguments",
     "#define debug(...) fprintf(stderr, __VA_ARGS__)\n"
     "#define showlist(...) puts(#__VA_ARGS__)\n"
     "#define report(test, ...) ((test)?puts(#test):\\\n printf(__VA_ARGS__))\n"
     "debug(\"Flag\");\ndebug(\"X = %d\\n\", x);\n"
     "showlist(The first, second, and third items.);\n"
     "report(x>y, \"x is %d but y is %d\", x, y);\n",
     "fprintf(stderr, \"Flag\" );\nfprintf(stderr, \"X = %d\\n\", x );\n"
     "puts( \"The first, second, and third items.\" );\n"
     "((x>y)?puts(\"x>y\"): printf(\"x is %d but y is %d\", x, y));\n"},
    {"## formed from # ## #",
     "#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
     "#define join(c, d) in_between(c hash_hash d)\nchar p[] = join(x, y);\n",
     "char p[] = \"x ## y\";\n"},
    {"__VA_OPT__",
     "#define F(...) f(0 __VA_OPT__(,) __VA_ARGS__)\n"
     "#define G(X, ...) f(0, X __VA_OPT__(,) __VA_ARGS__)\n"
     "#define SDEF(sname, ...) S sname __VA_OPT__(= { __VA_ARGS__ })\n#define EMP\n"
     "F(a,b,c)\nF()\nF(EMP)\nG(a,b,c)\nG(a,)\nG(a)\nSDEF(foo);\nSDEF(bar, 1, 2);\n",
     "f(0, a, b, c)\nf(0)\nf(0)\nf(0, a, b, c)\nf(0, a)\nf(0, a)\nS foo;\nS bar = { 1, 2 };\n"},
    {"a macro's own name is not replaced again",
     "#define foo foo\n#define a b\n#define b a\nfoo a b\n#define f(x) x f\nf(1)(2)\n",
     "foo a b\n1 f(2)\n"},
};

TEST(Wulmlib, StandardMacroExamples) {
  write_file(temp_dir() + "/vers2.h", "included_vers2\n");
  for (const example& e : standard_examples) {
    result r = run(e.source);
    EXPECT_EQ(normalize(r.out), normalize(e.expected)) << e.name << "\n" << r.out;
    EXPECT_EQ(r.diags, "") << e.name;
  }
}

TEST(Wulmlib, Redefinitions) {
  // The standard's valid and invalid redefinitions.
  result ok = run(
      "#define OBJ_LIKE (1-1)\n#define OBJ_LIKE /* white space */ (1-1) /* other */\n"
      "#define FUNC_LIKE(a) ( a )\n#define FUNC_LIKE( a )( /* note the white space */ \\\n"
      "a /* other stuff on this line\n */ )\n");
  EXPECT_EQ(ok.diags, "");
  result bad = run(
      "#define OBJ_LIKE (1-1)\n#define FUNC_LIKE(a) ( a )\n"
      "#define OBJ_LIKE (0)\n#define OBJ_LIKE (1 - 1)\n#define FUNC_LIKE(b) ( a )\n"
      "#define FUNC_LIKE(b) ( b )\n");
  EXPECT_EQ(bad.diags,
            "3:9: pedwarn: \"OBJ_LIKE\" redefined\n1:9: note: this is the location of the previous definition\n"
            "4:9: pedwarn: \"OBJ_LIKE\" redefined\n3:9: note: this is the location of the previous definition\n"
            "5:9: pedwarn: \"FUNC_LIKE\" redefined\n2:9: note: this is the location of the previous definition\n"
            "6:9: pedwarn: \"FUNC_LIKE\" redefined\n5:9: note: this is the location of the previous definition\n");
}

struct error_case {
  const char* source;
  const char* diags;
};

TEST(Wulmlib, ErrorsAndTheirLocations) {
  const error_case cases[] = {
      {"#if 1/0\n#endif\n", "1:7: error: division by zero in #if\n"},
      {"#if 0 && 1/0\n#endif\n", ""},
      {"#if (1\n#endif\n", "1:6: error: missing ')' in expression\n"},
      {"#if 1 2\n#endif\n", "1:7: error: missing binary operator before token \"2\"\n"},
      {"#if\n#endif\n", "1:2: error: #if with no expression\n"},
      {"#if 1.0\n#endif\n", "1:5: error: floating constant in preprocessor expression\n"},
      {"#if 1 +\n#endif\n", "1:7: error: operator '+' has no right operand\n"},
      {"#if \"s\"\n#endif\n", "1:5: error: token \"\"s\"\" is not valid in preprocessor expressions\n"},
      {"#if 0x7fffffffffffffff + 1\n#endif\n", "1:26: pedwarn: integer overflow in preprocessor expression\n"},
      {"#if 1 << 64\n#endif\n", "1:10: pedwarn: integer overflow in preprocessor expression\n"},
      {"#if 1 << 63\n#endif\n", "1:10: pedwarn: integer overflow in preprocessor expression\n"},
      {"#if 1 << 0x100000000\n#endif\n", "1:10: pedwarn: integer overflow in preprocessor expression\n"},
      {"#if 1u << 63 || 0 && 1 << 64\n#endif\n", ""},
      {"#if 1 ? 2\n#endif\n", "1:9: error: '?' without following ':'\n"},
      {"#if defined\n#endif\n", "1:5: error: operator \"defined\" requires an identifier\n"},
      {"#ifdef X\n", "1:1: error: unterminated #ifdef\n"},
      {"#if 1\n#else\n#else\n#endif\n", "3:2: error: #else after #else\n1:1: note: the conditional began here\n"},
      {"#endif\n", "1:2: error: #endif without #if\n"},
      {"#elif 1\n", "1:2: error: #elif without #if\n"},
      {"#foo\n", "1:2: error: invalid preprocessing directive #foo\n"},
      {"#define\n", "1:2: error: no macro name given in #define directive\n"},
      {"#define 3\n", "1:9: error: macro names must be identifiers\n"},
      {"#define defined\n", "1:9: error: \"defined\" cannot be used as a macro name\n"},
      {"#define f(x,x) x\n", "1:13: error: duplicate macro parameter \"x\"\n"},
      {"#define f(x) #y\n", "1:15: error: '#' is not followed by a macro parameter\n"},
      {"#define f(x) ## x\n", "1:14: error: '##' cannot appear at either end of a macro expansion\n"},
      {"#define f(x) x\nf(1,2)\n", "2:6: error: macro \"f\" passed 2 arguments, but takes just 1\n"},
      {"#define f(x,y) x\nf(1)\n", "2:4: error: macro \"f\" requires 2 arguments, but only 1 given\n"},
      {"#define f(x) x\nf(1\n", "2:3: error: unterminated argument list invoking macro \"f\"\n"},
      {"#define cat(a,b) a##b\ncat(+,-)\n",
       "2:1: error: pasting \"+\" and \"-\" does not give a valid preprocessing token\n"},
      {"/* open\n", "1:1: error: unterminated comment\n"},
      {"'a\n", "1:1: pedwarn: missing terminating ' character\n"},
      {"#include \"nonesuch.h\"\n", "1:10: fatal: nonesuch.h: No such file or directory\n"},
      {"#include\n", "1:2: error: #include expects \"FILENAME\" or <FILENAME>\n"},
      {"#include \"\"\n", "1:10: error: empty filename in #include\n"},
      {"#error stop here  now\n", "1:2: error: #error stop here now\n"},
      {"#warning careful\n", "1:2: warning: #warning careful\n"},
      {"#line x\n", "1:7: error: \"x\" after #line is not a positive integer\n"},
      {"# 5 \"a.c\" 3 1\n", "1:13: error: invalid flag \"1\" in line directive\n"},
      {"#pragma HALC poison foo\nfoo\n", "2:1: error: attempt to use poisoned \"foo\"\n"},
      {"#pragma push_macro(x)\n", "1:9: error: invalid #pragma push_macro directive\n"},
      {"_Pragma(1)\n", "1:9: error: _Pragma takes a parenthesized string literal\n"},
      {"#pragma once\n", "1:9: warning: #pragma once in main file\n"},
      {"#if 'ab'\n#endif\n", "1:5: warning: multi-character character constant\n"},
      {"#if '\\x'\n#endif\n", "1:5: error: \\x used with no following hex digits\n"},
      {"#if ''\n#endif\n", "1:5: error: empty character constant\n"},
      {"#endif x\n", "1:2: error: #endif without #if\n"},
      {"#if 1\n#endif x\n", "2:8: warning: extra tokens at end of #endif directive\n"},
      {"#undef __LINE__\n", "1:8: warning: undefining \"__LINE__\"\n"},
      {"#define __STDC_X 1\n#define __STDC_X 1\n",
       "2:9: pedwarn: \"__STDC_X\" redefined\n1:9: note: this is the location of the previous definition\n"},
      {"#define __STDC_LIMIT_MACROS 1\n#define __STDC_LIMIT_MACROS 1\n", ""},
      {"int a;\nint b \\\n", "2:7: pedwarn: backslash-newline at end of file\n"},
      {"int a \\\n;\n", ""},
      {"R\"12345678901234567(x)12345678901234567\"\n",
       "1:1: error: raw string delimiter longer than 16 characters\n"},
      {"R\"1234567890123456(x)1234567890123456\"\n", ""},
  };
  for (const error_case& c : cases) {
    result r = run(c.source);
    EXPECT_EQ(r.diags, c.diags) << c.source;
  }
}

TEST(Wulmlib, IfArithmetic) {
  const char* cases[][2] = {
      {"-1 < 0", "1"}, {"-1 < 0u", "0"}, {"0xffffffffffffffff == -1", "1"},
      {"(2 || 1/0)", "1"}, {"1 ? 2 : (1/0)", "1"}, {"~0u >> 63", "1"},
      {"-1 >> 1 == -1", "1"}, {"'\\377' < 0", "1"}, {"'a' == 97", "1"},
      {"defined(A) && A == 3", "1"}, {"B + 0 == 0", "1"}, {"(1, 0)", "0"},
      {"1 ? 2, 0 : 4", "0"}, {"0 ? 2, 0 : 4", "1"}, {"1 << -1", "0"}, {"-1 >> 70", "1"},
      {"0b101 == 5", "1"}, {"010 == 8", "1"}, {"'\\0' == 0", "1"}, {"L'\\xffffffff' > 0", "1"},
      {"__has_include(\"t.c\") && !__has_include(<nonesuch.h>)", "1"},
  };
  for (auto& c : cases) {
    std::string src = std::string("#define A 3\n#if ") + c[0] + "\nyes\n#else\nno\n#endif\n";
    result r = run(src);
    EXPECT_EQ(normalize(r.out), c[1][0] == '1' ? "yes" : "no") << c[0] << "\n" << r.diags;
  }
  // Assertions, with the warning about the deprecated extension.
  result a = run("#assert machine(arm)\n#if #machine(arm) && !#machine(x86) && #machine\nyes\n#endif\n"
                 "#unassert machine\n#if #machine\nno\n#endif\n");
  EXPECT_EQ(normalize(a.out), "yes");
  EXPECT_EQ(a.diags, "1:2: warning: #assert is a deprecated HALC extension\n"
                     "5:2: warning: #unassert is a deprecated HALC extension\n");
  // Unsigned characters of the target change the sign of '\377'.
  result u = run("#if '\\377' < 0\nneg\n#else\npos\n#endif\n", lang_ovekc11,
                 [](wulm_reader* r) { wulm_get_options(r)->target_char_unsigned = 1; });
  EXPECT_EQ(normalize(u.out), "pos");
  // An operand whose sign an unsigned other operand changes, when asked.
  const error_case promoted[] = {
      {"#if -1 < 0u\n#endif\n", "1:5: warning: the left operand of \"<\" changes sign when promoted\n"},
      {"#if 1u + (0 - 2)\n#endif\n", "1:10: warning: the right operand of \"+\" changes sign when promoted\n"},
      {"#if 1 ? -1 : 0u\n#endif\n", "1:9: warning: the left operand of \":\" changes sign when promoted\n"},
      {"#if -1 == 0u || 1 < 0u || -1 << 1u\n#endif\n", ""},
  };
  for (const error_case& c : promoted) {
    result w = run(c.source, lang_ovekc11, [](wulm_reader* r) { wulm_get_options(r)->warn_sign_change = 1; });
    EXPECT_EQ(w.diags, c.diags) << c.source;
  }
  EXPECT_EQ(run(promoted[0].source).diags, "");
}

// Plain lines copied as written for a compiler proper: their white space
// stays; lines with macros, comments, literals or splices go token by
// token; line numbers, markers and include guards come out as before.
TEST(Wulmlib, PlainLinesCopied) {
  write_file(temp_dir() + "/inc/plain_guard.h", "#ifndef PLAIN_GUARD\n#define PLAIN_GUARD\nint  g;\n#endif\n");
  const char* src =
      "#define M  1\nint a;\nint  b ,\tc;\nint d = M  +  2;\nint e; /* c */  int f;\n\n\n"
      "#include \"plain_guard.h\"\n#include \"plain_guard.h\"\nx  .5e+3  0x1f  y\n"
      "z \\\n  w\nc = u8\"s\"  ;\n  %:  bad\n__VA_ARGS__  q\n";
  auto copy = [](wulm_reader* r) { wulm_get_options(r)->copy_plain_lines = 1; };
  result plain = run(src, lang_ovekc11, copy, true);
  result tokens = run(src, lang_ovekc11, nullptr, true);
  EXPECT_EQ(plain.out,
            "# 1 \"" + temp_dir() + "/t.c\"\n\nint a;\nint  b ,\tc;\nint d = 1 + 2;\nint e; int f;\n"
            "# 1 \"" + temp_dir() + "/inc/plain_guard.h\" 1\n\n\nint  g;\n"
            "# 9 \"" + temp_dir() + "/t.c\" 2\n\nx  .5e+3  0x1f  y\nz w\n\nc = u8\"s\" ;\n\n__VA_ARGS__ q\n");
  EXPECT_EQ(normalize(plain.out), normalize(tokens.out));
  EXPECT_EQ(plain.diags, tokens.diags);
}

// Backslashes that escape no newline leave the text as it is; one before
// blanks and a newline, or before a carriage return, joins the lines.
TEST(Wulmlib, BackslashesAndEscapedNewlines) {
  struct {
    const char* source;
    const char* text;
    const char* diags;
  } cases[] = {
      {"char s[] = \"a\\\\b\\n\\\"\";\nint l = __LINE__;\n", "char s[]=\"a\\\\b\\n\\\"\";int l=2;", ""},
      {"x \\ y \\\ty\nint l = __LINE__;\n", "x\\y\\y int l=2;", ""},
      {"int a \\  \n= __LINE__;\nint l = __LINE__;\n", "int a=2;int l=3;",
       "2:1: warning: backslash and newline separated by space\n"},
      {"int b \\\r\n= __LINE__;\nint l = __LINE__;\n", "int b=2;int l=3;",
       "2:1: warning: backslash and newline separated by space\n"},
      {"int c = __LINE__; \\", "int c=1;\\", ""},
  };
  for (const auto& c : cases) {
    result r = run(c.source);
    EXPECT_EQ(normalize(r.out), c.text) << c.source;
    EXPECT_EQ(r.diags, c.diags) << c.source;
  }
}

// Fall-through comments by level: the name after one is marked.
TEST(Wulmlib, FallThroughComments) {
  struct row {
    const char* comment;
    int levels;  // bit n: recognised at level n
  };
  const row rows[] = {
      {"/* FALLTHRU */", 0x1e},          {"// Falls through.", 0x0e},
      {"/* else fall through - ok */", 0x0e}, {"/* fallthru! nope */", 0x06},
      {"/*-fallthrough*/", 0x1e},        {"/* lint -fallthrough */", 0x06},
      {"//lint -fallthrough  ", 0x1e},  {"/* Intentionally fall-through */", 0x0e},
      {"/* FALL through */", 0x06},      {"/* nothing to see */", 0x02},
      {"// fall thru", 0x0e},             {"/* @fallthrough@ */", 0x06},
  };
  for (const row& c : rows) {
    for (int level = 0; level <= 5; ++level) {
      std::vector<bool> marks;
      std::string path = temp_dir() + "/ft.c";
      write_file(path, std::string("x;\n") + c.comment + "\ncase 2: y;\n");
      wulm_reader* r = wulm_create_reader(lang_ovekc11);
      std::string diags;
      wulm_get_callbacks(r)->report_diagnostic = collect;
      wulm_get_callbacks(r)->client = &diags;
      wulm_get_options(r)->fallthrough_level = uint8_t(level);
      wulm_install_search_chains(r, nullptr, nullptr, false);
      wulm_post_options(r);
      wulm_read_main_file(r, path.c_str());
      for (const wulm_token* t = wulm_next_token(r); t->type != WT_EOF; t = wulm_next_token(r))
        if (t->type == WT_NAME) marks.push_back(t->after_fallthrough);
      wulm_finish(r, nullptr);
      wulm_destroy_reader(r);
      ASSERT_EQ(marks.size(), 3u) << c.comment;
      EXPECT_FALSE(marks[0] || marks[2]) << c.comment;
      EXPECT_EQ(marks[1], bool(c.levels >> level & 1)) << c.comment << " at level " << level;
      EXPECT_EQ(diags, "");
    }
  }
}

// Remap files: a directory's header.halc names the file that stands for
// a header, in the directory or, a leading directory of the name at a
// time, in its sub-directories; only with remap_names.
TEST(Wulmlib, RemapFiles) {
  std::string d = temp_dir();
  write_file(d + "/inc/header.halc", "remapped.h\tmytypes.h and the rest\n\n  other.h /nonexistent/other.h\n");
  write_file(d + "/inc/mytypes.h", "from_mytypes\n");
  write_file(d + "/inc/sub/header.halc", "deep.h other.h\n");
  write_file(d + "/inc/sub/other.h", "from_other\n");
  write_file(d + "/sys/plain.h", "from_plain\n");
  const char* src = "#include <remapped.h>\n#include <sub/deep.h>\n#include <plain.h>\n";
  result on = run(src, lang_ovekc11, [](wulm_reader* r) { wulm_get_options(r)->remap_names = 1; });
  EXPECT_EQ(normalize(on.out), "from_mytypes from_other from_plain");
  EXPECT_EQ(on.diags, "");
  result off = run(src);
  EXPECT_EQ(off.diags, "1:10: fatal: remapped.h: No such file or directory\n"
                       "2:10: fatal: sub/deep.h: No such file or directory\n");
}

// Macros of the main file never expanded or tested are reported at the
// end, and when redefined or undefined; those of headers and of the
// command line are not.
TEST(Wulmlib, UnusedMacros) {
  write_file(temp_dir() + "/inc/unused.h", "#define IN_HEADER 1\n");
  auto warn = [](wulm_reader* r) {
    wulm_get_options(r)->warn_unused_macro = 1;
    wulm_define_text(r, "FROM_COMMAND_LINE=1");
  };
  result r = run("#include \"unused.h\"\n#define USED 1\n#define TESTED\n#define NEVER 2\n"
                 "#define REDEF 1\n#define REDEF 2\n#define GONE\n#undef GONE\n#define FN(x) x\n"
                 "USED\n#ifdef TESTED\n#endif\nFN\n",
                 lang_ovekc11, warn);
  EXPECT_EQ(r.diags,
            "5:9: warning: macro \"REDEF\" is not used\n"
            "6:9: pedwarn: \"REDEF\" redefined\n5:9: note: this is the location of the previous definition\n"
            "7:9: warning: macro \"GONE\" is not used\n"
            "6:9: warning: macro \"REDEF\" is not used\n"
            "4:9: warning: macro \"NEVER\" is not used\n"
            "9:9: warning: macro \"FN\" is not used\n");
  EXPECT_EQ(run("#define NEVER 2\n").diags, "");
}

// Definitions handed over as one list of NUL-ended texts behave as the
// same texts defined one at a time: values, the newline that ends one,
// a redefinition and its previous place (each on line 1 of its own).
TEST(Wulmlib, DefinitionListsLikeSingleDefinitions) {
  static const char list[] = "A\0B=2\0F(x)=x+B\0C=1\n2\0D=\0E=1\0E=2\0";
  auto one_by_one = [](wulm_reader* r) {
    for (const char* p = list; p < list + sizeof list - 1; p += strlen(p) + 1) wulm_define_text(r, p);
  };
  auto at_once = [](wulm_reader* r) { wulm_define_texts(r, list, sizeof list - 1); };
  const char* src = "A B F(3) C D. E\n";
  result single = run(src, lang_ovekc11, one_by_one), listed = run(src, lang_ovekc11, at_once);
  EXPECT_EQ(normalize(listed.out), normalize(single.out));
  EXPECT_EQ(normalize(listed.out), "1 2 3+2 1.2");
  EXPECT_EQ(listed.diags, single.diags);
  EXPECT_EQ(listed.diags, "1:9: pedwarn: \"E\" redefined\n1:9: note: this is the location of the previous definition\n");
}

// The identifier table's visits, purges, replacement and figures.
TEST(Wulmlib, IdentifierTable) {
  std::string stats;
  run("#define alpha 1\n#define beta 2\n#define gamma 3\n", lang_ovekc11, nullptr, false, "t.c",
      [&](wulm_reader* r) {
        wulm_name_table* t = wulm_get_name_table(r);
        auto count = [&] {
          int n = 0;
          wulm_for_each_identifier(r, [](wulm_reader*, wulm_hashnode*, void* d) { return ++*static_cast<int*>(d), 1; }, &n);
          return n;
        };
        int before = count();
        // Visiting stops at a callback's 0.
        int visits = 0;
        wulm_table_forall(t, r, [](wulm_reader*, wulm_hashnode*, void* d) { return int(++*static_cast<int*>(d) < 2); }, &visits);
        EXPECT_EQ(visits, 2);
        EXPECT_TRUE(wulm_is_defined(r, "beta"));
        wulm_table_purge(t, r, [](wulm_reader*, wulm_hashnode* n, void*) {
          return int(strcmp(wulm_node_spelling(n), "beta") == 0);
        }, nullptr);
        EXPECT_EQ(count(), before - 1);
        EXPECT_FALSE(wulm_is_defined(r, "beta"));
        EXPECT_TRUE(wulm_is_defined(r, "gamma"));
        // The purged name comes back as a new plain name.
        wulm_define_text(r, "beta=7");
        EXPECT_TRUE(wulm_is_defined(r, "beta"));
        EXPECT_EQ(count(), before);
        // Only the nodes loaded stay.
        std::vector<wulm_hashnode*> nodes;
        wulm_for_each_identifier(r, [](wulm_reader*, wulm_hashnode* n, void* d) {
          if (!strcmp(wulm_node_spelling(n), "alpha") || !strcmp(wulm_node_spelling(n), "gamma"))
            static_cast<std::vector<wulm_hashnode*>*>(d)->push_back(n);
          return 1;
        }, &nodes);
        ASSERT_EQ(nodes.size(), 2u);
        auto* slots = static_cast<wulm_hashnode**>(calloc(8, sizeof(wulm_hashnode*)));
        slots[1] = nodes[0];
        slots[2] = reinterpret_cast<wulm_hashnode*>(~uintptr_t(0));
        slots[5] = nodes[1];
        wulm_table_load(t, slots, 8, 2, true);
        EXPECT_EQ(count(), 2);
        EXPECT_TRUE(wulm_is_defined(r, "alpha"));
        EXPECT_TRUE(wulm_is_defined(r, "gamma"));
        EXPECT_FALSE(wulm_is_defined(r, "beta"));
        char* buf;
        size_t len;
        FILE* f = open_memstream(&buf, &len);
        wulm_table_statistics(t, f);
        fclose(f);
        stats.assign(buf, len);
        free(buf);
      });
  // Two live names of five and five bytes among two entries.
  EXPECT_EQ(stats.substr(0, stats.find("bytes")),
            "\nString pool\nentries\t\t2\nidentifiers\t2 (100.00%)\nslots\t\t16\ndeleted\t\t0\n");
  EXPECT_NE(stats.find("avg. entry\t5.00 bytes (+/- 0.00)\nlongest entry\t5\n"), std::string::npos) << stats;
}

// The directives of a skipped group enter their names in the table as
// the lexer reads them (the table's order is -dM's): not what comments,
// literals and numbers hold, and past escaped newlines, prefixed
// literals, dollars and characters beyond ASCII as well.
TEST(Wulmlib, NamesOfSkippedDirectives) {
  std::string src =
      "#if 0\n"
      "#define A1 alpha \"str gamma\" 'c' delta 1e-x 0p+1kappa .5c a.b\n"
      "#define A2 lam /* mu */ nu // xi\n"
      "#define A3 L\"wide\" eps R\"d(zeta)d\" theta\n"
      "#define A4 \"omicron\n"
      "#define A5 rho \\\n  sigma tau\n"
      "#define A6 caf\xc3\xa9 upsilon $dollar phi\n"
      "# include <hdr/inside.h> after\n"
      "# if deep && cond\n#  undef gone\n# endif\n"
      "#endif\n";
  std::string present, absent;
  for (wulm_language lang : {lang_ovekc11, lang_ovekcxx17}) {
    run(src, lang, nullptr, false, "t.c", [&](wulm_reader* r) {
      std::string names = " ";
      wulm_for_each_identifier(r, [](wulm_reader*, wulm_hashnode* n, void* d) {
        *static_cast<std::string*>(d) += std::string(wulm_node_spelling(n)) + " ";
        return 1;
      }, &names);
      auto has = [&](const char* w) { return names.find(" " + std::string(w) + " ") != std::string::npos; };
      for (const char* w : {"alpha", "delta", "a", "b", "lam", "nu", "eps", "theta", "rho", "sigma", "tau",
                            "upsilon", "$dollar", "phi", "hdr", "inside", "h", "after", "deep", "cond", "gone"})
        if (!has(w)) absent += std::string(w) + " ";
      for (const char* w : {"gamma", "x", "kappa", "c", "mu", "xi", "wide", "zeta", "omicron", "dollar"})
        if (has(w)) present += std::string(w) + " ";
    });
  }
  EXPECT_EQ(absent, "");
  EXPECT_EQ(present, "");
}

TEST(Wulmlib, IncludesMarkersAndGuards) {
  std::string d = temp_dir();
  write_file(d + "/inc/guarded.h", "#ifndef GUARDED_H\n#define GUARDED_H\nguarded_body\n#endif\n");
  write_file(d + "/inc/once.h", "#pragma once\nonce_body\n");
  write_file(d + "/inc/link.h", "");
  unlink((d + "/inc/link.h").c_str());
  ASSERT_EQ(link((d + "/inc/once.h").c_str(), (d + "/inc/link.h").c_str()), 0);
  write_file(d + "/inc/next.h", "first_next\n#include_next <next.h>\n");
  write_file(d + "/sys/next.h", "second_next __INCLUDE_LEVEL__\n");
  write_file(d + "/sys/syshdr.h", "int s;\n");
  result r = run(
      "#include \"guarded.h\"\n#include <guarded.h>\n#include \"once.h\"\n#include \"link.h\"\n"
      "#include \"next.h\"\n#include <syshdr.h>\nlast __LINE__ __FILE__\n",
      lang_ovekc11, nullptr, true);
  std::string t = d + "/t.c";
  std::string expect = "# 1 \"" + t + "\"\n# 1 \"" + d + "/inc/guarded.h\" 1\n\n\nguarded_body\n# 2 \"" + t +
                       "\" 2\n# 1 \"" + d + "/inc/once.h\" 1\n\nonce_body\n# 4 \"" + t + "\" 2\n# 1 \"" +
                       d + "/inc/next.h\" 1\nfirst_next\n# 1 \"" + d + "/sys/next.h\" 1 3\nsecond_next 2\n# 3 \"" +
                       d + "/inc/next.h\" 2\n# 6 \"" + t + "\" 2\n# 1 \"" + d +
                       "/sys/syshdr.h\" 1 3\nint s;\n# 7 \"" + t + "\" 2\nlast 7 \"" + t + "\"\n";
  EXPECT_EQ(r.out, expect);
  EXPECT_EQ(r.diags, "");
  // The include tree (-H) lists the files entered, not those skipped by
  // their guard or #pragma once, one dot a level.
  FILE* tree = tmpfile();
  run("#include \"guarded.h\"\n#include <guarded.h>\n#include \"once.h\"\n#include \"link.h\"\n"
      "#include \"next.h\"\n#include <syshdr.h>\n",
      lang_ovekc11, [tree](wulm_reader* rd) { wulm_get_options(rd)->include_names = tree; });
  rewind(tree);
  std::string listed;
  for (int c; (c = getc(tree)) != EOF;) listed += char(c);
  fclose(tree);
  EXPECT_EQ(listed, ". " + d + "/inc/guarded.h\n. " + d + "/inc/once.h\n. " + d + "/inc/next.h\n.. " + d +
                        "/sys/next.h\n. " + d + "/sys/syshdr.h\n");
  // A file that includes itself stops at the nesting limit.
  write_file(d + "/inc/loop.h", "#include \"loop.h\"\n");
  result loop = run("#include \"loop.h\"\n");
  EXPECT_NE(loop.diags.find("error: #include nested too deeply"), std::string::npos) << loop.diags;
  EXPECT_EQ(loop.errors, 1u);
}

// A block device, a device that never ends and a directory named by an
// include: one message each, the one that says what the file is; the
// first two are named twice, the second time without a word (a directory
// ends the run).
TEST(Wulmlib, IncludesOfFilesThatAreNotText) {
  std::string block;  // a block device this run may read, if the machine has one
  if (DIR* dev = opendir("/dev")) {
    while (dirent* e = readdir(dev)) {
      std::string p = std::string("/dev/") + e->d_name;
      struct stat st;
      if (stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && access(p.c_str(), R_OK) == 0) {
        block = p;
        break;
      }
    }
    closedir(dev);
  }
  struct file_case {
    std::string path, diags;
    bool twice;
  };
  std::vector<file_case> cases = {
      {"/dev/zero", "1:10: error: /dev/zero is too large\n", true},
      {temp_dir(), "1:10: fatal: " + temp_dir() + ": Is a directory\n", false},
  };
  if (!block.empty()) cases.push_back({block, "1:10: error: " + block + " is a block device\n", true});
  for (const file_case& c : cases) {
    std::string inc = "#include \"" + c.path + "\"\n";
    result r = run(inc + (c.twice ? inc : "") + "after\n");
    EXPECT_EQ(r.diags, c.diags) << c.path;
    EXPECT_EQ(r.errors, 1u) << c.path;
  }
}

// A directory that lacks a missed header's first directory is passed
// over for the names under it; what it has is still found in it, by a
// name's first component too, and the search goes on past it (also past
// a file named like the directory, and a directory without the header).
TEST(Wulmlib, SearchPassesOverDirectoriesLackingTheHeader) {
  std::string d = temp_dir();
  write_file(d + "/sys/lsearch_a.h", "a_body\n");
  write_file(d + "/inc/lsearch_b.h", "b_body\n");
  write_file(d + "/inc/lsub/c.h", "c_body\n");
  write_file(d + "/sys/lsearch_d.h", "d_body\n");
  write_file(d + "/sys/lonly/e.h", "e_body\n");
  write_file(d + "/sys/lonly/g.h", "g_body\n");
  write_file(d + "/inc/lfile", "");
  write_file(d + "/sys/lfile/h.h", "h_body\n");
  write_file(d + "/sys/lsub/i.h", "i_body\n");
  result r = run(
      "#include \"lsearch_a.h\"\n#include \"inc/lsearch_b.h\"\n#include <lsearch_b.h>\n#include <lsub/i.h>\n"
      "#include <lsub/c.h>\n#include <lsearch_d.h>\n#if __has_include(<lsearch_none.h>) || !__has_include(<lsub/c.h>)\nwrong\n#endif\n"
      "#if __has_include(<lonly/none.h>) || !__has_include(<lonly/g.h>)\nwrong\n#endif\n"
      "#include <lonly/e.h>\n#include <lonly/g.h>\n#include <lfile/h.h>\n"
      "#include <lsearch_none.h>\n");
  EXPECT_EQ(normalize(r.out), "a_body b_body b_body i_body c_body d_body e_body g_body h_body") << r.out;
  EXPECT_NE(r.diags.find("lsearch_none.h: No such file or directory"), std::string::npos) << r.diags;
  EXPECT_EQ(r.errors, 1u);
}

// Kept comments (-C) and the dumps: directives kept in the text (-dD,
// -dN, -dI) and every macro's definition at the end (-dM), in the form a
// later run reads back.
TEST(Wulmlib, KeptCommentsAndDumps) {
  // Comments stay where they stood, block comments over several lines
  // count as those lines; those of directives and skipped groups go, and
  // so does one before a directive on its line.
  result c = run("/* head\n   two */\n#define A 1 /* in def */\n  /* x */ #define B 2\nint a = A; // tail\n"
                 "int /**/ b;\n/* lead */ int c;\n#if 0\n/* skipped */\n#endif\nend __LINE__\n",
                 lang_ovekc11, [](wulm_reader* rd) { wulm_get_options(rd)->drop_comments = 0; }, true);
  EXPECT_EQ(c.out, "# 1 \"" + temp_dir() + "/t.c\"\n/* head\n   two */\n\n\nint a = 1; // tail\nint /**/ b;\n"
                   "/* lead */ int c;\n\n\n\nend 11\n");
  EXPECT_EQ(c.diags, "");

  // -CC: comments of a definition are tokens of its body and appear where
  // it expands; a line comment there turns into a block comment (with a
  // '/' next to a '*' made '|'), comments in a parameter list or next to
  // '#' and '##' go, and #if does not see them.
  result cc = run("#define A 1 /* one */ + 2 // two\n#define F(x, /* y */ y) x /**/ + y\n"
                  "#define S(x) # /* s */ x + x ## /* p */ 9\n#define G(x) x // a */ b\n"
                  "#if A /* c */ == 3\nA;\n#endif\nf F(3, 4); /* top */\nf S(v) G(5)\n",
                  lang_ovekc11, [](wulm_reader* rd) {
                    wulm_get_options(rd)->drop_comments = 0;
                    wulm_get_options(rd)->drop_comments_in_expansions = 0;
                  }, true);
  EXPECT_EQ(cc.out, "# 1 \"" + temp_dir() + "/t.c\"\n\n\n\n\n\n1 /* one */ + 2 /* two*/;\n\n"
                    "f 3 /**/ + 4; /* top */\nf \"v\" + v9 5 /* a *| b*/\n");
  EXPECT_EQ(cc.diags, "");

  write_file(temp_dir() + "/inc/dump.h", "in_header\n");
  const std::string src =
      "#include \"dump.h\"\n#define F(a, b, ...) a##b # a __VA_ARGS__\n#define G(x...)  x  +  1\n"
      "#define E\n#define H(p) p ## ## p\nx F(1, 2)\n#undef E\nend\n";
  struct row {
    const char* name;
    uint8_t wulm_reader_options::*flag;
    bool traditional;
    const char* expected;
  };
  const row rows[] = {
      {"-dD", &wulm_reader_options::keep_defines, false,
       "in_header\n#define F(a,b,...) a ## b #a __VA_ARGS__\n#define G(x...) x + 1\n#define E \n"
       "#define H(p) p ## p\nx 12 \"1\"\n#undef E\nend\n"},
      {"-dN", &wulm_reader_options::keep_define_names, false,
       "in_header\n#define F\n#define G\n#define E\n#define H\nx 12 \"1\"\n#undef E\nend\n"},
      {"-dI", &wulm_reader_options::keep_includes, false,
       "#include \"dump.h\"\nin_header\n\n\n\n\nx 12 \"1\"\n\nend\n"},
  };
  for (const row& w : rows) {
    result r = run(src, lang_ovekc11, [&](wulm_reader* rd) {
      wulm_get_options(rd)->*w.flag = 1;
      wulm_get_options(rd)->traditional_mode = w.traditional;
    });
    EXPECT_EQ(r.out, w.expected) << w.name;
    EXPECT_EQ(r.diags, "") << w.name;
  }
  // -dM: every macro left at the end, built-ins not among them.
  std::string dumped;
  run(src, lang_ovekc11, [](wulm_reader* rd) { wulm_get_options(rd)->traditional_mode = 0; }, false, "t.c",
      [&](wulm_reader* rd) {
        char* buf;
        size_t len;
        FILE* f = open_memstream(&buf, &len);
        wulm_dump_macros(rd, f, false);
        fclose(f);
        dumped.assign(buf, len);
        free(buf);
      });
  std::vector<std::string> lines;
  for (size_t i = 0, j; i < dumped.size(); i = j + 1) {
    j = dumped.find('\n', i);
    lines.push_back(dumped.substr(i, j - i));
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(all, "#define F(a,b,...) a ## b #a __VA_ARGS__\n#define G(x...) x + 1\n#define H(p) p ## p\n"
                 "#define __STDC_HOSTED__ 1\n#define __STDC_UTF_16__ 1\n#define __STDC_UTF_32__ 1\n"
                 "#define __STDC_VERSION__ 201112L\n#define __STDC__ 1\n");
}

// An expansion at the start of a line stands where the macro's name stood:
// on its own line (also when the name came out of another expansion or
// was read ahead), indented by the name's column, not by the column of
// the tokens it brings.  With comments kept, a comment between a
// function-like macro's name and its '(' does not stop the invocation,
// and stays in the text when no '(' follows.
TEST(Wulmlib, ExpansionsAtLineStarts) {
  const std::string src =
      "#define A B\n#define B   foo\n#define F(x)   x\n#define G(x) F(x)\nA 1\n  A 2\nF(  y) 3\n"
      "   G( z ) 4\nx A\nF\nA\nF /* c */ (1) F /* d */ ;\n";
  struct row {
    bool comments;
    const char* expected;
  } rows[] = {
      {false, "\n\n\n\nfoo 1\n  foo 2\ny 3\n   z 4\nx foo\nF\nfoo\n1 F ;\n"},
      {true, "\n\n\n\nfoo 1\n  foo 2\ny 3\n   z 4\nx foo\nF\nfoo\n1 F /* d */ ;\n"},
  };
  for (const row& w : rows) {
    result r = run(src, lang_ovekc11, [&](wulm_reader* rd) { wulm_get_options(rd)->drop_comments = !w.comments; });
    EXPECT_EQ(r.out, w.expected) << (w.comments ? "-C" : "");
    EXPECT_EQ(r.diags, "");
  }
}

// Characters beyond the basic set in identifiers, as universal character
// names and as UTF-8: the identifier sets of each dialect, the characters
// that may not start an identifier, spellings that are not in NFC, and a
// byte-order mark at the start of a file.
TEST(Wulmlib, IdentifierCharacters) {
  struct row {
    const char* name;
    wulm_language lang;
    bool pedantic;
    std::string src, out, diags;
  } rows[] = {
      {"C11", lang_stdc11, false,
       "\\u00c0x \xc3\x80y \\u0300a b\\u0300 \\u0041c e\\u0301 a\\u0301\\u0323 \\u1100\\u1161 a\xc3\x97" "b "
       "\xe2\x80\x8bz\n",
       "\xc3\x80x \xc3\x80y \xcc\x80" "a b\xcc\x80 Ac e\xcc\x81 a\xcc\x81\xcc\xa3 \xe1\x84\x80\xe1\x85\xa1 a\xc3\x97" "b "
       "\xe2\x80\x8bz\n",
       "1:13: error: universal character \\u0300 is not valid at the start of an identifier\n"
       "1:29: error: \\u0041 is not a valid universal character\n"
       "1:29: error: universal character \\u0041 is not valid in an identifier\n"
       "1:37: warning: `e\\u0301' is not in NFC\n"
       "1:45: warning: `a\\u0301\\u0323' is not in NFC\n"
       "1:59: warning: `\\u1100\\u1161' is not in NFC\n"},
      {"C99", lang_stdc99, false, "\\u0661q q\\u0661 \\u0300a \\u00a8\n", "\xd9\xa1q q\xd9\xa1 \xcc\x80" "a \xc2\xa8\n",
       "1:1: error: universal character \\u0661 is not valid at the start of an identifier\n"},
      {"C99 pedantic", lang_stdc99, true, "\\u00a8 \\u00aa x\\u0024y\n", "\xc2\xa8 \xc2\xaa x$y\n",
       "1:1: error: universal character \\u00a8 is not valid in an identifier\n"
       "1:15: pedwarn: '$' in identifier or number\n"},
      {"C++", lang_cxx17, false, "\\u0041c \\u0384 \\u00aa\n", "Ac \xce\x84 \xc2\xaa\n",
       "1:1: error: universal character \\u0041 is not valid in an identifier\n"},
      {"C++98 pedantic", lang_cxx98, true, "\\u0384 \\u00aa \\uac00\n", "\xce\x84 \xc2\xaa \xea\xb0\x80\n",
       "1:8: error: universal character \\u00aa is not valid in an identifier\n"
       "1:15: error: universal character \\uac00 is not valid in an identifier\n"},
      {"incomplete", lang_stdc11, false, "a\\u12 b\n", "a\\ u12 b\n", ""},
      {"byte-order mark", lang_stdc11, false, "\xef\xbb\xbf#define A 1\nA\n", "\n1\n", ""},
      {"only a byte-order mark", lang_stdc11, false, "\xef\xbb\xbf", "", ""},
  };
  for (const row& w : rows) {
    result r = run(w.src, w.lang, [&](wulm_reader* rd) { wulm_get_options(rd)->pedantic_mode = w.pedantic; });
    EXPECT_EQ(r.out, w.out) << w.name;
    EXPECT_EQ(r.diags, w.diags) << w.name;
  }
}

TEST(Wulmlib, PragmasAndBuiltins) {
  result r = run(
      "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#define X 2\nX\n#pragma pop_macro(\"X\")\nX\n"
      "__COUNTER__ __COUNTER__ __COUNTER__\n"
      "#define DO_PRAGMA(x) _Pragma(#x)\nbefore DO_PRAGMA(pack(push, 4)) after\n"
      "#pragma weak sym\n#ifdef __has_include\nhas\n#endif\n");
  EXPECT_EQ(r.out,
            "\n#pragma push_macro(\"X\")\n\n\n2\n#pragma pop_macro(\"X\")\n1\n0 1 2\n\nbefore\n#pragma pack(push, 4)\nafter\n#pragma weak sym\n\nhas\n");
  EXPECT_EQ(r.diags, "");
}

TEST(Wulmlib, LexicalForms) {
  // Digraphs, trigraphs with their warnings, escaped newlines, UCNs and
  // extended characters in identifiers, raw strings in C++ only.
  // Digraphs keep their spelling in the text, in strings and in pastes.
  const char* digraphs[][3] = {
      {"%:define STR(x) %:x\n<: :> <% %> STR(a)\n", "<: :> <% %> \"a\"\n", "c"},
      {"#define s(x) #x\ns(<: %> %:%:)\n", "\"<: %> %:%:\"\n", "c"},
      {"a<::b\n", "a<::b\n", "c"},
      {"a<::b\n", "a< ::b\n", "c++11"},
      {"#define cat(x, y) x %:%: y\n#define s(x) #x\n#define xs(x) s(x)\nxs(cat(%, :))\n", "\"%:\"\n", "c"},
  };
  for (auto& d : digraphs) {
    result r = run(std::string("\n") + d[0], d[2][1] == '+' ? lang_cxx11 : lang_ovekc11);
    std::string out = r.out.substr(r.out.find_first_not_of('\n'));
    EXPECT_EQ(out, d[1]) << d[0];
    EXPECT_EQ(r.diags, "") << d[0];
  }
  result tri = run("??=define Q 1\nQ ??( ??)\n");
  EXPECT_EQ(normalize(tri.out), normalize("??=define Q 1\nQ ??( ??)")) << tri.out;
  EXPECT_EQ(tri.diags,
            "1:1: warning: trigraph ??= ignored, use -trigraphs to enable\n"
            "2:3: warning: trigraph ??( ignored, use -trigraphs to enable\n"
            "2:7: warning: trigraph ??) ignored, use -trigraphs to enable\n");
  result tri2 = run("??=define Q 1\nQ ??( ??)\n", lang_stdc11);
  EXPECT_EQ(normalize(tri2.out), "1[]");
  EXPECT_EQ(tri2.diags, "");
  result tri3 = run("??=define Q 1\nQ\n", lang_stdc11,
                    [](wulm_reader* r) { wulm_get_options(r)->warn_trigraph_use = 1; });
  EXPECT_EQ(tri3.diags, "1:1: warning: trigraph ??= converted to #\n");
  result spl = run("#define LONG 1 + \\\n 2\nLONG\nx\n");
  EXPECT_EQ(spl.out, "\n\n1 + 2\nx\n");
  result ucn = run("#define \\u00e9t\\u00E9 ete\n\u00e9t\u00e9 \\u00e9t\\u00e9\n");
  EXPECT_EQ(normalize(ucn.out), "ete ete");
  result raw = run("#define X 1\nR\"d(X \\\n)\" \n)d\" X\n", lang_ovekcxx17);
  EXPECT_EQ(raw.out, "\nR\"d(X \\\n)\" \n)d\" 1\n");
  result noraw = run("#define R 0\nR\"x\"\n", lang_stdc11);
  EXPECT_EQ(normalize(noraw.out), "0\"x\"");
  // In C++11 a macro's name right after a literal is the macro, not a
  // suffix, with a warning; another name is the literal's suffix.
  result ud = run("#define PRIx64 \"llx\"\n\"%\"PRIx64 \"a\"_x 'c'PRIx64\n", lang_cxx11);
  EXPECT_EQ(normalize(ud.out), "\"%\"\"llx\"\"a\"_x'c'\"llx\"");
  EXPECT_EQ(ud.diags,
            "2:1: warning: invalid suffix on literal; C++11 requires a space between literal and string macro\n"
            "2:17: warning: invalid suffix on literal; C++11 requires a space between literal and string macro\n");
  result cxxops = run("#if 1 and not 0\nyes\n#endif\n", lang_cxx17);
  EXPECT_EQ(normalize(cxxops.out), "yes");
  // Tokens written together stay together where they lex the same.
  result together = run("x+1 y-2 z.5 w.x 0x1e +1 a\\b\n");
  EXPECT_EQ(together.out, "x+1 y-2 z.5 w.x 0x1e +1 a\\ b\n");
  // Binary junk and NUL bytes do not stop the lexer.
  result junk = run(std::string("a\0b \x01\xff\x80 `@ \\", 13) + "\n");
  EXPECT_EQ(junk.errors, 0u);
}

// Line comments by dialect: system headers have them in every one; ISO
// C90 user code has none (an error once a file where the text can only be
// meant as one, the division operator where it can be read so), and the
// pedantic HALC C90 warns once a file.
TEST(Wulmlib, LineCommentsByDialect) {
  write_file(temp_dir() + "/sys/lc.h", "// a system header's comment\nint lc; // trailing\n");
  struct row {
    wulm_language lang;
    bool pedantic;
    const char* source;
    const char* out;  // normalized
    const char* diags;
  };
  const char* once = "(this will be reported only once per input file)";
  const row rows[] = {
      {lang_stdc89, false, "#include <lc.h>\nint a = 4 //* c */ 2;\n", "int lc;int a=4/2;", ""},
      {lang_stdc94, false, "a // b\nc // d\n", "a c", nullptr},
      {lang_stdc89, false, "#if 0\n// it's\n#endif\n#define D 1 // x\nD\n", "1//x", ""},
      {lang_ovekc89, true, "a // b\nc // d\n", "a c", nullptr},
      {lang_ovekc89, false, "a // b\n", "a", ""},
      {lang_stdc99, true, "a // b\n", "a", ""},
  };
  for (const row& c : rows) {
    result r = run(c.source, c.lang, [&](wulm_reader* rd) { wulm_get_options(rd)->pedantic_mode = c.pedantic; });
    EXPECT_EQ(normalize(r.out), c.out) << c.source;
    if (c.diags) {
      EXPECT_EQ(r.diags, c.diags) << c.source;
    } else {
      const char* level = c.lang == lang_ovekc89 ? "pedwarn" : "error";
      EXPECT_EQ(r.diags, std::string("1:3: ") + level + ": C++ style comments are not allowed in ISO C90\n1:3: " +
                             level + ": " + once + "\n")
          << c.source;
    }
  }
}

// Assembly source: '#' lines that are no directive (a number included)
// stay in the text, '$' is a name character, a lone quote and a '#' or
// '##' that cannot apply are no errors.
TEST(Wulmlib, AssemblerMode) {
  const char* cases[][2] = {
      {"# 12 \"x.S\"\nmov\n", "# 12 \"x.S\"\nmov"},
      {"# a comment\n", "# a comment"},
      {"#define N 4\nmov r0, #N\n", "mov r0, #4"},
      {"#define F(x) #y x\nF(1)\n", "#y 1"},
      {"#define P(a,b) a##b\nP(+,-)\n", "+-"},
      {"f$x: @ it's here\n", "f$x: @ it's here"},
  };
  for (auto& c : cases) {
    result r = run(c[0], lang_asm);
    std::string out = r.out;
    out.erase(0, out.find_first_not_of('\n'));
    out.erase(out.find_last_not_of('\n') + 1);
    EXPECT_EQ(out, c[1]) << c[0];
    EXPECT_EQ(r.diags, "") << c[0];
  }
}

// Precompiled headers are looked for beside the first header the main file
// includes: the path with ".vqh", a file or a directory of candidates.
TEST(Wulmlib, PrecompiledHeaderLookup) {
  write_file(temp_dir() + "/pch/p.h", "p_text\n");
  write_file(temp_dir() + "/pch/q.h", "q_text\n");
  write_file(temp_dir() + "/pch/p.h.vqh/a", "stale");
  write_file(temp_dir() + "/pch/p.h.vqh/b", "ok");
  static std::string used;
  auto hooks = [](wulm_reader* r) {
    used.clear();
    wulm_get_callbacks(r)->pch_is_valid = [](wulm_reader*, const char*, int fd) {
      char buf[8] = {};
      return read(fd, buf, sizeof buf - 1) == 2 && !strcmp(buf, "ok");
    };
    wulm_get_callbacks(r)->pch_read = [](wulm_reader* r, const char* path, int, const char* header) {
      used = std::string(path) + " for " + header;
      wulm_print_preprocessed_text(r, "pch_text\n");
    };
  };
  std::string dir = temp_dir() + "/pch/";
  result first = run("#include \"p.h\"\n#include \"p.h\"\nend\n", lang_ovekc11, hooks, false, "pch/m.c");
  EXPECT_EQ(normalize(first.out), "pch_text p_text end");
  EXPECT_EQ(used, dir + "p.h.vqh/b for " + dir + "p.h");
  result later = run("#include \"q.h\"\n#include \"p.h\"\n", lang_ovekc11, hooks, false, "pch/m.c");
  EXPECT_EQ(normalize(later.out), "q_text p_text");
  EXPECT_EQ(used, "");
  unlink((dir + "p.h.vqh/b").c_str());
  unlink((dir + "p.h").c_str());
  result bad = run("#include \"p.h\"\n", lang_ovekc11, hooks, false, "pch/m.c");
  EXPECT_EQ(bad.diags, "1:10: error: one or more PCH files were found, but they were invalid\n"
                       "1:10: error: use -Winvalid-pch for more information\n"
                       "1:10: fatal: p.h: No such file or directory\n");
}

// A precompiled header's records stand for the files as they were read,
// also where a file's text was cleaned (its escaped newlines taken out):
// a file read once only is then passed over where the records hold it.
TEST(Wulmlib, FileRecordsOfCleanedTexts) {
  write_file(temp_dir() + "/inc/rec_once.h", "#pragma once\nint once_\\\nmarker;\n");
  static std::string records;
  run("#include \"rec_once.h\"\n", lang_ovekc11, nullptr, false, "t.c", [](wulm_reader* r) {
    char* buf;
    size_t len;
    FILE* f = open_memstream(&buf, &len);
    ASSERT_TRUE(wulm_save_file_records(r, f));
    fclose(f);
    records.assign(buf, len);
    free(buf);
  });
  result later = run("#include \"rec_once.h\"\nend\n", lang_ovekc11, [](wulm_reader* r) {
    FILE* f = fmemopen(&records[0], records.size(), "rb");
    ASSERT_TRUE(wulm_load_file_records(r, f));
    fclose(f);
  });
  EXPECT_EQ(normalize(later.out), "end");
}

// #pragma HALC dependency: the current file against the one it names.
TEST(Wulmlib, PragmaDependency) {
  write_file(temp_dir() + "/inc/dep_old.h", "\n");
  write_file(temp_dir() + "/inc/dep_new.h", "\n");
  struct timeval old_times[2] = {{1000, 0}, {1000, 0}};
  struct timeval new_times[2] = {{time(nullptr) + 100000, 0}, {time(nullptr) + 100000, 0}};
  ASSERT_EQ(utimes((temp_dir() + "/inc/dep_old.h").c_str(), old_times), 0);
  ASSERT_EQ(utimes((temp_dir() + "/inc/dep_new.h").c_str(), new_times), 0);
  const char* cases[][2] = {
      {"#pragma HALC dependency \"dep_old.h\"\n", ""},
      {"#pragma HALC dependency <dep_old.h>\n", ""},
      {"#pragma HALC dependency \"nonesuch.h\"\n", "1:25: warning: cannot find source file nonesuch.h\n"},
      {"#pragma HALC dependency \"dep_new.h\"\n", "1:25: warning: current file is older than dep_new.h\n"},
      {"#pragma HALC dependency <dep_new.h> rebuild  it now\n",
       "1:25: warning: current file is older than dep_new.h\n1:35: warning:  rebuild it now\n"},
      {"#pragma HALC dependency\n", "1:14: error: #pragma dependency expects \"FILENAME\" or <FILENAME>\n"},
  };
  for (auto& c : cases) {
    result r = run(c[0]);
    EXPECT_EQ(r.diags, c[1]) << c[0];
  }
}

// Preprocessing numbers in #if: what each spelling is, and the messages
// for malformed ones, in C++17 (digit separators) unless named.
TEST(Wulmlib, NumberClassification) {
  struct row {
    const char* number;
    const char* diag;  // the message, "" for none; the value is then 1 unless it says "0"
    wulm_language lang = lang_cxx17;
  };
  const row rows[] = {
      {"0", "0"},
      {"08", "invalid digit \"8\" in octal constant"},
      {"0b102", "invalid digit \"2\" in binary constant"},
      {"0b1.0", "invalid prefix \"0b\" for floating constant"},
      {"08.5", "floating constant in preprocessor expression"},
      {"09e1", "floating constant in preprocessor expression"},
      {"0xg", "invalid suffix \"xg\" on integer constant", lang_ovekc11},
      {"1'000 == 1000", ""},
      {"0x'1", "digit separator after base indicator"},
      {"1e'5", "digit separator adjacent to exponent"},
      {"0x1.8", "hexadecimal floating constants require an exponent"},
      {"0x.p1", "no digits in hexadecimal floating constant"},
      {"1e", "exponent has no digits"},
      {"1e+", "exponent has no digits"},
      {"1..5", "too many decimal points in number"},
      {"1.5dd", "floating constant in preprocessor expression"},
      {"0x1p1dd", "invalid suffix \"dd\" with hexadecimal floating constant", lang_ovekc11},
      {"1.5dD", "invalid suffix \"dD\" on floating constant", lang_ovekc11},
      {"1.0f32", "floating constant in preprocessor expression", lang_ovekc11},
      {"1.0f64x", "floating constant in preprocessor expression", lang_ovekc11},
      {"1.0f96", "invalid suffix \"f96\" on floating constant", lang_ovekc11},
      {"1.0f16x", "invalid suffix \"f16x\" on floating constant", lang_ovekc11},
      {"1ulr", "floating constant in preprocessor expression", lang_ovekc11},
      {"1lur", "invalid suffix \"lur\" on integer constant", lang_ovekc11},
      {"1lul", "invalid suffix \"lul\" on integer constant", lang_ovekc11},
      {"1lL", "invalid suffix \"lL\" on integer constant", lang_ovekc11},
      {"1uLL + 1LLu + 1llu == 3", ""},
      {"1i", "imaginary number in preprocessor expression", lang_ovekc11},
      {"1_km", "user-defined literal in preprocessor expression"},
      {"9223372036854775808 > 0", "integer constant is so large that it is unsigned"},
      {"0x8000000000000000 > 0", ""},
      {"18446744073709551616 == 0", "integer constant is too large for its type"},
      {"18446744073709551615 == -1", "integer constant is so large that it is unsigned"},
  };
  for (const row& c : rows) {
    result r = run(std::string("#if ") + c.number + "\nyes\n#else\nno\n#endif\n", c.lang);
    std::string diag = r.diags.empty() ? "" : r.diags.substr(r.diags.find(": ", r.diags.find(": ") + 2) + 2);
    if (!diag.empty()) diag.pop_back();
    bool value_zero = !strcmp(c.diag, "0");
    EXPECT_EQ(diag, value_zero ? "" : c.diag) << c.number << "\n" << r.diags;
    EXPECT_EQ(r.diags.find('\n'), r.diags.empty() ? std::string::npos : r.diags.size() - 1) << c.number << r.diags;
    bool yes = normalize(r.out) == "yes";
    EXPECT_EQ(yes, !value_zero && (*c.diag == 0 || strstr(c.diag, "large"))) << c.number;
  }
}

// The comma pasted to a variable argument goes only when there is no
// variable argument at all; an empty one keeps it, and to the strict
// standards "()" of a macro of only "..." is one empty argument.
TEST(Wulmlib, CommaBeforeVariableArguments) {
  const char* defs = "#define g(x, ...) x , ## __VA_ARGS__\n#define h(...) a , ## __VA_ARGS__\n";
  struct row {
    wulm_language lang;
    const char* use;
    const char* out;
  };
  const row rows[] = {
      {lang_ovekc11, "g(1)", "1"},     {lang_ovekc11, "g(1,)", "1,"}, {lang_ovekc11, "g(1, 2)", "1,2"},
      {lang_ovekc11, "h()", "a"},      {lang_ovekc11, "h(b)", "a,b"}, {lang_stdc99, "h()", "a,"},
      {lang_stdc99, "g(1)", "1"},      {lang_stdc99, "g(1,)", "1,"},
  };
  for (const row& c : rows) {
    result r = run(std::string(defs) + c.use + "\n", c.lang);
    EXPECT_EQ(normalize(r.out), c.out) << c.use << " " << c.lang;
  }
}

// The client's marks around what macros wrote: each stretch of expanded
// tokens, arguments written in the invocation included, and an empty
// expansion with the token after it.
TEST(Wulmlib, ExpansionMarks) {
  auto marks = [](wulm_reader* r) {
    wulm_get_callbacks(r)->mark_expansion = [](wulm_reader*, const std::string& s, int kind,
                                               std::string& open, std::string& close) {
      open = kind == WULM_MARK_EMPTY ? "E" : kind == WULM_MARK_OPERAND ? "O" : "M";
      close = kind == WULM_MARK_EMPTY ? "e" : kind == WULM_MARK_OPERAND ? "o" : "m";
      if (s.find('+') != std::string::npos) open = close = "";
    };
  };
  // Stretches without a punctuator are not marked; the marks never join
  // a name next to them.
  const char* cases[][2] = {
      {"#define EQ(a,b) ((a) == (b))\nif (EQ(x, y)) z;\n", "if(M((x)==(y))m)z;"},
      {"#define ONE 1\n#define NEG -1\nONE ONE; NEG ONE;\n", "1 1;M-1 1 m;"},
      {"#define NOP\nx NOP;\ny ;\n", "x E;e y;"},
      {"#define F(x) (x)\n#define G F(\nF(a) b G c) d\n", "M(a)m b M(c)m d"},
      {"#define P(x) (x + 1)\nP(2) q\n", "(2+1)q"},
      {"#define f(x) -x\nf q f(r)\n", "f q M-r m"},
      {"#define E\nint a E;\n", "int a E;e"},
      // An operand a macro wrote by itself takes the operator next to it.
      {"#define ID(x) (x)\n#define Z 0\nc = ID(c); ID(d) == d; e = ID(f) + 1; g < Z;\n",
       "c O=(c)o;O(d)==o d;e O=(f)o+1;g O<0 o;"},
  };
  for (auto& c : cases) {
    result r = run(c[0], lang_ovekc11, marks);
    EXPECT_EQ(normalize(r.out), c[1]) << c[0] << "\n" << r.out;
  }
  // The marks stay on the lines of the stretch: never after a line marker
  // or a directive that follows it (a gap, a pragma, an included file, the
  // end of the text), nor alone on a line of their own.
  const char* placed[][2] = {
      {"#define EQ(a,b) ((a) == (b))\nint v = EQ(x, y)\n\n\n\n\n\n\n\n\n\n;\n", "M ((x) == (y)) m"},
      {"#define EQ(a,b) ((a) == (b))\nEQ(x, y)\n#pragma weak w\n", "M ((x) == (y)) m"},
      {"#define EQ(a,b) ((a) == (b))\nEQ(x, y)\n#include \"inc/one.h\"\nz\n", "M ((x) == (y)) m"},
      {"#define EQ(a,b) ((a) == (b))\nEQ(x, y)", "M ((x) == (y)) m"},
      {"#define NOP\nint n;\nNOP\n#include \"inc/one.h\"\nint m;\n", nullptr},
      {"#include \"inc/tail.h\"\n#pragma weak w\n", nullptr},
      {"#include \"inc/tail.h\"\nint m;\n", nullptr},
      {"#define NOP\nint n; NOP\n#pragma weak w\n", nullptr},
  };
  write_file(temp_dir() + "/inc/one.h", "/* one */\n\n\n\n\n\n\n\n\n\n  int one;\n");
  write_file(temp_dir() + "/inc/tail.h", "#define NOP\nint t;\nNOP\n");
  auto wrapped = [](wulm_reader* r) {
    wulm_get_callbacks(r)->mark_expansion = [](wulm_reader*, const std::string&, int, std::string& open,
                                               std::string& close) {
      open = "@M";
      close = "m@";
    };
  };
  for (auto& c : placed) {
    result r = run(c[0], lang_ovekc11, wrapped, true);
    std::istringstream lines(r.out);
    std::string all;
    for (std::string line; std::getline(lines, line);) {
      std::string text = std::regex_replace(line, std::regex("@M|m@| "), "");
      if (text.empty() || text[0] == '#') EXPECT_EQ(line.find('@'), std::string::npos) << c[0] << "\n" << r.out;
      if (line.find('@') != std::string::npos) all += line + "\n";
    }
    if (c[1]) EXPECT_NE(normalize(all).find(normalize(c[1])), std::string::npos) << c[0] << "\n" << r.out;
  }
}

TEST(Wulmlib, DependencyRules) {
  std::string d = temp_dir();
  write_file(d + "/inc/my file.h", "");
  write_file(d + "/inc/$x.h", "");
  write_file(d + "/sys/sys.h", "");
  std::string deps;
  {
    std::string path = d + "/dep.c";
    write_file(path, "#include \"my file.h\"\n#include \"$x.h\"\n#include <sys.h>\n#include \"gen.h\"\n");
    for (int style = 1; style <= 2; ++style) {
      wulm_reader* r = wulm_create_reader(lang_ovekc11);
      std::string diags;
      wulm_get_callbacks(r)->report_diagnostic = collect;
      wulm_get_callbacks(r)->client = &diags;
      wulm_dir* inc = new wulm_dir;
      inc->name = d + "/inc";
      wulm_dir* sys = new wulm_dir;
      sys->name = d + "/sys";
      sys->sysp = true;
      inc->next = sys;
      wulm_install_search_chains(r, inc, inc, false);
      wulm_get_options(r)->dep_style = uint32_t(style);
      wulm_get_options(r)->dep_phony_targets = 1;
      wulm_get_options(r)->dep_missing_are_generated = 1;
      wulm_post_options(r);
      wulm_define_standard_macros(r, true);
      ASSERT_TRUE(wulm_read_main_file(r, path.c_str()));
      FILE* null = fopen("/dev/null", "w");
      wulm_preprocess_to_stream(r, null, true);
      fclose(null);
      char* buf;
      size_t len;
      FILE* out = open_memstream(&buf, &len);
      wulm_finish(r, out);
      fclose(out);
      deps = std::string(buf, len);
      free(buf);
      EXPECT_EQ(diags, "");
      std::string sysdep = style == 2 ? " " + d + "/sys/sys.h" : "";
      std::string want = "dep.o: " + d + "/dep.c " + d + "/inc/my\\ file.h " + d + "/inc/$$x.h" + sysdep + " gen.h";
      // Wrapped at column 72.
      std::string flat;
      for (size_t i = 0; i < deps.size(); ++i) {
        if (deps.compare(i, 3, " \\\n") == 0) {
          i += 2;
          continue;
        }
        flat += deps[i];
      }
      EXPECT_EQ(flat.substr(0, flat.find('\n')), want) << deps;
      EXPECT_NE(deps.find("\n" + d + "/inc/my\\ file.h:\n"), std::string::npos) << deps;
      for (size_t p = 0, q; (q = deps.find('\n', p)) != std::string::npos && deps.compare(p, 1, "\n"); p = q + 1)
        EXPECT_LE(q - p, 72u + 2 + d.size() + 20);
      wulm_destroy_reader(r);
    }
  }
  wulm_dep_set s;
  wulm_dep_add_vpath(&s, "/src:/inc");
  wulm_dep_add_default_target(&s, "src/a.b.c");
  wulm_dep_add(&s, "/src/a.h");
  wulm_dep_add(&s, "/src/../a.h");
  wulm_dep_add(&s, "/srcx/a.h");
  wulm_dep_add(&s, ".//b.h");
  wulm_dep_add(&s, "a\\ b.h");
  wulm_dep_add(&s, "#x.h");
  char* buf;
  size_t len;
  FILE* out = open_memstream(&buf, &len);
  wulm_dep_write(&s, out, 0);
  fclose(out);
  EXPECT_EQ(std::string(buf, len), "a.b.o: a.h /src/../a.h /srcx/a.h b.h a\\\\\\ b.h \\#x.h\n");
  free(buf);
}

}  // namespace

namespace {

// Inputs that must end with their message and status, never a crash or a
// hang: a 100 MB line, an argument whose expansion doubles at every level,
// a file that includes itself twice per level.
TEST(Wulmlib, HostileInputs) {
  std::string huge = "int a; /* " + std::string(100u << 20, 'x') + " */ int b; \"" + std::string(1u << 20, 'y') + "\n";
  result line = run(huge);
  EXPECT_EQ(normalize(line.out).substr(0, 12), "int a;int b;");
  EXPECT_EQ(line.diags, "1:104857622: pedwarn: missing terminating \" character\n");
  std::string nest = "#define d(x) x x\n";
  std::string call = "1";
  for (int i = 0; i < 24; ++i) call = "d(" + call + ")";
  result blow = run(nest + call + "\n");
  EXPECT_NE(blow.diags.find("error: detected recursion whilst expanding macro \"d\""), std::string::npos)
      << blow.diags.substr(0, 200);
  std::string d = temp_dir();
  write_file(d + "/inc/twice.h", "#include \"twice.h\"\n#include \"twice.h\"\n");
  result twice = run("#include \"twice.h\"\n");
  EXPECT_NE(twice.diags.find("error: #include nested too deeply"), std::string::npos);
}

}  // namespace

namespace {

TEST(Wulmlib, TraditionalMode) {
  auto trad = [](wulm_reader* r) { wulm_get_options(r)->traditional_mode = 1; };
  result r = run(
      "#define str(x) \"x\"\n#define f(a, b) a + b /* c */ - a\n#define cat(a,b) a/**/b\n"
      "#define g(x) x\nstr(hello) str(\"a\")\nf(1,\n 2) cat(x,y) g\nnext\n  # define X 1\nX __LINE__\n"
      "#if defined(str) && 1\nyes\n#endif\n#define r r + 1\nr\n",
      lang_ovekc11, trad);
  EXPECT_EQ(r.out,
            "\n\n\n\n\"hello\" \"\\\"a\\\"\"\n1 + 2  - 1 xy g\nnext\n\n  # define X 1\nX 10\n\nyes\n\n\nr + 1\n");
  EXPECT_EQ(r.diags, "15:1: error: detected recursion whilst expanding macro \"r\"\n");
  // A body that calls itself twice: one error at the frame limit, and the
  // line stays short instead of doubling twenty times.
  result twice = run("#define f(x) f(x) f(x)\nf(1)\n", lang_ovekc11, trad);
  EXPECT_EQ(twice.diags, "2:1: error: detected recursion whilst expanding macro \"f\"\n");
  EXPECT_LT(twice.out.size(), 200u) << twice.out.substr(0, 200);
  // One call of itself per frame, its argument three times as long at each:
  // stopped by the size of the text long before the frame limit.
  result grows = run("#define g(a) g(a a a)\ng(1)\n", lang_ovekc11, trad);
  EXPECT_EQ(grows.diags, "2:1: error: detected recursion whilst expanding macro \"g\"\n");
  EXPECT_LT(grows.out.size(), size_t{64} << 20);
  // #if reads the definitions' texts: a comment pastes, a parameter is
  // put in, defined takes the name as written.
  const char* conditions[][2] = {
      {"#define ONE 1\n#define PAIR O/**/NE\n#if PAIR == 1\nyes\n#else\nno\n#endif\n", "yes"},
      {"#define ONE 1\n#define PAIR O/**/NE\n#if 0\n#elif PAIR - 1\nno\n#else\nyes\n#endif\n", "yes"},
      {"#define ONE 1\n#define cat(a, b) a/**/b\n#if cat(O, NE) && defined(ONE) && !defined cat\nno\n"
       "#elif defined ( ONE )\nyes\n#endif\n", "yes"},
  };
  for (auto& c : conditions) {
    result t = run(c[0], lang_ovekc11, trad);
    EXPECT_EQ(normalize(t.out), c[1]) << c[0];
    EXPECT_EQ(t.diags, "") << c[0];
  }
}

}  // namespace

#include "diagnostics/diagnostic.h"
#include "wulmlib/substring.h"

namespace {

TEST(Wulmlib, SubstringLocations) {
  std::string path = temp_dir() + "/sub.c";
  // Columns: the first literal 5-12, the second 14-20.
  write_file(path, "x = \"ab\\ncd\" \"e\\x41\";\n");
  linemap_set set;
  linemap_set_init(&set, BUILTINS_LOCATION);
  linemap_set* saved = the_line_table;
  the_line_table = &set;
  linemap_add_map(&set, LC_ENTER, 0, path.c_str(), 1);
  linemap_begin_line(&set, 1, 100);
  auto loc = [&](int c) { return linemap_location_at_line_column(&set, &set.maps.back(), 1, c); };
  source_location t1 = adhoc_location_combine(&set, loc(5), loc(5), loc(12), nullptr);
  source_location t2 = adhoc_location_combine(&set, loc(14), loc(14), loc(20), nullptr);
  string_concat_table* table = string_concat_table_create();
  source_location both[2] = {t1, t2};
  record_string_concatenation(table, 2, both);
  wulm_reader* r = wulm_create_reader(lang_ovekc11);
  // The bytes: a b \n c d e A and the terminating NUL, indexes 0 to 7.
  source_location out = 0;
  ASSERT_EQ(get_source_location_for_substring(r, table, t1, WT_STRING, 2, 2, 6, &out), nullptr);
  source_range sr = location_source_range(&set, out);
  EXPECT_EQ(linemap_expand(&set, sr.start).column, 8);    // the backslash of \n
  EXPECT_EQ(linemap_expand(&set, sr.finish).column, 19);  // the last digit of \x41
  ASSERT_EQ(get_source_location_for_substring(r, table, t1, WT_STRING, 7, 7, 7, &out), nullptr);
  EXPECT_EQ(linemap_expand(&set, location_source_range(&set, out).start).column, 20);
  EXPECT_STREQ(get_source_location_for_substring(r, table, t1, WT_STRING, 8, 0, 0, &out), "caret_idx out of range");
  EXPECT_STREQ(get_source_location_for_substring(r, table, t1, WT_STRING, 0, 0, 9, &out), "end_idx out of range");
  EXPECT_STREQ(get_source_location_for_substring(r, table, 0, WT_STRING, 0, 0, 0, &out), "unknown location");
  wulm_get_options(r)->loc_tracking = 1;
  EXPECT_STREQ(get_source_location_for_substring(r, table, t1, WT_STRING, 0, 0, 0, &out),
               "track_macro_expansion != 2");
  wulm_get_options(r)->loc_tracking = 2;
  wulm_get_options(r)->narrow_charset_name = "IBM037";
  EXPECT_STREQ(get_source_location_for_substring(r, table, t1, WT_STRING, 0, 0, 0, &out),
               "execution character set != source character set");
  wulm_destroy_reader(r);
  string_concat_table_destroy(table);
  the_line_table = saved;
}

}  // namespace

// Source files in another input character set are converted to UTF-8
// before lexing: the same program in Latin-1 or UTF-16 (built-in) reads as
// its UTF-8 form; an unknown set and a character that does not convert are
// reported.
TEST(Wulmlib, InputCharacterSets) {
  const std::string utf8 = "#define S \"caf\xc3\xa9\"\nS /* \xc3\xa9t\xc3\xa9 */ '\xc3\xbc'\n";
  std::string utf16be;
  for (char c : std::string("#define S \"caf") + '\xe9' + "\"\nS /* x */ '" + '\xfc' + "'\n")
    utf16be += '\0', utf16be += c;
  struct row {
    const char* charset;
    std::string src, out, diags;
  } rows[] = {
      {nullptr, utf8, "\n\"caf\xc3\xa9\" '\xc3\xbc'\n", ""},
      {"ISO-8859-1", "#define S \"caf\xe9\"\nS /* \xe9t\xe9 */ '\xfc'\n", "\n\"caf\xc3\xa9\" '\xc3\xbc'\n", ""},
      {"utf-16be", utf16be, "\n\"caf\xc3\xa9\" '\xc3\xbc'\n", ""},
      {"NO-SUCH-SET", "a\n", "a\n", "0:0: error: conversion from NO-SUCH-SET to UTF-8 not supported by iconv\n"},
      {"UTF-16LE", std::string("a\0b\0\n", 5), "ab\n", "0:0: error: failure to convert UTF-16LE to UTF-8\n"},
  };
  for (const row& w : rows) {
    result res = run(w.src, lang_ovekc11, [&](wulm_reader* rd) { wulm_get_options(rd)->input_charset_name = w.charset; });
    EXPECT_EQ(res.out, w.out) << (w.charset ? w.charset : "UTF-8");
    EXPECT_EQ(res.diags, w.diags) << (w.charset ? w.charset : "UTF-8");
  }
}

// Character constants in #if take their values in the execution character
// set (the byte values of the sets taken from outside this system; char
// is signed here, so EBCDIC's A is -63).
TEST(Wulmlib, CharacterConstantsInExecutionSets) {
  struct row {
    const char* charset;
    const char* condition;
  } rows[] = {
      {"IBM037", "'A' == -63 && '\\n' == 0x25 && 'AB' == 0xc1c2 && '\\x41' == 0x41"},
      {"ISO-8859-1", "'\xc3\xa9' == -23 && 'a' == 0x61"},
      {nullptr, "'A' == 0x41 && '\\n' == 10"},
  };
  for (const row& w : rows) {
    std::string src = std::string("#if ") + w.condition + "\nyes\n#else\nno\n#endif\n";
    result res = run(src, lang_ovekc11, [&](wulm_reader* rd) {
      wulm_get_options(rd)->narrow_charset_name = w.charset;
      wulm_get_options(rd)->warn_multi_char = 0;
    });
    EXPECT_EQ(normalize(res.out), "yes") << (w.charset ? w.charset : "UTF-8");
    EXPECT_EQ(res.diags, "") << (w.charset ? w.charset : "UTF-8");
  }
}

// The bytes of literals in the execution sets: set names compared without
// regard to case, the built-in UTF converters (surrogate pairs, the
// historic five-byte form that UTF-32 takes and UTF-16 refuses, bytes that
// are no UTF-8), numeric escapes as whole units in the target's byte
// order, and a wide set of 8-bit units that is no conversion at all.
TEST(Wulmlib, LiteralsInExecutionSets) {
  struct row {
    const char *narrow, *wide;
    uint32_t wchar_bits;
    bool big;
    std::string literal, bytes, diags;
  } rows[] = {
      {"utf-8", nullptr, 32, false, "\"\xc3\xa9\\n\"", "c3 a9 0a", ""},
      {"ISO-8859-1", nullptr, 32, false, "\"\xc3\xa9\\x41\\101\"", "e9 41 41", ""},
      {nullptr, "Utf-32Le", 32, false, "L\"\\U0001F600\\x41\"", "00 f6 01 00 41 00 00 00", ""},
      {nullptr, nullptr, 32, true, "L\"a\\x41\"", "00 00 00 61 00 00 00 41", ""},
      {nullptr, "UTF-16BE", 16, true, "L\"\\U0001F600\"", "d8 3d de 00", ""},
      {nullptr, "UTF-32LE", 32, false, "L\"\\U00200000\"", "00 00 20 00", ""},
      {nullptr, "UTF-16LE", 16, false, "L\"a\\U00200000\"", "61 00",
       "1:1: error: converting UCN to execution character set: Invalid or incomplete multibyte or wide character\n"},
      {"UTF-16LE", nullptr, 32, false, "\"a\xc0\x80\"", "61 00",
       "1:1: error: converting to execution character set: Invalid or incomplete multibyte or wide character\n"},
      {nullptr, nullptr, 8, false, "L\"\xc3\xa9\"", "c3 a9", ""},
      {"IBM037", nullptr, 32, false, "R\"x(a\\n)x\"", "81 e0 95", ""},
  };
  for (const row& w : rows) {
    std::string diags;
    wulm_reader* r = wulm_create_reader(lang_ovekcxx17);
    wulm_get_callbacks(r)->report_diagnostic = collect;
    wulm_get_callbacks(r)->client = &diags;
    wulm_reader_options* o = wulm_get_options(r);
    o->narrow_charset_name = w.narrow;
    o->wide_charset_name = w.wide;
    o->target_wchar_bits = w.wchar_bits;
    o->target_big_endian = w.big;
    wulm_post_options(r);
    ASSERT_NE(wulm_read_main_text(r, "lit.c", w.literal + "\n"), nullptr);
    const wulm_token* t = wulm_next_token(r);
    std::string bytes, hex;
    unsigned bits = 0;
    ASSERT_EQ(t->type, WT_STRING) << w.literal;
    wulm_interpret_literal(r, *t, bytes, &bits);
    for (unsigned char c : bytes) {
      char b[4];
      snprintf(b, sizeof b, "%s%02x", hex.empty() ? "" : " ", c);
      hex += b;
    }
    EXPECT_EQ(hex, w.bytes) << w.literal;
    EXPECT_EQ(diags, w.diags) << w.literal;
    wulm_destroy_reader(r);
  }
}
