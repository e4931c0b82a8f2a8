// Links by jex.vantor of AArch64 objects from the outside compiler, run
// under qemu-aarch64 (and qemu-aarch64_be): static, dynamic and -pie
// programs and libraries of ours, the relocations, thread-local data in
// its four models, branch stubs for far calls, the Cortex-A53 erratum
// fixes, and refused inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// The tests' own start code: a thread pointer at a zeroed block, main's
// result as the exit status, and a write for the output.
const char start_code[] =
    "__asm__(\".globl _start\\n_start:\\n adrp x0, tls_block\\n add x0, x0, :lo12:tls_block\\n"
    " msr tpidr_el0, x0\\n mov x29, #0\\n bl main\\n mov x8, #93\\n svc #0\\n\");\n"
    "__attribute__((aligned(64))) char tls_block[4096];\n"
    "static long sys_write(long fd, const void *buf, long n) {\n"
    "  register long x0 __asm__(\"x0\") = fd; register long x1 __asm__(\"x1\") = (long)buf;\n"
    "  register long x2 __asm__(\"x2\") = n; register long x8 __asm__(\"x8\") = 64;\n"
    "  __asm__ volatile(\"svc #0\" : \"+r\"(x0) : \"r\"(x1), \"r\"(x2), \"r\"(x8) : \"memory\");\n"
    "  return x0;\n"
    "}\n"
    "void put(const char *s) { long n = 0; while (s[n]) ++n; sys_write(1, s, n); }\n";

// The exit status is a checksum over several relocation kinds: s is 1+2+3+4+5 = 15, *ptr is
// table[2] = 3 through an absolute data word, fp(5) is 10 through a function pointer, and the two
// thread-locals add 7 and 3, which makes 38. The thread-locals have no initializers and are
// written before they are read, because the start code only points the thread pointer at a zeroed
// block and copies no initial TLS image.
const char main_code[] =
    "void put(const char *s);\n"
    "int table[5] = {1, 2, 3, 4, 5};\n"
    "int *ptr = &table[2];\n"
    "static int (*fp)(int);\n"
    "static int twice(int x) { return 2 * x; }\n"
    "__thread int tls_a;\n"
    "__thread int tls_b;\n"
    "int main(void) {\n"
    "  fp = twice;\n"
    "  put(\"hello aarch64\\n\");\n"
    "  tls_b = 3; tls_a = 7;\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < 5; ++i) s += table[i];\n"
    "  return s + *ptr + fp(5) + tls_a + tls_b;\n"
    "}\n";

// Tests that run what they link skip when this is false. The && spares the emulator from being
// started when clang is already missing. It asks about the little-endian emulator alone;
// FarCallsGoThroughStubs probes qemu-aarch64_be for itself.
bool have_tools() {
  return harness::have_clang() && harness::run({"qemu-aarch64", "-version"}).status == 0;
}

// Takes the arguments by value, since it puts the program name in front of them and a caller may
// go on using its own list. The link runs inside the temporary directory, so a bare output name
// such as "prog" lands where dir.file("prog") later looks for it. Nothing is asserted here: tests
// of refused inputs need the failing status and the error text back.
harness::Run_result link(const harness::Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex.vantor");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

// Builds one program four ways and, for each, links it directly, through -r, with section
// collection and folding, and with its relocations kept. All of these outputs must exit with the
// same 38, so a difference points at the link mode and not at the code.
TEST(AArch64Link, StaticProgramsRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  // Absolute code (page/low-12 pairs, local-exec TLS) and position-
  // independent code (GOT loads, TLS descriptors relaxed to local-exec).
  // The same big-endian: data words swap, instruction words stay
  // little-endian.
  struct Case {
    const char* model;
    harness::Target target;
    const char* qemu;
  };
  // Each case pairs a code model with a byte order, and the emulator has to match the target of
  // the objects. Both source files of a case are compiled with the same model, so one link does
  // not mix the two.
  for (const Case& c : {Case{"-fno-pic", harness::Target::aarch64, "qemu-aarch64"},
                        Case{"-fPIE", harness::Target::aarch64, "qemu-aarch64"},
                        Case{"-fno-pic", harness::Target::aarch64_be, "qemu-aarch64_be"},
                        Case{"-fPIE", harness::Target::aarch64_be, "qemu-aarch64_be"}}) {
    // A failure inside the loop reports the model and the emulator, as the assertions themselves
    // read the same for the four cases.
    SCOPED_TRACE(std::string(c.model) + " " + c.qemu);
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", c.model, "-fno-ident"};
    std::string start = harness::compile(dir, "start.c", start_code, c.target, flags);
    std::string main = harness::compile(dir, "main.c", main_code, c.target, flags);
    // An empty path stands for a failed compile. Stopping here keeps it from being passed on to
    // the linker as an input name and showing up as a link error.
    ASSERT_FALSE(start.empty() || main.empty());
    harness::Run_result r = link(dir, {"-static", "-o", "prog", start, main});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 20;
    harness::Run_result run = harness::run({c.qemu, dir.file("prog")}, opts);
    // The text and the status test different things: the string proves that put, its literal and
    // the system call work, while the status proves the data, pointer and thread-local
    // relocations.
    EXPECT_EQ(run.out, "hello aarch64\n");
    // In order: the sum of table, table[2] through ptr, twice(5) through fp, tls_a and tls_b. The
    // total of 38 lies below 256, so the exit status carries it whole; the links below compare
    // against the plain 38.
    EXPECT_EQ(run.status, 15 + 3 + 10 + 7 + 3);

    // The same through a relocatable link, after collection, and with its
    // relocations kept.
    r = link(dir, {"-r", "-o", "both.o", start, main});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only both.o is given here, so whatever the final link needs, such as symbols, thread-local
    // data and the relocations between the two sources, must have come through the relocatable
    // output.
    r = link(dir, {"-static", "-o", "prog2", "both.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run({c.qemu, dir.file("prog2")}, opts).status, 38);
    // Collection keeps what the entry reaches, folding what may be folded.
    r = link(dir, {"-static", "--gc-sections", "--icf=safe", "-o", "prog4", start, main});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run({c.qemu, dir.file("prog4")}, opts).status, 38);
    r = link(dir, {"-static", "--emit-relocs", "-o", "prog3", start, main});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(harness::run({c.qemu, dir.file("prog3")}, opts).status, 38);
    // The start code's "bl main" is a call that carries a CALL26 relocation in its object. Finding
    // that name in the dump shows that the relocations were kept in the output and not just
    // accepted as an option.
    harness::Run_result dump = harness::run({"dravo", "-r", dir.file("prog3")});
    EXPECT_NE(dump.out.find("R_AARCH64_CALL26"), std::string::npos) << dump.out;
  }
}

// IFUNC in a static program: calls and a data word through IRELATIVE
// relocations, which the start code applies between __rela_iplt_start and
// __rela_iplt_end, beside static TLS.
const char ifunc_start_code[] =
    "typedef struct { unsigned long offset, info; long addend; } rela;\n"
    "extern const rela __rela_iplt_start[] __attribute__((weak)),\n"
    "    __rela_iplt_end[] __attribute__((weak));\n"
    "int main(void);\n"
    "__asm__(\".globl _start\\n_start:\\n adrp x0, tls_block\\n add x0, x0, :lo12:tls_block\\n"
    " msr tpidr_el0, x0\\n mov x29, #0\\n bl start_c\\n mov x8, #93\\n svc #0\\n\");\n"
    "__attribute__((aligned(64))) char tls_block[4096];\n"
    "int start_c(void) {\n"
    "  for (const rela *r = __rela_iplt_start; r < __rela_iplt_end; ++r)\n"
    "    if ((r->info & 0xffffffff) == 1032)\n"
    "      *(unsigned long *)r->offset = ((unsigned long (*)(void))r->addend)();\n"
    "  return main();\n"
    "}\n";

// The resolver compares two different functions, so it returns impl_b and both calls give 22:
// get() as a direct call and get_ptr() through a data word. Both are right only once start_c has
// called the resolvers and stored their results, which it does before main. counter starts at zero
// in the zeroed TLS block and becomes 5, so the status is 22 + 22 + 5 = 49.
const char ifunc_main_code[] =
    "static int impl_a(void) { return 11; }\n"
    "static int impl_b(void) { return 22; }\n"
    "static int (*resolve_get(void))(void) { return impl_a == impl_b ? impl_a : impl_b; }\n"
    "int get(void) __attribute__((ifunc(\"resolve_get\")));\n"
    "int (*get_ptr)(void) = get;\n"
    "__thread int counter;\n"
    "int main(void) { counter += 5; return get() + get_ptr() + counter; }\n";

// The program is static, so no loader applies the IRELATIVE entries. The start code walks them
// itself, calling the function at each addend and storing its result at the entry's offset. The
// linker therefore has to bound the table with the two __rela_iplt symbols. Those are weak in the
// start code; if both stayed at zero the loop would do nothing and the calls would go through
// unresolved words.
TEST(AArch64Link, StaticIfuncThroughIrelative) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  // The two models reach get in different ways, by absolute code or by position-independent code,
  // yet both must end at the same resolved function.
  for (const char* model : {"-fno-pic", "-fPIE"}) {
    SCOPED_TRACE(model);
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", model, "-fno-ident"};
    std::string start =
        harness::compile(dir, "start.c", ifunc_start_code, harness::Target::aarch64, flags);
    std::string main =
        harness::compile(dir, "main.c", ifunc_main_code, harness::Target::aarch64, flags);
    ASSERT_FALSE(start.empty() || main.empty());
    harness::Run_result r = link(dir, {"-static", "-o", "prog", start, main});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 20;
    EXPECT_EQ(harness::run({"qemu-aarch64", dir.file("prog")}, opts).status, 22 + 22 + 5);
  }
}

// More GOT entries than a 12-bit scaled offset reaches from one page: 5000
// globals loaded through the GOT by position-independent code, and the last
// of them through a 15-bit offset from the page of _GLOBAL_OFFSET_TABLE_,
// which such a GOT puts 0x8000 bytes past its start.
TEST(AArch64Link, LargeGotRuns) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir;
  // A 64-bit load has a 12-bit offset counted in units of 8 bytes, so from one base it reaches
  // 4096 slots. 5000 slots take 40000 bytes, which is past that 32768-byte range.
  const int n = 5000;
  std::string defs, use, sum;
  long expect = 0;
  for (int i = 0; i < n; ++i) {
    // The other globals hold 0 to 6, so the 77 in g4999 cannot be mistaken for a neighbour's value
    // if a load picks the wrong slot. Globals 0 to 4998 add up to 714 full rounds of 21, that is
    // 14994, and the last one brings the sum to 15071.
    int value = i == n - 1 ? 77 : i % 7;
    // Definitions and uses go into separate objects. The using code sees just extern declarations
    // and, compiled with -fPIC, fetches each address through the GOT, which is what gives the
    // table its 5000 entries.
    defs += "int g" + std::to_string(i) + " = " + std::to_string(value) + ";\n";
    use += "extern int g" + std::to_string(i) + ";\n";
    sum += "  s += g" + std::to_string(i) + ";\n";
    expect += value;
  }
  // load_last() returns g4999 once more as the starting value of the sum, so 77 counts twice:
  // 15071 + 77 = 15148. Modulo 251 that is 88, a value that fits an exit status.
  expect += 77;
  use += "int load_last(void);\n";
  use += "int main(void) {\n  long s = load_last();\n" + sum + "  return (int)(s % 251);\n}\n";
  // The second load's addend of 16 is two slots on: its offset field only.
  const char* lo15_code =
      "__asm__(\".text\\n.globl load_last\\nload_last:\\n adrp x1, _GLOBAL_OFFSET_TABLE_\\n"
      " ldr x2, [x1, #:gotpage_lo15:g4999]\\n"
      " .reloc ., R_AARCH64_LD64_GOTPAGE_LO15, g4999+16\\n ldr x3, [x1]\\n"
      " ldr w0, [x2]\\n ret\\n"
      // Not run: a GOT slot's page and low bits with and without addends.
      " adrp x4, :got:g4999\\n .reloc ., R_AARCH64_ADR_GOT_PAGE, g4999+0x1000\\n adrp x5, 0\\n"
      " ldr x4, [x4, :got_lo12:g4999]\\n .reloc ., R_AARCH64_LD64_GOT_LO12_NC, g4999+16\\n"
      " ldr x5, [x5]\\n\");\n";
  // A slot's offset plus 4 is no 8-byte load's offset.
  const char* odd_code =
      "__asm__(\".text\\n.globl odd\\nodd:\\n adrp x1, _GLOBAL_OFFSET_TABLE_\\n"
      " .reloc ., R_AARCH64_LD64_GOTPAGE_LO15, g4999+4\\n ldr x3, [x1]\\n ret\\n\");\n";
  // These flags apply to all five objects. Position-independent code is essential for use.c, since
  // otherwise its loads would not need GOT slots.
  std::vector<std::string> flags = {"-O1", "-fPIC", "-fno-ident"};
  std::string start = harness::compile(dir, "start.c", start_code, harness::Target::aarch64, flags);
  std::string d = harness::compile(dir, "defs.c", defs, harness::Target::aarch64, flags);
  std::string u = harness::compile(dir, "use.c", use, harness::Target::aarch64, flags);
  std::string lo15 = harness::compile(dir, "lo15.c", lo15_code, harness::Target::aarch64, flags);
  std::string odd = harness::compile(dir, "odd.c", odd_code, harness::Target::aarch64, flags);
  ASSERT_FALSE(start.empty() || d.empty() || u.empty() || lo15.empty() || odd.empty());
  // odd.o is held back from this link, because its relocation must make a link fail. It is used in
  // the second link below.
  harness::Run_result r = link(dir, {"-static", "-o", "prog", start, u, d, lo15});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  opts.timeout = 30;
  EXPECT_EQ(harness::run({"qemu-aarch64", dir.file("prog")}, opts).status, expect % 251);
  // The right exit status does not cover the instructions after load_last's return, which do not
  // run, nor the second load, whose result is unused. Those are checked by reading their encoded
  // fields from the output.
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  auto load_last = elf.symbol("load_last");
  const harness::Elf_section* text = elf.section(".text");
  ASSERT_TRUE(load_last.has_value() && text != nullptr);
  // Turns the symbol's address into an offset within the bytes of .text. load_last is nine
  // instructions of 4 bytes; at + 4 is its first GOT load, and at + 20 is the first instruction
  // behind the return.
  uint64_t at = load_last->sym.st_value - text->hdr.sh_addr;
  // Builds the word byte by byte, lowest first, so that the result does not depend on the byte
  // order of the machine running the test. The casts to unsigned char keep a byte of 0x80 or more
  // from being sign-extended over the higher bits.
  auto word = [&](uint64_t off) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text->data[off])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text->data[off + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text->data[off + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text->data[off + 3])) << 24;
  };
  // Bits 10 to 21 of a load with an unsigned offset. The field counts units of the access size,
  // here 8 bytes.
  auto imm12 = [&](uint64_t off) { return (word(off) >> 10) & 0xfff; };
  // Both loads use the same base register and symbol, and the addend of 16 bytes is 16 / 8 = 2
  // units of the field. Comparing the two fields avoids fixing the slot's position, which depends
  // on how the linker orders the GOT.
  EXPECT_EQ(imm12(at + 8), imm12(at + 4) + 2);
  // An ADRP splits its 21-bit page count: the upper 19 bits sit at bit 5 and the lowest two at bit
  // 29. The raw count is returned without sign extension, which is enough for comparing two
  // neighbours.
  auto adrp_pages = [&](uint64_t off) {
    uint32_t insn = word(off);
    return ((insn >> 5) & 0x7ffff) << 2 | ((insn >> 29) & 3);
  };
  // Makes sure that all nine instructions lie inside .text before the words at at + 20 to at + 32
  // are read.
  ASSERT_LE(at + 36, text->data.size());
  // The addend 0x1000 is exactly one page, so the second ADRP must point one page further. Page
  // counts are relative to the page of the instruction itself, so the difference of one holds
  // while the two adjacent ADRPs lie in the same page.
  EXPECT_EQ(adrp_pages(at + 24), adrp_pages(at + 20) + 1);
  // Here the field is scaled back to bytes before the addend goes in. A low-12 relocation drops
  // carries, so an offset of 0xff8 plus 16 would become 0x008; the mask reproduces that wrap.
  EXPECT_EQ(imm12(at + 32) * 8, (imm12(at + 28) * 8 + 16) & 0xfff);

  r = link(dir, {"-static", "-o", "prog2", start, u, d, odd});
  EXPECT_EQ(r.status, 1);
  // The place and the relocation name matter, because this link also leaves out lo15.o, the object
  // that defines load_last, so status 1 alone would not say which error was met. Offset 0x4 is the
  // load behind odd's ADRP.
  EXPECT_NE(r.err.find("odd.o(.text+0x4): error: relocation overflow in "
                       "R_AARCH64_LD64_GOTPAGE_LO15"),
            std::string::npos)
      << r.err;
}

