// The exception-index coverage fix-up: order, merged entries, cantunwind
// entries and their words, and the messages for broken tables.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "arm_exidx.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"
#include "map_line.h"
#include "object.h"
#include "parameters.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Bit 31 separates the two forms: set, the word holds the unwind description itself; clear, it
// refers to a table elsewhere. Repeats of the inline form can merge.
constexpr uint32_t inline_word = 0x80b0b0b0;  // an inline "finish" description
constexpr uint32_t table_word = 0x00001234;   // a reference to an unwind table

// Stands in for the linker's input: table() registers records and their bytes, and plan() hands
// them to the coverage planner through callbacks. Every table, and every entry in `outside`, has
// to be in place before plan() is called, since plan() builds its list of taken tables from what
// is there at that moment.
struct Fixture {
  std::unique_ptr<Sized_relobj_file<32, false>> object;
  // Held by pointer so that the records table() has returned stay valid as the vector grows.
  std::vector<std::unique_ptr<Exidx_input_record>> records;
  std::map<unsigned, std::vector<unsigned char>> contents;  // by exidx index
  // Records listed here are left out of the taken tables and are reported to the planner as not
  // being in the output section.
  std::set<const Exidx_input_record*> outside;

  Fixture() {
    const char* argv[] = {"-o", "x"};
    register_test_options(2, argv);
    // parameters outlives a single fixture, so the target is set just the first time a fixture is
    // built in the process.
    if (!parameters->target_valid())
      params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
    elf::Ehdr ehdr{};
    // 52 and 40 are the sizes of an ELF32 file header and section header.
    ehdr.e_ehsize = 52;
    ehdr.e_shentsize = 40;
    object = std::make_unique<Sized_relobj_file<32, false>>("a.o", nullptr, 0, ehdr);
  }
  // An exidx section for text section `text` with entries of these second
  // words (first words 0).
  const Exidx_input_record* table(unsigned exidx, unsigned text, std::vector<uint32_t> words,
                                  uint32_t size = 0) {
    std::vector<unsigned char> bytes(words.size() * 8);
    for (size_t i = 0; i < words.size(); ++i) {
      // The first word of each entry is its index in the table, which lets a test tell which
      // entries survived a merge.
      elf::Little::w32(&bytes[8 * i], static_cast<uint32_t>(i));
      elf::Little::w32(&bytes[8 * i + 4], words[i]);
    }
    // A nonzero size overrides the length: one word with size 12 gives a whole entry followed by
    // four zero bytes, which is an uneven table.
    if (size != 0) bytes.resize(size);
    contents[exidx] = bytes;
    // Built after the resize, so the size in the record agrees with the stored bytes.
    records.push_back(std::make_unique<Exidx_input_record>(Exidx_input_record{
        object.get(), exidx, text, static_cast<uint32_t>(bytes.size()), 4, 0x100, false}));
    return records.back().get();
  }
  // `texts` gives the text sections in output order. One that no table links to is passed on all
  // the same and counts as text without unwind data.
  Exidx_coverage_plan<false> plan(std::vector<unsigned> texts, bool merge = true,
                                  bool script = false) {
    Exidx_coverage_inputs<false> in;
    // Looks up by section index alone, which is enough because all texts belong to the one object.
    // Null means that the text has no table.
    in.record_for_text = [this](const Exidx_text_section& t) -> const Exidx_input_record* {
      for (const auto& r : records)
        if (r->link == t.shndx) return r.get();
      return nullptr;
    };
    in.in_output_section = [this](const Exidx_input_record* r) { return outside.count(r) == 0; };
    // The pointer leads into the vector stored in the map, so the bytes stay owned by the fixture
    // and must not be replaced while a plan is using them.
    in.contents = [this](const Exidx_input_record* r, uint32_t* size) {
      *size = static_cast<uint32_t>(contents[r->shndx].size());
      return contents[r->shndx].data();
    };
    // Taken tables are listed in order of creation, whatever the order of `texts`. One whose text
    // is not in `texts` is still taken, and so ends up among the dropped.
    for (const auto& r : records)
      if (outside.count(r.get()) == 0) in.taken.push_back(r.get());
    in.merge_exidx_entries = merge;
    in.script_has_sections = script;
    std::vector<Exidx_text_section> list;
    for (unsigned t : texts) list.push_back({object.get(), t});
    return plan_exidx_coverage<false>(list, in);
  }
};

