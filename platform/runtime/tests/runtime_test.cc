// The compiler run-time helpers: their arithmetic checked on the host
// against the host's own division and conversions, and every helper run on
// the target under qemu-arm against values the host computes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"

extern "C" {
#include "../aeabi-conv.c"
#include "../aeabi-div.c"
#include "../aeabi-float.c"
#include "../aeabi-int.c"
}

namespace {

// Random operands from a fixed seed, so a failure repeats on the next run. Each round checks the
// 64-bit helpers and then the 32-bit ones on the truncated operands, in unsigned and signed form,
// with quotient and remainder compared apart.
TEST(runtime_helpers, division_matches_the_host) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The shift by 0 to 63 spreads the divisors over many bit lengths. Unshifted 64-bit values
    // would nearly always be huge and give quotients of a few units.
    uint64_t a = rng(), b = rng() >> (rng() % 64);
    // A third of the rounds use a divisor of at most 16 bits, which makes for long quotients. The
    // mask can clear b entirely, hence the zero check after it.
    if (i % 3 == 0) b &= 0xffff;
    // Division by zero is undefined on the host, so there would be nothing to compare with.
    if (b == 0) b = 1;
    u64 rem;
    EXPECT_EQ(__halc_udivmod64(a, b, &rem), a / b);
    EXPECT_EQ(rem, a % b);
    // Odd rounds flip the divisor's sign, so small divisors occur with both signs. A shifted b is
    // otherwise non-negative.
    int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b) * (i % 2 ? -1 : 1);
    // The quotient would be 2^63, which int64_t cannot hold; the host's division is undefined
    // there and traps on x86.
    if (!(sa == INT64_MIN && sb == -1)) {
      s64 srem;
      EXPECT_EQ(__halc_sdivmod64(sa, sb, &srem), sa / sb);
      EXPECT_EQ(srem, sa % sb);
    }
    // Truncation can drop every set bit, as with b = 0x100000000, so the low bit is forced on to
    // keep y from being zero.
    uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b) | 1;
    EXPECT_EQ(__aeabi_uidiv(x, y), x / y);
    // The pair comes back packed in one u64, quotient in the low word and remainder in the high
    // word: 7 / 2 is 0x0000000100000003.
    u64 qr = __aeabi_uidivmod(x, y);
    EXPECT_EQ(static_cast<uint32_t>(qr), x / y);
    EXPECT_EQ(static_cast<uint32_t>(qr >> 32), x % y);
    int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y) * (i % 2 ? -1 : 1);
    if (!(sx == INT32_MIN && sy == -1)) {
      EXPECT_EQ(__aeabi_idiv(sx, sy), sx / sy);
      u64 sqr = __aeabi_idivmod(sx, sy);
      // The cast to uint32_t first cuts out the low word; the cast to int32_t then reads it as
      // signed.
      EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(sqr)), sx / sy);
      EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(sqr >> 32)), sx % sy);
    }
  }
}

// Conversions with hand-picked values, followed by single checks of shifts and comparisons. Where
// a host cast is defined it supplies the expected value; out-of-range inputs are compared with
// written constants.
TEST(runtime_helpers, conversions) {
  // The list holds both zeros, fractions of both signs and values beyond 32 bits.
  // 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the literal itself becomes
  // 2^53.
  const double values[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 123456789.75, -987654321.25,
                           4294967296.0, -4294967296.0, 9007199254740993.0, 1e18, -1e18,
                           9.2233720368547748e18 /* below 2^63 */};
  for (double d : values) {
    EXPECT_EQ(__aeabi_d2lz(d), static_cast<int64_t>(d)) << d;
    // Casting a value such as -1.0 to an unsigned type is undefined in C++, so negative inputs are
    // left out. -0.0 still takes part, because -0.0 >= 0 is true.
    if (d >= 0) {
      EXPECT_EQ(__aeabi_d2ulz(d), static_cast<uint64_t>(d)) << d;
    }
  }
  // From here the inputs leave the target type's range or are NaN, where a C++ cast would be
  // undefined. The helper must stop at the nearest limit, and NaN must give 0.
  EXPECT_EQ(__aeabi_d2lz(1e30), INT64_MAX);
  EXPECT_EQ(__aeabi_d2lz(-1e30), INT64_MIN);
  EXPECT_EQ(__aeabi_d2lz(std::nan("")), 0);
  EXPECT_EQ(__aeabi_d2ulz(-3.0), 0u);
  // This value lies above INT64_MAX but below 2^64, so it fails if the unsigned conversion
  // saturates at the signed limit.
  EXPECT_EQ(__aeabi_d2ulz(1.8e19), 18000000000000000000ull);
  // Truncation goes toward zero; rounding down would give -3.
  EXPECT_EQ(__aeabi_f2lz(-2.75f), -2);
  // The values straddle the 32-bit word boundary and reach both limits. INT64_MAX needs 63 bits,
  // so as a double it must round up to 2^63.
  const int64_t ints[] = {0, 1, -1, 4294967295ll, -4294967296ll, INT64_MAX, INT64_MIN, 123456789012345ll};
  for (int64_t v : ints) {
    EXPECT_EQ(__aeabi_l2d(v), static_cast<double>(v)) << v;
    // The same bits read as unsigned: -1 becomes 2^64 - 1, which rounds to 2^64.
    EXPECT_EQ(__aeabi_ul2d(static_cast<uint64_t>(v)), static_cast<double>(static_cast<uint64_t>(v))) << v;
  }
  // The arithmetic shift copies the sign bit down, while the logical one on the next line fills
  // with zeros, so the top bit alone ends up as 1.
  EXPECT_EQ(__aeabi_lasr(-8, 2), -2);
  EXPECT_EQ(__aeabi_llsr(0x8000000000000000ull, 63), 1u);
  // All-ones operands tell the two orders apart: as signed, -1 is below 1; as unsigned, the same
  // bits are the largest value.
  EXPECT_EQ(__aeabi_lcmp(-1, 1), -1);
  EXPECT_EQ(__aeabi_ulcmp(~0ull, 1), 1);
}

