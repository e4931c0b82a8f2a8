// Diagnostics as golden texts: each scenario runs in its own process and
// its standard error and exit status are compared whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/color.h"
#include "diagnostics/intl.h"
#include "diagnostics/pretty_print.h"
#include "harness/harness.h"

namespace {

// Checks the diagnostics library from outside and from inside. The golden test writes this text to
// x.c in a temporary directory, runs the scenario program there once per table row, and compares
// its whole standard error, less the backtrace frames, and its exit status with the row. A
// separate test examines the raw backtrace that the golden test strips. The remaining tests call
// the colour, printer and UTF-8 functions in this process and change its environment and globals
// as they go. The golden excerpts quote these lines by number and column, so an edit here means an
// edit there.
const char* const source_text =
    "int main() {\n"
    "  int x = 1\n"
    "  foo(a, b, baz);\n"
    "  return 0;\n"
    "\n"
    "  int y;\n"
    "}\n"
    // Line 8: 150 columns, the alphabet over and over.
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst\n";

// One run of a scenario and its expected outcome. err is the entire standard error after
// without_frames(), so a stray extra line fails the row. env defaults to empty, and the same
// scenario may appear in several rows that differ in it.
struct Golden {
  const char* scenario;
  int status;
  const char* err;
  std::map<std::string, std::optional<std::string>> env = {};
};

// The pieces below are joined by literal concatenation at compile time, so the argument of C must
// itself be a string literal.
#define ESC "\033"
// Selects a terminal colour and then erases to the end of the line: C("01;31") is ESC[01;31m
// followed by ESC[K, bold red.
#define C(x) ESC "[" x "m" ESC "[K"
// Resets the attributes, with the same erase after it.
#define END ESC "[m" ESC "[K"

// Rows run in the order listed, each in a fresh process, so none depends on an earlier one. The
// "colors" rows show how HALC_COLORS is read. The malformed value in "error=01;3x:note=01" leaves
// the default error colour and also stops the reading, so the note keeps 01;36. The unknown name
// in "bogus=1:warning=7" is skipped, and the warning does change to 7. In the coloured "excerpt"
// row the primary range takes the colour of the diagnostic's kind, while the second range and
// inserted text use 32 and deletions 31.
std::vector<Golden> goldens() {
  return {
      {"labels", 0,
       "halc: error: unrecognized command-line option '-fbogus'\n"
       "halc: warning: '-x' after last input file has no effect\n"
       "halc: note: use '-v' to see 3 lines\n"
       "halc: sorry, unimplemented: thing not implemented\n"},
      {"directives", 0,
       "halc: error: hello world\n"
       "halc: error: abc|xy|%|q|7|ff|9|-5|0xff|10||(nil)\n"
       "halc: error: values 1, 2, 3\n"
       "halc: error: 'a\\x01b' '\\x02'\n"
       "halc: error: cannot open f.c: No such file or directory\n"
       "halc: error: ab|\n"},
      {"werror", 0,
       "halc: error: promoted\n"
       "errors seen: 0\n"
       "halc: all warnings being treated as errors\n"},
      {"werror-some", 0,
       "halc: error: classified as an error\n"
       "halc: warning: still a warning\n"
       "halc: warning: with option name [-Wopt4]\n"
       "halc: some warnings being treated as errors\n"},
      {"history", 0,
       "halc: error: w at 250\n"
       "at 250: 1\n"
       "at 350: 0\n"
       "at 150: 0\n"
       "halc: error: w at 50\n"
       "at 50: 1\n"
       "halc: some warnings being treated as errors\n"},
      {"max-errors", 1,
       "halc: error: one\n"
       "halc: note: a note\n"
       "halc: error: two\n"
       "halc: note: notes never stop\n"
       "compilation terminated due to -fmax-errors=2.\n"},
      {"fatal", 1, "halc: fatal error: no input files\ncompilation terminated.\n"},
      {"fatal-errors", 1, "halc: error: first\ncompilation terminated due to -Wfatal-errors.\n"},
      {"ice-confused", 4, "halc: error: earlier\nhalc:0: confused by earlier errors, bailing out\n"},
      {"ice", 4,
       "halc: internal compiler error: broken 1\n"
       "Please submit a full bug report,\n"
       "with preprocessed source if appropriate.\n"
       "See <https://velmor.dev/bugs> for instructions.\n"},
      {"reentry", 4,
       "\n"
       "Internal compiler error: Error reporting routines re-entered.\n"
       "Please submit a full bug report,\n"
       "with preprocessed source if appropriate.\n"
       "See <https://velmor.dev/bugs> for instructions.\n"},
      {"assert", 4,
       "halc: internal compiler error: in frob, at driver/diagnostics/src/other.cc:42\n"
       "Please submit a full bug report,\n"
       "with preprocessed source if appropriate.\n"
       "See <https://velmor.dev/bugs> for instructions.\n"},
      {"wrap", 0,
       "halc: error: a long message that needs \n"
       "   to wrap over several lines because \n"
       "   it is long\n"
       "halc: warning: another long message that needs to wrap over several \n"
       "halc: warning: lines as well\n"},
      {"excerpt", 0,
       "x.c:3:9: error: expected ';'\n"
       "   foo(a, b, baz);\n"
       "         ^\n"
       "x.c:3:9: error: same place: no excerpt\n"
       "x.c:3:3: warning: ranges and fix-its\n"
       "   foo(a, b, baz);\n"
       "   ^~~       ~~~\n"
       "       &     qux\n"
       "x.c:6:3: note: two spans and a deletion\n"
       "x.c:1:1:\n"
       " int main() {\n"
       " ~~~\n"
       "x.c:6:3:\n"
       "   int y;\n"
       "   ^\n"
       "   ---\n"
       "fix-it:\"x.c\":{6:3-6:6}:\"\"\n"},
      {"excerpt", 0,
       C("01") "x.c:3:9:" END " " C("01;31") "error: " END "expected '" C("01") ";" END "'\n"
       "   foo(a, b, baz);\n"
       "         " C("01;31") "^" END "\n"
       C("01") "x.c:3:9:" END " " C("01;31") "error: " END "same place: no excerpt\n"
       C("01") "x.c:3:3:" END " " C("01;35") "warning: " END "ranges and fix-its\n"
       "   foo(a, b, baz);\n"
       "   " C("01;35") "^~~" END "       " C("32") "~~~" END "\n"
       "       " C("32") "&" END "     " C("32") "qux" END "\n"
       C("01") "x.c:6:3:" END " " C("01;36") "note: " END "two spans and a deletion\n"
       C("01") "x.c:1:1:" END "\n"
       " int main() {\n"
       " " C("32") "~~~" END "\n"
       C("01") "x.c:6:3:" END "\n"
       "   int y;\n"
       "   " C("01;36") "^" END "\n"
       "   " C("31") "---" END "\n"
       "fix-it:\"x.c\":{6:3-6:6}:\"\"\n",
       {{"SCENARIO_COLOR", "1"}}},
      {"excerpt-more", 0,
       "x.c:3: error: multi-line range\n"
       "   int x = 1\n"
       "     ~~~~~~~\n"
       "   foo(a, b, baz);\n"
       "   ^~~~~~~~~~~~~~~\n"
       "   return 0;\n"
       "   ~~~~~~\n"
       "x.c:6: warning: far apart\n"
       "x.c:1:\n"
       " int main() {\n"
       "     ~~~~\n"
       "x.c:6:\n"
       "   int y;\n"
       "       ^\n"
       "x.c:8: error: far right\n"
       " stuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst\n"
       "                              ^\n"},
      {"edits", 0,
       "x.c:3: warning: fix\n"
       "--- x.c\n"
       "+++ x.c\n"
       "@@ -1,6 +1,6 @@\n"
       " int main() {\n"
       "   int x = 1\n"
       "-  foo(a, b, baz);\n"
       "+  ([foo(a, b, qux);\n"
       "   return 0;\n"
       " \n"
       "   int y;\n"
       "column 16 -> 18\n"
       "int main() {\n"
       "  int x = 1\n"
       "  ([foo(a, b, qux);\n"
       "  return 0;\n"
       "\n"
       "  int y;\n"
       "}\n"
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst\n"
       "x.c:5: note: bad\n"
       "valid: 0\n"},
      {"colors", 0,
       END "halc:" END " " C("01;32") "error: " END "'" C("01") "quoted" END "'\n"
       END "halc:" END " " C("01;35") "warning: " END "plain '" C("01") "q" END "'\n"
       END "halc:" END " " C("01;36") "note: " END "note\n",
       {{"SCENARIO_COLOR", "1"}, {"HALC_COLORS", "error=01;32:locus="}}},
      {"colors", 0,
       C("01") "halc:" END " " C("01;31") "error: " END "'" C("01") "quoted" END "'\n"
       C("01") "halc:" END " " C("01;35") "warning: " END "plain '" C("01") "q" END "'\n"
       C("01") "halc:" END " " C("01;36") "note: " END "note\n",
       {{"SCENARIO_COLOR", "1"}, {"HALC_COLORS", "error=01;3x:note=01"}}},
      {"colors", 0,
       C("01") "halc:" END " " C("01;31") "error: " END "'" C("01") "quoted" END "'\n"
       C("01") "halc:" END " " C("7") "warning: " END "plain '" C("01") "q" END "'\n"
       C("01") "halc:" END " " C("01;36") "note: " END "note\n",
       {{"SCENARIO_COLOR", "1"}, {"HALC_COLORS", "bogus=1:warning=7"}}},
      {"colors", 0,
       "halc: error: 'quoted'\nhalc: warning: plain 'q'\nhalc: note: note\n",
       {{"SCENARIO_COLOR", "1"}, {"HALC_COLORS", ""}}},
      {"include-chain", 0,
       "In file included from a.h:7,\n"
       "                 from main.c:3:\n"
       "b.h:2: error: deep inside\n"
       "b.h:2: warning: same file: no chain again\n"
       "In file included from main.c:3:0:\n"
       "a.h:9:2: note: back in a.h\n"},
      {"quotes", 0, "halc: error: 'y' and 'x'\n"},
      {"quotes", 0, "halc: error: \u2018y\u2019 and \u2018x\u2019\n", {{"SCENARIO_LOCALE", "C.UTF-8"}}},
  };
}

// Backtrace frames depend on the build; the goldens leave them out.
std::string without_frames(const std::string& err) {
  // A frame is two lines, an address with a function name and then a tab with the place: "0x4012ab
  // frob" and "\tfoo.cc:12" vanish together. A frame printed in another shape would stay in the
  // text and fail the comparison.
  std::string out = std::regex_replace(err, std::regex("0x[0-9a-f]+ [^\n]*\n\t[^\n]*\n"), "");
  // This request is tied to the backtrace, so it goes as well; InternalErrorBacktrace is the test
  // that requires it.
  return std::regex_replace(out, std::regex("Please include the complete backtrace[^\n]*\n"), "");
}

// Failures are recorded with EXPECT, so one wrong row does not hide the ones after it. The message
// names the scenario alone; for a scenario with several rows, the expected text tells which row it
// was.
TEST(Diagnostics, GoldenTexts) {
  harness::Temp_dir dir;
  // Has to be written before the first run, and the directory has to outlive the last one, since
  // the children open the file for their excerpts.
  dir.write("x.c", source_text);
  std::string program = DIAG_SCENARIOS;
  for (const Golden& g : goldens()) {
    harness::Run_options opts;
    // Running inside the directory lets the source be named plainly "x.c", which is the name the
    // golden texts show; a full path would differ from run to run.
    opts.cwd = dir.path();
    opts.env = g.env;
    // Added after the row's environment is copied in, because that assignment replaces the whole
    // map.
    opts.env["SCENARIO_SOURCE"] = "x.c";
    harness::Run_result r = harness::run({program, g.scenario}, opts);
    EXPECT_EQ(without_frames(r.err), g.err) << g.scenario;
    EXPECT_EQ(r.status, g.status) << g.scenario;
  }
}

// Works on the raw output, without the frame filter. No source file is supplied, as this scenario
// reports without a location.
TEST(Diagnostics, InternalErrorBacktrace) {
  harness::Run_result r = harness::run({DIAG_SCENARIOS, "ice-backtrace"});
  EXPECT_EQ(r.status, 4);
  // The program's own frames, innermost first, and none of the report's;
  // the walk ends at main. The names are as the host compiler's debug
  // information gives them: plain, or qualified with their parameters.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("^halc: internal compiler error: deep trouble\n"
                        "0x[0-9a-f]+ (\\(anonymous namespace\\)::)?ice_inner(\\(\\))?\n"
                        "\t[^\n]*diag_scenarios.cc:[0-9]+\n"
                        "0x[0-9a-f]+ (\\(anonymous namespace\\)::)?ice_outer(\\(\\))?\n"
                        "\t[^\n]*diag_scenarios.cc:[0-9]+\n")))
      << r.err;
  // The reporter's own functions live in that file, so its name would appear if their frames were
  // not skipped.
  EXPECT_EQ(r.err.find("diagnostic.cc"), std::string::npos);
  // The leading space and the newline match a whole function name at the end of a frame line, so a
  // longer name that merely contains "main" does not count.
  EXPECT_EQ(r.err.find(" main\n"), std::string::npos);
  EXPECT_NE(r.err.find("Please include the complete backtrace with any bug report.\n"),
            std::string::npos);
}

