// jex: the script lexer.  A longest-match scanner with one token language
// per start state; the grammar switches states as it enters and leaves
// constructs.  It also keeps the include stack and the current script
// location that messages and expression nodes carry.
#define JEX_SOURCE_NAME "jexlex"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"

// Set by the caller before parsing. The next yylex() returns the matching INPUT_ token once, so
// the grammar knows which language follows, and clears this to 0 before any text is scanned.
int script_input_kind;
// Nonzero while an input of unknown format is being read as a script. An invalid character is then
// reported as an unrecognized file, not just as a stray character.
int treating_input_as_script;
// Line of the current input. Every path that consumes a newline has to count it, comments and
// quoted strings included; yylex() puts back the includer's value when an input ends.
unsigned script_line_number;

namespace {

// Selects the name characters, keywords, operators and comment forms that scan() accepts. A new
// state needs a case in name_first, name_next and match_operator, whose fallback is to match
// nothing.
enum lex_state : int {
  st_initial,
  st_script,
  st_wildcard,
  st_expression,
  st_input_list,
  st_defsym,
  st_mri,
  st_version_start,
  st_version_script,
  st_version_node,
};

// One level of the include stack. The whole text is held in memory and pos is the next unread
// byte. saved_line belongs to the including input, not to this one: it is the line to return to
// when this text runs out.
struct lex_input {
  std::string text;
  size_t pos = 0;
  const char* name = nullptr;
  unsigned saved_line = 0;
  bool saved_sysroot = false;
  bool sysroot = false;
};

// Callers of push_input test this limit before they push, since push_input itself does not check.
constexpr int max_inputs = 10;
constexpr int max_states = 20;

// The scanner's whole state.
struct lexer {
  lex_input inputs[max_inputs];
  int depth = 0;
  const char* outer_name = nullptr;  // the outermost name once the stack is empty
  int state = st_initial;
  int state_stack[max_states];
  int state_depth = 0;
  int version_depth = 0;
};
// The single instance: scanning is not reentrant, and nested scripts share it through the input
// and state stacks.
lexer lx;

// Table entry. Token 0 is what the lookups return for "no keyword", so no entry may use it.
struct keyword {
  const char* word;
  int token;
};

// Script state words; the wildcard state takes all but MAX, MIN, LOG2CEIL.
const keyword script_words[] = {
    {"ABSOLUTE", ABSOLUTE},
    {"absolute", ABSOLUTE},
    {"ADDR", ADDR},
    {"AFTER", AFTER},
    {"ALIGN", ALIGN_K},
    {"ALIGNOF", ALIGNOF},
    {"ALIGN_WITH_INPUT", ALIGN_WITH_INPUT},
    {"ASSERT", ASSERT_K},
    {"AS_NEEDED", AS_NEEDED},
    {"AT", AT},
    {"BEFORE", BEFORE},
    {"BIND", BIND},
    {"BLOCK", BLOCK},
    {"BYTE", BYTE},
    {"CONSTANT", CONSTANT},
    {"CONSTRUCTORS", CONSTRUCTORS},
    {"COPY", COPY},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END},
    {"DEFINED", DEFINED},
    {"DSECT", DSECT},
    {"ENTRY", ENTRY},
    {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"EXTERN", EXTERN},
    {"FILL", FILL},
    {"FLOAT", FLOAT},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION},
    {"FORCE_GROUP_ALLOCATION", FORCE_GROUP_ALLOCATION},
    {"GROUP", GROUP},
    {"HIDDEN", HIDDEN},
    {"HLL", HLL},
    {"INCLUDE", INCLUDE},
    {"INFO", INFO},
    {"INHIBIT_COMMON_ALLOCATION", INHIBIT_COMMON_ALLOCATION},
    {"INPUT", INPUT},
    {"INPUT_SECTION_FLAGS", INPUT_SECTION_FLAGS},
    {"INSERT", INSERT_K},
    {"KEEP", KEEP},
    {"JEX_FEATURE", JEX_FEATURE},
    {"LENGTH", LENGTH},
    {"l", LENGTH},
    {"len", LENGTH},
    {"LOADADDR", LOADADDR},
    {"LOG2CEIL", LOG2CEIL},
    {"LONG", LONG},
    {"MAP", MAP},
    {"MAX", MAX_K},
    {"MEMORY", MEMORY},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOCROSSREFS_TO", NOCROSSREFS_TO},
    {"NOFLOAT", NOFLOAT},
    {"NOLOAD", NOLOAD},
    {"ONLY_IF_RO", ONLY_IF_RO},
    {"ONLY_IF_RW", ONLY_IF_RW},
    {"ORIGIN", ORIGIN},
    {"o", ORIGIN},
    {"org", ORIGIN},
    {"OUTPUT", OUTPUT},
    {"OUTPUT_ARCH", OUTPUT_ARCH},
    {"OUTPUT_FORMAT", OUTPUT_FORMAT},
    {"OVERLAY", OVERLAY},
    {"PHDRS", PHDRS},
    {"PROVIDE", PROVIDE},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN},
    {"QUAD", QUAD},
    {"REGION_ALIAS", REGION_ALIAS},
    {"SEARCH_DIR", SEARCH_DIR},
    {"SECTIONS", SECTIONS},
    {"SEGMENT_START", SEGMENT_START},
    {"SHORT", SHORT},
    {"SIZEOF", SIZEOF},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"sizeof_headers", SIZEOF_HEADERS},
    {"SORT", SORT_BY_NAME},
    {"SORT_BY_ALIGNMENT", SORT_BY_ALIGNMENT},
    {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY},
    {"SORT_BY_NAME", SORT_BY_NAME},
    {"SORT_NONE", SORT_NONE},
    {"SPECIAL", SPECIAL},
    {"SQUAD", SQUAD},
    {"STARTUP", STARTUP},
    {"SUBALIGN", SUBALIGN},
    {"SYSLIB", SYSLIB},
    {"TARGET", TARGET_K},
    {"VERSION", VERSIONK},
};

