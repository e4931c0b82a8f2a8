// Expressions: operands, operators by rank, folding, expression symbols.
#include <cctype>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"

// Reads an expression from input_pointer and folds it as far as symbol values allow. expr climbs
// by operator rank, taking values from expr_operand and operators from operator_at; parentheses
// and unary operators recurse. A part that can't be folded becomes a symbol made by
// expression_to_symbol, and expression_resolve folds again from the symbols' present values.
// Digits of bignums and floats sit in the shared bignum_digits and float_literal_value, so a later
// literal overwrites an earlier one. expr_begin has to fill the rank table before expr is used,
// because an operator of rank 0 ends the parse.
littlenum bignum_digits[BIGNUM_LITTLENUMS + 6 + 20];
// Set together with expr_dot_value whenever expr starts at rank 0, so the pair marks the output
// position where the latest outermost or bracketed expression began.
frag_block* expr_dot_frag;
address_word expr_dot_value;

// Binding strength by operator; a higher rank binds tighter. expr takes an operator only if its
// rank is above the rank it was called with, so 0 means "not a binary operator here".
static unsigned char op_rank[eop_max + 1];

// Where an expression symbol was made, so that a message about it can name the source position.
struct expression_origin {
  symbol_entry* symbol;
  const char* file;
  unsigned line;
};
// Grows by one entry for each symbol that expression_to_symbol creates; entries are never removed
// here.
static std::vector<expression_origin> origins;

// Puts back only the multiply, divide and modulus ranks; ranks given to other operators through
// expr_set_rank stay as they are.
void expr_reset_ranks() {
  op_rank[eop_multiply] = op_rank[eop_divide] = op_rank[eop_modulus] = 8;
}

// Accepts operators from eop_md1 up, so the ranks of the generic operators below it can't be
// changed this way. The rank is stored in one byte.
void expr_set_rank(int op, int rank) {
  kesh_assert(op >= eop_md1 && op <= eop_max);
  op_rank[op] = (unsigned char)rank;
}

// Clears the whole table first, which also drops ranks set by expr_set_rank; those calls therefore
// have to come after this one.
void expr_begin() {
  memset(op_rank, 0, sizeof op_rank);
  op_rank[eop_uminus] = op_rank[eop_bit_not] = op_rank[eop_logical_not] = 9;
  op_rank[eop_multiply] = op_rank[eop_divide] = op_rank[eop_modulus] = op_rank[eop_lshift] = op_rank[eop_rshift] = 8;
  // Bitwise operators bind tighter than + and -, unlike in C: 1+1|1 is read as 1+(1|1) and gives
  // 2, not 3.
  op_rank[eop_bit_ior] = op_rank[eop_bit_or_not] = op_rank[eop_bit_xor] = op_rank[eop_bit_and] = 7;
  op_rank[eop_add] = op_rank[eop_subtract] = 5;
  op_rank[eop_eq] = op_rank[eop_ne] = op_rank[eop_lt] = op_rank[eop_le] = op_rank[eop_ge] = op_rank[eop_gt] = 4;
  op_rank[eop_logical_and] = 3;
  op_rank[eop_logical_or] = 2;
  op_rank[eop_index] = 1;
  expr_reset_ranks();
}

// Nulls the fields that the operator gives no meaning to, so later tests such as "is add_symbol
// set" can be relied on. The cases run from fewest fields in use to most, and each falls through
// to clear what the next one clears too. Binary operators and eop_logical_not are left alone.
void expression_clear_unused(expression_value* e) {
  switch (e->op) {
    case eop_illegal:
    case eop_absent: e->add_number = 0; [[fallthrough]];
    case eop_constant:
    case eop_register:
    case eop_big: e->add_symbol = nullptr; [[fallthrough]];
    case eop_symbol:
    case eop_uminus:
    case eop_bit_not: e->op_symbol = nullptr; break;
    default: break;
  }
}

// Searches from the newest entry back, so the latest record wins if a symbol appears twice. When
// nothing is found it returns false and leaves *file and *line untouched.
bool expression_symbol_origin(symbol_entry* symbol, const char** file, unsigned* line) {
  for (size_t i = origins.size(); i-- > 0;)
    if (origins[i].symbol == symbol) {
      *file = origins[i].file;
      *line = origins[i].line;
      return true;
    }
  return false;
}

// Turns any expression into a single symbol, so that it can serve as an operand of a larger one. A
// plain symbol without an addend is returned as it is, with no new symbol and no origin record.
symbol_entry* expression_to_symbol(expression_value* e) {
  if (e->op == eop_symbol && e->add_number == 0) return e->add_symbol;
  // A symbol's value can't hold the digits kept in the shared buffers, so the error is reported
  // and the value becomes constant 0. A positive add_number is a count of littlenums; zero or less
  // marks a float.
  if (e->op == eop_big) {
    report_error(e->add_number > 0 ? "bignum invalid" : "floating point number invalid");
    *e = {};
    e->op = eop_constant;
  }
  section_ref seg = e->op == eop_constant ? absolute_section : e->op == eop_register ? register_section : expression_section;
  symbol_entry* s = symbol_create("L0\001", seg, 0, &zero_address_frag);
  sym_set_value_expression(s, e);
  // A constant depends on no other symbol, so it can be resolved at once; the rest wait until
  // their parts are known.
  if (e->op == eop_constant) resolve_symbol_value(s);
  expression_origin o{s, nullptr, 0};
  // current_position returns the file and writes the line through its argument.
  o.file = current_position(&o.line);
  origins.push_back(o);
  return s;
}

