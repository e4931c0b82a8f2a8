// The decoder's main test: prav -d of every object of a real C program,
// compiled by clang for ARM and Thumb from -O0 to -O3 and with Neon, and of
// hand-written corner encodings, goes back through kesh to the same bytes
// (listing_walk.h), instruction for instruction, with nothing undefined.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "listing_walk.h"

using namespace harness;

namespace {

// Chosen to draw many kinds of code from one source: bit fields, variable arguments, a dense
// switch, 64-bit multiply and divide, VFP arithmetic and conversions, atomics, struct copies and a
// struct returned by value. It is compiled to an object and neither linked nor run, so printf,
// memcpy and strcmp need only declarations.
const char* const kProgram = R"SRC(#include <stdarg.h>
#include <stdint.h>
typedef struct item { struct item* next; int key; unsigned flags : 3, kind : 5; double weight; float ratio; char name[12]; int64_t big; } item;
static item table[128];
static int used;
extern int printf(const char*, ...);
extern void* memcpy(void*, const void*, unsigned);
extern int strcmp(const char*, const char*);
item* item_new(int key, const char* name) {
  item* it = &table[used++ & 127];
  it->key = key; it->flags = key & 7; it->kind = (key >> 3) & 31;
  it->weight = key * 0.5; it->ratio = (float)key / 3.0f; it->big = (int64_t)key << 40;
  for (int i = 0; i < 11 && name[i]; ++i) it->name[i] = name[i];
  return it;
}
int sum_varargs(int n, ...) { va_list ap; va_start(ap, n); int s = 0; for (int i = 0; i < n; ++i) s += va_arg(ap, int); va_end(ap); return s; }
int classify(int c) {
  switch (c) { case 'a': return 1; case 'b': return 2; case 'c': return 3; case 'd': return 5; case 'e': return 8; case 'f': return 13; case 'g': return 21; case 'h': return 34; default: return 0; }
}
int64_t mul64(int64_t a, int64_t b) { return a * b + (a >> 7) - (b << 3); }
uint64_t udiv64(uint64_t a, uint64_t b) { return b ? a / b + a % b : 0; }
double poly(double x) { return ((3.0 * x + 2.0) * x - 1.25) * x / (x + 0.5); }
float fmix(float a, float b, int i) { return i > 0 ? a * b - (float)i : a / (b + 1.0f); }
int to_int(double d, float f) { return (int)d + (int)(unsigned)f + (d < f); }
unsigned hash(const char* s) { unsigned h = 2166136261u; while (*s) h = (h ^ (unsigned char)*s++) * 16777619u; return h; }
int find(const char* n) { for (int i = 0; i < used && i < 128; ++i) if (!strcmp(table[i].name, n)) return i; return -1; }
void sort(int* a, int n) { for (int i = 1; i < n; ++i) { int v = a[i], j = i - 1; while (j >= 0 && a[j] > v) { a[j + 1] = a[j]; --j; } a[j + 1] = v; } }
int bits(uint32_t x) { return __builtin_popcount(x) + __builtin_clz(x | 1) + __builtin_ctz(x | 0x100) + (int)__builtin_bswap32(x); }
short narrow(signed char c, unsigned short u, unsigned char b) { return (short)(c * u + b); }
int atomic_inc(int* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
int cas(int* p, int o, int n) { return __atomic_compare_exchange_n(p, &o, n, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); }
void copy_items(item* d, const item* s, int n) { for (int i = 0; i < n; ++i) memcpy(&d[i], &s[i], sizeof *d); }
int saturate(int x) { return x > 255 ? 255 : x < 0 ? 0 : x; }
unsigned rotl(unsigned x, int r) { return (x << (r & 31)) | (x >> ((32 - r) & 31)); }
int select3(int a, int b, int c) { return a > b ? (b > c ? b : c) : (a > c ? a : c); }
struct pair { int64_t a; double b; };
struct pair make_pair(int64_t a, double b) { struct pair p = {a * 3, b / 2}; return p; }
int main(int argc, char** argv) {
  item* it = item_new(argc, argc > 1 ? argv[1] : "none");
  int a[8] = {5, 3, 7, 1, 9, 2, 8, 6};
  sort(a, 8);
  printf("%d %d %f %u %d %lld\n", classify(argv[0][0]), sum_varargs(3, 1, 2, 3), poly(it->weight), hash(it->name), bits(a[3]), (long long)mul64(a[0], a[7]));
  return find("none") + saturate(a[2]) + select3(a[1], a[4], a[5]) + (int)make_pair(a[6], 1.0).b;
}
)SRC";

// Plain loops given to the compiler at -O3 with Neon enabled, so the vectoriser decides what
// becomes Neon code. The restrict qualifiers promise that the arrays don't overlap, which spares
// it run-time overlap checks. The loop in dbl stays in VFP registers, since Neon on armv7 has no
// double-precision lanes.
const char* const kVectors = R"SRC(#include <stdint.h>
void saxpy(float* restrict y, const float* restrict x, float a, int n) { for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i]; }
void add8(uint8_t* restrict d, const uint8_t* restrict s, const uint8_t* restrict t, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] + t[i]; }
int32_t dot(const int16_t* a, const int16_t* b, int n) { int32_t s = 0; for (int i = 0; i < n; ++i) s += a[i] * b[i]; return s; }
void scale(int32_t* restrict d, const int32_t* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (s[i] >> 2) ^ (s[i] << 1) | 7; }
float maxf(const float* a, int n) { float m = a[0]; for (int i = 1; i < n; ++i) m = a[i] > m ? a[i] : m; return m; }
void widen(int32_t* restrict d, const int16_t* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = s[i] * 3; }
void narrow16(int16_t* restrict d, const int32_t* restrict s, int n) { for (int i = 0; i < n; ++i) d[i] = (int16_t)(s[i] >> 4); }
uint32_t sumu(const uint32_t* a, int n) { uint32_t s = 0; for (int i = 0; i < n; ++i) s += a[i] & 0xff00ff; return s; }
void dbl(double* restrict y, const double* restrict x, int n) { for (int i = 0; i < n; ++i) y[i] = x[i] * 2.5 - y[i]; }
)SRC";

