// Static freestanding PowerPC programs (the tests' own start code and
// system calls) for 32-bit, 64-bit ELFv1 and 64-bit ELFv2, compiled by the
// outside compiler, linked by jex.vantor and run under qemu; and the inputs
// and options the back end refuses.
#include <gtest/gtest.h>

#include <optional>
#include <set>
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
  const char* qemu;
};

const Flavour flavours[] = {
    {"ppc64le", harness::Target::powerpc64le, "qemu-ppc64le"},
    {"ppc64", harness::Target::powerpc64, "qemu-ppc64"},
    {"ppc", harness::Target::powerpc, "qemu-ppc"},
};

bool have_qemu(const char* name) {
  return harness::run({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}).status ==
         0;
}

// _start writes through a pointer in data, calls across objects directly,
// through a function pointer and to a static function, and exits 0 when
// every value is right.  Each call crosses a TOC-using function: on ELFv2
// a call must reach the callee's local entry, on ELFv1 the code its
// descriptor names.
const char main_c[] =
    "int counter = 5;\n"
    "const char* msg = \"hello\\n\";\n"
    "long sys_write(long fd, const void* p, long n);\n"
    "void sys_exit(long c);\n"
    "int add(int a, int b);\n"
    "static __attribute__((noinline)) int twice(int x) { return x * 2 + counter; }\n"
    "int (*fp)(int, int) = add;\n"
    "extern int bss_word;\n"
    "int* where(void);\n"
    "const char** wmsg(void);\n"
    "void _start(void) {\n"
    "  sys_write(1, *wmsg(), 6);\n"
    "  int r = fp(1, 2) + twice(3) + add(2, 2);\n"
    "  sys_exit(r == 28 && *where() == 0 && where() == &bss_word ? 0 : 1);\n"
    "}\n";
// Addresses taken through the TOC: each is a .toc word holding an address,
// loaded by an addis/ld pair.  bss_word lies within 32 KiB of the TOC
// pointer (.bss follows .got), msg farther.
const char toc_c[] =
    "extern int bss_word;\n"
    "extern const char* msg;\n"
    "int* where(void) { return &bss_word; }\n"
    "const char** wmsg(void) { return &msg; }\n";
const char sys_c[] =
    "extern int counter;\n"
    "int bss_word;\n"
    "long sys_write(long fd, const void* p, long n) {\n"
    "  register long r0 __asm__(\"r0\") = 4; register long r3 __asm__(\"r3\") = fd;\n"
    "  register long r4 __asm__(\"r4\") = (long)p; register long r5 __asm__(\"r5\") = n;\n"
    "  __asm__ volatile(\"sc\" : \"+r\"(r0), \"+r\"(r3), \"+r\"(r4), \"+r\"(r5) :: \"memory\",\n"
    "                   \"cr0\", \"r6\", \"r7\", \"r8\", \"r9\", \"r10\", \"r11\", \"r12\");\n"
    "  return r3;\n"
    "}\n"
    "void sys_exit(long c) {\n"
    "  register long r0 __asm__(\"r0\") = 1; register long r3 __asm__(\"r3\") = c;\n"
    "  __asm__ volatile(\"sc\" :: \"r\"(r0), \"r\"(r3)); for (;;) {}\n"
    "}\n"
    "__attribute__((noinline)) int add(int a, int b) { return a + b + counter; }\n";

// Bytes at an address of the program's loaded sections.
std::string bytes_at(const harness::Mini_elf& e, uint64_t address, size_t count) {
  for (const harness::Elf_section& s : e.sections())
    if (s.hdr.sh_addr != 0 && address >= s.hdr.sh_addr &&
        address + count <= s.hdr.sh_addr + s.data.size())
      return s.data.substr(address - s.hdr.sh_addr, count);
  return "";
}

uint64_t read_word(const harness::Mini_elf& e, const std::string& b, size_t at, unsigned n) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  if (n == 8) return e.big_endian() ? elf::Endian<true>::r64(p) : elf::Endian<false>::r64(p);
  return e.big_endian() ? elf::Endian<true>::r32(p) : elf::Endian<false>::r32(p);
}

// The first `count` instruction words of a 64-bit function's body: after
// the TOC setup of an ELFv2 global entry, at the code an ELFv1 descriptor
// names.
std::vector<uint32_t> code_of(const harness::Mini_elf& e, const char* name, size_t count) {
  std::optional<harness::Elf_symbol> sym = e.symbol(name);
  if (!sym) return {};
  uint64_t address = sym->sym.st_value;
  if ((e.header().e_flags & 3) == 2) {
    unsigned v = (sym->sym.st_other >> 5) & 7;
    address += v >= 2 ? 1u << v : 0;
  } else {
    std::string d = bytes_at(e, address, 8);
    if (d.size() != 8) return {};
    address = read_word(e, d, 0, 8);
  }
  std::string code = bytes_at(e, address, 4 * count);
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 4 <= code.size(); i += 4)
    out.push_back(static_cast<uint32_t>(read_word(e, code, i, 4)));
  return out;
}

// Changes to a compiled little-endian object: the type of the relocation
// at `index` of a section (the low byte of its r_info), and code bytes at
// an offset of .text.
void set_reloc_type(std::string* image, const harness::Mini_elf& elf, const char* section,
                    size_t index, unsigned type) {
  (*image)[elf.section(section)->hdr.sh_offset + 24 * index + 8] = static_cast<char>(type);
}
void set_text_reloc_type(std::string* image, const harness::Mini_elf& elf, size_t index,
                         unsigned type) {
  set_reloc_type(image, elf, ".rela.text", index, type);
}
// The index of the last relocation of a type (against a symbol, when one
// is named), or the count for none.
size_t reloc_index(const std::vector<harness::Elf_reloc>& relocs, unsigned type,
                   const char* symbol = nullptr) {
  size_t at = relocs.size();
  for (size_t i = 0; i < relocs.size(); ++i)
    if (relocs[i].rel.r_type == type && (symbol == nullptr || relocs[i].symbol == symbol)) at = i;
  return at;
}
void set_text_bytes(std::string* image, const harness::Mini_elf& elf, uint64_t offset,
                    const std::string& bytes) {
  image->replace(elf.section(".text")->hdr.sh_offset + offset, bytes.size(), bytes);
}

// Assembler source of a global 64-bit function: ELFv2 code under its name,
// ELFv1 a descriptor in .opd under the name and the code under `code`.
std::string code_label(bool v1, const std::string& name) { return v1 ? ".L" + name : name; }
std::string opd_descriptor(const std::string& name, const std::string& code) {
  return ".section .opd,\"aw\",@progbits\n.p2align 3\n.globl " + name + "\n.type " + name +
         ",@function\n" + name + ":\n.quad " + code + ",.TOC.@tocbase,0\n.size " + name + ",24\n";
}
std::string asm_function(bool v1, const std::string& name, const std::string& body) {
  const std::string code = code_label(v1, name);
  std::string s;
  if (v1)
    s = opd_descriptor(name, code);
  else
    s = ".globl " + name + "\n.type " + name + ",@function\n";
  s += ".text\n" + code + ":\n" + body;
  if (!v1) s += ".size " + name + ",.-" + name + "\n";
  return s;
}

// Assembler source as a C file of file-scope asm, for the compiler proper.
std::string asm_as_c(const std::string& source) {
  std::string c = "__asm__(\"";
  for (char ch : source) {
    if (ch == '\n')
      c += "\\n";
    else if (ch == '"' || ch == '\\')
      c += std::string("\\") + ch;
    else
      c += ch;
  }
  return c + "\");\n";
}

// Runs a freestanding program under qemu, when there is one: it exits 0
// when every value it checks is right.
void expect_exit_zero(const Flavour& f, const std::string& prog) {
  if (!have_qemu(f.qemu)) return;
  harness::Run_options opts;
  opts.timeout = 30;
  harness::Run_result r = harness::run({f.qemu, prog}, opts);
  EXPECT_EQ(r.status, 0) << prog << "\n" << r.err;
}

harness::Run_result link(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"jex.vantor"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run(argv);
}

