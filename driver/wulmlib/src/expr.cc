// #if expressions: numbers and character constants, defined,
// __has_include, assertions, and the integer arithmetic of the target's
// intmax_t with its errors.
#include <algorithm>
#include <cstring>

#include "internal.h"

// Evaluates the controlling expression of a conditional directive by recursive descent, one token
// ahead. wulm_eval_expression fills a parser and calls parse_comma, which goes down through
// parse_cond and parse_binary to parse_primary and comes back up with a num: target bits plus
// signedness. On entry the parse functions expect ps.tok to be the first token of their operand,
// and on success they leave it on the first token they did not use. The reader's skip_eval count,
// raised around operands that C does not evaluate, silences overflow, division and undefined-name
// messages. Character constants are valued by wulm_interpret_char, which other code can call too.
bool wulm_test_assertion(wulm_reader* r, bool* value);

namespace {

// A value held as raw bits, cut to the target's precision, with its signedness beside it. A signed
// -1 is therefore stored as the full mask, and as_signed has to be applied before it is compared
// or divided as a negative number.
struct num {
  unsigned long long v = 0;
  bool is_unsigned = false;
};

// State of one expression. The parse functions share the single look-ahead token tok, so code that
// needs a token's text or place after next() must copy it first. Once error is set the value is
// meaningless, and callers unwind without reading further.
struct parser {
  wulm_reader* r;
  const char* directive;
  wulm_token tok;
  bool error = false;
  // Counts the tokens read, the end of line included, so that the guard test can tell whether
  // "!defined" opened the line and whether anything followed the name.
  unsigned tokens = 0;
  // "!defined X" as the whole expression: a possible include guard.
  int guard_shape = 0;
  // The name after "!defined", set once guard_shape is 2. The shape goes from 0 to 1 when the line
  // starts with "!", and to 2 when "defined" is the second token.
  wulm_hashnode* guard = nullptr;

