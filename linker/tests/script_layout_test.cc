// Links placed by a script's SECTIONS, MEMORY and PHDRS: each row a script
// and the layout it must give, read back from the output's headers; the
// programs run under qemu-arm where they can.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// Sections of known sizes: the program exits with the byte at `marker`.
const char first_c[] =
    "__asm__(\n"
    "    \".section .text.a,\\\"ax\\\",%progbits\\n\"\n"
    "    \".balign 4\\n\"\n"
    "    \".global _start\\n\"\n"
    "    \"_start: ldr r1, =marker\\n\"\n"
    "    \"  ldrb r0, [r1]\\n\"\n"
    "    \"  mov r7, #1\\n\"\n"
    "    \"  svc #0\\n\"\n"
    "    \"  .ltorg\\n\"\n"
    "    \".section .text.b,\\\"ax\\\",%progbits\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \".space 32, 0xbb\\n\"\n"
    "    \".section .rodata.x,\\\"a\\\",%progbits\\n\"\n"
    "    \".space 10, 0xcc\\n\"\n"
    "    \".section .data.d,\\\"aw\\\",%progbits\\n\"\n"
    "    \".balign 4\\n\"\n"
    "    \".space 8, 0xdd\\n\"\n"
    "    \".section .bss.z,\\\"aw\\\",%nobits\\n\"\n"
    "    \".balign 8\\n\"\n"
    "    \".space 64\\n\"\n"
    "    \".section .init_array.00200,\\\"aw\\\",%init_array\\n\"\n"
    "    \".word 2\\n\"\n"
    "    \".section .init_array.100,\\\"aw\\\",%init_array\\n\"\n"
    "    \".word 1\\n\"\n"
    "    \".section .init_array,\\\"aw\\\",%init_array\\n\"\n"
    "    \".word 3\\n\"\n"
    "    \".section .ctors.00200,\\\"aw\\\",%progbits\\n\"\n"
    "    \".word 5\\n\"\n"
    "    \".section .ctors.100,\\\"aw\\\",%progbits\\n\"\n"
    "    \".word 4\\n\"\n"
    "    \".section .sa16,\\\"a\\\",%progbits\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \".byte 0x16\\n\"\n"
    "    \".section .sa4,\\\"a\\\",%progbits\\n\"\n"
    "    \".balign 4\\n\"\n"
    "    \".byte 0x04\\n\"\n"
    "    \".section .sb,\\\"a\\\",%progbits\\n\"\n"
    "    \".byte 0x0b\\n\"\n"
    "    \".section .comment,\\\"MS\\\",%progbits,1\\n\"\n"
    "    \".asciz \\\"x\\\"\\n\");\n";

// The second object shares the .sb section name with first_c, with 0x0c here against 0x0b there,
// so the bytes of an output .sb show which file came first. The other fills, 0xee and 0xef, occur
// in no other section and mark this object's code and data in the same way. Changing a size here
// shifts the expected layouts: .text is 0x48 in many rows because first_c gives 0x40 and this adds
// 8.
const char second_c[] =
    "__asm__(\n"
    "    \".section .text.other,\\\"ax\\\",%progbits\\n\"\n"
    "    \".balign 4\\n\"\n"
    "    \".space 8, 0xee\\n\"\n"
    "    \".section .sb,\\\"a\\\",%progbits\\n\"\n"
    "    \".byte 0x0c\\n\"\n"
    "    \".section .data.other,\\\"aw\\\",%progbits\\n\"\n"
    "    \".balign 4\\n\"\n"
    "    \".space 4, 0xef\\n\");\n";

