// The script language of jex: tokens by lexer state, the trees and
// statements the grammar builds, the folding rules of each phase, MRI
// scripts and the exact wording of script errors.
#include <gtest/gtest.h>
#include <fnmatch.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"

namespace {

// Fresh script state for one parse.
void reset_all() {
  // Everything the scanner, the grammar and the folder touch is global, so each piece is put back
  // before a parse and one test cannot leak into the next. The link hash table and the output file
  // are not touched here; the folding fixture owns those.
  program_name = "jex";
  reset_lexer();
  reset_parser_state();
  reset_mri_state();
  init_statement_tree();
  init_script_assignment_table();
  fold_ctx = {};
  // A script can turn this on with JEX_FEATURE("SANE_EXPR"), and tests set it by hand, so it has
  // to be cleared for the next parse.
  sane_expr = false;
  // Script errors that are not fatal report themselves by setting this to 0. Starting from 1 is
  // what lets the tests tell whether such an error happened.
  link_conf.output_valid = 1;
}

// Results stay in the globals: callers read top_list, program_headers, entry_symbol_name and so on
// afterwards. The name is what error messages and tree nodes carry as the file name, and line
// numbers start at 1. A fatal script error ends the process instead of returning, so tests of
// those run this inside EXPECT_EXIT.
void parse(const std::string& text, int kind = script_kind_script, const char* name = "test.t") {
  reset_all();
  push_lexer_string(text.c_str(), name, 1);
  script_input_kind = kind;
  parse_script();
}

// ---------------------------------------------------------------- patterns

// Section and file name globs match as the C library's glob matcher says,
// in a multibyte locale too.
TEST(JexPatterns, GlobsMatchAsTheCLibraryDoes) {
  // setlocale may reuse the storage behind its result at the next call, so the name is copied into
  // a string before the locale is changed.
  const char* saved = setlocale(LC_CTYPE, nullptr);
  std::string restore = saved ? saved : "C";
  setlocale(LC_CTYPE, "C.UTF-8");
  // The list mixes bare stars, several stars, classes, escapes and a two-byte character. As an
  // example of the escapes, \*x matches the name "*x" alone, and x\* wants a literal star after
  // the x, so it does not match "x\".
  const char* const patterns[] = {"*", "?", "*.text.*", ".text*", "a*b*c", "*ab", "a*a", "**", "?x*",
                                  ".debug_?nfo", "*[ab]", "\\*x", "x\\*", "\xc3\xbc*", "*?",
                                  // plain names and leads about eight characters long
                                  ".text", ".text.f", ".rel.text.*", "abcdefg", "abcdefgh", "abcdefgh*",
                                  "abcdefghi", "abc[d]efgh"};
  // The names include the empty string, which * and ** match but ? does not, and names one
  // character shorter or longer than the eight-character patterns, so that a comparison done on a
  // fixed-length lead is tried on both sides of its limit.
  const char* const names[] = {"", "a", ".text", ".text.f", ".text.", "abc", "aabbcc", "aab", "a", "aa",
                               "ab", "*x", "x\\", ".debug_info", "xb", "\xc3\xbc.s", "?x",
                               ".rel.text.f", ".rel.tex", "abcdefg", "abcdefgh", "abcdefghi"};
  for (const char* p : patterns)
    for (const char* n : names) {
      SCOPED_TRACE(std::string(p) + " ~ " + n);
      // The two matchers report in opposite senses: compare_pattern returns 0 for a match, as
      // fnmatch does, while section_pattern_matches returns true. With flags 0, fnmatch lets a
      // star match a leading dot and a slash.
      EXPECT_EQ(compare_pattern(p, n) == 0, fnmatch(p, n, 0) == 0);
      EXPECT_EQ(section_pattern_matches(p, n), fnmatch(p, n, 0) == 0);
    }
  // EXPECT failures do not leave the test, so this line is reached even when a pair disagrees, and
  // later tests get the old locale back.
  setlocale(LC_CTYPE, restore.c_str());
}

// ---------------------------------------------------------------- tokens

std::string token_text(int token) {
  // Reads yylval, which the scanner overwrites, so it must be called for a token before the next
  // yylex. Token values differ per state: names carry text, integers a value and sometimes their
  // digits.
  switch (token) {
    case INT: {
      std::string s = "INT(" + std::to_string(yylval.bigint.integer);
      // The digits are kept for some hexadecimal numbers: 0x1F gives INT(31,1F), while $10 and
      // 0x10M give the value alone.
      if (yylval.bigint.str) s += std::string(",") + yylval.bigint.str;
      return s + ")";
    }
    case NAME: return std::string("NAME(") + yylval.name + ")";
    case LNAME: return std::string("LNAME(") + yylval.name + ")";
    case VERS_TAG: return std::string("TAG(") + yylval.name + ")";
    case VERS_IDENTIFIER: return std::string("ID(") + yylval.name + ")";
    case NEWLINE: return "NL";
    case ORIGIN: return "ORIGIN";
    case LENGTH: return "LENGTH";
    case LOAD: return "LOAD";
    case GLOBAL: return "GLOBAL";
    case LOCAL: return "LOCAL";
    case EXTERN: return "EXTERN";
    case END: return "END";
    case MAX_K: return "MAX";
    case AS_NEEDED: return "AS_NEEDED";
    case LSHIFTEQ: return "<<=";
    case OROR: return "||";
    default:
      // Single-character tokens are their own character code. Named tokens lie above that range,
      // and one without a case here prints as T and its number, so that it shows up in a failed
      // comparison instead of vanishing.
      if (token < 256) return std::string(1, (char)token);
      return "T" + std::to_string(token);
  }
}

enum { S_SCRIPT, S_WILD, S_EXPR, S_LIST, S_DEFSYM, S_MRI, S_VERSION };

// Drives the scanner without the grammar. The grammar normally switches the scanner's state as it
// parses, so the state wanted is entered by hand here and holds for the whole text, unless the
// scanner changes it by itself.
std::string scan_all(int state, const std::string& text) {
  reset_all();
  push_lexer_string(text.c_str(), "t", 1);
  switch (state) {
    case S_SCRIPT: enter_script_state(); break;
    case S_WILD: enter_wildcard_state(); break;
    case S_EXPR: enter_expression_state(); break;
    case S_LIST: enter_input_list_state(); break;
    case S_DEFSYM: enter_defsym_state(); break;
    case S_MRI: enter_mri_state(); break;
    case S_VERSION: enter_version_script_state(); break;
  }
  std::string out;
  // A token value of 0 is the end of the input. Each token is turned into text at once because the
  // next call replaces yylval.
  for (int t; (t = yylex()) != 0;) {
    if (!out.empty()) out += ' ';
    out += token_text(t);
  }
  return out;
}

// The expected tokens are written as token_text prints them, separated by one space.
struct token_case {
  const char* what;
  int state;
  const char* text;
  const char* tokens;
};

// The same characters scan differently by state, and the cases come in pairs to show it: 10G is a
// number and a name in a script but one name in a wildcard body, and org is a region word in a
// script but an ordinary name in an expression.
TEST(JexLexer, TokensByState) {
  // Worked values: 10K is 10 * 1024 = 10240 and 0x10M is 16 * 1048576 = 16777216. In expressions a
  // trailing letter gives the base, so 101b is 5, 17o is 15 and 10x is 16. The digit 8 in 08 is
  // consumed but the value stays 0. In MRI text LOAD and load are keywords, while the mixed-case
  // Load is a plain name.
  const token_case cases[] = {
      {"K and M suffixes", S_SCRIPT, "10K 0x10M", "INT(10240) INT(16777216)"},
      {"0x text kept", S_SCRIPT, "0x1F $10", "INT(31,1F) INT(16)"},
      {"a letter after a number", S_SCRIPT, "10G", "INT(10) NAME(G)"},
      {"one wildcard name", S_WILD, "10G", "NAME(10G)"},
      {"octal, bad digit", S_SCRIPT, "0777 08", "INT(511) INT(0)"},
      {"base letters", S_EXPR, "FFh 101b 17o 10x $1f", "INT(255) INT(5) INT(15) INT(16) INT(31)"},
      {"no base letters in scripts", S_SCRIPT, "1fh", "INT(1) NAME(fh)"},
      {"region words", S_SCRIPT, "o org l len", "ORIGIN ORIGIN LENGTH LENGTH"},
      {"region words are names in expressions", S_EXPR, "org len", "NAME(org) NAME(len)"},
      {"MAX is a word in expressions only", S_WILD, "MAX", "NAME(MAX)"},
      {"assignment text in a body", S_WILD, "a=b x,y a = b", "NAME(a=b) NAME(x,y) NAME(a) = NAME(b)"},
      {"wildcards", S_WILD, "*(.text*) * ?", "* ( NAME(.text*) ) * ?"},
      {"comment in a body", S_WILD, "/* x */ .a", "NAME(.a)"},
      {"strings do not escape", S_SCRIPT, "\"x\\\" \"y z\"", "NAME(x\\) NAME(y z)"},
      {"library in a list", S_LIST, "-lc a.o , AS_NEEDED(=x.o)", "LNAME(c) NAME(a.o) , AS_NEEDED ( NAME(=x.o) )"},
      {"a comma ends no file name", S_LIST, "a.o, b", "NAME(a.o,) NAME(b)"},
      {"library text in a body", S_WILD, "-lc", "NAME(-lc)"},
      {"operators", S_EXPR, "a<<=b||c", "NAME(a) <<= NAME(b) || NAME(c)"},
      {"defsym", S_DEFSYM, "s=b+0x10", "NAME(s) = NAME(b) + INT(16,10)"},
      {"MRI case and comments", S_MRI, "LOAD a\n* note\nload b ; more\nLoad *\n",
       "LOAD NAME(a) NL NL LOAD NAME(b) NL NAME(Load) * NL"},
      {"MRI hash comment eats the line end", S_MRI, "LOAD a # x\nLOAD b\n", "LOAD NAME(a) LOAD NAME(b) NL"},
      {"version nodes", S_VERSION, "V1 { global: f*; extern \"C++\" { x; }; local: *; }; # c\n",
       "TAG(V1) { GLOBAL : ID(f*) ; EXTERN NAME(C++) { ID(x) ; } ; LOCAL : ID(*) ; } ;"},
  };
  for (const token_case& c : cases) EXPECT_EQ(c.tokens, scan_all(c.state, c.text)) << c.what;
}

// A character the state cannot use is reported and skipped, and scanning goes on, so both names
// around the bad ones still arrive. Unprintable characters are shown as a backslash and three
// octal digits.
TEST(JexLexer, InvalidCharactersAreWarnedAbout) {
  testing::internal::CaptureStderr();
  std::string tokens = scan_all(S_EXPR, "a @ \x01 b");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("NAME(a) NAME(b)", tokens);
  EXPECT_EQ("jex:t:1: ignoring invalid character `@' in expression\n"
            "jex:t:1: ignoring invalid character `\\001' in expression\n",
            err);
  testing::internal::CaptureStderr();
  scan_all(S_WILD, "\n\n@");
  EXPECT_EQ("jex:t:3: ignoring invalid character `@' in script\n", testing::internal::GetCapturedStderr());
}

// ----------------------------------------------------------------- trees

std::string code_text(int code) {
  // Short names for operator codes, used by sexpr. Codes below 256 are the operator character
  // itself; an unlisted one prints as its number, which makes a test fail with a visible value.
  switch (code) {
    case LSHIFT: return "<<";
    case RSHIFT: return ">>";
    case EQ: return "==";
    case NE: return "!=";
    case LE: return "<=";
    case GE: return ">=";
    case ANDAND: return "&&";
    case OROR: return "||";
    case ALIGN_K: return "ALIGN";
    case MAX_K: return "MAX";
    case MIN_K: return "MIN";
    case NEXT: return "NEXT";
    case ABSOLUTE: return "ABSOLUTE";
    case LOG2CEIL: return "LOG2CEIL";
    case DATA_SEGMENT_ALIGN: return "DSA";
    case DATA_SEGMENT_RELRO_END: return "DSRE";
    case DATA_SEGMENT_END: return "DSE";
    case SEGMENT_START: return "SEGMENT_START";
    case ADDR: return "ADDR";
    case SIZEOF: return "SIZEOF";
    case LOADADDR: return "LOADADDR";
    case DEFINED: return "DEFINED";
    case SIZEOF_HEADERS: return "SIZEOF_HEADERS";
    case CONSTANT: return "CONSTANT";
    default:
      if (code < 256) return std::string(1, (char)code);
      return std::to_string(code);
  }
}

// The tree as an S-expression, independent of the map printer.
std::string sexpr(const script_expr_node* e) {
  // The longest text written here is 0x and eight hexadecimal digits, well within the buffer.
  char buf[32];
  switch (e->kind) {
    case expr_int:
      snprintf(buf, sizeof buf, "0x%x", e->value.value);
      return buf;
    case expr_name:
      // A name node with the code NAME is a plain symbol. With another code it is a function
      // applied to a name, such as (SIZEOF .text), and SIZEOF_HEADERS has no name at all, so the
      // null is tested for.
      if (e->code == NAME) return e->name.name;
      return "(" + code_text(e->code) + (e->name.name ? std::string(" ") + e->name.name : "") + ")";
    case expr_binary:
      return "(" + code_text(e->code) + " " + sexpr(e->binary.lhs) + " " + sexpr(e->binary.rhs) + ")";
    case expr_unary:
      return "(" + code_text(e->code) + " " + sexpr(e->unary.child) + ")";
    case expr_ternary:
      return "(? " + sexpr(e->ternary.cond) + " " + sexpr(e->ternary.lhs) + " " + sexpr(e->ternary.rhs) + ")";
    case expr_assign:
      return std::string("(= ") + e->assign.dst + " " + sexpr(e->assign.src) + (e->assign.hidden ? " hidden" : "") +
             ")";
    case expr_provide:
      // The hidden mark is printed for plain assignments but not here, so PROVIDE(q = 3) and
      // PROVIDE_HIDDEN(q = 3) give the same text.
      return std::string("(provide ") + e->assign.dst + " " + sexpr(e->assign.src) + ")";
    case expr_assert:
      return "(assert " + sexpr(e->assertion.child) + " " + e->assertion.message + ")";
  }
  // Reached for node kinds without a case, such as expr_provided, which a PROVIDE node becomes
  // once it has defined its symbol.
  return "?";
}

// The expressions of the top-level assignment statements.
std::vector<std::string> assignments(stmt_list* list = &top_list) {
  // Walks one list without going down into section statements, so an assignment inside a section
  // body is not returned unless that section's children are passed as the list.
  std::vector<std::string> out;
  for (stmt_header* s = list->first; s; s = s->next)
    if (s->kind == stmt_assignment) out.push_back(sexpr(((assign_stmt*)s)->exp));
  return out;
}

// When a script makes several assignments, their trees are joined with a bar in script order.
struct tree_case {
  const char* script;
  const char* tree;
};

// Constant operands fold while the tree is built, so 1 + 2 * 3 is already 0x7. Whatever depends on
// the location counter, a symbol or a section stays a node: ALIGN(4) keeps its form. Compound
// assignments are rewritten, x += 4 becoming x = x + 4, and BLOCK(8) gives the same tree as
// ALIGN(8).
TEST(JexGrammar, ExpressionTrees) {
  // Arithmetic is on 32 bits. Division is signed and rounds toward zero: -7 / 2 is -3, or
  // 0xfffffffd, and 0x80000000 / -1, whose true result does not fit, yields 0x80000000 again.
  // Shifts right, comparisons, MAX and MIN are unsigned: -1 >> 31 is 1 and MAX(-1, 1) is
  // 0xffffffff. A shift by 32 gives 0. LOG2CEIL(5) is 3 because 8 is the first power of two not
  // below 5, and LOG2CEIL(0) is 0.
  const tree_case cases[] = {
      {"x = 1 + 2 * 3;", "(= x 0x7)"},
      {"x = ALIGN(4);", "(= x (ALIGN 0x4))"},
      {"x = ALIGN(8, 4);", "(= x (ALIGN 0x8 0x4))"},
      {"x = BLOCK(8);", "(= x (ALIGN 0x8))"},
      {"x = a == b < c;", "(= x (== a (< b c)))"},
      {"x = a & b == c;", "(= x (& a (== b c)))"},
      {"x = a | b & c;", "(= x (| a (& b c)))"},
      {"x = a || b && c;", "(= x (|| a (&& b c)))"},
      {"x = -a * b;", "(= x (* (- a) b))"},
      {"x = a - b - c;", "(= x (- (- a b) c))"},
      {"x = a << b + c;", "(= x (<< a (+ b c)))"},
      {"x = a ? b : c ? d : e;", "(= x (? a b (? c d e)))"},
      {"x = +a;", "(= x a)"},
      {"x += 4;", "(= x (+ x 0x4))"},
      {"x <<= 2;", "(= x (<< x 0x2))"},
      {"x = DATA_SEGMENT_RELRO_END(a, b);", "(= x (DSRE b a))"},
      {"x = SEGMENT_START(\"text-segment\", 0x8000);", "(= x (SEGMENT_START 0x8000 text-segment))"},
      {"x = -1 >> 31;", "(= x 0x1)"},
      {"x = 1 << 32;", "(= x 0x0)"},
      {"x = -7 / 2; y = -7 % 2;", "(= x 0xfffffffd)|(= y 0xffffffff)"},
      {"x = 0x80000000 / -1; y = 0x80000000 % -1;", "(= x 0x80000000)|(= y 0x0)"},
      {"x = 0xffffffff > 0; y = MAX(-1, 1); z = MIN(-1, 1);", "(= x 0x1)|(= y 0xffffffff)|(= z 0x1)"},
      {"a = LOG2CEIL(0); b = LOG2CEIL(1); c = LOG2CEIL(5);", "(= a 0x0)|(= b 0x0)|(= c 0x3)"},
      {"x = 1 ? 2 : 3; y = !0;", "(= x 0x2)|(= y 0x1)"},
      {"x = NEXT(4) + ABSOLUTE(5);", "(= x (+ (NEXT 0x4) (ABSOLUTE 0x5)))"},
      {"HIDDEN(h = 1); PROVIDE(p = 2); PROVIDE_HIDDEN(q = 3);", "(= h 0x1 hidden)|(provide p 0x2)|(provide q 0x3)"},
      {"ASSERT(x > 1, oops);", "(assert (> x 0x1) oops)"},
      {"x = SIZEOF(.text) + ADDR(.a) + DEFINED(s) + SIZEOF_HEADERS;",
       "(= x (+ (+ (+ (SIZEOF .text) (ADDR .a)) (DEFINED s)) (SIZEOF_HEADERS)))"},
      {"x = CONSTANT(MAXPAGESIZE);", "(= x (CONSTANT MAXPAGESIZE))"},
  };
  for (const tree_case& c : cases) {
    // Starts a new statement tree, so the assignments collected next belong to this case alone.
    parse(c.script);
    std::string got;
    for (const std::string& a : assignments()) got += (got.empty() ? "" : "|") + a;
    EXPECT_EQ(c.tree, got) << c.script;
  }
}

// Captures what the map file printer writes by pointing link_conf.map_file at a memory stream. The
// statements are printed one after another with nothing between them.
std::string printed(const char* script) {
  parse(script);
  char* buf = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&buf, &size);
  link_conf.map_file = mem;
  for (stmt_header* s = top_list.first; s; s = s->next)
    if (s->kind == stmt_assignment) print_expression(((assign_stmt*)s)->exp);
  // The buffer and its size are certain only after the stream is flushed or closed, so the close
  // must come before the copy. The buffer then belongs to the caller, who frees it.
  fclose(mem);
  // The printer writes through this global, so it must not keep pointing at the closed stream.
  link_conf.map_file = nullptr;
  std::string out(buf, size);
  free(buf);
  return out;
}