// The soft-float arithmetic and the conversions on random bit patterns of
// every kind (subnormals, infinities, NaNs, exponents near the ends),
// against the host's own floating-point unit, bit for bit (NaNs as NaNs).
TEST(runtime_helpers, soft_float_matches_the_host) {
  // A seed of its own, fixed, so the operands are the same from run to run.
  std::mt19937_64 rng(11);
  // Builds a double from random bits and, in three of four cases, overwrites its exponent. Uniform
  // bits alone would seldom hit the extreme exponents.
  auto random_double = [&] {
    uint64_t b = rng();
    switch (rng() % 4) {
      // The mask keeps sign and fraction and clears the exponent field.
      case 0: b &= 0x800fffffffffffffull; break;                                          // subnormal or zero
      // The exponent becomes all ones or zero. With all ones the value is a NaN, unless the random
      // fraction happens to be zero.
      case 1: b = (b & 0x800fffffffffffffull) | (rng() % 2 ? 0x7ff0000000000000ull : 0); break;  // ends
      // Only the low four exponent bits stay random, so the field runs from 0x3f0 to 0x3ff and
      // magnitudes from 2^-15 to just under 2. Operands this close together overlap in an addition
      // instead of one vanishing in the other.
      case 2: b = (b & 0x80ffffffffffffffull) | 0x3f00000000000000ull; break;              // near 1
      default: break;
    }
    double d;
    memcpy(&d, &b, 8);
    return d;
  };
  // A NaN matches any other NaN, since sign and payload may differ between processors. Other
  // values are compared by their bytes, so -0.0 does not pass for 0.0 as it would with ==.
  auto same = [](auto got, auto want) {
    return std::isnan(got) ? std::isnan(want) : memcmp(&got, &want, sizeof got) == 0;
  };
  int wrong = 0;
  // The loop stops after about twenty mismatches, so a broken helper does not flood the log.
  for (int i = 0; i < 200000 && wrong < 20; ++i) {
    double a = random_double(), b = random_double();
    // In odd rounds b is a times 1 + k * 2^-50 with k from 0 to 63. Subtracting the two cancels
    // almost all leading bits and leaves the last few, where a lost guard or sticky bit would
    // show.
    if (i % 2) b = a * (1 + std::ldexp(static_cast<double>(rng() % 64), -50));  // near cancellation
    // Narrowing brings in further special cases: a large double becomes an infinite float and a
    // tiny one a subnormal or zero. Every third round ties fb to fa's size with the factor 0.75.
    float fa = static_cast<float>(a), fb = static_cast<float>(i % 3 ? b : a * 0.75);
    // Each row pairs the helper's result with the host operator's on the same operands.
    const std::pair<double, double> d_rows[] = {
        {__aeabi_dadd(a, b), a + b}, {__aeabi_dsub(a, b), a - b}, {__aeabi_dmul(a, b), a * b},
        {__aeabi_ddiv(a, b), a / b}, {__aeabi_f2d(fa), static_cast<double>(fa)}};
    for (const auto& [got, want] : d_rows)
      if (!same(got, want)) ADD_FAILURE() << ++wrong << ": " << a << " " << b << ": got " << got << " want " << want;
    // The float sums must be rounded once to single precision, which storing them in a pair of
    // floats also ensures for the expected side.
    const std::pair<float, float> f_rows[] = {
        {__aeabi_fadd(fa, fb), fa + fb}, {__aeabi_fsub(fa, fb), fa - fb}, {__aeabi_fmul(fa, fb), fa * fb},
        {__aeabi_fdiv(fa, fb), fa / fb}, {__aeabi_d2f(a), static_cast<float>(a)}};
    for (const auto& [got, want] : f_rows)
      if (!same(got, want)) ADD_FAILURE() << ++wrong << ": " << fa << " " << fb << ": got " << got << " want " << want;
    // The arithmetic right shift by 0 to 63 yields integers of many lengths and both signs, so
    // some convert exactly and others need rounding.
    int64_t v = static_cast<int64_t>(rng()) >> (rng() % 64);
    // The conversions to float are compared with the host's direct ones, which round once from the
    // full 64 bits.
    if (!same(__aeabi_l2f(v), static_cast<float>(v)) || !same(__aeabi_l2d(v), static_cast<double>(v)) ||
        !same(__aeabi_ul2f(static_cast<uint64_t>(v)), static_cast<float>(static_cast<uint64_t>(v))))
      ADD_FAILURE() << ++wrong << ": conversion of " << v;
  }
}

// The build's archive writer: an index of the members' definitions, and
// no archive at all when a member is not an object.
TEST(runtime_archive, indexes_members_and_refuses_non_objects) {
  // The writer is a build product that lies beside the binary directory, not on the search path.
  std::string writer = harness::bin_dir() + "/../platform-runtime/write-archive";
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // Gives one function and one variable definition, both of which the index must list.
  std::string a = harness::compile(dir, "a.c", "int alpha(void) { return 1; } int counter;");
  // b.c defines beta and merely refers to alpha. Archived alone, it must not bring alpha into the
  // index, or a linker would pull in this member for a symbol it lacks.
  std::string b = harness::compile(dir, "b.c", "extern int alpha(void); int beta(void) { return alpha(); }");
  std::string text = dir.write("notes.txt", "not an object\n");
  // A failed compilation shows up as an empty path; going on would test the writer with bad
  // arguments.
  ASSERT_FALSE(a.empty() || b.empty());
  struct row {
    std::vector<std::string> members;
    int status;
    std::vector<std::string> indexed, not_indexed;
  };
  // Expected exit statuses: 0 for a written archive, 1 when a member is not an object or does not
  // exist, 2 when no members are given. In the failing rows the good member comes first, so the
  // writer has already accepted something when it must give up.
  const row rows[] = {
      {{a, b}, 0, {"alpha", "counter", "beta"}, {}},
      {{b}, 0, {"beta"}, {"alpha"}},
      {{a, text}, 1, {}, {}},
      {{a, dir.file("missing.o")}, 1, {}, {}},
      {{}, 2, {}, {}},
  };
  for (const row& r : rows) {
    std::string out = dir.file("lib.a");
    // The rows share one output name. Without the removal, an archive from an earlier row would
    // make a refusal look like a success.
    unlink(out.c_str());
    std::vector<std::string> argv = {writer, out};
    argv.insert(argv.end(), r.members.begin(), r.members.end());
    harness::Run_result res = harness::run(argv);
    SCOPED_TRACE(r.members.size());
    EXPECT_EQ(res.status, r.status) << res.err;
    // The archive must exist exactly when the writer reports success, and the next check wants no
    // temporary file left behind in either case.
    EXPECT_EQ(harness::file_exists(out), r.status == 0);
    EXPECT_FALSE(harness::file_exists(out + ".tmp"));
    // A refused row has no archive to read.
    if (r.status != 0) continue;
    std::string img = harness::read_file(out);
    // ASSERT rather than EXPECT, because the fixed offsets below mean nothing if the signature is
    // absent.
    ASSERT_EQ(img.substr(0, 8), "!<arch>\n");
    // The index is the first member, named "/", with the names at its end.
    ASSERT_EQ(img.substr(8, 2), "/ ");
    // An ar member header is 60 bytes with the size as decimal text at offset 48, ten characters
    // wide. After the 8-byte signature that puts the size at 56 and the data at 68. stoul stops at
    // the padding spaces.
    size_t size = std::stoul(img.substr(8 + 48, 10));
    std::string index = img.substr(8 + 60, size);
    // Names in the index end in a zero byte. Searching with it keeps "alpha" from matching a
    // longer name that merely begins that way.
    auto names = [&](const std::string& name) { return index.find(name + '\0') != std::string::npos; };
    for (const std::string& n : r.indexed) EXPECT_TRUE(names(n)) << n;
    for (const std::string& n : r.not_indexed) EXPECT_FALSE(names(n)) << n;
  }
}

// ---- every helper, run on the target ----

