// The decoder against the assembler's own instruction table: for every row
// and every state the row has an encoder for, every operand form the row
// accepts, as far as the samples below reach: each element type and size,
// each register kind and list form, scalars, the extreme immediates and
// shifts, write-back and register offsets.  prav -d of all of them is turned
// back into assembly text, which kesh assembles to the same bytes, with
// nothing printed as undefined.  A form may come back in another row's
// spelling.
//
// Two steps find the forms.  First every combination of the operands'
// shapes (a register kind, an immediate, one list form ...) with every type
// suffix; then, around each combination kesh takes, each operand through its
// shape's other values, one operand at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "arm-insn/table.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;
using namespace arm_operands;

namespace {

// One shape of an operand: the text to combine with the other operands'
// shapes, then the other values it takes.
using Shape = std::vector<std::string>;

std::string str(int n) { return std::to_string(n); }

// The shapes of an operand kind at position `at` (registers differ by
// position, so that rows which want distinct registers find them).
std::vector<Shape> shapes(arm_operand_kind kind, int at) {
  const std::string r = "r" + str(at), r1 = "r" + str(at + 1), r2 = "r" + str(at + 2);
  const std::string d = "d" + str(at + 2), q = "q" + str(at * 2 % 16), s = "s" + str(at + 1);
  const std::string scalar = "d" + str(at) + "[1]";
  const Shape singles = {s, "s0", "s31", "s16"}, doubles = {d, "d0", "d31", "d16"}, quads = {q, "q0", "q15", "q8"};
  const Shape scalars = {scalar, "d7[3]", "d15[1]", "d0[0]", "d7[0]"};
  auto family = [at](const char* prefix, int limit) {
    return Shape{prefix + str(at % (limit + 1)), prefix + str(0), prefix + str(limit)};
  };
  auto immediates = [](std::initializer_list<int> values) {
    Shape v;
    for (int x : values) v.push_back("#" + str(x));
    return std::vector<Shape>{v};
  };
  switch (kind) {
    case op_reg: case opt_reg: return {{r, "r8", "r12", "lr", "sp", "pc"}, {r1}, {r2}, {"pc"}};
    case op_reg_npc: case op_reg_npc_nsp: case opt_reg_npc: case opt_reg_npc_nsp:
      return {{r, "r8", "r12", "lr", "sp"}, {r1}, {r2}};
    case op_reg_or_zero: return {{r, "r8", "lr"}, {"#0"}, {r1}};
    case op_reg_bracket: return {{"[" + r1 + "]", "[r8]", "[lr]", "[sp]"}};
    case op_reg_bang: case op_reg_bang_npc: case opt_reg_bang_npc:
      return {{r, "r9", "lr"}, {r + "!", "r9!", "lr!"}, {"sp"}, {"sp!"}, {"r" + str(at + 4)}};
    case op_coproc: return {{"p1", "p0", "p7"}, {"p14"}, {"p15"}, {"p2"}, {"p6"}};
    case op_coproc_reg: return {{"c" + str(at + 1), "c0", "c15"}};
    case op_fpa: return {family("f", 7)};
    case op_mav_f: return {family("mvf", 15)};
    case op_mav_d: return {family("mvd", 15)};
    case op_mav_fx: return {family("mvfx", 15)};
    case op_mav_dx: return {family("mvdx", 15)};
    case op_mav_ax: return {family("mvax", 3)};
    case op_mav_dspsc: return {{"dspsc"}};
    case op_wmmx_r: return {family("wr", 15)};
    case op_wmmx_c: return {{"wcgr0", "wcgr3"}, {"wcid"}, {"wcon"}, {"wcssf"}, {"wcasf"}};
    case op_wmmx_g: return {family("wcgr", 3)};
    case op_xsc_acc: return {{"acc0"}};
    case op_fpa_or_imm: return {family("f", 7), {"#1.0", "#0", "#0.5", "#10.0", "#5"}};
    case op_wmmx_r_or_imm0_32: return {family("wr", 15), {"#4", "#0", "#32", "#31"}};
    case op_wmmx_r_or_c: return {family("wr", 15), {"wcgr1", "wcgr3"}};
    case op_wmmx_c_or_g: return {{"wcon", "wcid"}, {"wcgr1", "wcgr3"}};
    case op_vfp_s: return {singles};
    case op_vfp_d: case op_neon_d: case opt_neon_d: return {doubles};
    case op_neon_q: case opt_neon_q: return {quads, {"q" + str((at * 2 + 2) % 16)}};
    case op_vfp_sd: return {singles, doubles};
    case op_neon_dq: case opt_neon_dq: return {doubles, quads};
    case op_vfp_sdq: case opt_vfp_sdq: return {singles, doubles, quads};
    case op_neon_scalar: return {scalars, {"d" + str(at) + "[0]"}};
    case op_vfp_sdq_or_scalar: return {doubles, singles, quads, scalars, {r}};
    case op_neon_dq_or_scalar: return {doubles, quads, scalars};
    case op_neon_d_or_scalar: return {doubles, scalars};
    case op_reg_or_scalar: return {{r, "r12", "lr"}, {scalar, "d31[1]", "d0[0]", "d3[3]", "d2[7]"}};
    case op_neon_dq_or_zero: return {doubles, quads, {"#0"}};
    case op_vfp_sd_or_zero: case op_vfp_sd_or_fzero: return {singles, doubles, {"#0", "#0.0"}};
    case op_neon_table_list: return {{"{d12}", "{d31}", "{d0}"}, {"{d12, d13}", "{d30-d31}"}, {"{d12-d14}", "{d0, d1, d2}"},
                                     {"{d12-d15}", "{d28-d31}"}};
    case op_vfp_sys: return {{"fpscr", "fpexc", "fpsid", "mvfr0", "mvfr1", "mvfr2", "fpinst", "fpinst2"}};
    case op_reg_list:
      return {{"{r4, lr}", "{r0-r12}", "{r4, pc}", "{lr}", "{r0-r3, r12, lr}", "{r8}", "{r1, r3, r5, r7, r9, r11}"},
              {"{r0, r1}", "{r0-r7}", "{r7}", "{r2}"}, {"{r4, pc}"}};
    case op_vfp_s_list: return {{"{s2, s3}", "{s0}", "{s0-s31}", "{s31}", "{s16-s19}"}, {"{s2}"}};
    case op_vfp_d_list: return {{"{d4, d5}", "{d0}", "{d0-d15}", "{d16-d31}", "{d31}", "{d8-d11}"}, {"{d4}"}};
    case op_vfp_sd_list: return {{"{d6, d7}", "{d0-d15}", "{d31}"}, {"{s6}", "{s0-s31}", "{s5, s6}"}};
    case op_neon_el_list:
      return {// whole registers, one to four, a stride of one or two
              {"{d0}", "{d31}", "{d16}"},
              {"{d0, d1}", "{d30, d31}", "{q0}", "{q15}", "{d0-d1}"},
              {"{d0, d1, d2}", "{d29-d31}"},
              {"{d0, d1, d2, d3}", "{d28-d31}", "{q0, q1}", "{q14, q15}"},
              {"{d0, d2}", "{d29, d31}"},
              {"{d0, d2, d4}", "{d27, d29, d31}"},
              {"{d0, d2, d4, d6}", "{d25, d27, d29, d31}"},
              // all lanes
              {"{d0[]}", "{d31[]}"},
              {"{d0[], d1[]}", "{d30[], d31[]}", "{d0[]-d1[]}"},
              {"{d0[], d2[]}", "{d29[], d31[]}"},
              {"{d0[], d1[], d2[]}", "{d29[]-d31[]}"},
              {"{d0[], d2[], d4[]}", "{d27[], d29[], d31[]}"},
              {"{d0[], d1[], d2[], d3[]}", "{d28[]-d31[]}"},
              {"{d0[], d2[], d4[], d6[]}", "{d25[], d27[], d29[], d31[]}"},
              // one lane
              {"{d0[1]}", "{d31[0]}", "{d5[3]}", "{d5[7]}"},
              {"{d0[1], d1[1]}", "{d30[0], d31[0]}", "{d0[3], d1[3]}", "{d0[7], d1[7]}"},
              {"{d0[1], d2[1]}", "{d29[0], d31[0]}", "{d0[3], d2[3]}"},
              {"{d0[1], d1[1], d2[1]}", "{d29[0], d30[0], d31[0]}", "{d0[3], d1[3], d2[3]}", "{d0[7], d1[7], d2[7]}"},
              {"{d0[1], d2[1], d4[1]}", "{d27[0], d29[0], d31[0]}", "{d0[3], d2[3], d4[3]}"},
              {"{d0[1], d1[1], d2[1], d3[1]}", "{d28[0], d29[0], d30[0], d31[0]}", "{d0[3], d1[3], d2[3], d3[3]}",
               "{d0[7], d1[7], d2[7], d3[7]}"},
              {"{d0[1], d2[1], d4[1], d6[1]}", "{d25[0], d27[0], d29[0], d31[0]}", "{d0[3], d2[3], d4[3], d6[3]}"}};
    case op_vmov_list:
      return {{"d1, d2", "d0, d31", "d31, d16"},
              {"q1, q2", "q0, q15"},
              {"s2, s3", "s0, s31"},
              {"r0, s2", "lr, s31", "r12, s0"},
              {"s2, r0", "s31, lr", "s0, r12"},
              {"d1, r2, r3", "d31, lr, r12", "d0, r0, r1"},
              {"r2, r3, d1", "r12, lr, d31", "r0, r1, d0"},
              {"s2, s3, r2, r3", "s30, s31, lr, r12", "s0, s1, r0, r1"},
              {"r2, r3, s2, s3", "lr, r12, s30, s31", "r0, r1, s0, s1"},
              {"d1[1], r0", "d31[1], lr", "d0[0], r0", "d5[3], r1", "d5[7], r2", "d2[2], r3"},
              {"r0, d1[1]", "lr, d31[1]", "r0, d0[0]", "r1, d5[3]", "r2, d5[7]", "r3, d2[2]"},
              {"d0, #1", "d0, #0xff", "d0, #0xff00", "d0, #0xff0000", "d0, #0xff000000", "d0, #0x1ff", "d0, #0x1ffff",
               "d0, #-1", "d0, #0xff00ff00ff00ff00", "d31, #0", "d0, #0x00ff00ff", "d0, #0xffffff00"},
              {"q0, #1", "q15, #0xff00", "q0, #0xffff", "q1, #0x1ffff"},
              {"d0, #1.0", "d0, #-31.0", "d0, #0.125", "d31, #1.9375"},
              {"s0, #1.0", "s31, #-0.5", "s0, #31.0", "s1, #0.125"},
              {"q0, #1.0", "q15, #-2.5"}};
    case op_neon_dq_or_imm:
      return {doubles, quads,
              {"#1", "#0xff", "#0xff00", "#0xff0000", "#0xff000000", "#0x1200", "#0xffffff00", "#0xff00ff00ff00ff00",
               "#-1", "#0x1ff", "#0x1ffff", "#0xffff00ff", "#0"}};
    case op_neon_dq_or_imm0_63:
      return {doubles, quads, {"#3", "#0", "#1", "#7", "#8", "#15", "#16", "#31", "#32", "#63"}};
    case op_imm0_7: case opt_num0_7: case op_num0_7: return {{"#3", "#0", "#7", "#4"}, {"#1"}};
    case op_imm0_15: case op_num0_15: return immediates({5, 0, 15, 1, 8});
    case op_imm1_16: return immediates({8, 1, 16, 2, 15});
    case op_imm0_16: return immediates({8, 0, 16, 1, 15});
    case op_imm0_31: case op_num0_31: case opt_num0_31: return immediates({7, 0, 31, 16, 1});
    case op_imm0_31_bang: return {{"#7", "#7!", "#0", "#31", "#31!"}};
    case op_imm1_32: case opt_num1_32: return immediates({8, 1, 32, 16, 31});
    case op_imm0_32: case opt_num0_32: return immediates({8, 0, 32, 31, 1, 16});
    case op_imm0_63: return immediates({9, 0, 63, 32, 31, 1, 7, 8, 15, 16});
    case op_imm_m64_63: return immediates({-3, 3, -64, 63, 0});
    case op_imm1_64: return immediates({9, 1, 64, 63, 32, 31, 16, 15, 8, 7});
    case op_imm0_64: return immediates({9, 0, 64, 1, 63, 32, 31, 16, 8});
    case op_imm0_255: return immediates({17, 0, 255, 1, 128});
    case op_num1_4: return immediates({2, 1, 4, 3});
    case opt_num0_65535: return immediates({1234, 0, 65535});
    case opt_hint: return {{"{7}", "{0}", "{255}", "{6}", "{16}"}};
    case op_shifter: case op_shifter_group:
      return {{"r3", "r12", "lr", "sp", "pc"},
              {"#4", "#0", "#255", "#0xff000000", "#0x3fc", "#-1", "#0xf000000f", "#1020", "#256", "#0x00ab00ab",
               "#0xabababab", "#0xab00ab00", "#4095", "#1, #2", "#255, #30"},
              {"r3, lsl #2", "r3, lsl #31", "r3, lsr #32", "r3, asr #32", "r3, ror #31", "r3, lsr #1", "r3, asr #1",
               "r3, ror #1", "r3, lsl #1"},
              {"r3, asr r4", "r3, lsl r4", "r3, lsr r4", "r3, ror r4", "r3, lsl r12"},
              {"r3, rrx"}};
    case op_address: case op_address_ldr: case op_address_ldrs: case op_address_ldc: case op_table_branch:
      return {{"[r1]", "[r12]", "[sp]", "[lr]"},
              {"[r1, #4]", "[r1, #4095]", "[r1, #255]", "[r1, #1020]", "[r1, #-4]", "[r1, #-255]", "[r1, #-1020]",
               "[r1, #-4095]", "[sp, #1020]", "[r1, #2]", "[r1, #1]", "[r1, #124]", "[r1, #62]", "[r1, #31]"},
              {"[r1, #-8]!", "[r1, #4]!", "[r1, #255]!", "[r1, #-255]!", "[r1, #1020]!", "[r1, #-1020]!"},
              {"[r1], #4", "[r1], #-4", "[r1], #255", "[r1], #-255", "[r1], #4095", "[r1], #1020", "[r1], #-1020"},
              {"[r1, r2]", "[r1, -r2]", "[r1, r12]", "[r12, r1]"},
              {"[r1, r2, lsl #2]", "[r1, r2, lsl #1]", "[r1, r2, lsl #3]", "[r1, r2, lsl #31]", "[r1, -r2, asr #32]",
               "[r1, r2, lsr #1]", "[r1, r2, ror #7]", "[r1, r2, rrx]", "[r1, -r2, lsl #3]"},
              {"[r1], r2", "[r1], -r2", "[r1], r2, lsl #5", "[r1], -r2, asr #32", "[r1], r12"},
              {"[r1, r2]!", "[r1, -r2]!", "[r1, r2, lsl #2]!"},
              {"[r1], {3}", "[r1], {0}", "[r1], {255}"},
              {"[r1]!", "[r12]!"},
              {"[r1:64]", "[r1:128]", "[r1:256]", "[r1:16]", "[r1:32]"},
              {"[r1:64]!", "[r1:128]!", "[r1:256]!", "[r1:32]!", "[r1:16]!"},
              {"[r1:64], r2", "[r1:128], r2", "[r1:256], r12", "[r1:32], r2", "[r1:16], r2"}};
    case op_expr: return {{"1b"}, {"#4"}, {"1f"}};
    case op_num_expr:
      return {{"#4", "#0", "#255", "#65535", "#0xffffff", "#15", "#1", "#7", "#8", "#16", "#31", "#32"},
              {"#90", "#270"},
              {"#180"}};
    case op_branch: return {{"1b"}, {"1f"}};
    case op_reg_or_branch: return {{"1b"}, {r1, "lr", "r12"}, {"1f"}};
    case op_half16: return {{"#1234", "#0", "#65535", "#0x8000"}};
    case op_cps_flags: return {{"if", "aif", "a", "i", "f", "ai", "af"}};
    case op_endian: return {{"be", "le"}};
    case op_psr_dest:
      return {{"cpsr_fc", "apsr_nzcvq", "cpsr_c", "spsr_fsxc", "apsr_g", "cpsr_f", "cpsr_x", "cpsr_s", "spsr_c",
               "apsr_nzcvqg", "r8_usr", "sp_hyp", "spsr_fiq", "lr_irq", "elr_hyp"},
              {"primask", "basepri", "control", "msp", "psp"}};
    case op_psr_src:
      return {{"cpsr", "apsr", "spsr", "r8_usr", "sp_hyp", "spsr_fiq", "lr_mon", "elr_hyp"},
              {"primask", "basepri", "control"}};
    case op_it_cond: return {{"eq", "ne"}};
    case op_reg_or_apsr: return {{"apsr_nzcv"}, {r}};
    case op_reg_or_num_expr: return {{r, "r12"}, {"#4", "#0", "#31", "#32", "#1", "#0xff000000"}};
    case opt_lsl: return {{"lsl #3", "lsl #1", "lsl #31", "lsl #2"}};
    case opt_asr: return {{"asr #3", "asr #1", "asr #31", "asr #32"}};
    case opt_lsl_or_asr: return {{"lsl #3", "lsl #31", "lsl #1"}, {"asr #3", "asr #1", "asr #31", "asr #32"}};
    case opt_ror: return {{"ror #8", "ror #16", "ror #24", "ror #0"}};
    case opt_barrier:
      return {{"sy", "st", "ld", "ish", "ishst", "ishld", "nsh", "nshst", "nshld", "osh", "oshst", "oshld", "#3", "#0",
               "#12"}};
    default: return {};
  }
}

// Type suffixes: a VFP or Neon row takes its types from the mnemonic, a
// conversion two of them.
const char* const kTypes[] = {"",     ".8",   ".16",  ".32",  ".64",  ".i8",  ".i16", ".i32", ".i64", ".s8",  ".s16",
                              ".s32", ".s64", ".u8",  ".u16", ".u32", ".u64", ".f16", ".f32", ".f64", ".p8",  ".p64"};
const char* const kConversions[] = {
    ".f32.s32", ".f32.u32", ".s32.f32", ".u32.f32", ".f64.f32", ".f32.f64", ".f16.f32", ".f32.f16", ".f64.s32",
    ".f64.u32", ".s32.f64", ".u32.f64", ".f16.s16", ".f16.u16", ".s16.f16", ".u16.f16", ".f32.s16", ".f32.u16",
    ".s16.f32", ".u16.f32", ".f64.s16", ".f64.u16", ".s16.f64", ".u16.f64", ".f16.s32", ".f16.u32", ".s32.f16",
    ".u32.f16", ".f64.f16", ".f16.f64"};

bool typed_row(const arm_opcode_entry& e, bool thumb) {
  const arm_feature_set* f = thumb ? e.thumb_features : e.arm_features;
  const uint32_t vector = COP_VFP_V1XD | COP_VFP_V1 | COP_VFP_V2 | COP_VFP_V3 | COP_VFP_V3XD | COP_VFP_V8 |
                          COP_VFP_V8_SP | COP_VFP_FMA | COP_VFP_FP16 | COP_NEON_V1 | COP_NEON_V8 | COP_NEON_FMA |
                          COP_NEON_RDMA | COP_CRYPTO | COP_DOTPROD;
  return f && ((f->coprocessor & vector) || (f->core_high & (FEAT_V8_3 | FEAT_FP16_INST)));
}

// A form: the row, the type and a value for each operand, as a line.
struct Form {
  std::string type;
  std::vector<std::string> operands;  // "" for an optional operand left out
};

std::string text_of(const arm_opcode_entry& e, const Form& f) {
  std::string text = std::string(e.mnemonic) + f.type;
  bool first = true;
  for (const std::string& o : f.operands) {
    if (o.empty()) continue;
    text += first ? " " : ", ";
    text += o;
    first = false;
  }
  return text;
}

// One (row, state).
struct Job {
  unsigned row;
  bool thumb;
  std::vector<std::vector<Shape>> operands;  // per operand, its shapes (an empty shape: left out)
  std::vector<Form> combinations;             // the first step's forms
  std::vector<size_t> profiles;               // to try in turn
  size_t profile = 0;
  bool lenient = false;                       // forms kesh warns about are taken too
  std::vector<std::string> found;             // the forms taken, each once
  std::set<std::string> seen;
  size_t where() const { return profiles[profile]; }
};

const size_t kMostCombinations = 8000;

void prepare(Job& j) {
  const arm_opcode_entry& e = arm_opcode_table[j.row];
  for (int k = 0; k < 8 && e.operand_codes[k]; ++k) {
    arm_operand_kind kind = kind_in_state(e.operand_codes[k], j.thumb);
    std::vector<Shape> v = shapes(kind, k);
    if (kind >= first_optional) v.push_back(Shape{""});
    j.operands.push_back(v);
  }
  std::vector<std::string> types = {""};
  if (typed_row(e, j.thumb)) {
    types.assign(std::begin(kTypes), std::end(kTypes));
    if (strstr(e.mnemonic, "cvt")) types.insert(types.end(), std::begin(kConversions), std::end(kConversions));
  }
  // Combinations by the sum of their shape indices, each with every type.
  size_t most = 0;
  for (auto& v : j.operands) most += v.empty() ? 0 : v.size() - 1;
  for (size_t sum = 0; sum <= most && j.combinations.size() < kMostCombinations; ++sum) {
    std::vector<size_t> pick(j.operands.size(), 0);
    std::vector<std::vector<std::string>> at_sum;
    std::function<void(size_t, size_t)> walk = [&](size_t i, size_t left) {
      if (at_sum.size() * types.size() > kMostCombinations) return;
      if (i == j.operands.size()) {
        if (left) return;
        std::vector<std::string> ops;
        for (size_t k = 0; k < j.operands.size(); ++k) ops.push_back(j.operands[k][pick[k]][0]);
        at_sum.push_back(ops);
        return;
      }
      for (size_t c = 0; c < j.operands[i].size() && c <= left; ++c) {
        pick[i] = c;
        walk(i + 1, left - c);
      }
    };
    if (std::any_of(j.operands.begin(), j.operands.end(), [](auto& v) { return v.empty(); })) break;
    walk(0, sum);
    for (const std::string& t : types)
      for (auto& ops : at_sum)
        if (j.combinations.size() < kMostCombinations) j.combinations.push_back({t, ops});
    if (j.operands.empty()) break;
  }
  // An IT row takes its block along: one instruction per condition letter.
  std::string name = e.mnemonic;
  if (j.thumb && name.size() >= 2 && name.size() <= 5 && name.compare(0, 2, "it") == 0 &&
      name.find_first_not_of("te", 2) == std::string::npos) {
    std::string block = "eq";
    for (size_t k = 1; k < name.size(); ++k) block += name[k] == 't' ? "; moveq r0, r1" : "; movne r0, r2";
    j.combinations = {{"", {block}}};
  }
}

// The assembler options a row is tried with, in turn: the coprocessor
// family its features name, else the processor with every core feature,
// then a later architecture's optional parts, then the divided syntax.
struct Profile {
  const char* name;
  std::vector<std::string> options;
  bool divided = false;
};
const Profile kProfiles[] = {
    {"core", {"-mfpu=crypto-neon-fp-armv8"}},
    {"v8", {"-march=armv8.3-a+dotprod", "-mfpu=crypto-neon-fp-armv8"}},
    {"divided", {"-mfpu=crypto-neon-fp-armv8"}, true},
    {"fpa", {"-mfpu=fpa"}},
    {"maverick", {"-mcpu=ep9312"}},
    {"maverick-t2", {"-march=armv7-a+maverick"}},
    {"iwmmxt", {"-mcpu=iwmmxt2"}},
    {"xscale", {"-mcpu=xscale"}},
    {"core-m", {"-mfpu=crypto-neon-fp-armv8"}},  // apart: no architecture has these and the A-profile's
};

std::vector<size_t> profiles_of(const arm_opcode_entry& e, bool thumb) {
  const arm_feature_set* f = thumb ? e.thumb_features : e.arm_features;
  uint32_t cop = f ? f->coprocessor : 0;
  if (cop & (COP_FPA_V1 | COP_FPA_V2)) return {3};
  if (cop & COP_MAVERICK) return {size_t(thumb ? 5 : 4)};
  if (cop & (COP_IWMMXT | COP_IWMMXT2)) return {6};
  if (cop & COP_XSCALE) return {7};
  if (f && (f->core_high & (FEAT_V8M | FEAT_V8M_MAIN))) return {8};
  return {0, 1, 2};
}

// The lines of a source kesh said anything about (`noted`) and those it
// refused (`refused`), by line number.
struct Verdicts {
  std::vector<char> noted, refused;  // by line
};
Verdicts verdicts(const std::string& err, size_t lines) {
  Verdicts v{std::vector<char>(lines + 8, 0), std::vector<char>(lines + 8, 0)};
  for (size_t at = err.find(".s:"); at != std::string::npos; at = err.find(".s:", at + 3)) {
    size_t p = at + 3, n = 0;
    if (p >= err.size() || !isdigit((unsigned char)err[p])) continue;
    while (p < err.size() && isdigit((unsigned char)err[p])) n = n * 10 + size_t(err[p++] - '0');
    if (err.compare(p, 2, ": ") != 0 || n >= v.noted.size()) continue;
    v.noted[n] = 1;
    if (err.compare(p + 2, 6, "Error:") == 0) v.refused[n] = 1;
  }
  return v;
}

// The errors of a message text, at most a few.
std::string errors_of(const std::string& err) {
  std::istringstream in(err);
  std::string line, out;
  for (int n = 0; std::getline(in, line) && n < 20;)
    if (line.find("Error") != std::string::npos) out += line + "\n", ++n;
  return out;
}

// The forms' labels: f1, f2 ... by number, and fz (the end) as the largest.
std::map<size_t, uint64_t> label_addresses(const Mini_elf& e) {
  std::map<size_t, uint64_t> at;
  for (const Elf_symbol& sym : e.symbols()) {
    const std::string& name = sym.name;
    if (name == "fz") at[SIZE_MAX] = sym.sym.st_value;
    else if (name.size() > 1 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos)
      at[std::stoul(name.substr(1))] = sym.sym.st_value;
  }
  return at;
}

const size_t kHeader = 3;  // the lines before the forms
std::string header(const Profile& p, bool thumb) {
  return std::string(p.divided ? ".syntax divided\n" : ".syntax unified\n") + (thumb ? ".thumb\n" : ".arm\n") + "f0:\n";
}

// A form that branches forward to "1f" gets that label after it and a nop
// (cbz and cbnz reach no nearer); one that branches back to "1b" the label
// before it.
std::string with_label(const std::string& form) {
  if (form.find("1f") != std::string::npos) return form + "; nop; 1:";
  if (form.find("1b") != std::string::npos) return "1: " + form;
  return form;
}

Run_result assemble(const Profile& p, const std::string& source, const std::string& object) {
  std::vector<std::string> argv = {"kesh"};
  argv.insert(argv.end(), p.options.begin(), p.options.end());
  argv.insert(argv.end(), {"-o", object, source});
  return run(argv);
}

// Offers forms to kesh, one file per profile and state; `take` hears which
// of them kesh took without an error (and whether it said nothing).
struct Offer {
  Job* job;
  std::string text;
};
void offer(const Temp_dir& dir, size_t p, bool thumb, const std::vector<Offer>& offers,
           const std::function<void(const Offer&, bool quiet)>& take) {
  if (offers.empty()) return;
  std::string text = header(kProfiles[p], thumb);
  for (const Offer& o : offers) text += with_label(o.text) + "\n";
  text += "fz:\n";
  Run_result as = assemble(kProfiles[p], dir.write("probe.s", text), dir.file("probe.o"));
  Verdicts v = verdicts(as.err, offers.size() + kHeader + 2);
  for (size_t i = 0; i < offers.size(); ++i) {
    size_t line = kHeader + 1 + i;
    if (!v.refused[line]) take(offers[i], !v.noted[line]);
  }
}

// Forms that do not come back for want of a form of their own in the
// decoder, which prints the iWMMXt instructions in the generic coprocessor
// forms: wldrd and wstrd by a register post-index are mrrc2 and mcrr2 to
// it, which the iWMMXt processors lack.
const std::set<std::string> kGenericForms = {"iwmmxt-arm: wldrd wr0, [r1], -r2", "iwmmxt-arm: wstrd wr0, [r1], -r2"};

TEST(QuilletTable, EveryFormDecodesAndAssemblesBack) {
  Temp_dir dir;
  std::vector<Job> jobs;
  for (unsigned r = 0; r < arm_opcode_count; ++r)
    for (bool thumb : {false, true})
      if (thumb ? arm_opcode_table[r].thumb_encode != arm_forms::no_encoder
                : arm_opcode_table[r].arm_encode != arm_forms::no_encoder) {
        Job j;
        j.row = r;
        j.thumb = thumb;
        j.profiles = profiles_of(arm_opcode_table[r], thumb);
        prepare(j);
        jobs.push_back(std::move(j));
      }
  auto add = [](Job& j, const std::string& text) {
    if (j.seen.insert(text).second) j.found.push_back(text);
  };
  // The first step: every combination, in the job's profiles in turn until
  // one takes some; then once more taking forms kesh only warns about.
  std::vector<std::map<std::string, Form>> combination_of(jobs.size());
  for (int round = 0;; ++round) {
    bool any = false;
    for (size_t p = 0; p < std::size(kProfiles); ++p)
      for (bool thumb : {false, true}) {
        std::vector<Offer> offers;
        for (Job& j : jobs) {
          if (j.thumb != thumb || !j.found.empty() || j.profile >= j.profiles.size() || j.where() != p) continue;
          for (const Form& f : j.combinations) offers.push_back({&j, text_of(arm_opcode_table[j.row], f)});
        }
        any = any || !offers.empty();
        std::vector<std::pair<Job*, std::string>> quiet, warned;
        offer(dir, p, thumb, offers, [&](const Offer& o, bool silent) {
          (silent ? quiet : warned).push_back({o.job, o.text});
        });
        for (auto& [j, t] : quiet) add(*j, t);
        for (auto& [j, t] : warned)
          if (j->lenient) add(*j, t);
      }
    if (!any) break;
    for (Job& j : jobs) {
      if (!j.found.empty() || j.profile >= j.profiles.size()) continue;
      if (!j.lenient && j.profile + 1 == j.profiles.size()) {
        j.lenient = true;
        j.profile = 0;
      } else {
        ++j.profile;
      }
    }
  }
  for (Job& j : jobs)
    for (const Form& f : j.combinations) combination_of[&j - jobs.data()][text_of(arm_opcode_table[j.row], f)] = f;
  // The second step: around each combination taken, each operand through
  // the other values of its shape.
  for (size_t p = 0; p < std::size(kProfiles); ++p)
    for (bool thumb : {false, true}) {
      std::vector<Offer> offers;
      for (Job& j : jobs) {
        if (j.thumb != thumb || j.found.empty() || j.where() != p) continue;
        const auto& forms = combination_of[&j - jobs.data()];
        std::vector<std::string> base(j.found);
        for (const std::string& t : base) {
          auto it = forms.find(t);
          if (it == forms.end()) continue;
          const Form& f = it->second;
          for (size_t k = 0; k < f.operands.size(); ++k)
            for (const Shape& shape : j.operands[k])
              if (shape[0] == f.operands[k])
                for (size_t v = 1; v < shape.size(); ++v) {
                  Form g = f;
                  g.operands[k] = shape[v];
                  offers.push_back({&j, text_of(arm_opcode_table[j.row], g)});
                }
        }
      }
      offer(dir, p, thumb, offers, [&](const Offer& o, bool silent) {
        if (silent || o.job->lenient) add(*o.job, o.text);
      });
    }
  size_t rows_found = 0, forms = 0;
  for (const Job& j : jobs) {
    forms += j.found.size();
    if (!j.found.empty()) ++rows_found;
    else ADD_FAILURE() << "no form of " << arm_opcode_table[j.row].mnemonic << (j.thumb ? " (Thumb)" : " (ARM)")
                       << " assembles; tried " << j.combinations.size() << ", first "
                       << (j.combinations.empty() ? "" : text_of(arm_opcode_table[j.row], j.combinations[0]));
  }
  // Every form found, decoded and assembled back.
  std::vector<std::string> findings;
  for (size_t p = 0; p < std::size(kProfiles); ++p)
    for (bool thumb : {false, true}) {
      std::string text = header(kProfiles[p], thumb);
      std::vector<const std::string*> in;
      for (const Job& j : jobs)
        if (j.thumb == thumb && !j.found.empty() && j.where() == p)
          for (const std::string& f : j.found) {
            in.push_back(&f);
            text += "f" + str(int(in.size())) + ": " + with_label(f) + "\n";
          }
      if (in.empty()) continue;
      text += "fz:\n";
      std::string tag = std::string(kProfiles[p].name) + (thumb ? "-thumb" : "-arm");
      Run_result as = assemble(kProfiles[p], dir.write(tag + ".s", text), dir.file(tag + ".o"));
      ASSERT_EQ(as.status, 0) << tag << ": " << errors_of(as.err);
      Run_result d = run({"prav", "-d", "-z", dir.file(tag + ".o")});
      ASSERT_EQ(d.status, 0) << tag << ": " << d.err;
      // Each form's lines: those at the addresses from its label up to the
      // next label (a form that makes no bytes has none).
      Mini_elf a = Mini_elf::load(dir.file(tag + ".o"));
      ASSERT_TRUE(a.section(".text"));
      std::map<size_t, uint64_t> ra = label_addresses(a);
      std::map<uint64_t, size_t> owner;  // start -> the last form starting there
      for (auto& [form, start] : ra) owner[start] = form;
      std::vector<std::string> decoded(in.size() + 1);
      std::istringstream lines(d.out);
      std::string line;
      for (; std::getline(lines, line);) {
        // "   addr:\tbytes \ttext": the address, then the text after the
        // second tab.
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        size_t first = line.find_first_not_of(' ');
        if (first >= colon || line.find_first_not_of("0123456789abcdef", first) != colon) continue;
        size_t tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        auto it = owner.upper_bound(std::stoull(line.substr(first, colon - first), nullptr, 16));
        if (it == owner.begin()) continue;
        size_t current = std::prev(it)->second;
        if (current == 0 || current == SIZE_MAX) continue;
        std::string t = line.substr(tab + 1);
        if (size_t semi = t.find(';'); semi != std::string::npos) t.resize(semi);
        // "addr <label+0x..>" of a branch: the label.
        if (size_t lt = t.find(" <"); lt != std::string::npos) {
          size_t start = t.rfind(' ', lt - 1);
          start = start == std::string::npos ? t.find('\t') : start;
          size_t gt = t.find('>', lt);
          if (start != std::string::npos && gt != std::string::npos) {
            std::string label = t.substr(lt + 2, gt - lt - 2);
            t = t.substr(0, start + 1) + label + t.substr(gt + 1);
          }
        }
        if (t.rfind(".inst", 0) == 0) findings.push_back(tag + ": " + *in[current - 1] + " decodes as " + line.substr(tab + 1));
        decoded[current] += (decoded[current].empty() ? "" : "; ") + t;
      }
      // Lines kesh refuses are reported and replaced by their forms, so that
      // the others can still be compared.
      std::vector<std::string> texts(decoded);
      auto source = [&] {
        std::string back = header(kProfiles[p], thumb);
        for (size_t i = 1; i <= in.size(); ++i) back += "f" + str(int(i)) + ": " + texts[i] + "\n";
        return back + "fz:\n";
      };
      Run_result as2 = assemble(kProfiles[p], dir.write(tag + "2.s", source()), dir.file(tag + "2.o"));
      Verdicts v = verdicts(as2.err, in.size() + kHeader + 2);
      for (size_t i = 1; i <= in.size(); ++i)
        if (v.refused[kHeader + i]) {
          if (decoded[i].rfind(".inst", 0) != 0 && !kGenericForms.count(tag + ": " + *in[i - 1]))
            findings.push_back(tag + ": " + *in[i - 1] + " printed as `" + decoded[i] + "', which kesh refuses");
          texts[i] = *in[i - 1];
        }
      if (as2.status != 0) as2 = assemble(kProfiles[p], dir.write(tag + "2.s", source()), dir.file(tag + "2.o"));
      ASSERT_EQ(as2.status, 0) << tag << ": " << errors_of(as2.err);
      // Same bytes per form: each label's range in both objects.
      Mini_elf b = Mini_elf::load(dir.file(tag + "2.o"));
      ASSERT_TRUE(b.section(".text"));
      std::map<size_t, uint64_t> rb = label_addresses(b);
      const std::string& x = a.section(".text")->data;
      const std::string& y = b.section(".text")->data;
      for (size_t i = 1; i <= in.size(); ++i) {
        auto ia = ra.find(i), ib = rb.find(i);
        if (ia == ra.end() || ib == rb.end() || std::next(ia) == ra.end() || std::next(ib) == rb.end()) continue;
        std::string bx = x.substr(ia->second, std::next(ia)->second - ia->second);
        std::string by = y.substr(ib->second, std::next(ib)->second - ib->second);
        if (bx != by && texts[i] == decoded[i])
          findings.push_back(tag + ": " + *in[i - 1] + " printed as `" + decoded[i] + "', which assembles to other bytes");
      }
    }
  for (size_t k = 0; k < findings.size() && k < 300; ++k) ADD_FAILURE() << findings[k];
  EXPECT_EQ(findings.size(), 0u) << "forms that do not come back";
  std::cerr << rows_found << " of " << jobs.size() << " rows found " << forms << " forms; " << findings.size()
            << " do not come back\n";
}

}  // namespace
