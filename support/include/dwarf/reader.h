// Reading DWARF (versions 2 to 5): a bounded cursor, unit headers,
// abbreviation tables, attribute forms, range lists and the line-number
// program.  Nothing here keeps state of its own: each reader works on the
// objects passed to it, and byte order comes from the ELF byte-order family.
#ifndef VELMOR_DWARF_READER_H
#define VELMOR_DWARF_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dwarf/constants.h"
#include "dwarf/leb128.h"
#include "elf/byteorder.h"

namespace dwarf {

// A cursor over [begin, end).  A read that would pass the end, or a
// malformed LEB128, fails the cursor: it then sits at the end, reads give
// zero, and ok() stays false.
class Reader {
 public:
  Reader() = default;
  Reader(const unsigned char* begin, const unsigned char* end, elf::Byte_order order)
      : begin_(begin), pos_(begin), end_(end), order_(order) {}
  Reader(const unsigned char* data, size_t size, elf::Byte_order order)
      : Reader(data, data + size, order) {}

  const unsigned char* begin() const { return begin_; }
  const unsigned char* pos() const { return pos_; }
  const unsigned char* end() const { return end_; }
  size_t offset() const { return static_cast<size_t>(pos_ - begin_); }
  size_t left() const { return static_cast<size_t>(end_ - pos_); }
  bool at_end() const { return pos_ == end_; }
  bool ok() const { return ok_; }
  elf::Byte_order order() const { return order_; }
  // Where the first failure happened, from begin().
  size_t failed_at() const { return failed_at_; }

