// Location lists (.debug_loc, .debug_loclists, .debug_loc.dwo) and range
// lists (.debug_ranges, .debug_rnglists), found through the references the
// units make.
#include <algorithm>
#include <cstring>

#include "dwarf_internal.h"

namespace dwarf_display {

// Prints location lists and range lists at the offsets that load_debug_unit_info has gathered per
// unit. Both section functions first use the section name to pick a format, then collect the
// references, sort them and hand each to a list printer. A printer returns the position where it
// stopped, and the next reference is compared with that position to report holes and overlaps. The
// two version 5 printers share decode_list_entry. Each printer keeps the base address in a local
// variable that starts from the unit's base and changes at base address entries.
static void print_value(uint64_t v, unsigned width) { printf("%s ", format_dwarf_value('x', v, width)); }

// Only the text from the last dot on is compared, so ".debug_loc.dwo" matches while ".debug_loc"
// or a name without a dot does not.
static bool ends_with_dwo(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && strcmp(dot, ".dwo") == 0;
}

// A DWARF 5 list section header: returns the offset of the first list, or
// 0 with a warning when the header cannot be used.
static uint64_t read_list_header(debug_section_entry* row, bool ranges, unsigned* asize) {
  const unsigned char* p = row->start;
  const unsigned char* end = p + row->size;
  unsigned osize, initial;
  // The length field takes 4 bytes in 32-bit DWARF and 12 in 64-bit DWARF; osize is then 4 or 8
  // and sets the width of the offset table entries.
  read_initial_length(p, end, &osize, &initial);
  p += initial;
  // Version (2 bytes), address size (1), segment selector size (1) and offset count (4) make up
  // the 8 bytes added in the result.
  unsigned version = unsigned(get_bounded_value(p, 2, end));
  *asize = unsigned(get_bounded_value(p + 2, 1, end));
  unsigned seg = unsigned(get_bounded_value(p + 3, 1, end));
  // With a 4-byte length field, 4-byte offsets and 3 entries the first list starts at 4 + 8 + 3 *
  // 4 = 24. A usable header therefore never gives 0, which leaves 0 free to mean failure.
  uint64_t entries = get_bounded_value(p + 4, 4, end);
  if (version != 5) {
    if (ranges) warn(_("Only DWARF version 5 debug_rnglists info is currently supported.\n"));
    else warn(_("The %s section contains corrupt or unsupported version number: %d.\n"), row->name, int(version));
    return 0;
  }
  // The entry decoder reads no segment selectors, so lists that carry them cannot be followed.
  if (seg != 0) {
    warn(_("The %s section contains unsupported segment selector size: %d.\n"), row->name, int(seg));
    return 0;
  }
  // The offset table of the first unit follows the header.
  return initial + 8 + entries * osize;
}

// In a linked file each unit's lists follow a header of their own: where the
// last list of one unit ends and a version 5 header begins, the next unit's
// lists start past that header and its offset table, and the space between
// is no hole.
static const unsigned char* past_list_unit_header(const unsigned char* pos, const unsigned char* next,
                                                  const unsigned char* end) {
  // When the last list already reached or passed the next one there is no gap to look in, and the
  // caller reports any overlap from the unchanged position.
  if (pos >= next || next > end) return pos;
  unsigned osize, initial;
  read_initial_length(pos, end, &osize, &initial);
  // The gap must at least hold the length field and the 8 bytes after it; otherwise it stays a
  // hole.
  if (initial == 0 || uint64_t(next - pos) < initial + 8) return pos;
  const unsigned char* p = pos + initial;
  // Only bytes that read as version 5 with no segment selectors count as a header. Anything else
  // is left for the hole report.
  if (get_bounded_value(p, 2, end) != 5 || get_bounded_value(p + 3, 1, end) != 0) return pos;
  uint64_t entries = get_bounded_value(p + 4, 4, end);
  uint64_t header = initial + 8;
  // The table has to end at or before the next list. In a gap of 40 bytes with a 12-byte header
  // and 4-byte offsets, at most 28 / 4 = 7 entries are accepted, so the result never passes next.
  if (entries > (uint64_t(next - pos) - header) / osize) return pos;
  return pos + header + entries * osize;
}

// ---------------------------------------------------------------- locations

struct Loc_ref {
  uint64_t offset;
  // Index into debug_units, which supplies the pointer size, base address and version needed to
  // read the list.
  unsigned unit;
  // Taken from have_frame_base at the same index as the offset in loc_offsets; zero allows the
  // note about a missing DW_AT_frame_base.
  int frame_base;
};

// Returns the position len bytes on, however much the decoder made of those bytes, so the caller
// stays in step with the list.
static const unsigned char* print_expression(const unsigned char* p, uint64_t len, const unsigned char* end,
                                             const Debug_unit_info& u, int frame_base, debug_section_entry* row) {
  printf("(");
  // Cuts the length to what the section still holds, so neither the decoder nor the returned
  // position goes beyond end.
  if (len > uint64_t(end - p)) len = uint64_t(end - p);
  int fb = decode_location_expression(p, u.pointer_size, u.offset_size, int(u.version), len, u.cu_offset, row);
  printf(")");
  if (fb && !frame_base) printf(_(" [without DW_AT_frame_base]"));
  return p + len;
}

// Takes the values as stored, before a base is added; adding the same base to both would not
// change whether they are equal. It also ends the output line.
static void compare_and_end(uint64_t begin, uint64_t endv) {
  if (begin == endv) printf(_(" (start == end)"));
  else if (begin > endv) printf(_(" (start > end)"));
  putchar('\n');
}

// Reads the format used before DWARF 5: two addresses of the unit's pointer size, a 2-byte length
// and the expression. Returns the position after the terminator, or the place where reading had to
// stop.
static const unsigned char* show_loc_list(debug_section_entry* row, const unsigned char* p, uint64_t list_off,
                                          const Debug_unit_info& u, int frame_base) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  unsigned a = u.pointer_size;
  // The values must fit in 64 bits, and the shift in the next step relies on this range as well.
  if (a < 2 || a > 8) {
    warn(_("Invalid pointer size (%d) in debug info for entry %d\n"), int(a), 0);
    return p;
  }
  uint64_t base = u.base_address;
  // The largest address of this size, 0xffffffff for 4 bytes. Size 8 is handled apart because
  // shifting a 64-bit value by 64 is undefined in C++.
  const uint64_t ones = a == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * a)) - 1;
  for (;;) {
    // Both addresses must be present before either is read, since the terminator is itself a full
    // pair.
    if (uint64_t(end - p) < 2 * a) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    printf("    %8.8lx ", (unsigned long)(p - start));
    uint64_t entry_off = uint64_t(p - start);
    uint64_t b = get_bounded_value(p, a, end), e = get_bounded_value(p + a, a, end);
    p += 2 * a;
    // In a relocatable file an address may be stored as 0 with its value in a relocation. A pair
    // of zeros ends the list only if neither half has one.
    if (b == 0 && e == 0 && !tool.debug_section_has_reloc_at(row, entry_off) &&
        !tool.debug_section_has_reloc_at(row, entry_off + a)) {
      printf(_("<End of list>\n"));
      return p;
    }
    // A begin value of all ones marks the end value as the new base for the following pairs. Such
    // an entry has no length or expression, so the loop goes straight on.
    if (b == ones && e != ones) {
      print_value(b, a);
      print_value(e, a);
      printf(_("(base address)\n"));
      base = e;
      continue;
    }
    if (end - p < 2) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    uint64_t len = get_bounded_value(p, 2, end);
    p += 2;
    // The expression has to lie wholly in the section; a longer length stops the list just after
    // the length field.
    if (len > uint64_t(end - p)) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    // With base 0x1000 the stored pair 0x10, 0x20 prints as 0x1010 and 0x1020.
    print_value(b + base, a);
    print_value(e + base, a);
    p = print_expression(p, len, end, u, frame_base, row);
    compare_and_end(b, e);
  }
}