// Zero prints as "0x0", and there is no padding, so expected addresses must be written in lower
// case without leading zeros. The longest result is 18 characters, which the buffer holds with its
// terminator.
std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Gives two lower-case hex digits for each byte, with no separators, in the order the bytes lie in
// the section. A little-endian LONG(0x11223344) therefore reads "44332211" in a row.
std::string bytes_of(const std::string& data) {
  std::string out;
  // The loop variable has to be unsigned: where plain char is signed, 0xdd would widen to
  // 0xffffffdd and the four-byte buffer would keep just "fff".
  for (unsigned char c : data) {
    char b[4];
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The allocated sections (name, address, size, "nobits" for SHT_NOBITS),
// then the program headers (type, vaddr, paddr, filesz, memsz, flags).
std::string layout_of(const harness::Mini_elf& elf) {
  std::string out;
  for (const harness::Elf_section& s : elf.sections()) {
    // Sections that take no memory, such as the symbol and string tables, are left out, so a row
    // need not list them. For a row that checks its layout, an orphan that gets an allocated
    // output section of its own does show up and fails the comparison.
    if ((s.hdr.sh_flags & elf::SHF_ALLOC) == 0) continue;
    out += s.name + " " + hex(s.hdr.sh_addr) + " " + hex(s.hdr.sh_size);
    if (s.hdr.sh_type == elf::SHT_NOBITS) out += " nobits";
    out += "\n";
  }
  // Segments print in program header order, so a row also fixes the order of the headers and not
  // just their values.
  for (const elf::Phdr& p : elf.segments()) {
    // A type without a name here prints as its hex number, so an unexpected segment still appears
    // in the comparison rather than vanishing.
    std::string type = p.p_type == elf::PT_LOAD     ? "LOAD"
                       : p.p_type == elf::PT_NOTE   ? "NOTE"
                       : p.p_type == elf::PT_PHDR   ? "PHDR"
                       : p.p_type == elf::PT_TLS    ? "TLS"
                       : p.p_type == elf::PT_INTERP ? "INTERP"
                       : p.p_type == elf::PT_ZOV_STACK ? "STACK"
                       : p.p_type == elf::PT_ARM_EXIDX ? "EXIDX"
                                                       : hex(p.p_type);
    // The letters come in the fixed order R, W, X. A segment with no flags gives an empty string,
    // which leaves a space at the end of its line; the expected PHDR and NOTE lines of the PHDRS
    // row end in that space.
    std::string flags = std::string(p.p_flags & elf::PF_R ? "R" : "") +
                        (p.p_flags & elf::PF_W ? "W" : "") + (p.p_flags & elf::PF_X ? "X" : "");
    // The virtual and physical addresses are both printed because AT and AT > make them differ:
    // .data in the flash row runs at 0x20000000 and is loaded from 0x8052. File size and memory
    // size differ where a segment ends in NOBITS data.
    out += type + " " + hex(p.p_vaddr) + " " + hex(p.p_paddr) + " " + hex(p.p_filesz) + " " +
           hex(p.p_memsz) + " " + flags + "\n";
    // The loader maps the file by offset: each load segment's offset and
    // address agree modulo its alignment.
    if (p.p_type == elf::PT_LOAD && p.p_align > 1)
      EXPECT_EQ(p.p_offset % p.p_align, p.p_vaddr % p.p_align) << type << " " << hex(p.p_vaddr);
  }
  return out;
}

// One link and what it must produce. Rows are built with designated initializers, which must
// follow the order the fields are declared in, so moving a field means reordering the rows. A
// field left out keeps its default: a link that succeeds, says nothing on stderr and is not run.
struct Layout_row {
  const char* name;
  // The script has to define `marker`, since _start in first_c loads its address; without it the
  // link has an undefined symbol. Rows that do not run the program just set it to 0.
  std::string script;
  std::vector<std::string> args;  // before the objects
  std::string later_script;       // an input script read between the two objects
  std::string layout;             // as layout_of prints it; empty: not checked
  std::string err;                // the whole of stderr
  // Any value but 0 also demands that no output file is left, and then the layout, contents,
  // symbols and exit code of the row are not looked at.
  int status = 0;
  int exit_code = -1;             // under qemu-arm; -1: not run
  // Section contents (hex) and symbol values to check.
  std::vector<std::pair<std::string, std::string>> contents;
  // Values are written as hex() prints them. An empty value means the symbol must be absent, as
  // for a PROVIDE that nothing refers to.
  std::vector<std::pair<std::string, std::string>> symbols;
};

// Checks the output of a row's link.
void check_output(const Layout_row& row, const std::string& path) {
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  // Everything below reads the parsed file, so a load error ends the check for this row here.
  ASSERT_EQ(elf.error(), "");
  // With SCRIPT_LAYOUT_DUMP set to anything, even an empty value, each row that links prints its
  // layout in the very form the `layout` field takes. That gives the new text to compare when a
  // change to the linker or to the two sources moves addresses on purpose.
  if (getenv("SCRIPT_LAYOUT_DUMP") != nullptr)
    printf("==== %s\n%s", row.name, layout_of(elf).c_str());
  // The check of offset against address lives in layout_of, so a row with an empty layout goes
  // without it unless the dump is on.
  if (!row.layout.empty()) EXPECT_EQ(layout_of(elf), row.layout);
  for (const auto& [name, want] : row.contents) {
    const harness::Elf_section* s = elf.section(name);
    // This must stop the function, not just record a failure, because the next line dereferences
    // the pointer.
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(bytes_of(s->data), want) << name;
  }
  for (const auto& [name, want] : row.symbols) {
    std::optional<harness::Elf_symbol> s = elf.symbol(name);
    if (want.empty()) {
      EXPECT_FALSE(s.has_value()) << name;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << name;
    EXPECT_EQ(hex(s->sym.st_value), want) << name;
  }
  // The exit code is the byte the running program loads from `marker`, so it tests the symbol's
  // value, the literal in the code and the loaded data together. BYTE(42) at `marker` gives 42,
  // and .data.d there gives 0xdd. A single byte limits it to 0 to 255. Without qemu-arm this step
  // is passed over and the row still counts by its other checks.
  if (row.exit_code >= 0 && harness::have_qemu_arm())
    EXPECT_EQ(harness::run({"qemu-arm", path}).status, row.exit_code);
}

// Links the two objects by each row's script (with a 4 KiB page).
void check_rows(const std::vector<Layout_row>& rows) {
  // The skip macro returns from this function alone, not from the test that called it. That works
  // because each test that uses check_rows calls it as its last statement; code added after the
  // call would still run.
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  // The sources are compiled once, and the object bytes are then copied into each case. The
  // directory has to live until the loop has read both objects.
  harness::Temp_dir objects;
  std::string first = harness::compile(objects, "first.c", first_c);
  std::string second = harness::compile(objects, "second.c", second_c);
  ASSERT_FALSE(first.empty() || second.empty());
  std::vector<harness::Program_case> cases;
  for (const Layout_row& row : rows) {
    // The stderr match is exact, so one extra warning fails a row even when the link succeeds, and
    // expected messages must be in the order they are printed.
    harness::Program_case c{.name = row.name, .status = row.status, .err = harness::exact(row.err)};
    // The page size is part of the expected numbers. Where the headers get a load segment of their
    // own, it starts one 0x1000 page below the page of the first section: .text at 0x10000 gives
    // 0xf000. Its size is 0x34 for the ELF header and 0x20 for each program header, so four
    // headers give 0xb4 and five give 0xd4.
    c.args = {"-z", "max-page-size=0x1000", "-T", "{dir}/s.ld"};
    c.args.insert(c.args.end(), row.args.begin(), row.args.end());
    // The objects go by their bare names, which scripts match with patterns such as *second.o and
    // which the orphan messages quote. The order on the command line is input order, and the later
    // script must stand between the two so that the first object is read before the clause grows.
    c.args.push_back("first.o");
    if (!row.later_script.empty()) {
      c.args.push_back("{dir}/later.ld");
      c.files["later.ld"] = row.later_script;
    }
    c.args.insert(c.args.end(), {"second.o", "-o", "{dir}/prog"});
    c.files["s.ld"] = row.script;
    c.files["first.o"] = harness::read_file(first);
    c.files["second.o"] = harness::read_file(second);
    if (row.status != 0) {
      c.expect_files = {{.path = "prog", .exists = false}};
    } else {
      // The capture by reference refers to the caller's row itself, since the loop variable is a
      // reference. It stays valid because the cases run before this function returns, while the
      // caller's vector is still alive.
      c.extra = [&row](const std::string& dir, const harness::Run_result&) {
        check_output(row, dir + "/prog");
      };
    }
    cases.push_back(std::move(c));
  }
  harness::check_program_cases("jex.vantor", cases);
}

// What the sections of one output section hold, in order.
TEST(Script_layout, input_sections_and_statements) {
  // The .data numbers of the first row: BYTE takes offset 0, ALIGN(4) moves to 4, .data.d fills 8
  // bytes, then LONG, QUAD, SQUAD and SHORT add 4, 8, 8 and 2, in all 0x22. So __bss_start is
  // 0x11022, while .bss itself moves up to 0x11028 for its alignment of 8 and ends at 0x11068. In
  // the EXCLUDE_FILE row a fill is four bytes, high byte first, starting afresh at each gap:
  // FILL(0x1234) over 6 bytes gives 00 00 12 34 00 00.
  std::vector<Layout_row> rows = {
      {.name = "text at 0x10000, data with ALIGN and AT, symbols, PROVIDE, KEEP, /DISCARD/",
       .script = "ENTRY(_start)\n"
                 "SECTIONS {\n"
                 "  . = 0x10000 + SIZEOF_HEADERS;\n"
                 "  .text : { *(.text .text.a) *(.text.b) KEEP(*(.text.other)) }\n"
                 "  .rodata : { *(.rodata*) }\n"
                 "  .data ALIGN(0x1000) : AT(0x30000) {\n"
                 "    marker = .;\n"
                 "    BYTE(42) . = ALIGN(4);\n"
                 "    *(.data.d)\n"
                 "    LONG(0x11223344) QUAD(-1) SQUAD(-1) SHORT(5)\n"
                 "  }\n"
                 "  __bss_start = .;\n"
                 "  .bss : { *(.bss*) end_in_bss = .; }\n"
                 "  _end = .;\n"
                 "  PROVIDE(used_provided = 7);\n"
                 "  PROVIDE(unused_provided = 8);\n"
                 "  /DISCARD/ : { *(.comment) *(.sa*) *(.sb) *(.init_array*) *(.ctors*) "
                 "*(.data.other) }\n"
                 "}\n",
       .args = {"--defsym", "uses=used_provided"},
       .layout = ".text 0x100a0 0x48\n"
                 ".rodata 0x100e8 0xa\n"
                 ".bss 0x11028 0x40 nobits\n"
                 ".data 0x11000 0x22\n"
                 "LOAD 0xf000 0xf000 0xd4 0xd4 R\n"
                 "LOAD 0x100a0 0x100a0 0x52 0x52 RX\n"
                 "LOAD 0x11028 0x11028 0x0 0x40 RW\n"
                 "LOAD 0x11000 0x30000 0x22 0x22 RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 42,
       // BYTE, the gap to ALIGN(4), the input, LONG, QUAD(-1) (the low
       // word, zero-extended), SQUAD(-1), SHORT.
       .contents = {{".data", "2a000000dddddddddddddddd44332211ffffffff00000000ffffffffffffffff"
                              "0500"}},
       .symbols = {{"marker", "0x11000"}, {"__bss_start", "0x11022"},
                   {"end_in_bss", "0x11068"}, {"_end", "0x11068"},
                   {"used_provided", "0x7"}, {"unused_provided", ""}}},

      {.name = "SORT_BY_INIT_PRIORITY, SORT_BY_ALIGNMENT, one file before the rest",
       .script = "SECTIONS {\n"
                 "  . = 0x10000;\n"
                 "  .text : { *(.text*) }\n"
                 "  .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) "
                 "SORT_BY_INIT_PRIORITY(.ctors.*))) KEEP(*(.init_array)) }\n"
                 "  .sa : { *(SORT_BY_ALIGNMENT(.sa*)) }\n"
                 "  .sb : { *second.o(.sb) *(.sb) }\n"

                 "  .data : { *(.data*) }\n"
                 "  /DISCARD/ : { *(.comment) *(.rodata*) *(.bss*) }\n"
                 "}\n"
                 "marker = 0;\n",
       .layout = ".text 0x10000 0x48\n"
                 ".init_array 0x10048 0x14\n"
                 ".sa 0x10060 0x11\n"
                 ".sb 0x10071 0x2\n"
                 ".data 0x10074 0xc\n"
                 "LOAD 0xf000 0xf000 0xb4 0xb4 R\n"
                 "LOAD 0x10000 0x10000 0x48 0x48 RX\n"
                 "LOAD 0x10048 0x10048 0x38 0x38 RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .contents = {{".init_array", "0100000002000000050000000400000003000000"},
                    {".sa", "04000000000000000000000000000000" "16"},
                    {".sb", "0c0b"}}},
      {.name = "SORT_BY_NAME orders by the name's bytes, not its number",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) } "
                 ".init_array : { KEEP(*(SORT_BY_NAME(.init_array.*) .ctors.*)) } "
                 "/DISCARD/ : { *(*) } }\nmarker = 0;\n",
       .contents = {{".init_array", "020000000100000005000000" "04000000"}}},
      {.name = "EXCLUDE_FILE, a file's sections, FILL and a section's fill",
       .script = "SECTIONS {\n"
                 "  . = 0x10000;\n"
                 "  .text : { *(EXCLUDE_FILE(*second.o) .text*) }\n"
                 "  /DISCARD/ : { *(.comment) }\n"
                 "  .other : { *second.o }\n"
                 "  .sa : { *(.sa4) *(.sa16) } = 0xa0b0c0d0\n"
                 "  .pad : { BYTE(1) FILL(0x1234) . = . + 6; BYTE(2) }\n"
                 "  .data : { marker = .; *(.data*) }\n"
                 "  /DISCARD/ : { *(*) }\n"
                 "}\n",
       .layout = ".text 0x10000 0x40\n"
                 ".other 0x10040 0x10\n"
                 ".sa 0x10050 0x11\n"
                 ".pad 0x10061 0x8\n"
                 ".data 0x1006c 0x8\n"
                 "LOAD 0xf000 0xf000 0xb4 0xb4 R\n"
                 "LOAD 0x10000 0x10000 0x40 0x40 RX\n"
                 "LOAD 0x10040 0x10040 0x34 0x34 RWX\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xdd,
       .contents = {{".other", "eeeeeeeeeeeeeeee0c" "000000efefefef"},
                    {".sa", "04a0b0c0d0a0b0c0d0a0b0c0d0a0b0c016"},
                    {".pad", "0100001234000002"}}},
      {.name = "ONLY_IF_RO fails on a writable section: the ONLY_IF_RW twin takes it",
       .script = "SECTIONS {\n"
                 "  .text 0x10000 : { *(.text*) }\n"
                 "  .x 0x30000 : ONLY_IF_RO { *(.rodata.x) *(.data.d) }\n"
                 "  .x 0x40000 : ONLY_IF_RW { *(.rodata.x) *(.data.d) }\n"
                 "  .y 0x50000 : ONLY_IF_RO { *(.sb) }\n"
                 "  .y 0x60000 : ONLY_IF_RW { *(.sb) }\n"
                 "  /DISCARD/ : { *(*) }\n"
                 "}\n"
                 "marker = 0x40000;\n",
       .layout = ".text 0x10000 0x48\n"
                 ".x 0x40000 0x14\n"
                 ".y 0x50000 0x2\n"
                 "LOAD 0xf000 0xf000 0xd4 0xd4 R\n"
                 "LOAD 0x10000 0x10000 0x48 0x48 RX\n"
                 "LOAD 0x40000 0x40000 0x14 0x14 RW\n"
                 "LOAD 0x50000 0x50000 0x2 0x2 R\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xcc},
      {.name = "a constraint that fails with no twin",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) } .y : ONLY_IF_RW { *(.sb) } "
                 "/DISCARD/ : { *(*) } }\nmarker = 0;\n",
       .err = "jex.vantor: error: no matching section constraint\n",
       .status = 1},
      {.name = "NOLOAD takes an address and no room; -Ttext moves .text",
       .script = "SECTIONS {\n"
                 "  .text : { *(.text*) }\n"
                 "  .noinit 0x50000 (NOLOAD) : { *(.data.d) }\n"
                 "  .data ALIGN(0x1000) : { marker = .; *(.data.other) }\n"
                 "  /DISCARD/ : { *(*) }\n"
                 "}\n",
       .args = {"-Ttext", "0x20000"},
       .layout = ".text 0x20000 0x48\n"
                 ".data 0x21000 0x4\n"
                 ".noinit 0x50000 0x8 nobits\n"
                 "LOAD 0x1f000 0x1f000 0xd4 0xd4 R\n"
                 "LOAD 0x20000 0x20000 0x48 0x48 RX\n"
                 "LOAD 0x21000 0x21000 0x4 0x4 RW\n"
                 "LOAD 0x50000 0x50000 0x0 0x8 RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xef},
      {.name = "a data statement after a NOBITS input: the section holds its bytes",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) } "
                 ".dd 0x20000 : { *(.bss.z) marker = .; LONG(0x77777777) } /DISCARD/ : { *(*) } }\n",
       .exit_code = 0x77,
       .contents = {{".dd", std::string(128, '0') + "77777777"}}},
      {.name = "data after a NOBITS input: the section holds it",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) } "
                 ".dd 0x20000 : { *(.bss.z) marker = .; *(.data.other) } /DISCARD/ : { *(*) } }\n",
       .exit_code = 0xef,
       .contents = {{".dd", std::string(128, '0') + "efefefef"}}},
      {.name = "an ASSERT inside an output section",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) ASSERT(. < 0x10010, \"text too big\") } "
                 "/DISCARD/ : { *(*) } }\nmarker = 0;\n",
       .err = "jex.vantor: error: text too big\n",
       .status = 1},
      {.name = "dot moved backward inside an output section",
       .script = "SECTIONS { .text 0x10000 : { *(.text*) . = . - 4; } /DISCARD/ : { *(*) } }\n"
                 "marker = 0;\n",
       .err = "jex.vantor: error: dot may not move backward\n",
       .status = 1},
  };
  // For the sort rows, the words in the input tell the order. By init priority, .init_array.100
  // (1) precedes .init_array.00200 (2), but .ctors ranks the larger number first, so 5 precedes 4;
  // the plain .init_array (3) comes last through its own statement. By name, "00200" sorts before
  // "100", which swaps 1 and 2. In the two rows with a NOBITS input before data, the 128 zero
  // digits are the 64 bytes of .bss.z, now held in the file.
  check_rows(rows);
}