symbol_entry* expression_symbol_for_constant(value_word value) {
  expression_value e;
  e.op = eop_constant;
  e.add_number = (offset_word)value;
  e.is_unsigned = 1;
  return expression_to_symbol(&e);
}

// In the absolute section there is no frag to place a label in, so the offset itself becomes a
// constant symbol.
symbol_entry* expr_symbol_for_dot() {
  if (current_section == absolute_section) return expression_symbol_for_constant(abs_section_offset);
  return symbol_new_fake_label_here();
}

// Fills an expression instead of making a wrapper symbol. Outside the absolute section each call
// makes a new label, which pins the position at the time of the call.
void expression_of_dot(expression_value* result) {
  *result = {};
  if (current_section == absolute_section) {
    result->op = eop_constant;
    result->add_number = (offset_word)abs_section_offset;
  } else {
    result->op = eop_symbol;
    result->add_symbol = symbol_new_fake_label_here();
  }
}

// Adds in unsigned arithmetic, where wrapping is well defined, and keeps the bit above the word in
// extra_bit. For 0xffffffff + 1 the sum is 0, which is less than a, so the carry is 1 and
// extra_bit flips.
void expression_add_constant(expression_value* e, offset_word v, int extra) {
  value_word a = (value_word)e->add_number, b = (value_word)v;
  value_word r = a + b;
  int carry = r < a;
  e->add_number = (offset_word)r;
  e->extra_bit = (e->extra_bit ^ extra ^ carry) & 1;
}

// The counterpart of expression_add_constant: 0 - 1 gives 0xffffffff, and because a < b the borrow
// flips extra_bit.
void expression_subtract_constant(expression_value* e, offset_word v, int extra) {
  value_word a = (value_word)e->add_number, b = (value_word)v;
  value_word r = a - b;
  int borrow = a < b;
  e->add_number = (offset_word)r;
  e->extra_bit = (e->extra_bit ^ extra ^ borrow) & 1;
}

// ---------------------------------------------------------------------------
// Names.

char read_name_in_place(char** start) {
  // Ends the name by writing a NUL over the character after it and returns that character. The
  // input line stays cut until put_back_name_end is called with it, and *start is a proper string
  // only until then. If no name starts here, *start is an empty string and the input doesn't move.
  char* p = input_pointer;
  if (*p == '"') {
    *start = ++p;
    while (*p && *p != '"' && !(*p == '\n')) {
      // Steps over the character after a backslash so that an escaped quote doesn't end the name.
      // The backslash itself stays in the text.
      if (*p == '\\' && p[1]) ++p;
      ++p;
    }
    if (*p != '"') report_error("missing closing '\"'");
    char c = *p;
    *p = 0;
    input_pointer = p;
    return c == '"' ? '"' : c;
  }
  *start = p;
  // Character 1 is accepted because generated names contain it, such as "L0\001" in
  // expression_to_symbol.
  if (name_may_start(*p) || *p == 1) {
    ++p;
    while (name_may_continue(*p) || *p == 1) ++p;
  }
  char c = *p;
  *p = 0;
  input_pointer = p;
  return c;
}

// Undoes the cut made by read_name_in_place, and steps past the closing quote of a quoted name.
// Copy or look up the name first: afterwards it runs on into the rest of the line.
void put_back_name_end(char c) {
  *input_pointer = c;
  if (c == '"') ++input_pointer;
}

// ---------------------------------------------------------------------------
// Operands.

