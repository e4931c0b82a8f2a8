// Regular-expression compiler: pattern text to the byte code that the
// matcher interprets.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver-support/rx.h"

unsigned long rx_syntax_options = 0;
// Nonzero for alphanumeric bytes and underscore. The first rx_compile_core call fills it.
unsigned char rx_word_table[256];

namespace {

// Indexed by error code, so the order must follow the code values.
const char* const error_texts[] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};

// Group numbers take one byte in the program. Groups past this limit are still counted but emit no
// start or end operation.
constexpr int max_group = 255;
// Largest repeat count, which also stands in for a missing upper bound as in "{3,}".
constexpr int max_repeat = 32767;

struct Class_entry {
  const char* name;
  int (*test)(int);
};

const Class_entry classes[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
};

// State of the enclosing level, saved at an opening parenthesis and restored at the closing one.
// inner_count_at is the offset of the byte that later receives the number of nested groups, or -1
// if the group emitted no code.
struct Open_group {
  long begalt;
  long fixup_alt_jump;
  long laststart;
  int regnum;
  long inner_count_at;
};

// Translates the pattern in one pass, appending to b_ and moving finished code when a later
// operator has to go in front of it. Positions are kept as offsets, not pointers, because b_
// reallocates. laststart_ marks the element a repeat would apply to, or -1; begalt_ is the start
// of the current alternative; fixup_alt_jump_ is the placeholder ending the previous alternative,
// or -1; pending_exact_ is the count byte of the open literal run, or -1.
class Compiler {
 public:
  Compiler(const unsigned char* pat, size_t n, unsigned long syntax, const unsigned char* tr)
      : pat_(pat), n_(n), syntax_(syntax), tr_(tr) {}

  int run();
  std::vector<unsigned char>& program() { return b_; }
  size_t groups() const { return regnum_; }

 private:
  bool syn(unsigned long bit) const { return (syntax_ & bit) != 0; }
  unsigned char translate(unsigned char c) const { return tr_ ? tr_[c] : c; }
  // Reads 0 past the end. Where a zero byte in the pattern would matter, callers compare with n_
  // as well.
  unsigned char at(size_t i) const { return i < n_ ? pat_[i] : 0; }

  // Output helpers; each reports a program grown past its limit.
  bool fits(size_t more) {
    if (b_.size() + more > RX_PROGRAM_LIMIT) too_big_ = true;
    return !too_big_;
  }
  void put(unsigned char c) {
    if (fits(1)) b_.push_back(c);
  }
  // Displacements count from the end of the three-byte operation: a jump emitted at 10 to target
  // 20 stores 7.
  void put_jump(unsigned char op, long target) {
    if (!fits(3)) return;
    long from = static_cast<long>(b_.size()) + 3;
    put16(op, target - from);
  }
  // Low byte first, in two's complement, so -9 is stored as f7 ff. There is no size check here;
  // the caller must have made one.
  void put16(unsigned char op, long value) {
    b_.push_back(op);
    b_.push_back(static_cast<unsigned char>(value & 0xff));
    b_.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
  }
  // Overwrites three bytes already in the program, which is how forward jumps get their target
  // once it is known.
  void store_jump(long at, unsigned char op, long target) {
    long value = target - (at + 3);
    b_[at] = op;
    b_[at + 1] = static_cast<unsigned char>(value & 0xff);
    b_[at + 2] = static_cast<unsigned char>((value >> 8) & 0xff);
  }
  void put_op2(unsigned char op, long offset, int count) {
    if (!fits(5)) return;
    put16(op, offset);
    b_.push_back(static_cast<unsigned char>(count & 0xff));
    b_.push_back(static_cast<unsigned char>((count >> 8) & 0xff));
  }
  // Removes and returns the program from `from` on, for re-emission
  // behind newly inserted operations.
  std::vector<unsigned char> cut(long from) {
    std::vector<unsigned char> tail(b_.begin() + from, b_.end());
    b_.resize(from);
    return tail;
  }
  void paste(const std::vector<unsigned char>& tail) {
    if (fits(tail.size())) b_.insert(b_.end(), tail.begin(), tail.end());
  }

