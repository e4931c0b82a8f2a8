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

std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

std::string bytes_of(const std::string& data) {
  std::string out;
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
    if ((s.hdr.sh_flags & elf::SHF_ALLOC) == 0) continue;
    out += s.name + " " + hex(s.hdr.sh_addr) + " " + hex(s.hdr.sh_size);
    if (s.hdr.sh_type == elf::SHT_NOBITS) out += " nobits";
    out += "\n";
  }
  for (const elf::Phdr& p : elf.segments()) {
    std::string type = p.p_type == elf::PT_LOAD     ? "LOAD"
                       : p.p_type == elf::PT_NOTE   ? "NOTE"
                       : p.p_type == elf::PT_PHDR   ? "PHDR"
                       : p.p_type == elf::PT_TLS    ? "TLS"
                       : p.p_type == elf::PT_INTERP ? "INTERP"
                       : p.p_type == elf::PT_ZOV_STACK ? "STACK"
                       : p.p_type == elf::PT_ARM_EXIDX ? "EXIDX"
                                                       : hex(p.p_type);
    std::string flags = std::string(p.p_flags & elf::PF_R ? "R" : "") +
                        (p.p_flags & elf::PF_W ? "W" : "") + (p.p_flags & elf::PF_X ? "X" : "");
    out += type + " " + hex(p.p_vaddr) + " " + hex(p.p_paddr) + " " + hex(p.p_filesz) + " " +
           hex(p.p_memsz) + " " + flags + "\n";
    // The loader maps the file by offset: each load segment's offset and
    // address agree modulo its alignment.
    if (p.p_type == elf::PT_LOAD && p.p_align > 1)
      EXPECT_EQ(p.p_offset % p.p_align, p.p_vaddr % p.p_align) << type << " " << hex(p.p_vaddr);
  }
  return out;
}

struct Layout_row {
  const char* name;
  std::string script;
  std::vector<std::string> args;  // before the objects
  std::string layout;             // as layout_of prints it; empty: not checked
  std::string err;                // the whole of stderr
  int status = 0;
  int exit_code = -1;             // under qemu-arm; -1: not run
  // Section contents (hex) and symbol values to check.
  std::vector<std::pair<std::string, std::string>> contents;
  std::vector<std::pair<std::string, std::string>> symbols;
};

// Checks the output of a row's link.
void check_output(const Layout_row& row, const std::string& path) {
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  ASSERT_EQ(elf.error(), "");
  if (getenv("SCRIPT_LAYOUT_DUMP") != nullptr)
    printf("==== %s\n%s", row.name, layout_of(elf).c_str());
  if (!row.layout.empty()) EXPECT_EQ(layout_of(elf), row.layout);
  for (const auto& [name, want] : row.contents) {
    const harness::Elf_section* s = elf.section(name);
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
  if (row.exit_code >= 0 && harness::have_qemu_arm())
    EXPECT_EQ(harness::run({"qemu-arm", path}).status, row.exit_code);
}

// Links the two objects by each row's script (with a 4 KiB page).
void check_rows(const std::vector<Layout_row>& rows) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir objects;
  std::string first = harness::compile(objects, "first.c", first_c);
  std::string second = harness::compile(objects, "second.c", second_c);
  ASSERT_FALSE(first.empty() || second.empty());
  std::vector<harness::Program_case> cases;
  for (const Layout_row& row : rows) {
    harness::Program_case c{.name = row.name, .status = row.status, .err = harness::exact(row.err)};
    c.args = {"-z", "max-page-size=0x1000", "-T", "{dir}/s.ld"};
    c.args.insert(c.args.end(), row.args.begin(), row.args.end());
    c.args.insert(c.args.end(), {first, second, "-o", "{dir}/prog"});
    c.files["s.ld"] = row.script;
    if (row.status != 0) {
      c.expect_files = {{.path = "prog", .exists = false}};
    } else {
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
  check_rows(rows);
}

}  // namespace
