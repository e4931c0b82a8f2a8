// The script lexer.
#include "script_lexer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantor {

// Turns script text into tokens, one per call, and provides the keyword search and number
// conversion that work on token text. next_token skips white space and comments, then tries a
// name, a quoted string, a number and an operator in that order; the mode decides which bytes a
// name may hold. Tokens point into the input, so the text must outlive them, and each call
// overwrites the one token_ it returns. A mode change affects only text that has not been scanned
// yet.
int Keyword_table::find(const char* text, size_t length) const {
  size_t low = 0, high = count_;
  while (low < high) {
    size_t middle = (low + high) / 2;
    const char* name = entries_[middle].name;
    int compare = strncmp(text, name, length);
    if (compare == 0 && name[length] == '\0') return entries_[middle].token;
    // strncmp looks at length bytes only, so a longer keyword can compare equal. It sorts after
    // the text, so the search goes left: "IN" against "INPUT" gives 0, but name[2] is 'P'.
    if (compare < 0 || (compare == 0 && name[length] != '\0'))
      high = middle;
    else
      low = middle + 1;
  }
  return 0;
}

Script_lexer::Script_lexer(const char* text, size_t length, int mode, int start_token)
    : input_(text), length_(length), cursor_(text), mode_(mode), pending_start_(start_token),
      line_start_(text) {}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Whether p starts a byte that continues a name; *length gets the bytes taken.