// Drops the inputs that exist just for the sorting, alignment and orphan rows, so that they do not
// become orphans and shift the addresses. It is pasted inside a SECTIONS clause, before its
// closing brace. The .text, .rodata, .data and .bss inputs are not covered, and the script that
// uses this must place them.
const char discard_rest[] =
    "  /DISCARD/ : { *(.comment) *(.sa*) *(.sb) *(.init_array*) *(.ctors*) }\n";

// Each row with a MEMORY clause expects this, because the headers' segment lies below the first
// section, as at 0x7000 for code at 0x8000. In the failing rows it comes after the region error,
// and it is told once even where the layout runs twice.
const std::string headers_outside =
    "jex.vantor: warning: creating a segment to contain the file and program headers outside "
    "of any MEMORY region\n";

// MEMORY regions: sections in their regions, data loaded from flash, and
// an overflow told once however many layout passes run.
TEST(Script_layout, memory_regions) {
  // This is a printf format: the two %s take the region lengths, and a literal percent sign added
  // here would have to be doubled.
  std::string memory = "MEMORY {\n"
                       "  FLASH (rx) : ORIGIN = 0x8000, LENGTH = %s\n"
                       "  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = %s\n"
                       "}\n";
  auto script = [&](const char* flash, const char* ram) {
    char head[256];
    // The filled-in text is a little over 100 characters. A clause that outgrew the buffer would
    // be cut short without an error from snprintf, and the link would then fail on a broken
    // script.
    snprintf(head, sizeof head, memory.c_str(), flash, ram);
    return std::string(head) +
           "SECTIONS {\n"
           "  .text : { *(.text*) *(.rodata*) } > FLASH\n"
           "  .data : { marker = .; *(.data*) } > RAM AT > FLASH\n"
           "  .bss : { *(.bss*) } > RAM\n" +
           discard_rest + "}\n";
  };
  // In the first row .text and .rodata fill 0x52 bytes of flash, so the load image of .data
  // follows at 0x8052. In RAM .data ends at 0x2000000c and .bss starts at 0x20000010 for its
  // alignment, ending at 0x20000050. That fits a length of 0x100 but not 0x40, and 0x52 bytes of
  // code do not fit a flash of 0x50; the failing rows depend on these margins.
  std::vector<Layout_row> rows = {
      // The loader of a hosted system would map .bss's page over .data's
      // (the two segments share it): the layout is checked, not run.
      {.name = "code in flash, data in RAM loaded from flash",
       .script = script("0x1000", "0x100"),
       .layout = ".text 0x8000 0x52\n"
                 ".data 0x20000000 0xc\n"
                 ".bss 0x20000010 0x40 nobits\n"
                 "LOAD 0x7000 0x7000 0xd4 0xd4 R\n"
                 "LOAD 0x8000 0x8000 0x52 0x52 RX\n"
                 "LOAD 0x20000000 0x8052 0xc 0xc RW\n"
                 "LOAD 0x20000010 0x20000010 0x0 0x40 RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .err = headers_outside,
       .contents = {{".data", "ddddddddddddddddefefefef"}}},
      {.name = "RAM too small for .bss, with two layout passes",
       .script = script("0x1000", "0x40"),
       .args = {"--debug=relaxation"},
       .err = "jex.vantor: error: section .bss overflows end of region RAM\n" + headers_outside,
       .status = 1},
      {.name = "flash too small for the code and the data's load image",
       .script = script("0x50", "0x100"),
       .err = "jex.vantor: error: section .text overflows end of region FLASH\n" +
              headers_outside,
       .status = 1},
      {.name = "a section placed outside its region",
       .script = "MEMORY { RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 0x100 }\n"
                 "SECTIONS { .text 0x10000 : { *(.text*) } .data 0x30000000 : { *(.data*) } > RAM "
                 "/DISCARD/ : { *(*) } }\nmarker = 0;\n",
       .err = "jex.vantor: error: address 0x30000000 is not within region RAM\n" +
              headers_outside,
       .status = 1},
  };
  check_rows(rows);
}

