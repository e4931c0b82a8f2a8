/*
 * Checks string joining, formatted allocation, path splitting, relocation of an install prefix and
 * the raising of the stack limit. Strings returned on the heap are freed by the test that asked
 * for them. The prefix test changes PATH and the working directory, which belong to the whole
 * process, and puts both back.
 */
#include "driver-support/strutil.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

// Turns a variable argument list into the va_list that the estimator takes.
int estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf_size_estimate(format, args);
  va_end(args);
  return n;
}

TEST(Strutil, Concat) {
  char* s = concat("ab", "", "cd", nullptr);
  EXPECT_STREQ(s, "abcd");
  // The string being replaced is also an input, so it must be read before it is released.
  s = concat_replace(s, s, "!", nullptr);
  EXPECT_STREQ(s, "abcd!");
  free(s);
  char* e = concat(nullptr);
  EXPECT_STREQ(e, "");
  free(e);
  EXPECT_EQ(concat_total_length(nullptr), 0u);
  char buf[16];
  // The caller provides the shared buffer; "xyz" and its terminator need 4 of the 16 bytes.
  concat_buffer = buf;
  EXPECT_STREQ(concat_into_shared_buffer("x", "yz", nullptr), "xyz");
  char* d = xstrdup_bounded("abcdef", 3);
  EXPECT_STREQ(d, "abc");
  free(d);
  d = xstrdup_bounded("abcdef", 10);
  EXPECT_STREQ(d, "abcdef");
  free(d);
}

TEST(Strutil, SizeEstimateAndBoundedFormatting) {
  // The estimate is the format length plus 1, plus 30 for this conversion: 2 + 1 + 30 = 33. The
  // string case adds its 3 characters.
  EXPECT_EQ(estimate("%d", 5), 33);
  EXPECT_EQ(estimate("%s", "abc"), 36);
  EXPECT_EQ(estimate("%.2f", 1.0), 344);
  EXPECT_EQ(estimate("%%"), 33);
  // A negative width from the arguments counts by its magnitude, 7.
  EXPECT_EQ(estimate("%*d", -7, 1), 3 + 1 + 7 + 30 + 0);
  // A 64-bit value wider than any estimate of its conversion still formats
  // whole: the block is sized by the formatter.
  char* s = xprintf_alloc("%llu|%llu|%s", 18446744073709551615ull, 18446744073709551615ull,
                          std::string(500, 'x').c_str());
  EXPECT_EQ(std::string(s), "18446744073709551615|18446744073709551615|" + std::string(500, 'x'));
  free(s);
}

TEST(Strutil, PathComponents) {
  struct Case {
    const char* path;
    std::vector<std::string> parts;
  };
  // Each component keeps the separators that follow it, and leading ones form a component of their
  // own. An empty path gives an empty list, not a null one.
  std::vector<Case> cases = {
      {"/usr/bin/", {"/", "usr/", "bin/"}},
      {"//a//b", {"//", "a//", "b"}},
      {"prog", {"prog"}},
      {"", {}},
  };
  for (auto& c : cases) {
    int n = -1;
    char** list = path_split_components(c.path, &n);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i) got.push_back(list[i]);
    EXPECT_EQ(list[n], nullptr);
    EXPECT_EQ(got, c.parts) << c.path;
    path_components_free(list);
  }
}

TEST(Strutil, RelativePrefix) {
  // The two prefixes share "/usr/", so the result goes up one level from the program's own
  // directory and down into "lib/tools/".
  char* r = make_relative_prefix_nolinks("/opt/x/bin/prog", "/usr/bin/", "/usr/lib/tools/");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "/opt/x/bin/../lib/tools/");
  free(r);
  // Null results: the program is already in its configured place, the prefixes share no root, or
  // an argument is null.
  EXPECT_EQ(make_relative_prefix_nolinks("/usr/bin/prog", "/usr/bin/", "/usr/lib/"), nullptr);
  EXPECT_EQ(make_relative_prefix_nolinks("/opt/bin/prog", "/usr/bin/", "lib/"), nullptr);
  EXPECT_EQ(make_relative_prefix_nolinks("/opt/bin/prog", nullptr, "/lib/"), nullptr);

  // A bare name is looked up on PATH; an empty element is the current directory.
  harness::Temp_dir dir;
  std::string prog = dir.write("velmor-prog", "#!/bin/sh\n");
  chmod(prog.c_str(), 0755);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  std::string old_cwd = get_current_dir_name();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // The empty element between the two colons finds the program in the current directory, so the
  // result starts with "./".
  setenv("PATH", "/nonexistent::/bin", 1);
  r = make_relative_prefix_nolinks("velmor-prog", "/usr/bin/", "/usr/lib/");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "./../lib/");
  free(r);
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST(Strutil, RaiseStackLimit) {
  struct rlimit64 saved;
  ASSERT_EQ(getrlimit64(RLIMIT_STACK, &saved), 0);
  struct rlimit64 lim = {8ull << 20, 16ull << 20};
  // Raising a hard limit needs privilege, so the test cannot set up its 16 MiB when the present
  // one is lower.
  if (saved.rlim_max != RLIM64_INFINITY && saved.rlim_max < lim.rlim_max)
    GTEST_SKIP() << "hard stack limit too low";
  ASSERT_EQ(setrlimit64(RLIMIT_STACK, &lim), 0);
  // Asks for 64 MiB; the soft limit stops at the hard limit of 16 MiB.
  raise_stack_limit(64ull << 20);
  struct rlimit64 now;
  getrlimit64(RLIMIT_STACK, &now);
  EXPECT_EQ(now.rlim_cur, 16ull << 20);
  // Lowering a hard limit cannot be undone without privilege; the rest of
  // the suite runs in other processes.
}

}  // namespace
