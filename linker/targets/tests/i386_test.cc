// i386 links by jex.vantor of objects from the outside compiler, run under
// qemu-i386: a freestanding static program on the tests' own start code and
// runtime (64-bit division helpers, the thread pointer set from the TLS
// segment), with thread-local variables in every model rewritten to
// local-exec and data read through the GOT.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

bool can_run() {
  static const bool yes = harness::have_clang() && access("/usr/bin/qemu-i386", X_OK) == 0;
  return yes;
}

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
    "  rt_sys(1, main((int)argc, argv), 0, 0);\n"
    "}\n";

const char main_source[] =
    "void rt_write(const char*); void rt_num(long long);\n"
    "extern int other; int twice(int); int (*pick(int))(int);\n"
    "__thread int le_var = 42;\n"
    "extern __thread int ie_var;\n"
    "int gd_get(void), ld_get(void), got_get(void);\n"
    "int main(int argc, char** argv) {\n"
    "  volatile unsigned long long big = 123456789012345ull;\n"
    "  rt_write(\"div \"); rt_num(big / 1000); rt_write(\" mod \"); rt_num(big % 1000);\n"
    "  rt_write(\" fp \"); rt_num(pick(argc)(20) + other);\n"
    "  rt_write(\" tls \"); rt_num(le_var + ie_var + gd_get() + ld_get()); rt_write(\" got \"); rt_num(got_get()); rt_write(\"\\n\");\n"
    "  return 0;\n"
    "}\n";

const char other_source[] =
    "int other = 7;\n"
    "int twice(int x) { return 2 * x; }\n"
    "static int thrice(int x) { return 3 * x; }\n"
    "int (*pick(int n))(int) { return n == 1 ? twice : thrice; }\n"
    "__thread int ie_var = 30;\n";

const char pic_source[] =
    "__thread int gd_var = 10;\n"
    "static __thread int ld_a = 20, ld_b = 1;\n"
    "extern int other;\n"
    "int gd_get(void) { return gd_var; }\n"
    "void bump(void) { ++ld_a; ++ld_b; }\n"
    "int ld_get(void) { bump(); return ld_a + ld_b; }\n"
    "int got_get(void) { return other; }\n";

TEST(I386Static, FreestandingProgramRuns) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-i386";
  harness::Temp_dir dir;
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
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  std::vector<std::string> args = {"jex.vantor", "-static", "-o", dir.file("prog")};
  args.insert(args.end(), objects.begin(), objects.end());
  harness::Run_result link = harness::run(args);
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  EXPECT_FALSE(elf.is64());
  EXPECT_EQ(elf.header().e_machine, elf::EM_386);
  harness::Run_options opts;
  opts.timeout = 20;
  harness::Run_result r = harness::run({"qemu-i386", dir.file("prog")}, opts);
  // 42 + 30 + 10 + (21 + 2)
  EXPECT_EQ(r.out, "div 123456789012 mod 345 fp 47 tls 105 got 7\n");
  EXPECT_EQ(r.status, 0);
}

// -r of i386 objects, then the static link of the result runs the same.
TEST(I386Static, RelocatableThenFinalLink) {
  if (!can_run()) GTEST_SKIP() << "no clang or qemu-i386";
  harness::Temp_dir dir;
  std::vector<std::string> f = {"-ffreestanding", "-fno-stack-protector", "-O2", "-fno-pic"};
  std::vector<std::string> objects = {
      harness::compile(dir, "rt.c", runtime, harness::Target::i386, f),
      harness::compile(dir, "main.c", main_source, harness::Target::i386, f),
      harness::compile(dir, "other.c", other_source, harness::Target::i386, f),
      harness::compile(dir, "pic.c", pic_source, harness::Target::i386, f),
  };
  for (const std::string& o : objects) ASSERT_FALSE(o.empty());
  std::vector<std::string> args = {"jex.vantor", "-r", "-o", dir.file("all.o")};
  args.insert(args.end(), objects.begin() + 1, objects.end());
  harness::Run_result r = harness::run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  r = harness::run({"jex.vantor", "-static", "-o", dir.file("prog"), objects[0], dir.file("all.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  opts.timeout = 20;
  r = harness::run({"qemu-i386", dir.file("prog")}, opts);
  EXPECT_EQ(r.out, "div 123456789012 mod 345 fp 47 tls 105 got 7\n");
}

}  // namespace
