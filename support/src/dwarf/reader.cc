// Unit headers, abbreviations, forms, range lists and line programs.
#include "dwarf/reader.h"

#include <algorithm>

namespace dwarf {

// Returns null for an absent section, an offset at or past its end, or text with no terminator
// before the section ends. The memchr search is what lets callers use the result as a C string
// without reading beyond the section.
const char* string_at(const Section& s, uint64_t offset) {
  if (!s.present() || offset >= s.size) return nullptr;
  const char* b = reinterpret_cast<const char*>(s.data) + offset;
  if (memchr(b, 0, s.size - static_cast<size_t>(offset)) == nullptr) return nullptr;
  return b;
}

// ---------------------------------------------------------------- units

Header_status read_unit_header(Reader& r, Unit_header* h, bool types) {
  *h = {};
  h->offset = r.offset();
  uint64_t length = read_initial_length(r, &h->offset_size);
  // The length is compared with the bytes left before it is added, so end cannot wrap or fall
  // outside what r covers.
  if (!r.ok() || length > r.left()) return Header_status::truncated;
  h->end = r.offset() + length;
  // The remaining header fields are read through u, which holds this unit alone. A header longer
  // than its unit then fails as truncated instead of taking bytes from the next unit.
  Reader u = r.take(length);
  h->version = u.u16();
  if (!u.ok()) return Header_status::truncated;
  if (h->version < 2 || h->version > 5) return Header_status::bad_version;
  if (h->version >= 5) {
    h->unit_type = u.u8();
    h->address_size = u.u8();
    h->abbrev_offset = u.fixed(h->offset_size);
    // The unit type decides which fields follow. An unknown type has to be refused, because the
    // header's size, and so the place of the first entry, could not be worked out.
    switch (h->unit_type) {
      case DW_UT_compile:
      case DW_UT_partial:
        break;
      case DW_UT_skeleton:
      case DW_UT_split_compile:
        h->signature = u.u64();
        break;
      case DW_UT_type:
      case DW_UT_split_type:
        h->signature = u.u64();
        h->type_offset = u.fixed(h->offset_size);
        break;
      default:
        return Header_status::bad_unit_type;
    }
  } else {
    // Versions 2 to 4 store these two fields in the opposite order from version 5 and have no unit
    // type byte. The caller passes `types` to say that a signature and type offset follow;
    // otherwise unit_type keeps its cleared value.
    h->abbrev_offset = u.fixed(h->offset_size);
    h->address_size = u.u8();
    if (types) {
      h->unit_type = DW_UT_type;
      h->signature = u.u64();
      h->type_offset = u.fixed(h->offset_size);
    }
  }
  if (!u.ok()) return Header_status::truncated;
  // On success r is left at the first entry, with die_offset counted from r.begin(). After any
  // other status, h may be partly filled and r should be repositioned before further use.
  h->die_offset = static_cast<uint64_t>(u.pos() - r.begin());
  r.seek(h->die_offset);
  return Header_status::ok;
}

// ---------------------------------------------------------- abbreviations

bool read_abbrev_head(Reader& r, Abbrev_head* h) {
  h->code = r.uleb();
  // False stands for both the closing zero code and a failed read. Callers tell them apart with
  // r.ok(), as Abbrev_table::read does.
  if (h->code == 0) return false;
  uint64_t tag = r.uleb();
  // An oversized tag is clamped, not truncated: 0x100000011 becomes 0xFFFFFFFF, where a plain cast
  // would give 0x11, the tag of a compile unit.
  h->tag = tag > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tag);
  h->children = r.u8() != DW_CHILDREN_no;
  return r.ok();
}

bool read_attr_spec(Reader& r, Attr_spec* s) {
  uint64_t name = r.uleb(), form = r.uleb();
  // Only a pair of zeros ends the list; one zero beside a nonzero value is still an attribute.
  if (!r.ok() || (name == 0 && form == 0)) return false;
  s->name = name > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(name);
  s->form = form > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(form);
  // This form keeps its value in the abbreviation, not in the entry. It must be consumed here, or
  // the next pair would be read from the wrong byte.
  s->implicit_const = form == DW_FORM_implicit_const ? r.sleb() : 0;
  return r.ok();
}

