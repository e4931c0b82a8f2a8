// The ARM relocation primitives.
#include "arm_reloc.h"

#include <cstdlib>
#include <iterator>

#include "arm-insn/fields.h"
#include "elf/arm_reloc_table.h"
#include "arm_reloc_property.h"
#include "diagnostics.h"
#include "symbols.h"
#include "vantor.h"

namespace vantor {

namespace {

int32_t sext(uint32_t v, unsigned bits) {
  if (bits >= 32) return static_cast<int32_t>(v);
  uint32_t m = 1u << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

bool fits_signed(int64_t x, unsigned bits) {
  return x >= -(int64_t{1} << (bits - 1)) && x < (int64_t{1} << (bits - 1));
}

uint32_t mask_of(unsigned width) { return width >= 32 ? 0xffffffffu : (1u << width) - 1; }

// ---------------------------------------------------------------- fields

// One run of bits: `width` bits at `insn_lsb` of the place hold the value's
// bits from `value_lsb` up.
struct Field_piece {
  uint8_t insn_lsb, width, value_lsb;
};

enum Unit : uint8_t { BYTE, HALF, WORD, THUMB32 };

// How X is formed from the inputs.
enum Formula : uint8_t {
  F_VAL,         // value(A)
  F_VAL_T,       // value(A) | T
  F_VAL_T_P,     // (value(A) | T) - P
  F_VAL_P,       // value(A) - P
  F_VAL_PA,      // value(A) - Pa
  F_BASE_ABS,    // A + B(S)
  F_BASE_PREL,   // A - P + B(S)
  F_GOTOFF,      // (value(A) | T) - GOT_ORG
  F_GOT_BREL,    // A + GOT offset
  F_GOT_PREL,    // GOT_ORG + A - P + GOT offset
  F_MOVW,        // (value(A) | T) - base
  F_MOVT,        // (value(A) - base) >> 16
};

enum Check : uint8_t {
  NO_CHECK,
  RANGE,        // low <= X <= high
  MAGNITUDE,    // |X| <= high, |X| written
  CHECKED_S16,  // signed 16 when the property asks for the check
};

// A field of the instruction layouts' own family (arm-insn/fields.h): the
// bits under `mask` hold field(X); extract(insn) gives the addend back.
struct Insn_field {
  uint32_t mask;
  uint32_t (*field)(uint32_t);
  uint32_t (*extract)(uint32_t);
};

struct Field_layout {
  unsigned code;
  Unit unit;
  uint8_t sign_bits;  // addend sign-extended from this width; 0 unsigned
  Formula formula;
  Check check;
  int32_t low, high;
  uint8_t count;  // pieces; 0 when `insn` gives the field
  Field_piece pieces[5];
  const Insn_field* insn = nullptr;
};

constexpr Insn_field arm_imm16 = {arm_insn::arm_mov16_mask, arm_insn::arm_mov16_field,
                                  arm_insn::arm_mov16_imm};
constexpr Insn_field thumb_imm16 = {arm_insn::t2_mov16_mask, arm_insn::t2_mov16_field,
                                    arm_insn::t2_mov16_imm};
// B<c>.W: S is written from the sign of the whole of X.
constexpr Insn_field thumb_b20 = {
    arm_insn::t2_b20_mask,
    [](uint32_t x) { return arm_insn::t2_b20_field((x & ~(1u << 20)) | (x >> 31) << 20); },
    [](uint32_t insn) { return static_cast<uint32_t>(arm_insn::t2_b20_offset(insn)); }};

#define WORD32 1, {{0, 32, 0}}
#define ARM_IMM16 0, {}, &arm_imm16
#define THUMB_IMM16 0, {}, &thumb_imm16

const Field_layout field_layouts[] = {
    {elf::R_ARM_ABS8, BYTE, 8, F_VAL, RANGE, -128, 255, 1, {{0, 8, 0}}},
    {elf::R_ARM_ABS16, HALF, 16, F_VAL, RANGE, -32768, 65535, 1, {{0, 16, 0}}},
    {elf::R_ARM_ABS12, WORD, 0, F_VAL, RANGE, -2048, 2047, 1, {{0, 12, 0}}},
    {elf::R_ARM_THM_ABS5, HALF, 0, F_VAL, RANGE, -16, 15, 1, {{6, 5, 0}}},
    {elf::R_ARM_ABS32, WORD, 0, F_VAL_T, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_ABS32_NOI, WORD, 0, F_VAL, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_REL32, WORD, 0, F_VAL_T_P, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_PREL31, WORD, 31, F_VAL_T_P, RANGE, -0x40000000, 0x3fffffff, 1, {{0, 31, 0}}},
    {elf::R_ARM_BASE_ABS, WORD, 0, F_BASE_ABS, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_BASE_PREL, WORD, 0, F_BASE_PREL, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_GOTOFF32, WORD, 0, F_GOTOFF, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_GOT_BREL, WORD, 0, F_GOT_BREL, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_GOT_PREL, WORD, 0, F_GOT_PREL, NO_CHECK, 0, 0, WORD32},
    {elf::R_ARM_MOVW_ABS_NC, WORD, 16, F_MOVW, CHECKED_S16, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVW_PREL_NC, WORD, 16, F_MOVW, CHECKED_S16, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVW_BREL_NC, WORD, 16, F_MOVW, CHECKED_S16, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVW_BREL, WORD, 16, F_MOVW, CHECKED_S16, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVT_ABS, WORD, 16, F_MOVT, NO_CHECK, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVT_PREL, WORD, 16, F_MOVT, NO_CHECK, 0, 0, ARM_IMM16},
    {elf::R_ARM_MOVT_BREL, WORD, 16, F_MOVT, NO_CHECK, 0, 0, ARM_IMM16},
    {elf::R_ARM_THM_MOVW_ABS_NC, THUMB32, 16, F_MOVW, CHECKED_S16, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVW_PREL_NC, THUMB32, 16, F_MOVW, CHECKED_S16, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVW_BREL_NC, THUMB32, 16, F_MOVW, CHECKED_S16, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVW_BREL, THUMB32, 16, F_MOVW, CHECKED_S16, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVT_ABS, THUMB32, 16, F_MOVT, NO_CHECK, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVT_PREL, THUMB32, 16, F_MOVT, NO_CHECK, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_MOVT_BREL, THUMB32, 16, F_MOVT, NO_CHECK, 0, 0, THUMB_IMM16},
    {elf::R_ARM_THM_PC8, HALF, 0, F_VAL_PA, MAGNITUDE, 0, 1020, 1, {{0, 8, 2}}},
    {elf::R_ARM_THM_JUMP6, HALF, 0, F_VAL_P, RANGE, 0, 126, 2, {{3, 5, 1}, {9, 1, 6}}},
    {elf::R_ARM_THM_JUMP8, HALF, 9, F_VAL_P, RANGE, -256, 255, 1, {{0, 8, 1}}},
    {elf::R_ARM_THM_JUMP11, HALF, 12, F_VAL_P, RANGE, -2048, 2047, 1, {{0, 11, 1}}},
    {elf::R_ARM_THM_JUMP19, THUMB32, 21, F_VAL_P, RANGE, -0x100000, 0xfffff, 0, {}, &thumb_b20},
};

#undef WORD32
#undef ARM_IMM16
#undef THUMB_IMM16

// The layouts indexed by code, made once.
struct Layout_index {
  const Field_layout* by_code[256] = {};
  Layout_index() {
    for (const Field_layout& l : field_layouts) by_code[l.code] = &l;
  }
};

const Field_layout* layout_of(unsigned code) {
  static const Layout_index index;
  return code < 256 ? index.by_code[code] : nullptr;
}

template <bool big>
uint32_t read_unit(const unsigned char* p, Unit unit) {
  using E = elf::Endian<big>;
  switch (unit) {
    case BYTE: return p[0];
    case HALF: return E::r16(p);
    case WORD: return E::r32(p);
    case THUMB32: return Arm_reloc_ops<big>::read_thumb32(p);
  }
  return 0;
}

template <bool big>
void write_unit(unsigned char* p, Unit unit, uint32_t w) {
  using E = elf::Endian<big>;
  switch (unit) {
    case BYTE: p[0] = static_cast<unsigned char>(w); break;
    case HALF: E::w16(p, static_cast<uint16_t>(w)); break;
    case WORD: E::w32(p, w); break;
    case THUMB32: Arm_reloc_ops<big>::write_thumb32(p, w); break;
  }
}

uint32_t gather(const Field_layout& l, uint32_t w) {
  uint32_t v = l.insn != nullptr ? l.insn->extract(w) : 0;
  for (unsigned i = 0; i < l.count; ++i) {
    const Field_piece& f = l.pieces[i];
    v |= ((w >> f.insn_lsb) & mask_of(f.width)) << f.value_lsb;
  }
  return l.sign_bits != 0 ? static_cast<uint32_t>(sext(v, l.sign_bits)) : v;
}

uint32_t scatter(const Field_layout& l, uint32_t w, uint32_t x) {
  if (l.insn != nullptr) return arm_insn::insert(w, l.insn->mask, l.insn->field(x));
  for (unsigned i = 0; i < l.count; ++i) {
    const Field_piece& f = l.pieces[i];
    uint32_t m = mask_of(f.width);
    w = (w & ~(m << f.insn_lsb)) | (((x >> f.value_lsb) & m) << f.insn_lsb);
  }
  return w;
}

// A branch that only a stub could make, with no stub to go through: the
// link fails with this, rather than stopping as if the linker were broken.
void report_missing_stub(unsigned code, const Relobj* object, const Global_symbol* gsym) {
  const Arm_reloc_property* p = arm_reloc_properties->get_reloc_property(code);
  link_error(_("%s: no stub for the %s branch to %s"),
             object != nullptr ? object->name().c_str() : "", p != nullptr ? p->name().c_str() : "",
             gsym != nullptr ? gsym->name() : "(local)");
}

uint32_t magnitude(int32_t x) {
  return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

}  // namespace

// ---------------------------------------------------------------- flags

// The code's row in the one ARM table.
int arm_reference_flags(unsigned code) {
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  return r != nullptr ? r->reference : 0;
}
static_assert(ARM_REF_ABSOLUTE == elf::Arm_reloc_row::REF_ABSOLUTE &&
                  ARM_REF_RELATIVE == elf::Arm_reloc_row::REF_RELATIVE &&
                  ARM_REF_TLS == elf::Arm_reloc_row::REF_TLS &&
                  ARM_REF_CALL == elf::Arm_reloc_row::REF_CALL,
              "the rows name the reference flags as the back end does");

// ---------------------------------------------------------------- groups

uint32_t arm_group_chunk(uint32_t r, unsigned* shift) {
  *shift = 0;
  if (r == 0) return 0;
  int p = 30;
  while (p > 0 && ((r >> p) & 3) == 0) p -= 2;
  *shift = p < 6 ? 0 : static_cast<unsigned>(p - 6);
  return r & (0xffu << *shift);
}

uint32_t arm_group_residual(uint32_t r, int n) {
  for (int k = 0; k < n; ++k) {
    unsigned s;
    r &= ~arm_group_chunk(r, &s);
  }
  return r;
}

// ---------------------------------------------------------------- ops

template <bool big>
bool Arm_reloc_ops<big>::has_field_layout(unsigned code) {
  return layout_of(code) != nullptr;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::apply_field(unsigned code, unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  const Field_layout* l = layout_of(code);
  if (l == nullptr) vantor_fail("apply_field");
  uint32_t w = read_unit<big>(view, l->unit);
  uint32_t a = gather(*l, w);
  uint32_t pa = in.P & ~3u;
  uint32_t x = 0;
  switch (l->formula) {
    case F_VAL: x = in.value(a); break;
    case F_VAL_T: x = in.value(a) | in.T; break;
    case F_VAL_T_P: x = (in.value(a) | in.T) - in.P; break;
    case F_VAL_P: x = in.value(a) - in.P; break;
    case F_VAL_PA: x = in.value(a) - pa; break;
    case F_BASE_ABS: x = a + in.segment_base; break;
    case F_BASE_PREL: x = a - in.P + in.segment_base; break;
    case F_GOTOFF: x = (in.value(a) | in.T) - in.got_org; break;
    case F_GOT_BREL: x = a + static_cast<uint32_t>(in.got_offset); break;
    case F_GOT_PREL: x = in.got_org + a - in.P + static_cast<uint32_t>(in.got_offset); break;
    case F_MOVW: x = (in.value(a) | in.T) - in.base; break;
    case F_MOVT: x = in.value(a) - in.base; break;
  }
  int32_t sx = static_cast<int32_t>(x);
  Arm_reloc_status status = RELOC_OK;
  switch (l->check) {
    case NO_CHECK: break;
    case RANGE:
      if (sx < l->low || sx > l->high) status = RELOC_OVERFLOW;
      break;
    case MAGNITUDE:
      x = magnitude(sx);
      if (x > static_cast<uint32_t>(l->high)) status = RELOC_OVERFLOW;
      break;
    case CHECKED_S16:
      if (in.check && !fits_signed(sx, 16)) status = RELOC_OVERFLOW;
      break;
  }
  if (l->formula == F_MOVT) x >>= 16;
  write_unit<big>(view, l->unit, scatter(*l, w, x));
  return status;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::thm_pc12(unsigned char* view, const Arm_reloc_inputs& in) {
  uint32_t w = read_thumb32(view);
  uint32_t a = w & 0xfff;
  if ((w & 0x00800000) == 0) a = 0u - a;
  int32_t x = static_cast<int32_t>(in.value(a) - (in.P & ~3u));
  uint32_t m = magnitude(x);
  w = arm_insn::insert(w, arm_insn::ldr12_mask, arm_insn::ldr12_field(x));
  write_thumb32(view, w);
  return m >= 4096 ? RELOC_OVERFLOW : RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::thm_alu11(unsigned char* view, const Arm_reloc_inputs& in) {
  uint32_t w = read_thumb32(view);
  uint32_t a = arm_insn::t2_imm12_of(w);
  if (((w >> 16) & 0xf8ed) == 0xf0ad) a = 0u - a;
  int32_t x = static_cast<int32_t>((in.value(a) | in.T) - (in.P & ~3u));
  uint32_t m = magnitude(x);
  w = arm_insn::insert(w & ~0x00f00000u, arm_insn::t2_imm12_mask, arm_insn::t2_imm12_field(m & 0xfff)) |
      (x < 0 ? 0x00a00000u : 0);
  write_thumb32(view, w);
  return m >= 4096 ? RELOC_OVERFLOW : RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::thumb_jump19(unsigned char* view,
                                                  const Arm_reloc_inputs& in) {
  if (in.T == 0) {
    link_error(_("conditional branch to PLT in THUMB-2 not supported yet."));
    return RELOC_BAD_INSN;
  }
  return apply_field(elf::R_ARM_THM_JUMP19, view, in);
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_alu(unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_alu");
  uint32_t i = E::r32(view);
  unsigned opcode = (i >> 21) & 0xf;
  if (opcode != 4 && opcode != 2) return RELOC_BAD_INSN;
  uint32_t a = arm_insn::arm_expand_immediate(i & 0xfff);
  if (opcode == 2) a = 0u - a;
  int32_t x = static_cast<int32_t>((in.value(a) | in.T) - in.base);
  uint32_t r = arm_group_residual(magnitude(x), in.group);
  unsigned s;
  uint32_t g = arm_group_chunk(r, &s);
  if (in.check && (r & ~g) != 0) return RELOC_OVERFLOW;
  i = (i & 0xff1ff000u) | (g >> s) | (g > 0xff ? ((32 - s) / 2) << 8 : 0) |
      (x >= 0 ? 0x00800000u : 0x00400000u);
  E::w32(view, i);
  return RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_ldr(unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_ldr");
  uint32_t i = E::r32(view);
  uint32_t a = static_cast<uint32_t>(arm_insn::ldr12_offset(i));
  int32_t x = static_cast<int32_t>(in.value(a) - in.base);
  uint32_t r = arm_group_residual(magnitude(x), in.group);
  if (r >= 0x1000) return RELOC_OVERFLOW;
  E::w32(view, (i & 0xff7ff000u) | r | (x >= 0 ? 0x00800000u : 0));
  return RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_ldrs(unsigned char* view,
                                                  const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_ldrs");
  uint32_t i = E::r32(view);
  uint32_t a = ((i >> 4) & 0xf0) | (i & 0xf);
  if ((i & 0x00800000) == 0) a = 0u - a;
  int32_t x = static_cast<int32_t>(in.value(a) - in.base);
  uint32_t r = arm_group_residual(magnitude(x), in.group);
  if (r > 0xff) return RELOC_OVERFLOW;
  E::w32(view, (i & 0xff7ff0f0u) | ((r & 0xf0) << 4) | (r & 0xf) | (x >= 0 ? 0x00800000u : 0));
  return RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_ldc(unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_ldc");
  uint32_t i = E::r32(view);
  uint32_t a = (i & 0xff) * 4;
  if ((i & 0x00800000) == 0) a = 0u - a;
  int32_t x = static_cast<int32_t>(in.value(a) - in.base);
  uint32_t r = arm_group_residual(magnitude(x), in.group);
  if ((r & 3) != 0 || r >= 0x400) return RELOC_OVERFLOW;
  E::w32(view, (i & 0xff7fff00u) | (r >> 2) | (x >= 0 ? 0x00800000u : 0));
  return RELOC_OK;
}

template <bool big>
int32_t Arm_reloc_ops<big>::arm_branch_addend(const unsigned char* view) {
  return arm_insn::arm_b_offset(E::r32(view));
}

template <bool big>
int32_t Arm_reloc_ops<big>::thumb_branch_addend(const unsigned char* view) {
  return arm_insn::t2_b24_offset(arm_insn::t32_word(E::r16(view), E::r16(view + 2)));
}

template <bool big>
int32_t Arm_reloc_ops<big>::thumb_jump19_addend(const unsigned char* view) {
  return arm_insn::t2_b20_offset(read_thumb32(view));
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_branch_common(
    unsigned code, unsigned shndx, unsigned char* view, const Global_symbol* gsym, unsigned r_sym,
    const Arm_reloc_inputs& in, bool weak_undefined_without_plt, const Arm_branch_env& env) {
  uint32_t i = E::r32(view);
  uint32_t cond = i & 0xf0000000u;
  bool is_blx = (i & 0xfe000000u) == 0xfa000000u;
  switch (code) {
    case elf::R_ARM_CALL:
      if ((i & 0xff000000u) != 0xeb000000u && !is_blx) return RELOC_BAD_INSN;
      break;
    case elf::R_ARM_JUMP24: {
      uint32_t op = (i >> 24) & 0xf;
      bool b = cond != 0xf0000000u && op == 0xa;
      bool bl_cond = cond != 0xe0000000u && cond != 0xf0000000u && op == 0xb;
      if (!b && !bl_cond) return RELOC_BAD_INSN;
      break;
    }
    case elf::R_ARM_PLT32:
    case elf::R_ARM_XPC25:
      if ((i & 0x0e000000u) != 0x0a000000u) return RELOC_BAD_INSN;
      break;
    default: vantor_fail("arm_branch_common");
  }
  if (weak_undefined_without_plt) {
    if (env.relocatable) vantor_fail("arm_branch_common");
    // An unconditional BLX has no condition to keep: the no-op is always done.
    if (cond == 0xf0000000u) cond = 0xe0000000u;
    E::w32(view, cond | (env.can_use_arm_nop ? 0x0320f000u : 0x01a00000u));
    return RELOC_OK;
  }
  int32_t a = arm_insn::arm_b_offset(i);
  uint32_t t = in.T;
  int64_t d = static_cast<int32_t>(in.value(static_cast<uint32_t>(a)) - in.P);
  bool blx_ok = env.can_use_blx;
  bool stub_missing = false;
  if (!env.relocatable &&
      (!fits_signed(d, 26) || (t == 1 && !(blx_ok && code == elf::R_ARM_CALL)))) {
    Arm_branch_stub_query q{code, in.P, in.value(0), t == 1, shndx, gsym, in.object, r_sym, a};
    Arm_found_stub stub{};
    if (env.stubs != nullptr && env.stubs->find_branch_stub(q, &stub)) {
      t = stub.thumb_entry ? 1 : 0;
      // A stub out of reach too (the branch's own section is longer than
      // the reach) is an overflow at the branch.
      d = static_cast<int32_t>(stub.address + static_cast<uint32_t>(a) - in.P);
    } else {
      stub_missing = true;
    }
  }
  uint32_t ud = static_cast<uint32_t>(d);
  if (t == 1) {
    if (!(blx_ok && code == elf::R_ARM_CALL)) {
      if (!stub_missing) vantor_fail("arm_branch_common");
      report_missing_stub(code, in.object, gsym);
      return RELOC_OK;
    }
    i = arm_insn::arm_blx_imm | arm_insn::arm_blx_field(ud);
  } else if (is_blx) {
    // A BLX whose destination is ARM code becomes a BL again.
    i = arm_insn::arm_bl_always | (i & arm_insn::arm_b_mask);
  }
  i = arm_insn::insert(i, arm_insn::arm_b_mask, arm_insn::arm_b_field(ud));
  E::w32(view, i);
  return fits_signed(d, 26) ? RELOC_OK : RELOC_OVERFLOW;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::thumb_branch_common(
    unsigned code, unsigned shndx, unsigned char* view, const Global_symbol* gsym, unsigned r_sym,
    const Arm_reloc_inputs& in, bool weak_undefined_without_plt, const Arm_branch_env& env) {
  // A Thumb instruction is never at an odd address.
  if (in.P & 1) return RELOC_BAD_INSN;
  uint32_t u = E::r16(view), l = E::r16(view + 2);
  uint32_t t = in.T;
  switch (code) {
    case elf::R_ARM_THM_CALL: break;
    case elf::R_ARM_THM_JUMP24:
      if ((l & 0x1000) == 0) return RELOC_BAD_INSN;
      break;
    case elf::R_ARM_THM_XPC22:
      if ((l & 0x1000) != 0) return RELOC_BAD_INSN;
      if (t == 1) {
        link_warning(_("%s: Thumb BLX instruction targets thumb function '%s'."),
                     in.object != nullptr ? in.object->name().c_str() : "",
                     gsym != nullptr ? gsym->name() : "(local)");
        l |= 0x1000;
      }
      break;
    default: vantor_fail("thumb_branch_common");
  }
  if (weak_undefined_without_plt) {
    if (env.relocatable) vantor_fail("thumb_branch_common");
    if (env.can_use_thumb2_nop) {
      E::w16(view, 0xf3af);
      E::w16(view + 2, 0x8000);
    } else {
      E::w16(view, 0xe000);
      E::w16(view + 2, 0xbf00);
    }
    return RELOC_OK;
  }
  int32_t a = thumb_branch_addend(view);
  bool blx_ok = env.can_use_blx;
  uint32_t target = in.value(static_cast<uint32_t>(a));
  if (t == 0 && blx_ok) target = (target & ~2u) | (in.P & 2u);
  int64_t d = static_cast<int32_t>(target - in.P);
  bool thumb2 = env.thumb2_branch_range;
  bool stub_missing = false;
  if (!env.relocatable &&
      (!fits_signed(d, thumb2 ? 25 : 23) ||
       (t == 0 && (code == elf::R_ARM_THM_JUMP24 || (code == elf::R_ARM_THM_CALL && !blx_ok))))) {
    Arm_branch_stub_query q{code, in.P, in.value(0), t == 1, shndx, gsym, in.object, r_sym, a};
    Arm_found_stub stub{};
    if (env.stubs != nullptr && env.stubs->find_branch_stub(q, &stub)) {
      target = stub.address + static_cast<uint32_t>(a);
      t = stub.thumb_entry ? 1 : 0;
      if (t == 0 && blx_ok) target = (target & ~2u) | (in.P & 2u);
      d = static_cast<int32_t>(target - in.P);
    } else {
      stub_missing = true;
    }
  }
  if (stub_missing &&
      (!fits_signed(d, 25) ||
       (t == 0 && (!blx_ok || (code != elf::R_ARM_THM_CALL && code != elf::R_ARM_THM_XPC22))))) {
    report_missing_stub(code, in.object, gsym);
    return RELOC_OK;
  }
  if (t == 1) {
    l |= 0x1000;
  } else {
    if (!blx_ok || (code != elf::R_ARM_THM_CALL && code != elf::R_ARM_THM_XPC22))
      vantor_fail("thumb_branch_common");
    l &= ~0x1000u;
  }
  uint32_t ud = static_cast<uint32_t>(d);
  if ((l & 0x5000) == 0x4000 && (ud & 3) != 0) vantor_fail("thumb_branch_common");
  uint32_t w = arm_insn::insert(arm_insn::t32_word(u, l), arm_insn::t2_b24_mask, arm_insn::t2_b24_field(ud));
  u = arm_insn::t32_first(w), l = arm_insn::t32_second(w);
  E::w16(view, static_cast<uint16_t>(u));
  E::w16(view + 2, static_cast<uint16_t>(l));
  return fits_signed(d, thumb2 ? 25 : 23) ? RELOC_OK : RELOC_OVERFLOW;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::v4bx(unsigned char* view, const Relobj* object,
                                          unsigned shndx, uint32_t P,
                                          const Arm_branch_env& env) {
  if (env.v4bx_mode == 0) return RELOC_OK;
  uint32_t w = E::r32(view);
  if ((w & 0x0ffffff0u) != 0x012fff10u) return RELOC_BAD_INSN;
  unsigned m = w & 0xf;
  if (env.v4bx_mode == 2 && m != 15) {
    if (env.stubs == nullptr) vantor_fail("v4bx");
    int64_t d = static_cast<int32_t>(env.stubs->v4bx_veneer_address(object, shndx, m) - P);
    if (d < -0x1fffff0 || d > 0x200000c) vantor_fail("v4bx");
    E::w32(view, arm_insn::arm_branch(w >> 28, static_cast<uint32_t>(d - 8)));
    return RELOC_OK;
  }
  E::w32(view, (w & 0xf000000fu) | 0x01a0f000u);
  return RELOC_OK;
}

template class Arm_reloc_ops<false>;
template class Arm_reloc_ops<true>;

}  // namespace vantor