// Every binary operation gets its own parentheses, whatever the precedence, and numbers are
// printed in hexadecimal even if the script had them in decimal. A conditional is printed without
// spaces or parentheses. In the last case the assertion runs straight into the next assignment
// because the caller of the printer supplies the line ends.
TEST(JexExpressions, MapPrinting) {
  EXPECT_EQ("x = ALIGN (0x8)", printed("x = ALIGN(8);"));
  EXPECT_EQ("x = (a + (b * 0x2))", printed("x = a + b * 2;"));
  EXPECT_EQ("x = SEGMENT_START (\"text-segment\", 0x8000)", printed("x = SEGMENT_START(\"text-segment\", 0x8000);"));
  EXPECT_EQ("PROVIDE (p, a?b:c)", printed("PROVIDE(p = a ? b : c);"));
  EXPECT_EQ("x = (DEFINED (s) != LOADADDR (.d))", printed("x = DEFINED(s) != LOADADDR(.d);"));
  EXPECT_EQ("ASSERT ((x >= 0x1), m)x = - (y)", printed("ASSERT(x >= 1, m); x = -y;"));
}

// ------------------------------------------------------------ statements

TEST(JexGrammar, InputLists) {
  // The blank before the first comma matters: a comma directly after a file name would become part
  // of the name, as the scanner test for lists shows.
  parse("INPUT(a.o , -lc b.o) GROUP(-l:libm.a AS_NEEDED(x.so))");
  std::vector<std::string> files;
  // This chain runs through the files in link order, those inside GROUP and AS_NEEDED included,
  // which a walk of top_list by next would not reach.
  for (stmt_header* s = inputs_in_order.first; s; s = (stmt_header*)((input_file_stmt*)s)->next_real) {
    auto* f = (input_file_stmt*)s;
    if (!f->filename) continue;  // the startup marker
    std::string flags;
    if (f->flags & file_search_lib) flags += "L";
    if (f->flags & file_exact_name) flags += "X";
    if (f->flags & file_search_dirs) flags += "S";
    if (f->flags & file_as_needed) flags += "N";
    files.push_back(std::string(f->filename) + "/" + f->local_sym_name + "/" + flags);
  }
  // -lc is stored as the name c with the library flag, while local_sym_name keeps the text as
  // written. -l:libm.a loses both the prefix and the colon and gains the exact-name flag, so no
  // lib prefix or suffix is to be added to it.
  EXPECT_EQ((std::vector<std::string>{"a.o/a.o/S", "c/-lc/LS", "b.o/b.o/S", "libm.a/-l:libm.a/LXS",
                                      "x.so/x.so/SN"}),
            files);
  // AS_NEEDED turns the flag on for the files in its parentheses; it must be off again afterwards
  // or later inputs would inherit it.
  EXPECT_FALSE(file_flags.as_needed);
  // The GROUP holds its files as children.
  stmt_header* last = top_list.first;
  while (last->next) last = last->next;
  ASSERT_EQ(stmt_group, last->kind);
}

