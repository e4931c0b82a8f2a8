// Dynamic S/390 64-bit programs against the s390x C library, run under
// qemu-s390x: absolute and position-independent executables, lazy and
// immediate binding, a shared library of ours with thread-local data in
// the general- and local-dynamic models used from executables through
// initial-exec and general-dynamic (rewritten to initial-exec) accesses,
// a copy relocation and a callback; IFUNC symbols through IRELATIVE; and
// the layout of .plt, .got, .hash and the dynamic relocation tags.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

// Compiles C programs held as strings, links them with jex.vantor, and judges the result twice: by
// reading the output's sections, relocations and segments, and by running it and comparing its
// exit status and printed text. Executables go through link_program, which adds the C library's
// startup objects, and then through run_prog; the shared libraries are linked by direct
// harness::run calls and must exist before the programs that name them as inputs. Without clang or
// the target C library a test is skipped whole, while without the emulator the link and layout
// checks still count and just the run is left out. The sysroot below supplies headers, link inputs
// and the emulator's library prefix alike.
const char sysroot[] = "/usr/s390x-linux-gnu";

// crt1.o stands for the whole C library installation: link_program needs it by that path, so its
// absence means no executable here could be linked.
bool can_link() {
  return harness::have_clang() && harness::file_exists(std::string(sysroot) + "/lib/crt1.o");
}
// Starts the emulator on every call and takes exit status 0 as proof that it works. Callers ask
// after their layout checks, so a machine without it still tests the linker's output.
bool have_qemu() { return harness::run({"qemu-s390x", "-version"}).status == 0; }

// The initialized pointer pf puts printf's address in data, so printf is reached through a
// relocated word as well as by a direct call. The thread-local x and y have nonzero initial values
// of different sizes, so a wrong offset or a missing initialization image changes the second line.
// main returns errno, which turns a leftover error into a nonzero exit status.
const char hello_c[] =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "#include <string.h>\n"
    "#include <errno.h>\n"
    "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
    "int (*pf)(const char*, ...) = printf;\n"
    "__thread long x = 1;\n"
    "__thread char y = 2;\n"
    "int main(void) {\n"
    "  int v[] = {3, 1, 2};\n"
    "  qsort(v, 3, sizeof v[0], cmp);\n"
    "  pf(\"sorted %d %d %d\\n\", v[0], v[1], v[2]);\n"
    "  errno = 0;\n"
    "  printf(\"hello %s %ld %d %zu\\n\", \"world\", x, y, strlen(\"abc\"));\n"
    "  return errno;\n"
    "}\n";

// lib_data is read inside the library by both lib_call and lib_name, which shows whether library
// and executable agree on one copy of it. lib_counter adds a thread-local the executable can also
// name to one that is private to this object.
const char lib_c[] =
    "#include <stdio.h>\n"
    "__thread int lib_tls = 5;\n"
    "static __thread int lib_local = 7;\n"
    "int lib_data = 40;\n"
    "int lib_counter(int d) { lib_local += d; return lib_tls + lib_local; }\n"
    "int lib_call(int (*f)(int), int v) { return f(v) + lib_data; }\n"
    "const char* lib_name(void) {\n"
    "  static char buf[32]; snprintf(buf, sizeof buf, \"lib%d\", lib_data); return buf;\n"
    "}\n";

// Both imported variables are written before the library is called, so the printed values depend
// on the library seeing the executable's writes. The order in which printf's arguments are
// evaluated does not matter: lib_counter changes only lib_local, which the other two calls do not
// read.
const char use_c[] =
    "#include <stdio.h>\n"
    "extern __thread int lib_tls;\n"
    "extern int lib_data;\n"
    "int lib_counter(int);\n"
    "int lib_call(int (*)(int), int);\n"
    "const char* lib_name(void);\n"
    "static int sq(int x) { return x * x; }\n"
    "int main(void) {\n"
    "  lib_tls += 1;\n"
    "  lib_data += 2;\n"
    "  printf(\"%d %d %s\\n\", lib_counter(3), lib_call(sq, 4), lib_name());\n"
    "  return 0;\n"
    "}\n";

// The model is the compiler's code-generation switch, such as -fPIE. It has to suit the kind of
// output that the caller then asks link_program for.
std::vector<std::string> flags(const char* model) {
  return {"-O2", model, "-isystem", std::string(sysroot) + "/include"};
}