  bool at_begline() const;
  bool at_endline() const;
  bool next_is_operator() const;
  int normal_char(unsigned char c);
  int handle_open();
  int handle_close();
  int handle_alt();
  int handle_repeat(unsigned char c);
  int handle_interval(size_t brace);
  int handle_list();
  bool group_open(int regnum) const {
    for (const Open_group& g : stack_)
      if (g.regnum == regnum) return true;
    return false;
  }
  // The bitmap starts after the opcode and length byte. For 'a', code 97, this sets bit 1 of
  // bitmap byte 12.
  void set_bit(long set_at, unsigned char c) { b_[set_at + 2 + c / 8] |= 1 << (c % 8); }

  const unsigned char* pat_;
  size_t n_;
  unsigned long syntax_;
  const unsigned char* tr_;
  size_t p_ = 0;
  std::vector<unsigned char> b_;
  std::vector<Open_group> stack_;
  long laststart_ = -1;
  long pending_exact_ = -1;
  long begalt_ = 0;
  long fixup_alt_jump_ = -1;
  int regnum_ = 0;
  bool too_big_ = false;
};

// Tells whether '^' stands where a new expression begins: after an opening parenthesis, an
// alternation bar or an alternating newline, each in the spelling the syntax selects. The start of
// the pattern is handled by run.
bool Compiler::at_begline() const {
  // p_ is just past the '^'.
  if (p_ < 2) return false;
  size_t prev = p_ - 2;
  bool prev_prev_backslash = prev > 0 && pat_[prev - 1] == '\\';
  unsigned char c = pat_[prev];
  return (c == '(' && (syn(RX_SYN_PLAIN_PARENS) || prev_prev_backslash)) ||
         (c == '|' && !syn(RX_SYN_LIMITED_OPS) &&
          (syn(RX_SYN_PLAIN_VBAR) || prev_prev_backslash)) ||
         (c == '\n' && syn(RX_SYN_NEWLINE_ALT));
}

// Mirror of at_begline for '$', looking ahead without consuming input. The p_ < n_ test for
// newline is only a guard, as at yields 0 past the end.
bool Compiler::at_endline() const {
  unsigned char next = at(p_);
  bool backslash = next == '\\' && p_ + 1 < n_;
  unsigned char next_next = at(p_ + 1);
  return (syn(RX_SYN_PLAIN_PARENS) ? next == ')' : backslash && next_next == ')') ||
         (!syn(RX_SYN_LIMITED_OPS) &&
          (syn(RX_SYN_PLAIN_VBAR) ? next == '|' : backslash && next_next == '|')) ||
         (next == '\n' && p_ < n_ && syn(RX_SYN_NEWLINE_ALT));
}

// Looks for a repeat operator after the current byte, so that normal_char can give that byte a run
// of its own.
bool Compiler::next_is_operator() const {
  if (p_ >= n_) return false;
  unsigned char c = pat_[p_];
  if (c == '*' || c == '^') return true;
  if (!syn(RX_SYN_LIMITED_OPS)) {
    if (syn(RX_SYN_BK_PLUS_QM)) {
      if (c == '\\' && (at(p_ + 1) == '+' || at(p_ + 1) == '?')) return true;
    } else if (c == '+' || c == '?') {
      return true;
    }
  }
  if (syn(RX_SYN_INTERVALS)) {
    if (syn(RX_SYN_PLAIN_BRACES) ? c == '{' : (c == '\\' && at(p_ + 1) == '{')) return true;
  }
  return false;
}