// Words known inside expressions. Short forms such as "o", "org", "l" and "len" are left out, as
// are statement words like SECTIONS, so here they come back as plain names and can be symbols.
const keyword expression_words[] = {
    {"ABSOLUTE", ABSOLUTE},
    {"absolute", ABSOLUTE},
    {"ADDR", ADDR},
    {"ALIGN", ALIGN_K},
    {"ALIGNOF", ALIGNOF},
    {"ALIGN_WITH_INPUT", ALIGN_WITH_INPUT},
    {"ASSERT", ASSERT_K},
    {"AS_NEEDED", AS_NEEDED},
    {"AT", AT},
    {"BIND", BIND},
    {"BLOCK", BLOCK},
    {"CONSTANT", CONSTANT},
    {"COPY", COPY},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END},
    {"DEFINED", DEFINED},
    {"DSECT", DSECT},
    {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"GROUP", GROUP},
    {"HIDDEN", HIDDEN},
    {"INCLUDE", INCLUDE},
    {"INFO", INFO},
    {"INPUT_SECTION_FLAGS", INPUT_SECTION_FLAGS},
    {"KEEP", KEEP},
    {"LENGTH", LENGTH},
    {"LOADADDR", LOADADDR},
    {"LOG2CEIL", LOG2CEIL},
    {"MAX", MAX_K},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOCROSSREFS_TO", NOCROSSREFS_TO},
    {"NOLOAD", NOLOAD},
    {"ONLY_IF_RO", ONLY_IF_RO},
    {"ONLY_IF_RW", ONLY_IF_RW},
    {"ORIGIN", ORIGIN},
    {"OVERLAY", OVERLAY},
    {"PROVIDE", PROVIDE},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN},
    {"SEGMENT_START", SEGMENT_START},
    {"SIZEOF", SIZEOF},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"sizeof_headers", SIZEOF_HEADERS},
    {"SPECIAL", SPECIAL},
    {"SUBALIGN", SUBALIGN},
};

