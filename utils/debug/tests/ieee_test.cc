// The IEEE-695 debugging reader on records built here byte by byte: the
// model it makes, printed C-like, and its messages on bad and cut-short
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "debug.h"
#include "harness/harness.h"
#include "ieee.h"
#include "ieee_records.h"

namespace {

using debug::Model;
using ieee_test::Rec;

struct Read_result {
  bool ok;
  std::string printed, err;
};

// Reads records into a model (none on failure, with the messages kept).
Model* read_records(const std::vector<unsigned char>& bytes, std::string* err) {
  Model* m = debug::debug_new_handle();
  testing::internal::CaptureStderr();
  bool ok = debug::ieee_read_debug_section(m, nullptr, bytes.data(), bytes.size(), "t.o");
  *err = testing::internal::GetCapturedStderr();
  if (ok) return m;
  debug::debug_free_handle(m);
  return nullptr;
}

bool print_model(Model* m, std::string* out) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  bool ok = debug::print_debugging_info(f, m, nullptr, nullptr, false);
  fclose(f);
  out->assign(buf, len);
  free(buf);
  return ok;
}

Read_result read_and_print(const std::vector<unsigned char>& bytes) {
  Read_result r;
  Model* m = read_records(bytes, &r.err);
  r.ok = m != nullptr;
  if (m) {
    testing::internal::CaptureStderr();
    r.ok = print_model(m, &r.printed);
    r.err += testing::internal::GetCapturedStderr();
    debug::debug_free_handle(m);
  }
  return r;
}

// A module with the common C shapes: builtin and defined types, a struct
// with a bit field and a pointer member, an enum, a forward reference, a
// typedef, a global, a function with parameters, a nested block, a static
// inside the function, and line numbers.
Rec common_shapes() {
  Rec r;
  r.bb(1, "m.c");
  // 256: pointer to 257, used before 257 is defined.
  r.nn(32, "").ty(256, 32, 'P').num(257);
  r.nn(34, "").ty(258, 34, 'g').num(1).num(3).num(16);
  r.nn(33, "node").ty(257, 33, 'S').num(12);
  r.name("next").num(256).num(0);
  r.name("flags").num(258).num(32);  // a 3-bit field: its offset in bits
  r.name("val").num(16).num(8);
  r.name("late").num(263).num(8);  // a 'g' type defined later: in bytes
  r.nn(46, "").ty(263, 46, 'g').num(1).num(5).num(16);
  r.nn(35, "color").ty(259, 35, 'N').name("RED").num(0).name("BLUE").num(5);
  r.nn(36, "node_t").ty(260, 36, 'T').num(257);
  r.nn(37, "").ty(261, 37, 'Z').num(19).num(9);  // char[10]
  r.be();
  r.bb(3, "m.c");
  r.nn(38, "counter").atn(38, 16, 8).asn(38, 0x100);
  r.nn(39, "name").atn(39, 261, 3).asn(39, 0x200);
  r.nn(40, "main").ty(262, 40, 'x').num(0x40).num(0).num(0).num(16).num(2).num(16).num(256).num(0);
  r.bb(4, "main").num(0).num(262).num(0x1000);
  r.nn(41, "argc").atn(41, 16, 1).num(8);
  r.nn(42, "argv").atn(42, 256, 1).num(12);
  r.nn(43, "seen").atn(43, 16, 3).asn(43, 0x300);
  r.bb(6, "").num(0).num(0).num(0x1004);
  r.nn(44, "i").atn(44, 16, 2).num(5);
  r.be().num(0x100f);
  r.be().num(0x101f);
  r.be();  // module
  r.bb(5, "m.c");
  r.nn(45, "").atn(45, 0, 7).num(3).num(0).asn(45, 0x1000);
  r.atn(45, 0, 7).num(4).num(0).asn(45, 0x1004);
  r.be();
  return r;
}

