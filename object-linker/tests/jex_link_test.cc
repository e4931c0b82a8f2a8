// jex links clang objects: -r then a final link of the result, a static
// freestanding program run under qemu-arm and qemu-armeb, undefined and
// duplicate symbols, and the layout of a static link against what the
// built-in script describes (read back with the tests' ELF reader).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// The freestanding programs' exit: the exit system call with the status.
#define LEAVE_FUNCTION                                 \
  "static void leave(int code) {\n"                    \
  "  register int r0 __asm__(\"r0\") = code;\n"         \
  "  register int r7 __asm__(\"r7\") = 1;\n"            \
  "  __asm__ volatile(\"svc #0\" :: \"r\"(r0), \"r\"(r7));\n" \
  "  for (;;) {}\n"                                     \
  "}\n"

// The program's own entry: it runs its .init_array, checks its data and
// bss through the script's symbols and leaves with 42 when all is well.
const char* const kStart =
    "typedef void (*fn)(void);\n"
    "extern fn __init_array_start[], __init_array_end[];\n"
    "extern char __bss_start[], _end[];\n"
    "extern int twice(int);\n"
    "extern int counter;\n"
    "char buffer[64];\n"
    LEAVE_FUNCTION
    "void _start(void) {\n"
    "  int r = 0;\n"
    "  for (fn* f = __init_array_start; f < __init_array_end; ++f) (*f)();\n"
    "  if (counter != 11) r |= 1;\n"
    "  if (twice(counter) != 22) r |= 2;\n"
    "  if (!((char*)buffer >= __bss_start && (char*)(buffer + 64) <= _end)) r |= 4;\n"
    "  for (int i = 0; i < 64; ++i) if (buffer[i]) r |= 8;\n"
    "  leave(r ? r : 42);\n"
    "}\n";
const char* const kPart =
    "int counter = 1;\n"
    "static void bump(void) { counter += 10; }\n"
    "__attribute__((section(\".init_array\"), used)) static void (*entry)(void) = bump;\n"
    "int twice(int x) { return 2 * x; }\n";

struct Flavour {
  const char* name;
  Target target;
  const char* emulation;
  const char* qemu;
};
const Flavour kFlavours[] = {
    {"little-endian", Target::arm, "armelf_linux_eabi", "qemu-arm"},
    {"big-endian", Target::armeb, "armelfb_linux_eabi", "qemu-armeb"},
};

bool have_tools() { return have_clang() && have_qemu_arm(); }

// The jex command lines of the programs linked, by output path, for
// run_both to link again with jex.vantor.
std::map<std::string, std::vector<std::string>> program_links;

Run_result jex(const Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "jex");
  Run_result r = run(args, {.cwd = dir.path()});
  auto o = std::find(args.begin(), args.end(), "-o");
  if (r.status == 0 && o != args.end() && o + 1 != args.end()) program_links[dir.file(*(o + 1))] = args;
  return r;
}

// Runs a program jex linked, links it again with jex.vantor from the same
// inputs and runs that too: both must behave alike.
Run_result run_both(const std::string& qemu, const std::string& path) {
  Run_result j = run({qemu, path});
  auto it = program_links.find(path);
  EXPECT_NE(it, program_links.end()) << "jex did not link " << path;
  if (it == program_links.end()) return j;
  std::vector<std::string> args = it->second;
  args[0] = "jex.vantor";
  *(std::find(args.begin(), args.end(), "-o") + 1) = path + ".vantor";
  std::string dir = path.substr(0, path.rfind('/'));
  Run_result l = run(args, {.cwd = dir});
  EXPECT_EQ(l.status, 0) << "jex.vantor: " << l.err;
  if (l.status != 0) return j;
  Run_result v = run({qemu, path + ".vantor"});
  EXPECT_EQ(j.status, v.status) << path;
  EXPECT_EQ(j.out, v.out) << path;
  return j;
}

// start.o and part.o of the program, for the target.
void compile_program(const Temp_dir& dir, Target target) {
  compile(dir, "start.c", kStart, target, {"-fno-pic", "-O1"});
  compile(dir, "part.c", kPart, target, {"-fno-pic", "-O1"});
}

// check(dir, flavour) in a fresh folder holding the program's objects, for
// each byte order.
template <typename F>
void for_each_flavour(F check) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    compile_program(dir, f.target);
    check(dir, f);
  }
}

// The words of the debugging sections against sections of their own file
// (merged strings among them, Thumb code in part.o) come out the same
// whether the link takes its quick way or, keeping the relocations with
// --emit-relocs, the whole way, in either byte order.
TEST(JexLink, DebuggingWordsAsTheWholeWayMakesThem) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    const std::vector<std::string> debug = {"-fno-pic", "-O1", "-g", "-gdwarf-4", "-ffunction-sections"};
    std::vector<std::string> thumb = debug;
    thumb.push_back("-mthumb");
    compile(dir, "start.c", kStart, f.target, debug);
    compile(dir, "part.c", kPart, f.target, thumb);
    for (const char* out : {"quick", "whole"}) {
      std::vector<std::string> args = {"-m", f.emulation, "-static", "start.o", "part.o", "-o", out};
      if (strcmp(out, "whole") == 0) args.insert(args.begin(), "--emit-relocs");
      Run_result r = jex(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(run({f.qemu, dir.file("quick")}).status, 42);
    Mini_elf quick = Mini_elf::load(dir.file("quick")), whole = Mini_elf::load(dir.file("whole"));
    ASSERT_EQ(quick.error(), "");
    ASSERT_EQ(whole.error(), "");
    unsigned compared = 0;
    for (const Elf_section& s : quick.sections()) {
      if (s.name.rfind(".debug_", 0) != 0) continue;
      const Elf_section* w = whole.section(s.name);
      ASSERT_TRUE(w) << s.name;
      EXPECT_TRUE(s.data == w->data) << s.name;
      ++compared;
    }
    EXPECT_GE(compared, 4u);
  }
}

