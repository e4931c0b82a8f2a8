// ARM relocations of the final link and of relocatable outputs: the addend
// kept in the place, the value of the operation and its field, in either
// byte order (Thumb-2 instructions are two halfwords, the first the upper).
#include "link_arm.h"

#include "elf/byteorder.h"
#include "elf/elf.h"

namespace ozmo_impl {

namespace {

using namespace elf;

int32_t sext(uint32_t v, unsigned bits) {
  uint32_t m = 1u << (bits - 1);
  v &= bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}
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

// The immediate of MOVW/MOVT: ARM imm4:imm12, Thumb imm4:i:imm3:imm8.
uint32_t arm_mov_imm(uint32_t insn) { return ((insn >> 4) & 0xf000) | (insn & 0xfff); }
uint32_t arm_mov_put(uint32_t insn, uint32_t v) {
  return (insn & 0xfff0f000u) | ((v & 0xf000) << 4) | (v & 0xfff);
}
uint32_t thm_mov_imm(uint32_t hi, uint32_t lo) {
  return ((hi & 0xf) << 12) | ((hi & 0x400) << 1) | ((lo & 0x7000) >> 4) | (lo & 0xff);
}
void thm_mov_put(uint32_t* hi, uint32_t* lo, uint32_t v) {
  *hi = (*hi & 0xfbf0) | ((v >> 12) & 0xf) | ((v & 0x800) >> 1);
  *lo = (*lo & 0x8f00) | ((v & 0x700) << 4) | (v & 0xff);
}

// Thumb-2 BL/BLX/B.W (T4): S:I1:I2:imm10:imm11:0, I = not(J xor S).
int32_t thm_branch_imm(uint32_t hi, uint32_t lo) {
  uint32_t s = (hi >> 10) & 1, j1 = (lo >> 13) & 1, j2 = (lo >> 11) & 1;
  uint32_t i1 = !(j1 ^ s), i2 = !(j2 ^ s);
  uint32_t v = (s << 24) | (i1 << 23) | (i2 << 22) | ((hi & 0x3ff) << 12) | ((lo & 0x7ff) << 1);
  return sext(v, 25);
}
void thm_branch_put(uint32_t* hi, uint32_t* lo, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  uint32_t s = (v >> 24) & 1, i1 = (v >> 23) & 1, i2 = (v >> 22) & 1;
  uint32_t j1 = !(i1 ^ s), j2 = !(i2 ^ s);
  *hi = (*hi & 0xf800) | (s << 10) | ((v >> 12) & 0x3ff);
  *lo = (*lo & 0xd000) | (j1 << 13) | (j2 << 11) | ((v >> 1) & 0x7ff);
}
// B<c>.W (T3): S:J2:J1:imm6:imm11:0.
int32_t thm_jump19_imm(uint32_t hi, uint32_t lo) {
  uint32_t s = (hi >> 10) & 1, j1 = (lo >> 13) & 1, j2 = (lo >> 11) & 1;
  uint32_t v = (s << 20) | (j2 << 19) | (j1 << 18) | ((hi & 0x3f) << 12) | ((lo & 0x7ff) << 1);
  return sext(v, 21);
}
void thm_jump19_put(uint32_t* hi, uint32_t* lo, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  *hi = (*hi & 0xfbc0) | (((v >> 20) & 1) << 10) | ((v >> 12) & 0x3f);
  *lo = (*lo & 0xd000) | (((v >> 18) & 1) << 13) | (((v >> 19) & 1) << 11) | ((v >> 1) & 0x7ff);
}

template <bool big>
Arm_reloc_result apply(unsigned type, unsigned char* view, const Arm_reloc_args& a) {
  Place<big> pl{view};
  const bool adjust = a.adjust_only;
  const uint32_t S = a.S, P = a.P, T = a.thumb_target ? 1 : 0;
  switch (type) {
    case R_ARM_NONE:
    case R_ARM_V4BX:
    case R_ARM_ZOV_VTENTRY:
    case R_ARM_ZOV_VTINHERIT:
      return arm_ok;
    case R_ARM_ABS32:
    case R_ARM_REL32:
    case R_ARM_TARGET1:
    case R_ARM_SBREL32: {
      uint32_t A = pl.w32();
      if (adjust) return pl.w32(A + a.delta), arm_ok;
      bool rel = type == R_ARM_REL32 || (type == R_ARM_TARGET1 && a.target1_rel);
      uint32_t v = (S + A) | T;
      if (type == R_ARM_SBREL32) v = S + A - a.sb;
      pl.w32(rel ? v - P : v);
      return arm_ok;
    }
    case R_ARM_TARGET2: {
      uint32_t A = pl.w32();
      if (adjust) return pl.w32(A + a.delta), arm_ok;
      if (a.target2 == 0) return arm_unsupported;  // got-rel needs a GOT
      uint32_t v = S + A;
      pl.w32(a.target2 == 2 ? v - P : v);
      return arm_ok;
    }
    case R_ARM_PREL31: {
      uint32_t w = pl.w32();
      int32_t A = sext(w, 31);
      if (adjust) return pl.w32((w & 0x80000000u) | (static_cast<uint32_t>(A + a.delta) & 0x7fffffffu)), arm_ok;
      int64_t v = int64_t(int32_t(((S + A) | T) - P));
      pl.w32((w & 0x80000000u) | (static_cast<uint32_t>(v) & 0x7fffffffu));
      return fits_signed(v, 31) ? arm_ok : arm_overflow;
    }
    case R_ARM_ABS16: {
      uint32_t A = pl.h(0);
      uint32_t v = adjust ? A + a.delta : S + A;
      pl.h(0, v);
      int32_t sv = static_cast<int32_t>(v);
      return adjust || (sv >= -32768 && sv <= 65535) ? arm_ok : arm_overflow;
    }
    case R_ARM_ABS8: {
      uint32_t A = view[0];
      uint32_t v = adjust ? A + a.delta : S + A;
      view[0] = static_cast<unsigned char>(v);
      int32_t sv = static_cast<int32_t>(v);
      return adjust || (sv >= -128 && sv <= 255) ? arm_ok : arm_overflow;
    }
    case R_ARM_PC24:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_PLT32:
    case R_ARM_XPC25: {
      uint32_t insn = pl.w32();
      int32_t A = sext(insn, 24) * 4;
      if (adjust) return pl.w32((insn & 0xff000000u) | ((static_cast<uint32_t>(A + a.delta) >> 2) & 0xffffff)), arm_ok;
      if (a.weak_undefined) return pl.w32(0xe320f000u), arm_ok;  // falls through: NOP
      bool blx = (insn >> 28) == 0xf;
      int64_t v = int64_t(S) + A - P;
      if (T) {
        // To Thumb: a call becomes BLX; a jump needs a veneer.
        if (type == R_ARM_JUMP24 || (type == R_ARM_PC24 && ((insn >> 24) & 0xf) == 0xa)) return arm_needs_stub;
        if (!fits_signed(v, 26)) return arm_overflow;
        pl.w32(0xfa000000u | ((static_cast<uint32_t>(v) & 2) << 23) | ((static_cast<uint32_t>(v) >> 2) & 0xffffff));
        return arm_ok;
      }
      if (blx) insn = 0xeb000000u;  // BLX to ARM code becomes BL
      if (!fits_signed(v, 26)) return arm_overflow;
      pl.w32((insn & 0xff000000u) | ((static_cast<uint32_t>(v) >> 2) & 0xffffff));
      return arm_ok;
    }
    case R_ARM_THM_CALL:
    case R_ARM_THM_JUMP24:
    case R_ARM_THM_XPC22: {
      uint32_t hi = pl.h(0), lo = pl.h(1);
      int32_t A = thm_branch_imm(hi, lo);
      bool is_blx = (lo & 0x1000) == 0;
      if (adjust) {
        thm_branch_put(&hi, &lo, A + a.delta);
        pl.h(0, hi), pl.h(1, lo);
        return arm_ok;
      }
      if (a.weak_undefined) {
        // Falls through: NOP.W.
        pl.h(0, 0xf3af), pl.h(1, 0x8000);
        return arm_ok;
      }
      int64_t v = int64_t(S) + A - P;
      if (!T) {
        if (type == R_ARM_THM_JUMP24) return arm_needs_stub;
        // A call to ARM code: BLX, relative to the word-aligned place.
        v += P & 2;
        lo &= ~0x1000u;
        if (v & 2) return arm_bad;
      } else if (is_blx) {
        lo |= 0x1000;  // BLX to Thumb code becomes BL
      }
      if (!fits_signed(v, 25)) return arm_overflow;
      thm_branch_put(&hi, &lo, static_cast<int32_t>(v));
      pl.h(0, hi), pl.h(1, lo);
      return arm_ok;
    }
    case R_ARM_THM_JUMP19: {
      uint32_t hi = pl.h(0), lo = pl.h(1);
      int32_t A = thm_jump19_imm(hi, lo);
      int64_t v = adjust ? A + a.delta : int64_t(S) + A - P;
      if (!adjust && !T) return arm_needs_stub;
      thm_jump19_put(&hi, &lo, static_cast<int32_t>(v));
      pl.h(0, hi), pl.h(1, lo);
      return adjust || fits_signed(v, 21) ? arm_ok : arm_overflow;
    }
    case R_ARM_THM_JUMP11: {
      uint32_t insn = pl.h(0);
      int32_t A = sext(insn << 1, 12);
      int64_t v = adjust ? A + a.delta : int64_t(S) + A - P;
      pl.h(0, (insn & 0xf800) | ((static_cast<uint32_t>(v) >> 1) & 0x7ff));
      return adjust || fits_signed(v, 12) ? arm_ok : arm_overflow;
    }
    case R_ARM_THM_JUMP8: {
      uint32_t insn = pl.h(0);
      int32_t A = sext(insn << 1, 9);
      int64_t v = adjust ? A + a.delta : int64_t(S) + A - P;
      pl.h(0, (insn & 0xff00) | ((static_cast<uint32_t>(v) >> 1) & 0xff));
      return adjust || fits_signed(v, 9) ? arm_ok : arm_overflow;
    }
    case R_ARM_MOVW_ABS_NC:
    case R_ARM_MOVT_ABS:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL: {
      uint32_t insn = pl.w32();
      int32_t A = sext(arm_mov_imm(insn), 16);
      bool movt = type == R_ARM_MOVT_ABS || type == R_ARM_MOVT_PREL;
      bool prel = type == R_ARM_MOVW_PREL_NC || type == R_ARM_MOVT_PREL;
      if (adjust) {
        // The in-place addend of MOVT is the upper half of the value: only
        // whole 64 KiB moves can be recorded, so the addend stays.
        if (!movt) pl.w32(arm_mov_put(insn, static_cast<uint32_t>(A + a.delta)));
        return arm_ok;
      }
      uint32_t v = S + static_cast<uint32_t>(A);
      if (!movt) v |= T;
      if (prel) v -= P;
      pl.w32(arm_mov_put(insn, movt ? v >> 16 : v));
      return arm_ok;
    }
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL: {
      uint32_t hi = pl.h(0), lo = pl.h(1);
      int32_t A = sext(thm_mov_imm(hi, lo), 16);
      bool movt = type == R_ARM_THM_MOVT_ABS || type == R_ARM_THM_MOVT_PREL;
      bool prel = type == R_ARM_THM_MOVW_PREL_NC || type == R_ARM_THM_MOVT_PREL;
      uint32_t v;
      if (adjust) {
        if (movt) return arm_ok;
        v = static_cast<uint32_t>(A + a.delta);
      } else {
        v = S + static_cast<uint32_t>(A);
        if (!movt) v |= T;
        if (prel) v -= P;
        if (movt) v >>= 16;
      }
      thm_mov_put(&hi, &lo, v);
      pl.h(0, hi), pl.h(1, lo);
      return arm_ok;
    }
    case R_ARM_TLS_LE32: {
      uint32_t A = pl.w32();
      if (adjust) return pl.w32(A + a.delta), arm_ok;
      if (!a.have_tls) return arm_bad;
      pl.w32(S + A - a.tls_base);
      return arm_ok;
    }
    default:
      return arm_unsupported;
  }
}

}  // namespace

Arm_reloc_result arm_apply_reloc(unsigned type, unsigned char* view, bool big, const Arm_reloc_args& args) {
  return big ? apply<true>(type, view, args) : apply<false>(type, view, args);
}

}  // namespace ozmo_impl