// Extends the open literal run or starts a new one. A run can grow only if it still ends the
// program and holds fewer than 255 bytes. A byte with a repeat after it starts a new run, so that
// the repeat covers it alone: "abc*" yields a run "ab" and a run "c".
int Compiler::normal_char(unsigned char c) {
  if (pending_exact_ < 0 || pending_exact_ + 1 + b_[pending_exact_] != static_cast<long>(b_.size()) ||
      b_[pending_exact_] == 255 || next_is_operator()) {
    laststart_ = static_cast<long>(b_.size());
    put(RX_OP_EXACT);
    put(0);
    pending_exact_ = static_cast<long>(b_.size()) - 1;
  }
  put(c);
  if (!too_big_) ++b_[pending_exact_];
  return 0;
}

// Groups are numbered by their opening parenthesis. The saved laststart is the offset of the start
// operation, so a repeat after the closing parenthesis takes in the whole group with its markers.
int Compiler::handle_open() {
  ++regnum_;
  Open_group g{begalt_, fixup_alt_jump_, static_cast<long>(b_.size()), regnum_, -1};
  if (regnum_ <= max_group) {
    put(RX_OP_GROUP_START);
    put(static_cast<unsigned char>(regnum_));
    // Placeholder for the count of nested groups, known only at the closing parenthesis.
    put(0);
    g.inner_count_at = static_cast<long>(b_.size()) - 1;
  }
  stack_.push_back(g);
  fixup_alt_jump_ = -1;
  laststart_ = -1;
  begalt_ = static_cast<long>(b_.size());
  pending_exact_ = -1;
  return 0;
}

int Compiler::handle_close() {
  if (stack_.empty()) {
    if (syn(RX_SYN_RPAREN_LITERAL)) return normal_char(translate(')'));
    return RX_UNMATCHED_RPAREN;
  }
  if (fixup_alt_jump_ >= 0) {
    put(RX_OP_PUSH_DUMMY_FAILURE);
    if (too_big_) return 0;
    // Ends the chain of alternatives inside the group. The jump lands on the dummy-failure
    // operation just emitted, which the last alternative reaches by falling through, so every
    // alternative passes it.
    store_jump(fixup_alt_jump_, RX_OP_JUMP_PAST_ALT, static_cast<long>(b_.size()) - 1);
  }
  Open_group g = stack_.back();
  stack_.pop_back();
  begalt_ = g.begalt;
  fixup_alt_jump_ = g.fixup_alt_jump;
  laststart_ = g.laststart;
  pending_exact_ = -1;
  if (g.regnum <= max_group) {
    // regnum_ never goes down, so the difference counts the groups opened inside this one: in
    // "((a)(b))" group 1 gets 3 - 1 = 2.
    if (!too_big_) b_[g.inner_count_at] = static_cast<unsigned char>(regnum_ - g.regnum);
    put(RX_OP_GROUP_END);
    put(static_cast<unsigned char>(g.regnum));
    put(static_cast<unsigned char>(regnum_ - g.regnum));
  }
  return 0;
}

// For "a|b" the literal "a" takes 3 bytes. The try-else goes to 0 and targets 9, "a" moves to 3,
// the placeholder sits at 6 and "b" starts at 9. When the pattern ends, the placeholder becomes a
// jump to 12.
int Compiler::handle_alt() {
  // A try-else in front of the alternative just finished, leading to the
  // next one; the finished alternative ends with a jump past the rest.
  if (!fits(6)) return 0;
  std::vector<unsigned char> alt = cut(begalt_);
  long next_alt = begalt_ + 3 + static_cast<long>(alt.size()) + 3;
  put_jump(RX_OP_TRY_ELSE_JUMP, next_alt);
  paste(alt);
  pending_exact_ = -1;
  // The previous alternative's exit leads to the exit of the one just finished, so in "a|b|c"
  // leaving "a" hops through the end of "b".
  if (fixup_alt_jump_ >= 0)
    store_jump(fixup_alt_jump_, RX_OP_JUMP_PAST_ALT, static_cast<long>(b_.size()));
  fixup_alt_jump_ = static_cast<long>(b_.size());
  // Needs no check of its own, since the fits(6) above covered this operation and the try-else
  // together.
  put16(RX_OP_NOP, 0);
  laststart_ = -1;
  begalt_ = static_cast<long>(b_.size());
  return 0;
}

