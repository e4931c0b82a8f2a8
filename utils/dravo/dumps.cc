// Section contents dumps (hex, relocated hex, strings), relocation of a
// relocatable file's section, and the loading of debug sections for the
// DWARF display.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravo.h"
#include "dwarf_display.h"

namespace dravo {

namespace dd = dwarf_display;

// Returns a buffer the caller must free. Null has two meanings, nothing to dump or a failed read,
// so the callers test the size and type again to tell a harmless empty section from a failure. A
// NOBITS section takes up no bytes in the file, whatever size its header gives.
unsigned char* read_section_for_dump(const Section* s) {
  if (s->sh_size == 0 || s->sh_type == elf::SHT_NOBITS) {
    printf(_("\nSection '%s' has no data to dump.\n"), section_display_name(s));
    return nullptr;
  }
  return read_file_block(nullptr, s->sh_offset, 1, s->sh_size, _("section contents"));
}

// Uses the same test as relocate_section_contents, so the note printed by the dumps appears for
// sections which that function would find relocations for. Empty relocation sections and those
// with an out-of-range link do not count.
static bool has_relocations_against(const Section* s) {
  unsigned idx = section_index(s);
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& r = fs.sections[i];
    if ((r.sh_type == elf::SHT_REL || r.sh_type == elf::SHT_RELA) && r.sh_info == idx &&
        r.sh_info < fs.e_shnum && r.sh_size != 0 && r.sh_link < fs.e_shnum)
      return true;
  }
  return false;
}

// The header's alignment is that of the uncompressed data; the section's
// own alignment is that of the header, so the two may differ.  Only an
// alignment that is no power of two marks the header as corrupt.
static bool plausible_alignment(uint64_t a) { return (a & (a - 1)) == 0; }

// Finds the uncompressed form of section contents; false (with the
// outcome reported) when they cannot be used.
static bool maybe_decompress(const Section* s, unsigned char** data, uint64_t* size,
                             unsigned char** owned) {
  // A size still 0 after both header checks means there is nothing to inflate: the function
  // succeeds and leaves the caller's data and size as they were.
  uint64_t usize = 0;
  unsigned char* start = *data;
  uint64_t csize = *size;
  if (s->sh_flags & elf::SHF_COMPRESSED) {
    Compression ch;
    unsigned h = read_compression_header(&ch, *data, *size);
    if (!h) return false;
    if (ch.ch_type != 1) {
      warn(_("section '%s' has unsupported compress type: %d\n"), section_display_name(s), ch.ch_type);
      return false;
    }
    if (!plausible_alignment(ch.ch_addralign)) {
      warn(_("compressed section '%s' is corrupted\n"), section_display_name(s));
      return false;
    }
    start += h;
    csize -= h;
    usize = ch.ch_size;
  } else if (*size > 12 && memcmp(*data, "ZLIB", 5) == 0) {
    // The older form has a 12-byte header: the four letters, then the uncompressed size as 8
    // big-endian bytes whatever the object's byte order. The bytes 00 00 00 00 00 00 01 00 give
    // 256. Comparing five bytes above includes the terminating NUL, so the top byte of that size
    // must be zero.
    usize = get_be_value(*data + 4, 8);
    start += 12;
    csize -= 12;
  }
  if (usize == 0) return true;
  // The inflater gets a local pointer, so the caller's original buffer is still known and can be
  // freed. On success the new buffer is also handed back through owned, and the caller then has
  // two buffers to free.
  unsigned char* p = start;
  if (!inflate_section_contents(&p, usize, &csize)) {
    error(_("Unable to decompress section %s\n"), section_display_name(s));
    return false;
  }
  *owned = p;
  *data = p;
  *size = usize;
  return true;
}