TEST(PowerpcLink, StaticFreestandingProgramsRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "main.c", main_c, f.target);
    std::string b = harness::compile(dir, "sys.c", sys_c, f.target);
    std::string c = harness::compile(dir, "toc.c", toc_c, f.target);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    // Linked directly, without the TOC optimisation, and through a
    // relocatable link of all three.
    std::string prog = dir.file("prog"), merged = dir.file("all.o"), relinked = dir.file("re");
    std::string plain = dir.file("plain");
    harness::Run_result r = link({"-static", "-o", prog, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    r = link({"-static", "--no-toc-optimize", "-o", plain, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    r = link({"-r", "-o", merged, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    r = link({"-static", "-o", relinked, merged});
    ASSERT_EQ(r.status, 0) << r.err;

    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    bool is64 = f.target != harness::Target::powerpc;
    EXPECT_EQ(elf.header().e_machine, is64 ? 21 : 20);
    // ELFv2 objects declare version 2; ELFv1 objects bring .opd (version 1).
    unsigned want_abi = f.target == harness::Target::powerpc64le ? 2
                        : f.target == harness::Target::powerpc64 ? 1
                                                                 : 0;
    EXPECT_EQ(elf.header().e_flags & 3, want_abi);
    if (is64) {
      // The TOC pointer: .got + 0x8000, which the GOT header's word holds
      // (the compiler's .toc entries share .got with it).
      const harness::Elf_section* got = elf.section(".got");
      ASSERT_NE(got, nullptr);
      bool found = false;
      for (size_t i = 0; i + 8 <= got->data.size(); i += 8) {
        const auto* word = reinterpret_cast<const unsigned char*>(got->data.data()) + i;
        uint64_t w = elf.big_endian() ? elf::Endian<true>::r64(word)
                                      : elf::Endian<false>::r64(word);
        found = found || w == got->hdr.sh_addr + 0x8000;
      }
      EXPECT_TRUE(found);
      // .TOC. names that same value, which the ELFv2 global entries load
      // into r2 and the TOC-relative relocations count from.
      std::optional<harness::Elf_symbol> toc = elf.symbol(".TOC.");
      ASSERT_TRUE(toc.has_value());
      const uint64_t t = got->hdr.sh_addr + 0x8000;
      EXPECT_EQ(toc->sym.st_value, t);
      // ELFv2: a global entry of an absolute program loads that value
      // itself (lis r2; addi r2,r2) rather than make it from r12.
      if (f.target == harness::Target::powerpc64le) {
        std::optional<harness::Elf_symbol> w = elf.symbol("where");
        ASSERT_TRUE(w.has_value());
        std::string entry = bytes_at(elf, w->sym.st_value, 8);
        ASSERT_EQ(entry.size(), 8u);
        EXPECT_EQ(read_word(elf, entry, 0, 4), 0x3c400000u | (((t + 0x8000) >> 16) & 0xffff));
        EXPECT_EQ(read_word(elf, entry, 4, 4), 0x38420000u | (t & 0xffff));
      }
      // The first two instructions of `where` past its TOC setup: the
      // addis/ld pair of its .toc word, or (optimised) nop; addi from r2.
      for (const std::string& p : {prog, plain}) {
        harness::Mini_elf e = harness::Mini_elf::load(p);
        std::vector<uint32_t> words = code_of(e, "where", 2);
        ASSERT_EQ(words.size(), 2u) << p;
        if (p == prog) {
          EXPECT_EQ(words[0], 0x60000000u) << std::hex << words[0];
          EXPECT_EQ(words[1] >> 26, 14u) << std::hex << words[1];
          EXPECT_EQ((words[1] >> 16) & 31, 2u) << std::hex << words[1];
        } else {
          EXPECT_EQ(words[0] & 0xfc1f0000u, 0x3c020000u) << std::hex << words[0];
          EXPECT_EQ(words[1] >> 26, 58u) << std::hex << words[1];
        }
      }
    }
    if (!have_qemu(f.qemu)) continue;
    for (const std::string& p : {prog, plain, relinked}) {
      harness::Run_options opts;
      opts.timeout = 20;
      r = harness::run({f.qemu, p}, opts);
      EXPECT_EQ(r.status, 0) << p << "\n" << r.err;
      EXPECT_EQ(r.out, "hello\n") << p;
    }
  }
}

// A static freestanding program with thread-local variables and an IFUNC:
// the start code points the thread pointer (r13, 32-bit r2) 0x7000 past a
// TLS block of its own and applies the IRELATIVE relocations between
// __rela_iplt_start and __rela_iplt_end.  The general dynamic, local
// dynamic and initial exec accesses all become local exec.
const char ifunc_tls_c[] =
    "typedef struct { unsigned long offset, info; long addend; } rela;\n"
    "extern const rela __rela_iplt_start[], __rela_iplt_end[];\n"
    "void sys_exit(long c);\n"
    "extern __attribute__((tls_model(\"initial-exec\"))) __thread long ta;\n"
    "__attribute__((tls_model(\"local-exec\"))) __thread long tc;\n"
    "long* addr_ta(void); long* addr_tb(void); void set_tb(long v);\n"
    "static char block[4096] __attribute__((aligned(64)));\n"
    "int mode = 1;\n"
    "__attribute__((noinline)) int one(void) { return 1; }\n"
    "__attribute__((noinline)) int two(void) { return 2; }\n"
    "static void* pick(void) { return mode ? (void*)two : (void*)one; }\n"
    "int get(void) __attribute__((ifunc(\"pick\")));\n"
    "int (*pget)(void) = get;\n"
    "void _start(void) {\n"
    "#ifdef __powerpc64__\n"
    "  __asm__ volatile(\"mr 13,%0\" :: \"r\"(block + 0x7000));\n"
    "#else\n"
    "  __asm__ volatile(\"mr 2,%0\" :: \"r\"(block + 0x7000));\n"
    "#endif\n"
    "  for (const rela* r = __rela_iplt_start; r < __rela_iplt_end; ++r) {\n"
    "    unsigned long v = ((unsigned long (*)(void))r->addend)();\n"
    "    unsigned long* at = (unsigned long*)r->offset;\n"
    "    if ((r->info & 0xff) == 247) {\n"
    "      const unsigned long* d = (const unsigned long*)v;\n"
    "      at[0] = d[0]; at[1] = d[1]; at[2] = d[2];\n"
    "    } else {\n"
    "      *at = v;\n"
    "    }\n"
    "  }\n"
    "  ta = 3; tc = 4; set_tb(5);\n"
    "  char* ta_at = (char*)addr_ta();\n"
    "  int ok = ta_at == (char*)&ta && *addr_ta() == 3 && *addr_tb() == 5 && tc == 4 &&\n"
    "           ta_at >= block && ta_at < block + sizeof block &&\n"
    "           (char*)&tc >= block && (char*)&tc < block + sizeof block &&\n"
    "           (char*)addr_tb() != ta_at && (char*)&tc != ta_at;\n"
    "  sys_exit(ok && get() == 2 && pget() == 2 && pget == get ? 0 : 1);\n"
    "}\n";
const char tls_pic_c[] =
    "__thread long ta;\n"
    "static __thread long tb;\n"
    "long* addr_ta(void) { return &ta; }\n"
    "long* addr_tb(void) { return &tb; }\n"
    "void set_tb(long v) { tb = v; }\n";

TEST(PowerpcLink, StaticProgramsWithTlsAndIfuncRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "main.c", ifunc_tls_c, f.target, {"-fPIC"});
    std::string b = harness::compile(dir, "tls.c", tls_pic_c, f.target, {"-fPIC"});
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = link({"-static", "-o", prog, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    // The IFUNC's calls, and the word that holds its address, wait for
    // the resolver: relocations between the two symbols.  (ELFv2 and
    // 32-bit absolute output: its address is a stub that goes through the
    // IPLT entry, which the link fixes, so only the IPLT entry has one.)
    std::optional<harness::Elf_symbol> start = elf.symbol("__rela_iplt_start");
    std::optional<harness::Elf_symbol> end = elf.symbol("__rela_iplt_end");
    ASSERT_TRUE(start && end);
    unsigned want = f.target == harness::Target::powerpc     ? 12
                    : f.target == harness::Target::powerpc64 ? 2 * 24
                                                             : 24;
    EXPECT_GE(end->sym.st_value - start->sym.st_value, want);
    expect_exit_zero(f, prog);
    if (f.target == harness::Target::powerpc) {
      // Absolute code takes the address with lis/addi: the same stub.
      std::string abs = harness::compile(dir, "main_abs.c", ifunc_tls_c, f.target, {"-fno-pic"});
      ASSERT_FALSE(abs.empty());
      std::string abs_prog = dir.file("abs_prog");
      r = link({"-static", "-o", abs_prog, abs, b, c});
      ASSERT_EQ(r.status, 0) << r.err;
      expect_exit_zero(f, abs_prog);
    }
    // The same through a relocatable link, whose TLS and IFUNC
    // relocations the final link then applies.
    std::string merged = dir.file("all.o"), relinked = dir.file("relinked");
    r = link({"-r", "-o", merged, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    r = link({"-static", "-o", relinked, merged});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_exit_zero(f, relinked);
  }
}

// --gc-sections drops a function nothing calls and keeps those reached
// directly, through a function pointer and from the entry; in ELFv1
// output through their descriptors, which all share one .opd section.
// A section named like a C identifier that only its start and stop
// symbols reach (a list the program walks) is kept.
TEST(PowerpcLink, GcSectionsDropsUnusedFunctions) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char gc_c[] =
      "void sys_exit(long c);\n"
      "__attribute__((noinline)) int used(int x) { return x + 1; }\n"
      "__attribute__((noinline)) int by_pointer(int x) { return x * 3; }\n"
      "__attribute__((noinline)) int unused(int x) { return x * 7 + used(x); }\n"
      "int (*volatile fp)(int) = by_pointer;\n"
      "const int listed[2] __attribute__((section(\"gclist\"))) = {4, 5};\n"
      "extern const int __start_gclist[], __stop_gclist[];\n"
      "static int walk(void) {\n"
      "  int s = 0;\n"
      "  for (const int* p = __start_gclist; p < __stop_gclist; ++p) s += *p;\n"
      "  return s;\n"
      "}\n"
      "void _start(void) { sys_exit(used(1) + fp(2) == 8 && walk() == 9 ? 0 : 1); }\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "gc.c", gc_c, f.target, {"-ffunction-sections"});
    std::string b = harness::compile(dir, "sys.c", sys_c, f.target, {"-ffunction-sections"});
    ASSERT_FALSE(a.empty() || b.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r =
        link({"-static", "--gc-sections", "--print-gc-sections", "-o", prog, a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'.text.unused'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'.text.add'"), std::string::npos) << r.err;
    for (const char* kept : {"'.text.used'", "'.text.by_pointer'", "'.text._start'",
                             "'.text.sys_exit'", "'.opd'", "'gclist'"})
      EXPECT_EQ(r.err.find(kept), std::string::npos) << kept << "\n" << r.err;
    // The dropped function leaves the symbol table (ELFv1: its descriptor
    // stays with the others, but names no code).
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    EXPECT_FALSE(elf.symbol("unused").has_value());
    EXPECT_TRUE(elf.symbol("used").has_value());
    expect_exit_zero(f, prog);
  }
}

// ELFv1 descriptors whose code word names a global code symbol of the
// object (".used" for "used"): calls reach that code, and --gc-sections
// keeps it for a referenced descriptor and drops it for another.
TEST(PowerpcLink, DescriptorsNamingGlobalCodeSymbolsRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  std::string dot;
  for (const char* name : {"used", "unused"}) {
    std::string n = name;
    dot += opd_descriptor(n, "." + n) + ".section .text." + n + ",\"ax\",@progbits\n.globl ." +
           n + "\n.type ." + n + ",@function\n." + n + ":\nli 3,5\nblr\n";
  }
  const char start_c[] =
      "void sys_exit(long c);\n"
      "long used(void);\n"
      "void _start(void) { sys_exit(used() == 5 ? 0 : 1); }\n";
  const Flavour& f = flavours[1];  // ppc64
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "dot.c", asm_as_c(dot), f.target);
  std::string b = harness::compile(dir, "start.c", start_c, f.target, {"-ffunction-sections"});
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target, {"-ffunction-sections"});
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  for (bool gc : {false, true}) {
    SCOPED_TRACE(gc ? "gc" : "all");
    std::string prog = dir.file(gc ? "gc" : "all");
    std::vector<std::string> args = {"-static", "-o", prog, a, b, c};
    if (gc) args.insert(args.end(), {"--gc-sections", "--print-gc-sections"});
    harness::Run_result r = link(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (gc) {
      EXPECT_NE(r.err.find("'.text.unused'"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("'.text.used'"), std::string::npos) << r.err;
    }
    expect_exit_zero(f, prog);
  }
}

// Code beyond a branch's reach within one output section: 40 MiB of
// padding between a call and its callee in .text.  The section is cut
// into stub groups, each with its own stubs, which serve the calls both
// ways.
TEST(PowerpcLink, CallsAcrossStubGroupsOfOneSectionRun) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char near_c[] =
      "void sys_exit(long c);\n"
      "int far_away(int x);\n"
      "__attribute__((noinline)) int near_by(int x) { return x + 3; }\n"
      "void _start(void) { sys_exit(far_away(4) == 15 ? 0 : 1); }\n";
  const char pad_c[] = "__asm__(\".text\\n.space 0x2800000\\n\");\n";
  const char far_c[] =
      "int near_by(int x);\n"
      "int far_away(int x) { return near_by(x) * 2 + 1; }\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "near.c", near_c, f.target);
    std::string pad = harness::compile(dir, "pad.c", pad_c, f.target);
    std::string b = harness::compile(dir, "far.c", far_c, f.target);
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    ASSERT_FALSE(a.empty() || pad.empty() || b.empty() || c.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = link({"-static", "-o", prog, a, c, pad, b});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    // Each table has an id of its own: no two stubs share a name.
    std::set<std::string> names;
    int stubs = 0;
    for (const harness::Elf_symbol& sym : elf.symbols()) {
      if (sym.name.find(".long_branch.") == std::string::npos) continue;
      ++stubs;
      EXPECT_TRUE(names.insert(sym.name).second) << sym.name;
    }
    EXPECT_GE(stubs, 2);  // to far_away, and back to near_by
    expect_exit_zero(f, prog);
    // The same output when the scan passes over the branches it need not
    // look at and takes their sites from the reading threads.
    std::string threaded = dir.file("threaded");
    r = link({"-static", "--threads", "-o", threaded, a, c, pad, b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(harness::read_file(threaded) == harness::read_file(prog));
  }
}

// A call to code placed 128 MiB away goes through a long-branch stub,
// which carries its symbol unless --no-emit-stub-syms.
TEST(PowerpcLink, CallsBeyondBranchReachRunThroughStubs) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char near_c[] =
      "long sys_write(long fd, const void* p, long n);\n"
      "void sys_exit(long c);\n"
      "int far_add(int);\n"
      "int counter = 5;\n"
      "void _start(void) {\n"
      "  sys_write(1, \"far\\n\", 4);\n"
      "  sys_exit(far_add(37) == 42 ? 0 : 1);\n"
      "}\n";
  const char far_c[] =
      "extern int counter;\n"
      "__attribute__((section(\"far_code\"), noinline)) int far_add(int x) {\n"
      "  return x + counter;\n"
      "}\n";
  for (const Flavour& f : flavours) {
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "near.c", near_c, f.target);
    std::string b = harness::compile(dir, "far.c", far_c, f.target);
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    for (bool syms : {true, false}) {
      std::string prog = dir.file(syms ? "prog" : "bare");
      std::vector<std::string> args = {"-static", "--section-start=.text=0x10000000",
                                       "--section-start=far_code=0x18000000", "-o", prog,
                                       a, b, c};
      if (!syms) args.push_back("--no-emit-stub-syms");
      harness::Run_result r = link(args);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf elf = harness::Mini_elf::load(prog);
      int stub_symbols = 0;
      for (const harness::Elf_symbol& s : elf.symbols()) {
        if (s.name.find(".long_branch.") == std::string::npos) continue;
        ++stub_symbols;
        // A local hidden name of the stub's four instructions.
        EXPECT_EQ(s.type(), elf::STT_NOTYPE);
        EXPECT_EQ(s.bind(), elf::STB_LOCAL);
        EXPECT_EQ(s.sym.st_other & 3, elf::STV_HIDDEN);
        EXPECT_EQ(s.sym.st_size, 16u);
      }
      EXPECT_EQ(stub_symbols, syms ? 1 : 0);
      if (elf.is64()) {
        // The 64-bit stub loads the destination from the branch lookup
        // table through the TOC pointer: the table's one word is in
        // far_code.
        const harness::Elf_section* brlt = elf.section(".branch_lt");
        const harness::Elf_section* far = elf.section("far_code");
        ASSERT_TRUE(brlt != nullptr && far != nullptr);
        ASSERT_EQ(brlt->data.size(), 8u);
        uint64_t target = read_word(elf, brlt->data, 0, 8);
        EXPECT_GE(target, far->hdr.sh_addr);
        EXPECT_LT(target, far->hdr.sh_addr + far->hdr.sh_size);
      }
      if (!have_qemu(f.qemu)) continue;
      harness::Run_options opts;
      opts.timeout = 20;
      r = harness::run({f.qemu, prog}, opts);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "far\n");
    }
  }
}

// Damaged ELFv1 descriptors give errors located at the relocation: an
// .opd relocation past the section, and a call into .opd between two
// descriptors.
TEST(PowerpcLink, DamagedDescriptorsAreLocatedErrors) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "main.c", main_c, harness::Target::powerpc64);
  std::string b = harness::compile(dir, "sys.c", sys_c, harness::Target::powerpc64);
  std::string c = harness::compile(dir, "toc.c", toc_c, harness::Target::powerpc64);
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty());
  // Big-endian RELA records of 24 bytes: r_offset, r_info, r_addend.
  auto patch64 = [](std::string* bytes, uint64_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) (*bytes)[at + i] = static_cast<char>(value >> (56 - 8 * i));
  };
  const harness::Elf_section* rela_opd = elf.section(".rela.opd");
  const harness::Elf_section* rela_text = elf.section(".rela.text");
  ASSERT_NE(rela_opd, nullptr);
  ASSERT_NE(rela_text, nullptr);
  // The call to the static function `twice` goes to .opd + its descriptor.
  uint64_t call = 0;
  bool found = false;
  for (uint64_t i = 0; i + 24 <= rela_text->hdr.sh_size; i += 24) {
    const harness::Elf_reloc r = elf.relocs_for(".text")[i / 24];
    if (r.rel.r_type == 10 && r.rel.r_addend != 0) {
      call = rela_text->hdr.sh_offset + i;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  struct Row {
    uint64_t at;
    uint64_t value;
    const char* message;
  } rows[] = {
      {rela_opd->hdr.sh_offset, 0x1000, "is past the section"},
      {call + 16, 0x20, "no function descriptor"},
  };
  for (const Row& row : rows) {
    std::string bad = image;
    patch64(&bad, row.at, row.value);
    std::string obj = dir.write("bad.o", bad);
    std::string out = dir.file("out");
    harness::Run_result r = link({"-static", "-o", out, obj, b, c});
    EXPECT_NE(r.status, 0) << row.message;
    EXPECT_NE(r.err.find("bad.o("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(harness::file_exists(out));
  }
}

// Damaged TLS accesses give errors located at the relocation, not a crash
// or a wrong program: a GOT relocation past its section or before its
// instruction, one against a symbol that is not thread-local, a marker
// without its __tls_get_addr call and a call without its marker.
TEST(PowerpcLink, DamagedTlsAccessesAreLocatedErrors) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "tls.c", tls_pic_c, harness::Target::powerpc64, {"-fPIC"});
  ASSERT_FALSE(a.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty());
  const harness::Elf_section* rela_text = elf.section(".rela.text");
  const harness::Elf_section* symtab = elf.section(".symtab");
  ASSERT_TRUE(rela_text != nullptr && symtab != nullptr);
  uint64_t got_tlsgd = 0;  // file offset of the first GOT_TLSGD16_HA record
  uint64_t marker = 0;     // and of the first TLSGD marker
  std::vector<harness::Elf_reloc> relocs = elf.relocs_for(".text");
  for (size_t i = 0; i < relocs.size(); ++i) {
    if (relocs[i].rel.r_type == 82 && got_tlsgd == 0) got_tlsgd = rela_text->hdr.sh_offset + 24 * i;
    if (relocs[i].rel.r_type == 107 && marker == 0) marker = rela_text->hdr.sh_offset + 24 * i;
  }
  ASSERT_NE(got_tlsgd, 0u);
  ASSERT_NE(marker, 0u);
  uint64_t ta_info = 0;  // file offset of ta's st_info
  std::vector<harness::Elf_symbol> syms = elf.symbols();
  for (size_t i = 0; i < syms.size(); ++i)
    if (syms[i].name == "ta") ta_info = symtab->hdr.sh_offset + 24 * i + 4;
  ASSERT_NE(ta_info, 0u);
  struct Row {
    uint64_t at;
    uint64_t value;
    unsigned bytes;
    const char* message;
  } rows[] = {
      {got_tlsgd, 0x100000, 8, "has bad offset"},
      {got_tlsgd, 0, 8, "has bad offset"},  // its instruction would start before the section
      {ta_info, 0x11, 1, "which is not thread-local"},  // STB_GLOBAL, STT_OBJECT
      // The call after the marker becomes R_PPC64_NONE.
      {marker + 24 + 12, 0, 4, "missing expected __tls_get_addr call"},
      // The marker becomes R_PPC64_NONE.
      {marker + 12, 0, 4, "__tls_get_addr call lacks marker reloc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    std::string bad = image;
    for (unsigned i = 0; i < row.bytes; ++i)
      bad[row.at + i] = static_cast<char>(row.value >> (8 * (row.bytes - 1 - i)));
    std::string obj = dir.write("bad.o", bad);
    std::string out = dir.file("out");
    // A shared object, and a program linked with threads, whose scan
    // passes over the relocations it need not look at.
    for (const char* kind : {"-shared", "--threads"}) {
      harness::Run_result r = link({kind, "-o", out, obj});
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("bad.o"), std::string::npos) << kind << r.err;
      EXPECT_NE(r.err.find(row.message), std::string::npos) << kind << r.err;
      EXPECT_FALSE(harness::file_exists(out));
    }
  }
}

// An addpcis (REL16DX_HA) and an addi (REL16_LO) make a variable's address
// from the program counter.  The object's addpcis comes with every bit of
// its displacement set: the link puts its own value in their place.
TEST(PowerpcLink, PcRelativeAddressThroughAddpcisRuns) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char pc_c[] =
      "void sys_exit(long c);\n"
      "long target_word = 42;\n"
      "long* via_pc(void);\n"
      "__asm__(\".text\\n.globl via_pc\\n.type via_pc,@function\\nvia_pc:\\n\"\n"
      "        \"addis 3,3,(target_word+4-.)@ha\\naddi 3,3,(target_word-.)@l\\nblr\\n\");\n"
      "void _start(void) { sys_exit(via_pc() == &target_word && *via_pc() == 42 ? 0 : 1); }\n";
  const Flavour& f = flavours[0];  // ppc64le
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "pc.c", pc_c, f.target);
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
  ASSERT_FALSE(a.empty() || c.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  ASSERT_TRUE(elf.section(".text") != nullptr && elf.section(".rela.text") != nullptr);
  std::vector<harness::Elf_reloc> relocs = elf.relocs_for(".text");
  size_t at = reloc_index(relocs, 252, "target_word");
  ASSERT_LT(at, relocs.size());
  // Little-endian: REL16_HA becomes REL16DX_HA (the low byte of r_info),
  // the addis r3,r3 an addpcis r3 whose displacement is all ones.
  set_text_reloc_type(&image, elf, at, 246);
  set_text_bytes(&image, elf, relocs[at].rel.r_offset, std::string("\xc5\xff\x7f\x4c", 4));
  std::string obj = dir.write("dx.o", image);
  std::string prog = dir.file("prog");
  harness::Run_result r = link({"-static", "-o", prog, obj, c});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_exit_zero(f, prog);
  // Beyond the reach of its 16 bits the link fails at the relocation.
  std::string far = dir.file("far");
  r = link({"-static", "--section-start=.text=0x10000000", "--section-start=.data=0xa0000000",
            "-o", far, obj, c});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("relocation overflow in R_PPC64_REL16DX_HA"), std::string::npos) << r.err;
  EXPECT_FALSE(harness::file_exists(far));
}

// A 64-bit address built in a register from its four parts, plain
// (@highest, @higher, @high, @l with ori) and adjusted (@highesta,
// @highera, @higha, @l with addi), for code placed above 4 GiB: both give
// the address the TOC holds.
TEST(PowerpcLink, AddressBuiltFromItsPartsRuns) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char parts_c[] =
      "void sys_exit(long c);\n"
      "long word = 42;\n"
      "long* plain(void) {\n"
      "  long* r;\n"
      "  __asm__(\"lis %0,word@highest\\nori %0,%0,word@higher\\nsldi %0,%0,32\\n\"\n"
      "          \"oris %0,%0,word@high\\nori %0,%0,word@l\" : \"=r\"(r));\n"
      "  return r;\n"
      "}\n"
      "long* adjusted(void) {\n"
      "  long* r;\n"
      "  __asm__(\"lis %0,word@highesta\\naddi %0,%0,word@highera\\nsldi %0,%0,32\\n\"\n"
      "          \"addis %0,%0,word@higha\\naddi %0,%0,word@l\" : \"=b\"(r));\n"
      "  return r;\n"
      "}\n"
      "void _start(void) {\n"
      "  sys_exit(plain() == &word && adjusted() == &word && *plain() == 42 &&\n"
      "           (unsigned long)&word > 0xffffffffUL ? 0 : 1);\n"
      "}\n";
  for (const Flavour& f : flavours) {
    if (f.target == harness::Target::powerpc) continue;
    SCOPED_TRACE(f.name);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "parts.c", parts_c, f.target);
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    ASSERT_FALSE(a.empty() || c.empty());
    std::string prog = dir.file("prog");
    // The low half of the word's address is 0x8000 or more, so each
    // adjusted part differs from the plain one below it.
    harness::Run_result r = link({"-static", "--section-start=.text=0x123450000",
                                  "--section-start=.data=0x123468000", "-o", prog, a, c});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    std::optional<harness::Elf_symbol> word = elf.symbol("word");
    ASSERT_TRUE(word.has_value());
    EXPECT_GE(word->sym.st_value & 0xffff, 0x8000u);
    expect_exit_zero(f, prog);
  }
}