// Entries of the DWARF 5 lists name addresses directly, through .debug_addr,
// or as offsets from the base address.
static bool address_at(uint64_t index, const Debug_unit_info& u, uint64_t* v) {
  // An addr_base of 0xffffffff is not used as an offset; the lookup then starts from 0.
  uint64_t base = u.addr_base == 0xffffffff ? 0 : u.addr_base;
  return indexed_address_value(index, u.pointer_size, base, v);
}

// One entry of a DWARF 5 list, in the numbering of .debug_loclists (the
// range lists number their kinds from 5 on one lower and have no default).
enum class Entry { end, base, range, default_location, invalid };

// Reads the operands that follow a kind byte. Base entries are printed here and change *base,
// while a range is only returned in *b and *e, for the caller to print. *add_base tells the caller
// whether these are offsets from the base.
static Entry decode_list_entry(unsigned kind, const unsigned char** pp, const unsigned char* end,
                               const Debug_unit_info& u, unsigned a, uint64_t* base, uint64_t* b,
                               uint64_t* e, bool* add_base) {
  // A reference to the caller's own pointer, so every read below moves the caller along the list.
  const unsigned char*& p = *pp;
  *b = *e = 0;
  *add_base = false;
  switch (kind) {
    case DW_LLE_end_of_list: return Entry::end;
    case DW_LLE_base_addressx: {
      uint64_t idx = read_uleb(&p, end);
      // A failed lookup drops the old base, so later offset pairs print as plain offsets and not
      // relative to an outdated address.
      if (!address_at(idx, u, base)) *base = 0;
      print_value(*base, a);
      printf(_("(base address index [%u])\n"), unsigned(idx));
      return Entry::base;
    }
    case DW_LLE_base_address:
      *base = get_bounded_value(p, a, end);
      // The position can move beyond end on a cut-off entry; both callers test it against end
      // before they read on.
      p += a;
      print_value(*base, a);
      printf(_("(base address)\n"));
      return Entry::base;
    // Two statements fix the order of the reads: the start index comes first in the entry, then
    // the end index.
    case DW_LLE_startx_endx:
      address_at(read_uleb(&p, end), u, b);
      address_at(read_uleb(&p, end), u, e);
      return Entry::range;
    // The second operand is a length: a start of 0x400000 with length 0x20 gives the end 0x400020.
    case DW_LLE_startx_length:
      address_at(read_uleb(&p, end), u, b);
      *e = *b + read_uleb(&p, end);
      return Entry::range;
    // The only range kind whose values are relative, so the only one that sets *add_base.
    case DW_LLE_offset_pair:
      *b = read_uleb(&p, end);
      *e = read_uleb(&p, end);
      *add_base = true;
      return Entry::range;
    case DW_LLE_default_location: return Entry::default_location;
    case DW_LLE_start_end:
      *b = get_bounded_value(p, a, end);
      *e = get_bounded_value(p + a, a, end);
      p += 2 * a;
      return Entry::range;
    case DW_LLE_start_length:
      *b = get_bounded_value(p, a, end);
      p += a;
      *e = *b + read_uleb(&p, end);
      return Entry::range;
  }
  // Nothing was consumed for an unknown kind, and the size of its operands is unknown, so the
  // callers cannot go on with the list.
  return Entry::invalid;
}