// Here the source names the operations itself, so they don't depend on the vectoriser and appear
// at -O0 as well. Several carry a constant that has to survive the round trip in its own field:
// the shift by 3 in f2, the byte offset 3 in f7, lane 1 in f9, lane 2 in f12 and the shift by 7 in
// f14.
const char* const kIntrinsics = R"SRC(#include <arm_neon.h>
float32x4_t f1(float32x4_t a, float32x4_t b) { return vmlaq_f32(a, b, vdupq_n_f32(2.0f)); }
int16x8_t f2(int16x8_t a, int16x8_t b) { return vqaddq_s16(vshrq_n_s16(a, 3), vrev64q_s16(b)); }
uint8x16_t f3(uint8x16_t a) { return vcntq_u8(vmvnq_u8(a)); }
int32x4_t f4(int16x4_t a, int16x4_t b) { return vmull_s16(a, b); }
int16x4_t f5(int32x4_t a) { return vqmovn_s32(a); }
uint32x4_t f6(float32x4_t a) { return vcvtq_u32_f32(vabsq_f32(a)); }
int8x8_t f7(int8x8_t a, int8x8_t b) { return vext_s8(a, b, 3); }
float32x2_t f8(float32x2_t a, float32x2_t b) { return vpadd_f32(vmax_f32(a, b), vmin_f32(a, b)); }
int32x4_t f9(int32x4_t a, int32x2_t s) { return vmlaq_lane_s32(a, a, s, 1); }
uint16x8_t f10(uint8x8_t a, uint8x8_t b) { return vabdl_u8(a, b); }
int32x4x2_t f11(int32x4_t a, int32x4_t b) { return vzipq_s32(a, b); }
void f12(int32_t* p, int32x4_t v) { vst1q_lane_s32(p, v, 2); }
int32x4_t f13(const int32_t* p) { return vld1q_dup_s32(p); }
uint64x2_t f14(uint64x2_t a) { return vshlq_n_u64(a, 7); }
int8x16_t f15(int8x16_t a, int8x16_t b) { return vbslq_s8(vcgtq_s8(a, b), a, b); }
)SRC";

