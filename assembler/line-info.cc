// DWARF line information (.file, .loc, -g) and the generated compilation unit.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {
// A special opcode packs a line step and an address step into one byte: (line delta + 5) + 13 + 14
// * address delta. With this base and range it covers line deltas from -5 to 8. Both headers
// publish the same constants, so the encoder in line_step and the tables read by a debugger stay
// in agreement.
constexpr int DWARF2_LINE_BASE = -5;
constexpr int DWARF2_LINE_RANGE = 14;
// The standard opcodes take 1 to 12, so special opcodes start at 13. Changing this value also
// means changing the list of twelve operand counts in the `fixed` array of both headers.
constexpr int DWARF2_LINE_OPCODE_BASE = 13;
// Address steps in the line program are counted in units of this many bytes, so a distance of 4
// bytes is written as 2.
constexpr int MIN_INSN_LENGTH = 2;
constexpr int ADDRESS_SIZE = 4;
// The largest address step a special opcode can hold, (255 - 13) / 14 = 17 units or 34 bytes. It
// is also the amount DW_LNS_const_add_pc adds, which line_step relies on.
constexpr int MAX_SPECIAL_ADDR_DELTA = (255 - DWARF2_LINE_OPCODE_BASE) / DWARF2_LINE_RANGE;
enum {
  DW_LNS_extended_op = 0, DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3, DW_LNS_set_file = 4,
  DW_LNS_set_column = 5, DW_LNS_negate_stmt = 6, DW_LNS_set_basic_block = 7, DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9, DW_LNS_set_prologue_end = 10, DW_LNS_set_epilogue_begin = 11, DW_LNS_set_isa = 12
};
enum { DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_set_discriminator = 4 };
}  // namespace

// One row of the line table: a label at the row's address and a copy of the position taken when
// the row was made, so later .loc directives do not alter it.
struct line_entry {
  line_entry* next;
  symbol_entry* label;
  line_position loc;
};

// The rows of one subsection in the order they were added. `tail` points at the null link to fill
// next, which is `head` itself while the list is empty, so the struct must not be moved or copied
// by value.
struct line_subsection {
  line_subsection* next;
  int subsection;
  line_entry* head;
  line_entry** tail;
};

// A section that has rows. process_entries sets `end_label`, and dwarf2_finish sets `start_label`
// only when it generates a compilation unit.
struct line_section {
  line_section* next;
  section_ref section;
  line_subsection* subsections;
  symbol_entry* start_label;
  symbol_entry* end_label;
};

// A slot of the file table. `used` tells a declared file from a hole: `.file 3` as the first
// directive grows the table to four slots and leaves 1 and 2 unused.
struct file_entry {
  std::string name;
  unsigned dir = 0;
  bool used = false;
  bool has_md5 = false;
  unsigned char md5[16] = {};
};

// Index 0 of both tables belongs to the DWARF 5 form: the primary source
// file and the compilation directory, given by `.file 0`.
static std::vector<file_entry> files(1);
static std::vector<std::string> dirs(1);
// A `.file 0` or a file entry with an MD5 digest asks for a version 5 line
// table; otherwise version 2 is written.
static bool line_table_v5;
// A one-entry cache for dwarf2_file_number, holding the last file returned and the length of its
// directory name. Zero means the cache is empty, which works because that function does not hand
// out index 0 by itself.
static unsigned last_used_file;
static size_t last_used_dir_len;
static line_section* all_segs;
// Points at the link where the next line_section goes, so sections are written in the order in
// which they first received a row.
static line_section** last_seg_ptr = &all_segs;
static line_position current = {1, 1, 0, 0, DWARF2_FLAG_IS_STMT, 0};
// Set by .loc and cleared once a row has been made from it. While it is set, `current` holds a
// position that has not yet been tied to an address.
bool dwarf2_loc_pending;
static bool loc_mark_labels;
static bool odd_address_reported;
// The position of the last row made in DEBUG_DWARF2 mode, used to drop a repeat of the same file
// and line.
static unsigned last_line_file, last_line_line;

void dwarf2_init() {}

// Finds or creates the row list for a section and subsection. Subsections are kept in ascending
// order because process_entries walks them as one run of addresses and encodes the distance
// between neighbours as an unsigned value. With 0 and 2 present, a request for 1 stops at the link
// to 2 and inserts there.
static line_subsection* get_line_subseg(section_ref seg, int subseg) {
  line_section* s = seg->dwarf_line;
  if (!s) {
    s = new line_section{nullptr, seg, nullptr, nullptr, nullptr};
    *last_seg_ptr = s;
    last_seg_ptr = &s->next;
    seg->dwarf_line = s;
  }
  line_subsection** link = &s->subsections;
  while (*link && (*link)->subsection < subseg) link = &(*link)->next;
  if (!*link || (*link)->subsection != subseg) {
    line_subsection* n = new line_subsection{*link, subseg, nullptr, nullptr};
    n->tail = &n->head;
    *link = n;
  }
  return *link;
}

// Files the row under the current section and subsection, so the label has to lie there too.
static void dwarf2_add_line_entry(symbol_entry* label, const line_position* loc) {
  line_entry* e = new line_entry{nullptr, label, *loc};
  line_subsection* ss = get_line_subseg(current_section, current_subsection);
  *ss->tail = e;
  ss->tail = &e->next;
}

