// The stabs reader on entries made here: type descriptions (read after a
// unit's first typedef, "int" as type 1), cross references, structures,
// units, functions and blocks; the model printed C-like, and what the
// reader said on the standard error stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug.h"
#include "stabs.h"

namespace {

constexpr unsigned N_SO = 0x64, N_LSYM = 0x80;

struct Read_result {
  bool ok;
  std::string printed, err;
};

struct Entry {
  unsigned type, desc;
  uint64_t value;
  const char* string;
};

// Reads the entries as one source; on success the model printed C-like.
Read_result read_entries(const std::vector<Entry>& entries) {
  debug::Model* m = debug::debug_new_handle();
  debug::Stab_reader* r = debug::stab_reader_new(m, nullptr, true, nullptr, 0);
  testing::internal::CaptureStderr();
  bool ok = true;
  for (const Entry& e : entries) ok = ok && debug::read_stab_entry(*r, e.type, e.desc, e.value, e.string);
  ok = ok && debug::stab_reader_finish(*r);
  Read_result res{ok, "", testing::internal::GetCapturedStderr()};
  if (ok) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    debug::print_debugging_info(f, m, nullptr, nullptr, false);
    fclose(f);
    res.printed = std::string(buf, len);
    free(buf);
  }
  debug::stab_reader_free(r);
  debug::debug_free_handle(m);
  return res;
}

