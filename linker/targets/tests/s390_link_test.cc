// Links by jex.vantor of S/390 64-bit objects from the outside compiler,
// run under qemu-s390x: static freestanding programs in absolute and
// position-independent code (thread-local data in the four models relaxed
// to local-exec), IFUNC through IRELATIVE, relocatable links, and refused
// inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/byteorder.h"

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// The tests' own start code: a stack frame, the thread pointer at the end
// of a zeroed block (the TLS block lies below it), main's result as the
// exit status, and a write for the output.
const char start_code[] =
    "__asm__(\".globl _start\\n_start:\\n aghi %r15,-160\\n larl %r1,tls_block+4096\\n"
    " sar %a1,%r1\\n srlg %r1,%r1,32\\n sar %a0,%r1\\n brasl %r14,start_c\\n svc 1\\n\");\n"
    "__attribute__((aligned(64))) char tls_block[4096];\n"
    "typedef struct { unsigned long offset, info; long addend; } rela;\n"
    "extern const rela __rela_iplt_start[] __attribute__((weak)),\n"
    "    __rela_iplt_end[] __attribute__((weak));\n"
    "int main(void);\n"
    "int start_c(void) {\n"
    "  for (const rela *r = __rela_iplt_start; r < __rela_iplt_end; ++r)\n"
    "    if ((r->info & 0xffffffff) == 61)\n"
    "      *(unsigned long *)r->offset = ((unsigned long (*)(void))r->addend)();\n"
    "  return main();\n"
    "}\n"
    "static long sys_write(long fd, const void *buf, long n) {\n"
    "  register long r2 __asm__(\"r2\") = fd; register long r3 __asm__(\"r3\") = (long)buf;\n"
    "  register long r4 __asm__(\"r4\") = n;\n"
    "  __asm__ volatile(\"svc 4\" : \"+d\"(r2) : \"d\"(r3), \"d\"(r4) : \"memory\");\n"
    "  return r2;\n"
    "}\n"
    "void put(const char *s) { long n = 0; while (s[n]) ++n; sys_write(1, s, n); }\n";

const char main_code[] =
    "void put(const char *s);\n"
    "extern int helper(int);\n"
    "int table[5] = {1, 2, 3, 4, 5};\n"
    "int *ptr = &table[2];\n"
    "static int (*fp)(int);\n"
    "static int twice(int x) { return 2 * x; }\n"
    "__thread long tls_a;\n"
    "static __thread char tls_b;\n"
    "extern __thread int tls_c;\n"
    "int main(void) {\n"
    "  fp = twice;\n"
    "  put(\"hello s390x\\n\");\n"
    "  tls_b = 3; tls_a = 7; tls_c = 4;\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < 5; ++i) s += table[i];\n"
    "  return s + *ptr + fp(5) + tls_a + tls_b + tls_c + helper(1);\n"
    "}\n";

const char helper_code[] =
    "__thread int tls_c;\n"
    "static int impl_a(void) { return 11; }\n"
    "static int impl_b(void) { return 22; }\n"
    "static int (*resolve_get(void))(void) { return impl_a == impl_b ? impl_a : impl_b; }\n"
    "int get(void) __attribute__((ifunc(\"resolve_get\")));\n"
    "int (*get_ptr)(void) = get;\n"
    "int helper(int x) { return x + tls_c + get() + get_ptr(); }\n";

// 15 + 3 + 10 + 7 + 3 + 4 + (1 + 4 + 22 + 22)
constexpr int expected_status = 91;

bool have_tools() {
  return harness::have_clang() && harness::run({"qemu-s390x", "-version"}).status == 0;
}

harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

harness::Run_result run_prog(const harness::Temp_dir& dir, const std::string& name) {
  harness::Run_options opts;
  opts.timeout = 20;
  return harness::run({"qemu-s390x", dir.file(name)}, opts);
}

