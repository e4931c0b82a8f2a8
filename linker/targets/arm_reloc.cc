// The ARM relocation primitives.
#include "arm_reloc.h"

#include <cstdlib>
#include <iterator>

#include "arm-insn/fields.h"
#include "elf/arm_reloc_fields.h"
#include "elf/arm_reloc_table.h"
#include "arm_reloc_property.h"
#include "diagnostics.h"
#include "symbols.h"
#include "vantor.h"

namespace vantor {

namespace {

// The range is the two's-complement one, one longer on the negative side: for 26 bits, -0x2000000
// to 0x1ffffff. The argument is 64 bits wide and `bits` must be at least 1.
bool fits_signed(int64_t x, unsigned bits) {
  return x >= -(int64_t{1} << (bits - 1)) && x < (int64_t{1} << (bits - 1));
}

// A branch that only a stub could make, with no stub to go through: the
// link fails with this, rather than stopping as if the linker were broken.
void report_missing_stub(unsigned code, const Relobj* object, const Global_symbol* gsym) {
  const Arm_reloc_property* p = arm_reloc_properties->get_reloc_property(code);
  link_error(_("%s: no stub for the %s branch to %s"),
             object != nullptr ? object->name().c_str() : "", p != nullptr ? p->name().c_str() : "",
             gsym != nullptr ? gsym->name() : "(local)");
}

// Negates in unsigned arithmetic, so that the most negative int32_t gives 0x80000000 instead of
// overflowing.
uint32_t magnitude(int32_t x) {
  return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

}  // namespace

// ---------------------------------------------------------------- flags

// The code's row in the one ARM table.
int arm_reference_flags(unsigned code) {
  // A code without a row has no reference flags, so 0 is returned.
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  return r != nullptr ? r->reference : 0;
}
// arm_reference_flags hands out the row's bits unconverted, so the two sets of enumerators must
// keep equal values.
static_assert(int{ARM_REF_ABSOLUTE} == int{elf::Arm_reloc_row::REF_ABSOLUTE} &&
                  int{ARM_REF_RELATIVE} == int{elf::Arm_reloc_row::REF_RELATIVE} &&
                  int{ARM_REF_TLS} == int{elf::Arm_reloc_row::REF_TLS} &&
                  int{ARM_REF_CALL} == int{elf::Arm_reloc_row::REF_CALL},
              "the rows name the reference flags as the back end does");

// ---------------------------------------------------------------- groups

uint32_t arm_group_chunk(uint32_t r, unsigned* shift) {
  *shift = 0;
  if (r == 0) return 0;
  // Finds the highest nonzero bit pair at an even position, because an ARM immediate is eight bits
  // rotated by an even amount. For r = 0x12345, p stops at 16, the shift is 10 and the chunk is
  // 0x12000. Below p = 6 the shift stays 0 and the chunk is the low byte.
  int p = 30;
  while (p > 0 && ((r >> p) & 3) == 0) p -= 2;
  *shift = p < 6 ? 0 : static_cast<unsigned>(p - 6);
  return r & (0xffu << *shift);
}

// Strips the n leading chunks that the earlier instructions of a group sequence take. From
// 0x12345, n = 0 leaves 0x12345, n = 1 leaves 0x345 and n = 2 leaves 1. Once the value is 0,
// further rounds change nothing.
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
  const elf::Arm_reloc_row* r = elf::arm_reloc_row(code);
  // apply_field relies on all three conditions: it dereferences the row, needs an encoded field,
  // and operation_value has no case for noop.
  return r != nullptr && elf::arm_field_coder(r->field).encoded && r->apply != elf::Arm_apply::noop;
}

namespace {

// X from the row's class of application and the addend A.
uint32_t operation_value(const elf::Arm_reloc_row& r, uint32_t a, const Arm_reloc_inputs& in) {
  using elf::Arm_apply;
  // The place rounded down to a word, for the operations measured from an aligned address: P =
  // 0x8002 gives 0x8000.
  uint32_t pa = in.P & ~3u;
  switch (r.apply) {
    case Arm_apply::s_a: return in.value(a);
    case Arm_apply::s_a_t: return in.value(a) | in.T;
    case Arm_apply::s_a_p: return in.value(a) - in.P;
    // The Thumb bit is or-ed in before the place is subtracted. Doing it afterwards would set bit
    // 0 of the difference, not of the address.
    case Arm_apply::s_a_t_p: return (in.value(a) | in.T) - in.P;
    case Arm_apply::s_a_pa: return in.value(a) - pa;
    case Arm_apply::s_a_t_pa: return (in.value(a) | in.T) - pa;
    case Arm_apply::s_a_bs: return in.value(a) - in.segment_base;
    case Arm_apply::s_a_t_bs: return (in.value(a) | in.T) - in.segment_base;
    case Arm_apply::s_a_got_org: return in.value(a) - in.got_org;
    case Arm_apply::s_a_t_got_org: return (in.value(a) | in.T) - in.got_org;
    case Arm_apply::bs_a: return a + in.segment_base;
    case Arm_apply::bs_a_p: return a - in.P + in.segment_base;
    // The GOT cases work from the entry's offset and the addend; the symbol's own value plays no
    // part in them.
    case Arm_apply::got_a_got_org: return a + static_cast<uint32_t>(in.got_offset);
    case Arm_apply::got_a_p: return in.got_org + a - in.P + static_cast<uint32_t>(in.got_offset);
    default: vantor_fail("apply_field");
  }
}

}  // namespace

// X from the row's class of application; its field gives A and takes X,
// and its check says when X is too large.
template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::apply_field(unsigned code, unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  if (!has_field_layout(code)) vantor_fail("apply_field");
  const elf::Arm_reloc_row& r = *elf::arm_reloc_row(code);
  // The addend must be taken from the field before the store overwrites it. The result is stored
  // before the range check below, so on overflow the view has already been changed.
  uint32_t x = elf::arm_field_visit(r.field, [&](auto c) {
    uint32_t w = c.template load<big>(view);
    uint32_t v = operation_value(r, static_cast<uint32_t>(c.addend(w)), in);
    c.template store<big>(view, c.insert(w, v));
    return v;
  });
  return elf::arm_field_fits(r.field, r.check, static_cast<int32_t>(x)) ? RELOC_OK : RELOC_OVERFLOW;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::thumb_jump19(unsigned char* view,
                                                  const Arm_reloc_inputs& in) {
  // A conditional Thumb branch has no form that switches to ARM state, so an ARM destination is
  // refused before anything is written.
  if (in.T == 0) {
    link_error(_("conditional branch to PLT in THUMB-2 not supported yet."));
    return RELOC_BAD_INSN;
  }
  // The offset is even: the Thumb bit the operation or-s in is left out.
  Arm_reloc_inputs even = in;
  even.T = 0;
  return apply_field(elf::R_ARM_THM_JUMP19, view, even);
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_alu(unsigned char* view,
                                                 const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_alu");
  uint32_t i = E::r32(view);
  unsigned opcode = (i >> 21) & 0xf;
  // Opcode 4 is ADD and 2 is SUB. The immediate holds a magnitude, so a SUB means a negative
  // addend, and the sign of the result picks the opcode again when the word is written.
  if (opcode != 4 && opcode != 2) return RELOC_BAD_INSN;
  uint32_t a = arm_insn::arm_expand_immediate(i & 0xfff);
  if (opcode == 2) a = 0u - a;
  int32_t x = static_cast<int32_t>((in.value(a) | in.T) - in.base);
  uint32_t r = arm_group_residual(magnitude(x), in.group);
  unsigned s;
  uint32_t g = arm_group_chunk(r, &s);
  // With `check` set this is the last instruction of its sequence, and whatever its chunk leaves
  // over is an overflow. Otherwise the rest is left to a later instruction.
  if (in.check && (r & ~g) != 0) return RELOC_OVERFLOW;
  // Clears the opcode bits 21 to 23 and the 12-bit immediate, then writes the chunk as a byte and
  // a rotation. The chunk 0x12000 with shift 10 gives byte 0x48 and rotation (32 - 10) / 2 = 11,
  // so 0xb48. A chunk up to 0xff has shift 0 and must skip the rotation, since 16 would not fit
  // its four bits.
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
  // A load ends its sequence, so all that the earlier groups leave must fit the 12-bit offset,
  // whether or not `check` is set. The sign goes into bit 23, the add/subtract bit.
  if (r >= 0x1000) return RELOC_OVERFLOW;
  E::w32(view, (i & 0xff7ff000u) | r | (x >= 0 ? 0x00800000u : 0));
  return RELOC_OK;
}

template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_grp_ldrs(unsigned char* view,
                                                  const Arm_reloc_inputs& in) {
  if (in.group < 0 || in.group > 2) vantor_fail("arm_grp_ldrs");
  uint32_t i = E::r32(view);
  // The 8-bit offset is split, with its high half in bits 8 to 11 and its low half in bits 0 to 3.
  // An offset of 0xa7 is stored as 0xa07.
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
  // The field counts words, so the remainder must be a multiple of 4 and at most 0x3fc, which is
  // stored as 0xff. A remainder of 0x345 is refused for its low bits although it is small enough.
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
  // The two halfwords are read one at a time because the first is at the lower address in either
  // byte order; a 32-bit read would swap them in one of the two.
  return arm_insn::t2_b24_offset(arm_insn::t32_word(E::r16(view), E::r16(view + 2)));
}

template <bool big>
int32_t Arm_reloc_ops<big>::thumb_jump19_addend(const unsigned char* view) {
  return arm_insn::t2_b20_offset(read_thumb32(view));
}

// Checks that the instruction suits the relocation, then works out the distance, goes through a
// stub if the branch cannot get there itself, and chooses BL or BLX by the state of the final
// destination. Returning RELOC_BAD_INSN leaves the view untouched.
template <bool big>
Arm_reloc_status Arm_reloc_ops<big>::arm_branch_common(
    unsigned code, unsigned shndx, unsigned char* view, const Global_symbol* gsym, unsigned r_sym,
    const Arm_reloc_inputs& in, bool weak_undefined_without_plt, const Arm_branch_env& env) {
  uint32_t i = E::r32(view);
  uint32_t cond = i & 0xf0000000u;
  // Condition 0xf marks a BLX. Bit 24 is masked out because in a BLX it is part of the offset.
  bool is_blx = (i & 0xfe000000u) == 0xfa000000u;
  switch (code) {
    case elf::R_ARM_CALL:
      // A conditional BL is refused here: this relocation may turn the call into a BLX, which has
      // no condition field.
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
    // Both words do nothing, NOP and `mov r0, r0`, and both keep the branch's condition.
    E::w32(view, cond | (env.can_use_arm_nop ? 0x0320f000u : 0x01a00000u));
    return RELOC_OK;
  }
  int32_t a = arm_insn::arm_b_offset(i);
  uint32_t t = in.T;
  // The subtraction wraps at 32 bits and is then read as signed, so a backward branch gives a
  // negative distance.
  int64_t d = static_cast<int32_t>(in.value(static_cast<uint32_t>(a)) - in.P);
  bool blx_ok = env.can_use_blx;
  bool stub_missing = false;
  if (!env.relocatable &&
      (!fits_signed(d, 26) || (t == 1 && !(blx_ok && code == elf::R_ARM_CALL)))) {
    // The destination goes in without the addend, which is passed separately as the last member.
    Arm_branch_stub_query q{code, in.P, in.value(0), t == 1, shndx, gsym, in.object, r_sym, a};
    Arm_found_stub stub{};
    if (env.stubs != nullptr && env.stubs->find_branch_stub(q, &stub)) {
      // The stub's entry state replaces the destination's, and the addend still counts because it
      // holds the pipeline offset. With an addend of -8, a stub 0x100 past the branch gives a
      // distance of 0xf8.
      t = stub.thumb_entry ? 1 : 0;
      // A stub out of reach too (the branch's own section is longer than
      // the reach) is an overflow at the branch.
      d = static_cast<int32_t>(stub.address + static_cast<uint32_t>(a) - in.P);
    } else {
      // An ARM destination out of range falls through to the overflow result at the end. A Thumb
      // destination that this branch cannot switch to is reported below.
      stub_missing = true;
    }
  }
  uint32_t ud = static_cast<uint32_t>(d);
  if (t == 1) {
    if (!(blx_ok && code == elf::R_ARM_CALL)) {
      if (!stub_missing) vantor_fail("arm_branch_common");
      report_missing_stub(code, in.object, gsym);
      // The error has been given by now, and the instruction is left as it was.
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
      // Bit 12 of the second halfword is set in BL and B.W and clear in BLX.
      if ((l & 0x1000) == 0) return RELOC_BAD_INSN;
      break;
    case elf::R_ARM_THM_XPC22:
      if ((l & 0x1000) != 0) return RELOC_BAD_INSN;
      if (t == 1) {
        link_warning(_("%s: Thumb BLX instruction targets thumb function '%s'."),
                     in.object != nullptr ? in.object->name().c_str() : "",
                     gsym != nullptr ? gsym->name() : "(local)");
        // Turns the BLX into a BL, as the destination is already in Thumb state.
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
      // Without the Thumb-2 NOP, a short branch to the place plus 4 steps over the second
      // halfword.
      E::w16(view, 0xe000);
      E::w16(view + 2, 0xbf00);
    }
    return RELOC_OK;
  }
  int32_t a = thumb_branch_addend(view);
  bool blx_ok = env.can_use_blx;
  uint32_t target = in.value(static_cast<uint32_t>(a));
  // A Thumb BLX counts from its PC rounded down to a word, so the target takes bit 1 of the place.
  // With P = 0x8002, destination 0x9000 and addend -4, 0x8ffc becomes 0x8ffe and the distance
  // 0xffc; the processor adds that to 0x8004 and reaches 0x9000.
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
      // The stub's address needs the same adjustment, as the target was computed afresh.
      if (t == 0 && blx_ok) target = (target & ~2u) | (in.P & 2u);
      d = static_cast<int32_t>(target - in.P);
    } else {
      stub_missing = true;
    }
  }
  // Reports only what cannot be encoded at all. A distance that fits 25 bits but not the 23 of the
  // shorter range goes on, and the last check returns an overflow for it.
  if (stub_missing &&
      (!fits_signed(d, 25) ||
       (t == 0 && (!blx_ok || (code != elf::R_ARM_THM_CALL && code != elf::R_ARM_THM_XPC22))))) {
    report_missing_stub(code, in.object, gsym);
    return RELOC_OK;
  }
  if (t == 1) {
    l |= 0x1000;
  } else if (blx_ok && (code == elf::R_ARM_THM_CALL || code == elf::R_ARM_THM_XPC22)) {
    // Clearing bit 12 makes the call a BLX, so that it enters ARM code in the right state.
    l &= ~0x1000u;
  } else if (!env.relocatable) {
    vantor_fail("thumb_branch_common");
  }
  // (In relocatable output the final link changes the state: the
  // instruction keeps its kind, and its field the addend.)
  uint32_t ud = static_cast<uint32_t>(d);
  // The field has no bit 0: an odd ARM destination loses it, as it does in
  // an ARM branch.  Bit 1 of a BLX's was set from the place.
  if (!env.relocatable && (l & 0x5000) == 0x4000 && (ud & 2) != 0)
    vantor_fail("thumb_branch_common");
  // Replaces just the offset bits, so the BL or BLX choice made in bit 12 stays.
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
  // The condition and the register are masked out, so a BX of any register under any condition
  // matches.
  if ((w & 0x0ffffff0u) != 0x012fff10u) return RELOC_BAD_INSN;
  unsigned m = w & 0xf;
  if (env.v4bx_mode == 2 && m != 15) {
    if (env.stubs == nullptr) vantor_fail("v4bx");
    // The veneer is looked up by the register the BX uses.
    int64_t d = static_cast<int32_t>(env.stubs->v4bx_veneer_address(object, shndx, m) - P);
    if (d < -0x1fffff0 || d > 0x200000c) vantor_fail("v4bx");
    // ARM's PC reads 8 past the branch, so a veneer 0x100 ahead is encoded as 0xf8. The BX's
    // condition moves to the branch.
    E::w32(view, arm_insn::arm_branch(w >> 28, static_cast<uint32_t>(d - 8)));
    return RELOC_OK;
  }
  // Becomes `mov pc, Rm` with the condition and register kept: 0xe12fff13 turns into 0xe1a0f003.
  // In mode 2 this is reached for register 15 alone.
  E::w32(view, (w & 0xf000000fu) | 0x01a0f000u);
  return RELOC_OK;
}

// The member templates are defined in this source file, so both byte orders must be instantiated
// here for other files to link against.
template class Arm_reloc_ops<false>;
template class Arm_reloc_ops<true>;

}  // namespace vantor