// Builds a target program from rows: each row is a C expression the program
// prints (typed: integer, double or float bits, NaN as "nan") and the value
// the host computes for it on its own.
struct Helper_table {
  // parts collects finished functions, part the body of the one being filled, and calls_of_parts
  // the statements of main that run them in order.
  std::string parts, part, calls_of_parts;
  // Parallel lists: entry i of both belongs to line i of the program's output. calls is kept for
  // the failure messages.
  std::vector<std::string> calls, expected;
  // Numbers the generated functions, so their names stay distinct.
  int count = 0;
  // A function per few dozen rows keeps the compiler quick (clang 14
  // crashes in instruction selection on some functions of 64 rows).
  void row(const std::string& print, const std::string& call, const std::string& want) {
    // Each row must print exactly one line, as results are matched to rows by position alone.
    part += "  " + print + "(" + call + ");\n";
    calls.push_back(call);
    expected.push_back(want);
    // calls grows over the whole table, so this closes a function after each 24th row.
    if (calls.size() % 24 == 0) flush();
  }
  // Turns the pending statements into a function. With nothing pending it does nothing, so the
  // final flush adds no empty function when the row count is a multiple of 24. noinline stops the
  // compiler from merging the pieces into one large main again.
  void flush() {
    if (part.empty()) return;
    std::string name = "part" + std::to_string(count++);
    parts += "__attribute__((noinline)) static void " + name + "(void) {\n" + part + "}\n";
    calls_of_parts += "  " + name + "();\n";
    part.clear();
  }
  // Call this once the last row is in: it flushes the unfinished part and then joins the pieces,
  // with the prelude first because the rows use its functions.
  std::string program(const char* prelude) {
    flush();
    return prelude + parts + "int main(void) {\n" + calls_of_parts + "  return 0;\n}\n";
  }
  // Integers are expected as bare lowercase hexadecimal, the form that pu prints.
  void u(const std::string& call, uint64_t want) { row("pu", call, hex(want)); }
  // A NaN is expected as the word "nan", so its sign and payload do not count. Other values are
  // compared by their bits, which also tells the two zeros apart.
  void d(const std::string& call, double want) { row("pd", call, std::isnan(want) ? "nan" : hex(bits(want))); }
  void f(const std::string& call, float want) { row("pf", call, std::isnan(want) ? "nan" : hex(bits(want))); }
  // Within a few units in the last place: where the C standard leaves the
  // algorithm open (complex division), the host's may round differently.
  void d_near(const std::string& call, double want) {
    row("pd", call, std::isnan(want) ? "nan" : "~" + hex(bits(want)));
  }
  void f_near(const std::string& call, float want) {
    row("pf", call, std::isnan(want) ? "nan" : "~" + hex(bits(want)));
  }
  // Without a leading ~ the texts must be equal. With it, the bit patterns may differ by up to 4;
  // neighbouring floating-point values of one sign have neighbouring patterns, so 3f800003 is
  // accepted for ~3f800000. "nan" is sorted out first because stoull cannot parse it.
  static bool matches(const std::string& got, const std::string& want) {
    if (want.empty() || want[0] != '~' || got == "nan") return got == want;
    int64_t g = static_cast<int64_t>(std::stoull(got, nullptr, 16)), w = static_cast<int64_t>(std::stoull(want.substr(1), nullptr, 16));
    return g - w <= 4 && w - g <= 4;
  }
  // The format must stay that of the target's printf calls, with no prefix and no leading zeros,
  // since rows are mostly compared as text.
  static std::string hex(uint64_t v) {
    char b[32];
    snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
  }
  // The overload is picked by the argument's type, so a float gives its own 32-bit pattern instead
  // of being widened to a double's.
  static uint64_t bits(double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
  }
  static uint32_t bits(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
  }
};

// Operands the target program cannot see through (read from volatile
// storage), written from their exact bits.
std::string lit(uint64_t v) { return "0x" + Helper_table::hex(v) + "ull"; }
// Going through uint32_t keeps the literal to 32 bits: -1 becomes (s32)vu(0xffffffffull), and the
// cast in the target program restores the sign.
std::string s32_of(int32_t v) { return "(s32)vu(" + lit(static_cast<uint32_t>(v)) + ")"; }
std::string u32_of(uint32_t v) { return "(u32)vu(" + lit(v) + ")"; }
std::string s64_of(int64_t v) { return "(s64)vu(" + lit(static_cast<uint64_t>(v)) + ")"; }
std::string u64_of(uint64_t v) { return "vu(" + lit(v) + ")"; }
// Passing bits instead of decimal text avoids a second rounding in the target's compiler and also
// works for infinities and NaNs.
std::string d_of(double v) { return "vd(" + lit(Helper_table::bits(v)) + ")"; }
std::string f_of(float v) { return "vf(" + lit(Helper_table::bits(v)) + ")"; }

// The head of the generated program. A marks the helpers that use the base standard, so the
// compiler passes their floating-point values in core registers. sdm and udm pick the quotient (0)
// or remainder (1) from the four-register result. mulo folds the overflow flag into the product by
// XOR, so one printed number checks both. dflags and fflags read the processor flags straight
// after the call: bit 0 is C, bit 1 is Z, and bit 2 reports that the argument registers survived.
const char* helper_prelude = R"(#include <stdio.h>
#include <string.h>
typedef unsigned long long u64;
typedef long long s64;
typedef unsigned u32;
typedef int s32;
typedef unsigned short u16;
typedef u64 v2 __attribute__((vector_size(16))); /* r0-r3 in the base standard */
#define A __attribute__((pcs("aapcs")))
static u64 vu(u64 x) { volatile u64 v = x; return v; }
static double vd(u64 x) { volatile u64 v = x; u64 t = v; double d; memcpy(&d, &t, 8); return d; }
static float vf(u64 x) { volatile u32 v = (u32)x; u32 t = v; float f; memcpy(&f, &t, 4); return f; }
static void pu(u64 x) { printf("%llx\n", x); }
static void pd(double d) { u64 b; memcpy(&b, &d, 8); if (d != d) puts("nan"); else printf("%llx\n", b); }
static void pf(float f) { u32 b; memcpy(&b, &f, 4); if (f != f) puts("nan"); else printf("%x\n", b); }
A s32 __aeabi_idiv(s32, s32); A u32 __aeabi_uidiv(u32, u32);
A u64 __aeabi_idivmod(s32, s32); A u64 __aeabi_uidivmod(u32, u32);
A v2 __aeabi_ldivmod(s64, s64); A v2 __aeabi_uldivmod(u64, u64);
A u64 __aeabi_llsl(u64, int); A u64 __aeabi_llsr(u64, int); A s64 __aeabi_lasr(s64, int);
A u64 __aeabi_lmul(u64, u64); A int __aeabi_lcmp(s64, s64); A int __aeabi_ulcmp(u64, u64);
A s64 __aeabi_d2lz(double); A u64 __aeabi_d2ulz(double); A s32 __aeabi_d2iz(double); A u32 __aeabi_d2uiz(double);
A s64 __aeabi_f2lz(float); A u64 __aeabi_f2ulz(float); A s32 __aeabi_f2iz(float); A u32 __aeabi_f2uiz(float);
A double __aeabi_l2d(s64); A double __aeabi_ul2d(u64); A float __aeabi_l2f(s64); A float __aeabi_ul2f(u64);
A double __aeabi_i2d(s32); A double __aeabi_ui2d(u32); A float __aeabi_i2f(s32); A float __aeabi_ui2f(u32);
A double __aeabi_f2d(float); A float __aeabi_d2f(double);
A float __aeabi_h2f(u16); A u16 __aeabi_f2h(float); A u16 __aeabi_d2h(double);
A float __aeabi_h2f_alt(u16); A u16 __aeabi_f2h_alt(float); A u16 __aeabi_d2h_alt(double);
A double __aeabi_dadd(double, double); A double __aeabi_dsub(double, double); A double __aeabi_drsub(double, double);
A double __aeabi_dmul(double, double); A double __aeabi_ddiv(double, double);
A float __aeabi_fadd(float, float); A float __aeabi_fsub(float, float); A float __aeabi_frsub(float, float);
A float __aeabi_fmul(float, float); A float __aeabi_fdiv(float, float);
A int __aeabi_dcmpeq(double, double); A int __aeabi_dcmplt(double, double); A int __aeabi_dcmple(double, double);
A int __aeabi_dcmpge(double, double); A int __aeabi_dcmpgt(double, double); A int __aeabi_dcmpun(double, double);
A int __aeabi_fcmpeq(float, float); A int __aeabi_fcmplt(float, float); A int __aeabi_fcmple(float, float);
A int __aeabi_fcmpge(float, float); A int __aeabi_fcmpgt(float, float); A int __aeabi_fcmpun(float, float);
int __clzsi2(u32); int __clzdi2(u64); int __ctzsi2(u32); int __ctzdi2(u64); int __popcountsi2(u32);
int __popcountdi2(u64); int __ffssi2(u32); int __ffsdi2(u64); int __paritysi2(u32); int __paritydi2(u64);
int __clrsbsi2(s32); int __clrsbdi2(s64); u32 __bswapsi2(u32); u64 __bswapdi2(u64);
s64 __mulodi4(s64, s64, int*);
/* Z and C after a flag-returning comparison (0: eq, 1: le, 2: reversed
   le), and 4 when r0-r3 kept their values. */
