// Fix-up application, the choice between applying a value and keeping a
// relocation, the object-file relocation records, and code alignment.
#include <cstring>

#include "arm-backend.h"

// Reads a 32-bit word in target byte order, whatever the host's order or the pointer's alignment.
// The bytes 01 02 03 04 give 0x01020304 for a big-endian target and 0x04030201 for a little-endian
// one. The unsigned view matters: a plain char of 0x80 or more could sign-extend and spoil the
// bits above it.
static uint32_t read_word(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  if (target_big_endian) return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
  return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}

bool arm_processor_selected();
uint32_t thumb_narrow(uint32_t k);
uint32_t thumb_wide(uint32_t k);
uint32_t thumb_apply_offset_field(uint32_t insn, offset_word v, bool* ok);


static unsigned read_half(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return target_big_endian ? (unsigned)b[0] << 8 | b[1] : (unsigned)b[1] << 8 | b[0];
}

// A 32-bit Thumb instruction is two halfwords with the leading one first in memory, so one 4-byte
// store would swap the halves on a little-endian target. read_thumb32 is the inverse, and both
// keep the leading halfword in bits 16-31 of the value.
static void store_thumb32(char* p, uint32_t v) {
  arm_store_number(p, v >> 16, 2);
  arm_store_number(p + 2, v & 0xffff, 2);
}

static uint32_t read_thumb32(const char* p) { return (uint32_t)read_half(p) << 16 | read_half(p + 2); }

// Records a fixup for an instruction field. Symbols, sums, differences and constants go through as
// expressions, and more complex operations are first folded into a symbol. The current instruction
// set is stored in target_data, because thumb_mode may have changed by the time the fixup is used.
fixup_entry* arm_insn_fixup_new(frag_block* frag, address_word where, int size, expression_value* e, bool pcrel,
                                int reloc) {
  fixup_entry* f;
  // A pc-relative reference to a plain number needs a symbol to measure from, so the number
  // becomes a symbol in the absolute section. The name is built from the value, for example
  // *ABS*0x8000, so a second reference to the same address finds the first symbol instead of
  // creating a duplicate.
  if (e->op == eop_constant && pcrel) {
    char name[40];
    snprintf(name, sizeof name, "*ABS*0x%lx", (unsigned long)e->add_number);
    symbol_entry* s = symbol_lookup_exact(name);
    if (!s) s = symbol_new(keep_text(name), absolute_section, (value_word)e->add_number, &zero_address_frag);
    f = fixup_create(frag, where, size, s, 0, pcrel, reloc);
  } else if (e->op == eop_symbol || e->op == eop_add || e->op == eop_subtract || e->op == eop_constant) {
    f = fixup_create_from_expression(frag, where, size, e, pcrel, reloc);
  } else {
    f = fixup_create(frag, where, size, expression_to_symbol(e), 0, pcrel, reloc);
  }
  f->target_data = reinterpret_cast<void*>((uintptr_t)(thumb_mode ? 1 : 0));
  return f;
}

static bool is_function(symbol_entry* s) { return s && (sym_is_function(s) || (s->object_flags & OZMO_SYM_FUNCTION)); }

// Flag 4 is enough alone; flag 1 counts only together with a function type. An ordinary label that
// has just flag 1 is therefore neither a Thumb function here nor an Arm function in
// arm_function_symbol, and branches to it are not rewritten between BL and BLX. Null gives false.
static bool thumb_function_symbol(symbol_entry* s) {
  return s && ((s->target_flags & 4) || ((s->target_flags & 1) && is_function(s)));
}

// True only for a bare reference to a defined symbol. A sum, a difference or a constant gives
// false even when a Thumb function is part of it.
bool arm_thumb_function_address(const expression_value& e) {
  return e.op == eop_symbol && e.add_symbol && sym_is_defined(e.add_symbol) && thumb_function_symbol(e.add_symbol);
}

static bool arm_function_symbol(symbol_entry* s) { return s && !(s->target_flags & 1) && is_function(s); }

// Tells whether a branch can be settled at assembly time: the target is in the same section and
// nothing forces a relocation on it. The null test comes first, so callers may pass a fixup
// without a symbol.
static bool local_branch_target(fixup_entry* f, section_ref section) {
  return f->add_symbol && sym_section(f->add_symbol) == section && !sym_needs_reloc(f->add_symbol, true);
}

// BLX with an immediate target exists from ARMv5T on, so each BL/BLX conversion from BL depends on
// this test.
static bool has_v5t() { return (cpu_features.core_low & FEAT_V5T) != 0; }

