// Layouts that linker scripts ask jex for: memory regions and their
// overflow messages, load addresses, sorted and excluded input sections,
// orphans, /DISCARD/, padding with fill patterns, data statements, symbol
// assignments and assertions, read back with the tests' ELF reader and
// run under qemu-arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Exit status is the result: leave() puts it in r0 and 1, the exit call of the ARM Linux EABI, in
// r7, so the program needs no C library. With value at 40 and tail() returning 2 it exits with 42,
// which the qemu checks expect; changing either number breaks them. The named data sections hold a
// 4-byte aligned int ahead of a 16-byte aligned array, so plain input order and alignment order
// give different layouts.
const char* const kStart =
    "extern int tail(void);\n"
    "static void leave(int code) {\n"
    "  register int r0 __asm__(\"r0\") = code;\n"
    "  register int r7 __asm__(\"r7\") = 1;\n"
    "  __asm__ volatile(\"svc #0\" :: \"r\"(r0), \"r\"(r7));\n"
    "  for (;;) {}\n"
    "}\n"
    "__attribute__((section(\".data.v\"))) int value = 40;\n"
    "__attribute__((aligned(16), section(\".data.w\"))) int wide[4] = {1};\n"
    "char small[3] = {2};\n"
    "void _start(void) { leave(value + tail()); }\n";
// Pairs are written in reverse of their sorted order: b before a, and priority 200 before 100. A
// script that sorts therefore gives a different layout from one that keeps input order. The static
// variables have no users, so the used attribute is what keeps the compiler from dropping them. A
// script either places .odd and .gone, discards them, or leaves them as orphans.
const char* const kTail =
    "__attribute__((section(\".text.b\"))) int b(void) { return 1; }\n"
    "__attribute__((section(\".text.a\"))) int a(void) { return 1; }\n"
    "__attribute__((section(\".init_array.00200\"), used)) static int p200 = 200;\n"
    "__attribute__((section(\".init_array.00100\"), used)) static int p100 = 100;\n"
    "__attribute__((section(\".ctors.00100\"), used)) static int c100 = 100;\n"
    "__attribute__((section(\".odd\"), used)) static int odd = 5;\n"
    "__attribute__((section(\".gone\"), used)) static int gone = 6;\n"
    "int tail(void) { return a() + b(); }\n";

// Each test gets a fresh fixture object, so the directory, the two compiled objects and any output
// in it belong to that test alone.
class JexLayout : public testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test goes on with
  // empty start_ and tail_ names.
  void SetUp() override {
    if (!have_clang()) GTEST_SKIP() << "no clang";
    start_ = compile(dir_, "start.c", kStart, Target::arm, {"-fno-pic", "-O1"});
    tail_ = compile(dir_, "tail.c", kTail, Target::arm, {"-fno-pic", "-O1"});
  }

  // Each call rewrites s.ld and links to the same name, out, so a test that links twice must load
  // or read the first output before it calls again. The extra arguments follow the two objects and
  // may be options or further inputs, which then come after start_ and tail_ in input order. The
  // script is named relative to the working directory, and the expected messages rely on that by
  // starting with a bare s.ld.
  Run_result link(const std::string& script, std::vector<std::string> extra = {}) {
    dir_.write("s.ld", script);
    std::vector<std::string> args = {"jex", "-static", "-T", "s.ld", "-o", "out", start_, tail_};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, {.cwd = dir_.path()});
  }

  // A missing symbol records a failure and yields 0, so the test goes on to its other checks and
  // still fails, even where 0 would have satisfied the comparison.
  uint64_t sym(const Mini_elf& e, const char* name) {
    auto s = e.symbol(name);
    EXPECT_TRUE(s) << name;
    return s ? s->sym.st_value : 0;
  }

  Temp_dir dir_;
  std::string start_, tail_;
};

// This is a printf format whose single %s is the length of ram, so a literal percent sign added to
// the script would have to be doubled. .text and .rodata name no region and reach rom through its
// attributes, while .data names ram for its run address and rom for its load address.
const char* const kRegions =
    "MEMORY { rom (rx) : ORIGIN = 0x10000, LENGTH = 64K\n"
    "         ram (!rx) : ORIGIN = 0x20000, LENGTH = %s }\n"
    "ENTRY(_start)\n"
    "SECTIONS {\n"
    "  .text : { *(.text .text.*) }\n"
    "  .rodata : { *(.rodata*) }\n"
    "  .data : { _sdata = .; *(.data .data.*) _edata = .; } > ram AT> rom\n"
    "  _sidata = LOADADDR(.data);\n"
    "  .bss : { *(.bss*) *(COMMON) } > ram\n"
    "  /DISCARD/ : { *(.gone) *(.ARM.exidx*) *(.init_array*) *(.ctors*) *(.odd) }\n"
    "}\n";

// snprintf cuts off what does not fit, and a shortened script would show up only as a confusing
// link error. The template is well below 1024 bytes, which leaves ample room for a short length
// such as 16K.
std::string regions(const char* ram_length) {
  char buf[1024];
  snprintf(buf, sizeof buf, kRegions, ram_length);
  return buf;
}