#define FLAGS_CALL(name) \
  __asm__ volatile("bl " name "\n  mrs %0, apsr" : "=r"(f), "+r"(x), "+r"(y) : : "ip", "lr", "cc", "memory")
__attribute__((noinline)) static u64 dflags(int which, u64 a, u64 b) {
  register u64 x __asm__("r0") = a;
  register u64 y __asm__("r2") = b;
  u32 f;
  if (which == 0) FLAGS_CALL("__aeabi_cdcmpeq"); else if (which == 1) FLAGS_CALL("__aeabi_cdcmple"); else FLAGS_CALL("__aeabi_cdrcmple");
  return (f >> 29 & 3) | (u64)(x == a && y == b) << 2;
}
__attribute__((noinline)) static u64 fflags(int which, u32 a, u32 b) {
  register u32 x __asm__("r0") = a;
  register u32 y __asm__("r1") = b;
  u32 f;
  if (which == 0) FLAGS_CALL("__aeabi_cfcmpeq"); else if (which == 1) FLAGS_CALL("__aeabi_cfcmple"); else FLAGS_CALL("__aeabi_cfrcmple");
  return (f >> 29 & 3) | (u64)(x == a && y == b) << 2;
}
__attribute__((noinline)) static u64 sdm(s64 a, s64 b, int i) { return __aeabi_ldivmod(a, b)[i]; }
__attribute__((noinline)) static u64 udm(u64 a, u64 b, int i) { return __aeabi_uldivmod(a, b)[i]; }
static u64 mulo(s64 a, s64 b) { int o; s64 p = __mulodi4(a, b, &o); return (u64)p ^ ((0 - (u64)o) & 0x5a5a5a5a5a5a5a5aull); }
static u16 h_of_f(float f) { volatile __fp16 h = f; u16 b; memcpy(&b, (void*)&h, 2); return b; }
static u16 h_of_d(double d) { volatile __fp16 h = d; u16 b; memcpy(&b, (void*)&h, 2); return b; }
static float f_of_h(u64 bits) { volatile u16 v = (u16)bits; __fp16 h; u16 t = v; memcpy(&h, &t, 2); return h; }
static double cre(_Complex double z) { return __real__ z; }
static double cim(_Complex double z) { return __imag__ z; }
static float cref(_Complex float z) { return __real__ z; }
static float cimf(_Complex float z) { return __imag__ z; }
)";

