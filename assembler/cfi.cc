// Call-frame information: .cfi_* directives, .eh_frame and .debug_frame.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dwarf/constants.h"
#include "dwarf/leb128.h"
#include "kesh.h"
#include "support/alloc.h"

using namespace dwarf;

namespace {
// Turns .cfi_* directives into unwind tables and shrinks address advances in tables that the
// source writes by hand. dot_cfi parses each directive and appends instructions to the frame open
// on the current frag chain; finished frames wait in a global list until cfi_write_frame_sections
// writes them, sharing common records where the leading instructions agree. Separately,
// eh_frame_watch_data follows data values through a small state machine to find four-byte
// advances. Both paths create fk_cfa frags when a distance is not yet known, and the relax
// functions at the end choose the operand size and patch the opcode.
enum {
  // Numbering starts at 256 so these values cannot clash with the one-byte DW_CFA opcodes, which
  // travel in the same arg and kind integers.
  CFI_adjust_cfa_offset = 256, CFI_return_column, CFI_rel_offset, CFI_escape, CFI_signal_frame, CFI_val_encoded_addr,
  CFI_label, CFI_sections, CFI_startproc, CFI_endproc, CFI_fde_data, CFI_personality, CFI_personality_id, CFI_lsda,
  CFI_inline_lsda
};
// Advances are stored divided by this, so a distance of 10 bytes is written as 5.
constexpr int CODE_ALIGN = 2;
// Save offsets are divided by this, so the usual negative offsets become small positive numbers:
// -8 is stored as 2.
constexpr int DATA_ALIGN = -4;
constexpr int SECTION_EH = 1, SECTION_DEBUG = 2;
}  // namespace

// One recorded instruction. The kind decides which fields count: an advance uses the two labels, a
// save uses reg and offset, an escape its list of byte expressions; the rest keep their defaults.
struct frame_instruction {
  int kind;
  unsigned reg = 0, reg2 = 0;
  offset_word offset = 0;
  symbol_entry *label1 = nullptr, *label2 = nullptr;
  std::vector<expression_value> escape;
  int encoding = 0;
  expression_value exp;
  std::string name;
};

// Everything gathered between .cfi_startproc and .cfi_endproc. An end that is still null marks a
// frame that was never closed, and an encoding of 255 means the personality or LSDA is absent.
struct frame_record {
  symbol_entry* start = nullptr;
  symbol_entry* end = nullptr;
  std::vector<frame_instruction> insns;
  // Register 14 is the ARM link register; .cfi_return_column overrides it.
  unsigned return_column = 14;
  bool signal_frame = false;
  int per_encoding = 255, lsda_encoding = 255;
  expression_value personality, lsda;
  int sections = 0;
};

// Parsing state of an open frame, deleted at .cfi_endproc while the frame_record lives on. The
// cfa_offset must mirror the last recorded CFA offset, because relative directives are computed
// from it.
struct frame_state {
  frame_record* frame;
  symbol_entry* last_address;
  offset_word cfa_offset;
  std::vector<offset_word> saved;
};

// Kept in source order, which is also the order of output.
static std::vector<frame_record*> frames;
static int cfi_sections_setting = SECTION_EH;
// Collects the setting in force at every .cfi_startproc, so output knows which sections are needed
// even if the setting changes later.
static int cfi_sections_union;
static bool cfi_used;
static bool watcher_off;  // while the frames of the directives are written

static frame_state* current_state() { return current_frag_chain ? current_frag_chain->cfi_state : nullptr; }

// Needs an open frame. The returned pointer is good only until the next add_insn, since growing
// the vector may move its elements.
static frame_instruction* add_insn(int kind) {
  frame_state* st = current_state();
  st->frame->insns.emplace_back();
  frame_instruction* i = &st->frame->insns.back();
  i->kind = kind;
  return i;
}

// Called before a directive's own instruction is added, so that the rule takes effect at the
// current address and not at the previous one.
static void record_advance_if_needed() {
  frame_state* st = current_state();
  symbol_entry* last = st->last_address;
  // Several directives at one address need a single advance. The comparison only works inside one
  // frag, so a label in an earlier frag gets an advance even if the distance later proves to be
  // zero.
  if (sym_frag(last) == current_frag && (address_word)last->value.add_number == frag_current_offset()) return;
  symbol_entry* here = symbol_new_fake_label_here();
  frame_instruction* i = add_insn(DW_CFA_advance_loc);
  i->label1 = last;
  i->label2 = here;
  st->last_address = here;
}

// Records the rule and updates the tracked offset together; a later .cfi_rel_offset or
// .cfi_adjust_cfa_offset would be computed from a stale base otherwise.
void cfi_record_def_cfa(unsigned reg, offset_word offset) {
  frame_instruction* i = add_insn(DW_CFA_def_cfa);
  i->reg = reg;
  i->offset = offset;
  current_state()->cfa_offset = offset;
}

// Accepts a register name, with or without %, or a non-negative number. After an error it returns
// 0, so parsing goes on with register 0.
static unsigned cfi_parse_reg() {
  skip_blank();
  char c = *input_pointer;
  if (c == '%') {
    ++input_pointer;
    c = *input_pointer;
  }
  if (name_may_start(c)) {
    char* name;
    char end = read_name_in_place(&name);
    int r = arm_register_to_dwarf_number(name);
    // The name was read in place, so the character that ended it has to be put back before parsing
    // can continue.
    put_back_name_end(end);
    if (r >= 0) {
      skip_blank();
      return (unsigned)r;
    }
    report_error("bad register expression");
    return 0;
  }
  expression_value e;
  expression(&e);
  if ((e.op == eop_constant || e.op == eop_register) && e.add_number >= 0) return (unsigned)e.add_number;
  report_error("bad register expression");
  return 0;
}

static void cfi_parse_separator() {
  skip_blank();
  if (*input_pointer == ',')
    ++input_pointer;
  else
    report_error("missing separator");
}

