// MIPS links of the outside compiler's objects: static freestanding
// o32, n32 and n64 programs run under qemu in both byte orders, their high/low pairs and
// small data checked against the symbols; dynamic programs, PIEs and
// libraries of ours against the cross C libraries (PLT, copies, lazy
// stubs, TLS, several GOTs); microMIPS and MIPS16 fields; and the inputs
// the back end refuses with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::Target;

bool have(const char* program) {
  return harness::run({"sh", "-c", std::string("command -v ") + program + " >/dev/null"})
             .status == 0;
}

// A program whose exit status is computed from small data (gp-relative),
// ordinary data, a zeroed array and a word placed after 36 KiB of padding,
// so that its address has a low half of 0x8000 or more and its high half
// must be rounded up.  The start code sets $gp from _gp and exits with
// main's value: 22 + 5 + 11 + 1 + 40 = 79.
const char program[] =
    "int counter = 5;\n"
    "static int table[4] = {1, 2, 3, 4};\n"
    "char pad[0x9000] = {1};\n"
    "int after_pad = 11;\n"
    "struct tail { int words[8]; } tail = {{40}};\n"
    "int zeroed[64];\n"
    "__attribute__((noinline)) int twice(int x) { return x * 2 + table[x & 3]; }\n"
    "int main(void) {\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < 4; ++i) s += twice(i);\n"
    "  zeroed[3] = s;\n"
    "  return zeroed[3] + counter + after_pad + pad[0] + tail.words[0];\n"
    "}\n";

// Start code: $gp from _gp, main's value to the exit system call.
std::string start_code(bool n64, int exit_call) {
  std::string gp = n64 ? " lui $gp, %highest(_gp)\\n daddiu $gp, $gp, %higher(_gp)\\n"
                         " dsll $gp, $gp, 16\\n daddiu $gp, $gp, %hi(_gp)\\n"
                         " dsll $gp, $gp, 16\\n daddiu $gp, $gp, %lo(_gp)\\n"
                       : " lui $gp, %hi(_gp)\\n addiu $gp, $gp, %lo(_gp)\\n";
  return "__asm__(\".text\\n.globl __start\\n.ent __start\\n__start:\\n.set noreorder\\n" + gp +
         " jal main\\n nop\\n move $a0, $v0\\n li $v0, " + std::to_string(exit_call) +
         "\\n syscall\\n.set reorder\\n.end __start\\n\");\n";
}

const std::vector<std::string> static_flags = {"-fno-pic", "-mno-abicalls"};

struct Flavour {
  const char* name;
  Target target;
  const char* triple;  // when the harness has no Target for it
  const char* qemu;
  bool big, n64;
  int exit_call;
  uint32_t abi_flags;  // e_flags & (EF_MIPS_ABI | EF_MIPS_ABI2)
};

class MipsStatic : public testing::TestWithParam<Flavour> {};

TEST_P(MipsStatic, RunsAndPairsHighLowParts) {
  const Flavour& f = GetParam();
  if (!harness::have_clang() || !have(f.qemu)) GTEST_SKIP() << "no clang or " << f.qemu;
  harness::Temp_dir dir;
  std::vector<std::string> flags = static_flags;
  if (f.triple != nullptr) flags.push_back(std::string("--target=") + f.triple);
  std::string obj = harness::compile(dir, "p.c", program + start_code(f.n64, f.exit_call),
                                     f.target, flags);
  ASSERT_FALSE(obj.empty());
  std::string out = dir.file("p");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, obj});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Run_result r = harness::run({f.qemu, out}, {.timeout = 20});
  EXPECT_EQ(r.status, 79) << r.err;

  harness::Mini_elf elf = harness::Mini_elf::load(out);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  EXPECT_EQ(elf.big_endian(), f.big);
  EXPECT_EQ(elf.header().e_machine, elf::EM_MIPS);
  EXPECT_EQ(elf.is64(), f.n64);
  // The ABI mark of the inputs reaches the output.
  EXPECT_EQ(elf.header().e_flags & (elf::EF_MIPS_ABI | elf::EF_MIPS_ABI2), f.abi_flags);
  auto entry = elf.symbol("__start");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(elf.header().e_entry, entry->sym.st_value);
  // _gp sits 0x7ff0 into the small data.
  auto gp = elf.symbol("_gp");
  const harness::Elf_section* sdata = elf.section(".sdata");
  ASSERT_TRUE(gp.has_value());
  ASSERT_NE(sdata, nullptr);
  EXPECT_EQ(gp->sym.st_value, sdata->hdr.sh_addr + 0x7ff0);
  auto tail = elf.symbol("tail");
  ASSERT_TRUE(tail.has_value());
  EXPECT_GE(tail->sym.st_value & 0xffff, 0x8000u) << "the fixture lost its negative low half";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsStatic,
                         testing::Values(
                             Flavour{"o32_big", Target::mips, nullptr, "qemu-mips", true, false,
                                     4001, elf::EF_MIPS_ABI_O32},
                             Flavour{"o32_little", Target::mipsel, nullptr, "qemu-mipsel", false,
                                     false, 4001, elf::EF_MIPS_ABI_O32},
                             Flavour{"n32_little", Target::mips64el_n32, nullptr,
                                     "qemu-mipsn32el", false, false, 6058, elf::EF_MIPS_ABI2},
                             Flavour{"n32_big", Target::mips64el_n32, "mips64-linux-gnuabin32",
                                     "qemu-mipsn32", true, false, 6058, elf::EF_MIPS_ABI2},
                             Flavour{"n64_little", Target::mips64el, nullptr, "qemu-mips64el",
                                     false, true, 5058, 0},
                             Flavour{"n64_big", Target::mips64el, "mips64-linux-gnuabi64",
                                     "qemu-mips64", true, true, 5058, 0}),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

// -r of two objects whose .rodata and .sdata pieces land after 36 KiB and
// a word of the first's: the second's high/low pair against its section
// symbol must carry the displacement rounded into the high half, and its
// gp-relative reference the small-data displacement.  The relocatable
// output, linked on, runs like the direct link; so does --emit-relocs.
// 3 + 4 + 1 + 50 + 7 = 65.
const char part_a[] =
    "static int first[3] = {1, 2, 3};\n"
    "const char big_table[0x9000] = {4};\n"
    "static volatile int small_a = 1;\n"
    "int get_first(int i) { return first[i] + big_table[0] + small_a; }\n";
const char part_b[] =
    "static int second[5] = {10, 20, 30, 40, 50};\n"
    "static volatile int small_b = 7;\n"
    "int get_first(int);\n"
    "__attribute__((noinline)) int get_second(int i) { return second[i] + small_b; }\n"
    "int main(void) { return get_first(2) + get_second(4); }\n";

class MipsRelocatable : public testing::TestWithParam<Flavour> {};

TEST_P(MipsRelocatable, SectionSymbolPairsAndEmitRelocs) {
  const Flavour& f = GetParam();
  if (!harness::have_clang() || !have(f.qemu)) GTEST_SKIP() << "no clang or " << f.qemu;
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "a.c", part_a, f.target, static_flags);
  std::string b = harness::compile(dir, "b.c", part_b + start_code(false, 4001), f.target,
                                   static_flags);
  ASSERT_FALSE(a.empty() || b.empty());
  std::string r = dir.file("r.o");
  harness::Run_result link = harness::run({"jex.vantor", "-r", "-o", r, a, b});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Mini_elf rel = harness::Mini_elf::load(r);
  ASSERT_TRUE(rel.error().empty()) << rel.error();
  EXPECT_FALSE(rel.symbol("_gp").has_value() && rel.symbol("_gp")->sym.st_shndx != 0)
      << "-r defined _gp";
  // The second HI16 against .rodata (b's) has the rounded displacement.
  const harness::Elf_section* text = rel.section(".text");
  ASSERT_NE(text, nullptr);
  int seen = 0;
  for (const harness::Elf_reloc& x : rel.relocs_for(".text")) {
    if (x.rel.r_type != elf::R_MIPS_HI16 || x.symbol != ".rodata") continue;
    if (++seen != 2) continue;
    uint32_t insn = f.big ? elf::Endian<true>::r32(text->data.data() + x.rel.r_offset)
                          : elf::Endian<false>::r32(text->data.data() + x.rel.r_offset);
    EXPECT_EQ(insn >> 26, 0x0fu) << "the displacement spilled into the opcode";
    EXPECT_EQ(insn & 0xffff, 1u) << "0x900c must round to a high half of 1";
  }
  EXPECT_EQ(seen, 2);
  for (const char* mode : {"", "--emit-relocs"}) {
    std::string out = dir.file("prog");
    std::vector<std::string> argv = {"jex.vantor", "-static", "-o", out};
    if (*mode != 0) {
      argv.push_back(mode);
      argv.push_back(a);
      argv.push_back(b);
    } else {
      argv.push_back(r);
    }
    harness::Run_result l = harness::run(argv);
    ASSERT_EQ(l.status, 0) << mode << l.err;
    harness::Run_result run = harness::run({f.qemu, out}, {.timeout = 20});
    EXPECT_EQ(run.status, 65) << mode << run.err;
    if (*mode != 0) {
      harness::Mini_elf e = harness::Mini_elf::load(out);
      EXPECT_FALSE(e.relocs_for(".text").empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsRelocatable,
                         testing::Values(Flavour{"o32_big", Target::mips, nullptr, "qemu-mips",
                                                 true, false, 4001, elf::EF_MIPS_ABI_O32},
                                         Flavour{"o32_little", Target::mipsel, nullptr,
                                                 "qemu-mipsel", false, false, 4001,
                                                 elf::EF_MIPS_ABI_O32}),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

// A 64-bit relocation record as written: the symbol word, then the
// special symbol and three types, the first type last.
struct Mips64_record {
  uint64_t offset;
  uint32_t sym;
  unsigned types[3];
  int64_t addend;
};

std::vector<Mips64_record> mips64_records(const harness::Mini_elf& elf, const char* name) {
  std::vector<Mips64_record> out;
  const harness::Elf_section* s = elf.section(name);
  if (s == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(s->data.data());
  const bool big = elf.big_endian();
  auto r64 = [big](const unsigned char* q) {
    return big ? elf::Endian<true>::r64(q) : elf::Endian<false>::r64(q);
  };
  auto r32 = [big](const unsigned char* q) {
    return big ? elf::Endian<true>::r32(q) : elf::Endian<false>::r32(q);
  };
  const bool rela = s->hdr.sh_type == elf::SHT_RELA;
  const size_t entsize = rela ? 24 : 16;
  for (size_t at = 0; at + entsize <= s->data.size(); at += entsize)
    out.push_back({r64(p + at), r32(p + at + 8), {p[at + 15], p[at + 14], p[at + 13]},
                   rela ? static_cast<int64_t>(r64(p + at + 16)) : 0});
  return out;
}

// n64: -r of non-PIC objects (section-symbol addends rebased in RELA
// records) linked on statically, and of PIC objects (whose $gp set-up
// records chain three types) linked on against the C library; both also
// with --emit-relocs.  Every written record keeps its three types and
// names its symbol by the record's own symbol word.
TEST(MipsRelocatable64, ThreeTypeRecordsKeptAndRun) {
  const std::string sysroot = "/usr/mips64el-linux-gnuabi64";
  const std::string L = sysroot + "/lib";
  if (!harness::have_clang() || !have("qemu-mips64el")) GTEST_SKIP() << "no clang or qemu";
  harness::Temp_dir dir;
  struct Case {
    const char* model;
    bool dynamic;
    bool big;  // big-endian (no C library here: static only)
  } cases[] = {{"-fno-pic", false, false}, {"-fPIC", true, false}, {"-fno-pic", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.big ? " big" : ""));
    if (c.dynamic && !harness::file_exists(L + "/crt1.o")) continue;
    if (c.big && !have("qemu-mips64")) continue;
    std::vector<std::string> flags = {c.model};
    if (!c.dynamic) flags.push_back("-mno-abicalls");
    if (c.big) flags.push_back("--target=mips64-linux-gnuabi64");
    std::string b_src = std::string(part_b) + (c.dynamic ? "" : start_code(true, 5058));
    const std::string tag = std::string(c.model) + (c.big ? "_big" : "");
    std::string a = harness::compile(dir, "a" + tag + ".c", part_a, Target::mips64el, flags);
    std::string b = harness::compile(dir, "b" + tag + ".c", b_src, Target::mips64el, flags);
    ASSERT_FALSE(a.empty() || b.empty());
    std::string r = dir.file("r" + tag + ".o");
    harness::Run_result link = harness::run({"jex.vantor", "-r", "-o", r, a, b});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf rel = harness::Mini_elf::load(r);
    ASSERT_TRUE(rel.error().empty()) << rel.error();
    std::vector<harness::Elf_symbol> syms = rel.symbols();
    std::vector<Mips64_record> records = mips64_records(rel, ".rela.text");
    ASSERT_FALSE(records.empty());
    int chains = 0, rodata = 0;
    for (const Mips64_record& x : records) {
      ASSERT_LT(x.sym, syms.size());
      ASSERT_NE(x.types[0], 0u);
      if (x.types[0] == elf::R_MIPS_GPREL16 && x.types[1] == elf::R_MIPS_SUB &&
          (x.types[2] == elf::R_MIPS_HI16 || x.types[2] == elf::R_MIPS_LO16)) {
        const std::string& name = syms[x.sym].name;
        EXPECT_TRUE(name == "main" || name == "get_first" || name == "get_second") << name;
        ++chains;
      }
      const harness::Elf_symbol& sym = syms[x.sym];
      rodata += sym.type() == elf::STT_SECTION && sym.sym.st_shndx < rel.sections().size() &&
                rel.sections()[sym.sym.st_shndx].name == ".rodata";
    }
    if (c.dynamic)
      EXPECT_EQ(chains, 6) << "three functions' $gp set-up, high and low";
    else
      EXPECT_GT(rodata, 0);
    for (const char* mode : {"-r", "--emit-relocs"}) {
      std::string prog = dir.file("prog" + tag + mode);
      std::vector<std::string> argv = {"jex.vantor", "-o", prog};
      if (c.dynamic)
        argv.insert(argv.end(), {"--dynamic-linker", "/lib64/ld.so.1", L + "/crt1.o",
                                 L + "/crti.o"});
      else
        argv.push_back("-static");
      if (std::string(mode) == "-r") {
        argv.push_back(r);
      } else {
        argv.insert(argv.end(), {mode, a, b});
      }
      if (c.dynamic) argv.insert(argv.end(), {"-L" + L, "-lc", L + "/crtn.o"});
      harness::Run_result l = harness::run(argv);
      ASSERT_EQ(l.status, 0) << mode << l.err;
      std::vector<std::string> run = {c.big ? "qemu-mips64" : "qemu-mips64el", prog};
      if (c.dynamic) run.insert(run.begin() + 1, {"-L", sysroot});
      harness::Run_result result = harness::run(run, {.timeout = 20});
      EXPECT_EQ(result.status, 65) << mode << result.err;
    }
    // The kept records of a linked output point at output addresses.
    harness::Mini_elf linked =
        harness::Mini_elf::load(dir.file("prog" + tag + "--emit-relocs"));
    const harness::Elf_section* text = linked.section(".text");
    ASSERT_NE(text, nullptr);
    std::vector<Mips64_record> kept = mips64_records(linked, ".rela.text");
    EXPECT_FALSE(kept.empty());
    for (const Mips64_record& x : kept) {
      EXPECT_GE(x.offset, text->hdr.sh_addr);
      EXPECT_LT(x.offset, text->hdr.sh_addr + text->hdr.sh_size);
      EXPECT_LT(x.sym, linked.symbols().size());
    }
  }
}

// Position-independent code in a static link, run: n32 code, whose $gp
// set-up chains three records at one place, and microMIPS code in both
// byte orders, whose GOT16/LO16 pages, CALL16 words and _gp_disp pairs
// have microMIPS fields and whose functions are entered through $25 with
// the mode bit, static ones too (whose address is taken).  The start code
// loads $25 as a PIC function expects.  6 + 3 + 7 + 3 + 47 + 0 + 0 = 66.
TEST(MipsPicStatic, N32AndMicromipsGotCodeRuns) {
  const char source[] =
      "static int table[4] = {5, 6, 7, 8};\n"
      "int counter = 3;\n"
      "__attribute__((noinline)) int pick(int i) { return table[i & 3] + counter; }\n"
      "__attribute__((noinline)) int sw(int x) { switch (x) { case 0: return 11;"
      " case 1: return 22; case 2: return 35; case 3: return 47; case 4: return 51;"
      " case 5: return 63; default: return 0; } }\n"
      "static __attribute__((noinline)) int add1(int x) { return x + 1; }\n"
      "int (*volatile fp)(int) = add1;\n"
      "int main(void) { int (*volatile q)(int) = add1; return pick(1) + pick(2) + sw(3) +"
      " fp(-1) + q(-1); }\n";
  struct Row {
    const char* name;
    Target target;
    const char* flag;
    std::vector<std::string> qemu;
    int exit_call;
  } rows[] = {
      {"n32", Target::mips64el_n32, "-mabi=n32", {"qemu-mipsn32el"}, 6058},
      {"micromips_little", Target::mipsel, "-mmicromips", {"qemu-mipsel", "-cpu", "M14Kc"}, 4001},
      {"micromips_big", Target::mips, "-mmicromips", {"qemu-mips", "-cpu", "M14Kc"}, 4001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!harness::have_clang() || !have(row.qemu[0].c_str())) GTEST_SKIP() << "no clang or qemu";
    harness::Temp_dir dir;
    const std::string mode = std::string(row.flag) == "-mmicromips" ? ".set micromips\\n" : "";
    const std::string start =
        "int main(void);\n"
        "void exit_with(int v) { __asm__ volatile(\"move $4, %0\\n li $2, " +
        std::to_string(row.exit_call) +
        "\\n syscall\" :: \"r\"(v) : \"$2\", \"$4\"); }\n"
        "void real_start(void) { exit_with(main()); }\n"
        "__asm__(\".text\\n.globl __start\\n" + mode +
        ".ent __start\\n__start:\\n.set noreorder\\n lui $25, %hi(real_start)\\n"
        " addiu $25, $25, %lo(real_start)\\n jr $25\\n nop\\n.set reorder\\n.end __start\\n\");\n";
    std::vector<std::string> flags = {"-fPIC", row.flag};
    std::string a = harness::compile(dir, "start.c", start, row.target, flags);
    std::string b = harness::compile(dir, "prog.c", source, row.target, flags);
    ASSERT_FALSE(a.empty() || b.empty());
    std::string out = dir.file("prog");
    harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, a, b});
    ASSERT_EQ(link.status, 0) << link.err;
    std::vector<std::string> run = row.qemu;
    run.push_back(out);
    harness::Run_result r = harness::run(run, {.timeout = 20});
    EXPECT_EQ(r.status, 66) << r.err;
  }
}

// Data fields: an n64 gp-relative doubleword (the chain GPREL32, R_MIPS_64)
// holds the symbol's distance from _gp, sign-extended; a big-endian
// R_MIPS_16 fills its own halfword and leaves the next one alone.
TEST(MipsDataFields, GpDoublewordAndHalfword) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string words = harness::compile(
      dir, "gpw.c",
      "__asm__(\".data\\n.globl words\\nwords:\\n.gpdword before\\n.gpdword after\\n\");\n"
      "int before = 1;\nchar gap[0x9000] = {1};\nint after = 2;\nvoid __start(void) {}\n",
      Target::mips64el, static_flags);
  std::string halves = harness::compile(
      dir, "half.c",
      "__asm__(\".data\\n.globl halves\\nhalves:\\n.2byte 0x5555\\n.2byte small_abs\\n"
      ".2byte 0x6666\\n\");\nvoid __start(void) {}\n",
      Target::mips, static_flags);
  std::string abs = harness::compile(
      dir, "abs.c", "__asm__(\".globl small_abs\\n.set small_abs, 0x1234\\n\");\n", Target::mips,
      static_flags);
  ASSERT_FALSE(words.empty() || halves.empty() || abs.empty());
  std::string out = dir.file("words");
  harness::Run_result r = harness::run({"jex.vantor", "-static", "-o", out, words});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  auto at = [](const harness::Mini_elf& e, uint64_t address) -> const unsigned char* {
    for (const harness::Elf_section& sec : e.sections())
      if (sec.hdr.sh_addr <= address && address < sec.hdr.sh_addr + sec.data.size() &&
          sec.hdr.sh_type == elf::SHT_PROGBITS)
        return reinterpret_cast<const unsigned char*>(sec.data.data()) +
               (address - sec.hdr.sh_addr);
    return nullptr;
  };
  auto w = elf.symbol("words"), before = elf.symbol("before"), after = elf.symbol("after"),
       gp = elf.symbol("_gp");
  ASSERT_TRUE(w && before && after && gp);
  const unsigned char* p = at(elf, w->sym.st_value);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(elf::Endian<false>::r64(p), before->sym.st_value - gp->sym.st_value);
  EXPECT_EQ(elf::Endian<false>::r64(p + 8), after->sym.st_value - gp->sym.st_value);
  EXPECT_LT(static_cast<int64_t>(before->sym.st_value - gp->sym.st_value), 0)
      << "the fixture lost its negative distance";

  out = dir.file("halves");
  r = harness::run({"jex.vantor", "-static", "-o", out, halves, abs});
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf be = harness::Mini_elf::load(out);
  auto h = be.symbol("halves");
  ASSERT_TRUE(h.has_value());
  p = at(be, h->sym.st_value);
  ASSERT_NE(p, nullptr);
  const unsigned char expected[] = {0x55, 0x55, 0x12, 0x34, 0x66, 0x66};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 6),
            std::string(reinterpret_cast<const char*>(expected), 6));
}