  void next() {
    do
      wulm_get_token(r, &tok);
    while (tok.type == WT_PADDING);
    ++tokens;
  }
  void fail(const char* msg, ...) __attribute__((format(printf, 2, 3)));
  bool evaluating() const { return r->skip_eval == 0; }
};

// Reports the first error only. Later ones would mostly follow from it while the callers unwind.
void parser::fail(const char* msg, ...) {
  if (error) return;
  error = true;
  va_list ap;
  va_start(ap, msg);
  char buf[512];
  vsnprintf(buf, sizeof buf, msg, ap);
  va_end(ap);
  wulm_report(r, WULM_LEVEL_ERROR, "%s", buf);
}

// A 64-bit precision is treated apart because shifting a 64-bit value by 64 is undefined. For 32
// the mask is 0xFFFFFFFF.
unsigned long long precision_mask(wulm_reader* r) {
  unsigned p = r->settings.target_precision;
  return p >= 64 ? ~0ull : (1ull << p) - 1;
}

// Reads target bits as a two's complement number by copying the target's sign bit into the host's
// higher bits. With a precision of 32, 0xFFFFFFFE has bit 31 set, gains the upper 32 ones and
// becomes -2.
long long as_signed(wulm_reader* r, unsigned long long v) {
  unsigned p = r->settings.target_precision;
  if (p >= 64) return (long long)v;
  unsigned long long sign = 1ull << (p - 1);
  v &= precision_mask(r);
  return (v & sign) ? (long long)(v | ~precision_mask(r)) : (long long)v;
}

// A pp-number as an integer constant of #if.
num parse_number(parser& ps, const wulm_token& t) {
  wulm_reader* r = ps.r;
  num n;
  uint32_t c = wulm_scan_number(r, t, nullptr);
  if (c == NUMC_INVALID) {
    // Reported already.
    ps.error = true;
    return n;
  }
  if (c & NUMC_USERDEF) ps.fail("user-defined literal in preprocessor expression");
  if ((c & NUMC_CATEGORY) == NUMC_FLOATING) {
    ps.fail("floating constant in preprocessor expression");
  } else if (c & NUMC_IMAGINARY) {
    ps.fail("imaginary number in preprocessor expression");
  } else {
    wulm_int_value v = wulm_integer_value(r, t, c);
    n.v = v.value;
    n.is_unsigned = v.is_unsigned;
  }
  return n;
}

num parse_cond(parser& ps);
num parse_comma(parser& ps);

// Parses one operand with its unary operators. On error it returns whatever n holds, so callers
// must test ps.error before relying on the value.
num parse_primary(parser& ps) {
  wulm_reader* r = ps.r;
  num n;
  wulm_token& t = ps.tok;
  switch (t.type) {
    case WT_NUMBER:
      n = parse_number(ps, t);
      ps.next();
      return n;
    case WT_CHAR: {
      long long v;
      bool uns;
      if (!wulm_interpret_char(r, t, &v, &uns)) ps.error = true;
      n.v = (unsigned long long)v & precision_mask(r);
      n.is_unsigned = uns;
      ps.next();
      return n;
    }
    case WT_NAME: {
      wulm_hashnode* node = t.node;
      if (node == r->node_defined) {
        if (ps.tokens == 2 && ps.guard_shape == 1) ps.guard_shape = 2;
        // "defined" asks about the name itself, not its expansion. The count stays raised until
        // the token after the name has been read, and the error exit below lowers it as well, so
        // that it stays balanced.
        ++r->no_expand_depth;
        ps.next();
        bool paren = false;
        if (t.type == WT_PUNCT && t.is("(")) {
          paren = true;
          ps.next();
        }
        if (t.type != WT_NAME) {
          --r->no_expand_depth;
          ps.fail("operator \"defined\" requires an identifier");
          return n;
        }
        wulm_hashnode* id = t.node;
        n.v = id->node_kind == NK_MACRO ? 1 : 0;
        // Testing a macro counts as a use of it, even when the name is not defined at this point.
        id->node_flags |= HN_USED;
        if (id->macro_def) id->macro_def->used = true;
        if (ps.guard_shape == 2) ps.guard = id;
        ps.next();
        --r->no_expand_depth;
        if (paren) {
          if (!(t.type == WT_PUNCT && t.is(")"))) {
            ps.fail("missing ')' after \"defined\"");
            return n;
          }
          ps.next();
        }
        if (t.flags & TF_FROM_MACRO) {
          // "defined" produced by a macro expansion: evaluated all the same.
        }
        return n;
      }
      if (node->builtin_kind == BI_HAS_INCLUDE || node->builtin_kind == BI_HAS_INCLUDE_NEXT) {
        bool next_form = node->builtin_kind == BI_HAS_INCLUDE_NEXT;
        ps.next();
        if (!(t.type == WT_PUNCT && t.is("("))) {
          ps.fail("missing '(' before \"%s\" operand", node->spelling);
          return n;
        }
        // Set just while the token after "(" is read, because elsewhere in the expression "<" is
        // the less-than operator.
        r->angle_headers_ok = true;
        ps.next();
        r->angle_headers_ok = false;
        std::string name;
        bool angle = false;
        if (!wulm_read_header_name(r, t, name, angle)) {
          ps.fail("operator \"__has_include__\" requires a header string");
          return n;
        }
        ps.next();
        if (!(t.type == WT_PUNCT && t.is(")"))) {
          ps.fail("missing ')' after \"__has_include__\"");
          return n;
        }
        n.v = wulm_header_exists(r, name, angle, next_form) ? 1 : 0;
        ps.next();
        return n;
      }
      if (r->settings.cxx_mode && (node == r->node_true || node == r->node_false)) {
        n.v = node == r->node_true;
        ps.next();
        return n;
      }
      if (node->node_kind == NK_MACRO && node->builtin_kind == BI_HAS_ATTRIBUTE) {
        ps.next();
        return n;
      }
      // A name left over after expansion is worth 0, the value n already has. In "defined X && X >
      // 2" with X undefined, the second X is read with skip_eval raised and draws no warning.
      if (r->settings.warn_undef_in_if && ps.evaluating())
        wulm_report_warning(r, WULM_REASON_UNDEF, "\"%s\" is not defined, evaluates to 0", node->spelling);
      ps.next();
      return n;
    }
    case WT_PUNCT: {
      if (t.is("(")) {
        ps.next();
        if (t.type == WT_PUNCT && t.is(")")) {
          ps.fail("missing expression between '(' and ')'");
          return n;
        }
        n = parse_comma(ps);
        if (ps.error) return n;
        if (!(t.type == WT_PUNCT && t.is(")"))) {
          ps.fail("missing ')' in expression");
          return n;
        }
        ps.next();
        return n;
      }
      if (t.is("#")) {
        bool v = false;
        if (!wulm_test_assertion(r, &v)) ps.error = true;
        n.v = v;
        ps.next();
        return n;
      }
      if (t.is("+") || t.is("-") || t.is("~") || t.is("!")) {
        char op = t.text[0];
        ps.next();
        if (t.type == WT_EOF) {
          ps.fail("operator '%c' has no right operand", op);
          return n;
        }
        // The operand is a primary and not a binary expression, so unary operators bind tighter:
        // "-1 + 2" is (-1) + 2. The recursion also handles chains such as "!!X".
        n = parse_primary(ps);
        if (op == '-') {
          // The smallest signed value has no positive counterpart: its negation gives the same
          // bits again, and that is the one overflow negation can have.
          if (!n.is_unsigned && n.v == (1ull << (r->settings.target_precision - 1)) && ps.evaluating())
            wulm_report(r, WULM_LEVEL_PEDWARN, "integer overflow in preprocessor expression");
          n.v = (0 - n.v) & precision_mask(r);
        } else if (op == '~') {
          n.v = ~n.v & precision_mask(r);
        } else if (op == '!') {
          // Logical negation yields a signed 0 or 1 whatever its operand was, so "!0u" does not
          // make the surrounding arithmetic unsigned.
          n.v = n.v == 0;
          n.is_unsigned = false;
        }
        return n;
      }
      if (t.is(")") || t.is(",")) {
        ps.fail("missing expression between '(' and ')'");
        return n;
      }
      break;
    }
    case WT_EOF:
      ps.fail("#%s with no expression", ps.directive);
      return n;
    case WT_STRING:
      ps.fail("token \"%.*s\" is not valid in preprocessor expressions", int(t.len), t.text);
      return n;
    default:
      break;
  }
  ps.fail("token \"%.*s\" is not valid in preprocessor expressions", int(t.len), t.text);
  return n;
}

// Binding strength of a binary operator, higher meaning tighter, or -1 for other tokens. The "?",
// ":", "," and ")" tokens get -1 too, which is how parse_binary comes to stop at them.
int precedence(const wulm_token& t) {
  if (t.type != WT_PUNCT) return -1;
  static const struct { const char* op; int prec; } table[] = {
      {"*", 10}, {"/", 10}, {"%", 10}, {"+", 9}, {"-", 9}, {"<<", 8}, {">>", 8},
      {"<", 7}, {">", 7}, {"<=", 7}, {">=", 7}, {"==", 6}, {"!=", 6}, {"&", 5},
      {"^", 4}, {"|", 3}, {"&&", 2}, {"||", 1},
  };
  for (auto& e : table)
    if (t.is(e.op)) return e.prec;
  return -1;
}

// Computes one binary operator on operands already cut to the precision. If either is unsigned the
// operation is unsigned and wraps silently; shifts are the exception and take their type from the
// left operand alone.
num apply(parser& ps, const std::string& op, num a, num b) {
  wulm_reader* r = ps.r;
  unsigned long long mask = precision_mask(r);
  num res;
  bool uns = a.is_unsigned || b.is_unsigned;
  res.is_unsigned = uns;
  long long sa = as_signed(r, a.v), sb = as_signed(r, b.v);
  auto overflow = [&] {
    if (ps.evaluating()) wulm_report(r, WULM_LEVEL_PEDWARN, "integer overflow in preprocessor expression");
  };
  if (op == "*") {
    if (uns) {
      res.v = (a.v * b.v) & mask;
    } else {
      long long v;
      // Two tests are needed: the builtin sees overflow of the host's 64 bits, the comparison sees
      // overflow of a narrower target. With a precision of 32, 2147483647 * 2 fits the host as
      // 4294967294 but reads back as -2, so it is reported.
      if (__builtin_mul_overflow(sa, sb, &v) || as_signed(r, (unsigned long long)v) != v) overflow();
      res.v = (unsigned long long)v & mask;
    }
  } else if (op == "/" || op == "%") {
    // Tested before the host divides, since a zero divisor is undefined there. In a skipped
    // operand, as in "0 && 1 / 0", the result is silently 0 and parsing goes on.
    if (b.v == 0) {
      if (ps.evaluating()) ps.fail("division by zero in #if");
      return res;
    }
    if (uns) {
      res.v = op == "/" ? a.v / b.v : a.v % b.v;
    } else if (sb == -1 && sa == as_signed(r, 1ull << (r->settings.target_precision - 1))) {
      // The smallest value divided by -1 does not fit, and the host's own division would be
      // undefined at 64 bits. The quotient is the same bits with a warning; the remainder is 0 and
      // draws none.
      if (op == "/") overflow();
      res.v = op == "/" ? a.v : 0;
    } else {
      res.v = (unsigned long long)(op == "/" ? sa / sb : sa % sb) & mask;
    }
  } else if (op == "+" || op == "-") {
    if (uns) {
      res.v = (op == "+" ? a.v + b.v : a.v - b.v) & mask;
    } else {
      long long v;
      bool of = op == "+" ? __builtin_add_overflow(sa, sb, &v) : __builtin_sub_overflow(sa, sb, &v);
      if (of || as_signed(r, (unsigned long long)v) != v) overflow();
      res.v = (unsigned long long)v & mask;
    }
  } else if (op == "<<" || op == ">>") {
    res.is_unsigned = a.is_unsigned;
    bool left = op == "<<";
    // An unsigned count is capped at 1000, far beyond the 64 bits held here, so the conversion to
    // signed cannot turn a huge count negative.
    long long n = b.is_unsigned ? (long long)std::min<unsigned long long>(b.v, 1000) : sb;
    // A negative count shifts the other way: "8 << -2" becomes 8 >> 2, which is 2.
    if (n < 0) {
      left = !left;
      n = -n;
    }
    unsigned prec = r->settings.target_precision;
    if (left) {
      // Counts of the full precision or more are answered directly, as the host's shift would be
      // undefined for 64 and up.
      res.v = n >= prec ? 0 : (a.v << n) & mask;
      // A signed value overflows when shifting back does not give it again.
      if (!res.is_unsigned && (n >= prec ? a.v != 0 : (as_signed(r, res.v) >> n) != sa)) overflow();
    } else if (a.is_unsigned) {
      res.v = n >= prec ? 0 : a.v >> n;
    } else {
      // A right shift of a signed value keeps its sign, so shifting -1 by an oversized count still
      // gives -1, not 0.
      res.v = (unsigned long long)(n >= prec ? (sa < 0 ? -1 : 0) : sa >> n) & mask;
    }
  } else {
    // Comparisons give a signed 0 or 1 even for unsigned operands; the three bitwise operators
    // return early to keep the common type instead.
    res.is_unsigned = false;
    bool v = false;
    // With one unsigned operand the raw bits are compared, so "-1 < 0u" is false: -1 stands there
    // as the largest unsigned value.
    if (op == "<") v = uns ? a.v < b.v : sa < sb;
    else if (op == ">") v = uns ? a.v > b.v : sa > sb;
    else if (op == "<=") v = uns ? a.v <= b.v : sa <= sb;
    else if (op == ">=") v = uns ? a.v >= b.v : sa >= sb;
    else if (op == "==") v = a.v == b.v;
    else if (op == "!=") v = a.v != b.v;
    else if (op == "&") { res.v = a.v & b.v; res.is_unsigned = uns; return res; }
    else if (op == "^") { res.v = a.v ^ b.v; res.is_unsigned = uns; return res; }
    else if (op == "|") { res.v = a.v | b.v; res.is_unsigned = uns; return res; }
    res.v = v;
  }
  return res;
}

// With one operand unsigned, a negative other operand changes sign when
// promoted: said of the operators that convert both operands alike.
void check_promotion(parser& ps, const std::string& op, const num& a, const wulm_token& a_at, const num& b,
                     const wulm_token& b_at) {
  wulm_reader* r = ps.r;
  static const char* const converting[] = {">", "<", ">=", "<=", "+", "-", "*", "/", "%", "&", "|", "^", ":"};
  if (!r->settings.warn_sign_change || a.is_unsigned == b.is_unsigned) return;
  if (std::none_of(std::begin(converting), std::end(converting), [&](const char* c) { return op == c; }))
    return;
  unsigned long long sign = 1ull << (r->settings.target_precision - 1);
  // The sign bit of the signed operand is what matters: in "-1 + 1u" the left side has it set and
  // is warned about, while "1 + 1u" passes in silence.
  if (b.is_unsigned && (a.v & sign))
    wulm_report_line(r, WULM_LEVEL_WARNING, a_at.file, a_at.line, a_at.column,
                     "the left operand of \"%s\" changes sign when promoted", op.c_str());
  else if (a.is_unsigned && (b.v & sign))
    wulm_report_line(r, WULM_LEVEL_WARNING, b_at.file, b_at.line, b_at.column,
                     "the right operand of \"%s\" changes sign when promoted", op.c_str());
}

// Precedence climbing: takes an operand, then folds in operators that bind at least as tightly as
// min_prec. In "1 + 2 * 3" the right side of "+" is parsed with 10, takes "*" (10) and returns 6,
// giving 7.
num parse_binary(parser& ps, int min_prec) {
  // Copied now because parsing the operand overwrites ps.tok; check_promotion needs the place
  // where the left operand began.
  wulm_token lhs_at = ps.tok;
  num lhs = parse_primary(ps);
  for (;;) {
    if (ps.error) return lhs;
    int prec = precedence(ps.tok);
    if (prec < 0) {
      const wulm_token& t = ps.tok;
      if (t.type == WT_EOF || (t.type == WT_PUNCT && (t.is(")") || t.is("?") || t.is(":") || t.is(","))))
        return lhs;
      ps.fail("missing binary operator before token \"%.*s\"", int(t.len), t.text);
      return lhs;
    }
    // The operator stays unread in ps.tok for the caller's loop, which has the lower limit.
    if (prec < min_prec) return lhs;
    std::string op(ps.tok.text, ps.tok.len);
    ps.next();
    if (ps.tok.type == WT_EOF) {
      ps.fail("operator '%s' has no right operand", op.c_str());
      return lhs;
    }
    if (op == "&&" || op == "||") {
      // The right operand is still parsed, so that syntax errors in it are found, but evaluated in
      // silence when the left one settles the result. The count is lowered again before the error
      // test, which keeps it balanced on failure.
      bool skip = op == "&&" ? lhs.v == 0 : lhs.v != 0;
      if (skip) ++ps.r->skip_eval;
      num rhs = parse_binary(ps, prec + 1);
      if (skip) --ps.r->skip_eval;
      num res;
      res.v = op == "&&" ? (lhs.v && rhs.v) : (lhs.v || rhs.v);
      lhs = res;
      continue;
    }
    wulm_token rhs_at = ps.tok;
    // Asking for one level tighter makes equal operators group to the left: in "10 - 3 - 2" the
    // right side stops after 3, so the loop computes 7 and then 5.
    num rhs = parse_binary(ps, prec + 1);
    if (ps.error) return lhs;
    check_promotion(ps, op, lhs, lhs_at, rhs, rhs_at);
    lhs = apply(ps, op, lhs, rhs);
  }
}

// Expressions joined by the comma operator: the last one's value.
num parse_comma(parser& ps) {
  wulm_reader* r = ps.r;
  num v = parse_cond(ps);
  while (!ps.error && ps.tok.type == WT_PUNCT && ps.tok.is(",")) {
    // Before C99 the comma draws the pedantic warning wherever it stands; from C99 on, only where
    // it is evaluated.
    if (r->settings.pedantic_mode && (!r->settings.c99_mode || ps.evaluating()))
      wulm_report(r, WULM_LEVEL_PEDWARN, "comma operator in operand of #if");
    ps.next();
    v = parse_cond(ps);
  }
  return v;
}

num parse_cond(parser& ps) {
  // 1 is the strength of "||", the loosest binary operator, so the whole condition before "?" is
  // taken.
  num c = parse_binary(ps, 1);
  if (ps.error) return c;
  if (ps.tok.type == WT_PUNCT && ps.tok.is("?")) {
    ps.next();
    bool take = c.v != 0;
    if (!take) ++ps.r->skip_eval;
    // The comma binds inside the middle operand.
    wulm_token a_at = ps.tok;
    num a = parse_comma(ps);
    if (!take) --ps.r->skip_eval;
    if (ps.error) return a;
    if (!(ps.tok.type == WT_PUNCT && ps.tok.is(":"))) {
      ps.fail("'?' without following ':'");
      return a;
    }
    ps.next();
    if (take) ++ps.r->skip_eval;
    wulm_token b_at = ps.tok;
    // Recursing here, and not into parse_binary, groups "a ? b : c ? d : e" to the right.
    num b = parse_cond(ps);
    check_promotion(ps, ":", a, a_at, b, b_at);
    if (take) --ps.r->skip_eval;
    num res = take ? a : b;
    // Both arms decide the type, the untaken one included: "(1 ? -1 : 0u) > 0" is true, because
    // the -1 becomes unsigned.
    res.is_unsigned = a.is_unsigned || b.is_unsigned;
    return res;
  }
  return c;
}

}  // namespace