// Returns the table index for a path. A `number` of 0 means find the file or give it a slot, and
// any other value fills exactly that slot, overwriting what is there, so the caller checks for
// duplicates first. "src/a.s" is stored as directory "src" and name "a.s".
unsigned dwarf2_file_number(const char* name, unsigned number) {
  if (number == 0 && last_used_file) {
    const file_entry& f = files[last_used_file];
    if (f.dir == 0 && f.name == name) return last_used_file;
    // strncmp has matched the whole directory name by the time the next character is read, so that
    // read stays inside `name`. The slash test keeps directory "src" from matching "src2/a.s".
    if (f.dir && strncmp(name, dirs[f.dir].c_str(), last_used_dir_len) == 0 && name[last_used_dir_len] == '/' &&
        f.name == name + last_used_dir_len + 1)
      return last_used_file;
  }
  const char* base = strrchr(name, '/');
  unsigned dir = 0;
  std::string file;
  // A path without a slash, or with its only slash in front as in "/a.s", is kept whole with
  // directory 0.
  if (!base || base == name) {
    file = name;
  } else {
    std::string d(name, base);
    file = base + 1;
    for (unsigned i = 1; i < dirs.size(); ++i)
      if (dirs[i] == d) dir = i;
    // Zero already means "not found" here, so UINT_MAX stands in for a match with the compilation
    // directory. Without that marker the directory would be added a second time under a new index.
    if (!dir && !dirs[0].empty() && dirs[0] == d) dir = UINT_MAX;
    if (dir == UINT_MAX) {
      dir = 0;  // the compilation directory itself
    } else if (!dir) {
      dirs.push_back(d);
      dir = (unsigned)dirs.size() - 1;
    }
  }
  if (number == 0) {
    for (unsigned i = 1; i < files.size(); ++i)
      if (files[i].dir == dir && files[i].name == file) {
        last_used_file = i;
        last_used_dir_len = dir ? dirs[dir].size() : 0;
        return i;
      }
    number = (unsigned)files.size();
    // A hole left by an explicitly numbered .file is reused before the table grows. The search
    // starts at 1 because slot 0 is filled only by `.file 0`.
    for (unsigned i = 1; i < files.size(); ++i)
      if (files[i].name.empty() && !files[i].used) {
        number = i;
        break;
      }
  }
  if (number >= files.size()) files.resize(number + 1);
  files[number].name = file;
  files[number].dir = dir;
  files[number].used = true;
  last_used_file = number;
  last_used_dir_len = dir ? dirs[dir].size() : 0;
  return number;
}

// In DEBUG_DWARF2 mode the row describes the assembler source line being read, with no column and
// no block or prologue flags. Otherwise it is the state built up by .loc. The isa and
// discriminator come from `current` in both cases.
void dwarf2_current_position(line_position* out) {
  if (options.debug_format == DEBUG_DWARF2) {
    unsigned line;
    const char* file = current_position(&line);
    out->file = dwarf2_file_number(file ? file : "", 0);
    out->line = line;
    out->column = 0;
    out->flags = DWARF2_FLAG_IS_STMT;
    out->isa = current.isa;
    out->discriminator = current.discriminator;
  } else {
    *out = current;
  }
}

// Makes a row at an offset in the current frag, unless the position names no file. Repeats are
// dropped only in DEBUG_DWARF2 mode, where several instructions can come from one source line;
// rows from .loc are kept even when they repeat, since their flags or column may differ.
void dwarf2_line_entry_at_offset(address_word offset, const line_position* pos) {
  // Line 0 from a .loc is the compiler's "no source line" and is kept; the
  // assembler's own positions never use it.
  if ((pos->file == 0 && !files[0].used) || (pos->line == 0 && options.debug_format == DEBUG_DWARF2)) return;
  if (options.debug_format == DEBUG_DWARF2) {
    if (pos->file == last_line_file && pos->line == last_line_line) return;
    last_line_file = pos->file;
    last_line_line = pos->line;
  }
  dwarf2_add_line_entry(symbol_new_fake_label_at(current_section, offset, current_frag), pos);
}

// Expects the instruction's bytes to be in the frag already, and steps back by `size` so that the
// label marks its first byte. With an offset of 12 after a 4-byte instruction, the row is at 8. A
// size of 0 puts it at the current end.
void dwarf2_emit_pending_line(int size) {
  line_position pos;
  dwarf2_current_position(&pos);
  dwarf2_line_entry_at_offset(frag_current_offset() - (address_word)size, &pos);
  // These flags and the discriminator describe a single row, so they are dropped after use. File,
  // line, column, isa and is_stmt stay in force for later rows.
  current.flags &= ~(DWARF2_FLAG_BASIC_BLOCK | DWARF2_FLAG_PROLOGUE_END | DWARF2_FLAG_EPILOGUE_BEGIN);
  current.discriminator = 0;
  dwarf2_loc_pending = false;
}

void dwarf2_line_for_instruction(int size) {
  if (dwarf2_loc_pending || options.debug_format == DEBUG_DWARF2) dwarf2_emit_pending_line(size);
}

// Data in code (a literal or a jump table) after a .loc carries that .loc's
// row, as the compiler's own objects do.
void dwarf2_line_for_data() {
  if (dwarf2_loc_pending && section_is_code(current_section)) dwarf2_emit_pending_line(0);
}

// With `.loc_mark_labels 1`, gives a code label its own row flagged as the start of a basic block.
// It goes straight to dwarf2_add_line_entry, so the repeat check does not apply, and it uses up a
// pending .loc so that the next instruction does not make a second row from it.
void dwarf2_line_for_label(symbol_entry* symbol) {
  if (!loc_mark_labels) return;
  if (sym_section(symbol) != current_section || !section_is_code(current_section)) return;
  if (files.size() <= 1 && options.debug_format != DEBUG_DWARF2) return;
  line_position pos;
  dwarf2_current_position(&pos);
  pos.flags |= DWARF2_FLAG_BASIC_BLOCK;
  dwarf2_add_line_entry(symbol_new_fake_label_at(current_section, sym_value(symbol), sym_frag(symbol)), &pos);
  current.flags &= ~(DWARF2_FLAG_BASIC_BLOCK | DWARF2_FLAG_PROLOGUE_END | DWARF2_FLAG_EPILOGUE_BEGIN);
  current.discriminator = 0;
  dwarf2_loc_pending = false;
}