// Serves both the plain and the relocated dump. The work goes in a fixed order: read, inflate if
// asked, relocate, print.
bool hex_dump_section(const Section* s, bool relocated) {
  unsigned char* contents = read_section_for_dump(s);
  // An empty or NOBITS section has had its message and counts as success; null for another section
  // means the read failed.
  if (!contents) return s->sh_size == 0 || s->sh_type == elf::SHT_NOBITS;
  printf(_("\nHex dump of section '%s':\n"), section_display_name(s));
  unsigned char* data = contents;
  uint64_t size = s->sh_size;
  unsigned char* inflated = nullptr;
  if (opts.decompress_before_dump && !maybe_decompress(s, &data, &size, &inflated)) {
    free(contents);
    return false;
  }
  // This must come after inflating, because relocation offsets count from the start of the
  // uncompressed data. The buffer is patched in place, so the rows below show the relocated bytes.
  if (relocated) {
    if (!relocate_section_contents(s, data, size, nullptr, nullptr)) {
      free(contents);
      free(inflated);
      return false;
    }
  } else if (has_relocations_against(s)) {
    printf(_(" NOTE: This section has relocations against it, but these have NOT been applied to this dump.\n"));
  }
  uint64_t addr = s->sh_addr;
  // The last row may be short. With size 20 the second row starts at offset 16 and n is 4.
  for (uint64_t off = 0; off < size; off += 16, addr += 16) {
    printf("  0x%8.8lx ", (unsigned long)addr);
    uint64_t n = size - off < 16 ? size - off : 16;
    // A full row needs 32 hex digits, 4 gaps, 16 characters and a newline, 53 bytes in total, so
    // 128 leaves ample room.
    char line[128];
    char* q = line;
    // Runs over 16 columns even in a short row, writing two blanks for a missing byte, so that the
    // text column stays aligned.
    for (unsigned j = 0; j < 16; ++j) {
      if (j < n) q += sprintf(q, "%2.2x", data[off + j]);
      else { *q++ = ' '; *q++ = ' '; }
      if ((j & 3) == 3) *q++ = ' ';
    }
    for (unsigned j = 0; j < n; ++j) {
      unsigned char c = data[off + j];
      *q++ = c >= 0x20 && c < 0x7f ? char(c) : '.';
    }
    *q++ = '\n';
    // The row is written by its length because no NUL follows the newline.
    fwrite(line, 1, size_t(q - line), stdout);
  }
  free(contents);
  free(inflated);
  putchar('\n');
  return true;
}

// Prints runs that start at a printable byte and end at the next NUL. It follows the same read,
// inflate and free steps as the hex dump, but does not apply relocations.
static bool string_dump(const Section* s) {
  unsigned char* contents = read_section_for_dump(s);
  if (!contents) return s->sh_size == 0 || s->sh_type == elf::SHT_NOBITS;
  printf(_("\nString dump of section '%s':\n"), section_display_name(s));
  unsigned char* data = contents;
  uint64_t size = s->sh_size;
  unsigned char* inflated = nullptr;
  if (opts.decompress_before_dump && !maybe_decompress(s, &data, &size, &inflated)) {
    free(contents);
    return false;
  }
  if (has_relocations_against(s))
    printf(_("  Note: This section has relocations against it, but these have NOT been applied to this dump.\n"));
  bool any = false;
  uint64_t i = 0;
  // Work on a NUL-terminated copy so a string at the end stops there.
  unsigned char* buf = static_cast<unsigned char*>(malloc(size + 1));
  memcpy(buf, data, size);
  buf[size] = 0;
  // Unprintable bytes are skipped only where a string could start; once inside one, the run goes
  // on to the NUL. The bytes 01 41 42 00 43 give "AB" at offset 1 and "C" at offset 4.
  while (i < size) {
    unsigned char c = buf[i];
    if (c < 0x20 || c > 0x7e) {
      ++i;
      continue;
    }
    printf("  [%6tx]  ", ptrdiff_t(i));
    print_symbol(int(size - i), reinterpret_cast<char*>(buf + i));
    putchar('\n');
    any = true;
    while (i < size && buf[i]) ++i;
  }
  if (!any) printf(_("  No strings found in this section."));
  putchar('\n');
  free(buf);
  free(contents);
  free(inflated);
  return true;
}

static bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

// Frees what the row owns and sets the pointers to null, so a second release does no harm. A null
// start is how the loaders recognise a row that has to be read. The name is left in place, as the
// row does not own it.
static void release_debug_row(unsigned row) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  free(e.start);
  e.start = nullptr;
  e.address = 0;
  e.size = 0;
  free(e.reloc_info);
  e.reloc_info = nullptr;
  e.num_relocs = 0;
}