// Handles '*', '+' and '?' with c as the operator already read. With nothing to repeat, the syntax
// decides between an error, a literal and no effect.
int Compiler::handle_repeat(unsigned char c) {
  if (laststart_ < 0) {
    if (syn(RX_SYN_OPS_INVALID)) return REG_BADRPT;
    if (!syn(RX_SYN_OPS_ANYWHERE)) return normal_char(c);
  }
  bool zero_ok = false, many_ok = false;
  // Folds a row of operators into two facts, whether zero matches and whether many matches are
  // allowed. "a+?" allows both and so compiles like "a*".
  for (;;) {
    zero_ok |= c != '+';
    many_ok |= c != '?';
    if (p_ >= n_) break;
    unsigned char next = translate(pat_[p_]);
    bool plain_pq = !syn(RX_SYN_BK_PLUS_QM) && !syn(RX_SYN_LIMITED_OPS);
    if (next == '*' || (plain_pq && (next == '+' || next == '?'))) {
      c = next;
      ++p_;
    } else if (syn(RX_SYN_BK_PLUS_QM) && !syn(RX_SYN_LIMITED_OPS) && pat_[p_] == '\\') {
      if (p_ + 1 >= n_) return REG_EESCAPE;
      unsigned char c1 = pat_[p_ + 1];
      if (c1 != '+' && c1 != '?') break;
      c = c1;
      p_ += 2;
    } else {
      break;
    }
  }
  if (laststart_ < 0) return 0;  // applied to nothing: does nothing
  // For "a*" at 0 the result is a try-else at 0 to 9, the literal at 3 and a jump at 6 back to 0.
  // '?' leaves out the backward jump. '+' puts a dummy-failure jump in front, which skips the
  // try-else on the first pass so that the element must match once.
  std::vector<unsigned char> element = cut(laststart_);
  long start = laststart_;
  bool keep_string = many_ok && zero_ok && element.size() == 1 && element[0] == RX_OP_ANY &&
                     p_ < n_ && translate(pat_[p_]) == '\n' && !syn(RX_SYN_DOT_NEWLINE);
  long try_at = zero_ok ? start : start + 3;
  long body = try_at + 3;
  long loop_end = body + static_cast<long>(element.size());
  long exit = loop_end + (many_ok ? 3 : 0);
  if (!zero_ok) put_jump(RX_OP_DUMMY_FAILURE_JUMP, body);
  put_jump(keep_string ? RX_OP_TRY_KEEP_STRING : RX_OP_TRY_ELSE_JUMP, exit);
  paste(element);
  if (many_ok) put_jump(keep_string ? RX_OP_JUMP : RX_OP_MAYBE_POP_JUMP, try_at);
  pending_exact_ = -1;
  return 0;
}

