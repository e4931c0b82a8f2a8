// What jex.vantor writes for ARM beyond the code: relocations rewritten
// against section symbols in -r output (and the errors for those it cannot
// rewrite, forged ones included), and a .symtab that stays consistent when
// exception-index entries are merged away, stubs are added or relocations
// are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

uint32_t word_at(const harness::Elf_section& s, uint64_t offset) {
  if (offset + 4 > s.data.size()) return 0;
  return elf::Little::r32(reinterpret_cast<const unsigned char*>(s.data.data()) + offset);
}

// Locals first, sh_info the first global, whole records, names in range,
// and every relocation against a symbol that exists.
void expect_consistent_symtab(const harness::Mini_elf& e) {
  const harness::Elf_section* symtab = e.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  EXPECT_EQ(symtab->hdr.sh_entsize, 16u);
  EXPECT_EQ(symtab->data.size() % 16, 0u);
  ASSERT_LT(symtab->hdr.sh_link, e.sections().size());
  const harness::Elf_section& strtab = e.sections()[symtab->hdr.sh_link];
  std::vector<harness::Elf_symbol> symbols = e.symbols();
  ASSERT_FALSE(symbols.empty());
  size_t first_global = symbols.size();
  for (size_t i = 0; i < symbols.size(); ++i)
    if (symbols[i].bind() != elf::STB_LOCAL) {
      first_global = i;
      break;
    }
  EXPECT_EQ(symtab->hdr.sh_info, first_global);
  for (size_t i = 0; i < symbols.size(); ++i) {
    SCOPED_TRACE(symbols[i].name);
    if (i >= first_global) {
      EXPECT_NE(symbols[i].bind(), elf::STB_LOCAL) << i;
    }
    EXPECT_LT(symbols[i].sym.st_name, strtab.data.size()) << i;
    if (i > 0 && symbols[i].type() != elf::STT_SECTION) {
      EXPECT_NE(symbols[i].name, "") << i;
    }
  }
  for (size_t s = 0; s < e.sections().size(); ++s) {
    if (e.sections()[s].hdr.sh_type != elf::SHT_REL) continue;
    if (e.sections()[s].hdr.sh_link != static_cast<uint32_t>(symtab - e.sections().data()))
      continue;
    for (const harness::Elf_reloc& r : e.relocs(s)) EXPECT_LT(r.rel.r_sym, symbols.size());
  }
}

// Where the PREL31 word of an entry at `place` points.
uint32_t prel31_target(uint64_t place, uint32_t word) {
  uint32_t offset = (word & 0x40000000u) != 0 ? (word | 0x80000000u) : (word & 0x7fffffffu);
  return static_cast<uint32_t>(place) + offset;
}

bool has_symbol(const harness::Mini_elf& e, const std::string& name) {
  for (const harness::Elf_symbol& s : e.symbols())
    if (s.name == name) return true;
  return false;
}