TEST(IeeeReader, ModuleOfCommonShapes) {
  Rec r = common_shapes();
  Read_result got = read_and_print(r.b);
  ASSERT_TRUE(got.ok) << got.err;
  EXPECT_EQ(got.err, "");
  // Builtin names are typedefs of the model; parameters are the
  // function's first locals.
  EXPECT_EQ(got.printed, R"(m.c:
typedef int32 int;
struct node { /* size 12 id 1 */
  struct node /* id 1 */ *next; /* bitpos 0 */
  int flags; /* bitsize 3, bitpos 32 */
  int val; /* bitpos 64 */
  int late; /* bitpos 64 */
};
enum color { RED, BLUE = 5 };
typedef struct node /* id 1 */ node_t;
typedef int8 char;
int counter /* 0x100 */;
static char name[10] /* 0x200 */;
int main ()
{ /* 0x1000 */
  int argc /* 0x8 */;
  struct node /* id 1 */ *argv /* 0xc */;
  static int seen /* 0x300 */;
  /* file m.c line 3 addr 0x1000 */
  { /* 0x1004 */
    register int i /* 0x5 */;
    /* file m.c line 4 addr 0x1004 */
  } /* 0x1010 */
} /* 0x1020 */
)");
}

// Malformed and cut-short records: a message at the right place, no crash,
// and a failed read.
TEST(IeeeReader, BadRecordsFailWithAMessage) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* message;
  };
  auto bytes = [](Rec r) { return r.b; };
  std::vector<Case> cases = {
      {"number at record level", {0x05}, "t.o: 0x0: unexpected number (0x5)\n"},
      {"unknown record", {0xe2, 0xce, 0x20, 0x00}, "t.o: 0x0: unexpected record type (0xe2)\n"},
      {"lone attribute byte", {0xf1}, "t.o: unexpected end of debugging information\n"},
      {"name running past the end", {0xf8, 0x01, 0x00, 0xde, 0x40, 'a'},
       "t.o: unexpected end of debugging information\n"},
      {"two-byte name length cut", {0xf8, 0x01, 0x00, 0xdf, 0x01}, "t.o: unexpected end of debugging information\n"},
      {"number byte out of range", {0xf8, 0x01, 0x95}, "t.o: 0x2: invalid number (0x95)\n"},
      {"name length byte out of range", {0xf8, 0x01, 0x00, 0x85}, "t.o: 0x3: invalid string length (0x85)\n"},
      {"unknown block kind", bytes(Rec().bb(7, "x")), "t.o: 0x1: unknown BB type (0x7)\n"},
      {"block left open", bytes(Rec().bb(1, "m")), "t.o: blocks left on stack at end\n"},
      {"end without a block", {0xf9, 0x00}, "t.o: 0x1: stack underflow (0x0)\n"},
      {"type index below 256", bytes(Rec().bb(1, "m").byte(0xf2).num(20)), "t.o: 0x6: illegal type index (0x14)\n"},
      {"type of an unnamed index", bytes(Rec().bb(1, "m").ty(256, 40, 'P')),
       "t.o: 0xa: undefined variable in TY (0x28)\n"},
      {"unknown type letter", bytes(Rec().bb(1, "m").nn(32, "a").ty(256, 32, 'q')),
       "t.o: 0xf: unknown TY code (0x71)\n"},
      {"Pascal file type", bytes(Rec().bb(1, "m").nn(32, "a").ty(256, 32, 'f')),
       "t.o: 0xf: Pascal file name not supported (0x66)\n"},
      {"BCD builtin", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 25, 8).asn(32, 0)),
       "t.o: 0xc: BCD float type not supported (0x19)\n"},
      {"unknown builtin", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 27, 8).asn(32, 0)),
       "t.o: 0xc: unknown builtin type (0x1b)\n"},
      {"attribute of an unnamed index", bytes(Rec().bb(1, "m").atn(40, 16, 8)),
       "t.o: 0x7: undefined variable in ATN (0x28)\n"},
      {"unknown attribute", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 16, 99)),
       "t.o: 0xd: unknown ATN type (0x63)\n"},
      {"misc item of a wrong kind", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 0, 62).num(1).num(1).byte(0x90)),
       "t.o: 0x10: bad misc record (0x90)\n"},
      {"two values left", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 16, 8).byte(0xe2).byte(0xce).num(32).num(1).num(2).byte(0xf9)),
       "t.o: 0x11: expression stack mismatch (0x1)\n"},
      {"type index beyond the data", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 0xfffffff0u, 8).asn(32, 0)),
       "t.o: 0xc: illegal type index (0x84)\n"},
      {"name index beyond the data", bytes(Rec().bb(1, "m").nn(0x7fffffff, "a")),
       "t.o: 0x6: illegal variable index (0x84)\n"},
      {"unknown C++ record", bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 0, 62).num(80).num(1).asn(0, 'Q').byte(0xf9)),
       "t.o: 0x10: unrecognized C++ misc record (0xe2)\n"},
      {"C++ class of an unknown tag",
       bytes(Rec().bb(1, "m").nn(32, "a").atn(32, 0, 62).num(80).num(3).asn(0, 'T').asn(0, 'c').atn65(0, "nope")),
       "t.o: 0x10: undefined C++ object (0xe2)\n"},
  };
  for (const Case& c : cases) {
    Read_result got = read_and_print(c.bytes);
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_EQ(got.err, c.message) << c.what;
  }
  // Seventeen nested blocks overflow the stack.
  Rec deep;
  for (int i = 0; i < 17; ++i) deep.bb(3, "m");
  Read_result got = read_and_print(deep.b);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.err, "t.o: stack overflow\n");
  // Every prefix of a good module fails cleanly or reads.
  Rec good;
  good.bb(1, "m.c").nn(32, "s").ty(256, 32, 'S').num(4).name("a").num(16).num(0).be();
  for (size_t n = 0; n < good.b.size(); ++n) {
    std::vector<unsigned char> cut(good.b.begin(), good.b.begin() + long(n));
    Read_result r = read_and_print(cut);
    EXPECT_TRUE(n == 0 || !r.ok) << n;
    if (n) EXPECT_NE(r.err, "") << n;
  }
}