TEST(PravDisassembly, ReassemblesToTheSameBytes) {
  if (!have_clang() || !have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM sysroot";
  // One way of compiling one of the three sources. The name serves failure messages alone; flags
  // and target together must agree on the state, so the Thumb rows give both Target::thumb and
  // -mthumb.
  struct Flavour {
    const char* name;
    Target target;
    std::vector<std::string> flags;
    const char* source;
  } flavours[] = {
      {"arm -O0", Target::arm, {"-O0"}, kProgram},
      {"arm -O1", Target::arm, {"-O1"}, kProgram},
      {"arm -O2", Target::arm, {"-O2"}, kProgram},
      {"arm -O3 -fPIC", Target::arm, {"-O3", "-fPIC"}, kProgram},
      {"arm -Os", Target::arm, {"-Os"}, kProgram},
      {"arm -O3 neon", Target::arm, {"-O3", "-mfpu=neon"}, kVectors},
      {"arm -O2 neon intrinsics", Target::arm, {"-O2", "-mfpu=neon"}, kIntrinsics},
      {"thumb -O0", Target::thumb, {"-mthumb", "-O0"}, kProgram},
      {"thumb -O1", Target::thumb, {"-mthumb", "-O1"}, kProgram},
      {"thumb -O2", Target::thumb, {"-mthumb", "-O2"}, kProgram},
      {"thumb -O3 -fPIC", Target::thumb, {"-mthumb", "-O3", "-fPIC"}, kProgram},
      {"thumb -Os", Target::thumb, {"-mthumb", "-Os"}, kProgram},
      {"thumb -O3 neon", Target::thumb, {"-mthumb", "-O3", "-mfpu=neon"}, kVectors},
      {"thumb -O0 neon intrinsics", Target::thumb, {"-mthumb", "-O0", "-mfpu=neon"}, kIntrinsics},
  };
  Temp_dir dir;
  std::vector<std::string> objects;
  for (const Flavour& f : flavours) {
    // The number is taken before the push, so it is the index the object will have: the first
    // flavour is p0.c and "thumb -O0", the eighth, is p7.c. Distinct names matter because the
    // flavours share one directory and several share one source text.
    objects.push_back(compile(dir, "p" + std::to_string(objects.size()) + ".c", f.source, f.target, f.flags));
    // An empty path means that the compilation failed. Stopping here names the flavour, where a
    // walk over a missing object would not.
    ASSERT_FALSE(objects.back().empty()) << f.name;
  }
  // Nearly every word is decoded.  The fixed undefined form is left for
  // what no assembler would choose: the compiler's -O0 atomics compare two
  // low registers in the high-register form (0x4508), which kesh writes in
  // the short form.
  Walk_totals t = walk_all(objects, dir);
  // The allowance grows with the code, at one word in a thousand. The division rounds down: 12,999
  // instructions allow 12, and fewer than 1,000 allow none.
  expect_clean(t, "compiled program", t.instructions / 1000);
}

// Encodings the compiler's code rarely holds: wide branches and exchanges
// in both directions, table
// branches, exclusives, doubles, saturation and bit fields, VFP and Neon.
const char* const kThumbCorner = R"SRC(.syntax unified
.arch armv7-a
.fpu neon
.thumb
.text
back:
  nop
.space 0x40
here:
  b.w back
  bl back
  blx back
  b.w ahead
  bl ahead
  blx ahead
  beq.w back2
  bne.w ahead2
  tbb [r0, r1]
  tbh [r0, r1, lsl #1]
  mov pc, r1
  ldrexd r0, r1, [r2]
  strexd r3, r0, r1, [r2]
  ldrd r0, r1, [r2, #-8]!
  strd r0, r1, [r2], #16
  usat r0, #7, r1, lsl #3
  ssat r0, #16, r1
  bfi r0, r1, #3, #9
  ubfx r0, r1, #5, #7
  smlabt r0, r1, r2, r3
  mla r0, r1, r2, r3
  mls r0, r1, r2, r3
  umull r0, r1, r2, r3
  clz r0, r1
  rbit r0, r1
  vmov.f64 d0, #-1.5
  vcvt.s32.f64 s0, d1
  vldmia r0!, {d8, d9, d10}
  vmrs APSR_nzcv, fpscr
  vld1.32 {d16, d17}, [r0:128]!
  vst1.8 {d0[3]}, [r1]
  vmla.f32 q8, q9, d0[1]
  vshrn.i32 d0, q1, #5
  vmovl.u16 q0, d1
  vext.8 q0, q1, q2, #3
  vdup.16 d0, r1
  itte eq
  addeq r0, r1
  moveq r2, #1
  movne r2, #2
back2:
  bx lr
.space 0x20
ahead2:
  nop
.space 0x40
.balign 4
ahead:
  bx lr
)SRC";

// Many operands here are picked to fill awkward immediate fields. movw splits 0xfedc into 0xf and
// 0xedc, and bkpt splits 0x1234 into 0x123 and 0x4. The constant 0xff000000 is 0xff rotated right
// by 8. The offset -255 in ldrsb is the largest that its 8-bit magnitude holds. The labels at both
// ends give blx a backward and a forward target.
const char* const kArmCorner = R"SRC(.syntax unified
.arch armv7-a
.fpu neon
.arm
.text
back:
  nop
  blx back
  blx ahead
  ldrd r0, r1, [r2, #-8]!
  strh r0, [r1], -r2
  ldrsb r0, [r1, #-255]
  ldr r0, [r1, r2, lsl #3]!
  str r0, [r1], #-4
  ldm r0!, {r1, r2, r3}
  stmib r0, {r4, r5}
  movw r0, #0xfedc
  movt r0, #0x1234
  mvn r0, #0xff000000
  add r0, r1, r2, ror r3
  orrs r0, r1, #0x3f0
  umlal r0, r1, r2, r3
  smmla r0, r1, r2, r3
  uxtab r0, r1, r2, ror #16
  qadd r0, r1, r2
  rev16 r0, r1
  bfc r0, #4, #8
  dmb ish
  svc #0x123456
  bkpt #0x1234
  vnmla.f64 d0, d1, d2
  vcmpe.f32 s0, #0
  vcvt.f32.u32 s1, s2
  vmov r0, r1, d3
  vmov.32 d1[1], r2
  vadd.i16 q0, q1, q2
  vmull.s8 q0, d1, d2
  vmov.i32 q0, #0xff00
  vcvt.s32.f32 q0, q1
  vzip.16 d0, d1
  vst4.8 {d0, d1, d2, d3}, [r0]
  vld1.32 {d0[]}, [r1]
ahead:
  bx lr
)SRC";

// Hand-written assembly through kesh, prav -d and kesh again: the same
// bytes, and no word in the undefined form.
TEST(PravDisassembly, CornerEncodingsRoundTrip) {
  Temp_dir dir;
  std::vector<std::string> objects;
  // Each text brings its own .thumb or .arm directive, so the same kesh command serves both. The
  // name keeps their .s and .o files apart in the shared directory. No compiler takes part, hence
  // no skip at the top.
  for (auto [name, text] : {std::pair{"thumb", kThumbCorner}, std::pair{"arm", kArmCorner}}) {
    std::string obj = dir.file(std::string(name) + ".o");
    Run_result as = run({"kesh", "-o", obj, dir.write(std::string(name) + ".s", text)});
    ASSERT_EQ(as.status, 0) << as.err;
    objects.push_back(obj);
  }
  // No allowance is passed, unlike for the compiled program, whose -O0 code may hold encodings
  // that kesh would not choose.
  expect_clean(walk_all(objects, dir), "corner encodings");
}

// A narrow branch after a wide instruction, followed by a relocated call:
// the call's relocation is not the branch's, whose target is its own field.
TEST(PravDisassembly, NarrowBranchesBeforeARelocationKeepTheirTargets) {
  Temp_dir dir;
  // ext is not defined here, so every bl needs a relocation, and each narrow branch has one
  // starting two bytes after it. The layout fixes the expected target: mov.w at 0, bne at 4, bl at
  // 6, cbz at 0xa, bl at 0xc, b.n at 0x10, bl at 0x12, cbnz at 0x16, bl at 0x18, and so label 1 at
  // 0x1c.
  std::string src = dir.write("b.s", R"SRC(.syntax unified
.thumb
.text
.globl f
.type f, %function
.thumb_func
f: mov.w r1, #0
  bne 1f
  bl ext
  cbz r0, 1f
  bl ext
  b.n 1f
  bl ext
  cbnz r0, 1f
  bl ext
1: bx lr
)SRC");
  Run_result as = run({"kesh", "-o", dir.file("b.o"), src});
  ASSERT_EQ(as.status, 0) << as.err;
  Run_result d = run({"prav", "-d", dir.file("b.o")});
  ASSERT_EQ(d.status, 0) << d.err;
  // The tab or register after the mnemonic keeps the four searches distinct, so that "b" can't be
  // satisfied by the bne or cbz line. The newline after the target requires that nothing else,
  // such as a symbol from the next relocation, follows it.
  for (const char* branch : {"bne\t", "cbz\tr0, ", "b\t", "cbnz\tr0, "})
    EXPECT_NE(d.out.find(std::string(branch) + "1c <f+0x1c>\n"), std::string::npos) << branch << "\n" << d.out;
  // The counterpart of the check above: a call does take its name from its relocation, even though
  // -r is not given.
  EXPECT_NE(d.out.find("bl\t0 <ext>\n"), std::string::npos) << d.out;
}

// A final newline adds no empty element, but blank lines in the middle are kept: "a\n\nb\n" gives
// "a", "" and "b". That keeps line N of a source at index N - 1, which the source line test relies
// on. Empty text gives an empty vector.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// The spellings the unified syntax prefers, as the compiler writes them.
TEST(PravDisassembly, PreferredSpellings) {
  struct Row {
    const char* source;
    const char* arm;    // what prav prints in ARM state
    const char* thumb;  // and in Thumb state
  };
  // Each source must assemble to exactly one instruction in both states, since results are matched
  // to rows by position. The .w entries follow from the Thumb encodings: a 16-bit shift outside an
  // IT block sets the flags, so the plain mov with lsl #2 must be wide, and the 16-bit asrs by
  // register needs its destination to be its first operand, so r0, r1, r2 is wide too.
  const Row rows[] = {
      {"stmdb sp!, {r4, lr}", "push\t{r4, lr}", "push.w\t{r4, lr}"},
      {"ldmia sp!, {r4, pc}", "pop\t{r4, pc}", "pop.w\t{r4, pc}"},
      {"push {r4, r5, r6}", "push\t{r4, r5, r6}", "push\t{r4, r5, r6}"},
      {"stmdb r0!, {r4, r5}", "stmdb\tr0!, {r4, r5}", "stmdb\tr0!, {r4, r5}"},
      {"mov r0, r1, lsl #2", "lsl\tr0, r1, #2", "lsl.w\tr0, r1, #2"},
      {"movs r0, r1, asr r2", "asrs\tr0, r1, r2", "asrs.w\tr0, r1, r2"},
      {"mov r0, r1, rrx", "rrx\tr0, r1", "rrx.w\tr0, r1"},
      {"mov r0, r1", "mov\tr0, r1", "mov\tr0, r1"},
      {"vstmdb sp!, {d8, d9}", "vpush\t{d8, d9}", "vpush\t{d8, d9}"},
      {"vldmia sp!, {d8, d9}", "vpop\t{d8, d9}", "vpop\t{d8, d9}"},
      {"vstmdb sp!, {s16}", "vpush\t{s16}", "vpush\t{s16}"},
      {"nop", "nop", "nop"},
  };
  Temp_dir dir;
  for (bool thumb : {false, true}) {
    // The rows are assembled twice, and this heading is the only difference between the two texts.
    // Without .fpu neon the vstmdb and vldmia rows could be refused.
    std::string text = std::string(".syntax unified\n.fpu neon\n") + (thumb ? ".thumb\n" : ".arm\n");
    for (const Row& r : rows) text += std::string(r.source) + "\n";
    std::string obj = dir.file(thumb ? "t.o" : "a.o");
    Run_result as = run({"kesh", "-o", obj, dir.write(thumb ? "t.s" : "a.s", text)});
    ASSERT_EQ(as.status, 0) << as.err;
    Run_result d = run({"prav", "-d", obj});
    ASSERT_EQ(d.status, 0) << d.err;
    std::vector<std::string> printed;
    // Matches an instruction line and captures the text after the encoding, with its inner tab: "
    // 0:\te92d4010 \tpush\t{r4, lr}" yields "push\t{r4, lr}". The hex group repeats because a wide
    // Thumb instruction is shown as two halfwords. Headings and symbol lines don't match and drop
    // out.
    std::regex insn(R"(^ *[0-9a-f]+:\t(?:[0-9a-f]+ )+ *\t(.*)$)");
    for (const std::string& l : split_lines(d.out)) {
      std::smatch m;
      if (std::regex_match(l, m, insn)) printed.push_back(m[1]);
    }
    // This has to stop the test, not just report: the loop below indexes rows by the position in
    // printed, so an extra line would read past the table and a missing one would shift every
    // later pair.
    ASSERT_EQ(printed.size(), std::size(rows)) << d.out;
    for (size_t i = 0; i < printed.size(); ++i)
      EXPECT_EQ(printed[i], thumb ? rows[i].thumb : rows[i].arm) << rows[i].source << (thumb ? " (Thumb)" : " (ARM)");
  }
}

const char* const kLines = R"SRC(int counter;
static int helper(int a) {
  int b = a * 3;
  return b + counter;
}
int entry(int x) {
  int y = helper(x);
  if (y > 10)
    y -= 10;
  return y;
}
int table[4] = {1, 2, 3, 4};
)SRC";

// -S -l: every "file:line" that prav prints stands before an instruction
// at which the line table (decoded by dravo's own reader) starts a row of
// that line, and is followed by that line of the source.
TEST(PravDisassembly, SourceLinesInterleaveAtTheirAddresses) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "lines.c", kLines, Target::arm, {"-O0", "-g"});
  std::vector<std::string> source = split_lines(kLines);
  Run_result table = run({"dravo", "-wL", obj});
  // A multimap, because one source line can start several rows of the table at different
  // addresses.
  std::multimap<unsigned, uint64_t> rows;  // line -> address
  // Takes the line number and address columns, with or without a directory before the file name.
  // Address zero may be printed as a bare 0; the word boundary stops that alternative from
  // matching just the front of "0x28". Rows without a decimal line number are passed over.
  std::regex row(R"(^(?:\S*/)?lines\.c +(\d+) +(0x[0-9a-f]+|0)\b)");
  for (const std::string& l : split_lines(table.out)) {
    std::smatch m;
    // Base 0 lets the prefix decide, so "0x28" and a bare "0" are both read correctly.
    if (std::regex_search(l, m, row)) rows.emplace(std::stoul(m[1]), std::stoull(m[2], nullptr, 0));
  }
  // With no rows, every lookup below would fail for a reason that has nothing to do with prav, so
  // the table's text is shown instead.
  ASSERT_FALSE(rows.empty()) << table.out;
  Run_result d = run({"prav", "-d", "-S", "-l", obj});
  ASSERT_EQ(d.status, 0) << d.err;
  std::vector<std::string> out = split_lines(d.out);
  std::regex position(R"(^(\S*lines\.c):(\d+)$)");
  std::regex insn(R"(^ *([0-9a-f]+):\t)");
  // Counted because the checks sit inside the loop: output without a single position line would
  // otherwise pass them all.
  int positions = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(out[i], m, position)) continue;
    ++positions;
    // Read out now, because the search for the next instruction reuses m.
    unsigned line = std::stoul(m[2]);
    ASSERT_LE(line, source.size());
    // The source text up to the line: its last line is the line itself.
    size_t j = i + 1;
    while (j < out.size() && !std::regex_search(out[j], m, insn)) ++j;
    // Guards both uses below: out[j] must exist, and m holds an address only after a successful
    // search.
    ASSERT_LT(j, out.size());
    // For "lines.c:7" the line just above the instruction must be "  int y = helper(x);", which is
    // source[6]. If no source text were printed, out[j - 1] would be the position line itself and
    // the comparison would fail.
    EXPECT_EQ(out[j - 1], source[line - 1]) << "before line " << line;
    uint64_t address = std::stoull(m[1], nullptr, 16);
    bool found = false;
    // One row of this line at exactly this address is enough; its other rows belong to other
    // places in the code.
    for (auto [it, end] = rows.equal_range(line); it != end; ++it) found |= it->second == address;
    EXPECT_TRUE(found) << "line " << line << " printed at 0x" << std::hex << address;
  }
  EXPECT_GE(positions, 7);
  EXPECT_NE(d.out.find("entry():\n"), std::string::npos);
  EXPECT_NE(d.out.find("helper():\n"), std::string::npos);
}

