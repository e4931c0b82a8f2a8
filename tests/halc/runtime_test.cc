// The compiler run-time helpers' arithmetic, checked on the host against
// the host's own division and conversions (the ARM entry points that only
// rearrange registers are left out there).
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"

extern "C" {
#include "../../platform/runtime/aeabi-conv.c"
#include "../../platform/runtime/aeabi-div.c"
}

namespace {

TEST(runtime_helpers, division_matches_the_host) {
  // The fixed seed repeats the same sequence in each run, so a failing pair can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // The random shift of 0 to 63 bits spreads the divisors over all magnitudes; unshifted ones
    // would nearly all be huge and the quotients tiny.
    uint64_t a = rng(), b = rng() >> (rng() % 64);
    if (i % 3 == 0) b &= 0xffff;
    // Masking or shifting can leave 0, and the host's own division by zero is undefined.
    if (b == 0) b = 1;
    u64 rem;
    EXPECT_EQ(__halc_udivmod64(a, b, &rem), a / b);
    EXPECT_EQ(rem, a % b);
    int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b) * (i % 2 ? -1 : 1);
    // The quotient here would be 2^63, one more than int64_t holds, so the host has no defined
    // answer to compare with. The 32-bit case below is left out for the same reason.
    if (!(sa == INT64_MIN && sb == -1)) {
      s64 srem;
      EXPECT_EQ(__halc_sdivmod64(sa, sb, &srem), sa / sb);
      EXPECT_EQ(srem, sa % sb);
    }
    // Cutting b to 32 bits can give 0 even though b is not, as with 0x100000000; setting the low
    // bit prevents that.
    uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b) | 1;
    EXPECT_EQ(__aeabi_uidiv(x, y), x / y);
    // The pair comes back in one 64-bit value, quotient in the low word and remainder in the high
    // word: 7 / 2 gives 3 below and 1 above.
    u64 qr = __aeabi_uidivmod(x, y);
    EXPECT_EQ(static_cast<uint32_t>(qr), x / y);
    EXPECT_EQ(static_cast<uint32_t>(qr >> 32), x % y);
    int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y) * (i % 2 ? -1 : 1);
    if (!(sx == INT32_MIN && sy == -1)) {
      EXPECT_EQ(__aeabi_idiv(sx, sy), sx / sy);
      u64 sqr = __aeabi_idivmod(sx, sy);
      // Each half is cut to 32 bits before it becomes signed, so its sign survives: for -7 / 2 the
      // low word 0xfffffffd reads as -3 and the high word 0xffffffff as -1.
      EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(sqr)), sx / sy);
      EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(sqr >> 32)), sx % sy);
    }
  }
}

TEST(runtime_helpers, conversions) {
  // The values include both zeros, fractions that must truncate toward zero, and 2^32, where the
  // result first needs its high word.
  const double values[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 123456789.75, -987654321.25,
                           4294967296.0, -4294967296.0, 9007199254740993.0, 1e18, -1e18,
                           9.2233720368547748e18 /* below 2^63 */};
  for (double d : values) {
    EXPECT_EQ(__aeabi_d2lz(d), static_cast<int64_t>(d)) << d;
    // The host's conversion of a value such as -1.0 to an unsigned type is undefined; the helper's
    // answer for a negative input is checked against a constant below.
    if (d >= 0) {
      EXPECT_EQ(__aeabi_d2ulz(d), static_cast<uint64_t>(d)) << d;
    }
  }
  // Out of range the helpers saturate and NaN gives 0. A host cast is undefined for these inputs,
  // so the expected values are written out.
  EXPECT_EQ(__aeabi_d2lz(1e30), INT64_MAX);
  EXPECT_EQ(__aeabi_d2lz(-1e30), INT64_MIN);
  EXPECT_EQ(__aeabi_d2lz(std::nan("")), 0);
  EXPECT_EQ(__aeabi_d2ulz(-3.0), 0u);
  // This lies above INT64_MAX but below 2^64, so a conversion that went through the signed type
  // would fail.
  EXPECT_EQ(__aeabi_d2ulz(1.8e19), 18000000000000000000ull);
  EXPECT_EQ(__aeabi_f2lz(-2.75f), -2);
  // INT64_MAX needs 63 bits and a double holds 53, so rounding is compared too: it becomes 2^63.
  const int64_t ints[] = {0, 1, -1, 4294967295ll, -4294967296ll, INT64_MAX, INT64_MIN, 123456789012345ll};
  for (int64_t v : ints) {
    EXPECT_EQ(__aeabi_l2d(v), static_cast<double>(v)) << v;
    EXPECT_EQ(__aeabi_ul2d(static_cast<uint64_t>(v)), static_cast<double>(static_cast<uint64_t>(v))) << v;
  }
  EXPECT_EQ(__aeabi_lasr(-8, 2), -2);
  EXPECT_EQ(__aeabi_llsr(0x8000000000000000ull, 63), 1u);
  EXPECT_EQ(__aeabi_lcmp(-1, 1), -1);
  // The bits that are -1 in the signed comparison above are the largest value here.
  EXPECT_EQ(__aeabi_ulcmp(~0ull, 1), 1);
}