// Each entry is a kind byte, its operands and, for ranges and the default location, a length and
// an expression. The base variable lives across the loop, so a base entry affects all offset pairs
// up to the next one.
static const unsigned char* show_loclists_list(debug_section_entry* row, const unsigned char* p, uint64_t list_off,
                                               const Debug_unit_info& u, int frame_base) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  unsigned a = u.pointer_size;
  if (a < 2 || a > 8) {
    warn(_("Invalid pointer size (%d) in debug info for entry %d\n"), int(a), 0);
    return p;
  }
  uint64_t base = u.base_address;
  for (;;) {
    if (p >= end) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    printf("    %8.8lx ", (unsigned long)(p - start));
    unsigned kind = *p++;
    uint64_t b, e;
    bool add_base;
    Entry k = decode_list_entry(kind, &p, end, u, a, &base, &b, &e, &add_base);
    if (k == Entry::end) {
      printf(_("<End of list>\n"));
      return p;
    }
    // Already printed by the decoder, and without an expression to read.
    if (k == Entry::base) continue;
    if (k == Entry::invalid) {
      error(_("Invalid location list entry type %d\n"), int(kind));
      // Returns the start of the list, not the place reached, so the caller's next hole or overlap
      // check counts from the list's own offset.
      return row->start + list_off;
    }
    bool has_range = k == Entry::range;
    if (p >= end) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    // The length is a ULEB128 number here, unlike the fixed 2 bytes in the older formats.
    uint64_t len = read_uleb(&p, end);
    if (len > uint64_t(end - p)) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      // Returning end treats the rest of the section as used, so no unused bytes are reported
      // after the warning.
      return end;
    }
    if (has_range) {
      // Only offset pairs need the base; the other kinds delivered full addresses.
      print_value(add_base ? b + base : b, a);
      print_value(add_base ? e + base : e, a);
    } else {
      printf(_("(default location) "));
    }
    p = print_expression(p, len, end, u, frame_base, row);
    if (has_range) compare_and_end(b, e);
    else putchar('\n');
  }
}

