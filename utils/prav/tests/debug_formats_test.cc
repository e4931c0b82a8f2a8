// prav -g on the debugging formats no compiler here writes: COFF objects
// and IEEE-695 modules made byte by byte by the writers below, good ones
// printed as declarations, bad and cut-short ones refused with a message
// and a failed run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "ieee_records.h"

using namespace harness;

namespace {

// Builds COFF objects and IEEE-695 modules as byte strings, writes them to a temporary directory
// and runs prav -g on them. Good inputs are compared with the complete expected output, so the
// tables in coff_program and ieee_program and the expected texts must change together. Bad inputs
// must end without a signal, with a nonzero status and a message.
Run_result prav(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"prav"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// ---------------------------------------------------------------- COFF

void put16(std::string& b, unsigned v) {
  // Low byte first: 0x1234 is written as 34 12. put32 builds on this and writes its low half
  // first.
  b += char(v & 0xff);
  b += char((v >> 8) & 0xff);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// An auxiliary entry of a symbol (18 bytes, the symbol layout).
struct Aux {
  int32_t tagndx = 0;
  unsigned lnno = 0, size = 0;  // or fsize (both set from fsize when nonzero)
  // Shares its four bytes with lnno and size, and replaces them when nonzero.
  uint32_t fsize = 0;
  uint32_t lnnoptr = 0, endndx = 0;
  unsigned short dimen[4] = {};
  bool array = false;
  std::string raw;  // a file name, in place of the fields
  std::string bytes() const {
    std::string b;
    if (!raw.empty()) {
      b = raw;
      // Pads a short file name with zeros, or cuts a long one, to the fixed entry size.
      b.resize(18, '\0');
      return b;
    }
    // Both layouts come to 18 bytes: 4 for the tag, 4 for size data, 8 for either four dimensions
    // or two words, and 2 of padding.
    put32(b, uint32_t(tagndx));
    if (fsize) put32(b, fsize);
    else {
      put16(b, lnno);
      put16(b, size);
    }
    if (array)
      for (unsigned short d : dimen) put16(b, d);
    else {
      put32(b, lnnoptr);
      put32(b, endndx);
    }
    put16(b, 0);
    return b;
  }
};

struct Coff_symbol {
  std::string name;
  uint32_t value;
  int scnum;
  unsigned type, sclass;
  std::vector<Aux> aux;
};

struct Coff_line {
  // An address, except when line is 0: then it is the symbol number of the function whose lines
  // follow.
  uint32_t addr_or_symndx;
  unsigned line;
};

// A COFF object with the sections .text and .data (no contents) and the
// given symbols and .text line numbers.
std::string coff_object(const std::vector<Coff_symbol>& syms, const std::vector<Coff_line>& lines) {
  // The first four bytes are reserved for the table's own length, so the first long name has
  // offset 4.
  std::string strings(4, '\0');
  std::string symtab;
  uint32_t nsyms = 0;
  for (const Coff_symbol& s : syms) {
    // Up to eight characters fit in the entry itself, without a terminator at exactly eight. A
    // longer name is replaced by a zero word and its offset in the string table. In coff_program
    // only point_of_origin_t, with 17 characters, takes that path.
    if (s.name.size() <= 8) {
      std::string n = s.name;
      n.resize(8, '\0');
      symtab += n;
    } else {
      put32(symtab, 0);
      put32(symtab, uint32_t(strings.size()));
      strings += s.name + '\0';
    }
    put32(symtab, s.value);
    put16(symtab, unsigned(s.scnum) & 0xffff);
    put16(symtab, s.type);
    symtab += char(s.sclass);
    symtab += char(s.aux.size());
    for (const Aux& a : s.aux) symtab += a.bytes();
    // Auxiliary entries use up symbol numbers as well, which is why the symbol after .file is
    // number 2.
    nsyms += 1 + unsigned(s.aux.size());
  }
  uint32_t len = uint32_t(strings.size());
  // Filled in once all names are present; the length counts these four bytes too, giving 4 + 17 +
  // 1 = 22 for coff_program.
  for (int i = 0; i < 4; ++i) strings[size_t(i)] = char((len >> (8 * i)) & 0xff);
  // A 20-byte file header and two 40-byte section headers put the line numbers at 100. With three
  // lines of 6 bytes each, the symbols start at 118.
  size_t header = 20 + 2 * 40;
  size_t lineptr = header;
  size_t symptr = lineptr + lines.size() * 6;
  std::string b;
  put16(b, 0x1c2);
  put16(b, 2);
  put32(b, 0);
  put32(b, uint32_t(symptr));
  put32(b, nsyms);
  put16(b, 0);
  put16(b, 0);
  auto section = [&](const char* name, uint32_t vma, uint32_t flags, bool with_lines) {
    std::string n = name;
    n.resize(8, '\0');
    b += n;
    put32(b, vma);
    put32(b, vma);
    // Each section claims 0x40 bytes, but its data pointer below stays 0.
    put32(b, 0x40);
    put32(b, 0);
    put32(b, 0);
    put32(b, with_lines ? uint32_t(lineptr) : 0);
    put16(b, 0);
    put16(b, with_lines ? unsigned(lines.size()) : 0);
    put32(b, flags);
  };
  section(".text", 0x1000, 0x20 | 0x80, true);
  section(".data", 0x2000, 0x40 | 0x80, false);
  for (const Coff_line& l : lines) {
    put32(b, l.addr_or_symndx);
    put16(b, l.line);
  }
  // The string table must directly follow the symbols, since the header has no pointer to it.
  return b + symtab + strings;
}

enum : unsigned {
  C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_MOS = 8, C_ARG = 9, C_STRTAG = 10, C_TPDEF = 13, C_ENTAG = 15,
  C_MOE = 16, C_FIELD = 18, C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103,
};
enum : unsigned { T_CHAR = 2, T_INT = 4, T_STRUCT = 8, T_ENUM = 10, T_UINT = 14 };
// The low four bits hold the base type, and each derivation takes two bits above them, the
// outermost lowest. The type of grid, ARY << 2 | ARY | T_INT, is 0xf4: an array of arrays of int.
constexpr unsigned PTR = 1 << 4, FCN = 2 << 4, ARY = 3 << 4;

// Auxiliary entries by what they hold.
Aux aux_size(unsigned size, int32_t tag = 0, uint32_t end = 0) {
  // end is the number of the first symbol after the tag's members: pt starts at 2, its .eos
  // occupies 7 and 8, so end is 9.
  Aux a;
  a.size = size;
  a.tagndx = tag;
  a.endndx = end;
  return a;
}
Aux aux_array(std::initializer_list<unsigned short> dims, unsigned size) {
  Aux a = aux_size(size);
  a.array = true;
  int i = 0;
  // dimen has room for four dimensions, so dims must not hold more; unused ones stay 0.
  for (unsigned short d : dims) a.dimen[i++] = d;
  return a;
}
Aux aux_file(const std::string& name) { return Aux{.raw = name}; }
Aux aux_tag(int32_t tag) { return Aux{.tagndx = tag}; }
Aux aux_lnno(unsigned line) { return Aux{.lnno = line}; }
Aux aux_fsize(uint32_t fsize) { return Aux{.fsize = fsize}; }

// The symbols of one small C file, symbol numbers in the comments.
std::vector<Coff_symbol> coff_program() {
  // Tags, end indexes and the function's line entry refer to symbols by number, so adding or
  // removing an entry means renumbering those behind it. The value 34 of .file is the number of c,
  // where the expected output switches to *globals*. later refers to tag 37 before that struct is
  // defined, which tests a forward reference.
  return {
      {".file", 34, -2, 0, C_FILE, {aux_file("c.c")}},                                          // 0 (aux 1)
      {"pt", 0, -2, T_STRUCT, C_STRTAG, {aux_size(8, 0, 9)}},                                  // 2
      {"x", 0, -2, T_INT, C_MOS, {}},                                                          // 4
      {"bits", 32, -2, T_UINT, C_FIELD, {aux_size(3)}},                                        // 5
      {".eos", 8, -2, 0, C_EOS, {aux_size(8, 2)}},                                             // 7
      {"color", 0, -2, T_ENUM, C_ENTAG, {aux_size(4, 0, 14)}},                                 // 9
      {"RED", 0, -2, 0, C_MOE, {}},                                                            // 11
      {"BLUE", 5, -2, 0, C_MOE, {}},                                                           // 12
      {".eos", 4, -2, 0, C_EOS, {}},                                                           // 13
      {"grid", 0x2000, 2, ARY << 2 | ARY | T_INT, C_EXT, {aux_array({3, 4}, 48)}},                      // 14
      {"origin", 0x2030, 2, T_STRUCT, C_STAT, {aux_tag(2)}},                                   // 16
      {"later", 0x2038, 2, PTR | T_STRUCT, C_EXT, {aux_tag(37)}},                              // 18 (a tag read later)
      {".data", 0x2000, 2, 0, C_STAT, {}},                                                     // 20
      {"main", 0x1000, 1, FCN | T_INT, C_EXT, {aux_fsize(0x20)}},                              // 21
      {".bf", 0x1000, 1, 0, C_FCN, {aux_lnno(10)}},                                            // 23
      {"argc", 8, -1, T_INT, C_ARG, {}},                                                       // 25
      {"i", uint32_t(-4), -1, T_INT, C_AUTO, {}},                                              // 26
      {".bb", 0x1004, 1, 0, C_BLOCK, {aux_lnno(11)}},                                          // 27
      {"k", 5, -1, T_UINT, C_REG, {}},                                                         // 29
      {".eb", 0x100c, 1, 0, C_BLOCK, {aux_lnno(12)}},                                          // 30
      {".ef", 0x1010, 1, 0, C_FCN, {aux_lnno(13)}},                                            // 32
      {"c", 0x2040, 2, T_CHAR, C_EXT, {}},                                                     // 34 (*globals*)
      {"point_of_origin_t", 0, -2, T_STRUCT, C_TPDEF, {aux_tag(2)}},                           // 35
      {"node", 0, -2, T_STRUCT, C_STRTAG, {aux_size(4, 0, 42)}},                               // 37
      {"v", 0, -2, T_INT, C_MOS, {}},                                                          // 39
      {".eos", 4, -2, 0, C_EOS, {aux_size(4, 37)}},                                            // 40
  };
}

TEST(PravDebugFormats, CoffSymbolTablePrinted) {
  Temp_dir dir;
  std::vector<Coff_symbol> syms = coff_program();
  std::string path = dir.write("c.o", coff_object(syms, {{21, 0}, {0x1000, 1}, {0x1008, 3}}));
  Run_result g = prav({"-g", path});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "");
  // The closing address of main, 0x1020, is its start 0x1000 plus the size 0x20 from its auxiliary
  // entry, not the address of .ef. The local i has value -4 and is printed as unsigned 0xfffffffc.
  EXPECT_EQ(g.out, "\n" + path + R"(:     file format coff-arm-little

c.c:
typedef int32 int;
typedef uint32 unsigned int;
struct pt { /* size 8 id 1 */
  int x; /* bitpos 0 */
  unsigned int bits; /* bitsize 3, bitpos 32 */
};
enum color { RED, BLUE = 5 };
int grid[3][4] /* 0x2000 */;
static struct pt /* id 1 */ origin /* 0x2030 */;
struct node /* id 2 */ *later /* 0x2038 */;
int main (int argc /* 0x8 */)
{ /* 0x1000 */
  int i /* 0xfffffffc */;
  /* file c.c line 10 addr 0x1000 */
  { /* 0x1004 */
    register unsigned int k /* 0x5 */;
    /* file c.c line 12 addr 0x1008 */
  } /* 0x100c */
} /* 0x1020 */
*globals*:
typedef int8 char;
char c /* 0x2040 */;
typedef struct pt /* id 1 */ point_of_origin_t;
struct node { /* size 4 id 2 */
  int v; /* bitpos 0 */
};
)");
}

// Symbol tables the reader refuses, and files the object layer refuses:
// a message, a failed run, no crash.
TEST(PravDebugFormats, CoffBadInputsFail) {
  Temp_dir dir;
  struct Case {
    const char* what;
    std::vector<Coff_symbol> syms;
    const char* message;
  };
  // The "2:" in two messages is the number of the second symbol, as .file and its auxiliary entry
  // take 0 and 1. Slot 20000 appears in hexadecimal as 4e20.
  std::vector<Case> cases = {
      {"no file symbol first", {{"v", 0x2000, 2, T_INT, C_EXT, {}}}, "no current file"},
      {".bf without a function",
       {{".file", 0, -2, 0, C_FILE, {aux_file("a.c")}}, {".bf", 0x1000, 1, 0, C_FCN, {aux_lnno(1)}}},
       "2: .bf without preceding function"},
      {".ef without a function",
       {{".file", 0, -2, 0, C_FILE, {aux_file("a.c")}}, {".ef", 0x1000, 1, 0, C_FCN, {aux_lnno(1)}}},
       "2: unexpected .ef"},
      {"slot index too large",
       {{".file", 0, -2, 0, C_FILE, {aux_file("a.c")}}, {"v", 0x2000, 2, T_STRUCT, C_EXT, {aux_tag(20000)}}},
       "Excessively large slot index: 4e20"},
  };
  for (const Case& c : cases) {
    std::string path = dir.write("bad.o", coff_object(c.syms, {}));
    Run_result g = prav({"-g", path});
    // Checked apart from the status, so that a crash is not mistaken for a refusal.
    EXPECT_EQ(g.signal, 0) << c.what;
    EXPECT_NE(g.status, 0) << c.what;
    EXPECT_NE(g.err.find(c.message), std::string::npos) << c.what << ": " << g.err;
  }
  // Every cut of a good object runs past a table the header announces:
  // refused, with a message.
  std::string whole = coff_object(coff_program(), {{21, 0}, {0x1000, 1}});
  // The whole object has 890 bytes: 112 for headers and lines, 756 for 42 symbol entries, 22 for
  // strings. Steps of 7 from 1 to 883 therefore cut inside each of these tables.
  for (size_t n = 1; n < whole.size(); n += 7) {  // (an empty file fails without a message)
    std::string path = dir.write("cut.o", whole.substr(0, n));
    Run_result g = prav({"-g", path});
    EXPECT_EQ(g.signal, 0) << n;
    EXPECT_NE(g.status, 0) << n;
    EXPECT_NE(g.err, "") << n;
  }
}

// ---------------------------------------------------------------- IEEE-695

using ieee_test::Rec;

// An address in a section: the section's base (0xD2 index) plus an offset.
Rec& asn_in(Rec& r, uint32_t var, unsigned section, uint32_t offset) {
  // Operands come first and 0xa5 then combines them. Section 2 with offset 4 gives 0x9000 + 4, the
  // 0x9004 printed for total. Returns r so that calls can be chained.
  return r.byte(0xe2).byte(0xce).num(var).byte(0xd2).num(section).num(offset).byte(0xa5);
}

std::vector<unsigned char> ieee_program() {
  Rec r;
  r.bb(1, "p.c");
  // Defines type 256, a struct of 8 bytes. Field a has built-in type 16, printed as int, at offset
  // 0; b has type 3, printed as unsigned char, at byte 4, hence bitpos 32.
  r.nn(32, "pair").ty(256, 32, 'S').num(8).name("a").num(16).num(0).name("b").num(3).num(4);
  r.be();
  r.bb(3, "p.c");
  r.nn(33, "total");
  r.atn(33, 16, 8);
  asn_in(r, 33, 2, 4);
  r.nn(34, "add").ty(257, 34, 'x').num(0x40).num(0).num(0).num(16).num(1).num(256).num(0);
  r.byte(0xf8).byte(4).num(0).name("add").num(0).num(257);
  // The function starts at section 1 plus 0x20, which is 0x8020.
  r.byte(0xd2).num(1).num(0x20).byte(0xa5);
  r.nn(35, "p").atn(35, 256, 1).num(8);
  // The end is given as the last byte, 0x803f, while the output shows the address after it,
  // 0x8040. This be closes the function, and the next one the block around it.
  r.be().byte(0xd2).num(1).num(0x3f).byte(0xa5);
  r.be();
  r.bb(5, "p.c");
  r.nn(36, "").atn(36, 0, 7).num(7).num(0);
  asn_in(r, 36, 1, 0x20);
  r.be();
  return r.b;
}

// Section numbers and base addresses that the records refer to; changing a base changes the
// addresses expected in IeeeModulePrinted.
const std::vector<ieee_test::Module_section> kIeeeSections = {{1, ".text", true, 0x8000, 0x40},
                                                               {2, ".data", false, 0x9000, 0x10}};

TEST(PravDebugFormats, IeeeModulePrinted) {
  Temp_dir dir;
  std::string path = dir.write("p.o", ieee_test::ieee_module(kIeeeSections, ieee_program()));
  Run_result g = prav({"-g", path});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "");
  EXPECT_EQ(g.out, "\n" + path + R"(:     file format ieee

p.c:
typedef int32 int;
typedef uint8 unsigned char;
struct pair { /* size 8 id 1 */
  int a; /* bitpos 0 */
  unsigned char b; /* bitpos 32 */
};
int total /* 0x9004 */;
int add ()
{ /* 0x8020 */
  struct pair /* id 1 */ p /* 0x8 */;
  /* file p.c line 7 addr 0x8020 */
} /* 0x8040 */
)");
}

TEST(PravDebugFormats, IeeeBadInputsFail) {
  Temp_dir dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  Rec unknown_section;
  unknown_section.bb(1, "p.c").nn(32, "v").atn(32, 16, 8);
  // The module has only sections 1 and 2, so index 9 cannot be resolved.
  asn_in(unknown_section, 32, 9, 0).be();
  std::string good = ieee_test::ieee_module(kIeeeSections, ieee_program());
  // The first three cases wrap faulty debug records in an intact module; the last three cut the
  // good module itself, so they fail while the file is being recognized or read. In the second
  // case the variable's attributes are not followed by the assignment of its address.
  std::vector<Case> cases = {
      {"unknown section in an expression", ieee_test::ieee_module(kIeeeSections, unknown_section.b),
       ": 0x13: unknown section (0xd2)"},
      {"records cut short", ieee_test::ieee_module(kIeeeSections, Rec().bb(1, "p.c").nn(32, "v").atn(32, 16, 8).b),
       ": unexpected end of debugging information"},
      {"block left open", ieee_test::ieee_module(kIeeeSections, Rec().bb(1, "p.c").b), ": blocks left on stack at end"},
      {"module cut in its names", good.substr(0, 5), "file format not recognized"},
      {"module cut in its header", good.substr(0, 20), "file truncated"},
      {"part beyond the end", good.substr(0, good.size() - 40), "file truncated"},
  };
  for (const Case& c : cases) {
    std::string path = dir.write("bad.o", c.bytes);
    Run_result g = prav({"-g", path});
    EXPECT_EQ(g.signal, 0) << c.what;
    EXPECT_NE(g.status, 0) << c.what;
    EXPECT_NE(g.err.find(c.message), std::string::npos) << c.what << ": " << g.err;
  }
}

}  // namespace
