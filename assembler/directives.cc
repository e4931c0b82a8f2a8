// The core pseudo-op table and the general directives.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

// Implements the general pseudo-ops: symbol assignment, alignment, sections, common storage,
// messages, macros, file inclusion as bytes, relocation requests and instruction bundles. The
// table at the end pairs a directive name with a handler and an integer that selects a variant, so
// one handler can serve several spellings. Handlers read their operands through the shared
// input_pointer, which the operand readers near the top advance, and then act on the current
// section, its frags and the symbol table. A handler normally finishes by demanding an empty rest
// of line, or skips the rest after reporting an error. Requests from the reloc directive are
// pushed on this list, newest first.
reloc_request* reloc_list;

// ---------------------------------------------------------------------------
// Shared operand readers.

offset_word parse_constant_expression() {
  expression_value e;
  expression(&e);
  if (e.op == eop_constant) return e.add_number;
  if (e.op != eop_absent) report_error("bad or irreducible absolute expression");
  return 0;
}

// Returns a heap copy of the name and leaves input_pointer past any following blanks, so callers
// can test for a comma directly. On failure the rest of the line is already consumed and the
// caller just returns. A quoted name may contain characters that a plain one may not, and may be
// empty.
char* read_symbol_name() {
  skip_blank();
  char c = *input_pointer;
  std::string name;
  if (c == '"') {
    ++input_pointer;
    unsigned ch;
    while ((ch = next_string_char()) < 256) name.push_back((char)ch);
  } else if (name_may_start(c) || c == 1) {
    while (name_may_continue(*input_pointer) || *input_pointer == 1) name.push_back(*input_pointer++);
  } else {
    report_error("expected symbol name");
    ignore_rest_of_line();
    return nullptr;
  }
  skip_blank();
  return xstrdup(name.c_str());
}

// The bytes may include zeros, so callers must use the count and not strlen. The terminator added
// at the end is not counted. On failure the result is null and the count is left unset.
char* read_string_bytes(int* count) {
  skip_blank();
  if (*input_pointer != '"') {
    report_error("missing string");
    ignore_rest_of_line();
    return nullptr;
  }
  ++input_pointer;
  std::string text;
  unsigned ch;
  while ((ch = next_string_char()) < 256) text.push_back((char)ch);
  skip_blank();
  *count = (int)text.size();
  char* r = static_cast<char*>(xmalloc(text.size() + 1));
  memcpy(r, text.data(), text.size());
  r[text.size()] = 0;
  return r;
}

char* read_c_string(int* count) {
  char* s = read_string_bytes(count);
  // An embedded zero makes strlen stop early: the three bytes a, 0, b give a count of 3 but a
  // length of 1, and the string is refused.
  if (s && (int)strlen(s) != *count) {
    report_error("this string may not contain '\\0'");
    free(s);
    return nullptr;
  }
  return s;
}

// Leaves the expression usable even after a problem: a missing or bad operand and an undefined
// symbol both become the constant 0, the first with an error and the second with a warning. Both
// symbol pointers are cleared along with it, so callers that look at add_symbol do not find a
// stale one.
void read_address_expression(expression_value* e) {
  section_ref section = expression(e);
  if (e->op == eop_absent || e->op == eop_illegal || e->op == eop_big) {
    report_error("expected address expression");
    e->op = eop_constant;
    e->add_number = 0;
    e->add_symbol = e->op_symbol = nullptr;
  } else if (section == undefined_section) {
    if (e->add_symbol && sym_section(e->add_symbol) != expression_section)
      report_warning("symbol \"%s\" undefined; zero assumed", sym_name(e->add_symbol));
    else
      report_warning("some symbol undefined; zero assumed");
    e->op = eop_constant;
    e->add_number = 0;
    e->add_symbol = e->op_symbol = nullptr;
  }
}

section_ref parse_expression_normal(expression_value* e) { return expression(e); }

// Consumes the character after the expression as well, so the caller must judge it from the
// terminator and not from input_pointer.
offset_word read_absolute_and_terminator(int* terminator) {
  offset_word v = parse_constant_expression();
  *terminator = *input_pointer++;
  return v;
}

void report_mri_unsupported(int) {
  report_error("MRI mode not supported for this target");
  ignore_rest_of_line();
}

// In MRI mode the operand field ends at the first blank and the rest is commentary. A newline is
// written over that blank so that the expression readers stop there: "4 note" is seen as "4". The
// caller keeps the overwritten character and the returned position for mri_comment_end. Outside
// MRI mode the result is null.
char* mri_comment_field(char* cut_char) {
  *cut_char = 0;
  if (!options.mri_mode) return nullptr;
  char* s = input_pointer;
  while (!is_end_of_statement(*s) && !is_blank(*s)) ++s;
  *cut_char = *s;
  *s = '\n';
  return s;
}

void mri_comment_end(char* stop, int cut_char) {
  // A null position means nothing was overwritten, so callers can pass the result of
  // mri_comment_field without testing the mode.
  if (!stop) return;
  *stop = (char)cut_char;
  while (!is_end_of_statement(*input_pointer)) ++input_pointer;
}

// ---------------------------------------------------------------------------
// Symbol values.

void assign_symbol(char* name, int mode) {
  if (strcmp(name, ".") == 0) {
    expression_value e;
    read_address_expression(&e);
    extern void move_location(expression_value*, int fill);
    move_location(&e, 0);
    return;
  }
  symbol_entry* s = symbol_lookup_plain(name);
  if (!s) {
    // The target gets the first chance to supply a symbol for an unknown name; a plain undefined
    // one is made when it declines.
    s = arm_make_got_symbol(name);
    if (!s) {
      s = symbol_new(name, undefined_section, 0, &zero_address_frag);
      symbol_table_insert(s);
    }
  } else if (sym_is_defined(s) || sym_is_equated(s)) {
    // A symbol that an earlier mode 0 assignment marked volatile is replaced by a clone, and the
    // clone receives the new value. Other defined symbols are refused unless they may be
    // redefined.
    if (mode == 0 && sym_is_volatile(s)) {
      s = symbol_clone(s, true);
    } else if (!sym_may_be_redefined(s)) {
      report_error("symbol `%s' is already defined", name);
      ignore_rest_of_line();
      --input_pointer;  // the caller's end-of-statement check sees the end again
      return;
    }
  }
  // The flags must be set before pseudo_set runs, since it checks for a forward reference to
  // choose how the expression is read.
  if (mode == 0) s->flags |= SYMF_VOLATILE;
  if (mode == -1) s->flags |= SYMF_FORWARD_REF;
  pseudo_set(s);
}