// Returns whether the expression is nonzero. An expression with an error also gives false, so the
// result alone does not tell the two apart.
bool wulm_eval_expression(wulm_reader* r, const char* directive) {
  parser ps{r, directive};
  r->in_if_expression = true;
  ps.next();
  if (ps.tok.type == WT_PUNCT && ps.tok.is("!")) ps.guard_shape = 1;
  num v = parse_comma(ps);
  // A complete expression must use up the line; the token that stopped the parser selects the
  // message.
  if (!ps.error && ps.tok.type != WT_EOF) {
    if (ps.tok.type == WT_PUNCT && ps.tok.is(":"))
      ps.fail("':' without preceding '?'");
    else if (ps.tok.type == WT_PUNCT && ps.tok.is(")"))
      ps.fail("missing '(' in expression");
    else
      ps.fail("missing binary operator before token \"%.*s\"", int(ps.tok.len), ps.tok.text);
  }
  r->in_if_expression = false;
  // Drop what is left of the line's look-ahead.
  while (r->context_depth) {
    wulm_token t;
    wulm_get_token_raw(r, &t);
    if (t.type == WT_EOF && !r->context_depth) break;
  }
  // "!defined X" counts four tokens with the end of line, whereas "!defined X || Y" counts six and
  // leaves no candidate. The name is only noted on the buffer here; whether it guards the file is
  // settled when the buffer is popped.
  if (ps.guard_shape == 2 && ps.guard && ps.tokens <= 5 && !ps.error && r->top_buffer)
    r->top_buffer->guard_candidate = ps.guard;
  if (ps.error) return false;
  return v.v != 0;
}