// The pieces as text: "k<exidx>", "m<exidx>", "c<text>"; dropped "-<exidx>".
std::string describe(const Exidx_coverage_plan<false>& p) {
  // A cantunwind piece has no table of its own, so it is shown by the text it closes, while the
  // others are shown by their exidx index. "k11 c3 -12 -13" reads: table 11 kept, an entry closing
  // text 3, tables 12 and 13 dropped.
  std::string s;
  for (const auto& piece : p.pieces) {
    if (!s.empty()) s += ' ';
    s += piece.kind == Exidx_table_piece<false>::kept     ? 'k'
         : piece.kind == Exidx_table_piece<false>::merged ? 'm'
                                                          : 'c';
    s += std::to_string(piece.kind == Exidx_table_piece<false>::cantunwind ? piece.record->link
                                                                           : piece.record->shndx);
  }
  for (const Exidx_input_record* r : p.dropped) s += " -" + std::to_string(r->shndx);
  return s;
}

TEST(ArmExidx, CoverageTable) {
  struct Row {
    const char* what;
    std::vector<std::pair<unsigned, std::vector<uint32_t>>> tables;  // (text, words), exidx = text + 10
    std::vector<unsigned> texts;
    bool merge;
    const char* want;
  };
  // In the first row tables 12 and 13 only repeat the entry before them, so entry 11 covers texts
  // 1 to 3 and one cantunwind entry follows text 3. Two cantunwind tables need no closing entry,
  // since the last one left already ends the coverage. A text without a table forces an entry
  // before it, or it would be unwound with the description of the text before: hence c1 ahead of
  // k13.
  const Row rows[] = {
      // Repeated inline entries merge; the last covered text is closed.
      {"three equal inline tables", {{1, {inline_word}}, {2, {inline_word}}, {3, {inline_word}}},
       {1, 2, 3}, true, "k11 c3 -12 -13"},
      {"the same without merging", {{1, {inline_word}}, {2, {inline_word}}, {3, {inline_word}}},
       {1, 2, 3}, false, "k11 k12 k13 c3"},
      // Adjacent cantunwind entries merge whatever the option says.
      {"two cantunwind tables", {{1, {exidx_cantunwind}}, {2, {exidx_cantunwind}}}, {1, 2}, false,
       "k11 -12"},
      {"text without a table between two", {{1, {table_word}}, {3, {table_word}}}, {1, 2, 3}, true,
       "k11 c1 k13 c3"},
      // Tables follow the order of their text, not their own.
      {"text order decides", {{1, {table_word}}, {2, {inline_word}}}, {2, 1}, true, "k12 k11 c1"},
      {"a repeated entry inside a table", {{1, {inline_word, inline_word, table_word, table_word}}},
       {1}, true, "m11 c1"},
      {"a table whose text is not in the list", {{1, {table_word}}, {2, {table_word}}}, {1}, true,
       "k11 c1 -12"},
      // Only the first entry repeats the table before.
      {"a first entry merged into the table before", {{1, {inline_word}}, {2, {inline_word, table_word}}},
       {1, 2}, true, "k11 m12 c2"},
      {"a table that ends with the next one's entry",
       {{1, {table_word, inline_word}}, {2, {inline_word}}, {3, {table_word}}}, {1, 2, 3}, true,
       "k11 k13 c3 -12"},
      {"an inline entry before the last does not merge",
       {{1, {inline_word, table_word}}, {2, {inline_word}}}, {1, 2}, true, "k11 k12 c2"},
      {"a cantunwind table after a closing cantunwind entry",
       {{1, {table_word, exidx_cantunwind}}, {2, {exidx_cantunwind, table_word}}}, {1, 2}, true,
       "k11 m12 c2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new fixture for each row, because tables pile up in it and would otherwise be taken in
    // later rows too.
    Fixture f;
    // Tables are created in the row's order, which for "text order decides" is the opposite of the
    // text order; the expected k12 k11 shows which of the two counts.
    for (const auto& [text, words] : r.tables) f.table(text + 10, text, words);
    testing::internal::CaptureStderr();
    Exidx_coverage_plan<false> p = f.plan(r.texts, r.merge, false);
    // None of these rows may produce a message, not even the one where a taken table's text is
    // missing from the list.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(describe(p), r.want);
    ASSERT_NE(p.first_text, nullptr);
  }
}

TEST(ArmExidx, MergedSectionOffsetsAndContents) {
  Fixture f;
  // Four entries make 32 bytes. The second repeats the first and goes, leaving 24.
  f.table(11, 1, {inline_word, inline_word, table_word, table_word + 1});
  Exidx_coverage_plan<false> p = f.plan({1});
  // The merged table, then the cantunwind entry that closes text 1.
  ASSERT_EQ(p.pieces.size(), 2u);
  const auto* merged = p.pieces[0].merged_section.get();
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->contents().size(), 24u);
  // Input offset 20 is the second word of the third entry; with 8 bytes removed before it, it
  // moves to 12. Offset 12 lies in the removed entry and 32 is past the end, so both map to -1,
  // while 4 comes before the removal and stays.
  EXPECT_EQ(merged->output_offset(20), 12);
  EXPECT_EQ(merged->output_offset(12), -1);
  EXPECT_EQ(merged->output_offset(4), 4);
  EXPECT_EQ(merged->output_offset(32), -1);
  // The kept entries are the first, third and fourth.
  const unsigned char* c = merged->contents().data();
  // First words hold the original index, so 0 and 2 at offsets 0 and 8 show that entry 1 is the
  // one removed. Offset 20 is the second word of the last kept entry, at 16 + 4.
  EXPECT_EQ(elf::Little::r32(c + 0), 0u);
  EXPECT_EQ(elf::Little::r32(c + 8), 2u);
  EXPECT_EQ(elf::Little::r32(c + 20), table_word + 1);
}

