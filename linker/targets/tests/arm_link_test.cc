// Whole static links by jex.vantor of objects from the outside compiler:
// the merged build attributes and e_flags in the output with the messages
// for inputs that do not fit, BE8 programs that run, and exception-index
// tables that a program unwinds through.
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

// Runs the linker with dir as its working directory, so bare names such as main.o and prog refer
// to files in that folder. args is taken by value: the program name is inserted into a copy, and a
// caller can reuse its own list.
harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

uint32_t e_flags(const harness::Mini_elf& e) { return e.header().e_flags; }

// Compiles two objects for different floating-point units, links them, and reads the merged
// attribute section back in this process. It then sends the same objects through a relocatable
// link and a second final link, to show that merging output that is already merged changes
// nothing.
TEST(ArmLink, MergedAttributesAndFlagsInTheOutput) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char* argv[] = {"-o", "x"};
  register_test_options(2, argv);
  // The target is set just when none is valid yet, so a choice made earlier in the same process
  // stays in force.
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
  // The load result is checked through error() before the header or a section is used.
  harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
  ASSERT_EQ(e.error(), "");
  EXPECT_EQ(e_flags(e), 0x05000400u);  // EABI version 5, hard-float
  EXPECT_EQ(e.header().e_ident[elf::EI_OSABI], 0);
  const harness::Elf_section* s = e.section(".ARM.attributes");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hdr.sh_type, elf::SHT_ARM_ATTRIBUTES);
  // The section's bytes are parsed with the linker's own attribute reader. v below refers into
  // back, so back has to outlive the checks on v.
  Attributes_section_data back(reinterpret_cast<const unsigned char*>(s->data.data()), s->data.size());
  const auto& v = back.vendor(Vendor_object_attributes::VENDOR_PROCESSOR);
  EXPECT_EQ(v.find_attribute(elf::Tag_CPU_arch)->int_value(), 10u);
  // The value belongs to neon.o, built with -mfpu=neon-vfpv4. main.o asked for the lesser
  // vfpv3-d16, so a merge that kept the first input's value would fail here.
  EXPECT_EQ(v.find_attribute(elf::Tag_FP_arch)->int_value(), 5u);  // VFPv4, 32 registers
  EXPECT_EQ(v.find_attribute(elf::Tag_ABI_VFP_args)->int_value(), 1u);
  // The program exits with triple(14), which is 3 * 14 = 42.
  EXPECT_EQ(harness::run({"qemu-arm", dir.path() + "/prog"}).status, 42);

  // -r keeps the merged attributes, and a link of its output merges them
  // again: the same attributes come out, and the same flags (a relocatable
  // output has no float-ABI flag).
  r = link(dir, {"-r", "-o", "both.o", "main.o", "neon.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  // both.o is the sole input here and already holds the merged attributes, so this link has to
  // reproduce them from a single object.
  r = link(dir, {"-o", "prog2", "both.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"both.o", "prog2"}) {
    SCOPED_TRACE(file);
    harness::Mini_elf out = harness::Mini_elf::load(dir.path() + "/" + file);
    ASSERT_EQ(out.error(), "");
    // file is a plain character pointer, so one side is made a std::string to compare the text and
    // not the addresses. The two expected values differ in 0x400, the float-ABI flag.
    EXPECT_EQ(e_flags(out), file == std::string("prog2") ? 0x05000400u : 0x05000000u);
    const harness::Elf_section* a = out.section(".ARM.attributes");
    ASSERT_NE(a, nullptr);
    // The whole section is compared byte for byte with that of the first link. s points into e,
    // which is why e must stay alive until this loop ends.
    EXPECT_EQ(a->data, s->data);
  }
  EXPECT_EQ(harness::run({"qemu-arm", dir.path() + "/prog2"}).status, 42);
}

// Links pairs of objects that disagree, or an object with an option or emulation that may not suit
// it, and compares the complete error text and the exit status. In this table a warning leaves the
// status at 0 and an error makes it 1.
TEST(ArmLink, AttributeMismatchMessages) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "main.c", program, harness::Target::arm).empty());
  ASSERT_FALSE(harness::compile(dir, "soft.c", "int fs(int x) { return x; }\n", harness::Target::armv4t).empty());
  ASSERT_FALSE(harness::compile(dir, "be.c", program, harness::Target::armeb).empty());
  // -fshort-wchar makes wchar_t two bytes wide in this object, against the four bytes in main.o.
  // The function itself uses no wchar_t: the recorded build attribute is enough to draw the
  // warning.
  ASSERT_FALSE(harness::compile(dir, "short.c", "int fw(int x) { return x; }\n", harness::Target::arm,
                                {"-fshort-wchar"})
                   .empty());
  ASSERT_FALSE(harness::compile(dir, "enums.c", "int fe(int x) { return x; }\n", harness::Target::arm,
                                {"-fshort-enums"})
                   .empty());
  // One link: the arguments that follow the output name, the exit status, and all of the standard
  // error text. An empty err therefore demands a silent link. The failure messages below print
  // args[0] and args[1], so a row needs at least two arguments.
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Message texts are matched exactly, including the final newline, so a change of wording in the
  // linker has to be repeated here. The --no-warn-mismatch row covers both kinds of mismatch: the
  // error for soft.o and the warning for short.o disappear together, and the status becomes 0.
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
      // -m with an emulation we have chooses the target; an emulation of
      // the other byte order refuses the inputs.
      {{"-m", "armelfb", "main.o"}, 1, "jex.vantor: error: main.o: incompatible target\n"},
      {{"-m", "armelf", "main.o"}, 0, ""},
      {{"-m", "armelfb", "be.o"}, 0, ""},
      {{"-m", "armelf", "be.o"}, 1, "jex.vantor: error: be.o: incompatible target\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> args = {"-o", "prog"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    harness::Run_result res = link(dir, args);
    // These are expectations and not assertions, so a row that fails does not keep the later rows
    // from running.
    EXPECT_EQ(res.err, r.err) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(res.status, r.status) << r.args[0] << " " << r.args[1];
  }
}

