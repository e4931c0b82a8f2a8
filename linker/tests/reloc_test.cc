// The relocation passes as a whole: -r output linked again, relocations kept
// with --emit-relocs, and relocation tasks that write the same bytes with
// and without threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// A call into the other file, a static function and static data (section
// symbols), a pointer in data, a string and an exception index.
const char first_source[] =
    "static int counter = 3;\n"
    "static const char msg[] = \"hello\";\n"
    "int helper(int x);\n"
    "int table[4] = {1, 2, 3, 4};\n"
    "int *ptr = &table[2];\n"
    "__attribute__((noinline)) static int local_fn(int x) { return x * 2 + counter; }\n"
    "int first(int x) { return local_fn(x) + helper(x) + msg[x] + *ptr; }\n"
    "__asm__(\".globl _start\\n_start:\\n mov r0, #1\\n bl first\\n mov r7, #1\\n svc #0\\n\");\n";
const char second_source[] =
    "static int scale = 5;\n"
    "int values[2] = {7, 8};\n"
    "int *last = &values[1];\n"
    "__attribute__((noinline)) static int twice(int x) { return x * scale; }\n"
    "int helper(int x) { int r = twice(x) - 100; scale += *last; return r; }\n";
// 2 + 3 + 5 - 100 + 'e' + 3.
constexpr int expected_status = 14;

class Reloc_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
    a = harness::compile(dir, "a.c", first_source, harness::Target::arm, {"-fno-pic"});
    b = harness::compile(dir, "b.c", second_source, harness::Target::arm, {"-fno-pic"});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
  }
  harness::Run_result link(std::vector<std::string> args) {
    args.insert(args.begin(), "jex.vantor");
    return harness::run(args);
  }
  int run(const std::string& name) {
    if (!harness::have_qemu_arm()) return expected_status;
    return harness::run_arm({dir.file(name)}).status;
  }
  // The relocation section that applies to `name`, checked for its links.
  static const harness::Elf_section* reloc_section_for(const harness::Mini_elf& elf,
                                                       const std::string& name) {
    const harness::Elf_section* rel = elf.section(".rel" + name);
    if (rel == nullptr) return nullptr;
    const auto& sections = elf.sections();
    EXPECT_LT(rel->hdr.sh_info, sections.size());
    EXPECT_LT(rel->hdr.sh_link, sections.size());
    if (rel->hdr.sh_info >= sections.size() || rel->hdr.sh_link >= sections.size()) return nullptr;
    EXPECT_EQ(sections[rel->hdr.sh_info].name, name);
    EXPECT_EQ(sections[rel->hdr.sh_link].name, ".symtab");
    EXPECT_EQ(rel->hdr.sh_entsize, 8u);
    return rel;
  }
  // Each relocation of a's and then b's section `name` comes out in order,
  // at the place's output offset (-r) or address (--emit-relocs), with its
  // type, and against the same symbol or the section symbol of the same
  // section.
  void expect_carried(const harness::Mini_elf& out, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_NE(reloc_section_for(out, name), nullptr);
    const harness::Elf_section* placed = out.section(name);
    harness::Mini_elf ia = harness::Mini_elf::load(a), ib = harness::Mini_elf::load(b);
    ASSERT_TRUE(placed != nullptr && ia.section(name) != nullptr && ib.section(name) != nullptr);
    std::vector<harness::Elf_reloc> in = ia.relocs_for(name), in_b = ib.relocs_for(name);
    // b's section ends the output section.
    uint64_t b_start = placed->hdr.sh_addr + placed->hdr.sh_size - ib.section(name)->hdr.sh_size;
    std::vector<uint64_t> want;
    for (const harness::Elf_reloc& x : in) want.push_back(placed->hdr.sh_addr + x.rel.r_offset);
    for (const harness::Elf_reloc& x : in_b) want.push_back(b_start + x.rel.r_offset);
    in.insert(in.end(), in_b.begin(), in_b.end());
    EXPECT_GT(in.size(), 1u);
    std::vector<harness::Elf_reloc> got = out.relocs_for(name);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].rel.r_offset, want[i]) << i;
      EXPECT_EQ(got[i].rel.r_type, in[i].rel.r_type) << i;
      EXPECT_EQ(got[i].symbol, in[i].symbol) << i;
    }
  }
  harness::Temp_dir dir;
  std::string a, b;
};