bool Abbrev_table::read(const Section& abbrev, uint64_t offset, elf::Byte_order order) {
  // Clearing first lets one table object be read again. If a read fails part way, the entries
  // gathered so far remain and may be unsorted, so find should be used only after a true result.
  entries_.clear();
  dense_ = true;
  if (!abbrev.present() || offset >= abbrev.size) return false;
  Reader r(abbrev.data, abbrev.size, order);
  r.seek(offset);
  Abbrev_head head;
  while (read_abbrev_head(r, &head)) {
    Abbrev a;
    a.code = head.code;
    a.tag = head.tag;
    a.children = head.children;
    Attr_spec s;
    while (read_attr_spec(r, &s)) a.attrs.push_back(s);
    if (!r.ok()) return false;
    // The table stays dense while codes run 1, 2, 3 and so on in file order. Codes 1, 2, 4 end
    // that at the third entry, since 4 is not 3.
    if (a.code != entries_.size() + 1) dense_ = false;
    entries_.push_back(std::move(a));
  }
  if (!r.ok()) return false;
  // The binary search in find needs sorted codes. A stable sort keeps duplicates in file order, so
  // the lower bound lands on the first one read.
  if (!dense_)
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Abbrev& x, const Abbrev& y) { return x.code < y.code; });
  return true;
}

const Abbrev* Abbrev_table::find(uint64_t code) const {
  // In a dense table, code n is at index n - 1. Zero is refused before the subtraction, which
  // would wrap.
  if (dense_) return code >= 1 && code <= entries_.size() ? &entries_[code - 1] : nullptr;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), code,
                             [](const Abbrev& a, uint64_t c) { return a.code < c; });
  return it != entries_.end() && it->code == code ? &*it : nullptr;
}

// ------------------------------------------------------------------ forms