// Reads the .debug_loc.dwo format, where a kind byte comes first and addresses are given as
// indexes. The indexes are printed in brackets and not resolved to addresses.
static const unsigned char* show_loc_dwo_list(debug_section_entry* row, const unsigned char* p, uint64_t list_off,
                                              const Debug_unit_info& u, int frame_base) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  for (;;) {
    printf("    %8.8lx ", (unsigned long)(p - start));
    if (p >= end) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    unsigned kind = *p++;
    // Right-aligns the bracketed index in 8 columns, so index 5 prints as five spaces and "[5]".
    auto index = [&](uint64_t i) {
      char b[32];
      snprintf(b, sizeof b, "[%d]", int(i));
      printf("%*s ", 8, b);
    };
    switch (kind) {
      case 0: printf(_("<End of list>\n")); return p;
      // The continue acts on the outer loop: this entry has no expression, so the length read
      // after the switch must be skipped.
      case 1: index(read_uleb(&p, end)); printf("         "); printf(_("(base address selection entry)\n")); continue;
      case 2: index(read_uleb(&p, end)); index(read_uleb(&p, end)); break;
      case 3: index(read_uleb(&p, end)); printf("%08x ", unsigned(get_bounded_value(p, 4, end))); p += 4; break;
      case 4:
        printf("%08x ", unsigned(get_bounded_value(p, 4, end)));
        printf("%08x ", unsigned(get_bounded_value(p + 4, 4, end)));
        p += 8;
        break;
      default:
        warn(_("Unknown location list entry type 0x%x.\n"), kind);
        return p;
    }
    // The difference is signed, so this also catches a position that the fixed 4 or 8 byte steps
    // above moved beyond end.
    if (end - p < 2) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    uint64_t len = get_bounded_value(p, 2, end);
    p += 2;
    // An expression that runs exactly to the end is refused too, because at least the terminator
    // byte has to follow it.
    if (len >= uint64_t(end - p)) {
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    p = print_expression(p, len, end, u, frame_base, row);
    putchar('\n');
  }
}