TEST(JexLink, RelocatableThenStaticProgramRuns) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  for_each_flavour([](const Temp_dir& dir, const Flavour& f) {
    Run_result r = jex(dir, {"-m", f.emulation, "-r", "start.o", "part.o", "-o", "both.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf rel = Mini_elf::load(dir.file("both.o"));
    ASSERT_EQ(rel.error(), "");
    EXPECT_EQ(rel.header().e_type, elf::ET_REL);

    r = jex(dir, {"-m", f.emulation, "-static", "both.o", "-o", "prog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Mini_elf exe = Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(exe.error(), "");
    EXPECT_EQ(exe.header().e_type, elf::ET_EXEC);
    Run_result run_r = run_both(f.qemu, dir.file("prog"));
    EXPECT_EQ(run_r.status, 42) << run_r.err;

    // The same objects linked directly give the same program.
    r = jex(dir, {"-m", f.emulation, "-static", "start.o", "part.o", "-o", "direct"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both(f.qemu, dir.file("direct")).status, 42);

    // Written through a whole-file image (a build-id note is computed over
    // it), every contents section of the relocatable output has the same
    // bytes (the symbol indexes move with the note's section symbol).
    r = jex(dir, {"-m", f.emulation, "-r", "--build-id=sha1", "start.o", "part.o", "-o", "noted.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf noted = Mini_elf::load(dir.file("noted.o"));
    ASSERT_EQ(noted.error(), "");
    size_t compared = 0;
    for (const Elf_section& s : rel.sections())
      for (const Elf_section& t : noted.sections())
        if (s.name == t.name && (s.hdr.sh_type == elf::SHT_PROGBITS || s.hdr.sh_type == elf::SHT_ARM_EXIDX ||
                                 s.hdr.sh_type == elf::SHT_INIT_ARRAY)) {
          EXPECT_EQ(s.data, t.data) << s.name;
          ++compared;
        }
    EXPECT_GE(compared, 3u);
  });
}

// A relocation against a local function (through its input section's
// symbol) that a link keeps names the symbol of the output section the
// function went to: in a relocatable output and with --emit-relocs.
TEST(JexLink, KeptRelocationsNameTheOutputSectionSymbol) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile_program(dir, Target::arm);
  const std::vector<std::string> links[] = {
      {"-r", "start.o", "part.o", "-o", "both.o"},
      {"-static", "--emit-relocs", "start.o", "part.o", "-o", "prog"},
  };
  for (const std::vector<std::string>& args : links) {
    SCOPED_TRACE(args[0]);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf out = Mini_elf::load(dir.file(args.back()));
    ASSERT_EQ(out.error(), "");
    std::vector<Elf_reloc> rels = out.relocs_for(".init_array");
    ASSERT_EQ(rels.size(), 1u);
    std::vector<Elf_symbol> syms = out.symbols();
    ASSERT_LT(rels[0].rel.r_sym, syms.size());
    const Elf_symbol& y = syms[rels[0].rel.r_sym];
    EXPECT_EQ(y.type(), elf::STT_SECTION);
    ASSERT_LT(y.sym.st_shndx, out.sections().size());
    EXPECT_EQ(out.sections()[y.sym.st_shndx].name, ".text");
  }
}

// An output global is its definition as the link resolved it: a
// reference's stricter visibility reaches it, also when the definition
// itself is written as it stands (the plain global beside them).
TEST(JexLink, RelocatableGlobalsTakeTheLinksVisibility) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "a.c", "int foo(void) { return 7; }\nint data_x[4] = {1, 2, 3, 4};\n", Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "b.c",
          "__attribute__((visibility(\"protected\"))) extern int foo(void);\n"
          "__attribute__((visibility(\"hidden\"))) extern int data_x[4];\n"
          "int bar(void) { return foo() + data_x[2]; }\n",
          Target::arm, {"-fno-pic", "-O1"});
  Run_result r = jex(dir, {"-r", "a.o", "b.o", "-o", "ab.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf out = Mini_elf::load(dir.file("ab.o"));
  ASSERT_EQ(out.error(), "");
  const struct {
    const char* name;
    unsigned char type, visibility;
    uint32_t size;
  } want[] = {
      {"foo", elf::STT_FUNC, elf::STV_PROTECTED, 8},
      {"data_x", elf::STT_OBJECT, elf::STV_HIDDEN, 16},
      {"bar", elf::STT_FUNC, elf::STV_DEFAULT, 0},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    std::optional<Elf_symbol> y = out.symbol(w.name);
    ASSERT_TRUE(y.has_value());
    EXPECT_EQ(y->bind(), elf::STB_GLOBAL);
    EXPECT_EQ(y->type(), w.type);
    EXPECT_EQ(y->sym.st_other & 3, w.visibility);
    if (w.size) EXPECT_EQ(y->sym.st_size, w.size);
    ASSERT_LT(y->sym.st_shndx, out.sections().size());
    EXPECT_NE(out.sections()[y->sym.st_shndx].name, "");
  }
}

// Sections of a few hundred KiB (a table of code addresses, each word
// relocated, and initialized data) keep every byte through the final link,
// written to the output directly and through a whole-file image alike.
TEST(JexLink, LargeSectionsKeepTheirBytes) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  constexpr int n = 70000;  // 280,000 bytes in each array
  std::string src = LEAVE_FUNCTION
      "static int add(int x) { return x + 1; }\n"
      "static int sub(int x) { return x - 1; }\n"
      "static int dbl(int x) { return 2 * x; }\n";
  src += "int (*const table[" + std::to_string(n) + "])(int) = {";
  for (int i = 0; i < n; ++i) src += i % 3 == 0 ? "add," : i % 3 == 1 ? "sub," : "dbl,";
  src += "};\nint data[" + std::to_string(n) + "] = {";
  for (int i = 0; i < n; ++i) src += std::to_string(i * 7 + 3) + ",";
  src += "};\n"
         "void _start(void) {\n"
         "  int r = 0;\n"
         "  for (int i = 0; i < " + std::to_string(n) + "; ++i) {\n"
         "    int want = i % 3 == 0 ? i + 1 : i % 3 == 1 ? i - 1 : 2 * i;\n"
         "    if (table[i](i) != want) r |= 1;\n"
         "    if (data[i] != i * 7 + 3) r |= 2;\n"
         "  }\n"
         "  leave(r ? r : 42);\n"
         "}\n";
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Temp_dir dir;
    compile(dir, "big.c", src, f.target, {"-fno-pic", "-O1"});
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--build-id"}}) {
      SCOPED_TRACE(extra.empty() ? "direct" : "image");
      std::vector<std::string> args{"-m", f.emulation, "-static", "big.o", "-o", "prog"};
      args.insert(args.end(), extra.begin(), extra.end());
      Run_result r = jex(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      Mini_elf exe = Mini_elf::load(dir.file("prog"));
      ASSERT_EQ(exe.error(), "");
      EXPECT_EQ(run_both(f.qemu, dir.file("prog")).status, 42);
    }
  }
}

// -q keeps a final link's relocations: each at its address in the program,
// against the symbol the program's table holds for it (or the section
// symbol of where it is defined), with the bytes it names relocated.
TEST(JexLink, EmitRelocsKeepsAppliedRelocations) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  for_each_flavour([](const Temp_dir& dir, const Flavour& f) {
    // part.o first: the call in start.o is at an offset in the output's .text.
    Run_result r = jex(dir, {"-m", f.emulation, "-static", "-q", "part.o", "start.o", "-o", "prog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both(f.qemu, dir.file("prog")).status, 42);
    Mini_elf exe = Mini_elf::load(dir.file("prog"));
    ASSERT_EQ(exe.error(), "");
    std::vector<Elf_symbol> syms = exe.symbols();
    auto word_at = [&](uint64_t address, uint32_t* w) {
      for (const Elf_section& s : exe.sections()) {
        if (!(s.hdr.sh_flags & elf::SHF_ALLOC) || address < s.hdr.sh_addr || address + 4 > s.hdr.sh_addr + s.data.size())
          continue;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data.data()) + (address - s.hdr.sh_addr);
        *w = exe.big_endian() ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                              : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        return true;
      }
      return false;
    };
    // Where a relocation's symbol says the target is.
    auto target_of = [&](const Elf_reloc& x) -> std::optional<uint64_t> {
      if (x.rel.r_sym >= syms.size()) return std::nullopt;
      return syms[x.rel.r_sym].sym.st_value;
    };
    bool saw_call = false, saw_entry = false;
    size_t kept = 0;
    for (size_t k = 0; k < exe.sections().size(); ++k) {
      const Elf_section& rs = exe.sections()[k];
      if (rs.hdr.sh_type != elf::SHT_REL) continue;
      ASSERT_LT(rs.hdr.sh_info, exe.sections().size());
      const Elf_section& applied = exe.sections()[rs.hdr.sh_info];
      EXPECT_EQ(rs.name, ".rel" + applied.name);
      EXPECT_EQ(exe.sections()[rs.hdr.sh_link].name, ".symtab");
      for (const Elf_reloc& x : exe.relocs(k)) {
        ++kept;
        if (!(applied.hdr.sh_flags & elf::SHF_ALLOC)) continue;
        EXPECT_GE(x.rel.r_offset, applied.hdr.sh_addr) << applied.name;
        EXPECT_LE(x.rel.r_offset + 4, applied.hdr.sh_addr + applied.hdr.sh_size) << applied.name;
        uint32_t w = 0;
        ASSERT_TRUE(word_at(x.rel.r_offset, &w));
        if (x.rel.r_type == elf::R_ARM_CALL && x.symbol == "twice") {
          // The BL reaches the symbol it names.
          int32_t imm = static_cast<int32_t>(w << 8) >> 6;
          EXPECT_EQ(x.rel.r_offset + 8 + static_cast<uint64_t>(static_cast<int64_t>(imm)), *target_of(x));
          saw_call = true;
        }
        if (applied.name == ".init_array") {
          // The entry holds bump's address; the relocation names bump or
          // the section it is in.
          std::optional<Elf_symbol> bump = exe.symbol("bump");
          ASSERT_TRUE(bump);
          EXPECT_EQ(w, bump->sym.st_value);
          ASSERT_LT(x.rel.r_sym, syms.size());
          const Elf_symbol& named = syms[x.rel.r_sym];
          if (named.type() == elf::STT_SECTION) EXPECT_EQ(named.sym.st_shndx, bump->sym.st_shndx);
          else EXPECT_EQ(x.symbol, "bump");
          saw_entry = true;
        }
      }
    }
    EXPECT_GT(kept, 0u);
    EXPECT_TRUE(saw_call);
    EXPECT_TRUE(saw_entry);
    // Without -q the program keeps none.
    r = jex(dir, {"-m", f.emulation, "-static", "start.o", "part.o", "-o", "plain"});
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf plain = Mini_elf::load(dir.file("plain"));
    for (const Elf_section& s : plain.sections()) EXPECT_NE(s.hdr.sh_type, elf::SHT_REL) << s.name;
  });
}

// --be8 stores a big-endian program's instructions little-endian: against
// the same link without it, the code its mapping symbols mark is swapped
// (ARM words, Thumb halfwords), literal data and data sections are not, the
// header says BE8, and the program runs under qemu-armeb.
TEST(JexLink, Be8SwapsInstructionsOnly) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  // Without MOVW/MOVT the ARM code loads its addresses from literal data.
  compile(dir, "start.c", kStart, Target::armeb, {"-fno-pic", "-O1", "-mno-movt"});
  compile(dir, "part.c", kPart, Target::armeb, {"-fno-pic", "-O1", "-mthumb"});
  const char* emulation = "armelfb_linux_eabi";
  Run_result r = jex(dir, {"-m", emulation, "-static", "start.o", "part.o", "-o", "be32"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = jex(dir, {"-m", emulation, "--be8", "-static", "start.o", "part.o", "-o", "be8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_both("qemu-armeb", dir.file("be8")).status, 42);
  Mini_elf plain = Mini_elf::load(dir.file("be32")), be8 = Mini_elf::load(dir.file("be8"));
  ASSERT_EQ(plain.error(), "");
  ASSERT_EQ(be8.error(), "");
  EXPECT_EQ(be8.header().e_flags & elf::EF_ARM_BE8, elf::EF_ARM_BE8);
  EXPECT_EQ(plain.header().e_flags & elf::EF_ARM_BE8, 0u);
  const Elf_section* text = plain.section(".text");
  ASSERT_TRUE(text);
  // The expected code from the plain program's own mapping symbols.
  std::vector<std::pair<uint64_t, char>> marks;
  for (const Elf_symbol& y : plain.symbols())
    if (y.name.size() >= 2 && y.name[0] == '$' && (y.name.size() == 2 || y.name[2] == '.') &&
        y.sym.st_shndx < plain.sections().size() && &plain.sections()[y.sym.st_shndx] == text)
      marks.emplace_back(y.sym.st_value - text->hdr.sh_addr, y.name[1]);
  std::sort(marks.begin(), marks.end());
  std::string want = text->data;
  bool arm = false, thumb = false, data = false;
  for (size_t k = 0; k < marks.size(); ++k) {
    uint64_t end = k + 1 < marks.size() ? marks[k + 1].first : want.size();
    unsigned unit = marks[k].second == 'a' ? 4 : marks[k].second == 't' ? 2 : 0;
    arm |= unit == 4;
    thumb |= unit == 2;
    data |= marks[k].second == 'd';
    for (uint64_t a = marks[k].first; unit && a + unit <= end; a += unit) std::reverse(&want[a], &want[a + unit]);
  }
  EXPECT_TRUE(arm);
  EXPECT_TRUE(thumb);
  EXPECT_TRUE(data);
  ASSERT_TRUE(be8.section(".text"));
  EXPECT_EQ(be8.section(".text")->data, want);
  EXPECT_NE(want, text->data);
  for (const char* name : {".data", ".init_array", ".ARM.exidx"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(plain.section(name) && be8.section(name));
    EXPECT_EQ(be8.section(name)->data, plain.section(name)->data);
  }
}

// A BE8 program whose calls need veneers: far calls from ARM and Thumb code
// past 33 MiB of padding and an ARM tail call into Thumb code; the veneers'
// instructions are little-endian like the rest of the code, their
// destination words big-endian.
TEST(JexLink, Be8VeneersAndPlt) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  const std::vector<std::string> flags = {"-fno-pic", "-O2"};
  compile(dir, "start.c",
          "int thumb_add(int, int), far_arm(int), far_thumb(int), thumb_calls_far(int);\n"
          "__attribute__((noinline)) int arm_tail(int x) { return thumb_add(x, 1); }\n"
          LEAVE_FUNCTION
          "void _start(void) {\n"
          "  leave(arm_tail(2) == 3 && far_arm(4) == 12 && far_thumb(5) == 20 && thumb_calls_far(6) == 18 ? 42 : 1);\n"
          "}\n",
          Target::armeb, flags);
  compile(dir, "thumb.c",
          "int far_arm(int);\n"
          "int thumb_add(int a, int b) { return a + b; }\n"
          "int thumb_calls_far(int x) { return far_arm(x); }\n",
          Target::armeb, {"-fno-pic", "-O2", "-mthumb"});
  compile(dir, "pad.c", "__asm__(\".text\\n.space 0x2100000\\n\");\n", Target::armeb, flags);
  compile(dir, "far.c", "int far_arm(int x) { return x * 3; }\n", Target::armeb, flags);
  compile(dir, "fart.c", "int far_thumb(int x) { return x * 4; }\n", Target::armeb, {"-fno-pic", "-O2", "-mthumb"});
  for (bool pic : {false, true}) {
    SCOPED_TRACE(pic ? "PIC veneers" : "absolute veneers");
    std::vector<std::string> args = {"-m", "armelfb_linux_eabi", "--be8", "-static"};
    if (pic) args.push_back("--pic-veneer");
    args.insert(args.end(), {"start.o", "thumb.o", "pad.o", "far.o", "fart.o", "-o", "prog"});
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both("qemu-armeb", dir.file("prog")).status, 42);
  }
  // A BE8 shared library's PLT: instructions little-endian, the first
  // entry's last word (the distance to the GOT) big-endian.
  compile(dir, "call.c", "int ext(int);\nint f(int x) { return ext(x) + 1; }\n", Target::armeb, {"-fPIC", "-O2"});
  Run_result r = jex(dir, {"-m", "armelfb_linux_eabi", "--be8", "-shared", "call.o", "-o", "libcall.so"});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf so = Mini_elf::load(dir.file("libcall.so"));
  const Elf_section *plt = so.section(".plt"), *got = so.section(".got");
  ASSERT_TRUE(plt && got);
  ASSERT_GE(plt->data.size(), 20u);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(plt->data.data());
  EXPECT_EQ(elf::Little::r32(p), 0xe52de004u);  // str lr, [sp, #-4]!
  EXPECT_EQ(elf::Little::r32(p + 12), 0xe5bef008u);  // ldr pc, [lr, #8]!
  EXPECT_EQ(elf::Big::r32(p + 16), got->hdr.sh_addr - (plt->hdr.sh_addr + 16));
}

// Far calls whose relocations an object lists backwards: each call still
// reaches its function through its veneer.
TEST(JexLink, VeneersOfRelocationsOutOfOrder) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  const std::vector<std::string> flags = {"-fno-pic", "-O2"};
  compile(dir, "start.c",
          "int far_a(int), far_b(int), far_c(int);\n"
          LEAVE_FUNCTION
          "void _start(void) {\n"
          "  int v = far_a(1);\n"
          "  v = far_b(v) + far_c(v);\n"
          "  v += far_a(v) + far_b(2);\n"
          "  leave(v == 59 ? 42 : v & 0x7f);\n"
          "}\n",
          Target::arm, flags);
  compile(dir, "pad.c", "__asm__(\".text\\n.space 0x2100000\\n\");\n", Target::arm, flags);
  compile(dir, "far.c",
          "int far_a(int x) { return x + 3; }\n"
          "int far_b(int x) { return x * 5; }\n"
          "int far_c(int x) { return x - 1; }\n",
          Target::arm, flags);
  // start.o's records of .text backwards.
  Mini_elf start = Mini_elf::load(dir.file("start.o"));
  const Elf_section* rel = start.section(".rel.text");
  ASSERT_TRUE(rel);
  const size_t count = rel->data.size() / 8;
  ASSERT_GE(count, 4u);
  std::string bytes = read_file(dir.file("start.o"));
  std::string records = rel->data;
  for (size_t i = 0; i < count; ++i) records.replace(8 * i, 8, rel->data, 8 * (count - 1 - i), 8);
  bytes.replace(static_cast<size_t>(rel->hdr.sh_offset), records.size(), records);
  write_file(dir.file("start.o"), bytes);
  Run_result r = jex(dir, {"-static", "start.o", "pad.o", "far.o", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run({"qemu-arm", dir.file("prog")}).status, 42);
}

// The bytes of .text from symbol `from` to the section's end, of the
// program at path and of the one jex.vantor linked beside it (run_both):
// code that holds no absolute address must come out the same.
void expect_text_as_vantor(const std::string& path, const char* from) {
  Mini_elf j = Mini_elf::load(path), v = Mini_elf::load(path + ".vantor");
  ASSERT_EQ(j.error(), "");
  ASSERT_EQ(v.error(), "");
  auto tail = [&](const Mini_elf& e) {
    const Elf_section* t = e.section(".text");
    auto s = e.symbol(from);
    if (!t || !s) return std::string();
    return std::string(t->data.begin() + static_cast<long>((s->sym.st_value & ~1ull) - t->hdr.sh_addr), t->data.end());
  };
  std::string jt = tail(j), vt = tail(v);
  ASSERT_FALSE(jt.empty());
  EXPECT_EQ(jt.size(), vt.size());
  for (size_t i = 0; i < std::min(jt.size(), vt.size()); i += 2)
    if (jt.compare(i, 2, vt, i, 2) != 0) {
      ADD_FAILURE() << path << ": " << from << "+0x" << std::hex << i << " differs from jex.vantor's";
      return;
    }
}

// --fix-cortex-a8: 32-bit Thumb branches at the last halfword of a page,
// after a 32-bit instruction, to a destination in that page go through a
// veneer: a B<c>.W the assembler resolved becomes B.W to a veneer that
// tests the condition (B<c>.N) and goes on (B.W) or back (B.W); a relocated
// BL to Thumb code keeps its form and goes to a B.W, one to ARM code becomes
// BLX to an ARM B.  The programs (one BE8) run either way, and the branches
// and veneers are word for word those of jex.vantor.
TEST(JexLink, CortexA8BranchVeneers) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  const char* const source =
      "int count_to(int n);\n"
      "int call_near(int n);\n"
      "int call_arm(int n);\n"
      "int jump_back(void);\n"
      "__asm__(\n"
      "\"  .text\\n  .p2align 12\\n  .thumb\\n  .globl count_to\\n  .type count_to,%function\\n  .thumb_func\\n\"\n"
      "\"count_to:\\n  movs r1, #0\\n\"\n"
      "\"1: adds r1, #1\\n  cmp r1, r0\\n\"\n"
      "\"  .fill (0xffa - (. - count_to)) / 2, 2, 0xbf00\\n\"\n"
      "\"  add.w r2, r2, #1\\n\"                   /* 32-bit, at 0xffa */\n"
      "\"  bne.w 1b\\n\"                           /* at 0xffe: its destination in the page */\n"
      "\"  mov r0, r1\\n  bx lr\\n\"\n"
      "\"  .p2align 2\\n\"\n"
      "\"  .globl near_fn\\n  .type near_fn,%function\\n  .thumb_func\\nnear_fn: adds r0, #7\\n  bx lr\\n\"\n"
      "\"  .globl call_near\\n  .type call_near,%function\\n  .thumb_func\\ncall_near:\\n\"\n"
      "\"  push {r4, lr}\\n\"\n"
      "\"  .fill (0x1ffa - (. - count_to)) / 2, 2, 0xbf00\\n\"\n"
      "\"  add.w r2, r2, #1\\n\"\n"
      "\"  bl near_fn\\n\"                         /* at 0x1ffe, relocated, to its page */\n"
      "\"  pop {r4, pc}\\n\"\n"
      "\"  .p2align 2\\n  .arm\\n  .globl arm_fn\\n  .type arm_fn,%function\\narm_fn: add r0, r0, #9\\n  bx lr\\n\"\n"
      "\"  .thumb\\n  .globl call_arm\\n  .type call_arm,%function\\n  .thumb_func\\ncall_arm:\\n  push {r4, lr}\\n\"\n"
      "\"  .fill (0x2ffa - (. - count_to)) / 2, 2, 0xbf00\\n\"\n"
      "\"  add.w r2, r2, #1\\n\"\n"
      "\"  bl arm_fn\\n\"                          /* at 0x2ffe, to ARM code in its page */\n"
      "\"  pop {r4, pc}\\n\"\n"
      "\"  .globl jump_back\\n  .type jump_back,%function\\n  .thumb_func\\njump_back:\\n  movs r0, #0\\n\"\n"
      "\"2: adds r0, #1\\n  cmp r0, #3\\n  beq.w 3f\\n\"\n"
      "\"  .fill (0x3ffa - (. - count_to)) / 2, 2, 0xbf00\\n\"\n"
      "\"  add.w r2, r2, #1\\n\"\n"
      "\"  b.w 2b\\n\"                             /* at 0x3ffe, in its page */\n"
      "\"3: bx lr\\n\");\n"
      LEAVE_FUNCTION
      "void _start(void) { leave(count_to(5) == 5 && call_near(1) == 8 && call_arm(1) == 10 && jump_back() == 3 ? 42 : 1); }\n";
  Temp_dir dir;
  compile(dir, "a8.c", source, Target::arm, {"-fno-pic", "-O1"});
  // ARMv7-A code is fixed unless --no-fix-cortex-a8 says otherwise.
  for (const char* option : {"--fix-cortex-a8", "--no-fix-cortex-a8", ""}) {
    SCOPED_TRACE(option);
    const char* name = *option == 0 ? "plain" : option[2] == 'f' ? "fixed" : "unfixed";
    std::vector<std::string> args = {"-static", "a8.o", "-o", name};
    if (*option) args.push_back(option);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both("qemu-arm", dir.file(name)).status, 42);
    expect_text_as_vantor(dir.file(name), "count_to");
  }
  // A BE8 program: the veneers' instructions little-endian as the rest of
  // its code.
  compile(dir, "a8be.c", source, Target::armeb, {"-fno-pic", "-O1"});
  Run_result be8 = jex(dir, {"-m", "armelfb_linux_eabi", "--be8", "-static", "a8be.o", "-o", "be8"});
  ASSERT_EQ(be8.status, 0) << be8.err;
  EXPECT_EQ(run_both("qemu-armeb", dir.file("be8")).status, 42);
  expect_text_as_vantor(dir.file("be8"), "count_to");
  Mini_elf unfixed = Mini_elf::load(dir.file("unfixed")), plain = Mini_elf::load(dir.file("plain"));
  ASSERT_TRUE(unfixed.section(".text") && plain.section(".text"));
  EXPECT_NE(unfixed.section(".text")->data, plain.section(".text")->data);
  // The fixed B<c>.W is an unconditional B.W, and its veneer starts with BNE.N
  // over one instruction; the call to ARM code is a BLX.
  Mini_elf e = Mini_elf::load(dir.file("fixed"));
  ASSERT_EQ(e.error(), "");
  auto count_to = e.symbol("count_to");
  const Elf_section* t = e.section(".text");
  ASSERT_TRUE(count_to && t);
  uint64_t at = (count_to->sym.st_value & ~1ull) - t->hdr.sh_addr;
  ASSERT_EQ((count_to->sym.st_value & 0xfff), 1u);
  ASSERT_LT(at + 0x3002, t->data.size());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(t->data.data()) + at;
  uint32_t hi = elf::Little::r16(b + 0xffe), lo = elf::Little::r16(b + 0x1000);
  EXPECT_EQ(lo & 0xd000, 0x9000u);  // B.W
  uint32_t s = (hi >> 10) & 1, j1 = (lo >> 13) & 1, j2 = (lo >> 11) & 1;
  uint32_t v = (s << 24) | (!(j1 ^ s) << 23) | (!(j2 ^ s) << 22) | ((hi & 0x3ff) << 12) | ((lo & 0x7ff) << 1);
  uint64_t veneer = at + 0xffe + 4 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v << 7) >> 7));
  ASSERT_LT(veneer + 2, t->data.size());
  EXPECT_EQ(elf::Little::r16(reinterpret_cast<const unsigned char*>(t->data.data()) + veneer), 0xd101u);
  EXPECT_EQ(elf::Little::r16(b + 0x3000) & 0xd000, 0xc000u);  // BLX
}

