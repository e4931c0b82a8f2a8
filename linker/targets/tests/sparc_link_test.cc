// Links by jex.vantor of SPARC objects from the outside compiler: static
// freestanding programs in both widths (and SPARC32PLUS) run under qemu
// with thread-local data in every access model, dynamic programs and a
// library of ours against the sparc64 C library, the PLT's words (its far
// blocks too), call folding under --relax, the header flags' merge,
// register declarations and refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// Start code of the tests' own: a thread block made from the PT_TLS image
// with %g7 just past it, then the program's result as the exit status.
const char tls_program[] = R"(
typedef unsigned long u64;
#ifdef __arch64__
#define TRAP "ta 0x6d"
#else
#define TRAP "ta 0x10"
#endif
static long sys3(long n, long a, long b, long c) {
  register long g1 __asm__("g1") = n;
  register long o0 __asm__("o0") = a;
  register long o1 __asm__("o1") = b;
  register long o2 __asm__("o2") = c;
  __asm__ volatile(TRAP : "+r"(o0) : "r"(g1), "r"(o1), "r"(o2) : "memory", "cc");
  return o0;
}
extern const unsigned char __ehdr_start[];
static unsigned char block[256] __attribute__((aligned(16)));
static void setup_tls(void) {
  const unsigned char* eh = __ehdr_start;
#ifdef __arch64__
  u64 phoff = *(const u64*)(eh + 32);
  unsigned phnum = *(const unsigned short*)(eh + 56), phsize = 56;
#else
  u64 phoff = *(const unsigned*)(eh + 28);
  unsigned phnum = *(const unsigned short*)(eh + 44), phsize = 32;
#endif
  for (unsigned i = 0; i < phnum; ++i) {
    const unsigned char* ph = eh + phoff + phsize * i;
    if (*(const unsigned*)ph != 7) continue;
#ifdef __arch64__
    u64 vaddr = *(const u64*)(ph + 16), filesz = *(const u64*)(ph + 32),
        memsz = *(const u64*)(ph + 40);
#else
    u64 vaddr = *(const unsigned*)(ph + 8), filesz = *(const unsigned*)(ph + 16),
        memsz = *(const unsigned*)(ph + 20);
#endif
    unsigned char* start = block + sizeof block - memsz;
    for (u64 j = 0; j < memsz; ++j) start[j] = j < filesz ? ((const unsigned char*)vaddr)[j] : 0;
    __asm__ volatile("mov %0, %%g7" : : "r"(block + sizeof block));
  }
}
__thread int tcount = 5;
__thread long long tbig = 0x123456789;
__thread int tzero;
__thread int textern = 40;
int table[4] = {1, 2, 3, 4};
int *ptr = &table[2];
const char msg[] = "hello tls\n";
int add(int a, int b) { return a + b + *ptr; }
__attribute__((noinline)) int *addr_of_textern(void) { return &textern; }
void _start(void) {
  setup_tls();
  int r = add(table[0], table[1]);
  tzero += 2;
  r += tcount + tzero;
  if (tbig != 0x123456789) r = 100;
  r += *addr_of_textern();
  sys3(4, 1, (long)msg, sizeof msg - 1);
  sys3(1, r, 0, 0);
}
)";

// Runs both emulators once, so a missing qemu-sparc skips the 64-bit dynamic tests too. The
// SPARC32PLUS emulator is not asked for here: the tests that want it probe it themselves and leave
// out just that part.
bool have_tools() {
  return harness::have_clang() && harness::run({"qemu-sparc64", "-version"}).status == 0 &&
         harness::run({"qemu-sparc", "-version"}).status == 0;
}

// Runs with the temporary directory as the working directory, so bare names in `args`, such as "-o
// prog" or "libtest.so", mean files in it. The vector is taken by value because the tool's name is
// put in front of it.
harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

// The time limit keeps a wrongly linked program, which may loop or branch astray under the
// emulator, from hanging the test run.
harness::Run_result run_in(const harness::Temp_dir& dir, std::vector<std::string> argv) {
  harness::Run_options opts;
  opts.cwd = dir.path();
  opts.timeout = 60;
  return harness::run(argv, opts);
}

// Both widths go through the harness's sparc64 target; a 32-bit object comes from the extra
// --target flag. The shared flags go in front of the caller's, so a caller's later flag can still
// override them. Callers take an empty result as a failed compilation.
std::string compile(const harness::Temp_dir& dir, const std::string& name,
                    const std::string& source, bool is64, std::vector<std::string> flags) {
  flags.insert(flags.begin(), "-fintegrated-as");
  if (!is64) flags.insert(flags.begin(), "--target=sparc-linux-gnu");
  return harness::compile(dir, name, source, harness::Target::sparc64, flags);
}

