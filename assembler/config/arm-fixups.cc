// Fix-up application, the choice between applying a value and keeping a
// relocation, the object-file relocation records, and code alignment.
#include <cstring>

#include "arm-backend.h"

static uint32_t read_word(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  if (target_big_endian) return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
  return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}

fixup_entry* arm_insn_fixup_new(frag_block* frag, addressT where, int size, expression_value* e, bool pcrel,
                                int reloc) {
  fixup_entry* f;
  if (e->op == O_constant && pcrel) {
    char name[40];
    snprintf(name, sizeof name, "*ABS*0x%lx", (unsigned long)e->add_number);
    symbol_entry* s = symbol_lookup_exact(name);
    if (!s) s = symbol_new(notes_strdup(name), absolute_section, (valueT)e->add_number, &zero_address_frag);
    f = fixup_create(frag, where, size, s, 0, pcrel, reloc);
  } else if (e->op == O_symbol || e->op == O_add || e->op == O_subtract || e->op == O_constant) {
    f = fixup_create_from_expression(frag, where, size, e, pcrel, reloc);
  } else {
    f = fixup_create(frag, where, size, expression_to_symbol(e), 0, pcrel, reloc);
  }
  f->target_data = reinterpret_cast<void*>((uintptr_t)(thumb_mode ? 1 : 0));
  return f;
}

static bool is_function(symbol_entry* s) { return s && (sym_is_function(s) || (s->bsym_flags & BSF_FUNCTION)); }

static bool thumb_function_symbol(symbol_entry* s) {
  return s && ((s->target_flags & 4) || ((s->target_flags & 1) && is_function(s)));
}

static bool arm_function_symbol(symbol_entry* s) { return s && !(s->target_flags & 1) && is_function(s); }

static bool local_branch_target(fixup_entry* f, segT section) {
  return f->add_symbol && sym_section(f->add_symbol) == section && !sym_needs_reloc(f->add_symbol, true);
}

static bool has_v5t() { return (cpu_features.core_low & FEAT_V5T) != 0; }

