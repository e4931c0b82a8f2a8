// Call frame information of .debug_frame and .eh_frame: every CIE and FDE
// with its header, augmentation and instructions.
#include <cstring>
#include <map>
#include <vector>
#include <string>

#include "dwarf_internal.h"

namespace dwarf_display {

// Column rules, by the number of the instruction that sets them.
enum : int { rule_unreferenced = -1, rule_undefined = DW_CFA_undefined, rule_same = DW_CFA_same_value,
             // Most rules reuse the number of the call frame instruction that sets them. The
             // unreferenced rule is -1, so it cannot collide with an instruction number, which is
             // read from an unsigned byte.
             rule_register = DW_CFA_register,
             rule_expression = DW_CFA_expression, rule_val_offset = DW_CFA_val_offset,
             rule_val_expression = DW_CFA_val_expression, rule_offset = DW_CFA_offset };

// One row of the unwind table being built. The two vectors run in parallel, indexed by register
// number, and have to stay the same length. What a value means depends on its rule: an offset from
// the CFA for the offset rules, a register number for the register rule, and zero for the others.
struct Frame_state {
  std::vector<int> rule;
  std::vector<int64_t> value;
  int64_t cfa_reg = 0, cfa_offset = 0;
  // When set, the CFA comes from an expression, and the row shows "exp" in place of the register
  // and offset.
  bool cfa_exp = false;
  // Grows the columns to cover reg; false when the register is refused.
  bool cover(uint64_t reg) {
    if (reg < rule.size()) return true;
    // Register numbers come from LEB128 operands and can be any 64-bit value, so the cap bounds
    // the allocation a corrupt operand can ask for. The highest column is 1023.
    if (reg >= 1024) {
      error(_("Unfeasibly large register number: %u\n"), unsigned(reg));
      return false;
    }
    // New columns start unreferenced, which keeps them out of the header and the rows. Growing to
    // register 16 also creates the columns below it, and those stay hidden until an instruction
    // names them.
    rule.resize(reg + 1, rule_unreferenced);
    value.resize(reg + 1, 0);
    return true;
  }
};

// What an FDE needs from its CIE. The member initial holds the rules left by the CIE's own
// instructions; it is the starting row of the CIE's FDEs and the state that the restore
// instructions return to. It is filled in only when frames are interpreted.
struct Cie {
  Frame_state initial;
  std::string augmentation;
  unsigned version = 0;
  uint64_t code_factor = 0;
  int64_t data_factor = 0;
  uint64_t ra = 0;
  // Pointer encoding taken from the R augmentation letter. Zero, the default, is a plain unsigned
  // value of address size.
  unsigned fde_encoding = 0;
  unsigned ptr_size = 4, seg_size = 0;
  bool ok = false;
};

// Byte size of a pointer encoding. Only the low three bits count, so signed and unsigned forms
// share a size: 0x1b & 7 is 3, which gives 4 bytes. Formats without a fixed size here, including
// 0, take the address size.
static unsigned encoded_size(unsigned enc, unsigned asize) {
  switch (enc & 7) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
  }
  return asize;
}

// Reads one encoded address and moves the cursor past it. On a bad size or a value that runs over
// the end it warns, returns 0 and puts the cursor at the end, so the caller's loops stop there.
static uint64_t read_encoded_pointer(const unsigned char** p, unsigned enc, debug_section_entry* row,
                                     const unsigned char* end, unsigned asize) {
  unsigned size = encoded_size(enc, asize);
  if (size > 8) {
    warn(_("Encoded size of %d is too large to read\n"), int(size));
    *p = end;
    return 0;
  }
  if (size == 0) {
    warn(_("Encoded size of 0 is too small to read\n"));
    *p = end;
    return 0;
  }
  if (*p > end || uint64_t(end - *p) < size) {
    warn(_("Encoded value extends past end of section\n"));
    *p = end;
    return 0;
  }
  // Bit 8 of the encoding marks a signed value, which has to be sign-extended before a base is
  // added to it.
  uint64_t v = (enc & 8) ? uint64_t(get_bounded_signed_value(*p, size, end)) : get_bounded_value(*p, size, end);
  // A pc-relative value counts from the address of its own field, so this has to run before the
  // cursor moves. With the section at 0x2000, the field at offset 0x20 and a stored -0x1000, the
  // result is 0x2020 - 0x1000 = 0x1020; the unsigned addition wraps as needed.
  if ((enc & 0x70) == DW_EH_PE_pcrel) v += row->address + uint64_t(*p - row->start);
  *p += size;
  return v;
}

// Returns a static buffer that the next call overwrites, so one printf must not use two results of
// this function.
static const char* reg_long(uint64_t r) {
  static char buf[64];
  if (const char* n = register_name(unsigned(r))) snprintf(buf, sizeof buf, "r%u (%s)", unsigned(r), n);
  else snprintf(buf, sizeof buf, "r%u", unsigned(r));
  return buf;
}