namespace {

bool read_form_at(Reader& r, uint32_t form, const Form_context& c, int64_t implicit_const, Form_value* v,
                  int depth) {
  *v = {};
  v->form = form;
  v->at = r.pos();
  auto value = [&](Value_class cls, uint64_t u) {
    v->cls = cls;
    v->u = u;
  };
  // The length argument is evaluated before the lambda runs, so r.pos() is already past the length
  // field and at the block's first byte. The data points into the reader's buffer and is not
  // copied.
  auto block = [&](Value_class cls, uint64_t n) {
    v->cls = cls;
    v->size = n;
    v->data = r.pos();
    if (!r.skip(n)) v->data = nullptr;
  };
  switch (form) {
    case DW_FORM_addr: value(Value_class::address, r.fixed(c.address_size)); break;
    case DW_FORM_block2: block(Value_class::block, r.u16()); break;
    case DW_FORM_block4: block(Value_class::block, r.u32()); break;
    case DW_FORM_data2: value(Value_class::constant, r.u16()); break;
    case DW_FORM_data4: value(Value_class::constant, r.u32()); break;
    case DW_FORM_data8: value(Value_class::constant, r.u64()); break;
    case DW_FORM_string: v->cls = Value_class::string; v->str = r.cstr(); break;
    case DW_FORM_block: block(Value_class::block, r.uleb()); break;
    case DW_FORM_block1: block(Value_class::block, r.u8()); break;
    case DW_FORM_data1: value(Value_class::constant, r.u8()); break;
    case DW_FORM_flag: value(Value_class::flag, r.u8()); break;
    // Signed values are kept as their 64-bit pattern, so -1 is stored as all ones. The class tells
    // the user of the value to cast it back.
    case DW_FORM_sdata: value(Value_class::signed_constant, static_cast<uint64_t>(r.sleb())); break;
    case DW_FORM_strp: value(Value_class::strp, r.fixed(c.offset_size)); break;
    case DW_FORM_udata: value(Value_class::constant, r.uleb()); break;
    case DW_FORM_ref_addr:
      // Version 2 gives this reference the width of an address; later versions give it the width
      // of a section offset. The wrong choice would misplace every attribute after it.
      value(Value_class::info_ref, r.fixed(c.version <= 2 ? c.address_size : c.offset_size));
      break;
    case DW_FORM_ref1: value(Value_class::unit_ref, r.u8()); break;
    case DW_FORM_ref2: value(Value_class::unit_ref, r.u16()); break;
    case DW_FORM_ref4: value(Value_class::unit_ref, r.u32()); break;
    case DW_FORM_ref8: value(Value_class::unit_ref, r.u64()); break;
    case DW_FORM_ref_udata: value(Value_class::unit_ref, r.uleb()); break;
    case DW_FORM_indirect: {
      uint64_t real = r.uleb();
      // The depth limit stops a chain of indirect codes from recursing for as long as the input
      // lasts: calls at depths 0 to 3 may go deeper, depth 4 may not. An implicit constant is
      // refused because its value would have to come from the abbreviation.
      if (!r.ok() || depth >= 4 || real > UINT32_MAX || real == DW_FORM_implicit_const) return false;
      // The inner call clears *v again, so the form and position finally recorded are those of the
      // real form, not of the indirect one.
      return read_form_at(r, static_cast<uint32_t>(real), c, 0, v, depth + 1);
    }
    case DW_FORM_sec_offset: value(Value_class::sec_offset, r.fixed(c.offset_size)); break;
    case DW_FORM_exprloc: block(Value_class::exprloc, r.uleb()); break;
    // The attribute's presence is the value, so no bytes are read.
    case DW_FORM_flag_present: value(Value_class::flag, 1); break;
    case DW_FORM_strx: value(Value_class::strx, r.uleb()); break;
    case DW_FORM_addrx: value(Value_class::addrx, r.uleb()); break;
    case DW_FORM_ref_sup4: value(Value_class::sup_ref, r.u32()); break;
    case DW_FORM_strp_sup: value(Value_class::sup_strp, r.fixed(c.offset_size)); break;
    case DW_FORM_data16: block(Value_class::data16, 16); break;
    case DW_FORM_line_strp: value(Value_class::line_strp, r.fixed(c.offset_size)); break;
    case DW_FORM_ref_sig8: value(Value_class::signature, r.u64()); break;
    case DW_FORM_implicit_const:
      value(Value_class::signed_constant, static_cast<uint64_t>(implicit_const));
      break;
    case DW_FORM_loclistx: value(Value_class::loclistx, r.uleb()); break;
    case DW_FORM_rnglistx: value(Value_class::rnglistx, r.uleb()); break;
    case DW_FORM_ref_sup8: value(Value_class::sup_ref, r.u64()); break;
    case DW_FORM_strx1: value(Value_class::strx, r.u8()); break;
    case DW_FORM_strx2: value(Value_class::strx, r.u16()); break;
    case DW_FORM_strx3: value(Value_class::strx, r.fixed(3)); break;
    case DW_FORM_strx4: value(Value_class::strx, r.u32()); break;
    case DW_FORM_addrx1: value(Value_class::addrx, r.u8()); break;
    case DW_FORM_addrx2: value(Value_class::addrx, r.u16()); break;
    case DW_FORM_addrx3: value(Value_class::addrx, r.fixed(3)); break;
    case DW_FORM_addrx4: value(Value_class::addrx, r.u32()); break;
    case DW_FORM_ZOV_addr_index: value(Value_class::addrx, r.uleb()); break;
    case DW_FORM_ZOV_str_index: value(Value_class::strx, r.uleb()); break;
    case DW_FORM_ZOV_ref_alt: value(Value_class::sup_ref, r.fixed(c.offset_size)); break;
    case DW_FORM_ZOV_strp_alt: value(Value_class::sup_strp, r.fixed(c.offset_size)); break;
    // The length of an unknown form is unknown too, so nothing after it in the entry could be
    // located.
    default: return false;
  }
  return r.ok();
}

}  // namespace

bool read_form(Reader& r, uint32_t form, const Form_context& c, int64_t implicit_const, Form_value* v) {
  return read_form_at(r, form, c, implicit_const, v, 0);
}