void md_apply_fix(fixup_entry* fix, valueT* value_ref, segT section) {
  char* p = fix->frag->contents + fix->where;
  valueT value = *value_ref;
  offsetT sv = (offsetT)value;
  if (!fix->add_symbol && !fix->pcrel) fix->done = 1;
  fix->add_number = (offsetT)value;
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
    case OZMO_RELOC_ARM_TARGET2:
      if (patch) arm_store_number(p, (valueT)fix->offset, 4);
      break;
    case OZMO_RELOC_ARM_GOT32:
    case OZMO_RELOC_ARM_GOTOFF:
      break;
    case OZMO_RELOC_NONE:
    case OZMO_RELOC_ARM_V4BX:
    case OZMO_RELOC_VTABLE_INHERIT:
    case OZMO_RELOC_VTABLE_ENTRY:
      fix->done = 0;
      break;
    case OZMO_RELOC_ARM_PREL31:
      if (patch) {
        uint32_t old = read_word(p);
        arm_store_number(p, (old & 0x80000000u) | (uint32_t)(value & 0x7fffffffu), 4);
        if (((value >> 30) ^ (value >> 31)) & 1) report_error_at(fix->file, fix->line, "rel31 relocation overflow");
      }
      break;
    case OZMO_RELOC_ARM_TLS_GD32: case OZMO_RELOC_ARM_TLS_LDO32: case OZMO_RELOC_ARM_TLS_LDM32:
    case OZMO_RELOC_ARM_TLS_IE32: case OZMO_RELOC_ARM_TLS_LE32: case OZMO_RELOC_ARM_TLS_GOTDESC:
    case OZMO_RELOC_ARM_TLS_CALL: case OZMO_RELOC_ARM_THM_TLS_CALL: case OZMO_RELOC_ARM_TLS_DESCSEQ:
    case OZMO_RELOC_ARM_THM_TLS_DESCSEQ:
      if (fix->add_symbol) sym_mark_thread_local(fix->add_symbol);
      break;
    case OZMO_RELOC_ARM_PCREL_CALL:
    case OZMO_RELOC_ARM_PCREL_JUMP:
    case OZMO_RELOC_ARM_PCREL_BLX:
    case OZMO_RELOC_ARM_PCREL_BRANCH:
    case OZMO_RELOC_ARM_PLT32: {
      valueT mask = 3;
      insn = read_word(p);
      if (fix->reloc == OZMO_RELOC_ARM_PCREL_CALL) {
        if (has_v5t() && local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol)) {
          insn |= 1u << 28;
          fix->done = 1;
          mask = 1;
        }
      } else if (fix->reloc == OZMO_RELOC_ARM_PCREL_JUMP) {
        if (has_v5t() && local_branch_target(fix, section) && thumb_function_symbol(fix->add_symbol)) fix->done = 0;
      } else if (fix->reloc == OZMO_RELOC_ARM_PCREL_BLX) {
        mask = 1;
        if (has_v5t() && local_branch_target(fix, section) && arm_function_symbol(fix->add_symbol)) {
          report_warning_at(fix->file, fix->line, "blx to '%s' an ARM ISA state function changed to bl",
                            sym_name(fix->add_symbol));
          insn = 0xeb000000u;
          mask = 3;
          fix->done = 1;
        }
        if (arm_eabi_v4_or_later()) fix->reloc = OZMO_RELOC_ARM_PCREL_CALL;
      }
      if (value & mask) report_error_at(fix->file, fix->line, "misaligned branch destination");
      if (sv < -0x2000000 || sv > 0x1ffffff) report_error_at(fix->file, fix->line, "branch out of range");
      if (patch) {
        insn = (insn & 0xff000000u) | (uint32_t)((value >> 2) & 0xffffff);
        if (mask == 1) {
          if (value & 2) insn |= 1u << 24;
          else insn &= ~(1u << 24);
        }
        arm_store_number(p, insn, 4);
      }
      break;
    }
    case OZMO_RELOC_ARM_IMMEDIATE: {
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
      int e = -1;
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
        if (opcode == 13 && (cpu_features.core_low & FEAT_V6T2) && !(insn & (1u << 20)) && v <= 0xffff) {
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
    case OZMO_RELOC_ARM_OFFSET_IMM:
    case OZMO_RELOC_ARM_LITERAL: {
      insn = read_word(p);
      offsetT v = sv;
      if (fix->add_symbol && fix->reloc == OZMO_RELOC_ARM_LITERAL && !fix->done) break;
      if (v < 0) {
        v = -v;
        insn &= ~(1u << 23);
      } else {
        insn |= 1u << 23;
      }
      if (v > 4095) {
        report_error_at(fix->file, fix->line, "bad immediate value for offset (%ld)", (long)sv);
        break;
      }
      insn = (insn & ~0xfffu) | (uint32_t)v;
      arm_store_number(p, insn, 4);
      break;
    }
    case OZMO_RELOC_ARM_OFFSET_IMM8:
    case OZMO_RELOC_ARM_HWLITERAL: {
      insn = read_word(p);
      offsetT v = sv;
      if (v < 0) {
        v = -v;
        insn &= ~(1u << 23);
      } else {
        insn |= 1u << 23;
      }
      if (v > 255) {
        report_error_at(fix->file, fix->line, "invalid offset, value too big (0x%08lX)", (long)sv);
        break;
      }
      insn = (insn & ~0xf0fu) | ((uint32_t)v & 0xf0) << 4 | ((uint32_t)v & 0xf);
      arm_store_number(p, insn, 4);
      break;
    }
    case OZMO_RELOC_ARM_CP_OFF_IMM:
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM: {
      bool t32 = fix->reloc == OZMO_RELOC_ARM_T32_CP_OFF_IMM;
      insn = t32 ? (read_word(p) << 16 | read_word(p) >> 16) : read_word(p);
      if (t32) {
        unsigned char* b = reinterpret_cast<unsigned char*>(p);
        uint32_t hi = target_big_endian ? (uint32_t)b[0] << 8 | b[1] : (uint32_t)b[1] << 8 | b[0];
        uint32_t lo = target_big_endian ? (uint32_t)b[2] << 8 | b[3] : (uint32_t)b[3] << 8 | b[2];
        insn = hi << 16 | lo;
      }
      if (sv < -1023 || sv > 1023 || (sv & 3)) {
        report_error_at(fix->file, fix->line, "co-processor offset out of range");
        break;
      }
      offsetT m = sv < 0 ? -sv : sv;
      insn &= ~(0xffu | 1u << 23);
      insn |= (uint32_t)(m >> 2) | (sv >= 0 ? 1u << 23 : 0);
      if (t32) {
        arm_store_number(p, insn >> 16, 2);
        arm_store_number(p + 2, insn & 0xffff, 2);
      } else {
        arm_store_number(p, insn, 4);
      }
      break;
    }
    case OZMO_RELOC_ARM_MOVW:
    case OZMO_RELOC_ARM_MOVT: {
      insn = read_word(p);
      valueT v = value;
      if (fix->done) {
        if (fix->reloc == OZMO_RELOC_ARM_MOVT) v >>= 16;
      } else if (sv < -0x8000 || sv > 0x7fff) {
        report_error_at(fix->file, fix->line, "offset out of range");
      }
      insn = (insn & 0xfff0f000u) | (uint32_t)(v & 0xf000) << 4 | (uint32_t)(v & 0xfff);
      arm_store_number(p, insn, 4);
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

addressT arm_pc_relative_base(fixup_entry* fix, segT section) {
  addressT base = fix->frag->address + fix->where;
  if (fix->pcrel && ((fix->add_symbol && sym_section(fix->add_symbol) != section) || arm_must_keep_reloc(fix))) base = 0;
  switch (fix->reloc) {
    case OZMO_RELOC_ARM_PCREL_BLX:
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
      return base + 8;
    case OZMO_RELOC_ARM_T32_CP_OFF_IMM:
      return (base + 4) & ~(addressT)3;
    default: return base;
  }
}

bool arm_must_keep_reloc(fixup_entry* fix) {
  switch (fix->reloc) {
    case OZMO_RELOC_ARM_PCREL_JUMP:
    case OZMO_RELOC_ARM_PCREL_CALL:
      if (thumb_function_symbol(fix->add_symbol)) return true;
      break;
    case OZMO_RELOC_ARM_PCREL_BLX:
      if (arm_function_symbol(fix->add_symbol)) return true;
      break;
    case OZMO_RELOC_ARM_OFFSET_IMM: case OZMO_RELOC_ARM_IMMEDIATE: case OZMO_RELOC_ARM_ADRL_IMMEDIATE:
    case OZMO_RELOC_ARM_CP_OFF_IMM: case OZMO_RELOC_ARM_T32_CP_OFF_IMM: case OZMO_RELOC_ARM_OFFSET_IMM8:
    case OZMO_RELOC_ARM_T32_OFFSET_IMM:
      return false;
    case OZMO_RELOC_32:
      if (is_function(fix->add_symbol)) return true;
      break;
    default: break;
  }
  return fixup_must_stay_reloc(fix);
}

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
    default: return true;
  }
}

bool arm_resolve_local_branch(fixup_entry* fix, segT section) {
  if (!fix->add_symbol || !has_v5t() || !local_branch_target(fix, section)) return false;
  if (fix->reloc == OZMO_RELOC_ARM_PCREL_BLX && arm_function_symbol(fix->add_symbol)) return true;
  if (fix->reloc == OZMO_RELOC_ARM_PCREL_CALL && thumb_function_symbol(fix->add_symbol)) return true;
  return false;
}

bool arm_make_output_reloc(segT section, fixup_entry* fix, output_reloc* out) {
  int code = fix->reloc;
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
  if (code == OZMO_RELOC_THUMB_PCREL_BLX) code = OZMO_RELOC_THUMB_PCREL_BRANCH23;
  out->address = fix->frag->address + fix->where;
  out->addend = fix->offset;
  if ((code == OZMO_RELOC_32 || code == OZMO_RELOC_32_PCREL) && fix->add_symbol &&
      strcmp(sym_name(fix->add_symbol), "_GLOBAL_OFFSET_TABLE_") == 0) {
    code = OZMO_RELOC_ARM_GOTPC;
    out->addend = (offsetT)out->address;
  }
  switch (code) {
    case OZMO_RELOC_ARM_LITERAL: case OZMO_RELOC_ARM_HWLITERAL:
      report_error_at(fix->file, fix->line, "literal referenced across section boundary");
      return false;
    case OZMO_RELOC_ARM_IMMEDIATE:
      report_error_at(fix->file, fix->line, "internal relocation (type: IMMEDIATE) not fixed up");
      return false;
    case OZMO_RELOC_ARM_OFFSET_IMM:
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
    default: break;
  }
  const ozmo_reloc_howto* howto = ozmo_reloc_type_lookup(stdoutput, (ozmo_reloc_code)code);
  if (!howto) {
    const char* name = ozmo_get_reloc_code_name((ozmo_reloc_code)code);
    report_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format",
                    name ? name : "unknown");
    return false;
  }
  out->howto = howto;
  out->symbol = fix->add_symbol;
  if (code == OZMO_RELOC_VTABLE_ENTRY) out->address = (addressT)fix->offset;
  (void)section;
  return true;
}

int arm_initial_variable_size(frag_block*, segT) { return 0; }
int arm_relax_frag(segT, frag_block*, long) { return 0; }
void md_convert_frag(segT, frag_block*) {}

// Code alignment: ARM code pads with NOPs, after any odd bytes.
void arm_handle_align(frag_block* frag) {
  if (frag->kind != rs_align_code) return;
  addressT bytes = frag->next ? frag->next->address - frag->address - frag->fixed_size : 0;
  char* p = frag->contents + frag->fixed_size;
  bool thumb = (frag->target.mode & 1) != 0;
  unsigned unit = thumb ? 2 : 4;
  addressT fix = bytes & (unit - 1);
  if (bytes > 32 * 1024) bytes = 0;
  memset(p, 0, (size_t)fix);
  frag->fixed_size += fix;
  frag->variable_size = unit;
  p += fix;
  if (thumb)
    arm_store_number(p, 0xbf00, 2);
  else
    arm_store_number(p, (cpu_features.core_low & (FEAT_V6K | FEAT_V6T2)) ? 0xe320f000u : 0xe1a00000u, 4);
}