static void print_augmentation_bytes(const unsigned char* p, uint64_t len) {
  int n = printf(_("  Augmentation data:    "));
  // The data stays on the heading's line if it fits in what is left of 80 columns at three
  // characters a byte. With the untranslated heading n is 24, so up to 17 bytes stay there; longer
  // data starts on a new line and breaks every 26 bytes, unless wide output is on.
  bool one_line = wide_output || len < uint64_t((80 - n) / 3);
  for (uint64_t i = 0; i < len; ++i) {
    if (!one_line && i % 26 == 0) printf("\n   ");
    printf(" %02x", p[i]);
  }
  putchar('\n');
}

// Decodes a CIE from its version byte onwards and returns the position of its first instruction,
// or null after a warning. The augmentation data is handed back as a pointer into the section, not
// a copy. For version 4 and later it also changes the global address size, which the caller has to
// restore.
static const unsigned char* parse_cie(const unsigned char* p, const unsigned char* end, Cie* c,
                                      uint64_t* aug_len, const unsigned char** aug_data) {
  c->version = unsigned(get_bounded_value(p, 1, end));
  p += 1;
  // The search for the terminator is bounded by the entry, since the string may lack one. If no
  // byte is left, n is 0 and the test below rejects the entry as well.
  size_t n = p < end ? strnlen(reinterpret_cast<const char*>(p), size_t(end - p)) : 0;
  if (p + n >= end) {
    warn(_("No terminator for augmentation name\n"));
    return nullptr;
  }
  c->augmentation.assign(reinterpret_cast<const char*>(p), n);
  p += n + 1;
  // The "eh" augmentation is followed by one address-sized word, which has to be skipped to reach
  // the alignment factors.
  if (c->augmentation == "eh") p += eh_address_size;
  if (c->version >= 4) {
    c->ptr_size = unsigned(get_bounded_value(p, 1, end));
    c->seg_size = unsigned(get_bounded_value(p + 1, 1, end));
    p += 2;
    if (c->ptr_size < 1 || c->ptr_size > 8) {
      warn(_("Invalid pointer size (%d) in CIE data\n"), int(c->ptr_size));
      return nullptr;
    }
    if (c->seg_size > 8 || c->ptr_size + c->seg_size > 8) {
      warn(_("Invalid segment size (%d) in CIE data\n"), int(c->seg_size));
      return nullptr;
    }
    // The global is updated because later steps, such as sizing the personality pointer and
    // printing rows, read the address size from there.
    eh_address_size = c->ptr_size;
  } else {
    c->ptr_size = eh_address_size;
    c->seg_size = 0;
  }
  c->code_factor = uint32_t(read_uleb(&p, end));
  c->data_factor = int32_t(read_sleb(&p, end));
  // Version 1 stores the return address column as a single byte; later versions use an unsigned
  // LEB128.
  if (c->version == 1) {
    c->ra = get_bounded_value(p, 1, end);
    p += 1;
  } else {
    c->ra = uint32_t(read_uleb(&p, end));
  }
  *aug_len = 0;
  *aug_data = nullptr;
  // A leading z means the augmentation data carries its own length, so the instructions can be
  // found even when some letters are unknown.
  if (!c->augmentation.empty() && c->augmentation[0] == 'z') {
    uint64_t len = read_uleb(&p, end);
    if (len > uint64_t(end - p)) {
      warn(_("Augmentation data too long: 0x%s, expected at most %#lx\n"), format_dwarf_value('x', len, 0),
           (unsigned long)(end - p));
      return nullptr;
    }
    *aug_len = len;
    *aug_data = p;
    const unsigned char* q = p;
    const unsigned char* qend = p + len;
    // The letters must be taken in string order, since the data of one starts where that of the
    // previous one ends. For "zPLR" with a personality encoding of 0x9b, P takes 1 + 4 bytes, L
    // one and R one, 7 in all. S has no data. An unknown letter ends the loop because its size is
    // not known.
    for (size_t i = 1; i < c->augmentation.size() && q < qend; ++i) {
      char l = c->augmentation[i];
      if (l == 'L') ++q;
      else if (l == 'P') {
        unsigned enc = *q++;
        q += encoded_size(enc, eh_address_size);
      } else if (l == 'R') c->fde_encoding = *q++;
      else if (l == 'S') continue;
      else break;
    }
    // Moves by the stated length, not by how far the letters were decoded.
    p += len;
  }
  c->ok = true;
  return p;
}