// A library of ours and a program that takes a copy of its data, passes it
// a callback, calls the C library through the PLT and holds printf's
// address in a data word.
const char lib_code[] =
    "int lib_counter = 40;\n"
    "int lib_call(int (*cb)(int), int v) { return cb(v) + lib_counter; }\n"
    "const char *lib_name(void) { return \"libtest\"; }\n";

// Shows whether program and library share one lib_counter. The first lib_call gives inc(1) + 40 =
// 42. After the program stores 1, the second gives inc(0) + 1 = 2, and the strlen check adds 1, so
// the status is 3. A library still reading a counter of its own would add 40 instead of 1 and the
// status would be 42.
const char dynamic_main_code[] =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "#include <string.h>\n"
    "extern int lib_counter;\n"
    "int lib_call(int (*cb)(int), int v);\n"
    "const char *lib_name(void);\n"
    "static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }\n"
    "static int inc(int x) { return x + 1; }\n"
    "int (*fptr)(const char *, ...) = printf;\n"
    "int main(void) {\n"
    "  int v[4] = {4, 1, 3, 2};\n"
    "  qsort(v, 4, sizeof v[0], cmp);\n"
    "  printf(\"sorted %d %d %d %d\\n\", v[0], v[1], v[2], v[3]);\n"
    "  fptr(\"%s %d\\n\", lib_name(), lib_call(inc, 1));\n"
    "  lib_counter = 1;\n"
    "  return lib_call(inc, 0) + (strlen(\"abc\") == 3);\n"
    "}\n";

// Links one shared library and then three programs against it: fixed-position and lazily bound,
// position-independent, and fixed-position with immediate binding. Each program is run first; then
// the layout of .rela.plt and of the RELRO segment is read from the file.
TEST(AArch64Link, DynamicProgramsWithOurLibraryRun) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  const std::string sysroot = "/usr/aarch64-linux-gnu";
  const std::string L = sysroot + "/lib";
  // The start file stands for the whole arm64 C library: without it there is nothing to link or
  // run against, so the test skips instead of failing.
  if (!harness::file_exists(L + "/crt1.o")) GTEST_SKIP() << "no arm64 C library";
  harness::Temp_dir dir;
  std::string lib = harness::compile(dir, "lib.c", lib_code, harness::Target::aarch64,
                                     {"-O2", "-fPIC"});
  ASSERT_FALSE(lib.empty());
  // Linked once, before the loop. The programs name it as libtest.so, relative to the directory in
  // which link() runs, and find it again at run time through LD_LIBRARY_PATH.
  harness::Run_result r = link(dir, {"-shared", "-o", "libtest.so", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    const char* model;
    const char* crt1;
    const char* link_flag;
    bool now;  // -z now
  };
  for (const Case& c : {Case{"-fno-pic", "crt1.o", "--no-pie", false},
                        Case{"-fPIE", "Scrt1.o", "-pie", false},
                        Case{"-fno-pic", "crt1.o", "--no-pie", true}}) {
    SCOPED_TRACE(std::string(c.model) + (c.now ? " -z now" : ""));
    // The model is part of the source name, so the objects of the two models do not overwrite each
    // other. The -z now case compiles the same text with the same flags as the first case.
    std::string main = harness::compile(dir, std::string("main") + c.model + ".c",
                                        dynamic_main_code, harness::Target::aarch64,
                                        {"-O2", c.model, "-isystem", sysroot + "/include"});
    ASSERT_FALSE(main.empty());
    // The order matters: crti.o holds the opening and crtn.o the closing parts of the init and
    // fini code, so everything that may add to it has to stand between them. The program's object
    // comes before the libraries that satisfy its references.
    std::vector<std::string> args = {"--dynamic-linker", "/lib/ld-linux-aarch64.so.1",
                                     "-o", "prog", L + "/" + c.crt1, L + "/crti.o", main,
                                     "libtest.so", "-L" + L, "-lc", L + "/crtn.o"};
    // Just the -pie value is put on the command line; in the other cases the linker's default
    // output kind applies.
    if (std::string(c.link_flag) == "-pie") args.insert(args.begin(), "-pie");
    if (c.now) args.insert(args.begin(), {"-z", "now"});
    r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 30;
    opts.cwd = dir.path();
    harness::Run_result run = harness::run(
        {"qemu-aarch64", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "./prog"}, opts);
    // Sorting proves the callback from the C library into the program, and "libtest 42" is printed
    // through fptr, so the data word holding printf's address must have been relocated too.
    EXPECT_EQ(run.out, "sorted 1 2 3 4\nlibtest 42\n") << run.err;
    EXPECT_EQ(run.status, 3);
    // .rela.plt applies to the PLT's words: its info names .plt.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    const harness::Elf_section* rela_plt = elf.section(".rela.plt");
    ASSERT_TRUE(rela_plt != nullptr);
    // The section index is checked before it is used to index the section list in the next line.
    ASSERT_LT(rela_plt->hdr.sh_info, elf.sections().size());
    EXPECT_EQ(elf.sections()[rela_plt->hdr.sh_info].name, ".plt");
    // The RELRO segment covers .got, and .got.plt with -z now; else only
    // the three words of .got.plt that the loader alone writes.
    const harness::Elf_section* got = elf.section(".got");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_TRUE(got != nullptr && got_plt != nullptr);
    // Both stay 0 if the output has no such segment. The start check would then pass by itself,
    // but the end check fails, as .got does not end at address 0.
    uint64_t relro_start = 0, relro_end = 0;
    for (const elf::Phdr& p : elf.segments())
      if (p.p_type == elf::PT_ZOV_RELRO) relro_start = p.p_vaddr, relro_end = p.p_vaddr + p.p_memsz;
    EXPECT_LE(relro_start, got->hdr.sh_addr);
    EXPECT_GE(relro_end, got->hdr.sh_addr + got->hdr.sh_size);
    // With immediate binding nothing writes .got.plt after startup, so the whole section may
    // become read-only. With lazy binding its later words are filled in at the first calls, so
    // protection has to stop after three words of 8 bytes, exactly 24; going further would make
    // the first lazy call fault.
    if (c.now)
      EXPECT_GE(relro_end, got_plt->hdr.sh_addr + got_plt->hdr.sh_size);
    else
      EXPECT_EQ(relro_end, got_plt->hdr.sh_addr + 24);
  }
}

