// The script lexer: tokens of linker scripts, version scripts, dynamic
// lists and --defsym texts, read straight from the in-memory text.  What
// counts as a name depends on the lexing mode that the grammar switches.
#ifndef VANTOR_SCRIPT_LEXER_H
#define VANTOR_SCRIPT_LEXER_H

#include <cstddef>
#include <cstdint>

namespace vantor {

// Values fixed: they are kept on the parse's mode stack.
enum Lex_mode : int {
  MODE_SCRIPT = 0,
  MODE_EXPRESSION = 1,
  MODE_VERSION = 2,
  MODE_DYNAMIC_LIST = 3
};

// The grammar's multi-character operator codes (the generated parser's
// numbers; the driver checks that they agree).
enum Script_operator_code : int {
  OP_PLUSEQ = 258,
  OP_MINUSEQ,
  OP_MULTEQ,
  OP_DIVEQ,
  OP_LSHIFTEQ,
  OP_RSHIFTEQ,
  OP_ANDEQ,
  OP_OREQ,
  OP_OROR,
  OP_ANDAND,
  OP_EQ,
  OP_NE,
  OP_LE,
  OP_GE,
  OP_LSHIFT,
  OP_RSHIFT
};

struct Script_token {
  enum Kind { KIND_BAD = 0, KIND_END = 1, KIND_NAME = 2, KIND_QUOTED = 3, KIND_OPERATOR = 4,
              KIND_NUMBER = 5 };
  Kind kind = KIND_BAD;
  const char* text = nullptr;
  size_t length = 0;
  int operator_code = 0;
  int line = 0;
  int position = 0;
};

struct Keyword_entry {
  const char* name;
  int token;
};

// A constant table of keywords sorted by byte value.
class Keyword_table {
 public:
  Keyword_table(const Keyword_entry* entries, size_t count) : entries_(entries), count_(count) {}
  // The keyword's token, or 0.
  int find(const char* text, size_t length) const;

 private:
  const Keyword_entry* entries_;
  size_t count_;
};

class Script_lexer {
 public:
  // text[length] must be NUL.
  Script_lexer(const char* text, size_t length, int mode, int start_token);

  const Script_token& next_token();
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }
  // The value of a number token; false when its digits do not all belong
  // to its base (a leading 0 with an 8 or 9).
  static bool integer_value(const Script_token& token, uint64_t* value);

 private:
  bool can_start_name(char c, char next) const;
  bool can_continue_name(const char* p, size_t* length) const;
  void make(Script_token::Kind kind, const char* start, size_t length);

  const char* input_;
  size_t length_;
  const char* cursor_;
  int mode_;
  int pending_start_;
  Script_token token_;
  int line_ = 1;
  const char* line_start_;
};

}  // namespace vantor

#endif