TEST(S390Link, StaticProgramsRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-s390x missing";
  // Absolute code (local-exec and initial-exec TLS), and position-
  // independent code (GOT loads, general- and local-dynamic TLS with their
  // calls rewritten to local-exec).
  for (const char* model : {"-fno-pic", "-fPIE", "-fPIC"}) {
    SCOPED_TRACE(model);
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", model, "-fno-ident"};
    std::string start = harness::compile(dir, "start.c", start_code, harness::Target::s390x, flags);
    std::string main = harness::compile(dir, "main.c", main_code, harness::Target::s390x, flags);
    std::string helper =
        harness::compile(dir, "helper.c", helper_code, harness::Target::s390x, flags);
    ASSERT_FALSE(start.empty() || main.empty() || helper.empty());
    harness::Run_result r = link(dir, {"-static", "-o", "prog", start, main, helper});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = run_prog(dir, "prog");
    EXPECT_EQ(run.out, "hello s390x\n");
    EXPECT_EQ(run.status, expected_status);

    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    EXPECT_EQ(elf.header().e_machine, elf::EM_S390);
    EXPECT_TRUE(elf.big_endian() && elf.is64());
    // The text segment starts at the processor's default address.
    uint64_t lowest = ~uint64_t{0};
    for (const elf::Phdr& ph : elf.segments())
      if (ph.p_type == elf::PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr;
    EXPECT_EQ(lowest, 0x80000000u);
    // The IFUNC's entry follows PLT0, its relocation is bracketed.
    const harness::Elf_section* plt = elf.section(".plt");
    ASSERT_NE(plt, nullptr);
    EXPECT_EQ(plt->hdr.sh_size, 64u);
    auto start_sym = elf.symbol("__rela_iplt_start");
    auto end_sym = elf.symbol("__rela_iplt_end");
    ASSERT_TRUE(start_sym && end_sym);
    EXPECT_EQ(end_sym->sym.st_value - start_sym->sym.st_value, 24u);

    // The same through a relocatable link, and with its relocations kept.
    r = link(dir, {"-r", "-o", "all.o", start, main, helper});
    ASSERT_EQ(r.status, 0) << r.err;
    r = link(dir, {"-static", "-o", "prog2", "all.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_prog(dir, "prog2").status, expected_status);
    // And with sections collected and identical code folded.
    r = link(dir, {"-static", "--emit-relocs", "--gc-sections", "--icf=safe", "-o", "prog3",
                   start, main, helper});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_prog(dir, "prog3").status, expected_status);
  }
}

// Position-independent code whose only use of the GOT pointer is a
// general-dynamic access, relaxed to local-exec in a static link: the GOT
// (and _GLOBAL_OFFSET_TABLE_) is still made.
TEST(S390Link, GotPointerWithoutGotEntries) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-s390x missing";
  harness::Temp_dir dir;
  std::string obj = harness::compile(
      dir, "gd.c",
      "__thread int t = 3;\nint get(void) { return t; }\n"
      "void _start(void) {\n"
      "  register long r2 __asm__(\"r2\") = get();\n"
      "  __asm__ volatile(\"svc 1\" :: \"d\"(r2));\n"
      "}\n",
      harness::Target::s390x, {"-O2", "-fPIC"});
  ASSERT_FALSE(obj.empty());
  harness::Run_result r = link(dir, {"-static", "-o", "prog", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  auto got = elf.symbol("_GLOBAL_OFFSET_TABLE_");
  const harness::Elf_section* got_section = elf.section(".got");
  ASSERT_TRUE(got && got_section != nullptr);
  EXPECT_EQ(got->sym.st_value, got_section->hdr.sh_addr);
}

// A call through the PLT to _GLOBAL_OFFSET_TABLE_, which the link defines
// (no section index, no PLT entry made): the call reaches the GOT itself.
TEST(S390Link, CallToTheGotSymbol) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  std::string obj = harness::compile(
      dir, "call.c",
      "void f(void) {\n"
      "  __asm__ volatile(\"brasl %%r14,_GLOBAL_OFFSET_TABLE_@PLT\" ::: \"r14\");\n"
      "}\n",
      harness::Target::s390x, {"-O2", "-fPIC"});
  ASSERT_FALSE(obj.empty());
  for (const char* kind : {"-shared", "-pie"}) {
    SCOPED_TRACE(kind);
    harness::Run_result r = link(dir, {kind, "-e", "f", "-o", "out", obj});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("out"));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    auto f = elf.symbol("f");
    auto got = elf.symbol("_GLOBAL_OFFSET_TABLE_");
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_TRUE(f && got && text != nullptr);
    // The brasl (0xc0e5, then the distance in halfwords) after the save of
    // r14.
    const uint64_t start = f->sym.st_value - text->hdr.sh_addr;
    ASSERT_LE(start + f->sym.st_size, text->data.size());
    const auto* code = reinterpret_cast<const unsigned char*>(text->data.data());
    uint64_t at = start;
    while (at + 6 <= start + f->sym.st_size && elf::Endian<true>::r16(code + at) != 0xc0e5u)
      at += 2;
    ASSERT_LE(at + 6, start + f->sym.st_size) << "no brasl in f";
    const int64_t distance = static_cast<int32_t>(elf::Endian<true>::r32(code + at + 2));
    EXPECT_EQ(text->hdr.sh_addr + at + 2 * distance, got->sym.st_value);
  }
}

// An object of the outside compiler whose one data relocation the test
// rewrites: its type, its offset, and the bytes of its place.
struct Patched_object {
  std::string image;
  uint64_t rela_offset = 0;  // of the .rela.data record in the file
  uint64_t data_offset = 0;  // of .data in the file
};

Patched_object data_reloc_object(const harness::Temp_dir& dir) {
  Patched_object o;
  std::string obj = harness::compile(dir, "data.c",
                                     "extern char far_sym[];\nchar *p = far_sym;\n"
                                     "void _start(void) { for (;;) {} }\n",
                                     harness::Target::s390x, {"-O2", "-fno-pic"});
  if (obj.empty()) return o;
  o.image = harness::read_file(obj);
  harness::Mini_elf elf(o.image);
  for (const harness::Elf_section& s : elf.sections()) {
    if (s.name == ".rela.data") o.rela_offset = s.hdr.sh_offset;
    if (s.name == ".data") o.data_offset = s.hdr.sh_offset;
  }
  return o;
}

std::string with_reloc(Patched_object o, unsigned type, uint64_t r_offset, uint8_t fill) {
  unsigned char* r = reinterpret_cast<unsigned char*>(&o.image[o.rela_offset]);
  uint64_t info = elf::Endian<true>::r64(r + 8);
  elf::Endian<true>::w64(r, r_offset);
  elf::Endian<true>::w64(r + 8, (info & ~uint64_t{0xffffffff}) | type);
  for (int i = 0; i < 8; ++i) o.image[o.data_offset + i] = static_cast<char>(fill);
  return o.image;
}

TEST(S390Link, FieldsChecksAndRefusedRelocations) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  Patched_object base = data_reloc_object(dir);
  ASSERT_TRUE(base.rela_offset != 0 && base.data_offset != 0);
  // Where p lands: the PC-relative cases aim from there.
  harness::write_file(dir.file("probe.o"), with_reloc(base, 22, 0, 0));
  harness::Run_result r = link(dir, {"-static", "--defsym", "far_sym=0", "-o", "probe", "probe.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto p_sym = harness::Mini_elf::load(dir.file("probe")).symbol("p");
  ASSERT_TRUE(p_sym.has_value());
  const uint64_t P = p_sym->sym.st_value;
  auto hex = [](uint64_t v) {
    char b[32];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  struct Case {
    unsigned type;
    uint64_t value;
    std::string bytes;  // the first bytes of p afterwards; empty: overflow
  };
  const Case cases[] = {
      {1, 0x1234, std::string("\x34\xa5", 2)},                       // R_390_8
      {2, 4095, std::string("\xaf\xff\xa5", 3)},                     // R_390_12: nibble kept
      {2, 4096, ""},
      {3, 0xffffffffffff8000u, std::string("\x80\x00", 2)},          // R_390_16
      {3, 0x8000, ""},
      {57, 0xfffffffffff80000u, std::string("\xa0\x00\x80\xa5", 4)}, // R_390_20: DL, then DH
      {57, 0x80000, ""},
      {17, P + 0xfffe, std::string("\x7f\xff", 2)},                  // R_390_PC16DBL
      {17, P + 0x10000, ""},
      {17, P + 3, ""},                                               // odd
      {62, P + 0xffe, std::string("\xa7\xff", 2)},                   // R_390_PC12DBL
      {64, P - 0x1000000, std::string("\x80\x00\x00\xa5", 4)},       // R_390_PC24DBL
      {19, P + 0x20, std::string("\x00\x00\x00\x10", 4)},            // R_390_PC32DBL
      {19, P + (uint64_t{1} << 32), ""},
      {5, P - 4, std::string("\xff\xff\xff\xfc", 4)},                // R_390_PC32
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " value " + hex(c.value));
    harness::write_file(dir.file("t.o"), with_reloc(base, c.type, 0, 0xa5));
    const std::string out_name = "t" + std::to_string(++n);
    r = link(dir, {"-static", "--defsym", "far_sym=" + hex(c.value), "-o", out_name, "t.o"});
    if (c.bytes.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("relocation overflow"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("data.c"), std::string::npos) << r.err;  // located
      EXPECT_FALSE(harness::file_exists(dir.file(out_name)));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file(out_name));
    const harness::Elf_section* data = out.section(".data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data.substr(p_sym->sym.st_value - data->hdr.sh_addr, c.bytes.size()),
              c.bytes);
  }
  // An odd PC32DBL distance is written with a warning naming the place.
  harness::write_file(dir.file("odd.o"), with_reloc(base, 19, 0, 0));
  r = link(dir, {"-static", "--defsym", "far_sym=" + hex(P + 3), "-o", "odd", "odd.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  char want[64];
  snprintf(want, sizeof want, "R_390_PC32DBL target misaligned at %llx",
           static_cast<unsigned long long>(P));
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;

  // Refused: an unknown type, a type only the linker makes, a field past
  // the section's end, and in a shared object a dynamic relocation the
  // loader does not support; each an error with exit 1 and no output.
  struct Refused {
    unsigned type;
    uint64_t r_offset;
    bool shared;
    const char* message;
  };
  const Refused refused[] = {
      {200, 0, false, "unsupported reloc 200 against global symbol far_sym"},
      {11, 0, false, "unexpected reloc 11 in object file"},
      {22, 4, false, "reloc has bad offset 4"},
      {2, 0, true, "requires unsupported dynamic reloc; recompile with -fPIC"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.message);
    harness::write_file(dir.file("bad.o"), with_reloc(base, c.type, c.r_offset, 0));
    const std::string out_name = "bad" + std::to_string(++n);
    r = c.shared ? link(dir, {"-shared", "-o", out_name, "bad.o"})
                 : link(dir, {"-static", "--defsym", "far_sym=0", "-o", out_name, "bad.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(harness::file_exists(dir.file(out_name)));
  }
}

// --icf=safe: calls alone take no function's address in a program, so
// identical functions fold; in a shared object any reference to a local
// function, or to a hidden one, may take its address and keeps it apart,
// while default-visibility functions still fold.
TEST(S390Link, SafeFoldingInProgramsAndSharedObjects) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  const char source[] =
      "__attribute__((noinline)) static int fa(int x) { return x * 7 + 3; }\n"
      "__attribute__((noinline)) static int fb(int x) { return x * 7 + 3; }\n"
      "__attribute__((noinline, visibility(\"hidden\"))) int ha(int x) { return x * 5 + 1; }\n"
      "__attribute__((noinline, visibility(\"hidden\"))) int hb(int x) { return x * 5 + 1; }\n"
      "__attribute__((noinline)) int da(int x) { return x * 9 + 2; }\n"
      "__attribute__((noinline)) int db(int x) { return x * 9 + 2; }\n"
      "int use(int x) { return fa(x) + fb(x) + ha(x) + hb(x) + da(x) + db(x); }\n";
  std::string object = harness::compile(dir, "fold.c", source, harness::Target::s390x,
                                        {"-O1", "-fPIC", "-ffunction-sections"});
  ASSERT_FALSE(object.empty());
  struct Case {
    const char* mode;
    bool local_folds, hidden_folds, default_folds;
  };
  for (const Case& c : {Case{"-pie", true, true, true}, Case{"-shared", false, false, true}}) {
    SCOPED_TRACE(c.mode);
    harness::Run_result r = link(dir, {c.mode, "--icf=safe", "-e", "use", "-o", "fold", object});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("fold"));
    ASSERT_EQ(elf.error(), "");
    // A folded function's symbol names the kept copy (or is gone).
    auto folded = [&](const char* a, const char* b) {
      auto sa = elf.symbol(a), sb = elf.symbol(b);
      EXPECT_TRUE(sa.has_value()) << a;
      return !sb.has_value() || (sa.has_value() && sa->sym.st_value == sb->sym.st_value);
    };
    EXPECT_EQ(folded("fa", "fb"), c.local_folds);
    EXPECT_EQ(folded("ha", "hb"), c.hidden_folds);
    EXPECT_EQ(folded("da", "db"), c.default_folds);
  }
}

}  // namespace
