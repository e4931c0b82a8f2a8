/* The run-time ABI's floating-point arithmetic and comparisons, which
   soft-float code calls for every operation (hard-float code may call
   them by name), in the base calling standard and in integer arithmetic:
   round to nearest, ties to even, subnormals kept; an invalid operation
   gives the default NaN, a NaN operand is returned quieted (the first
   signaling one, else the first quiet one). */
#include "softfp.h"

static u64 propagate_nan(u64 a, u64 b, const struct fp_format* f) {
  u64 quiet = (u64)1 << (f->mant - 1);
  if (fp_is_signaling(a, f)) return a | quiet;
  if (fp_is_signaling(b, f)) return b | quiet;
  return (fp_is_nan(a, f) ? a : b) | quiet;
}

static u64 fp_add(u64 a, u64 b, const struct fp_format* f) {
  if (fp_is_nan(a, f) || fp_is_nan(b, f)) return propagate_nan(a, b, f);
  struct fp x = fp_unpack(a, f), y = fp_unpack(b, f);
  if (x.cls == fp_infinity) return y.cls == fp_infinity && x.sign != y.sign ? fp_default_nan(f) : a;
  if (y.cls == fp_infinity) return b;
  if (x.cls == fp_zero) return y.cls == fp_zero ? (x.sign && y.sign ? fp_sign_bit(f) : 0) : b;
  if (y.cls == fp_zero) return a;
  if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) {
    struct fp t = x;
    x = y;
    y = t;
  }
  u64 big = x.sig >> 1, small = shift_right_jam(y.sig >> 1, x.exp - y.exp);
  u64 s = x.sign == y.sign ? big + small : big - small;
  if (s == 0) return 0;
  int n = clz64_nonzero(s);
  return fp_round_pack(x.sign, x.exp + 1 - n, s << n, f);
}

static void mul64(u64 a, u64 b, u64* hi, u64* lo) {
  u64 al = (u32)a, ah = a >> 32, bl = (u32)b, bh = b >> 32;
  u64 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  u64 mid = (ll >> 32) + (u32)lh + (u32)hl;
  *lo = (mid << 32) | (u32)ll;
  *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

static u64 fp_mul(u64 a, u64 b, const struct fp_format* f) {
  if (fp_is_nan(a, f) || fp_is_nan(b, f)) return propagate_nan(a, b, f);
  struct fp x = fp_unpack(a, f), y = fp_unpack(b, f);
  int sign = x.sign ^ y.sign;
  if (x.cls == fp_infinity || y.cls == fp_infinity)
    return x.cls == fp_zero || y.cls == fp_zero ? fp_default_nan(f) : fp_infinity_bits(sign, f);
  if (x.cls == fp_zero || y.cls == fp_zero) return sign ? fp_sign_bit(f) : 0;
  u64 hi, lo;
  mul64(x.sig, y.sig, &hi, &lo);
  int exp = x.exp + y.exp + 1;
  if (!(hi >> 63)) {
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    --exp;
  }
  return fp_round_pack(sign, exp, hi | (lo != 0), f);
}

static u64 fp_div(u64 a, u64 b, const struct fp_format* f) {
  if (fp_is_nan(a, f) || fp_is_nan(b, f)) return propagate_nan(a, b, f);
  struct fp x = fp_unpack(a, f), y = fp_unpack(b, f);
  int sign = x.sign ^ y.sign;
  if (x.cls == fp_infinity) return y.cls == fp_infinity ? fp_default_nan(f) : fp_infinity_bits(sign, f);
  if (y.cls == fp_infinity) return sign ? fp_sign_bit(f) : 0;
  if (y.cls == fp_zero) return x.cls == fp_zero ? fp_default_nan(f) : fp_infinity_bits(sign, f);
  if (x.cls == fp_zero) return sign ? fp_sign_bit(f) : 0;
  u64 n = x.sig >> 1, d = y.sig >> 1;
  int exp = x.exp - y.exp;
  if (n < d) {
    n <<= 1;
    --exp;
  }
  /* The quotient's leading one and the fraction, two more bits, sticky. */
  int steps = f->mant + 3;
  u64 q = 0;
  for (int i = 0; i < steps; ++i) {
    q <<= 1;
    if (n >= d) {
      n -= d;
      q |= 1;
    }
    n <<= 1;
  }
  q <<= 64 - steps;
  return fp_round_pack(sign, exp, q | (n != 0), f);
}

/* -1, 0, 1, or 2 when unordered. */
static int fp_compare(u64 a, u64 b, const struct fp_format* f) {
  if (fp_is_nan(a, f) || fp_is_nan(b, f)) return 2;
  u64 mag = fp_sign_bit(f) - 1;
  s64 ka = (s64)(a & mag), kb = (s64)(b & mag);
  if (a & fp_sign_bit(f)) ka = -ka;
  if (b & fp_sign_bit(f)) kb = -kb;
  return ka < kb ? -1 : ka > kb;
}

/* The arithmetic and comparisons of one format: T, the helpers' letter
   P (d or f), its table row and the bit conversions. */
#define DEFINE_ARITHMETIC(T, P, FORMAT, BITS, VALUE)                                          \
  AEABI T __aeabi_##P##add(T a, T b) { return VALUE(fp_add(BITS(a), BITS(b), &FORMAT)); }     \
  AEABI T __aeabi_##P##sub(T a, T b) {                                                        \
    u64 x = BITS(a), y = BITS(b);                                                             \
    return VALUE(fp_is_nan(y, &FORMAT) ? propagate_nan(x, y, &FORMAT)                         \
                                       : fp_add(x, y ^ fp_sign_bit(&FORMAT), &FORMAT));       \
  }                                                                                           \
  AEABI T __aeabi_##P##rsub(T a, T b) { return __aeabi_##P##sub(b, a); }                      \
  AEABI T __aeabi_##P##mul(T a, T b) { return VALUE(fp_mul(BITS(a), BITS(b), &FORMAT)); }     \
  AEABI T __aeabi_##P##div(T a, T b) { return VALUE(fp_div(BITS(a), BITS(b), &FORMAT)); }     \
  AEABI int __aeabi_##P##cmpeq(T a, T b) { return fp_compare(BITS(a), BITS(b), &FORMAT) == 0; } \
  AEABI int __aeabi_##P##cmplt(T a, T b) { return fp_compare(BITS(a), BITS(b), &FORMAT) == -1; } \
  AEABI int __aeabi_##P##cmple(T a, T b) {                                                    \
    int c = fp_compare(BITS(a), BITS(b), &FORMAT);                                            \
    return c == -1 || c == 0;                                                                 \
  }                                                                                           \
  AEABI int __aeabi_##P##cmpge(T a, T b) {                                                    \
    int c = fp_compare(BITS(a), BITS(b), &FORMAT);                                            \
    return c == 1 || c == 0;                                                                  \
  }                                                                                           \
  AEABI int __aeabi_##P##cmpgt(T a, T b) { return fp_compare(BITS(a), BITS(b), &FORMAT) == 1; } \
  AEABI int __aeabi_##P##cmpun(T a, T b) { return fp_compare(BITS(a), BITS(b), &FORMAT) == 2; }

