// The compiler's assembly output assembled by kesh against the compiler's
// own object: section bytes and relocations must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::Mini_elf;

// Chooses the sections whose bytes and relocations are compared. compare_objects asks this of the
// compiler's sections only, so a section that only kesh writes is not reported.
bool compared_section(const harness::Elf_section& s) {
  // The line table and call-frame information are the assembler's own
  // encodings (another valid line program, another CIE layout): not compared.
  if (s.name == ".debug_line" || s.name == ".debug_frame") return false;
  // This test has to come before the SHF_ALLOC one: debug sections are not loaded at run time and
  // lack that flag, so the next line would turn them all away.
  if (s.name.rfind(".debug_", 0) == 0) return s.hdr.sh_type == elf::SHT_PROGBITS;
  // Drops the tables that serve the linker, such as .symtab, .strtab and the relocation sections,
  // whose layout each assembler may choose for itself.
  if (!(s.hdr.sh_flags & elf::SHF_ALLOC)) return false;
  // .bss is SHT_NOBITS and has no bytes to compare. The unwind index .ARM.exidx has a section type
  // of its own and must be named here to be included.
  return s.hdr.sh_type == elf::SHT_PROGBITS || s.hdr.sh_type == elf::SHT_ARM_EXIDX;
}

// A relocation as "offset type target": a symbol against a section, or a
// local symbol, is named by its section, so that either choice compares equal
// once the addend in place is taken into account (compared with the bytes).
std::string reloc_text(const Mini_elf& e, const harness::Elf_reloc& r) {
  // A relocation of type 2 at offset 0x1c against a local symbol at value 4 of .rodata reads "1c
  // type 2 [.rodata+4]"; against a global symbol puts it ends in "puts". Only the offset is in
  // hex.
  std::ostringstream out;
  unsigned sym = r.rel.r_sym;
  out << std::hex << r.rel.r_offset << " type " << std::dec << r.rel.r_type << " ";
  // The list includes the symbol at index 0, so r_sym can index it directly. An index past the end
  // leaves the target blank and the text still compares.
  auto syms = e.symbols();
  if (sym < syms.size()) {
    const auto& s = syms[sym];
    // The bound also covers reserved indices such as SHN_ABS (0xfff1), which normally lie past the
    // section table: such a symbol is printed by its name instead.
    if (s.bind() == elf::STB_LOCAL && s.sym.st_shndx < e.sections().size())
      out << "[" << e.sections()[s.sym.st_shndx].name << "+" << s.sym.st_value << "]";
    else
      out << s.name;
  }
  return out.str();
}

