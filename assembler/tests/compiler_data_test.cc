// The compiler's data and debugging directives, assembled by kesh, give the
// same non-code sections and relocations as the compiler's own objects.
#include <gtest/gtest.h>

#include <set>

#include "harness/fixtures.h"
#include "kesh_util.h"

namespace {

// Checks kesh against clang on small C and C++ sources. Each source is compiled twice, to an
// object file and to assembly text; kesh assembles the text, and the two ELF results are compared
// by section, relocation and symbol. Sections in the skipped set are left out, and relocation
// sections are compared through the section they apply to. Without clang the test is skipped.
struct Source_case {
  const char* name;
  const char* source;
  std::vector<std::string> flags;
  const char* file = "x.c";
};

// A new case must lead to at least three compared sections besides groups, or the count check at
// the end of the loop fails. The template statics and inline variables of the C++ case are there
// to produce section groups; the -gdwarf flags add debug sections.
const Source_case sources[] = {
    {"scalars_and_strings", R"(
signed char sc = -1; unsigned char uc = 255; short s = -2; unsigned short us = 65535;
int i = -3; unsigned u = 4000000000u; long long ll = -4; unsigned long long ull = 0xfedcba9876543210ull;
float f = 1.5f; double d = 0.1; long double ld = -2.5e-300;
const char *str = "hello\tworld\n\"quoted\"";
const char bytes[] = "\x01\x02\xff\0tail";
const __WCHAR_TYPE__ *wide = L"wide\x1234";
_Bool flag = 1;
)", {}},
    {"arrays_and_structs", R"(
struct node { struct node *next; const char *name; unsigned char flags[3]; double w; short tail; };
static struct node n3 = { 0, "three", {1,2,3}, 3.0, 7 };
static struct node n2 = { &n3, "two", {4,5,6}, -2.5e-10, 8 };
struct node n1 = { &n2, "one", {7,8,9}, 1e-310, 9 };
const unsigned short tbl[] = { 0, 1, 0xffff, 0x8000 };
const long long sll[] = { -1LL, 0x7fffffffffffffffLL, (long long)0x8000000000000000ULL };
const float ff[] = { 0.1f, 3.4e38f, 1e-45f, -0.0f, 1.0f/3 };
const double dd[] = { 1e300, 4.9e-324, 2.2250738585072014e-308, 123456789.125 };
const char *const names[] = { "alpha", "beta", "gamma", "alpha" };
char buf[1000];
struct big { char c[37]; int x; } bigarr[3] = { { "hello", 1 }, { "x", 2 } };
void *fptr = &n1.flags[2];
const char *inner = &"abc"[1];
int *ip = (int *)&bigarr[1].x + 5;
union { int i; float f; } un = { .f = 2.0f };
struct bits { unsigned a : 3, b : 5, c : 9; } bf = { 5, 17, 300 };
)", {}},
    {"debug_information", R"(
struct S { char c; short s; int i; long long ll; float f; double d; const char *p; };
struct S s1 = { 1, -2, 3, -4LL, 1.5f, 0.1, "hello" };
const char *strs[] = { "a", "bb", "ccc" };
int arr[10] = { 1, 2, 3 };
static int zero[100];
int *zp = zero;
enum color { red, green = 5, blue } col = blue;
typedef struct { int x, y; } point;
point pts[2] = { { 1, 2 }, { 3, 4 } };
_Thread_local int tl = 5;
extern int ext;
int *pe = &ext + 3;
)", {"-gdwarf-4"}},
    {"debug_dwarf2", R"(
const char *greeting = "hi";
double values[4] = { 1, 2, 3, 4 };
struct { int a; char b[3]; } rec = { 9, "xy" };
)", {"-gdwarf-2"}},
    {"cxx_comdat_groups", R"(
template<class T> struct S { static int v; static const char* name; };
template<class T> int S<T>::v = 5;
template<class T> const char* S<T>::name = "S";
int* p = &S<int>::v;
const char** pn = &S<long>::name;
inline int iv = 3;
int* q = &iv;
struct Agg { int a; double b; const char* c; };
extern const Agg agg[] = { {1, 2.0, "x"}, {3, 4.5, "y"} };
namespace ns { int counter = 42; }
)", {"-std=c++17", "-gdwarf-4"}, "x.cc"},
};

// The names of a group's member sections (relocation sections left out:
// where they stand in the file is the writer's choice).
std::vector<std::string> group_members(const harness::Mini_elf& e, const harness::Elf_section& g) {
  std::vector<std::string> names;
  // A group section starts with a 4-byte flag word, followed by one 4-byte section index per
  // member: 12 bytes of data mean two members, read at offsets 4 and 8.
  for (size_t off = 4; off + 4 <= g.data.size(); off += 4) {
    uint32_t index = elf::Little::r32(g.data.data() + off);
    // A bad index becomes a visible mismatch in the comparison instead of a read past the section
    // list.
    if (index >= e.sections().size()) return {"bad index"};
    const harness::Elf_section& m = e.sections()[index];
    if (m.hdr.sh_type != elf::SHT_REL) names.push_back(m.name);
  }
  return names;
}

// Sections that the instruction set or the assembler itself produces.
const std::set<std::string> skipped = {
    "", ".text", ".rel.text", ".ARM.exidx", ".rel.ARM.exidx", ".ARM.attributes", ".debug_line",
    ".rel.debug_line", ".symtab", ".strtab", ".shstrtab", ".comment", ".note.GNU-stack"};

TEST(KeshCompilerData, SectionsAndRelocationsMatchTheCompilersObjects) {
  if (!harness::have_clang()) GTEST_SKIP() << "no compiler";
  for (const Source_case& c : sources) {
    SCOPED_TRACE(c.name);
    harness::Temp_dir dir;
    std::vector<std::string> flags = c.flags;
    // The object has to be built before -S is added below, since the same flags vector serves both
    // runs.
    std::string ref = harness::compile(dir, c.file, c.source, harness::Target::arm, flags);
    flags.push_back("-S");
    std::string asm_path = harness::compile(dir, c.file, c.source, harness::Target::arm, flags);
    ASSERT_FALSE(ref.empty());
    ASSERT_FALSE(asm_path.empty());
    std::string text = harness::read_file(asm_path);
    kesh_test::Assembled a = kesh_test::assemble(dir, text);
    // A failed ASSERT leaves the whole test, so the remaining sources are not tried; the EXPECT
    // checks further down let it go on.
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_TRUE(a.elf);
    ASSERT_EQ(a.elf->error(), "");
    harness::Mini_elf want = harness::Mini_elf::load(ref);
    int compared = 0;
    for (const harness::Elf_section& w : want.sections()) {
      // The prefix test drops all relocation sections here; their entries are compared below
      // through relocs_for.
      if (skipped.count(w.name) || w.name.rfind(".rel.", 0) == 0) continue;
      SCOPED_TRACE(w.name);
      const harness::Elf_section* got = a.elf->section(w.name);
      if (w.hdr.sh_type == elf::SHT_GROUP) {
        // Groups are told apart by their signature symbols.
        std::string signature = want.symbols()[w.hdr.sh_info].name;
        // Several groups may share one section name, so the match found by name is discarded and
        // the search starts again by signature.
        got = nullptr;
        std::vector<harness::Elf_symbol> syms = a.elf->symbols();
        for (const harness::Elf_section& g : a.elf->sections())
          if (g.hdr.sh_type == elf::SHT_GROUP && g.hdr.sh_info < syms.size() && syms[g.hdr.sh_info].name == signature)
            got = &g;
      }
      ASSERT_NE(got, nullptr) << "section missing";
      EXPECT_EQ(got->hdr.sh_type, w.hdr.sh_type);
      EXPECT_EQ(got->hdr.sh_flags, w.hdr.sh_flags);
      EXPECT_EQ(got->hdr.sh_size, w.hdr.sh_size);
      EXPECT_EQ(got->hdr.sh_addralign, w.hdr.sh_addralign);
      EXPECT_EQ(got->hdr.sh_entsize, w.hdr.sh_entsize);
      if (w.hdr.sh_type == elf::SHT_GROUP) {
        // The flag word is compared as bytes but the members by name, because section numbers may
        // differ between the two files. For the same reason the raw contents are not compared, and
        // groups do not add to the count.
        EXPECT_EQ(kesh_test::hex(got->data.substr(0, 4)), kesh_test::hex(w.data.substr(0, 4)));
        EXPECT_EQ(group_members(*a.elf, *got), group_members(want, w));
        continue;
      }
      EXPECT_EQ(kesh_test::hex(got->data), kesh_test::hex(w.data));
      std::vector<harness::Elf_reloc> wr = want.relocs_for(w.name), gr = a.elf->relocs_for(w.name);
      // Equal counts are required before the loop indexes both lists. Entries are compared in
      // order, so the same relocations in another order fail.
      ASSERT_EQ(gr.size(), wr.size());
      for (size_t k = 0; k < wr.size(); ++k) {
        EXPECT_EQ(gr[k].rel.r_offset, wr[k].rel.r_offset) << k;
        EXPECT_EQ(gr[k].rel.r_type, wr[k].rel.r_type) << k;
        // Symbols are compared by name, as their table indexes may differ.
        EXPECT_EQ(gr[k].symbol, wr[k].symbol) << k;
      }
      ++compared;
    }
    // Guards against a pass in which nearly everything was skipped.
    EXPECT_GT(compared, 2);
    // The symbols the compiler's object defines are defined alike.
    for (const harness::Elf_symbol& ws : want.symbols()) {
      // Unnamed, section and file symbols are passed over. Undefined names, such as ext in the
      // debug_information source, are looked up as well.
      if (ws.name.empty() || ws.type() == elf::STT_SECTION || ws.type() == elf::STT_FILE) continue;
      std::optional<harness::Elf_symbol> gs = a.elf->symbol(ws.name);
      ASSERT_TRUE(gs) << ws.name;
      EXPECT_EQ(gs->sym.st_value, ws.sym.st_value) << ws.name;
      EXPECT_EQ(gs->sym.st_size, ws.sym.st_size) << ws.name;
      // st_info holds both binding and type, so a symbol that is global in one file and local in
      // the other fails here.
      EXPECT_EQ(gs->sym.st_info, ws.sym.st_info) << ws.name;
      EXPECT_EQ(gs->sym.st_other, ws.sym.st_other) << ws.name;
    }
  }
}

}  // namespace