// Prints the instructions one by one without keeping register rules; the only state it tracks is
// pc, so that advances can show the resulting address. It must consume the same operands as the
// two passes of interpret_instructions, so a new instruction has to be added in all three places.
static void print_instructions(const unsigned char* p, const unsigned char* end, const Cie& c,
                               uint64_t pc, debug_section_entry* row, unsigned pc_size) {
  unsigned asize = eh_address_size;
  auto loc = [&]() { return format_dwarf_value('x', pc, c.ptr_size ? c.ptr_size : asize); };
  while (p < end) {
    unsigned op = *p++;
    // The top two bits select one of three compact instructions whose operand sits in the low six
    // bits. If they are zero, the whole byte is the instruction number and goes to the switch.
    unsigned hi = op & DW_CFA_primary_mask, low = op & DW_CFA_operand_mask;
    if (hi == DW_CFA_advance_loc) {
      // Advances are stored in units of the code factor. Byte 0x44 with a factor of 4 has a low
      // part of 4 and moves pc by 16.
      pc += low * c.code_factor;
      printf("  DW_CFA_advance_loc: %d to %s\n", int(low * c.code_factor), loc());
      continue;
    }
    if (hi == DW_CFA_offset) {
      uint64_t off = read_uleb(&p, end);
      // Offsets are stored divided by the data factor, which is usually negative. Bytes 0x90 0x01
      // with a factor of -8 print register 16 at cfa-8.
      printf("  DW_CFA_offset: %s at cfa%+ld\n", reg_long(low), long(int64_t(off) * c.data_factor));
      continue;
    }
    if (hi == DW_CFA_restore) {
      printf("  DW_CFA_restore: %s\n", reg_long(low));
      continue;
    }
    switch (op) {
      case DW_CFA_nop: printf("  DW_CFA_nop\n"); break;
      case DW_CFA_set_loc: pc = read_encoded_pointer(&p, c.fde_encoding, row, end, pc_size); printf("  DW_CFA_set_loc: %s\n", loc()); break;
      case DW_CFA_advance_loc1: case DW_CFA_advance_loc2: case DW_CFA_advance_loc4: {
        unsigned w = op == 2 ? 1 : op == 3 ? 2 : 4;
        uint64_t d = get_bounded_value(p, w, end);
        p += w;
        pc += d * c.code_factor;
        printf("  DW_CFA_advance_loc%u: %ld to %s\n", w, long(d * c.code_factor), loc());
        break;
      }
      case DW_CFA_offset_extended: {
        uint64_t r = read_uleb(&p, end), off = read_uleb(&p, end);
        printf("  DW_CFA_offset_extended: %s at cfa%+ld\n", reg_long(r), long(int64_t(off) * c.data_factor));
        break;
      }
      case DW_CFA_restore_extended: printf("  DW_CFA_restore_extended: %s\n", reg_long(read_uleb(&p, end))); break;
      case DW_CFA_undefined: printf("  DW_CFA_undefined: %s\n", reg_long(read_uleb(&p, end))); break;
      case DW_CFA_same_value: printf("  DW_CFA_same_value: %s\n", reg_long(read_uleb(&p, end))); break;
      case DW_CFA_register: {
        uint64_t r = read_uleb(&p, end), r2 = read_uleb(&p, end);
        // Split into two calls because both names come from the same static buffer.
        printf("  DW_CFA_register: %s in ", reg_long(r));
        printf("%s\n", reg_long(r2));
        break;
      }
      case DW_CFA_remember_state: printf("  DW_CFA_remember_state\n"); break;
      case DW_CFA_restore_state: printf("  DW_CFA_restore_state\n"); break;
      case DW_CFA_def_cfa: {
        uint64_t r = read_uleb(&p, end), off = read_uleb(&p, end);
        // This offset is in bytes and is not multiplied by the data factor, unlike the one in the
        // _sf form.
        printf("  DW_CFA_def_cfa: %s ofs %d\n", reg_long(r), int(off));
        break;
      }
      case DW_CFA_def_cfa_register: printf("  DW_CFA_def_cfa_register: %s\n", reg_long(read_uleb(&p, end))); break;
      case DW_CFA_def_cfa_offset: printf("  DW_CFA_def_cfa_offset: %d\n", int(read_uleb(&p, end))); break;
      case DW_CFA_def_cfa_expression: case DW_CFA_expression: case DW_CFA_val_expression: {
        uint64_t r = op == DW_CFA_def_cfa_expression ? 0 : read_uleb(&p, end);
        uint64_t len = read_uleb(&p, end);
        const char* name = op == DW_CFA_def_cfa_expression ? "DW_CFA_def_cfa_expression" : op == DW_CFA_expression ? "DW_CFA_expression" : "DW_CFA_val_expression";
        if (len > uint64_t(end - p)) {
          printf(_("  %s: <corrupt len %lu>\n"), name, (unsigned long)len);
          break;
        }
        if (op == DW_CFA_def_cfa_expression) printf("  %s (", name);
        else printf("  %s: %s (", name, reg_long(r));
        decode_location_expression(p, asize, 0, -1, len, 0, row);
        printf(")\n");
        // The cursor moves by the stated length, whatever the expression decoder made of the
        // bytes.
        p += len;
        break;
      }
      case DW_CFA_offset_extended_sf: {
        uint64_t r = read_uleb(&p, end);
        int64_t off = read_sleb(&p, end);
        printf("  DW_CFA_offset_extended_sf: %s at cfa%+ld\n", reg_long(r), long(off * c.data_factor));
        break;
      }
      case DW_CFA_def_cfa_sf: {
        uint64_t r = read_uleb(&p, end);
        int64_t off = read_sleb(&p, end);
        printf("  DW_CFA_def_cfa_sf: %s ofs %d\n", reg_long(r), int(off * c.data_factor));
        break;
      }
      case DW_CFA_def_cfa_offset_sf: printf("  DW_CFA_def_cfa_offset_sf: %d\n", int(read_sleb(&p, end) * c.data_factor)); break;
      case DW_CFA_val_offset: case DW_CFA_val_offset_sf: {
        uint64_t r = read_uleb(&p, end);
        // The two forms differ in how the operand is read: byte 0x7f is 127 as unsigned LEB128 and
        // -1 as signed.
        int64_t off = op == DW_CFA_val_offset ? int64_t(read_uleb(&p, end)) : read_sleb(&p, end);
        printf("  %s: %s is cfa%+ld\n", op == DW_CFA_val_offset ? "DW_CFA_val_offset" : "DW_CFA_val_offset_sf", reg_long(r),
               long(off * c.data_factor));
        break;
      }
      case DW_CFA_MIPS_advance_loc8: {
        uint64_t d = get_bounded_value(p, 8, end);
        p += 8;
        pc += d * c.code_factor;
        printf("  DW_CFA_MIPS_advance_loc8: %ld to %s\n", long(d * c.code_factor), loc());
        break;
      }
      case DW_CFA_ZOV_window_save: printf("  DW_CFA_ZOV_window_save\n"); break;
      case DW_CFA_ZOV_args_size: printf("  DW_CFA_ZOV_args_size: %ld\n", long(read_uleb(&p, end))); break;
      case DW_CFA_ZOV_negative_offset_extended: {
        uint64_t r = read_uleb(&p, end);
        int64_t off = -read_sleb(&p, end);
        printf("  DW_CFA_ZOV_negative_offset_extended: %s at cfa%+ld\n", reg_long(r), long(off * c.data_factor));
        break;
      }
      default:
        if (op >= DW_CFA_lo_user && op <= DW_CFA_hi_user) printf(_("  DW_CFA_??? (User defined call frame op: %#x)\n"), op);
        else warn(_("Unsupported or unknown Dwarf Call Frame Instruction number: %#x\n"), op);
        // The operands of an unknown instruction have no known length, so the start of the next
        // one cannot be found and the rest of the entry is left.
        return;
    }
  }
}