// Works in three stages: read the expression, reduce bad or foldable forms to a constant, then
// store section, value and frag according to the kind of expression. Those three belong together,
// so each new case must set all of them.
void pseudo_set(symbol_entry* symbol) {
  expression_value e;
  if (sym_is_forward_ref(symbol))
    deferred_expression(&e);
  else
    expression(&e);
  switch (e.op) {
    // After the error the symbol still gets the constant 0, so later uses do not report it as
    // undefined too.
    case eop_illegal: report_error("illegal expression"); e = {}; e.op = eop_constant; break;
    case eop_absent: report_error("missing expression"); e = {}; e.op = eop_constant; break;
    case eop_big:
      // For eop_big the sign of add_number tells the two kinds apart: zero or below is a floating
      // point number, above zero is a bignum.
      if (e.add_number <= 0)
        report_error("floating point number invalid");
      else
        report_error("bignum invalid");
      e = {};
      e.op = eop_constant;
      break;
    case eop_subtract:
      // A difference of two labels of one frag is a constant now; any
      // constant written after it is kept.
      if (e.add_symbol && e.op_symbol && sym_section(e.add_symbol) == sym_section(e.op_symbol) &&
          section_is_ordinary(sym_section(e.add_symbol)) && sym_frag(e.add_symbol) == sym_frag(e.op_symbol) &&
          !sym_is_forward_ref(symbol) && !sym_is_equated(e.add_symbol) && !sym_is_equated(e.op_symbol)) {
        offset_word diff = (offset_word)(sym_value(e.add_symbol) - sym_value(e.op_symbol));
        e.op = eop_constant;
        e.add_number += diff;
        e.add_symbol = e.op_symbol = nullptr;
      }
      break;
    default: break;
  }
  if (sym_is_section_symbol(symbol)) {
    report_error("attempt to set value of section symbol");
    return;
  }
  switch (e.op) {
    case eop_constant:
      S_SET_SEGMENT(symbol, absolute_section);
      sym_set_value(symbol, (value_word)e.add_number);
      symbol->frag = &zero_address_frag;
      break;
    case eop_register:
      if (S_IS_EXTERNAL(symbol)) {
        report_error("can't equate global symbol `%s' with register name", sym_name(symbol));
        return;
      }
      S_SET_SEGMENT(symbol, register_section);
      sym_set_value(symbol, (value_word)e.add_number);
      symbol->frag = &zero_address_frag;
      // The op is set after the value so that the symbol is recognised as a register and not as a
      // plain number.
      symbol->value.op = eop_register;
      break;
    case eop_symbol: {
      symbol_entry* other = e.add_symbol;
      section_ref seg = sym_section(other);
      // Handles an assignment that refers to the symbol itself: with x at 8, ".set x, x+4" adds 4
      // in place and gives 12. A plain undefined symbol has no value to add to, so it does not
      // take this path.
      if (other == symbol && !(seg == undefined_section && !sym_is_equated(symbol))) {
        symbol->value.add_number += e.add_number;
        break;
      }
      // The other symbol already has a place, so its section, frag and value are copied now. If it
      // sits at offset 16 and the expression adds 4, this symbol gets offset 20 in the same frag.
      if (seg != undefined_section && seg != expression_section && !sym_is_common(other) &&
          !sym_is_forward_ref(symbol) && !sym_is_equated(other)) {
        S_SET_SEGMENT(symbol, seg);
        sym_set_value(symbol, sym_value(other) + (value_word)e.add_number);
        symbol->frag = other->frag;
        symbol_copy_attributes(symbol, other);
        break;
      }
      // The value of a common symbol is its size and not an address, so it cannot serve as the
      // base for another symbol.
      if (sym_is_common(other) && seg != undefined_section) {
        report_error("`%s' can't be equated to common symbol '%s'", sym_name(symbol), sym_name(other));
        break;
      }
      // The target is undefined, equated or wanted in deferred form, so the expression itself is
      // stored and the symbol remains a link to the other one. s_weakref follows such links when
      // it looks for loops.
      S_SET_SEGMENT(symbol, undefined_section);
      sym_set_value_expression(symbol, &e);
      symbol_copy_attributes(symbol, other);
      symbol->frag = &zero_address_frag;
      break;
    }
    default:
      // Compound expressions that could not be folded are kept whole, to be evaluated when the
      // symbol is resolved.
      S_SET_SEGMENT(symbol, expression_section);
      sym_set_value_expression(symbol, &e);
      symbol->frag = &zero_address_frag;
      break;
  }
  // The symbol may have been resolved with its previous value; clearing the flag forces a fresh
  // resolution.
  symbol->flags &= ~SYMF_RESOLVED;
}

// The table argument is passed straight through as the mode of assign_symbol, which reads the
// expression after the comma.
static void s_set(int argument) {
  char* name = read_symbol_name();
  if (!name) return;
  if (*input_pointer != ',') {
    report_error("expected comma after \"%s\"", name);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  assign_symbol(name, argument);
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Alignment and the location counter.

void align_location(int power, const char* fill, int fill_length, int maximum) {
  // These sections hold no bytes, so a fill is discarded. A warning is given just when its first
  // byte is not zero, since a zero fill changes nothing.
  if (current_section == absolute_section || section_is_space_only(current_section)) {
    if (fill && fill_length >= 1 && fill[0] != 0) {
      if (current_section == absolute_section)
        report_warning("ignoring fill value in absolute section");
      else
        report_warning("ignoring fill value in section `%s'", current_section->name.c_str());
    }
    fill = nullptr;
    fill_length = 0;
  }
  if (power == 0) return;
  if (!fill) {
    // Code sections have their own padding routine, while other sections are padded with zero
    // bytes.
    if (section_is_code(current_section))
      frag_pad_code_to_alignment(power, maximum);
    else
      frag_pad_to_alignment(power, 0, maximum);
  } else if (fill_length == 1) {
    frag_pad_to_alignment(power, (unsigned char)fill[0], maximum);
  } else {
    frag_pad_to_alignment_with_pattern(power, fill, fill_length, maximum);
  }
  // Aligning within the section means nothing unless the section itself starts on at least that
  // boundary.
  section_raise_alignment(current_section, power);
}

// The sign of the argument selects the fill format. Zero or above means a one byte fill, and a
// positive value is also the default power. A negative value means a pattern of that many bytes,
// so .balignw passes -2 and .balignl passes -4. The flag says whether the operand is a byte count
// or already a power.
void s_align_worker(int argument, bool by_bytes) {
  unsigned max_power = 31;
  unsigned power;
  char stopc = 0;
  char* stop = mri_comment_field(&stopc);
  bool have_fill = false;
  offset_word fill = 0;
  int maximum = 0;
  if (at_end_of_statement()) {
    power = argument > 0 ? argument : 0;
  } else {
    offset_word v = parse_constant_expression();
    if (v < 0) v = -v;
    if (v == 0 && argument > 0 && !by_bytes) v = argument;
    if (by_bytes) {
      // A count such as 12 is reported, and the loop below then settles on its lowest set bit,
      // giving power 2 or 4 bytes. A correct 16 gives power 4, and 0 gives power 0.
      if (v != 0 && (v & (v - 1)) != 0) {
        report_error("alignment not a power of 2");
      }
      power = 0;
      if (v) while (!((v >> power) & 1)) ++power;
    } else {
      power = (unsigned)v;
    }
  }
  if (power > max_power) {
    report_warning("alignment too large: %u assumed", max_power);
    power = max_power;
  }
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    // The fill may be left empty while a maximum is given, as in ".balign 16,,8". have_fill then
    // stays false and the section's default padding is used.
    if (*input_pointer != ',') {
      fill = parse_constant_expression();
      have_fill = true;
    }
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      maximum = (int)parse_constant_expression();
    }
  }
  if (!have_fill) {
    if (argument < 0) report_warning("expected fill pattern missing");
    align_location(power, nullptr, 0, maximum);
  } else if (argument >= 0) {
    char c = (char)fill;
    align_location(power, &c, 1, maximum);
  } else {
    int length = -argument;
    if (length > 16) {
      report_warning("fill pattern too long, truncating to %u", 16);
      length = 16;
    }
    char pattern[16];
    // At most four bytes come from the fill number, and the loop below clears the remainder of a
    // longer pattern.
    arm_store_number(pattern, (value_word)fill, length > 4 ? 4 : length);
    for (int i = 4; i < length; ++i) pattern[i] = 0;
    align_location(power, pattern, length, maximum);
  }
  demand_empty_rest_of_line();
  mri_comment_end(stop, stopc);
}

