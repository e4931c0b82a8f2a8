// The Neon decoder (ARM-state encodings; the Thumb decoder hands its Neon
// words over in this form): element and structure loads and stores, the
// three-register operations of equal and of different lengths, shifts by
// an immediate, modified immediates, the two-register operations, vext and
// vdup.  Every mnemonic is checked against the instruction table.
#include <cmath>
#include <cstring>

#include "arm-insn/table.h"
#include "decode-text.h"
#include "internal.h"

using namespace quillet_decode;

namespace {

// Turns one 32-bit Neon word into assembly text, or returns false when no form matches.
// quillet_decode_neon tests fixed bit patterns in a set order and passes the word to the decoder
// of its group; decode_neon_v8_extra does the same job for the later additions. Both wrap the
// caller's quillet_text in a neon_out, and the group decoders append the mnemonic with its type
// first and the operands after it. Some checks fail only after text has been appended, so the text
// counts only when the result is true.
bool known(const char* name) { return arm_opcode_find(name, strlen(name)) != nullptr; }

// Carries the output text through the group decoders and puts the table lookup in front of the
// first write, so a decoder that stops at mnem has added nothing.
struct neon_out {
  out_text o;
  // "name.type\t", false when the table lacks the name.
  bool mnem(const char* name, const char* type, unsigned cond = 14) {
    // The lookup takes the bare name, before condition and type are joined on: the table is asked
    // for vadd, not for vadd.i32.
    if (!known(name)) return false;
    // Conditions 14 (always) and 15 (the unconditional space) print no suffix, so the default of
    // 14 suits the forms that have no condition field.
    o.add("%s%s%s\t", name, cond < 14 ? cond_names[cond] : "", type);
    return true;
  }
};

// Register numbers are five bits wide and split: one high bit sits apart from the low four. With
// bit 22 set and bits 15-12 equal to 2, the result is 16 + 2 = 18. The three helpers count in D
// registers even when the operand is a Q register.
unsigned vd_num(uint32_t x) { return (bits(x, 22, 22) << 4) | bits(x, 15, 12); }
unsigned vn_num(uint32_t x) { return (bits(x, 7, 7) << 4) | bits(x, 19, 16); }
unsigned vm_num(uint32_t x) { return (bits(x, 5, 5) << 4) | bits(x, 3, 0); }

// A D or Q register; a Q register must have an even number.
bool reg(out_text& o, unsigned n, bool q) {
  // A Q register overlays two D registers, so its number is half the D number: n = 18 prints q9,
  // while n = 19 names no Q register and fails the decode.
  if (q) {
    if (n & 1) return false;
    o.add("q%u", n >> 1);
  } else {
    o.add("d%u", n);
  }
  return true;
}

// Builds a type suffix such as ".s16" from kind 's' and esize 16. Untyped suffixes such as ".16"
// are formatted by the callers themselves, as there is no letter to pass.
void type_text(char* out, size_t size, char kind, unsigned esize) { snprintf(out, size, ".%c%u", kind, esize); }

// Prints the memory operand shared by all the element loads and stores. Register 15 is no valid
// base and fails; an align_bits of 0 prints no alignment.
bool address(out_text& o, uint32_t x, unsigned align_bits) {
  unsigned rn = bits(x, 19, 16), rm = bits(x, 3, 0);
  if (rn == 15) return false;
  o.add("[%s", reg_names[rn]);
  if (align_bits) o.add(":%u", align_bits);
  o.add("]");
  // The rm field doubles as an addressing mode: 13 means write back by the size transferred
  // ("[r1]!"), 15 means no write-back ("[r1]"), and any other number is a register added to the
  // base afterwards ("[r1], r2").
  if (rm == 13) o.add("!");
  else if (rm != 15) o.add(", %s", reg_names[rm]);
  return true;
}

bool load_store(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  bool load = x & (1u << 21);
  unsigned d = vd_num(x);
  char type[16];
  if (!(x & (1u << 23))) {  // multiple structures
    unsigned kind = bits(x, 11, 8), size = bits(x, 7, 6), align = bits(x, 5, 4);
    // n is the number of elements in a structure and becomes the digit in vldN; regs is the length
    // of the register list; inc is the step between registers. Kind 9 gives n = 2, regs = 2, inc =
    // 2, hence a list like {d0, d2}.
    int n = 0, regs = 0, inc = 1;
    switch (kind) {
      case 7: n = 1; regs = 1; break;
      case 10: n = 1; regs = 2; break;
      case 6: n = 1; regs = 3; break;
      case 2: n = 1; regs = 4; break;
      case 8: n = 2; regs = 2; break;
      case 9: n = 2; regs = 2; inc = 2; break;
      case 3: n = 2; regs = 4; break;
      case 4: n = 3; regs = 3; break;
      case 5: n = 3; regs = 3; inc = 2; break;
      case 0: n = 4; regs = 4; break;
      case 1: n = 4; regs = 4; inc = 2; break;
      default: return false;
    }
    // Lists of three registers take no alignment beyond 64 bits, so the upper align bit rules the
    // word out for them.
    if ((n == 3 || (n == 1 && regs == 3)) && (align & 2)) return false;
    // 64-bit elements exist only for vld1 and vst1, since a one-element register leaves nothing to
    // interleave.
    if (n > 1 && size == 3) return false;
    // The last register of the list must exist. Four registers in steps of 2 starting at d26 would
    // end at 26 + 6 = 32 and are refused; starting at d25 they end at d31.
    if (d + unsigned((regs - 1) * inc) > 31) return false;
    char name[8];
    snprintf(name, sizeof name, "%s%d", load ? "vld" : "vst", n);
    snprintf(type, sizeof type, ".%u", 8u << size);
    if (!w.mnem(name, type)) return false;
    o.add("{");
    for (int i = 0; i < regs; ++i) o.add("%sd%u", i ? ", " : "", d + unsigned(i * inc));
    o.add("}, ");
    // Align values 1, 2 and 3 become 64, 128 and 256 bits. Zero has to be singled out, because the
    // shift alone would turn it into 32.
    return address(o, x, align ? 32u << align : 0);
  }
  // One lane, or all lanes (loads only) of n structures.
  unsigned size = bits(x, 11, 10), n = bits(x, 9, 8) + 1;
  char name[8];
  snprintf(name, sizeof name, "%s%u", load ? "vld" : "vst", n);
  unsigned esize, inc = 1, align = 0;
  // An index of -1 stands for all lanes and makes the list print "d0[]" instead of "d0[2]". Only
  // the single-lane branch sets a real index.
  int index = -1;
  // Size 3 does not mean a 64-bit lane here: it marks the all-lanes form, whose real element size
  // comes from bits 7-6. There is no store of that kind.
  if (size == 3) {
    if (!load) return false;
    unsigned sz = bits(x, 7, 6);
    bool t = x & 0x20, a = x & 0x10;
    // With four structures, size code 3 is reused for 32-bit elements at 128-bit alignment, so the
    // alignment bit must be set. For the other counts code 3 means nothing and fails below.
    if (n == 4 && sz == 3) {
      if (!a) return false;
      esize = 32;
      align = 128;
    } else {
      if (sz == 3) return false;
      esize = 8u << sz;
      if (a) {
        // Alignment covers the whole structure: two 16-bit elements give 32. It stays 0 for a
        // single byte and for three structures, neither of which can state an alignment, and the
        // test after this chain then refuses the word.
        if (n == 1) align = sz == 0 ? 0 : esize;
        else if (n == 2) align = 2 * esize;
        else if (n == 4) align = sz == 0 ? 32 : 64;
        if (!align) return false;
      }
    }
    // For vld1 the t bit counts registers instead of spacing them: clear loads one register, set
    // loads two neighbours. That is why this case writes its own list and returns early.
    if (n == 1) {
      snprintf(type, sizeof type, ".%u", esize);
      if (!w.mnem(name, type)) return false;
      if (t) o.add("{d%u[], d%u[]}, ", d, d + 1);
      else o.add("{d%u[]}, ", d);
      // The range test comes after the list is written, so d = 31 with t set has already produced
      // "d32[]" when false is returned.
      return d + (t ? 1 : 0) <= 31 && address(o, x, align);
    }
    inc = t ? 2 : 1;
  } else {
    esize = 8u << size;
    // These four bits pack the lane index, the register spacing and the alignment. Wider elements
    // have fewer lanes, so the index shrinks from three bits to one and frees bits for the other
    // two.
    unsigned ia = bits(x, 7, 4);
    switch (size) {
      case 0:
        // Byte lanes use the top three bits as index 0-7 and have no spacing bit. The low bit asks
        // for alignment to the whole structure, which only two (16 bits) or four (32 bits)
        // elements can have.
        index = int(ia >> 1);
        if (ia & 1) {
          if (n == 1 || n == 3) return false;
          align = n == 2 ? 16 : 32;
        }
        break;
      case 1:
        // For halfwords, ia = 0b1011 with n = 2 gives index 2, spacing 2 from the second bit and
        // an alignment of 16 * 2 = 32 from the lowest.
        index = int(ia >> 2);
        if (ia & 2) {
          if (n == 1) return false;
          inc = 2;
        }
        if (ia & 1) {
          if (n == 3) return false;
          align = 16 * n;
        }
        break;
      default:
        index = int(ia >> 3);
        if (ia & 4) {
          if (n == 1) return false;
          inc = 2;
        }
        // Word lanes encode alignment in two bits whose meaning depends on n: code 1 is 64 bits
        // for two or four elements, code 2 is 128 bits for four, code 3 is 32 bits for one. Other
        // pairings have no meaning and fail.
        switch (ia & 3) {
          case 0: break;
          case 1: if (n == 3) return false; align = n == 1 ? 0 : 64; if (!align) return false; break;
          case 2: if (n != 4) return false; align = 128; break;
          default: if (n != 1) return false; align = 32; break;
        }
        break;
    }
  }
  // Spacing counts in the range test: three registers in steps of 2 from d29 would reach d33, so
  // the word is refused before any text is written.
  if (d + (n - 1) * inc > 31) return false;
  snprintf(type, sizeof type, ".%u", esize);
  if (!w.mnem(name, type)) return false;
  o.add("{");
  for (unsigned i = 0; i < n; ++i) {
    if (index < 0) o.add("%sd%u[]", i ? ", " : "", d + i * inc);
    else o.add("%sd%u[%d]", i ? ", " : "", d + i * inc, index);
  }
  o.add("}, ");
  return address(o, x, align);
}

// Three registers of one length.
bool three_same(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  bool u = x & (1u << 24), q = x & 0x40, op = x & 0x10;
  unsigned size = bits(x, 21, 20), opc = bits(x, 11, 8);
  unsigned esize = 8u << size;
  const char* name = nullptr;
  char kind = 0;  // 's'/'u' by U, 'i' integer, 'f' float, 0 none
  // Set for the floating-point groups, where the size field is split: its high bit helps choose
  // the operation and its low bit picks .f16 over .f32.
  bool fsize = false;
  switch (opc) {
    case 0: name = op ? "vqadd" : "vhadd"; kind = u ? 'u' : 's'; break;
    case 1:
      if (!op) { name = "vrhadd"; kind = u ? 'u' : 's'; break; }
      {
        static const char* const logic[8] = {"vand", "vbic", "vorr", "vorn", "veor", "vbsl", "vbit", "vbif"};
        // The bitwise operations have no element width, so size and U together select the
        // operation: U = 1 with size 2 gives 4 + 2 = 6, vbit. With kind left at 0 they print
        // without a type.
        name = logic[(u ? 4 : 0) + size];
      }
      break;
    case 2: name = op ? "vqsub" : "vhsub"; kind = u ? 'u' : 's'; break;
    case 3: name = op ? "vcge" : "vcgt"; kind = u ? 'u' : 's'; break;
    case 4: name = op ? "vqshl" : "vshl"; kind = u ? 'u' : 's'; break;
    case 5: name = op ? "vqrshl" : "vrshl"; kind = u ? 'u' : 's'; break;
    case 6: name = op ? "vmin" : "vmax"; kind = u ? 'u' : 's'; break;
    case 7: name = op ? "vaba" : "vabd"; kind = u ? 'u' : 's'; break;
    case 8:
      if (!op) name = u ? "vsub" : "vadd";
      else name = u ? "vceq" : "vtst";
      kind = 'i';
      // vtst compares bits and cares about neither sign nor number format, so it drops the 'i' and
      // later gets a plain ".32" style suffix.
      if (op && !u) kind = 0;
      break;
    case 9:
      if (!op) { name = u ? "vmls" : "vmla"; kind = 'i'; }
      else if (!u) { name = "vmul"; kind = 'i'; }
      else { if (size) return false; name = "vmul"; kind = 'p'; }
      break;
    case 10: name = op ? "vpmin" : "vpmax"; kind = u ? 'u' : 's'; break;
    case 11:
      if (op && u) { name = "vqrdmlah"; kind = 's'; }
      else if (op) { name = "vpadd"; kind = 'i'; }
      else { name = u ? "vqrdmulh" : "vqdmulh"; kind = 's'; }
      // The saturating doubling multiplies work on 16 and 32-bit elements only. vpadd shares this
      // opcode but has kind 'i', so it is not held to this limit.
      if (kind == 's' && (size == 0 || size == 3)) return false;
      break;
    case 12:
      if (op && u) { name = "vqrdmlsh"; kind = 's'; if (size == 0 || size == 3) return false; break; }
      if (op) { fsize = true; name = size & 2 ? "vfms" : "vfma"; break; }
      {
        // The SHA operations of three quad registers.
        static const char* const sha[2][4] = {{"sha1c", "sha1p", "sha1m", "sha1su0"},
                                              {"sha256h", "sha256h2", "sha256su1", nullptr}};
        // U and size pick the operation. The one empty slot, U = 1 with size 3, and words without
        // the Q bit are refused before anything is written.
        name = sha[u][size];
        if (!name || !q) return false;
        if (!w.mnem(name, ".32")) return false;
        o.add("q%u, q%u, q%u", vd_num(x) >> 1, vn_num(x) >> 1, vm_num(x) >> 1);
        // The numbers were halved for printing without reg's odd-number test, so the parity check
        // is made here instead.
        return !(vd_num(x) & 1) && !(vn_num(x) & 1) && !(vm_num(x) & 1);
      }
    case 13:
      fsize = true;
      // The name stays null for op and U set with the high size bit set, a combination with no
      // operation; the null test after the switch turns that into a failure.
      if (!op) name = u ? (size & 2 ? "vabd" : "vpadd") : (size & 2 ? "vsub" : "vadd");
      else if (!u) name = size & 2 ? "vmls" : "vmla";
      else if (!(size & 2)) name = "vmul";
      break;
    case 14:
      fsize = true;
      if (op) {
        if (!u) return false;
        name = size & 2 ? "vacgt" : "vacge";
        break;
      }
      if (!u) { if (size & 2) return false; name = "vceq"; }
      else name = size & 2 ? "vcgt" : "vcge";
      break;
    case 15:
      fsize = true;
      if (op) {
        name = u ? (size & 2 ? "vminnm" : "vmaxnm") : size & 2 ? "vrsqrts" : "vrecps";
        break;
      }
      name = u ? (size & 2 ? "vpmin" : "vpmax") : (size & 2 ? "vmin" : "vmax");
      break;
    default: return false;
  }
  if (!name) return false;
  char type[16] = "";
  if (fsize) {
    strcpy(type, size & 1 ? ".f16" : ".f32");
    // Pairwise float operations exist on D registers only. The "vp" prefix picks them out, as no
    // other float name here starts that way.
    if (strncmp(name, "vp", 2) == 0 && q) return false;
  } else if (kind == 'p') {
    strcpy(type, ".p8");
  } else if (kind) {
    if (size == 3 && opc != 0 && opc != 2 && opc != 4 && opc != 5 && opc != 8) return false;
    type_text(type, sizeof type, kind, esize);
  } else if (opc == 8) {  // vtst
    if (size == 3) return false;
    snprintf(type, sizeof type, ".%u", esize);
  }
  if ((opc == 10 || (opc == 11 && op && !u)) && q) return false;  // the pairwise operations
  if (!w.mnem(name, type)) return false;
  // Once ok turns false no further register is printed, though the separators still are. That does
  // no harm, since the caller is told to drop the text.
  bool ok = reg(o, vd_num(x), q);
  o.add(", ");
  // The shifts by register take the shift second.
  if (opc == 4 || opc == 5) {
    // The values to be shifted are in Vm and the per-element amounts in Vn, the reverse of the
    // field order used by the other operations.
    ok = ok && reg(o, vm_num(x), q);
    o.add(", ");
    ok = ok && reg(o, vn_num(x), q);
  } else {
    ok = ok && reg(o, vn_num(x), q);
    o.add(", ");
    ok = ok && reg(o, vm_num(x), q);
  }
  return ok;
}

// One register and a modified immediate.
bool modified_immediate(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  // The eight immediate bits are scattered over the word: bit 24 is the top one, bits 18-16 follow
  // and bits 3-0 close. cmode then says how this byte is spread over an element.
  unsigned imm8 = (bits(x, 24, 24) << 7) | (bits(x, 18, 16) << 4) | bits(x, 3, 0);
  unsigned cmode = bits(x, 11, 8);
  bool op = x & 0x20, q = x & 0x40;
  const char* name;
  const char* type;
  char value[40];
  if (cmode < 8) {
    // The upper cmode bits choose which byte of the word holds the value: cmode 4 shifts by 16, so
    // 0x12 becomes 1179648. The lowest cmode bit separates vorr and vbic from the plain moves.
    unsigned shift = (cmode >> 1) * 8;
    type = ".i32";
    name = (cmode & 1) ? (op ? "vbic" : "vorr") : (op ? "vmvn" : "vmov");
    snprintf(value, sizeof value, "#%u", imm8 << shift);
  } else if (cmode < 12) {
    // Halfwords have two byte positions, so a single cmode bit chooses shift 0 or 8; cmode 10
    // turns 0x12 into 0x1200, printed as 4608.
    unsigned shift = ((cmode >> 1) & 1) * 8;
    type = ".i16";
    name = (cmode & 1) ? (op ? "vbic" : "vorr") : (op ? "vmvn" : "vmov");
    snprintf(value, sizeof value, "#%u", imm8 << shift);
  } else if (cmode < 14) {
    type = ".i32";
    name = op ? "vmvn" : "vmov";
    // These two modes shift ones in behind the value instead of zeros: 0x12 becomes 0x12ff (4863)
    // for cmode 12 and 0x12ffff (1245183) for cmode 13.
    uint32_t v = cmode == 12 ? (imm8 << 8) | 0xff : (imm8 << 16) | 0xffff;
    snprintf(value, sizeof value, "#%u", v);
  } else if (cmode == 14) {
    if (!op) {
      type = ".i8";
      name = "vmov";
      snprintf(value, sizeof value, "#%u", imm8);
    } else {
      type = ".i64";
      name = "vmov";
      uint64_t v = 0;
      // Each immediate bit fills one whole byte of the 64-bit value, bit 0 the lowest: 0x81 gives
      // 0xff000000000000ff.
      for (int i = 0; i < 8; ++i)
        if (imm8 & (1u << i)) v |= uint64_t(0xff) << (8 * i);
      snprintf(value, sizeof value, "#0x%016llx", (unsigned long long)v);
    }
  } else {
    if (op) return false;
    type = ".f32";
    name = "vmov";
    int exp = int((imm8 >> 4) & 7);
    // Maps the three exponent bits to the range -3 to 4: field values 4-7 become -3 to 0, values
    // 0-3 become 1 to 4.
    exp = (exp & 4) ? exp - 7 : exp + 1;
    // The fraction is sixteenths above one, so 16 is added and 4 taken off the exponent. For 0x70
    // the exponent is 0 and the result 16 * 2^-4 = 1; magnitudes run from 0.125 to 31.
    double v = std::ldexp(16.0 + (imm8 & 15), exp - 4);
    if (imm8 & 0x80) v = -v;
    char num[32];
    snprintf(num, sizeof num, "%.10g", v);
    // "%.10g" prints a whole number without a point, so ".0" is added to keep the operand visibly
    // a float: "#1.0", not "#1".
    snprintf(value, sizeof value, "#%s%s", num, strpbrk(num, ".e") ? "" : ".0");
  }
  if (!w.mnem(name, type)) return false;
  if (!reg(o, vd_num(x), q)) return false;
  o.add(", %s", value);
  return true;
}

// Two registers and a shift amount.
bool shift_immediate(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  bool u = x & (1u << 24), q = x & 0x40, l = x & 0x80;
  unsigned imm6 = bits(x, 21, 16), opc = bits(x, 11, 8);
  unsigned esize;
  // The highest set bit of L and imm6 marks the element size, and the bits below it carry the
  // amount. The tests must run from the top down, since lower bits may also be set.
  if (l) esize = 64;
  else if (imm6 & 0x20) esize = 32;
  else if (imm6 & 0x10) esize = 16;
  else if (imm6 & 0x08) esize = 8;
  else return false;
  // Right shifts count down from twice the element size, left shifts count up from it. imm6 = 29
  // means 16-bit elements, with a right shift of 32 - 29 = 3 or a left shift of 29 - 16 = 13.
  unsigned right = (l ? 64 : 2 * esize) - imm6;  // right shifts
  unsigned left = imm6 - (l ? 0 : esize);       // left shifts
  char type[16];
  const char* name;
  char kind = u ? 'u' : 's';
  switch (opc) {
    case 0: name = "vshr"; break;
    case 1: name = "vsra"; break;
    case 2: name = "vrshr"; break;
    case 3: name = "vrsra"; break;
    case 4:
      if (!u) return false;
      name = "vsri";
      // A kind of 0 selects the untyped suffix at the end: inserting shifted bits does not depend
      // on sign.
      kind = 0;
      break;
    case 5:
      name = u ? "vsli" : "vshl";
      kind = u ? 0 : 'i';
      // The common tail prints the variable right, so the left shifts copy their amount into it.
      right = left;
      break;
    case 6:
      if (!u) return false;
      name = "vqshlu";
      // vqshlu takes signed input and saturates to an unsigned result; the type names the input,
      // so 's' is printed although U is set.
      kind = 's';
      right = left;
      break;
    case 7:
      name = "vqshl";
      right = left;
      break;
    case 12:
    case 13:
    case 14:
    case 15: {
      // Between floats and fixed point: the amount is the fraction's bits.
      bool half = opc < 14;
      // Fixed-point conversion needs the element size to match the float: 32-bit forms need the
      // top bit of imm6, half-precision forms the top two, which limits their fraction to 64 - 48
      // = 16 bits.
      if (l || !(imm6 & 0x20) || (half && (imm6 & 0x30) != 0x30)) return false;
      static const char* const types[2][2][2] = {{{".f32.s32", ".f32.u32"}, {".s32.f32", ".u32.f32"}},
                                                 {{".f16.s16", ".f16.u16"}, {".s16.f16", ".u16.f16"}}};
      if (!w.mnem("vcvt", types[half][opc & 1][u])) return false;
      if (!reg(o, vd_num(x), q)) return false;
      o.add(", ");
      if (!reg(o, vm_num(x), q)) return false;
      o.add(", #%u", 64 - imm6);
      return true;
    }
    case 8:
    case 9:
    case 10: {
      if (l) return false;
      if (opc == 10) {
        // Bit 6 is no Q bit for these opcodes. The widening shift always writes a Q register and
        // needs the bit clear; the narrowing shifts below read it as the rounding flag.
        if (q) return false;
        unsigned shift = imm6 - esize;
        // A widening shift by zero is written as vmovl, without an amount.
        bool movl = shift == 0;
        type_text(type, sizeof type, kind, esize);
        if (!w.mnem(movl ? "vmovl" : "vshll", type)) return false;
        if (!reg(o, vd_num(x), true)) return false;
        o.add(", d%u", vm_num(x));
        if (!movl) o.add(", #%u", shift);
        return true;
      }
      // Narrowing shifts: the element type is twice the result's.
      unsigned shift = esize - (imm6 - esize);
      const char* nname;
      char nkind;
      if (opc == 8) {
        if (!u) { nname = q ? "vrshrn" : "vshrn"; nkind = 'i'; }
        else { nname = q ? "vqrshrun" : "vqshrun"; nkind = 's'; }
      } else {
        nname = q ? "vqrshrn" : "vqshrn";
        nkind = kind;
      }
      type_text(type, sizeof type, nkind, esize * 2);
      if (!w.mnem(nname, type)) return false;
      o.add("d%u, ", vd_num(x));
      if (!reg(o, vm_num(x), true)) return false;
      o.add(", #%u", shift);
      return true;
    }
    default: return false;
  }
  if (kind) type_text(type, sizeof type, kind, esize);
  else snprintf(type, sizeof type, ".%u", esize);
  if (!w.mnem(name, type)) return false;
  if (!reg(o, vd_num(x), q)) return false;
  o.add(", ");
  if (!reg(o, vm_num(x), q)) return false;
  o.add(", #%u", right);
  return true;
}

// Three registers of different lengths.
bool three_different(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  bool u = x & (1u << 24);
  unsigned size = bits(x, 21, 20), opc = bits(x, 11, 8);
  unsigned esize = 8u << size;
  static const char* const names[14] = {"vaddl", "vaddw", "vsubl", "vsubw", "vaddhn", "vabal", "vsubhn",
                                        "vabdl", "vmlal", "vqdmlal", "vmlsl", "vqdmlsl", "vmull", "vqdmull"};
  char type[16];
  if (opc == 14) {  // polynomial vmull
    // The size field allows just two polynomial forms: 0 for bytes and 2 for 64-bit elements, so
    // the type cannot come from esize.
    if (u || (size != 0 && size != 2)) return false;
    if (!w.mnem("vmull", size ? ".p64" : ".p8")) return false;
    if (!reg(o, vd_num(x), true)) return false;
    o.add(", d%u, d%u", vn_num(x), vm_num(x));
    return true;
  }
  if (opc > 13) return false;
  const char* name = names[opc];
  char kind = u ? 'u' : 's';
  if (opc == 4 || opc == 6) {
    // These two keep the high half of each result, for which sign makes no difference, so U is
    // free to select the rounding variant. Operands are Q registers of twice the result's element
    // size.
    if (u) name = opc == 4 ? "vraddhn" : "vrsubhn";
    type_text(type, sizeof type, 'i', esize * 2);
    if (!w.mnem(name, type)) return false;
    o.add("d%u, ", vd_num(x));
    if (!reg(o, vn_num(x), true)) return false;
    o.add(", ");
    return reg(o, vm_num(x), true);
  }
  // The doubling multiplies are signed only and have no byte form, so U or size 0 rules them out.
  if ((opc == 9 || opc == 11 || opc == 13) && (u || size == 0)) return false;
  type_text(type, sizeof type, kind, esize);
  if (!w.mnem(name, type)) return false;
  if (!reg(o, vd_num(x), true)) return false;
  o.add(", ");
  // The wide forms vaddw and vsubw add a narrow operand to an already wide one, so their first
  // source is a Q register; the other operations left here widen two D registers.
  if (opc == 1 || opc == 3) {
    if (!reg(o, vn_num(x), true)) return false;
  } else {
    o.add("d%u", vn_num(x));
  }
  o.add(", d%u", vm_num(x));
  return true;
}

// Two registers, miscellaneous.
bool two_misc(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  // Fields a and b together name the operation. The lowest bit of b is bit 6, the same bit as q,
  // so most operations appear as a pair of b values, while the narrowing and hash forms use it to
  // tell operations apart.
  unsigned size = bits(x, 19, 18), a = bits(x, 17, 16), b = bits(x, 10, 6);
  bool q = x & 0x40;
  unsigned esize = 8u << size;
  char type[16];
  const char* name = nullptr;
  char kind = 0;
  bool narrow = false;
  if (a == 0) {
    unsigned t = b >> 1;  // bits 10-7
    switch (t) {
      case 0: name = "vrev64"; break;
      case 1: name = "vrev32"; break;
      case 2: name = "vrev16"; break;
      case 4: case 5: name = "vpaddl"; kind = (t & 1) ? 'u' : 's'; break;
      case 6: case 7: {  // the AES rounds (bits 7-6 name the operation: no Q bit)
        static const char* const aes[4] = {"aese", "aesd", "aesmc", "aesimc"};
        if (size || (vd_num(x) & 1) || (vm_num(x) & 1)) return false;
        if (!w.mnem(aes[bits(x, 7, 6)], ".8")) return false;
        o.add("q%u, q%u", vd_num(x) >> 1, vm_num(x) >> 1);
        return true;
      }
      case 8: name = "vcls"; kind = 's'; break;
      case 9: name = "vclz"; kind = 'i'; break;
      case 10: name = "vcnt"; break;
      case 11: name = "vmvn"; break;
      case 12: case 13: name = "vpadal"; kind = (t & 1) ? 'u' : 's'; break;
      case 14: name = "vqabs"; kind = 's'; break;
      case 15: name = "vqneg"; kind = 's'; break;
      default: return false;
    }
    if (!strcmp(name, "vmvn")) {
      if (size) return false;
      strcpy(type, "");
    } else if (!strcmp(name, "vcnt")) {
      if (size) return false;
      strcpy(type, ".8");
    } else if (kind) {
      type_text(type, sizeof type, kind, esize);
    } else {
      snprintf(type, sizeof type, ".%u", esize);
    }
  } else if (a == 1 && b == 0x0b) {  // sha1h
    // Must be tested ahead of the general a == 1 branch: there b = 0x0b yields op 5, the empty
    // slot of the name table, and the word would be refused.
    if (size != 2 || (vd_num(x) & 1) || (vm_num(x) & 1) || !w.mnem("sha1h", ".32")) return false;
    o.add("q%u, q%u", vd_num(x) >> 1, vm_num(x) >> 1);
    return true;
  } else if (a == 2 && (b == 0x0e || b == 0x0f)) {  // sha1su1, sha256su0
    if (size != 2 || (vd_num(x) & 1) || (vm_num(x) & 1)) return false;
    if (!w.mnem(b == 0x0e ? "sha1su1" : "sha256su0", ".32")) return false;
    o.add("q%u, q%u", vd_num(x) >> 1, vm_num(x) >> 1);
    return true;
  } else if (a == 1) {
    bool f = b & 0x10;
    unsigned op = (b >> 1) & 7;
    static const char* const names[8] = {"vcgt", "vcge", "vceq", "vcle", "vclt", nullptr, "vabs", "vneg"};
    name = names[op];
    if (!name) return false;
    if (f) {
      if (size != 2 && size != 1) return false;
      strcpy(type, size == 1 ? ".f16" : ".f32");
    } else {
      type_text(type, sizeof type, op == 2 ? 'i' : 's', esize);
    }
    if (!w.mnem(name, type)) return false;
    if (!reg(o, vd_num(x), q)) return false;
    o.add(", ");
    if (!reg(o, vm_num(x), q)) return false;
    // Slots 0-4 compare against zero and show it as an operand; vabs and vneg have no second
    // source.
    if (op < 5) o.add(", #0");
    return true;
  } else if (a == 2 && b == 0x0c) {  // vshll by the element size
    // A widening shift by the full element size has its own encoding, because the immediate form
    // reaches only esize - 1. Size 1 prints vshll.i16 with #16.
    if (size == 3) return false;
    type_text(type, sizeof type, 'i', esize);
    if (!w.mnem("vshll", type)) return false;
    if (!reg(o, vd_num(x), true)) return false;
    o.add(", d%u, #%u", vm_num(x), esize);
    return true;
  } else if (a == 2 && (b == 0x18 || b == 0x1c)) {  // between halves and singles
    // Has to precede the vrint branch, whose test on bit 4 of b also matches 0x18 and 0x1c; their
    // mode slots, 4 and 6, are empty and would fail the decode.
    if (size != 1) return false;
    bool to_half = b == 0x18;
    if (!w.mnem("vcvt", to_half ? ".f16.f32" : ".f32.f16")) return false;
    if (to_half) {
      o.add("d%u, ", vd_num(x));
      return reg(o, vm_num(x), true);
    }
    if (!reg(o, vd_num(x), true)) return false;
    o.add(", d%u", vm_num(x));
    return true;
  } else if (a == 2 && (b & 0x10)) {  // vrint by a rounding mode
    static const char* const modes[8] = {"n", "x", "a", "z", nullptr, "m", nullptr, "p"};
    // Bits 3-1 of b index the rounding mode: b = 0x1a gives slot 5, vrintm.
    const char* mode = modes[(b >> 1) & 7];
    if (!mode || (size != 1 && size != 2)) return false;
    char vname[8];
    snprintf(vname, sizeof vname, "vrint%s", mode);
    if (!w.mnem(vname, size == 1 ? ".f16" : ".f32")) return false;
    if (!reg(o, vd_num(x), q)) return false;
    o.add(", ");
    return reg(o, vm_num(x), q);
  } else if (a == 3 && b < 16) {  // vcvt to integers by a rounding mode
    static const char* const modes[4] = {"a", "n", "p", "m"};
    if (size != 1 && size != 2) return false;
    char vname[8], vtype[16];
    snprintf(vname, sizeof vname, "vcvt%s", modes[(b >> 2) & 3]);
    // Source and result have the same width, so esize fills both halves: size 1 with bit 1 of b
    // set gives ".u16.f16".
    snprintf(vtype, sizeof vtype, ".%c%u.f%u", b & 2 ? 'u' : 's', esize, esize);
    if (!w.mnem(vname, vtype)) return false;
    if (!reg(o, vd_num(x), q)) return false;
    o.add(", ");
    return reg(o, vm_num(x), q);
  } else if (a == 2) {
    switch (b) {
      case 0: case 1: name = "vswp"; if (size) return false; strcpy(type, ""); break;
      case 2: case 3: name = "vtrn"; snprintf(type, sizeof type, ".%u", esize); break;
      case 4: case 5: name = "vuzp"; snprintf(type, sizeof type, ".%u", esize); break;
      case 6: case 7: name = "vzip"; snprintf(type, sizeof type, ".%u", esize); break;
      // The narrowing moves name the source element, twice the size field's width: size 0 prints
      // vmovn.i16 although the result holds bytes.
      case 8: name = "vmovn"; narrow = true; type_text(type, sizeof type, 'i', esize * 2); break;
      case 9: name = "vqmovun"; narrow = true; type_text(type, sizeof type, 's', esize * 2); break;
      case 10: name = "vqmovn"; narrow = true; type_text(type, sizeof type, 's', esize * 2); break;
      case 11: name = "vqmovn"; narrow = true; type_text(type, sizeof type, 'u', esize * 2); break;
      default: return false;
    }
    if (narrow) {
      if (size == 3) return false;
      if (!w.mnem(name, type)) return false;
      o.add("d%u, ", vd_num(x));
      return reg(o, vm_num(x), true);
    }
  } else if ((b & 0x18) == 0x10) {  // vrecpe, vrsqrte
    // Bit 2 of b selects floats. The integer estimates exist for 32-bit elements only, so
    // halfwords pass only with that bit set.
    if (size != 2 && !(size == 1 && (b & 4))) return false;
    name = b & 2 ? "vrsqrte" : "vrecpe";
    strcpy(type, b & 4 ? (size == 1 ? ".f16" : ".f32") : ".u32");
  } else {
    if ((b & 0x18) != 0x18) return false;
    if (size != 2 && size != 1) return false;
    static const char* const cvt[2][4] = {{".f32.s32", ".f32.u32", ".s32.f32", ".u32.f32"},
                                          {".f16.s16", ".f16.u16", ".s16.f16", ".u16.f16"}};
    strcpy(type, cvt[size == 1][(b >> 1) & 3]);
    name = "vcvt";
  }
  if (!name || !w.mnem(name, type)) return false;
  if (!reg(o, vd_num(x), q)) return false;
  o.add(", ");
  return reg(o, vm_num(x), q);
}

// Two registers and a scalar.
bool scalar(uint32_t x, neon_out& w) {
  out_text& o = w.o;
  bool u = x & (1u << 24);
  unsigned size = bits(x, 21, 20), opc = bits(x, 11, 8);
  // Byte elements cannot be picked out as scalars, so size 0 fails; size 3 is kept out by the
  // caller's test.
  if (size == 0) return false;
  unsigned m, index;
  if (size == 1) {
    // Register and lane share five bits. Four halfword lanes need two index bits, leaving d0-d7:
    // bit 5 set and bits 3-0 equal to 0b1010 mean d2[3]. Words need one index bit and can reach
    // d0-d15.
    m = bits(x, 2, 0);
    index = (bits(x, 5, 5) << 1) | bits(x, 3, 3);
  } else {
    m = bits(x, 3, 0);
    index = bits(x, 5, 5);
  }
  static const char* const names[16] = {"vmla",    "vmla",    "vmlal",   "vqdmlal",  "vmls",     "vmls",
                                        "vmlsl",   "vqdmlsl", "vmul",    "vmul",     "vmull",    "vqdmull",
                                        "vqdmulh", "vqrdmulh", "vqrdmlah", "vqrdmlsh"};
  const char* name = names[opc];
  bool is_float = opc == 1 || opc == 5 || opc == 9;
  bool is_long = opc == 2 || opc == 3 || opc == 6 || opc == 7 || opc == 10 || opc == 11;
  char type[16];
  if (is_float) {
    strcpy(type, size == 1 ? ".f16" : ".f32");
  } else if (is_long) {
    // The odd long opcodes are the signed-only doubling multiplies, so U must be clear for them.
    if ((opc & 1) && u) return false;
    type_text(type, sizeof type, u ? 'u' : 's', 8u << size);
  } else if (opc >= 12) {
    type_text(type, sizeof type, 's', 8u << size);
  } else {
    type_text(type, sizeof type, 'i', 8u << size);
  }
  // U means different things by group: signedness for the long forms, which always write a Q
  // register, and the Q flag for all the others.
  bool q = is_long ? true : u;
  if (!w.mnem(name, type)) return false;
  if (!reg(o, vd_num(x), q)) return false;
  o.add(", ");
  if (is_long) o.add("d%u", vn_num(x));
  else if (!reg(o, vn_num(x), q)) return false;
  o.add(", d%u[%u]", m, index);
  return true;
}

}  // namespace

