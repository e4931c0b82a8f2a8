// Registers and the operand parser: walks a row's operand codes over the
// statement's operand text and fills the instruction record.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "arm-backend.h"

using namespace arm_operands;

namespace {

const char* const condition_names[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                       "hi", "ls", "ge", "lt", "gt", "le", "al"};

struct parse_error {};

char* cursor;
const char* failure;

void fail(const char* message) {
  if (!failure) failure = message;
  throw parse_error();
}

void skip_spaces() {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
}

bool take(char c) {
  skip_spaces();
  if (*cursor != c) return false;
  ++cursor;
  return true;
}

void expect(char c, const char* message) {
  if (!take(c)) fail(message);
}

bool word_here(const char* w) {
  size_t n = strlen(w);
  if (strncasecmp(cursor, w, n) != 0) return false;
  return !isalnum((unsigned char)cursor[n]) && cursor[n] != '_';
}

// The name read last by peek_name, as written.
std::string peeked_raw;

// Reads a name made of letters, digits and underscores, in lower case;
// empty when none.
std::string peek_name(size_t* length) {
  const char* p = cursor;
  while (isalnum((unsigned char)*p) || *p == '_') ++p;
  *length = (size_t)(p - cursor);
  peeked_raw.assign(static_cast<const char*>(cursor), p);
  std::string s(peeked_raw.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = (char)tolower((unsigned char)peeked_raw[i]);
  return s;
}

}  // namespace

int parse_condition_letters(const char* two) {
  char a = (char)tolower((unsigned char)two[0]), b = (char)tolower((unsigned char)two[1]);
  for (int i = 0; i < 15; ++i)
    if (condition_names[i][0] == a && condition_names[i][1] == b) return i;
  if (a == 'h' && b == 's') return 2;
  if (a == 'l' && b == 'o') return 3;
  if (a == 'u' && b == 'l') return 3;
  return -1;
}

// Aliases made by .req (kind 'r'), .dn ('d') and .qn ('q'), by name as
// written (each alias is also entered in upper and in lower case).
static std::unordered_map<std::string, std::pair<char, int>> register_aliases;
// The element type of a .dn or .qn alias written with one (x .dn d1.f32).
static std::unordered_map<std::string, std::pair<uint32_t, uint32_t>> alias_types;
// The lane of a scalar alias (x .dn d1[2]).
static std::unordered_map<std::string, int> alias_indexes;

static int alias_of_kind(const std::string& s, char kind) {
  auto it = register_aliases.find(s);
  return it != register_aliases.end() && it->second.first == kind ? it->second.second : -1;
}

// A built-in register name is written in lower or in upper case.
// (plain ASCII is classed here; other bytes as the locale has them)
static bool one_case(const char* raw, size_t n) {
  bool lower = false, upper = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)raw[i];
    if (c < 128) {
      lower |= c >= 'a' && c <= 'z';
      upper |= c >= 'A' && c <= 'Z';
    } else {
      lower |= islower(c) != 0;
      upper |= isupper(c) != 0;
    }
  }
  return !(lower && upper);
}

static bool one_case(const std::string& raw) { return one_case(raw.data(), raw.size()); }

// r0-r15 and the ABI names, given in lower case.
static int builtin_core_register(const char* s, size_t n) {
  static const struct { char name[3]; int number; } aliases[] = {
      {"sp", 13}, {"lr", 14}, {"pc", 15}, {"ip", 12}, {"fp", 11}, {"sl", 10}, {"sb", 9},
      {"a1", 0},  {"a2", 1},  {"a3", 2},  {"a4", 3},  {"v1", 4},  {"v2", 5},  {"v3", 6},
      {"v4", 7},  {"v5", 8},  {"v6", 9},  {"v7", 10}, {"v8", 11}, {"tr", 9},
  };
  if (n >= 2 && n <= 3 && s[0] == 'r' && isdigit((unsigned char)s[1])) {
    if (n == 3 && (s[1] == '0' || !isdigit((unsigned char)s[2]))) return -1;
    int r = s[1] - '0';
    if (n == 3) r = r * 10 + (s[2] - '0');
    return r <= 15 ? r : -1;
  }
  if (n != 2) return -1;
  for (const auto& a : aliases)
    if (s[0] == a.name[0] && s[1] == a.name[1]) return a.number;
  return -1;
}

static int builtin_core_register(const std::string& s) { return builtin_core_register(s.data(), s.size()); }

