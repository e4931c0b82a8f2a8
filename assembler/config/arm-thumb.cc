// Thumb encoders: the choice between the 16-bit and the 32-bit form of data
// processing, branches, loads and stores, load/store multiple and system
// instructions; IT blocks.
#include <cstring>
#include <deque>
#include <utility>

#include "arm-backend.h"

// The encoders in this part take no arguments: they read the parsed operands and the pending
// relocation from the global inst and leave the finished opcode in inst.value. Many receive an
// opcode index in inst.value instead of real bits and overwrite it; others receive the base
// encoding and OR fields into it.
#define OP(i) inst.operands[i]
// The first message wins, so a later check cannot hide the earlier cause. The macro does not leave
// the function: a caller that must not go on encoding needs its own return.
#define SET_ERROR(text)                             \
  do {                                              \
    if (!inst.error_text) inst.error_text = (text); \
  } while (0)

// Base encodings of one mnemonic before register fields are added. Some narrow values are
// provisional patterns for the fix-up and not machine code, such as 0x000F for a pc-based add. The
// row with wide 0 has no 32-bit form, so its wide value must not be emitted or used to test for
// flag setting.
struct thumb_opcode_row {
  uint16_t narrow;
  uint32_t wide;
};

// Indexed by the opcode index less 0xf800.
static const thumb_opcode_row thumb_opcode_table[] = {
    {0x4140, 0xEB400000}, {0x4140, 0xEB500000}, {0x1C00, 0xEB000000}, {0x1C00, 0xEB100000},
    {0x0000, 0xF1000000}, {0x0000, 0xF1100000}, {0x000F, 0xF20F0000}, {0x000D, 0xF10D0000},
    {0x000F, 0xF20F0000}, {0x4000, 0xEA000000}, {0x4000, 0xEA100000}, {0x1000, 0xFA40F000},
    {0x1000, 0xFA50F000}, {0xE000, 0xF000B000}, {0xD000, 0xF0008000}, {0x4380, 0xEA200000},
    {0x4380, 0xEA300000}, {0x42C0, 0xEB100F00}, {0x2800, 0xEBB00F00}, {0xB660, 0xF3AF8400},
    {0xB670, 0xF3AF8600}, {0x4600, 0xEA4F0000}, {0x80DD, 0xF1AD0D00}, {0x4040, 0xEA800000},
    {0x4040, 0xEA900000}, {0x00DD, 0xF10D0D00}, {0xC800, 0xE8900000}, {0x6800, 0xF8500000},
    {0x7800, 0xF8100000}, {0x8800, 0xF8300000}, {0x5600, 0xF9100000}, {0x5E00, 0xF9300000},
    {0x4800, 0xF85F0000}, {0x4800, 0xF85F0000}, {0x9800, 0xF85D0000}, {0x0000, 0xFA00F000},
    {0x0000, 0xFA10F000}, {0x0800, 0xFA20F000}, {0x0800, 0xFA30F000}, {0x2000, 0xEA4F0000},
    {0x2000, 0xEA5F0000}, {0x4340, 0xFB00F000}, {0x4340, 0},          {0x43C0, 0xEA6F0000},
    {0x43C0, 0xEA7F0000}, {0x4240, 0xF1C00000}, {0x4240, 0xF1D00000}, {0x4300, 0xEA400000},
    {0x4300, 0xEA500000}, {0xBC00, 0xE8BD0000}, {0xB400, 0xE92D0000}, {0xBA00, 0xFA90F080},
    {0xBA40, 0xFA90F090}, {0xBAC0, 0xFA90F0B0}, {0x41C0, 0xFA60F000}, {0x41C0, 0xFA70F000},
    {0x4180, 0xEB600000}, {0x4180, 0xEB700000}, {0xC000, 0xE8800000}, {0x6000, 0xF8400000},
    {0x7000, 0xF8000000}, {0x8000, 0xF8200000}, {0x9000, 0xF84D0000}, {0x1E00, 0xEBA00000},
    {0x1E00, 0xEBB00000}, {0x8000, 0xF1A00000}, {0x8000, 0xF1B00000}, {0xB240, 0xFA4FF080},
    {0xB200, 0xFA0FF080}, {0x4200, 0xEA100F00}, {0xB2C0, 0xFA5FF080}, {0xB280, 0xFA1FF080},
    {0xBF00, 0xF3AF8000}, {0xBF10, 0xF3AF8001}, {0xBF20, 0xF3AF8002}, {0xBF30, 0xF3AF8003},
    {0xBF40, 0xF3AF8004}, {0xBF50, 0xF3AF8005}, {0xDE00, 0xF7F0A000},
};

// Each constant is 0xf800 plus a row position in thumb_opcode_table, so inserting or moving a row
// means renumbering these and the literal indices used in the encoders. T_NOP, 0xf848, is row 72.
// A halfword from 0xf800 up begins a 32-bit instruction, so an index cannot be confused with a
// complete 16-bit encoding.
enum : uint32_t {
  T_NOP = 0xf848, T_ADD = 0xf802, T_ADDS = 0xf803, T_ADD_IMM = 0xf804, T_ADDS_IMM = 0xf805, T_ADD_PC = 0xf806,
  T_ADD_SP = 0xf807, T_ADR = 0xf808, T_B = 0xf80d, T_B_COND = 0xf80e, T_CMN = 0xf811, T_CMP = 0xf812,
  T_SP_DEC = 0xf816, T_SP_INC = 0xf819, T_LDR = 0xf81b, T_LDRB = 0xf81c, T_LDRH = 0xf81d, T_LDRSB = 0xf81e,
  T_LDRSH = 0xf81f, T_LOAD_PC = 0xf820, T_LOAD_PC_LITERAL = 0xf821, T_LOAD_SP = 0xf822, T_MOV = 0xf827,
  T_MOVS = 0xf828, T_MUL = 0xf829, T_MULS = 0xf82a, T_MVN = 0xf82b, T_MVNS = 0xf82c, T_STR = 0xf83b,
  T_STRB = 0xf83c, T_STRH = 0xf83d, T_STORE_SP = 0xf83e, T_SUB = 0xf83f, T_SUBS = 0xf840,
  T_SUB_IMM = 0xf841, T_SUBS_IMM = 0xf842, T_TST = 0xf845,
};

// There is no range check: k must lie in 0xf800 to 0xf84e, or the read falls outside the table.
// Encoders that may also receive a real encoding compare k with the index range before calling
// this or thumb_wide.
uint32_t thumb_narrow(uint32_t k) { return thumb_opcode_table[k - 0xf800].narrow; }
uint32_t thumb_wide(uint32_t k) { return thumb_opcode_table[k - 0xf800].wide; }
// Bit 20 of the wide form is the S bit of data processing: T_ADDS has 0xEB100000 and gives true,
// T_ADD has 0xEB000000 and gives false. MULS has no wide value and would give false, which is why
// thumb_encode_mul asks about T_ADDS and T_ADD instead.
static bool flag_setting(uint32_t k) { return (thumb_wide(k) >> 20) & 1; }
static bool lo(uint32_t r) { return r < 8; }

// ------------------------------------------------------------ IT blocks

// The IT state of a section: an explicit block (written with IT) and an
// automatic one (IT instructions written by the assembler). Each section
// has its own, so a block continues when the assembly comes back to it.
struct explicit_it_block {
  // Counts the instruction now being assembled as well; zero means that no block is open.
  int remaining = 0;  // instructions still covered
  int condition = 14;
  uint32_t mask = 0;  // then/else pattern, bit 3 for the next instruction
  // Set by thumb_encode_it and cleared by the next it_state_advance, so that the IT instruction
  // does not use up a slot of its own block.
  bool just_opened = false;
  int length = 0;                 // instructions the block covers
  bool deprecation_noted = false;  // an ARMv8 remark was given for the block
};

// The block grows one instruction at a time. Its IT halfword is written when the first instruction
// arrives and rewritten for each one that joins, so frag and where must keep pointing at that
// halfword while the block is open.
struct automatic_it_block {
  bool open = false;
  int condition = 14;
  bool deprecation_noted = false;
  int length = 0;       // instructions in the block so far
  uint32_t pattern = 0; // then (1) / else (0) of instructions 2..4, bit 3 first
  frag_block* frag = nullptr;
  // An offset from frag->contents, not an address; write_auto_it adds the two again at each
  // rewrite.
  address_word where = 0;
};

// The two are not independent: automatic_it_for_instruction also loads block with a single slot,
// so that an instruction in an automatic block passes through the same condition checks as one
// under a written IT.
struct section_it_state {
  explicit_it_block block;
  automatic_it_block automatic;
};

// In the order the sections were first used; the last one looked up is kept.
static std::deque<std::pair<section_ref, section_it_state>> it_states;
static section_ref it_states_section;
// Points into it_states. A deque keeps references to its elements valid when more are appended at
// the end, so the pointer survives new sections; a vector would not give that guarantee.
static section_it_state* it_states_current;

// Returns the state of the current section, creating an empty one on first use. The search is
// linear, but it runs only when the section differs from the one looked up last.
static section_it_state& section_it() {
  if (it_states_section != current_section || !it_states_current) {
    it_states_current = nullptr;
    for (auto& [section, state] : it_states)
      if (section == current_section) it_states_current = &state;
    if (!it_states_current) it_states_current = &it_states.emplace_back(current_section, section_it_state{}).second;
    it_states_section = current_section;
  }
  return *it_states_current;
}

// Also true for an instruction that automatic_it_for_instruction has just placed, since that sets
// remaining to 1. The encoders use this to choose narrow forms, because most 16-bit data
// processing leaves the flags alone inside a block and sets them outside.
bool thumb_in_it_block() { return section_it().block.remaining > 0; }

// Checks the current instruction's condition against the open block and
// consumes its slot; returns false after an error.
bool it_state_step() {
  // Tests it_role, which the encoders set, so the encoder has to run first. Roles seen here: 2 is
  // a conditional branch or pc write, 4 an instruction that may stay unconditional in a block, 6
  // one barred from blocks, 7 a branch that carries its own condition. The slot is moved on by
  // it_state_advance, not here.
  explicit_it_block& block = section_it().block;
  if (block.remaining == 0) {
    if (inst.condition != 14 && inst.it_role != 4 && inst.it_role != 7) {
      SET_ERROR("thumb conditional instruction should be in IT block");
      return false;
    }
    return true;
  }
  // The lowest bit of a condition code inverts it. With block condition 0 (eq), a set bit 3
  // expects 0 and a clear one, an "else" slot, expects 1 (ne).
  int expected = (block.mask & 8) ? block.condition : block.condition ^ 1;
  if (inst.condition != expected && !(inst.it_role == 4 && inst.condition == 14)) {
    SET_ERROR("incorrect condition in IT block");
    // Closes the block after a mismatch, so the instructions that follow are judged as standing
    // outside a block and not against slots that no longer line up.
    block.remaining = 0;
    return false;
  }
  if (inst.it_role == 6) {
    SET_ERROR("instruction not allowed in IT block");
    return false;
  }
  // remaining still includes this instruction, so a value above 1 means that others would follow
  // the branch within the block.
  if (inst.it_role == 2 && block.remaining > 1) {
    SET_ERROR("branch must be last instruction in IT block");
    return false;
  }
  return true;
}

// Moves to the next slot by shifting its then/else bit into bit 3. For a then-else-then block the
// pattern 1010 becomes 0100 and then 1000, so bit 3 reads 1, 0, 1 over the three instructions.
void it_state_advance() {
  explicit_it_block& block = section_it().block;
  if (block.just_opened) {
    block.just_opened = false;
    return;
  }
  if (block.remaining > 0) {
    --block.remaining;
    block.mask = (block.mask << 1) & 0xf;
  }
}