// MRI words, each in all upper and all lower case.
const keyword mri_words[] = {
    {"ABSOLUTE", ABSOLUTE}, {"ALIAS", ALIAS},     {"ALIGN", ALIGN_K},     {"ALIGNMOD", ALIGNMOD},
    {"BASE", BASE},         {"CASE", CASE},       {"CHIP", CHIP},         {"END", ENDWORD},
    {"EXTERN", EXTERN},     {"FORMAT", FORMAT},   {"LIST", LIST},         {"LOAD", LOAD},
    {"NAME", NAMEWORD},     {"ORDER", ORDER},     {"PUBLIC", PUBLIC},     {"SECT", SECT},
    {"START", START},       {"TRUNCATE", TRUNCATE},
};

// Matched by exact case; "GLOBAL" in a version node is an ordinary identifier.
const keyword version_node_words[] = {
    {"global", GLOBAL},
    {"local", LOCAL},
    {"extern", EXTERN},
};

// The text is a slice of the input with no terminator, so the length is compared before the bytes.
// That also keeps ALIGN (5) from matching the start of ALIGNOF (7).
template <size_t N>
int find_keyword(const keyword (&table)[N], const char* text, size_t len, bool skip_minmax = false) {
  for (const keyword& k : table) {
    if (strlen(k.word) == len && memcmp(k.word, text, len) == 0) {
      // The wildcard state asks for this, so that a section or file pattern spelled MAX, MIN or
      // LOG2CEIL stays a name.
      if (skip_minmax && (k.token == MAX_K || k.token == MIN_K || k.token == LOG2CEIL)) return 0;
      return k.token;
    }
  }
  return 0;
}

// The table holds upper case only. "LIST" and "list" both match LIST, while "List" is refused
// because it mixes cases and so remains a name.
int find_mri_keyword(const char* text, size_t len) {
  bool upper = true, lower = true;
  for (size_t i = 0; i < len; ++i) {
    if (islower((unsigned char)text[i])) upper = false;
    if (isupper((unsigned char)text[i])) lower = false;
  }
  // Both flags are cleared only when the word has letters of both cases; digits and punctuation
  // affect neither.
  if (!upper && !lower) return 0;
  for (const keyword& k : mri_words) {
    if (strlen(k.word) != len) continue;
    size_t i = 0;
    for (; i < len; ++i)
      if (toupper((unsigned char)text[i]) != k.word[i]) break;
    if (i == len) return k.token;
  }
  return 0;
}

bool is_alpha(int c) { return isalpha(c) != 0; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_xdigit(int c) { return isxdigit(c) != 0; }

// Name characters by state.
bool name_first(int state, int c) {
  // strchr also finds the terminating zero of its string, so without this test the end of the text
  // would count as a name character.
  if (c == 0) return false;
  switch (state) {
    case st_script:
    case st_input_list:
    case st_expression:
    case st_mri:
    case st_defsym:
      return is_alpha(c) || strchr("_.$/\\~", c) != nullptr;
    case st_wildcard:
      return is_alpha(c) || is_digit(c) || strchr("_.$/\\~+-:[],=!*?^", c) != nullptr;
    case st_version_script:
      return is_alpha(c) || strchr("_.$", c) != nullptr;
    case st_version_node:
      return is_alpha(c) || strchr("_.$!*?-[]^\\", c) != nullptr;
  }
  return false;
}

// The sets differ in what ends a name. In the script state "a,b=c" is one name, because file and
// section names may hold such characters; in an expression the name stops at "a", so that the
// comma can act as an operator.
bool name_next(int state, int c) {
  if (c == 0) return false;
  switch (state) {
    case st_script:
    case st_input_list:
      return is_alpha(c) || is_digit(c) || strchr("_.$/\\~+-:[],=", c) != nullptr;
    case st_expression:
    case st_mri:
      return is_alpha(c) || is_digit(c) || strchr("_.$/\\~+-:[]", c) != nullptr;
    case st_wildcard:
      return name_first(st_wildcard, c);
    case st_defsym:
      return is_alpha(c) || is_digit(c) || strchr("_.$/\\~", c) != nullptr;
    case st_version_script:
      return is_alpha(c) || is_digit(c) || strchr("_.", c) != nullptr;
    case st_version_node:
      return is_digit(c) || name_first(st_version_node, c);
  }
  return false;
}

struct op_entry {
  const char* text;
  int token;
};
// The first entry that matches is taken, so a longer operator must stand before its own prefix:
// "<<=" before "<<". Put the other way round, "<<=" would come out as "<<" and "=".
const op_entry operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"||", OROR},  {"==", EQ},     {"!=", NE},
    {">=", GE},        {"<=", LE},        {"<<", LSHIFT}, {">>", RSHIFT}, {"+=", PLUSEQ},
    {"-=", MINUSEQ},   {"*=", MULTEQ},    {"/=", DIVEQ},  {"&=", ANDEQ},  {"|=", OREQ},
    {"&&", ANDAND},
};
const char single_ops[] = "><,&|~!?*+-/%=}{)(:;[]";