// Finds the display row that matches the section's name, makes sure the row holds this section's
// contents, and runs its display. The raw name is used for matching, the display name for
// messages.
static bool debug_dispatch(unsigned i) {
  const Section* s = &fs.sections[i];
  const char* name = section_raw_name(s);
  const char* printable = section_display_name(s);
  if (s->sh_size == 0) {
    printf(_("\nSection '%s' has no debugging data.\n"), printable);
    return true;
  }
  if (s->sh_type == elf::SHT_NOBITS) {
    printf(_("section '%s' has the NOBITS type - its contents are unreliable.\n"), printable);
    return false;
  }
  // Sections with this prefix are shown through the .debug_info row, so the name is replaced
  // before the table search. The lookup below then uses the new name as well.
  if (starts(name, ".zov.linkonce.wi.")) name = ".debug_info";
  // The count serves as the "not found" value. Uncompressed names are tried over the whole table
  // first, and compressed names only if none of those matched.
  unsigned row = dd::debug_section_count;
  for (unsigned r = 0; r < dd::debug_section_count; ++r) {
    const dd::debug_section_entry& e = dd::debug_section_table[r];
    if (strcmp(e.uncompressed_name, name) == 0 || (r == dd::line && starts(name, ".debug_line."))) {
      row = r;
      break;
    }
  }
  if (row == dd::debug_section_count)
    for (unsigned r = 0; r < dd::debug_section_count; ++r)
      if (dd::debug_section_table[r].compressed_name[0] && strcmp(dd::debug_section_table[r].compressed_name, name) == 0) {
        row = r;
        break;
      }
  if (row == dd::debug_section_count) {
    printf(_("Unrecognized debug section: %s\n"), printable);
    return false;
  }
  dd::debug_section_entry& e = dd::debug_section_table[row];
  const Section* t = lookup_section_named(name);
  // The row may already hold the contents of the section that a lookup by name finds. If that is a
  // different section from the one being dumped, as with a second section of the same name, the
  // row is emptied so that this one gets loaded.
  if (t != s) release_debug_row(row);
  if (row == dd::line && starts(name, ".debug_line.")) e.name = name;
  else if (strcmp(e.uncompressed_name, name) == 0) e.name = e.uncompressed_name;
  else e.name = e.compressed_name;
  // Contents whose relocation failed in part are still shown: the failures
  // have been reported.
  if (!e.start) load_debug_section_row(row, s);
  if (!e.start) return true;
  // While the display runs, fetch_debug_section limits its lookups to this set when it is not
  // null. It is cleared straight afterwards so that later fetches are not restricted by it.
  dd::current_package_section_set = dd::find_package_section_set(fs.file, i);
  int r = e.display(&e, fs.file);
  dd::current_package_section_set = nullptr;
  // The abbrev and info rows stay loaded when they hold the section that the name lookup finds, so
  // later displays can reuse them. In other cases the row is emptied here.
  if (!(t == s && (row == dd::abbrev || row == dd::info))) release_debug_row(row);
  // The lowest bit of the display's result is taken as success.
  return r & 1;
}

void report_missing_requests(unsigned from, bool* ok);

// Runs the requested dumps in section order. A failed dump clears the result but does not stop the
// remaining kinds or sections.
bool show_section_dumps() {
  bool ok = true;
  // Must run before the count is taken, since the loop below works by section index alone.
  resolve_named_dump_requests();
  unsigned n = dump_request_count();
  if (fs.e_shnum == 0 || !fs.sections) {
    report_missing_requests(0, &ok);
    return ok;
  }
  if (n == 0) return true;
  unsigned i = 0;
  for (; i < fs.section_count && i < n; ++i) {
    uint8_t k = dump_request_at(i);
    if (!k) continue;
    const Section* s = &fs.sections[i];
    if ((k & dump_hex) && !hex_dump_section(s, false)) ok = false;
    if ((k & dump_relocated) && !hex_dump_section(s, true)) ok = false;
    if ((k & dump_strings) && !string_dump(s)) ok = false;
    if ((k & dump_debug) && !debug_dispatch(i)) ok = false;
  }
  // Reaching the end of the sections means the request table is at least as long as the section
  // table, so requests from that index on are passed on for reporting.
  if (i >= fs.section_count) report_missing_requests(fs.section_count, &ok);
  return ok;
}

// ---------------------------------------------------------------- relocating