// Parses a repeat count such as "{2,4}" and wraps the preceding element in counting operations.
// brace is the index of the opening brace, needed to back up when the text turns out to be a
// literal.
int Compiler::handle_interval(size_t brace) {
  // p_ is just past the opening brace.
  bool literal_ok = syn(RX_SYN_BAD_INTERVAL_LITERAL);
  auto invalid = [&](int code) {
    if (!literal_ok) return code;
    // Only the brace becomes a literal; the text after it is then compiled again as ordinary
    // pattern.
    p_ = brace + 1;
    return normal_char(translate('{'));
  };
  size_t q = p_;
  // Returns -1 if there are no digits. The value is held at 32768, one above the limit, so long
  // digit strings cannot overflow and still fail the range check.
  auto number = [&]() {
    long v = -1;
    while (q < n_ && isdigit(pat_[q])) {
      v = (v < 0 ? 0 : v) * 10 + (pat_[q] - '0');
      if (v > max_repeat + 1) v = max_repeat + 1;
      ++q;
    }
    return v;
  };
  if (q >= n_) return invalid(REG_EBRACE);
  long lower = number(), upper;
  // "{,5}" means 0 to 5 and "{3,}" means 3 to max_repeat. Without a comma both bounds are equal,
  // and an empty "{}" keeps the -1 that is rejected below.
  if (q < n_ && pat_[q] == ',') {
    ++q;
    upper = number();
    if (upper < 0) upper = max_repeat;
    if (lower < 0) lower = 0;
  } else {
    upper = lower;
  }
  if (!syn(RX_SYN_PLAIN_BRACES)) {
    if (q >= n_) return invalid(REG_EBRACE);
    if (pat_[q] != '\\') return invalid(REG_BADBR);
    ++q;
  }
  if (q >= n_) return invalid(REG_EBRACE);
  if (pat_[q] != '}') return invalid(REG_BADBR);
  ++q;
  if (lower < 0 || upper > max_repeat || lower > upper) return invalid(REG_BADBR);
  if (laststart_ < 0) {
    if (syn(RX_SYN_OPS_INVALID) && !literal_ok) return REG_BADRPT;
    if (!syn(RX_SYN_OPS_ANYWHERE)) {
      p_ = brace + 1;
      return normal_char(translate('{'));
    }
    // Nothing precedes the interval, so it applies to an empty element at the end of the program.
    laststart_ = static_cast<long>(b_.size());
  }
  // Input is consumed only now, after every path that might fall back to a literal brace.
  p_ = q;
  std::vector<unsigned char> element = cut(laststart_);
  long start = laststart_;
  long e = static_cast<long>(element.size());
  if (upper == 0) {
    // The element stays in the program but is jumped over.
    put_jump(RX_OP_JUMP, start + 3 + e);
    paste(element);
  } else if (upper == 1) {
    // set-number, succeed-n, element.
    long succeed_at = start + 5, exit = start + 10 + e;
    put_op2(RX_OP_SET_NUMBER_AT, succeed_at - (start + 5), static_cast<int>(lower));
    put_op2(RX_OP_SUCCEED_N, exit - (succeed_at + 5), static_cast<int>(lower));
    paste(element);
  } else {
    // set-number (jump-n), set-number (succeed-n), succeed-n, element, jump-n.
    long succeed_at = start + 10, jump_n_at = start + 15 + e, exit = jump_n_at + 5;
    // For "a{2,4}" at 0 with a 3-byte element, succeed-n is at 10, the element at 15, jump-n at 18
    // and the exit at 23. Displacements count from the end of each 5-byte operation. The jump
    // count is upper - 1 = 3 because the first pass is entered without a jump.
    put_op2(RX_OP_SET_NUMBER_AT, jump_n_at - (start + 5), static_cast<int>(upper - 1));
    put_op2(RX_OP_SET_NUMBER_AT, succeed_at - (start + 10), static_cast<int>(lower));
    put_op2(RX_OP_SUCCEED_N, exit - (succeed_at + 5), static_cast<int>(lower));
    paste(element);
    put_op2(RX_OP_JUMP_N, succeed_at - exit, static_cast<int>(upper - 1));
  }
  pending_exact_ = -1;
  return 0;
}