// Mapping symbols of code sections as "section name value", sorted.  Two
// differences are by design: kesh also marks data sections ($d at the start
// of .data, .ARM.exidx ...), which only code sections are compared for, and
// it marks the zero bytes of code-alignment padding as data ($d) before the
// instruction-set symbol that follows them; such a $d is dropped here.
std::vector<std::string> mapping_symbols(const Mini_elf& e, bool drop_padding_data) {
  // kind is the letter after the dollar sign. Whatever follows it in the name is ignored, so
  // "$d.5" and "$d" count as the same mark.
  struct Entry { std::string section; char kind; uint64_t value; };
  std::vector<Entry> all;
  // Keeps the $a, $t and $d symbols of executable sections. The index is checked against the table
  // before the section's flags are read, so the order of these conditions matters.
  for (const auto& s : e.symbols())
    if (s.name.size() >= 2 && s.name[0] == '$' && (s.name[1] == 'a' || s.name[1] == 't' || s.name[1] == 'd') &&
        s.sym.st_shndx < e.sections().size() && (e.sections()[s.sym.st_shndx].hdr.sh_flags & elf::SHF_EXECINSTR))
      all.push_back({e.sections()[s.sym.st_shndx].name, s.name[1], s.sym.st_value});
  std::vector<std::string> out;
  for (const auto& x : all) {
    // A $d is padding when an instruction mark follows it in the same section less than four bytes
    // later and suitably aligned. With $d at 30 and $a at 32 it is dropped; with $d at 28 and $a
    // at 32 it stays, as 32 is not below 28 + 4.
    bool padding = false;
    if (drop_padding_data && x.kind == 'd')
      for (const auto& y : all)
        if (y.section == x.section && y.kind != 'd' && y.value > x.value && y.value < x.value + 4 &&
            ((y.kind == 't' && y.value % 2 == 0) || (y.kind == 'a' && y.value % 4 == 0)))
          padding = true;
    if (!padding) out.push_back(x.section + " $" + x.kind + " " + std::to_string(x.value));
  }
  // The order is that of text, so "16" comes before "4". That is enough here: both lists are
  // sorted alike and only their equality matters, whatever order the symbol tables had.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a report of all differences found, or an empty string when the objects agree. It does
// not stop at the first one, so a single run shows the whole picture.
std::string compare_objects(const Mini_elf& mine, const Mini_elf& theirs) {
  std::ostringstream diff;
  // Only kesh marks padding as data, so only its list is filtered. Filtering the compiler's list
  // too would hide a $d that kesh failed to write.
  auto ma = mapping_symbols(mine, true), mb = mapping_symbols(theirs, false);
  // The lists keep duplicates, while the loops below print only texts that the other side lacks
  // altogether. If just the number of copies differs, the heading stands alone, and still makes
  // the comparison fail.
  if (ma != mb) {
    diff << "mapping symbols differ:\n";
    for (auto& x : ma)
      if (std::find(mb.begin(), mb.end(), x) == mb.end()) diff << "  kesh:  " << x << "\n";
    for (auto& x : mb)
      if (std::find(ma.begin(), ma.end(), x) == ma.end()) diff << "  clang: " << x << "\n";
  }
  for (const auto& s : theirs.sections()) {
    if (!compared_section(s)) continue;
    // Sections are matched by name, not by index, as the two assemblers need not number them
    // alike.
    const auto* m = mine.section(s.name);
    if (!m) {
      diff << "missing section " << s.name << "\n";
      continue;
    }
    // Code-alignment padding of four bytes or more in Thumb-2 code is wide
    // no-ops here, pairs of narrow ones in the compiler's object: the same.
    std::string mine_data = m->data;
    // The explicit length of 4 is needed because the patterns contain zero bytes: built from the
    // bare literal, the string would end at the first of them.
    const std::string wide_nop = theirs.big_endian() ? std::string("\xf3\xaf\x80\x00", 4) : std::string("\xaf\xf3\x00\x80", 4);
    const std::string two_nops = theirs.big_endian() ? std::string("\xbf\x00\xbf\x00", 4) : std::string("\x00\xbf\x00\xbf", 4);
    // Steps by two bytes, as Thumb instructions start on any halfword. Bytes are replaced only
    // where both objects have their form of the no-op at the same offset, so a no-op facing a real
    // instruction still shows as a difference.
    if (s.hdr.sh_flags & elf::SHF_EXECINSTR)
      for (size_t i = 0; i + 4 <= mine_data.size() && i + 4 <= s.data.size(); i += 2)
        if (mine_data.compare(i, 4, wide_nop) == 0 && s.data.compare(i, 4, two_nops) == 0)
          mine_data.replace(i, 4, s.data, i, 4);
    if (mine_data != s.data) {
      diff << "section " << s.name << " differs (" << m->data.size() << " vs " << s.data.size() << " bytes)";
      // Names the first differing word, so a difference at byte 0x16 is reported as 0x14. Where
      // one section is merely longer, or only a tail of under four bytes differs, no offset is
      // given and the sizes must tell.
      for (size_t i = 0; i + 4 <= std::min(mine_data.size(), s.data.size()); i += 4)
        if (mine_data.compare(i, 4, s.data, i, 4) != 0) {
          // std::hex stays in force on the stream, so decimal is restored for the sizes of later
          // sections.
          diff << " first at 0x" << std::hex << i << std::dec;
          break;
        }
      diff << "\n";
    }
    // Relocations are compared as sorted text, so the order in which an assembler wrote them does
    // not count. This runs even when the bytes already differ, since one fault often explains the
    // other.
    std::vector<std::string> a, b;
    for (const auto& r : mine.relocs_for(s.name)) a.push_back(reloc_text(mine, r));
    for (const auto& r : theirs.relocs_for(s.name)) b.push_back(reloc_text(theirs, r));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) {
      diff << "relocations of " << s.name << " differ:\n";
      for (auto& x : a)
        if (std::find(b.begin(), b.end(), x) == b.end()) diff << "  kesh:  " << x << "\n";
      for (auto& x : b)
        if (std::find(a.begin(), a.end(), x) == a.end()) diff << "  clang: " << x << "\n";
    }
  }
  return diff.str();
}