// Links in the order a C program needs: startup object, crti.o, the caller's inputs, the C
// library, crtn.o. crti.o and crtn.o hold the opening and closing pieces of .init and .fini, so
// everything else must stand between them. The extra options come ahead of all input files.
harness::Run_result link_program(const harness::Temp_dir& dir, bool pie,
                                 std::vector<std::string> extra,
                                 const std::vector<std::string>& inputs, const std::string& out) {
  const std::string lib = std::string(sysroot) + "/lib/";
  std::vector<std::string> args = {"jex.vantor", "--dynamic-linker=/lib/ld64.so.1", "-o", out};
  // The -pie option and the choice of Scrt1.o further down go together, since crt1.o is meant for
  // executables at a fixed address.
  if (pie) args.push_back("-pie");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(lib + (pie ? "Scrt1.o" : "crt1.o"));
  args.push_back(lib + "crti.o");
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.push_back("-L" + lib);
  args.push_back("-lc");
  args.push_back(lib + "crtn.o");
  harness::Run_options opts;
  opts.cwd = dir.path();
  return harness::run(args, opts);
}

// The -L prefix lets the emulator find the target's loader and C library under the sysroot, and -E
// sets LD_LIBRARY_PATH for the emulated program, so its loader also searches the temporary
// directory. The timeout keeps a program that hangs from stalling the test.
harness::Run_result run_prog(const harness::Temp_dir& dir, const std::string& prog) {
  harness::Run_options opts;
  opts.timeout = 30;
  opts.cwd = dir.path();
  return harness::run({"qemu-s390x", "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), prog},
                      opts);
}

// The relocations of the output section of that name.
std::vector<harness::Elf_reloc> relocs_of(const harness::Mini_elf& elf, const std::string& name) {
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == name) return elf.relocs(i);
  return {};
}

// Reads a big-endian doubleword at a byte offset, not a word index, and does not check the length;
// callers must know that at + 8 bytes are there.
uint64_t be64(const std::string& data, uint64_t at) {
  return elf::Endian<true>::r64(data.data() + at);
}