// Compiles a bracket list into an opcode, a length byte and a bitmap of up to 32 bytes. p_ is just
// past the opening bracket.
int Compiler::handle_list() {
  if (p_ >= n_) return REG_EBRACK;
  // Reserves opcode, length and the full bitmap at once, so the bit operations below stay within
  // b_.
  if (!fits(34)) return 0;
  laststart_ = static_cast<long>(b_.size());
  bool negated = pat_[p_] == '^';
  put(negated ? RX_OP_SET_NOT : RX_OP_SET);
  if (negated) ++p_;
  size_t first = p_;
  put(32);
  for (int i = 0; i < 32; ++i) put(0);
  long set_at = laststart_;
  // As a member of a negated list, newline is one of the bytes the list does not match.
  if (negated && syn(RX_SYN_NOT_LISTS_NO_NEWLINE)) set_bit(set_at, '\n');
  bool had_class = false;
  auto range = [&](unsigned char from) -> int {
    // p_ is at the range's end character.
    if (p_ >= n_) return REG_ERANGE;
    unsigned char to = pat_[p_++];
    // A range that runs backwards, like "z-a", adds nothing; it is an error only under
    // RX_SYN_NO_EMPTY_RANGES. The loop clears the error as soon as one byte is in the range.
    int ret = syn(RX_SYN_NO_EMPTY_RANGES) ? REG_ERANGE : 0;
    // The counter is wider than a byte; an unsigned char would wrap and never pass an end of 255.
    for (unsigned c = from; c <= to; ++c) {
      set_bit(set_at, translate(static_cast<unsigned char>(c)));
      ret = 0;
    }
    return ret;
  };
  for (;;) {
    if (p_ >= n_) return REG_EBRACK;
    unsigned char c = translate(pat_[p_++]);
    if (syn(RX_SYN_LIST_ESCAPES) && c == '\\') {
      if (p_ >= n_) return REG_EESCAPE;
      set_bit(set_at, translate(pat_[p_++]));
      continue;
    }
    // A closing bracket in first place is a member, so "[]a]" matches ']' or 'a'. The same holds
    // after a leading '^', as first lies behind it.
    if (c == ']' && p_ != first + 1) break;
    // A class cannot begin a range: "[[:digit:]-z]" is refused, while a hyphen right before the
    // closing bracket is a plain member.
    if (had_class && c == '-' && at(p_) != ']') return REG_ERANGE;
    if (c == '-' && p_ - 1 != first && at(p_) != ']' && p_ < n_) {
      // A hyphen after a range: the previous byte starts another range.
      int ret = range(pat_[p_ - 2]);
      if (ret != 0) return ret;
    } else if (p_ < n_ && pat_[p_] == '-' && at(p_ + 1) != ']' && p_ + 1 < n_) {
      ++p_;
      int ret = range(c);
      if (ret != 0) return ret;
    } else if (syn(RX_SYN_CLASSES) && c == '[' && p_ < n_ &&
               (pat_[p_] == ':' || pat_[p_] == '=' || pat_[p_] == '.')) {
      unsigned char kind = pat_[p_];
      size_t open = p_;
      ++p_;
      std::string name;
      bool terminated = false;
      while (p_ < n_) {
        if (pat_[p_] == kind && at(p_ + 1) == ']') {
          terminated = true;
          break;
        }
        name.push_back(static_cast<char>(translate(pat_[p_])));
        ++p_;
      }
      if (!terminated) {
        // A class opener with no end is an error, whereas for "[=" and "[." the code returns to
        // the byte after the bracket.
        if (kind == ':') return RX_PREMATURE_END;
        // Not a bracketed name: the '[' is an ordinary member.
        p_ = open;
        set_bit(set_at, '[');
        had_class = false;
        continue;
      }
      p_ += 2;
      if (kind == ':') {
        const Class_entry* found = nullptr;
        if (name.size() <= 6)
          for (const Class_entry& e : classes)
            if (name == e.name) found = &e;
        if (found == nullptr) return REG_ECTYPE;
        if (p_ >= n_) return REG_EBRACK;
        bool case_class = strcmp(found->name, "upper") == 0 || strcmp(found->name, "lower") == 0;
        // With a translate table, "upper" and "lower" accept every letter, since translation may
        // fold the two cases together.
        for (int ch = 0; ch < 256; ++ch)
          if (found->test(ch) || (tr_ != nullptr && case_class && isalpha(ch)))
            set_bit(set_at, static_cast<unsigned char>(ch));
        had_class = true;
      } else {
        // Equivalence and collating names are supported for single characters only: "[=a=]" adds
        // 'a', while a longer name is an error.
        if (name.size() != 1) return REG_ECOLLATE;
        set_bit(set_at, static_cast<unsigned char>(name[0]));
        had_class = false;
      }
    } else {
      had_class = false;
      set_bit(set_at, c);
    }
  }
  // Keep only the bitmap bytes up to the last member.
  unsigned char len = 32;
  while (len > 0 && b_[set_at + 1 + len] == 0) --len;
  // For "[ab]" the last member is 'b', code 98, in bitmap byte 12. The length becomes 13 and the
  // operation shrinks from 34 to 15 bytes.
  b_[set_at + 1] = len;
  b_.resize(set_at + 2 + len);
  pending_exact_ = -1;
  return 0;
}