// Non-PIC start code may set $gp from __zov_local_gp, which the link
// gives the value of its gp without exporting it: the program runs as with
// _gp.
TEST(MipsStatic, LocalGpSymbol) {
  if (!harness::have_clang() || !have("qemu-mipsel")) GTEST_SKIP() << "no clang or qemu";
  harness::Temp_dir dir;
  std::string start = start_code(false, 4001);
  for (size_t at; (at = start.find("(_gp)")) != std::string::npos;)
    start.replace(at, 5, "(__zov_local_gp)");
  std::string obj = harness::compile(dir, "p.c", program + start, Target::mipsel, static_flags);
  ASSERT_FALSE(obj.empty());
  std::string out = dir.file("p");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, obj});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Run_result r = harness::run({"qemu-mipsel", out}, {.timeout = 20});
  EXPECT_EQ(r.status, 79) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  auto local_gp = elf.symbol("__zov_local_gp");
  EXPECT_TRUE(!local_gp.has_value() || local_gp->bind() == elf::STB_LOCAL);
}

// Jumps between the modes: plain start code's jal to a microMIPS main
// and main's jal back to a plain function become JALX (the microMIPS one
// with a word address), in both byte orders: 2 * 20 + 3 = 43.
TEST(MipsMicromips, JumpsBetweenModesBecomeJalx) {
  const char micromips_main[] =
      "__asm__(\".text\\n.set micromips\\n.globl main\\n.ent main\\nmain:\\n.set noreorder\\n"
      " addiu $sp, $sp, -32\\n sw $ra, 28($sp)\\n li $a0, 20\\n jal plain_twice\\n nop\\n"
      " addiu $v0, $v0, 3\\n lw $ra, 28($sp)\\n jr $ra\\n addiu $sp, $sp, 32\\n"
      ".set reorder\\n.end main\\n\");\nint small_data = 1;\n";
  const std::string plain = "int plain_twice(int x) { return 2 * x; }\n" + start_code(false, 4001);
  struct Row {
    Target target;
    const char* qemu;
  } rows[] = {{Target::mipsel, "qemu-mipsel"}, {Target::mips, "qemu-mips"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.qemu);
    if (!harness::have_clang() || !have(row.qemu)) GTEST_SKIP() << "no clang or " << row.qemu;
    harness::Temp_dir dir;
    std::vector<std::string> flags = static_flags;
    flags.push_back("-mmicromips");
    std::string a = harness::compile(dir, "plain.c", plain, row.target, static_flags);
    std::string b = harness::compile(dir, "mm.c", micromips_main, row.target, flags);
    ASSERT_FALSE(a.empty() || b.empty());
    std::string out = dir.file("mix");
    harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, a, b});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Run_result r = harness::run({row.qemu, "-cpu", "M14Kc", out}, {.timeout = 20});
    EXPECT_EQ(r.status, 43) << r.err;
  }
}

// Objects with different floating-point ABIs and ISA levels give one
// .MIPS.abiflags record and one .reginfo, each under its own program
// header: the record takes the wider FP ABI of two compatible ones and the
// higher ISA, .reginfo the OR of the masks and _gp; the program still runs.
// An FP ABI that does not mix is a warning; --gc-sections drops .reginfo.
// The ABI version byte of e_ident: 1 for an executable of non-PIC code
// that may copy shared data, 3 for a 64-bit floating-point ABI, else 0.
TEST(MipsAbiRecords, AbiVersionByte) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  const char* source = "double d = 1.5;\nint _start(void) { return (int)(d * 2); }\n";
  std::string fp32 = harness::compile(dir, "fp32.c", source, Target::mips, {"-mips32r2", "-fno-pic"});
  std::string fp64 =
      harness::compile(dir, "fp64.c", source, Target::mips, {"-mips32r2", "-mfp64", "-fno-pic"});
  std::string pic = harness::compile(dir, "pic.c", source, Target::mips, {"-mips32r2", "-fPIC"});
  ASSERT_FALSE(fp32.empty() || fp64.empty() || pic.empty());
  struct Row {
    const char* name;
    std::vector<std::string> args;
    unsigned version;
  } rows[] = {
      {"non-PIC executable", {"-static", fp32}, 1},
      {"the same without copy relocations", {"-static", "-z", "nocopyreloc", fp32}, 0},
      {"FP64 executable", {"-static", fp64}, 3},
      {"shared object", {"-shared", pic}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"jex.vantor", "-o", dir.file("out")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    harness::Run_result r = harness::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("out"));
    ASSERT_EQ(elf.error(), "");
    EXPECT_EQ(elf.header().e_ident[elf::EI_ABIVERSION], row.version);
  }
}

TEST(MipsAbiRecords, OneMergedRecordOfEach) {
  struct Order {
    Target target;
    const char* qemu;
    bool big;
  } orders[] = {{Target::mips, "qemu-mips", true}, {Target::mipsel, "qemu-mipsel", false}};
  for (const Order& o : orders) {
    SCOPED_TRACE(o.big ? "big" : "little");
    if (!harness::have_clang() || !have(o.qemu)) GTEST_SKIP() << "no clang or " << o.qemu;
    harness::Temp_dir dir;
    auto word = [&](const std::string& data, size_t at) -> uint32_t {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
      return o.big ? elf::Endian<true>::r32(p) : elf::Endian<false>::r32(p);
    };
    std::vector<std::string> r2 = static_flags, r1 = static_flags, soft = static_flags;
    r2.insert(r2.end(), {"-mips32r2", "-mfpxx"});
    r1.insert(r1.end(), {"-mips32", "-mfp32"});
    soft.push_back("-msoft-float");
    std::string a = harness::compile(dir, "a.c", program + start_code(false, 4001), o.target, r2);
    std::string b = harness::compile(
        dir, "b.c", "double scale(double x) { return x * 3.0; }\nint unused_b(void) { return 3; }\n",
        o.target, r1);
    std::string c = harness::compile(dir, "c.c", "int soft(int x) { return x + 1; }\n", o.target, soft);
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    uint32_t masks[5] = {};
    for (const std::string& in : {a, b}) {
      harness::Mini_elf e = harness::Mini_elf::load(in);
      const harness::Elf_section* ri = e.section(".reginfo");
      ASSERT_NE(ri, nullptr) << in;
      for (unsigned m = 0; m < 5; ++m) masks[m] |= word(ri->data, 4 * m);
    }
    std::string out = dir.file("p");
    harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, a, b});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err.find("FP ABI"), std::string::npos) << link.err;
    EXPECT_EQ(harness::run({o.qemu, out}, {.timeout = 20}).status, 79);

    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    auto one = [&](uint32_t sh_type, uint32_t p_type) -> const harness::Elf_section* {
      const harness::Elf_section* found = nullptr;
      for (const harness::Elf_section& s : elf.sections())
        if (s.hdr.sh_type == sh_type) {
          EXPECT_EQ(found, nullptr) << "a second section of type " << sh_type;
          found = &s;
        }
      if (found == nullptr) return nullptr;
      EXPECT_EQ(found->hdr.sh_size, 24u);
      unsigned headers = 0;
      for (const elf::Phdr& ph : elf.segments())
        if (ph.p_type == p_type) {
          ++headers;
          EXPECT_EQ(ph.p_vaddr, found->hdr.sh_addr);
          EXPECT_EQ(ph.p_offset, found->hdr.sh_offset);
          EXPECT_EQ(ph.p_filesz, 24u);
          EXPECT_EQ(ph.p_flags, uint32_t{elf::PF_R});
        }
      EXPECT_EQ(headers, 1u) << "program header " << p_type;
      return found;
    };
    const harness::Elf_section* abi = one(elf::SHT_MIPS_ABIFLAGS, elf::PT_MIPS_ABIFLAGS);
    ASSERT_NE(abi, nullptr);
    const auto* rec = reinterpret_cast<const unsigned char*>(abi->data.data());
    EXPECT_EQ(rec[2], 32u);  // isa_level
    EXPECT_EQ(rec[3], 2u);   // isa_rev, the higher of the two
    EXPECT_EQ(rec[4], 1u);   // 32-bit registers
    EXPECT_EQ(rec[7], 1u);   // -mfpxx with -mdouble-float is double
    const harness::Elf_section* reginfo = one(elf::SHT_MIPS_REGINFO, elf::PT_MIPS_REGINFO);
    ASSERT_NE(reginfo, nullptr);
    for (unsigned m = 0; m < 5; ++m) EXPECT_EQ(word(reginfo->data, 4 * m), masks[m]) << m;
    auto gp = elf.symbol("_gp");
    ASSERT_TRUE(gp.has_value());
    EXPECT_EQ(word(reginfo->data, 20), gp->sym.st_value);

    // Soft float does not mix with hard float; the link goes on.
    link = harness::run({"jex.vantor", "-static", "-o", out, a, b, c});
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_NE(link.err.find("FP ABI -msoft-float is incompatible with -mdouble-float"),
              std::string::npos)
        << link.err;
    // With --gc-sections there is no .reginfo, and the program still runs.
    link = harness::run({"jex.vantor", "-static", "--gc-sections", "-e", "__start", "-o", out, a, b});
    ASSERT_EQ(link.status, 0) << link.err;
    elf = harness::Mini_elf::load(out);
    EXPECT_EQ(one(elf::SHT_MIPS_REGINFO, elf::PT_MIPS_REGINFO), nullptr);
    for (const elf::Phdr& ph : elf.segments()) EXPECT_NE(ph.p_type, uint32_t{elf::PT_MIPS_REGINFO});
    EXPECT_NE(one(elf::SHT_MIPS_ABIFLAGS, elf::PT_MIPS_ABIFLAGS), nullptr);
    EXPECT_EQ(harness::run({o.qemu, out}, {.timeout = 20}).status, 79);
  }
}

// An entry symbol in microMIPS code makes the header's entry address odd
// (so the processor starts in that mode); the test looks at the symbol -e
// names, not at the default one.  The fixture has no relocations: each
// entry exits with its own status.
TEST(MipsCompressedEntry, OddEntryFollowsTheNamedSymbol) {
  if (!harness::have_clang() || !have("qemu-mipsel")) GTEST_SKIP() << "no clang or qemu-mipsel";
  harness::Temp_dir dir;
  std::string obj = harness::compile(
      dir, "mm.c",
      "__asm__(\".text\\n.globl __start\\n.globl plain\\n.set micromips\\n.ent __start\\n"
      "__start:\\n li $a0, 42\\n li $v0, 4001\\n syscall\\n.end __start\\n"
      ".set nomicromips\\n.ent plain\\nplain:\\n li $a0, 43\\n li $v0, 4001\\n syscall\\n"
      ".end plain\\n\");\n",
      Target::mipsel, static_flags);
  ASSERT_FALSE(obj.empty());
  struct Row {
    std::vector<std::string> flags;
    const char* symbol;
    bool odd;
    int status;
  } rows[] = {
      {{}, "__start", true, 42},
      {{"-e", "plain"}, "plain", false, 43},
      {{"-e", "__start"}, "__start", true, 42},
  };
  for (const Row& row : rows) {
    std::string out = dir.file("mm");
    std::vector<std::string> argv = {"jex.vantor", "-static", "-o", out, obj};
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    harness::Run_result link = harness::run(argv);
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    auto sym = elf.symbol(row.symbol);
    ASSERT_TRUE(sym.has_value());
    EXPECT_EQ(elf.header().e_entry, sym->sym.st_value | (row.odd ? 1 : 0)) << row.symbol;
    harness::Run_result r = harness::run({"qemu-mipsel", "-cpu", "M14Kc", out}, {.timeout = 20});
    EXPECT_EQ(r.status, row.status) << r.err;
  }
}

