// Line-number programs, raw and decoded, DWARF 2 to 5.
#include <cstring>
#include <string>
#include <vector>

#include "dwarf_internal.h"

namespace dwarf_display {

struct Line_header {
  uint64_t length = 0;
  unsigned version = 0;
  uint64_t header_length = 0;
  unsigned min_insn_length = 0, max_ops = 1, default_is_stmt = 0;
  int line_base = 0;
  unsigned line_range = 0, opcode_base = 0, offset_size = 4, address_size = 0;
};

struct Line_state {
  uint64_t address;
  unsigned file;
  int line;
  unsigned column;
  int is_stmt, basic_block;
  unsigned op_index, last_file_entry;
  void reset(unsigned default_is_stmt) {
    address = 0;
    op_index = 0;
    file = 1;
    line = 1;
    column = 0;
    is_stmt = int(default_is_stmt);
    basic_block = 0;
    last_file_entry = 0;
  }
};
static Line_state state;
static Line_header saved_raw, saved_decoded;

static const unsigned char* parse_header(debug_section_entry* row, const unsigned char* p,
                                         const unsigned char* end, Line_header* h,
                                         const unsigned char** unit_end) {
  const unsigned char* start = p;
  h->length = get_bounded_value(p, 4, end);
  unsigned lensize = 4;
  p += 4;
  h->offset_size = 4;
  if (h->length == 0xffffffff) {
    h->length = get_bounded_value(p, 8, end);
    p += 8;
    lensize = 12;
    h->offset_size = 8;
  }
  if (uint64_t(end - start) < lensize) return nullptr;
  if (h->length + lensize > uint64_t(end - start) || h->length + lensize < h->length) {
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

static unsigned print_extended_op(const unsigned char* p, unsigned default_is_stmt,
                                  const unsigned char* end, bool print) {
  unsigned lenlen;
  uint64_t len = decode_leb128(p, &lenlen, false, end);
  const unsigned char* q = p + lenlen;
  if (len == 0 || q >= end || len > uint64_t(end - q)) {
    warn(_("Badly formed extended line op encountered!\n"));
    return lenlen;
  }
  unsigned op = *q++;
  uint64_t osize = len - 1;
  if (print) printf(_("  Extended opcode %d: "), op);
  switch (op) {
    case DW_LNE_end_sequence:
      if (print) printf(_("End of Sequence\n\n"));
      state.reset(default_is_stmt);
      break;
    case DW_LNE_set_address: {
      uint64_t a = 0;
      if (osize > 8) warn(_("Length (%d) of DW_LNE_set_address op is too long\n"), int(osize));
      else a = get_bounded_value(q, unsigned(osize), end);
      if (print) printf(_("set Address to 0x%s\n"), format_dwarf_value('x', a, 0));
      state.address = a;
      state.op_index = 0;
      break;
    }
    case DW_LNE_define_file: {
      if (print) {
        printf(_("define new File Table entry\n"));
        printf(_("  Entry\tDir\tTime\tSize\tName\n"));
        printf("   %d\t", ++state.last_file_entry);
      }
      const unsigned char* name = q;
      size_t n = strnlen(reinterpret_cast<const char*>(q), size_t(end - q));
      q += n + 1;
      for (int k = 0; k < 3; ++k) {
        uint64_t v = read_uleb(&q, end);
        if (print) printf("%s\t", format_dwarf_value('u', v, 0));
      }
      if (print) printf("%.*s\n\n", int(n), name);
      if (uint64_t(q - p) != lenlen + len || q >= end) warn(_("DW_LNE_define_file: Bad opcode length\n"));
      break;
    }
    case DW_LNE_set_discriminator: {
      uint64_t v = read_uleb(&q, end);
      if (print) printf(_("set Discriminator to %s\n"), format_dwarf_value('u', v, 0));
      break;
    }
    default:
      if (print) {
        printf(op > DW_LNE_lo_user ? _("user defined: ") : _("UNKNOWN: "));
        printf(_("length %d ["), int(osize));
        for (uint64_t i = 0; i < osize; ++i) printf(" %02x", q[i]);
        printf("]\n");
      }
  }
  return unsigned(lenlen + len);
}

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
      warn(_("Corrupt %s entries list\n"), title);
      return entry_end;
    }
    p = entry_end;
    putchar('\n');
  }
  return p;
}

static bool is_fragment(const char* name) {
  return strncmp(name, ".debug_line.", 12) == 0 && strcmp(name, ".debug_line.dwo") != 0;
}