void it_state_reset() { section_it().block.remaining = 0; }

// Every section whose explicit block is still open at the end of the input.
void it_check_end_of_file() {
  for (const auto& [section, state] : it_states)
    if (state.block.remaining > 0)
      report_warning("section '%s' finished with an open IT block.", section->name.c_str());
}

// Emits the IT halfword and opens the explicit block of the section. Two masks come out of the
// row's mask: emitted, in the sense the hardware wants, and pattern, where 1 means "then" whatever
// the condition. Row mask 0110 with eq gives emitted 1010, so 0xbf0a, and pattern 1010 for three
// instructions.
void thumb_encode_it() {
  explicit_it_block& block = section_it().block;
  uint32_t cond = OP(0).immediate;
  uint32_t mask = inst.value & 0xf;
  // The row's mask is written for an odd condition; an even one inverts the
  // then/else bits after the first.
  uint32_t emitted = mask;
  // The lowest 1 of the mask is a terminator and must stay; only the bits above it are then/else
  // bits. The branches find the terminator and flip what lies above it: 0100 becomes 1100 for an
  // even condition, and 1000, a block of one, is left as it is.
  if ((cond & 1) == 0) {
    if ((mask & 7) == 0) ;
    else if ((mask & 3) == 0) emitted ^= 8;
    else if ((mask & 1) == 0) emitted ^= 0xc;
    else emitted ^= 0xe;
  }
  // This must be tested before the block fields are overwritten below, or an IT would find itself
  // inside its own block. After the error the new block still replaces the old one.
  if (thumb_in_it_block()) SET_ERROR("IT falling in the range of a previous IT block");
  // The position of the terminator gives the length: bit 3 alone means one instruction, bit 0
  // means four.
  int count = mask & 1 ? 4 : mask & 2 ? 3 : mask & 4 ? 2 : 1;
  // Bit 3 of the pattern is the next instruction: set when it takes the
  // block's condition (the row's mask spells 1 for "then").
  uint32_t pattern = 8;
  for (int i = 1; i < count; ++i)
    if ((mask >> (4 - i)) & 1) pattern |= 8u >> i;
  inst.value = 0xbf00 | cond << 4 | emitted;
  block.condition = (int)cond;
  block.mask = pattern;
  block.remaining = count;
  block.length = count;
  block.deprecation_noted = false;
  block.just_opened = true;
  inst.it_role = 5;
}

// ------------------------------------------------------------ helpers

static bool reject(uint32_t r) {
  // True means that the register was refused and the error is set, so callers return at once. pc
  // is refused on every architecture, sp only before ARMv8.
  if (r == 15) { SET_ERROR("r15 not allowed here"); return true; }
  if (r == 13 && !(cpu_features.core_low & FEAT_V8)) { SET_ERROR("r13 not allowed here"); return true; }
  return false;
}

// Adds Rm in bits 0-3, the shift type in bits 4-5 and the amount split into bits 12-14 (upper
// three) and 6-7 (lower two). For asr #5 the kind is 2 and the amount splits into 1 and 1, which
// adds 0x1060 to the register number.
static void encode_thumb32_shift_fields(int i) {
  arm_operand& op = OP(i);
  if (op.shift_by_register) { SET_ERROR("shift by register not allowed in thumb mode"); return; }
  inst.value |= op.reg_number;
  if (!op.shifted) return;
  // Kind 4 is rrx, which shares type 3 with ror and is told apart by an amount of 0.
  if (op.shift_kind == 4) { inst.value |= 3u << 4; return; }
  uint32_t amount = op.shift_amount, kind = op.shift_kind;
  // lsr and asr can shift by 32, which is stored as 0; lsl and ror have no such encoding.
  if (amount > 32 || (amount == 32 && (kind == 0 || kind == 3))) { SET_ERROR("shift expression is too large"); return; }
  // A shift by zero must leave the type bits clear, that is lsl #0. With the kind kept, lsr or asr
  // would be read as a shift by 32 and ror as rrx.
  if (amount == 0) return;
  if (amount == 32) amount = 0;
  inst.value |= kind << 4 | (amount >> 2) << 12 | (amount & 3) << 6;
}

// Turns a register-form opcode into its modified-immediate twin by replacing bits 25-28 with 1000:
// 0xEA000000 becomes 0xF0000000. A value already in immediate form is unchanged. The constant is
// not encoded here but left to the fix-up through the request; an rn of 0xffffffff leaves the Rn
// field empty.
static void modified_immediate(uint32_t rd_shift, uint32_t rd, uint32_t rn) {
  inst.value = (inst.value & ~(0xfu << 25)) | 1u << 28;
  inst.value |= rd << rd_shift | (rn == 0xffffffffu ? 0 : rn << 16);
  inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
}

// Narrow-form condition for instructions whose narrow form sets flags.
static bool narrow_flags_ok(uint32_t k) {
  // The 16-bit forms in question set the flags outside an IT block and leave them alone inside
  // one. So a flag-setting mnemonic may be narrow only outside, and a plain one only inside;
  // otherwise the shorter form would change what the instruction does to the flags.
  bool s = flag_setting(k);
  return s ? !thumb_in_it_block() : thumb_in_it_block();
}

// A size_request of 4 asks for the 32-bit form, 2 for the 16-bit form, and 0 leaves the choice to
// the encoder.
static bool want_wide() { return inst.size_request == 4; }

// ------------------------------------------------------------ data processing

void thumb_encode_arith() {
  uint32_t k = inst.value;
  // The four excluded indices are BIC and SBC with their flag-setting forms, whose operands cannot
  // be exchanged.
  bool commutative = !(k == 0xf80f || k == 0xf810 || k == 0xf838 || k == 0xf839);
  uint32_t rd = OP(0).reg_number, rs = OP(1).present ? OP(1).reg_number : rd;
  if (reject(rd) || reject(rs)) return;
  if (!unified_syntax) {
    // Divided syntax: the 16-bit form, which sets the flags.
    if (flag_setting(k)) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    if (!OP(2).is_register || OP(2).shifted) { SET_ERROR("unshifted register required"); return; }
    uint32_t rn = OP(2).reg_number;
    if (!lo(rd) || !lo(rs) || !lo(rn)) { SET_ERROR("lo register required"); return; }
    // The 16-bit form has one field for both destination and first source. When the destination
    // equals the second source instead, a commutative operation can still be written by swapping:
    // and r0, r1, r0 becomes 0x4000 | 0 | 1 << 3 = 0x4008.
    if (rd == rs) inst.value = thumb_narrow(k) | rd | rn << 3;
    else if (commutative && rd == rn) inst.value = thumb_narrow(k) | rd | rs << 3;
    else SET_ERROR(commutative ? "dest must overlap one source register" : "dest and source1 must be the same register");
    return;
  }
  if (!OP(2).is_register) {
    inst.value = thumb_wide(k);
    modified_immediate(8, rd, rs);
    return;
  }
  uint32_t rn = OP(2).reg_number;
  // Any condition that fails here, including three distinct registers, falls through to the 32-bit
  // form below.
  if (!want_wide() && narrow_flags_ok(k) && !OP(2).shifted && lo(rd) && lo(rs) && lo(rn)) {
    if (rd == rs) { inst.value = thumb_narrow(k) | rd | rn << 3; return; }
    if (commutative && rd == rn) { inst.value = thumb_narrow(k) | rd | rs << 3; return; }
  }
  if (reject(rn)) return;
  if (OP(2).shift_by_register) { SET_ERROR("shift must be constant"); return; }
  inst.value = thumb_wide(k) | rd << 8 | rs << 16;
  encode_thumb32_shift_fields(2);
}

// ADD/SUB with a byte of an address (#:lower0_7:sym ...): a narrow form
// keeps the provisional value (Rd in bits 4-7, Rs in bits 0-3) and the
// request, which the fix-up turns into ADDS Rd, #imm8 or refuses.
static void thumb_add_sub_byte_group(bool is_add, bool s, uint32_t rd, uint32_t rs) {
  // Zero means that no narrow form fits. The relocation request is left untouched, because the
  // fix-up needs it to pick the byte of the address. In the provisional value bit 15 marks a
  // subtraction: adds r1, r1 gives 0x0011 and subs r1, r1 gives 0x8011.
  uint32_t k = 0;
  if (!want_wide()) {
    if (rd == 13 && rs == 13 && !s) k = is_add ? T_SP_INC : T_SP_DEC;
    else if (is_add && !s && rs == 13 && lo(rd)) k = T_ADD_SP;
    else if (is_add && !s && rs == 15 && lo(rd)) k = T_ADD_PC;
    else if (lo(rd) && lo(rs) && (s ? !thumb_in_it_block() : thumb_in_it_block()))
      k = is_add ? (s ? T_ADDS_IMM : T_ADD_IMM) : (s ? T_SUBS_IMM : T_SUB_IMM);
  }
  if (k) {
    inst.value = thumb_narrow(k) | rd << 4 | rs;
    return;
  }
  if (inst.size_request == 2) SET_ERROR("lo register required");
  else SET_ERROR("relocation valid in thumb1 code only");
}