// The complex and dot-product operations of the later architectures, in the
// unconditional coprocessor space.
bool decode_neon_v8_extra(uint32_t x, quillet_text* out) {
  neon_out w{out_text{out}};
  out_text& o = w.o;
  bool q = x & 0x40;
  unsigned d = vd_num(x), n = vn_num(x), m = vm_num(x);
  // Prints the three vector operands for the by-vector forms. The mnemonic must already be in
  // place, and the rotation, if there is one, is appended by the caller.
  auto regs3 = [&](unsigned third_reg) {
    bool ok = reg(o, d, q);
    o.add(", ");
    ok = ok && reg(o, n, q);
    o.add(", ");
    return ok && reg(o, third_reg, q);
  };
  if ((x & 0xfe200f10) == 0xfc200800) {  // vcmla, by vectors
    if (!w.mnem("vcmla", x & 0x100000 ? ".f32" : ".f16") || !regs3(m)) return false;
    // The rotation is a count of quarter turns: a field of 3 prints #270.
    o.add(", #%u", bits(x, 24, 23) * 90);
    return true;
  }
  if ((x & 0xfea00f10) == 0xfc800800) {  // vcadd
    if (!w.mnem("vcadd", x & 0x100000 ? ".f32" : ".f16") || !regs3(m)) return false;
    o.add(", #%u", x & (1u << 24) ? 270 : 90);
    return true;
  }
  if ((x & 0xff000f10) == 0xfe000800) {  // vcmla, by a scalar
    bool single = x & (1u << 23);
    if (!w.mnem("vcmla", single ? ".f32" : ".f16")) return false;
    bool ok = reg(o, d, q);
    o.add(", ");
    ok = ok && reg(o, n, q);
    // A 32-bit complex pair fills a whole D register, so the lane is always 0 and bit 5 extends
    // the register number. Half-precision pairs come two to a register and use bit 5 as the lane.
    if (single) o.add(", d%u[0]", m);
    else o.add(", d%u[%u]", bits(x, 3, 0), bits(x, 5, 5));
    o.add(", #%u", bits(x, 21, 20) * 90);
    return ok;
  }
  if ((x & 0xffb00f00) == 0xfc200d00 || (x & 0xffb00f00) == 0xfe200d00) {  // vsdot, vudot
    bool is_unsigned = x & 0x10, by_scalar = x & (1u << 25);
    if (!w.mnem(is_unsigned ? "vudot" : "vsdot", is_unsigned ? ".u8" : ".s8")) return false;
    bool ok = reg(o, d, q);
    o.add(", ");
    ok = ok && reg(o, n, q);
    // The scalar is a group of four bytes, two groups to a D register: bit 5 chooses the group and
    // only d0-d15 can be named.
    if (by_scalar) o.add(", d%u[%u]", bits(x, 3, 0), bits(x, 5, 5));
    else o.add(", "), ok = ok && reg(o, m, q);
    return ok;
  }
  return false;
}