// Numbers, expressions and the reader's special cases.
TEST(IeeeReader, EncodingsAndSpecialCases) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* printed;
    const char* err;
  };
  auto module = [](Rec body) {
    Rec r;
    r.bb(1, "m.c");
    r.b.insert(r.b.end(), body.b.begin(), body.b.end());
    r.be();
    return r.b;
  };
  std::vector<Case> cases = {
      {"empty data", {}, "", ""},
      {"long number forms", module(Rec().nn(32, "a").atn(32, 16, 8).byte(0xe2).byte(0xce).num(32).byte(0x84)
                                       .byte(0x12).byte(0x34).byte(0x56).byte(0x78).byte(0x90)
                                   .nn(33, "b").atn(33, 16, 8).byte(0xe2).byte(0xce).num(33).byte(0x88)
                                       .byte(1).byte(2).byte(3).byte(4).byte(0xca).byte(0xfe).byte(0xba).byte(0xbe)
                                   .nn(34, "c").atn(34, 16, 8).byte(0xe2).byte(0xce).num(34).byte(0x80)),
       "m.c:\ntypedef int32 int;\nint a /* 0x12345678 */;\nint b /* 0xcafebabe */;\nint c /* 0x0 */;\n", ""},
      {"subtraction", module(Rec().nn(32, "a").atn(32, 16, 8).byte(0xe2).byte(0xce).num(32).num(5).num(3).byte(0xa6)),
       "m.c:\ntypedef int32 int;\nint a /* 0x2 */;\n", ""},
      {"unsupported operator goes on",
       module(Rec().nn(32, "a").atn(32, 16, 8).byte(0xe2).byte(0xce).num(32).num(5).byte(0xc0)),
       "m.c:\ntypedef int32 int;\nint a /* 0x5 */;\n", "t.o: 0x14: unsupported IEEE expression operator (0xc0)\n"},
      {"pointer builtins", module(Rec().nn(32, "p").atn(32, 33, 8).asn(32, 4).nn(33, "s").atn(33, 14, 8).asn(33, 8)),
       "m.c:\ntypedef void void;\nvoid *p /* 0x4 */;\ntypedef int8 char;\ntypedef int32 int;\n"
       "typedef char QUOTED STRING[] /* string */;\nQUOTED STRING s /* 0x8 */;\n", ""},
      {"varargs function type",
       module(Rec().nn(32, "f").ty(256, 32, 'x').num(0x40).num(0).num(0).num(16).num(2).num(16).num(33).num(0)
                  .nn(33, "fp").ty(257, 33, 'P').num(256).nn(34, "g").atn(34, 257, 8).asn(34, 0)),
       "m.c:\ntypedef int32 int;\ntypedef void void;\nint (*g) (int, ...) /* 0x0 */;\n", ""},
      {"skipped misc record", module(Rec().nn(32, "").atn(32, 0, 62).num(7).num(2).asn(32, 1).atn65(32, "x")),
       "m.c:\n", ""},
      {"unsupported attributes go on", module(Rec().nn(32, "a").atn(32, 0, 11).atn(32, 0, 12).num(1).num(2)),
       "m.c:\n", "t.o: 0xf: unsupported ATN11 (0xb)\nt.o: 0x14: unsupported ATN12 (0xc)\n"},
  };
  for (const Case& c : cases) {
    Read_result got = read_and_print(c.bytes);
    EXPECT_TRUE(got.ok) << c.what << ": " << got.err;
    EXPECT_EQ(got.printed, c.printed) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
  }
  // Eleven numbers in a row overflow the expression stack.
  Rec many;
  many.bb(1, "m").nn(32, "a").atn(32, 16, 8).byte(0xe2).byte(0xce).num(32);
  for (int i = 0; i < 11; ++i) many.num(1);
  Read_result got = read_and_print(many.b);
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.err.find("expression stack overflow"), std::string::npos) << got.err;
}

