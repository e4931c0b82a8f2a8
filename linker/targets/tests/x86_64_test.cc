// x86-64 links by jex.vantor of objects from the outside compiler, run
// natively: a freestanding static program on the tests' own start code and
// runtime (which sets up the thread pointer from the program's TLS segment),
// with thread-local variables reached through every access model and the
// GOT loads, calls and jumps that the linker rewrites; the rewrites are
// checked on the bytes too.  Bad inputs give located errors and no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "x86_test_support.h"

namespace {

using E = elf::Endian<false>;

// Gate for the tests that run the linked x86-64 program on this machine. Tests that just read
// bytes back ask for clang alone, so they still work on other hosts.
bool can_run() {
#if defined(__x86_64__)
  // On an x86-64 host the compiler is the one remaining need, since the test program is built from
  // source at run time.
  return harness::have_clang();
#else
  return false;
#endif
}

// _start, system calls, output, and the thread pointer: the TLS segment's
// image copied below it, its own address at it.
const char runtime[] =
    "typedef unsigned long u64;\n"
    "__asm__(\".text\\n.globl _start\\n_start:\\n xor %ebp,%ebp\\n mov %rsp,%rdi\\n"
    " and $-16,%rsp\\n call start_c\\n hlt\\n\");\n"
    "long rt_sys(long n, long a, long b, long c) {\n"
    "  long r;\n"
    "  __asm__ volatile(\"syscall\" : \"=a\"(r) : \"a\"(n), \"D\"(a), \"S\"(b), \"d\"(c)\n"
    "                   : \"rcx\", \"r11\", \"memory\");\n"
    "  return r;\n"
    "}\n"
    "void rt_write(const char* s) { long n = 0; while (s[n]) ++n; rt_sys(1, 1, (long)s, n); }\n"
    "void rt_num(long v) {\n"
    "  char b[24]; int i = 23; b[i] = 0; int neg = v < 0;\n"
    "  unsigned long u = neg ? -(unsigned long)v : (unsigned long)v;\n"
    "  do { b[--i] = (char)('0' + u % 10); u /= 10; } while (u);\n"
    "  if (neg) b[--i] = '-';\n"
    "  rt_write(b + i);\n"
    "}\n"
    "static unsigned char tls_area[8192] __attribute__((aligned(64)));\n"
    "struct phdr { unsigned type, flags; u64 offset, vaddr, paddr, filesz, memsz, align; };\n"
    "int main(int, char**);\n"
    "struct rela { u64 offset, info; long addend; };\n"
    "extern struct rela __rela_iplt_start[], __rela_iplt_end[];\n"
    "void start_c(long* sp) {\n"
    "  long argc = sp[0];\n"
    "  char** argv = (char**)(sp + 1);\n"
    "  long* p = sp + 1 + argc + 1;\n"
    "  while (*p) ++p;\n"
    "  u64* aux = (u64*)(p + 1);\n"
    "  struct phdr* ph = 0; u64 phnum = 0;\n"
    "  for (; aux[0]; aux += 2) {\n"
    "    if (aux[0] == 3) ph = (struct phdr*)aux[1];\n"
    "    if (aux[0] == 5) phnum = aux[1];\n"
    "  }\n"
    "  unsigned char* tp = tls_area + 4096;\n"
    "  for (u64 i = 0; ph && i < phnum; ++i) {\n"
    "    if (ph[i].type != 7) continue;\n"
    "    u64 align = ph[i].align ? ph[i].align : 1;\n"
    "    u64 m = (ph[i].memsz + align - 1) & ~(align - 1);\n"
    "    unsigned char* block = tp - m;\n"
    "    const unsigned char* src = (const unsigned char*)ph[i].vaddr;\n"
    "    for (u64 k = 0; k < ph[i].memsz; ++k) block[k] = k < ph[i].filesz ? src[k] : 0;\n"
    "  }\n"
    "  *(unsigned char**)tp = tp;\n"
    "  rt_sys(158, 0x1002, (long)tp, 0);\n"
    // The IRELATIVE relocations of a static program.
    "  for (struct rela* r = __rela_iplt_start; r < __rela_iplt_end; ++r)\n"
    "    if ((r->info & 0xffffffff) == 37) *(u64*)r->offset = ((u64 (*)(void))r->addend)();\n"
    "  rt_sys(60, main((int)argc, argv), 0, 0);\n"
    "}\n";

// One C source of the static test program. The flags are added to the common ones and pick the
// code model and, where one is named, the TLS model, so the variables of different files are
// reached by different instruction sequences.
struct Source {
  const char* name;
  const char* text;
  std::vector<std::string> flags;
};

// Thread-local variables in the four models and through a descriptor, data
// and calls through the GOT, function pointers across files.
const Source sources[] = {
    {"main.c",
     "void rt_write(const char*); void rt_num(long);\n"
     "int gd_get(void), ie_get(void), ext_get(void), desc_get(void), ld_sum(void);\n"
     "int gotx_load(void), gotx_call(int), gotx_tail(int), local_load(void);\n"
     "int chosen(void); extern int (*chosen_ptr)(void);\n"
     "extern int (*pick(int))(int);\n"
     "static int table[4] = {1, 2, 3, 4};\n"
     "int* tp = &table[2];\n"
     "__thread int le_var = 42;\n"
     "__thread int le_zero;\n"
     "int main(int argc, char** argv) {\n"
     "  le_zero += 5;\n"
     "  long tls = gd_get() + ld_sum() + ie_get() + ext_get() + desc_get() + le_var + le_zero;\n"
     "  long got = gotx_load() + gotx_call(3) + gotx_tail(4) + local_load();\n"
     "  long fp = pick(argc)(20) + *tp;\n"
     "  rt_write(\"tls \"); rt_num(tls); rt_write(\" got \"); rt_num(got);\n"
     "  rt_write(\" fp \"); rt_num(fp); rt_write(\" ifunc \"); rt_num(chosen() + chosen_ptr());\n"
     "  rt_write(\"\\n\");\n"
     "  return 0;\n"
     "}\n",
     {"-fno-pic"}},
    {"gd.c",
     "__thread int gd_var = 10;\n"
     "static __thread int ld_a = 20, ld_b = 21;\n"
     "extern __thread int ext_var;\n"
     "int gd_get(void) { return gd_var; }\n"
     "int ext_get(void) { return ext_var; }\n"
     "void ld_bump(void) { ++ld_a; ++ld_b; }\n"
     "int ld_sum(void) { ld_bump(); return ld_a + ld_b; }\n",
     {"-fPIC", "-ftls-model=global-dynamic"}},
    {"ld.c", "", {}},
    {"ie.c",
     "__thread int ie_var = 30;\n"
     "int ie_get(void) { return ie_var; }\n",
     {"-fPIC", "-ftls-model=initial-exec"}},
    {"ext.c", "__thread int ext_var = 99;\n", {"-fno-pic"}},
    {"ifunc.c",
     "static int impl(void) { return 1000; }\n"
     "static void* resolve(void) { return (void*)impl; }\n"
     "int chosen(void) __attribute__((ifunc(\"resolve\")));\n"
     "int (*chosen_ptr)(void) = chosen;\n",
     {"-fno-pic"}},
    {"desc.c",
     "__thread int desc_var = 77;\n"
     "__asm__(\".text\\n.globl desc_get\\ndesc_get:\\n lea desc_var@tlsdesc(%rip), %rax\\n"
     " call *desc_var@tlscall(%rax)\\n mov %fs:0, %rdx\\n mov (%rdx,%rax), %eax\\n ret\\n\");\n",
     {"-fPIC"}},
    {"gotx.c",
     "extern int other_value; int twice(int);\n"
     "int gotx_load(void) { return other_value; }\n"
     "int gotx_call(int x) { return twice(x) + 1; }\n"
     "int gotx_tail(int x) { return twice(x); }\n"
     "static int hidden_value = 5;\n"
     "int local_load(void) { int r; __asm__(\"movq hidden_ptr@GOTPCREL(%%rip), %%rax\\n"
     " movl (%%rax), %0\" : \"=r\"(r) :: \"rax\"); return r; }\n"
     "__asm__(\".data\\nhidden_ptr: .long 5\\n\");\n",
     {"-fPIC", "-fno-plt"}},
    {"other.c",
     "int other_value = 7;\n"
     "int twice(int x) { return 2 * x; }\n"
     "static int thrice(int x) { return 3 * x; }\n"
     "int (*pick(int n))(int) { return n == 1 ? twice : thrice; }\n"
     // The rewrites' probes: a load, a call and a jump through the GOT to a
     // symbol defined here, and a load of a weak symbol defined nowhere.
     "__asm__(\".text\\n.globl probe_mov\\nprobe_mov: movq other_value@GOTPCREL(%rip), %rax\\n ret\\n"
     ".globl probe_call\\nprobe_call: call *twice@GOTPCREL(%rip)\\n ret\\n"
     ".globl probe_jmp\\nprobe_jmp: jmp *twice@GOTPCREL(%rip)\\n"
     ".weak nowhere\\n.globl probe_weak\\nprobe_weak: movq nowhere@GOTPCREL(%rip), %rax\\n ret\\n\");\n",
     {"-fno-pic"}},
};

// Compiles the start code and then the table's sources, and returns the object paths in that
// order. Results are not checked here: an empty path stays in the list, and the caller has to look
// for one before linking.
std::vector<std::string> compile_all(const harness::Temp_dir& dir) {
  std::vector<std::string> objects;
  std::vector<std::string> base = {"-ffreestanding", "-fno-stack-protector", "-O2"};
  // -fno-stack-protector matters most for this object. On x86-64 a guarded prologue reads its
  // canary through %fs, and start_c runs before the thread pointer is set, so the guard's own load
  // would fault.
  objects.push_back(harness::compile(dir, "rt.c", runtime, harness::Target::x86_64,
                                     {"-ffreestanding", "-fno-stack-protector", "-O2", "-fno-pic"}));
  for (const Source& s : sources) {
    // An entry without text yields no object, so the returned list can be shorter than one object
    // per table entry plus the runtime.
    if (s.text[0] == 0) continue;
    std::vector<std::string> flags = base;
    // The source's own flags go after the common ones, where clang lets a later option override an
    // earlier one.
    flags.insert(flags.end(), s.flags.begin(), s.flags.end());
    objects.push_back(harness::compile(dir, s.name, s.text, harness::Target::x86_64, flags));
  }
  return objects;
}

// Builds the whole program, links it statically, runs it and compares one line of output, then
// reads the linked file to see the instructions themselves. The byte checks are needed because a
// GOT load that was left alone would print the same numbers as a rewritten one.
TEST(X86_64Static, FreestandingProgramRunsWithTlsModelsIfuncAndGotRewrites) {
  if (!can_run()) GTEST_SKIP() << "not an x86-64 host with clang";
  harness::Temp_dir dir;
  std::vector<std::string> objects = compile_all(dir);
  // Stops here on a failed compile, so that an empty path does not reach the linker as an argument
  // and turn up as a confusing link error.
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  std::vector<std::string> args = {"jex.vantor", "-static", "-o", dir.file("prog")};
  args.insert(args.end(), objects.begin(), objects.end());
  harness::Run_result link = harness::run(args);
  ASSERT_EQ(link.status, 0) << link.err;
  // Anything on the error stream fails the test too, so a link that succeeds with a warning does
  // not pass.
  ASSERT_EQ(link.err, "");
  harness::Run_options opts;
  // A wrong thread pointer or a bad jump can leave the program looping; the limit turns a hang
  // into a failed run.
  opts.timeout = 20;
  // The program gets no arguments, so argc is 1 and pick returns twice instead of thrice:
  // twice(20) is 40, and *tp is table[2], 3. The ifunc counts two times, once by direct call and
  // once through chosen_ptr, 1000 + 1000.
  harness::Run_result r = harness::run({dir.file("prog")}, opts);
  // 10 + (21 + 22) + 30 + 99 + 77 + 42 + 5; 7 + 7 + 8 + 5; twice(20) + 3.
  EXPECT_EQ(r.out, "tls 306 got 27 fp 43 ifunc 2000\n");
  EXPECT_EQ(r.status, 0);

  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  EXPECT_EQ(elf.header().e_machine, elf::EM_X86_64);
  // The lambda returns a value, so it cannot use the ASSERT macros, which need a void function. A
  // missing name is recorded as a failure and gives 0, and the test goes on to the later checks.
  auto address = [&](const char* name) {
    auto s = elf.symbol(name);
    EXPECT_TRUE(s.has_value()) << name;
    return s ? s->sym.st_value : 0;
  };
  uint64_t other_value = address("other_value"), twice = address("twice");
  // The IRELATIVE relocations the start code applied, between their symbols.
  uint64_t iplt = address("__rela_iplt_start"), iplt_end = address("__rela_iplt_end");
  // An empty range would mean that the start code's loop had nothing to apply, although the
  // program defines an ifunc.
  EXPECT_GT(iplt_end, iplt);
  // A record is three 8-byte fields, 24 bytes, as in the runtime's struct rela. The start code
  // steps by that size between the two symbols, so a remainder would make it read a partial record
  // at the end.
  EXPECT_EQ((iplt_end - iplt) % 24, 0u);
  // movq x@GOTPCREL(%rip), %rax -> leaq x(%rip), %rax
  uint64_t p = address("probe_mov");
  const unsigned char* b = x86_test::bytes_at(elf, p, 8);
  ASSERT_NE(b, nullptr);
  // The REX prefix and the operand byte stay as assembled, and just the opcode differs: 0x8b loads
  // from memory, 0x8d takes the address. Both forms are 7 bytes long, so no code after them moves.
  EXPECT_EQ(b[0], 0x48);
  EXPECT_EQ(b[1], 0x8d);
  EXPECT_EQ(b[2], 0x05);
  // A PC-relative field counts from the end of its instruction, here p + 7. With the probe at
  // 0x401000 and other_value at 0x404010 it holds 0x404010 - 0x401007 = 0x3009. The signed casts
  // let the symbol lie below the code as well.
  EXPECT_EQ(static_cast<int32_t>(E::r32(b + 3)), static_cast<int64_t>(other_value - (p + 7)));
  // call *x@GOTPCREL(%rip) -> addr32 call x
  p = address("probe_call");
  b = x86_test::bytes_at(elf, p, 6);
  ASSERT_NE(b, nullptr);
  // The indirect call takes 6 bytes and the direct one 5, so a prefix byte fills the gap. Placed
  // in front, it leaves the return address at p + 6, and moves the opcode to p + 1 and the field
  // to p + 2.
  EXPECT_EQ(b[0], 0x67);
  EXPECT_EQ(b[1], 0xe8);
  EXPECT_EQ(static_cast<int32_t>(E::r32(b + 2)), static_cast<int64_t>(twice - (p + 6)));
  // jmp *x@GOTPCREL(%rip) -> jmp x; nop
  p = address("probe_jmp");
  b = x86_test::bytes_at(elf, p, 6);
  ASSERT_NE(b, nullptr);
  // For the jump the spare byte comes after the instruction: the opcode is at p, the field at p +
  // 1, and the distance counts from p + 5 instead of p + 6. The jump is unconditional, so the nop
  // behind it is not executed on that path.
  EXPECT_EQ(b[0], 0xe9);
  EXPECT_EQ(static_cast<int32_t>(E::r32(b + 1)), static_cast<int64_t>(twice - (p + 5)));
  EXPECT_EQ(b[5], 0x90);
  // A weak undefined symbol keeps its load, from a GOT word of 0.
  p = address("probe_weak");
  b = x86_test::bytes_at(elf, p, 7);
  ASSERT_NE(b, nullptr);
  // The opcode is still the load, so the displacement has to be followed to the word it reads,
  // which is done next.
  EXPECT_EQ(b[1], 0x8b);
  const unsigned char* word = x86_test::bytes_at(elf, p + 7 + static_cast<int32_t>(E::r32(b + 3)), 8);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(E::r64(word), 0u);
}

// A function reading a thread-local variable through a TLS descriptor.
std::string desc_asm(const char* name, const char* var) {
  // Copies into std::string so that the pieces below can be joined with +, which two plain char
  // pointers do not allow.
  std::string n = name, v = var;
  // The descriptor call leaves the variable's offset from the thread pointer in %rax, so the load
  // through %fs reads the variable itself. The descriptor's address must be in %rax for the call,
  // which is part of the fixed sequence a linker recognises when it rewrites these two
  // instructions.
  return "__asm__(\".text\\n.globl " + n + "\\n" + n + ":\\n lea " + v +
         "@tlsdesc(%rip), %rax\\n call *" + v + "@tlscall(%rax)\\n mov %fs:(%rax), %eax\\n"
         " ret\\n\");\n";
}

// Dynamic programs against the cross C library: a position-dependent one and
// a position-independent one, using a shared library of ours directly and by
// dlopen, with thread-local variables of the library and the program reached
// in every model (the program's general-dynamic access to the library's
// variable rewritten to initial-exec), and through descriptors: kept in the
// library (bound lazily or at load), rewritten in the programs.
TEST(X86_64Dynamic, ProgramsAndLibraryRun) {
  const std::string lib = "/usr/x86_64-linux-gnu/lib";
  // crt1.o stands for the whole cross C library: if it is readable, the headers, libraries and
  // loader under the same prefix are taken to be installed.
  if (!can_run() || access((lib + "/crt1.o").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no x86-64 host, clang or cross C library";
  harness::Temp_dir dir;
  std::vector<std::string> cflags = {"-isystem", "/usr/x86_64-linux-gnu/include", "-O2"};
  // Puts the common flags ahead of the given ones. The parameter is a copy, so the insertion
  // changes neither the caller's list nor cflags.
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), cflags.begin(), cflags.end());
    return extra;
  };
  // lib_loc is named just by the assembly text, which the compiler does not look into, so without
  // the used attribute it would be dropped as an unused static. lib_tls is exported and lib_loc is
  // local, which gives one descriptor of each kind.
  std::string libobj = harness::compile(
      dir, "lib.c",
      "int lib_counter = 3;\n"
      "__thread int lib_tls = 11;\n"
      "static __thread int lib_a = 4, lib_b = 5;\n"
      "int lib_add(int a, int b) { return a + b + lib_counter; }\n"
      "int lib_tls_sum(void) { ++lib_a; return lib_tls + lib_a + lib_b; }\n"
      "int lib_call_back(int (*f)(int)) { return f(lib_counter); }\n"
      "static __thread int lib_loc __attribute__((used)) = 55;\n" +
          desc_asm("lib_desc", "lib_tls") + desc_asm("lib_desc_local", "lib_loc"),
      harness::Target::x86_64, with({"-fPIC"}));
  // The program crosses the library boundary in both directions: qsort and lib_call_back call
  // functions of the program, while lib_add is reached by a direct call and by dlsym. A failed
  // dlopen prints -1 in place of the sum and does not crash, so the output comparison reports it.
  const std::string program =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <dlfcn.h>\n"
      "int lib_desc(void), lib_desc_local(void), ext_desc(void), own_desc(void);\n"
      "extern char** environ;\n"
      "extern int lib_add(int, int); extern int lib_counter; extern __thread int lib_tls;\n"
      "int lib_tls_sum(void); int lib_call_back(int (*)(int));\n"
      "__thread int own_tls = 100;\n"
      "static int sq(int x) { return x * x; }\n"
      "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
      "int (*cmp_ptr)(const void*, const void*) = cmp;\n"
      "int main(void) {\n"
      "  int v[5] = {5, 3, 9, 1, 7};\n"
      "  qsort(v, 5, sizeof v[0], cmp_ptr);\n"
      "  void* h = dlopen(\"./libx.so\", RTLD_NOW);\n"
      "  int (*add)(int, int) = h ? (int (*)(int, int))dlsym(h, \"lib_add\") : 0;\n"
      "  fprintf(stdout, \"%d%d%d%d%d %d %d %d %d %d %d %d %d\\n\", v[0], v[1], v[2], v[3], v[4],\n"
      "          environ != 0 && environ[0] != 0, lib_add(1, 2), lib_counter, lib_tls,\n"
      "          lib_tls_sum(), lib_call_back(sq), add ? add(10, 20) : -1, own_tls);\n"
      "  fprintf(stdout, \"%d %d %d %d\\n\", lib_desc(), lib_desc_local(), ext_desc(), own_desc());\n"
      "  return 0;\n"
      "}\n" +
      desc_asm("ext_desc", "lib_tls") + desc_asm("own_desc", "own_tls");
  std::string exe = harness::compile(dir, "exe.c", program, harness::Target::x86_64, with({"-fno-pic"}));
  // The TLS model is forced here. With -fPIE alone the compiler may choose a cheaper access
  // itself, and then the linker would have no general-dynamic sequence to rewrite.
  std::string pie = harness::compile(dir, "pie.c", program, harness::Target::x86_64,
                                     with({"-fPIE", "-ftls-model=global-dynamic"}));
  ASSERT_FALSE(libobj.empty() || exe.empty() || pie.empty());
  // The library has to exist before the programs: it is an input of each link below and is opened
  // again when they run.
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-o", dir.file("libx.so"), libobj});
  ASSERT_EQ(r.status, 0) << r.err;
  {
    // The descriptors the library keeps: lazily resolved through the PLT's
    // last entry; the local one against no symbol, its offset the addend.
    harness::Mini_elf so = harness::Mini_elf::load(dir.file("libx.so"));
    ASSERT_EQ(so.error(), "");
    const harness::Elf_section* dynamic = so.section(".dynamic");
    const harness::Elf_section* plt = so.section(".plt");
    ASSERT_TRUE(dynamic != nullptr && plt != nullptr);
    uint64_t tlsdesc_plt = 0;
    // .dynamic is an array of 16-byte pairs, the tag in the first 8 bytes and the value in the
    // next 8. The bound i + 16 keeps a truncated last pair from being read.
    for (size_t i = 0; i + 16 <= dynamic->data.size(); i += 16) {
      const auto* d = reinterpret_cast<const unsigned char*>(dynamic->data.data()) + i;
      if (E::r64(d) == elf::DT_TLSDESC_PLT) tlsdesc_plt = E::r64(d + 8);
    }
    // The tag must hold the address of the last 16 bytes of .plt. For a .plt at 0x1000 of 0x40
    // bytes that is 0x1030. If the tag is absent, tlsdesc_plt stays 0 and the comparison fails.
    EXPECT_EQ(tlsdesc_plt, plt->hdr.sh_addr + plt->hdr.sh_size - 16);
    int named = 0, unnamed = 0;
    // The descriptor for the exported lib_tls names its symbol, so that the loader can look it up.
    // The one for lib_loc has no name, because a static variable is not in the dynamic symbol
    // table.
    for (const harness::Elf_reloc& rel : so.relocs_for(".plt"))
      if (rel.rel.r_type == elf::R_X86_64_TLSDESC) ++(rel.symbol.empty() ? unnamed : named);
    EXPECT_EQ(named, 1);
    EXPECT_EQ(unnamed, 1);
  }
  // One way of linking the program: the object, the extra linker options and the C library's start
  // file that belongs to the kind of output.
  struct Row {
    const char* name;
    std::string object;
    std::vector<std::string> mode;
    const char* start;
    // Tells the checks at the end of the loop which PLT layout to expect. It has to agree with
    // mode, since nothing derives one from the other.
    bool bnd = false;
  } rows[] = {
      {"executable", exe, {}, "crt1.o"},
      {"position-independent executable", pie, {"-pie"}, "Scrt1.o"},
      {"executable with the BND PLT", exe, {"-z", "bndplt"}, "crt1.o", true},
      {"executable bound at load", exe, {"-z", "now"}, "crt1.o"},
  };
  // The rows write to the same output path, so each link replaces the program of the row before,
  // and the run and the byte checks must come before the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"jex.vantor", "--dynamic-linker",
                                     "/usr/x86_64-linux-gnu/lib64/ld-linux-x86-64.so.2", "-o",
                                     dir.file("prog")};
    args.insert(args.end(), row.mode.begin(), row.mode.end());
    // The order counts: crti.o opens and crtn.o closes the .init and .fini functions, whose pieces
    // are joined in command-line order, so the two must enclose the other inputs. The libraries
    // come after the object that refers to them.
    args.insert(args.end(), {lib + "/" + row.start, lib + "/crti.o", row.object,
                             dir.file("libx.so"), "-L" + lib, "-lc", lib + "/crtn.o"});
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Run_options opts;
    opts.timeout = 20;
    // The program opens ./libx.so by a relative path, so it has to start in the directory that
    // holds the library.
    opts.cwd = dir.path();
    // Lets the loader find both libx.so, in the temporary directory, and the cross C library,
    // which is outside the system's usual search path.
    opts.env["LD_LIBRARY_PATH"] = dir.path() + ":" + lib;
    harness::Run_result run = harness::run({dir.file("prog")}, opts);
    // First line: the sorted digits, environ present, 1 + 2 + 3 = 6, lib_counter 3, lib_tls 11,
    // then 11 + 5 + 5 = 21 after lib_a goes from 4 to 5, sq(3) = 9, 10 + 20 + 3 = 33 and own_tls
    // 100. Second line: the same variables read through descriptors, with lib_loc giving 55.
    EXPECT_EQ(run.out, "13579 1 6 3 11 21 9 33 100\n11 55 11 100\n") << run.err;
    EXPECT_EQ(run.status, 0);

    // The first ordinary entry and its .got.plt word.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_TRUE(plt != nullptr && got_plt != nullptr);
    const uint64_t P = plt->hdr.sh_addr, G = got_plt->hdr.sh_addr;
    // .got.plt starts with three reserved 8-byte words, 24 bytes, followed by one word per PLT
    // entry. A section of 48 bytes therefore means 3 entries.
    const size_t entries = (got_plt->data.size() - 24) / 8;
    ASSERT_GE(entries, 1u);
    const auto* p = reinterpret_cast<const unsigned char*>(plt->data.data());
    const auto* g = reinterpret_cast<const unsigned char*>(got_plt->data.data());
    // The PLT's unwind information.
    EXPECT_TRUE(x86_test::has_fde_for(elf, P, plt->hdr.sh_size));
    // .got.plt starts with the address of .dynamic.
    ASSERT_NE(elf.section(".dynamic"), nullptr);
    EXPECT_EQ(E::r64(g), elf.section(".dynamic")->hdr.sh_addr);
    // The BND form splits an entry in two: the lazy part stays in the first table and the indirect
    // jump moves to a second one. Offsets and sizes differ from the plain form, so the two are
    // checked apart.
    if (row.bnd) {
      // pushq $0; bnd jmp first; and in the second table bnd jmp *word(%rip).
      const uint64_t aplt = 16 * (entries + 1);
      // The first table has a 16-byte header and 16 bytes per entry, and the second 8 bytes per
      // entry. With 3 entries the second table starts at 64 and the section ends at 88.
      ASSERT_EQ(plt->data.size(), aplt + 8 * entries);
      // The jump's displacement is 0xffffffe5, -27. The entry begins at 16, the push takes 5 bytes
      // and the prefixed jump 6, so the jump ends at 27 and leads to offset 0, the header. The
      // explicit length 16 is needed because the bytes contain zeros, which would end a plain
      // literal early.
      EXPECT_EQ(std::string(plt->data, 16, 16),
                std::string("\x68\0\0\0\0\xf2\xe9\xe5\xff\xff\xff\x0f\x1f\x44\0\0", 16));
      EXPECT_EQ(std::string(plt->data, aplt, 3), "\xf2\xff\x25");
      // This jump is 7 bytes long with its prefix, so the distance counts from P + aplt + 7. Its
      // target is G + 24, the first word after the three reserved ones.
      EXPECT_EQ(static_cast<int32_t>(E::r32(p + aplt + 3)),
                static_cast<int64_t>(G + 24 - (P + aplt + 7)));
      // Until the loader binds the function, the word leads back to the push in the first table at
      // P + 16, so a first call falls through to the lazy resolver.
      EXPECT_EQ(E::r64(g + 24), P + 16);
    } else {
      // jmpq *word(%rip); pushq $0; jmpq first
      ASSERT_EQ(plt->data.size(), 16 * (entries + 1));
      EXPECT_EQ(p[16], 0xff);
      EXPECT_EQ(p[17], 0x25);
      // Entry one starts at offset 16 and its indirect jump is 6 bytes long, so the displacement,
      // stored at 18, counts from P + 22.
      EXPECT_EQ(static_cast<int32_t>(E::r32(p + 18)), static_cast<int64_t>(G + 24 - (P + 22)));
      // After the push at 22 the jump ends at offset 32, and its displacement 0xffffffe0 is -32,
      // which leads to the header at offset 0.
      EXPECT_EQ(std::string(plt->data, 22, 10), std::string("\x68\0\0\0\0\xe9\xe0\xff\xff\xff", 10));
      // The unbound word points just behind the indirect jump, at the push, so an unresolved call
      // continues inside its own entry. The value holds for the row bound at load too, because
      // this is the word in the file, before the loader runs.
      EXPECT_EQ(E::r64(g + 24), P + 22);
    }
  }
}

