// Dynamic ARM programs compiled by the outside compiler, linked by
// jex.vantor against Debian's C library and run under qemu-arm; and the
// PLT and GOT words such a link writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::Target;

// Builds small C and assembly sources, links them with jex.vantor and judges the result by running
// it under qemu-arm, by reading words and tables back from the ELF file, or by matching the
// linker's messages. Source and Program_row describe a dynamic program: flags_of turns a Source
// into compiler flags, and link_row links the library first and then the program against it. Tests
// that need other link shapes call the harness with their own argument lists. A test skips itself
// when the tools it needs are missing. The tests work in temporary directories of their own, so no
// state passes between them.
struct Source {
  const char* name;
  const char* text;
  Target target;
  // Extra compiler flags; flags_of copies them and appends the position-independence flag and, for
  // Thumb, two more.
  std::vector<std::string> flags;
};

// One program to build and what it must do when run. link_row reads the sources and link flags;
// comparing out and status is left to the test.
struct Program_row {
  const char* name;
  std::vector<Source> library;  // linked into libdemo.so when not empty
  std::vector<Source> program;
  std::vector<std::string> link_flags;  // "-pie" picks Scrt1.o
  const char* out;
  int status;
};

// The printf call goes through a PLT entry, while stdout is a data object of the C library that
// non-PIC code addresses directly. The exit status of 3 shows that main's own return value got
// through, which a 0 could not show as clearly.
const char* const hello =
    "#include <stdio.h>\n"
    "int main(void) { printf(\"hello %d\\n\", 42); fputs(\"via stdout\\n\", stdout);\n"
    "  return 3; }\n";

// lib_twice(20) computes 60 - 20 = 40 through a static helper and raises counter from 5 to 6, so
// the caller can see whether it shares counter with the library.
const char* const library =
    "int counter = 5;\n"
    "static int helper(int x) { return x * 3; }\n"
    "int lib_twice(int x) { counter++; return helper(x) - x; }\n"
    "const char* lib_name(void) { return \"libdemo\"; }\n";

// Reads counter after the call. It prints 6 only if the program and the library use the same
// storage; with two separate copies the program would still see 5.
const char* const library_user =
    "#include <stdio.h>\n"
    "extern int counter; int lib_twice(int); const char* lib_name(void);\n"
    "int main(void) { int r = lib_twice(20);\n"
    "  printf(\"%s %d %d\\n\", lib_name(), r, counter); return r == 40 ? 0 : 1; }\n";

// The library's variables start at 10, 20 and 30. lib_ld is static, so lib_ld_addr hands out its
// address to let the program change it, and lib_sum reports what the library itself sees.
const char* const tls_library =
    "__thread int lib_gd = 10;\n"
    "static __thread int lib_ld __attribute__((tls_model(\"local-dynamic\"))) = 20;\n"
    "__thread int lib_ie = 30;\n"
    "int lib_sum(void) { return lib_gd + lib_ld + lib_ie; }\n"
    "int* lib_ld_addr(void) { return &lib_ld; }\n";

// Changes the five variables and prints them: lib_gd 10+1=11, lib_ie 30+2=32, exe_le 7+5=12,
// exe_ld 3*2=6. Through the pointer lib_ld becomes 24, so lib_sum gives 11+24+32=67. A wrong
// offset in one module would make its view differ from the other's.
const char* const tls_program =
    "#include <stdio.h>\n"
    "extern __thread int lib_gd __attribute__((tls_model(\"global-dynamic\")));\n"
    "extern __thread int lib_ie __attribute__((tls_model(\"initial-exec\")));\n"
    "__thread int exe_le __attribute__((tls_model(\"local-exec\"))) = 7;\n"
    "static __thread int exe_ld __attribute__((tls_model(\"local-dynamic\"))) = 3;\n"
    "int lib_sum(void); int* lib_ld_addr(void);\n"
    "int main(void) { lib_gd += 1; lib_ie += 2; exe_le += 5; exe_ld *= 2; *lib_ld_addr() += 4;\n"
    "  printf(\"%d %d %d %d %d\\n\", lib_gd, lib_ie, exe_le, exe_ld, lib_sum()); return 0; }\n";

// Uses the IFUNC in two ways: a direct call, and a pointer stored in data. The pointer is
// volatile, so the compiler must load it at run time and can't turn the second call into a direct
// one. The added 100 marks add_fast: 2+3+100=105 and 4+5+100=109.
const char* const ifunc =
    "#include <stdio.h>\n"
    "static int add_fast(int a, int b) { return a + b + 100; }\n"
    "static void* resolve_add(void) { return add_fast; }\n"
    "int add(int a, int b) __attribute__((ifunc(\"resolve_add\")));\n"
    "static int (*volatile fp)(int, int) = add;\n"
    "int main(void) { printf(\"%d %d\\n\", add(2, 3), fp(4, 5)); return 0; }\n";

// Compiled as ARM code, with calls in both directions between it and thumb_half, so the links
// between the two must change instruction state.
const char* const arm_half =
    "int thumb_side(int);\n"
    "int arm_side(int x) { return x * 2 + 1; }\n"
    "int arm_calls_thumb(int x) { return thumb_side(x) + 100; }\n";

// arm_calls_thumb(3) goes ARM, Thumb, ARM: 3*2+1=7, then +1000 and +100 give 1107. thumb_side(4)
// gives 9+1000=1009.
const char* const thumb_half =
    "#include <stdio.h>\n"
    "int arm_side(int); int arm_calls_thumb(int);\n"
    "int thumb_side(int x) { return arm_side(x) + 1000; }\n"
    "int main(void) { printf(\"%d %d\\n\", arm_calls_thumb(3), thumb_side(4)); return 0; }\n";

uint32_t read32(const std::string& data, uint64_t off) {
  // An offset past the end yields 0 instead of reading outside the string, so a section that is
  // too short shows up as a failed comparison with a nonzero expected word.
  if (off + 4 > data.size()) return 0;
  return elf::Endian<false>::r32(data.data() + off);
}

// The compiler flags of a source: the target's Thumb state needs -mthumb
// beside -march.  Thumb code here makes no tail calls: a Thumb B.W to the
// ARM code of a PLT entry goes through a stub, which these links do not make.
std::vector<std::string> flags_of(const Source& s, const std::string& pic) {
  // Works on a copy, since the row's flags are const and shared by later uses of the Source.
  std::vector<std::string> flags = s.flags;
  flags.push_back(pic);
  if (s.target == Target::thumb) {
    flags.push_back("-mthumb");
    flags.push_back("-fno-optimize-sibling-calls");
  }
  return flags;
}

