// The linker's input: archives and groups, objects, local symbols, COMDAT,
// extended section indexes, compressed sections, raw binary input,
// attributes and plugins, on objects from the real compiler and Debian's
// ARM C library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "attributes.h"
#include "diagnostics.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "target.h"
#include "target_select.h"

using harness::contains;
using harness::not_contains;
using harness::Temp_dir;

namespace {

// Runs a program that dumps what the linker has read, as a child process, on inputs built in a
// temporary directory, and compares its text with what those inputs must give. Archives are
// written byte by byte by write_archive, which also reports where each member header landed, so a
// test can damage a chosen field and predict the offset in the error. Input_test compiles four
// small objects once for its whole suite; main.o needs b_fn and b.o needs a_fn, and many tests
// rest on that chain. run_dump picks the parts to print through an environment variable, and the
// helpers after it check the error text. Attributes_test instead calls the linker's own classes
// inside the test process, and so sets up the process-wide parameters first.
const std::string dump = VANTOR_INPUT_DUMP;
const std::string plugin = VANTOR_TEST_PLUGIN;

// ---------------------------------------------------------------- archives

struct Member {
  std::string name;       // as stored (thin: the path the archive names)
  std::string data;       // contents (thin: unused)
  // Zero means the member is a plain file. No real header can lie at offset 0, because the
  // eight-byte magic stands there, so the value is free to serve as the mark.
  uint64_t nested = 0;    // thin archives: header offset inside a nested archive
};

// The offsets are handed back with the bytes because the tests need them twice: to patch a header
// in place, and to spell out the offset that the expected error message names.
struct Archive_image {
  std::string bytes;
  std::vector<uint64_t> headers;  // header offset of each member
};

// Gives exactly width characters: short text is padded with spaces and long text is cut without
// notice. field("644", 8) is "644" and five spaces. Archive headers have no separators, so one
// field of the wrong width would shift all those after it.
std::string field(const std::string& s, size_t width) {
  std::string f = s.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// The widths 16, 12, 6, 6, 8 and 10 and the two end bytes add up to 60, the figure write_archive
// uses for its offsets. The size field therefore starts at byte 48 and the end magic at byte 58,
// which is where the damage tests patch.
std::string header(const std::string& name, uint64_t size) {
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
         field(std::to_string(size), 10) + "`\n";
}

// A Unix archive: optional symbol map (name -> member index), long names
// in the extended-name table, thin or regular.
Archive_image write_archive(const std::vector<Member>& members,
                            const std::vector<std::pair<std::string, int>>& symbols,
                            bool thin = false, bool map64 = false, bool with_map = true) {
  // Collects the extended-name table while stored gets, for each member in the same order, the
  // text that goes into its header's name field.
  std::string names;
  std::vector<std::string> stored;
  for (const Member& m : members) {
    // Fifteen is the longest name that still leaves room in the 16-byte field for the closing
    // slash. A thin archive puts all its names in the table, whatever their length.
    if (thin || m.name.size() > 15) {
      // The index is the table's length before this name is added, so it points at the name's
      // first byte. For thin members sub/a.o and sub/b.o the first gets "/0"; its entry with slash
      // and newline takes 9 bytes, so the second gets "/9".
      std::string n = "/" + std::to_string(names.size());
      // A nested member also carries its header offset within the inner archive: inner.a at offset
      // 72 is stored as "/0:72" when it comes first.
      if (m.nested != 0) n += ":" + std::to_string(m.nested);
      stored.push_back(n);
      names += m.name + "/\n";
    } else {
      stored.push_back(m.name + "/");
    }
  }
  unsigned w = map64 ? 8 : 4;
  size_t map_size = 0;
  if (with_map) {
    // One word for the count and one for each symbol, then the names with a NUL after each. For
    // a_fn and b_fn in a 32-bit map this is 4 * 3 + 5 + 5 = 22 bytes.
    map_size = w * (symbols.size() + 1);
    for (auto& s : symbols) map_size += s.first.size() + 1;
  }
  // Offsets are worked out before any byte is written, because the map stands at the front and
  // must name headers that come after it. The start value 8 is the length of the magic. With the
  // 22-byte map above and no long names, the first member's header is at 8 + 60 + 22 = 90.
  uint64_t offset = 8;
  if (with_map) offset += 60 + map_size + (map_size & 1);
  // This sum must follow the order and the padding of the writing code below exactly; a difference
  // of one byte makes the map point beside the headers.
  if (!names.empty()) offset += 60 + names.size() + (names.size() & 1);
  Archive_image image;
  for (const Member& m : members) {
    image.headers.push_back(offset);
    // A thin archive holds only the header, so the next one follows 60 bytes later even though the
    // size field gives the full length of the outside file.
    uint64_t size = thin ? 0 : m.data.size();
    offset += 60 + size + (size & 1);
  }
  std::string out = thin ? "!<thin>\n" : "!<arch>\n";
  if (with_map) {
    std::string map;
    // Writes the most significant byte first, in 4 or 8 bytes. The archive map is big-endian
    // whatever byte order the objects inside have.
    auto put = [&](uint64_t v) {
      for (int i = static_cast<int>(w) - 1; i >= 0; --i) map += static_cast<char>(v >> (8 * i));
    };
    put(symbols.size());
    // The caller names a member by its index and the map stores that member's header offset. The
    // index is used unchecked, so it must be within members.
    for (auto& s : symbols) put(image.headers[static_cast<size_t>(s.second)]);
    for (auto& s : symbols) map += s.first + '\0';
    out += header(map64 ? "/SYM64/" : "/", map.size()) + map;
    // The padding byte brings the next header to an even offset. It is not counted in the size
    // field, which was written from the unpadded length.
    if (map.size() & 1) out += '\n';
  }
  if (!names.empty()) {
    out += header("//", names.size()) + names;
    if (names.size() & 1) out += '\n';
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    uint64_t size = thin ? 0 : m.data.size();
    if (thin) {
      // The size of a thin member is its file's.
      out += header(stored[i], m.data.size());
    } else {
      // The contents follow their header directly and are padded outside the stated size, in step
      // with the offset computed earlier.
      out += header(stored[i], size) + m.data;
      if (size & 1) out += '\n';
    }
  }
  image.bytes = out;
  return image;
}

class Input_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a compiler dir_ stays null and the paths stay empty. That does no harm, since SetUp
    // then skips each test before its body can use them.
    if (!harness::have_clang()) return;
    dir_ = new Temp_dir;
    // The three sources form a chain: main.o refers to b_fn, b.o defines it and refers to a_fn,
    // and a.o defines that. Nothing in the chain needs c_fn from c.o, so c.o shows whether an
    // input was added without need.
    main_o_ = harness::compile(*dir_, "main.c",
                               "extern int b_fn(void);\nint main(void) { return b_fn(); }\n");
    a_o_ = harness::compile(*dir_, "a.c", "int a_fn(void) { return 1; }\n");
    b_o_ = harness::compile(*dir_, "b.c",
                            "extern int a_fn(void);\nint b_fn(void) { return a_fn() + 1; }\n");
    c_o_ = harness::compile(*dir_, "c.c", "int c_fn(void) { return 3; }\n");
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also holds when the suite was set up without a
    // compiler.
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // A skip raised here keeps the test body from running at all, so the tests may use the shared
    // objects without checking for them.
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  }
  static std::string read(const std::string& path) { return harness::read_file(path); }

  // A pointer rather than an object, so the directory is created and removed with the suite and
  // not during static initialisation and exit. The paths beside it point into this directory and
  // are of use only while it exists.
  static Temp_dir* dir_;
  static std::string main_o_, a_o_, b_o_, c_o_;
};

Temp_dir* Input_test::dir_ = nullptr;
std::string Input_test::main_o_, Input_test::a_o_, Input_test::b_o_, Input_test::c_o_;

harness::Run_result run_dump(const std::vector<std::string>& args, const std::string& parts,
                             const std::string& cwd = "") {
  // Nothing can be created below /dev/null, as it is not a directory, so no run can leave an
  // output file behind. The tests' arguments come after this, in the order given, which matters
  // for options that act on the inputs that follow them.
  std::vector<std::string> argv = {dump, "-o", "/dev/null/out"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options opts;
  // parts is a comma-separated list such as "objects,symbols". Only what is asked for is expected
  // in the output, which lets some tests compare all of it for equality.
  opts.env["VANTOR_DUMP"] = parts;
  opts.cwd = cwd;
  return harness::run(argv, opts);
}

// The trailing newline belongs to the match: it shows that the message ends there, so an expected
// offset 90 is not satisfied by a reported 901.
std::string error_line(const std::string& message) { return dump + ": error: " + message + "\n"; }

// No message is given twice.
void expect_each_line_once(const std::string& text) {
  // Each line goes into a set, and an insertion that finds the line already there is the failure.
  // For "a\nb\na\n" the third insertion fails and names "a". Blank lines count too, so two of them
  // are a repeat.
  std::set<std::string> seen;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    // A last line without a newline is taken up to the end of the text; moving to end + 1 then
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    EXPECT_TRUE(seen.insert(line).second) << "given twice: " << line;
  }
}

