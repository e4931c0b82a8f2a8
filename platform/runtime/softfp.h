/* IEEE binary floating point in integer arithmetic, shared by the
   conversion and arithmetic helpers: a value is unpacked into a sign, an
   unbiased exponent and a 64-bit significand whose leading one is bit 63
   (the value is sig * 2^(exp - 63)); results are rounded to nearest, ties
   to even, with subnormals, and packed back.  One table row per format. */
#ifndef HALC_SOFTFP_H
#define HALC_SOFTFP_H

#include "runtime.h"

struct fp_format {
  int mant;      /* stored fraction bits */
  int exp_bits;  /* exponent field bits */
  int bias;
};

static const struct fp_format fp_half = {10, 5, 15};
static const struct fp_format fp_single = {23, 8, 127};
static const struct fp_format fp_double = {52, 11, 1023};

enum fp_class { fp_zero, fp_number, fp_infinity, fp_nan };

struct fp {
  int cls;
  int sign;
  int exp;
  u64 sig; /* a NaN keeps its fraction here, the quiet bit at bit 62 */
};

static inline u64 fp_exp_max(const struct fp_format* f) { return (1u << f->exp_bits) - 1; }

static inline u64 fp_sign_bit(const struct fp_format* f) { return (u64)1 << (f->mant + f->exp_bits); }

static inline struct fp fp_unpack(u64 bits, const struct fp_format* f) {
  struct fp v;
  u64 frac = bits & (((u64)1 << f->mant) - 1);
  u64 e = (bits >> f->mant) & fp_exp_max(f);
  v.sign = (bits & fp_sign_bit(f)) != 0;
  v.exp = 0;
  v.sig = 0;
  if (e == fp_exp_max(f)) {
    v.cls = frac ? fp_nan : fp_infinity;
    v.sig = frac << (63 - f->mant);
  } else if (e == 0) {
    if (frac == 0) {
      v.cls = fp_zero;
    } else {
      v.cls = fp_number;
      v.sig = frac << (63 - f->mant);
      int n = clz64_nonzero(v.sig);
      v.sig <<= n;
      v.exp = 1 - f->bias - n;
    }
  } else {
    v.cls = fp_number;
    v.sig = (frac | ((u64)1 << f->mant)) << (63 - f->mant);
    v.exp = (int)e - f->bias;
  }
  return v;
}

static inline int fp_is_nan(u64 bits, const struct fp_format* f) {
  return (bits & (fp_sign_bit(f) - 1)) > (fp_exp_max(f) << f->mant);
}

static inline int fp_is_signaling(u64 bits, const struct fp_format* f) {
  return fp_is_nan(bits, f) && !(bits & ((u64)1 << (f->mant - 1)));
}

static inline u64 fp_infinity_bits(int sign, const struct fp_format* f) {
  return (sign ? fp_sign_bit(f) : 0) | (fp_exp_max(f) << f->mant);
}

/* The processor's default NaN: positive, quiet, no payload. */
static inline u64 fp_default_nan(const struct fp_format* f) {
  return (fp_exp_max(f) << f->mant) | ((u64)1 << (f->mant - 1));
}

/* A NaN in format f from an unpacked NaN of any format: quieted, the
   payload's high bits kept. */
static inline u64 fp_pack_nan(struct fp v, const struct fp_format* f) {
  return (v.sign ? fp_sign_bit(f) : 0) | (fp_exp_max(f) << f->mant) | (v.sig >> (63 - f->mant)) |
         ((u64)1 << (f->mant - 1));
}

static inline u64 shift_right_jam(u64 v, int n) {
  if (n <= 0) return v;
  if (n >= 64) return v != 0;
  return (v >> n) | ((v << (64 - n)) != 0);
}

/* Round sig * 2^(exp - 63) (sig's bit 63 set, lower bits sticky) to format f. */
static inline u64 fp_round_pack(int sign, int exp, u64 sig, const struct fp_format* f) {
  u64 s = sign ? fp_sign_bit(f) : 0;
  int e = exp + f->bias;
  int rbits = 63 - f->mant;
  if (e >= (int)fp_exp_max(f)) return fp_infinity_bits(sign, f);
  if (e <= 0) {
    sig = shift_right_jam(sig, 1 - e);
    e = 1;
  }
  u64 half = (u64)1 << (rbits - 1);
  u64 rem = sig & ((half << 1) - 1);
  u64 m = sig >> rbits;
  if (rem > half || (rem == half && (m & 1))) ++m;
  /* The leading one adds one to the exponent field; a carry out of the
     fraction moves to the next binade (or to infinity) by itself. */
  return s + ((u64)(e - 1) << f->mant) + m;
}

static inline u64 fp_from_magnitude(int sign, u64 mag, const struct fp_format* f) {
  if (mag == 0) return 0;
  int n = clz64_nonzero(mag);
  return fp_round_pack(sign, 63 - n, mag << n, f);
}

/* Truncation toward zero into an integer of `width` bits, saturating at
   the type's limits as the processor's conversions do; NaN gives 0. */
static inline u64 fp_to_integer(u64 bits, const struct fp_format* f, int is_signed, int width) {
  struct fp v = fp_unpack(bits, f);
  u64 umax = width == 64 ? ~(u64)0 : ((u64)1 << width) - 1;
  u64 smax = umax >> 1;
  if (v.cls == fp_nan || v.cls == fp_zero) return 0;
  u64 mag;
  if (v.cls == fp_infinity || v.exp >= 64)
    mag = ~(u64)0;
  else if (v.exp < 0)
    mag = 0;
  else
    mag = v.sig >> (63 - v.exp);
  if (is_signed) {
    if (v.sign) {
      u64 r = mag > smax + 1 ? smax + 1 : mag;
      return (0 - r) & umax;
    }
    return mag > smax ? smax : mag;
  }
  if (v.sign) return 0;
  return mag > umax ? umax : mag;
}

#endif