static void integer_constant(int radix, expression_value* e) {
  // The digit count from which the bignum path is taken. Nine decimal digits always fit in 32
  // bits, but ten may not; 4294967295 goes the long way and is turned back into a plain value at
  // the end.
  int limit = radix == 2 ? 33 : radix == 8 ? 12 : radix == 10 ? 10 : 9;
  char* start = input_pointer;
  int digits = 0;
  while (hex_value((unsigned char)input_pointer[digits]) < (unsigned)radix) ++digits;
  *e = {};
  bool big = false;
  int littlenums = 0;
  value_word value = 0;
  if (radix == 16 && input_pointer[digits] == '_' ) {
    // 0x333_0_12345678_1: groups of up to 8 hex digits, most significant first.
    int groups = 0;
    memset(bignum_digits, 0, sizeof(littlenum) * BIGNUM_LITTLENUMS);
    for (;;) {
      int n = 0;
      uint32_t word = 0;
      while (hex_p((unsigned char)*input_pointer)) {
        word = word * 16 + hex_value((unsigned char)*input_pointer++);
        ++n;
      }
      if (n > 8) report_error("a bignum with underscores may not have more than 8 hex digits in any word");
      // Moves the earlier groups up by two littlenums and puts the new one at the bottom, since
      // littlenums are stored lowest first. 0x0_0_1_2 ends with 2 in entry 0 and 1 in entry 2, so
      // three littlenums are in use and the result is a bignum.
      memmove(bignum_digits + 2, bignum_digits, sizeof(littlenum) * (BIGNUM_LITTLENUMS - 2));
      bignum_digits[0] = (littlenum)word;
      bignum_digits[1] = (littlenum)(word >> 16);
      ++groups;
      if (*input_pointer != '_') break;
      ++input_pointer;
    }
    if (groups != 4) report_error("a bignum with underscores must have exactly 4 words");
    littlenums = BIGNUM_LITTLENUMS;
    while (littlenums > 0 && bignum_digits[littlenums - 1] == 0) --littlenums;
    // Two littlenums of 16 bits fill one word, so only a third one makes the number big.
    big = littlenums > 2;
    if (!big) value = (value_word)bignum_digits[0] | (value_word)bignum_digits[1] << 16;
  } else if (digits < limit) {
    for (int i = 0; i < digits; ++i) value = value * radix + hex_value((unsigned char)input_pointer[i]);
    input_pointer += digits;
  } else {
    memset(bignum_digits, 0, sizeof(littlenum) * BIGNUM_LITTLENUMS);
    littlenums = 1;
    // Long multiplication: each new digit enters as the carry, every littlenum is multiplied by
    // the radix, and the part above 16 bits moves up. A carry left at the end opens a new
    // littlenum.
    for (int i = 0; i < digits; ++i) {
      unsigned carry = hex_value((unsigned char)input_pointer[i]);
      for (int k = 0; k < littlenums; ++k) {
        unsigned v = bignum_digits[k] * (unsigned)radix + carry;
        bignum_digits[k] = (littlenum)v;
        carry = v >> 16;
      }
      if (carry && littlenums < BIGNUM_LITTLENUMS) bignum_digits[littlenums++] = (littlenum)carry;
    }
    input_pointer += digits;
    while (littlenums > 1 && bignum_digits[littlenums - 1] == 0) --littlenums;
    big = littlenums > 2;
    if (!big) value = (value_word)bignum_digits[0] | (littlenums > 1 ? (value_word)bignum_digits[1] << 16 : 0);
  }
  (void)start;
  if (*input_pointer == 'u' || *input_pointer == 'U') ++input_pointer;
  while (*input_pointer == 'l' || *input_pointer == 'L') ++input_pointer;
  // Returns before the label tests below, so a bignum is never taken as a label number.
  if (big) {
    e->op = eop_big;
    e->add_number = littlenums;
    return;
  }
  // A number followed by b, as in 1b, names the local label defined before this point. It must
  // exist already; if not, the error is reported and constant 0 stands in. The test of the next
  // character keeps longer words from matching.
  if (*input_pointer == 'b' && !name_may_continue(input_pointer[1]) ) {
    ++input_pointer;
    const char* name = fb_label_name((long)value, 0);
    symbol_entry* s = symbol_lookup(name, false);
    if (!s || !sym_is_defined(s)) {
      report_error("backward ref to unknown label \"%d:\"", (int)value);
      e->op = eop_constant;
      e->add_number = 0;
      return;
    }
    e->op = eop_symbol;
    e->add_symbol = s;
    return;
  }
  if (*input_pointer == 'f' && !name_may_continue(input_pointer[1])) {
    ++input_pointer;
    const char* name = fb_label_name((long)value, 1);
    e->op = eop_symbol;
    // A forward label such as 1f is usually not defined yet, so the symbol is created now and
    // defined later.
    e->add_symbol = symbol_lookup_or_create(name);
    return;
  }
  e->op = eop_constant;
  e->add_number = (offset_word)value;
  e->is_unsigned = 1;
}

// The value stays in float_literal_value; the expression only says that a float is there. The
// negative add_number carries the type letter and sets it apart from a bignum: 'f' gives -102.
static void operand_float_literal(expression_value* e, int type) {
  flonum_value* f = &float_literal_value;
  int error = atof_generic(&input_pointer, ".", "eE", f);
  if (error == 2)
    report_error("bad floating-point constant: exponent overflow");
  else if (error)
    report_error("bad floating-point constant: unknown error code=%d", error);
  *e = {};
  e->op = eop_big;
  e->add_number = -tolower(type);
}

static section_ref section_of(const expression_value* e) {
  switch (e->op) {
    case eop_register: return register_section;
    // Only registers and plain symbols are told apart here; any other operator counts as absolute.
    case eop_symbol: return e->add_symbol ? sym_section(e->add_symbol) : absolute_section;
    default: return absolute_section;
  }
}