// C++ records: a class replacing its structure, references through the
// slots the ordinary records left, the C++ block, default arguments.
Rec cplus_module() {
  Rec r;
  r.bb(1, "c.cc");
  r.nn(32, "").ty(256, 32, 'P').num(16);  // int *
  r.nn(33, "K").ty(257, 33, 'S').num(8).name("x").num(16).num(0).name("p").num(256).num(4);
  // f: int f (int *, int *)
  r.nn(34, "f").ty(258, 34, 'x').num(0x40).num(0).num(0).num(16).num(2).num(256).num(256).num(0);
  r.be();
  r.bb(3, "c.cc");
  r.nn(35, "").atn(35, 0, 62).num(80).num(11).asn(35, 'T').asn(35, 's').atn65(35, "K");
  r.asn(35, 'd').asn(35, 0).atn65(35, "x").atn65(35, "x");
  r.asn(35, 'd').asn(35, 1).atn65(35, "p").atn65(35, "p");
  // the member p becomes a reference
  r.nn(36, "").atn(36, 0, 62).num(80).num(4).asn(36, 'R').asn(36, 3).atn65(36, "K").atn65(36, "p");
  r.nn(37, "gp").atn(37, 256, 8).asn(37, 0x40);
  r.nn(38, "").atn(38, 0, 62).num(80).num(3).asn(38, 'R').asn(38, 0).atn65(38, "gp");
  r.bb(4, "f").num(0).num(258).num(0x2000);
  r.nn(39, "").atn(39, 0, 62).num(80).num(4).asn(39, 'B').atn65(39, "f").asn(39, 0).asn(39, 2);
  r.bb(6, "__XRYCPP").num(0).num(0).num(0);
  r.be().num(0);
  r.be().num(0x200f);
  r.be();
  return r;
}

TEST(IeeeReader, CplusRecords) {
  Rec r = cplus_module();
  Read_result got = read_and_print(r.b);
  ASSERT_TRUE(got.ok) << got.err;
  EXPECT_EQ(got.printed, R"(c.cc:
typedef int32 int;
class K { /* size 8 id 1 */
 public:
  int x; /* bitpos 0 */
 private:
  int &p; /* bitpos 32 */
};
int &gp /* 0x40 */;
int f ()
{ /* 0x2000 */
} /* 0x2010 */
)");
  // A default-argument record naming a parameter that is no pointer.
  Rec bad;
  bad.bb(1, "c.cc").nn(32, "f").ty(256, 32, 'x').num(0x40).num(0).num(0).num(16).num(1).num(16).num(0).be();
  bad.bb(3, "c.cc").bb(4, "f").num(0).num(256).num(0x10);
  bad.nn(33, "").atn(33, 0, 62).num(80).num(4).asn(33, 'B').atn65(33, "f").asn(33, 0).asn(33, 1);
  bad.be().num(0x20).be();
  got = read_and_print(bad.b);
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.err.find("reference parameter is not a pointer"), std::string::npos) << got.err;
}

// The lines of a printed model but the unit headings ("name:").
std::vector<std::string> declaration_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() != ':') out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Writes a model and reads it back; the new model's print.
Model* round_trip(Model* m, std::string* printed) {
  std::vector<unsigned char> written;
  if (!debug::ieee_write_debug_records(m, nullptr, &written)) return nullptr;
  std::string err;
  Model* back = read_records(written, &err);
  EXPECT_TRUE(back) << err;
  if (back) EXPECT_TRUE(print_model(back, printed));
  return back;
}