// -r: a BL and a MOVW against the section symbol of .text are rewritten
// against the output's section symbol with the section's offset in their
// fields, an R_ARM_TARGET2 word gets it added in place; a MOVT cannot be; forged codes and a field past its section are
// errors at the relocation, and no output is left.
TEST(ArmRelocatable, SectionSymbolRelocations) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "a.c",
                                   "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n bx lr\\n\");\n");
  std::string b = harness::compile(
      dir, "b.c",
      "__asm__(\".text\\n.globl f\\nf: .word 0xeb000000\\n movw r0, #0\\n"
      ".reloc f, R_ARM_CALL, .text\\n.reloc f+4, R_ARM_MOVW_ABS_NC, .text\\n"
      ".data\\n.word 0\\n.word 0\\n.reloc 0, R_ARM_ABS16, .text\\n"
      ".word 4\\n.reloc 8, R_ARM_TARGET2, .text\\n\");\n");
  std::string c = harness::compile(
      dir, "c.c", "__asm__(\".text\\n.globl g\\ng: movt r0, #0\\n.reloc g, R_ARM_MOVT_ABS, .text\\n\");\n");
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());

  harness::Run_result r = harness::run({"jex.vantor", "-r", "-o", dir.file("ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf ab = harness::Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(ab.error(), "");
  const harness::Elf_section* text = ab.section(".text");
  ASSERT_NE(text, nullptr);
  // b's .text follows a's 8 bytes.
  EXPECT_EQ(word_at(*text, 8), 0xeb000002u);   // bl with 8 / 4
  EXPECT_EQ(word_at(*text, 12), 0xe3000008u);  // movw r0, #8
  std::vector<harness::Elf_reloc> relocs = ab.relocs_for(".text");
  ASSERT_EQ(relocs.size(), 2u);
  std::vector<harness::Elf_symbol> symbols = ab.symbols();
  for (const harness::Elf_reloc& x : relocs) {
    ASSERT_LT(x.rel.r_sym, symbols.size());
    EXPECT_EQ(symbols[x.rel.r_sym].type(), elf::STT_SECTION);
  }
  EXPECT_EQ(relocs[0].rel.r_offset, 8u);
  EXPECT_EQ(relocs[0].rel.r_type, elf::R_ARM_CALL);
  EXPECT_EQ(relocs[1].rel.r_type, elf::R_ARM_MOVW_ABS_NC);
  // R_ARM_TARGET2 stands for R_ARM_GOT_PREL: its addend is moved in place.
  const harness::Elf_section* data = ab.section(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(word_at(*data, 8), 4u + 8u);
  std::vector<harness::Elf_reloc> data_relocs = ab.relocs_for(".data");
  ASSERT_EQ(data_relocs.size(), 2u);
  EXPECT_EQ(data_relocs[1].rel.r_type, elf::R_ARM_TARGET2);
  EXPECT_EQ(data_relocs[1].rel.r_offset, 8u);
  expect_consistent_symtab(ab);

  // b's .data relocation, forged: its code, or its offset.
  harness::Mini_elf ib = harness::Mini_elf::load(b);
  ASSERT_EQ(ib.error(), "");
  const harness::Elf_section* rel_data = ib.section(".rel.data");
  ASSERT_NE(rel_data, nullptr);
  auto forge = [&](const char* name, uint64_t field, uint32_t value) {
    std::string image = ib.image();
    uint64_t at = rel_data->hdr.sh_offset + field;
    if (field == 4) value |= elf::Little::r32(reinterpret_cast<const unsigned char*>(&image[at])) & ~0xffu;
    elf::Little::w32(reinterpret_cast<unsigned char*>(&image[at]), value);
    return dir.write(name, image);
  };
  std::string unknown = forge("unknown.o", 4, 200);
  std::string dynamic = forge("dynamic.o", 4, elf::R_ARM_COPY);
  std::string past = forge("past.o", 0, 11);
  std::string out = dir.file("out.o");
  using harness::contains;
  std::vector<harness::Program_case> cases = {
      {.name = "MOVT against a section symbol",
       .args = {"-r", "-o", out, a, c},
       .status = 1,
       .err = contains("error: cannot handle R_ARM_MOVT_ABS in a relocatable link\n")},
      {.name = "a code without an operation",
       .args = {"-r", "-o", out, a, unknown},
       .status = 1,
       .err = contains(unknown + "(.data+0x0): error: cannot handle invalid reloc 200 in a "
                                 "relocatable link\n")},
      {.name = "a dynamic code",
       .args = {"-r", "-o", out, a, dynamic},
       .status = 1,
       .err = contains(dynamic + "(.data+0x0): error: cannot handle dynamic reloc R_ARM_COPY in "
                                 "a relocatable link\n")},
      {.name = "a field past the section's end",
       .args = {"-r", "-o", out, a, past},
       .status = 1,
       .err = contains(past + "(.data+0xb): error: reloc has bad offset 11\n")},
  };
  harness::check_program_cases("jex.vantor", cases);
  for (const harness::Program_case& k : cases) {
    harness::Run_result again = harness::run({"jex.vantor", k.args[0], k.args[1], k.args[2],
                                              k.args[3], k.args[4]});
    EXPECT_EQ(again.err.find("internal error"), std::string::npos) << again.err;
  }
  EXPECT_FALSE(harness::file_exists(out));
}

// Thread-local codes forged onto a word that refers to .text: an error
// for the input in every kind of output, not an internal one; the same
// for a code that no table knows.
TEST(ArmScan, TlsRelocationsAgainstCode) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(
      dir, "t.c",
      "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.data\\n.word 0\\n"
      ".reloc 0, R_ARM_ABS32, .text\\n\");\n");
  ASSERT_FALSE(o.empty());
  harness::Mini_elf in = harness::Mini_elf::load(o);
  ASSERT_EQ(in.error(), "");
  const harness::Elf_section* rel = in.section(".rel.data");
  ASSERT_NE(rel, nullptr);
  {
    // And a code no table knows.
    std::string image = in.image();
    image[rel->hdr.sh_offset + 4] = static_cast<char>(200);
    std::string forged = dir.write("unknown.o", image);
    harness::Run_result r = harness::run({"jex.vantor", "-o", dir.file("out"), forged});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jex.vantor: error: " + forged + ": unsupported reloc 200 against local symbol\n");
  }
  for (unsigned code : {elf::R_ARM_TLS_GD32, elf::R_ARM_TLS_IE32, elf::R_ARM_TLS_LE32}) {
    std::string image = in.image();
    image[rel->hdr.sh_offset + 4] = static_cast<char>(code);
    std::string forged = dir.write("tls.o", image);
    for (const char* kind : {"-static", "-shared", "-pie"}) {
      SCOPED_TRACE(std::to_string(code) + " " + kind);
      harness::Run_result r = harness::run({"jex.vantor", kind, "-o", dir.file("out"), forged});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(", which is not thread-local\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      EXPECT_FALSE(harness::file_exists(dir.file("out")));
    }
  }
}

// A static program applies its own IRELATIVE relocations, which
// __rel_iplt_start and __rel_iplt_end bracket, then calls through the
// IFUNC's PLT entry.
TEST(ArmStatic, IrelativeRelocationsBracketed) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(
      dir, "si.c",
      "static int impl(int x) { return x + 40; }\n"
      "static void* res(void) { return impl; }\n"
      "int ifn(int) __attribute__((ifunc(\"res\")));\n"
      "struct rel { unsigned off, info; };\n"
      "extern const struct rel __rel_iplt_start[], __rel_iplt_end[];\n"
      "void _start(void) {\n"
      "  for (const struct rel* r = __rel_iplt_start; r < __rel_iplt_end; ++r) {\n"
      "    unsigned* p = (unsigned*)r->off;\n"
      "    if ((r->info & 0xff) == 160) *p = (unsigned)((void* (*)(void))*p)();\n"
      "  }\n"
      "  int v = ifn(2);\n"
      "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(v) : \"r0\", \"r7\");\n"
      "  for (;;) {}\n}\n",
      harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(o.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("si"), o});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf e = harness::Mini_elf::load(dir.file("si"));
  ASSERT_EQ(e.error(), "");
  auto start = e.symbol("__rel_iplt_start"), end = e.symbol("__rel_iplt_end");
  ASSERT_TRUE(start && end);
  EXPECT_EQ(end->sym.st_value - start->sym.st_value, 8u);
  if (harness::have_qemu_arm()) {
    EXPECT_EQ(harness::run_arm({dir.file("si")}).status, 42);
  }
}

// A local-exec offset in a static program counts the thread control block
// before the TLS block: 8 bytes, rounded up to the TLS alignment.
TEST(ArmStatic, LocalExecOffsetsFollowTlsAlignment) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (unsigned align : {4u, 16u}) {
    SCOPED_TRACE(align);
    harness::Temp_dir dir;
    std::string o = harness::compile(
        dir, "tl.c",
        "__thread int pad = 3;\n__thread int t __attribute__((aligned(" + std::to_string(align) +
            "))) = 1;\n"
            "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.data\\n.word 0\\n"
            ".reloc 0, R_ARM_TLS_LE32, t\\n\");\n");
    ASSERT_FALSE(o.empty());
    harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("tl"), o});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("tl"));
    ASSERT_EQ(e.error(), "");
    auto t = e.symbol("t");
    const harness::Elf_section* data = e.section(".data");
    ASSERT_TRUE(t && data != nullptr);
    EXPECT_EQ(t->sym.st_value, align);  // after pad, at t's alignment
    EXPECT_EQ(word_at(*data, 0), t->sym.st_value + (align == 16 ? 16u : 8u));
  }
}