void s_align_bytes(int argument) { s_align_worker(argument, true); }
void s_align_ptwo(int argument) { s_align_worker(argument, false); }

// Moves the location counter to an absolute offset or to an address in the current section; a
// target known to lie in another section is refused. Both .org and an assignment to "." arrive
// here, the latter with a fill of 0.
void move_location(expression_value* e, int fill) {
  section_ref seg = e->op == eop_constant ? absolute_section
             : e->add_symbol      ? sym_section(e->add_symbol)
                                  : absolute_section;
  // A compound expression has no single section, so it is let through as expression_section.
  if (e->op != eop_constant && e->op != eop_symbol) seg = expression_section;
  if (seg != absolute_section && seg != current_section && seg != expression_section) {
    report_error("invalid segment \"%s\"", seg->name.c_str());
    return;
  }
  // The absolute section has no frags; its location is just a number, so the move takes effect at
  // once and must be constant.
  if (current_section == absolute_section) {
    if (fill) report_warning("ignoring fill value in absolute section");
    if (e->op != eop_constant) {
      report_error("only constant offsets supported in absolute section");
      e->add_number = 0;
    }
    abs_section_offset = (address_word)e->add_number;
    return;
  }
  if (fill && section_is_space_only(current_section)) report_warning("ignoring fill value in section `%s'", current_section->name.c_str());
  symbol_entry* sym = e->add_symbol;
  offset_word off = e->add_number;
  // A compound target is wrapped in a symbol that carries its whole value, so the separate offset
  // must become 0 or it would be added twice.
  if (e->op != eop_symbol && e->op != eop_constant) {
    sym = expression_to_symbol(e);
    off = 0;
  }
  // The distance may not be known yet, so an org frag records the target symbol and offset. Its
  // single variable byte holds the fill value.
  char* p = frag_close_variable(fk_org, 1, 1, 0, sym, off, nullptr);
  *p = (char)fill;
}

static void s_org(int) {
  expression_value e;
  read_address_expression(&e);
  int fill = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    fill = (int)parse_constant_expression();
  }
  move_location(&e, fill);
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Sections.

void s_text(int) {
  int n = (int)parse_constant_expression();
  // The subsection number defaults to 0 when the operand is absent.
  switch_to_subsection(text_section, n);
  demand_empty_rest_of_line();
}

void s_data(int) {
  int n = (int)parse_constant_expression();
  // With read-only data in text, the data goes to the text section with 1000 added, so .data 2
  // becomes text subsection 1002 and stays apart from low numbered .text subsections.
  if (options.readonly_data_in_text)
    switch_to_subsection(text_section, n + 1000);
  else
    switch_to_subsection(data_section, n);
  demand_empty_rest_of_line();
}

// Enters the absolute section with the counter at the operand, so that labels which follow take
// plain offsets instead of addresses, as when laying out a structure.
void s_struct(int) {
  offset_word n = parse_constant_expression();
  abs_section_offset = (address_word)n;
  current_section = absolute_section;
  current_subsection = 0;
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Symbols.

void s_globl(int) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  do {
    char* name = read_symbol_name();
    if (!name) return;
    symbol_entry* s = symbol_lookup_or_create(name);
    free(name);
    sym_make_global(s);
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
    skip_blank();
  } while (!is_end_of_statement(*input_pointer));
  // A trailing comma is accepted, because the loop also stops at the end of the statement after a
  // comma.
  demand_empty_rest_of_line();
  mri_comment_end(stop, stopc);
}

void s_ignore(int) { ignore_rest_of_line(); }

// Returns the alignment as a power of two, or -1 after an error, in which case the rest of the
// line has been skipped. With the flag set the operand already is the power and is returned
// without the power of two test.
int read_common_alignment(int power_of_two_form) {
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected alignment after size");
    ignore_rest_of_line();
    return -1;
  }
  ++input_pointer;
  offset_word a = parse_constant_expression();
  if (a < 0) {
    report_warning("alignment negative; 0 assumed");
    a = 0;
  }
  if (power_of_two_form) return (int)a;
  if (a && (a & (a - 1))) {
    report_error("alignment not a power of 2");
    ignore_rest_of_line();
    return -1;
  }
  int p = 0;
  while (a > 1) a >>= 1, ++p;
  return p;
}

// Reserves space in subsection 1 of bss and makes the symbol its start. The caller's section and
// subsection are restored at the end, so the directive does not disturb where later code goes.
void allocate_in_bss(symbol_entry* symbol, address_word size, int align) {
  section_ref old_seg = current_section;
  int old_sub = current_subsection;
  switch_to_subsection(bss_section, 1);
  if (align) frag_pad_to_alignment(align, 0, 0);
  section_raise_alignment(bss_section, align);
  if (sym_section(symbol) == bss_section) symbol->frag->fixed_size += 0;
  // The symbol must be tied to the current frag before the org frag closes it, because closing
  // moves current_frag past the reserved space.
  sym_set_frag(symbol, current_frag);
  // The org target is the symbol plus the size, so a size of 12 moves the location 12 bytes past
  // the symbol and thereby reserves them.
  char* p = frag_close_variable(fk_org, 1, 1, 0, symbol, (offset_word)size, nullptr);
  *p = 0;
  S_SET_SEGMENT(symbol, bss_section);
  sym_set_value(symbol, 0);
  symbol->frag = current_frag == symbol->frag ? symbol->frag : symbol->frag;
  switch_to_subsection(old_seg, old_sub);
}