// Core register names: r0-r15, the ABI aliases and .req aliases, for the n
// characters at raw as written.  Only a name of two or three characters can
// be built in.
static int core_register_at(const char* raw, size_t n) {
  int r = -1;
  if (n >= 2 && n <= 3 && one_case(raw, n)) {
    char lower[3];
    // (no built-in name holds a byte past ASCII, whatever it lowers to)
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = (unsigned char)raw[i];
      lower[i] = (char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    r = builtin_core_register(lower, n);
  }
  if (r < 0 && !register_aliases.empty()) r = alias_of_kind(std::string(raw, n), 'r');
  return r;
}

// The length of the name (letters, digits and underscores) at p.
static size_t name_length_at(const char* p) {
  const char* e = p;
  for (;; ++e) {
    unsigned char c = (unsigned char)*e;
    if (c < 128 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                : isalnum(c) != 0)
      continue;
    break;
  }
  return (size_t)(e - p);
}

int reg_lookup_core(char** text) {
  char* saved = cursor;
  cursor = *text;
  while (*cursor == ' ') ++cursor;
  size_t n = name_length_at(cursor);
  int r = core_register_at(cursor, n);
  if (r >= 0) *text = cursor + n;
  cursor = saved;
  return r;
}

namespace {

// kind: 's', 'd' or 'q'. A scalar alias stands for a register only where
// a scalar may be written (`lane` given): *lane is its index, else -1.
int vector_register(char kind, int* lane = nullptr) {
  skip_spaces();
  size_t n;
  std::string s = peek_name(&n);
  if (lane) *lane = -1;
  if (int a = alias_of_kind(peeked_raw, kind); a >= 0) {
    auto index = alias_indexes.find(peeked_raw);
    if (index != alias_indexes.end()) {
      if (!lane) return -1;
      *lane = index->second;
    }
    cursor += n;
    return a;
  }
  if (s.size() < 2 || s[0] != kind) return -1;
  for (size_t i = 1; i < s.size(); ++i)
    if (!isdigit((unsigned char)s[i])) return -1;
  if (s.size() > 3 || (s.size() == 3 && s[1] == '0')) return -1;
  int r = atoi(s.c_str() + 1);
  int limit = kind == 'q' ? 15 : 31;
  if (r > limit) return -1;
  cursor += n;
  return r;
}

int core_register() {
  skip_spaces();
  size_t n = name_length_at(cursor);
  int r = core_register_at(cursor, n);
  if (r >= 0) cursor += n;
  return r;
}

int need_core(bool allow_pc, bool thumb) {
  int r = core_register();
  if (r < 0) fail("ARM register expected");
  if (!allow_pc && r == 15) fail("r15 not allowed here");
  (void)thumb;
  return r;
}

void read_expression(expression_value* e) {
  input_pointer = cursor;
  expression(e);
  cursor = input_pointer;
}

// "#expr" (or "$expr"); hash_optional allows the bare form.
void immediate_expression(expression_value* e, bool hash_optional) {
  skip_spaces();
  if (*cursor == '#' || *cursor == '$')
    ++cursor;
  else if (!hash_optional)
    fail("immediate expression requires a # prefix");
  read_expression(e);
  if (e->op == eop_absent || e->op == eop_illegal) fail("bad expression");
}

uint32_t constant_immediate(bool hash_optional, long lo, long hi) {
  expression_value e;
  immediate_expression(&e, hash_optional);
  if (e.op != eop_constant) fail("constant expression required");
  if (e.add_number < lo || e.add_number > hi) fail("immediate value out of range");
  return (uint32_t)e.add_number;
}

int shift_kind_by_name(const std::string& s) {
  if (s == "lsl" || s == "asl") return 0;
  if (s == "lsr") return 1;
  if (s == "asr") return 2;
  if (s == "ror") return 3;
  if (s == "rrx") return 4;
  return -1;
}

// Parses ", <shift>" already past the comma: sets the operand's shift fields.
void shift_operand(arm_operand* op, bool allow_register) {
  skip_spaces();
  size_t n;
  std::string s = peek_name(&n);
  int kind = shift_kind_by_name(s);
  if (kind < 0) fail("shift expression expected");
  cursor += n;
  op->shifted = 1;
  op->shift_kind = (unsigned)kind;
  if (kind == 4) return;
  skip_spaces();
  if (allow_register && *cursor != '#' && *cursor != '$') {
    int r = core_register();
    if (r < 0) fail("shift expression expected");
    op->shift_by_register = 1;
    op->imm_is_register = 1;
    op->immediate = (uint32_t)r;
    return;
  }
  expression_value e;
  immediate_expression(&e, false);
  if (e.op != eop_constant) fail("constant expression expected");
  if (e.add_number < 0 || e.add_number > 32) fail("shift expression is too large");
  op->shift_amount = (uint32_t)e.add_number;
}

// Group relocation operators (#:pc_g0: ...): the requests of the ALU, LDR,
// LDRS and LDC forms, 0 where the form has none.
struct group_reloc_row {
  const char* name;
  int codes[4];
};
const group_reloc_row group_relocs[] = {
    {"pc_g0_nc", {OZMO_RELOC_ARM_ALU_PC_G0_NC, 0, 0, 0}},
    {"pc_g0", {OZMO_RELOC_ARM_ALU_PC_G0, OZMO_RELOC_ARM_LDR_PC_G0, OZMO_RELOC_ARM_LDRS_PC_G0, OZMO_RELOC_ARM_LDC_PC_G0}},
    {"pc_g1_nc", {OZMO_RELOC_ARM_ALU_PC_G1_NC, 0, 0, 0}},
    {"pc_g1", {OZMO_RELOC_ARM_ALU_PC_G1, OZMO_RELOC_ARM_LDR_PC_G1, OZMO_RELOC_ARM_LDRS_PC_G1, OZMO_RELOC_ARM_LDC_PC_G1}},
    {"pc_g2", {OZMO_RELOC_ARM_ALU_PC_G2, OZMO_RELOC_ARM_LDR_PC_G2, OZMO_RELOC_ARM_LDRS_PC_G2, OZMO_RELOC_ARM_LDC_PC_G2}},
    {"sb_g0_nc", {OZMO_RELOC_ARM_ALU_SB_G0_NC, 0, 0, 0}},
    {"sb_g0", {OZMO_RELOC_ARM_ALU_SB_G0, OZMO_RELOC_ARM_LDR_SB_G0, OZMO_RELOC_ARM_LDRS_SB_G0, OZMO_RELOC_ARM_LDC_SB_G0}},
    {"sb_g1_nc", {OZMO_RELOC_ARM_ALU_SB_G1_NC, 0, 0, 0}},
    {"sb_g1", {OZMO_RELOC_ARM_ALU_SB_G1, OZMO_RELOC_ARM_LDR_SB_G1, OZMO_RELOC_ARM_LDRS_SB_G1, OZMO_RELOC_ARM_LDC_SB_G1}},
    {"sb_g2", {OZMO_RELOC_ARM_ALU_SB_G2, OZMO_RELOC_ARM_LDR_SB_G2, OZMO_RELOC_ARM_LDRS_SB_G2, OZMO_RELOC_ARM_LDC_SB_G2}},
    // The bytes of an address for a Thumb-1 MOVS / ADDS immediate.
    {"lower0_7", {OZMO_RELOC_ARM_THUMB_ALU_ABS_G0_NC, 0, 0, 0}},
    {"lower8_15", {OZMO_RELOC_ARM_THUMB_ALU_ABS_G1_NC, 0, 0, 0}},
    {"upper0_7", {OZMO_RELOC_ARM_THUMB_ALU_ABS_G2_NC, 0, 0, 0}},
    {"upper8_15", {OZMO_RELOC_ARM_THUMB_ALU_ABS_G3_NC, 0, 0, 0}},
};

// At "#:name:" or ":name:": reads the operator and the expression after it
// into the relocation.  kind: 0 ALU, 1 LDR, 2 LDRS, 3 LDC.  False (cursor
// unmoved) when no operator is written here.
bool group_relocation(int kind) {
  char* p = cursor;
  if (*p == '#') ++p;
  if (*p != ':') return false;
  ++p;
  const char* name = p;
  while (isalnum((unsigned char)*p) || *p == '_') ++p;
  if (*p != ':') return false;
  size_t n = (size_t)(p - name);
  const group_reloc_row* row = nullptr;
  for (const auto& r : group_relocs)
    if (strlen(r.name) == n && strncasecmp(r.name, name, n) == 0) row = &r;
  if (!row) fail("unknown group relocation");
  if (!row->codes[kind]) fail("this group relocation is not allowed on this instruction");
  cursor = p + 1;
  read_expression(&inst.relocation.exp);
  if (inst.relocation.exp.op == eop_absent || inst.relocation.exp.op == eop_illegal) fail("bad expression");
  inst.relocation.type = row->codes[kind];
  inst.relocation.pc_relative = 0;
  return true;
}

// Shifter operand: "#imm" or "Rm{, shift}".
void shifter_operand(int index, bool group_reloc) {
  arm_operand* op = &inst.operands[index];
  skip_spaces();
  if (group_reloc && group_relocation(0)) {
    op->is_register = 0;
    return;
  }
  char* start = cursor;
  int r = core_register();
  if (r >= 0) {
    op->reg_number = (uint32_t)r;
    op->is_register = 1;
    char* before = cursor;
    if (take(',')) {
      skip_spaces();
      size_t n;
      std::string s = peek_name(&n);
      if (shift_kind_by_name(s) >= 0)
        shift_operand(op, true);
      else
        cursor = before;
    }
    return;
  }
  cursor = start;
  skip_spaces();
  if (*cursor != '#' && *cursor != '$') fail("shift expression expected");
  immediate_expression(&inst.relocation.exp, false);
  // "#imm, rot" form: an 8-bit value with an explicit even rotation.
  char* before = cursor;
  if (take(',')) {
    skip_spaces();
    if (*cursor == '#' || isdigit((unsigned char)*cursor)) {
      expression_value rot;
      immediate_expression(&rot, true);
      if (inst.relocation.exp.op != eop_constant || rot.op != eop_constant) fail("constant expression expected");
      if (inst.relocation.exp.add_number < 0 || inst.relocation.exp.add_number > 255) fail("invalid constant");
      if (rot.add_number < 0 || rot.add_number > 30 || (rot.add_number & 1)) fail("invalid rotation");
      op->immediate = (uint32_t)(inst.relocation.exp.add_number | rot.add_number << 7);
      op->present = 1;
      inst.relocation.exp.op = eop_absent;
      op->imm_is_float = 0;
      op->shifted = 1;  // explicit rotation
      op->shift_kind = 3;
      return;
    }
    cursor = before;
  }
  op->is_register = 0;
  inst.relocation.type = OZMO_RELOC_ARM_IMMEDIATE;
}

// An immediate offset of an address; "#-0" is the subtracting form of 0.
static void offset_expression(arm_operand* op) {
  const char* p = cursor + 1;
  while (*p == ' ') ++p;
  bool minus = *p == '-';
  immediate_expression(&inst.relocation.exp, false);
  inst.relocation.type = -3;
  if (minus && inst.relocation.exp.op == eop_constant && inst.relocation.exp.add_number == 0) op->negative = 1;
}

// Addressing modes: [Rn], [Rn, #off]{!}, [Rn, {-}Rm{, shift}]{!}, [Rn], #off,
// [Rn], {-}Rm{, shift}, or a label (pc-relative), or "=expr" (literal pool).
void address_operand(int index, arm_operand_kind code) {
  arm_operand* op = &inst.operands[index];
  skip_spaces();
  if (*cursor == '=') {
    ++cursor;
    read_expression(&inst.relocation.exp);
    op->reg_number = 15;
    op->is_register = 1;
    op->pre_indexed = 1;
    op->imm_is_float = 0;
    op->has_relocation = 1;  // literal pool request
    op->shift_kind = 7;
    return;
  }
  if (*cursor != '[') {
    read_expression(&inst.relocation.exp);
    if (inst.relocation.exp.op == eop_absent || inst.relocation.exp.op == eop_illegal) fail("bad expression");
    op->reg_number = 15;
    op->is_register = 1;
    op->pre_indexed = 1;
    inst.relocation.pc_relative = 1;
    inst.relocation.type = -2;  // literal reference, chosen by the encoder
    return;
  }
  ++cursor;
  int rn = core_register();
  if (rn < 0) fail("ARM register expected");
  op->reg_number = (uint32_t)rn;
  op->is_register = 1;
  skip_spaces();
  if (*cursor == ':' || *cursor == '@') {
    ++cursor;
    expression_value a;
    read_expression(&a);
    if (a.op != eop_constant) fail("alignment must be constant");
    op->imm_is_alignment = 1;
    op->immediate = (uint32_t)a.add_number << 8;
    expect(']', "']' expected");
    op->pre_indexed = 1;
    if (take('!')) op->writeback = 1;
    else if (take(',')) {
      int rm = core_register();
      if (rm < 0) fail("ARM register expected");
      op->post_indexed = 1;
      op->shift_amount = (uint32_t)rm;
      op->imm_is_register = 1;
    }
    return;
  }
  if (take(']')) {
    if (take('!')) {
      op->pre_indexed = 1;
      op->writeback = 1;
      return;
    }
    char* before = cursor;
    if (take(',')) {
      skip_spaces();
      if (*cursor == '{') {
        // [Rn], {option}: the unindexed coprocessor form.
        ++cursor;
        op->immediate = constant_immediate(true, 0, 255);
        expect('}', "'}' expected");
        return;
      }
      op->post_indexed = 1;
      if (*cursor == '#' || *cursor == '$') {
        offset_expression(op);
        return;
      }
      bool neg = false;
      if (*cursor == '-') { neg = true; ++cursor; } else if (*cursor == '+') ++cursor;
      int rm = core_register();
      if (rm < 0) fail("bad expression");
      op->negative = neg;
      op->imm_is_register = 1;
      op->immediate = (uint32_t)rm;
      if (take(',')) shift_operand(op, false);
      return;
    }
    cursor = before;
    op->pre_indexed = 1;
    inst.relocation.exp.op = eop_constant;
    inst.relocation.exp.add_number = 0;
    inst.relocation.type = -3;
    return;
  }
  expect(',', "',' expected");
  op->pre_indexed = 1;
  skip_spaces();
  if ((*cursor == '#' && cursor[1] != ':') || *cursor == '$') {
    offset_expression(op);
  } else if (code >= op_address_ldr && code <= op_address_ldc && group_relocation(int(code - op_address))) {
    // a group relocation: the linker fills the offset
  } else if (*cursor == ':' || *cursor == '#') {
    fail("group relocations are not supported here");
  } else {
    bool neg = false;
    if (*cursor == '-') { neg = true; ++cursor; } else if (*cursor == '+') ++cursor;
    int rm = core_register();
    if (rm < 0) fail("bad expression");
    op->negative = neg;
    op->imm_is_register = 1;
    op->immediate = (uint32_t)rm;
    if (take(',')) shift_operand(op, false);
  }
  expect(']', "']' expected");
  if (take('!')) op->writeback = 1;
}

// M-profile special registers for MRS and MSR.
const struct {
  const char* name;
  uint32_t value;
} m_profile_registers[] = {
    {"apsr", 0}, {"iapsr", 1}, {"eapsr", 2}, {"psr", 3}, {"xpsr", 3}, {"ipsr", 5}, {"epsr", 6}, {"iepsr", 7},
    {"msp", 8}, {"psp", 9}, {"msplim", 10}, {"psplim", 11}, {"primask", 16}, {"basepri", 17},
    {"basepri_max", 18}, {"faultmask", 19}, {"control", 20}, {"msp_ns", 0x88}, {"psp_ns", 0x89},
    {"msplim_ns", 0x8a}, {"psplim_ns", 0x8b}, {"primask_ns", 0x90}, {"basepri_ns", 0x91},
    {"faultmask_ns", 0x93}, {"control_ns", 0x94}, {"sp_ns", 0x98},
};

// Banked registers of MRS and MSR: base | index << 16, and 0x400000 for an SPSR.
struct banked_register {
  std::string name;
  uint32_t value;
};

const std::vector<banked_register>& banked_registers() {
  static const std::vector<banked_register> table = [] {
    std::vector<banked_register> t;
    auto upper = [](std::string s) {
      for (char& c : s) c = (char)toupper((unsigned char)c);
      return s;
    };
    // usr and fiq: the register part in either case.
    auto add2 = [&](const std::string& reg, const char* mode, uint32_t v) {
      t.push_back({reg + "_" + mode, v});
      t.push_back({upper(reg) + "_" + mode, v});
    };
    static const char* const low[] = {"r8", "r9", "r10", "r11", "r12"};
    for (uint32_t i = 0; i < 5; ++i) {
      add2(low[i], "usr", 0x200 | i << 16);
      add2(low[i], "fiq", 0x200 | (i + 8) << 16);
    }
    add2("sp", "usr", 0x200 | 5 << 16);
    add2("lr", "usr", 0x200 | 6 << 16);
    add2("sp", "fiq", 0x200 | 13 << 16);
    add2("lr", "fiq", 0x200 | 14 << 16);
    add2("spsr", "fiq", 0x200 | 14 << 16 | 0x400000);
    // irq, svc, abt, und, mon: both parts in either case.
    static const struct { const char* mode; uint32_t lr; } modes[] = {
        {"irq", 0}, {"svc", 2}, {"abt", 4}, {"und", 6}, {"mon", 12}};
    for (const auto& m : modes)
      for (const auto& r : {std::pair<const char*, uint32_t>{"lr", m.lr}, {"sp", m.lr + 1}, {"spsr", m.lr}}) {
        uint32_t v = 0x300 | r.second << 16 | (std::string(r.first) == "spsr" ? 0x400000u : 0);
        for (const std::string& reg : {std::string(r.first), upper(r.first)})
          for (const std::string& mode : {std::string(m.mode), upper(m.mode)}) t.push_back({reg + "_" + mode, v});
      }
    add2("elr", "hyp", 0x300 | 14 << 16);
    add2("sp", "hyp", 0x300 | 15 << 16);
    add2("spsr", "hyp", 0x300 | 14 << 16 | 0x400000);
    return t;
  }();
  return table;
}

// The name of a PSR written here, followed by '_' or by no letter or digit.
bool psr_word(const char* word) {
  size_t n = strlen(word);
  return strncasecmp(cursor, word, n) == 0 && !isalnum((unsigned char)cursor[n]);
}

// The PSR operand of MSR (destination) or MRS: `immediate` holds the field
// mask in bits 16-19, the SPSR bit 22 and an M-profile register number in
// the low bits.
void psr_operand(arm_operand* op, bool destination) {
  skip_spaces();
  {
    size_t n;
    peek_name(&n);
    for (const auto& b : banked_registers())
      if (b.name == peeked_raw) {
        if (!(cpu_features.core_low & FEAT_VIRT)) fail("Banked registers are not available with this architecture.");
        cursor += n;
        op->is_register = 1;
        op->reg_number = b.value;
        op->immediate = b.value;
        return;
      }
  }
  uint32_t value = 0;
  bool apsr = false;
  if (psr_word("spsr") || psr_word("cpsr")) {
    if (arm_m_profile()) fail("selected processor does not support requested special purpose register");
    if (tolower((unsigned char)*cursor) == 's') value = 1u << 22;
    cursor += 4;
  } else if (psr_word("apsr")) {
    apsr = true;
    cursor += 4;
  } else if (arm_m_profile()) {
    const char* p = cursor;
    bool up_to_r = strncasecmp(p, "iapsr", 5) == 0 || strncasecmp(p, "eapsr", 5) == 0 ||
                   strncasecmp(p, "xpsr", 4) == 0 || strncasecmp(p, "psr", 3) == 0;
    if (up_to_r) {
      while (tolower((unsigned char)*p) != 'r') ++p;
      ++p;
    } else {
      while (isalnum((unsigned char)*p) || *p == '_') ++p;
    }
    size_t n = (size_t)(p - cursor);
    const auto* row = std::find_if(std::begin(m_profile_registers), std::end(m_profile_registers),
                                   [&](const auto& r) { return strlen(r.name) == n && strncasecmp(r.name, cursor, n) == 0; });
    if (row == std::end(m_profile_registers)) fail("syntax error");
    cursor += n;
    if (row->value > 3) {
      op->immediate = row->value | (destination ? 0x80000u : 0);
      return;
    }
    apsr = true;
    value = row->value;
  } else {
    fail("selected processor does not support requested special purpose register");
  }
  if (*cursor == '_') {
    ++cursor;
    if (apsr) {
      unsigned seen = 0;  // n z c v q g
      for (; isalpha((unsigned char)*cursor); ++cursor) {
        const char* at = strchr("nzcvqg", tolower((unsigned char)*cursor));
        if (!at) fail("unexpected bit specified after APSR");
        unsigned bit = 1u << (at - "nzcvqg");
        if (seen & bit) fail("bad bitmask specified after APSR");
        seen |= bit;
      }
      if ((seen & 0x1f) && (seen & 0x1f) != 0x1f) fail("bad bitmask specified after APSR");
      if (!seen) fail("bad bitmask specified after APSR");
      if (seen & 0x1f) value |= 0x80000;
      if (seen & 0x20) {
        if (!(cpu_features.core_low & FEAT_DSP_THUMB)) fail("selected processor does not support DSP extension");
        value |= 0x40000;
      }
    } else {
      const char* p = cursor;
      while (isalnum((unsigned char)*p)) ++p;
      std::string f(static_cast<const char*>(cursor), p);
      for (char& c : f) c = (char)tolower((unsigned char)c);
      uint32_t fields = 0;
      if (f == "all") fields = 0x90000;
      else if (f == "flg") fields = 0x80000;
      else if (f == "ctl") fields = 0x10000;
      else if (f.empty() || f.size() > 4) fail("flag for {c}psr instruction expected");
      else
        for (char c : f) {
          const char* at = strchr("cxsf", c);
          if (!at || (fields & (0x10000u << (at - "cxsf")))) fail("flag for {c}psr instruction expected");
          fields |= 0x10000u << (at - "cxsf");
        }
      value |= fields;
      cursor = const_cast<char*>(p);
    }
  } else if (isalnum((unsigned char)*cursor)) {
    fail("flag for {c}psr instruction expected");
  } else if (apsr && destination) {
    value |= 0x80000;
    report_remark("writing to APSR without specifying a bitmask is deprecated");
  } else if (!arm_m_profile()) {
    value |= 0x90000;
  }
  op->immediate = value;
}

// {r0, r4-r7, lr}{^}
void core_register_list(int index) {
  arm_operand* op = &inst.operands[index];
  expect('{', "expected register list");
  uint32_t mask = 0;
  do {
    int a = need_core(true, false);
    int b = a;
    if (take('-')) b = need_core(true, false);
    if (b < a) fail("bad range in register list");
    for (int r = a; r <= b; ++r) {
      if (mask & (1u << r)) report_remark("Warning: duplicated register (r%d) in register list", r);
      mask |= 1u << r;
    }
  } while (take(','));
  expect('}', "missing `}'");
  if (take('^')) op->writeback = 1;
  op->immediate = mask;
  op->is_register = 0;
}

// {s0-s3} / {d8, d9}: first register and count.
void vfp_register_list(int index, int kinds) {
  arm_operand* op = &inst.operands[index];
  expect('{', "expected register list");
  skip_spaces();
  char kind = (char)tolower((unsigned char)*cursor);
  if (!((kind == 's' && (kinds & 1)) || (kind == 'd' && (kinds & 2)))) fail("VFP single or double precision register list expected");
  int first = -1, last = -1;
  do {
    int a = vector_register(kind);
    if (a < 0) fail(kind == 's' ? "VFP single precision register expected" : "VFP/Neon double precision register expected");
    int b = a;
    if (take('-')) {
      b = vector_register(kind);
      if (b < a) fail("bad range in register list");
    }
    if (kind == 'd' && b > 15 && !(cpu_features.coprocessor & COP_VFP_D32)) fail("register out of range in list");
    if (first < 0) first = a;
    else if (a != last + 1) fail("non-contiguous register range");
    last = b;
  } while (take(','));
  expect('}', "missing `}'");
  op->reg_number = (uint32_t)first;
  op->immediate = (uint32_t)(last - first + 1);
  op->is_single = kind == 's';
  op->is_vector = 1;
}

// A VFP/Neon register of the kinds allowed ('s', 'd', 'q' in the mask).
bool vector_operand(int index, bool s, bool d, bool q) {
  arm_operand* op = &inst.operands[index];
  skip_spaces();
  char k = (char)tolower((unsigned char)*cursor);
  std::string alias_name;
  {
    size_t n;
    peek_name(&n);
    auto it = register_aliases.find(peeked_raw);
    if (it != register_aliases.end() && it->second.first != 'r') {
      k = it->second.first;
      alias_name = peeked_raw;
    }
  }
  if ((k == 's' && s) || (k == 'd' && d) || (k == 'q' && q)) {
    char* saved = cursor;
    int alias_lane;
    int r = vector_register(k, &alias_lane);
    if (r >= 0) {
      op->reg_number = (uint32_t)r;
      op->is_register = 1;
      op->is_vector = 1;
      op->is_single = k == 's';
      op->is_quad = k == 'q';
      if (auto t = alias_types.find(alias_name); t != alias_types.end()) {
        op->element_type.kind = t->second.first;
        op->element_type.size = t->second.second;
      }
      if (*cursor == '.') {
        // A type on the register itself: vadd q0.f32, q1.f32, q2.f32.
        if (op->element_type.kind) fail("can't redefine type for operand");
        arm_vector_type t{};
        const char* error;
        if (!read_neon_type_suffix(&cursor, &t, 2, &error) || t.count == 0) fail(error ? error : "vector type expected");
        if (t.count > 1) fail("only one type should be specified for operand");
        op->element_type.kind = t.element[0].kind;
        op->element_type.size = t.element[0].size;
      }
      if (k != 'd' && (alias_lane >= 0 || *cursor == '[')) fail("only D registers may be indexed");
      if (alias_lane >= 0) {
        // A scalar alias: x .dn d1[2].
        if (*cursor == '[') fail("can't change index for operand");
        if (alias_lane > 7) fail("scalar index out of range");
        op->is_scalar = 1;
        op->reg_number = (uint32_t)(r * 16 + alias_lane);
      } else if (k == 'd' && *cursor == '[') {
        ++cursor;
        expression_value e;
        read_expression(&e);
        if (e.op != eop_constant || e.add_number < 0 || e.add_number > 7) fail("scalar index out of range");
        expect(']', "']' expected");
        op->is_scalar = 1;
        op->reg_number = (uint32_t)(r * 16 + e.add_number);
      }
      return true;
    }
    cursor = saved;
  }
  return false;
}

// Immediate of a VFP or Neon move: an integer or a floating-point number.
void vector_immediate(int index) {
  arm_operand* op = &inst.operands[index];
  skip_spaces();
  if (*cursor == '#' || *cursor == '$') ++cursor;
  skip_spaces();
  char* p = cursor;
  bool looks_float = false;
  for (char* q = p; *q && *q != ',' && *q != ' '; ++q)
    if (*q == '.' || ((*q == 'e' || *q == 'E') && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))) looks_float = true;
  if (looks_float) {
    char* end;
    double v = strtod(p, &end);
    if (end == p) fail("bad floating-point constant");
    cursor = end;
    float f = (float)v;
    uint32_t bits;
    memcpy(&bits, &f, 4);
    uint64_t dbits;
    memcpy(&dbits, &v, 8);
    op->immediate = bits;
    op->reg_number = (uint32_t)(dbits >> 32);
    op->imm_is_float = 1;
    op->present = 1;
    return;
  }
  expression_value e;
  read_expression(&e);
  uint64_t v = 0;
  if (e.op == eop_big && e.add_number > 0 && e.add_number <= 4) {
    // A value wider than a constant (up to 64 bits): its 16-bit digits.
    v = 0;
    for (long i = e.add_number - 1; i >= 0; --i) v = v << 16 | bignum_digits[i];
  } else if (e.op == eop_constant) {
    v = (uint64_t)(int64_t)e.add_number;
  } else {
    fail("constant expression required");
  }
  op->immediate = (uint32_t)v;
  op->reg_number = (uint32_t)(v >> 32);
  op->reg_imm_pair = 1;
}

// A register named by a prefix and a number (f0-f7, mvf0-mvf15, wr0-wr15 ...):
// the number, or -1 when the word is not one.
int numbered_register(const std::string& w, const char* prefix, int limit) {
  size_t n = strlen(prefix);
  if (w.size() <= n || w.size() > n + 2 || w.compare(0, n, prefix) != 0) return -1;
  for (size_t i = n; i < w.size(); ++i)
    if (!isdigit((unsigned char)w[i])) return -1;
  if (w.size() == n + 2 && w[n] == '0') return -1;
  int r = atoi(w.c_str() + n);
  return r <= limit ? r : -1;
}

// Coprocessor-family registers: FPA, Maverick, iWMMXt and the XScale
// accumulator.  Returns the register number or -1 (the cursor unmoved).
int family_register(arm_operand_kind code) {
  skip_spaces();
  size_t n;
  std::string w = peek_name(&n);
  int r = -1;
  switch (code) {
    case op_fpa: r = numbered_register(w, "f", 7); break;
    case op_mav_f: r = numbered_register(w, "mvf", 15); break;
    case op_mav_d: r = numbered_register(w, "mvd", 15); break;
    case op_mav_fx: r = numbered_register(w, "mvfx", 15); break;
    case op_mav_dx: r = numbered_register(w, "mvdx", 15); break;
    case op_mav_ax: r = numbered_register(w, "mvax", 3); break;
    case op_mav_dspsc: r = w == "dspsc" ? 0 : -1; break;
    case op_wmmx_r: r = numbered_register(w, "wr", 15); break;
    case op_wmmx_c: {
      static const char* const names[] = {"wcid", "wcon", "wcssf", "wcasf"};
      for (int i = 0; i < 4; ++i)
        if (w == names[i]) r = i;
      if (r < 0) r = numbered_register(w, "wc", 15);
      if (r < 0 && (r = numbered_register(w, "wcgr", 3)) >= 0) r += 8;
      break;
    }
    case op_wmmx_g: r = numbered_register(w, "wcgr", 3); break;
    case op_xsc_acc: r = w == "acc0" ? 0 : -1; break;
    default: break;
  }
  if (r >= 0) cursor += n;
  return r;
}

const char* family_register_expected(arm_operand_kind code) {
  switch (code) {
    case op_fpa: return "FPA register expected";
    case op_mav_f: return "Maverick MVF register expected";
    case op_mav_d: return "Maverick MVD register expected";
    case op_mav_fx: return "Maverick MVFX register expected";
    case op_mav_dx: return "Maverick MVDX register expected";
    case op_mav_ax: return "Maverick MVAX register expected";
    case op_mav_dspsc: return "Maverick DSPSC register expected";
    case op_wmmx_r: return "iWMMXt data register expected";
    case op_wmmx_c: return "iWMMXt control register expected";
    case op_wmmx_g: return "iWMMXt scalar register expected";
    default: return "XScale accumulator register expected";
  }
}

// The eight FPA constants, by the index that goes into bits 0-2.
int fpa_immediate() {
  skip_spaces();
  if (*cursor == '#' || *cursor == '$') ++cursor;
  skip_spaces();
  char* end;
  double v = strtod(cursor, &end);
  if (end == cursor) return -1;
  static const double values[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 0.5, 10.0};
  for (int i = 0; i < 8; ++i)
    if (v == values[i]) {
      cursor = end;
      return i;
    }
  return -1;
}

void parse_one(int index, arm_operand_kind code, bool thumb) {
  arm_operand* op = &inst.operands[index];
  skip_spaces();
  switch (code) {
    case op_reg: case opt_reg:
      op->reg_number = (uint32_t)need_core(true, thumb);
      op->is_register = 1;
      break;
    case op_reg_npc: case op_reg_npc_nsp: case opt_reg_npc: case opt_reg_npc_nsp:
      op->reg_number = (uint32_t)need_core(false, thumb);
      op->is_register = 1;
      break;
    case op_reg_or_zero: {
      skip_spaces();
      if (*cursor == '#') {
        op->immediate = constant_immediate(false, 0, 0);
        op->reg_number = 15;
        break;
      }
      op->reg_number = (uint32_t)need_core(false, thumb);
      op->is_register = 1;
      break;
    }
    case op_reg_bracket:
      expect('[', "'[' expected");
      op->reg_number = (uint32_t)need_core(false, thumb);
      op->is_register = 1;
      expect(']', "']' expected");
      break;
    case op_reg_bang: case op_reg_bang_npc: case opt_reg_bang_npc:
      op->reg_number = (uint32_t)need_core(code == op_reg_bang, thumb);
      op->is_register = 1;
      if (take('!')) op->writeback = 1;
      break;
    case op_coproc: case op_coproc_reg: {
      // p0-p15 / c0-c15 (a bare number is also taken for the coprocessor)
      size_t n;
      std::string w = peek_name(&n);
      char want = code == op_coproc ? 'p' : 'c';
      int r = -1;
      if (w.size() >= 2 && w.size() <= 3 && w[0] == want && isdigit((unsigned char)w[1]) &&
          (w.size() == 2 || isdigit((unsigned char)w[2])))
        r = atoi(w.c_str() + 1);
      else if (code == op_coproc && !w.empty() && isdigit((unsigned char)w[0]) && w.size() <= 2)
        r = atoi(w.c_str());
      if (r < 0 || r > 15) fail(code == op_coproc ? "co-processor number expected" : "co-processor register expected");
      cursor += n;
      op->reg_number = (uint32_t)r;
      op->is_register = 1;
      break;
    }
    case op_fpa: case op_mav_f: case op_mav_d: case op_mav_fx: case op_mav_dx: case op_mav_ax: case op_mav_dspsc:
    case op_wmmx_r: case op_wmmx_c: case op_wmmx_g: case op_xsc_acc: {
      int r = family_register(code);
      if (r < 0) fail(family_register_expected(code));
      op->reg_number = (uint32_t)r;
      op->is_register = 1;
      break;
    }
    case op_fpa_or_imm: {
      int r = family_register(op_fpa);
      if (r >= 0) {
        op->reg_number = (uint32_t)r;
        op->is_register = 1;
        break;
      }
      skip_spaces();
      if (*cursor != '#' && *cursor != '$') fail("bad arguments to instruction");
      r = fpa_immediate();
      if (r < 0) fail("invalid FPA immediate expression");
      op->immediate = (uint32_t)r | 8;
      break;
    }
    case op_wmmx_r_or_imm0_32: {
      int r = family_register(op_wmmx_r);
      if (r >= 0) {
        op->reg_number = (uint32_t)r;
        op->is_register = 1;
        break;
      }
      op->immediate = constant_immediate(false, 0, 32);
      break;
    }
    case op_wmmx_r_or_c: case op_wmmx_c_or_g: {
      int r = family_register(code == op_wmmx_r_or_c ? op_wmmx_r : op_wmmx_c);
      if (r >= 0) {
        op->reg_number = (uint32_t)r;
        op->is_register = 1;
        op->is_vector = code == op_wmmx_r_or_c;  // a data register, not a control one
        break;
      }
      r = family_register(code == op_wmmx_r_or_c ? op_wmmx_c : op_wmmx_g);
      if (r < 0)
        fail(code == op_wmmx_r_or_c ? "iWMMXt data or control register expected" : "iWMMXt control register expected");
      op->reg_number = (uint32_t)(code == op_wmmx_c_or_g ? r + 8 : r);
      op->is_register = 1;
      break;
    }
    case op_vfp_s:
      if (!vector_operand(index, true, false, false)) fail("VFP single precision register expected");
      break;
    case op_vfp_d: case op_neon_d: case opt_neon_d:
      if (!vector_operand(index, false, true, false) || op->is_scalar) fail("VFP/Neon double precision register expected");
      break;
    case op_neon_q: case opt_neon_q:
      if (!vector_operand(index, false, false, true)) fail("Neon quad precision register expected");
      break;
    case op_vfp_sd:
      if (!vector_operand(index, true, true, false) || op->is_scalar) fail("VFP single or double precision register expected");
      break;
    case op_neon_dq: case opt_neon_dq:
      if (!vector_operand(index, false, true, true) || op->is_scalar) fail("Neon double or quad precision register expected");
      break;
    case op_vfp_sdq: case opt_vfp_sdq:
      if (!vector_operand(index, true, true, true) || op->is_scalar) fail("VFP single, double or Neon quad precision register expected");
      break;
    case op_neon_scalar:
      if (!vector_operand(index, false, true, false) || !op->is_scalar) fail("scalar must have an index");
      break;
    case op_vfp_sdq_or_scalar:  // VFP single/double, Neon quad or a scalar
      if (!vector_operand(index, true, true, true)) fail("VFP single, double or Neon quad precision register expected");
      break;
    case op_neon_dq_or_scalar:  // Neon double/quad or a scalar
      if (!vector_operand(index, false, true, true)) fail("Neon double or quad precision register expected");
      break;
    case op_neon_d_or_scalar:  // Neon double or a scalar
      if (!vector_operand(index, false, true, false)) fail("VFP/Neon double precision register expected");
      break;
    case op_neon_dq_or_zero:  // Neon double/quad or the immediate 0
      if (vector_operand(index, false, true, true) && !op->is_scalar) break;
      if (op->is_scalar) fail("Neon double or quad precision register expected");
      op->is_register = op->is_vector = op->is_quad = 0;
      {
        skip_spaces();
        if (*cursor == '#' || *cursor == '$') ++cursor;
        char* end;
        double v = strtod(cursor, &end);
        if (end == cursor || v != 0.0) fail("immediate zero expected");
        cursor = end;
      }
      op->immediate = 0;
      break;
    case op_neon_table_list: {  // {Dd, Dd+1 ...} or {Dd-Dn} for table lookups: first register, count
      expect('{', "expected register list");
      int first = -1, last = -1;
      do {
        skip_spaces();
        int a = vector_register('d');
        if (a < 0) fail("VFP/Neon double precision register expected");
        int b = a;
        if (take('-')) {
          b = vector_register('d');
          if (b < a) fail("bad range in register list");
        }
        if (first < 0) first = a;
        else if (a != last + 1) fail("non-contiguous register range");
        last = b;
      } while (take(','));
      expect('}', "missing `}'");
      op->reg_number = (uint32_t)first;
      op->immediate = (uint32_t)(last - first + 1);
      op->is_vector = 1;
      break;
    }
    case op_vfp_sys: {
      size_t n;
      std::string s = peek_name(&n);
      static const struct { const char* name; int number; } sysregs[] = {
          {"fpsid", 0}, {"fpscr", 1}, {"mvfr2", 5}, {"mvfr1", 6}, {"mvfr0", 7}, {"fpexc", 8}, {"fpinst", 9}, {"fpinst2", 10}};
      bool found = false;
      for (const auto& r : sysregs)
        if (s == r.name) {
          op->reg_number = (uint32_t)r.number;
          found = true;
        }
      if (!found) fail("VFP system register expected");
      cursor += n;
      op->is_register = 1;
      break;
    }
    case op_reg_list: core_register_list(index); break;
    case op_vfp_s_list: vfp_register_list(index, 1); break;
    case op_vfp_d_list: vfp_register_list(index, 2); break;
    case op_vfp_sd_list: vfp_register_list(index, 3); break;
    case op_neon_el_list: {
      // {Dd, Dd+1 ...} / {Dd-Dn} / {Dd[], ...} / {Dd[x], ...}: first register,
      // count in the low byte, lane (15 all lanes, 14 none) in bits 8-11.
      expect('{', "expected register list");
      int first = -1, count = 0, lane = 14, stride = 0, last = -1;
      do {
        skip_spaces();
        int alias_lane;
        int a = vector_register('d', &alias_lane);
        if (a < 0) {
          int q = vector_register('q');
          if (q < 0) fail("Neon double or quad precision register expected");
          a = q * 2;
          if (first < 0) first = a;
          else if (a != last + (stride ? stride : 1)) fail("non-contiguous register range");
          last = a + 1;
          count += 2;
          continue;
        }
        // [] (all lanes), [x] or nothing after each register of a range.
        auto read_lane = []() {
          if (!take('[')) return 14;
          if (take(']')) return 15;
          expression_value e;
          read_expression(&e);
          if (e.op != eop_constant || e.add_number < 0 || e.add_number > 7) fail("bad lane");
          expect(']', "']' expected");
          return (int)e.add_number;
        };
        // A scalar alias brings its lane: {x}, after x .dn d1[2].
        auto lane_of = [&read_lane](int given) {
          if (given < 0) return read_lane();
          if (*cursor == '[') fail("can't change index for operand");
          if (given > 7) fail("bad lane");
          return given;
        };
        int this_lane = lane_of(alias_lane);
        int b = a;
        if (take('-')) {
          skip_spaces();
          b = vector_register('d', &alias_lane);
          if (b < a) fail("bad range in register list");
          if (lane_of(alias_lane) != this_lane) fail("mismatched element/structure types in list");
        }
        if (first < 0) {
          first = a;
          lane = this_lane;
        } else {
          if (this_lane != lane) fail("mismatched element/structure types in list");
          int step = a - last;
          if (!stride) stride = step;
          if (step != stride || (stride != 1 && stride != 2)) fail("non-contiguous register range");
        }
        last = b;
        count += b - a + 1;
      } while (take(','));
      expect('}', "missing `}'");
      op->reg_number = (uint32_t)first;
      op->immediate = (uint32_t)count | (uint32_t)lane << 8 | (uint32_t)(stride == 2 ? 1 : 0) << 12;
      op->is_vector = 1;
      break;
    }
    case op_vfp_sd_or_zero: case op_vfp_sd_or_fzero:
      if (vector_operand(index, true, true, false)) break;
      {
        skip_spaces();
        if (*cursor == '#' || *cursor == '$') ++cursor;
        char* end;
        double v = strtod(cursor, &end);
        if (end == cursor || v != 0.0) fail("VFP single or double precision register expected");
        cursor = end;
        op->is_register = 0;
        op->immediate = 0;
      }
      break;
    case op_reg_or_scalar:
      if (vector_operand(index, false, true, false) && op->is_scalar) break;
      op->is_vector = op->is_scalar = 0;
      op->reg_number = (uint32_t)need_core(true, thumb);
      op->is_register = 1;
      break;
    case op_vmov_list: case op_neon_dq_or_imm:
      for (int k = index; k < 6; ++k) {
        arm_operand* item = &inst.operands[k];
        if (vector_operand(k, true, true, true)) {
          if (code == op_neon_dq_or_imm && item->is_scalar) fail("Neon double or quad precision register expected");
        } else if (code == op_neon_dq_or_imm) {
          // A Neon register or an immediate, never a core register.
          if (core_register() >= 0) fail("Neon double or quad precision register expected");
          vector_immediate(k);
        } else {
          int r = core_register();
          if (r >= 0) {
            item->reg_number = (uint32_t)r;
            item->is_register = 1;
          } else {
            vector_immediate(k);
          }
        }
        item->present = 1;
        if (code == op_neon_dq_or_imm || !take(',')) break;
      }
      break;
    case op_neon_dq_or_imm0_63:
      if (vector_operand(index, false, true, true) && !op->is_scalar) break;
      op->is_register = op->is_vector = op->is_quad = 0;
      op->immediate = constant_immediate(false, 0, 63);
      break;
    case op_imm0_7: op->immediate = constant_immediate(true, 0, 7); break;
    case opt_num0_7: op->immediate = constant_immediate(true, 0, 7); break;
    case op_imm0_15: op->immediate = constant_immediate(true, 0, 15); break;
    case op_imm1_16: op->immediate = constant_immediate(false, 1, 16); break;
    case op_imm0_16: op->immediate = constant_immediate(false, 0, 16); break;
    case op_imm0_31: op->immediate = constant_immediate(false, 0, 31); break;
    case op_imm1_32: op->immediate = constant_immediate(false, 1, 32); break;
    case op_imm0_32: op->immediate = constant_immediate(false, 0, 32); break;
    case op_imm0_63: op->immediate = constant_immediate(false, 0, 63); break;
    case op_imm0_255: op->immediate = constant_immediate(false, 0, 255); break;
    case op_imm0_31_bang: op->immediate = constant_immediate(true, 0, 31); take('!'); break;
    case op_imm_m64_63: op->immediate = constant_immediate(false, -64, 63); break;
    case op_imm1_64: op->immediate = constant_immediate(false, 1, 64); break;
    case op_imm0_64: op->immediate = constant_immediate(false, 0, 64); break;
    case op_num1_4: op->immediate = constant_immediate(true, 1, 4); break;
    case op_num0_7: op->immediate = constant_immediate(true, 0, 7); break;
    case op_num0_15: op->immediate = constant_immediate(true, 0, 15); break;
    case op_num0_31: case opt_num0_31: op->immediate = constant_immediate(true, 0, 31); break;
    case opt_num1_32: op->immediate = constant_immediate(true, 1, 32); break;
    case opt_num0_65535: op->immediate = constant_immediate(true, 0, 65535); break;
    case opt_hint: {  // {n}: a hint number 0-255
      expect('{', "bad arguments to instruction");
      expression_value e;
      read_expression(&e);
      if (e.op != eop_constant || e.add_number < 0 || e.add_number > 255) fail("bad arguments to instruction");
      expect('}', "bad arguments to instruction");
      op->immediate = (uint32_t)e.add_number;
      break;
    }
    case op_shifter: shifter_operand(index, false); break;
    case op_shifter_group: shifter_operand(index, true); break;
    case op_address: case op_address_ldr: case op_address_ldrs: case op_address_ldc: case op_table_branch:
      address_operand(index, code);
      break;
    case op_expr: read_expression(&inst.relocation.exp); break;
    case op_num_expr: immediate_expression(&inst.relocation.exp, true); break;
    case op_branch: case op_reg_or_branch: {
      if (code == op_reg_or_branch) {
        int r = core_register();
        if (r >= 0) {
          op->reg_number = (uint32_t)r;
          op->is_register = 1;
          break;
        }
      }
      read_expression(&inst.relocation.exp);
      if (inst.relocation.exp.op == eop_absent) fail("bad expression");
      skip_spaces();
      if (strncasecmp(cursor, "(plt)", 5) == 0) {
        cursor += 5;
        // Under EABI 4 and later "(plt)" asks for nothing: the branch keeps
        // its own call or jump relocation.
        if (!arm_eabi_v4_or_later()) {
          op->has_relocation = 1;
          op->immediate = OZMO_RELOC_ARM_PLT32;
        }
      }
      break;
    }
    case op_half16: {
      skip_spaces();
      if (*cursor == '#') ++cursor;
      skip_spaces();
      if (strncasecmp(cursor, ":lower16:", 9) == 0) {
        cursor += 9;
        op->immediate = 1;
      } else if (strncasecmp(cursor, ":upper16:", 9) == 0) {
        cursor += 9;
        op->immediate = 2;
      }
      read_expression(&inst.relocation.exp);
      if (inst.relocation.exp.op == eop_absent) fail("bad expression");
      if (op->immediate == 0 && inst.relocation.exp.op == eop_constant &&
          (inst.relocation.exp.add_number < 0 || inst.relocation.exp.add_number > 0xffff))
        fail("immediate value out of range");
      if (op->immediate == 0 && inst.relocation.exp.op != eop_constant) fail(":lower16: or :upper16: required");
      break;
    }
    case op_cps_flags: {
      size_t n;
      std::string s = peek_name(&n);
      uint32_t flags = 0;
      for (char c : s) {
        if (c == 'a') flags |= 4;
        else if (c == 'i') flags |= 2;
        else if (c == 'f') flags |= 1;
        else fail("unrecognized CPS flag");
      }
      if (!flags) fail("missing CPS flags");
      cursor += n;
      op->immediate = flags;
      break;
    }
    case op_endian:
      if (word_here("be")) op->immediate = 1;
      else if (word_here("le")) op->immediate = 0;
      else fail("valid endian specifiers are be or le");
      cursor += 2;
      break;
    case op_psr_dest: case op_psr_src:
      psr_operand(op, code == op_psr_dest);
      break;
    case op_it_cond: {
      size_t n;
      std::string s = peek_name(&n);
      int c = s.size() == 2 ? parse_condition_letters(s.c_str()) : -1;
      if (c < 0) fail("condition required");
      cursor += n;
      op->immediate = (uint32_t)c;
      break;
    }
    case op_reg_or_apsr:
      if (word_here("apsr_nzcv")) {
        cursor += 9;
        op->reg_number = 15;
        op->is_vector = 1;
        break;
      }
      op->reg_number = (uint32_t)need_core(true, thumb);
      op->is_register = 1;
      break;
    case op_reg_or_num_expr: {
      int r = core_register();
      if (r >= 0) {
        op->reg_number = (uint32_t)r;
        op->is_register = 1;
        break;
      }
      immediate_expression(&inst.relocation.exp, true);
      break;
    }
    case opt_lsl: case opt_asr: case opt_lsl_or_asr: {
      size_t n;
      std::string s = peek_name(&n);
      int k = shift_kind_by_name(s);
      if (k < 0 || (code == opt_lsl && k != 0) || (code == opt_asr && k != 2) ||
          (code == opt_lsl_or_asr && k != 0 && k != 2))
        fail("shift expression expected");
      shift_operand(op, false);
      break;
    }
    case opt_ror: {
      if (!word_here("ror")) fail("missing rotation field after comma");
      cursor += 3;
      uint32_t v = constant_immediate(false, 0, 24);
      if (v % 8) fail("rotation can only be 0, 8, 16, or 24");
      op->immediate = v / 8;
      break;
    }
    case opt_barrier: {
      size_t n;
      std::string s = peek_name(&n);
      // The load-only options are ARMv8's; isb takes sy alone.
      static const struct { const char* name; uint32_t value; bool v8; } options[] = {
          {"sy", 15, false}, {"st", 14, false}, {"ld", 13, true}, {"ish", 11, false}, {"ishst", 10, false},
          {"ishld", 9, true}, {"nsh", 7, false}, {"nshst", 6, false}, {"nshld", 5, true}, {"osh", 3, false},
          {"oshst", 2, false}, {"oshld", 1, true}, {"un", 7, false}, {"unst", 6, false}, {"sh", 11, false},
          {"shst", 10, false}};
      if (n && isalpha((unsigned char)*cursor)) {
        const auto* o = std::find_if(std::begin(options), std::end(options), [&](const auto& x) { return s == x.name; });
        bool isb = strcmp(current_row->mnemonic, "isb") == 0;
        if (o == std::end(options) || (o->v8 && !(cpu_features.core_low & FEAT_V8)) || (isb && o->value != 15))
          fail("invalid barrier type");
        cursor += n;
        op->immediate = o->value;
        op->present = 1;
        return;
      }
      op->immediate = constant_immediate(false, 0, 15);
      break;
    }
    default: fail("internal: unsupported operand code"); break;
  }
  op->present = 1;
}

// Types written on the registers instead of the mnemonic become the
// instruction's types: one type when the operands agree, the destination's
// and the source's for a conversion, else the last typed operand's (the
// source that decides the encoding).
void types_from_operands() {
  int typed = 0, last = -1;
  bool agree = true;
  for (int i = 0; i < 6; ++i) {
    const arm_operand& o = inst.operands[i];
    if (!o.present || !o.element_type.kind) continue;
    if (last >= 0 && (o.element_type.kind != inst.operands[last].element_type.kind ||
                      o.element_type.size != inst.operands[last].element_type.size))
      agree = false;
    ++typed;
    last = i;
  }
  if (!typed) return;
  if (inst.vector_type.count) fail("types specified in both the mnemonic and operands");
  auto put = [](int i) {
    auto& e = inst.vector_type.element[inst.vector_type.count++];
    e.kind = inst.operands[i].element_type.kind;
    e.size = inst.operands[i].element_type.size;
  };
  bool conversion = strncmp(current_row->mnemonic, "vcvt", 4) == 0;
  if (conversion && inst.operands[0].element_type.kind && inst.operands[1].element_type.kind) {
    put(0);
    put(1);
  } else if (agree || !conversion) {
    put(last);
  } else {
    fail("operand types can't be inferred");
  }
}

bool at_end() {
  skip_spaces();
  return *cursor == 0;
}

bool parse_from(int index, const uint32_t* codes, bool thumb) {
  arm_operand_kind code = kind_in_state(codes[index], thumb);
  if (code == op_none) {
    if (!at_end()) fail("garbage following instruction");
    return true;
  }
  bool optional = code >= first_optional;
  if (!optional) {
    // Nothing to fall back to: a failure goes straight to the caller.
    if (index > 0) expect(',', "syntax error");
    parse_one(index, code, thumb);
    return parse_from(index + 1, codes, thumb);
  }
  char* start = cursor;
  arm_instruction saved = inst;
  // An optional operand left out at the end of the line is the common
  // case (clang's output has many): the rest is parsed without it at
  // once, throwing nothing.  The first throw of a process costs the
  // sorting of every frame description of the program.
  bool absent = index > 0 && at_end();
  if (!absent) {
    try {
      if (index > 0) expect(',', "syntax error");
      parse_one(index, code, thumb);
      return parse_from(index + 1, codes, thumb);
    } catch (parse_error&) {
    }
  }
  const char* first_failure = failure;
  cursor = start;
  inst = saved;
  inst.operands[index] = arm_operand{};
  try {
    return parse_from(index + 1, codes, thumb);
  } catch (parse_error&) {
    failure = first_failure ? first_failure : failure;
    throw;
  }
}

}  // namespace

