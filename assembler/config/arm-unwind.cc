// Unwind directives: per-function unwinding instructions written into the
// index (.ARM.exidx) and table (.ARM.extab) sections.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "arm-backend.h"
#include "dwarf/leb128.h"
#include "elf/elf.h"

namespace {

// Turns the unwinding directives of one function at a time into an ARM exception index entry and,
// where needed, a table entry. The handlers s_arm_unwind_* share the state below: .fnstart resets
// it, the directives that follow add opcodes and stack offsets, and .fnend writes the index entry
// and closes the function. Opcodes are gathered in prologue order and written out backwards,
// because unwinding undoes the last prologue step first. Stack adjustments and the frame pointer
// are held back until a later opcode or the end of the function needs them. The table entry is
// made by .handlerdata if present, otherwise by .fnend.
struct unwind_state {
  symbol_entry* start = nullptr;
  // Null until a table entry is made; .fnend reads this to tell whether .handlerdata has already
  // done it.
  symbol_entry* table_entry = nullptr;
  symbol_entry* personality = nullptr;
  // -1 while nothing is chosen, -2 for a frame that cannot be unwound, 0 to 2 for a standard
  // routine.
  int personality_index = -1;
  // Where assembly stood before the switch to the table section, so that .fnend can go back there.
  section_ref saved_section = nullptr;
  int saved_subsection = 0;
  section_ref code_section = nullptr;  // where .fnstart was: the function's code
  std::vector<unsigned char> opcodes;  // in directive order, each instruction lowest byte first
  // Bytes the prologue has taken from the stack so far, counting saves as well as pads.
  offset_word frame_size = 0;
  // Bytes from .pad that have no opcode yet.
  offset_word pending_offset = 0;
  // The value frame_size would have at the address fp_reg points to.
  offset_word fp_offset = 0;
  // 13 (sp) means that no other register has taken over as the base.
  int fp_reg = 13;
  bool fp_used = false;
  // True from .unwind_movsp until the next append_opcode; .save uses it to spot a saved copy of
  // the old sp.
  bool sp_restored = false;
};

unwind_state unwind;
// One bit mask for each index section, bit n being set once that section refers to standard
// routine n.
std::vector<std::pair<section_ref, unsigned>> personality_masks;

void emit_stack_adjust(offset_word offset);

// Pending padding goes in first, since it came earlier in the prologue. A two-byte opcode is
// stored low byte first, so the backwards write puts its high byte in front: 0x8e80 is stored as
// 80 8e and read as 8e 80.
void append_opcode(unsigned op, int length) {
  if (unwind.pending_offset) {
    offset_word o = unwind.pending_offset;
    // Cleared before the call, so that the same bytes are not counted twice.
    unwind.pending_offset = 0;
    emit_stack_adjust(o);
  }
  unwind.sp_restored = false;
  unwind.opcodes.push_back((unsigned char)(op & 0xff));
  if (length == 2) unwind.opcodes.push_back((unsigned char)(op >> 8));
}

void push_raw(unsigned char b) { unwind.opcodes.push_back(b); }

// Picks the shortest form for a multiple of 4; zero adds nothing. Multi-byte forms are pushed in
// reverse, as the entry is written from the end. It uses push_raw because append_opcode calls this
// function.
void emit_stack_adjust(offset_word offset) {
  if (offset > 0x200) {
    unsigned char bytes[10];
    // For 0x408 the operand is (0x408 - 0x204) >> 2 = 0x81, in ULEB128 81 01; pushed as 01 81 b2,
    // it is read as b2 81 01.
    int n = (int)dwarf::encode_uleb128(bytes, (value_word)(offset - 0x204) >> 2);
    for (int i = n - 1; i >= 0; --i) push_raw(bytes[i]);
    push_raw(0xb2);
  } else if (offset > 0x100) {
    // 0x108 gives 01 and 3f: 0x3f adds 0x100 and 0x01 adds 8.
    push_raw((unsigned char)((offset - 0x104) >> 2));
    push_raw(0x3f);
  } else if (offset > 0) {
    push_raw((unsigned char)((offset - 4) >> 2));
  } else if (offset < 0) {
    offset_word m = -offset;
    // One opcode subtracts at most 0x100, so -0x104 becomes 7f (0x100) and 40 (4).
    while (m > 0x100) {
      push_raw(0x7f);
      m -= 0x100;
    }
    push_raw((unsigned char)(0x40 | ((m - 4) >> 2)));
  }
}

void flush_pending() {
  offset_word o = unwind.pending_offset;
  unwind.pending_offset = 0;
  emit_stack_adjust(o);
}

void check_open() {
  if (!unwind.start) report_error("missing .fnstart before unwinding directive");
}

// On failure the error is already reported, the line is skipped and *value is left untouched, so
// callers just return.
bool read_unwind_immediate(offset_word* value) {
  skip_blanks();
  if (*input_pointer != '#' && *input_pointer != '$') {
    report_error("expected #constant");
    ignore_rest_of_line();
    return false;
  }
  ++input_pointer;
  expression_value e;
  expression(&e);
  if (e.op != eop_constant) {
    report_error("expected #constant");
    ignore_rest_of_line();
    return false;
  }
  *value = e.add_number;
  return true;
}

void close_opcodes() {
  if (unwind.fp_used) {
    // With .save {r11, lr} then .setfp r11, sp, #4, frame_size is 8 and fp_offset 4, so the
    // adjustment is -4. A later .pad raises both pending_offset and frame_size and so cancels out:
    // once sp is reloaded from the frame pointer, that padding no longer matters.
    unwind.pending_offset += unwind.fp_offset - unwind.frame_size;
    flush_pending();
    // Appended last so that it is read first: sp is set from the frame pointer, then adjusted.
    append_opcode(0x90u | (unsigned)unwind.fp_reg, 1);
  } else {
    flush_pending();
  }
}

void enter_table_section(section_ref code, bool index) {
  std::string name = code->name;
  std::string prefix = index ? ".ARM.exidx" : ".ARM.extab";
  // .text gives plain .ARM.exidx, while .text.f gives .ARM.exidx.text.f.
  std::string section_name = name == ".text" ? prefix : prefix + name;
  uint32_t flags = elf::SHF_ALLOC;
  const char* group = nullptr;
  bool linkonce = false;
  // Unwind data joins the group of its code, so that the linker keeps or drops them together.
  if (code->has_group) {
    flags |= elf::SHF_GROUP;
    group = code->group_name.c_str();
    linkonce = true;
  }
  elf_enter_section(section_name.c_str(), index ? elf::SHT_ARM_EXIDX : elf::SHT_PROGBITS, 0, flags, 0, group,
                    linkonce, false);
  // The section link of an index section names the code it describes.
  if (index) current_section->link = code;
}

// Adds an empty mask on first use. The reference holds only until another section is added, as
// push_back may move the elements.
unsigned& personality_mask(section_ref s) {
  for (auto& m : personality_masks)
    if (m.first == s) return m.second;
  personality_masks.push_back({s, 0});
  return personality_masks.back().second;
}

// Returns 0 with a table entry made, 1 for "cannot unwind" or an error, or an inline word.
uint32_t create_unwind_entry(bool have_data) {
  // Must come before the count is taken, since it may add opcodes.
  close_opcodes();
  unwind.saved_section = current_section;
  unwind.saved_subsection = current_subsection;
  size_t count = unwind.opcodes.size();
  long size;
  if (unwind.personality) {
    if (unwind.personality_index != -1) {
      report_error("attempt to recreate an unwind entry");
      return 1;
    }
    // The extra byte holds the number of further opcode words.
    size = (long)count + 1;
  } else {
    if (unwind.personality_index == -2) {
      if (have_data) report_error("handlerdata in cantunwind frame");
      return 1;
    }
    // Stored back in the state because .fnend needs the number to refer to the routine. Routine 0
    // has room for three opcode bytes.
    if (unwind.personality_index == -1) unwind.personality_index = count > 3 ? 1 : 0;
    if (unwind.personality_index == 0) {
      if (count > 3) report_error("too many unwind opcodes for personality routine 0");
      if (!have_data) {
        // .save {r4, lr} alone has the opcode a8 and gives 0x80a8b0b0; the unused bytes hold b0,
        // the "finish" opcode.
        uint32_t word = 0x80u << 24;
        int shift = 16;
        for (size_t i = count; i > 0 && shift >= 0; --i, shift -= 8) word |= (uint32_t)unwind.opcodes[i - 1] << shift;
        for (; shift >= 0; shift -= 8) word |= 0xb0u << shift;
        return word;
      }
      // Three opcodes fit in the first word, so no further words are needed.
      size = 0;
    } else {
      // The first word holds two opcodes. Five opcodes leave 3 bytes, hence one more word; with
      // fewer than two the rounding below still gives 0.
      size = (long)count - 2;
    }
  }
  long words = (size + 3) / 4;
  // The word count is written into a single byte.
  if (words > 255) {
    report_error("too many unwind opcodes");
    return 1;
  }
  enter_table_section(unwind.code_section ? unwind.code_section : unwind.saved_section, false);
  frag_pad_to_alignment(2, 0, 0);
  section_raise_alignment(current_section, 2);
  arm_enter_mapping_state_data();
  // Taken after the alignment, so that the index entry points at the first word of the entry and
  // not at padding.
  unwind.table_entry = expr_symbol_for_dot();
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes((size_t)(4 * words + 4));
  memset(p, 0, (size_t)(4 * words + 4));
  std::vector<uint32_t> out((size_t)words + 1, 0);
  int word_index = 0, shift;
  if (unwind.personality) {
    // Word 0 is a relative reference to the custom routine, so the opcodes start in word 1, after
    // the count byte.
    fixup_create(f, (address_word)(p - f->contents), 4, unwind.personality, 0, true, OZMO_RELOC_ARM_PREL31);
    word_index = 1;
    out[1] = (uint32_t)(words > 0 ? words - 1 : 0) << 24;
    shift = 16;
  } else if (unwind.personality_index == 0) {
    out[0] = 0x80u << 24;
    shift = 16;
  } else if (unwind.personality_index == 1 || unwind.personality_index == 2) {
    out[0] = ((0x80u + (uint32_t)unwind.personality_index) << 8 | (uint32_t)words) << 16;
    shift = 8;
  } else {
    // Only the routines 0 to 2 have a table layout: refused when the index was read.
    report_internal_failure(__FILE__, __LINE__, "create_unwind_entry");
  }
  for (size_t i = count; i > 0; --i) {
    if (shift < 0) {
      // Bytes beyond the entry's words (too many for personality routine 0,
      // already reported) are not written.
      if ((size_t)++word_index >= out.size()) break;
      shift = 24;
    }
    out[(size_t)word_index] |= (uint32_t)unwind.opcodes[i - 1] << shift;
    shift -= 8;
  }
  // The word count was rounded up, so just the last word can have free bytes.
  while (shift >= 0 && word_index < (int)out.size()) {
    out[(size_t)word_index] |= 0xb0u << shift;
    shift -= 8;
  }
  size_t total = unwind.personality ? (size_t)words + 1 : (size_t)words + 1;
  for (size_t i = 0; i < total && i < out.size(); ++i) {
    // The fixup fills this word.
    if (unwind.personality && i == 0) continue;
    arm_store_number(p + 4 * i, out[i], 4);
  }
  // A zero word ends an entry without handler data. After .handlerdata the table section stays
  // current, so the data written next in the source follows the entry directly.
  if (!have_data) {
    char* z = frag_reserve_bytes(4);
    memset(z, 0, 4);
  }
  return 0;
}

}  // namespace