// The value of a character constant in #if.
namespace {

// The value of a character constant whose execution set is not the source
// set: its bytes in that set, combined as the target reads them.
bool char_value_in_execution_set(wulm_reader* r, const wulm_token& t, bool wide, long long* value,
                                 bool* is_unsigned) {
  std::string bytes;
  unsigned bits;
  if (!wulm_interpret_literal(r, t, bytes, &bits)) return false;
  const wulm_reader_options& o = r->settings;
  // Bytes per code unit of the execution set, at least one, used to cut the converted bytes into
  // units.
  unsigned unit = bits > 8 ? bits / 8 : 1;
  size_t count = bytes.size() / unit;
  if (!count) {
    wulm_report(r, WULM_LEVEL_ERROR, "empty character constant");
    return false;
  }
  // Assembles one unit in the target's byte order: the bytes 0x12 0x34 give 0x1234 on a big-endian
  // target and 0x3412 on a little-endian one.
  auto unit_at = [&](size_t i) {
    unsigned long long v = 0;
    for (unsigned k = 0; k < unit; ++k) {
      unsigned pos = o.target_big_endian ? unit - 1 - k : k;
      v |= (unsigned long long)(unsigned char)bytes[i * unit + k] << (8 * pos);
    }
    return v;
  };
  unsigned long long mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
  if (wide) {
    if (count > 1) wulm_report(r, WULM_LEVEL_WARNING, "character constant too long for its type");
    unsigned long long v = unit_at(count - 1) & mask;
    bool uns = o.target_wchar_unsigned;
    *value = (!uns && bits < 64 && (v >> (bits - 1)) & 1) ? (long long)(v | ~mask) : (long long)v;
    *is_unsigned = uns && bits >= o.target_int_bits;
    return true;
  }
  unsigned max_chars = o.target_int_bits / bits;
  if (count > max_chars)
    wulm_report(r, WULM_LEVEL_WARNING, "character constant too long for its type");
  else if (count > 1 && o.warn_multi_char)
    wulm_report_warning(r, WULM_REASON_MULTICHAR, "multi-character character constant");
  size_t n = std::min<size_t>(count, max_chars);
  unsigned long long v = 0;
  // Only the last characters that fit an int are kept, the first of them ending up in the highest
  // bits.
  for (size_t i = count - n; i < count; ++i) v = (v << bits) | (unit_at(i) & mask);
  if (n == 1) {
    bool negative = !o.target_char_unsigned && ((v >> (bits - 1)) & 1);
    *value = negative ? (long long)(v | ~mask) : (long long)v;
  } else {
    unsigned ib = o.target_int_bits;
    unsigned long long imask = (1ull << ib) - 1;
    v &= imask;
    *value = (v >> (ib - 1)) & 1 ? (long long)(v | ~imask) : (long long)v;
  }
  *is_unsigned = false;
  return true;
}

}  // namespace