// What a test needs to link against the C library and run the result. Tests that just inspect a
// link's output or messages ask for clang alone.
bool can_run() {
  return harness::have_clang() && harness::have_arm_sysroot() && harness::have_qemu_arm();
}

// Links the row's program (and library) in dir; the link's result.
harness::Run_result link_row(const harness::Temp_dir& dir, const Program_row& row,
                             const std::vector<std::string>& extra = {}) {
  std::string L = harness::arm_libdir();
  harness::Run_result r;
  // The library has to exist before the program is linked, because -ldemo below looks for
  // libdemo.so in dir. Its sources are compiled with -fPIC whatever kind of program uses them.
  if (!row.library.empty()) {
    std::vector<std::string> args = {"jex.vantor", "-shared", "-o", dir.file("libdemo.so")};
    for (const Source& s : row.library)
      args.push_back(harness::compile(dir, s.name, s.text, s.target, flags_of(s, "-fPIC")));
    r = harness::run(args);
    // A failed library link is returned as the row's result, so the caller's status check reports
    // its error text instead of a later one about a missing library.
    if (r.status != 0) return r;
  }
  // "-pie" decides three things that must agree: the linker's output kind, the startup object and
  // the compiler flag for the program's sources. The flag itself still reaches the linker with the
  // other link flags.
  bool pie = false;
  for (const std::string& f : row.link_flags) pie = pie || f == "-pie";
  std::vector<std::string> args = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                   "-o", dir.file("prog")};
  args.insert(args.end(), row.link_flags.begin(), row.link_flags.end());
  args.insert(args.end(), extra.begin(), extra.end());
  // The startup files have a fixed order: crt1 or Scrt1 first, then crti, with crtn last after the
  // libraries. crti and crtn hold the opening and closing parts of the .init and .fini functions,
  // so the other inputs' pieces must fall between them.
  args.push_back(L + (pie ? "/Scrt1.o" : "/crt1.o"));
  args.push_back(L + "/crti.o");
  for (const Source& s : row.program)
    args.push_back(
        harness::compile(dir, s.name, s.text, s.target, flags_of(s, pie ? "-fPIE" : "-fno-pic")));
  // The library comes after the objects that refer to it and before -lc, in the usual order for
  // resolving symbols from left to right.
  if (!row.library.empty()) {
    args.push_back("-L" + dir.path());
    args.push_back("-ldemo");
  }
  args.push_back("-L" + L);
  args.push_back("-lc");
  args.push_back(L + "/crtn.o");
  return harness::run(args);
}

TEST(ArmDynamic, ProgramsRun) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // Rows differ in one main respect at a time: output kind, ARM or Thumb code, shared library, TLS
  // or IFUNC. The hello rows expect status 3 and the others 0, as their main functions return.
  const Program_row rows[] = {
      {"printf and a copy-relocated stdout", {}, {{"hello.c", hello, Target::arm, {}}}, {},
       "hello 42\nvia stdout\n", 3},
      {"position-independent executable", {}, {{"hello.c", hello, Target::arm, {}}}, {"-pie"},
       "hello 42\nvia stdout\n", 3},
      {"Thumb program", {}, {{"hello.c", hello, Target::thumb, {}}}, {}, "hello 42\nvia stdout\n",
       3},
      {"shared library with a copy-relocated variable",
       {{"lib.c", library, Target::arm, {}}},
       {{"main.c", library_user, Target::arm, {}}}, {}, "libdemo 40 6\n", 0},
      {"PIE using a Thumb shared library",
       {{"lib.c", library, Target::thumb, {}}},
       {{"main.c", library_user, Target::arm, {}}}, {"-pie"}, "libdemo 40 6\n", 0},
      {"thread-local variables in four models",
       {{"tlib.c", tls_library, Target::arm, {}}},
       {{"tmain.c", tls_program, Target::arm, {"-fPIC"}}}, {}, "11 32 12 6 67\n", 0},
      {"thread-local variables, local-exec in a non-PIC program",
       {{"tlib.c", tls_library, Target::thumb, {}}},
       {{"tmain.c", tls_program, Target::thumb, {}}}, {}, "11 32 12 6 67\n", 0},
      {"IFUNC", {}, {{"ifunc.c", ifunc, Target::arm, {}}}, {}, "105 109\n", 0},
      {"IFUNC in a PIE", {}, {{"ifunc.c", ifunc, Target::thumb, {}}}, {"-pie"}, "105 109\n", 0},
      {"ARM calling Thumb and back", {},
       {{"arm.c", arm_half, Target::arm, {}}, {"thumb.c", thumb_half, Target::thumb, {}}}, {},
       "1107 1009\n", 0},
  };
  for (const Program_row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row, so that a libdemo.so or prog from an earlier row can't be
    // picked up.
    harness::Temp_dir dir;
    harness::Run_result link = link_row(dir, row);
    ASSERT_EQ(link.status, 0) << link.err;
    // The link must also be silent: a warning fails the row even when the status is 0.
    EXPECT_EQ(link.err, "");
    harness::Run_options opts;
    // link_row passes no run path to the linker, so the loader is told here where libdemo.so lies.
    // Rows without a library are not affected.
    opts.env["LD_LIBRARY_PATH"] = dir.path();
    harness::Run_result run = harness::run_arm({dir.file("prog")}, opts);
    EXPECT_EQ(run.out, row.out) << run.err;
    EXPECT_EQ(run.status, row.status) << run.err;
  }
}