TEST_F(JexLayout, RegionsAndLoadAddresses) {
  Run_result r = link(regions("16K"));
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  const Elf_section* text = e.section(".text");
  const Elf_section* data = e.section(".data");
  ASSERT_TRUE(text && data);
  EXPECT_EQ(0x10000u, text->hdr.sh_addr);
  EXPECT_EQ(0x20000u, data->hdr.sh_addr);
  EXPECT_EQ(0x20000u, sym(e, "_sdata"));
  EXPECT_EQ(data->hdr.sh_addr + data->hdr.sh_size, sym(e, "_edata"));
  // The load address of .data follows the last load address in rom.
  const Elf_section* ro = e.section(".rodata");
  // .rodata is in the output only if some input has contents for it, so the end of .text stands in
  // when it is absent. Both sections load at their run addresses, which is why sh_addr can serve
  // as a load address here. The comparison is exact, so padding in rom ahead of .data would fail
  // it.
  uint64_t rom_end = ro ? ro->hdr.sh_addr + ro->hdr.sh_size : text->hdr.sh_addr + text->hdr.sh_size;
  EXPECT_EQ(rom_end, sym(e, "_sidata"));
  // The address check sits inside the loop's condition and would pass unnoticed if no segment
  // matched, so found records that one did. Type 1 is PT_LOAD.
  bool found = false;
  for (const auto& p : e.segments())
    if (p.p_type == 1 && p.p_vaddr == 0x20000) {
      found = true;
      EXPECT_EQ(sym(e, "_sidata"), p.p_paddr);
    }
  EXPECT_TRUE(found);
  EXPECT_FALSE(e.section(".gone"));
}

TEST_F(JexLayout, RegionOverflowIsReportedOnce) {
  // Eight bytes cannot hold .data: the int, the 16-byte array and the three chars alone come to
  // 23. .bss follows in the same region that is already full, and it must not bring a second
  // message.
  Run_result r = link(regions("8"));
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("jex: out section `.data' will not fit in region `ram'\n")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("`.bss' will not fit")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("region `ram' overflowed by ")) << r.err;
  EXPECT_FALSE(file_exists(dir_.file("out")));
}

TEST_F(JexLayout, AddressOutsideRegionIsReportedOnce) {
  // .x is put at 0x100, far below the region's start at 0x20000, and the message gives the address
  // after its one byte, 0x101. Everything outside .text is discarded, so no orphan can add output,
  // and comparing the whole of stderr shows that there is a single message.
  Run_result r = link(
      "MEMORY { ram : ORIGIN = 0x20000, LENGTH = 1K }\n"
      "SECTIONS { .text : { *(.text*) } > ram  .x 0x100 : { BYTE(1) } > ram  /DISCARD/ : { *(*) } }\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("jex: address 0x101 of out section `.x' is not within region `ram'\n", r.err);
}

TEST_F(JexLayout, OverlayMembersShareAnAddress) {
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  .text : { *(.text) }\n"
      "  OVERLAY 0x9000 : AT (0x4000) { .ov1 { *(.text.a) } .ov2 { *(.text.b) LONG(0) } }\n"
      "  after = .;\n"
      "  s1 = __load_start_ov1; e2 = __load_stop_ov2;\n"
      "  /DISCARD/ : { *(.ARM.exidx*) *(.init_array*) *(.ctors*) *(.gone) *(.odd) }\n"
      "}\n");
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* ov1 = e.section(".ov1");
  const Elf_section* ov2 = e.section(".ov2");
  ASSERT_TRUE(ov1 && ov2);
  EXPECT_EQ(0x9000u, ov1->hdr.sh_addr);
  EXPECT_EQ(0x9000u, ov2->hdr.sh_addr);
  // Overlay members run at one address but load one after another. With members of 8 and 12 bytes,
  // for example, the location counter would go on from 0x9000 + 12 = 0x900c, while the load range
  // would be 0x4000 up to 0x4000 + 20 = 0x4014. The LONG makes .ov2 differ in size from .ov1,
  // since a and b have the same body.
  uint64_t larger = std::max(ov1->hdr.sh_size, ov2->hdr.sh_size);
  EXPECT_EQ(0x9000 + larger, sym(e, "after"));
  EXPECT_EQ(0x4000u, sym(e, "s1"));
  EXPECT_EQ(0x4000 + ov1->hdr.sh_size + ov2->hdr.sh_size, sym(e, "e2"));
}

TEST_F(JexLayout, SortedInputsPaddingDataAndOrphans) {
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  . = 0x8000;\n"
      "  .text : { *(.text) *(SORT_BY_NAME(.text.*)) }\n"
      "  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*))) }\n"
      "  .data : { *(SORT_BY_ALIGNMENT(.data*)) }\n"
      "  .pad 0x9000 : { BYTE(0x11) . = . + 3; LONG(0x12345678) FILL(0xa5) . = ALIGN(16); SHORT(2) } = 0x5a\n"
      "  .bss : { *(.bss*) }\n"
      "  /DISCARD/ : { *(.gone) }\n"
      "  ASSERT(SIZEOF(.pad) == 18, \"pad size\")\n"
      "  PROVIDE(unused = 1);\n"
      "  PROVIDE(_start = 2);\n"
      "}\n");
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  EXPECT_EQ(0x8000u, e.section(".text")->hdr.sh_addr);
  EXPECT_LT(sym(e, "a"), sym(e, "b"));
  // Init priority: 100, 200, then .ctors.00100 (65435).
  const Elf_section* init = e.section(".init_array");
  ASSERT_TRUE(init);
  // Three ints of four bytes each: p100, p200 and c100. The checks below read the lowest byte of
  // each, which comes first in little-endian data.
  ASSERT_EQ(12u, init->data.size());
  EXPECT_EQ(100, init->data[0]);
  // 200 does not fit a signed char, so without the cast the byte would compare as -56 on hosts
  // where char is signed.
  EXPECT_EQ(200, (unsigned char)init->data[4]);
  EXPECT_EQ(100, init->data[8]);
  // The 16-byte aligned array comes before the 4-byte aligned int.
  EXPECT_LT(sym(e, "wide"), sym(e, "value"));
  const Elf_section* pad = e.section(".pad");
  ASSERT_TRUE(pad);
  // Offset 0 is the BYTE, and 1 to 3 are a gap filled with the section's own 0x5a. The LONG takes
  // 4 to 7 in little-endian order. FILL then changes the pattern for what follows, so ALIGN(16)
  // pads 8 to 15 with 0xa5, and the SHORT at 16 and 17 brings the size to the 18 that the script
  // asserts. The last piece is built with a length because it contains a zero byte, which would
  // otherwise end the string.
  EXPECT_EQ(std::string("\x11\x5a\x5a\x5a\x78\x56\x34\x12") + std::string(8, '\xa5') + std::string("\x02\x00", 2),
            pad->data);
  // .odd is an orphan and gets an output section of its own.
  EXPECT_TRUE(e.section(".odd"));
  EXPECT_FALSE(e.section(".gone"));
  // PROVIDE defines a symbol only when something refers to it and no input defines it. Nothing
  // refers to unused, and _start comes from start.c, so neither assignment may take effect.
  EXPECT_FALSE(e.symbol("unused"));
  EXPECT_NE(2u, sym(e, "_start"));
  if (have_qemu_arm()) {
    Run_result p = run({"qemu-arm", dir_.file("out")});
    EXPECT_EQ(42, p.status);
  }
}