TEST(S390Dynamic, ProgramsAgainstTheCLibraryRun) {
  if (!can_link()) GTEST_SKIP() << "no clang or s390x C library";
  struct Case {
    const char* model;
    bool pie;
    std::vector<std::string> extra;
  };
  // An empty extra list means lazy binding. The trace text and the RELRO expectation below both
  // rely on that, so an option unrelated to binding added here would upset them.
  for (const Case& c : {Case{"-fno-pic", false, {}}, Case{"-fno-pic", false, {"-z", "now"}},
                        Case{"-fPIE", true, {}}, Case{"-fPIE", true, {"-z", "now"}}}) {
    SCOPED_TRACE(std::string(c.model) + (c.extra.empty() ? " lazy" : " now"));
    harness::Temp_dir dir;
    std::string obj = harness::compile(dir, "hello.c", hello_c, harness::Target::s390x,
                                       flags(c.model));
    ASSERT_FALSE(obj.empty());
    std::string prog = dir.file("hello");
    harness::Run_result r = link_program(dir, c.pie, c.extra, {obj}, prog);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    EXPECT_EQ(elf.header().e_type, c.pie ? elf::ET_DYN : elf::ET_EXEC);
    // With -z now the GOT is read-only after relocation; lazily bound, the
    // loader writes it as the program runs.
    const harness::Elf_section* got = elf.section(".got");
    ASSERT_NE(got, nullptr);
    // The section has to lie wholly inside one RELRO segment; a GOT that merely overlaps it does
    // not count.
    bool got_in_relro = false;
    for (const elf::Phdr& ph : elf.segments())
      if (ph.p_type == elf::PT_ZOV_RELRO && got->hdr.sh_addr >= ph.p_vaddr &&
          got->hdr.sh_addr + got->hdr.sh_size <= ph.p_vaddr + ph.p_memsz)
        got_in_relro = true;
    EXPECT_EQ(got_in_relro, !c.extra.empty());
    if (!have_qemu()) continue;
    r = run_prog(dir, prog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sorted 1 2 3\nhello world 1 2 3\n");
  }
}

TEST(S390Dynamic, SharedLibraryWithThreadLocalData) {
  if (!can_link()) GTEST_SKIP() << "no clang or s390x C library";
  harness::Temp_dir dir;
  std::string lib_obj = harness::compile(dir, "lib.c", lib_c, harness::Target::s390x,
                                         flags("-fPIC"));
  // A second object with its own local-dynamic access.
  std::string lib_b = harness::compile(
      dir, "lib_b.c", "static __thread int b_local = 2;\nint lib_b(void) { return ++b_local; }\n",
      harness::Target::s390x, flags("-fPIC"));
  ASSERT_FALSE(lib_obj.empty() || lib_b.empty());
  harness::Run_options opts;
  opts.cwd = dir.path();
  // The .hash checks below need --hash-style=sysv, which asks for that table whatever the linker's
  // default is.
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "--hash-style=sysv", "-o", "libt.so", lib_obj, lib_b,
                    "-L" + std::string(sysroot) + "/lib", "-lc"},
                   opts);
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf lib = harness::Mini_elf::load(dir.file("libt.so"));
  ASSERT_TRUE(lib.error().empty()) << lib.error();
  // The 64-bit .hash table has 8-byte words.
  const harness::Elf_section* hash = lib.section(".hash");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->hdr.sh_entsize, 8u);
  const uint64_t nbucket = be64(hash->data, 0), nchain = be64(hash->data, 8);
  // The table is two count words, then nbucket bucket words and nchain chain words. With 3 buckets
  // and 10 chains that makes 15 words, or 120 bytes.
  EXPECT_EQ(hash->hdr.sh_size, (nbucket + nchain + 2) * 8);
  // The thread-local data is reached through module/offset pairs.
  // lib_tls's pair, and one module pair shared by the local-dynamic
  // accesses of both objects.
  int dtpmod = 0, module_pairs = 0;
  for (const harness::Elf_reloc& rel : relocs_of(lib, ".rela.dyn")) {
    // Type 54 is R_390_TLS_DTPMOD, which asks the loader for a module number. The entry for
    // lib_tls names its symbol; the shared one has no name because it means this library itself. A
    // separate pair for each object's local-dynamic access would raise the counts to 3 and 2.
    if (rel.rel.r_type != 54) continue;
    ++dtpmod;
    if (rel.symbol.empty()) ++module_pairs;
  }
  EXPECT_EQ(dtpmod, 2);
  EXPECT_EQ(module_pairs, 1);

  // Executables: absolute code (initial-exec, copy relocation), a PIE, and
  // position-independent code in an executable (general-dynamic rewritten
  // to initial-exec).
  struct Case {
    const char* model;
    bool pie;
  };
  for (const Case& c : {Case{"-fno-pic", false}, Case{"-fPIE", true}, Case{"-fPIC", false}}) {
    SCOPED_TRACE(c.model);
    // The model is part of the source and program names because the three cases share one
    // directory with libt.so, which is linked once and reused.
    std::string obj = harness::compile(dir, std::string("use") + c.model + ".c", use_c,
                                       harness::Target::s390x, flags(c.model));
    ASSERT_FALSE(obj.empty());
    std::string prog = dir.file(std::string("use") + c.model);
    r = link_program(dir, c.pie, {"--hash-style=sysv"}, {obj, dir.file("libt.so")}, prog);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();

    // .plt: PLT0 and one 32-byte entry per imported function; .got: three
    // reserved words (the first the address of .dynamic), one word per
    // entry; .rela.plt's jump slots at words 3, 4, ...
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got = elf.section(".got");
    const harness::Elf_section* dynamic = elf.section(".dynamic");
    ASSERT_TRUE(plt != nullptr && got != nullptr && dynamic != nullptr);
    EXPECT_EQ(plt->hdr.sh_entsize, 32u);
    std::vector<harness::Elf_reloc> slots = relocs_of(elf, ".rela.plt");
    std::vector<uint64_t> jump_slots;
    // Type 11 is R_390_JMP_SLOT. The size check that follows allows one PLT entry per such slot
    // besides PLT0, so an entry without a slot, or a slot without an entry, fails it.
    for (const harness::Elf_reloc& rel : slots)
      if (rel.rel.r_type == 11) jump_slots.push_back(rel.rel.r_offset);
    EXPECT_EQ(plt->hdr.sh_size, 32 * (jump_slots.size() + 1));
    // Slot i must match PLT entry i in order. The first three words take 24 bytes, so slot 0 is at
    // .got + 24 and slot 1 at .got + 32.
    for (size_t i = 0; i < jump_slots.size(); ++i)
      EXPECT_EQ(jump_slots[i], got->hdr.sh_addr + 8 * (3 + i));
    EXPECT_EQ(be64(got->data, 0), dynamic->hdr.sh_addr);
    // PLT0 loads _GLOBAL_OFFSET_TABLE_ PC-relatively; each entry's lazy
    // word points at its own basr.
    const std::string& p = plt->data;
    // 64 bytes are PLT0 and one entry, which guards the fixed-offset reads below.
    ASSERT_GE(p.size(), 64u);
    EXPECT_EQ(p.substr(0, 8), std::string("\xe3\x10\xf0\x38\x00\x24\xc0\x10", 8));
    int32_t larl = static_cast<int32_t>(elf::Endian<true>::r32(p.data() + 8));
    // The larl starts at offset 6, after the six-byte store, and its displacement field at offset
    // 8. The field counts halfwords from the start of the instruction, hence 6 and the factor 2: a
    // field of 0x1000 reaches .plt + 6 + 0x2000. It is signed, and widened before doubling so that
    // the product cannot overflow.
    EXPECT_EQ(plt->hdr.sh_addr + 6 + 2 * int64_t{larl}, got->hdr.sh_addr);
    // Byte 24 is GOT word 3, the first jump slot. It holds the address 14 bytes into the first
    // entry, which itself follows the 32 bytes of PLT0, so an unresolved call jumps through the
    // GOT and lands back in its own entry.
    EXPECT_EQ(be64(got->data, 24), plt->hdr.sh_addr + 32 + 14);
    // The PLT's unwind entry covers it, in the caller's frame.
    char range[64];
    // The text must match the dump's format exactly: 16 zero-padded hex digits on each side, with
    // the end address one past the last PLT byte.
    snprintf(range, sizeof range, "pc=%016llx..%016llx",
             static_cast<unsigned long long>(plt->hdr.sh_addr),
             static_cast<unsigned long long>(plt->hdr.sh_addr + plt->hdr.sh_size));
    harness::Run_result frames = harness::run({"dravo", "--debug-dump=frames", prog});
    EXPECT_NE(frames.out.find(range), std::string::npos) << frames.out;
    EXPECT_NE(frames.out.find("DW_CFA_def_cfa: r15 ofs 160"), std::string::npos);
    // DT_RELASZ covers .rela.dyn alone.
    const harness::Elf_section* rela_dyn = elf.section(".rela.dyn");
    ASSERT_NE(rela_dyn, nullptr);
    // A 64-bit dynamic entry is a tag and a value of 8 bytes each. The 31-bit output differs here:
    // its DT_RELASZ also counts .rela.plt.
    for (size_t at = 0; at + 16 <= dynamic->data.size(); at += 16)
      if (be64(dynamic->data, at) == elf::DT_RELASZ)
        EXPECT_EQ(be64(dynamic->data, at + 8), rela_dyn->hdr.sh_size);

    if (!have_qemu()) continue;
    r = run_prog(dir, prog);
    EXPECT_EQ(r.status, 0) << r.err;
    // lib_counter(3) gives (5 + 1) + (7 + 3) = 16, and lib_call(sq, 4) gives 16 + (40 + 2) = 58.
    // If the library still read its own lib_data instead of the executable's copy, the line would
    // end in 56 and lib40.
    EXPECT_EQ(r.out, "16 58 lib42\n");
  }
}

