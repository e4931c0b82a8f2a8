// i386 links by jex.vantor of objects from the outside compiler, run under
// qemu-i386: a freestanding static program on the tests' own start code and
// runtime (64-bit division helpers, the thread pointer set from the TLS
// segment, IRELATIVE relocations applied), with thread-local variables in
// every model rewritten to local-exec and data read through the GOT; dynamic
// programs and a shared library against the cross C library, with every TLS
// model and descriptor kept or rewritten; bad inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "x86_test_support.h"

namespace {

// Holds when clang is available and the emulator is executable at its fixed path. The
// function-local static makes both probes run once per process, on the first call, so later tests
// reuse that answer.
bool can_run() {
  static const bool yes = harness::have_clang() && access("/usr/bin/qemu-i386", X_OK) == 0;
  return yes;
}

// _start saves the original stack pointer in %eax before aligning, then pushes it four times: 16
// bytes, so the call stays 16-byte aligned with the pointer as start_c's argument. start_c walks
// past argc, argv and the environment to the auxiliary vector, whose entries 3 and 5 give the
// program headers. The TLS block must end at tp, because local-exec offsets are negative from it,
// and the word at tp must hold tp itself for reads of %gs:0. %gs is loaded before the IFUNC
// resolvers and main run. In __udivdi3, comparing a >> i with b avoids overflowing b << i.
const char runtime[] =
    "typedef unsigned long long u64; typedef unsigned u32;\n"
    "__asm__(\".text\\n.globl _start\\n_start:\\n xor %ebp,%ebp\\n mov %esp,%eax\\n and $-16,%esp\\n push %eax\\n push %eax\\n push %eax\\n push %eax\\n call start_c\\n hlt\\n\");\n"
    "long rt_sys(long n, long a, long b, long c) { long r; __asm__ volatile(\"int $0x80\" : \"=a\"(r) : \"a\"(n), \"b\"(a), \"c\"(b), \"d\"(c) : \"memory\"); return r; }\n"
    "void rt_write(const char* s) { long n = 0; while (s[n]) ++n; rt_sys(4, 1, (long)s, n); }\n"
    "u64 __udivdi3(u64 a, u64 b) { u64 q = 0; for (int i = 63; i >= 0; --i) if ((a >> i) >= b) { a -= b << i; q |= 1ull << i; } return q; }\n"
    "u64 __umoddi3(u64 a, u64 b) { return a - __udivdi3(a, b) * b; }\n"
    "void rt_num(long long v) { char b[24]; int i = 23; b[i] = 0; int neg = v < 0; u64 u = neg ? -(u64)v : (u64)v; do { b[--i] = '0' + (int)(u % 10); u /= 10; } while (u); if (neg) b[--i] = '-'; rt_write(b + i); }\n"
    "struct phdr { u32 type, offset, vaddr, paddr, filesz, memsz, flags, align; };\n"
    "struct udesc { u32 entry, base, limit, flags; };\n"
    "static unsigned char tls_area[8192] __attribute__((aligned(64)));\n"
    "int main(int, char**);\n"
    "void start_c(long* sp) {\n"
    "  long argc = sp[0]; char** argv = (char**)(sp + 1); long* p = sp + 1 + argc + 1; while (*p) ++p;\n"
    "  u32* aux = (u32*)(p + 1); struct phdr* ph = 0; u32 phnum = 0;\n"
    "  for (; aux[0]; aux += 2) { if (aux[0] == 3) ph = (struct phdr*)aux[1]; if (aux[0] == 5) phnum = aux[1]; }\n"
    "  unsigned char* tp = tls_area + 4096;\n"
    "  for (u32 i = 0; ph && i < phnum; ++i) { if (ph[i].type != 7) continue; u32 al = ph[i].align ? ph[i].align : 1; u32 m = (ph[i].memsz + al - 1) & ~(al - 1);\n"
    "    unsigned char* blk = tp - m; const unsigned char* src = (const unsigned char*)ph[i].vaddr; for (u32 k = 0; k < ph[i].memsz; ++k) blk[k] = k < ph[i].filesz ? src[k] : 0; }\n"
    "  *(unsigned char**)tp = tp;\n"
    "  struct udesc d = {(u32)-1, (u32)tp, 0xfffff, 0x51};\n"
    "  rt_sys(243, (long)&d, 0, 0);\n"
    "  __asm__ volatile(\"movw %w0, %%gs\" :: \"q\"(d.entry * 8 + 3));\n"
    // The IRELATIVE relocations of a static program.
    "  struct rel { u32 offset, info; };\n"
    "  extern struct rel __rel_iplt_start[], __rel_iplt_end[];\n"
    "  for (struct rel* r = __rel_iplt_start; r < __rel_iplt_end; ++r)\n"
    "    if ((r->info & 0xff) == 42) *(u32*)r->offset = ((u32 (*)(void))*(u32*)r->offset)();\n"
    "  rt_sys(1, main((int)argc, argv), 0, 0);\n"
    "}\n";

// The volatile operand keeps the 64-bit division and remainder at run time, so the runtime's
// helpers are needed: 123456789012345 gives 123456789012 and 345. With no arguments argc is 1, so
// pick returns twice and the fp figure is 2 * 20 + 7 = 47. The ifunc figure adds a direct call and
// a call through a data pointer, 1000 + 1000, so both kinds of reference must reach the resolved
// function.
const char main_source[] =
    "void rt_write(const char*); void rt_num(long long);\n"
    "extern int other; int twice(int); int (*pick(int))(int);\n"
    "__thread int le_var = 42;\n"
    "extern __thread int ie_var;\n"
    "int gd_get(void), ld_get(void), got_get(void);\n"
    "int chosen(void); extern int (*chosen_ptr)(void);\n"
    "int main(int argc, char** argv) {\n"
    "  volatile unsigned long long big = 123456789012345ull;\n"
    "  rt_write(\"div \"); rt_num(big / 1000); rt_write(\" mod \"); rt_num(big % 1000);\n"
    "  rt_write(\" fp \"); rt_num(pick(argc)(20) + other);\n"
    "  rt_write(\" tls \"); rt_num(le_var + ie_var + gd_get() + ld_get()); rt_write(\" got \"); rt_num(got_get());\n"
    "  rt_write(\" ifunc \"); rt_num(chosen() + chosen_ptr()); rt_write(\"\\n\");\n"
    "  return 0;\n"
    "}\n";

// pick chooses at run time, so both function addresses have to be relocated properly; thrice would
// give 60 + 7 = 67 instead of 47. chosen has no body of its own: resolve returns impl, and
// chosen_ptr stores the address of the IFUNC symbol in writable data.
const char other_source[] =
    "int other = 7;\n"
    "int twice(int x) { return 2 * x; }\n"
    "static int thrice(int x) { return 3 * x; }\n"
    "int (*pick(int n))(int) { return n == 1 ? twice : thrice; }\n"
    "__thread int ie_var = 30;\n"
    "static int impl(void) { return 1000; }\n"
    "static void* resolve(void) { return (void*)impl; }\n"
    "int chosen(void) __attribute__((ifunc(\"resolve\")));\n"
    "int (*chosen_ptr)(void) = chosen;\n";

// Under -fPIC, gd_var can be preempted and takes the general-dynamic model, while the two static
// variables can share one local-dynamic base. bump has external linkage and changes both, so the
// compiler cannot fold them to constants. ld_get increments before it reads, giving 21 + 2 = 23 on
// the first call, and a second call would give 25.
const char pic_source[] =
    "__thread int gd_var = 10;\n"
    "static __thread int ld_a = 20, ld_b = 1;\n"
    "extern int other;\n"
    "int gd_get(void) { return gd_var; }\n"
    "void bump(void) { ++ld_a; ++ld_b; }\n"
    "int ld_get(void) { bump(); return ld_a + ld_b; }\n"
    "int got_get(void) { return other; }\n";

// Three position-dependent objects and one position-independent object go into one static link, so
// absolute references meet GOT loads and dynamic TLS sequences that have no dynamic loader to
// serve them. The output line then checks all of them together.
TEST(I386Static, FreestandingProgramRuns) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-i386";
  harness::Temp_dir dir;
  // There is no C library to supply a hosted environment. The stack protector has to stay off
  // because its i386 canary is read through %gs, which start_c itself loads only part of the way
  // through.
  std::vector<std::string> base = {"-ffreestanding", "-fno-stack-protector", "-O2"};
  auto flags = [&](const char* pic) {
    std::vector<std::string> f = base;
    f.push_back(pic);
    return f;
  };
  std::vector<std::string> objects = {
      harness::compile(dir, "rt.c", runtime, harness::Target::i386, flags("-fno-pic")),
      harness::compile(dir, "main.c", main_source, harness::Target::i386, flags("-fno-pic")),
      harness::compile(dir, "other.c", other_source, harness::Target::i386, flags("-fno-pic")),
      harness::compile(dir, "pic.c", pic_source, harness::Target::i386, flags("-fPIC")),
  };
  // An empty path stands for a failed compilation, so the test stops here instead of reporting a
  // confusing link error.
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  std::vector<std::string> args = {"jex.vantor", "-static", "-o", dir.file("prog")};
  args.insert(args.end(), objects.begin(), objects.end());
  harness::Run_result link = harness::run(args);
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  EXPECT_FALSE(elf.is64());
  EXPECT_EQ(elf.header().e_machine, elf::EM_386);
  // The IRELATIVE relocation the start code applies, between its symbols.
  auto start = elf.symbol("__rel_iplt_start"), end = elf.symbol("__rel_iplt_end");
  // Both lookups must have succeeded before the next line dereferences them.
  ASSERT_TRUE(start && end);
  // One REL entry is two 32-bit words, 8 bytes. The range therefore holds a single relocation,
  // although chosen is both called and has its address stored: the two uses share it.
  EXPECT_EQ(end->sym.st_value - start->sym.st_value, 8u);
  harness::Run_options opts;
  opts.timeout = 20;
  harness::Run_result r = harness::run({"qemu-i386", dir.file("prog")}, opts);
  // 42 + 30 + 10 + (21 + 2)
  EXPECT_EQ(r.out, "div 123456789012 mod 345 fp 47 tls 105 got 7 ifunc 2000\n");
  // start_c passes main's return value to the exit system call, so zero also shows that main
  // returned normally.
  EXPECT_EQ(r.status, 0);
}