static void finish_operand(expression_value* e, expression_mode mode) {
  expression_clear_unused(e);
  skip_blanks();
  if (e->add_symbol) {
    sym_mark_used(e->add_symbol);
    // A symbol that may be redefined later is swapped for a clone, which fixes the meaning it has
    // at this point. expr_defer skips this so that the expression follows the symbol's later
    // value.
    if (mode != expr_defer) {
      e->add_symbol = symbol_clone_if_forward(e->add_symbol, false);
      if (e->op_symbol) e->op_symbol = symbol_clone_if_forward(e->op_symbol, false);
    }
  }
}

section_ref expr_operand(expression_value* e, expression_mode mode) {
  *e = {};
  skip_blank();
  char c = *input_pointer;
  // The terminator or comma isn't consumed, so the caller can tell a missing operand from a bad
  // one and go on from there.
  if (is_end_of_statement(c) || c == ',') {
    e->op = eop_absent;
    return absolute_section;
  }
  if (c >= '1' && c <= '9') {
    integer_constant(10, e);
  } else if (c == '0') {
    char n = input_pointer[1];
    if (is_end_of_statement(n) || n == 0) {
      ++input_pointer;
      e->op = eop_constant;
      e->add_number = 0;
      e->is_unsigned = 1;
    } else if (n >= '0' && n <= '7') {
      ++input_pointer;
      integer_constant(8, e);
    } else if (n == 'x' || n == 'X') {
      input_pointer += 2;
      // The prefix is skipped first, because integer_constant expects input_pointer to be on the
      // first digit.
      integer_constant(16, e);
    } else if ((n == 'b' || n == 'B') && (input_pointer[2] == '0' || input_pointer[2] == '1')) {
      input_pointer += 2;
      integer_constant(2, e);
    } else if (n == 'b' || n == 'B') {
      // No binary digit follows, so this is label 0 with the suffix b; integer_constant reads the
      // 0 as decimal and then handles the b.
      integer_constant(10, e);
    } else if (n == 'f') {
      // 0f is a local-label reference unless a float literal follows.
      char* after = input_pointer + 2;
      bool label = is_end_of_statement(*after);
      if (!label) {
        // Tries to parse a float into a copy with its own digit storage, so that
        // float_literal_value isn't disturbed if the text turns out to be a label. It counts as a
        // label if nothing or only a sign was read, or if the parse stopped at f or b.
        flonum_value trial = float_literal_value;
        littlenum storage[32];
        trial.low = storage + 1;
        trial.high = storage + 31;
        trial.leader = storage;
        char* t = after;
        atof_generic(&t, ".", "eE", &trial);
        if (t == after || ((t == after + 1) && (*after == '+' || *after == '-')) || *t == 'f' || *t == 'b')
          label = true;
      }
      if (label)
        integer_constant(10, e);
      else {
        input_pointer += 2;
        operand_float_literal(e, 'f');
      }
    } else if (strchr("dDeEFgGrRsSxXpP", n) && n) {
      input_pointer += 2;
      operand_float_literal(e, n);
    } else {
      ++input_pointer;
      e->op = eop_constant;
      e->add_number = 0;
      e->is_unsigned = 1;
    }
  } else if (c == '\'') {
    e->op = eop_constant;
    e->add_number = (unsigned char)input_pointer[1];
    // A quote at the very end of the text has no character after it, so only the quote is skipped
    // and the NUL is not passed.
    input_pointer += input_pointer[1] ? 2 : 1;
  } else if (c == '(' || c == '[') {
    ++input_pointer;
    // Rank 0 lets every ranked operator in again, whatever the rank outside the brackets.
    section_ref seg = expr(0, e, mode);
    char close = c == '(' ? ')' : ']';
    if (*input_pointer != close) {
      if (is_end_of_statement(*input_pointer))
        report_error("missing '%c'", close);
      else
        report_error("found '%c', expected: '%c'", *input_pointer, close);
    } else {
      ++input_pointer;
    }
    skip_blank();
    // Returns the section found by expr, because section_of would call a compound expression
    // absolute. The operands inside have already been through finish_operand.
    return seg;
  } else if (c == '.' && !name_may_continue(input_pointer[1])) {
    ++input_pointer;
    if (current_section == absolute_section) {
      e->op = eop_constant;
      e->add_number = (offset_word)abs_section_offset;
    } else {
      e->op = eop_symbol;
      e->add_symbol = dot_symbol;
    }
  } else if (c == '.' && (input_pointer[1] == 's' || input_pointer[1] == 'S') &&
             (strncasecmp(input_pointer, ".startof.", 9) == 0 || strncasecmp(input_pointer, ".sizeof.", 8) == 0) &&
             !name_may_continue(input_pointer[input_pointer[2] == 't' || input_pointer[2] == 'T' ? 9 : 8])) {
    bool start = input_pointer[2] == 't' || input_pointer[2] == 'T';
    input_pointer += start ? 9 : 8;
    skip_blank();
    if (*input_pointer != '(') {
      report_error("syntax error in .startof. or .sizeof.");
      e->op = eop_absent;
      return absolute_section;
    }
    ++input_pointer;
    skip_blank();
    char* name;
    char endc = read_name_in_place(&name);
    if (!*name) {
      put_back_name_end(endc);
      report_error("expected symbol name");
      e->op = eop_absent;
      if (*input_pointer != ')') ignore_rest_of_line();
      return absolute_section;
    }
    // Built while the name still ends in its NUL. keep_text then gives the symbol a copy that
    // outlives this local string.
    std::string full = std::string(start ? ".startof." : ".sizeof.") + name;
    put_back_name_end(endc);
    skip_blank();
    if (*input_pointer != ')') report_error("syntax error in .startof. or .sizeof.");
    else ++input_pointer;
    e->op = eop_symbol;
    e->add_symbol = symbol_lookup_or_create(keep_text(full.c_str()));
  } else if (c == '!' || c == '+' || c == '-' || c == '~') {
    ++input_pointer;
    // Takes only the next operand, so a unary operator binds tighter than any binary one: -a+b is
    // (-a)+b.
    expr_operand(e, mode);
    if (e->op == eop_constant) {
      if (c == '-') {
        e->add_number = (offset_word)(0u - (value_word)e->add_number);
        e->is_unsigned = 0;
        // Keeps extra_bit in step with the sign: -1 becomes 0xffffffff with the bit flipped, while
        // -0 remains 0 and needs no change.
        if (e->add_number) e->extra_bit ^= 1;
      } else if (c == '~') {
        e->add_number = ~e->add_number;
      } else if (c == '!') {
        e->add_number = !e->add_number;
      }
    } else if (e->op == eop_big && e->add_number <= 0 && c == '-' &&
               (float_literal_value.sign == '+' || float_literal_value.sign == 'P')) {
      // Floats are negated by their sign letter alone; 'P' and 'N' are the other positive and
      // negative pair.
      float_literal_value.sign = float_literal_value.sign == '+' ? '-' : 'N';
    } else if (e->op == eop_big && e->add_number > 0) {
      if (c == '~' || c == '-') {
        // The number is widened to the full buffer, since the zeros above it become ones when
        // inverted. Minus then adds 1: 0x100000000 is 0, 0, 1, which inverts to ffff, ffff, fffe,
        // ffff and so on, and ends as 0, 0, ffff, ffff and so on.
        for (int i = 0; i < e->add_number; ++i) bignum_digits[i] = (littlenum)~bignum_digits[i];
        for (int i = e->add_number; i < BIGNUM_LITTLENUMS; ++i) bignum_digits[i] = 0xffff;
        e->add_number = BIGNUM_LITTLENUMS;
        if (c == '-') {
          unsigned carry = 1;
          for (int i = 0; i < BIGNUM_LITTLENUMS && carry; ++i) {
            unsigned v = bignum_digits[i] + carry;
            bignum_digits[i] = (littlenum)v;
            carry = v >> 16;
          }
        }
      } else if (c == '!') {
        bool zero = true;
        for (int i = 0; i < e->add_number; ++i) zero = zero && bignum_digits[i] == 0;
        *e = {};
        e->op = eop_constant;
        e->add_number = zero;
        e->is_unsigned = 1;
      }
    } else if (e->op == eop_illegal || e->op == eop_absent) {
      report_warning("Unary operator %c ignored because bad operand follows", c);
    } else if (c != '+') {
      // The value isn't known yet, so the operand becomes a symbol and the unary operator is
      // recorded on it for expression_resolve. Plus needs no such step.
      symbol_entry* s = expression_to_symbol(e);
      *e = {};
      e->add_symbol = s;
      e->op = c == '-' ? eop_uminus : c == '~' ? eop_bit_not : eop_logical_not;
    }
  } else if (name_may_start(c) || c == '"' || c == 1) {
    char* name;
    char endc = read_name_in_place(&name);
    symbol_entry* s = symbol_lookup_or_create(name);
    put_back_name_end(endc);
    // Deferred expressions keep the symbol even if it has a constant value now, because that value
    // may change before use.
    if (mode == expr_defer) {
      e->op = eop_symbol;
      e->add_symbol = s;
    } else if (sym_section(s) == absolute_section && !sym_needs_reloc(s, false) && sym_is_constant(s) &&
               !sym_is_forward_ref(s)) {
      e->op = eop_constant;
      e->add_number = (offset_word)sym_value(s);
    } else if (sym_section(s) == register_section) {
      e->op = eop_register;
      e->add_number = (offset_word)s->value.add_number;
    } else {
      e->op = eop_symbol;
      e->add_symbol = s;
    }
  } else {
    e->op = eop_absent;
    // The target gets a chance at its own syntax. If it leaves eop_absent, one character is
    // skipped so that parsing moves on, and constant 0 stands in.
    arm_unknown_operand(e);
    if (e->op == eop_absent) {
      ++input_pointer;
      report_error("bad expression");
      e->op = eop_constant;
      e->add_number = 0;
    }
  }
  finish_operand(e, mode);
  return section_of(e);
}