// Patches a resolved value, or the addend of a relocation that stays, into the bytes at the fixup.
// The value arrives through value_ref with the base from arm_pc_relative_base already taken off.
// Cases may change fix->done and fix->reloc, which affects what arm_make_output_reloc later sees.
// Most errors are reported without stopping; some cases leave the bytes alone after an error,
// while others still store a truncated field.
void md_apply_fix(fixup_entry* fix, value_word* value_ref, section_ref section) {
  char* p = fix->frag->contents + fix->where;
  value_word value = *value_ref;
  offset_word sv = (offset_word)value;
  // With no symbol and no pc-relative part, nothing is left for the linker. Individual cases below
  // may still override this flag in either direction.
  if (!fix->add_symbol && !fix->pcrel) fix->done = 1;
  fix->add_number = (offset_word)value;
  bool patch = true;  // every section of this target keeps its addends in place
  uint32_t insn;
  switch (fix->reloc) {
    case OZMO_RELOC_8:
    case OZMO_RELOC_16:
      if (patch) arm_store_number(p, value, fix->reloc == OZMO_RELOC_8 ? 1 : 2);
      break;
    case OZMO_RELOC_32:
    case OZMO_RELOC_32_PCREL:
    case OZMO_RELOC_RVA:
    case OZMO_RELOC_ARM_TARGET1:
    case OZMO_RELOC_ARM_ROSEGREL32:
    case OZMO_RELOC_ARM_SBREL32:
    case OZMO_RELOC_ARM_GOT_PREL:
      if (patch) arm_store_number(p, value, 4);
      break;
    // Stores the fixup's own offset rather than the computed value, so the word holds just the
    // addend.
    case OZMO_RELOC_ARM_TARGET2:
      if (patch) arm_store_number(p, (value_word)fix->offset, 4);
      break;
    case OZMO_RELOC_ARM_GOT32:
    case OZMO_RELOC_ARM_GOTOFF:
      // REL relocations have no addend field: foo(GOT)+4 keeps its 4 in place.
      if (patch) arm_store_number(p, value, 4);
      break;
    // These are markers with no field to patch. Clearing done keeps the record even when the test
    // at the top had marked a symbol-less fixup as finished.
    case OZMO_RELOC_NONE:
    case OZMO_RELOC_ARM_V4BX:
    case OZMO_RELOC_VTABLE_INHERIT:
    case OZMO_RELOC_VTABLE_ENTRY:
      fix->done = 0;
      break;
    // The field is 31 bits wide and bit 31 of the word belongs to something else, so it is read
    // back and preserved. The value fits when its bits 30 and 31 agree: 0x3fffffff and -4 pass,
    // while 0x40000000 has bit 30 set and bit 31 clear and is reported.
    case OZMO_RELOC_ARM_PREL31:
      if (patch) {
        uint32_t old = read_word(p);
        arm_store_number(p, (old & 0x80000000u) | (uint32_t)(value & 0x7fffffffu), 4);
        if (((value >> 30) ^ (value >> 31)) & 1) report_error_at(fix->file, fix->line, "rel31 relocation overflow");
      }
      break;
    // Every thread-local kind marks its symbol, but the call and descriptor-sequence kinds get no
    // store, since they sit on instructions whose bits an addend would overwrite.
    case OZMO_RELOC_ARM_TLS_GD32: case OZMO_RELOC_ARM_TLS_LDO32: case OZMO_RELOC_ARM_TLS_LDM32:
    case OZMO_RELOC_ARM_TLS_IE32: case OZMO_RELOC_ARM_TLS_LE32: case OZMO_RELOC_ARM_TLS_GOTDESC:
    case OZMO_RELOC_ARM_TLS_CALL: case OZMO_RELOC_ARM_THM_TLS_CALL: case OZMO_RELOC_ARM_TLS_DESCSEQ:
    case OZMO_RELOC_ARM_THM_TLS_DESCSEQ:
      if (fix->add_symbol) sym_mark_thread_local(fix->add_symbol);
      // The relocations carry no addend field: a word's addend lives in place.
      if (fix->size == 4 && fix->reloc != OZMO_RELOC_ARM_TLS_CALL && fix->reloc != OZMO_RELOC_ARM_THM_TLS_CALL &&
          fix->reloc != OZMO_RELOC_ARM_TLS_DESCSEQ && fix->reloc != OZMO_RELOC_ARM_THM_TLS_DESCSEQ)
        arm_store_number(p, value, 4);
      break;
    case OZMO_RELOC_ARM_PCREL_CALL:
    case OZMO_RELOC_ARM_PCREL_JUMP:
    case OZMO_RELOC_ARM_PCREL_BLX:
    case OZMO_RELOC_ARM_PCREL_BRANCH:
    case OZMO_RELOC_ARM_PLT32: {
      // The mask holds the low bits that must be zero in the distance. Arm targets are word
      // aligned, so it starts at 3; it drops to 1 when the instruction is BLX, whose Thumb target
      // may lie on any halfword.
      value_word mask = 3;
      insn = read_word(p);
      if (fix->reloc == OZMO_RELOC_ARM_PCREL_CALL) {
        // A call to a Thumb function in this section becomes BLX here and needs no relocation.
        // Setting bit 28 turns the always condition 0xe into 0xf, so 0xeb000000 becomes
        // 0xfb000000. Bit 24 is then settled by the halfword step further down.
        if (has_v5t() && local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol)) {
          insn |= 1u << 28;
          fix->done = 1;
          mask = 1;
        }
      } else if (fix->reloc == OZMO_RELOC_ARM_PCREL_JUMP) {
        // A plain B has no form that changes instruction set, so a jump to a Thumb function keeps
        // its relocation and leaves the switch to the linker.
        if (has_v5t() && local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol)) fix->done = 0;
      } else if (fix->reloc == OZMO_RELOC_ARM_PCREL_BLX) {
        mask = 1;
        // BLX always changes state, which would be wrong for an Arm target, so it is rewritten as
        // an unconditional BL. The mask returns to 3 because the destination is Arm code again.
        if (has_v5t() && local_branch_target(fix, section) && arm_function_symbol(fix->add_symbol)) {
          report_warning_at(fix->file, fix->line, "blx to '%s' an ARM ISA state function changed to bl",
                            sym_name(fix->add_symbol));
          insn = 0xeb000000u;
          mask = 3;
          fix->done = 1;
        }
        // Must follow the tests above, which still need the original type. From EABI version 4 on,
        // the call relocation stands for both BL and BLX.
        if (arm_eabi_v4_or_later()) fix->reloc = OZMO_RELOC_ARM_PCREL_CALL;
      }
      if (value & mask) report_error_at(fix->file, fix->line, "misaligned branch destination");
      // The field is a signed 24-bit count of words, which gives a reach of 32 MiB either way.
      if (sv < -0x2000000 || sv > 0x1ffffff) report_error_at(fix->file, fix->line, "branch out of range");
      if (patch) {
        insn = arm_insn::insert(insn, arm_insn::arm_b_mask, arm_insn::arm_b_field((uint32_t)value));
        // BLX keeps bit 1 of the distance in bit 24, because the 24-bit field counts whole words.
        // A distance of 0x102 sets the bit and 0x100 clears it. It must be cleared explicitly,
        // since an instruction converted from BL arrives with bit 24 set.
        if (mask == 1) {
          if (value & 2) insn |= 1u << 24;
          else insn &= ~(1u << 24);
        }
        arm_store_number(p, insn, 4);
      }
      break;
    }
    case OZMO_RELOC_ARM_IMMEDIATE: {
      // There is no relocation to fall back on for this kind, so it is marked done before any
      // check. A failed check then gives its own error and not a second one from
      // arm_make_output_reloc.
      fix->done = 1;
      if (fix->add_symbol) {
        symbol_entry* s = fix->add_symbol;
        if (!sym_is_defined(s) || sym_section(s) == undefined_section) {
          report_error_at(fix->file, fix->line, "undefined symbol %s used as an immediate value", sym_name(s));
          break;
        }
        if (sym_section(s) != section && sym_section(s) != absolute_section) {
          report_error_at(fix->file, fix->line, "symbol %s is in a different section", sym_name(s));
          break;
        }
        if (sym_is_weak(s)) {
          report_error_at(fix->file, fix->line, "symbol %s is weak and may be overridden later", sym_name(s));
          break;
        }
      }
      insn = read_word(p);
      uint32_t v = (uint32_t)value;
      // From here e is the 12-bit rotated field when it is zero or more, -3 when
      // arm_complement_data_op has already rewritten the instruction, and -2 when neither way can
      // hold the constant.
      int e = -1;
      // Matches ADD Rd, pc, #imm without flag setting, the form used for ADR. For a negative
      // distance the opposite operation is tried at once, so that a wrapped value such as
      // 0xff000000 is not encoded as a huge positive addition.
      bool is_adr = ((insn >> 16) & 0xfff) == 0x28f;
      if (is_adr && sv < 0) {
        if (!arm_complement_data_op(&insn, v)) e = -2;
        else e = -3;
      } else {
        e = arm_rotated_immediate(v);
        if (e < 0) e = arm_complement_data_op(&insn, v) ? -3 : -2;
      }
      if (e == -2) {
        uint32_t opcode = (insn >> 21) & 15;
        // movw cannot write the pc.
        if (opcode == 13 && (cpu_features.core_low & FEAT_V6T2) && !(insn & (1u << 20)) && v <= 0xffff &&
            ((insn >> 12) & 15) != 15) {
          // MOV falls back to MOVW, keeping the condition and Rd and splitting the constant 4 and
          // 12. With r0 and the always condition, 0x1234 gives 0xe3010234: the top digit goes to
          // bits 16-19 and 0x234 stays at the bottom.
          insn = (insn & 0xf000f000u & ~(0xfu << 20)) | 0x03000000u | (v & 0xf000) << 4 | (v & 0xfff);
          arm_store_number(p, insn, 4);
          break;
        }
        report_error_at(fix->file, fix->line, "invalid constant (%lx) after fixup", (unsigned long)value);
        break;
      }
      if (e >= 0) insn = (insn & ~0xfffu) | (uint32_t)e;
      arm_store_number(p, insn, 4);
      break;
    }
    // Fills the two instruction slots of a long address calculation. If one immediate is enough,
    // the second slot becomes 0xe1a00000, which is MOV r0, r0 and has no effect; otherwise the
    // distance is divided between two additions or two subtractions.
    case OZMO_RELOC_ARM_ADRL_IMMEDIATE: {
      if (fix->add_symbol) {
        symbol_entry* s = fix->add_symbol;
        if (!sym_is_defined(s) || sym_section(s) == undefined_section) {
          report_error_at(fix->file, fix->line, "undefined symbol %s used as an immediate value", sym_name(s));
          break;
        }
        if (sym_section(s) != section && sym_section(s) != absolute_section) {
          report_error_at(fix->file, fix->line, "symbol %s is in a different section", sym_name(s));
          break;
        }
        if (sym_is_weak(s)) {
          report_error_at(fix->file, fix->line, "symbol %s is weak and may be overridden later", sym_name(s));
          break;
        }
      }
      uint32_t first = read_word(p), second;
      uint32_t v = (uint32_t)value;
      int e = arm_rotated_immediate(v);
      if (e >= 0) {
        first = (first & ~0xfffu) | (uint32_t)e;
        second = 0xe1a00000u;
      } else if (arm_complement_data_op(&first, v)) {
        second = 0xe1a00000u;
      } else {
        // Split into two rotated immediates: the low part from the lowest set
        // bits, the rest in the second instruction.
        auto split = [](uint32_t x, uint32_t* lo, uint32_t* hi) -> bool {
          for (int r = 0; r < 32; r += 2) {
            // An 8-bit window at an even position, wrapping round the word as Arm immediates do:
            // at r = 26 it covers bits 26-31 and 0-1. For 0x1234 the first window takes 0x34 and
            // leaves 0x1200, and both halves are encodable, so the search ends there.
            uint32_t mask = 0xffu << r | (r > 24 ? 0xffu >> (32 - r) : 0);
            uint32_t low = x & mask;
            int a = arm_rotated_immediate(low), b = arm_rotated_immediate(x - low);
            if (low && a >= 0 && b >= 0) {
              *lo = (uint32_t)a;
              *hi = (uint32_t)b;
              return true;
            }
          }
          return false;
        };
        uint32_t lo, hi;
        if (split(v, &lo, &hi)) {
          // The unsigned negation gives the magnitude of a negative distance. Opcode 2 is SUB, and
          // both slots must use it, because the halves were taken from the negated value.
          second = first;
        } else if (split(-v, &lo, &hi)) {
          first = (first & ~(15u << 21)) | 2u << 21;
          second = first;
        } else {
          report_error_at(fix->file, fix->line, "unable to compute ADRL instructions for PC offset of 0x%lx",
                          (unsigned long)value);
          break;
        }
        // The second instruction continues from the first one's result, so its base register
        // becomes the first one's destination. For r1 the pair reads ADD r1, pc, #low and then ADD
        // r1, r1, #high.
        second = (second & ~(15u << 16)) | ((second >> 12) & 15) << 16;
        first = (first & ~0xfffu) | lo;
        second = (second & ~0xfffu) | hi;
      }
      arm_store_number(p, first, 4);
      arm_store_number(p + 4, second, 4);
      break;
    }
    case OZMO_RELOC_ARM_OFFSET_IMM:
    case OZMO_RELOC_ARM_LITERAL: {
      insn = read_word(p);
      offset_word v = sv;
      // A literal load that is still unresolved is left untouched. It reaches
      // arm_make_output_reloc, which reports it as crossing a section boundary, so a range message
      // here would be misleading.
      if (fix->add_symbol && fix->reloc == OZMO_RELOC_ARM_LITERAL && !fix->done) break;
      if (v < 0) v = -v;
      // The offset is stored as a 12-bit magnitude plus a direction bit, so the limits are
      // symmetrical: -4095 to 4095. Only the magnitude is tested, and the signed value is what
      // goes to the field helper.
      if (v > 4095) {
        if (fix->reloc == OZMO_RELOC_ARM_LITERAL)
          report_error_at(fix->file, fix->line, "invalid literal constant: pool needs to be closer");
        else
          report_error_at(fix->file, fix->line, "bad immediate value for offset (%ld)", (long)sv);
        break;
      }
      insn = arm_insn::insert(insn, arm_insn::ldr12_mask, arm_insn::ldr12_field((int32_t)sv));
      arm_store_number(p, insn, 4);
      break;
    }
    case OZMO_RELOC_ARM_OFFSET_IMM8:
    case OZMO_RELOC_ARM_HWLITERAL: {
      insn = read_word(p);
      offset_word v = sv;
      // Bit 23 gives the direction and the field holds the magnitude. It is set explicitly for
      // zero and above, since the instruction may arrive with either state.
      if (v < 0) {
        v = -v;
        insn &= ~(1u << 23);
      } else {
        insn |= 1u << 23;
      }
      if (v > 255) {
        if (fix->reloc == OZMO_RELOC_ARM_HWLITERAL)
          report_error_at(fix->file, fix->line, "invalid literal constant: pool needs to be closer");
        else
          report_error_at(fix->file, fix->line, "bad immediate value for 8-bit offset (%ld)", (long)sv);
        break;
      }
      // The 8-bit magnitude is split into two nibbles around bits 4-7, which belong to the opcode.
      // An offset of 0xab is stored as 0xa0b.
      insn = (insn & ~0xf0fu) | ((uint32_t)v & 0xf0) << 4 | ((uint32_t)v & 0xf);
      arm_store_number(p, insn, 4);
      break;
    }
    case OZMO_RELOC_ARM_CP_OFF_IMM:
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM:
    case OZMO_RELOC_ARM_CP_OFF_IMM_S2:
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM_S2: {
      bool t32 = fix->reloc == OZMO_RELOC_ARM_T32_CP_OFF_IMM || fix->reloc == OZMO_RELOC_ARM_T32_CP_OFF_IMM_S2;
      // The kinds ending in S2 store the byte count as it is, up to 255 either way. The others
      // store words, so the offset must be a multiple of 4. An offset of -8 is stored as 2 with
      // bit 23 clear, and 1020 as 0xff.
      bool bytes = fix->reloc == OZMO_RELOC_ARM_CP_OFF_IMM_S2 || fix->reloc == OZMO_RELOC_ARM_T32_CP_OFF_IMM_S2;
      insn = t32 ? (read_word(p) << 16 | read_word(p) >> 16) : read_word(p);
      if (t32) {
        unsigned char* b = reinterpret_cast<unsigned char*>(p);
        uint32_t hi = target_big_endian ? (uint32_t)b[0] << 8 | b[1] : (uint32_t)b[1] << 8 | b[0];
        uint32_t lo = target_big_endian ? (uint32_t)b[2] << 8 | b[3] : (uint32_t)b[3] << 8 | b[2];
        insn = hi << 16 | lo;
      }
      if (bytes ? (sv < -255 || sv > 255) : (sv < -1023 || sv > 1023 || (sv & 3))) {
        report_error_at(fix->file, fix->line, "co-processor offset out of range");
        break;
      }
      offset_word m = sv < 0 ? -sv : sv;
      insn &= ~(0xffu | 1u << 23);
      insn |= (uint32_t)(bytes ? m : m >> 2) | (sv >= 0 ? 1u << 23 : 0);
      if (t32) {
        arm_store_number(p, insn >> 16, 2);
        arm_store_number(p + 2, insn & 0xffff, 2);
      } else {
        arm_store_number(p, insn, 4);
      }
      break;
    }
    case OZMO_RELOC_ARM_ALU_PC_G0_NC: case OZMO_RELOC_ARM_ALU_PC_G0: case OZMO_RELOC_ARM_ALU_PC_G1_NC:
    case OZMO_RELOC_ARM_ALU_PC_G1: case OZMO_RELOC_ARM_ALU_PC_G2: case OZMO_RELOC_ARM_ALU_SB_G0_NC:
    case OZMO_RELOC_ARM_ALU_SB_G0: case OZMO_RELOC_ARM_ALU_SB_G1_NC: case OZMO_RELOC_ARM_ALU_SB_G1:
    case OZMO_RELOC_ARM_ALU_SB_G2: case OZMO_RELOC_ARM_LDR_PC_G0: case OZMO_RELOC_ARM_LDR_PC_G1:
    case OZMO_RELOC_ARM_LDR_PC_G2: case OZMO_RELOC_ARM_LDR_SB_G0: case OZMO_RELOC_ARM_LDR_SB_G1:
    case OZMO_RELOC_ARM_LDR_SB_G2: case OZMO_RELOC_ARM_LDRS_PC_G0: case OZMO_RELOC_ARM_LDRS_PC_G1:
    case OZMO_RELOC_ARM_LDRS_PC_G2: case OZMO_RELOC_ARM_LDRS_SB_G0: case OZMO_RELOC_ARM_LDRS_SB_G1:
    case OZMO_RELOC_ARM_LDRS_SB_G2: case OZMO_RELOC_ARM_LDC_PC_G0: case OZMO_RELOC_ARM_LDC_PC_G1:
    case OZMO_RELOC_ARM_LDC_PC_G2: case OZMO_RELOC_ARM_LDC_SB_G0: case OZMO_RELOC_ARM_LDC_SB_G1:
    case OZMO_RELOC_ARM_LDC_SB_G2: {
      // Always left to the linker: the addend goes into the instruction's
      // offset field the way the group's instruction holds it.
      insn = read_word(p);
      offset_word m = sv < 0 ? -sv : sv;
      unsigned long magnitude = (unsigned long)m;
      uint32_t up = sv < 0 ? 0 : 1u << 23;
      // The chain relies on the numeric order of the relocation codes. The first comparison has no
      // lower bound and is correct only because the case labels already exclude lower unrelated
      // codes. Reordering the enumeration would send addends to the wrong field layout.
      if (fix->reloc <= OZMO_RELOC_ARM_ALU_PC_G2 ||
          (fix->reloc >= OZMO_RELOC_ARM_ALU_SB_G0_NC && fix->reloc <= OZMO_RELOC_ARM_ALU_SB_G2)) {
        int e = arm_rotated_immediate((uint32_t)m);
        if (e < 0) {
          report_error_at(fix->file, fix->line, "the offset 0x%08lX is not representable", magnitude);
          break;
        }
        // Clears opcode bits 21-23 and then sets bit 22 for SUB or bit 23 for ADD, so a negative
        // addend is held as a subtraction. An addend of -8 becomes SUB with immediate 8, whichever
        // of the two was written.
        insn = (insn & ~(7u << 21) & ~0xfffu) | (sv < 0 ? 1u << 22 : 1u << 23) | (uint32_t)e;
      } else if ((fix->reloc >= OZMO_RELOC_ARM_LDR_PC_G0 && fix->reloc <= OZMO_RELOC_ARM_LDR_PC_G2) ||
                 (fix->reloc >= OZMO_RELOC_ARM_LDR_SB_G0 && fix->reloc <= OZMO_RELOC_ARM_LDR_SB_G2)) {
        if (magnitude >= 4096) {
          report_error_at(fix->file, fix->line, "bad offset 0x%08lX (only 12 bits available for the magnitude)",
                          magnitude);
          break;
        }
        insn = (insn & ~(1u << 23) & ~0xfffu) | up | (uint32_t)magnitude;
      } else if ((fix->reloc >= OZMO_RELOC_ARM_LDRS_PC_G0 && fix->reloc <= OZMO_RELOC_ARM_LDRS_PC_G2) ||
                 (fix->reloc >= OZMO_RELOC_ARM_LDRS_SB_G0 && fix->reloc <= OZMO_RELOC_ARM_LDRS_SB_G2)) {
        if (magnitude > 255) {
          report_error_at(fix->file, fix->line, "bad offset 0x%08lX (only 8 bits available for the magnitude)",
                          magnitude);
          break;
        }
        insn = (insn & ~(1u << 23) & ~0xf0fu) | up | (uint32_t)(magnitude & 0xf0) << 4 | (uint32_t)(magnitude & 15);
      } else {
        if (magnitude & 3) {
          report_error_at(fix->file, fix->line, "bad offset 0x%08lX (must be word-aligned)", magnitude);
          break;
        }
        if (magnitude > 1020) {
          report_error_at(fix->file, fix->line, "bad offset 0x%08lX (must be an 8-bit number of words)", magnitude);
          break;
        }
        // Coprocessor loads count in words, which is why the addend must be a multiple of 4 and at
        // most 1020, that is 255 words.
        insn = (insn & ~(1u << 23) & ~0xffu) | up | (uint32_t)(magnitude >> 2);
      }
      arm_store_number(p, insn, 4);
      break;
    }
    case OZMO_RELOC_ARM_MOVW:
    case OZMO_RELOC_ARM_MOVT: {
      insn = read_word(p);
      value_word v = value;
      // A resolved value is split, so 0x12345678 gives MOVT its upper half, 0x1234. While the
      // relocation stays, the field holds the addend, unshifted even for MOVT, and it must fit in
      // 16 signed bits.
      if (fix->done) {
        if (fix->reloc == OZMO_RELOC_ARM_MOVT) v >>= 16;
      } else if (sv < -0x8000 || sv > 0x7fff) {
        report_error_at(fix->file, fix->line, "offset out of range");
      }
      insn = arm_insn::insert(insn, arm_insn::arm_mov16_mask, arm_insn::arm_mov16_field((uint32_t)v));
      arm_store_number(p, insn, 4);
      return;
    }
    case OZMO_RELOC_THUMB_PCREL_BRANCH7: {
      unsigned h = read_half(p);
      // The Thumb pc reads 4 bytes ahead, so a distance of -2 means the very next instruction. CBZ
      // and CBNZ cannot reach backwards, but this branch goes nowhere in any case, so a NOP
      // replaces it.
      if (sv == -2) {
        arm_store_number(p, 0xbf00, 2);
        break;
      }
      // The remaining legal distances are the even numbers from 0 to 126. A negative value has
      // high bits set in its unsigned form and fails the same test.
      if (value & ~(value_word)0x7e) report_error_at(fix->file, fix->line, "branch out of range");
      if (patch) arm_store_number(p, h | arm_insn::thumb_cb_field((uint32_t)value), 2);
      break;
    }
    case OZMO_RELOC_THUMB_PCREL_BRANCH9:
    case OZMO_RELOC_THUMB_PCREL_BRANCH12: {
      bool nine = fix->reloc == OZMO_RELOC_THUMB_PCREL_BRANCH9;
      // Conditional branches reach from -256 up to 256 and unconditional ones from -2048 up to
      // 2048, upper bound excluded. relax_branch_rule uses the same limits when it picks the
      // narrow form.
      offset_word lim = nine ? 256 : 2048;
      if (sv < -lim || sv >= lim) report_error_at(fix->file, fix->line, "branch out of range");
      unsigned h = read_half(p);
      uint32_t v = (uint32_t)value;
      if (patch)
        arm_store_number(p, nine ? arm_insn::insert(h, arm_insn::thumb_b8_mask, arm_insn::thumb_b8_field(v))
                                 : arm_insn::insert(h, arm_insn::thumb_b11_mask, arm_insn::thumb_b11_field(v)),
                         2);
      break;
    }
    case OZMO_RELOC_THUMB_PCREL_BRANCH20: {
      // A conditional branch cannot change instruction set, so one that targets an Arm function
      // keeps its relocation.
      if (has_v5t() && local_branch_target(fix, section) && arm_function_symbol(fix->add_symbol)) fix->done = 0;
      if (sv < -0x100000 || sv > 0xfffff) report_error_at(fix->file, fix->line, "conditional branch out of range");
      if (patch) {
        uint32_t w = read_thumb32(p);
        uint32_t v = (uint32_t)value;
        w |= arm_insn::t2_b20_field(v);
        store_thumb32(p, w);
      }
      break;
    }
    case OZMO_RELOC_THUMB_PCREL_BLX:
    case OZMO_RELOC_THUMB_PCREL_BRANCH23:
    case OZMO_RELOC_THUMB_PCREL_BRANCH25: {
      uint32_t w = read_thumb32(p);
      // Corrects the choice between BL and BLX once the target's instruction set is known. Bit 12
      // tells the pair apart, set for BL and clear for BLX, and a corrected branch is final. The
      // type is changed as well, because the rounding below depends on which form was chosen.
      if (fix->reloc == OZMO_RELOC_THUMB_PCREL_BLX && local_branch_target(fix, section) &&
          thumb_function_symbol(fix->add_symbol)) {
        report_warning_at(fix->file, fix->line, "blx to Thumb func '%s' from Thumb ISA state changed to bl",
                          sym_name(fix->add_symbol));
        w |= 1u << 12;
        fix->reloc = OZMO_RELOC_THUMB_PCREL_BRANCH23;
        fix->done = 1;
      } else if (fix->reloc == OZMO_RELOC_THUMB_PCREL_BRANCH23 && has_v5t() && local_branch_target(fix, section) &&
                 arm_function_symbol(fix->add_symbol)) {
        w &= ~(1u << 12);
        fix->reloc = OZMO_RELOC_THUMB_PCREL_BLX;
        fix->done = 1;
      }
      if (fix->reloc == OZMO_RELOC_THUMB_PCREL_BLX) {
        // BLX counts from the pc rounded down to a word, while a converted BL was measured from
        // the unrounded pc. At 0x1002 with target 0x2000 the value is 0x2000 - 0x1006 = 0xffa.
        // Rounding up gives 0xffc, and 0x1004 + 0xffc is 0x2000 again. The range tests must see
        // the rounded value.
        value = (value + 3) & ~(value_word)3;
        sv = (offset_word)value;
        if (arm_eabi_v4_or_later()) fix->reloc = OZMO_RELOC_THUMB_PCREL_BRANCH23;
      }
      if (fix->reloc != OZMO_RELOC_THUMB_PCREL_BRANCH25 && !(cpu_features.core_low & FEAT_V6T2)) {
        // Without Thumb-2 the BL/BLX pair reaches 4 MiB.
        if (sv < -0x400000 || sv > 0x3fffff) report_error_at(fix->file, fix->line, "branch out of range");
      } else if (sv < -0x1000000 || sv > 0xffffff) {
        report_error_at(fix->file, fix->line, fix->reloc == OZMO_RELOC_THUMB_PCREL_BRANCH25 ? "branch out of range" : "Thumb2 branch out of range");
      }
      if (patch) {
        uint32_t v = (uint32_t)value;
        w = arm_insn::insert(w, arm_insn::t2_b24_mask, arm_insn::t2_b24_field(v));
        store_thumb32(p, w);
      }
      break;
    }
    case OZMO_RELOC_ARM_T32_IMMEDIATE:
    case OZMO_RELOC_ARM_T32_ADD_IMM:
    case OZMO_RELOC_ARM_T32_IMM12:
    case OZMO_RELOC_ARM_T32_ADD_PC12: {
      fix->done = 1;
      if (fix->add_symbol && (!sym_is_defined(fix->add_symbol) || sym_section(fix->add_symbol) == undefined_section)) {
        report_error_at(fix->file, fix->line, "undefined symbol %s used as an immediate value", sym_name(fix->add_symbol));
        break;
      }
      uint32_t w = read_thumb32(p);
      uint32_t v = (uint32_t)value;
      int e = -1;
      if (fix->reloc == OZMO_RELOC_ARM_T32_ADD_IMM ||
          (fix->reloc == OZMO_RELOC_ARM_T32_IMMEDIATE && (cpu_features.core_low & FEAT_V6T2))) {
        e = t2_modified_immediate(v);
        // When the constant has no encoding, the operation is swapped for its partner with the
        // inverted or negated constant: AND with BIC, ORR with ORN, ADC with SBC, ADD with SUB.
        // AND with 0xfffffffe thus becomes BIC with 1. The value 99 means no partner, and the
        // instruction changes only if the new constant can be encoded.
        if (e < 0) {
          uint32_t op = (w >> 21) & 15, other = 99, nv = 0;
          switch (op) {
            // With destination 15 this opcode is TST, which has no inverted partner, so it is
            // excluded.
            case 0: if (((w >> 8) & 15) != 15) { other = 1; nv = ~v; } break;
            case 1: other = 0; nv = ~v; break;
            case 2: other = 3; nv = ~v; break;
            case 3: other = 2; nv = ~v; break;
            case 10: other = 11; nv = ~v; break;
            case 11: other = 10; nv = ~v; break;
            case 8: other = 13; nv = -v; break;
            case 13: other = 8; nv = -v; break;
            default: break;
          }
          if (other != 99) {
            e = t2_modified_immediate(nv);
            if (e >= 0) w = (w & ~(15u << 21)) | other << 21;
          }
        }
      }
      if (e < 0 && fix->reloc != OZMO_RELOC_ARM_T32_IMMEDIATE) {
        // Moves from the patterned immediate to the plain 12-bit form. That form cannot set flags,
        // hence the test of bit 20. For a negative value, flipping bits 21 and 23 exchanges ADDW
        // and SUBW, so adding -0xabc ends up as SUBW with 0xabc.
        if (fix->reloc == OZMO_RELOC_ARM_T32_ADD_IMM) w = (w & ~(1u << 24)) | 1u << 25;
        if (!(w & (1u << 20))) {
          if (sv < 0) {
            v = -v;
            w ^= (1u << 21) | (1u << 23);
          }
          if (v <= 0xfff) e = (int)v;
        }
      }
      if (e < 0 && fix->reloc == OZMO_RELOC_ARM_T32_IMMEDIATE && ((w >> 21) & 15) == 2 && !(w & (1u << 20)) &&
          v <= 0xffff && ((w >> 8) & 15) != 15) {
        w ^= 1u << 25;
        // MOVW splits its constant: 0x1234 puts 1 in bits 16-19 and leaves 0x234 for the common
        // 12-bit store at the end of the case.
        w = (w & ~(15u << 16)) | (v >> 12) << 16;
        e = (int)(v & 0xfff);
      }
      if (e < 0) {
        report_error_at(fix->file, fix->line, "invalid constant (%lx) after fixup", (unsigned long)value);
        break;
      }
      w = arm_insn::insert(w, arm_insn::t2_imm12_mask, arm_insn::t2_imm12_field((uint32_t)e));
      store_thumb32(p, w);
      break;
    }
    case OZMO_RELOC_ARM_T32_OFFSET_IMM: {
      bool ok;
      uint32_t w = thumb_apply_offset_field(read_thumb32(p), sv, &ok);
      if (!ok) {
        report_error_at(fix->file, fix->line, "offset out of range");
        break;
      }
      store_thumb32(p, w);
      break;
    }
    case OZMO_RELOC_ARM_T32_OFFSET_U8: {
      // The field is an unsigned count of words in 8 bits, so the offset must be a multiple of 4
      // from 0 to 1020. There is no subtracting form in this case.
      if (sv < 0 || sv > 1020 || (sv & 3)) {
        report_error_at(fix->file, fix->line, "bad immediate value for offset (%ld)", (long)sv);
        break;
      }
      uint32_t w = read_thumb32(p);
      store_thumb32(p, (w & ~0xffu) | (uint32_t)(sv >> 2));
      break;
    }
    case OZMO_RELOC_ARM_THUMB_OFFSET: {
      unsigned h = read_half(p);
      // The top four bits select the access size and with it the scaling. The values are unsigned,
      // so negative offsets fail the upper limits. Groups 6, 7 and 8 place a 5-bit count at bit 6,
      // and one shift does both the scaling and the placing: a word offset of 20 shifted left by 4
      // is 0x140, which is 5 at bit 6.
      switch (h >> 12) {
        case 4:
          if (value & 3) {
            report_error_at(fix->file, fix->line, "invalid offset, target not word aligned (0x%08lX)",
                            (unsigned long)(((fix->frag->address + fix->where) & ~(address_word)3) + value));
          }
          [[fallthrough]];
        case 9:
          if (value > 0x3fc || (value & 3)) report_error_at(fix->file, fix->line, "invalid offset, value too big (0x%08lX)", (unsigned long)value);
          h |= (unsigned)(value >> 2) & 0xff;
          break;
        case 6:
          if (value > 0x7c || (value & 3)) report_error_at(fix->file, fix->line, "invalid offset, value too big (0x%08lX)", (unsigned long)value);
          h |= (unsigned)(value << 4) & 0x7c0;
          break;
        case 7:
          if (value > 31) report_error_at(fix->file, fix->line, "invalid offset, value too big (0x%08lX)", (unsigned long)value);
          h |= (unsigned)(value << 6) & 0x7c0;
          break;
        case 8:
          if (value > 0x3e || (value & 1)) report_error_at(fix->file, fix->line, "invalid offset, value too big (0x%08lX)", (unsigned long)value);
          h |= (unsigned)(value << 5) & 0x7c0;
          break;
        default:
          report_error_at(fix->file, fix->line, "Unable to process relocation for thumb opcode: %lx", (unsigned long)h);
          break;
      }
      arm_store_number(p, h, 2);
      break;
    }
    case OZMO_RELOC_ARM_THUMB_ALU_ABS_G0_NC:
    case OZMO_RELOC_ARM_THUMB_ALU_ABS_G1_NC:
    case OZMO_RELOC_ARM_THUMB_ALU_ABS_G2_NC:
    case OZMO_RELOC_ARM_THUMB_ALU_ABS_G3_NC: {
      // A byte of an address for MOVS Rd, #imm8 or ADDS Rd, #imm8.  The
      // relocation normally stays, with the addend in the immediate; a value
      // known here (a constant, a difference in one section) gives its byte.
      unsigned h = read_half(p);
      value_word v = value;
      fix->no_overflow = 1;  // the byte is chosen here, not the low bits of the value
      if (fix->done) {
        // The four codes must be consecutive, since their distance from the first one selects the
        // byte. For 0x12345678 the first gives 0x78 and the last 0x12.
        v = (value >> (8 * (fix->reloc - OZMO_RELOC_ARM_THUMB_ALU_ABS_G0_NC))) & 0xff;
      } else if (sv < 0 || sv > 255) {
        report_error_at(fix->file, fix->line, "the offset 0x%08lX is not representable", (unsigned long)value);
      }
      // MOVS is already in its final encoding and just needs its byte. Otherwise the halfword must
      // be in the encoder's interim add form described in the next case, with equal low registers
      // and no subtract bit, and it is replaced by a real ADDS.
      if ((h >> 11) == 0x04) {
        h = (h & 0xff00) | ((unsigned)v & 0xff);
      } else if (!(h & 0x8000) && ((h >> 4) & 15) == (h & 15) && (h & 15) <= 7) {
        h = 0x3000 | (h & 7) << 8 | ((unsigned)v & 0xff);
      } else {
        report_error_at(fix->file, fix->line, "Unable to process relocation for thumb opcode: %lx", (unsigned long)h);
        break;
      }
      arm_store_number(p, h, 2);
      break;
    }
    case OZMO_RELOC_ARM_THUMB_ADD: {
      // The narrow ADD/SUB immediate family: the encoder leaves Rd in bits
      // 4-7, Rs in bits 0-3 and bit 15 for SUB.
      unsigned h = read_half(p);
      unsigned rd = (h >> 4) & 15, rs = h & 15;
      bool sub = h & 0x8000;
      // Only these register pairs have a 16-bit encoding: both low, SP adjusting itself, or a low
      // register computed from SP or PC.
      if (!((rd < 8 && rs < 8) || (rd == 13 && rs == 13) || (rd < 8 && (rs == 13 || rs == 15)))) {
        report_error_at(fix->file, fix->line, "invalid Hi register with immediate");
        break;
      }
      offset_word v = sv;
      // The immediates are unsigned, so a negative one reverses the operation: adding -4 is
      // encoded as subtracting 4.
      if (v < 0) {
        v = -v;
        sub = !sub;
      }
      if (rd == 13) {
        if (v > 0x1fc || (v & 3)) report_error_at(fix->file, fix->line, "invalid immediate for stack address calculation");
        h = (sub ? 0xb080 : 0xb000) | ((unsigned)(v >> 2) & 0x7f);
      } else if (rs == 13 || rs == 15) {
        if (sub && v == 4 && fix->add_symbol) {
          // sub Rd, pc, #4 against a symbol: the distance from the next word.
          symbol_entry* s = fix->add_symbol;
          address_word here = fix->frag->address + fix->where;
          // This is the word-aligned Thumb pc for the instruction: 0x1000 gives 0x1004, and 0x1002
          // also gives 0x1004.
          address_word next = (here & 3) ? (here + 3) & ~(address_word)3 : here + 4;
          if (!sym_is_defined(s) || sym_section(s) != section || sym_is_weak(s)) {
            report_error_at(fix->file, fix->line, "address calculation needs a strongly defined nearby symbol");
            break;
          }
          offset_word d = (offset_word)(sym_value(s) - next);
          if (d < 0 || d > 0x3fc || (d & 3)) {
            report_error_at(fix->file, fix->line, "symbol too far away");
            break;
          }
          v = d;
          sub = false;
          fix->done = 1;
        }
        if (sub || v > 0x3fc || (v & 3))
          report_error_at(fix->file, fix->line, "invalid immediate for address calculation (value = 0x%08lX)",
                          (unsigned long)(sub ? -v : v));
        // Both forms only add an unsigned word count, so a remaining subtraction was reported
        // above. For r2, pc and 16 the result is 0xa204.
        h = (rs == 15 ? 0xa000 : 0xa800) | rd << 8 | ((unsigned)(v >> 2) & 0xff);
      } else if (rs == rd) {
        if (v > 255) report_error_at(fix->file, fix->line, "immediate value out of range");
        h = (sub ? 0x3800 : 0x3000) | rd << 8 | ((unsigned)v & 0xff);
      } else {
        if (v > 7) report_error_at(fix->file, fix->line, "immediate value out of range");
        h = (sub ? 0x1e00 : 0x1c00) | rd | rs << 3 | ((unsigned)v & 7) << 6;
      }
      arm_store_number(p, h, 2);
      break;
    }
    case OZMO_RELOC_ARM_THUMB_IMM: {
      if (sv < 0 || sv > 255) report_error_at(fix->file, fix->line, "invalid immediate: %ld is out of range", (long)sv);
      arm_store_number(p, read_half(p) | ((unsigned)value & 0xff), 2);
      break;
    }
    case OZMO_RELOC_ARM_THUMB_MOVW:
    case OZMO_RELOC_ARM_THUMB_MOVT: {
      uint32_t w = read_thumb32(p);
      value_word v = value;
      // Follows the rule of the Arm MOVW and MOVT case: a finished value is split into halves, and
      // a pending one is kept as an unshifted signed 16-bit addend.
      if (fix->done) {
        if (fix->reloc == OZMO_RELOC_ARM_THUMB_MOVT) v >>= 16;
      } else if (sv < -0x8000 || sv > 0x7fff) {
        report_error_at(fix->file, fix->line, "offset out of range");
      }
      w = arm_insn::insert(w, arm_insn::t2_mov16_mask, arm_insn::t2_mov16_field((uint32_t)v));
      store_thumb32(p, w);
      return;
    }
    case OZMO_RELOC_ARM_SWI:
      insn = read_word(p);
      if (value > 0xffffff) report_error_at(fix->file, fix->line, "invalid swi expression");
      arm_store_number(p, (insn & 0xff000000u) | (uint32_t)(value & 0xffffff), 4);
      break;
    default:
      report_error_at(fix->file, fix->line, "bad relocation fixup type (%d)", fix->reloc);
      break;
  }
  *value_ref = value;
}