// Reads the pattern byte by byte and hands operators to the handlers; whatever the syntax bits do
// not make an operator becomes a literal. Returns 0 or the first error found.
int Compiler::run() {
  while (p_ < n_ && !too_big_) {
    unsigned char c = translate(pat_[p_++]);
    int ret = 0;
    switch (c) {
      case '^':
        if (p_ == 1 || syn(RX_SYN_ANCHORS_ANYWHERE) || at_begline())
          put(RX_OP_LINE_START);
        else
          ret = normal_char(c);
        break;
      case '$':
        if (p_ == n_ || syn(RX_SYN_ANCHORS_ANYWHERE) || at_endline())
          put(RX_OP_LINE_END);
        else
          ret = normal_char(c);
        break;
      case '+':
      case '?':
        if (syn(RX_SYN_BK_PLUS_QM) || syn(RX_SYN_LIMITED_OPS))
          ret = normal_char(c);
        else
          ret = handle_repeat(c);
        break;
      case '*':
        ret = handle_repeat(c);
        break;
      case '.':
        laststart_ = static_cast<long>(b_.size());
        put(RX_OP_ANY);
        break;
      case '[':
        ret = handle_list();
        break;
      case '(':
        ret = syn(RX_SYN_PLAIN_PARENS) ? handle_open() : normal_char(c);
        break;
      case ')':
        ret = syn(RX_SYN_PLAIN_PARENS) ? handle_close() : normal_char(c);
        break;
      case '\n':
        ret = syn(RX_SYN_NEWLINE_ALT) ? handle_alt() : normal_char(c);
        break;
      case '|':
        ret = syn(RX_SYN_PLAIN_VBAR) && !syn(RX_SYN_LIMITED_OPS) ? handle_alt() : normal_char(c);
        break;
      case '{':
        ret = syn(RX_SYN_INTERVALS) && syn(RX_SYN_PLAIN_BRACES) ? handle_interval(p_ - 1)
                                                                 : normal_char(c);
        break;
      case '\\': {
        if (p_ >= n_) return REG_EESCAPE;
        // Kept untranslated so that a translate table cannot change which escape is meant. The
        // literal cases translate it themselves.
        unsigned char e = pat_[p_++];
        bool extra = !syn(RX_SYN_NO_EXTRA_OPS);
        switch (e) {
          case '(':
            ret = syn(RX_SYN_PLAIN_PARENS) ? normal_char(translate(e)) : handle_open();
            break;
          case ')':
            ret = syn(RX_SYN_PLAIN_PARENS) ? normal_char(translate(e)) : handle_close();
            break;
          case '|':
            ret = syn(RX_SYN_LIMITED_OPS) || syn(RX_SYN_PLAIN_VBAR) ? normal_char(translate(e))
                                                                      : handle_alt();
            break;
          case '{':
            // A pattern made up solely of an escaped brace is taken as a literal.
            if (!syn(RX_SYN_INTERVALS) || syn(RX_SYN_PLAIN_BRACES) || (p_ == 2 && p_ == n_))
              ret = normal_char(translate(e));
            else
              ret = handle_interval(p_ - 1);
            break;
          case 'w':
          case 'W':
            if (!extra) {
              ret = normal_char(translate(e));
              break;
            }
            // Recorded because a repeat may follow, as in "\w*". The zero-width escapes below
            // leave laststart_ alone.
            laststart_ = static_cast<long>(b_.size());
            put(e == 'w' ? RX_OP_WORD_CHAR : RX_OP_NOT_WORD_CHAR);
            break;
          case '<': case '>': case 'b': case 'B': case '`': case '\'': {
            if (!extra) {
              ret = normal_char(translate(e));
              break;
            }
            // The two tables run in parallel: the position of the escape letter here selects its
            // opcode in codes.
            static const char ops[] = "<>bB`'";
            static const unsigned char codes[] = {RX_OP_WORD_START,    RX_OP_WORD_END,
                                                  RX_OP_WORD_BOUNDARY, RX_OP_NOT_WORD_BOUNDARY,
                                                  RX_OP_BUF_START,     RX_OP_BUF_END};
            put(codes[strchr(ops, e) - ops]);
            break;
          }
          case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
          case '9': {
            if (syn(RX_SYN_NO_BACKREFS)) {
              ret = normal_char(translate(e));
              break;
            }
            int group = e - '0';
            // Only groups opened so far count, so "\2" after a single group is an error.
            if (group > regnum_) return REG_ESUBREG;
            // A reference to a group that is still open is treated as the plain digit.
            if (group_open(group)) {
              ret = normal_char(translate(e));
              break;
            }
            laststart_ = static_cast<long>(b_.size());
            put(RX_OP_BACKREF);
            put(static_cast<unsigned char>(group));
            break;
          }
          case '+':
          case '?':
            if (syn(RX_SYN_BK_PLUS_QM) && !syn(RX_SYN_LIMITED_OPS))
              ret = handle_repeat(e);
            else
              ret = normal_char(translate(e));
            break;
          default:
            ret = normal_char(translate(e));
            break;
        }
        break;
      }
      default:
        ret = normal_char(c);
        break;
    }
    if (ret != 0) return ret;
  }
  if (too_big_) return RX_TOO_BIG;
  if (fixup_alt_jump_ >= 0)
    store_jump(fixup_alt_jump_, RX_OP_JUMP_PAST_ALT, static_cast<long>(b_.size()));
  // Groups left on the stack never met their closing parenthesis.
  if (!stack_.empty()) return REG_EPAREN;
  if (syn(RX_SYN_FIRST_MATCH)) put(RX_OP_SUCCEED);
  // Checked again because the final put may have crossed the limit.
  if (too_big_) return RX_TOO_BIG;
  return 0;
}

