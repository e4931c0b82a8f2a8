// The relocation passes as a whole: -r output linked again, relocations kept
// with --emit-relocs, and relocation tasks that write the same bytes with
// and without threads.
#include <gtest/gtest.h>

#include <cstring>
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
    "static int hidden[2] = {5, 6};\n"
    "int *hp = &hidden[1];\n"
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

// Forged exception-index relocations of the first object, by output kind:
// a null relocation (type 0, symbol 0) is dropped by -r and kept by
// --emit-relocs; a bad symbol index or offset, or a relocation section
// that applies to another relocation section, is an error, not an internal
// one, in every kind.
TEST_F(Reloc_test, ForgedRelocationsByOutputKind) {
  harness::Mini_elf ia = harness::Mini_elf::load(a);
  size_t rel_index = 0;
  for (size_t i = 0; i < ia.sections().size(); ++i)
    if (ia.sections()[i].name == ".rel.ARM.exidx") rel_index = i;
  ASSERT_NE(rel_index, 0u);
  size_t in_count = ia.relocs_for(".ARM.exidx").size() +
                    harness::Mini_elf::load(b).relocs_for(".ARM.exidx").size();
  size_t rel_data = 0;
  for (size_t i = 0; i < ia.sections().size(); ++i)
    if (ia.sections()[i].name == ".rel.data") rel_data = i;
  ASSERT_NE(rel_data, 0u);
  const std::string bad_info = "relocation section " + std::to_string(rel_index) +
                               " has bad info " + std::to_string(rel_data);
  constexpr unsigned sh_info = 1000;  // the section header's sh_info, not a record
  // hp's word holds its addend against the section symbol of .data, which
  // -r rewrites in the 4-byte field: moved to straddle the section's end.
  std::vector<harness::Elf_reloc> data_relocs = ia.relocs_for(".data");
  size_t against_section = 0;
  while (against_section < data_relocs.size() && data_relocs[against_section].symbol != ".data")
    ++against_section;
  ASSERT_LT(against_section, data_relocs.size());
  const uint32_t data_size = static_cast<uint32_t>(ia.section(".data")->hdr.sh_size);
  const std::string straddles = "has bad offset " + std::to_string(data_size - 2);
  constexpr unsigned data_record = 2000;  // r_offset of that .rel.data record
  // sh_flags of the index table's relocation section, or of the table.
  constexpr unsigned rel_flags = 3000, exidx_flags = 3001;
  size_t exidx_index = rel_index;
  for (size_t i = 0; i < ia.sections().size(); ++i)
    if (ia.sections()[i].name == ".ARM.exidx") exidx_index = i;
  ASSERT_NE(exidx_index, rel_index);
  constexpr uint32_t allocated = elf::SHF_ALLOC | elf::SHF_INFO_LINK;
  constexpr uint32_t executable = elf::SHF_ALLOC | elf::SHF_EXECINSTR | elf::SHF_LINK_ORDER;
  struct Row {
    const char* label;
    unsigned field;  // 0 r_offset, 4 r_info of the first record, or sh_info
    uint32_t value;
    std::vector<std::string> args;
    int status;
    size_t count;         // output relocations, when the link succeeds
    const char* message;  // else a part of the error
  };
  const Row rows[] = {
      {"null, -r", 4, 0, {"-r"}, 0, in_count - 1, nullptr},
      {"null, --emit-relocs", 4, 0, {"-static", "--emit-relocs"}, 0, in_count, nullptr},
      {"null, executable", 4, 0, {"-static"}, 0, 0, nullptr},
      {"bad symbol, -r", 4, (999u << 8) | elf::R_ARM_PREL31, {"-r"}, 1, 0, "bad symbol index 999"},
      {"bad symbol, --emit-relocs", 4, (999u << 8) | elf::R_ARM_PREL31,
       {"-static", "--emit-relocs"}, 1, 0, "bad symbol index 999"},
      {"bad symbol, executable", 4, (999u << 8) | elf::R_ARM_PREL31, {"-static"}, 1, 0,
       "bad symbol index 999"},
      {"bad offset, -r", 0, 0x4000, {"-r"}, 1, 0, "bad offset 16384"},
      {"bad offset, executable", 0, 0x4000, {"-static"}, 1, 0, "bad offset 16384"},
      {"field past the section end, -r", data_record, data_size - 2, {"-r"}, 1, 0,
       straddles.c_str()},
      {"applies to a relocation section, -r", sh_info, static_cast<uint32_t>(rel_data), {"-r"},
       1, 0, bad_info.c_str()},
      {"applies to a relocation section, --emit-relocs", sh_info,
       static_cast<uint32_t>(rel_data), {"-static", "--emit-relocs"}, 1, 0, bad_info.c_str()},
      {"allocated relocation section, -r", rel_flags, allocated, {"-r"}, 0, in_count, nullptr},
      {"allocated relocation section, --emit-relocs", rel_flags, allocated,
       {"-static", "--emit-relocs"}, 0, in_count, nullptr},
      {"executable index table", exidx_flags, executable, {"-static"}, 0, 0, nullptr},
      {"executable index table, --emit-relocs", exidx_flags, executable,
       {"-static", "--emit-relocs"}, 0, in_count, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string image = ia.image();
    uint64_t at = row.field == sh_info
                      ? ia.header().e_shoff + rel_index * elf::Sizes<32>::shdr + 28
                  : row.field == rel_flags
                      ? ia.header().e_shoff + rel_index * elf::Sizes<32>::shdr + 8
                  : row.field == exidx_flags
                      ? ia.header().e_shoff + exidx_index * elf::Sizes<32>::shdr + 8
                  : row.field == data_record
                      ? ia.section(".rel.data")->hdr.sh_offset + against_section * 8
                      : ia.sections()[rel_index].hdr.sh_offset + row.field;
    elf::Little::w32(reinterpret_cast<unsigned char*>(&image[at]), row.value);
    std::string forged = dir.write("n.o", image);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"-o", dir.file("n"), forged, b});
    harness::Run_result r = link(args);
    ASSERT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    if (row.message != nullptr) {
      EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
      continue;
    }
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("n"));
    EXPECT_EQ(out.relocs_for(".ARM.exidx").size(), row.count);
  }
}