void s_arm_unwind_fnstart(int) {
  demand_empty_rest_of_line();
  if (unwind.start) {
    report_error("duplicate .fnstart directive");
    return;
  }
  unwind.start = expr_symbol_for_dot();
  unwind.code_section = current_section;
  unwind.opcodes.clear();
  unwind.table_entry = nullptr;
  unwind.personality = nullptr;
  unwind.personality_index = -1;
  unwind.frame_size = 0;
  unwind.fp_offset = 0;
  unwind.fp_reg = 13;
  unwind.fp_used = false;
  unwind.sp_restored = false;
}

void s_arm_unwind_handlerdata(int) {
  demand_empty_rest_of_line();
  check_open();
  if (unwind.table_entry) report_error("duplicate .handlerdata directive");
  create_unwind_entry(true);
}

void s_arm_unwind_fnend(int) {
  demand_empty_rest_of_line();
  if (!unwind.start) {
    report_error(".fnend directive without .fnstart");
    return;
  }
  uint32_t result = 0;
  section_ref code = current_section;
  int code_sub = current_subsection;
  if (!unwind.table_entry) {
    // Returns 0 when a table entry was made; any other value goes straight into the second index
    // word.
    result = create_unwind_entry(false);
  } else {
    code = unwind.saved_section;
    code_sub = unwind.saved_subsection;
  }
  if (unwind.table_entry || result != 0) {
    if (unwind.saved_section) {
      code = unwind.saved_section;
      code_sub = unwind.saved_subsection;
    }
  }
  // The index entry belongs to the function's code section, even when .fnend
  // is written in another one (a jump table's .rodata before it).
  enter_table_section(unwind.code_section ? unwind.code_section : code, true);
  frag_pad_to_alignment(2, 0, 0);
  section_raise_alignment(current_section, 2);
  arm_enter_mapping_state_data();
  frag_block* f = current_frag;
  char* p = frag_reserve_bytes(8);
  memset(p, 0, 8);
  address_word where = (address_word)(p - f->contents);
  // An index entry is two words: a relative reference to the function start, then the inline
  // opcodes, 1 for "cannot unwind", or a relative reference to the table entry.
  fixup_create(f, where, 4, unwind.start, 0, true, OZMO_RELOC_ARM_PREL31);
  int index = unwind.personality_index;
  if (!unwind.personality && index >= 0 && index <= 2) {
    unsigned& mask = personality_mask(current_section);
    if (!(mask & (1u << index))) {
      static const char* const names[] = {"__aeabi_unwind_cpp_pr0", "__aeabi_unwind_cpp_pr1", "__aeabi_unwind_cpp_pr2"};
      symbol_entry* routine = symbol_lookup_or_create(names[index]);
      // A zero-size reference changes no bytes but makes the linker bring in the routine. The mask
      // limits it to one for each routine and index section.
      fixup_create(f, where, 0, routine, 0, true, OZMO_RELOC_NONE);
      mask |= 1u << index;
    }
  }
  if (result != 0)
    arm_store_number(p + 4, result, 4);
  else
    fixup_create(f, where + 4, 4, unwind.table_entry, 0, true, OZMO_RELOC_ARM_PREL31);
  switch_to_subsection(code, code_sub);
  // Lets the next .fnstart through.
  unwind.start = nullptr;
}