// The relocation types that debug sections use, per machine.  Each
// column is a list of types; an empty list means the machine has none.
struct Reloc_widths {
  // The column decides how a relocation is applied: abs32 and pc32 patch 4 bytes, abs64 and pc64
  // patch 8, w24 patches 3 and w16 patches 2. The pc columns also subtract the offset of the
  // field. Types in none are skipped. For machine 62, type 10 is a 4-byte absolute value and type
  // 2 a 4-byte relative one.
  std::vector<unsigned> machines, none, abs32, pc32, abs64, pc64, w24, w16;
};
static const Reloc_widths reloc_widths[] = {
    {{2, 18, 43}, {0}, {3, 23}, {6}, {54}, {46}, {}, {}},
    {{3, 42}, {0}, {1}, {2}, {}, {}, {}, {}},
    {{4, 188}, {0}, {1}, {4}, {}, {}, {}, {}},
    {{6, 189}, {}, {1}, {2}, {}, {}, {}, {}},
    {{7, 9, 39, 75, 91, 99, 173, 197, 21569, 44357}, {}, {1}, {}, {}, {}, {}, {}},
    {{8}, {0}, {2}, {}, {18}, {}, {}, {}},
    {{15}, {0}, {1, 41}, {9}, {80}, {72}, {}, {}},
    {{19, 9520, 65210}, {}, {2}, {}, {}, {}, {}, {}},
    {{20}, {0}, {1}, {26}, {}, {}, {}, {}},
    {{21}, {0}, {1}, {26}, {38}, {44}, {}, {}},
    {{22, 41872}, {0}, {4}, {5}, {22}, {23}, {}, {}},
    {{23}, {}, {6}, {13}, {}, {}, {}, {}},
    {{36}, {}, {51}, {}, {}, {}, {}, {}},
    {{40}, {0}, {2}, {3}, {}, {}, {}, {}},
    {{45, 89, 140}, {0}, {1}, {}, {}, {}, {}, {2}},
    {{46, 47, 48}, {}, {1}, {}, {}, {}, {}, {17}},
    {{50}, {0}, {37, 101}, {}, {39}, {79}, {}, {}},
    {{53, 70, 87, 36992}, {}, {6}, {}, {}, {}, {}, {}},
    {{62, 180, 181}, {0}, {10}, {2}, {1}, {24}, {}, {}},
    {{76}, {0}, {3}, {}, {}, {}, {}, {}},
    {{80, 61453}, {}, {4}, {}, {}, {}, {}, {}},
    {{83, 4183}, {0, 30, 31, 32}, {1}, {36}, {}, {}, {}, {4}},
    {{84, 138, 177, 13104, 23205}, {}, {3}, {}, {}, {}, {}, {}},
    {{85, 30288}, {}, {6}, {}, {}, {}, {}, {3}},
    {{86, 30326}, {}, {12}, {}, {}, {}, {}, {}},
    {{88}, {0}, {34}, {}, {}, {}, {}, {}},
    {{90, 57005}, {}, {1}, {}, {}, {}, {4}, {2}},
    {{92}, {0}, {1}, {9}, {}, {}, {}, {2}},
    {{93, 195}, {0}, {4}, {49}, {}, {}, {}, {2}},
    {{94, 43975}, {0, 17, 18, 19}, {1}, {14}, {}, {}, {}, {}},
    {{101, 33303}, {}, {2}, {}, {}, {}, {}, {1}},
    {{105}, {}, {1}, {}, {}, {}, {}, {5}},
    {{106}, {}, {18}, {}, {}, {}, {}, {}},
    {{113}, {0}, {12}, {}, {}, {}, {}, {13}},
    {{114}, {}, {15}, {}, {}, {}, {}, {}},
    {{115}, {}, {4}, {}, {}, {}, {}, {3}},
    {{116, 18056}, {0}, {3}, {}, {}, {}, {}, {2}},
    {{120, 65200}, {}, {3}, {}, {}, {}, {}, {1}},
    {{135}, {}, {8}, {}, {}, {}, {}, {}},
    {{144}, {0, 65, 66, 67}, {11}, {}, {}, {}, {}, {8}},
    {{167}, {0, 204, 205, 206, 207}, {20}, {}, {}, {}, {}, {19}},
    {{174}, {3}, {2}, {}, {}, {}, {}, {}},
    {{183}, {0, 256}, {1, 258}, {261}, {257}, {260}, {}, {}},
    {{191}, {0}, {2}, {6}, {1}, {5}, {}, {}},
    {{221}, {}, {3}, {6}, {}, {}, {}, {2}},
    {{222}, {0}, {1}, {}, {}, {}, {5}, {}},
    {{223, 16727}, {0}, {1}, {}, {}, {}, {}, {}},
    {{243}, {0}, {1}, {}, {2}, {}, {}, {}},
    {{4185}, {}, {1}, {}, {}, {}, {}, {5}},
    {{4643}, {0}, {3}, {6}, {}, {}, {}, {5}},
    {{36902}, {0}, {1}, {10}, {2}, {11}, {}, {}},
    {{48879}, {}, {1}, {}, {}, {}, {}, {2}},
    {{65211}, {0}, {1}, {}, {}, {}, {}, {9}},
};

// A linear search is enough here, as the lists hold a handful of entries.
static bool has(const std::vector<unsigned>& v, unsigned t) {
  for (unsigned x : v)
    if (x == t) return true;
  return false;
}