// Returns the address that a pc-relative value is measured from: the fixup's place plus the
// distance by which the processor's pc runs ahead, 8 bytes in Arm state and 4 in Thumb state. Some
// Thumb forms also round the result down to a word.
address_word arm_pc_relative_base(fixup_entry* fix, section_ref section) {
  address_word base = fix->frag->address + fix->where;
  // If the relocation stays, the linker supplies the place, so just the pc bias remains to be
  // subtracted. A BL to a symbol in another section gets base 8 and so carries an addend of -8.
  if (fix->pcrel && ((fix->add_symbol && sym_section(fix->add_symbol) != section) || arm_must_keep_reloc(fix))) base = 0;
  switch (fix->reloc) {
    case OZMO_RELOC_ARM_PCREL_BLX:
      // arm_must_keep_reloc has just forced the base to zero for this mix of instruction sets, yet
      // md_apply_fix settles the branch itself. The real address is therefore restored. This
      // condition and the similar ones below must stay in step with md_apply_fix and
      // arm_resolve_local_branch, or the branch would be encoded from address zero.
      if (local_branch_target(fix, section) && arm_function_symbol(fix->add_symbol) && has_v5t())
        base = fix->frag->address + fix->where;
      return base + 8;
    case OZMO_RELOC_ARM_PCREL_CALL:
      if (local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol) && has_v5t())
        base = fix->frag->address + fix->where;
      return base + 8;
    case OZMO_RELOC_ARM_PCREL_BRANCH: case OZMO_RELOC_ARM_PCREL_JUMP: case OZMO_RELOC_ARM_PLT32:
    case OZMO_RELOC_ARM_OFFSET_IMM: case OZMO_RELOC_ARM_OFFSET_IMM8: case OZMO_RELOC_ARM_LITERAL:
    case OZMO_RELOC_ARM_HWLITERAL: case OZMO_RELOC_ARM_CP_OFF_IMM: case OZMO_RELOC_ARM_IMMEDIATE:
    case OZMO_RELOC_ARM_ADRL_IMMEDIATE:
      return base + 8;
    // These Thumb forms use the pc rounded down to a word, so an instruction at 0x1002 measures
    // from 0x1004 and not 0x1006.
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM: case OZMO_RELOC_ARM_THUMB_OFFSET: case OZMO_RELOC_ARM_T32_OFFSET_IMM:
    case OZMO_RELOC_ARM_T32_ADD_PC12:
      return (base + 4) & ~(address_word)3;
    case OZMO_RELOC_THUMB_PCREL_BLX:
      if (local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol) && has_v5t())
        base = fix->frag->address + fix->where;
      return (base + 4) & ~(address_word)3;
    // The usual 4 is left out because md_convert_frag has already taken it off the addend.
    case OZMO_RELOC_ARM_THUMB_ADD:
      return base & ~(address_word)3;
    case OZMO_RELOC_THUMB_PCREL_BRANCH23:
      if (local_branch_target(fix, section) && arm_function_symbol(fix->add_symbol) && has_v5t())
        base = fix->frag->address + fix->where;
      return base + 4;
    case OZMO_RELOC_THUMB_PCREL_BRANCH7: case OZMO_RELOC_THUMB_PCREL_BRANCH9: case OZMO_RELOC_THUMB_PCREL_BRANCH12:
    case OZMO_RELOC_THUMB_PCREL_BRANCH20: case OZMO_RELOC_THUMB_PCREL_BRANCH25:
      return base + 4;
    default: return base;
  }
}