// A microMIPS program (high/low pairs, 26-bit jumps and a gp-relative
// load, whose instruction halves are stored major first in both byte
// orders) runs from a microMIPS entry: (6 + 3) + (7 + 3) = 19.  So does
// the program made from -r output where another object's 36 KiB of data
// come first: the pairs against the table's section symbol carry the
// displacement rounded into their high halves.
TEST(MipsMicromips, RunsInBothByteOrders) {
  const char source[] =
      "static int table[4] = {5, 6, 7, 8};\n"
      "int counter = 3;\n"
      "__attribute__((noinline)) int pick(int i) { return table[i & 3] + counter; }\n"
      "int main(void) { return pick(1) + pick(2); }\n"
      "__asm__(\".text\\n.globl __start\\n.set micromips\\n.ent __start\\n__start:\\n"
      ".set noreorder\\n lui $gp, %hi(_gp)\\n addiu $gp, $gp, %lo(_gp)\\n jal main\\n nop\\n"
      " move $a0, $v0\\n li $v0, 4001\\n syscall\\n.set reorder\\n.end __start\\n\");\n";
  struct Row {
    Target target;
    const char* qemu;
  } rows[] = {{Target::mips, "qemu-mips"}, {Target::mipsel, "qemu-mipsel"}};
  for (const Row& row : rows) {
    if (!harness::have_clang() || !have(row.qemu)) GTEST_SKIP() << "no clang or " << row.qemu;
    harness::Temp_dir dir;
    std::vector<std::string> flags = static_flags;
    flags.push_back("-mmicromips");
    std::string obj = harness::compile(dir, "mm.c", source, row.target, flags);
    ASSERT_FALSE(obj.empty());
    std::string out = dir.file("mm");
    harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, obj});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    EXPECT_NE(elf.header().e_flags & elf::EF_MIPS_MICROMIPS, 0u);
    EXPECT_EQ(elf.header().e_entry & 1, 1u);
    harness::Run_result r = harness::run({row.qemu, "-cpu", "M14Kc", out}, {.timeout = 20});
    EXPECT_EQ(r.status, 19) << row.qemu << r.err;

    std::string pad = harness::compile(dir, "pad.c",
                                       "static int pad[0x2400] = {1};\n"
                                       "int use_pad(int i) { return pad[i]; }\n",
                                       row.target, flags);
    ASSERT_FALSE(pad.empty());
    std::string rel = dir.file("r.o");
    link = harness::run({"jex.vantor", "-r", "-o", rel, pad, obj});
    ASSERT_EQ(link.status, 0) << link.err;
    link = harness::run({"jex.vantor", "-static", "-o", out, rel});
    ASSERT_EQ(link.status, 0) << link.err;
    r = harness::run({row.qemu, "-cpu", "M14Kc", out}, {.timeout = 20});
    EXPECT_EQ(r.status, 19) << "-r " << row.qemu << r.err;
  }
}

// The output's architecture is the one every input's leads to, in either
// input order; inputs of two lines that do not meet are an error, and
// abicalls code with non-abicalls code a warning.
TEST(MipsFlags, ArchitectureLineageMerge) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  struct Row {
    std::vector<std::string> a, b;
    uint32_t arch;        // the output's EF_MIPS_ARCH when the link succeeds
    const char* message;  // in the messages, "" for none
    bool fails;
  } rows[] = {
      {{"-mips32"}, {"-mips32r2"}, 0x70000000, "", false},
      {{"-mips2"}, {"-mips32"}, 0x50000000, "", false},
      {{"-mips32r2"}, {"-mips32r6"}, 0, "module with previous", true},
      {{"-mips32r2", "-fno-pic", "-mno-abicalls"}, {"-mips32r2", "-fPIC"}, 0x70000000,
       "linking abicalls files with non-abicalls files", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string a = harness::compile(dir, "a" + std::to_string(n) + ".c",
                                     "int fa(void) { return 1; }\n", Target::mips, row.a);
    std::string b = harness::compile(dir, "b" + std::to_string(n) + ".c",
                                     "int fb(void) { return 2; }\n", Target::mips, row.b);
    ASSERT_FALSE(a.empty() || b.empty());
    for (bool swap : {false, true}) {
      SCOPED_TRACE(testing::Message() << "row " << n << (swap ? " swapped" : ""));
      std::string out = dir.file("r" + std::to_string(n) + (swap ? "s" : "") + ".o");
      harness::Run_result link =
          harness::run({"jex.vantor", "-r", "-o", out, swap ? b : a, swap ? a : b});
      EXPECT_EQ(link.status != 0, row.fails) << link.err;
      if (*row.message != 0)
        EXPECT_NE(link.err.find(row.message), std::string::npos) << link.err;
      else
        EXPECT_EQ(link.err, "");
      if (row.fails) continue;
      harness::Mini_elf elf = harness::Mini_elf::load(out);
      ASSERT_TRUE(elf.error().empty()) << elf.error();
      EXPECT_EQ(elf.header().e_flags & 0xf0000000u, row.arch);
    }
    ++n;
  }
}

// A copy of a little-endian 32-bit object with e_flags changed; with
// drop_abiflags its .MIPS.abiflags record is renamed to an ordinary
// section, so the link derives the object's record itself.
std::string patched_object(harness::Temp_dir& dir, const std::string& path,
                           const std::string& name, uint32_t set, uint32_t clear,
                           bool drop_abiflags = false) {
  std::string image = harness::read_file(path);
  auto* p = reinterpret_cast<unsigned char*>(image.data());
  using E = elf::Endian<false>;
  E::w32(p + 36, (E::r32(p + 36) & ~clear) | set);
  if (drop_abiflags) {
    harness::Mini_elf elf = harness::Mini_elf::load(path);
    const uint32_t shoff = E::r32(p + 32);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].hdr.sh_type == elf::SHT_MIPS_ABIFLAGS)
        E::w32(p + shoff + i * 40 + 4, elf::SHT_PROGBITS);
    size_t at = image.find(std::string(".MIPS.abiflags\0", 15));
    if (at != std::string::npos) image[at + 13] = 'z';
  }
  return dir.write(name, image);
}

// The e_flags merge of two objects, each disagreement with its message
// (errors fail the link); -r gives one merged .MIPS.abiflags and one
// .reginfo.  An object without a record of its own contributes the one
// its attributes (soft float) and e_flags (machine 3900) imply: the FP ABI
// clashes with the other's, and the output takes the machine and its ISA
// extension.
TEST(MipsFlags, MergeMessagesAndDerivedRecord) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string a = harness::compile(dir, "a.c", "int fa(void) { return 1; }\n", Target::mipsel,
                                   {"-mips32r2", "-fno-pic", "-mno-abicalls"});
  std::string b = harness::compile(dir, "b.c", "int fb(void) { return 2; }\n", Target::mipsel,
                                   {"-mips32r2", "-fno-pic", "-mno-abicalls"});
  std::string mm = harness::compile(dir, "mm.c", "int fm(void) { return 3; }\n", Target::mipsel,
                                    {"-mips32r2", "-fno-pic", "-mno-abicalls", "-mmicromips"});
  ASSERT_FALSE(a.empty() || b.empty() || mm.empty());
  struct Row {
    const char* first;  // "a" or "mm"
    uint32_t set, clear;  // applied to b's e_flags
    std::vector<const char*> messages;
    bool fails;
  } rows[] = {
      {"a", 0, 0, {}, false},
      {"mm", 0x04000000, 0, {"ASE mismatch: linking MIPS16 module with previous microMIPS modules"},
       true},
      {"a", 0x200, 0, {"linking -mfp64 module with previous -mfp32 modules"}, true},
      {"a", 0x600, 0,
       {"linking -mnan=2008 module with previous -mnan=legacy modules",
        "linking -mfp64 module with previous -mfp32 modules"},
       true},
      {"a", 0x800, 0, {"uses different e_flags (0x1800) fields than previous modules (0x1000)"}, true},
      {"a", 0x3000, 0xf000,
       {"ABI mismatch: linking EABI32 module with previous O32 modules"}, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "row " << n);
    std::string patched =
        patched_object(dir, b, "b" + std::to_string(n) + ".o", row.set, row.clear);
    std::string out = dir.file("r" + std::to_string(n++) + ".o");
    harness::Run_result link = harness::run(
        {"jex.vantor", "-r", "-o", out, std::string(row.first) == "a" ? a : mm, patched},
        {.env = {{"LC_ALL", "C"}}});
    EXPECT_EQ(link.status != 0, row.fails) << link.err;
    for (const char* m : row.messages) EXPECT_NE(link.err.find(m), std::string::npos) << link.err;
    if (row.messages.empty()) EXPECT_EQ(link.err, "");
    if (row.fails) continue;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    for (uint32_t type : {uint32_t{elf::SHT_MIPS_ABIFLAGS}, uint32_t{elf::SHT_MIPS_REGINFO}}) {
      unsigned count = 0;
      for (const harness::Elf_section& sec : elf.sections())
        if (sec.hdr.sh_type == type) {
          ++count;
          EXPECT_EQ(sec.hdr.sh_size, 24u);
        }
      EXPECT_EQ(count, 1u) << "sections of type " << type;
    }
  }

  // Attributes naming an FP ABI, and a function.
  auto with_attributes = [](const char* function, int fp) {
    return ".section .zov.attributes,\"\",@0x6ffffff5\n"
           ".byte 0x41\n.4byte 15\n.asciz \"zov\"\n.byte 1\n.4byte 7\n.byte 4, " +
           std::to_string(fp) + "\n.text\n.globl " + function + "\n" + function +
           ": jr $31\nnop\n";
  };
  std::string hard = harness::compile(dir, "hard.s", ".text\n.globl fh\nfh: jr $31\nnop\n",
                                      Target::mipsel, {"-mips1"});
  std::string soft = harness::compile(dir, "soft.s", with_attributes("fs", 3), Target::mipsel,
                                      {"-mips1"});
  std::string dbl = harness::compile(dir, "dbl.s", with_attributes("fd", 1), Target::mipsel,
                                     {"-mips1"});
  ASSERT_FALSE(hard.empty() || soft.empty() || dbl.empty());
  std::string derived = patched_object(dir, soft, "derived.o", 0x00810000, 0, true);
  std::string out = dir.file("derived-r.o");
  harness::Run_result link = harness::run({"jex.vantor", "-r", "-o", out, hard, derived, dbl},
                                          {.env = {{"LC_ALL", "C"}}});
  ASSERT_EQ(link.status, 0) << link.err;
  EXPECT_NE(link.err.find("FP ABI -msoft-float is incompatible with"), std::string::npos)
      << link.err;
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  EXPECT_EQ(elf.header().e_flags & 0x00ff0000u, 0x00810000u);
  const harness::Elf_section* abi = nullptr;
  for (const harness::Elf_section& sec : elf.sections())
    if (sec.hdr.sh_type == elf::SHT_MIPS_ABIFLAGS) abi = &sec;
  ASSERT_NE(abi, nullptr);
  const auto* rec = reinterpret_cast<const unsigned char*>(abi->data.data());
  EXPECT_EQ(elf::Endian<false>::r32(rec + 8), 10u);  // the 3900's extension
  // One attributes section: the first attributes with the FP ABI of the
  // merged record (double; soft float did not mix in).
  const harness::Elf_section* attrs = nullptr;
  for (const harness::Elf_section& sec : elf.sections())
    if (sec.hdr.sh_type == elf::SHT_ZOV_ATTRIBUTES) {
      EXPECT_EQ(attrs, nullptr) << "a second attributes section";
      attrs = &sec;
    }
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(rec[7], 1u);
  ASSERT_GE(attrs->data.size(), 2u);
  EXPECT_EQ(attrs->data.substr(attrs->data.size() - 2), std::string("\x04\x01", 2));
}

// An n64 program (exit status 9) whose .MIPS.options gets the given
// records (assembler lines) besides the compiler's own.
std::string options_program(harness::Temp_dir& dir, const std::string& records) {
  return harness::compile(dir, "opt.c",
                          "__asm__(\".section .MIPS.options,\\\"a\\\",@0x7000000d\\n" + records +
                              "\");\nint small = 9;\nint main(void) { return small; }\n" +
                              start_code(true, 5058),
                          Target::mips64el, {"-fno-pic", "-mno-abicalls", "-G", "8"});
}

// An option record shorter than its header is reported as the warning its
// text says it is: the link succeeds and its program runs.  With threads
// (the records then read before the scan) the warnings and the output are
// the same.
TEST(MipsOptions, ShortRecordIsAWarning) {
  if (!harness::have_clang() || !have("qemu-mips64el")) GTEST_SKIP() << "no clang or qemu";
  harness::Temp_dir dir;
  std::string obj = options_program(dir, ".byte 1, 4, 0, 0\\n.word 0\\n");
  ASSERT_FALSE(obj.empty());
  std::string out = dir.file("opt"), threaded = dir.file("opt.threads");
  harness::Run_result link =
      harness::run({"jex.vantor", "-static", "-o", out, obj}, {.env = {{"LC_ALL", "C"}}});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Run_result with_threads = harness::run(
      {"jex.vantor", "--threads", "-static", "-o", threaded, obj}, {.env = {{"LC_ALL", "C"}}});
  ASSERT_EQ(with_threads.status, 0) << with_threads.err;
  EXPECT_EQ(with_threads.err, link.err);
  EXPECT_TRUE(harness::read_file(out) == harness::read_file(threaded));
  EXPECT_NE(link.err.find("Warning: bad `.MIPS.options' option size 4 smaller than its header"),
            std::string::npos)
      << link.err;
  // The output's records are walked too, and stop at the same place.
  EXPECT_NE(link.err.find("Warning: bad `.MIPS.options' option size 4 smaller than its header in "
                          "output section"),
            std::string::npos)
      << link.err;
  harness::Run_result r = harness::run({"qemu-mips64el", out}, {.timeout = 20});
  EXPECT_EQ(r.status, 9) << r.err;
}

// _gp goes into each register-information record of .MIPS.options (at
// offset 32, 8 bytes, in 64-bit code) that is long enough for it: the
// compiler's own record gets it, a 32-byte one does not, and the record
// after that keeps every byte.
TEST(MipsOptions, GpGoesOnlyIntoRecordsThatHoldIt) {
  if (!harness::have_clang() || !have("qemu-mips64el")) GTEST_SKIP() << "no clang or qemu";
  harness::Temp_dir dir;
  std::string obj = options_program(dir,
                                    ".byte 1, 32, 0, 0\\n.word 0\\n.fill 24, 1, 0xee\\n"
                                    ".byte 0, 16, 0, 0\\n.word 0x11223344\\n"
                                    ".quad 0x5566778899aabbcc\\n");
  ASSERT_FALSE(obj.empty());
  std::string out = dir.file("opt");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, obj});
  ASSERT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(harness::run({"qemu-mips64el", out}, {.timeout = 20}).status, 9);
  harness::Mini_elf in = harness::Mini_elf::load(obj);
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  const harness::Elf_section* src = in.section(".MIPS.options");
  const harness::Elf_section* dst = elf.section(".MIPS.options");
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  ASSERT_EQ(dst->data.size(), src->data.size());
  auto gp = elf.symbol("_gp");
  ASSERT_TRUE(gp.has_value());
  ASSERT_NE(gp->sym.st_value, 0u);
  std::string expected = src->data;
  unsigned patched = 0, short_records = 0;
  for (size_t at = 0; at + 8 <= expected.size();) {
    unsigned char kind = expected[at], record = expected[at + 1];
    ASSERT_GE(record, 8u);
    if (kind == 1 && record >= 40) {
      unsigned char word[8];
      elf::Endian<false>::w64(word, gp->sym.st_value);
      expected.replace(at + 32, 8, reinterpret_cast<const char*>(word), 8);
      ++patched;
    } else if (kind == 1) {
      ++short_records;
    }
    at += record;
  }
  EXPECT_GE(patched, 1u);
  EXPECT_EQ(short_records, 1u);
  EXPECT_EQ(dst->data, expected);
  EXPECT_NE(dst->data.find("\x44\x33\x22\x11\xcc\xbb\xaa\x99\x88\x77\x66\x55"), std::string::npos);
}