// Computes a constant's value and signedness. On false the message is out and the two results are
// not set by the code here, so callers must look at the return value first.
bool wulm_interpret_char(wulm_reader* r, const wulm_token& t, long long* value, bool* is_unsigned) {
  // Plain and wide constants of an execution set of their own are read
  // through its converter.
  char k = t.text[0];
  bool plain = k == '\'';
  if ((plain && r->settings.narrow_charset_name) || (k == 'L' && r->settings.wide_charset_name)) {
    wulm_setup_converters(r);
    if (!(plain ? r->narrow_conv : r->wide_conv).identity())
      return char_value_in_execution_set(r, t, !plain, value, is_unsigned);
  }
  const char* s = t.text;
  const char* end = s + t.len;
  int kind = 0;  // 0 narrow, 1 wide, 2 char16, 3 char32, 4 utf8
  if (*s == 'L') kind = 1, ++s;
  else if (*s == 'u' && s[1] == '8') kind = 4, s += 2;
  else if (*s == 'u') kind = 2, ++s;
  else if (*s == 'U') kind = 3, ++s;
  ++s;  // the quote
  while (end > s && end[-1] != '\'') --end;
  // The search backwards skips a suffix after the closing quote; this step leaves end on the quote
  // itself, so the loop sees only the characters between the quotes.
  --end;
  unsigned width = kind == 0 || kind == 4 ? r->settings.target_char_bits
                   : kind == 1            ? r->settings.target_wchar_bits
                   : kind == 2            ? 16
                                          : 32;
  unsigned long long mask = width >= 64 ? ~0ull : (1ull << width) - 1;
  std::vector<unsigned long long> chars;
  while (s < end) {
    unsigned long long c = (unsigned char)*s++;
    if (c == '\\' && s < end) {
      char e = *s++;
      switch (e) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        case 'a': c = 7; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'v': c = '\v'; break;
        case 'e': case 'E':
          if (r->settings.pedantic_mode) wulm_report(r, WULM_LEVEL_PEDWARN, "non-ISO-standard escape sequence, '\\%c'", e);
          c = 27;
          break;
        case 'x': {
          c = 0;
          bool any = false, over = false;
          while (s < end && isxdigit((unsigned char)*s)) {
            // Checks, before multiplying, whether the top four bits of the width are in use. For
            // '\x123' with 8 bits, c is 0x12 when the 3 arrives, so the escape is out of range and
            // is cut to 0x23.
            if (c >> (width > 4 ? width - 4 : 0)) over = true;
            c = c * 16 + unsigned(isdigit((unsigned char)*s) ? *s - '0' : (*s | 0x20) - 'a' + 10);
            ++s;
            any = true;
          }
          if (!any) {
            wulm_report(r, WULM_LEVEL_ERROR, "\\x used with no following hex digits");
            return false;
          }
          if (over || (c & ~mask)) wulm_report(r, WULM_LEVEL_PEDWARN, "hex escape sequence out of range");
          c &= mask;
          break;
        }
        case 'u': case 'U': {
          unsigned n = e == 'u' ? 4 : 8;
          c = 0;
          unsigned i = 0;
          for (; i < n && s < end && isxdigit((unsigned char)*s); ++i, ++s)
            c = c * 16 + unsigned(isdigit((unsigned char)*s) ? *s - '0' : (*s | 0x20) - 'a' + 10);
          if (i < n) {
            wulm_report(r, WULM_LEVEL_ERROR, "incomplete universal character name %.*s", int(i + 2), s - i - 2);
            return false;
          }
          if (kind == 0 || kind == 4) {
            // Stored as its UTF-8 bytes.
            std::vector<unsigned long long> b;
            if (c < 0x80) b = {c};
            else if (c < 0x800) b = {0xC0 | (c >> 6), 0x80 | (c & 0x3F)};
            else if (c < 0x10000) b = {0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)};
            else b = {0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)};
            for (size_t k = 0; k + 1 < b.size(); ++k) chars.push_back(b[k]);
            c = b.back();
          }
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            c = unsigned(e - '0');
            // At most two further digits belong to an octal escape, so '\1234' is the character
            // 0123 followed by '4'.
            for (int k = 0; k < 2 && s < end && *s >= '0' && *s <= '7'; ++k) c = c * 8 + unsigned(*s++ - '0');
            if (c & ~mask) wulm_report(r, WULM_LEVEL_PEDWARN, "octal escape sequence out of range");
            c &= mask;
          } else if (e == '\\' || e == '\'' || e == '"' || e == '?') {
            c = (unsigned char)e;
          } else {
            if (isgraph((unsigned char)e))
              wulm_report(r, WULM_LEVEL_PEDWARN, "unknown escape sequence: '\\%c'", e);
            else
              wulm_report(r, WULM_LEVEL_PEDWARN, "unknown escape sequence: '\\%03o'", (unsigned char)e);
            c = (unsigned char)e;
          }
      }
    } else if (c >= 0x80 && kind != 0 && kind != 4) {
      // A UTF-8 sequence is one wide character.
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      // Keeps the payload bits of the lead byte. For 0xC3 0xA9, more is 1, the mask is 0x1F and
      // leaves 3, and the next byte makes it (3 << 6) | 0x29, which is 0xE9.
      c &= 0x3F >> more;
      for (int k = 0; k < more && s < end; ++k) c = (c << 6) | ((unsigned char)*s++ & 0x3F);
    }
    chars.push_back(c & mask);
  }
  if (chars.empty()) {
    wulm_report(r, WULM_LEVEL_ERROR, "empty character constant");
    return false;
  }
  long long result;
  if (kind == 0) {
    unsigned long long v = 0;
    // Characters are packed with the first highest: 'ab' with 8-bit characters is 0x6162. Once an
    // int is full, the earliest ones are pushed out by the cut to its width below.
    for (unsigned long long c : chars) v = (v << width) | c;
    unsigned max_chars = r->settings.target_int_bits / width;
    if (chars.size() > max_chars)
      wulm_report(r, WULM_LEVEL_WARNING, "character constant too long for its type");
    else if (chars.size() > 1 && r->settings.warn_multi_char)
      wulm_report_warning(r, WULM_REASON_MULTICHAR, "multi-character character constant");
    if (chars.size() == 1) {
      // Sign-extended unless char is unsigned.
      unsigned long long sign = 1ull << (width - 1);
      result = (!r->settings.target_char_unsigned && (v & sign)) ? (long long)(v | ~mask) : (long long)v;
      if (r->settings.cxx_mode && false) result = (long long)v;
    } else {
      unsigned ib = r->settings.target_int_bits;
      unsigned long long imask = (1ull << ib) - 1;
      v &= imask;
      result = (v & (1ull << (ib - 1))) ? (long long)(v | ~imask) : (long long)v;
    }
    *is_unsigned = false;
  } else {
    if (chars.size() > 1) wulm_report(r, WULM_LEVEL_WARNING, "character constant too long for its type");
    // A wide constant of several characters takes the value of its last one.
    unsigned long long v = chars.back();
    // Of the prefixed kinds, only wchar_t can be signed. An unsigned type narrower than int still
    // gives a signed result, since its values promote to int.
    bool uns = kind == 1 ? r->settings.target_wchar_unsigned : true;
    unsigned long long sign = width >= 64 ? 0 : 1ull << (width - 1);
    result = (!uns && (v & sign)) ? (long long)(v | ~mask) : (long long)v;
    *is_unsigned = uns && width >= r->settings.target_int_bits;
    if (kind == 4) *is_unsigned = r->settings.target_char_unsigned;
  }
  *value = result;
  return true;
}