TEST(ArmExidx, BrokenTables) {
  {
    // An uneven table is reported and kept as it is.
    Fixture f;
    // 12 is not a multiple of the 8-byte entry size.
    f.table(11, 1, {table_word}, 12);
    testing::internal::CaptureStderr();
    Exidx_coverage_plan<false> p = f.plan({1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vantor_test: error: uneven .ARM.exidx section size in a.o section 11\n");
    // The error does not stop the planning: the table keeps its place and its text is still
    // closed.
    EXPECT_EQ(describe(p), "k11 c1");
  }
  // Whether the script has sections changes just the severity of the message; the plan has to be
  // the same for both.
  for (bool script : {false, true}) {
    // A table outside the exidx output section: its text is closed instead.
    Fixture f;
    f.table(11, 1, {table_word});
    f.outside.insert(f.table(12, 2, {table_word}));
    testing::internal::CaptureStderr();
    Exidx_coverage_plan<false> p = f.plan({1, 2}, true, script);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("vantor_test: ") + (script ? "warning" : "error") +
                  ": unwinding may not work because EXIDX input section 12 of a.o is not in "
                  "EXIDX output section\n");
    // Text 2 is treated as having no table, so c1 ends the coverage before it and no second entry
    // is needed. Table 12 was not taken, so it is not listed as dropped either.
    EXPECT_EQ(describe(p), "k11 c1");
  }
}

// The first word is the distance from the entry to the end of the text, kept to 31 bits. 0x9000 -
// 0xa000 is -0x1000, or 0xfffff000, which becomes 0x7ffff000 without its top bit. 0x50000000 -
// 0x1000 is 0x4ffff000, beyond the signed 31-bit limit of 0x3fffffff, so it is reported, yet the
// word is written all the same.
TEST(ArmExidx, CantunwindWords) {
  Fixture f;
  struct Row {
    uint32_t text_end, address, word0;
    const char* message;
  };
  const Row rows[] = {
      {0x9000, 0xa000, 0x7ffff000, ""},
      {0xa010, 0xa000, 0x10, ""},
      {0x50000000, 0x1000, 0x4ffff000, "vantor_test: error: PREL31 overflow in EXIDX_CANTUNWIND entry\n"},
  };
  for (const Row& r : rows) {
    // The end of the text comes from a callback instead of a fixed number. The lambda refers to
    // the row, so the entry must not outlive this iteration.
    Arm_exidx_cantunwind<false> entry(f.object.get(), 1, [&] { return r.text_end; });
    unsigned char view[8];
    testing::internal::CaptureStderr();
    entry.write_entry(view, r.address);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    EXPECT_EQ(elf::Little::r32(view), r.word0);
    // The second word is the cantunwind marker in every row, the overflowing one included.
    EXPECT_EQ(elf::Little::r32(view + 4), exidx_cantunwind);
  }
  EXPECT_NE(map_line(Arm_exidx_cantunwind<false>(f.object.get(), 1, [] { return 0u; }))
                .find("\n ** ARM cantunwind\n"),
            std::string::npos);
}

// Objects of the outside compiler with their exidx section headers
// patched, linked by jex.vantor: the checks of a table's link to its text.
TEST(ArmExidx, LinksOfRealTables) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // A section per function gives g and h a table each, and a section per variable provides .data.d
  // as an allocated but non-executable link target.
  std::string object = harness::compile(
      dir, "x.c", "int d = 1;\nint g(int x) { return x + d; }\nint h(int x) { return g(x) * 2; }\n",
      harness::Target::arm, {"-ffunction-sections", "-fdata-sections", "-fno-pic"});
  ASSERT_FALSE(object.empty());
  harness::Mini_elf e = harness::Mini_elf::load(object);
  ASSERT_EQ(e.error(), "");
  // Section numbers depend on the compiler, so they are looked up by name. The lambda returns a
  // value and so cannot use a fatal assertion; it records the failure and yields 0.
  auto index_of = [&](const std::string& name) {
    for (size_t i = 0; i < e.sections().size(); ++i)
      if (e.sections()[i].name == name) return static_cast<unsigned>(i);
    ADD_FAILURE() << "no " << name;
    return 0u;
  };
  const unsigned xg = index_of(".ARM.exidx.text.g"), xh = index_of(".ARM.exidx.text.h"),
                 tg = index_of(".text.g"), data = index_of(".data.d"), strtab = index_of(".strtab");
  auto n = [](unsigned v) { return std::to_string(v); };
  struct Row {
    const char* what;
    unsigned section;
    // 0 is itself a case under test, so ~0 serves as the mark for "unchanged".
    uint32_t link;       // new sh_link, or ~0 to keep it
    bool clear_order;    // drop SHF_LINK_ORDER
    int status;
    // The whole of stderr, compared exactly; empty means the link has to be silent.
    std::string err;
  };
  const std::string xg_name = ".ARM.exidx.text.g(" + n(xg) + ")";
  // Doubtful but usable links give a warning and status 0, while links that cannot be used give an
  // error and status 1. A link of 0 is silent, as the relocation on the table still leads to its
  // text. In the last row the table of h is pointed at the text of g, which already has one.
  const Row rows[] = {
      {"as compiled", xg, ~0u, false, 0, ""},
      {"no link: found through its relocation", xg, 0, false, 0, ""},
      {"no link order", xg, ~0u, true, 0,
       "jex.vantor: warning: SHF_LINK_ORDER not set in EXIDX section .ARM.exidx.text.g of x.o\n"},
      {"data text", xg, data, false, 0,
       "jex.vantor: warning: EXIDX section " + xg_name + " links to non-executable section .data.d(" +
           n(data) + ") in x.o\n"},
      {"non-allocated text", xg, strtab, false, 1,
       "jex.vantor: error: EXIDX section " + xg_name + " links to non-allocated section .strtab(" +
           n(strtab) + ")  in x.o\n"},
      {"invalid link", xg, 999, false, 1,
       "jex.vantor: error: EXIDX section " + xg_name + " links to invalid section 999 in x.o\n"},
      {"two tables for one text", xh, tg, false, 1,
       "jex.vantor: error: EXIDX sections .ARM.exidx.text.h(" + n(xh) + ") and " + xg_name +
           " both link to text section.text.g(" + n(tg) + ") in x.o\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row patches its own copy of the image, so no change carries over to the next row.
    std::string image = e.image();
    // Section headers are 40 bytes apart; within one, sh_flags is at 8 and sh_link at 24.
    uint64_t shdr = e.header().e_shoff + uint64_t{r.section} * 40;
    auto* p = reinterpret_cast<unsigned char*>(image.data());
    if (r.link != ~0u) elf::Little::w32(p + shdr + 24, r.link);
    if (r.clear_order) elf::Little::w32(p + shdr + 8, elf::Little::r32(p + shdr + 8) & ~uint32_t{elf::SHF_LINK_ORDER});
    harness::write_file(dir.path() + "/x.o", image);
    harness::Run_options opts;
    opts.cwd = dir.path();
    opts.env["LC_ALL"] = "C";
    // The object has no _start, so h is named as the entry.
    harness::Run_result res = harness::run({"jex.vantor", "-e", "h", "-o", "out", "x.o"}, opts);
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.status, r.status);
    // Rows that expect a message end here; the relocatable link runs just for the two silent ones,
    // including the one with sh_link set to 0.
    if (!r.err.empty()) continue;
    // A relocatable output links each table to the text it describes.
    res = harness::run({"jex.vantor", "-r", "-o", "out.o", "x.o"}, opts);
    ASSERT_EQ(res.status, 0) << res.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("out.o"));
    ASSERT_EQ(out.error(), "");
    int tables = 0;
    for (const harness::Elf_section& s : out.sections()) {
      if (s.hdr.sh_type != elf::SHT_ARM_EXIDX) continue;
      ++tables;
      EXPECT_NE(s.hdr.sh_flags & elf::SHF_LINK_ORDER, 0u) << s.name;
      // Fatal, because the next line uses the link as an index into the sections.
      ASSERT_LT(s.hdr.sh_link, out.sections().size()) << s.name;
      // A table is named after its text: .ARM.exidx.text.g has to link to .text.g.
      EXPECT_EQ(".ARM.exidx" + out.sections()[s.hdr.sh_link].name, s.name);
    }
    // One for g and one for h: a relocatable link must not join them.
    EXPECT_EQ(tables, 2);
  }
}