// Split-stack functions that call code without split stacks ask for
// --split-stack-adjust-size (0x4000) more stack: the frame check between
// the load of the limit and the compare takes the new displacement, in
// one word (with a nop) or two.  An ELFv2 global entry's TOC setup comes
// before the check; ELFv1 functions are found through their descriptors.
// A check of another shape is an error, unless the object says it has
// functions without split stacks.
TEST(PowerpcLink, SplitStackCallersOfUnsplitCodeAskForMoreStack) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  struct Function {
    const char* name;
    const char* check;  // the words between the load and the compare
    bool toc_setup;
  };
  const Function functions[] = {
      {"one_word", "addi 12,1,-64\nnop\n", false},
      {"two_words", "addis 12,1,-1\naddi 12,12,-64\n", false},
      {"after_toc", "addi 12,1,-64\nnop\n", true},
      {"three_words", "addis 12,1,-1\naddi 12,12,-64\nnop\n", false},
  };
  for (const Flavour& f : flavours) {
    if (f.target == harness::Target::powerpc) continue;
    SCOPED_TRACE(f.name);
    const bool v1 = f.target == harness::Target::powerpc64;
    auto source = [&](const Function* begin, const Function* end, const char* note) {
      std::string s;
      for (const Function* fn = begin; fn != end; ++fn) {
        const std::string code = code_label(v1, fn->name);
        std::string body;
        if (fn->toc_setup)
          body = "addis 2,12,.TOC.-" + code + "@ha\naddi 2,2,.TOC.-" + code + "@l\n";
        body += std::string("ld 0,-28736(13)\n") + fn->check + "cmpld 7,12,0\nbl ext\nnop\nblr\n";
        s += asm_function(v1, fn->name, body);
      }
      return asm_as_c(s + ".section " + note + ",\"\",@progbits\n");
    };
    harness::Temp_dir dir;
    std::string good = harness::compile(dir, "good.c",
                                        source(functions, functions + 3, ".note.ZOV-split-stack"),
                                        f.target);
    std::string bad = harness::compile(
        dir, "bad.c", source(functions + 3, functions + 4, ".note.ZOV-split-stack"), f.target);
    std::string excused = harness::compile(
        dir, "excused.c", source(functions + 3, functions + 4, ".note.ZOV-no-split-stack"),
        f.target);
    std::string ext =
        harness::compile(dir, "ext.c", "int ext(int x) { return x + 1; }\n", f.target);
    ASSERT_FALSE(good.empty() || bad.empty() || excused.empty() || ext.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = link({"-static", "-e", "one_word", "-o", prog, good, ext});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    struct Want {
      const char* name;
      size_t skip;  // words before the load
      uint32_t first, second;
    } wants[] = {
        {"one_word", 0, 0x3981bfc0u, 0x60000000u},     // addi r12,r1,-16448; nop
        {"two_words", 0, 0x3d81ffffu, 0x398cbfc0u},    // addis r12,r1,-1; addi r12,r12,-16448
        {"after_toc", 2, 0x3981bfc0u, 0x60000000u},
    };
    for (const Want& w : wants) {
      std::vector<uint32_t> words = code_of(elf, w.name, w.skip + 4);
      ASSERT_EQ(words.size(), w.skip + 4) << w.name;
      EXPECT_EQ(words[w.skip], 0xe80d8fc0u) << w.name;
      EXPECT_EQ(words[w.skip + 1], w.first) << w.name << std::hex << " " << words[w.skip + 1];
      EXPECT_EQ(words[w.skip + 2], w.second) << w.name << std::hex << " " << words[w.skip + 2];
      EXPECT_EQ(words[w.skip + 3], 0x7fac0040u) << w.name;
    }
    std::string out = dir.file("out");
    r = link({"-static", "-e", "three_words", "-o", out, bad, ext});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("bad.o: failed to match split-stack sequence at section"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(harness::file_exists(out));
    r = link({"-static", "-e", "three_words", "-o", out, excused, ext});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// An ELFv2 global entry that loads its TOC pointer's offset from the word
// before it (ld r2,-8(r12); add r2,r2,r12, marked by R_PPC64_ENTRY) gets
// the offset written in: lis r2; addi r2,r2 in absolute output, addis
// r2,r12; addi r2,r2 in a shared object.  The fixture is a compiled
// function whose TOC setup becomes that form; the program calls it
// through a pointer, so through its global entry.
TEST(PowerpcLink, GlobalEntryLoadingItsTocOffsetIsRewritten) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char entry_c[] =
      "void sys_exit(long c);\n"
      "long counter = 7;\n"
      "__attribute__((noinline)) long get(void) { return counter; }\n"
      "long (*volatile pget)(void) = get;\n"
      "void _start(void) { sys_exit(pget() == 7 ? 0 : 1); }\n";
  const Flavour& f = flavours[0];  // ppc64le
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "entry.c", entry_c, f.target);
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
  ASSERT_FALSE(a.empty() || c.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  std::optional<harness::Elf_symbol> get = elf.symbol("get");
  ASSERT_TRUE(get && elf.section(".text") && elf.section(".rela.text"));
  std::vector<harness::Elf_reloc> relocs = elf.relocs_for(".text");
  int patched = 0;
  for (size_t i = 0; i < relocs.size(); ++i) {
    const uint64_t at = relocs[i].rel.r_offset;
    if (relocs[i].symbol != ".TOC." || (at != get->sym.st_value && at != get->sym.st_value + 4))
      continue;
    // REL16_HA becomes ENTRY, REL16_LO nothing (the low byte of r_info).
    set_text_reloc_type(&image, elf, i, at == get->sym.st_value ? 118 : 0);
    ++patched;
  }
  ASSERT_EQ(patched, 2);
  // ld r2,-8(r12); add r2,r2,r12 (little-endian).
  set_text_bytes(&image, elf, get->sym.st_value,
                 std::string("\xf8\xff\x4c\xe8\x14\x62\x42\x7c", 8));
  std::string obj = dir.write("entry.o", image);
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "absolute");
    std::string out = dir.file(shared ? "lib.so" : "prog");
    harness::Run_result r = shared ? link({"-shared", "-o", out, obj, c})
                                   : link({"-static", "-o", out, obj, c});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_TRUE(e.error().empty()) << e.error();
    std::optional<harness::Elf_symbol> g = e.symbol("get");
    const harness::Elf_section* got = e.section(".got");
    ASSERT_TRUE(g && got);
    const uint64_t d = got->hdr.sh_addr + 0x8000 - (shared ? g->sym.st_value : 0);
    std::string words = bytes_at(e, g->sym.st_value, 8);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(read_word(e, words, 0, 4), (shared ? 0x3c4c0000u : 0x3c400000u) |
                                             static_cast<uint32_t>(((d + 0x8000) >> 16) & 0xffff));
    EXPECT_EQ(read_word(e, words, 4, 4), 0x38420000u | static_cast<uint32_t>(d & 0xffff));
    if (!shared) expect_exit_zero(f, out);
  }
}