// The bare register name for column headings and the CFA. The fallback text shares one static
// buffer, overwritten by the next unnamed register.
static const char* reg_short(uint64_t r) {
  static char buf[32];
  if (const char* n = register_name(unsigned(r))) return n;
  snprintf(buf, sizeof buf, "r%u", unsigned(r));
  return buf;
}

// Prints the current state as one table row, preceded by the column header on the first call. The
// caller owns need_header and keeps it for the whole entry, so the set of visible columns must be
// settled before the first row.
static void print_frame_row(const Frame_state& f, const Cie& c, uint64_t pc, bool* need_header) {
  unsigned asize = eh_address_size;
  if (*need_header) {
    *need_header = false;
    // The location takes two hex digits per byte of address, 16 columns for 8-byte addresses. The
    // CFA heading is 9 characters wide to match the "%-8s " used in the rows.
    printf("%-*s CFA      ", int(2 * asize), "   LOC");
    for (size_t r = 0; r < f.rule.size(); ++r) {
      if (f.rule[r] == rule_unreferenced) continue;
      if (r == c.ra) printf("ra    ");
      else printf("%-5s ", reg_short(r));
    }
    putchar('\n');
  }
  printf("%s ", format_dwarf_value('x', pc, asize));
  char cfa[64];
  if (f.cfa_exp) snprintf(cfa, sizeof cfa, "exp");
  else snprintf(cfa, sizeof cfa, "%s%+d", reg_short(uint64_t(f.cfa_reg)), int(f.cfa_offset));
  printf("%-8s ", cfa);
  for (size_t r = 0; r < f.rule.size(); ++r) {
    char t[64];
    switch (f.rule[r]) {
      // This continues the for loop, not the switch, and so skips the print after it; the header
      // leaves out the same columns, which keeps the two aligned.
      case rule_unreferenced: continue;
      case rule_undefined: snprintf(t, sizeof t, "u"); break;
      case rule_same: snprintf(t, sizeof t, "s"); break;
      case rule_register: snprintf(t, sizeof t, "%s", reg_long(uint64_t(f.value[r]))); break;
      case rule_expression: snprintf(t, sizeof t, "exp"); break;
      case rule_val_offset: snprintf(t, sizeof t, "v%+d", int(f.value[r])); break;
      case rule_val_expression: snprintf(t, sizeof t, "vexp"); break;
      case rule_offset: snprintf(t, sizeof t, "c%+d", int(f.value[r])); break;
      default: snprintf(t, sizeof t, "n/a");
    }
    printf("%-5s ", t);
  }
  putchar('\n');
}

