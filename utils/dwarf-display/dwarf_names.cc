// Name index sections: .drelm_index and the DWARF 5 .debug_names.
#include <cstring>
#include <vector>

#include "dwarf_internal.h"

namespace dwarf_display {

// Prints two kinds of name index. In .drelm_index a fixed header gives the offsets of tables that
// follow one another, and symbols lead through the constant pool to the units that hold them. A
// .debug_names section is a row of units whose header counts determine where each table lies;
// there the abbreviations are collected before the names, because every entry can be read only
// through its abbreviation. Reads in the first format go through le, in the second through the
// bounded readers with the unit end as limit.
static const char* idx_name(uint64_t v) {
  static char buf[64];
  switch (v) {
    case 1: return "DW_IDX_compile_unit";
    case 2: return "DW_IDX_type_unit";
    case 3: return "DW_IDX_die_offset";
    case 4: return "DW_IDX_parent";
    case 5: return "DW_IDX_type_hash";
    case 0x2000: return "DW_IDX_ZOV_internal";
    case 0x2001: return "DW_IDX_ZOV_external";
    case 0x3fff: return "DW_IDX_hi_user";
  }
  // The text sits in a static buffer, so it holds only until the next unknown value; the caller
  // prints it at once.
  snprintf(buf, sizeof buf, "Unknown IDX value: %lx", (unsigned long)v);
  return buf;
}

// Reads n bytes, at most 8, lowest byte first, whatever the byte order of the file. The bytes 34
// 12 give 0x1234. Bytes at or beyond end count as 0.
static uint64_t le(const unsigned char* p, unsigned n, const unsigned char* end) {
  uint64_t v = 0;
  for (unsigned i = n; i-- > 0;) v = (v << 8) | (p + i < end ? p[i] : 0);
  return v;
}

int show_drelm_index_section(debug_section_entry* row, void*) {
  printf(_("Contents of the %s section:\n"), row->name);
  const unsigned char* s = row->start;
  const unsigned char* end = s + row->size;
  // The header is six 4-byte fields: the version and five table offsets.
  if (row->size < 24) {
    warn(_("Truncated header in the %s section.\n"), row->name);
    return 0;
  }
  uint32_t version = uint32_t(le(s, 4, end));
  printf(_("Version %ld\n"), long(version));
  if (version < 3 || version > 8) {
    warn(_("Unsupported version %lu.\n"), (unsigned long)version);
    return 0;
  }
  // The notes add up: version 3 gets all four, version 5 the last two, versions 7 and 8 none.
  if (version == 3) warn(_("The address table data in version 3 may be wrong.\n"));
  if (version <= 4) warn(_("Version 4 does not support case insensitive lookups.\n"));
  if (version <= 5) warn(_("Version 5 does not include inlined functions.\n"));
  if (version <= 6) warn(_("Version 6 does not include symbol attributes.\n"));
  uint32_t cu = uint32_t(le(s + 4, 4, end)), tu = uint32_t(le(s + 8, 4, end)), at = uint32_t(le(s + 12, 4, end));
  uint32_t st = uint32_t(le(s + 16, 4, end)), cp = uint32_t(le(s + 20, 4, end));
  // Every offset has to lie in the section; the tests after this one then make sure the tables
  // come in order.
  if (cu > row->size || tu > row->size || at > row->size || st > row->size || cp > row->size) {
    warn(_("Corrupt header in the %s section.\n"), row->name);
    return 0;
  }
  // The table sizes below are unsigned differences of neighbouring offsets, which would wrap to
  // huge counts if the order were broken.
  if (tu < cu) { warn(_("TU offset (%x) is less than CU offset (%x)\n"), tu, cu); return 0; }
  if (at < tu) { warn(_("Address table offset (%x) is less than TU offset (%x)\n"), at, tu); return 0; }
  if (st < at) { warn(_("Symbol table offset (%xl) is less then Address table offset (%x)\n"), st, at); return 0; }
  if (cp < st) { warn(_("Constant pool offset (%x) is less than symbol table offset (%x)\n"), cp, st); return 0; }
  // A CU record is two 8-byte values, so 48 bytes between the offsets mean 3 units. The symbol
  // table needs this count again to tell CUs from TUs.
  uint32_t cu_count = (tu - cu) / 16;
  printf(_("\nCU table:\n"));
  for (uint32_t i = 0; i < cu_count; ++i) {
    const unsigned char* e = s + cu + 16 * i;
    uint32_t off = uint32_t(le(e, 8, end)), len = uint32_t(le(e + 8, 8, end));
    // The second number is the last byte of the unit, not the one after it: offset 0x100 and
    // length 0x50 print as 0x100 - 0x14f.
    printf("[%3u] 0x%lx - 0x%lx\n", i, (unsigned long)off, (unsigned long)(uint32_t(off + len - 1)));
  }
  printf(_("\nTU table:\n"));
  // A record is three 8-byte values, the last printed at full width.
  for (uint32_t i = 0; i < (at - tu) / 24; ++i) {
    const unsigned char* e = s + tu + 24 * i;
    printf("[%3u] 0x%lx 0x%lx ", i, (unsigned long)uint32_t(le(e, 8, end)), (unsigned long)uint32_t(le(e + 8, 8, end)));
    printf("%s \n", format_dwarf_value('x', le(e + 16, 8, end), 8));
  }
  printf(_("\nAddress table:\n"));
  // A record is two 8-byte addresses and a 4-byte unit index, 20 bytes without padding.
  for (uint32_t i = 0; i < (st - at) / 20; ++i) {
    const unsigned char* e = s + at + 20 * i;
    printf("%s ", format_dwarf_value('x', le(e, 8, end), 8));
    printf("%s ", format_dwarf_value('x', le(e + 8, 8, end), 8));
    printf("%lu\n", (unsigned long)le(e + 16, 4, end));
  }
  printf(_("\nSymbol table:\n"));
  // Eight names, one for each value of the 3-bit kind field.
  static const char* const kinds[] = {"no info", "type", "variable", "function", "other", "unused5", "unused6", "unused7"};
  for (uint32_t i = 0; i < (cp - st) / 8; ++i) {
    uint32_t name = uint32_t(le(s + st + 8 * i, 4, end)), vec = uint32_t(le(s + st + 8 * i + 4, 4, end));
    // A slot with both values 0 is unused and prints nothing, so the slot numbers shown can have
    // gaps.
    if (name == 0 && vec == 0) continue;
    // Name and vector offsets count from the constant pool. The sum is made in 64 bits so that it
    // cannot wrap back into the section.
    uint64_t np = uint64_t(cp) + name;
    if (np >= row->size) {
      printf("[%3u] <corrupt offset: %x>", i, name);
      warn(_("Corrupt name offset of 0x%x found for symbol table slot %d\n"), name, int(i));
    } else {
      // The precision limits the output to the section even if the name has no terminating NUL.
      printf("[%3u] %.*s:", i, int(strnlen(reinterpret_cast<const char*>(s + np), size_t(row->size - np))), s + np);
    }
    uint64_t vp = uint64_t(cp) + vec;
    // The vector starts with a 4-byte count, so the last position accepted is size - 4.
    if (row->size < 4 || vp >= row->size - 3) {
      printf(_("<invalid CU vector offset: %x>\n"), vec);
      warn(_("Corrupt CU vector offset of 0x%x found for symbol table slot %d\n"), vec, int(i));
      continue;
    }
    uint32_t n = uint32_t(le(s + vp, 4, end));
    // The byte size of the vector is worked out in 64 bits and must fit in the section before an
    // element is read.
    if (uint64_t(n) * 4 > 0xffffffffu || vp + 4 + uint64_t(n) * 4 >= row->size) {
      printf(_("<invalid number of CUs: %d>\n"), int(n));
      warn(_("Invalid number of CUs (0x%x) for symbol table slot %d\n"), n, int(i));
      continue;
    }
    if (n > 1) putchar('\n');
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t v = uint32_t(le(s + vp + 4 + 4 * k, 4, end));
      // The low 24 bits number CUs and TUs in one sequence. With 3 CUs, index 5 is TU 2 and prints
      // as T2.
      uint32_t unit = v & 0xffffff;
      char c = n == 1 ? ' ' : '\t';
      if (unit >= cu_count) printf("%cT%lu", c, (unsigned long)(unit - cu_count));
      else printf("%c%lu", c, (unsigned long)unit);
      // Bit 31 marks a static symbol and bits 28 to 30 give the kind: 0x30000002 is a global
      // function in unit 2.
      printf(" [%s, %s]", (v >> 31) ? _("static") : _("global"), kinds[(v >> 28) & 7]);
      if (n > 1) putchar('\n');
    }
    if (n <= 1) putchar('\n');
  }
  return 1;
}