// Returns 0 if the section is empty, its version 5 header cannot be used or no unit information is
// available, and 1 once the lists were walked, even if some gave warnings.
int show_debug_loc_section(debug_section_entry* row, void* file) {
  if (row->size == 0) {
    printf(_("\nThe %s section is empty.\n"), row->name);
    return 0;
  }
  bool dwo = ends_with_dwo(row->name);
  bool lists5 = strstr(row->name, "debug_loclists") != nullptr;
  // Where the first list should begin: 0 in the older format, past the header and offset table in
  // .debug_loclists.
  uint64_t expected = 0;
  if (lists5) {
    unsigned asize;
    expected = read_list_header(row, false, &asize);
    if (!expected) return 0;
  }
  if (load_debug_unit_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name);
    return 0;
  }
  std::vector<Loc_ref> refs;
  for (unsigned u = 0; u < debug_unit_count; ++u)
    for (size_t i = 0; i < debug_units[u].loc_offsets.size(); ++i)
      refs.push_back({debug_units[u].loc_offsets[i], u, debug_units[u].have_frame_base[i]});
  // Without references the error is followed by the bare headings, and the function still returns
  // 1.
  if (refs.empty()) error(_("No location lists in .debug_info section!\n"));
  else if (refs[0].offset != expected)
    warn(_("Location lists in %s section start at 0x%s\n"), row->name, format_dwarf_value('x', refs[0].offset, 0));
  // Within a unit the lists are visited in section order.
  std::stable_sort(refs.begin(), refs.end(), [](const Loc_ref& x, const Loc_ref& y) {
    // Sorting also puts equal offsets of one unit side by side, which the duplicate test in the
    // loop depends on.
    return x.unit < y.unit || (x.unit == y.unit && x.offset < y.offset);
  });
  printf(_("Contents of the %s section:\n\n"), row->name);
  if (tool.debug_section_has_reloc_at(row, 0))
    printf(_(" Warning: This section has relocations - addresses seen here may not be accurate.\n\n"));
  printf(_("    Offset   Begin            End              Expression\n"));
  const unsigned char* section_start = row->start;
  const unsigned char* pos = section_start + expected;
  bool first = true;
  for (size_t i = 0; i < refs.size(); ++i) {
    // Several entries of a unit may share a list, which is shown once. The same offset in another
    // unit is shown again, since its base address may differ.
    if (i > 0 && refs[i].unit == refs[i - 1].unit && refs[i].offset == refs[i - 1].offset) continue;
    uint64_t off = refs[i].offset;
    if (off >= row->size) {
      warn(_("Offset 0x%lx is bigger than .debug_loc section size.\n"), (unsigned long)off);
      continue;
    }
    const unsigned char* list = section_start + off;
    // The first list was already compared with the expected start, so gaps are looked for from the
    // second one on.
    if (!first) {
      if (lists5 && refs[i].unit != refs[i - 1].unit) pos = past_list_unit_header(pos, list, section_start + row->size);
      // If the last list ended at 0x40 and this one starts at 0x48, the hole is [0x40 - 0x48].
      if (pos < list)
        warn(_("There is a hole [0x%lx - 0x%lx] in .debug_loc section.\n"), (unsigned long)(pos - section_start),
             (unsigned long)off);
      else if (pos > list)
        warn(_("There is an overlap [0x%lx - 0x%lx] in .debug_loc section.\n"), (unsigned long)(pos - section_start),
             (unsigned long)off);
    }
    first = false;
    const Debug_unit_info& u = debug_units[refs[i].unit];
    if (lists5 && dwo) {
      warn(_("DWO is not yet supported.\n"));
      // Nothing is decoded, so the position is set to the list itself and later checks count from
      // there.
      pos = list;
    } else if (lists5) {
      pos = show_loclists_list(row, list, off, u, refs[i].frame_base);
    } else if (dwo) {
      pos = show_loc_dwo_list(row, list, off, u, refs[i].frame_base);
    } else {
      pos = show_loc_list(row, list, off, u, refs[i].frame_base);
    }
  }
  if (!refs.empty() && pos < section_start + row->size)
    warn(_("There are %ld unused bytes at the end of section %s\n"), long(section_start + row->size - pos), row->name);
  putchar('\n');
  return 1;
}

// ---------------------------------------------------------------- ranges

struct Range_ref {
  uint64_t offset;
  unsigned unit;
};

// Pairs are offsets from base until an all-ones begin value replaces it. Each line shows the
// offset of the list, not of the entry. The caller must have checked that a is 2 to 8, as the
// shift below needs it.
static const unsigned char* show_ranges_list(const unsigned char* p, const unsigned char* end, unsigned a,
                                             uint64_t list_off, uint64_t base) {
  const uint64_t ones = a == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * a)) - 1;
  while (p < end) {
    uint64_t b = get_bounded_value(p, a, end);
    p += a;
    // The section can end between the two halves of a pair; the half entry is then dropped without
    // output.
    if (p >= end) break;
    uint64_t e = get_bounded_value(p, a, end);
    p += a;
    printf("    %8.8lx ", (unsigned long)list_off);
    if (b == 0 && e == 0) {
      printf(_("<End of list>\n"));
      break;
    }
    if (b == ones && e != ones) {
      print_value(b, a);
      print_value(e, a);
      printf(_("(base address)\n"));
      base = e;
      continue;
    }
    print_value(b + base, a);
    print_value(e + base, a);
    if (b == e) printf(_("(start == end)"));
    else if (b > e) printf(_("(start > end)"));
    putchar('\n');
  }
  return p;
}