TEST_F(JexLayout, AssertionsAndScriptErrors) {
  // The links below share one output name, so the check that out does not exist has to come after
  // this first failing link, before a later one succeeds and creates it.
  Run_result r = link("SECTIONS { .text : { *(.text*) } ASSERT(SIZEOF(.text) == 0, \"text is not empty\") }");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("jex: text is not empty\n")) << r.err;
  EXPECT_FALSE(file_exists(dir_.file("out")));
  r = link("SECTIONS { .text : { *(.text*) } x = undefined_thing + 1; }");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("s.ld:1: undefined symbol `undefined_thing' referenced in expression\n"))
      << r.err;
  r = link("SECTIONS { .text : { *(.text*) . = . - 4; } }");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("s.ld:1 cannot move location counter backwards")) << r.err;
  // The length is given because the script contains a zero byte, at which a plain literal would
  // end. The first line is 35 characters, then come x = 1; with the zero byte (7) and y = 2; with
  // its newline (7), 49 in all. Any edit to the text has to change the number too. The stray
  // character is only warned about, so the link still succeeds.
  r = link(std::string("SECTIONS { .text : { *(.text*) } }\nx = 1;\0y = 2;\n", 49));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("jex:s.ld:2: ignoring invalid character `\\000' in expression\n", r.err);
  r = link("SECTIONS {\n .text : { *(.text*) \n}\n");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("jex:s.ld:0: syntax error\n", r.err);
}

TEST_F(JexLayout, MapFileAndMemoryUsage) {
  Run_result r = link(
      "MEMORY { rom (rx) : ORIGIN = 0x10000, LENGTH = 64K\n"
      "         tab (rx!w) : ORIGIN = 0x30000, LENGTH = 1K\n"
      "         ram (w) : ORIGIN = 0x20000, LENGTH = 16K }\n"
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  .text : { *(.text .text.*) } > rom\n"
      "  .tab : { LONG(1) LONG(2) tab_end = .; } > tab\n"
      "  .a_very_long_nm : { BYTE(7) } > tab\n"
      "  .data : { *(.data*) *(.bss*) } > ram\n"
      "  PROVIDE(never = 1);\n"
      "  /DISCARD/ : { *(.gone) }\n"
      "}\n",
      {"-Map", "out.map", "--print-memory-usage"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("Memory region         Used Size  Region Size  %age Used\n")) << r.out;
  // .tab holds two LONGs and .a_very_long_nm one BYTE, 9 bytes together, and 9 / 1024 is 0.879
  // percent, printed as 0.88%.
  EXPECT_NE(std::string::npos, r.out.find("             tab:           9 B         1 KB      0.88%\n")) << r.out;
  std::string m = read_file(dir_.file("out.map"));
  // These fragments pin the map's column widths, so their spaces matter. Section names fill a
  // column of 16 characters; .tab is followed by its address on the same line, while the
  // 15-character .a_very_long_nm gets a line to itself with its address on the next. The PROVIDE
  // that nothing uses is listed with [!provide] in place of an address.
  const char* expected[] = {
      "\nDiscarded input sections\n\n .gone          0x00000000        0x4 ",
      "\nMemory Configuration\n\nName             Origin             Length             Attributes\n"
      "rom              0x00010000         0x00010000         xr\n"
      "tab              0x00030000         0x00000400         xr !w\n"
      "ram              0x00020000         0x00004000         w\n",
      "\nLinker script and memory map\n\n",
      "\n.tab            0x00030000        0x8\n"
      "                0x00030000        0x4 LONG 0x1\n"
      "                0x00030004        0x4 LONG 0x2\n"
      "                0x00030008                tab_end = .\n",
      ("\n.a_very_long_nm\n                0x00030008        0x1\n"
       "                0x00030008        0x1 BYTE 0x7\n"),
      "                [!provide]                PROVIDE (never, 0x1)\n",
      " *(.data*)\n .data.v        0x",
      "                0x000",
  };
  // EXPECT rather than ASSERT lets one run report all the fragments that are missing, each
  // followed by the map.
  for (const char* e : expected) EXPECT_NE(std::string::npos, m.find(e)) << e << "\n--- map:\n" << m;
  // Input sections list their symbols.
  EXPECT_NE(std::string::npos, m.find("                value\n")) << m;
}

TEST_F(JexLayout, ExcludedFilesConstraintsAndCommons) {
  // -fcommon turns the uninitialised globals into common symbols, which *(COMMON) places and
  // --sort-common orders. Without the flag, a compiler that defaults to -fno-common would put them
  // in .bss and there would be nothing to sort.
  std::string foo = compile(dir_, "foo.c", "int buffer[256];\nint tiny;\nlong long wide8;\n", Target::arm,
                            {"-fcommon"});
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  .t1 : { *(EXCLUDE_FILE(*tail.o) .text) }\n"
      "  .t2 : { *(.text .text.*) }\n"
      "  .ro : ONLY_IF_RO { *(.rodata*) *(.data*) }\n"
      "  .rw : ONLY_IF_RW { *(.rodata*) *(.data*) }\n"
      "  .bss : { *(.bss) *(COMMON) }\n"
      "  /DISCARD/ : { *(.gone) }\n"
      "}\n",
      {foo, "-Map", "out.map", "--sort-common=descending"});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* t1 = e.section(".t1");
  const Elf_section* t2 = e.section(".t2");
  ASSERT_TRUE(t1 && t2);
  // .t1 takes .text from inputs other than tail.o, and start.o is the first of them, so the
  // section begins with _start. An input section goes to the first statement that matches it,
  // hence .t2 gets tail's code and the .text.a and .text.b that .t1 did not name.
  EXPECT_EQ(t1->hdr.sh_addr, sym(e, "_start"));
  uint64_t tail = sym(e, "tail");
  EXPECT_TRUE(tail >= t2->hdr.sh_addr && tail < t2->hdr.sh_addr + t2->hdr.sh_size);
  // One writable input disables the ONLY_IF_RO section.
  EXPECT_FALSE(e.section(".ro"));
  // .data* matches writable inputs, so the .ro statement is not used and its inputs stay free for
  // .rw, which accepts them.
  EXPECT_TRUE(e.section(".rw"));
  std::string m = read_file(dir_.file("out.map"));
  EXPECT_NE(std::string::npos, m.find("\nAllocating common symbols\nCommon symbol       size              file\n\n"
                                      "wide8               0x8               "))
      << m;
  EXPECT_NE(std::string::npos, m.find("\nbuffer              0x400             ")) << m;
  // Descending order puts the 8-byte aligned symbol first.
  EXPECT_LT(sym(e, "wide8"), sym(e, "buffer"));
}

