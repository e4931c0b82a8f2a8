// Data directives: integers, floats, strings, LEB128 numbers and fills.
#include <cstring>

#include "dwarf/leb128.h"
#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include <cctype>

static bool in_absolute() { return current_section == absolute_section; }

void emit_bytes(const void* bytes, size_t n) {
  char* p = frag_reserve_bytes(n);
  memcpy(p, bytes, n);
}

// Every operand goes through emit_expr_with_reloc as an n-byte value. mri_comment_field and
// mri_comment_end form a pair: both ways out hand back the same stop and stopc. An empty operand
// list returns before the mapping state and line information are touched.
void emit_data_directive(int n) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  skip_blank();
  if (is_end_of_statement(*input_pointer)) {
    mri_comment_end(stop, stopc);
    demand_empty_rest_of_line();
    return;
  }
  if (n == 0) n = 4;
  arm_enter_mapping_state_data();
  dwarf2_line_for_data();
  int count = 0;
  do {
    expression_value e;
    expression(&e);
    emit_expr_with_reloc(&e, (unsigned)n, OZMO_RELOC_UNUSED);
    ++count;
  } while (*input_pointer++ == ',');
  // The loop condition steps past the character after the last operand even when it is not a
  // comma; stepping back lets the end-of-line check see it. The other operand loops that end this
  // way do the same.
  --input_pointer;
  if (options.mri_mode && n == 1 && (count & 1)) pending_mri_align = true;
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_rva(int n) {
  skip_blank();
  if (is_end_of_statement(*input_pointer)) {
    demand_empty_rest_of_line();
    return;
  }
  do {
    expression_value e;
    expression(&e);
    // Anything but a symbol expression stops here. Changing the operator is all that marks the
    // value: it is no constant, so emit_expr_with_reloc carries it to the fixup at its end, with
    // the default relocation for n bytes.
    if (e.op != eop_symbol) report_fatal("rva without symbol");
    e.op = eop_rva;
    emit_expr_with_reloc(&e, (unsigned)n, OZMO_RELOC_UNUSED);
  } while (*input_pointer++ == ',');
  --input_pointer;
  demand_empty_rest_of_line();
}

void emit_expression(expression_value* e, unsigned n) { emit_expr_with_reloc(e, n, OZMO_RELOC_UNUSED); }

void emit_expression_fixup(expression_value* e, unsigned n, int reloc, frag_block* frag, char* where) {
  memset(where, 0, n);
  fixup_create_from_expression(frag, (address_word)(where - frag->contents), (int)n, e, false, reloc);
}

// Writes a bignum of `count` littlenums into n bytes with the given extension digit.
static void write_bignum(const littlenum* digits, int count, unsigned n, littlenum extension) {
  littlenum top_ext = extension;
  unsigned have = (unsigned)count;
  // Digits beyond the field must be the sign extension of the highest digit kept.
  unsigned keep = n == 1 ? 1 : n / 2;
  // Example for n = 4: the digits fffe ffff ffff keep two; the highest kept is ffff, so its
  // extension is ffff, the dropped digit matches and nothing is reported. With 0001 0000 0001 the
  // extension is 0, the dropped 0001 differs and the warning is given, though the low digits are
  // still written.
  if (have > keep) {
    littlenum high = digits[keep - 1];
    littlenum ext;
    bool ok = true;
    if (n == 1) {
      ext = (high & 0x80) ? 0xffff : 0;
      if (((high >> 8) & 0xff) != (ext & 0xff)) ok = false;
    } else {
      ext = (high & 0x8000) ? 0xffff : 0;
    }
    for (unsigned i = keep; i < have; ++i)
      if (digits[i] != ext) ok = false;
    if (!ok) report_warning("bignum truncated to %d bytes", (int)n);
    have = keep;
  }
  char* p = frag_reserve_bytes(n);
  if (n == 1) {
    *p = (char)digits[0];
    return;
  }
  if (n & 1) kesh_abort();
  for (unsigned i = 0; i < n / 2; ++i) {
    // Digit 0 is the least significant. For .quad -5 the digits are fffb ffff, and positions 2 and
    // 3 take the extension ffff. On a big-endian target digit 0 goes to offset n - 2 = 6 and digit
    // 3 to offset 0.
    littlenum d = i < have ? digits[i] : top_ext;
    if (target_big_endian)
      arm_store_number(p + n - 2 - 2 * i, d, 2);
    else
      arm_store_number(p + 2 * i, d, 2);
  }
}

