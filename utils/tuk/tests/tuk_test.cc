// tuk and ixle against the tests' own archive reader, clang objects, the
// ARM C library's archive and hostile archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::contains;
using harness::exact;
using harness::matches;
using harness::Program_case;

// ------------------------------------------------------------ the tests' own archive reader

struct Ar_member {
  std::string name;
  long long mtime = 0;
  long uid = 0, gid = 0;
  unsigned mode = 0;
  size_t header_offset = 0;
  std::string data;  // empty for thin members
  size_t size = 0;
};

struct Ar_file {
  std::string error;
  bool thin = false;
  bool has_index = false;
  long long index_mtime = -1;
  std::vector<std::pair<std::string, size_t>> index;  // symbol, member header offset
  std::vector<Ar_member> members;
};

Ar_file read_ar(const std::string& image) {
  Ar_file a;
  if (image.compare(0, 8, "!<arch>\n") == 0)
    a.thin = false;
  else if (image.compare(0, 8, "!<thin>\n") == 0)
    a.thin = true;
  else
    return Ar_file{"bad magic"};
  std::string long_names;
  size_t off = 8;
  auto field = [&](size_t at, size_t n) {
    std::string f = image.substr(at, n);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    return f;
  };
  while (off < image.size()) {
    if (image.size() - off < 60 || image.compare(off + 58, 2, "`\n") != 0) return Ar_file{"bad header"};
    std::string name = field(off, 16);
    size_t size = std::stoul(field(off + 48, 10));
    size_t data = off + 60;
    bool special = name == "/" || name == "//";
    bool stored = !a.thin || special;
    if (stored && image.size() - data < size) return Ar_file{"truncated"};
    if (name == "/") {
      a.has_index = true;
      a.index_mtime = std::stoll(field(off + 16, 12));
      auto be32 = [&](size_t p) {
        return (static_cast<size_t>(static_cast<unsigned char>(image[p])) << 24) |
               (static_cast<size_t>(static_cast<unsigned char>(image[p + 1])) << 16) |
               (static_cast<size_t>(static_cast<unsigned char>(image[p + 2])) << 8) |
               static_cast<unsigned char>(image[p + 3]);
      };
      size_t n = be32(data);
      size_t names = data + 4 + 4 * n;
      for (size_t i = 0; i < n; ++i) {
        std::string s = image.c_str() + names;
        names += s.size() + 1;
        a.index.emplace_back(s, be32(data + 4 + 4 * i));
      }
    } else if (name == "//") {
      long_names = image.substr(data, size);
    } else {
      Ar_member m;
      if (name.size() > 1 && name[0] == '/') {
        size_t at = std::stoul(name.substr(1));
        size_t end = long_names.find('\n', at);
        m.name = long_names.substr(at, end - at);
      } else {
        m.name = name;
      }
      if (!m.name.empty() && m.name.back() == '/') m.name.pop_back();
      m.mtime = std::stoll(field(off + 16, 12));
      m.uid = std::stol(field(off + 28, 6));
      m.gid = std::stol(field(off + 34, 6));
      m.mode = static_cast<unsigned>(std::stoul(field(off + 40, 8), nullptr, 8));
      m.header_offset = off;
      m.size = size;
      if (stored) m.data = image.substr(data, size);
      a.members.push_back(m);
    }
    off = data + (stored ? size + (size & 1) : 0);
  }
  return a;
}

Ar_file read_ar_file(const std::string& path) { return read_ar(harness::read_file(path)); }

std::vector<std::string> names_of(const Ar_file& a) {
  std::vector<std::string> n;
  for (auto& m : a.members) n.push_back(m.name);
  return n;
}