// A built-in vector register name in lower case (s0-s31, d0-d31, q0-q15):
// its number, with its kind.
static int builtin_vector_register(const std::string& s, char* kind) {
  if (s.size() < 2 || s.size() > 3 || (s[0] != 's' && s[0] != 'd' && s[0] != 'q')) return -1;
  for (size_t i = 1; i < s.size(); ++i)
    if (!isdigit((unsigned char)s[i])) return -1;
  if (s.size() == 3 && s[1] == '0') return -1;
  int r = atoi(s.c_str() + 1);
  if (r > (s[0] == 'q' ? 15 : 31)) return -1;
  *kind = s[0];
  return r;
}

static std::string lower_case(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

static bool builtin_register_name(const std::string& name) {
  char k;
  std::string l = lower_case(name);
  return one_case(name) && (builtin_core_register(l) >= 0 || builtin_vector_register(l, &k) >= 0);
}

// Enters an alias under the name as written, then its upper-case and its
// lower-case forms where they differ, stopping at the first form refused.
static void insert_register_alias(const std::string& name, char kind, int number,
                                  const std::pair<uint32_t, uint32_t>* type, int index = -1) {
  auto insert = [&](const std::string& n) {
    if (builtin_register_name(n)) {
      report_warning("ignoring attempt to redefine built-in register '%s'", n.c_str());
      return false;
    }
    if (auto it = register_aliases.find(n); it != register_aliases.end()) {
      if (it->second != std::make_pair(kind, number)) report_warning("ignoring redefinition of register alias '%s'", n.c_str());
      return false;
    }
    register_aliases[n] = {kind, number};
    if (type) alias_types[n] = *type;
    if (index >= 0) alias_indexes[n] = index;
    return true;
  };
  if (!insert(name)) return;
  std::string upper = name;
  for (char& c : upper) c = (char)toupper((unsigned char)c);
  if (upper != name && !insert(upper)) return;
  std::string lower = lower_case(name);
  if (lower != name) insert(lower);
}

// "name .req reg", "name .dn dreg", "name .qn qreg": returns false when the
// statement is not an alias definition.
bool try_register_alias(const char* statement) {
  const char* sp = strchr(statement, ' ');
  if (!sp) return false;
  const char* kinds[] = {" .req ", " .dn ", " .qn "};
  int which = -1;
  for (int i = 0; i < 3; ++i)
    if (strncasecmp(sp, kinds[i], strlen(kinds[i])) == 0) which = i;
  if (which < 0) return false;
  std::string name(statement, sp);
  if (!statement_word_as_written.empty() && strcasecmp(name.c_str(), statement_word_as_written.c_str()) == 0)
    name = statement_word_as_written;
  const char* reg = sp + strlen(kinds[which]);
  while (*reg == ' ') ++reg;
  if (!*reg) return false;
  std::string r = reg;
  while (!r.empty() && r.back() == ' ') r.pop_back();
  if (which == 0) {
    // The register is looked up as written: a built-in name or an alias.
    char kind = 'r';
    std::string lower = lower_case(r);
    int number = one_case(r) ? builtin_core_register(lower) : -1;
    if (number < 0 && one_case(r)) number = builtin_vector_register(lower, &kind);
    if (number < 0) {
      if (auto it = register_aliases.find(r); it != register_aliases.end()) {
        kind = it->second.first;
        number = it->second.second;
      }
    }
    if (number < 0) {
      report_warning("unknown register '%s' -- .req ignored", r.c_str());
      return true;
    }
    insert_register_alias(name, kind, number, nullptr);
    return true;
  }
  char kind = which == 1 ? 'd' : 'q';
  // Every refusal is followed by the statement's own error.
  auto refuse = [statement](const char* message) {
    report_error("%s", message);
    report_error("bad instruction `%s'", statement);
    return true;
  };
  // A constant expression at p (the register number, the index).
  auto constant_at = [](char** p, long* v) {
    char* saved = input_pointer;
    input_pointer = *p;
    expression_value e;
    expression(&e);
    *p = input_pointer;
    input_pointer = saved;
    *v = (long)e.add_number;
    return e.op == eop_constant;
  };
  char* p = r.data();
  size_t base_length = strcspn(p, ".[ ");
  std::string base = r.substr(0, base_length);
  int number = -1;
  const std::pair<uint32_t, uint32_t>* base_type = nullptr;
  int base_index = -1;
  char k;
  if (one_case(base) && (number = builtin_vector_register(lower_case(base), &k)) >= 0) {
    if (k != kind) return refuse("bad type for register");
    p += base_length;
  } else if (auto it = register_aliases.find(base); it != register_aliases.end()) {
    if (it->second.first != kind) return refuse("bad type for register");
    number = it->second.second;
    if (auto t = alias_types.find(base); t != alias_types.end()) base_type = &t->second;
    if (auto x = alias_indexes.find(base); x != alias_indexes.end()) base_index = x->second;
    p += base_length;
  } else if (!base.empty() && (isdigit((unsigned char)base[0]) || base[0] == '(' || base[0] == '-')) {
    // A register number: x .dn 3 is d3, q .qn 3 is q3.
    long v;
    if (!constant_at(&p, &v)) return refuse("expression must be constant");
    if (v < 0 || v > (kind == 'q' ? 15 : 31)) return refuse("expression must be constant");
    number = (int)v;
  } else {
    return refuse("bad type for register");
  }
  std::pair<uint32_t, uint32_t> type;
  const std::pair<uint32_t, uint32_t>* given = base_type;
  if (*p == '.') {
    if (base_type) return refuse("can't redefine the type of a register alias");
    arm_vector_type t{};
    const char* error = nullptr;
    if (!read_neon_type_suffix(&p, &t, 4, &error) || (*p && *p != ' ' && *p != '['))
      return refuse(error ? error : "vector type expected");
    if (t.count != 1) return refuse("you must specify a single type only");
    type = {t.element[0].kind, t.element[0].size};
    given = &type;
  }
  while (*p == ' ') ++p;
  int index = base_index;
  if (*p == '[') {
    if (base_index >= 0) return refuse("can't redefine the index of a scalar alias");
    ++p;
    long v;
    if (!constant_at(&p, &v)) return refuse("scalar index must be constant");
    while (*p == ' ') ++p;
    if (*p != ']') return refuse("expecting ]");
    ++p;
    if (v < 0 || v > 0xfe) return refuse("scalar index must be constant");
    index = (int)v;
  }
  while (*p == ' ') ++p;
  if (*p) {
    report_error("bad instruction `%s'", statement);
    return true;
  }
  insert_register_alias(name, kind, number, given, index);
  return true;
}

void s_arm_unreq(int) {
  skip_blanks();
  char* start = input_pointer;
  while (!is_end_of_statement(*input_pointer) && !is_blank(*input_pointer)) ++input_pointer;
  std::string name(start, input_pointer);
  if (name.empty()) {
    report_error("invalid syntax for .unreq directive");
  } else if (builtin_register_name(name)) {
    report_warning("ignoring attempt to use .unreq on fixed register name: '%s'", name.c_str());
  } else if (!register_aliases.erase(name)) {
    report_error("unknown register alias '%s'", name.c_str());
  } else {
    alias_types.erase(name);
    alias_indexes.erase(name);
    // The upper- and lower-case forms made with it go too (never a built-in name).
    std::string upper = name;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    for (const std::string& form : {upper, lower_case(name)})
      if (form != name && !builtin_register_name(form) && register_aliases.erase(form)) {
        alias_types.erase(form);
        alias_indexes.erase(form);
      }
  }
  demand_empty_rest_of_line();
}

bool parse_operands(char* text, const uint32_t* codes, bool thumb) {
  cursor = text;
  failure = nullptr;
  char* saved_input = input_pointer;
  char* saved_end = buffer_end;
  bool ok;
  try {
    ok = parse_from(0, codes, thumb);
    if (ok) types_from_operands();
  } catch (parse_error&) {
    if (!inst.error_text) inst.error_text = failure ? failure : "syntax error";
    ok = false;
  }
  input_pointer = saved_input;
  buffer_end = saved_end;
  return ok;
}