// The bytes pass through unsigned char first: a byte such as 0x9e in a signed char would extend to
// 0xffffff9e and spoil the higher bytes of the word. There is no bounds check, so `off + 4` must
// lie within the string.
uint32_t be32(const std::string& s, uint64_t off) {
  auto b = [&](uint64_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[off + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
// The high word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t be64(const std::string& s, uint64_t off) {
  return uint64_t{be32(s, off)} << 32 | be32(s, off + 4);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The stream is a temporary, closed at the end of the statement, so the data is on file before the
// next link reads it. An existing file is replaced whole.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
// Overwrites bytes in place and never changes the string's length, so the file offsets held in an
// ELF image's headers stay right after a patch. For example, put_be(s, 18, 18, 2) stores 0x00 at
// 18 and 0x12 at 19.
void put_be(std::string& s, uint64_t off, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    s[off + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}

// The relocations of the relocation section of the given name.
std::vector<harness::Elf_reloc> elf_relocs(const std::string& path, const std::string& name) {
  // Mini_elf finds relocations by section index, hence the walk with a counter and not a lookup by
  // name.
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == name) return elf.relocs(i);
  // A section that is absent gives the same empty list as one without entries; a caller that must
  // tell them apart has to look for the section itself.
  return {};
}

// The instruction word at a symbol's address plus `delta`.
uint32_t word_at(const harness::Mini_elf& elf, const std::string& symbol, uint64_t delta) {
  // Only symbols in the section "nearcode" can be read this way. The symbol's value is an address
  // in the linked image, so the section's address is taken off to index its data.
  auto sym = elf.symbol(symbol);
  const harness::Elf_section* text = elf.section("nearcode");
  // Zero stands for a missing symbol or section. It matches none of the instruction words the
  // relaxation test expects, so the absence shows up as a failed check.
  if (!sym || text == nullptr) return 0;
  return be32(text->data, sym->sym.st_value + delta - text->hdr.sh_addr);
}

// Builds the same program in 2 widths, 4 access models and 2 code models, 16 links in all, then
// repeats it through a relocatable link and as SPARC32PLUS. The program's exit status carries its
// computed result.
TEST(SparcLink, StaticProgramsWithThreadLocalDataRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-sparc missing";
  harness::Temp_dir dir;
  struct Case {
    bool is64;
    const char* model;
    const char* pic;
  };
  std::vector<Case> cases;
  for (bool is64 : {true, false})
    for (const char* model : {"local-exec", "initial-exec", "global-dynamic", "local-dynamic"})
      for (const char* pic : {"-fno-pic", "-fPIC"}) cases.push_back({is64, model, pic});
  for (const Case& c : cases) {
    // The tag, such as "64-local-exec-fno-pic", names the source and the output alike, so no case
    // overwrites another's files.
    std::string tag = std::string(c.is64 ? "64-" : "32-") + c.model + c.pic;
    SCOPED_TRACE(tag);
    std::string obj = compile(dir, tag + ".c", tls_program, c.is64,
                              {"-O1", "-ffreestanding", c.pic,
                               std::string("-ftls-model=") + c.model});
    ASSERT_FALSE(obj.empty());
    harness::Run_result r = link(dir, {"-static", "-o", tag, obj});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = run_in(dir, {c.is64 ? "qemu-sparc64" : "qemu-sparc", dir.file(tag)});
    EXPECT_EQ(run.out, "hello tls\n");
    // The sum is add(1, 2) with *ptr = 3, giving 6; then tcount 5 and tzero 0 + 2 give 13, and
    // textern's 40 gives 53. A wrong tbig sets the sum to 100 before textern is added. So a bad
    // offset to a thread-local variable, or a bad copy of the TLS image, changes the status.
    EXPECT_EQ(run.status, 53) << run.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(tag));
    // 43 is EM_SPARCV9 and 2 is EM_SPARC.
    EXPECT_EQ(elf.header().e_machine, c.is64 ? 43 : 2);
    // Every access became local-exec: nothing is left for a loader.
    const harness::Elf_section* rela = elf.section(".rela.dyn");
    EXPECT_TRUE(rela == nullptr || rela->hdr.sh_size == 0);
  }
  // Through -r first, and with --emit-relocs: the same program.
  for (bool is64 : {true, false}) {
    SCOPED_TRACE(is64 ? "-r 64" : "-r 32");
    std::string tag = is64 ? "r64" : "r32";
    std::string obj = compile(dir, tag + ".c", tls_program, is64,
                              {"-O1", "-ffreestanding", "-fPIC"});
    ASSERT_FALSE(obj.empty());
    // The partial link has to carry the TLS relocations over into its output, since the second
    // link still needs them to rewrite the accesses.
    harness::Run_result r = link(dir, {"-r", "-o", tag + "-part.o", obj});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --emit-relocs the relocations are kept in the output as information; the run below
    // shows that keeping them does not alter the code.
    r = link(dir, {"-static", "--emit-relocs", "-o", tag, tag + "-part.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = run_in(dir, {is64 ? "qemu-sparc64" : "qemu-sparc", dir.file(tag)});
    EXPECT_EQ(run.status, 53) << run.err;
  }
  // SPARC32PLUS: 32-bit objects whose header says machine 18 make an
  // output that says so too.
  if (harness::run({"qemu-sparc32plus", "-version"}).status != 0) return;
  std::string obj = compile(dir, "plus.c", tls_program, false, {"-O1", "-ffreestanding"});
  ASSERT_FALSE(obj.empty());
  std::string image = read_file(obj);
  // e_machine is the halfword at offset 18, and 18 is also the value written, EM_SPARC32PLUS. The
  // e_flags word is at 36 in a 32-bit header, against 48 in a 64-bit one, which is why the 64-bit
  // tests below patch another offset.
  put_be(image, 18, 18, 2);
  put_be(image, 36, 0x100, 4);  // EF_SPARC_32PLUS
  write_file(obj, image);
  harness::Run_result r = link(dir, {"-static", "-o", "plus", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("plus"));
  EXPECT_EQ(elf.header().e_machine, 18);
  // The flag has to come through from the input, as no linker option asks for it.
  EXPECT_EQ(elf.header().e_flags, 0x100u);
  harness::Run_result run = run_in(dir, {"qemu-sparc32plus", dir.file("plus")});
  EXPECT_EQ(run.status, 53) << run.err;
}

// call; restore and or %o7,%g0,%rY; call; or %rY,%g0,%o7 fold into branches
// with --relax: ba,pt %xcc in 64-bit and SPARC32PLUS output, ba in plain
// 32-bit output; a call beyond the branches' reach stays.
TEST(SparcLink, RelaxFoldsCallsIntoBranches) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-sparc missing";
  harness::Temp_dir dir;
  // In `tail` the restore in the delay slot brings back the caller's window, and in `leaf` the
  // slot's or puts the saved %o7 back. Either way the return address written by the call is lost
  // and `callee` returns straight to the outer caller, which is why a plain branch can replace the
  // call. `faraway` has the same shape as `tail`, but its target is out of a branch's range; it is
  // linked and never run.
  const std::string source = std::string(R"(
#ifdef __arch64__
#define TRAP "ta 0x6d"
#else
#define TRAP "ta 0x10"
#endif
#pragma clang section text="nearcode"
int callee(int x) { return x * 3; }
__asm__(".section nearcode,\"ax\",@progbits\n.globl tail\n.type tail,#function\ntail:\n save %sp, -192, %sp\n"
        " mov %i0, %o0\n call callee\n restore\n"
        ".globl leaf\n.type leaf,#function\nleaf:\n or %o7, %g0, %g1\n call callee\n"
        " or %g1, %g0, %o7\n"
        ".globl faraway\n.type faraway,#function\nfaraway:\n save %sp, -192, %sp\n"
        " call far_callee\n restore\n");
int tail(int);
int leaf(int);
void _start(void) {
  register long g1 __asm__("g1") = 1;
  register long o0 __asm__("o0") = tail(2) + leaf(3);
  __asm__ volatile(TRAP : "+r"(o0) : "r"(g1));
}
)");
  const std::string far_source =
      "__attribute__((section(\"farcode\"))) int far_callee(void) { return 0; }\n";
  // Variant 0 is 64-bit, 1 plain 32-bit and 2 SPARC32PLUS.
  for (int variant = 0; variant < 3; ++variant) {
    const bool is64 = variant == 0, plus = variant == 2;
    SCOPED_TRACE(variant);
    std::string tag = "rx" + std::to_string(variant);
    std::string obj = compile(dir, tag + ".c", source, is64, {"-O1", "-ffreestanding", "-fno-pic"});
    std::string far = compile(dir, tag + "far.c", far_source, is64, {"-O1", "-fno-pic"});
    ASSERT_FALSE(obj.empty());
    ASSERT_FALSE(far.empty());
    // Only the main object is marked as machine 18; the far one keeps machine 2. The choice of
    // branch thus has to follow the merged output and not each input.
    if (plus) {
      std::string image = read_file(obj);
      put_be(image, 18, 18, 2);
      write_file(obj, image);
    }
    // The relaxation trace folds the calls as --relax does.
    for (const char* option : {"", "--relax", "--debug=relaxation"}) {
      // The empty option stands for the plain link, which serves as the control: it shows that the
      // calls are there to be folded.
      const bool relax = *option != 0;
      std::string out = tag + option;
      // The fixed addresses put `far_callee` almost 64 MiB above the calls. A ba,pt reaches 1 MiB
      // with its 19-bit word displacement and a ba 8 MiB with 22 bits, while a call's 30 bits span
      // 4 GiB.
      std::vector<std::string> args = {"-static", "-o", out, obj, far,
                                       "--section-start=farcode=0x4000000",
                                       "--section-start=nearcode=0x20000"};
      // The empty option must not be passed on, as the linker would see it as an argument of its
      // own.
      if (relax) args.insert(args.begin(), option);
      harness::Run_result r = link(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      harness::Mini_elf elf = harness::Mini_elf::load(dir.file(out));
      // The offsets are those of the calls in the assembly above: `tail` has a save and a mov
      // before its call (8), `leaf` has one or (4) with its delay slot right after (8), and
      // `faraway` has one save (4).
      uint32_t tail_call = word_at(elf, "tail", 8), leaf_call = word_at(elf, "leaf", 4);
      uint32_t leaf_slot = word_at(elf, "leaf", 8), far_call = word_at(elf, "faraway", 4);
      // Top bits 01 mark the call format; a branch has 00 there.
      EXPECT_EQ(far_call >> 30, 1u) << "a call 64 MiB away stays";
      if (!relax) {
        EXPECT_EQ(tail_call >> 30, 1u);
        EXPECT_EQ(leaf_call >> 30, 1u);
        // This is or %g1, %g0, %o7, the slot as written in the source.
        EXPECT_EQ(leaf_slot, 0x9e104000u);
      } else {
        // The mask drops the displacement, 19 bits for ba,pt %xcc and 22 for ba, so that opcode,
        // condition, annul and prediction bits are compared whatever the distance to `callee`.
        uint32_t branch = is64 || plus ? 0x10680000u : 0x10800000u;
        uint32_t mask = is64 || plus ? 0xfff80000u : 0xffc00000u;
        EXPECT_EQ(tail_call & mask, branch);
        EXPECT_EQ(leaf_call & mask, branch);
        // A branch leaves %o7 alone, so putting it back is pointless and the slot becomes a nop.
        // The restore in `tail` cannot go the same way, as it still has to pop the window.
        EXPECT_EQ(leaf_slot, 0x01000000u);
      }
      const char* qemu = is64 ? "qemu-sparc64" : plus ? "qemu-sparc32plus" : "qemu-sparc";
      // Without the emulator just the run is left out; the instruction words have been checked by
      // now.
      if (plus && harness::run({qemu, "-version"}).status != 0) continue;
      harness::Run_result run = run_in(dir, {qemu, dir.file(out)});
      // tail(2) + leaf(3) is 6 + 9. Getting 15 shows that `callee` returned to the right place
      // both times, folded or not.
      EXPECT_EQ(run.status, 15) << run.err;
    }
  }
}

// Exercises the dynamic link from both sides: a callback handed to the library and one to qsort, a
// C library function's address in initialised data, and stores to the library's plain and
// thread-local variables that the library must see afterwards.
const char dynamic_main[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
extern __thread int lib_gd;
extern __thread int lib_ie;
extern int lib_counter;
const char *lib_name(void);
int lib_call(int (*f)(int), int x);
int lib_tls(void);
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
int (*fptr)(const char *, ...) = printf;
__thread int own = 7;
static int inc(int x) { return x + 1; }
/* Words of a section that is not loaded, as debugging data has. */
__asm__(".section .unloaded,\"\",@progbits\n.xword main\n.word main\n.text\n");
int main(void) {
  int v[4] = {4, 2, 3, 1};
  qsort(v, 4, sizeof v[0], cmp);
  printf("sorted %d %d %d %d\n", v[0], v[1], v[2], v[3]);
  fptr("%s %d %d %d\n", lib_name(), lib_call(inc, 0), lib_tls(), own);
  lib_gd = 1; lib_ie = 2; lib_counter = 1;
  char *p = malloc(8);
  strcpy(p, "abc");
  printf("%d %d\n", lib_tls(), lib_call(inc, 0));
  return (int)strlen(p);
}
)";

// Each thread-local variable calls for its own access model: `lib_gd` is visible outside and so
// general-dynamic under -fPIC, `lib_ld` is static, and `lib_ie` is forced to initial-exec. lib_tls
// adds all three, so one wrong offset changes its result.
const char dynamic_lib[] = R"(
__thread int lib_gd = 5;
static __thread int lib_ld = 9;
__thread int lib_ie __attribute__((tls_model("initial-exec"))) = 6;
int lib_counter;
const char *lib_name(void) { return "libtest"; }
int lib_call(int (*f)(int), int x) { return f(x) + 41 + lib_counter; }
int lib_tls(void) { lib_ld += 1; return lib_gd + lib_ld + lib_ie; }
)";

// Links the library once and then the same program three times against it, as non-PIC, PIE and PIC
// code, and checks the output of a run, the words of an unloaded section and the PLT's
// instructions.
TEST(SparcLink, DynamicProgramsAndLibraryRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-sparc64 missing";
  const std::string sysroot = "/usr/sparc64-linux-gnu";
  const std::string L = sysroot + "/lib";
  if (!harness::file_exists(L + "/crt1.o")) GTEST_SKIP() << "no sparc64 C library";
  harness::Temp_dir dir;
  std::string lib = compile(dir, "lib.c", dynamic_lib, true, {"-O2", "-fPIC"});
  ASSERT_FALSE(lib.empty());
  // The library must exist before the loop, since each program is linked against it under its bare
  // name and finds it again at run time through LD_LIBRARY_PATH.
  harness::Run_result r = link(dir, {"-shared", "-o", "libtest.so", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  // -fPIC code in an executable: its general-dynamic accesses to the
  // library's variables become initial-exec ones.
  for (const char* model : {"-fno-pic", "-fPIE", "-fPIC"}) {
    SCOPED_TRACE(model);
    const bool pie = std::string(model) == "-fPIE";
    std::string main = compile(dir, std::string("main") + model + ".c", dynamic_main, true,
                               {"-O2", model, "-isystem", sysroot + "/include"});
    ASSERT_FALSE(main.empty());
    // The order matters: crti.o and crtn.o hold the opening and closing parts of the .init and
    // .fini functions, so the program's own objects and libraries go between them. A PIE takes
    // Scrt1.o, the start code built to be position independent.
    std::vector<std::string> args = {pie ? "-pie" : "--no-pie", "--dynamic-linker",
                                     "/lib64/ld-linux.so.2", "-o", "prog",
                                     L + (pie ? "/Scrt1.o" : "/crt1.o"), L + "/crti.o", main,
                                     "libtest.so", "-L" + L, "-lc", L + "/crtn.o"};
    r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // -L tells qemu where to find the guest's loader and C library, and -E sets the variable for
    // the guest program rather than for qemu.
    harness::Run_result run = run_in(
        dir, {"qemu-sparc64", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "./prog"});
    // First round: lib_call gives inc(0) + 41 + 0 = 42 and lib_tls gives 5 + 10 + 6 = 21. After
    // the stores, lib_tls gives 1 + 11 + 2 = 14, with `lib_ld` counted up a second time, and
    // lib_call gives 1 + 41 + 1 = 43.
    EXPECT_EQ(run.out, "sorted 1 2 3 4\nlibtest 42 21 7\n14 43\n") << run.err;
    // The length of "abc".
    EXPECT_EQ(run.status, 3);
    // The words of the section that is not loaded hold main's address,
    // in a PIE too.
    harness::Mini_elf image = harness::Mini_elf::load(dir.file("prog"));
    const harness::Elf_section* unloaded = image.section(".unloaded");
    ASSERT_TRUE(unloaded != nullptr);
    auto main_sym = image.symbol("main");
    ASSERT_TRUE(main_sym.has_value());
    EXPECT_NE(main_sym->sym.st_value, 0u);
    // The .xword takes bytes 0 to 7 and the .word bytes 8 to 11, which holds the low 32 bits of
    // the address. No loader ever touches this section, so the linker has to write the values
    // itself and cannot leave them to dynamic relocations.
    EXPECT_EQ(be64(unloaded->data, 0), main_sym->sym.st_value);
    EXPECT_EQ(be32(unloaded->data, 8), static_cast<uint32_t>(main_sym->sym.st_value));
    if (std::string(model) == "-fPIC") {
      unsigned tpoff = 0;
      for (const harness::Elf_reloc& rel : elf_relocs(dir.file("prog"), ".rela.dyn"))
        tpoff += rel.rel.r_type == 79;  // R_SPARC_TLS_TPOFF64
      // One for `lib_gd` and one for `lib_ie`, whose offsets only the loader knows. `own` is
      // defined in the program, so its offset is fixed at link time and needs none.
      EXPECT_EQ(tpoff, 2u);
    }
    // The PLT: four reserved zero slots, then entries that put their own
    // offset in %g1 and branch to slot 1.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    const harness::Elf_section* plt = elf.section(".plt");
    ASSERT_TRUE(plt != nullptr);
    // 192 is 128 reserved bytes and two entries of 32, the least the checks below read.
    ASSERT_GE(plt->data.size(), 192u);
    for (unsigned i = 0; i < 128; i += 4) EXPECT_EQ(be32(plt->data, i), 0u);
    // A sethi into %g1 whose immediate is the entry's own offset, 0x80 = 128. The next word, at
    // 132, is ba,a,pt with displacement 0x7ffe7, that is -25 words: 132 - 100 = 32, the start of
    // slot 1. The second entry does the same from 164 with -33 words.
    EXPECT_EQ(be32(plt->data, 128), 0x03000080u);
    EXPECT_EQ(be32(plt->data, 132), 0x306fffe7u);
    EXPECT_EQ(be32(plt->data, 160), 0x030000a0u);
    EXPECT_EQ(be32(plt->data, 164), 0x306fffdfu);
    // The six words left over in an entry are nops, which gives the loader room to write a longer
    // jump there.
    for (unsigned i = 136; i < 160; i += 4) EXPECT_EQ(be32(plt->data, i), 0x01000000u);
    const harness::Elf_section* rela_plt = elf.section(".rela.plt");
    ASSERT_TRUE(rela_plt != nullptr);
    // sh_info is used as an index on the next line, so its range is asserted first. It must name
    // the section that the relocations change.
    ASSERT_LT(rela_plt->hdr.sh_info, elf.sections().size());
    EXPECT_EQ(elf.sections()[rela_plt->hdr.sh_info].name, ".plt");
    std::vector<harness::Elf_reloc> slots = elf.relocs_for(".plt");
    EXPECT_FALSE(slots.empty());
    // 21 is R_SPARC_JMP_SLOT. This program has no IFUNC symbols, so no other type may turn up
    // here.
    for (const harness::Elf_reloc& rel : slots) EXPECT_EQ(rel.rel.r_type, 21u) << rel.symbol;
  }
}

// A general-dynamic call whose delay slot is the sequence's add, relaxed to
// initial-exec in an executable: the call's place takes the load, the slot
// the thread pointer's add, and the add's own relocation is taken as
// expected; without that relocation the link fails.
const char gd_slot_program[] = R"(
#include <stdio.h>
extern __thread int lib_gd;
int *gd_address(void);
__asm__(".text\n.globl gd_address\n.type gd_address,#function\ngd_address:\n"
        " save %sp, -192, %sp\n"
        "1: call 2f\n"
        " sethi %hi(_GLOBAL_OFFSET_TABLE_-(1b-.)), %l7\n"
        "2: or %l7, %lo(_GLOBAL_OFFSET_TABLE_-(1b-.)), %l7\n"
        " add %l7, %o7, %l7\n"
        " sethi %tgd_hi22(lib_gd), %o0\n"
        " add %o0, %tgd_lo10(lib_gd), %o0\n"
        " call __tls_get_addr, %tgd_call(lib_gd)\n"
        " add %l7, %o0, %o0, %tgd_add(lib_gd)\n"
        " mov %o0, %i0\n"
        " ret\n restore\n");
int main(void) { printf("%d\n", *gd_address()); return 0; }
)";

TEST(SparcLink, GeneralDynamicCallWithTheAddInItsSlot) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-sparc64 missing";
  const std::string sysroot = "/usr/sparc64-linux-gnu";
  const std::string L = sysroot + "/lib";
  if (!harness::file_exists(L + "/crt1.o")) GTEST_SKIP() << "no sparc64 C library";
  harness::Temp_dir dir;
  // `lib_gd` lives in this library, so the program cannot know its thread offset at link time: the
  // relaxation must stop at initial-exec and may not go on to local-exec.
  std::string lib = compile(dir, "lib.c", dynamic_lib, true, {"-O2", "-fPIC"});
  std::string obj = compile(dir, "gd.c", gd_slot_program, true,
                            {"-O2", "-fPIC", "-isystem", sysroot + "/include"});
  ASSERT_FALSE(lib.empty());
  ASSERT_FALSE(obj.empty());
  harness::Run_result r = link(dir, {"-shared", "-o", "libtest.so", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  // One command line for the good object and the patched one, so a difference in outcome can come
  // only from the changed relocation.
  auto program = [&](const std::string& object, const std::string& out) {
    return link(dir, {"--no-pie", "--dynamic-linker", "/lib64/ld-linux.so.2", "-o", out,
                      L + "/crt1.o", L + "/crti.o", object, "libtest.so", "-L" + L, "-lc",
                      L + "/crtn.o"});
  };
  r = program(obj, "prog");
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_result run = run_in(
      dir, {"qemu-sparc64", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "./prog"});
  // 5 is the library's initial value of `lib_gd`; reading it through the returned pointer shows
  // that the two rewritten instructions form the right address.
  EXPECT_EQ(run.out, "5\n") << run.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  auto sym = elf.symbol("gd_address");
  const harness::Elf_section* text = elf.section(".text");
  ASSERT_TRUE(sym.has_value() && text != nullptr);
  // Counting the words of gd_address from its save at 0, the call to __tls_get_addr is the eighth,
  // at 0x1c, and its delay slot follows at 0x20.
  uint64_t at = sym->sym.st_value - text->hdr.sh_addr;
  EXPECT_EQ(be32(text->data, at + 0x1c), 0xd05dc008u);  // ldx [%l7 + %o0], %o0
  EXPECT_EQ(be32(text->data, at + 0x20), 0x9001c008u);  // add %g7, %o0, %o0

  // The add's relocation made R_SPARC_NONE: reported, and no output.
  std::string image = read_file(obj);
  harness::Mini_elf in(image);
  // Entries of .rela.text are 24 bytes and the type sits in the last byte of r_info, at 15. Index
  // 5 is the tgd_add: before it come the two for %l7, then tgd_hi22, tgd_lo10 and tgd_call. The
  // local "call 2f" is settled by the assembler and has no entry. Adding a relocation to the
  // assembly above would shift this index.
  for (const harness::Elf_section& s : in.sections())
    if (s.name == ".rela.text") image[s.hdr.sh_offset + 5 * 24 + 15] = 0;
  write_file(dir.file("broken.o"), image);
  // The patched copy has its own file name and output name; reusing "prog" would leave the earlier
  // output in place and make the last check meaningless.
  r = program(dir.file("broken.o"), "broken");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing expected TLS relocation"), std::string::npos) << r.err;
  EXPECT_FALSE(harness::file_exists(dir.file("broken")));
}

// IFUNC symbols, global and local, called and taken as addresses, in
// dynamic programs (the loader applies the PLT's IFUNC relocations) and in
// a static program against the C library's archive (its start code walks
// __rela_iplt_start .. __rela_iplt_end), with thread-local data.
const char ifunc_program[] = R"(
#include <stdio.h>
static int impl_a(int x) { return x + 100; }
static int impl_b(int x) { return x + 200; }
static void *resolve_pick(void) { return (void *)impl_b; }
int pick(int) __attribute__((ifunc("resolve_pick")));
static int local_pick(int) __attribute__((ifunc("resolve_pick")));
int (*pick_ptr)(int) = pick;
__thread int tv = 7;
__thread int tz;
int main(void) {
  tz += 5;
  printf("%d %d %d %d\n", pick(1), local_pick(2), pick_ptr(3), tv + tz);
  return impl_a(0) == 100 ? 4 : 1;
}
)";

// The compiler support routines the C library's archive calls, which
// this machine has no library of.
const char support_routines[] = R"(
unsigned __bswapsi2(unsigned x) {
  return (x >> 24) | ((x >> 8) & 0xff00) | ((x << 8) & 0xff0000) | (x << 24);
}
int __ctzdi2(unsigned long x) {
  int n = 0;
  while (n < 64 && !(x & 1)) { x >>= 1; ++n; }
  return n;
}
void _Unwind_Resume(void *e) { (void)e; __builtin_trap(); }
int __gcc_personality_v0(void) { return 0; }
)";

// The resolver picks impl_b, so a call that reached the resolver itself or impl_a would print
// something other than x + 200. The same source is linked three ways, because the IFUNC
// relocations are applied by the loader in two of them and by the start code in the third.
TEST(SparcLink, IfuncProgramsRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-sparc64 missing";
  const std::string sysroot = "/usr/sparc64-linux-gnu";
  const std::string L = sysroot + "/lib";
  // Looks for libc.a and not just crt1.o, since the static case needs the archive.
  if (!harness::file_exists(L + "/libc.a")) GTEST_SKIP() << "no sparc64 C library";
  harness::Temp_dir dir;
  struct Case {
    const char* name;
    const char* model;
    std::vector<std::string> flags;
    const char* crt1;
  };
  const std::vector<Case> cases = {
      {"dynamic", "-fno-pic", {"--no-pie", "--dynamic-linker", "/lib64/ld-linux.so.2"}, "crt1.o"},
      {"pie", "-fPIE", {"-pie", "--dynamic-linker", "/lib64/ld-linux.so.2"}, "Scrt1.o"},
      {"static", "-fno-pic", {"-static"}, "crt1.o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = compile(dir, std::string("ifunc-") + c.name + ".c", ifunc_program, true,
                              {"-O2", c.model, "-isystem", sysroot + "/include"});
    ASSERT_FALSE(obj.empty());
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-o", c.name, L + "/" + c.crt1, L + "/crti.o", obj});
    // Only the archive's code needs the support routines; the dynamic cases link against the
    // shared C library.
    if (std::string(c.name) == "static") {
      std::string support = compile(dir, "support.c", support_routines, true, {"-O2"});
      ASSERT_FALSE(support.empty());
      args.push_back(support);
    }
    // The group makes the linker search the library again until no new member is pulled in, as
    // members of the archive refer to each other. crtn.o still has to come last.
    args.insert(args.end(),
                {"-L" + L, "--start-group", "-lc", "--end-group", L + "/crtn.o"});
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = run_in(dir, {"qemu-sparc64", "-L", sysroot, dir.file(c.name)});
    // pick(1), local_pick(2) and pick_ptr(3) each add 200. The 12 is tv's 7 and the 5 added to the
    // zeroed `tz`, which shows that the TLS block was set up as well.
    EXPECT_EQ(run.out, "201 202 203 12\n") << run.err;
    EXPECT_EQ(run.status, 4);
    // The IFUNC entries' relocations are R_SPARC_JMP_IREL, in .rela.plt.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(c.name));
    unsigned irel = 0;
    for (const harness::Elf_reloc& rel : elf.relocs_for(".plt")) irel += rel.rel.r_type == 248;
    // One entry for `pick` and one for `local_pick`. This is a lower bound, since a static link
    // can bring in IFUNC symbols of the C library's own.
    EXPECT_GE(irel, 2u);
  }
}

// Only compiles and links, and reads the results back; nothing is run, so no emulator is needed.
TEST(SparcLink, PltWordsOfBothWidthsAndTheFarBlock) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  // 32-bit: one entry after 48 reserved bytes, and a closing nop.
  std::string one = compile(dir, "one.c", "void ext(void);\nvoid f(void) { ext(); }\n", false,
                            {"-O1", "-fPIC"});
  ASSERT_FALSE(one.empty());
  harness::Run_result r = link(dir, {"-shared", "-o", "one.so", one});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf32 = harness::Mini_elf::load(dir.file("one.so"));
  const harness::Elf_section* plt32 = elf32.section(".plt");
  ASSERT_TRUE(plt32 != nullptr);
  // 48 reserved bytes, one entry of 12 and the nop of 4 make 64.
  ASSERT_EQ(plt32->data.size(), 64u);
  for (unsigned i = 0; i < 48; i += 4) EXPECT_EQ(be32(plt32->data, i), 0u);
  // The same scheme as in 64 bits but with 12-byte entries: sethi puts the offset 0x30 = 48 in
  // %g1, and the ba,a at 52 goes -13 words, 52 bytes back, to the start of the table.
  EXPECT_EQ(be32(plt32->data, 48), 0x03000030u);
  EXPECT_EQ(be32(plt32->data, 52), 0x30bffff3u);
  EXPECT_EQ(be32(plt32->data, 56), 0x01000000u);
  // This nop is the closing one; the nop at 56 still belongs to the entry.
  EXPECT_EQ(be32(plt32->data, 60), 0x01000000u);

  // 32-bit, two ordinary entries and an IFUNC one of a symbol the library
  // binds itself after them, at 48 + 2 * 12: its R_SPARC_JMP_IREL names
  // that place.
  std::string ifunc = compile(dir, "ifunc32.c",
                              "void e1(void);\nvoid e2(void);\n"
                              "static int impl(void) { return 1; }\n"
                              "static void *res(void) { return impl; }\n"
                              "__attribute__((visibility(\"hidden\"))) int lp(void)\n"
                              "    __attribute__((ifunc(\"res\")));\n"
                              "int f(void) { e1(); e2(); return lp(); }\n",
                              false, {"-O1", "-fPIC"});
  ASSERT_FALSE(ifunc.empty());
  r = link(dir, {"-shared", "-o", "ifunc32.so", ifunc});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elfi = harness::Mini_elf::load(dir.file("ifunc32.so"));
  const harness::Elf_section* plti = elfi.section(".plt");
  ASSERT_TRUE(plti != nullptr);
  EXPECT_EQ(plti->data.size(), 48u + 3 * 12 + 4);
  std::vector<std::pair<uint64_t, unsigned>> plt_relocs;
  // Offsets are taken relative to the table and sorted, so the check depends neither on where .plt
  // was placed nor on the order of the relocation section.
  for (const harness::Elf_reloc& rel : elfi.relocs_for(".plt"))
    plt_relocs.emplace_back(rel.rel.r_offset - plti->hdr.sh_addr, rel.rel.r_type);
  std::sort(plt_relocs.begin(), plt_relocs.end());
  // The ordinary entries are at 48 and 48 + 12 = 60 with R_SPARC_JMP_SLOT (21), and the IFUNC one
  // is at 72 with R_SPARC_JMP_IREL (248).
  EXPECT_EQ(plt_relocs, (std::vector<std::pair<uint64_t, unsigned>>{{48, 21}, {60, 21}, {72, 248}}));
  EXPECT_EQ(be32(plti->data, 72), 0x03000048u);
  // f calls e1, e2, then lp: the last call reaches the IFUNC entry.
  auto f = elfi.symbol("f");
  const harness::Elf_section* texti = elfi.section(".text");
  ASSERT_TRUE(f.has_value() && texti != nullptr);
  // `f` starts with a save, then come the calls at 4, 0xc and 0x14, each followed by its delay
  // slot. A change to the source or its flags that alters this layout needs a new offset.
  uint64_t call_at = f->sym.st_value + 0x14;
  uint32_t call = be32(texti->data, call_at - texti->hdr.sh_addr);
  // A call is the bits 01 and a 30-bit word displacement. The subtraction is unsigned and may wrap
  // when the PLT lies below the code; the mask then keeps the right low bits of the negative
  // distance.
  EXPECT_EQ(call, 0x40000000u | (static_cast<uint32_t>((plti->hdr.sh_addr + 72 - call_at) >> 2) &
                                 0x3fffffffu));

  // 64-bit: 32764 entries fill the near part up to 1 MiB; the 32765th is
  // the first far entry, in a block of its own with its pointer after it.
  // With 161 far entries the first block is full (160 code entries, then
  // their pointers) and the last holds one.
  struct Far_case {
    int entries;
    uint64_t size;
    uint64_t last_code, last_pointer;
    uint32_t first_ldx;
  };
  // The near part has 32768 slots of 32 bytes, 4 of them reserved. A far entry is 24 bytes of code
  // and an 8-byte pointer, so one takes the size to 0x100020. With 161, the full block takes 160 *
  // 32 = 0x1400 bytes and the last entry's code starts at 0x101400, its pointer 24 bytes on.
  for (const Far_case& c : {Far_case{32765, 0x100020, 0x100000, 0x100018, 0xc25be014u},
                            Far_case{32925, 0x101420, 0x101400, 0x101418, 0xc25beefcu}}) {
    SCOPED_TRACE(c.entries);
    std::string source;
    // The source is generated with one call to each distinct function, so the number of PLT
    // entries equals c.entries.
    for (int i = 0; i < c.entries; ++i) source += "void f" + std::to_string(i) + "(void);\n";
    source += "void all(void) {\n";
    for (int i = 0; i < c.entries; ++i) source += "f" + std::to_string(i) + "();\n";
    source += "}\n";
    std::string name = "far" + std::to_string(c.entries);
    std::string far = compile(dir, name + ".c", source, true, {"-O0", "-fPIC"});
    ASSERT_FALSE(far.empty());
    r = link(dir, {"-shared", "-o", name + ".so", far});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(name + ".so"));
    const harness::Elf_section* plt = elf.section(".plt");
    ASSERT_TRUE(plt != nullptr);
    ASSERT_EQ(plt->data.size(), c.size);
    const std::string& d = plt->data;
    // The last near entry, slot 32767, branches back to slot 1.
    EXPECT_EQ(be32(d, 0xfffe0), 0x030fffe0u);
    // The distance back is 0xfffc4 bytes, or 262129 words, just inside the 262144 that a signed
    // 19-bit displacement can reach. This is why entries past 1 MiB need another form. The
    // subtraction wraps in 32 bits and the mask keeps the low 19.
    EXPECT_EQ(be32(d, 0xfffe4), 0x30680000u | (((32 - 0xfffe4u) >> 2) & 0x7ffff));
    // The far entry's code: save %o7 in %g5, call the word two further on to get its own address
    // into %o7, load the pointer relative to that, jump to %o7 plus the pointer, and restore %o7
    // in the jump's delay slot.
    EXPECT_EQ(be32(d, 0x100000), 0x8a10000fu);
    EXPECT_EQ(be32(d, 0x100004), 0x40000002u);
    EXPECT_EQ(be32(d, 0x100008), 0x01000000u);
    EXPECT_EQ(be32(d, 0x10000c), c.first_ldx);
    EXPECT_EQ(be32(d, 0x100010), 0x83c3c001u);
    EXPECT_EQ(be32(d, 0x100014), 0x9e100005u);
    // %o7 holds the address of the call, 4 bytes into the entry, so the load's 13-bit displacement
    // counts from there: 0x14 + 4 gives the pointer at 0x100018, and 0xefc + 4 gives 0x100f00,
    // just after 160 entries of code. The pointer starts out as minus the call's offset, so that
    // the jump lands on the start of .plt.
    EXPECT_EQ(be64(d, 0x100000 + (c.first_ldx & 0x1fff) + 4), 0 - uint64_t{0x100004});
    // The same arithmetic for the last far entry; in the second case it shows that a new block
    // counts from its own pointers and not from the first block's.
    EXPECT_EQ(be32(d, c.last_code + 12), 0xc25be000u | (c.last_pointer - c.last_code - 4));
    EXPECT_EQ(be64(d, c.last_pointer), 0 - (c.last_code + 4));
    // Each entry's JMP_SLOT relocation is at its code: the last one at the
    // last far entry.
    uint64_t last = 0;
    std::vector<harness::Elf_reloc> slots = elf.relocs_for(".plt");
    // Near and far entries alike have exactly one relocation.
    EXPECT_EQ(slots.size(), size_t(c.entries));
    for (const harness::Elf_reloc& rel : slots)
      last = std::max<uint64_t>(last, rel.rel.r_offset);
    EXPECT_EQ(last, plt->hdr.sh_addr + c.last_code);
  }
}

// The output's e_flags: the extension bits of every input, and of two
// memory models the stronger.
TEST(SparcLink, HeaderFlagsMerge) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  std::string a = compile(dir, "a.c", "int b(void);\nvoid _start(void) { b(); }\n", true,
                          {"-O1", "-fno-pic"});
  std::string b = compile(dir, "b.c", "int b(void) { return 1; }\n", true, {"-O1", "-fno-pic"});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Both objects are compiled once, and each case patches fresh copies, so flags from one case
  // cannot leak into the next.
  const std::string image_a = read_file(a), image_b = read_file(b);
  struct Case {
    uint32_t first, second, out;
  };
  const uint32_t TSO = 0, PSO = 1, RMO = 2, US1 = 0x200, US3 = 0x800;
  // A lower model number is the stricter ordering, so the smaller of the two wins, and the pairs
  // come in both orders to show that the first input has no preference. In the last case 0x801 and
  // 0x1000 give 0x800: TSO wins over PSO, the 0x800 is kept, and the 0x1000 does not appear in the
  // output.
  for (const Case& c : {Case{TSO, RMO, TSO}, Case{RMO, PSO, PSO}, Case{RMO, TSO, TSO},
                        Case{PSO, RMO, PSO}, Case{RMO, US1 | RMO, US1 | RMO},
                        Case{US3 | PSO, 0x1000 | TSO, US3 | TSO}}) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    std::string x = image_a, y = image_b;
    // Offset 48 is e_flags in a 64-bit ELF header.
    put_be(x, 48, c.first, 4);
    put_be(y, 48, c.second, 4);
    write_file(dir.file("fa.o"), x);
    write_file(dir.file("fb.o"), y);
    harness::Run_result r = link(dir, {"-static", "-o", "flags", "fa.o", "fb.o"});
    // The output name is the same in each case, so the status is asserted before the file is read;
    // otherwise a failed link could be judged by an older file.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::Mini_elf::load(dir.file("flags")).header().e_flags, c.out);
  }
}