// Program headers from PHDRS, and segments cut without it.
TEST(Script_layout, segments) {
  // In the PHDRS row the four headers named take 0x34 + 4 * 0x20 = 0xb4 bytes, and .text goes to
  // the next multiple of 16, 0x100c0. A section with no :name stays in the segment of the one
  // before it, so .rodata joins text, which ends at 0x10112, and .bss joins data: 0xc bytes in the
  // file, 0x50 in memory. No stack header appears, as the clause does not name one.
  std::vector<Layout_row> rows = {
      {.name = "PHDRS gives exactly its program headers",
       .script = "PHDRS { headers PT_PHDR PHDRS; text PT_LOAD FILEHDR PHDRS; data PT_LOAD; "
                 "note PT_NOTE; }\n"
                 "SECTIONS {\n"
                 "  . = 0x10000 + SIZEOF_HEADERS;\n"
                 "  .text : { *(.text*) } :text\n"
                 "  .rodata : { *(.rodata*) }\n"
                 "  .data ALIGN(0x1000) : { marker = .; *(.data*) } :data\n"
                 "  .bss : { *(.bss*) }\n" +
                 std::string(discard_rest) + "}\n",
       .layout = ".text 0x100c0 0x48\n"
                 ".rodata 0x10108 0xa\n"
                 ".data 0x11000 0xc\n"
                 ".bss 0x11010 0x40 nobits\n"
                 "PHDR 0x10034 0x10034 0x80 0x80 \n"
                 "LOAD 0x10000 0x10000 0x112 0x112 RX\n"
                 "LOAD 0x11000 0x11000 0xc 0x50 RW\n"
                 "NOTE 0x0 0x0 0x0 0x0 \n",
       .exit_code = 0xdd},
      {.name = "only FILEHDR on a PHDRS load segment",
       .script = "PHDRS { text PT_LOAD FILEHDR; }\n"
                 "SECTIONS { .text 0x10000 : { *(.text*) } :text /DISCARD/ : { *(*) } }\n"
                 "marker = 0;\n",
       .err = "jex.vantor: error: using only one of FILEHDR and PHDRS is not currently "
              "supported\n",
       .status = 1},
      {.name = "a segment PHDRS does not name",
       .script = "PHDRS { text PT_LOAD; }\n"
                 "SECTIONS { .text 0x10000 : { *(.text*) } :code /DISCARD/ : { *(*) } }\n"
                 "marker = 0;\n",
       .err = "jex.vantor: error: no segment code\n"
              "jex.vantor: error: allocated section not in any PT_LOAD segment\n",
       .status = 1},
      {.name = "text and data pages apart, bss then data, an AT offset: a segment each",
       .script = "SECTIONS {\n"
                 "  .text 0x8000 : { *(.text*) }\n"
                 "  .data 0x20000 : { marker = .; *(.data.d) }\n"
                 "  .bss : { *(.bss*) }\n"
                 "  .data2 : { *(.data.other) }\n"
                 "  .data3 : AT(0x40000) { *(.sb) }\n"
                 "  /DISCARD/ : { *(*) }\n"
                 "}\n",
       .layout = ".text 0x8000 0x48\n"
                 ".data 0x20000 0x8\n"
                 ".bss 0x20008 0x40 nobits\n"
                 ".data2 0x20048 0x4\n"
                 ".data3 0x2004c 0x2\n"
                 "LOAD 0x7000 0x7000 0xf4 0xf4 R\n"
                 "LOAD 0x8000 0x8000 0x48 0x48 RX\n"
                 "LOAD 0x20000 0x20000 0x8 0x48 RW\n"
                 "LOAD 0x20048 0x20048 0x4 0x4 RW\n"
                 "LOAD 0x2004c 0x40000 0x2 0x2 R\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xdd},
      {.name = "-N: one segment from text to data, the headers outside it",
       .script = "SECTIONS { .text 0x8000 : { *(.text*) } .data : { marker = .; *(.data*) } "
                 "/DISCARD/ : { *(*) } }\n",
       .args = {"-N"},
       .layout = ".text 0x8000 0x48\n"
                 ".data 0x8048 0xc\n"
                 "LOAD 0x8000 0x8000 0x54 0x54 RWX\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n"},
      {.name = "sections from address 0: no room below for the headers",
       .script = "SECTIONS { .text 0 : { *(.text*) } .data : { marker = .; *(.data*) } "
                 "/DISCARD/ : { *(*) } }\n",
       .layout = ".text 0x0 0x48\n"
                 ".data 0x48 0xc\n"
                 "LOAD 0x0 0x0 0x48 0x48 RX\n"
                 "LOAD 0x48 0x48 0xc 0xc RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n"},
  };
  // Without PHDRS, a section with file data after .bss starts a new load segment: the one at
  // 0x20000 has 8 file bytes and 0x48 in memory, and .data2 opens the next at 0x20048. The AT
  // address of .data3 breaks the fixed distance between virtual and physical address, which needs
  // a segment too. Under -N code and data share one segment of 0x48 + 0xc = 0x54 bytes, and its
  // flags merge to RWX.
  check_rows(rows);
}

// Sections the script does not name: placed next to their kind, or as
// --orphan-handling says.
TEST(Script_layout, orphans) {
  // Leaves .rodata.x, .bss.z, the .init_array sections, .sa16, .sa4 and .sb unnamed, and these are
  // the orphans of the rows below. Naming one of them here means changing the list in `told` as
  // well.
  std::string script = "SECTIONS {\n"
                       "  . = 0x10000;\n"
                       "  .text : { *(.text*) }\n"
                       "  .data ALIGN(0x1000) : { marker = .; *(.data*) }\n"
                       "  /DISCARD/ : { *(.comment) *(.ctors*) *(.note*) }\n"
                       "}\n";
  // One message for each orphan input section, in input order.
  auto told = [](const char* format) {
    // The order follows the sections of first_c, without those the script places or discards, then
    // those of second_c. The .sb section is listed twice because messages go by input section, not
    // by output section. A section added to either source that the script does not match needs an
    // entry here.
    static const char* const orphans[][2] = {
        {".rodata.x", "first.o"}, {".bss.z", "first.o"}, {".init_array.00200", "first.o"},
        {".init_array.100", "first.o"}, {".init_array", "first.o"}, {".sa16", "first.o"},
        {".sa4", "first.o"}, {".sb", "first.o"}, {".sb", "second.o"}};
    std::string text;
    for (const auto& [section, file] : orphans) {
      char line[256];
      // The section is passed twice because the warning also names the output section, which has
      // the same name for an orphan. The error format has just two %s, and printf ignores
      // arguments left over.
      snprintf(line, sizeof line, format, section, file, section);
      text += std::string("jex.vantor: ") + line + "\n";
    }
    return text;
  };
  std::vector<Layout_row> rows = {
      {.name = "read-only after .text, writable after .data, bss after the last",
       .script = script,
       .layout = ".text 0x10000 0x48\n"
                 ".rodata.x 0x10048 0xa\n"
                 ".sa16 0x10060 0x1\n"
                 ".sa4 0x10064 0x1\n"
                 ".sb 0x10065 0x2\n"
                 ".data 0x11000 0xc\n"
                 ".init_array.00200 0x1100c 0x4\n"
                 ".init_array.100 0x11010 0x4\n"
                 ".init_array 0x11014 0x4\n"
                 ".bss.z 0x11018 0x40 nobits\n"
                 "LOAD 0xf000 0xf000 0xb4 0xb4 R\n"
                 "LOAD 0x10000 0x10000 0x67 0x67 RX\n"
                 "LOAD 0x11000 0x11000 0x18 0x58 RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xdd},
      {.name = "discard", .script = script, .args = {"--orphan-handling=discard"},
       .layout = ".text 0x10000 0x48\n"
                 ".data 0x11000 0xc\n"
                 "LOAD 0xf000 0xf000 0xb4 0xb4 R\n"
                 "LOAD 0x10000 0x10000 0x48 0x48 RX\n"
                 "LOAD 0x11000 0x11000 0xc 0xc RW\n"
                 "STACK 0x0 0x0 0x0 0x0 RW\n",
       .exit_code = 0xdd},
      // The clause grows after the first object is laid out: the second
      // object's .sb goes to the new statement, the first's stays an orphan.
      {.name = "clause continued by an input script",
       .script = script,
       .later_script = "SECTIONS { .mine : { *(.sb) } }\n",
       .exit_code = 0xdd,
       .contents = {{".sb", "0b"}, {".mine", "0c"}, {".data", "dddddddddddddddd" "efefefef"}}},
      {.name = "warn",
       .script = script,
       .args = {"--orphan-handling=warn"},
       .err = told("warning: orphan section '%s' from '%s' is being placed in section '%s'"),
       .exit_code = 0xdd},
      {.name = "error",
       .script = script,
       .args = {"--orphan-handling=error"},
       .err = told("error: unplaced orphan section '%s' from '%s'"),
       .status = 1},
  };
  check_rows(rows);
}

// A C program against the C library, linked by a full script in the style
// of the built-in layout (the one the benchmark links with): it runs, and
// its sections come in the script's order.
TEST(Script_layout, default_style_script_runs_a_c_program) {
  if (!harness::have_clang() || !harness::have_arm_sysroot())
    GTEST_SKIP() << "clang or the ARM C library is not installed";
  harness::Temp_dir dir;
  // The constructors stand in the source in the opposite order to their priorities, so the result
  // depends on the script sorting .init_array: 101 runs first and makes count 1, then 200 makes it
  // 1 * 10 + 2 = 12. The other order would give 21. The thread-local variable brings in .tdata and
  // the PT_TLS header, and the return value of 7 is checked as the exit status.
  std::string main = harness::compile(
      dir, "m.c",
      "int printf(const char*, ...);\n"
      "static int count;\n"
      "__attribute__((constructor(200))) static void second(void) { count = count * 10 + 2; }\n"
      "__attribute__((constructor(101))) static void first(void) { count = count * 10 + 1; }\n"
      "_Thread_local int tls_value = 5;\n"
      "int main(void) { printf(\"count %d tls %d\\n\", count, tls_value); return 7; }\n");
  ASSERT_FALSE(main.empty());
  std::string libdir = harness::arm_libdir();
  harness::Run_options opts;
  // The link names m.o and prog without a directory, so it has to run inside the temporary one.
  opts.cwd = dir.path();
  // The order of the inputs matters: crti.o and crtn.o hold the opening and closing parts of the
  // .init and .fini functions, so the other objects must lie between them. The library comes after
  // m.o, which refers to it.
  harness::Run_result r = harness::run(
      {"jex.vantor", "-T", harness::source_dir() + "/linker/tests/scripts/default_style.ld",
       "--dynamic-linker", "/lib/ld-linux-armhf.so.3", libdir + "/crt1.o", libdir + "/crti.o",
       "m.o", "-L" + libdir, "-lc", libdir + "/crtn.o", "-o", "prog"},
      opts);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  std::string order;
  // Addresses may repeat but not fall from one section header to the next, since an empty section
  // can share its address with its neighbour.
  uint64_t last = 0;
  for (const harness::Elf_section& s : elf.sections()) {
    if ((s.hdr.sh_flags & elf::SHF_ALLOC) == 0) continue;
    order += s.name + " ";
    EXPECT_GE(s.hdr.sh_addr, last) << s.name;
    last = s.hdr.sh_addr;
  }
  // This is the full list, so an orphan section that the script fails to place would show up here
  // as well as a wrong order. Each name is followed by a space, the last one too.
  EXPECT_EQ(order,
            ".interp .note.ABI-tag .hash .dynsym .dynstr .zov.version .zov.version_r .rel.dyn "
            ".rel.plt .init .plt .text .fini .rodata .ARM.extab .ARM.exidx .tdata "
            ".init_array .dynamic .data .got .bss ");
  std::string types;
  for (const elf::Phdr& p : elf.segments()) types += std::to_string(p.p_type) + " ";
  // PT_PHDR, PT_INTERP, two loads, the stack, PT_NOTE, PT_TLS, PT_ARM_EXIDX, PT_DYNAMIC.
  EXPECT_EQ(types, "6 3 1 1 1685382481 4 7 1879048193 2 ");
  // By now the checks on the file itself have been made, so the test ends as passed rather than
  // skipped when the program cannot be run.
  if (!harness::have_qemu_arm()) return;
  harness::Run_result run = harness::run_arm({dir.file("prog")});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, "count 12 tls 5\n");
}

// A relocatable link placed by a SECTIONS clause: the script's sections in
// its order with the inputs it lists, in that order, its data and symbols
// (a symbol's value an offset in its section, every section at address 0),
// the orphans placed after them; the result linked into a program runs as
// the program of the original objects does.
TEST(Script_layout, relocatable_link_by_sections_clause) {
  if (!harness::have_clang() || !harness::have_arm_sysroot())
    GTEST_SKIP() << "clang or the ARM C library is not installed";
  harness::Temp_dir dir;
  // These flags give each function and variable its own section, such as .text.second, .data.table
  // and .rodata.text. The script picks out .text.second by name, so without them `second` would
  // not be moved to the front of .text.
  const std::vector<std::string> flags = {"-ffunction-sections", "-fdata-sections"};
  std::string a = harness::compile(
      dir, "a.c",
      "int printf(const char *, ...);\n"
      "int second(int); int table[4] = {1, 2, 3, 4}; extern int more; extern int marker[];\n"
      "int first(int x) { return second(x) + table[x & 3] + more; }\n"
      "int main(void) { printf(\"%d %x\\n\", first(2), marker[0]); return 0; }\n",
      harness::Target::arm, flags);
  std::string b = harness::compile(dir, "b.c",
                                   "int more = 100; const char text[] = \"hi\";\n"
                                   "int second(int x) { return x * 10 + text[0]; }\n",
                                   harness::Target::arm, flags);
  ASSERT_FALSE(a.empty() || b.empty());
  // The addresses 0x1000 and 0x8000 are there to be ignored: the checks below want every allocated
  // section at 0. No statement takes .rodata, which leaves the string of a.c and `text` of b.c as
  // orphans, while .text.second comes from the second object yet is listed first.
  const std::string script = dir.write(
      "r.ld",
      "SECTIONS {\n"
      "  . = 0x1000;\n"
      "  .text 0x8000 : { *(.text.second) *(.text .text.*) }\n"
      "  .ARM.exidx : { *(.ARM.exidx*) }\n"
      "  .alldata : { *(.data .data.*) marker = .; LONG(0x12345678) }\n"
      "}\n");
  harness::Run_result r =
      harness::run({"jex.vantor", "-r", "-T", script, "-o", dir.file("ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(elf.error(), "");
  std::string order;
  for (const harness::Elf_section& s : elf.sections()) {
    if ((s.hdr.sh_flags & elf::SHF_ALLOC) == 0) continue;
    order += s.name + " ";
    EXPECT_EQ(s.hdr.sh_addr, 0u) << s.name;
  }
  // The read-only orphans follow the code.
  EXPECT_EQ(order, ".text .rodata.str1.1 .rodata.text .ARM.exidx .alldata ");
  const harness::Elf_section* data = elf.section(".alldata");
  ASSERT_NE(data, nullptr);
  // The read at offset 20 below needs all 24 bytes, so a shorter section has to stop the test
  // here.
  ASSERT_EQ(data->data.size(), 24u);  // table, more, the word
  EXPECT_EQ(elf::Little::r32(reinterpret_cast<const unsigned char*>(data->data.data()) + 20),
            0x12345678u);
  std::optional<harness::Elf_symbol> marker = elf.symbol("marker"), second = elf.symbol("second");
  ASSERT_TRUE(marker.has_value() && second.has_value());
  // `marker` stands after the 16 bytes of `table` and the 4 of `more`, hence 20. In a relocatable
  // file a symbol's value counts from its section, so the section index is checked next to give
  // the number its meaning.
  EXPECT_EQ(marker->sym.st_value, 20u);
  EXPECT_EQ(elf.sections()[marker->sym.st_shndx].name, ".alldata");
  EXPECT_EQ(second->sym.st_value, 0u);  // the first input of .text

  if (!harness::have_qemu_arm()) return;
  std::string libdir = harness::arm_libdir();
  // Links the objects given against the C library with no script, so the built-in layout must
  // accept what the script produced, then runs the program and returns its standard output.
  auto program = [&](const std::vector<std::string>& objects, const std::string& out) {
    std::vector<std::string> args = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file(out), libdir + "/crt1.o", libdir + "/crti.o"};
    args.insert(args.end(), objects.begin(), objects.end());
    args.insert(args.end(), {"-L" + libdir, "-lc", libdir + "/crtn.o"});
    harness::Run_result link = harness::run(args);
    // An ASSERT would not compile here, as it returns no value from a lambda that returns a
    // string. After a failed link the run is still tried, and the comparison of its output fails
    // as well.
    EXPECT_EQ(link.status, 0) << link.err;
    return harness::run_arm({dir.file(out)}).out;
  };
  // first(2) is second(2) + table[2] + more: 2 * 10 + 104 for the letter h gives 124, and 3 and
  // 100 make 227. The second number is the LONG that the script put at `marker`. A relocation left
  // pointing at the wrong place after the sections were merged would change one of the two.
  EXPECT_EQ(program({dir.file("ab.o")}, "prog"), "227 12345678\n");
}

}  // namespace