bool indexed_entry(const Section& s, uint64_t base, uint64_t index, unsigned size, elf::Byte_order order,
                   uint64_t* value) {
  // The order of the tests keeps the arithmetic from wrapping: base is bounded before it is
  // subtracted, and index is bounded by division before it is multiplied.
  if (!s.present() || size == 0 || size > 8 || base > s.size || index > (s.size - base) / size) return false;
  uint64_t at = base + index * size;
  // The division lets through an index equal to its quotient. With a section of 100 bytes, base 8
  // and entries of 8, index 11 passes (92 / 8 = 11) and gives position 96, where only 4 bytes
  // remain.
  if (size > s.size - at) return false;
  *value = order.read(s.data + at, size);
  return true;
}

const char* form_string(const Debug_sections& s, const Form_value& v, unsigned offset_size,
                        uint64_t str_offsets_base) {
  switch (v.cls) {
    case Value_class::string: return v.str;
    case Value_class::strp: return string_at(s.str, v.u);
    case Value_class::line_strp: return string_at(s.line_str, v.u);
    case Value_class::strx: {
      uint64_t off;
      // An indexed string takes two steps: the index selects an entry of offset_size bytes in the
      // offsets table, and that entry is the offset of the text in the string section.
      if (!indexed_entry(s.str_offsets, str_offsets_base, v.u, offset_size, s.order, &off)) return nullptr;
      return string_at(s.str, off);
    }
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- ranges

bool rnglist_offset(const Debug_sections& s, unsigned offset_size, uint64_t rnglists_base, uint64_t index,
                    uint64_t* offset) {
  // Entries in the offsets table are relative to rnglists_base, so the base is added back. The sum
  // is not checked here; read_range_list_with compares it with the section size.
  uint64_t rel;
  if (!indexed_entry(s.rnglists, rnglists_base, index, offset_size, s.order, &rel)) return false;
  *offset = rnglists_base + rel;
  return true;
}

// True means the list's end marker was reached. False covers damage as well as fn asking to stop,
// and fn may already have received some ranges by then.
bool read_range_list_with(const Debug_sections& s, const Range_context& c, uint64_t offset, Range_fn fn,
                          void* data) {
  uint64_t base = c.base_address;
  if (c.version < 5) {
    if (!s.ranges.present() || offset >= s.ranges.size) return false;
    Reader r(s.ranges.data, s.ranges.size, s.order);
    r.seek(offset);
    // The largest address marks a base selection entry; for 4-byte addresses it is 0xFFFFFFFF.
    // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined.
    uint64_t max_address = c.address_size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * c.address_size)) - 1;
    for (;;) {
      uint64_t a = r.fixed(c.address_size), b = r.fixed(c.address_size);
      if (!r.ok()) return false;
      if (a == 0 && b == 0) return true;
      if (a == max_address) {
        base = b;
        continue;
      }
      // Both ends are relative to the current base: with base 0x1000, the pair 0x10, 0x20 is
      // reported as 0x1010 to 0x1020.
      if (!fn(data, base + a, base + b)) return false;
    }
  }
  if (!s.rnglists.present() || offset >= s.rnglists.size) return false;
  Reader r(s.rnglists.data, s.rnglists.size, s.order);
  r.seek(offset);
  auto addrx = [&](uint64_t index, uint64_t* out) {
    return indexed_entry(s.addr, c.addr_base, index, c.address_size, s.order, out);
  };
  for (;;) {
    uint8_t kind = r.u8();
    if (!r.ok()) return false;
    // In this format only the offset pair adds the current base; the other range kinds carry or
    // look up absolute addresses. The two base kinds change the base for later pairs and report
    // nothing.
    uint64_t a = 0, b = 0;
    switch (kind) {
      case DW_RLE_end_of_list: return true;
      case DW_RLE_base_addressx:
        if (!addrx(r.uleb(), &base)) return false;
        continue;
      case DW_RLE_startx_endx:
        if (!addrx(r.uleb(), &a) || !addrx(r.uleb(), &b)) return false;
        break;
      case DW_RLE_startx_length:
        if (!addrx(r.uleb(), &a)) return false;
        b = a + r.uleb();
        break;
      case DW_RLE_offset_pair:
        a = base + r.uleb();
        b = base + r.uleb();
        break;
      case DW_RLE_base_address:
        base = r.fixed(c.address_size);
        continue;
      case DW_RLE_start_end:
        a = r.fixed(c.address_size);
        b = r.fixed(c.address_size);
        break;
      case DW_RLE_start_length:
        a = r.fixed(c.address_size);
        b = a + r.uleb();
        break;
      default:
        return false;
    }
    // The operands are checked before the callback, so a range whose bytes ran out is not
    // reported.
    if (!r.ok()) return false;
    if (!fn(data, a, b)) return false;
  }
}