// Tries forms from narrow to wide. Divided syntax is settled first and returns; then come
// immediates (byte of an address, 16-bit constants, pc-relative, return from exception, 32-bit),
// and last the register forms. Reordering the immediate cases would change which encoding is
// selected.
void thumb_encode_add_sub() {
  uint32_t k = inst.value;
  bool is_add = k == T_ADD || k == T_ADDS;
  bool s = k == T_ADDS || k == T_SUBS;
  uint32_t rd = OP(0).reg_number, rs = OP(1).present ? OP(1).reg_number : rd;
  // Writing pc is a branch, so under a condition it has to be the last instruction of its IT
  // block.
  if (rd == 15) inst.it_role = inst.condition == 14 ? 3 : 2;
  if (!unified_syntax && !(!OP(2).is_register && thumb_byte_group_request(inst.relocation.type))) {
    // Divided syntax: the 16-bit forms only.
    if (s) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    if (!OP(2).is_register) {
      // Rd and Rs for the fix-up, which picks the form by the value.
      if (!((lo(rd) && (lo(rs) || rs == 13 || rs == 15)) || (rd == 13 && rs == 13))) {
        SET_ERROR("lo register required");
        return;
      }
      // Not machine code yet: bit 15 marks a subtraction, Rd is in bits 4-7 and Rs in bits 0-3.
      // The fix-up for this request replaces it once the value is known.
      inst.value = (is_add ? 0 : 0x8000) | rd << 4 | rs;
      inst.relocation.type = OZMO_RELOC_ARM_THUMB_ADD;
      return;
    }
    uint32_t rn = OP(2).reg_number;
    if (OP(2).shifted) { SET_ERROR("unshifted register required"); return; }
    if (lo(rd) && lo(rs) && lo(rn)) {
      inst.value = (is_add ? 0x1800 : 0x1a00) | rd | rs << 3 | rn << 6;
      return;
    }
    if (!is_add) { SET_ERROR("lo register required"); return; }
    if (rd != rs && rd != rn) { SET_ERROR("dest must overlap one source register"); return; }
    // The high-register form splits Rd: its top bit goes to bit 7 and the rest to bits 0-2, while
    // Rm has four bits from bit 3. add r8, r8, r1 gives 0x4400 | 0x80 | 0x08 = 0x4488. It does not
    // touch the flags, so IT blocks do not matter to it.
    inst.value = 0x4400 | (rd & 8) << 4 | (rd & 7) | (rd == rs ? rn : rs) << 3;
    return;
  }
  if (!OP(2).is_register) {
    if (rd == 13 && rs != 13 && !(cpu_features.core_low & FEAT_V8)) { SET_ERROR("r13 not allowed here"); return; }
    if (thumb_byte_group_request(inst.relocation.type)) {
      thumb_add_sub_byte_group(is_add, s, rd, rs);
      return;
    }
    bool constant = inst.relocation.exp.op == eop_constant;
    offset_word v = constant ? inst.relocation.exp.add_number : 0;
    // A value that stays negative (0xff000000 ...) has no narrow form.
    if (!want_wide() && constant && v > -0x1000) {
      offset_word m = v;
      bool add = is_add;
      // A negative constant is encoded as the opposite operation on its magnitude: add r0, r0, #-4
      // becomes a subtraction of 4. From here on, add says what will be emitted and is_add what
      // was written.
      if (m < 0) { m = -m; add = !add; }
      // The sp adjustment counts words in seven bits, so the constant must be a multiple of 4 up
      // to 508: add sp, sp, #16 gives 0xb004.
      if (rd == 13 && rs == 13 && !s && !(m & 3) && m <= 508) {
        inst.value = (add ? 0xb000 : 0xb080) | (uint32_t)(m >> 2);
        inst.relocation.type = no_request;
        return;
      }
      // This form counts words in eight bits, up to 1020, and can only add. The test on v keeps
      // out a subtraction of a negative constant.
      if (add && !s && rs == 13 && lo(rd) && !(m & 3) && m <= 1020 && v >= 0) {
        inst.value = 0xa800 | rd << 8 | (uint32_t)(m >> 2);
        inst.relocation.type = no_request;
        return;
      }
      // With the same source and destination eight bits of constant fit, so up to 255; with two
      // different registers only three bits are left, so up to 7. Both forms set the flags outside
      // an IT block, hence the condition on s.
      if (lo(rd) && lo(rs) && (s ? !thumb_in_it_block() : thumb_in_it_block())) {
        if (rd == rs && m <= 255) {
          inst.value = (add ? 0x3000 : 0x3800) | rd << 8 | (uint32_t)m;
          inst.relocation.type = no_request;
          return;
        }
        if (m <= 7) {
          inst.value = (add ? 0x1c00 : 0x1e00) | rd | rs << 3 | (uint32_t)m << 6;
          inst.relocation.type = no_request;
          return;
        }
      }
    }
    if (inst.size_request == 2 && constant) {
      // A 16-bit form asked for: its immediate is too large, or none exists.
      SET_ERROR(lo(rd) && lo(rs) ? "immediate value out of range" : "lo register required");
      return;
    }
    // A pc source uses the plain 12-bit immediate form, one opcode for adding and one for
    // subtracting, and leaves the value to the fix-up.
    if (rd != 15 && rs == 15) {
      inst.value = (is_add ? 0xf20f0000u : 0xf2af0000u) | rd << 8;
      inst.relocation.type = OZMO_RELOC_ARM_T32_IMM12;
      return;
    }
    // pc as a destination has one accepted immediate form, subs pc, lr with a constant from 0 to
    // 255, the return from exception. Its opcode already holds both registers, so only the
    // constant is added.
    if (rd == 15) {
      if (is_add) { SET_ERROR("r15 not allowed here"); return; }
      if (!s || rs != 14) { SET_ERROR("only SUBS PC, LR, #const allowed"); return; }
      if (!constant) { SET_ERROR("expression too complex"); return; }
      if (v < 0 || v > 255) { SET_ERROR("immediate value out of range"); return; }
      inst.value = 0xf3de8f00u | (uint32_t)v;
      inst.relocation.type = no_request;
      return;
    }
    inst.value = thumb_wide(is_add ? (s ? T_ADDS_IMM : T_ADD_IMM) : (s ? T_SUBS_IMM : T_SUB_IMM)) | rd << 8 | rs << 16;
    // Only the form that leaves the flags alone also has a plain 12-bit immediate encoding in
    // Thumb-2. The flag-setting one must use a modified immediate, so the two get different
    // requests.
    inst.relocation.type = s ? OZMO_RELOC_ARM_T32_IMMEDIATE : OZMO_RELOC_ARM_T32_ADD_IMM;
    return;
  }
  uint32_t rn = OP(2).reg_number;
  if (!OP(2).shifted && !want_wide()) {
    if (lo(rd) && lo(rs) && lo(rn) && narrow_flags_ok(k)) {
      inst.value = (is_add ? 0x1800 : 0x1a00) | rd | rs << 3 | rn << 6;
      return;
    }
    if (is_add && !s && (rd == rs || rd == rn)) {
      uint32_t other = rd == rs ? rn : rs;
      // The high-register ADD is the narrow way to add without setting flags. With two low
      // registers it is used only when one of the two listed features is present; otherwise the
      // 32-bit form below is chosen.
      if (!lo(rd) || !lo(other) || (cpu_features.core_low & (FEAT_V6T2 | FEAT_THUMB_MSR))) {
        inst.value = 0x4400 | (rd & 8) << 4 | (rd & 7) | other << 3;
        return;
      }
    }
  }
  if (rd == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (rs == 15 || rn == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (OP(2).shift_by_register) { SET_ERROR("shift must be constant"); return; }
  inst.value = thumb_wide(k) | rd << 8 | rs << 16;
  encode_thumb32_shift_fields(2);
}

void thumb_encode_addw_subw() {
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16;
  inst.relocation.type = OZMO_RELOC_ARM_T32_IMM12;
}

// Here inst.value arrives as the 32-bit encoding, not as an index, so S is read straight from bit
// 20. The only narrow form subtracts from zero: rsbs r0, r1, #0 gives 0x4240 | 1 << 3 = 0x4248.
void thumb_encode_rsb() {
  uint32_t rd = OP(0).reg_number, rs = OP(1).present ? OP(1).reg_number : rd;
  if (reject(rd) || reject(rs)) return;
  bool s = (inst.value >> 20) & 1;
  if (!OP(2).is_register) {
    if (!want_wide() && inst.relocation.exp.op == eop_constant && inst.relocation.exp.add_number == 0 && lo(rd) && lo(rs) &&
        (s ? !thumb_in_it_block() : thumb_in_it_block())) {
      inst.value = 0x4240 | rd | rs << 3;
      inst.relocation.type = no_request;
      return;
    }
    inst.value |= rd << 8 | rs << 16;
    inst.value = (inst.value & ~(0xfu << 25)) | 1u << 28;
    inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
    return;
  }
  inst.value |= rd << 8 | rs << 16;
  encode_thumb32_shift_fields(2);
}

// A negation is a reverse subtraction from zero. The wide table value is already the immediate
// form with constant 0, so no relocation is requested.
void thumb_encode_neg() {
  uint32_t k = inst.value;
  uint32_t rd = OP(0).reg_number, rm = OP(1).reg_number;
  if (!unified_syntax) {
    if (!lo(rd) || !lo(rm)) { SET_ERROR("lo register required"); return; }
    if (flag_setting(k)) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    inst.value = thumb_narrow(k) | rd | rm << 3;
    return;
  }
  if (!want_wide() && lo(rd) && lo(rm) && narrow_flags_ok(k)) {
    inst.value = thumb_narrow(k) | rd | rm << 3;
    return;
  }
  if (rd == 15 || rm == 15) { SET_ERROR("r15 not allowed here"); return; }
  inst.value = thumb_wide(k) | rd << 8 | rm << 16;
}

// Shared by MOV, MOVS, CMP and CMN. A compare puts its first register in the Rn field (bits 16-19
// of a wide form), a move in Rd (bits 8-11). The order is divided syntax, then immediates,
// register-shifted moves, constant shifts and plain registers; each stage relies on the earlier
// ones having returned.
void thumb_encode_mov_cmp() {
  uint32_t k = inst.value;
  bool is_cmp = k == T_CMP || k == T_CMN;
  bool movs = k == T_MOVS;
  uint32_t rn = OP(0).reg_number;
  arm_operand& m = OP(1);
  if (rn == 15 && !is_cmp) inst.it_role = inst.condition == 14 ? 3 : 2;
  if (!unified_syntax && k == T_CMN) {
    // Divided syntax: CMN Rn, Rm with low registers only.
    if (!m.is_register || m.shifted) { SET_ERROR("unshifted register required"); return; }
    if (!lo(rn) || !lo(m.reg_number)) { SET_ERROR("lo register required"); return; }
    inst.value = 0x42c0 | rn | m.reg_number << 3;
    return;
  }
  if (!unified_syntax) {
    // Divided syntax: the narrow forms; two low registers move with ADDS Rd, Rm, #0.
    if (m.is_register) {
      if (m.shifted) { SET_ERROR("shifts in CMP/MOV instructions are only supported in unified syntax"); return; }
      uint32_t rm = m.reg_number;
      // Two low registers use the three-bit register fields; as soon as one is high, the form with
      // a split first register and a four-bit second one is needed.
      if (lo(rn) && lo(rm)) inst.value = (is_cmp ? 0x4280 : 0x1c00) | rn | rm << 3;
      else inst.value = (is_cmp ? 0x4500 : 0x4600) | (rn & 8) << 4 | (rn & 7) | rm << 3;
      return;
    }
    if (!lo(rn)) { SET_ERROR("only lo regs allowed with immediate"); return; }
    inst.value = thumb_narrow(k) | rn << 8;
    inst.relocation.type = OZMO_RELOC_ARM_THUMB_IMM;
    return;
  }
  bool narrow_ok = !want_wide() && !(m.is_register && m.shifted && !m.shift_by_register && false);
  if (thumb_in_it_block()) narrow_ok = narrow_ok && !movs;
  else narrow_ok = narrow_ok && (!movs || (m.is_register && lo(rn) && lo(m.reg_number)));
  if (!m.is_register) {
    // Immediate.
    if (thumb_byte_group_request(inst.relocation.type)) {
      // Only the narrow MOVS (MOV inside an IT block) holds a byte of an
      // address; the request stays for the fix-up, no relaxation.
      if (!is_cmp && !want_wide() && lo(rn) && (movs ? !thumb_in_it_block() : thumb_in_it_block())) {
        inst.value = thumb_narrow(k) | rn << 8;
        return;
      }
      if (reject(rn)) return;
      SET_ERROR("relocation valid in thumb1 code only");
      return;
    }
    if (arm_group_request(inst.relocation.type)) {
      SET_ERROR("this group relocation is not allowed on this instruction");
      return;
    }
    bool constant = inst.relocation.exp.op == eop_constant;
    offset_word v = inst.relocation.exp.add_number;
    // CMN has no 16-bit immediate form. CMP sets the flags anywhere, so it ignores the IT state,
    // while the narrow move of a constant sets them only outside a block and has to match what was
    // written.
    bool narrow = !want_wide() && lo(rn) && constant && v >= 0 && v <= 255 && k != T_CMN &&
                  (is_cmp || (movs ? !thumb_in_it_block() : thumb_in_it_block()));
    if (narrow) {
      inst.value = thumb_narrow(k) | rn << 8 | (uint32_t)v;
      inst.relocation.type = no_request;
      return;
    }
    // A symbol may be too large for eight bits, so the narrow form with a fix-up is chosen only
    // when 16 bits were asked for explicitly.
    if (!constant && !want_wide() && lo(rn) && (movs || is_cmp) && inst.size_request == 2) {
      inst.value = thumb_narrow(k) | rn << 8;
      inst.relocation.type = OZMO_RELOC_ARM_THUMB_IMM;
      return;
    }
    inst.value = thumb_wide(k);
    inst.value = (inst.value & ~(0xfu << 25)) | 1u << 28;
    inst.value |= is_cmp ? rn << 16 : rn << 8;
    inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
    return;
  }
  uint32_t rm = m.reg_number;
  // A shifted move is a shift instruction, which cannot write the pc.
  if (m.shifted && !is_cmp && rn == 15) { SET_ERROR("r15 not allowed here"); return; }
  // A compare is kept out on purpose: it goes on to encode_thumb32_shift_fields, which refuses a
  // shift by register. For a move, m.immediate holds the number of the register with the shift
  // amount.
  if (m.shifted && m.shift_by_register && !is_cmp) {
    uint32_t rs = m.immediate;
    static const uint32_t narrow_ops[] = {0x4080, 0x40c0, 0x4100, 0x41c0};
    static const uint32_t wide_ops[] = {0xfa00f000, 0xfa20f000, 0xfa40f000, 0xfa60f000};
    uint32_t kind = m.shift_kind & 3;
    // The 16-bit register shift works in place, so the value shifted must also be the destination.
    if (!want_wide() && (movs ? !thumb_in_it_block() : thumb_in_it_block()) && lo(rn) && lo(rs) && rn == rm) {
      inst.value = narrow_ops[kind] | rn | rs << 3;
      return;
    }
    inst.value = wide_ops[kind] | (movs ? 1u << 20 : 0) | rn << 8 | rm << 16 | rs;
    return;
  }
  if (m.shifted) {
    if (!is_cmp && m.shift_kind <= 2 && !want_wide() && lo(rn) && lo(rm) &&
        (movs ? !thumb_in_it_block() : thumb_in_it_block())) {
      static const uint32_t ops[] = {0x0000, 0x0800, 0x1000};
      uint32_t amount = m.shift_amount == 32 ? 0 : m.shift_amount;
      // A shift by 32 is stored as 0, which works for lsr and asr: movs r0, r1, asr #32 gives
      // 0x1008. lsl #32 has no encoding; it skips this branch and is refused by
      // encode_thumb32_shift_fields.
      if (!(m.shift_kind == 0 && m.shift_amount == 32)) {
        inst.value = ops[m.shift_kind] | rn | rm << 3 | (amount & 31) << 6;
        return;
      }
    }
    inst.value = thumb_wide(k) | (is_cmp ? rn << 16 : rn << 8);
    encode_thumb32_shift_fields(1);
    return;
  }
  if (!want_wide()) {
    if (is_cmp) {
      // CMN with a high register has no 16-bit form and falls through to the wide one, whereas CMP
      // has a high-register form.
      if (k == T_CMN) {
        if (lo(rn) && lo(rm)) { inst.value = 0x42c0 | rn | rm << 3; return; }
      } else if (lo(rn) && lo(rm)) {
        inst.value = 0x4280 | rn | rm << 3;
        return;
      } else {
        inst.value = 0x4500 | (rn & 8) << 4 | (rn & 7) | rm << 3;
        return;
      }
    } else if (movs) {
      // A narrow flag-setting move is lsls Rd, Rm, #0, whose opcode bits are all zero, so only the
      // registers appear: movs r0, r1 gives 0x0008.
      if (narrow_ok) { inst.value = rn | rm << 3; return; }
    } else {
      if (lo(rn) && lo(rm)) {
        // The high-register MOV form accepts two low registers only from ARMv6 on. When it is used
        // that way, the feature is recorded in thumb_features_used.
        if (!(cpu_features.core_low & FEAT_V6)) {
          SET_ERROR("MOV Rd, Rs with two low registers is not permitted on this architecture");
          return;
        }
        thumb_features_used.core_low |= FEAT_V6;
      }
      inst.value = 0x4600 | (rn & 8) << 4 | (rn & 7) | rm << 3;
      return;
    }
  }
  inst.value = thumb_wide(k) | (is_cmp ? rn << 16 : rn << 8) | rm;
}

void thumb_encode_mvn_tst() {
  uint32_t k = inst.value;
  bool is_mvn = k == T_MVN || k == T_MVNS;
  uint32_t rn = OP(0).reg_number;
  arm_operand& m = OP(1);
  // inst.value may be an index or, for a mnemonic without a 16-bit form, the 32-bit encoding
  // itself. The range test tells them apart and has to come before any table lookup.
  uint32_t wide = k >= 0xf800 && k < 0xf900 ? thumb_wide(k) : inst.value;
  if (!unified_syntax) {
    // Divided syntax: the 16-bit forms (teq has none; mvns is spelt mvn).
    if (k == T_MVNS || !(k >= 0xf800 && k < 0xf900)) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    if (!m.is_register || m.shifted) { SET_ERROR("unshifted register required"); return; }
    if (!lo(rn) || !lo(m.reg_number)) { SET_ERROR("lo register required"); return; }
    inst.value = thumb_narrow(k) | rn | m.reg_number << 3;
    return;
  }
  if (m.is_register) {
    // TST sets the flags inside and outside IT blocks alike, so only MVN has to satisfy
    // narrow_flags_ok.
    bool narrow = k >= 0xf800 && k < 0xf900 && !want_wide() && !m.shifted && lo(rn) && lo(m.reg_number) &&
                  (is_mvn ? narrow_flags_ok(k) : true);
    if (narrow) {
      inst.value = thumb_narrow(k) | rn | m.reg_number << 3;
      return;
    }
    if (m.shift_by_register) { SET_ERROR("shift must be constant"); return; }
    inst.value = wide | (is_mvn ? rn << 8 : rn << 16);
    encode_thumb32_shift_fields(1);
    return;
  }
  inst.value = wide;
  inst.value = (inst.value & ~(0xfu << 25)) | 1u << 28;
  inst.value |= is_mvn ? rn << 8 : rn << 16;
  inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
}

void thumb_encode_orn() {
  uint32_t rd = OP(0).reg_number, rs = OP(1).present ? OP(1).reg_number : rd;
  inst.value |= rd << 8 | rs << 16;
  if (!OP(2).is_register) {
    inst.value = (inst.value & ~(0xfu << 25)) | 1u << 28;
    inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
    return;
  }
  encode_thumb32_shift_fields(2);
}

void thumb_encode_shift() {
  uint32_t k = inst.value;
  // Maps the index to the shift type used in the encodings: 0 lsl, 1 lsr, 2 asr, 3 ror. The small
  // opcode arrays below are indexed by it; those with three entries depend on ror having been
  // excluded already.
  uint32_t kind = (k == 0xf80b || k == 0xf80c) ? 2 : (k == 0xf823 || k == 0xf824) ? 0 : (k == 0xf825 || k == 0xf826) ? 1 : 3;
  bool s = flag_setting(k);
  uint32_t rd = OP(0).reg_number, rm = OP(1).present ? OP(1).reg_number : rd;
  arm_operand& amount = OP(2);
  if (!unified_syntax) {
    // Divided syntax: the 16-bit forms only.
    if (!lo(rd) || !lo(rm)) { SET_ERROR("lo register required"); return; }
    if (s) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    if (amount.is_register) {
      if (!lo(amount.reg_number)) { SET_ERROR("lo register required"); return; }
      if (rd != rm) { SET_ERROR("source1 and dest must be same register"); return; }
      static const uint32_t ops[] = {0x4080, 0x40c0, 0x4100, 0x41c0};
      inst.value = ops[kind] | rd | amount.reg_number << 3;
      return;
    }
    if (kind == 3) { SET_ERROR("ror #imm not supported"); return; }
    if (inst.relocation.exp.op != eop_constant) { SET_ERROR("expression too complex"); return; }
    uint32_t v = (uint32_t)inst.relocation.exp.add_number;
    // The amount goes into the opcode itself, so the expression is dropped.
    inst.relocation.exp.op = eop_absent;
    if (v > 32 || (kind == 0 && v == 32)) { SET_ERROR("invalid shift value"); return; }
    static const uint32_t ops[] = {0x0000, 0x0800, 0x1000};
    // A zero amount is written as lsl #0, since 0 in the lsr and asr forms means 32. For the same
    // reason 32 is masked to 0 here: lsr r0, r1, #32 gives 0x0808.
    inst.value = (v ? ops[kind] : 0) | rd | rm << 3 | (v & 31) << 6;
    return;
  }
  if (reject(rd) || reject(rm)) return;
  if (amount.is_register) {
    uint32_t rs = amount.reg_number;
    // The narrow register shift has one field for source and destination, so rd and rm must agree.
    if (!want_wide() && narrow_flags_ok(k) && lo(rd) && rd == rm && lo(rs)) {
      static const uint32_t ops[] = {0x4080, 0x40c0, 0x4100, 0x41c0};
      inst.value = ops[kind] | rd | rs << 3;
      return;
    }
    inst.value = thumb_wide(k) | rm << 16 | rd << 8 | rs;
    return;
  }
  if (inst.relocation.exp.op != eop_constant) { SET_ERROR("expression too complex"); return; }
  uint32_t v = (uint32_t)inst.relocation.exp.add_number;
  inst.relocation.exp.op = eop_absent;
  // ror by a constant has no 16-bit form, and lsl #32 no form at all; both go to the wide path,
  // where the second is refused.
  if (!want_wide() && narrow_flags_ok(k) && lo(rd) && lo(rm) && kind != 3 && !(kind == 0 && v == 32)) {
    static const uint32_t ops[] = {0x0000, 0x0800, 0x1000};
    if (v > 32) { SET_ERROR("invalid shift value"); return; }
    inst.value = ops[kind] | rd | rm << 3 | (v & 31) << 6;
    // Clearing bits 11-15 turns lsr #0 or asr #0 into lsl #0, because a stored 0 would otherwise
    // shift by 32.
    if (v == 0) inst.value &= ~0xf800u;
    return;
  }
  inst.value = (s ? 0xea5f0000u : 0xea4f0000u) | rd << 8;
  // A 32-bit shift by a constant is a MOV with a shifted source. The operand is rewritten into
  // that shape so that encode_thumb32_shift_fields can check the amount and place the fields; it
  // also treats zero and 32 correctly.
  OP(1).reg_number = rm;
  OP(1).shifted = 1;
  OP(1).shift_kind = kind;
  OP(1).shift_amount = v;
  OP(1).shift_by_register = 0;
  encode_thumb32_shift_fields(1);
}

void thumb_encode_mul() {
  uint32_t k = inst.value;
  // With two operands the destination doubles as the second factor.
  uint32_t rd = OP(0).reg_number, rn = OP(1).reg_number, rm = OP(2).present ? OP(2).reg_number : rd;
  if (!unified_syntax) {
    if (k == T_MULS) { SET_ERROR("instruction not supported in Thumb16 mode"); return; }
    if (!lo(rn) || !lo(rm)) { SET_ERROR("lo register required"); return; }
    if (rd != rn && rd != rm) { SET_ERROR("dest must overlap one source register"); return; }
    inst.value = 0x4340 | rd | (rd == rn ? rm : rn) << 3;
    return;
  }
  // The narrow form multiplies into one of its sources and stores only the other: mul r0, r1, r0
  // gives 0x4340 | 1 << 3 = 0x4348. Since rd equals rn or rm, checking those two for low registers
  // covers rd as well.
  if (!want_wide() && (rd == rn || rd == rm) && lo(rn) && lo(rm) && narrow_flags_ok(k == T_MULS ? T_ADDS : T_ADD)) {
    inst.value = 0x4340 | rd | (rd == rn ? rm : rn) << 3;
    return;
  }
  // Only the 16-bit MUL can set the flags, so once it does not fit there is nothing to fall back
  // on.
  if (k == T_MULS) { SET_ERROR("Thumb-2 MUL must not set flags"); return; }
  inst.value = 0xfb00f000u | rd << 8 | rn << 16 | rm;
}

void thumb_encode_long_mul() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 8 | OP(2).reg_number << 16 | OP(3).reg_number;
}

void thumb_encode_mla() {
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16 | OP(2).reg_number | OP(3).reg_number << 12;
}

void thumb_encode_rd_rn_rm() {
  uint32_t rn = OP(1).present ? OP(1).reg_number : OP(0).reg_number;
  // Each register in turn: pc never, sp only from ARMv8 on.
  for (uint32_t r : {OP(0).reg_number, rn, OP(2).reg_number}) {
    if (r == 15) { SET_ERROR("r15 not allowed here"); return; }
    if (r == 13 && !(cpu_features.core_low & FEAT_V8)) { SET_ERROR("r13 not allowed here"); return; }
  }
  inst.value |= OP(0).reg_number << 8 | rn << 16 | OP(2).reg_number;
}

// The second operand goes to bits 0-3 and the third to bits 16-19, the reverse of
// thumb_encode_rd_rn_rm. Sharing one encoder would swap the operands of the saturating
// subtractions.
void thumb_encode_qadd() { inst.value |= OP(0).reg_number << 8 | OP(1).reg_number | OP(2).reg_number << 16; }

// The encoding holds the source register twice, and both copies must be the same.
void thumb_encode_clz() { inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16 | OP(1).reg_number; }

void thumb_encode_rev() {
  uint32_t k = inst.value;
  // An index is first turned into its 16-bit base, which then serves both as the narrow opcode and
  // as the key for choosing the wide one.
  if (k >= 0xf800 && k <= 0xf84e) k = thumb_narrow(k);
  uint32_t rd = OP(0).reg_number, rm = OP(1).reg_number;
  if (k < 0x10000 && !want_wide() && lo(rd) && lo(rm)) {
    inst.value = k | rd | rm << 3;
    return;
  }
  if (!unified_syntax) { SET_ERROR("lo register required"); return; }
  static const uint32_t wide[] = {0xfa90f080, 0xfa90f090, 0xfa90f0b0};
  uint32_t w = k == 0xba00 ? wide[0] : k == 0xba40 ? wide[1] : wide[2];
  inst.value = w | rm << 16 | rm | rd << 8;
}

void thumb_encode_extend() {
  uint32_t k = inst.value;
  if (k >= 0xf800 && k <= 0xf84e) k = thumb_narrow(k);
  uint32_t rd = OP(0).reg_number, rm = OP(1).reg_number;
  uint32_t rot = OP(2).present ? OP(2).immediate : 0;
  if (!unified_syntax && k < 0x10000) {
    if (rot) { SET_ERROR("Thumb encoding does not support rotation"); return; }
    if (!lo(rd) || !lo(rm)) { SET_ERROR("lo register required"); return; }
  }
  // Only the 32-bit form has a rotation field, so any rotation forces it. The table converts the
  // narrow base to the wide one, and the rotation then goes into bits 4-5.
  if (k < 0x10000) {
    if (!want_wide() && lo(rd) && lo(rm) && rot == 0) {
      inst.value = k | rd | rm << 3;
      return;
    }
    static const struct { uint32_t n, w; } map[] = {{0xb240, 0xfa4ff080}, {0xb200, 0xfa0ff080}, {0xb2c0, 0xfa5ff080}, {0xb280, 0xfa1ff080}};
    for (const auto& m : map)
      if (m.n == k) k = m.w;
  }
  inst.value = k | rd << 8 | rm | rot << 4;
}

void thumb_encode_extend_add() {
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16 | OP(2).reg_number;
  if (OP(3).present) inst.value |= OP(3).immediate << 4;
}

void thumb_encode_bfc() {
  uint32_t lsb = OP(1).immediate, width = OP(2).immediate;
  if (lsb + width > 32) { SET_ERROR("bit-field extends past end of register"); return; }
  // The low bit number is split like a shift amount, and the last field holds the highest bit, not
  // the width. lsb 4 with width 8 gives 1 << 12 | 11 = 0x100b.
  inst.value |= OP(0).reg_number << 8 | (lsb >> 2) << 12 | (lsb & 3) << 6 | (lsb + width - 1);
}

void thumb_encode_bfi() {
  uint32_t lsb = OP(2).immediate, width = OP(3).immediate;
  if (lsb + width > 32) { SET_ERROR("bit-field extends past end of register"); return; }
  // A source that is not a register is encoded as 15, which makes the instruction a bit-field
  // clear.
  uint32_t rn = OP(1).is_register ? OP(1).reg_number : 15;
  inst.value |= OP(0).reg_number << 8 | rn << 16 | (lsb >> 2) << 12 | (lsb & 3) << 6 | (lsb + width - 1);
}

void thumb_encode_bfx() {
  uint32_t lsb = OP(2).immediate, width = OP(3).immediate;
  if (lsb + width > 32) { SET_ERROR("bit-field extends past end of register"); return; }
  // Unlike the clear and insert forms, an extract stores width - 1: lsb 4 with width 8 gives
  // 0x1007 and not 0x100b.
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 16 | (lsb >> 2) << 12 | (lsb & 3) << 6 | (width - 1);
}

void thumb_encode_sat() {
  uint32_t sat = OP(1).immediate;
  // Bit 23 of the base tells the unsigned form from the signed one. The signed form stores its bit
  // count less one, so ssat #16 becomes 15, while usat stores the number as written.
  bool ssat = !(inst.value & (1u << 23));
  if (ssat) sat -= 1;
  // No Thumb form shifts by 32: its amount field of 0 with asr is ssat16.
  if (OP(3).present && OP(3).shift_amount >= 32) { SET_ERROR("shift expression is too large"); return; }
  inst.value |= OP(0).reg_number << 8 | OP(2).reg_number << 16 | sat;
  if (OP(3).present && OP(3).shift_amount) {
    uint32_t a = OP(3).shift_amount;
    inst.value |= (a >> 2) << 12 | (a & 3) << 6 | (OP(3).shift_kind == 2 ? 1u << 21 : 0);
  }
}

void thumb_encode_pkh() {
  uint32_t rn = OP(1).reg_number, rm = OP(2).reg_number;
  // Bit 5 selects the top-bottom form, whose asr amount 0 would mean 32. Without a shift the same
  // result comes from the bottom-top form with the sources exchanged, so the registers are swapped
  // and the bit is cleared.
  if ((inst.value & 0x20) && !OP(3).present) {
    std::swap(rn, rm);
    inst.value &= ~0x20u;
  }
  inst.value |= OP(0).reg_number << 8 | rn << 16 | rm;
  // asr #32 is written as 0.
  uint32_t amount = OP(3).shift_amount & 31;
  if (OP(3).present) inst.value |= (amount >> 2) << 12 | (amount & 3) << 6;
}

void thumb_encode_movw() {
  // Bit 23 separates MOVT from MOVW. OP(1).immediate tells how the constant was written: 0 for a
  // plain number, 2 for :upper16:, and another value for :lower16:.
  bool top = (inst.value & (1u << 23)) != 0;
  uint32_t rd = OP(0).reg_number;
  if (reject(rd)) return;
  inst.value |= rd << 8;
  uint32_t v;
  if (OP(1).immediate == 0) {
    v = (uint32_t)inst.relocation.exp.add_number;
  } else {
    if ((OP(1).immediate == 2) != top) {
      SET_ERROR(top ? ":lower16: not allowed in this instruction" : ":upper16: not allowed in this instruction");
      return;
    }
    // The half of a symbol's address is not known here, so a relocation is requested and the
    // immediate field stays empty.
    if (inst.relocation.exp.op != eop_constant) {
      inst.relocation.type = top ? OZMO_RELOC_ARM_THUMB_MOVT : OZMO_RELOC_ARM_THUMB_MOVW;
      return;
    }
    v = (uint32_t)inst.relocation.exp.add_number;
    // Only a value under :upper16: is shifted down; a plain MOVT constant is already the upper
    // half. #:upper16:0x12345678 stores 0x1234 and #:lower16:0x12345678 stores 0x5678.
    if (top) v >>= 16;
  }
  v &= 0xffff;
  inst.value |= arm_insn::t2_mov16_field(v);
}

void thumb_encode_adr() {
  uint32_t rd = OP(0).reg_number;
  if (reject(rd)) return;
  inst.relocation.pc_relative = 1;
  // Bit 0 of a Thumb function's address marks its state, so that a later bx or blx through the
  // register stays in Thumb.
  if (arm_thumb_function_address(inst.relocation.exp)) inst.relocation.exp.add_number += 1;
  // With no size asked for, a provisional narrow form is emitted and relax_kind leaves the final
  // size to relaxation.
  if (unified_syntax && lo(rd) && inst.size_request == 0) {
    inst.value = thumb_narrow(T_ADR) | rd << 4;
    inst.relax_kind = (int)T_ADR;
    return;
  }
  if (!unified_syntax || inst.size_request == 2) {
    inst.value = rd << 4 | 15;  // add Rd, pc, #imm: the fix-up writes it
    inst.relocation.type = OZMO_RELOC_ARM_THUMB_ADD;
    // In Thumb state pc reads as the address of the instruction plus 4, which is taken off here
    // for this request.
    inst.relocation.exp.add_number -= 4;
    return;
  }
  inst.value = 0xf20f0000u | rd << 8;
  inst.relocation.type = OZMO_RELOC_ARM_T32_ADD_PC12;
}

// ------------------------------------------------------------ branches

void thumb_encode_b() {
  uint32_t k = T_B;
  inst.it_role = inst.condition == 14 ? 3 : 2;
  // Outside an IT block a conditional branch uses the encoding with its own condition field. Role
  // 7 tells it_state_step that no IT is needed. Inside a block the plain branch is used and takes
  // its condition from the block.
  if (!thumb_in_it_block() && inst.condition != 14) {
    k = T_B_COND;
    inst.it_role = 7;
  }
  // A constant target or an explicit relocation gets the 32-bit form at once unless a size was
  // given; other targets go through relaxation.
  bool wide = want_wide() || (inst.size_request == 0 && (OP(0).has_relocation || inst.relocation.exp.op == eop_constant));
  inst.relocation.pc_relative = 1;
  if (wide) {
    if (k == T_B) {
      inst.value = 0xf000b000u;
      inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH25;
    } else if (!(cpu_features.core_low & FEAT_V6T2)) {
      SET_ERROR("selected architecture does not support wide conditional branch instruction");
    } else {
      // The condition sits in bits 22-25: bne, condition 1, gives 0xf0408000 before the offset is
      // filled in.
      inst.value = 0xf0008000u | (uint32_t)inst.condition << 22;
      inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH20;
    }
    return;
  }
  if (k == T_B_COND) {
    inst.value = 0xd000 | (uint32_t)inst.condition << 8;
    if (inst.size_request == 2) inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH9;
  } else {
    inst.value = 0xe000;
    if (inst.size_request == 2) inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH12;
  }
  // Relaxation and a fixed narrow relocation exclude each other: with a size of 2 the relocation
  // was set above and relax_kind is left alone.
  if (inst.size_request == 0) inst.relax_kind = (int)k;
}

void thumb_encode_bl() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  inst.value = 0xf000f800u;
  inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH23;
  inst.relocation.pc_relative = 1;
}