// Inputs the back end does not link (yet, or at all): a clear message and
// a non-zero exit, no output left behind.
TEST(MipsRefused, MessagesAndExit) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string undef = harness::compile(
      dir, "u.c", "extern int missing(void);\nvoid __start(void) { missing(); }\n",
      Target::mipsel, static_flags);
  std::string be = harness::compile(dir, "be.c", "int x;\nvoid __start(void) {}\n", Target::mips,
                                    static_flags);
  // Small data past the gp-relative reach (everything is small with -G).
  std::string far_data = harness::compile(
      dir, "fd.c",
      "int first_small = 1;\nchar huge[0x10000] = {1};\nint last_small = 2;\n"
      "int get(void) { return first_small + last_small + huge[5]; }\n",
      Target::mipsel, {"-fno-pic", "-mno-abicalls", "-G", "0x20000"});
  // A jump whose place (0x10000008) and target (0x0ffffff0) lie in
  // different 256 MiB regions.
  std::string far_jump = harness::compile(
      dir, "fj.c",
      "__attribute__((section(\".far\"), noinline)) int far(int x) { return x * 3; }\n"
      "int call_far(int y) { return far(y) + 1; }\n",
      Target::mipsel, static_flags);
  // Non-PIC code in a shared object: an absolute address, and a
  // gp-relative load of another shared object's variable.
  std::string absolute = harness::compile(
      dir, "abs.c", "int counter;\nint *where(void) { return &counter; }\n", Target::mipsel,
      {"-fno-pic", "-mno-abicalls", "-G", "0"});
  std::string lib = harness::compile(dir, "lib.c",
                                     "int shared_value = 4;\nint lib_fn(void) { return 1; }\n",
                                     Target::mipsel, {"-fPIC"});
  std::string so = dir.file("libv.so");
  ASSERT_EQ(harness::run({"jex.vantor", "-shared", "-o", so, lib}).status, 0);
  std::string small_ref = harness::compile(
      dir, "sr.c", "extern int shared_value;\nint get(void) { return shared_value; }\n",
      Target::mipsel, static_flags);
  // A microMIPS PLT whose ADDIUPC cannot reach .got.plt, above or below.
  std::string mm_call = harness::compile(
      dir, "mmc.c", "int lib_fn(void);\nint start(void) { return lib_fn(); }\n", Target::mipsel,
      {"-fno-pic", "-mno-abicalls", "-mmicromips"});
  // A MIPS16 function stub whose one relocation names no symbol (the
  // compiler's R_MIPS_NONE against __start with its symbol index cleared).
  std::string nameless_stub = harness::compile(
      dir, "ns.c",
      "__asm__(\".text\\n.globl __start\\n__start: jr $31\\n nop\\n"
      ".section .mips16.fn.nobody,\\\"ax\\\",@progbits\\n.reloc 0, R_MIPS_NONE, __start\\n"
      " nop\\n\");\n",
      Target::mipsel, static_flags);
  ASSERT_FALSE(undef.empty() || be.empty() || far_data.empty() || far_jump.empty() ||
               absolute.empty() || small_ref.empty() || mm_call.empty() || nameless_stub.empty());
  {
    harness::Mini_elf in = harness::Mini_elf::load(nameless_stub);
    std::string image = in.image();
    const harness::Elf_section* rel = in.section(".rel.mips16.fn.nobody");
    ASSERT_TRUE(rel != nullptr && rel->hdr.sh_size == 8);
    auto* info = reinterpret_cast<unsigned char*>(&image[rel->hdr.sh_offset + 4]);
    elf::Endian<false>::w32(info, elf::R_MIPS_NONE);
    nameless_stub = dir.file("ns0.o");
    harness::write_file(nameless_stub, image);
  }
  struct Row {
    std::vector<std::string> flags;
    std::vector<std::string> inputs;
    const char* message;
  } rows[] = {
      {{"-static"}, {undef}, "undefined reference to 'missing'"},
      {{"-static"}, {undef, be}, "incompatible target"},
      {{"-static", "-e", "get"}, {far_data}, "relocation overflow in R_MIPS_GPREL16"},
      {{"-static", "-e", "call_far", "-Ttext=0x0ffffff0"},
       {far_jump},
       "relocation overflow in R_MIPS_26"},
      {{"-shared"},
       {absolute},
       "relocation 5 against `counter' can not be used when making a shared object; recompile "
       "with -fPIC"},
      {{"-shared"}, {small_ref, so}, "non-dynamic relocations refer to dynamic symbol shared_value"},
      {{"-e", "start", "-Tdata=0x3000000"},
       {mm_call, so},
       "from .plt beyond the range of ADDIUPC"},
      {{"-e", "start", "-Ttext=0x5000000", "-Tdata=0x400000"},
       {mm_call, so},
       ".got.plt offset of -"},
      {{"-static"}, {nameless_stub}, "no relocation found in mips16 stub section '.mips16.fn.nobody'"},
  };
  for (const Row& row : rows) {
    std::string out = dir.file("refused");
    std::vector<std::string> argv = {"jex.vantor", "-o", out};
    argv.insert(argv.end(), row.flags.begin(), row.flags.end());
    argv.insert(argv.end(), row.inputs.begin(), row.inputs.end());
    harness::Run_result r = harness::run(argv, {.env = {{"LC_ALL", "C"}}});
    EXPECT_NE(r.status, 0) << row.message;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind for " << row.message;
  }
}

}  // namespace

namespace {

// Dynamic links against the cross C library and a library of ours, run
// under qemu: a PIC program, a PIE, and a non-PIC caller whose calls go
// through PLT entries (bound lazily and at once), whose read of the
// library's counter is a copy and whose function pointer is the PLT
// entry's, equal to the library's own view of it.
const char dyn_lib[] =
    "int lib_counter = 40;\n"
    "static int hidden_table[3] = {1, 2, 3};\n"
    "int *lib_ptr = &lib_counter;\n"
    "extern int app_value;\n"
    "int lib_get(int i) { return *lib_ptr + hidden_table[i % 3]; }\n"
    "int lib_app(void) { return app_value; }\n"
    "void *lib_self(void) { return (void *)lib_get; }\n";
const char dyn_main[] =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "int lib_get(int);\n"
    "int lib_app(void);\n"
    "void *lib_self(void);\n"
    "extern int lib_counter;\n"
    "int app_value = 7;\n"
    "int (*fp)(int) = lib_get;\n"
    "static int order[4] = {4, 2, 3, 1};\n"
    "static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }\n"
    "int main(void) {\n"
    "  qsort(order, 4, sizeof order[0], cmp);\n"
    "  lib_counter += 1;\n"
    "  printf(\"sorted %d %d %d %d lib %d %d %d %d\\n\", order[0], order[1], order[2], order[3],\n"
    "         lib_get(1), lib_app(), lib_counter, fp == lib_get && lib_self() == (void *)fp);\n"
    "  return 3;\n"
    "}\n";

struct Dyn_flavour {
  const char* name;
  Target target;
  const char* qemu;
  const char* sysroot;
  const char* loader;
  bool non_pic_caller;  // a non-PIC caller is linked too
};

// The dynamic section's entries as (tag, value) pairs.
std::vector<std::pair<int64_t, uint64_t>> dynamic_entries(const harness::Mini_elf& elf) {
  std::vector<std::pair<int64_t, uint64_t>> out;
  const harness::Elf_section* dyn = elf.section(".dynamic");
  if (dyn == nullptr) return out;
  const bool big = elf.big_endian();
  const unsigned w = elf.is64() ? 8 : 4;
  auto word = [&](size_t at) -> uint64_t {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dyn->data.data()) + at;
    if (w == 8) return big ? elf::Endian<true>::r64(p) : elf::Endian<false>::r64(p);
    return big ? elf::Endian<true>::r32(p) : elf::Endian<false>::r32(p);
  };
  for (size_t at = 0; at + 2 * w <= dyn->data.size(); at += 2 * w) {
    int64_t tag = static_cast<int64_t>(word(at));
    if (tag == 0) break;
    out.emplace_back(tag, word(at + w));
  }
  return out;
}

uint64_t tag_value(const std::vector<std::pair<int64_t, uint64_t>>& entries, int64_t tag) {
  for (const auto& [t, v] : entries)
    if (t == tag) return v;
  return ~uint64_t{0};
}

// The loader's view of the GOT: the dynamic symbols from DT_MIPS_GOTSYM on
// own the words after DT_MIPS_LOCAL_GOTNO, in order; a defined one's word
// holds its value.
void check_got_layout(const std::string& path) {
  harness::Mini_elf elf = harness::Mini_elf::load(path);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  auto dyn = dynamic_entries(elf);
  uint64_t gotsym = tag_value(dyn, elf::DT_MIPS_GOTSYM);
  uint64_t symtabno = tag_value(dyn, elf::DT_MIPS_SYMTABNO);
  uint64_t local_gotno = tag_value(dyn, elf::DT_MIPS_LOCAL_GOTNO);
  uint64_t pltgot = tag_value(dyn, elf::DT_PLTGOT);
  EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_RLD_VERSION), 1u);
  // The loader takes the link-time base from the first loadable segment.
  for (const elf::Phdr& ph : elf.segments())
    if (ph.p_type == elf::PT_LOAD) {
      EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_BASE_ADDRESS), ph.p_vaddr) << path;
      break;
    }
  std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
  ASSERT_NE(symtabno, ~uint64_t{0});
  EXPECT_EQ(symtabno, dynsyms.size()) << path;
  ASSERT_LE(gotsym, symtabno);
  const harness::Elf_section* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->hdr.sh_addr, pltgot);
  const unsigned w = elf.is64() ? 8 : 4;
  // A program (not a shared object) has the word where its loader leaves
  // the debugger map; the loader writes it in every run, so a wrong
  // address shows in the runs too.
  const harness::Elf_section* rld_map = elf.section(".rld_map");
  // A PIE's tag holds the distance from its own place to the map.
  const bool pie = elf.header().e_type == elf::ET_DYN && elf.section(".interp") != nullptr;
  if (pie) {
    ASSERT_NE(rld_map, nullptr) << path;
    EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_RLD_MAP), ~uint64_t{0}) << path;
    const harness::Elf_section* dynamic = elf.section(".dynamic");
    bool found = false;
    for (size_t i = 0; i < dyn.size(); ++i)
      if (dyn[i].first == elf::DT_MIPS_RLD_MAP_REL) {
        found = true;
        uint64_t place = dynamic->hdr.sh_addr + i * 2 * w;
        uint64_t mask = w == 8 ? ~uint64_t{0} : 0xffffffffu;
        EXPECT_EQ((place + dyn[i].second) & mask, rld_map->hdr.sh_addr) << path;
      }
    EXPECT_TRUE(found) << "DT_MIPS_RLD_MAP_REL in " << path;
  } else if (elf.header().e_type == elf::ET_EXEC) {
    ASSERT_NE(rld_map, nullptr) << path;
    EXPECT_EQ(rld_map->hdr.sh_size, w);
    EXPECT_EQ(rld_map->hdr.sh_flags, uint64_t{elf::SHF_ALLOC | elf::SHF_WRITE});
    EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_RLD_MAP), rld_map->hdr.sh_addr) << path;
    bool named = false;
    for (const harness::Elf_symbol& s : dynsyms)
      if (s.name == "__RLD_MAP") named = s.sym.st_value == rld_map->hdr.sh_addr;
    EXPECT_TRUE(named) << "__RLD_MAP in .dynsym at .rld_map";
  } else {
    EXPECT_EQ(rld_map, nullptr) << path;
    EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_RLD_MAP), ~uint64_t{0}) << path;
    EXPECT_EQ(tag_value(dyn, elf::DT_MIPS_RLD_MAP_REL), ~uint64_t{0}) << path;
  }
  ASSERT_GE(got->data.size(), (local_gotno + symtabno - gotsym) * w);
  for (uint64_t i = gotsym; i < symtabno; ++i) {
    const harness::Elf_symbol& s = dynsyms[i];
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(got->data.data()) + (local_gotno + i - gotsym) * w;
    uint64_t v = w == 8 ? (elf.big_endian() ? elf::Endian<true>::r64(p) : elf::Endian<false>::r64(p))
                        : (elf.big_endian() ? elf::Endian<true>::r32(p) : elf::Endian<false>::r32(p));
    if (s.sym.st_shndx != elf::SHN_UNDEF) EXPECT_EQ(v, s.sym.st_value) << s.name;
  }
}

// Why a flavour's dynamic programs cannot be made or run here ("" when
// they can).
std::string missing_tools(const Dyn_flavour& f) {
  if (!harness::have_clang() || !have(f.qemu)) return std::string("no clang or ") + f.qemu;
  if (!harness::file_exists(std::string(f.sysroot) + "/lib/crt1.o"))
    return std::string("no C library in ") + f.sysroot;
  return "";
}

// The command line of a program against the C library and a library.
std::vector<std::string> libc_link(const Dyn_flavour& f, const std::string& prog,
                                   const std::string& main, const std::string& so, bool pie) {
  const std::string L = std::string(f.sysroot) + "/lib";
  std::vector<std::string> argv = {"jex.vantor", "--dynamic-linker", f.loader, "-o", prog,
                                   L + (pie ? "/Scrt1.o" : "/crt1.o"), L + "/crti.o", main, so,
                                   "-L" + L, "-lc", L + "/crtn.o"};
  if (pie) argv.insert(argv.begin() + 1, "-pie");
  return argv;
}

// A position-independent main.c against the cross C library's headers.
std::string compile_pic_main(const harness::Temp_dir& dir, const Dyn_flavour& f,
                             const std::string& source) {
  return harness::compile(dir, "main.c", source, f.target,
                          {"-O2", "-fPIC", "-isystem", std::string(f.sysroot) + "/include"});
}

class MipsDynamic : public testing::TestWithParam<Dyn_flavour> {};

