// Abbreviations, the unit walk of .debug_info and .debug_types, attribute
// values (DWARF 2 to 5) and DWARF expressions.
#include <cstdlib>
#include <cstring>

#include "dwarf_internal.h"

namespace dwarf_display {

// ---------------------------------------------------------------- abbrevs

const unsigned char* parse_abbrev_table(const unsigned char* p, const unsigned char* end) {
  // One table is read from p and its entries are appended to the global abbrevs, so a caller has
  // to clear that first. On success the result points just past the table's terminating zero,
  // where the next table may begin. Entries read before a failure stay in abbrevs, and
  // walk_debug_units relies on that, since it ignores the result.
  if (p >= end) {
    error(_(".debug_abbrev section not zero terminated\n"));
    return nullptr;
  }
  while (p < end) {
    uint64_t number = read_uleb(&p, end);
    // This test comes before the one for zero, so a terminator that is the last thing in the
    // section gives null rather than a pointer to end. The loop in show_debug_abbrev_section then
    // stops without the "not zero terminated" message. A null result therefore does not by itself
    // mean a bad table.
    if (p >= end) return nullptr;
    if (number == 0) return p;
    uint64_t tag = read_uleb(&p, end);
    if (p >= end) return nullptr;
    Abbrev_entry e;
    e.number = uint32_t(number);
    e.tag = uint32_t(tag);
    // The check above guarantees a byte to read here. Any value but zero counts as having
    // children, and walk_debug_units goes one level deeper after such an entry.
    e.children = *p++ != 0;
    for (;;) {
      if (p >= end) goto unterminated;
      uint64_t attr = read_uleb(&p, end);
      if (p >= end) goto unterminated;
      uint64_t form = read_uleb(&p, end);
      // An implicit constant is stored in the abbreviation and takes no bytes in the entries that
      // use it, so it has to be kept here and handed to show_attribute_value later. Other forms
      // carry -1, which has no meaning for them.
      int64_t ic = -1;
      if (form == DW_FORM_implicit_const) {
        if (p >= end) goto unterminated;
        ic = int32_t(read_sleb(&p, end));
      }
      // The pair that closes the list is stored too, so attrs ends with an element whose attribute
      // is 0. The loops over attrs in walk_debug_units break on that element, while the
      // abbreviation dump prints it like the rest.
      e.attrs.push_back({uint32_t(attr), uint32_t(form), ic});
      if (attr == 0) break;
    }
    // An entry is added only after its attribute list has been closed. One cut off by the end of
    // the data is dropped whole, so no half-read entry can be used to decode a unit.
    abbrevs.push_back(std::move(e));
  }
unterminated:
  error(_(".debug_abbrev section not zero terminated\n"));
  return nullptr;
}

int show_debug_abbrev_section(debug_section_entry* row, void*) {
  printf(_("Contents of the %s section:\n\n"), row->name);
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  // The section is a run of tables, and each pass reads one and moves p to the next. A null from
  // parse_abbrev_table ends the loop, but only after the entries it did collect have been printed.
  while (p) {
    const unsigned char* table = p;
    abbrevs.clear();
    p = parse_abbrev_table(p, end);
    // A lone zero byte is an empty table. It prints nothing, and because p has already moved past
    // it, the loop goes on with the following table.
    if (abbrevs.empty()) continue;
    // The offset in the heading is the table's distance from the section start, which is what a
    // unit header gives as its abbrev offset outside a package.
    printf(_("  Number TAG (0x%lx)\n"), (unsigned long)(table - start));
    for (const Abbrev_entry& e : abbrevs) {
      printf("   %ld      %s    [%s]\n", long(e.number), tag_name_text(e.tag),
             e.children ? _("has children") : _("no children"));
      for (const Abbrev_attr& a : e.attrs) {
        printf("    %-18s %s", attribute_name_text(a.attribute), form_name_text(a.form));
        if (a.form == DW_FORM_implicit_const) printf(": %ld", long(a.implicit_const));
        putchar('\n');
      }
    }
  }
  putchar('\n');
  return 1;
}

// ---------------------------------------------------------------- expressions

static const char* reg_text(unsigned reg) {
  // A register without a name is formatted into this one static buffer, so the text is valid only
  // until the next such call. Two results must not be used in the same printf.
  static char buf[64];
  if (const char* n = register_name(reg)) return n;
  snprintf(buf, sizeof buf, "r%u", reg);
  return buf;
}

static void show_block_bytes_inline(const unsigned char* p, uint64_t len, const unsigned char* end,
                                    char delim) {
  // The length printed is the one the data declares, while the bytes that follow are limited to
  // what is left before end. A block that claims 100 bytes with 3 left prints the length 100 and
  // three bytes.
  printf("%c%s byte block: ", delim, format_dwarf_value('u', len, 0));
  if (p > end) return;
  uint64_t n = uint64_t(end - p) < len ? uint64_t(end - p) : len;
  for (uint64_t i = 0; i < n; ++i) printf("%lx ", (unsigned long)p[i]);
}

// Prints the operations of one expression, separated by "; ", and returns 1 if it uses
// DW_OP_fbreg, directly or inside a nested entry value, so that the caller can remark on a missing
// frame base. A version of -1 marks an expression from frame info, which has no unit to give the
// width of a reference. cu_offset is added to operands that are relative to the unit, so the
// printed numbers are section offsets.
int decode_location_expression(const unsigned char* p, unsigned asize, unsigned osize, int version,
                               uint64_t length, uint64_t cu_offset, debug_section_entry* section) {
  const unsigned char* end = p + length;
  int frame_base = 0;
  // Operations without operands from 0x12 to 0x22, indexed by op - 0x12. The slot for 0x15 is null
  // because DW_OP_pick takes an operand and is handled in the switch; the range test below has to
  // keep excluding it. For example, 0x1c is index 10, DW_OP_minus.
  static const char* const simple[] = {
      "DW_OP_dup", "DW_OP_drop", "DW_OP_over", nullptr, "DW_OP_swap", "DW_OP_rot",
      "DW_OP_xderef", "DW_OP_abs", "DW_OP_and", "DW_OP_div", "DW_OP_minus", "DW_OP_mod",
      "DW_OP_mul", "DW_OP_neg", "DW_OP_not", "DW_OP_or", "DW_OP_plus"};
  while (p < end) {
    unsigned op = *p++;
    bool stop = false;
    // The number is part of the opcode for the three ranges tested here and below, 32 opcodes
    // each. For example, 0x53 is register 3, and 0x73 is register 3 plus a signed offset that
    // follows in the data.
    if (op >= 0x30 && op <= 0x4f) printf("DW_OP_lit%d", op - 0x30);
    else if (op >= 0x50 && op <= 0x6f) printf("DW_OP_reg%d (%s)", op - 0x50, reg_text(op - 0x50));
    else if (op >= 0x70 && op <= 0x8f) {
      int64_t off = read_sleb(&p, end);
      printf("DW_OP_breg%d (%s): %s", op - 0x70, reg_text(op - 0x70), format_dwarf_value('d', uint64_t(off), 0));
    } else if (op >= 0x12 && op <= 0x22 && op != 0x15) {
      printf("%s", simple[op - 0x12]);
    } else {
      switch (op) {
        case 0x03:
          // Fixed-size operands are read with end as the limit, but p moves on by the full width
          // even if fewer bytes were left. The loop test p < end then ends the decoding.
          printf("DW_OP_addr: %s", format_dwarf_value('x', get_bounded_value(p, asize, end), 0));
          p += asize;
          break;
        case 0x06: printf("DW_OP_deref"); break;
        case 0x08: printf("DW_OP_const1u: %lu", (unsigned long)get_bounded_value(p, 1, end)); p += 1; break;
        case 0x09: printf("DW_OP_const1s: %ld", long(get_bounded_signed_value(p, 1, end))); p += 1; break;
        case 0x0a: printf("DW_OP_const2u: %lu", (unsigned long)get_bounded_value(p, 2, end)); p += 2; break;
        case 0x0b: printf("DW_OP_const2s: %ld", long(get_bounded_signed_value(p, 2, end))); p += 2; break;
        case 0x0c: printf("DW_OP_const4u: %lu", (unsigned long)get_bounded_value(p, 4, end)); p += 4; break;
        case 0x0d: printf("DW_OP_const4s: %ld", long(get_bounded_signed_value(p, 4, end))); p += 4; break;
        case 0x0e:
          // The eight bytes are printed as two separate 4-byte numbers in the order they are
          // stored, not as one 64-bit value. On little-endian data the low half thus comes first:
          // the constant 1 prints as "1 0".
          printf("DW_OP_const8u: %lu ", (unsigned long)get_bounded_value(p, 4, end));
          printf("%lu", (unsigned long)get_bounded_value(p + 4, 4, end));
          p += 8;
          break;
        case 0x0f:
          printf("DW_OP_const8s: %ld ", long(get_bounded_signed_value(p, 4, end)));
          printf("%ld", long(get_bounded_signed_value(p + 4, 4, end)));
          p += 8;
          break;
        case 0x10: printf("DW_OP_constu: %s", format_dwarf_value('u', read_uleb(&p, end), 0)); break;
        case 0x11: printf("DW_OP_consts: %s", format_dwarf_value('d', uint64_t(read_sleb(&p, end)), 0)); break;
        case 0x15: printf("DW_OP_pick: %ld", long(get_bounded_value(p, 1, end))); p += 1; break;
        case 0x23: printf("DW_OP_plus_uconst: %s", format_dwarf_value('u', read_uleb(&p, end), 0)); break;
        case 0x24: printf("DW_OP_shl"); break;
        case 0x25: printf("DW_OP_shr"); break;
        case 0x26: printf("DW_OP_shra"); break;
        case 0x27: printf("DW_OP_xor"); break;
        case 0x28: printf("DW_OP_bra: %ld", long(get_bounded_signed_value(p, 2, end))); p += 2; break;
        case 0x29: printf("DW_OP_eq"); break;
        case 0x2a: printf("DW_OP_ge"); break;
        case 0x2b: printf("DW_OP_gt"); break;
        case 0x2c: printf("DW_OP_le"); break;
        case 0x2d: printf("DW_OP_lt"); break;
        case 0x2e: printf("DW_OP_ne"); break;
        case 0x2f: printf("DW_OP_skip: %ld", long(get_bounded_signed_value(p, 2, end))); p += 2; break;
        case 0x90: {
          uint64_t r = read_uleb(&p, end);
          printf("DW_OP_regx: %s (%s)", format_dwarf_value('u', r, 0), reg_text(unsigned(r)));
          break;
        }
        case 0x91:
          printf("DW_OP_fbreg: %s", format_dwarf_value('d', uint64_t(read_sleb(&p, end)), 0));
          // The operand is an offset from the function's frame base, so it means something only if
          // DW_AT_frame_base is known. The flag goes back to show_attribute_value, which prints
          // the remark.
          frame_base = 1;
          break;
        case 0x92: {
          uint64_t r = read_uleb(&p, end);
          int64_t off = read_sleb(&p, end);
          printf("DW_OP_bregx: %s (%s) %s", format_dwarf_value('u', r, 0), reg_text(unsigned(r)),
                 format_dwarf_value('d', uint64_t(off), 0));
          break;
        }
        case 0x93: printf("DW_OP_piece: %s", format_dwarf_value('u', read_uleb(&p, end), 0)); break;
        case 0x94: printf("DW_OP_deref_size: %ld", long(get_bounded_value(p, 1, end))); p += 1; break;
        case 0x95: printf("DW_OP_xderef_size: %ld", long(get_bounded_value(p, 1, end))); p += 1; break;
        case 0x96: printf("DW_OP_nop"); break;
        case 0x97: printf("DW_OP_push_object_address"); break;
        case 0x98:
          printf("DW_OP_call2: <0x%s>", format_dwarf_value('x', uint64_t(get_bounded_signed_value(p, 2, end)) + cu_offset, 0));
          p += 2;
          break;
        case 0x99:
          printf("DW_OP_call4: <0x%s>", format_dwarf_value('x', uint64_t(get_bounded_signed_value(p, 4, end)) + cu_offset, 0));
          p += 4;
          break;
        case 0x9a:
          if (version == -1) {
            printf(_("(DW_OP_call_ref in frame info)"));
            return frame_base;
          } else {
            // The reference is as wide as an address in DWARF 2 and as wide as a section offset
            // from version 3 on. With 8-byte addresses in a 32-bit DWARF unit that makes 8 bytes
            // in version 2 and 4 bytes later, and the wrong choice would misread everything after
            // it.
            unsigned w = version == 2 ? asize : osize;
            printf("DW_OP_call_ref: <0x%s>", format_dwarf_value('x', get_bounded_value(p, w, end), 0));
            p += w;
          }
          break;
        case 0x9b: printf("DW_OP_form_tls_address"); break;
        case 0x9c: printf("DW_OP_call_frame_cfa"); break;
        case 0x9d: {
          uint64_t size = read_uleb(&p, end), off = read_uleb(&p, end);
          printf("DW_OP_bit_piece: ");
          printf(_("size: %s "), format_dwarf_value('u', size, 0));
          printf(_("offset: %s "), format_dwarf_value('u', off, 0));
          break;
        }
        case 0x9e: {
          uint64_t len = read_uleb(&p, end);
          printf("DW_OP_implicit_value");
          show_block_bytes_inline(p, len, end, ' ');
          // Skips the block, stopping at end when the declared length is larger than what is left.
          // Comparing lengths rather than pointers avoids computing p + len for a huge len.
          p = uint64_t(end - p) < len ? end : p + len;
          break;
        }
        case 0x9f: printf("DW_OP_stack_value"); break;
        case 0xa0:
        case 0xf2: {
          const char* name = op == 0xa0 ? "DW_OP_implicit_pointer" : "DW_OP_ZOV_implicit_pointer";
          // Decoding stops here for frame info, as it does for DW_OP_call_ref, because the width
          // of the reference cannot be worked out and the following bytes could not be told apart.
          // The frame-base result found so far is still returned.
          if (version == -1) {
            printf(_("(%s in frame info)"), name);
            return frame_base;
          }
          unsigned w = version == 2 ? asize : osize;
          uint64_t ref = get_bounded_value(p, w, end);
          p += w;
          int64_t off = read_sleb(&p, end);
          printf("%s: <0x%s> %s", name, format_dwarf_value('x', ref, 0), format_dwarf_value('d', uint64_t(off), 0));
          break;
        }
        case 0xa3:
        case 0xf3: {
          uint64_t len = read_uleb(&p, end);
          // The operand is itself an expression of len bytes. The length is cut to the remaining
          // data before the nested call, since that call takes p + length as its end without a
          // check of its own.
          if (len > uint64_t(end - p)) len = uint64_t(end - p);
          printf("%s: (", op == 0xa3 ? "DW_OP_entry_value" : "DW_OP_ZOV_entry_value");
          // The nested call works on its own copy of p, so the skip over the operand is done after
          // it. Its frame-base result is merged into that of the outer expression.
          if (decode_location_expression(p, asize, osize, version, len, cu_offset, section)) frame_base = 1;
          printf(")");
          p += len;
          break;
        }
        case 0xa4:
        case 0xf4: {
          uint64_t type = read_uleb(&p, end);
          uint64_t size = get_bounded_value(p, 1, end);
          p += 1;
          printf("%s: <0x%s> ", op == 0xa4 ? "DW_OP_const_type" : "DW_OP_ZOV_const_type",
                 format_dwarf_value('x', type + cu_offset, 0));
          show_block_bytes_inline(p, size, end, ' ');
          p = uint64_t(end - p) < size ? end : p + size;
          break;
        }
        case 0xa5:
        case 0xf5: {
          uint64_t r = read_uleb(&p, end), type = read_uleb(&p, end);
          printf("%s: %s (%s)", op == 0xa5 ? "DW_OP_regval_type" : "DW_OP_ZOV_regval_type",
                 format_dwarf_value('u', r, 0), reg_text(unsigned(r)));
          printf(" <0x%s>", format_dwarf_value('x', type + cu_offset, 0));
          break;
        }
        // DWARF 5 indexes into .debug_addr, printed like their vendor forerunners.
        case 0xa1: printf("DW_OP_addrx <0x%s>", format_dwarf_value('x', read_uleb(&p, end), 0)); break;
        case 0xa2: printf("DW_OP_constx <0x%s>", format_dwarf_value('x', read_uleb(&p, end), 0)); break;
        case 0xa7: {
          uint64_t size = get_bounded_value(p, 1, end);
          p += 1;
          uint64_t type = read_uleb(&p, end);
          printf("DW_OP_xderef_type: %ld", long(size));
          printf(" <0x%s>", format_dwarf_value('x', type + cu_offset, 0));
          break;
        }
        case 0xa6:
        case 0xf6: {
          uint64_t size = get_bounded_value(p, 1, end);
          p += 1;
          uint64_t type = read_uleb(&p, end);
          printf("%s: %ld", op == 0xa6 ? "DW_OP_deref_type" : "DW_OP_ZOV_deref_type", long(size));
          printf(" <0x%s>", format_dwarf_value('x', type + cu_offset, 0));
          break;
        }
        case 0xa8: case 0xf7: case 0xa9: case 0xf9: {
          uint64_t type = read_uleb(&p, end);
          const char* name = op == 0xa8 ? "DW_OP_convert" : op == 0xf7 ? "DW_OP_ZOV_convert"
                             : op == 0xa9 ? "DW_OP_reinterpret" : "DW_OP_ZOV_reinterpret";
          // A type of 0 is not a reference but stands for the generic type, so it is printed as 0
          // without cu_offset. With a unit at 0x100, operand 0x2d prints as 0x12d and operand 0
          // stays 0.
          printf("%s <0x%s>", name, format_dwarf_value('x', type ? type + cu_offset : 0, 0));
          break;
        }
        case 0xe0: printf(_("DW_OP_ZOV_push_tls_address or DW_OP_HP_unknown")); break;
        case 0xe1: printf("DW_OP_HP_is_value"); break;
        case 0xe2: printf("DW_OP_HP_fltconst4"); break;
        case 0xe3: printf("DW_OP_HP_fltconst8"); break;
        case 0xe4: printf("DW_OP_HP_mod_range"); break;
        case 0xe5: printf("DW_OP_HP_unmod_range"); break;
        case 0xe6: printf("DW_OP_HP_tls"); break;
        case 0xf0: printf("DW_OP_ZOV_uninit"); break;
        case 0xf8: printf("DW_OP_PGI_omp_thread_num"); break;
        case 0xfa:
          printf("DW_OP_ZOV_parameter_ref: <0x%s>", format_dwarf_value('x', get_bounded_value(p, 4, end) + cu_offset, 0));
          p += 4;
          break;
        case 0xfb: printf("DW_OP_ZOV_addr_index <0x%s>", format_dwarf_value('x', read_uleb(&p, end), 0)); break;
        case 0xfc: printf("DW_OP_ZOV_const_index <0x%s>", format_dwarf_value('x', read_uleb(&p, end), 0)); break;
        default:
          if ((op >= 0xe7 && op <= 0xef) || op >= 0xfd) printf(_("(User defined location op 0x%x)"), op);
          else printf(_("(Unknown location op 0x%x)"), op);
          // The operand size of an unknown operation is unknown as well, so the rest of the
          // expression cannot be decoded and the loop is left. The caller is unaffected, because
          // it moves past the block by its length.
          stop = true;
      }
    }
    if (stop) break;
    if (p < end) printf("; ");
  }
  (void)section;
  return frame_base;
}

// ---------------------------------------------------------------- attributes

static bool need_base_address, have_frame_base;

// Returns null for a code that is not listed. The caller then tells the implementation-defined
// range, 0x8000 to 0xffff, from codes that are simply unknown, so a new code needs only a case
// here.
static const char* lang_text(uint64_t v) {
  switch (v) {
    case 0x01: return "(ANSI C)";
    case 0x02: return "(non-ANSI C)";
    case 0x03: return "(Ada)";
    case 0x04: return "(C++)";
    case 0x05: return "(Cobol 74)";
    case 0x06: return "(Cobol 85)";
    case 0x07: return "(FORTRAN 77)";
    case 0x08: return "(Fortran 90)";
    case 0x09: return "(ANSI Pascal)";
    case 0x0a: return "(Modula 2)";
    case 0x0b: return "(Java)";
    case 0x0c: return "(ANSI C99)";
    case 0x0d: return "(ADA 95)";
    case 0x0e: return "(Fortran 95)";
    case 0x0f: return "(PLI)";
    case 0x10: return "(Objective C)";
    case 0x11: return "(Objective C++)";
    case 0x12: return "(Unified Parallel C)";
    case 0x13: return "(D)";
    case 0x14: return "(Python)";
    case 0x16: return "(Go)";
    case 0x1a: return "(C++11)";
    case 0x1d: return "(C11)";
    case 0x21: return "(C++14)";
    case 0x22: return "(Fortran 03)";
    case 0x23: return "(Fortran 08)";
    case 0x8001: return "(MIPS assembler)";
    case 0x8765: return "(Unified Parallel C)";
  }
  return nullptr;
}

// Indexed directly by the attribute's value, 0 to 0x10. The range test in show_attribute_value has
// to match the length of the table.
static const char* const encodings[] = {
    "(void)", "(machine address)", "(boolean)", "(complex float)", "(float)", "(signed)",
    "(signed char)", "(unsigned)", "(unsigned char)", "(imaginary float)", "(packed_decimal)",
    "(numeric_string)", "(edited)", "(signed_fixed)", "(unsigned_fixed)", "(decimal float)",
    "(unicode string)"};
// Covers the values 0x80 to 0x86, indexed by value - 0x80. The rest of the range up to 0xff is
// reported as user defined.
static const char* const hp_encodings[] = {
    "(HP_float80)", "(HP_complex_float80)", "(HP_float128)", "(HP_complex_float128)",
    "(HP_floathpintel)", "(HP_imaginary_float80)", "(HP_imaginary_float128)"};

// Attributes that can hold either an expression or the offset of a location list. The answer
// decides whether an offset is recorded in loc_offsets or marked "(location list)", and whether a
// block is decoded as an expression.
static bool is_location_attribute(uint64_t a) {
  switch (a) {
    case DW_AT_location: case DW_AT_string_length: case DW_AT_return_addr:
    case DW_AT_data_member_location: case DW_AT_frame_base: case DW_AT_segment:
    case DW_AT_static_link: case DW_AT_use_location: case DW_AT_vtable_elem_location:
    case DW_AT_call_value: case DW_AT_call_target: case DW_AT_call_target_clobbered:
    case DW_AT_call_data_value: case DW_AT_ZOV_call_site_value: case DW_AT_ZOV_call_site_data_value:
    case DW_AT_ZOV_call_site_target: case DW_AT_ZOV_call_site_target_clobbered:
      return true;
  }
  return false;
}

// The value of the last attribute read, for callers that need it.
static uint64_t last_value;

static const char* indexed_string(debug_section_entry* section, uint64_t index, unsigned osize,
                                  uint64_t base) {
  // The section that holds the attribute decides which pair of string sections is used: a name
  // containing ".dwo" selects the split ones. A null section, as passed by indexed_string_text,
  // selects the ordinary pair.
  bool dwo = section && section->name && strstr(section->name, ".dwo") != nullptr;
  debug_section_entry& offs = debug_section_table[dwo ? str_offsets_dwo : str_offsets];
  debug_section_entry& strs = debug_section_table[dwo ? str_dwo : str];
  if (!offs.start) return dwo ? _("<no .debug_str_offsets.dwo section>") : _("<no .debug_str_offsets section>");
  // Two steps lead to the string: the index picks an entry of osize bytes in the offsets table,
  // and that entry gives the place in the string section. With osize 4, base 8 and index 3 the
  // entry lies at offset 20.
  uint64_t off = index * osize + base;
  if (off >= offs.size) {
    warn(_("DW_FORM_ZOV_str_index offset too big: %s\n"), format_dwarf_value('x', off, 0));
    return _("<index offset is too big>");
  }
  if (!strs.start) return dwo ? _("<no .debug_str.dwo section>") : _("<no .debug_str section>");
  uint64_t so = get_bounded_value(offs.start + off, osize, offs.start + offs.size) - strs.address;
  if (so >= strs.size) {
    warn(_("DW_FORM_ZOV_str_index indirect offset too big: %s\n"), format_dwarf_value('x', so, 0));
    return _("<indirect index offset is too big>");
  }
  const char* s = reinterpret_cast<const char*>(strs.start + so);
  // The result is printed with %s, so there has to be a NUL inside the section. Without this test
  // the print would run past the section's data. The messages returned on failure are printed in
  // the string's place.
  if (!memchr(s, 0, strs.size - so)) return _("<no NUL byte at end of section>");
  return s;
}

uint64_t current_loclists_base, current_rnglists_base;

static uint64_t split_string_base(const debug_section_entry* section, const Package_unit_set* set,
                                  unsigned version) {
  // Only split sections have an implied base. For others the result is 0, and a DWARF 5 unit
  // replaces that with its DW_AT_str_offsets_base, if it has one.
  if (!section->name || !strstr(section->name, ".dwo")) return 0;
  uint64_t base = set ? set->offset[6] : 0;
  const debug_section_entry& offs = debug_section_table[str_offsets_dwo];
  if (version < 5 || !offs.start || base + 4 > offs.size) return base;
  // From version 5 on a contribution starts with a header: length, version and padding. A first
  // word of 0xffffffff marks the 64-bit format, whose length field takes 12 bytes instead of 4, so
  // the entries start 16 bytes in rather than 8. A contribution at 0x40 in the 32-bit format thus
  // gives base 0x48.
  bool wide = get_bounded_value(offs.start + base, 4, offs.start + offs.size) == 0xffffffff;
  return base + (wide ? 16 : 8);
}

// Looks up an address by index and reports failure through the result, without a message; *value
// is left untouched in that case. The last condition catches a sum that wraps around.
// indexed_address does the same lookup for printing, with a text as its result.
bool indexed_address_value(uint64_t index, unsigned asize, uint64_t base, uint64_t* value) {
  debug_section_entry& a = debug_section_table[addr];
  uint64_t off = index * asize + base;
  if (!a.start || off + asize > a.size || off + asize < off) return false;
  *value = get_bounded_value(a.start + off, asize, a.start + a.size);
  return true;
}

const char* indexed_string_text(uint64_t index, unsigned osize, uint64_t base) {
  return indexed_string(nullptr, index, osize, base);
}

static const char* indexed_address(uint64_t index, unsigned asize, uint64_t base) {
  // Gives text for printing in every case: the address, or a note that stands in its place when
  // the section is absent or the entry would not fit. The whole entry of asize bytes has to lie
  // inside the section.
  debug_section_entry& a = debug_section_table[addr];
  if (!a.start) return _("<no .debug_addr section>");
  uint64_t off = index * asize + base;
  if (off + asize > a.size) {
    warn(_("Offset into section %s too big: %s\n"), a.name, format_dwarf_value('x', off, 0));
    return _("<offset too big>");
  }
  return format_dwarf_value('x', get_bounded_value(a.start + off, asize, a.start + a.size), 0);
}

static const char* line_string(uint64_t offset) {
  debug_section_entry& s = debug_section_table[line_str];
  if (!s.start) return _("<no .debug_line_str section>");
  if (offset >= s.size) {
    warn(_("DW_FORM_line_strp offset too big: %s\n"), format_dwarf_value('x', offset, 0));
    return _("<offset is too big>");
  }
  const char* p = reinterpret_cast<const char*>(s.start + offset);
  // The offset has been checked, but the string also has to end inside the section, because the
  // caller prints it with %s.
  if (!memchr(p, 0, s.size - offset)) return _("<no NUL byte at end of .debug_line_str section>");
  return p;
}

// Works like line_string, but on .debug_str, with the same three failures: no section, an offset
// past its end, and a string without a NUL.
static const char* debug_string(uint64_t offset) {
  debug_section_entry& s = debug_section_table[str];
  if (!s.start) return _("<no .debug_str section>");
  if (offset >= s.size) {
    warn(_("DW_FORM_strp offset too big: %s\n"), format_dwarf_value('x', offset, 0));
    return _("<offset is too big>");
  }
  const char* p = reinterpret_cast<const char*>(s.start + offset);
  if (!memchr(p, 0, s.size - offset)) return _("<no NUL byte at end of .debug_str section>");
  return p;
}

const unsigned char* show_attribute_value(uint64_t attribute, uint64_t form, int64_t implicit_const,
                                          const unsigned char* p, const unsigned char* end,
                                          uint64_t cu_offset, unsigned asize, unsigned osize,
                                          int version, Debug_unit_info* unit, int do_not_print,
                                          debug_section_entry* section, char delim,
                                          uint64_t str_offsets_base, uint64_t addr_base) {
  // Each form consumes its bytes even when nothing is printed, since the returned pointer is where
  // the next attribute starts. DW_FORM_flag_present takes no bytes and so may stand at the very
  // end. The branches below may step p past end on short data; this test catches that at the next
  // attribute, before anything is read.
  if (p > end || (p == end && form != DW_FORM_flag_present)) {
    warn(_("Corrupt attribute\n"));
    return p;
  }
  uint64_t value = 0;
  const unsigned char* block = nullptr;
  uint64_t block_len = 0;
  bool print = !do_not_print;
  char pair[64];
  // Reads a fixed-width value and steps over it. p moves by the full width even if the read was
  // cut short by end.
  auto fixed = [&](unsigned w) {
    value = get_bounded_value(p, w, end);
    p += w;
  };
  // Limits the block to the data left, so that both the skip and the later decoding by
  // decode_location_expression stay within end. value becomes the length of the block, not its
  // content; the content is reached through block further down.
  auto read_block = [&](uint64_t len) {
    block_len = len;
    if (p >= end) {
      warn(_("Block ends prematurely\n"));
      block = end;
      block_len = 0;
      p = end;
    } else {
      if (len > uint64_t(end - p)) {
        warn(_("Corrupt attribute block length: %lx\n"), (unsigned long)len);
        block_len = uint64_t(end - p);
      }
      block = p;
      if (print) show_block_bytes_inline(p, block_len, end, delim);
      p += block_len;
    }
    value = block_len;
  };
  switch (form) {
    case DW_FORM_addr:
      fixed(asize);
      if (print) printf("%c0x%s", delim, format_dwarf_value('x', value, 0));
      break;
    case DW_FORM_block2: { uint64_t l = get_bounded_value(p, 2, end); p += 2; read_block(l); break; }
    case DW_FORM_block4: { uint64_t l = get_bounded_value(p, 4, end); p += 4; read_block(l); break; }
    case DW_FORM_block: { uint64_t l = read_uleb(&p, end); read_block(l); break; }
    case DW_FORM_block1: { uint64_t l = get_bounded_value(p, 1, end); p += 1; read_block(l); break; }
    case DW_FORM_exprloc: { uint64_t l = read_uleb(&p, end); read_block(l); break; }
    case DW_FORM_data2: fixed(2); if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    case DW_FORM_data1: case DW_FORM_flag: fixed(1); if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    case DW_FORM_data4: fixed(4); if (print) printf("%c0x%s", delim, format_dwarf_value('x', value, 0)); break;
    case DW_FORM_data8: {
      // tool.byte_reader is given no end, so the eight bytes are checked for here. A value cut off
      // by the end counts as 0, and stepping p by 8 anyway makes the next attribute fail the check
      // at the top.
      value = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
      p += 8;
      if (print) printf("%c0x%s", delim, format_hex_pair(value >> 32, value & 0xffffffff, pair));
      break;
    }
    case DW_FORM_string: {
      // The search for the NUL is limited to the remaining data, and %.*s prints just the bytes
      // found, so an unterminated string is harmless to the print. The extra 1 below skips the
      // NUL.
      size_t n = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
      if (print) printf("%c%.*s", delim, int(n), p);
      p += n + 1;
      break;
    }
    case DW_FORM_sdata: value = uint64_t(read_sleb(&p, end)); if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    case DW_FORM_udata: value = read_uleb(&p, end); if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    case DW_FORM_strp:
      fixed(osize);
      if (print) printf(_("%c(indirect string, offset: 0x%s): %s"), delim, format_dwarf_value('x', value, 0), debug_string(value));
      break;
    case DW_FORM_line_strp:
      fixed(osize);
      if (print) printf(_("%c(indirect line string, offset: 0x%s): %s"), delim, format_dwarf_value('x', value, 0), line_string(value));
      break;
    case DW_FORM_ref_addr:  // an address in version 2, an offset after it
      fixed(version == 2 ? asize : osize);
      if (print) printf("%c<0x%s>", delim, format_dwarf_value('x', value, 0));
      break;
    case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: {
      // The three forms have consecutive codes from 0x11, which index the widths.
      static const unsigned w[] = {1, 2, 4};
      fixed(w[form - 0x11]);
      // These references are relative to the unit. cu_offset is added for the print only, while
      // value stays as read: 0x2d in a unit at 0x100 prints as <0x12d>. DW_AT_import below
      // therefore has to add cu_offset itself.
      if (print) printf("%c<0x%s>", delim, format_dwarf_value('x', value + cu_offset, 0));
      break;
    }
    case DW_FORM_ref8:
      value = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
      p += 8;
      if (print) {
        uint64_t v = value + cu_offset;
        printf("%c0x%s", delim, format_hex_pair(v >> 32, v & 0xffffffff, pair));
      }
      break;
    case DW_FORM_ref_udata: value = read_uleb(&p, end); if (print) printf("%c<0x%s>", delim, format_dwarf_value('x', value + cu_offset, 0)); break;
    case DW_FORM_indirect: {
      // The real form stands in the data, ahead of the value. An implicit constant also has its
      // value there in this case, because the abbreviation holds none for it.
      uint64_t f = read_uleb(&p, end);
      int64_t ic = implicit_const;
      if (f == DW_FORM_implicit_const) ic = read_sleb(&p, end);
      if (print) printf("%c%s", delim, form_name_text(f));
      // Refusing a second level of indirection keeps the recursion below to one step; a run of
      // such forms in the data could otherwise nest as deep as the data is long.
      if (f == DW_FORM_indirect) {
        warn(_("Unrecognized form: %lu\n"), (unsigned long)f);
        return p;
      }
      return show_attribute_value(attribute, f, ic, p, end, cu_offset, asize, osize, version, unit,
                                  do_not_print, section, delim, str_offsets_base, addr_base);
    }
    case DW_FORM_sec_offset: fixed(osize); if (print) printf("%c0x%s", delim, format_dwarf_value('x', value, 0)); break;
    case DW_FORM_flag_present: value = 1; if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    case DW_FORM_data16: {
      uint64_t a = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
      uint64_t b = end - p >= 16 ? tool.byte_reader(p + 8, 8) : 0;
      // The target's byte order is found by reading the bytes 1, 0 as a 2-byte number, which gives
      // 1 on little-endian data. It is needed because the 16 bytes are read as two halves, and the
      // half at the higher address is the upper one only in that order. value stays 0 for this
      // form.
      bool little = tool.byte_reader(reinterpret_cast<const unsigned char*>("\1\0"), 2) == 1;
      uint64_t hi = little ? b : a, lo = little ? a : b;
      if (print)
        printf(" 0x%08llx%08llx%08llx%08llx", (unsigned long long)(hi >> 32), (unsigned long long)(hi & 0xffffffff),
               (unsigned long long)(lo >> 32), (unsigned long long)(lo & 0xffffffff));
      p += 16;
      break;
    }
    case DW_FORM_ref_sig8:
      value = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
      p += 8;
      if (print) printf("%csignature: 0x%s", delim, format_hex_pair(value >> 32, value & 0xffffffff, pair));
      break;
    case DW_FORM_implicit_const: value = uint64_t(implicit_const); if (print) printf("%c%s", delim, format_dwarf_value('d', value, 0)); break;
    // Indexed strings and addresses: DWARF 5 and its vendor forerunners.
    case DW_FORM_strx: case DW_FORM_strx1: case DW_FORM_strx2: case DW_FORM_strx3: case DW_FORM_strx4: case DW_FORM_ZOV_str_index: {
      // The plain forms carry a ULEB128 index and the numbered ones a fixed width, which follows
      // from the form's code: DW_FORM_strx3 is 0x27, and 0x27 - 0x24 gives 3 bytes.
      if (form == DW_FORM_strx || form == DW_FORM_ZOV_str_index) value = read_uleb(&p, end);
      else fixed(unsigned(form - 0x24));
      uint64_t base = str_offsets_base;
      if (print) printf(_("%c(indexed string: 0x%s): %s"), delim, format_dwarf_value('x', value, 0),
                        indexed_string(section, value, osize, base));
      break;
    }
    case DW_FORM_addrx: case DW_FORM_addrx1: case DW_FORM_addrx2: case DW_FORM_addrx3: case DW_FORM_addrx4: case DW_FORM_ZOV_addr_index: {
      if (form == DW_FORM_addrx || form == DW_FORM_ZOV_addr_index) value = read_uleb(&p, end);
      else fixed(unsigned(form - 0x28));
      // The vendor form is looked up from the start of .debug_addr, while the DWARF 5 forms count
      // from the unit's addr_base, which skips the header of its table.
      uint64_t base = form == DW_FORM_ZOV_addr_index ? 0 : addr_base;
      if (print) printf(_("%c(addr_index: 0x%s): %s"), delim, format_dwarf_value('x', value, 0),
                        indexed_address(value, asize, base));
      last_value = value;
      // value is an index here, not an address, so the base address of the unit has to be resolved
      // through .debug_addr before it is stored. If the lookup fails, base_address keeps its
      // earlier value. Returning right after this keeps the index away from the code below, which
      // would store it as if it were an address.
      if (unit && attribute == DW_AT_low_pc && need_base_address && debug_unit_count == 0) {
        uint64_t a;
        if (indexed_address_value(value, asize, base, &a)) unit->base_address = a;
      }
      return p;
    }
    case DW_FORM_loclistx: case DW_FORM_rnglistx:
      value = read_uleb(&p, end);
      if (print) printf(_("%c(index: 0x%s)"), delim, format_dwarf_value('x', value, 0));
      break;
    case DW_FORM_ref_sup4: fixed(4); if (print) printf("%c<sup 0x%s>", delim, format_dwarf_value('x', value, 0)); break;
    case DW_FORM_ref_sup8: fixed(8); if (print) printf("%c<sup 0x%s>", delim, format_dwarf_value('x', value, 0)); break;
    case DW_FORM_strp_sup:
      fixed(osize);
      if (print) printf(_("%c(supplementary indirect string, offset: 0x%s)"), delim, format_dwarf_value('x', value, 0));
      break;
    case DW_FORM_ZOV_ref_alt: fixed(osize); if (print) printf("%c<alt 0x%s>", delim, format_dwarf_value('x', value, 0)); break;
    case DW_FORM_ZOV_strp_alt: fixed(osize); if (print) printf(_("%c(alt indirect string, offset: 0x%s)"), delim, format_dwarf_value('x', value, 0)); break;
    default:
      warn(_("Unrecognized form: %lu\n"), (unsigned long)form);
      return p;
  }
  // Lets walk_debug_units read a unit's bases in its first look at the unit's first entry. For
  // references it is the number as read, for blocks the length, and for indexed forms the index.
  last_value = value;

  // Before version 4 there was no form of its own for section offsets, so data4 and data8 did that
  // job. From version 4 on those two are plain constants, and only DW_FORM_sec_offset is an
  // offset. Treating a version 4 data4 as an offset would record lists that do not exist.
  bool list_offset = (version < 4 && (form == DW_FORM_data4 || form == DW_FORM_data8)) || form == DW_FORM_sec_offset;
  // DWARF 5 lists by index: the unit's offset table gives the list's
  // offset relative to the table.
  if ((form == DW_FORM_loclistx || form == DW_FORM_rnglistx) && unit && debug_unit_count == 0 && (do_not_print || dump_loc || dump_ranges)) {
    debug_section_entry& lists = debug_section_table[form == DW_FORM_loclistx ? loclists : rnglists];
    uint64_t base = form == DW_FORM_loclistx ? current_loclists_base : current_rnglists_base;
    // The entry has to lie wholly inside the section, and the second condition catches
    // wrap-around. With base 12, osize 4 and index 2 the entry is at 20; if it holds 0x30, the
    // list is at 12 + 0x30 = 0x3c. If the test fails, list_offset stays false and the index is not
    // recorded as a list.
    if (lists.start && base + (value + 1) * osize <= lists.size && base + value * osize >= base) {
      value = base + get_bounded_value(lists.start + base + value * osize, osize, lists.start + lists.size);
      list_offset = true;
    }
  }
  // Records are filled only while debug_unit_count is still 0, that is, during the walk that
  // creates them. Later walks leave them alone, otherwise each list would be added a second time.
  if (unit && debug_unit_count == 0 && (do_not_print || dump_loc || dump_ranges)) {
    if (attribute == DW_AT_frame_base) have_frame_base = true;
    if (is_location_attribute(attribute) && list_offset) {
      // The two vectors are filled together and have to keep the same length: element i of one
      // tells whether a frame base had been seen when location list i was met.
      unit->loc_offsets.push_back(value);
      unit->have_frame_base.push_back(have_frame_base);
    } else if (attribute == DW_AT_low_pc && need_base_address) {
      // need_base_address holds only for the entry of a compile unit, so the low_pc of a function
      // or block inside it does not replace the unit's base.
      unit->base_address = value;
    } else if (attribute == DW_AT_ZOV_addr_base || attribute == DW_AT_addr_base) {
      unit->addr_base = value;
    } else if (attribute == DW_AT_loclists_base) {
      unit->loclists_base = value;
    } else if (attribute == DW_AT_str_offsets_base) {
      unit->str_offsets_base = value;
    } else if (attribute == DW_AT_rnglists_base) {
      unit->rnglists_base = value;
    } else if (attribute == DW_AT_ZOV_ranges_base) {
      unit->ranges_base = value;
    } else if (attribute == DW_AT_ranges && list_offset) {
      unit->range_lists.push_back(value);
    }
  }
  // Attribute 0 is what walk_debug_units passes when it wants the value alone. What follows only
  // adds an explanation after the value already printed.
  if (!print || attribute == 0) return p;
  switch (attribute) {
    case DW_AT_inline: {
      static const char* const t[] = {"(not inlined)", "(inlined)", "(declared as inline but ignored)",
                                      "(declared as inline and inlined)"};
      if (value < 4) printf("\t%s", t[value]);
      else printf(_("\t  (Unknown inline attribute value: %s)"), format_dwarf_value('x', value, 0));
      break;
    }
    case DW_AT_language:
      // The text lookup comes first, so that a known code inside the implementation-defined range
      // still shows its name.
      if (const char* l = lang_text(value)) printf("\t%s", l);
      else if (value >= 0x8000 && value <= 0xffff) printf(_("\t(implementation defined: %s)"), format_dwarf_value('x', value, 0));
      else printf(_("\t(Unknown: %s)"), format_dwarf_value('x', value, 0));
      break;
    case DW_AT_encoding:
      // The bounds follow from the two tables: 17 entries from 0 and 7 entries from 0x80. The
      // named values are tested before the wider user-defined range that contains them.
      if (value <= 0x10) printf("\t%s", encodings[value]);
      else if (value >= 0x80 && value <= 0x86) printf("\t%s", hp_encodings[value - 0x80]);
      else if (value >= 0x80 && value <= 0xff) printf(_("\t(user defined type)"));
      else printf(_("\t(unknown type)"));
      break;
    case DW_AT_accessibility: {
      static const char* const t[] = {nullptr, "(public)", "(protected)", "(private)"};
      printf("\t%s", value >= 1 && value <= 3 ? t[value] : _("(unknown accessibility)"));
      break;
    }
    case DW_AT_visibility: {
      static const char* const t[] = {nullptr, "(local)", "(exported)", "(qualified)"};
      printf("\t%s", value >= 1 && value <= 3 ? t[value] : _("(unknown visibility)"));
      break;
    }
    case DW_AT_virtuality: {
      static const char* const t[] = {"(none)", "(virtual)", "(pure_virtual)"};
      printf("\t%s", value <= 2 ? t[value] : _("(unknown virtuality)"));
      break;
    }
    case DW_AT_identifier_case: {
      static const char* const t[] = {"(case_sensitive)", "(up_case)", "(down_case)", "(case_insensitive)"};
      printf("\t%s", value <= 3 ? t[value] : _("(unknown case)"));
      break;
    }
    case DW_AT_calling_convention:
      // DWARF 5 adds the two argument-passing conventions.
      if (value >= 1 && value <= 5) {
        static const char* const t[] = {nullptr, "(normal)", "(program)", "(nocall)", "(pass by reference)",
                                        "(pass by value)"};
        printf("\t%s", t[value]);
      } else if (value >= 0x40 && value <= 0xff) printf(_("\t(user defined)"));
      else printf(_("\t(unknown convention)"));
      break;
    case DW_AT_ordering:
      printf("\t");
      if (value == 0) printf("(row major)");
      else if (value == 1) printf("(column major)");
      else if (value == ~uint64_t(0)) printf("(undefined)");
      break;
    case DW_AT_import: {
      // A type signature or a reference into another file is not an offset into this section, so
      // there is nothing here to look up.
      if (form == DW_FORM_ref_sig8 || form == DW_FORM_ZOV_ref_alt) break;
      uint64_t target = value;
      // References from DW_FORM_ref1 to DW_FORM_ref_udata count from the start of the unit and are
      // turned into section offsets. DW_FORM_ref_addr is one already.
      if (form >= DW_FORM_ref1 && form <= DW_FORM_ref_udata && form != DW_FORM_indirect) target += cu_offset;
      if (!section || target >= section->size) {
        warn(_("Offset %s used as value for DW_AT_import attribute of DIE at offset 0x%lx is too big.\n"),
             format_dwarf_value('x', target, 0), 0ul);
        break;
      }
      const unsigned char* q = section->start + target;
      uint64_t num = read_uleb(&q, section->start + section->size);
      printf(_("\t[Abbrev Number: %ld"), long(num));
      // abbrevs holds the table of the current unit. A DW_FORM_ref_addr reference may lead into
      // another unit, where the same number can mean a different tag, so the tag is shown only for
      // references within the unit.
      if (form != DW_FORM_ref_addr)
        for (const Abbrev_entry& e : abbrevs)
          if (e.number == num) {
            printf(" (%s)", tag_name_text(e.tag));
            break;
          }
      printf("]");
      break;
    }
    default:
      // Set before the block is decoded, and cleared by walk_debug_units at each subprogram or
      // entry point. The remark below thus appears when an expression uses DW_OP_fbreg and no
      // frame base has come up since then.
      if (attribute == DW_AT_frame_base) have_frame_base = true;
      if (is_location_attribute(attribute) || attribute == DW_AT_lower_bound || attribute == DW_AT_upper_bound ||
          (attribute >= 0x4e && attribute <= 0x51)) {
        if (is_location_attribute(attribute) && list_offset) printf(_(" (location list)"));
        // Constants and list offsets leave block null, so only the block forms are decoded as
        // expressions.
        if (block) {
          printf("\t(");
          int fb = decode_location_expression(block, asize, osize, version, block_len, cu_offset, section);
          printf(")");
          if (fb && !have_frame_base) printf(_(" [without DW_AT_frame_base]"));
        }
      }
  }
  return p;
}

// ---------------------------------------------------------------- unit walk

static unsigned bogus_eos_warnings;

// One walk serves two uses: with gather set it only fills debug_units and stays silent but for
// warnings and errors, otherwise it prints and may fill the records along the way. The result is 0
// when the walk has to be given up and 1 otherwise. abbrev_row is the table row of the
// abbreviation section that belongs to this one.
static int walk_debug_units(debug_section_entry* section, void* file, unsigned abbrev_row, bool gather,
                            bool is_types) {
  const unsigned char* start = section->start;
  const unsigned char* end = start + section->size;
  // Records are made once, by whichever walk first needs them, and not from .debug_types.
  // debug_unit_count becomes non-zero at the end of a successful walk and closes this path for
  // later ones.
  bool make_records = (gather || dump_loc || dump_ranges) && debug_unit_count == 0 && !is_types;
  if (make_records) {
    if (section->size == 0) {
      error(_("No comp units in %s section ?\n"), section->name);
      return 0;
    }
    // The units are counted first, by their length fields alone, so that debug_units gets its
    // final size before the walk. rec points into that vector and would dangle if it grew later.
    unsigned n = 0;
    for (const unsigned char* p = start; p < end;) {
      uint64_t len = get_bounded_value(p, 4, end);
      uint64_t step;
      if (len == 0xffffffff) {
        len = get_bounded_value(p + 4, 8, end);
        // The length does not include its own field, so the step to the next unit adds 4 bytes, or
        // 12 in the 64-bit format, where the marker 0xffffffff precedes an 8-byte length. A length
        // of 0x2f thus puts the next unit 0x33 bytes on.
        step = len + 12;
      } else if (len >= 0xfffffff0) {
        warn(_("Reserved length value (0x%s) found in section %s\n"), format_dwarf_value('x', len, 0), section->name);
        return 0;
      } else {
        step = len + 4;
      }
      if (len == 0 || int32_t(uint32_t(len)) < 0 || step < len || step > uint64_t(end - p)) {
        if (len == 0 || int32_t(uint32_t(len)) < 0 || step < len) {
          warn(_("Corrupt unit length (0x%s) found in section %s\n"), format_dwarf_value('x', len, 0), section->name);
          return 0;
        }
        // A unit that claims more bytes than are left is still counted, and being the last one it
        // ends the count. The walk below reports it when it gets there.
        ++n;
        break;
      }
      p += step;
      ++n;
    }
    debug_units.assign(n, Debug_unit_info{});
  }
  if (!gather) {
    if (!dwarf_start_die) printf(_("Contents of the %s section:\n\n"), section->name);
    // Strings and addresses are looked up only to show them, so these sections are loaded just for
    // a printing walk.
    for (unsigned r : {str, line_str, str_dwo, str_offsets, str_offsets_dwo, addr})
      tool.fetch_debug_section(r, file);
  }
  if (make_records)
    for (unsigned r : {loclists, rnglists, addr}) tool.fetch_debug_section(r, file);
  // Has to come before the walk, which searches package_cu_sets and package_tu_sets for each unit.
  load_package_indexes(file);
  tool.fetch_debug_section(abbrev_row, file);
  debug_section_entry& ab = debug_section_table[abbrev_row];
  if (!ab.start) {
    warn(_("Unable to locate %s section!\n"), ab.name ? ab.name : ab.uncompressed_name);
    return 0;
  }
  unsigned unit = 0;
  const unsigned char* p = start;
  bool stop = false;
  // unit is raised in the loop header so that it also counts units skipped with continue. That
  // keeps it in step with the counting pass, and each unit meets its own record.
  for (; p < end && !stop; ++unit) {
    const unsigned char* hdr = p;
    uint64_t cu_offset = uint64_t(hdr - start);
    uint64_t length = get_bounded_value(p, 4, end);
    // osize is the width of section offsets in this unit, and initial is the size of the length
    // field, which the length itself leaves out.
    unsigned osize = 4, initial = 4;
    p += 4;
    if (length == 0xffffffff) {
      length = get_bounded_value(p, 8, end);
      p += 8;
      osize = 8;
      initial = 12;
    }
    unsigned version = unsigned(get_bounded_value(p, 2, end));
    p += 2;
    unsigned unit_type = 1;
    uint64_t abbrev_offset;
    unsigned asize;
    uint64_t dwo_id = 0;
    bool has_dwo_id = false;
    // Version 5 put the unit type and the address size before the abbreviation offset; earlier
    // headers have the offset first, then the address size. The version has to be known before
    // anything after it can be read.
    if (version >= 5) {
      unit_type = unsigned(get_bounded_value(p, 1, end));
      asize = unsigned(get_bounded_value(p + 1, 1, end));
      abbrev_offset = get_bounded_value(p + 2, osize, end);
      p += 2 + osize;
      // Unit types 4 and 5 have an 8-byte id after the common header. It has to be skipped even if
      // it is not printed, because the first entry starts right behind it.
      if (unit_type == 4 || unit_type == 5) {
        dwo_id = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
        p += 8;
        has_dwo_id = true;
      }
    } else {
      abbrev_offset = get_bounded_value(p, osize, end);
      asize = unsigned(get_bounded_value(p + osize, 1, end));
      p += osize + 1;
      if (is_types) unit_type = 2;
    }
    bool type_unit = version >= 5 ? (unit_type == 2 || unit_type == 6) : is_types;
    // A bad address size would put every later address attribute out of step, so the offset size
    // is used in its place and the walk goes on.
    if (asize < 2 || asize > 8) {
      warn(_("Invalid pointer size (%d) in compunit header, using %d instead\n"), int(asize), int(osize));
      asize = osize;
    }
    uint64_t signature = 0, type_offset = 0;
    // Type units have two more header fields: an 8-byte signature and the offset of the type,
    // which is as wide as other offsets of the unit.
    if (type_unit) {
      signature = end - p >= 8 ? tool.byte_reader(p, 8) : 0;
      p += 8;
      type_offset = get_bounded_value(p, osize, end);
      p += osize;
    }
    Debug_unit_info* rec = nullptr;
    // A type unit gets no record of its own but still takes up a slot, which keeps its default
    // values.
    if (make_records && !type_unit && unit < debug_units.size()) {
      rec = &debug_units[unit];
      rec->pointer_size = asize;
      rec->offset_size = osize;
      rec->version = version;
      rec->cu_offset = cu_offset;
      rec->base_address = 0;
      // Starting values, which stay in place when the unit has no such attribute.
      // show_attribute_value overwrites them as it meets the attributes.
      rec->addr_base = rec->ranges_base = 0xffffffff;
      rec->loclists_base = rec->rnglists_base = rec->str_offsets_base = 0;
    }
    if (!gather && !dwarf_start_die) {
      char pair[64];
      printf(_("  Compilation Unit @ offset 0x%s:\n"), format_dwarf_value('x', cu_offset, 0));
      printf(_("   Length:        0x%s (%s)\n"), format_dwarf_value('x', length, 0), osize == 8 ? "64-bit" : "32-bit");
      printf(_("   Version:       %d\n"), int(version));
      printf(_("   Abbrev Offset: 0x%s\n"), format_dwarf_value('x', abbrev_offset, 0));
      printf(_("   Pointer Size:  %d\n"), int(asize));
      if (has_dwo_id) printf(_("   DWO ID:        0x%s\n"), format_dwarf_value('x', dwo_id, 0));
      if (type_unit) {
        printf(_("   Signature:     0x%s\n"), format_hex_pair(signature >> 32, signature & 0xffffffff, pair));
        printf(_("   Type Offset:   0x%s\n"), format_dwarf_value('x', type_offset, 0));
      }
    }
    // The header is printed before this check, so the output shows the unit that the warning is
    // about. Leaving the loop here does not raise unit, and the broken unit is left out of
    // debug_unit_count.
    if (cu_offset + length + initial > section->size) {
      warn(_("Debug info is corrupted, length of CU at %s extends beyond end of section (length = %s)\n"),
           format_dwarf_value('x', cu_offset, 0), format_dwarf_value('x', length, 0));
      break;
    }
    if (length + initial < length) {
      warn(_("Debug info is corrupted, length of CU at %s is negative (%s)\n"),
           format_dwarf_value('x', cu_offset, 0), format_dwarf_value('x', length, 0));
      break;
    }
    const unsigned char* unit_end = hdr + length + initial;
    const unsigned char* next = unit_end;
    if (version < 2 || version > 5) {
      warn(_("CU at offset %s contains corrupt or unsupported version number: %d.\n"),
           format_dwarf_value('x', cu_offset, 0), int(version));
      // The length has been checked by now, so one unit that cannot be decoded can be stepped over
      // and the next one still read.
      p = next;
      continue;
    }
    if (unit_type < 1 || unit_type > 6) {
      warn(_("CU at offset %s contains corrupt or unsupported unit type: %d.\n"),
           format_dwarf_value('x', cu_offset, 0), int(unit_type));
      p = next;
      continue;
    }
    // A unit of a package takes its abbreviations (and the rest) from its
    // own contributions.
    const Package_unit_set* set = nullptr;
    for (const Package_unit_set& s : type_unit ? package_tu_sets : package_cu_sets)
      if (s.offset[type_unit && version < 5 ? 2 : 1] == cu_offset) {
        // The set is found by where its contribution starts: that offset equals the unit's offset
        // in the section. Type units before version 5 are matched through a column of their own,
        // since they come from a separate section.
        set = &s;
        break;
      }
    // In a package the header's abbreviation offset counts from the unit's contribution and is
    // limited by that contribution's size. With a contribution at 0x200 and a header offset of
    // 0x10, the table is read at 0x210. Without a set the whole section takes the contribution's
    // place.
    uint64_t abbrev_base = set ? set->offset[3] : 0, abbrev_size = set ? set->size[3] : ab.size;
    if (set && !gather && !dwarf_start_die) {
      printf(_("   Section contributions:\n"));
      printf(_("    .debug_abbrev.dwo:       0x%s  0x%s\n"), format_dwarf_value('x', set->offset[3], 0), format_dwarf_value('x', set->size[3], 0));
      printf(_("    .debug_line.dwo:         0x%s  0x%s\n"), format_dwarf_value('x', set->offset[4], 0), format_dwarf_value('x', set->size[4], 0));
      printf(_("    .debug_loc.dwo:          0x%s  0x%s\n"), format_dwarf_value('x', set->offset[5], 0), format_dwarf_value('x', set->size[5], 0));
      printf(_("    .debug_str_offsets.dwo:  0x%s  0x%s\n"), format_dwarf_value('x', set->offset[6], 0), format_dwarf_value('x', set->size[6], 0));
    }
    // Cleared before the checks, so that a bad offset leaves the table empty instead of keeping
    // that of the previous unit. The first real entry then fails its lookup and ends the walk.
    abbrevs.clear();
    if (abbrev_offset >= abbrev_size) {
      warn(_("Debug info is corrupted, abbrev offset (%lx) is larger than abbrev section size (%lx)\n"),
           (unsigned long)abbrev_offset, (unsigned long)abbrev_size);
    } else if (abbrev_base + abbrev_size > ab.size) {
      warn(_("Debug info is corrupted, abbrev size (%lx) is larger than abbrev section size (%lx)\n"),
           (unsigned long)(abbrev_base + abbrev_size), (unsigned long)ab.size);
    } else {
      // The result is not looked at, because null may just mean that the table ends the section.
      // Entries that could not be read show up later as numbers that do not exist.
      parse_abbrev_table(ab.start + abbrev_base + abbrev_offset, ab.start + abbrev_base + abbrev_size);
    }
    // The string-offset and address bases of a DWARF 5 unit come from its
    // first entry; find them before anything of the unit is printed. A split
    // unit has no such entry: its strings start at its own contribution to
    // .debug_str_offsets.dwo (the package's index gives it), past the
    // contribution's header from version 5 on.
    uint64_t str_base = split_string_base(section, set, version), addr_base = 0;
    // These two are shared with show_attribute_value and are reset for each unit, or a unit
    // without the attributes would use the bases of the one before it.
    current_loclists_base = current_rnglists_base = 0;
    if (version >= 5 && p < unit_end) {
      // Reads ahead with a pointer of its own, so p still stands at the first entry when the real
      // walk begins.
      const unsigned char* q = p;
      uint64_t num = read_uleb(&q, unit_end);
      for (const Abbrev_entry& e : abbrevs) {
        if (e.number != num) continue;
        for (const Abbrev_attr& a : e.attrs) {
          if (a.attribute == 0) break;
          // Attribute 0, a null unit and do_not_print together mean that nothing is shown or
          // recorded; the call only moves q and leaves the number in last_value. Every attribute
          // has to go through it, because the place of the next one depends on the form of this
          // one.
          q = show_attribute_value(0, a.form, a.implicit_const, q, end, cu_offset, asize, osize,
                                   int(version), nullptr, 1, section, ' ', 0, 0);
          if (a.attribute == DW_AT_str_offsets_base) str_base = last_value;
          if (a.attribute == DW_AT_addr_base) addr_base = last_value;
          if (a.attribute == DW_AT_loclists_base) current_loclists_base = last_value;
          if (a.attribute == DW_AT_rnglists_base) current_rnglists_base = last_value;
        }
        break;
      }
    }
    // level is the current depth in the tree, last_level that of the previous entry looked at for
    // printing, and saved_level the depth of the entry at dwarf_start_die, or -1 until that has
    // been met.
    int level = 0, last_level = 0, saved_level = -1;
    while (p < unit_end) {
      uint64_t die_offset = uint64_t(p - start);
      uint64_t num = read_uleb(&p, unit_end);
      if (num == 0) {
        // Zeros after the last tree of the last unit may be padding. If nothing but zeros remains,
        // the walk ends here quietly; otherwise each of them would be reported as a bogus
        // end-of-siblings marker.
        if (level == 0 && unit_end == end) {
          const unsigned char* z = p;
          while (z < unit_end && *z == 0) ++z;
          if (z == unit_end) {
            stop = true;
            break;
          }
        }
        if (!gather && die_offset >= dwarf_start_die && (dwarf_depth_cutoff == -1 || level < dwarf_depth_cutoff))
          printf(_(" <%d><%lx>: Abbrev Number: 0\n"), level, (unsigned long)die_offset);
        --level;
        // A marker at level 0 closes a list that was not open. Decoding goes on, and the counter
        // is shared by all units and sections, so a badly damaged input gives three warnings in
        // total and then a final note.
        if (level < 0 && bogus_eos_warnings < 3) {
          warn(_("Bogus end-of-siblings marker detected at offset %lx in %s section\n"),
               (unsigned long)die_offset, section->name);
          if (++bogus_eos_warnings == 3) warn(_("Further warnings about bogus end-of-sibling markers suppressed\n"));
        }
        // With a start entry chosen, the output ends once the list of siblings that contains it
        // has been closed. For a start entry at level 2, the marker that brings the level down to
        // 1 is the last thing printed.
        if (dwarf_start_die && level < saved_level) return 1;
        continue;
      }
      bool printed = false;
      if (!gather) {
        if (die_offset >= dwarf_start_die) {
          if (die_offset == dwarf_start_die) saved_level = level;
          // A cutoff of -1 means no limit, and a cutoff of 2 shows levels 0 and 1. Entries below
          // it are still decoded, because that is the only way to find where the next one starts.
          printed = dwarf_depth_cutoff == -1 || level < dwarf_depth_cutoff;
          if (printed) printf(_(" <%d><%lx>: Abbrev Number: %lu"), level, (unsigned long)die_offset, (unsigned long)num);
          else if (dwarf_depth_cutoff == -1 || last_level < dwarf_depth_cutoff)
            printf(_(" <%d><%lx>: ...\n"), level, (unsigned long)die_offset);
          // Makes "..." appear once for a run of hidden entries. With a cutoff of 2, levels 1, 2,
          // 2, 3 print the dots at the first 2 only, because last_level is no longer below the
          // cutoff after it.
          last_level = level;
        }
      }
      const Abbrev_entry* e = nullptr;
      for (const Abbrev_entry& a : abbrevs)
        if (a.number == num) {
          e = &a;
          break;
        }
      if (!e) {
        if (printed) {
          putchar('\n');
          fflush(stdout);
        }
        warn(_("DIE at offset 0x%lx refers to abbreviation number %lu which does not exist\n"),
             (unsigned long)die_offset, (unsigned long)num);
        // Without its abbreviation the size of an entry is unknown, so nothing after it can be
        // located. Leaving this way keeps debug_unit_count at 0, and the records filled so far do
        // not count as loaded.
        return 0;
      }
      if (printed) printf(" (%s)\n", tag_name_text(e->tag));
      // Read by show_attribute_value to tell the unit's own low_pc from the others, so it has to
      // be set before the attributes of the entry are decoded.
      need_base_address = e->tag == DW_TAG_compile_unit;
      // Each function has its own frame base; that of the function before must not hide a missing
      // one here.
      if (e->tag == DW_TAG_subprogram || e->tag == DW_TAG_entry_point) have_frame_base = false;
      for (const Abbrev_attr& a : e->attrs) {
        if (a.attribute == 0) break;
        if (printed) {
          printf("    <%lx>", (unsigned long)(p - start));
          printf("   %-18s:", attribute_name_text(a.attribute));
        }
        // Called for hidden entries too, since it is what moves p over the attribute. The third
        // argument from the end is the separator printed before the value.
        p = show_attribute_value(a.attribute, a.form, a.implicit_const, p, end, cu_offset, asize, osize,
                                 int(version), rec, !printed, section, ' ', str_base, addr_base);
        if (printed) putchar('\n');
      }
      // The entries that follow are children of this one until a zero number closes their list and
      // lowers the level again.
      if (e->children) ++level;
    }
    // The next unit is found from the header's length, not from where decoding stopped, so an
    // error inside one unit does not shift those after it.
    p = next;
  }
  if (make_records) {
    // unit counts the units that were passed, which can be fewer than were allotted when the loop
    // was left early. Setting the count makes the records valid for other users and stops later
    // walks from filling them again.
    unsigned n = unit < debug_units.size() ? unit : unsigned(debug_units.size());
    debug_unit_count = n;
  }
  if (!gather) putchar('\n');
  return 1;
}

// Prints .debug_info and, if location lists or ranges are to be dumped as well, fills the unit
// records in the same walk, which saves load_debug_unit_info a second one.
int show_debug_info_section(debug_section_entry* row, void* file) {
  return walk_debug_units(row, file, row->abbrev_section, false, false);
}

// Differs in the last argument alone: each unit is read as a type unit when its version is below
// 5, and no records are made.
int show_debug_types_section(debug_section_entry* row, void* file) {
  return walk_debug_units(row, file, row->abbrev_section, false, true);
}

// Makes sure that the unit records exist and returns how many there are, or 0 if there are none to
// be had. Records already made by an earlier walk are used as they are.
unsigned load_debug_unit_info(void* file) {
  // 0xffffffff means that loading was tried and failed. It keeps the walk and its warnings from
  // being repeated on each call, and, not being 0, it also keeps later walks from making records.
  if (debug_unit_count == 0xffffffff) return 0;
  if (debug_unit_count) return debug_unit_count;
  if (tool.fetch_debug_section(info, file) && walk_debug_units(&debug_section_table[info], file, abbrev, true, false))
    return debug_unit_count;
  // The split section is tried only if the ordinary one is absent or its walk failed. The count is
  // still 0 then, so the second walk allots the records afresh.
  if (tool.fetch_debug_section(info_dwo, file) &&
      walk_debug_units(&debug_section_table[info_dwo], file, abbrev_dwo, true, false))
    return debug_unit_count;
  debug_unit_count = 0xffffffff;
  return 0;
}

}  // namespace dwarf_display