void thumb_encode_blx() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  // The register form is 16 bits long and takes the target state from bit 0 of the register. The
  // label form switches to ARM state and has its own relocation type, separate from that of BL.
  if (OP(0).is_register) {
    if (OP(0).reg_number == 15) { SET_ERROR("r15 not allowed here"); return; }
    inst.value = 0x4780 | OP(0).reg_number << 3;
    return;
  }
  inst.value = 0xf000e800u;
  inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BLX;
  inst.relocation.pc_relative = 1;
}

void thumb_encode_bx() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  inst.value = 0x4700 | OP(0).reg_number << 3;
}

void thumb_encode_cbz() {
  // Role 6: a compare and branch is not permitted inside an IT block, not even as its last
  // instruction.
  inst.it_role = 6;
  if (!lo(OP(0).reg_number)) { SET_ERROR("lo register required"); return; }
  inst.value |= OP(0).reg_number;
  inst.relocation.type = OZMO_RELOC_THUMB_PCREL_BRANCH7;
  inst.relocation.pc_relative = 1;
}

void thumb_encode_tbb() {
  inst.it_role = inst.condition == 14 ? 3 : 2;
  arm_operand& a = OP(0);
  if (!a.imm_is_register) { SET_ERROR("instruction requires register index"); return; }
  // Bit 4 marks the halfword table form, the one whose index may be shifted.
  bool tbh = (inst.value & 0x10) != 0;
  if (!tbh && a.shifted) { SET_ERROR("instruction does not allow shifted index"); return; }
  inst.value |= a.reg_number << 16 | a.immediate;
}