// The writer against the reader: records read, written and read again
// keep every declaration in its order (the writer adds the global types'
// unit, whose builtin names print as typedefs, and names each unit by its
// module, so each round trip adds an empty unit for the last one's global
// types); a second round trip changes no declaration.
TEST(IeeeWriter, RoundTripThroughTheReader) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases = {{"C shapes", common_shapes().b}, {"C++ records", cplus_module().b}};
  for (const Case& c : cases) {
    std::string err, before, once, twice;
    Model* first = read_records(c.bytes, &err);
    ASSERT_TRUE(first) << c.what << ": " << err;
    ASSERT_TRUE(print_model(first, &before)) << c.what;
    Model* second = round_trip(first, &once);
    ASSERT_TRUE(second) << c.what;
    Model* third = round_trip(second, &twice);
    ASSERT_TRUE(third) << c.what;
    std::vector<std::string> want = declaration_lines(before), got = declaration_lines(once);
    size_t next = 0;
    for (const std::string& line : got)
      if (next < want.size() && line == want[next]) ++next;
    EXPECT_EQ(next, want.size()) << c.what << ": first declaration lost: " << (next < want.size() ? want[next] : "")
                                 << "\n" << once;
    EXPECT_EQ(declaration_lines(twice), got) << c.what;
    for (Model* m : {first, second, third}) debug::debug_free_handle(m);
  }
}

bool contains(const std::vector<unsigned char>& hay, std::initializer_list<unsigned> needle) {
  std::vector<unsigned char> n;
  for (unsigned v : needle) n.push_back((unsigned char)v);
  return std::search(hay.begin(), hay.end(), n.begin(), n.end()) != hay.end();
}