// These two values persist between calls to keep messages from repeating. An unknown machine is
// reported again only after a different unknown one, and an unsupported type only when it differs
// from the last unsupported type.
static unsigned last_missing_machine = ~0u;
static int last_unsupported_type = -1;

// Symbol-difference pairs of MN10300, MSP430 and RL78: a difference
// relocation remembers a symbol (or, on RL78, computes a value) that the
// next storing relocation consumes.  Returns true when the relocation was
// handled here.
struct Difference_state {
  // Points into the symbol array of the current relocate_section_contents call, so it must not
  // outlive that array.
  const Elf_symbol* pending = nullptr;
  uint64_t rl78_current = 0, rl78_previous = 0, rl78_saved = 0;
};
static Difference_state difference;

// Returns true even when the offset is bad: the relocation has been reported and must not go on to
// the general code.
static bool store_difference(const Elf_reloc& r, unsigned width, uint64_t value, unsigned char* start,
                             uint64_t size, const char* bad_offset) {
  // Testing the low 32 bits for a negative value also keeps the sum from wrapping: an offset
  // within a few bytes of the 64-bit limit has those bits negative and is rejected before the
  // addition matters.
  if (int32_t(uint32_t(r.r_offset)) < 0 || r.r_offset + width > size) {
    error(bad_offset, (unsigned long)r.r_offset);
    return true;
  }
  put_value(start + r.r_offset, value, width);
  return true;
}

// Called for relocations in file order, since a pair is recognised by what came before it. False
// sends the relocation on to the general code, which covers both ordinary types and an unexpected
// type after the first half of a pair.
static bool apply_symbol_difference(const Elf_reloc& r, unsigned type, const Elf_symbol* syms, uint64_t nsyms,
                                    unsigned char* start, uint64_t size) {
  unsigned m = fs.e_machine;
  uint64_t si = reloc_symbol(r.r_info);
  auto symbol = [&](const char* bad_index) -> const Elf_symbol* {
    if (!syms || si >= nsyms) {
      error(bad_index, (unsigned long)si);
      return nullptr;
    }
    return &syms[si];
  };
  if (m == 89 || m == 48879) {
    // Type 33 remembers its symbol, and the next type 1 or 2 stores its own symbol value plus
    // addend minus the remembered value. With 0x100 remembered and 0x140 in the second symbol,
    // addend 0, the field receives 0x40.
    if (type == 33) {
      difference.pending = symbol(_("MN10300_SYM_DIFF reloc contains invalid symbol index %lu\n"));
      return true;
    }
    if (type == 34) return true;
    if (difference.pending && (type == 1 || type == 2)) {
      const Elf_symbol* s = symbol(_("MN10300 reloc contains invalid symbol index %lu\n"));
      uint64_t v = s ? s->st_value + uint64_t(r.r_addend) - difference.pending->st_value : 0;
      difference.pending = nullptr;
      if (!s) return true;
      return store_difference(r, type == 1 ? 4 : 2, v, start, size,
                              _("MN10300 sym diff reloc contains invalid offset: 0x%lx\n"));
    }
    if (difference.pending) {
      error(_("Unhandled MN10300 reloc type found after SYM_DIFF reloc\n"));
      difference.pending = nullptr;
    }
    return false;
  }
  if (m == 105 || m == 4185) {
    // Chooses between two numberings of the types. Type 10 starts a pair only when this is false,
    // and the 2-byte types differ too: 2 and 15 when it is true, 5 and 9 when it is false. The
    // test matches the msp430x one in relocate_section_contents, and the two must stay in step.
    bool x = m == 105 && ((fs.e_flags & 0xff) == 45 || fs.ident[elf::EI_OSABI] == 0);
    if (type == 21 || (type == 10 && !x)) {
      difference.pending = symbol(_("MSP430 SYM_DIFF reloc contains invalid symbol index %lu\n"));
      return true;
    }
    if (!difference.pending) return false;
    unsigned width = 0;
    if (type == 1) width = 4;
    else if (type == 3) width = 2;
    else if (x && (type == 2 || type == 15)) width = 2;
    else if (!x && (type == 5 || type == 9)) width = 2;
    if (!width) {
      error(_("Unhandled MSP430 reloc type found after SYM_DIFF reloc\n"));
      difference.pending = nullptr;
      return false;
    }
    const Elf_symbol* s = symbol(_("MSP430 reloc contains invalid symbol index %lu\n"));
    uint64_t v = s ? s->st_value + uint64_t(r.r_addend) - difference.pending->st_value : 0;
    difference.pending = nullptr;
    if (!s) return true;
    return store_difference(r, width, v, start, size, _("MSP430 sym diff reloc contains invalid offset: 0x%lx\n"));
  }
  if (m == 197) {
    switch (type) {
      case 128: {
        // Two of these in a row leave the first symbol in rl78_previous and the second in
        // rl78_current. For 0x140 followed by 0x100, type 131 saves 0x40 and clears both, and type
        // 65 or 67 then writes 0x40 in 4 or 2 bytes.
        difference.rl78_previous = difference.rl78_current;
        const Elf_symbol* s = symbol(_("RL78_SYM reloc contains invalid symbol index %lu\n"));
        if (s) difference.rl78_current = s->st_value + uint64_t(r.r_addend);
        return true;
      }
      case 131:
        difference.rl78_saved = difference.rl78_previous - difference.rl78_current;
        difference.rl78_previous = difference.rl78_current = 0;
        return true;
      case 65:
      case 67: {
        uint64_t v = difference.rl78_saved;
        // The saved difference is used up by one store, so a later store without a new subtraction
        // writes 0.
        difference.rl78_saved = 0;
        return store_difference(r, type == 65 ? 4 : 2, v, start, size,
                                _("RL78 sym diff reloc contains invalid offset: 0x%lx\n"));
      }
    }
  }
  return false;
}