// Decides whether a fixup must stay symbolic even when its target address is known. The early
// cases catch branches whose form does not match the target's instruction set; the narrower
// question of which can still be settled locally belongs to arm_resolve_local_branch.
bool arm_must_keep_reloc(fixup_entry* fix) {
  switch (fix->reloc) {
    case OZMO_RELOC_ARM_PCREL_JUMP:
    case OZMO_RELOC_ARM_PCREL_CALL:
      if (thumb_function_symbol(fix->add_symbol)) return true;
      break;
    case OZMO_RELOC_THUMB_PCREL_BLX:
      if (thumb_function_symbol(fix->add_symbol)) return true;
      break;
    case OZMO_RELOC_ARM_PCREL_BLX: case OZMO_RELOC_THUMB_PCREL_BRANCH20: case OZMO_RELOC_THUMB_PCREL_BRANCH23:
    case OZMO_RELOC_THUMB_PCREL_BRANCH25:
      if (arm_function_symbol(fix->add_symbol)) return true;
      break;
    // These kinds, and the group after them, have no counterpart in the object file. Keeping one
    // would only lead to an error in arm_make_output_reloc, so they must be resolved here.
    case OZMO_RELOC_ARM_THUMB_OFFSET: case OZMO_RELOC_ARM_T32_IMMEDIATE: case OZMO_RELOC_ARM_T32_ADD_IMM:
    case OZMO_RELOC_ARM_T32_IMM12: case OZMO_RELOC_ARM_T32_ADD_PC12:
      return false;
    case OZMO_RELOC_ARM_OFFSET_IMM: case OZMO_RELOC_ARM_IMMEDIATE: case OZMO_RELOC_ARM_ADRL_IMMEDIATE:
    case OZMO_RELOC_ARM_CP_OFF_IMM: case OZMO_RELOC_ARM_T32_CP_OFF_IMM: case OZMO_RELOC_ARM_CP_OFF_IMM_S2:
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM_S2: case OZMO_RELOC_ARM_OFFSET_IMM8:
    case OZMO_RELOC_ARM_T32_OFFSET_IMM:
      return false;
    // A data word with a function's address keeps its relocation, so the reference stays tied to
    // that symbol.
    case OZMO_RELOC_32:
      if (is_function(fix->add_symbol)) return true;
      break;
    default:
      if (arm_group_request(fix->reloc)) return true;
      break;
  }
  return fixup_must_stay_reloc(fix);
}