// The entries of an output's exidx sections: the text address each
// describes and its second word.
struct Exidx_entry {
  uint64_t text;
  uint32_t word;
};
// Finds the tables by section type, not by name, and returns the entries in file order, so callers
// can check the order as well as the contents.
std::vector<Exidx_entry> exidx_entries(const harness::Mini_elf& out) {
  std::vector<Exidx_entry> entries;
  for (const harness::Elf_section& s : out.sections()) {
    if (s.hdr.sh_type != elf::SHT_ARM_EXIDX) continue;
    const std::string table = out.image().substr(s.hdr.sh_offset, s.hdr.sh_size);
    for (size_t e = 0; e + 8 <= table.size(); e += 8) {
      const auto* p = reinterpret_cast<const unsigned char*>(table.data() + e);
      // The first word is a signed 31-bit offset whose sign is bit 30. 0x7ffff000 has it set, so
      // 0x80000000 is subtracted, giving -0x1000.
      uint32_t prel31 = elf::Little::r32(p) & 0x7fffffff;
      int64_t offset = (prel31 & 0x40000000) != 0 ? int64_t{prel31} - 0x80000000 : prel31;
      // The offset counts from the entry's own address: an entry at 0xa000 with offset -0x1000
      // describes 0x9000.
      entries.push_back({s.hdr.sh_addr + e + offset, elf::Little::r32(p + 4)});
    }
  }
  return entries;
}