bool Script_lexer::can_continue_name(const char* p, size_t* length) const {
  *length = 1;
  char c = *p;
  if (is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$') return true;
  // In expression mode neither flag is set, so "a+b" is three tokens there but one name in script
  // mode.
  bool script = mode_ == MODE_SCRIPT;
  bool patterns = mode_ == MODE_VERSION || mode_ == MODE_DYNAMIC_LIST;
  switch (c) {
    case '/':
    case '\\':
    case '~':
    case '+':
    case ',':
    case '=':
      return script;
    case '*':
    case '[':
    case '-':
    case '?':
    case ']':
      return script || patterns;
    case ':':
      if (script) return true;
      // Keeps "a::b" whole, while the single colon in "global:" ends the name.
      if (patterns && p[1] == ':') {
        *length = 2;
        return true;
      }
      return false;
    case '^':
      return patterns;
    default:
      return false;
  }
}

bool Script_lexer::can_start_name(char c, char next) const {
  if (is_letter(c) || c == '_' || c == '.' || c == '$') return true;
  size_t ignored;
  switch (c) {
    case '/':
    case '\\':
      return mode_ == MODE_SCRIPT;
    case '*':
    case '[':
      if (mode_ == MODE_VERSION || mode_ == MODE_DYNAMIC_LIST) return true;
      // "*.o" is a name but "*(" starts with the operator '*'. Passing the address of one char
      // works because in script mode the ':' case returns before it reads p[1].
      return mode_ == MODE_SCRIPT && next != '\0' && can_continue_name(&next, &ignored);
    case '~':
      return mode_ == MODE_SCRIPT && next != '\0' && can_continue_name(&next, &ignored);
    default:
      return false;
  }
}

void Script_lexer::make(Script_token::Kind kind, const char* start, size_t length) {
  token_.kind = kind;
  // An empty quoted string keeps a non-null text pointer; other empty tokens get null.
  token_.text = length > 0 || kind == Script_token::KIND_QUOTED ? start : nullptr;
  token_.length = length;
  token_.operator_code = 0;
  token_.line = line_;
  token_.position = static_cast<int>(start - line_start_) + 1;
}

const Script_token& Script_lexer::next_token() {
  // Handed out once, before any text is scanned, so the parser sees the start token first; 0 means
  // there is none.
  if (pending_start_ != 0) {
    token_ = Script_token();
    token_.kind = Script_token::KIND_OPERATOR;
    token_.operator_code = pending_start_;
    pending_start_ = 0;
    return token_;
  }
  const char* p = cursor_;
  // White space and comments.
  for (;;) {
    if (*p == ' ' || *p == '\t' || *p == '\r') {
      ++p;
    } else if (*p == '\n') {
      ++line_;
      line_start_ = ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* comment = p;
      int comment_line = line_;
      const char* comment_line_start = line_start_;
      p += 2;
      while (*p != '\0' && !(p[0] == '*' && p[1] == '/')) {
        if (*p == '\n') {
          ++line_;
          line_start_ = p + 1;
        }
        ++p;
      }
      if (*p == '\0') {
        // Unterminated: a bad token where the comment began.
        line_ = comment_line;
        line_start_ = comment_line_start;
        // The cursor stays on the comment's opening, so a further call gives the same bad token.
        cursor_ = comment;
        make(Script_token::KIND_BAD, comment, 0);
        return token_;
      }
      p += 2;
    } else if (*p == '#') {
      while (*p != '\0' && *p != '\n') ++p;
      if (*p == '\n') {
        ++line_;
        line_start_ = ++p;
      }
    } else {
      break;
    }
  }
  cursor_ = p;
  if (*p == '\0') {
    // Only the NUL at input_[length_] ends the text; an earlier one is a bad byte. The cursor
    // stays put either way.
    make(static_cast<size_t>(p - input_) < length_ ? Script_token::KIND_BAD
                                                    : Script_token::KIND_END,
         p, 0);
    return token_;
  }
  // Names come before operators, so "/=" is a name in script mode and an operator elsewhere.
  // Comments must be skipped first, since '/' can start a name.
  if (can_start_name(p[0], p[1])) {
    const char* start = p++;
    size_t n;
    while (*p != '\0' && can_continue_name(p, &n)) p += n;
    cursor_ = p;
    make(Script_token::KIND_NAME, start, p - start);
    return token_;
  }
  if (*p == '"') {
    // There are no escapes, and a string cannot span lines.
    const char* end = p + 1;
    while (*end != '"' && *end != '\n' && *end != '\0') ++end;
    if (*end != '"') {
      make(Script_token::KIND_BAD, p, 0);
      return token_;
    }
    make(Script_token::KIND_QUOTED, p + 1, end - (p + 1));
    // make() counted from the byte after the quote; report the quote's own column.
    token_.position = static_cast<int>(p - line_start_) + 1;
    cursor_ = end + 1;
    return token_;
  }
  if (is_digit(*p)) {
    const char* start = p;
    // Without a hex digit after the x, "0xg" becomes the number 0 and the name "xg".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex_digit(p[2])) {
      p += 2;
      while (is_hex_digit(*p)) ++p;
    } else {
      while (is_digit(*p)) ++p;
    }
    if (*p == 'K' || *p == 'k' || *p == 'M' || *p == 'm') ++p;
    cursor_ = p;
    make(Script_token::KIND_NUMBER, start, p - start);
    return token_;
  }
  struct Multi {
    const char* text;
    int code;
  };
  // Longer operators come first; otherwise "<<=" would split into "<<" and "=".
  static const Multi multi[] = {
      {"<<=", OP_LSHIFTEQ}, {">>=", OP_RSHIFTEQ}, {"+=", OP_PLUSEQ}, {"-=", OP_MINUSEQ},
      {"*=", OP_MULTEQ},    {"/=", OP_DIVEQ},     {"&=", OP_ANDEQ},  {"|=", OP_OREQ},
      {"||", OP_OROR},      {"&&", OP_ANDAND},    {"==", OP_EQ},     {"!=", OP_NE},
      {"<=", OP_LE},        {">=", OP_GE},        {"<<", OP_LSHIFT}, {">>", OP_RSHIFT}};
  for (const Multi& m : multi) {
    size_t n = strlen(m.text);
    if (strncmp(p, m.text, n) == 0) {
      make(Script_token::KIND_OPERATOR, p, 0);
      token_.operator_code = m.code;
      cursor_ = p + n;
      return token_;
    }
  }
  // strchr would also match a NUL, but that was handled above.
  if (strchr("!%&()*+,-/:;<=>?[]^{|}~", *p) != nullptr) {
    make(Script_token::KIND_OPERATOR, p, 0);
    token_.operator_code = static_cast<unsigned char>(*p);
    cursor_ = p + 1;
    return token_;
  }
  make(Script_token::KIND_BAD, p, 0);
  return token_;
}

bool Script_lexer::integer_value(const Script_token& token, uint64_t* value) {
  std::string digits(token.text, token.length);
  uint64_t multiplier = 1;
  // Needs a non-empty token, which next_token ensures by requiring a digit.
  char last = digits.back();
  if (last == 'M' || last == 'm') multiplier = 1048576;
  if (last == 'K' || last == 'k') multiplier = 1024;
  if (multiplier != 1) digits.pop_back();
  errno = 0;
  char* end;
  // Base 0 follows the prefix: "0x10K" gives 16 * 1024 = 16384, while "08" stops at the 8 and
  // fails.
  unsigned long long v = strtoull(digits.c_str(), &end, 0);
  if (*end != '\0') return false;
  *value = static_cast<uint64_t>(v) * multiplier;
  return true;
}

}  // namespace vantor