// The operand of `md5`: a number of at most 128 bits, stored as the
// digest's 16 bytes, most significant first.
static bool read_md5(unsigned char out[16]) {
  expression_value e;
  parse_expression_normal(&e);
  memset(out, 0, 16);
  if (e.op == eop_constant) {
    for (int i = 0; i < 8; ++i) out[15 - i] = (unsigned char)((value_word)e.add_number >> (8 * i));
    return true;
  }
  // The digits hold 16 bits each, lowest first, so eight of them fill the digest. A digit 0 of
  // 0x1234 puts 0x34 in out[15] and 0x12 in out[14]; digit 7 ends in out[1] and out[0].
  if (e.op == eop_big && e.add_number > 0 && e.add_number <= 8) {
    for (int i = 0; i < e.add_number; ++i) {
      out[15 - 2 * i] = (unsigned char)bignum_digits[i];
      out[14 - 2 * i] = (unsigned char)(bignum_digits[i] >> 8);
    }
    return true;
  }
  report_error("md5 value too big or not constant");
  ignore_rest_of_line();
  return false;
}

// Handles both forms of .file. One that starts with a string goes to s_appfile, while a numbered
// one fills the file table. The operands are all parsed before the number is checked, and the
// table changes only after those checks pass.
void dwarf2_directive_file(int) {
  skip_blank();
  if (*input_pointer == '"') {
    s_appfile(0);
    return;
  }
  offset_word num = parse_constant_expression();
  int len;
  char* name = read_string_bytes(&len);
  if (!name) return;
  std::string dir_name, file_name = name;
  // Compilers write the directory and the file as two strings; the file
  // table takes them joined (a file name that is absolute stands alone).
  skip_blank();
  if (*input_pointer == '"') {
    int file_len;
    char* file = read_string_bytes(&file_len);
    if (!file) return;
    dir_name = name;
    file_name = file;
    // For "/src" and "a.c" this gives "/src/a.c", which dwarf2_file_number splits again at the
    // last slash. A file of "sub/a.c" therefore ends up in directory "/src/sub".
    std::string joined = file[0] == '/' || !*name ? std::string(file) : std::string(name) + "/" + file;
    name = xstrdup(joined.c_str());
  }
  bool has_md5 = false;
  unsigned char md5[16] = {};
  skip_blank();
  if (strncmp(input_pointer, "md5", 3) == 0 && !name_may_continue(input_pointer[3])) {
    input_pointer += 3;
    if (!read_md5(md5)) return;
    has_md5 = true;
    line_table_v5 = true;
  }
  if (num < 0) {
    report_error("file number less than one");
    ignore_rest_of_line();
    return;
  }
  demand_empty_rest_of_line();
  // A numbered .file shows that the input brings its own line information, so rows for the
  // assembler source lines stop here. .loc does the same.
  options.debug_format = DEBUG_NONE;
  if ((size_t)num < files.size() && files[num].used) {
    report_error("file number %ld already allocated", (long)num);
    return;
  }
  if (num == 0) {
    // The primary source file, in the compilation directory.
    line_table_v5 = true;
    // The name is stored unsplit. With a single string `dir_name` is empty, and
    // emit_line_header_v5 then falls back to the working directory.
    dirs[0] = dir_name;
    files[0].name = file_name;
    files[0].dir = 0;
    files[0].used = true;
  } else {
    dwarf2_file_number(name, (unsigned)num);
  }
  // dwarf2_file_number leaves the digest fields alone, so they are filled in here. The slot is
  // sure to exist by now, as that call grows the table when needed.
  files[num].has_md5 = has_md5;
  memcpy(files[num].md5, md5, sizeof md5);
}

void dwarf2_directive_loc(int) {
  // A .loc that no instruction followed still gets its row, at the current offset, before its
  // state is overwritten. Two .loc directives in a row thus give two rows at one address.
  if (dwarf2_loc_pending) dwarf2_emit_pending_line(0);
  offset_word file = parse_constant_expression();
  skip_blank();
  offset_word line = parse_constant_expression();
  if (file < 0 || (file == 0 && !files[0].used)) {
    report_error("file number less than one");
    ignore_rest_of_line();
    return;
  }
  if ((size_t)file >= files.size() || !files[file].used) {
    report_error("unassigned file number %ld", (long)file);
    ignore_rest_of_line();
    return;
  }
  current.file = (unsigned)file;
  current.line = (unsigned)line;
  current.discriminator = 0;
  if (options.listing) {
    const file_entry& f = files[file];
    listing_hll_file(f.dir ? (dirs[f.dir] + "/" + f.name).c_str() : f.name.c_str());
    listing_hll_line((unsigned)line);
  }
  skip_blank();
  // The column is optional. When it is left out, the one from the previous .loc stays in force.
  if (isdigit((unsigned char)*input_pointer)) {
    current.column = (unsigned)parse_constant_expression();
    skip_blank();
  }
  while (!is_end_of_statement(*input_pointer)) {
    char* word;
    char c = read_name_in_place(&word);
    std::string w = word;
    put_back_name_end(c);
    skip_blank();
    if (w == "basic_block") {
      current.flags |= DWARF2_FLAG_BASIC_BLOCK;
    } else if (w == "prologue_end") {
      current.flags |= DWARF2_FLAG_PROLOGUE_END;
    } else if (w == "epilogue_begin") {
      current.flags |= DWARF2_FLAG_EPILOGUE_BEGIN;
    } else if (w == "is_stmt") {
      offset_word v = parse_constant_expression();
      if (v == 0)
        current.flags &= ~DWARF2_FLAG_IS_STMT;
      else if (v == 1)
        current.flags |= DWARF2_FLAG_IS_STMT;
      else {
        report_error("is_stmt value not 0 or 1");
        ignore_rest_of_line();
        return;
      }
    } else if (w == "isa") {
      offset_word v = parse_constant_expression();
      if (v < 0) {
        report_error("isa number less than zero");
        ignore_rest_of_line();
        return;
      }
      current.isa = (unsigned)v;
    } else if (w == "discriminator") {
      offset_word v = parse_constant_expression();
      if (v < 0) {
        report_error("discriminator less than zero");
        ignore_rest_of_line();
        return;
      }
      current.discriminator = (unsigned)v;
    } else {
      report_error("unknown .loc sub-directive `%s'", w.c_str());
      ignore_rest_of_line();
      return;
    }
    skip_blank();
  }
  demand_empty_rest_of_line();
  // No row is made yet, because the address is known only when an instruction, data or label
  // follows, or when another .loc forces it out.
  dwarf2_loc_pending = true;
  options.debug_format = DEBUG_NONE;
}

