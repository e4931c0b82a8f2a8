// size: berkeley rows against the tests' ELF reader, totals against the
// sums of their rows (clang objects and the ARM C library), the sysv table,
// radixes, archives, status codes and messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// The object gets something for each berkeley column: counter is initialized data, table is 400
// zeroed bytes of bss, and the const array and the code of f both count as text.
const char* const kSource = R"(
int counter = 7;
int table[100];
const char text[] = "read-only";
int f(int x) { return x + counter + table[x]; }
)";

// Builds one archive member by hand. The fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes and the
// closing backtick and newline make 60; h has one byte more for the NUL. A longer name would push
// the end of the header out of the buffer.
std::string ar_member(const std::string& name, const std::string& data) {
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", data.size());
  // Member data of odd length gets a newline of padding, because the next header must start at an
  // even offset. The size field still gives the unpadded length.
  return std::string(h, 60) + data + (data.size() % 2 ? "\n" : "");
}

// dec and hex are the same sum read from two columns. name is the rest of the line, so it can hold
// spaces, as in "a.o (ex lib.a)".
struct Row {
  uint64_t text, data, bss, dec, hex;
  std::string name;
};

// The berkeley rows of an output (the header and any totals line included).
std::vector<Row> rows_of(const std::string& out) {
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Row r;
    char name[512];
    unsigned long long t, d, b, dec, hex;
    // The header line fails at the first number and is dropped. Numbers are read as decimal except
    // the fifth, so this suits only output in the default radix. The 511 leaves room for the NUL
    // in name.
    if (sscanf(line.c_str(), "%llu\t%llu\t%llu\t%llu\t%llx\t%511[^\n]", &t, &d, &b, &dec, &hex, name) == 6) {
      r = {t, d, b, dec, hex, name};
      rows.push_back(r);
    }
  }
  return rows;
}

// text / data / bss as the ELF reader sees the allocated sections.
Row expected_row(const std::string& path) {
  Mini_elf elf = Mini_elf::load(path);
  // Only text, data and bss are filled in; dec, hex and name stay zero or empty and must not be
  // compared.
  Row r{};
  for (const Elf_section& s : elf.sections()) {
    if (!(s.hdr.sh_flags & elf::SHF_ALLOC)) continue;
    // Read-only data counts as text even when it is not executable, matching the test on
    // OZMO_SEC_CODE and OZMO_SEC_READONLY in print_berkeley. A constant array therefore raises
    // text, not data.
    if ((s.hdr.sh_flags & elf::SHF_EXECINSTR) || !(s.hdr.sh_flags & elf::SHF_WRITE)) r.text += s.hdr.sh_size;
    else if (s.hdr.sh_type != elf::SHT_NOBITS) r.data += s.hdr.sh_size;
    else r.bss += s.hdr.sh_size;
  }
  return r;
}

void expect_totals_are_sums(const std::vector<Row>& rows) {
  // Needs at least one file row plus the totals row, which also keeps rows.back() valid. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(rows.size(), 2u);
  Row sum{};
  // Stops before the last row, which is the totals line and must not be added to its own sum.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(r.dec, r.text + r.data + r.bss) << r.name;
    EXPECT_EQ(r.hex, r.dec) << r.name;
    sum.text += r.text;
    sum.data += r.data;
    sum.bss += r.bss;
  }
  const Row& t = rows.back();
  EXPECT_EQ(t.name, "(TOTALS)");
  EXPECT_EQ(t.text, sum.text);
  EXPECT_EQ(t.data, sum.data);
  EXPECT_EQ(t.bss, sum.bss);
  EXPECT_EQ(t.dec, sum.text + sum.data + sum.bss);
}