// The save and restore routines of code compiled for size come from the
// link when the objects call them and nobody defines them: a family's
// code from its lowest called register on, a hidden symbol for each
// called routine.  `check` sets r28-r31, calls `clobber` (which saves
// them through _savegpr0_28, zeroes them and returns through
// _restgpr0_28) and tells whether they came back.
TEST(PowerpcLink, SaveAndRestoreRoutinesComeFromTheLink) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  struct Function {
    const char* name;
    const char* code;
  };
  const Function functions[] = {
      {"clobber",
       "mflr 0\nbl _savegpr0_28\nli 28,0\nli 29,0\nli 30,0\nli 31,0\nb _restgpr0_28\n"},
      {"unused", "bl _savegpr0_20\nbl _savegpr0_25\nb _restgpr0_31\n"},
      {"check",
       "mflr 0\nstd 0,16(1)\nstdu 1,-128(1)\nli 28,28\nli 29,29\nli 30,30\nli 31,31\n"
       "bl clobber\nli 3,0\ncmpdi 28,28\nbne 1f\ncmpdi 29,29\nbne 1f\ncmpdi 30,30\nbne 1f\n"
       "cmpdi 31,31\nbne 1f\nli 3,1\n1:\naddi 1,1,128\nld 0,16(1)\nmtlr 0\nblr\n"},
  };
  const char start_c[] =
      "void sys_exit(long c);\n"
      "long check(void);\n"
      "void _start(void) { sys_exit(check() ? 0 : 1); }\n";
  for (const Flavour& f : flavours) {
    if (f.target == harness::Target::powerpc) continue;
    SCOPED_TRACE(f.name);
    const bool v1 = f.target == harness::Target::powerpc64;
    std::string asm_source;
    for (const Function& fn : functions) asm_source += asm_function(v1, fn.name, fn.code);
    harness::Temp_dir dir;
    std::string a = harness::compile(dir, "regs.c", asm_as_c(asm_source), f.target);
    std::string b = harness::compile(dir, "start.c", start_c, f.target);
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = link({"-static", "-o", prog, a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    // _savegpr0_20 to _31 are one run of code: 11 stores and the tail;
    // only the called ones have symbols.
    std::optional<harness::Elf_symbol> s20 = elf.symbol("_savegpr0_20");
    std::optional<harness::Elf_symbol> s25 = elf.symbol("_savegpr0_25");
    std::optional<harness::Elf_symbol> r28 = elf.symbol("_restgpr0_28");
    std::optional<harness::Elf_symbol> r31 = elf.symbol("_restgpr0_31");
    ASSERT_TRUE(s20 && s25 && r28 && r31);
    std::optional<harness::Elf_symbol> s28 = elf.symbol("_savegpr0_28");
    ASSERT_TRUE(s28.has_value());
    EXPECT_FALSE(elf.symbol("_savegpr0_31").has_value());
    EXPECT_FALSE(elf.symbol("_restgpr0_29").has_value());
    EXPECT_EQ(s25->sym.st_value, s20->sym.st_value + 20);
    EXPECT_EQ(s28->sym.st_value, s20->sym.st_value + 32);
    EXPECT_EQ(s20->sym.st_size, 4u);
    EXPECT_EQ(r28->sym.st_size, 4u);
    EXPECT_EQ(r31->sym.st_size, 16u);
    // std r20,-96(r1) starts _savegpr0_20; _restgpr0_31 is a family of its
    // own: ld r0,16(r1); ld r31,-8(r1); mtlr r0; blr.
    std::string first = bytes_at(elf, s20->sym.st_value, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(read_word(elf, first, 0, 4), 0xfa81ffa0u);
    std::string tail = bytes_at(elf, r31->sym.st_value, 16);
    ASSERT_EQ(tail.size(), 16u);
    const uint32_t want[4] = {0xe8010010u, 0xebe1fff8u, 0x7c0803a6u, 0x4e800020u};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read_word(elf, tail, 4 * i, 4), want[i]) << i;
    expect_exit_zero(f, prog);
  }
}

// Section-relative halves (SECTOFF_HA and SECTOFF_LO): the offset of a
// variable from the start of its output section.  The fixture's
// lis/addi pair of ADDR16_HA/LO becomes one of SECTOFF_HA/LO.  Relocation
// types an object must not carry (the loader's) and ones nothing applies
// are refused with their numbers.
TEST(PowerpcLink, SectionRelativeOffsetsAndRefusedTypes) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char off_c[] =
      "long first = 1, second = 2;\n"
      "long offset_of_second(void);\n"
      "__asm__(\".text\\n.globl offset_of_second\\n.type offset_of_second,@function\\n\"\n"
      "        \"offset_of_second:\\nlis 3,second@ha\\naddi 3,3,second@l\\nblr\\n\");\n";
  const Flavour& f = flavours[0];  // ppc64le
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "off.c", off_c, f.target, {"-fno-pic"});
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
  ASSERT_FALSE(a.empty() || c.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  std::vector<harness::Elf_reloc> relocs = elf.relocs_for(".text");
  const size_t ha = reloc_index(relocs, 6), lo = reloc_index(relocs, 4);  // ADDR16_HA, _LO
  ASSERT_TRUE(ha < relocs.size() && lo < relocs.size());
  struct Row {
    unsigned ha_type, lo_type;
    const char* message;  // null: links
  } rows[] = {
      {36, 34, nullptr},
      {6, 22, "unexpected reloc 22 in object file"},  // RELATIVE
      {6, 29, "unsupported reloc 29"},                // PLT16_LO
  };
  for (const Row& row : rows) {
    std::string patched = image;
    set_text_reloc_type(&patched, elf, ha, row.ha_type);
    set_text_reloc_type(&patched, elf, lo, row.lo_type);
    std::string obj = dir.write("patched.o", patched);
    std::string out = dir.file("out" + std::to_string(row.lo_type));
    harness::Run_result r = link({"-static", "-e", "offset_of_second", "-o", out, obj, c});
    if (row.message != nullptr) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("patched.o("), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
      EXPECT_FALSE(harness::file_exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    std::optional<harness::Elf_symbol> second = e.symbol("second");
    std::optional<harness::Elf_symbol> fn = e.symbol("offset_of_second");
    const harness::Elf_section* data = e.section(".data");
    ASSERT_TRUE(second && fn && data);
    const uint64_t offset = second->sym.st_value - data->hdr.sh_addr;
    std::string words = bytes_at(e, fn->sym.st_value, 8);
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(read_word(e, words, 0, 4), 0x3c600000u | ((offset + 0x8000) >> 16));  // lis r3
    EXPECT_EQ(read_word(e, words, 4, 4), 0x38630000u | (offset & 0xffff));  // addi r3,r3
  }
}

// The second instruction of each row's _start takes a 16-bit field: a DS-
// or DQ-form displacement has no room for its low bits (an overflow though
// no range is checked, and no output) and keeps the instruction's own
// (lxv 32 stays lxv 32); an immediate is checked as its instruction reads
// it (addi signed, ori and andi. unsigned, cmpli either way), a halfword of
// data either way.
TEST(PowerpcLink, DisplacementFormsAndImmediateRanges) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const std::string data =
      ".data\\n.p2align 4\\n.globl al\\nal: .quad 1\\n.globl mis\\nmis: .quad 2\\n"
      ".byte 1, 2\\n.globl odd\\nodd: .quad 5\\n.text\\n.globl _start\\n_start:\\n";
  struct Row {
    const char* name;
    const char* code;    // the second instruction, after lis 3,x@ha or a nop
    const char* w;       // the value of the symbol w
    const char* error;   // the relocation that overflows, or null
    uint32_t mask, bits;  // what the second instruction holds after a link
  } rows[] = {
      {"ld, not a multiple of 4", "lis 3,odd@ha\\nld 3,odd@l(3)", "0", "R_PPC64_ADDR16_LO_DS"},
      {"lxv, not a multiple of 16", "lis 3,mis@ha\\nlxv 32,mis@l(3)", "0",
       "R_PPC64_ADDR16_LO_DS"},
      {"lq, not a multiple of 16", "lis 3,mis@ha\\nlq 4,mis@l(3)", "0", "R_PPC64_ADDR16_LO_DS"},
      {"lxv 32 keeps its register", "lis 3,al@ha\\nlxv 32,al@l(3)", "0", nullptr, 0xf, 0x9},
      {"addi 0x8000", "nop\\naddi 4,4,w", "0x8000", "R_PPC64_ADDR16"},
      {"addi -0x8000", "nop\\naddi 4,4,w", "-0x8000", nullptr, 0xffff, 0x8000},
      {"ori 0xffff", "nop\\nori 4,4,w", "0xffff", nullptr, 0xffff, 0xffff},
      {"andi. -1", "nop\\nandi. 4,4,w", "-1", "R_PPC64_ADDR16"},
      {"cmpli 0xffff", "nop\\ncmplwi 4,w", "0xffff", nullptr, 0xffff, 0xffff},
      {"cmpli -0x8000", "nop\\ncmplwi 4,w", "-0x8000", nullptr, 0xffff, 0x8000},
      {"halfword of data 0x8000", "nop\\nnop\\n.data\\n.short w", "0x8000", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string obj = harness::compile(
        dir, "ds.c", "__asm__(\"" + data + row.code + "\\nblr\\n\");\n", flavours[0].target,
        {"-fno-pic", "-mcpu=pwr9"});
    ASSERT_FALSE(obj.empty());
    std::string out = dir.file("out");
    harness::Run_result r =
        link({"-static", "--defsym", std::string("w=") + row.w, "-o", out, obj});
    if (row.error != nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                obj + "(.text+0x4): error: relocation overflow in " + row.error + "\n");
      EXPECT_FALSE(harness::file_exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    if (row.mask == 0) continue;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_TRUE(e.error().empty()) << e.error();
    auto start = e.symbol("_start");
    ASSERT_TRUE(start.has_value());
    std::string word = bytes_at(e, start->sym.st_value + 4, 4);
    ASSERT_EQ(word.size(), 4u);
    EXPECT_EQ(read_word(e, word, 0, 4) & row.mask, row.bits)
        << std::hex << read_word(e, word, 0, 4);
  }
}

// A pointer to a function's local entry (ADDR64_LOCAL): the function's
// address plus its local entry offset, in a static program (which calls
// through it with its own TOC pointer) and, through a relative
// relocation, in a shared object (the function is hidden there: another
// module's definition could not be given so).  The fixture's ADDR64 word
// becomes one.
TEST(PowerpcLink, PointerToLocalEntry) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char local_c[] =
      "void sys_exit(long c);\n"
      "long counter = 3;\n"
      "__attribute__((noinline, visibility(\"hidden\"))) long get(void) { return counter; }\n"
      "long (*volatile pget)(void) = get;\n"
      "void _start(void) { sys_exit(pget() == 3 ? 0 : 1); }\n";
  const Flavour& f = flavours[0];  // ppc64le
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "local.c", local_c, f.target, {"-fPIC"});
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target, {"-fPIC"});
  ASSERT_FALSE(a.empty() || c.empty());
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  std::vector<harness::Elf_reloc> relocs = elf.relocs_for(".data");
  size_t at = reloc_index(relocs, 38, "get");  // ADDR64
  ASSERT_LT(at, relocs.size());
  set_reloc_type(&image, elf, ".rela.data", at, 117);
  std::string obj = dir.write("local.o", image);
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "static");
    std::string out = dir.file(shared ? "lib.so" : "prog");
    harness::Run_result r = shared ? link({"-shared", "-o", out, obj, c})
                                   : link({"-static", "-o", out, obj, c});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf e = harness::Mini_elf::load(out);
    ASSERT_TRUE(e.error().empty()) << e.error();
    std::optional<harness::Elf_symbol> get = e.symbol("get");
    std::optional<harness::Elf_symbol> pget = e.symbol("pget");
    ASSERT_TRUE(get && pget);
    const unsigned local = 1u << ((get->sym.st_other >> 5) & 7);
    ASSERT_EQ(local, 8u);
    if (!shared) {
      std::string word = bytes_at(e, pget->sym.st_value, 8);
      ASSERT_EQ(word.size(), 8u);
      EXPECT_EQ(read_word(e, word, 0, 8), get->sym.st_value + local);
      expect_exit_zero(f, out);
      continue;
    }
    bool found = false;
    for (size_t i = 0; i < e.sections().size(); ++i) {
      if (e.sections()[i].name != ".rela.dyn") continue;
      for (const harness::Elf_reloc& rel : e.relocs(i))
        if (rel.rel.r_offset == pget->sym.st_value) {
          found = true;
          EXPECT_EQ(rel.rel.r_type, 22u);  // RELATIVE
          EXPECT_EQ(static_cast<uint64_t>(rel.rel.r_addend), get->sym.st_value + local);
        }
    }
    EXPECT_TRUE(found);
  }
}
// Calls to the save and restore routines from 40 MiB before them: the
// caller's stub table carries a copy of the routines, which the calls
// reach directly (a stub through r12 would lose the base register of the
// _savegpr1_/_restgpr1_ family).  `clobber` saves r28-r31 below r12,
// zeroes them and restores them.
TEST(PowerpcLink, FarCallsToSaveAndRestoreRoutinesReachACopy) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char clobber[] =
      "mflr 0\nstd 0,16(1)\nstdu 1,-96(1)\naddi 12,1,96\nbl _savegpr1_28\n"
      "li 28,0\nli 29,0\nli 30,0\nli 31,0\naddi 12,1,96\nbl _restgpr1_28\n"
      "addi 1,1,96\nld 0,16(1)\nmtlr 0\nblr\n";
  const char check[] =
      "mflr 0\nstd 0,16(1)\nstdu 1,-128(1)\nli 28,28\nli 29,29\nli 30,30\nli 31,31\n"
      "bl clobber\nli 3,0\ncmpdi 28,28\nbne 1f\ncmpdi 29,29\nbne 1f\ncmpdi 30,30\nbne 1f\n"
      "cmpdi 31,31\nbne 1f\nli 3,1\n1:\naddi 1,1,128\nld 0,16(1)\nmtlr 0\nblr\n";
  const char start_c[] =
      "void sys_exit(long c);\n"
      "long check(void);\n"
      "void _start(void) { sys_exit(check() ? 0 : 1); }\n";
  const char pad_c[] = "__asm__(\".text\\n.space 0x2800000\\n\");\n";
  for (const Flavour& f : flavours) {
    if (f.target == harness::Target::powerpc) continue;
    SCOPED_TRACE(f.name);
    const bool v1 = f.target == harness::Target::powerpc64;
    harness::Temp_dir dir;
    std::string a = harness::compile(
        dir, "regs.c",
        asm_as_c(asm_function(v1, "clobber", clobber) + asm_function(v1, "check", check)), f.target);
    std::string b = harness::compile(dir, "start.c", start_c, f.target);
    std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
    std::string pad = harness::compile(dir, "pad.c", pad_c, f.target);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty() || pad.empty());
    std::string prog = dir.file("prog");
    harness::Run_result r = link({"-static", "-o", prog, a, b, c, pad});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    // The callers lie at the start of .text, the routines after the pad.
    std::optional<harness::Elf_symbol> routine = elf.symbol("_savegpr1_28");
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_TRUE(routine && text != nullptr);
    EXPECT_GT(routine->sym.st_value - text->hdr.sh_addr, 0x2000000u);
    expect_exit_zero(f, prog);
  }
}

