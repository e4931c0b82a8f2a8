// Line-number programs, raw and decoded, DWARF 2 to 5.
#include <cstring>
#include <string>
#include <vector>

#include "dwarf/reader.h"
#include "dwarf_internal.h"

namespace dwarf_display {

// Walks a line-number section unit by unit and prints it as a raw listing of header, tables and
// opcodes, as a table of resolved rows, or as both. show_debug_line_section picks the dumps from
// dump_lines, and each dump makes its own pass over the section. For a full section, parse_header
// reads the fixed header, the dump reads the directory and file tables itself, and machine_header
// hands the result to the DWARF layer's state machine, which decodes the opcodes. Partial sections
// carry no header, so they borrow the one saved by the same dump from an earlier full section,
// which therefore has to be dumped first.
struct Line_header {
  // Counts the bytes after the length field, not the field itself, so a unit ends at its start
  // plus length plus 4 or 12. parse_header may replace the stored value when a relocation applies
  // to it.
  uint64_t length = 0;
  unsigned version = 0;
  uint64_t header_length = 0;
  unsigned min_insn_length = 0, max_ops = 1, default_is_stmt = 0;
  int line_base = 0;
  // A line_range of 0 doubles as the mark of a header that was never filled in. Both dumps change
  // a 0 read from the file to 1 before they save a header, so the mark stays unambiguous.
  unsigned line_range = 0, opcode_base = 0, offset_size = 4, address_size = 0;
};

// The layer's state machine over a program whose header the display read
// (and may have mended) itself.
// The byte order of the file, as the tool reads its words.
static elf::Byte_order file_byte_order() {
  // The bytes 1, 0 read as 1 in little-endian order and as 256 in big-endian order, so any result
  // other than 1 selects big-endian.
  static const unsigned char probe[2] = {1, 0};
  return elf::Byte_order{tool.byte_reader(probe, 2) != 1};
}

// Called after the dump has mended line_range, so that the machine decodes with the same values
// the display uses. The unit and header lengths are not passed on, because the dumps find the
// start and end of the program themselves.
static dwarf::Line_header machine_header(const Line_header& h, const unsigned char* std_opcodes) {
  dwarf::Line_header m;
  m.version = h.version;
  m.min_insn_length = h.min_insn_length;
  m.max_ops_per_insn = h.max_ops;
  m.default_is_stmt = h.default_is_stmt != 0;
  m.line_base = h.line_base;
  m.line_range = h.line_range;
  m.opcode_base = h.opcode_base;
  m.standard_lengths = std_opcodes;
  return m;
}
// The last full header seen by each dump, kept between calls for the partial sections that follow.
// There are two because the raw and decoded dumps run separately, and each relies on its own copy.
static Line_header saved_raw, saved_decoded;

// Reads the header from the length field through opcode_base and returns a pointer to the array of
// standard opcode lengths that follows. On null the callers give up on the rest of the section,
// since without a valid length the next unit cannot be found. *unit_end may be unset in that case.
static const unsigned char* parse_header(debug_section_entry* row, const unsigned char* p,
                                         const unsigned char* end, Line_header* h,
                                         const unsigned char** unit_end) {
  const unsigned char* start = p;
  h->length = get_bounded_value(p, 4, end);
  unsigned lensize = 4;
  p += 4;
  h->offset_size = 4;
  // The escape value 0xffffffff announces 64-bit DWARF: the real length is in the next 8 bytes,
  // and offsets in this unit, header_length among them, are 8 bytes wide.
  if (h->length == 0xffffffff) {
    h->length = get_bounded_value(p, 8, end);
    p += 8;
    lensize = 12;
    h->offset_size = 8;
  }
  if (uint64_t(end - start) < lensize) return nullptr;
  // The second comparison catches a 64-bit length so large that adding the field size wraps around
  // to a small number and would pass the first one.
  if (h->length + lensize > uint64_t(end - start) || h->length + lensize < h->length) {
    // In a relocatable file the length may still await a relocation, and then the unit is taken to
    // fill the rest of the section. The offset asked about is that of the length value: the unit
    // start for 32-bit DWARF, and 4 bytes later, past the escape, for 64-bit.
    if (tool.debug_section_has_reloc_at(row, uint64_t(p - lensize - row->start + (lensize == 12 ? 4 : 0)))) {
      h->length = uint64_t(end - start) - lensize;
    } else {
      warn(_("The length field (0x%lx) in the debug_line header is wrong - the section is too small\n"),
           (unsigned long)h->length);
      return nullptr;
    }
  }
  h->version = unsigned(get_bounded_value(p, 2, end));
  p += 2;
  if (h->version < 2 || h->version > 5) {
    warn(_("Only DWARF version 2, 3, 4 and 5 line info is currently supported.\n"));
    return nullptr;
  }
  // Version 5 puts an address size and a segment selector size before header_length. For older
  // versions address_size stays 0.
  if (h->version >= 5) {
    h->address_size = unsigned(get_bounded_value(p, 1, end));
    unsigned seg = unsigned(get_bounded_value(p + 1, 1, end));
    p += 2;
    if (seg != 0) {
      warn(_("The %s section contains unsupported segment selector size: %d.\n"), row->name, int(seg));
      return nullptr;
    }
  }
  h->header_length = get_bounded_value(p, h->offset_size, end);
  p += h->offset_size;
  h->min_insn_length = unsigned(get_bounded_value(p, 1, end));
  p += 1;
  // The field exists from version 4 on. Zero is refused because the address arithmetic for
  // multi-operation instructions divides by it; older versions count as one operation per
  // instruction.
  if (h->version >= 4) {
    h->max_ops = unsigned(get_bounded_value(p, 1, end));
    p += 1;
    if (h->max_ops == 0) {
      warn(_("Invalid maximum operations per insn.\n"));
      return nullptr;
    }
  } else {
    h->max_ops = 1;
  }
  h->default_is_stmt = unsigned(get_bounded_value(p, 1, end));
  // line_base is read as signed, since special opcodes can also move the line backwards: the byte
  // 0xfb means -5.
  h->line_base = int(get_bounded_signed_value(p + 1, 1, end));
  h->line_range = unsigned(get_bounded_value(p + 2, 1, end));
  h->opcode_base = unsigned(get_bounded_value(p + 3, 1, end));
  p += 4;
  *unit_end = start + h->length + lensize;
  if (*unit_end > end || *unit_end < start) {
    warn(_("Line length %s extends beyond end of section\n"), format_dwarf_value('u', h->length, 0));
    *unit_end = end;
    return nullptr;
  }
  return p;
}

// An opcode without a known meaning can still be printed, because the header gives its number of
// operands and each one is a ULEB128. The operands are decoded a second time here from where the
// machine found them.
static void print_unknown_opcode(const dwarf::Line_op& op, const unsigned char* end) {
  printf(_("  Unknown opcode %d with operands: "), int(op.opcode));
  const unsigned char* q = op.operands;
  for (unsigned i = 0; i < op.operand_count; ++i)
    printf("0x%s%s", format_dwarf_value('x', read_uleb(&q, end), 0), i + 1 < op.operand_count ? ", " : "");
  putchar('\n');
}

// Prints one extended opcode that the machine has already carried out. op_end is the reader's
// position after the opcode, end is the end of the section, and last_file_entry carries on the
// numbering of the file table printed from the header.
static void print_extended_op(const dwarf::Line_op& op, dwarf::Line_machine::Step step, dwarf::Line_machine& m,
                              const unsigned char* op_end, const unsigned char* end, unsigned* last_file_entry) {
  using Step = dwarf::Line_machine::Step;
  if (step == Step::bad_extended || (step == Step::damaged && op.length == 0)) {
    warn(_("Badly formed extended line op encountered!\n"));
    return;
  }
  // op.length counts the opcode byte too, so the operands take one byte less: setting an 8-byte
  // address has length 9 and osize 8.
  uint64_t osize = op.length - 1;
  printf(_("  Extended opcode %d: "), int(op.opcode));
  switch (op.opcode) {
    case DW_LNE_end_sequence:
      printf(_("End of Sequence\n\n"));
      *last_file_entry = 0;
      break;
    case DW_LNE_set_address: {
      uint64_t a = op.operand;
      // For an address the machine could not take, the listing shows 0 and the state is set to
      // match, so that the addresses printed by the following opcodes agree with the line shown
      // here.
      if (step == Step::bad_address) {
        if (osize > 8) warn(_("Length (%d) of DW_LNE_set_address op is too long\n"), int(osize));
        a = 0;
        m.state().address = 0;
        m.state().op_index = 0;
      }
      printf(_("set Address to 0x%s\n"), format_dwarf_value('x', a, 0));
      break;
    }
    case DW_LNE_define_file: {
      printf(_("define new File Table entry\n"));
      printf(_("  Entry\tDir\tTime\tSize\tName\n"));
      printf("   %d\t", ++*last_file_entry);
      for (uint64_t v : {op.file.directory, op.file.mtime, op.file.size}) printf("%s\t", format_dwarf_value('u', v, 0));
      printf("%s\n\n", op.file.path.str ? op.file.path.str : "");
      // The name and three numbers must end exactly where the opcode's length says. The entry is
      // printed first, so a mismatch adds a warning without hiding what was read.
      if (step == Step::damaged || op.operands_end != op_end || op_end >= end)
        warn(_("DW_LNE_define_file: Bad opcode length\n"));
      break;
    }
    case DW_LNE_set_discriminator:
      printf(_("set Discriminator to %s\n"), format_dwarf_value('u', op.operand, 0));
      break;
    default:
      printf(op.opcode > DW_LNE_lo_user ? _("user defined: ") : _("UNKNOWN: "));
      printf(_("length %d ["), int(osize));
      for (uint64_t i = 0; i < osize; ++i) printf(" %02x", op.operands[i]);
      printf("]\n");
  }
}

// Prints one DWARF 5 table, directories or files. Such a table describes itself: a list of content
// type and form pairs, then a count, then entries holding one value for each pair. Returns the
// position reached, also after a warning, so the caller can go on to the statements by way of the
// header length.
static const unsigned char* print_entry_format_table(const unsigned char* p, const unsigned char* end,
                                                     const Line_header& h, debug_section_entry* row,
                                                     const char* title, const unsigned char* start) {
  unsigned nformats = unsigned(get_bounded_value(p, 1, end));
  p += 1;
  std::vector<std::pair<uint64_t, uint64_t>> formats;
  for (unsigned i = 0; i < nformats; ++i) {
    uint64_t type = read_uleb(&p, end);
    uint64_t form = read_uleb(&p, end);
    if (p >= end) {
      warn(_("Corrupt %s entry format table entry\n"), title);
      return p;
    }
    formats.push_back({type, form});
  }
  uint64_t count = read_uleb(&p, end);
  if (p >= end) {
    warn(_("Corrupt %s list\n"), title);
    return p;
  }
  if (count == 0) {
    printf(_("\n The %s Table is empty.\n"), title);
    return p;
  }
  printf(_("\n The %s Table (offset 0x%lx):\n"), title, (unsigned long)(p - start));
  printf(_("  Entry"));
  for (int pass = 0; pass < 2; ++pass)
    for (auto& f : formats) {
      // The first pass takes the columns other than the path and the second takes the path, so the
      // name comes last whatever the order in the file. Formats of path then directory index give
      // the headings Dir, Name.
      if ((f.first == DW_LNCT_path) != (pass == 1)) continue;
      switch (f.first) {
        case DW_LNCT_path: printf(_("\tName")); break;
        case DW_LNCT_directory_index: printf(_("\tDir")); break;
        case DW_LNCT_timestamp: printf(_("\tTime")); break;
        case DW_LNCT_size: printf(_("\tSize")); break;
        case DW_LNCT_MD5: printf(_("\tMD5")); break;
        default: printf(_("\t(Unknown format content type %s)"), format_dwarf_value('u', f.first, 0));
      }
    }
  putchar('\n');
  for (uint64_t i = 0; i < count && p < end; ++i) {
    printf("  %d", int(i));
    const unsigned char* entry_end = p;
    for (int pass = 0; pass < 2; ++pass) {
      const unsigned char* q = p;
      // Both passes walk every form from the start of the entry, because the position of a value
      // is known only after those before it are read. Values belonging to the other pass are
      // stepped over with printing turned off.
      for (auto& f : formats) {
        bool show = (f.first == DW_LNCT_path) == (pass == 1);
        q = show_attribute_value(0, f.second, 0, q, end, 0, h.address_size ? h.address_size : 4,
                                 h.offset_size, int(h.version), nullptr, !show, row, '\t', 0, 0);
      }
      entry_end = q;
    }
    // An entry that reads nothing (unknown or empty forms) would repeat for
    // every one of a count that may be as large as the file claims.
    if ((entry_end >= end && i + 1 < count) || entry_end == p) {
      // Reached also when the section runs out while the count still promises more entries.
      warn(_("Corrupt %s entries list\n"), title);
      return entry_end;
    }
    p = entry_end;
    putchar('\n');
  }
  return p;
}

// True for names such as .debug_line.text. The 12 characters compared include the second dot, so
// plain .debug_line does not match, and .debug_line.dwo is excluded because it is a full section
// with its own headers.
static bool is_fragment(const char* name) {
  return strncmp(name, ".debug_line.", 12) == 0 && strcmp(name, ".debug_line.dwo") != 0;
}

// Prints headers, tables and each opcode in file order. Returns 0 when a header cannot be used,
// which ends the dump of this section.
static int raw_dump(debug_section_entry* row, void* file) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  printf(_("Raw dump of debug contents of section %s:\n\n"), row->name);
  while (p < end) {
    Line_header h;
    unsigned last_file_entry = 0;
    const unsigned char* unit_end;
    const unsigned char* std_opcodes = nullptr;
    if (is_fragment(row->name)) {
      h = saved_raw;
      if (h.line_range == 0) {
        warn(_("Partial .debug_line. section encountered without a prior full .debug_line section\n"));
        return 0;
      }
      // With no length to go by, a partial section is one program from its first byte to its last,
      // so the outer loop runs once.
      unit_end = end;
    } else {
      const unsigned char* unit_start = p;
      p = parse_header(row, p, end, &h, &unit_end);
      if (!p) return 0;
      printf(_("  Offset:                      0x%lx\n"), (unsigned long)(unit_start - start));
      printf(_("  Length:                      %ld\n"), long(h.length));
      printf(_("  DWARF Version:               %d\n"), int(h.version));
      printf(_("  Prologue Length:             %d\n"), int(h.header_length));
      printf(_("  Minimum Instruction Length:  %d\n"), int(h.min_insn_length));
      if (h.version >= 4) printf(_("  Maximum Ops per Instruction: %d\n"), int(h.max_ops));
      printf(_("  Initial value of 'is_stmt':  %d\n"), int(h.default_is_stmt));
      printf(_("  Line Base:                   %d\n"), h.line_base);
      printf(_("  Line Range:                  %d\n"), int(h.line_range));
      printf(_("  Opcode Base:                 %d\n"), int(h.opcode_base));
      if (h.line_range == 0) {
        warn(_("Line range of 0 is invalid, using 1 instead\n"));
        h.line_range = 1;
      }
      std_opcodes = p;
      // Ensures that the length array fits and that bytes remain after it, which the unguarded
      // read of *p below depends on.
      if (h.opcode_base >= uint64_t(end - p)) {
        warn(_("Line Base extends beyond end of section\n"));
        return 0;
      }
      printf(_("\n Opcodes:\n"));
      // Opcode numbers start at 1 while the array starts at 0. An opcode_base of 13 therefore
      // means 12 lengths, for opcodes 1 to 12, and p moves on by 12.
      for (unsigned i = 1; i < h.opcode_base; ++i) printf(_("  Opcode %d has %d args\n"), int(i), int(std_opcodes[i - 1]));
      p += h.opcode_base ? h.opcode_base - 1 : 0;
      if (h.version < 5) {
        if (*p == 0) {
          printf(_("\n The Directory Table is empty.\n"));
        } else {
          printf(_("\n The Directory Table (offset 0x%lx):\n"), (unsigned long)(p - start));
          unsigned n = 0;
          // Before version 5 the directories are NUL-terminated strings, and an empty string
          // closes the list. strnlen keeps a string without a terminator from being read past the
          // section.
          while (p < end && *p) {
            size_t len = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
            printf("  %d\t%.*s\n", int(++n), int(len), p);
            p += len + 1;
          }
          if (p >= end - 1) return 1;
        }
        ++p;
        if (p < end && *p == 0) {
          printf(_("\n The File Name Table is empty.\n"));
        } else if (p < end) {
          printf(_("\n The File Name Table (offset 0x%lx):\n"), (unsigned long)(p - start));
          printf(_("  Entry\tDir\tTime\tSize\tName\n"));
          while (p < end && *p) {
            printf("  %d\t", ++last_file_entry);
            const unsigned char* name = p;
            size_t len = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
            p += len + 1;
            // The three ULEB128 numbers after the name are directory, time and size. They are
            // printed before the name, which is why its start and length were kept.
            for (int k = 0; k < 3; ++k) printf("%s\t", format_dwarf_value('u', read_uleb(&p, end), 0));
            printf("%.*s\n", int(len), name);
            if (p >= end) {
              warn(_("Corrupt file name table entry\n"));
              break;
            }
          }
        }
        ++p;
      } else {
        // Version 5 paths may be offsets into the line string section, so it has to be loaded
        // before the tables are printed.
        tool.fetch_debug_section(line_str, file);
        p = print_entry_format_table(p, end, h, row, _("Directory"), start);
        p = print_entry_format_table(p, end, h, row, _("File name"), start);
      }
      putchar('\n');
      saved_raw = h;
      p = std::max(p, std_opcodes);
      // The statements begin where the header says.
      const unsigned char* stmts = unit_start + (h.offset_size == 8 ? 12 : 4) + 2 +
                                   (h.version >= 5 ? 2 : 0) + h.offset_size + h.header_length;
      // The fields before the tables take 10 bytes in 32-bit version 4: 4 for the length, 2 for
      // the version and 4 for header_length, which is counted from there. The target is used only
      // if it lies at or after the tables just read and within the unit; otherwise decoding starts
      // right after the tables.
      if (stmts >= p && stmts <= unit_end) p = stmts;
    }
    if (p >= unit_end) {
      printf(_(" No Line Number Statements.\n"));
    } else {
      printf(_(" Line Number Statements:\n"));
      dwarf::Line_header mh = machine_header(h, std_opcodes);
      dwarf::Line_machine m(mh);
      dwarf::Reader r(p, end, file_byte_order());
      using Step = dwarf::Line_machine::Step;
      // The reader is bounded by the section and this loop by the unit, so an opcode that begins
      // inside the unit may be read beyond its end.
      while (r.pos() < unit_end) {
        printf("  [0x%08lx]", (unsigned long)(r.pos() - start));
        dwarf::Line_op op;
        Step step = m.step(r, &op);
        // For an opcode that emits a row, the values to show are those of the row; for the others,
        // the machine's registers after the step.
        const dwarf::Line_state& st = op.row ? op.row_state : m.state();
        // Extended opcodes are handled before the test of step because print_extended_op reports
        // their failures itself and the listing goes on. For other opcodes a failed step ends the
        // program.
        if (op.kind == dwarf::Line_op::extended) {
          print_extended_op(op, step, m, r.pos(), end, &last_file_entry);
          continue;
        }
        if (step != Step::ok) break;
        if (op.kind == dwarf::Line_op::special) {
          // One byte encodes both advances. With opcode_base 13, line_base -5, line_range 14 and
          // one-byte instructions, opcode 75 gives 62: the address moves by 62 / 14 = 4 and the
          // line by -5 + 62 % 14 = 1.
          unsigned adj = (op.opcode - h.opcode_base) & 0xff;
          if (h.max_ops == 1)
            printf(_("  Special opcode %d: advance Address by %s to 0x%s"), int(adj),
                   format_dwarf_value('u', op.address_advance, 0), format_dwarf_value('x', st.address, 0));
          else
            printf(_("  Special opcode %d: advance Address by %s to 0x%s[%d]"), int(adj),
                   format_dwarf_value('u', op.op_advance, 0), format_dwarf_value('x', st.address, 0),
                   int(st.op_index));
          printf(_(" and Line by %s to %d\n"), format_dwarf_value('d', uint64_t(op.line_advance), 0), int(st.line));
          continue;
        }
        switch (op.opcode) {
          case DW_LNS_copy: printf(_("  Copy\n")); break;
          case DW_LNS_advance_pc:
            // With one operation per instruction the address alone gives the position. Otherwise
            // the advance is counted in operations, and the index within the instruction follows
            // in brackets.
            if (h.max_ops == 1)
              printf(_("  Advance PC by %s to 0x%s\n"), format_dwarf_value('u', op.address_advance, 0),
                     format_dwarf_value('x', st.address, 0));
            else
              printf(_("  Advance PC by %s to 0x%s[%d]\n"), format_dwarf_value('u', op.op_advance, 0),
                     format_dwarf_value('x', st.address, 0), int(st.op_index));
            break;
          case DW_LNS_advance_line:
            printf(_("  Advance Line by %s to %d\n"), format_dwarf_value('d', op.operand, 0), int(st.line));
            break;
          case DW_LNS_set_file:
            printf(_("  Set File Name to entry %s in the File Name Table\n"), format_dwarf_value('d', op.operand, 0));
            break;
          case DW_LNS_set_column: printf(_("  Set column to %s\n"), format_dwarf_value('u', op.operand, 0)); break;
          case DW_LNS_negate_stmt:
            printf(_("  Set is_stmt to %s\n"), format_dwarf_value('d', uint64_t(st.is_stmt), 0));
            break;
          case DW_LNS_set_basic_block: printf(_("  Set basic block\n")); break;
          // Advances the address as special opcode 255 would, without touching the line or
          // emitting a row. With opcode_base 13, line_range 14 and one-byte instructions that is
          // 242 / 14 = 17.
          case DW_LNS_const_add_pc:
            printf(_("  Advance PC by constant %s to 0x%s\n"), format_dwarf_value('u', op.address_advance, 0),
                   format_dwarf_value('x', st.address, 0));
            break;
          // The operand is a plain byte count, not multiplied by the minimum instruction length,
          // so it is printed as it stands.
          case DW_LNS_fixed_advance_pc:
            printf(_("  Advance PC by fixed size amount %s to 0x%s\n"), format_dwarf_value('u', op.operand, 0),
                   format_dwarf_value('x', st.address, 0));
            break;
          case DW_LNS_set_prologue_end: printf(_("  Set prologue_end to true\n")); break;
          case DW_LNS_set_epilogue_begin: printf(_("  Set epilogue_begin to true\n")); break;
          case DW_LNS_set_isa: printf(_("  Set ISA to %s\n"), format_dwarf_value('u', op.operand, 0)); break;
          default: print_unknown_opcode(op, end);
        }
      }
      putchar('\n');
    }
    // The next unit is found from the header's length, not from where decoding stopped, so a
    // program that breaks off early does not disturb the units after it.
    p = unit_end;
  }
  return 1;
}

