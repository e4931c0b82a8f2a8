/* The run-time ABI's integer division helpers, in the base calling
   standard.  The code divides by shifting and subtracting over only the
   quotient's bits (the operands are lined up by their leading zeros
   first), so that the compiler calls no helper from inside a helper.
   Division by zero returns what __aeabi_idiv0 or __aeabi_ldiv0 returns,
   given the saturated quotient (the largest value of the sign of the
   dividend, 0 for 0/0); a program may define its own to trap.  The
   remainder of a division by zero is the dividend. */
#include "runtime.h"

__attribute__((weak)) AEABI s32 __aeabi_idiv0(s32 value) { return value; }
__attribute__((weak)) AEABI s64 __aeabi_ldiv0(s64 value) { return value; }

/* n / d for n >= d > 0: the divisor lined up with the dividend's leading
   one, then one quotient bit per step. */
#define SHIFT_SUBTRACT(T, SHIFT) \
  int shift = SHIFT;             \
  d <<= shift;                   \
  T q = 0;                       \
  for (int i = shift; i >= 0; --i) { \
    q <<= 1;                     \
    if (n >= d) {                \
      n -= d;                    \
      q |= 1;                    \
    }                            \
    d >>= 1;                     \
  }                              \
  *rem = n;                      \
  return q

static u32 udiv32(u32 n, u32 d, u32* rem) {
  if (n < d) {
    *rem = n;
    return 0;
  }
  SHIFT_SUBTRACT(u32, __builtin_clz(d) - __builtin_clz(n));
}

static u32 udiv32_checked(u32 n, u32 d, u32* rem) {
  if (d == 0) {
    *rem = n;
    return (u32)__aeabi_idiv0(n ? (s32)0xffffffffu : 0);
  }
  return udiv32(n, d, rem);
}

static u32 sdiv32(s32 n, s32 d, u32* rem) {
  u32 un = n < 0 ? 0u - (u32)n : (u32)n;
  u32 ud = d < 0 ? 0u - (u32)d : (u32)d;
  if (d == 0) {
    *rem = (u32)n;
    return (u32)__aeabi_idiv0(n > 0 ? 0x7fffffff : n < 0 ? (s32)0x80000000u : 0);
  }
  u32 q = udiv32(un, ud, rem);
  if (n < 0) *rem = 0u - *rem;
  return (n < 0) != (d < 0) ? 0u - q : q;
}

AEABI u32 __aeabi_uidiv(u32 n, u32 d) {
  u32 r;
  return udiv32_checked(n, d, &r);
}

AEABI s32 __aeabi_idiv(s32 n, s32 d) {
  u32 r;
  return (s32)sdiv32(n, d, &r);
}

/* Quotient in r0, remainder in r1: a 64-bit result in the base standard. */
AEABI u64 __aeabi_uidivmod(u32 n, u32 d) {
  u32 r;
  u32 q = udiv32_checked(n, d, &r);
  return ((u64)r << 32) | q;
}

AEABI u64 __aeabi_idivmod(s32 n, s32 d) {
  u32 r;
  u32 q = sdiv32(n, d, &r);
  return ((u64)r << 32) | q;
}

static u64 udiv64(u64 n, u64 d, u64* rem) {
  if (n < d) {
    *rem = n;
    return 0;
  }
  if ((n >> 32) == 0) {
    u32 r;
    u32 q = udiv32((u32)n, (u32)d, &r);
    *rem = r;
    return q;
  }
  SHIFT_SUBTRACT(u64, clz64_nonzero(d) - clz64_nonzero(n));
}

u64 __halc_udivmod64(u64 n, u64 d, u64* rem) {
  if (d == 0) {
    *rem = n;
    return (u64)__aeabi_ldiv0(n ? (s64)~(u64)0 : 0);
  }
  return udiv64(n, d, rem);
}

s64 __halc_sdivmod64(s64 n, s64 d, s64* rem) {
  if (d == 0) {
    *rem = n;
    return __aeabi_ldiv0(n > 0 ? 0x7fffffffffffffffll : n < 0 ? (s64)0x8000000000000000ull : 0);
  }
  u64 un = n < 0 ? 0 - (u64)n : (u64)n;
  u64 ud = d < 0 ? 0 - (u64)d : (u64)d;
  u64 r;
  u64 q = udiv64(un, ud, &r);
  *rem = n < 0 ? (s64)(0 - r) : (s64)r;
  return (n < 0) != (d < 0) ? (s64)(0 - q) : (s64)q;
}

/* Quotient in r0:r1, remainder in r2:r3: the C routines above take the
   remainder's address as their third argument, on the stack. */
#if defined(__arm__)
__asm__(
    "  .syntax unified\n"
    "  .arm\n"
    "  .text\n"
    "  .align 2\n"
    "  .global __aeabi_uldivmod\n"
    "  .hidden __aeabi_uldivmod\n"
    "  .type __aeabi_uldivmod, %function\n"
    "__aeabi_uldivmod:\n"
    "  .fnstart\n"
    "  push {r4, lr}\n"
    "  .save {r4, lr}\n"
    "  sub sp, sp, #16\n"
    "  .pad #16\n"
    "  add r4, sp, #8\n"
    "  str r4, [sp]\n"
    "  bl __halc_udivmod64\n"
    "  ldr r2, [sp, #8]\n"
    "  ldr r3, [sp, #12]\n"
    "  add sp, sp, #16\n"
    "  pop {r4, pc}\n"
    "  .fnend\n"
    "  .size __aeabi_uldivmod, . - __aeabi_uldivmod\n"
    "  .global __aeabi_ldivmod\n"
    "  .hidden __aeabi_ldivmod\n"
    "  .type __aeabi_ldivmod, %function\n"
    "__aeabi_ldivmod:\n"
    "  .fnstart\n"
    "  push {r4, lr}\n"
    "  .save {r4, lr}\n"
    "  sub sp, sp, #16\n"
    "  .pad #16\n"
    "  add r4, sp, #8\n"
    "  str r4, [sp]\n"
    "  bl __halc_sdivmod64\n"
    "  ldr r2, [sp, #8]\n"
    "  ldr r3, [sp, #12]\n"
    "  add sp, sp, #16\n"
    "  pop {r4, pc}\n"
    "  .fnend\n"
    "  .size __aeabi_ldivmod, . - __aeabi_ldivmod\n");
#endif