// Big-endian code linked as BE8 (code little-endian, data big-endian) and
// as the older word-invariant form both run.
// A program of three objects with debug information, linked against the
// C library (an archive member among the inputs) however the input files
// are held: one mapping each kept for the link (the default), unmapped
// after every pass, or mapped whole; single-threaded and on workers.  The
// bytes must not depend on it.
TEST(ArmLink, InputMappingDoesNotChangeTheOutput) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  // main sums the table of one object with the function of another, so the result depends on
  // relocations between files. The sum is 1 + 2 + 3 + 36 = 42, and the 36 sits in the last of 64
  // elements, so a loop that stops early gives 6.
  const char* sources[][2] = {
      {"main.c",
       "#include <stdio.h>\n"
       "int sum(const int* v, int n);\nextern int table[64];\n"
       "int main(void) { printf(\"%d\\n\", sum(table, 64)); return 0; }\n"},
      {"sum.c", "int sum(const int* v, int n) { int s = 0; while (n--) s += *v++; return s; }\n"},
      {"table.c", "int table[64] = {1, 2, 3, [63] = 36};\n"},
  };
  std::vector<std::string> objects;
  for (const auto& source : sources) {
    // -g adds debug sections and -ffunction-sections splits the code, which gives the link more
    // input sections to read under each mapping mode. The returned object path is kept for the
    // command line.
    objects.push_back(harness::compile(dir, source[0], source[1], harness::Target::arm,
                                       {"-O2", "-g", "-gdwarf-4", "-ffunction-sections"}));
    ASSERT_FALSE(objects.back().empty());
  }
  const std::string L = harness::arm_libdir();
  // The empty first mode is the default link and supplies the reference output. The others pair
  // each way of holding the files with a single-threaded and a four-thread run.
  const std::vector<const char*> modes[] = {
      {},
      {"--threads", "--thread-count", "4"},
      {"--no-keep-files-mapped"},
      {"--threads", "--thread-count", "4", "--no-keep-files-mapped"},
      {"--map-whole-files"},
      {"--threads", "--thread-count", "4", "--map-whole-files"},
  };
  // Holds the output of the first mode. It is empty until then, and that is how the loop below
  // recognises the first pass.
  std::string first;
  for (const auto& mode : modes) {
    std::string label;
    for (const char* m : mode) label += std::string(m) + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args(mode.begin(), mode.end());
    // The order of the start files matters: crti.o opens and crtn.o closes the bodies of the .init
    // and .fini sections, which are joined in input order. So crtn.o comes after the objects and
    // the library.
    args.insert(args.end(), {"--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "prog",
                             L + "/crt1.o", L + "/crti.o"});
    args.insert(args.end(), objects.begin(), objects.end());
    args.insert(args.end(), {"-L" + L, "-lc", L + "/crtn.o"});
    // The output name is the same in each mode, so prog is overwritten and must be read into
    // memory before the next link.
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    std::string bytes = harness::read_file(dir.file("prog"));
    if (first.empty()) {
      first = bytes;
      // The program is run for the reference alone. The later outputs must be byte-identical to
      // it, so running them would tell nothing more.
      EXPECT_EQ(harness::run_arm({dir.file("prog")}).out, "42\n");
    } else {
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binaries, as
      // EXPECT_EQ would.
      EXPECT_TRUE(bytes == first) << "the output differs";
    }
  }
}