// ---------------------------------------------------------- line programs

Line_status read_line_header(Reader& r, unsigned address_size, Line_header* h) {
  *h = {};
  h->offset = r.offset();
  uint64_t length = read_initial_length(r, &h->offset_size);
  if (!r.ok() || length > r.left()) return Line_status::truncated;
  h->end = r.offset() + length;
  Reader t = r.take(length);
  // Positions in t count from its own start. Adding this base turns them into positions in r,
  // which later serve as offsets from line.data, so r must begin at the start of the line section.
  uint64_t base = static_cast<uint64_t>(t.begin() - r.begin());
  h->version = t.u16();
  if (!t.ok()) return Line_status::truncated;
  if (h->version < 2 || h->version > 5) return Line_status::bad_version;
  // Versions before 5 do not record an address size, so the caller's value stands; version 5
  // replaces it with its own.
  h->address_size = address_size;
  if (h->version >= 5) {
    h->address_size = t.u8();
    h->segment_selector_size = t.u8();
  }
  uint64_t header_length = t.fixed(h->offset_size);
  if (!t.ok() || header_length > t.left()) return Line_status::truncated;
  uint64_t fixed_start = t.offset();
  // The program is located from the header length, not from where the tables turn out to end, so
  // extra bytes after the tables are passed over.
  h->program = base + fixed_start + header_length;
  h->min_insn_length = t.u8();
  h->max_ops_per_insn = h->version >= 4 ? t.u8() : 1;
  h->default_is_stmt = t.u8() != 0;
  // The byte is signed, since special opcodes may move the line backwards: 0xFB means -5.
  h->line_base = static_cast<int8_t>(t.u8());
  h->line_range = t.u8();
  h->opcode_base = t.u8();
  if (!t.ok()) return Line_status::truncated;
  // Line_machine divides by the first two values, and an opcode base of zero would make the
  // subtraction below wrap.
  if (h->line_range == 0 || h->max_ops_per_insn == 0 || h->opcode_base == 0) return Line_status::bad_header;
  // There is one length byte per standard opcode, with opcode n at index n - 1. This points into
  // the section's bytes, so they must outlive the header.
  h->standard_lengths = t.pos();
  if (!t.skip(h->opcode_base - 1) || t.offset() > fixed_start + header_length) return Line_status::truncated;
  h->tables = base + t.offset();
  return Line_status::ok;
}

namespace {

// Versions 2 to 4: a string, then directory index, time and size.
bool read_old_file(Reader& r, Line_entry* e) {
  *e = {};
  // The entry is given the same shape as a version 5 path with an inline string, so visitors can
  // treat both alike.
  e->path.form = DW_FORM_string;
  e->path.cls = Value_class::string;
  e->path.str = r.cstr();
  e->directory = r.uleb();
  e->mtime = r.uleb();
  e->size = r.uleb();
  return r.ok();
}

}  // namespace