// Recognises the operator at the input pointer; sets its length.
static int operator_at(int* length) {
  char c = input_pointer[0], n = input_pointer[1];
  *length = 2;
  switch (c) {
    case '*': *length = 1; return eop_multiply;
    case '/': *length = 1; return eop_divide;
    case '%': *length = 1; return eop_modulus;
    case '+': *length = 1; return eop_add;
    case '-': *length = 1; return eop_subtract;
    case '^': *length = 1; return eop_bit_xor;
    case '&':
      if (n == '&') return eop_logical_and;
      *length = 1;
      return eop_bit_and;
    case '|':
      if (n == '|') return eop_logical_or;
      *length = 1;
      return eop_bit_ior;
    case '!':
      if (n == '=') return eop_ne;
      if (n == '!') return eop_bit_xor;
      *length = 1;
      return eop_bit_or_not;
    case '<':
      if (n == '<') return eop_lshift;
      if (n == '=') return eop_le;
      if (n == '>') return eop_ne;
      *length = 1;
      return eop_lt;
    case '>':
      if (n == '>') return eop_rshift;
      if (n == '=') return eop_ge;
      *length = 1;
      return eop_gt;
    case '=':
      if (n == '=') return eop_eq;
      break;
    default: break;
  }
  *length = 0;
  return eop_illegal;
}