// A member header for hand-made archives.
std::string header(const std::string& name, size_t size, unsigned mode = 0644, long mtime = 0) {
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12ld%-6d%-6d%-8o%-10zu`\n", name.c_str(), mtime, 0, 0, mode, size);
  return std::string(h, 60);
}
std::string member(const std::string& name, const std::string& data) {
  return header(name, data.size()) + data + (data.size() & 1 ? "\n" : "");
}

harness::Run_result tuk(const harness::Temp_dir& dir, std::vector<std::string> args, const std::string& in = "") {
  args.insert(args.begin(), "tuk");
  harness::Run_options o;
  o.cwd = dir.path();
  o.stdin_text = in;
  return harness::run(args, o);
}

// Defined global symbols of an object, by the tests' ELF reader.
std::set<std::string> defined_globals(const std::string& image) {
  harness::Mini_elf e(image);
  std::set<std::string> s;
  for (auto& y : e.symbols())
    if ((y.bind() == elf::STB_GLOBAL || y.bind() == elf::STB_WEAK) && y.sym.st_shndx != elf::SHN_UNDEF &&
        !y.name.empty())
      s.insert(y.name);
  return s;
}

struct Objects {
  harness::Temp_dir dir;
  std::vector<std::string> names;
};

// Three clang objects: a.o, b.o and one whose name needs the long-name table.
void make_objects(Objects& o) {
  harness::compile(o.dir, "a.c", "int foo(int x) { return x + 1; }\nint counter = 3;\nint common_thing;\n",
                   harness::Target::arm, {"-fcommon"});
  harness::compile(o.dir, "b.c", "static int s(void) { return 7; }\nint bar(int x) { return x * s(); }\n");
  harness::compile(o.dir, "a_rather_long_member_name.c",
                   "extern int foo(int);\n__attribute__((weak)) int baz(void) { return foo(1); }\n");
  o.names = {"a.o", "b.o", "a_rather_long_member_name.o"};
}

// ------------------------------------------------------------ command lines and messages

TEST(tuk, messages_and_statuses) {
  std::string obj = "x";
  std::string lib = "!<arch>\n" + member("x.o/", "xx");
  std::vector<Program_case> cases = {
      {.name = "no arguments",
       .args = {},
       .status = 1,
       .out = exact(""),
       .err = matches("^Usage: tuk \\[emulation options\\] \\[-\\]\\{dmpqrstx\\}\\[abcDfilMNoPsSTuvV\\] \\[--plugin "
                      "<name>\\] \\[member-name\\] \\[count\\] archive-file file...\n       tuk -M \\[<mri-script\\]\n "
                      "commands:\n(.|\n)* emulation options: \n  No emulation specific options\ntuk: supported "
                      "targets: elf32-littlearm[^\n]*\n$")},
      {.name = "help",
       .args = {"--help"},
       .status = 0,
       .out = matches("^Usage: tuk (.|\n)*  --plugin <p> - load the specified plugin\n(.|\n)*Report bugs to "),
       .err = exact("")},
      {.name = "h", .args = {"h"}, .status = 0, .out = contains("  [T]          - make a thin archive\n")},
      {.name = "version", .args = {"--version"}, .status = 0, .out = matches("^Ovek tuk \\(Ovek Morvane\\) [0-9.]+\n")},
      {.name = "V", .args = {"V"}, .status = 0, .out = matches("^Ovek tuk \\(Ovek Morvane\\) ")},
      {.name = "response file",
       .args = {"@args"},
       .status = 0,
       .out = exact("x.o\n"),
       .err = exact(""),
       .files = {{"args", "t\n'lib.a'\n"}, {"lib.a", lib}}},
      {.name = "two operations",
       .args = {"-r", "-r", "lib.a", "x.o"},
       .status = 1,
       .err = exact("tuk: two different operation options specified\n")},
      {.name = "rt",
       .args = {"rt", "lib.a"},
       .status = 1,
       .err = exact("tuk: two different operation options specified\n")},
      {.name = "table of missing archive",
       .args = {"t", "missing.a"},
       .status = 9,
       .err = exact("tuk: missing.a: No such file or directory\n")},
      {.name = "no operation",
       .args = {"v", "lib.a"},
       .status = 1,
       .err = exact("tuk: no operation specified\n"),
       .files = {{"lib.a", lib}}},
      {.name = "u without r",
       .args = {"tu", "lib.a"},
       .status = 1,
       .err = exact("tuk: `u' is only meaningful with the `r' option.\n")},
      {.name = "u with D",
       .args = {"ruD", "lib.a", "x.o"},
       .status = 1,
       .err = exact("tuk: `u' is not meaningful with the `D' option.\n")},
      {.name = "N with r",
       .args = {"rN", "2", "lib.a"},
       .status = 1,
       .err = exact("tuk: `N' is only meaningful with the `x' and `d' options.\n")},
      {.name = "N without count", .args = {"xaN", "x.o"}, .status = 1, .err = exact("tuk: `N' missing value.\n")},
      {.name = "N zero",
       .args = {"xN", "0", "lib.a"},
       .status = 1,
       .err = exact("tuk: Value for `N' must be positive.\n")},
      // The position member is the first argument, so a missing one leaves none at all.
      {.name = "missing position", .args = {"rb"}, .status = 1, .err = contains("Usage: tuk ")},
      {.name = "no archive after key", .args = {"t"}, .status = 1, .err = contains("Usage: tuk ")},
      {.name = "unknown letter", .args = {"tZ", "lib.a"}, .status = 1, .err = contains("Usage: tuk ")},
      {.name = "creating",
       .args = {"r", "new.a"},
       .status = 0,
       .err = exact("tuk: creating new.a\n"),
       .expect_files = {{.path = "new.a", .contents = exact("!<arch>\n")}}},
      {.name = "quiet creating", .args = {"rc", "new.a"}, .status = 0, .err = exact("")},
      {.name = "not an archive",
       .args = {"t", "x.o"},
       .status = 1,
       .err = exact("tuk: x.o: file format not recognized\n"),
       .files = {{"x.o", "junk junk"}}},
      {.name = "missing member file",
       .args = {"r", "lib.a", "nothere.o"},
       .status = 1,
       .err = exact("tuk: nothere.o: No such file or directory\n"),
       .files = {{"lib.a", lib}},
       .expect_files = {{.path = "lib.a", .contents = exact(lib)}}},
      {.name = "move missing",
       .args = {"m", "lib.a", "y.o"},
       .status = 1,
       .err = exact("tuk: no entry y.o in archive lib.a!\n"),
       .files = {{"lib.a", lib}}},
      {.name = "table missing member",
       .args = {"t", "lib.a", "y.o", "x.o"},
       .status = 0,
       .out = exact("x.o\n"),
       .err = exact("no entry y.o in archive\n"),
       .files = {{"lib.a", lib}}},
      {.name = "u warning",
       .args = {"ru", "lib.a"},
       .status = 0,
       .err = exact("tuk: `u' modifier ignored since `D' is the default (see `U')\n"),
       .files = {{"lib.a", lib}}},
      {.name = "delete verbose",
       .args = {"dv", "lib.a", "y.o", "x.o"},
       .status = 0,
       .out = exact("No member named `y.o'\nd - x.o\n"),
       .files = {{"lib.a", lib}},
       .extra = [](const std::string& dir, const harness::Run_result&) {
         Ar_file a = read_ar_file(dir + "/lib.a");
         EXPECT_EQ(a.error, "");
         EXPECT_TRUE(a.members.empty());
       }},
      {.name = "print verbose",
       .args = {"pv", "lib.a"},
       .status = 0,
       .out = exact("\n<x.o>\n\nxx"),
       .files = {{"lib.a", lib}}},
      {.name = "thin x",
       .args = {"x", "thin.a"},
       .status = 1,
       .err = exact("tuk: `x' cannot be used on thin archives.\n"),
       .files = {{"thin.a", "!<thin>\n" + header("x.o/", 1)}, {"x.o", obj}}},
      {.name = "to thin",
       .args = {"rT", "lib.a", "x.o"},
       .status = 1,
       .err = exact("tuk: Cannot convert existing library lib.a to thin format\n"),
       .files = {{"lib.a", lib}, {"x.o", obj}}},
      {.name = "from thin",
       .args = {"r", "thin.a", "x.o"},
       .status = 1,
       .err = exact("tuk: Cannot convert existing thin library thin.a to normal format\n"),
       .files = {{"thin.a", "!<thin>\n" + header("x.o/", 1)}, {"x.o", obj}}},
  };
  harness::check_program_cases("tuk", cases);

  std::vector<Program_case> ixle_cases = {
      {.name = "usage",
       .args = {},
       .status = 1,
       .err =
           matches("^Usage: ixle \\[options\\] archive\n Generate an index to speed access to archives\n The options "
                   "are:\n  @<file>                      Read options from <file>\n(.|\n)*  -v --version          "
                   "       Print version information\nixle: supported targets: [^\n]*\n$")},
      {.name = "help", .args = {"-h"}, .status = 0, .out = contains("Report bugs to ")},
      {.name = "version", .args = {"--version"}, .status = 0, .out = matches("^Ovek ixle \\(Ovek Morvane\\) ")},
      {.name = "empty file then a good one",
       .args = {"empty.a", "lib.a"},
       .status = 1,
       .err = exact(""),
       .files = {{"empty.a", ""}, {"lib.a", lib}}},
      {.name = "missing file", .args = {"none.a"}, .status = 1, .err = exact("ixle: 'none.a': No such file\n")},
      {.name = "refresh without map",
       .args = {"-t", "lib.a"},
       .status = 1,
       .err = exact("ixle: lib.a: no archive map to update\n"),
       .files = {{"lib.a", lib}}},
  };
  harness::check_program_cases("ixle", ixle_cases);
}