// Tells whether a relocation may name the section plus an offset instead of the symbol. Function
// symbols must stay, because a section symbol would lose their instruction set. For MOVW and MOVT
// the offset would also have to fit the 16-bit addend in the instruction, and for the byte group
// only 0 to 255 fits.
bool arm_fixup_may_use_section_symbol(fixup_entry* fix) {
  if (!fix->add_symbol) return true;
  if (is_function(fix->add_symbol)) return false;
  if (thumb_function_symbol(fix->add_symbol) && !fix->subtract_symbol) return false;
  switch (fix->reloc) {
    case OZMO_RELOC_VTABLE_INHERIT: case OZMO_RELOC_VTABLE_ENTRY: case OZMO_RELOC_ARM_TARGET2:
    case OZMO_RELOC_ARM_MOVW: case OZMO_RELOC_ARM_MOVT: case OZMO_RELOC_ARM_MOVW_PCREL: case OZMO_RELOC_ARM_MOVT_PCREL:
    case OZMO_RELOC_ARM_THUMB_MOVW: case OZMO_RELOC_ARM_THUMB_MOVT: case OZMO_RELOC_ARM_THUMB_MOVW_PCREL:
    case OZMO_RELOC_ARM_THUMB_MOVT_PCREL: case OZMO_RELOC_ARM_GOT32: case OZMO_RELOC_ARM_PLT32:
    case OZMO_RELOC_ARM_GOTOFF: case OZMO_RELOC_ARM_TLS_GD32: case OZMO_RELOC_ARM_TLS_LDO32:
    case OZMO_RELOC_ARM_TLS_LDM32: case OZMO_RELOC_ARM_TLS_IE32: case OZMO_RELOC_ARM_TLS_LE32:
    case OZMO_RELOC_ARM_TLS_GOTDESC: case OZMO_RELOC_ARM_TLS_CALL: case OZMO_RELOC_ARM_THM_TLS_CALL:
    case OZMO_RELOC_ARM_TLS_DESCSEQ: case OZMO_RELOC_ARM_THM_TLS_DESCSEQ:
      return false;
    // Immediates never become relocations; their messages name the symbol written.
    case OZMO_RELOC_ARM_IMMEDIATE: case OZMO_RELOC_ARM_ADRL_IMMEDIATE: case OZMO_RELOC_ARM_T32_IMMEDIATE:
    case OZMO_RELOC_ARM_T32_ADD_IMM: case OZMO_RELOC_ARM_T32_IMM12:
      return false;
    default: return !arm_group_request(fix->reloc) && !thumb_byte_group_request(fix->reloc);
  }
}