// Allocator for .lcomm, called by common_symbol_directive. A null result means the alignment was
// bad and the line is already consumed.
symbol_entry* lcomm_allocate(int needs_align, symbol_entry* symbol, address_word size) {
  int align;
  skip_blank();
  if (*input_pointer == ',') {
    align = read_common_alignment(0);
    if (align < 0) return nullptr;
  } else {
    // Without an explicit alignment the size decides: 8 bytes or more align to 8, 4 to 7 align to
    // 4, 2 or 3 align to 2, and smaller sizes are not aligned.
    align = size > 7 ? 3 : size > 3 ? 2 : size > 1 ? 1 : 0;
  }
  (void)needs_align;
  allocate_in_bss(symbol, size, align);
  return symbol;
}

// Shared by .comm and .lcomm. With a null allocator the symbol becomes a global common symbol
// whose value is its size; otherwise the allocator places it and may return null on failure. The
// result is the symbol actually used, which can be a clone of the named one.
symbol_entry* common_symbol_directive(int argument, symbol_entry* (*allocator)(int, symbol_entry*, address_word)) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  char* name = read_symbol_name();
  if (!name) return nullptr;
  skip_blank();
  // The comma between name and size is optional.
  if (*input_pointer == ',') ++input_pointer;
  expression_value e;
  expression(&e);
  if (e.op == eop_absent) {
    report_error("missing size expression");
    ignore_rest_of_line();
    return nullptr;
  }
  offset_word size = e.add_number;
  // A size flagged as unsigned may look negative in the signed type, so it is not rejected here.
  if (size < 0 && !e.is_unsigned) {
    report_warning("size (%ld) out of range, ignored", (long)size);
    ignore_rest_of_line();
    return nullptr;
  }
  symbol_entry* s = symbol_lookup_or_create(name);
  if (sym_is_defined(s) && !sym_is_common(s)) {
    if (!sym_is_volatile(s)) {
      report_error("symbol `%s' is already defined", name);
      ignore_rest_of_line();
      return nullptr;
    }
    // A symbol assigned with .set may be taken over. The clone is reset to a plain undefined
    // symbol first, so nothing of the assigned value remains when it is turned into storage.
    s = symbol_clone(s, true);
    S_SET_SEGMENT(s, undefined_section);
    sym_set_value(s, 0);
    s->frag = &zero_address_frag;
    s->flags &= ~SYMF_VOLATILE;
  }
  // The first size wins: after a size of 16, a later directive asking for 32 gets a warning and
  // keeps 16.
  value_word old = sym_is_common(s) ? sym_value(s) : 0;
  if (old != 0 && old != (value_word)size) {
    report_warning("size of \"%s\" is already %ld; not changing to %ld", name, (long)old, (long)size);
    size = (offset_word)old;
  }
  if (allocator) {
    s = allocator(argument, s, (address_word)size);
  } else {
    sym_set_value(s, (value_word)size);
    sym_make_global(s);
    S_SET_SEGMENT(s, common_section);
  }
  // A null symbol means the allocator has already skipped the rest of the line, so checking it
  // again would look at the wrong text.
  if (s) demand_empty_rest_of_line();
  mri_comment_end(stop, stopc);
  return s;
}

void s_comm(int argument) { common_symbol_directive(argument, nullptr); }
void s_lcomm(int argument) { common_symbol_directive(argument, lcomm_allocate); }
// MRI common blocks: .common name[, alignment]; the data directives that
// follow reserve space in it until the section changes.
void s_mri_common(int) {
  if (!options.mri_mode) {
    s_comm(0);
    return;
  }
  char stopc;
  char* stop = mri_comment_field(&stopc);
  skip_blank();
  std::string name;
  while (*input_pointer >= '0' && *input_pointer <= '9') name.push_back(*input_pointer++);
  if (!name.empty() && statement_label) {
    name += sym_name(statement_label);
  } else {
    char* n = read_symbol_name();
    if (!n) return;
    name += n;
  }
  offset_word align = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    align = parse_constant_expression();
  }
  symbol_entry* s = symbol_lookup_or_create(name.c_str());
  if (sym_is_defined(s) && !sym_is_common(s)) {
    report_error("symbol `%s' is already defined", name.c_str());
    mri_comment_end(stop, stopc);
    ignore_rest_of_line();
    return;
  }
  S_SET_SEGMENT(s, common_section);
  sym_make_global(s);
  s->common_alignment = (uint32_t)align;
  // The label on the directive is made an alias for the common symbol, so using the label refers
  // to the start of the block.
  if (statement_label) {
    expression_value e;
    e.op = eop_symbol;
    e.add_symbol = s;
    sym_set_value_expression(statement_label, &e);
    S_SET_SEGMENT(statement_label, expression_section);
    statement_label->frag = &zero_address_frag;
  }
  // From here on this marks the block that receives the data directives.
  mri_common_symbol = s;
  mri_comment_end(stop, stopc);
  demand_empty_rest_of_line();
}

