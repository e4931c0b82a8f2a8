/* The run-time ABI's integer division helpers, in the base calling
   standard.  The code itself divides by shifting and subtracting, so that
   the compiler calls no helper from inside a helper. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

static u32 udiv32(u32 n, u32 d, u32* rem) {
  u32 q = 0, r = 0;
  if (d == 0) {
    *rem = n;
    return n ? 0xffffffffu : 0;
  }
  for (int i = 31; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1u);
    if (r >= d) {
      r -= d;
      q |= 1u << i;
    }
  }
  *rem = r;
  return q;
}

u32 __aeabi_uidiv(u32 n, u32 d) {
  u32 r;
  return udiv32(n, d, &r);
}

s32 __aeabi_idiv(s32 n, s32 d) {
  u32 r;
  u32 un = n < 0 ? 0u - (u32)n : (u32)n;
  u32 ud = d < 0 ? 0u - (u32)d : (u32)d;
  u32 q = udiv32(un, ud, &r);
  return (n < 0) != (d < 0) ? (s32)(0u - q) : (s32)q;
}

/* Quotient in r0, remainder in r1: a 64-bit result in the base standard. */
u64 __aeabi_uidivmod(u32 n, u32 d) {
  u32 r;
  u32 q = udiv32(n, d, &r);
  return ((u64)r << 32) | q;
}

u64 __aeabi_idivmod(s32 n, s32 d) {
  u32 r;
  u32 un = n < 0 ? 0u - (u32)n : (u32)n;
  u32 ud = d < 0 ? 0u - (u32)d : (u32)d;
  u32 q = udiv32(un, ud, &r);
  if ((n < 0) != (d < 0)) q = 0u - q;
  if (n < 0) r = 0u - r;
  return ((u64)r << 32) | q;
}

u64 __halc_udivmod64(u64 n, u64 d, u64* rem) {
  u64 q = 0, r = 0;
  if (d == 0) {
    *rem = n;
    return n ? ~(u64)0 : 0;
  }
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1u);
    if (r >= d) {
      r -= d;
      q |= (u64)1 << i;
    }
  }
  *rem = r;
  return q;
}

s64 __halc_sdivmod64(s64 n, s64 d, s64* rem) {
  u64 un = n < 0 ? 0 - (u64)n : (u64)n;
  u64 ud = d < 0 ? 0 - (u64)d : (u64)d;
  u64 r;
  u64 q = __halc_udivmod64(un, ud, &r);
  *rem = n < 0 ? (s64)(0 - r) : (s64)r;
  return (n < 0) != (d < 0) ? (s64)(0 - q) : (s64)q;
}

/* Quotient in r0:r1, remainder in r2:r3. */
#if defined(__arm__)
__asm__(
    "  .syntax unified\n"
    "  .arm\n"
    "  .text\n"
    "  .align 2\n"
    "  .global __aeabi_uldivmod\n"
    "  .type __aeabi_uldivmod, %function\n"
    "__aeabi_uldivmod:\n"
    "  push {r4, lr}\n"
    "  sub sp, sp, #16\n"
    "  add r4, sp, #8\n"
    "  str r4, [sp]\n"
    "  bl __halc_udivmod64\n"
    "  ldr r2, [sp, #8]\n"
    "  ldr r3, [sp, #12]\n"
    "  add sp, sp, #16\n"
    "  pop {r4, pc}\n"
    "  .size __aeabi_uldivmod, . - __aeabi_uldivmod\n"
    "  .global __aeabi_ldivmod\n"
    "  .type __aeabi_ldivmod, %function\n"
    "__aeabi_ldivmod:\n"
    "  push {r4, lr}\n"
    "  sub sp, sp, #16\n"
    "  add r4, sp, #8\n"
    "  str r4, [sp]\n"
    "  bl __halc_sdivmod64\n"
    "  ldr r2, [sp, #8]\n"
    "  ldr r3, [sp, #12]\n"
    "  add sp, sp, #16\n"
    "  pop {r4, pc}\n"
    "  .size __aeabi_ldivmod, . - __aeabi_ldivmod\n");
#endif
