// Fix-ups: bytes whose value is known only later.
#include <cstring>
#include <new>

#include "kesh.h"
#include "support/alloc.h"

// Records instruction and data fields whose value depends on symbols, then settles them once
// addresses are known. Creation calls build an entry and append it to a list held by the current
// frag chain or section, in source order. Two later passes walk a section's list:
// adjust_reloc_syms rewrites entries to name section symbols where that loses nothing, and
// fixup_segment folds in known symbol values and applies the result. An entry not marked done
// after that stays behind with a symbol, an offset and a flag on its symbols, as input for a
// relocation.
unsigned long fixup_count;

fixup_entry* fix_new_internal(frag_block* frag, address_word where, int size, symbol_entry* add, symbol_entry* sub,
                              offset_word offset, bool pcrel, int reloc) {
  fixup_entry* f = new (keep_bytes(sizeof(fixup_entry))) fixup_entry;
  ++fixup_count;
  f->frag = frag;
  f->where = where;
  // The size is stored in eight bits and compared with the original to catch loss: 256 would be
  // stored as 0, which stops the assembler.
  f->size = (uint8_t)size;
  if (f->size != size) {
    report_error("field fx_size too small to hold %d", size);
    kesh_abort();
  }
  f->add_symbol = add;
  f->subtract_symbol = sub;
  f->offset = offset;
  f->pcrel = pcrel;
  f->reloc = reloc;
  // The position of dot is kept because fixup_segment needs it to turn a subtraction into a
  // pc-relative value.
  f->dot_value = expr_dot_value;
  f->dot_frag = expr_dot_frag;
  f->file = current_position(&f->line);
  fixup_entry** root;
  fixup_entry** tail;
  // While the section has no first frag, entries go on the chain's own list. The passes below read
  // only section->fix_root, so chain lists must be joined to it before they run.
  if (current_frag_chain && current_frag_chain->section == current_section && current_section->first_frag == nullptr) {
    root = &current_frag_chain->fix_root;
    tail = &current_frag_chain->fix_tail;
  } else {
    root = &current_section->fix_root;
    tail = &current_section->fix_tail;
  }
  if (*tail)
    (*tail)->next = f;
  else
    *root = f;
  *tail = f;
  return f;
}

fixup_entry* fixup_create(frag_block* frag, address_word where, int size, symbol_entry* add, offset_word offset, bool pcrel,
                          int reloc) {
  return fix_new_internal(frag, where, size, add, nullptr, offset, pcrel, reloc);
}

// Splits an expression into add symbol, subtract symbol and constant, so `a - b + 4` becomes add
// a, sub b, offset 4. An absent or register operand still yields an entry, with no symbols and
// offset 0.
fixup_entry* fixup_create_from_expression(frag_block* frag, address_word where, int size, expression_value* e,
                                          bool pcrel, int reloc) {
  symbol_entry* add = nullptr;
  symbol_entry* sub = nullptr;
  offset_word off = 0;
  switch (e->op) {
    case eop_absent: break;
    case eop_register: report_error("register value used as expression"); break;
    case eop_constant: off = e->add_number; break;
    case eop_symbol: add = e->add_symbol; off = e->add_number; break;
    case eop_rva:
      add = e->add_symbol;
      off = e->add_number;
      reloc = OZMO_RELOC_RVA;
      break;
    case eop_uminus:
      sub = e->add_symbol;
      off = e->add_number;
      break;
    case eop_add: {
      // The whole sum, constant included, moves into one symbol, so off stays 0. The caller's
      // expression is overwritten to name that symbol.
      symbol_entry* s = expression_to_symbol(e);
      *e = {};
      e->op = eop_symbol;
      e->add_symbol = s;
      add = s;
      break;
    }
    case eop_subtract:
      add = e->add_symbol;
      sub = e->op_symbol;
      off = e->add_number;
      break;
    default:
      add = expression_to_symbol(e);
      break;
  }
  return fix_new_internal(frag, where, size, add, sub, off, pcrel, reloc);
}