// The stabs as symbols of a unit whose first typedef is "int" (type 1);
// what is printed before them is left out.
Read_result read_typedefs(std::initializer_list<const char*> stabs) {
  std::vector<Entry> entries = {{N_SO, 0, 0, "t.c"}, {N_LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"}};
  for (const char* stab : stabs) entries.push_back({N_LSYM, 0, 0, stab});
  Read_result res = read_entries(entries);
  const std::string head = "t.c:\ntypedef int32 int;\n";
  if (res.printed.compare(0, head.size(), head) == 0) res.printed.erase(0, head.size());
  return res;
}

// One read: the stabs after the unit's int, what is printed (none: the
// read fails) and a text the messages hold (empty: no message).
struct Stab_case {
  std::initializer_list<const char*> stabs;
  const char* printed;
  const char* err;
};

void expect_result(const Read_result& got, const char* printed, const char* err, const char* what) {
  EXPECT_EQ(got.ok, printed != nullptr) << what << ": " << got.err;
  if (printed) EXPECT_EQ(got.printed, printed) << what;
  if (*err) EXPECT_NE(got.err.find(err), std::string::npos) << what << ": " << got.err;
  else if (printed) EXPECT_EQ(got.err, "") << what;
}

void expect_read(const Stab_case& c) { expect_result(read_typedefs(c.stabs), c.printed, c.err, *c.stabs.begin()); }

TEST(StabsReader, TypeDescriptions) {
  const Stab_case cases[] = {
      // Ranges by their bounds; self means the range's index is itself.
      {{"v:t2=2"}, "typedef void v;\n", ""},
      {{"same:t2=1"}, "typedef int same;\n", ""},
      {{"c:t2=r2;0;127;"}, "typedef int8 c;\n", ""},
      {{"u:t2=r2;0;-1;"}, "typedef uint32 u;\n", ""},
      {{"long long int:t2=r2;0;-1;"}, "typedef int64 long long int;\n", ""},
      {{"long long unsigned int:t2=r2;0;-1;"}, "typedef uint64 long long unsigned int;\n", ""},
      {{"cx:t2=r2;8;0;"}, "typedef complex double cx;\n", ""},
      {{"f:t2=r1;4;0;"}, "typedef float f;\n", ""},
      {{"b:t2=r1;-128;127;"}, "typedef int8 b;\n", ""},
      {{"ub:t2=r1;0;255;"}, "typedef uint8 ub;\n", ""},
      {{"us:t2=r1;0;65535;"}, "typedef uint16 us;\n", ""},
      {{"s:t2=r1;-32768;32767;"}, "typedef int16 s;\n", ""},
      {{"neg:t2=r1;0;-2;"}, "typedef uint16 neg;\n", ""},
      {{"ll:t2=r2;01000000000000000000000;0777777777777777777777;"}, "typedef int64 ll;\n", ""},
      {{"ull:t2=r2;0;01777777777777777777777;"}, "typedef uint64 ull;\n", ""},
      {{"big:t2=r1;0;077777777777;"}, "typedef range (int):0:0 big;\n", "Warning: numeric overflow:"},
      {{"hex:t2=r1;0x0;0xff;"}, "typedef uint8 hex;\n", ""},
      {{"rg:t2=r1;1;10;"}, "typedef range (int):1:10 rg;\n", ""},
      {{"self:t2=r2;5;10;"}, nullptr, "Bad stab: 2;5;10;"},
      {{"cut:t2=r1;5"}, nullptr, "Bad stab: 1;5"},
      // Arrays: index (0,0) is the unit's int; an adjustable bound.
      {{"a:t2=ar0;0;9;1"}, "typedef int a[10];\n", ""},
      {{"adj:t2=ar1;0;A5;1"}, "typedef int adj[];\n", ""},
      {{"acut:t2=ar1;0;9"}, nullptr, "Bad stab: 1;0;9"},
      {{"aend:t2=ar1;0;"}, nullptr, "Bad stab: 1;0;"},
      // Built-ins of their own descriptors and of XCOFF numbers (each
      // named once, its typedef recorded where it is first used).
      {{"d:t2=R1;8;"}, "typedef double d;\n", ""},
      {{"w:t2=bsc8;0;64;"}, "typedef int64 w;\n", ""},
      {{"x:t2=-13"}, "typedef double double;\ntypedef double x;\n", ""},
      {{"xl:t2=-32"}, "typedef uint64 unsigned long long;\ntypedef unsigned long long xl;\n", ""},
      {{"xbad:t2=-35"}, nullptr, "Unrecognized XCOFF type -35"},
      {{"odd:t2=Z1"}, nullptr, "Bad stab: 2=Z1"},
      // Type numbers: (file, index) pairs of the files the unit opened.
      {{"pair:t2=(0,1)"}, "typedef int pair;\n", ""},
      {{"far:t2=(3,1)"}, nullptr, "Type file number 3 out of range"},
      {{"negdef:t2=-5=r1;0;255;"}, nullptr, "Type index number -5 out of range"},
      {{"half:t2=(0,1"}, nullptr, "Bad stab: (0,1\n"},
  };
  for (const Stab_case& c : cases) expect_read(c);
}

// Cross references: a tag referred to before its definition leads to it
// once defined; one never defined becomes a tag of its own (no members,
// no id) at the end; a tag defined as a reference to itself stays
// undefined; a name with template arguments keeps its "::".
TEST(StabsReader, CrossReferences) {
  const Stab_case cases[] = {
      {{"pb:t2=*3=xsbar:", "bar:T4=s4v:1,0,32;;", "use:t5=*2"},
       "typedef struct bar /* id 1 */ *pb;\nstruct bar { /* size 4 id 1 */\n  int v; /* bitsize 32, bitpos 0 */\n};\n"
       "typedef pb *use;\n",
       ""},
      {{"pq:t2=*3=xuqux:"}, "typedef union qux /* id 0 */ *pq;\nunion qux { /* id 0 */\n};\n", ""},
      {{"foo:T2=xsfoo:", "pf:t3=*2"},
       "struct foo /* id 0 */;\ntypedef struct foo /* id 0 */ *pf;\nstruct foo { /* id 0 */\n};\n",
       ""},
      {{"it:t2=*3=xsvec<a::b>:"}, "typedef struct vec<a::b> /* id 0 */ *it;\nstruct vec<a::b> { /* id 0 */\n};\n", ""},
      {{"odd:t2=*3=xzodd:"},
       "typedef struct odd /* id 0 */ *odd;\nstruct odd { /* id 0 */\n};\n",
       "Warning: unrecognized cross reference type: 3=xzodd:"},
      {{"cut:t2=*3=xsnocolon"}, nullptr, "Bad stab: 3=xsnocolon"},
      {{"end:t2=*3=x"}, nullptr, "Bad stab: 3=x"},
  };
  for (const Stab_case& c : cases) expect_read(c);
}

// Structures and enums: member visibility, ignored members, static
// members, base classes, C++ abbreviations, the virtual-table holder.
TEST(StabsReader, StructuresAndEnums) {
  const Stab_case cases[] = {
      {{"col:T2=e-1:A:1,B:2,;"}, "enum col { A = 1, B };\n", ""},
      {{"en:t2=eA:-1,B:0x10,;"}, "typedef enum { A = -1, B = 16 } en;\n", ""},
      {{"en:t2=eA:1"}, nullptr, "Bad stab: A:1"},
      {{"en:t2=eA"}, nullptr, "Bad stab: A"},
      {{"pt:T2=s8x:/01,0,32;y:/21,32,32;;"},
       "struct pt { /* size 8 id 1 */\n private:\n  int x; /* bitsize 32, bitpos 0 */\n public:\n"
       "  int y; /* bitsize 32, bitpos 32 */\n};\n",
       ""},
      {{"z:T2=s8a:1,0,0;b:1,0,32;;"},
       "struct z { /* size 8 id 1 */\n /* ignore */:\n  int a; /* bitpos 0 */\n public:\n"
       "  int b; /* bitsize 32, bitpos 0 */\n};\n",
       ""},
      {{"cs:T2=s4a:1,0,32;st:1:_cs_st;;"},
       "class cs { /* size 4 id 1 */\n public:\n  int a; /* bitsize 32, bitpos 0 */\n  static int st; /* _cs_st */\n};\n",
       ""},
      {{"b:T2=s4v:1,0,32;;", "d:T3=s8!1,x20,2;w:1,32,32;;"},
       "struct b { /* size 4 id 1 */\n  int v; /* bitsize 32, bitpos 0 */\n};\n"
       "class d : public struct b /* id 1 */ { /* size 8 id 2 */\n public:\n  int w; /* bitsize 32, bitpos 32 */\n};\n",
       "Warning: unknown virtual character for baseclass: 3=s8!1,x20,2;"},
      {{"b:T2=s4v:1,0,32;;", "d:T3=s8$vb2:4=*2,0;w:1,32,32;;"},
       "struct b { /* size 4 id 1 */\n  int v; /* bitsize 32, bitpos 0 */\n};\n"
       "struct d { /* size 8 id 2 */\n private:\n  struct b /* id 1 */ *_vb$b; /* bitpos 0 */\n public:\n"
       "  int w; /* bitsize 32, bitpos 32 */\n};\n",
       ""},
      {{"vt:T2=s8_vptr$:3=*1,0,32;a:1,32,32;;~%2;"},
       "class vt { /* size 8 vtable self  id 1 */\n public:\n  int *_vptr$; /* bitsize 32, bitpos 0 */\n"
       "  int a; /* bitsize 32, bitpos 32 */\n};\n",
       ""},
      {{"cut:T2=s8a:1,0"}, nullptr, ""},
      // An abbreviation cut off after "$v" (read past the string's end before).
      {{"vcut:T2=s4$v"}, nullptr, "Bad stab: 2=s4$v"},
  };
  for (const Stab_case& c : cases) expect_read(c);
}

// Units, functions, blocks, include files and symbols: the entries of
// one source, what is printed and what is said.
TEST(StabsReader, SymbolsAndScopes) {
  constexpr unsigned FUN = 0x24, OPT = 0x3c, LBRAC = 0xc0, RBRAC = 0xe0, BINCL = 0x82, EINCL = 0xa2, EXCL = 0xc2;
  const char* INT = "int:t1=r1;-2147483648;2147483647;";
  struct Case {
    const char* what;
    std::initializer_list<Entry> entries;
    const char* printed;
    const char* err;
  } cases[] = {
      {"directory and file", {{N_SO, 0, 0, "/src/"}, {N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}},
       "/src/a.c:\ntypedef int32 int;\n", ""},
      {"absolute file", {{N_SO, 0, 0, "/src/"}, {N_SO, 0, 0, "/abs/b.c"}, {N_LSYM, 0, 0, INT}},
       "/abs/b.c:\ntypedef int32 int;\n", ""},
      {"next unit closes at the pending end",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {FUN, 0, 0x10, "f:F1"}, {FUN, 0, 0x30, "proto:P1"}, {N_SO, 0, 0x40, "b.c"}},
       "a.c:\ntypedef int32 int;\nint f ()\n{ /* 0x10 */\n} /* 0x30 */\nb.c:\n", ""},
      {"end of unit closes at its value",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {FUN, 0, 0x10, "f:F1"}, {FUN, 0, 0x30, "proto:P1"}, {N_SO, 0, 0x40, ""}},
       "a.c:\ntypedef int32 int;\nint f ()\n{ /* 0x10 */\n} /* 0x40 */\n", ""},
      {"N_OPT: locals at once",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {OPT, 0, 0, "other."}, {FUN, 0, 0x10, "f:F1"}, {N_LSYM, 0, 4, "i:1"},
        {N_LSYM, 0, 8, "j:1"}, {LBRAC, 0, 0x4, ""}, {RBRAC, 0, 0x8, ""}, {FUN, 0, 0x20, ""}},
       "a.c:\ntypedef int32 int;\nint f ()\n{ /* 0x10 */\n  int i /* 0x4 */;\n  int j /* 0x8 */;\n} /* 0x30 */\n", ""},
      {"compiler mark: locals at the block, newest first",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {OPT, 0, 0, "halc_compiled."}, {FUN, 0, 0x10, "f:F1"},
        {N_LSYM, 0, 4, "i:1"}, {N_LSYM, 0, 8, "j:1"}, {LBRAC, 0, 0x4, ""}, {RBRAC, 0, 0x8, ""}, {FUN, 0, 0x20, ""}},
       "a.c:\ntypedef int32 int;\nint f ()\n{ /* 0x10 */\n  { /* 0x14 */\n    int j /* 0x8 */;\n    int i /* 0x4 */;\n"
       "  } /* 0x18 */\n} /* 0x30 */\n",
       ""},
      {"N_LBRAC 1 after N_OPT is ignored", {{N_SO, 0, 0, "a.c"}, {OPT, 0, 0, "other."}, {LBRAC, 1, 0x4, ""}},
       "a.c:\n", ""},
      {"N_LBRAC outside a function", {{N_SO, 0, 0, "a.c"}, {LBRAC, 0, 0x4, ""}}, nullptr,
       "N_LBRAC not within function"},
      {"an N_RBRAC without its block (the model refuses first)",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {FUN, 0, 0x10, "f:F1"}, {RBRAC, 0, 0x8, ""}}, nullptr,
       "debug_end_block: attempt to close top level block"},
      {"include file found again",
       {{N_SO, 0, 0, "a.c"}, {BINCL, 0, 7, "h.h"}, {N_LSYM, 0, 0, "hi:t(1,1)=r(1,1);0;255;"}, {EINCL, 0, 0, ""},
        {EXCL, 0, 7, "h.h"}, {N_LSYM, 0, 0, "again:t(2,2)=(2,1)"}, {EXCL, 0, 8, "h.h"}},
       "a.c:\ntypedef uint8 again;\n h.h:\ntypedef uint8 hi;\n", "Warning: Undefined N_EXCL: h.h"},
      {"C++ names",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {OPT, 0, 0, "other."}, {FUN, 0, 0x10, "f:F1"}, {N_LSYM, 0, 0, "$t:1"},
        {N_LSYM, 0, 0, " :t1"}, {N_LSYM, 0, 0, "$q:1"}, {FUN, 0, 0x20, ""}},
       "a.c:\ntypedef int32 int;\nint f ()\n{ /* 0x10 */\n  int this /* 0x0 */;\n  int $q /* 0x0 */;\n} /* 0x30 */\n",
       "Warning: unknown C++ encoded name: $q:1"},
      {"constants",
       {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, INT}, {N_LSYM, 0, 0, "five:c=i5"}, {N_LSYM, 0, 0, "three:c=e1,3"}},
       "a.c:\ntypedef int32 int;\nconst int five = 5;\nconst int three = 3;\n", ""},
      {"bad constant", {{N_SO, 0, 0, "a.c"}, {N_LSYM, 0, 0, "bad:c=x"}}, nullptr, "Bad stab: bad:c=x"},
  };
  for (const Case& c : cases) expect_result(read_entries(c.entries), c.printed, c.err, c.what);
}

}  // namespace