// A shared library with local-exec thread-local data (a TPOFF relocation
// for the loader) and a call to a hidden function (direct, no PLT entry).
TEST(S390Dynamic, SharedLibraryLocalExecAndHiddenCall) {
  if (!can_link()) GTEST_SKIP() << "no clang or s390x C library";
  harness::Temp_dir dir;
  // -fno-inline keeps hidden_fn a real call; inlined, it would leave the linker no call to
  // resolve. The source includes no header, so the sysroot's include path is not needed.
  std::string lib_obj = harness::compile(
      dir, "lib2.c",
      "__attribute__((tls_model(\"local-exec\"))) __thread int le_var = 9;\n"
      "__attribute__((visibility(\"hidden\"))) int hidden_fn(int x) { return x + le_var; }\n"
      "int exported(int x) { return hidden_fn(x) * 2; }\n",
      harness::Target::s390x, {"-O1", "-fPIC", "-fno-inline"});
  std::string use_obj = harness::compile(
      dir, "use2.c",
      "#include <stdio.h>\nint exported(int);\n"
      "int main(void) { printf(\"%d\\n\", exported(1)); return 0; }\n",
      harness::Target::s390x, flags("-fno-pic"));
  ASSERT_FALSE(lib_obj.empty() || use_obj.empty());
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "-o", "lib2.so", lib_obj}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf lib = harness::Mini_elf::load(dir.file("lib2.so"));
  ASSERT_TRUE(lib.error().empty()) << lib.error();
  std::vector<harness::Elf_reloc> dyn = relocs_of(lib, ".rela.dyn");
  // Exactly one relocation is allowed, so neither the hidden call nor anything else may leave work
  // for the loader. The assertion also guards the dyn[0] reads.
  ASSERT_EQ(dyn.size(), 1u);
  EXPECT_EQ(dyn[0].rel.r_type, 56u);  // R_390_TLS_TPOFF
  EXPECT_EQ(dyn[0].symbol, "le_var");
  EXPECT_TRUE(relocs_of(lib, ".rela.plt").empty());
  std::string prog = dir.file("use2");
  r = link_program(dir, false, {}, {use_obj, dir.file("lib2.so")}, prog);
  ASSERT_EQ(r.status, 0) << r.err;
  if (!have_qemu()) return;
  r = run_prog(dir, prog);
  EXPECT_EQ(r.status, 0) << r.err;
  // (1 + 9) * 2 = 20, which needs the loader to have supplied the right thread-pointer offset for
  // le_var.
  EXPECT_EQ(r.out, "20\n");
}