void dwarf2_directive_loc_mark_labels(int) {
  offset_word v = parse_constant_expression();
  if (v != 0 && v != 1) {
    report_error("expected 0 or 1");
    ignore_rest_of_line();
    return;
  }
  loc_mark_labels = v != 0;
  demand_empty_rest_of_line();
}

// ---------------------------------------------------------------------------
// The line program.

static int uleb_size(value_word v) { return leb128_size(v, false); }

static void emit_uleb(std::string* out, value_word v) {
  unsigned char buf[8];
  int n = leb128_write(buf, v, false);
  out->append(reinterpret_cast<char*>(buf), (size_t)n);
}

static void emit_sleb(std::string* out, offset_word v) {
  unsigned char buf[8];
  int n = leb128_write(buf, (value_word)v, true);
  out->append(reinterpret_cast<char*>(buf), (size_t)n);
}

// The bytes of one step (line delta, address delta in bytes).
static void line_step(std::string* out, int line_delta, address_word addr_delta_bytes) {
  address_word addr_delta = addr_delta_bytes / MIN_INSN_LENGTH;
  if ((addr_delta_bytes % MIN_INSN_LENGTH) && !odd_address_reported) {
    odd_address_reported = true;
    report_error("unaligned opcodes detected in executable segment");
  }
  if (line_delta == INT_MAX) {
    if (addr_delta == (address_word)MAX_SPECIAL_ADDR_DELTA) {
      out->push_back(DW_LNS_const_add_pc);
    } else {
      out->push_back(DW_LNS_advance_pc);
      emit_uleb(out, addr_delta);
    }
    out->push_back(DW_LNS_extended_op);
    out->push_back(1);
    out->push_back(DW_LNE_end_sequence);
    return;
  }
  int tmp = line_delta - DWARF2_LINE_BASE;
  bool need_copy = false;
  // A step outside the special opcodes' line range, below it as well as
  // above it, takes DW_LNS_advance_line.
  if (tmp < 0 || tmp >= DWARF2_LINE_RANGE) {
    out->push_back(DW_LNS_advance_line);
    emit_sleb(out, line_delta);
    line_delta = 0;
    tmp = -DWARF2_LINE_BASE;
    need_copy = true;
  }
  if (line_delta == 0 && addr_delta == 0) {
    out->push_back(DW_LNS_copy);
    return;
  }
  tmp += DWARF2_LINE_OPCODE_BASE;
  // Bounds the address step before it is multiplied. Larger steps could not fit even after
  // DW_LNS_const_add_pc, so they go on to DW_LNS_advance_pc below.
  if (addr_delta < 256 + MAX_SPECIAL_ADDR_DELTA) {
    long opcode = tmp + (long)addr_delta * DWARF2_LINE_RANGE;
    if (opcode <= 255) {
      out->push_back((char)opcode);
      return;
    }
    // DW_LNS_const_add_pc covers 17 units, so the special opcode carries only the rest. One line
    // and 40 bytes is 20 units: 19 + 280 = 299 is too big, 299 - 238 = 61 fits, and 61 stands for
    // one line and 3 units.
    opcode -= MAX_SPECIAL_ADDR_DELTA * DWARF2_LINE_RANGE;
    if (opcode <= 255) {
      out->push_back(DW_LNS_const_add_pc);
      out->push_back((char)opcode);
      return;
    }
  }
  out->push_back(DW_LNS_advance_pc);
  emit_uleb(out, addr_delta);
  // The address is fully advanced by now. `tmp` is a special opcode with address step 0, which
  // applies the line delta and adds the row; after DW_LNS_advance_line a plain copy is enough.
  if (need_copy)
    out->push_back(DW_LNS_copy);
  else
    out->push_back((char)tmp);
}

// Measures a step by encoding it into a scratch string. Setting the flag first silences the
// alignment error, since addresses may still change while sizes are being worked out, and
// restoring it lets the final encoding report the problem.
static int dwarf2_line_step_size(int line_delta, address_word addr_delta) {
  std::string s;
  bool saved = odd_address_reported;
  odd_address_reported = true;
  line_step(&s, line_delta, addr_delta);
  odd_address_reported = saved;
  return (int)s.size();
}

static void emit_string(const std::string& s) { emit_bytes(s.data(), s.size()); }