void expect_no_errors(const harness::Run_result& r) {
  // Looks for the error marker and not for an empty stream, so warnings are allowed. The whole of
  // the error text is printed when the check fails.
  EXPECT_EQ(r.err.find(": error: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
}

// One table: an archive (or file) built from the fixtures, the extra
// arguments, and what the link reports.
// The sections --gc-sections keeps by name alone, whatever refers to them:
// prefixes, and a search within some of them.
TEST(Section_names, AlwaysKeptByCollection) {
  // Names that are kept stand beside near misses. ".ctors" is kept but ".ctor" is not, so the
  // prefix must be whole. ".textpersonality" is kept as well as ".text.personality", so the search
  // inside a .text name does not ask for a dot, while ".bss.personality" shows that the search
  // covers only some prefixes. Among the linkonce names the ".d." form is kept and the ".t." form
  // is not.
  const struct {
    const char* name;
    bool kept;
  } table[] = {
      {".ctors", true},          {".ctors.65535", true},    {".dtors.1", true},
      {".note.ZOV-stack", true}, {".init_array.5", true},   {".fini", true},
      {".jcr", true},            {".preinit_array", true},  {".halc_except_table.f", true},
      {".halc_except", false},   {".ctor", false},          {".c", false},
      {".", false},              {"", false},               {"ctors", false},
      {".text.f", false},        {".text.personality", true}, {".textpersonality", true},
      {".text.personalit", false}, {".data.DW.ref.__personality", true}, {".data.x", false},
      {".sdata.personality", true}, {".sdata", false},      {".zov.linkonce.d.personality", true},
      {".zov.linkonce.t.personality", false}, {".rodata.nptl_version", true},
      {".rodata.str1.1", false}, {".rodat.nptl_version", false}, {".bss.personality", false},
      {".debug_info", false},    {".ARM.exidx.text.personality", false},
  };
  for (const auto& row : table)
    EXPECT_EQ(vantor::Relobj::section_name_always_kept(row.name), row.kept) << row.name;
}

// Each row writes one archive, links main.o against it, and checks both the objects listed and the
// error. Most damaged rows change a single field of the same good archive, so any difference in
// the result comes from that field.
TEST_F(Input_test, ArchivesAndTheirFaults) {
  Temp_dir t;
  std::string a = read(a_o_), b = read(b_o_);
  std::string lib = t.file("lib.a");
  std::vector<std::pair<std::string, int>> map = {{"a_fn", 0}, {"b_fn", 1}};
  Archive_image good = write_archive({{"a.o", a}, {"b.o", b}}, map);
  // With the 22-byte map the first header is at 90. The second follows a.o's header, contents and
  // padding, so it depends on a.o's size but not on what b.o holds; the row with a b.o that is not
  // ELF can thus still use h1.
  uint64_t h0 = good.headers[0], h1 = good.headers[1];
  // Overwrites as many bytes as it is given and never changes the length, so the offsets in the
  // map and in h0 and h1 stay true. The replacement must fill the field: ten characters for a
  // size, sixteen for a name.
  auto patched = [&](uint64_t at, const std::string& bytes) {
    std::string s = good.bytes;
    s.replace(static_cast<size_t>(at), bytes.size(), bytes);
    return s;
  };
  // b.o is listed before a.o although it is stored after it: a_fn becomes undefined only once b.o
  // has been added, so a.o can be taken only after that.
  std::string pulled = "object " + main_o_ + "\nobject " + lib + "(b.o)\nobject " + lib + "(a.o)\n";
  // With its ".o" the name has 22 characters, above the 15 that fit in a header, so it must go
  // through the extended-name table.
  std::string long_name(20, 'x');
  Archive_image long_names = write_archive({{"a.o", a}, {long_name + ".o", b}}, map);
  uint64_t ext_header = 8 + 60 + 4 * 3 + 10;  // after the map of 2 entries
  ext_header += ext_header & 1;

  struct Row {
    std::string name;
    std::string contents;
    std::vector<std::string> extra;
    harness::Text_check out, err;
  };
  // The map's data starts at 8 + 60 = 68 with a four-byte count. The two offsets end at 80 and
  // "a_fn" with its NUL takes five bytes, so the five letters written at 85 replace "b_fn" and the
  // last NUL, leaving the names unterminated. Seven stray bytes after the last member are too few
  // for a 60-byte header, and the error gives the old end of the file as their offset.
  std::vector<Row> rows = {
      {"magic only", "!<arch>\n", {}, contains("object " + main_o_ + "\n"),
       not_contains(": error: ")},
      {"members pulled in turn", good.bytes, {}, contains(pulled), not_contains(": error: ")},
      {"64-bit map", write_archive({{"a.o", a}, {"b.o", b}}, map, false, true).bytes, {},
       contains(pulled), not_contains(": error: ")},
      {"long names", long_names.bytes, {},
       contains("object " + lib + "(" + long_name + ".o)\n"), not_contains(": error: ")},
      {"no map", write_archive({{"a.o", a}, {"b.o", b}}, {}, false, false, false).bytes, {},
       not_contains("(b.o)"), contains(error_line(lib + ": no archive symbol table (run ixle)"))},
      {"no map, whole archive", write_archive({{"a.o", a}, {"b.o", b}}, {}, false, false, false).bytes,
       {"--whole-archive"}, contains("object " + lib + "(a.o)\nobject " + lib + "(b.o)\n"),
       not_contains(": error: ")},
      {"bad end magic", patched(h1 + 58, "x\n"), {}, not_contains("(b.o)"),
       contains(error_line(lib + ": malformed archive header at " + std::to_string(h1)))},
      {"bad size", patched(h1 + 48, "12x       "), {}, not_contains("(b.o)"),
       contains(error_line(lib + ": malformed archive header size at " + std::to_string(h1)))},
      // The header after the map is read when the archive is opened, and
      // again when its member is: it is reported once.
      {"bad size of the first member", patched(h0 + 48, "12x4567   "), {}, not_contains("(a.o)"),
       contains(error_line(lib + ": malformed archive header size at " + std::to_string(h0)))},
      {"bad size of the first member, whole archive", patched(h0 + 48, "12x4567   "),
       {"--whole-archive"}, not_contains("(a.o)"),
       contains(error_line(lib + ": malformed archive header size at " + std::to_string(h0)))},
      {"bad size of the first member, read ahead", patched(h0 + 48, "12x4567   "),
       {"--threads", "--preread-archive-symbols"}, not_contains("(a.o)"),
       contains(error_line(lib + ": malformed archive header size at " + std::to_string(h0)))},
      {"name without slash", patched(h0, "abcdefghijklmnop"), {"--whole-archive"},
       not_contains("(a.o)"),
       contains(error_line(lib + ": malformed archive header name at " + std::to_string(h0)))},
      {"bad extended index", patched(h1, "/9999           "), {}, not_contains("(b.o)"),
       contains(error_line(lib + ": bad extended name index at " + std::to_string(h1)))},
      {"bad extended entry",
       [&] {
         std::string s = long_names.bytes;
         // The table comes before the members, so the first match is the table entry. Adding the
         // 20 letters and the two of ".o" lands on the slash; replacing it leaves an entry whose
         // newline no longer has the slash before it.
         size_t slash = s.find(long_name + ".o/\n");
         s[slash + long_name.size() + 2] = 'x';
         return s;
       }(),
       {}, not_contains("xxxx"),
       contains(error_line(lib + ": bad extended name entry at header " +
                           std::to_string(long_names.headers[1])))},
      {"short header", good.bytes + "garbage", {"--whole-archive"},
       contains("(b.o)\n"),
       contains(error_line(lib + ": short archive header at " + std::to_string(good.bytes.size())))},
      {"map names unterminated", patched(8 + 60 + 12 + 5, std::string(5, 'z')), {},
       not_contains("(b.o)"), contains(error_line(lib + ": bad archive symbol table names"))},
      {"map count too large", patched(8 + 60, std::string("\x7f\xff\xff\xff", 4)), {},
       not_contains("(b.o)"), contains(error_line(lib + ": archive symbol table is truncated"))},
      {"member not ELF", write_archive({{"a.o", a}, {"b.o", "hello"}}, map).bytes, {},
       not_contains("(b.o)"),
       contains(error_line(lib + ": member at " + std::to_string(h1) + " is not an ELF object"))},
      {"empty file", "", {}, harness::Text_check{}, contains(error_line(lib + ": file is empty"))},
      {"text file", "this is not a script\n", {}, harness::Text_check{},
       contains(error_line(lib + ": not an object or archive"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::write_file(lib, row.contents);
    // The row's options go before the library because --whole-archive acts on the archives named
    // after it.
    std::vector<std::string> args = {main_o_};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    args.push_back(lib);
    harness::Run_result r = run_dump(args, "objects");
    // check_text gives back an empty string when the text passes, so a failing comparison prints
    // its explanation.
    EXPECT_EQ(harness::check_text(row.out, r.out), "");
    EXPECT_EQ(harness::check_text(row.err, r.err), "");
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    // A damaged archive may well make the run fail; what is ruled out is its being ended by a
    // signal.
    EXPECT_NE(r.status, -1) << "killed by signal " << r.signal;
    expect_each_line_once(r.err);
  }
}

// The archive rule: versions in map names, weak references and the names
// that pull a member all the same.
TEST_F(Input_test, WhatPullsAMember) {
  Temp_dir t;
  // main.o from the fixture refers to b_fn, so this test needs its own program, one whose only
  // interest in a_fn is a weak reference. It tests the address before the call because a_fn may
  // stay undefined.
  std::string weak = harness::compile(
      t, "weak.c",
      "extern int a_fn(void) __attribute__((weak));\n"
      "int main(void) { return a_fn ? a_fn() : 0; }\n");
  std::string lib = t.file("lib.a");
  struct Row {
    std::string name;
    // Only the archive's map gets this name; the member is the same a.o in all rows. The outcome
    // therefore shows what the linker concludes from the map before it looks at the member.
    std::string map_name;
    std::string input;
    std::vector<std::string> extra;
    bool pulled;
  };
  // The first three rows use b.o, whose reference is strong: the "@@" default version satisfies a
  // plain reference and the "@" version does not. In the others the weak reference alone pulls
  // nothing, and an option naming a_fn makes the difference. The entry symbol does so only when
  // the output is not relocatable.
  std::vector<Row> rows = {
      {"default version", "a_fn@@V1", b_o_, {}, true},
      {"other version", "a_fn@V1", b_o_, {}, false},
      {"plain", "a_fn", b_o_, {}, true},
      {"weak reference", "a_fn", weak, {}, false},
      {"weak, -u", "a_fn", weak, {"-u", "a_fn"}, true},
      {"weak, exported", "a_fn", weak, {"--export-dynamic-symbol", "a_fn"}, true},
      {"weak, entry", "a_fn", weak, {"-e", "a_fn"}, true},
      {"weak, entry with -r", "a_fn", weak, {"-e", "a_fn", "-r"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::write_file(lib, write_archive({{"a.o", read(a_o_)}}, {{row.map_name, 0}}).bytes);
    std::vector<std::string> args = row.extra;
    args.insert(args.end(), {row.input, lib});
    harness::Run_result r = run_dump(args, "objects");
    EXPECT_EQ(r.out.find("object " + lib + "(a.o)\n") != std::string::npos, row.pulled) << r.out;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

TEST_F(Input_test, ThinAndNestedArchives) {
  Temp_dir t;
  std::string d = t.path();
  ASSERT_EQ(system(("mkdir -p " + d + "/lib/sub").c_str()), 0);
  // The thin archive's headers take their sizes from the data passed to write_archive, so the
  // files on disk must hold those same bytes.
  harness::write_file(d + "/lib/sub/b.o", read(b_o_));
  harness::write_file(d + "/lib/sub/a.o", read(a_o_));
  // D/L.a names S/M.o: the member is read from D/S/M.o.
  Archive_image thin = write_archive({{"sub/a.o", read(a_o_)}, {"sub/b.o", read(b_o_)}},
                                     {{"a_fn", 0}, {"b_fn", 1}}, true);
  harness::write_file(d + "/lib/thin.a", thin.bytes);
  harness::Run_result r = run_dump({main_o_, d + "/lib/thin.a"}, "objects");
  // A thin member is shown by the path it was read from, with the archive's own directory put in
  // front of the stored "sub/b.o".
  EXPECT_NE(r.out.find("object " + d + "/lib/thin.a(" + d + "/lib/sub/b.o)\nobject " + d +
                       "/lib/thin.a(" + d + "/lib/sub/a.o)\n"),
            std::string::npos)
      << r.out;
  expect_no_errors(r);

  // A thin archive whose members lie inside a regular archive.
  Archive_image inner = write_archive({{"a.o", read(a_o_)}, {"b.o", read(b_o_)}}, {});
  // No symbols are passed, but a map with a zero count is still written. It takes 4 bytes, so the
  // first header is at 8 + 60 + 4 = 72, and that is the offset the outer archive's first name
  // carries.
  harness::write_file(d + "/lib/inner.a", inner.bytes);
  // Both members name the same file, inner.a, and differ only in the offset after the colon. The
  // symbol map belongs to the outer archive, as that is the one searched.
  Archive_image outer = write_archive(
      {{"inner.a", read(a_o_), inner.headers[0]}, {"inner.a", read(b_o_), inner.headers[1]}},
      {{"a_fn", 0}, {"b_fn", 1}}, true);
  harness::write_file(d + "/lib/outer.a", outer.bytes);
  r = run_dump({main_o_, d + "/lib/outer.a"}, "objects,symbols");
  // The objects appear as b.o and a.o and not as inner.a: the member's name comes from the header
  // found inside the nested archive.
  EXPECT_NE(r.out.find("object " + d + "/lib/outer.a(b.o)\nobject " + d + "/lib/outer.a(a.o)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("symbol a_fn " + d + "/lib/outer.a(a.o) "), std::string::npos) << r.out;
  expect_no_errors(r);
}

TEST_F(Input_test, GroupsLibrariesAndOrder) {
  Temp_dir t;
  std::string liba = t.file("libA.a"), libb = t.file("libB.a");
  harness::write_file(liba, write_archive({{"a.o", read(a_o_)}}, {{"a_fn", 0}}).bytes);
  harness::write_file(libb, write_archive({{"b.o", read(b_o_)}}, {{"b_fn", 0}}).bytes);
  // Without a group, libA.a is passed before b.o needs a_fn.
  harness::Run_result r = run_dump({main_o_, liba, libb}, "symbols");
  // When libA.a is searched only b_fn is undefined, so nothing is taken from it. b.o then arrives
  // from libB.a with its need for a_fn, and libA.a is not visited again.
  EXPECT_NE(r.out.find("symbol a_fn undefined"), std::string::npos) << r.out;
  // A link this small runs on one thread unless a count is given.
  for (const char* threads : {"--no-threads", "--threads"}) {
    SCOPED_TRACE(threads);
    // The same libraries in the same order now succeed, because a group is searched again while
    // its members bring in new undefined symbols: b.o from the second library sends the search
    // back to the first.
    r = run_dump({threads, "--thread-count=4", main_o_, "--start-group", liba, libb, "--end-group"},
                 "symbols");
    EXPECT_NE(r.out.find("symbol a_fn " + liba + "(a.o) "), std::string::npos) << r.out;
    expect_no_errors(r);
    // The archive sees the undefined symbol of the object just before it,
    // however late that object's symbols are added.
    r = run_dump({threads, "--thread-count", "8", main_o_, c_o_, b_o_, liba}, "symbols");
    EXPECT_NE(r.out.find("symbol a_fn " + liba + "(a.o) "), std::string::npos) << r.out;
    expect_no_errors(r);
  }

  // --start-lib: only the member something needs is added; under
  // --whole-archive every member is.
  r = run_dump({main_o_, "--start-lib", c_o_, b_o_, a_o_, "--end-lib"}, "objects");
  // The whole output is compared, so c.o must be absent and no other line may appear. b.o comes
  // first because main.o needs it, and a.o after it because b.o does.
  EXPECT_EQ(r.out, "object " + main_o_ + "\nobject " + b_o_ + "\nobject " + a_o_ + "\n");
  r = run_dump({main_o_, "--whole-archive", "--start-lib", c_o_, b_o_, a_o_, "--end-lib"},
               "objects");
  // With every member added the order is that of the command line, not that of need, so c.o now
  // precedes b.o.
  EXPECT_EQ(r.out, "object " + main_o_ + "\nobject " + c_o_ + "\nobject " + b_o_ +
                       "\nobject " + a_o_ + "\n");

  // An archive or a script as a --start-lib member is refused once, cleanly.
  std::string script = t.write("list.ld", "INPUT(" + a_o_ + ")\n");
  // Both refused inputs are given in one run, so the first refusal must not stop the second from
  // being reported.
  r = run_dump({main_o_, "--start-lib", b_o_, liba, script, "--end-lib"}, "objects");
  EXPECT_NE(r.err.find(error_line(liba + ": an archive cannot be a --start-lib member")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(error_line(script + ": a linker script cannot be a --start-lib member")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;

  // A script among the inputs names further files, read in its place.
  r = run_dump({main_o_, script, b_o_}, "objects");
  // a.o stands between main.o and b.o, at the script's own place, and not after the inputs named
  // directly on the command line.
  EXPECT_EQ(r.out, "object " + main_o_ + "\nobject " + a_o_ + "\nobject " + b_o_ + "\n");

  // Symbols are added in command-line order, whatever order files finish in.
  std::string dup1 = harness::compile(t, "dup1.c", "int dup = 1;\n");
  std::string dup2 = harness::compile(t, "dup2.c", "int dup = 2;\n");
  // A wrong order would depend on thread timing and might not show in one run, hence the repeats.
  // Only the owner of dup is checked, which must be dup2.o as the first on the command line; two
  // strong definitions of one name clash, so the run is not expected to be free of errors.
  for (int i = 0; i < 5; ++i) {
    r = run_dump({"--threads", "--thread-count", "8", dup2, main_o_, dup1, b_o_, a_o_}, "symbols");
    EXPECT_NE(r.out.find("symbol dup " + dup2 + " "), std::string::npos) << r.out;
  }
}

TEST_F(Input_test, IncompatibleCopiesAreSkippedWhileSearching) {
  Temp_dir t;
  ASSERT_EQ(system(("mkdir -p " + t.path() + "/a " + t.path() + "/b").c_str()), 0);
  // Big-endian copies belong to another target than the little-endian link.
  std::string other = harness::compile(t, "be.c", "int a_fn(void) { return 1; }\n",
                                     harness::Target::armeb);
  // The incompatible copies lie in the directory searched first and the usable ones in the second,
  // under the same names. The search must pass over the first match and go on, not stop at it.
  harness::write_file(t.path() + "/a/q.o", read(other));
  harness::write_file(t.path() + "/b/q.o", read(a_o_));
  harness::write_file(t.path() + "/a/libq.a", write_archive({{"x.o", read(other)}}, {{"a_fn", 0}}).bytes);
  harness::write_file(t.path() + "/b/libq.a", write_archive({{"a.o", read(a_o_)}}, {{"a_fn", 0}}).bytes);
  struct Row {
    std::string arg, found, skipped, searched;
  };
  // "-l:q.o" asks for a file of exactly that name, while "-lq" is turned into libq.a; the warning
  // quotes what was asked for, "q.o" or "q". From the archive, a.o is still taken only because b.o
  // needs a_fn.
  for (const Row& row : std::vector<Row>{{"-l:q.o", "b/q.o", "a/q.o", "q.o"},
                                         {"-lq", "b/libq.a(a.o)", "a/libq.a", "q"}}) {
    SCOPED_TRACE(row.arg);
    // Running inside the temporary directory lets the search paths be relative, so the expected
    // names are short ones such as "a/q.o".
    harness::Run_result r = run_dump({"--no-threads", "-Bstatic", main_o_, b_o_, "-La", "-Lb", row.arg},
                                     "objects,symbols", t.path());
    EXPECT_NE(r.out.find("object " + row.found + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(dump + ": warning: skipping incompatible " + row.skipped +
                         " while searching for " + row.searched + "\n"),
              std::string::npos)
        << r.err;
    expect_no_errors(r);
  }
}

TEST_F(Input_test, RelocationLocations) {
  Temp_dir t;
  std::string obj = harness::compile(t, "where.c",
                                     "int data_here = 1;\nint func_here(int x) { return x + 7; }\n",
                                     harness::Target::arm, {"-ffunction-sections"});
  harness::Run_result r = run_dump({obj}, "locations");
  // A place inside the function is reported by source file and function name. Offset 0x1000 lies
  // far past the end of such a small function, so it is given by section and offset instead.
  EXPECT_NE(r.out.find("location " + obj + ":where.c:function func_here | " + obj +
                       "(.text.func_here+0x1000)\n"),
            std::string::npos)
      << r.out;
  // With -ffunction-sections the function has its own section and .text holds none, so even offset
  // 0 there has only the section form.
  EXPECT_NE(r.out.find("location " + obj + "(.text+0x0) | " + obj + "(.text+0x1000)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Input_test, DebianCLibrary) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Temp_dir t;
  // -fno-builtin keeps cos, printf and strlen as real calls, and the volatile argument keeps cos
  // from being computed by the compiler. Without those references the libraries' members would not
  // be pulled.
  std::string prog = harness::compile(
      t, "prog.c",
      "#include <stdio.h>\n#include <math.h>\n#include <string.h>\n"
      "volatile double x = 2.0;\n"
      "int main(int argc, char** argv) { printf(\"%f %zu\\n\", cos(x), strlen(argv[0])); "
      "return 0; }\n",
      harness::Target::arm, {"-fno-builtin"});
  std::string libc = harness::arm_libdir() + "/libc.a", libm = harness::arm_libdir() + "/libm.a";
  std::string first;
  for (const char* mode : {"--no-threads", "--threads"}) {
    SCOPED_TRACE(mode);
    harness::Run_result r =
        run_dump({mode, "--thread-count=4", "--preread-archive-symbols", prog, libm, libc},
                 "symbols,locals");
    EXPECT_NE(r.out.find("symbol printf " + libc + "(printf.o) "), std::string::npos);
    EXPECT_NE(r.out.find("symbol cos " + libm + "("), std::string::npos);
    EXPECT_NE(r.out.find("symbol strlen " + libc + "("), std::string::npos);
    EXPECT_NE(r.out.find("locals " + libc + "(vfprintf-internal.o) count="), std::string::npos);
    expect_no_errors(r);
    // The first mode's output is kept and the second mode's must equal it in full, order included.
    // The searches above only show that the expected members came in at all.
    if (first.empty()) first = r.out;
    else EXPECT_EQ(r.out, first) << "threads change what is read";
  }
}

#ifdef VANTOR_INPUT_DUMP_TSAN
// Reading with eight threads, archives pre-read, groups, libraries and a
// plugin claiming an input: the race detector finds nothing.
TEST_F(Input_test, ThreadedReadingHasNoRaces) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  Temp_dir t;
  // The first line marks the file as one the test plugin is to claim; the lines after it list the
  // symbols it then declares.
  std::string claimed = t.write("claimed.txt", "CLAIM\ndef c_fn\nundef printf\n");
  std::string prog = harness::compile(t, "p.c",
                                      "#include <stdio.h>\nint main(int argc, char** argv) { printf(\"%d\\n\", argc); return 0; }\n");
  std::string libc = harness::arm_libdir() + "/libc.a";
  // The collection's roots come from the layout and from the exported
  // symbols, which are added beside it; its two layout passes and the
  // walks run on several threads too.
  struct Variant {
    const char* what;
    std::vector<std::string> options;
    const char* dump;
  };
  const Variant variants[] = {
      {"pre-reading", {"--preread-archive-symbols"}, "symbols,locals"},
      {"with a plugin", {"--plugin", plugin, "--plugin-opt", "log=" + t.file("log"), claimed},
       "symbols,locals"},
      {"collecting", {"--gc-sections", "--icf=all", "--export-dynamic"}, "symbols"},
  };
  for (const Variant& v : variants) {
    // The arguments are put together here because run_dump always starts the ordinary dump
    // program, and this test needs the one built with the race detector.
    std::vector<std::string> argv = {VANTOR_INPUT_DUMP_TSAN, "--threads", "--thread-count", "8",
                                     "-o", "/dev/null/out"};
    argv.insert(argv.end(), v.options.begin(), v.options.end());
    argv.insert(argv.end(), {prog, main_o_, "--start-lib", a_o_, b_o_, c_o_, "--end-lib",
                             "--start-group", libc, "--end-group"});
    harness::Run_options opts;
    opts.env["VANTOR_DUMP"] = v.dump;
    // The sanitizer stops the program at its first report, so a race ends the run at once and the
    // report stays in the error text that is searched below.
    opts.env["TSAN_OPTIONS"] = "halt_on_error=1";
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_FALSE(r.timed_out) << v.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << v.what << "\n" << r.err;
    // Finding no report would mean little if the program had stopped early. printf coming from the
    // C library shows that the reading got through the group.
    EXPECT_NE(r.out.find("symbol printf " + libc + "(printf.o) "), std::string::npos)
        << v.what << "\n" << r.err;
  }
}
#endif

TEST_F(Input_test, ComdatGroupsKeptOnce) {
  Temp_dir t;
  // An inline function is emitted in each object that uses it, in a COMDAT group of the same name.
  // noinline keeps the calls, and so the out-of-line copies, in both objects.
  const char* header =
      "__attribute__((noinline)) inline int twice(int x) { return 2 * x; }\n";
  std::string a = harness::compile(t, "ca.cc", std::string(header) + "int fa(int x) { return twice(x); }\n");
  std::string b = harness::compile(t, "cb.cc", std::string(header) + "int fb(int x) { return twice(x) + 1; }\n");
  harness::Run_result r = run_dump({a, b}, "sections,symbols");
  EXPECT_NE(r.out.find(".text._Z5twicei -> .text\n"), std::string::npos) << r.out;
  size_t in_b = r.out.find("object " + b);
  (void)in_b;
  // Starts at the first section line after the kept copy, so the discarded one has to come later
  // in the output. A discarded copy before the kept one would not pass.
  std::string b_part = r.out.substr(r.out.find("  section", r.out.find(".text._Z5twicei -> .text") + 1));
  EXPECT_NE(b_part.find(".text._Z5twicei -> discarded\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("symbol _Z5twicei " + a + " "), std::string::npos) << r.out;
  expect_no_errors(r);
}

TEST_F(Input_test, LinkonceWarningAndNoteSections) {
  Temp_dir t;
  // Both objects get these three sections. The linkonce section is kept for the first object only,
  // by its name and without a COMDAT group; the warning and stack-note sections are left out of an
  // executable even in the first object.
  const char* src =
      "__attribute__((section(\".zov.linkonce.t.shared.fn\"))) int shared_fn(void) { return 4; }\n"
      "__attribute__((section(\".zov.warning.old_fn\"))) const char warn[] = \"old_fn is old\";\n"
      "__attribute__((section(\".note.ZOV-stack\"))) const char note[1] = {0};\n";
  std::string a = harness::compile(t, "la.c", std::string(src) + "int la(void) { return 1; }\n");
  std::string b = harness::compile(t, "lb.c", std::string(src) + "int lb(void) { return 2; }\n");
  harness::Run_result r = run_dump({a, b}, "objects,sections");
  size_t in_b = r.out.find("object " + b + "\n");
  ASSERT_NE(in_b, std::string::npos) << r.out;
  // The output is cut at the second object's heading, since the same section names appear in both
  // halves with different results.
  std::string part_a = r.out.substr(0, in_b), part_b = r.out.substr(in_b);
  EXPECT_NE(part_a.find(".zov.linkonce.t.shared.fn -> .text\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(part_b.find(".zov.linkonce.t.shared.fn -> discarded\n"), std::string::npos) << r.out;
  EXPECT_NE(part_a.find(".zov.warning.old_fn -> discarded\n"), std::string::npos) << r.out;
  EXPECT_NE(part_a.find(".note.ZOV-stack -> discarded\n"), std::string::npos) << r.out;
  // Shared output keeps warning sections; the stack note never stays.
  r = run_dump({"-shared", a}, "sections");
  EXPECT_NE(r.out.find(".zov.warning.old_fn -> .zov.warning.old_fn\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(".note.ZOV-stack -> discarded\n"), std::string::npos) << r.out;
  expect_no_errors(r);
}

TEST_F(Input_test, MoreThan65280Sections) {
  Temp_dir t;
  // At three sections for each function, 22000 functions give 66000 sections, above the 65280
  // needed. The last function's own sections therefore have indexes beyond the range that fits in
  // a symbol's 16-bit field.
  std::string src;
  // Each function has its text, exception index and relocation sections.
  for (int i = 0; i < 22000; ++i) src += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  std::string big = harness::compile(t, "big.c", src, harness::Target::arm, {"-ffunction-sections", "-O0"});
  harness::Mini_elf elf = harness::Mini_elf::load(big);
  // A compiler that made fewer sections would leave the test passing without reaching the extended
  // indexes, so the count is checked first.
  ASSERT_GT(elf.sections().size(), 65280u);
  auto last = elf.symbol("f21999");
  ASSERT_TRUE(last.has_value());
  harness::Run_result r = run_dump({big}, "symbols,locals");
  expect_no_errors(r);
  size_t at = r.out.find("symbol f21999 " + big + " ");
  ASSERT_NE(at, std::string::npos);
  // "symbol f21999 " has 14 characters, and with the path and one more space the section number
  // starts at 15 + big.size(). stoul stops at the first character that is not a digit.
  unsigned shndx = static_cast<unsigned>(std::stoul(r.out.substr(at + 15 + big.size())));
  // 0xff00 is 65280, where the reserved values of the 16-bit field begin. An index this high must
  // have come from the separate table of extended section indexes; the next check, through the
  // harness's own reader, shows it is the right one.
  EXPECT_GE(shndx, 0xff00u);
  EXPECT_EQ(elf.sections()[shndx].name, ".text.f21999");
  EXPECT_NE(r.out.find("locals " + big + " count="), std::string::npos);
}

// Which local symbols reach .symtab under the discard and strip options.
TEST_F(Input_test, LocalSymbolsDiscardedAndStripped) {
  Temp_dir t;
  // The exported table holds the addresses of both static functions, which keeps the compiler from
  // dropping them as unused.
  std::string obj = harness::compile(
      t, "locals.c",
      "static int one(int x) { return x + 1; }\n"
      "static int two(int x) { return x * 2; }\n"
      "int (*table[])(int) = {one, two};\n",
      harness::Target::arm, {"-O0"});
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  // The expected count is taken from the object itself, as the number of mapping symbols is the
  // compiler's choice. Section symbols and nameless entries are not counted.
  int named = 0;
  for (const harness::Elf_symbol& s : elf.symbols())
    if (s.bind() == elf::STB_LOCAL && s.type() != elf::STT_SECTION && !s.name.empty()) ++named;
  ASSERT_GE(named, 3) << "the file symbol, two functions and mapping symbols";
  std::string keep = t.write("keep.txt", "one\n");
  struct Row {
    std::vector<std::string> flags;
    int count;
  };
  // -X gives the full count because this object has no local names of the kind it drops, while -x
  // and -s leave none. The retain file lists only "one", so a single local symbol remains out of
  // at least three.
  for (const Row& row : std::vector<Row>{{{}, named},
                                         {{"--discard-none"}, named},
                                         {{"-X"}, named},
                                         {{"-x"}, 0},
                                         {{"-s"}, 0},
                                         {{"--retain-symbols-file", keep}, 1}}) {
    SCOPED_TRACE(row.flags.empty() ? "none" : row.flags[0]);
    std::vector<std::string> args = row.flags;
    args.push_back(obj);
    harness::Run_result r = run_dump(args, "locals");
    EXPECT_NE(r.out.find("locals " + obj + " count=" + std::to_string(row.count) + " "),
              std::string::npos)
        << r.out;
    expect_no_errors(r);
  }
}

// Damaged copies of a real object, each with the error it must give.
TEST_F(Input_test, DamagedObjects) {
  Temp_dir t;
  // visible calls hidden, and no optimisation is asked for, so the static function stays in the
  // object and gives the test a local symbol to damage.
  std::string obj = harness::compile(t, "loc.c", "static int hidden(int x) { return x + 1; }\n"
                                                 "int visible(int x) { return hidden(x); }\n",
                                     harness::Target::arm, {"-O0"});
  std::string image = read(obj);
  harness::Mini_elf elf(image);
  ASSERT_EQ(elf.error(), "");
  using R = elf::Records<32, false>;
  const elf::Ehdr& eh = elf.header();
  // Zero can mean "not found" because section 0 is the reserved null section; symbol 0 serves the
  // search for "hidden" below in the same way.
  size_t symtab = 0, comment = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i) {
    if (elf.sections()[i].hdr.sh_type == elf::SHT_SYMTAB) symtab = i;
    if (elf.sections()[i].name == ".comment") comment = i;
  }
  ASSERT_NE(comment, 0u);
  const elf::Shdr& sh = elf.sections()[symtab].hdr;
  // The local symbol "hidden".
  size_t hidden = 0;
  std::vector<harness::Elf_symbol> syms = elf.symbols();
  for (size_t i = 0; i < syms.size(); ++i)
    if (syms[i].name == "hidden") hidden = i;
  ASSERT_NE(hidden, 0u);
  // Each call works on a fresh copy of the good image, so a row carries its own damage and nothing
  // from the rows before it.
  auto patch = [&](std::function<void(std::string&)> f) {
    std::string s = image;
    f(s);
    return s;
  };
  // A 32-bit section header is 40 bytes long. Its name offset is the first word and its sh_info,
  // which for a symbol table is the number of local symbols, is at byte 28; the rows below write
  // at those two places.
  auto shdr_at = [&](size_t i) { return eh.e_shoff + i * 40; };
  std::string name = t.file("bad.o");
  struct Row {
    std::string name;
    std::string contents;
    std::string message;
  };
  // The values are chosen to come back recognisably in the message: 0x7ffffff0 is 2147483632 in
  // decimal. Bytes 40 and 46 of the file are the low halves of e_ehsize and e_shentsize, and byte
  // 32 starts e_shoff, which is set to the file's size so that the table would begin just past the
  // end.
  std::vector<Row> rows = {
      {"too short", image.substr(0, 30), name + ": ELF file too short"},
      {"bad class", patch([](std::string& s) { s[elf::EI_CLASS] = 3; }),
       name + ": unsupported ELF class 3"},
      {"bad e_ehsize", patch([](std::string& s) { s[40] = 40; s[41] = 0; }),
       name + ": bad e_ehsize (40 != 52)"},
      {"bad e_shentsize", patch([](std::string& s) { s[46] = 20; s[47] = 0; }),
       name + ": bad e_shentsize (20 != 40)"},
      {"section headers past the end",
       patch([&](std::string& s) { elf::Little::w32(&s[32], static_cast<uint32_t>(s.size())); }),
       name + ": section header table out of range"},
      {"section name offset",
       patch([&](std::string& s) { elf::Little::w32(&s[shdr_at(1)], 0x7ffffff0); }),
       name + ": bad section name offset for section 1: 2147483632"},
      {"section name offset of an unallocated section",
       patch([&](std::string& s) { elf::Little::w32(&s[shdr_at(comment)], 0x7ffffff0); }),
       name + ": bad section name offset for section " + std::to_string(comment) +
           ": 2147483632"},
      {"local count past the table",
       patch([&](std::string& s) { elf::Little::w32(&s[shdr_at(symtab) + 28], 100000); }),
       name + ": symbol table section " + std::to_string(symtab) + " has bad size or local count"},
      {"local symbol section index out of range",
       patch([&](std::string& s) {
         // A 32-bit symbol is 16 bytes long with its section index at byte 14. 0xfe00 is 65024,
         // below the reserved range that starts at 0xff00, so it must be taken as an ordinary
         // index, and the object has nowhere near that many sections.
         elf::Little::w16(&s[sh.sh_offset + hidden * 16 + 14], 0xfe00);
       }),
       name + ": local symbol " + std::to_string(hidden) + " section index 65024 out of range"},
  };
  (void)R::sym;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::write_file(name, row.contents);
    // All four parts are asked for, so the reader goes on to sections, symbols and locals and
    // meets damage that listing the objects alone might not touch.
    harness::Run_result r = run_dump({name}, "objects,sections,symbols,locals");
    EXPECT_NE(r.err.find(error_line(row.message)), std::string::npos) << r.err;
    // The linker itself says nothing twice.
    harness::Run_result link = harness::run({"jex.vantor", "-o", t.file("out"), name});
    EXPECT_EQ(link.status, 1);
    expect_each_line_once(link.err);
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_NE(r.status, -1) << "killed by signal " << r.signal;
  }
}

TEST_F(Input_test, CompressedSections) {
  Temp_dir t;
  std::string obj = harness::compile(t, "dbg.c", "int g(int x) { return x * 3; }\n",
                                     harness::Target::arm, {"-g", "-gdwarf-4", "-gz=zlib"});
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  const harness::Elf_section* info = elf.section(".debug_info");
  ASSERT_NE(info, nullptr);
  // Makes sure the compiler really compressed the section; otherwise the checks below would be
  // looking at plain bytes.
  ASSERT_NE(info->hdr.sh_flags & elf::SHF_COMPRESSED, 0u);
  harness::Run_result r = run_dump({obj}, "compressed");
  EXPECT_NE(r.out.find("compressed .debug_info size="), std::string::npos) << r.out;
  // The dump marks a section whose decompressed bytes are all zero. The mark must be absent here
  // and is required for the broken stream further down.
  EXPECT_EQ(r.out.find(" zero\n"), std::string::npos) << r.out;
  expect_no_errors(r);
  // A broken stream: the error, and a buffer of zeros rather than stale memory.
  std::string image = read(obj);
  // Skips the 12-byte compression header and the two bytes that open the zlib stream. These stay
  // intact, so the size is still read and the failure comes from decompressing the data.
  for (uint64_t i = 12 + 2; i < info->hdr.sh_size; ++i) image[info->hdr.sh_offset + i] = '\x55';
  std::string bad = t.write("bad.o", image);
  r = run_dump({bad}, "compressed");
  EXPECT_NE(r.err.find(error_line(bad + ": could not decompress section .debug_info")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("compressed .debug_info size="), std::string::npos);
  EXPECT_NE(r.out.find(" zero\n"), std::string::npos) << r.out;
  // A header claiming far more than its stream can hold is refused before
  // any buffer of that size is made.
  image = read(obj);
  // Byte 4 of the compression header holds the uncompressed size. The stream itself is left whole,
  // so the claimed size alone must cause the refusal.
  elf::Little::w32(&image[info->hdr.sh_offset + 4], 0x7ffffff0);
  std::string huge = t.write("huge.o", image);
  r = run_dump({huge}, "compressed");
  EXPECT_NE(r.err.find(error_line(huge + ": compressed section .debug_info is too large")),
            std::string::npos)
      << r.err;
}

TEST_F(Input_test, RawBinaryInput) {
  Temp_dir t;
  ASSERT_EQ(system(("mkdir -p " + t.path() + "/sub").c_str()), 0);
  // The directory slash, the hyphen and the dot are there to show how symbol names are made: each
  // becomes an underscore, so "sub/da-ta.bin" gives "_binary_sub_da_ta_bin".
  t.write("sub/da-ta.bin", "12345");
  t.write("empty.bin", "");
  // main.o stands before --format because the option applies to the inputs after it. The relative
  // paths matter as well, since the symbol names are built from the path as given.
  harness::Run_result r = run_dump({main_o_, "--format", "binary", "sub/da-ta.bin", "empty.bin"},
                                   "objects,sections,symbols", t.path());
  EXPECT_NE(r.out.find("object sub/da-ta.bin\n  section 1 .data -> .data\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("symbol _binary_sub_da_ta_bin_start sub/da-ta.bin 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("symbol _binary_sub_da_ta_bin_end sub/da-ta.bin 1\n"), std::string::npos);
  // 65521 is 0xfff1, the index for absolute symbols. The size is a plain number, so it must not
  // move with the section as the start and end symbols do.
  EXPECT_NE(r.out.find("symbol _binary_sub_da_ta_bin_size sub/da-ta.bin 65521 special\n"),
            std::string::npos);
  // An empty file still defines its symbols, so a program that refers to them links even when
  // there is no data.
  EXPECT_NE(r.out.find("symbol _binary_empty_bin_size empty.bin 65521 special\n"),
            std::string::npos);
  expect_no_errors(r);
  // A raw file of 4 GiB cannot be a section: refused with a message.
  if (truncate(t.write("huge.bin", "").c_str(), int64_t{1} << 32) == 0) {
    // The file is extended without writing any data, so it needs next to no disk space. Where the
    // file system refuses that length, this check is left out.
    r = run_dump({main_o_, "--format", "binary", "huge.bin"}, "objects", t.path());
    EXPECT_NE(r.err.find(error_line("huge.bin: file is too large for raw binary input")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------- attributes

class Attributes_test : public ::testing::Test {
 protected:
  // These objects are static because the linker's parameters are given pointers to them and must
  // find them alive in each test of the process.
  static void SetUpTestSuite() {
    static vantor::Diagnostics diagnostics("attributes_test");
    vantor::params_set_errors(&diagnostics);
    // Selecting the target reads the options.
    static vantor::General_options options;
    // Options and target are set only if nothing has set them yet, as they are shared by the whole
    // process. The options must come before the target lookup, which reads them.
    if (!vantor::parameters->options_valid()) vantor::params_set_options(&options);
    vantor::Target* arm = vantor::find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0);
    ASSERT_NE(arm, nullptr);
    if (!vantor::parameters->target_valid()) vantor::params_set_target(arm);
  }
};

// Returns the raw bytes of the section, or an empty string when the object has none. The result is
// a copy, because the object it was read from goes away on return.
std::string attributes_of(const Temp_dir& t, const std::string& name,
                          const std::vector<std::string>& flags) {
  std::string obj = harness::compile(t, name, "float f(float x) { return x * 2.5f; }\n",
                                     harness::Target::arm, flags);
  harness::Mini_elf elf = harness::Mini_elf::load(obj);
  const harness::Elf_section* s = elf.section(".ARM.attributes");
  return s == nullptr ? std::string() : s->data;
}

TEST_F(Attributes_test, RealObjectsReadAndWrittenBack) {
  if (!harness::have_clang()) GTEST_SKIP();
  Temp_dir t;
  struct Row {
    std::vector<std::string> flags;
    std::string cpu_name;
    unsigned cpu_arch;  // Tag_CPU_arch (6)
    unsigned fp_arch;   // Tag_FP_arch (10)
    unsigned vfp_args;  // Tag_ABI_VFP_args (28)
  };
  // The rows separate the calling convention from the floating-point unit: softfp has a unit but
  // passes no arguments in its registers, so its last value is 0, while soft has 0 for both.
  std::vector<Row> rows = {
      {{"-mcpu=cortex-a9", "-mfpu=neon"}, "cortex-a9", 10, 3, 1},
      {{"-mcpu=cortex-a7", "-mfpu=neon-vfpv4"}, "cortex-a7", 10, 5, 1},
      {{"-mcpu=cortex-a15", "-mfpu=vfpv3-d16", "-mfloat-abi=softfp"}, "cortex-a15", 10, 4, 0},
      {{"-mcpu=arm1176jzf-s", "-mfpu=vfpv2"}, "arm1176jzf-s", 6, 2, 1},
      {{"-mcpu=cortex-a8", "-mfloat-abi=soft"}, "cortex-a8", 10, 0, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cpu_name);
    std::string bytes = attributes_of(t, "attr" + std::to_string(n++) + ".c", row.flags);
    ASSERT_FALSE(bytes.empty());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    vantor::Attributes_section_data data(p, bytes.size());
    // Vendor 0 is the processor's own set of attributes, the one written under the name "aeabi".
    const vantor::Vendor_object_attributes& v = data.vendor(0);
    EXPECT_EQ(v.find_attribute(5)->string_value(), row.cpu_name);
    EXPECT_EQ(v.find_attribute(6)->int_value(), row.cpu_arch);
    EXPECT_EQ(v.find_attribute(10)->int_value(), row.fp_arch);
    EXPECT_EQ(v.find_attribute(28)->int_value(), row.vfp_args);
    // Written back, the set reads the same; defaults are left out.
    std::vector<unsigned char> out;
    data.encode(&out);
    // encoded_size must agree exactly with what encode writes, so it is checked wherever something
    // is encoded. The result is smaller than the compiler's section because defaults are not
    // written.
    EXPECT_EQ(out.size(), data.encoded_size());
    EXPECT_LT(out.size(), bytes.size());
    vantor::Attributes_section_data again(out.data(), out.size());
    // Goes through the tags one at a time, so an attribute lost or added in writing is caught as
    // well as a changed value. The assertion comes before the comparison because it ensures that y
    // is not null when x is not.
    for (int tag = 4; tag < 80; ++tag) {
      const vantor::Attribute_value* x = v.find_attribute(tag);
      const vantor::Attribute_value* y = again.vendor(0).find_attribute(tag);
      ASSERT_EQ(x == nullptr, y == nullptr) << tag;
      if (x != nullptr) {
        EXPECT_TRUE(x->same_as(*y)) << "tag " << tag;
      }
    }
  }
}

TEST_F(Attributes_test, MalformedSectionsAndCompatibility) {
  // Lengths past the end, zero lengths, a string without its NUL, a value
  // that runs off the end and a repeated high tag: read safely, never
  // outside the bytes.
  std::vector<std::string> inputs = {
      std::string("A"), std::string("A\xff\xff\xff\x7f", 5),
      std::string("A\x00\x00\x00\x00", 5), std::string("A\x0a\x00\x00\x00" "aeab", 9),
      std::string("A\x10\x00\x00\x00" "aeabi\x00\x01\x00\x00\x00\x00\x05", 17),
      std::string("A\x20\x00\x00\x00" "aeabi\x00\x01\x16\x00\x00\x00\x05" "cortex", 19),
      std::string("A\x12\x00\x00\x00" "aeabi\x00\x01\x08\x00\x00\x00\x06\xff", 18),
      std::string("A\x14\x00\x00\x00" "aeabi\x00\x01\x0a\x00\x00\x00\x48\x01\x48\x02", 20),
  };
  // The inputs contain NUL bytes, which is why they are built with explicit lengths. No particular
  // contents are expected: whatever was read must still be encoded with a matching size.
  for (const std::string& in : inputs) {
    vantor::Attributes_section_data data(reinterpret_cast<const unsigned char*>(in.data()),
                                         in.size());
    std::vector<unsigned char> out;
    data.encode(&out);
    EXPECT_EQ(out.size(), data.encoded_size());
  }
  // With every attribute at its default the processor subsection is still written.
  vantor::Attributes_section_data empty(nullptr, 0);
  // One format byte, then 10 bytes made up of a four-byte length, the name's NUL, a one-byte tag
  // and another four-byte length, then the five letters of the name: 16 in all.
  EXPECT_EQ(empty.encoded_size(), 1u + 10 + strlen("aeabi"));

  vantor::Attributes_section_data output(nullptr, 0);
  vantor::Attributes_section_data input(nullptr, 0);
  // The compatibility tag carries both a number and a string, so both are set. The pointer stays
  // in use below, where the same attribute is given another string.
  vantor::Attribute_value* tag = input.vendor(1).new_attribute(32);
  tag->set_int_value(1);
  tag->set_string_value("other");
  testing::internal::CaptureStderr();
  output.check_compatibility_tag("in.o", &input);
  // The first call is refused because of the toolchain's name. With "zov" that check passes, and
  // the comparison with the output's own unset tag fails instead, so one attribute reaches both
  // messages.
  tag->set_string_value("zov");
  output.check_compatibility_tag("in.o", &input);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "attributes_test: error: in.o: must be processed by 'other' toolchain\n"
            "attributes_test: error: in.o: object tag '1, zov' is incompatible with tag '0, '\n");
}

// ---------------------------------------------------------------- plugins

TEST_F(Input_test, PluginInterface) {
  Temp_dir t;
  std::string log = t.file("log");
  // Each line after the first declares one symbol. keyed_fn also carries the COMDAT key key1,
  // which the second claimed file uses again.
  std::string claimed = t.write("claimed.txt", "CLAIM\ndef b_fn\nundef a_fn\ndef keyed_fn key1\n");
  std::string lib = t.file("lib.a");
  harness::write_file(lib, write_archive({{"a.o", read(a_o_)}}, {{"a_fn", 0}}).bytes);
  // The added file needs c_fn, which only an archive read before it holds:
  // the rescan brings that member in.
  std::string added = harness::compile(t, "d.c", "extern int c_fn(void);\nint d_fn(void) { return c_fn(); }\n");
  std::string libc2 = t.file("libc2.a");
  harness::write_file(libc2, write_archive({{"c.o", read(c_o_)}}, {{"c_fn", 0}}).bytes);
  // A second claimed input whose COMDAT key the first one already keeps:
  // its definitions in that group become references.
  std::string claimed2 = t.write("claimed2.txt", "CLAIM\ndef keyed2_fn key1\ncommon cm key1\ndef own_fn\n");
  // lib.a supplies a_fn, which only the claimed file asks for. The plugin adds d.o after the
  // inputs have been read, so c.o can come in only if libc2.a is searched again.
  harness::Run_result r = run_dump({"--plugin", plugin, "--plugin-opt", "log=" + log,
                                    "--plugin-opt", "add=" + added, main_o_, claimed, claimed2,
                                    lib, libc2},
                                   "objects,sections,symbols");
  // Objects read while a claim was in force are laid out once the plugins
  // are done; none is left waiting.
  EXPECT_NE(r.out.find("object " + lib + "(a.o)\n  section 1 .strtab -> discarded\n  section 2 .text -> .text\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("(deferred)"), std::string::npos) << r.out;
  // The search for c.o starts at d.o's place in the output, so c.o must have been added after it,
  // not in the first pass over libc2.a.
  size_t added_at = r.out.find("object " + added + "\n");
  EXPECT_NE(added_at, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("object " + libc2 + "(c.o)\n", added_at), std::string::npos) << r.out;
  std::string text = read(log);
  std::string version = std::to_string(vantor::linker_version_number());
  // The log lists the values handed to the plugin at load, in order. They include the linker's
  // version number, the output path and the two options as they were given, which must arrive
  // unchanged and in command-line order.
  EXPECT_NE(text.find("tv 11 1=1 2=" + version + " 3=1 15=/dev/null/out 4=log=" + log +
                      " 4=add=" + added +
                      " 5 6 7 8 12 18 13 9 25 28 10 14 16 19 20 21 22 23 24 26 27 29 30 32 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(r.err.find(dump + ": warning: plugin loaded with 1 options\n"), std::string::npos)
      << r.err;
  EXPECT_NE(text.find("offer main.o offset=0 size="), std::string::npos);
  EXPECT_NE(text.find(" elf=1\n"), std::string::npos);
  // main.o was offered as well but is ELF; this file is not, and is accepted with status 0 and
  // three symbols, one for each line after CLAIM.
  EXPECT_NE(text.find("offer claimed.txt offset=0 size=" + std::to_string(read(claimed).size()) +
                      " elf=0\nadd_symbols 0 3\n"),
            std::string::npos)
      << text;
  // b_fn: referenced by main.o; a_fn: resolved by the archive member it
  // pulled; keyed_fn: only claimed objects see it.
  EXPECT_NE(text.find("v1 status=0 b_fn=2 a_fn=7 keyed_fn=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("v2 status=0 b_fn=2 a_fn=7 keyed_fn=3\n"), std::string::npos) << text;
  // key1 is already kept by the first claimed file, so keyed2_fn and the common cm lose their
  // definitions here. own_fn has no key and keeps its own.
  EXPECT_NE(text.find("v1 status=0 keyed2_fn=1 cm=1 own_fn=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("too many 1\n"), std::string::npos);
  EXPECT_NE(text.find("add " + added + " 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("object " + added + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("object " + lib + "(a.o)\n"), std::string::npos) << r.out;
  // A symbol defined by a claimed file has no real section, so it is shown with the claimed file
  // as its owner and the index marked special.
  EXPECT_NE(r.out.find("symbol b_fn " + claimed + " 65521 special\n"), std::string::npos) << r.out;
  size_t first = text.find("cleanup\n");
  EXPECT_NE(first, std::string::npos);
  // Looking again from just past the first match is what shows there is no second one.
  EXPECT_EQ(text.find("cleanup\n", first + 1), std::string::npos) << "cleanup ran twice";

  // Exported output: a definition only claimed inputs see may still be
  // seen from outside; with -r every own definition prevails.
  for (const char* kind : {"-shared", "-r"}) {
    SCOPED_TRACE(kind);
    // The old log is removed so that lines from an earlier run cannot satisfy the checks on this
    // one.
    std::remove(log.c_str());
    r = run_dump({kind, "--plugin", plugin, "--plugin-opt", "log=" + log, claimed}, "objects");
    text = read(log);
    bool shared = std::string(kind) == "-shared";
    EXPECT_NE(text.find(std::string("v1 status=0 b_fn=2 a_fn=1 keyed_fn=2\n")), std::string::npos)
        << text;
    // The two versions of the query differ only for -shared: v1 answers 2 for b_fn and keyed_fn
    // with both kinds of output, while v2 answers 9 for a shared library. a_fn is 1 throughout, as
    // no archive that defines it is given here.
    EXPECT_NE(text.find(std::string("v2 status=0 b_fn=") + (shared ? "9" : "2") +
                        " a_fn=1 keyed_fn=" + (shared ? "9" : "2") + "\n"),
              std::string::npos)
        << text;
  }

  // Output kinds; a fatal message from the cleanup handler runs it once.
  struct Kind {
    std::vector<std::string> flags;
    std::string kind;
  };
  // Together with the 1 logged for the plain executable above, each kind of output has its own
  // number. The "fatal" option makes the plugin give up, which ends the run from inside its own
  // cleanup.
  for (const Kind& k : std::vector<Kind>{{{"-shared"}, "2"}, {{"-r"}, "0"}, {{"-pie"}, "3"}}) {
    std::remove(log.c_str());
    std::vector<std::string> args = k.flags;
    args.insert(args.end(), {"--plugin", plugin, "--plugin-opt", "log=" + log, "--plugin-opt",
                             "fatal", main_o_});
    r = run_dump(args, "objects");
    text = read(log);
    EXPECT_NE(text.find(" 3=" + k.kind + " "), std::string::npos) << text;
    EXPECT_NE(r.err.find(dump + ": fatal error: plugin gives up\n"), std::string::npos) << r.err;
    first = text.find("cleanup\n");
    EXPECT_NE(first, std::string::npos);
    // The fatal exit must not start the cleanup over again, although it was the cleanup that
    // raised the error.
    EXPECT_EQ(text.find("cleanup\n", first + 1), std::string::npos) << text;
  }
  // The expected text stops after the colon, because the reason that follows comes from the
  // system's loader and varies.
  r = run_dump({"--plugin", t.file("missing.so"), main_o_}, "objects");
  EXPECT_NE(r.err.find(dump + ": error: " + t.file("missing.so") + ": could not load plugin library: "),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

#ifndef ROUNDS
// Both defaults can be replaced when building, for a longer run or other damage. They share one
// check, so a build that defines ROUNDS has to define SEED too.
#define ROUNDS 150
#define SEED 12345
#endif
// Damage at random places in a real object and in an archive never crashes
// the reader or trips an internal check: bad data is a counted error.
TEST_F(Input_test, RandomDamageIsAnErrorNotACrash) {
  Temp_dir t;
  std::string obj = harness::compile(
      t, "victim.c",
      "static int s(int x) { return x + 1; }\n"
      "__attribute__((noinline)) int g(int x) { return s(x) * 3; }\n"
      "const char* text(void) { return \"a string\"; }\n",
      harness::Target::arm, {"-g", "-gdwarf-4", "-ffunction-sections"});
  std::string image = read(obj);
  // The archive holds the same object as a member, with a correct map, so damage can fall on the
  // map, the member headers or the object inside.
  std::string archive = write_archive({{"victim.o", image}, {"b.o", read(b_o_)}},
                                      {{"g", 0}, {"b_fn", 1}}).bytes;
  uint32_t seed = SEED;
  // The multiplication wraps at 32 bits, which is well defined for an unsigned type, and the low
  // eight bits are dropped because they repeat after short periods. From the seed 12345 the first
  // state is 3554416254 and the first number 13884438, so each run with that seed damages the same
  // places.
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::string damaged = t.file("damaged.o");
  std::string damaged_lib = t.file("libdamaged.a");
  for (int round = 0; round < ROUNDS; ++round) {
    // Every third round takes the archive: of 150 rounds, 50 damage it and 100 the bare object.
    bool lib = round % 3 == 2;
    std::string s = lib ? archive : image;
    int changes = 1 + static_cast<int>(next() % 4);
    // Between one and four bytes are changed; the first number, 13884438, leaves 2 when divided by
    // 4 and so gives three changes. About a quarter of the positions fall anywhere, another
    // quarter in the first 128 bytes and the remaining half in the last 2048.
    for (int c = 0; c < changes; ++c) {
      // Mostly the headers and tables, where the structure is.
      size_t at = next() % 4 == 0 ? next() % s.size() : (next() % 3 == 0 ? next() % 128 : s.size() - 1 - next() % std::min<size_t>(s.size(), 2048));
      // The new byte may equal the old one, or two changes may hit the same place, so a round can
      // do less than its count says.
      s[at] = static_cast<char>(next());
    }
    harness::write_file(lib ? damaged_lib : damaged, s);
    std::vector<std::string> args = {"--threads", "--thread-count=4", main_o_};
    args.push_back(lib ? damaged_lib : damaged);
    // All parts are asked for, compressed sections included, so that as much of the reading code
    // as possible meets the damage.
    harness::Run_result r = run_dump(args, "objects,sections,symbols,locals,compressed");
    SCOPED_TRACE("round " + std::to_string(round));
    // Neither the exit status nor a particular message is checked, since random damage may be
    // harmless or fatal to the link. Only a signal or an internal error fails the round, and the
    // assertion stops there with its number in the trace.
    ASSERT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

}  // namespace