out_section_stmt* os_named(const char* name) { return find_section_statement(name); }

// Gives one line for each input section pattern statement: KEEP if set, the file pattern, each
// section pattern with its sort number, and the kind of walk chosen. For example,
// KEEP(*crt*.o(.init .fini)) reads "KEEP *crt*.o .init:0 .fini:0 walk0". Other children, such as
// assignments, are passed over.
std::vector<std::string> section_patterns(out_section_stmt* os) {
  std::vector<std::string> out;
  for (stmt_header* s = os->children.first; s; s = s->next) {
    if (s->kind != stmt_section_spec) continue;
    auto* spec = (section_spec_stmt*)s;
    // A null file name means that every file matches, which is printed as the star the script
    // used.
    std::string text = spec->filename ? spec->filename : "*";
    if (spec->keep_sections) text = "KEEP " + text;
    for (section_pattern* p = spec->patterns; p; p = p->next)
      text += std::string(" ") + p->name + ":" + std::to_string(p->sorted);
    text += " walk" + std::to_string(spec->walk_kind);
    out.push_back(text);
  }
  return out;
}

// One script covers the attributes an output section can have, so the checks below depend on each
// other only through this text. The sections .bss, .b and .c each vary what .text does: a type
// instead of an address, explicit data instead of patterns, and no attributes but a fill.
TEST(JexGrammar, SectionsAndPatterns) {
  parse(
      "MEMORY { ram : ORIGIN = 0, LENGTH = 1K rom : ORIGIN = 0x8000, LENGTH = 1K }\n"
      "SECTIONS {\n"
      "  .text 0x8000 : SUBALIGN(16) {\n"
      "    *(SORT(SORT_BY_ALIGNMENT(.text*))) *(SORT_BY_ALIGNMENT(SORT(.x*))) *(SORT(SORT(y)))\n"
      "    KEEP(*crt*.o(.init .fini))\n"
      "    *(.text.hot .text.*) *(.text .text.*) *(.ab*) *(.one) *(EXCLUDE_FILE(*crtend.o) .ctors)\n"
      "    *(SORT_BY_INIT_PRIORITY(.init_array.*))\n"
      "    x = . ;\n"
      "  } >ram AT>rom :text :data =0x90\n"
      "  .bss (NOLOAD) : { *(.bss) }\n"
      "  .b BIND(0x100) BLOCK(0x10) : { BYTE(1) SHORT(2) LONG(3) QUAD(4) FILL(0x123) }\n"
      "  .c : { } =144\n"
      "}\n");
  out_section_stmt* text = os_named(".text");
  ASSERT_TRUE(text);
  // Nested sorts combine: name over alignment is 3, alignment over name is 4, and a sort repeated
  // is the same as one. In these cases walk 1 goes with a single plain name, 2 with a single
  // wildcard such as .text*, 3 with a plain name and a wildcard that does not match it, and 0 with
  // the rest. So .text .text.* gets 3, but .text.hot .text.* gets 0, since .text.hot matches both;
  // .ab* and .x*, with very short stems, get 0 too.
  EXPECT_EQ((std::vector<std::string>{"* .text*:3 walk2", "* .x*:4 walk0", "* y:1 walk1",
                                      "KEEP *crt*.o .init:0 .fini:0 walk0", "* .text.hot:0 .text.*:0 walk0",
                                      "* .text:0 .text.*:0 walk3", "* .ab*:0 walk0", "* .one:0 walk1",
                                      "* .ctors:0 walk1", "* .init_array.*:6 walk2"}),
            section_patterns(text));
  // Stored as a power of two: SUBALIGN(16) is kept as 4, since 1 << 4 is 16.
  EXPECT_EQ(4, script_of(text).subsection_alignment);
  EXPECT_EQ("0x8000", sexpr(text->addr_tree));
  // AT>rom names a region for the load address, which is kept apart from an address given by
  // AT(...), so the load address expression stays null.
  EXPECT_FALSE(script_of(text).load_base);
  ASSERT_TRUE(text->region && script_of(text).lma_region);
  EXPECT_STREQ("ram", text->region->name);
  EXPECT_STREQ("rom", script_of(text).lma_region->name);
  ASSERT_TRUE(script_of(text).phdrs && script_of(text).phdrs->next);
  EXPECT_STREQ("data", script_of(text).phdrs->name);  // newest first
  ASSERT_TRUE(script_of(text).fill);
  // A hexadecimal fill is as long as its digits: 0x90 is one byte, and FILL(0x123) further down,
  // with an odd number of digits, is the two bytes 01 23.
  EXPECT_EQ(1u, script_of(text).fill->size);
  EXPECT_EQ(0x90, script_of(text).fill->data[0]);
  EXPECT_EQ(section_type_noload, os_named(".bss")->sectype);
  EXPECT_EQ(0x200u, os_named(".bss")->flags);
  out_section_stmt* b = os_named(".b");
  EXPECT_EQ("0x100", sexpr(b->addr_tree));
  // Data statements keep the token of the keyword that made them as their type, so the order of
  // the tokens also proves the order of the children.
  std::vector<int> data;
  fill_pattern* fill = nullptr;
  for (stmt_header* s = b->children.first; s; s = s->next) {
    if (s->kind == stmt_data) data.push_back(((data_stmt*)s)->type);
    if (s->kind == stmt_fill) fill = ((fill_stmt*)s)->fill;
  }
  EXPECT_EQ((std::vector<int>{BYTE, SHORT, LONG, QUAD}), data);
  ASSERT_TRUE(fill);
  EXPECT_EQ(2u, fill->size);
  EXPECT_EQ(0x01, fill->data[0]);
  EXPECT_EQ(0x23, fill->data[1]);
  out_section_stmt* c = os_named(".c");
  EXPECT_FALSE(c->addr_tree);
  EXPECT_STREQ("*default*", c->region->name);
  EXPECT_FALSE(script_of(c).lma_region);
  ASSERT_TRUE(script_of(c).fill);
  // A fill written in decimal is a number and not a digit string, so it takes four bytes with the
  // highest first: 144 is stored as 00 00 00 90.
  EXPECT_EQ(4u, script_of(c).fill->size);
  EXPECT_EQ(0x90, script_of(c).fill->data[3]);
}

