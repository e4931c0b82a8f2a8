// The Thumb-state decoder: the 16-bit encodings, and the 32-bit Thumb-2
// encodings of data processing, loads and stores, branches, multiplies and
// the system instructions.  Mnemonics are the instruction table's spellings
// (each looked up there once); VFP and Neon words are the ARM-state
// encodings in another wrapping and go to the ARM decoder.
//
// The text follows the unified syntax the assembler reads back: a 16-bit
// flag-setting instruction is spelled with "s" outside an IT block and
// with the block's condition inside it; a 32-bit instruction that also has
// a 16-bit form carries ".w".
#include <algorithm>
#include <cstring>
#include <vector>

#include "arm-insn/fields.h"
#include "arm-insn/table.h"
#include "decode-text.h"
#include "internal.h"

using namespace quillet_decode;

namespace {

// A spelling of the table, checked once: the decoder prints only what the
// assembler's table knows.
const char* table_name(const char* name) {
  // The lookup takes an explicit length and the result is the table's own spelling, so mnem and
  // decode16's IT branch can print it directly. A null result means the table has no such row, and
  // both turn that into a failed decode instead of printing an unknown name.
  const arm_opcode_entry* row = arm_opcode_find(name, strlen(name));
  return row ? row->mnemonic : nullptr;
}

// This carries the state of one decode. Both t and o write to the same text: some code shortens
// t->length by hand, and the table pass rewinds it to zero, and o is used again afterwards.
// Appending through o therefore has to continue from t->length and not from a position of its own.
struct thumb_out {
  quillet_text* t;
  out_text o{t};
  unsigned cond;  // 14 outside an IT block
  bool in_it() const { return cond != 14; }
  // name + condition + width, then a tab.  False when the table does not
  // know the spelling.
  bool mnem(const char* name, const char* width = "", const char* suffix = "") {
    // The lookup comes before any output, so a false return has written nothing. The condition
    // goes between name and width, as in "ldr" + "eq" + ".w". The tab is always written, which is
    // why instructions without operands have to take it off again.
    const char* n = table_name(name);
    if (!n) return false;
    o.add("%s%s%s%s\t", n, cond < 14 ? cond_names[cond] : "", width, suffix);
    return true;
  }
  // A 16-bit data-processing name: "s" outside IT blocks.
  bool mnem_flags(const char* base) {
    // In 16-bit encodings the same bits set flags outside an IT block and leave them alone inside
    // it. The base "add" thus becomes "adds" when cond is 14, and "add" plus the condition, such
    // as "addeq", otherwise. Instructions that set flags in both places, such as cmp, go straight
    // to mnem.
    char name[16];
    snprintf(name, sizeof name, "%s%s", base, in_it() ? "" : "s");
    return mnem(name);
  }
};

// A low register of a 16-bit encoding (three bits).
const char* L(uint32_t x, int lo) { return reg_names[bits(x, lo + 2, lo)]; }

// The address is not put in the text; it is recorded beside it, and the operand text stops where
// it belongs. Callers add sign-extended offsets in 64 bits and the cast keeps the low 32, so a
// backward branch comes out right: at 0x1000 with offset -8, 0x1004 - 8 gives 0xffc.
void target(quillet_text* t, uint64_t address) {
  t->has_target = true;
  t->target = uint32_t(address);
}

// The groups are tested in roughly ascending order of the opcode bits, and the first match
// decides. A false return may leave part of the text behind, which the caller clears. Branch
// distances count from address + 4, the value pc reads as in Thumb state.
bool decode16(uint32_t x, uint64_t address, thumb_out& w) {
  out_text& o = w.o;
  unsigned top5 = x >> 11;
  if (top5 <= 2) {  // shift by immediate
    unsigned imm = bits(x, 10, 6);
    static const char* const names[3] = {"lsl", "lsr", "asr"};
    // A left shift by zero is how the encoding spells the flag-setting register move. Taking it
    // out here also means the zero case of the shift line below can concern lsr and asr alone.
    if (top5 == 0 && imm == 0) {
      if (w.in_it()) return false;  // "mov" of low registers inside IT is unpredictable
      if (!w.mnem("movs")) return false;
      o.add("%s, %s", L(x, 0), L(x, 3));
      return true;
    }
    if (!w.mnem_flags(names[top5])) return false;
    // An immediate of 0 stands for 32 in right shifts, since a shift by 0 would be pointless. For
    // example 0x0808 has top5 1 and imm 0, and prints "lsrs r0, r1, #32".
    o.add("%s, %s, #%u", L(x, 0), L(x, 3), imm ? imm : 32);
    return true;
  }
  if (top5 == 3) {
    // Bit 9 selects subtraction and bit 10 says whether bits 8 to 6 hold a small number or a third
    // register. The number runs from 0 to 7 and is printed even when it is 0.
    bool sub = x & 0x200;
    if (!w.mnem_flags(sub ? "sub" : "add")) return false;
    if (x & 0x400) o.add("%s, %s, #%u", L(x, 0), L(x, 3), bits(x, 8, 6));
    else o.add("%s, %s, %s", L(x, 0), L(x, 3), L(x, 6));
    return true;
  }
  if (top5 >= 4 && top5 <= 7) {
    static const char* const names[4] = {"mov", "cmp", "add", "sub"};
    unsigned op = top5 - 4;
    // The compare has no destination and sets flags inside an IT block too, so it must not go
    // through mnem_flags, which would spell it "cmps".
    if (op == 1 ? !w.mnem("cmp") : !w.mnem_flags(names[op])) return false;
    o.add("%s, #%u", L(x, 8), bits(x, 7, 0));
    return true;
  }
  if ((x & 0xfc00) == 0x4000) {  // data processing, low registers
    static const char* const names[16] = {"and", "eor", "lsl", "lsr", "asr", "adc", "sbc", "ror",
                                          "tst", "rsb", "cmp", "cmn", "orr", "mul", "bic", "mvn"};
    // The sixteen operations share one layout but not one operand list. Compares write no
    // register, rsb has an implied zero, mul repeats its destination as the last operand, and mvn
    // has one source. The remaining ones use rd as both destination and first source, so it is
    // printed twice.
    unsigned op = bits(x, 9, 6);
    const char* rd = L(x, 0);
    const char* rm = L(x, 3);
    if (op == 8 || op == 10 || op == 11) {
      if (!w.mnem(names[op])) return false;
      o.add("%s, %s", rd, rm);
    } else if (op == 9) {
      if (!w.mnem_flags("rsb")) return false;
      o.add("%s, %s, #0", rd, rm);
    } else if (op == 13) {
      if (!w.mnem_flags("mul")) return false;
      o.add("%s, %s, %s", rd, rm, rd);
    } else if (op == 15) {
      if (!w.mnem_flags("mvn")) return false;
      o.add("%s, %s", rd, rm);
    } else {
      if (!w.mnem_flags(names[op])) return false;
      o.add("%s, %s, %s", rd, rd, rm);
    }
    return true;
  }
  if ((x & 0xfc00) == 0x4400) {  // high registers, branch exchange
    unsigned op = bits(x, 9, 8);
    // The destination number is split: bit 7 supplies its top bit and bits 2 to 0 the rest. In
    // 0x4685, bit 7 is 1 and the low bits are 5, giving register 13, while bits 6 to 3 give r0, so
    // the word is a move from r0 to sp.
    unsigned rdn = (bits(x, 7, 7) << 3) | bits(x, 2, 0), rm = bits(x, 6, 3);
    // In the branch forms bit 7 means "with link" and not the top of a register number, so rdn is
    // not used here. The low three bits must be 0 for an ordinary branch or 4 for a non-secure
    // one; other values are refused.
    if (op == 3) {
      if (bits(x, 2, 0) == 4) {  // the non-secure branches
        if (!w.mnem(x & 0x80 ? "blxns" : "bxns")) return false;
        o.add("%s", reg_names[rm]);
        return true;
      }
      if (bits(x, 2, 0)) return false;
      if (!w.mnem(x & 0x80 ? "blx" : "bx")) return false;
      o.add("%s", reg_names[rm]);
      return true;
    }
    if (op == 0) {
      if (!w.mnem("add")) return false;
      o.add("%s, %s", reg_names[rdn], reg_names[rm]);
      return true;
    }
    if (op == 1) {
      // Comparing two low registers has its own encoding in the data-processing group above, so
      // that pairing is not accepted here. For example 0x4508 names r0 and r1 and is refused.
      if (rdn < 8 && rm < 8) return false;
      if (!w.mnem("cmp")) return false;
      o.add("%s, %s", reg_names[rdn], reg_names[rm]);
      return true;
    }
    // mov pc, rm is a branch to rm's value (without a change of state).
    if (!w.mnem("mov")) return false;
    o.add("%s, %s", reg_names[rdn], reg_names[rm]);
    return true;
  }
  if (top5 == 9) {  // literal load
    if (!w.mnem("ldr")) return false;
    // The distance is stored in words and printed in bytes. The operand stays relative to pc in
    // the text, and no target is recorded, unlike for adr below.
    o.add("%s, [pc, #%u]", L(x, 8), bits(x, 7, 0) * 4);
    return true;
  }
  if ((x & 0xf000) == 0x5000) {  // register offset
    static const char* const names[8] = {"str", "strh", "strb", "ldrsb", "ldr", "ldrh", "ldrb", "ldrsh"};
    if (!w.mnem(names[bits(x, 11, 9)])) return false;
    o.add("%s, [%s, %s]", L(x, 0), L(x, 3), L(x, 6));
    return true;
  }
  // The field counts in units of the access size, so it has to be scaled to bytes. In 0x6848 the
  // field is 1 and the access is a word, giving "ldr r0, [r1, #4]". A zero offset is left out of
  // the text.
  if ((x & 0xe000) == 0x6000 || (x & 0xf000) == 0x8000) {  // immediate offset
    bool load = x & 0x800;
    unsigned scale;
    const char* name;
    if ((x & 0xf000) == 0x8000) {
      name = load ? "ldrh" : "strh";
      scale = 2;
    } else if (x & 0x1000) {
      name = load ? "ldrb" : "strb";
      scale = 1;
    } else {
      name = load ? "ldr" : "str";
      scale = 4;
    }
    if (!w.mnem(name)) return false;
    unsigned imm = bits(x, 10, 6) * scale;
    if (imm) o.add("%s, [%s, #%u]", L(x, 0), L(x, 3), imm);
    else o.add("%s, [%s]", L(x, 0), L(x, 3));
    return true;
  }
  if ((x & 0xf000) == 0x9000) {  // sp-relative
    if (!w.mnem(x & 0x800 ? "ldr" : "str")) return false;
    unsigned imm = bits(x, 7, 0) * 4;
    if (imm) o.add("%s, [sp, #%u]", L(x, 8), imm);
    else o.add("%s, [sp]", L(x, 8));
    return true;
  }
  if ((x & 0xf000) == 0xa000) {  // address from pc or sp
    if (x & 0x800) {
      if (!w.mnem("add")) return false;
      o.add("%s, sp, #%u", L(x, 8), bits(x, 7, 0) * 4);
    } else {
      if (!w.mnem("adr")) return false;
      o.add("%s, ", L(x, 8));
      // The base is pc rounded down to a word boundary, so leaving out the mask would be wrong for
      // instructions at addresses that are not multiples of 4. At 0x1002 with a field of 1, 0x1006
      // rounds down to 0x1004 and the result is 0x1008.
      target(w.t, ((address + 4) & ~uint64_t(3)) + bits(x, 7, 0) * 4);
    }
    return true;
  }
  if ((x & 0xff00) == 0xb000) {
    if (!w.mnem(x & 0x80 ? "sub" : "add")) return false;
    o.add("sp, sp, #%u", bits(x, 6, 0) * 4);
    return true;
  }
  // The mask leaves bits 11 and 9 free: bit 11 separates cbnz from cbz and bit 9 belongs to the
  // branch distance. These instructions are not permitted in an IT block, so a conditional context
  // refuses them.
  if ((x & 0xf500) == 0xb100) {  // cbz, cbnz
    if (w.in_it()) return false;
    if (!w.mnem(x & 0x800 ? "cbnz" : "cbz")) return false;
    o.add("%s, ", L(x, 0));
    target(w.t, address + 4 + arm_insn::thumb_cb_offset(x));
    return true;
  }
  if ((x & 0xff00) == 0xb200) {
    static const char* const names[4] = {"sxth", "sxtb", "uxth", "uxtb"};
    if (!w.mnem(names[bits(x, 7, 6)])) return false;
    o.add("%s, %s", L(x, 0), L(x, 3));
    return true;
  }
  if ((x & 0xfe00) == 0xb400 || (x & 0xfe00) == 0xbc00) {
    bool pop = x & 0x800;
    // Bits 7 to 0 name r0 to r7. Bit 8 adds one high register, which depends on the direction: lr
    // (bit 14) for push and pc (bit 15) for pop. 0xb510 therefore gives the list 0x4010, that is
    // r4 and lr. An empty list is refused.
    uint32_t list = bits(x, 7, 0) | (x & 0x100 ? (pop ? 0x8000u : 0x4000u) : 0);
    if (!list) return false;
    if (!w.mnem(pop ? "pop" : "push")) return false;
    register_list(o, list);
    return true;
  }
  // The value 2 in bits 7 and 6 is not a byte reversal but hlt, handled just below. The test keeps
  // it away from the empty slot in the name array.
  if ((x & 0xff00) == 0xba00 && bits(x, 7, 6) != 2) {
    static const char* const names[4] = {"rev", "rev16", "", "revsh"};
    if (!w.mnem(names[bits(x, 7, 6)])) return false;
    o.add("%s, %s", L(x, 0), L(x, 3));
    return true;
  }
  if ((x & 0xffc0) == 0xba80) {
    if (!w.mnem("hlt")) return false;
    o.add("#%u", bits(x, 5, 0));
    return true;
  }
  // Bit 4 chooses between disabling and enabling, and the low three bits name the interrupt flags.
  // At least one flag must be given, since otherwise there would be no operand to print.
  if ((x & 0xffe8) == 0xb660 && bits(x, 2, 0)) {  // cps with flags
    if (!w.mnem(x & 0x10 ? "cpsid" : "cpsie")) return false;
    o.add("%s%s%s", x & 4 ? "a" : "", x & 2 ? "i" : "", x & 1 ? "f" : "");
    return true;
  }
  if ((x & 0xfff7) == 0xb650) {
    if (!w.mnem("setend")) return false;
    o.add("%s", x & 8 ? "be" : "le");
    return true;
  }
  if ((x & 0xfff7) == 0xb610) {
    if (!w.mnem("setpan")) return false;
    o.add("#%u", bits(x, 3, 3));
    return true;
  }
  if ((x & 0xff00) == 0xbe00) {
    if (!w.mnem("bkpt")) return false;
    o.add("#%u", bits(x, 7, 0));
    return true;
  }
  if ((x & 0xff00) == 0xbf00) {
    // This one opcode group holds both hints and the IT instruction: a zero mask means a hint
    // numbered by the upper field, and a nonzero mask makes that field the block's first
    // condition.
    unsigned firstcond = bits(x, 7, 4), mask = bits(x, 3, 0);
    if (mask == 0) {
      static const char* const hints[6] = {"nop", "yield", "wfe", "wfi", "sev", "sevl"};
      if (firstcond > 5) {  // a hint without a name of its own
        if (!w.mnem("nop")) return false;
        o.add("{%u}", firstcond);
        return true;
      }
      if (!w.mnem(hints[firstcond])) return false;
      w.t->length--;  // no operands: drop the tab
      w.t->text[w.t->length] = 0;
      return true;
    }
    // Condition 15 does not exist for IT. With "al" there can be no "else" slot: its low bit is 0,
    // so any mask bit set above the terminating one would mean "e". A mask with one set bit
    // contains just the terminator, which is the form accepted.
    if (firstcond == 15 || (firstcond == 14 && (mask & 7) != 0 && __builtin_popcount(mask) != 1)) return false;
    char name[8] = "it";
    int n = 2;
    // The lowest set bit of the mask ends the block, so its position gives the length; each bit
    // above it is a "t" if it equals the low bit of firstcond. For 0xbf0c, firstcond is 0 and mask
    // is 1100: two instructions, and bit 3 differs from 0, giving "ite" with "eq".
    int count = 4 - __builtin_ctz(mask);
    for (int i = 1; i < count; ++i) name[n++] = ((mask >> (4 - i)) & 1) == (firstcond & 1) ? 't' : 'e';
    name[n] = 0;
    const char* spelled = table_name(name);
    if (!spelled) return false;
    o.add("%s\t%s", spelled, firstcond == 14 ? "al" : cond_names[firstcond]);
    return true;
  }
  if ((x & 0xf000) == 0xc000) {
    bool load = x & 0x800;
    unsigned rn = bits(x, 10, 8);
    uint32_t list = bits(x, 7, 0);
    if (!list) return false;
    if (!w.mnem(load ? "ldm" : "stm")) return false;
    // A store always writes the base back. A load does so unless the base is itself in the list,
    // because then the loaded value is what stays in the register. 0xc803 loads r0 and r1 from r0,
    // so no "!" is printed.
    bool wb = !load || !(list & (1u << rn));
    o.add("%s%s, ", reg_names[rn], wb ? "!" : "");
    register_list(o, list);
    return true;
  }
  if ((x & 0xf000) == 0xd000) {
    unsigned c = bits(x, 11, 8);
    if (c == 14) {
      if (!w.mnem("udf")) return false;
      o.add("#%u", bits(x, 7, 0));
      return true;
    }
    if (c == 15) {
      if (!w.mnem("svc")) return false;
      o.add("#%u", bits(x, 7, 0));
      return true;
    }
    // This branch carries its own condition in bits 11 to 8 and cannot appear in an IT block. The
    // name is put together by hand because mnem would print w.cond and not the condition from the
    // encoding. The udf and svc words above share the group but are allowed in a block.
    if (w.in_it()) return false;
    const char* n = table_name("b");
    if (!n) return false;
    o.add("%s%s\t", n, cond_names[c]);
    target(w.t, address + 4 + uint64_t(int64_t(arm_insn::thumb_b8_offset(x))));
    return true;
  }
  // The opcodes above this one, with top5 from 0x1d to 0x1f, start 32-bit instructions, so as
  // 16-bit words they fall through to the refusal below.
  if (top5 == 0x1c) {
    if (!w.mnem("b")) return false;
    int32_t off = arm_insn::thumb_b11_offset(x);
    target(w.t, address + 4 + uint64_t(int64_t(off)));
    return true;
  }
  return false;
}

// ------------------------------------------------------------ 32-bit
uint32_t thumb_expand_imm(uint32_t imm12, bool* ok) {
  // A byte pattern of a zero byte is unpredictable.
  *ok = (imm12 >> 10) != 0 || ((imm12 >> 8) & 3) == 0 || (imm12 & 0xff) != 0;
  return arm_insn::t2_expand_immediate(imm12);
}

// This prints the optional shift on a last operand. An amount of 0 has a meaning for each type:
// nothing for type 0, a right shift by 32 for types 1 and 2, and rrx for type 3. Moves with a
// shift do not come here, because decode32 gives them the shift's own mnemonic.
void shift_suffix(out_text& o, unsigned type, unsigned amount) {
  if (amount == 0) {
    if (type == 3) o.add(", rrx");
    else if (type != 0) o.add(", %s #32", shift_names[type]);
    return;
  }
  o.add(", %s #%u", shift_names[type], amount);
}

// One opcode can name different instructions depending on its registers. With the flags bit set, a
// destination of 15 turns and, eor, add and sub into tst, teq, cmn and cmp; a first source of 15
// turns orr and orn into mov and mvn. On false *name is left unset, so callers must not read it.
bool dp_names(unsigned op, bool s, unsigned rd, unsigned rn, const char** name, int* shape) {
  // shape: 0 rd, rn, op2; 1 rn, op2 (compare); 2 rd, op2 (move)
  *shape = 0;
  switch (op) {
    case 0:
      if (rd == 15 && s) { *name = "tst"; *shape = 1; return true; }
      *name = s ? "ands" : "and"; return true;
    case 1: *name = s ? "bics" : "bic"; return true;
    case 2:
      if (rn == 15) { *name = s ? "movs" : "mov"; *shape = 2; return true; }
      *name = s ? "orrs" : "orr"; return true;
    case 3:
      if (rn == 15) { *name = s ? "mvns" : "mvn"; *shape = 2; return true; }
      *name = s ? "orns" : "orn"; return true;
    case 4:
      if (rd == 15 && s) { *name = "teq"; *shape = 1; return true; }
      *name = s ? "eors" : "eor"; return true;
    case 8:
      if (rd == 15 && s) { *name = "cmn"; *shape = 1; return true; }
      *name = s ? "adds" : "add"; return true;
    case 10: *name = s ? "adcs" : "adc"; return true;
    case 11: *name = s ? "sbcs" : "sbc"; return true;
    case 13:
      if (rd == 15 && s) { *name = "cmp"; *shape = 1; return true; }
      *name = s ? "subs" : "sub"; return true;
    case 14: *name = s ? "rsbs" : "rsb"; return true;
    default: return false;
  }
}

// With pre false, the offset is applied after the access and stands outside the brackets. A zero
// offset is dropped only when there is no write-back, as "[rn, #0]!" still has to show its form.
// An int32_t cannot hold minus zero, so callers print "#-0" themselves before calling this.
void print_address_imm(out_text& o, const char* rn, int32_t off, bool pre, bool wb) {
  if (!pre) {
    o.add("[%s], #%d", rn, off);
    return;
  }
  if (off == 0 && !wb) o.add("[%s]", rn);
  else o.add("[%s, #%d]%s", rn, off, wb ? "!" : "");
}

// The first halfword is in the upper 16 bits of x. A false return is not the end for the word:
// quillet_decode_thumb32 then tries the table-driven forms. That is why groups here can give up on
// words they do not print, such as pkh, tt or the unprivileged loads.
bool decode32(uint32_t x, uint64_t address, thumb_out& w) {
  out_text& o = w.o;
  quillet_text* t = w.t;
  unsigned hw1 = x >> 16;
  // Coprocessor, VFP and Neon: the ARM-state decoder.
  if ((hw1 & 0xef00) == 0xef00) {  // Neon data processing
    // The two states differ in the top byte and in where the U bit sits: bit 28 in Thumb, bit 24
    // in ARM. The low 24 bits are the same. 0xff000110, for instance, becomes 0xf3000110.
    uint32_t arm = 0xf2000000u | (bits(x, 28, 28) << 24) | (x & 0x00ffffff);
    return quillet_decode_arm(arm, address, t);
  }
  // The mask requires bit 20 to be clear. Words with the same top byte and bit 20 set are
  // sign-extending loads, which the single-register group further down decodes; its own test
  // leaves out the ones taken here.
  if ((hw1 & 0xff10) == 0xf900) {  // Neon element and structure loads and stores
    uint32_t arm = 0xf4000000u | (x & 0x00ffffff);
    return quillet_decode_arm(arm, address, t);
  }
  if ((hw1 & 0xec00) == 0xec00 && (x >> 28) == 0xe) {
    // Thumb has no condition field in these words, whereas the ARM encoding has one in its top
    // four bits. Putting the block's condition there makes the ARM decoder print it, with 14
    // meaning unconditional. A cond of 15 would move the word into ARM's unconditional space, so
    // it is refused.
    uint32_t arm = (uint32_t(w.cond) << 28) | (x & 0x0fffffff);
    if (w.cond == 14 || w.cond < 14) return quillet_decode_arm(arm, address, t);
    return false;
  }
  if ((hw1 & 0xec00) == 0xec00 && (x >> 28) == 0xf) {  // the coprocessors' second forms (cdp2, ldc2 ...)
    if (w.in_it()) return false;
    return quillet_decode_arm(0xf0000000u | (x & 0x0fffffff), address, t);
  }
  unsigned rn = bits(x, 19, 16), rd = bits(x, 11, 8), rt = bits(x, 15, 12);
  // Branches and miscellaneous control.
  if ((x & 0xf8008000) == 0xf0008000) {
    unsigned op1 = bits(x, 14, 12);
    bool b12 = x & 0x1000, b14 = x & 0x4000;
    if (b12 || b14) {  // b.w (12 alone), bl (both), blx by offset (14 alone)
      int32_t off = arm_insn::t2_b24_offset(x);
      bool blx = b14 && !b12;
      // blx switches to ARM state, where instructions are word-aligned. An odd low bit is
      // therefore refused, and the base is rounded down below: at 0x1002 with offset 8, 0x1006
      // becomes 0x1004 and the target is 0x100c.
      if (blx && (x & 1)) return false;
      if (!w.mnem(b14 ? (blx ? "blx" : "bl") : "b", b14 ? "" : ".w")) return false;
      uint64_t base = address + 4;
      if (blx) base &= ~uint64_t(3);
      target(t, base + uint64_t(int64_t(off)));
      return true;
    }
    if (op1 == 0 || op1 == 2) {
      unsigned c = bits(x, 25, 22);
      // Values 14 and 15 in the condition field do not denote branches; they open the space for
      // hints, barriers and other system instructions tested next. As in the 16-bit form, the
      // condition comes from the encoding and the branch may not stand in an IT block.
      if ((c & 0xe) != 0xe) {  // b<cond>.w
        if (w.in_it()) return false;
        int32_t off = arm_insn::t2_b20_offset(x);
        const char* n = table_name("b");
        if (!n) return false;
        o.add("%s%s.w\t", n, cond_names[c]);
        target(t, address + 4 + uint64_t(int64_t(off)));
        return true;
      }
      // Bits 10 to 8 are nonzero in the 32-bit cps forms, which share the remaining fixed bits.
      // Those words, and hints above 4, return false here and are left to the table pass.
      if ((x & 0xfffff000) == 0xf3af8000 && bits(x, 10, 8) == 0) {  // hints
        static const char* const hints[5] = {"nop", "yield", "wfe", "wfi", "sev"};
        unsigned h = bits(x, 7, 0);
        if (h > 4) return false;
        if (!w.mnem(hints[h], ".w")) return false;
        t->length--;
        t->text[t->length] = 0;
        return true;
      }
      if ((x & 0xffffff00) == 0xf3bf8f00) {  // barriers
        static const char* const options[16] = {"#0", "#1", "oshst", "osh", "#4", "#5", "nshst", "nsh",
                                                "#8", "#9", "ishst", "ish", "#12", "#13", "st", "sy"};
        unsigned op = bits(x, 7, 4);
        const char* name = op == 5 ? "dmb" : op == 4 ? "dsb" : op == 6 ? "isb" : op == 2 ? "clrex" : nullptr;
        if (!name || !w.mnem(name)) return false;
        if (op == 2) {
          // This test comes after the mnemonic has been written. The leftover text does no harm,
          // because the caller clears the output whenever a decode fails.
          if (bits(x, 3, 0) != 15) return false;
          t->length--;
          t->text[t->length] = 0;
        } else if (op == 6 && bits(x, 3, 0) != 15) {
          o.add("#%u", bits(x, 3, 0));  // isb names sy alone
        } else {
          o.add("%s", options[bits(x, 3, 0)]);
        }
        return true;
      }
      return false;
    }
    return false;
  }
  // Data processing, modified immediate.
  if ((x & 0xfa008000) == 0xf0000000) {
    unsigned op = bits(x, 24, 21);
    bool s = x & (1u << 20);
    const char* name;
    int shape;
    if (!dp_names(op, s, rd, rn, &name, &shape)) return false;
    bool ok;
    uint32_t imm = thumb_expand_imm(arm_insn::t2_imm12_of(x), &ok);
    if (!ok) return false;
    const char* base_name = name;
    char plain[8];
    if (shape == 1) {
      snprintf(plain, sizeof plain, "%s", name);
      base_name = plain;
    }
    if (!w.mnem(base_name, ".w")) return false;
    if (shape == 1) o.add("%s, #%u", reg_names[rn], imm);
    else if (shape == 2) o.add("%s, #%u", reg_names[rd], imm);
    else o.add("%s, %s, #%u", reg_names[rd], reg_names[rn], imm);
    return true;
  }
  // Data processing, plain binary immediate.
  if ((x & 0xfa008000) == 0xf2000000) {
    unsigned op = bits(x, 24, 20);
    uint32_t imm12 = arm_insn::t2_imm12_of(x);
    switch (op) {
      case 0x00:
      case 0x0a:
        if (!w.mnem(op ? "subw" : "addw")) return false;
        o.add("%s, %s, #%u", reg_names[rd], reg_names[rn], imm12);
        return true;
      case 0x04:
      case 0x0c:
        if (!w.mnem(op == 4 ? "movw" : "movt")) return false;
        o.add("%s, #%u", reg_names[rd], arm_insn::t2_mov16_imm(x));
        return true;
      case 0x14:
      case 0x1c: {
        // The position is split over bits 14 to 12 and 7 to 6, and the width is stored less one.
        // The field has to end within the register: position 8 with width 24 is accepted, position
        // 28 with width 8 is not.
        unsigned lsb = (bits(x, 14, 12) << 2) | bits(x, 7, 6), width = bits(x, 4, 0) + 1;
        if (lsb + width > 32) return false;
        if (!w.mnem(op == 0x14 ? "sbfx" : "ubfx")) return false;
        o.add("%s, %s, #%u, #%u", reg_names[rd], reg_names[rn], lsb, width);
        return true;
      }
      case 0x16: {
        // Insertions store the highest bit of the field and not its width, so the width is
        // computed for printing: lsb 4 and msb 11 give 8. A source register of 15 means that zeros
        // are inserted, which is spelled bfc.
        unsigned lsb = (bits(x, 14, 12) << 2) | bits(x, 7, 6), msb = bits(x, 4, 0);
        if (msb < lsb) return false;
        if (rn == 15) {
          if (!w.mnem("bfc")) return false;
          o.add("%s, #%u, #%u", reg_names[rd], lsb, msb - lsb + 1);
        } else {
          if (!w.mnem("bfi")) return false;
          o.add("%s, %s, #%u, #%u", reg_names[rd], reg_names[rn], lsb, msb - lsb + 1);
        }
        return true;
      }
      case 0x18:
      case 0x10:
      case 0x1a:
      case 0x12: {
        // ssat and usat; by an arithmetic shift (bit 21) of 0 they are
        // ssat16 and usat16.
        unsigned amount = (bits(x, 14, 12) << 2) | bits(x, 7, 6);
        bool is_unsigned = (op & 0x18) == 0x18, asr = op & 2;
        // An arithmetic shift of zero marks the halfword versions. Returning false passes the word
        // to the table pass, where print_sat16 handles that form.
        if (asr && !amount) return false;
        if (!w.mnem(is_unsigned ? "usat" : "ssat")) return false;
        // A signed saturation width is stored less one and an unsigned one as it is: a field of 15
        // prints as #16 for ssat and as #15 for usat.
        o.add("%s, #%u, %s", reg_names[rd], bits(x, 4, 0) + (is_unsigned ? 0 : 1), reg_names[rn]);
        if (amount) o.add(", %s #%u", asr ? "asr" : "lsl", amount);
        return true;
      }
      default: return false;
    }
  }
  // Load and store multiple.
  if ((x & 0xfe400000) == 0xe8000000 && (bits(x, 24, 23) == 1 || bits(x, 24, 23) == 2)) {
    bool load = x & (1u << 20), wb = x & (1u << 21), db = bits(x, 24, 23) == 2;
    uint32_t list = bits(x, 15, 0);
    if (!list || (x & 0x2000)) return false;
    // A push is a store that decrements first and a pop is a load that increments after, so in
    // both db and load differ. 0xe92d4ff0 has db set and load clear with sp as base, and prints as
    // push.w of r4 to r11 and lr. A list of one register keeps the ldm or stm spelling.
    if (rn == 13 && wb && db != load && __builtin_popcount(list) >= 2) {  // push.w and pop.w
      if (!w.mnem(load ? "pop" : "push", ".w")) return false;
      register_list(o, list);
      return true;
    }
    if (!w.mnem(db ? (load ? "ldmdb" : "stmdb") : (load ? "ldm" : "stm"), db ? "" : ".w")) return false;
    o.add("%s%s, ", reg_names[rn], wb ? "!" : "");
    register_list(o, list);
    return true;
  }
  // Load and store doubles, exclusives and table branches.
  if ((x & 0xfe400000) == 0xe8400000) {
    bool p = x & (1u << 24), u = x & (1u << 23), wb = x & (1u << 21), load = x & (1u << 20);
    // Without indexing and without write-back the word is no load or store of a double, and its
    // space is used for exclusives and table branches, told apart below by bits 24 to 20.
    if (p || wb) {
      if (rn == 15 && wb) return false;  // no such load: sg's word
      if (!w.mnem(load ? "ldrd" : "strd")) return false;
      o.add("%s, %s, ", reg_names[rt], reg_names[rd]);
      int32_t off = int32_t(bits(x, 7, 0) * 4) * (u ? 1 : -1);
      // A cleared sign bit with a zero distance is an encoding of its own. It must be shown as
      // "#-0", since "#0" would assemble to the word with the sign bit set.
      if (!u && off == 0) {
        o.add(p ? "[%s, #-0]%s" : "[%s], #-0%s", reg_names[rn], p && wb ? "!" : "");
        return true;
      }
      print_address_imm(o, reg_names[rn], off, p, wb);
      return true;
    }
    unsigned op = bits(x, 24, 20);
    if (op == 0x05) {
      if (rd != 15) return false;
      if (!w.mnem("ldrex")) return false;
      o.add("%s, ", reg_names[rt]);
      if (bits(x, 7, 0)) o.add("[%s, #%u]", reg_names[rn], bits(x, 7, 0) * 4);
      else o.add("[%s]", reg_names[rn]);
      return true;
    }
    if (op == 0x04) {
      if (rt == 15) return false;  // tt and its kin
      if (!w.mnem("strex")) return false;
      o.add("%s, %s, ", reg_names[rd], reg_names[rt]);
      if (bits(x, 7, 0)) o.add("[%s, #%u]", reg_names[rn], bits(x, 7, 0) * 4);
      else o.add("[%s]", reg_names[rn]);
      return true;
    }
    if (op == 0x0d && (x & 0xfff0) == 0xf000) {
      if (!w.mnem("tbb")) return false;
      o.add("[%s, %s]", reg_names[rn], R(x, 0));
      return true;
    }
    if (op == 0x0d && (x & 0xfff0) == 0xf010) {
      if (!w.mnem("tbh")) return false;
      o.add("[%s, %s, lsl #1]", reg_names[rn], R(x, 0));
      return true;
    }
    // The four bits at 7 to 4 give the access size. Neighbouring values, such as the load-acquire
    // forms, match none of these tests and reach the table pass through the final false.
    if (op == 0x0d && (x & 0xff0) == 0xf40) {
      if (!w.mnem("ldrexb")) return false;
      o.add("%s, [%s]", reg_names[rt], reg_names[rn]);
      return true;
    }
    if (op == 0x0d && (x & 0xff0) == 0xf50) {
      if (!w.mnem("ldrexh")) return false;
      o.add("%s, [%s]", reg_names[rt], reg_names[rn]);
      return true;
    }
    if (op == 0x0d && (x & 0xff) == 0x7f) {
      if (!w.mnem("ldrexd")) return false;
      o.add("%s, %s, [%s]", reg_names[rt], reg_names[rd], reg_names[rn]);
      return true;
    }
    if (op == 0x0c && (x & 0xf0) == 0x70) {
      if (!w.mnem("strexd")) return false;
      o.add("%s, %s, %s, [%s]", R(x, 0), reg_names[rt], reg_names[rd], reg_names[rn]);
      return true;
    }
    if (op == 0x0c && (x & 0xf00) == 0xf00 && (bits(x, 7, 4) == 4 || bits(x, 7, 4) == 5)) {
      if (!w.mnem(bits(x, 7, 4) == 4 ? "strexb" : "strexh")) return false;
      o.add("%s, %s, [%s]", R(x, 0), reg_names[rt], reg_names[rn]);
      return true;
    }
    return false;
  }
  // Data processing, shifted register.
  if ((x & 0xfe000000) == 0xea000000) {
    unsigned op = bits(x, 24, 21);
    bool s = x & (1u << 20);
    const char* name;
    int shape;
    if (x & 0x8000) return false;
    if (!dp_names(op, s, rd, rn, &name, &shape)) return false;
    unsigned type = bits(x, 5, 4), amount = (bits(x, 14, 12) << 2) | bits(x, 7, 6);
    // A register move with a shift is printed under the name of that shift. For 0xea4f0011 the
    // type is 1 and the amount 0, which gives "lsr.w r0, r1, #32". mvn has no such aliases and
    // keeps its shift as a suffix.
    if (shape == 2 && op == 2 && !(type == 0 && amount == 0)) {
      // mov with a shift: the shift's own mnemonic.
      char sname[8];
      if (type == 3 && amount == 0) snprintf(sname, sizeof sname, "rrx%s", s ? "s" : "");
      else snprintf(sname, sizeof sname, "%s%s", shift_names[type], s ? "s" : "");
      if (!w.mnem(sname, ".w")) return false;
      if (type == 3 && amount == 0) o.add("%s, %s", reg_names[rd], R(x, 0));
      else o.add("%s, %s, #%u", reg_names[rd], R(x, 0), amount ? amount : 32);
      return true;
    }
    if (!w.mnem(name, ".w")) return false;
    if (shape == 1) o.add("%s, %s", reg_names[rn], R(x, 0));
    else if (shape == 2) o.add("%s, %s", reg_names[rd], R(x, 0));
    else o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
    shift_suffix(o, type, amount);
    return true;
  }
  // Loads and stores of single registers.
  if ((x & 0xfe000000) == 0xf8000000 && !(x & 0x01000000 && !(x & 0x00100000))) {
    bool sign = x & (1u << 24), load = x & (1u << 20);
    unsigned size = bits(x, 22, 21);
    if (size == 3) return false;
    static const char* const loads[3] = {"ldrb", "ldrh", "ldr"};
    static const char* const sloads[2] = {"ldrsb", "ldrsh"};
    static const char* const stores[3] = {"strb", "strh", "str"};
    const char* name;
    if (sign) {
      if (size == 2) return false;
      name = sloads[size];
    } else {
      name = load ? loads[size] : stores[size];
    }
    // A byte or halfword load into register 15 encodes a preload hint, which print_pld takes up in
    // the table pass. A word load into pc is a real instruction and goes on.
    if (load && rt == 15 && size != 2) {
      // pld, pli: not decoded here.
      return false;
    }
    // The literal form must be tested before the others: with pc as base, bit 23 is the sign of a
    // 12-bit distance, while for other bases it selects the positive 12-bit form. Since the sign
    // is printed as text, minus zero comes out correctly as "#-0".
    if (rn == 15) {
      if (!load) return false;
      if (!w.mnem(name, ".w")) return false;
      o.add("%s, [pc, #%s%u]", reg_names[rt], x & (1u << 23) ? "" : "-", bits(x, 11, 0));
      return true;
    }
    if (x & (1u << 23)) {
      if (!w.mnem(name, ".w")) return false;
      o.add("%s, ", reg_names[rt]);
      print_address_imm(o, reg_names[rn], int32_t(bits(x, 11, 0)), true, false);
      return true;
    }
    if (bits(x, 11, 6) == 0) {
      if (!w.mnem(name, ".w")) return false;
      o.add("%s, [%s, %s", reg_names[rt], reg_names[rn], R(x, 0));
      if (bits(x, 5, 4)) o.add(", lsl #%u", bits(x, 5, 4));
      o.add("]");
      return true;
    }
    if (x & 0x800) {
      // The three bits mean index before access, add, and write back. Add without write-back is
      // the unprivileged form, which print_ldstt prints, and neither index nor write-back is no
      // valid combination. No ".w" is added, as these addressing modes have no 16-bit counterpart.
      bool p = x & 0x400, u = x & 0x200, wb = x & 0x100;
      if (p && u && !wb) return false;  // the unprivileged forms
      if (!p && !wb) return false;
      if (!w.mnem(name)) return false;
      o.add("%s, ", reg_names[rt]);
      int32_t off = int32_t(bits(x, 7, 0));
      if (!u && off == 0) {
        o.add(p ? "[%s, #-0]%s" : "[%s], #-0%s", reg_names[rn], p && wb ? "!" : "");
        return true;
      }
      print_address_imm(o, reg_names[rn], u ? off : -off, p, wb);
      return true;
    }
    return false;
  }
  // Register-controlled shifts, extends, and the miscellaneous operations.
  if ((x & 0xff80f0f0) == 0xfa00f000) {
    unsigned type = bits(x, 22, 21);
    bool s = x & (1u << 20);
    char name[8];
    snprintf(name, sizeof name, "%s%s", shift_names[type], s ? "s" : "");
    if (!w.mnem(name, ".w")) return false;
    o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
    return true;
  }
  if ((x & 0xff80f0c0) == 0xfa00f080) {
    static const char* const ext[8] = {"sxth", "uxth", "sxtb16", "uxtb16", "sxtb", "uxtb", nullptr, nullptr};
    static const char* const ext_add[8] = {"sxtah", "uxtah", "sxtab16", "uxtab16", "sxtab", "uxtab", nullptr, nullptr};
    unsigned op = bits(x, 22, 20);
    unsigned rot = bits(x, 5, 4);
    // A first source of 15 means there is nothing to add, so the plain extension is named. ".w"
    // goes on the four that also exist in 16 bits; sxtb16 and uxtb16 do not. The rotation counts
    // bytes, so a field of 3 prints as "ror #24".
    if (rn == 15) {
      if (!ext[op]) return false;
      bool narrow = op == 0 || op == 1 || op == 4 || op == 5;
      if (!w.mnem(ext[op], narrow ? ".w" : "")) return false;
      o.add("%s, %s", reg_names[rd], R(x, 0));
    } else {
      if (!ext_add[op]) return false;
      if (!w.mnem(ext_add[op])) return false;
      o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
    }
    if (rot) o.add(", ror #%u", rot * 8);
    return true;
  }
  if ((x & 0xffc0f0c0) == 0xfa80f080) {
    unsigned op1 = bits(x, 21, 20), op2 = bits(x, 5, 4);
    const char* name = nullptr;
    bool narrow = false;
    if (op1 == 1) {
      static const char* const n[4] = {"rev", "rev16", "rbit", "revsh"};
      name = n[op2];
      narrow = op2 != 2;
    } else if (op1 == 3 && op2 == 0) {
      name = "clz";
    } else if (op1 == 2 && op2 == 0) {
      if (!w.mnem("sel")) return false;
      o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
      return true;
    }
    if (!name) return false;
    // These one-source operations encode the source register twice, and a word whose two copies
    // differ is refused. sel, which returns earlier, uses the same fields for two separate
    // registers.
    if (rn != bits(x, 3, 0)) return false;
    if (!w.mnem(name, narrow ? ".w" : "")) return false;
    o.add("%s, %s", reg_names[rd], R(x, 0));
    return true;
  }
  // This test has to stand before the next group, whose wider mask also matches these words and
  // would then refuse them. Bits 5 and 4 choose the top or bottom half of the first and second
  // source, and an accumulator of 15 means there is none.
  if ((x & 0xfff000c0) == 0xfb100000) {  // signed multiplies of halves
    char name[8];
    bool acc = rt != 15;
    snprintf(name, sizeof name, "%s%c%c", acc ? "smla" : "smul", x & 0x20 ? 't' : 'b', x & 0x10 ? 't' : 'b');
    if (!w.mnem(name)) return false;
    o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
    if (acc) o.add(", %s", reg_names[rt]);
    return true;
  }
  // Multiplies and divides.
  if ((x & 0xff8000c0) == 0xfb000000) {
    unsigned op1 = bits(x, 22, 20), op2 = bits(x, 5, 4);
    unsigned ra = rt;
    if (op1 == 0 && op2 == 0) {
      if (ra == 15) {
        if (!w.mnem("mul", ".w")) return false;
        o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
      } else {
        if (!w.mnem("mla")) return false;
        o.add("%s, %s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0), reg_names[ra]);
      }
      return true;
    }
    if (op1 == 0 && op2 == 1) {
      if (!w.mnem("mls")) return false;
      o.add("%s, %s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0), reg_names[ra]);
      return true;
    }
    if (op1 == 5 && op2 == 0) {
      if (ra == 15) {
        if (!w.mnem("smmul")) return false;
        o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
      } else {
        if (!w.mnem("smmla")) return false;
        o.add("%s, %s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0), reg_names[ra]);
      }
      return true;
    }
    return false;
  }
  // The two patterns differ in bits 7 to 4: zero for long multiplies and fifteen for divides. A
  // long multiply delivers its result in two registers, low word first, so rt is printed before
  // rd. A divide has one result, and its unused rt field must be 15.
  if ((x & 0xff8000f0) == 0xfb800000 || (x & 0xff8000f0) == 0xfb8000f0) {
    unsigned op1 = bits(x, 22, 20), op2 = bits(x, 7, 4);
    if (op2 == 15) {
      if (op1 != 1 && op1 != 3) return false;
      if (rt != 15) return false;
      if (!w.mnem(op1 == 1 ? "sdiv" : "udiv")) return false;
      o.add("%s, %s, %s", reg_names[rd], reg_names[rn], R(x, 0));
      return true;
    }
    static const char* const names[8] = {"smull", nullptr, "umull", nullptr, "smlal", nullptr, "umlal", nullptr};
    if (!names[op1]) return false;
    if (!w.mnem(names[op1])) return false;
    o.add("%s, %s, %s, %s", reg_names[rt], reg_names[rd], reg_names[rn], R(x, 0));
    return true;
  }
  if ((x & 0xfff000f0) == 0xfbe00060) {
    if (!w.mnem("umaal")) return false;
    o.add("%s, %s, %s, %s", reg_names[rt], reg_names[rd], reg_names[rn], R(x, 0));
    return true;
  }
  return false;
}

// ------------------------------------------------ 32-bit, by the table
// The encodings whose fields are registers and small numbers at fixed
// places: each row's value gives its fixed bits, its encoder the form of
// the rest.  Tried after the hand-written groups above.
namespace qt = arm_forms;

using thumb_printer = bool (*)(const arm_opcode_entry* row, uint32_t x, thumb_out& w);

// All table printers except print_cps32 and print_udf_w get their name from here. A false result
// has added nothing to the text.
bool name_of(const arm_opcode_entry* row, thumb_out& w) { return w.mnem(row->mnemonic); }
const char* T(uint32_t x, int lo) { return reg_names[bits(x, lo + 3, lo)]; }

bool print_rd_rn_rm(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, %s", T(x, 8), T(x, 16), T(x, 0));
  return true;
}
// The saturating additions take their operands in the reverse order of the register fields, so the
// low field is printed before bits 19 to 16. Using print_rd_rn_rm for them would swap the sources.
bool print_rd_rm_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, %s", T(x, 8), T(x, 0), T(x, 16));
  return true;
}
bool print_mla4(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  // An accumulator field of 15 denotes the related instruction without accumulation. Refusing it
  // lets decode32_by_table go on to that instruction's row.
  if (bits(x, 15, 12) == 15 || !name_of(row, w)) return false;
  w.o.add("%s, %s, %s, %s", T(x, 8), T(x, 16), T(x, 0), T(x, 12));
  return true;
}
bool print_long4(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, %s, %s", T(x, 12), T(x, 8), T(x, 16), T(x, 0));
  return true;
}
bool print_rt_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, [%s]", T(x, 12), T(x, 16));
  return true;
}
// A store-exclusive returns its status in a register held in the low four bits, and the syntax
// puts that register first, before the one being stored.
bool print_rd_rt_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, [%s]", T(x, 0), T(x, 12), T(x, 16));
  return true;
}
bool print_rt_rt2_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, [%s]", T(x, 12), T(x, 8), T(x, 16));
  return true;
}
bool print_rd_rt_rt2_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, %s, [%s]", T(x, 0), T(x, 12), T(x, 8), T(x, 16));
  return true;
}
bool print_pkh(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  // Bit 5 picks the arithmetic right shift, where an amount of 0 stands for 32. With the left
  // shift 0 really means no shift, and nothing is printed.
  unsigned amount = (bits(x, 14, 12) << 2) | bits(x, 7, 6);
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s, %s", T(x, 8), T(x, 16), T(x, 0));
  if (x & 0x20) w.o.add(", asr #%u", amount ? amount : 32);
  else if (amount) w.o.add(", lsl #%u", amount);
  return true;
}
bool print_sat16(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  // The signed version stores its width less one, and the first letter of the mnemonic tells which
  // version this is: a field of 7 prints as #8 for ssat16 and as #7 for usat16.
  w.o.add("%s, #%u, %s", T(x, 8), bits(x, 3, 0) + (row->mnemonic[0] == 's' ? 1 : 0), T(x, 16));
  return true;
}
bool print_ldstt(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (bits(x, 19, 16) == 15 || !name_of(row, w)) return false;
  if (unsigned imm = bits(x, 7, 0)) w.o.add("%s, [%s, #%u]", T(x, 12), T(x, 16), imm);
  else w.o.add("%s, [%s]", T(x, 12), T(x, 16));
  return true;
}
bool print_plain(const arm_opcode_entry* row, uint32_t, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.t->length--;  // no operands: drop the tab
  w.t->text[w.t->length] = 0;
  return true;
}
bool print_rn(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s", T(x, 16));
  return true;
}
bool print_imm4(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("#%u", bits(x, 19, 16));
  return true;
}
bool print_imm16(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  // The upper four bits of the number lie in bits 19 to 16 and the lower twelve in bits 11 to 0.
  // Fields of 1 and 0x234 make 0x1234, printed as 4660.
  w.o.add("#%u", (bits(x, 19, 16) << 12) | bits(x, 11, 0));
  return true;
}
bool print_low5(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("#%u", bits(x, 4, 0));
  return true;
}
bool print_low4(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("#%u", bits(x, 3, 0));
  return true;
}
bool print_rfe(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s%s", T(x, 16), x & (1u << 21) ? "!" : "");
  return true;
}
bool print_srs(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("sp%s, #%u", x & (1u << 21) ? "!" : "", bits(x, 4, 0));
  return true;
}
// The form's mask leaves bit 23 free, so one row covers all three addressing modes: a positive
// 12-bit offset, a negative 8-bit one, and a register shifted by up to 3. The refusal in between
// may come after the name was printed; the table loop rewinds the text before its next attempt.
bool print_pld(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  unsigned rn = bits(x, 19, 16);
  if (rn == 15) return false;  // the literal forms
  if (!name_of(row, w)) return false;
  if (x & (1u << 23)) {
    if (unsigned imm = bits(x, 11, 0)) w.o.add("[%s, #%u]", T(x, 16), imm);
    else w.o.add("[%s]", T(x, 16));
    return true;
  }
  if (bits(x, 11, 8) == 0xc) {
    w.o.add("[%s, #-%u]", T(x, 16), bits(x, 7, 0));
    return true;
  }
  if (bits(x, 11, 6) != 0) return false;
  w.o.add("[%s, %s", T(x, 16), T(x, 0));
  if (unsigned sh = bits(x, 5, 4)) w.o.add(", lsl #%u", sh);
  w.o.add("]");
  return true;
}
bool print_mrs(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  // Bit 5 marks a banked register, and bit 4 is the top bit of its number, which is why the mask
  // 0xef skips it. The rest of the number is in bits 19 to 16 here, but in bits 11 to 8 in
  // print_msr.
  if ((x & 0xef) == 0x20) {  // a banked register
    const char* reg = banked_register(x & (1u << 20), bits(x, 4, 4), bits(x, 19, 16));
    if (!reg || !name_of(row, w)) return false;
    w.o.add("%s, %s", T(x, 8), reg);
    return true;
  }
  if (bits(x, 19, 16) != 15) return false;
  if (bits(x, 7, 0) != 0 || (x & 0x20)) return false;  // the M-profile forms: their own rows
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s", T(x, 8), x & (1u << 20) ? "spsr" : "cpsr");
  return true;
}
bool print_msr(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if ((x & 0xef) == 0x20) {  // a banked register
    const char* reg = banked_register(x & (1u << 20), bits(x, 4, 4), bits(x, 11, 8));
    if (!reg || !name_of(row, w)) return false;
    w.o.add("%s, %s", reg, T(x, 16));
    return true;
  }
  // Each mask bit names one field of the status register, and a write to none of them is refused.
  // The loop collects letters from the highest bit down, so a mask of 9 gives "fc", which the
  // reversal turns into "cf".
  unsigned mask = bits(x, 11, 8);
  if (bits(x, 7, 0) != 0 || (x & 0x20) || mask == 0) return false;
  if (!name_of(row, w)) return false;
  char fields[8];
  int n = 0;
  static const char letters[4] = {'c', 'x', 's', 'f'};
  for (int b = 3; b >= 0; --b)
    if (mask & (1u << b)) fields[n++] = letters[b];
  fields[n] = 0;
  // The assembler writes the fields in c, x, s, f order.
  std::reverse(fields, fields + n);
  w.o.add("%s_%s, %s", x & (1u << 20) ? "spsr" : "cpsr", fields, T(x, 16));
  return true;
}
// The 32-bit cpsie/cpsid: with a mode, or spelled .w.
bool print_cps32(const arm_opcode_entry*, uint32_t x, thumb_out& w) {
  unsigned imod = bits(x, 10, 9);
  bool mode = x & 0x100;
  // imod 2 enables and 3 disables; lower values change no interrupt flags and are refused. At
  // least one flag must be named, and a mode number without the mode bit is refused too. The ".w"
  // is left off when there is a mode, as that form exists in 32 bits only.
  if (imod < 2 || !bits(x, 7, 5) || (!mode && bits(x, 4, 0))) return false;
  if (!w.mnem(imod == 2 ? "cpsie" : "cpsid", mode ? "" : ".w")) return false;
  w.o.add("%s%s%s", x & 0x80 ? "a" : "", x & 0x40 ? "i" : "", x & 0x20 ? "f" : "");
  if (mode) w.o.add(", #%u", bits(x, 4, 0));
  return true;
}
bool print_tt(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s, %s", T(x, 8), T(x, 16));
  return true;
}
bool print_vlldm(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if (!name_of(row, w)) return false;
  w.o.add("%s", T(x, 16));
  return true;
}
bool print_udf_w(const arm_opcode_entry* row, uint32_t x, thumb_out& w) {
  if ((x & 0xfff0f000) != 0xf7f0a000 || !w.mnem(row->mnemonic, ".w")) return false;
  w.o.add("#%u", (bits(x, 19, 16) << 12) | bits(x, 11, 0));
  return true;
}