TEST(Size, RowsAndTotalsOfClangObjectsAndArchives) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = compile(dir, "a.c", kSource);
  std::string b = compile(dir, "b.c", "static char buf[4096]; char *g(void) { return buf; }\n", Target::thumb);
  // The two objects are used again as members, so the archive rows must repeat the figures of the
  // plain files.
  std::string lib = dir.write("lib.a", "!<arch>\n" + ar_member("a.o/", read_file(a)) + ar_member("b.o/", read_file(b)));
  Run_result r = run({"size", "-t", "a.o", "b.o", "lib.a"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "   text\t   data\t    bss\t    dec\t    hex\tfilename\n");
  std::vector<Row> rows = rows_of(r.out);
  // Two plain files, two members and the totals line make five rows; the indexing below depends on
  // it.
  ASSERT_EQ(rows.size(), 5u) << r.out;
  const std::string names[] = {"a.o", "b.o", "a.o (ex lib.a)", "b.o (ex lib.a)"};
  for (int i = 0; i < 4; ++i) {
    // Even rows describe a.o and odd rows b.o, both as files and as members.
    Row want = expected_row(i % 2 ? b : a);
    EXPECT_EQ(rows[size_t(i)].name, names[i]);
    EXPECT_EQ(rows[size_t(i)].text, want.text) << names[i];
    EXPECT_EQ(rows[size_t(i)].data, want.data) << names[i];
    EXPECT_EQ(rows[size_t(i)].bss, want.bss) << names[i];
  }
  // A fixed number from the source, so this check does not depend on the ELF reader.
  EXPECT_EQ(rows[1].bss, 4096u);
  expect_totals_are_sums(rows);

  // The sysv table: every allocated and unallocated section, and a total
  // that is the sum of the rows.
  r = run({"size", "-A", "a.o"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0);
  // print_sysv prints two spaces between the file name and the colon.
  EXPECT_EQ(r.out.substr(0, 6), "a.o  :");
  std::istringstream in(r.out);
  std::string line;
  uint64_t sum = 0, total = 0;
  unsigned rows_seen = 0;
  Mini_elf elf = Mini_elf::load(a);
  while (std::getline(in, line)) {
    char name[256];
    unsigned long long size, addr;
    // Only section rows have a name and two numbers. The column titles fail at the first number,
    // and the Total row has just one number, so it falls through to the second pattern.
    if (sscanf(line.c_str(), "%255s %llu %llu", name, &size, &addr) == 3) {
      const Elf_section* s = elf.section(name);
      ASSERT_NE(s, nullptr) << name;
      EXPECT_EQ(s->hdr.sh_size, size) << name;
      sum += size;
      ++rows_seen;
    } else if (sscanf(line.c_str(), "Total %llu", &size) == 1) {
      total = size;
    }
  }
  // Without this, a table from which no row was parsed would pass the next check as 0 == 0.
  EXPECT_GT(rows_seen, 4u);
  EXPECT_EQ(total, sum);
  // Two newlines come from the end of print_sysv and the third from show_one_file.
  EXPECT_TRUE(r.out.size() > 2 && r.out.substr(r.out.size() - 3) == "\n\n\n") << r.out;

  // Common symbols count with --common.
  std::string c = compile(dir, "c.c", "int common_one[64];\n", Target::arm, {"-fcommon"});
  r = run({"size", "--common", "c.o"}, {.cwd = dir.path()});
  rows = rows_of(r.out);
  ASSERT_EQ(rows.size(), 1u) << r.out;
  // 64 ints of 4 bytes are 256. The value of a common symbol is its size, and common_size adds it
  // to bss.
  EXPECT_EQ(rows[0].bss, 256u);
  r = run({"size", "-A", "--common", "c.o"}, {.cwd = dir.path()});
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n\\*COM\\* +256 +0\n"))) << r.out;
}

TEST(Size, TotalsOfTheArmCLibrary) {
  if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Run_result r = run({"size", "-t", arm_libdir() + "/libc.a"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows = rows_of(r.out);
  // Guards against a run that stops early: the sums of a short list would still agree.
  EXPECT_GT(rows.size(), 1000u);
  expect_totals_are_sums(rows);
  r = run({"size", arm_libdir() + "/libc.so.6"});
  rows = rows_of(r.out);
  // Without -t there is no totals line, so one file gives exactly one row.
  ASSERT_EQ(rows.size(), 1u);
  Row want = expected_row(arm_libdir() + "/libc.so.6");
  EXPECT_EQ(rows[0].text, want.text);
  EXPECT_EQ(rows[0].data, want.data);
  EXPECT_EQ(rows[0].bss, want.bss);
}

TEST(Size, OptionsStatusAndMessages) {
  // The literal is split after \x7f because E is a hex digit and would be taken into the escape.
  // The 9 data bytes get one byte of padding, and the text after them stands where the next header
  // is expected.
  std::string broken = "!<arch>\n" + ar_member("x.o/", "\x7f" "ELF junk") + "garbage that is no header";
  // The status is that of the last failure, not the highest: an unrecognized file sets 3, and a
  // missing file after it sets 1. An empty file sets 1 with no message.
  std::vector<Program_case> cases = {
      {.name = "-h", .args = {"-h"}, .status = 1, .out = exact(""), .err = contains("Usage: size [option(s)] [file(s)]\n")},
      {.name = "--help", .args = {"--help"}, .out = contains("Usage: size [option(s)] [file(s)]\n"), .err = exact("")},
      {.name = "unknown option", .args = {"--bogus"}, .status = 1, .err = contains("Usage: size")},
      {.name = "bad radix", .args = {"--radix=12"}, .status = 1, .out = exact(""),
       .err = contains("size: Invalid radix: 12\n\nUsage: size")},
      {.name = "bad format", .args = {"--format=x"}, .status = 1,
       .err = contains("size: invalid argument to --format: x\nUsage: size")},
      {.name = "version", .args = {"-V"}, .out = contains("Ovek size (Ovek Morvane)")},
      {.name = "no a.out", .status = 1, .err = exact("size: 'a.out': No such file\n")},
      {.name = "not an object, then missing", .args = {"{dir}/t", "{dir}/nope"}, .status = 1,
       .err = matches("size: .*/t: file format not recognized\nsize: '.*/nope': No such file\n"),
       .files = {{"t", "text"}}},
      {.name = "not an object", .args = {"{dir}/t"}, .status = 3, .err = matches("size: .*/t: file format not recognized\n"),
       .files = {{"t", "text"}}},
      {.name = "empty file", .args = {"{dir}/e"}, .status = 1, .err = exact(""), .files = {{"e", ""}}},
      {.name = "directory", .args = {"{dir}"}, .status = 1, .err = matches("size: Warning: '.*' is a directory\n")},
      {.name = "broken archive", .args = {"{dir}/b.a"}, .status = 2, .err = matches("size: .*/b.a: .*\n"),
       .files = {{"b.a", broken}}},
  };
  check_program_cases("size", cases);
}

TEST(Size, Radixes) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = compile(dir, "a.c", kSource);
  Row want = expected_row(a);
  uint64_t sum = want.text + want.data + want.bss;
  char line[256];
  Run_result r = run({"size", "-o", "a.o"}, {.cwd = dir.path()});
  char text[32], data[32], bss[32];
  snprintf(text, sizeof text, "0%llo", (unsigned long long)want.text);
  snprintf(data, sizeof data, "0%llo", (unsigned long long)want.data);
  snprintf(bss, sizeof bss, "0%llo", (unsigned long long)want.bss);
  // The radix prefix appears only in the first three columns; 400 bytes of bss show as 0620, but
  // the sum has no leading 0 under the "oct" title.
  snprintf(line, sizeof line, "   text\t   data\t    bss\t    oct\t    hex\tfilename\n%7s\t%7s\t%7s\t%7llo\t%7llx\ta.o\n",
           text, data, bss, (unsigned long long)sum, (unsigned long long)sum);
  EXPECT_EQ(r.out, line);
  r = run({"size", "-x", "a.o"}, {.cwd = dir.path()});
  snprintf(text, sizeof text, "0x%llx", (unsigned long long)want.text);
  snprintf(data, sizeof data, "0x%llx", (unsigned long long)want.data);
  snprintf(bss, sizeof bss, "0x%llx", (unsigned long long)want.bss);
  // With -x the fourth column stays decimal under "dec", and only the first three change: 400
  // shows as 0x190.
  snprintf(line, sizeof line, "   text\t   data\t    bss\t    dec\t    hex\tfilename\n%7s\t%7s\t%7s\t%7llu\t%7llx\ta.o\n",
           text, data, bss, (unsigned long long)sum, (unsigned long long)sum);
  EXPECT_EQ(r.out, line);
}

}  // namespace
