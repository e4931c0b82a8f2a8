#include "driver-support/rx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One case: compile flags, pattern, subject, then either the expected error
// text of compilation, "nomatch", or the registers as "s,e s,e ..."
// (-1,-1 for a group that did not take part).
struct Posix_case {
  int cflags;
  const char* pattern;
  const char* subject;
  const char* expect;
  int eflags = 0;
};

std::string run_posix(const Posix_case& c) {
  rx_pattern p;
  int err = rx_posix_compile(&p, c.pattern, c.cflags);
  std::string out;
  if (err != 0) {
    char buf[100];
    rx_posix_error(err, &p, buf, sizeof buf);
    out = buf;
  } else {
    rx_match_offsets m[4];
    if (rx_posix_exec(&p, c.subject, 4, m, c.eflags) != 0) {
      out = "nomatch";
    } else {
      size_t groups = p.group_count + 1 < 4 ? p.group_count + 1 : 4;
      for (size_t i = 0; i < groups; ++i) {
        if (i) out += " ";
        out += std::to_string(m[i].start) + "," + std::to_string(m[i].end);
      }
      for (size_t i = groups; i < 4; ++i)
        if (m[i].start != -1 || m[i].end != -1) out += " extra-set";
    }
  }
  rx_posix_free(&p);
  return out;
}

constexpr int E = REG_EXTENDED;
const char* const version = "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$";

TEST(Rx, PosixTable) {
  std::vector<Posix_case> cases = {
      // The driver's version expression.
      {E, version, "12", "0,2 0,2 -1,-1 -1,-1"},
      {E, version, "4.10.2", "0,6 0,1 4,6 5,6"},
      {E, version, "1.0.5", "0,5 0,1 3,5 4,5"},
      {E, version, "", "nomatch"},
      {E, version, "07", "nomatch"},
      {E, version, "1.", "nomatch"},
      {E, version, ".1", "nomatch"},
      {E, version, "1..2", "nomatch"},
      // Basic syntax: + is literal, \+ is one or more.
      {0, "a+", "aa+", "1,3"},
      {0, "a\\+", "baaa", "1,4"},
      {0, "a\\{2\\}", "aaa", "0,2"},
      {0, "\\(ab\\)\\1", "xabab", "1,5 1,3"},
      {0, "\\(a\\)*", "aaa", "0,3 2,3"},
      // Longest match at the leftmost position.
      {E, "(a|ab)(c|bcd)", "abcd", "0,4 0,1 1,4"},
      {E, "(a*)*", "b", "0,0 0,0"},
      {E, "(a*)*", "aa", "0,2 0,2"},
      {E, "(a*)+b", "aab", "0,3 0,2"},
      {E, "(a|b)*c", "abac", "0,4 2,3"},
      {E, "x(a|bc)*y", "xabcay", "0,6 4,5"},
      {E, "a{2,3}", "aaaa", "0,3"},
      {E, "a{,2}b", "aaab", "1,4"},
      {E, "(ab){2}", "ababab", "0,4 2,4"},
      {E, "(a*){2,}b", "b", "0,1 0,0"},
      {E, "a{0}b", "ab", "1,2"},
      {E, "[[:digit:]]+", "ab123c", "2,5"},
      {E, "[^a-c]+", "abcxyz", "3,6"},
      {E, "[]a]+", "]]a", "0,3"},
      {E, "[a-]+", "-a-", "0,3"},
      {E, ".*\n", "ab\ncd\n", "0,6"},
      {E | REG_NEWLINE, ".*\n", "ab\ncd\n", "0,3"},
      {E | REG_NEWLINE, "[^x]*", "ab\ncd", "0,2"},
      {E, "a)", "a)", "0,2"},
      {E, "\\<b", "ab b", "3,4"},
      {E, "x\\b", "x y", "0,1"},
      // Case and line flags.
      {E | REG_ICASE, "AbC", "xaBc", "1,4"},
      {E | REG_ICASE, "[[:upper:]]+", "abC", "0,3"},
      {E | REG_NEWLINE, "^b", "a\nb", "2,3"},
      {E, "^b", "a\nb", "nomatch"},
      {E | REG_NEWLINE, "a.b", "a\nb", "nomatch"},
      {E, "a.b", "a\nb", "0,3"},
      {E | REG_NEWLINE, "a$", "a\nb", "0,1"},
      {E, "^a", "a", "nomatch", REG_NOTBOL},
      {E, "a$", "a", "nomatch", REG_NOTEOL},
      // Errors.
      {E, "(a", "", "Unmatched ( or \\("},
      {E, "*a", "", "Invalid preceding regular expression"},
      {E, "a{3,2}", "", "Invalid content of \\{\\}"},
      {E, "a{1", "", "Unmatched \\{"},
      {E, "a{1x}", "", "Invalid content of \\{\\}"},
      {E, "a{40000}", "", "Invalid content of \\{\\}"},
      {E, "[ab", "", "Unmatched [ or [^"},
      {E, "[[:nope:]]", "", "Invalid character class name"},
      {E, "[[:alpha", "", "Premature end of regular expression"},
      {E, "[[.ab.]]", "", "Invalid collation character"},
      {E, "a\\", "", "Trailing backslash"},
      {E, "[z-a]", "", "Invalid range end"},
      {0, "\\(a\\)\\2", "", "Invalid back reference"},
      {0, "a\\)", "", "Unmatched ( or \\("},
  };
  for (const auto& c : cases) EXPECT_EQ(run_posix(c), c.expect) << c.pattern << " on " << c.subject;
}