static offset_word cfi_parse_const() { return parse_constant_expression(); }

// Accepts 255 for "absent", or an absolute or pc-relative form of fixed size. For example 0x1b
// passes, as 0x1b & 0x60 is 0 and the low bits are 3, while 0x01 fails because LEB128 has no fixed
// size.
static bool cfi_encoding_ok(offset_word e) {
  if (e == 255) return true;
  if (e < 0 || e > 255 || (e & 0x60)) return false;
  int low = (int)(e & 7);
  return low == 0 || low == 2 || low == 3 || low == 4;
}

// Bytes taken by an encoded pointer; 0x1b & 7 is 3, giving 4. An encoding of 255 falls to the
// default and gives 0.
static int encoding_size(int e) {
  switch (e & 7) {
    case 0: return 4;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return 0;
  }
}

// Handles every row of the table below. Directives that may appear outside a frame are dealt with
// first; the others pass the open-frame check, record an advance and then parse their operands.
static void dot_cfi(int arg) {
  frame_state* st = current_state();
  if (arg == CFI_sections) {
    int setting = 0;
    skip_blank();
    // An unknown name ends the loop, leaving the text behind it for demand_empty_rest_of_line to
    // see.
    while (!is_end_of_statement(*input_pointer)) {
      char* name;
      char c = read_name_in_place(&name);
      std::string n = name;
      put_back_name_end(c);
      if (n == ".eh_frame")
        setting |= SECTION_EH;
      else if (n == ".debug_frame")
        setting |= SECTION_DEBUG;
      else
        break;
      skip_blank();
      if (*input_pointer != ',') break;
      ++input_pointer;
      skip_blank();
    }
    // Once directives have been used, .eh_frame cannot be switched on again after a setting that
    // left it out.
    if (cfi_used && (setting & SECTION_EH) && !(cfi_sections_setting & SECTION_EH))
      report_error("inconsistent uses of .cfi_sections");
    cfi_sections_setting = setting;
    demand_empty_rest_of_line();
    return;
  }
  if (arg == CFI_startproc) {
    if (st) {
      report_error("previous CFI entry not closed (missing .cfi_endproc)");
      ignore_rest_of_line();
      return;
    }
    frame_record* f = new frame_record;
    f->start = symbol_new_fake_label_here();
    cfi_used = true;
    cfi_sections_union |= cfi_sections_setting;
    // The frame takes the union, not just the present setting: with .eh_frame (1) used earlier and
    // .debug_frame (2) set now, it goes to both (3).
    f->sections = cfi_sections_union;
    frames.push_back(f);
    st = new frame_state{f, f->start, 0, {}};
    // Must be attached before the initial instructions are requested, because add_insn finds the
    // frame through the chain.
    current_frag_chain->cfi_state = st;
    skip_blank();
    // Matches only the whole word, so "simpler" is not consumed. A simple frame starts without the
    // target's initial instructions.
    bool simple = strncmp(input_pointer, "simple", 6) == 0 && !name_may_continue(input_pointer[6]);
    if (simple) input_pointer += 6;
    if (!simple) arm_cfi_initial_instructions();
    demand_empty_rest_of_line();
    return;
  }
  if (arg == CFI_endproc) {
    if (!st) {
      report_error(".cfi_endproc without corresponding .cfi_startproc");
      ignore_rest_of_line();
      return;
    }
    // The end label is taken at the current position before the state is dropped. The record
    // itself stays in the frames list for output.
    st->frame->end = symbol_new_fake_label_here();
    current_frag_chain->cfi_state = nullptr;
    delete st;
    cfi_used = true;
    demand_empty_rest_of_line();
    return;
  }
  if (arg == CFI_fde_data || arg == CFI_personality_id || arg == CFI_inline_lsda) {
    const char* n = arg == CFI_fde_data ? ".cfi_fde_data" : arg == CFI_personality_id ? ".cfi_personality_id"
                                                                                    : ".cfi_inline_lsda";
    report_error("%s is not supported for this target", n);
    ignore_rest_of_line();
    return;
  }
  if (!st) {
    report_error("CFI instruction used without previous .cfi_startproc");
    ignore_rest_of_line();
    return;
  }
  // The advance comes before operand parsing, so it is recorded even for directives that add no
  // instruction, such as .cfi_signal_frame.
  record_advance_if_needed();
  frame_record* f = st->frame;
  switch (arg) {
    case DW_CFA_offset:
    case CFI_rel_offset:
    case DW_CFA_val_offset: {
      unsigned reg = cfi_parse_reg();
      cfi_parse_separator();
      offset_word off = cfi_parse_const();
      if (off % 4) report_error("register save offset not a multiple of %u", 4u);
      frame_instruction* i = add_insn(arg == CFI_rel_offset ? DW_CFA_offset : arg);
      i->reg = reg;
      // A relative offset counts from the CFA register's value, a recorded one from the CFA
      // itself. With a tracked offset of 8, .cfi_rel_offset r, 4 is stored as 4 - 8 = -4.
      i->offset = arg == CFI_rel_offset ? off - st->cfa_offset : off;
      break;
    }
    case DW_CFA_def_cfa: {
      unsigned reg = cfi_parse_reg();
      cfi_parse_separator();
      offset_word off = cfi_parse_const();
      cfi_record_def_cfa(reg, off);
      break;
    }
    case DW_CFA_register: {
      unsigned r1 = cfi_parse_reg();
      cfi_parse_separator();
      unsigned r2 = cfi_parse_reg();
      frame_instruction* i = add_insn(DW_CFA_register);
      i->reg = r1;
      i->reg2 = r2;
      break;
    }
    case DW_CFA_def_cfa_register: add_insn(arg)->reg = cfi_parse_reg(); break;
    case DW_CFA_def_cfa_offset: {
      offset_word off = cfi_parse_const();
      add_insn(arg)->offset = off;
      st->cfa_offset = off;
      break;
    }
    case CFI_adjust_cfa_offset: {
      // The adjustment is turned into an absolute offset at once: a tracked 8 adjusted by 4 is
      // recorded as a CFA offset of 12.
      offset_word off = st->cfa_offset + cfi_parse_const();
      add_insn(DW_CFA_def_cfa_offset)->offset = off;
      st->cfa_offset = off;
      break;
    }
    case DW_CFA_restore:
    case DW_CFA_undefined:
      // A comma-separated list becomes one instruction per register.
      for (;;) {
        add_insn(arg)->reg = cfi_parse_reg();
        skip_blank();
        if (*input_pointer != ',') break;
        ++input_pointer;
      }
      break;
    case DW_CFA_same_value: add_insn(arg)->reg = cfi_parse_reg(); break;
    case CFI_return_column: f->return_column = cfi_parse_reg(); break;
    case DW_CFA_remember_state:
      add_insn(arg);
      // The unwinder restores the CFA rule along with the registers, so the tracked offset is
      // stacked too. If 8 is remembered and the offset is then set to 16, the matching restore
      // brings back 8.
      st->saved.push_back(st->cfa_offset);
      break;
    case DW_CFA_restore_state:
      if (st->saved.empty()) {
        report_error("CFI state restore without previous remember");
      } else {
        add_insn(arg);
        st->cfa_offset = st->saved.back();
        st->saved.pop_back();
      }
      break;
    case DW_CFA_ZOV_window_save: add_insn(arg); break;
    case CFI_escape: {
      frame_instruction* i = add_insn(CFI_escape);
      // Holding the pointer over this loop is sound because nothing in it adds another instruction
      // to the frame.
      for (;;) {
        expression_value e;
        expression(&e);
        i->escape.push_back(e);
        skip_blank();
        if (*input_pointer != ',') break;
        ++input_pointer;
      }
      break;
    }
    case CFI_signal_frame: f->signal_frame = true; break;
    case CFI_personality:
    case CFI_lsda: {
      const char* name = arg == CFI_personality ? ".cfi_personality" : ".cfi_lsda";
      offset_word enc = cfi_parse_const();
      int* encp = arg == CFI_personality ? &f->per_encoding : &f->lsda_encoding;
      expression_value* ep = arg == CFI_personality ? &f->personality : &f->lsda;
      // Cancels any earlier setting; no symbol argument is read in this case.
      if (enc == 255) {
        *encp = 255;
        break;
      }
      if (!cfi_encoding_ok(enc)) {
        report_error("invalid or unsupported encoding in %s", name);
        ignore_rest_of_line();
        return;
      }
      skip_blank();
      if (*input_pointer != ',') {
        report_error("%s requires encoding and symbol arguments", name);
        ignore_rest_of_line();
        return;
      }
      ++input_pointer;
      expression_value e;
      expression(&e);
      // A constant has no position to be relative to, so it is accepted only when the encoding is
      // not pc-relative.
      if (e.op == eop_symbol || (e.op == eop_constant && (enc & 0x70) != 0x10)) {
        *encp = (int)enc;
        *ep = e;
      } else {
        report_error("wrong second argument to %s", name);
        *encp = 255;
      }
      break;
    }
    case CFI_val_encoded_addr: {
      unsigned reg = cfi_parse_reg();
      cfi_parse_separator();
      offset_word enc = cfi_parse_const();
      if (!cfi_encoding_ok(enc)) {
        report_error("invalid or unsupported encoding in %s", ".cfi_lsda");
        enc = 255;
      }
      cfi_parse_separator();
      expression_value e;
      expression(&e);
      if (!(e.op == eop_symbol || e.op == eop_constant)) enc = 255;
      if (enc == 255) {
        report_error("wrong third argument to .cfi_val_encoded_addr");
        ignore_rest_of_line();
        return;
      }
      frame_instruction* i = add_insn(CFI_val_encoded_addr);
      i->reg = reg;
      i->encoding = (int)enc;
      i->exp = e;
      break;
    }
    case CFI_label: {
      char* name = read_symbol_name();
      if (!name) return;
      // Only the name is kept here; the symbol is defined when the instruction is written, and so
      // marks a place in the output section.
      add_insn(CFI_label)->name = name;
      break;
    }
    default: kesh_abort();
  }
  demand_empty_rest_of_line();
}