// Common path for numbers, symbols and bignums. It first repairs operands that have no usable
// value, then handles the absolute section, and then picks one of four ways to store: explicit
// relocation, constant, bignum, or default fixup. e may be rewritten on the way, so a caller that
// needs it again must pass a copy, as s_space does.
void emit_expr_with_reloc(expression_value* e, unsigned n, int reloc) {
  if (second_pass_needed) return;
  frag_reserve_bytes(0);
  // n is passed by address, so the watcher can change the size used below; when it returns true
  // nothing more is written here.
  if (eh_frame_watch_data(e, &n)) return;
  switch (e->op) {
    case eop_absent:
    case eop_illegal:
      report_warning("zero assumed for missing expression");
      *e = {};
      e->op = eop_constant;
      break;
    case eop_big:
      // A digit count of zero or less marks a floating-point value, which has no integer digits to
      // store; it becomes 0 after the error.
      if (e->add_number <= 0) {
        report_error("floating point number invalid");
        *e = {};
        e->op = eop_constant;
      }
      break;
    case eop_register:
      report_warning("register value used as expression");
      e->op = eop_constant;
      break;
    case eop_uminus:
      if (e->add_symbol && e->add_symbol->value.op == eop_big && e->add_symbol->value.add_number > 0) {
        // Minus a bignum symbol: the two's complement of its digits.
        int count = e->add_symbol->value.add_number;
        // Inverts each digit and adds one, the carry running upward from the lowest. The digits
        // 0000 0001 (65536) become ffff + 1 = 0000 with carry 1, then fffe + 1 = ffff, which is
        // -65536 in 32 bits. The result replaces bignum_digits and is stored by the eop_big path
        // below.
        int carry = 1;
        for (int i = 0; i < count; ++i) {
          unsigned v = (littlenum)~bignum_digits[i] + carry;
          bignum_digits[i] = (littlenum)v;
          carry = v >> 16;
        }
        e->op = eop_big;
        e->add_number = count;
      }
      break;
    default: break;
  }
  if (in_absolute()) {
    if (!(e->op == eop_constant && e->add_number == 0)) report_error("attempt to store value in absolute section");
    abs_section_offset += n;
    return;
  }
  if (section_is_space_only(current_section) && !(e->op == eop_constant && e->add_number == 0))
    report_error("attempt to store non-zero value in section `%s'", current_section->name.c_str());

  if (reloc != OZMO_RELOC_UNUSED) {
    frag_block* f = current_frag;
    char* p = frag_reserve_bytes(n);
    emit_expression_fixup(e, n, reloc, f, p);
    return;
  }
  if (e->op == eop_constant) {
    value_word v = (value_word)e->add_number;
    if (n <= 4) {
      // For one to three bytes mask covers the bits above the field. They may be all zero, or all
      // one with the field's own top bit set: .byte 255 and .byte -1 pass, while .byte -129
      // (ffffff7f) has bit 7 clear and is reported, as is .byte 256. With four bytes mask is 0 and
      // nothing is reported.
      value_word mask = n == 4 ? 0 : ~(value_word)0 << (8 * n);
      value_word high = v & mask;
      value_word sign_ext = n == 4 ? 0 : mask;
      if (high != 0 && !(high == sign_ext && (v & ((value_word)1 << (8 * n - 1))))) {
        value_word truncated = n == 4 ? v : v & ~mask;
        report_warning("value 0x%lx truncated to 0x%lx", (unsigned long)v, (unsigned long)truncated);
      }
      char* p = frag_reserve_bytes(n);
      arm_store_number(p, v, (int)n);
      return;
    }
    // Wider than a word: a bignum of two digits and its extension.  A value
    // that is not negative is extended with zeros, a negative one with ones,
    // so ".quad 5" is 5 and ".quad -5" is -5 in every byte.
    littlenum digits[3] = {(littlenum)(v & 0xffff), (littlenum)(v >> 16), 0};
    int count = 2;
    // extra_bit or a negative signed value asks for ones above the two digits. An unsigned
    // 0x80000000 also looks negative as offset_word but must stay positive, so it gets a third
    // digit of 0 and a zero extension: .quad gives 0000 8000 0000 0000, lowest digit first.
    bool negative = e->extra_bit || (!e->is_unsigned && (offset_word)v < 0);
    if ((offset_word)v < 0 && !negative) digits[count++] = 0;
    write_bignum(digits, count, n, negative ? 0xffff : 0);
    return;
  }
  if (e->op == eop_big) {
    write_bignum(bignum_digits, e->add_number, n, 0);
    return;
  }
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes(n);
  // The value is not known yet: the field holds zeros and the fixup carries the expression, with a
  // relocation chosen by size alone.
  memset(p, 0, n);
  fixup_create_from_expression(f, (address_word)(p - f->contents), (int)n, e, false, arm_default_reloc(n));
}