// The fix-up over the tables of objects of the outside compiler, read as
// the linker reads them: tables follow their text, equal inline entries
// merge (unless told not to), cantunwind entries close covered text.
TEST(ArmExidx, RealObjectsOrderAndCoverage) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::vector<std::string> unwind = {"-ffunction-sections", "-funwind-tables"};
  // Leaf functions finish at once (0x80b0b0b0); a3 pops r11 and lr first.
  std::string e1 = harness::compile(dir, "e1.c",
                                    "int a1(int x) { return x + 1; }\n"
                                    "int a2(int x) { return x * 3; }\n"
                                    "extern int ext(int);\n"
                                    "int a3(int x) { return ext(x) + 2; }\n",
                                    harness::Target::arm, unwind);
  std::string e2 = harness::compile(dir, "e2.c", "int b1(int x) { return x - 1; }\n",
                                    harness::Target::arm, unwind);
  // Without -funwind-tables the compiler still emits a table for c1, but a cantunwind one, which
  // the last row needs.
  std::string plain = harness::compile(dir, "p.c", "int c1(int x) { return x - 1; }\n",
                                       harness::Target::arm, {"-ffunction-sections"});
  ASSERT_FALSE(e1.empty() || e2.empty() || plain.empty());
  // Records are printed in command-line order, e2.o before e1.o, and are the same with or without
  // merging, which affects the plan alone.
  const std::string records = "record e2.o .ARM.exidx.text.b1 -> .text.b1\n"
                              "record e1.o .ARM.exidx.text.a1 -> .text.a1\n"
                              "record e1.o .ARM.exidx.text.a2 -> .text.a2\n"
                              "record e1.o .ARM.exidx.text.a3 -> .text.a3\n";
  // In "merged", b1 and a1 have the same word, yet both tables stay because the cantunwind entry
  // after b1 stands between them; a2 directly follows a1 and is dropped. In the last row c1
  // follows the entry that closes a3 and says the same, so it is dropped too.
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  // Each object's empty .text has no table: the text before it is closed.
  const Row rows[] = {
      {"merged", {"e2.o", "e1.o"},
       records + "table .ARM.exidx.text.b1: 80b0b0b0\ncantunwind after .text.b1\n"
                 "table .ARM.exidx.text.a1: 80b0b0b0\ntable .ARM.exidx.text.a3: 808480b0\n"
                 "cantunwind after .text.a3\ndropped .ARM.exidx.text.a2\nlink .text.b1\n"},
      {"not merged", {"--no-merge-exidx-entries", "e2.o", "e1.o"},
       records + "table .ARM.exidx.text.b1: 80b0b0b0\ncantunwind after .text.b1\n"
                 "table .ARM.exidx.text.a1: 80b0b0b0\ntable .ARM.exidx.text.a2: 80b0b0b0\n"
                 "table .ARM.exidx.text.a3: 808480b0\ncantunwind after .text.a3\nlink .text.b1\n"},
      {"cantunwind tables after covered text", {"e1.o", "p.o"},
       "record e1.o .ARM.exidx.text.a1 -> .text.a1\nrecord e1.o .ARM.exidx.text.a2 -> .text.a2\n"
       "record e1.o .ARM.exidx.text.a3 -> .text.a3\nrecord p.o .ARM.exidx.text.c1 -> .text.c1\n"
       "table .ARM.exidx.text.a1: 80b0b0b0\ntable .ARM.exidx.text.a3: 808480b0\n"
       "cantunwind after .text.a3\ndropped .ARM.exidx.text.a2\ndropped .ARM.exidx.text.c1\n"
       "link .text.a1\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Runs the dump tool, not the linker itself, so no output file is checked, only what it
    // prints.
    std::vector<std::string> argv = {VANTOR_ARM_EXIDX_DUMP, "-o", "out"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_options opts;
    // The objects are named relative to this directory, and the records print those names as
    // given.
    opts.cwd = dir.path();
    harness::Run_result res = harness::run(argv, opts);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.status, 0);
  }
}