// Two text sections whose tables repeat one inline unwind word: the second
// entry of g1's table and all of g2's are merged away, and the local
// symbols on them leave .symtab; with --no-merge-exidx-entries every entry
// and symbol stays.  Either way the table is relocated and .symtab is
// consistent, and the program runs.
TEST(ArmSymtab, MergedExidxEntriesTakeTheirSymbols) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(
      dir, "ex.c",
      "__asm__(\".section .text.g1,\\\"ax\\\",%progbits\\n"
      ".globl g1a\\n.type g1a,%function\\ng1a: bx lr\\n"
      ".globl g1b\\n.type g1b,%function\\ng1b: bx lr\\n"
      ".section .text.g2,\\\"ax\\\",%progbits\\n.globl g2\\n.type g2,%function\\ng2: bx lr\\n"
      ".section .ARM.exidx.text.g1,\\\"ao\\\",%0x70000001,.text.g1\\n"
      "ex_g1a: .word 0\\n .word 0x80b0b0b0\\nex_g1b: .word 0\\n .word 0x80b0b0b0\\n"
      ".reloc ex_g1a, R_ARM_PREL31, .text.g1\\n.reloc ex_g1b, R_ARM_PREL31, g1b\\n"
      ".section .ARM.exidx.text.g2,\\\"ao\\\",%0x70000001,.text.g2\\n"
      "ex_g2: .word 0\\n .word 0x80b0b0b0\\n.reloc ex_g2, R_ARM_PREL31, .text.g2\\n"
      ".text\\n.globl _start\\n_start: bl g1a\\n bl g2\\n mov r0, #7\\n mov r7, #1\\n"
      " svc #0\\n\");\n");
  ASSERT_FALSE(o.empty());
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merged" : "--no-merge-exidx-entries");
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("prog"), o};
    if (!merge) args.push_back("--no-merge-exidx-entries");
    harness::Run_result r = harness::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run_arm({dir.file("prog")}).status, 7);
    }
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    expect_consistent_symtab(e);
    EXPECT_TRUE(has_symbol(e, "ex_g1a"));
    EXPECT_EQ(has_symbol(e, "ex_g1b"), !merge);
    EXPECT_EQ(has_symbol(e, "ex_g2"), !merge);
    const harness::Elf_section* exidx = e.section(".ARM.exidx");
    ASSERT_NE(exidx, nullptr);
    // The kept entries and the closing cantunwind entry.
    ASSERT_EQ(exidx->data.size(), merge ? 16u : 32u);
    auto g1a = e.symbol("g1a"), g2 = e.symbol("g2"), ex = e.symbol("ex_g1a");
    ASSERT_TRUE(g1a && g2 && ex);
    EXPECT_EQ(ex->sym.st_value, exidx->hdr.sh_addr);
    EXPECT_EQ(prel31_target(exidx->hdr.sh_addr, word_at(*exidx, 0)), g1a->sym.st_value & ~1u);
    uint64_t last = exidx->data.size() - 8;
    EXPECT_EQ(word_at(*exidx, last + 4), 1u);
    EXPECT_EQ(prel31_target(exidx->hdr.sh_addr + last, word_at(*exidx, last)),
              (g2->sym.st_value & ~1u) + 4);
  }
}