// Lists the four mismatched branches that md_apply_fix turns into the right BL or BLX by itself.
// It is the exception to arm_must_keep_reloc, and a pair added here needs matching handling in
// md_apply_fix and arm_pc_relative_base.
bool arm_resolve_local_branch(fixup_entry* fix, section_ref section) {
  if (!fix->add_symbol || !has_v5t() || !local_branch_target(fix, section)) return false;
  if (fix->reloc == OZMO_RELOC_ARM_PCREL_BLX && arm_function_symbol(fix->add_symbol)) return true;
  if (fix->reloc == OZMO_RELOC_ARM_PCREL_CALL && thumb_function_symbol(fix->add_symbol)) return true;
  if (fix->reloc == OZMO_RELOC_THUMB_PCREL_BRANCH23 && arm_function_symbol(fix->add_symbol)) return true;
  if (fix->reloc == OZMO_RELOC_THUMB_PCREL_BLX && thumb_function_symbol(fix->add_symbol)) return true;
  return false;
}

// Translates a remaining fixup into an object-file record. False means that an error was reported;
// out may then be partly filled, since address and addend are set before the type is checked, so
// it must not be used.
bool arm_make_output_reloc(section_ref section, fixup_entry* fix, output_reloc* out) {
  int code = fix->reloc;
  // Data and move fixups carry pc-relativity as a flag, while the object file needs a separate
  // type for it. This runs before the global offset table test, which is why that test accepts
  // both 32-bit types.
  if (fix->pcrel) {
    switch (code) {
      case OZMO_RELOC_8: code = OZMO_RELOC_8_PCREL; break;
      case OZMO_RELOC_16: code = OZMO_RELOC_16_PCREL; break;
      case OZMO_RELOC_32: code = OZMO_RELOC_32_PCREL; break;
      case OZMO_RELOC_ARM_MOVW: code = OZMO_RELOC_ARM_MOVW_PCREL; break;
      case OZMO_RELOC_ARM_MOVT: code = OZMO_RELOC_ARM_MOVT_PCREL; break;
      case OZMO_RELOC_ARM_THUMB_MOVW: code = OZMO_RELOC_ARM_THUMB_MOVW_PCREL; break;
      case OZMO_RELOC_ARM_THUMB_MOVT: code = OZMO_RELOC_ARM_THUMB_MOVT_PCREL; break;
      default: break;
    }
  }
  // BL and BLX share one relocation type in the output.
  if (code == OZMO_RELOC_THUMB_PCREL_BLX) code = OZMO_RELOC_THUMB_PCREL_BRANCH23;
  out->address = fix->frag->address + fix->where;
  out->addend = fix->offset;
  // A word that refers to the table's own symbol needs the special type, and its addend becomes
  // the address of the word itself.
  if ((code == OZMO_RELOC_32 || code == OZMO_RELOC_32_PCREL) && fix->add_symbol &&
      strcmp(sym_name(fix->add_symbol), "_GLOBAL_OFFSET_TABLE_") == 0) {
    code = OZMO_RELOC_ARM_GOTPC;
    out->addend = (offset_word)out->address;
  }
  switch (code) {
    // The types from here to the end of the switch exist only inside the assembler. One that
    // arrives unresolved means the source asked for something the object format cannot express.
    case OZMO_RELOC_ARM_LITERAL: case OZMO_RELOC_ARM_HWLITERAL:
      report_error_at(fix->file, fix->line, "literal referenced across section boundary");
      return false;
    case OZMO_RELOC_ARM_IMMEDIATE:
      report_error_at(fix->file, fix->line, "internal relocation (type: IMMEDIATE) not fixed up");
      return false;
    case OZMO_RELOC_ARM_ADRL_IMMEDIATE:
      report_error_at(fix->file, fix->line, "ADRL used for a symbol not defined in the same file");
      return false;
    case OZMO_RELOC_ARM_OFFSET_IMM:
      // An undefined local label is the likely user error, so it gets its own message; other
      // leftovers are reported as internal.
      if (fix->add_symbol && !sym_is_defined(fix->add_symbol) && S_IS_LOCAL(fix->add_symbol))
        report_error_at(fix->file, fix->line, "undefined local label `%s'", sym_name(fix->add_symbol));
      else
        report_error_at(fix->file, fix->line, "internal_relocation (type: OFFSET_IMM) not fixed up");
      return false;
    case OZMO_RELOC_ARM_CP_OFF_IMM:
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM:
      report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format",
                      code == OZMO_RELOC_ARM_CP_OFF_IMM ? "CP_OFF_IMM" : "T32_CP_OFF_IMM");
      return false;
    case OZMO_RELOC_ARM_OFFSET_IMM8:
      report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format", "OFFSET_IMM8");
      return false;
    case OZMO_RELOC_ARM_SWI:
      report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format", "SWI");
      return false;
    case OZMO_RELOC_ARM_THUMB_OFFSET: case OZMO_RELOC_ARM_T32_OFFSET_IMM: case OZMO_RELOC_ARM_THUMB_ADD:
    case OZMO_RELOC_ARM_THUMB_IMM: case OZMO_RELOC_ARM_T32_IMMEDIATE: case OZMO_RELOC_ARM_T32_ADD_IMM:
    case OZMO_RELOC_ARM_T32_IMM12: case OZMO_RELOC_ARM_T32_ADD_PC12: case OZMO_RELOC_ARM_T32_OFFSET_U8: {
      static const struct { int code; const char* word; } words[] = {
          {OZMO_RELOC_ARM_THUMB_OFFSET, "THUMB_OFFSET"}, {OZMO_RELOC_ARM_T32_OFFSET_IMM, "T32_OFFSET_IMM"},
          {OZMO_RELOC_ARM_THUMB_ADD, "THUMB_ADD"}, {OZMO_RELOC_ARM_THUMB_IMM, "THUMB_IMM"}};
      const char* w = "<unknown>";
      for (const auto& x : words)
        if (x.code == code) w = x.word;
      report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format", w);
      return false;
    }
    default: break;
  }
  const ozmo_reloc_howto* howto = ozmo_reloc_type_lookup(output_object, (ozmo_reloc_code)code);
  if (!howto) {
    const char* name = ozmo_get_reloc_code_name((ozmo_reloc_code)code);
    report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format",
                    name ? name : "unknown");
    return false;
  }
  out->howto = howto;
  out->symbol = fix->add_symbol;
  // A vtable entry record uses its address field for the offset of the slot, not for a place in
  // the section.
  if (code == OZMO_RELOC_VTABLE_ENTRY) out->address = (address_word)fix->offset;
  (void)section;
  return true;
}