bool fixup_must_stay_reloc(fixup_entry* f) {
  if (f->reloc == OZMO_RELOC_VTABLE_INHERIT || f->reloc == OZMO_RELOC_VTABLE_ENTRY) return true;
  // The second argument is true only when nothing is subtracted, because a difference may still
  // resolve to a constant.
  if (f->add_symbol) return sym_needs_reloc(f->add_symbol, f->subtract_symbol == nullptr);
  return false;
}

// Replaces symbol plus offset by section symbol plus a larger offset: a symbol at 0x20 with offset
// 4 becomes its section's symbol with offset 0x24. Each early continue keeps the original symbol
// because the section form would lose information.
void adjust_reloc_syms(section_ref section) {
  for (fixup_entry* f = section->fix_root; f; f = f->next) {
    if (f->done || !f->add_symbol) continue;
    // Values must be resolved first, since the code below reads sections and addends from them.
    resolve_symbol_value(f->add_symbol);
    if (f->subtract_symbol) resolve_symbol_value(f->subtract_symbol);
    symbol_entry* s = f->add_symbol;
    // Follow equated symbols; a loop among them was reported when they were resolved.
    for (int steps = 0; steps < 1000 && (sym_is_equated_reloc(s) || sym_is_weak_reference(s)) &&
                        s->value.add_symbol && s->value.add_symbol != s;
         ++steps) {
      f->offset += s->value.add_number;
      s = s->value.add_symbol;
      f->add_symbol = s;
    }
    if (sym_is_mri_common(s)) {
      f->offset += (offset_word)sym_value(s);
      f->add_symbol = s->value.add_symbol;
      continue;
    }
    if (sym_needs_reloc(s, true) || !arm_fixup_may_use_section_symbol(f) || sym_is_section_symbol(s)) continue;
    section_ref seg = sym_section(s);
    kesh_assert(seg != nullptr);
    if (seg == absolute_section || seg == register_section) continue;
    // The linker may discard this copy of a link-once section in favour of another, so a non-local
    // symbol there has to be referred to by name.
    if (seg != section && !S_IS_LOCAL(s) && (seg->flags & OZMO_SEC_LINK_ONCE || seg->name.rfind(".zov.linkonce", 0) == 0))
      continue;
    // The linker moves and combines the entries of a mergeable section. With symbol 0x10 and
    // offset 4, section plus 0x14 could be taken for a different entry.
    if ((seg->flags & OZMO_SEC_MERGE) && (f->offset != 0 || f->subtract_symbol)) continue;
    if (seg->flags & OZMO_SEC_THREAD_LOCAL) continue;
    f->offset += (offset_word)sym_value(s);
    f->add_symbol = section_symbol(seg);
  }
}

static void print_value(char* buffer, offset_word v) {
  if (v >= -1000 && v <= 1000)
    sprintf(buffer, "%ld", (long)v);
  else
    sprintf(buffer, "0x%lx", (unsigned long)(value_word)v);
}