TEST(ArmLink, BigEndianProgramsRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  ASSERT_FALSE(harness::compile(dir, "be.c", program, harness::Target::armeb, {"-fno-pic"}).empty());
  struct Row {
    const char* option;
    uint32_t flags;
  };
  // The two values differ in 0x00800000, the flag that marks an image as BE8. A null option stands
  // for the link without --be8.
  const Row rows[] = {{"--be8", 0x05800400u}, {nullptr, 0x05000400u}};
  for (const Row& r : rows) {
    std::vector<std::string> args = {"-o", "prog", "be.o"};
    // The null check is needed because a std::string cannot be built from a null pointer.
    if (r.option != nullptr) args.insert(args.begin(), r.option);
    harness::Run_result res = link(dir, args);
    ASSERT_EQ(res.err, "");
    ASSERT_EQ(res.status, 0);
    harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
    EXPECT_EQ(e_flags(e), r.flags);
    // Both forms run under the same emulator, and a status of 42 shows that instructions and data
    // were each read in the right byte order.
    EXPECT_EQ(harness::run({"qemu-armeb", dir.path() + "/prog"}).status, 42)
        << (r.option != nullptr ? r.option : "BE32");
  }
}

// Words in data holding the address of a local Thumb function, with and
// without an addend, are (S + A) | T, S without the Thumb bit: an odd
// addend sets no second bit.  The program calls through one and compares
// them with what its code computes ((S | T) + A).
TEST(ArmLink, LocalThumbFunctionAddressesInData) {
  // The program is run without a further check for the emulator, so its absence has to skip the
  // whole test here.
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu";
  harness::Temp_dir dir;
  // With seven at 0x8000, fp holds 0x8001 and odd holds (0x8000 + 1) | 1 = 0x8001, the same value.
  // Adding the addend after the Thumb bit would give 0x8002 and exit status 2. even is (0x8000 +
  // 2) | 1 = 0x8003, which equals the 0x8001 + 2 that the code computes.
  const char source[] =
      "__attribute__((noinline)) static int seven(void) { return 7; }\n"
      "int (*fp)(void) = seven;\n"
      "const char *odd = (const char *)seven + 1;\n"
      "const char *even = (const char *)seven + 2;\n"
      "static int check(void) {\n"
      "  if (fp() != 7 || ((unsigned)fp & 1) == 0) return 1;\n"
      "  if (odd != (const char *)fp) return 2;\n"
      "  return even == (const char *)seven + 2 ? 0 : 3;\n"
      "}\n"
      "void _start(void) {\n"
      "  int r = check();\n"
      "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
      "  for (;;) {}\n"
      "}\n";
  // -mthumb makes seven a Thumb function, so its address carries the low bit that this test is
  // about.
  ASSERT_FALSE(
      harness::compile(dir, "t.c", source, harness::Target::arm, {"-fno-pic", "-mthumb"}).empty());
  harness::Run_result res = link(dir, {"-o", "prog", "t.o"});
  ASSERT_EQ(res.err, "");
  ASSERT_EQ(res.status, 0);
  // A nonzero status names the failed check: 1 for the call through fp or its Thumb bit, 2 for
  // odd, 3 for even.
  EXPECT_EQ(harness::run_arm({dir.path() + "/prog"}).status, 0);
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
  // -ffunction-sections gives each function its own text section with its own index table, so the
  // linker has to put separate tables in order. -funwind-tables asks for real unwind entries,
  // which C code otherwise need not get.
  const std::vector<std::string> unwind = {"-ffunction-sections", "-funwind-tables", "-fno-pic"};
  // The exit status is a set of bits. Bit 1 is the arithmetic: plain(4) is 14 and a3(14) is 42 + 3
  // + 14 + 1 = 60. Bit 2 says a1, a2 and a3 find the same inline word, bit 4 that plain finds
  // cantunwind, bit 8 that _start does not. word_for is always inlined, so it adds no function of
  // its own to the table.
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
  // Three small leaf functions that need no stack frame, so their unwind words come out equal and
  // can merge.
  ASSERT_FALSE(harness::compile(dir, "e1.c",
                                "int a1(int x) { return x + 1; }\n"
                                "int a2(int x) { return x * 3; }\n"
                                "int a3(int x) { return x * 3 + 3 + x + 1; }\n",
                                harness::Target::arm, unwind)
                   .empty());
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merged" : "--no-merge-exidx-entries");
    // The expected table below depends on this order: the text of e1.o comes first, then _start
    // from start.o, then plain from asm.o.
    std::vector<std::string> args = {"-o", "prog", "e1.o", "start.o", "asm.o"};
    if (!merge) args.push_back("--no-merge-exidx-entries");
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    // Without the emulator the run is left out, but the table is still read and checked below.
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run({"qemu-arm", dir.path() + "/prog"}).status, 15);
    }
    harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
    ASSERT_EQ(e.error(), "");
    const harness::Elf_section* x = e.section(".ARM.exidx");
    ASSERT_NE(x, nullptr);
    // An index entry is two 32-bit words, and the decoding loop below reads both in steps of 8
    // bytes.
    ASSERT_EQ(x->data.size() % 8, 0u);
    // Gives the address just past a function, with the Thumb bit of its symbol value cleared. An
    // assertion cannot be used in a lambda that returns a value, so a missing symbol is reported
    // as a failure and yields 0.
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
      // The first word is a 31-bit signed offset from its own place, so bit 30 is copied into bit
      // 31. For example, 0x7ffffff8 becomes 0xfffffff8, which is -8, and an entry at 0x10100 then
      // refers to 0x100f8 through 32-bit wraparound.
      uint32_t offset = (w0 & 0x40000000u) != 0 ? (w0 | 0x80000000u) : (w0 & 0x7fffffffu);
      entries.push_back({place + offset, w1 == 1});
    }
    // The merged table has four entries: a1 standing for all three functions, the end of a3,
    // _start, and the end of _start. Without merging, a2 and a3 keep their own entries and there
    // are six.
    std::vector<std::pair<uint32_t, bool>> want = {{start_of("a1"), false}};
    if (!merge) want.insert(want.end(), {{start_of("a2"), false}, {start_of("a3"), false}});
    want.insert(want.end(), {{end_of("a3"), true},
                             {start_of("_start"), false},
                             {end_of("_start"), true}});
    EXPECT_EQ(entries, want);
    // plain follows _start with no gap, so the closing cantunwind entry begins exactly at plain.
    // That is why the program's lookup of plain finds the value 1.
    EXPECT_EQ(end_of("_start"), start_of("plain"));
    // Exactly one read-only segment must describe the table, with the same address and size as the
    // section, since a run-time unwinder can find the table through this segment.
    int exidx_segments = 0;
    for (const elf::Phdr& p : e.segments()) {
      if (p.p_type != elf::PT_ARM_EXIDX) continue;
      ++exidx_segments;
      EXPECT_EQ(p.p_flags, elf::PF_R);
      EXPECT_EQ(p.p_vaddr, x->hdr.sh_addr);
      EXPECT_EQ(p.p_memsz, x->hdr.sh_size);
    }
    EXPECT_EQ(exidx_segments, 1);
    // The program takes the table's bounds from these two symbols, so they must enclose the
    // section exactly. A wrong end would change the entry count its binary search starts from.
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
  // _start in cu.c is assembled without unwind information, while c1 and c2 are C functions
  // compiled without -funwind-tables.
  ASSERT_EQ(link(dir, {"--no-merge-exidx-entries", "-o", "cu", "cu.o"}).status, 0);
  harness::Mini_elf cu = harness::Mini_elf::load(dir.path() + "/cu");
  ASSERT_NE(cu.section(".ARM.exidx"), nullptr);
  const harness::Elf_section& cu_table = *cu.section(".ARM.exidx");
  // One entry of 8 bytes has to cover c1, c2 and _start together, and its second word must be 1,
  // the cantunwind mark.
  ASSERT_EQ(cu_table.data.size(), 8u);
  EXPECT_EQ(elf::Little::r32(reinterpret_cast<const unsigned char*>(cu_table.data.data()) + 4), 1u);
  // Without a table: no segment, and the bounds are 0.
  ASSERT_FALSE(harness::compile(dir, "bare.c",
                                "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.data\\n"
                                ".word __exidx_start\\n.word __exidx_end\\n\");\n",
                                harness::Target::arm)
                   .empty());
  // The link must succeed although bare.o refers to both table bounds and there is no table to
  // define them by.
  harness::Run_result r = link(dir, {"-o", "bare", "bare.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf bare = harness::Mini_elf::load(dir.path() + "/bare");
  ASSERT_EQ(bare.error(), "");
  EXPECT_EQ(bare.section(".ARM.exidx"), nullptr);
  for (const elf::Phdr& p : bare.segments()) EXPECT_NE(p.p_type, elf::PT_ARM_EXIDX);
  const harness::Elf_section* data = bare.section(".data");
  ASSERT_NE(data, nullptr);
  // .data holds nothing but the two bound words, so eight zero bytes mean that both symbols were
  // resolved to 0.
  EXPECT_EQ(data->data, std::string(8, '\0'));
}

// A virtual unwinder in the program: level0 records the registers, and
// the program unwinds four frames through the exception index as a
// run-time unwinder would (compact models 0 to 2), checking each return
// address against the one its frame recorded.  level1 and level2 share an
// unwind word, so merging leaves one entry for both; every way of linking
// must still unwind.  Exit status 4 is four frames unwound.
const char unwinder_program[] = R"(struct regs { unsigned r[16]; };
void capture(struct regs*);
__asm__(".text\n.globl capture\n.type capture,%function\ncapture:\n stmia r0, {r0-r12}\n"
        " str sp, [r0, #52]\n str lr, [r0, #56]\n str lr, [r0, #60]\n bx lr\n"
        ".globl __aeabi_unwind_cpp_pr0\n__aeabi_unwind_cpp_pr0: bx lr\n"
        ".globl __aeabi_unwind_cpp_pr1\n__aeabi_unwind_cpp_pr1: bx lr\n");
extern const unsigned __exidx_start[], __exidx_end[];
static unsigned prel31(const unsigned* p) { return (unsigned)p + (unsigned)((int)(*p << 1) >> 1); }
static const unsigned* entry_for(unsigned pc) {
  unsigned n = (unsigned)(__exidx_end - __exidx_start) / 2, lo = 0;
  while (n > 1) {
    unsigned half = n / 2;
    if (prel31(__exidx_start + 2 * (lo + half)) <= pc) { lo += half; n -= half; } else n = half;
  }
  return __exidx_start + 2 * lo;
}
// One frame: the unwind instructions of the entry that covers pc.
static int unwind_frame(struct regs* rs, unsigned pc) {
  const unsigned* e = entry_for(pc);
  unsigned char ops[16];
  unsigned n = 0, w = e[1];
  if (w == 1) return -1;
  const unsigned* x = &e[1];
  if ((w & 0x80000000u) == 0) { x = (const unsigned*)prel31(&e[1]); w = x[0]; }
  if ((w & 0x80000000u) == 0) return -2;
  unsigned index = (w >> 24) & 0xf;
  if (index == 0) { ops[n++] = w >> 16; ops[n++] = w >> 8; ops[n++] = w; }
  else if (index == 1 || index == 2) {
    unsigned more = (w >> 16) & 0xff;
    ops[n++] = w >> 8; ops[n++] = w;
    for (unsigned k = 1; k <= more && n + 4 <= sizeof ops; ++k)
      for (int s = 24; s >= 0; s -= 8) ops[n++] = x[k] >> s;
  } else return -3;
  unsigned vsp = rs->r[13];
  int pc_set = 0;
  for (unsigned i = 0; i < n;) {
    unsigned op = ops[i++];
    if ((op & 0xc0) == 0x00) vsp += ((op & 0x3f) << 2) + 4;
    else if ((op & 0xc0) == 0x40) vsp -= ((op & 0x3f) << 2) + 4;
    else if ((op & 0xf0) == 0x80) {
      unsigned mask = ((op & 0xf) << 8) | ops[i++], sp = 0, sp_popped = 0;
      if (mask == 0) return -4;
      for (int r = 4; r < 16; ++r)
        if (mask & (1u << (r - 4))) {
          unsigned v = *(unsigned*)vsp; vsp += 4;
          if (r == 13) { sp = v; sp_popped = 1; } else rs->r[r] = v;
          if (r == 15) pc_set = 1;
        }
      if (sp_popped) vsp = sp;
    } else if ((op & 0xf0) == 0x90) {
      if ((op & 0xf) == 13 || (op & 0xf) == 15) return -5;
      vsp = rs->r[op & 0xf];
    } else if ((op & 0xf0) == 0xa0) {
      for (unsigned r = 4; r <= 4 + (op & 7); ++r) { rs->r[r] = *(unsigned*)vsp; vsp += 4; }
      if (op & 8) { rs->r[14] = *(unsigned*)vsp; vsp += 4; }
    } else if (op == 0xb0) break;
    else if (op == 0xb1) {
      unsigned mask = ops[i++];
      for (int r = 0; r < 4; ++r) if (mask & (1u << r)) { rs->r[r] = *(unsigned*)vsp; vsp += 4; }
    } else return -6;
  }
  rs->r[13] = vsp;
  if (!pc_set) rs->r[15] = rs->r[14];
  return 0;
}

static void* ra[4];
static struct regs here;
int __attribute__((noinline)) level0(int x) { capture(&here); ra[0] = __builtin_return_address(0); return x + 1; }
int __attribute__((noinline)) level1(int x) { int r = level0(x) + 1; ra[1] = __builtin_return_address(0); return r; }
int __attribute__((noinline)) level2(int x) { int r = level1(x) + 1; ra[2] = __builtin_return_address(0); return r; }
int __attribute__((noinline)) level3(int x) {
  volatile int big[40];
  for (int i = 0; i < 40; ++i) big[i] = x + i;
  int r = level2(big[x & 31]) + 1; ra[3] = __builtin_return_address(0); return r; }

void _start(void) {
  int status = level3(4) == 12 ? 0 : 50;
  struct regs rs = here;
  for (int k = 0; k < 4 && status == 0; ++k) {
    int e = unwind_frame(&rs, rs.r[15] - 2);
    if (e != 0) status = 60 + 10 * k - e;
    else if (rs.r[15] != (unsigned)ra[k]) status = 20 + k;
  }
  if (status == 0) status = 4;
  __asm__ volatile("mov r0, %0\n mov r7, #1\n svc #0" :: "r"(status) : "r0", "r7");
  for (;;) {}
}
)";