// A .toc word whose own address the code takes (addis/addi) keeps its
// load as it is: the TOC optimisation must not turn the other function's
// addis/ld of it into an addi.  Linked with threads, when the scan passes
// over what it need not look at, the output is the same.
TEST(PowerpcLink, TocWordWhoseAddressIsTakenKeepsItsLoad) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  const char word_c[] =
      "void sys_exit(long c);\n"
      "int counter;\n"
      "long value = 42;\n"
      "long* word_address(void);\n"
      "long load_through_word(void);\n"
      "__asm__(\".section .toc,\\\"aw\\\"\\n.Lw: .quad value\\n.text\\n\"\n"
      "        \".globl word_address\\n.type word_address,@function\\nword_address:\\n\"\n"
      "        \"addis 3,2,.Lw@toc@ha\\naddi 3,3,.Lw@toc@l\\nblr\\n\"\n"
      "        \".globl load_through_word\\n.type load_through_word,@function\\n\"\n"
      "        \"load_through_word:\\naddis 3,2,.Lw@toc@ha\\nld 3,.Lw@toc@l(3)\\n\"\n"
      "        \"ld 3,0(3)\\nblr\\n\");\n"
      "void _start(void) {\n"
      "  sys_exit(*word_address() == (long)&value && load_through_word() == 42 ? 0 : 1);\n"
      "}\n";
  const Flavour& f = flavours[0];  // ppc64le
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "word.c", word_c, f.target);
  std::string c = harness::compile(dir, "sys.c", sys_c, f.target);
  ASSERT_FALSE(a.empty() || c.empty());
  std::string plain = dir.file("plain"), threaded = dir.file("threaded");
  harness::Run_result r = link({"-static", "-o", plain, a, c});
  ASSERT_EQ(r.status, 0) << r.err;
  r = link({"-static", "--threads", "-o", threaded, a, c});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(harness::read_file(threaded) == harness::read_file(plain));
  harness::Mini_elf elf = harness::Mini_elf::load(plain);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  std::optional<harness::Elf_symbol> load = elf.symbol("load_through_word");
  ASSERT_TRUE(load.has_value());
  std::string code = bytes_at(elf, load->sym.st_value, 8);
  ASSERT_EQ(code.size(), 8u);
  EXPECT_EQ(read_word(elf, code, 4, 4) >> 26, 58u);  // still ld
  expect_exit_zero(f, plain);
}