// Stubs and kept relocations: calls beyond branch reach linked with
// --emit-relocs (and -q) keep every relocation against a symbol of a
// consistent .symtab, and the program runs.
TEST(ArmSymtab, StubsWithEmittedRelocations) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(
      dir, "main.c",
      "int far_add(int);\nstatic int local_twice(int x) { return 2 * x; }\n"
      "void _start(void) {\n  int r = far_add(local_twice(16));\n"
      "  __asm__ volatile(\"mov r0, %0\\n mov r7, #1\\n svc #0\" :: \"r\"(r) : \"r0\", \"r7\");\n"
      "  for (;;) {}\n}\n"
      "__asm__(\".globl __aeabi_unwind_cpp_pr0\\n__aeabi_unwind_cpp_pr0: bx lr\\n\");\n",
      harness::Target::arm, {"-fno-pic", "-funwind-tables"});
  std::string b = harness::compile(
      dir, "far.c",
      "__attribute__((section(\"far_code\"), noinline)) int far_add(int x) { return x + 5; }\n",
      harness::Target::thumb, {"-fno-pic", "-mthumb", "-funwind-tables"});
  ASSERT_FALSE(a.empty() || b.empty());
  for (const char* keep : {"--emit-relocs", "-q"}) {
    SCOPED_TRACE(keep);
    harness::Run_result r =
        harness::run({"jex.vantor", keep, "--section-start=.text=0x10000",
                      "--section-start=far_code=0x4000000", "-o", dir.file("prog"), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run_arm({dir.file("prog")}).status, 37);
    }
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(e.error(), "");
    expect_consistent_symtab(e);
    std::vector<harness::Elf_reloc> text = e.relocs_for(".text");
    ASSERT_FALSE(text.empty());
    bool call = false;
    for (const harness::Elf_reloc& x : text)
      call = call || (x.symbol == "far_add" && x.rel.r_type == elf::R_ARM_CALL);
    EXPECT_TRUE(call);
    EXPECT_FALSE(e.relocs_for(".ARM.exidx").empty());
  }
}