// The order matters: the environment is fixed first, because automatic mode looks at the terminal
// type and an inherited HALC_COLORS could change the colours checked below. Both changes stay in
// force for the rest of the process.
TEST(Diagnostics, ColourModes) {
  setenv("TERM", "dumb", 1);
  unsetenv("HALC_COLORS");
  EXPECT_FALSE(colorize_init(COLORIZE_AUTO));
  EXPECT_FALSE(colorize_init(COLORIZE_NEVER));
  // Forced colour wins over the dumb terminal that made automatic mode say no.
  EXPECT_TRUE(colorize_init(COLORIZE_ALWAYS));
  // The name is passed with its length, here the six characters of "range2". The result is the
  // same select-and-erase pair that the C macro spells.
  EXPECT_STREQ(color_start(true, "range2", 6), "\033[34m\033[K");
  // An unknown name gives an empty string and not null, so the result can be printed without a
  // check. The two lines below expect the same when colour is off.
  EXPECT_STREQ(color_start(true, "nonesuch", 8), "");
  EXPECT_STREQ(color_start(false, "error", 5), "");
  EXPECT_STREQ(color_end(false), "");
}

// With the prefix repeated on every line, a 52-character prefix leaves 80 - 52 = 28 columns for
// text. The printer then allows 32 more than the requested width, 112 in all. The "wrap" scenario
// shows the same effect, with a first line of 68 columns at width 40.
TEST(Diagnostics, PrinterPrefixLength) {
  pp_printer pp(nullptr, 80);
  // Set before the prefix is installed, as the line limit depends on both and is read straight
  // after.
  pp.rule = PP_PREFIX_EVERY_LINE;
  char prefix[] = "0123456789012345678901234567890123456789012345678901";  // 52 characters
  pp_install_prefix(&pp, prefix);
  EXPECT_EQ(pp.max_length, 80 + 32);
  // The prefix is a local array declared after pp, so it ends first; clearing the pointer keeps pp
  // from holding on to it.
  pp.prefix = nullptr;
}