// Thread-local data across a library of ours and a program: descriptors
// in the library (the compiler's default, of a global and of a local
// symbol), initial-exec in both,
// descriptors relaxed to initial-exec in the program for the library's
// variables and to local-exec for its own.
TEST(AArch64Link, ThreadLocalAcrossProgramAndLibrary) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  const std::string sysroot = "/usr/aarch64-linux-gnu";
  const std::string L = sysroot + "/lib";
  if (!harness::file_exists(L + "/Scrt1.o")) GTEST_SKIP() << "no arm64 C library";
  harness::Temp_dir dir;
  // Three variables, three ways: lib_gd is global and uses the default model, lib_ie is forced to
  // initial-exec, and lib_static is local to the library. Just the first and the last should get
  // descriptors, which is the 2 counted below.
  std::string lib = harness::compile(
      dir, "tlib.c",
      "__thread int lib_gd = 5;\n"
      "__thread int lib_ie __attribute__((tls_model(\"initial-exec\"))) = 6;\n"
      "static __thread int lib_static = 1;\n"
      "int lib_sum(void) { return lib_gd + lib_ie + ++lib_static; }\n"
      "int *lib_gd_addr(void) { return &lib_gd; }\n",
      harness::Target::aarch64, {"-O2", "-fPIC"});
  // The program changes the library's variables before calling into it. lib_gd becomes 15, lib_ie
  // 26, exe_le 10 and exe_static 3; lib_sum() then has to see the program's values and gives 15 +
  // 26 + 2 = 43, with lib_static going from 1 to 2.
  std::string main = harness::compile(
      dir, "tmain.c",
      "#include <stdio.h>\n"
      "extern __thread int lib_gd;\n"
      "extern __thread int lib_ie;\n"
      "int lib_sum(void);\n"
      "int *lib_gd_addr(void);\n"
      "__thread int exe_le = 9;\n"
      "static __thread int exe_static = 2;\n"
      "int main(void) {\n"
      "  lib_gd += 10; lib_ie += 20; exe_le += 1; exe_static += 1;\n"
      "  printf(\"%d %d %d %d %d\\n\", lib_gd, lib_ie, exe_le, exe_static, lib_sum());\n"
      "  return (lib_gd_addr() == &lib_gd) + 40;\n"
      "}\n",
      harness::Target::aarch64, {"-O2", "-fPIE", "-isystem", sysroot + "/include"});
  ASSERT_FALSE(lib.empty() || main.empty());
  harness::Run_result r = link(dir, {"-shared", "-o", "libtls.so", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  {
    // The library's descriptors are bound lazily: in .got.plt with their
    // relocations in .rela.plt, and the PLT's resolver entry (named by
    // DT_TLSDESC_PLT) jumps through the .got word DT_TLSDESC_GOT names,
    // with x3 at .got.plt.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("libtls.so"));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* dynamic = elf.section(".dynamic");
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_TRUE(dynamic != nullptr && plt != nullptr && got_plt != nullptr);
    // Reads a little-endian 64-bit value starting from its highest byte, so that each shift makes
    // room for the next lower one. It does not check bounds; the callers do so beforehand.
    auto u64 = [](const std::string& d, size_t at) {
      uint64_t v = 0;
      for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(d[at + k]);
      return v;
    };
    uint64_t tlsdesc_plt = 0, tlsdesc_got = 0;
    // Entries are 16 bytes, a tag followed by its value. The loop condition keeps the last read
    // inside the section even if its size is not a multiple of 16.
    for (size_t at = 0; at + 16 <= dynamic->data.size(); at += 16) {
      if (u64(dynamic->data, at) == 0x6ffffef6) tlsdesc_plt = u64(dynamic->data, at + 8);
      if (u64(dynamic->data, at) == 0x6ffffef7) tlsdesc_got = u64(dynamic->data, at + 8);
    }
    // A tag that is absent leaves its variable at 0, so these two checks also prove that both tags
    // are present.
    ASSERT_NE(tlsdesc_plt, 0u);
    ASSERT_NE(tlsdesc_got, 0u);
    // Offset of the resolver entry within .plt. The 32 bytes checked next cover its eight words,
    // of which the first six are compared.
    const uint64_t e = tlsdesc_plt - plt->hdr.sh_addr;
    ASSERT_LE(e + 32, plt->data.size());
    // Loads 8 bytes and keeps the lower 4. For the highest index used, 5, the read ends at e + 28,
    // which the check above has covered.
    auto word = [&](uint64_t k) { return static_cast<uint32_t>(u64(plt->data, e + 4 * k) & 0xffffffff); };
    // Computes the page an ADRP yields: the 21-bit count is sign-extended by subtracting 0x200000
    // when its top bit is set, multiplied by 4096 and added to the page of the instruction itself.
    // The result can thus be compared with an address directly.
    auto adrp_page = [&](uint64_t k) {
      uint32_t w = word(k);
      int64_t imm = static_cast<int64_t>(((w >> 5) & 0x7ffff) << 2 | ((w >> 29) & 3));
      if (imm & 0x100000) imm -= 0x200000;
      return ((tlsdesc_plt + 4 * k) & ~uint64_t{0xfff}) + static_cast<uint64_t>(imm * 4096);
    };
    EXPECT_EQ(word(0), 0xa9bf0fe2u);
    // The mask keeps the opcode and the destination register and drops the page count, which
    // adrp_page compares on its own. The register must be x2, as the load in word 3 goes through
    // it.
    EXPECT_EQ(word(1) & 0x9f00001f, 0x90000002u);
    EXPECT_EQ(adrp_page(1), tlsdesc_got & ~uint64_t{0xfff});
    EXPECT_EQ(adrp_page(2), got_plt->hdr.sh_addr & ~uint64_t{0xfff});
    // The load's offset field counts units of 8 bytes, so the low 12 bits of the address are
    // shifted right by 3 before they go to bit 10. The add in the next check takes the same kind
    // of bits unscaled.
    EXPECT_EQ(word(3), 0xf9400042u | static_cast<uint32_t>(((tlsdesc_got & 0xfff) >> 3) << 10));
    EXPECT_EQ(word(4), 0x91000063u | static_cast<uint32_t>((got_plt->hdr.sh_addr & 0xfff) << 10));
    EXPECT_EQ(word(5), 0xd61f0040u);
    // Counts descriptor relocations in .rela.plt alone, so a descriptor that had been moved to
    // .rela.dyn, and would be bound at load time, would make the count fall short.
    int descriptors = 0;
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == ".rela.plt")
        for (const harness::Elf_reloc& rel : elf.relocs(i))
          if (rel.rel.r_type == 1031) ++descriptors;
    EXPECT_EQ(descriptors, 2);  // the global and the local variable
  }
  r = link(dir, {"-pie", "--dynamic-linker", "/lib/ld-linux-aarch64.so.1", "-o", "prog",
                 L + "/Scrt1.o", L + "/crti.o", main, "libtls.so", "-L" + L, "-lc",
                 L + "/crtn.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  opts.timeout = 30;
  opts.cwd = dir.path();
  harness::Run_result run = harness::run(
      {"qemu-aarch64", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "./prog"}, opts);
  // The fields are lib_gd, lib_ie, exe_le, exe_static and lib_sum(), as traced at the program's
  // source. lib_sum() changes just lib_static, so the other arguments do not depend on when it is
  // called.
  EXPECT_EQ(run.out, "15 26 10 3 43\n") << run.err;
  // 40 plus 1 when lib_gd_addr() in the library and &lib_gd in the program agree, so both sides
  // have to reach one variable per thread through their different access models.
  EXPECT_EQ(run.status, 41);
}

// Local symbols in merged string sections, at a piece's start (the
// compiler's "$d" at offset 0 of its identification in ".comment") and
// further in, in allocated and in non-allocated sections: each takes the
// place its piece went to, after the pieces of an earlier object.
TEST(AArch64Link, LocalSymbolsInMergedSections) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir;
  // The earlier object fills both string sections first. Its "hello" and "world" are repeated in
  // the second object, so the second object's copies must fold into pieces that are already
  // placed.
  std::string first = harness::compile(
      dir, "first.c",
      "__asm__(\".section .notes.str,\\\"MS\\\",@progbits,1\\n .asciz \\\"hello\\\"\\n"
      " .section .rodata.str1.1,\\\"aMS\\\",@progbits,1\\n .asciz \\\"world\\\"\\n .text\\n\");\n"
      "int helper(int x) { return x + 1; }\n",
      harness::Target::aarch64, {"-O2"});
  // note_a and ro_a label the start of their section's first string, note_b and ro_b a later one.
  // get_b forms ro_b's address in code, so the program's own check of "world" tests the
  // relocation, while the symbol table is checked separately afterwards.
  std::string second = harness::compile(
      dir, "second.c",
      "__asm__(\".section .notes.str,\\\"MS\\\",@progbits,1\\nnote_a:\\n .asciz \\\"xyz\\\"\\n"
      "note_b:\\n .asciz \\\"hello\\\"\\n"
      " .section .rodata.str1.1,\\\"aMS\\\",@progbits,1\\nro_a:\\n .asciz \\\"abc\\\"\\n"
      "ro_b:\\n .asciz \\\"world\\\"\\n .text\\n"
      ".globl get_b\\nget_b:\\n adrp x0, ro_b\\n add x0, x0, :lo12:ro_b\\n ret\\n\");\n"
      "const char *get_b(void);\n"
      "int helper(int);\n"
      "void _start(void) {\n"
      "  const char *b = get_b();\n"
      "  int ok = b[0] == 'w' && b[4] == 'd' && b[5] == 0 && helper(1) == 2;\n"
      "  register long x0 __asm__(\"x0\") = ok ? 42 : 1;\n"
      "  register long x8 __asm__(\"x8\") = 93;\n"
      "  __asm__ volatile(\"svc #0\" : : \"r\"(x0), \"r\"(x8));\n"
      "  for (;;) {}\n"
      "}\n",
      harness::Target::aarch64, {"-O2"});
  // -fno-ident is left out for both objects on purpose: the compiler then writes its
  // identification string to ".comment", and the last part of the test needs that section.
  ASSERT_FALSE(first.empty() || second.empty());
  // Directly, and through a relocatable link of the two.
  harness::Run_result r = link(dir, {"-r", "-o", "both.o", first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  // The second round uses both.o, made before the loop. A relocatable link that merged strings or
  // moved local symbols wrongly would show up here as a wrong value or exit status.
  for (bool relocatable : {false, true}) {
    SCOPED_TRACE(relocatable ? "-r first" : "direct");
    if (relocatable)
      r = link(dir, {"-static", "-o", "prog", "both.o"});
    else
      r = link(dir, {"-static", "-o", "prog", first, second});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 20;
    EXPECT_EQ(harness::run({"qemu-aarch64", dir.file("prog")}, opts).status, 42);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* notes = elf.section(".notes.str");
    const harness::Elf_section* ro = elf.section(".rodata");
    ASSERT_TRUE(notes != nullptr && ro != nullptr);
    // The length 10 is given because the text contains NUL bytes and would otherwise end after
    // "hello". The layout is "hello" at 0 and "xyz" at 6, with the second "hello" gone.
    EXPECT_EQ(notes->data, std::string("hello\0xyz\0", 10));
    // Returns all ones for a missing symbol and not 0, because 0 is a correct value for note_b and
    // a lost symbol would pass unseen.
    auto value = [&](const char* name) {
      std::optional<harness::Elf_symbol> s = elf.symbol(name);
      return s ? s->sym.st_value : ~uint64_t{0};
    };
    // "hello" of the second object is the first object's.
    EXPECT_EQ(value("note_a"), 6u);
    // Symbols of .notes.str are compared as bare offsets, since the section is not allocated and
    // has no load address. Those in .rodata below have the section's address added.
    EXPECT_EQ(value("note_b"), 0u);
    uint64_t ro_start = ro->hdr.sh_addr;
    // The search string includes the terminator, six bytes in all, so it matches a complete string
    // end and not the start of a longer one.
    size_t world = ro->data.find(std::string("world\0", 6));
    ASSERT_NE(world, std::string::npos);
    EXPECT_EQ(value("ro_b"), ro_start + world);
    EXPECT_EQ(ro->data.substr(value("ro_a") - ro_start, 4), std::string("abc\0", 4));
    // The compiler's mapping symbols at offset 0 of ".comment" are kept
    // and lie inside it.
    const harness::Elf_section* comment = elf.section(".comment");
    ASSERT_TRUE(comment != nullptr);
    // Records that at least one symbol was seen; without it the loop would pass just as well if
    // the linker had dropped them all.
    bool comment_symbol = false;
    for (const harness::Elf_symbol& s : elf.symbols())
      if (s.sym.st_shndx < elf.sections().size() &&
          elf.sections()[s.sym.st_shndx].name == ".comment") {
        comment_symbol = true;
        // A value equal to the size would already lie behind the last byte, hence the strict
        // comparison. The index test above keeps symbols with reserved section indexes from
        // reading past the section list.
        EXPECT_LT(s.sym.st_value, comment->data.size()) << s.name;
      }
    EXPECT_TRUE(comment_symbol);
  }
}

// Calls hundreds of MiB away, forward and backward, through branch stubs:
// a freestanding static program whose code is split over two far-apart
// sections, and a dynamic program (and its -pie twin) of the C library
// whose far code calls back and through the PLT.
const char far_near_code[] =
    "int far_fn(int);\n"
    "__attribute__((section(\".near\"))) int near_fn(int x) { return x * 3; }\n"
    "int twice_far(int x);\n"
    "__attribute__((section(\".near\"))) void _start(void) {\n"
    "  int r = far_fn(4) + twice_far(1);\n"  // 16 + 4 + 8
    "  register long x0 __asm__(\"x0\") = r;\n"
    "  register long x8 __asm__(\"x8\") = 93;\n"
    "  __asm__ volatile(\"svc #0\" : : \"r\"(x0), \"r\"(x8));\n"
    "  for (;;) {}\n"
    "}\n";
// Goes into the same output section as _start but comes from a second object, so .near has two
// calling input sections. far_fn(x) is x + 3x = 4x, which makes twice_far(1) equal 4 + 8 = 12, and
// with far_fn(4) = 16 the program exits with 28.
const char far_near2_code[] =
    "int far_fn(int);\n"
    "__attribute__((section(\".near\"))) int twice_far(int x) {\n"
    "  return far_fn(x) + far_fn(x + 1);\n"
    "}\n";
// Calls back into .near, so a link that sets the sections far apart needs a stub in each
// direction.
const char far_far_code[] =
    "int near_fn(int);\n"
    "__attribute__((section(\".far\"))) int far_fn(int x) { return x + near_fn(x); }\n";

// Compares section sizes as well as exit codes: running proves that the stubs reach their targets,
// the sizes prove how many there are. The sizes come from the files the first loop leaves behind
// under the case names.
TEST(AArch64Link, FarCallsGoThroughStubs) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir;
  std::vector<std::string> flags = {"-O2", "-fno-pic", "-fno-ident", "-ffunction-sections"};
  std::string near = harness::compile(dir, "near.c", far_near_code, harness::Target::aarch64, flags);
  std::string near2 =
      harness::compile(dir, "near2.c", far_near2_code, harness::Target::aarch64, flags);
  std::string far = harness::compile(dir, "far.c", far_far_code, harness::Target::aarch64, flags);
  ASSERT_FALSE(near.empty() || near2.empty() || far.empty());
  harness::Run_options opts;
  opts.timeout = 20;
  // Gives 0 for a section that is absent. Every size it is asked for is compared with one that
  // includes at least a stub, or serves as the base for that comparison.
  auto section_size = [&](const std::string& prog, const char* name) -> uint64_t {
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(prog));
    const harness::Elf_section* s = elf.section(name);
    return s == nullptr ? 0 : s->hdr.sh_size;
  };
  // Forward 0x2fc00000 (an ADRP stub), backward (an absolute stub), and
  // about a branch's reach; the stub group sizes: 1 is the default, 0
  // gives every section its own table, a negative size is its magnitude.
  struct Case {
    // Doubles as the output file name, and the size checks after the loop look the programs up by
    // it, so names have to be unique.
    const char* name;
    const char* near_start;
    const char* far_start;
    // Null leaves the option off the command line, which tests the built-in default and not a
    // spelled-out one.
    const char* group;
  };
  // In "edge" the two section starts are 0x8000000 apart, four bytes more than a forward branch
  // spans. Whether a call needs a stub then depends on its own offset inside .near, so placing
  // stubs and measuring distances have to agree.
  const Case cases[] = {
      {"forward", "0x400000", "0x30000000", nullptr},
      {"backward", "0x30000000", "0x400000", nullptr},
      {"edge", "0x400000", "0x8400000", nullptr},
      {"group0", "0x400000", "0x30000000", "--stub-group-size=0"},
      {"group1", "0x400000", "0x30000000", "--stub-group-size=1"},
      {"group4096", "0x400000", "0x30000000", "--stub-group-size=4096"},
      {"group-4096", "0x400000", "0x30000000", "--stub-group-size=-4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-static", "-o", c.name,
                                     std::string("--section-start=.near=") + c.near_start,
                                     std::string("--section-start=.far=") + c.far_start, near,
                                     near2, far};
    if (c.group != nullptr) args.insert(args.begin(), c.group);
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The status is 28 in each case: grouping and direction may change where stubs lie, but not
    // what the program computes.
    EXPECT_EQ(harness::run({"qemu-aarch64", dir.file(c.name)}, opts).status, 28);
  }
  // The plain input sizes, from a link with everything in reach.
  harness::Run_result r = link(dir, {"-static", "-o", "near", "--section-start=.near=0x400000",
                                     "--section-start=.far=0x500000", near, near2, far});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::run({"qemu-aarch64", dir.file("near")}, opts).status, 28);
  // With the sections 0x100000 apart, the branches reach directly and no stub is added, so these
  // two sizes are the baseline for the differences below.
  const uint64_t near_size = section_size("near", ".near");
  const uint64_t far_size = section_size("near", ".far");
  // One shared stub for the three near calls in the group's one table (an
  // ADRP stub forward, an absolute one backward), and one for the far call
  // back (an absolute stub back down, an ADRP stub up).
  EXPECT_EQ(section_size("forward", ".near"), ((near_size + 3) & ~3u) + 16);
  EXPECT_EQ(section_size("forward", ".far"), ((far_size + 3) & ~3u) + 16);
  EXPECT_EQ(section_size("backward", ".near"), ((near_size + 3) & ~3u) + 16);
  EXPECT_EQ(section_size("backward", ".far"), ((far_size + 3) & ~3u) + 16);
  EXPECT_EQ(section_size("group1", ".near"), section_size("forward", ".near"));
  // Each calling section its own table: a stub in each.
  EXPECT_EQ(section_size("group0", ".near"), section_size("forward", ".near") + 16);
  // Big-endian: the stubs' words little-endian like all code, the
  // absolute stub's destination a big-endian data word.
  if (harness::run({"qemu-aarch64_be", "-version"}).status == 0) {
    std::string be_near =
        harness::compile(dir, "be_near.c", far_near_code, harness::Target::aarch64_be, flags);
    std::string be_near2 =
        harness::compile(dir, "be_near2.c", far_near2_code, harness::Target::aarch64_be, flags);
    std::string be_far =
        harness::compile(dir, "be_far.c", far_far_code, harness::Target::aarch64_be, flags);
    ASSERT_FALSE(be_near.empty() || be_near2.empty() || be_far.empty());
    // Two directions are enough here, since they bring out the two stub forms; the grouping does
    // not depend on the byte order of the data.
    for (const Case& c : {cases[0], cases[1]}) {
      SCOPED_TRACE(std::string("big-endian ") + c.name);
      harness::Run_result be = link(dir, {"-static", "-o", "be_prog",
                                          std::string("--section-start=.near=") + c.near_start,
                                          std::string("--section-start=.far=") + c.far_start,
                                          be_near, be_near2, be_far});
      ASSERT_EQ(be.status, 0) << be.err;
      EXPECT_EQ(harness::run({"qemu-aarch64_be", dir.file("be_prog")}, opts).status, 28);
    }
  }
  std::string a = harness::read_file(dir.file("group4096"));
  // Guards the comparison below: if neither file could be read, two empty strings would compare
  // equal.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, harness::read_file(dir.file("group-4096")));

  // Dynamic, and -pie: the far code's calls back (to the program and to
  // printf's PLT entry) go through long stubs, absolute or relative.
  const std::string sysroot = "/usr/aarch64-linux-gnu";
  const std::string L = sysroot + "/lib";
  // Comes this late because the static links above need no C library. They have already been
  // checked when the test skips here.
  if (!harness::file_exists(L + "/Scrt1.o")) GTEST_SKIP() << "no arm64 C library";
  struct Dyn {
    const char* model;
    const char* crt1;
    bool pie;
  };
  // The code model has to agree with the start file and the kind of output. Position matters to
  // the stubs: an absolute destination is fine at a fixed address, while a -pie program can be
  // loaded elsewhere and needs a relative one.
  for (const Dyn& d : {Dyn{"-fno-pic", "crt1.o", false}, Dyn{"-fPIE", "Scrt1.o", true}}) {
    SCOPED_TRACE(d.model);
    std::vector<std::string> cflags = {"-O2", d.model, "-isystem", sysroot + "/include"};
    std::string m = harness::compile(dir, std::string("fmain") + d.model + ".c",
                                     "#include <stdio.h>\n"
                                     "int far_fn(int);\n"
                                     "int near_fn(int x) { return x * 3; }\n"
                                     "int main(void) {\n"
                                     "  int r = far_fn(4);\n"
                                     "  printf(\"far %d\\n\", r);\n"
                                     "  return r;\n"
                                     "}\n",
                                     harness::Target::aarch64, cflags);
    // far_fn calls both printf and near_fn from the far section, so two different destinations
    // need stubs of their own. It prints before main does, which fixes the order of the two output
    // lines, and returns 4 + 12 = 16.
    std::string f = harness::compile(dir, std::string("ffar") + d.model + ".c",
                                     "#include <stdio.h>\n"
                                     "int near_fn(int);\n"
                                     "__attribute__((section(\".far\"))) int far_fn(int x) {\n"
                                     "  printf(\"in far\\n\");\n"
                                     "  return x + near_fn(x);\n"
                                     "}\n",
                                     harness::Target::aarch64, cflags);
    ASSERT_FALSE(m.empty() || f.empty());
    // The two --section-start options put .text and .far several hundred MiB apart, while the C
    // library's start files go into the same link, so the stubs have to work beside ordinary PLT
    // entries.
    std::vector<std::string> args = {"--dynamic-linker", "/lib/ld-linux-aarch64.so.1", "-o",
                                     "fprog", "--section-start=.text=0x410000",
                                     "--section-start=.far=0x30000000", L + "/" + d.crt1,
                                     L + "/crti.o", m, f, "-L" + L, "-lc", L + "/crtn.o"};
    if (d.pie) args.insert(args.begin(), "-pie");
    r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options dopts;
    dopts.timeout = 30;
    dopts.cwd = dir.path();
    harness::Run_result run = harness::run({"qemu-aarch64", "-L", sysroot, "./fprog"}, dopts);
    EXPECT_EQ(run.out, "in far\nfar 16\n") << run.err;
    EXPECT_EQ(run.status, 16);
    // Two 32-byte relative stubs or two 16-byte absolute ones.
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("fprog"));
    const harness::Elf_section* s = elf.section(".far");
    ASSERT_TRUE(s != nullptr);
    // A lower bound, because the section also holds far_fn itself: two stubs of 32 bytes give 64
    // and two of 16 give 32.
    EXPECT_GE(s->hdr.sh_size, d.pie ? 64u : 32u);
  }
}

