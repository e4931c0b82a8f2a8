// The backtrace library's DWARF reader: compilation units and their address
// ranges at registration, then, on the first lookup in a unit, its line
// table and its functions with their inlined calls.  Every read is bounded
// by its section, and nesting and reference chains by fixed depths.
#include <cstdio>
#include <cstring>

#include "backtrace_internal.h"

namespace {

// DWARF forms, attributes and tags read here.
enum : uint32_t {
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e, DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13, DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16, DW_FORM_sec_offset = 0x17, DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19, DW_FORM_ref_sig8 = 0x20, DW_FORM_ZOV_addr_index = 0x1f01,
  DW_FORM_ZOV_str_index = 0x1f02, DW_FORM_ZOV_ref_alt = 0x1f20, DW_FORM_ZOV_strp_alt = 0x1f21,
};
enum : uint32_t {
  DW_AT_name = 0x03, DW_AT_stmt_list = 0x10, DW_AT_low_pc = 0x11, DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b, DW_AT_abstract_origin = 0x31, DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55, DW_AT_call_file = 0x58, DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e, DW_AT_MIPS_linkage_name = 0x2007,
};
enum : uint32_t {
  DW_TAG_entry_point = 0x03, DW_TAG_compile_unit = 0x11, DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
};

// Malformed data cannot nest entries or chain references without end.
constexpr int max_die_depth = 256;
constexpr int max_reference_depth = 16;

enum Attr_kind { ATTR_NONE, ATTR_ADDRESS, ATTR_UNSIGNED, ATTR_SIGNED, ATTR_STRING, ATTR_UNIT_REF,
                 ATTR_INFO_REF, ATTR_SECTION_OFFSET, ATTR_SIGNATURE, ATTR_BLOCK, ATTR_EXPR };

struct Attr_value {
  Attr_kind kind;
  uint64_t u;
  const char* s;
};

struct Cursor {
  const char* name;
  const unsigned char* start;
  const unsigned char* pos;
  size_t left;
  int big;
  backtrace_error_fn error;
  void* data;
  int reported;