// A call through the PLT must leave room after it for the TOC pointer's
// restore: without the nop there the link fails rather than give a
// program that returns with another module's TOC pointer.
TEST(PowerpcLink, PltCallWithoutTocRestoreSlotIsAnError) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "call.c", "int ext(int);\nint f(int x) { return ext(x) + 1; }\n",
                                   harness::Target::powerpc64le, {"-fPIC"});
  ASSERT_FALSE(a.empty());
  std::string out = dir.file("good.so");
  harness::Run_result r = link({"-shared", "-o", out, a});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string image = harness::read_file(a);
  harness::Mini_elf elf(image);
  const harness::Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  uint64_t call = ~uint64_t{0};
  for (const harness::Elf_reloc& rel : elf.relocs_for(".text"))
    if (rel.rel.r_type == 10 && rel.symbol == "ext") call = rel.rel.r_offset;
  ASSERT_NE(call, ~uint64_t{0});
  // The nop after the call becomes mflr r0 (little-endian).
  uint64_t at = text->hdr.sh_offset + call + 4;
  ASSERT_EQ(image.substr(at, 4), std::string("\x00\x00\x00\x60", 4));
  image.replace(at, 4, std::string("\xa6\x02\x08\x7c", 4));
  std::string bad = dir.write("bad.o", image);
  out = dir.file("bad.so");
  r = link({"-shared", "-o", out, bad});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("call to ext lacks nop, can't restore toc"), std::string::npos) << r.err;
  EXPECT_FALSE(harness::file_exists(out));
}

