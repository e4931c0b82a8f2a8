// Linker scripts: tokens, syntax errors with their places, expressions,
// version scripts and dynamic lists, and a real C library script as input.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expression.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "layout.h"
#include "output.h"
#include "parameters.h"
#include "script.h"
#include "script_driver.h"
#include "script_grammar.hh"
#include "symbols.h"
#include "test_options.h"

namespace vantor {
namespace {

// Puts the process-wide parameters into a state that layout and evaluation code can use, without a
// real command line. Tests that parse and evaluate in this process call it before they build a
// layout or a symbol table. The argument array is static, so pointers to it stay valid after the
// return.
void setup() {
  static const char* const argv[] = {"x.o"};
  register_test_options(1, argv);
  parameters_force_valid_target();
}

// Reads the running total of the whole process. It carries over from one row or test to the next,
// so callers compare it before and after a step and do not expect a fixed number.
int error_count() { return parameters->errors()->error_count(); }

// The tokens of a text, one word each: N:text, Q:text, I:value, O:code, BAD.
std::string tokens(const std::string& text, int mode) {
  // The length is passed apart from the pointer, so the lexer can see a NUL byte inside the text
  // and does not take it for the end.
  Script_lexer lexer(text.c_str(), text.size(), mode, 0);
  std::string out;
  // The loop has no exit of its own: it returns at the end token or at the first bad one. Tokens
  // behind a bad one therefore never show up in an expected string.
  for (;;) {
    const Script_token& t = lexer.next_token();
    // The separator goes in before the kind is looked at, so END and BAD are set apart too, while
    // a text without tokens gives a bare END with no leading blank.
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case Script_token::KIND_END: return out + "END";
      case Script_token::KIND_BAD: return out + "BAD@" + std::to_string(t.line) + ":" +
                                          std::to_string(t.position);
      case Script_token::KIND_NAME: out += "N:" + std::string(t.text, t.length); break;
      case Script_token::KIND_QUOTED: out += "Q:" + std::string(t.text, t.length); break;
      // The token keeps its text and is converted here. A conversion that fails prints I:? and the
      // loop goes on: 09 starts like an octal number, has a digit that octal lacks, and still
      // counts as one number token.
      case Script_token::KIND_NUMBER: {
        uint64_t v = 0;
        out += Script_lexer::integer_value(t, &v) ? "I:" + std::to_string(v) : "I:?";
        break;
      }
      // A code below 256 is the operator's own character. A longer operator has a token number
      // from the generated grammar header, printed in decimal, so += appears as O:258. Renumbering
      // the grammar's tokens changes those expected strings.
      case Script_token::KIND_OPERATOR:
        out += t.operator_code < 256 ? std::string("O:") + static_cast<char>(t.operator_code)
                                     : "O:" + std::to_string(t.operator_code);
        break;
    }
  }
}

// The mode decides where a name ends. In script mode a-b, a=b and a,b are single names, as file
// names need; in expression mode a-b splits at the minus; in version mode a::b stays whole while
// a:b splits at the colon.
TEST(Script_lexer, tokens_by_mode) {
  struct Row {
    const char* text;
    int mode;
    const char* want;
  };
  // Numbers follow C prefixes plus a K or M suffix in either case: 010 is 8, 2m is 2 * 1048576 =
  // 2097152, and 0x1fK is 31 * 1024 = 31744. BAD gives line and column, both from 1, of where the
  // bad token starts: the unclosed quote on the second line is its 8th character, hence 2:8. A tab
  // counts as one column, so the byte after x and a tab is at 1:3. An unclosed comment is bad, but
  // a # comment may run to the end of the text.
  const Row rows[] = {
      {"010 0x10 4K 2m 0x1fK", MODE_SCRIPT, "I:8 I:16 I:4096 I:2097152 I:31744 END"},
      {"0xg", MODE_SCRIPT, "I:0 N:xg END"},
      {"09", MODE_SCRIPT, "I:? END"},
      {"/usr/lib/libc.so a-b a=b a,b", MODE_SCRIPT, "N:/usr/lib/libc.so N:a-b N:a=b N:a,b END"},
      {"a-b", MODE_EXPRESSION, "N:a O:- N:b END"},
      {"*= /= += -= &= |= <<= >>= * x", MODE_SCRIPT,
       "N:*= N:/= O:258 O:259 O:264 O:265 O:262 O:263 O:* N:x END"},
      {"a::b a:b a::*", MODE_VERSION, "N:a::b N:a O:: N:b N:a::* END"},
      {"~ ~a", MODE_SCRIPT, "O:~ N:~a END"},
      {"~a", MODE_VERSION, "O:~ N:a END"},
      {"\"SECTIONS\" x", MODE_SCRIPT, "Q:SECTIONS N:x END"},
      {"a /* one\ntwo */ \"open\n", MODE_SCRIPT, "N:a BAD@2:8"},
      {"a # note\n\f", MODE_SCRIPT, "N:a BAD@2:1"},
      {"x\t\x80", MODE_SCRIPT, "N:x BAD@1:3"},
      {"/* never closed", MODE_SCRIPT, "BAD@1:1"},
      {"a # to the end", MODE_SCRIPT, "N:a END"},
  };
  // Streaming the text into the failure message tells which row went wrong, since the loop gives
  // every row the same source line.
  for (const Row& r : rows) EXPECT_EQ(tokens(r.text, r.mode), r.want) << r.text;
  // A NUL byte inside the text.
  std::string nul("a\0b", 3);
  // The explicit length of 3 keeps the byte and the b behind it in the string. The expected place,
  // column 2, is the NUL itself.
  EXPECT_EQ(tokens(nul, MODE_SCRIPT), "N:a BAD@1:2");
}

// Runs the program once for each case and checks its exit status and its messages. Two endings
// matter. "Unable to parse" means the parser gave up. "No input files" means the parse went on to
// the end, with or without errors reported on the way, and the link stopped later because the case
// names no object.
TEST(Script_grammar, syntax_errors_name_the_place) {
  // Wraps one message in the program's prefix and the closing fatal line for s.ld. Cases with
  // another file, with two messages, or with a version script or dynamic list spell out the whole
  // text, as their closing line differs.
  auto err = [](const std::string& text) {
    return harness::exact("jex.vantor: error: " + text +
                          "\njex.vantor: fatal error: unable to parse script file s.ld\n");
  };
  // One operand too many for the deepest tree the linker evaluates, inside
  // parentheses that are never closed: the tree is refused before the
  // syntax error would destroy it.
  std::string deep = "x = (1";
  // Addition groups to the left, so each +1 puts the whole sum so far one level further down. The
  // length follows max_depth, so the case still crosses the limit when that constant changes.
  for (unsigned i = 0; i < Expression::max_depth + 1; ++i) deep += "+1";
  // The column has to be taken before the semicolon is appended. The text is then 6 characters
  // plus 2 for each addition, and the next column is that of the semicolon, the token at which the
  // parser reports the depth.
  std::string deep_place = "s.ld:1:" + std::to_string(deep.size() + 1);
  deep += ";\n";
  // Places are those of the offending token, from 1: in "x = 1 +;" the semicolon is the 8th
  // character, so 2:8 on the second line. A token the lexer refuses reads as the end of the file
  // to the parser, which is why a bad number or an open quote gives two errors at one place.
  // Messages name the keyword and not its spelling, so org is reported as ORIGIN. Cases that use
  // contains leave room for other messages around the one they look for.
  std::vector<harness::Program_case> cases = {
      {.name = "an expression too deep to evaluate",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err(deep_place + ": expression nested too deeply"),
       .files = {{"s.ld", deep}}},
      {.name = "a script that includes itself",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: s.ld:2:9: INCLUDE nested too deeply\n"
                             "jex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "x = 1;\nINCLUDE s.ld\n"}}},
      {.name = "number with a digit beyond octal",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: s.ld:2:9: invalid number '09'\n"
                             "jex.vantor: error: s.ld:2:9: syntax error, unexpected $end\n"
                             "jex.vantor: fatal error: unable to parse script file s.ld\n"),
       .files = {{"s.ld", "/* a comment\n */ x = 09;\n"}}},
      {.name = "reserved keyword",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err("s.ld:1:1: syntax error, unexpected NOCROSSREFS, expecting $end"),
       .files = {{"s.ld", "NOCROSSREFS(a b)\n"}}},
      {.name = "divide-assign is a name at the top",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err("s.ld:1:3: syntax error, unexpected STRING"),
       .files = {{"s.ld", "x /= 2;\n"}}},
      {.name = "operand missing",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err("s.ld:2:8: syntax error, unexpected ';'"),
       .files = {{"s.ld", "SECTIONS { .text : { *(.text) } }\nx = 1 +;\n"}}},
      {.name = "a few expected tokens are listed",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err("s.ld:1:11: syntax error, unexpected STRING, expecting ','"),
       .files = {{"s.ld", "ASSERT(1  x"}}},
      {.name = "unclosed quote",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: s.ld:1:9: invalid character\n"
                             "jex.vantor: error: s.ld:1:9: syntax error, unexpected $end, "
                             "expecting STRING or QUOTED_STRING\n"
                             "jex.vantor: fatal error: unable to parse script file s.ld\n"),
       .files = {{"s.ld", "ENTRY ( \"main\n)"}}},
      {.name = "keyword names need quotes",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = err("s.ld:1:1: syntax error, unexpected ORIGIN, expecting $end"),
       .files = {{"s.ld", "org = 1;\n"}}},
      {.name = "defsym has no keywords",
       .args = {"--defsym", "x=ALIGN(4)", "-T", "s.ld"},
       .status = 1,
       .err = harness::contains("error: command line:1:8: syntax error, unexpected '(', "
                                "expecting $end\n"),
       .files = {{"s.ld", ""}}},
      // Errors of the commands: the parse goes on, the link stops later.
      {.name = "PROVIDE of dot",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: invalid use of PROVIDE for dot symbol\n"
                             "jex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "PROVIDE(. = 1);\n"}}},
      {.name = "DATA_SEGMENT_ALIGN outside SECTIONS",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: s.ld:2:38: DATA_SEGMENT_ALIGN not in SECTIONS "
                             "clause\njex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "\nx = DATA_SEGMENT_ALIGN(0x1000, 0x1000);\n"}}},
      {.name = "MEMORY attributes and regions",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact(
           "jex.vantor: error: s.ld:1:17: unknown MEMORY attribute\n"
           "jex.vantor: error: undefined memory region 'nosuch' referenced in ORIGIN expression\n"
           "jex.vantor: error: undefined memory region 'nosuch' referenced in LENGTH expression\n"
           "jex.vantor: error: s.ld:3:35: MEMORY region 'ram' not declared\n"
           "jex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "MEMORY { rom (rq) : ORIGIN = 0, LENGTH = 1K }\n"
                          "x = ORIGIN(nosuch) + LENGTH(nosuch);\n"
                          "SECTIONS { .text : { *(.text) } > ram }\n"}}},
      {.name = "PHDRS words and formats",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: s.ld:1:25: PHDRS syntax error\n"
                             "jex.vantor: error: format 'binaryx' not supported; treating as elf "
                             "(supported formats: elf, binary)\n"
                             "jex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "PHDRS { text PT_LOAD FOO; }\nTARGET(binaryx)\n"}}},
      {.name = "a dynamic list that does not parse",
       .args = {"--dynamic-list", "d.list"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: d.list:1:7: syntax error, unexpected '}', "
                             "expecting ';'\njex.vantor: fatal error: unable to parse "
                             "dynamic-list script file d.list\n"),
       .files = {{"d.list", "{ foo };\n"}}},
      {.name = "a version script that does not parse",
       .args = {"--version-script", "v.map"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: v.map:2:1: syntax error, unexpected $end, "
                             "expecting STRING or QUOTED_STRING or ';'\njex.vantor: fatal "
                             "error: unable to parse version script file v.map\n"),
       .files = {{"v.map", "V1 { foo; } V2\n"}}},
      {.name = "script debugging dumps the command line's scripts",
       .args = {"--debug=script", "-T", "s.ld", "--defsym", "q=x+1"},
       .status = 1,
       .err = harness::exact("jex.vantor: Dumping linker script\nx = 0x1\ny = 0x2\n"
                             "q = (x + 0x1)\njex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "x = 1, y = 2;\n"}}},
      {.name = "SEARCH_DIR under -nostdlib is silent",
       .args = {"-nostdlib", "-T", "s.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: fatal error: no input files\n"),
       .files = {{"s.ld", "SEARCH_DIR(/nonexistent)\n"}}},
      {.name = "unsupported section type goes on",
       .args = {"-T", "s.ld"},
       .status = 1,
       .err = harness::contains("error: s.ld:1:16: DSECT section type is unsupported\n"),
       .files = {{"s.ld", "SECTIONS { .a (DSECT) : { } }\n"}}},
      {.name = "version script language",
       .args = {"--version-script", "v.map", "-T", "s.ld"},
       .status = 1,
       .err = harness::contains("error: v.map:1:18: unrecognized version script language "
                                "'Ada'\n"),
       .files = {{"v.map", "V { extern \"Ada\" { f; }; };\n"}, {"s.ld", ""}}},
      {.name = "commands of -T scripts only, in an input script",
       .args = {"-L.", "in.ld"},
       .status = 1,
       .err = harness::exact(
           "jex.vantor: warning: in.ld:1:12: ignoring command OPTION; OPTION is only valid "
           "for scripts specified via -T/--script\n"
           "jex.vantor: warning: in.ld:2:14: ignoring SEARCH_DIR; SEARCH_DIR is only valid "
           "for scripts specified via -T/--script\n"
           "jex.vantor: error: in.ld:3:14: library name must be prefixed with -l\n"
           "jex.vantor: error: cannot find -lbar\n"),
       .files = {{"in.ld", "ENTRY(start)\nSEARCH_DIR(/x)\nGROUP(-lfoo -xbar)\n"},
                 {"libfoo.a", "!<arch>\n"}}},
      {.name = "VERSION in an input script",
       .args = {"in.ld"},
       .status = 1,
       .err = harness::contains("error: in.ld:1:9: invalid use of VERSION in input file\n"),
       .files = {{"in.ld", "VERSION { V1 { foo; }; }\n"}}},
      {.name = "a script for another target is skipped by a library search",
       .args = {"-Lone", "-Ltwo", "-lfoo"},
       .status = 1,
       .err = harness::exact(
           "jex.vantor: warning: skipping incompatible one/libfoo.so while searching for foo\n"
           "jex.vantor: error: cannot find second.o\n"),
       .files = {{"one/libfoo.so", "OUTPUT_FORMAT(elf64-alpha)\nINPUT(first.o)\n"},
                 {"two/libfoo.so", "OUTPUT_FORMAT(elf32-littlearm)\nINPUT(second.o)\n"}}},
      {.name = "the same script named in full is used",
       .args = {"one/libfoo.so"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: cannot find first.o\n"),
       .files = {{"one/libfoo.so", "OUTPUT_FORMAT(elf64-x86-64)\nINPUT(first.o)\n"}}},
      // A file a script names is looked for in the script's own directory,
      // then along -L; the directory the link runs in is not searched.
      {.name = "a script's files: its own directory, then -L",
       .args = {"-Lb", "a/list.ld"},
       .status = 1,
       .err = harness::exact("jex.vantor: error: cannot find cwd.o\n"),
       .files = {{"a/list.ld", "INPUT(here.o there.o cwd.o)\n"},
                 {"a/here.o", "!<arch>\n"},
                 {"b/there.o", "!<arch>\n"},
                 {"cwd.o", "!<arch>\n"}}},
      {.name = "an included script's files join the command line",
       .args = {"-T", "t.ld", "--debug=files"},
       .status = 1,
       .err = harness::contains("error: cannot find missing.o\n"),
       .files = {{"t.ld", "INCLUDE inc.ld\n"}, {"inc.ld", "INPUT(missing.o)\n"}}},
  };
  // The cases hold only the words after the program's name, so the name is given here once for all
  // of them.
  harness::check_program_cases("jex.vantor", cases);
}

// Parses "x = TEXT;" as a linker script and gives the tree.
const Expression* parse_expression(Script_settings* settings, const std::string& text) {
  // An expression cannot stand alone in a script, so it becomes the right side of an assignment.
  // The symbol x is just a carrier, and no caller looks at it.
  std::string script = "x = " + text + ";";
  Script_parse_context c("t.ld", script.c_str(), script.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  // The parser stores what it reads in these settings, so they have to be attached before the
  // parse starts.
  c.settings = settings;
  // Null stands for a text that did not parse. Callers either assert on it or pass only texts
  // known to parse, because they use the pointer at once.
  if (parse_script(&c) != 0) return nullptr;
  // The newest assignment is the one just parsed, even when the settings hold earlier ones. The
  // pointer is borrowed from the settings, which must outlive it. The script text and the context
  // end with this function, so the tree must not point into them.
  return settings->assignments().back()->value.get();
}

// Checks three things for each text: the value, how many errors evaluating it reports, and how the
// tree prints. The printed form has parentheses around each operation, which shows how precedence
// grouped the operands.
TEST(Script_expression, values_and_printed_forms) {
  setup();
  struct Row {
    const char* text;
    uint64_t value;
    // Errors reported by evaluation alone. An error does not stop it: 5 / 0 reports one and gives
    // 0, and ". + 1" reports one, takes dot as 0 and gives 1.
    int errors;
    const char* printed;  // null: not checked
  };
  // Arithmetic is on unsigned 64-bit values, so -1 > 0 is 1. ALIGN rounds up to a multiple of any
  // number, ALIGN(5, 3) being 6, and an alignment of 0 or 1 changes nothing, so 7 + 7 = 14. A
  // shift by 64 or more gives 0, where the plain C++ operator would be undefined. && evaluates
  // both sides, so "0 && nosuch" still reports the missing symbol, while ?: leaves the branch not
  // taken alone. SIZEOF_HEADERS is 52, the ELF32 file header with no program headers yet.
  const Row rows[] = {
      {"-1", ~uint64_t{0}, 0, "(- 0x1)"},
      {"-1 > 0", 1, 0, nullptr},
      {"1 + 2 * 3", 7, 0, "(0x1 + (0x2 * 0x3))"},
      {"1 - 2 - 3", static_cast<uint64_t>(-4), 0, "((0x1 - 0x2) - 0x3)"},
      {"0 ? 1 : 0 ? 2 : 3", 3, 0, "(0x0 ? 0x1 : (0x0 ? 0x2 : 0x3))"},
      {"-2 * 3", static_cast<uint64_t>(-6), 0, "((- 0x2) * 0x3)"},
      {"5 / 0", 0, 1, nullptr},
      {"5 % 0", 0, 1, nullptr},
      {"ALIGN(0x1001, 0x1000)", 0x2000, 0, "ALIGN(0x1001, 0x1000)"},
      {"ALIGN(5, 3)", 6, 0, nullptr},
      {"ALIGN(7, 0) + ALIGN(7, 1)", 14, 0, nullptr},
      {"1 << 64", 0, 0, nullptr},
      {"1 << 63", uint64_t{1} << 63, 0, nullptr},
      {"0x8000000000000000 >> 200", 0, 0, nullptr},
      {"MAX(3, 9) + MIN(3, 9)", 12, 0, "(MAX(0x3, 0x9) + MIN(0x3, 0x9))"},
      {"0 && nosuch", 0, 1, nullptr},
      {"1 ? 2 : nosuch", 2, 0, nullptr},
      {"DEFINED(nosuch)", 0, 0, "DEFINED(nosuch)"},
      {"SIZEOF_HEADERS", 52, 0, "SIZEOF_HEADERS"},
      {"SEGMENT_START(\".rodata\", 0x8000)", 0x8000, 0, "SEGMENT_START(\".rodata\", 0x8000)"},
      {"CONSTANT(MAXPAGESIZE) >= CONSTANT(COMMONPAGESIZE)", 1, 0, nullptr},
      {"SIZEOF(.nosuch)", 0, 1, "SIZEOF(.nosuch)"},
      {". + 1", 1, 1, nullptr},
      {"ALIGN(8)", 0, 1, "ALIGN(., 0x8)"},
      {"ABSOLUTE(4) & 6 | 1 ^ 3", 6, 0, nullptr},
      {"4K == 4096 && 1M != 0", 1, 0, nullptr},
  };
  // Stays empty for all rows, so a name such as nosuch is undefined in each of them.
  Global_symbol_table symtab;
  for (const Row& r : rows) {
    // Fresh settings for each row keep one row's assignment out of the next. The layout holds a
    // pointer to them, so it is declared second and destroyed first.
    Script_settings settings;
    Output_layout layout(&settings);
    const Expression* e = parse_expression(&settings, r.text);
    ASSERT_NE(e, nullptr) << r.text;
    // Counted after the parse, so that the difference covers evaluation only.
    int before = error_count();
    testing::internal::CaptureStderr();
    uint64_t v = e->eval_without_dot(&symtab, &layout, true);
    // The captured text has to be fetched before the next row starts a new capture. It is used
    // just to explain a wrong error count.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, r.value) << r.text;
    EXPECT_EQ(error_count() - before, r.errors) << r.text << "\n" << err;
    // Printing comes after evaluation, so the row also shows that evaluating leaves the tree's
    // form as it was.
    if (r.printed != nullptr) {
      EXPECT_EQ(e->to_string(), r.printed) << r.text;
    }
  }
}

// Covers the wording of evaluation errors, then the extra inputs and results of eval_at_dot, then
// dot inside SECTIONS. One Script_settings serves the whole test, and each parsed text adds
// another assignment to it.
TEST(Script_expression, messages_dot_and_alignment) {
  setup();
  Global_symbol_table symtab;
  Script_settings settings;
  Output_layout layout(&settings);
  // The capture starts before the parse, so messages from parsing and from evaluation both land in
  // the result. The value is dropped. The text must parse, since the tree is used without a check
  // for null.
  auto eval_err = [&](const char* text) {
    testing::internal::CaptureStderr();
    parse_expression(&settings, text)->eval_without_dot(&symtab, &layout, true);
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_NE(eval_err("u + 1").find("error: undefined symbol 'u' referenced in expression\n"),
            std::string::npos);
  EXPECT_NE(eval_err("5 / 0").find("error: div by zero\n"), std::string::npos);
  EXPECT_NE(eval_err("5 % 0").find("error: mod by zero\n"), std::string::npos);
  // An unknown constant is reported once, when parsed, and stands for the
  // maximum page size.
  std::string unknown = eval_err("CONSTANT(FOO) == CONSTANT(MAXPAGESIZE)");
  EXPECT_NE(unknown.find("error: unknown constant FOO\n"), std::string::npos) << unknown;
  // The helper above returns messages only, so the text is parsed a second time for its value.
  // Both sides are the maximum page size and the comparison gives 1.
  EXPECT_EQ(parse_expression(&settings, "CONSTANT(FOO) == CONSTANT(MAXPAGESIZE)")
                ->eval_without_dot(&symtab, &layout, true),
            1u);
  EXPECT_NE(eval_err(".").find(
                "error: invalid reference to dot symbol outside of SECTIONS clause\n"),
            std::string::npos);
  EXPECT_NE(eval_err("SIZEOF(.x)").find(
                "error: SIZEOF called on nonexistent output section '.x'\n"),
            std::string::npos);
  EXPECT_NE(eval_err("ASSERT(0, \"no good\")").find("error: no good\n"), std::string::npos);

  // The alignment a value is known to have, and dot inside an output section.
  const Expression* e = parse_expression(&settings, "ALIGN(., 12)");
  // This argument goes in and comes out. At dot 0x101, which is 257, the next multiple of 12 is 22
  // * 12 = 264. ALIGN raises the alignment from 4 to 8, the largest power of two not above 12.
  uint64_t alignment = 4;
  Output_section* section = nullptr;
  EXPECT_EQ(e->eval_at_dot(&symtab, &layout, true, 0x101, nullptr, &section, &alignment, false),
            264u);
  EXPECT_EQ(alignment, 8u);
  // A starting value above 8 must survive, which shows that evaluation can raise the alignment but
  // does not lower it. The value was checked above, so this call ignores it.
  alignment = 16;
  e->eval_at_dot(&symtab, &layout, true, 0x101, nullptr, &section, &alignment, false);
  EXPECT_EQ(alignment, 16u);

  // The last argument decides how a plain number is read inside an output section. With true, 0x10
  // is an offset into .text, so the value is 0x8000 + 0x10 = 0x8010 and the section comes back as
  // .text. With false it stays the absolute 0x10.
  Output_section text(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  text.set_address(0x8000);
  const Expression* dot = parse_expression(&settings, "0x10");
  EXPECT_EQ(dot->eval_at_dot(&symtab, &layout, true, 0x8000, &text, &section, nullptr, true),
            0x8010u);
  EXPECT_EQ(section, &text);
  EXPECT_EQ(dot->eval_at_dot(&symtab, &layout, true, 0x8000, &text, &section, nullptr, false),
            0x10u);
  // The variable still held .text from the call before, so null here proves that an absolute
  // result clears it.
  EXPECT_EQ(section, nullptr);

  // DATA_SEGMENT_ALIGN needs SECTIONS; inside it, it keeps the page offset.
  testing::internal::CaptureStderr();
  std::string script = "SECTIONS { . = DATA_SEGMENT_ALIGN(0x1000, 0x1000); }";
  Script_parse_context c("t.ld", script.c_str(), script.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  // The settings are the ones used above. The earlier texts were assignments outside SECTIONS, so
  // they added no statement there and the list below has exactly one entry.
  c.settings = &settings;
  ASSERT_EQ(parse_script(&c), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto& statements = settings.sections_command().top_statements();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].kind, Script_statement::DOT_ASSIGNMENT);
  // Dot is rounded up to the next page and its offset within the page is added back: 0x20345 goes
  // to 0x21000, and 0x345 more gives 0x21345. Keeping the offset lets the address and the file
  // position stay equal modulo the page size.
  EXPECT_EQ(statements[0].expression->eval_at_dot(&symtab, &layout, true, 0x20345, nullptr,
                                                  &section, nullptr, false),
            0x21000u + 0x345u);
}

// Parses one script that uses many commands and inspects the model it leaves in the settings:
// symbols, assignments, regions, segments, the output section and its statements. The lists keep
// script order, so the indexes below count along the text.
TEST(Script_settings, commands_and_sections_model) {
  setup();
  Script_settings settings;
  std::string script =
      "EXTERN(ext1 ext2, ext3)\n"
      "PROVIDE(p = 1); HIDDEN(h = 2), a += 4;\n"
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K  ram (!w) : o = 0, l = 1 }\n"
      "PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5); odd PT_NONE; }\n"
      "SECTIONS {\n"
      "  .text 4+foo : AT(0x100) { KEEP(*(.init)) *(SORT(.text.*) .text) BYTE(1) SHORT(2)"
      " QUAD(3) } > rom :text = 0x90\n"
      "  v = ORIGIN(rom) + LENGTH(rom);\n"
      "}\n";
  Script_parse_context c("t.ld", script.c_str(), script.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  c.settings = &settings;
  testing::internal::CaptureStderr();
  // Taken before the parse, because the one expected error comes from the parse itself.
  int before = error_count();
  // The result is zero although an error is reported: an unknown segment type is a fault of the
  // command and not of the syntax, so parsing goes on to the end.
  ASSERT_EQ(parse_script(&c), 1 - 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_count() - before, 1) << err;
  EXPECT_NE(err.find("t.ld:4:50: unknown PHDR type (try integer)"), std::string::npos) << err;

  // Names listed in EXTERN count as referenced, with or without a comma between them.
  EXPECT_TRUE(settings.refers_to_symbol("ext2"));
  EXPECT_FALSE(settings.refers_to_symbol("a"));  // a += 4 defines a
  EXPECT_FALSE(settings.refers_to_symbol("p"));
  // The assignment inside SECTIONS is one of them too, marked as such.
  ASSERT_EQ(settings.assignments().size(), 4u);
  // The order is p, h, a and then v. Index 3 is v, the one written inside SECTIONS.
  EXPECT_FALSE(settings.assignments()[0]->in_sections);
  EXPECT_TRUE(settings.assignments()[3]->in_sections);
  EXPECT_TRUE(settings.assignments()[0]->provide);
  EXPECT_TRUE(settings.assignments()[1]->hidden);
  // A compound assignment is stored as a plain one whose value reads the symbol again, so later
  // code needs no special case for +=.
  EXPECT_EQ(settings.assignments()[2]->value->to_string(), "(a + 0x4)");
  EXPECT_TRUE(settings.has_pending_assignment("h"));

  const Sections_command& s = settings.sections_command();
  ASSERT_EQ(s.memory_regions().size(), 2u);
  // Regions come in script order, rom then ram. The exclamation mark in ram's attributes inverts
  // the set that follows it, so its value is large although one letter is written.
  EXPECT_EQ(s.memory_regions()[0].attributes, 5u);
  EXPECT_EQ(s.memory_regions()[1].attributes, 25u);
  // The suffix is applied when the number is read: 64K is 65536, printed as 0x10000.
  EXPECT_EQ(s.memory_regions()[0].length->to_string(), "0x10000");
  ASSERT_EQ(s.phdrs().size(), 2u);
  EXPECT_EQ(s.phdrs()[0].type, 1u);
  EXPECT_TRUE(s.phdrs()[0].info.filehdr && s.phdrs()[0].info.phdrs);
  EXPECT_EQ(s.phdrs()[0].info.flags, 5u);
  // The segment whose type was not recognised stays in the list with type 0, so later indexes do
  // not shift.
  EXPECT_EQ(s.phdrs()[1].type, 0u);
  ASSERT_EQ(s.output_sections().size(), 1u);
  const Script_output_section& text = *s.output_sections()[0];
  EXPECT_EQ(text.name, ".text");
  // The number ends at the plus sign, so 4+foo is read as a sum. The last part of this test shows
  // what happens when the name comes first.
  EXPECT_EQ(text.header.address->to_string(), "(0x4 + foo)");
  EXPECT_EQ(text.header.load_address->to_string(), "0x100");
  EXPECT_EQ(text.memory_region, "rom");
  // The segment list is held through a pointer, so it has to be checked before the next line reads
  // through it.
  ASSERT_NE(text.trailer.phdrs, nullptr);
  EXPECT_EQ(*text.trailer.phdrs, std::vector<std::string>{"text"});
  // In order: the KEEP pattern, the plain pattern with SORT, then BYTE, SHORT and QUAD. A pattern
  // with several section names is one statement that holds a list of them.
  ASSERT_EQ(text.statements.size(), 5u);
  EXPECT_TRUE(text.statements[0].input.keep);
  EXPECT_EQ(text.statements[1].input.sections[0].sort, 1);
  EXPECT_EQ(text.statements[2].data_size, 1);
  EXPECT_TRUE(text.statements[3].data_signed);
  EXPECT_FALSE(text.statements[4].data_signed);
  ASSERT_EQ(s.top_statements().size(), 2u);
  EXPECT_EQ(s.top_statements()[0].kind, Script_statement::OUTPUT_SECTION);
  // The regions are found without a symbol table or a layout, which is why nulls will do here. The
  // sum is 0x1000 + 0x10000 = 0x11000.
  EXPECT_EQ(s.top_statements()[1].assignment->value->eval_without_dot(nullptr, nullptr, false),
            0x11000u);

  // The token after an output section's name is still read as a script
  // name: foo+4 there is one symbol, 4+foo an expression.
  Script_settings second;
  std::string header = "SECTIONS { .a foo+4 : { } .b 4+foo : { } }";
  Script_parse_context h("t.ld", header.c_str(), header.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  h.settings = &second;
  ASSERT_EQ(parse_script(&h), 0);
  ASSERT_EQ(second.sections_command().output_sections().size(), 2u);
  // A sum would print in parentheses, as the second section's address does. The bare text shows
  // that foo+4 became the name of one symbol.
  EXPECT_EQ(second.sections_command().output_sections()[0]->header.address->to_string(),
            "foo+4");
  EXPECT_EQ(second.sections_command().output_sections()[1]->header.address->to_string(),
            "(0x4 + foo)");
}

// Parses a version script (or dynamic list) into rules and finalizes them.
std::string lookup(const std::string& text, const std::vector<std::string>& names,
                   bool dynamic_list = false) {
  Script_settings settings;
  // The lexer mode and the kind of parse must change together: the first decides how words are
  // split and which are keywords, the second which grammar applies.
  Script_parse_context c("v.map", text.c_str(), text.size(),
                         dynamic_list ? MODE_DYNAMIC_LIST : MODE_VERSION,
                         dynamic_list ? PARSING_DYNAMIC_LIST : PARSING_VERSION_SCRIPT);
  c.settings = &settings;
  // The capture spans the parse, the building of the tables and the lookups, so a conflict is
  // caught whichever of them reports it.
  testing::internal::CaptureStderr();
  int parsed = parse_script(&c);
  // Must come before the lookups. Rows without any names still expect conflict messages, so those
  // cannot depend on a symbol being looked up.
  settings.version_script_rules().ensure_lookup_tables();
  std::string out;
  // Each name becomes one word with a blank after it: "foo=V1:g " for a global, ":l" for a local,
  // "x=none " when no pattern matches. Without a version name the part after the equals sign is
  // empty, as in "foo=:g ".
  for (const std::string& n : names) {
    std::string version;
    bool global = false;
    if (!settings.version_script_rules().get_symbol_version(n.c_str(), &version, &global))
      out += n + "=none ";
    else
      out += n + "=" + version + (global ? ":g " : ":l ");
  }
  std::string err = testing::internal::GetCapturedStderr();
  if (parsed != 0) out += "[parse failed] ";
  // Keep only the message texts.
  for (size_t p = 0; (p = err.find("error: ", p)) != std::string::npos;) {
    size_t end = err.find('\n', p);
    out += "{" + err.substr(p, end - p) + "}";
    p = end;
  }
  // A second pass over the same text, so warnings follow all errors in the result whatever order
  // they were printed in.
  for (size_t p = 0; (p = err.find("warning: ", p)) != std::string::npos;) {
    size_t end = err.find('\n', p);
    out += "{" + err.substr(p, end - p) + "}";
    p = end;
  }
  return out;
}

// Each row gives a version script, the names to look up and the one string that lookup makes of
// answers and messages together.
TEST(Version_script, versions_bindings_and_conflicts) {
  setup();
  struct Row {
    const char* text;
    // Mangled names as the object file would have them. The list is empty where a row is about
    // messages alone.
    std::vector<std::string> names;
    const char* want;
  };
  // Named exactly in two versions, foo keeps the first and a warning says so. With patterns the
  // later version wins: foo matches f* in V1 and fo* in V2 and gets V2, while fa matches just f*
  // and gets V1. An exact name goes before a bare asterisk, so foo is global although local: *
  // matches it too. C++ patterns compare with the demangled name: _ZN2ns4gateEi is ns::gate(int)
  // and matches ns::g*, but the unmangled text "ns::f()" is no C++ symbol and matches nothing.
  const Row rows[] = {
      {"V1 { global: foo; local: *; };", {"foo", "bar"}, "foo=V1:g bar=V1:l "},
      {"V1 { foo; }; V2 { foo; } V1;",
       {"foo"},
       "foo=V1:g {warning: using 'V1' as version for 'foo' which is also named in version "
       "'V2' in script}"},
      {"V1 { global: foo; local: foo; };",
       {},
       "{error: 'foo' appears as both a global and a local symbol for version 'V1' in "
       "script}"},
      {"V1 { f*; }; V2 { fo*; };", {"foo", "fa", "x"}, "foo=V2:g fa=V1:g x=none "},
      {"V1 { local: *; }; V2 { local: *; };",
       {"z"},
       "z=V2:l {warning: wildcard match appears in both version 'V1' and 'V2' in script}"},
      {"V1 { global: *; local: *; };",
       {},
       "{error: wildcard match appears as both global and local in version 'V1' in script}"},
      {"{ foo; };", {"foo"}, "foo=:g "},
      {"V1 { extern \"C++\" { \"ns::f()\"; ns::g*; }; };",
       {"_ZN2ns1fEv", "_ZN2ns4gateEi", "_ZN2ns1hEv", "ns::f()"},
       "_ZN2ns1fEv=V1:g _ZN2ns4gateEi=V1:g _ZN2ns1hEv=none ns::f()=none "},
      {"V1 { global: extern; };", {"extern"}, "extern=V1:g "},
  };
  for (const Row& r : rows) EXPECT_EQ(lookup(r.text, r.names), r.want) << r.text;

  // Backslashes escape wildcards (patterns made by the rules' builder).
  std::string name;
  // The pattern is a\*b once C++ has read the literal. It has no live wildcard, so the function
  // returns true and gives the name with the backslash removed. The unescaped star below is a
  // wildcard, and the answer is false.
  EXPECT_TRUE(version_pattern_exact_name("a\\*b", &name));
  EXPECT_EQ(name, "a*b");
  EXPECT_FALSE(version_pattern_exact_name("a*b", &name));
}

// Dynamic lists go through the same rules as version scripts, with an empty version name and
// global binding for what they list. The second half checks how a version script prints.
TEST(Version_script, dynamic_lists_and_printing) {
  setup();
  EXPECT_EQ(lookup("{ foo; extern \"C++\" { \"ns::f()\"; }; }; { b?r; };",
                   {"foo", "_ZN2ns1fEv", "bar", "baz"}, true),
            "foo=:g _ZN2ns1fEv=:g bar=:g baz=none ");
  // "global" is an ordinary name in a dynamic list.
  EXPECT_EQ(lookup("{ global; };", {"global"}, true), "global=:g ");

  Script_settings settings;
  std::string text =
      "V1 { global: foo; \"exact\"; extern \"C++\" { ns::*; }; local: *; };\n"
      "V2 { bar; } V1;\n";
  Script_parse_context c("v.map", text.c_str(), text.size(), MODE_VERSION,
                         PARSING_VERSION_SCRIPT);
  c.settings = &settings;
  ASSERT_EQ(parse_script(&c), 0);
  Version_script_rules& rules = settings.version_script_rules();
  // Versions are listed in the order of the script. The name after V2's closing brace makes V1 its
  // dependency.
  EXPECT_EQ(rules.version_names(), (std::vector<std::string>{"V1", "V2"}));
  EXPECT_EQ(rules.dependencies_of("V2"), std::vector<std::string>{"V1"});
  std::ostringstream out;
  rules.print(out);
  // The whole text is compared, blanks and line breaks included. The quoted name keeps its quotes,
  // which set it apart from a pattern, and names in the C++ block stay inside a block of their
  // own.
  EXPECT_EQ(out.str(),
            "VERSION {  V1 {\n"
            "    global :\n"
            "      foo\n"
            "      \"exact\"\n"
            "      extern \"C++\" {\n"
            "        ns::*\n"
            "      }\n"
            "    local :\n"
            "      *\n"
            "  };\n"
            "  V2 {\n"
            "    global :\n"
            "      bar\n"
            "  }    V1;\n"
            "}\n");
}

// The C library's libc.so is a script: GROUP with AS_NEEDED naming the
// real libraries by absolute name.
TEST(Input_script, debian_libc_script_names_the_real_libraries) {
  // The test reads the C library installed for ARM, so it can run only where there is one.
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  harness::Temp_dir t;
  // No object is given, so the exit status is not checked. The --debug=files trace shows which
  // files were opened, and that is what the test is about.
  std::string r = harness::run({harness::program("jex.vantor"), "--debug=files", "-o",
                                t.file("out"), "-L", harness::arm_libdir(), "-lc"})
                      .err;
  std::string lib = harness::arm_libdir();
  // The first file is the script that -lc finds. The three after it are named inside the script,
  // so seeing them opened proves that it was parsed and followed, AS_NEEDED included.
  EXPECT_NE(r.find("Attempt to open " + lib + "/libc.so succeeded"), std::string::npos) << r;
  EXPECT_NE(r.find("Attempt to open " + lib + "/libc.so.6 succeeded"), std::string::npos) << r;
  EXPECT_NE(r.find("Attempt to open " + lib + "/libc_nonshared.a succeeded"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("Attempt to open " + lib + "/ld-linux-armhf.so.3 succeeded"),
            std::string::npos)
      << r;
  // The checks above would still pass if the parser complained after opening the files, so the
  // complaints are excluded separately.
  EXPECT_EQ(r.find("syntax error"), std::string::npos) << r;
  EXPECT_EQ(r.find("internal error"), std::string::npos) << r;
}

// INPUT and GROUP in a -T script add their files to the command line.
TEST(Input_script, files_named_by_a_command_line_script) {
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.c", "int a_fn(void) { return 1; }\n");
  std::string b = harness::compile(t, "b.c", "int b_fn(void) { return 2; }\n");
  // a.o appears twice on purpose: by bare name in INPUT, which has to be searched for, and by full
  // path under AS_NEEDED in the group. The script lies in the same folder as the object, and that
  // is how the bare name is found.
  std::string script = t.write("s.ld", "INPUT(a.o)\nGROUP(" + b + " AS_NEEDED(" + a + "))\n");
  harness::Run_options opts;
  opts.cwd = t.path();
  auto r = harness::run({harness::program("jex.vantor"), "--debug=files", "-o", t.file("out"),
                         "-T", script},
                        opts);
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  // b.o is named only inside GROUP, so this line proves that the group's members are opened.
  EXPECT_NE(r.err.find("Attempt to open " + b + " succeeded"), std::string::npos) << r.err;
  // Found beside the script.
  EXPECT_NE(r.err.find("Attempt to open " + t.file("a.o") + " succeeded"), std::string::npos)
      << r.err;
  // Inside a group of the command line, GROUP opens no second group.
  r = harness::run({harness::program("jex.vantor"), "-o", t.file("out"), "--start-group", "-T",
                    script, "--end-group"},
                   opts);
  EXPECT_EQ(r.err.find("nest"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vantor

namespace vantor {
namespace {

// A version script read from the command line versions a shared output's
// symbols as the symbol table adds them.
TEST(Input_script, version_script_and_dynamic_list_shape_symbols) {
  // The inputs are compiled on the spot, so the test is skipped where clang is missing.
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  harness::Temp_dir t;
  std::string a = harness::compile(t, "a.c", "int foo(void) { return 1; }\n"
                                             "int bar(void) { return 2; }\n",
                                   harness::Target::arm, {"-fPIC"});
  // bar matches both the local asterisk of V1 and its own name in V2. The exact name decides, so
  // it gets V2.
  std::string map = t.write("v.map", "V1 { global: foo; local: *; };\nV2 { bar; } V1;\n");
  harness::Run_options opts;
  // The dump program takes the choice of what to print from this variable. It is changed further
  // down for the second run.
  opts.env["VANTOR_DUMP"] = "symbols";
  // The output name lies below /dev/null, which is not a directory, so no output file can be made
  // there. The test reads the dump and does not look at the status.
  auto r = harness::run({VANTOR_INPUT_DUMP, "-shared", "--version-script", map, a, "-o",
                         "/dev/null/out"},
                        opts);
  EXPECT_NE(r.out.find("symbol foo@V1 " + a), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("symbol bar@V2 " + a), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;

  // A dynamic list puts exactly its symbols of an executable into .dynsym.
  std::string list = t.write("d.list", "{ foo; };\n");
  opts.env["VANTOR_DUMP"] = "dynamic";
  // The same object without -shared makes an executable, where symbols are not exported unless
  // something asks for it.
  r = harness::run({VANTOR_INPUT_DUMP, "--dynamic-list", list, a, "-o", "/dev/null/out"}, opts);
  // Entry 0 of a dynamic symbol table is always the reserved null symbol, so foo at 1 is the first
  // real one. The blanks around bar in the next check keep it from matching part of a longer word.
  EXPECT_NE(r.out.find("dynsym 1 foo "), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find(" bar "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vantor

namespace vantor {
namespace {

// The version of each .dynsym entry of a linked output, from its version
// table and version definitions: "@@V" for a default version, "@V" for a
// hidden one, "" for none.
std::string dynsym_version(const harness::Mini_elf& elf, size_t index) {
  // The version table runs parallel to .dynsym with one 16-bit word per symbol. The definitions
  // turn the index in that word into a name kept in .dynstr, so all three sections are needed.
  const harness::Elf_section* versym = elf.section(".zov.version");
  const harness::Elf_section* verdef = elf.section(".zov.version_d");
  const harness::Elf_section* dynstr = elf.section(".dynstr");
  if (versym == nullptr || verdef == nullptr || dynstr == nullptr) return "?";
  // Entry index occupies bytes 2 * index and 2 * index + 1, so the table must hold at least index
  // + 1 words. The question mark means unreadable and differs from the empty string, which means
  // no version.
  if (versym->data.size() < 2 * (index + 1)) return "?";
  auto bytes = [](const std::string& d) {
    return reinterpret_cast<const unsigned char*>(d.data());
  };
  // The low 15 bits are the version's index and the top bit marks a hidden version. 0x8002, for
  // example, is version 2, hidden.
  unsigned v = elf::Little::r16(bytes(versym->data) + 2 * index);
  // Indexes 0 and 1 are reserved for local symbols and for global ones without a version, so they
  // have no name to look up.
  if ((v & 0x7fff) <= 1) return "";
  // A definition record is 20 bytes long, and the condition makes sure that one fits before it is
  // read. The index is at offset 4, the distance to the name record at 12 and the distance to the
  // next definition at 16.
  for (size_t at = 0; at + 20 <= verdef->data.size();) {
    const unsigned char* d = bytes(verdef->data) + at;
    if (elf::Little::r16(d + 4) == (v & 0x7fff)) {
      // The distance counts from the start of this definition and not from the start of the
      // section. The name record is 8 bytes and begins with the name's offset in .dynstr.
      size_t aux = at + elf::Little::r32(d + 12);
      if (aux + 8 > verdef->data.size()) return "?";
      uint32_t name = elf::Little::r32(bytes(verdef->data) + aux);
      if (name >= dynstr->data.size()) return "?";
      return std::string((v & 0x8000) != 0 ? "@" : "@@") + (dynstr->data.c_str() + name);
    }
    // Zero marks the last record. Any other distance moves forward, so the walk ends at the latest
    // when the section does.
    uint32_t next = elf::Little::r32(d + 16);
    if (next == 0) break;
    at += next;
  }
  return "?";
}

// A version script on a real shared object: each exported symbol carries
// its version (a .symver name its hidden one), the rest are local; a
// dynamic list keeps its symbols preemptible under -Bsymbolic and puts
// exactly its symbols of a program into .dynsym.
TEST(Input_script, versions_and_bindings_in_the_output) {
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  harness::Temp_dir t;
  // The .symver line gives old_foo a second name, foo in version V0, next to the real foo.
  // internal_fn appears in no version and is there to be hidden.
  std::string lib_o = harness::compile(
      t, "lib.c",
      "int foo(void) { return 1; }\nint bar(void) { return 2; }\n"
      "int baz(void) { return 3; }\nint internal_fn(void) { return 4; }\n"
      "int old_foo(void) { return 5; }\n__asm__(\".symver old_foo,foo@V0\");\n",
      harness::Target::arm, {"-fPIC"});
  // V0 lists nothing, but it has to be defined because the .symver name in the object refers to
  // it.
  std::string map = t.write("v.map", "V0 { };\nV1 { global: foo; baz; local: *; };\n"
                                     "V2 { bar; } V1;\n");
  std::string lib = t.file("libv.so");
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "--version-script", map, "-o", lib, lib_o});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf elf = harness::Mini_elf::load(lib);
  ASSERT_EQ(elf.error(), "");
  // The dynamic symbols are walked by index because the version table is found by the same index.
  // The loop starts at 1 to pass the null entry.
  std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
  std::vector<std::string> got;
  for (size_t i = 1; i < dynsyms.size(); ++i) {
    const harness::Elf_symbol& s = dynsyms[i];
    if (s.type() != elf::STT_FUNC) continue;
    got.push_back(s.name + dynsym_version(elf, i) +
                  (s.bind() == elf::STB_GLOBAL ? " global" : " other"));
  }
  // The order of .dynsym is the linker's own choice, so the names are sorted and the test does not
  // depend on it.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"bar@@V2 global", "baz@@V1 global", "foo@@V1 global",
                                           "foo@V0 global"}));
  // foo@@V1 and foo@V0 are two globals of one name in .symtab: they share
  // its one string in .strtab.
  std::vector<uint32_t> foo_names;
  for (const harness::Elf_symbol& s : elf.symbols())
    if (s.name == "foo") foo_names.push_back(s.sym.st_name);
  ASSERT_EQ(foo_names.size(), 2u);
  EXPECT_EQ(foo_names[0], foo_names[1]);
  // Both fall under local: *. They must be gone from .dynsym but still stand in .symtab with local
  // binding. For old_foo this shows that its plain name is hidden although its versioned name is
  // exported.
  for (const char* name : {"internal_fn", "old_foo"}) {
    EXPECT_FALSE(elf.symbol(name, true).has_value()) << name;
    std::optional<harness::Elf_symbol> local = elf.symbol(name);
    ASSERT_TRUE(local.has_value()) << name;
    EXPECT_EQ(local->bind(), elf::STB_LOCAL) << name;
  }

  // --no-undefined-version: a name given a version that no symbol has is an
  // error; names that are there, and globs, are not.
  std::string missing =
      t.write("m.map", "V0 { };\nV1 { global: foo; nosuch; \"quoted\"; f*; local: *; };\n");
  // One script is linked under both settings. foo is defined and f* is a pattern, so just nosuch
  // and the quoted name are reported, in script order. The lenient setting must succeed without
  // printing anything.
  for (const char* allow : {"--undefined-version", "--no-undefined-version"}) {
    r = harness::run({"jex.vantor", "-shared", allow, "--version-script", missing, "-o",
                      t.file("libm.so"), lib_o});
    bool strict = std::string(allow) == "--no-undefined-version";
    EXPECT_EQ(r.status, strict ? 1 : 0) << allow;
    EXPECT_EQ(r.err, strict ? "jex.vantor: error: version script assignment of V1 to symbol "
                              "nosuch failed: symbol not defined\n"
                              "jex.vantor: error: version script assignment of V1 to symbol "
                              "quoted failed: symbol not defined\n"
                            : "")
        << allow;
  }

  // -Bsymbolic binds a shared object's calls to its own functions, except
  // for those in a dynamic list: they stay preemptible, called through the
  // PLT.
  std::string calls_o = harness::compile(
      t, "calls.c",
      "__attribute__((noinline)) int listed(void) { return 3; }\n"
      "__attribute__((noinline)) int bound(void) { return 4; }\n"
      "int use(void) { return listed() + bound(); }\n",
      harness::Target::arm, {"-fPIC", "-fsemantic-interposition"});
  // The two functions differ only in being listed. noinline and -fsemantic-interposition in the
  // compile keep real calls through the symbols in the object; otherwise the compiler could settle
  // the calls and leave the linker nothing to decide.
  std::string calls_list = t.write("calls.list", "{ listed; };\n");
  for (bool with_list : {false, true}) {
    std::vector<std::string> args = {"jex.vantor", "-shared", "-Bsymbolic", "-o",
                                     t.file("libcalls.so"), calls_o};
    if (with_list) args.insert(args.end(), {"--dynamic-list", calls_list});
    r = harness::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf calls = harness::Mini_elf::load(t.file("libcalls.so"));
    std::vector<std::string> slots;
    // A function called through the PLT has a relocation in .rel.plt that names it. Without the
    // list that section may be missing altogether, slots stays empty, and that is the expected
    // answer.
    for (size_t i = 0; i < calls.sections().size(); ++i)
      if (calls.sections()[i].name == ".rel.plt")
        for (const harness::Elf_reloc& x : calls.relocs(i)) slots.push_back(x.symbol);
    EXPECT_EQ(slots, with_list ? std::vector<std::string>{"listed"} : std::vector<std::string>{})
        << with_list;
  }

  // A program against it: only the listed symbol of its own is exported.
  std::string main_o = harness::compile(
      t, "main.c",
      "int foo(void);\nint shown(void) { return 7; }\nint unlisted(void) { return 8; }\n"
      "int main(void) { return foo() + shown() + unlisted(); }\n",
      harness::Target::arm, {"-fPIC"});
  std::string list = t.write("d.list", "{ shown; };\n");
  std::string prog = t.file("prog");
  // The link has no startup files, so main is named as the entry. Without that the linker would
  // look for its usual start symbol.
  r = harness::run({"jex.vantor", "--dynamic-list", list, "-e", "main", "-o", prog, main_o, lib});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf exe = harness::Mini_elf::load(prog);
  ASSERT_EQ(exe.error(), "");
  std::optional<harness::Elf_symbol> shown = exe.symbol("shown", true);
  // Must stop the test here if the symbol is missing, since the next lines read through it.
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->bind(), elf::STB_GLOBAL);
  EXPECT_NE(shown->sym.st_shndx, elf::SHN_UNDEF);
  // Both are global functions of the program, but neither is in the list nor needed by the
  // library. Being the entry does not export main either.
  EXPECT_FALSE(exe.symbol("unlisted", true).has_value());
  EXPECT_FALSE(exe.symbol("main", true).has_value());
  // foo is in .dynsym for the opposite reason: the program imports it from the library, so it is
  // there undefined.
  std::optional<harness::Elf_symbol> foo = exe.symbol("foo", true);
  ASSERT_TRUE(foo.has_value());
  EXPECT_EQ(foo->sym.st_shndx, elf::SHN_UNDEF);
}

// Script values relative to output sections in a real -r link: a
// difference within .data is absolute and quiet, a sum of two relative
// values is absolute and warned about, ADDR(.text) + 4 moves with .text;
// the same script in a program warns about nothing.  SIZEOF is the
// section's size, LOADADDR its address (it has no other load address).
TEST(Script_expression, section_relative_values_in_a_link) {
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  harness::Temp_dir t;
  std::string obj = harness::compile(t, "ab.c", "int a = 1; int b = 2;\n"
                                               "int fn(void) { return a + b; }\n",
                                     harness::Target::arm, {"-fno-pic"});
  // a and b are initialised and so land in .data. The names on the left are looked up in the
  // finished symbol table, one for each kind of operation.
  std::string script = t.write("r.ld",
                               "sum = a + b;\ndiff = b - a;\nat = ADDR(.text) + 4;\n"
                               "neg = -a;\nm = MAX(a, b);\nal = ALIGN(a, b);\n"
                               "size = SIZEOF(.text);\nload = LOADADDR(.text);\n"
                               "dsize = SIZEOF(.data);\n");
  struct Row {
    const char* name;
    // This is the section the symbol's index must point to. The same expectation holds with and
    // without -r; what differs between the runs is the values and the warnings.
    const char* section;  // the output section, or "" for an absolute value
  };
  // The order is tied to the want array below, which has no names of its own. A new row needs its
  // value at the same position there.
  const Row rows[] = {{"sum", ""},      {"diff", ""},      {"at", ".text"},
                      {"neg", ""},      {"m", ".data"},    {"al", ".data"},
                      {"size", ""},     {"load", ".text"}, {"dsize", ""}};
  for (bool relocatable : {true, false}) {
    SCOPED_TRACE(relocatable ? "-r" : "program");
    std::string out = t.file("out");
    std::vector<std::string> args = {"jex.vantor", "-T", script, "-o", out, obj};
    // A relocatable output needs no entry, while the program has to name one because it has no
    // startup code.
    if (relocatable) args.push_back("-r");
    else args.insert(args.end(), {"-e", "fn"});
    harness::Run_result r = harness::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // One warning each for sum, neg and al, in script order. The difference and MAX stay quiet, as
    // do the size and address functions.
    EXPECT_EQ(r.err, relocatable ? "jex.vantor: warning: binary add applied to section relative "
                                   "value\n"
                                   "jex.vantor: warning: unary minus applied to section relative "
                                   "value\n"
                                   "jex.vantor: warning: aligning to section relative value\n"
                                 : "");
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_EQ(elf.error(), "");
    std::optional<harness::Elf_symbol> a = elf.symbol("a"), b = elf.symbol("b");
    ASSERT_TRUE(a && b);
    uint64_t text = elf.section(".text")->hdr.sh_addr;
    uint64_t text_size = elf.section(".text")->hdr.sh_size;
    // The expected values are computed from the addresses in the output, so no fixed layout is
    // assumed. al is a rounded up to a multiple of b: with a at 100 and b at 104 it would be (100
    // + 103) / 104 * 104 = 104. The last value is 8, for two ints of 4 bytes in .data.
    const uint64_t want[] = {a->sym.st_value + b->sym.st_value, b->sym.st_value - a->sym.st_value,
                             text + 4, uint32_t(0 - a->sym.st_value),
                             std::max(a->sym.st_value, b->sym.st_value),
                             (a->sym.st_value + b->sym.st_value - 1) / b->sym.st_value *
                                 b->sym.st_value,
                             text_size, text, 8};
    for (size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].name);
      std::optional<harness::Elf_symbol> sym = elf.symbol(rows[i].name);
      ASSERT_TRUE(sym.has_value());
      // The sum is done in 64 bits here but the output has 32-bit symbols, so the expected value
      // is cut to that width. It matters for neg, which wraps below zero.
      EXPECT_EQ(sym->sym.st_value, uint32_t(want[i]));
      if (*rows[i].section == '\0') {
        EXPECT_EQ(sym->sym.st_shndx, elf::SHN_ABS);
      } else {
        // A special section number lies above the table, so the bound is checked before the index
        // is used.
        ASSERT_LT(sym->sym.st_shndx, elf.sections().size());
        EXPECT_EQ(elf.sections()[sym->sym.st_shndx].name, rows[i].section);
      }
    }
  }
}

// --defsym and script assignments become symbols whose values settle once
// the layout is final; a PROVIDE that nothing references makes no symbol.
TEST(Script_settings, assignments_enter_and_settle) {
  // The steps have a fixed order: read the assignments, enter them as symbols, set the absolute
  // ones, then settle the rest against the layout. Values are read at the end.
  setup();
  Global_symbol_table symtab;
  Script_settings settings;
  Output_layout layout(&settings);
  ASSERT_TRUE(settings.define_symbol("base=0x1000"));
  // top reads base, so the test also covers a definition that depends on an earlier one.
  ASSERT_TRUE(settings.define_symbol("top=base+0x20"));
  testing::internal::CaptureStderr();
  // The text ends where an operand should follow the plus sign. It has 5 characters, so the error
  // is at column 6. The dump at the end shows that the failed definition left nothing behind.
  EXPECT_FALSE(settings.define_symbol("bad=+"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "error: command line:1:6: syntax error, unexpected $end"),
            std::string::npos);
  std::string script = "PROVIDE(unused = 1); HIDDEN(h = top - base); ASSERT(h == 0x20, \"h\");";
  Script_parse_context c("t.ld", script.c_str(), script.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  c.settings = &settings;
  ASSERT_EQ(parse_script(&c), 0);
  // Definitions from --defsym and from scripts share one list in the order they were read: base,
  // top, unused, h. The flag is what tells them apart.
  EXPECT_TRUE(settings.assignments()[0]->is_defsym);
  EXPECT_FALSE(settings.assignments()[3]->is_defsym);

  settings.enter_script_symbols(&symtab);
  // Checked right after entering, the step that decides whether a PROVIDE becomes a symbol.
  // Nothing refers to unused, so it must not exist.
  EXPECT_EQ(symtab.find_symbol("unused", nullptr), nullptr);
  settings.set_absolute_script_symbols(&symtab, &layout);
  // The count already includes the error from the bad definition above, so a fresh starting point
  // is needed.
  int before = error_count();
  settings.settle_script_symbols(&symtab, &layout);
  EXPECT_EQ(error_count(), before);
  Global_symbol* top = symtab.find_symbol("top", nullptr);
  Global_symbol* h = symtab.find_symbol("h", nullptr);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(h, nullptr);
  // top is 0x1000 + 0x20 = 0x1020, and h is 0x1020 - 0x1000 = 0x20. The lookup returns the general
  // symbol type, and the value is read from its 32-bit form, the width of the test's target.
  EXPECT_EQ(static_cast<Sized_global_symbol<32>*>(top)->value(), 0x1020u);
  EXPECT_EQ(static_cast<Sized_global_symbol<32>*>(h)->value(), 0x20u);

  std::ostringstream out;
  settings.dump_script(out, "jex.vantor");
  // The dump prints the expressions as parsed, with numbers in hexadecimal, and not the settled
  // values. The unused PROVIDE is listed too, although it made no symbol.
  EXPECT_EQ(out.str(),
            "jex.vantor: Dumping linker script\n"
            "base = 0x1000\n"
            "top = (base + 0x20)\n"
            "PROVIDE(unused = 0x1)\n"
            "HIDDEN(h = (top - base))\n"
            "ASSERT((h == 0x20), \"h\")\n");
}

// The script dump of SECTIONS, MEMORY and PHDRS: a lone asterisk prints as
// no file at all, sorts wrap their patterns, data statements keep their kind.
TEST(Script_settings, sections_dump) {
  // The script is parsed and printed but never evaluated, so symbols such as p need no definition.
  setup();
  Script_settings settings;
  std::string script =
      "PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5) AT(0x100); }\n"
      "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K }\n"
      "SECTIONS {\n"
      "  . = 0x1000;\n"
      "  .text 0x2000 (NOLOAD) : AT(0x3000) ALIGN(8) SUBALIGN(4) {\n"
      "    KEEP(*(SORT_BY_NAME(SORT_BY_ALIGNMENT(.a)) .b)) *x.o(EXCLUDE_FILE(*y.o) .c)\n"
      "    SORT_BY_NAME(*z.o)(SORT_BY_INIT_PRIORITY(.init_array.*)) *w.o\n"
      "    PROVIDE(p = .); BYTE(1) SQUAD(2) QUAD(3) FILL(0x90) ASSERT(1, \"m\")\n"
      "  } > rom :text = 0x1234\n"
      "}\n";
  Script_parse_context c("t.ld", script.c_str(), script.size(), MODE_SCRIPT,
                         PARSING_LINKER_SCRIPT);
  c.settings = &settings;
  ASSERT_EQ(parse_script(&c), 0);
  std::ostringstream out;
  settings.dump_script(out, "jex.vantor");
  // The dump is built from the model and not copied from the source. PT_LOAD appears as its number
  // 0x1, 64K as 0x10000, and the attribute letters in a fixed order, xr. Patterns written on one
  // line get a line each, and the fill value comes before the segment name.
  EXPECT_EQ(out.str(),
            "jex.vantor: Dumping linker script\n"
            "PHDRS {\n"
            "  text 0x1 FILEHDR PHDRS FLAGS(5) AT(0x100);\n"
            "}\n"
            "MEMORY {\n"
            "  rom (xr) : origin = 0x1000, length = 0x10000\n"
            "}\n"
            "SECTIONS {\n"
            "  . = 0x1000\n"
            "  .text 0x2000 (NOLOAD) : AT(0x3000) ALIGN(0x8) SUBALIGN(0x4) {\n"
            "    KEEP((SORT_BY_NAME(SORT_BY_ALIGNMENT(.a)) .b))\n"
            "    *x.o(EXCLUDE_FILE(*y.o) .c)\n"
            "    SORT_BY_NAME(*z.o)(SORT_BY_INIT_PRIORITY(.init_array.*))\n"
            "    *w.o\n"
            "    PROVIDE(p = .)\n"
            "    BYTE(0x1)\n"
            "    SQUAD(0x2)\n"
            "    QUAD(0x3)\n"
            "    FILL(0x90)\n"
            "    ASSERT(0x1, \"m\")\n"
            "  } = 0x1234 :text\n"
            "}\n");
}

}  // namespace
}  // namespace vantor