// The standard first PLT entry and each entry's reach to its GOT word, short
// and long, read back from the output.
TEST(ArmDynamic, PltAndGotWords) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // link_row doesn't look at the last two values; the expected output is compared at the end of
  // the loop.
  const Program_row row = {"hello", {}, {{"hello.c", hello, Target::arm, {}}}, {}, "", 3};
  // The same object is linked with both PLT entry forms, and the checks below share the header and
  // GOT layout and differ in the entry size and decoding.
  for (bool long_plt : {false, true}) {
    SCOPED_TRACE(long_plt ? "--long-plt" : "short entries");
    harness::Temp_dir dir;
    harness::Run_result link =
        link_row(dir, row, long_plt ? std::vector<std::string>{"--long-plt"} : std::vector<std::string>{});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got = elf.section(".got");
    ASSERT_NE(plt, nullptr);
    ASSERT_NE(got, nullptr);
    // The relocations that serve the PLT, taken in table order; entry i of the PLT is matched with
    // relocation i below.
    auto jump_slots = elf.relocs_for(".plt");
    ASSERT_FALSE(jump_slots.empty());
    // A short entry is three instructions, a long one four. The long form has one more ADD for the
    // top four bits of the distance.
    unsigned entry = long_plt ? 16 : 12;
    // The first entry takes 20 bytes: four instructions and a data word. With three jump slots,
    // for example, the section is 20+36=56 bytes with short entries and 20+48=68 with long ones.
    EXPECT_EQ(plt->hdr.sh_size, 20 + entry * jump_slots.size());
    auto word = [&](uint64_t off) { return read32(plt->data, off); };
    // These four instructions push lr, load the data word at offset 16 into lr, add pc to it, and
    // jump through the word at lr+8. The load stands at offset 4 and reads pc as 12, so its
    // immediate of 4 reaches offset 16.
    EXPECT_EQ(word(0), 0xe52de004u);
    EXPECT_EQ(word(4), 0xe59fe004u);
    EXPECT_EQ(word(8), 0xe08fe00eu);
    EXPECT_EQ(word(12), 0xe5bef008u);
    // DT_PLTGOT names the PLT's GOT words.
    const harness::Elf_section* dynamic = elf.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    // Stays 0 if the tag is absent, and the ASSERT_GE below then stops the test before G is used
    // to index the GOT.
    uint32_t G = 0;
    // A 32-bit dynamic entry is a tag word followed by a value word, hence the steps of 8 and the
    // value at off + 4.
    for (uint64_t off = 0; off + 8 <= dynamic->data.size(); off += 8)
      if (read32(dynamic->data, off) == elf::DT_PLTGOT) G = read32(dynamic->data, off + 4);
    uint32_t P = static_cast<uint32_t>(plt->hdr.sh_addr);
    ASSERT_GE(G, got->hdr.sh_addr);
    // The ADD that uses this word stands at offset 8, where pc reads as P + 16. Storing G - P - 16
    // therefore leaves exactly G in lr, and the final load jumps through G + 8, the third GOT
    // word.
    EXPECT_EQ(word(16), G - P - 16);
    // The first reserved GOT word is zero in the file.
    EXPECT_EQ(read32(got->data, G - got->hdr.sh_addr), 0u);
    for (size_t i = 0; i < jump_slots.size(); ++i) {
      // Offset of entry i within the section, after the 20-byte first entry. Entry 2 starts at 44
      // in the short form and at 52 in the long one.
      uint32_t p = 20 + entry * static_cast<uint32_t>(i);
      uint32_t d = 0;
      if (long_plt) {
        // ADD ip, pc with an immediate rotated into bits 28 to 31. The mask leaves out the low
        // four bits, which carry that part of the distance.
        EXPECT_EQ(word(p) & 0xfffffff0u, 0xe28fc200u);
        // Puts the distance together from the four immediates: 4, 8, 8 and 12 bits, which cover
        // all 32. A distance of 0x12345 is split into 0, 0, 0x12 and 0x345.
        d = ((word(p) & 0xf) << 28) | ((word(p + 4) & 0xff) << 20) |
            ((word(p + 8) & 0xff) << 12) | (word(p + 12) & 0xfff);
      } else {
        // The same ADD with its immediate rotated into bits 20 to 27, so the low eight bits vary.
        EXPECT_EQ(word(p) & 0xffffff00u, 0xe28fc600u);
        // Three immediates of 8, 8 and 12 bits cover 28 bits of distance, which is why the top
        // four bits have no place in the short form. 0x12345 is split into 0, 0x12 and 0x345.
        d = ((word(p) & 0xff) << 20) | ((word(p + 4) & 0xff) << 12) | (word(p + 8) & 0xfff);
      }
      // The entry reaches the GOT word of its own R_ARM_JUMP_SLOT, which
      // holds the first entry's address until the loader binds it.
      uint32_t slot = G + 12 + 4 * static_cast<uint32_t>(i);
      // The entry's first instruction reads pc as its own address plus 8. The slots start at G +
      // 12, after three reserved words, so entry 0 must reach G + 12 and entry 2 G + 20. The sum
      // is taken modulo 2^32, as the processor does.
      EXPECT_EQ(P + p + 8 + d, slot);
      EXPECT_EQ(jump_slots[i].rel.r_offset, slot);
      EXPECT_EQ(jump_slots[i].rel.r_type, elf::R_ARM_JUMP_SLOT);
      // Until it is bound, a call through the slot lands in the first PLT entry, which passes
      // control on to the loader.
      EXPECT_EQ(read32(got->data, slot - got->hdr.sh_addr), P);
    }
    // Reading the words back doesn't prove that the entries work, so the program is also run, once
    // for each form.
    harness::Run_result run = harness::run_arm({dir.file("prog")});
    EXPECT_EQ(run.out, "hello 42\nvia stdout\n");
  }
}

}  // namespace

namespace {

// What the back end reports for bad input: the exact messages, and no output.
TEST(ArmMessages, UserErrors) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // Two absolute references in non-PIC code, one section: one message.
  std::string nopic_o = harness::compile(
      dir, "nopic.c", "extern int v; extern int w; int get(void) { return v + w; }\n",
      Target::arm, {"-fno-pic"});
  // Two bytes that cannot hold 300, and an absolute 300 to put there.
  std::string bytes_o = harness::compile(
      dir, "bytes.c", "__asm__(\".data\\n.byte big_value\\n.byte big_value\\n\");\n");
  // Serves several cases: it supplies big_value for the byte relocations and _start for the links,
  // and on its own it becomes the executable that a later case feeds back as input.
  std::string abs_o = harness::compile(
      dir, "abs.c",
      "__asm__(\".globl big_value\\n.set big_value, 300\\n.globl _start\\n.text\\n"
      "_start: bx lr\\n\");\n");
  // Later steps read these objects and build the expected messages from their names, so an empty
  // name ends the test here.
  ASSERT_FALSE(nopic_o.empty() || bytes_o.empty() || abs_o.empty());
  // The first byte's relocation moved past the end of .data.
  std::string bad = harness::read_file(bytes_o);
  harness::Mini_elf elf(bad);
  ASSERT_EQ(elf.error(), "");
  const harness::Elf_section* rel = elf.section(".rel.data");
  ASSERT_NE(rel, nullptr);
  // A 32-bit REL entry starts with r_offset, stored little endian, so its first byte is the lowest
  // one. Offset 0 becomes 0x40, or 64, well past the two bytes of .data. The second entry is
  // untouched and still overflows at offset 1.
  bad[rel->hdr.sh_offset] = 0x40;
  harness::write_file(dir.file("bad.o"), bad);