// --emit-relocs with --strip-all (found by fuzzing the command line: an
// internal error, the relocations naming symbols that have no .symtab
// entry): a warning, and neither kept relocations nor a symbol table.
TEST(ArmSymtab, EmittedRelocationsGiveWayToStripAll) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(
      dir, "a.c", "int g(int);\nint f(int x) { return g(x) + 1; }\nint v = 3;\n",
      harness::Target::thumb, {"-fPIC", "-mthumb"});
  ASSERT_FALSE(a.empty());
  for (const char* strip : {"-s", "--strip-all"}) {
    SCOPED_TRACE(strip);
    harness::Run_result r =
        harness::run({"jex.vantor", "-q", strip, "-shared", "-o", dir.file("s.so"), a});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "jex.vantor: warning: ignoring --emit-relocs with --strip-all\n");
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("s.so"));
    ASSERT_EQ(e.error(), "");
    for (const auto& s : e.sections()) {
      EXPECT_NE(s.name, ".symtab");
      EXPECT_NE(s.name, ".rel.text");
    }
  }
}

// Kept relocations against a global of a section the link leaves out
// (SHF_EXCLUDE) under --gc-sections or --icf, where sections are placed
// after the symbols are read (found by fuzzing links: an internal error,
// the symbol having no .symtab entry): as without those options, the
// symbol is undefined and the records name it.
TEST(ArmSymtab, EmittedRelocationsAgainstALeftOutSection) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(
      dir, "ex.c",
      "__asm__(\".section .left_out,\\\"ae\\\",%progbits\\n.globl gone\\ngone: .word 0\\n"
      ".text\\n\");\nextern int gone;\nint get(void) { return gone; }\n"
      "void _start(void) { get(); for (;;) {} }\n",
      harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(o.empty());
  std::string plain_err;
  std::vector<std::pair<unsigned, std::string>> plain_text;
  for (const char* collect : {"", "--gc-sections", "--icf=all"}) {
    SCOPED_TRACE(collect);
    std::vector<std::string> argv = {"jex.vantor", "--emit-relocs", "-o", dir.file("ex"), o};
    if (*collect != '\0') argv.push_back(collect);
    harness::Run_result r = harness::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    if (*collect == '\0') plain_err = r.err;
    EXPECT_EQ(r.err, plain_err);
    harness::Mini_elf e = harness::Mini_elf::load(dir.file("ex"));
    ASSERT_EQ(e.error(), "");
    std::optional<harness::Elf_symbol> gone = e.symbol("gone");
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->sym.st_shndx, elf::SHN_UNDEF);
    std::vector<std::pair<unsigned, std::string>> text;
    for (const harness::Elf_reloc& x : e.relocs_for(".text"))
      text.emplace_back(x.rel.r_type, x.symbol);
    if (*collect == '\0') plain_text = text;
    EXPECT_EQ(text, plain_text);
    EXPECT_NE(std::find_if(text.begin(), text.end(), [](const auto& x) { return x.second == "gone"; }),
              text.end());
  }
}

