// quib against the tests' ELF reader: every symbol, type letter and value
// of clang objects, of the members of the ARM C library's archive and of
// its shared library's dynamic symbols; demangled names against zindle;
// the formats, sorts, filters, archives and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

const char* const kSource = R"(
int counter = 7;
int zeroed;
int common_one[4];
static int hidden_count = 3;
const char text[] = "read-only";
__thread int tls_value = 1;
__thread int tls_zero;
extern int ext_value;
extern void ext_fn(void);
extern void weak_ref(void) __attribute__((weak));
int __attribute__((weak)) weak_def = 5;
static int local_fn(int x) { return x * hidden_count; }
int f(int x) { ext_fn(); if (weak_ref) weak_ref(); return local_fn(x) + counter + ext_value + tls_value; }
void __attribute__((weak)) weak_fn(void) {}
static int impl(void) { return 1; }
static void *resolve(void) { return (void *)impl; }
int chosen(void) __attribute__((ifunc("resolve")));
)";

Run_result quib(const std::vector<std::string>& args, const Run_options& opts = {}) {
  std::vector<std::string> argv = {"quib"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, opts);
}

// The letter and value the symbol lister must show for an ELF symbol.
char expected_letter(const Mini_elf& e, const Elf_symbol& s) {
  unsigned shndx = s.sym.st_shndx;
  unsigned bind = s.bind(), type = s.type();
  if (shndx == elf::SHN_COMMON) return 'C';
  if (shndx == elf::SHN_UNDEF) {
    if (bind == elf::STB_WEAK) return type == elf::STT_OBJECT ? 'v' : 'w';
    return 'U';
  }
  if (type == 10) return 'i';  // indirect function
  if (bind == elf::STB_WEAK) return type == elf::STT_OBJECT ? 'V' : 'W';
  if (bind == 10) return 'u';  // unique global
  char c;
  if (shndx == elf::SHN_ABS) {
    c = 'a';
  } else {
    const elf::Shdr& h = e.sections().at(shndx).hdr;
    if (h.sh_flags & elf::SHF_EXECINSTR) c = 't';
    else if (!(h.sh_flags & elf::SHF_ALLOC)) c = h.sh_type == elf::SHT_NOBITS ? '?' : 'n';
    else if (h.sh_type == elf::SHT_NOBITS) c = 'b';
    else if (!(h.sh_flags & elf::SHF_WRITE)) c = 'r';
    else c = 'd';
  }
  return bind == elf::STB_GLOBAL ? char(toupper(c)) : c;
}