bool read_line_tables(const Line_header& h, const Section& line, elf::Byte_order order, Line_visitor& v) {
  if (h.program > line.size || h.tables > h.program) return false;
  // The reader ends where the program begins, so a table without its terminator cannot run on into
  // opcodes.
  Reader r(line.data + h.tables, line.data + h.program, order);
  if (h.version < 5) {
    while (!r.at_end() && *r.pos() != 0) {
      Line_entry e;
      e.path.form = DW_FORM_string;
      e.path.cls = Value_class::string;
      e.path.str = r.cstr();
      if (!r.ok() || !v.directory(e)) return false;
    }
    // The loop stops on the empty string that closes the list, and this consumes its zero byte. If
    // the table ended without one, the skip fails.
    if (!r.skip(1)) return false;
    while (!r.at_end() && *r.pos() != 0) {
      Line_entry e;
      if (!read_old_file(r, &e) || !v.file(e)) return false;
    }
    return r.skip(1);
  }
  Form_context c{h.version, h.offset_size, h.address_size};
  // The first pass reads directories and the second reads files. Each table brings its own list of
  // formats.
  for (int table = 0; table < 2; ++table) {
    unsigned nformats = r.u8();
    struct Format {
      uint64_t type, form;
    } formats[255];
    // The count comes from one byte, so 255 slots suffice. Braces guarantee that the type is read
    // before the form; function arguments would carry no such order.
    for (unsigned i = 0; i < nformats; ++i) formats[i] = {r.uleb(), r.uleb()};
    uint64_t count = r.uleb();
    if (!r.ok()) return false;
    // Entries whose forms take no bytes cannot run out of table: a count
    // beyond what the table could hold is damage, not that many entries.
    if (count > r.left()) return false;
    for (uint64_t k = 0; k < count; ++k) {
      Line_entry e;
      for (unsigned i = 0; i < nformats; ++i) {
        Form_value fv;
        if (formats[i].form > UINT32_MAX || !read_form(r, static_cast<uint32_t>(formats[i].form), c, 0, &fv))
          return false;
        switch (formats[i].type) {
          case DW_LNCT_path: e.path = fv; break;
          case DW_LNCT_directory_index: e.directory = fv.u; break;
          case DW_LNCT_timestamp: e.mtime = fv.u; break;
          case DW_LNCT_size: e.size = fv.u; break;
          // Only the 16-byte form is accepted, so a non-null md5 pointer has a full digest behind
          // it.
          case DW_LNCT_MD5: e.md5 = fv.cls == Value_class::data16 ? fv.data : nullptr; break;
          // An unknown content type is dropped after its form has been read, which keeps the
          // following fields aligned.
          default: break;
        }
      }
      if (!(table == 0 ? v.directory(e) : v.file(e))) return false;
    }
  }
  return r.ok();
}

void Line_machine::advance(uint64_t n, Line_op* op) {
  op->op_advance = n;
  uint64_t before = s_.address;
  if (h_.max_ops_per_insn == 1) {
    s_.address += h_.min_insn_length * n;
  } else {
    // The address must be updated before op_index, as both results need the old index. With 4
    // operations per instruction, index 3 and n = 2, the sum 5 moves one instruction on and leaves
    // index 1.
    s_.address += h_.min_insn_length * ((s_.op_index + n) / h_.max_ops_per_insn);
    s_.op_index = static_cast<unsigned>((s_.op_index + n) % h_.max_ops_per_insn);
  }
  op->address_advance = s_.address - before;
}

// A row, then the registers a row clears.
void Line_machine::emit(Line_op* op) {
  op->row = true;
  // The state is copied before the flags are cleared, because they belong to the row being emitted
  // and not to the next one.
  op->row_state = s_;
  s_.discriminator = 0;
  s_.basic_block = s_.prologue_end = s_.epilogue_begin = false;
}