const pseudo_op_entry cfi_pseudo_table[] = {
    {"cfi_sections", dot_cfi, CFI_sections},
    {"cfi_startproc", dot_cfi, CFI_startproc},
    {"cfi_endproc", dot_cfi, CFI_endproc},
    {"cfi_fde_data", dot_cfi, CFI_fde_data},
    {"cfi_def_cfa", dot_cfi, DW_CFA_def_cfa},
    {"cfi_def_cfa_register", dot_cfi, DW_CFA_def_cfa_register},
    {"cfi_def_cfa_offset", dot_cfi, DW_CFA_def_cfa_offset},
    {"cfi_adjust_cfa_offset", dot_cfi, CFI_adjust_cfa_offset},
    {"cfi_offset", dot_cfi, DW_CFA_offset},
    {"cfi_rel_offset", dot_cfi, CFI_rel_offset},
    {"cfi_register", dot_cfi, DW_CFA_register},
    {"cfi_return_column", dot_cfi, CFI_return_column},
    {"cfi_restore", dot_cfi, DW_CFA_restore},
    {"cfi_undefined", dot_cfi, DW_CFA_undefined},
    {"cfi_same_value", dot_cfi, DW_CFA_same_value},
    {"cfi_remember_state", dot_cfi, DW_CFA_remember_state},
    {"cfi_restore_state", dot_cfi, DW_CFA_restore_state},
    {"cfi_window_save", dot_cfi, DW_CFA_ZOV_window_save},
    {"cfi_escape", dot_cfi, CFI_escape},
    {"cfi_signal_frame", dot_cfi, CFI_signal_frame},
    {"cfi_personality", dot_cfi, CFI_personality},
    {"cfi_personality_id", dot_cfi, CFI_personality_id},
    {"cfi_lsda", dot_cfi, CFI_lsda},
    {"cfi_val_encoded_addr", dot_cfi, CFI_val_encoded_addr},
    {"cfi_inline_lsda", dot_cfi, CFI_inline_lsda},
    {"cfi_label", dot_cfi, CFI_label},
    {"cfi_val_offset", dot_cfi, DW_CFA_val_offset},
    {nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------
// Output.

static void out_byte(int b) { frag_append_byte(b & 0xff); }
// Ten bytes are enough for any 64-bit value at 7 bits per byte.
static void out_uleb(value_word v) {
  unsigned char buf[10];
  emit_bytes(buf, encode_uleb128(buf, v));
}
static void out_sleb(offset_word v) {
  unsigned char buf[10];
  emit_bytes(buf, encode_sleb128(buf, v));
}
static void out_four(value_word v) { arm_store_number(frag_reserve_bytes(4), v, 4); }

// Emits a - b + add as an expression rather than a number, which lets callers name an end label
// that has not been placed yet.
static void emit_symbol_difference(symbol_entry* a, symbol_entry* b, int size, offset_word add = 0) {
  expression_value e;
  e.op = eop_subtract;
  e.add_symbol = a;
  e.op_symbol = b;
  e.add_number = add;
  emit_expression(&e, (unsigned)size);
}

// Dividing by -4 flips the sign: -8 gives 2 and 8 gives -2. Callers pick the signed opcode forms
// from the sign of the result or of the offset.
static offset_word factored(offset_word off) { return off / DATA_ALIGN; }

static void output_cfi_insn(const frame_instruction& i) {
  switch (i.kind) {
    case DW_CFA_advance_loc: {
      symbol_entry *from = i.label1, *to = i.label2;
      // Within one frag the distance is already fixed, so the shortest form can be chosen now.
      if (sym_frag(from) == sym_frag(to)) {
        address_word delta = sym_value(to) - sym_value(from);
        address_word units = delta / CODE_ALIGN;
        // Below 128 bytes the count is at most 63 and fits in the low six bits of the opcode. A
        // distance of 128 gives 64 and needs an operand byte, which lasts up to 510 bytes, or 255
        // units.
        if (delta < 128)
          out_byte(DW_CFA_advance_loc + (int)units);
        else if (delta <= 511) {
          out_byte(DW_CFA_advance_loc1);
          out_byte((int)units);
        } else if (delta <= 0x1ffff) {
          out_byte(DW_CFA_advance_loc2);
          arm_store_number(frag_reserve_bytes(2), units, 2);
        } else {
          out_byte(DW_CFA_advance_loc4);
          out_four(units);
        }
      } else {
        // Across frags the distance may still change, so the widest opcode goes out as a
        // placeholder with a variable part of up to four bytes. The subtype carries the code
        // alignment above its low three bits; eh_frame_convert_frag later rewrites the opcode and
        // fills in the operand.
        expression_value e;
        e.op = eop_subtract;
        e.add_symbol = to;
        e.op_symbol = from;
        symbol_entry* diff = expression_to_symbol(&e);
        // Frag and offset are noted before the opcode is written and the frag is closed, since
        // both must describe the opcode byte itself.
        frag_block* f = current_frag;
        address_word opcode_at = frag_current_offset();
        out_byte(DW_CFA_advance_loc4);
        frag_close_variable(fk_cfa, 4, 0, CODE_ALIGN << 3, diff, 0, nullptr);
        // The opcode's place is kept as frag and offset: contents may move.
        f->opcode_frag = f;
        f->offset = (offset_word)opcode_at;
      }
      break;
    }
    case DW_CFA_undefined:
    case DW_CFA_same_value:
    case DW_CFA_def_cfa_register:
      out_byte(i.kind);
      out_uleb(i.reg);
      break;
    case DW_CFA_register:
      out_byte(DW_CFA_register);
      out_uleb(i.reg);
      out_uleb(i.reg2);
      break;
    case DW_CFA_def_cfa:
      // The plain form holds an unsigned, unscaled offset; a negative one needs the signed form,
      // whose operand is scaled by the data alignment.
      if (i.offset >= 0) {
        out_byte(DW_CFA_def_cfa);
        out_uleb(i.reg);
        out_uleb((value_word)i.offset);
      } else {
        out_byte(DW_CFA_def_cfa_sf);
        out_uleb(i.reg);
        out_sleb(factored(i.offset));
      }
      break;
    case DW_CFA_def_cfa_offset:
      if (i.offset >= 0) {
        out_byte(DW_CFA_def_cfa_offset);
        out_uleb((value_word)i.offset);
      } else {
        out_byte(DW_CFA_def_cfa_offset_sf);
        out_sleb(factored(i.offset));
      }
      break;
    case DW_CFA_val_offset: {
      offset_word fo = factored(i.offset);
      if (fo >= 0) {
        out_byte(DW_CFA_val_offset);
        out_uleb(i.reg);
        out_uleb((value_word)fo);
      } else {
        out_byte(DW_CFA_val_offset_sf);
        out_uleb(i.reg);
        out_sleb(fo);
      }
      break;
    }
    case DW_CFA_offset: {
      offset_word fo = factored(i.offset);
      // A negative factored value means a save above the CFA, which only the signed form can
      // express.
      if (fo < 0) {
        out_byte(DW_CFA_offset_extended_sf);
        out_uleb(i.reg);
        out_sleb(fo);
      } else if (i.reg > 63) {
        out_byte(DW_CFA_offset_extended);
        out_uleb(i.reg);
        out_uleb((value_word)fo);
      } else {
        // Registers up to 63 fit into the opcode. Register 14 saved at -4 has a factored offset of
        // 1 and is written as the two bytes 0x8e 0x01.
        out_byte(DW_CFA_offset + (int)i.reg);
        out_uleb((value_word)fo);
      }
      break;
    }
    case DW_CFA_restore:
      if (i.reg > 63) {
        out_byte(DW_CFA_restore_extended);
        out_uleb(i.reg);
      } else {
        out_byte(DW_CFA_restore + (int)i.reg);
      }
      break;
    case DW_CFA_remember_state:
    case DW_CFA_restore_state:
    case DW_CFA_ZOV_window_save: out_byte(i.kind); break;
    case CFI_escape:
      for (const expression_value& e : i.escape) {
        // emit_expression takes a non-const pointer, and the same instruction may be written to
        // both sections, so it works on a copy.
        expression_value copy = e;
        emit_expression(&copy, 1);
      }
      break;
    case CFI_val_encoded_addr: {
      int size = encoding_size(i.encoding);
      out_byte(DW_CFA_val_expression);
      out_uleb(i.reg);
      expression_value e = i.exp;
      if (i.encoding == 0) {
        // The block length counts the operator byte plus the address: 1 + 4 = 5.
        out_uleb((value_word)size + 1);
        out_byte(DW_OP_addr);
        emit_expression(&e, (unsigned)size);
      } else {
        // Here the block also holds the encoding byte, so a four-byte value gives a length of 6.
        out_uleb((value_word)size + 2);
        out_byte(0xf1);
        out_byte(i.encoding);
        if ((i.encoding & 0x70) == 0x10) {
          // The label must sit directly before the value, because a pc-relative pointer is
          // measured from its own first byte.
          symbol_entry* here = symbol_new_fake_label_here();
          expression_value d;
          d.op = eop_subtract;
          d.add_symbol = expression_to_symbol(&e);
          d.op_symbol = here;
          emit_expression(&d, (unsigned)size);
        } else {
          emit_expression(&e, (unsigned)size);
        }
      }
      break;
    }
    case CFI_label: {
      symbol_entry* s = symbol_define_label(i.name.c_str());
      (void)s;
      break;
    }
    default: kesh_abort();
  }
}

// A common record (CIE) already written to the current section. Frames refer to it through the
// start label, and shared holds the leading instructions they need not repeat.
struct frame_common_record {
  symbol_entry* start;
  unsigned return_column;
  bool signal_frame;
  int per_encoding, lsda_encoding;
  expression_value personality;
  std::vector<frame_instruction> shared;
};

// Instructions move into the common record up to the first of these. An advance ends the rules
// that hold from the function's first address, and escapes, encoded addresses and labels are not
// compared for equality.
static bool breaks_sharing(int kind) {
  return kind == DW_CFA_advance_loc || kind == DW_CFA_remember_state || kind == CFI_escape ||
         kind == CFI_val_encoded_addr || kind == CFI_label;
}

static bool same_insn(const frame_instruction& a, const frame_instruction& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case DW_CFA_offset:
    case DW_CFA_def_cfa:
    case DW_CFA_val_offset: return a.reg == b.reg && a.offset == b.offset;
    case DW_CFA_register: return a.reg == b.reg && a.reg2 == b.reg2;
    case DW_CFA_def_cfa_offset: return a.offset == b.offset;
    case DW_CFA_remember_state:
    case DW_CFA_restore_state:
    case DW_CFA_ZOV_window_save: return true;
    // The remaining shareable kinds, such as undefined and same_value, are fully described by one
    // register.
    default:
      if (breaks_sharing(a.kind)) return false;
      return a.reg == b.reg;
  }
}

// Holds records of one section only; it is cleared before each section so that no frame refers to
// a record in the other one.
static std::vector<frame_common_record> written_cies;

static void output_cie(frame_common_record& cie, bool eh) {
  cie.start = symbol_new_fake_label_here();
  symbol_entry* end = symbol_new_fake_label();
  // The length leaves out its own four bytes, hence the -4: a record of 20 bytes stores 16.
  emit_symbol_difference(end, cie.start, 4, -4);
  symbol_entry* after_length = symbol_new_fake_label_here();
  (void)after_length;
  // The id tells a common record from a frame description, and the two section formats use
  // different values for it.
  out_four(eh ? 0 : 0xffffffff);
  out_byte(1);
  if (eh) {
    // The letters announce the augmentation data in order, so P, L and R must match the sequence
    // in which the bytes are written below. S has no data.
    std::string aug = "z";
    if (cie.per_encoding != 255) aug += 'P';
    if (cie.lsda_encoding != 255) aug += 'L';
    aug += 'R';
    if (cie.signal_frame) aug += 'S';
    emit_bytes(aug.c_str(), aug.size() + 1);
  } else {
    if (cie.signal_frame) out_byte('S');
    out_byte(0);
  }
  out_uleb(CODE_ALIGN);
  out_sleb(DATA_ALIGN);
  out_byte((int)cie.return_column);
  if (eh) {
    // One byte for R, one for L, and one plus the pointer size for P. With a four-byte personality
    // and an LSDA this makes 1 + 5 + 1 = 7.
    value_word aug_len = 1;
    if (cie.per_encoding != 255) aug_len += 1 + encoding_size(cie.per_encoding);
    if (cie.lsda_encoding != 255) aug_len += 1;
    out_uleb(aug_len);
    if (cie.per_encoding != 255) {
      out_byte(cie.per_encoding);
      expression_value e = cie.personality;
      int size = encoding_size(cie.per_encoding);
      if ((cie.per_encoding & 0x70) == 0x10) {
        symbol_entry* here = symbol_new_fake_label_here();
        expression_value d;
        d.op = eop_subtract;
        d.add_symbol = expression_to_symbol(&e);
        d.op_symbol = here;
        emit_expression(&d, (unsigned)size);
      } else {
        emit_expression(&e, (unsigned)size);
      }
    }
    if (cie.lsda_encoding != 255) out_byte(cie.lsda_encoding);
    // Tells readers that code addresses are four-byte, signed and pc-relative. The start address
    // emitted in output_fde has to keep to this form.
    out_byte(0x1b);
  }
  for (const frame_instruction& i : cie.shared) output_cfi_insn(i);
  // Padding comes before the end label is placed, so the length covers the nops.
  frag_pad_to_alignment(2, DW_CFA_nop, 0);
  symbol_set_to_here(end);
}

// Finds or writes a common record for the frame and returns how many of the frame's leading
// instructions it covers; output_fde starts after those.
static size_t select_cie_for_fde(frame_record* f, bool eh, frame_common_record** out) {
  for (frame_common_record& c : written_cies) {
    if (c.return_column != f->return_column || c.signal_frame != f->signal_frame ||
        c.per_encoding != f->per_encoding || c.lsda_encoding != f->lsda_encoding)
      continue;
    if (f->per_encoding != 255) {
      if (c.personality.op != f->personality.op || c.personality.add_number != f->personality.add_number) continue;
      if (f->personality.op == eop_symbol && c.personality.add_symbol != f->personality.add_symbol) continue;
    }
    if (c.shared.size() > f->insns.size()) continue;
    bool match = true;
    for (size_t k = 0; k < c.shared.size() && match; ++k) match = same_insn(c.shared[k], f->insns[k]);
    if (!match) continue;
    // The frame's next instruction must be one that ends sharing. If the record holds one CFA rule
    // and the frame opens with that rule plus a register save, a new record with both is made
    // instead.
    if (c.shared.size() < f->insns.size() && !breaks_sharing(f->insns[c.shared.size()].kind)) continue;
    *out = &c;
    return c.shared.size();
  }
  frame_common_record c;
  c.return_column = f->return_column;
  c.signal_frame = f->signal_frame;
  c.per_encoding = f->per_encoding;
  c.lsda_encoding = f->lsda_encoding;
  c.personality = f->personality;
  size_t k = 0;
  while (k < f->insns.size() && !breaks_sharing(f->insns[k].kind)) c.shared.push_back(f->insns[k++]);
  // Writing sets the start label, so it has to precede the copy into the list. The pointer handed
  // back stays good only until the next record is added.
  output_cie(c, eh);
  written_cies.push_back(c);
  *out = &written_cies.back();
  return k;
}

static void output_fde(frame_record* f, bool eh) {
  if (!f->end) {
    report_error("open CFI at the end of file; missing .cfi_endproc directive");
    // An empty range lets output finish after the error; with the end now set, a second section
    // does not report the frame again.
    f->end = f->start;
  }
  frame_common_record* cie;
  // Comes before this entry's own labels, because it may write a whole common record to the
  // section.
  size_t first = select_cie_for_fde(f, eh, &cie);
  symbol_entry* start = symbol_new_fake_label_here();
  symbol_entry* end = symbol_new_fake_label();
  emit_symbol_difference(end, start, 4, -4);
  if (eh) {
    symbol_entry* here = symbol_new_fake_label_here();
    // In .eh_frame this field is the distance back from itself to the common record.
    emit_symbol_difference(here, cie->start, 4);
    symbol_entry* here2 = symbol_new_fake_label_here();
    emit_symbol_difference(f->start, here2, 4);
    emit_symbol_difference(f->end, f->start, 4);
    int lsize = f->lsda_encoding != 255 ? encoding_size(f->lsda_encoding) : 0;
    // The z augmentation requires this length even when there is no LSDA and it is zero.
    out_uleb((value_word)lsize);
    if (lsize) {
      expression_value e = f->lsda;
      if ((f->lsda_encoding & 0x70) == 0x10) {
        symbol_entry* h = symbol_new_fake_label_here();
        expression_value d;
        d.op = eop_subtract;
        d.add_symbol = expression_to_symbol(&e);
        d.op_symbol = h;
        emit_expression(&d, (unsigned)lsize);
      } else {
        emit_expression(&e, (unsigned)lsize);
      }
    }
  } else {
    // In .debug_frame the common record and the start address are given as plain symbol values,
    // not as distances.
    expression_value e;
    e.op = eop_symbol;
    e.add_symbol = cie->start;
    emit_expression(&e, 4);
    expression_value s;
    s.op = eop_symbol;
    s.add_symbol = f->start;
    emit_expression(&s, 4);
    emit_symbol_difference(f->end, f->start, 4);
  }
  // Skips what the common record already states.
  for (size_t k = first; k < f->insns.size(); ++k) output_cfi_insn(f->insns[k]);
  frag_pad_to_alignment(2, DW_CFA_nop, 0);
  symbol_set_to_here(end);
}

void cfi_write_frame_sections() {
  if (frames.empty()) return;
  // While set, eh_frame_watch_data declines the values written here, so its state follows
  // hand-written data only.
  watcher_off = true;
  section_ref saved = current_section;
  int saved_sub = current_subsection;
  if (cfi_sections_union & SECTION_EH) {
    section_ref eh = section_by_name(".eh_frame", false);
    eh->sh_type = 1;
    eh->sh_flags = 0x2;
    eh->flags = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_READONLY | OZMO_SEC_DATA | OZMO_SEC_RELOC;
    subsection_enter(eh, 0);
    section_raise_alignment(eh, 2);
    written_cies.clear();
    for (frame_record* f : frames)
      if (f->sections & SECTION_EH) output_fde(f, true);
  }
  if (cfi_sections_union & SECTION_DEBUG) {
    section_ref dbg = section_by_name(".debug_frame", false);
    dbg->sh_type = 1;
    dbg->sh_flags = 0;
    dbg->flags = OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING | OZMO_SEC_RELOC;
    subsection_enter(dbg, 0);
    section_raise_alignment(dbg, 2);
    written_cies.clear();
    for (frame_record* f : frames)
      if (f->sections & SECTION_DEBUG) {
        // The .debug_frame records carry no personality or LSDA. This overwrites the frame's
        // settings, so the .eh_frame pass has to run first.
        f->per_encoding = f->lsda_encoding = 255;
        output_fde(f, false);
      }
  }
  watcher_off = false;
  switch_to_subsection(saved, saved_sub);
}

// The source-data watcher: in .eh_frame and .debug_frame contents written by
// the source itself, a DW_CFA_advance_loc4 is shortened to the smallest
// advance that holds its delta.
namespace {
// Each state names the last thing seen, so the value handled under it is the next one in the
// entry. The address range, for instance, arrives under WATCH_SAW_PC_BEGIN.
enum watch_state_kind {
  WATCH_IDLE, WATCH_SAW_SIZE, WATCH_SAW_CIE_OFFSET, WATCH_SAW_PC_BEGIN, WATCH_SEEKING_AUG_SIZE,
  WATCH_SKIPPING_AUG, WATCH_WAIT_LOC4, WATCH_SAW_LOC4, WATCH_ERROR
};
// Kept for each of the two section kinds and carried from entry to entry; the common record is
// examined once and its result reused.
struct watch_state {
  watch_state_kind state = WATCH_IDLE;
  symbol_entry* entry_end = nullptr;
  bool cie_examined = false;
  int code_alignment = 0;
  bool augmentation_z = false;
  bool cie_bad = false;
  offset_word skip = 0;
  frag_block* loc4_frag = nullptr;
  address_word loc4_offset = 0;
};
watch_state eh_watch, debug_watch;
}  // namespace

// Reads the common record at the start of the section's first frag.
static void examine_cie(watch_state* d, bool eh) {
  // Set before any early return, so a bad record is not examined again and keeps blocking the
  // watch.
  d->cie_examined = true;
  frag_block* f = current_section->chains ? current_section->chains->first : nullptr;
  if (!f) {
    d->cie_bad = true;
    return;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(f->contents);
  // The frag still being filled counts its bytes in written, a closed one in fixed_size.
  size_t n = f == current_frag ? f->written : f->fixed_size;
  size_t i = 8;
  // Ten bytes cover the length, the id, the version and the first augmentation character.
  if (n < 10) {
    d->cie_bad = true;
    return;
  }
  uint32_t id = target_big_endian ? (uint32_t)p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]
                                  : (uint32_t)p[7] << 24 | p[6] << 16 | p[5] << 8 | p[4];
  if (id != (eh ? 0u : 0xffffffffu) || p[i] != 1) {
    d->cie_bad = true;
    return;
  }
  ++i;
  std::string augmentation;
  while (i < n && p[i] && augmentation.size() < 9) augmentation.push_back((char)p[i++]);
  // No terminator within the limit or the available bytes means that the following fields cannot
  // be located.
  if (i >= n || p[i]) {
    d->cie_bad = true;
    return;
  }
  ++i;
  // The old "eh" augmentation puts a four-byte value before the code alignment.
  if (augmentation == "eh") i += 4;
  else if (!augmentation.empty() && augmentation[0] != 'z') {
    d->cie_bad = true;
    return;
  }
  d->augmentation_z = !augmentation.empty() && augmentation[0] == 'z';
  if (i >= n) {
    d->cie_bad = true;
    return;
  }
  // A set high bit means a ULEB128 of several bytes. It is stored as 0, which watched_difference
  // accepts in neither of its forms.
  d->code_alignment = (p[i] & 0x80) ? 0 : p[i];
}

static void set_opcode(watch_state* d, int opcode) { d->loc4_frag->contents[d->loc4_offset] = (char)opcode; }

// A difference of two labels, or that difference divided by the code
// alignment (or shifted right by its logarithm), as an advance frag.
static bool watched_difference(watch_state* d, expression_value* e) {
  expression_value diff = *e;
  int alignment = 1;
  // With a code alignment of 2, both (b - a) / 2 and (b - a) >> 1 match, as 1 << 1 is 2. The inner
  // difference is then used, and the division is left to cfa_delta.
  if (d->code_alignment > 1 && (e->op == eop_divide || e->op == eop_rshift) && e->op_symbol &&
      sym_is_constant(e->op_symbol) && sym_section(e->op_symbol) == absolute_section) {
    offset_word by = e->op_symbol->value.add_number;
    bool matches = e->op == eop_divide ? by == d->code_alignment : (1 << by) == d->code_alignment;
    if (!matches || !e->add_symbol || e->add_symbol->value.op != eop_subtract) return false;
    diff = e->add_symbol->value;
    alignment = d->code_alignment;
  } else if (!(e->op == eop_subtract && d->code_alignment == 1)) {
    return false;
  }
  symbol_entry* sym = expression_to_symbol(&diff);
  frag_block* f = current_frag;
  frag_close_variable(fk_cfa, 4, 0, alignment << 3, sym, 0, nullptr);
  // The opcode may lie in an earlier frag than the operand, so its own place is recorded.
  f->opcode_frag = d->loc4_frag;
  f->offset = (offset_word)d->loc4_offset;
  return true;
}

// Returns true when the value has been dealt with here and needs no writing. On false the value is
// still to be written, in *count bytes, which may have been lowered; a *count of 0 stands for a
// LEB128.
bool eh_frame_watch_data(expression_value* e, unsigned* count) {
  if (options.traditional_format || watcher_off || current_section->pseudo) return false;
  const std::string& name = current_section->name;
  watch_state* d;
  bool eh;
  if (name.rfind(".eh_frame", 0) == 0 && name[9] != '_') {
    d = &eh_watch;
    eh = true;
  } else if (name.rfind(".debug_frame", 0) == 0) {
    d = &debug_watch;
    eh = false;
  } else {
    return false;
  }
  // Once the end label is defined the entry is over, and this also leads out of WATCH_ERROR.
  if (d->state != WATCH_IDLE && d->entry_end && sym_is_defined(d->entry_end)) d->state = WATCH_IDLE;
  switch (d->state) {
    case WATCH_IDLE:
      // An entry is recognised by a four-byte length given through a symbol or a difference whose
      // end is still undefined; a literal number is not followed.
      if (*count == 4 && ((e->op == eop_symbol && e->add_symbol) ||
                          (e->op == eop_subtract && e->add_symbol && !sym_is_defined(e->add_symbol)))) {
        d->state = WATCH_SAW_SIZE;
        d->entry_end = e->add_symbol;
      }
      break;
    case WATCH_SAW_SIZE:
      // A common record has its id here, a frame description the offset of
      // its common record; only frame descriptions are watched further.
      if (e->op == eop_constant && (value_word)e->add_number == (eh ? 0u : 0xffffffffu))
        d->state = WATCH_ERROR;
      else
        d->state = WATCH_SAW_CIE_OFFSET;
      break;
    case WATCH_SAW_CIE_OFFSET: d->state = WATCH_SAW_PC_BEGIN; break;
    case WATCH_SAW_PC_BEGIN:
      // Delayed until the first frame description, when the common record at the section's start
      // can be read back.
      if (!d->cie_examined) examine_cie(d, eh);
      if (d->cie_bad)
        d->state = WATCH_ERROR;
      else
        d->state = d->augmentation_z ? WATCH_SEEKING_AUG_SIZE : WATCH_WAIT_LOC4;
      break;
    case WATCH_SEEKING_AUG_SIZE:
      if (e->op != eop_constant) {
        d->state = WATCH_ERROR;
        break;
      }
      d->skip = e->add_number;
      if (*count == 1 && (d->skip & 0x80)) {
        d->state = WATCH_ERROR;  // a hand-written ULEB128 of more than one byte
        break;
      }
      d->state = d->skip == 0 ? WATCH_WAIT_LOC4 : d->skip < 0 ? WATCH_ERROR : WATCH_SKIPPING_AUG;
      break;
    case WATCH_SKIPPING_AUG:
      // Each value uses up its size. Eight bytes of augmentation followed by two four-byte values
      // end exactly at 0, whereas going below 0 means a value straddles the end, and watching
      // stops.
      d->skip -= *count ? (offset_word)*count
                        : e->op == eop_constant ? leb128_size((value_word)e->add_number, false) : 1;
      d->state = d->skip == 0 ? WATCH_WAIT_LOC4 : d->skip < 0 ? WATCH_ERROR : WATCH_SKIPPING_AUG;
      break;
    case WATCH_WAIT_LOC4:
      if (*count == 1 && e->op == eop_constant && e->add_number == DW_CFA_advance_loc4) {
        // The opcode is not written yet, so the current offset is where it will land.
        d->loc4_frag = current_frag;
        d->loc4_offset = frag_current_offset();
        d->state = WATCH_SAW_LOC4;
      }
      break;
    case WATCH_SAW_LOC4:
      // Reset first, so that every way out of this case waits for the next advance.
      d->state = WATCH_WAIT_LOC4;
      if (*count != 4) break;
      if (e->op == eop_constant) {
        value_word v = (value_word)e->add_number;
        // Constants here are already in code-alignment units. A value of 40 folds into the opcode
        // and drops the operand; 300 becomes advance_loc2 with two bytes.
        if (v < 64) {
          set_opcode(d, DW_CFA_advance_loc + (int)v);
          return true;
        }
        if (v < 256) {
          set_opcode(d, DW_CFA_advance_loc1);
          *count = 1;
        } else if (v < 65536) {
          set_opcode(d, DW_CFA_advance_loc2);
          *count = 2;
        }
        break;
      }
      return watched_difference(d, e);
    case WATCH_ERROR: break;
  }
  return false;
}

// The subtype above its low three bits is the divisor: 2 << 3 = 16 yields 2, and 1 << 3 yields 1.
static offset_word cfa_delta(frag_block* f) {
  value_word v = resolve_symbol_value(f->symbol);
  return (offset_word)(v / (value_word)(f->subtype >> 3));
}

// Operand bytes beside the opcode: 63 needs none, 64 needs one, 256 two and 65536 four.
static int cfa_size_for(offset_word delta) { return delta < 64 ? 0 : delta < 256 ? 1 : delta < 65536 ? 2 : 4; }

int eh_frame_estimate_size_before_relax(frag_block* f) {
  int size = cfa_size_for(cfa_delta(f));
  f->subtype = (f->subtype & ~7) | size;
  return size;
}

// Returns the change in size, which may be negative. If the subtype goes from 17 to 18, the
// operand grew from one byte to two and the result is 1.
int eh_frame_relax_step(frag_block* f) {
  int old = f->subtype & 7;
  int size = cfa_size_for(cfa_delta(f));
  f->subtype = (f->subtype & ~7) | size;
  return size - old;
}

void eh_frame_convert_frag(frag_block* f) {
  offset_word delta = cfa_delta(f);
  int size = f->subtype & 7;
  frag_block* holder = f->opcode_frag ? f->opcode_frag : f;
  // Read the opcode's place before the end of the function, where offset is cleared.
  char* opcode = holder->contents + f->offset;
  switch (size) {
    case 0:
      kesh_assert(delta < 64);
      *opcode = (char)(DW_CFA_advance_loc + delta);
      break;
    case 1:
      *opcode = DW_CFA_advance_loc1;
      f->contents[f->fixed_size] = (char)delta;
      break;
    case 2:
      *opcode = DW_CFA_advance_loc2;
      arm_store_number(f->contents + f->fixed_size, (value_word)delta, 2);
      break;
    // The opcode is already advance_loc4, so only the operand is stored.
    default:
      arm_store_number(f->contents + f->fixed_size, (value_word)delta, 4);
      break;
  }
  // The operand joins the fixed part and the frag becomes an ordinary fill, with no variable part
  // left.
  f->fixed_size += (address_word)size;
  f->written = f->fixed_size;
  f->kind = fk_fill;
  f->variable_size = 0;
  f->offset = 0;
}