TEST_P(MipsDynamic, ProgramsAgainstTheCLibraryAndALibraryOfOurs) {
  const Dyn_flavour& f = GetParam();
  const std::string sysroot = f.sysroot;
  const std::string L = sysroot + "/lib";
  if (std::string why = missing_tools(f); !why.empty()) GTEST_SKIP() << why;
  harness::Temp_dir dir;
  const std::vector<std::string> inc = {"-O2", "-isystem", sysroot + "/include"};
  auto with = [&](std::vector<std::string> v, const char* model) {
    v.push_back(model);
    return v;
  };
  std::string lib = harness::compile(dir, "lib.c", dyn_lib, f.target, with(inc, "-fPIC"));
  ASSERT_FALSE(lib.empty());
  std::string so = dir.file("libtest.so");
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(r.status, 0) << r.err;
  check_got_layout(so);
  struct Case {
    const char* model;
    bool pie;
  } cases[] = {{"-fPIC", false}, {"-fPIE", true}, {"-fno-pic", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    if (!f.non_pic_caller && std::string(c.model) == "-fno-pic") continue;
    std::vector<std::string> flags = with(inc, c.model);
    // n64 non-PIC code does not set $gp up per function (the C library's
    // calls into main leave their own), so its data are not gp-relative.
    if (std::string(c.model) == "-fno-pic" && f.target == Target::mips64el)
      flags.insert(flags.end(), {"-mno-abicalls", "-G", "0"});
    std::string main = harness::compile(dir, std::string("main") + c.model + ".c", dyn_main,
                                        f.target, flags);
    ASSERT_FALSE(main.empty());
    std::string prog = dir.file(std::string("prog") + c.model);
    r = harness::run(libc_link(f, prog, main, so, c.pie));
    ASSERT_EQ(r.status, 0) << r.err;
    check_got_layout(prog);
    for (const char* bind : {"LD_BIND_NOT=1", "LD_BIND_NOW=1"}) {
      harness::Run_result run =
          harness::run({f.qemu, "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), "-E", bind,
                        prog},
                       {.timeout = 30});
      EXPECT_EQ(run.out, "sorted 1 2 3 4 lib 43 7 41 1\n") << bind << run.err;
      EXPECT_EQ(run.status, 3);
    }
    harness::Mini_elf elf = harness::Mini_elf::load(prog);
    // The ABI version: 1 for an executable of non-PIC code calling
    // through the ABI's conventions, which may copy shared data.
    EXPECT_EQ(elf.header().e_ident[elf::EI_ABIVERSION], std::string(c.model) == "-fno-pic" ? 1 : 0);
    if (std::string(c.model) == "-fPIC") {
      // qsort is only called: its .dynsym value (and first GOT word) is a
      // lazy-binding stub, and _MIPS_STUBS_ names their start.
      const harness::Elf_section* stubs = elf.section(".MIPS.stubs");
      auto qsort_sym = elf.symbol("qsort", true);
      ASSERT_NE(stubs, nullptr);
      ASSERT_TRUE(qsort_sym.has_value());
      EXPECT_GE(qsort_sym->sym.st_value, stubs->hdr.sh_addr);
      EXPECT_LT(qsort_sym->sym.st_value, stubs->hdr.sh_addr + stubs->hdr.sh_size);
      auto stubs_sym = elf.symbol("_MIPS_STUBS_");
      ASSERT_TRUE(stubs_sym.has_value());
      EXPECT_EQ(stubs_sym->sym.st_value, stubs->hdr.sh_addr);
      EXPECT_EQ(stubs_sym->type(), elf::STT_FUNC);
      EXPECT_EQ(stubs_sym->bind(), elf::STB_LOCAL);
    }

    if (std::string(c.model) == "-fno-pic") {
      EXPECT_NE(elf.section(".plt"), nullptr);
      bool copy = false;
      if (elf.is64()) {
        std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
        for (const Mips64_record& x : mips64_records(elf, ".rel.dyn"))
          copy |= x.types[0] == elf::R_MIPS_COPY && x.sym < dynsyms.size() &&
                  dynsyms[x.sym].name == "lib_counter";
      }
      for (size_t i = 0; i < elf.sections().size() && !elf.is64(); ++i) {
        if (elf.sections()[i].name != ".rel.dyn") continue;
        for (const harness::Elf_reloc& x : elf.relocs(i))
          copy |= x.rel.r_type == elf::R_MIPS_COPY && x.symbol == "lib_counter";
      }
      EXPECT_TRUE(copy) << "no copy relocation for lib_counter";
    }
  }
}

// __thread: the program's own variables (general dynamic in PIC code, local
// exec in a PIE), a library's exported variable reached through the
// loader's module/offset relocations, and the library's static one
// through its module pair.
TEST_P(MipsDynamic, ThreadLocalVariables) {
  const Dyn_flavour& f = GetParam();
  const std::string sysroot = f.sysroot;
  const std::string L = sysroot + "/lib";
  if (std::string why = missing_tools(f); !why.empty()) GTEST_SKIP() << why;
  harness::Temp_dir dir;
  std::string lib = harness::compile(dir, "tlslib.c",
                                     "__thread int lib_tls = 30;\n"
                                     "static __thread int lib_local = 4;\n"
                                     "int lib_tls_get(void) { lib_local += 1; "
                                     "return lib_tls + lib_local; }\n",
                                     f.target, {"-O2", "-fPIC"});
  ASSERT_FALSE(lib.empty());
  std::string so = dir.file("libtls.so");
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* model : {"-fPIC", "-fPIE"}) {
    SCOPED_TRACE(model);
    const bool pie = std::string(model) == "-fPIE";
    std::string main = harness::compile(
        dir, std::string("tls") + model + ".c",
        "#include <stdio.h>\n"
        "__thread int tls_a = 5;\n"
        "static __thread int tls_b = 7;\n"
        "extern __thread int lib_tls;\n"
        "int lib_tls_get(void);\n"
        "int main(void) { tls_a += 1; tls_b += 2; lib_tls += 3;\n"
        "  printf(\"tls %d %d %d %d\\n\", tls_a, tls_b, lib_tls, lib_tls_get()); return 0; }\n",
        f.target, {"-O2", model, "-isystem", sysroot + "/include"});
    ASSERT_FALSE(main.empty());
    std::string prog = dir.file(std::string("tls") + model);
    r = harness::run(libc_link(f, prog, main, so, pie));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = harness::run(
        {f.qemu, "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), prog}, {.timeout = 30});
    EXPECT_EQ(run.out, "tls 6 9 33 38\n") << run.err;
    EXPECT_EQ(run.status, 0);
  }
}

// A GOT page entry for an address outside any section: the compiler's
// assembler names the null symbol and keeps the address in the addend (in
// the GOT16 field with its low part folded in for o32, in the RELA addend
// of GOT_PAGE and GOT_OFST for n64).  The low half 0x8004 rounds the page
// up to 0x12350000.
TEST_P(MipsDynamic, AbsoluteAddressThroughAPageEntry) {
  const Dyn_flavour& f = GetParam();
  const std::string sysroot = f.sysroot;
  if (std::string why = missing_tools(f); !why.empty()) GTEST_SKIP() << why;
  harness::Temp_dir dir;
  const bool n64 = std::string(f.name).starts_with("n64");
  const std::string gp =
      n64 ? " lui $3, %hi(%neg(%gp_rel(abs_value)))\n daddu $3, $3, $25\n"
            " daddiu $3, $3, %lo(%neg(%gp_rel(abs_value)))\n"
            " ld $2, %got_page(abs_sym)($3)\n jr $31\n daddiu $2, $2, %got_ofst(abs_sym)\n"
          : " lui $3, %hi(_gp_disp)\n addiu $3, $3, %lo(_gp_disp)\n addu $3, $3, $25\n"
            " lw $2, %got(abs_sym)($3)\n jr $31\n addiu $2, $2, %lo(abs_sym)\n";
  std::string fn = harness::compile(dir, "abs.s",
                                    ".text\n.set abs_sym, 0x12348004\n.globl abs_value\n"
                                    ".ent abs_value\nabs_value:\n.set noreorder\n" +
                                        gp + ".end abs_value\n",
                                    f.target, {});
  std::string main = compile_pic_main(
      dir, f,
      "#include <stdio.h>\nlong abs_value(void);\n"
      "int main(void) { printf(\"%lx\\n\", abs_value()); return 0; }\n");
  ASSERT_FALSE(fn.empty() || main.empty());
  std::string prog = dir.file("prog");
  harness::Run_result r = harness::run(libc_link(f, prog, main, fn, false));
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Run_result run = harness::run({f.qemu, "-L", sysroot, prog}, {.timeout = 30});
  EXPECT_EQ(run.out, "12348004\n") << run.err;
}

// A program that exports 70,000 symbols of its own: the functions it
// only calls get .dynsym indexes past 16 bits, so each lazy-binding stub
// is five words, the index in a lui/ori pair.  The lazy run proves the
// loader gets the right index.
TEST_P(MipsDynamic, LazyStubsForIndexesPast16Bits) {
  const Dyn_flavour& f = GetParam();
  const std::string sysroot = f.sysroot;
  if (std::string why = missing_tools(f); !why.empty()) GTEST_SKIP() << why;
  harness::Temp_dir dir;
  std::string many = ".data\n";
  for (unsigned i = 0; i < 70000; ++i) {
    const std::string name = "e" + std::to_string(i);
    many += ".globl " + name + "\n" + name + ": .byte 1\n";
  }
  std::string exported = harness::compile(dir, "many.s", many, f.target, {});
  std::string main = compile_pic_main(
      dir, f,
      "#include <stdio.h>\n#include <stdlib.h>\n"
      "int main(int argc, char **argv) { puts(\"stubs\"); return atoi(argv[1]); }\n");
  ASSERT_FALSE(exported.empty() || main.empty());
  std::string prog = dir.file("prog");
  std::vector<std::string> argv = libc_link(f, prog, main, exported, false);
  argv.insert(argv.begin() + 1, "--export-dynamic");
  harness::Run_result r = harness::run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf elf = harness::Mini_elf::load(prog);
  const harness::Elf_section* stubs = elf.section(".MIPS.stubs");
  ASSERT_NE(stubs, nullptr);
  const bool big = elf.big_endian();
  auto word = [&](uint64_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stubs->data.data()) + at;
    return big ? elf::Endian<true>::r32(p) : elf::Endian<false>::r32(p);
  };
  std::vector<harness::Elf_symbol> dynsyms = elf.symbols(true);
  ASSERT_GT(dynsyms.size(), 0x10000u);
  bool puts_seen = false;
  for (size_t i = 0; i < dynsyms.size(); ++i) {
    const harness::Elf_symbol& s = dynsyms[i];
    uint64_t at = s.sym.st_value - stubs->hdr.sh_addr;
    if (s.sym.st_shndx != elf::SHN_UNDEF || at >= stubs->hdr.sh_size) continue;
    EXPECT_EQ(at % 20, 0u) << s.name;
    EXPECT_EQ(word(at + 4), 0x03e07825u);
    EXPECT_EQ(word(at + 8), 0x3c180000u | static_cast<uint32_t>(i >> 16)) << s.name;
    EXPECT_EQ(word(at + 12), 0x0320f809u);
    EXPECT_EQ(word(at + 16), 0x37180000u | static_cast<uint32_t>(i & 0xffff)) << s.name;
    puts_seen |= s.name == "puts";
  }
  EXPECT_TRUE(puts_seen) << "puts has no lazy-binding stub";
  harness::Run_result run = harness::run({f.qemu, "-L", sysroot, "-E", "LD_BIND_NOT=1", prog, "5"},
                                         {.timeout = 60});
  EXPECT_EQ(run.out, "stubs\n") << run.err;
  EXPECT_EQ(run.status, 5);
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrders, MipsDynamic,
    testing::Values(Dyn_flavour{"o32_big", Target::mips, "qemu-mips", "/usr/mips-linux-gnu",
                                "/lib/ld.so.1", true},
                    Dyn_flavour{"o32_little", Target::mipsel, "qemu-mipsel",
                                "/usr/mipsel-linux-gnu", "/lib/ld.so.1", true},
                    Dyn_flavour{"n64_little", Target::mips64el, "qemu-mips64el",
                                "/usr/mips64el-linux-gnuabi64", "/lib64/ld.so.1", true}),
    [](const testing::TestParamInfo<Dyn_flavour>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Multi-GOT: a library whose objects together make more references to
// global data than one GOT holds.  Each object sums its own share of the
// library's exported variables (every one preemptible, so each has a
// global GOT entry); the program prints the sums.
struct Multi_got_case {
  unsigned objects;
  unsigned refs_per_object;
  unsigned extra_in_last;  // references the last object makes besides
  bool tls;  // each object also reads thread-local variables
  unsigned refs(unsigned object) const {
    return refs_per_object + (object + 1 == objects ? extra_in_last : 0);
  }
};

// With TLS, each object adds the library's exported variable (general
// dynamic), its own static one (local dynamic, through its GOT's module
// pair) and one in the initial-exec model: 3 + (object + 1) + 2.
std::string sum_source(unsigned object, unsigned refs, bool tls) {
  std::string decls, body;
  for (unsigned k = 0; k < refs; ++k) {
    std::string name = "v_" + std::to_string(object) + "_" + std::to_string(k);
    decls += "extern int " + name + ";\n";
    body += (k == 0 ? "" : " + ") + name;
  }
  std::string pre;
  if (tls) {
    decls += "extern __thread int t_shared;\n"
             "extern __thread int t_ie __attribute__((tls_model(\"initial-exec\")));\n"
             "static __thread int t_own = " + std::to_string(object) + ";\n";
    pre = "t_own += 1; ";
    body += " + t_shared + t_own + t_ie";
  }
  return decls + "int sum_" + std::to_string(object) + "(void) { " + pre + "return " + body +
         "; }\n";
}
int tls_sum_of(unsigned object) { return 3 + static_cast<int>(object) + 1 + 2; }

// The variables' values, and their definitions.
int value_of(unsigned object, unsigned k) { return static_cast<int>((object * 7 + k) % 5); }
std::string data_source(const Multi_got_case& c) {
  std::string out = c.tls ? "__thread int t_shared = 3;\n__thread int t_ie = 2;\n" : "";
  for (unsigned o = 0; o < c.objects; ++o)
    for (unsigned k = 0; k < c.refs(o); ++k)
      out += "int v_" + std::to_string(o) + "_" + std::to_string(k) + " = " +
             std::to_string(value_of(o, k)) + ";\n";
  return out;
}

class MipsMultiGot : public testing::TestWithParam<Dyn_flavour> {};

TEST_P(MipsMultiGot, LibraryOverOneGotRuns) {
  const Dyn_flavour& f = GetParam();
  const std::string sysroot = f.sysroot;
  const std::string L = sysroot + "/lib";
  if (std::string why = missing_tools(f); !why.empty()) GTEST_SKIP() << why;
  // One GOT holds 0xfff0 bytes: 16380 words, of which two are reserved.
  // Two objects' 16378 references fit; one more splits the GOT.  20,000
  // references over five objects need two GOTs or more.
  struct Row {
    Multi_got_case c;
    bool split;
  // The last row's objects also use TLS: each GOT has its own entries
  // for them, after its global area.
  } rows[] = {{{2, 8189, 0, false}, false},
              {{2, 8189, 1, false}, true},
              {{5, 4000, 0, false}, true},
              {{5, 4000, 0, true}, true}};
  for (const Row& row : rows) {
    const Multi_got_case& c = row.c;
    SCOPED_TRACE(std::to_string(c.objects) + "x" + std::to_string(c.refs_per_object) + "+" +
                 std::to_string(c.extra_in_last) + (c.tls ? " tls" : ""));
    harness::Temp_dir dir;
    std::vector<std::string> argv = {"jex.vantor", "-shared", "-o", dir.file("libmany.so")};
    for (unsigned o = 0; o < c.objects; ++o) {
      std::string obj = harness::compile(dir, "s" + std::to_string(o) + ".c",
                                         sum_source(o, c.refs(o), c.tls), f.target,
                                         {"-O1", "-fPIC"});
      ASSERT_FALSE(obj.empty());
      argv.push_back(obj);
    }
    std::string data = harness::compile(dir, "data.c", data_source(c), f.target, {"-fPIC"});
    ASSERT_FALSE(data.empty());
    argv.push_back(data);
    harness::Run_result r = harness::run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    check_got_layout(dir.file("libmany.so"));
    harness::Mini_elf lib = harness::Mini_elf::load(dir.file("libmany.so"));
    const harness::Elf_section* got = lib.section(".got");
    ASSERT_NE(got, nullptr);
    const uint64_t words = got->data.size() / 4;
    const uint64_t refs = uint64_t{c.objects} * c.refs_per_object + c.extra_in_last;
    if (row.split && c.tls) {
      // Every GOT but the first reaches its module pair, which the loader
      // fills through a module relocation at it.
      unsigned modules = 0;
      for (size_t i = 0; i < lib.sections().size(); ++i)
        if (lib.sections()[i].name == ".rel.dyn")
          for (const harness::Elf_reloc& x : lib.relocs(i))
            modules += x.rel.r_type == elf::R_MIPS_TLS_DTPMOD32 && x.symbol.empty();
      EXPECT_GE(modules, 2u) << "one module pair for several GOTs";
    }
    if (row.split)
      EXPECT_GT(words, refs + 2) << "the GOT was not split";
    else
      EXPECT_EQ(words, refs + 2);

    std::string main_src = "#include <stdio.h>\n";
    std::string calls;
    long expect = 0;
    for (unsigned o = 0; o < c.objects; ++o) {
      main_src += "int sum_" + std::to_string(o) + "(void);\n";
      calls += " + sum_" + std::to_string(o) + "()";
      for (unsigned k = 0; k < c.refs(o); ++k) expect += value_of(o, k);
      if (c.tls) expect += tls_sum_of(o);
    }
    main_src += "int main(void) { printf(\"%d\\n\", 0" + calls + "); return 0; }\n";
    std::string main = harness::compile(dir, "main.c", main_src, f.target,
                                        {"-O2", "-fPIC", "-isystem", sysroot + "/include"});
    ASSERT_FALSE(main.empty());
    std::string prog = dir.file("prog");
    r = harness::run(libc_link(f, prog, main, dir.file("libmany.so"), false));
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Run_result run = harness::run(
        {f.qemu, "-L", sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(), prog}, {.timeout = 60});
    EXPECT_EQ(run.out, std::to_string(expect) + "\n") << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByteOrders, MipsMultiGot,
    testing::Values(Dyn_flavour{"o32_big", Target::mips, "qemu-mips", "/usr/mips-linux-gnu",
                                "/lib/ld.so.1", true},
                    Dyn_flavour{"o32_little", Target::mipsel, "qemu-mipsel",
                                "/usr/mipsel-linux-gnu", "/lib/ld.so.1", true}),
    [](const testing::TestParamInfo<Dyn_flavour>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// In the image of a little-endian object: each .rel.text record of type
// `from` becomes one of type `to`, and the two halfwords at its place the
// MIPS16 instruction `code` (which the compiler does not assemble).
// Returns how many records changed.
int retype_text_relocs(const harness::Mini_elf& in, std::string* image, unsigned from,
                       unsigned to, const std::array<uint16_t, 2>& code) {
  using E = elf::Endian<false>;
  const harness::Elf_section* text = in.section(".text");
  if (text == nullptr) return 0;
  int patched = 0;
  for (const harness::Elf_section& s : in.sections()) {
    if (s.hdr.sh_type != elf::SHT_REL || s.name != ".rel.text") continue;
    for (uint64_t at = s.hdr.sh_offset; at + 8 <= s.hdr.sh_offset + s.hdr.sh_size; at += 8) {
      auto* rec = reinterpret_cast<unsigned char*>(&(*image)[at]);
      if (rec[4] != from) continue;
      rec[4] = static_cast<unsigned char>(to);
      auto* place = reinterpret_cast<unsigned char*>(&(*image)[text->hdr.sh_offset + E::r32(rec)]);
      E::w16(place, code[0]);
      E::w16(place + 2, code[1]);
      ++patched;
    }
  }
  return patched;
}

// An object of MIPS16 code made from a plain one: its first four
// instructions (jal, lui, addiu, lw) become the JALX and the EXTENDed li,
// li and lw, with clear fields, and their relocations the MIPS16 types.
std::string mips16_object(const harness::Temp_dir& dir, const std::string& name,
                          const std::string& assembly) {
  std::string obj = harness::compile(dir, name + ".c", "__asm__(\"" + assembly + "\");\n",
                                     Target::mipsel, static_flags);
  if (obj.empty()) return "";
  harness::Mini_elf in = harness::Mini_elf::load(obj);
  EXPECT_TRUE(in.error().empty()) << in.error();
  std::string image = in.image();
  const harness::Elf_section* text = in.section(".text");
  if (text == nullptr) return "";
  const uint16_t code[] = {0x1c00, 0x0000, 0xf000, 0x6a00, 0xf000, 0x4a00, 0xf000, 0x9a80};
  for (unsigned k = 0; k < 8; ++k) {
    image[text->hdr.sh_offset + 2 * k] = static_cast<char>(code[k] & 0xff);
    image[text->hdr.sh_offset + 2 * k + 1] = static_cast<char>(code[k] >> 8);
  }
  int patched = 0;
  for (const harness::Elf_section& s : in.sections()) {
    if (s.hdr.sh_type != elf::SHT_REL || s.name != ".rel.text") continue;
    for (uint64_t at = s.hdr.sh_offset + 4; at < s.hdr.sh_offset + s.hdr.sh_size; at += 8) {
      unsigned char& type = reinterpret_cast<unsigned char&>(image[at]);
      const unsigned char from[] = {elf::R_MIPS_26, elf::R_MIPS_HI16, elf::R_MIPS_LO16,
                                    elf::R_MIPS_GPREL16};
      const unsigned char to[] = {elf::R_MIPS16_26, elf::R_MIPS16_HI16, elf::R_MIPS16_LO16,
                                  elf::R_MIPS16_GPREL};
      for (int k = 0; k < 4; ++k)
        if (type == from[k]) {
          type = to[k];
          ++patched;
          break;
        }
    }
  }
  EXPECT_EQ(patched, 4);
  std::string out = dir.file(name + ".o");
  harness::write_file(out, image);
  return out;
}

// MIPS16 fields: the compiler does not assemble MIPS16 code, so the object
// is made from a plain one (above): a JALX to a plain function, and
// EXTENDed immediates taking %hi and %lo of a word past 36 KiB of data and
// a gp-relative offset.  Each extended form keeps its fields split over
// the two halfwords: checked bit by bit against the symbols.
TEST(MipsMips16, ExtendedFieldsAndJump) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string m16 = mips16_object(
      dir, "m16",
      ".text\\n.set noreorder\\n.globl __start\\n__start:\\n jal far16\\n"
      " lui $2, %hi(table)\\n addiu $3, $0, %lo(table)\\n lw $4, %gp_rel(counter)($28)\\n"
      ".globl far16\\nfar16: jr $31\\n nop\\n"
      ".data\\n.space 0x9000\\n.globl table\\ntable: .word 1\\n"
      ".sdata\\n.globl counter\\ncounter: .word 2\\n");
  ASSERT_FALSE(m16.empty());
  std::string out = dir.file("m16");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, m16});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  const harness::Elf_section* t = elf.section(".text");
  ASSERT_NE(t, nullptr);
  auto far16 = elf.symbol("far16"), table = elf.symbol("table"), counter = elf.symbol("counter"),
       gp = elf.symbol("_gp");
  ASSERT_TRUE(far16 && table && counter && gp);
  auto half = [&](unsigned at) {
    return elf::Endian<false>::r16(reinterpret_cast<const unsigned char*>(t->data.data()) + at);
  };
  const uint32_t target = static_cast<uint32_t>(far16->sym.st_value >> 2) & 0x3ffffff;
  EXPECT_EQ(half(0), 0x1c00 | (((target >> 16) & 0x1f) << 5) | ((target >> 21) & 0x1f));
  EXPECT_EQ(half(2), target & 0xffff);
  ASSERT_GE(table->sym.st_value & 0xffff, 0x8000u) << "the fixture lost its negative low half";
  auto extended = [&](unsigned at, uint16_t insn, uint32_t imm) {
    EXPECT_EQ(half(at), 0xf000 | (((imm >> 5) & 0x3f) << 5) | ((imm >> 11) & 0x1f)) << at;
    EXPECT_EQ(half(at + 2), insn | (imm & 0x1f)) << at;
  };
  extended(4, 0x6a00, static_cast<uint32_t>((table->sym.st_value + 0x8000) >> 16) & 0xffff);
  extended(8, 0x4a00, static_cast<uint32_t>(table->sym.st_value) & 0xffff);
  extended(12, 0x9a80, static_cast<uint32_t>(counter->sym.st_value - gp->sym.st_value) & 0xffff);
}

// -r of MIPS16 fields against section symbols, after another object's
// code and data: linked on, the code and data are those of the direct
// link, byte for byte (the jump's, the high/low pair's and the
// gp-relative fields carry the displacements in their split bits).
TEST(MipsMips16, RelocatableFieldsAgainstSectionSymbols) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string m16 = mips16_object(
      dir, "m16s",
      ".text\\n.set noreorder\\n.globl __start\\n__start:\\n jal local_fn\\n"
      " lui $2, %hi(tbl)\\n addiu $3, $0, %lo(tbl)\\n lw $4, %gp_rel(cnt)($28)\\n"
      "local_fn: jr $31\\n nop\\n.data\\n.space 0x10\\ntbl: .word 1\\n"
      ".sdata\\n.space 8\\ncnt: .word 2\\n");
  std::string pad = harness::compile(dir, "pad.c",
                                     "static int pad[0x2401] = {1};\n"
                                     "static volatile int small = 3;\n"
                                     "int use_pad(int i) { return pad[i] + small; }\n",
                                     Target::mipsel, static_flags);
  ASSERT_FALSE(m16.empty() || pad.empty());
  std::string r = dir.file("r.o"), direct = dir.file("direct"), via = dir.file("via");
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"jex.vantor", "-r", "-o", r, pad, m16},
        std::vector<std::string>{"jex.vantor", "-static", "-o", direct, pad, m16},
        std::vector<std::string>{"jex.vantor", "-static", "-o", via, r}}) {
    harness::Run_result link = harness::run(argv);
    ASSERT_EQ(link.status, 0) << link.err;
  }
  harness::Mini_elf a = harness::Mini_elf::load(direct), b = harness::Mini_elf::load(via);
  for (const char* name : {".text", ".data", ".sdata"}) {
    const harness::Elf_section* x = a.section(name);
    const harness::Elf_section* y = b.section(name);
    ASSERT_TRUE(x != nullptr && y != nullptr) << name;
    EXPECT_EQ(x->hdr.sh_addr, y->hdr.sh_addr) << name;
    EXPECT_EQ(x->data, y->data) << name;
  }
}