void s_arm_unwind_cantunwind(int) {
  demand_empty_rest_of_line();
  check_open();
  if (unwind.personality || unwind.personality_index != -1)
    report_error("personality routine specified for cantunwind frame");
  unwind.personality_index = -2;
}

void s_arm_unwind_personalityindex(int) {
  check_open();
  if (unwind.personality || unwind.personality_index != -1) report_error("duplicate .personalityindex directive");
  expression_value e;
  expression(&e);
  // Only the routines 0 to 2 have a table layout; a larger index is refused here
  // rather than failing when the entry is written.
  if (e.op != eop_constant || e.add_number < 0 || e.add_number > 2) {
    report_error("bad personality routine number");
    ignore_rest_of_line();
    return;
  }
  unwind.personality_index = (int)e.add_number;
  demand_empty_rest_of_line();
}

void s_arm_unwind_personality(int) {
  check_open();
  if (unwind.personality || unwind.personality_index != -1) report_error("duplicate .personality directive");
  char* name;
  char c = read_name_in_place(&name);
  unwind.personality = symbol_lookup_or_create(name);
  put_back_name_end(c);
  demand_empty_rest_of_line();
}

void s_arm_unwind_pad(int) {
  check_open();
  offset_word offset;
  if (!read_unwind_immediate(&offset)) return;
  // Stack opcodes count in words.
  if (offset & 3) {
    report_error("stack increment must be multiple of 4");
    ignore_rest_of_line();
    return;
  }
  unwind.frame_size += offset;
  // Adjacent pads merge: 8 and 16 bytes become the single opcode 05 for 24.
  unwind.pending_offset += offset;
  demand_empty_rest_of_line();
}