// ------------------------------------------------------------ loads and stores

static void encode_thumb32_addr_mode(int i, bool unprivileged, bool doubleword) {
  // Writes the base register and the addressing-mode bits, but not an immediate offset: it
  // requests a relocation, and apply_t32_offset then reads the mode bits to decide which offset
  // field applies. A register index is finished here and clears the request.
  arm_operand& a = OP(i);
  inst.value |= a.reg_number << 16;
  if (a.imm_is_register) {
    if (a.reg_number == 15) { SET_ERROR("cannot use register index with PC-relative addressing"); return; }
    if (unprivileged || doubleword) { SET_ERROR("cannot use register index with this instruction"); return; }
    if (a.negative) { SET_ERROR("Thumb does not support negative register indexing"); return; }
    if (a.post_indexed) { SET_ERROR("Thumb does not support register post-indexing"); return; }
    if (a.writeback) { SET_ERROR("Thumb does not support register indexing with writeback"); return; }
    if (a.shifted && a.shift_kind != 0) { SET_ERROR("Thumb supports only LSL in shifted register indexing"); return; }
    if (a.shifted && a.shift_amount > 3) { SET_ERROR("shift out of range"); return; }
    inst.value |= a.immediate | (a.shifted ? a.shift_amount << 4 : 0);
    inst.relocation.type = no_request;
    return;
  }
  if (a.pre_indexed) {
    if (a.reg_number == 15 && a.writeback) { SET_ERROR("cannot use writeback with PC-relative addressing"); return; }
    // Doubleword forms keep pre-indexing in bit 24 and writeback in bit 21. The others use bits
    // 8-11: 0xd00 is pre-indexing with writeback, 0x900 post-indexing and 0xe00 the unprivileged
    // form. A plain offset sets none of them, so its field is still open.
    if (doubleword) inst.value |= 1u << 24 | (a.writeback ? 1u << 21 : 0);
    else if (a.writeback) inst.value |= 0xd00;
    else if (a.reg_number != 15) {
      // 12-bit positive or 8-bit negative offset: chosen by the fix-up.
    }
    if (!doubleword && !a.writeback && unprivileged) inst.value |= 0xe00;
  } else if (a.post_indexed) {
    if (a.reg_number == 15) { SET_ERROR("cannot use post-indexing with PC-relative addressing"); return; }
    if (doubleword) inst.value |= 1u << 21;
    else inst.value |= 0x900;
  } else {
    SET_ERROR("instruction does not accept unindexed addressing");
    return;
  }
  inst.relocation.type = OZMO_RELOC_ARM_T32_OFFSET_IMM;
}