// Runs the instructions on the frame state, printing a row before every
// change of location and one at the end.
static void interpret_instructions(const unsigned char* p, const unsigned char* end, const Cie& c,
                                   const Frame_state* cie_state, Frame_state& f, uint64_t pc,
                                   debug_section_entry* row, unsigned pc_size) {
  // First pass: every register named gets a column.
  for (const unsigned char* q = p; q < end;) {
    // This pass has to step over operands exactly as the second one does, or it would take operand
    // bytes for instructions and open wrong columns.
    unsigned op = *q++;
    unsigned hi = op & DW_CFA_primary_mask;
    if (hi == DW_CFA_advance_loc) continue;
    // Setting the rule to undefined makes the column visible and shows "u" until the second pass
    // gives it another rule.
    if (hi == DW_CFA_offset) { if (f.cover(op & DW_CFA_operand_mask)) f.rule[op & DW_CFA_operand_mask] = rule_undefined; read_uleb(&q, end); continue; }
    if (hi == DW_CFA_restore) { if (f.cover(op & DW_CFA_operand_mask)) f.rule[op & DW_CFA_operand_mask] = rule_undefined; continue; }
    switch (op) {
      case DW_CFA_set_loc: q += encoded_size(c.fde_encoding, pc_size); break;
      case DW_CFA_advance_loc1: q += 1; break;
      case DW_CFA_advance_loc2: q += 2; break;
      case DW_CFA_advance_loc4: q += 4; break;
      case DW_CFA_MIPS_advance_loc8: q += 8; break;
      case DW_CFA_offset_extended: case DW_CFA_offset_extended_sf: case DW_CFA_val_offset: case DW_CFA_val_offset_sf: case DW_CFA_ZOV_negative_offset_extended: {
        uint64_t r = read_uleb(&q, end);
        read_uleb(&q, end);
        if (f.cover(r)) f.rule[r] = rule_undefined;
        break;
      }
      case DW_CFA_restore_extended: case DW_CFA_undefined: case DW_CFA_same_value: {
        uint64_t r = read_uleb(&q, end);
        if (f.cover(r)) f.rule[r] = rule_undefined;
        break;
      }
      case DW_CFA_register: {
        uint64_t r = read_uleb(&q, end);
        read_uleb(&q, end);
        if (f.cover(r)) f.rule[r] = rule_undefined;
        break;
      }
      case DW_CFA_def_cfa: case DW_CFA_def_cfa_sf: read_uleb(&q, end); read_uleb(&q, end); break;
      case DW_CFA_def_cfa_register: case DW_CFA_def_cfa_offset: case DW_CFA_def_cfa_offset_sf: case DW_CFA_ZOV_args_size: read_uleb(&q, end); break;
      // An expression longer than the entry ends the pass instead of moving the cursor beyond the
      // end.
      case DW_CFA_def_cfa_expression: { uint64_t l = read_uleb(&q, end); q = l > uint64_t(end - q) ? end : q + l; break; }
      case DW_CFA_expression: case DW_CFA_val_expression: {
        uint64_t r = read_uleb(&q, end);
        uint64_t l = read_uleb(&q, end);
        q = l > uint64_t(end - q) ? end : q + l;
        if (f.cover(r)) f.rule[r] = rule_undefined;
        break;
      }
      default: break;
    }
  }
  bool need_header = true, any = false;
  std::vector<Frame_state> stack;
  // Puts a register back to the rule the CIE gave it. If the CIE has none, or if the CIE itself is
  // being interpreted and cie_state is null, the register becomes undefined.
  auto restore = [&](uint64_t r) {
    if (!f.cover(r)) return;
    if (cie_state && r < cie_state->rule.size() && cie_state->rule[r] != rule_unreferenced) {
      f.rule[r] = cie_state->rule[r];
      f.value[r] = cie_state->value[r];
    } else {
      f.rule[r] = rule_undefined;
      f.value[r] = 0;
    }
  };
  auto set = [&](uint64_t r, int rule, int64_t v) {
    // Registers refused in the first pass have no column, so their rules are dropped without a
    // second message.
    if (r >= f.rule.size()) return;
    f.rule[r] = rule;
    f.value[r] = v;
  };
  while (p < end) {
    unsigned op = *p++;
    unsigned hi = op & DW_CFA_primary_mask, low = op & DW_CFA_operand_mask;
    // Entries are often padded with nops; one that holds nothing else prints no row.
    if (op != 0) any = true;
    // The rules gathered so far apply from the old pc up to the new one, so the row has to be
    // printed before pc moves.
    if (hi == DW_CFA_advance_loc) { print_frame_row(f, c, pc, &need_header); pc += low * c.code_factor; continue; }
    if (hi == DW_CFA_offset) { int64_t off = int64_t(read_uleb(&p, end)) * c.data_factor; set(low, rule_offset, off); continue; }
    if (hi == DW_CFA_restore) { restore(low); continue; }
    switch (op) {
      case DW_CFA_nop: break;
      case DW_CFA_set_loc: print_frame_row(f, c, pc, &need_header); pc = read_encoded_pointer(&p, c.fde_encoding, row, end, pc_size); break;
      case DW_CFA_advance_loc1: case DW_CFA_advance_loc2: case DW_CFA_advance_loc4: case DW_CFA_MIPS_advance_loc8: {
        // The first three forms are numbered 2, 3 and 4 and take 1, 2 and 4 bytes; the remaining
        // label of this case takes 8.
        unsigned w = op == 2 ? 1 : op == 3 ? 2 : op == 4 ? 4 : 8;
        uint64_t d = get_bounded_value(p, w, end);
        p += w;
        print_frame_row(f, c, pc, &need_header);
        pc += d * c.code_factor;
        break;
      }
      // The register is read in its own statement because C++ does not fix the order in which
      // arguments are evaluated, and both reads move the same cursor.
      case DW_CFA_offset_extended: { uint64_t r = read_uleb(&p, end); set(r, rule_offset, int64_t(read_uleb(&p, end)) * c.data_factor); break; }
      case DW_CFA_restore_extended: restore(read_uleb(&p, end)); break;
      case DW_CFA_undefined: set(read_uleb(&p, end), rule_undefined, 0); break;
      case DW_CFA_same_value: set(read_uleb(&p, end), rule_same, 0); break;
      case DW_CFA_register: { uint64_t r = read_uleb(&p, end); set(r, rule_register, int64_t(read_uleb(&p, end))); break; }
      // Saves a copy of the whole state, CFA included. Pairs may nest, and a restore takes the
      // most recent copy.
      case DW_CFA_remember_state: stack.push_back(f); break;
      case DW_CFA_restore_state:
        if (stack.empty()) printf(_("Mismatched DW_CFA_restore_state\n"));
        else { f = stack.back(); stack.pop_back(); }
        break;
      case DW_CFA_def_cfa: f.cfa_reg = int64_t(read_uleb(&p, end)); f.cfa_offset = int64_t(read_uleb(&p, end)); f.cfa_exp = false; break;
      // Only the register changes; the earlier offset is kept, as the next case keeps the
      // register.
      case DW_CFA_def_cfa_register: f.cfa_reg = int64_t(read_uleb(&p, end)); f.cfa_exp = false; break;
      case DW_CFA_def_cfa_offset: f.cfa_offset = int64_t(read_uleb(&p, end)); break;
      case DW_CFA_def_cfa_expression: { uint64_t l = read_uleb(&p, end); if (l <= uint64_t(end - p)) { f.cfa_exp = true; p += l; } break; }
      case DW_CFA_expression: case DW_CFA_val_expression: {
        uint64_t r = read_uleb(&p, end), l = read_uleb(&p, end);
        if (l <= uint64_t(end - p)) { set(r, op == DW_CFA_expression ? rule_expression : rule_val_expression, 0); p += l; }
        break;
      }
      case DW_CFA_offset_extended_sf: { uint64_t r = read_uleb(&p, end); set(r, rule_offset, read_sleb(&p, end) * c.data_factor); break; }
      case DW_CFA_def_cfa_sf: f.cfa_reg = int64_t(read_uleb(&p, end)); f.cfa_offset = read_sleb(&p, end) * c.data_factor; f.cfa_exp = false; break;
      case DW_CFA_def_cfa_offset_sf: f.cfa_offset = read_sleb(&p, end) * c.data_factor; break;
      case DW_CFA_val_offset: { uint64_t r = read_uleb(&p, end); set(r, rule_val_offset, int64_t(read_uleb(&p, end)) * c.data_factor); break; }
      case DW_CFA_val_offset_sf: { uint64_t r = read_uleb(&p, end); set(r, rule_val_offset, read_sleb(&p, end) * c.data_factor); break; }
      case DW_CFA_ZOV_window_save: break;
      case DW_CFA_ZOV_args_size: read_uleb(&p, end); break;
      case DW_CFA_ZOV_negative_offset_extended: { uint64_t r = read_uleb(&p, end); set(r, rule_offset, -read_sleb(&p, end) * c.data_factor); break; }
      default:
        if (op >= DW_CFA_lo_user && op <= DW_CFA_hi_user) printf(_("  DW_CFA_??? (User defined call frame op: %#x)\n"), op);
        else warn(_("Unsupported or unknown Dwarf Call Frame Instruction number: %#x\n"), op);
        // Ends the loop but still lets the last row be printed from the rules gathered up to here.
        p = end;
    }
  }
  // Rows are otherwise printed on a change of location, so the rules after the last advance would
  // be missing without this one.
  if (any) print_frame_row(f, c, pc, &need_header);
}