// --fix-v4bx turns ARMv4T's BX Rm (marked R_ARM_V4BX) into MOV PC, Rm;
// --fix-v4bx-interworking into a branch, its condition kept, to a veneer
// for Rm (one a register, after the code, by register number) that returns
// in ARM or Thumb state as Rm says.  Both run a call through a register to
// Thumb code and are word for word as jex.vantor links them.
TEST(JexLink, FixV4bxAsVantor) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  const char* const source =
      "int add3(int);\n"
      "int callr(int);\n"
      "__asm__(\n"
      "\"  .text\\n  .arm\\n  .globl add3\\n  .type add3,%function\\nadd3:\\n  add r0, r0, #3\\n\"\n"
      "\"  .reloc ., R_ARM_V4BX, 0\\n  bx lr\\n\"\n"
      "\"  .thumb\\n  .type tadd,%function\\n  .thumb_func\\ntadd: adds r0, #4\\n  bx lr\\n  .arm\\n\"\n"
      "\"  .globl callr\\n  .type callr,%function\\ncallr:\\n  push {r4, lr}\\n  adr r4, tadd + 1\\n  mov lr, pc\\n\"\n"
      "\"  .reloc ., R_ARM_V4BX, 0\\n  bx r4\\n  pop {r4, lr}\\n  cmp r0, #0\\n\"\n"
      "\"  .reloc ., R_ARM_V4BX, 0\\n  bxne lr\\n  .reloc ., R_ARM_V4BX, 0\\n  bx lr\\n\");\n"
      LEAVE_FUNCTION
      "void _start(void) { leave(add3(1) + callr(2) + 30); }\n";
  Temp_dir dir;
  compile(dir, "v4.c", source, Target::arm, {"-fno-pic", "-O1"});
  for (const char* option : {"--fix-v4bx", "--fix-v4bx-interworking"}) {
    SCOPED_TRACE(option);
    Run_result r = jex(dir, {"-static", option, "v4.o", "-o", "prog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both("qemu-arm", dir.file("prog")).status, 40);
    expect_text_as_vantor(dir.file("prog"), "add3");
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    auto add3 = e.symbol("add3");
    const Elf_section* t = e.section(".text");
    ASSERT_TRUE(add3 && t);
    uint32_t ret = elf::Little::r32(reinterpret_cast<const unsigned char*>(t->data.data()) + add3->sym.st_value + 4 -
                                    t->hdr.sh_addr);
    EXPECT_EQ(ret, std::string(option) == "--fix-v4bx" ? 0xe1a0f00eu : 0xea000000u | (ret & 0xffffff));
  }
}

// A call 4 bytes inside the reach of a BL, pushed out of it by the veneer
// the first sizing pass makes for the call next to it (its stub section
// lies between the call and its destination): a later pass finds it, with
// the small groups or the default ones, and both calls arrive.
TEST(JexLink, CallPushedOutOfReachByAnEarlierVeneer) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  // The BL to near_edge at 4, to beyond at 8; the code is 24 bytes, the
  // padding 32 MiB - 16: near_edge lies 32 MiB - 4 past the first BL's PC
  // bias, beyond at 32 MiB past the second's.
  compile(dir, "calls.c",
          "__asm__(\".text\\n.globl _start\\n_start:\\n  mov r4, #0\\n  bl near_edge\\n  bl beyond\\n"
          "  mov r0, r4\\n  mov r7, #1\\n  svc #0\\n\");\n",
          Target::arm, {"-fno-pic"});
  compile(dir, "pad.c", "__asm__(\".text\\n.space 0x1fffff0\\n\");\n", Target::arm, {"-fno-pic"});
  compile(dir, "far.c",
          "__asm__(\".text\\n.globl near_edge\\nnear_edge:\\n  add r4, r4, #1\\n  bx lr\\n"
          ".globl beyond\\nbeyond:\\n  add r4, r4, #2\\n  bx lr\\n\");\n",
          Target::arm, {"-fno-pic"});
  for (const char* groups : {"", "--stub-group-size=64"}) {
    SCOPED_TRACE(groups);
    std::vector<std::string> args = {"-static", "calls.o", "pad.o", "far.o", "-o", *groups ? "small" : "default"};
    if (*groups) args.push_back(groups);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run_both("qemu-arm", dir.file(*groups ? "small" : "default")).status, 3);
  }
}