// The Cortex-A53 errata: ADRPs at page offsets 0xff8 and 0xffc followed by
// a load on their register (directly, and with one instruction between),
// and a multiply-accumulate right after a load.  With the data within
// 1 MiB of the ADRP's page the ADRP becomes an ADR; farther, the load
// moves to a stub; the multiply-accumulate always does.  Each program
// still gives its result.
const char errata_code[] =
    "__asm__(\n"
    "  \".section .text.e843419,\\\"ax\\\",@progbits\\n\"\n"
    "  \".p2align 12\\n\"\n"
    "  \".globl e843419_fn\\n\"\n"
    "  \"e843419_fn:\\n\"\n"
    "  \" mov x2, x0\\n\"\n"
    "  \" mov w1, #5\\n\"\n"
    "  \" .rept 1020\\n nop\\n .endr\\n\"\n"
    "  \" adrp x0, e_data\\n\"            /* page offset 0xff8 */\n"
    "  \" str w1, [x2]\\n\"\n"
    "  \" ldr x0, [x0, :lo12:e_data]\\n\"\n"
    "  \" ret\\n\"\n"
    "  \".section .text.e843419b,\\\"ax\\\",@progbits\\n\"\n"
    "  \".p2align 12\\n\"\n"
    "  \".globl e843419b_fn\\n\"\n"
    "  \"e843419b_fn:\\n\"\n"
    "  \" mov x2, x0\\n\"\n"
    "  \" mov w1, #6\\n\"\n"
    "  \" .rept 1021\\n nop\\n .endr\\n\"\n"
    "  \" adrp x0, e_data\\n\"            /* page offset 0xffc */\n"
    "  \" str w1, [x2]\\n\"\n"
    "  \" add x3, x3, #1\\n\"\n"
    "  \" ldr x0, [x0, :lo12:e_data + 8]\\n\"\n"
    "  \" ret\\n\"\n"
    "  \".text\\n\"\n"
    "  \".globl e835769_fn\\n\"\n"
    "  \"e835769_fn:\\n\"\n"
    "  \" ldr x5, [x0]\\n\"\n"
    "  \" madd x0, x1, x2, x3\\n\"\n"
    "  \" add x0, x0, x5\\n\"\n"
    "  \" ret\\n\");\n"
    "long e843419_fn(int *scratch);\n"
    "long e843419b_fn(int *scratch);\n"
    "long e835769_fn(long *p, long a, long b, long c);\n"
    "__attribute__((section(\".edata\"))) long e_data[2] = {100, 200};\n"
    "void _start(void) {\n"
    "  int scratch = 0, scratch2 = 0;\n"
    "  long v = 7;\n"
    "  long r = e843419_fn(&scratch) + e843419b_fn(&scratch2) + e835769_fn(&v, 2, 3, 4);\n"
    "  /* 100 + 200 + (2*3+4+7) = 317; with the stores 5 and 6 */\n"
    "  int ok = r == 317 && scratch == 5 && scratch2 == 6;\n"
    "  register long x0 __asm__(\"x0\") = ok ? 42 : 1;\n"
    "  register long x8 __asm__(\"x8\") = 93;\n"
    "  __asm__ volatile(\"svc #0\" : : \"r\"(x0), \"r\"(x8));\n"
    "  for (;;) {}\n"
    "}\n"