// x32, which does not run here: the header, a GOT load rewritten to a lea, a
// GOT load kept with its 8-byte word for a local symbol, and a 32-bit address
// word.  A section marked large keeps its flag; one of the same kind without
// it does not get it.  A shared x32 library: its PLT entry and .got.plt word,
// and 12-byte RELA records.
TEST(X86_64Structure, X32AndLargeSections) {
  // Nothing is executed in this test, so clang is enough and the host's processor does not matter.
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string obj = harness::compile(
      dir, "x.c",
      "int data = 5; int* ptr = &data;\n"
      "__asm__(\".text\\n.globl _start\\n_start: movl data@GOTPCREL(%rip), %eax\\n"
      ".globl kept\\nkept: addl local_word@GOTPCREL(%rip), %eax\\n ret\\n"
      ".data\\nlocal_word: .long 9\\n"
      ".section .lbig,\\\"aw\\\",@progbits\\n.quad 1\\n"
      ".section .lplain,\\\"aw\\\",@progbits\\n.quad 2\\n\");\n",
      harness::Target::x86_64, {"-mx32", "-fno-pic", "-O2"});
  ASSERT_FALSE(obj.empty());
  {
    // Mark .lbig large in the object.
    harness::Mini_elf in = harness::Mini_elf::load(obj);
    ASSERT_EQ(in.error(), "");
    std::string image = in.image();
    for (size_t i = 0; i < in.sections().size(); ++i)
      if (in.sections()[i].name == ".lbig") {
        // x32 objects use the 32-bit ELF layout, whose section headers are 40 bytes with the flags
        // at offset 8. For section 5 the flags are thus at e_shoff + 208.
        unsigned char* h = reinterpret_cast<unsigned char*>(image.data()) + in.header().e_shoff +
                           i * 40;
        // The flag is added with an OR, so the write and alloc flags the assembler set remain.
        E::w32(h + 8, E::r32(h + 8) | elf::SHF_X86_64_LARGE);
      }
    // Replaces the object in place. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before the linker opens it.
    std::ofstream(obj, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("x32"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("x32"));
  ASSERT_EQ(elf.error(), "");
  // A 32-bit file class together with the x86-64 machine number is what marks an x32 file; neither
  // of the two checks would show it alone.
  EXPECT_FALSE(elf.is64());
  EXPECT_EQ(elf.header().e_machine, elf::EM_X86_64);
  auto start = elf.symbol("_start"), data = elf.symbol("data"), ptr = elf.symbol("ptr");
  ASSERT_TRUE(start && data && ptr);
  EXPECT_EQ(elf.header().e_entry, start->sym.st_value);
  const unsigned char* b = x86_test::bytes_at(elf, start->sym.st_value, 6);
  ASSERT_NE(b, nullptr);
  // Without a REX prefix the instruction is 6 bytes: opcode, operand byte, then the field at
  // offset 2. The distance therefore counts from _start + 6, not + 7 as in the 64-bit probe.
  EXPECT_EQ(b[0], 0x8d);  // movl -> leal
  EXPECT_EQ(static_cast<int32_t>(E::r32(b + 2)),
            static_cast<int64_t>(data->sym.st_value - (start->sym.st_value + 6)));
  const unsigned char* w = x86_test::bytes_at(elf, ptr->sym.st_value, 4);
  ASSERT_NE(w, nullptr);
  // A pointer takes 4 bytes on x32, so just 4 are read and compared with the address of data.
  EXPECT_EQ(E::r32(w), data->sym.st_value);
  const harness::Elf_section* big = elf.section(".lbig");
  const harness::Elf_section* plain = elf.section(".lplain");
  ASSERT_TRUE(big != nullptr && plain != nullptr);
  EXPECT_NE(big->hdr.sh_flags & elf::SHF_X86_64_LARGE, 0u);
  // .lplain is the control: its name also starts with .l and its contents are alike, so a linker
  // that set the flag by name instead of copying it from the input header would fail here.
  EXPECT_EQ(plain->hdr.sh_flags & elf::SHF_X86_64_LARGE, 0u);
  // addl x@GOTPCREL(%rip), %eax keeps its load of an 8-byte GOT word.
  auto kept = elf.symbol("kept"), local_word = elf.symbol("local_word");
  ASSERT_TRUE(kept && local_word);
  b = x86_test::bytes_at(elf, kept->sym.st_value, 6);
  ASSERT_NE(b, nullptr);
  // The opcode is still the addition from memory, so the symbol's address must come from a GOT
  // word, found by following the field from the end of the 6-byte instruction.
  EXPECT_EQ(b[0], 0x03);
  const unsigned char* word =
      x86_test::bytes_at(elf, kept->sym.st_value + 6 + static_cast<int32_t>(E::r32(b + 2)), 8);
  ASSERT_NE(word, nullptr);
  // Comparing the full 8 bytes shows that the upper half of the word is zero as well, which a
  // 4-byte read would miss.
  EXPECT_EQ(E::r64(word), local_word->sym.st_value);

  std::string lib = harness::compile(dir, "lib.c",
                                     "int elsewhere(int);\n"
                                     "int call(int x) { return elsewhere(x) + 1; }\n",
                                     harness::Target::x86_64, {"-mx32", "-fPIC", "-O2"});
  ASSERT_FALSE(lib.empty());
  r = harness::run({"jex.vantor", "-shared", "-o", dir.file("lib.so"), lib});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("lib.so"));
  ASSERT_EQ(so.error(), "");
  EXPECT_FALSE(so.is64());
  const harness::Elf_section* plt = so.section(".plt");
  const harness::Elf_section* got_plt = so.section(".got.plt");
  const harness::Elf_section* rela_plt = so.section(".rela.plt");
  ASSERT_TRUE(plt != nullptr && got_plt != nullptr && rela_plt != nullptr);
  // The library calls one outside function, which fixes the sizes: 16 + 16 = 32 bytes of .plt, 24
  // + 8 = 32 bytes of .got.plt, whose words stay 8 bytes wide on x32, and a single relocation
  // record of three 4-byte fields, 12 bytes.
  ASSERT_EQ(plt->data.size(), 32u);
  ASSERT_EQ(got_plt->data.size(), 32u);
  ASSERT_EQ(rela_plt->data.size(), 12u);
  EXPECT_EQ(rela_plt->hdr.sh_entsize, 12u);
  const auto* p = reinterpret_cast<const unsigned char*>(plt->data.data());
  const uint64_t P = plt->hdr.sh_addr, G = got_plt->hdr.sh_addr;
  EXPECT_EQ(static_cast<int32_t>(E::r32(p + 18)), static_cast<int64_t>(G + 24 - (P + 22)));
  EXPECT_EQ(E::r64(reinterpret_cast<const unsigned char*>(got_plt->data.data()) + 24), P + 22);
  const auto* rr = reinterpret_cast<const unsigned char*>(rela_plt->data.data());
  // The record's first word is the place to patch, the entry's own .got.plt word. The second holds
  // the type in its low 8 bits and the symbol index above them, hence the mask on the next line.
  EXPECT_EQ(E::r32(rr), G + 24);
  EXPECT_EQ(E::r32(rr + 4) & 0xff, elf::R_X86_64_JUMP_SLOT);

  // A dynamic x32 program against the x32 C library: its interpreter and
  // the jump slot of its call into the library.
  const std::string libc = "/usr/x86_64-linux-gnux32/lib";
  // Returns instead of skipping: the checks above have already run and keep their result when the
  // x32 C library is not installed.
  if (access((libc + "/crt1.o").c_str(), R_OK) != 0) return;
  std::string hello = harness::compile(
      dir, "hello.c", "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n",
      harness::Target::x86_64,
      {"-mx32", "-fno-pic", "-O2", "-isystem", "/usr/x86_64-linux-gnux32/include"});
  ASSERT_FALSE(hello.empty());
  r = harness::run({"jex.vantor", "--dynamic-linker", "/libx32/ld-linux-x32.so.2", "-o",
                    dir.file("hello"), libc + "/crt1.o", libc + "/crti.o", hello, "-L" + libc,
                    "-lc", libc + "/crtn.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf prog = harness::Mini_elf::load(dir.file("hello"));
  ASSERT_EQ(prog.error(), "");
  EXPECT_FALSE(prog.is64());
  bool interp = false;
  for (const elf::Phdr& ph : prog.segments()) interp |= ph.p_type == elf::PT_INTERP;
  EXPECT_TRUE(interp);
  bool puts_slot = false;
  // The name is tested along with the type, since the start files may bring in jump slots of their
  // own.
  for (const harness::Elf_reloc& rel : prog.relocs_for(".plt"))
    puts_slot |= rel.rel.r_type == elf::R_X86_64_JUMP_SLOT && rel.symbol == "puts";
  EXPECT_TRUE(puts_slot);
}

// x32 PC-relative offsets to symbols below their negative addend (an
// undefined weak one, an absolute 2 that a GOT load rewritten to a lea
// reaches) are within reach, as in the static C library; an offset to an
// address beyond reach (which the compiler folds into the addend) is
// still an overflow.
TEST(X86_64Structure, X32OffsetsToSymbolsNearZero) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // A row with a null error must link and is read back; another must fail with that text in its
  // message.
  struct Row {
    const char* name;
    const char* text;
    const char* error;  // a part of the error, or null for a link
  } rows[] = {
      {"near_zero",
       "__asm__(\".text\\n.weak weak_data\\n.globl _start\\n_start: lea weak_data(%rip), %eax\\n"
       ".globl load\\nload: movl abs2@GOTPCREL(%rip), %eax\\n ret\\n"
       ".globl abs2\\n.set abs2, 2\\n\");\n",
       nullptr},
      {"beyond_reach",
       "__asm__(\".text\\n.globl _start\\n_start: lea far(%rip), %eax\\n ret\\n"
       ".globl far\\n.set far, 0xfffff000\\n\");\n",
       "error: relocation overflow: reference to local symbol 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string obj = harness::compile(dir, std::string(row.name) + ".c", row.text,
                                       harness::Target::x86_64, {"-mx32", "-fno-pic"});
    ASSERT_FALSE(obj.empty());
    std::string out = dir.file(row.name);
    harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", out, obj});
    if (row.error != nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
      // A failed link must not leave a file behind that a later build step could take for a good
      // one.
      EXPECT_FALSE(harness::file_exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_EQ(elf.error(), "");
    // Each lea reaches its symbol from the end of its instruction.
    for (auto [label, value] : {std::pair<const char*, uint32_t>{"_start", 0}, {"load", 2}}) {
      auto at = elf.symbol(label);
      ASSERT_TRUE(at.has_value()) << label;
      const unsigned char* b = x86_test::bytes_at(elf, at->sym.st_value, 6);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b[0], 0x8d) << label;
      // The sum is taken modulo 2^32. With _start at 0x401000 and a target of 0 the field is
      // 0xffbfeffa, and 0x401006 + 0xffbfeffa = 0x100000000, which the cast cuts to 0. That wrap
      // is why an offset to an address near zero fits.
      EXPECT_EQ(static_cast<uint32_t>(at->sym.st_value + 6 + E::r32(b + 2)), value) << label;
    }
  }
  // The static C library, with the tests' own stand-ins for the compiler
  // helpers it names.
  const std::string libc = "/usr/x86_64-linux-gnux32/lib";
  // As in the test above, a missing x32 library ends the test here and keeps the results of the
  // rows already checked.
  if (access((libc + "/libc.a").c_str(), R_OK) != 0) return;
  // This program is linked but not run, so the helper functions just have to exist for their names
  // to resolve; their bodies do not compute what the real ones do.
  std::string hello = harness::compile(
      dir, "hello.c",
      "#include <stdio.h>\nint main(void) { printf(\"hello %d\\n\", 42); return 0; }\n"
      "void _Unwind_Resume(void* e) { __builtin_trap(); }\n"
      "int __gcc_personality_v0(void) { return 0; }\n"
      "int __unordtf2(__float128 a, __float128 b) { return 0; }\n"
      "int __letf2(__float128 a, __float128 b) { return 0; }\n",
      harness::Target::x86_64,
      {"-mx32", "-fno-pic", "-O2", "-isystem", "/usr/x86_64-linux-gnux32/include"});
  ASSERT_FALSE(hello.empty());
  // The group makes the linker search the archive repeatedly until no new member is needed, so
  // members of libc.a may refer to one another in any order.
  harness::Run_result r = harness::run(
      {"jex.vantor", "-static", "-o", dir.file("hello"), libc + "/crt1.o", libc + "/crti.o",
       hello, "--start-group", libc + "/libc.a", "--end-group", libc + "/crtn.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Values that do not fit their fields, and a TLS rewrite over bytes that are
// not the sequence it expects, are errors at the relocation: exit 1 and no
// output file.
TEST(X86_64Static, BadInputIsALocatedErrorWithoutOutput) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // Each row is a source, a part of the message it must cause and, for some, extra linker options.
  // In .text.tiny an 8-byte field starts in a section of 1 byte. In the TLS rewrite row, nops
  // stand where the linker expects the address computation of a general-dynamic access.
  const std::vector<x86_test::Bad_input> rows = {
      {"general-dynamic sequence outside code",
       "__thread int tv;\n"
       "__asm__(\".data\\n .long 0\\n .reloc ., R_X86_64_TLSGD, tv\\n .long 0\\n\");\n",
       "unsupported reloc 19"},
      {"field past the section's end",
       "__asm__(\".section .text.tiny,\\\"ax\\\"\\n .byte 0\\n .reloc 0, R_X86_64_64, big8\\n\");\n",
       "reloc has bad offset 0"},
      {"8-bit field", "__asm__(\".data\\n.byte big8\\n\");\n",
       "relocation overflow: reference to 'big8'"},
      {"16-bit field", "__asm__(\".data\\n.short big16\\n\");\n",
       "relocation overflow: reference to 'big16'"},
      {"32-bit unsigned field", "__asm__(\".data\\n.long big32\\n\");\n",
       "relocation overflow: reference to 'big32'"},
      {"32-bit signed field", "__asm__(\".text\\n movl $big32s, %eax\\n movq $big32s, %rax\\n\");\n",
       "relocation overflow: reference to 'big32s'"},
      {"place-relative call out of reach", "__asm__(\".text\\n call far_away\\n\");\n",
       "relocation overflow: reference to 'far_away'"},
      {"GOT load rewritten out of reach",
       "__asm__(\".text\\n movq far_away@GOTPCREL(%rip), %rax\\n\");\n",
       "relocation overflow: reference to 'far_away'"},
      {"TLS rewrite over another instruction",
       "__thread int tv;\n"
       "__asm__(\".text\\n nop\\n nop\\n nop\\n nop\\n .reloc ., R_X86_64_TLSGD, tv-4\\n .long 0\\n"
       " .quad 0\\n .long 0\\n\");\n",
       "TLS relocation against invalid instruction"},
      {"local-exec access of a local in a shared object",
       "static __thread int tv = 1;\nint get(void) { return ++tv; }\n",
       "TLS relocation R_X86_64_TPOFF32 against local symbol", {"-shared"}},
      {"32-bit address in a shared object",
       "__asm__(\".data\\nhere: .long here\\n\");\n", "recompile with -fPIC", {"-shared"}},
  };
  // This source holds _start and the absolute symbols the rows use. The four big ones are one past
  // a limit: 0x100 for 8 bits, 0x10000 for 16, 0x100000000 for 32 and 0x80000000 for signed 32.
  // The last fits the unsigned field of movl but not the sign-extended one of movq. far_away is
  // beyond the 2 GiB reach of a PC-relative field from the program's code.
  x86_test::expect_located_errors(
      rows, harness::Target::x86_64,
      "__asm__(\".globl _start\\n.text\\n_start: ret\\n.globl big8\\n.set big8, 0x100\\n"
      ".globl big16\\n.set big16, 0x10000\\n.globl big32\\n.set big32, 0x100000000\\n"
      ".globl big32s\\n.set big32s, 0x80000000\\n.globl far_away\\n.set far_away, 0x7fff00000000\\n\");\n");
}

// Every data field a relocation fills, in a static link read back: its
// value from the symbols' addresses, the GOT's origin (.got.plt) and the
// word the symbol's GOT offset names, on x86-64 and x32.
TEST(X86_64Static, EachDataFieldGetsItsValue) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // Each name spells the formula that the switch below computes: S is the symbol's value, P the
  // field's address, GOT the origin of .got.plt and G the offset from that origin to the symbol's
  // word.
  enum Expect { S, S_P, G, GOT_G_P, S_GOT, GOT_P };
  // One relocation to test. The index in this table is also the number in the field's label, f0,
  // f1 and so on, so the generated source and the checks stay in step without a second list.
  struct Field {
    const char* type;
    const char* symbol;
    // Size in bytes. It sets the room reserved in the source as well as how many bytes are read
    // back, so a wrong width would shift the fields that follow.
    unsigned width;
    Expect expect;
  } fields[] = {
      {"R_X86_64_8", "m2", 1, S},          {"R_X86_64_16", "m2", 2, S},
      {"R_X86_64_32S", "m2", 4, S},        {"R_X86_64_64", "target", 8, S},
      {"R_X86_64_PC8", "nearby", 1, S_P},  {"R_X86_64_PC16", "nearby", 2, S_P},
      {"R_X86_64_PC64", "target", 8, S_P}, {"R_X86_64_GOT32", "target", 4, G},
      {"R_X86_64_GOT64", "target", 8, G},  {"R_X86_64_GOTPLT64", "target", 8, G},
      {"R_X86_64_GOTPCREL64", "target", 8, GOT_G_P},
      {"R_X86_64_GOTOFF64", "target", 8, S_GOT},
      {"R_X86_64_PLTOFF64", "fn", 8, S_GOT},
      {"R_X86_64_GOTPC32", "target", 4, GOT_P},
      {"R_X86_64_GOTPC64", "target", 8, GOT_P},
  };
  // m2 is the absolute value -2, which fits even a 1-byte field where an ordinary address would
  // not. nearby shares a section with the fields, so the short relative ones reach it:
  // R_X86_64_PC8 is in f4, at offset 8 + 1 + 2 + 4 + 8 = 23, and holds -23, 0xe9.
  std::string text =
      "__asm__(\".globl _start\\n.text\\n_start: ret\\n.globl fn\\n.type fn,@function\\nfn: ret\\n"
      ".globl m2\\n.set m2, -2\\n.data\\n.globl target\\ntarget: .quad 0\\n"
      ".section .data.fields,\\\"aw\\\"\\n.weak nearby\\nnearby: .quad 0\\n";
  // Each pass adds a label, a relocation at the current place and that many zero bytes, for the
  // first one f0 with R_X86_64_8 against m2 and one byte. The doubled backslashes leave \n inside
  // the C string, where the assembler then sees line ends.
  for (size_t i = 0; i < std::size(fields); ++i)
    text += ".globl f" + std::to_string(i) + "\\nf" + std::to_string(i) + ": .reloc ., " +
            fields[i].type + ", " + fields[i].symbol + "\\n.zero " +
            std::to_string(fields[i].width) + "\\n";
  text += "\");\n";
  for (const bool is64 : {true, false}) {
    SCOPED_TRACE(is64 ? "x86-64" : "x32");
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-fno-pic"};
    if (!is64) flags.push_back("-mx32");
    std::string o = harness::compile(dir, "fields.c", text, harness::Target::x86_64, flags);
    ASSERT_FALSE(o.empty());
    harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("out"), o});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("out"));
    const harness::Elf_section* got = elf.section(".got.plt");
    ASSERT_NE(got, nullptr);
    const uint64_t got_origin = got->hdr.sh_addr;
    // A missing symbol is recorded as a failure and read as 0, because a lambda with a result
    // cannot stop the test.
    auto address = [&](const std::string& name) {
      std::optional<harness::Elf_symbol> s = elf.symbol(name);
      EXPECT_TRUE(s.has_value()) << name;
      return s ? uint64_t{s->sym.st_value} : 0;
    };
    // A GOT word (8 bytes on x32 too).
    auto word_at = [&](uint64_t at) -> uint64_t {
      // For an address outside the file's contents the answer is all ones, a value no symbol here
      // has, so the comparison fails without a null pointer being read.
      const unsigned char* p = x86_test::bytes_at(elf, at, 8);
      return p != nullptr ? E::r64(p) : ~uint64_t{0};
    };
    for (size_t i = 0; i < std::size(fields); ++i) {
      const Field& f = fields[i];
      SCOPED_TRACE(f.type);
      const uint64_t P = address("f" + std::to_string(i));
      // The value of m2 is written out and not looked up, because the 32-bit symbol table of x32
      // can hold just the low half of -2 and the signed 64-bit value is wanted in both passes.
      const uint64_t sym = f.symbol == std::string("m2") ? uint64_t(-2) : address(f.symbol);
      const unsigned char* p = x86_test::bytes_at(elf, P, f.width);
      ASSERT_NE(p, nullptr);
      // The field is read at its own width and extended with zeros, so the expected value must be
      // cut to the same width before the two are compared.
      uint64_t got_value = f.width == 1 ? p[0] : f.width == 2 ? E::r16(p)
                           : f.width == 4 ? E::r32(p) : E::r64(p);
      uint64_t want = 0;
      switch (f.expect) {
        case S: want = sym; break;
        case S_P: want = sym - P; break;
        case S_GOT: want = sym - got_origin; break;
        case GOT_P: want = got_origin - P; break;
        case G: case GOT_G_P: {
          // The field's GOT offset, read back and checked against its word.
          uint64_t g = got_value;
          // The field holds GOT + G - P, so adding P and taking away the origin gives the offset
          // back.
          if (f.expect == GOT_G_P) g = got_value + P - got_origin;
          // .got lies below the origin; x32 offsets are 32-bit.
          if (f.width == 4 || !is64) g = static_cast<uint64_t>(static_cast<int32_t>(g));
          // This is the check that counts for the GOT cases: whatever offset the linker chose, the
          // word there must hold the symbol's value. An offset of -0x18 reads as 0xffffffe8 from a
          // 4-byte field, and without the sign extension above it would point almost 4 GiB too
          // high.
          EXPECT_EQ(word_at(got_origin + g), sym);
          // Rebuilt from the offset just read, so the final comparison holds almost by
          // construction for these two cases and the exact GOT slot is left to the linker.
          want = f.expect == G ? g : got_origin + g - P;
          break;
        }
      }
      if (!is64 && f.width == 8) want &= 0xffffffffu;  // x32 computes in 32 bits
      // Keeps the low bits that the field can hold: for width 1 the mask is 0xff and -2 becomes
      // 0xfe. Width 8 is left out because shifting a 64-bit value by 64 is undefined in C++.
      if (f.width < 8) want &= (uint64_t{1} << (8 * f.width)) - 1;
      EXPECT_EQ(got_value, want) << "at 0x" << std::hex << P;
    }
  }
}

}  // namespace

