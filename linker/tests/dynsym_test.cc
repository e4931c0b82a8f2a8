// Symbol values that cross the border between an executable and its shared
// libraries (a library function whose address the executable takes, an
// absolute symbol a library exports), hidden script symbols, and the
// standard symbols the linker defines.  Checked by running the programs
// under qemu-arm (dynamic ones under the real loader) and by reading the
// tables back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

class Dynsym_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
    if (!harness::have_arm_sysroot()) GTEST_SKIP() << "no ARM C library";
  }

  std::string object(const std::string& name, const std::string& source,
                     const std::vector<std::string>& flags,
                     harness::Target target = harness::Target::arm) {
    return harness::compile(dir, name + ".c", source, target, flags);
  }

  harness::Run_result jex(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "jex.vantor");
    return harness::run(argv, {.env = {{"LC_ALL", "C"}}});
  }

  // A dynamic program of the C library's start files around `objects`.
  harness::Run_result link_program(const std::string& out, bool pie,
                                   const std::vector<std::string>& objects) {
    const std::string l = harness::arm_libdir();
    std::vector<std::string> argv = {"--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file(out)};
    if (pie) argv.push_back("-pie");
    argv.push_back(l + (pie ? "/Scrt1.o" : "/crt1.o"));
    argv.push_back(l + "/crti.o");
    argv.insert(argv.end(), objects.begin(), objects.end());
    for (const char* tail : {"/libc.so.6", "/libc_nonshared.a", "/crtn.o"})
      argv.push_back(l + tail);
    return jex(argv);
  }

  harness::Run_result run(const std::string& out) {
    harness::Run_options opts;
    opts.env["LD_LIBRARY_PATH"] = dir.path();
    return harness::run_arm({dir.file(out)}, opts);
  }
  // Where qemu-arm is there: the program exits 0 and prints `want`.
  void expect_runs(const std::string& out, const std::string& want) {
    if (!harness::have_qemu_arm()) return;
    harness::Run_result ran = run(out);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, want);
  }

  harness::Temp_dir dir;
};

