// Dynamic PowerPC64 ELFv2 programs against the ppc64el C library: calls
// through the PLT (with the TOC restored after them), a callback passed to
// the library, a function pointer to a library function in data, and a
// weak undefined call in the start files; run under qemu-ppc64le.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

const char sysroot[] = "/usr/powerpc64le-linux-gnu";

bool can_link() {
  return harness::have_clang() &&
         harness::file_exists(std::string(sysroot) + "/lib/crt1.o");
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
  if (!can_link()) GTEST_SKIP() << "no clang or ppc64el C library";
  harness::Temp_dir dir;
  std::string s = sysroot;
  std::string obj = harness::compile(dir, "hello.c", hello_c, harness::Target::powerpc64le,
                                     {"-isystem", s + "/include"});
  ASSERT_FALSE(obj.empty());
  std::string prog = dir.file("hello");
  harness::Run_result r = harness::run(
      {"jex.vantor", "-z", "now", "--dynamic-linker=/lib64/ld64.so.2", "-o", prog,
       s + "/lib/crt1.o", s + "/lib/crti.o", obj, "-L" + s + "/lib", "-lc", s + "/lib/crtn.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(prog);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  EXPECT_NE(elf.section(".rela.plt"), nullptr);
  // The calls to the library go through stubs that carry their symbols.
  int plt_call_symbols = 0;
  for (const harness::Elf_symbol& sym : elf.symbols())
    if (sym.name.find(".plt_call.") != std::string::npos) ++plt_call_symbols;
  EXPECT_GE(plt_call_symbols, 3);  // printf, qsort, __libc_start_main
  if (harness::run({"sh", "-c", "command -v qemu-ppc64le >/dev/null"}).status != 0) return;
  harness::Run_options opts;
  opts.timeout = 30;
  r = harness::run({"qemu-ppc64le", "-L", s, prog}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sorted 1 2 3\nhello world\n");

  // Lazy binding needs code not built yet: refused, with no output left.
  std::string lazy = dir.file("lazy");
  r = harness::run({"jex.vantor", "--dynamic-linker=/lib64/ld64.so.2", "-o", lazy,
                    s + "/lib/crt1.o", s + "/lib/crti.o", obj, "-L" + s + "/lib", "-lc",
                    s + "/lib/crtn.o"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("lazy binding is not supported yet"), std::string::npos) << r.err;
  EXPECT_FALSE(harness::file_exists(lazy));
}

}  // namespace
