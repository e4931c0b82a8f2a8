// ARM relocations of the final link and of relocatable outputs: the addend
// kept in the place, the value of the operation and its field, in either
// byte order (Thumb-2 instructions are two halfwords, the first the upper).
#include "link_arm.h"

#include "arm-insn/fields.h"
#include "elf/arm_reloc_fields.h"
#include "elf/arm_reloc_property.h"
#include "elf/arm_reloc_table.h"
#include "elf/byteorder.h"
#include "elf/elf.h"

namespace ozmo_impl {

namespace {

using namespace elf;

using arm_insn::sign_extend;
using arm_insn::t32_first;
using arm_insn::t32_second;
using arm_insn::t32_word;
bool fits_signed(int64_t v, unsigned bits) {
  int64_t lim = int64_t(1) << (bits - 1);
  return v >= -lim && v < lim;
}

template <bool big>
struct Place {
  using E = Endian<big>;
  unsigned char* p;
  uint32_t w32() const { return E::r32(p); }
  void w32(uint32_t v) const { E::w32(p, v); }
  uint16_t h(unsigned i) const { return E::r16(p + 2 * i); }
  void h(unsigned i, uint32_t v) const { E::w16(p + 2 * i, static_cast<uint16_t>(v)); }
};

// Thumb-2 BL/BLX/B.W (T4): S:I1:I2:imm10:imm11:0, I = not(J xor S).
int32_t thm_branch_imm(uint32_t hi, uint32_t lo) { return arm_insn::t2_b24_offset(t32_word(hi, lo)); }
void thm_branch_put(uint32_t* hi, uint32_t* lo, int32_t value) {
  uint32_t w = arm_insn::insert(t32_word(*hi, *lo), arm_insn::t2_b24_mask,
                                arm_insn::t2_b24_field(static_cast<uint32_t>(value)));
  *hi = t32_first(w), *lo = t32_second(w);
}
// B<c>.W (T3): S:J2:J1:imm6:imm11:0.
int32_t thm_jump19_imm(uint32_t hi, uint32_t lo) { return arm_insn::t2_b20_offset(t32_word(hi, lo)); }
void thm_jump19_put(uint32_t* hi, uint32_t* lo, int32_t value) {
  uint32_t w = arm_insn::insert(t32_word(*hi, *lo), arm_insn::t2_b20_mask,
                                arm_insn::t2_b20_field(static_cast<uint32_t>(value)));
  *hi = t32_first(w), *lo = t32_second(w);
}

// The field a relocation code writes: its row's, where the row says this
// link writes the code through it (as apply reads it too).
using Field = Arm_field;
Field field_of(unsigned type) {
  const Arm_reloc_row* r = arm_reloc_row(type);
  return r != nullptr && (r->flags & Arm_reloc_row::OBJECT_LINK) != 0 ? r->field : Field::none;
}
bool is_movt(Field f) { return f == Field::arm_movt || f == Field::thm_movt; }

// The addend kept in the field and a value put into it, by the field's
// encoder (elf/arm_reloc_fields.h).
template <bool big>
int32_t read_addend(Field f, const Place<big>& pl) {
  return arm_field_read<big>(f, pl.p);
}
template <bool big>
void write_field(Field f, const Place<big>& pl, uint32_t v) {
  arm_field_write<big>(f, pl.p, v);
}

template <bool big>
Arm_reloc_result apply(unsigned type, unsigned char* view, const Arm_reloc_args& a) {
  // TARGET1 and TARGET2 stand for the absolute or relative word the
  // platform chose.
  if (type == R_ARM_TARGET1) type = a.target1_rel ? R_ARM_REL32 : R_ARM_ABS32;
  if (type == R_ARM_TARGET2) {
    if (a.target2 == 0 && !a.adjust_only && !a.got_known) return arm_unsupported;  // got-rel needs a GOT
    type = a.target2 == 0 && !a.adjust_only ? R_ARM_GOT_PREL : a.target2 == 2 ? R_ARM_REL32 : R_ARM_ABS32;
  }
  if (type == R_ARM_V4BX && a.v4bx && !a.adjust_only) {
    Place<big> pl{view};
    uint32_t insn = pl.w32();
    if ((insn & 0x0ffffff0u) != 0x012fff10u) return arm_bad;
    if (a.v4bx == 2 && a.to_veneer) {
      // --fix-v4bx-interworking: BX Rm becomes a branch, condition kept, to
      // the veneer that changes state only when Rm asks for Thumb.
      int64_t off = int64_t(a.S) - (int64_t(a.P) + 8);
      if (off < -(int64_t(1) << 25) || off >= (int64_t(1) << 25)) return arm_overflow;
      pl.w32(arm_insn::arm_branch(insn >> 28, static_cast<uint32_t>(off)));
      return arm_ok;
    }
    // --fix-v4bx (and a BX PC under --fix-v4bx-interworking): BX Rm (ARMv4T)
    // becomes MOV PC, Rm (ARMv4), condition kept.
    pl.w32((insn & 0xf000000fu) | 0x01a0f000u);
    return arm_ok;
  }
  // A TLS descriptor call is a call of the link's ARM code; the marks of
  // the sequence that could be relaxed leave the code as it is.
  if (type == R_ARM_TLS_DESCSEQ || type == R_ARM_THM_TLS_DESCSEQ16 || type == R_ARM_THM_TLS_DESCSEQ32) return arm_ok;
  if ((type == R_ARM_TLS_CALL || type == R_ARM_THM_TLS_CALL) && !a.adjust_only) {
    if (!a.tls_desc_call) return arm_unsupported;
    type = type == R_ARM_TLS_CALL ? R_ARM_CALL : R_ARM_THM_CALL;
  }
  const Arm_reloc_row* r = arm_reloc_row(type);
  // The GOT-based words, as their rows' operations say: G the entry's
  // address, GOT_ORG the table's origin and B(S) too.
  if (a.got_known && !a.adjust_only && r != nullptr && r->field == Field::word) {
    Place<big> pl{view};
    const int64_t A = static_cast<int32_t>(pl.w32()), T = a.thumb_target ? 1 : 0;
    int64_t X = 0;
    bool got_word = true;
    switch (type == R_ARM_TLS_GOTDESC ? Arm_apply::got_a_p : r->apply) {  // (its row has no operation)
      case Arm_apply::got_a_got_org: X = int64_t(a.got_entry) - a.got_org + A; break;
      case Arm_apply::got_a: X = int64_t(a.got_entry) + A; break;
      case Arm_apply::got_a_p: X = int64_t(a.got_entry) + A - a.P; break;
      case Arm_apply::bs_a_p: X = int64_t(a.got_org) + A - a.P; break;
      case Arm_apply::bs_a: X = int64_t(a.got_org) + A; break;
      case Arm_apply::s_a_t_got_org: X = ((int64_t(a.S) + A) | T) - a.got_org; break;
      default: got_word = false; break;
    }
    if (got_word) {
      pl.w32(static_cast<uint32_t>(X));
      return arm_ok;
    }
  }
  if (type == R_ARM_TLS_LDO32 && !a.adjust_only && a.have_tls) {
    Place<big> pl{view};
    pl.w32(a.S + pl.w32() - a.tls_start);
    return arm_ok;
  }
  // What the operation is: the ARM relocation property table (the loads
  // with 12-bit offsets from the GOT and TLS bases are built here though
  // the table does not count them as implemented).
  const Field f = r != nullptr && (r->flags & Arm_reloc_row::OBJECT_LINK) != 0 ? r->field : Field::none;
  const Arm_reloc_property* prop =
      type >= 256 ? nullptr
      : f == Field::arm_ldr12 ? arm_reloc_property_table().get_reloc_property(type)
                              : arm_reloc_property_table().get_implemented_static_reloc_property(type);
  if (!prop) return arm_unsupported;
  if (!prop->uses_symbol() && !prop->uses_addend()) return arm_ok;  // R_ARM_NONE, R_ARM_V4BX and the like
  if (f == Field::none) return arm_unsupported;
  Place<big> pl{view};
  int32_t A = read_addend(f, pl);
  if (a.adjust_only) {
    // The in-place addend of MOVT is the upper half of the value: only
    // whole 64 KiB moves can be recorded there, so it stays.
    if (!is_movt(f)) write_field(f, pl, static_cast<uint32_t>(A + a.delta));
    return arm_ok;
  }
  bool branch = f == Field::arm_branch || f == Field::thm_branch || f == Field::thm_jump19 ||
                f == Field::thm_jump11 || f == Field::thm_jump8;
  if (branch && a.weak_undefined) {
    // A branch to an undefined weak symbol falls through.
    if (f == Field::arm_branch) pl.w32(0xe320f000u);
    else if (f == Field::thm_branch || f == Field::thm_jump19) pl.h(0, 0xf3af), pl.h(1, 0x8000);
    else pl.h(0, 0xbf00);
    return arm_ok;
  }
  const uint32_t T = a.thumb_target ? 1 : 0;
  int64_t X = (prop->uses_symbol() ? int64_t(a.S) : 0) + (prop->uses_addend() ? A : 0);
  if (prop->uses_got_entry()) {
    if (!a.got_known) return arm_unsupported;
    X = int64_t(a.got_entry) + A;
  }
  if (prop->uses_thumb_bit()) X |= T;
  switch (prop->subtracted_base()) {
    case Arm_reloc_property::SUB_NONE: break;
    case Arm_reloc_property::SUB_P: X -= a.P; break;
    case Arm_reloc_property::SUB_PA: X -= a.P & ~3u; break;
    case Arm_reloc_property::SUB_B_OF_S: X -= a.sb; break;
    case Arm_reloc_property::SUB_TP:
      if (!a.have_tls) return arm_bad;
      X -= a.tls_base;
      break;
    case Arm_reloc_property::SUB_TLS:
      if (!a.have_tls) return arm_bad;
      X -= a.tls_start;
      break;
    case Arm_reloc_property::SUB_GOT_ORG:
      if (!a.got_known) return arm_unsupported;
      X -= a.got_org;
      break;
    default: return arm_unsupported;  // GOT and TLS-module bases: no static meaning here
  }
  if (f == Field::arm_branch) {
    uint32_t insn = pl.w32();
    if (T) {
      // A call to Thumb code becomes BLX (its H bit the value's bit 1); a
      // jump needs a veneer.
      if (type == R_ARM_JUMP24 || (type == R_ARM_PC24 && ((insn >> 24) & 0xf) == 0xa)) return arm_needs_stub;
      X &= ~int64_t(1);
      if (!fits_signed(X, 26)) return arm_overflow;
      pl.w32(arm_insn::arm_blx_imm | arm_insn::arm_blx_field(static_cast<uint32_t>(X)));
      return arm_ok;
    }
    if ((insn >> 28) == 0xf) pl.w32(arm_insn::arm_bl_always);  // BLX to ARM code becomes BL
  } else if (f == Field::thm_branch) {
    uint32_t lo = pl.h(1);
    if (!T) {
      if (type == R_ARM_THM_JUMP24) return arm_needs_stub;
      // A call to ARM code: BLX, relative to the word-aligned place.
      X += a.P & 2;
      if (X & 2) return arm_bad;
      pl.h(1, lo & ~0x1000u);
    } else {
      X &= ~int64_t(1);
      pl.h(1, lo | 0x1000);  // BLX to Thumb code becomes BL
    }
  } else if (branch) {
    if (!T) return arm_needs_stub;
    X &= ~int64_t(1);
  }
  // (MOVT's field takes the upper half.)
  bool fits = arm_field_fits(f, r->check, X);
  write_field(f, pl, static_cast<uint32_t>(X));
  return fits ? arm_ok : arm_overflow;
}

}  // namespace

Thumb_branch thumb_branch_kind(uint32_t hi, uint32_t lo) {
  if ((hi & 0xf800) != 0xf000) return Thumb_branch::none;
  switch (lo & 0xd000) {
    case 0x9000: return Thumb_branch::b;
    case 0xd000: return Thumb_branch::bl;
    case 0xc000: return (lo & 1) ? Thumb_branch::none : Thumb_branch::blx;
    case 0x8000: return ((hi >> 6) & 0xe) == 0xe ? Thumb_branch::none : Thumb_branch::bcc;  // 14, 15: not branches
    default: return Thumb_branch::none;
  }
}

int32_t thumb_branch_offset(Thumb_branch k, uint32_t hi, uint32_t lo) {
  return k == Thumb_branch::bcc ? thm_jump19_imm(hi, lo) : thm_branch_imm(hi, lo);
}

bool thumb_branch_retarget(Thumb_branch k, uint32_t* hi, uint32_t* lo, int64_t offset) {
  if (k == Thumb_branch::bcc) {
    if (!fits_signed(offset, 21) || (offset & 1)) return false;
    thm_jump19_put(hi, lo, static_cast<int32_t>(offset));
    return true;
  }
  if (k != Thumb_branch::b && k != Thumb_branch::bl && k != Thumb_branch::blx) return false;
  if (!fits_signed(offset, 25) || (offset & (k == Thumb_branch::blx ? 3 : 1))) return false;
  thm_branch_put(hi, lo, static_cast<int32_t>(offset));
  return true;
}

bool arm_reloc_needs_got(unsigned type) {
  const Arm_reloc_property* p = type < 256 ? arm_reloc_property_table().get_reloc_property(type) : nullptr;
  return p && (p->uses_got_entry() || p->subtracted_base() == Arm_reloc_property::SUB_GOT_ORG);
}

Arm_branch arm_branch_kind(unsigned type) {
  switch (field_of(type)) {
    case Field::arm_branch: return Arm_branch::arm;
    case Field::thm_branch: return Arm_branch::thumb;
    case Field::thm_jump19: return Arm_branch::thumb19;
    default: return Arm_branch::none;
  }
}

int32_t arm_branch_addend(unsigned type, const unsigned char* view, bool big) {
  Field f = field_of(type);
  unsigned char* p = const_cast<unsigned char*>(view);
  return big ? read_addend(f, Place<true>{p}) : read_addend(f, Place<false>{p});
}

Arm_reloc_result arm_apply_reloc(unsigned type, unsigned char* view, bool big, const Arm_reloc_args& args) {
  return big ? apply<true>(type, view, args) : apply<false>(type, view, args);
}

}  // namespace ozmo_impl