  // A function with a warning section, and a user of it.
  std::string warned_o = harness::compile(
      dir, "warned.c",
      "int old_api(int x) { return x + 1; }\n"
      "__asm__(\".section .zov.warning.old_api,\\\"\\\",%progbits\\n"
      ".ascii \\\"old_api is deprecated\\\"\\n\");\n");
  std::string user_o = harness::compile(
      dir, "user.c", "int old_api(int); int _start(void) { return old_api(1); }\n");
  ASSERT_FALSE(warned_o.empty() || user_o.empty());
  // R_ARM_V4BX on a MOV and on a BX.
  std::string v4bx_o = harness::compile(
      dir, "v4bx.c",
      "__asm__(\".text\\n.globl _start\\n_start: mov r0, r1\\n bx lr\\n"
      ".reloc _start, R_ARM_V4BX, 0\\n.reloc _start+4, R_ARM_V4BX, 0\\n\");\n");
  // In v4bx.o the first relocation sits on the MOV and the second on a real BX, so just the one at
  // offset 0 is expected in the error text.
  ASSERT_FALSE(v4bx_o.empty());
  // Places whose symbols need nothing but their values, with words that
  // still cannot take them: a 31-bit place-relative offset out of reach, and a
  // call relocation on a word that is no branch.
  std::string plain_o = harness::compile(
      dir, "plain.c",
      "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n"
      "prel: .word 0x40000000\\n.reloc prel, R_ARM_PREL31, near\\n"
      "call: .word 0\\n.reloc call, R_ARM_CALL, far_fn\\n"
      ".space 32\\nnear: bx lr\\n.globl far_fn\\nfar_fn: bx lr\\n\");\n");
  ASSERT_FALSE(plain_o.empty());
  // ARMv4 code, which has no BX for an interworking veneer.
  std::string v4_o = harness::compile(dir, "v4.c",
                                      "__asm__(\".text\\n.globl _start\\n_start: mov pc, lr\\n\");\n",
                                      Target::armv4t, {"-march=armv4"});
  // A second exception-index output section beside .ARM.exidx.
  std::string exidx2_o = harness::compile(
      dir, "exidx2.c",
      "__asm__(\".section .text.s,\\\"ax\\\",%progbits\\n.globl _start\\n_start: bx lr\\n"
      ".section .foo,\\\"ao\\\",%0x70000001,.text.s\\n.word 0\\n.word 1\\n\");\n"
      "int f(int x) { return x + 1; }\n",
      Target::arm, {"-ffunction-sections"});
  // An initial-exec access to an IFUNC symbol.
  std::string ifunc_tls_o = harness::compile(
      dir, "ifunc_tls.c",
      "static int impl(void) { return 1; }\nstatic void* res(void) { return impl; }\n"
      "int ifn(void) __attribute__((ifunc(\"res\")));\n"
      "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.word 0\\n"
      ".reloc _start+4, R_ARM_TLS_IE32, ifn\\n\");\n");
  // In exidx2.o, section type 0x70000001 is SHT_ARM_EXIDX. The C function f is there so that the
  // compiler also emits ordinary index data, which gives the link the .ARM.exidx section named in
  // the message.
  ASSERT_FALSE(v4_o.empty() || exidx2_o.empty() || ifunc_tls_o.empty());
  // Thread-local variables defined nowhere, in a static link.
  std::string ie_o = harness::compile(
      dir, "ie.c",
      "extern __thread int x __attribute__((tls_model(\"initial-exec\")));\n"
      "int _start(void) { return x; }\nint __aeabi_read_tp(void) { return 0; }\n");
  // Like ie.c above, this source defines the helper that its TLS access calls, so x is the sole
  // undefined name and the expected text mentions nothing else.
  std::string gd_o = harness::compile(
      dir, "gd.c",
      "extern __thread int x;\nint _start(void) { return x; }\nint __tls_get_addr(void) { return 0; }\n",
      Target::arm, {"-fPIC"});
  ASSERT_FALSE(ie_o.empty() || gd_o.empty());
  // A shared object whose .comment is renamed .zdebug_, a legacy-compressed
  // section without its header.
  std::string lib_o = harness::compile(dir, "lib.c", "int lib_f(int x) { return x + 1; }\n",
                                       Target::arm, {"-fPIC"});
  std::string lib_user_o =
      harness::compile(dir, "lib_user.c", "int lib_f(int); int _start(void) { return lib_f(1); }\n");
  ASSERT_FALSE(lib_o.empty() || lib_user_o.empty());
  ASSERT_EQ(harness::run({"jex.vantor", "-shared", "-o", dir.file("lib.so"), lib_o}).status, 0);
  std::string so = harness::read_file(dir.file("lib.so"));
  // The explicit length of 9 keeps the terminating zero in the search string; without it the
  // constructor would stop at eight characters and could match a longer name.
  size_t comment = so.find(std::string(".comment\0", 9));
  ASSERT_NE(comment, std::string::npos);
  // Both names are nine bytes with their zero, so the replacement moves nothing and the file's
  // offsets and string table indexes stay valid.
  so.replace(comment, 9, std::string(".zdebug_\0", 9));
  harness::write_file(dir.file("zlib.so"), so);