// Runs once, so the table reflects the locale in force at the first compile.
void fill_word_table() {
  static bool done = false;
  if (done) return;
  for (int c = 0; c < 256; ++c) rx_word_table[c] = isalnum(c) || c == '_';
  done = true;
}

}  // namespace

// The result is a static string that must not be freed. A code outside the table aborts.
const char* rx_error_text(int code) {
  if (code < 0 || code > RX_UNMATCHED_RPAREN) abort();
  return error_texts[code];
}

// Compiles text, which may contain zero bytes, into pattern. Its translate, program and allocated
// fields must be set beforehand, as the buffer is reused and grown only when too small. On a
// compile error used stays 0.
int rx_compile_core(const char* text, size_t length, unsigned long syntax, rx_pattern* pattern) {
  fill_word_table();
  pattern->syntax = syntax;
  pattern->flags &= static_cast<unsigned char>(~(RX_FASTMAP_ACCURATE | RX_NOT_BOL | RX_NOT_EOL |
                                                 RX_CAN_BE_NULL));
  pattern->used = 0;
  pattern->group_count = 0;
  Compiler compiler(reinterpret_cast<const unsigned char*>(text), length, syntax,
                    pattern->translate);
  int ret = compiler.run();
  std::vector<unsigned char>& code = compiler.program();
  // At least one byte is requested, so an empty pattern still gets a real buffer and realloc is
  // not called with size 0.
  size_t size = code.empty() ? 1 : code.size();
  if (pattern->allocated < size) {
    void* grown = realloc(pattern->program, size);
    // The old buffer is still valid and still held by pattern, because realloc leaves it in place
    // on failure.
    if (grown == nullptr) return REG_ESPACE;
    pattern->program = static_cast<unsigned char*>(grown);
    pattern->allocated = size;
  }
  if (!code.empty()) memcpy(pattern->program, code.data(), code.size());
  pattern->group_count = compiler.groups();
  if (ret != 0) return ret;
  pattern->used = code.size();
  return 0;
}