// An object of MIPS16 code (its jals made MIPS16's, m16f marked as
// MIPS16 code, the header's MIPS16 flag set): __start calls ext and m16f,
// which have two function stubs, a floating-point call stub and a call
// stub; .pdr holds the address of a label of the first function stub.
// Empty when it cannot be made.
std::string mips16_stub_object(harness::Temp_dir& dir) {
  std::string m16 = harness::compile(
      dir, "m16.c",
      "__asm__(\".text\\n.set noreorder\\n.globl __start\\n__start:\\n jal ext\\n nop\\n"
      " jal m16f\\n nop\\n.globl m16f\\nm16f: jr $31\\n nop\\n"
      ".section .mips16.fn.m16f,\\\"ax\\\",@progbits\\n.reloc 0, R_MIPS_NONE, m16f\\n"
      "fn_stub_label: lui $25, %hi(m16f)\\n addiu $25, $25, %lo(m16f)\\n jr $25\\n nop\\n"
      ".section .pdr,\\\"\\\",@progbits\\n.word fn_stub_label\\n.word __start\\n"
      ".section .mips16.call.fp.ext,\\\"ax\\\",@progbits\\n.reloc 0, R_MIPS_NONE, ext\\n"
      " jal ext\\n nop\\n"
      ".section .mips16.call.m16f,\\\"ax\\\",@progbits\\n.reloc 0, R_MIPS_NONE, m16f\\n"
      " j m16f\\n nop\\n"
      ".section .mips16.fn.m16f,\\\"ax\\\",@progbits,unique,2\\n.reloc 0, R_MIPS_NONE, m16f\\n"
      " jr $31\\n nop\\n\");\n",
      Target::mipsel, static_flags);
  if (m16.empty()) return m16;
  {
    harness::Mini_elf in = harness::Mini_elf::load(m16);
    if (!in.error().empty()) return "";
    std::string image = in.image();
    if (retype_text_relocs(in, &image, elf::R_MIPS_26, elf::R_MIPS16_26, {0x1800, 0}) != 2)
      return "";
    const std::vector<harness::Elf_symbol> syms = in.symbols();
    const harness::Elf_section* symtab = nullptr;
    for (const harness::Elf_section& s : in.sections())
      if (s.hdr.sh_type == elf::SHT_SYMTAB) symtab = &s;
    if (symtab == nullptr) return "";
    bool marked = false;
    for (size_t k = 0; k < syms.size(); ++k)
      if (syms[k].name == "m16f") {
        image[symtab->hdr.sh_offset + 16 * k + 13] = static_cast<char>(0xf0);
        marked = true;
      }
    if (!marked) return "";
    image[39] = static_cast<char>(image[39] | 0x04);  // EF_MIPS_ARCH_ASE_M16
    m16 = dir.file("m16p.o");
    harness::write_file(m16, image);
  }
  return m16;
}