// --fix-stm32l4xx-629360: Thumb-2 loads of more than eight registers with
// write-back (LDMIA, POP, LDMDB) go to veneers that load them in two; the
// one in an IT block stays.  The program runs either way; the veneers are
// checked on the bytes.
TEST(JexLink, Stm32l4xxMultipleLoadVeneers) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  const char* const source =
      "int load9(int* p);\n"
      "int sub_db(int* end);\n"
      "int load_if(int* p, int c);\n"
      "__asm__(\n"
      "\"  .text\\n  .thumb\\n  .syntax unified\\n\"\n"
      "\"  .globl load9\\n  .type load9,%function\\n  .thumb_func\\nload9:\\n\"\n"
      "\"  push {r4-r11, lr}\\n\"\n"
      "\"  ldmia.w r0!, {r1-r9}\\n\"\n"
      "\"  adds r0, r1, r2\\n  add r0, r3\\n  add r0, r4\\n  add r0, r5\\n  add r0, r6\\n  add r0, r7\\n  add r0, r8\\n  add r0, r9\\n\"\n"
      "\"  pop.w {r4-r11, pc}\\n\"\n"
      "\"  .globl sub_db\\n  .type sub_db,%function\\n  .thumb_func\\nsub_db:\\n\"\n"
      "\"  push {r4-r11, lr}\\n\"\n"
      "\"  ldmdb.w r0!, {r1-r9}\\n\"\n"
      "\"  sub.w r0, r9, r1\\n\"\n"
      "\"  pop.w {r4-r11, pc}\\n\"\n"
      "\"  .globl load_if\\n  .type load_if,%function\\n  .thumb_func\\nload_if:\\n\"\n"
      "\"  push {r4-r11, lr}\\n\"\n"
      "\"  mov r10, r0\\n  movs r9, #0\\n  cmp r1, #0\\n\"\n"
      "\"  it ne\\n  ldmiane.w r10!, {r1-r8, r9}\\n\"\n"
      "\"  mov r0, r9\\n\"\n"
      "\"  pop.w {r4-r11, pc}\\n\");\n"
      LEAVE_FUNCTION
      "int data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};\n"
      "void _start(void) { leave(load9(data) == 45 && sub_db(data + 9) == 8 && load_if(data, 1) == 9 ? 42 : 1); }\n";
  Temp_dir dir;
  compile(dir, "ldm.c", source, Target::arm, {"-fno-pic", "-O1"});
  // Little-endian halfwords, as the code holds them.
  auto code = [](std::initializer_list<uint16_t> halves) {
    std::string b;
    for (uint16_t h : halves) b += static_cast<char>(h & 0xff), b += static_cast<char>(h >> 8);
    return b;
  };
  const std::string ldmia9 = code({0xe8b0, 0x03fe}), pop9 = code({0xe8bd, 0x8ff0}), ldmdb9 = code({0xe930, 0x03fe});
  const std::string in_it = code({0xbf18, 0xe8ba, 0x03fe});
  const std::string veneers[] = {code({0xe8b0, 0x003e, 0xe8b0, 0x03c0}),   // r1-r5, then r6-r9
                                 code({0xe8bd, 0x01f0, 0xe8bd, 0x8e00}),   // r4-r8, then r9-r11 and the PC
                                 code({0xe930, 0x03c0, 0xe930, 0x003e})};  // r6-r9 from the top, then r1-r5
  for (const char* option : {"", "--fix-stm32l4xx-629360", "--fix-stm32l4xx-629360=all"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"-static", "ldm.o", "-o", "prog"};
    if (*option) args.insert(args.begin(), option);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"qemu-arm", dir.file("prog")}).status, 42);  // jex.vantor has no such option
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    ASSERT_TRUE(e.section(".text"));
    const std::string& text = e.section(".text")->data;
    const bool fixed = *option != 0;
    for (const std::string& load : {ldmia9, pop9, ldmdb9}) EXPECT_EQ(text.find(load) == std::string::npos, fixed);
    for (const std::string& veneer : veneers) EXPECT_EQ(text.find(veneer) != std::string::npos, fixed);
    EXPECT_NE(text.find(in_it), std::string::npos);
  }
  Run_result bad = jex(dir, {"-static", "--fix-stm32l4xx-629360=some", "ldm.o", "-o", "other"});
  EXPECT_EQ(bad.status, 0);
  EXPECT_NE(bad.err.find("Unrecognized STM32L4XX fix type 'some'.\n"), std::string::npos) << bad.err;
}

