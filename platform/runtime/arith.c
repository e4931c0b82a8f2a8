/* The helpers the compiler calls in the processor's own calling standard
   (floating-point values in floating-point registers under hard float):
   complex multiplication and division with the C standard's recovery of
   infinities from NaN results, integer powers, 64-bit multiplication with
   overflow, and the instruction-cache flush. */
#include "runtime.h"

/* Operands arrive as separate halves: MUL and DIV take a + bi and c + di. The plain formula runs
   first, and recovery is entered when both halves of the result are NaN. MUL then turns infinite
   parts into 1, their finite or NaN partners into 0, signs kept, and multiplies again by infinity:
   (inf + NaN i)(-2.5 + 3i) becomes -inf + inf i. DIV first scales c and d by the larger one's
   exponent, so c * c + d * d stays in range, and applies the same scale to the quotient. POWI
   squares a while halving b and inverts at the end for negative b. */
#define DEFINE_COMPLEX(T, SUFFIX, MUL, DIV, POWI, BITS_OF, OF_BITS, MANT, BIAS, EXPBITS)                         \
  static T fabs_##SUFFIX(T x) { return __builtin_copysign##SUFFIX(x, (T)1); }                        \
  static int isinf_##SUFFIX(T x) { return __builtin_isinf(x); }                                      \
  static int isnan_##SUFFIX(T x) { return __builtin_isnan(x); }                                      \
  static int isfinite_##SUFFIX(T x) { return __builtin_isfinite(x); }                                \
  static T copysign_##SUFFIX(T x, T y) { return __builtin_copysign##SUFFIX(x, y); }                  \
  static T fmax_##SUFFIX(T x, T y) {                                                                 \
    if (isnan_##SUFFIX(x)) return y;                                                                 \
    if (isnan_##SUFFIX(y)) return x;                                                                 \
    return x > y ? x : y;                                                                            \
  }                                                                                                  \
  /* The binary exponent of a finite non-zero |x|; -inf for 0, inf, NaN as given. */                \
  static T logb_##SUFFIX(T x) {                                                                      \
    if (x == 0) return -__builtin_inf##SUFFIX();                                                     \
    if (!isfinite_##SUFFIX(x)) return x * x;                                                         \
    int e = (int)((BITS_OF(x) >> MANT) & ((1u << EXPBITS) - 1));                                     \
    if (e == 0) {                                                                                    \
      int n = 0;                                                                                     \
      T y = fabs_##SUFFIX(x);                                                                        \
      while (y < (T)1) y *= 2, ++n;                                                                  \
      return (T)-n;                                                                                  \
    }                                                                                                \
    return (T)(e - BIAS);                                                                            \
  }                                                                                                  \
  static T scalbn_##SUFFIX(T x, int n) {                                                             \
    T up = OF_BITS((u64)(BIAS + BIAS) << MANT), down = OF_BITS((u64)1 << MANT);                      \
    while (n > BIAS) x *= up, n -= BIAS;                                                             \
    while (n < 1 - BIAS) x *= down, n += BIAS - 1;                                                   \
    return x * OF_BITS((u64)(n + BIAS) << MANT);                                                     \
  }                                                                                                  \
  _Complex T MUL(T a, T b, T c, T d) {                                                           \
    T ac = a * c, bd = b * d, ad = a * d, bc = b * c;                                                \
    T x = ac - bd, y = ad + bc;                                                                      \
    if (isnan_##SUFFIX(x) && isnan_##SUFFIX(y)) {                                                    \
      int recalc = 0;                                                                                \
      if (isinf_##SUFFIX(a) || isinf_##SUFFIX(b)) {                                                  \
        a = copysign_##SUFFIX(isinf_##SUFFIX(a) ? 1 : 0, a);                                         \
        b = copysign_##SUFFIX(isinf_##SUFFIX(b) ? 1 : 0, b);                                         \
        if (isnan_##SUFFIX(c)) c = copysign_##SUFFIX(0, c);                                          \
        if (isnan_##SUFFIX(d)) d = copysign_##SUFFIX(0, d);                                          \
        recalc = 1;                                                                                  \
      }                                                                                              \
      if (isinf_##SUFFIX(c) || isinf_##SUFFIX(d)) {                                                  \
        c = copysign_##SUFFIX(isinf_##SUFFIX(c) ? 1 : 0, c);                                         \
        d = copysign_##SUFFIX(isinf_##SUFFIX(d) ? 1 : 0, d);                                         \
        if (isnan_##SUFFIX(a)) a = copysign_##SUFFIX(0, a);                                          \
        if (isnan_##SUFFIX(b)) b = copysign_##SUFFIX(0, b);                                          \
        recalc = 1;                                                                                  \
      }                                                                                              \
      if (!recalc && (isinf_##SUFFIX(ac) || isinf_##SUFFIX(bd) || isinf_##SUFFIX(ad) ||              \
                      isinf_##SUFFIX(bc))) {                                                         \
        if (isnan_##SUFFIX(a)) a = copysign_##SUFFIX(0, a);                                          \
        if (isnan_##SUFFIX(b)) b = copysign_##SUFFIX(0, b);                                          \
        if (isnan_##SUFFIX(c)) c = copysign_##SUFFIX(0, c);                                          \
        if (isnan_##SUFFIX(d)) d = copysign_##SUFFIX(0, d);                                          \
        recalc = 1;                                                                                  \
      }                                                                                              \
      if (recalc) {                                                                                  \
        x = __builtin_inf##SUFFIX() * (a * c - b * d);                                               \
        y = __builtin_inf##SUFFIX() * (a * d + b * c);                                               \
      }                                                                                              \
    }                                                                                                \
    return __builtin_complex(x, y);                                                                  \
  }                                                                                                  \
  _Complex T DIV(T a, T b, T c, T d) {                                                           \
    int ilogbw = 0;                                                                                  \
    T logbw = logb_##SUFFIX(fmax_##SUFFIX(fabs_##SUFFIX(c), fabs_##SUFFIX(d)));                      \
    if (isfinite_##SUFFIX(logbw)) {                                                                  \
      ilogbw = (int)logbw;                                                                           \
      c = scalbn_##SUFFIX(c, -ilogbw);                                                               \
      d = scalbn_##SUFFIX(d, -ilogbw);                                                               \
    }                                                                                                \
    T denom = c * c + d * d;                                                                         \
    T x = scalbn_##SUFFIX((a * c + b * d) / denom, -ilogbw);                                         \
    T y = scalbn_##SUFFIX((b * c - a * d) / denom, -ilogbw);                                         \
    if (isnan_##SUFFIX(x) && isnan_##SUFFIX(y)) {                                                    \
      if (denom == 0 && (!isnan_##SUFFIX(a) || !isnan_##SUFFIX(b))) {                                \
        x = copysign_##SUFFIX(__builtin_inf##SUFFIX(), c) * a;                                       \
        y = copysign_##SUFFIX(__builtin_inf##SUFFIX(), c) * b;                                       \
      } else if ((isinf_##SUFFIX(a) || isinf_##SUFFIX(b)) && isfinite_##SUFFIX(c) &&                 \
                 isfinite_##SUFFIX(d)) {                                                             \
        a = copysign_##SUFFIX(isinf_##SUFFIX(a) ? 1 : 0, a);                                         \
        b = copysign_##SUFFIX(isinf_##SUFFIX(b) ? 1 : 0, b);                                         \
        x = __builtin_inf##SUFFIX() * (a * c + b * d);                                               \
        y = __builtin_inf##SUFFIX() * (b * c - a * d);                                               \
      } else if (isinf_##SUFFIX(logbw) && logbw > 0 && isfinite_##SUFFIX(a) &&                       \
                 isfinite_##SUFFIX(b)) {                                                             \
        c = copysign_##SUFFIX(isinf_##SUFFIX(c) ? 1 : 0, c);                                         \
        d = copysign_##SUFFIX(isinf_##SUFFIX(d) ? 1 : 0, d);                                         \
        x = 0 * (a * c + b * d);                                                                     \
        y = 0 * (b * c - a * d);                                                                     \
      }                                                                                              \
    }                                                                                                \
    return __builtin_complex(x, y);                                                                  \
  }                                                                                                  \
  T POWI(T a, int b) {                                                                           \
    int recip = b < 0;                                                                               \
    T r = 1;                                                                                         \
    for (;;) {                                                                                       \
      if (b & 1) r *= a;                                                                             \
      b /= 2;                                                                                        \
      if (b == 0) break;                                                                             \
      a *= a;                                                                                        \
    }                                                                                                \
    return recip ? 1 / r : r;                                                                        \
  }

/* scalbn builds each power of two as a u64 bit pattern, which is already the double's layout: 1023
   + 3 placed at bit 52 with a zero fraction reads back as 8.0. */
#define OF_BITS_D(u) double_of_bits(u)
/* The macro's shifts are done in 64 bits for both types. A float's pattern fits in the low 32, so
   the cast drops nothing: 127 + 3 placed at bit 23 is 0x41000000, which is 8.0f. */
#define OF_BITS_F(u) float_of_bits((u32)(u))
/* The empty SUFFIX selects the double builtins, such as __builtin_inf. The numbers must match the
   type's layout, since logb reads the exponent field with them and scalbn writes it. Dividing by
   3e200 + 4e200i shows the scaling at work: logb gives 666, c and d become about 0.98 and 1.31,
   and denom is about 2.67, where squaring 4e200 would have overflowed. One factor reaches at most
   2^1023, so scalbn goes in steps: to scale by 2^1074 for the smallest subnormal, it multiplies by
   2^1023 and then by 2^51. */
DEFINE_COMPLEX(double, , __muldc3, __divdc3, __powidf2, bits_of_double, OF_BITS_D, 52, 1023, 11)
DEFINE_COMPLEX(float, f, __mulsc3, __divsc3, __powisf2, bits_of_float, OF_BITS_F, 23, 127, 8)

/* The product and whether it overflowed the type. */
s64 __mulodi4(s64 a, s64 b, int* overflow) {
  /* Negating after the cast to u64 is defined even for the smallest s64, whose magnitude has no
     signed form: 0 - (u64)a gives exactly 2^63 there. */
  u64 ua = a < 0 ? 0 - (u64)a : (u64)a, ub = b < 0 ? 0 - (u64)b : (u64)b;
  /* 2^63 is the largest magnitude a negative result may have. A non-negative one must stop one
     lower, at 2^63 - 1. */
  u64 limit = (u64)1 << 63;
  /* Differing signs make a non-zero product negative. The flag is also set for 0 * -1, which does
     no harm because the range check is skipped for a zero operand. */
  int negative = (a < 0) != (b < 0);
  *overflow = 0;
  /* A zero product cannot overflow, and the guard also keeps ub from being a zero divisor in the
     check. */
  if (ua && ub) {
    /* ua * ub could itself wrap, so the bound is divided instead: ua * ub > L holds exactly when
       ua > L / ub, rounded down. L is 2^63 for a negative product and 2^63 - 1 otherwise. For
       INT64_MIN * -1, ua is 2^63 and ub is 1, which exceeds 2^63 - 1 and sets the flag; for
       INT64_MIN * 1 the bound is 2^63 and the product is accepted. */
    if (ua > (limit - !negative) / ub) *overflow = 1;
  }
  /* Unsigned multiplication wraps modulo 2^64 where signed overflow would be undefined, so the low
     64 bits come back even when *overflow is 1: INT64_MIN * 2 returns 0 with the flag set. The low
     half of a two's complement product is the same for signed and unsigned operands, so the
     magnitudes are not needed here. */
  return (s64)((u64)a * (u64)b);
}

/* Keeps the contract of __mulodi4 for 32-bit operands, but needs no division because a wider type
   holds the full product. *overflow is written on each call, as 0 or 1, and the low 32 bits are
   returned either way. */
s32 __mulosi4(s32 a, s32 b, int* overflow) {
  /* Widening a is enough, since b is then converted as well; without the cast the multiplication
     would be done in 32 bits. The largest magnitude is 2^62, for INT32_MIN squared, so p is exact.
     65536 * 65536 gives p = 2^32, whose low word is 0, and the difference between 0 and p reports
     the overflow. */
  s64 p = (s64)a * b;
  *overflow = p != (s32)p;
  /* GCC and Clang define this conversion as keeping the low 32 bits, which matches the wrapped
     result of the 64-bit form. */
  return (s32)p;
}

/* The instruction cache is made to see the data cache's view of
   [begin, end) through the kernel's cache-flush call. */
void __clear_cache(void* begin, void* end) {
#if defined(__arm__)
  /* The variables are bound to the registers the kernel reads under the ARM Linux EABI: arguments
     from r0 up, the call number in r7. The binding is guaranteed just at the asm statement that
     takes them as operands, so nothing that could turn into a function call belongs between here
     and the svc. */
  register void* r0 __asm__("r0") = begin;
  register void* r1 __asm__("r1") = end;
  /* The third argument of the call is a flags word, passed as zero. */
  register int r2 __asm__("r2") = 0;
  /* In this convention the number travels in r7 and the immediate of svc stays 0. The value lies
     in the range that the ARM kernel keeps for its private calls. */
  register int r7 __asm__("r7") = 0xf0002;
  /* r0 is an in-out operand because the kernel returns its result there; as a plain input, the
     compiler could assume that it still held begin. The memory clobber makes the compiler emit
     pending stores before the svc, so freshly written instructions are covered by the flush.
     volatile keeps the statement although its output is unused. */
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
#else
  (void)begin;
  (void)end;
#endif
}