// This describes a family of rows that share an encoder: mask marks the bits that are fixed for
// the family, and the printer reads the others. A new family needs a mask that leaves every
// operand bit free, or words with other operands would not match.
struct thumb_form {
  arm_encoder encoder;
  uint32_t mask;
  thumb_printer print;
  // A nonzero value replaces the row's thumb_value and also skips the check that drops 16-bit
  // rows. It is given for families where the 32-bit pattern cannot be taken from the row.
  uint32_t value = 0;  // the form's own fixed bits, where the row's value is no encoding
};

const thumb_form thumb_forms[] = {
    {qt::thumb_encode_rd_rn_rm, 0xfff0f0f0, print_rd_rn_rm},
    {qt::thumb_encode_crc, 0xfff0f0f0, print_rd_rn_rm},
    {qt::thumb_encode_qadd, 0xfff0f0f0, print_rd_rm_rn},
    {qt::thumb_encode_mla, 0xfff000f0, print_mla4},
    {qt::thumb_encode_long_mul, 0xfff000f0, print_long4},
    {qt::thumb_encode_ldrex, 0xfff00fff, print_rt_rn},
    {qt::thumb_encode_stlex, 0xfff00ff0, print_rd_rt_rn},
    {qt::thumb_encode_ldaexd, 0xfff000ff, print_rt_rt2_rn},
    {qt::thumb_encode_stlexd, 0xfff000f0, print_rd_rt_rt2_rn},
    {qt::thumb_encode_pkh, 0xfff08030, print_pkh},
    {qt::thumb_encode_sat16, 0xfff0f0f0, print_sat16},
    {qt::thumb_encode_ldstt, 0xfff00f00, print_ldstt},
    {qt::thumb_encode_noargs, 0xffffffff, print_plain},
    {qt::thumb_encode_bxj, 0xfff0ffff, print_rn},
    {qt::thumb_encode_smc, 0xfff0ffff, print_imm4},
    {qt::thumb_encode_hvc, 0xfff0f000, print_imm16},
    {qt::thumb_encode_cps_mode, 0xffffffe0, print_low5},
    {qt::thumb_encode_dbg, 0xfffffff0, print_low4},
    {qt::thumb_encode_rfe, 0xffd0ffff, print_rfe},
    {qt::thumb_encode_srs, 0xffdfffe0, print_srs},
    {qt::thumb_encode_pld, 0xff70f000, print_pld},
    {qt::thumb_encode_mrs, 0xffe0f000, print_mrs},
    {qt::thumb_encode_msr, 0xffe0f000, print_msr},
    {qt::thumb_encode_imm8, 0xfff0f000, print_udf_w, 0xf7f0a000},
    {qt::thumb_encode_tt, 0xfff0f0ff, print_tt},
    {qt::thumb_encode_cps, 0xfffff800, print_cps32, 0xf3af8000},
    {qt::thumb_encode_vlldm, 0xfff0ffff, print_vlldm},
};