// Runs the unwinder program for ARM, Thumb and BE8 code, with merged and unmerged tables. The
// program looks up the return address minus 2, which falls inside the call instruction: after a
// call at the very end of a function, the return address itself could belong to the next one.
TEST(ArmLink, MergedTablesStillUnwind) {
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  // -fno-optimize-sibling-calls stops a call from becoming a plain jump, which would remove a
  // frame that the program expects to unwind.
  const std::vector<std::string> flags = {"-ffunction-sections", "-funwind-tables", "-fno-pic",
                                          "-fno-optimize-sibling-calls"};
  struct Row {
    const char* name;
    harness::Target target;
    std::vector<std::string> link_flags;
    const char* emulator;
  };
  const Row rows[] = {
      {"ARM", harness::Target::arm, {}, "qemu-arm"},
      {"Thumb", harness::Target::thumb, {}, "qemu-arm"},
      {"BE8", harness::Target::armeb, {"--be8"}, "qemu-armeb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row keeps an object or program of another target from being picked up
    // under the same name.
    harness::Temp_dir dir;
    std::vector<std::string> f = flags;
    // f is a copy of flags, so -mthumb does not leak into the next row.
    if (row.target == harness::Target::thumb) f.push_back("-mthumb");
    ASSERT_FALSE(harness::compile(dir, "unwind.c", unwinder_program, row.target, f).empty());
    // Table sizes in entries: index 0 for the merged link, index 1 for the unmerged one.
    size_t entries[2] = {0, 0};
    for (bool merge : {true, false}) {
      SCOPED_TRACE(merge ? "merged" : "--no-merge-exidx-entries");
      std::vector<std::string> args = row.link_flags;
      args.insert(args.end(), {"-o", "prog", "unwind.o"});
      if (!merge) args.push_back("--no-merge-exidx-entries");
      harness::Run_result r = link(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      // Other statuses locate a failure. 50 means level3(4) was not 12, and 20 + k means a wrong
      // return address at frame k. 60 + 10 * k plus the unwinder's error number means that frame k
      // could not be decoded: a cantunwind entry at frame 2 gives 60 + 20 + 1 = 81.
      EXPECT_EQ(harness::run({row.emulator, dir.path() + "/prog"}).status, 4);
      harness::Mini_elf e = harness::Mini_elf::load(dir.path() + "/prog");
      ASSERT_EQ(e.error(), "");
      ASSERT_NE(e.section(".ARM.exidx"), nullptr);
      // The byte count alone is used, so the same code serves the big-endian output without
      // decoding its words.
      entries[merge ? 0 : 1] = e.section(".ARM.exidx")->data.size() / 8;
    }
    // Merging must save exactly one entry, the one that level2 shares with level1. A larger
    // difference would mean that entries with different unwind instructions had been joined.
    EXPECT_EQ(entries[0] + 1, entries[1]);
  }
}

}  // namespace
}  // namespace vantor