// The name is passed to the compile helper and also labels the program in the failure report.
struct Corpus_entry {
  const char* name;
  const char* source;
};

// Each program aims at other parts of the assembler: literals and calls, jump tables, bit-fields
// and varargs, inline assembly, unwind tables, vector loops. They are compiled but never linked or
// run here, so functions such as R::R() can stay undefined.
const Corpus_entry corpus[] = {
    {"arith.c",
     "long long g(long long a, long long b) { return a / b + a * b; }\n"
     "unsigned u(unsigned a, unsigned b) { return (a >> 3) ^ (b << 5) | (a % 7); }\n"
     "int sh(int x, int y) { return (x << y) + (x >> 2) - (y ? x / y : 0); }\n"},
    {"float.c",
     "double f(double a, float b) { return a * b + 1.5; }\n"
     "float h(float x, int n) { return x / (float)n - (float)(unsigned)n; }\n"
     "int cmp(double a, double b) { return a < b ? (int)a : (int)(b * 2.0); }\n"},
    {"switch.c",
     "int sw(int x) { switch (x) { case 0: return 3; case 1: return 7; case 2: return 9;\n"
     "  case 3: return 1; case 4: return 12; case 5: return 44; case 6: return 2; default: return -1; } }\n"
     "int sw2(int x, int y) { switch (x) { case 10: y += 3; break; case 11: y *= 7; break;\n"
     "  case 12: y -= 9; break; case 13: y ^= 1; break; case 14: y /= 12; break; } return y; }\n"},
    {"structs.c",
     "#include <stdarg.h>\n"
     "struct S { int a; char b; short c; double d; unsigned bits : 3, more : 7; };\n"
     "static struct S table[4];\n"
     "const char* names[] = {\"one\", \"two\", \"three\"};\n"
     "int sum(int n, ...) { va_list ap; va_start(ap, n); int s = 0; while (n--) s += va_arg(ap, int);\n"
     "  va_end(ap); return s; }\n"
     "int use(int i) { table[i].bits = (unsigned)i; table[i].more = 5; return table[i].a + table[i].bits +\n"
     "  (int)table[i].d + names[i][0]; }\n"
     "extern int printf(const char*, ...);\n"
     "int main(int argc, char** argv) { printf(\"%d %s\\n\", sum(3, 1, 2, argc), argv[0]); return use(argc); }\n"},
    {"inline.c",
     "unsigned lz(unsigned x) { unsigned r; __asm__(\"clz %0, %1\" : \"=r\"(r) : \"r\"(x)); return r; }\n"
     "void fence(void) { __asm__ volatile(\"dmb ish\" ::: \"memory\"); }\n"
     "int sat(int x) { int r; __asm__(\"ssat %0, #8, %1\" : \"=r\"(r) : \"r\"(x)); return r; }\n"
     "struct B { unsigned a : 5, b : 11, c : 16; signed d : 7; };\n"
     "int bits(struct B* p, int v) { p->b = v; p->d = -v; return p->a + p->c + p->d; }\n"
     "unsigned long long mul64(unsigned long long a, unsigned long long b) { return a * b + (a >> 17) - (b << 3); }\n"
     "long long cmp64(long long a, long long b) { return a < b ? a - b : a ^ b; }\n"
     "_Thread_local int tls_counter;\n"
     "int bump(void) { return ++tls_counter; }\n"},
    {"except.cc",
     "struct E { int v; };\n"
     "int may_throw(int x) { if (x > 3) throw E{x}; return x * 2; }\n"
     "int guarded(int x) { try { return may_throw(x); } catch (const E& e) { return e.v; } catch (...) { return -1; } }\n"
     "struct R { R(); ~R(); };\n"
     "int cleanup(int x) { R r; return may_throw(x) + 1; }\n"},
    {"loops.c",
     "void scale(float* restrict a, const float* restrict b, int n) { for (int i = 0; i < n; ++i) a[i] = b[i] * 3.0f + a[i]; }\n"
     "int dot(const int* a, const int* b, int n) { int s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }\n"
     "void copy(char* d, const char* s, unsigned n) { while (n--) *d++ = *s++; }\n"
     "void widen(int* restrict d, const short* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] * 3; }\n"
     "double dsum(const double* a, int n) { double s = 0; for (int i = 0; i < n; ++i) s += a[i] * a[i]; return s; }\n"
     "void fmax8(unsigned char* restrict d, const unsigned char* restrict a, const unsigned char* restrict b, int n) {\n"
     "  for (int i = 0; i < n; ++i) d[i] = a[i] > b[i] ? a[i] : b[i]; }\n"
     "void tofloat(float* restrict d, const int* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (float)s[i] * 0.5f; }\n"
     "void toint(int* restrict d, const float* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (int)(s[i] - 1.0f); }\n"
     "void shifts(unsigned* restrict d, const unsigned* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (s[i] << 3) ^ (s[i] >> 5); }\n"
     "long long lsum(const int* a, int n) { long long s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }\n"},
};