// Overlay members share one run address. The first takes the address and the load address given
// for the overlay; the later ones point back to it with ADDR and have no load address of their
// own.
TEST(JexGrammar, OverlayMembers) {
  parse("SECTIONS { OVERLAY 0x1000 : AT (0x4000) { .text.a-b { *(.a) } .b { *(.b) } .c { *(.c) } } }");
  out_section_stmt* a = os_named(".text.a-b");
  out_section_stmt* b = os_named(".b");
  out_section_stmt* c = os_named(".c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ("0x1000", sexpr(a->addr_tree));
  EXPECT_EQ("(ADDR .text.a-b)", sexpr(b->addr_tree));
  EXPECT_EQ("(ADDR .text.a-b)", sexpr(c->addr_tree));
  EXPECT_EQ("0x4000", sexpr(script_of(a).load_base));
  EXPECT_FALSE(script_of(b).load_base);
  EXPECT_EQ(section_type_normal, a->sectype);
  EXPECT_EQ(section_type_overlay, b->sectype);
  EXPECT_TRUE(c->bits & os_keep_with_symbols);
  // When the overlay ends, dot must clear the largest member and not the last one, so the last
  // member carries an assignment of the start plus the MAX of the three sizes.
  EXPECT_EQ("(= . (+ (ADDR .text.a-b) (MAX (MAX (SIZEOF .text.a-b) (SIZEOF .b)) (SIZEOF .c))))",
            sexpr(script_of(c).update_dot_tree));
  std::vector<std::string> a_syms = assignments();
  // Each of the three members provides a start and a stop symbol for its load address. Characters
  // that cannot stand in a C name are dropped, so .text.a-b becomes textab.
  ASSERT_EQ(6u, a_syms.size());
  EXPECT_EQ("(provide __load_start_textab (LOADADDR .text.a-b))", a_syms[0]);
  EXPECT_EQ("(provide __load_stop_textab (+ (LOADADDR .text.a-b) (SIZEOF .text.a-b)))", a_syms[1]);
}

TEST(JexGrammar, EntryOutputAndRegions) {
  // Repeated commands differ: a later ENTRY replaces an earlier one, which leaves c, but the first
  // OUTPUT is kept, which leaves x.
  parse("ENTRY(a) ENTRY(c) OUTPUT(x) OUTPUT(z)\n"
        "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 64K  ram (!rx) : org = 0x20000000, l = 16K }\n"
        "REGION_ALIAS(flash , rom)\n");
  EXPECT_STREQ("c", entry_symbol_name);
  EXPECT_STREQ("x", output_file_name_set);
  memory_region* rom = lookup_memory_region("flash");
  ASSERT_TRUE(rom);
  // An alias is a second name for the same region, so looking up flash returns the region that
  // calls itself rom.
  EXPECT_STREQ("rom", rom->name);
  EXPECT_EQ(0x18u, rom->flags);
  memory_region* ram = lookup_memory_region("ram");
  // A ! before the attributes moves them to the set of forbidden flags: (rx) gives flags 0x18, and
  // (!rx) gives not_flags 0x18 with flags left at 0.
  EXPECT_EQ(0u, ram->flags);
  EXPECT_EQ(0x18u, ram->not_flags);
  EXPECT_EQ("0x4000", sexpr(ram->length_exp));
  EXPECT_EQ("0x20000000", sexpr(ram->origin_exp));
  // The second argument makes the entry symbol stick: b replaces the script's c, and the later
  // call with false cannot replace b.
  set_entry_symbol("b", true);
  set_entry_symbol("d", false);
  EXPECT_STREQ("b", entry_symbol_name);
  // Here the flag works the other way round. A call with false replaces the name that the script
  // set, and a call with true leaves an existing name alone, so y wins over both x and w.
  lang_set_output_name("y", false);
  lang_set_output_name("w", true);
  EXPECT_STREQ("y", output_file_name_set);
}

// Both errors are reported without ending the parse, and the headers concerned still join the
// list: bad keeps type 0 and odd gets no file header mark. Only the cleared output_valid shows
// that the link has failed. A type may also be a number, 0x6474e550 being 1685382480 in decimal.
TEST(JexGrammar, Phdrs) {
  testing::internal::CaptureStderr();
  parse("PHDRS { text PT_LOAD FILEHDR PHDRS ; data PT_LOAD FLAGS(6) AT(0x100); n 0x6474e550 ;\n"
        "  bad PT_NOPE ; odd PT_NOTE FILEHDR(1) ; }");
  EXPECT_EQ("jex:test.t:2: unknown phdr type `PT_NOPE' (try integer literal)\n"
            "jex:test.t:2: PHDRS syntax error at `FILEHDR'\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, link_conf.output_valid);
  std::vector<std::string> got;
  for (phdr_spec* p = program_headers; p; p = p->next)
    got.push_back(std::string(p->name) + ":" + std::to_string(p->type) + (p->filehdr ? "F" : "") +
                  (p->phdrs ? "P" : "") + (p->at ? "A" : "") + (p->flags ? "L" : ""));
  EXPECT_EQ((std::vector<std::string>{"text:1FP", "data:1AL", "n:1685382480", "bad:0", "odd:4"}), got);
}

// ------------------------------------------------------------ MRI scripts

std::vector<std::string> output_sections_text() {
  // Writes each output section as its name, noload if so typed, @ and its address tree, then its
  // patterns in brackets, for example ".text @0x1000 [.text]". Only the first pattern of each
  // pattern statement is shown.
  std::vector<std::string> out;
  for (stmt_header* s = top_list.first; s; s = s->next) {
    if (s->kind != stmt_output_section) continue;
    auto* os = (out_section_stmt*)s;
    // The statement for the absolute section is in the same list although no script line made it.
    if (os == abs_output_section) continue;
    std::string t = os->name;
    t += os->sectype == section_type_noload ? " noload" : "";
    t += os->addr_tree ? " @" + sexpr(os->addr_tree) : "";
    for (stmt_header* c = os->children.first; c; c = c->next)
      if (c->kind == stmt_section_spec) t += std::string(" [") + ((section_spec_stmt*)c)->patterns->name + "]";
    out.push_back(t);
  }
  return out;
}

// MRI commands only collect names, addresses and aliases; the section statements are made once the
// script ends. That is why ORDER can put .data before a .text that SECT named first, and a second
// SECT for .a simply replaces the address 0x100 with 0x200.
TEST(JexMri, SectionsAreBuiltAtTheEnd) {
  struct mri_case {
    const char* script;
    // A section without an address gets the location counter, shown as "@.", and BASE goes to the
    // first section alone. Once ABSOLUTE names a section, those it does not name become noload, as
    // .a does in the second case. An ALIAS adds one more input pattern to the section, and its
    // second operand may be a number.
    std::vector<std::string> sections;
  } cases[] = {
      {"SECT .text 0x1000\nORDER .data .text\n", {".data @. [.data]", ".text @0x1000 [.text]"}},
      {"order .a .b\nabsolute .b\n", {".a noload @. [.a]", ".b @. [.b]"}},
      {"ABSOLUTE .x\n", {".x @. [.x]"}},
      {"BASE 0x8000\nORDER .a, .b\n", {".a @0x8000 [.a]", ".b @. [.b]"}},
      {"SECT .a 0x100\nSECT .a = 0x200\n", {".a @0x200 [.a]"}},
      {"ALIAS .text, .code\nALIAS .text, 5\nORDER .text\n", {".text @. [.text] [.code] [5]"}},
      {"; a comment\n* another\n\nPUBLIC s = 4\nSTART s\n", {}},
  };
  for (const mri_case& c : cases) {
    parse(c.script, script_kind_mri, "test.mri");
    EXPECT_EQ(c.sections, output_sections_text()) << c.script;
  }
  // PUBLIC and START make no output section, so their effects are looked for separately, in the
  // assignments and in the entry symbol.
  parse("PUBLIC s = 4\nSTART s\n", script_kind_mri, "test.mri");
  EXPECT_EQ((std::vector<std::string>{"(= s 0x4)"}), assignments());
  EXPECT_STREQ("s", entry_symbol_name);
}

// ------------------------------------------------------------------ errors

struct error_case {
  const char* what;
  int kind;
  const char* name;
  const char* text;
  const char* message;  // a regular expression for the standard error
};

TEST(JexScriptErrors, FatalMessages) {
  // In this style the test program is started afresh for each death test instead of being forked
  // as it stands, so the child does not inherit state from earlier cases. The framework restores
  // its flags after the test.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const error_case cases[] = {
      {"syntax error", script_kind_script, "t.ld", "SECTIONS {\n  .text : {\n  ", "^jex:t\\.ld:0: syntax error\n$"},
      {"error line", script_kind_script, "t.ld", "SECTIONS {\n  .text : { } }\n}\n", "^jex:t\\.ld:3: syntax error\n$"},
      {"MRI context", script_kind_mri, "m.mri", "ORDER (\n", "^jex:m\\.mri:1: syntax error in MRI style script\n$"},
      {"MRI unknown word", script_kind_mri, "m.mri", "LOAD a\nFROB x\n",
       "^jex: unrecognised keyword in MRI style script 'FROB'\n$"},
      {"MRI format", script_kind_mri, "m.mri", "FORMAT XX\n", "^jex: unknown format type XX\n$"},
      {"MRI comment runs on", script_kind_mri, "m.mri", "LOAD a # x\nLOAD b\n",
       "^jex:m\\.mri:2: syntax error in MRI style script\n$"},
      {"division by zero", script_kind_script, "t.ld", "\nx = 1 / 0;", "^t\\.ld:2 / by zero\n$"},
      {"remainder by zero", script_kind_script, "t.ld", "x = 1 % 0;", "^t\\.ld:1 % by zero\n$"},
      {"defsym star", script_kind_defsym, "--defsym", "sym=base*2",
       "^jex:--defsym:1: ignoring invalid character `\\*' in expression\njex:--defsym:1: syntax error\n$"},
      {"comment end", script_kind_script, "t.ld", "/* open", "^jex: EOF in comment\n$"},
      {"region flags", script_kind_script, "t.ld", "MEMORY { r (rq) : ORIGIN = 0, LENGTH = 1 }",
       "^jex: invalid character q \\(113\\) in flags\n$"},
      {"region alias", script_kind_script, "t.ld", "REGION_ALIAS(a , nowhere)",
       "^jex:t\\.ld:1: error: memory region `nowhere' for alias `a' does not exist\n$"},
      {"default alias", script_kind_script, "t.ld", "REGION_ALIAS(a , \"*default*\")",
       "error: alias for default memory region\n$"},
      {"startup twice", script_kind_script, "t.ld", "STARTUP(a.o) STARTUP(b.o)", "^jex: multiple STARTUP files\n$"},
      {"align with input", script_kind_script, "t.ld", "SECTIONS { .a : ALIGN(4) ALIGN_WITH_INPUT { } }",
       "^jex:t\\.ld:1: error: align with input and explicit align specified\n$"},
      {"nonconstant subalign", script_kind_script, "t.ld", "SECTIONS { .a : SUBALIGN(x) { } }",
       "^t\\.ld:1: nonconstant expression for subsection alignment\n$"},
      {"version script syntax", script_kind_version, "v.map", "V1 { global: f }",
       "v\\.map:1: syntax error in VERSION script\n$"},
  };
  for (const error_case& c : cases) {
    // The parse should end the child with status 1. If it returns, the child leaves with 0 and the
    // check fails. _exit runs no exit handlers and flushes no streams, which is why standard error
    // is flushed just before.
    EXPECT_EXIT(
        {
          parse(c.text, c.kind, c.name);
          fflush(stderr);
          _exit(0);
        },
        testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

TEST(JexScriptErrors, TooDeepAnExpressionIsRefused) {
  std::string text = "x = 1";
  // The operator groups to the left, so each term puts one more level on top of the tree, and a is
  // a symbol, so nothing folds away. A recursive walk such as sexpr would need a stack frame for
  // each of the 20000 levels, hence the limit.
  for (int i = 0; i < 20000; ++i) text += " + a";
  EXPECT_EXIT(
      {
        parse(text + ";\n", script_kind_script, "deep.ld");
        _exit(0);
      },
      testing::ExitedWithCode(1), "^deep\\.ld:1: expression nested too deeply\n$");
}

TEST(JexScriptErrors, UnknownFeatureIsAnError) {
  testing::internal::CaptureStderr();
  // The names in the list are handled one by one: SANE_EXPR takes effect although frob after it is
  // unknown. The error does not stop the parse but makes the output invalid.
  parse("JEX_FEATURE(\"SANE_EXPR, frob\")");
  EXPECT_EQ("jex: unknown feature `frob'\n", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(sane_expr);
  EXPECT_EQ(0, link_conf.output_valid);
}

TEST(JexScript, IncludeRestoresTheLine) {
  harness::Temp_dir dir;
  std::string inc = dir.write("inc.ld", "a = 1;\n\nb = 2;\n");
  EXPECT_EXIT(
      {
        parse("x = 1;\nINCLUDE " + inc + "\ny = 2;\n}\n");
        _exit(0);
      },
      testing::ExitedWithCode(1), "^jex:test\\.t:4: syntax error\n$");
  parse("x = 1;\nINCLUDE " + inc + "\ny = 2;\n");
  std::vector<std::string> got;
  for (stmt_header* s = top_list.first; s; s = s->next)
    if (s->kind == stmt_assignment) {
      script_expr_node* e = ((assign_stmt*)s)->exp;
      // The temporary path changes from run to run, so it is replaced by a fixed word before the
      // comparison.
      got.push_back(std::string(e->assign.dst) + "@" + (e->filename == inc ? "inc" : e->filename) + ":" +
                    std::to_string(e->lineno));
    }
  EXPECT_EQ((std::vector<std::string>{"x@test.t:1", "a@inc:1", "b@inc:3", "y@test.t:3"}), got);
}

// Several --defsym texts are parsed one after another into the same statement tree, so there is
// one reset before the loop and none inside it. The second assignment to the same symbol is added
// behind the first and does not replace it.
TEST(JexScript, DefsymTwice) {
  reset_all();
  for (unsigned line = 1; line <= 2; ++line) {
    // The caller chooses the starting line, and the nodes keep it; that is how the two otherwise
    // equal assignments are told apart below.
    push_lexer_string("s=base+0x100", "--defsym", line);
    script_input_kind = script_kind_defsym;
    parse_script();
  }
  std::vector<std::string> got;
  for (stmt_header* s = top_list.first; s; s = s->next)
    if (s->kind == stmt_assignment) {
      script_expr_node* e = ((assign_stmt*)s)->exp;
      EXPECT_TRUE(e->assign.defsym);
      got.push_back(sexpr(e) + "@" + std::to_string(e->lineno));
    }
  EXPECT_EQ((std::vector<std::string>{"(= s (+ base 0x100))@1", "(= s (+ base 0x100))@2"}), got);
}

// The number after .init_array or .fini_array is the priority itself. For .ctors and .dtors it
// counts from the other end, 65535 - 100 = 65435. A suffix that is not all digits, a missing
// suffix or another section name gives 0.
TEST(JexScript, InitPriority) {
  EXPECT_EQ(100u, section_init_priority(".init_array.00100"));
  EXPECT_EQ(200u, section_init_priority(".fini_array.200"));
  EXPECT_EQ(65435u, section_init_priority(".ctors.00100"));
  EXPECT_EQ(65535u - 7, section_init_priority(".dtors.7"));
  EXPECT_EQ(0u, section_init_priority(".init_array.12x"));
  EXPECT_EQ(0u, section_init_priority(".init_array"));
  EXPECT_EQ(0u, section_init_priority(".text.100"));
}

// -------------------------------------------------- folding by phase

// An output file with the link's hash table, for folds that look up
// symbols and sections.
class JexFold : public testing::Test {
 protected:
  // The order matters: the reset clears the script state, the output file must exist before the
  // hash table is created for it, and both must be in the globals before anything folds.
  void SetUp() override {
    reset_all();
    out_ = ozmo_openw(dir_.file("out").c_str(), "elf32-littlearm");
    ASSERT_TRUE(out_);
    ozmo_set_format(out_, ozmo_object);
    output_file_handle = out_;
    link_info.hash = ozmo_link_hash_table_create(out_);
    ASSERT_TRUE(link_info.hash);
    // reset_all leaves this counter alone, and one test raises it, so it is set back here.
    statement_iteration = 0;
    // The two sizes are the values of CONSTANT(MAXPAGESIZE) and CONSTANT(COMMONPAGESIZE); the
    // folding tests below count on them.
    link_conf.max_page_size = 0x10000;
    link_conf.common_page_size = 0x1000;
  }
  void TearDown() override {
    ozmo_link_hash_table_free(link_info.hash);
    // The next test that does not use this fixture would otherwise find a pointer to a freed
    // table, since reset_all does not clear it.
    link_info.hash = nullptr;
    output_file_handle = nullptr;
  }

  // Parses the script (keeping the hash table) and returns its top-level
  // assignment statements.
  // With fresh unset, the statements already made stay and only the new
  // assignments are returned.
  std::vector<script_expr_node*> script(const char* text, bool fresh = true) {
    // Only the scanner and the parser are reset. A full reset_all would also clear sane_expr and
    // the folding context, which tests set before they call this.
    reset_lexer();
    reset_parser_state();
    if (fresh) init_statement_tree();
    // The tail is the address of the last next pointer, so after the parse it leads to the first
    // new statement. It has to be read after init_statement_tree, which builds the list anew.
    stmt_header** start = top_list.tail;
    push_lexer_string(text, "test.t", 1);
    script_input_kind = script_kind_script;
    parse_script();
    std::vector<script_expr_node*> out;
    for (stmt_header* s = *start; s; s = s->next)
      if (s->kind == stmt_assignment) out.push_back(((assign_stmt*)s)->exp);
    return out;
  }

  // Folds every assignment of the list once in the phase, outside sections.
  void run(const std::vector<script_expr_node*>& list, fold_phase phase) {
    // A null dot stands for folding outside SECTIONS. The assignments are folded in script order,
    // so a later one sees what an earlier one defined in the same pass.
    fold_ctx.phase = phase;
    for (script_expr_node* e : list) fold_expression(e, ozmo_abs_section_ptr, nullptr);
  }

  // Folds the source of "x = TEXT;" against a section with a dot.
  fold_result fold_source(const char* text, ozmo_section* current, uint32_t dot, fold_phase phase) {
    std::string s = std::string("x = ") + text + ";";
    // The tree is kept rather than made anew because the expression may refer to sections that
    // output_section put there. A text that parses to no assignment throws at this point.
    script_expr_node* e = script(s.c_str(), false).at(0);
    fold_ctx.phase = phase;
    uint32_t home = dot;
    // Folds the right side alone, so x itself is never defined. Dot is a local copy, and the
    // result is returned by value because the next fold overwrites fold_ctx.result.
    fold_expression(e->assign.src, current, &home);
    return fold_ctx.result;
  }

  // Looks up without creating, so a null result means that nothing has entered the name into the
  // table. Tests use that to show that a fold did not create a symbol.
  ozmo_link_hash_entry* sym(const char* name) {
    return ozmo_link_hash_lookup(link_info.hash, name, false, false, false);
  }
  void define_abs(const char* name, ozmo_vma value) {
    ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, name, true, true, false);
    h->type = ozmo_link_hash_defined;
    h->u.def.section = ozmo_abs_section_ptr;
    h->u.def.value = value;
  }
  ozmo_section* output_section(const char* name, ozmo_vma vma) {
    // Starts a new statement tree, so an earlier section made this way loses its statement; tests
    // needing several sections write them in one script.
    script(("SECTIONS { " + std::string(name) + " : { } }").c_str());
    ozmo_section* sec = ozmo_make_section_anyway_with_flags(out_, name, 0x113);
    sec->vma = sec->lma = vma;
    sec->output_section = sec;
    out_section_stmt* os = find_section_statement(name);
    os->section = sec;
    // Section addresses are normally usable once the layout has reached them. Marking both
    // addresses as processed lets ADDR and LOADADDR fold here without a layout pass.
    os->bits |= os_addr_processed | os_lma_processed;
    return sec;
  }

  harness::Temp_dir dir_;
  ozmo* out_ = nullptr;
};

// Constructor sets: under SORT(CONSTRUCTORS) the higher priorities come
// first and elements without one keep their arrival order at the end; the
// table is the count, the elements and a zero, after an alignment and the
// set symbol's definition; a set whose symbol is already defined is left
// alone, and the map lists each element once under the "Set" header
// (names as the demangler gives them).
TEST_F(JexFold, ConstructorSetsBecomeCountedTables) {
  // The set symbol is in the table but undefined, so a table is built for it. __DTOR_LIST__ is
  // defined on the next line, which is why its element "gone" appears neither in the statements
  // nor in the map.
  ozmo_link_hash_entry* ctors = ozmo_link_hash_lookup(link_info.hash, "__CTOR_LIST__", true, true, false);
  define_abs("__DTOR_LIST__", 0);
  struct Element {
    const char* name;
    ozmo_vma value;
  };
  for (Element e : std::vector<Element>{{"first", 1}, {"_GLOBAL__I_00100_a", 2}, {"_GLOBAL__I_65535_b", 3}, {"last", 4}})
    add_set_element(ctors, OZMO_RELOC_CTOR, e.name, ozmo_abs_section_ptr, e.value);
  add_set_element(sym("__DTOR_LIST__"), OZMO_RELOC_CTOR, "gone", ozmo_abs_section_ptr, 9);
  EXPECT_EQ(100, constructor_priority("_GLOBAL__I_00100_a"));
  EXPECT_EQ(-1, constructor_priority("_GLOBAL_xI_5"));
  std::string map_path = dir_.file("out.map");
  link_conf.map_file = fopen(map_path.c_str(), "w");
  ASSERT_TRUE(link_conf.map_file);
  sort_constructors = true;
  build_constructor_sets();
  build_constructor_sets();  // only once
  fclose(link_conf.map_file);
  link_conf.map_file = nullptr;
  std::vector<std::string> table;
  // The set elements are expression trees, so their values exist only after a fold. The result is
  // read straight after each one because the next fold replaces it.
  fold_ctx.phase = fold_final;
  for (stmt_header* s = constructor_list.first; s; s = s->next) {
    if (s->kind == stmt_assignment) {
      script_expr_node* e = ((assign_stmt*)s)->exp;
      table.push_back(std::string(e->assign.dst) + "=");
    } else if (s->kind == stmt_data) {
      data_stmt* d = (data_stmt*)s;
      fold_expression(d->exp, ozmo_abs_section_ptr, nullptr);
      table.push_back((d->type == LONG ? "LONG " : "? ") + std::to_string(fold_ctx.result.value));
    }
  }
  // The elements arrived with the values 1, 2, 3, 4. Priority 65535 puts 3 first, priority 100
  // puts 2 next, and the two without a priority follow in arrival order as 1 and 4. The first LONG
  // 4 is the count and the last LONG 0 the end mark.
  EXPECT_EQ(table, (std::vector<std::string>{".=", "__CTOR_LIST__=", "LONG 4", "LONG 3", "LONG 2", "LONG 1", "LONG 4",
                                             "LONG 0"}));
  std::string map = harness::read_file(map_path);
  EXPECT_EQ(map,
            "\nSet                 Symbol\n\n"
            "__CTOR_LIST__       global constructors keyed to 65535_b\n"
            "__CTOR_LIST__       global constructors keyed to 00100_a\n"
            "__CTOR_LIST__       first\n"
            "__CTOR_LIST__       last\n");
}

// The same assignment is folded in every phase, so a self-reference applied each time would count
// up with the number of passes: four folds would give 14. The value must move once, from 10 to 11.
TEST_F(JexFold, SelfReferenceChangesOnlyInTheFinalPhase) {
  define_abs("x", 10);
  auto list = script("x = x + 1;");
  run(list, fold_mark);
  run(list, fold_allocating);
  run(list, fold_assigning);
  EXPECT_EQ(10u, sym("x")->u.def.value);
  run(list, fold_final);
  EXPECT_EQ(11u, sym("x")->u.def.value);
}

TEST_F(JexFold, UndefinedSymbolIsFatalOnlyInTheFinalPhase) {
  auto list = script("\ny = z + 1;");
  run(list, fold_mark);
  run(list, fold_allocating);
  // Folding the reference has entered z into the table as undefined, which is what lets an input
  // file or library define it later. Only the final phase may treat it as an error.
  ASSERT_TRUE(sym("z"));
  EXPECT_EQ(ozmo_link_hash_undefined, sym("z")->type);
  EXPECT_EXIT(run(list, fold_final), testing::ExitedWithCode(1),
              "^test\\.t:2: undefined symbol `z' referenced in expression\n$");
}

TEST_F(JexFold, ProvideDefinesOnlyWhatIsReferenced) {
  // The four symbols cover the cases: p is unknown, so it is not even created; q is referenced but
  // undefined, so it is set to 2; r has a definition that is not the linker's, so it keeps 30; k
  // was defined by the linker itself, so the script may replace 40 with 4.
  auto list = script("PROVIDE(p = 1); PROVIDE(q = 2); PROVIDE(r = 3); PROVIDE(k = 4);");
  ozmo_link_hash_lookup(link_info.hash, "q", true, true, false)->type = ozmo_link_hash_undefined;
  define_abs("r", 30);
  define_abs("k", 40);
  sym("k")->linker_def = true;
  run(list, fold_final);
  EXPECT_FALSE(sym("p"));
  EXPECT_EQ(ozmo_link_hash_defined, sym("q")->type);
  EXPECT_EQ(2u, sym("q")->u.def.value);
  // The node changes its kind once it has defined its symbol, which marks the PROVIDE as used.
  EXPECT_EQ(expr_provided, list[1]->kind);
  EXPECT_EQ(30u, sym("r")->u.def.value);
  EXPECT_EQ(4u, sym("k")->u.def.value);
}

TEST_F(JexFold, DefinedSeesOnlyAssignmentsThatRanThisPass) {
  auto list = script("a = DEFINED(s); s = 5; b = DEFINED(s); c = DEFINED(o);");
  define_abs("o", 1);
  run(list, fold_assigning);
  // The second pass stands for a repeated layout. Now s has a value left from the first pass, but
  // at the line for a it has not yet been assigned in this pass, so DEFINED gives 0; at b it has,
  // giving 1. The symbol o is not assigned by the script, so it counts as defined throughout.
  statement_iteration = 1;
  run(list, fold_assigning);
  EXPECT_EQ(0u, sym("a")->u.def.value);
  EXPECT_EQ(1u, sym("b")->u.def.value);
  EXPECT_EQ(1u, sym("c")->u.def.value);
}

TEST_F(JexFold, SectionRelativeResults) {
  ozmo_section* text = output_section(".text", 0x8000);
  // A null section in the result means a plain number. ADDR(.text) is offset 0 in .text; used
  // inside .text, adding 4 gives offset 4, while in the absolute section the result becomes 0x8004
  // unless sane_expr keeps it relative. With dot at 0x8010, ". + 2" is offset 0x12 and
  // ALIGN(0x100) goes up to 0x8100, which is offset 0x100.
  struct {
    const char* exp;
    ozmo_section* current;
    bool sane;
    uint32_t value;
    ozmo_section* section;
  } cases[] = {
      {"ADDR(.text) - ADDR(.text)", text, false, 0, nullptr},
      {"ADDR(.text) + 4", text, false, 4, text},
      {"ADDR(.text) + 4", ozmo_abs_section_ptr, false, 0x8004, ozmo_abs_section_ptr},
      {"ADDR(.text) + 4", ozmo_abs_section_ptr, true, 4, text},
      {"4", ozmo_abs_section_ptr, false, 4, ozmo_abs_section_ptr},
      {"4", ozmo_abs_section_ptr, true, 4, nullptr},
      {"ABSOLUTE(ADDR(.text) + 8)", text, false, 0x8008, ozmo_abs_section_ptr},
      {". + 2", text, false, 0x12, text},
      {"ALIGN(0x100)", text, false, 0x100, text},
      {"LOADADDR(.text)", text, false, 0x8000, ozmo_abs_section_ptr},
      {"SIZEOF(.text) + ALIGNOF(.text)", text, false, 1, nullptr},
      {"CONSTANT(MAXPAGESIZE) | CONSTANT(COMMONPAGESIZE)", text, false, 0x11000, nullptr},
      {"ABSOLUTE(ADDR(.text)) == 0x8000", text, false, 1, nullptr},
  };
  for (const auto& c : cases) {
    sane_expr = c.sane;
    fold_result r = fold_source(c.exp, c.current, 0x8010, fold_allocating);
    EXPECT_TRUE(r.valid) << c.exp;
    EXPECT_EQ(c.value, r.value) << c.exp;
    EXPECT_EQ(c.section, r.section) << c.exp;
  }
  // The checks above do not leave the test early, so the switch is off again for what runs next.
  sane_expr = false;
}

TEST_F(JexFold, DotAssignments) {
  ozmo_section* text = output_section(".text", 0x8000);
  // Unlike fold_source, this folds the whole assignment, so dot itself is written; the new dot
  // comes back through the local copy.
  auto dot_in_text = [&](const char* exp, fold_phase phase, uint32_t dot) {
    std::string s = std::string(". = ") + exp + ";";
    script_expr_node* e = script(s.c_str(), false).at(0);
    fold_ctx.phase = phase;
    uint32_t home = dot;
    fold_expression(e, text, &home);
    return home;
  };
  // Cleared first so that the checks show which assignment sets it.
  text->flags &= ~0x200000u;
  // Inside a section a plain number is an offset from the section's start, so 0 means 0x8000,
  // where dot already is. Nothing moves, and the flag stays clear.
  EXPECT_EQ(0x8000u, dot_in_text("0", fold_mark, 0x8000));
  EXPECT_FALSE(text->flags & 0x200000);
  // Four bytes are skipped, and the section is marked although no input section fills them.
  EXPECT_EQ(0x8004u, dot_in_text(". + 4", fold_mark, 0x8000));
  EXPECT_TRUE(text->flags & 0x200000);
  // After allocation dot inside a section is not written again.
  EXPECT_EQ(0x8000u, dot_in_text(". + 4", fold_final, 0x8000));
  // 0x8010 - 0x10 is 0x8000, below the current dot. That would lay new contents over what has been
  // placed, so it is fatal.
  EXPECT_EXIT(dot_in_text(". - 0x10", fold_allocating, 0x8010), testing::ExitedWithCode(1),
              "^test\\.t:1 cannot move location counter backwards \\(from 00008010 to 00008000\\)\n$");
  EXPECT_EXIT(
      {
        auto e = script("PROVIDE(. = 4);").at(0);
        fold_ctx.phase = fold_mark;
        fold_expression(e, ozmo_abs_section_ptr, nullptr);
      },
      testing::ExitedWithCode(1), "^test\\.t:1 can not PROVIDE assignment to location counter\n$");
  EXPECT_EXIT(
      {
        auto e = script(". = 4;").at(0);
        fold_ctx.phase = fold_allocating;
        fold_expression(e, ozmo_abs_section_ptr, nullptr);
      },
      testing::ExitedWithCode(1), "^test\\.t:1 assignment to location counter invalid outside of SECTIONS\n$");
}

TEST_F(JexFold, PhaseRules) {
  fold_ctx.phase = fold_mark;
  // Constant nodes are folded as they are built. In the mark phase a division by zero quietly
  // gives 0; the same division read from a script ends the program, as the fatal message cases
  // show.
  script_expr_node* e = make_binary_node('/', make_int_node(1), make_int_node(0));
  EXPECT_EQ(expr_int, e->kind);
  EXPECT_EQ(0u, e->value.value);
  // Nothing that needs the layout folds in the first phase.
  fold_result r = fold_source("ALIGN(4) + ADDR(.x)", ozmo_abs_section_ptr, 0, fold_first);
  EXPECT_FALSE(r.valid);
  // A missing section is refused in the final phase, while an unknown constant or memory region is
  // refused as early as the mark phase, since no later layout step could supply it.
  EXPECT_EXIT(fold_source("ADDR(.nowhere)", ozmo_abs_section_ptr, 0, fold_final), testing::ExitedWithCode(1),
              "^test\\.t:1: undefined section `.nowhere' referenced in expression\n$");
  EXPECT_EXIT(fold_source("CONSTANT(FOO)", ozmo_abs_section_ptr, 0, fold_mark), testing::ExitedWithCode(1),
              "^test\\.t:1: unknown constant `FOO' referenced in expression\n$");
  EXPECT_EXIT(fold_source("ORIGIN(nope)", ozmo_abs_section_ptr, 0, fold_mark), testing::ExitedWithCode(1),
              "^test\\.t:1: undefined MEMORY region `nope' referenced in expression\n$");
}

TEST_F(JexFold, SegmentStartAndDataSegment) {
  // The address is one above a multiple of the maximum page size, 0x10000, to bring on the
  // warning. The override is used even so, and a second fold must not warn again, since folding is
  // repeated on each pass.
  add_segment_start("text-segment", 0x10001);
  link_conf.demand_paged = 1;
  testing::internal::CaptureStderr();
  fold_result r = fold_source("SEGMENT_START(\"text-segment\", 0x8000)", ozmo_abs_section_ptr, 0, fold_mark);
  fold_source("SEGMENT_START(\"text-segment\", 0x8000)", ozmo_abs_section_ptr, 0, fold_mark);
  EXPECT_EQ("jex: warning: address of `text-segment' isn't multiple of maximum page size\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(0x10001u, r.value);
  // No override was given for this segment name, so the second operand is the answer.
  r = fold_source("SEGMENT_START(\"data-segment\", 0x8000)", ozmo_abs_section_ptr, 0, fold_mark);
  EXPECT_EQ(0x8000u, r.value);
  fold_ctx.dataseg = {};
  // Dot is raised to a multiple of the maximum page size and its offset within a page is added
  // back: 0x10000 + 0x1234 = 0x11234. Memory and file offsets then agree modulo the page size.
  r = fold_source("DATA_SEGMENT_ALIGN(0x10000, 0x1000)", ozmo_abs_section_ptr, 0x1234, fold_allocating);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(0x11234u, r.value);
  EXPECT_EQ(dataseg_align_seen, fold_ctx.dataseg.phase);
  // The three data segment functions move one state forward in order: align, relro end, end. Each
  // fold here relies on the state the one before left in fold_ctx.dataseg, so they cannot be
  // reordered. The offset is 0, so the recorded end is dot itself.
  r = fold_source("DATA_SEGMENT_RELRO_END(0, .)", ozmo_abs_section_ptr, 0x11300, fold_allocating);
  EXPECT_EQ(dataseg_relro_seen, fold_ctx.dataseg.phase);
  EXPECT_EQ(0x11300u, fold_ctx.dataseg.relro_end);
  r = fold_source("DATA_SEGMENT_END(.)", ozmo_abs_section_ptr, 0x11400, fold_allocating);
  EXPECT_EQ(dataseg_end_seen, fold_ctx.dataseg.phase);
  EXPECT_EQ(0x11400u, fold_ctx.dataseg.end);
}

// ---------------------------------------------------- orphan services

class JexOrphans : public JexFold {
 protected:
  void SetUp() override {
    // The base set-up comes first because it resets the script state and creates the output file
    // and hash table; the input file is separate, so orphan sections belong to a file other than
    // the output.
    JexFold::SetUp();
    in_ = ozmo_openw(dir_.file("in").c_str(), "elf32-littlearm");
    ASSERT_TRUE(in_);
    ozmo_set_format(in_, ozmo_object);
  }
  out_section_stmt* statement(const char* name, uint32_t flags) {
    out_section_stmt* os = find_section_statement(name);
    // Parsing makes only the statement. This creates the output section behind it with known
    // flags, which the choice of a place for orphans compares.
    create_output_section_for(os, flags);
    return os;
  }
  ozmo_section* input(const char* name, uint32_t flags) {
    return ozmo_make_section_anyway_with_flags(in_, name, flags);
  }
  // Shows top-level assignments as "=", so a test can see on which side of a dot assignment a
  // section landed.
  std::string top_order() {
    std::string t;
    for (stmt_header* s = top_list.first; s; s = s->next) {
      if (s->kind == stmt_output_section && (out_section_stmt*)s != abs_output_section)
        t += std::string(((out_section_stmt*)s)->name) + " ";
      if (s->kind == stmt_assignment) t += "= ";
    }
    return t;
  }
  // Follows the chain of output section statements forwards and checks each back link on the way,
  // since an insertion has to mend both directions.
  std::string chain_order() {
    std::string t;
    out_section_stmt* prev = nullptr;
    for (auto* o = (out_section_stmt*)output_sections.first; o; o = o->next_os) {
      EXPECT_EQ(prev, o->prev_os) << o->name;
      prev = o;
      if (o != abs_output_section) t += std::string(o->name) + " ";
    }
    return t;
  }
  // The order of the sections in the output file itself, the third list that inserting an orphan
  // must keep in step with the statements and their chain.
  std::string file_order() {
    std::string t;
    for (ozmo_section* s = out_->sections; s; s = s->next) t += std::string(s->name) + " ";
    return t;
  }
  ozmo* in_ = nullptr;
};

// The function returns the statement after which an orphan should go and, through the third
// argument, a statement whose section is of the same kind. A place can exist without an exact
// match, as for thread-local data without contents, which goes after .tdata. It can also return
// null, as for a read-only section without contents.
TEST_F(JexOrphans, BestStatementByFlags) {
  script("SECTIONS { .text : { } .rodata : { } .tdata : { } .data : { } .bss : { } .comment : { } }");
  const uint32_t A = 0x1, L = 0x2, RO = 0x8, C = 0x10, D = 0x20, H = 0x100, T = 0x400, DBG = 0x2000;
  out_section_stmt* text = statement(".text", A | L | RO | C | H);
  out_section_stmt* rodata = statement(".rodata", A | L | RO | H);
  out_section_stmt* tdata = statement(".tdata", A | L | H | T);
  out_section_stmt* data = statement(".data", A | L | D | H);
  out_section_stmt* bss = statement(".bss", A);
  out_section_stmt* comment = statement(".comment", H);
  struct {
    const char* what;
    uint32_t flags;
    out_section_stmt* want;
    bool exact;
  } cases[] = {
      {"writable data", A | L | D | H, data, true},
      {"code", A | L | RO | C | H, text, true},
      {"code, writable", A | L | C | H | D, text, false},
      {"read-only small data", A | L | RO | H | 0x400000, rodata, false},
      {"read-only, no contents", A | RO, nullptr, false},
      {"thread-local bss", A | T, tdata, false},
      {"uninitialised data", A | D, bss, true},
      {"not allocated", H | DBG, comment, true},
  };
  for (const auto& c : cases) {
    out_section_stmt* exact = nullptr;
    // Each case adds another section of the same name; the "anyway" call makes a new one instead
    // of returning the first, so flags do not carry over between cases.
    ozmo_section* orphan = input(".orphan", c.flags);
    EXPECT_EQ(c.want, best_statement_for_flags(orphan, c.flags, &exact, nullptr)) << c.what;
    EXPECT_EQ(c.exact ? c.want : nullptr, exact) << c.what;
  }
}

TEST_F(JexOrphans, InsertedAfterTheirPlaceInAllThreeOrders) {
  script("SECTIONS { .text : { } . = ALIGN(0x1000); .data : { } }");
  out_section_stmt* text = statement(".text", 0x113);
  statement(".data", 0x123);
  orphan_place place{};
  // The same place record goes to both calls. It remembers where the last orphan went, so .two
  // lands after .one and not between .text and .one.
  insert_orphan_section(input(".text.one", 0x113), ".one", 0, text, &place, nullptr, nullptr);
  insert_orphan_section(input(".text.two", 0x113), ".two", 0, text, &place, nullptr, nullptr);
  // The orphans go before the dot assignment that starts the next section.
  EXPECT_EQ(".text .one .two = .data ", top_order());
  EXPECT_EQ(".text .one .two .data ", chain_order());
  EXPECT_EQ(".text .one .two .data ", file_order());
  // An orphan placed after the last statement ends every order.
  out_section_stmt* data = find_section_statement(".data");
  // A new record, because this orphan follows a different statement.
  orphan_place tail{};
  out_section_stmt* c = insert_orphan_section(input(".comment", 0x100), ".comment", 0, data, &tail, nullptr, nullptr);
  EXPECT_EQ(".text .one .two = .data .comment ", top_order());
  EXPECT_EQ(".text .one .two .data .comment ", chain_order());
  // The tail of the chain is the address of the last statement's next_os field, so subtracting the
  // field's offset gives the statement. A stale tail would make the next section disappear from
  // the chain.
  EXPECT_EQ(c, (out_section_stmt*)((char*)output_sections.tail - offsetof(out_section_stmt, next_os)));
  // Not allocated: the address is 0.
  EXPECT_EQ("0x0", sexpr(c->addr_tree));
}

// ------------------------------------------------------ cross references

std::string cref_text() {
  // As with the map printer, the stream is closed before the buffer is read, and the buffer is
  // freed after the copy.
  char* buf = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&buf, &size);
  print_cref_table(mem);
  fclose(mem);
  std::string out(buf, size);
  free(buf);
  return out;
}

TEST_F(JexOrphans, CrossReferenceTable) {
  EXPECT_EQ("\nCross Reference Table\n\n" + std::string("Symbol") + std::string(44, ' ') + "File\nNo symbols\n",
            cref_text());
  ozmo* b = ozmo_openw(dir_.file("b.o").c_str(), "elf32-littlearm");
  ASSERT_TRUE(b);
  ozmo_set_format(b, ozmo_object);
  ozmo_section* text = input(".text", 0x113);
  text->output_section = text;
  // A reference recorded under a name is printed by looking at the symbol of that name in the
  // link's hash table, so the names that should appear are entered there as well.
  ozmo_link_hash_entry* h = ozmo_link_hash_lookup(link_info.hash, "main", true, true, false);
  h->type = ozmo_link_hash_defined;
  h->u.def.section = text;
  record_cref("main", in_, text, 0);
  record_cref("main", b, ozmo_und_section_ptr, 0);
  record_cref("common_x", in_, ozmo_und_section_ptr, 0);
  record_cref("common_x", b, ozmo_com_section_ptr, 0);
  std::string long_name(52, 'l');
  record_cref(long_name.c_str(), b, ozmo_und_section_ptr, 0);
  for (const char* n : {"common_x"}) ozmo_link_hash_lookup(link_info.hash, n, true, true, false)->type = ozmo_link_hash_common;
  ozmo_link_hash_lookup(link_info.hash, long_name.c_str(), true, true, false)->type = ozmo_link_hash_undefined;
  // An as-needed library's references are rolled back.
  ASSERT_TRUE(roll_back_cref_table(0));
  // The call before this one saved the state of the table. The two references added now, one under
  // a new name and one under a known name, must both be gone after the call with 1, which returns
  // to that state.
  record_cref("from_lib", b, text, 0);
  record_cref("main", b, text, 0);
  ASSERT_TRUE(roll_back_cref_table(1));
  const std::string a_name = dir_.file("in"), b_name = dir_.file("b.o");
  const std::string col(50, ' ');
  // Symbols come out sorted by name. The file that defines a symbol, or holds it as a common one,
  // comes first: b.o leads for common_x although the other file was recorded earlier. File names
  // start in column 50, 8 + 42 for common_x and 4 + 46 for main; the 52-character name is past
  // that column and gets one space.
  EXPECT_EQ("\nCross Reference Table\n\n" + std::string("Symbol") + std::string(44, ' ') + "File\n" +
                "common_x" + std::string(42, ' ') + b_name + "\n" + col + a_name + "\n" +
                long_name + " " + b_name + "\n" +
                "main" + std::string(46, ' ') + a_name + "\n" + col + b_name + "\n",
            cref_text());
}

TEST(JexGrammar, StatementsOfOneNameByConstraint) {
  // A name can have several statements that differ by constraint, and they hang together in one
  // chain. The third argument of the lookup says whether a missing one may be created.
  parse("SECTIONS { .d : ONLY_IF_RW { *(.d) } .s : SPECIAL { } .s : SPECIAL { } }");
  out_section_stmt* rw = lookup_section_statement(".d", ONLY_IF_RW, false);
  ASSERT_TRUE(rw);
  // A plain statement of the name joins the chain behind it only while the
  // first one does not accept constraint 0.
  EXPECT_EQ(rw, lookup_section_statement(".d", 0, true));
  // A constraint of -1 takes the statement out of consideration, so the lookup for constraint 0 no
  // longer accepts it and makes a second statement behind it.
  rw->constraint = -1;
  out_section_stmt* made = lookup_section_statement(".d", 0, true);
  EXPECT_NE(rw, made);
  rw->constraint = ONLY_IF_RW;
  EXPECT_EQ(ONLY_IF_RW, rw->constraint);
  // With its constraint restored, the first statement answers for constraint 0 again, although a
  // plain one now exists further down the chain.
  EXPECT_EQ(rw, lookup_section_statement(".d", 0, false));
  out_section_stmt* plain = next_statement_of_name(rw, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(0, plain->constraint);
  // Without leave to create, a constraint that no statement has gives null and leaves the chain
  // unchanged.
  EXPECT_FALSE(lookup_section_statement(".d", ONLY_IF_RO, false));
  rw->constraint = -1;
  EXPECT_EQ(plain, lookup_section_statement(".d", 0, false));
  // Every SPECIAL section is a statement of its own.
  out_section_stmt* s1 = lookup_section_statement(".s", SPECIAL, false);
  ASSERT_TRUE(s1);
  EXPECT_NE(s1, next_statement_of_name(s1, SPECIAL));
  // The second .s was not merged into the first; it can be reached only by going on from the first
  // along the chain.
  EXPECT_TRUE(next_statement_of_name(s1, SPECIAL));
}

}  // namespace