// Defines a symbol once from a constant or a register. Unlike .set it never replaces an existing
// definition.
static void s_lsym(int) {
  char* name = read_symbol_name();
  if (!name) return;
  if (*input_pointer != ',') {
    report_error("expected comma after \"%s\"", name);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  expression_value e;
  expression(&e);
  if (e.op != eop_constant && e.op != eop_register) {
    report_error("bad expression");
    ignore_rest_of_line();
    return;
  }
  symbol_entry* s = symbol_lookup_or_create(name);
  if (!sym_is_defined(s)) {
    S_SET_SEGMENT(s, e.op == eop_constant ? absolute_section : register_section);
    sym_set_value(s, (value_word)e.add_number);
  } else {
    report_error("symbol `%s' is already defined", name);
  }
  demand_empty_rest_of_line();
}

// Makes the first name an alias for the second. A target not seen before is created weak, while an
// existing one keeps its present binding. The alias is stored as an expression on the target, so
// aliases can form chains.
static void s_weakref(int) {
  char* name = read_symbol_name();
  if (!name) return;
  symbol_entry* alias = symbol_lookup_or_create(name);
  if (sym_is_defined(alias) || sym_is_equated(alias)) {
    // An alias that already has a value must be redefinable or volatile, and is then replaced by a
    // clone.
    if (!sym_may_be_redefined(alias) && !sym_is_volatile(alias)) {
      report_error("symbol `%s' is already defined", name);
      ignore_rest_of_line();
      return;
    }
    alias = symbol_clone(alias, true);
  }
  skip_blank();
  if (*input_pointer != ',') {
    report_error("expected comma after \"%s\"", name);
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  char* target_name = read_symbol_name();
  if (!target_name) return;
  symbol_entry* target = symbol_lookup(target_name, true);
  if (!target) target = arm_make_got_symbol(target_name);
  if (target) {
    std::string chain = name;
    symbol_entry* s = target;
    // Walks from the target through equated symbols to see whether it leads back to the alias.
    // After ".weakref a, b", the line ".weakref b, a" walks from a to b and reports "b => a => b".
    // The step limit ends the walk if the chain loops without passing through the alias.
    for (int steps = 0; steps < 1000; ++steps) {
      chain += " => ";
      chain += sym_name(s);
      if (s == alias) {
        report_error("%s: would close weakref loop: %s", name, chain.c_str());
        ignore_rest_of_line();
        return;
      }
      if (!sym_is_equated(s)) break;
      // Each link in the chain must be a bare symbol; an added offset would be lost when following
      // it.
      kesh_assert(s->value.add_number == 0);
      s = s->value.add_symbol;
    }
  } else {
    target = symbol_make_undefined(target_name);
    symbol_table_insert(target);
    // Referenced only through the alias so far: a weak reference.
    target->flags |= SYMF_WEAKREFD;
    sym_make_weak(target);
  }
  expression_value e;
  e.op = eop_symbol;
  e.add_symbol = target;
  // The alias has no place of its own, so it stays in the undefined section and refers to the
  // target through its expression.
  S_SET_SEGMENT(alias, undefined_section);
  sym_set_value_expression(alias, &e);
  alias->frag = &zero_address_frag;
  alias->flags |= SYMF_WEAKREFR;
  // Marks the target as used even if nothing but the alias mentions it.
  sym_mark_used(target);
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Messages and control.

static void s_abort(int) { report_fatal(".abort detected.  Abandoning ship."); }

static void s_err(int) {
  report_error(".err encountered");
  demand_empty_rest_of_line();
}

// The argument is 1 for .error and 0 for .warning. Without an operand a standard message is given.
static void s_errwarn(int is_error) {
  const char* directive = is_error ? ".error" : ".warning";
  if (at_end_of_statement()) {
    if (is_error)
      report_error(".error directive invoked in source file");
    else
      report_warning(".warning directive invoked in source file");
  } else {
    if (*input_pointer != '"') {
      report_error("%s argument must be a string", directive);
      ignore_rest_of_line();
      return;
    }
    int len;
    char* text = read_c_string(&len);
    if (!text) return;
    // The text goes through a "%s" format because a percent sign in the source string would
    // otherwise be read as a conversion.
    if (is_error)
      report_error("%s", text);
    else
      report_warning("%s", text);
  }
  demand_empty_rest_of_line();
}

static void s_fail(int) {
  offset_word n = parse_constant_expression();
  // Numbers below 500 are errors and the others warnings, so 499 fails the assembly and 500 does
  // not. A missing operand reads as 0 and counts as an error.
  if (n < 500)
    report_error(".fail %ld encountered", (long)n);
  else
    report_warning(".fail %ld encountered", (long)n);
  demand_empty_rest_of_line();
}

static void s_print(int) {
  int len;
  char* text = read_c_string(&len);
  if (text) printf("%s\n", text);
  demand_empty_rest_of_line();
}

void s_end(int) {
  if (options.mri_mode) {
    skip_blank();
    // An asterisk or exclamation mark starts a comment here, so it is not mistaken for a start
    // address.
    if (!is_end_of_statement(*input_pointer) && *input_pointer != '*' && *input_pointer != '!')
      report_warning("start address not supported");
  }
}

// Handles a terminator that no open body has claimed, since s_rept and the macro routines collect
// their bodies up to the matching end themselves. The argument is 1 for .endr and 0 for .endm.
static void s_endm(int is_endr) {
  if (is_endr)
    report_warning(".end%c encountered without preceding %s", 'r', ".rept, .irp, or .irpc");
  else
    report_warning(".end%c encountered without preceding %s", 'm', ".macro");
  demand_empty_rest_of_line();
}

static void s_mri(int) {
  // The operand is read before the switch, so it is still parsed under the previous mode.
  offset_word on = parse_constant_expression();
  options.mri_mode = on != 0;
  macro_use_mri_syntax(options.mri_mode);
  // Operator ranks depend on the mode, so they must be refreshed whenever it changes.
  expr_reset_ranks();
  demand_empty_rest_of_line();
}

static void s_altmacro(int on) {
  // The rest of the line is checked first, so it is still judged under the old macro syntax.
  demand_empty_rest_of_line();
  macro_use_alternate_syntax(on != 0);
}

static void s_func(int end_p) {
  // Holds the name of the open function between calls and is null when none is open. This is what
  // rejects nested .func and stray .endfunc, whatever the debug format.
  static char* current_func;
  if (end_p) {
    if (!current_func) {
      report_error("missing .func");
      ignore_rest_of_line();
      return;
    }
    if (options.debug_format == DEBUG_STABS) stabs_function_end(current_func, current_func);
    current_func = nullptr;
  } else {
    if (current_func) {
      report_error(".endfunc missing for previous .func");
      ignore_rest_of_line();
      return;
    }
    char* name = read_symbol_name();
    if (!name) return;
    // The label defaults to the function's own name when no second operand follows.
    char* label = name;
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      label = read_symbol_name();
      if (!label) return;
    }
    if (options.debug_format == DEBUG_STABS) stabs_function_start(name, label);
    // The string is kept here until .endfunc, so it must not be freed when this handler returns.
    current_func = name;
  }
  demand_empty_rest_of_line();
}

// .incbin "file"[, skip[, count]]
static void s_incbin(int) {
  int len;
  char* name = read_c_string(&len);
  if (!name) return;
  long skip = 0, count = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip = (long)parse_constant_expression();
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      count = (long)parse_constant_expression();
      if (count == 0) report_warning(".incbin count zero, ignoring `%s'", name);
    }
  }
  // The line is finished before the file is opened, so the errors below can return without
  // skipping any input.
  demand_empty_rest_of_line();
  FILE* f = fopen(name, "rb");
  std::string path = name;
  if (!f)
    for (const std::string& dir : include_directories()) {
      path = dir + "/" + name;
      if ((f = fopen(path.c_str(), "rb"))) break;
    }
  if (!f) {
    report_error("file not found: %s", name);
    return;
  }
  // The path that opened is registered, not the name in the source, so the make rule names the
  // real file.
  dependency_register(path.c_str());
  if (fseek(f, 0, SEEK_END) != 0) {
    report_error("seek to end of .incbin file failed `%s'", path.c_str());
    fclose(f);
    return;
  }
  long size = ftell(f);
  // An omitted count means everything after the skipped part: a 100 byte file with a skip of 20
  // gives 80.
  if (count == 0) count = size - skip;
  // Also catches a skip past the end, which makes the computed count negative, and a failed ftell,
  // which returns -1. With a size of 100, a skip of 20 and a count of 90 need 110 bytes and are
  // refused.
  if (skip < 0 || count < 0 || size < 0 || skip + count > size) {
    report_error("skip (%ld) or count (%ld) invalid for file size (%ld)", skip, count, size);
    fclose(f);
    return;
  }
  if (fseek(f, skip, SEEK_SET) != 0) {
    report_error("could not skip to %ld in file `%s'", skip, path.c_str());
    fclose(f);
    return;
  }
  // The mapping state is switched before any bytes are reserved, so that the inserted bytes are
  // marked as data and not as instructions.
  arm_enter_mapping_state_data();
  char* p = frag_reserve_bytes((size_t)count);
  size_t got = fread(p, 1, (size_t)count, f);
  // A short read is just a warning; the full count stays reserved in the frag.
  if ((long)got != count) report_warning("truncated file `%s', %ld of %ld bytes read", path.c_str(), (long)got, count);
  fclose(f);
}

