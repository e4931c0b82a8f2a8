// prav -g on the debugging formats no compiler here writes: COFF objects,
// a.out programs and IEEE-695 modules made byte by byte by the writers below, good ones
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

Run_result prav(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"prav"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// ---------------------------------------------------------------- COFF

void put16(std::string& b, unsigned v) {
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
  uint32_t fsize = 0;
  uint32_t lnnoptr = 0, endndx = 0;
  unsigned short dimen[4] = {};
  bool array = false;
  std::string raw;  // a file name, in place of the fields
  std::string bytes() const {
    std::string b;
    if (!raw.empty()) {
      b = raw;
      b.resize(18, '\0');
      return b;
    }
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
  uint32_t addr_or_symndx;
  unsigned line;
};

struct Coff_reloc {
  uint32_t vaddr, symndx;
  unsigned type;
};

// A COFF object with the sections .text and .data (no contents) and the
// given symbols, .text line numbers and .text relocations.
std::string coff_object(const std::vector<Coff_symbol>& syms, const std::vector<Coff_line>& lines,
                        const std::vector<Coff_reloc>& relocs = {}) {
  std::string strings(4, '\0');
  std::string symtab;
  uint32_t nsyms = 0;
  for (const Coff_symbol& s : syms) {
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
    nsyms += 1 + unsigned(s.aux.size());
  }
  uint32_t len = uint32_t(strings.size());
  for (int i = 0; i < 4; ++i) strings[size_t(i)] = char((len >> (8 * i)) & 0xff);
  size_t header = 20 + 2 * 40;
  size_t lineptr = header;
  size_t relptr = lineptr + lines.size() * 6;
  size_t symptr = relptr + relocs.size() * 10;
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
    put32(b, 0x40);
    put32(b, 0);
    put32(b, with_lines && !relocs.empty() ? uint32_t(relptr) : 0);
    put32(b, with_lines ? uint32_t(lineptr) : 0);
    put16(b, with_lines ? unsigned(relocs.size()) : 0);
    put16(b, with_lines ? unsigned(lines.size()) : 0);
    put32(b, flags);
  };
  section(".text", 0x1000, 0x20 | 0x80, true);
  section(".data", 0x2000, 0x40 | 0x80, false);
  for (const Coff_line& l : lines) {
    put32(b, l.addr_or_symndx);
    put16(b, l.line);
  }
  for (const Coff_reloc& r : relocs) {
    put32(b, r.vaddr);
    put32(b, r.symndx);
    put16(b, r.type);
  }
  return b + symtab + strings;
}

enum : unsigned {
  C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_MOS = 8, C_ARG = 9, C_STRTAG = 10, C_TPDEF = 13, C_ENTAG = 15,
  C_MOE = 16, C_FIELD = 18, C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103,
};
enum : unsigned { T_CHAR = 2, T_INT = 4, T_STRUCT = 8, T_ENUM = 10, T_UINT = 14 };
constexpr unsigned PTR = 1 << 4, FCN = 2 << 4, ARY = 3 << 4;

// Auxiliary entries by what they hold.
Aux aux_size(unsigned size, int32_t tag = 0, uint32_t end = 0) {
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
  for (unsigned short d : dims) a.dimen[i++] = d;
  return a;
}
Aux aux_file(const std::string& name) { return Aux{.raw = name}; }
Aux aux_tag(int32_t tag) { return Aux{.tagndx = tag}; }
Aux aux_lnno(unsigned line) { return Aux{.lnno = line}; }
Aux aux_fsize(uint32_t fsize) { return Aux{.fsize = fsize}; }

// The symbols of one small C file, symbol numbers in the comments.
std::vector<Coff_symbol> coff_program() {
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

// Relocations are listed by their raw type, against the symbol their
// index names (counted in table entries, auxiliary ones included), at
// their offset in the section.
TEST(PravDebugFormats, CoffRelocationsListed) {
  Temp_dir dir;
  std::string path =
      dir.write("c.o", coff_object(coff_program(), {}, {{0x1004, 21, 3}, {0x1008, 34, 1}, {0x100c, 20, 2}}));
  Run_result r = prav({"-r", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + path + R"(:     file format coff-arm-little

RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000004 3                 main
00000008 1                 c
0000000c 2                 .data


)");
  Run_result h = prav({"-h", path});
  EXPECT_NE(h.out.find("  0 .text         00000040  00001000  00001000  00000000  2**0\n                  ALLOC, LOAD, RELOC, "),
            std::string::npos)
      << h.out;
  EXPECT_NE(h.out.find("  1 .data         00000040  00002000  00002000  00000000  2**0\n                  ALLOC, LOAD, DATA\n"),
            std::string::npos)
      << h.out;
  // An index into an auxiliary entry or past the table, and a relocation
  // table past the end of the file, are refused.
  for (uint32_t index : {1u, 22u, 42u, 1000u}) {
    std::string bad = dir.write("bad.o", coff_object(coff_program(), {}, {{0x1004, index, 3}}));
    Run_result b = prav({"-r", bad});
    EXPECT_EQ(b.signal, 0) << index;
    EXPECT_NE(b.status, 0) << index;
    EXPECT_NE(b.err.find("bad value"), std::string::npos) << index << ": " << b.err;
  }
  std::string cut = coff_object(coff_program(), {}, {{0x1004, 21, 3}});
  cut[20 + 24 + 2] = char(0x7f);  // the .text relocations far past the end
  Run_result b = prav({"-r", dir.write("cut.o", cut)});
  EXPECT_NE(b.status, 0);
  EXPECT_NE(b.err.find("file truncated"), std::string::npos) << b.err;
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
    EXPECT_EQ(g.signal, 0) << c.what;
    EXPECT_NE(g.status, 0) << c.what;
    EXPECT_NE(g.err.find(c.message), std::string::npos) << c.what << ": " << g.err;
  }
  // Every cut of a good object runs past a table the header announces:
  // refused, with a message.
  std::string whole = coff_object(coff_program(), {{21, 0}, {0x1000, 1}});
  for (size_t n = 1; n < whole.size(); n += 7) {  // (an empty file fails without a message)
    std::string path = dir.write("cut.o", whole.substr(0, n));
    Run_result g = prav({"-g", path});
    EXPECT_EQ(g.signal, 0) << n;
    EXPECT_NE(g.status, 0) << n;
    EXPECT_NE(g.err, "") << n;
  }
}

// ---------------------------------------------------------------- a.out

struct Aout_symbol {
  std::string name;  // "" with strx 0
  unsigned type;
  int desc;
  uint32_t value;
};

enum : unsigned {
  N_TEXT_EXT = 0x05, N_DATA_EXT = 0x07, A_GSYM = 0x20, A_FUN = 0x24, A_SLINE = 0x44, A_SO = 0x64, A_LSYM = 0x80,
  A_PSYM = 0xa0, A_LBRAC = 0xc0, A_RBRAC = 0xe0,
};

struct Aout_reloc {
  uint32_t address, number;
  unsigned flags;  // pc-relative 1, length << 1, external 8, ...
};

// A demand-paged a.out program (its header inside the first page of text,
// loaded at 0x1000): 8 bytes of code after the header, 4 of data (at
// 0x2000), the given text relocations and symbols.
std::string aout_program(const std::vector<Aout_symbol>& syms, const std::vector<Aout_reloc>& relocs = {},
                         unsigned magic = 0314) {
  std::string strings(4, '\0'), symtab;
  for (const Aout_symbol& s : syms) {
    put32(symtab, s.name.empty() ? 0 : uint32_t(strings.size()));
    if (!s.name.empty()) strings += s.name + '\0';
    symtab += char(s.type);
    symtab += '\0';
    put16(symtab, unsigned(s.desc) & 0xffff);
    put32(symtab, s.value);
  }
  uint32_t len = uint32_t(strings.size());
  for (int i = 0; i < 4; ++i) strings[size_t(i)] = char((len >> (8 * i)) & 0xff);
  std::string rel;
  for (const Aout_reloc& r : relocs) {
    put32(rel, r.address);
    put32(rel, r.number | uint32_t(r.flags) << 24);
  }
  // Other magics: the text (code only) after the header, or (demand
  // paged) at offset 1024.
  uint32_t text_size = magic == 0314 ? 0x28 : 8;
  std::string b;
  put32(b, magic | 103u << 16);
  for (uint32_t v : {text_size, 4u, 0u, uint32_t(symtab.size()), 0x1020u, uint32_t(rel.size()), 0u}) put32(b, v);
  if (magic == 0413) b.resize(1024, '\0');
  b += std::string(8, '\x01');  // code
  b += std::string(4, '\x02');  // data
  return b + rel + symtab + strings;
}

std::vector<Aout_symbol> aout_stabs() {
  return {
      {"/src/", A_SO, 0, 0x1000},
      {"a.c", A_SO, 0, 0x1000},
      {"int:t1=r1;-2147483648;2147483647;", A_LSYM, 0, 0},
      {"real:t3=R1;8;", A_LSYM, 0, 0},  // built-ins of their own descriptors
      {"cplx:t4=R3;16;", A_LSYM, 0, 0},
      {"wide:t5=bsc8;0;64;", A_LSYM, 0, 0},
      {"none:t6=bu0;0;0", A_LSYM, 0, 0},
      {"pair:T2=s8a:1,0,32;\\", A_LSYM, 0, 0},  // continued in the next entry
      {"b:1,32,32;;", A_LSYM, 0, 0},
      {"total:G1", A_GSYM, 0, 0},
      {"add:F1", A_FUN, 0, 0x1020},
      {"x:p1", A_PSYM, 0, 8},
      // A stab of the symbol table has a name even where it is not used
      // (an empty one abandons the read).
      {"-", A_SLINE, 3, 0x1020},
      {"-", A_LBRAC, 0, 0x24},  // relative to the unit's start
      {"i:1", A_LSYM, 0, uint32_t(-4)},
      {"-", A_SLINE, 40000, 0x1024},  // a line past the signed 16-bit range
      {"-", A_RBRAC, 0, 0x28},
      {"/src/b.c", A_SO, 0, 0x1028},  // ends the function
      {"add", N_TEXT_EXT, 0, 0x1020},
      {"_total", N_DATA_EXT, 0, 0x2000},  // the leading character of a.out names
      {"_spare", 0x0f, 0, 0x1024},       // weak: text, undefined, data
      {"_maybe", 0x0d, 0, 0},
      {"_soft", 0x10, 0, 0x2000},
      {"a.o", 0x1f, 0, 0x1000},  // a file name
  };
}

// Stabs in the symbol table of an a.out program: entries continued with a
// backslash joined, block addresses relative to the unit's N_SO, the
// variable's address from the program's own symbol.
TEST(PravDebugFormats, AoutStabsPrinted) {
  Temp_dir dir;
  std::string path = dir.write("a.out", aout_program(aout_stabs()));
  Run_result g = prav({"-g", path});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "");
  EXPECT_EQ(g.out, "\n" + path + R"(:     file format a.out-arm-little

/src/a.c:
typedef int32 int;
typedef double real;
typedef complex float128 cplx;
typedef int64 wide;
typedef void none;
struct pair { /* size 8 id 1 */
  int a; /* bitsize 32, bitpos 0 */
  int b; /* bitsize 32, bitpos 32 */
};
int total /* 0x2000 */;
int add (int x /* 0x8 */)
{ /* 0x1020 */
  /* file /src/a.c line 3 addr 0x1020 */
  { /* 0x1024 */
    int i /* 0xfffffffc */;
    /* file /src/a.c line 40000 addr 0x1024 */
  } /* 0x1028 */
} /* 0x1028 */
/src/b.c:
)");
  Run_result h = prav({"-h", "-t", path});
  EXPECT_EQ(h.status, 0) << h.err;
  EXPECT_NE(h.out.find("  0 .text         00000028  00001000  00001000  00000000  2**0\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("  1 .data         00000004  00002000  00002000  00000028  2**0\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("SYMBOL TABLE:\n00001000 - 00 0000    SO /src/\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("00001024 - 00 9c40 SLINE -\n"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("00001020 T add\n00002000 D _total\n00001024 W _spare\n00000000 w _maybe\n00002000 W _soft\n"
                       "00001000 N a.o\n"),
            std::string::npos)
      << h.out;
}

// Relocations are listed against the symbol of their number (external)
// or the section of their type (local), by their width when only the
// pc-relative, length and external flags are set, else by the flag byte.
TEST(PravDebugFormats, AoutRelocationsListed) {
  Temp_dir dir;
  std::vector<Aout_symbol> syms = aout_stabs();
  uint32_t total = 0;
  while (syms[total].name != "_total") ++total;
  std::string path = dir.write("r.out", aout_program(syms, {{0x20, total, 0x0c}, {0x24, 6, 0x05}, {0x26, 4, 0x12}}));
  Run_result r = prav({"-r", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + path + R"(:     file format a.out-arm-little

RELOCATION RECORDS FOR [.text]:
OFFSET   TYPE              VALUE 
00000020 32                _total
00000024 DISP32            .data
00000026 18                .text


)");
  Run_result h = prav({"-h", path});
  EXPECT_NE(h.out.find("  0 .text         00000028  00001000  00001000  00000000  2**0\n                  CONTENTS, ALLOC, LOAD, RELOC,"),
            std::string::npos)
      << h.out;
  for (Aout_reloc bad : {Aout_reloc{0x20, 1000, 0x0c}, Aout_reloc{0x20, 0x1e, 0x04}, Aout_reloc{0x29, 4, 0x04}}) {
    Run_result b = prav({"-r", dir.write("bad.out", aout_program(syms, {bad}))});
    EXPECT_EQ(b.signal, 0) << bad.number;
    EXPECT_NE(b.status, 0) << bad.number;
    EXPECT_NE(b.err.find("bad value"), std::string::npos) << bad.number << ": " << b.err;
  }
}

// Where each magic places the parts in the file and in memory.
TEST(PravDebugFormats, AoutMagicsPlaceTheirParts) {
  Temp_dir dir;
  struct Case {
    unsigned magic;
    const char *text, *data, *flags;
  } cases[] = {
      {0407, "  0 .text         00000008  00000000  00000000  00000020", "  1 .data         00000004  00000008  00000008  00000028",
       "HAS_RELOC"},
      {0410, "  0 .text         00000008  00000000  00000000  00000020", "  1 .data         00000004  00001000  00001000  00000028",
       "EXEC_P"},
      {0413, "  0 .text         00000008  00000000  00000000  00000400", "  1 .data         00000004  00001000  00001000  00000408",
       "EXEC_P"},
  };
  for (const Case& c : cases) {
    Run_result h = prav({"-f", "-h", dir.write("m.out", aout_program({{"_d", N_DATA_EXT, 0, 0x1000}}, {}, c.magic))});
    EXPECT_EQ(h.status, 0) << c.magic << ": " << h.err;
    EXPECT_NE(h.out.find(c.text), std::string::npos) << c.magic << ": " << h.out;
    EXPECT_NE(h.out.find(c.data), std::string::npos) << c.magic << ": " << h.out;
    EXPECT_NE(h.out.find(std::string("\n") + c.flags + ", HAS_SYMS\n"), std::string::npos) << c.magic << ": " << h.out;
  }
}

TEST(PravDebugFormats, AoutBadInputsFail) {
  Temp_dir dir;
  // A first stab without a name gives no model and no message.
  std::vector<Aout_symbol> unnamed = aout_stabs();
  unnamed[0].name = "";
  Run_result u = prav({"-g", dir.write("u.out", aout_program(unnamed))});
  EXPECT_EQ(u.signal, 0);
  EXPECT_EQ(u.err, "");
  EXPECT_EQ(u.out.find("a.c"), std::string::npos) << u.out;
  // A stab the reader cannot read shows the entries that led to it.
  for (const char* stab : {"total:GQ", "odd:t7=Z1", "odd:t7=R1", "odd:t7=bx0;0;8;", "odd:t7=bs0;0"}) {
    std::vector<Aout_symbol> bad = aout_stabs();
    bad[5].name = stab;
    Run_result b = prav({"-g", dir.write("b.out", aout_program(bad))});
    EXPECT_NE(b.status, 0) << stab;
    EXPECT_NE(b.err.find("Bad stab: "), std::string::npos) << stab << ": " << b.err;
    EXPECT_NE(
        b.err.find("Last stabs entries before error:\nn_type n_desc n_value  string\nSO     0      00001000 /src/\n"),
        std::string::npos)
        << b.err;
  }
  // Files the object layer refuses.
  std::string good = aout_program(aout_stabs());
  std::string far_strx = good;
  far_strx[0x2c + 12 * 2 + 3] = char(0x7f);  // a name past the string table
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"symbols past the end", good.substr(0, 0x2c + 12 * 3), "file truncated"},
      {"string table cut", good.substr(0, good.size() - 10), "file truncated"},
      {"name past the strings", far_strx, "bad value"},
      {"header cut", good.substr(0, 20), "file format not recognized"},
  };
  for (const Case& c : cases) {
    Run_result r = prav({"-g", dir.write("bad.out", c.bytes)});
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// ---------------------------------------------------------------- IEEE-695

using ieee_test::Rec;

// An address in a section: the section's base (0xD2 index) plus an offset.
Rec& asn_in(Rec& r, uint32_t var, unsigned section, uint32_t offset) {
  return r.byte(0xe2).byte(0xce).num(var).byte(0xd2).num(section).num(offset).byte(0xa5);
}

std::vector<unsigned char> ieee_program() {
  Rec r;
  r.bb(1, "p.c");
  r.nn(32, "pair").ty(256, 32, 'S').num(8).name("a").num(16).num(0).name("b").num(3).num(4);
  r.be();
  r.bb(3, "p.c");
  r.nn(33, "total");
  r.atn(33, 16, 8);
  asn_in(r, 33, 2, 4);
  r.nn(34, "add").ty(257, 34, 'x').num(0x40).num(0).num(0).num(16).num(1).num(256).num(0);
  r.byte(0xf8).byte(4).num(0).name("add").num(0).num(257);
  r.byte(0xd2).num(1).num(0x20).byte(0xa5);
  r.nn(35, "p").atn(35, 256, 1).num(8);
  r.be().byte(0xd2).num(1).num(0x3f).byte(0xa5);
  r.be();
  r.bb(5, "p.c");
  r.nn(36, "").atn(36, 0, 7).num(7).num(0);
  asn_in(r, 36, 1, 0x20);
  r.be();
  return r.b;
}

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

// The external part: public names with their values (a section base
// plus an offset, or a plain number) and external references, listed by
// -t; -g still finds the variable through the debugging part.
Rec ieee_externals() {
  Rec x;
  x.byte(0xe8).num(32).name("add").byte(0xf1).byte(0xc9).num(32).num(0).num(19);  // NI, ATI
  x.byte(0xe8).num(33).name("total");
  x.byte(0xe9).num(34).name("printf");  // NX, ATX, WX
  x.byte(0xf1).byte(0xd8).num(34).num(0).byte(0xf4).num(34).num(32);
  x.byte(0xe8).num(35).name("LIMIT");
  x.byte(0xe2).byte(0xc9).num(33).byte(0xd2).num(2).num(4).byte(0xa5);  // ASI
  x.byte(0xe2).byte(0xc9).num(32).byte(0xd2).num(1).num(0x20).byte(0xa5);
  x.byte(0xe2).byte(0xc9).num(35).num(42);
  return x;
}

TEST(PravDebugFormats, IeeeExternalPartListed) {
  Temp_dir dir;
  std::string path = dir.write("p.o", ieee_test::ieee_module(kIeeeSections, {ieee_externals().b, ieee_program(), {}, {}}));
  Run_result t = prav({"-t", path});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "\n" + path + R"(:     file format ieee

SYMBOL TABLE:
00008020 T add
00009004 D total
00000000 U printf
0000002a A LIMIT


)");
  Run_result g = prav({"-g", path});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("int total /* 0x9004 */;\n"), std::string::npos) << g.out;
  // An unknown section, a value for no public name, a public name left
  // without a value, a section base taken away: the module is refused.
  std::vector<Rec> bad(4, ieee_externals());
  bad[0].byte(0xe2).byte(0xc9).num(33).byte(0xd2).num(9).num(4).byte(0xa5);
  bad[1].byte(0xe2).byte(0xc9).num(40).num(1);
  bad[2].byte(0xe8).num(36).name("unset");
  bad[3].byte(0xe2).byte(0xc9).num(35).num(4).byte(0xd2).num(1).byte(0xa6);
  for (size_t i = 0; i < bad.size(); ++i) {
    Run_result b = prav({"-t", dir.write("bad.o", ieee_test::ieee_module(kIeeeSections, {bad[i].b, ieee_program(), {}, {}}))});
    EXPECT_EQ(b.signal, 0) << i;
    EXPECT_NE(b.status, 0) << i;
    EXPECT_NE(b.err.find("file format not recognized"), std::string::npos) << i << ": " << b.err;
  }
}

// The data part loads section bytes (at the section's start, or where an
// ASP record says); the trailer gives the start address.
TEST(PravDebugFormats, IeeeDataPartAndTrailer) {
  Temp_dir dir;
  auto data = [](std::initializer_list<unsigned> text_bytes) {
    Rec d;
    d.byte(0xe5).num(1).byte(0xed).num(4);  // SB 1, LD 4
    for (unsigned v : {0xde, 0xad, 0xbe, 0xef}) d.byte(v);
    d.byte(0xe2).byte(0xd0).num(1).byte(0xd2).num(1).num(0x3c).byte(0xa5).byte(0xed).num(unsigned(text_bytes.size()));
    for (unsigned v : text_bytes) d.byte(v);
    d.byte(0xe5).num(2).byte(0xed).num(2).byte(0x11).byte(0x22);
    return d;
  };
  Rec trailer;
  trailer.byte(0xe2).byte(0xc7).byte(0xd2).num(1).num(0x20).byte(0xa5);
  std::string path = dir.write("p.o", ieee_test::ieee_module(kIeeeSections, {{}, ieee_program(), data({1, 2, 3, 4}).b, trailer.b}));
  Run_result s = prav({"-f", "-s", "-j", ".text", "-j", ".data", path});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("start address 0x00008020\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Contents of section .text:\n 8000 deadbeef 00000000"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("\n 8030 00000000 00000000 00000000 01020304  ................\n"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Contents of section .data:\n 9000 11220000 00000000 00000000 00000000  .\"..............\n"),
            std::string::npos)
      << s.out;
  Run_result g = prav({"-g", path});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("int total /* 0x9004 */;\n"), std::string::npos) << g.out;
  // The processor named in the header and the byte order of its AD record
  // (least significant first) choose how the code is disassembled.
  Rec code;
  code.byte(0xe5).num(1).byte(0xed).num(8);
  for (unsigned v : {0x00, 0x00, 0xa0, 0xe3, 0x1e, 0xff, 0x2f, 0xe1}) code.byte(v);
  Run_result d = prav({"-d", dir.write("code.o", ieee_test::ieee_module({{1, ".text", true, 0x8000, 8}}, {{}, {}, code.b, {}}))});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("00008000 <.text>:\n    8000:\te3a00000 \tmov\tr0, #0\n    8004:\te12fff1e \tbx\tlr\n"),
            std::string::npos)
      << d.out;
  // Bytes past the section's end, cut short, or before any section.
  Rec orphan, cut = data({1, 2});
  orphan.byte(0xed).num(1).byte(0);
  cut.b.pop_back();
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    const char* message;
  } cases[] = {
      {"past the end", data({1, 2, 3, 4, 5}).b, "file format not recognized"},
      {"cut short", cut.b, "file truncated"},
      {"no section", orphan.b, "file format not recognized"},
  };
  for (const Case& c : cases) {
    Run_result b = prav({"-s", dir.write("bad.o", ieee_test::ieee_module(kIeeeSections, {{}, {}, c.data, {}}))});
    EXPECT_EQ(b.signal, 0) << c.what;
    EXPECT_NE(b.status, 0) << c.what;
    EXPECT_NE(b.err.find(c.message), std::string::npos) << c.what << ": " << b.err;
  }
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
  asn_in(unknown_section, 32, 9, 0).be();
  std::string good = ieee_test::ieee_module(kIeeeSections, ieee_program());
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