;

// For each case the program is run, and then the patched instructions are followed through the
// output file. Both are needed: an unpatched sequence can give the right result under the
// emulator, and a patched one could still branch to the wrong place.
TEST(AArch64Link, CortexA53ErrataFixes) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "e.c", errata_code, harness::Target::aarch64,
                                     {"-O2", "-fno-pic", "-fno-ident"});
  // Code of another object after it: the group's stub table, and so the
  // erratum stubs, lie behind that object's section.
  std::string tail = harness::compile(dir, "tail.c", "int tail_fn(int x) { return x + 1; }\n",
                                      harness::Target::aarch64, {"-O2", "-fno-pic", "-fno-ident"});
  ASSERT_FALSE(obj.empty() || tail.empty());
  harness::Run_options opts;
  opts.timeout = 20;
  struct Case {
    const char* name;
    // .text starts at 0x400000. Data at 0x500000 lies within 1 MiB of any ADRP behind that start,
    // so an ADR can replace it; data at 0x2000000 is 28 MiB away, out of an ADR's range, which
    // forces the stub.
    const char* data_start;
    bool fix;
    bool adr;  // the data near enough for an ADR
    // Adds tail.o behind the errata code, so that the stub table is no longer directly behind the
    // section whose instructions are moved.
    bool other_owner;
  };
  // "plain" is the control: it has the same far data as "stub" but no options, and shows that the
  // sequences really are in the input and stay untouched unless a fix is asked for.
  for (const Case& c : {Case{"plain", "0x2000000", false, false, false},
                        Case{"adr", "0x500000", true, true, false},
                        Case{"stub", "0x2000000", true, false, false},
                        Case{"stub-other-owner", "0x2000000", true, false, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-static", "-o", c.name, "--section-start=.text=0x400000",
                                     std::string("--section-start=.edata=") + c.data_start, obj};
    if (c.other_owner) args.push_back(tail);
    if (c.fix) {
      args.insert(args.begin(), "--fix-cortex-a53-843419");
      args.insert(args.begin(), "--fix-cortex-a53-835769");
    }
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Joins both streams, so the check does not depend on which of them the linker writes its
    // notice to.
    const std::string said = r.out + r.err;
    // Compares the presence of the notice with c.fix, so it has to appear when the fixes are on
    // and has to be absent when they are off.
    EXPECT_EQ(said.find("Erratum 835769 found and fixed at \"" + obj + "\", section") !=
                  std::string::npos,
              c.fix)
        << said;
    // 42 means that the three results added up to 317 and both stores reached their variables. A
    // stub that lost the load, or returned one instruction too far, would break the sum.
    EXPECT_EQ(harness::run({"qemu-aarch64", dir.file(c.name)}, opts).status, 42);

    harness::Mini_elf elf = harness::Mini_elf::load(dir.file(c.name));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_TRUE(text != nullptr);
    // Gives 0 for an address outside .text. A branch that leads astray thus fails the comparison
    // that follows instead of reading out of bounds, as 0 matches none of the expected opcodes.
    auto word = [&](uint64_t address) -> uint32_t {
      uint64_t at = address - text->hdr.sh_addr;
      if (address < text->hdr.sh_addr || at + 4 > text->data.size()) return 0;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(text->data.data()) + at;
      return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    // Decodes the signed 26-bit field of a branch, counted in 4-byte words. A set top bit means
    // backward: a field of 0x3ffffff becomes -1 and gives the address minus 4.
    auto branch_target = [&](uint64_t address) -> uint64_t {
      int64_t imm = word(address) & 0x3ffffff;
      if (imm & 0x2000000) imm -= 0x4000000;
      return address + static_cast<uint64_t>(imm * 4);
    };
    // The top six bits of an unconditional branch without link. A call differs in bit 31 and is
    // not accepted, since a patched instruction must not overwrite the return address.
    auto is_branch = [&](uint64_t address) { return (word(address) & 0xfc000000) == 0x14000000; };
    auto value = [&](const char* name) {
      std::optional<harness::Elf_symbol> s = elf.symbol(name);
      return s ? s->sym.st_value : 0;
    };
    // The two 843419 sequences: ADRP, store, (add,) load.
    for (auto [fn, load] : {std::pair<const char*, uint64_t>{"e843419_fn", 0x1000},
                            std::pair<const char*, uint64_t>{"e843419b_fn", 0x1008}}) {
      SCOPED_TRACE(fn);
      const uint64_t f = value(fn);
      ASSERT_NE(f, 0u);
      // The distance from the load back to the ADRP is 8 bytes in the first sequence and 12 in the
      // second, which has an add in between. With 1022 instructions before it the first ADRP is at
      // 0xff8; with 1023 the second is at 0xffc.
      const uint64_t adrp = f + load - (load == 0x1000 ? 8 : 12);
      // Confirms that the function kept its 4 KiB alignment in the output. At another page offset
      // the sequence would not be one the fix applies to, and the checks below would mean nothing.
      EXPECT_EQ((adrp & 0xfff), load == 0x1000 ? 0xff8u : 0xffcu);
      const uint32_t w = word(adrp);
      // ADR and ADRP differ in bit 31 alone, so the mask tells them apart whatever register and
      // distance they hold. Once the ADRP is gone the sequence is broken, and so the load is
      // expected to stay in its place.
      if (c.adr) {
        EXPECT_EQ(w & 0x9f000000, 0x10000000u) << std::hex << w;
        EXPECT_EQ(word(f + load) & 0xffc00000, 0xf9400000u);
      } else if (c.fix) {
        EXPECT_EQ(w & 0x9f000000, 0x90000000u) << std::hex << w;
        ASSERT_TRUE(is_branch(f + load));
        // The stub: the moved load, then a branch back behind it.
        const uint64_t stub = branch_target(f + load);
        // tail_fn comes from the object added last, so a stub at a higher address shows that the
        // table lies behind that object and not behind the errata code.
        if (c.other_owner) EXPECT_GT(stub, value("tail_fn"));
        EXPECT_EQ(word(stub) & 0xffc00000, 0xf9400000u);
        // The second word of the stub has to lead to the instruction right behind the moved load.
        // Returning to the load's own place would enter the stub again and loop.
        EXPECT_EQ(branch_target(stub + 4), f + load + 4);
      } else {
        EXPECT_EQ(w & 0x9f000000, 0x90000000u);
        EXPECT_EQ(word(f + load) & 0xffc00000, 0xf9400000u);
      }
    }
    // The 835769 sequence: the multiply-accumulate behind the load.
    const uint64_t m = value("e835769_fn") + 4;
    if (c.fix) {
      // Branch and stub are checked without regard to c.adr, because moving the
      // multiply-accumulate does not depend on how far the data is.
      ASSERT_TRUE(is_branch(m));
      const uint64_t stub = branch_target(m);
      EXPECT_EQ(word(stub), 0x9b020c20u);  // madd x0, x1, x2, x3
      // Returns behind the moved instruction, to the add that uses its result in x0.
      EXPECT_EQ(branch_target(stub + 4), m + 4);
    } else {
      EXPECT_EQ(word(m), 0x9b020c20u);
    }
  }
  // Code marked in a section that is not executable is not scanned (it
  // has no stub table and does not run).
  std::string rodata = harness::compile(
      dir, "rod.c",
      "__asm__(\".section .rodata.code,\\\"a\\\",@progbits\\n.p2align 12\\n"
      " .rept 1022\\n nop\\n .endr\\n adrp x0, e_data\\n str w1, [x2]\\n"
      " ldr x0, [x0, :lo12:e_data]\\n ldr x5, [x0]\\n madd x0, x1, x2, x3\\n"
      ".data\\ne_data: .quad 1\\n\");\n"
      "void _start(void) { for (;;) {} }\n",
      harness::Target::aarch64, {"-O2", "-fno-ident"});
  ASSERT_FALSE(rodata.empty());
  // The read-only section holds both sequences, with the ADRP at offset 1022 * 4 = 0xff8 of an
  // aligned page, so it would match if it were scanned.
  harness::Run_result r = link(dir, {"-static", "--fix-cortex-a53-843419",
                                     "--fix-cortex-a53-835769", "-o", "rod", rodata});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compares the whole output with nothing, so a notice about a found erratum, or any other
  // warning, fails the test.
  EXPECT_EQ(r.out + r.err, "");
}

// General- and local-dynamic access (the compiler's traditional sequences,
// written with .reloc): in a library of ours through GOT pairs the loader
// fills and __tls_get_addr, and relaxed to local-exec when the same object
// is linked into the program, also for a variable more than 4 MiB into
// the TLS segment.  A sequence that is not the expected one is refused.
const char gd_ld_lib_code[] =
    "__thread long lib_gd = 5;\n"
    "__thread long lib_far;\n"
    "static __thread long lib_ld_a = 6;\n"
    "__attribute__((used)) static __thread long lib_ld_b = 7;\n"
    "__asm__(\n"
    "  \".text\\n\"\n"
    "  \".globl gd_addr\\n\"\n"
    "  \"gd_addr:\\n\"\n"
    "  \" stp x29, x30, [sp, #-16]!\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSGD_ADR_PAGE21, lib_gd\\n\"\n"
    "  \" .inst 0x90000000\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSGD_ADD_LO12_NC, lib_gd\\n\"\n"
    "  \" .inst 0x91000000\\n\"\n"
    "  \" bl __tls_get_addr\\n\"\n"
    "  \" nop\\n\"\n"
    "  \" ldp x29, x30, [sp], #16\\n\"\n"
    "  \" ret\\n\"\n"
    "  \".globl gd_far_addr\\n\"\n"
    "  \"gd_far_addr:\\n\"\n"
    "  \" stp x29, x30, [sp, #-16]!\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSGD_ADR_PAGE21, lib_far\\n\"\n"
    "  \" .inst 0x90000000\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSGD_ADD_LO12_NC, lib_far\\n\"\n"
    "  \" .inst 0x91000000\\n\"\n"
    "  \" bl __tls_get_addr\\n\"\n"
    "  \" nop\\n\"\n"
    "  \" ldp x29, x30, [sp], #16\\n\"\n"
    "  \" ret\\n\"\n"
    "  \".globl ld_addr_b\\n\"\n"
    "  \"ld_addr_b:\\n\"\n"
    "  \" stp x29, x30, [sp, #-16]!\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSLD_ADR_PAGE21, lib_ld_b\\n\"\n"
    "  \" .inst 0x90000000\\n\"\n"
    "  \" .reloc ., R_AARCH64_TLSLD_ADD_LO12_NC, lib_ld_b\\n\"\n"
    "  \" .inst 0x91000000\\n\"\n"
    "  \" bl __tls_get_addr\\n\"\n"
    "  \" nop\\n\"\n"
    "  \" add x0, x0, :dtprel_hi12:lib_ld_b\\n\"\n"
    "  \" add x0, x0, :dtprel_lo12_nc:lib_ld_b\\n\"\n"
    "  \" ldp x29, x30, [sp], #16\\n\"\n"
    "  \" ret\\n\");\n"
    "long *gd_addr(void);\n"
    "long *ld_addr_b(void);\n"
    "long *gd_far_addr(void);\n"
    "long *ld_addr_a(void) { return &lib_ld_a; }\n"
    "long lib_check(void) {\n"
    "  *gd_far_addr() += 1000;\n"
    "  return *gd_addr() * 100 + *ld_addr_b() * 10 + (ld_addr_b() - ld_addr_a()) + lib_far;\n"
    "}\n"
;
// big_pad takes 5 MiB of the program's TLS segment, which pushes other variables beyond 4 MiB when
// the library's object is linked in. The offset to them then no longer fits into small instruction
// fields, and lib_far tests that its upper part is kept.
const char gd_ld_main_code[] =
    "#include <stdio.h>\n"
    "extern __thread long lib_gd;\n"
    "extern __thread long lib_far;\n"
    "__thread char big_pad[0x500000];\n"
    "long lib_check(void);\n"
    "long *gd_addr(void);\n"
    "int main(void) {\n"
    "  printf(\"%ld\\n\", lib_check());\n"
    "  lib_gd = 9;\n"
    "  printf(\"%ld %d %ld\\n\", lib_check(), gd_addr() == &lib_gd, lib_far + big_pad[7]);\n"
    "  return 0;\n"
    "}\n"
;

// Uses the same two objects twice, so the printed lines have to be identical whether the accesses
// go through __tls_get_addr or are rewritten to fixed offsets from the thread pointer.
TEST(AArch64Link, GeneralAndLocalDynamicThreadLocals) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  const std::string sysroot = "/usr/aarch64-linux-gnu";
  const std::string L = sysroot + "/lib";
  if (!harness::file_exists(L + "/Scrt1.o")) GTEST_SKIP() << "no arm64 C library";
  harness::Temp_dir dir;
  std::string lib = harness::compile(dir, "tl.c", gd_ld_lib_code, harness::Target::aarch64,
                                     {"-O2", "-fPIC"});
  std::string main = harness::compile(dir, "tmain.c", gd_ld_main_code, harness::Target::aarch64,
                                      {"-O2", "-fPIE", "-isystem", sysroot + "/include"});
  ASSERT_FALSE(lib.empty() || main.empty());
  harness::Run_result r = link(dir, {"-shared", "-o", "libtl.so", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  // The one difference is whether the library is named as libtl.so or given as its object file. In
  // the second round its sequences become part of the program, where the offsets are known at link
  // time.
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "library" : "relaxed in the program");
    r = link(dir, {"-pie", "--dynamic-linker", "/lib/ld-linux-aarch64.so.1", "-o", "prog",
                   L + "/Scrt1.o", L + "/crti.o", main, shared ? "libtl.so" : lib, "-L" + L,
                   "-lc", L + "/crtn.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 30;
    opts.cwd = dir.path();
    harness::Run_result run = harness::run(
        {"qemu-aarch64", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "./prog"}, opts);
    // First call: 5 * 100 + 7 * 10 - 1 + 1000 = 1569, where -1 means that lib_ld_b lies one long
    // below lib_ld_a. Second call, with lib_gd set to 9 and lib_far raised again: 900 + 70 - 1 +
    // 2000 = 2969. The 1 says that library and program agree on lib_gd's address, and the 2000 is
    // lib_far plus a zero byte of big_pad.
    EXPECT_EQ(run.out, "1569\n2969 1 2000\n") << run.err;
    EXPECT_EQ(run.status, 0);
    // Relaxed, the program calls no __tls_get_addr through its PLT; the
    // library does.
    auto calls_tls_get_addr = [&](const std::string& file) {
      harness::Mini_elf elf = harness::Mini_elf::load(file);
      // Looks for the symbol by name among the PLT relocations, since a call to another module's
      // function needs an entry there.
      for (size_t i = 0; i < elf.sections().size(); ++i)
        if (elf.sections()[i].name == ".rela.plt")
          for (const harness::Elf_reloc& rel : elf.relocs(i))
            if (rel.symbol == "__tls_get_addr") return true;
      return false;
    };
    // Holds in both rounds: in the first the calls are in the library, in the second they have
    // been relaxed away. The library is checked just when it was part of the link, which keeps the
    // test from passing because the name is missing everywhere.
    EXPECT_FALSE(calls_tls_get_addr(dir.file("prog")));
    if (shared) EXPECT_TRUE(calls_tls_get_addr(dir.file("libtl.so")));
  }
  // The relaxation checks the sequence before it writes.
  std::string bad = harness::compile(
      dir, "bad.c",
      "__thread long v;\n"
      "__asm__(\".globl f\\nf:\\n .reloc ., R_AARCH64_TLSGD_ADR_PAGE21, v\\n"
      " .inst 0x90000001\\n .reloc ., R_AARCH64_TLSGD_ADD_LO12_NC, v\\n .inst 0x91000000\\n"
      " bl __tls_get_addr\\n ret\\n\");\n"
      "void _start(void) {}\n",
      harness::Target::aarch64, {"-O2", "-fPIC"});
  ASSERT_FALSE(bad.empty());
  // The first instruction word ends in 1 where the library's code has 0, so it targets x1 and not
  // x0. Linked statically the access would be relaxed to local-exec, and rewriting code of another
  // shape would give wrong instructions.
  r = link(dir, {"-static", "-o", "bad", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unexpected reloc insn sequence while relaxing tls gd to le for reloc 513."),
            std::string::npos)
      << r.err;
  // A refused link must not leave an output that a later build step could take for a good one.
  EXPECT_FALSE(harness::file_exists(dir.file("bad")));
}

// A self-checking table of the data and instruction relocations: every
// one the compiler writes for these forms (data words of three widths,
// absolute and relative; the MOVZ/MOVK halves, unsigned and signed; ADR,
// ADRP with the low-12 add and the loads and stores of five widths, the
// literal load, test and conditional branches, B and BL, the GOT page and
// load), with .reloc for the non-checking ADRP and the 15-bit GOT-page
// load.  Each check prints '.' or 'x'; run little- and big-endian.
const char reloc_table_code[] =
    "__asm__(\n"
    "  \".data\\n\"\n"
    "  \".p2align 4\\n\"\n"
    "  \".globl target_data\\n\"\n"
    "  \"target_data: .quad 0x1122334455667788, 0x0123456789abcdef\\n\"\n"
    "  \"target_bytes: .byte 1, 2, 3, 4, 5, 6, 7, 8\\n\"\n"
    "  \".p2align 4\\n\"\n"
    "  \"target_q: .quad 0x5555666677778888, 0x1111222233334444\\n\"\n"
    "  \".globl t_abs64, t_abs32, t_abs16, t_prel64, t_prel32, t_prel16\\n\"\n"
    "  \"t_abs64: .quad target_data + 8\\n\"\n"
    "  \"t_prel64: .quad target_data - .\\n\"\n"
    "  \"t_abs32: .word target_data + 4\\n\"\n"
    "  \"t_prel32: .word target_data - .\\n\"\n"
    "  \"t_abs16: .hword small_abs\\n\"\n"
    "  \"t_prel16: .hword target_bytes - .\\n\"\n"
    "  \".text\\n\"\n"
    "  \".p2align 2\\n\"\n"
    "  \".globl f_movw_uabs\\nf_movw_uabs:\\n\"\n"
    "  \" movz x0, #:abs_g3:big_abs\\n movk x0, #:abs_g2_nc:big_abs\\n\"\n"
    "  \" movk x0, #:abs_g1_nc:big_abs\\n movk x0, #:abs_g0_nc:big_abs\\n ret\\n\"\n"
    "  \".globl f_movw_uabs_small\\nf_movw_uabs_small:\\n\"\n"
    "  \" movz x0, #:abs_g1:small_abs2\\n movk x0, #:abs_g0_nc:small_abs2\\n ret\\n\"\n"
    "  \".globl f_movw_g0\\nf_movw_g0:\\n movz x0, #:abs_g0:small_abs\\n ret\\n\"\n"
    "  \".globl f_movw_g2\\nf_movw_g2:\\n movz x0, #:abs_g2:mid_abs\\n ret\\n\"\n"
    "  \".globl f_movw_sabs\\nf_movw_sabs:\\n\"\n"
    "  \" movz x0, #:abs_g1_s:neg_abs\\n movk x0, #:abs_g0_nc:neg_abs\\n ret\\n\"\n"
    "  \".globl f_movw_sabs_g0\\nf_movw_sabs_g0:\\n movz x0, #:abs_g0_s:neg_small\\n ret\\n\"\n"
    "  \".globl f_movw_sabs_g2\\nf_movw_sabs_g2:\\n movz x0, #:abs_g2_s:neg_abs\\n ret\\n\"\n"
    "  \".globl f_adr\\nf_adr:\\n adr x0, near_target\\n ret\\n\"\n"
    "  \".globl f_adrp_add\\nf_adrp_add:\\n adrp x0, target_data\\n add x0, x0, :lo12:target_data\\n ret\\n\"\n"
    "  \".globl f_adrp_nc\\nf_adrp_nc:\\n\"\n"
    "  \" .reloc ., R_AARCH64_ADR_PREL_PG_HI21_NC, target_data\\n .inst 0x90000000\\n\"\n"
    "  \" add x0, x0, :lo12:target_data\\n ret\\n\"\n"
    "  \".globl f_ldst8\\nf_ldst8:\\n adrp x1, target_bytes\\n ldrb w0, [x1, :lo12:target_bytes + 3]\\n ret\\n\"\n"
    "  \".globl f_ldst16\\nf_ldst16:\\n adrp x1, target_bytes\\n ldrh w0, [x1, :lo12:target_bytes + 2]\\n ret\\n\"\n"
    "  \".globl f_ldst32\\nf_ldst32:\\n adrp x1, target_data\\n ldr w0, [x1, :lo12:target_data + 4]\\n ret\\n\"\n"
    "  \".globl f_ldst64\\nf_ldst64:\\n adrp x1, target_data\\n ldr x0, [x1, :lo12:target_data + 8]\\n ret\\n\"\n"
    "  \".globl f_ldst128\\nf_ldst128:\\n adrp x1, target_q\\n ldr q0, [x1, :lo12:target_q]\\n\"\n"
    "  \" mov x0, v0.d[1]\\n ret\\n\"\n"
    "  \".globl f_ldr_lit\\nf_ldr_lit:\\n ldr x0, lit_target\\n ret\\n\"\n"
    "  \".globl f_tbz\\nf_tbz:\\n tbz w0, #0, tb_even\\n mov x0, #1\\n ret\\n\"\n"
    "  \".globl f_condbr\\nf_condbr:\\n cmp x0, #0\\n b.eq cb_zero\\n mov x0, #1\\n ret\\n\"\n"
    "  \".globl f_jump\\nf_jump:\\n b jump_target\\n\"\n"
    "  \".globl f_call\\nf_call:\\n stp x29, x30, [sp, #-16]!\\n bl call_target\\n ldp x29, x30, [sp], #16\\n ret\\n\"\n"
    "  \".globl f_got\\nf_got:\\n adrp x0, :got:target_data\\n ldr x0, [x0, :got_lo12:target_data]\\n ret\\n\"\n"
    "  \".globl f_gotpage\\nf_gotpage:\\n adrp x1, _GLOBAL_OFFSET_TABLE_\\n\"\n"
    "  \" .reloc ., R_AARCH64_LD64_GOTPAGE_LO15, target_data\\n .inst 0xf9400020\\n ret\\n\"\n"
    "  \".section .text.other,\\\"ax\\\",@progbits\\n\"\n"
    "  \".globl near_target, tb_even, cb_zero, jump_target, call_target\\n\"\n"
    "  \"near_target: nop\\n\"\n"
    "  \"tb_even: mov x0, #2\\n ret\\n\"\n"
    "  \"cb_zero: mov x0, #3\\n ret\\n\"\n"
    "  \"jump_target: mov x0, #4\\n ret\\n\"\n"
    "  \"call_target: mov x0, #5\\n ret\\n\"\n"
    "  \".section .rodata.lit,\\\"a\\\",@progbits\\n.p2align 3\\n\"\n"
    "  \".globl lit_target\\nlit_target: .quad 0x7766554433221100\\n\"\n"
    "  \".text\\n\");\n"
    "extern const long target_data[2], t_abs64, t_prel64;\n"
    "extern const unsigned char target_bytes[8];\n"
    "extern const int t_abs32, t_prel32;\n"
    "extern const short t_abs16, t_prel16;\n"
    "long f_movw_uabs(void), f_movw_uabs_small(void), f_movw_g0(void), f_movw_g2(void);\n"
    "long f_movw_sabs(void), f_movw_sabs_g0(void), f_movw_sabs_g2(void);\n"
    "long f_adr(void), f_adrp_add(void), f_adrp_nc(void);\n"
    "long f_ldst8(void), f_ldst16(void), f_ldst32(void), f_ldst64(void), f_ldst128(void);\n"
    "long f_ldr_lit(void), f_tbz(long), f_condbr(long), f_jump(void), f_call(void), f_got(void);\n"
    "long f_gotpage(void);\n"
    "extern char near_target[];\n"
    "void put(const char *s);\n"
    "int main(void) {\n"
    "  long fail = 0;\n"
    "  int n = 0;\n"
    "#define CHECK(c) do { if (!(c)) fail |= 1l << n; ++n; } while (0)\n"
    "  CHECK(t_abs64 == (long)&target_data[1]);\n"
    "  CHECK((long)&t_prel64 + t_prel64 == (long)target_data);\n"
    "  CHECK(t_abs32 == (int)(long)((const char *)target_data + 4));\n"
    "  CHECK((long)&t_prel32 + t_prel32 == (long)target_data);\n"
    "  CHECK(t_abs16 == 0x1234);\n"
    "  CHECK((long)&t_prel16 + t_prel16 == (long)target_bytes);\n"
    "  CHECK(f_movw_uabs() == 0x123456789abcdef0);\n"
    "  CHECK(f_movw_uabs_small() == 0x56789abc);\n"
    "  CHECK(f_movw_g0() == 0x1234);\n"
    "  CHECK(f_movw_g2() == 0x432100000000);\n"
    "  CHECK(f_movw_sabs() == -0x12345678);\n"
    "  CHECK(f_movw_sabs_g0() == -0x77);\n"
    "  CHECK(f_movw_sabs_g2() == -1);\n"
    "  CHECK(f_adr() == (long)near_target);\n"
    "  CHECK(f_adrp_add() == (long)target_data);\n"
    "  CHECK(f_adrp_nc() == (long)target_data);\n"
    "  CHECK(f_ldst8() == 4);\n"
    "  CHECK(f_ldst16() == (target_bytes[2] | target_bytes[3] << 8) ||\n"
    "        f_ldst16() == (target_bytes[2] << 8 | target_bytes[3]));\n"
    "  CHECK(f_ldst32() == ((const int *)target_data)[1]);\n"
    "  CHECK(f_ldst64() == 0x0123456789abcdef);\n"
    "  /* The lane of the upper half follows the byte order. */\n"
    "  CHECK(f_ldst128() == 0x1111222233334444 || f_ldst128() == 0x5555666677778888);\n"
    "  CHECK(f_ldr_lit() == 0x7766554433221100);\n"
    "  CHECK(f_tbz(2) == 2 && f_tbz(3) == 1);\n"
    "  CHECK(f_condbr(0) == 3 && f_condbr(5) == 1);\n"
    "  CHECK(f_jump() == 4);\n"
    "  CHECK(f_call() == 5);\n"
    "  CHECK(f_got() == (long)target_data);\n"
    "  CHECK(f_gotpage() == (long)target_data);\n"
    "  char out[64 + 2];\n"
    "  for (int i = 0; i < n; ++i) out[i] = (fail >> i) & 1 ? 'x' : '.';\n"
    "  out[n] = '\\n';\n"
    "  out[n + 1] = 0;\n"
    "  put(out);\n"
    "  return fail != 0;\n"
    "}\n"
;

// The program judges itself and prints one character per check, so a failure shows by its position
// which relocation went wrong. This needs no decoding of instructions and works alike for both
// byte orders.
TEST(AArch64Link, RelocationTableRuns) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  struct Case {
    harness::Target target;
    const char* qemu;
  };
  for (const Case& c : {Case{harness::Target::aarch64, "qemu-aarch64"},
                        Case{harness::Target::aarch64_be, "qemu-aarch64_be"}}) {
    SCOPED_TRACE(c.qemu);
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", "-fno-pic", "-fno-ident"};
    std::string start = harness::compile(dir, "start.c", start_code, c.target, flags);
    std::string table = harness::compile(dir, "table.c", reloc_table_code, c.target, flags);
    ASSERT_FALSE(start.empty() || table.empty());
    // Each absolute value suits the instructions that build it. 0x1234 fits one 16-bit part,
    // 0x56789abc needs two, and 0x432100000000 is non-zero in its third part alone, so a single
    // move yields it. The negative ones test the signed forms: -0x77 can come out of one
    // instruction only if the linker turns the zero-filling move into the inverting one.
    harness::Run_result r = link(
        dir, {"-static", "--defsym=small_abs=0x1234", "--defsym=small_abs2=0x56789abc",
              "--defsym=big_abs=0x123456789abcdef0", "--defsym=mid_abs=0x432100000000",
              "--defsym=neg_abs=-0x12345678", "--defsym=neg_small=-0x77", "-o", "prog", start,
              table});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_options opts;
    opts.timeout = 20;
    harness::Run_result run = harness::run({c.qemu, dir.file("prog")}, opts);
    // One dot for each CHECK in the table, so this number has to change along with the table. An x
    // at position k, counted from 0, belongs to the k-th check in main.
    EXPECT_EQ(run.out, std::string(28, '.') + "\n");
    EXPECT_EQ(run.status, 0);
  }
}

// The reach of a branch exactly: 0x7fffffc forward and 0x8000000 back
// need no stub, four bytes more either way do (the branch is the first
// word of its section, its destination the first of another).
TEST(AArch64Link, BranchReachEdges) {
  // The test fixes both section addresses and lets the size of .near tell whether a stub was made,
  // so it catches a limit that is off by one instruction in either direction, even where the
  // program would still run.
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir;
  std::string obj = harness::compile(
      dir, "edge.c",
      "__asm__(\".section .near,\\\"ax\\\"\\n.globl _start\\n_start:\\n bl far_fn\\n"
      " mov x8, #93\\n svc #0\\n"
      ".section .far,\\\"ax\\\"\\n.globl far_fn\\nfar_fn:\\n mov x0, #42\\n ret\\n\");\n",
      harness::Target::aarch64, {"-O2", "-fno-ident"});
  ASSERT_FALSE(obj.empty());
  struct Case {
    const char* near_start;
    const char* far_start;
    bool stub;
  };
  // The distances are 0x7fffffc, 0x8000000, -0x8000000 and -0x8000004. A branch holds a signed
  // 26-bit count of 4-byte words, so backward it reaches one word further than forward: 0x8000000
  // needs a stub ahead but not behind.
  const Case cases[] = {
      {"0x400000", "0x83ffffc", false}, {"0x400000", "0x8400000", true},
      {"0x8400000", "0x400000", false},  {"0x8400004", "0x400000", true},
  };
  harness::Run_options opts;
  opts.timeout = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.near_start) + " -> " + c.far_start);
    harness::Run_result r = link(dir, {"-static", "-o", "prog",
                                       std::string("--section-start=.near=") + c.near_start,
                                       std::string("--section-start=.far=") + c.far_start, obj});
    ASSERT_EQ(r.status, 0) << r.err;
    // far_fn puts 42 into x0 and returns, and the code behind the call exits with it. This checks
    // that the stub keeps the return address and the result as well as reaching its destination.
    EXPECT_EQ(harness::run({"qemu-aarch64", dir.file("prog")}, opts).status, 42);
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    const harness::Elf_section* near = elf.section(".near");
    ASSERT_TRUE(near != nullptr);
    // The section holds three instructions, 12 bytes; a stub adds 16. The size must match exactly,
    // so a needless stub fails the test as much as a missing one.
    EXPECT_EQ(near->hdr.sh_size, c.stub ? 12u + 16u : 12u);
  }
}