static uint32_t apply_t32_offset(uint32_t insn, offset_word v, bool* ok);

// The cases run from special to general: a literal value, a label, the 16-bit forms, then the
// 32-bit one. The order matters, because a literal or label would otherwise be taken for a
// register base.
void thumb_encode_ldst() {
  uint32_t k = inst.value;
  uint32_t rt = OP(0).reg_number;
  arm_operand& a = OP(1);
  bool load = k == T_LDR || k == T_LDRB || k == T_LDRH || k == T_LDRSB || k == T_LDRSH;
  // Loading pc is a branch, so a conditional one must close its IT block.
  if (rt == 15 && load) inst.it_role = inst.condition == 14 ? 3 : 2;
  if (!unified_syntax && a.is_register && (a.reg_number == 13 || a.reg_number == 15) && !a.has_relocation) {
    // Divided syntax: SP and PC bases take words only, and PC no stores.
    if (k != T_LDR && k != T_STR) { SET_ERROR("byte or halfword not valid for base register"); return; }
    if (a.reg_number == 15 && !load) { SET_ERROR("r15 based store not allowed"); return; }
  }
  if (a.has_relocation && a.shift_kind == 7) {
    // ldr Rt, =value
    if (k != T_LDR) { SET_ERROR("invalid pseudo operation"); return; }
    // A move instead when Thumb-2 has one (never one that sets the flags),
    // unless the instruction must be 16 bits.
    bool v6t2 = cpu_features.core_low & FEAT_V6T2;
    if (inst.relocation.exp.op == eop_constant && rt != 13 && rt != 15 && inst.size_request != 2 &&
        (v6t2 || (cpu_features.core_high & FEAT_V6T2_V8M))) {
      uint32_t v = (uint32_t)inst.relocation.exp.add_number;
      // Tries the shortest route without memory: a modified immediate, then its complement with
      // MVN, then MOVW for values below 0x10000, and last the literal pool. 0xffffff00 may not fit
      // the first, but its complement 0xff fits the second; 0x1234 fits neither and takes MOVW.
      if (v6t2 && t2_modified_immediate(v) >= 0) {
        inst.value = 0xf04f0000u | rt << 8;
        inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
        return;
      }
      if (v6t2 && t2_modified_immediate(~v) >= 0) {
        inst.value = 0xf06f0000u | rt << 8;
        // MVN inverts its operand, so the fix-up has to be given the complement.
        inst.relocation.exp.add_number = (offset_word)~v;
        inst.relocation.type = OZMO_RELOC_ARM_T32_IMMEDIATE;
        return;
      }
      if (v < 0x10000) {
        inst.value = 0xf2400000u | rt << 8 | arm_insn::t2_mov16_field(v);
        inst.relocation.type = no_request;
        return;
      }
    }
    expression_value label;
    // The value is placed in the pool and the instruction becomes a pc-relative load of the label
    // that comes back; from here it is treated much like a load from a label.
    if (!literal_pool_add(&inst.relocation.exp, 4, &label)) { SET_ERROR("literal pool overflow"); return; }
    inst.relocation.exp = label;
    inst.relocation.pc_relative = 1;
    if (lo(rt) && !want_wide()) {
      inst.value = 0x4800 | rt << 8;
      inst.relax_kind = (int)T_LOAD_PC_LITERAL;
      if (inst.size_request == 2) { inst.relax_kind = 0; inst.relocation.type = OZMO_RELOC_ARM_THUMB_OFFSET; }
      return;
    }
    inst.value = 0xf85f0000u | rt << 12;
    inst.relocation.type = OZMO_RELOC_ARM_T32_OFFSET_IMM;
    return;
  }
  if (inst.relocation.type == -2) {
    // Label: a pc-relative literal load.
    inst.relocation.pc_relative = 1;
    if (k == T_LDR && lo(rt) && !want_wide()) {
      inst.value = 0x4800 | rt << 8;
      if (inst.size_request == 2) inst.relocation.type = OZMO_RELOC_ARM_THUMB_OFFSET;
      else { inst.relocation.type = no_request; inst.relax_kind = (int)T_LOAD_PC_LITERAL; }
      return;
    }
    inst.value = thumb_wide(k) | 15u << 16 | rt << 12 | 1u << 23;
    inst.relocation.type = OZMO_RELOC_ARM_T32_OFFSET_IMM;
    return;
  }
  bool constant = inst.relocation.exp.op == eop_constant || a.imm_is_register;
  // The 16-bit forms have no writeback, no subtraction and no shifted index, and hold Rt in three
  // bits.
  if (!want_wide() && a.pre_indexed && !a.writeback && !a.negative && !(a.imm_is_register && a.shifted) && lo(rt)) {
    uint32_t rn = a.reg_number;
    if (a.imm_is_register && lo(rn) && lo(a.immediate)) {
      // Maps the table's immediate-offset opcodes to the matching register-offset ones. The two
      // signed loads map to themselves, as their table value is already the register form. ldr r0,
      // [r1, r2] gives 0x5800 | 1 << 3 | 2 << 6 = 0x5888.
      static const struct { uint32_t from, to; } reg_forms[] = {{0x6800, 0x5800}, {0x6000, 0x5000}, {0x7800, 0x5c00},
                                                                 {0x7000, 0x5400}, {0x8800, 0x5a00}, {0x8000, 0x5200},
                                                                 {0x5600, 0x5600}, {0x5e00, 0x5e00}};
      uint32_t n = thumb_narrow(k);
      for (const auto& f : reg_forms)
        if (f.from == n) n = f.to;
      inst.value = n | rt | rn << 3 | a.immediate << 6;
      inst.relocation.type = no_request;
      return;
    }
    if (!a.imm_is_register && constant) {
      offset_word v = inst.relocation.exp.add_number;
      // The five-bit offset counts units of the access size, so words reach 124, halfwords 62 and
      // bytes 31. ldr r0, [r1, #8] stores 2 and gives 0x6888; an offset of 6 on a word load is no
      // multiple of 4 and goes on to the wide form.
      int scale = (k == T_LDR || k == T_STR) ? 4 : (k == T_LDRH || k == T_STRH) ? 2 : 1;
      if (lo(rn) && k != T_LDRSB && k != T_LDRSH && v >= 0 && v % scale == 0 && v / scale <= 31) {
        inst.value = thumb_narrow(k) | rt | rn << 3 | (uint32_t)(v / scale) << 6;
        inst.relocation.type = no_request;
        return;
      }
      // sp and pc bases have their own word forms with eight bits of scaled offset, up to 1020.
      // The pc one exists for loads only.
      if (rn == 13 && (k == T_LDR || k == T_STR) && v >= 0 && v % 4 == 0 && v <= 1020) {
        inst.value = (k == T_LDR ? 0x9800 : 0x9000) | rt << 8 | (uint32_t)(v / 4);
        inst.relocation.type = no_request;
        return;
      }
      if (rn == 15 && k == T_LDR && v >= 0 && v % 4 == 0 && v <= 1020) {
        inst.value = 0x4800 | rt << 8 | (uint32_t)(v / 4);
        inst.relocation.type = no_request;
        return;
      }
    }
  }
  if (a.imm_is_register && a.immediate == 15) { SET_ERROR("r15 not allowed here"); return; }
  if (a.writeback && a.reg_number == rt) { SET_ERROR("registers may not be the same"); return; }
  inst.value = thumb_wide(k) | rt << 12;
  encode_thumb32_addr_mode(1, false, false);
  // A known offset is encoded now and its request dropped; a symbolic one keeps the request, and
  // the same rules are applied by the fix-up.
  if (inst.relocation.type == OZMO_RELOC_ARM_T32_OFFSET_IMM && inst.relocation.exp.op == eop_constant) {
    bool ok;
    inst.value = apply_t32_offset(inst.value, inst.relocation.exp.add_number, &ok);
    if (!ok) SET_ERROR("offset out of range");
    inst.relocation.type = no_request;
  }
}