// Each relaxable instruction starts at its narrow size. arm_relax_frag only ever grows it, so the
// passes must come to an end.
int arm_initial_variable_size(frag_block* frag, section_ref) {
  frag->variable_size = 2;
  return 2;
}

// The target's address as this relaxation pass sees it.
static address_word relaxed_symbol_address(frag_block* frag, long stretch) {
  frag_block* sf = sym_frag(frag->symbol);
  address_word target = sym_value(frag->symbol) + (address_word)frag->offset + (sf ? sf->address : 0);
  // A frag already passed in this pass has its new address.
  if (stretch == 0 || !sf || (sf->flags & 1) == (frag->flags & 1)) return target;
  // Looks for the target ahead of this frag, to see how much of the movement will reach it.
  // Alignment padding absorbs part of it: crossing a 4-byte alignment, a stretch of 2 becomes 0, 6
  // becomes 4 and -6 becomes -4. If the list ends before the target is found, the unadjusted
  // address is used.
  for (frag_block* f = frag; f && f != sf; f = f->next) {
    if (f->kind == fk_align || f->kind == fk_align_code) {
      long unit = 1L << f->offset;
      stretch = stretch >= 0 ? stretch & ~(unit - 1) : -((-stretch) & ~(unit - 1));
      if (stretch == 0) return target;
    }
    if (!f->next) return target;
  }
  return target + (address_word)stretch;
}