// Patches the contents in place from the first relocation section that applies to s. Having
// nothing to relocate counts as success. A bad relocation is reported and skipped, so false can
// come with partly patched data. When relocs_out is given, the caller owns the array returned
// there, which may be filled even when the result is false.
bool relocate_section_contents(const Section* s, unsigned char* start, uint64_t size,
                               Elf_reloc** relocs_out, uint64_t* nrelocs_out) {
  if (relocs_out) {
    *relocs_out = nullptr;
    *nrelocs_out = 0;
  }
  // Only in a relocatable object is r_offset an offset into the section, which is how it is used
  // below.
  if (fs.e_type != elf::ET_REL) return true;
  unsigned idx = section_index(s);
  const Section* rs = nullptr;
  for (unsigned i = 0; i < fs.section_count; ++i) {
    const Section& r = fs.sections[i];
    if ((r.sh_type == elf::SHT_RELA || r.sh_type == elf::SHT_REL) && r.sh_info < fs.e_shnum &&
        r.sh_info == idx && r.sh_size != 0 && r.sh_link < fs.e_shnum) {
      rs = &r;
      break;
    }
  }
  if (!rs) return true;
  bool is_rela = rs->sh_type == elf::SHT_RELA;
  Elf_reloc* rels;
  uint64_t n;
  if (!(is_rela ? read_rela_entries(rs->sh_offset, rs->sh_size, &rels, &n)
                : read_rel_entries(rs->sh_offset, rs->sh_size, &rels, &n)))
    return false;
  // The earlier test compared the link with e_shnum; this one uses the number of records held in
  // fs.sections, which is about to be indexed.
  if (rs->sh_link >= fs.section_count) { free(rels); return false; }
  const Section& symsec = fs.sections[rs->sh_link];
  if (symsec.sh_type != elf::SHT_SYMTAB && symsec.sh_type != elf::SHT_DYNSYM) {
    free(rels);
    return false;
  }
  uint64_t nsyms;
  Elf_symbol* syms = read_symbols(&symsec, &nsyms);
  const Reloc_widths* w = nullptr;
  for (auto& r : reloc_widths)
    if (has(r.machines, fs.e_machine)) w = &r;
  bool ok = true;
  for (uint64_t i = 0; i < n; ++i) {
    const Elf_reloc& r = rels[i];
    unsigned type = reloc_type(r.r_info);
    // Goes first because the general code would store a plain symbol value where half of a pair
    // belongs, and would reject the types that start a pair.
    if (apply_symbol_difference(r, type, syms, nsyms, start, size)) continue;
    if (!w || w->abs32.empty()) {
      if (last_missing_machine != fs.e_machine) {
        error(_("Missing knowledge of 32-bit reloc types used in DWARF sections of machine number %d\n"),
              int(fs.e_machine));
        last_missing_machine = fs.e_machine;
      }
      ok = false;
      break;
    }
    if (has(w->none, type)) continue;
    unsigned width = 0;
    bool pcrel = false;
    // MSP430 numbers its 16-bit type 2 in its MSP430X form.
    bool msp430x = fs.e_machine == 105 && ((fs.e_flags & 0xff) == 45 || fs.ident[elf::EI_OSABI] == 0);
    // The first column that contains the type decides the width; a width still 0 after the chain
    // means the type is not supported.
    if (has(w->abs32, type)) width = 4;
    else if (has(w->pc32, type)) { width = 4; pcrel = true; }
    else if (has(w->abs64, type)) width = 8;
    else if (has(w->pc64, type)) { width = 8; pcrel = true; }
    else if (has(w->w24, type)) width = 3;
    else if (msp430x ? type == 2 : has(w->w16, type)) width = 2;
    if (width == 0) {
      if (int(type) != last_unsupported_type)
        warn(_("unable to apply unsupported reloc type %d to section %s\n"), int(type), section_display_name(s));
      last_unsupported_type = int(type);
      ok = false;
      continue;
    }
    // Written as a subtraction so that a huge offset cannot wrap around. With size 16, width 8 and
    // offset 12, 8 is more than the 4 bytes left and the relocation is skipped.
    if (r.r_offset > size || width > size - r.r_offset) {
      warn(_("skipping invalid relocation offset 0x%lx in section %s\n"), (unsigned long)r.r_offset,
           section_display_name(s));
      ok = false;
      continue;
    }
    uint64_t si = reloc_symbol(r.r_info);
    if (!syms || si >= nsyms) {
      warn(_("skipping invalid relocation symbol index 0x%lx in section %s\n"), (unsigned long)si,
           section_display_name(s));
      ok = false;
      continue;
    }
    const Elf_symbol& sym = syms[si];
    unsigned st = sym.st_info & 0xf;
    // Symbol index 0 means that the relocation has no symbol, so its type is not checked.
    if (si != 0 && st != elf::STT_NOTYPE && st != elf::STT_OBJECT && st != elf::STT_FUNC &&
        st != elf::STT_SECTION && st != elf::STT_COMMON) {
      warn(_("skipping unexpected symbol type %s in %ld'th relocation in section %s\n"),
           symbol_type_text(st), long(i), section_display_name(rs));
      ok = false;
      continue;
    }
    unsigned char* field = start + r.r_offset;
    // Without an explicit addend the starting value comes from the field itself, as it also does
    // for EM_SH. It is read unsigned, which does no harm: 0xfffffffc plus 0x100 still leaves 0xfc
    // in the low 4 bytes that are stored.
    int64_t addend = (is_rela && fs.e_machine != elf::EM_SH) ? r.r_addend : int64_t(get_value(field, width));
    unsigned m = fs.e_machine;
    // For these machine and type pairs the value already in the field counts in addition to the
    // explicit addend.
    if (is_rela && m != elf::EM_SH &&
        (((m == 94 || m == 91 || m == 99) && type == 1) || ((m == 86 || m == 30326) && type == 12)))
      addend += int64_t(get_value(field, width));
    uint64_t value;
    // The relative form subtracts the field's offset in the section. With symbol value 0x40,
    // addend -4 and offset 0x10 the result is 0x2c.
    if (pcrel) {
      if (fs.e_machine == elf::EM_PARISC) addend -= 8;
      value = uint64_t(addend) + sym.st_value - r.r_offset;
    } else {
      value = uint64_t(addend) + sym.st_value;
    }
    put_value(field, value, width);
  }
  free(syms);
  // A pair left open at the end must not carry over: pending would point into the symbols just
  // freed, and a leftover value could reach the next section.
  difference = Difference_state{};
  if (relocs_out) {
    *relocs_out = rels;
    *nrelocs_out = n;
  } else {
    free(rels);
  }
  return ok;
}