// Many objects, each with the one table of its own output section's text:
// every table is placed, each for the start of its text, with threads as
// without.
TEST(ArmExidx, TablesOfManyObjectsWithThreads) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::vector<std::string> unwind = {"-funwind-tables", "-O1"};
  // The compiler's inline unwind entries make the tables refer to __aeabi_unwind_cpp_pr0, so a
  // stub is defined here to let the link succeed without a runtime library.
  std::string start = harness::compile(
      dir, "s.c", "int _start(void) { return 0; }\nvoid __aeabi_unwind_cpp_pr0(void) {}\n",
      harness::Target::arm, unwind);
  // `used` keeps the static function, which nothing calls.
  std::string one = harness::compile(
      dir, "f.c", "__attribute__((section(\"sec000\"), used)) static int f(int x) { return x + 1; }\n",
      harness::Target::arm, unwind);
  ASSERT_FALSE(start.empty() || one.empty());
  // Copies of the object, each with its section renamed.
  constexpr int count = 300;
  // The renaming works on raw bytes, which is possible because old and new names are both six
  // characters long, so no offset in the file moves. This holds for up to 1000 copies, as the
  // number has three digits.
  const std::string bytes = harness::read_file(one);
  // The functions are identical, so with merging on their tables would collapse into one another
  // and most texts would have no entry of their own.
  std::vector<std::string> args = {"--no-merge-exidx-entries", start};
  for (int k = 0; k < count; ++k) {
    char name[8];
    snprintf(name, sizeof name, "sec%03d", k);
    std::string copy = bytes;
    // The search goes on after the replaced name. For k = 0 the replacement is "sec000" again, and
    // searching from the same place would never end.
    for (size_t at = copy.find("sec000"); at != std::string::npos; at = copy.find("sec000", at + 6))
      copy.replace(at, 6, name);
    args.push_back(dir.file(std::string(name) + ".o"));
    harness::write_file(args.back(), copy);
  }
  const std::vector<std::vector<std::string>> flag_rows = {{}, {"--threads", "--thread-count=4"}};
  for (const std::vector<std::string>& flags : flag_rows) {
    SCOPED_TRACE(flags.empty() ? "one thread" : "threads");
    std::vector<std::string> argv = {"jex.vantor", "-o", dir.file("out")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), args.begin(), args.end());
    harness::Run_result res = harness::run(argv);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("out"));
    ASSERT_EQ(out.error(), "");
    // Sets of start addresses: those of the sec* output sections, and those that table entries
    // describe.
    std::set<uint64_t> texts, described;
    for (const harness::Elf_section& s : out.sections())
      if (s.name.compare(0, 3, "sec") == 0) texts.insert(s.hdr.sh_addr);
    // (A cantunwind entry closes the last text.)
    for (const Exidx_entry& e : exidx_entries(out))
      if (e.word != 1) described.insert(e.text);
    // Addresses in a set are distinct, so this also shows that every copy got its own place in the
    // output.
    EXPECT_EQ(texts.size(), size_t{count});
    for (uint64_t at : texts) EXPECT_EQ(described.count(at), 1u) << std::hex << at;
  }
}