// "name letter value" for every symbol a default listing shows: section,
// file and ARM special ("$...") symbols are hidden; undefined symbols show
// no value; Thumb functions show their address without the Thumb bit.
std::vector<std::string> expected_lines(const Mini_elf& e, bool dynamic) {
  std::vector<std::string> lines;
  std::vector<Elf_symbol> syms = e.symbols(dynamic);
  for (size_t i = 1; i < syms.size(); ++i) {
    const Elf_symbol& s = syms[i];
    if (s.type() == elf::STT_SECTION || s.type() == elf::STT_FILE) continue;
    if (!s.name.empty() && s.name[0] == '$') continue;
    char letter = expected_letter(e, s);
    uint64_t value = s.sym.st_value;
    if (e.header().e_machine == elf::EM_ARM && (s.type() == elf::STT_FUNC || s.type() == 10)) value &= ~uint64_t(1);
    // A common symbol shows its size.
    if (letter == 'C') value = s.sym.st_size;
    char buf[64];
    if (letter == 'U' || letter == 'w' || letter == 'v') snprintf(buf, sizeof buf, " %c -", letter);
    else snprintf(buf, sizeof buf, e.is64() ? " %c %016llx" : " %c %08llx", letter, (unsigned long long)value);
    lines.push_back(s.name + buf);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The same triples from bsd lines ("<prefix><value or blanks> <letter> <name>"),
// grouped by the text before the symbol (the -A prefix).
std::map<std::string, std::vector<std::string>> listed_lines(const std::string& out, size_t prefix_colons) {
  std::map<std::string, std::vector<std::string>> by_file;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = 0;
    for (size_t i = 0; i < prefix_colons; ++i) at = line.find(':', at) + 1;
    std::string key = line.substr(0, at);
    std::string rest = line.substr(at);
    if (rest.size() < 11) continue;
    size_t width = rest.find(' ', rest.find_first_not_of(' ') == 0 ? 0 : 8);
    if (rest.compare(0, 16, std::string(16, ' ')) == 0) width = 16;
    else if (rest.compare(0, 8, std::string(8, ' ')) == 0) width = 8;
    if (rest.size() < width + 3) continue;
    std::string value = rest.substr(0, width);
    char letter = rest[width + 1];
    std::string name = rest.substr(width + 3);
    by_file[key].push_back(name + " " + letter + " " + (value.find_first_not_of(' ') == std::string::npos ? "-" : value));
  }
  for (auto& [k, v] : by_file) std::sort(v.begin(), v.end());
  return by_file;
}

// The members of a regular archive: name and bytes.
std::vector<std::pair<std::string, std::string>> archive_members(const std::string& image) {
  std::vector<std::pair<std::string, std::string>> members;
  std::string longnames;
  size_t at = 8;
  while (at + 60 <= image.size()) {
    std::string name = image.substr(at, 16);
    size_t size = std::stoul(image.substr(at + 48, 10));
    std::string data = image.substr(at + 60, size);
    at += 60 + size + (size & 1);
    if (name.rfind("// ", 0) == 0) {
      longnames = data;
      continue;
    }
    if (name.rfind("/ ", 0) == 0 || name.rfind("/SYM64/", 0) == 0) continue;
    if (name[0] == '/') {
      size_t off = std::stoul(name.substr(1));
      name = longnames.substr(off, longnames.find('\n', off) - off);
    }
    name = name.substr(0, name.find('/'));
    members.emplace_back(name, data);
  }
  return members;
}

std::string ar_member(const std::string& name, const std::string& data) {
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", data.size());
  return std::string(h, 60) + data + (data.size() % 2 ? "\n" : "");
}

TEST(Quib, ClangObjectsAgreeWithTheElfReader) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  for (Target t : {Target::arm, Target::thumb, Target::armeb, Target::x86_64}) {
    std::string obj = compile(dir, "f.c", kSource, t, {"-fcommon"});
    Mini_elf elf = Mini_elf::load(obj);
    ASSERT_EQ(elf.error(), "");
    Run_result r = quib({obj});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = expected_lines(elf, false);
    std::vector<std::string> got = listed_lines(r.out, 0)[""];
    EXPECT_EQ(got, want) << target_triple(t) << "\n" << r.out;
    // Letters the fixture must show.
    for (const char* line : {" D counter", " C zeroed", " C common_one", " R text", " D tls_value",
                             " B tls_zero", " U ext_value", " w weak_ref", " V weak_def", " t impl", " T f",
                             " W weak_fn", " i chosen"})
      EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << target_triple(t) << line;
  }
}