void s_arm_unwind_setfp(int) {
  check_open();
  int fp = reg_lookup_core(&input_pointer);
  skip_blanks();
  int sp = -1;
  if (*input_pointer == ',') {
    ++input_pointer;
    sp = reg_lookup_core(&input_pointer);
  }
  if (fp < 0 || sp < 0) {
    report_error("expected <reg>, <reg>");
    ignore_rest_of_line();
    return;
  }
  offset_word offset = 0;
  skip_blanks();
  if (*input_pointer == ',') {
    ++input_pointer;
    if (!read_unwind_immediate(&offset)) return;
  }
  if (sp != 13 && sp != unwind.fp_reg) {
    report_error("register must be either sp or set by a previousunwind_movsp directive");
    ignore_rest_of_line();
    return;
  }
  unwind.fp_reg = fp;
  unwind.fp_used = true;
  // No opcode is added here; close_opcodes works from the last values set. A frame pointer based
  // on an earlier one is measured from that one's offset.
  unwind.fp_offset = sp == 13 ? unwind.frame_size - offset : unwind.fp_offset - offset;
  demand_empty_rest_of_line();
}

void s_arm_unwind_movsp(int) {
  check_open();
  int reg = reg_lookup_core(&input_pointer);
  if (reg < 0) {
    report_error("ARM register expected");
    ignore_rest_of_line();
    return;
  }
  offset_word offset = 0;
  skip_blanks();
  if (*input_pointer == ',') {
    ++input_pointer;
    if (!read_unwind_immediate(&offset)) return;
  }
  if (reg == 13 || reg == 15) {
    report_error("SP and PC not permitted in .unwind_movsp directive");
    ignore_rest_of_line();
    return;
  }
  if (unwind.fp_reg != 13) report_error("unexpected .unwind_movsp directive");
  append_opcode(0x90u | (unsigned)reg, 1);
  unwind.fp_reg = reg;
  unwind.fp_offset = unwind.frame_size - offset;
  // Set after append_opcode, which clears it.
  unwind.sp_restored = true;
  demand_empty_rest_of_line();
}