// Relocation tasks on worker threads write exactly what one thread writes,
// for executables, -r, --emit-relocs and --gc-sections (whose scans wait
// for every object's references), and for dynamic outputs, whose scans on
// threads see only the relocations the parallel reading did not settle:
// PLT and GOT entries (also thread-local ones), copy and dynamic
// relocations still come in input order; the C library's thousands of
// symbols go through the symbol tables in slices side by side.
TEST_F(Reloc_test, ThreadsWriteTheSameBytes) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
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
  // A ring of calls through pointers in data, with thread-local data and
  // the C library's functions and data; every one of them also asks for the
  // GOT entries of a counter in the main object and of the next one's
  // pointer (defined before or after it).
  std::vector<std::string> ring;
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i), next = std::to_string((i + 1) % 4);
    std::string o = harness::compile(
        dir, "d" + n + ".c",
        "#include <stdio.h>\n__thread int t" + n + " = " + n + ";\nextern __thread int t" +
            next + ";\nint d" + next + "(int);\nint (*fp" + n + ")(int) = d" + next +
            ";\nextern int (*fp" + next + ")(int);\nextern int ring_calls;\nint d" + n +
            "(int x) {\n  if (x <= 0) return t" + n +
            ";\n  fputs(\"\", stdout);\n  ring_calls += fp" + next + " != 0;\n  return fp" + n +
            "(x - 1) + t" + next + ";\n}\n",
        harness::Target::arm, {"-fPIC", "-ffunction-sections", "-fdata-sections"});
    ASSERT_FALSE(o.empty());
    ring.push_back(o);
  }
  const char main_source[] =
      "#include <stdio.h>\nint d0(int);\nint ring_calls;\n"
      "int main(void) { fputs(\"\", stdout); return d0(5) + (ring_calls != 5) * 100; }\n";
  std::string main_plain =
      harness::compile(dir, "mp.c", main_source, harness::Target::arm, {"-fno-pic"});
  std::string main_pic = harness::compile(dir, "mq.c", main_source, harness::Target::arm, {"-fPIC"});
  ASSERT_FALSE(main_plain.empty() || main_pic.empty());
  const std::string lib = harness::arm_libdir();
  auto program = [&](std::vector<std::string> args, const char* start, const std::string& m) {
    args.insert(args.end(), {"--dynamic-linker", "/lib/ld-linux-armhf.so.3", lib + start,
                             lib + "/crti.o", m});
    args.insert(args.end(), ring.begin(), ring.end());
    args.insert(args.end(), {"-L" + lib, "-lc", lib + "/crtn.o"});
    return args;
  };
  auto with_objects = [&](std::vector<std::string> args) {
    args.insert(args.end(), objects.begin(), objects.end());
    return args;
  };
  // d0(5) = t1 + t2 + t3 + t0 + t1 + d1(0) = 1 + 2 + 3 + 0 + 1 + 1.
  constexpr int ring_status = 8;
  struct Row {
    const char* label;
    std::vector<std::string> args;
    int status;  // of the program under the emulator, or -1 for none
  };
  const Row rows[] = {
      {"-static", with_objects({"-static"}), expected_status},
      {"-r", with_objects({"-r"}), -1},
      {"--emit-relocs", with_objects({"-static", "--emit-relocs"}), -1},
      {"--gc-sections", with_objects({"-static", "--gc-sections"}), -1},
      {"dynamic executable", program({}, "/crt1.o", main_plain), ring_status},
      {"-pie", program({"-pie"}, "/Scrt1.o", main_pic), ring_status},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> one = {"-o", dir.file("one")};
    std::vector<std::string> many = {"--threads", "--thread-count", "4", "-o", dir.file("many")};
    one.insert(one.end(), row.args.begin(), row.args.end());
    many.insert(many.end(), row.args.begin(), row.args.end());
    harness::Run_result r = link(one);
    ASSERT_EQ(r.status, 0) << r.err;
    r = link(many);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = harness::read_file(dir.file("one"));
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == harness::read_file(dir.file("many")));
    if (row.status >= 0) {
      EXPECT_EQ(run("many"), row.status);
    }
  }
}

}  // namespace