// First the decoder, which returns the number of bytes used or 0 for a bad sequence, then the
// conversion of identifiers for a locale that is not UTF-8.
TEST(Diagnostics, IdentifierForLocale) {
  long v;
  // C3 A9 carries the bits 00011 and 101001, which join to 0xE9.
  EXPECT_EQ(utf8_char_decode(reinterpret_cast<const unsigned char*>("\xc3\xa9"), 2, &v), 2);
  EXPECT_EQ(v, 0xe9);
  // C0 80 is an overlong form of U+0000, which UTF-8 forbids; the value is set to -1 as well.
  EXPECT_EQ(utf8_char_decode(reinterpret_cast<const unsigned char*>("\xc0\x80"), 2, &v), 0);
  EXPECT_EQ(v, -1);
  // ED A0 80 would be U+D800, a surrogate, which is not a valid character in UTF-8.
  EXPECT_EQ(utf8_char_decode(reinterpret_cast<const unsigned char*>("\xed\xa0\x80"), 3, &v), 0);
  // These globals are set by hand to imitate an ASCII locale and are not put back, so a test added
  // after this one would see them.
  locale_is_utf8 = false;
  locale_charset_name = "ANSI_X3.4-1968";
  char* s = pp_identifier_for_locale("caf\xc3\xa9");
  // A character the locale cannot show becomes \U with eight hex digits, while control bytes, as
  // below, become three octal digits.
  EXPECT_STREQ(s, "caf\\U000000e9");
  free(s);
  s = pp_identifier_for_locale("a\x01");
  EXPECT_STREQ(s, "a\\001");
  free(s);
  const char* plain = "plain";
  // Compares pointers, not text: a name that needs no change comes back as the argument itself.
  // Such a result must not be freed, unlike the two converted ones above.
  EXPECT_EQ(pp_identifier_for_locale(plain), plain);
}

}  // namespace