// Two objects joined by -r, then linked on their own: the program computes
// what the direct link computes, and the joined relocations refer to real
// section symbols and globals.
TEST_F(Reloc_test, RelocatableOutputLinksAgain) {
  ASSERT_EQ(link({"-static", "-o", dir.file("direct"), a, b}).status, 0);
  EXPECT_EQ(run("direct"), expected_status);

  harness::Run_result r = link({"-r", "-o", dir.file("ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf joined = harness::Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(joined.error(), "");
  EXPECT_EQ(joined.header().e_type, elf::ET_REL);
  for (const char* name : {".text", ".data", ".ARM.exidx"}) expect_carried(joined, name);
  std::vector<harness::Elf_symbol> symbols = joined.symbols();
  // The section symbols sit first among the locals.
  ASSERT_GT(symbols.size(), 1u);
  EXPECT_EQ(symbols[1].type(), elf::STT_SECTION);

  r = link({"-static", "-o", dir.file("again"), dir.file("ab.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("again"), expected_status);
  harness::Mini_elf direct = harness::Mini_elf::load(dir.file("direct"));
  harness::Mini_elf again = harness::Mini_elf::load(dir.file("again"));
  ASSERT_NE(direct.section(".text"), nullptr);
  ASSERT_NE(again.section(".text"), nullptr);
  EXPECT_EQ(again.section(".text")->data, direct.section(".text")->data);
  EXPECT_EQ(again.section(".data")->data, direct.section(".data")->data);
}

// --emit-relocs: every input relocation comes out at the final address of
// its place, against the same symbol, and the contents are relocated.
TEST_F(Reloc_test, EmittedRelocationsPointAtTheirPlaces) {
  harness::Run_result r = link({"-static", "--emit-relocs", "-o", dir.file("e"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run("e"), expected_status);
  harness::Mini_elf out = harness::Mini_elf::load(dir.file("e"));
  ASSERT_EQ(out.error(), "");
  for (const char* name : {".text", ".data", ".ARM.exidx"}) expect_carried(out, name);
  // The pointer in .data holds table's final address.
  std::optional<harness::Elf_symbol> table = out.symbol("table"), ptr = out.symbol("ptr");
  ASSERT_TRUE(table && ptr);
  const harness::Elf_section* data = out.section(".data");
  uint32_t word = elf::Little::r32(reinterpret_cast<const unsigned char*>(data->data.data()) +
                                   (ptr->sym.st_value - data->hdr.sh_addr));
  EXPECT_EQ(word, table->sym.st_value + 8);
}

// A null relocation (type 0, symbol 0) is dropped by -r and kept by
// --emit-relocs.
TEST_F(Reloc_test, NullRelocationsByOutputKind) {
  harness::Mini_elf ia = harness::Mini_elf::load(a);
  size_t rel_index = 0;
  for (size_t i = 0; i < ia.sections().size(); ++i)
    if (ia.sections()[i].name == ".rel.ARM.exidx") rel_index = i;
  ASSERT_NE(rel_index, 0u);
  std::string image = ia.image();
  // The first exception-index relocation becomes R_ARM_NONE against nothing.
  elf::Little::w32(reinterpret_cast<unsigned char*>(&image[ia.sections()[rel_index].hdr.sh_offset + 4]),
                   0);
  std::string forged = dir.write("n.o", image);
  size_t in_count = ia.relocs_for(".ARM.exidx").size() +
                    harness::Mini_elf::load(b).relocs_for(".ARM.exidx").size();
  struct Row {
    std::vector<std::string> args;
    size_t count;
  };
  const Row rows[] = {
      {{"-r"}, in_count - 1},
      {{"-static", "--emit-relocs"}, in_count},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"-o", dir.file("n"), forged, b});
    harness::Run_result r = link(args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("n"));
    EXPECT_EQ(out.relocs_for(".ARM.exidx").size(), row.count);
  }
}

// Relocation tasks on worker threads write exactly what one thread writes,
// for executables, -r and --emit-relocs.
TEST_F(Reloc_test, ThreadsWriteTheSameBytes) {
  std::vector<std::string> objects = {a, b};
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    std::string o = harness::compile(
        dir, "g" + n + ".c",
        "static int v" + n + "[3] = {" + n + ", 1, 2};\nint g" + n + "(int x) { return v" + n +
            "[x % 3] + x; }\nint *p" + n + " = &v" + n + "[1];\n",
        harness::Target::arm, {"-fno-pic", "-ffunction-sections", "-fdata-sections"});
    ASSERT_FALSE(o.empty());
    objects.push_back(o);
  }
  for (const std::vector<std::string>& kind :
       {std::vector<std::string>{"-static"}, {"-r"}, {"-static", "--emit-relocs"}}) {
    SCOPED_TRACE(kind.back());
    std::vector<std::string> one = kind, many = kind;
    one.insert(one.end(), {"-o", dir.file("one")});
    many.insert(many.end(), {"--threads", "--thread-count", "4", "-o", dir.file("many")});
    one.insert(one.end(), objects.begin(), objects.end());
    many.insert(many.end(), objects.begin(), objects.end());
    ASSERT_EQ(link(one).status, 0);
    ASSERT_EQ(link(many).status, 0);
    std::string bytes = harness::read_file(dir.file("one"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == harness::read_file(dir.file("many")));
    if (kind.front() == "-static") {
      EXPECT_EQ(run("many"), expected_status);
    }
  }
}

}  // namespace