  using harness::exact;
  // Shared by the cases below, so a single check at the end can tell whether one of them wrote an
  // output.
  std::string out = dir.file("out");
  // The table just stores paths and expected text. The file "exe" doesn't exist yet at this point;
  // it has to be made before check_program_cases runs. Most messages are matched whole, so an
  // extra diagnostic fails the case; the exception-index case looks for its line within the
  // output.
  std::vector<harness::Program_case> cases = {
      {.name = "both TARGET1 options",
       .args = {"--target1-abs", "--target1-rel", "-o", out, abs_o},
       .status = 1,
       .err = exact("jex.vantor: error: Cannot use both --target1-abs and --target1-rel.\n")},
      {.name = "an executable as input",
       .args = {"-o", out, abs_o, dir.file("exe")},
       .status = 1,
       .err = exact("jex.vantor: error: " + dir.file("exe") + ": unsupported ELF file type 2\n")},
      {.name = "non-PIC code in a shared object",
       .args = {"-shared", "-o", out, nopic_o},
       .status = 1,
       .err = exact("jex.vantor: error: " + nopic_o +
                    ": requires unsupported dynamic reloc R_ARM_MOVW_ABS_NC; recompile with "
                    "-fPIC\n")},
      {.name = "a value too large for its field",
       .args = {"-o", out, bytes_o, abs_o},
       .status = 1,
       .err = exact(bytes_o + "(.data+0x0): error: relocation overflow in R_ARM_ABS8\n" + bytes_o +
                    "(.data+0x1): error: relocation overflow in R_ARM_ABS8\n")},
      {.name = "R_ARM_V4BX on a word that is no BX",
       .args = {"--fix-v4bx", "-o", out, v4bx_o},
       .status = 1,
       .err = exact(v4bx_o +
                    "(.text+0x0): error: unexpected opcode while processing relocation "
                    "R_ARM_V4BX\n")},
      {.name = "plain symbols on places that cannot take them",
       .args = {"-o", out, plain_o},
       .status = 1,
       .err = exact(plain_o + "(.text+0x4): error: relocation overflow in R_ARM_PREL31\n" +
                    plain_o +
                    "(.text+0x8): error: unexpected opcode while processing relocation "
                    "R_ARM_CALL\n")},
      {.name = "interworking veneers for ARMv4",
       .args = {"--fix-v4bx-interworking", "-o", out, v4_o},
       .status = 1,
       .err = exact("jex.vantor: error: unable to provide V4BX reloc interworking fix up; the "
                    "target profile does not support BX instruction\n")},
      {.name = "two exception-index output sections",
       .args = {"-o", out, exidx2_o},
       .status = 1,
       .err = harness::contains("jex.vantor: error: multiple SHT_ARM_EXIDX sections .foo and "
                                ".ARM.exidx in a non-relocatable link\n")},
      {.name = "a TLS access to an IFUNC symbol",
       .args = {"-o", out, ifunc_tls_o},
       .status = 1,
       .err = exact("jex.vantor: error: " + ifunc_tls_o +
                    ": unsupported TLS reloc 107 for IFUNC symbol\n")},
      {.name = "an undefined initial-exec TLS symbol in a static link",
       .args = {"-static", "-o", out, ie_o},
       .status = 1,
       .err = exact("jex.vantor: error: undefined or discarded symbol x in GOT\n" + ie_o +
                    ":ie.c:function _start: error: undefined reference to 'x'\n")},
      {.name = "an undefined general-dynamic TLS symbol in a static link",
       .args = {"-static", "-o", out, gd_o},
       .status = 1,
       .err = exact("jex.vantor: error: undefined or discarded symbol x in GOT\n" + gd_o +
                    ":gd.c:function _start: error: undefined reference to 'x'\n")},
      {.name = "a shared object's legacy-compressed section without its header",
       .args = {"-o", out, lib_user_o, dir.file("zlib.so")},
       .status = 1,
       .err = exact("jex.vantor: error: " + dir.file("zlib.so") +
                    ": compressed section .zdebug_ has no valid ZLIB header\n")},
      {.name = "a relocation past its section",
       .args = {"-o", out, dir.file("bad.o"), abs_o},
       .status = 1,
       .err = exact(dir.file("bad.o") + "(.data+0x40): error: reloc has bad offset 64\n" +
                    dir.file("bad.o") + "(.data+0x1): error: relocation overflow in R_ARM_ABS8\n")},
  };
  // Linked apart from the table, since this link succeeds and writes its own output file. The
  // warning must name the place of the reference in user.c, not the function that carries the
  // warning.
  harness::Run_result warned =
      harness::run({"jex.vantor", "-o", dir.file("warned"), warned_o, user_o});
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.err.find("user.c:function _start: warning: old_api is deprecated\n"),
            std::string::npos)
      << warned.err;
  // The executable input: a linked program.
  ASSERT_EQ(harness::run({"jex.vantor", "-o", dir.file("exe"), abs_o}).status, 0);
  harness::check_program_cases("jex.vantor", cases);
  // Holds for the whole table, because the cases name the same output path.
  EXPECT_FALSE(harness::file_exists(out));
}

}  // namespace

namespace {

// In a big-endian shared object the PLT's instructions follow --be8 (little
// endian with it, big endian without), its data word is always big endian.
TEST(ArmDynamic, BigEndianPltWords) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string obj = harness::compile(dir, "be.c", "int ext(int); int call(int x) { return ext(x) + 1; }\n",
                                     Target::armeb, {"-fPIC"});
  ASSERT_FALSE(obj.empty());
  for (bool be8 : {false, true}) {
    SCOPED_TRACE(be8 ? "--be8" : "big-endian code");
    std::vector<std::string> args = {"jex.vantor", "-shared", "-o", dir.file("lib.so"), obj};
    // With --be8 the code is little endian in an otherwise big-endian file, so the instruction
    // reads below choose their byte order by this flag.
    if (be8) args.push_back("--be8");
    harness::Run_result r = harness::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("lib.so"));
    const harness::Elf_section* plt = elf.section(".plt");
    ASSERT_NE(plt, nullptr);
    // One external call gives one short entry: 20 bytes for the first entry and 12 for the call to
    // ext.
    ASSERT_EQ(plt->data.size(), 32u);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(plt->data.data());
    // Picks the byte order that the mode calls for. Reading with the other one would give
    // 0x04e02de5 in place of 0xe52de004.
    uint32_t first = be8 ? elf::Endian<false>::r32(p) : elf::Endian<true>::r32(p);
    EXPECT_EQ(first, 0xe52de004u);
    uint32_t entry = be8 ? elf::Endian<false>::r32(p + 20) : elf::Endian<true>::r32(p + 20);
    EXPECT_EQ(entry & 0xffffff00u, 0xe28fc600u);
    // The GOT's distance, a data word, read big endian.
    uint32_t G = elf::Endian<true>::r32(p + 16) + static_cast<uint32_t>(plt->hdr.sh_addr) + 16;
    const harness::Elf_section* got = elf.section(".got");
    ASSERT_NE(got, nullptr);
    // G undoes the G - P - 16 stored in the first entry. If the data word had been swapped along
    // with the code, the result would hardly fall inside .got.
    EXPECT_GE(G, got->hdr.sh_addr);
    EXPECT_LT(G, got->hdr.sh_addr + got->hdr.sh_size);
  }
}

}  // namespace

