// Whole static links by jex.vantor of objects from the outside compiler:
// the merged build attributes and e_flags in the output with the messages
// for inputs that do not fit, and BE8 programs that run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attributes.h"
#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/mini_elf.h"
#include "parameters.h"
#include "target_select.h"
#include "test_options.h"

namespace vantor {
namespace {

// Returns its argument's triple through the exit status.
const char program[] =
    "static int triple(int x) { return 3 * x; }\n"
    "void _start(void) {\n"
    "  int r = triple(14);\n"
    "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
    "  for (;;) {}\n"
    "}\n";

harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

uint32_t e_flags(const harness::Mini_elf& e) { return e.header().e_flags; }

TEST(ArmLink, MergedAttributesAndFlagsInTheOutput) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char* argv[] = {"-o", "x"};
  register_test_options(2, argv);
  if (!parameters->target_valid())
    params_set_target(find_target_for_machine(nullptr, 0, elf::EM_ARM, 32, false, 0, 0));
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "main.c", program, harness::Target::arm, {"-mfpu=vfpv3-d16"}).empty());
  ASSERT_FALSE(harness::compile(dir, "neon.c", "int f(int x) { return x; }\n", harness::Target::arm,
                                {"-mfpu=neon-vfpv4"})
                   .empty());
  harness::Run_result r = link(dir, {"-o", "prog", "main.o", "neon.o"});
  ASSERT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
  ASSERT_EQ(e.error(), "");
  EXPECT_EQ(e_flags(e), 0x05000400u);  // EABI version 5, hard-float
  EXPECT_EQ(e.header().e_ident[elf::EI_OSABI], 0);
  const harness::Elf_section* s = e.section(".ARM.attributes");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hdr.sh_type, elf::SHT_ARM_ATTRIBUTES);
  Attributes_section_data back(reinterpret_cast<const unsigned char*>(s->data.data()), s->data.size());
  const auto& v = back.vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  EXPECT_EQ(v.find_attribute(elf::Tag_CPU_arch)->int_value(), 10u);
  EXPECT_EQ(v.find_attribute(elf::Tag_FP_arch)->int_value(), 5u);  // VFPv4, 32 registers
  EXPECT_EQ(v.find_attribute(elf::Tag_ABI_VFP_args)->int_value(), 1u);
  EXPECT_EQ(harness::run({"qemu-arm", dir.path() + "/prog"}).status, 42);
}

TEST(ArmLink, AttributeMismatchMessages) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "main.c", program, harness::Target::arm).empty());
  ASSERT_FALSE(harness::compile(dir, "soft.c", "int fs(int x) { return x; }\n", harness::Target::armv4t).empty());
  ASSERT_FALSE(harness::compile(dir, "short.c", "int fw(int x) { return x; }\n", harness::Target::arm,
                                {"-fshort-wchar"})
                   .empty());
  ASSERT_FALSE(harness::compile(dir, "enums.c", "int fe(int x) { return x; }\n", harness::Target::arm,
                                {"-fshort-enums"})
                   .empty());
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {{"main.o", "soft.o"}, 1,
       "jex.vantor: error: soft.o uses VFP register arguments, output does not\n"},
      {{"main.o", "short.o"}, 0,
       "jex.vantor: warning: short.o uses 2-byte wchar_t yet the output is to use 4-byte wchar_t; "
       "use of wchar_t values across objects may fail\n"},
      {{"--no-wchar-size-warning", "main.o", "short.o"}, 0, ""},
      {{"main.o", "enums.o"}, 0,
       "jex.vantor: warning: enums.o uses variable-size enums yet the output is to use 32-bit "
       "enums; use of enum values across objects may fail\n"},
      {{"--no-warn-mismatch", "main.o", "soft.o", "short.o"}, 0, ""},
      {{"--be8", "main.o"}, 1, "jex.vantor: error: BE8 images only valid in big-endian mode.\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args = {"-o", "prog"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    harness::Run_result res = link(dir, args);
    EXPECT_EQ(res.err, r.err) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(res.status, r.status) << r.args[0] << " " << r.args[1];
  }
}