// The operator token at p in this state and its length, or 0.
int match_operator(int state, const char* p, size_t* len) {
  switch (state) {
    case st_script:
    case st_wildcard:
    case st_expression:
    case st_mri:
      for (const op_entry& o : operators) {
        size_t n = strlen(o.text);
        if (strncmp(p, o.text, n) == 0) {
          *len = n;
          return o.token;
        }
      }
      // The test of *p keeps the end of the text from matching the terminator of single_ops. A
      // one-character operator is its own token value, as usual in yacc grammars.
      if (*p && strchr(single_ops, *p)) {
        *len = 1;
        return *p;
      }
      return 0;
    // Just the punctuation of a file list; other operator characters are left to names, since file
    // names may contain them.
    case st_input_list:
      if (*p && strchr("(),", *p)) {
        *len = 1;
        return *p;
      }
      return 0;
    case st_defsym:
      if (*p && strchr("+-=", *p)) {
        *len = 1;
        return *p;
      }
      return 0;
    case st_version_script:
    case st_version_node:
      if (*p && strchr("{};,:", *p)) {
        *len = 1;
        return *p;
      }
      return 0;
    case st_version_start:
      if (*p == '{') {
        *len = 1;
        return '{';
      }
      return 0;
  }
  return 0;
}

// In the other states digits have no meaning of their own and can only be part of names.
bool number_state(int state) {
  return state == st_script || state == st_wildcard || state == st_expression || state == st_mri ||
         state == st_defsym;
}

// The general literal at p: its length, or 0.
size_t match_general_number(int state, const char* p) {
  // Accepts 0x1F, $1F and decimal digits, each with an optional K or M. "0x" with no hex digit
  // after it matches just the "0". In the defsym state "$" is left to names, so "$1F" is a name
  // there.
  size_t n = 0;
  if ((p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_xdigit(p[2])) ||
      (p[0] == '$' && state != st_defsym && is_xdigit(p[1]))) {
    n = p[0] == '$' ? 1 : 2;
    while (is_xdigit(p[n])) ++n;
  } else if (is_digit(p[0])) {
    while (is_digit(p[n])) ++n;
  } else {
    return 0;
  }
  // The second test rejects the end of the text, which strchr would otherwise report as found.
  if (strchr("KkMm", p[n]) && p[n]) ++n;
  return n;
}

// Hexadecimal digits followed by a base letter (expression and MRI states).
size_t match_suffixed_number(const char* p) {
  // H, X and O are not hex digits, so they end the run: "1FH" has a run of 2 and length 3. B and D
  // are hex digits and lie inside the run, hence the search backwards for the last of them: "101B"
  // has a run of 4 and gives 4.
  size_t k = 0;
  while (is_xdigit(p[k])) ++k;
  if (k == 0) return 0;
  if (p[k] && strchr("HhXxOo", p[k])) return k + 1;
  // Stopping at 2 leaves at least one digit before the base letter, so a lone "B" or "D" is not a
  // number.
  for (size_t e = k; e >= 2; --e)
    if (strchr("BbDd", p[e - 1])) return e;
  return 0;
}