// --vfp11-denorm-fix=scalar or vector: the multiplies, divisions and square
// roots of ARM VFP code become branches, their conditions kept, to veneers
// that execute them and branch back; other VFP instructions stay.
TEST(JexLink, Vfp11DenormalVeneers) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  const char* const source =
      "float mac(float a, float b, float c);\n"
      "float divide_if(float a, float b, int c);\n"
      "__asm__(\n"
      "\"  .text\\n  .arm\\n  .syntax unified\\n  .fpu vfpv3-d16\\n\"\n"
      "\"  .globl mac\\n  .type mac,%function\\nmac:\\n\"\n"
      "\"  vmla.f32 s2, s0, s1\\n\"      /* veneered */\n"
      "\"  vadd.f32 s0, s2, s2\\n\"      /* stays */\n"
      "\"  bx lr\\n\"\n"
      "\"  .globl divide_if\\n  .type divide_if,%function\\ndivide_if:\\n\"\n"
      "\"  cmp r0, #0\\n\"\n"
      "\"  vdivne.f32 s0, s0, s1\\n\"    /* veneered, its condition kept */\n"
      "\"  vsqrt.f32 s0, s0\\n\"         /* veneered */\n"
      "\"  bx lr\\n\");\n"
      LEAVE_FUNCTION
      "void _start(void) {\n"
      "  leave(mac(2.0f, 3.0f, 1.0f) == 14.0f && divide_if(32.0f, 2.0f, 1) == 4.0f && divide_if(9.0f, 2.0f, 0) == 3.0f ? 42 : 1);\n"
      "}\n";
  Temp_dir dir;
  compile(dir, "vfp.c", source, Target::arm, {"-fno-pic", "-O1"});
  struct Site {
    const char* function;
    uint64_t offset;
    uint32_t insn;
    bool veneered;
  };
  const Site sites[] = {{"mac", 0, 0xee001a20u, true},         // vmla.f32 s2, s0, s1
                        {"mac", 4, 0xee310a01u, false},        // vadd.f32 s0, s2, s2
                        {"divide_if", 4, 0x1e800a20u, true},   // vdivne.f32 s0, s0, s1
                        {"divide_if", 8, 0xeeb10ac0u, true}};  // vsqrt.f32 s0, s0
  for (const char* option : {"", "--vfp11-denorm-fix=none", "--vfp11-denorm-fix=scalar", "--vfp11-denorm-fix=vector"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"-static", "vfp.o", "-o", "prog"};
    if (*option) args.insert(args.begin(), option);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"qemu-arm", dir.file("prog")}).status, 42);
    Mini_elf e = Mini_elf::load(dir.file("prog"));
    const Elf_section* t = e.section(".text");
    ASSERT_TRUE(t);
    auto word = [&](uint64_t addr) {
      return addr >= t->hdr.sh_addr && addr + 4 <= t->hdr.sh_addr + t->data.size()
                 ? elf::Little::r32(reinterpret_cast<const unsigned char*>(&t->data[addr - t->hdr.sh_addr]))
                 : 0u;
    };
    auto branch_target = [](uint64_t at, uint32_t b) { return at + 8 + (static_cast<int64_t>(static_cast<int32_t>(b << 8) >> 8) << 2); };
    const bool fixed = strstr(option, "scalar") || strstr(option, "vector");
    for (const Site& site : sites) {
      SCOPED_TRACE(site.insn);
      auto f = e.symbol(site.function);
      ASSERT_TRUE(f);
      uint64_t at = f->sym.st_value + site.offset;
      uint32_t w = word(at);
      if (!fixed || !site.veneered) {
        EXPECT_EQ(w, site.insn);
        continue;
      }
      EXPECT_EQ(w & 0x0f000000u, 0x0a000000u);                // B
      EXPECT_EQ(w >> 28, site.insn >> 28);                    // with the instruction's condition
      uint64_t veneer = branch_target(at, w);
      EXPECT_EQ(word(veneer), site.insn);
      EXPECT_EQ(word(veneer + 4) & 0xff000000u, 0xea000000u);  // B back
      EXPECT_EQ(branch_target(veneer + 4, word(veneer + 4)), at + 4);
    }
  }
}

