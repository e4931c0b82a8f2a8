/* The run-time ABI's conversions between integers and floating point, and
   between the floating-point formats (half precision included), in the
   base calling standard.  They work on the values' bits with integer
   arithmetic only, so that they serve soft-float callers as well and no
   helper calls another helper through the compiler. */
#include "softfp.h"

#define D(x) bits_of_double(x)
#define F(x) bits_of_float(x)

AEABI s64 __aeabi_d2lz(double d) { return (s64)fp_to_integer(D(d), &fp_double, 1, 64); }
AEABI u64 __aeabi_d2ulz(double d) { return fp_to_integer(D(d), &fp_double, 0, 64); }
AEABI s64 __aeabi_f2lz(float f) { return (s64)fp_to_integer(F(f), &fp_single, 1, 64); }
AEABI u64 __aeabi_f2ulz(float f) { return fp_to_integer(F(f), &fp_single, 0, 64); }
AEABI s32 __aeabi_d2iz(double d) { return (s32)(u32)fp_to_integer(D(d), &fp_double, 1, 32); }
AEABI u32 __aeabi_d2uiz(double d) { return (u32)fp_to_integer(D(d), &fp_double, 0, 32); }
AEABI s32 __aeabi_f2iz(float f) { return (s32)(u32)fp_to_integer(F(f), &fp_single, 1, 32); }
AEABI u32 __aeabi_f2uiz(float f) { return (u32)fp_to_integer(F(f), &fp_single, 0, 32); }

static u64 magnitude_of(s64 v) { return v < 0 ? 0 - (u64)v : (u64)v; }

AEABI double __aeabi_l2d(s64 v) { return double_of_bits(fp_from_magnitude(v < 0, magnitude_of(v), &fp_double)); }
AEABI double __aeabi_ul2d(u64 v) { return double_of_bits(fp_from_magnitude(0, v, &fp_double)); }
AEABI float __aeabi_l2f(s64 v) { return float_of_bits((u32)fp_from_magnitude(v < 0, magnitude_of(v), &fp_single)); }
AEABI float __aeabi_ul2f(u64 v) { return float_of_bits((u32)fp_from_magnitude(0, v, &fp_single)); }
AEABI double __aeabi_i2d(s32 v) { return __aeabi_l2d(v); }
AEABI double __aeabi_ui2d(u32 v) { return __aeabi_ul2d(v); }
AEABI float __aeabi_i2f(s32 v) { return __aeabi_l2f(v); }
AEABI float __aeabi_ui2f(u32 v) { return __aeabi_ul2f(v); }

/* Between formats: NaNs keep their sign and the high bits of their
   payload, quieted. */
static u64 convert(u64 bits, const struct fp_format* from, const struct fp_format* to) {
  struct fp v = fp_unpack(bits, from);
  switch (v.cls) {
    case fp_nan: return fp_pack_nan(v, to);
    case fp_infinity: return fp_infinity_bits(v.sign, to);
    case fp_zero: return v.sign ? fp_sign_bit(to) : 0;
    default: return fp_round_pack(v.sign, v.exp, v.sig, to);
  }
}

AEABI double __aeabi_f2d(float f) { return double_of_bits(convert(F(f), &fp_single, &fp_double)); }
AEABI float __aeabi_d2f(double d) { return float_of_bits((u32)convert(D(d), &fp_double, &fp_single)); }

/* IEEE half precision, passed as the low 16 bits of a core register. */
AEABI float __aeabi_h2f(u16 h) { return float_of_bits((u32)convert(h, &fp_half, &fp_single)); }
AEABI u16 __aeabi_f2h(float f) { return (u16)convert(F(f), &fp_single, &fp_half); }
AEABI u16 __aeabi_d2h(double d) { return (u16)convert(D(d), &fp_double, &fp_half); }
AEABI float __gnu_h2f_ieee(u16 h) { return __aeabi_h2f(h); }
AEABI u16 __gnu_f2h_ieee(float f) { return __aeabi_f2h(f); }

/* The alternative half-precision format: exponent 31 holds normal numbers
   (the largest is 131008) and there is no infinity or NaN.  From it every
   value converts exactly; to it, a NaN becomes a zero and an infinity or a
   value beyond the range the largest magnitude, of the same sign.  Within
   the library the format is widened by an exponent bit, so that the top
   exponent is an ordinary one (the sign moves to bit 16). */
static const struct fp_format fp_half_wide = {10, 6, 15};

AEABI float __aeabi_h2f_alt(u16 h) {
  return float_of_bits((u32)convert((u64)(h & 0x8000) << 1 | (h & 0x7fff), &fp_half_wide, &fp_single));
}

static u16 to_alternative_half(u64 bits, const struct fp_format* from) {
  struct fp v = fp_unpack(bits, from);
  u16 sign = v.sign ? 0x8000 : 0;
  if (v.cls == fp_nan || v.cls == fp_zero) return sign;
  if (v.cls == fp_infinity) return sign | 0x7fff;
  u64 magnitude = fp_round_pack(0, v.exp, v.sig, &fp_half_wide);
  return sign | (magnitude > 0x7fff ? 0x7fff : (u16)magnitude);
}

AEABI u16 __aeabi_f2h_alt(float f) { return to_alternative_half(F(f), &fp_single); }
AEABI u16 __aeabi_d2h_alt(double d) { return to_alternative_half(D(d), &fp_double); }