  void report(const char* message) {
    char buf[200];
    snprintf(buf, sizeof buf, "%s in %s at %d", message, name, static_cast<int>(pos - start));
    error(data, buf, 0);
  }
  bool skip(uint64_t n) {
    if (n <= left) {
      pos += n;
      left -= n;
      return true;
    }
    if (!reported) {
      report("DWARF underflow");
      reported = 1;
    }
    return false;
  }
  uint64_t fixed(int n) {
    const unsigned char* p = pos;
    if (!skip(static_cast<uint64_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = big ? (v << 8) | p[i] : v | (static_cast<uint64_t>(p[i]) << (8 * i));
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(fixed(1)); }
  uint16_t u16() { return static_cast<uint16_t>(fixed(2)); }
  uint32_t u32() { return static_cast<uint32_t>(fixed(4)); }
  uint64_t u64() { return fixed(8); }
  uint64_t leb(bool is_signed) {
    uint64_t v = 0;
    unsigned shift = 0;
    bool overflow = false;
    uint8_t b;
    do {
      const unsigned char* p = pos;
      if (!skip(1)) return 0;
      b = *p;
      if (shift < 64)
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
      else if (!overflow) {
        report(is_signed ? "signed LEB128 overflows uint64_t" : "LEB128 overflows uint64_t");
        overflow = true;
      }
      shift += 7;
    } while (b & 0x80);
    if (is_signed && (b & 0x40) && shift < 64) v |= ~static_cast<uint64_t>(0) << shift;
    return v;
  }
  uint64_t uleb() { return leb(false); }
  int64_t sleb() { return static_cast<int64_t>(leb(true)); }
  uint64_t address(int size) {
    if (size == 1 || size == 2 || size == 4 || size == 8) return fixed(size);
    report("unrecognized address size");
    return 0;
  }
  uint64_t offset(bool is64) { return is64 ? u64() : u32(); }
  // A copy over the next n bytes.
  Cursor limited(uint64_t n) const {
    Cursor c = *this;
    if (n < c.left) c.left = static_cast<size_t>(n);
    return c;
  }
  // A NUL-terminated string in place, bounded by the bytes left.
  const char* string() {
    const char* s = reinterpret_cast<const char*>(pos);
    size_t n = strnlen(s, left);
    if (!skip(n + 1)) return nullptr;
    return s;
  }
};

struct Attr_spec {
  uint32_t name;
  uint32_t form;
};

struct Abbrev {
  uint64_t code;
  uint32_t tag;
  int children;
  size_t count;
  Attr_spec* specs;
};

struct Abbrev_table {
  size_t count;
  Abbrev* entries;
};

struct Function_info;

struct Function_range {
  uint64_t low;
  uint64_t high;
  Function_info* function;
};

struct Function_info {
  const char* name;
  const char* call_file;
  int call_line;
  Function_range* inlined;
  size_t inlined_count;
};

struct Line_row {
  uintptr_t pc;
  const char* file;
  int line;
  int index;
};

Line_row* const rows_failed = reinterpret_cast<Line_row*>(~static_cast<uintptr_t>(0));

struct Unit {
  const unsigned char* die;
  size_t die_length;
  size_t header_length;
  int version;
  int is64;
  int address_size;
  uint64_t line_offset;
  const char* name;
  const char* comp_dir;
  const char* abs_name;
  Abbrev_table abbrevs;
  Line_row* rows;
  size_t row_count;
  Function_range* functions;
  size_t function_count;
};

struct Unit_range {
  uint64_t low;
  uint64_t high;
  Unit* unit;
};

struct Vec {
  backtrace_growvec v;
  size_t count;
};

template <typename T>
T* vec_push(backtrace_context* ctx, Vec* vec, backtrace_error_fn error, void* data) {
  T* p = static_cast<T*>(backtrace_growvec_extend(ctx, sizeof(T), error, data, &vec->v));
  if (p != nullptr) ++vec->count;
  return p;
}

template <typename T>
T* vec_at(Vec* vec, size_t i) {
  return static_cast<T*>(vec->v.base) + i;
}

struct Line_header {
  int version;
  unsigned min_insn;
  unsigned max_ops;
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  const unsigned char* std_lengths;
  size_t dir_count;
  const char** dirs;
  size_t file_count;
  const char** files;
};

}  // namespace

struct dwarf_object_data {
  dwarf_object_data* next;
  uintptr_t bias;
  Unit_range* ranges;
  size_t range_count;
  dwarf_sections sec;
  int big;
  Vec scratch;
};

namespace {

struct Reader {
  backtrace_context* ctx;
  backtrace_error_fn error;
  void* data;
};

bool read_attribute(uint32_t form, Cursor* c, bool is64, int version, int address_size,
                    const unsigned char* str, size_t str_size, Attr_value* v, int depth = 0) {
  *v = {ATTR_NONE, 0, nullptr};
  switch (form) {
    case DW_FORM_addr: *v = {ATTR_ADDRESS, c->address(address_size), nullptr}; return true;
    case DW_FORM_block2: v->kind = ATTR_BLOCK; return c->skip(c->u16());
    case DW_FORM_block4: v->kind = ATTR_BLOCK; return c->skip(c->u32());
    case DW_FORM_data2: *v = {ATTR_UNSIGNED, c->u16(), nullptr}; return true;
    case DW_FORM_data4: *v = {ATTR_UNSIGNED, c->u32(), nullptr}; return true;
    case DW_FORM_data8: *v = {ATTR_UNSIGNED, c->u64(), nullptr}; return true;
    case DW_FORM_string: {
      v->kind = ATTR_STRING;
      v->s = c->string();
      return v->s != nullptr;
    }
    case DW_FORM_block: v->kind = ATTR_BLOCK; return c->skip(c->uleb());
    case DW_FORM_block1: v->kind = ATTR_BLOCK; return c->skip(c->u8());
    case DW_FORM_data1: *v = {ATTR_UNSIGNED, c->u8(), nullptr}; return true;
    case DW_FORM_flag: *v = {ATTR_UNSIGNED, c->u8(), nullptr}; return true;
    case DW_FORM_sdata:
      *v = {ATTR_SIGNED, static_cast<uint64_t>(c->sleb()), nullptr};
      return true;
    case DW_FORM_strp: {
      uint64_t off = c->offset(is64);
      if (off >= str_size) {
        c->report("DW_FORM_strp out of range");
        return false;
      }
      *v = {ATTR_STRING, 0, reinterpret_cast<const char*>(str) + off};
      return true;
    }
    case DW_FORM_udata: *v = {ATTR_UNSIGNED, c->uleb(), nullptr}; return true;
    case DW_FORM_ref_addr:
      *v = {ATTR_INFO_REF, version == 2 ? c->address(address_size) : c->offset(is64), nullptr};
      return true;
    case DW_FORM_ref1: *v = {ATTR_UNIT_REF, c->u8(), nullptr}; return true;
    case DW_FORM_ref2: *v = {ATTR_UNIT_REF, c->u16(), nullptr}; return true;
    case DW_FORM_ref4: *v = {ATTR_UNIT_REF, c->u32(), nullptr}; return true;
    case DW_FORM_ref8: *v = {ATTR_UNIT_REF, c->u64(), nullptr}; return true;
    case DW_FORM_ref_udata: *v = {ATTR_UNIT_REF, c->uleb(), nullptr}; return true;
    case DW_FORM_indirect: {
      uint64_t real = c->uleb();
      if (depth >= 4) {
        c->report("unrecognized DWARF form");
        return false;
      }
      return read_attribute(static_cast<uint32_t>(real), c, is64, version, address_size, str,
                            str_size, v, depth + 1);
    }
    case DW_FORM_sec_offset: *v = {ATTR_SECTION_OFFSET, c->offset(is64), nullptr}; return true;
    case DW_FORM_exprloc: v->kind = ATTR_EXPR; return c->skip(c->uleb());
    case DW_FORM_flag_present: *v = {ATTR_UNSIGNED, 1, nullptr}; return true;
    case DW_FORM_ref_sig8: *v = {ATTR_SIGNATURE, c->u64(), nullptr}; return true;
    case DW_FORM_ZOV_addr_index:
    case DW_FORM_ZOV_str_index:
      *v = {ATTR_SECTION_OFFSET, c->uleb(), nullptr};
      return true;
    case DW_FORM_ZOV_ref_alt:
    case DW_FORM_ZOV_strp_alt:
      *v = {ATTR_SECTION_OFFSET, c->offset(is64), nullptr};
      return true;
    default:
      c->report("unrecognized DWARF form");
      return false;
  }
}

int abbrev_order(const void* a, const void* b) {
  uint64_t x = static_cast<const Abbrev*>(a)->code, y = static_cast<const Abbrev*>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

bool read_abbrevs(const Reader& r, const dwarf_sections& sec, uint64_t offset, int big,
                  Abbrev_table* table) {
  *table = {0, nullptr};
  if (offset >= sec.abbrev_size) {
    r.error(r.data, "abbrev offset out of range", 0);
    return false;
  }
  Cursor c = {".debug_abbrev", sec.abbrev, sec.abbrev + offset,
              static_cast<size_t>(sec.abbrev_size - offset), big, r.error, r.data, 0};
  Cursor count = c;
  size_t n = 0;
  for (;;) {
    uint64_t code = count.uleb();
    if (code == 0 || count.reported) break;
    ++n;
    count.uleb();
    count.u8();
    for (;;) {
      uint64_t name = count.uleb();
      count.uleb();
      if (name == 0 || count.reported) break;
    }
    if (count.reported) break;
  }
  if (count.reported) return false;
  if (n == 0) return true;
  Abbrev* entries = static_cast<Abbrev*>(backtrace_mem_get(r.ctx, n * sizeof(Abbrev), r.error, r.data));
  if (entries == nullptr) return false;
  memset(entries, 0, n * sizeof(Abbrev));
  for (size_t i = 0; i < n; ++i) {
    Abbrev& a = entries[i];
    a.code = c.uleb();
    a.tag = static_cast<uint32_t>(c.uleb());
    a.children = c.u8();
    Cursor pairs = c;
    size_t k = 0;
    for (;;) {
      uint64_t name = pairs.uleb();
      pairs.uleb();
      if (name == 0 || pairs.reported) break;
      ++k;
    }
    if (k > 0) {
      a.specs = static_cast<Attr_spec*>(backtrace_mem_get(r.ctx, k * sizeof(Attr_spec), r.error, r.data));
      if (a.specs == nullptr) return false;
    }
    for (size_t j = 0; j < k; ++j) {
      a.specs[j].name = static_cast<uint32_t>(c.uleb());
      a.specs[j].form = static_cast<uint32_t>(c.uleb());
    }
    c.uleb();
    c.uleb();
    a.count = k;
    if (c.reported) return false;
  }
  backtrace_sort(entries, n, sizeof(Abbrev), abbrev_order);
  *table = {n, entries};
  return true;
}

const Abbrev* find_abbrev(const Reader& r, const Abbrev_table& t, uint64_t code) {
  if (code - 1 < t.count && t.entries[code - 1].code == code) return &t.entries[code - 1];
  size_t low = 0, high = t.count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (t.entries[mid].code == code) return &t.entries[mid];
    if (t.entries[mid].code < code)
      low = mid + 1;
    else
      high = mid;
  }
  r.error(r.data, "invalid abbreviation code", 0);
  return nullptr;
}

uint64_t max_address(int size) {
  return size >= 8 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << (8 * size)) - 1;
}

// Reads a range list, calling add(low, high) for each entry.
template <typename Add>
bool read_range_list(const Reader& r, const dwarf_object_data* obj, const Unit* u,
                     uint64_t offset, uint64_t base, Add add) {
  Cursor c = {".debug_ranges", obj->sec.ranges, obj->sec.ranges + offset,
              static_cast<size_t>(obj->sec.ranges_size - offset), obj->big, r.error, r.data, 0};
  for (;;) {
    if (c.reported) return false;
    uint64_t a = c.address(u->address_size), b = c.address(u->address_size);
    if (c.reported) return false;
    if (a == 0 && b == 0) return true;
    if (a == max_address(u->address_size)) {
      base = b;
      continue;
    }
    if (!add(a + base, b + base)) return false;
  }
}

struct Pc_attrs {
  uint64_t low = 0, high = 0, ranges = 0;
  bool have_low = false, have_high = false, high_relative = false, have_ranges = false;

