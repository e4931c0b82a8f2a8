// kronel: a real profile written by a program that counts its own calls
// and samples its program counter under qemu-arm, reported with every
// option; malformed profile files; the static call finders on the
// compiler's objects.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Profile files in the tagged and the old format, for a little-endian
// image with 4-byte addresses unless told otherwise.
struct Gmon {
  bool big = false;
  unsigned addr_bytes = 4;
  std::string bytes;

  Gmon& raw(const std::string& s) {
    bytes += s;
    return *this;
  }
  Gmon& word(uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      unsigned shift = 8 * (big ? n - 1 - i : i);
      bytes += static_cast<char>((v >> shift) & 0xff);
    }
    return *this;
  }
  Gmon& u16(uint32_t v) { return word(v, 2); }
  Gmon& u32(uint32_t v) { return word(v, 4); }
  Gmon& addr(uint64_t v) { return word(v, addr_bytes); }
  Gmon& header(uint32_t version = 1) {
    raw("gmon");
    u32(version);
    return raw(std::string(12, '\0'));
  }
  Gmon& hist(uint64_t low, uint64_t high, const std::vector<uint16_t>& bins, uint32_t rate = 100,
             const std::string& dimension = "seconds", char abbrev = 's') {
    raw(std::string(1, '\0'));
    addr(low);
    addr(high);
    u32(static_cast<uint32_t>(bins.size()));
    u32(rate);
    std::string d = dimension;
    d.resize(15, '\0');
    raw(d);
    raw(std::string(1, abbrev));
    for (uint16_t b : bins) u16(b);
    return *this;
  }
  Gmon& arc(uint64_t from, uint64_t self, uint32_t count) {
    raw(std::string(1, '\1'));
    addr(from);
    addr(self);
    return u32(count);
  }
  // An old-format header: with a rate, the extended header of the version mark.
  Gmon& old_header(uint64_t low, uint64_t high, uint32_t bins, std::optional<uint32_t> rate = std::nullopt) {
    addr(low);
    addr(high);
    uint32_t header = rate ? (addr_bytes == 8 ? 40 : 32) : (addr_bytes == 8 ? 20 : 12);
    u32(header + 2 * bins);
    if (rate) {
      u32(333945);
      u32(*rate);
      raw(std::string(12, '\0'));
    }
    return *this;
  }
};

std::map<std::string, uint64_t> function_addresses(const std::string& path) {
  std::map<std::string, uint64_t> out;
  for (const Elf_symbol& s : Mini_elf::load(path).symbols())
    if (s.type() == elf::STT_FUNC && s.sym.st_shndx != 0) out[s.name] = s.sym.st_value & ~uint64_t(1);
  return out;
}

// The primary line of a function's entry in the call graph: its calls and
// self calls.
std::optional<std::pair<unsigned, unsigned>> graph_calls(const std::string& report, const std::string& name) {
  std::regex line("\\n\\[\\d+\\] +[\\d.]+ +[\\d.]+ +[\\d.]+ +(\\d+)(\\+(\\d+))? +" + name +
                  "( <cycle \\d+>)? \\[\\d+\\]\\n");
  std::smatch m;
  if (!std::regex_search(report, m, line)) return std::nullopt;
  return std::make_pair(static_cast<unsigned>(std::stoul(m[1])), m[3].matched ? static_cast<unsigned>(std::stoul(m[3])) : 0u);
}

class Real_profile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_arm_run()) return;
    dir_ = new Temp_dir;
    write_file(dir_->file("profiled.c"), read_file(source_dir() + "/utils/kronel/tests/profiled.c"));
    Run_options o;
    o.cwd = dir_->path();
    Run_result l = run({"halc", "-fuse-jex=vantor", "-marm", "-O1", "-g", "profiled.c", "-o", "prog"}, o);
    ASSERT_EQ(l.status, 0) << l.err;
    Run_result r = run_arm({dir_->file("prog")}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string name;
    unsigned count;
    while (in >> name >> count) counts_[name] = count;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "needs clang, qemu-arm and a working ARM link";
  }
  static Run_result kronel(std::vector<std::string> args) {
    Run_options o;
    o.cwd = dir_->path();
    args.insert(args.begin(), "kronel");
    return run(args, o);
  }
  static Temp_dir* dir_;
  static std::map<std::string, unsigned> counts_;
};