// Used when the distance between two labels is not yet known. It closes the frag with a variable
// part that carries the line delta in its offset and the distance as a symbol; the estimate, relax
// and convert functions below read them back.
static void emit_label_difference_step(int line_delta, symbol_entry* to, symbol_entry* from) {
  expression_value e;
  e.op = eop_subtract;
  e.add_symbol = to;
  e.op_symbol = from;
  symbol_entry* diff = expression_to_symbol(&e);
  // Reserves for the worst case by sizing a step with a huge, even distance. For a small line
  // delta that is 7 bytes: DW_LNS_advance_pc, five LEB128 bytes and a special opcode.
  int max = dwarf2_line_step_size(line_delta, 0x7fffffff & ~1u);
  frag_close_variable(fk_dwarf_line, (size_t)max, 0, 0, diff, line_delta, nullptr);
}

// Two labels in the same frag have a fixed distance, so the step is encoded at once. Across frags,
// relaxation can still move them apart.
static void emit_step(int line_delta, symbol_entry* to, symbol_entry* from) {
  if (sym_frag(to) == sym_frag(from)) {
    std::string s;
    line_step(&s, line_delta, sym_value(to) - sym_value(from));
    emit_string(s);
  } else {
    emit_label_difference_step(line_delta, to, from);
  }
}

// Gives the first size of a variable step and keeps it in `subtype`, which dwarf2_line_frag_relax
// needs as its starting point.
int dwarf2_line_frag_estimate(frag_block* f) {
  value_word v = resolve_symbol_value(f->symbol);
  int size = dwarf2_line_step_size((int)f->offset, v);
  f->subtype = size;
  return size;
}

// Returns the change in size since the last pass, negative when the step shrank, and remembers the
// new size for the next pass.
int dwarf2_line_frag_relax(frag_block* f) {
  int old = f->subtype;
  value_word v = resolve_symbol_value(f->symbol);
  int size = dwarf2_line_step_size((int)f->offset, v);
  f->subtype = size;
  return size - old;
}

// Writes the step with the settled distance after the frag's fixed bytes, enlarging the buffer if
// needed, and then turns the frag into an ordinary one.
void dwarf2dbg_convert_frag(frag_block* f) {
  value_word v = resolve_symbol_value(f->symbol);
  std::string s;
  line_step(&s, (int)f->offset, v);
  kesh_assert(s.size() <= (size_t)f->subtype || f->written >= f->fixed_size + s.size());
  if (f->capacity < f->fixed_size + s.size()) {
    f->contents = static_cast<char*>(xrealloc(f->contents, f->fixed_size + s.size()));
    f->capacity = f->fixed_size + s.size();
  }
  memcpy(f->contents + f->fixed_size, s.data(), s.size());
  f->fixed_size += (address_word)s.size();
  f->written = f->fixed_size;
  frag_make_plain_fill(f);
}

static void emit_address_of(symbol_entry* label, int size) {
  expression_value e;
  e.op = eop_symbol;
  e.add_symbol = label;
  emit_expression(&e, (unsigned)size);
}

static void emit_difference(symbol_entry* end, symbol_entry* start, int size) {
  expression_value e;
  e.op = eop_subtract;
  e.add_symbol = end;
  e.op_symbol = start;
  emit_expression(&e, (unsigned)size);
}

// Writes the line program of one section as a single sequence: register changes first, then a step
// that adds the row, and at the end an end_sequence. It also creates the section's `end_label`,
// which the address ranges of the generated unit need.
static void process_entries(line_section* ls) {
  // These are the state machine's starting values, with is_stmt matching the default in the
  // header. Only differences from them are written, so they have to be reset for each sequence.
  unsigned file = 1, line = 1, column = 0, isa = 0;
  bool is_stmt = true;
  symbol_entry* last_label = nullptr;
  frag_block* last_frag = nullptr;
  for (line_subsection* ss = ls->subsections; ss; ss = ss->next) {
    for (line_entry* e = ss->head; e; e = e->next) {
      std::string s;
      if (e->loc.file != file) {
        file = e->loc.file;
        s.push_back(DW_LNS_set_file);
        emit_uleb(&s, file);
      }
      if (e->loc.column != column) {
        column = e->loc.column;
        s.push_back(DW_LNS_set_column);
        emit_uleb(&s, column);
      }
      // The discriminator and the three flags further down are cleared by the state machine after
      // each row, so they are written whenever set instead of being compared with the previous
      // row. The length byte counts the sub-opcode plus the LEB128 operand.
      if (e->loc.discriminator) {
        s.push_back(DW_LNS_extended_op);
        s.push_back((char)(1 + uleb_size(e->loc.discriminator)));
        s.push_back(DW_LNE_set_discriminator);
        emit_uleb(&s, e->loc.discriminator);
      }
      if (e->loc.isa != isa) {
        isa = e->loc.isa;
        s.push_back(DW_LNS_set_isa);
        emit_uleb(&s, isa);
      }
      if (((e->loc.flags & DWARF2_FLAG_IS_STMT) != 0) != is_stmt) {
        is_stmt = !is_stmt;
        s.push_back(DW_LNS_negate_stmt);
      }
      if (e->loc.flags & DWARF2_FLAG_BASIC_BLOCK) s.push_back(DW_LNS_set_basic_block);
      if (e->loc.flags & DWARF2_FLAG_PROLOGUE_END) s.push_back(DW_LNS_set_prologue_end);
      if (e->loc.flags & DWARF2_FLAG_EPILOGUE_BEGIN) s.push_back(DW_LNS_set_epilogue_begin);
      // Has to come before the step, because emit_step may close the current frag.
      emit_string(s);
      int line_delta = (int)e->loc.line - (int)line;
      if (!last_label) {
        std::string a;
        a.push_back(DW_LNS_extended_op);
        a.push_back((char)(ADDRESS_SIZE + 1));
        a.push_back(DW_LNE_set_address);
        emit_string(a);
        emit_address_of(e->label, ADDRESS_SIZE);
        std::string st;
        line_step(&st, line_delta, 0);
        emit_string(st);
      } else {
        emit_step(line_delta, e->label, last_label);
      }
      line = e->loc.line;
      last_label = e->label;
      last_frag = sym_frag(e->label);
    }
  }
  (void)last_frag;
  // The end of the sequence: the end of the section's last subsection.
  frag_chain* chain = ls->section->chains;
  while (chain && chain->next) chain = chain->next;
  frag_block* end_frag = chain ? chain->last : nullptr;
  address_word end_offset = end_frag ? (address_word)end_frag->written : 0;
  symbol_entry* end = symbol_new_fake_label_at(ls->section, end_offset, end_frag);
  ls->end_label = end;
  if (last_label && sym_frag(last_label) == end_frag) {
    std::string s;
    line_step(&s, INT_MAX, end_offset - sym_value(last_label));
    emit_string(s);
  } else if (last_label) {
    emit_label_difference_step(INT_MAX, end, last_label);
  }
}