// Gives the low 32 bits of the value. "4K" is 4 << 10 = 4096, and "010" is 8 because base 0 reads
// a leading zero as octal. For an unscaled 0x number, *hex_text gets a heap copy of the digits,
// which keeps those the 32 bits cannot hold; otherwise it is null.
uint32_t convert_general(const char* p, size_t len, char** hex_text) {
  *hex_text = nullptr;
  std::string s(p, len);
  int shift = 0;
  char last = s.back();
  if (last == 'K' || last == 'k') {
    shift = 10;
    // The scale letter goes before the conversion, so the prefix tests below see digits alone.
    s.pop_back();
  } else if (last == 'M' || last == 'm') {
    shift = 20;
    s.pop_back();
  }
  unsigned long v;
  if (s[0] == '$') {
    v = strtoul(s.c_str() + 1, nullptr, 16);
  } else {
    v = strtoul(s.c_str(), nullptr, 0);
    if (shift == 0 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
      *hex_text = xstrdup(s.c_str() + 2);
  }
  return (uint32_t)(v << shift);
}

// The last letter picks the base and is cut off before converting: "1FH" is 31, "17O" is 15,
// "101B" is 5 and "12D" is 12.
uint32_t convert_suffixed(const char* p, size_t len) {
  int base = 10;
  switch (p[len - 1]) {
    case 'H': case 'h': case 'X': case 'x': base = 16; break;
    case 'O': case 'o': base = 8; break;
    case 'B': case 'b': base = 2; break;
    default: base = 10; break;
  }
  std::string s(p, len - 1);
  return (uint32_t)strtoul(s.c_str(), nullptr, base);
}

// The innermost input, or null with an empty stack. It points into the fixed array, so it stays
// valid while further inputs are pushed.
lex_input* top() { return lx.depth ? &lx.inputs[lx.depth - 1] : nullptr; }

const char* invalid_suffix(int state) {
  switch (state) {
    case st_wildcard:
    case st_mri:
    case st_version_start:
    case st_version_script:
    case st_version_node:
      return " in script";
    default:
      return " in expression";
  }
}

// Reports the character the scanner has already stepped over; scanning then goes on behind it.
// Unprintable bytes are shown as a backslash and three octal digits, for example \001.
void report_invalid_character(int c, int state) {
  if (treating_input_as_script) {
    ozmo_set_error(ozmo_error_file_not_recognized);
    report_message("%F%s: file not recognized: %E\n", current_script_file_name());
  }
  char buf[8];
  if (isprint(c))
    snprintf(buf, sizeof buf, "%c", c);
  else
    snprintf(buf, sizeof buf, "\\%03o", (unsigned char)c);
  report_message("%P:%S: ignoring invalid character `%s'%s\n", nullptr, buf, invalid_suffix(state));
}

// The copy outlives the input text, which is released when its level is popped. It is allocated
// with xmalloc and handed on through yylval.
char* copy_text(const char* p, size_t n) {
  char* s = (char*)xmalloc(n + 1);
  memcpy(s, p, n);
  s[n] = 0;
  return s;
}

// Skips a block comment whose "/*" starts at in->pos.
void skip_block_comment(lex_input* in) {
  const std::string& t = in->text;
  size_t i = in->pos + 2;
  for (;;) {
    if (i >= t.size()) {
      // Moving to the end makes the next pass of scan() see an exhausted input.
      in->pos = t.size();
      report_message("%F%P: EOF in comment\n");
      return;
    }
    if (t[i] == '\n') ++script_line_number;
    if (t[i] == '*' && i + 1 < t.size() && t[i + 1] == '/') {
      in->pos = i + 2;
      return;
    }
    ++i;
  }
}

// One token from the current input; -1 when the input is exhausted.
int scan(lex_input* in) {
  // The string's terminating zero lets the code below look ahead at p[1] without a bounds check,
  // and at p[2] once p[1] is known to be nonzero.
  const std::string& t = in->text;
  for (;;) {
    if (in->pos >= t.size()) return -1;
    const char* p = t.c_str() + in->pos;
    int c = (unsigned char)*p;
    // The grammar can switch states between two calls, so the state is looked up here and not
    // remembered from the last token.
    int state = lx.state;
    if (state == st_initial) {
      // The initial state echoes its input; scripts never use it.
      fputc(c, stdout);
      ++in->pos;
      continue;
    }
    // Blanks and line ends.
    if (c == ' ' || c == '\t' || c == '\r') {
      // A --defsym argument is a single word: blanks in it are reported instead of skipped.
      if (state == st_defsym) {
        ++in->pos;
        report_invalid_character(c, state);
        continue;
      }
      ++in->pos;
      continue;
    }
    if (c == '\n') {
      ++in->pos;
      if (state == st_defsym) {
        fputc('\n', stdout);
        continue;
      }
      ++script_line_number;
      // MRI scripts are line based, so the line end is a token there; the other states treat it as
      // white space.
      if (state == st_mri) return NEWLINE;
      continue;
    }
    // Comments.
    if (c == '/' && p[1] == '*' && state != st_defsym && state != st_mri) {
      skip_block_comment(in);
      continue;
    }
    // The skip stops before the newline, which the next pass then counts in the usual place.
    if (c == '#' && (state == st_version_script || state == st_version_node ||
                     state == st_version_start)) {
      while (in->pos < t.size() && t[in->pos] != '\n') ++in->pos;
      continue;
    }
    if (state == st_mri) {
      // A "#" comment takes its line end with it and yields no NEWLINE, so the line has to be
      // counted here. The "*" and ";" comments below leave the newline, and NEWLINE follows them.
      if (c == '#') {
        while (in->pos < t.size() && t[in->pos] != '\n') ++in->pos;
        if (in->pos < t.size()) {
          ++in->pos;
          ++script_line_number;
        }
        continue;
      }
      // A "*" or ";" that is the last character of its line is not a comment and goes on to the
      // operator match.
      if ((c == '*' || c == ';') && p[1] && p[1] != '\n') {
        while (in->pos < t.size() && t[in->pos] != '\n') ++in->pos;
        continue;
      }
    }
    // Quoted strings.
    if (c == '"' && (state == st_script || state == st_wildcard || state == st_expression ||
                     state == st_input_list || state == st_version_node)) {
      // There are no escapes: the next quote ends the string, which may span lines. With no
      // closing quote the code falls through and the quote is reported as an invalid character.
      const char* end = strchr(p + 1, '"');
      if (end) {
        for (const char* q = p + 1; q < end; ++q)
          if (*q == '\n') ++script_line_number;
        yylval.name = copy_text(p + 1, end - p - 1);
        in->pos += end - p + 1;
        // Returned before the keyword lookup, so quoting makes a name of a word like "ALIGN".
        return NAME;
      }
    }
    // Version states.
    if (state == st_version_start && c == '{') {
      ++in->pos;
      // The scanner moves between the version states itself, without the state stack.
      // leave_lex_state() therefore still returns to the state saved on entering the first of
      // them.
      lx.state = st_version_script;
      return '{';
    }
    if (state == st_version_script && c == '{') {
      ++in->pos;
      lx.version_depth = 0;
      lx.state = st_version_node;
      return '{';
    }
    // The depth counts braces nested inside the node. For { extern "C" { f; }; } it goes 0, 1, 0,
    // -1, and the drop below zero marks the node's own closing brace, which returns to the version
    // script state.
    if (state == st_version_node && (c == '{' || c == '}')) {
      ++in->pos;
      if (c == '{') {
        ++lx.version_depth;
      } else if (--lx.version_depth < 0) {
        lx.state = st_version_script;
      }
      return c;
    }

    // Longest match among numbers, names, keywords and operators.
    size_t best = 0;
    int kind = 0;  // 1 name, 2 number general, 3 number suffixed, 4 operator, 5 lname
    int op_token = 0;
    if (number_state(state)) {
      size_t n = match_general_number(state, p);
      if (n > best) {
        best = n;
        kind = 2;
      }
      if (state == st_expression || state == st_mri) {
        size_t m = match_suffixed_number(p);
        if (m > best) {
          best = m;
          kind = 3;
        }
      }
    }
    size_t name_len = 0;
    // A file in an input list may start with "=", which name_first does not allow since it is no
    // first character for the other names of that state.
    bool name_ok = name_first(state, c) || (state == st_input_list && c == '=');
    if (name_ok) {
      name_len = 1;
      while (name_next(state, (unsigned char)p[name_len])) ++name_len;
    }
    // "-lfoo" needs at least one name character after the "l". As a match of 5 it beats the "-"
    // operator, and the token carries "foo".
    if ((state == st_script || state == st_expression || state == st_input_list) && c == '-' &&
        p[1] == 'l' && name_next(state, (unsigned char)p[2])) {
      size_t n = 3;
      while (name_next(state, (unsigned char)p[n])) ++n;
      if (n > best) {
        best = n;
        kind = 5;
      }
    }
    size_t op_len = 0;
    int op = match_operator(state, p, &op_len);
    if (op && op_len > best) {
      best = op_len;
      kind = 4;
      op_token = op;
    }
    if (name_len > best) {
      best = name_len;
      kind = 1;
    }
    if (best == 0) {
      // Stepping over the byte first guarantees progress, whatever is done with it.
      ++in->pos;
      if (state == st_input_list) {
        fputc(c, stdout);
        continue;
      }
      report_invalid_character(c, state);
      continue;
    }
    if (kind == 1 && state == st_wildcard && c == '/' && p[1] == '*') {
      skip_block_comment(in);
      continue;
    }
    switch (kind) {
      case 2: {
        char* hex;
        // The value passes through yylval in two parts: the 32-bit integer and, for plain 0x
        // numbers, the digits as text.
        yylval.bigint.integer = convert_general(p, best, &hex);
        yylval.bigint.str = hex;
        in->pos += best;
        return INT;
      }
      case 3:
        yylval.bigint.integer = convert_suffixed(p, best);
        yylval.bigint.str = nullptr;
        in->pos += best;
        return INT;
      case 4:
        in->pos += best;
        yylval.token = op_token;
        return op_token;
      case 5:
        yylval.name = copy_text(p + 2, best - 2);
        in->pos += best;
        return LNAME;
      default:
        break;
    }
    // A name, unless it is a keyword of the state.
    int kw = 0;
    switch (state) {
      case st_script:
        kw = find_keyword(script_words, p, best);
        break;
      case st_wildcard:
        kw = find_keyword(script_words, p, best, true);
        break;
      case st_expression:
        kw = find_keyword(expression_words, p, best);
        break;
      case st_input_list:
        // The one keyword in a file list, so files called INPUT or GROUP can be listed by name.
        if (best == 9 && memcmp(p, "AS_NEEDED", 9) == 0) kw = AS_NEEDED;
        break;
      case st_mri:
        kw = find_mri_keyword(p, best);
        break;
      case st_version_node:
        kw = find_keyword(version_node_words, p, best);
        break;
      default:
        break;
    }
    if (kw) {
      in->pos += best;
      // The rest of a LIST line is ignored. Its newline is kept, so the grammar still gets the
      // NEWLINE that ends the command.
      if (kw == LIST) {
        while (in->pos < t.size() && t[in->pos] != '\n') ++in->pos;
      }
      yylval.token = kw;
      return kw;
    }
    yylval.name = copy_text(p, best);
    in->pos += best;
    if (state == st_version_script) return VERS_TAG;
    if (state == st_version_node) return VERS_IDENTIFIER;
    return NAME;
  }
}

// Takes over the text but keeps just the pointer to name, which must live as long as messages may
// use it. The includer's line is stored in the new level before first_line replaces it.
void push_input(std::string&& text, const char* name, unsigned first_line, bool sysroot) {
  // Fetched before depth grows; afterwards top() would be the new level itself.
  lex_input* cur = top();
  lex_input& in = lx.inputs[lx.depth++];
  in.text = std::move(text);
  in.pos = 0;
  in.name = name;
  in.saved_line = script_line_number;
  in.saved_sysroot = cur ? cur->sysroot : false;
  in.sysroot = sysroot;
  script_line_number = first_line;
  // Only the outermost input sets it, so an included file does not change the name reported once
  // the stack is empty.
  lx.outer_name = lx.depth == 1 ? name : lx.outer_name;
}

void set_state(int state) {
  // The state stack is deep enough for every nesting of the grammar.
  JEX_ASSERT(lx.state_depth < max_states);
  // Saves the state to come back to; each enter_ call needs one leave_lex_state() to balance it.
  lx.state_stack[lx.state_depth++] = lx.state;
  lx.state = state;
}

}  // namespace