TEST_F(JexLayout, ArchiveMemberPatterns) {
  // The member name is what the script's patterns match: the part before the colon names the
  // archive and the part after it the member. With nothing after the colon, as in the
  // EXCLUDE_FILE, the pattern covers the whole archive. No option is needed to pull the member in,
  // because start.c calls tail().
  Run_result a = run({"tuk", "rc", "lib.a", tail_}, {.cwd = dir_.path()});
  ASSERT_EQ(0, a.status) << a.err;
  dir_.write("s.ld",
             "ENTRY(_start)\n"
             "SECTIONS {\n"
             "  .m : { *lib.a:tail.o(.text) }\n"
             "  .n : { *(EXCLUDE_FILE(*lib.a:) .text) }\n"
             "  .o : { *(.text*) }\n"
             "  /DISCARD/ : { *(.gone) }\n"
             "}\n");
  Run_result r = run({"jex", "-static", "-T", "s.ld", "-o", "out", start_, "lib.a"}, {.cwd = dir_.path()});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* m = e.section(".m");
  const Elf_section* n = e.section(".n");
  ASSERT_TRUE(m && n);
  EXPECT_EQ(m->hdr.sh_addr, sym(e, "tail"));
  EXPECT_EQ(n->hdr.sh_addr, sym(e, "_start"));
}

// Statements naming sections that one input has, or that differ from
// others' names only past their eighth character, find them wherever the
// input is: among plain objects or inside an archive.
TEST_F(JexLayout, StatementsFindSectionsOfOneInput) {
  // .dat is a prefix of .data, and the .data.long_ names agree in their first eight characters, so
  // a lookup that compared only a prefix would confuse them.
  std::string one = compile(dir_, "one.c",
                            "__attribute__((section(\".data.long_one\"), used)) static int one = 1;\n"
                            "__attribute__((section(\".dat\"), used)) static int dat = 2;\n",
                            Target::arm, {"-fno-pic"});
  std::string two = compile(dir_, "two.c",
                            "__attribute__((section(\".data.long_two\"), used)) int two[2] = {3, 4};\n",
                            Target::arm, {"-fno-pic"});
  ASSERT_EQ(0, run({"tuk", "rc", "lib.a", two}, {.cwd = dir_.path()}).status);
  dir_.write("s.ld",
             "ENTRY(_start)\n"
             "SECTIONS {\n"
             "  .text : { *(.text*) }\n"
             "  .a : { *(.data.long_thr) }\n"
             "  .b : { *(.data.long_two) }\n"
             "  .c : { *(.data.long_one) }\n"
             "  .d : { *(.dat) }\n"
             "  .data : { *(.data*) }\n"
             "  /DISCARD/ : { *(.gone) *(.ARM.exidx*) }\n"
             "}\n");
  // Nothing refers to two, so -u is what makes the linker take its member out of lib.a; without it
  // .b would be empty.
  Run_result r = run({"jex", "-static", "-T", "s.ld", "-o", "out", "-u", "two", start_, one, tail_, "lib.a"},
                     {.cwd = dir_.path()});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  // No input has .data.long_thr, although two names differ from it only at the end. A wrong match
  // would give .a contents and keep it in the output.
  EXPECT_FALSE(e.section(".a"));
  struct Want {
    const char* section;
    size_t size;
  } wants[] = {{".b", 8}, {".c", 4}, {".d", 4}};
  for (const Want& w : wants) {
    const Elf_section* s = e.section(w.section);
    ASSERT_TRUE(s) << w.section;
    EXPECT_EQ(w.size, s->hdr.sh_size) << w.section;
  }
  EXPECT_EQ(e.section(".b")->hdr.sh_addr, sym(e, "two"));
}