// One way of compiling the whole corpus. The flags go to both compilations, to assembly and to
// object, as any difference between them would show up as a false mismatch.
struct Flavour {
  const char* name;
  harness::Target target;
  std::vector<std::string> flags;
};

}  // namespace

// Runs 16 flavours over 7 programs. Mismatches and kesh failures are gathered in one string and
// checked at the end, so one bad pairing does not hide the others.
TEST(KeshArm, CompilerOutputMatchesCompilerObjects) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM sysroot";
  const Flavour flavours[] = {
      {"arm -O0", harness::Target::arm, {"-O0"}},
      {"arm -O1", harness::Target::arm, {"-O1"}},
      {"arm -O2", harness::Target::arm, {"-O2"}},
      {"arm -O3 -fPIC", harness::Target::arm, {"-O3", "-fPIC"}},
      {"arm -O2 -fno-pic", harness::Target::arm, {"-O2", "-fno-pic"}},
      {"arm -O3 neon", harness::Target::arm, {"-O3", "-mfpu=neon"}},
      {"arm -O1 -g", harness::Target::arm, {"-O1", "-g", "-gdwarf-4"}},
      {"thumb -O2 -g", harness::Target::thumb, {"-mthumb", "-O2", "-g", "-gdwarf-4"}},
      // The thumb target alone still writes ARM code with -march=armv7-a: ask for Thumb.
      {"thumb -O0", harness::Target::thumb, {"-mthumb", "-O0"}},
      {"thumb -O1", harness::Target::thumb, {"-mthumb", "-O1"}},
      {"thumb -O2", harness::Target::thumb, {"-mthumb", "-O2"}},
      {"thumb -O3 -fPIC", harness::Target::thumb, {"-mthumb", "-O3", "-fPIC"}},
      {"thumb -O2 -fno-pic", harness::Target::thumb, {"-mthumb", "-O2", "-fno-pic"}},
      {"thumb -O3 neon", harness::Target::thumb, {"-mthumb", "-O3", "-mfpu=neon"}},
      {"armeb -O2", harness::Target::armeb, {"-O2"}},
      {"armeb thumb -O2", harness::Target::armeb, {"-mthumb", "-O2"}},
  };
  // One folder serves all pairings, and in.s and mine.o are overwritten each time. The continue
  // after a failed kesh run therefore matters: it keeps an earlier pairing's mine.o from being
  // compared.
  harness::Temp_dir dir;
  std::string failures;
  for (const auto& f : flavours) {
    for (const auto& c : corpus) {
      std::vector<std::string> s_flags = f.flags, c_flags = f.flags;
      s_flags.push_back("-S");
      std::string base = c.name;
      std::string asm_file = harness::compile(dir, base, c.source, f.target, s_flags);
      std::string obj_file = harness::compile(dir, base, c.source, f.target, c_flags);
      ASSERT_FALSE(asm_file.empty());
      ASSERT_FALSE(obj_file.empty());
      std::string s_copy = dir.file("in.s");
      // The fixed name lets the command line below stay the same for every pairing, relative to
      // the working folder.
      dir.write("in.s", harness::read_file(asm_file));
      harness::Run_options opts;
      opts.cwd = dir.path();
      // As the driver runs it: with the architecture named, which also
      // chooses the no-op instructions of code-alignment padding.
      std::vector<std::string> argv = {"kesh", "-march=armv7-a", "-o", "mine.o", "in.s"};
      // Inserted after the program name at index 0. The other targets pass no byte-order option.
      if (f.target == harness::Target::armeb) argv.insert(argv.begin() + 1, "-EB");
      auto r = harness::run(argv, opts);
      if (r.status != 0) {
        failures += std::string(f.name) + " " + c.name + ": kesh failed:\n" + r.err + "\n";
        continue;
      }
      Mini_elf mine = Mini_elf::load(dir.file("mine.o"));
      Mini_elf theirs = Mini_elf::load(obj_file);
      // An object that cannot be parsed ends the test here, before its sections are looked at.
      ASSERT_EQ(mine.error(), "");
      std::string d = compare_objects(mine, theirs);
      if (!d.empty()) failures += std::string(f.name) + " " + c.name + ":\n" + d;
    }
  }
  EXPECT_EQ(failures, "");
}