TEST(Quib, ArmCLibraryAgreesWithTheElfReader) {
  if (!have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  std::string lib = arm_libdir() + "/libc.a";
  Run_result r = quib({"-A", lib});
  EXPECT_EQ(r.status, 0);
  auto listed = listed_lines(r.out, 2);
  auto members = archive_members(read_file(lib));
  ASSERT_GT(members.size(), 1000u);
  size_t compared = 0;
  for (const auto& [name, data] : members) {
    Mini_elf elf(data);
    ASSERT_EQ(elf.error(), "") << name;
    std::vector<std::string> want = expected_lines(elf, false);
    const std::vector<std::string>& got = listed[lib + ":" + name + ":"];
    EXPECT_EQ(got, want) << name;
    if (got != want) break;
    compared += want.size();
  }
  EXPECT_GT(compared, 5000u);

  // The archive index: every entry with the member its offset names.
  std::string image = read_file(lib);
  ASSERT_EQ(image.compare(8, 2, "/ "), 0);
  size_t map_size = std::stoul(image.substr(8 + 48, 10));
  std::string map = image.substr(8 + 60, map_size);
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(map[at])) << 24 | uint32_t(uint8_t(map[at + 1])) << 16 |
           uint32_t(uint8_t(map[at + 2])) << 8 | uint32_t(uint8_t(map[at + 3]));
  };
  uint32_t count = be32(0);
  size_t names_at = 4 + 4 * size_t(count);
  std::map<uint32_t, std::string> member_at;
  {
    size_t at = 8;
    std::string longnames;
    while (at + 60 <= image.size()) {
      std::string name = image.substr(at, 16);
      size_t size = std::stoul(image.substr(at + 48, 10));
      if (name.rfind("// ", 0) == 0) longnames = image.substr(at + 60, size);
      else if (name[0] == '/' && name[1] != ' ') {
        size_t off = std::stoul(name.substr(1));
        member_at[uint32_t(at)] = longnames.substr(off, longnames.find('\n', off) - off - 1);
      } else {
        member_at[uint32_t(at)] = name.substr(0, name.find('/'));
      }
      at += 60 + size + (size & 1);
    }
  }
  std::string want_index = "\nArchive index:\n";
  for (uint32_t i = 0; i < count; ++i) {
    std::string sym = map.c_str() + names_at;
    names_at += sym.size() + 1;
    want_index += sym + " in " + member_at[be32(4 + 4 * size_t(i))] + "\n";
  }
  r = quib({"-s", "-u", lib});
  EXPECT_EQ(r.out.substr(0, want_index.size()), want_index);
  EXPECT_GT(count, 2000u);

  // The dynamic symbols of the shared library.
  std::string so = arm_libdir() + "/libc.so.6";
  r = quib({"-D", so});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = listed_lines(r.out, 0)[""];
  std::vector<std::string> want = expected_lines(Mini_elf::load(so), true);
  EXPECT_GT(want.size(), 2000u);
  EXPECT_EQ(got, want);
  // Its versions: a default version with "@@", the others with "@".
  r = quib({"-D", "--with-symbol-versions", so});
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n[0-9a-f]{8} T memcpy@@GLIBC_2\\.4\n|\n[0-9a-f]{8} i memcpy@@GLIBC_2\\.4\n")))
      << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find(" U _dl_argv@GLIBC_PRIVATE\n"), std::string::npos);
  // Its normal symbol table is gone.
  r = quib({so});
  EXPECT_EQ(r.err, "quib: " + so + ": no symbols\n");
}

TEST(Quib, DemangledNamesEqualTheFilters) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "c.cc", R"(
namespace geo { struct Point { int x, y; int sum() const; Point operator+(const Point&) const; }; }
int geo::Point::sum() const { return x + y; }
geo::Point geo::Point::operator+(const geo::Point& o) const { return {x + o.x, y + o.y}; }
template <typename T> T twice(T v) { return v + v; }
template int twice<int>(int);
template double twice<double>(double);
int (*pick(int n))(int) { return n ? twice<int> : nullptr; }
extern "C" int plain_c(void) { return 1; }
)");
  Run_result raw = quib({"-p", obj});
  Run_result demangled = quib({"-p", "-C", obj});
  ASSERT_EQ(raw.status, 0);
  std::vector<std::string> args = {"zindle"};
  std::istringstream in(raw.out);
  std::string line, prefixes;
  std::vector<std::string> prefix;
  while (std::getline(in, line)) {
    prefix.push_back(line.substr(0, 11));
    args.push_back(line.substr(11));
  }
  Run_result filtered = run(args);
  std::istringstream fin(filtered.out);
  std::string expected;
  for (size_t i = 0; std::getline(fin, line); ++i) expected += prefix.at(i) + line + "\n";
  EXPECT_EQ(demangled.out, expected);
  EXPECT_NE(demangled.out.find(" T geo::Point::sum() const\n"), std::string::npos) << demangled.out;
  EXPECT_NE(demangled.out.find(" T plain_c\n"), std::string::npos);
  // The same through the standard input filter.
  EXPECT_EQ(run({"zindle"}, {.stdin_text = raw.out}).out, demangled.out);
}