Temp_dir* Real_profile::dir_ = nullptr;
std::map<std::string, unsigned> Real_profile::counts_;

TEST_F(Real_profile, CallCountsAreTheProgramsOwnAndSummingDoublesThem) {
  ASSERT_EQ(counts_.size(), 6u);
  EXPECT_EQ(counts_["leaf"], 12u);
  Run_result r = kronel({"-b", "prog", "gmon.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [name, total] : counts_) {
    auto calls = graph_calls(r.out, name);
    ASSERT_TRUE(calls) << name << "\n" << r.out;
    EXPECT_EQ(calls->first + calls->second, total) << name;
  }
  // fact calls itself five times; ping and pong form a cycle entered once
  // from main, with five calls between its members.
  EXPECT_EQ(graph_calls(r.out, "fact"), std::make_pair(1u, 5u));
  EXPECT_NE(r.out.find("       1+5       <cycle 1 as a whole> ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ping <cycle 1>"), std::string::npos);
  // The flat profile comes first and charges the sampled time to spin.
  size_t flat = r.out.find("Flat profile:"), graph = r.out.find("Call graph"), index = r.out.find("Index by function name");
  ASSERT_TRUE(flat < graph && graph < index) << r.out;
  std::regex top("name    \\n *[\\d.]+ +[\\d.]+ +[\\d.]+ +3 +[\\d.]+ +[\\d.]+  spin\\n");
  EXPECT_TRUE(std::regex_search(r.out, top)) << r.out.substr(0, 600);

  Run_result sum = kronel({"-s", "prog", "gmon.out", "gmon.out"});
  ASSERT_EQ(sum.status, 0) << sum.err;
  Run_result summed = kronel({"-b", "-q", "prog", "gmon.sum"});
  ASSERT_EQ(summed.status, 0) << summed.err;
  Run_result twice = kronel({"-b", "-q", "prog", "gmon.out", "gmon.out"});
  EXPECT_EQ(summed.out, twice.out);
  for (const auto& [name, total] : counts_) {
    auto calls = graph_calls(summed.out, name);
    ASSERT_TRUE(calls) << name;
    EXPECT_EQ(calls->first + calls->second, 2 * total) << name;
  }
}

TEST_F(Real_profile, EveryReportOption) {
  write_file(dir_->file("map.txt"),
             "a.o: 00000000 T leaf\na.o: 00000000 T work\nb.o: 00000000 T spin\nNo symbols in c.o\n"
             "d.o: 00000000 T fact\n");
  struct Row {
    std::vector<std::string> args;
    std::vector<Text_check> out;
  };
  const Row rows[] = {
      {{"-p", "-b"}, {contains("Flat profile:"), not_contains("Call graph")}},
      {{"-P", "-b"}, {not_contains("Flat profile:"), contains("Call graph"), contains("Index by function name")}},
      {{"-Pleaf", "-b"}, {contains("Flat profile:"), not_contains("  leaf\n")}},
      {{"-q", "-b"}, {not_contains("Flat profile:"), contains("Call graph")}},
      {{"-Q", "-b"}, {contains("Flat profile:"), not_contains("Call graph")}},
      {{"-T", "-b"}, {matches("^\\ngranularity: [^]*called/total[^]*\\f\\n\\ngranularity: ")}},
      // -f keeps work and what it calls (so main, which calls it, has no entry);
      // -e hides leaf's own entry.  Index numbers follow the sampled times.
      {{"-q", "-b", "-fwork"},
       {matches("\\n\\[\\d+\\] +[\\d.]+ +[\\d.]+ +[\\d.]+ +3 +work \\[\\d+\\]\\n"), not_contains("<spontaneous>")}},
      {{"-q", "-b", "-eleaf"}, {matches("leaf \\(\\d+\\)"), not_contains("] leaf [")}},
      // An arc specification drops that arc from the counts.
      {{"-q", "-b", "-kwork/leaf"}, {not_contains("leaf [")}},
      {{"-z", "-p", "-b"}, {contains("never_called")}},
      {{"-p", "-b"}, {not_contains("never_called")}},
      {{"-C", "-b"}, {matches("profiled\\.c:\\d+: \\(leaf:0x[0-9a-f]+\\) 12 executions")}},
      {{"-A", "-b"}, {matches("\\*\\*\\* File /.*/profiled\\.c:\\n"), matches("      12 -> __attribute__\\(\\(noinline\\)\\) int leaf"),
                      contains("Top 10 Lines:"), contains("Execution Summary:")}},
      {{"-Aleaf", "-b"}, {contains("profiled.c:\n")}},
      {{"-J", "-C", "-b"}, {not_contains("*** File"), contains("executions")}},
      {{"-r"}, {matches("^(\\w+\\n)+$"), contains("leaf\n"), contains("never_called\n")}},
      {{"-R", "map.txt"}, {contains("a.o\n"), contains("b.o\n"), contains("d.o\n"), not_contains("c.o")}},
      {{"-i"}, {exact("File `gmon.out' (version 1) contains:\n\t1 histogram record\n\t8 call-graph records\n"
                      "\t0 basic-block count records\n")}},
      {{"--inline-file-names", "-p", "-b"}, {matches("leaf \\(profiled\\.c:\\d+\\)")}},
      {{"-w", "30", "-q", "-b"}, {matches("\\n +\\[\\d+\\] \\w+ +\\[")}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    args.push_back("prog");
    args.push_back("gmon.out");
    Run_result r = kronel(args);
    std::string what = ::testing::PrintToString(row.args);
    EXPECT_EQ(r.status, 0) << what << r.err;
    for (const Text_check& c : row.out) {
      std::string why = check_text(c, r.out);
      EXPECT_TRUE(why.empty()) << what << ": " << why;
    }
  }
  // No finder exists for ARM: the graph is made without static arcs.
  Run_result c = kronel({"-c", "-q", "-b", "prog", "gmon.out"});
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.err.find("-c not supported on architecture arm"), std::string::npos) << c.err;
}

// A small ARM object as the image of the malformed-file cases.
class Profile_files : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_clang()) GTEST_SKIP() << "no clang";
    image_ = compile(dir_, "f.c",
                     "int b(int x) { return x + 1; }\nint c(int x) { return x * 2; }\n"
                     "int a(int x) { return b(x) + c(x); }\n");
    Mini_elf elf = Mini_elf::load(image_);
    text_size_ = elf.section(".text")->hdr.sh_size;
    fns_ = function_addresses(image_);
  }
  Temp_dir dir_;
  std::string image_;
  uint64_t text_size_ = 0;
  std::map<std::string, uint64_t> fns_;
};

