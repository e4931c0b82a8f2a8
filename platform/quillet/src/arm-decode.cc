// The ARM-state decoder over the assembler's instruction table.
//
// A row of the table gives the mnemonic, where its condition goes and its
// base encoding; the row's encoder names its encoding form.  For each form
// this file keeps what decoding adds: the mask of the bits the row's base
// value fixes (for the VFP rows, whose value is an operation number, the
// fixed bits of each number) and the printer of the form's operand fields.
// The rows are bucketed once by the bits 27-20 and 7-4 of the words they
// can match, so that a word is tried only against the few rows of its
// bucket, in table order: the first row that accepts the word names it.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "arm-insn/fields.h"
#include "arm-insn/table.h"
#include "decode-text.h"
#include "internal.h"

namespace qt = arm_forms;
using namespace quillet_decode;

namespace {

// The mnemonic with its condition (and a type suffix after it).
// A row of condition tag 6 takes its condition after the third letter only
// (tsteqp).
void mnemonic(out_text& o, const arm_opcode_entry* row, unsigned cond, const char* suffix = "") {
  // Condition 14 and the unconditional 15 add no text, so they skip the split and the whole name
  // is printed by the line below. The split needs a mnemonic of at least three letters, since the
  // rest is read from mnemonic + 3.
  if (row->condition_tag == 6 && cond < 14) {
    o.add("%.3s%s%s%s\t", row->mnemonic, cond_names[cond], row->mnemonic + 3, suffix);
    return;
  }
  // The trailing tab separates name from operands, so callers add operands straight after this.
  // Printers of unconditional instructions write the name themselves and bypass this function.
  o.add("%s%s%s\t", row->mnemonic, cond < 14 ? cond_names[cond] : "", suffix);
}

using arm_insn::rotate_right;

// The rotation the assembler chooses for a value: the smallest that fits.
int canonical_rotation(uint32_t value) {
  // Rotating right by 32 - r undoes a right rotation by r, so r fits when the result is at most
  // 0xff. The r == 0 clause settles unrotated values by a plain comparison instead of relying on a
  // rotation by 32. For 0x3f0 the smallest fit is 28, with 0x3f as the byte.
  for (unsigned r = 0; r < 32; r += 2)
    if ((rotate_right(value, 32 - r) & ~0xffu) == 0 || (r == 0 && value <= 0xff)) return int(r);
  // No rotation of an 8-bit value gives this number. A value built by shifter_operand does not get
  // here, because its own rotation is even and fits.
  return -1;
}

// The shifter operand of data-processing instructions.
void shifter_operand(out_text& o, uint32_t insn) {
  // Bit 25 selects the immediate operand; otherwise the operand is a register with an optional
  // shift.
  if (insn & (1u << 25)) {
    uint32_t imm = bits(insn, 7, 0), rot = bits(insn, 11, 8) * 2;
    uint32_t value = rotate_right(imm, rot);
    // One value can have several encodings, and the rotation also affects the carry that
    // flag-setting logical operations produce. The plain value is printed only when the assembler
    // would pick this same rotation. Byte 0xfc rotated by 30 is 0x3f0, whose smallest rotation is
    // 28, so it prints as "#252, #30" and keeps its encoding.
    if (canonical_rotation(value) == int(rot)) o.add("#%u", value);
    else o.add("#%u, #%u", imm, rot);
    return;
  }
  o.add("%s", R(insn, 0));
  unsigned type = bits(insn, 6, 5);
  // Bit 4 set means the shift amount is in the register at bits 11-8, and the 5-bit immediate
  // amount does not apply.
  if (insn & 0x10) {
    o.add(", %s %s", shift_names[type], R(insn, 8));
    return;
  }
  unsigned amount = bits(insn, 11, 7);
  // A zero amount is not always "no shift": lsl #0 is the plain register, lsr and asr with 0 mean
  // a shift by 32, and ror with 0 is rrx.
  if (amount == 0) {
    if (type == 3) o.add(", rrx");
    else if (type != 0) o.add(", %s #32", shift_names[type]);
    return;
  }
  o.add(", %s #%u", shift_names[type], amount);
}

// Rows and words: one form printer.  Returns false to refuse the word.
using form_printer = bool (*)(const arm_opcode_entry* row, uint32_t insn, uint64_t address, unsigned cond,
                              quillet_text* t);

// Where a form's words take their condition field from.
enum Cond_rule { cond_by_row, cond_unconditional, cond_always };

// One way of reading the words an encoder produces. index_rows pairs each form with the table rows
// that have the same encoder, and form_value gives the fixed bits of each pair. A mask may be
// looser than the real encoding as long as the printer refuses the words that do not belong.
struct arm_form {
  // Compared by pointer with the row's arm_encode. Several forms may name the same encoder, and a
  // row then gets a candidate for each that has a value for it.
  arm_encoder encoder;
  uint32_t mask;            // bits the row's value fixes
  // Called only after mask and condition have matched. Returning false makes the search go on with
  // the next candidate.
  form_printer print;
  Cond_rule cond_rule;      // by the row's tag, the 0xF space, or always 0xE
  uint32_t add_bits;        // fixed bits the encoder adds to the row's value
  // For rows whose value is an operation number: the fixed bits of each.
  const uint32_t* values = nullptr;
  // The row's arm_value indexes values, so it must be below this count. A zero entry means that
  // the operation has no encoding in this form.
  unsigned value_count = 0;
};

// Data processing: rd, rn, op2 (shape 0); rn, op2 (compares, 1); rd, op2
// (moves, 2).
bool print_dp_shape(const arm_opcode_entry* row, uint32_t insn, unsigned cond, quillet_text* t, int shape) {
  // In the register form, bits 7 and 4 both set mark the multiplies and the extra loads and
  // stores, not a shifted operand. The mask does not cover these bits, so the refusal here leaves
  // the word to its real row.
  if (!(insn & (1u << 25)) && (insn & 0x90) == 0x90) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  // Compares have no destination and moves have no first operand; each shape leaves out the
  // register its instruction does not use.
  if (shape != 1) o.add("%s, ", R(insn, 12));
  if (shape != 2) o.add("%s, ", R(insn, 16));
  shifter_operand(o, insn);
  return true;
}
bool print_dp(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  return print_dp_shape(row, insn, cond, t, 0);
}
bool print_compare(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  return print_dp_shape(row, insn, cond, t, 1);
}
// A move of a shifted register is spelled as the shift, as the unified
// syntax prefers: lsl r0, r1, #2 for mov r0, r1, lsl #2.
bool print_move(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  unsigned type = bits(insn, 6, 5), amount = bits(insn, 11, 7);
  bool by_register = insn & 0x10;
  // Opcode 13 in bits 24-21 is mov; mvn shares this printer but keeps its own name. A register
  // move with no shift at all has amount, type and by_register all zero and also goes on to the
  // plain spelling.
  if (!(insn & (1u << 25)) && bits(insn, 24, 21) == 13 && (by_register || amount || type)) {
    // The same test as in print_dp_shape, repeated because this path does not go through it: bit 7
    // set together with bit 4 is not a shift by register.
    if (by_register && (insn & 0x80)) return false;
    char name[8];
    bool s = insn & (1u << 20);
    // The s goes into the name before the lookup, so flag-setting shifts are found as rows of
    // their own, such as lsls. The longest name built is four letters and fits the buffer.
    snprintf(name, sizeof name, "%s%s", !by_register && amount == 0 && type == 3 ? "rrx" : shift_names[type],
             s ? "s" : "");
    // If the table has no such name, control falls through to the mov spelling with a shifted
    // operand, which describes the same word.
    const arm_opcode_entry* shift = arm_opcode_find(name, strlen(name));
    if (shift) {
      out_text o{t};
      mnemonic(o, shift, cond);
      o.add("%s, %s", R(insn, 12), R(insn, 0));
      // Three operands for a shift by register, a number for an immediate shift, and none for rrx.
      // An amount of 0 left at this point belongs to lsr or asr and means 32.
      if (by_register) o.add(", %s", R(insn, 8));
      else if (!(amount == 0 && type == 3)) o.add(", #%u", amount ? amount : 32);
      return true;
    }
  }
  // Reached by mvn, immediate moves, unshifted moves and shifts whose name was not found.
  return print_dp_shape(row, insn, cond, t, 2);
}

// Word and unsigned-byte addressing.
bool print_ldst(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool p = insn & (1u << 24), u = insn & (1u << 23), w = insn & (1u << 21);
  bool reg = insn & (1u << 25);
  // A register offset with bit 4 set belongs to the media instructions, which share these top bits
  // and have rows of their own.
  if (reg && (insn & 0x10)) return false;
  // Post-indexing writes the base back in any case, so the W bit with P clear marks a different
  // instruction, which print_ldstt prints.
  if (!p && w) return false;  // the unprivileged forms
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, [%s", R(insn, 12), R(insn, 16));
  // For post-indexing the bracket closes before the offset; for the other forms it closes after
  // it, at the end of the function.
  if (!p) o.add("]");
  if (!reg) {
    uint32_t imm = bits(insn, 11, 0);
    // The offset may be dropped only for a pre-indexed +0. With U clear, a zero offset is a
    // different word and prints as #-0, and a post-indexed access shows its offset even when it is
    // zero.
    if (p && imm == 0 && u) {
      // [rn]
    } else {
      o.add(", #%s%u", u ? "" : "-", imm);
    }
  } else {
    // The sign comes from the U bit, since a register offset has no sign of its own. The shift
    // rules are those of shifter_operand, without a shift by register.
    o.add(", %s%s", u ? "" : "-", R(insn, 0));
    unsigned type = bits(insn, 6, 5), amount = bits(insn, 11, 7);
    if (amount == 0 && type == 3) o.add(", rrx");
    else if (amount == 0 && type != 0) o.add(", %s #32", shift_names[type]);
    else if (amount) o.add(", %s #%u", shift_names[type], amount);
  }
  // With P set, W asks for the address to be written back to the base register, which is spelled
  // with "!".
  if (p) o.add("]%s", w ? "!" : "");
  return true;
}

// Halfword, signed byte and doubleword addressing.
void mode3_address(out_text& o, uint32_t insn) {
  bool p = insn & (1u << 24), u = insn & (1u << 23), w = insn & (1u << 21), imm = insn & (1u << 22);
  o.add("[%s", R(insn, 16));
  if (!p) o.add("]");
  if (imm) {
    // The 8-bit offset is split around the opcode bits 7-4: the high half is in bits 11-8 and the
    // low half in bits 3-0. With 1 and 4 there, the offset is 0x14 and prints as #20.
    uint32_t v = (bits(insn, 11, 8) << 4) | bits(insn, 3, 0);
    // As in print_ldst, only a pre-indexed +0 is left out, so #-0 and a post-indexed #0 stay
    // visible.
    if (!(p && v == 0 && u)) o.add(", #%s%u", u ? "" : "-", v);
  } else {
    o.add(", %s%s", u ? "" : "-", R(insn, 0));
  }
  if (p) o.add("]%s", w ? "!" : "");
}

bool print_ldst_half(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // P clear with W set is the unprivileged form, which print_ldstt_half prints.
  if (!(insn & (1u << 24)) && (insn & (1u << 21))) return false;
  // With a register offset, bits 11-8 hold no operand and must be zero. The form's mask leaves
  // them free because the immediate form uses them.
  if (!(insn & (1u << 22)) && bits(insn, 11, 8)) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, ", R(insn, 12));
  mode3_address(o, insn);
  return true;
}

bool print_ldst_double(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  if (!(insn & (1u << 24)) && (insn & (1u << 21))) return false;
  if (!(insn & (1u << 22)) && bits(insn, 11, 8)) return false;
  unsigned rt = bits(insn, 15, 12);
  // The transfer uses rt and rt + 1. The first must be even, and 14 is refused because its partner
  // would be pc.
  if (rt & 1 || rt == 14) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, ", reg_names[rt], reg_names[rt + 1]);
  mode3_address(o, insn);
  return true;
}

bool print_ldm(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  uint32_t list = bits(insn, 15, 0);
  // An empty register list has no spelling, so the word is refused.
  if (list == 0) return false;
  // stmdb sp! and ldm sp! of two or more registers are push and pop (one
  // register is pushed and popped by str and ldr).
  if (bits(insn, 19, 16) == 13 && (insn & (1u << 21)) && __builtin_popcount(list) >= 2) {
    // The three bits P, U and L form one number: 4 is a decrement-before store and 3 an
    // increment-after load. 0xe92d4010 has base 13, writeback, P set, U and L clear and two
    // registers in its list, so it prints as a push of r4 and lr.
    unsigned pul = (bits(insn, 24, 23) << 1) | bits(insn, 20, 20);
    const char* name = pul == 4 ? "push" : pul == 3 ? "pop" : nullptr;
    // When the table lacks the alias, the stm or ldm spelling below is used instead.
    if (const arm_opcode_entry* alias = name ? arm_opcode_find(name, strlen(name)) : nullptr) {
      out_text o{t};
      mnemonic(o, alias, cond);
      register_list(o, list);
      return true;
    }
  }
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s%s, ", R(insn, 16), insn & (1u << 21) ? "!" : "");
  register_list(o, bits(insn, 15, 0));
  return true;
}

bool print_branch(const arm_opcode_entry* row, uint32_t insn, uint64_t address, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  int32_t off = arm_insn::arm_b_offset(insn);
  // The printer writes only the mnemonic and its tab. The destination is handed over in target, so
  // has_target must be set for it to be seen.
  t->has_target = true;
  // Offsets count from the instruction's address plus 8, the value pc reads as in ARM state. The
  // sum is made in 64 bits and then cut to 32, so a branch past either end of the address space
  // wraps around.
  t->target = uint32_t(address + 8 + int64_t(off));
  return true;
}

bool print_blx_imm(const arm_opcode_entry* row, uint32_t insn, uint64_t address, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\t", row->mnemonic);
  // This form keeps a halfword bit in bit 24, because a Thumb destination need not be
  // word-aligned. That is why it has an offset helper apart from the one for b and bl.
  int32_t off = arm_insn::arm_blx_offset(insn);
  t->has_target = true;
  t->target = uint32_t(address + 8 + int64_t(off));
  return true;
}

bool print_rm(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s", R(insn, 0));
  return true;
}

bool print_mul(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // Multiplies keep the destination in bits 19-16, not in bits 15-12 where data processing has it.
  o.add("%s, %s, %s", R(insn, 16), R(insn, 0), R(insn, 8));
  return true;
}

bool print_mla(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // The accumulator in bits 15-12 is written last, after the two factors.
  o.add("%s, %s, %s, %s", R(insn, 16), R(insn, 0), R(insn, 8), R(insn, 12));
  return true;
}

bool print_long_mul(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // The 64-bit result takes two registers: the low half in bits 15-12 is written first, then the
  // high half in bits 19-16.
  o.add("%s, %s, %s, %s", R(insn, 12), R(insn, 16), R(insn, 0), R(insn, 8));
  return true;
}

bool print_movw(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, #%u", R(insn, 12), arm_insn::arm_mov16_imm(insn));
  return true;
}

bool print_rd_rm(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s", R(insn, 12), R(insn, 0));
  return true;
}

bool print_extend(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s", R(insn, 12), R(insn, 0));
  // The two-bit field counts bytes, so 2 prints as "ror #16", and a zero rotation is left out.
  if (unsigned rot = bits(insn, 11, 10)) o.add(", ror #%u", rot * 8);
  return true;
}

bool print_extend_add(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // Register 15 as the addend is how the plain extend is encoded, so this row refuses it and
  // leaves the word to print_extend.
  if (bits(insn, 19, 16) == 15) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, %s", R(insn, 12), R(insn, 16), R(insn, 0));
  if (unsigned rot = bits(insn, 11, 10)) o.add(", ror #%u", rot * 8);
  return true;
}

bool print_rd_rn_rm(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, %s", R(insn, 16), R(insn, 0), R(insn, 8));
  return true;
}

bool print_rd_rn_rm_ra(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // Register 15 as the accumulator marks the form without accumulation, which has its own row with
  // three operands.
  if (bits(insn, 15, 12) == 15) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, %s, %s", R(insn, 16), R(insn, 0), R(insn, 8), R(insn, 12));
  return true;
}

bool print_rd_rn_rm_low(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // In this layout the destination is in bits 15-12 and the first operand in bits 19-16, as in
  // data processing.
  o.add("%s, %s, %s", R(insn, 12), R(insn, 16), R(insn, 0));
  return true;
}

bool print_rd_rm_rn_swapped(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // These instructions name the register in bits 3-0 before the one in bits 19-16. Printing them
  // in field order would exchange the operands.
  o.add("%s, %s, %s", R(insn, 12), R(insn, 0), R(insn, 16));
  return true;
}

bool print_bfc(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  unsigned lsb = bits(insn, 11, 7), msb = bits(insn, 20, 16);
  // The word stores the lowest and highest bit, while the text gives the lowest bit and a width.
  // Bits 4 to 11 print as "#4, #8"; a highest bit below the lowest would give no positive width
  // and is refused.
  if (msb < lsb) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, #%u, #%u", R(insn, 12), lsb, msb - lsb + 1);
  return true;
}

bool print_bfi(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  unsigned lsb = bits(insn, 11, 7), msb = bits(insn, 20, 16);
  // Source register 15 is the encoding of bfc, so it is refused here and print_bfc can take the
  // word.
  if (msb < lsb || bits(insn, 3, 0) == 15) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, #%u, #%u", R(insn, 12), R(insn, 0), lsb, msb - lsb + 1);
  return true;
}

bool print_bfx(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // Unlike bfc and bfi, the field at bits 20-16 holds the width less one, not the highest bit. A
  // field of 7 with lsb 8 prints as "#8, #8".
  unsigned lsb = bits(insn, 11, 7), width = bits(insn, 20, 16) + 1;
  // The bit field must end within the register: lsb 28 with width 8 would reach bit 35.
  if (lsb + width > 32) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, #%u, #%u", R(insn, 12), R(insn, 0), lsb, width);
  return true;
}

bool print_noargs(const arm_opcode_entry* row, uint32_t, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  // No tab follows the name here, unlike in mnemonic(). quillet_decode_arm depends on this when it
  // adds its own tab and a hint number.
  o.add("%s%s", row->mnemonic, cond < 14 ? cond_names[cond] : "");
  return true;
}

bool print_barrier(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  // Indexed by the option field in bits 3-0. Options without a name are kept as their number, so
  // every value prints something.
  static const char* const options[16] = {"#0", "#1", "oshst", "osh", "#4", "#5", "nshst", "nsh",
                                          "#8", "#9", "ishst", "ish", "#12", "#13", "st", "sy"};
  out_text o{t};
  unsigned option = bits(insn, 3, 0);
  // isb names sy alone.
  if (strcmp(row->mnemonic, "isb") == 0 && option != 15) o.add("%s\t#%u", row->mnemonic, option);
  else o.add("%s\t%s", row->mnemonic, options[option]);
  return true;
}

bool print_svc(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("#%u", bits(insn, 23, 0));
  return true;
}

bool print_imm16_split(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  // The 16-bit immediate is split around bits 7-4. Bits 19-8 of 0x123 and bits 3-0 of 4 give
  // 0x1234, which prints as #4660.
  o.add("%s\t#%u", row->mnemonic, (bits(insn, 19, 8) << 4) | bits(insn, 3, 0));
  return true;
}

bool print_ldrex(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, [%s]", R(insn, 12), R(insn, 16));
  return true;
}

bool print_strex(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // The first register receives the status of the store, the second is the value stored.
  o.add("%s, %s, [%s]", R(insn, 12), R(insn, 0), R(insn, 16));
  return true;
}

bool print_ldrexd(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  unsigned rt = bits(insn, 15, 12);
  // The same pair rule as in print_ldrst_double's counterpart for ordinary loads: an even first
  // register, and not 14.
  if (rt & 1 || rt == 14) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, [%s]", reg_names[rt], reg_names[rt + 1], R(insn, 16));
  return true;
}

bool print_strexd(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // The stored pair is named by bits 3-0 here, because bits 15-12 hold the status register.
  unsigned rt = bits(insn, 3, 0);
  if (rt & 1 || rt == 14) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, %s, [%s]", R(insn, 12), reg_names[rt], reg_names[rt + 1], R(insn, 16));
  return true;
}

bool print_sat(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // Signed saturation stores the bit count less one and unsigned stores it as it is; the first
  // letter of the mnemonic tells them apart. A field of 7 prints as #8 for ssat and as #7 for
  // usat.
  unsigned sat = bits(insn, 20, 16) + (row->mnemonic[0] == 's' ? 1 : 0);
  o.add("%s, #%u, %s", R(insn, 12), sat, R(insn, 0));
  unsigned amount = bits(insn, 11, 7);
  // Bit 6 chooses asr over lsl. An asr amount of 0 stands for 32, while lsl #0 is no shift and is
  // not printed.
  if (insn & 0x40) o.add(", asr #%u", amount ? amount : 32);
  else if (amount) o.add(", lsl #%u", amount);
  return true;
}

bool print_pld(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  bool u = insn & (1u << 23);
  out_text o{t};
  o.add("%s\t[%s", row->mnemonic, R(insn, 16));
  if (insn & (1u << 25)) {
    // Text has already been written when this refuses the word. That does no harm because
    // quillet_decode_arm clears the text before the next candidate and after the last.
    if (insn & 0x10) return false;
    o.add(", %s%s", u ? "" : "-", R(insn, 0));
    unsigned type = bits(insn, 6, 5), amount = bits(insn, 11, 7);
    if (amount) o.add(", %s #%u", shift_names[type], amount);
    else if (type == 3) o.add(", rrx");
    else if (type) o.add(", %s #32", shift_names[type]);
  } else if (bits(insn, 11, 0) || !u) {
    // Reached for a non-zero offset or a cleared U bit, so a plain [rn] stays bare and a negative
    // zero still prints as #-0.
    o.add(", #%s%u", u ? "" : "-", bits(insn, 11, 0));
  }
  o.add("]");
  return true;
}

// ------------------------------------------------------------------ VFP
// Register numbers: a single is Vx:x, a double x:Vx.
unsigned sreg(uint32_t insn, int hi, int bit) { return (bits(insn, hi, hi - 3) << 1) | bits(insn, bit, bit); }
// The extra bit is the top bit of a double's number but the bottom bit of a single's. Field 3 with
// the extra bit set is d19 here and s7 in sreg. hi is the top bit of the four-bit field and bit
// the place of the extra one.
unsigned dreg(uint32_t insn, int hi, int bit) { return (bits(insn, bit, bit) << 4) | bits(insn, hi, hi - 3); }
void vreg(out_text& o, bool dbl, uint32_t insn, int hi, int bit) {
  if (dbl) o.add("d%u", dreg(insn, hi, bit));
  else o.add("s%u", sreg(insn, hi, bit));
}
// Vd (15-12, D 22), Vn (19-16, N 7), Vm (3-0, M 5).
void vd(out_text& o, bool dbl, uint32_t insn) { vreg(o, dbl, insn, 15, 22); }
void vn(out_text& o, bool dbl, uint32_t insn) { vreg(o, dbl, insn, 19, 7); }
void vm(out_text& o, bool dbl, uint32_t insn) { vreg(o, dbl, insn, 3, 5); }

bool print_vfp_ldst(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // Bit 8 tells the two coprocessor numbers 10 and 11 apart, and with them single from double
  // precision. The other VFP printers use the same test.
  bool dbl = insn & 0x100;
  out_text o{t};
  mnemonic(o, row, cond);
  vd(o, dbl, insn);
  // The offset is stored in words, so a field of 3 prints as 12 bytes.
  uint32_t imm = bits(insn, 7, 0) * 4;
  bool u = insn & (1u << 23);
  o.add(", [%s", R(insn, 16));
  if (imm || !u) o.add(", #%s%u", u ? "" : "-", imm);
  o.add("]");
  return true;
}

bool print_vfp_ldm(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool p = insn & (1u << 24), w = insn & (1u << 21);
  // P set without writeback is the single-register load or store, which print_vfp_ldst prints.
  if (p && !w) return false;
  bool dbl = insn & 0x100;
  // The count is in words: one for each single, two for each double.
  unsigned count = bits(insn, 7, 0);
  if (dbl && (count & 1)) {
    // The X forms: an odd word count, the doubles' words and one more.
    char name[8];
    // The names have seven letters, such as fldmiax, and with the final zero they fill the buffer
    // exactly. A longer pattern would be cut short and the lookup would fail.
    snprintf(name, sizeof name, "f%sm%sx", insn & (1u << 20) ? "ld" : "st", p ? "db" : "ia");
    const arm_opcode_entry* x = arm_opcode_find(name, strlen(name));
    bool u = insn & (1u << 23);
    // P and U must differ, as the db and ia in the name imply. A count of 1 would leave only the
    // extra word and no register to list.
    if (!x || p == u || count == 1) return false;
    row = x;
  }
  // The integer division also drops the odd word of the X forms: 5 words are two doubles.
  if (dbl) count /= 2;
  unsigned first = dbl ? dreg(insn, 15, 22) : sreg(insn, 15, 22);
  // The list must not be empty or run past register 31, and a list of doubles holds at most 16.
  // From here on the loops can name first + i without a further check.
  if (count == 0 || first + count > (dbl ? 32u : 32u) || (dbl && count > 16)) return false;
  out_text o{t};
  // vstmdb sp! and vldmia sp! are vpush and vpop.
  bool load = insn & (1u << 20);
  // The X forms are kept out, since vpush and vpop cannot express their extra word. p != load
  // picks a decrementing store or an incrementing load.
  if (bits(insn, 19, 16) == 13 && w && !(dbl && (bits(insn, 7, 0) & 1)) && p != load) {
    if (const arm_opcode_entry* alias = arm_opcode_find(load ? "vpop" : "vpush", load ? 4 : 5)) {
      mnemonic(o, alias, cond);
      o.add("{");
      for (unsigned i = 0; i < count; ++i) o.add("%s%c%u", i ? ", " : "", dbl ? 'd' : 's', first + i);
      o.add("}");
      return true;
    }
  }
  mnemonic(o, row, cond);
  o.add("%s%s, {", R(insn, 16), w ? "!" : "");
  for (unsigned i = 0; i < count; ++i) o.add("%s%c%u", i ? ", " : "", dbl ? 'd' : 's', first + i);
  o.add("}");
  return true;
}

// vmov: every VFP form; the row's value selects nothing.
bool print_vfp_vmov(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  // Bit 20 gives the direction in these transfers: set means from the VFP register to the core
  // register. It is left out of the masks, and so are the bits that extend register numbers.
  if ((insn & 0x0fe00f7f) == 0x0e000a10) {  // core <-> single
    mnemonic(o, row, cond);
    if (insn & (1u << 20)) o.add("%s, s%u", R(insn, 12), sreg(insn, 19, 7));
    else o.add("s%u, %s", sreg(insn, 19, 7), R(insn, 12));
    return true;
  }
  if ((insn & 0x0fe00fd0) == 0x0c400b10) {  // two cores <-> double
    mnemonic(o, row, cond);
    if (insn & (1u << 20)) o.add("%s, %s, d%u", R(insn, 12), R(insn, 16), dreg(insn, 3, 5));
    else o.add("d%u, %s, %s", dreg(insn, 3, 5), R(insn, 12), R(insn, 16));
    return true;
  }
  if ((insn & 0x0fe00fd0) == 0x0c400a10) {  // two cores <-> two singles
    unsigned m = sreg(insn, 3, 5);
    // The second single is m + 1, and there is no s32.
    if (m == 31) return false;
    mnemonic(o, row, cond);
    if (insn & (1u << 20)) o.add("%s, %s, s%u, s%u", R(insn, 12), R(insn, 16), m, m + 1);
    else o.add("s%u, s%u, %s, %s", m, m + 1, R(insn, 12), R(insn, 16));
    return true;
  }
  // Here and for the immediate, bit 8 stays out of the mask and chooses the type suffix, so one
  // test serves both precisions.
  if ((insn & 0x0fbf0ed0) == 0x0eb00a40) {  // register
    bool dbl = insn & 0x100;
    mnemonic(o, row, cond, dbl ? ".f64" : ".f32");
    vd(o, dbl, insn);
    o.add(", ");
    vm(o, dbl, insn);
    return true;
  }
  if ((insn & 0x0fb00ef0) == 0x0eb00a00) {  // immediate
    bool dbl = insn & 0x100;
    unsigned imm = (bits(insn, 19, 16) << 4) | bits(insn, 3, 0);
    // The 8-bit form: sign, 3-bit exponent, 4-bit fraction.
    int exp = int((imm >> 4) & 7);
    // Maps the exponent field 4..7 to -3..0 and 0..3 to 1..4. The value is (16 + fraction) / 16
    // times two to that power: field 7 with fraction 0 is 1.0, and field 0 with fraction 8 is 3.0.
    exp = (exp & 4) ? exp - 7 : exp + 1;
    double v = std::ldexp(16.0 + (imm & 15), exp - 4);
    if (imm & 0x80) v = -v;
    mnemonic(o, row, cond, dbl ? ".f64" : ".f32");
    vd(o, dbl, insn);
    char num[32];
    snprintf(num, sizeof num, "%.10g", v);
    // Whole numbers come out of %g without a point, so ".0" is added to make 1 print as #1.0. Ten
    // digits show every encodable value exactly, because the finest step is 1/128.
    o.add(", #%s%s", num, strpbrk(num, ".e") ? "" : ".0");
    return true;
  }
  if ((insn & 0x0f100f1f) == 0x0e000b10 || (insn & 0x0f100f1f) == 0x0e100b10) {
    // Between a core register and an element of a double: opc1 (bits
    // 22-21) and opc2 (bits 6-5) give the size and the index.
    bool to_core = insn & (1u << 20), is_unsigned = insn & (1u << 23);
    // The highest set marker gives the size: bit 3 means bytes, else bit 0 means halfwords, else a
    // clear bit 1 means words. The bits above the marker, or below bit 3 for bytes, are the index.
    // The value 5 is a halfword with index 2; 2 and 6 match no size and are refused.
    unsigned opc = (bits(insn, 22, 21) << 2) | bits(insn, 6, 5), esize, index;
    if (opc & 8) esize = 8, index = opc & 7;
    else if (opc & 1) esize = 16, index = opc >> 1 & 3;
    else if (!(opc & 2)) esize = 32, index = opc >> 2 & 1;
    else return false;
    // Bit 23 asks for zero extension, which has meaning only when a byte or halfword is read into
    // a core register. Set on a move to the double, it marks a Neon duplicate instead.
    if (is_unsigned && (!to_core || esize == 32)) return false;
    char type[8];
    // The sign letter appears only where a narrow element is widened, as in .s16 or .u8. Writes
    // and 32-bit moves print the bare size.
    snprintf(type, sizeof type, ".%s%u", !to_core || esize == 32 ? "" : is_unsigned ? "u" : "s", esize);
    mnemonic(o, row, cond, type);
    if (to_core) o.add("%s, d%u[%u]", R(insn, 12), dreg(insn, 19, 7), index);
    else o.add("d%u[%u], %s", dreg(insn, 19, 7), index, R(insn, 12));
    return true;
  }
  // The form's mask admits nearly the whole space of coprocessors 10 and 11, so this refusal is
  // what lets the other rows have their words.
  return false;
}

// VFP operation numbers of the arithmetic rows (vadd .. vfnms) and their
// fixed bits.
const uint32_t vfp_arith_values[] = {0x0e300a00, 0x0e300a40, 0x0e200a00, 0x0e800a00, 0x0e000a00,
                                     0x0e000a40, 0x0e200a40, 0x0e100a40, 0x0e100a00, 0x0ea00a00,
                                     0x0ea00a40, 0x0e900a40, 0x0e900a00};
// form_value has already used the row's number to pick the fixed bits, so only the precision and
// the three registers remain to be read.
bool print_vfp_arith(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool dbl = insn & 0x100;
  out_text o{t};
  mnemonic(o, row, cond, dbl ? ".f64" : ".f32");
  vd(o, dbl, insn);
  o.add(", ");
  vn(o, dbl, insn);
  o.add(", ");
  vm(o, dbl, insn);
  return true;
}

// Indexed by the row's operation number. Entries 3 and 4 are the register compares; the same two
// rows have a second form, with zero, in the table below.
const uint32_t vfp_two_values[] = {0x0eb00ac0, 0x0eb10a40, 0x0eb10ac0, 0x0eb40a40, 0x0eb40ac0};
bool print_vfp_two(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool dbl = insn & 0x100;
  out_text o{t};
  mnemonic(o, row, cond, dbl ? ".f64" : ".f32");
  vd(o, dbl, insn);
  o.add(", ");
  vm(o, dbl, insn);
  return true;
}
// vcmp and vcmpe with zero.
const uint32_t vfp_compare_zero_values[] = {0, 0, 0, 0x0eb50a40, 0x0eb50ac0};
bool print_vfp_compare_zero(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // A compare with zero has no second register, so the whole field for it must be zero. The mask
  // does not fix those bits.
  if (bits(insn, 3, 0) || (insn & 0x20)) return false;
  bool dbl = insn & 0x100;
  out_text o{t};
  mnemonic(o, row, cond, dbl ? ".f64" : ".f32");
  vd(o, dbl, insn);
  o.add(", #0");
  return true;
}

// vcvt (row 0) and vcvtr (row 1): between the float sizes and between
// floats and 32-bit integers.
const uint32_t vfp_cvt_values[] = {0x0eb70ac0, 0x0eb80a40};
// The mask leaves bits 19-16 and bit 7 open, so the printer sorts out the conversions and refuses
// the rest. The two sides can differ in size, hence a separate width for each register.
bool print_vfp_cvt(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool dbl = insn & 0x100;
  unsigned opc2 = bits(insn, 19, 16);
  bool op7 = insn & 0x80;
  out_text o{t};
  const char* suffix;
  bool d_dbl, m_dbl;
  if (row->arm_value == 0) {  // vcvt
    if (opc2 == 7 && op7) {
      suffix = dbl ? ".f32.f64" : ".f64.f32";
      // Bit 8 describes the source here, so the destination has the other size.
      d_dbl = !dbl;
      m_dbl = dbl;
    } else if (opc2 == 8) {
      // An integer source sits in a single register whatever the precision of the result. Bit 7
      // set means signed.
      suffix = dbl ? (op7 ? ".f64.s32" : ".f64.u32") : (op7 ? ".f32.s32" : ".f32.u32");
      d_dbl = dbl;
      m_dbl = false;
    } else if ((opc2 == 12 || opc2 == 13) && op7) {
      // An integer result goes to a single register, so only the source follows bit 8. Bit 7 set
      // means rounding towards zero; the same operations with it clear are vcvtr.
      suffix = opc2 == 13 ? (dbl ? ".s32.f64" : ".s32.f32") : (dbl ? ".u32.f64" : ".u32.f32");
      d_dbl = false;
      m_dbl = dbl;
    } else {
      return false;
    }
  } else {  // vcvtr: rounding by the mode in force
    if ((opc2 != 12 && opc2 != 13) || op7) return false;
    suffix = opc2 == 13 ? (dbl ? ".s32.f64" : ".s32.f32") : (dbl ? ".u32.f64" : ".u32.f32");
    d_dbl = false;
    m_dbl = dbl;
  }
  mnemonic(o, row, cond, suffix);
  vd(o, d_dbl, insn);
  o.add(", ");
  vm(o, m_dbl, insn);
  return true;
}

// The VFP system registers by number, as the assembler names them.
const char* vfp_system_register(unsigned n) {
  // A null entry is a number without a name, and both vmrs and vmsr refuse it.
  static const char* const names[16] = {"fpsid", "fpscr", nullptr, nullptr, nullptr, "mvfr2", "mvfr1", "mvfr0",
                                        "fpexc", "fpinst", "fpinst2", nullptr, nullptr, nullptr, nullptr, nullptr};
  return names[n];
}

bool print_vmrs(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  const char* reg = vfp_system_register(bits(insn, 19, 16));
  if (!reg) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  // Register 15 as the destination means the condition flags, not pc.
  if (bits(insn, 15, 12) == 15) {
    o.add("APSR_nzcv, %s", reg);
  } else {
    o.add("%s, %s", R(insn, 12), reg);
  }
  return true;
}

bool print_vmsr(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  const char* reg = vfp_system_register(bits(insn, 19, 16));
  // Register 15 stands for the flags only when reading, so a write from it is refused.
  if (bits(insn, 15, 12) == 15 || !reg) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s", reg, R(insn, 12));
  return true;
}

// The VFP operations of the later architectures and the fixed-point
// conversions, by their encodings; each name is checked against the table.
bool vfp_name(out_text& o, const char* name, unsigned cond, const char* type) {
  // The lookup comes before any output, so a failure leaves the text as it was. Callers pass 14
  // for unconditional instructions to get no condition in the name.
  if (!arm_opcode_find(name, strlen(name))) return false;
  o.add("%s%s%s\t", name, cond < 14 ? cond_names[cond] : "", type);
  return true;
}

// Called from quillet_decode_arm before the table rows are searched. It compares words with fixed
// patterns, and false sends the word on to the later steps.
bool decode_vfp_extra(uint32_t insn, unsigned cond, quillet_text* t) {
  out_text o{t};
  bool dbl = insn & 0x100;
  const char* ft = dbl ? ".f64" : ".f32";
  // In the unconditional space the masks include the top four bits. This block ends with its own
  // refusal, so such words do not reach the conditional patterns below, which ignore those bits.
  if (cond == 15) {
    if ((insn & 0xff800e10) == 0xfe000a00) {  // vsel
      static const char* const names[4] = {"vseleq", "vselvs", "vselge", "vselgt"};
      if (!vfp_name(o, names[bits(insn, 21, 20)], 14, ft)) return false;
      vd(o, dbl, insn), o.add(", "), vn(o, dbl, insn), o.add(", "), vm(o, dbl, insn);
      return true;
    }
    if ((insn & 0xffb00e10) == 0xfe800a00) {  // vmaxnm, vminnm
      if (!vfp_name(o, insn & 0x40 ? "vminnm" : "vmaxnm", 14, ft)) return false;
      vd(o, dbl, insn), o.add(", "), vn(o, dbl, insn), o.add(", "), vm(o, dbl, insn);
      return true;
    }
    static const char* const directed[4] = {"a", "n", "p", "m"};
    // Bits 17-16 are left out of the mask and index the rounding letter, and the vcvt forms below
    // do the same: 1 gives vrintn or vcvtn.
    if ((insn & 0xffbc0ed0) == 0xfeb80a40) {  // vrinta, vrintn, vrintp, vrintm
      char name[8];
      snprintf(name, sizeof name, "vrint%s", directed[bits(insn, 17, 16)]);
      if (!vfp_name(o, name, 14, ft)) return false;
      vd(o, dbl, insn), o.add(", "), vm(o, dbl, insn);
      return true;
    }
    if ((insn & 0xffbc0e50) == 0xfebc0a40) {  // vcvta, vcvtn, vcvtp, vcvtm
      char name[8], type[16];
      snprintf(name, sizeof name, "vcvt%s", directed[bits(insn, 17, 16)]);
      snprintf(type, sizeof type, ".%s32%s", insn & 0x80 ? "s" : "u", ft);
      if (!vfp_name(o, name, 14, type)) return false;
      // The 32-bit integer result is in a single register even when the source is a double.
      vd(o, false, insn), o.add(", "), vm(o, dbl, insn);
      return true;
    }
    if ((insn & 0xffbf0f50) == 0xfeb00a40) {  // vmovx, vins
      if (!vfp_name(o, insn & 0x80 ? "vins" : "vmovx", 14, ".f16")) return false;
      // Half-precision values live in single registers, so neither operand depends on bit 8.
      vd(o, false, insn), o.add(", "), vm(o, false, insn);
      return true;
    }
    return false;
  }
  // The first pattern has bit 7 clear and covers vrintr and vrintx, which differ in bit 16. The
  // second has bit 7 set and bit 16 clear and is vrintz. Testing bit 16 first in the next line
  // therefore separates all three.
  if ((insn & 0x0fbe0ed0) == 0x0eb60a40 || (insn & 0x0fbf0ed0) == 0x0eb60ac0) {  // vrintr, vrintx, vrintz
    const char* name = (insn & 0x10000) ? "vrintx" : (insn & 0x80) ? "vrintz" : "vrintr";
    if (!vfp_name(o, name, cond, ft)) return false;
    vd(o, dbl, insn), o.add(", "), vm(o, dbl, insn);
    return true;
  }
  if ((insn & 0x0fbe0e50) == 0x0eb20a40) {  // vcvtb, vcvtt between half and single or double
    bool to_half = insn & 0x10000;
    char type[16];
    // The format itself depends on the direction, because the destination type comes first:
    // .f16.f64 to half, .f64.f16 from half.
    snprintf(type, sizeof type, to_half ? ".f16%s" : "%s.f16", ft);
    if (!vfp_name(o, insn & 0x80 ? "vcvtt" : "vcvtb", cond, type)) return false;
    // The half-precision side is always a single register; only the other side follows bit 8.
    if (to_half) vd(o, false, insn), o.add(", "), vm(o, dbl, insn);
    else vd(o, dbl, insn), o.add(", "), vm(o, false, insn);
    return true;
  }
  if ((insn & 0x0fbf0fd0) == 0x0eb90bc0) {  // vjcvt
    if (!vfp_name(o, "vjcvt", cond, ".s32.f64")) return false;
    vd(o, false, insn), o.add(", "), vm(o, true, insn);
    return true;
  }
  if ((insn & 0x0fba0e50) == 0x0eba0a40) {  // vcvt between floats and fixed point
    bool to_fixed = insn & 0x40000, is_unsigned = insn & 0x10000, word = insn & 0x80;
    // The word stores the size less the number of fraction bits, with the low bit in bit 5. For a
    // 32-bit value, bits 3-0 of 8 and bit 5 clear give 16, so #16 is printed.
    unsigned size = word ? 32 : 16, imm = (bits(insn, 3, 0) << 1) | bits(insn, 5, 5);
    // More than size would mean a negative number of fraction bits.
    if (imm > size) return false;
    if (imm == size) {
      // No fraction bits: the unified spelling takes none, the classic one does.
      char name[8];
      // imm has five bits and is at most 31, so it can equal size only for the 16-bit forms. This
      // is why the h for halfword is fixed in the names.
      snprintf(name, sizeof name, to_fixed ? "fto%ch%c" : "f%chto%c", is_unsigned ? 'u' : 's', dbl ? 'd' : 's');
      if (!vfp_name(o, name, cond, "")) return false;
      vd(o, dbl, insn), o.add(", #0");
      return true;
    }
    char fixed[8], type[16];
    snprintf(fixed, sizeof fixed, ".%c%u", is_unsigned ? 'u' : 's', size);
    // The destination type comes first, such as .s16.f32 to fixed point and .f32.s16 back.
    snprintf(type, sizeof type, "%s%s", to_fixed ? fixed : ft, to_fixed ? ft : fixed);
    if (!vfp_name(o, "vcvt", cond, type)) return false;
    // The conversion works in place, so one register is both destination and source and is printed
    // twice.
    vd(o, dbl, insn), o.add(", "), vd(o, dbl, insn), o.add(", #%u", size - imm);
    return true;
  }
  return false;
}

// ------------------------------------------------- system and the rest
bool print_rfe(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\t%s%s", row->mnemonic, R(insn, 16), insn & (1u << 21) ? "!" : "");
  return true;
}

bool print_srs(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\tsp%s, #%u", row->mnemonic, insn & (1u << 21) ? "!" : "", bits(insn, 4, 0));
  return true;
}

// The unprivileged loads and stores: post-indexed only.
bool print_ldstt(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool u = insn & (1u << 23);
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, [%s]", R(insn, 12), R(insn, 16));
  if (insn & (1u << 25)) {
    // Bit 4 set with a register offset is the media space again. The refusal follows some output,
    // which the caller clears.
    if (insn & 0x10) return false;
    o.add(", %s%s", u ? "" : "-", R(insn, 0));
    unsigned type = bits(insn, 6, 5), amount = bits(insn, 11, 7);
    if (amount == 0 && type == 3) o.add(", rrx");
    else if (amount == 0 && type != 0) o.add(", %s #32", shift_names[type]);
    else if (amount) o.add(", %s #%u", shift_names[type], amount);
  } else if (bits(insn, 11, 0) || !u) {
    // A post-indexed zero is left out here, unlike in print_ldst; a negative zero is still shown.
    o.add(", #%s%u", u ? "" : "-", bits(insn, 11, 0));
  }
  return true;
}

bool print_ldstt_half(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool u = insn & (1u << 23);
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, [%s]", R(insn, 12), R(insn, 16));
  if (insn & (1u << 22)) {
    // The same split offset as in mode3_address, but the address is always post-indexed.
    uint32_t v = (bits(insn, 11, 8) << 4) | bits(insn, 3, 0);
    if (v || !u) o.add(", #%s%u", u ? "" : "-", v);
  } else {
    // The mask leaves bits 11-8 free for the immediate form, so the register form has to check
    // that they are zero.
    if (bits(insn, 11, 8)) return false;
    o.add(", %s%s", u ? "" : "-", R(insn, 0));
  }
  return true;
}

bool print_stl(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // The register stored is in bits 3-0, not in bits 15-12 as for the ordinary stores.
  o.add("%s, [%s]", R(insn, 0), R(insn, 16));
  return true;
}

bool print_swp(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, [%s]", R(insn, 12), R(insn, 0), R(insn, 16));
  return true;
}

bool print_sat16(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  // The same adjustment as in print_sat, with the count in the four bits 19-16.
  o.add("%s, #%u, %s", R(insn, 12), bits(insn, 19, 16) + (row->mnemonic[0] == 's' ? 1 : 0), R(insn, 0));
  return true;
}

bool print_pkh(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s, %s", R(insn, 12), R(insn, 16), R(insn, 0));
  unsigned amount = bits(insn, 11, 7);
  // Bit 6 is fixed by the row's value, so it follows the mnemonic. The asr form reads an amount of
  // 0 as 32, and the lsl form prints none.
  if (insn & 0x40) o.add(", asr #%u", amount ? amount : 32);
  else if (amount) o.add(", lsl #%u", amount);
  return true;
}

bool print_cps(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  // This form must name at least one of the a, i and f flags. The form that changes only the mode
  // has a row of its own.
  if (!bits(insn, 8, 6)) return false;
  out_text o{t};
  o.add("%s\t%s%s%s", row->mnemonic, insn & 0x100 ? "a" : "", insn & 0x80 ? "i" : "", insn & 0x40 ? "f" : "");
  // Bit 17 says that the low five bits hold a new mode. Without it they must be zero, or the text
  // would hide bits of the word.
  if (insn & (1u << 17)) o.add(", #%u", bits(insn, 4, 0));
  else if (bits(insn, 4, 0)) return false;
  return true;
}

bool print_low5(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("#%u", bits(insn, 4, 0));
  return true;
}

bool print_low4(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("#%u", bits(insn, 3, 0));
  return true;
}

bool print_setend(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\t%s", row->mnemonic, insn & 0x200 ? "be" : "le");
  return true;
}

bool print_setpan(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\t#%u", row->mnemonic, bits(insn, 9, 9));
  return true;
}

bool print_mrs(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("%s, %s", R(insn, 12), insn & (1u << 22) ? "spsr" : "cpsr");
  return true;
}

// mrs and msr of a banked register.
bool print_banked(const arm_opcode_entry* row, uint32_t insn, unsigned cond, quillet_text* t, bool to_banked) {
  // The banked register is chosen by bit 22, bit 8 and bits 19-16 together. Combinations without a
  // register give null and are refused.
  const char* reg = banked_register(insn & (1u << 22), bits(insn, 8, 8), bits(insn, 19, 16));
  if (!reg) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  if (to_banked) o.add("%s, %s", reg, R(insn, 0));
  else o.add("%s, %s", R(insn, 12), reg);
  return true;
}
bool print_mrs_banked(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  return print_banked(row, insn, cond, t, false);
}
bool print_msr_banked(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  return print_banked(row, insn, cond, t, true);
}

// The PSR fields of msr in the order the assembler reads them.
void psr_fields(out_text& o, uint32_t insn) {
  o.add("%s_", insn & (1u << 22) ? "spsr" : "cpsr");
  // Letter b belongs to bit 16 + b, so bits 16 and 19 set print as "cpsr_cf".
  static const char letters[4] = {'c', 'x', 's', 'f'};
  for (int b = 0; b < 4; ++b)
    if (insn & (1u << (16 + b))) o.add("%c", letters[b]);
}

bool print_msr(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // With no field selected there is nothing to write, and the immediate form with an empty field
  // mask is where the hints such as nop are encoded.
  if (!bits(insn, 19, 16)) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  psr_fields(o, insn);
  // The immediate is rotated as in shifter_operand, but only the resulting value is printed.
  if (insn & (1u << 25)) o.add(", #%u", rotate_right(bits(insn, 7, 0), bits(insn, 11, 8) * 2));
  else o.add(", %s", R(insn, 0));
  return true;
}

bool print_rd_rn_rm_crc(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned, quillet_text* t) {
  out_text o{t};
  o.add("%s\t%s, %s, %s", row->mnemonic, R(insn, 12), R(insn, 16), R(insn, 0));
  return true;
}

// ---------------------------------------------------------- coprocessors
// The generic forms of every coprocessor but the VFP and Neon ones (10, 11),
// which their own rows decode: the families with rows of their own (FPA,
// Maverick, iWMMXt, XScale) print in these forms, which assemble to the
// same words.
bool vfp_coprocessor(uint32_t insn) { return bits(insn, 11, 9) == 5; }

bool print_cdp(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  // 10 and 11 are 1010 and 1011 in binary, so the test on bits 11-9 covers both. The masks of the
  // generic rows do not look at the coprocessor number, so each of their printers has to make this
  // check.
  if (vfp_coprocessor(insn)) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("p%u, #%u, c%u, c%u, c%u", bits(insn, 11, 8), bits(insn, 23, 20), bits(insn, 15, 12), bits(insn, 19, 16),
        bits(insn, 3, 0));
  // The second opcode is optional in the syntax and is left out when it is zero.
  if (unsigned op2 = bits(insn, 7, 5)) o.add(", #%u", op2);
  return true;
}

bool print_mcr(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  if (vfp_coprocessor(insn)) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("p%u, #%u, %s, c%u, c%u", bits(insn, 11, 8), bits(insn, 23, 21), R(insn, 12), bits(insn, 19, 16),
        bits(insn, 3, 0));
  if (unsigned op2 = bits(insn, 7, 5)) o.add(", #%u", op2);
  return true;
}

bool print_mcrr(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  if (vfp_coprocessor(insn)) return false;
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("p%u, #%u, %s, %s, c%u", bits(insn, 11, 8), bits(insn, 7, 4), R(insn, 12), R(insn, 16), bits(insn, 3, 0));
  return true;
}

bool print_ldc(const arm_opcode_entry* row, uint32_t insn, uint64_t, unsigned cond, quillet_text* t) {
  bool p = insn & (1u << 24), u = insn & (1u << 23), w = insn & (1u << 21);
  if (vfp_coprocessor(insn) || (!p && !u && !w)) return false;  // the last: mcrr and mrrc
  out_text o{t};
  mnemonic(o, row, cond);
  o.add("p%u, c%u, [%s", bits(insn, 11, 8), bits(insn, 15, 12), R(insn, 16));
  unsigned imm = bits(insn, 7, 0);
  if (p) {
    // Offsets are stored in words and printed in bytes. A negative zero is kept, as for the other
    // loads and stores.
    if (imm || !u) o.add(", #%s%u", u ? "" : "-", imm * 4);
    o.add("]%s", w ? "!" : "");
  } else if (w) {
    o.add("], #%s%u", u ? "" : "-", imm * 4);
  } else {
    // With P and W both clear, the low byte is an option for the coprocessor and not an offset, so
    // it is printed in braces and not multiplied by 4.
    o.add("], {%u}", imm);
  }
  return true;
}

#define FORM(enc, mask, print, rule) {qt::enc, mask, print, rule, 0}
// For encoders whose words have fixed bits that the row's value lacks. The added bits must lie
// inside the mask, or index_rows masks them away and they have no effect.
#define FORM_ADD(enc, mask, print, rule, add) {qt::enc, mask, print, rule, add}
// The count comes from sizeof, so values must be an array and not a pointer.
#define FORM_VALUES(enc, mask, print, rule, values) \
  {qt::enc, mask, print, rule, 0, values, unsigned(sizeof values / sizeof values[0])}

// The decoding forms of the ARM-state encoders.  An encoder may have more
// than one form (blx by register and by offset); each is tried.
const arm_form arm_forms[] = {
    FORM(encode_arm_data_processing, 0x0df00000, print_dp, cond_by_row),
    FORM(encode_arm_compare, 0x0df0f000, print_compare, cond_by_row),
    FORM(encode_arm_move, 0x0dff0000, print_move, cond_by_row),
    FORM(encode_arm_ldst, 0x0c500000, print_ldst, cond_by_row),
    FORM(encode_arm_ldst_half, 0x0e1000f0, print_ldst_half, cond_by_row),
    FORM(encode_arm_ldst_double, 0x0e1000f0, print_ldst_double, cond_by_row),
    FORM(encode_arm_ldm, 0x0fd00000, print_ldm, cond_by_row),
    FORM(encode_arm_b, 0x0f000000, print_branch, cond_by_row),
    FORM(encode_arm_bl, 0x0f000000, print_branch, cond_by_row),
    FORM(encode_arm_bx, 0x0ffffff0, print_rm, cond_by_row),
    FORM(encode_arm_blx, 0x0ffffff0, print_rm, cond_by_row),
    FORM(encode_arm_mul, 0x0ff0f0f0, print_mul, cond_by_row),
    FORM(encode_arm_mla, 0x0ff000f0, print_mla, cond_by_row),
    FORM(encode_arm_long_mul, 0x0ff000f0, print_long_mul, cond_by_row),
    FORM(encode_arm_movw, 0x0ff00000, print_movw, cond_by_row),
    FORM(encode_arm_rd_rm, 0x0fff0ff0, print_rd_rm, cond_by_row),
    FORM(encode_arm_extend, 0x0fff03f0, print_extend, cond_by_row),
    FORM(encode_arm_extend_add, 0x0ff003f0, print_extend_add, cond_by_row),
    FORM(encode_arm_rd_rn_rm, 0x0ff0f0f0, print_rd_rn_rm, cond_by_row),
    FORM(encode_arm_rd_rn_rm_ra, 0x0ff000f0, print_rd_rn_rm_ra, cond_by_row),
    FORM(encode_arm_rd_rm_rn, 0x0ff00ff0, print_rd_rn_rm_low, cond_by_row),
    FORM(encode_arm_rd_rm_rn_swapped, 0x0ff00ff0, print_rd_rm_rn_swapped, cond_by_row),
    FORM(encode_arm_bfc, 0x0fe0007f, print_bfc, cond_by_row),
    FORM(encode_arm_bfi, 0x0fe00070, print_bfi, cond_by_row),
    FORM(encode_arm_bfx, 0x0fe00070, print_bfx, cond_by_row),
    FORM(encode_arm_noargs, 0x0fffffff, print_noargs, cond_by_row),
    FORM(encode_arm_barrier, 0x0ffffff0, print_barrier, cond_unconditional),
    FORM(encode_arm_svc, 0x0f000000, print_svc, cond_by_row),
    FORM(encode_arm_imm16_split, 0x0ff000f0, print_imm16_split, cond_by_row),
    FORM(encode_arm_hvc, 0x0ff000f0, print_imm16_split, cond_by_row),
    FORM(encode_arm_smc, 0x0ffffff0, print_low4, cond_by_row),
    FORM(encode_arm_dbg, 0x0ffffff0, print_low4, cond_by_row),
    FORM(encode_arm_rfe, 0x0fd0ffff, print_rfe, cond_by_row),
    FORM(encode_arm_srs, 0x0fdfffe0, print_srs, cond_by_row),
    FORM(encode_arm_ldstt, 0x0d700000, print_ldstt, cond_by_row),
    FORM(encode_arm_ldstt_half, 0x0f3000f0, print_ldstt_half, cond_by_row),
    FORM(encode_arm_stl, 0x0ff0fff0, print_stl, cond_by_row),
    FORM(encode_arm_swp, 0x0ff00ff0, print_swp, cond_by_row),
    FORM(encode_arm_sat16, 0x0ff00ff0, print_sat16, cond_by_row),
    FORM(encode_arm_pkh, 0x0ff00070, print_pkh, cond_by_row),
    FORM(encode_arm_cps, 0x0ffc0e20, print_cps, cond_by_row),
    FORM(encode_arm_cps_mode, 0x0fffffe0, print_low5, cond_by_row),
    FORM(encode_arm_setend, 0x0ffffdff, print_setend, cond_by_row),
    FORM(encode_arm_setpan, 0x0ffffdff, print_setpan, cond_by_row),
    FORM(encode_arm_mrs, 0x0fbf0fff, print_mrs, cond_by_row),
    FORM_ADD(encode_arm_mrs, 0x0fb00eff, print_mrs_banked, cond_by_row, 0x200),
    FORM_ADD(encode_arm_msr, 0x0fb0fef0, print_msr_banked, cond_by_row, 0x200),
    FORM(encode_arm_msr, 0x0fb0fff0, print_msr, cond_by_row),
    FORM_ADD(encode_arm_msr, 0x0fb0f000, print_msr, cond_by_row, 0x02000000),
    FORM(encode_arm_crc, 0x0ff00ff0, print_rd_rn_rm_crc, cond_by_row),
    FORM(encode_arm_ldrex, 0x0ff00fff, print_ldrex, cond_by_row),
    FORM(encode_arm_strex, 0x0ff00ff0, print_strex, cond_by_row),
    FORM(encode_arm_ldrexd, 0x0ff00fff, print_ldrexd, cond_by_row),
    FORM(encode_arm_strexd, 0x0ff00ff0, print_strexd, cond_by_row),
    FORM(encode_arm_sat, 0x0fe00030, print_sat, cond_by_row),
    FORM(encode_arm_pld, 0x0d70f000, print_pld, cond_unconditional),
    FORM(encode_arm_coprocessor_cdp, 0x0f000010, print_cdp, cond_by_row),
    FORM(encode_arm_coprocessor_mcr, 0x0f100010, print_mcr, cond_by_row),
    FORM(encode_arm_mcrr_mrrc, 0x0ff00000, print_mcrr, cond_by_row),
    FORM(encode_arm_ldc_stc, 0x0e500000, print_ldc, cond_by_row),
    FORM_ADD(encode_vfp_ldst, 0x0f300e00, print_vfp_ldst, cond_by_row, 0xa00),
    FORM_ADD(encode_vfp_ldm, 0x0f900e00, print_vfp_ldm, cond_by_row, 0xa00),
    FORM(encode_vfp_vmrs, 0x0ff00fff, print_vmrs, cond_by_row),
    FORM(encode_vfp_vmsr, 0x0ff00fff, print_vmsr, cond_by_row),
    FORM_VALUES(encode_vfp_arith, 0x0fb00e50, print_vfp_arith, cond_by_row, vfp_arith_values),
    FORM_VALUES(encode_vfp_two, 0x0fbf0ed0, print_vfp_two, cond_by_row, vfp_two_values),
    FORM_VALUES(encode_vfp_two, 0x0fbf0ed0, print_vfp_compare_zero, cond_by_row, vfp_compare_zero_values),
    FORM_VALUES(encode_vfp_cvt, 0x0fb00e50 & ~0x000f0080u, print_vfp_cvt, cond_by_row, vfp_cvt_values),
    // vmov: one form whose printer tells the layouts apart.
    {qt::encode_vfp_vmov, 0x0c000e00, print_vfp_vmov, cond_by_row, 0, nullptr, 0},
};

// The row's fixed value under a form, or false when the form has no value
// for the row.
bool form_value(const arm_form& f, const arm_opcode_entry* row, uint32_t* value) {
  // The vmov row has no value that fits its many layouts, so a fixed one stands in and
  // row->arm_value is ignored.
  if (f.encoder == qt::encode_vfp_vmov) {
    *value = 0x0c000a00;  // the coprocessor-10/11 space; the printer decides
    return true;
  }
  if (!f.values) {
    *value = row->arm_value | f.add_bits;
    return true;
  }
  // An operation number beyond the array or with a zero entry has no encoding in this form.
  // Without this test a zero would be taken for real fixed bits and would match wrong words.
  if (row->arm_value >= f.value_count || f.values[row->arm_value] == 0) return false;
  *value = f.values[row->arm_value];
  return true;
}

// One row paired with one of its forms, ready to be compared with a word. value is stored already
// masked, so the test is (insn & mask) == value.
struct arm_candidate {
  const arm_opcode_entry* row;
  const arm_form* form;
  uint32_t mask, value;
};

// Rows by the bits 27-20 and 7-4 of the words they can match.
struct arm_index {
  // Eight bits from 27-20 and four from 7-4 make a 12-bit key, hence 4096 lists. The order inside
  // a list matters, because the first accepting candidate wins.
  std::vector<arm_candidate> buckets[4096];
};

// 0xe0810002 has 0x08 in bits 27-20 and 0 in bits 7-4, so it belongs to bucket 0x080. index_rows
// takes the key apart in the same way, and the two must agree.
unsigned bucket_of(uint32_t insn) { return (bits(insn, 27, 20) << 4) | bits(insn, 7, 4); }

const arm_index& index_rows() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together. The index is not freed, so the returned reference stays valid until the program
  // ends.
  static arm_index* index = [] {
    arm_index* x = new arm_index;
    for (unsigned r = 0; r < arm_opcode_count; ++r) {
      const arm_opcode_entry* row = &arm_opcode_table[r];
      // Rows without an ARM encoder, or with a condition tag of 9 or more, get no candidate at
      // all.
      if (!row->arm_encode || row->condition_tag >= 9) continue;
      // Rows are the outer loop and forms the inner one, so each bucket keeps the table order, and
      // the forms of one row are tried in the order of arm_forms.
      for (const arm_form& f : arm_forms) {
        if (f.encoder != row->arm_encode) continue;
        uint32_t value;
        if (!form_value(f, row, &value)) continue;
        arm_candidate c{row, &f, f.mask, value & f.mask};
        const uint32_t key_mask = 0x0ff000f0;
        for (unsigned k = 0; k < 4096; ++k) {
          uint32_t key_bits = ((k >> 4) << 20) | ((k & 15) << 4);
          // A row goes into each bucket that agrees with its fixed bits. Key bits outside its mask
          // are free: a branch fixes only bits 27-24 and lands in 256 buckets. A word's own bucket
          // therefore holds every candidate that could match it.
          if (((key_bits ^ c.value) & c.mask & key_mask) == 0) x->buckets[k].push_back(c);
        }
      }
    }
    return x;
  }();
  return *index;
}

// blx by offset sits in the unconditional space; its row is blx's.
const arm_opcode_entry* blx_row() {
  // Looked up once and kept. The result may be null, which the caller checks before use.
  static const arm_opcode_entry* row = arm_opcode_find("blx", 3);
  return row;
}

}  // namespace