// What the writer writes for the shapes that have a form of their own.
TEST(IeeeWriter, RecordsOfParticularShapes) {
  using namespace debug;
  Model* m = debug_new_handle();
  ASSERT_TRUE(debug_set_filename(m, "u.c"));
  Type* i32 = debug_make_int_type(m, 4, false);
  // A pointer to a builtin is the builtin's pointer code: no record.
  ASSERT_TRUE(debug_record_variable(m, "p", debug_make_pointer_type(m, i32), DEBUG_GLOBAL, 0x40));
  ASSERT_TRUE(debug_record_variable(m, "a", debug_make_array_type(m, i32, i32, 0, 9, false), DEBUG_GLOBAL, 0x80));
  ASSERT_TRUE(debug_record_variable(m, "b", debug_make_array_type(m, i32, i32, 1, 10, false), DEBUG_GLOBAL, 0xc0));
  std::vector<Field>* fields = debug_new_fields(m);
  fields->push_back(Field{"bits", i32, 0, 3, DEBUG_VISIBILITY_PUBLIC});
  fields->push_back(Field{"whole", i32, 32, 32, DEBUG_VISIBILITY_PUBLIC});
  Type* s = debug_tag_type(m, "s", debug_make_struct_type(m, true, 8, fields));
  ASSERT_TRUE(s);
  // A tag referred to and never defined.
  Type* fwd = debug_make_type(m, DEBUG_KIND_TAGGED, 0);
  fwd->target = debug_make_type(m, DEBUG_KIND_STRUCT, 0);
  fwd->naming = debug_new_tag_reference(m, "later");
  ASSERT_TRUE(debug_record_variable(m, "q", debug_make_pointer_type(m, fwd), DEBUG_GLOBAL, 0x100));
  ASSERT_TRUE(debug_record_function(m, "f", i32, true, 0x200));
  ASSERT_TRUE(debug_record_line(m, 5, 0x200));
  ASSERT_TRUE(debug_record_line(m, 6, 0x200));  // the same address: only this one is written
  ASSERT_TRUE(debug_record_line(m, 7, 0x204));
  ASSERT_TRUE(debug_end_function(m, 0x210));
  std::vector<unsigned char> out;
  ASSERT_TRUE(ieee_write_debug_records(m, nullptr, &out));
  EXPECT_TRUE(contains(out, {0xf0, 33, 1, 'p', 0xf1, 0xce, 33, 38, 8})) << "pointer to int as builtin 38";
  EXPECT_TRUE(contains(out, {'Z', 6, 9})) << "a[0..9]: 'Z' with its upper bound";
  EXPECT_TRUE(contains(out, {'A', 6, 1, 10})) << "b[1..10]: 'A' with both bounds";
  EXPECT_TRUE(contains(out, {'g', 1, 3, 6})) << "3-bit field of an int";
  EXPECT_TRUE(contains(out, {'S', 0})) << "the forward tag as an empty structure";
  EXPECT_FALSE(contains(out, {0xce, 7, 5, 0})) << "line 5 replaced by line 6";
  std::string err, printed;
  Model* back = read_records(out, &err);
  ASSERT_TRUE(back) << err;
  ASSERT_TRUE(print_model(back, &printed));
  // (an unnamed 4-byte integer is builtin 6, "signed long")
  for (const char* line : {"signed long *p /* 0x40 */;", "signed long a[10] /* 0x80 */;",
                           "signed long b[1:10] /* 0xc0 */;", "  signed long bits; /* bitsize 3, bitpos 0 */",
                           "  signed long whole; /* bitpos 32 */", "struct later { /* id 2 */\n};",
                           "struct later /* id 2 */ *q /* 0x100 */;", "/* file u.c line 6 addr 0x200 */",
                           "/* file u.c line 7 addr 0x204 */"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  debug_free_handle(back);
  debug_free_handle(m);
}

// Into an output object: a ".debug" section whose records name the
// output's sections around the unit's addresses, and register numbers of
// the output's architecture.
TEST(IeeeWriter, SectionOfAnOutputObject) {
  using namespace debug;
  ozmo_init();
  harness::Temp_dir dir;  // removed with what is in it however the test ends
  const std::string path = dir.file("ieee-out");
  ozmo* out = ozmo_openw(path.c_str(), "elf32-littlearm");
  ASSERT_TRUE(out);
  ASSERT_TRUE(ozmo_set_format(out, ozmo_object));
  ASSERT_TRUE(ozmo_set_arch_mach(out, ozmo_arch_m68k, 0));
  ozmo_section* text = ozmo_make_section_with_flags(out, ".text", OZMO_SEC_ALLOC | OZMO_SEC_CODE | OZMO_SEC_HAS_CONTENTS);
  ASSERT_TRUE(text);
  ASSERT_TRUE(ozmo_set_section_vma(text, 0x1000));
  ASSERT_TRUE(ozmo_set_section_size(text, 0x800));
  Model* m = debug_new_handle();
  ASSERT_TRUE(debug_set_filename(m, "/src/u.c"));
  Type* i32 = debug_make_int_type(m, 4, false);
  ASSERT_TRUE(debug_record_function(m, "f", i32, true, 0x1100));
  ASSERT_TRUE(debug_record_variable(m, "r", i32, DEBUG_REGISTER, 20));
  ASSERT_TRUE(debug_end_function(m, 0x1140));
  ASSERT_TRUE(emit_ieee_debug_section(out, m));
  ozmo_section* debug = ozmo_get_section_by_name(out, ".debug");
  ASSERT_TRUE(debug);
  std::vector<unsigned char> bytes(debug->size);
  ASSERT_TRUE(ozmo_get_section_contents(out, debug, bytes.data(), 0, debug->size));
  // Register 20 of architecture code 2 is written as 18.
  EXPECT_TRUE(contains(bytes, {'r', 0xf1, 0xce, 34, 6, 2, 18})) << "register renumbered";
  // The unit's block of .text (index 0 + 1, code) at the function, and the
  // rest of .text in the trailing block of the output's name.
  EXPECT_TRUE(contains(bytes, {0xf8, 0x0b, 0, 0, 1, 1, 0x82, 0x11, 0x00, 0xf9, 0x40})) << "the unit's section block";
  const std::string name = "ieee-out";
  std::vector<unsigned char> bb10 = {0xf8, 0x0a, 0, (unsigned char)name.size()};
  bb10.insert(bb10.end(), name.begin(), name.end());
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), bb10.begin(), bb10.end()), bytes.end()) << "the output's block";
  std::string err, printed;
  Model* back = read_records(bytes, &err);
  ASSERT_TRUE(back) << err;
  debug_free_handle(back);
  debug_free_handle(m);
  ozmo_close(out);
}

}  // namespace