static bool ordinary(section_ref s) { return section_is_ordinary(s); }

// Computes on 32-bit words. Adding, subtracting and multiplying use the unsigned copies, because
// signed overflow is undefined in C++; division and comparison are signed.
static offset_word apply_binary(int op, offset_word l, offset_word r, bool warn) {
  value_word ul = (value_word)l, ur = (value_word)r;
  switch (op) {
    case eop_multiply: return (offset_word)(ul * ur);
    case eop_divide:
      if (r == 0) {
        if (warn) report_warning("division by zero");
        // The divisor becomes 1, so 7/0 gives 7 and 7%0 gives 0.
        r = 1;
      }
      // The one signed quotient that doesn't fit; dividing would be undefined and can trap. The
      // remainder below avoids the same case by returning 0 for -1.
      if (l == INT32_MIN && r == -1) return l;
      return l / r;
    case eop_modulus:
      if (r == 0) {
        if (warn) report_warning("division by zero");
        r = 1;
      }
      if (r == -1) return 0;
      return l % r;
    case eop_lshift:
      // The unsigned test also catches negative counts. C++ leaves shifts of 32 or more undefined
      // for a 32-bit word.
      if (ur >= 32) {
        if (warn) report_value_out_of_range_warning("shift count", r, 0, 31, nullptr, 0);
        return 0;
      }
      return (offset_word)(ul << ur);
    case eop_rshift:
      if (ur >= 32) {
        if (warn) report_value_out_of_range_warning("shift count", r, 0, 31, nullptr, 0);
        return 0;
      }
      return (offset_word)(ul >> ur);
    case eop_bit_ior: return l | r;
    case eop_bit_or_not: return l | ~r;
    case eop_bit_xor: return l ^ r;
    case eop_bit_and: return l & r;
    case eop_add: return (offset_word)(ul + ur);
    case eop_subtract: return (offset_word)(ul - ur);
    // Comparisons give -1, all bits set, for true, while && and || give 1.
    case eop_eq: return l == r ? -1 : 0;
    case eop_ne: return l != r ? -1 : 0;
    case eop_lt: return l < r ? -1 : 0;
    case eop_le: return l <= r ? -1 : 0;
    case eop_ge: return l >= r ? -1 : 0;
    case eop_gt: return l > r ? -1 : 0;
    case eop_logical_and: return l && r;
    case eop_logical_or: return l || r;
    default: return 0;
  }
}