TEST_F(Profile_files, MalformedFilesAndTheirMessages) {
  std::vector<uint16_t> four(4, 1);
  uint64_t t = text_size_;
  struct Row {
    std::string name;
    std::vector<std::string> files;  // contents of p0, p1, ...
    std::vector<std::string> options;
    std::string err;  // {p0} stands for the first file's path
    int status = 1;
  };
  const Row rows[] = {
      {"empty", {""}, {}, "{p0}: file too short to be a gmon file\n"},
      {"version 2", {Gmon().header(2).bytes}, {}, "kronel: file `{p0}' has unsupported version 2\n"},
      {"bad tag", {Gmon().header().raw("\3").bytes}, {}, "kronel: {p0}: found bad tag 3 (file corrupted?)\n"},
      {"cut histogram header", {Gmon().header().raw(std::string(1, '\0')).u32(0).bytes}, {},
       "kronel: {p0}: unexpected end of file\n"},
      {"cut bins", {Gmon().header().hist(0, t, four).bytes.substr(0, 20 + 1 + 4 + 4 + 4 + 4 + 16 + 2)}, {},
       "kronel: {p0}: unexpected EOF after reading 1 of 4 samples\n"},
      {"huge bin count", {[&] { Gmon g; g.header().hist(0, t, {}); g.bytes[20 + 9] = '\xff'; g.bytes[20 + 10] = '\xff'; g.bytes[20 + 11] = '\xff'; g.bytes[20 + 12] = '\x7f'; return g.bytes; }()},
       {}, "kronel: {p0}: unexpected EOF after reading 0 of 2147483647 samples\n"},
      {"cut arc", {Gmon().header().arc(0, 4, 1).bytes.substr(0, 27)}, {}, "kronel: {p0}: unexpected end of file\n"},
      {"overlapping", {Gmon().header().hist(0, t, four).bytes, Gmon().header().hist(t / 2, t / 2 + t, four).bytes}, {},
       "kronel: overlapping histogram records\n"},
      {"dimension changed",
       {Gmon().header().hist(0, t, four).bytes, Gmon().header().hist(0, t, four, 100, "cycles", 'c').bytes},
       {},
       "kronel: dimension unit changed between histogram records\nkronel: from 'seconds'\nkronel: to 'cycles'\n"},
      {"abbreviation changed", {Gmon().header().hist(0, t, four).bytes, Gmon().header().hist(0, t, four, 100, "seconds", 'x').bytes},
       {}, "kronel: dimension abbreviation changed between histogram records\nkronel: from 's'\nkronel: to 'x'\n"},
      {"scales differ", {Gmon().header().hist(0, t, four).bytes, Gmon().header().hist(t, 3 * t, four).bytes}, {},
       "kronel: different scales in histogram records"},
      {"tagged required", {Gmon().old_header(0, t, 4).u16(1).u16(1).u16(1).u16(1).bytes + std::string(8, '\0')},
       {"-Om"}, "kronel: file `{p0}' has bad magic cookie\n"},
      {"extended header required", {Gmon().old_header(0, t, 4).u16(1).u16(1).u16(1).u16(1).bytes + std::string(8, '\0')},
       {"-O4"}, "kronel: file `{p0}' has bad magic cookie\n"},
      {"rates differ",
       {Gmon().old_header(0, t, 4, 60).u16(0).u16(0).u16(0).u16(0).bytes,
        Gmon().old_header(0, t, 4, 100).u16(0).u16(0).u16(0).u16(0).bytes},
       {},
       "{p1}: profiling rate incompatible with first gmon file\n"},
      {"old headers differ",
       {Gmon().old_header(0, t, 4, 100).u16(0).u16(0).u16(0).u16(0).bytes,
        Gmon().old_header(0, t, 2, 100).u16(0).u16(0).bytes},
       {},
       "{p1}: incompatible with first gmon file\n"},
      {"old format low above high", {Gmon().old_header(t, 0, 4, 100).u16(0).u16(0).u16(0).u16(0).bytes}, {},
       "kronel: file '{p0}' does not appear to be in gmon.out format\n"},
      {"old format cut bins", {Gmon().old_header(0, t, 4, 100).u16(0).bytes}, {},
       "kronel: unexpected EOF after reading 0/4 bins\n"},
      {"no histogram for -p", {Gmon().header().arc(fns_.at("a"), fns_.at("b"), 1).bytes}, {"-p"},
       "kronel: gmon.out file is missing histogram\n"},
      {"no arcs for -q", {Gmon().header().hist(0, t, four).bytes}, {"-q"},
       "kronel: gmon.out file is missing call-graph data\n"},
      {"prof format", {Gmon().header().bytes}, {"-Op"}, "kronel: sorry, file format `prof' is not yet supported\n"},
      {"missing file", {}, {}, "{p0}: No such file or directory\n"},
      // Not errors: a histogram beyond the text and huge counts are reported as they are.
      {"histogram outside the text", {Gmon().header().hist(t + 0x1000, t + 0x1010, four).arc(fns_.at("a"), fns_.at("b"), 0xffffffffu).bytes},
       {"-b"}, "", 0},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"kronel"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(image_);
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::max<size_t>(row.files.size(), 1); ++i) paths.push_back(dir_.file("p" + std::to_string(i)));
    for (size_t i = 0; i < row.files.size(); ++i) write_file(paths[i], row.files[i]);
    if (row.files.empty()) unlink(paths[0].c_str());
    args.insert(args.end(), paths.begin(), paths.end());
    Run_result r = run(args);
    std::string want = row.err;
    for (size_t i = 0; i < paths.size(); ++i)
      for (size_t at; (at = want.find("{p" + std::to_string(i) + "}")) != std::string::npos;)
        want.replace(at, 4, paths[i]);
    EXPECT_EQ(r.status, row.status) << row.name << ": " << r.err;
    EXPECT_EQ(r.err, want) << row.name;
    EXPECT_EQ(r.signal, 0) << row.name;
  }
}