// ---------------------------------------------------------------- debug rows

bool load_debug_section_row(unsigned row, const Section* s) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  char purpose[80];
  // The name is cut to 63 characters; with the 13 of the suffix and the NUL that makes 77, which
  // fits.
  snprintf(purpose, sizeof purpose, "%.63s section data", e.name ? e.name : "");
  e.address = s->sh_addr;
  e.spare = nullptr;
  unsigned char* raw = read_file_block(nullptr, s->sh_offset, 1, s->sh_size, purpose);
  if (!raw) {
    e.size = 0;
    return false;
  }
  unsigned char* data = raw;
  uint64_t size = s->sh_size;
  uint64_t usize = 0;
  unsigned char* start = raw;
  uint64_t csize = size;
  if (s->sh_flags & elf::SHF_COMPRESSED) {
    // These are the sizes of the ELF compression header in the 32-bit and 64-bit classes.
    unsigned need = fs.is32 ? 12 : 24;
    if (size < need) {
      warn(_("compressed section %s is too small to contain a compression header"), e.name);
      free(raw);
      return false;
    }
    Compression ch;
    unsigned h = read_compression_header(&ch, raw, size);
    if (ch.ch_type != 1) {
      warn(_("section '%s' has unsupported compress type: %d\n"), e.name, ch.ch_type);
      free(raw);
      return false;
    }
    if (!plausible_alignment(ch.ch_addralign)) {
      warn(_("compressed section '%s' is corrupted\n"), e.name);
      free(raw);
      return false;
    }
    start = raw + h;
    csize = size - h;
    usize = ch.ch_size;
    // A header that declares no uncompressed size leads to the bytes after it being used as they
    // are.
    if (usize == 0) {
      data = start;
      size = csize;
    }
  } else if (size > 12 && memcmp(raw, "ZLIB", 5) == 0) {
    usize = get_be_value(raw + 4, 8);
    start = raw + 12;
    csize = size - 12;
  }
  if (usize != 0) {
    unsigned char* p = start;
    if (!inflate_section_contents(&p, usize, &csize)) {
      error(_("Unable to decompress section %s\n"), section_display_name(s));
      free(raw);
      return false;
    }
    // After inflating, p refers to a separate buffer, so the raw bytes can go.
    free(raw);
    data = p;
    size = usize;
  } else if (data != raw) {
    // Keep a buffer the row owns from its start.
    unsigned char* copy = static_cast<unsigned char*>(malloc(size + 1));
    memcpy(copy, data, size);
    copy[size] = 0;
    free(raw);
    data = copy;
  }
  e.start = data;
  e.size = size;
  free(e.reloc_info);
  e.reloc_info = nullptr;
  e.num_relocs = 0;
  if (e.relocate) {
    Elf_reloc* rels;
    uint64_t nrels;
    // Relocations are applied in file order and sorted only afterwards, because the
    // symbol-difference pairs depend on that order. For an object that is not relocatable, rels
    // comes back null and nrels 0.
    bool r = relocate_section_contents(s, data, size, &rels, &nrels);
    // Kept only to answer whether an offset has a relocation: by offset.
    if (rels)
      std::sort(rels, rels + nrels, [](const Elf_reloc& a, const Elf_reloc& b) { return a.r_offset < b.r_offset; });
    e.reloc_info = rels;
    e.num_relocs = nrels;
    return r;
  }
  return true;
}