// -r puts each relocation under the instruction it patches; -D shows the
// data sections too; the address window limits the lines.
TEST(PravDisassembly, RelocationsDataAndAddressWindow) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  std::string obj = compile(dir, "lines.c", kLines, Target::arm, {"-O0"});
  Run_result r = run({"prav", "-d", "-r", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // The back reference \1 demands that the relocation carry the address of the bl right above it.
  // In ebfffffe the offset field is -2 words, or -8 bytes; with the ARM program counter reading 8
  // ahead, the unpatched call points at itself, so the name helper has to come from the
  // relocation.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(  ([0-9a-f]+):\tebfffffe \tbl\t[0-9a-f]+ <helper>\n\t\t\t\1: R_ARM_CALL\thelper\n)")))
      << r.out;
  // The control run for both options: neither the relocation nor the .data heading may appear with
  // -d alone.
  Run_result plain = run({"prav", "-d", obj});
  EXPECT_EQ(plain.out.find("R_ARM_CALL"), std::string::npos);
  Run_result all = run({"prav", "-D", obj});
  EXPECT_NE(all.out.find("Disassembly of section .data:"), std::string::npos);
  EXPECT_EQ(plain.out.find("Disassembly of section .data:"), std::string::npos);
  // The start is included and the stop is not: from 0x8 up to 0x18 there are four ARM words, the
  // last at 0x14.
  Run_result w = run({"prav", "-d", "--start-address=0x8", "--stop-address=0x18", obj});
  std::vector<uint64_t> addresses;
  std::regex insn(R"(^ *([0-9a-f]+):\t)");
  for (const std::string& l : split_lines(w.out)) {
    std::smatch m;
    if (std::regex_search(l, m, insn)) addresses.push_back(std::stoull(m[1], nullptr, 16));
  }
  // The parentheses around the vector are needed, because the preprocessor would otherwise split
  // the braced list into macro arguments at its commas.
  EXPECT_EQ(addresses, (std::vector<uint64_t>{0x8, 0xc, 0x10, 0x14})) << w.out;
}

// The DWARF sections through the shared display: prav -W and dravo -w
// print the same text, on objects with DWARF 5 and DWARF 4.
TEST(PravDwarf, SameTextAsTheElfDumper) {
  if (!have_clang()) GTEST_SKIP() << "no clang";
  Temp_dir dir;
  // The first object takes the compiler's default DWARF version, while the second asks for version
  // 4 by name and is also optimised, which gives the two different debugging data.
  std::vector<std::string> objects = {compile(dir, "d5.c", kLines, Target::arm, {"-O0", "-g"}),
                                      compile(dir, "d4.c", kLines, Target::arm, {"-O2", "-g", "-gdwarf-4"})};
  for (const std::string& obj : objects) {
    // Single letters pick one display each; "ilaf" asks for several at once, so the order in which
    // the two programs print them is compared as well.
    for (const char* letters : {"i", "a", "l", "L", "f", "F", "o", "r", "ilaf"}) {
      Run_result p = run({"prav", std::string("-W") + letters, obj});
      Run_result d = run({"dravo", std::string("-w") + letters, obj});
      ASSERT_EQ(p.status, 0) << p.err;
      // prav opens with the file name and format, which dravo does not print, so this heading is
      // checked and cut off before the two texts are compared.
      std::string header = "\n" + obj + ":     file format elf32-littlearm\n\n";
      // Must stop the test on a mismatch: the substr below throws when the output is shorter than
      // the heading. The compare itself copes with short output and just reports a difference.
      ASSERT_EQ(p.out.compare(0, header.size(), header), 0) << p.out.substr(0, 200);
      EXPECT_EQ(p.out.substr(header.size()), d.out) << obj << " -W" << letters;
    }
  }
  // -g on an object whose only debugging information is DWARF shows every
  // DWARF section; with -Wi only .debug_info.
  Run_result all = run({"prav", "-g", objects[0]});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("Contents of the .debug_info section"), std::string::npos);
  EXPECT_NE(all.out.find("Raw dump of debug contents of section .debug_line"), std::string::npos);
  // Naming a section with -W narrows what -g shows, so .debug_line has to vanish from the output
  // that contained it a moment ago.
  Run_result info = run({"prav", "-g", "-Wi", objects[0]});
  EXPECT_NE(info.out.find("Contents of the .debug_info section"), std::string::npos);
  EXPECT_EQ(info.out.find(".debug_line:"), std::string::npos);
}

}  // namespace