// A data word against a preemptible global of a shared object holds the
// link-time value under the default --apply-dynamic-relocs, and is left
// to its dynamic relocation alone without it.
TEST(AArch64Link, ApplyDynamicRelocs) {
  // Asks just for the compiler, as the library is inspected and not run.
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  // Both globals are exported from a shared object, so another module may supply g at run time.
  // The pointer p therefore needs a symbolic relocation however its word is filled at link time.
  std::string obj = harness::compile(dir, "p.c", "int g = 5;\nint *p = &g;\n",
                                     harness::Target::aarch64, {"-O2", "-fPIC", "-fno-ident"});
  ASSERT_FALSE(obj.empty());
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "default" : "--no-apply-dynamic-relocs");
    std::vector<std::string> args = {"-shared", "-o", "lib.so", obj};
    if (!apply) args.push_back("--no-apply-dynamic-relocs");
    harness::Run_result r = link(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("lib.so"));
    ASSERT_EQ(elf.error(), "");
    auto g = elf.symbol("g");
    auto p = elf.symbol("p");
    ASSERT_TRUE(g.has_value() && p.has_value());
    // Finds the section by p's address and not by name, so the test does not depend on which data
    // section the linker puts the word in. The whole 8-byte word has to fit inside.
    const harness::Elf_section* data = nullptr;
    for (const harness::Elf_section& sec : elf.sections())
      if (sec.hdr.sh_addr <= p->sym.st_value && p->sym.st_value + 8 <= sec.hdr.sh_addr + sec.hdr.sh_size)
        data = &sec;
    ASSERT_NE(data, nullptr);
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
      word = word << 8 |
             static_cast<unsigned char>(data->data[p->sym.st_value - data->hdr.sh_addr + i]);
    // Default: the word already holds g's link-time address. With the option: it stays 0, and the
    // loader alone supplies the value.
    EXPECT_EQ(word, apply ? g->sym.st_value : 0u);
    std::vector<harness::Elf_reloc> relocs;
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == ".rela.dyn") relocs = elf.relocs(i);
    // Exactly one relocation, naming g, is expected in both rounds: the option changes the
    // contents of the word, not the need for the relocation.
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].symbol, "g");
  }
}