// ---------------------------------------------------------------------------
// Repetition and macros.

static int macro_line_reader(text_buffer* b) { return read_statement_into_buffer(b, true); }

static void s_rept(int) {
  offset_word count = parse_constant_expression();
  demand_empty_rest_of_line();
  text_buffer body;
  text_buffer_init(&body);
  // The body is collected even for a count of 0 or less, so that it is passed over instead of
  // being assembled once.
  if (!macro_collect_body("REPT", "ENDR", &body, macro_line_reader)) {
    report_error("%s without %s", "rept", "endr");
    text_buffer_free(&body);
    return;
  }
  text_buffer many;
  text_buffer_init(&many);
  for (offset_word i = 0; i < count; ++i) text_buffer_append_buffer(&many, &body);
  // The repeated text becomes the next input, with input_pointer given as the place to resume. A
  // 10 character body with a count of 3 is pushed as one buffer of 30 characters.
  input_scrub_include_text(&many, input_pointer, true);
  text_buffer_free(&body);
  text_buffer_free(&many);
  // Both pointers describe the same buffer and must change together, or the statement loop would
  // run against the wrong end.
  buffer_end = input_scrub_next_buffer(&input_pointer);
}

static void s_irp(int irpc) {
  const char* file;
  unsigned line;
  // The position is taken before the body is read, so an error is reported at the directive and
  // not at the end of the body.
  file = current_position(&line);
  char* end = find_end_of_statement(input_pointer, false, false);
  std::string text(input_pointer, end);
  // The directive's own text has been copied, so the pointer moves past its terminator. The line
  // reader continues from input_pointer and would otherwise return the directive itself as part of
  // the body.
  input_pointer = end < buffer_end ? end + 1 : buffer_end;
  text_buffer expansion;
  text_buffer_init(&expansion);
  const char* error = macro_expand_irp_list(irpc != 0, text.c_str(), &expansion, macro_line_reader);
  if (error) report_error_at(file, line, "%s", error);
  input_scrub_include_text(&expansion, input_pointer, true);
  text_buffer_free(&expansion);
  buffer_end = input_scrub_next_buffer(&input_pointer);
}

static void s_macro(int) {
  unsigned line;
  const char* file = current_position(&line);
  char* end = find_end_of_statement(input_pointer, false, false);
  std::string text(input_pointer, end);
  input_pointer = end < buffer_end ? end + 1 : buffer_end;
  const char* label = nullptr;
  // In MRI mode the macro's name may be written as the label of the statement.
  if (statement_label && options.mri_mode) label = sym_name(statement_label);
  const char* name = nullptr;
  const char* error = macro_define(text.c_str(), label, macro_line_reader, file, line, &name);
  if (error) {
    report_error_at(file, line, error, name ? name : "");
    return;
  }
  // That label named a macro and not an address, so the definition it received as an ordinary
  // label is undone.
  if (label && statement_label) {
    S_SET_SEGMENT(statement_label, undefined_section);
    statement_label->frag = &zero_address_frag;
  }
  // Table names are stored without the leading dot, hence the step past it.
  if (name && name[0] == '.' && pseudo_op_exists(name + 1))
    report_warning_at(file, line, "attempt to redefine pseudo-op `%s' ignored", name);
}

static void s_mexit(int) {
  if (!input_from_macro_expansion() || macro_nesting_level() == 0) {
    report_warning("ignoring macro exit outside a macro definition.");
    ignore_rest_of_line();
    return;
  }
  // Conditionals opened inside the expansion will not see their .endif once the rest is skipped,
  // so they are dropped first.
  drop_macro_conditionals(macro_nesting_level());
  // Moving to the end of the buffer ends the expansion.
  input_pointer = buffer_end;
}