namespace {

// The first ARM input picks the Native Client variant by its note: text at
// 0x20000 in 64 KiB pages; a descriptor without its terminating zero does not
// count.
TEST(ArmTarget, NativeClientNoteSelectsTheVariant) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  // A note that the object carries, and the segment address and page size it should lead to. The
  // first two notes hold the same bytes after the length fields: "arm" and a zero. They differ in
  // the descriptor length, 4 or 3, which decides whether that zero belongs to the descriptor.
  struct Row {
    const char* name;
    const char* note;
    uint64_t text, align;
  } rows[] = {
      {"NaCl note",
       ".section .note.NaCl,\\\"a\\\",%note\\n.long 5\\n.long 4\\n.long 1\\n.asciz \\\"NaCl\\\"\\n"
       ".byte 0,0,0\\n.asciz \\\"arm\\\"\\n",
       0x20000, 0x10000},
      {"descriptor without its zero",
       ".section .note.NaCl,\\\"a\\\",%note\\n.long 5\\n.long 3\\n.long 1\\n.asciz \\\"NaCl\\\"\\n"
       ".byte 0,0,0\\n.ascii \\\"arm\\\"\\n.byte 0\\n",
       0x8000, 0x1000},
      {"no note", "", 0x8000, 0x1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    harness::Temp_dir dir;
    // The note text comes first and .text follows, so the row's section directive doesn't swallow
    // the code. An empty note leaves a plain object.
    std::string src = std::string("__asm__(\"") + r.note +
                      ".text\\n.globl _start\\n_start: bx lr\\n\");\n";
    std::string obj = harness::compile(dir, "n.c", src);
    ASSERT_FALSE(obj.empty());
    harness::Run_result link = harness::run({"jex.vantor", "-o", dir.file("n"), obj});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("n"));
    ASSERT_EQ(elf.error(), "");
    const elf::Phdr* text = nullptr;
    // Takes the first loadable segment, where the text is expected.
    for (const elf::Phdr& p : elf.segments())
      if (p.p_type == elf::PT_LOAD && text == nullptr) text = &p;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->p_align, r.align);
    // Rounds the entry point down to its page, because headers may come before the code. With 4
    // KiB pages an entry of 0x8054 would give 0x8000; with 64 KiB pages 0x20054 would give
    // 0x20000.
    EXPECT_EQ(elf.header().e_entry & ~(r.align - 1), r.text);
  }
}

}  // namespace