// Two copies of one COMDAT group: the second object's debug data refers
// to the kept copy's code, its other data to nothing, with a warning.
TEST(AArch64Link, ReferencesIntoADiscardedGroup) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang missing";
  harness::Temp_dir dir;
  // A common prefix, left open so that each object can end it in its own way: kept.c adds _start,
  // dropped.c just closes the assembler block. Both hold the same group, with dup_local at offset
  // 4 behind a nop, and one word referring to it in each of two other sections.
  const std::string group =
      "__asm__(\".section .text.dup,\\\"axG\\\",%progbits,dup,comdat\\n nop\\ndup_local: ret\\n"
      ".section .debug_info,\\\"\\\",%progbits\\n .xword dup_local\\n"
      ".section .data.ref,\\\"aw\\\"\\n .xword dup_local\\n.text\\n";
  std::string kept = harness::compile(
      dir, "kept.c", group + ".globl _start\\n_start: mov x8, #93\\n svc #0\\n\");\n",
      harness::Target::aarch64, {"-fno-ident"});
  std::string dropped =
      harness::compile(dir, "dropped.c", group + "\");\n", harness::Target::aarch64, {"-fno-ident"});
  ASSERT_FALSE(kept.empty() || dropped.empty());
  // The order decides which copy survives: the first object's group is kept, the second one's is
  // discarded. Its references to dup_local are then left without their target.
  harness::Run_result r = link(dir, {"-static", "-o", "prog", kept, dropped});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares the complete error output, so the debug reference must stay silent and the data
  // reference must be reported once, with its object and offset.
  EXPECT_EQ(r.err, dropped + "(.data.ref+0x0): warning: relocation refers to discarded section\n");
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  auto target = elf.symbol("dup_local");
  const harness::Elf_section* debug = elf.section(".debug_info");
  const harness::Elf_section* data = elf.section(".data");
  ASSERT_TRUE(target.has_value() && debug != nullptr && data != nullptr);
  // Reads with at(), so a section shorter than expected throws and fails the test instead of
  // reading past the end.
  auto word = [](const harness::Elf_section* sec, size_t off) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(sec->data.at(off + i));
    return w;
  };
  // Each object adds 8 bytes to each section, so offset 0 belongs to kept.o and offset 8 to
  // dropped.o. In the debug data both must lead to the one dup_local that exists.
  EXPECT_EQ(word(debug, 0), target->sym.st_value);
  EXPECT_EQ(word(debug, 8), target->sym.st_value);
  EXPECT_EQ(word(data, 0), target->sym.st_value);
  // Against 0: the assembler's reference is the section's symbol plus 4.
  EXPECT_EQ(word(data, 8), 4u);
}