// Walks the section entry by entry. The ID field tells CIEs from FDEs; CIEs are parsed and
// remembered by section offset, and FDEs look theirs up there. Depending on dump_frames_interp,
// the instructions are then either listed or run into a table. A CIE that cannot be parsed ends
// the walk, while an FDE without a valid CIE is shown with default values.
int show_debug_frame_section(debug_section_entry* row, void*) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  // The two sections differ in how a CIE is marked and in how an FDE points to its CIE; both
  // choices below depend on this flag.
  bool is_eh = row->name && strcmp(row->name, ".eh_frame") == 0;
  unsigned saved_asize = eh_address_size;
  std::map<uint64_t, Cie> cies;
  printf(_("Contents of the %s section:\n"), row->name);
  const unsigned char* p = start;
  while (p < end) {
    // Parsing a CIE or using one for an FDE may change the global address size, so each entry
    // starts again from the value on entry to this function.
    eh_address_size = saved_asize;
    const unsigned char* entry = p;
    uint64_t off = uint64_t(entry - start);
    uint64_t length = get_bounded_value(p, 4, end);
    p += 4;
    unsigned osize = 4;
    if (length == 0) {
      printf("\n%08lx ZERO terminator\n\n", (unsigned long)off);
      while (p < end && *p == 0) ++p;
      continue;
    }
    // This value is the DWARF escape for the 64-bit format: the real length follows in 8 bytes,
    // and the ID field is then read as 8 bytes too.
    if (length == 0xffffffff) {
      length = get_bounded_value(p, 8, end);
      p += 8;
      osize = 8;
    }
    const unsigned char* entry_end = p + length;
    if (p >= end || length > uint64_t(end - p)) {
      warn(_("Invalid length 0x%s in FDE at %#08lx\n"), format_dwarf_value('x', length, osize), (unsigned long)off);
      // With an overlong length the entry is cut at the section end and what is there is still
      // decoded, as the last entry.
      entry_end = end;
    }
    if (p >= entry_end) {
      p = entry_end;
      continue;
    }
    // Kept because .eh_frame measures the distance to the CIE from the ID field, not from the
    // start of the entry.
    const unsigned char* id_pos = p;
    uint64_t id = get_bounded_value(p, osize, end);
    p += osize;
    // A CIE has ID 0 in .eh_frame and all ones, in the width of the format, in .debug_frame, where
    // 0 is a valid CIE offset.
    bool is_cie = is_eh ? id == 0 : (osize == 4 ? id == 0xffffffff : id == ~uint64_t(0));
    if (is_cie) {
      Cie c;
      uint64_t aug_len;
      const unsigned char* aug;
      const unsigned char* q = parse_cie(p, entry_end, &c, &aug_len, &aug);
      if (!q) break;
      cies[off] = c;
      printf("\n%08lx %s ", (unsigned long)off, format_dwarf_value('x', length, c.ptr_size));
      printf("%s ", format_dwarf_value('x', id, osize));
      c.initial.cover(c.ra);
      if (dump_frames_interp) {
        printf("CIE \"%s\" cf=%d df=%d ra=%d\n", c.augmentation.c_str(), int(c.code_factor), int(c.data_factor), int(c.ra));
        // Runs with a null CIE state and writes into c.initial, so the rules left at the end
        // become the starting row for the FDEs.
        interpret_instructions(q, entry_end, c, nullptr, c.initial, 0, row, c.ptr_size);
        // The map holds copies, so the CIE has to be stored again now that its initial rules are
        // filled in.
        cies[off] = c;
        p = entry_end;
        continue;
      }
      printf("CIE\n");
      printf("  Version:               %d\n", int(c.version));
      printf("  Augmentation:          \"%s\"\n", c.augmentation.c_str());
      if (c.version >= 4) {
        printf("  Pointer Size:          %u\n", c.ptr_size);
        printf("  Segment Size:          %u\n", c.seg_size);
      }
      printf("  Code alignment factor: %u\n", unsigned(c.code_factor));
      printf("  Data alignment factor: %d\n", int(c.data_factor));
      printf("  Return address column: %d\n", int(c.ra));
      if (aug_len) print_augmentation_bytes(aug, aug_len);
      putchar('\n');
      print_instructions(q, entry_end, c, 0, row, c.ptr_size);
    } else {
      uint64_t cie_off = is_eh ? uint64_t(id_pos - start) - id : id;
      // In .eh_frame the ID is a signed distance back from the ID field. With the field at offset
      // 0x1c and an ID of 0x1c, the CIE is at 0; a negative distance points forward. In
      // .debug_frame the ID is the CIE's offset itself.
      if (is_eh) cie_off = uint64_t(id_pos - start) - uint64_t(int64_t(osize == 4 ? int32_t(uint32_t(id)) : int64_t(id)));
      Cie c;
      auto it = cies.find(cie_off);
      if (it == cies.end() && cie_off < row->size) {
        // A CIE later in the section.
        const unsigned char* cp = start + cie_off;
        uint64_t clen = get_bounded_value(cp, 4, end);
        unsigned cos = 4;
        cp += 4;
        if (clen == 0xffffffff) {
          clen = get_bounded_value(cp, 8, end);
          cp += 8;
          cos = 8;
        }
        const unsigned char* cbody = cp;
        uint64_t cid = get_bounded_value(cp, cos, end);
        cp += cos;
        bool valid = is_eh ? cid == 0 : (cos == 4 ? cid == 0xffffffff : cid == ~uint64_t(0));
        // The target must look like a CIE before it is parsed, since a corrupt pointer can land in
        // the middle of any entry.
        if (clen && valid && cp < end) {
          uint64_t al;
          const unsigned char* ad;
          // The length counts from after the length field, so the end is measured from cbody and
          // not from the position behind the ID.
          const unsigned char* cend = clen > uint64_t(end - cbody) ? end : cbody + clen;
          if (cend < cp) cend = cp;
          if (parse_cie(cp, cend, &c, &al, &ad)) {
            // Remembered so that other FDEs of the same CIE find it in the map and do not parse it
            // again.
            cies[cie_off] = c;
            it = cies.find(cie_off);
          } else {
            warn(_("Failed to read CIE information\n"));
            break;
          }
        }
      }
      if (it == cies.end()) {
        warn(_("Invalid CIE pointer 0x%s in FDE at %#08lx\n"), format_dwarf_value('x', id, osize), (unsigned long)off);
        // The FDE is still shown, with both factors 0 and no augmentation or pointer encoding
        // assumed.
        c = Cie{};
        c.ptr_size = eh_address_size;
      } else {
        c = it->second;
        // A CIE taken from the map did not just go through parse_cie, so its address size has to
        // be put in force here before the FDE's fields are read.
        eh_address_size = c.ptr_size;
      }
      unsigned pc_size = c.fde_encoding ? encoded_size(c.fde_encoding, eh_address_size) : eh_address_size;
      uint64_t seg = 0;
      if (c.seg_size) {
        unsigned s = c.seg_size > 4 ? 4 : c.seg_size;
        if (c.seg_size > 4) warn(_("Probably corrupt segment size: %d - using 4 instead\n"), int(c.seg_size));
        seg = get_bounded_value(p, s, end);
        p += s;
      }
      uint64_t pc_begin = read_encoded_pointer(&p, c.fde_encoding, row, end, eh_address_size);
      // The range is a length, so it is read with the size of the encoded pointer but without the
      // pc-relative base. A start of 0x1000 and a range of 0x20 print as 1000..1020, the end being
      // the first address not covered.
      uint64_t pc_range = get_bounded_value(p, pc_size, end);
      p += pc_size;
      const unsigned char* aug = nullptr;
      uint64_t aug_len = 0;
      // FDEs carry an augmentation length of their own only if their CIE's string starts with z.
      if (!c.augmentation.empty() && c.augmentation[0] == 'z') {
        aug_len = read_uleb(&p, end);
        aug = p;
        if (aug_len >= uint64_t(end - p) || int64_t(aug_len) < 0) {
          warn(_("Corrupt augmentation data length: 0x%s\n"), format_dwarf_value('x', aug_len, 0));
          aug_len = 0;
          p = end;
        } else {
          p += aug_len;
        }
      }
      printf("\n%08lx %s %s FDE cie=%08lx pc=", (unsigned long)off, format_dwarf_value('x', length, c.ptr_size),
             format_dwarf_value('x', id, osize), (unsigned long)cie_off);
      if (c.seg_size) printf("%04lx:", (unsigned long)seg);
      printf("%s..%s\n", format_dwarf_value('x', pc_begin, c.ptr_size), format_dwarf_value('x', pc_begin + pc_range, c.ptr_size));
      if (dump_frames_interp) {
        // Works on a copy, so the CIE's rules stay unchanged for restore instructions.
        Frame_state f = c.initial;
        interpret_instructions(p, entry_end, c, &c.initial, f, pc_begin, row, pc_size);
        p = entry_end;
        continue;
      }
      if (aug_len) {
        print_augmentation_bytes(aug, aug_len);
        putchar('\n');
      }
      if (p < entry_end) print_instructions(p, entry_end, c, pc_begin, row, pc_size);
    }
    // The next entry is found by the stated length, however far the instructions of this one were
    // decoded.
    p = entry_end;
  }
  // Reached by the early exits as well, so the address size of the last entry does not carry over
  // to whatever is displayed next.
  eh_address_size = saved_asize;
  putchar('\n');
  return 1;
}

}  // namespace dwarf_display