namespace {

// -r of ARM and Thumb objects whose calls to static functions go through
// section symbols, then a dynamic link of the result that runs.
TEST(ArmDynamic, RelocatableThenFinalLink) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  harness::Temp_dir dir;
  // noinline keeps the call to sq as a real call that needs relocating, and msg adds a reference
  // to local data.
  const char* first =
      "__attribute__((noinline)) static int sq(int x) { return x * x; }\n"
      "static const char* msg = \"from the first\";\n"
      "int first(int x) { return sq(x) + 1; }\n"
      "const char* first_msg(void) { return msg; }\n";
  const char* second =
      "#include <stdio.h>\n"
      "int first(int); const char* first_msg(void);\n"
      "__attribute__((noinline)) static int cube(int x) { return x * x * x; }\n"
      "int main(void) { printf(\"%d %d %s\\n\", first(5), cube(3), first_msg()); return 0; }\n";
  std::string a = harness::compile(dir, "a.c", first, Target::arm, {"-fno-pic", "-ffunction-sections"});
  // flags_of supplies -mthumb and turns tail calls off, for the same reason as in link_row's
  // programs.
  std::string b = harness::compile(dir, "b.c", second, Target::thumb,
                                   flags_of({"b.c", second, Target::thumb, {}}, "-fno-pic"));
  ASSERT_FALSE(a.empty() || b.empty());
  harness::Run_result r = harness::run({"jex.vantor", "-r", "-o", dir.file("ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf ab = harness::Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(ab.error(), "");
  // The intermediate file must still be a relocatable object, or the second link would not be
  // testing merged relocations.
  EXPECT_EQ(ab.header().e_type, elf::ET_REL);
  std::string L = harness::arm_libdir();
  r = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o",
                    dir.file("prog"), L + "/crt1.o", L + "/crti.o", dir.file("ab.o"), "-L" + L,
                    "-lc", L + "/crtn.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_result run = harness::run_arm({dir.file("prog")});
  // first(5) is 5*5+1=26 and cube(3) is 27. The string arrives through the relocated pointer in
  // the first object, so code and data references are both covered.
  EXPECT_EQ(run.out, "26 27 from the first\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace

namespace {

// Calls of an undefined weak function in a static program become no-ops that
// keep their condition: a BLX (which has none) becomes an unconditional one.
TEST(ArmStatic, WeakUndefinedCallsBecomeNops) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // The code ends in an exit system call: r7 = 1 selects it and r0 carries the status. The program
  // reaches it only if the calls before it do nothing.
  struct Row {
    const char* name;
    const char* code;
    // 0xe320f000 is the ARM NOP, and 0x1320f000 the same with condition NE, from blne. The Thumb
    // NOP.W is the halfwords f3af 8000, which read as 0x8000f3af when taken as one little-endian
    // word.
    std::vector<uint32_t> words;  // as stored, little endian
    int status;
  } rows[] = {
      {"ARM", ".arm\\n_start:\\n bl maybe\\n blx maybe\\n blne maybe\\n mov r0, #7\\n"
              " mov r7, #1\\n svc #0\\n",
       {0xe320f000, 0xe320f000, 0x1320f000}, 7},
      {"Thumb", ".thumb\\n.thumb_func\\n_start:\\n bl maybe\\n blx maybe\\n movs r0, #9\\n"
                " movs r7, #1\\n svc #0\\n",
       {0x8000f3af, 0x8000f3af}, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    harness::Temp_dir dir;
    // The .weak directive makes maybe an undefined weak symbol; a plain undefined one would be an
    // error in this link.
    std::string src =
        std::string("__asm__(\".text\\n.globl _start\\n") + r.code + ".weak maybe\\n\");\n";
    std::string obj = harness::compile(dir, "w.c", src);
    ASSERT_FALSE(obj.empty());
    harness::Run_result link = harness::run({"jex.vantor", "-o", dir.file("w"), obj});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("w"));
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(read32(text->data, 4 * i), r.words[i]) << i;
    EXPECT_EQ(harness::run_arm({dir.file("w")}).status, r.status);
  }
}

}  // namespace

namespace {

// What the scan asks of the loader, by output kind: the dynamic relocation
// types and their symbols, sorted.
TEST(ArmScan, DynamicRelocationsByOutputKind) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  using Relocs = std::vector<std::pair<unsigned, std::string>>;
  // Each row gives a source, the link flags that set the output kind, and the relocations expected
  // as type and symbol pairs. Duplicates count: the PIE row needs two R_ARM_RELATIVE entries. A
  // relative relocation has no symbol, hence the empty name.
  struct Row {
    const char* name;
    const char* source;
    std::vector<std::string> link;
    Relocs relocs;
  } rows[] = {
      {"a data word against a preemptible global", "int g = 1; int* p = &g;\n", {"-shared"},
       {{elf::R_ARM_ABS32, "g"}}},
      {"the same with -Bsymbolic", "int g = 1; int* p = &g;\n", {"-shared", "-Bsymbolic"},
       {{elf::R_ARM_RELATIVE, ""}}},
      // p's word, and the GOT entry through which main reads p.
      {"a local's address in a PIE",
       "static int l; int* p = &l; int main(void) { return *p; }\n", {"-pie", "-e", "main"},
       {{elf::R_ARM_RELATIVE, ""}, {elf::R_ARM_RELATIVE, ""}}},
      {"a GOT entry for an undefined global", "extern int e; int f(void) { return e; }\n",
       {"-shared"}, {{elf::R_ARM_GLOB_DAT, "e"}}},
      {"a call to an undefined function", "int ext(int); int f(int a) { return ext(a) + 1; }\n",
       {"-shared"}, {{elf::R_ARM_JUMP_SLOT, "ext"}}},
      {"general-dynamic TLS", "extern __thread int x; int f(void) { return x; }\n", {"-shared"},
       {{elf::R_ARM_TLS_DTPMOD32, "x"}, {elf::R_ARM_TLS_DTPOFF32, "x"},
        {elf::R_ARM_JUMP_SLOT, "__tls_get_addr"}}},
      {"initial-exec TLS",
       "extern __thread int x __attribute__((tls_model(\"initial-exec\")));\n"
       "int f(void) { return x; }\n",
       {"-shared"},
       {{elf::R_ARM_TLS_TPOFF32, "x"}, {elf::R_ARM_JUMP_SLOT, "__aeabi_read_tp"}}},
      {"local-exec TLS in a shared object",
       "__thread int t __attribute__((tls_model(\"local-exec\"))) = 3;\n"
       "int f(void) { return t; }\n",
       {"-shared"},
       {{elf::R_ARM_TLS_TPOFF32, "t"}, {elf::R_ARM_JUMP_SLOT, "__aeabi_read_tp"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    harness::Temp_dir dir;
    // Compiled as -fPIC for all rows, so the differences in the result come from the source and
    // the link flags.
    std::string obj = harness::compile(dir, "t.c", r.source, Target::arm, {"-fPIC"});
    ASSERT_FALSE(obj.empty());
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("t.out")};
    args.insert(args.end(), r.link.begin(), r.link.end());
    args.push_back(obj);
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("t.out"));
    ASSERT_EQ(elf.error(), "");
    Relocs got;
    for (size_t i = 0; i < elf.sections().size(); ++i) {
      const elf::Shdr& h = elf.sections()[i].hdr;
      // Relocation sections without SHF_ALLOC are not loaded, so the loader doesn't process them
      // and they are left out.
      if (h.sh_type != elf::SHT_REL || (h.sh_flags & elf::SHF_ALLOC) == 0) continue;
      for (const harness::Elf_reloc& rel : elf.relocs(i)) got.emplace_back(rel.rel.r_type, rel.symbol);
    }
    // Both lists are sorted because the order of relocations in the file is not under test, just
    // which ones there are and how many of each.
    std::sort(got.begin(), got.end());
    Relocs want = r.relocs;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

}  // namespace

namespace {

// What R_ARM_TARGET1 and R_ARM_TARGET2 stand for, as the options say.
TEST(ArmTarget, Target1AndTarget2Mapping) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  // .data holds the TARGET1 word at offset 0, the TARGET2 word at offset 4 and target itself at
  // offset 8.
  std::string obj = harness::compile(
      dir, "t.c",
      "__asm__(\".text\\n.globl _start\\n_start: bx lr\\n.data\\n"
      ".word target(TARGET1)\\n.word target(TARGET2)\\n.globl target\\ntarget: .word 0\\n\");\n");
  ASSERT_FALSE(obj.empty());
  // The three meanings a word can have: the symbol's address, its distance from the word, or the
  // distance to a GOT entry that holds the address.
  enum Kind { ABS, REL, GOT };
  struct Row {
    std::vector<std::string> options;
    Kind target1, target2;
  } rows[] = {
      {{}, ABS, GOT},
      {{"--target1-rel"}, REL, GOT},
      {{"--target1-abs"}, ABS, GOT},
      {{"--target2=abs"}, ABS, ABS},
      {{"--target2=rel"}, ABS, REL},
      {{"--target2=got-rel"}, ABS, GOT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options.empty() ? "defaults" : r.options[0]);
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("t")};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.push_back(obj);
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("t"));
    ASSERT_EQ(elf.error(), "");
    const harness::Elf_section* data = elf.section(".data");
    auto target = elf.symbol("target");
    ASSERT_TRUE(data != nullptr && target.has_value());
    uint32_t S = target->sym.st_value;
    uint32_t P = static_cast<uint32_t>(data->hdr.sh_addr);
    // May be null: a link in which neither word uses the GOT is expected to have no .got section.
    const harness::Elf_section* got = elf.section(".got");
    // Checks the word at address place against one meaning. P is the start of .data, so place - P
    // is the word's offset in the section.
    auto check = [&](Kind kind, uint32_t place) {
      uint32_t word = read32(data->data, place - P);
      switch (kind) {
        case ABS: EXPECT_EQ(word, S); break;
        // With target 8 bytes into .data, --target1-rel stores 8 in the first word and
        // --target2=rel stores 4 in the second.
        case REL: EXPECT_EQ(word, S - place); break;
        case GOT:
          // Inside the lambda this returns from the lambda alone, which is enough to keep the next
          // line from using a null section.
          ASSERT_NE(got, nullptr);
          // Place plus the stored word is the GOT entry's address; taking off the section's
          // address gives the offset to read, and the entry must hold S.
          EXPECT_EQ(read32(got->data, place + word - got->hdr.sh_addr), S);
          break;
      }
    };
    check(r.target1, P);
    check(r.target2, P + 4);
    // Also checks the opposite direction: no .got appears when TARGET2 is absolute or relative.
    EXPECT_EQ(got != nullptr, r.target2 == GOT);
  }
}

}  // namespace

namespace {

// --fix-v4bx turns BX Rm into MOV pc, Rm with the same condition; the
// program still runs.
TEST(ArmStatic, FixV4bxRewritesBx) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  harness::Temp_dir dir;
  // adr puts the address of label 1 in r3 and bx r3 jumps over the bxne to the exit code. The
  // .reloc lines mark the two BX instructions at offsets 4 and 8.
  std::string obj = harness::compile(
      dir, "bx.c",
      "__asm__(\".text\\n.globl _start\\n_start: adr r3, 1f\\n bx r3\\n bxne lr\\n"
      "1: mov r0, #5\\n mov r7, #1\\n svc #0\\n"
      ".reloc _start+4, R_ARM_V4BX, 0\\n.reloc _start+8, R_ARM_V4BX, 0\\n\");\n");
  ASSERT_FALSE(obj.empty());
  // The relocations are present in both links, so the first pass shows that they change nothing
  // without the option.
  for (bool fix : {false, true}) {
    SCOPED_TRACE(fix ? "--fix-v4bx" : "no fix");
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("bx"), obj};
    if (fix) args.push_back("--fix-v4bx");
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("bx"));
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    // 0xe12fff13 is bx r3 and 0xe1a0f003 is mov pc, r3: the register stays in the low four bits.
    EXPECT_EQ(read32(text->data, 4), fix ? 0xe1a0f003u : 0xe12fff13u);
    // The condition in the top four bits must survive: bxne lr, 0x112fff1e, becomes movne pc, lr,
    // 0x11a0f00e.
    EXPECT_EQ(read32(text->data, 8), fix ? 0x11a0f00eu : 0x112fff1eu);
    // Either form of the jump must reach the exit call, which passes 5.
    EXPECT_EQ(harness::run_arm({dir.file("bx")}).status, 5);
  }
}

}  // namespace