// An IFUNC of a PIE, called and held in a data word: the PLT entry's
// IRELATIVE relocation is in .rela.plt, the data word's in .rela.dyn.
TEST(AArch64Link, IfuncRelocationsInAPie) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  const std::string sysroot = "/usr/aarch64-linux-gnu";
  const std::string L = sysroot + "/lib";
  if (!harness::file_exists(L + "/Scrt1.o")) GTEST_SKIP() << "no arm64 C library";
  harness::Temp_dir dir;
  // impl adds 40, so the direct call prints 41 and the call through fp prints 42. The hidden
  // visibility keeps pick bound inside the program, and volatile makes the compiler load fp from
  // memory, so the data word is really used.
  std::string main = harness::compile(
      dir, "main.c",
      "#include <stdio.h>\n"
      "static int impl(int x) { return x + 40; }\n"
      "static void *res(void) { return impl; }\n"
      "__attribute__((visibility(\"hidden\"))) int pick(int) __attribute__((ifunc(\"res\")));\n"
      "int (*volatile fp)(int) = pick;\n"
      "int main(void) { printf(\"%d %d\\n\", pick(1), fp(2)); return 0; }\n",
      harness::Target::aarch64, {"-O2", "-fPIE", "-isystem", sysroot + "/include"});
  ASSERT_FALSE(main.empty());
  harness::Run_result r =
      link(dir, {"-pie", "--dynamic-linker", "/lib/ld-linux-aarch64.so.1", "-o", "prog",
                 L + "/Scrt1.o", L + "/crti.o", main, "-L" + L, "-lc", L + "/crtn.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_options opts;
  opts.timeout = 30;
  harness::Run_result run = harness::run({"qemu-aarch64", "-L", sysroot, dir.file("prog")}, opts);
  EXPECT_EQ(run.out, "41 42\n") << run.err;
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  // Counts the IRELATIVE entries in one named section. A section that does not exist gives 0,
  // which the expected 1 then reports as a failure.
  auto irelative_in = [&](const std::string& name) {
    int n = 0;
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name)
        for (const harness::Elf_reloc& rel : elf.relocs(i))
          n += rel.rel.r_type == elf::R_AARCH64_IRELATIVE;
    return n;
  };
  // One entry on each side: both in one section would still let the program print the right
  // numbers, and just this count would show it.
  EXPECT_EQ(irelative_in(".rela.plt"), 1);
  EXPECT_EQ(irelative_in(".rela.dyn"), 1);
}

// Damaged inputs have to end with status 1, a message that names the place, and no output file.
// The three are checked together, as an error that still leaves a program behind would be easy to
// miss in a build.
TEST(AArch64Link, RefusedInputsAndOptions) {
  if (!have_tools()) GTEST_SKIP() << "clang or qemu-aarch64 missing";
  harness::Temp_dir dir2;
  // A mapping symbol outside every section is a damaged input: an error
  // naming the object, exit 1, no output.
  std::string bad = harness::compile(dir2, "bad.c",
                                     "__asm__(\"$x.bad = 16\");\nvoid _start(void) {}\n",
                                     harness::Target::aarch64, {"-O2", "-fno-ident"});
  ASSERT_FALSE(bad.empty());
  harness::Run_result r = link(dir2, {"-static", "-o", "prog3", bad});
  EXPECT_EQ(r.status, 1);
  // The assignment in the source makes $x.bad an absolute symbol, and 65521 is the reserved index
  // for those. The symbol's number depends on what the assembler writes before it.
  EXPECT_NE(r.err.find("bad.o: mapping symbol 3 has reserved section index 65521"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(harness::file_exists(dir2.file("prog3")));

  // Fields that run past their section's end: an 8-byte word in a
  // 4-byte section, and a general-dynamic sequence whose first word is the
  // section's last.  Each is refused before anything is read or written.
  std::string ends = harness::compile(
      dir2, "ends.c",
      "__thread long v;\n"
      "__asm__(\".section .short_data,\\\"aw\\\"\\n .word 0\\n"
      " .reloc 0, R_AARCH64_ABS64, v\\n"
      " .section .text.end,\\\"ax\\\"\\n"
      " .reloc ., R_AARCH64_TLSGD_ADR_PAGE21, v\\n .inst 0x90000000\\n\");\n"
      "void _start(void) {}\n",
      harness::Target::aarch64, {"-O2", "-fno-ident"});
  ASSERT_FALSE(ends.empty());
  // One input holds both damaged fields, and both messages are expected below, so the linker has
  // to go on after the first error and report the second as well.
  r = link(dir2, {"-static", "-o", "prog4", ends});
  EXPECT_EQ(r.status, 1);
  // Offset 0 itself lies in the section; it is refused because the 8 bytes written from there
  // would end beyond the 4 that exist.
  EXPECT_NE(r.err.find("ends.o(.short_data+0x0): error: reloc has bad offset 0"),
            std::string::npos)
      << r.err;
  // The second half of the sequence would start where the section ends. The message is the same as
  // for a wrong instruction, since a missing one does not match either.
  EXPECT_NE(r.err.find("unexpected reloc insn sequence while relaxing tls gd to le for reloc 513."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(harness::file_exists(dir2.file("prog4")));
}

}  // namespace