// A file table entry cut down to what the decoded dump prints; time and size are read past and
// dropped. dir is the index as stored, and its base depends on the version.
struct File_entry {
  std::string name;
  unsigned dir;
};

// Collects the directory and file names of a unit first, then runs its program and prints a line
// for each row from a special or copy opcode, with the file number turned into a name. The row of
// an end of sequence is not printed.
static int decoded_dump(debug_section_entry* row, void* file) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  printf(_("Decoded dump of debug contents of section %s:\n\n"), row->name);
  while (p < end) {
    Line_header h;
    const unsigned char* unit_end;
    const unsigned char* std_opcodes = nullptr;
    std::vector<std::string> dirs;
    std::vector<File_entry> files;
    bool have_table = false;
    if (is_fragment(row->name)) {
      h = saved_decoded;
      if (h.line_range == 0) {
        warn(_("Partial .debug_line. section encountered without a prior full .debug_line section\n"));
        return 0;
      }
      unit_end = end;
    } else {
      const unsigned char* unit_start = p;
      p = parse_header(row, p, end, &h, &unit_end);
      if (!p) return 0;
      if (h.line_range == 0) {
        warn(_("Line range of 0 is invalid, using 1 instead\n"));
        h.line_range = 1;
      }
      std_opcodes = p;
      // Leaves at least one byte after the length array, so with 13 bytes left an opcode_base of
      // 13 passes and 14 does not.
      if (h.opcode_base >= uint64_t(end - p) + 1) {
        warn(_("opcode base of %d extends beyond end of section\n"), int(h.opcode_base));
        return 0;
      }
      p += h.opcode_base ? h.opcode_base - 1 : 0;
      if (h.version < 5) {
        while (p < end && *p) {
          size_t len = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
          dirs.emplace_back(reinterpret_cast<const char*>(p), len);
          p += len + 1;
        }
        if (p >= end) {
          warn(_("directory table ends unexpectedly\n"));
          return 1;
        }
        ++p;
        while (p < end && *p) {
          size_t len = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
          File_entry f{std::string(reinterpret_cast<const char*>(p), len), 0};
          p += len + 1;
          f.dir = unsigned(read_uleb(&p, end));
          // Time and size are read only to move p to the next entry.
          read_uleb(&p, end);
          read_uleb(&p, end);
          files.push_back(f);
        }
        if (p >= end) {
          warn(_("file table ends unexpectedly\n"));
          return 1;
        }
        ++p;
      } else {
        tool.fetch_debug_section(line_str, file);
        // Table 0 holds the directories and table 1 the files. Both have the same layout, so one
        // loop reads them, and for directories only the name is kept.
        for (int table = 0; table < 2; ++table) {
          unsigned nformats = unsigned(get_bounded_value(p, 1, end));
          p += 1;
          std::vector<std::pair<uint64_t, uint64_t>> formats;
          for (unsigned i = 0; i < nformats; ++i) {
            uint64_t t = read_uleb(&p, end), f = read_uleb(&p, end);
            formats.push_back({t, f});
          }
          uint64_t count = read_uleb(&p, end);
          if (p >= end) {
            warn(table == 0 ? _("Corrupt directories list\n") : _("Corrupt file name list\n"));
            return 1;
          }
          for (uint64_t i = 0; i < count && p < end; ++i) {
            File_entry e{"", 0};
            const unsigned char* entry_start = p;
            for (auto& f : formats) {
              const unsigned char* q = p;
              // Values are picked out through q without moving p. A path in a form not listed here
              // leaves the name empty, and a directory index in another form stays 0.
              if (f.first == DW_LNCT_path) {
                if (f.second == DW_FORM_string) e.name = std::string(reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size_t(end - q)));
                else if (f.second == DW_FORM_line_strp) {
                  uint64_t off = get_bounded_value(q, h.offset_size, end);
                  debug_section_entry& ls = debug_section_table[line_str];
                  // The string is taken only if a NUL lies between the offset and the end of the
                  // section, since the assignment to e.name reads up to the terminator.
                  if (ls.start && off < ls.size && memchr(ls.start + off, 0, ls.size - off))
                    e.name = reinterpret_cast<const char*>(ls.start + off);
                  else e.name = "<offset is too big>";
                } else if (f.second == DW_FORM_strp) {
                  e.name = debug_str_at(str, get_bounded_value(q, h.offset_size, end));
                }
              } else if (f.first == DW_LNCT_directory_index) {
                if (f.second == DW_FORM_data1) e.dir = unsigned(get_bounded_value(q, 1, end));
                else if (f.second == DW_FORM_data2) e.dir = unsigned(get_bounded_value(q, 2, end));
                else if (f.second == DW_FORM_udata) { const unsigned char* r = q; e.dir = unsigned(read_uleb(&r, end)); }
              }
              // Called with printing off, just to move p past the value. This also covers content
              // types and forms that were not picked out above.
              p = show_attribute_value(0, f.second, 0, p, end, 0, h.address_size ? h.address_size : 4,
                                       h.offset_size, int(h.version), nullptr, 1, row, '\t', 0, 0);
            }
            // An entry that reads nothing would be kept for every one of
            // the count the file claims: the list ends there.
            if (p == entry_start) {
              warn(table == 0 ? _("Corrupt directories list\n") : _("Corrupt file name list\n"));
              // Leaves only the current list; after a bad directory list the file table is still
              // read from p.
              break;
            }
            if (table == 0) dirs.push_back(e.name);
            else files.push_back(e);
          }
        }
      }
      have_table = true;
      // A DWARF 5 directory table includes the compilation directory as
      // entry 0; earlier versions count directories from 1.
      if (!files.empty()) {
        const File_entry& f0 = files[0];
        std::string dir;
        // Without directories, an older unit's first file is shown by name alone, whatever
        // directory index it has.
        if (h.version < 5 && dirs.empty()) {
          printf(_("CU: %s:\n"), f0.name.c_str());
        } else {
          unsigned k = f0.dir;
          // Directory index 2 means dirs[2] in version 5 but dirs[1] before it. In the older
          // versions index 0 is the compilation directory, which the table does not hold, so a dot
          // stands for it.
          if (h.version >= 5) dir = k < dirs.size() ? dirs[k] : "<corrupt>";
          else if (k == 0) dir = ".";
          else if (k > dirs.size()) {
            warn(_("directory index %u > number of directories %s\n"), k, format_dwarf_value('u', dirs.size(), 0));
            dir = "<corrupt>";
          } else dir = dirs[k - 1];
          if (!wide_output && dir.size() > 75) printf("%s:\n", f0.name.c_str());
          else printf(_("CU: %s/%s:\n"), dir.c_str(), f0.name.c_str());
        }
      }
      printf(_("File name                            Line number    Starting address\n"));
      saved_decoded = h;
      // In 64-bit version 5 the fields before the tables take 24 bytes: 12 for the length, 2 for
      // the version, 2 for the address and segment sizes and 8 for header_length.
      const unsigned char* stmts = unit_start + (h.offset_size == 8 ? 12 : 4) + 2 +
                                   (h.version >= 5 ? 2 : 0) + h.offset_size + h.header_length;
      if (stmts <= unit_end) p = stmts;
    }
    bool v5 = h.version >= 5;
    // Maps a file number from the program to a name. Before version 5 numbers start at 1, so file
    // 0 wraps to the largest unsigned value and is caught by the size test. A partial section has
    // no names until its program defines a file.
    auto file_name = [&](unsigned fileno) -> std::string {
      if (!have_table || files.empty()) return "<unknown>";
      unsigned idx = v5 ? fileno : fileno - 1;
      if (idx >= files.size()) {
        warn(_("corrupt file index %u encountered\n"), idx);
        return "<corrupt>";
      }
      return files[idx].name;
    };
    auto print_row = [&](const dwarf::Line_state& st) {
      std::string n = file_name(unsigned(st.file));
      // Keeps the last 35 characters, since the end of a path tells files apart better than its
      // start. In wide output long names are printed whole and without padding.
      if (!wide_output && n.size() > 35) n = n.substr(n.size() - 35);
      if (h.max_ops == 1) printf(n.size() > 35 ? "%s  %11d  %#18llx\n" : "%-35s  %11d  %#18llx\n", n.c_str(), int(st.line), (unsigned long long)st.address);
      else printf(n.size() > 35 ? "%s  %11d  %#18llx[%d]\n" : "%-35s  %11d  %#18llx[%d]\n", n.c_str(), int(st.line), (unsigned long long)st.address, int(st.op_index));
    };
    dwarf::Line_header mh = machine_header(h, std_opcodes);
    dwarf::Line_machine m(mh);
    dwarf::Reader r(p, end, file_byte_order());
    using Step = dwarf::Line_machine::Step;
    while (r.pos() < unit_end) {
      dwarf::Line_op op;
      Step step = m.step(r, &op);
      if (op.kind == dwarf::Line_op::extended) {
        if (step == Step::bad_extended || (step == Step::damaged && op.length == 0)) {
          warn(_("Badly formed extended line op encountered!\n"));
          continue;
        }
        // An address the machine did not accept is read here from the operand bytes, the length
        // less the opcode byte, and stored in the state, so the following rows count from it.
        if (step == Step::bad_address) {
          m.state().address = get_bounded_value(op.operands, unsigned(op.length - 1), end);
          m.state().op_index = 0;
        } else if (op.opcode == DW_LNE_define_file) {
          // The new entry goes at the end of the table, so later file numbers in the same program
          // can refer to it.
          files.push_back(File_entry{op.file.path.str ? op.file.path.str : "", unsigned(op.file.directory)});
          have_table = true;
        } else if (op.opcode != DW_LNE_end_sequence && op.opcode != DW_LNE_set_address &&
                   op.opcode != DW_LNE_set_discriminator && op.opcode != 0x16) {
          printf(_("UNKNOWN (%u): length %d\n"), op.opcode, int(op.length));
        }
        continue;
      }
      if (step != Step::ok) break;
      if (op.kind == dwarf::Line_op::special) {
        print_row(op.row_state);
        if (((op.opcode - h.opcode_base) & 0xff) == 1) putchar('\n');
        continue;
      }
      switch (op.opcode) {
        case DW_LNS_copy: print_row(op.row_state); putchar('\n'); break;
        case DW_LNS_set_file: {
          unsigned fileno = unsigned(op.operand);
          // Same numbering as in file_name: file 0 before version 5 wraps and ends in the over
          // large branch.
          unsigned idx = v5 ? fileno : fileno - 1;
          if (files.empty()) printf(_("\n [Use file table entry %d]\n"), int(idx));
          else if (idx >= files.size()) {
            warn(_("file index %u > number of files %u\n"), fileno, unsigned(files.size()));
            printf(_("\n <over large file table index %u>"), idx);
          } else {
            unsigned d = files[idx].dir;
            // Taking index 0 out first also keeps d - 1 from wrapping in the branches below.
            if (!v5 && d == 0) printf("\n./%s:[++]\n", files[idx].name.c_str());
            else if (dirs.empty()) printf(_("\n [Use file %s in directory table entry %d]\n"), files[idx].name.c_str(), int(d));
            else if ((v5 ? d : d - 1) >= dirs.size()) {
              warn(_("directory index %u > number of directories %s\n"), d, format_dwarf_value('u', dirs.size(), 0));
              printf(_("\n <over large directory table entry %u>\n"), d);
            } else {
              printf("\n%s/%s:\n", dirs[v5 ? d : d - 1].c_str(), files[idx].name.c_str());
            }
          }
          break;
        }
        case DW_LNS_set_isa: printf(_("  Set ISA to %lu\n"), (unsigned long)op.operand); break;
        // These have already changed the machine's state in m.step, and their effect shows in the
        // next row printed.
        case DW_LNS_advance_pc: case DW_LNS_advance_line: case DW_LNS_set_column: case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block: case DW_LNS_const_add_pc: case DW_LNS_fixed_advance_pc:
        case DW_LNS_set_prologue_end: case DW_LNS_set_epilogue_begin:
          break;
        default: print_unknown_opcode(op, end);
      }
    }
    putchar('\n');
    p = unit_end;
  }
  return 1;
}

int show_debug_line_section(debug_section_entry* row, void* file) {
  // Bit 1 asks for the raw dump and bit 2 for the decoded one. With neither set, raw is chosen and
  // stays set for the sections that follow.
  if (!(dump_lines & 3)) dump_lines |= 1;
  int ok = 1;
  if (dump_lines & 1) ok &= raw_dump(row, file);
  // Runs even if the raw dump failed; the result is 1 only when each dump that ran returned 1.
  if (dump_lines & 2) ok &= decoded_dump(row, file);
  return ok;
}

}  // namespace dwarf_display