// -EB picks the big-endian format of the built-in script's OUTPUT_FORMAT in
// the little-endian emulation; without it big-endian inputs are refused.
TEST(JexLink, EndiannessChoice) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  compile_program(dir, Target::armeb);
  Run_result r = jex(dir, {"-EB", "-static", "start.o", "part.o", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_both("qemu-armeb", dir.file("prog")).status, 42);
  r = jex(dir, {"-static", "start.o", "part.o", "-o", "wrong"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("jex: failed to merge target specific data of file start.o\n"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir.file("wrong")));
}

TEST(JexLink, UndefinedSymbolFailsWithoutOutput) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "u.c", "int missing(void);\nvoid _start(void) { missing(); }\n", Target::arm, {"-g"});
  Run_result r = jex(dir, {"-static", "u.o", "-o", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(check_text(matches("^u\\.o: In function `_start':\n.*u\\.c:2: undefined reference to `missing'\n$"),
                       r.err),
            "");
  EXPECT_FALSE(file_exists(dir.file("prog")));
  // --noinhibit-exec keeps the file and ends with status 0.
  r = jex(dir, {"-static", "--noinhibit-exec", "u.o", "-o", "kept"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir.file("kept")));
  // --unresolved-symbols=ignore-all links.
  r = jex(dir, {"-static", "--unresolved-symbols=ignore-all", "u.o", "-o", "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Orphans go next to sections of their kind; __start_/__stop_ bound a
// section whose name is a C identifier.
TEST(JexLink, OrphanPlacement) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  compile(dir, "start.c", kStart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "part.c", kPart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "o.c",
          "__attribute__((section(\".mycode\"))) int mycode(int x) { return x + 1; }\n"
          "__attribute__((section(\".myro\"))) const int myro[4] = {1, 2, 3, 4};\n"
          "__attribute__((section(\".mydata\"))) int mydata[4] = {5, 6, 7, 8};\n"
          "__attribute__((section(\"my_items\"))) int items[3] = {1, 2, 3};\n"
          "extern int __start_my_items[], __stop_my_items[];\n"
          "int* bounds[2] = {__start_my_items, __stop_my_items};\n"
          "const char text[] = \"read only\";\n",
          Target::arm, {"-fno-pic", "-O1"});
  Run_result r = jex(dir, {"-static", "start.o", "part.o", "o.o", "-o", "prog", "--orphan-handling=warn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("jex: warning: orphan section `.mycode' from `o.o' being placed in section `.mycode'.\n"),
            std::string::npos)
      << r.err;
  Mini_elf e = Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(e.error(), "");
  std::vector<std::string> order;
  for (const Elf_section& s : e.sections())
    if (!s.name.empty() && s.name.rfind(".sym", 0) != 0 && s.name.rfind(".str", 0) != 0 && s.name != ".shstrtab")
      order.push_back(s.name);
  std::vector<std::string> want = {".text", ".mycode", ".rodata", ".myro", ".ARM.exidx", ".init_array", ".data",
                                   ".mydata", "my_items", ".bss",    ".comment", ".ARM.attributes"};
  EXPECT_EQ(order, want);
  auto start = e.symbol("__start_my_items"), stop = e.symbol("__stop_my_items");
  ASSERT_TRUE(start && stop);
  EXPECT_EQ(stop->sym.st_value - start->sym.st_value, 12u);
  EXPECT_EQ(start->sym.st_value, e.section("my_items")->hdr.sh_addr);
  EXPECT_EQ(run_both("qemu-arm", dir.file("prog")).status, 42);
}

// A relocatable link of more relocations than it holds in memory at once
// (they go through a scratch file a megabyte at a time): three tables of
// 60000 function pointers, each in its own output section, keep every
// relocation in its place, whether the output is written directly or
// through a whole-file image; so do three small tables that share .rodata,
// whose later copies the link changes (their functions' .text moved), and
// a symbol table of more than a megabyte (written aside until its turn in
// the file); the program linked from it checks each entry.
TEST(JexLink, RelocatableKeepsManyRelocations) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  constexpr unsigned kEntries = 60000;
  const char* tables[] = {"tab_a", "tab_b", "tab_c"};
  std::string start = "typedef unsigned (*fn)(unsigned);\n" LEAVE_FUNCTION;
  std::string check;
  for (unsigned t = 0; t < 3; ++t) {
    std::string src = "typedef unsigned (*fn)(unsigned);\n";
    for (unsigned k = 0; k < 5; ++k)
      src += "static unsigned g" + std::to_string(k) + "(unsigned x) { return x * " + std::to_string(2 * k + 3) +
             " + " + std::to_string(t * 10 + k) + "; }\n";
    src += "fn const " + std::string(tables[t]) + "[] = {";
    for (unsigned i = 0; i < kEntries; ++i) src += "g" + std::to_string((i * 7 + t) % 5) + ",";
    src += "};\nfn const small_" + std::to_string(t) + "[] __attribute__((section(\".rodata\"))) = {";
    for (unsigned i = 0; i < 16; ++i) src += "g" + std::to_string((i * 3 + t) % 5) + ",";
    src += "};\n";
    compile(dir, std::string(tables[t]) + ".c", src, Target::arm, {"-fno-pic", "-O1", "-fdata-sections"});
    start += "extern fn const " + std::string(tables[t]) + "[], small_" + std::to_string(t) + "[];\n";
    check += "  for (unsigned i = 0; i < 16; ++i) {\n"
             "    unsigned k = (i * 3 + " + std::to_string(t) + ") % 5;\n"
             "    if (small_" + std::to_string(t) + "[i](i) != i * (2 * k + 3) + " + std::to_string(t * 10) +
             " + k) leave(" + std::to_string(t + 4) + ");\n  }\n";
    // Each entry's function is known from its index: (2k + 3) i + 10 t + k.
    check += "  for (unsigned i = 0; i < " + std::to_string(kEntries) + "; ++i) {\n"
             "    unsigned k = (i * 7 + " + std::to_string(t) + ") % 5;\n"
             "    if (" + tables[t] + "[i](i) != i * (2 * k + 3) + " + std::to_string(t * 10) + " + k) leave(" +
             std::to_string(t + 1) + ");\n  }\n";
  }
  constexpr unsigned kLabels = 70000;
  start += "__asm__(\".text\\n\"\n";
  for (unsigned i = 0; i < kLabels; ++i) start += "\".globl label" + std::to_string(i) + "\\nlabel" + std::to_string(i) + ":\\n\"\n";
  start += "\"nop\\n\");\n";
  start += "void _start(void) {\n" + check + "  leave(42);\n}\n";
  compile(dir, "start.c", start, Target::arm, {"-fno-pic", "-O1"});
  // The tables as archive members too: their bytes and relocations are read
  // from their place inside the archive, and the output is the same.
  Run_result a = run({program("tuk"), "rcs", dir.file("libtab.a"), dir.file("tab_a.o"), dir.file("tab_b.o"),
                      dir.file("tab_c.o")});
  ASSERT_EQ(a.status, 0) << a.err;
  std::string plain;
  for (const char* note : {"", "--build-id", "archive"}) {
    SCOPED_TRACE(note);
    bool archive = strcmp(note, "archive") == 0;
    std::vector<std::string> args = {"-r", "start.o", "tab_a.o", "tab_b.o", "tab_c.o", "-o", "all.o"};
    if (archive) args = {"-r", "start.o", "--whole-archive", "libtab.a", "-o", "all.o"};
    else if (*note) args.insert(args.begin(), note);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!*note) plain = read_file(dir.file("all.o"));
    if (archive) EXPECT_TRUE(read_file(dir.file("all.o")) == plain);
    Mini_elf rel = Mini_elf::load(dir.file("all.o"));
    ASSERT_EQ(rel.error(), "");
    for (const char* t : tables) {
      const Elf_section* s = rel.section(std::string(".rel.rodata.") + t);
      ASSERT_TRUE(s) << t;
      EXPECT_EQ(s->hdr.sh_size, kEntries * 8u) << t;
    }
    std::vector<Elf_symbol> syms = rel.symbols();
    std::set<std::string> labels;
    for (const Elf_symbol& y : syms)
      if (y.name.rfind("label", 0) == 0) labels.insert(y.name);
    EXPECT_EQ(labels.size(), kLabels);
    EXPECT_TRUE(labels.count("label0") && labels.count("label69999"));
    r = jex(dir, {"-static", "all.o", "-o", "prog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"qemu-arm", dir.file("prog")}).status, 42);
  }
}

// A final link puts its large sections (tables of two inputs, more than
// 256 KiB in .rodata and in .data) straight into the output as it makes
// them, over what the file held: the file is the same whether the output
// is new or replaces a larger file of other bytes (the alignment gap
// between the .rodata tables, at more than a megabyte, is zeros all the
// same), and the program finds every entry, as it does when the file goes
// through a whole-file image (a build-id note).
TEST(JexLink, LargeSectionsGoStraightToTheOutput) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  std::string start = LEAVE_FUNCTION "void _start(void) {\n";
  for (unsigned f = 0; f < 2; ++f) {
    std::string src, part = std::to_string(f);
    for (unsigned t = 0; t < 2; ++t) {
      // (an odd number of words: the next table's alignment leaves a gap)
      const unsigned entries = t ? 40000 : 150001;
      std::string name = (t ? "rw" : "ro") + part, salt = std::to_string(2 * f + t);
      src += std::string(t ? "" : "const ") + "unsigned " + name + "[] __attribute__((aligned(4096))) = {";
      for (unsigned i = 0; i < entries; ++i) src += std::to_string(i * 7u + 2 * f + t) + ",";
      src += "};\n";
      start = "extern const unsigned " + name + "[];\n" + start;
      start += "  for (unsigned i = 0; i < " + std::to_string(entries) + "; ++i)\n"
               "    if (" + name + "[i] != i * 7u + " + salt + ") leave(" + std::to_string(1 + 2 * f + t) + ");\n";
    }
    compile(dir, "t" + part + ".c", src, Target::arm, {"-fno-pic", "-O1"});
  }
  compile(dir, "start.c", start + "  leave(42);\n}\n", Target::arm, {"-fno-pic", "-O1"});
  const std::vector<std::string> inputs = {"-static", "start.o", "t0.o", "t1.o", "-o"};
  auto link = [&](const char* out, const char* option) {
    std::vector<std::string> args = inputs;
    if (*option) args.insert(args.begin(), option);
    args.push_back(out);
    Run_result r = jex(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0;
  };
  ASSERT_TRUE(link("fresh", ""));
  std::string fresh = read_file(dir.file("fresh"));
  EXPECT_EQ(run({"qemu-arm", dir.file("fresh")}).status, 42);
  write_file(dir.file("old"), std::string(fresh.size() + (3u << 20), '\xab'));
  ASSERT_TRUE(link("old", ""));
  EXPECT_TRUE(read_file(dir.file("old")) == fresh);
  ASSERT_TRUE(link("noted", "--build-id"));
  EXPECT_EQ(run({"qemu-arm", dir.file("noted")}).status, 42);
}

// A link that fails or is cut off leaves the old output as it was and no
// file of its own: ended by a signal as soon as it makes a file or writes
// to the old one (SIGTERM, SIGINT), stopped by the file size limit (by the
// signal, or by the write's error where the signal is ignored, also where
// the error comes from a section written in windows as it is made), or
// failing on an undefined symbol.
TEST(JexLink, FailedOrInterruptedLinkKeepsTheOldOutput) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "big.c",
          "__asm__(\".section .rodata.big,\\\"a\\\"\\n.fill 1000000, 4, 0x5a5a5a5a\\n.previous\\n\");\n"
          "void _start(void) { for (;;) {} }\n",
          Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "undef.c", "int missing(void);\nint calls(void) { return missing(); }\n", Target::arm,
          {"-fno-pic", "-O1"});
  // (3 MiB of code with a call: its bytes are relocated, not the input's own)
  compile(dir, "code.c",
          "__asm__(\".text\\n.space 0x300000\\n\");\n"
          "int more(void) { return 1; }\n"
          "void _start(void) { while (more()) {} }\n",
          Target::arm, {"-fno-pic", "-O0"});
  std::string old(100000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 + 1);
  const std::set<std::string> inputs = {"big.c", "big.o", "code.c", "code.o", "undef.c", "undef.o", "old.out"};
  auto files = [&] {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.path().c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
      closedir(d);
    }
    return names;
  };
  const std::string jex_path = program("jex");
  // Runs the link and sends sig once it makes a file or writes to old.out.
  auto interrupt = [&](int sig) {
    int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    if (watch < 0) return -1;
    inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MODIFY);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(jex_path.c_str(), "jex", "-o", "old.out", "big.o", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool sent = false;
    alignas(inotify_event) char buf[4096];
    pollfd p = {watch, POLLIN, 0};
    while (!sent && poll(&p, 1, 20000) == 1) {
      ssize_t n = read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n && !sent;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
        std::string name = e->len ? e->name : "";
        if (((e->mask & IN_CREATE) && !inputs.count(name)) || ((e->mask & IN_MODIFY) && name == "old.out")) {
          kill(pid, sig);
          sent = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (!sent) kill(pid, SIGKILL);
    close(watch);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(sent) << "the link made no file";
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  };
  // The signal goes once the link makes its file, but a loaded machine may
  // run the whole link before it lands: then the output is the finished
  // link's (as a link run to its end writes it) and the run is tried again.
  ASSERT_EQ(0, run({"jex", "-o", "done.out", "big.o"}, {.cwd = dir.path()}).status);
  const std::string done = read_file(dir.file("done.out"));
  unlink(dir.file("done.out").c_str());
  auto interrupted = [&](int sig, bool had_old) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (had_old) write_file(dir.file("old.out"), old);
      int got = interrupt(sig);
      if (read_file(dir.file("old.out")) == done && (got == -1 || got == sig)) {
        unlink(dir.file("old.out").c_str());
        continue;
      }
      EXPECT_EQ(sig, got);
      return;
    }
    ADD_FAILURE() << "the link ended before the signal in every run";
  };
  const struct {
    const char* what;
    std::function<void()> link;
  } rows[] = {
      {"SIGTERM", [&] { interrupted(SIGTERM, true); }},
      {"SIGINT", [&] { interrupted(SIGINT, true); }},
      {"file size limit",
       [&] {
         Run_result r = run({"jex", "-o", "old.out", "big.o"}, {.cwd = dir.path(), .max_file_size = 1 << 20});
         EXPECT_EQ(SIGXFSZ, r.signal) << r.err;
       }},
      {"file size limit, its signal ignored",
       [&] {
         Run_result r = run({"sh", "-c", "trap '' XFSZ; exec \"$0\" -o old.out big.o", jex_path},
                            {.cwd = dir.path(), .max_file_size = 1 << 20});
         EXPECT_EQ(1, r.status);
         EXPECT_NE(std::string::npos, r.err.find("old.out")) << r.err;
       }},
      {"file size limit, a window's write failing",
       [&] {
         Run_result r = run({"sh", "-c", "trap '' XFSZ; exec \"$0\" -o old.out code.o", jex_path},
                            {.cwd = dir.path(), .max_file_size = 1 << 20});
         EXPECT_EQ(1, r.status);
         EXPECT_NE(std::string::npos, r.err.find("old.out: cannot write the bytes of .text aside: File too large"))
             << r.err;
         EXPECT_NE(std::string::npos, r.err.find("final link failed: File too large")) << r.err;
       }},
      {"undefined symbol",
       [&] {
         Run_result r = run({"jex", "-o", "old.out", "big.o", "undef.o"}, {.cwd = dir.path()});
         EXPECT_EQ(1, r.status) << r.err;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(dir.file("old.out"), old);
    row.link();
    EXPECT_TRUE(read_file(dir.file("old.out")) == old) << "the old output changed";
    EXPECT_EQ(inputs, files());
  }
  // Where there was no old output, there is none.
  unlink(dir.file("old.out").c_str());
  interrupted(SIGTERM, false);
  EXPECT_EQ(std::set<std::string>({"big.c", "big.o", "code.c", "code.o", "undef.c", "undef.o"}), files());
}

// --eh-frame-hdr over inputs of both kinds of frame sections (DWARF's
// .eh_frame, the compact .eh_frame_entry) among plain ones: the link
// stops and names the input with the DWARF ones, whichever comes first.
TEST(JexLink, MixedFrameSectionsAreRefused) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "dwarf.c", "__asm__(\".section .eh_frame,\\\"a\\\",%progbits\\n.word 12, 0, 0, 0\\n\");\n");
  compile(dir, "compact.c", "__asm__(\".section .eh_frame_entry,\\\"a\\\",%progbits\\n.word 0\\n\");\n");
  compile(dir, "plain.c", "__asm__(\".text\\nnop\\n\");\n");
  for (const auto& order : {std::vector<std::string>{"dwarf.o", "compact.o"}, {"compact.o", "dwarf.o"}}) {
    std::vector<std::string> args = {"--eh-frame-hdr", "-o", "out", "plain.o", "plain.o"};
    for (const std::string& f : order) {
      args.push_back(f);
      args.push_back("plain.o");
    }
    Run_result r = jex(dir, args);
    EXPECT_EQ(1, r.status) << order[0];
    EXPECT_EQ("jex: compact frame descriptions incompatible with DWARF2 .eh_frame from dwarf.o\n", r.err) << order[0];
  }
}

// Where no thread can start (each would take a stack of 1 GiB, in an
// address space of 800 MB), the link goes on without them and writes the
// same output: with inputs enough that the link's walks of its files and
// of a large symbol table (commons placed, sections with __start_/__stop_
// symbols, the script's lists of unplaced sections) go on threads.
TEST(JexLink, LinkGoesOnWhereNoThreadCanStart) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
    GTEST_SKIP() << "one processor: the link starts no threads";
  Temp_dir dir;
  std::vector<std::string> args = {"-o", "threads.out", "--hash-size=30000", "-Map", "threads.map"};
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    // (nothing but commons and a file's own symbols: the copies below
    // define nothing twice)
    std::string source = "static int f" + n + "(int x) { return x + " + n + "; }\n" +
                         "__attribute__((used)) static int (*g" + n + ")(int) = f" + n + ";\n";
    // Commons of several sizes and alignments, spread over the table.
    for (int c = 0; c < 300; ++c)
      source += (c % 3 ? "int" : "long long") + std::string(" c") + n + "_" + std::to_string(c) + "[" +
                std::to_string(1 + c % 7) + "];\n";
    source += "__attribute__((section(\"set_" + n + "\"), used)) static int e" + n + " = " + n + ";\n" +
              "extern int __start_set_" + n + "[], __stop_set_" + n + "[];\n" + "__attribute__((used)) static int* b" +
              n + "[2] = {__start_set_" + n + ", __stop_set_" + n + "};\n";
    args.push_back(compile(dir, "p" + n + ".c", source, Target::arm, {"-fno-pic", "-O1", "-fcommon"}));
  }
  // (copies of the inputs: more files than the threads' walks start at)
  for (int i = 0; i < 80; ++i) {
    std::string name = "q" + std::to_string(i) + ".o";
    write_file(dir.file(name), read_file(dir.file("p" + std::to_string(i % 4) + ".o")));
    args.push_back(name);
  }
  ASSERT_EQ(0, jex(dir, args).status);
  args[4] = "alone.map";
  args[1] = "alone.out";
  args.insert(args.begin(), {"-c", "ulimit -s 1048576; exec \"$0\" \"$@\"", program("jex")});
  args.insert(args.begin(), "sh");
  Run_result r = run(args, {.cwd = dir.path(), .max_address_space = 800u << 20});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(read_file(dir.file("alone.out")) == read_file(dir.file("threads.out")));
  // (the maps differ in the output's name only)
  std::string map = read_file(dir.file("threads.map"));
  EXPECT_NE(std::string::npos, map.find("Allocating common symbols"));
  size_t name = map.rfind("OUTPUT(threads.out");
  ASSERT_NE(std::string::npos, name);
  map.replace(name + 7, 7, "alone");
  EXPECT_TRUE(map == read_file(dir.file("alone.map")));
}