// Two figures are tracked for each entry: value is what goes to md_apply_fix, while f->offset is
// the addend a remaining relocation carries. Known symbols are folded into both and then cleared.
void fixup_segment(section_ref section) {
  section_symbol(absolute_section);
  for (fixup_entry* f = section->fix_root; f; f = f->next) {
    value_word value = (value_word)f->offset;
    section_ref add_seg = f->add_symbol ? sym_section(f->add_symbol) : absolute_section;
    if (f->subtract_symbol) {
      resolve_symbol_value(f->subtract_symbol);
      section_ref sub_seg = sym_section(f->subtract_symbol);
      bool thumb_func = f->add_symbol && (f->add_symbol->target_flags & 4);
      // Both symbols lie in one section, so their distance is fixed: 0x30 - 0x10 with offset 4
      // gives 0x24 and no symbols remain.
      if (f->add_symbol && sub_seg == add_seg && !sym_needs_reloc(f->add_symbol, false) &&
          !sym_needs_reloc(f->subtract_symbol, false) && section_is_ordinary(add_seg) && !thumb_func) {
        value += sym_value(f->add_symbol) - sym_value(f->subtract_symbol);
        f->offset = (offset_word)value;
        f->add_symbol = f->subtract_symbol = nullptr;
        add_seg = absolute_section;
      } else if (sub_seg == absolute_section && !sym_needs_reloc(f->subtract_symbol, false)) {
        value -= sym_value(f->subtract_symbol);
        f->offset = (offset_word)value;
        f->subtract_symbol = nullptr;
      } else if (sub_seg == section && !sym_needs_reloc(f->subtract_symbol, false)) {
        value -= sym_value(f->subtract_symbol);
        // Subtracting a local symbol is the same as subtracting dot and adding the distance from
        // that symbol to dot. With the symbol at 0x10 and dot at 0x18, the offset grows by 8.
        f->offset = (offset_word)(value + f->dot_value + (f->dot_frag ? f->dot_frag->address : 0));
        // Cancels the base that the pc-relative step below subtracts from every entry with pcrel
        // set.
        if (!f->pcrel) value += arm_pc_relative_base(f, section);
        f->subtract_symbol = nullptr;
        f->pcrel = 1;
      } else {
        report_error_at(f->file, f->line, "can't resolve `%s' {%s section} - `%s' {%s section}",
                        f->add_symbol ? sym_name(f->add_symbol) : "0", add_seg->name.c_str(),
                        sym_name(f->subtract_symbol), sub_seg->name.c_str());
      }
    }
    if (f->add_symbol) {
      resolve_symbol_value(f->add_symbol);
      add_seg = sym_section(f->add_symbol);
      // A pc-relative distance within one section does not change at link time: target 0x40 and
      // base 0x18 give 0x28. Weak symbols are left out because another definition may replace
      // them.
      if (add_seg == section && !sym_needs_reloc(f->add_symbol, false) && f->pcrel && !arm_must_keep_reloc(f) &&
          f->reloc != OZMO_RELOC_32 && f->reloc != OZMO_RELOC_ARM_GOT32 && !sym_is_weak(f->add_symbol)) {
        value += sym_value(f->add_symbol);
        f->offset = (offset_word)value;
        value -= arm_pc_relative_base(f, section);
        f->add_symbol = nullptr;
        // Cleared because the base has already been taken off; leaving it set would subtract it
        // twice.
        f->pcrel = 0;
      } else if (add_seg == absolute_section && !sym_needs_reloc(f->add_symbol, false) &&
                 (!f->pcrel || f->reloc == OZMO_RELOC_32 || f->reloc == OZMO_RELOC_ARM_GOT32) && !arm_must_keep_reloc(f)) {
        value += sym_value(f->add_symbol);
        f->offset = (offset_word)value;
        f->add_symbol = nullptr;
      } else if (add_seg != undefined_section && add_seg != common_section &&
                 arm_resolve_local_branch(f, section)) {
        // Here the symbol stays on the entry and f->offset is untouched; only the value to be
        // applied changes.
        value += sym_value(f->add_symbol);
      }
    }
    if (f->pcrel) {
      value -= arm_pc_relative_base(f, section);
      if (!f->done && !f->add_symbol) f->add_symbol = section_symbol(absolute_section);
    }
    // The call receives value by pointer, so the range check below must come after it.
    if (!f->done) md_apply_fix(f, &value, section);
    if (!f->done) {
      if (!f->add_symbol) f->add_symbol = section_symbol(absolute_section);
      f->add_symbol->flags |= SYMF_USED_IN_RELOC;
      if (f->subtract_symbol) f->subtract_symbol->flags |= SYMF_USED_IN_RELOC;
    }
    if (!f->no_overflow && f->size >= 1 && f->size <= 3) {
      // The mask covers the bits above the field, plus the sign bit if signed. They must be all
      // zero or all one, so a signed byte takes -128 to 127 and an unsigned one -256 to 255.
      value_word mask = ~(value_word)0 << (8 * f->size - (f->is_signed ? 1 : 0));
      if ((value & mask) != 0 && (value & mask) != mask) {
        char v[32], where[32];
        print_value(v, (offset_word)value);
        print_value(where, (offset_word)(f->frag->address + f->where));
        report_error_at(f->file, f->line, "value of %s too large for field of %d bytes at %s", v, f->size, where);
      }
    }
  }
}
