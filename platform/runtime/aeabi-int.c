/* The run-time ABI's 64-bit shifts, multiply and comparisons, its
   unaligned memory accesses, and the bit-counting helpers the compiler
   calls where the processor has no instruction for them. */
#include "runtime.h"

AEABI u64 __aeabi_llsl(u64 v, int n) { return n >= 64 ? 0 : v << n; }
AEABI u64 __aeabi_llsr(u64 v, int n) { return n >= 64 ? 0 : v >> n; }
AEABI s64 __aeabi_lasr(s64 v, int n) { return n >= 64 ? (v < 0 ? -1 : 0) : v >> n; }

AEABI u64 __aeabi_lmul(u64 a, u64 b) {
  u32 al = (u32)a, ah = (u32)(a >> 32), bl = (u32)b, bh = (u32)(b >> 32);
  return (u64)al * bl + ((u64)(al * bh + ah * bl) << 32);
}

AEABI int __aeabi_lcmp(s64 a, s64 b) { return a < b ? -1 : a > b ? 1 : 0; }
AEABI int __aeabi_ulcmp(u64 a, u64 b) { return a < b ? -1 : a > b ? 1 : 0; }

/* Little-endian byte order, as the target's. */
AEABI int __aeabi_uread4(void* p) {
  const u8* b = (const u8*)p;
  return (int)(b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24);
}
AEABI int __aeabi_uwrite4(int v, void* p) {
  u8* b = (u8*)p;
  for (int i = 0; i < 4; ++i) b[i] = (u8)((u32)v >> (8 * i));
  return v;
}
AEABI s64 __aeabi_uread8(void* p) {
  const u8* b = (const u8*)p;
  return (s64)((u64)(u32)__aeabi_uread4((void*)(b + 4)) << 32 | (u32)__aeabi_uread4(p));
}
AEABI s64 __aeabi_uwrite8(s64 v, void* p) {
  __aeabi_uwrite4((int)(u32)v, p);
  __aeabi_uwrite4((int)(u32)((u64)v >> 32), (u8*)p + 4);
  return v;
}

/* Counts written with shifts and masks only; the results for 0 follow
   the count's meaning (32 or 64 zero bits). */
static int clz32(u32 v) {
  int n = 0;
  if (v == 0) return 32;
  if (!(v >> 16)) n += 16, v <<= 16;
  if (!(v >> 24)) n += 8, v <<= 8;
  if (!(v >> 28)) n += 4, v <<= 4;
  if (!(v >> 30)) n += 2, v <<= 2;
  if (!(v >> 31)) n += 1;
  return n;
}

static int popcount32(u32 v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0f0f0f0fu;
  return (int)((v * 0x01010101u) >> 24);
}

int __clzsi2(u32 v) { return clz32(v); }
int __clzdi2(u64 v) { return (u32)(v >> 32) ? clz32((u32)(v >> 32)) : 32 + clz32((u32)v); }
int __ctzsi2(u32 v) { return v ? 31 - clz32(v & (0u - v)) : 32; }
int __ctzdi2(u64 v) { return (u32)v ? __ctzsi2((u32)v) : 32 + __ctzsi2((u32)(v >> 32)); }
int __ffssi2(u32 v) { return v ? __ctzsi2(v) + 1 : 0; }
int __ffsdi2(u64 v) { return v ? __ctzdi2(v) + 1 : 0; }
int __popcountsi2(u32 v) { return popcount32(v); }
int __popcountdi2(u64 v) { return popcount32((u32)v) + popcount32((u32)(v >> 32)); }
int __paritysi2(u32 v) { return popcount32(v) & 1; }
int __paritydi2(u64 v) { return __popcountdi2(v) & 1; }
/* Redundant sign bits: leading bits equal to the sign bit, less one. */
int __clrsbsi2(s32 v) { return clz32((u32)(v < 0 ? ~v : v)) - 1; }
int __clrsbdi2(s64 v) { return __clzdi2((u64)(v < 0 ? ~v : v)) - 1; }
u32 __bswapsi2(u32 v) { return v >> 24 | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | v << 24; }
u64 __bswapdi2(u64 v) { return (u64)__bswapsi2((u32)v) << 32 | __bswapsi2((u32)(v >> 32)); }