// Inputs that disagree end the link with a message and no output.
TEST(PowerpcLink, RefusedInputsAndOptions) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string v2 = harness::compile(dir, "main.c", main_c, harness::Target::powerpc64le);
  std::string v1 = harness::compile(dir, "sys.c", sys_c, harness::Target::powerpc64);
  ASSERT_FALSE(v2.empty() || v1.empty());
  std::string v2b = harness::compile(dir, "sys2.c", sys_c, harness::Target::powerpc64le);
  std::string v2be =
      harness::compile(dir, "main2.c", main_c, harness::Target::powerpc64, {"-mabi=elfv2"});
  ASSERT_FALSE(v2b.empty() || v2be.empty());
  // 32-bit small-model PIC code of the old PLT layout: it finds the GOT
  // by a call to a word just before _GLOBAL_OFFSET_TABLE_.
  std::string bss_plt =
      harness::compile(dir, "main3.c", main_c, harness::Target::powerpc, {"-fpic"});
  std::string sys32 = harness::compile(dir, "sys3.c", sys_c, harness::Target::powerpc);
  ASSERT_FALSE(bss_plt.empty() || sys32.empty());
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      // Big-endian ELFv2 and ELFv1 objects in one link.
      {{"-static", v2be, v1}, "is not compatible with ABI version"},
      {{"-static", bss_plt, sys32}, "main3.o: unsupported -mbss-plt code"},
  };
  for (const Row& row : rows) {
    std::string out = dir.file("out");
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"-o", out});
    harness::Run_result r = link(args);
    EXPECT_NE(r.status, 0) << row.message;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(harness::file_exists(out)) << row.message;
  }
}

// The debugging sections' relocations of an object whose .rela.debug_info an
// input has made SHT_REL: the scan passes over sections that are not
// loaded, so the relocation reports the section's kind, which this target
// does not take.
TEST(PowerpcLink, RelSectionOfADebuggingSectionIsAnError) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c", "int f(int x) { return x + 1; }\n", harness::Target::powerpc, {"-g"});
  ASSERT_FALSE(o.image.empty());
  for (size_t i = 0; i < o.elf.sections().size(); ++i) {
    const harness::Elf_section& s = o.elf.sections()[i];
    if (s.name != ".rela.debug_info") continue;
    char* h = &o.image[o.elf.header().e_shoff + i * 40];
    elf::Big::w32(h + 4, elf::SHT_REL);
    elf::Big::w32(h + 20, static_cast<uint32_t>(s.hdr.sh_size / 12 * 8));
    elf::Big::w32(h + 36, 8);
  }
  dir.write("t.o", o.image);
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", "out", "t.o"}, opts);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "jex.vantor: error: t.o: unsupported REL reloc section\n");
  EXPECT_FALSE(harness::file_exists(dir.file("out")));
}

}  // namespace