// Arcs the profile names and blocks it counts, through tagged files of
// both versions, and the summary file of the old format read back.
TEST_F(Profile_files, ArcsBlocksAndOldFormatSummary) {
  uint64_t a = fns_.at("a"), b = fns_.at("b"), c = fns_.at("c"), t = text_size_;
  std::vector<uint16_t> bins(t / 4, 0);
  bins[(b - 0) / 4] = 7;
  std::string prof = Gmon().header().hist(0, t, bins).arc(a + 4, b, 3).arc(a + 8, c, 2).arc(a + 4, b, 1).bytes;
  write_file(dir_.file("g1"), prof);
  Run_result r = run({"kronel", "-b", "-q", image_, dir_.file("g1")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(graph_calls(r.out, "b"), std::make_pair(4u, 0u));
  EXPECT_EQ(graph_calls(r.out, "c"), std::make_pair(2u, 0u));
  EXPECT_NE(r.out.find("       4/4           b ["), std::string::npos) << r.out;

  // Block counts need -l; without it they are ignored with one warning.
  std::string blocks = Gmon().header().bytes;
  Gmon bb;
  bb.raw(std::string(1, '\2')).u32(2).addr(b).addr(9).addr(b + 2).addr(5);
  blocks += bb.bytes + bb.bytes;
  write_file(dir_.file("g2"), blocks);
  Run_result w = run({"kronel", "-C", image_, dir_.file("g2")});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.err, "kronel: warning: ignoring basic-block exec counts (use -l or --line)\n");

  // An old-format file with the extended header: -s with -Ob writes the
  // summary in the old format, and it reads back to the same report.
  std::string old = Gmon().old_header(0, t, static_cast<uint32_t>(bins.size()), 100).bytes;
  for (uint16_t v : bins) old += Gmon().u16(v).bytes;
  old += Gmon().addr(a + 4).addr(b).u32(3).addr(a + 8).addr(c).u32(2).bytes;
  write_file(dir_.file("old"), old);
  Run_options o;
  o.cwd = dir_.path();
  Run_result s = run({"kronel", "-Ob", "-s", image_, dir_.file("old"), dir_.file("old")}, o);
  ASSERT_EQ(s.status, 0) << s.err;
  Run_result back = run({"kronel", "-b", "-q", image_, dir_.file("gmon.sum")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(graph_calls(back.out, "b"), std::make_pair(6u, 0u));
  EXPECT_EQ(graph_calls(back.out, "c"), std::make_pair(4u, 0u));
}

// The finders of the i386 and AArch64 machine code add arcs with count 0
// to the functions a function calls directly (in an object, calls of the
// static functions: the others still wait for their relocations).
TEST(Kronel, StaticCallFinders) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  const char* source =
      "static int __attribute__((noinline)) b(int x) { return x + 1; }\n"
      "static int __attribute__((noinline)) c(int x) { return x * 2; }\n"
      "int __attribute__((noinline)) a(int x) { return b(x) + c(x); }\n"
      "int top(int x) { return a(x) + b(x); }\n";
  for (Target target : {Target::i386, Target::aarch64}) {
    std::string obj = compile(dir, "f.c", source, target, {"-O1", "-fno-pic"});
    Mini_elf elf = Mini_elf::load(obj);
    Gmon g;
    g.addr_bytes = elf.is64() ? 8 : 4;
    g.header().hist(0, elf.section(".text")->hdr.sh_size, std::vector<uint16_t>(4, 0));
    std::map<std::string, uint64_t> fns = function_addresses(obj);
    g.arc(fns.at("top"), fns.at("top"), 0);  // a call-graph record, so the graph is made
    write_file(dir.file("g"), g.bytes);
    Run_result r = run({"kronel", "-c", "-z", "-b", "-q", obj, dir.file("g")});
    SCOPED_TRACE(target_triple(target));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // a's entry lists b and c below its primary line with count 0.
    std::regex a_entry(" a \\[\\d+\\]\\n( +[\\d.]+ +[\\d.]+ +0/0 +[bc] \\[\\d+\\]\\n){2}");
    EXPECT_TRUE(std::regex_search(r.out, a_entry)) << r.out;
  }
}

// A VAX program made here: main calls f by a long relative operand, g by a
// byte relative one (argument count immediate), h by a word relative one,
// something through a register (the unnamed indirect child), and k with a
// register as the argument count, which is no call the finder takes.
std::string vax_program(uint32_t text_at, const std::string& text,
                        const std::vector<std::pair<std::string, uint32_t>>& functions) {
  auto put = [](std::string& s, uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string strtab(1, '\0'), symtab(16, '\0');
  for (size_t i = 0; i < functions.size(); ++i) {
    uint32_t end = i + 1 < functions.size() ? functions[i + 1].second : text_at + uint32_t(text.size());
    put(symtab, uint32_t(strtab.size()), 4);
    put(symtab, functions[i].second, 4);
    put(symtab, end - functions[i].second, 4);
    symtab += '\x12';  // global function
    symtab += '\0';
    put(symtab, 1, 2);  // .text
    strtab += functions[i].first + '\0';
  }
  const std::string shstrtab = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0", 33);
  std::string body(52, '\0');
  std::vector<std::pair<uint32_t, uint32_t>> at;  // offset, size of .text, .symtab, .strtab, .shstrtab
  for (const std::string* part : std::initializer_list<const std::string*>{&text, &symtab, &strtab, &shstrtab}) {
    while (body.size() % 4) body += '\0';
    at.push_back({uint32_t(body.size()), uint32_t(part->size())});
    body += *part;
  }
  while (body.size() % 4) body += '\0';
  uint32_t shoff = uint32_t(body.size());
  struct Header {
    uint32_t name, type, flags, addr, link, info, align, entsize;
  };
  const Header headers[] = {{0, 0, 0, 0, 0, 0, 0, 0},          {1, 1, 6, text_at, 0, 0, 4, 0},
                            {7, 2, 0, 0, 3, 1, 4, 16},        {15, 3, 0, 0, 0, 0, 1, 0},
                            {23, 3, 0, 0, 0, 0, 1, 0}};
  for (size_t i = 0; i < 5; ++i) {
    const Header& h = headers[i];
    uint32_t off = i ? at[i - 1].first : 0, size = i ? at[i - 1].second : 0;
    for (uint32_t v : {h.name, h.type, h.flags, h.addr, off, size, h.link, h.info, h.align, h.entsize}) put(body, v, 4);
  }
  std::string ehdr = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0');
  put(ehdr, 2, 2);   // executable
  put(ehdr, 75, 2);  // VAX
  put(ehdr, 1, 4);
  put(ehdr, text_at, 4);
  put(ehdr, 0, 4);
  put(ehdr, shoff, 4);
  put(ehdr, 0, 4);
  for (uint32_t v : {52, 0, 0, 40, 5, 4}) put(ehdr, v, 2);
  return body.replace(0, 52, ehdr);
}

TEST(Kronel, VaxStaticCallFinder) {
  Temp_dir dir;
  const uint32_t base = 0x1000, f = 0x1020, g = 0x1030, h = 0x1040, k = 0x1050;
  auto le = [](uint32_t v, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  std::string text = std::string("\xfb\x00\xef", 3) + le(f - (base + 7), 4) +    // calls $0, l^f
                     "\xfb\x8f" + le(1, 4) + "\xaf" + le(g - (base + 0x0f), 1) +  // calls #1, b^g
                     std::string("\xfb\x01\xcf", 3) + le(h - (base + 0x14), 2) +  // calls $1, w^h
                     std::string("\xfb\x00\x61", 3) +                           // calls $0, (r1)
                     std::string("\xfb\x51\xef", 3) + le(k - (base + 0x1e), 4) +  // calls r1, l^k
                     std::string("\x04", 1);                                    // ret
  text.resize(k + 0x10 - base, '\x04');
  std::string prog = dir.write("prog", vax_program(base, text, {{"main", base}, {"f", f}, {"g", g}, {"h", h}, {"k", k}}));
  Gmon gm;
  gm.header().hist(base, k + 0x10, std::vector<uint16_t>(8, 0));
  gm.arc(base, base, 0);  // a call-graph record, so the graph is made
  write_file(dir.file("g"), gm.bytes);
  Run_result r = run({"kronel", "-c", "-z", "-b", "-q", prog, dir.file("g")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // main's entry: its callees below its primary line, count 0, the
  // indirect child without a name; k is none of them.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\\n\\[\\d+\\][^\\n]* main \\[\\d+\\]\\n((?: +[\\d.]+ +[\\d.]+ +0/0 +(?:\\S+ \\[\\d+\\])?\\n)*)")))
      << r.out;
  std::string callees = m[1];
  for (const char* name : {" f [", " g [", " h [", "0/0           \n"}) EXPECT_NE(callees.find(name), std::string::npos) << name << "\n" << r.out;
  EXPECT_EQ(callees.find(" k ["), std::string::npos) << r.out;
}

TEST(Kronel, CommandLine) {
  check_program_cases("kronel", {
      {.name = "version", .args = {"-v"}, .out = matches("^Ovek kronel \\(Ovek Morvane\\) ")},
      {.name = "help", .args = {"-h"}, .out = matches("^Usage: kronel \\[-\\[abcDhilLsTvwxyz\\]\\][^]*Report bugs to ")},
      {.name = "unknown option", .args = {"--frobnicate"}, .status = 1,
       .err = matches("unrecognized option[^]*Usage: kronel [^]*\\[image-file\\] \\[profile-file...\\]\\n$")},
      {.name = "unknown format", .args = {"-Oz"}, .status = 1, .err = exact("kronel: unknown file format z\n")},
      {.name = "both orderings", .args = {"-r", "-R", "map"}, .status = 1,
       .err = exact("kronel: Only one of --function-ordering and --file-ordering may be specified.\n")},
      {.name = "debug level", .args = {"-d", "-v"}, .out = matches("^\\[main\\] debug-level=0xffffffff\\n")},
      {.name = "debug number", .args = {"-d6", "-v"}, .out = matches("^\\[main\\] debug-level=0x7\\n")},
      {.name = "demangling style", .args = {"--demangle=nosuch"}, .status = 1,
       .err = exact("kronel: unknown demangling style `nosuch'\n")},
      {.name = "no image", .args = {"{dir}/none"}, .status = 1, .err = contains("none")},
      {.name = "not an object", .args = {"{dir}/x"}, .status = 1, .err = contains("x"),
       .files = {{"x", "just text\n"}}},
  });
}

}  // namespace

// Bins whose width is not a whole number of address units (the text's size
// over a bin count it does not divide): a bin is credited by its real
// extent, so the shares add up to 100 % and none is above it, whichever bins
// hold the samples (one bin alone, or all of them).
TEST_F(Profile_files, SharesOfUnevenBinsAddUpToTheWhole) {
  uint64_t t = text_size_;
  size_t n = t / 4 + 1;
  for (size_t hot = 0; hot <= n; ++hot) {
    std::vector<uint16_t> bins(n, hot == n ? 25 : 0);
    if (hot < n) bins[hot] = 25;
    write_file(dir_.file("g"), Gmon().header().hist(0, t, bins).bytes);
    Run_result r = run({"kronel", "-p", "-b", image_, dir_.file("g")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    double total = 0;
    std::regex row("^ *([0-9]+\\.[0-9]+) +[0-9.]+ +[0-9.]+ .*\\b[abc]$");
    for (std::smatch m; std::getline(lines, line);)
      if (std::regex_match(line, m, row)) {
        EXPECT_LE(std::stod(m[1]), 100.0) << "bin " << hot << ": " << line;
        total += std::stod(m[1]);
      }
    EXPECT_NEAR(total, 100.0, 0.011) << "bin " << hot << ":\n" << r.out;
  }
}
