// Macro information: the .debug_macinfo lists and the .debug_macro units.
#include <cstring>
#include <string>

#include "dwarf_internal.h"

namespace dwarf_display {

// Prints macro information in two formats. A .debug_macinfo section is one run of opcodes read up
// to the section end, while .debug_macro is a row of units, each with a header, an optional
// description of extension opcodes and entries up to a zero opcode. For the latter,
// macro_file_name walks a line program header to turn a file number into a name. Text stored
// inline is read through bounded_string, which moves the cursor past the terminating NUL, or one
// beyond end if there is none, so callers compare the cursor with end before going on.
static std::string bounded_string(const unsigned char** p, const unsigned char* end) {
  // A cursor at or beyond end yields an empty string without a read; otherwise the search for the
  // NUL stops at end.
  size_t n = *p < end ? strnlen(reinterpret_cast<const char*>(*p), size_t(end - *p)) : 0;
  std::string s(reinterpret_cast<const char*>(*p), n);
  *p += n + 1;
  return s;
}

int show_debug_macinfo_section(debug_section_entry* row, void*) {
  printf(_("Contents of the %s section:\n\n"), row->name);
  const unsigned char* p = row->start;
  const unsigned char* end = p + row->size;
  while (p < end) {
    unsigned op = *p++;
    // A byte that matches no case, such as the 0 that ends a list, is passed over, which carries
    // the loop into the next list.
    switch (op) {
      // Define and undefine share one layout, a line number and then the text, so only the output
      // differs.
      case 1:
      case 2: {
        int line = int(read_uleb(&p, end));
        std::string s = bounded_string(&p, end);
        printf(op == 1 ? " DW_MACINFO_define - lineno : %d macro : %s\n" : " DW_MACINFO_undef - lineno : %d macro : %s\n",
               line, s.c_str());
        break;
      }
      case 3: {
        int line = int(read_uleb(&p, end));
        int file = int(read_uleb(&p, end));
        printf(" DW_MACINFO_start_file - lineno: %d filenum: %d\n", line, file);
        break;
      }
      case 4: printf(" DW_MACINFO_end_file\n"); break;
      case 0xff: {
        int c = int(read_uleb(&p, end));
        std::string s = bounded_string(&p, end);
        printf(" DW_MACINFO_vendor_ext - constant : %d string : %s\n", c, s.c_str());
        break;
      }
    }
  }
  return 1;
}

// The name of file f of the line program at offset off (DWARF 2 to 4).
static bool macro_file_name(uint64_t off, uint64_t f, std::string* dir, std::string* name) {
  debug_section_entry& l = debug_section_table[line];
  // The caller must have fetched the line section. File numbers start at 1 in these versions, so 0
  // names no file.
  if (!l.start || off >= l.size || f == 0) return false;
  const unsigned char* p = l.start + off;
  const unsigned char* end = l.start + l.size;
  unsigned osize, lensize;
  uint64_t len = read_initial_length(p, end, &osize, &lensize);
  // The whole line program has to fit in the section before its header is trusted for the walk.
  if (len + lensize > l.size) return false;
  p += lensize;
  unsigned version = unsigned(get_bounded_value(p, 2, end));
  // DWARF 5 lays out the directory and file tables differently; the caller then prints the number
  // without a name.
  if (version < 2 || version > 4) return false;
  // Skips version, header length, minimum instruction length, in version 4 the maximum operations
  // per instruction, then default_is_stmt, line_base and line_range. For 32-bit version 4 that is
  // 2 + 4 + 1 + 1 + 3 = 11 bytes.
  p += 2 + osize + 1 + (version == 4 ? 1 : 0) + 3;
  if (p >= end) return false;
  unsigned opcode_base = *p++;
  // The table that follows has one byte per standard opcode, opcode_base - 1 in all: 12 bytes for
  // 13. A value of 0 would move the position backwards.
  if (opcode_base == 0) return false;
  p += opcode_base - 1;
  const unsigned char* dirs = p;
  while (p < end && *p) p += strnlen(reinterpret_cast<const char*>(p), size_t(end - p)) + 1;
  // Steps over the empty string that closes the directory table; the file table starts right after
  // it.
  ++p;
  // An entry is a name and three ULEB128 numbers: directory, time and length. For f = 3 two
  // entries are skipped. An empty name closes the table, so a number that is too high gives false.
  for (uint64_t i = 1; i < f; ++i) {
    if (p >= end || *p == 0) return false;
    bounded_string(&p, end);
    read_uleb(&p, end);
    read_uleb(&p, end);
    read_uleb(&p, end);
  }
  if (p >= end || *p == 0) return false;
  *name = bounded_string(&p, end);
  uint64_t d = read_uleb(&p, end);
  dir->clear();
  // Directory 0 is the compilation directory, which this table does not hold, so the name is
  // returned alone with dir empty.
  if (d == 0) return true;
  const unsigned char* q = dirs;
  // Directories count from 1 as well: d = 2 skips one string from the saved start of the table.
  for (uint64_t i = 1; i < d; ++i) {
    if (q >= end || *q == 0) return false;
    bounded_string(&q, end);
  }
  if (q >= end || *q == 0) return false;
  *dir = bounded_string(&q, end);
  return true;
}

// Returns 0 at the first unit, opcode or form it cannot read. No unit length is read from the
// header, so there is no way to jump to the next unit.
int show_debug_macro_section(debug_section_entry* row, void* file) {
  // These sections are fetched first because file names and indirect strings are looked up in them
  // during the walk.
  tool.fetch_debug_section(str, file);
  tool.fetch_debug_section(line, file);
  // DWARF 5 units name strings by index through the string offsets table.
  tool.fetch_debug_section(str_offsets, file);
  // The first unit's base serves all macro units; without unit information 8 is used.
  uint64_t str_base = load_debug_unit_info(file) ? debug_units[0].str_offsets_base : 8;
  printf(_("Contents of the %s section:\n\n"), row->name);
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  while (p < end) {
    uint64_t unit_off = uint64_t(p - start);
    unsigned version = unsigned(get_bounded_value(p, 2, end));
    p += 2;
    if (version != 4 && version != 5) {
      error(_("Only Ovek extension to DWARF 4 or 5 of %s is currently supported.\n"), row->name);
      return 0;
    }
    unsigned flags = unsigned(get_bounded_value(p, 1, end));
    p += 1;
    // Flag bit 0 selects 8-byte offsets, bit 1 announces a .debug_line offset and bit 2 the opcode
    // description table. Flags of 3 thus mean 8-byte offsets with a line offset present.
    unsigned osize = (flags & 1) ? 8 : 4;
    printf(_("  Offset:                      0x%lx\n"), (unsigned long)unit_off);
    printf(_("  Version:                     %d\n"), int(version));
    printf(_("  Offset size:                 %d\n"), int(osize));
    uint64_t line_off = 0;
    if (flags & 2) {
      line_off = get_bounded_value(p, osize, end);
      p += osize;
      printf(_("  Offset into .debug_line:     0x%lx\n"), (unsigned long)line_off);
    }
    // For each opcode, the place of its description: a ULEB128 count and then that many form
    // bytes. It starts empty for every unit, so descriptions do not carry over.
    const unsigned char* ext[256] = {};
    if (flags & 4) {
      unsigned count = unsigned(get_bounded_value(p, 1, end));
      p += 1;
      if (count) printf(_("  Extension opcode arguments:\n"));
      for (unsigned i = 0; i < count && p < end; ++i) {
        unsigned op = *p++;
        // Saved before the count is read, because the entry loop reads the count again from here.
        ext[op] = p;
        uint64_t n = read_uleb(&p, end);
        if (n == 0) {
          printf(_("    DW_MACRO_%02x has no arguments\n"), op);
          continue;
        }
        printf(_("    DW_MACRO_%02x arguments: "), op);
        for (uint64_t k = 0; k < n && p < end; ++k) {
          unsigned form = *p++;
          switch (form) {
            // Forms are checked while the table is read, before an entry can use one to find the
            // size of its operand.
            case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
            case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: case 0x0f: case 0x17:
              break;
            default:
              error(_("Invalid extension opcode form %s\n"), form_name_text(form));
              return 0;
          }
          printf("%s%s", form_name_text(form), k + 1 < n ? ", " : "\n");
        }
      }
    }
    putchar('\n');
    for (;;) {
      // Only a zero opcode ends a unit properly, so reaching the section end first is an error.
      if (p >= end) {
        error(_(".debug_macro section not zero terminated\n"));
        return 0;
      }
      unsigned op = *p++;
      // Tested outside the switch, where break leaves the entry loop and not just a case.
      if (op == 0) break;
      switch (op) {
        case 1:
        case 2: {
          int l = int(read_uleb(&p, end));
          std::string s = bounded_string(&p, end);
          printf(op == 1 ? " DW_MACRO_define - lineno : %d macro : %s\n" : " DW_MACRO_undef - lineno : %d macro : %s\n",
                 l, s.c_str());
          break;
        }
        case 3: {
          int l = int(read_uleb(&p, end));
          uint64_t f = read_uleb(&p, end);
          std::string dir, name;
          // The file number only has meaning in a line program, so without its offset the number
          // is printed alone.
          if (!(flags & 2)) {
            error(_("DW_MACRO_start_file used, but no .debug_line offset provided.\n"));
            printf(" DW_MACRO_start_file - lineno: %d filenum: %d\n", l, int(f));
          } else if (macro_file_name(line_off, f, &dir, &name)) {
            printf(" DW_MACRO_start_file - lineno: %d filenum: %d filename: %s%s%s\n", l, int(f), dir.c_str(),
                   dir.empty() ? "" : "/", name.c_str());
          } else {
            printf(" DW_MACRO_start_file - lineno: %d filenum: %d\n", l, int(f));
          }
          break;
        }
        case 4: printf(" DW_MACRO_end_file\n"); break;
        case 5:
        case 6: {
          int l = int(read_uleb(&p, end));
          // The text lies in the string section; the entry holds an offset whose width is set by
          // the unit's flags.
          uint64_t off = get_bounded_value(p, osize, end);
          p += osize;
          printf(op == 5 ? " DW_MACRO_define_strp - lineno : %d macro : %s\n"
                         : " DW_MACRO_undef_strp - lineno : %d macro : %s\n",
                 l, debug_str_at(str, off));
          break;
        }
        case 7:
        case 10: {
          // The offset is only printed; the imported unit is not followed from here.
          uint64_t off = get_bounded_value(p, osize, end);
          p += osize;
          printf(op == 7 ? " DW_MACRO_import - offset : 0x%lx\n" : " DW_MACRO_import_sup - offset : 0x%lx\n",
                 (unsigned long)off);
          break;
        }
        case 8:
        case 9: {
          int l = int(read_uleb(&p, end));
          // For the two sup kinds the string is not looked up, and the output shows its offset
          // instead.
          uint64_t off = get_bounded_value(p, osize, end);
          p += osize;
          printf(op == 8 ? " DW_MACRO_define_sup - lineno : %d macro offset : 0x%lx\n"
                         : " DW_MACRO_undef_sup - lineno : %d macro offset : 0x%lx\n",
                 l, (unsigned long)off);
          break;
        }
        case 11:
        case 12: {  // DWARF 5: the string by its index
          int l = int(read_uleb(&p, end));
          uint64_t idx = read_uleb(&p, end);
          printf(op == 11 ? " DW_MACRO_define_strx - lineno : %d macro : %s\n"
                          : " DW_MACRO_undef_strx - lineno : %d macro : %s\n",
                 l, indexed_string_text(idx, osize, str_base));
          break;
        }
        default: {
          // Without a description the length of the operands is unknown, and so is the start of
          // the next entry.
          if (!ext[op]) {
            error(_(" Unknown macro opcode %02x seen\n"), op);
            return 0;
          }
          // Two cursors run side by side: d over the forms in the description, p over the operands
          // in the entry. For forms 0x0b and 0x08 one byte and then an inline string are taken
          // from p.
          const unsigned char* d = ext[op];
          uint64_t n = read_uleb(&d, end);
          if (n == 0) {
            printf(" DW_MACRO_%02x\n", op);
            break;
          }
          printf(" DW_MACRO_%02x -", op);
          for (uint64_t k = 0; k < n && d < end; ++k) {
            unsigned form = *d++;
            p = show_attribute_value(0, form, 0, p, end, 0, 0, osize, int(version), nullptr, 0, row, ' ', 0, 0);
            if (k + 1 < n) putchar(',');
          }
          putchar('\n');
        }
      }
    }
    putchar('\n');
  }
  return 1;
}

}  // namespace dwarf_display