// ---------------------------------------------------------------------------
// .space and friends.

void s_space(int m) {
  // m is the size of one item, with 0 standing for single bytes. A fill that one repeated byte can
  // express becomes a single variable frag; other fills are written item by item.
  char stopc;
  char* stop = mri_comment_field(&stopc);
  expression_value count, fill;
  expression(&count);
  fill.op = eop_constant;
  fill.add_number = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    expression(&fill);
  }
  // One repeated byte can stand for a fill only if the fill is a constant from -128 to 255 and,
  // for items wider than a byte, is 0. So .space 4, 300 takes this path and writes four items, and
  // with 4-byte items even a fill of 1 does, since 01 00 00 00 is no repeated byte.
  if (!(fill.op == eop_constant && fill.add_number >= -128 && fill.add_number <= 255 &&
        (fill.add_number == 0 || m <= 1)) &&
      !in_absolute() && !section_is_space_only(current_section)) {
    if (count.op != eop_constant) {
      report_error("unsupported variable size or fill value");
    } else if (count.add_number > 1024) {
      report_error("size value for space directive too large: %lx", (long)count.add_number);
    } else {
      arm_enter_mapping_state_data();
      for (offset_word i = 0; i < count.add_number; ++i) {
        expression_value copy = fill;
        emit_expression(&copy, m ? (unsigned)m : 1);
      }
    }
    mri_comment_end(stop, stopc);
    demand_empty_rest_of_line();
    return;
  }
  if (in_absolute() && count.op != eop_constant) {
    report_error("space allocation too complex in absolute section");
    subsection_enter(text_section, 0);
  } else if (mri_common_symbol && count.op != eop_constant) {
    report_error("space allocation too complex in common section");
    mri_common_symbol = nullptr;
  }
  if (count.op == eop_constant) {
    offset_word size = m ? m * count.add_number : count.add_number;
    if (size <= 0) {
      if (size == 0) {
        if (!options.mri_mode) report_warning(".space repeat count is zero, ignored");
      } else {
        report_warning(".space repeat count is negative, ignored");
      }
    } else if (mri_common_symbol) {
      sym_set_value(mri_common_symbol, sym_value(mri_common_symbol) + (value_word)size);
    } else if (in_absolute()) {
      if (fill.op != eop_constant || fill.add_number != 0) report_warning("ignoring fill value in absolute section");
      abs_section_offset += (address_word)size;
    } else {
      arm_enter_mapping_state_data();
      // The frag has a one-byte pattern repeated size times, so a large block costs one byte here
      // and *p is the whole pattern.
      char* p = frag_close_variable(fk_fill, 1, 1, 0, nullptr, size, nullptr);
      *p = (char)fill.add_number;
      if (section_is_space_only(current_section) && fill.add_number != 0) {
        report_warning("ignoring fill value in section `%s'", current_section->name.c_str());
        *p = 0;
      }
      if (options.mri_mode && (size & 1)) pending_mri_align = true;
    }
  } else if (!in_absolute()) {
    symbol_entry* sym = nullptr;
    // The count is not a constant, so its product with m is built as an expression symbol, and the
    // frag takes its byte length from that symbol.
    if (m > 1) {
      expression_value product;
      product.op = eop_multiply;
      product.add_symbol = expression_to_symbol(&count);
      product.op_symbol = expression_symbol_for_constant((value_word)m);
      sym = expression_to_symbol(&product);
    } else {
      sym = expression_to_symbol(&count);
    }
    arm_enter_mapping_state_data();
    char* p = frag_close_variable(fk_space, 1, 1, 0, sym, 0, nullptr);
    *p = (char)fill.add_number;
  }
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