// Decodes one word into out and returns whether it was recognised. The steps run from special
// cases to the general search: blx by offset, the hints, the VFP and Neon extras, Neon proper,
// then the bucket of the word. A step that fails must leave out cleared for the next one.
bool quillet_decode_arm(uint32_t insn, uint64_t address, quillet_text* out) {
  out->length = 0;
  out->text[0] = 0;
  out->has_target = false;
  out->after_target = "";
  unsigned cond = insn >> 28;
  // Handled before the search because the row's tag would make the loop skip it under condition
  // 15. Bit 24 is left out of the test, since it is part of the offset.
  if (cond == 15 && (insn & 0x0e000000) == 0x0a000000) return blx_row() && print_blx_imm(blx_row(), insn, address, 15, out);
  if (cond != 15 && (insn & 0x0fffffff) == 0x0320f000) {
    // nop as a hint (the table's nop row spells the older mov form).
    static const arm_opcode_entry* nop = arm_opcode_find("nop", 3);
    return nop && print_noargs(nop, insn, address, cond, out);
  }
  // Hints 1 to 5 and 240 to 255 are left to the table rows. Any other number prints as nop with
  // the number in braces, such as {20}.
  if (cond != 15 && (insn & 0x0fffff00) == 0x0320f000 && bits(insn, 7, 0) > 5 && bits(insn, 7, 4) != 15) {
    // A hint without a name of its own.
    static const arm_opcode_entry* nop = arm_opcode_find("nop", 3);
    if (!nop || !print_noargs(nop, insn, address, cond, out)) return false;
    out_text o{out};
    o.add("\t{%u}", bits(insn, 7, 0));
    return true;
  }
  // The test selects the data-processing words of coprocessors 10 and 11, with bit 4 clear. A
  // false result is not final: the word goes on to the steps below.
  if ((insn & 0x0f000e10) == 0x0e000a00 && decode_vfp_extra(insn, cond, out)) return true;
  if (cond == 15 && (insn & 0x0c000000) == 0x0c000000 && decode_neon_v8_extra(insn, out)) return true;
  // The attempts above may have written text before giving up, so it is cleared again.
  out->length = 0;
  out->text[0] = 0;
  // Covers Neon data processing (0xf2 and 0xf3), the element loads and stores (0xf4) and, under
  // any condition, the duplicate from a core register. That last group has bit 23 set on a move to
  // a double, which print_vfp_vmov refuses.
  if ((cond == 15 && ((insn & 0xfe000000) == 0xf2000000 || (insn & 0xff000000) == 0xf4000000)) ||
      (insn & 0x0f900f5f) == 0x0e800b10) {
    if (quillet_decode_neon(insn, cond, out)) return true;
    out->length = 0;
    out->text[0] = 0;
  }
  for (const arm_candidate& c : index_rows().buckets[bucket_of(insn)]) {
    // The bucket guarantees agreement only in the key bits, so the full mask still has to be
    // compared.
    if ((insn & c.mask) != c.value) continue;
    // The masks leave out the condition field, so it is checked here. Tag 1 rows and unconditional
    // forms need 15, tag 0 rows need 14, and the others take anything but 15.
    unsigned tag = c.row->condition_tag;
    if (c.form->cond_rule == cond_always) {
      if (cond != 14) continue;
    } else if (c.form->cond_rule == cond_unconditional || tag == 1) {
      if (cond != 15) continue;
    } else if (cond == 15) {
      continue;
    } else if (tag == 0 && cond != 14) {
      continue;
    }
    // A printer that refused may have left text or a target behind, so each attempt starts from an
    // empty result.
    out->length = 0;
    out->text[0] = 0;
    out->has_target = false;
    // A refusal is not an error; the loop goes on to later rows that share the same fixed bits.
    if (c.form->print(c.row, insn, address, cond, out)) return true;
  }
  // On failure the caller gets an empty text and no target, whatever the last printer wrote.
  out->length = 0;
  out->text[0] = 0;
  out->has_target = false;
  return false;
}