// The build's archive writer: an index of the members' definitions, and
// no archive at all when a member is not an object.
TEST(runtime_archive, indexes_members_and_refuses_non_objects) {
  std::string writer = harness::bin_dir() + "/../platform-runtime/write-archive";
  if (!harness::file_exists(writer) || !harness::have_clang()) GTEST_SKIP() << "no writer or clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "a.c", "int alpha(void) { return 1; } int counter;");
  // b.o only refers to alpha. The row with b alone checks that such an undefined reference stays
  // out of the index.
  std::string b = harness::compile(dir, "b.c", "extern int alpha(void); int beta(void) { return alpha(); }");
  std::string text = dir.write("notes.txt", "not an object\n");
  ASSERT_FALSE(a.empty() || b.empty());
  struct row {
    std::vector<std::string> members;
    int status;
    std::vector<std::string> indexed, not_indexed;
  };
  const row rows[] = {
      {{a, b}, 0, {"alpha", "counter", "beta"}, {}},
      {{b}, 0, {"beta"}, {"alpha"}},
      {{a, text}, 1, {}, {}},
      {{a, dir.file("missing.o")}, 1, {}, {}},
      {{}, 2, {}, {}},
  };
  for (const row& r : rows) {
    std::string out = dir.file("lib.a");
    // The previous row's archive must go first, or the existence check below would see it.
    unlink(out.c_str());
    std::vector<std::string> argv = {writer, out};
    argv.insert(argv.end(), r.members.begin(), r.members.end());
    harness::Run_result res = harness::run(argv);
    SCOPED_TRACE(r.members.size());
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(harness::file_exists(out), r.status == 0);
    EXPECT_FALSE(harness::file_exists(out + ".tmp"));
    if (r.status != 0) continue;
    std::string img = harness::read_file(out);
    ASSERT_EQ(img.substr(0, 8), "!<arch>\n");
    // The index is the first member, named "/", with the names at its end.
    ASSERT_EQ(img.substr(8, 2), "/ ");
    // A member header is 60 bytes with its size as ten decimal characters at offset 48, and it
    // follows the 8-byte magic. stoul stops at the blanks that pad the field.
    size_t size = std::stoul(img.substr(8 + 48, 10));
    std::string index = img.substr(8 + 60, size);
    // The terminating zero is part of the search, so a longer name that merely starts with this
    // one does not match.
    auto names = [&](const std::string& name) { return index.find(name + '\0') != std::string::npos; };
    for (const std::string& n : r.indexed) EXPECT_TRUE(names(n)) << n;
    for (const std::string& n : r.not_indexed) EXPECT_FALSE(names(n)) << n;
  }
}

}  // namespace