#define FLOAT_VALUE(u) float_of_bits((u32)(u))
DEFINE_ARITHMETIC(double, d, fp_double, bits_of_double, double_of_bits)
DEFINE_ARITHMETIC(float, f, fp_single, bits_of_float, FLOAT_VALUE)

/* The comparisons that return their result in the flags, as a compare
   instruction would set them for a against b: Z set when equal, C clear
   when less, and greater or unordered with Z clear and C set.  They keep
   every register but ip and lr; the r-forms compare b against a. */
__attribute__((visibility("hidden"))) AEABI int __halc_dcompare(double a, double b) {
  return fp_compare(bits_of_double(a), bits_of_double(b), &fp_double);
}
__attribute__((visibility("hidden"))) AEABI int __halc_fcompare(float a, float b) {
  return fp_compare(bits_of_float(a), bits_of_float(b), &fp_single);
}

/* The three-way result r (-1, 0, 1, 2) becomes r + 1 compared with 1. */
#define FLAG_COMPARE(name, routine, swap)      \
  "  .global " name "\n"                     \
  "  .hidden " name "\n"                     \
  "  .type " name ", %function\n"            \
  name ":\n"                                 \
  "  .fnstart\n"                             \
  "  push {r0-r4, lr}\n"                     \
  "  .save {r0-r4, lr}\n"                    \
  swap                                       \
  "  bl " routine "\n"                       \
  "  add r0, r0, #1\n"                       \
  "  cmp r0, #1\n"                           \
  "  pop {r0-r4, pc}\n"                      \
  "  .fnend\n"                               \
  "  .size " name ", . - " name "\n"

#if defined(__arm__)
__asm__(
    "  .syntax unified\n"
    "  .arm\n"
    "  .text\n"
    "  .align 2\n"
    FLAG_COMPARE("__aeabi_cdcmpeq", "__halc_dcompare", "")
    FLAG_COMPARE("__aeabi_cdcmple", "__halc_dcompare", "")
    FLAG_COMPARE("__aeabi_cdrcmple", "__halc_dcompare",
                 "  mov ip, r0\n  mov r0, r2\n  mov r2, ip\n  mov ip, r1\n  mov r1, r3\n  mov r3, ip\n")
    FLAG_COMPARE("__aeabi_cfcmpeq", "__halc_fcompare", "")
    FLAG_COMPARE("__aeabi_cfcmple", "__halc_fcompare", "")
    FLAG_COMPARE("__aeabi_cfrcmple", "__halc_fcompare", "  mov ip, r0\n  mov r0, r1\n  mov r1, ip\n"));
#endif