// With threads the fix-up is planned while the relocations are read; a
// sort of the texts after that (here by name, against the input order)
// makes it plan again.  Either way the output is the one a single thread
// makes, and its table follows the text in address order: an entry for
// each of the five functions.
TEST(ArmExidx, PlanAheadGivesWayToSortedText) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::vector<std::string> unwind = {"-ffunction-sections", "-funwind-tables", "-O1"};
  // As above, the stub satisfies the tables' reference to the unwind routine.
  std::string start = harness::compile(
      dir, "s.c", "int _start(void) { return 0; }\nvoid __aeabi_unwind_cpp_pr0(void) {}\n",
      harness::Target::arm, unwind);
  // Named against their order; the calls keep distinct entries apart.
  std::string funcs = harness::compile(dir, "f.c",
                                       "extern int ext(int);\n"
                                       "int zz(int x) { return ext(x) + 1; }\n"
                                       "int mm(int x) { return x * 3; }\n"
                                       "int aa(int x) { return ext(x) - 2; }\n"
                                       "int ext(int x) { return x ^ 5; }\n",
                                       harness::Target::arm, unwind);
  ASSERT_FALSE(start.empty() || funcs.empty());
  // "none" leaves the texts in input order, so a plan made early still fits; "name" moves aa
  // before zz and makes it out of date.
  for (const char* sort : {"--sort-section=none", "--sort-section=name"}) {
    SCOPED_TRACE(sort);
    std::string images[2];
    // Run 0 is single-threaded and run 1 uses four threads. Both write the same path, so each
    // image is read back before the next run replaces it.
    for (int threads = 0; threads < 2; ++threads) {
      // Merging is off because mm and ext are both leaf functions, whose equal entries could merge
      // when sorting makes them neighbours.
      std::vector<std::string> argv = {"jex.vantor", sort, "--no-merge-exidx-entries", "-o",
                                       dir.file("out")};
      if (threads != 0) {
        argv.push_back("--threads");
        argv.push_back("--thread-count=4");
      }
      argv.push_back(start);
      argv.push_back(funcs);
      harness::Run_result res = harness::run(argv);
      ASSERT_EQ(res.status, 0) << res.err;
      EXPECT_EQ(res.err, "");
      images[threads] = harness::read_file(dir.file("out"));
    }
    // Compared as a plain condition, so a mismatch does not print two binary images.
    EXPECT_TRUE(images[0] == images[1]) << "threads change the output";
    // Loads the file left by the threaded run, the last one written.
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("out"));
    ASSERT_EQ(out.error(), "");
    // Kept in table order without sorting, since the order itself is checked below. Equal
    // neighbours are allowed, as an empty text shares its address with what follows.
    std::vector<uint64_t> described;
    for (const Exidx_entry& e : exidx_entries(out)) described.push_back(e.text);
    // (A cantunwind entry closes the object's empty .text where it starts.)
    for (size_t i = 1; i < described.size(); ++i)
      EXPECT_LE(described[i - 1], described[i]) << "entry " << i;
    // Counts distinct addresses, so entries for the same place cannot make up for a function that
    // has none.
    EXPECT_GE(std::set<uint64_t>(described.begin(), described.end()).size(), 5u);
  }
}

}  // namespace
}  // namespace vantor
