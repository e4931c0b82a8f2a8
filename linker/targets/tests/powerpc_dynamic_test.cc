// Dynamic PowerPC programs, 64-bit ELFv2 and ELFv1 (function descriptors)
// and 32-bit, against the ppc64el, ppc64 and powerpc C libraries: calls
// through the PLT (with the TOC restored after them, bound at start-up or
// lazily), a callback passed to the library, a function pointer to a
// library function in data, and a weak undefined call in the start files;
// a shared library of ours used by a program and a position-independent
// program of ours, with thread-local variables of every access model;
// run under qemu-ppc64le, qemu-ppc64 and qemu-ppc.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

struct Flavour {
  const char* name;
  harness::Target target;
  const char* sysroot;
  const char* loader;
  const char* qemu;
};

const Flavour flavours[] = {
    {"ELFv2", harness::Target::powerpc64le, "/usr/powerpc64le-linux-gnu", "/lib64/ld64.so.2",
     "qemu-ppc64le"},
    {"ELFv1", harness::Target::powerpc64, "/usr/powerpc64-linux-gnu", "/lib64/ld64.so.1",
     "qemu-ppc64"},
    {"32-bit", harness::Target::powerpc, "/usr/powerpc-linux-gnu", "/lib/ld.so.1", "qemu-ppc"},
};

bool have_qemu(const char* name) {
  return harness::run({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}).status ==
         0;
}

// The value of the first entry of .dynamic with this tag (0 for none).
uint64_t dynamic_value(const harness::Mini_elf& elf, int64_t tag) {
  const harness::Elf_section* dyn = elf.section(".dynamic");
  if (dyn == nullptr) return 0;
  const unsigned word = elf.header().e_machine == 20 ? 4 : 8;
  auto read = [&](const unsigned char* p) -> int64_t {
    if (word == 4)
      return static_cast<int32_t>(elf.big_endian() ? elf::Endian<true>::r32(p)
                                                   : elf::Endian<false>::r32(p));
    return static_cast<int64_t>(elf.big_endian() ? elf::Endian<true>::r64(p)
                                                 : elf::Endian<false>::r64(p));
  };
  for (size_t i = 0; i + 2 * word <= dyn->data.size(); i += 2 * word) {
    const auto* p = reinterpret_cast<const unsigned char*>(dyn->data.data()) + i;
    if (read(p) == tag) return static_cast<uint64_t>(read(p + word));
  }
  return 0;
}

// Whether the dynamic relocations hold one of this type against the symbol.
bool has_dynamic_reloc(const harness::Mini_elf& elf, unsigned type, const std::string& symbol) {
  for (size_t i = 0; i < elf.sections().size(); ++i) {
    if (elf.sections()[i].name != ".rela.dyn") continue;
    for (const harness::Elf_reloc& r : elf.relocs(i))
      if (r.rel.r_type == type && r.symbol == symbol) return true;
  }
  return false;
}

bool can_link(const Flavour& f) {
  return harness::have_clang() && harness::file_exists(std::string(f.sysroot) + "/lib/crt1.o");
}

const char hello_c[] =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
    "int (*pf)(const char*, ...) = printf;\n"
    "int main(void) {\n"
    "  int v[] = {3, 1, 2};\n"
    "  qsort(v, 3, sizeof v[0], cmp);\n"
    "  pf(\"sorted %d %d %d\\n\", v[0], v[1], v[2]);\n"
    "  printf(\"hello %s\\n\", \"world\");\n"
    "  return 0;\n"
    "}\n";