// The t32_offset_imm field rules, shared with the fix-up.
static uint32_t apply_t32_offset(uint32_t insn, offset_word v, bool* ok) {
  *ok = true;
  // The magnitude and the sign are stored apart: an "up" bit is set for v >= 0, so zero counts as
  // positive. Which bit that is depends on the form.
  offset_word m = v < 0 ? -v : v;
  // A top nibble of 0xe identifies the doubleword forms, which store the offset in words: -8
  // stores 2 with bit 23 left clear. The largest magnitude is 1020.
  if ((insn >> 28) == 0xe) {  // doubleword forms
    if (m & 3) { *ok = false; return insn; }
    if (m / 4 > 255) { *ok = false; return insn; }
    insn = (insn & ~0xffu) | (uint32_t)(m / 4);
    if (v >= 0) insn |= 1u << 23;
    return insn;
  }
  // With pc as the base there is no separate negative form: the full 12-bit magnitude is available
  // both ways, and bit 23 gives the direction.
  if (((insn >> 16) & 15) == 15) {
    if (m >= 0x1000) { *ok = false; return insn; }
    insn = (insn & ~0xfffu) | (uint32_t)m;
    if (v >= 0) insn |= 1u << 23;
    else insn &= ~(1u << 23);
    return insn;
  }
  // Bit 11 is set by the writeback, post-indexed and unprivileged modes, which have eight bits of
  // offset. The unprivileged pattern 0xe00 takes no negative offset, while in the others bit 9
  // gives the direction.
  if (insn & 0x800) {
    if ((insn & 0xf00) == 0xe00) {
      if (v < 0 || v > 255) { *ok = false; return insn; }
      return (insn & ~0xffu) | (uint32_t)v;
    }
    if (m > 255) { *ok = false; return insn; }
    insn = (insn & ~0xffu) | (uint32_t)m;
    if (v >= 0) insn |= 1u << 9;
    return insn;
  }
  // A plain offset picks its form by sign: up to 4095 in the 12-bit form marked by bit 23, or down
  // to -255 in the 8-bit form marked by 0xc00. An offset of -4 ends in 0xc04; -256 fits neither
  // and fails.
  if (v >= 0 && v <= 0xfff) return (insn & ~0xfffu) | 1u << 23 | (uint32_t)v;
  if (v < 0 && v >= -255) return (insn & ~0xfffu) | 0xc00 | (uint32_t)m;
  *ok = false;
  return insn;
}

uint32_t thumb_apply_offset_field(uint32_t insn, offset_word v, bool* ok) { return apply_t32_offset(insn, v, ok); }

void thumb_encode_ldst_double() {
  uint32_t rt = OP(0).reg_number;
  uint32_t rt2 = OP(1).present ? OP(1).reg_number : rt + 1;
  // Without a second register the pair is rt and rt + 1, so r14 would bring in pc and r12 would
  // bring in sp.
  if (!OP(1).present && rt == 14) { SET_ERROR("r14 not allowed here"); return; }
  if (!OP(1).present && rt == 12) { SET_ERROR("r12 not allowed here"); return; }
  inst.value |= rt2 << 8 | rt << 12;
  encode_thumb32_addr_mode(2, false, true);
  if (inst.relocation.type == OZMO_RELOC_ARM_T32_OFFSET_IMM && inst.relocation.exp.op == eop_constant) {
    bool ok;
    inst.value = apply_t32_offset(inst.value, inst.relocation.exp.add_number, &ok);
    if (!ok) SET_ERROR("offset out of range");
    inst.relocation.type = no_request;
  }
}

// The word offset of Thumb LDREX/STREX [Rn, #imm]: a multiple of 4 up to 1020.
static void exclusive_offset(const arm_operand& a) {
  if (!a.pre_indexed) return;  // [Rn] of the rows without an offset
  if (a.imm_is_register || a.writeback || a.negative || a.reg_number == 15) {
    SET_ERROR("instruction does not accept this addressing mode");
    return;
  }
  expression_value& e = inst.relocation.exp;
  if (e.op == eop_constant) {
    offset_word v = e.add_number;
    if (v < 0 || v > 1020 || (v & 3)) {
      SET_ERROR(arm_error_text("bad immediate value for offset (%ld)", (long)v));
      return;
    }
    // The field counts words: an offset of 16 stores 4.
    inst.value |= (uint32_t)v >> 2;
    inst.relocation.type = no_request;
  } else {
    inst.relocation.type = OZMO_RELOC_ARM_T32_OFFSET_U8;
  }
}

void thumb_encode_ldrex() {
  inst.value |= OP(0).reg_number << 12 | OP(1).reg_number << 16;
  exclusive_offset(OP(1));
}
void thumb_encode_strex() {
  // The byte and halfword stores have no offset, and their status register goes in bits 0-3. In
  // the word form the low byte holds the offset, so that register moves to bits 8-11.
  if ((inst.value & 0xf0) == 0x40 || (inst.value & 0xf0) == 0x50) {
    inst.value |= OP(0).reg_number | OP(1).reg_number << 12 | OP(2).reg_number << 16;
    return;
  }
  inst.value |= OP(0).reg_number << 8 | OP(1).reg_number << 12 | OP(2).reg_number << 16;
  exclusive_offset(OP(2));
}

void thumb_encode_ldm() {
  uint32_t rn = OP(0).reg_number, mask = OP(1).immediate;
  // The value is either an index or a 32-bit encoding; in the second case bit 20 marks a load.
  bool load = (inst.value == 0xf81a) || (inst.value >= 0x10000 && (inst.value & (1u << 20)));
  bool wb = OP(0).writeback;
  bool in_list = (mask >> rn) & 1;
  bool one = mask && (mask & (mask - 1)) == 0;
  // The count of trailing zeros is undefined for 0, so an empty list is guarded here.
  uint32_t r = mask ? (uint32_t)__builtin_ctz(mask) : 0;
  if (inst.value == 0xf81a || inst.value == 0xf83a) {
    uint32_t k = inst.value;
    if (!want_wide() && (mask & ~0xffu) == 0 && mask) {
      if (lo(rn)) {
        // The 16-bit load writes the base back exactly when the base is not in the list, and the
        // 16-bit store does so in each case. The narrow form is taken only when the source asks
        // for that same behaviour.
        if ((load && (wb != in_list)) || (!load && wb)) {
          // With writeback, the stored base is defined only if it is the lowest register in the
          // list. For stm r1!, {r0, r1} the mask has a bit below r1, so the warning is given.
          if (!load && in_list && (mask & ((1u << rn) - 1))) report_warning("value stored for r%d is UNKNOWN", (int)rn);
          inst.value = thumb_narrow(k) | rn << 8 | mask;
          return;
        }
        if (one) {
          // A single register: LDR/STR Rt, [Rn].
          if (wb && in_list) SET_ERROR("having the base register in the register list when using write back is UNPREDICTABLE");
          inst.value = (load ? 0x6800u : 0x6000u) | rn << 3 | r;
          return;
        }
      } else if (rn == 13) {
        if (wb) {
          inst.value = (load ? 0xbc00u : 0xb400u) | mask;
          return;
        }
        // One register relative to sp without writeback becomes a plain sp-relative load or store
        // with offset 0.
        if (one) {
          inst.value = (load ? 0x9800u : 0x9000u) | r << 8;
          return;
        }
      }
    }
    inst.value = thumb_wide(k);
  }
  if (mask & (1u << 13)) SET_ERROR("SP not allowed in register list");
  if (wb && in_list) SET_ERROR("having the base register in the register list when using write back is UNPREDICTABLE");
  if (load && (mask & 0x8000)) inst.it_role = inst.condition == 14 ? 3 : 2;
  // The 32-bit multiple forms need at least two registers, so a single one is rewritten as LDR or
  // STR with the same effect on the base.
  if ((mask & (mask - 1)) == 0) {
    uint32_t r = (uint32_t)__builtin_ctz(mask);
    bool ia = (inst.value >> 23) & 1;
    // The four words are post-increment by 4, pre-decrement by 4 with writeback, offset 0, and
    // offset -4 without writeback. ldmdb r1!, {r2} gives 0xf8400d04 with the load bit and both
    // registers, 0xf8512d04.
    uint32_t w = wb ? (ia ? 0xf8400b04u : 0xf8400d04u) : (ia ? 0xf8c00000u : 0xf8400c04u);
    if (load) w |= 0x00100000u;
    inst.value = w | r << 12 | rn << 16;
    return;
  }
  inst.value |= mask | (wb ? 1u << 21 : 0) | rn << 16;
}

void thumb_encode_push_pop() {
  uint32_t mask = OP(0).immediate;
  bool pop = inst.value == 0xf831;
  // Besides r0-r7 the narrow forms hold one more register in bit 8: pc for pop and lr for push.
  // push {r4, lr} has mask 0x4010 and gives 0xb510.
  uint32_t extra = pop ? 0x8000 : 0x4000;
  if (pop && (mask & 0x8000)) inst.it_role = inst.condition == 14 ? 3 : 2;
  if (!want_wide() && (mask & ~(0xffu | extra)) == 0) {
    inst.value = (pop ? 0xbc00 : 0xb400) | (mask & 0xff) | ((mask & extra) ? 0x100 : 0);
    return;
  }
  inst.value = pop ? 0xe8bd0000u : 0xe92d0000u;
  if (mask & (1u << 13)) SET_ERROR("SP not allowed in register list");
  // As in thumb_encode_ldm, one register cannot use the 32-bit multiple form: push {r8} becomes a
  // store with pre-decrement, 0xf84d8d04.
  if ((mask & (mask - 1)) == 0) {
    uint32_t r = (uint32_t)__builtin_ctz(mask);
    inst.value = (pop ? 0xf85d0b04u : 0xf84d0d04u) | r << 12;
    return;
  }
  inst.value |= mask;
}

// ------------------------------------------------------------ system

void thumb_encode_hint() {
  uint32_t k = inst.value;
  // Role 4 lets a hint stand in an IT block without a condition suffix.
  inst.it_role = 4;
  if (k == T_NOP && !unified_syntax) {
    if (OP(0).present) { SET_ERROR("Thumb does not support NOP with hints"); return; }
    inst.value = 0x46c0;
    return;
  }
  if (k == T_NOP && !want_wide() && !(cpu_features.core_low & (FEAT_V6T2 | FEAT_V6M)) &&
      !(OP(0).present && OP(0).immediate > 15)) {
    // Without the hint space (Thumb-2, or ARMv6-M's) the no-op is MOV r8, r8.
    inst.value = 0x46c0;
    return;
  }
  // An index picks its form by the size asked for; a value outside the index range is already an
  // encoding and is kept.
  if (k >= 0xf800 && k < 0xf900) inst.value = want_wide() ? thumb_wide(k) : thumb_narrow(k);
  // Only the 16-bit hint has its number in bits 4-7, so the wide form is skipped by the test on
  // the top byte.
  if (OP(0).present && (inst.value & 0xff00) == 0xbf00) inst.value |= OP(0).immediate << 4;
}