namespace {

// A program using 64-bit division, linked with our run-time library: the
// unwinder that comes in with the helpers refers to the hidden bounds of
// the exception-index table, which need neither a dynamic symbol nor a
// dynamic relocation.
TEST(ArmDynamic, HiddenRuntimeReferencesStayInTheLink) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // Found relative to the directory of the tools under test. A tree without both archives skips
  // the test.
  std::string rt = harness::bin_dir() + "/../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  if (!harness::file_exists(rt + "libhalc.a") || !harness::file_exists(rt + "libhalc_eh.a"))
    GTEST_SKIP() << "no run-time library built";
  // The operands depend on argc and atoll, so the compiler can't work out the quotient and has to
  // call the 64-bit division helper. Run without arguments, b is 1+6=7.
  const char* source =
      "#include <stdio.h>\n#include <stdlib.h>\n"
      "int main(int argc, char** argv) {\n"
      "  long long a = atoll(argc > 1 ? argv[1] : \"123456789012\"), b = argc + 6;\n"
      "  printf(\"%lld %lld\\n\", a / b, a % b); return 0; }\n";
  std::string L = harness::arm_libdir();
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "PIE" : "executable");
    harness::Temp_dir dir;
    std::string obj =
        harness::compile(dir, "div.c", source, Target::arm, {pie ? "-fPIE" : "-fno-pic"});
    ASSERT_FALSE(obj.empty());
    std::vector<std::string> args = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                     "-o", dir.file("prog")};
    if (pie) args.push_back("-pie");
    // The run-time archives follow the object and -lc, whose references they resolve, and crtn.o
    // stays last.
    for (const std::string& a : {L + (pie ? "/Scrt1.o" : "/crt1.o"), L + "/crti.o", obj,
                                 "-L" + L, std::string("-lc"), rt + "libhalc.a",
                                 rt + "libhalc_eh.a", L + "/crtn.o"})
      args.push_back(a);
    harness::Run_result link = harness::run(args);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Run_result run = harness::run_arm({dir.file("prog")});
    // 7 * 17636684144 = 123456789008, which leaves a remainder of 4.
    EXPECT_EQ(run.out, "17636684144 4\n") << run.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(elf.error(), "");
    // The symbol must be in the output's symbol table; otherwise the checks for its absence below
    // would pass without testing anything.
    ASSERT_NE(elf.symbol("__exidx_start"), std::nullopt);
    std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
    // Starts at 1 because entry 0 of an ELF symbol table is the reserved null symbol, which has
    // local binding and would fail the check.
    for (size_t i = 1; i < dynsyms.size(); ++i) {
      EXPECT_NE(dynsyms[i].bind(), elf::STB_LOCAL) << dynsyms[i].name;
      EXPECT_EQ(dynsyms[i].name.find("__exidx_"), std::string::npos);
    }
    // Looks through the relocations of each REL section for the index bounds, since their
    // addresses are fixed when the link is done.
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].hdr.sh_type == elf::SHT_REL)
        for (const harness::Elf_reloc& rel : elf.relocs(i))
          EXPECT_EQ(rel.symbol.find("__exidx_"), std::string::npos) << rel.symbol;
  }
}

}  // namespace

namespace {

// Copies of the C library's optind (4-aligned) and then opterr (8-aligned):
// the copy block's alignment is its section's before addresses are chosen,
// so every section and each copy sits on its alignment.
TEST(ArmDynamic, CopiedSymbolsKeepTheirAlignment) {
  if (!can_run()) GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  // first and second refer to the variables in that order, so the 4-byte copy of optind is asked
  // for before that of opterr. If optind sits at offset 0 of the block, the next free offset is 4,
  // and opterr must move up to 8.
  const char* source =
      "#include <unistd.h>\n"
      "int first(void) { return optind; }\n"
      "int second(void) { return opterr; }\n"
      "int main(void) { return first() * 10 + second(); }\n";
  const Program_row row = {"copies", {}, {{"opt.c", source, Target::arm, {}}}, {}, "", 11};
  harness::Temp_dir dir;
  harness::Run_result link = link_row(dir, row);
  ASSERT_EQ(link.status, 0) << link.err;
  // optind and opterr both start as 1 in the C library, so main returns 1*10+1=11. A copy read
  // from the wrong address would most likely change one of the digits.
  EXPECT_EQ(harness::run_arm({dir.file("prog")}).status, 11);
  harness::Mini_elf elf = harness::Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(elf.error(), "");
  // Alignments of 0 and 1 both mean no constraint, and skipping them also avoids a division by
  // zero.
  for (const harness::Elf_section& sec : elf.sections())
    if (sec.hdr.sh_addralign > 1) EXPECT_EQ(sec.hdr.sh_addr % sec.hdr.sh_addralign, 0u) << sec.name;
  auto opterr = elf.symbol("opterr", true);
  ASSERT_TRUE(opterr.has_value());
  // Checks the copy's own address as well, because an aligned section could still hold a misplaced
  // symbol.
  EXPECT_EQ(opterr->sym.st_value % 8, 0u);
}

}  // namespace