TEST(PowerpcDynamic, ProgramAgainstTheCLibraryRuns) {
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (!can_link(f)) continue;
    harness::Temp_dir dir;
    std::string s = f.sysroot;
    std::string obj =
        harness::compile(dir, "hello.c", hello_c, f.target, {"-isystem", s + "/include"});
    ASSERT_FALSE(obj.empty());
    // Bound at start-up, and lazily: then the loader points the PLT
    // entries at the glink code, which the dynamic section names (32-bit:
    // the GOT, whose header the glink code reads), and binds each on its
    // first call.  With --plt-align=6 each 64-bit stub takes a slot of 64
    // bytes on a boundary of 64; 32 or more is refused.
    const bool is64 = f.target != harness::Target::powerpc;
    for (const char* mode : {"now", "lazy", "aligned"}) {
      const bool now = strcmp(mode, "lazy") != 0, aligned = strcmp(mode, "aligned") == 0;
      if (aligned && !is64) continue;
      std::string prog = dir.file(mode);
      std::vector<std::string> argv = {"jex.vantor", std::string("--dynamic-linker=") + f.loader,
                                       "-o", prog};
      if (now) argv.insert(argv.end(), {"-z", "now"});
      if (aligned) argv.push_back("--plt-align=6");
      argv.insert(argv.end(), {s + "/lib/crt1.o", s + "/lib/crti.o", obj, "-L" + s + "/lib",
                               "-lc", s + "/lib/crtn.o"});
      if (aligned) {
        std::vector<std::string> too_far = argv;
        too_far.push_back("--plt-align=32");
        harness::Run_result bad = harness::run(too_far);
        EXPECT_NE(bad.status, 0);
        EXPECT_NE(bad.err.find("--plt-align=32: stubs cannot be aligned"), std::string::npos)
            << bad.err;
        EXPECT_FALSE(harness::file_exists(prog));
      }
      harness::Run_result r = harness::run(argv);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf elf = harness::Mini_elf::load(prog);
      ASSERT_TRUE(elf.error().empty()) << elf.error();
      EXPECT_NE(elf.section(".rela.plt"), nullptr);
      // The calls to the library go through stubs that carry their symbols:
      // local hidden names of their instructions (ELFv2 five, ELFv1 seven,
      // 32-bit four).
      int plt_call_symbols = 0;
      const uint64_t slot = aligned ? 64 : is64 ? 32 : 16;
      const uint64_t code = f.target == harness::Target::powerpc64le ? 20 : is64 ? 28 : 16;
      for (const harness::Elf_symbol& sym : elf.symbols()) {
        if (sym.name.find(".plt_call.") == std::string::npos) continue;
        ++plt_call_symbols;
        EXPECT_EQ(sym.sym.st_value % slot, 0u) << sym.name << " " << std::hex << sym.sym.st_value;
        EXPECT_EQ(sym.sym.st_size, code) << sym.name;
        EXPECT_EQ(sym.type(), elf::STT_NOTYPE) << sym.name;
        EXPECT_EQ(sym.bind(), elf::STB_LOCAL) << sym.name;
        EXPECT_EQ(sym.sym.st_other & 3, elf::STV_HIDDEN) << sym.name;
      }
      // The lazy-binding resolver of the glink code is named too.
      auto resolver = elf.symbol("__glink_PLTresolve");
      ASSERT_TRUE(resolver.has_value());
      EXPECT_EQ(resolver->sym.st_size, is64 ? 56u : 64u);
      EXPECT_EQ(resolver->bind(), elf::STB_LOCAL);
      if (is64) {
        EXPECT_EQ(resolver->sym.st_value, dynamic_value(elf, 0x70000000) - 24);
      } else {
        auto glink_start = elf.symbol("__glink");
        ASSERT_TRUE(glink_start.has_value());
        EXPECT_GT(resolver->sym.st_value, glink_start->sym.st_value);
      }
      EXPECT_GE(plt_call_symbols, 3);  // printf, qsort, __libc_start_main
      const harness::Elf_section* glink = nullptr;
      uint64_t glink_tag = dynamic_value(elf, 0x70000000);
      const char* tagged = f.target == harness::Target::powerpc ? ".got" : ".text";
      for (const harness::Elf_section& sec : elf.sections())
        if (sec.name == tagged && glink_tag >= sec.hdr.sh_addr &&
            glink_tag < sec.hdr.sh_addr + sec.hdr.sh_size)
          glink = &sec;
      EXPECT_NE(glink, nullptr) << std::hex << glink_tag;
      if (!have_qemu(f.qemu)) continue;
      harness::Run_options opts;
      opts.timeout = 30;
      r = harness::run({f.qemu, "-L", s, prog}, opts);
      EXPECT_EQ(r.status, 0) << prog << "\n" << r.err;
      EXPECT_EQ(r.out, "sorted 1 2 3\nhello world\n") << prog;
    }
  }
}