namespace {

// -Ttext beside --section-start: the text's segment (with the headers
// before its sections, as with -Ttext alone) and .data where their options
// put them, and the program runs.
TEST(ArmLink, TtextBesideSectionStart) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // The program loads val through its absolute address and exits with the value found there, so it
  // ends with 42 if the code and .data agree on where .data lies.
  std::string obj = harness::compile(
      dir, "t.c",
      "__asm__(\".text\\n.globl _start\\n_start: ldr r1, =val\\n ldr r0, [r1]\\n mov r7, #1\\n"
      " svc #0\\n.data\\nval: .word 42\\n\");\n");
  ASSERT_FALSE(obj.empty());
  // The linker is run here without a working directory, so the input and output are given by the
  // paths that dir and compile return.
  harness::Run_result r = harness::run({"jex.vantor", "-Ttext=0x400000",
                                        "--section-start=.data=0x10000000", "-o", dir.file("t"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // A variable named elf does not hide the namespace in elf::Phdr below, because the lookup of a
  // name before :: ignores variables.
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("t"));
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* text = elf.section(".text");
  const harness::Elf_section* data = elf.section(".data");
  ASSERT_TRUE(text != nullptr && data != nullptr);
  const elf::Phdr* first = nullptr;
  // Loadable segments are listed in ascending address order, so the first one found is also the
  // lowest in memory.
  for (const elf::Phdr& p : elf.segments())
    if (p.p_type == elf::PT_LOAD && first == nullptr) first = &p;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->p_vaddr, 0x400000u);
  // File offset 0 shows that the segment begins with the ELF header. The -Ttext address is thus
  // the start of the segment, and .text itself may lie somewhat above it.
  EXPECT_EQ(first->p_offset, 0u);
  EXPECT_GE(text->hdr.sh_addr, 0x400000u);
  // The + 1 lets the section end exactly where the segment ends: with both ends at 0x400100, the
  // test is 0x400100 < 0x400101.
  EXPECT_LT(text->hdr.sh_addr + text->hdr.sh_size, first->p_vaddr + first->p_memsz + 1);
  EXPECT_EQ(data->hdr.sh_addr, 0x10000000u);
  if (harness::have_qemu_arm()) EXPECT_EQ(harness::run_arm({dir.file("t")}).status, 42);
}

}  // namespace