void s_fill(int) {
  expression_value rep;
  read_address_expression(&rep);
  offset_word size = 1, value = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    size = parse_constant_expression();
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      value = parse_constant_expression();
    }
  }
  demand_empty_rest_of_line();
  if (size > 8) {
    report_warning(".fill size clamped to %d", 8);
    size = 8;
  }
  if (size < 0) {
    report_warning("size negative; .fill ignored");
    size = 0;
  } else if (rep.op == eop_constant && rep.add_number < 0) {
    report_warning("repeat < 0; .fill ignored");
    size = 0;
  }
  if (size == 0 || (rep.op == eop_constant && rep.add_number == 0)) return;
  if (in_absolute()) {
    if (rep.op != eop_constant)
      report_error("non-constant fill count for absolute section");
    else if (value && rep.add_number)
      report_error("attempt to fill absolute section with non-zero value");
    else
      abs_section_offset += (address_word)(rep.add_number * size);
    return;
  }
  if (section_is_space_only(current_section) && value) {
    report_error("attempt to fill section `%s' with non-zero value", current_section->name.c_str());
  }
  arm_enter_mapping_state_data();
  char* p;
  if (rep.op == eop_constant) {
    p = frag_close_variable(fk_fill, (size_t)size, (size_t)size, 0, nullptr, rep.add_number, nullptr);
  } else {
    expression_value product;
    product.op = eop_multiply;
    product.add_symbol = expression_to_symbol(&rep);
    product.op_symbol = expression_symbol_for_constant((value_word)size);
    symbol_entry* sym = expression_to_symbol(&product);
    p = frag_close_variable(fk_space, (size_t)size, 1, 0, sym, 0, nullptr);
    size = 1;
  }
  memset(p, 0, (size_t)size);
  // The pattern is zeroed first, and value fills at most its first four bytes. On a little-endian
  // target .fill 3, 8, 1 has the pattern 01 00 00 00 00 00 00 00 and repeats it three times, 24
  // bytes in all.
  arm_store_number(p, (value_word)value, size > 4 ? 4 : (int)size);
}

// ---------------------------------------------------------------------------
// Floating-point data.

static void hex_float(int type, char* bytes, int* size) {
  // Reads raw hex digits, two to a byte, most significant first; underscores are skipped. For type
  // f, :3f8 gives 3f, then 8 with the missing second digit taken as 0, so 80, and the rest stays
  // zero: 3f800000, which is 1.0. For an unknown type *size is -1 and no input has been consumed.
  int n;
  switch (type) {
    case 'd': case 'D': case 'r': case 'R': n = 8; break;
    case 'f': case 'F': case 's': case 'S': n = 4; break;
    case 'p': case 'P': case 'x': case 'X': n = 12; break;
    default:
      report_error("unknown floating type type '%c'", type);
      *size = -1;
      return;
  }
  memset(bytes, 0, n);
  int i = 0;
  for (;;) {
    while (*input_pointer == '_') ++input_pointer;
    if (!hex_p((unsigned char)*input_pointer)) break;
    int hi = hex_value((unsigned char)*input_pointer++);
    while (*input_pointer == '_') ++input_pointer;
    int lo = 0;
    if (hex_p((unsigned char)*input_pointer)) lo = hex_value((unsigned char)*input_pointer++);
    if (i < n) {
      if (target_big_endian)
        bytes[i] = (char)(hi << 4 | lo);
      else
        bytes[n - 1 - i] = (char)(hi << 4 | lo);
    } else if (i == n) {
      report_warning("floating point constant too large");
    }
    ++i;
  }
  *size = n;
}

void float_cons(int type) {
  skip_blank();
  if (is_end_of_statement(*input_pointer)) {
    demand_empty_rest_of_line();
    return;
  }
  if (in_absolute()) {
    report_error("attempt to store float in absolute section");
    ignore_rest_of_line();
    return;
  }
  if (section_is_space_only(current_section)) {
    report_error("attempt to store float in section `%s'", current_section->name.c_str());
    ignore_rest_of_line();
    return;
  }
  arm_enter_mapping_state_data();
  do {
    skip_blank();
    if (input_pointer[0] == '0' && isalpha((unsigned char)input_pointer[1])) input_pointer += 2;
    char bytes[16];
    int size;
    if (*input_pointer == ':') {
      ++input_pointer;
      hex_float(type, bytes, &size);
      if (size < 0) {
        ignore_rest_of_line();
        return;
      }
    } else {
      const char* error = arm_float_to_bytes(type, bytes, &size);
      if (error) {
        report_error("bad floating literal: %s", error);
        ignore_rest_of_line();
        return;
      }
    }
    if (size > 16) kesh_abort();
    if (!second_pass_needed) emit_bytes(bytes, (size_t)size);
    skip_blank();
  } while (*input_pointer++ == ',');
  --input_pointer;
  demand_empty_rest_of_line();
}