// ------------------------------------------------------------ archives of clang objects

TEST(tuk, archives_of_compiler_objects) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Objects o;
  make_objects(o);
  const harness::Temp_dir& d = o.dir;
  std::vector<std::string> args = {"rcs", "lib.a"};
  args.insert(args.end(), o.names.begin(), o.names.end());
  ASSERT_EQ(tuk(d, args).status, 0);
  Ar_file a = read_ar_file(d.file("lib.a"));
  ASSERT_EQ(a.error, "");
  EXPECT_FALSE(a.thin);
  EXPECT_EQ(names_of(a), o.names);
  std::map<size_t, std::set<std::string>> index_by_member;
  for (auto& [sym, off] : a.index) index_by_member[off].insert(sym);
  for (auto& m : a.members) {
    EXPECT_EQ(m.data, harness::read_file(d.file(m.name))) << m.name;
    EXPECT_EQ(m.mtime, 0);
    EXPECT_EQ(m.uid, 0);
    EXPECT_EQ(m.mode, 0644u);
    EXPECT_EQ(index_by_member[m.header_offset], defined_globals(m.data)) << m.name;
  }
  EXPECT_EQ(index_by_member[a.members[0].header_offset], (std::set<std::string>{"common_thing", "counter", "foo"}));
  EXPECT_EQ(a.index_mtime, 0);

  // The same as the dashed options; deterministic archives are identical.
  args[0] = "-r";
  args.insert(args.begin() + 1, {"-c", "-s"});
  args[3] = "lib2.a";
  ASSERT_EQ(tuk(d, args).status, 0);
  EXPECT_EQ(harness::read_file(d.file("lib2.a")), harness::read_file(d.file("lib.a")));
  struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  utimensat(AT_FDCWD, d.file("a.o").c_str(), later, 0);
  ASSERT_EQ(tuk(d, {"rcsD", "lib3.a", "a.o", "b.o", "a_rather_long_member_name.o"}).status, 0);
  EXPECT_EQ(harness::read_file(d.file("lib3.a")), harness::read_file(d.file("lib.a")));
  // U keeps the real times and ids.
  ASSERT_EQ(tuk(d, {"rcsU", "libu.a", "a.o"}).status, 0);
  Ar_file u = read_ar_file(d.file("libu.a"));
  ASSERT_EQ(u.members.size(), 1u);
  EXPECT_EQ(u.members[0].mtime, 2000000000);
  EXPECT_EQ(static_cast<uid_t>(u.members[0].uid), getuid());
  EXPECT_GT(u.index_mtime, 0);

  // t and tv.
  harness::Run_result t = tuk(d, {"t", "lib.a"});
  EXPECT_EQ(t.out, "a.o\nb.o\na_rather_long_member_name.o\n");
  harness::Run_result tv = tuk(d, {"tv", "lib.a", "b.o"});
  char size_text[16];
  snprintf(size_text, sizeof size_text, "%6zu", a.members[1].size);
  EXPECT_EQ(tv.out, std::string("rw-r--r-- 0/0 ") + size_text + " Jan  1 00:00 1970 b.o\n");

  // S: no index; s on it afterwards, and ixle, make the same index again.
  ASSERT_EQ(tuk(d, {"rcS", "nosym.a", "a.o", "b.o", "a_rather_long_member_name.o"}).status, 0);
  EXPECT_FALSE(read_ar_file(d.file("nosym.a")).has_index);
  ASSERT_EQ(tuk(d, {"s", "nosym.a"}).status, 0);
  EXPECT_EQ(harness::read_file(d.file("nosym.a")), harness::read_file(d.file("lib.a")));
  ASSERT_EQ(tuk(d, {"rcS", "nosym2.a", "a.o", "b.o", "a_rather_long_member_name.o"}).status, 0);
  harness::Run_options o2;
  o2.cwd = d.path();
  ASSERT_EQ(harness::run({"ixle", "nosym2.a"}, o2).status, 0);
  EXPECT_EQ(harness::read_file(d.file("nosym2.a")), harness::read_file(d.file("lib.a")));
  // ixle -t on a deterministic archive leaves it as it was; -U stamps it.
  ASSERT_EQ(harness::run({"ixle", "-t", "nosym2.a"}, o2).status, 0);
  EXPECT_EQ(harness::read_file(d.file("nosym2.a")), harness::read_file(d.file("lib.a")));
  ASSERT_EQ(harness::run({"ixle", "-tU", "nosym2.a"}, o2).status, 0);
  EXPECT_GT(read_ar_file(d.file("nosym2.a")).index_mtime, 0);

  // d of __.SYMDEF drops the index with the member; alone it writes nothing.
  std::string before = harness::read_file(d.file("lib.a"));
  ASSERT_EQ(tuk(d, {"d", "lib.a", "__.SYMDEF"}).status, 0);
  EXPECT_EQ(harness::read_file(d.file("lib.a")), before);
  ASSERT_EQ(tuk(d, {"d", "lib2.a", "__.SYMDEF", "b.o"}).status, 0);
  Ar_file dl = read_ar_file(d.file("lib2.a"));
  EXPECT_FALSE(dl.has_index);
  EXPECT_EQ(names_of(dl), (std::vector<std::string>{"a.o", "a_rather_long_member_name.o"}));

  // Positions: ra / rb / m with a, and q appending a duplicate.
  ASSERT_EQ(tuk(d, {"rc", "pos.a", "a.o"}).status, 0);
  ASSERT_EQ(tuk(d, {"rb", "a.o", "pos.a", "b.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("pos.a"))), (std::vector<std::string>{"b.o", "a.o"}));
  ASSERT_EQ(tuk(d, {"ma", "a.o", "pos.a", "b.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("pos.a"))), (std::vector<std::string>{"a.o", "b.o"}));
  ASSERT_EQ(tuk(d, {"q", "pos.a", "a.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("pos.a"))), (std::vector<std::string>{"a.o", "b.o", "a.o"}));
  // r replaces the first a.o in place; mc replaces instead of moving.
  harness::write_file(d.file("a.o"), "new contents");
  ASSERT_EQ(tuk(d, {"rv", "pos.a", "a.o"}).out, "r - a.o\n");
  Ar_file p = read_ar_file(d.file("pos.a"));
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"a.o", "b.o", "a.o"}));
  EXPECT_EQ(p.members[0].data, "new contents");
  EXPECT_NE(p.members[2].data, "new contents");
  ASSERT_EQ(tuk(d, {"mc", "pos.a", "b.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("pos.a"))), (std::vector<std::string>{"a.o", "b.o", "a.o"}));

  // xN 2 takes the second a.o; x a.o a.o the first then the second.
  harness::Temp_dir x;
  harness::Run_options ox;
  ox.cwd = x.path();
  ASSERT_EQ(harness::run({"tuk", "xN", "2", d.file("pos.a"), "a.o"}, ox).status, 0);
  EXPECT_EQ(harness::read_file(x.file("a.o")), p.members[2].data);
  ASSERT_EQ(harness::run({"tuk", "xv", d.file("pos.a"), "a.o", "a.o"}, ox).out, "x - a.o\nx - a.o\n");
  EXPECT_EQ(harness::read_file(x.file("a.o")), p.members[2].data);
  ASSERT_EQ(harness::run({"tuk", "dN", "2", d.file("pos.a"), "a.o"}, ox).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("pos.a"))), (std::vector<std::string>{"a.o", "b.o"}));

  // ru with U: only a newer file replaces.
  ASSERT_EQ(tuk(d, {"rcU", "new.a", "b.o"}).status, 0);
  std::string b_old = harness::read_file(d.file("b.o"));
  harness::write_file(d.file("b.o"), "newer");
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, d.file("b.o").c_str(), old_times, 0);
  ASSERT_EQ(tuk(d, {"ruU", "new.a", "b.o"}).status, 0);
  EXPECT_EQ(read_ar_file(d.file("new.a")).members[0].data, b_old);
  utimensat(AT_FDCWD, d.file("b.o").c_str(), later, 0);
  ASSERT_EQ(tuk(d, {"ruU", "new.a", "b.o"}).status, 0);
  EXPECT_EQ(read_ar_file(d.file("new.a")).members[0].data, "newer");
}

TEST(tuk, thin_archives) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  Objects o;
  make_objects(o);
  const harness::Temp_dir& d = o.dir;
  mkdir(d.file("sub").c_str(), 0755);
  harness::compile(d, "sub/c.c", "int in_sub(void) { return 4; }\n");
  ASSERT_EQ(tuk(d, {"rcsT", "thin.a", "a.o", "sub/c.o"}).status, 0);
  std::string image = harness::read_file(d.file("thin.a"));
  Ar_file t = read_ar(image);
  ASSERT_EQ(t.error, "");
  EXPECT_TRUE(t.thin);
  EXPECT_EQ(names_of(t), (std::vector<std::string>{"a.o", "sub/c.o"}));
  EXPECT_LT(image.size(), 400u);  // the members' bytes are not in it
  std::set<std::string> syms;
  for (auto& s : t.index) syms.insert(s.first);
  EXPECT_EQ(syms, (std::set<std::string>{"common_thing", "counter", "foo", "in_sub"}));
  EXPECT_EQ(tuk(d, {"t", "thin.a"}).out, "a.o\nsub/c.o\n");
  EXPECT_EQ(tuk(d, {"p", "thin.a", "c.o"}).out, harness::read_file(d.file("sub/c.o")));
  // Adding to it keeps it thin; an archive added with T is flattened.
  ASSERT_EQ(tuk(d, {"rcs", "normal.a", "b.o"}).status, 0);
  ASSERT_EQ(tuk(d, {"rT", "thin.a", "a_rather_long_member_name.o", "normal.a"}).status, 0);
  Ar_file t2 = read_ar_file(d.file("thin.a"));
  EXPECT_TRUE(t2.thin);
  EXPECT_EQ(names_of(t2)[2], "a_rather_long_member_name.o");
}

// ------------------------------------------------------------ the ARM C library's archive

TEST(tuk, the_c_library_archive) {
  const std::string libc = "/usr/arm-linux-gnueabihf/lib/libc.a";
  if (access(libc.c_str(), R_OK) != 0) GTEST_SKIP() << "no ARM C library";
  Ar_file ref = read_ar_file(libc);
  ASSERT_EQ(ref.error, "");
  ASSERT_GT(ref.members.size(), 1000u);
  harness::Temp_dir d;
  std::string lib = d.file("libc.a");
  harness::write_file(lib, harness::read_file(libc));

  // t: every member, in order.
  harness::Run_result t = tuk(d, {"t", "libc.a"});
  ASSERT_EQ(t.status, 0) << t.err;
  std::string want;
  for (auto& m : ref.members) want += m.name + "\n";
  EXPECT_EQ(t.out, want);
  // tv: sizes and modes as stored.
  harness::Run_result tv = tuk(d, {"tv", "libc.a"});
  size_t line = 0, pos = 0;
  for (; pos < tv.out.size() && line < ref.members.size(); ++line) {
    size_t end = tv.out.find('\n', pos);
    std::string l = tv.out.substr(pos, end - pos);
    pos = end + 1;
    char sz[32];
    snprintf(sz, sizeof sz, " %6zu ", ref.members[line].size);
    EXPECT_NE(l.find(sz), std::string::npos) << l;
    EXPECT_EQ(l.substr(l.size() - ref.members[line].name.size()), ref.members[line].name);
  }
  EXPECT_EQ(line, ref.members.size());

  // x: every member's bytes; names that repeat leave the last one.
  harness::Temp_dir x;
  harness::Run_options ox;
  ox.cwd = x.path();
  ASSERT_EQ(harness::run({"tuk", "x", lib}, ox).status, 0);
  std::map<std::string, std::string> last;
  for (auto& m : ref.members) last[m.name] = m.data;
  for (auto& [name, data] : last) ASSERT_EQ(harness::read_file(x.file(name)), data) << name;

  // p of a few members, by name.
  const Ar_member& m1 = ref.members[ref.members.size() / 2];
  EXPECT_EQ(tuk(d, {"p", "libc.a", m1.name}).out, m1.data);

  // d: the member goes, everything else stays as it was.
  ASSERT_EQ(tuk(d, {"d", "libc.a", m1.name}).status, 0);
  Ar_file after = read_ar_file(lib);
  ASSERT_EQ(after.error, "");
  EXPECT_EQ(after.members.size(), ref.members.size() - 1);
  size_t k = 0;
  for (auto& m : ref.members) {
    if (&m == &m1) continue;
    ASSERT_EQ(after.members[k].name, m.name);
    ASSERT_EQ(after.members[k].data, m.data);
    ++k;
  }
  // The rewritten index names the same symbols for each remaining member.
  std::map<std::string, std::multiset<std::string>> ref_syms, new_syms;
  auto by_member = [](const Ar_file& a, std::map<std::string, std::multiset<std::string>>& out) {
    std::map<size_t, std::string> at;
    for (auto& m : a.members) at[m.header_offset] = m.name;
    for (auto& [s, off] : a.index) out[at[off]].insert(s);
  };
  by_member(ref, ref_syms);
  by_member(after, new_syms);
  ref_syms.erase(m1.name);
  EXPECT_EQ(new_syms, ref_syms);

  // m: the first member moves to the end.
  const Ar_member& first = after.members[0];
  ASSERT_EQ(tuk(d, {"m", "libc.a", first.name}).status, 0);
  Ar_file moved = read_ar_file(lib);
  ASSERT_EQ(moved.members.size(), after.members.size());
  EXPECT_EQ(moved.members.back().name, first.name);
  EXPECT_EQ(moved.members.back().data, first.data);
  EXPECT_EQ(moved.members[0].name, after.members[1].name);
}

// ------------------------------------------------------------ bad input

TEST(tuk, hostile_and_broken_archives) {
  harness::Temp_dir d;
  std::string good = "!<arch>\n" + member("x.o/", "xx") + member("y.o/", "yyy");
  harness::write_file(d.file("good.a"), good);
  // Long names: absolute, leading "..", ".." inside, and a plain one.
  std::vector<std::string> names = {"/etc/tuk-test-passwd", "../outside.o", "sub/../../up.o", "ok.o"};
  std::string long_names;
  std::vector<std::string> refs;
  for (auto& n : names) {
    refs.push_back("/" + std::to_string(long_names.size()));
    long_names += n + "/\n";
  }
  std::string hostile = "!<arch>\n" + member("//", long_names) + member(refs[0], "abs") + member(refs[1], "dotdot") +
                        member(refs[2], "mid") + member(refs[3], "fine");
  harness::write_file(d.file("hostile.a"), hostile);
  mkdir(d.file("work").c_str(), 0755);
  mkdir(d.file("work/sub").c_str(), 0755);

  harness::Run_options o;
  o.cwd = d.file("work");
  harness::Run_result r = harness::run({"tuk", "xv", "../hostile.a"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tuk: illegal pathname found in archive member: /etc/tuk-test-passwd\n"
            "tuk: illegal pathname found in archive member: ../outside.o\n"
            "tuk: illegal pathname found in archive member: sub/../../up.o\n");
  EXPECT_EQ(r.out, "x - ok.o\n");
  EXPECT_EQ(harness::read_file(d.file("work/ok.o")), "fine");
  EXPECT_FALSE(harness::file_exists("/etc/tuk-test-passwd"));
  EXPECT_FALSE(harness::file_exists(d.file("outside.o")));
  EXPECT_FALSE(harness::file_exists(d.file("up.o")));

  struct Broken {
    std::string name, image, message;
  } broken[] = {
      {"cut in a member", good.substr(0, good.size() - 2), "tuk: bad.a: malformed archive\n"},
      {"cut in a header", good.substr(0, 8 + 64 + 30), "tuk: bad.a: malformed archive\n"},
      {"bad size field", "!<arch>\n" + header("x.o/", 2).replace(48, 3, "1z2") + "xx",
       "tuk: bad.a: malformed archive\n"},
      {"bad header end", "!<arch>\n" + header("x.o/", 2).replace(58, 2, "!!") + "xx",
       "tuk: bad.a: malformed archive\n"},
      {"huge size", "!<arch>\n" + header("x.o/", 2).replace(48, 10, "9999999999") + "xx",
       "tuk: bad.a: malformed archive\n"},
      {"long name out of range", "!<arch>\n" + member("//", "a.o/\n") + member("/999", "xx"),
       "tuk: bad.a: malformed archive\n"},
      {"only magic cut", "!<arc", "tuk: bad.a: file format not recognized\n"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    harness::write_file(d.file("bad.a"), b.image);
    for (std::vector<std::string> args : {std::vector<std::string>{"t", "bad.a"},
                                          {"x", "bad.a"},
                                          {"p", "bad.a"},
                                          {"d", "bad.a", "x.o"},
                                          {"m", "bad.a", "x.o"},
                                          {"rs", "bad.a", "good.a"}}) {
      harness::Run_options ob;
      ob.cwd = d.path();
      args.insert(args.begin(), "tuk");
      harness::Run_result rb = harness::run(args, ob);
      EXPECT_EQ(rb.status, 1) << args[1];
      EXPECT_EQ(rb.signal, 0);
      EXPECT_EQ(rb.err, b.message) << args[1];
      EXPECT_EQ(harness::read_file(d.file("bad.a")), b.image) << args[1];
    }
  }

  // A failing run leaves the old archive and no temporary behind.
  harness::write_file(d.file("x.o"), "new");
  harness::Run_options og;
  og.cwd = d.path();
  harness::Run_result f = harness::run({"tuk", "r", "good.a", "x.o", "missing.o"}, og);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(harness::read_file(d.file("good.a")), good);
  harness::Run_result ls = harness::run({"sh", "-c", "ls"}, og);
  EXPECT_EQ(ls.out, "bad.a\ngood.a\nhostile.a\nwork\nx.o\n");
  // An extraction that fails on an existing file keeps that file.
  harness::write_file(d.file("work/x.o"), "mine");
  chmod(d.file("work/x.o").c_str(), 0444);
  if (geteuid() != 0) {
    harness::Run_result e = harness::run({"tuk", "x", "../good.a", "x.o"}, o);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "x.o: Permission denied\n");
    EXPECT_EQ(harness::read_file(d.file("work/x.o")), "mine");
  }
}

// ------------------------------------------------------------ archive scripts

TEST(tuk, archive_scripts) {
  std::string lib = "!<arch>\n" + member("m.o/", "mm") + member("n.o/", "nnn");
  std::vector<Program_case> cases = {
      {.name = "create addmod save",
       .args = {"-M"},
       .status = 0,
       .out = exact(""),
       .err = exact(""),
       .stdin_text = "CREATE lib.a\nADDMOD a.o b.o\nSAVE\nEND\n",
       .files = {{"a.o", "A"}, {"b.o", "BB"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             Ar_file a = read_ar_file(dir + "/lib.a");
             EXPECT_EQ(names_of(a), (std::vector<std::string>{"a.o", "b.o"}));
             EXPECT_EQ(a.members[1].data, "BB");
             EXPECT_FALSE(harness::file_exists(dir + "/tmp-lib.a"));
           }},
      {.name = "commas and continuation",
       .args = {"-M"},
       .status = 0,
       .out = exact(""),
       .stdin_text = "create lib.a\n* a comment\n; another\naddmod a.o,+\nb.o\nsave\n",
       .files = {{"a.o", "A"}, {"b.o", "BB"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             EXPECT_EQ(names_of(read_ar_file(dir + "/lib.a")), (std::vector<std::string>{"a.o", "b.o"}));
           }},
      {.name = "bare filename",
       .args = {"-M"},
       .status = 0,
       .out = exact("Syntax error in archive script, line 1\nSyntax error in archive script, line 1\n"),
       .stdin_text = "Addmod a.o\n"},
      {.name = "open alone on line 3",
       .args = {"-M"},
       .status = 0,
       .out = exact("Syntax error in archive script, line 4\n"),
       .stdin_text = "\n\nOPEN\n"},
      {.name = "errors too close together",
       .args = {"-M"},
       .status = 0,
       .out = exact("Syntax error in archive script, line 2\nSyntax error in archive script, line 4\n"),
       .err = exact(""),
       .stdin_text = "OPEN\nOPEN\nVERBOSE\nCLEAR (\n"},
      {.name = "help is not a command",
       .args = {"-M"},
       .status = 0,
       .out = exact("Syntax error in archive script, line 1\n"),
       .stdin_text = "HELP\n"},
      {.name = "delete without archive",
       .args = {"-M"},
       .status = 9,
       .err = exact("tuk: no open output archive\n"),
       .stdin_text = "DELETE x.o\nLIST\n"},
      {.name = "extract missing goes on",
       .args = {"-M"},
       .status = 0,
       .out = exact(""),
       .err = exact("tuk: can't find module file missing.o\n"),
       .stdin_text = "OPEN lib.a\nEXTRACT missing.o n.o\nEND\n",
       .files = {{"lib.a", lib}},
       .expect_files = {{.path = "n.o", .contents = exact("nnn")}, {.path = "tmp-lib.a", .exists = false}}},
      {.name = "addlib with a list",
       .args = {"-M"},
       .status = 0,
       .out = matches("^Current open archive is tmp-out.a\nrw-r--r-- 0/0      2 Jan  1 00:00 1970 m.o\n"
                      "rw-r--r-- [0-9]+/[0-9]+      3 [A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]+ [0-9]+ m.o\n$"),
       .stdin_text = "CREATE out.a\nADDMOD m.o\nADDLIB lib.a (m.o)\nLIST\nSAVE\n",
       .files = {{"lib.a", lib}, {"m.o", "own"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             Ar_file a = read_ar_file(dir + "/out.a");
             ASSERT_EQ(a.members.size(), 2u);
             EXPECT_EQ(a.members[0].data, "mm");
             EXPECT_EQ(a.members[1].data, "own");
           }},
      {.name = "open a non-archive",
       .args = {"-M"},
       .status = 9,
       .err = exact("tuk: file x.o is not an archive\n"),
       .stdin_text = "OPEN x.o\nSAVE\n",
       .files = {{"x.o", "nope"}}},
      {.name = "addmod missing",
       .args = {"-M"},
       .status = 9,
       .err = exact("tuk: can't open file none.o\n"),
       .stdin_text = "CREATE o.a\nADDMOD none.o\n"},
      {.name = "replace and delete",
       .args = {"-M"},
       .status = 0,
       .stdin_text = "OPEN lib.a\nREPLACE n.o\nDELETE m.o\nSAVE\nEND\n",
       .files = {{"lib.a", lib}, {"n.o", "new"}},
       .extra =
           [](const std::string& dir, const harness::Run_result&) {
             Ar_file a = read_ar_file(dir + "/lib.a");
             ASSERT_EQ(names_of(a), (std::vector<std::string>{"n.o"}));
             EXPECT_EQ(a.members[0].data, "new");
           }},
      {.name = "directory to a file",
       .args = {"-M"},
       .status = 0,
       .stdin_text = "DIRECTORY lib.a (n.o) list.txt\n",
       .files = {{"lib.a", lib}},
       .expect_files = {{.path = "list.txt", .contents = exact("n.o\n")}}},
      {.name = "other characters echo", .args = {"-M"}, .status = 0, .out = exact("\t?"), .stdin_text = "\t?\n"},
  };
  harness::check_program_cases("tuk", cases);

  // From a terminal: a prompt before every line, and a command's error does
  // not end the script.
  if (access("/usr/bin/script", X_OK) == 0) {
    harness::Temp_dir d;
    harness::Run_options o;
    o.cwd = d.path();
    o.stdin_text = "DELETE x.o\nLIST\nEND\n";
    harness::Run_result r = harness::run({"script", "-qec", "tuk -M", "/dev/null"}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    // The terminal's echo of the input may fall anywhere: count, do not place.
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t p = r.out.find(what); p != std::string::npos; p = r.out.find(what, p + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("TUK >"), 3u) << r.out;
    EXPECT_EQ(count("tuk: no open output archive\r\n"), 2u) << r.out;
  }
}

// ------------------------------------------------------------ linking with a library made by tuk

TEST(tuk, library_links_into_a_program) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir d;
  harness::compile(d, "main.c",
                   "#include <stdio.h>\nint twice(int);\nint thrice(int);\n"
                   "int main(void) { printf(\"%d %d\\n\", twice(21), thrice(5)); return 0; }\n");
  harness::compile(d, "two.c", "int twice(int x) { return 2 * x; }\n");
  harness::compile(d, "three.c", "int thrice(int x) { return 3 * x; }\n");
  harness::compile(d, "unused.c", "int unused(void) { return *(volatile int*)0; }\n");
  ASSERT_EQ(tuk(d, {"rcs", "libm3.a", "unused.o", "two.o", "three.o"}).status, 0);
  std::string L = harness::arm_libdir();
  harness::Run_options o;
  o.cwd = d.path();
  harness::Run_result l =
      harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "prog", L + "/crt1.o",
                    L + "/crti.o", "main.o", "-L.", "-lm3", "-L" + L, "-lc", L + "/crtn.o"},
                   o);
  ASSERT_EQ(l.status, 0) << l.err;
  harness::Run_result run = harness::run_arm({d.file("prog")});
  EXPECT_EQ(run.out, "42 15\n");
  EXPECT_EQ(run.status, 0);
  // Only the members the program needs were linked.
  harness::Mini_elf e = harness::Mini_elf::load(d.file("prog"));
  EXPECT_TRUE(e.symbol("twice"));
  EXPECT_FALSE(e.symbol("unused"));
}

}  // namespace

namespace {

// --plugin: a file the plugin claims gives the index the symbols the plugin
// adds for it; the wrapper runs tuk with the toolchain's own plugin.
TEST(tuk, plugins) {
#ifdef TUK_TEST_PLUGIN
  harness::Temp_dir d;
  d.write("ir.o", "OZPLUGIN and then whatever the plugin reads");
  ASSERT_EQ(tuk(d, {"rcs", "--plugin", TUK_TEST_PLUGIN, "lib.a", "ir.o"}).status, 0);
  Ar_file a = read_ar_file(d.file("lib.a"));
  ASSERT_EQ(a.members.size(), 1u);
  ASSERT_EQ(a.index.size(), 1u);
  EXPECT_EQ(a.index[0].first, "plugin_defined");
  ASSERT_EQ(tuk(d, {"rcs", "plain.a", "ir.o"}).status, 0);
  EXPECT_TRUE(read_ar_file(d.file("plain.a")).index.empty());
#endif
  if (!harness::have_clang()) return;
  Objects o;
  make_objects(o);
  harness::Run_options run;
  run.cwd = o.dir.path();
  run.env["PATH"] = "/usr/bin:/bin";
  harness::Run_result w =
      harness::run({harness::program("halc-tuk"), "rcs", "w.a", "a.o", "b.o", "a_rather_long_member_name.o"}, run);
  if (w.status != 0 && w.err.find("Cannot find plugin") != std::string::npos) GTEST_SKIP() << w.err;
  ASSERT_EQ(w.status, 0) << w.err;
  ASSERT_EQ(tuk(o.dir, {"rcs", "n.a", "a.o", "b.o", "a_rather_long_member_name.o"}).status, 0);
  EXPECT_EQ(harness::read_file(o.dir.file("w.a")), harness::read_file(o.dir.file("n.a")));
  harness::Run_result ix = harness::run({harness::program("halc-ixle"), "w.a"}, run);
  EXPECT_EQ(ix.status, 0) << ix.err;
}

}  // namespace

namespace {

// Modifiers o, f and P, and a write that fails part way.
TEST(tuk, modifiers_and_failed_writes) {
  harness::Temp_dir d;
  std::string dated = "!<arch>\n" + header("old.o/", 3, 0600, 1000000) + "abc\n";
  harness::write_file(d.file("dated.a"), dated);
  ASSERT_EQ(tuk(d, {"xo", "dated.a"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(d.file("old.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(tuk(d, {"x", "dated.a"}).status, 0);
  ASSERT_EQ(stat(d.file("old.o").c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 1000000);

  // A new archive gets the mode a newly created file gets, not the
  // temporary's own.
  mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(tuk(d, {"rc", "fresh.a", "old.o"}).status, 0);
  ASSERT_EQ(stat(d.file("fresh.a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(names_of(read_ar_file(d.file("fresh.a"))), (std::vector<std::string>{"old.o"}));

  d.write("a_very_long_file_name.o", "long");
  ASSERT_EQ(tuk(d, {"qcf", "short.a", "a_very_long_file_name.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("short.a"))), (std::vector<std::string>{"a_very_long_fil"}));
  ASSERT_EQ(tuk(d, {"qc", "long.a", "a_very_long_file_name.o"}).status, 0);
  EXPECT_EQ(names_of(read_ar_file(d.file("long.a"))), (std::vector<std::string>{"a_very_long_file_name.o"}));

  d.write("sub/x.o", "x");
  ASSERT_EQ(tuk(d, {"qc", "p.a", "sub/x.o"}).status, 0);
  EXPECT_EQ(tuk(d, {"dPv", "p.a", "sub/x.o"}).out, "No member named `sub/x.o'\n");
  EXPECT_EQ(tuk(d, {"dv", "p.a", "sub/x.o"}).out, "d - sub/x.o\n");

  // Past the file-size limit: a message, status 1, the old archive as it
  // was and no temporary left.
  harness::write_file(d.file("big.o"), std::string(200000, 'b'));
  std::string before = harness::read_file(d.file("long.a"));
  harness::Run_options lim;
  lim.cwd = d.path();
  lim.max_file_size = 100000;
  harness::Run_result r = harness::run({"tuk", "r", "long.a", "big.o"}, lim);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tuk: long.a: File too large\n");
  EXPECT_EQ(harness::read_file(d.file("long.a")), before);
  harness::Run_result ls = harness::run({"sh", "-c", "ls | grep '^st' || true"}, lim);
  EXPECT_EQ(ls.out, "");
}

}  // namespace