// A relocatable link keeps one section group for each comdat of its inputs
// (the copies of later inputs are dropped): the group lists its sections and
// their relocation sections and names its signature symbol, written to the
// output directly and through a whole-file image alike.
TEST(JexLink, RelocatableKeepsSectionGroups) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  const char* shared =
      "int ext(int);\n"
      "inline int twice(int x) { return ext(x) * 2; }\n"
      "template <int N> int scaled(int x) { return ext(x) * N; }\n";
  std::vector<std::string> flags = {"-fno-pic", "-O0", "-fno-exceptions", "-fno-asynchronous-unwind-tables"};
  compile(dir, "a.cc", std::string(shared) + "int a(int x) { return twice(x) + scaled<3>(x); }\n", Target::arm, flags);
  compile(dir, "b.cc", std::string(shared) + "int b(int x) { return twice(x) + scaled<5>(x) + scaled<3>(x); }\n",
          Target::arm, flags);
  for (const char* note : {"", "--build-id"}) {
    SCOPED_TRACE(note);
    std::vector<std::string> args = {"-r", "a.o", "b.o", "-o", "ab.o"};
    if (*note) args.insert(args.begin(), note);
    Run_result r = jex(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    Mini_elf e = Mini_elf::load(dir.file("ab.o"));
    ASSERT_EQ(e.error(), "");
    const std::vector<Elf_section>& secs = e.sections();
    std::vector<Elf_symbol> syms = e.symbols();
    std::map<std::string, std::vector<std::string>> groups;  // signature: members
    for (const Elf_section& g : secs) {
      if (g.hdr.sh_type != elf::SHT_GROUP) continue;
      ASSERT_LT(g.hdr.sh_info, syms.size());
      ASSERT_GE(g.data.size(), 4u);
      EXPECT_EQ(elf::Little::r32(g.data.data()), elf::GRP_COMDAT);
      std::vector<std::string>& members = groups[syms[g.hdr.sh_info].name];
      for (size_t off = 4; off + 4 <= g.data.size(); off += 4) {
        uint32_t k = elf::Little::r32(g.data.data() + off);
        ASSERT_LT(k, secs.size());
        members.push_back(secs[k].name);
        EXPECT_TRUE(secs[k].hdr.sh_flags & elf::SHF_GROUP) << secs[k].name;
      }
    }
    std::map<std::string, std::vector<std::string>> want;
    for (std::string f : {"_Z5twicei", "_Z6scaledILi3EEii", "_Z6scaledILi5EEii"})
      want[f] = {".text." + f, ".rel.text." + f, ".ARM.exidx.text." + f, ".rel.ARM.exidx.text." + f};
    EXPECT_EQ(groups, want);
    // The dropped copies leave no second definition.
    size_t twice = 0;
    for (const Elf_symbol& y : syms) twice += y.name == "_Z5twicei";
    EXPECT_EQ(twice, 1u);
  }
}

// --gc-sections keeps what the entry reaches (and .init_array) and drops
// the rest, naming each dropped section under --print-gc-sections.
TEST(JexLink, GarbageCollection) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  std::vector<std::string> flags = {"-fno-pic", "-O1", "-ffunction-sections", "-fdata-sections"};
  compile(dir, "start.c", kStart, Target::arm, flags);
  compile(dir, "part.c", kPart, Target::arm, flags);
  compile(dir, "unused.c", "int unused_fn(int x) { return x + 7; }\nint unused_data = 9;\n", Target::arm, flags);
  Run_result r = jex(dir, {"-static", "--gc-sections", "--print-gc-sections", "start.o", "part.o", "unused.o",
                           "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("jex: removing unused section '.text.unused_fn' in file 'unused.o'\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("jex: removing unused section '.data.unused_data' in file 'unused.o'\n"), std::string::npos);
  EXPECT_EQ(r.out.find(".text.twice"), std::string::npos);
  Mini_elf e = Mini_elf::load(dir.file("prog"));
  EXPECT_FALSE(e.symbol("unused_fn").has_value());
  EXPECT_EQ(run_both("qemu-arm", dir.file("prog")).status, 42);
}