void s_float_space(int type) {
  // The literal is converted once and its bytes are repeated count times. It is converted even if
  // count is zero or negative, so a bad literal is reported although nothing would be written.
  offset_word count = parse_constant_expression();
  skip_blank();
  if (*input_pointer != ',') {
    report_error("missing value");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  skip_blank();
  char bytes[16];
  int size;
  if (input_pointer[0] == '0' && isalpha((unsigned char)input_pointer[1])) input_pointer += 2;
  if (*input_pointer == ':') {
    ++input_pointer;
    hex_float(type, bytes, &size);
    if (size < 0) {
      ignore_rest_of_line();
      return;
    }
  } else {
    const char* error = arm_float_to_bytes(type, bytes, &size);
    if (error) {
      report_error("bad floating literal: %s", error);
      ignore_rest_of_line();
      return;
    }
  }
  arm_enter_mapping_state_data();
  for (offset_word i = 0; i < count; ++i) emit_bytes(bytes, (size_t)size);
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Strings.

unsigned next_string_char() {
  // 256 is out of the range of a byte and so marks the end of the string. At a NUL the pointer
  // steps back, so the caller sees the end of the input and does not run past it.
  int c = (unsigned char)*input_pointer++;
  switch (c) {
    case '"': return 256;
    case 0: --input_pointer; return 256;
    case '\n':
      report_warning("unterminated string; newline inserted");
      advance_line_counters();
      return '\n';
    case '\\': {
      c = (unsigned char)*input_pointer++;
      switch (c) {
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
          unsigned v = 0;
          int digits = 0;
          --input_pointer;
          // At most three octal digits, then the low eight bits: \101 is 65, and \1012 is 65
          // followed by the character 2. Hex escapes take every digit that follows, so \x141 is
          // 0x141 & 0xff = 0x41.
          while (digits < 3 && *input_pointer >= '0' && *input_pointer <= '7') {
            v = v * 8 + (*input_pointer++ - '0');
            ++digits;
          }
          return v & 0xff;
        }
        case 'x':
        case 'X': {
          unsigned v = 0;
          while (hex_p((unsigned char)*input_pointer)) v = v * 16 + hex_value((unsigned char)*input_pointer++);
          return v & 0xff;
        }
        case '\n':
          report_warning("unterminated string; newline inserted");
          advance_line_counters();
          return '\n';
        case 0: --input_pointer; return 256;
        default: return (unsigned)c;
      }
    }
    default: return (unsigned)c;
  }
}

static void stringer_append_char(unsigned c, int bits) {
  if (section_is_space_only(current_section) && c != 0)
    report_error("attempt to store non-empty string in section `%s'", current_section->name.c_str());
  // The character is the low byte of an item of 1, 2, 4 or 8 bytes; the other bytes are zero. With
  // 16 bits, A is 41 00 on a little-endian target and 00 41 on a big-endian one.
  int n = bits / 8;
  if (n != 1 && n != 2 && n != 4 && n != 8) kesh_abort();
  char* p = frag_reserve_bytes((size_t)n);
  memset(p, 0, (size_t)n);
  if (target_big_endian)
    p[n - 1] = (char)c;
  else
    p[0] = (char)c;
}

void stringer(int bits_and_zero) {
  // Bit 0 asks for a closing zero after each quoted string, and the bits above the low three give
  // the item width: 9 is 8-bit with the zero, 32 is 32-bit without.
  int bits = bits_and_zero & ~7;
  bool append_zero = bits_and_zero & 1;
  if (in_absolute()) {
    report_error("strings must be placed into a section");
    ignore_rest_of_line();
    return;
  }
  skip_blank();
  if (is_end_of_statement(*input_pointer)) {
    demand_empty_rest_of_line();
    return;
  }
  arm_enter_mapping_state_data();
  for (;;) {
    skip_blanks();
    char c = *input_pointer;
    if (c == '"') {
      ++input_pointer;
      unsigned ch;
      while ((ch = next_string_char()) < 256) stringer_append_char(ch, bits);
      if (append_zero) stringer_append_char(0, bits);
    } else if (c == '<') {
      ++input_pointer;
      offset_word v = read_single_operand_number();
      if (*input_pointer != '>') {
        report_error("expected <nn>");
        ignore_rest_of_line();
        return;
      }
      ++input_pointer;
      stringer_append_char((unsigned)v, bits);
    } else {
      break;
    }
    skip_blanks();
    // The comma is optional, so adjacent strings are written one after the other, each with its
    // own zero if asked.
    if (*input_pointer == ',') ++input_pointer;
  }
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// LEB128.

int leb128_size(value_word value, bool is_signed) {
  return (int)(is_signed ? dwarf::sleb128_size((offset_word)value) : dwarf::uleb128_size(value));
}

int leb128_write(unsigned char* p, value_word value, bool is_signed) {
  return (int)(is_signed ? dwarf::encode_sleb128(p, (offset_word)value) : dwarf::encode_uleb128(p, value));
}

int leb128_write_big(unsigned char* p, const littlenum* digits, int count, bool is_signed) {
  int total = count * 16;
  // Bits past the top digit read as the sign for signed numbers and as 0 for unsigned ones, so the
  // loop can go on beyond total. A count of 0 gives a single zero byte.
  int sign = is_signed && count > 0 ? (digits[count - 1] >> 15) & 1 : 0;
  auto bit = [&](int i) { return i < total ? (digits[i / 16] >> (i % 16)) & 1 : sign; };
  int n = 0;
  for (int pos = 0;; pos += 7) {
    unsigned char byte = 0;
    for (int k = 0; k < 7; ++k) byte |= (unsigned char)(bit(pos + k) << k);
    bool done = true;
    // A byte is the last one when all higher bits equal the sign. For signed numbers the check
    // starts at the byte's own bit 6, because a reader extends the sign from it. Signed 64 has bit
    // 6 set, so it needs c0 00, while unsigned 64 is just 40.
    for (int i = is_signed ? pos + 6 : pos + 7; i < total; ++i)
      if (bit(i) != sign) {
        done = false;
        break;
      }
    if (!done) byte |= 0x80;
    p[n++] = byte;
    if (done) break;
  }
  return n;
}

void emit_leb128_expr(expression_value* e, bool is_signed) {
  unsigned leb_count = 0;  // the watcher sees the value but may not take it over
  if (eh_frame_watch_data(e, &leb_count)) kesh_abort();
  if (e->op == eop_absent || e->op == eop_illegal) {
    report_warning("zero assumed for missing expression");
    *e = {};
    e->op = eop_constant;
  } else if (e->op == eop_big && e->add_number <= 0) {
    report_error("floating point number invalid");
    *e = {};
    e->op = eop_constant;
  } else if (e->op == eop_register) {
    report_warning("register value used as expression");
    e->op = eop_constant;
  }
  if (in_absolute()) {
    if (!(e->op == eop_constant && e->add_number == 0)) report_error("attempt to store value in absolute section");
    abs_section_offset += 1;
    return;
  }
  if (section_is_space_only(current_section) && !(e->op == eop_constant && e->add_number == 0))
    report_error("attempt to store non-zero value in section `%s'", current_section->name.c_str());
  if (e->op == eop_constant) {
    offset_word v = e->add_number;
    bool unsigned_value = e->is_unsigned;
    if (is_signed && unsigned_value && v < 0) {
      // An unsigned value with bit 31 set would read as negative, so a third digit of 0 keeps it
      // positive: 0x80000000 written signed becomes 80 80 80 80 08.
      littlenum d[3] = {(littlenum)v, (littlenum)((value_word)v >> 16), 0};
      unsigned char buf[16];
      int n = leb128_write_big(buf, d, 3, true);
      emit_bytes(buf, (size_t)n);
      return;
    }
    if (!is_signed && v < 0 && !unsigned_value) {
      // A negative value written unsigned: the bits of a 32-bit word.
    }
    unsigned char buf[8];
    int n = leb128_write(buf, (value_word)v, is_signed);
    emit_bytes(buf, (size_t)n);
    return;
  }
  if (e->op == eop_big) {
    littlenum digits[BIGNUM_LITTLENUMS + 1];
    int count = e->add_number;
    memcpy(digits, bignum_digits, sizeof(littlenum) * count);
    if (!is_signed && digits[count - 1] == 0xffff) digits[count++] = 0;
    unsigned char buf[64];
    int n = leb128_write_big(buf, digits, count, is_signed);
    emit_bytes(buf, (size_t)n);
    return;
  }
  symbol_entry* sym = expression_to_symbol(e);
  // The length depends on a value not known yet, so the frag is given five bytes, enough for 32
  // bits at seven per byte, and the signedness is passed along with the symbol.
  frag_close_variable(fk_leb128, 5, 0, is_signed ? 1 : 0, sym, 0, nullptr);
}

void s_leb128(int is_signed) {
  arm_enter_mapping_state_data();
  do {
    expression_value e;
    expression(&e);
    emit_leb128_expr(&e, is_signed != 0);
  } while (*input_pointer++ == ',');
  --input_pointer;
  demand_empty_rest_of_line();
}