static int raw_dump(debug_section_entry* row, void* file) {
  const unsigned char* start = row->start;
  const unsigned char* end = start + row->size;
  const unsigned char* p = start;
  printf(_("Raw dump of debug contents of section %s:\n\n"), row->name);
  while (p < end) {
    Line_header h;
    const unsigned char* unit_end;
    const unsigned char* std_opcodes = nullptr;
    if (is_fragment(row->name)) {
      h = saved_raw;
      if (h.line_range == 0) {
        warn(_("Partial .debug_line. section encountered without a prior full .debug_line section\n"));
        return 0;
      }
      state.reset(h.default_is_stmt);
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
      state.reset(h.default_is_stmt);
      std_opcodes = p;
      if (h.opcode_base >= uint64_t(end - p)) {
        warn(_("Line Base extends beyond end of section\n"));
        return 0;
      }
      printf(_("\n Opcodes:\n"));
      for (unsigned i = 1; i < h.opcode_base; ++i) printf(_("  Opcode %d has %d args\n"), int(i), int(std_opcodes[i - 1]));
      p += h.opcode_base ? h.opcode_base - 1 : 0;
      if (h.version < 5) {
        if (*p == 0) {
          printf(_("\n The Directory Table is empty.\n"));
        } else {
          printf(_("\n The Directory Table (offset 0x%lx):\n"), (unsigned long)(p - start));
          unsigned n = 0;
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
            printf("  %d\t", ++state.last_file_entry);
            const unsigned char* name = p;
            size_t len = strnlen(reinterpret_cast<const char*>(p), size_t(end - p));
            p += len + 1;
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
      if (stmts >= p && stmts <= unit_end) p = stmts;
    }
    if (p >= unit_end) {
      printf(_(" No Line Number Statements.\n"));
    } else {
      printf(_(" Line Number Statements:\n"));
      while (p < unit_end) {
        unsigned op = *p;
        printf("  [0x%08lx]", (unsigned long)(p - start));
        ++p;
        if (op >= h.opcode_base) {
          unsigned adj = (op - h.opcode_base) & 0xff;
          uint64_t advance = adj / h.line_range;
          int line_adv = h.line_base + int(adj % h.line_range);
          if (h.max_ops == 1) {
            advance *= h.min_insn_length;
            state.address += advance;
            state.line += line_adv;
            printf(_("  Special opcode %d: advance Address by %s to 0x%s"), int(adj),
                   format_dwarf_value('u', advance, 0), format_dwarf_value('x', state.address, 0));
          } else {
            state.address += ((state.op_index + advance) / h.max_ops) * h.min_insn_length;
            state.op_index = unsigned((state.op_index + advance) % h.max_ops);
            state.line += line_adv;
            printf(_("  Special opcode %d: advance Address by %s to 0x%s[%d]"), int(adj),
                   format_dwarf_value('u', advance, 0), format_dwarf_value('x', state.address, 0), int(state.op_index));
          }
          printf(_(" and Line by %s to %d\n"), format_dwarf_value('d', uint64_t(int64_t(line_adv)), 0), state.line);
          continue;
        }
        switch (op) {
          case DW_LNS_extended_op: p += print_extended_op(p, h.default_is_stmt, end, true); break;
          case DW_LNS_copy: printf(_("  Copy\n")); break;
          case DW_LNS_advance_pc: {
            uint64_t adv = read_uleb(&p, end);
            if (h.max_ops == 1) {
              adv *= h.min_insn_length;
              state.address += adv;
              printf(_("  Advance PC by %s to 0x%s\n"), format_dwarf_value('u', adv, 0), format_dwarf_value('x', state.address, 0));
            } else {
              state.address += ((state.op_index + adv) / h.max_ops) * h.min_insn_length;
              state.op_index = unsigned((state.op_index + adv) % h.max_ops);
              printf(_("  Advance PC by %s to 0x%s[%d]\n"), format_dwarf_value('u', adv, 0),
                     format_dwarf_value('x', state.address, 0), int(state.op_index));
            }
            break;
          }
          case DW_LNS_advance_line: {
            int64_t adv = read_sleb(&p, end);
            state.line += int(adv);
            printf(_("  Advance Line by %s to %d\n"), format_dwarf_value('d', uint64_t(adv), 0), state.line);
            break;
          }
          case DW_LNS_set_file: {
            uint64_t f = read_uleb(&p, end);
            state.file = unsigned(f);
            printf(_("  Set File Name to entry %s in the File Name Table\n"), format_dwarf_value('d', f, 0));
            break;
          }
          case DW_LNS_set_column: {
            uint64_t c = read_uleb(&p, end);
            state.column = unsigned(c);
            printf(_("  Set column to %s\n"), format_dwarf_value('u', c, 0));
            break;
          }
          case DW_LNS_negate_stmt:
            state.is_stmt = !state.is_stmt;
            printf(_("  Set is_stmt to %s\n"), format_dwarf_value('d', uint64_t(state.is_stmt), 0));
            break;
          case DW_LNS_set_basic_block: state.basic_block = 1; printf(_("  Set basic block\n")); break;
          case DW_LNS_const_add_pc: {
            uint64_t adv = ((255 - h.opcode_base) / h.line_range) * uint64_t(h.min_insn_length);
            state.address += adv;
            printf(_("  Advance PC by constant %s to 0x%s\n"), format_dwarf_value('u', adv, 0),
                   format_dwarf_value('x', state.address, 0));
            break;
          }
          case DW_LNS_fixed_advance_pc: {
            uint64_t adv = get_bounded_value(p, 2, end);
            p += 2;
            state.address += adv;
            state.op_index = 0;
            printf(_("  Advance PC by fixed size amount %s to 0x%s\n"), format_dwarf_value('u', adv, 0),
                   format_dwarf_value('x', state.address, 0));
            break;
          }
          case DW_LNS_set_prologue_end: printf(_("  Set prologue_end to true\n")); break;
          case DW_LNS_set_epilogue_begin: printf(_("  Set epilogue_begin to true\n")); break;
          case DW_LNS_set_isa: printf(_("  Set ISA to %s\n"), format_dwarf_value('u', read_uleb(&p, end), 0)); break;
          default: {
            printf(_("  Unknown opcode %d with operands: "), int(op));
            unsigned n = std_opcodes ? std_opcodes[op - 1] : 0;
            for (unsigned i = 0; i < n; ++i)
              printf("0x%s%s", format_dwarf_value('x', read_uleb(&p, end), 0), i + 1 < n ? ", " : "");
            putchar('\n');
          }
        }
      }
      putchar('\n');
    }
    p = unit_end;
  }
  return 1;
}

struct File_entry {
  std::string name;
  unsigned dir;
};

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
      state.reset(h.default_is_stmt);
      unit_end = end;
    } else {
      const unsigned char* unit_start = p;
      p = parse_header(row, p, end, &h, &unit_end);
      if (!p) return 0;
      if (h.line_range == 0) {
        warn(_("Line range of 0 is invalid, using 1 instead\n"));
        h.line_range = 1;
      }
      state.reset(h.default_is_stmt);
      std_opcodes = p;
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
            for (auto& f : formats) {
              const unsigned char* q = p;
              if (f.first == DW_LNCT_path) {
                if (f.second == DW_FORM_string) e.name = std::string(reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size_t(end - q)));
                else if (f.second == DW_FORM_line_strp) {
                  uint64_t off = get_bounded_value(q, h.offset_size, end);
                  debug_section_entry& ls = debug_section_table[line_str];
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
              p = show_attribute_value(0, f.second, 0, p, end, 0, h.address_size ? h.address_size : 4,
                                       h.offset_size, int(h.version), nullptr, 1, row, '\t', 0, 0);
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
        if (h.version < 5 && dirs.empty()) {
          printf(_("CU: %s:\n"), f0.name.c_str());
        } else {
          unsigned k = f0.dir;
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
      const unsigned char* stmts = unit_start + (h.offset_size == 8 ? 12 : 4) + 2 +
                                   (h.version >= 5 ? 2 : 0) + h.offset_size + h.header_length;
      if (stmts <= unit_end) p = stmts;
    }
    bool v5 = h.version >= 5;
    auto file_name = [&](unsigned fileno) -> std::string {
      if (!have_table || files.empty()) return "<unknown>";
      unsigned idx = v5 ? fileno : fileno - 1;
      if (idx >= files.size()) {
        warn(_("corrupt file index %u encountered\n"), idx);
        return "<corrupt>";
      }
      return files[idx].name;
    };
    auto print_row = [&]() {
      std::string n = file_name(state.file);
      if (!wide_output && n.size() > 35) n = n.substr(n.size() - 35);
      if (h.max_ops == 1) printf(n.size() > 35 ? "%s  %11d  %#18llx\n" : "%-35s  %11d  %#18llx\n", n.c_str(), state.line, (unsigned long long)state.address);
      else printf(n.size() > 35 ? "%s  %11d  %#18llx[%d]\n" : "%-35s  %11d  %#18llx[%d]\n", n.c_str(), state.line, (unsigned long long)state.address, int(state.op_index));
    };
    while (p < unit_end) {
      unsigned op = *p++;
      if (op >= h.opcode_base) {
        unsigned adj = (op - h.opcode_base) & 0xff;
        uint32_t advance = adj / h.line_range;
        if (h.max_ops == 1) state.address += uint32_t(advance * h.min_insn_length);
        else {
          state.address += uint32_t(((state.op_index + advance) / h.max_ops) * h.min_insn_length);
          state.op_index = (state.op_index + advance) % h.max_ops;
        }
        state.line += h.line_base + int(adj % h.line_range);
        print_row();
        if (adj == 1) putchar('\n');
        continue;
      }
      switch (op) {
        case DW_LNS_extended_op: {
          unsigned lenlen;
          uint64_t len = decode_leb128(p, &lenlen, false, end);
          const unsigned char* q = p + lenlen;
          if (len == 0 || q >= end || len > uint64_t(end - q)) {
            warn(_("Badly formed extended line op encountered!\n"));
            p += lenlen;
            break;
          }
          unsigned sub = *q;
          if (sub == DW_LNE_end_sequence) state.reset(h.default_is_stmt);
          else if (sub == DW_LNE_set_address) {
            unsigned w = unsigned(len - 1);
            state.address = get_bounded_value(q + 1, w, end);
            state.op_index = 0;
          } else if (sub == DW_LNE_define_file) {
            const unsigned char* r = q + 1;
            size_t n = strnlen(reinterpret_cast<const char*>(r), size_t(end - r));
            File_entry f{std::string(reinterpret_cast<const char*>(r), n), 0};
            r += n + 1;
            f.dir = unsigned(read_uleb(&r, unit_end));
            read_uleb(&r, unit_end);
            read_uleb(&r, unit_end);
            files.push_back(f);
            have_table = true;
            ++state.last_file_entry;
          } else if (sub != DW_LNE_set_discriminator && sub != 0x16) {
            printf(_("UNKNOWN (%u): length %d\n"), sub, int(len));
          }
          p = q + len;
          break;
        }
        case DW_LNS_copy: print_row(); putchar('\n'); break;
        case DW_LNS_advance_pc: {
          uint64_t adv = read_uleb(&p, end);
          if (h.max_ops == 1) state.address += uint32_t(adv * h.min_insn_length);
          else {
            state.address += uint32_t(((state.op_index + adv) / h.max_ops) * h.min_insn_length);
            state.op_index = unsigned((state.op_index + adv) % h.max_ops);
          }
          break;
        }
        case DW_LNS_advance_line: state.line += int(read_sleb(&p, end)); break;
        case DW_LNS_set_file: {
          state.file = unsigned(read_uleb(&p, end));
          unsigned idx = v5 ? state.file : state.file - 1;
          if (files.empty()) printf(_("\n [Use file table entry %d]\n"), int(idx));
          else if (idx >= files.size()) {
            warn(_("file index %u > number of files %u\n"), state.file, unsigned(files.size()));
            printf(_("\n <over large file table index %u>"), idx);
          } else {
            unsigned d = files[idx].dir;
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
        case DW_LNS_set_column: state.column = unsigned(read_uleb(&p, end)); break;
        case DW_LNS_negate_stmt: state.is_stmt = !state.is_stmt; break;
        case DW_LNS_set_basic_block: state.basic_block = 1; break;
        case DW_LNS_const_add_pc: {
          uint32_t adv = (255 - h.opcode_base) / h.line_range;
          if (h.max_ops == 1) state.address += uint32_t(adv * h.min_insn_length);
          else {
            state.address += uint32_t(((state.op_index + adv) / h.max_ops) * h.min_insn_length);
            state.op_index = (state.op_index + adv) % h.max_ops;
          }
          break;
        }
        case DW_LNS_fixed_advance_pc: state.address += get_bounded_value(p, 2, end); p += 2; state.op_index = 0; break;
        case DW_LNS_set_prologue_end: case DW_LNS_set_epilogue_begin: break;
        case DW_LNS_set_isa: printf(_("  Set ISA to %lu\n"), (unsigned long)read_uleb(&p, end)); break;
        default: {
          printf(_("  Unknown opcode %d with operands: "), int(op));
          unsigned n = std_opcodes ? std_opcodes[op - 1] : 0;
          for (unsigned i = 0; i < n; ++i)
            printf("0x%s%s", format_dwarf_value('x', read_uleb(&p, end), 0), i + 1 < n ? ", " : "");
          putchar('\n');
        }
      }
    }
    putchar('\n');
    p = unit_end;
  }
  return 1;
}

int show_debug_line_section(debug_section_entry* row, void* file) {
  if (!(dump_lines & 3)) dump_lines |= 1;
  int ok = 1;
  if (dump_lines & 1) ok &= raw_dump(row, file);
  if (dump_lines & 2) ok &= decoded_dump(row, file);
  return ok;
}

}  // namespace dwarf_display