// Unlike show_ranges_list this prints the offset of each entry, for which it needs the section
// start.
static const unsigned char* show_rnglists_list(const unsigned char* p, const unsigned char* end, unsigned a,
                                               uint64_t list_off, uint64_t base, const Debug_unit_info& u,
                                               const unsigned char* start) {
  for (;;) {
    if (p >= end) {
      warn(_("Range list starting at offset 0x%lx is not terminated.\n"), (unsigned long)list_off);
      return p;
    }
    printf("    %8.8lx ", (unsigned long)(p - start));
    // Kind 7, start and length, is handed to the decoder as 8. The shift leaves out 5, the default
    // location, which range lists lack.
    unsigned kind = *p++;
    uint64_t b, e;
    bool add_base;
    // Range list kinds from 5 on are the location list kinds from 6 on.
    Entry k = kind == DW_RLE_end_of_list ? Entry::end
              : decode_list_entry(kind >= DW_RLE_base_address ? kind + 1 : kind, &p, end, u, a, &base, &b, &e, &add_base);
    if (k == Entry::end) {
      printf(_("<End of list>\n"));
      return p;
    }
    if (k == Entry::base) continue;
    // The message shows the kind as stored, not the shifted number.
    if (k != Entry::range) {
      error(_("Invalid range list entry type %d\n"), int(kind));
      return p;
    }
    print_value(add_base ? b + base : b, a);
    print_value(add_base ? e + base : e, a);
    if (b == e) printf(_("(start == end)"));
    else if (b > e) printf(_("(start > end)"));
    putchar('\n');
  }
}

int show_debug_ranges_section(debug_section_entry* row, void* file) {
  if (row->size == 0) {
    printf(_("\nThe %s section is empty.\n"), row->name);
    return 0;
  }
  bool lists5 = strstr(row->name, "debug_rnglists") != nullptr;
  uint64_t expected = 0;
  // Version 5 lists take the address size from the section header, older ones from the unit that
  // refers to them.
  unsigned header_asize = 0;
  if (lists5) {
    expected = read_list_header(row, true, &header_asize);
    if (!expected) return 0;
  }
  if (load_debug_unit_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name);
    return 0;
  }
  std::vector<Range_ref> refs;
  for (unsigned u = 0; u < debug_unit_count; ++u)
    for (uint64_t off : debug_units[u].range_lists) refs.push_back({off, u});
  // Having no references is a normal result here and returns 1.
  if (refs.empty()) {
    printf(_("No range lists in .debug_info section.\n"));
    return 1;
  }
  // Sorted by offset alone, so units can mix; the stable sort keeps unit order among equal
  // offsets.
  std::stable_sort(refs.begin(), refs.end(), [](const Range_ref& x, const Range_ref& y) { return x.offset < y.offset; });
  if (dwarf_check && refs[0].offset != expected)
    warn(_("Range lists in %s section start at 0x%lx\n"), row->name, (unsigned long)refs[0].offset);
  printf(_("Contents of the %s section:\n\n"), row->name);
  printf(_("    Offset   Begin    End\n"));
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* pos = start + expected;
  const unsigned char* last = nullptr;
  for (size_t i = 0; i < refs.size(); ++i) {
    const Debug_unit_info& u = debug_units[refs[i].unit];
    unsigned a = lists5 ? header_asize : u.pointer_size;
    // Tested for each reference because the size can differ between units in the older format; a
    // bad one skips only its own list.
    if (a < 2 || a > 8) {
      warn(_("Corrupt pointer size (%d) in debug entry at offset %8.8lx\n"), int(a), (unsigned long)refs[i].offset);
      continue;
    }
    if (refs[i].offset >= row->size) continue;
    const unsigned char* next = start + refs[i].offset;
    if (dwarf_check && i > 0) {
      if (lists5 && refs[i].unit != refs[i - 1].unit) pos = past_list_unit_header(pos, next, end);
      if (pos < next) {
        warn(_("There is a hole [0x%lx - 0x%lx] in %s section.\n"), (unsigned long)(pos - start),
             (unsigned long)refs[i].offset, row->name);
      } else if (pos > next) {
        // With dwarf_check on, a further reference to the list just shown is neither reported as
        // an overlap nor printed again.
        if (next == last) continue;
        warn(_("There is an overlap [0x%lx - 0x%lx] in %s section.\n"), (unsigned long)(pos - start),
             (unsigned long)refs[i].offset, row->name);
      }
    }
    last = next;
    // The whole base address: 64-bit units have 64-bit bases.
    uint64_t base = u.base_address;
    pos = lists5 ? show_rnglists_list(next, end, a, refs[i].offset, base, u, start)
                 : show_ranges_list(next, end, a, refs[i].offset, base);
  }
  putchar('\n');
  return 1;
}

}  // namespace dwarf_display