static bool relax_address_rule(frag_block* frag, section_ref section, long stretch) {
  symbol_entry* s = frag->symbol;
  if (!s || !sym_is_defined(s) || sym_section(s) != section || sym_is_weak(s)) return false;
  address_word target = relaxed_symbol_address(frag, stretch);
  address_word base = (frag->address + frag->fixed_size + 4) & ~(address_word)3;
  // The distance is unsigned, so a target before the base wraps to a huge number and fails the
  // limit, as it should for a form that cannot reach backwards. An instruction at 0x1002 has base
  // 0x1004 and reaches 0x1400, exactly 1020 bytes away.
  address_word distance = target - base;
  return (target & 3) == 0 && distance <= 1020;
}

static bool relax_branch_rule(frag_block* frag, section_ref section, long stretch, int bits) {
  symbol_entry* s = frag->symbol;
  if (!s) return false;
  if (!sym_is_defined(s) || sym_section(s) != section || sym_is_weak(s)) return false;
  // A branch to an Arm function needs help from the linker, so it takes the wide form. The same
  // holds for an external symbol with default visibility, which another definition may replace at
  // link time.
  if (arm_function_symbol(s)) return false;
  if (S_IS_EXTERNAL(s) && (s->st_other & 3) == 0) return false;
  offset_word distance = (offset_word)(relaxed_symbol_address(frag, stretch) - (frag->address + frag->fixed_size + 4));
  return distance >= -(1L << bits) && distance < (1L << bits);
}

int arm_relax_frag(section_ref section, frag_block* frag, long stretch) {
  int old = (int)frag->variable_size;
  // Shrinking again could pull other targets back out of range and make the passes alternate for
  // ever.
  if (old == 4) return 0;  // once wide, an instruction stays wide
  bool narrow;
  switch ((uint32_t)frag->subtype) {
    case 0xf808: case 0xf821: narrow = relax_address_rule(frag, section, stretch); break;
    case 0xf80d: narrow = relax_branch_rule(frag, section, stretch, 11); break;
    case 0xf80e: narrow = relax_branch_rule(frag, section, stretch, 8); break;
    default: report_internal_failure(__FILE__, __LINE__, "arm_relax_frag");
  }
  int size = narrow ? 2 : 4;
  frag->variable_size = (address_word)size;
  return size - old;
}

// Turns a relaxed instruction into fixed bytes plus a fixup, so it relies on variable_size being
// final. It writes the opcode and registers, and md_apply_fix later adds the offset.
void md_convert_frag(section_ref, frag_block* frag) {
  char* p = frag->contents + frag->fixed_size;
  // Read before anything is stored, because the wide forms overwrite the halfword that holds the
  // register or condition.
  unsigned old = read_half(p);
  expression_value e;
  if (frag->symbol) {
    e.op = eop_symbol;
    e.add_symbol = frag->symbol;
  } else {
    e.op = eop_constant;
  }
  e.add_number = frag->offset;
  int reloc;
  bool pcrel = true;
  bool wide = frag->variable_size == 4;
  switch ((uint32_t)frag->subtype) {
    case 0xf808:
      if (wide) {
        store_thumb32(p, 0xf20f0000u | ((old >> 4) & 15) << 8);
        reloc = OZMO_RELOC_ARM_T32_ADD_PC12;
      } else {
        // Builds the interim form that the narrow add case of md_apply_fix expects, with Rd at bit
        // 4 and 15, the pc, as the source.
        arm_store_number(p, ((old >> 4) & 7) << 4 | 15, 2);
        // Makes up for the pc bias that arm_pc_relative_base leaves out for this type. At 0x1002
        // with target 0x1010 the value is 0x1010 - 4 - 0x1000 = 12, and the processor adds 12 to
        // 0x1004.
        e.add_number -= 4;
        reloc = OZMO_RELOC_ARM_THUMB_ADD;
      }
      break;
    case 0xf821:
      if (wide) {
        store_thumb32(p, 0xf85f0000u | 0x00000c00u | ((old >> 8) & 7) << 12);
        reloc = OZMO_RELOC_ARM_T32_OFFSET_IMM;
      } else {
        reloc = OZMO_RELOC_ARM_THUMB_OFFSET;
      }
      break;
    case 0xf80d:
      if (wide) store_thumb32(p, 0xf000b000u);
      reloc = wide ? OZMO_RELOC_THUMB_PCREL_BRANCH25 : OZMO_RELOC_THUMB_PCREL_BRANCH12;
      break;
    case 0xf80e:
      // Moves the condition from bits 8-11 of the narrow branch to bits 22-25 of the wide one.
      // Condition 1 gives 0xf0408000.
      if (wide) store_thumb32(p, 0xf0008000u | ((old >> 8) & 15) << 22);
      reloc = wide ? OZMO_RELOC_THUMB_PCREL_BRANCH20 : OZMO_RELOC_THUMB_PCREL_BRANCH9;
      break;
    default: report_internal_failure(__FILE__, __LINE__, "md_convert_frag");
  }
  fixup_entry* f;
  // A constant target gets the same kind of named absolute symbol as in arm_insn_fixup_new, and
  // shares it when the address is the same.
  if (e.op == eop_constant && pcrel) {
    char name[40];
    snprintf(name, sizeof name, "*ABS*0x%lx", (unsigned long)e.add_number);
    symbol_entry* s = symbol_lookup_exact(name);
    if (!s) s = symbol_new(keep_text(name), absolute_section, (value_word)e.add_number, &zero_address_frag);
    f = fixup_create(frag, frag->fixed_size, (int)frag->variable_size, s, 0, pcrel, reloc);
  } else {
    f = fixup_create_from_expression(frag, frag->fixed_size, (int)frag->variable_size, &e, pcrel, reloc);
  }
  // The fixup takes the position saved in the frag, so later range errors name the source line of
  // the instruction and not the point reached by the assembler.
  f->file = frag->file;
  f->line = frag->line;
  f->target_data = reinterpret_cast<void*>((uintptr_t)1);
  // The variable part now counts as fixed. This has to come after the fixup is created, because
  // the old fixed_size is the instruction's offset in the frag.
  frag->fixed_size += frag->variable_size;
  // Without a selected processor the features in use are collected from the code. A wide
  // instruction calls for Thumb-2, unless a feature recorded earlier already covers it.
  if (wide && !arm_processor_selected() &&
      !(thumb_features_used.core_low & (FEAT_V6T2 | FEAT_V7 | FEAT_V8 | FEAT_DIV_THUMB)) &&
      !(thumb_features_used.core_high & (FEAT_ATOMICS | FEAT_V6T2_V8M)))
    thumb_features_used.core_low |= FEAT_V6T2;  // added to what was recorded, never replacing it
}