TEST_F(JexLayout, CrossReferencesAndNocrossrefs) {
  const char* sections =
      "ENTRY(_start)\n"
      "SECTIONS { .a : { *start.o(.text) } .b : { *tail.o(.text .text.*) } .data : { *(.data*) }\n"
      "  /DISCARD/ : { *(.gone) } }\n";
  Run_result r = link(sections, {"--cref"});
  ASSERT_EQ(0, r.status) << r.err;
  // File names start at column 50: Symbol is 6 characters plus 44 spaces, tail is 4 plus 46. The
  // defining file comes on the symbol's own line, and files that refer to it follow on lines
  // indented by 50 spaces.
  EXPECT_NE(std::string::npos, r.out.find("\nCross Reference Table\n\nSymbol" + std::string(44, ' ') + "File\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("tail" + std::string(46, ' ') + tail_ + "\n" + std::string(50, ' ') +
                                          start_ + "\n"))
      << r.out;
  // (the failed link leaves the last output as it was)
  const std::string last = read_file(dir_.file("out"));
  // NOCROSSREFS forbids references in either direction between the sections it lists. The one that
  // exists is the call from _start in .a to tail in .b.
  r = link(std::string(sections) + "NOCROSSREFS(.a .b)\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("prohibited cross reference from .a to `tail' in .b\n")) << r.err;
  EXPECT_TRUE(read_file(dir_.file("out")) == last);
  // Only references to the first section count for NOCROSSREFS_TO.
  r = link(std::string(sections) + "NOCROSSREFS_TO(.a .b)\n");
  EXPECT_EQ(0, r.status) << r.err;
  // With .b first, the call from .a to .b is a reference to the first section and is refused. In
  // the order above, .a came first and nothing in .b refers to it, so that link succeeded.
  r = link(std::string(sections) + "NOCROSSREFS_TO(.b .a)\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("prohibited cross reference from .a to `tail' in .b\n")) << r.err;
}

TEST_F(JexLayout, InsertAugmentsTheDefaultScript) {
  Run_result r = link("SECTIONS { .extra : { BYTE(1) } } INSERT AFTER .text;\n");
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* text = e.section(".text");
  const Elf_section* extra = e.section(".extra");
  // The script names neither .text's contents nor .data, so finding both shows that INSERT added
  // to the default script instead of replacing it.
  ASSERT_TRUE(text && extra && e.section(".data"));
  // One byte needs no alignment, so .extra starts exactly where .text ends, with no gap to allow
  // for.
  EXPECT_EQ(text->hdr.sh_addr + text->hdr.sh_size, extra->hdr.sh_addr);
  if (have_qemu_arm()) EXPECT_EQ(42, run({"qemu-arm", dir_.file("out")}).status);
}

TEST_F(JexLayout, SymbolsFromDotBelongToTheirSection) {
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS { .text : { *(.text*) } sym1 = .; . = ALIGN(0x100); sym2 = .;\n"
      "  .data : { *(.data*) } .bss : { *(.bss*) } _end = .; /DISCARD/ : { *(.gone) } }\n");
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  // A name that is not found gives 0, the index of the null section that ELF reserves, so the
  // indexes of real sections start at 1.
  auto index_of = [&](const char* name) {
    for (size_t i = 0; i < e.sections().size(); ++i)
      if (e.sections()[i].name == name) return i;
    return size_t{0};
  };
  auto s1 = e.symbol("sym1"), s2 = e.symbol("sym2"), end = e.symbol("_end");
  ASSERT_TRUE(s1 && s2 && end);
  // sym1 is set straight after .text and belongs to it. The assignment to the location counter
  // comes between, so sym2 goes with the section that follows. Its value equals the address of
  // .data because a multiple of 0x100 already meets the 16-byte alignment of the array, and no
  // further padding is added.
  EXPECT_EQ(index_of(".text"), s1->sym.st_shndx);
  EXPECT_EQ(index_of(".data"), s2->sym.st_shndx);
  EXPECT_EQ(e.section(".data")->hdr.sh_addr, s2->sym.st_value);
  // Index 0 is SHN_UNDEF, so any other value means that _end is defined.
  EXPECT_NE(0u, end->sym.st_shndx);
}

TEST_F(JexLayout, InputSectionFlags) {
  // Both statements have the same patterns, so only the flag decides which one takes a section:
  // value is writable and goes to .w, ro_text is not and goes to .r. The object with ro_text is
  // passed through the extra arguments and is linked after the usual two.
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS { .text : { *(.text*) }\n"
      "  .w : { INPUT_SECTION_FLAGS(SHF_WRITE) *(.data* .rodata*) }\n"
      "  .r : { INPUT_SECTION_FLAGS(!SHF_WRITE) *(.data* .rodata*) }\n"
      "  /DISCARD/ : { *(.gone) } }\n",
      {compile(dir_, "ro.c", "__attribute__((used)) const char ro_text[] = \"abc\";\n", Target::arm)});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* w = e.section(".w");
  const Elf_section* ro = e.section(".r");
  ASSERT_TRUE(w && ro);
  // The end of the section is excluded, because an address equal to it belongs to whatever comes
  // next.
  auto inside = [&](const Elf_section* s, const char* name) {
    uint64_t v = sym(e, name);
    return v >= s->hdr.sh_addr && v < s->hdr.sh_addr + s->hdr.sh_size;
  };
  EXPECT_TRUE(inside(w, "value"));
  EXPECT_TRUE(inside(ro, "ro_text"));
}

TEST_F(JexLayout, MriScript) {
  // The inputs are named by LOAD and not on the command line. PUBLIC defines a symbol with a fixed
  // value, and START picks the entry point that the check on e_entry reads back.
  dir_.write("m.mri",
             "* an MRI script\n"
             "LOAD " + start_ + ", " + tail_ + "\n"
             "SECT .text 0x8000\n"
             "ORDER .text .data\n"
             "PUBLIC answer = 0x2a\n"
             "START _start\n");
  Run_result r = run({"jex", "-static", "-c", "m.mri", "-o", "out"}, {.cwd = dir_.path()});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  const Elf_section* text = e.section(".text");
  const Elf_section* data = e.section(".data");
  ASSERT_TRUE(text && data);
  EXPECT_EQ(0x8000u, text->hdr.sh_addr);
  EXPECT_LT(text->hdr.sh_addr, data->hdr.sh_addr);
  EXPECT_EQ(0x2au, sym(e, "answer"));
  EXPECT_EQ(sym(e, "_start"), e.header().e_entry);
  // LOAD is accepted and Load is not, so keywords are matched by case. The whole of stderr is
  // compared and says nothing of a.o, which was never created, so the script is rejected before
  // its inputs are looked for.
  dir_.write("bad.mri", "LOAD a.o\nLoad b.o\n");
  r = run({"jex", "-c", "bad.mri", "-o", "out2"}, {.cwd = dir_.path()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("jex: unrecognised keyword in MRI style script 'Load'\n", r.err);
}

// A NOLOAD output section, from a script and from an MRI ORDER that
// ABSOLUTE does not name: SHT_NOBITS, covered by no segment's file bytes;
// the script's program still runs (the MRI one starts at address 0).
TEST_F(JexLayout, NoloadSectionsAreNotLoaded) {
  dir_.write("s.ld",
             "ENTRY(_start)\n"
             "SECTIONS {\n"
             "  . = 0x10000;\n"
             "  .text : { *(.text .text.*) }\n"
             "  .data : { *(.data .data.*) }\n"
             "  .odd (NOLOAD) : { *(.odd) }\n"
             "  /DISCARD/ : { *(.gone) *(.init_array*) *(.ctors*) }\n"
             "}\n");
  dir_.write("m.mri", "LOAD " + start_ + ", " + tail_ + "\nORDER .text .data .odd\nABSOLUTE .text, .data\nSTART _start\n");
  // Both links write to the same file, so each output is loaded and checked before the next turn
  // of the loop replaces it.
  const std::vector<std::string> links[] = {
      {"jex", "-static", "-T", "s.ld", "-o", "out", start_, tail_},
      {"jex", "-static", "-c", "m.mri", "-o", "out"},
  };
  for (const std::vector<std::string>& args : links) {
    // Element 3 is the script's name in both rows, and element 2 the option that selects its kind,
    // which the qemu check below uses. A new row has to keep these positions.
    SCOPED_TRACE(args[3]);
    Run_result r = run(args, {.cwd = dir_.path()});
    ASSERT_EQ(0, r.status) << r.err;
    Mini_elf e = Mini_elf::load(dir_.file("out"));
    ASSERT_EQ(e.error(), "");
    const Elf_section* odd = e.section(".odd");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->hdr.sh_type, elf::SHT_NOBITS);
    // The range tested is p_filesz and not p_memsz: a section without file bytes may lie in the
    // part of a segment that is zeroed in memory, but not in the part that is read from the file.
    for (const elf::Phdr& p : e.segments())
      if (p.p_type == elf::PT_LOAD)
        EXPECT_FALSE(odd->hdr.sh_addr >= p.p_vaddr && odd->hdr.sh_addr < p.p_vaddr + p.p_filesz)
            << "loaded from the file by the segment at " << p.p_vaddr;
    if (args[2] == "-T" && have_qemu_arm()) EXPECT_EQ(run({"qemu-arm", dir_.file("out")}).status, 42);
  }
}

TEST_F(JexLayout, SortSectionOption) {
  const char* script =
      "ENTRY(_start)\n"
      "SECTIONS { .text : { *(.text*) } .data : { *(.data*) } /DISCARD/ : { *(.gone) } }\n";
  Run_result r = link(script);
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf plain = Mini_elf::load(dir_.file("out"));
  // With no sorting the inputs keep their order in start.c, .data.v before .data.w. The option
  // then turns them round, as 16-byte alignment comes before 4-byte, although the script itself
  // has no SORT.
  EXPECT_LT(sym(plain, "value"), sym(plain, "wide"));
  r = link(script, {"--sort-section=alignment"});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf sorted = Mini_elf::load(dir_.file("out"));
  EXPECT_LT(sym(sorted, "wide"), sym(sorted, "value"));
}

// Without a map the statements go before the final link, with one after
// it: the output is the same either way.
TEST_F(JexLayout, MapChangesNothingInTheOutput) {
  // The cases cover different ways of writing an output: explicit program headers with an overlay
  // and a fill pattern, memory regions with separate load addresses, and a relocatable link with
  // -r.
  struct Case {
    std::string script;
    std::vector<std::string> args;
  } cases[] = {
      {"ENTRY(_start)\n"
       "PHDRS { text PT_LOAD; data PT_LOAD; }\n"
       "SECTIONS {\n"
       "  .text 0x8000 : SUBALIGN(32) { *(.text) } :text = 0x5a\n"
       "  OVERLAY 0x9000 : AT (0x4000) { .ov1 { *(.text.a) } .ov2 { *(.text.b) LONG(0) } } :text\n"
       "  .data 0xa000 : ALIGN(64) { *(.data*) } :data\n"
       "  /DISCARD/ : { *(.gone) }\n"
       "}\n",
       {}},
      {regions("16K"), {}},
      {"SECTIONS { .text : { *(.text) } }\n", {"-r"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> with_map = c.args;
    with_map.insert(with_map.end(), {"-Map", "out.map"});
    Run_result r = link(c.script, with_map);
    ASSERT_EQ(0, r.status) << c.script << r.err;
    // The mapped output must be read here, since the link without a map writes over the same file.
    // Both files are compared whole, byte for byte.
    std::string mapped = read_file(dir_.file("out"));
    EXPECT_NE(std::string::npos, read_file(dir_.file("out.map")).find("\nLinker script and memory map\n"));
    r = link(c.script, c.args);
    ASSERT_EQ(0, r.status) << c.script << r.err;
    EXPECT_TRUE(read_file(dir_.file("out")) == mapped) << c.script;
  }
}

// Each pass over the layout finds the padding an earlier one put before an
// aligned input: the map shows each gap once, whatever the passes.
TEST_F(JexLayout, MapShowsEachGapOnce) {
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  .text 0x8000 : { *(.text*) }\n"
      "  .data 0x9000 : { *(.data.v) *(.data.w) *(.data) }\n"
      "  /DISCARD/ : { *(.gone) }\n"
      "}\n",
      {"-Map", "out.map"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string m = read_file(dir_.file("out.map"));
  size_t data = m.find("\n.data           0x00009000");
  ASSERT_NE(std::string::npos, data) << m;
  // The block runs from the .data line to the next line that starts with a dot, which is the next
  // output section; input sections are indented and do not end it. The search starts one past data
  // so that it does not find the newline it began at. If no section follows, the count is still
  // larger than what is left and substr stops at the end of the map.
  std::string block = m.substr(data, m.find("\n.", data + 1) - data);
  // .data.v's int, then twelve bytes up to the 16-byte aligned .data.w.
  EXPECT_NE(std::string::npos, block.find("\n *fill*         0x00009004        0xc 00\n")) << block;
  size_t fills = 0;
  // The int ends at 0x9004 and the array starts at 0x9010, so there is one gap of 12 bytes. A pass
  // that kept the padding of an earlier one would leave a second fill line here.
  for (size_t at = block.find("*fill*"); at != std::string::npos; at = block.find("*fill*", at + 1)) ++fills;
  EXPECT_EQ(1u, fills) << block;
}

// The first layout counts on more program headers than the output gets:
// laid out again, .text starts 32 bytes lower, at no multiple of its
// 64-byte aligned input's alignment, whose padding then changes.
TEST_F(JexLayout, InputsStayAlignedWhenTheHeadersShrink) {
  std::string w = compile(dir_, "w.c", "__attribute__((section(\".text.w\"), aligned(64))) int w(void) { return 3; }\n",
                          Target::arm, {"-fno-pic", "-O1"});
  Run_result r = link(
      "ENTRY(_start)\n"
      "SECTIONS {\n"
      "  . = 0x8000 + SIZEOF_HEADERS;\n"
      "  .text . : { *(.text.a) *(.text.w) *(.text*) }\n"
      "  .data : { *(.data*) }\n"
      "  /DISCARD/ : { *(.gone) }\n"
      "}\n",
      {w});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  ASSERT_TRUE(e.section(".text"));
  // This makes sure that the case really arises: a .text at a multiple of 64 would leave w aligned
  // whether or not the padding was worked out again. An ELF32 header is 52 bytes and each program
  // header 32, so two headers put .text at 0x8074 and three at 0x8094. Padding worked out for one
  // of these is wrong for the other.
  EXPECT_NE(0u, e.section(".text")->hdr.sh_addr % 64);
  EXPECT_EQ(0u, sym(e, "w") % 64) << std::hex << sym(e, "w");
  if (have_qemu_arm()) {
    Run_result p = run({"qemu-arm", dir_.file("out")});
    EXPECT_EQ(42, p.status);
  }
}

TEST_F(JexLayout, EmptyOutputSectionsAreDropped) {
  Run_result r = link(
      "SECTIONS {\n"
      "  .text : { *(.text*) }\n"
      "  .empty : { *(.nothing) }\n"
      "  .kept : { *(.nothing) kept_sym = .; }\n"
      "  .moved : { *(.nothing) . = . + 4; }\n"
      "}\n");
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  // .empty has neither matching input nor any other content, so it is dropped. Moving the location
  // counter counts as content, which keeps .moved with the 4 bytes it skipped. For .kept the test
  // asks only that its symbol survives.
  EXPECT_FALSE(e.section(".empty"));
  ASSERT_TRUE(e.section(".moved"));
  EXPECT_EQ(4u, e.section(".moved")->hdr.sh_size);
  EXPECT_TRUE(e.symbol("kept_sym"));
}

// An output section that takes bytes (a data statement or an input with
// contents) around a bss input holds them in the file: its bss input is
// zeros there.
TEST_F(JexLayout, BytesAroundABssInputAreWritten) {
  // -fno-common puts zero_pair in .bss as an ordinary 8-byte section, where *(.bss) can find it,
  // and seven supplies an input with contents. The object is linked without the fixture's two,
  // whose data would otherwise end up in .dd as well.
  std::string z = compile(dir_, "z.c", "int zero_pair[2];\nint seven = 7;\n", Target::arm, {"-fno-pic", "-fno-common"});
  const std::string zeros(8, '\0');
  // The rows put the bss input before, between and ahead of bytes that come from data statements
  // or from .data. The string for seven is given a length because it has zero bytes, and would
  // otherwise stop after the 7.
  const struct {
    const char* contents;
    std::string bytes;
  } rows[] = {
      {"*(.bss) LONG(0x77777777)", zeros + "\x77\x77\x77\x77"},
      {"LONG(0x11111111) *(.bss) LONG(0x22222222)", "\x11\x11\x11\x11" + zeros + "\x22\x22\x22\x22"},
      {"*(.bss) *(.data)", zeros + std::string("\x07\0\0\0", 4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.contents);
    dir_.write("s.ld", std::string("SECTIONS { .dd 0x8000 : { ") + row.contents + " } /DISCARD/ : { *(*) } }\n");
    Run_result r = run({"jex", "-T", "s.ld", "-o", "out", z}, {.cwd = dir_.path()});
    ASSERT_EQ(0, r.status) << r.err;
    Mini_elf e = Mini_elf::load(dir_.file("out"));
    ASSERT_EQ("", e.error());
    const Elf_section* dd = e.section(".dd");
    ASSERT_TRUE(dd);
    EXPECT_EQ(elf::SHT_PROGBITS, dd->hdr.sh_type);
    EXPECT_EQ(row.bytes, dd->data);
    // One PT_LOAD segment has to hold the whole section in its file part. For the first row this
    // means from 0x8000 to at least 0x800c, 8 zeros and 4 bytes of data.
    bool loaded = false;
    for (const elf::Phdr& p : e.segments())
      loaded |= p.p_type == elf::PT_LOAD && p.p_vaddr <= 0x8000 && p.p_vaddr + p.p_filesz >= 0x8000 + row.bytes.size();
    EXPECT_TRUE(loaded) << "no segment loads .dd from the file";
  }
}

// __ehdr_start in an expression (--defsym, a script's assignment) is the
// address of the ELF header in the loaded image; the symbol itself stays
// local.
TEST_F(JexLayout, EhdrStartInExpressions) {
  dir_.write("ins.ld", "SECTIONS { from_script = __ehdr_start; } INSERT AFTER .text;\n");
  Run_result r = run({"jex", "-static", "-o", "out", "--defsym", "from_command=__ehdr_start+4", "-T", "ins.ld", start_,
                      tail_},
                     {.cwd = dir_.path()});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  // The ELF header is at file offset 0, so the loadable segment that starts there has the header
  // at its own address. If no segment includes the header this stays 0, and the next check fails
  // before 0 can be taken for an address.
  uint64_t header = 0;
  for (const elf::Phdr& p : e.segments())
    if (p.p_type == elf::PT_LOAD && p.p_offset == 0) header = p.p_vaddr;
  EXPECT_NE(0u, header);
  EXPECT_EQ(header, sym(e, "from_script"));
  EXPECT_EQ(header + 4, sym(e, "from_command"));
  auto ehdr = e.symbol("__ehdr_start");
  ASSERT_TRUE(ehdr);
  // Local binding keeps the symbol from being seen by other modules, yet both expressions could
  // use its value.
  EXPECT_EQ(elf::STB_LOCAL, ehdr->bind());
  EXPECT_EQ(header, ehdr->sym.st_value);
}

}  // namespace

// Enough inputs that a statement's files are matched on several threads:
// each file's sections, those a statement places and the orphans alike,
// still land in the files' order.
TEST_F(JexLayout, ManyInputsKeepTheirOrder) {
  // The functions and variables are static, so 300 copies of one object link together without
  // duplicate definitions, and each copy leaves its own local k, d and o in the symbol table.
  // .odd_k is named by no statement and so becomes an orphan.
  std::string piece = compile(dir_, "piece.c",
                              "__attribute__((section(\".text.k\"), used)) static int k(void) { return 7; }\n"
                              "__attribute__((section(\".data.k\"), used)) static int d = 3;\n"
                              "__attribute__((section(\".odd_k\"), used)) static int o = 1;\n",
                              Target::arm, {"-fno-pic"});
  const std::string image = read_file(piece);
  constexpr int kCopies = 300;
  std::vector<std::string> args = {"jex", "-static", "-T", "s.ld", "-o", "out", start_, tail_};
  for (int i = 0; i < kCopies; ++i) {
    std::string name = "p" + std::to_string(i) + ".o";
    write_file(dir_.file(name), image);
    args.push_back(name);
  }
  dir_.write("s.ld",
             "ENTRY(_start)\n"
             "SECTIONS {\n"
             "  .text : { *(.text.none*) *(.text*) }\n"
             "  .data : { *(.data*) }\n"
             "  /DISCARD/ : { *(.ARM.exidx*) }\n"
             "}\n");
  Run_result r = run(args, {.cwd = dir_.path()});
  ASSERT_EQ(0, r.status) << r.err;
  Mini_elf e = Mini_elf::load(dir_.file("out"));
  ASSERT_EQ("", e.error());
  // k and d are placed by statements and o as an orphan, so both ways of placing sections are
  // checked.
  for (const char* name : {"k", "d", "o"}) {
    std::vector<uint64_t> at;
    // Addresses are collected in symbol table order and not sorted, because their order is what
    // the test is about.
    for (const Elf_symbol& s : e.symbols())
      if (s.name == name) at.push_back(s.sym.st_value);
    ASSERT_EQ(size_t(kCopies), at.size()) << name;
    // adjacent_find looks for a neighbouring pair in which the first address is not lower than the
    // second, and finding none means that the addresses strictly increase. Equal addresses fail
    // too, since two copies cannot share a place.
    EXPECT_TRUE(std::adjacent_find(at.begin(), at.end(), std::greater_equal<uint64_t>()) == at.end()) << name;
  }
}