// MIPS16 stubs.  A MIPS16 object (made from a plain one: its two jal
// become MIPS16's, m16f is marked MIPS16) carries a function stub for
// m16f, a floating-point call stub for the plain function ext and a call
// stub for m16f itself.  Plain code's jal and address word of m16f reach
// the function stub; the MIPS16 call of ext goes by JALX to its call stub;
// the MIPS16 call of m16f goes straight to it (a call stub for MIPS16 code
// is not used); the stubs' own references keep their symbols.  Of m16f's
// two function stubs the first stays.
TEST(MipsMips16, FunctionAndCallStubs) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string m16 = mips16_stub_object(dir);
  std::string plain = harness::compile(
      dir, "plain.c",
      "__asm__(\".text\\n.set noreorder\\n.globl ext\\next: jal m16f\\n nop\\n jr $31\\n nop\\n"
      ".data\\n.globl addr\\naddr: .word m16f\\n\");\n",
      Target::mipsel, static_flags);
  ASSERT_FALSE(m16.empty() || plain.empty());
  using E = elf::Endian<false>;
  std::string out = dir.file("stubs");
  harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, m16, plain});
  ASSERT_EQ(link.status, 0) << link.err;
  harness::Mini_elf elf = harness::Mini_elf::load(out);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  auto start = elf.symbol("__start"), m16f = elf.symbol("m16f"), ext = elf.symbol("ext"),
       addr = elf.symbol("addr");
  const harness::Elf_section* fn_stub = elf.section(".mips16.fn.m16f");
  const harness::Elf_section* call_stub = elf.section(".mips16.call.fp.ext");
  ASSERT_TRUE(start && m16f && ext && addr && fn_stub && call_stub);
  const uint64_t m16f_code = m16f->sym.st_value & ~uint64_t{1};
  // The bytes at an address, from whichever output section holds it.
  auto at = [&](uint64_t address) -> const unsigned char* {
    for (const harness::Elf_section& s : elf.sections())
      if ((s.hdr.sh_flags & elf::SHF_ALLOC) != 0 && !s.data.empty() && address >= s.hdr.sh_addr &&
          address - s.hdr.sh_addr + 4 <= s.data.size())
        return reinterpret_cast<const unsigned char*>(s.data.data()) + (address - s.hdr.sh_addr);
    ADD_FAILURE() << std::hex << address;
    static const unsigned char zero[4] = {};
    return zero;
  };
  // A MIPS16 jal or jalx: its opcode bit and its target.
  auto mips16_jump = [&](uint64_t address) {
    const uint32_t h = E::r16(at(address));
    const uint64_t target = (((h & 0x1f) << 21) | (((h >> 5) & 0x1f) << 16) |
                             E::r16(at(address + 2))) << 2;
    return std::pair<uint32_t, uint64_t>{h & 0xfc00, target};
  };
  const uint64_t s = start->sym.st_value;
  EXPECT_EQ(mips16_jump(s), (std::pair<uint32_t, uint64_t>{0x1c00, call_stub->hdr.sh_addr}));
  EXPECT_EQ(mips16_jump(s + 8), (std::pair<uint32_t, uint64_t>{0x1800, m16f_code}));
  // Plain code: a jal (no JALX) to the function stub, the word its address.
  const uint32_t jal = E::r32(at(ext->sym.st_value));
  EXPECT_EQ(jal >> 26, 3u);
  EXPECT_EQ((jal & 0x3ffffff) << 2, fn_stub->hdr.sh_addr & 0x0fffffff);
  EXPECT_EQ(E::r32(at(addr->sym.st_value)), fn_stub->hdr.sh_addr);
  // The stubs reach their functions.
  const uint64_t mode_address = m16f_code | 1;
  EXPECT_EQ(E::r32(at(fn_stub->hdr.sh_addr)) & 0xffff, ((mode_address + 0x8000) >> 16) & 0xffff);
  EXPECT_EQ(E::r32(at(fn_stub->hdr.sh_addr + 4)) & 0xffff, mode_address & 0xffff);
  const uint32_t stub_jal = E::r32(at(call_stub->hdr.sh_addr));
  EXPECT_EQ(stub_jal >> 26, 3u);
  EXPECT_EQ((stub_jal & 0x3ffffff) << 2, ext->sym.st_value & 0x0fffffff);
  // The call stub for MIPS16 code, which nothing needs, leaves no bytes.
  const harness::Elf_section* unneeded = elf.section(".mips16.call.m16f");
  EXPECT_TRUE(unneeded == nullptr || unneeded->hdr.sh_size == 0);

  // A MIPS16 call through the GOT (R_MIPS16_CALL16, in an EXTENDed lw)
  // does not make m16f's function stub needed: with no standard
  // reference the stub leaves the output (also from the middle of .text,
  // where a script puts the stubs: what follows moves up) and the GOT
  // word is m16f's MIPS16 address; with plain.o's references the stub
  // stays and the word is the stub's address, for the MIPS16 caller too.
  std::string m16c = harness::compile(
      dir, "m16c.c",
      "__asm__(\".text\\n.globl call_m16f\\ncall_m16f: lw $25, %call16(m16f)($28)\\n"
      " jr $31\\n nop\\n\");\n",
      Target::mipsel, static_flags);
  std::string ext_only = harness::compile(
      dir, "ext2.c", "__asm__(\".text\\n.globl ext\\next: jr $31\\n nop\\n\");\n",
      Target::mipsel, static_flags);
  ASSERT_FALSE(m16c.empty() || ext_only.empty());
  {
    harness::Mini_elf in = harness::Mini_elf::load(m16c);
    ASSERT_TRUE(in.error().empty()) << in.error();
    std::string image = in.image();
    ASSERT_EQ(retype_text_relocs(in, &image, elf::R_MIPS_CALL16, elf::R_MIPS16_CALL16,
                                 {0xf000, 0x9b20}),
              1);
    m16c = dir.file("m16c16.o");
    harness::write_file(m16c, image);
  }
  const std::string script = dir.file("stubs.ld");
  harness::write_file(script, "SECTIONS { .text : { *(.mips16.*) *(.text) } }\n");
  // (With --emit-relocs a dropped stub's relocations are not emitted.)
  struct Row {
    const char* name;
    std::vector<std::string> inputs;
    bool keeps_fn_stub, stubs_in_text, emit_relocs;
  } rows[] = {{"mips16_calls_only", {m16, m16c, ext_only}, false, false, true},
              {"standard_references", {m16, m16c, plain}, true, false, true},
              {"stubs_in_text", {m16, m16c, ext_only}, false, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv = {"jex.vantor", "-static", "-o", dir.file(row.name)};
    if (row.stubs_in_text) argv.insert(argv.end(), {"-T", script});
    if (row.emit_relocs) argv.push_back("--emit-relocs");
    argv.insert(argv.end(), row.inputs.begin(), row.inputs.end());
    link = harness::run(argv);
    ASSERT_EQ(link.status, 0) << link.err;
    elf = harness::Mini_elf::load(dir.file(row.name));
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    auto caller = elf.symbol("call_m16f"), gp = elf.symbol("_gp");
    m16f = elf.symbol("m16f");
    start = elf.symbol("__start");
    ASSERT_TRUE(caller && gp && m16f && start);
    const uint32_t hw0 = E::r16(at(caller->sym.st_value));
    const uint32_t hw1 = E::r16(at(caller->sym.st_value + 2));
    const int16_t got_offset =
        static_cast<int16_t>(((hw0 & 0x1f) << 11) | (((hw0 >> 5) & 0x3f) << 5) | (hw1 & 0x1f));
    const uint32_t word = E::r32(at(gp->sym.st_value + got_offset));
    fn_stub = elf.section(".mips16.fn.m16f");
    const harness::Elf_section* fn_stub_relocs = elf.section(".rel.mips16.fn.m16f");
    // .pdr's word for a label of the stub: the stub's address, or 0 once
    // the stub is gone.
    const harness::Elf_section* pdr = elf.section(".pdr");
    ASSERT_TRUE(pdr != nullptr && pdr->data.size() >= 8);
    const uint32_t pdr_word = E::r32(reinterpret_cast<const unsigned char*>(pdr->data.data()));
    EXPECT_EQ(pdr_word, row.keeps_fn_stub && fn_stub != nullptr ? fn_stub->hdr.sh_addr : 0u);
    if (row.keeps_fn_stub) {
      ASSERT_TRUE(fn_stub != nullptr && fn_stub->hdr.sh_size == 16);
      EXPECT_EQ(word, fn_stub->hdr.sh_addr);
      ASSERT_NE(fn_stub_relocs, nullptr);
      EXPECT_EQ(fn_stub_relocs->hdr.sh_size, 3u * 8u);
    } else {
      EXPECT_TRUE(fn_stub == nullptr || fn_stub->hdr.sh_size == 0);
      EXPECT_EQ(word, (m16f->sym.st_value & ~uint64_t{1}) | 1);
      EXPECT_TRUE(fn_stub_relocs == nullptr || fn_stub_relocs->hdr.sh_size == 0);
    }
    if (row.stubs_in_text) {
      // Of the three stubs only ext's 8-byte call stub is left, at the
      // head of .text, and __start's code follows it at its alignment.
      const harness::Mini_elf input = harness::Mini_elf::load(m16);
      const harness::Elf_section* text = elf.section(".text");
      const harness::Elf_section* code = input.section(".text");
      ASSERT_TRUE(text != nullptr && code != nullptr);
      const uint64_t align = std::max<uint64_t>(code->hdr.sh_addralign, 1);
      EXPECT_EQ(start->sym.st_value, (text->hdr.sh_addr + 8 + align - 1) / align * align);
      EXPECT_EQ(mips16_jump(start->sym.st_value),
                (std::pair<uint32_t, uint64_t>{0x1c00, text->hdr.sh_addr}));
    }
  }

  // -r keeps every stub for the final link to choose from.
  link = harness::run({"jex.vantor", "-r", "-o", dir.file("r.o"), m16, plain});
  ASSERT_EQ(link.status, 0) << link.err;
  elf = harness::Mini_elf::load(dir.file("r.o"));
  for (const auto& [name, bytes] : {std::pair<const char*, uint64_t>{".mips16.fn.m16f", 16 + 8},
                                    {".mips16.call.fp.ext", 8},
                                    {".mips16.call.m16f", 8}}) {
    const harness::Elf_section* kept = elf.section(name);
    ASSERT_NE(kept, nullptr) << name;
    EXPECT_EQ(kept->hdr.sh_size, bytes) << name;
  }

  // --gc-sections: nothing refers to a stub, yet the needed ones stay
  // (m16f's function stub with m16f, ext's call stub with __start's call
  // of it) and the unneeded one goes.
  link = harness::run({"jex.vantor", "-static", "--gc-sections", "-o", dir.file("gc"), m16, plain});
  ASSERT_EQ(link.status, 0) << link.err;
  elf = harness::Mini_elf::load(dir.file("gc"));
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  fn_stub = elf.section(".mips16.fn.m16f");
  call_stub = elf.section(".mips16.call.fp.ext");
  start = elf.symbol("__start");
  ext = elf.symbol("ext");
  ASSERT_TRUE(fn_stub && call_stub && start && ext);
  EXPECT_EQ(fn_stub->hdr.sh_size, 16u);
  EXPECT_EQ(call_stub->hdr.sh_size, 8u);
  unneeded = elf.section(".mips16.call.m16f");
  EXPECT_TRUE(unneeded == nullptr || unneeded->hdr.sh_size == 0);
  EXPECT_EQ(mips16_jump(start->sym.st_value),
            (std::pair<uint32_t, uint64_t>{0x1c00, call_stub->hdr.sh_addr}));
  EXPECT_EQ((E::r32(at(ext->sym.st_value)) & 0x3ffffff) << 2, fn_stub->hdr.sh_addr & 0x0fffffff);

  // Dynamic: ext comes from a library.  Its PLT entry is the standard one
  // alone (the MIPS16 call goes by the stub), and PIC code's GOT word for
  // m16f is the function stub's address.
  std::string lib = harness::compile(dir, "ext.c", "double ext(double x) { return x; }\n",
                                     Target::mipsel, {"-fPIC"});
  std::string pic = harness::compile(dir, "pic.c",
                                     "void m16f(void);\nvoid (*take(void))(void) { return m16f; }\n",
                                     Target::mipsel, {"-fPIC"});
  ASSERT_FALSE(lib.empty() || pic.empty());
  std::string so = dir.file("libext.so"), dyn = dir.file("dyn");
  link = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(link.status, 0) << link.err;
  link = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld.so.1", "-o", dyn, m16, pic, so});
  ASSERT_EQ(link.status, 0) << link.err;
  elf = harness::Mini_elf::load(dyn);
  ASSERT_TRUE(elf.error().empty()) << elf.error();
  const harness::Elf_section* plt = elf.section(".plt");
  const harness::Elf_section* got = elf.section(".got");
  fn_stub = elf.section(".mips16.fn.m16f");
  call_stub = elf.section(".mips16.call.fp.ext");
  start = elf.symbol("__start");
  m16f = elf.symbol("m16f");
  ASSERT_TRUE(plt && got && fn_stub && call_stub && start && m16f);
  EXPECT_EQ(plt->hdr.sh_size, 32u + 16u);
  EXPECT_EQ(mips16_jump(start->sym.st_value),
            (std::pair<uint32_t, uint64_t>{0x1c00, call_stub->hdr.sh_addr}));
  const uint32_t to_plt = E::r32(at(call_stub->hdr.sh_addr));
  EXPECT_EQ((to_plt & 0x3ffffff) << 2, (plt->hdr.sh_addr + 32) & 0x0fffffff);
  int stub_words = 0;
  for (uint64_t k = 0; k + 4 <= got->data.size(); k += 4) {
    const uint32_t w = E::r32(reinterpret_cast<const unsigned char*>(got->data.data()) + k);
    EXPECT_NE(w, (m16f->sym.st_value & ~uint64_t{1}) | 1) << k;
    if (w == fn_stub->hdr.sh_addr) ++stub_words;
  }
  EXPECT_EQ(stub_words, 1);
}

// With threads the scan sees only the records that may ask something of
// it; the links come out byte for byte as without.  Plain PIC-less code
// takes the address of a MIPS16 function (which keeps its function stub
// for it) and calls it through $25, takes a library function's address
// (its PLT entry) and reads a library variable (a copy), each by high and
// low halves; the GOT-based calls of PIC code ask for GOT words.
TEST(MipsThreads, ScanSelectionLinksAsWithout) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string m16 = mips16_stub_object(dir);
  std::string plain = harness::compile(
      dir, "plain.c",
      "__asm__(\".text\\n.set noreorder\\n.globl ext\\next:\\n"
      " lui $25, %hi(m16f)\\n addiu $25, $25, %lo(m16f)\\n jalr $25\\n nop\\n jr $31\\n nop\\n\");\n",
      Target::mipsel, static_flags);
  std::string lib = harness::compile(dir, "lib.c",
                                     "int lib_var = 5;\nint lib_fn(int x) { return x + lib_var; }\n",
                                     Target::mipsel, {"-fPIC"});
  std::string user = harness::compile(
      dir, "user.c",
      "extern int lib_var;\nint lib_fn(int);\nint (*fp)(int);\n"
      "int use(void) { fp = lib_fn; return lib_var; }\n",
      Target::mipsel, {"-fno-pic", "-mno-abicalls"});
  std::string pic = harness::compile(dir, "pic.c",
                                     "int lib_fn(int);\nvoid m16f(void);\n"
                                     "int call(void) { m16f(); return lib_fn(1); }\n",
                                     Target::mipsel, {"-fPIC"});
  ASSERT_FALSE(m16.empty() || plain.empty() || lib.empty() || user.empty() || pic.empty());
  std::string so = dir.file("liblib.so");
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"static", {"-static", m16, plain}},
      {"dynamic", {"--dynamic-linker", "/lib/ld.so.1", m16, plain, user, pic, so}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string outs[2];
    for (int threads = 0; threads < 2; ++threads) {
      outs[threads] = dir.file(std::string(row.name) + (threads ? ".threads" : ".serial"));
      std::vector<std::string> cmd = {"jex.vantor", "-o", outs[threads]};
      if (threads) cmd.push_back("--threads");
      cmd.insert(cmd.end(), row.args.begin(), row.args.end());
      r = harness::run(cmd);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string serial = harness::read_file(outs[0]);
    ASSERT_FALSE(serial.empty());
    EXPECT_TRUE(serial == harness::read_file(outs[1]));
    // The fixture reaches the function stub through the halves.
    harness::Mini_elf elf = harness::Mini_elf::load(outs[0]);
    const harness::Elf_section* fn_stub = elf.section(".mips16.fn.m16f");
    auto ext = elf.symbol("ext");
    ASSERT_TRUE(fn_stub != nullptr && ext.has_value());
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    using E = elf::Endian<false>;
    const unsigned char* code = reinterpret_cast<const unsigned char*>(text->data.data()) +
                                (ext->sym.st_value - text->hdr.sh_addr);
    const uint32_t v = fn_stub->hdr.sh_addr;
    EXPECT_EQ(E::r32(code) & 0xffff, ((v + 0x8000) >> 16) & 0xffff);
    EXPECT_EQ(E::r32(code + 4) & 0xffff, v & 0xffff);
  }
}

// -r of TLS fields against section symbols, after another object's TLS
// data: the thread-pointer and module-relative halves and words carry the
// moved offset, so the program linked on from the -r output is the direct
// link's byte for byte; a GOT offset field, which holds no addend, is
// refused when its section no longer starts the output section.  (The
// assembler keeps a label for TLS, so the fixture's label is made the
// section symbol of .tdata, the offset 4 into the fields.)
TEST(MipsRelocatable, TlsFieldsAgainstSectionSymbols) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  using E = elf::Endian<false>;
  auto make = [&](const std::string& name, const std::string& code) -> std::string {
    std::string obj = harness::compile(
        dir, name + ".c",
        "__asm__(\".text\\n.set noreorder\\n" + code +
            ".section .tdata,\\\"awT\\\",@progbits\\n.word 1\\n.Lv: .word 2\\n\");\n",
        Target::mipsel, static_flags);
    if (obj.empty()) return "";
    harness::Mini_elf in = harness::Mini_elf::load(obj);
    std::string image = in.image();
    const std::vector<harness::Elf_symbol> syms = in.symbols();
    for (const harness::Elf_section& s : in.sections()) {
      if (s.hdr.sh_type == elf::SHT_SYMTAB)
        for (size_t k = 0; k < syms.size(); ++k)
          if (syms[k].name == ".Lv") {
            auto* sym = reinterpret_cast<unsigned char*>(&image[s.hdr.sh_offset + 16 * k]);
            E::w32(sym, 0);
            E::w32(sym + 4, 0);
            sym[12] = elf::STT_SECTION;
          }
      if (s.hdr.sh_type != elf::SHT_REL) continue;
      const harness::Elf_section& target = in.sections()[s.hdr.sh_info];
      for (uint64_t at = s.hdr.sh_offset; at < s.hdr.sh_offset + s.hdr.sh_size; at += 8) {
        auto* place = reinterpret_cast<unsigned char*>(
            &image[target.hdr.sh_offset + E::r32(reinterpret_cast<unsigned char*>(&image[at]))]);
        if (image[at + 4] == static_cast<char>(elf::R_MIPS_TLS_DTPREL32))
          E::w32(place, 4);
        else
          E::w32(place, (E::r32(place) & ~0xffffu) | 4);
      }
    }
    std::string out = dir.file(name + "p.o");
    harness::write_file(out, image);
    return out;
  };
  std::string tls = make("tls",
                         ".globl __start\\n__start: lui $2, %tprel_hi(.Lv)\\n"
                         " addiu $2, $2, %tprel_lo(.Lv)\\n lui $3, %dtprel_hi(.Lv)\\n"
                         " addiu $3, $3, %dtprel_lo(.Lv)\\n jr $31\\n nop\\n"
                         ".data\\n.dtprelword .Lv\\n");
  std::string got = make("got", "lw $4, %gottprel(.Lv)($28)\\n");
  std::string pad = harness::compile(dir, "pad.c",
                                     "__thread int pad_tls[4] = {1};\n"
                                     "int use_pad(int i) { return pad_tls[i]; }\n",
                                     Target::mipsel, static_flags);
  ASSERT_FALSE(tls.empty() || got.empty() || pad.empty());
  std::string r = dir.file("r.o"), direct = dir.file("direct"), via = dir.file("via");
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"jex.vantor", "-r", "-o", r, pad, tls},
        std::vector<std::string>{"jex.vantor", "-static", "-o", direct, pad, tls},
        std::vector<std::string>{"jex.vantor", "-static", "-o", via, r}}) {
    harness::Run_result link = harness::run(argv);
    ASSERT_EQ(link.status, 0) << link.err;
  }
  harness::Mini_elf a = harness::Mini_elf::load(direct), b = harness::Mini_elf::load(via);
  for (const char* name : {".text", ".data", ".tdata"}) {
    const harness::Elf_section* x = a.section(name);
    const harness::Elf_section* y = b.section(name);
    ASSERT_TRUE(x != nullptr && y != nullptr) << name;
    EXPECT_EQ(x->data, y->data) << name;
  }
  // The -r output's fields hold the offset in the merged .tdata.
  harness::Mini_elf ro = harness::Mini_elf::load(r);
  auto start = ro.symbol("__start");
  const harness::Elf_section* text = ro.section(".text");
  ASSERT_TRUE(start && text);
  const auto* code = reinterpret_cast<const unsigned char*>(text->data.data()) + start->sym.st_value;
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(E::r32(code + 4 * k) & 0xffff, 0x14u) << k;

  harness::Run_result refused = harness::run({"jex.vantor", "-r", "-o", dir.file("r2.o"), pad, got});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("R_MIPS_TLS_GOTTPREL against a section symbol cannot be kept by -r"),
            std::string::npos)
      << refused.err;
}