// The host's reference conversions: truncation toward zero, saturated at
// the type's limits, NaN to 0 (what the processor's own conversions do).
template <typename I, typename F>
I saturate(F v) {
  // NaN compares false with both limits and would otherwise reach the final cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  // Truncating before the range tests matters for values such as -0.5 to an unsigned type, which
  // becomes zero. On x86, long double has a 64-bit significand and so holds the 64-bit limits
  // exactly.
  long double x = std::trunc(static_cast<long double>(v));
  if (x <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (x >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  // What arrives here lies strictly between the limits, so the cast is defined.
  return static_cast<I>(x);
}

// Half precision by the definition: the value of every half, and the
// nearest half to a value (ties to the even one), overflow to infinity.
// The alternative format (alt) has normal numbers at exponent 31 and no
// infinity or NaN: those become the largest magnitude and zero.
double half_value(uint16_t h, bool alt = false) {
  // A half has its sign in bit 15, five exponent bits and ten fraction bits.
  int e = (h >> 10) & 31, m = h & 1023;
  double s = h & 0x8000 ? -1 : 1;
  // Exponent 31 means infinity or NaN in the IEEE format alone; with alt it falls through to the
  // normal formula.
  if (e == 31 && !alt) return m ? std::nan("") : s * INFINITY;
  // Adding 1024 restores the implied leading one of a normal number: 0x3c00 has e = 15 and m = 0,
  // so it is 1024 * 2^-10 = 1. With e = 0 there is no leading one, and 0x0001 is 2^-24.
  return s * (e ? std::ldexp(1024 + m, e - 25) : std::ldexp(m, -24));
}
// Finds the result by trying each non-negative half in turn. That is slow but shares no rounding
// arithmetic with the code under test.
uint16_t nearest_half(double v, bool alt = false) {
  uint16_t sign = std::signbit(v) ? 0x8000 : 0;
  // The IEEE result is the positive default NaN, whatever the input's sign; the alternative format
  // gives a zero that keeps it.
  if (std::isnan(v)) return alt ? sign : 0x7e00;
  double a = std::fabs(v);
  // 65520 is halfway between the largest finite half, 65504, and 65536. 65504 has an odd fraction,
  // so the tie goes up, to infinity.
  if (!alt && a >= 65520.0) return sign | 0x7c00;
  // 131008 is 2047 * 64, the value of 0x7fff and the largest in the alternative format; anything
  // from there up is held at it.
  if (alt && a >= 131008.0) return sign | 0x7fff;
  uint16_t best = 0;
  // Candidates rise in value, so a tie is between h and the one before it, and h replaces it only
  // when even. 1.00048828125 lies midway between 0x3c00 and 0x3c01 and stays at 0x3c00.
  for (uint16_t h = 1; h < (alt ? 0x8000 : 0x7c00); ++h) {
    double d = std::fabs(half_value(h, alt) - a), bd = std::fabs(half_value(best, alt) - a);
    if (d < bd || (d == bd && !(h & 1))) best = h;
  }
  // The search ran on the magnitude, so the sign is put back here; a negative value that rounds to
  // zero becomes 0x8000.
  return sign | best;
}

// Counts from the top bit down, one bit at a time. Zero yields the full width, which is what the
// rows below expect from the helpers too.
int ref_clz(uint64_t v, int width) {
  int n = 0;
  for (int i = width - 1; i >= 0 && !(v >> i & 1); --i) ++n;
  return n;
}
// The width test comes first, so zero ends the loop at width and the shift count stays in range.
int ref_ctz(uint64_t v, int width) {
  int n = 0;
  while (n < width && !(v >> n & 1)) ++n;
  return n;
}
int ref_popcount(uint64_t v) {
  int n = 0;
  for (; v; v >>= 1) n += v & 1;
  return n;
}

// Every run-time ABI helper and every other helper the compiler calls on
// this target, called by name in the base standard where the ABI asks for
// it and through the C operations that make the compiler call it, linked
// with our libhalc.a and run under qemu-arm; the values are computed on
// the host independently.
TEST(runtime_helpers, every_helper_on_the_target) {
  std::string rt = harness::bin_dir() + "/../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  // Leaves before any rows are built when the target program could not be linked or run.
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  Helper_table t;
  // Each value serves as dividend and as divisor, so the pairs cover all sign combinations and
  // both limits.
  const int32_t i32s[] = {0, 1, -1, 2, -2, 7, -7, 10, 0x12345678, -100000, 65536, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int32_t a : i32s)
    for (int32_t b : i32s) {
      uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
      // Division by zero is undefined in C, so these rows call the helpers by name and leave out
      // the / and % forms.
      if (b == 0) {
        // The saturated quotient; the remainder is the dividend.
        t.u("(u32)__aeabi_idiv(" + s32_of(a) + ", 0)",
            static_cast<uint32_t>(a > 0 ? INT32_MAX : a < 0 ? INT32_MIN : 0));
        t.u("__aeabi_uidiv(" + u32_of(ua) + ", 0)", ua ? 0xffffffffu : 0u);
        // The dividend goes in the high word as remainder; the quotient is all ones, or 0 for 0 /
        // 0.
        t.u("__aeabi_uidivmod(" + u32_of(ua) + ", 0)", static_cast<uint64_t>(ua) << 32 | (ua ? 0xffffffffu : 0u));
        continue;
      }
      // INT32_MIN / -1 is undefined on the host, so the wrapped result is written out: quotient
      // INT32_MIN again, remainder 0.
      bool overflow = a == INT32_MIN && b == -1;
      uint32_t q = overflow ? ua : static_cast<uint32_t>(a / b), r = overflow ? 0 : static_cast<uint32_t>(a % b);
      t.u("(u32)__aeabi_idiv(" + s32_of(a) + ", " + s32_of(b) + ")", q);
      // The operator forms check the path through the compiler's own choice of call; the rows with
      // a helper's name check the helper directly.
      t.u("(u32)(" + s32_of(a) + " / " + s32_of(b) + ")", q);
      t.u("(u32)(" + s32_of(a) + " % " + s32_of(b) + ")", r);
      t.u("__aeabi_idivmod(" + s32_of(a) + ", " + s32_of(b) + ")", static_cast<uint64_t>(r) << 32 | q);
      t.u("__aeabi_uidiv(" + u32_of(ua) + ", " + u32_of(ub) + ")", ua / ub);
      t.u(u32_of(ua) + " % " + u32_of(ub), ua % ub);
      t.u("__aeabi_uidivmod(" + u32_of(ua) + ", " + u32_of(ub) + ")", static_cast<uint64_t>(ua % ub) << 32 | ua / ub);
    }
  // The values sit around 2^32, where the two words of an operand interact, and at the signed
  // limits.
  const int64_t i64s[] = {0, 1, -1, 2, -2, 3, -10, 0xffffffffll, 0x100000000ll, 0x100000001ll, -0x100000000ll,
                          1000000000000000000ll, 0x123456789abcdef0ll, -0x1234567ll, INT64_MAX, INT64_MIN,
                          INT64_MIN + 1};
  for (int64_t a : i64s)
    for (int64_t b : i64s) {
      uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
      // Again the helpers alone are called. The signed rows check the saturated quotient, the
      // unsigned ones also that the remainder is the dividend.
      if (b == 0) {
        t.u("sdm(" + s64_of(a) + ", 0, 0)",
            static_cast<uint64_t>(a > 0 ? INT64_MAX : a < 0 ? INT64_MIN : 0));
        t.u("udm(" + u64_of(ua) + ", 0, 0)", ua ? ~0ull : 0);
        t.u("udm(" + u64_of(ua) + ", 0, 1)", ua);
        continue;
      }
      // The 64-bit form of the overflowing quotient, with the dividend's bits as quotient and
      // remainder 0.
      bool overflow = a == INT64_MIN && b == -1;
      uint64_t q = overflow ? ua : static_cast<uint64_t>(a / b), r = overflow ? 0 : static_cast<uint64_t>(a % b);
      std::string sargs = s64_of(a) + ", " + s64_of(b), uargs = u64_of(ua) + ", " + u64_of(ub);
      t.u("sdm(" + sargs + ", 0)", q);
      t.u("sdm(" + sargs + ", 1)", r);
      t.u("(u64)(" + s64_of(a) + " / " + s64_of(b) + ")", q);
      t.u("(u64)(" + s64_of(a) + " % " + s64_of(b) + ")", r);
      t.u("udm(" + uargs + ", 0)", ua / ub);
      t.u("udm(" + uargs + ", 1)", ua % ub);
      t.u(u64_of(ua) + " / " + u64_of(ub), ua / ub);
      t.u(u64_of(ua) + " % " + u64_of(ub), ua % ub);
      // The low 64 bits of a product do not depend on signedness, so one unsigned row serves both.
      t.u("__aeabi_lmul(" + uargs + ")", ua * ub);
      // Both sides widen an int to 64 bits, so -1 appears as sixteen f digits in each.
      t.u("(u64)__aeabi_lcmp(" + sargs + ")", static_cast<uint64_t>(a < b ? -1 : a > b));
      t.u("(u64)__aeabi_ulcmp(" + uargs + ")", static_cast<uint64_t>(ua < ub ? -1 : ua > ub));
      int o = 0;
      int64_t p = 0;
      // The builtin stores the wrapped product and returns whether it overflowed, the same pair
      // that __mulodi4 delivers.
      o = __builtin_mul_overflow(a, b, &p);
      // Mirrors the XOR in mulo. INT64_MIN * 2 wraps to 0 with overflow and so is expected as
      // 5a5a5a5a5a5a5a5a; a missing flag would print 0.
      t.u("mulo(" + sargs + ")", static_cast<uint64_t>(p) ^ (o ? 0x5a5a5a5a5a5a5a5aull : 0));
    }
  for (int64_t a : i64s) {
    uint64_t ua = static_cast<uint64_t>(a);
    // The counts lie on both sides of the word boundary, where a shift built from two words
    // changes its method. 64 is left out, being undefined on the host.
    for (int n : {0, 1, 31, 32, 33, 63}) {
      std::string args = ", " + std::to_string(n) + ")";
      t.u("__aeabi_llsl(" + u64_of(ua) + args, ua << n);
      t.u("__aeabi_llsr(" + u64_of(ua) + args, ua >> n);
      t.u("(u64)__aeabi_lasr(" + s64_of(a) + args, static_cast<uint64_t>(a >> n));
    }
  }
  // Integers to floating point: exact, rounded (ties to even) and, for
  // 2^56 + 2^32 + 1, a value that rounding twice (through double) gets wrong.
  const int64_t conv_ints[] = {0, 1, -1, 2, -2, 0x7fffffffll, -0x80000000ll, 0xffffffffll, 1ll << 53,
                               (1ll << 53) + 1, (1ll << 24) + 1, 0x0100000100000001ll, 123456789012345ll,
                               INT64_MAX, INT64_MIN, INT64_MIN + 1, -1000000000000000001ll};
  for (int64_t v : conv_ints) {
    // The same bits are converted once as signed and once as unsigned.
    uint64_t u = static_cast<uint64_t>(v);
    t.d("__aeabi_l2d(" + s64_of(v) + ")", static_cast<double>(v));
    t.d("(double)" + s64_of(v), static_cast<double>(v));
    t.d("__aeabi_ul2d(" + u64_of(u) + ")", static_cast<double>(u));
    t.d("(double)" + u64_of(u), static_cast<double>(u));
    // For 2^56 + 2^32 + 1, floats are 2^33 apart, so the value is just over halfway and rounds up
    // to 2^56 + 2^33. A double there has steps of 16 and would lose the final 1, leaving an exact
    // tie that goes down to 2^56.
    t.f("__aeabi_l2f(" + s64_of(v) + ")", static_cast<float>(v));
    t.f("(float)" + s64_of(v), static_cast<float>(v));
    t.f("__aeabi_ul2f(" + u64_of(u) + ")", static_cast<float>(u));
    t.f("(float)" + u64_of(u), static_cast<float>(u));
    // The 32-bit rows reuse the low word, so 0xffffffff is tested as -1 and as 4294967295.
    int32_t s = static_cast<int32_t>(v);
    t.d("__aeabi_i2d(" + s32_of(s) + ")", static_cast<double>(s));
    t.d("__aeabi_ui2d(" + u32_of(static_cast<uint32_t>(s)) + ")", static_cast<double>(static_cast<uint32_t>(s)));
    t.f("__aeabi_i2f(" + s32_of(s) + ")", static_cast<float>(s));
    t.f("__aeabi_ui2f(" + u32_of(static_cast<uint32_t>(s)) + ")", static_cast<float>(static_cast<uint32_t>(s)));
  }
  const double nan = std::nan(""), inf = INFINITY;
  // Many entries sit at a rounding or range edge. 2147483647.5 exceeds INT32_MAX yet truncates
  // into range. 65519.99 and 65520.0 fall on either side of the step to an infinite half.
  // 2.98023223876953125e-8 is 2^-25, half the smallest subnormal half, and ties to zero, while
  // 3e-8 rounds up to it.
  const double doubles[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -2.75, 3.0, 123456789.75, -987654321.25,
                            2147483647.5, -2147483648.5, 2147483648.0, 4294967295.5, 4294967296.0,
                            9007199254740993.0, 9.2233720368547748e18, 9223372036854775808.0,
                            -9223372036854775808.0, -9223372036854777856.0, 18446744073709549568.0,
                            18446744073709551616.0, 1e30, -1e30, 1e300, 5e-324, 2.2250738585072014e-308,
                            1e-310, 65504.0, 65519.99, 65520.0, 5.960464477539063e-8, 2.98023223876953125e-8,
                            3e-8, 1.00048828125, 1.000732421875, 3.4028235677973366e38, 3.4028235e38 * 1.0000001,
                            1.401298464324817e-45, 7.006492321624085e-46, 70000.0, 131007.0, 131040.0,
                            -100000.5, inf, -inf, nan};
  // To the integers and to half precision, from either format (p: "d" or "f").
  auto from_float = [&](auto v, const std::string& x, const std::string& p) {
    t.u("(u64)__aeabi_" + p + "2lz(" + x + ")", static_cast<uint64_t>(saturate<int64_t>(v)));
    // The plain cast is held to the same saturated value as the helper, including for infinities
    // and NaN.
    t.u("(u64)(s64)" + x, static_cast<uint64_t>(saturate<int64_t>(v)));
    t.u("__aeabi_" + p + "2ulz(" + x + ")", saturate<uint64_t>(v));
    t.u("(u64)" + x, saturate<uint64_t>(v));
    t.u("(u32)__aeabi_" + p + "2iz(" + x + ")", static_cast<uint32_t>(saturate<int32_t>(v)));
    t.u("__aeabi_" + p + "2uiz(" + x + ")", saturate<uint32_t>(v));
    t.u("__aeabi_" + p + "2h(" + x + ")", nearest_half(v));
    // Goes through a __fp16 variable, so the compiler picks the conversion instead of the row
    // naming it.
    t.u("h_of_" + p + "(" + x + ")", nearest_half(v));
    t.u("__aeabi_" + p + "2h_alt(" + x + ")", nearest_half(v, true));
  };
  for (double v : doubles) {
    // Narrowing yields more edge cases for the float rows: 1e300 becomes infinity and 5e-324
    // becomes zero.
    float fv = static_cast<float>(v);
    from_float(v, d_of(v), "d");
    from_float(fv, f_of(fv), "f");
    t.f("__aeabi_d2f(" + d_of(v) + ")", fv);
    t.d("__aeabi_f2d(" + f_of(fv) + ")", static_cast<double>(fv));
  }
  // The patterns take in both zeros, the smallest and largest subnormals, the smallest normal
  // 0x0400, the largest finite value 0x7bff, both infinities and a NaN.
  for (uint16_t h : {0x0000, 0x8000, 0x0001, 0x03ff, 0x0400, 0x3c00, 0xc000, 0x3555, 0x7bff, 0x7c00, 0xfc00, 0x7e00}) {
    t.f("__aeabi_h2f(" + std::to_string(h) + ")", static_cast<float>(half_value(h)));
    t.f("f_of_h(" + std::to_string(h) + ")", static_cast<float>(half_value(h)));
  }
  // Patterns with exponent 31 are ordinary numbers here: 0x7c00 is 1024 * 2^6 = 65536, not
  // infinity.
  for (uint16_t h : {0x0001, 0x3c00, 0x7bff, 0x7c00, 0x7e01, 0x7fff, 0xfc00, 0xffff})
    t.f("__aeabi_h2f_alt(" + std::to_string(h) + ")", static_cast<float>(half_value(h, true)));
  // Arithmetic and comparisons on special operands and on random ones of
  // every size (subnormal results, overflow, cancellation).
  std::vector<double> operands = {0.0, -0.0, 1.0, -3.0, 0.1, -2.5e-310, 1e-308, 1.7976931348623157e308,
                                  4.9e-324, inf, -inf, nan};
  // A fixed seed keeps the generated program the same from run to run.
  std::mt19937_64 rng(20);
  for (int i = 0; i < 6; ++i) {
    uint64_t b = rng();
    // The exponent field runs from 0 to 2046. 2047 is excluded, as it would give infinities or
    // NaNs, which the list already holds.
    int e = static_cast<int>(rng() % 2047);
    b = (b & 0x800fffffffffffffull) | static_cast<uint64_t>(e) << 52;
    double v;
    memcpy(&v, &b, 8);
    operands.push_back(v);
  }
  auto arithmetic = [&](auto a, auto b, const std::string& args, const std::string& p) {
    auto value = [&](const std::string& call, auto v) {
      // The operand type decides how the row is printed and compared: 8 bytes as a double,
      // otherwise as a float.
      if constexpr (sizeof v == 8) t.d(call, v); else t.f(call, v);
    };
    value("__aeabi_" + p + "add(" + args + ")", a + b);
    value("__aeabi_" + p + "sub(" + args + ")", a - b);
    // The reversed form subtracts its first operand from its second.
    value("__aeabi_" + p + "rsub(" + args + ")", b - a);
    value("__aeabi_" + p + "mul(" + args + ")", a * b);
    value("__aeabi_" + p + "div(" + args + ")", a / b);
    std::string c = "__aeabi_" + p + "cmp";
    // Packs six comparisons into one number, which requires each helper to return exactly 0 or 1.
    // Equal operands give 1 + 4 + 8 = 13; a NaN on either side gives 32, the unordered bit alone.
    t.u("(u64)(" + c + "eq(" + args + ") | " + c + "lt(" + args + ") << 1 | " + c + "le(" + args + ") << 2 | " + c +
            "ge(" + args + ") << 3 | " + c + "gt(" + args + ") << 4 | " + c + "un(" + args + ") << 5)",
        (a == b) | (a < b) << 1 | (a <= b) << 2 | (a >= b) << 3 | (a > b) << 4 | std::isunordered(a, b) << 5);
  };
  // The flag-returning forms: Z when equal, C unless less (unordered: C).
  auto flags = [&](auto a, auto b, const std::string& bits_a, const std::string& bits_b, const std::string& fn) {
    // Builds the value that dflags and fflags return. Equal gives 7, less gives 4, and greater or
    // unordered gives 5; the 4 demands that the argument registers were preserved.
    auto z_c = [](auto x, auto y) { return static_cast<uint64_t>((x == y) << 1 | !(x < y)) | 4; };
    t.u(fn + "(0, " + bits_a + ", " + bits_b + ")", z_c(a, b));
    t.u(fn + "(1, " + bits_a + ", " + bits_b + ")", z_c(a, b));
    // The reversed comparison sets the flags as if the operands were swapped, hence z_c(b, a).
    t.u(fn + "(2, " + bits_a + ", " + bits_b + ")", z_c(b, a));
  };
  for (double a : operands)
    for (double b : operands) {
      // Out-of-range doubles turn into infinities or zeros here, so the float rows meet special
      // operands more often.
      float fa = static_cast<float>(a), fb = static_cast<float>(b);
      arithmetic(a, b, d_of(a) + ", " + d_of(b), "d");
      arithmetic(fa, fb, f_of(fa) + ", " + f_of(fb), "f");
      // The operands go over as raw bits, because the assembly wrappers place them in core
      // registers themselves.
      flags(a, b, u64_of(Helper_table::bits(a)), u64_of(Helper_table::bits(b)), "dflags");
      flags(fa, fb, u32_of(Helper_table::bits(fa)), u32_of(Helper_table::bits(fb)), "fflags");
    }
  // Complex products and quotients (with the recovery of infinities) and
  // integer powers, against the host's own.
  const double parts[] = {0.0, -2.5, 1e300, inf, nan};
  for (double a : parts)
    for (double b : {1.0, inf, nan})
      for (double c : parts)
        for (double d : {3.0, -0.0, inf}) {
          _Complex double x = __builtin_complex(a, b), y = __builtin_complex(c, d);
          // The compiler turns these into the host's own complex routines, which supply the
          // expected values.
          _Complex double p = x * y, q = x / y;
          std::string mk = "__builtin_complex(" + d_of(a) + ", " + d_of(b) + ")";
          std::string mk2 = "__builtin_complex(" + d_of(c) + ", " + d_of(d) + ")";
          // Products are compared bit for bit, while the quotients below allow a few units in the
          // last place.
          t.d("cre(" + mk + " * " + mk2 + ")", __real__ p);
          t.d("cim(" + mk + " * " + mk2 + ")", __imag__ p);
          t.d_near("cre(" + mk + " / " + mk2 + ")", __real__ q);
          t.d_near("cim(" + mk + " / " + mk2 + ")", __imag__ q);
          // 1e300 becomes infinity as a float, so the float rows take the recovery path in cases
          // where the double rows do not.
          _Complex float xf = __builtin_complex(static_cast<float>(a), static_cast<float>(b));
          _Complex float yf = __builtin_complex(static_cast<float>(c), static_cast<float>(d));
          _Complex float pf = xf * yf, qf = xf / yf;
          std::string mkf = "__builtin_complex(" + f_of(static_cast<float>(a)) + ", " + f_of(static_cast<float>(b)) + ")";
          std::string mkf2 = "__builtin_complex(" + f_of(static_cast<float>(c)) + ", " + f_of(static_cast<float>(d)) + ")";
          t.f("cref(" + mkf + " * " + mkf2 + ")", __real__ pf);
          t.f("cimf(" + mkf + " * " + mkf2 + ")", __imag__ pf);
          t.f_near("cref(" + mkf + " / " + mkf2 + ")", __real__ qf);
          t.f_near("cimf(" + mkf + " / " + mkf2 + ")", __imag__ qf);
        }
  // The host's own routines, not an expansion for a known exponent.
  double (*volatile powi)(double, int) = [](double x, int n) { return __builtin_powi(x, n); };
  float (*volatile powif)(float, int) = [](float x, int n) { return __builtin_powif(x, n); };
  // The exponents include both parities, both signs and sizes that overflow. 2 to the -1075 is
  // computed as 1 / 2^1075, so the power reaches infinity first and the result is 0.
  for (double x : {2.0, -1.5, 0.5, 10.0, 1e-3, 0.0, inf})
    for (int n : {0, 1, -1, 5, -5, 31, -31, 1024, -1075}) {
      // The exponent passes through vu, so the target's compiler cannot expand the power for a
      // known constant.
      std::string args = "(" + d_of(x) + ", (int)vu(" + lit(static_cast<uint32_t>(n)) + "))";
      // The bits must match, so the order of the multiplications counts: 10 to the 31st is not
      // exact in a double, and another grouping of the factors may round differently.
      t.d("__builtin_powi" + args, powi(x, n));
      std::string fargs = "(" + f_of(static_cast<float>(x)) + ", (int)vu(" + lit(static_cast<uint32_t>(n)) + "))";
      t.f("__builtin_powif" + fargs, powif(static_cast<float>(x), n));
    }
  // Bit counting, 0 and single bits at both ends included.
  const uint64_t words[] = {0, 1, 2, 3, 0x80, 0x8000, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000ull,
                            0x0f0f00f012345678ull, 0x8000000000000000ull, ~0ull, 0x7fffffffffffffffull};
  for (uint64_t w : words) {
    // The 32-bit helpers get the low word. For 0x100000000 that is 0 while the 64-bit operand is
    // not.
    uint32_t l = static_cast<uint32_t>(w);
    std::string a64 = u64_of(w), a32 = u32_of(l);
    t.u("(u64)__clzsi2(" + a32 + ")", ref_clz(l, 32));
    t.u("(u64)__clzdi2(" + a64 + ")", ref_clz(w, 64));
    t.u("(u64)__ctzsi2(" + a32 + ")", ref_ctz(l, 32));
    t.u("(u64)__ctzdi2(" + a64 + ")", ref_ctz(w, 64));
    // The position counts from one, with 0 reserved for no bit set: 0x80 gives 8.
    t.u("(u64)__ffssi2(" + a32 + ")", l ? ref_ctz(l, 32) + 1 : 0);
    t.u("(u64)__ffsdi2(" + a64 + ")", w ? ref_ctz(w, 64) + 1 : 0);
    t.u("(u64)__popcountsi2(" + a32 + ")", ref_popcount(l));
    t.u("(u64)__popcountdi2(" + a64 + ")", ref_popcount(w));
    t.u("(u64)__paritysi2(" + a32 + ")", ref_popcount(l) & 1);
    t.u("(u64)__paritydi2(" + a64 + ")", ref_popcount(w) & 1);
    int32_t sl = static_cast<int32_t>(l);
    int64_t sw = static_cast<int64_t>(w);
    // Counts the copies of the sign bit below it. Complementing a negative value turns its leading
    // ones into zeros, and the sign bit itself is taken off: 0 and -1 both give 31, and 1 gives
    // 30.
    t.u("(u64)__clrsbsi2((s32)" + a32 + ")", ref_clz(static_cast<uint32_t>(sl < 0 ? ~sl : sl), 32) - 1);
    t.u("(u64)__clrsbdi2((s64)" + a64 + ")", ref_clz(static_cast<uint64_t>(sw < 0 ? ~sw : sw), 64) - 1);
    uint32_t bs = 0;
    uint64_t bd = 0;
    // Moves byte i to place 3 - i, so 0x80 becomes 0x80000000.
    for (int i = 0; i < 4; ++i) bs |= (l >> (8 * i) & 0xff) << (24 - 8 * i);
    for (int i = 0; i < 8; ++i) bd |= (w >> (8 * i) & 0xff) << (56 - 8 * i);
    t.u("__bswapsi2(" + a32 + ")", bs);
    t.u("__bswapdi2(" + a64 + ")", bd);
  }

  harness::Temp_dir dir;
  dir.write("helpers.c", t.program(helper_prelude));
  harness::Run_options o;
  // LIBRARY_PATH and COMPILER_PATH are variables that GCC-style drivers consult for libraries and
  // tools. Overriding them keeps the caller's settings from competing with the -B directories.
  o.env = {{"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt}, {"HALC_EXEC_PREFIX", std::nullopt}};
  o.cwd = dir.path();
  o.timeout = 900;  // a large program: slow on a loaded machine
  harness::Run_result l = harness::run({"halc", "-B" + harness::bin_dir() + "/", "-B" + harness::arm_libdir() + "/",
                                        "-fuse-jex=vantor", "helpers.c", "-o", "helpers"}, o);
  // Without a linked program there is nothing to run, so the test ends here with the driver's
  // messages.
  ASSERT_EQ(l.status, 0) << l.err;
  harness::Run_result run = harness::run_arm({dir.file("helpers")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> got;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) got.push_back(line);
  // Lines are paired with rows by index. A missing or extra line would shift the rest and report
  // nonsense, so the counts must agree first.
  ASSERT_EQ(got.size(), t.expected.size());
  int wrong = 0;
  // The counter rises for each mismatch, but just the first 40 are printed; the total is checked
  // after the loop.
  for (size_t i = 0; i < got.size(); ++i)
    if (!Helper_table::matches(got[i], t.expected[i]) && ++wrong <= 40)
      ADD_FAILURE() << t.calls[i] << ": got " << got[i] << ", want " << t.expected[i];
  EXPECT_EQ(wrong, 0) << "of " << got.size() << " rows";
}

// The unwinder of libhalc_eh.a on a program of its own (the checks are in
// the program; its exit status is the mask of those that failed): a
// backtrace with _Unwind_Backtrace, an exception raised through C frames
// (compact entries), a C frame with a cleanup attribute (the C personality
// routine) and a frame with a cleanup descriptor, both resuming, to
// a frame whose own personality routine installs a landing pad that checks
// r4-r11 and d8; the same with _Unwind_ForcedUnwind and a stop function;
// a raise that finds no handler and returns, and the exception deleted;
// and the same chain caught by a catch-all descriptor.  ARM and Thumb code, a
// dynamic program (tables found through the C library) and a freestanding
// static one (the linker's table bounds).
TEST(runtime_unwinder, backtrace_raise_forced_unwind) {
  std::string rt = harness::bin_dir() + "/../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  // The source is copied into the temporary directory, which is also the working directory, so the
  // command line can use bare file names.
  dir.write("unwind.c", harness::read_file(harness::source_dir() + "/platform/runtime/tests/runtime_unwind_program.c"));
  harness::Run_options o;
  o.env = {{"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt}, {"HALC_EXEC_PREFIX", std::nullopt}};
  o.cwd = dir.path();
  // Unoptimised code keeps a frame pointer (the tables set the stack
  // pointer from it).
  const std::vector<std::vector<std::string>> variants = {
      {"-O2"},
      {"-O2", "-mthumb"},
      {"-O0"},
      {"-O0", "-mthumb"},
      {"-O2", "-static", "-nostartfiles", "-DFREESTANDING"},
      {"-O2", "-mthumb", "-static", "-nostartfiles", "-DFREESTANDING"},
  };
  for (const auto& flags : variants) {
    std::vector<std::string> argv = {"halc", "-B" + harness::bin_dir() + "/", "-B" + harness::arm_libdir() + "/",
                                     "-fuse-jex=vantor", "-fexceptions", "unwind.c", "-o", "unwind"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    SCOPED_TRACE(flags.size() > 1 ? flags[0] + " " + flags[1] : flags[0]);
    // The variants share one output name, and a program left from the previous variant must not be
    // run in place of this one.
    unlink(dir.file("unwind").c_str());
    harness::Run_result l = harness::run(argv, o);
    // A link failure ends the whole test, while a failed run is recorded and the next variant
    // still gets its turn.
    ASSERT_EQ(l.status, 0) << l.err;
    harness::Run_result run = harness::run_arm({dir.file("unwind")});
    // The status is a sum of bits: 12 means that registers were not restored and that cleanup or
    // landing failed. Eight checks fill the eight bits an exit status can carry.
    EXPECT_EQ(run.status, 0) << "failed checks: 1 backtrace end, 2 backtrace frames, 4 registers restored, "
                                "8 cleanup and landing, 16 forced, 32 forced cleanup and stop calls, "
                                "64 uncaught raise or deletion, 128 catch descriptor";
  }
}

// The start and library files in whole programs: -Ofast and -ffast-math
// add crtfastmath.o, which sets flush-to-zero and default NaN before main;
// a -static link against the C library's archive finds everything it
// needs (the C personality routine among it) and runs, thread
// cancellation included (the C library's forced unwind through our
// unwinder, its cleanups by jump buffer or, with -fexceptions, by the C
// personality routine).
TEST(runtime_files, fast_math_static_c_library_and_thread_cancellation) {
  std::string rt = harness::bin_dir() + "/../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  // Prints bits 24 and 25 of the floating-point status register as one number, so 3 means that
  // both modes set by crtfastmath.c are on and 0 that neither is. The volatile variable and the
  // division by argc, which is 1 here, keep the conversion of 2^40 to a double in the running
  // program.
  dir.write("fm.c",
            "#include <stdio.h>\n"
            "int main(int argc, char** argv) {\n"
            "  unsigned fpscr;\n"
            "  __asm__ volatile(\"vmrs %0, fpscr\" : \"=r\"(fpscr));\n"
            "  volatile long long v = 1ll << 40;\n"
            "  (void)argv;\n"
            "  printf(\"%u %.1f\\n\", (fpscr >> 24) & 3, (double)v / argc);\n"
            "  return 0;\n"
            "}\n");
  // The thread loops over cancellation points until main cancels it. The cleanup must run exactly
  // once, adding 5, and the join must return PTHREAD_CANCELED, which together print "5 1". The pop
  // after the endless loop is never reached; it closes the block that the push macro opens.
  dir.write("cancel.c",
            "#include <pthread.h>\n"
            "#include <stdio.h>\n"
            "#include <unistd.h>\n"
            "static int cleaned;\n"
            "static void cleanup(void* p) { cleaned += (int)(long)p; }\n"
            "static void* body(void* p) {\n"
            "  pthread_cleanup_push(cleanup, (void*)5);\n"
            "  for (;;) { pthread_testcancel(); usleep(1000); }\n"
            "  pthread_cleanup_pop(0);\n"
            "  return p;\n"
            "}\n"
            "int main(void) {\n"
            "  pthread_t t;\n"
            "  void* r;\n"
            "  pthread_create(&t, 0, body, 0);\n"
            "  usleep(20000);\n"
            "  pthread_cancel(t);\n"
            "  pthread_join(t, &r);\n"
            "  printf(\"%d %d\\n\", cleaned, r == PTHREAD_CANCELED);\n"
            "  return 0;\n"
            "}\n");
  harness::Run_options o;
  o.env = {{"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt}, {"HALC_EXEC_PREFIX", std::nullopt}};
  o.cwd = dir.path();
  struct row {
    const char* source;
    std::vector<std::string> flags;
    const char* out;
  };
  // The plain rows expect 0, which shows that the modes come from the fast-math flags and not from
  // the start-up code in general. The cancellation rows differ in -fexceptions alone and must
  // behave alike.
  const row rows[] = {
      {"fm.c", {}, "0 1099511627776.0\n"},
      {"fm.c", {"-Ofast"}, "3 1099511627776.0\n"},
      {"fm.c", {"-static"}, "0 1099511627776.0\n"},
      {"fm.c", {"-static", "-ffast-math"}, "3 1099511627776.0\n"},
      {"cancel.c", {"-static", "-O2", "-lpthread"}, "5 1\n"},
      {"cancel.c", {"-static", "-O2", "-fexceptions", "-lpthread"}, "5 1\n"},
  };
  for (const row& r : rows) {
    std::vector<std::string> argv = {"halc", "-B" + harness::bin_dir() + "/", "-B" + harness::arm_libdir() + "/",
                                     "-fuse-jex=vantor", r.source, "-o", "fm"};
    // The flags follow the source file, which matters for -lpthread: a linker searches an archive
    // for symbols that are still undefined when it gets there.
    argv.insert(argv.end(), r.flags.begin(), r.flags.end());
    SCOPED_TRACE(argv.back());
    // Both sources link to the same output name, so the previous row's program is removed first.
    unlink(dir.file("fm").c_str());
    harness::Run_result l = harness::run(argv, o);
    ASSERT_EQ(l.status, 0) << l.err;
    harness::Run_result run = harness::run_arm({dir.file("fm")});
    EXPECT_EQ(run.status, 0);
    // The exact text is compared, so a wrong mode, a wrong conversion or a cleanup run twice would
    // each show.
    EXPECT_EQ(run.out, r.out);
  }
}

}  // namespace