namespace {

// --gc-sections and --icf on both x86 processors: an unused function goes,
// a section reached only through its __start_ symbol stays, two identical
// functions become one, and the program still gives its answer (its exit
// status).
TEST(X86Sections, GarbageCollectionAndFolding) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // The function pointers are volatile so that the compiler has to load them and make the calls;
  // otherwise it could work out the results itself and leave the linker's folding untested. The
  // last term, ta() == tb(), adds 1 if both functions return the same string address.
  const char* common =
      "__attribute__((section(\"keepme\"), used)) int kept_item = 7;\n"
      "extern int __start_keepme[], __stop_keepme[];\n"
      "int unused_fn(int x) { return x * 3; }\n"
      "int same_a(int x) { return x * 5 + 1; }\n"
      "int same_b(int x) { return x * 5 + 1; }\n"
      "int (*volatile pa)(int) = same_a;\n"
      "int (*volatile pb)(int) = same_b;\n"
      // Folding these looks through their references into merged strings.
      "const char* text_a(void) { return \"folded text\"; }\n"
      "const char* text_b(void) { return \"folded text\"; }\n"
      "const char* (*volatile ta)(void) = text_a;\n"
      "const char* (*volatile tb)(void) = text_b;\n"
      "int main_c(void) {\n"
      "  return (int)(__stop_keepme - __start_keepme) + pa(1) + pb(2) + (ta() == tb());\n"
      "}\n";
  // One processor: its target, a start routine that passes the result of main_c to the exit call
  // as the status, and the command put before the program, which is empty where the program runs
  // directly.
  struct Row {
    const char* name;
    harness::Target target;
    const char* start;
    std::vector<std::string> runner;
  } rows[] = {
      {"x86-64", harness::Target::x86_64,
       "__asm__(\".text\\n.globl _start\\n_start: call main_c\\n mov %eax, %edi\\n"
       " mov $60, %eax\\n syscall\\n\");\n",
       {}},
      {"i386", harness::Target::i386,
       "__asm__(\".text\\n.globl _start\\n_start: call main_c\\n mov %eax, %ebx\\n"
       " mov $1, %eax\\n int $0x80\\n\");\n",
       {"qemu-i386"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    // The two section options give each function and variable a section of its own. Both
    // collection and folding work on whole sections, so in a shared .text unused_fn would be kept
    // and same_a and same_b could not merge.
    std::string obj = harness::compile(dir, "gc.c", std::string(common) + row.start, row.target,
                                       {"-O2", "-fno-pic", "-ffunction-sections",
                                        "-fdata-sections", "-ffreestanding"});
    ASSERT_FALSE(obj.empty());
    // --icf=all also folds functions whose address is taken, as pa, pb, ta and tb do here; a more
    // careful mode may keep such functions apart.
    harness::Run_result r = harness::run(
        {"jex.vantor", "-static", "--gc-sections", "--icf=all", "-o", dir.file("prog"), obj});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    auto unused = elf.symbol("unused_fn");
    // Either outcome counts as removed: no entry in the symbol table, or one that is left
    // undefined.
    EXPECT_TRUE(!unused || unused->sym.st_shndx == elf::SHN_UNDEF);
    auto a = elf.symbol("same_a"), b = elf.symbol("same_b");
    ASSERT_TRUE(a && b);
    // Both names survive folding and share one address, so callers through either pointer reach
    // the same copy.
    EXPECT_EQ(a->sym.st_value, b->sym.st_value);
    auto ta = elf.symbol("text_a"), tb = elf.symbol("text_b");
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(ta->sym.st_value, tb->sym.st_value);
    EXPECT_NE(elf.section("keepme"), nullptr);
    // The checks above need no execution and hold on any host with clang. Running is separate: the
    // x86-64 program needs this machine, the i386 one an emulator, and a missing runner moves on
    // to the next row without skipping the test.
    bool can = row.runner.empty() ? can_run() : access("/usr/bin/qemu-i386", X_OK) == 0;
    if (!can) continue;
    std::vector<std::string> args = row.runner;
    args.push_back(dir.file("prog"));
    harness::Run_options opts;
    opts.timeout = 20;
    r = harness::run(args, opts);
    // 1 + 6 + 11 + 1
    EXPECT_EQ(r.status, 19);
  }
}

}  // namespace

namespace {

// A split-stack function (its object carries the system's split-stack note)
// that calls a function without split-stack support: the stack-limit
// compare becomes stc and nops, and its call of __morestack goes to
// __morestack_non_split.  A function of such an object whose prologue is no
// known sequence is an error.
TEST(X86Sections, SplitStackCallsOfCodeWithout) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // The expected bytes are a stc followed by a nop that fills the rest of the old compare, 1 + 8 =
  // 9 bytes on x86-64 and 1 + 6 = 7 on i386, so the code after it stays in place. The lengths are
  // given because the strings contain zeros.
  struct Row {
    const char* name;
    harness::Target target;
    std::string rewritten;  // the function's first bytes
  } rows[] = {
      {"x86-64", harness::Target::x86_64, std::string("\xf9\x0f\x1f\x84\0\0\0\0\0", 9)},
      {"i386", harness::Target::i386, std::string("\xf9\x8d\xb6\0\0\0\0", 7)},
  };
  // The section is empty, and its name alone marks the object. The closing .text puts the
  // assembler back in the code section for whatever follows.
  const char* note = "__asm__(\".section .note.ZOV-split-stack,\\\"\\\",@progbits\\n.text\\n\");\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    // Adding 1 to the result keeps the call to plain from becoming a tail jump, so the function
    // has a real call into code without split-stack support.
    std::string split = harness::compile(
        dir, "split.c",
        std::string(note) +
            "int plain(int);\n"
            "int split_fn(int x) { char b[64]; __builtin_memset(b, x, sizeof b);"
            " return plain(b[3]) + 1; }\n",
        row.target, {"-O2", "-fno-pic", "-fsplit-stack"});
    // This object carries no note, which is what makes plain a function without support. The two
    // __morestack functions are empty, since the program is linked and inspected but not run.
    std::string plain = harness::compile(
        dir, "plain.c",
        "int plain(int x) { return x; }\n"
        "void __morestack(void) {}\nvoid __morestack_non_split(void) {}\n"
        "__asm__(\".globl _start\\n_start: ret\\n\");\n",
        row.target, {"-O2", "-fno-pic"});
    // Ten one-byte nops are longer than the 9 or 7 bytes of a compare, so the mismatch lies in the
    // bytes and not in a function too short to hold a prologue.
    std::string odd = harness::compile(
        dir, "odd.c",
        std::string(note) +
            "__asm__(\".globl odd_fn\\n.type odd_fn,@function\\nodd_fn: nop\\n nop\\n nop\\n nop\\n"
            " nop\\n nop\\n nop\\n nop\\n nop\\n nop\\n call plain\\n ret\\n.size odd_fn, .-odd_fn\\n\");\n",
        row.target, {"-O2", "-fno-pic"});
    ASSERT_FALSE(split.empty() || plain.empty() || odd.empty());
    harness::Run_result r =
        harness::run({"jex.vantor", "-static", "-o", dir.file("prog"), split, plain});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    auto fn = elf.symbol("split_fn"), more = elf.symbol("__morestack"),
         non_split = elf.symbol("__morestack_non_split");
    ASSERT_TRUE(fn && more && non_split);
    const unsigned char* b = x86_test::bytes_at(elf, fn->sym.st_value, fn->sym.st_size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), row.rewritten.size()), row.rewritten);
    int to_more = 0, to_non_split = 0;
    // Tries every offset, not just the starts of instructions, since there is no disassembler
    // here. A 0xe8 inside another instruction does no harm unless its four next bytes happen to
    // lead exactly to one of the two symbols. The bound keeps the 5-byte call within the function.
    for (uint64_t i = 0; i + 5 <= fn->sym.st_size; ++i) {
      if (b[i] != 0xe8) continue;
      // The target counts from the end of the call: a call at function offset 0x10 with field 0x20
      // leads to the function's address + 0x35.
      uint64_t target = fn->sym.st_value + i + 5 + static_cast<int32_t>(E::r32(b + i + 1));
      to_more += target == more->sym.st_value;
      to_non_split += target == non_split->sym.st_value;
    }
    EXPECT_EQ(to_more, 0);
    // Exactly one call must go to the replacement, so a link that just dropped the call of
    // __morestack would fail here.
    EXPECT_EQ(to_non_split, 1);

    r = harness::run({"jex.vantor", "-static", "-o", dir.file("bad"), odd, plain});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("failed to match split-stack sequence"), std::string::npos) << r.err;
    // The output path differs from the good link's, so a file found here could come from the
    // failed link alone.
    EXPECT_NE(access(dir.file("bad").c_str(), F_OK), 0);
  }
}

}  // namespace