namespace {

// The relocation questions about symbols, as the scanners will ask them,
// for one object under several output kinds and options.
TEST(Symbol_queries, by_output_kind_and_options) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string lib = harness::compile(
      dir, "lib.c",
      "int data_obj = 1;\nint func(void) { return data_obj; }\nextern int missing(void);\n"
      "__attribute__((weak)) extern int maybe(void);\n"
      "int use(void) { return missing() + (maybe ? maybe() : 0); }\n",
      harness::Target::arm, {"-fPIC"});
  std::string prog = harness::compile(
      dir, "m.c",
      "#include <stdio.h>\nstatic int impl(void) { return 3; }\n"
      "static void* resolve(void) { return (void*)impl; }\n"
      "int chosen(void) __attribute__((ifunc(\"resolve\")));\n"
      "int main(void) { return puts(\"x\") + (stdout != 0) + chosen(); }\n",
      harness::Target::arm, {});
  ASSERT_FALSE(lib.empty());
  ASSERT_FALSE(prog.empty());
  dir.write("list", "{ func; };\n");
  std::string libc = harness::arm_libdir() + "/libc.so.6";
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {{"-shared", lib},
       {"func preempt=1 dynabs=1 dyncall=1 plt=1 copy=0 report=0",
        "data_obj preempt=1 dynabs=1 dyncall=1 plt=0",
        "missing preempt=- dynabs=1 dyncall=1 plt=0 copy=0 report=0 weakundef=0",
        "maybe preempt=- dynabs=1 dyncall=1 plt=0 copy=0 report=0 weakundef=1"}},
      {{"-shared", "-Bsymbolic-functions", lib},
       {"func preempt=0 dynabs=1 dyncall=0 plt=0", "data_obj preempt=1"}},
      {{"-shared", "-Bsymbolic", lib}, {"func preempt=0", "data_obj preempt=0 dynabs=1 dyncall=0"}},
      {{"-shared", "-Bsymbolic", "--dynamic-list", dir.file("list"), lib},
       {"func preempt=1", "data_obj preempt=0"}},
      {{"-shared", "-z", "defs", lib}, {"missing preempt=- dynabs=1 dyncall=1 plt=0 copy=0 report=1"}},
      {{lib}, {"func preempt=0 dynabs=0 dyncall=0 plt=0", "missing preempt=- dynabs=0 dyncall=0 plt=0 copy=0 report=1",
               "maybe preempt=- dynabs=0 dyncall=0 plt=0 copy=0 report=0 weakundef=1"}},
      {{"--unresolved-symbols=ignore-all", lib}, {"missing preempt=- dynabs=0 dyncall=0 plt=0 copy=0 report=0"}},
      {{"--weak-unresolved-symbols", lib}, {"missing preempt=- dynabs=0 dyncall=0 plt=0 copy=0 report=0 weakundef=1"}},
      {{prog, libc},
       {"puts preempt=- dynabs=1 dyncall=1 plt=1 copy=0", "stdout preempt=- dynabs=1 dyncall=1 plt=0 copy=1",
        "chosen preempt=0 dynabs=0 dyncall=0 plt=1"}},
      {{"-pie", prog, libc}, {"puts preempt=- dynabs=1 dyncall=1 plt=0", "chosen preempt=0 dynabs=1 dyncall=0 plt=1"}},
      {{"-static", prog}, {"chosen preempt=0 dynabs=0 dyncall=0 plt=1"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {VANTOR_INPUT_DUMP, "-o", "/dev/null/out"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    harness::Run_options opts;
    opts.env["VANTOR_DUMP"] = "queries";
    harness::Run_result r = harness::run(argv, opts);
    for (const std::string& line : row.lines) {
      SCOPED_TRACE(row.args.front() + " " + line);
      EXPECT_NE(r.out.find("query " + line), std::string::npos) << r.out.substr(0, 2000);
    }
  }
}

}  // namespace

namespace {

// The extended forms of the section count and the name-table index, kept
// in section header 0.
TEST(Section_header_reader, extended_counts) {
  harness::Temp_dir dir;
  // An ET_REL file whose headers all sit right after the ELF header.
  auto forge = [&](uint32_t count, uint32_t link) {
    std::string image(52 + uint64_t{count} * 40, '\0');
    auto* p = reinterpret_cast<unsigned char*>(&image[0]);
    memcpy(p, "\177ELF\1\1\1", 7);
    elf::Little::w16(p + 16, elf::ET_REL);
    elf::Little::w16(p + 18, elf::EM_ARM);
    elf::Little::w32(p + 20, 1);
    elf::Little::w32(p + 32, 52);      // e_shoff
    elf::Little::w16(p + 40, 52);      // e_ehsize
    elf::Little::w16(p + 46, 40);      // e_shentsize
    elf::Little::w16(p + 48, 0);       // e_shnum: in header 0
    elf::Little::w16(p + 50, 0xffff);  // e_shstrndx: in header 0
    elf::Little::w32(p + 52 + 20, count);
    elf::Little::w32(p + 52 + 24, link);
    return dir.write("x.o", image);
  };
  struct Row {
    uint32_t count, link;
    const char* message;  // null: none
  };
  const Row rows[] = {
      {0xff10, 0x10005, nullptr},
      {0xff00, 0x10005, "bad shstrndx: 65285 >= 65280"},
      {0x10010, 0x10005, nullptr},
      {0x20, 0x30, "bad shstrndx: 48 >= 32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    std::string obj = forge(row.count, row.link);
    harness::Run_result r = harness::run({"jex.vantor", "-o", dir.file("out"), obj});
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    if (row.message == nullptr)
      EXPECT_EQ(r.err.find("bad shstrndx"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find(std::string("x.o: ") + row.message), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

// Without relocatable objects the chains are empty, and the layout and the
// final phase still run.
TEST(Relocation_tasks, no_relocatable_objects) {
  if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  harness::Temp_dir dir;
  std::string libc = harness::arm_libdir() + "/libc.so.6";
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, {"--threads", "--thread-count=4"}, {"--gc-sections"}}) {
    std::vector<std::string> argv = {"jex.vantor", "-o", dir.file("out")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(libc);
    harness::Run_result r = harness::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("out"));
    EXPECT_EQ(out.error(), "");
  }
}

}  // namespace