// A shared library with its own data, callbacks into the program, a call
// to one of its own (preemptible) functions, and thread-local variables
// of the general dynamic, local dynamic and initial exec models.  Each
// has an IFUNC: the program's own binds through its IPLT entry, the
// library's (which another module could override) through the PLT.  A
// function's address is one in both (ELFv2 absolute code: the program's
// global entry stub, which its dynamic symbol gives the library).  The
// program reads the library's data and TLS and has TLS of its own: built
// as position-independent code its general and local dynamic accesses
// become initial and local exec; built as absolute code it uses initial
// and local exec directly.
const char lib_c[] =
    "#include <stdio.h>\n"
    "int lib_counter = 7;\n"
    "__thread int lib_tls = 11;\n"
    "static __thread int lib_local = 13;\n"
    "__attribute__((tls_model(\"initial-exec\"))) __thread int lib_ie = 17;\n"
    "__attribute__((noinline)) int lib_twice(int x) { return 2 * x; }\n"
    "int lib_value(void) { lib_local += 1; return lib_counter + lib_tls + lib_local + lib_ie; }\n"
    "static int three(void) { return 3; }\n"
    "static void* pick3(void) { return (void*)three; }\n"
    "int lib_ifunc(void) __attribute__((ifunc(\"pick3\")));\n"
    "void* lib_printf(void) { return (void*)printf; }\n"
    "int lib_apply(int (*f)(int), int x) {\n"
    "  printf(\"apply %d\\n\", x);\n"
    "  return f(lib_twice(x)) + lib_value();\n"
    "}\n";
const char prog_c[] =
    "#include <stdio.h>\n"
    "extern int lib_counter;\n"
    "extern __thread int lib_tls;\n"
    "extern __attribute__((tls_model(\"initial-exec\"))) __thread int lib_ie;\n"
    "int lib_value(void);\n"
    "int lib_apply(int (*f)(int), int x);\n"
    "__thread int prog_tls = 5;\n"
    "static __thread int prog_local = 3;\n"
    "static int cb(int x) { return x + 100 + prog_tls; }\n"
    "static int two(void) { return 2; }\n"
    "static void* pick(void) { return (void*)two; }\n"
    "int get(void) __attribute__((ifunc(\"pick\")));\n"
    "int lib_ifunc(void);\n"
    "void* lib_printf(void);\n"
    "int main(void) {\n"
    "  lib_tls += 1; lib_ie += 2; prog_local += prog_tls; lib_counter += 1;\n"
    "  int a = lib_apply(cb, 4);\n"
    "  printf(\"%d %d %d %d %d %d\\n\", a, lib_value(), prog_local, lib_tls + lib_ie,\n"
    "         10 * get() + lib_ifunc(), lib_printf() == (void*)printf);\n"
    "  return 0;\n"
    "}\n";