TEST(Quib, FormatsSortsAndFilters) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string a = compile(dir, "a.c", "int big[100]; int small_one; char mid[10];\nint fa(void) { return 0; }\nextern int und;\nint ga(void) { return und; }\n");
  std::string b = compile(dir, "b.c", "int bfn(void) { return 1; }\n", Target::x86_64);
  dir.write("lib.a", "!<arch>\n" + ar_member("a.o/", read_file(a)) + ar_member("b.o/", read_file(b)));
  Run_options in_dir{.cwd = dir.path()};
  struct Row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"a.o"}, "00000000 B big\n00000000 T fa\n00000008 T ga\n00000194 B mid\n00000190 B small_one\n         U und\n"},
      {{"-n", "a.o"}, "         U und\n00000000 B big\n00000000 T fa\n00000008 T ga\n00000190 B small_one\n00000194 B mid\n"},
      {{"-n", "-r", "a.o"}, "00000194 B mid\n00000190 B small_one\n00000008 T ga\n00000000 T fa\n00000000 B big\n         U und\n"},
      {{"-u", "a.o"}, "         U und\n"},
      {{"--defined-only", "-g", "-r", "a.o"}, "00000190 B small_one\n00000194 B mid\n00000008 T ga\n00000000 T fa\n00000000 B big\n"},
      {{"--size-sort", "a.o"}, "00000004 B small_one\n00000008 T fa\n0000000a B mid\n00000014 T ga\n00000190 B big\n"},
      {{"--size-sort", "-S", "-r", "a.o"},
       "00000000 00000190 B big\n00000008 00000014 T ga\n00000194 0000000a B mid\n00000000 00000008 T fa\n00000190 00000004 B small_one\n"},
      {{"-S", "-u", "a.o"}, "         U und\n"},
      {{"-P", "-g", "a.o"}, "big B 00000000 00000190\nfa T 00000000 00000008\nga T 00000008 00000014\nmid B 00000194 0000000a\nsmall_one B 00000190 00000004\nund U         \n"},
      {{"-t", "o", "-u", "-g", "--defined-only", "a.o"}, ""},
      {{"-t", "d", "--size-sort", "a.o"}, "00000004 B small_one\n00000008 T fa\n00000010 B mid\n00000020 T ga\n00000400 B big\n"},
      {{"-A", "lib.a"}, "lib.a:a.o:00000000 B big\nlib.a:a.o:00000000 T fa\nlib.a:a.o:00000008 T ga\nlib.a:a.o:00000194 B mid\n"
                        "lib.a:a.o:00000190 B small_one\nlib.a:a.o:         U und\nlib.a:b.o:0000000000000000 T bfn\n"},
      {{"lib.a"}, "\na.o:\n00000000 B big\n00000000 T fa\n00000008 T ga\n00000194 B mid\n00000190 B small_one\n         U und\n"
                  "\nb.o:\n0000000000000000 T bfn\n"},
      {{"-P", "-A", "-u", "lib.a", "b.o"}, "lib.a[a.o]: und U         \n"},
      {{"-f", "posix", "-u", "lib.a"}, "lib.a[a.o]:\nund U         \nlib.a[b.o]:\n"},
      {{"a.o", "b.o"}, "\na.o:\n00000000 B big\n00000000 T fa\n00000008 T ga\n00000194 B mid\n00000190 B small_one\n         U und\n"
                       "\nb.o:\n0000000000000000 T bfn\n"},
      {{"-s", "-u", "lib.a"}, "\na.o:\n         U und\n\nb.o:\n"},
      {{"-f", "sysv", "-u", "b.o", "a.o"},
       "\n\nUndefined symbols from b.o:\n\nName                  Value           Class        Type         Size             Line  Section\n\n"
       "\n\nUndefined symbols from a.o:\n\nName                  Value   Class        Type         Size     Line  Section\n\n"
       "und                 |        |   U  |            NOTYPE|        |     |*UND*\n"},
      {{"--format=sysv", "-g", "--defined-only", "b.o"},
       "\n\nSymbols from b.o:\n\nName                  Value           Class        Type         Size             Line  Section\n\n"
       "bfn                 |0000000000000000|   T  |              FUNC|0000000000000006|     |.text\n"},
  };
  for (const Row& row : rows) {
    Run_result r = quib(row.args, in_dir);
    std::string what;
    for (const std::string& s : row.args) what += s + " ";
    EXPECT_EQ(r.out, row.out) << what;
    EXPECT_EQ(r.status, 0) << what << r.err;
  }
}

TEST(Quib, LineNumbersOfDefinedAndUndefinedSymbols) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    std::string obj = compile(dir, "l.c", "extern int e(int);\nint g;\nint f(int x) {\n  return e(x) + g;\n}\n",
                              Target::arm, {"-g", version});
    Run_result r = quib({"-l", obj});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("         U e\t.*/l\\.c:4\n00000000 T f\t.*/l\\.c:3\n"
                                                   "00000000 B g\t.*/l\\.c:2\n")))
        << version << "\n" << r.out;
  }
}