void s_arm_unwind_raw(int) {
  check_open();
  expression_value e;
  expression(&e);
  skip_blanks();
  if (e.op != eop_constant || *input_pointer != ',') {
    report_error("expected <offset>, <opcode>");
    ignore_rest_of_line();
    return;
  }
  offset_word offset = e.add_number;
  std::vector<unsigned char> bytes;
  while (*input_pointer == ',') {
    ++input_pointer;
    expression_value b;
    expression(&b);
    if (b.op != eop_constant || b.add_number < 0 || b.add_number > 255) {
      report_error("invalid unwind opcode");
      ignore_rest_of_line();
      return;
    }
    if (bytes.size() == 16) {
      report_error("unwind opcode too long");
      ignore_rest_of_line();
      return;
    }
    bytes.push_back((unsigned char)b.add_number);
    skip_blanks();
  }
  // Only frame_size grows: the raw bytes themselves describe the stack movement, so nothing is
  // left pending.
  unwind.frame_size += offset;
  flush_pending();
  // Reversed here and again when the entry is written, so the bytes end up in the order given.
  for (size_t i = bytes.size(); i > 0; --i) unwind.opcodes.push_back(bytes[i - 1]);
  demand_empty_rest_of_line();
}

// .save {core registers} / {d registers}; .vsave {d registers}
void s_arm_unwind_save(int vector) {
  check_open();
  skip_blanks();
  bool brace = *input_pointer == '{';
  char* p = input_pointer + (brace ? 1 : 0);
  while (*p == ' ') ++p;
  char kind = (char)tolower((unsigned char)*p);
  // Looks ahead on a copy, so that the list is still unread when its loop starts.
  char* probe = p;
  bool core = reg_lookup_core(&probe) >= 0;
  if (!core && kind != 'd') {
    report_error(kind ? ".unwind_save does not support this kind of register" : "register expected");
    ignore_rest_of_line();
    return;
  }
  if (!brace) {
    report_error("expected register list");
    ignore_rest_of_line();
    return;
  }
  ++input_pointer;
  if (core) {
    unsigned mask = 0;
    for (;;) {
      skip_blanks();
      int a = reg_lookup_core(&input_pointer);
      if (a < 0) { report_error("expected register list"); ignore_rest_of_line(); return; }
      int b = a;
      skip_blanks();
      if (*input_pointer == '-') {
        ++input_pointer;
        b = reg_lookup_core(&input_pointer);
        // Also catches a failed lookup, which is negative.
        if (b < a) { report_error("expected register list"); ignore_rest_of_line(); return; }
      }
      for (int r = a; r <= b; ++r) mask |= 1u << r;
      skip_blanks();
      if (*input_pointer == ',') { ++input_pointer; continue; }
      break;
    }
    if (*input_pointer != '}') { report_error("expected register list"); ignore_rest_of_line(); return; }
    ++input_pointer;
    // After ip was made a copy of sp (opcode 9c), saving ip really saves the old sp. The copy
    // opcode and later padding are dropped and the slot is recorded as r13: {r11, ip, lr, pc}
    // changes from mask 0xd800 to 0xe800, opcode 0x8e80.
    if (unwind.sp_restored && !unwind.opcodes.empty() && unwind.opcodes.back() == 0x9c && (mask & 0x1000) &&
        !(mask & 0x2000)) {
      unwind.opcodes.pop_back();
      unwind.pending_offset = 0;
      mask = (mask & ~0x1000u) | 0x2000u;
    }
    if (mask & 0xfff0) {
      int n = 0;
      while (n < 8 && (mask & (1u << (4 + n)))) ++n;
      // Registers from r4 up that lie outside the run of n; r14 is left out because the short form
      // can include it. {r4-r7, lr} has n = 4 and becomes ab.
      unsigned above = 0xbff0u & ~(((1u << n) - 1) << 4);
      if (n == 0 || (mask & above))
        append_opcode(0x8000u | ((mask >> 4) & 0xfff), 2);
      else
        append_opcode(((mask & 0x4000) ? 0xa8u : 0xa0u) | (unsigned)(n - 1), 1);
    }
    // Comes after r4-r15 so that it is read first: the lowest registers lie at the lowest
    // addresses.
    if (mask & 0xf) append_opcode(0xb100u | (mask & 0xf), 2);
    for (unsigned r = 0; r < 16; ++r)
      if (mask & (1u << r)) unwind.frame_size += 4;
    demand_empty_rest_of_line();
    return;
  }
  // D registers.
  int first = -1, last = -1;
  for (;;) {
    skip_blanks();
    if (tolower((unsigned char)*input_pointer) != 'd') { report_error("expected register list"); ignore_rest_of_line(); return; }
    char* end;
    long a = strtol(input_pointer + 1, &end, 10);
    if (end == input_pointer + 1 || a > 31) { report_error("expected register list"); ignore_rest_of_line(); return; }
    input_pointer = end;
    long b = a;
    skip_blanks();
    if (*input_pointer == '-') {
      ++input_pointer;
      skip_blanks();
      if (tolower((unsigned char)*input_pointer) != 'd') { report_error("expected register list"); ignore_rest_of_line(); return; }
      b = strtol(input_pointer + 1, &end, 10);
      input_pointer = end;
    }
    if (first < 0) first = (int)a;
    else if (a != last + 1) { report_error("expected register list"); ignore_rest_of_line(); return; }
    last = (int)b;
    skip_blanks();
    if (*input_pointer == ',') { ++input_pointer; continue; }
    break;
  }
  if (*input_pointer != '}') { report_error("expected register list"); ignore_rest_of_line(); return; }
  ++input_pointer;
  int count = last - first + 1;
  if (vector) {
    // d16-d31 need an opcode of their own, added first so that the lower registers are restored
    // first. d8-d17 gives 0xc801 and 0xc987.
    if (last >= 16) {
      int lo = first > 16 ? first : 16;
      append_opcode(0xc800u | (unsigned)((first > 16 ? first - 16 : 0) << 4) | (unsigned)(last - lo), 2);
    }
    if (first < 16) {
      int hi = last < 16 ? last : 15;
      append_opcode(0xc900u | (unsigned)(first << 4) | (unsigned)(hi - first), 2);
    }
    unwind.frame_size += 8 * count;
  } else {
    if (first == 8)
      append_opcode(0xb8u | (unsigned)(count - 1), 1);
    else
      append_opcode(0xb300u | (unsigned)(first << 4) | (unsigned)(count - 1), 2);
    // This save format takes one word beyond the registers: {d8-d9} gives b9 and 20 bytes.
    unwind.frame_size += 8 * count + 4;
  }
  demand_empty_rest_of_line();
}