TEST(PowerpcDynamic, SharedLibraryOfOursWithTlsRuns) {
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (!can_link(f)) continue;
    harness::Temp_dir dir;
    std::string s = f.sysroot;
    std::vector<std::string> pic = {"-isystem", s + "/include", "-fPIC"};
    std::vector<std::string> abs = {"-isystem", s + "/include", "-fno-pic"};
    std::string lib_o = harness::compile(dir, "lib.c", lib_c, f.target, pic);
    std::string pic_o = harness::compile(dir, "prog.c", prog_c, f.target, pic);
    std::string abs_o = harness::compile(dir, "prog_abs.c", prog_c, f.target, abs);
    ASSERT_FALSE(lib_o.empty() || pic_o.empty() || abs_o.empty());
    std::string lib = dir.file("libours.so");
    harness::Run_result r =
        harness::run({"jex.vantor", "-shared", "-soname", "libours.so", "-o", lib, lib_o,
                      "-L" + s + "/lib", "-lc"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf lib_elf = harness::Mini_elf::load(lib);
    ASSERT_TRUE(lib_elf.error().empty()) << lib_elf.error();
    EXPECT_EQ(lib_elf.header().e_type, 3);
    for (const char* name : {"lib_apply", "lib_value", "lib_counter", "lib_tls"})
      EXPECT_TRUE(lib_elf.symbol(name, true).has_value()) << name;
    // General dynamic access keeps its module and offset pair, initial
    // exec its TP-relative word (the numbers are those of both ABIs).
    EXPECT_TRUE(has_dynamic_reloc(lib_elf, 68, "lib_tls"));  // DTPMOD
    EXPECT_TRUE(has_dynamic_reloc(lib_elf, 78, "lib_tls"));  // DTPREL
    EXPECT_TRUE(has_dynamic_reloc(lib_elf, 73, "lib_ie"));   // TPREL
    struct Variant {
      const char* name;
      std::string object;
      std::vector<std::string> flags;
      const char* start;
    } variants[] = {
        {"pic", pic_o, {"-z", "now"}, "crt1.o"},
        {"absolute", abs_o, {"-z", "now"}, "crt1.o"},
        {"pie", pic_o, {"-pie", "-z", "now"}, "Scrt1.o"},
        {"lazy", abs_o, {}, "crt1.o"},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      std::string prog = dir.file(std::string("prog_") + v.name);
      std::vector<std::string> argv = {"jex.vantor", std::string("--dynamic-linker=") + f.loader,
                                       "-rpath", dir.path(), "-o", prog};
      argv.insert(argv.end(), v.flags.begin(), v.flags.end());
      argv.insert(argv.end(), {s + "/lib/" + v.start, s + "/lib/crti.o", v.object, lib,
                               "-L" + s + "/lib", "-lc", s + "/lib/crtn.o"});
      r = harness::run(argv);
      ASSERT_EQ(r.status, 0) << r.err;
      // With threads the scan passes over what it need not look at: the
      // output is the same.
      std::vector<std::string> threaded = argv;
      threaded[5] = prog + ".threads";
      threaded.push_back("--threads");
      r = harness::run(threaded);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(harness::read_file(threaded[5]) == harness::read_file(prog));
      harness::Mini_elf elf = harness::Mini_elf::load(prog);
      ASSERT_TRUE(elf.error().empty()) << elf.error();
      // The program's general dynamic access to the library's variable
      // became initial exec; 32-bit absolute code copies the library's data.
      EXPECT_TRUE(has_dynamic_reloc(elf, 73, "lib_tls"));
      if (f.target == harness::Target::powerpc && v.object == abs_o)
        EXPECT_TRUE(has_dynamic_reloc(elf, 19, "lib_counter"));  // COPY
      if (!have_qemu(f.qemu)) continue;
      harness::Run_options opts;
      opts.timeout = 30;
      r = harness::run({f.qemu, "-L", s, prog}, opts);
      EXPECT_EQ(r.status, 0) << r.err;
      // lib_apply(cb, 4): cb(8) = 113, plus lib_value() = 8 + 12 + 14 + 19.
      EXPECT_EQ(r.out, "apply 4\n166 54 8 31 23 1\n");
    }
  }
}


// IFUNCs of a program and of a library, a local one and a global one
// each (the local one is defined in assembly: the compiler makes a global
// symbol of a static function's ifunc attribute), reached by every kind of
// reference: called directly, through a
// pointer in data, through an address the code takes and through a GOT
// word (a GOT-relative load written in assembly), all of which must give
// the same address; and a local IFUNC passed to the C library as qsort's
// comparator, which the library calls with its own TOC pointer.  Linked
// statically against the C library's archive (whose start code applies
// the IPLT relocations), dynamically, and as a position-independent
// program, from absolute and from position-independent code.  ELFv1
// absolute code takes a function's address TOC-relatively, which no
// address the link knows can serve for an IFUNC: refused.
const char ifunc_c[] =
    "#define CAT2(a, b) a##b\n"
    "#define CAT(a, b) CAT2(a, b)\n"
    "#define N(x) CAT(PREFIX, x)\n"
    "#define STR2(x) #x\n"
    "#define STR(x) STR2(x)\n"
    "int N(mode) = 1;\n"
    "static __attribute__((noinline, used)) int one(void) { return 1; }\n"
    "static __attribute__((noinline, used)) int two(void) { return 2; }\n"
    "static __attribute__((used)) void* pick(void) { return N(mode) ? (void*)two : (void*)one; }\n"
    "__asm__(\".type sget,@gnu_indirect_function\\n.set sget,pick\");\n"
    "int sget(void);\n"
    "int N(gget)(void) __attribute__((ifunc(\"pick\")));\n"
    "int (*N(psget))(void) = sget;\n"
    "int (*N(pgget))(void) = N(gget);\n"
    "static __attribute__((noinline)) void* code_sget(void) { return (void*)sget; }\n"
    "static __attribute__((noinline)) void* code_gget(void) { return (void*)N(gget); }\n"
    "#ifdef __powerpc64__\n"
    "#define GOT_LOAD(sym) __asm__(\"addis %0,2,\" sym \"@got@ha\\n\\tld %0,\" sym \"@got@l(%0)\" \\\n"
    "                              : \"=b\"(r))\n"
    "#else\n"
    "#define GOT_LOAD(sym) __asm__(\"mflr 0\\n\\tbcl 20,31,1f\\n1:\\tmflr %0\\n\\tmtlr 0\\n\\t\" \\\n"
    "    \"addis %0,%0,_GLOBAL_OFFSET_TABLE_-1b@ha\\n\\taddi %0,%0,_GLOBAL_OFFSET_TABLE_-1b@l\\n\\t\" \\\n"
    "    \"lwz %0,\" sym \"@got(%0)\" : \"=b\"(r) :: \"r0\", \"lr\")\n"
    "#endif\n"
    "static __attribute__((noinline)) void* got_sget(void) { void* r; GOT_LOAD(\"sget\"); return r; }\n"
    "static __attribute__((noinline)) void* got_gget(void) {\n"
    "  void* r; GOT_LOAD(STR(N(gget))); return r;\n"
    "}\n"
    "int N(ifunc_ok)(void) {\n"
    "  return sget() == 2 && N(gget)() == 2 && N(psget)() == 2 && N(psget) == sget &&\n"
    "         N(pgget) == N(gget) && code_sget() == (void*)sget && got_sget() == (void*)sget &&\n"
    "         code_gget() == (void*)N(gget) && got_gget() == (void*)N(gget) &&\n"
    "         ((int (*)(void))got_sget())() == 2;\n"
    "}\n";
const char ifunc_main_c[] =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "int prog_ifunc_ok(void);\n"
    "int lib_ifunc_ok(void);\n"
    "static __attribute__((used)) int ascending(const void* a, const void* b) {\n"
    "  return *(const int*)a - *(const int*)b;\n"
    "}\n"
    "static __attribute__((used)) void* pick_cmp(void) { return (void*)ascending; }\n"
    "__asm__(\".type cmp,@gnu_indirect_function\\n.set cmp,pick_cmp\");\n"
    "int cmp(const void*, const void*);\n"
    "int main(void) {\n"
    "  int v[3] = {3, 1, 2};\n"
    "  qsort(v, 3, sizeof v[0], cmp);\n"
    "  printf(\"%d %d %d %d %d\\n\", v[0], v[1], v[2], prog_ifunc_ok(), lib_ifunc_ok());\n"
    "  return 0;\n"
    "}\n";

TEST(PowerpcDynamic, IfuncsRunThroughEveryReference) {
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (!can_link(f)) continue;
    harness::Temp_dir dir;
    const std::string s = f.sysroot;
    const bool elfv1 = f.target == harness::Target::powerpc64;
    auto compile = [&](const char* name, const char* source, const char* model,
                       const char* prefix) {
      std::vector<std::string> flags = {"-isystem", s + "/include", model};
      if (prefix != nullptr) flags.push_back(std::string("-DPREFIX=") + prefix);
      return harness::compile(dir, std::string(model + 1) + "_" + name, source, f.target, flags);
    };
    const std::string lib_o = compile("lib.c", ifunc_c, "-fPIC", "lib_");
    ASSERT_FALSE(lib_o.empty());
    std::string lib = dir.file("libifunc.so");
    harness::Run_result r = harness::run(
        {"jex.vantor", "-shared", "-soname", "libifunc.so", "-o", lib, lib_o});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Variant {
      const char* name;
      const char* model;
      std::vector<std::string> flags;
      const char* start;
    } variants[] = {
        {"static", "-fno-pic", {"-static"}, "crt1.o"},
        {"static pic", "-fPIC", {"-static"}, "crt1.o"},
        {"absolute", "-fno-pic", {"-z", "now"}, "crt1.o"},
        {"pic", "-fPIC", {}, "crt1.o"},
        {"pie", "-fPIC", {"-pie", "-z", "now"}, "Scrt1.o"},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      const bool is_static = !v.flags.empty() && v.flags[0] == "-static";
      const std::string main_o = compile("main.c", ifunc_main_c, v.model, nullptr);
      const std::string prog_o = compile("prog.c", ifunc_c, v.model, "prog_");
      ASSERT_FALSE(main_o.empty() || prog_o.empty());
      std::string prog = dir.file("prog" + std::to_string(&v - variants));
      std::vector<std::string> argv = {"jex.vantor", std::string("--dynamic-linker=") + f.loader,
                                       "-rpath", dir.path(), "-o", prog};
      argv.insert(argv.end(), v.flags.begin(), v.flags.end());
      argv.insert(argv.end(), {s + "/lib/" + v.start, s + "/lib/crti.o", main_o, prog_o,
                               is_static ? lib_o : lib, "-L" + s + "/lib", "--start-group", "-lc",
                               "--end-group", s + "/lib/crtn.o"});
      r = harness::run(argv);
      if (elfv1 && std::string(v.model) == "-fno-pic") {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("unsupported reloc 50 for IFUNC symbol"), std::string::npos)
            << r.err;
        EXPECT_FALSE(harness::file_exists(prog));
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      if (!have_qemu(f.qemu)) continue;
      harness::Run_options opts;
      opts.timeout = 30;
      r = harness::run({f.qemu, "-L", s, prog}, opts);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "1 2 3 1 1\n");
    }
  }
}