void thumb_encode_svc() {
  // A constant is checked and placed here; a symbolic number is left to the fix-up.
  if (inst.relocation.exp.op == eop_constant) {
    if (inst.relocation.exp.add_number < 0 || inst.relocation.exp.add_number > 255) {
      SET_ERROR("immediate value out of range");
      return;
    }
    inst.value |= (uint32_t)inst.relocation.exp.add_number;
    return;
  }
  inst.relocation.type = OZMO_RELOC_ARM_SWI;
}

void thumb_encode_imm8() {
  inst.it_role = 4;
  uint32_t v = OP(0).present ? OP(0).immediate : 0;
  // This index is the permanently undefined instruction, the one here with a 32-bit form. Its wide
  // number is split into bits 16-19 and 0-11: 0x1234 gives 0xf7f1a234. The other instructions of
  // this encoder hold eight bits and nothing larger.
  if (inst.value == 0xf84e) {
    if (v > 255 && inst.size_request == 2) { SET_ERROR("immediate value out of range"); return; }
    if (v > 255 || want_wide()) {
      inst.value = 0xf7f0a000u | (v & 0xfff) | (v >> 12) << 16;
      return;
    }
    inst.value = 0xde00;
  }
  if (v > 255) { SET_ERROR("immediate value out of range"); return; }
  inst.value |= v;
}

// Without an option the barrier takes 15, the full-system one.
void thumb_encode_barrier() { inst.value |= OP(0).present ? OP(0).immediate : 15; }

void thumb_encode_mrs() {
  uint32_t rd = OP(0).reg_number, psr = OP(1).immediate;
  if (reject(rd)) return;
  if (OP(1).is_register) {
    uint32_t b = OP(1).reg_number;
    if (!(b & 0x200) && ((b >> 12) & 15) != 15) report_error("bad register for mrs");
    // Bits 16-19 of the base are cleared first, since a banked register number supplies its own
    // value for them; the rest of that number is spread over bits 4-5 and bit 20.
    inst.value = (inst.value & ~0xf0000u) | rd << 8 | (b & 0xf0000u) | ((b >> 8) & 3) << 4 | ((b >> 22) & 1) << 20;
    return;
  }
  // Outside the M profile the mask bits 16-19 must be 9 and bit 22 selects the saved status
  // register. In the M profile both must be clear, and the low byte names the special register.
  if (!arm_m_profile()) {
    if (((psr >> 16) & 15) != 9) { SET_ERROR("'APSR', 'CPSR' or 'SPSR' expected"); return; }
  } else if (psr & (0xf0000u | 1u << 22)) {
    SET_ERROR("selected processor does not support requested special purpose register");
    return;
  }
  inst.value |= rd << 8 | (psr & 0xff) | ((psr >> 22) & 1) << 20;
}

void thumb_encode_msr() {
  if (!OP(1).is_register) { SET_ERROR("Thumb encoding does not support an immediate here"); return; }
  uint32_t flags = OP(0).immediate, fields = (flags >> 16) & 15, rn = OP(1).reg_number;
  if (arm_m_profile()) {
    bool dsp = cpu_features.core_low & FEAT_DSP_THUMB;
    // With the DSP extension the field mask may be any non-empty mix of bits 2 and 3; without it,
    // exactly bit 3.
    if (dsp ? (fields & ~0xcu) || !fields : fields != 8) {
      SET_ERROR("selected processor does not support requested special purpose register");
      return;
    }
  } else if (flags & 0xff) {
    SET_ERROR("selected processor does not support requested special purpose register");
    return;
  }
  if (reject(rn)) return;
  inst.value |= rn << 16 | (flags & 0xff) | ((flags >> 8) & 3) << 4 | fields << 8 | ((flags >> 22) & 1) << 20;
}

// cpsie, cpsid: the 32-bit form with a mode (or .w) in unified syntax
// outside the M profile, else the 16-bit one, which has no mode.
void thumb_encode_cps() {
  inst.it_role = 6;
  bool mode = OP(1).present;
  if (unified_syntax && (mode || want_wide()) && (cpu_features.core_low & FEAT_NOT_M)) {
    // The enable or disable code moves from bits 4-5 of the 16-bit base to bits 9-10 of the wide
    // form: 0xB660 yields 2, which becomes 0x400. Bit 8 is set only with a mode, to say that the
    // mode field is valid.
    uint32_t imod = (inst.value >> 4) & 3;
    inst.value = 0xf3af8000u | imod << 9 | OP(0).immediate << 5 | (mode ? 0x100u | OP(1).immediate : 0);
    return;
  }
  if ((OP(0).immediate & 4) && !(cpu_features.core_low & FEAT_V1)) {
    SET_ERROR("selected processor does not support 'A' form of this instruction");
    return;
  }
  if (mode || want_wide()) {
    SET_ERROR("Thumb does not support the 2-argument form of this instruction");
    return;
  }
  inst.value |= OP(0).immediate;
}

void thumb_encode_setend() {
  inst.it_role = 6;
  inst.value |= OP(0).immediate << 3;
}

// Coprocessor, VFP and Neon rows share their ARM encoders; in Thumb state
// the condition field is 0xE and Neon's unconditional prefixes move.
void thumb_finish_coprocessor_value() {
  uint32_t v = inst.value;
  if ((v >> 24) == 0xf2 || (v >> 24) == 0xf3) {
    // Neon data processing has its unsigned bit at bit 24 in ARM state and at bit 28 in Thumb, so
    // 0xf2 becomes 0xef and 0xf3 becomes 0xff.
    inst.value = 0xef000000u | ((v >> 24) & 1) << 28 | (v & 0x00ffffffu);
  } else if ((v >> 24) == 0xf4) {
    inst.value = 0xf9000000u | (v & 0x00ffffffu);
  } else if ((v >> 24) >= 0xfc) {
    // The unconditional coprocessor forms (cdp2, ldc2 ...) and the ARMv8
    // VFP space (vsel, vrinta, vcvta ...) keep their 0xF: the same in both
    // states.
  } else {
    // Thumb has no condition field here; a condition comes from the IT block, so whatever the ARM
    // encoder put in the top four bits is replaced.
    inst.value = 0xe0000000u | (v & 0x0fffffffu);
  }
}

void thumb_encode_rrx() { inst.value |= OP(0).reg_number << 8 | OP(1).reg_number; }

// ------------------------------------------------------------ automatic IT blocks

// -mimplicit-it= never 0, arm 1 (the default), thumb 2, always 3.
int implicit_it_mode = 1;


// Rebuilds the whole IT halfword from the state, so it may run after each instruction that joins.
// For eq followed by ne the length is 2 and the pattern 1000: the second bit differs from the
// first condition and becomes 1, the terminator goes to bit 2, and 0xbf0c is written.
static void write_auto_it() {
  automatic_it_block& automatic = section_it().automatic;
  // Mask field: the then/else bits of instructions 2..n in the first
  // condition's sense, then the terminating 1.
  uint32_t fc0 = (uint32_t)automatic.condition & 1;
  uint32_t mask = 0;
  for (int i = 1; i < automatic.length; ++i) {
    bool same = (automatic.pattern >> (3 - i)) & 1;
    uint32_t bit = same ? fc0 : fc0 ^ 1;
    mask |= bit << (4 - i);
  }
  mask |= 1u << (4 - automatic.length);
  char* p = automatic.frag->contents + automatic.where;
  arm_store_number(p, 0xbf00 | ((uint32_t)automatic.condition & 0xf) << 4 | (mask & 0xf), 2);
}

// Clearing the flag is enough: the IT halfword was brought up to date when the last instruction
// joined, so nothing is left to write.
void close_automatic_it_block() { section_it().automatic.open = false; }

// ARMv8 deprecates most IT blocks: a remark for the first instruction of a
// block that shows it (once per block).
void it_deprecation_remarks() {
  explicit_it_block& block = section_it().block;
  automatic_it_block& automatic = section_it().automatic;
  // Role 5 is the IT instruction itself, which gives no remark.
  if (inst.it_role == 5 || !arm_deprecation_warnings() || !(cpu_features.core_low & FEAT_V8)) return;
  bool* noted;
  int length;
  // An open automatic block is tested first because it also keeps the explicit state filled in;
  // the other order would read the wrong length and the wrong noted flag.
  if (automatic.open) {
    noted = &automatic.deprecation_noted;
    length = automatic.length;
  } else if (block.remaining > 0 && !block.just_opened) {
    noted = &block.deprecation_noted;
    length = block.length;
  } else {
    return;
  }
  if (*noted) return;
  // An entry matches when the opcode under its mask equals its pattern. The search stops at the
  // first match, so the order decides the text when several would fit. 0x4800 fails the first
  // three rows and matches "Literal loads".
  static const struct {
    uint32_t pattern, mask;
    const char* text;
  } classes[] = {
      {0xc000, 0xc000, "Short branches, Undefined, SVC, LDM/STM"},
      {0xb000, 0xb000, "Miscellaneous 16-bit instructions"},
      {0xa000, 0xb800, "ADR"},
      {0x4800, 0xf800, "Literal loads"},
      {0x4478, 0xf478, "Hi-register ADD, MOV, CMP, BX, BLX using pc"},
      {0x4487, 0xfc87, "Hi-register ADD, MOV, CMP using pc"},
  };
  if (inst.value >= 0x10000) {
    report_remark("IT blocks containing 32-bit Thumb instructions are deprecated in ARMv8");
    *noted = true;
  } else {
    for (const auto& c : classes)
      if ((inst.value & c.mask) == c.pattern) {
        report_remark("IT blocks containing 16-bit Thumb instructions of the following class are deprecated in ARMv8: %s",
                      c.text);
        *noted = true;
        break;
      }
  }
  // An explicit block knows its length from the start, while an automatic one shows the count so
  // far, so this can first apply when a second instruction joins. If an earlier instruction
  // already gave a remark, the noted flag has ended the function before this point.
  if (length > 1) {
    report_remark("IT blocks containing more than one conditional instruction are deprecated in ARMv8");
    *noted = true;
  }
}

// Both tests are needed, since an automatic block sets remaining as well.
bool thumb_explicit_it_open() { return section_it().block.remaining > 0 && !section_it().automatic.open; }

// Puts the current conditional instruction in an automatic block, opening
// one (and writing its IT instruction) when needed.
void automatic_it_for_instruction(int condition) {
  // Has to run before the bytes of the instruction are reserved, because a new IT halfword must
  // come directly in front of it. Afterwards block describes just this one instruction.
  explicit_it_block& block = section_it().block;
  automatic_it_block& automatic = section_it().automatic;
  // An instruction joins only under the same or the inverse condition, and a block holds four at
  // most; anything else starts a new block.
  if (automatic.open && automatic.length < 4 && (condition == automatic.condition || condition == (automatic.condition ^ 1))) {
    // length is still the count before this instruction, so the second one sets bit 2. An inverse
    // condition leaves the bit clear, which means "else".
    if (condition == automatic.condition) automatic.pattern |= 8u >> automatic.length;
    ++automatic.length;
    write_auto_it();
  } else {
    arm_enter_mapping_state(3);
    automatic.open = true;
    automatic.condition = condition;
    automatic.deprecation_noted = false;
    automatic.length = 1;
    automatic.pattern = 8;
    automatic.frag = current_frag;
    char* p = frag_reserve_bytes(2);
    automatic.where = (address_word)(p - current_frag->contents);
    write_auto_it();
    dwarf2_line_for_instruction(2);
  }
  // One slot with the instruction's own condition, "else" being already resolved, makes
  // it_state_step accept it. just_opened must be false, or it_state_advance would skip the slot
  // and leave the block open for the next instruction.
  block.remaining = 1;
  block.condition = condition;
  block.mask = 8;
  block.just_opened = false;
}