TEST(Rx, ErrorTextTruncation) {
  char buf[5];
  EXPECT_EQ(rx_posix_error(REG_NOMATCH, nullptr, buf, sizeof buf), 9u);
  EXPECT_STREQ(buf, "No m");
  EXPECT_EQ(rx_posix_error(RX_SUCCESS, nullptr, nullptr, 0), 8u);
}

TEST(Rx, NoSubAndFewerGroups) {
  rx_pattern p;
  ASSERT_EQ(rx_posix_compile(&p, version, REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(rx_posix_exec(&p, "3.14", 0, nullptr, 0), 0);
  EXPECT_EQ(rx_posix_exec(&p, "3.014", 0, nullptr, 0), REG_NOMATCH);
  rx_posix_free(&p);
}

TEST(Rx, ProgramSizeIsBounded) {
  // Each interval copy of the element needs room; a program past the limit
  // of signed 16-bit jumps is refused rather than wrapped.
  std::string big(40000, 'a');
  rx_pattern p;
  EXPECT_EQ(rx_posix_compile(&p, big.c_str(), REG_EXTENDED), RX_TOO_BIG);
  rx_posix_free(&p);
  std::string alts;
  for (int i = 0; i < 20000; ++i) alts += i ? "|x" : "x";
  EXPECT_EQ(rx_posix_compile(&p, alts.c_str(), REG_EXTENDED), RX_TOO_BIG);
  rx_posix_free(&p);
  // Just below the limit, long jumps still work.
  std::string fits = "(" + std::string(30000, 'b') + ")*c";
  ASSERT_EQ(rx_posix_compile(&p, fits.c_str(), REG_EXTENDED), 0);
  std::string subject = std::string(30000, 'b') + "c";
  rx_match_offsets m[2];
  ASSERT_EQ(rx_posix_exec(&p, subject.c_str(), 2, m, 0), 0);
  EXPECT_EQ(m[0].end, 30001);
  rx_posix_free(&p);
}

TEST(Rx, FailureStackIsBoundedOnTheHeap) {
  // Each iteration of a loop whose body may end anywhere keeps a failure
  // point; far past the bound the matcher gives up with -2 instead of
  // exhausting the stack.
  rx_set_syntax(RX_SYNTAX_POSIX_EXTENDED);
  rx_pattern p = {};
  ASSERT_EQ(rx_compile_pattern("(a|b)*c", 7, &p), nullptr);
  std::string subject(200000, 'a');
  EXPECT_EQ(rx_search(&p, subject.data(), static_cast<int>(subject.size()), 0, 0, nullptr), -2);
  // A simple loop drops its failure points and runs in constant space.
  rx_pattern q = {};
  ASSERT_EQ(rx_compile_pattern("a*c", 3, &q), nullptr);
  subject += "c";
  EXPECT_EQ(rx_match(&q, subject.data(), static_cast<int>(subject.size()), 0, nullptr), 200001);
  rx_posix_free(&p);
  rx_posix_free(&q);
  rx_set_syntax(0);
}

TEST(Rx, TwoPartSubjectsAndRegisters) {
  rx_set_syntax(RX_SYNTAX_POSIX_EXTENDED);
  rx_pattern p = {};
  p.fastmap = static_cast<char*>(malloc(256));
  ASSERT_EQ(rx_compile_pattern("l(lo w)or", 9, &p), nullptr);
  rx_registers regs = {0, nullptr, nullptr};
  const char a[] = "hello w", b[] = "orld";
  EXPECT_EQ(rx_search_2(&p, a, 7, b, 4, 0, 11, &regs, 11), 2);
  ASSERT_GE(regs.count, 30u);
  EXPECT_EQ(regs.start[0], 2);
  EXPECT_EQ(regs.end[0], 9);
  EXPECT_EQ(regs.start[1], 3);
  EXPECT_EQ(regs.end[1], 7);
  EXPECT_EQ(regs.start[2], -1);
  // The stop offset cuts the subject.
  EXPECT_EQ(rx_search_2(&p, a, 7, b, 4, 0, 11, nullptr, 8), -1);
  // Backward search from the end finds the last start.
  rx_pattern q = {};
  q.fastmap = static_cast<char*>(malloc(256));
  ASSERT_EQ(rx_compile_pattern("o", 1, &q), nullptr);
  EXPECT_EQ(rx_search(&q, "foo bo", 6, 6, -6, nullptr), 5);
  EXPECT_EQ(rx_match(&q, "foo", 3, 1, nullptr), 1);
  EXPECT_EQ(rx_match(&q, "foo", 3, 0, nullptr), -1);
  free(regs.start);
  free(regs.end);
  rx_posix_free(&p);
  rx_posix_free(&q);
  rx_set_syntax(0);
}

TEST(Rx, MinimalInterface) {
  EXPECT_STREQ(rx_comp(nullptr), "No previous regular expression");
  rx_set_syntax(RX_SYNTAX_POSIX_BASIC);
  EXPECT_EQ(rx_comp("b\\(c\\)*d"), nullptr);
  EXPECT_EQ(rx_comp(nullptr), nullptr);
  EXPECT_EQ(rx_exec("abccd"), 1);
  EXPECT_EQ(rx_exec("abce"), 0);
  EXPECT_STREQ(rx_comp("a\\{1"), "Unmatched \\{");
  rx_set_syntax(0);
}

}  // namespace