// A Neon word (ARM-state form, or the VFP-space vdup), into out; false when
// no form here describes it.
bool quillet_decode_neon(uint32_t x, unsigned cond, quillet_text* out) {
  neon_out w{out_text{out}};
  out_text& o = w.o;
  // The mask leaves out the top four bits because the condition arrives as a separate argument.
  // This is the one form here that may be conditional, so it is tested before other conditions are
  // turned away.
  if ((x & 0x0f900f5f) == 0x0e800b10 && cond != 15) {  // vdup from a core register
    // Two separated bits give the element size: 0 for 32, 1 for 16, 2 for 8 bits; 3 is unassigned.
    unsigned be = (bits(x, 22, 22) << 1) | bits(x, 5, 5);
    if (be == 3) return false;
    static const char* const types[3] = {".32", ".16", ".8"};
    if (!w.mnem("vdup", types[be], cond)) return false;
    // The destination sits in the fields that hold Vn elsewhere, and bit 21 is the Q flag.
    if (!reg(o, vn_num(x), x & (1u << 21))) return false;
    o.add(", %s", R(x, 12));
    return true;
  }
  if (cond != 15) return false;
  if ((x & 0xff100000) == 0xf4000000) return load_store(x, w);
  if ((x & 0xfe000000) != 0xf2000000) return false;
  // From here on bit 23 is known to be set. The forms with 3 in bits 21-20 come first, then the
  // immediates, then the longer and scalar operations, which exclude that value.
  if (!(x & (1u << 23))) return three_same(x, w);
  if ((x & 0xffb00010) == 0xf2b00000) {  // vext
    bool q = x & 0x40;
    unsigned imm = bits(x, 11, 8);
    // The amount is a byte position within the first register, so a D register of eight bytes
    // allows 0-7 and a Q register the full 0-15.
    if (!q && imm > 7) return false;
    if (!w.mnem("vext", ".8")) return false;
    bool ok = reg(o, vd_num(x), q);
    o.add(", ");
    ok = ok && reg(o, vn_num(x), q);
    o.add(", ");
    ok = ok && reg(o, vm_num(x), q);
    o.add(", #%u", imm);
    return ok;
  }
  if ((x & 0xffb00f90) == 0xf3b00c00) {  // vdup of a scalar
    unsigned imm4 = bits(x, 19, 16);
    bool q = x & 0x40;
    const char* type;
    unsigned index;
    // The lowest set bit of imm4 marks the element size and the bits above it are the lane: 0b0110
    // means .16 with lane 1, 0b1011 means .8 with lane 5. A value with none of the low three bits
    // set fails.
    if (imm4 & 1) { type = ".8"; index = imm4 >> 1; }
    else if (imm4 & 2) { type = ".16"; index = imm4 >> 2; }
    else if (imm4 & 4) { type = ".32"; index = imm4 >> 3; }
    else return false;
    if (!w.mnem("vdup", type)) return false;
    if (!reg(o, vd_num(x), q)) return false;
    o.add(", d%u[%u]", vm_num(x), index);
    return true;
  }
  if ((x & 0xffb00c10) == 0xf3b00800) {  // vtbl, vtbx
    unsigned n = vn_num(x), len = bits(x, 9, 8) + 1;
    // The table is a run of one to four registers that must not pass d31: a start of 30 with
    // length 3 is refused.
    if (n + len > 32) return false;
    if (!w.mnem(x & 0x40 ? "vtbx" : "vtbl", ".8")) return false;
    o.add("d%u, {", vd_num(x));
    for (unsigned i = 0; i < len; ++i) o.add("%sd%u", i ? ", " : "", n + i);
    o.add("}, d%u", vm_num(x));
    return true;
  }
  if ((x & 0xffb00810) == 0xf3b00000) return two_misc(x, w);
  // Must come before the shifts: an immediate move looks like a shift whose L bit and upper three
  // imm6 bits are all zero, and the looser mask on the next line would claim it too.
  if ((x & 0xfeb80090) == 0xf2800010) return modified_immediate(x, w);
  if ((x & 0xfe800010) == 0xf2800010) return shift_immediate(x, w);
  // Bit 6 splits the rest: clear means operands of different lengths, set means a scalar operand.
  // Neither decoder can therefore read it as a Q flag.
  if ((x & 0xfe800050) == 0xf2800000 && bits(x, 21, 20) != 3) return three_different(x, w);
  if ((x & 0xfe800050) == 0xf2800040 && bits(x, 21, 20) != 3) return scalar(x, w);
  return false;
}