namespace {

// Relocations of a damaged object: a symbol index past the symbol table,
// and a local symbol whose section index is past the section table.  Each is
// an error naming the object, exit 1, no output.
TEST(X86Sections, DamagedRelocationsAreRefused) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  struct Row {
    const char* name;
    harness::Target target;
    std::vector<std::string> flags;
  } rows[] = {
      {"x86-64", harness::Target::x86_64, {"-fno-pic", "-O2"}},
      {"i386", harness::Target::i386, {"-fno-pic", "-O2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    std::string obj = harness::compile(
        dir, "d.c",
        "static int local_data = 3;\n"
        "int* p = &local_data;\n"
        "__asm__(\".globl _start\\n.text\\n_start: ret\\n\");\n",
        row.target, row.flags);
    ASSERT_FALSE(obj.empty());
    harness::Mini_elf in = harness::Mini_elf::load(obj);
    ASSERT_EQ(in.error(), "");
    const bool is64 = in.is64();
    // The relocation of p's word, and the symbol it names.
    size_t rel_index = 0;
    // Finds the relocation section for .data, named .rela.data on x86-64 and .rel.data on i386.
    // Index 0 is the reserved null section in ELF, so it can stand for nothing found.
    for (size_t i = 0; i < in.sections().size(); ++i)
      if ((in.sections()[i].hdr.sh_type == elf::SHT_RELA ||
           in.sections()[i].hdr.sh_type == elf::SHT_REL) &&
          in.sections()[i].name.find(".data") != std::string::npos)
        rel_index = i;
    ASSERT_NE(rel_index, 0u);
    const harness::Elf_section& rs = in.sections()[rel_index];
    // A relocation section's sh_link is the index of the symbol table its records refer to.
    const harness::Elf_section& symtab = in.sections()[rs.hdr.sh_link];
    // The info field of the first record comes after the offset field, which is 8 bytes in the
    // 64-bit layout and 4 in the 32-bit one.
    const uint64_t info_at = rs.hdr.sh_offset + (is64 ? 8 : 4);
    const std::string image = in.image();
    const auto* base = reinterpret_cast<const unsigned char*>(image.data());
    // The symbol index is the upper 32 bits of a 64-bit info field, or the bits above the low 8 of
    // a 32-bit one.
    const uint32_t sym = is64 ? static_cast<uint32_t>(E::r64(base + info_at) >> 32)
                              : E::r32(base + info_at) >> 8;
    // One edit of the object. For the symbol index on x86-64 the upper half of info is at info_at
    // + 4 and can be replaced alone; on i386 the type shares the word, so its low 8 bits are put
    // back into the new value and just the index is bad.
    struct Damage {
      const char* name;
      // For the section index this is the symbol's record plus the place of st_shndx in it. Symbol
      // 3 gives 3 * 24 + 6 = 78 past the table's start on x86-64, and 3 * 16 + 14 = 62 on i386.
      uint64_t at;  // file offset of a 4-byte field
      // The section index 0x0800 is far above the object's own count but below ELF's reserved
      // range at 0xff00, so it is taken as an ordinary index and not as a special one such as
      // absolute.
      uint32_t value;
      const char* message;
    } damages[] = {
        {"symbol index past the table", is64 ? info_at + 4 : info_at,
         is64 ? 0x7ffffffu : (0x7ffffu << 8) | (E::r32(base + info_at) & 0xff),
         "bad symbol index"},
        {"section index past the table",
         symtab.hdr.sh_offset + uint64_t{sym} * (is64 ? 24 : 16) + (is64 ? 6 : 14), 0x0800u,
         "bad shndx"},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name);
      // Each damage starts from a fresh copy of the good object, so the message comes from one
      // defect at a time.
      std::string bad = image;
      auto* b = reinterpret_cast<unsigned char*>(bad.data());
      // The row's name selects the width of the write. A section index is 2 bytes, and a 4-byte
      // write there would also overwrite the field or symbol that follows it.
      if (std::string(d.name).find("section") != std::string::npos)
        E::w16(b + d.at, static_cast<uint16_t>(d.value));
      else
        E::w32(b + d.at, d.value);
      std::string path = dir.file("bad.o");
      std::ofstream(path, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
      harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", dir.file("out"), path});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(d.message), std::string::npos) << r.err;
      // The message must name the object as well as the defect, so that in a link of many inputs
      // the bad one can be found.
      EXPECT_NE(r.err.find("bad.o"), std::string::npos) << r.err;
      EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0);
    }
  }
}

}  // namespace