// Sections placed so that they pass the end of the 32-bit address space
// (found by fuzzing links: the later segments got no addresses and the
// link went on to an internal error): one message, no output.
TEST(ArmDamaged, SectionsPastTheEndOfTheAddressSpace) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(dir, "top.c", "int v = 1;\nint f(int x) { return x + v; }\n",
                                   harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(o.empty());
  for (const char* place : {"-Ttext=0xfffffff0", "--section-start=.text=0xfffffff0"}) {
    SCOPED_TRACE(place);
    harness::Run_result r = harness::run(
        {"jex.vantor", place, "--unresolved-symbols=ignore-all", "-o", dir.file("top"), o});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "jex.vantor: fatal error: the output's sections pass the end of the address space\n");
    EXPECT_FALSE(harness::file_exists(dir.file("top")));
  }
}

}  // namespace

// Inputs that reached internal errors: while the stubs were planned, a branch
// to a label of a section that is not allocated (its address comes only at
// the end), and code whose contents lie past the end of the file.
TEST(ArmDamaged, OddAndDamagedInputsAreNoInternalErrors) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string o = harness::compile(
      dir, "n.c",
      "__asm__(\".text\\n.globl _start\\n_start: bl far\\n b .\\n"
      ".section .note.x,\\\"\\\",%progbits\\nfar: bx lr\\n\");\n");
  ASSERT_FALSE(o.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("n"), o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  harness::Mini_elf in = harness::Mini_elf::load(o);
  ASSERT_EQ(in.error(), "");
  size_t text = 0;
  for (size_t i = 0; i < in.sections().size(); ++i)
    if (in.sections()[i].name == ".text") text = i;
  ASSERT_NE(text, 0u);
  std::string image = in.image();
  // sh_offset is the fifth word of a 32-bit section header.
  uint64_t at = in.header().e_shoff + text * elf::Sizes<32>::shdr + 16;
  elf::Little::w32(reinterpret_cast<unsigned char*>(&image[at]), 0x7fff0000u);
  std::string damaged = dir.write("past.o", image);
  r = harness::run({"jex.vantor", "-static", "-o", dir.file("past"), damaged});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("contents out of range"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;

  // Two output sections of one name (one holds thread-local data): each
  // keeps its own relocation section in -r and --emit-relocs output.
  std::string r1 = harness::compile(
      dir, "r1.c",
      "__asm__(\".globl _start\\n.text\\n_start: b .\\n"
      ".section foo,\\\"aw\\\",%progbits\\n.word _start\\n\");\n");
  std::string r2 = harness::compile(
      dir, "r2.c", "__asm__(\".section foo,\\\"awT\\\",%progbits\\n.word _start\\n\");\n");
  ASSERT_FALSE(r1.empty() || r2.empty());
  for (const char* kind : {"-r", "--emit-relocs"}) {
    SCOPED_TRACE(kind);
    r = harness::run({"jex.vantor", "-static", kind, "-o", dir.file("r.out"), r1, r2});
    EXPECT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("r.out"));
    ASSERT_EQ(out.error(), "");
    size_t relocation_sections = 0;
    for (const harness::Elf_section& sec : out.sections())
      if (sec.name == ".relfoo") ++relocation_sections;
    EXPECT_EQ(relocation_sections, 2u);
  }
}