struct thumb_candidate {
  const arm_opcode_entry* row;
  const thumb_form* form;
  uint32_t value;
};

// The list is built on first use and kept for the life of the process; its entries point into
// arm_opcode_table and thumb_forms. Rows keep their table order, which matters because the first
// candidate that prints successfully wins.
const std::vector<thumb_candidate>& thumb_candidates() {
  static const std::vector<thumb_candidate>* list = [] {
    auto* v = new std::vector<thumb_candidate>;
    for (unsigned r = 0; r < arm_opcode_count; ++r) {
      const arm_opcode_entry* row = &arm_opcode_table[r];
      for (const thumb_form& f : thumb_forms)
        if (f.encoder == row->thumb_encode) {
          uint32_t value = f.value ? f.value : row->thumb_value;
          if (!f.value && value <= 0xffff) continue;  // a 16-bit row
          // The value is masked here so the later comparison can succeed even if the row's value
          // has bits set outside the fixed ones.
          v->push_back({row, &f, value & f.mask});
        }
    }
    return v;
  }();
  return *list;
}

bool decode32_by_table(uint32_t x, thumb_out& w) {
  for (const thumb_candidate& c : thumb_candidates()) {
    if ((x & c.form->mask) != c.value) continue;
    // An earlier candidate may have printed a name before refusing the word, so each attempt
    // starts from empty text. has_target needs no reset, as none of the table printers records a
    // target.
    w.t->length = 0;
    w.t->text[0] = 0;
    if (c.form->print(c.row, x, w)) return true;
  }
  return false;
}

// The old target address is left in place; has_target says whether it counts. Clearing before a
// decode also lets callers reuse one quillet_text for many instructions.
void clear(quillet_text* t) {
  t->length = 0;
  t->text[0] = 0;
  t->has_target = false;
  t->after_target = "";
}

}  // namespace

// cond is the condition the caller has worked out for this instruction, 14 outside an IT block;
// decoding an IT instruction here does not remember its block. After a false return the text is
// empty, whatever decode16 had written.
bool quillet_decode_thumb16(uint16_t insn, uint64_t address, unsigned cond, quillet_text* out) {
  clear(out);
  thumb_out w{out, out_text{out}, cond};
  if (decode16(insn, address, w)) return true;
  clear(out);
  return false;
}

bool quillet_decode_thumb32(uint32_t insn, uint64_t address, unsigned cond, quillet_text* out) {
  clear(out);
  thumb_out w{out, out_text{out}, cond};
  if (decode32(insn, address, w)) return true;
  clear(out);
  // The table pass comes second, so it sees just the words the hand-written groups refused, and
  // those groups win where both could match. The clear before it removes partial text, and the
  // same w is used again with its condition.
  if (decode32_by_table(insn, w)) return true;
  clear(out);
  return false;
}