// Callback through which a display asks for another section's row; it returns 1 when the row has
// contents. The uncompressed name is tried before the compressed one, and e.name is set before
// loading because the load messages use it.
static int fetch_debug_section(unsigned row, void*) {
  dd::debug_section_entry& e = dd::debug_section_table[row];
  const Section* s = lookup_named_section_among(e.uncompressed_name, dd::current_package_section_set);
  if (s) {
    e.name = e.uncompressed_name;
  } else if (e.compressed_name[0]) {
    s = lookup_named_section_among(e.compressed_name, dd::current_package_section_set);
    if (s) e.name = e.compressed_name;
  }
  if (!s) return 0;
  // With a package set in force, a loaded row may belong to a different set, so it is read afresh.
  // Without one, contents already loaded are reused.
  if (dd::current_package_section_set) release_debug_row(row);
  if (e.start) return 1;
  // A section whose relocation failed in part is still given to the
  // display; the failures have been reported.
  load_debug_section_row(row, s);
  return e.start ? 1 : 0;
}

// Relies on load_debug_section_row having sorted the array by offset. With relocations at 4, 8 and
// 16, asking for 8 finds an exact match and returns 1, while asking for 9 lands on 16 and returns
// 0.
static int debug_section_has_reloc_at(dd::debug_section_entry* e, uint64_t offset) {
  if (!e || !e->reloc_info) return 0;
  const Elf_reloc* r = static_cast<const Elf_reloc*>(e->reloc_info);
  const Elf_reloc* end = r + e->num_relocs;
  const Elf_reloc* at =
      std::lower_bound(r, end, offset, [](const Elf_reloc& a, uint64_t off) { return a.r_offset < off; });
  return at != end && at->r_offset == offset;
}

// Reads in the byte order of the object currently held in fs, so the display needs no byte order
// of its own.
static uint64_t byte_reader(const unsigned char* p, unsigned n) { return get_value(p, n); }

// Connects the DWARF display to this program's section loading, value reading and messages. It has
// to run before a display that uses these callbacks.
void install_debug_callbacks() {
  dd::tool.fetch_debug_section = fetch_debug_section;
  dd::tool.release_debug_section = release_debug_row;
  dd::tool.debug_section_has_reloc_at = debug_section_has_reloc_at;
  dd::tool.byte_reader = byte_reader;
  dd::tool.error = error;
  dd::tool.warn = warn;
}

}  // namespace dravo