// IFUNC symbols, global and local, called and taken as pointers in data,
// in dynamic programs: IRELATIVE relocations that the loader applies.
TEST(S390Dynamic, IfuncInDynamicPrograms) {
  if (!can_link()) GTEST_SKIP() << "no clang or s390x C library";
  // The resolver picks impl_b, since the two functions have different addresses, so all four uses
  // must print 22. An address left pointing at the resolver would call resolve_get itself and
  // print something else.
  const char ifunc_c[] =
      "#include <stdio.h>\n"
      "static int impl_a(void) { return 11; }\n"
      "static int impl_b(void) { return 22; }\n"
      "static int (*resolve_get(void))(void) { return impl_a == impl_b ? impl_a : impl_b; }\n"
      "int get(void) __attribute__((ifunc(\"resolve_get\")));\n"
      "int (*get_ptr)(void) = get;\n"
      "static int lget(void) __attribute__((ifunc(\"resolve_get\")));\n"
      "int (*lget_ptr)(void) = lget;\n"
      "int main(void) {\n"
      "  printf(\"%d %d %d %d\\n\", get(), get_ptr(), lget(), lget_ptr());\n"
      "  return 0;\n"
      "}\n";
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "-pie" : "executable");
    harness::Temp_dir dir;
    std::string obj = harness::compile(dir, "ifunc.c", ifunc_c, harness::Target::s390x,
                                       flags(pie ? "-fPIE" : "-fno-pic"));
    ASSERT_FALSE(obj.empty());
    std::string prog = dir.file("ifunc");
    harness::Run_result r = link_program(dir, pie, {}, {obj}, prog);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    // Type 61 is R_390_IRELATIVE. Both sections are searched because the test does not prescribe
    // where the linker puts these relocations. Two is a lower bound, one for each of get and lget;
    // pointers in data may add more.
    int irelative = 0;
    for (const char* name : {".rela.dyn", ".rela.plt"})
      for (const harness::Elf_reloc& rel : relocs_of(elf, name))
        if (rel.rel.r_type == 61) ++irelative;
    EXPECT_GE(irelative, 2);
    if (!have_qemu()) continue;
    r = run_prog(dir, prog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "22 22 22 22\n");
  }
}

}  // namespace