// Big-endian code linked as BE8 (code little-endian, data big-endian) and
// as the older word-invariant form both run.
TEST(ArmLink, BigEndianProgramsRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "be.c", program, harness::Target::armeb, {"-fno-pic"}).empty());
  struct Row {
    const char* option;
    uint32_t flags;
  };
  const Row rows[] = {{"--be8", 0x05800400u}, {nullptr, 0x05000400u}};
  for (const Row& r : rows) {
    std::vector<std::string> args = {"-o", "prog", "be.o"};
    if (r.option != nullptr) args.insert(args.begin(), r.option);
    harness::Run_result res = link(dir, args);
    ASSERT_EQ(res.err, "");
    ASSERT_EQ(res.status, 0);
    harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
    EXPECT_EQ(e_flags(e), r.flags);
    EXPECT_EQ(harness::run({"qemu-armeb", dir.path() + "/prog"}).status, 42)
        << (r.option != nullptr ? r.option : "BE32");
  }
}

// The exception-index table of a static program read back: ordered like
// the text, with cantunwind entries where covered text ends before text
// without unwind information (start.o's empty .text after a3, asm.o's
// code after _start).
// The output's exception index, linked with and without merging: entries
// in address order, adjacent entries with the same inline unwind word
// merged (a1, a2 and a3 share one), text without tables closed by
// cantunwind entries.  The program looks its functions up in the table as
// an unwinder does and exits with what it found.
TEST(ArmLink, ExceptionIndexOrderAndCoverage) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const std::vector<std::string> unwind = {"-ffunction-sections", "-funwind-tables", "-fno-pic"};
  ASSERT_FALSE(harness::compile(dir, "start.c",
                                "int a1(int); int a2(int); int a3(int);\nint plain(int);\n"
                                "extern const unsigned __exidx_start[], __exidx_end[];\n"
                                "static inline __attribute__((always_inline)) unsigned\n"
                                "word_for(unsigned pc) {\n"
                                "  const unsigned* e = __exidx_start;\n"
                                "  unsigned n = (unsigned)(__exidx_end - __exidx_start) / 2, lo = 0;\n"
                                "  while (n > 1) {\n"
                                "    unsigned half = n / 2, m = lo + half;\n"
                                "    const unsigned* p = e + 2 * m;\n"
                                "    unsigned at = (unsigned)p + (unsigned)((int)(*p << 1) >> 1);\n"
                                "    if (at <= pc) { lo = m; n -= half; } else n = half;\n"
                                "  }\n"
                                "  return e[2 * lo + 1];\n"
                                "}\n"
                                "void _start(void) {\n"
                                "  int r = a3(plain(4)) == 60 ? 1 : 0;\n"
                                "  unsigned w = word_for((unsigned)a1);\n"
                                "  if ((w >> 31) != 0 && word_for((unsigned)a2) == w &&\n"
                                "      word_for((unsigned)a3 + 4) == w) r |= 2;\n"
                                "  if (word_for((unsigned)plain) == 1) r |= 4;\n"
                                "  if (word_for((unsigned)_start) != 1) r |= 8;\n"
                                "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
                                "  for (;;) {}\n}\n",
                                harness::Target::arm, unwind)
                   .empty());
  // Code without unwind information, and the personality routine the
  // tables name.
  ASSERT_FALSE(harness::compile(dir, "asm.c",
                                "__asm__(\".text\\n.globl plain\\n.type plain, %function\\n"
                                "plain: add r0, r0, #10\\n bx lr\\n.size plain, 8\\n"
                                ".globl __aeabi_unwind_cpp_pr0\\n__aeabi_unwind_cpp_pr0: bx lr\\n\");\n",
                                harness::Target::arm)
                   .empty());
  ASSERT_FALSE(harness::compile(dir, "e1.c",
                                "int a1(int x) { return x + 1; }\n"
                                "int a2(int x) { return x * 3; }\n"
                                "int a3(int x) { return x * 3 + 3 + x + 1; }\n",
                                harness::Target::arm, unwind)
                   .empty());
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merged" : "--no-merge-exidx-entries");
    std::vector<std::string> args = {"-o", "prog", "e1.o", "start.o", "asm.o"};
    if (!merge) args.push_back("--no-merge-exidx-entries");
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run({"qemu-arm", dir.path() + "/prog"}).status, 15);
    }
    harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
    ASSERT_EQ(e.error(), "");
    const harness::Elf_section* x = e.section(".ARM.exidx");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->data.size() % 8, 0u);
    auto end_of = [&](const char* name) {
      auto s = e.symbol(name);
      EXPECT_TRUE(s.has_value()) << name;
      return s ? static_cast<uint32_t>((s->sym.st_value & ~1u) + s->sym.st_size) : 0u;
    };
    auto start_of = [&](const char* name) {
      auto s = e.symbol(name);
      return s ? static_cast<uint32_t>(s->sym.st_value & ~1u) : 0u;
    };
    std::vector<std::pair<uint32_t, bool>> entries;  // (address, cantunwind)
    for (size_t i = 0; i < x->data.size(); i += 8) {
      const auto* p = reinterpret_cast<const unsigned char*>(x->data.data()) + i;
      uint32_t w0 = elf::Little::r32(p), w1 = elf::Little::r32(p + 4);
      uint32_t place = static_cast<uint32_t>(x->hdr.sh_addr + i);
      uint32_t offset = (w0 & 0x40000000u) != 0 ? (w0 | 0x80000000u) : (w0 & 0x7fffffffu);
      entries.push_back({place + offset, w1 == 1});
    }
    std::vector<std::pair<uint32_t, bool>> want = {{start_of("a1"), false}};
    if (!merge) want.insert(want.end(), {{start_of("a2"), false}, {start_of("a3"), false}});
    want.insert(want.end(), {{end_of("a3"), true},
                             {start_of("_start"), false},
                             {end_of("_start"), true}});
    EXPECT_EQ(entries, want);
    EXPECT_EQ(end_of("_start"), start_of("plain"));
    int exidx_segments = 0;
    for (const elf::Phdr& p : e.segments()) {
      if (p.p_type != elf::PT_ARM_EXIDX) continue;
      ++exidx_segments;
      EXPECT_EQ(p.p_flags, elf::PF_R);
      EXPECT_EQ(p.p_vaddr, x->hdr.sh_addr);
      EXPECT_EQ(p.p_memsz, x->hdr.sh_size);
    }
    EXPECT_EQ(exidx_segments, 1);
    auto table_start = e.symbol("__exidx_start"), table_end = e.symbol("__exidx_end");
    ASSERT_TRUE(table_start && table_end);
    EXPECT_EQ(table_start->sym.st_value, x->hdr.sh_addr);
    EXPECT_EQ(table_end->sym.st_value, x->hdr.sh_addr + x->hdr.sh_size);
  }
  // Adjacent cantunwind entries merge even with --no-merge-exidx-entries.
  ASSERT_FALSE(harness::compile(dir, "cu.c",
                                "int c1(int x) { return x + 1; }\nint c2(int x) { return x + 2; }\n"
                                "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n\");\n",
                                harness::Target::arm, {"-ffunction-sections", "-fno-pic"})
                   .empty());
  ASSERT_EQ(link(dir, {"--no-merge-exidx-entries", "-o", "cu", "cu.o"}).status, 0);
  harness::Mini_elf cu = harness::Mini_elf::load(dir.path() + "/cu");
  ASSERT_NE(cu.section(".ARM.exidx"), nullptr);
  const harness::Elf_section& cu_table = *cu.section(".ARM.exidx");
  ASSERT_EQ(cu_table.data.size(), 8u);
  EXPECT_EQ(elf::Little::r32(reinterpret_cast<const unsigned char*>(cu_table.data.data()) + 4), 1u);
  // Without a table: no segment, and the bounds are 0.
  ASSERT_FALSE(harness::compile(dir, "bare.c",
                                "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.data\\n"
                                ".word __exidx_start\\n.word __exidx_end\\n\");\n",
                                harness::Target::arm)
                   .empty());
  harness::Run_result r = link(dir, {"-o", "bare", "bare.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf bare = harness::Mini_elf::load(dir.path() + "/bare");
  ASSERT_EQ(bare.error(), "");
  EXPECT_EQ(bare.section(".ARM.exidx"), nullptr);
  for (const elf::Phdr& p : bare.segments()) EXPECT_NE(p.p_type, elf::PT_ARM_EXIDX);
  const harness::Elf_section* data = bare.section(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data, std::string(8, '\0'));
}

}  // namespace
}  // namespace vantor