// Switches to a debug section and makes it current; callers must switch back themselves. The
// attributes are set only before the section is first entered, so coming back to it later leaves
// them as they are.
static section_ref enter_debug_section(const char* name) {
  section_ref s = section_by_name(name, false);
  if (!s->entered) {
    s->sh_type = 1;
    s->sh_flags = 0;
    s->flags = OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING | OZMO_SEC_RELOC;
  }
  subsection_enter(s, 0);
  return s;
}

// A debug section of mergeable strings ("MS", entity size 1).
static section_ref enter_debug_string_section(const char* name) {
  section_ref s = enter_debug_section(name);
  s->flags |= OZMO_SEC_MERGE | OZMO_SEC_STRINGS;
  s->sh_flags = 0x30;
  s->entsize = 1;
  return s;
}

// A unit length: from after the field to `end`.
static void emit_unit_length(symbol_entry* end, symbol_entry* start) {
  expression_value e;
  e.op = eop_subtract;
  e.add_symbol = end;
  e.op_symbol = start;
  // `start` lies before the 4-byte length field, which the length must not count. If `end` is 100
  // bytes past `start`, the value is 96.
  e.add_number = -4;
  emit_expression(&e, 4);
}

static bool section_nonempty(const char* name) {
  for (section_ref s : section_list)
    if (s->name == name && section_has_contents(s)) return true;
  return false;
}