// Parses by precedence climbing and returns the section of the result. In 2+3*4 the right side is
// read at rank 5, and * with rank 8 is taken into it; in 10-4-3 the second minus isn't above 5, so
// the loop here takes it and the result is (10-4)-3.
section_ref expr(int rank, expression_value* result, expression_mode mode) {
  if (rank == 0) {
    expr_dot_frag = current_frag;
    expr_dot_value = frag_current_offset();
  }
  section_ref ret = expr_operand(result, mode);
  int len;
  int op = operator_at(&len);
  while (op != eop_illegal && op_rank[op] > rank) {
    input_pointer += len;
    expression_value right;
    right.target_data = 0;
    section_ref rightseg = expr(op_rank[op], &right, mode);
    if (right.op == eop_absent) {
      report_warning("missing operand; zero assumed");
      right = {};
      right.op = eop_constant;
    }
    if (op == eop_index) {
      if (*input_pointer != ']') report_error("missing right bracket");
      else ++input_pointer;
    }
    int nextlen;
    // Looked up after the right side has been read in full, and kept for the next turn of the
    // loop.
    int next = operator_at(&nextlen);
    // The digits live in shared buffers that can't take part in arithmetic here, so a bignum or
    // float survives only as a whole expression. Next to an operator it counts as 0, with a
    // warning.
    if (result->op == eop_big) {
      report_warning(result->add_number > 0 ? "left operand is a bignum; integer 0 assumed"
                                            : "left operand is a float; integer 0 assumed");
      *result = {};
      result->op = eop_constant;
    }
    if (right.op == eop_big) {
      report_warning(right.add_number > 0 ? "right operand is a bignum; integer 0 assumed"
                                          : "right operand is a float; integer 0 assumed");
      right = {};
      right.op = eop_constant;
    }
    offset_word frag_distance = 0;
    // Comes before the other folds, because once two labels have been reduced to a constant the
    // target could no longer see them.
    if (arm_keep_thumb_difference(result, op, &right)) {
      // the back end took the fold over
    } else if (op == eop_add && right.op == eop_constant) {
      expression_add_constant(result, right.add_number, right.extra_bit);
    } else if (op == eop_subtract && result->op == eop_symbol && right.op == eop_symbol &&
               sym_section(result->add_symbol) == sym_section(right.add_symbol) &&
               ((ordinary(sym_section(result->add_symbol)) && !sym_needs_reloc(result->add_symbol, false) &&
                 !sym_needs_reloc(right.add_symbol, false)) ||
                result->add_symbol == right.add_symbol) &&
               frag_distance_is_fixed(sym_frag(right.add_symbol), sym_frag(result->add_symbol), &frag_distance) &&
               !sym_is_equated(result->add_symbol) && !sym_is_equated(right.add_symbol)) {
      // Both labels lie a fixed distance apart in one section, so the difference is known now.
      // With offsets 12 and 4, frag_distance 0 and an addend of 2 on the left, the result is 8 + 2
      // = 10.
      offset_word v = (offset_word)(sym_value(result->add_symbol) - sym_value(right.add_symbol)) + frag_distance;
      v += result->add_number - right.add_number;
      *result = {};
      result->op = eop_constant;
      result->add_number = v;
      ret = absolute_section;
      rightseg = absolute_section;
    } else if (op == eop_subtract && right.op == eop_constant) {
      expression_subtract_constant(result, right.add_number, right.extra_bit);
    } else if (op == eop_add && result->op == eop_constant) {
      // The constant is on the left, so the sides are swapped: 4+sym becomes sym with addend 4,
      // and the section is that of the right side.
      offset_word c = result->add_number;
      *result = right;
      expression_add_constant(result, c, 0);
      ret = rightseg;
    } else if (result->op == eop_constant && right.op == eop_constant) {
      result->add_number = apply_binary(op, result->add_number, right.add_number, true);
      // A true comparison is -1, so its result has to be read as signed.
      if (op >= eop_eq) result->is_unsigned = 0;
    } else if (result->op == eop_symbol && right.op == eop_symbol &&
               (op == eop_add || op == eop_subtract || (result->add_number == 0 && right.add_number == 0))) {
      // Two symbols fit into one expression without a wrapper. The single add_number applies after
      // the operator, so addends can be merged only for + and -; (a+4)*b would turn into a*b+4,
      // and therefore other operators get here only with both addends 0.
      result->op = (expression_operator)op;
      result->op_symbol = right.add_symbol;
      if (op == eop_add)
        result->add_number += right.add_number;
      else if (op == eop_subtract) {
        result->add_number -= right.add_number;
        if (ret == rightseg && ordinary(ret) && !sym_needs_reloc(result->add_symbol, false) &&
            !sym_needs_reloc(right.add_symbol, false)) {
          // Two places in the same section differ by a plain number, even if it isn't known yet.
          ret = absolute_section;
          rightseg = absolute_section;
        }
      }
    } else {
      // The general case: each side becomes its own symbol, which keeps its addend inside, and the
      // operator joins the two.
      symbol_entry* l = expression_to_symbol(result);
      symbol_entry* r = expression_to_symbol(&right);
      *result = {};
      result->add_symbol = l;
      result->op_symbol = r;
      result->op = (expression_operator)op;
      result->is_unsigned = 1;
    }
    // Picks the section when the sides differ: undefined wins, then expression, then register, and
    // absolute gives way to the other. Two different ordinary sections are allowed only for a
    // difference.
    if (ret != rightseg) {
      if (ret == undefined_section)
        ;
      else if (rightseg == undefined_section)
        ret = rightseg;
      else if (ret == expression_section)
        ;
      else if (rightseg == expression_section)
        ret = rightseg;
      else if (ret == register_section)
        ;
      else if (rightseg == register_section)
        ret = rightseg;
      else if (rightseg == absolute_section)
        ;
      else if (ret == absolute_section)
        ret = rightseg;
      else if (op != eop_subtract)
        report_error("operation combines symbols in different segments");
    }
    op = next;
    len = nextlen;
  }
  if (result->add_symbol) sym_mark_used(result->add_symbol);
  // Only the outermost call resolves, and only when the caller asked for a value now.
  if (rank == 0 && mode == expr_evaluate) expression_resolve(result);
  if (result->op == eop_constant) return absolute_section;
  if (result->op == eop_symbol && result->add_symbol) return sym_section(result->add_symbol);
  return ret;
}