Line_machine::Step Line_machine::step(Reader& r, Line_op* op) {
  *op = {};
  unsigned code = r.u8();
  if (!r.ok()) return Step::damaged;
  op->opcode = code;
  // This test comes first, so the header's opcode base decides what is special: with a base of 10,
  // code 10 is a special opcode even though later versions name it as a standard one.
  if (code >= h_.opcode_base) {
    op->kind = Line_op::special;
    unsigned adjusted = code - h_.opcode_base;
    advance(adjusted / h_.line_range, op);
    // With base 13, line_base -5 and line_range 14, opcode 75 gives an adjusted value of 62. That
    // is an operation advance of 62 / 14 = 4 and a line advance of -5 + 62 % 14 = 1.
    op->line_advance = int64_t(h_.line_base) + int64_t(adjusted % h_.line_range);
    // A negative advance works through unsigned wraparound: adding the pattern of -3 subtracts 3.
    s_.line += static_cast<uint64_t>(op->line_advance);
    emit(op);
    return Step::ok;
  }
  op->kind = code == DW_LNS_extended_op ? Line_op::extended : Line_op::standard;
  switch (code) {
    case DW_LNS_extended_op: {
      uint64_t length = r.uleb();
      if (!r.ok()) return Step::damaged;
      op->length = length;
      // The length includes the extended opcode byte itself, so zero leaves no room for an opcode.
      if (length == 0 || length > r.left()) return Step::bad_extended;
      Reader x = r.take(length);
      op->opcode = x.u8();
      op->operands = x.pos();
      switch (op->opcode) {
        case DW_LNE_end_sequence:
          // The flag is set before the copy so that the closing row carries it. The reset then
          // starts the next sequence from initial values.
          s_.end_sequence = true;
          op->row = true;
          op->row_state = s_;
          reset();
          break;
        case DW_LNE_set_address:
          // The address width follows from the length less the opcode byte, not from the header: a
          // length of 9 means an 8-byte address.
          if (length - 1 == 0 || length - 1 > 8) return Step::bad_address;
          s_.address = x.fixed(static_cast<unsigned>(length - 1));
          s_.op_index = 0;
          op->operand = s_.address;
          break;
        case DW_LNE_define_file:
          if (!read_old_file(x, &op->file)) return Step::damaged;
          break;
        case DW_LNE_set_discriminator:
          s_.discriminator = op->operand = x.uleb();
          break;
        default:
          break;
      }
      op->operands_end = x.pos();
      return x.ok() ? Step::ok : Step::damaged;
    }
    case DW_LNS_copy: emit(op); break;
    case DW_LNS_advance_pc: op->operand = r.uleb(); advance(op->operand, op); break;
    case DW_LNS_advance_line:
      op->operand = static_cast<uint64_t>(r.sleb());
      s_.line += op->operand;
      break;
    case DW_LNS_set_file: s_.file = op->operand = r.uleb(); break;
    case DW_LNS_set_column: s_.column = op->operand = r.uleb(); break;
    case DW_LNS_negate_stmt: s_.is_stmt = !s_.is_stmt; break;
    case DW_LNS_set_basic_block: s_.basic_block = true; break;
    // This advances as special opcode 255 would, but changes no line and emits no row. With base
    // 13 and range 14 the advance is 242 / 14 = 17.
    case DW_LNS_const_add_pc: advance((255 - h_.opcode_base) / h_.line_range, op); break;
    case DW_LNS_fixed_advance_pc:
      // The operand is added to the address as it stands, without scaling by the minimum
      // instruction length.
      op->operand = op->address_advance = r.u16();
      s_.address += op->operand;
      s_.op_index = 0;
      break;
    case DW_LNS_set_prologue_end: s_.prologue_end = true; break;
    case DW_LNS_set_epilogue_begin: s_.epilogue_begin = true; break;
    case DW_LNS_set_isa: s_.isa = op->operand = r.uleb(); break;
    default:
      op->operands = r.pos();
      // An unfamiliar standard opcode can be stepped over because the header says how many LEB128
      // operands it has. The index is in range, since code is below the opcode base here.
      op->operand_count = h_.standard_lengths ? h_.standard_lengths[code - 1] : 0;
      for (unsigned i = 0; i < op->operand_count; ++i) r.uleb();
      break;
  }
  return r.ok() ? Step::ok : Step::damaged;
}

bool run_line_program(const Line_header& h, const Section& line, elf::Byte_order order, Line_visitor& v) {
  if (h.end > line.size || h.program > h.end) return false;
  // The reader stops at this unit's end, so the opcodes of a following unit are not run.
  Reader r(line.data + h.program, line.data + h.end, order);
  Line_machine m(h);
  Line_op op;
  while (!r.at_end()) {
    // Any status but ok ends the run with false, yet the rows already passed to the visitor are
    // not withdrawn.
    if (m.step(r, &op) != Line_machine::Step::ok) return false;
    if (op.row && !v.row(op.row_state)) return false;
    if (op.kind == Line_op::extended && op.opcode == DW_LNE_define_file && !v.define_file(op.file)) return false;
  }
  return true;
}

}  // namespace dwarf