// PLT entries in the caller's mode, read back from the output: each call
// (kept by --emit-relocs) jumps to its symbol's entry, which loads the
// symbol's .got.plt slot.  Release 6 entries jump with jalr $0; microMIPS
// callers get the microMIPS header and ADDIUPC entries, and .got.plt
// enters the header in its mode; MIPS16 callers (made from a plain object,
// as above) get MIPS16 entries holding their slot's address.
TEST(MipsPlt, EntriesInTheCallersMode) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string lib = harness::compile(dir, "small.c",
                                     "int lib_get(int i) { return i; }\n"
                                     "int lib_app(void) { return 2; }\n",
                                     Target::mipsel, {"-fPIC"});
  ASSERT_FALSE(lib.empty());
  std::string so = dir.file("libsmall.so");
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", so, lib});
  ASSERT_EQ(r.status, 0) << r.err;
  const char caller[] =
      "int lib_get(int);\nint lib_app(void);\n"
      "int start(void) { return lib_get(1) + lib_app(); }\n";
  enum Mode { STANDARD, MICROMIPS, MIPS16 };
  struct Row {
    const char* name;
    Mode mode;
    const char* flag;
    uint32_t jr;  // the standard entry's jump
  } rows[] = {{"r2", STANDARD, "-mips32r2", 0x03200008},
              {"r6", STANDARD, "-mips32r6", 0x03200009},
              {"micromips", MICROMIPS, "-mmicromips", 0},
              {"mips16", MIPS16, "-mips32r2", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string obj = harness::compile(dir, std::string("call_") + row.name + ".c", caller,
                                       Target::mipsel, {"-fno-pic", row.flag});
    ASSERT_FALSE(obj.empty());
    if (row.mode == MIPS16) {
      // Each jal becomes MIPS16's, its relocation R_MIPS16_26.
      harness::Mini_elf in = harness::Mini_elf::load(obj);
      std::string image = in.image();
      const harness::Elf_section* text = in.section(".text");
      ASSERT_NE(text, nullptr);
      int patched = 0;
      for (const harness::Elf_section& sec : in.sections()) {
        if (sec.hdr.sh_type != elf::SHT_REL || sec.name != ".rel.text") continue;
        for (uint64_t at = sec.hdr.sh_offset; at < sec.hdr.sh_offset + sec.hdr.sh_size; at += 8) {
          auto* rec = reinterpret_cast<unsigned char*>(&image[at]);
          if (rec[4] != elf::R_MIPS_26) continue;
          rec[4] = elf::R_MIPS16_26;
          unsigned char* place = reinterpret_cast<unsigned char*>(
              &image[text->hdr.sh_offset + elf::Endian<false>::r32(rec)]);
          elf::Endian<false>::w16(place, 0x1800);
          elf::Endian<false>::w16(place + 2, 0);
          ++patched;
        }
      }
      ASSERT_EQ(patched, 2);
      obj = dir.file("call_mips16.o");
      harness::write_file(obj, image);
    }
    std::string out = dir.file(std::string("prog_") + row.name);
    r = harness::run({"jex.vantor", "--emit-relocs", "-e", "start", "--dynamic-linker",
                      "/lib/ld.so.1", "-o", out, obj, so});
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* plt = elf.section(".plt");
    const harness::Elf_section* got_plt = elf.section(".got.plt");
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_TRUE(plt != nullptr && got_plt != nullptr && text != nullptr);
    using E = elf::Endian<false>;
    auto at = [](const harness::Elf_section* sec, uint64_t address) {
      return reinterpret_cast<const unsigned char*>(sec->data.data()) + (address - sec->hdr.sh_addr);
    };
    const uint64_t P = plt->hdr.sh_addr, G = got_plt->hdr.sh_addr;
    auto hi = [](uint64_t v) { return static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff); };
    auto lo = [](uint64_t v) { return static_cast<uint32_t>(v & 0xffff); };
    auto halves = [&](uint64_t address, std::vector<uint32_t> expected) {
      for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(E::r16(at(plt, address + 2 * k)), expected[k]) << std::hex << address << " " << k;
    };
    // The ADDIUPC pair reaching `to` from `from`.
    auto addiupc = [](uint32_t major, uint64_t to, uint64_t from) {
      int64_t d = static_cast<int64_t>(to) - static_cast<int64_t>(from & ~uint64_t{3});
      return std::vector<uint32_t>{major | static_cast<uint32_t>((d >> 18) & 0x7f),
                                   static_cast<uint32_t>((d >> 2) & 0xffff)};
    };
    const bool compressed_header = row.mode == MICROMIPS;
    const uint64_t header = compressed_header ? 24 : 32;
    if (compressed_header) {
      std::vector<uint32_t> h = addiupc(0x7980, G, P);
      h.insert(h.end(), {0xff23, 0x0000, 0x0535, 0x2525, 0x3302, 0xfffe, 0x0dff, 0x45f9, 0x0f83,
                         0x0c00});
      halves(P, h);
      auto table = elf.symbol("_PROCEDURE_LINKAGE_TABLE_");
      ASSERT_TRUE(table.has_value());
      EXPECT_EQ(table->sym.st_other & 0xc0, 0x80);
      EXPECT_EQ(table->sym.st_value, P);
    } else {
      const uint32_t words[] = {0x3c1c0000 | hi(G), 0x8f990000 | lo(G), 0x279c0000 | lo(G),
                                0x031cc023,         0x03e07825,         0x0018c082,
                                0x0320f809,         0x2718fffe};
      for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(E::r32(at(plt, P + 4 * k)), words[k]) << k;
    }
    // The slots, in entry order, and which symbol each belongs to.
    std::vector<std::string> order;
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == ".rel.plt")
        for (const harness::Elf_reloc& x : elf.relocs(i)) {
          EXPECT_EQ(x.rel.r_offset, G + 4 * (order.size() + 2));
          order.push_back(x.symbol);
        }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(E::r32(at(got_plt, G + 8)), P + (compressed_header ? 1 : 0));
    const unsigned entry_size = row.mode == MICROMIPS ? 12 : 16;
    for (size_t n = 0; n < order.size(); ++n) {
      const uint64_t entry = P + header + n * entry_size, slot = G + 4 * (n + 2);
      if (row.mode == STANDARD) {
        EXPECT_EQ(E::r32(at(plt, entry)), 0x3c0f0000 | hi(slot));
        EXPECT_EQ(E::r32(at(plt, entry + 4)), 0x8df90000 | lo(slot));
        EXPECT_EQ(E::r32(at(plt, entry + 8)), row.jr);
        EXPECT_EQ(E::r32(at(plt, entry + 12)), 0x25f80000 | lo(slot));
      } else if (row.mode == MICROMIPS) {
        std::vector<uint32_t> h = addiupc(0x7900, slot, entry);
        h.insert(h.end(), {0xff22, 0x0000, 0x4599, 0x0f02});
        halves(entry, h);
      } else {
        halves(entry, {0xb303, 0x651b, 0x9b60, 0xeb00, 0x653b, 0x6500});
        EXPECT_EQ(E::r32(at(plt, entry + 12)), slot);
      }
    }
    EXPECT_EQ(plt->hdr.sh_size, header + order.size() * entry_size);
    // Each call reaches its symbol's entry.
    int calls = 0;
    for (const harness::Elf_reloc& x : elf.relocs_for(".text")) {
      auto it = std::find(order.begin(), order.end(), x.symbol);
      if (it == order.end()) continue;
      const uint64_t entry = P + header + (it - order.begin()) * entry_size;
      const unsigned char* place = at(text, x.rel.r_offset);
      uint64_t target;
      if (row.mode == STANDARD)
        target = ((x.rel.r_offset + 4) & 0xf0000000) | ((E::r32(place) & 0x3ffffff) << 2);
      else if (row.mode == MICROMIPS)
        target = ((x.rel.r_offset + 4) & 0xf8000000) |
                 ((((uint64_t{E::r16(place)} & 0x3ff) << 16) | E::r16(place + 2)) << 1);
      else {
        const uint32_t h = E::r16(place);
        target = ((((h & 0x1f) << 21) | (((h >> 5) & 0x1f) << 16) | E::r16(place + 2)) << 2);
      }
      EXPECT_EQ(target, entry) << x.symbol;
      ++calls;
    }
    EXPECT_EQ(calls, 2);
  }
}


// Non-PIC code calls functions of a PIC object in a static link: each call
// goes through the function's entry stub, which sets $25 (from which the
// PIC function finds its GOT) and jumps on.  Without the stub the PIC
// function's gp is garbage.  4 + 30 + 7 + 2 * 5 + 30 = 81.
TEST(MipsPicEntryStubs, NonPicCallersRunThroughThem) {
  const char pic_source[] =
      "int pic_base = 30;\n"
      "static int table[2] = {7, 9};\n"
      "int pic_add(int x) { return x + pic_base + table[x & 1]; }\n"
      "int pic_twice(int x) { return 2 * x + pic_base; }\n";
  const char caller[] =
      "int pic_add(int);\nint pic_twice(int);\n"
      "int main(void) { return pic_add(4) + pic_twice(5); }\n";
  struct Row {
    const char* name;
    Target target;
    std::vector<std::string> qemu;
    bool big, micromips;
  } rows[] = {{"o32_big", Target::mips, {"qemu-mips"}, true, false},
              {"o32_little", Target::mipsel, {"qemu-mipsel"}, false, false},
              {"micromips", Target::mipsel, {"qemu-mipsel", "-cpu", "M14Kc"}, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!harness::have_clang() || !have(row.qemu[0].c_str())) GTEST_SKIP() << "no clang or qemu";
    harness::Temp_dir dir;
    std::vector<std::string> pic_flags = {"-fPIC"}, plain_flags = static_flags;
    if (row.micromips) {
      pic_flags.push_back("-mmicromips");
      plain_flags.push_back("-mmicromips");
    }
    std::string pic = harness::compile(dir, "pic.c", pic_source, row.target, pic_flags);
    std::string start = start_code(false, 4001);
    // (Top-level assembly is standard code unless it says otherwise.)
    if (row.micromips) start.insert(start.find(".ent __start"), ".set micromips\\n");
    std::string plain = harness::compile(dir, "main.c", caller + start, row.target, plain_flags);
    ASSERT_FALSE(pic.empty() || plain.empty());
    std::string out = dir.file("prog");
    harness::Run_result link = harness::run({"jex.vantor", "-static", "-o", out, plain, pic});
    ASSERT_EQ(link.status, 0) << link.err;
    std::vector<std::string> run = row.qemu;
    run.push_back(out);
    harness::Run_result r = harness::run(run, {.timeout = 20});
    EXPECT_EQ(r.status, 81) << r.err;

    // One 16-byte stub each in .text, named by a local ".pic." symbol:
    // lui $25, %hi(f); j f; addiu $25, $25, %lo(f); nop (microMIPS: the
    // same in its encodings, f with its mode bit).
    harness::Mini_elf elf = harness::Mini_elf::load(out);
    ASSERT_TRUE(elf.error().empty()) << elf.error();
    const harness::Elf_section* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    const size_t text_index = static_cast<size_t>(text - elf.sections().data());
    std::vector<uint64_t> stubs;
    for (const char* name : {"pic_add", "pic_twice"}) {
      SCOPED_TRACE(name);
      auto f = elf.symbol(name);
      auto stub = elf.symbol(std::string(".pic.") + name);
      ASSERT_TRUE(f.has_value() && stub.has_value());
      EXPECT_EQ(stub->bind(), elf::STB_LOCAL);
      EXPECT_EQ(stub->type(), elf::STT_FUNC);
      EXPECT_EQ(stub->sym.st_size, 16u);
      EXPECT_EQ(stub->sym.st_shndx, text_index);
      EXPECT_EQ(stub->sym.st_value & 1, row.micromips ? 1u : 0u);
      const uint64_t at = (stub->sym.st_value & ~uint64_t{1}) - text->hdr.sh_addr;
      ASSERT_LE(at + 16, text->data.size());
      stubs.push_back(at);
      const auto* p = reinterpret_cast<const unsigned char*>(text->data.data()) + at;
      const uint32_t v = static_cast<uint32_t>(f->sym.st_value);
      std::vector<uint32_t> got, want;
      if (row.micromips) {
        const uint32_t w = v | 1;
        want = {0x41b9, ((w + 0x8000) >> 16) & 0xffff, 0xd400 | ((w >> 17) & 0x3ff),
                (w >> 1) & 0xffff, 0x3339, w & 0xffff, 0, 0};
        for (int k = 0; k < 8; ++k) got.push_back(elf::Endian<false>::r16(p + 2 * k));
      } else {
        want = {0x3c190000 | (((v + 0x8000) >> 16) & 0xffff), 0x08000000 | ((v >> 2) & 0x03ffffff),
                0x27390000 | (v & 0xffff), 0};
        for (int k = 0; k < 4; ++k)
          got.push_back(row.big ? elf::Endian<true>::r32(p + 4 * k)
                                : elf::Endian<false>::r32(p + 4 * k));
      }
      EXPECT_EQ(got, want);
    }
    ASSERT_EQ(stubs.size(), 2u);
    EXPECT_EQ(std::max(stubs[0], stubs[1]) - std::min(stubs[0], stubs[1]), 16u);

    // Through -r, whose output as a whole is not PIC: the PIC object's
    // symbols come out marked as PIC code (the mode bits kept), so the
    // program linked on from it gets the same stubs and runs.
    std::string rel = dir.file("r.o"), via = dir.file("via");
    link = harness::run({"jex.vantor", "-r", "-o", rel, plain, pic});
    ASSERT_EQ(link.status, 0) << link.err;
    harness::Mini_elf relocatable = harness::Mini_elf::load(rel);
    ASSERT_TRUE(relocatable.error().empty()) << relocatable.error();
    const unsigned mode = row.micromips ? elf::STO_MICROMIPS : 0;
    for (const auto& [name, other] : {std::pair<const char*, unsigned>{"pic_add", mode | 0x20},
                                      {"pic_twice", mode | 0x20},
                                      {"pic_base", 0x20},
                                      {"main", mode}}) {
      auto sym = relocatable.symbol(name);
      ASSERT_TRUE(sym.has_value()) << name;
      EXPECT_EQ(unsigned{sym->sym.st_other}, other) << name;
    }
    link = harness::run({"jex.vantor", "-static", "-o", via, rel});
    ASSERT_EQ(link.status, 0) << link.err;
    run.back() = via;
    r = harness::run(run, {.timeout = 20});
    EXPECT_EQ(r.status, 81) << r.err;
    elf = harness::Mini_elf::load(via);
    EXPECT_TRUE(elf.symbol(".pic.pic_add").has_value() && elf.symbol(".pic.pic_twice").has_value());
  }
}

// A TLS variable, or code reaching data through the GOT, whose pieces an
// input has changed: what the GOT or the relocation needs of them is
// missing, which the link reports.  Code that is not loaded is passed over
// by the scan, so in a static link of it alone there is no GOT at all.
TEST(MipsGot, MissingPiecesAreErrors) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  const char* const tls = "static __thread int t = 5;\nint f(void) { return t++; }\n";
  struct Case {
    const char* what;
    const char* source;
    const char* model;
    bool plain_data;   // the variable's section and symbol made plain data
    bool text_unloaded;  // the code's section made not loaded
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"an initial-exec GOT entry without a TLS segment", tls, "-ftls-model=initial-exec", true,
       false, {"-static", "-e", "f"}, "jex.vantor: error: TLS relocation without a TLS segment\n"},
      {"a local-dynamic access in code that is not loaded", tls, "-ftls-model=local-dynamic",
       false, true, {"-shared"}, "t.o:t.c:function f: error: no GOT entry for R_MIPS_TLS_LDM\n"},
      {"a local-dynamic access in code that is not loaded, no GOT", tls,
       "-ftls-model=local-dynamic", false, true, {"-static", "-e", "0"},
       "t.o:t.c:function f: error: no GOT entry for R_MIPS_TLS_LDM\n"},
      {"a GOT page entry in code that is not loaded, no GOT",
       "static int v[4];\nint *f(void) { return &v[1]; }\n", "-O2", false, true,
       {"-static", "-e", "0"}, "t.o:t.c:function f: error: no GOT entry for R_MIPS_GOT16\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Temp_dir dir;
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c", c.source, Target::mips, {"-fPIC", c.model});
    ASSERT_FALSE(o.image.empty());
    const harness::Mini_elf& elf = o.elf;
    std::string& image = o.image;
    for (size_t i = 0; i < elf.sections().size(); ++i) {
      const harness::Elf_section& s = elf.sections()[i];
      char* flags = &image[elf.header().e_shoff + i * 40 + 8];
      if (c.plain_data && s.name == ".tdata")
        elf::Big::w32(flags, static_cast<uint32_t>(s.hdr.sh_flags & ~uint64_t{elf::SHF_TLS}));
      if (c.text_unloaded && s.name == ".text") elf::Big::w32(flags, elf::SHF_EXECINSTR);
      if (!c.plain_data || s.hdr.sh_type != elf::SHT_SYMTAB) continue;
      for (size_t k = 0; k < s.hdr.sh_size / 16; ++k) {
        char& info = image[s.hdr.sh_offset + k * 16 + 12];
        if ((info & 0xf) == elf::STT_TLS) info = static_cast<char>((info & 0xf0) | elf::STT_OBJECT);
      }
    }
    dir.write("t.o", image);
    harness::Run_options opts;
    opts.cwd = dir.path();
    std::vector<std::string> argv = {"jex.vantor", "-o", "out"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back("t.o");
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_FALSE(harness::file_exists(dir.file("out")));
  }
}

}  // namespace
