/* The run-time ABI's conversions between 64-bit integers and floating
   point, and the 64-bit shifts and comparisons.  Conversions go through
   the bits of the value and 32-bit conversions only, so that no helper
   calls another. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

static u64 bits_of(double d) {
  union {
    double d;
    u64 u;
  } v;
  v.d = d;
  return v.u;
}

/* Truncation toward zero of |d| < 2^64, saturating as the hardware does. */
static u64 magnitude(double d, int* negative) {
  u64 b = bits_of(d);
  *negative = (int)(b >> 63);
  int exp = (int)((b >> 52) & 0x7ff);
  u64 mant = (b & 0xfffffffffffffull) | 0x10000000000000ull;
  if (exp == 0x7ff) return (b & 0xfffffffffffffull) ? 0 : ~(u64)0; /* NaN, infinity */
  if (exp < 1023) return 0;
  int shift = exp - 1075;
  if (shift >= 12) return ~(u64)0;
  return shift >= 0 ? mant << shift : mant >> -shift;
}

s64 __aeabi_d2lz(double d) {
  int neg;
  u64 m = magnitude(d, &neg);
  if (bits_of(d) << 1 > 0xffe0000000000000ull) return 0; /* NaN */
  if (neg) return m > 0x8000000000000000ull ? (s64)0x8000000000000000ull : (s64)(0 - m);
  return m > 0x7fffffffffffffffull ? 0x7fffffffffffffffll : (s64)m;
}

u64 __aeabi_d2ulz(double d) {
  int neg;
  u64 m = magnitude(d, &neg);
  if (bits_of(d) << 1 > 0xffe0000000000000ull) return 0;
  return neg ? 0 : m;
}

s64 __aeabi_f2lz(float f) { return __aeabi_d2lz((double)f); }
u64 __aeabi_f2ulz(float f) { return __aeabi_d2ulz((double)f); }

double __aeabi_ul2d(u64 v) {
  return (double)(u32)(v >> 32) * 4294967296.0 + (double)(u32)v;
}

double __aeabi_l2d(s64 v) {
  return (double)(s32)((u64)v >> 32) * 4294967296.0 + (double)(u32)v;
}

/* Through double: exact below 2^53, else rounded twice (a value exactly
   between two floats after the first rounding can round differently from
   a single correctly rounded conversion). */
float __aeabi_ul2f(u64 v) { return (float)__aeabi_ul2d(v); }
float __aeabi_l2f(s64 v) { return (float)__aeabi_l2d(v); }

u64 __aeabi_llsl(u64 v, int n) { return n >= 64 ? 0 : v << n; }
u64 __aeabi_llsr(u64 v, int n) { return n >= 64 ? 0 : v >> n; }
s64 __aeabi_lasr(s64 v, int n) { return n >= 64 ? (v < 0 ? -1 : 0) : v >> n; }

int __aeabi_lcmp(s64 a, s64 b) { return a < b ? -1 : a > b ? 1 : 0; }
int __aeabi_ulcmp(u64 a, u64 b) { return a < b ? -1 : a > b ? 1 : 0; }