// The version 2 header after the unit length: version, header length,
// the fixed fields and the include-directory and file tables as strings.
static void emit_line_header_v2() {
  arm_store_number(frag_reserve_bytes(2), 2, 2);
  symbol_entry* header_start = symbol_new_fake_label_here();
  symbol_entry* header_end = symbol_new_fake_label();
  emit_difference(header_end, header_start, 4);
  // In order: instruction length, default is_stmt, line base, line range, opcode base, and the
  // operand counts of the twelve standard opcodes.
  static const unsigned char fixed[] = {MIN_INSN_LENGTH, 1, (unsigned char)DWARF2_LINE_BASE, DWARF2_LINE_RANGE,
                                        DWARF2_LINE_OPCODE_BASE, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  emit_bytes(fixed, sizeof fixed);
  // Index 0 is left out, because version 2 takes it to mean the compilation directory without
  // listing it.
  for (size_t i = 1; i < dirs.size(); ++i) {
    char* mapped = debug_prefix_map_apply(dirs[i].c_str());
    emit_bytes(mapped, strlen(mapped) + 1);
    free(mapped);
  }
  frag_append_byte(0);
  for (size_t i = 1; i < files.size(); ++i) {
    if (!files[i].used) {
      report_error("unassigned file number %ld", (long)i);
      continue;
    }
    emit_bytes(files[i].name.c_str(), files[i].name.size() + 1);
    std::string t;
    // The directory index, followed by a modification time and a file length of 0, meaning
    // unknown.
    emit_uleb(&t, files[i].dir);
    emit_uleb(&t, 0);
    emit_uleb(&t, 0);
    emit_string(t);
  }
  frag_append_byte(0);
  symbol_set_to_here(header_end);
  // The header length field counts from the byte after it.
  header_start->value.add_number += 4;
}

// The version 5 header: entry formats, then directories (index 0 the
// compilation directory) and files (index 0 the primary source file) with
// their names in .debug_line_str and, when every file has one, MD5 digests.
static void emit_line_header_v5() {
  enum { DW_LNCT_path = 1, DW_LNCT_directory_index = 2, DW_LNCT_MD5 = 5 };
  enum { DW_FORM_udata = 0x0f, DW_FORM_data16 = 0x1e, DW_FORM_line_strp = 0x1f };
  std::vector<const file_entry*> table;
  // Version 5 needs an entry 0. Without a `.file 0`, file 1 is listed there as well as at index 1,
  // so the numbers used by .loc still match their table positions.
  const file_entry* primary = files[0].used ? &files[0] : files.size() > 1 ? &files[1] : &files[0];
  table.push_back(primary);
  for (size_t i = 1; i < files.size(); ++i) {
    if (!files[i].used) report_error("unassigned file number %ld", (long)i);
    table.push_back(&files[i]);
  }
  // One entry format describes the whole file table, so a single file without a digest means that
  // none can be written.
  bool md5 = true;
  for (const file_entry* f : table) md5 = md5 && f->has_md5;

  // The names, each string once.
  section_ref line_seg = current_section;
  enter_debug_string_section(".debug_line_str");
  std::vector<std::pair<std::string, symbol_entry*>> strings;
  auto string_label = [&](const std::string& text) {
    for (const auto& p : strings)
      if (p.first == text) return p.second;
    symbol_entry* label = symbol_new_fake_label_here();
    emit_bytes(text.c_str(), text.size() + 1);
    strings.emplace_back(text, label);
    return label;
  };
  std::vector<symbol_entry*> dir_labels, file_labels;
  for (size_t i = 0; i < dirs.size(); ++i) {
    // With no directory from `.file 0`, the working directory takes index 0. If getcwd fails, the
    // empty string is used.
    char* cwd = i == 0 && dirs[0].empty() ? getcwd(nullptr, 0) : nullptr;
    char* mapped = debug_prefix_map_apply(cwd ? cwd : dirs[i].c_str());
    dir_labels.push_back(string_label(mapped));
    free(mapped);
    free(cwd);
  }
  for (const file_entry* f : table) file_labels.push_back(string_label(f->name));
  subsection_enter(line_seg, 0);

  arm_store_number(frag_reserve_bytes(2), 5, 2);
  frag_append_byte(ADDRESS_SIZE);
  frag_append_byte(0);  // segment selector size
  symbol_entry* header_start = symbol_new_fake_label_here();
  symbol_entry* header_end = symbol_new_fake_label();
  emit_difference(header_end, header_start, 4);
  static const unsigned char fixed[] = {MIN_INSN_LENGTH, 1, 1, (unsigned char)DWARF2_LINE_BASE, DWARF2_LINE_RANGE,
                                        DWARF2_LINE_OPCODE_BASE, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  emit_bytes(fixed, sizeof fixed);
  std::string t;
  t.push_back(1);
  emit_uleb(&t, DW_LNCT_path);
  emit_uleb(&t, DW_FORM_line_strp);
  emit_uleb(&t, dirs.size());
  emit_string(t);
  for (symbol_entry* label : dir_labels) emit_address_of(label, 4);
  t.clear();
  t.push_back(md5 ? 3 : 2);
  emit_uleb(&t, DW_LNCT_path);
  emit_uleb(&t, DW_FORM_line_strp);
  emit_uleb(&t, DW_LNCT_directory_index);
  emit_uleb(&t, DW_FORM_udata);
  if (md5) {
    emit_uleb(&t, DW_LNCT_MD5);
    emit_uleb(&t, DW_FORM_data16);
  }
  emit_uleb(&t, table.size());
  emit_string(t);
  for (size_t i = 0; i < table.size(); ++i) {
    emit_address_of(file_labels[i], 4);
    t.clear();
    emit_uleb(&t, table[i]->dir);
    if (md5) t.append(reinterpret_cast<const char*>(table[i]->md5), 16);
    emit_string(t);
  }
  symbol_set_to_here(header_end);
  header_start->value.add_number += 4;
}

// Run after the input has been read, since it needs the complete file table and row lists. It
// writes the line table, and adds a compilation unit only if the input brought no .debug_info. The
// section that was current on entry is restored at the end.
void dwarf2_finish() {
  bool have_entries = all_segs != nullptr;
  bool source_info = section_nonempty(".debug_info");
  // A .debug_line written by the input is kept as it is, but it cannot be combined with rows
  // collected here.
  if (section_nonempty(".debug_line")) {
    if (have_entries) report_fatal("duplicate .debug_line sections");
    return;
  }
  // Input that has .debug_info but no rows still gets a line table, consisting of a header with no
  // sequences.
  if (!have_entries && !source_info) return;
  bool emit_cu = !source_info;
  section_ref saved = current_section;
  int saved_sub = current_subsection;

  section_ref line_seg = enter_debug_section(".debug_line");
  // With `dwarf_sections` the table is spread over several sections, so its two ends are named
  // symbols and the length is a difference between them.
  symbol_entry* start = options.dwarf_sections ? symbol_new(".Ldebug_line_start", line_seg, 0, current_frag)
                                               : symbol_new_fake_label_here();
  if (options.dwarf_sections) symbol_set_to_here(start);
  symbol_entry* end = options.dwarf_sections ? symbol_make_undefined(".Ldebug_line_end") : symbol_new_fake_label();
  emit_unit_length(end, start);
  if (line_table_v5) {
    emit_line_header_v5();
  } else {
    emit_line_header_v2();
  }

  int line_sections = 0;
  for (line_section* ls = all_segs; ls; ls = ls->next) {
    if (ls->section == absolute_section || ls->section == undefined_section || ls->section == register_section ||
        ls->section == expression_section) {
      report_warning("dwarf line number information for %s ignored", ls->section->name.c_str());
      continue;
    }
    ++line_sections;
    if (options.dwarf_sections) {
      // Rows for ".text.foo" go to ".debug_line.text.foo", while those for ".text" stay in
      // ".debug_line" behind the header.
      std::string n = ls->section->name == ".text" ? ".debug_line" : ".debug_line" + ls->section->name;
      enter_debug_section(n.c_str());
    }
    process_entries(ls);
    if (options.dwarf_sections) enter_debug_section(".debug_line");
  }
  // The end label gets a section of its own, so that the unit length can span the separate
  // per-section pieces.
  if (options.dwarf_sections) enter_debug_section(".debug_line_end");
  symbol_set_to_here(end);

  if (emit_cu && have_entries && line_sections) {
    section_ref info = enter_debug_section(".debug_info");
    section_ref abbrev = enter_debug_section(".debug_abbrev");
    section_ref aranges = enter_debug_section(".debug_aranges");
    aranges->align_log2 = 3;
    section_ref str = enter_debug_string_section(".debug_str");
    section_ref ranges = nullptr;
    // One section can be described by a low and a high address; several need a range list.
    if (line_sections > 1) {
      ranges = enter_debug_section(".debug_ranges");
      ranges->align_log2 = 3;
    }
    for (line_section* ls = all_segs; ls; ls = ls->next) {
      frag_block* first = ls->section->chains ? ls->section->chains->first : nullptr;
      ls->start_label = symbol_new_fake_label_at(ls->section, 0, first);
    }
    // .debug_str
    subsection_enter(str, 0);
    std::string name;
    // The primary file: file 1, or file 0 when only that one is given.
    if (files.size() > 1 || files[0].used) {
      const file_entry& f = files.size() > 1 ? files[1] : files[0];
      if (f.dir || !dirs[0].empty()) {
        char* d = debug_prefix_map_apply(dirs[f.dir].c_str());
        name = std::string(d) + "/";
        free(d);
      }
      name += f.name;
    } else {
      kesh_abort();
    }
    symbol_entry* name_sym = symbol_new_fake_label_here();
    emit_bytes(name.c_str(), name.size() + 1);
    symbol_entry* dir_sym = symbol_new_fake_label_here();
    char* here = getcwd(nullptr, 0);
    char* cwd = debug_prefix_map_apply(here ? here : ".");
    free(here);
    emit_bytes(cwd, strlen(cwd) + 1);
    free(cwd);
    symbol_entry* producer_sym = symbol_new_fake_label_here();
    std::string producer = "Ovek KESH " KESH_RELEASE ".0";
    emit_bytes(producer.c_str(), producer.size() + 1);

    if (ranges) {
      subsection_enter(ranges, 0);
      char* q = frag_reserve_bytes(8);
      // A pair starting with 0xffffffff selects a base address, here 0, so the pairs that follow
      // are read as absolute addresses. A pair of zeros ends the list.
      memset(q, 0xff, 4);
      memset(q + 4, 0, 4);
      for (line_section* ls = all_segs; ls; ls = ls->next) {
        emit_address_of(ls->start_label, 4);
        emit_address_of(ls->end_label, 4);
      }
      memset(frag_reserve_bytes(8), 0, 8);
    }
    // .debug_aranges
    subsection_enter(aranges, 0);
    symbol_entry* ar_start = symbol_new_fake_label_here();
    symbol_entry* ar_end = symbol_new_fake_label();
    emit_unit_length(ar_end, ar_start);
    arm_store_number(frag_reserve_bytes(2), 2, 2);
    emit_address_of(section_symbol(info), 4);
    frag_append_byte(ADDRESS_SIZE);
    frag_append_byte(0);
    // The header so far takes 4 + 2 + 4 + 1 + 1 = 12 bytes. Four more bring the first pair to
    // offset 16, a multiple of the 8-byte pair size.
    memset(frag_reserve_bytes(4), 0, 4);
    for (line_section* ls = all_segs; ls; ls = ls->next) {
      emit_address_of(ls->start_label, 4);
      emit_difference(ls->end_label, ls->start_label, 4);
    }
    memset(frag_reserve_bytes(8), 0, 8);
    symbol_set_to_here(ar_end);
    // .debug_abbrev
    subsection_enter(abbrev, 0);
    // Declares the attributes of the unit's only entry. .debug_info below must write its values in
    // this same order and with these sizes, including the choice between ranges and low/high
    // addresses, or a reader would misinterpret what follows.
    std::string a;
    emit_uleb(&a, 1);
    emit_uleb(&a, 0x11);  // DW_TAG_compile_unit
    a.push_back(0);       // no children
    emit_uleb(&a, 0x10);  // DW_AT_stmt_list
    emit_uleb(&a, 0x06);  // DW_FORM_data4
    if (ranges) {
      emit_uleb(&a, 0x55);  // DW_AT_ranges
      emit_uleb(&a, 0x06);
    } else {
      emit_uleb(&a, 0x11);  // DW_AT_low_pc
      emit_uleb(&a, 0x01);  // DW_FORM_addr
      emit_uleb(&a, 0x12);  // DW_AT_high_pc
      emit_uleb(&a, 0x01);
    }
    emit_uleb(&a, 0x03);  // DW_AT_name
    emit_uleb(&a, 0x0e);  // DW_FORM_strp
    emit_uleb(&a, 0x1b);  // DW_AT_comp_dir
    emit_uleb(&a, 0x0e);
    emit_uleb(&a, 0x25);  // DW_AT_producer
    emit_uleb(&a, 0x0e);
    emit_uleb(&a, 0x13);  // DW_AT_language
    emit_uleb(&a, 0x05);  // DW_FORM_data2
    // Two zeros end the attribute list, and the third ends the abbreviation table.
    a.push_back(0);
    a.push_back(0);
    a.push_back(0);
    emit_string(a);
    // .debug_info
    subsection_enter(info, 0);
    symbol_entry* info_start = symbol_new_fake_label_here();
    symbol_entry* info_end = symbol_new_fake_label();
    emit_unit_length(info_end, info_start);
    arm_store_number(frag_reserve_bytes(2), 2, 2);
    emit_address_of(section_symbol(abbrev), 4);
    frag_append_byte(ADDRESS_SIZE);
    // The abbreviation code declared above. The values after it follow that declaration one by
    // one, starting with the offset of the line table.
    frag_append_byte(1);
    emit_address_of(section_symbol(line_seg), 4);
    if (ranges) {
      emit_address_of(section_symbol(ranges), 4);
    } else {
      emit_address_of(all_segs->start_label, 4);
      emit_address_of(all_segs->end_label, 4);
    }
    emit_address_of(name_sym, 4);
    emit_address_of(dir_sym, 4);
    emit_address_of(producer_sym, 4);
    arm_store_number(frag_reserve_bytes(2), 0x8001, 2);
    symbol_set_to_here(info_end);
  }
  switch_to_subsection(saved, saved_sub);
}