static void s_purgem(int) {
  do {
    skip_blank();
    // Unlike .globl, a trailing comma is an error here, because the loop always tries to read
    // another name after a comma.
    char* name = read_symbol_name();
    if (!name) return;
    macro_purge(name);
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
  } while (true);
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// Link-once sections, relocations, bundles.

static void s_linkonce(int) {
  uint32_t rule = OZMO_SEC_LINK_DUPLICATES_DISCARD;
  skip_blank();
  if (!is_end_of_statement(*input_pointer)) {
    char* s;
    // The name is terminated inside the input buffer itself. The character it replaced is held in
    // c and must be put back before parsing goes on.
    char c = read_name_in_place(&s);
    if (strcasecmp(s, "discard") == 0)
      rule = OZMO_SEC_LINK_DUPLICATES_DISCARD;
    else if (strcasecmp(s, "one_only") == 0)
      rule = OZMO_SEC_LINK_DUPLICATES_ONE_ONLY;
    else if (strcasecmp(s, "same_size") == 0)
      rule = OZMO_SEC_LINK_DUPLICATES_SAME_SIZE;
    else if (strcasecmp(s, "same_contents") == 0)
      rule = OZMO_SEC_LINK_DUPLICATES_SAME_CONTENTS;
    else
      report_warning("unrecognized .linkonce type `%s'", s);
    put_back_name_end(c);
  }
  // The old duplicate rule is cleared before the new one is added, since mixed rule bits would
  // select a different rule. An unknown word keeps the default, discard.
  current_section->flags = (current_section->flags & ~OZMO_SEC_LINK_DUPLICATES) | OZMO_SEC_LINK_ONCE | rule;
  demand_empty_rest_of_line();
}

// Takes an offset, a relocation type and an optional value. The request belongs to this function
// until it is linked into reloc_list, so every early exit deletes it.
static void s_reloc(int) {
  char stopc;
  char* stop = mri_comment_field(&stopc);
  reloc_request* r = new reloc_request{};
  expression_value e;
  expression(&e);
  switch (e.op) {
    case eop_illegal:
    case eop_absent:
    case eop_big:
    case eop_register:
      report_error("missing or bad offset expression");
      ignore_rest_of_line();
      delete r;
      return;
    case eop_constant:
      // A plain number is an offset from the start of the current section, so it is recorded
      // against that section's symbol.
      r->offset_symbol = section_symbol(current_section);
      r->offset_add = e.add_number;
      break;
    case eop_symbol:
      // A bare symbol is used directly. A symbol with an added number falls through and is wrapped
      // in an expression symbol, which leaves offset_add at 0.
      if (e.add_number == 0) {
        r->offset_symbol = e.add_symbol;
        break;
      }
      [[fallthrough]];
    default:
      r->offset_symbol = expression_to_symbol(&e);
      break;
  }
  skip_blank();
  if (*input_pointer != ',') {
    report_error("missing reloc type");
    ignore_rest_of_line();
    delete r;
    return;
  }
  ++input_pointer;
  skip_blank();
  char* name;
  char c = read_name_in_place(&name);
  const ozmo_reloc_howto* howto = nullptr;
  // Generic names are matched here by the part after the 11 character prefix, so "OZMO_RELOC_32"
  // is looked up by "32". Other names go to the output format's own table.
  if (strncasecmp(name, "OZMO_RELOC_", 11) == 0) {
    const char* k = name + 11;
    int code = -1;
    if (strcasecmp(k, "NONE") == 0) code = OZMO_RELOC_NONE;
    else if (strcmp(k, "8") == 0) code = OZMO_RELOC_8;
    else if (strcmp(k, "16") == 0) code = OZMO_RELOC_16;
    else if (strcmp(k, "32") == 0) code = OZMO_RELOC_32;
    else if (strcmp(k, "64") == 0) code = OZMO_RELOC_64;
    if (code >= 0) howto = ozmo_reloc_type_lookup(output_object, (ozmo_reloc_code)code);
  } else {
    howto = ozmo_reloc_name_lookup(output_object, name);
  }
  // The buffer is restored before the result is tested, so the error path and the value parser
  // both see the original text.
  put_back_name_end(c);
  if (!howto) {
    report_error("unrecognized reloc type");
    ignore_rest_of_line();
    delete r;
    return;
  }
  r->howto = howto;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    expression_value v;
    expression(&v);
    switch (v.op) {
      case eop_illegal:
      case eop_register:
      case eop_big:
        report_error("bad reloc expression");
        ignore_rest_of_line();
        delete r;
        return;
      // A comma with nothing after it leaves the symbol null and the addend 0, the same as no
      // value at all.
      case eop_absent: break;
      case eop_constant: r->addend = v.add_number; break;
      case eop_symbol:
        r->symbol = v.add_symbol;
        r->addend = v.add_number;
        break;
      default: r->symbol = expression_to_symbol(&v); break;
    }
  }
  r->section = current_section;
  // The source position is stored with the request, since it is dealt with after this line has
  // passed.
  r->file = current_position(&r->line);
  r->next = reloc_list;
  reloc_list = r;
  demand_empty_rest_of_line();
  mri_comment_end(stop, stopc);
}

// A bundle starts with an alignment-test frag that pads only when the
// bundle's bytes would otherwise cross a bundle boundary; the frag after it
// holds the bundle's first bytes.
void start_bundle() {
  // The absolute section has no frags to pad, so nothing is started there.
  if (current_section == absolute_section || !current_frag_chain) return;
  char* p = frag_close_variable(fk_align_test, 1, 1, 0, nullptr, 0, nullptr);
  *p = 0;
}

// Counts the bytes from the given frag to the current location. Closed frags contribute their
// fixed size and the open one its current offset, so a closed frag of 6 bytes and 4 bytes in the
// open one give 10. Variable parts are not included.
unsigned pending_bundle_size(frag_block* start) {
  unsigned size = 0;
  for (frag_block* f = start; f && f != current_frag; f = f->next) size += f->fixed_size;
  size += (unsigned)frag_current_offset();
  return size;
}

void finish_bundle(frag_block* start, unsigned size) {
  // The alignment-test frag is the one before the bundle's first frag.
  frag_block* test = nullptr;
  // The chain is walked from its head to find the predecessor of the start frag.
  for (frag_block* f = current_frag_chain ? current_frag_chain->first : nullptr; f && f != start; f = f->next) test = f;
  // A bundle of 0 or 1 bytes cannot cross a boundary, so its frag is left without padding.
  if (!test || test->kind != fk_align_test || size <= 1) return;
  // The boundary is kept as a power of two, and the size beside it is what decides whether padding
  // is needed.
  test->offset = (offset_word)bundle_align_p2;
  test->bundle_pad = true;
  test->bundle_size = size;
}

static void s_bundle_align_mode(int) {
  offset_word p = parse_constant_expression();
  if (p > 31) report_fatal(".bundle_align_mode alignment too large (maximum %u)", 31u);
  // The size of an open lock is compared with this setting at unlock, so it must not change in
  // between.
  if (bundle_lock_frag) {
    report_error("cannot change .bundle_align_mode inside .bundle_lock");
    ignore_rest_of_line();
    return;
  }
  // The operand is a power: 4 gives bundles of 16 bytes, and 0 turns bundling off.
  bundle_align_p2 = (unsigned)p;
  demand_empty_rest_of_line();
}

static void s_bundle_lock(int) {
  demand_empty_rest_of_line();
  if (!bundle_align_p2) {
    report_error(".bundle_lock is meaningless without .bundle_align_mode");
    return;
  }
  // Locks may nest, but only the outermost one opens a bundle; inner ones just raise the depth.
  if (bundle_lock_depth++ == 0) {
    start_bundle();
    // This must follow start_bundle, so that it names the first frag of the contents and not the
    // alignment-test frag before it.
    bundle_lock_frag = current_frag;
    bundle_lock_section = current_section;
    bundle_lock_subsection = current_subsection;
  }
}

static void s_bundle_unlock(int) {
  demand_empty_rest_of_line();
  if (!bundle_lock_frag) {
    report_error(".bundle_unlock without preceding .bundle_lock");
    return;
  }
  if (--bundle_lock_depth == 0) {
    unsigned size = pending_bundle_size(bundle_lock_frag);
    // At a power of 4 a sequence of 18 bytes exceeds 16 and is reported, because no padding could
    // make it fit. One of exactly 16 bytes is accepted.
    if (size > (1u << bundle_align_p2))
      report_error(".bundle_lock sequence is %u bytes, but bundle size only %u", size, 1u << bundle_align_p2);
    else
      finish_bundle(bundle_lock_frag, size);
    // Clearing the frag marks the lock as closed, which allows .bundle_align_mode again and makes
    // a further unlock an error.
    bundle_lock_frag = nullptr;
  }
}

