/* Shared by the run-time library's sources: the integer types the helpers
   are written in, and the calling standard of the run-time ABI's helpers.
   Callers pass and receive the __aeabi_* helpers' floating-point values in
   core registers (the base standard) even in hard-float code; the same
   holds for the half-precision helpers.  Built for the host (the runtime
   tests include these sources), the attribute is left out. */
#ifndef HALC_RUNTIME_H
#define HALC_RUNTIME_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

#if defined(__arm__)
#define AEABI __attribute__((pcs("aapcs")))
#else
#define AEABI
#endif

static inline u64 bits_of_double(double d) {
  u64 u;
  __builtin_memcpy(&u, &d, 8);
  return u;
}
static inline double double_of_bits(u64 u) {
  double d;
  __builtin_memcpy(&d, &u, 8);
  return d;
}
static inline u32 bits_of_float(float f) {
  u32 u;
  __builtin_memcpy(&u, &f, 4);
  return u;
}
static inline float float_of_bits(u32 u) {
  float f;
  __builtin_memcpy(&f, &u, 4);
  return f;
}

/* Leading zeros of a non-zero value, without calling a helper. */
static inline int clz64_nonzero(u64 v) {
  u32 hi = (u32)(v >> 32);
  return hi ? __builtin_clz(hi) : 32 + __builtin_clz((u32)v);
}

#endif