TEST(Quib, CommandLineAndBrokenInput) {
  std::string bad_member = "!<arch>\n" + ar_member("x.o/", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(20, '\0'));
  std::string cut_archive =
      "!<arch>\n" + ar_member("x.o/", std::string(100, 'x')) + ar_member("y.o/", std::string(100, 'y')).substr(0, 90);
  std::vector<Program_case> cases = {
      {.name = "help", .args = {"--help"}, .out = contains("Usage: quib [option(s)] [file(s)]\n List symbols in [file(s)] (a.out by default).\n"),
       .err = exact("")},
      {.name = "unknown option", .args = {"--bogus"}, .status = 1, .out = exact(""), .err = contains("Usage: quib")},
      {.name = "version", .args = {"-V"}, .out = contains("Ovek quib (Ovek Morvane)")},
      {.name = "no a.out", .status = 1, .err = exact("quib: 'a.out': No such file\n")},
      {.name = "two missing and a good one", .args = {"{dir}/x", "{dir}/y", "{dir}/t"}, .status = 3,
       .files = {{"t", "text file"}}},
      {.name = "not an object", .args = {"{dir}/t"}, .status = 1, .err = matches("quib: .*/t: file format not recognized\n"),
       .files = {{"t", "text file"}}},
      {.name = "bad radix", .args = {"-t", "z"}, .status = 1, .err = exact("quib: z: invalid radix\n")},
      {.name = "bad format", .args = {"-f", "xml"}, .status = 1, .err = exact("quib: xml: invalid output format\n")},
      {.name = "bad -X", .args = {"-X", "64"}, .status = 1, .err = exact("quib: Only -X 32_64 is supported\n")},
      {.name = "bad style", .args = {"--demangle=klingon"}, .status = 1,
       .err = exact("quib: unknown demangling style `klingon'\n")},
      {.name = "size sort with undefined", .args = {"--size-sort", "-u", "{dir}/t"}, .status = 0,
       .err = exact("quib: Using the --size-sort and --undefined-only options together\n"
                    "quib: will produce no output, since undefined symbols have no size.\n"),
       .files = {{"t", "text file"}}},
      {.name = "corrupt member", .args = {"{dir}/bad.a"}, .status = 0, .err = matches("quib: x.o: .*\n"),
       .files = {{"bad.a", bad_member}}},
      {.name = "cut archive", .args = {"{dir}/cut.a"}, .status = 1, .err = matches("quib: x.o: file format not recognized\nquib: .*cut.a: malformed archive\n"),
       .files = {{"cut.a", cut_archive}}},
      {.name = "empty", .args = {"{dir}/e"}, .status = 1, .err = exact(""), .files = {{"e", ""}}},
      // A thin archive whose member is the archive itself: the error counts.
      {.name = "thin archive naming itself", .args = {"-s", "{dir}/self.a"}, .status = 1,
       .err = matches("quib: .*self.a: file format not recognized\n"),
       .files = {{"self.a", "!<thin>\n" + ar_member("self.a/", std::string(100, 'x')).substr(0, 60)}}},
  };
  check_program_cases("quib", cases);
}

TEST(Quib, TruncatedObjectsNeverCrash) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string image = read_file(compile(dir, "f.c", kSource));
  for (size_t cut : {size_t(20), size_t(52), image.size() / 3, image.size() / 2, image.size() - 40, image.size() - 1}) {
    dir.write("cut.o", image.substr(0, cut));
    Run_result r = quib({dir.file("cut.o")});
    EXPECT_EQ(r.signal, 0) << cut;
    EXPECT_NE(r.err, "") << cut;
    EXPECT_EQ(r.status, 1) << cut << r.err;
  }
}

TEST(Quib, WrapperFindsTheListerAndItsPlugin) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "f.c", "int f(void) { return 0; }\n");
  // Found beside the compiler collection's tools, not through PATH.
  Run_result r = run({bin_dir() + "/halc-quib", obj}, {.env = {{"PATH", "/nonexistent"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "00000000 T f\n");
}

}  // namespace