FILE* script_file_before_latest;

void push_lexer_file(FILE* file, const char* name, bool sysroot) {
  if (lx.depth >= max_inputs) report_message("%F:includes nested too deeply\n");
  // A script pushed at the outermost level (-T and the like) replaces the
  // saved script file once it is open; INSERT puts the old value back.
  if (lx.depth == 0) script_file_before_latest = saved_script_file;
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
  if (ferror(file)) report_message("%F%P: read in scanner failed\n");
  if (file != stdin) fclose(file);
  push_input(std::move(text), name, 1, sysroot);
}

// Scans a copy of text as a nested input whose lines count from first_line. It takes the sysroot
// setting of the input it is pushed on, or false when there is none.
void push_lexer_string(const char* text, const char* name, unsigned first_line) {
  if (lx.depth >= max_inputs) report_message("%F: macros nested too deeply\n");
  lex_input* cur = top();
  push_input(std::string(text), name, first_line, cur ? cur->sysroot : false);
}

bool lexer_input_in_sysroot() {
  lex_input* in = top();
  return in && in->sysroot;
}

// Falls back to the outermost name, so messages given after the script has been read can still say
// where they come from.
const char* current_script_file_name() {
  lex_input* in = top();
  return in ? in->name : lx.outer_name;
}

const char* lex_current_file() { return current_script_file_name(); }
unsigned lex_current_line() { return script_line_number; }