// The entry address: a symbol, a number given to -e, or .text with a
// warning; --fatal-warnings turns that warning into a failed link.
TEST(JexLink, EntryAddress) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "f.c", "int f(int x) { return x + 1; }\nint g(int x) { return x - 1; }\n", Target::arm,
          {"-fno-pic", "-O1"});
  auto entry = [&](const std::string& exe) { return Mini_elf::load(dir.file(exe)).header().e_entry; };
  Run_result r = jex(dir, {"-static", "f.o", "-o", "p1"});
  EXPECT_EQ(r.status, 0);
  Mini_elf p1 = Mini_elf::load(dir.file("p1"));
  char want[128];
  snprintf(want, sizeof want, "jex: warning: cannot find entry symbol _start; defaulting to %08lx\n",
           static_cast<unsigned long>(p1.section(".text")->hdr.sh_addr));
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(p1.header().e_entry, p1.section(".text")->hdr.sh_addr);

  r = jex(dir, {"-static", "-e", "g", "f.o", "-o", "p2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entry("p2"), Mini_elf::load(dir.file("p2")).symbol("g")->sym.st_value);

  r = jex(dir, {"-static", "-e", "0x8000", "f.o", "-o", "p3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entry("p3"), 0x8000u);

  r = jex(dir, {"-static", "--fatal-warnings", "f.o", "-o", "p4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot find entry symbol _start"), std::string::npos);
  EXPECT_FALSE(file_exists(dir.file("p4")));

  r = jex(dir, {"-static", "--require-defined=nothere", "-e", "f", "f.o", "-o", "p5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "jex: required symbol `nothere' not defined\n");
  EXPECT_FALSE(file_exists(dir.file("p5")));
}

// INSERT moves the output sections before it next to the named statement;
// a name no statement has ends the link.
TEST(JexLink, InsertStatements) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "o.c",
          "__attribute__((section(\".mycode\"))) int mycode(int x) { return x + 1; }\n"
          "__attribute__((section(\".myro\"))) const int myro[4] = {1, 2, 3, 4};\n"
          "int data_word = 5;\nvoid _start(void) {}\n",
          Target::arm, {"-fno-pic", "-O1"});
  write_file(dir.file("ins.t"),
             "SECTIONS { .mine : { *(.mycode) } } INSERT AFTER .text;\n"
             "SECTIONS { .early : { *(.myro) } } INSERT BEFORE .data;\n"
             "SECTIONS { .text 0x10000 : { *(.text) } .other : { *(.rodata) } .data : { *(.data) } }\n");
  Run_result r = jex(dir, {"-T", "ins.t", "o.o", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  Mini_elf e = Mini_elf::load(dir.file("prog"));
  ASSERT_EQ(e.error(), "");
  std::vector<std::string> names;
  for (const Elf_section& s : e.sections())
    if (s.name == ".text" || s.name == ".mine" || s.name == ".early" || s.name == ".data")
      names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".mine", ".early", ".data"}));
  EXPECT_EQ(e.section(".mine")->hdr.sh_addr, e.section(".text")->hdr.sh_addr + e.section(".text")->hdr.sh_size);

  write_file(dir.file("bad.t"), "SECTIONS { .mine : { *(.mycode) } } INSERT AFTER .nothere;\n");
  r = jex(dir, {"-T", "bad.t", "o.o", "-o", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "jex: .nothere not found for insert\n");
  EXPECT_FALSE(file_exists(dir.file("bad")));
}

// -l searching: a text library whose OUTPUT_FORMAT names another format is
// skipped and the search goes on; one without it is read as a script.
TEST(JexLink, LibrarySearchSkipsScriptsForOtherFormats) {
  if (!have_tools())
    GTEST_SKIP() << "no clang or qemu-arm";
  Temp_dir dir;
  compile(dir, "start.c", kStart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "part.c", kPart, Target::arm, {"-fno-pic", "-O1"});
  ASSERT_EQ(run({"mkdir", "-p", dir.file("a"), dir.file("b")}).status, 0);
  ASSERT_EQ(run({program("tuk"), "rcs", dir.file("b/libpart.a"), dir.file("part.o")}).status, 0);
  write_file(dir.file("a/libpart.a"), "/* another format */ OUTPUT_FORMAT(\"elf32-bigarm\") GROUP(missing.o)\n");
  Run_result r = jex(dir, {"-static", "start.o", "-La", "-Lb", "-lpart", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "jex: skipping incompatible a/libpart.a when searching for -lpart\n");
  EXPECT_EQ(run_both("qemu-arm", dir.file("prog")).status, 42);
  write_file(dir.file("a/libpart.a"), "OUTPUT_FORMAT(\"elf32-littlearm\") INPUT(part.o)\n");
  r = jex(dir, {"-static", "start.o", "-La", "-Lb", "-lpart", "-o", "prog2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // (jex.vantor looks for a script's INPUT(part.o) in the script's own
  // directory and along -L, not in the directory the link runs in: this one
  // is run as jex links it.)
  EXPECT_EQ(run({"qemu-arm", dir.file("prog2")}).status, 42);
}

// The map names the archive members a link pulled in and why; -M writes
// it to standard output.
TEST(JexLink, MapNamesPulledArchiveMembers) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "start.c", kStart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "part.c", kPart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "unused.c", "int unused_one(void) { return 1; }\n", Target::arm, {"-fno-pic", "-O1"});
  Run_result a = run({program("tuk"), "rcs", dir.file("libpart_with_a_long_name.a"), dir.file("part.o"),
                      dir.file("unused.o")});
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string lines =
      "Archive member included to satisfy reference by file (symbol)\n\n"
      "libpart_with_a_long_name.a(part.o)\n"
      "                              start.o (counter)\n";
  Run_result r = jex(dir, {"-static", "start.o", "libpart_with_a_long_name.a", "-o", "prog", "-Map", "prog.map"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("prog.map")).rfind(lines, 0), 0u) << read_file(dir.file("prog.map")).substr(0, 300);
  r = jex(dir, {"-static", "start.o", "libpart_with_a_long_name.a", "-o", "prog", "-M"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(lines, 0), 0u) << r.out.substr(0, 300);
  EXPECT_EQ(r.out.find("unused.o"), std::string::npos);
}

// The build-id note in every style, read back with dravo -n.
TEST(JexLink, BuildIdStyles) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  compile(dir, "part.c", kPart, Target::arm, {"-fno-pic", "-O1"});
  compile(dir, "other.c", "int other = 3;\n", Target::arm, {"-fno-pic", "-O1"});
  auto build_id = [&](const std::string& style, const std::string& input, const std::string& out) {
    Run_result r = jex(dir, {"-r", "--build-id" + style, input, "-o", out});
    EXPECT_EQ(r.status, 0) << style << ": " << r.err;
    Run_result n = run({program("dravo"), "-n", dir.file(out)});
    size_t at = n.out.find("Build ID: ");
    if (at == std::string::npos)
      return std::string();
    return n.out.substr(at + 10, n.out.find('\n', at) - at - 10);
  };
  struct Row {
    std::string style;
    size_t hex_digits;
  };
  for (const Row& row : std::vector<Row>{{"", 40}, {"=sha1", 40}, {"=md5", 32}, {"=uuid", 32}}) {
    SCOPED_TRACE(row.style);
    std::string a = build_id(row.style, "part.o", "a.o"), b = build_id(row.style, "part.o", "b.o");
    std::string c = build_id(row.style, "other.o", "c.o");
    EXPECT_EQ(a.size(), row.hex_digits) << a;
    // Digests follow the contents; uuid is fresh every time.
    if (row.style == "=uuid")
      EXPECT_NE(a, b);
    else
      EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
  }
  EXPECT_EQ(build_id("=0x01:23-45-6f", "part.o", "h.o"), "0123456f");
  // An unknown style warns and writes no note; none after a style drops it.
  for (const char* style : {"=0x", "=bogus", "=MD5"}) {
    Run_result r = jex(dir, {"-r", std::string("--build-id") + style, "part.o", "-o", "u.o"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "jex: warning: unrecognized --build-id style ignored.\n") << style;
    EXPECT_EQ(run({program("dravo"), "-n", dir.file("u.o")}).out.find("Build ID"), std::string::npos);
  }
  Run_result none = jex(dir, {"-r", "--build-id=md5", "--build-id=none", "part.o", "-o", "n.o"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(run({program("dravo"), "-n", dir.file("n.o")}).out.find("Build ID"), std::string::npos);
}

// Every input's build attributes reach the output's, in either order, as
// jex.vantor merges them; a soft-float object cannot join hard-float code.
TEST(JexLink, BuildAttributesMerge) {
  if (!have_clang())
    GTEST_SKIP() << "no clang";
  Temp_dir dir;
  const char* src = "int f(int x) { return x * 3; }\n";
  compile(dir, "v7.c", src, Target::arm, {"-mfpu=vfpv3-d16"});
  compile(dir, "neon.c", "int g(int x) { return x * 5; }\n", Target::arm, {"-mfpu=neon-vfpv4"});
  compile(dir, "v4t.c", "int h(int x) { return x * 7; }\n", Target::armv4t);
  auto attributes = [&](const std::string& name) {
    Mini_elf e = Mini_elf::load(dir.file(name));
    const Elf_section* s = e.section(".ARM.attributes");
    EXPECT_TRUE(s) << name;
    return s ? s->data : std::string();
  };
  for (std::vector<std::string> inputs : {std::vector<std::string>{"v7.o", "neon.o"}, {"neon.o", "v7.o"}}) {
    SCOPED_TRACE(inputs[0]);
    Run_result r = jex(dir, {"-r", inputs[0], inputs[1], "-o", "j.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"jex.vantor", "-r", inputs[0], inputs[1], "-o", "v.o"}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string merged = attributes("j.o");
    EXPECT_EQ(merged, attributes("v.o"));
    EXPECT_NE(merged, attributes(inputs[0]));
  }
  // Enums of another size warn, unless --no-enum-size-warning.
  compile(dir, "short.c", "int s(int x) { return x; }\n", Target::arm, {"-fshort-enums"});
  const std::string enum_warning =
      "warning: short.o uses variable-size enums yet the output is to use 32-bit enums; use of enum values across "
      "objects may fail\n";
  Run_result w = jex(dir, {"-r", "v7.o", "short.o", "-o", "w.o"});
  EXPECT_EQ(w.status, 0);
  EXPECT_NE(w.err.find(enum_warning), std::string::npos) << w.err;
  w = jex(dir, {"-r", "--no-enum-size-warning", "v7.o", "short.o", "-o", "w.o"});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.err, "");
  Run_result r = jex(dir, {"-r", "v7.o", "v4t.o", "-o", "bad.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: v4t.o uses VFP register arguments, output does not\n"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir.file("bad.o")));
  // A tag past what a tag number holds (2^31 and up) ends its subsection,
  // as in jex.vantor; the architecture before it is kept.
  {
    std::string image = read_file(dir.file("v7.o"));
    Mini_elf e(image);
    const Elf_section* s = e.section(".ARM.attributes");
    ASSERT_TRUE(s);
    // "A", the vendor's length, "aeabi\0", Tag_File and its length, then the
    // attributes of the file.
    const size_t body = 1 + 4 + 6 + 1 + 4;
    ASSERT_EQ(s->data.compare(5, 6, std::string("aeabi\0", 6)), 0);
    size_t size = elf::Little::r32(&s->data[12]) - 5;
    // Tag_CPU_arch v7, the tag 0xeffffff0 with 0, then Tag_CPU_unaligned_access
    // 0 to the end (its last 0 in two bytes where one is left over).
    std::string attrs("\x06\x0a" "\xf0\xff\xff\xff\x0e\x00", 8);
    while (size - attrs.size() >= 2) attrs += std::string("\x22\x00", 2);
    if (attrs.size() < size) attrs.insert(attrs.size() - 1, "\x80");
    ASSERT_EQ(attrs.size(), size);
    image.replace(s->hdr.sh_offset + body, size, attrs);
    dir.write("tag.o", image);
    r = jex(dir, {"-r", "tag.o", "-o", "j.o"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    Run_result v = run({"jex.vantor", "-r", "tag.o", "-o", "v.o"}, {.cwd = dir.path()});
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(attributes("j.o"), attributes("v.o"));
  }
}

}  // namespace