struct Names_abbrev {
  uint64_t code;
  // Points into the section at the ULEB128 tag, which is followed by index and form pairs up to a
  // pair of zeros.
  const unsigned char* tag;
};

// Returns 0 at the first unit with a wrong length, an unsupported version or tables that do not
// fit, after printing the units before it.
int display_debug_names(debug_section_entry* row, void* file) {
  tool.fetch_debug_section(str, file);
  printf(_("Contents of the %s section:\n"), row->name);
  const unsigned char* section = row->start;
  const unsigned char* section_end = section + row->size;
  const unsigned char* p = section;
  while (p < section_end) {
    const unsigned char* unit_start = p;
    unsigned osize, lensize;
    uint64_t length = read_initial_length(p, section_end, &osize, &lensize);
    p += lensize;
    // The position is tested first so that the subtraction cannot wrap; the length is then
    // compared with the bytes that remain.
    if (uint64_t(p - section) > row->size || length > row->size - uint64_t(p - section)) {
      warn(_("The length field (0x%lx) for unit 0x%lx in the debug_names header is wrong - the section is too small\n"),
           (unsigned long)length, (unsigned long)(unit_start - section));
      return 0;
    }
    // Limits the reads of this unit and is also where the next one starts.
    const unsigned char* unit_end = p + length;
    unsigned version = unsigned(get_bounded_value(p, 2, unit_end));
    unsigned padding = unsigned(get_bounded_value(p + 2, 2, unit_end));
    p += 4;
    printf(_("Version %ld\n"), long(version));
    if (version != 5) {
      warn(_("Only DWARF version 5 .debug_names is currently supported.\n"));
      return 0;
    }
    if (padding) warn(_("Padding field of .debug_names must be 0 (found 0x%x)\n"), padding);
    uint32_t cu_count = uint32_t(get_bounded_value(p, 4, unit_end));
    uint32_t tu_count = uint32_t(get_bounded_value(p + 4, 4, unit_end));
    uint32_t ftu_count = uint32_t(get_bounded_value(p + 8, 4, unit_end));
    uint32_t bucket_count = uint32_t(get_bounded_value(p + 12, 4, unit_end));
    uint32_t name_count = uint32_t(get_bounded_value(p + 16, 4, unit_end));
    uint32_t abbrev_size = uint32_t(get_bounded_value(p + 20, 4, unit_end));
    uint32_t aug_size = uint32_t(get_bounded_value(p + 24, 4, unit_end));
    // Seven 4-byte fields were read: six counts and sizes, and the length of the augmentation
    // string.
    p += 28;
    if (cu_count == 0) warn(_("Compilation unit count must be >= 1 in .debug_names\n"));
    if (aug_size % 4) {
      warn(_("Augmentation string length %u must be rounded up to a multiple of 4 in .debug_names.\n"), aug_size);
      // Rounds up to a multiple of 4, so 5 becomes 8 and the tables after the string are still
      // found.
      aug_size = (aug_size + 3) & ~3u;
    }
    printf(_("Augmentation string:"));
    for (uint32_t i = 0; i < aug_size && p + i < unit_end; ++i) printf(" %02x", p[i]);
    printf("\n\n");
    uint64_t pos = uint64_t(p - section) + aug_size;
    // Offsets beyond the section are held at its end, so the table loops stop there instead of
    // using a pointer outside it.
    auto at = [&](uint64_t off) { return section + (off < row->size ? off : row->size); };
    printf(_("CU table:\n"));
    for (uint32_t i = 0; i < cu_count && at(pos) < unit_end; ++i, pos += osize)
      printf("[%3u] 0x%lx\n", i, (unsigned long)get_bounded_value(at(pos), osize, unit_end));
    printf("\n");
    printf(_("TU table:\n"));
    for (uint32_t i = 0; i < tu_count && at(pos) < unit_end; ++i, pos += osize)
      printf("[%3u] 0x%lx\n", i, (unsigned long)get_bounded_value(at(pos), osize, unit_end));
    printf("\n");
    printf(_("Foreign TU table:\n"));
    // Foreign type units are given by 8-byte signatures, whatever the offset size of the unit.
    for (uint32_t i = 0; i < ftu_count && at(pos) < unit_end; ++i, pos += 8) {
      printf("[%3u] ", i);
      printf("%s \n", format_dwarf_value('x', get_bounded_value(at(pos), 8, unit_end), 8));
    }
    printf("\n");
    // Laid out in 64 bits, so hostile counts cannot wrap.
    uint64_t buckets = pos, hashes = buckets + 4ull * bucket_count;
    // Each table starts where the one before ends. With buckets at 100, 4 buckets, 10 names and
    // 4-byte offsets, the hashes start at 116, name offsets at 156, entry offsets at 196 and
    // abbreviations at 236.
    uint64_t name_offs = hashes + 4ull * name_count, entry_offs = name_offs + uint64_t(osize) * name_count;
    uint64_t abbrev_start = entry_offs + uint64_t(osize) * name_count, pool = abbrev_start + abbrev_size;
    // The offsets only grow from table to table, so this one test covers all the tables before the
    // pool.
    if (pool > uint64_t(unit_end - section)) {
      warn(_("Entry pool offset (0x%lx) exceeds unit size 0x%lx for unit 0x%lx in the debug_names\n"),
           (unsigned long)pool, (unsigned long)(unit_end - section), (unsigned long)(unit_start - section));
      return 0;
    }
    // A bucket value of 0 means that the bucket is empty.
    size_t filled = 0;
    for (uint32_t b = 0; b < bucket_count; ++b)
      if (get_bounded_value(section + buckets + 4ull * b, 4, unit_end)) ++filled;
    printf(_("Used %zu of %lu buckets.\n"), filled, (unsigned long)bucket_count);
    size_t clashes = 0, run = 0, longest = 0;
    // Names of one bucket stand next to each other, so comparing neighbours is enough. With 4
    // buckets the hashes 5, 9, 13, 6 fall in buckets 1, 1, 1, 2: two clashes, longest run 2.
    // Testing bucket_count in the condition also avoids a division by zero.
    for (uint32_t i = 1; i < name_count && bucket_count; ++i) {
      uint32_t h0 = uint32_t(get_bounded_value(section + hashes + 4ull * (i - 1), 4, unit_end));
      uint32_t h1 = uint32_t(get_bounded_value(section + hashes + 4ull * i, 4, unit_end));
      if (h0 % bucket_count == h1 % bucket_count) {
        ++clashes;
        if (++run > longest) longest = run;
      } else {
        run = 0;
      }
    }
    printf(_("Out of %lu items there are %zu bucket clashes (longest of %zu entries).\n"), (unsigned long)name_count,
           clashes, longest);
    std::vector<Names_abbrev> abbrevs_here;
    const unsigned char* a = section + abbrev_start;
    const unsigned char* a_end = section + pool;
    while (a < a_end) {
      uint64_t code = read_uleb(&a, a_end);
      if (code == 0) break;
      // A repeated code is reported but still added; lookups return the first match, so the
      // earlier one is used.
      for (const Names_abbrev& x : abbrevs_here)
        if (x.code == code) {
          warn(_("Duplicate abbreviation tag %lu in unit 0x%lx in the debug_names\n"), (unsigned long)code,
               (unsigned long)(unit_start - section));
          break;
        }
      abbrevs_here.push_back({code, a});
      // Tag and pairs are only skipped here to reach the next code; they are read again from the
      // saved pointer for each entry.
      read_uleb(&a, a_end);
      for (;;) {
        // The two reads happen in the order written, index before form, as declarators in one
        // declaration are evaluated in turn.
        uint64_t idx = read_uleb(&a, a_end), form = read_uleb(&a, a_end);
        if ((idx == 0 && form == 0) || a >= a_end) break;
      }
    }
    printf(_("\nSymbol table:\n"));
    for (uint32_t i = 0; i < name_count; ++i) {
      uint64_t hash = get_bounded_value(section + hashes + 4ull * i, 4, unit_end);
      uint64_t name_off = get_bounded_value(section + name_offs + uint64_t(osize) * i, osize, unit_end);
      uint64_t entry_off = get_bounded_value(section + entry_offs + uint64_t(osize) * i, osize, unit_end);
      printf("[%3u] #%08x %s:", i, unsigned(hash), debug_str_at(str, name_off));
      auto find = [&](uint64_t code) -> const Names_abbrev* {
        for (const Names_abbrev& x : abbrevs_here)
          if (x.code == code) return &x;
        return nullptr;
      };
      // One entry goes on the name's line, several each on a line of its own.
      uint64_t start_off = pool + entry_off;
      // An entry offset outside the unit becomes unit_end, and the name is then shown with no
      // entries.
      const unsigned char* e = start_off < uint64_t(unit_end - section) ? section + start_off : unit_end;
      bool several = false;
      {
        const unsigned char* q = e;
        uint64_t code = read_uleb(&q, unit_end);
        // Code 0 or an unknown code leaves several false, so the output stays on the name's line.
        if (const Names_abbrev* ab = code ? find(code) : nullptr) {
          const unsigned char* t = ab->tag;
          read_uleb(&t, a_end);
          for (;;) {
            uint64_t idx = read_uleb(&t, a_end), form = read_uleb(&t, a_end);
            if ((idx == 0 && form == 0) || t >= a_end) break;
            // This first pass needs only the returned position, which shows where the entry ends.
            q = show_attribute_value(0, form, 0, q, unit_end, 0, 0, osize, 5, nullptr, 1, row, '=', 0, 0);
          }
          // A non-zero code right after the first entry means that another one follows.
          several = read_uleb(&q, unit_end) != 0;
        }
      }
      bool printed = false;
      // Stops at a zero code, the unit end or 4096 entries, so a list without a terminator stays
      // limited.
      for (unsigned guard = 0; e < unit_end && guard < 4096; ++guard) {
        uint64_t code = read_uleb(&e, unit_end);
        if (code == 0) break;
        printf("%s<%lu>", several ? "\n\t" : " ", (unsigned long)code);
        printed = true;
        const Names_abbrev* ab = find(code);
        if (!ab) {
          warn(_("Undefined abbreviation tag %lu in unit 0x%lx in the debug_names\n"), (unsigned long)code,
               (unsigned long)(unit_start - section));
          // Without the abbreviation the length of the entry is unknown, so the rest of this
          // name's list is given up and the next name follows.
          break;
        }
        const unsigned char* t = ab->tag;
        uint64_t tag = read_uleb(&t, a_end);
        printf(" %s", tag_name_text(tag));
        // Here t runs over the abbreviation's pairs while e runs over the values in the entry
        // pool; each form decides how far e moves.
        for (;;) {
          uint64_t idx = read_uleb(&t, a_end), form = read_uleb(&t, a_end);
          if ((idx == 0 && form == 0) || t >= a_end) break;
          printf(" %s", idx_name(idx));
          e = show_attribute_value(0, form, 0, e, unit_end, 0, 0, osize, 5, nullptr, 0, row, '=', 0, 0);
        }
      }
      if (!printed) printf(_(" <no entries>"));
      putchar('\n');
    }
    // The next unit is found from the length in the header, not from where the reads above ended.
    p = unit_end;
  }
  return 1;
}

}  // namespace dwarf_display