static void s_offset(int) { s_struct(0); }

// ---------------------------------------------------------------------------

const pseudo_op_entry core_pseudo_table[] = {
    {"abort", s_abort, 0},
    {"align", s_align_ptwo, 0},
    {"altmacro", s_altmacro, 1},
    {"ascii", stringer, 8},
    {"asciz", stringer, 9},
    {"balign", s_align_bytes, 0},
    {"balignw", s_align_bytes, -2},
    {"balignl", s_align_bytes, -4},
    {"bundle_align_mode", s_bundle_align_mode, 0},
    {"bundle_lock", s_bundle_lock, 0},
    {"bundle_unlock", s_bundle_unlock, 0},
    {"byte", emit_data_directive, 1},
    {"comm", s_comm, 0},
    {"common", s_comm, 0},
    {"common.s", s_mri_common, 1},
    {"data", s_data, 0},
    {"dc", emit_data_directive, 2},
    {"dc.a", emit_data_directive, 0},
    {"dc.b", emit_data_directive, 1},
    {"dc.d", float_cons, 'd'},
    {"dc.l", emit_data_directive, 4},
    {"dc.s", float_cons, 'f'},
    {"dc.w", emit_data_directive, 2},
    {"dc.x", float_cons, 'x'},
    {"dcb", s_space, 2},
    {"dcb.b", s_space, 1},
    {"dcb.d", s_float_space, 'd'},
    {"dcb.l", s_space, 4},
    {"dcb.s", s_float_space, 'f'},
    {"dcb.w", s_space, 2},
    {"dcb.x", s_float_space, 'x'},
    {"debug", s_ignore, 0},
    {"double", float_cons, 'd'},
    {"ds", s_space, 2},
    {"ds.b", s_space, 1},
    {"ds.d", s_space, 8},
    {"ds.l", s_space, 4},
    {"ds.p", s_space, 12},
    {"ds.s", s_space, 4},
    {"ds.w", s_space, 2},
    {"ds.x", s_space, 12},
    {"eject", listing_mark_eject, 0},
    {"else", s_else, 0},
    {"elsec", s_else, 0},
    {"elseif", s_elseif, eop_ne},
    {"end", s_end, 0},
    {"endc", s_endif, 0},
    {"endfunc", s_func, 1},
    {"endif", s_endif, 0},
    {"endm", s_endm, 0},
    {"endr", s_endm, 1},
    {"equ", s_set, 0},
    {"equiv", s_set, 1},
    {"eqv", s_set, -1},
    {"err", s_err, 0},
    {"error", s_errwarn, 1},
    {"exitm", s_mexit, 0},
    {"extern", s_ignore, 0},
    {"fail", s_fail, 0},
    {"file", s_appfile, 0},
    {"appfile", s_appfile, 1},
    {"fill", s_fill, 0},
    {"float", float_cons, 'f'},
    {"format", s_ignore, 0},
    {"func", s_func, 0},
    {"global", s_globl, 0},
    {"globl", s_globl, 0},
    {"hword", emit_data_directive, 2},
    {"if", s_if, eop_ne},
    {"ifb", s_ifb, 1},
    {"ifc", s_ifc, 0},
    {"ifdef", s_ifdef, 0},
    {"ifeq", s_if, eop_eq},
    {"ifeqs", s_ifeqs, 0},
    {"ifge", s_if, eop_ge},
    {"ifgt", s_if, eop_gt},
    {"ifle", s_if, eop_le},
    {"iflt", s_if, eop_lt},
    {"ifnb", s_ifb, 0},
    {"ifnc", s_ifc, 1},
    {"ifndef", s_ifdef, 1},
    {"ifne", s_if, eop_ne},
    {"ifnes", s_ifeqs, 1},
    {"ifnotdef", s_ifdef, 1},
    {"incbin", s_incbin, 0},
    {"include", s_include, 0},
    {"int", emit_data_directive, 4},
    {"irp", s_irp, 0},
    {"irep", s_irp, 0},
    {"irpc", s_irp, 1},
    {"irepc", s_irp, 1},
    {"lcomm", s_lcomm, 0},
    {"lflags", s_ignore, 0},
    {"linefile", s_linefile, 0},
    {"appline", s_linefile, 1},
    {"linkonce", s_linkonce, 0},
    {"list", listing_list, 1},
    {"llen", listing_llen, 1},
    {"long", emit_data_directive, 4},
    {"lsym", s_lsym, 0},
    {"macro", s_macro, 0},
    {"mexit", s_mexit, 0},
    {"mri", s_mri, 0},
    {".mri", s_mri, 0},
    {"name", s_ignore, 0},
    {"noaltmacro", s_altmacro, 0},
    {"noformat", s_ignore, 0},
    {"nolist", listing_list, 0},
    {"nopage", listing_no_pages, 0},
    {"octa", emit_data_directive, 16},
    {"offset", s_offset, 0},
    {"org", s_org, 0},
    {"p2align", s_align_ptwo, 0},
    {"p2alignw", s_align_ptwo, -2},
    {"p2alignl", s_align_ptwo, -4},
    {"page", listing_mark_eject, 0},
    {"plen", listing_set_page_size, 0},
    {"print", s_print, 0},
    {"psize", listing_set_page_size, 0},
    {"purgem", s_purgem, 0},
    {"quad", emit_data_directive, 8},
    {"reloc", s_reloc, 0},
    {"rep", s_rept, 0},
    {"rept", s_rept, 0},
    {"rva", s_rva, 4},
    {"sbttl", listing_set_title, 1},
    {"set", s_set, 0},
    {"short", emit_data_directive, 2},
    {"single", float_cons, 'f'},
    {"skip", s_space, 0},
    {"sleb128", s_leb128, 1},
    {"spc", s_ignore, 0},
    {"space", s_space, 0},
    {"stabd", s_stab, 'd'},
    {"stabn", s_stab, 'n'},
    {"stabs", s_stab, 's'},
    {"string", stringer, 9},
    {"string8", stringer, 9},
    {"string16", stringer, 17},
    {"string32", stringer, 33},
    {"string64", stringer, 65},
    {"struct", s_struct, 0},
    {"text", s_text, 0},
    {"this_HALC_requires_the_OVEK_assembler", s_ignore, 0},
    {"this_halc_requires_the_ovek_assembler", s_ignore, 0},
    {"title", listing_set_title, 0},
    {"ttl", listing_set_title, 0},
    {"uleb128", s_leb128, 0},
    {"warning", s_errwarn, 0},
    {"weakref", s_weakref, 0},
    {"word", emit_data_directive, 2},
    {"xcom", s_comm, 0},
    {"xdef", s_globl, 0},
    {"xref", s_ignore, 0},
    {"xstabs", s_xstab, 's'},
    {"zero", s_space, 0},
    {nullptr, nullptr, 0},
};