// A position-independent 64-bit program whose code calls a function
// placed 128 MiB away and one in another output section close by: the
// far call's long-branch stub loads its destination from the branch
// lookup table, which the loader fills from the table's one RELATIVE
// relocation; the near stub is a branch and has no entry.
TEST(PowerpcDynamic, FarCallsOfPositionIndependentCodeLoadTheirDestination) {
  const char main_c[] =
      "#include <stdio.h>\n"
      "int far_add(int);\n"
      "int near_add(int);\n"
      "int counter = 5;\n"
      "int main(void) { printf(\"%d %d\\n\", far_add(37), near_add(1)); return 0; }\n";
  const char far_c[] =
      "extern int counter;\n"
      "__attribute__((section(\"far_code\"), noinline)) int far_add(int x) {\n"
      "  return x + counter;\n"
      "}\n"
      "__attribute__((section(\"near_code\"), noinline)) int near_add(int x) {\n"
      "  return x + 2 * counter;\n"
      "}\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (f.target == harness::Target::powerpc || !can_link(f)) continue;
    harness::Temp_dir dir;
    const std::string s = f.sysroot;
    std::vector<std::string> flags = {"-isystem", s + "/include", "-fPIC"};
    std::string main_o = harness::compile(dir, "main.c", main_c, f.target, flags);
    std::string far_o = harness::compile(dir, "far.c", far_c, f.target, flags);
    ASSERT_FALSE(main_o.empty() || far_o.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = harness::run(
        {"jex.vantor", "-pie", "-z", "now", std::string("--dynamic-linker=") + f.loader,
         "--section-start=.text=0x10000000", "--section-start=far_code=0x18000000", "-o", prog,
         s + "/lib/Scrt1.o", s + "/lib/crti.o", main_o, far_o, "-L" + s + "/lib", "-lc",
         s + "/lib/crtn.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* table = elf.section(".branch_lt");
    std::optional<harness::Elf_symbol> far = elf.symbol("far_add");
    ASSERT_TRUE(table != nullptr && far);
    EXPECT_EQ(table->hdr.sh_size, 8u);
    int in_table = 0;
    for (size_t i = 0; i < elf.sections().size(); ++i) {
      if (elf.sections()[i].name != ".rela.dyn") continue;
      for (const harness::Elf_reloc& rel : elf.relocs(i)) {
        if (rel.rel.r_offset < table->hdr.sh_addr ||
            rel.rel.r_offset >= table->hdr.sh_addr + table->hdr.sh_size)
          continue;
        ++in_table;
        EXPECT_EQ(rel.rel.r_type, 22u);  // RELATIVE
        // The code of far_add (ELFv2: its local entry; ELFv1: the code its
        // descriptor names, which lies in the far section too).
        EXPECT_GE(static_cast<uint64_t>(rel.rel.r_addend), 0x18000000u);
        EXPECT_LT(static_cast<uint64_t>(rel.rel.r_addend), 0x18001000u);
      }
    }
    EXPECT_EQ(in_table, 1);
    if (!have_qemu(f.qemu)) continue;
    harness::Run_options opts;
    opts.timeout = 30;
    r = harness::run({f.qemu, "-L", s, prog}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "42 11\n");
  }
}


// A static program against the C library, with --gc-sections: its output
// is flushed at exit by a function that only a list between the start and
// stop symbols of its section names, and (ELFv1) its string functions are
// IFUNCs whose descriptors name their resolvers.
TEST(PowerpcDynamic, StaticProgramWithGcSectionsFlushesAtExit) {
  const char hello[] =
      "#include <stdio.h>\n#include <string.h>\n"
      "int main(int argc, char** argv) {\n"
      "  printf(\"hello %d\\n\", (int)strlen(argv[0]) > 0);\n"
      "  return 3;\n"
      "}\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (!can_link(f)) continue;
    harness::Temp_dir dir;
    std::string s = f.sysroot;
    std::string obj = harness::compile(dir, "hello.c", hello, f.target,
                                       {"-isystem", s + "/include", "-ffunction-sections"});
    ASSERT_FALSE(obj.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = harness::run(
        {"jex.vantor", "-static", "--gc-sections", "-o", prog, s + "/lib/crt1.o",
         s + "/lib/crti.o", obj, "--start-group", s + "/lib/libc.a", "--end-group",
         s + "/lib/crtn.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (!have_qemu(f.qemu)) continue;
    harness::Run_options opts;
    opts.timeout = 30;
    r = harness::run({f.qemu, prog}, opts);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "hello 1\n");
  }
}

// A program of absolute code that reaches a shared object's variable
// PC-relatively (a 32-bit offset to it in read-only data, and to a third
// one in writable data) and, on ELFv2,
// another one only TOC-relatively (addis/addi of its offset from the TOC
// pointer, in a writable code section, where no loader could set it
// either): the variables are copied into the program, whose copies the
// library uses too.
// A shared object of such code gets the PC-relative word from the loader
// and is refused the TOC-relative offset.
TEST(PowerpcDynamic, RelativeReferencesToSharedDataAreCopied) {
  const char data_c[] =
      "int shared_data = 7;\n"
      "int shared_toc = 9;\n"
      "int shared_rw = 11;\n"
      "int lib_get(void) { return shared_data; }\n"
      "int* lib_where(void) { return &shared_toc; }\n";
  const char use_c[] =
      "#include <stdio.h>\n"
      "extern int shared_data;\n"
      "extern const int pc_offset;\n"
      "extern int shared_rw;\n"
      "extern int rw_offset;\n"
      "int lib_get(void);\n"
      "int* lib_where(void);\n"
      "int* toc_address(void);\n"
      "__asm__(\".section .rodata\\n.p2align 2\\n.globl pc_offset\\npc_offset:\\n\"\n"
      "        \".long shared_data - .\\n\");\n"
      "__asm__(\".data\\n.p2align 2\\n.globl rw_offset\\nrw_offset:\\n.long shared_rw - .\\n\");\n"
      "int main(void) {\n"
      "  shared_data += 1;\n"
      "  int ok = (const char*)&pc_offset + pc_offset == (const char*)&shared_data;\n"
      "  ok = ok && (char*)&rw_offset + rw_offset == (char*)&shared_rw && shared_rw == 11;\n"
      "#ifdef TOC\n"
      "  ok = ok && toc_address() == lib_where() && *toc_address() == 9;\n"
      "#endif\n"
      "  printf(\"%d %d %d\\n\", shared_data, lib_get(), ok);\n"
      "  return 0;\n"
      "}\n"
      "#ifdef TOC\n"
      "__asm__(\".section .text.rw,\\\"awx\\\",@progbits\\n.globl toc_address\\n\"\n"
      "        \".type toc_address,@function\\ntoc_address:\\n\"\n"
      "        \"addis 3,2,shared_toc@toc@ha\\naddi 3,3,shared_toc@toc@l\\nblr\\n\");\n"
      "#endif\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    if (!can_link(f)) continue;
    const bool toc = f.target == harness::Target::powerpc64le;
    harness::Temp_dir dir;
    std::string s = f.sysroot;
    std::vector<std::string> flags = {"-isystem", s + "/include", "-fno-pic"};
    if (toc) flags.push_back("-DTOC");
    std::string lib_o = harness::compile(dir, "data.c", data_c, f.target,
                                         {"-isystem", s + "/include", "-fPIC"});
    std::string use_o = harness::compile(dir, "use.c", use_c, f.target, flags);
    ASSERT_FALSE(lib_o.empty() || use_o.empty());
    std::string lib = dir.file("libdata.so");
    harness::Run_result r = harness::run(
        {"jex.vantor", "-shared", "-soname", "libdata.so", "-o", lib, lib_o});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string prog = dir.file("prog");
    r = harness::run({"jex.vantor", std::string("--dynamic-linker=") + f.loader, "-rpath",
                      dir.path(), "-o", prog, s + "/lib/crt1.o", s + "/lib/crti.o", use_o, lib,
                      "-L" + s + "/lib", "-lc", s + "/lib/crtn.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    EXPECT_TRUE(has_dynamic_reloc(elf, 19, "shared_data"));   // COPY
    EXPECT_FALSE(has_dynamic_reloc(elf, 26, "shared_data"));  // REL32
    // From writable data too, where a 64-bit program's 32-bit offset could
    // not reach the library (32-bit: the loader sets the word).
    if (f.target != harness::Target::powerpc) {
      EXPECT_TRUE(has_dynamic_reloc(elf, 19, "shared_rw"));
      EXPECT_FALSE(has_dynamic_reloc(elf, 26, "shared_rw"));
    }
    if (toc) {
      EXPECT_TRUE(has_dynamic_reloc(elf, 19, "shared_toc"));
      for (unsigned type : {48u, 50u})  // TOC16_LO, _HA
        EXPECT_FALSE(has_dynamic_reloc(elf, type, "shared_toc")) << type;
    }
    // In a shared object the loader sets the offset; the TOC-relative
    // reference is refused.  (32-bit absolute code has address halves no
    // shared object may hold.)
    if (f.target != harness::Target::powerpc) {
      std::string pic_lib = dir.file("libuse.so");
      r = harness::run({"jex.vantor", "-shared", "-o", pic_lib, use_o, lib});
      if (toc) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("recompile with -fPIC"), std::string::npos) << r.err;
        EXPECT_FALSE(harness::file_exists(pic_lib));
      } else {
        ASSERT_EQ(r.status, 0) << r.err;
        harness::Mini_elf pic = harness::Mini_elf::load(pic_lib);
        ASSERT_TRUE(pic.error().empty()) << pic.error();
        EXPECT_TRUE(has_dynamic_reloc(pic, 26, "shared_data"));
      }
    }
    if (!have_qemu(f.qemu)) continue;
    harness::Run_options opts;
    opts.timeout = 30;
    r = harness::run({f.qemu, "-L", s, prog}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "8 8 1\n");
  }
}

}  // namespace