// Inputs the back end refuses: a little-endian data flag, register
// declarations out of range or in conflict, relocation types it does not
// know.  Each gives a message, exit status 1 and no output.
TEST(SparcLink, RefusedInputs) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  // `v` is used in one object and defined in the other, which gives a real relocation and a real
  // resolution to disturb. `rega` and `regb` are not called, so their symbols can be turned into
  // register declarations without breaking the rest.
  std::string a = compile(dir, "a.c",
                          "extern int v;\nvoid rega(void) {}\nvoid _start(void) { v = 1; }\n",
                          true, {"-O1", "-fno-pic"});
  std::string b = compile(dir, "b.c", "int v;\nvoid regb(void) {}\n", true, {"-O1", "-fno-pic"});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string image_a = read_file(a), image_b = read_file(b);
  // The object with `name` made a register declaration of %g`reg`.
  auto declare = [&](std::string image, const std::string& name, uint64_t reg,
                     bool undefined = false) {
    // `image` is the lambda's own copy, so the caller's object stays as it was. The headers are
    // parsed before any byte is changed.
    harness::Mini_elf elf(image);
    const harness::Elf_section* symtab = elf.section(".symtab");
    const harness::Elf_section* strtab = elf.section(".strtab");
    // Walks the 24-byte entries of a 64-bit symbol table by file offset, since the changes go into
    // the raw image.
    for (uint64_t off = symtab->hdr.sh_offset; off < symtab->hdr.sh_offset + symtab->hdr.sh_size;
         off += 24) {
      uint32_t st_name = be32(image, off);
      // The comparison takes in the terminating NUL, so "v" does not match a longer name that
      // merely begins with it.
      if (image.compare(strtab->hdr.sh_offset + st_name, name.size() + 1,
                        std::string(name.c_str(), name.size() + 1)) != 0)
        continue;
      image[off + 4] = static_cast<char>((1 << 4) | 13);  // STB_GLOBAL, STT_REGISTER
      // In a 64-bit symbol the value is at 8 and the section index at 6. A declaration keeps the
      // register's number as its value; a section index of 0 makes it undefined.
      put_be(image, off + 8, reg, 8);
      if (undefined) put_be(image, off + 6, 0, 2);
    }
    return image;
  };
  struct Case {
    const char* name;
    std::string first, second;
    const char* message;
  };
  std::string le = image_a;
  put_be(le, 48, 0x800000, 4);
  std::string bad_type = image_a, bad_offset = image_a;
  {
    harness::Mini_elf elf(image_a);
    // Changes only the first entry of the first matching section (type 4 is SHT_RELA): the low
    // byte of r_info is the type, and r_offset is the first field. 0x100000 is the 1048576 that
    // the message must quote.
    for (const harness::Elf_section& s : elf.sections())
      if (s.hdr.sh_type == 4 && s.name == ".rela.text") {
        bad_type[s.hdr.sh_offset + 15] = static_cast<char>(200);
        put_be(bad_offset, s.hdr.sh_offset, 0x100000, 8);
        break;
      }
  }
  // Each entry changes one thing. Register 4 is outside 2, 3, 6 and 7; two names for %g2 conflict;
  // `v` declared in the first object leaves its relocation pointing at a register; `v` declared in
  // the second takes away the only definition, so the ordinary reference finds nothing.
  const std::vector<Case> cases = {
      {"little-endian flag", le, image_b, "little endian elf flag set on BE object"},
      {"register out of range", declare(image_a, "rega", 4), image_b,
       "only registers %g[2367] can be declared using STT_REGISTER"},
      {"conflicting registers", declare(image_a, "rega", 2), declare(image_b, "regb", 2),
       "register %g2 declared as 'regb'; previously declared as 'rega' in"},
      {"unknown type", bad_type, image_b, "unsupported reloc 200 against"},
      {"relocation against a register", declare(image_a, "v", 2), image_b,
       "refers to register declaration"},
      {"undefined symbol", image_a, declare(image_b, "v", 2), "undefined reference to 'v'"},
      {"offset past the section", bad_offset, image_b, "reloc has bad offset 1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("ra.o"), c.first);
    write_file(dir.file("rb.o"), c.second);
    // Removes what an earlier case might have left, so that the check for no output speaks about
    // this link alone.
    std::remove(dir.file("refused").c_str());
    harness::Run_result r = link(dir, {"-static", "-o", "refused", "ra.o", "rb.o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(harness::file_exists(dir.file("refused")));
  }
  // A declaration alone is no error.  Its symbol stays out of the
  // resolution but the output declares the register again: an absolute
  // STT_REGISTER symbol valued with the register's number (undefined for an
  // undefined declaration), in .symtab and, when dynamic, in .dynsym with
  // a DT_SPARC_REGISTER tag.
  struct Declared {
    const char* what;
    std::vector<std::string> images, args;
    const char* name;
    uint64_t reg;
    unsigned shndx;
  };
  // Section index 0xfff1 is SHN_ABS and 0 is SHN_UNDEF. The registers used, 3, 7 and 6, are all
  // within the permitted set.
  const std::vector<Declared> declared = {
      {"static, defined", {declare(image_a, "rega", 3), image_b}, {"-static"}, "rega", 3, 0xfff1},
      {"static, undefined", {declare(image_a, "rega", 7, true), image_b}, {"-static"}, "rega", 7,
       0},
      {"shared", {declare(image_b, "regb", 6)}, {"-shared"}, "regb", 6, 0xfff1},
  };
  for (const Declared& d : declared) {
    SCOPED_TRACE(d.what);
    const bool dynamic = d.args[0] == "-shared";
    std::vector<std::string> argv = d.args;
    argv.insert(argv.end(), {"-o", "declared"});
    // The inputs get names by position, in0.o and in1.o, and go on the command line in that order;
    // later cases overwrite them.
    for (size_t i = 0; i < d.images.size(); ++i) {
      std::string file = "in" + std::to_string(i) + ".o";
      write_file(dir.file(file), d.images[i]);
      argv.push_back(file);
    }
    harness::Run_result r = link(dir, argv);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("declared"));
    // The flag selects the table: false for .symtab and true for .dynsym, which a static output is
    // not asked for.
    for (bool table : {false, true}) {
      if (table && !dynamic) continue;
      auto sym = out.symbol(d.name, table);
      ASSERT_TRUE(sym.has_value()) << table;
      // 13 is STT_REGISTER and 1 is STB_GLOBAL, the same pair that `declare` packs into st_info.
      EXPECT_EQ(sym->type(), 13);
      EXPECT_EQ(sym->bind(), 1);
      EXPECT_EQ(sym->sym.st_value, d.reg);
      EXPECT_EQ(sym->sym.st_shndx, d.shndx);
    }
    // The dynamic tag with the register's number, once.
    unsigned tags = 0;
    // Each dynamic entry is 16 bytes, a tag and a value. Only tags that carry the right register
    // number are counted, so a wrong number fails like a missing tag. A static output without the
    // section leaves the count at 0.
    if (const harness::Elf_section* dyn = out.section(".dynamic"))
      for (uint64_t off = 0; off + 16 <= dyn->data.size(); off += 16)
        if (be64(dyn->data, off) == 0x70000001) tags += be64(dyn->data, off + 8) == d.reg;
    EXPECT_EQ(tags, dynamic ? 1u : 0u);
  }
}

}  // namespace