// The executable takes the addresses of puts and of a library function by
// absolute code (MOVW/MOVT) and by a .data word, and calls both; the
// library takes the same addresses through its GOT.  Both must see one
// address: the executable's PLT entry, which its .dynsym entry announces.
TEST_F(Dynsym_test, FunctionAddressTakenInTheExecutableIsTheLibrarysToo) {
  std::string lib = object(
      "lib",
      "extern int puts(const char*);\n"
      "int libfn(int x) { return x + 1; }\n"
      "void *libfn_in_lib(void) { return (void*)&libfn; }\n"
      "void *puts_in_lib(void) { return (void*)&puts; }\n",
      {"-fPIC"});
  ASSERT_FALSE(lib.empty());
  harness::Run_result made = jex({"-shared", "-o", dir.file("libfp.so"), "-soname",
                                  "libfp.so", lib, harness::arm_libdir() + "/libc.so.6"});
  ASSERT_EQ(made.status, 0) << made.err;
  const char* main_source =
      "#include <stdio.h>\n"
      "int libfn(int);\nvoid *libfn_in_lib(void);\nvoid *puts_in_lib(void);\n"
      "void *words[] = { (void*)&libfn, (void*)&puts };\n"
      "int main(void) {\n"
      "  puts(\"called\");\n"
      "  void *code_libfn = (void*)&libfn, *code_puts = (void*)&puts;\n"
      "  int same = code_libfn == libfn_in_lib() && words[0] == libfn_in_lib() &&\n"
      "             code_puts == puts_in_lib() && words[1] == puts_in_lib();\n"
      "  printf(\"%d\\n\", libfn(41));\n"
      "  return same ? 42 : 1;\n"
      "}\n";
  struct Case {
    const char* label;
    harness::Target target;
    bool pie;
  } cases[] = {
      {"ARM executable", harness::Target::arm, false},
      {"Thumb executable", harness::Target::thumb, false},
      {"position-independent executable", harness::Target::arm, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string m = object(std::string("main-") + (c.pie ? "pie" : "exe") +
                               (c.target == harness::Target::thumb ? "-t" : ""),
                           main_source, {c.pie ? "-fPIE" : "-fno-pic"}, c.target);
    ASSERT_FALSE(m.empty());
    harness::Run_result r = link_program("fp", c.pie, {m, dir.file("libfp.so")});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("fp"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* plt = elf.section(".plt");
    ASSERT_NE(plt, nullptr);
    for (const char* name : {"libfn", "puts"}) {
      SCOPED_TRACE(name);
      auto s = elf.symbol(name, true);
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(s->sym.st_shndx, elf::SHN_UNDEF);
      EXPECT_GT(s->sym.st_value, plt->hdr.sh_addr) << "an entry after the PLT's header";
      EXPECT_LT(s->sym.st_value, plt->hdr.sh_addr + plt->hdr.sh_size);
    }
    // Only called: the loader binds it lazily, its .dynsym value stays 0.
    auto printf_sym = elf.symbol("printf", true);
    ASSERT_TRUE(printf_sym.has_value());
    EXPECT_EQ(printf_sym->sym.st_value, 0u);
    if (harness::have_qemu_arm()) {
      harness::Run_result ran = run("fp");
      EXPECT_EQ(ran.status, 42) << ran.out << ran.err;
      EXPECT_EQ(ran.out, "called\n42\n");
    }
  }
}

// A library's absolute symbols (one from --defsym, one set in its object)
// are numbers: the program takes them as they are, with no dynamic
// relocation where its code or data holds them.
TEST_F(Dynsym_test, AbsoluteSymbolOfASharedObject) {
  std::string lib = object(
      "abslib", "__asm__(\".globl abs_set\\n.set abs_set, 0x5678\\n\");\nint abslib_fn(void) { return 0; }\n",
      {"-fPIC"});
  ASSERT_FALSE(lib.empty());
  harness::Run_result made =
      jex({"-shared", "-o", dir.file("libabs.so"), "-soname", "libabs.so", lib, "--defsym",
           "abs_sym=0x1234"});
  ASSERT_EQ(made.status, 0) << made.err;
  {
    harness::Mini_elf so = harness::Mini_elf::load(dir.file("libabs.so"));
    for (const char* name : {"abs_sym", "abs_set"}) {
      auto s = so.symbol(name, true);
      ASSERT_TRUE(s.has_value()) << name;
      EXPECT_EQ(s->sym.st_shndx, elf::SHN_ABS) << name;
    }
  }
  const char* main_source =
      "#include <stdio.h>\n"
      "extern char abs_sym[], abs_set[];\n"
      "char *words[] = { abs_sym, abs_set };\n"
      "int main(void) {\n"
      "  printf(\"%#lx %#lx %#lx %#lx\\n\", (unsigned long)abs_sym, (unsigned long)words[0],\n"
      "         (unsigned long)abs_set, (unsigned long)words[1]);\n"
      "  return 0;\n"
      "}\n";
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "-pie" : "executable");
    std::string m = object(pie ? "absmain-pie" : "absmain", main_source,
                           {pie ? "-fPIE" : "-fno-pic"});
    ASSERT_FALSE(m.empty());
    harness::Run_result r = link_program("abs", pie, {m, dir.file("libabs.so")});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("abs"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* reldyn = elf.section(".rel.dyn");
    if (reldyn != nullptr) {
      for (const harness::Elf_reloc& rel : elf.relocs(reldyn - elf.sections().data())) {
        // Position-independent code reads them through the GOT, which the
        // loader may fill; nothing else is relocated against them.
        if (rel.symbol == "abs_sym" || rel.symbol == "abs_set") {
          EXPECT_TRUE(pie && rel.rel.r_type == elf::R_ARM_GLOB_DAT) << rel.symbol;
        }
      }
    }
    expect_runs("abs", "0x1234 0x1234 0x5678 0x5678\n");
  }
}

// HIDDEN and PROVIDE_HIDDEN assignments, and an assignment of a hidden
// symbol's name, which hands on its visibility, define symbols that stay in
// the output: written with local binding among the locals, kept out of
// .dynsym; a relocatable output keeps them global and hidden for the final
// link.
TEST_F(Dynsym_test, HiddenScriptSymbolsAreWrittenLocal) {
  std::string obj = object(
      "h",
      "extern char used_hidden[], provided[];\nint visible_data = 3;\n"
      "__attribute__((visibility(\"hidden\"))) int hidden_data = 4;\n"
      "void *pick(int i) { return i ? used_hidden : provided; }\n",
      {"-fPIC"});
  ASSERT_FALSE(obj.empty());
  std::string script = dir.file("h.t");
  harness::write_file(script,
                      "HIDDEN(used_hidden = 5);\nHIDDEN(unused_hidden = 6);\n"
                      "PROVIDE_HIDDEN(provided = 7);\nPROVIDE_HIDDEN(not_provided = 8);\n"
                      "plain = 9;\nalias_of_hidden = hidden_data;\n"
                      "alias_of_visible = visible_data;\n");
  struct Case {
    const char* label;
    std::vector<std::string> flags;
    bool local;
  } cases[] = {
      {"shared object", {"-shared"}, true},
      {"executable", {"-e", "pick"}, true},
      {"relocatable", {"-r"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = c.flags;
    for (const std::string& a : {std::string("-o"), dir.file("h.out"), obj, std::string("-T"), script})
      argv.push_back(a);
    harness::Run_result r = jex(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("h.out"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* symtab = elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    std::vector<harness::Elf_symbol> syms = elf.symbols();
    auto index_of = [&](const std::string& name) {
      for (size_t i = 0; i < syms.size(); ++i)
        if (syms[i].name == name) return static_cast<int>(i);
      return -1;
    };
    for (const char* name : {"used_hidden", "unused_hidden", "provided", "alias_of_hidden"}) {
      SCOPED_TRACE(name);
      int i = index_of(name);
      ASSERT_GE(i, 0);
      EXPECT_EQ(syms[i].sym.st_other & 3, elf::STV_HIDDEN);
      EXPECT_EQ(syms[i].sym.st_shndx == elf::SHN_ABS, strcmp(name, "alias_of_hidden") != 0);
      EXPECT_EQ(syms[i].bind(), c.local ? elf::STB_LOCAL : elf::STB_GLOBAL);
      EXPECT_EQ(static_cast<unsigned>(i) < symtab->hdr.sh_info, c.local)
          << "locals come before the first global";
      EXPECT_FALSE(elf.symbol(name, true).has_value()) << "not exported";
    }
    EXPECT_EQ(index_of("not_provided"), -1);
    for (const char* name : {"plain", "alias_of_visible"}) {
      SCOPED_TRACE(name);
      int i = index_of(name);
      ASSERT_GE(i, 0);
      EXPECT_EQ(syms[i].bind(), elf::STB_GLOBAL);
      EXPECT_GE(static_cast<unsigned>(i), symtab->hdr.sh_info);
      EXPECT_EQ(elf.symbol(name, true).has_value(), c.flags[0] == "-shared");
    }
  }
}

// A freestanding program that runs its .init_array through
// __init_array_start/_end, reads its own ELF header at __ehdr_start and
// checks where etext, _edata, __bss_start and _end (and their other names)
// lie around its code, data and bss, and finds a section of its own
// between __start_my_items and __stop_my_items.  A program that names none of them
// still gets _edata, __bss_start and _end, but not end, edata or etext.
TEST_F(Dynsym_test, StandardSymbolsOfAFreestandingProgram) {
  const char* source =
      "extern char __bss_start[], _edata[], _end[], etext[], _etext[], __etext[], end[],\n"
      "    edata[];\n"
      "extern const char __ehdr_start[], __executable_start[];\n"
      "typedef void (*fn)(void);\n"
      "extern fn __init_array_start[], __init_array_end[];\n"
      "static int counter;\n"
      "static void bump(void) { counter += 10; }\n"
      "__attribute__((section(\".init_array\"), used)) static fn entries[] = {bump, bump};\n"
      "char buffer[256];\nint data_word = 5;\n"
      "__attribute__((section(\"my_items\"), used)) static int items[] = {1, 2};\n"
      "extern int __start_my_items[], __stop_my_items[];\n"
      "typedef unsigned long A;\n"
      "static A volatile at[] = {(A)__bss_start, (A)_edata, (A)_end, (A)etext, (A)_etext,\n"
      "    (A)__etext, (A)end, (A)edata, (A)__ehdr_start, (A)__executable_start,\n"
      "    (A)__start_my_items, (A)__stop_my_items};\n"
      "static void leave(int code) {\n"
      "  register int r0 __asm__(\"r0\") = code;\n"
      "  register int r7 __asm__(\"r7\") = 1;\n"
      "  __asm__ volatile(\"svc #0\" :: \"r\"(r0), \"r\"(r7));\n"
      "  for (;;) {}\n"
      "}\n"
      "void _start(void) {\n"
      "  int r = 0;\n"
      "  for (fn *f = __init_array_start; f < __init_array_end; ++f) (*f)();\n"
      "  if (counter != 20) r |= 1;\n"
      "  if (!(__ehdr_start[0] == 0x7f && __ehdr_start[1] == 'E')) r |= 2;\n"
      "  if (at[8] != at[9]) r |= 4;\n"
      "  if (!(at[3] == at[4] && at[3] == at[5] && at[3] > (A)_start)) r |= 8;\n"
      "  if (!(at[1] == at[0] && at[1] == at[7] && at[6] == at[2])) r |= 16;\n"
      "  if (!((A)&data_word < at[1] && (A)buffer >= at[0] &&\n"
      "        (A)(buffer + sizeof buffer) <= at[2])) r |= 32;\n"
      "  if (at[11] - at[10] != sizeof items || __start_my_items[1] != 2) r |= 64;\n"
      "  leave(r ? r : 42);\n"
      "}\n";
  // The collection and the folding place the sections late: the symbols
  // around them come all the same.
  struct Row {
    const char* pic;
    const char* option;
  };
  for (Row row : {Row{"-fno-pic", nullptr}, Row{"-fPIC", nullptr}, Row{"-fno-pic", "--gc-sections"},
                  Row{"-fno-pic", "--icf=all"}}) {
    const char* pic = row.pic;
    SCOPED_TRACE(std::string(pic) + " " + (row.option != nullptr ? row.option : ""));
    std::string obj = object(std::string("std") + pic, source, {pic});
    ASSERT_FALSE(obj.empty());
    std::vector<std::string> argv = {"-o", dir.file("std"), obj};
    if (row.option != nullptr) argv.insert(argv.begin(), row.option);
    harness::Run_result r = jex(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("std"));
    ASSERT_EQ(elf.error(), "");
    auto init = elf.symbol("__init_array_start");
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(init->bind(), elf::STB_LOCAL) << "hidden";
    EXPECT_EQ(init->sym.st_value, elf.section(".init_array")->hdr.sh_addr);
    if (harness::have_qemu_arm()) {
      EXPECT_EQ(harness::run_arm({dir.file("std")}).status, 42);
    }
  }
  std::string quiet = object(
      "quiet", "int word = 1;\nint _start(void) { for (;;) {} }\n", {"-fno-pic"});
  ASSERT_FALSE(quiet.empty());
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared object" : "executable");
    std::vector<std::string> argv = {"-o", dir.file("quiet.out"), quiet};
    if (shared) argv.insert(argv.begin(), "-shared");
    harness::Run_result r = jex(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("quiet.out"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* data = elf.section(".data");
    ASSERT_NE(data, nullptr);
    // No bss: the three meet at the end of the writable segment.
    auto edata = elf.symbol("_edata");
    ASSERT_TRUE(edata.has_value());
    EXPECT_GE(edata->sym.st_value, data->hdr.sh_addr + data->hdr.sh_size);
    for (const char* name : {"_edata", "__bss_start", "_end"}) {
      SCOPED_TRACE(name);
      auto s = elf.symbol(name);
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(s->bind(), elf::STB_GLOBAL);
      EXPECT_EQ(s->sym.st_value, edata->sym.st_value);
      EXPECT_EQ(elf.symbol(name, true).has_value(), shared) << "exported by a shared object";
    }
    for (const char* name : {"end", "edata", "etext", "__ehdr_start", "__init_array_start"})
      EXPECT_FALSE(elf.symbol(name).has_value()) << name;
  }
}

// Globals defined in a section the layout leaves out (SHF_EXCLUDE),
// linked -shared with --gc-sections or --icf, where sections are placed
// after the symbols are read (found by fuzzing links: an internal error
// while a symbol's dynamic value was computed): as without those options,
// one nothing refers to has no .dynsym entry, and one called through the
// PLT is an undefined import that the PLT's relocation names.
TEST_F(Dynsym_test, SymbolOfAnExcludedSectionInACollectedSharedLink) {
  std::string o = object("ex",
                         "__asm__(\".section .left_out,\\\"axe\\\",%progbits\\n.globl gone\\n"
                         "gone: .word 0\\n.globl called\\n.type called,%function\\n"
                         "called: bx lr\\n.text\\n\");\n"
                         "int called(void);\n"
                         "int kept(void) { return called() + 1; }\n",
                         {"-fPIC"});
  ASSERT_FALSE(o.empty());
  std::string plain_err;
  const std::vector<std::vector<std::string>> collections = {
      {}, {"--gc-sections"}, {"--icf=all"}, {"--icf=all", "--gc-sections"}};
  for (const std::vector<std::string>& collect : collections) {
    SCOPED_TRACE(::testing::PrintToString(collect));
    std::vector<std::string> argv = {"-shared", "-o", dir.file("libex.so"), o};
    argv.insert(argv.end(), collect.begin(), collect.end());
    harness::Run_result r = jex(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    if (collect.empty()) plain_err = r.err;
    EXPECT_EQ(r.err, plain_err);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("libex.so"));
    ASSERT_EQ(elf.error(), "");
    bool kept = false;
    for (const harness::Elf_symbol& s : elf.symbols(true)) {
      EXPECT_NE(s.name, "gone");
      kept = kept || s.name == "kept";
    }
    EXPECT_TRUE(kept);
    std::optional<harness::Elf_symbol> called = elf.symbol("called", true);
    ASSERT_TRUE(called.has_value());
    EXPECT_EQ(called->sym.st_shndx, elf::SHN_UNDEF);
    const harness::Elf_section* rel_plt = elf.section(".rel.plt");
    ASSERT_NE(rel_plt, nullptr);
    std::vector<harness::Elf_reloc> slots = elf.relocs(rel_plt - elf.sections().data());
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].rel.r_type, unsigned{elf::R_ARM_JUMP_SLOT});
    EXPECT_EQ(slots[0].symbol, "called");
  }
}

// A version script of a shared object: its named version is the object's
// own (no "undefined version" error), the names it lists global carry it,
// and `local: *` makes local everything else, the linker's own symbols
// (_end, a --defsym) too.  A program linked against it needs that version
// and runs.
TEST_F(Dynsym_test, VersionScriptOfASharedObject) {
  std::string lib = object("vlib", "int vfn(void) { return 7; }\nint hidden_too(void) { return 1; }\n",
                           {"-fPIC"});
  ASSERT_FALSE(lib.empty());
  struct Case {
    const char* script;
    bool versioned;
  } cases[] = {
      {"V1 { global: vfn; vdef; local: *; };\n", true},
      {"{ global: vfn; vdef; local: *; };\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string map = dir.file("v.map");
    harness::write_file(map, c.script);
    std::string so = dir.file("libv.so");
    harness::Run_result made = jex({"-shared", "-o", so, "-soname", "libv.so", lib,
                                    "--version-script", map, "--defsym", "vdef=3"});
    ASSERT_EQ(made.status, 0) << made.err;
    harness::Mini_elf elf = harness::Mini_elf::load(so);
    ASSERT_EQ(elf.error(), "");
    std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
    std::vector<std::string> names;
    for (size_t i = 1; i < dynsyms.size(); ++i) names.push_back(dynsyms[i].name);
    std::vector<std::string> expected = {"vdef", "vfn"};
    if (c.versioned) expected.push_back("V1");
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "only the global names are exported";
    for (const char* name : {"_end", "_edata", "__bss_start", "hidden_too"}) {
      auto s = elf.symbol(name);
      ASSERT_TRUE(s.has_value()) << name;
      EXPECT_EQ(s->bind(), elf::STB_LOCAL) << name;
    }
    const harness::Elf_section* versym = elf.section(".zov.version");
    ASSERT_EQ(versym != nullptr, c.versioned);
    if (c.versioned) {
      ASSERT_EQ(versym->data.size(), 2 * dynsyms.size());
      for (size_t i = 1; i < dynsyms.size(); ++i) {
        unsigned v = elf::Little::r16(reinterpret_cast<const unsigned char*>(versym->data.data()) + 2 * i);
        EXPECT_EQ(v, 2u) << dynsyms[i].name << ": V1 follows the base version";
      }
    }
    std::string m = object("vmain",
                           "#include <stdio.h>\nint vfn(void);\nextern char vdef[];\n"
                           "int main(void) { printf(\"%d %p\\n\", vfn(), (void*)vdef); return 0; }\n",
                           {"-fno-pic"});
    ASSERT_FALSE(m.empty());
    harness::Run_result r = link_program("vprog", false, {m, so});
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.versioned) {
      const harness::Elf_section* dynstr = harness::Mini_elf::load(dir.file("vprog")).section(".dynstr");
      ASSERT_NE(dynstr, nullptr);
      EXPECT_NE(dynstr->data.find(std::string("\0V1\0", 4)), std::string::npos) << "V1 is needed";
    }
    expect_runs("vprog", "7 0x3\n");
  }
}

// --strip-all leaves no global in .symtab, --retain-symbols-file only the
// names it lists; .dynsym keeps what the loader needs either way.
TEST_F(Dynsym_test, SymtabFiltersLeaveDynsymAlone) {
  std::string m = object("filter",
                         "#include <stdio.h>\nint kept_data = 1, dropped_data = 2;\n"
                         "int main(void) { puts(\"hi\"); return kept_data + dropped_data - 3; }\n",
                         {"-fno-pic"});
  ASSERT_FALSE(m.empty());
  std::string list = dir.file("keep.txt");
  harness::write_file(list, "main\nkept_data\nnot_there\n");
  struct Case {
    const char* label;
    std::vector<std::string> flags;
    std::vector<std::string> globals;  // in .symtab, sorted
  } cases[] = {
      {"strip-all", {"--strip-all"}, {}},
      {"retain-symbols-file", {"--retain-symbols-file", list}, {"kept_data", "main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> objects = c.flags;
    objects.push_back(m);
    harness::Run_result r = link_program("filtered", false, objects);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("filtered"));
    ASSERT_EQ(elf.error(), "");
    std::vector<std::string> globals;
    for (const harness::Elf_symbol& s : elf.symbols())
      if (s.bind() != elf::STB_LOCAL) globals.push_back(s.name);
    std::sort(globals.begin(), globals.end());
    EXPECT_EQ(globals, c.globals);
    EXPECT_TRUE(elf.symbol("puts", true).has_value());
    expect_runs("filtered", "hi\n");
  }
}

// A relocatable output keeps in .symtab the names the list gives and the
// symbols its relocations name, locals and globals, defined or not; the
// rest (unlisted_fn, the file and mapping symbols) go.  The output then links into a program that runs.
TEST_F(Dynsym_test, RetainedSymbolsOfARelocatableOutput) {
  std::string part = object("part",
                            "int used_data = 4, unlisted_data = 6;\n"
                            "extern int elsewhere;\n"
                            "static __attribute__((noinline)) int local_fn(int x) { return x + 1; }\n"
                            "int listed_fn(void) { return local_fn(used_data) + elsewhere; }\n"
                            "int unlisted_fn(void) { return unlisted_data; }\n",
                            {"-fno-pic", "-O0"});
  std::string m = object("main",
                         "#include <stdio.h>\nint elsewhere = 2; int listed_fn(void);\n"
                         "int main(void) { printf(\"%d\\n\", listed_fn()); return 0; }\n",
                         {"-fno-pic"});
  ASSERT_FALSE(part.empty() || m.empty());
  std::string list = dir.file("keep.txt");
  harness::write_file(list, "listed_fn\nnot_there\n");
  harness::Run_result r =
      jex({"-r", "--retain-symbols-file", list, "-o", dir.file("part.r.o"), part});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("part.r.o"));
  ASSERT_EQ(elf.error(), "");
  std::vector<std::string> globals, locals;
  for (const harness::Elf_symbol& s : elf.symbols()) {
    if (s.name.empty() || s.type() == elf::STT_SECTION) continue;
    (s.bind() == elf::STB_LOCAL ? locals : globals).push_back(s.name);
  }
  std::sort(globals.begin(), globals.end());
  // unlisted_data stays for the code of unlisted_fn, which stays too.
  EXPECT_EQ(globals,
            (std::vector<std::string>{"elsewhere", "listed_fn", "unlisted_data", "used_data"}));
  EXPECT_EQ(locals, std::vector<std::string>{"local_fn"});
  r = link_program("retained", false, {m, dir.file("part.r.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_runs("retained", "7\n");
}

// --just-symbols takes the symbols of an object or of a dynamic program
// (whose dynamic relocation sections apply to no section) as absolute
// values, and nothing else of it.
TEST_F(Dynsym_test, JustSymbolsOfObjectsAndPrograms) {
  std::string m = object("jsmain",
                         "#include <stdio.h>\nint shared_value = 5;\n"
                         "int main(void) { printf(\"%d\\n\", shared_value); return 0; }\n",
                         {"-fno-pic"});
  std::string user = object("jsuser",
                            "extern int shared_value;\nint *where(void) { return &shared_value; }\n",
                            {"-fno-pic"});
  ASSERT_FALSE(m.empty() || user.empty());
  harness::Run_result r = link_program("jsprog", false, {m});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf prog = harness::Mini_elf::load(dir.file("jsprog"));
  ASSERT_EQ(prog.error(), "");
  ASSERT_NE(prog.section(".rel.dyn"), nullptr);
  std::optional<harness::Elf_symbol> in_prog = prog.symbol("shared_value");
  ASSERT_TRUE(in_prog.has_value());
  for (const std::string& input : {m, dir.file("jsprog")}) {
    SCOPED_TRACE(input);
    r = jex({"-e", "where", "-o", dir.file("js.out"), "--just-symbols", input, user});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("js.out"));
    ASSERT_EQ(out.error(), "");
    std::optional<harness::Elf_symbol> s = out.symbol("shared_value");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->sym.st_shndx, elf::SHN_ABS);
    if (input == m) EXPECT_EQ(s->sym.st_value, 0u);
    else EXPECT_EQ(s->sym.st_value, in_prog->sym.st_value);
    EXPECT_EQ(out.section(".data"), nullptr) << "the input's sections are not placed";
  }
}

}  // namespace