  void take(uint32_t name, const Attr_value& v) {
    if (name == DW_AT_low_pc && v.kind == ATTR_ADDRESS) {
      low = v.u;
      have_low = true;
    } else if (name == DW_AT_high_pc) {
      if (v.kind == ATTR_ADDRESS) {
        high = v.u;
        have_high = true;
      } else if (v.kind == ATTR_UNSIGNED) {
        high = v.u;
        have_high = high_relative = true;
      }
    } else if (name == DW_AT_ranges &&
               (v.kind == ATTR_SECTION_OFFSET || v.kind == ATTR_UNSIGNED)) {
      ranges = v.u;
      have_ranges = true;
    }
  }
};

// Appends [low, high) plus the load bias, widening the last range instead
// when it has the same owner and ends where (or one byte before) this starts.
template <typename Range, typename Owner>
bool add_span(const Reader& r, uintptr_t bias, Owner* owner, Owner* Range::*field, uint64_t low,
              uint64_t high, Vec* vec) {
  low += bias;
  high += bias;
  if (vec->count > 0) {
    Range* last = vec_at<Range>(vec, vec->count - 1);
    if (last->*field == owner && (low == last->high || low == last->high + 1)) {
      if (high > last->high) last->high = high;
      return true;
    }
  }
  Range* p = vec_push<Range>(r.ctx, vec, r.error, r.data);
  if (p == nullptr) return false;
  *p = {low, high, owner};
  return true;
}

bool add_unit_range(const Reader& r, uintptr_t bias, Unit* u, uint64_t low, uint64_t high,
                    Vec* vec) {
  return add_span(r, bias, u, &Unit_range::unit, low, high, vec);
}

bool collect_unit_ranges(const Reader& r, dwarf_object_data* obj, Cursor* c, Unit* u, Vec* vec,
                         int depth) {
  if (depth > max_die_depth) {
    c->report("DWARF entries nested too deeply");
    return false;
  }
  while (c->left > 0) {
    uint64_t code = c->uleb();
    if (code == 0) return true;
    const Abbrev* a = find_abbrev(r, u->abbrevs, code);
    if (a == nullptr) return false;
    Pc_attrs pc;
    for (size_t i = 0; i < a->count; ++i) {
      Attr_value v;
      if (!read_attribute(a->specs[i].form, c, u->is64, u->version, u->address_size, obj->sec.str,
                          obj->sec.str_size, &v))
        return false;
      pc.take(a->specs[i].name, v);
      if (a->tag == DW_TAG_compile_unit) {
        if (a->specs[i].name == DW_AT_stmt_list &&
            (v.kind == ATTR_SECTION_OFFSET || v.kind == ATTR_UNSIGNED))
          u->line_offset = v.u;
        else if (a->specs[i].name == DW_AT_name && v.kind == ATTR_STRING)
          u->name = v.s;
        else if (a->specs[i].name == DW_AT_comp_dir && v.kind == ATTR_STRING)
          u->comp_dir = v.s;
      }
    }
    if (a->tag == DW_TAG_compile_unit || a->tag == DW_TAG_subprogram) {
      if (pc.have_ranges) {
        if (pc.ranges >= obj->sec.ranges_size) {
          r.error(r.data, "ranges offset out of range", 0);
          return false;
        }
        bool ok = read_range_list(r, obj, u, pc.ranges, pc.have_low ? pc.low : 0,
                                  [&](uint64_t lo, uint64_t hi) {
                                    return add_unit_range(r, obj->bias, u, lo, hi, vec);
                                  });
        if (!ok) return false;
        if (a->tag == DW_TAG_compile_unit) return true;
      } else if (pc.have_low && pc.have_high) {
        uint64_t high = pc.high_relative ? pc.low + pc.high : pc.high;
        if (!add_unit_range(r, obj->bias, u, pc.low, high, vec)) return false;
        if (a->tag == DW_TAG_compile_unit) return true;
      }
    }
    if (a->children && !collect_unit_ranges(r, obj, c, u, vec, depth + 1)) return false;
  }
  return true;
}

int unit_range_order(const void* a, const void* b) {
  const Unit_range* x = static_cast<const Unit_range*>(a);
  const Unit_range* y = static_cast<const Unit_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  if (x->unit->line_offset != y->unit->line_offset)
    return x->unit->line_offset < y->unit->line_offset ? -1 : 1;
  return 0;
}

// ------------------------------------------------------------ line tables

int line_order(const void* a, const void* b) {
  const Line_row* x = static_cast<const Line_row*>(a);
  const Line_row* y = static_cast<const Line_row*>(b);
  if (x->pc != y->pc) return x->pc < y->pc ? -1 : 1;
  return x->index < y->index ? -1 : x->index > y->index ? 1 : 0;
}

bool add_line_row(const Reader& r, const dwarf_object_data* obj, uint64_t address,
                  const char* file, int line, Vec* rows) {
  uintptr_t pc = static_cast<uintptr_t>(address) + obj->bias;
  if (rows->count > 0) {
    Line_row* last = vec_at<Line_row>(rows, rows->count - 1);
    if (last->pc == pc && last->file == file && last->line == line) return true;
  }
  Line_row* p = vec_push<Line_row>(r.ctx, rows, r.error, r.data);
  if (p == nullptr) return false;
  *p = {pc, file, line, static_cast<int>(rows->count - 1)};
  return true;
}

const char* join_dir(const Reader& r, const Unit* u, const Line_header& h, uint64_t index,
                     const char* name, Cursor* c, const char* bad_index) {
  if (name[0] == '/') return name;
  const char* dir;
  if (index == 0) {
    if (u->comp_dir == nullptr) return name;
    dir = u->comp_dir;
  } else if (index <= h.dir_count) {
    dir = h.dirs[index - 1];
  } else {
    c->report(bad_index);
    return nullptr;
  }
  return backtrace_strdup_join(r.ctx, dir, name, r.error, r.data);
}

bool read_line_header(const Reader& r, const Unit* u, Cursor* hc, Line_header* h) {
  h->min_insn = hc->u8();
  h->max_ops = h->version == 4 ? hc->u8() : 1;
  hc->u8();
  h->line_base = static_cast<int8_t>(hc->u8());
  h->line_range = hc->u8();
  h->opcode_base = hc->u8();
  h->std_lengths = hc->pos;
  if (h->opcode_base == 0 || !hc->skip(h->opcode_base - 1)) return false;
  // Divisors of the line program.
  if (h->line_range == 0 || h->max_ops == 0) {
    hc->report("invalid line number program header");
    return false;
  }
  Cursor count = *hc;
  size_t n = 0;
  while (count.left > 0 && *count.pos != 0) {
    if (count.string() == nullptr) return false;
    ++n;
  }
  h->dir_count = n;
  h->dirs = n ? static_cast<const char**>(backtrace_mem_get(r.ctx, n * sizeof(char*), r.error, r.data))
              : nullptr;
  if (n && h->dirs == nullptr) return false;
  for (size_t i = 0; i < n; ++i) {
    if (hc->reported) return false;
    h->dirs[i] = hc->string();
  }
  if (!hc->skip(1)) return false;
  count = *hc;
  n = 0;
  while (count.left > 0 && *count.pos != 0) {
    if (count.string() == nullptr) return false;
    count.uleb();
    count.uleb();
    count.uleb();
    if (count.reported) return false;
    ++n;
  }
  h->file_count = n;
  h->files = n ? static_cast<const char**>(backtrace_mem_get(r.ctx, n * sizeof(char*), r.error, r.data))
               : nullptr;
  if (n && h->files == nullptr) return false;
  for (size_t i = 0; i < n; ++i) {
    if (hc->reported) return false;
    const char* name = hc->string();
    if (name == nullptr) return false;
    uint64_t dir = hc->uleb();
    h->files[i] = join_dir(r, u, *h, dir, name, hc,
                           "invalid directory index in line number program header");
    if (h->files[i] == nullptr) return false;
    hc->uleb();
    hc->uleb();
  }
  return !hc->reported;
}

bool run_line_program(const Reader& r, const dwarf_object_data* obj, const Unit* u,
                      const Line_header& h, Cursor* c, Vec* rows) {
  const char* first_file = h.file_count > 0 ? h.files[0] : "";
  uint64_t address = 0;
  unsigned op_index = 0;
  const char* file = first_file;
  int line = 1;
  auto advance = [&](uint64_t n) {
    address += h.min_insn * ((op_index + n) / h.max_ops);
    op_index = static_cast<unsigned>((op_index + n) % h.max_ops);
  };
  while (c->left > 0) {
    unsigned op = c->u8();
    if (op >= h.opcode_base) {
      unsigned adjusted = op - h.opcode_base;
      advance(adjusted / h.line_range);
      line += h.line_base + static_cast<int>(adjusted % h.line_range);
      if (!add_line_row(r, obj, address, file, line, rows)) return false;
      continue;
    }
    switch (op) {
      case 0: {
        uint64_t length = c->uleb();
        if (length == 0) break;
        unsigned sub = c->u8();
        switch (sub) {
          case 1:
            address = 0;
            op_index = 0;
            file = first_file;
            line = 1;
            break;
          case 2:
            address = c->address(u->address_size);
            break;
          case 3: {
            const char* name = c->string();
            if (name == nullptr) return false;
            uint64_t dir = c->uleb();
            c->uleb();
            c->uleb();
            file = join_dir(r, u, h, dir, name, c, "invalid directory index in line number program");
            if (file == nullptr) return false;
            break;
          }
          case 4:
            c->uleb();
            break;
          default:
            if (!c->skip(length - 1)) return false;
            break;
        }
        break;
      }
      case 1:
        if (!add_line_row(r, obj, address, file, line, rows)) return false;
        break;
      case 2:
        advance(c->uleb());
        break;
      case 3:
        line += static_cast<int>(c->sleb());
        break;
      case 4: {
        uint64_t n = c->uleb();
        if (n == 0) {
          file = "";
        } else if (n <= h.file_count) {
          file = h.files[n - 1];
        } else {
          c->report("invalid file number in line number program");
          return false;
        }
        break;
      }
      case 5:
      case 12:
        c->uleb();
        break;
      case 6: case 7: case 10: case 11:
        break;
      case 8:
        advance((255 - h.opcode_base) / h.line_range);
        break;
      case 9:
        op_index = 0;
        address += c->u16();
        break;
      default:
        for (unsigned i = 0; i < h.std_lengths[op - 1]; ++i) c->uleb();
        break;
    }
    if (c->reported) return false;
  }
  return true;
}

// -------------------------------------------------------------- functions

int function_range_order(const void* a, const void* b) {
  const Function_range* x = static_cast<const Function_range*>(a);
  const Function_range* y = static_cast<const Function_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  return strcmp(x->function->name, y->function->name);
}

bool add_function_span(const Reader& r, uintptr_t bias, Function_info* f, uint64_t low,
                       uint64_t high, Vec* vec) {
  return add_span(r, bias, f, &Function_range::function, low, high, vec);
}

const char* referenced_name(const Reader& r, const dwarf_object_data* obj, const Unit* u,
                            uint64_t offset, int depth) {
  if (offset < u->header_length || offset >= u->header_length + u->die_length ||
      depth > max_reference_depth) {
    r.error(r.data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  size_t skip = static_cast<size_t>(offset - u->header_length);
  Cursor c = {".debug_info", obj->sec.info, u->die + skip, u->die_length - skip, obj->big,
              r.error, r.data, 0};
  uint64_t code = c.uleb();
  if (code == 0) {
    c.report("invalid abstract origin or specification");
    return nullptr;
  }
  const Abbrev* a = find_abbrev(r, u->abbrevs, code);
  if (a == nullptr) return nullptr;
  const char* result = nullptr;
  for (size_t i = 0; i < a->count; ++i) {
    Attr_value v;
    if (!read_attribute(a->specs[i].form, &c, u->is64, u->version, u->address_size, obj->sec.str,
                        obj->sec.str_size, &v))
      return nullptr;
    uint32_t name = a->specs[i].name;
    if (name == DW_AT_name && v.kind == ATTR_STRING) {
      result = v.s;
    } else if ((name == DW_AT_linkage_name || name == DW_AT_MIPS_linkage_name) &&
               v.kind == ATTR_STRING) {
      return v.s;
    } else if (name == DW_AT_specification && a->specs[i].form != DW_FORM_ref_addr &&
               a->specs[i].form != DW_FORM_ref_sig8 &&
               (v.kind == ATTR_UNIT_REF || v.kind == ATTR_UNSIGNED)) {
      const char* s = referenced_name(r, obj, u, v.u, depth + 1);
      if (s != nullptr) result = s;
    }
  }
  return result;
}

bool collect_functions(const Reader& r, dwarf_object_data* obj, Unit* u, uint64_t base,
                       Cursor* c, const Line_header& h, Vec* functions, Vec* inlined, int depth) {
  if (depth > max_die_depth) {
    c->report("DWARF entries nested too deeply");
    return false;
  }
  while (c->left > 0) {
    uint64_t code = c->uleb();
    if (code == 0) return true;
    const Abbrev* a = find_abbrev(r, u->abbrevs, code);
    if (a == nullptr) return false;
    bool is_function = a->tag == DW_TAG_subprogram || a->tag == DW_TAG_entry_point ||
                       a->tag == DW_TAG_inlined_subroutine;
    Function_info* f = nullptr;
    if (is_function) {
      f = static_cast<Function_info*>(backtrace_mem_get(r.ctx, sizeof(Function_info), r.error, r.data));
      if (f == nullptr) return false;
      memset(f, 0, sizeof *f);
    }
    Vec* target = a->tag == DW_TAG_inlined_subroutine ? inlined : functions;
    Pc_attrs pc;
    for (size_t i = 0; i < a->count; ++i) {
      Attr_value v;
      uint32_t form = a->specs[i].form, name = a->specs[i].name;
      if (!read_attribute(form, c, u->is64, u->version, u->address_size, obj->sec.str,
                          obj->sec.str_size, &v))
        return false;
      if (a->tag == DW_TAG_compile_unit && name == DW_AT_low_pc && v.kind == ATTR_ADDRESS)
        base = v.u;
      if (f == nullptr) continue;
      pc.take(name, v);
      switch (name) {
        case DW_AT_call_file:
          if (v.kind != ATTR_UNSIGNED) break;
          if (v.u == 0) {
            f->call_file = "";
          } else if (v.u <= h.file_count) {
            f->call_file = h.files[v.u - 1];
          } else {
            c->report("invalid file number in DW_AT_call_file attribute");
            return false;
          }
          break;
        case DW_AT_call_line:
          if (v.kind == ATTR_UNSIGNED) f->call_line = static_cast<int>(v.u);
          break;
        case DW_AT_abstract_origin:
        case DW_AT_specification:
          if (form != DW_FORM_ref_addr && form != DW_FORM_ref_sig8 &&
              (v.kind == ATTR_UNIT_REF || v.kind == ATTR_UNSIGNED)) {
            const char* s = referenced_name(r, obj, u, v.u, 0);
            if (s != nullptr) f->name = s;
          }
          break;
        case DW_AT_name:
          if (v.kind == ATTR_STRING && f->name == nullptr) f->name = v.s;
          break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          if (v.kind == ATTR_STRING) f->name = v.s;
          break;
        default:
          break;
      }
    }
    if (f != nullptr && f->name == nullptr) {
      backtrace_mem_put(r.ctx, f, sizeof *f, r.error, r.data);
      f = nullptr;
    }
    if (f != nullptr) {
      if (pc.have_ranges) {
        if (pc.ranges >= obj->sec.ranges_size) {
          r.error(r.data, "function ranges offset out of range", 0);
          return false;
        }
        bool ok = read_range_list(r, obj, u, pc.ranges, base, [&](uint64_t lo, uint64_t hi) {
          return add_function_span(r, obj->bias, f, lo, hi, target);
        });
        if (!ok) return false;
      } else if (pc.have_low && pc.have_high) {
        uint64_t high = pc.high_relative ? pc.low + pc.high : pc.high;
        if (!add_function_span(r, obj->bias, f, pc.low, high, target)) return false;
      } else {
        backtrace_mem_put(r.ctx, f, sizeof *f, r.error, r.data);
        f = nullptr;
      }
    }
    if (a->children) {
      if (f == nullptr) {
        if (!collect_functions(r, obj, u, base, c, h, functions, inlined, depth + 1)) return false;
      } else {
        Vec nested = {};
        if (!collect_functions(r, obj, u, base, c, h, functions, &nested, depth + 1)) return false;
        if (nested.count > 0) {
          backtrace_growvec_trim(r.ctx, &nested.v, r.error, r.data);
          backtrace_sort(nested.v.base, nested.count, sizeof(Function_range), function_range_order);
          f->inlined = static_cast<Function_range*>(nested.v.base);
          f->inlined_count = nested.count;
        }
      }
    }
  }
  return true;
}

// Reads a unit's line table and functions; false leaves the rows failed.
bool read_unit(const Reader& r, dwarf_object_data* obj, Unit* u) {
  if (u->line_offset >= obj->sec.line_size) {
    r.error(r.data, "unit line offset out of range", 0);
    return false;
  }
  Cursor c = {".debug_line", obj->sec.line, obj->sec.line + u->line_offset,
              static_cast<size_t>(obj->sec.line_size - u->line_offset), obj->big, r.error,
              r.data, 0};
  uint64_t length = c.u32();
  bool is64 = length == 0xffffffff;
  if (is64) length = c.u64();
  c = c.limited(length);
  Line_header h = {};
  h.version = c.u16();
  if (h.version < 2 || h.version > 4) {
    c.report("unsupported line number version");
    return false;
  }
  uint64_t header_length = c.offset(is64);
  Cursor hc = c.limited(header_length);
  if (!c.skip(header_length)) return false;
  if (!read_line_header(r, u, &hc, &h)) return false;
  Vec rows = {};
  if (!run_line_program(r, obj, u, h, &c, &rows) || c.reported || rows.count == 0) return false;
  size_t count = rows.count;
  Line_row* sentinel = vec_push<Line_row>(r.ctx, &rows, r.error, r.data);
  if (sentinel == nullptr) return false;
  *sentinel = {~static_cast<uintptr_t>(0), nullptr, 0, 0};
  backtrace_growvec_trim(r.ctx, &rows.v, r.error, r.data);
  backtrace_sort(rows.v.base, count, sizeof(Line_row), line_order);

  // Functions.
  Cursor fc = {".debug_info", obj->sec.info, u->die, u->die_length, obj->big, r.error, r.data, 0};
  Vec local = {};
  Vec* vec = r.ctx->threaded ? &local : &obj->scratch;
  bool ok = true;
  while (ok && fc.left > 0) ok = collect_functions(r, obj, u, 0, &fc, h, vec, vec, 0);
  Function_range* functions = nullptr;
  size_t function_count = 0;
  if (ok && vec->count > 0) {
    function_count = vec->count;
    if (vec == &local) {
      backtrace_growvec_trim(r.ctx, &local.v, r.error, r.data);
      functions = static_cast<Function_range*>(local.v.base);
    } else {
      functions = static_cast<Function_range*>(
          backtrace_growvec_take(r.ctx, &obj->scratch.v, r.error, r.data));
      obj->scratch.count = 0;
    }
    backtrace_sort(functions, function_count, sizeof(Function_range), function_range_order);
  } else if (!ok) {
    vec->v.spare += vec->v.used;
    vec->v.used = 0;
    vec->count = 0;
  }
  if (h.dirs) backtrace_mem_put(r.ctx, h.dirs, h.dir_count * sizeof(char*), r.error, r.data);
  if (h.files) backtrace_mem_put(r.ctx, h.files, h.file_count * sizeof(char*), r.error, r.data);
  __atomic_store_n(&u->row_count, count, __ATOMIC_RELEASE);
  __atomic_store_n(&u->functions, functions, __ATOMIC_RELEASE);
  __atomic_store_n(&u->function_count, function_count, __ATOMIC_RELEASE);
  __atomic_store_n(&u->rows, static_cast<Line_row*>(rows.v.base), __ATOMIC_RELEASE);
  return true;
}

int report_inlined(uintptr_t pc, const Function_info* f, backtrace_frame_fn frame, void* data,
                   const char** file, int* line) {
  if (f->inlined_count == 0) return 0;
  const Function_range* found = nullptr;
  for (size_t i = 0; i < f->inlined_count; ++i) {
    const Function_range& fr = f->inlined[i];
    if (fr.low <= pc && pc < fr.high) found = &fr;
    else if (found != nullptr) break;
  }
  if (found == nullptr) return 0;
  const Function_info* g = found->function;
  int r = report_inlined(pc, g, frame, data, file, line);
  if (r != 0) return r;
  r = frame(data, pc, *file, *line, g->name);
  if (r != 0) return r;
  *file = g->call_file;
  *line = g->call_line;
  return 0;
}

int lookup_in_object(backtrace_context* ctx, dwarf_object_data* obj, uintptr_t pc,
                     backtrace_frame_fn frame, backtrace_error_fn error, void* data, bool* found) {
  *found = true;
  size_t low = 0, high = obj->range_count, hit = SIZE_MAX;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    const Unit_range& ur = obj->ranges[mid];
    if (pc < ur.low)
      high = mid;
    else if (pc >= ur.high)
      low = mid + 1;
    else {
      hit = mid;
      break;
    }
  }
  if (hit == SIZE_MAX) {
    *found = false;
    return 0;
  }
  while (hit + 1 < obj->range_count && obj->ranges[hit + 1].low <= pc && pc < obj->ranges[hit + 1].high)
    ++hit;
  while (__atomic_load_n(&obj->ranges[hit].unit->rows, __ATOMIC_ACQUIRE) == rows_failed && hit > 0 &&
         obj->ranges[hit - 1].low <= pc && pc < obj->ranges[hit - 1].high)
    --hit;
  Unit* u = obj->ranges[hit].unit;
  Line_row* rows = __atomic_load_n(&u->rows, __ATOMIC_ACQUIRE);
  if (rows == rows_failed) return frame(data, pc, nullptr, 0, nullptr);
  if (rows == nullptr) {
    Reader r = {ctx, error, data};
    if (!read_unit(r, obj, u)) __atomic_store_n(&u->rows, rows_failed, __ATOMIC_RELEASE);
    rows = __atomic_load_n(&u->rows, __ATOMIC_ACQUIRE);
    if (rows == rows_failed) return frame(data, pc, nullptr, 0, nullptr);
  }
  size_t count = u->row_count;
  low = 0;
  high = count;
  const Line_row* row = nullptr;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (pc < rows[mid].pc)
      high = mid;
    else if (pc >= rows[mid + 1].pc)
      low = mid + 1;
    else {
      row = &rows[mid];
      break;
    }
  }
  if (row == nullptr) {
    if (u->abs_name == nullptr && u->name != nullptr) {
      if (u->name[0] != '/' && u->comp_dir != nullptr) {
        u->abs_name = backtrace_strdup_join(ctx, u->comp_dir, u->name, error, data);
        if (u->abs_name == nullptr) {
          *found = false;
          return 0;
        }
      } else {
        u->abs_name = u->name;
      }
    }
    return frame(data, pc, u->abs_name, 0, nullptr);
  }
  if (u->function_count == 0) return frame(data, pc, row->file, row->line, nullptr);
  const Function_range* fr = nullptr;
  for (size_t i = 0; i < u->function_count; ++i) {
    const Function_range& f = u->functions[i];
    if (f.low > pc) break;
    if (pc < f.high) fr = &f;
  }
  if (fr == nullptr) return frame(data, pc, row->file, row->line, nullptr);
  const char* file = row->file;
  int line = row->line;
  int r = report_inlined(pc, fr->function, frame, data, &file, &line);
  if (r != 0) return r;
  return frame(data, pc, file, line, fr->function->name);
}

}  // namespace

int dwarf_lookup_location(backtrace_context* ctx, uintptr_t pc, backtrace_frame_fn frame,
                          backtrace_error_fn error, void* data) {
  for (dwarf_object_data* obj = __atomic_load_n(&ctx->location_data, __ATOMIC_ACQUIRE);
       obj != nullptr; obj = __atomic_load_n(&obj->next, __ATOMIC_ACQUIRE)) {
    bool found;
    int r = lookup_in_object(ctx, obj, pc, frame, error, data, &found);
    if (r != 0) return r;
    if (found) return 0;
  }
  return frame(data, pc, nullptr, 0, nullptr);
}

int dwarf_register_object(backtrace_context* ctx, uintptr_t load_bias,
                          const dwarf_sections* sections, int big_endian,
                          backtrace_error_fn error, void* data,
                          backtrace_location_lookup_fn* hook) {
  Reader r = {ctx, error, data};
  dwarf_object_data* obj = static_cast<dwarf_object_data*>(
      backtrace_mem_get(ctx, sizeof(dwarf_object_data), error, data));
  if (obj == nullptr) return 0;
  memset(obj, 0, sizeof *obj);
  obj->bias = load_bias;
  obj->sec = *sections;
  obj->big = big_endian;
  Cursor c = {".debug_info", sections->info, sections->info, sections->info_size, big_endian,
              error, data, 0};
  Vec ranges = {};
  while (c.left > 0) {
    const unsigned char* unit_start = c.pos;
    uint64_t length = c.u32();
    bool is64 = length == 0xffffffff;
    if (is64) length = c.u64();
    Cursor uc = c.limited(length);
    if (!c.skip(length)) return 0;
    int version = uc.u16();
    if (version < 2 || version > 4) {
      uc.report("unrecognized DWARF version");
      return 0;
    }
    uint64_t abbrev_offset = uc.offset(is64);
    Abbrev_table abbrevs;
    if (!read_abbrevs(r, *sections, abbrev_offset, big_endian, &abbrevs)) return 0;
    int address_size = uc.u8();
    Unit* u = static_cast<Unit*>(backtrace_mem_get(ctx, sizeof(Unit), error, data));
    if (u == nullptr) return 0;
    memset(u, 0, sizeof *u);
    u->die = uc.pos;
    u->die_length = uc.left;
    u->header_length = static_cast<size_t>(uc.pos - unit_start);
    u->version = version;
    u->is64 = is64;
    u->address_size = address_size;
    u->abbrevs = abbrevs;
    if (!collect_unit_ranges(r, obj, &uc, u, &ranges, 0) || uc.reported) return 0;
    if (c.reported) return 0;
  }
  backtrace_growvec_trim(ctx, &ranges.v, error, data);
  backtrace_sort(ranges.v.base, ranges.count, sizeof(Unit_range), unit_range_order);
  obj->ranges = static_cast<Unit_range*>(ranges.v.base);
  obj->range_count = ranges.count;
  backtrace_append(ctx, &ctx->location_data, obj);
  *hook = dwarf_lookup_location;
  return 1;
}