// -r of i386 objects, then the static link of the result runs the same.
TEST(I386Static, RelocatableThenFinalLink) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-i386";
  harness::Temp_dir dir;
  // Here pic.c is also compiled with -fno-pic, unlike in the test above, so this link covers
  // position-dependent access to the same variables.
  std::vector<std::string> f = {"-ffreestanding", "-fno-stack-protector", "-O2", "-fno-pic"};
  std::vector<std::string> objects = {
      harness::compile(dir, "rt.c", runtime, harness::Target::i386, f),
      harness::compile(dir, "main.c", main_source, harness::Target::i386, f),
      harness::compile(dir, "other.c", other_source, harness::Target::i386, f),
      harness::compile(dir, "pic.c", pic_source, harness::Target::i386, f),
  };
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  std::vector<std::string> args = {"jex.vantor", "-r", "-o", dir.file("all.o")};
  // The runtime object, first in the list, stays out of the partial link. The final link must then
  // resolve references in both directions: start_c calls main in all.o, and main calls rt_write
  // and rt_num in the runtime.
  args.insert(args.end(), objects.begin() + 1, objects.end());
  harness::Run_result r = harness::run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  r = harness::run({"jex.vantor", "-static", "-o", dir.file("prog"), objects[0], dir.file("all.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  opts.timeout = 20;
  r = harness::run({"qemu-i386", dir.file("prog")}, opts);
  // The figures match the direct link's, so merging the objects must have preserved the TLS
  // offsets, the IFUNC symbol and the addends stored in the section contents.
  EXPECT_EQ(r.out, "div 123456789012 mod 345 fp 47 tls 105 got 7 ifunc 2000\n");
}

using E = elf::Endian<false>;

// Accesses of a thread-local variable the compiler does not write: a
// general-dynamic sequence with %esi holding the GOT address and an indirect
// call (the second accepted form), a TLS descriptor, and an initial-exec load
// of the GOT slot off %ebx.
std::string tls_asm(const char* prefix, const char* var) {
  std::string p = prefix, v = var;
  // The prefix keeps the global function names apart when one program includes the text twice.
  // Each function saves the callee-saved register it uses for the GOT address, then gets its own
  // address by calling the next instruction and popping the return address; the (.-1b) term
  // corrects for the distance from that label. In X_gd, the push, call, pop and addl take 1 + 5 +
  // 1 + 6 = 13 bytes, and a later check reads the code from that offset, so changing this prologue
  // means changing the check.
  return "__asm__(\".text\\n.globl " + p + "_gd\\n" + p + "_gd:\\n push %esi\\n call 1f\\n"
         "1: pop %esi\\n addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %esi\\n"
         " leal " + v + "@tlsgd(%esi), %eax\\n call *___tls_get_addr@GOT(%esi)\\n"
         " movl (%eax), %eax\\n pop %esi\\n ret\\n"
         ".globl " + p + "_desc\\n" + p + "_desc:\\n push %ebx\\n call 2f\\n"
         "2: pop %ebx\\n addl $_GLOBAL_OFFSET_TABLE_+(.-2b), %ebx\\n"
         " leal " + v + "@tlsdesc(%ebx), %eax\\n call *" + v + "@tlscall(%eax)\\n"
         " movl %gs:(%eax), %eax\\n pop %ebx\\n ret\\n"
         ".globl " + p + "_ie\\n" + p + "_ie:\\n push %ebx\\n call 3f\\n"
         "3: pop %ebx\\n addl $_GLOBAL_OFFSET_TABLE_+(.-3b), %ebx\\n"
         " movl " + v + "@gotntpoff(%ebx), %eax\\n movl %gs:(%eax), %eax\\n pop %ebx\\n ret\\n\");\n";
}

// Dynamic programs against the cross C library, position-dependent and
// position-independent, using a shared library of ours directly and by
// dlopen: callbacks, copy-relocated data, thread-local variables in every
// model (the library's kept, the programs' rewritten to initial-exec for the
// library's variable and to local-exec for their own), the PLT's words.
TEST(I386Dynamic, ProgramsAndLibraryRun) {
  const std::string lib = "/usr/i686-linux-gnu/lib";
  // The start file serves as the probe for the whole cross library, since every link below needs
  // one from this directory.
  if (!can_run() || access((lib + "/crt1.o").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no clang, qemu-i386 or i386 cross C library";
  harness::Temp_dir dir;
  auto cflags = [](std::vector<std::string> extra) {
    // The common flags go in front, so a caller's own flags come later on the command line.
    extra.insert(extra.begin(), {"-isystem", "/usr/i686-linux-gnu/include", "-O2"});
    return extra;
  };
  // lib_tls_sum raises lib_a from 4 to 5 before summing, so its result depends on how often it has
  // run: 54 on the first call in a thread, 55 on the next. lib_add reads lib_counter on each call,
  // so it also shows whether the library and the program see the same copy of that variable.
  std::string libobj = harness::compile(
      dir, "lib.c",
      "int lib_counter = 3;\n"
      "__thread int lib_tls = 11;\n"
      "static __thread int lib_a = 4, lib_b = 5;\n"
      "int lib_gd(void), lib_desc(void), lib_ie(void);\n"
      "int lib_add(int a, int b) { return a + b + lib_counter; }\n"
      "int lib_tls_sum(void) { ++lib_a; return lib_tls + lib_a + lib_b + lib_gd() + lib_desc() + lib_ie(); }\n"
      "int lib_call_back(int (*f)(int)) { return f(lib_counter); }\n" +
          tls_asm("lib", "lib_tls"),
      harness::Target::i386, cflags({"-fPIC"}));
  // The expected line follows from the sources: lib_add(1, 2) is 1 + 2 + 3 = 6, the callback
  // squares 3 to 9, and the dlsym pointer gives 10 + 20 + 3 = 33, or -1 if dlopen failed. The
  // order in which fprintf's arguments are evaluated is unspecified, but only lib_tls_sum changes
  // anything, and no other argument reads lib_a. Keep it so when adding arguments.
  const std::string program =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <dlfcn.h>\n"
      "extern char** environ;\n"
      "extern int lib_add(int, int); extern int lib_counter; extern __thread int lib_tls;\n"
      "int lib_tls_sum(void); int lib_call_back(int (*)(int));\n"
      "int ext_gd(void), ext_desc(void), own_gd(void), own_desc(void), ext_ie(void), own_ie(void);\n"
      "__thread int own_tls = 100;\n"
      "static int sq(int x) { return x * x; }\n"
      "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
      "int (*cmp_ptr)(const void*, const void*) = cmp;\n"
      "int main(void) {\n"
      "  int v[5] = {5, 3, 9, 1, 7};\n"
      "  qsort(v, 5, sizeof v[0], cmp_ptr);\n"
      "  void* h = dlopen(\"./libx.so\", RTLD_NOW);\n"
      "  int (*add)(int, int) = h ? (int (*)(int, int))dlsym(h, \"lib_add\") : 0;\n"
      "  fprintf(stdout, \"%d%d%d%d%d %d %d %d %d %d %d %d %d %d\\n\", v[0], v[1], v[2], v[3],\n"
      "          v[4], environ != 0 && environ[0] != 0, lib_add(1, 2), lib_counter, lib_tls,\n"
      "          lib_tls_sum(), lib_call_back(sq), add ? add(10, 20) : -1, own_tls,\n"
      "          ext_gd() + ext_desc() + own_gd() + own_desc() + ext_ie() + own_ie());\n"
      "  return 0;\n"
      "}\n" +
      tls_asm("ext", "lib_tls") + tls_asm("own", "own_tls");
  std::string exe =
      harness::compile(dir, "exe.c", program, harness::Target::i386, cflags({"-fno-pic"}));
  // A position-independent executable would normally get cheaper TLS models from the compiler.
  // Forcing global-dynamic gives the linker compiler-written sequences to rewrite, besides those
  // in the assembly.
  std::string pie = harness::compile(dir, "pie.c", program, harness::Target::i386,
                                     cflags({"-fPIE", "-ftls-model=global-dynamic"}));
  ASSERT_FALSE(libobj.empty() || exe.empty() || pie.empty());
  // The library is linked once and serves every row below, both as a link input and as the file
  // that dlopen finds.
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-o", dir.file("libx.so"), libobj});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Row {
    const char* name;
    std::string object;
    std::vector<std::string> mode;
    // C start file, which must suit the mode: Scrt1.o is the position-independent counterpart of
    // crt1.o.
    const char* start;
    // Selects the expected PLT form: addresses relative to %ebx when true, absolute addresses when
    // false.
    bool pic;
    // Whether an FDE must cover the PLT. It defaults to true, so only the row that turns the
    // generated information off has to set it.
    bool unwind = true;
  } rows[] = {
      {"executable", exe, {}, "crt1.o", false},
      {"position-independent executable", pie, {"-pie"}, "Scrt1.o", true},
      {"executable bound at load", exe, {"-z", "now"}, "crt1.o", false},
      {"executable without the PLT's unwind information", exe,
       {"--no-jex-generated-unwind-info"}, "crt1.o", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The interpreter path is the one on a target system; the emulator's -L prefix below redirects
    // it to the cross library's directory.
    std::vector<std::string> args = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux.so.2",
                                     "-o", dir.file("prog")};
    args.insert(args.end(), row.mode.begin(), row.mode.end());
    // The order matters: crti.o and crtn.o hold the opening and closing parts of the .init and
    // .fini functions, so the program's object has to lie between them.
    args.insert(args.end(), {lib + "/" + row.start, lib + "/crti.o", row.object,
                             dir.file("libx.so"), "-L" + lib, "-lc", lib + "/crtn.o"});
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Run_options opts;
    opts.timeout = 20;
    // The program opens ./libx.so by relative path, so it must start in the directory that holds
    // the library.
    opts.cwd = dir.path();
    opts.env["LD_LIBRARY_PATH"] = dir.path() + ":" + lib;
    harness::Run_result run =
        harness::run({"qemu-i386", "-L", "/usr/i686-linux-gnu", dir.file("prog")}, opts);
    // lib_tls_sum: 11 + 5 + 5 + 11 + 11 + 11; the programs' six accesses:
    // 11 + 11 + 100 + 100 + 11 + 100.
    EXPECT_EQ(run.out, "13579 1 6 3 11 54 9 33 100 333\n") << run.err;
    EXPECT_EQ(run.status, 0);

    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_TRUE(plt != nullptr && got_plt != nullptr);
    // The first 16 bytes are the PLT header and the next 16 the first entry, so this bounds the
    // reads through p below.
    ASSERT_GE(plt->data.size(), 32u);
    // Three reserved words come before the first jump slot, which is therefore at offset 12 and
    // ends at 16.
    ASSERT_GE(got_plt->data.size(), 16u);
    const auto* p = reinterpret_cast<const unsigned char*>(plt->data.data());
    const auto* g = reinterpret_cast<const unsigned char*>(got_plt->data.data());
    const uint32_t G = static_cast<uint32_t>(got_plt->hdr.sh_addr);
    const uint32_t P = static_cast<uint32_t>(plt->hdr.sh_addr);
    if (row.pic) {
      // pushl 4(%ebx); jmp *8(%ebx) / jmp *12(%ebx)
      EXPECT_EQ(std::string(plt->data, 0, 12), std::string("\xff\xb3\x04\0\0\0\xff\xa3\x08\0\0\0", 12));
      EXPECT_EQ(p[17], 0xa3);
      // The entry starts at 16 with a two-byte opcode, so its displacement is at 18. It is an
      // offset from the GOT address in %ebx, not an address, and so does not depend on where the
      // program is loaded.
      EXPECT_EQ(E::r32(p + 18), 12u);
    } else {
      // pushl G+4; jmp *G+8 / jmp *G+12
      EXPECT_EQ(p[1], 0x35);
      // Both header instructions have a two-byte opcode and a four-byte address: the push covers
      // bytes 0 to 5 and the jump bytes 6 to 11, which puts the operands at 2 and 8.
      EXPECT_EQ(E::r32(p + 2), G + 4);
      EXPECT_EQ(E::r32(p + 8), G + 8);
      EXPECT_EQ(p[17], 0x25);
      EXPECT_EQ(E::r32(p + 18), G + 12);
    }
    // pushl $0; jmp first; the word first leads to the push.
    EXPECT_EQ(p[22], 0x68);
    // The pushed value is a byte offset into .rel.plt, and zero names the first relocation there,
    // the one checked further down.
    EXPECT_EQ(E::r32(p + 23), 0u);
    // The displacement counts from the end of the jump, at byte 32 of the section, so -32 leads
    // back to the PLT header.
    EXPECT_EQ(static_cast<int32_t>(E::r32(p + 28)), -32);
    // The entry's first jump is 6 bytes long, so its push is at 16 + 6 = 22. Until the loader
    // binds the slot, a call falls through to that push and on to the header. The word in the file
    // is the same when binding at load is requested.
    EXPECT_EQ(E::r32(g + 12), P + 22);
    // The PLT's unwind information.
    EXPECT_EQ(x86_test::has_fde_for(elf, P, plt->hdr.sh_size), row.unwind);
    // .got.plt starts with the address of .dynamic.
    ASSERT_NE(elf.section(".dynamic"), nullptr);
    EXPECT_EQ(E::r32(g), elf.section(".dynamic")->hdr.sh_addr);
    // The first relocation of .rel.plt is the jump slot of the first entry.
    const harness::Elf_section* rel_plt = elf.section(".rel.plt");
    ASSERT_NE(rel_plt, nullptr);
    // One REL entry is 8 bytes, which covers both the offset word and the type byte read next.
    ASSERT_GE(rel_plt->data.size(), 8u);
    EXPECT_EQ(E::r32(reinterpret_cast<const unsigned char*>(rel_plt->data.data())), G + 12);
    // The info word follows the 4-byte offset, and in little-endian order its lowest byte, the
    // relocation type, comes first. The cast matches the element type of the section's data.
    EXPECT_EQ(rel_plt->data[4], static_cast<char>(elf::R_386_JUMP_SLOT));
    // The general-dynamic access to the library's variable became
    // movl %gs:0, %eax; addl x@gotntpoff(%esi), %eax: the GOT stays in %esi.
    auto ext_gd = elf.symbol("ext_gd");
    ASSERT_TRUE(ext_gd);
    // Skips the 13-byte prologue of ext_gd. The original leal and indirect call take 12 bytes, as
    // do the two replacement instructions of 6 bytes each. Only 8 are compared, because the last 4
    // hold a GOT displacement that varies with the layout.
    const unsigned char* b = x86_test::bytes_at(elf, ext_gd->sym.st_value + 13, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 8),
              std::string("\x65\xa1\0\0\0\0\x03\x86", 8));
  }
}

// IAMCU, which nothing here runs: a shared object keeps the machine, calls
// through the position-independent PLT form and leaves the addend of a
// dynamic R_386_32 in its word.
TEST(I386Structure, IamcuSharedObject) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // &v + 1 puts an addend of 4 into pv's initializer. v can be preempted in a shared object, so
  // the relocation has to keep naming the symbol, and the addend cannot be folded into a finished
  // address.
  std::string obj = harness::compile(dir, "mcu.c",
                                     "int elsewhere(int); int v = 3; int* pv = &v + 1;\n"
                                     "int call(int x) { return elsewhere(x) + v; }\n",
                                     harness::Target::i386, {"-miamcu", "-fPIC", "-O2"});
  ASSERT_FALSE(obj.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", dir.file("mcu.so"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf so = harness::Mini_elf::load(dir.file("mcu.so"));
  ASSERT_EQ(so.error(), "");
  EXPECT_EQ(so.header().e_machine, elf::EM_IAMCU);
  const harness::Elf_section* plt = so.section(".plt");
  const harness::Elf_section* got_plt = so.section(".got.plt");
  ASSERT_TRUE(plt != nullptr && got_plt != nullptr);
  // elsewhere is the only function called through the PLT, so the size is exact: a 16-byte header
  // and one 16-byte entry.
  ASSERT_EQ(plt->data.size(), 32u);
  EXPECT_EQ(std::string(plt->data, 0, 12), std::string("\xff\xb3\x04\0\0\0\xff\xa3\x08\0\0\0", 12));
  EXPECT_EQ(std::string(plt->data, 16, 6), std::string("\xff\xa3\x0c\0\0\0", 6));
  // The first jump slot, after the three reserved words, initially leads to its entry's push at 16
  // + 6 = 22.
  EXPECT_EQ(E::r32(reinterpret_cast<const unsigned char*>(got_plt->data.data()) + 12),
            plt->hdr.sh_addr + 22);
  auto pv = so.symbol("pv");
  ASSERT_TRUE(pv);
  // Both flags start false and are set only by a relocation that matches in type, symbol and
  // place, so a missing relocation fails the test just as a wrong one does.
  bool slot = false, word = false;
  for (const harness::Elf_reloc& rel : so.relocs_for(".plt"))
    slot |= rel.rel.r_type == elf::R_386_JUMP_SLOT && rel.symbol == "elsewhere" &&
            rel.rel.r_offset == got_plt->hdr.sh_addr + 12;
  for (size_t i = 0; i < so.sections().size(); ++i)
    if (so.sections()[i].name == ".rel.dyn")
      for (const harness::Elf_reloc& rel : so.relocs(i))
        if (rel.rel.r_type == elf::R_386_32 && rel.symbol == "v" &&
            rel.rel.r_offset == pv->sym.st_value) {
          // REL entries have no addend field, so the loader takes the addend from the word being
          // relocated. That word must hold 4, the size of one int, and not the address of v.
          const unsigned char* w = x86_test::bytes_at(so, pv->sym.st_value, 4);
          word = w != nullptr && E::r32(w) == 4;
        }
  EXPECT_TRUE(slot);
  EXPECT_TRUE(word);
}

// Errors an input can reach are located, exit 1 and leave no output.
TEST(I386Static, BadInputIsALocatedErrorWithoutOutput) {
  // These links are meant to fail and nothing is executed, so the emulator is not required.
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // Each row gives a name, a source, the expected message and, where the case needs them, extra
  // linker options. The values sit at or past a limit: 0x100 is one more than 8 bits hold, 0x10000
  // one more than 16 bits hold, and a 4-byte relocation at offset 0 does not fit a 1-byte section.
  // The TLS rows put the relocation where the bytes around it are not a sequence that can be
  // rewritten, or where no room exists in front of it.
  const std::vector<x86_test::Bad_input> rows = {
      {"scaled-index general-dynamic form with an indirect call",
       "__thread int tv;\n"
       "__asm__(\".text\\n leal tv@tlsgd(,%ebx,1), %eax\\n call *___tls_get_addr@GOT(%ebx)\\n\");\n",
       "TLS relocation against invalid instruction"},
      {"field past the section's end",
       "__asm__(\".section .text.tiny,\\\"ax\\\"\\n .byte 0\\n .reloc 0, R_386_32, big8\\n\");\n",
       "reloc has bad offset 0"},
      {"8-bit field", "__asm__(\".data\\n.byte big8\\n\");\n",
       "relocation overflow: reference to 'big8'"},
      {"16-bit field", "__asm__(\".data\\n.short big16\\n\");\n",
       "relocation overflow: reference to 'big16'"},
      {"place-relative 8-bit field", "__asm__(\".text\\n jecxz far8\\n\");\n",
       "relocation overflow: reference to 'far8'"},
      {"TLS rewrite over another instruction",
       "__thread int tv;\n"
       "__asm__(\".text\\n nop\\n nop\\n nop\\n .reloc ., R_386_TLS_GD, tv\\n .long 0\\n"
       " .long 0\\n .long 0\\n\");\n",
       "TLS relocation against invalid instruction"},
      {"TLS rewrite at the section's start",
       "__thread int tv;\n"
       "__asm__(\".section .text.edge,\\\"ax\\\"\\n .reloc ., R_386_TLS_GD, tv\\n .long 0\\n\");\n",
       "TLS relocation out of range"},
      {"GOT load without base register in a shared object",
       "__asm__(\".text\\n movl $0, %eax\\n addl some_data@GOT, %eax\\n\");\n",
       "without base register", {"-shared"}},
      {"GOT-relative reference to an undefined symbol",
       "__asm__(\".text\\n leal nowhere@GOTOFF(%ebx), %eax\\n\");\n",
       "relocation R_386_GOTOFF against undefined symbol nowhere"},
      {"local-exec access of a section in a shared object",
       "__asm__(\".section .tbss,\\\"awT\\\",@nobits\\n .zero 4\\n.text\\n"
       " .reloc ., R_386_TLS_LE, .tbss\\n .long 0\\n\");\n",
       "against section symbol", {"-shared"}},
  };
  // The shared source defines the entry point and the out-of-range absolute symbols the rows refer
  // to. nowhere is left undefined on purpose, since its row expects that error.
  x86_test::expect_located_errors(
      rows, harness::Target::i386,
      "int some_data = 1;\n"
      "__asm__(\".globl _start\\n.text\\n_start: ret\\n.globl big8\\n.set big8, 0x100\\n"
      ".globl big16\\n.set big16, 0x10000\\n.globl far8\\n.set far8, 0x10000000\\n\");\n");
}

}  // namespace