// Reads a single operand and no operator, so "4+1" gives 4 and leaves "+1" in the input.
offset_word read_single_operand_number() {
  expression_value e;
  expr_operand(&e, expr_normal);
  return e.add_number;
}

// Folds an expression with the symbols' present values; changes no symbol.
int expression_resolve(expression_value* e) {
  value_word lv = 0, rv = 0;
  section_ref ls = nullptr, rs = nullptr;
  frag_block *lf = nullptr, *rf = nullptr;
  switch (e->op) {
    case eop_constant:
    case eop_register: return 0;
    case eop_symbol:
      if (!symbol_snapshot_value(e->add_symbol, &lv, &ls, &lf)) return 0;
      if (ls == absolute_section) {
        e->add_number += (offset_word)lv;
        e->op = eop_constant;
        e->add_symbol = nullptr;
        return 1;
      }
      // A register expression has no use for an addend, so a symbol with one stays a symbol.
      if (ls == register_section && e->add_number == 0) {
        e->op = eop_register;
        e->add_number = (offset_word)lv;
        e->add_symbol = nullptr;
        return 1;
      }
      return 0;
    case eop_uminus:
    case eop_bit_not:
    case eop_logical_not:
      if (!symbol_snapshot_value(e->add_symbol, &lv, &ls, &lf) || ls != absolute_section) return 0;
      lv = e->op == eop_uminus ? 0 - lv : e->op == eop_bit_not ? ~lv : !lv;
      // add_number lies outside the operator, so it is added to the result: -sym with addend 3 and
      // a value of 5 gives -2.
      e->add_number += (offset_word)lv;
      e->op = eop_constant;
      e->add_symbol = nullptr;
      return 1;
    default:
      if (e->op < eop_multiply || e->op > eop_logical_or) return 0;
      if (!symbol_snapshot_value(e->add_symbol, &lv, &ls, &lf)) return 0;
      if (!symbol_snapshot_value(e->op_symbol, &rv, &rs, &rf)) return 0;
      {
        bool both_abs = ls == absolute_section && rs == absolute_section;
        offset_word distance = 0;
        bool same = ls == rs && ls != undefined_section &&
                    (symbols_final || frag_distance_is_fixed(rf, lf, &distance));
        if (!symbols_final && ls == rs) {
          if (lf != rf) {
            if (!frag_distance_is_fixed(rf, lf, &distance)) same = false;
          }
        }
        // Two undefined symbols have no known relation unless they are the same one; then x-x is 0
        // whatever x turns out to be.
        if (ls == undefined_section && rs == undefined_section) same = e->add_symbol == e->op_symbol;
        // Within one section only differences and comparisons make sense without knowing where the
        // section will lie. Other operators need two absolute values.
        bool ok = both_abs || (same && (e->op == eop_subtract || e->op == eop_eq || e->op == eop_ne || e->op == eop_lt ||
                                        e->op == eop_le || e->op == eop_ge || e->op == eop_gt));
        if (!ok) {
          // Not a number yet, but an absolute right side can still move into the addend, leaving a
          // plain symbol plus offset, which is simpler to handle later.
          if ((e->op == eop_add) && rs == absolute_section) {
            e->op = eop_symbol;
            e->add_number += (offset_word)rv;
            e->op_symbol = nullptr;
            return 1;
          }
          if (e->op == eop_subtract && rs == absolute_section) {
            e->op = eop_symbol;
            e->add_number -= (offset_word)rv;
            e->op_symbol = nullptr;
            return 1;
          }
          return 0;
        }
        // Stays unfolded, because apply_binary would quietly divide by 1 here with its warnings
        // off.
        if ((e->op == eop_divide || e->op == eop_modulus) && rv == 0) return 0;
        offset_word r;
        // Shifts here use only the low 8 bits of the count, so 0x101 shifts by 1, whereas
        // apply_binary gives 0 for that count.
        if (e->op == eop_rshift)
          r = (rv & 0xff) >= 32 ? 0 : (offset_word)(lv >> (rv & 0xff));
        else if (e->op == eop_lshift)
          r = (rv & 0xff) >= 32 ? 0 : (offset_word)(lv << (rv & 0xff));
        else
          r = apply_binary(e->op, (offset_word)lv, (offset_word)rv, false);
        // Adds the gap between the two frags; it is still 0 once symbols_final is set, as it isn't
        // asked for then.
        if (e->op == eop_subtract) r += distance;
        e->add_number += r;
        e->op = eop_constant;
        e->add_symbol = e->op_symbol = nullptr;
        return 1;
      }
  }
}