  void fail() {
    if (ok_) failed_at_ = offset();
    ok_ = false;
    pos_ = end_;
  }
  // Moves to an offset from begin(); fails past the end.
  bool seek(uint64_t offset) {
    if (!ok_ || offset > static_cast<uint64_t>(end_ - begin_)) {
      fail();
      return false;
    }
    pos_ = begin_ + offset;
    return true;
  }
  bool skip(uint64_t n) {
    if (!ok_ || n > left()) {
      fail();
      return false;
    }
    pos_ += n;
    return true;
  }
  // An unsigned value of 1 to 8 bytes.
  uint64_t fixed(unsigned n) {
    if (n == 0 || n > 8 || !ok_ || n > left()) {
      fail();
      return 0;
    }
    uint64_t v = order_.read(pos_, n);
    pos_ += n;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(fixed(1)); }
  uint16_t u16() { return static_cast<uint16_t>(fixed(2)); }
  uint32_t u32() { return static_cast<uint32_t>(fixed(4)); }
  uint64_t u64() { return fixed(8); }
  uint64_t uleb() { return leb(false); }
  int64_t sleb() { return static_cast<int64_t>(leb(true)); }
  // A reader of over-long LEB128 numbers (more than ten bytes, or bits past
  // the 64th): given the number's first byte, it reads at most eleven bytes
  // and says how many it took.  Without one such a number fails the
  // cursor.  Cursors made by take() keep it.
  using Long_number_reader = uint64_t (*)(const unsigned char* p, unsigned* length, bool is_signed);
  void read_long_numbers_with(Long_number_reader reader) { long_numbers_ = reader; }
  // A NUL-terminated string in place; nullptr (and failed) without its NUL.
  const char* cstr() {
    const void* z = ok_ ? memchr(pos_, 0, left()) : nullptr;
    if (z == nullptr) {
      fail();
      return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(pos_);
    pos_ = static_cast<const unsigned char*>(z) + 1;
    return s;
  }
  // A cursor over the next n bytes, which this one then steps over; fails
  // both when fewer are left.
  Reader take(uint64_t n) {
    Reader r = *this;
    if (!skip(n)) {
      r.fail();
      return r;
    }
    r.begin_ = r.pos_;
    r.end_ = pos_;
    return r;
  }

 private:
  const unsigned char* begin_ = nullptr;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
  elf::Byte_order order_;
  bool ok_ = true;
  size_t failed_at_ = 0;
  Long_number_reader long_numbers_ = nullptr;

  uint64_t leb(bool is_signed) {
    Leb128 r = decode_leb128(pos_, end_, is_signed);
    // The long-number reader reads at most eleven bytes, which are there.
    if (ok_ && long_numbers_ != nullptr &&
        (r.status == Leb_status::overflow || (r.status == Leb_status::truncated && r.length >= 11))) {
      unsigned n = 0;
      uint64_t v = long_numbers_(pos_, &n, is_signed);
      pos_ += n;
      return v;
    }
    if (!ok_ || !r.ok()) {
      fail();
      return 0;
    }
    pos_ += r.length;
    return r.value;
  }
};

// The bytes of one debug section (null and 0 when absent).
struct Section {
  const unsigned char* data = nullptr;
  size_t size = 0;
  bool present() const { return data != nullptr; }
};

// The sections the readers resolve strings, addresses and lists through.
struct Debug_sections {
  Section info, abbrev, line, str, line_str, str_offsets, addr, ranges, rnglists;
  elf::Byte_order order;
};

// The NUL-terminated string at an offset of a section; nullptr when the
// offset is out of range or the string runs off the end.
const char* string_at(const Section& s, uint64_t offset);

// ---------------------------------------------------------------- units

struct Unit_header {
  uint64_t offset = 0;      // of the unit in its section
  uint64_t end = 0;         // just past the unit
  uint64_t die_offset = 0;  // of the first entry
  unsigned version = 0, offset_size = 4, address_size = 0;
  uint8_t unit_type = DW_UT_compile;  // versions 2 to 4: DW_UT_compile, or DW_UT_type in .debug_types
  uint64_t abbrev_offset = 0;
  uint64_t signature = 0;    // type units; the unit id of skeleton and split units
  uint64_t type_offset = 0;  // type units
};

enum class Header_status : uint8_t { ok, truncated, bad_version, bad_unit_type };

// Reads the header of the unit at r's position (r over .debug_info, or
// over .debug_types with types set).  On success r sits at the first
// entry; r is left past the unit in every case but truncation.
Header_status read_unit_header(Reader& r, Unit_header* h, bool types = false);

// The initial length: 4 bytes, or 0xffffffff and 8 bytes for 64-bit DWARF.
inline uint64_t read_initial_length(Reader& r, unsigned* offset_size) {
  uint64_t length = r.u32();
  *offset_size = 4;
  if (length == 0xffffffff) {
    length = r.u64();
    *offset_size = 8;
  }
  return length;
}

// ---------------------------------------------------------- abbreviations

struct Attr_spec {
  uint32_t name = 0;
  uint32_t form = 0;
  int64_t implicit_const = 0;  // DW_FORM_implicit_const only
};

struct Abbrev_head {
  uint64_t code = 0;
  uint32_t tag = 0;
  bool children = false;
};

// The next declaration of a table: false at its end (code 0) or when the
// table is damaged (r.ok() tells which).
bool read_abbrev_head(Reader& r, Abbrev_head* h);
// The next attribute of a declaration: false at its terminating pair or
// when damaged.
bool read_attr_spec(Reader& r, Attr_spec* s);

struct Abbrev {
  uint64_t code = 0;
  uint32_t tag = 0;
  bool children = false;
  std::vector<Attr_spec> attrs;
};

// One abbreviation table, found by code.
class Abbrev_table {
 public:
  // Reads the table at an offset of .debug_abbrev; false when damaged.
  bool read(const Section& abbrev, uint64_t offset, elf::Byte_order order);
  const Abbrev* find(uint64_t code) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Abbrev> entries_;  // by code
  bool dense_ = true;            // entries_[i].code == i + 1
};

// ------------------------------------------------------------------ forms

// What a form's size depends on.
struct Form_context {
  unsigned version = 4, offset_size = 4, address_size = 4;
};

enum class Value_class : uint8_t {
  address,      // u: the address
  addrx,        // u: index into .debug_addr
  constant,     // u: data1..8, udata
  signed_constant,  // u: sdata, implicit_const (as two's complement)
  flag,         // u: 0 or 1
  string,       // str: in place
  strp,         // u: offset into .debug_str
  line_strp,    // u: offset into .debug_line_str
  strx,         // u: index into .debug_str_offsets
  unit_ref,     // u: offset from the unit's start
  info_ref,     // u: offset in .debug_info (ref_addr)
  signature,    // u: type signature
  sec_offset,   // u: offset into another section
  block,        // data, size
  exprloc,      // data, size
  data16,       // data (16 bytes)
  loclistx,     // u: index
  rnglistx,     // u: index
  sup_ref,      // u: offset into the supplementary file (ref_sup, ref_alt)
  sup_strp,     // u: offset into the supplementary strings (strp_sup, strp_alt)
};

struct Form_value {
  uint32_t form = 0;  // the form actually read (after DW_FORM_indirect)
  Value_class cls = Value_class::constant;
  uint64_t u = 0;
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  const char* str = nullptr;
  const unsigned char* at = nullptr;  // where the value's own bytes begin (for relocations)
  bool is_unsigned_constant() const { return cls == Value_class::constant || cls == Value_class::flag; }
};

// Reads one attribute value.  False on an unknown form, a damaged value,
// or a chain of DW_FORM_indirect.
bool read_form(Reader& r, uint32_t form, const Form_context& c, int64_t implicit_const, Form_value* v);

// The string of a string-class value: in place, or through .debug_str,
// .debug_line_str or the unit's string offsets; nullptr when it cannot be
// resolved.
const char* form_string(const Debug_sections& s, const Form_value& v, unsigned offset_size,
                        uint64_t str_offsets_base);
// The entry at an index of a table of offsets or addresses starting at base.
bool indexed_entry(const Section& s, uint64_t base, uint64_t index, unsigned size,
                   elf::Byte_order order, uint64_t* value);

// ---------------------------------------------------------------- ranges

struct Range_context {
  unsigned version = 4, offset_size = 4, address_size = 4;
  uint64_t base_address = 0;  // the unit's low_pc
  uint64_t addr_base = 8;
};
using Range_fn = bool (*)(void* data, uint64_t low, uint64_t high);

// Hands each range of the list at an offset of .debug_ranges (versions 2
// to 4) or .debug_rnglists (version 5) to fn, empty ones included, with
// base addresses applied.  False when the list is damaged or fn refuses.
bool read_range_list_with(const Debug_sections& s, const Range_context& c, uint64_t offset,
                          Range_fn fn, void* data);
template <typename F>
bool read_range_list(const Debug_sections& s, const Range_context& c, uint64_t offset, F&& f) {
  return read_range_list_with(s, c, offset,
                              [](void* d, uint64_t lo, uint64_t hi) { return (*static_cast<F*>(d))(lo, hi); },
                              &f);
}
// The offset in .debug_rnglists of the list at an index (DW_FORM_rnglistx).
bool rnglist_offset(const Debug_sections& s, unsigned offset_size, uint64_t rnglists_base, uint64_t index,
                    uint64_t* offset);

// ---------------------------------------------------------- line programs

struct Line_header {
  uint64_t offset = 0;    // of the table in .debug_line
  uint64_t end = 0;       // just past it
  uint64_t tables = 0;    // where the directory and file tables start
  uint64_t program = 0;   // where the opcodes start
  unsigned version = 0, offset_size = 4, address_size = 0, segment_selector_size = 0;
  unsigned min_insn_length = 1, max_ops_per_insn = 1;
  bool default_is_stmt = true;
  int line_base = 0;
  unsigned line_range = 1, opcode_base = 1;
  const unsigned char* standard_lengths = nullptr;  // opcode_base - 1 of them
};

enum class Line_status : uint8_t { ok, truncated, bad_version, bad_header };

// Reads the header of the table at r's position (r over .debug_line).
// address_size is the unit's, for versions before 5.
Line_status read_line_header(Reader& r, unsigned address_size, Line_header* h);

// A directory or file entry.  Versions before 5 give paths as
// DW_FORM_string values.
struct Line_entry {
  Form_value path;
  uint64_t directory = 0, mtime = 0, size = 0;
  const unsigned char* md5 = nullptr;
};

struct Line_state {
  uint64_t address = 0;
  unsigned op_index = 0;
  uint64_t file = 1;
  uint64_t line = 1;  // wraps like the unsigned register it is
  uint64_t column = 0;
  bool is_stmt = false, basic_block = false, end_sequence = false;
  bool prologue_end = false, epilogue_begin = false;
  uint64_t isa = 0, discriminator = 0;
};

// What a table's reader is told.  Each returns false to stop.
class Line_visitor {
 public:
  virtual ~Line_visitor() = default;
  virtual bool directory(const Line_entry&) { return true; }
  virtual bool file(const Line_entry&) { return true; }
  // A row: on DW_LNS_copy, a special opcode, and DW_LNE_end_sequence (with
  // end_sequence set).
  virtual bool row(const Line_state&) { return true; }
  // DW_LNE_define_file (versions 2 to 4).
  virtual bool define_file(const Line_entry& e) { return file(e); }
};

// One opcode of a line program as the machine decoded it.
struct Line_op {
  enum Kind : uint8_t { special, standard, extended } kind = standard;
  unsigned opcode = 0;         // the opcode byte; for extended ones the sub-opcode
  uint64_t operand = 0;        // the operand of a one-operand opcode (advance_line: the delta)
  uint64_t op_advance = 0;     // special, advance_pc, const_add_pc: operations advanced
  uint64_t address_advance = 0;  // bytes the address moved (fixed_advance_pc: its operand)
  int64_t line_advance = 0;    // special
  uint64_t length = 0;         // extended: the length, sub-opcode included
  const unsigned char* operands = nullptr;  // extended: the bytes after the sub-opcode;
                                            // unknown standard: its LEB128 operands
  unsigned operand_count = 0;  // unknown standard: how many
  const unsigned char* operands_end = nullptr;  // extended: where reading its operands stopped
  Line_entry file;             // DW_LNE_define_file
  bool row = false;            // a row was produced, in row_state
  Line_state row_state;
};

// The line-program state machine, one opcode at a time, for readers that
// show each opcode; run_line_program drives it for readers of rows.
class Line_machine {
 public:
  enum class Step : uint8_t {
    ok,
    bad_extended,  // an extended opcode whose length is 0 or runs past the end; r sits after the length
    bad_address,   // a DW_LNE_set_address of no or more than 8 bytes; r sits after the opcode
    damaged,       // r has failed
  };
  // h's standard_lengths may be null: unknown opcodes then take no operands.
  explicit Line_machine(const Line_header& h) : h_(h) { reset(); }
  void reset() {
    s_ = {};
    s_.is_stmt = h_.default_is_stmt;
  }
  Line_state& state() { return s_; }
  Step step(Reader& r, Line_op* op);

 private:
  void advance(uint64_t n, Line_op* op);
  void emit(Line_op* op);
  const Line_header& h_;
  Line_state s_;
};

// Reads the directory and file tables into v.  False when damaged or v stops.
bool read_line_tables(const Line_header& h, const Section& line, elf::Byte_order order, Line_visitor& v);
// Runs the program, handing rows to v.  False when damaged or v stops
// (rows handed before stay handed).
bool run_line_program(const Line_header& h, const Section& line, elf::Byte_order order, Line_visitor& v);

}  // namespace dwarf

#endif