TEST(KeshArm, AssembledProgramsLinkAndRun) {
  if (!harness::have_clang() || !harness::have_arm_sysroot() || !harness::have_qemu_arm())
    GTEST_SKIP() << "no clang, ARM sysroot or qemu-arm";
  if (!harness::vantor_links_arm_dynamic())
    GTEST_SKIP() << "jex.vantor does not link dynamic ARM programs yet";
  const char* program =
      "#include <stdio.h>\n"
      "static double scale(double x, int n) { return x * n + 0.25; }\n"
      // No 64-bit division: its run-time helper is in no library the
      // test links.
      "long long mix(long long a, long long b) { return a * (b | 1) + (a >> 7); }\n"
      "int main(int argc, char** argv) { (void)argv;\n"
      "  int s = 0; for (int i = 0; i < 100; ++i) s += i * argc;\n"
      "  printf(\"%d %.2f %lld\\n\", s, scale(1.5, s), mix(123456789012LL, s));\n"
      "  return 0; }\n";
  // With no arguments argc is 1, so s is 0 + 1 + ... + 99 = 4950 and scale gives 1.5 * 4950 + 0.25
  // = 7425.25. mix gives 123456789012 * 4951 + 964506164 = 611235526904576, as 4950 | 1 is 4951.
  const std::string expected = "4950 7425.25 611235526904576\n";
  for (auto target : {harness::Target::arm, harness::Target::thumb}) {
    harness::Temp_dir dir;
    std::vector<std::string> flags = {"-O2", "-S"};
    if (target == harness::Target::thumb) flags.insert(flags.begin(), "-mthumb");
    std::string s = harness::compile(dir, "p.c", program, target, flags);
    ASSERT_FALSE(s.empty());
    harness::Run_options opts;
    opts.cwd = dir.path();
    auto r = harness::run({"kesh", "-o", "p.o", s}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string L = harness::arm_libdir();
    // The order counts: crti.o opens the .init and .fini functions and crtn.o closes them, so they
    // enclose the rest. -lc follows the objects whose undefined symbols it resolves.
    r = harness::run({"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-o", "p", L + "/crt1.o",
                      L + "/crti.o", "p.o", "-L" + L, "-lc", L + "/crtn.o"},
                     opts);
    ASSERT_EQ(r.status, 0) << r.err;
    auto run = harness::run_arm({dir.file("p")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
  }
}