void enter_script_state() { set_state(st_script); }
void enter_wildcard_state() { set_state(st_wildcard); }
void enter_expression_state() { set_state(st_expression); }
void enter_input_list_state() { set_state(st_input_list); }
void enter_defsym_state() { set_state(st_defsym); }
void enter_mri_state() { set_state(st_mri); }
void enter_version_start_state() { set_state(st_version_start); }
void enter_version_script_state() { set_state(st_version_script); }
// Restores the state saved by the matching enter_ call, whatever state the scanner has moved to in
// between.
void leave_lex_state() {
  JEX_ASSERT(lx.state_depth > 0);
  lx.state = lx.state_stack[--lx.state_depth];
}

// Drops all inputs and saved states, for instance after a parse that stopped halfway. The
// outermost name is kept for later messages.
void reset_lexer() {
  for (int i = 0; i < lx.depth; ++i) lx.inputs[i] = lex_input();
  lx.depth = 0;
  lx.state = st_initial;
  lx.state_depth = 0;
  lx.version_depth = 0;
  script_input_kind = 0;
  script_line_number = 0;
}

// Called by the parser for each token. It first hands out the pending start token, then scans the
// innermost input; 0 means the end of all input.
int yylex() {
  if (script_input_kind) {
    int kind = script_input_kind;
    script_input_kind = 0;
    switch (kind) {
      case script_kind_script: return INPUT_SCRIPT;
      case script_kind_mri: return INPUT_MRI_SCRIPT;
      case script_kind_version: return INPUT_VERSION_SCRIPT;
      case script_kind_dynamic_list: return INPUT_DYNAMIC_LIST;
      case script_kind_defsym: return INPUT_DEFSYM;
      default: abort_with_location("jexlex", __LINE__, "yylex");
    }
  }
  for (;;) {
    lex_input* in = top();
    // Reached again if the parser asks for more after the end; the answer stays 0.
    if (!in) {
      script_line_number = 0;
      return 0;
    }
    int token = scan(in);
    if (token >= 0) return token;
    // This input is exhausted: resume the one that included it.
    unsigned line = in->saved_line;
    *in = lex_input();
    --lx.depth;
    if (lx.depth == 0) {
      script_line_number = 0;
      return 0;
    }
    script_line_number = line;
    return END;
  }
}
