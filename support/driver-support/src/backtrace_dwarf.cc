// The backtrace library's DWARF reader (versions 2 to 5, through the DWARF
// layer): compilation units and their address ranges at registration,
// then, on the first lookup in a unit, its line table and its functions
// with their inlined calls.  Every read is bounded by its section, and
// nesting and reference chains by fixed depths.
#include <cstdio>
#include <cstring>

#include "backtrace_internal.h"

using namespace dwarf;

namespace {

// Malformed data cannot nest entries or chain references without end.
constexpr int max_die_depth = 256;
constexpr int max_reference_depth = 16;

// The many DWARF forms reduced to the distinctions that the attribute consumers below test for.
enum Attr_kind { ATTR_NONE, ATTR_ADDRESS, ATTR_UNSIGNED, ATTR_SIGNED, ATTR_STRING, ATTR_UNIT_REF,
                 ATTR_INFO_REF, ATTR_SECTION_OFFSET, ATTR_RNGLIST_INDEX, ATTR_SIGNATURE, ATTR_BLOCK,
                 ATTR_EXPR };

// s is set for ATTR_STRING; the other kinds that carry a value keep it in u. ATTR_NONE marks an
// attribute that was read but could not be resolved.
struct Attr_value {
  Attr_kind kind;
  uint64_t u;
  const char* s;
};

struct Abbrev_entry {
  uint64_t code;
  uint32_t tag;
  int children;
  size_t count;
  Attr_spec* specs;
};

// Sorted by code, which find_abbrev relies on.
struct Abbrev_list {
  size_t count;
  Abbrev_entry* entries;
};

struct Function_info;

// Half-open: low is inside and high is not. Both already include the load bias, so they compare
// directly with run-time addresses.
struct Function_range {
  uint64_t low;
  uint64_t high;
  Function_info* function;
};

// For an inlined call, call_file and call_line tell where the call stood in its caller. inlined
// holds the calls expanded directly inside this function; deeper ones hang from those entries,
// forming a tree.
struct Function_info {
  const char* name;
  const char* call_file;
  int call_line;
  Function_range* inlined;
  size_t inlined_count;
};

// index is the row's position in the line program, kept so that sorting can preserve program order
// among rows with equal pc.
struct Line_row {
  uintptr_t pc;
  const char* file;
  int line;
  int index;
};

// Marks a unit whose line table could not be read, so that later lookups do not try again. rows is
// null before the first attempt, this value after a failure, and a real array otherwise.
Line_row* const rows_failed = reinterpret_cast<Line_row*>(~static_cast<uintptr_t>(0));

struct Unit {
  uint64_t die_offset;  // of the first entry in .debug_info
  uint64_t unit_offset;
  uint64_t end;  // just past the unit
  int version;
  unsigned offset_size;
  unsigned address_size;
  uint64_t line_offset;
  uint64_t str_offsets_base, addr_base, rnglists_base;
  const char* name;
  const char* comp_dir;
  const char* abs_name;
  Abbrev_list abbrevs;
  Line_row* rows;
  size_t row_count;
  Function_range* functions;
  size_t function_count;

  // Reading a form depends on the unit's version and sizes, so each unit supplies its own.
  Form_context forms() const { return {static_cast<unsigned>(version), offset_size, address_size}; }
};

struct Unit_range {
  uint64_t low;
  uint64_t high;
  Unit* unit;
};

// v counts bytes and count counts records. Code that resets or takes the bytes has to adjust count
// as well.
struct Vec {
  backtrace_growvec v;
  size_t count;
};

template <typename T>
T* vec_push(backtrace_context* ctx, Vec* vec, backtrace_error_fn error, void* data) {
  // The new slot is uninitialized, and its address holds until the next push, which may move the
  // storage.
  T* p = static_cast<T*>(backtrace_growvec_extend(ctx, sizeof(T), error, data, &vec->v));
  if (p != nullptr) ++vec->count;
  return p;
}

template <typename T>
T* vec_at(Vec* vec, size_t i) {
  return static_cast<T*>(vec->v.base) + i;
}

// A unit's directories and files, by their index in the line table.
struct File_table {
  int version;
  size_t dir_count;
  const char** dirs;
  size_t file_count;
  const char** files;

  // The file of a file number: versions before 5 count from 1 (0 is no
  // file), version 5 from 0.
  bool file(uint64_t n, const char** out) const {
    if (version >= 5) {
      if (n >= file_count) return false;
      *out = files[n];
      return true;
    }
    if (n == 0) {
      *out = "";
      return true;
    }
    if (n > file_count) return false;
    *out = files[n - 1];
    return true;
  }
};

}  // namespace

// One per loaded object, linked from the context. ranges is complete and sorted before the object
// is linked in, while the units it points to are filled in later on demand.
struct dwarf_object_data {
  dwarf_object_data* next;
  uintptr_t bias;
  Unit_range* ranges;
  size_t range_count;
  dwarf_sections sec;
  // Function ranges under construction in a context that is not threaded. Units take their
  // finished part and leave the remaining space to the next one.
  Vec scratch;
};

namespace {

struct Reader_context {
  backtrace_context* ctx;
  backtrace_error_fn error;
  void* data;

  // A message naming the section and the offset where reading stopped.
  void report(const char* message, const char* section, const dwarf::Reader& c) const {
    char buf[200];
    snprintf(buf, sizeof buf, "%s in %s at %d", message, section,
             static_cast<int>(c.ok() ? c.offset() : c.failed_at()));
    error(data, buf, 0);
  }
  // False after reporting when c has failed.
  bool check(const dwarf::Reader& c, const char* section) const {
    if (c.ok()) return true;
    report("DWARF underflow", section, c);
    return false;
  }
};

// A cursor over a unit's entries, with offsets from the start of .debug_info.
dwarf::Reader unit_reader(const dwarf_object_data* obj, const Unit* u, uint64_t offset) {
  // The base is the start of the section and not of the unit, so offsets in messages and in
  // die_offset count from the same place. The end is the unit's, so a damaged unit cannot be read
  // past its own boundary.
  dwarf::Reader c(obj->sec.info.data, obj->sec.info.data + u->end, obj->sec.order);
  c.seek(offset);
  return c;
}

// Reads one attribute and advances c past it. False means the walk cannot continue; an index that
// does not resolve to an address or string instead yields ATTR_NONE with true, so the rest of the
// entry is still read.
bool read_attribute(const Reader_context& r, const dwarf_object_data* obj, const Unit* u,
                    const Attr_spec& spec, dwarf::Reader* c, Attr_value* v) {
  *v = {ATTR_NONE, 0, nullptr};
  Form_value f;
  if (!read_form(*c, spec.form, u->forms(), spec.implicit_const, &f)) {
    // If the cursor is intact, the form itself is unknown. Its length is then unknown too, and
    // nothing after it can be located.
    if (c->ok())
      r.report("unrecognized DWARF form", ".debug_info", *c);
    else
      r.check(*c, ".debug_info");
    return false;
  }
  switch (f.cls) {
    case Value_class::address: *v = {ATTR_ADDRESS, f.u, nullptr}; break;
    case Value_class::addrx: {
      uint64_t a;
      if (indexed_entry(obj->sec.addr, u->addr_base, f.u, u->address_size, obj->sec.order, &a))
        *v = {ATTR_ADDRESS, a, nullptr};
      break;
    }
    case Value_class::constant:
    case Value_class::flag: *v = {ATTR_UNSIGNED, f.u, nullptr}; break;
    // An implicit constant counts as unsigned, because consumers such as the call line and the
    // high pc test for ATTR_UNSIGNED.
    case Value_class::signed_constant:
      *v = {f.form == DW_FORM_implicit_const ? ATTR_UNSIGNED : ATTR_SIGNED, f.u, nullptr};
      break;
    case Value_class::string: *v = {ATTR_STRING, 0, f.str}; break;
    case Value_class::strp:
    case Value_class::line_strp: {
      // Unlike the indexed strings below, a direct string offset outside its section is treated as
      // corrupt data and ends the read.
      const char* s = form_string(obj->sec, f, u->offset_size, u->str_offsets_base);
      if (s == nullptr) {
        r.report(f.cls == Value_class::strp ? "DW_FORM_strp out of range" : "DW_FORM_line_strp out of range",
                 ".debug_info", *c);
        return false;
      }
      *v = {ATTR_STRING, 0, s};
      break;
    }
    case Value_class::strx: {
      const char* s = form_string(obj->sec, f, u->offset_size, u->str_offsets_base);
      if (s != nullptr) *v = {ATTR_STRING, 0, s};
      break;
    }
    case Value_class::unit_ref: *v = {ATTR_UNIT_REF, f.u, nullptr}; break;
    case Value_class::info_ref: *v = {ATTR_INFO_REF, f.u, nullptr}; break;
    case Value_class::signature: *v = {ATTR_SIGNATURE, f.u, nullptr}; break;
    case Value_class::sec_offset:
    case Value_class::sup_ref:
    case Value_class::sup_strp:
    case Value_class::loclistx: *v = {ATTR_SECTION_OFFSET, f.u, nullptr}; break;
    case Value_class::rnglistx: *v = {ATTR_RNGLIST_INDEX, f.u, nullptr}; break;
    // The contents are not needed here; reading the form has already moved the cursor past them.
    case Value_class::block:
    case Value_class::data16: v->kind = ATTR_BLOCK; break;
    case Value_class::exprloc: v->kind = ATTR_EXPR; break;
  }
  return true;
}

int abbrev_order(const void* a, const void* b) {
  uint64_t x = static_cast<const Abbrev_entry*>(a)->code, y = static_cast<const Abbrev_entry*>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

bool read_abbrevs(const Reader_context& r, const dwarf_sections& sec, uint64_t offset, Abbrev_list* table) {
  *table = {0, nullptr};
  if (offset >= sec.abbrev.size) {
    r.error(r.data, "abbrev offset out of range", 0);
    return false;
  }
  dwarf::Reader c(sec.abbrev.data, sec.abbrev.size, sec.order);
  c.seek(offset);
  // Counted first, then read into storage of the right size.
  dwarf::Reader count = c;
  size_t n = 0;
  Abbrev_head head;
  Attr_spec spec;
  while (read_abbrev_head(count, &head)) {
    ++n;
    while (read_attr_spec(count, &spec)) {
    }
    if (!count.ok()) break;
  }
  if (!r.check(count, ".debug_abbrev")) return false;
  // An empty table is accepted here. An entry that then uses a code from it is reported by
  // find_abbrev.
  if (n == 0) return true;
  Abbrev_entry* entries =
      static_cast<Abbrev_entry*>(backtrace_mem_get(r.ctx, n * sizeof(Abbrev_entry), r.error, r.data));
  if (entries == nullptr) return false;
  memset(entries, 0, n * sizeof(Abbrev_entry));
  for (size_t i = 0; i < n; ++i) {
    Abbrev_entry& a = entries[i];
    read_abbrev_head(c, &head);
    a.code = head.code;
    a.tag = head.tag;
    a.children = head.children;
    // A second cursor counts the attributes first, so that their array is allocated at its exact
    // size; c then reads the same pairs again.
    dwarf::Reader pairs = c;
    size_t k = 0;
    while (read_attr_spec(pairs, &spec)) ++k;
    if (k > 0) {
      a.specs = static_cast<Attr_spec*>(backtrace_mem_get(r.ctx, k * sizeof(Attr_spec), r.error, r.data));
      if (a.specs == nullptr) return false;
    }
    for (size_t j = 0; j < k; ++j) read_attr_spec(c, &a.specs[j]);
    read_attr_spec(c, &spec);  // the terminating pair
    a.count = k;
    if (!r.check(c, ".debug_abbrev")) return false;
  }
  backtrace_sort(entries, n, sizeof(Abbrev_entry), abbrev_order);
  *table = {n, entries};
  return true;
}

const Abbrev_entry* find_abbrev(const Reader_context& r, const Abbrev_list& t, uint64_t code) {
  // Codes usually run 1, 2, 3 and so on, so code 5 is normally at index 4 and needs no search.
  // Code 0 wraps to the largest value and fails the bound. Tables with gaps use the binary search
  // below.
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

bool is_unit_tag(uint32_t tag) { return tag == DW_TAG_compile_unit || tag == DW_TAG_skeleton_unit; }

// Gathers an entry's address attributes in whatever order they appear. Callers combine them after
// the last attribute, when both ends are known.
struct Pc_attrs {
  uint64_t low = 0, high = 0, ranges = 0;
  bool have_low = false, have_high = false, high_relative = false, have_ranges = false;
  bool ranges_index = false;

  void take(uint32_t name, const Attr_value& v) {
    if (name == DW_AT_low_pc && v.kind == ATTR_ADDRESS) {
      low = v.u;
      have_low = true;
    } else if (name == DW_AT_high_pc) {
      if (v.kind == ATTR_ADDRESS) {
        high = v.u;
        have_high = true;
      } else if (v.kind == ATTR_UNSIGNED) {
        // A constant high pc is a length counted from the low pc: low 0x1000 with high 0x40 ends
        // at 0x1040. The sum waits for the caller, since low may not have been read yet.
        high = v.u;
        have_high = high_relative = true;
      }
    } else if (name == DW_AT_ranges && (v.kind == ATTR_SECTION_OFFSET || v.kind == ATTR_UNSIGNED ||
                                        v.kind == ATTR_RNGLIST_INDEX)) {
      ranges = v.u;
      have_ranges = true;
      // Here the value is an index into the unit's range-list offsets, and read_ranges has to
      // translate it before use.
      ranges_index = v.kind == ATTR_RNGLIST_INDEX;
    }
  }
};

// Reads a unit's range list, calling add(low, high) for each entry; a
// message names what failed.
template <typename Add>
bool read_ranges(const Reader_context& r, const dwarf_object_data* obj, const Unit* u, const Pc_attrs& pc,
                 uint64_t base, const char* out_of_range, Add add) {
  uint64_t offset = pc.ranges;
  if (pc.ranges_index &&
      !rnglist_offset(obj->sec, u->offset_size, u->rnglists_base, pc.ranges, &offset)) {
    r.error(r.data, out_of_range, 0);
    return false;
  }
  // Version 5 moved range lists to a section of their own with another encoding.
  const Section& s = u->version >= 5 ? obj->sec.rnglists : obj->sec.ranges;
  if (offset >= s.size) {
    r.error(r.data, out_of_range, 0);
    return false;
  }
  Range_context rc{static_cast<unsigned>(u->version), u->offset_size, u->address_size, base, u->addr_base};
  // Set when add itself failed, for instance for lack of memory. That has already been reported,
  // so the underflow message is held back.
  bool refused = false;
  bool ok = read_range_list(obj->sec, rc, offset, [&](uint64_t lo, uint64_t hi) {
    if (add(lo, hi)) return true;
    refused = true;
    return false;
  });
  if (!ok && !refused) r.error(r.data, u->version >= 5 ? "DWARF underflow in .debug_rnglists"
                                                        : "DWARF underflow in .debug_ranges", 0);
  return ok;
}

// Appends [low, high) plus the load bias, widening the last range instead
// when it has the same owner and ends where (or one byte before) this starts.
template <typename Range, typename Owner>
bool add_span(const Reader_context& r, uintptr_t bias, Owner* owner, Owner* Range::*field, uint64_t low,
              uint64_t high, Vec* vec) {
  low += bias;
  high += bias;
  if (vec->count > 0) {
    Range* last = vec_at<Range>(vec, vec->count - 1);
    // With the same owner, [0x100, 0x120) followed by [0x120, 0x140) becomes one range [0x100,
    // 0x140). The comparison looks at the last range alone, so ranges arriving out of order stay
    // separate.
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

bool add_unit_range(const Reader_context& r, uintptr_t bias, Unit* u, uint64_t low, uint64_t high, Vec* vec) {
  return add_span(r, bias, u, &Unit_range::unit, low, high, vec);
}

// The unit's bases for indexed strings, addresses and range lists, from
// its first entry, which they may follow in attribute order.
bool read_unit_bases(const Reader_context& r, const dwarf_object_data* obj, Unit* u, const Abbrev_entry* a,
                     dwarf::Reader c) {
  // The cursor was passed by value, so this early look leaves the caller's position at the first
  // attribute. It has to come first because an indexed name or address may precede the base it
  // depends on.
  for (size_t i = 0; i < a->count; ++i) {
    Form_value f;
    // An unknown form with an intact cursor returns true without a message; the caller's full pass
    // meets the same attribute and reports it.
    if (!read_form(c, a->specs[i].form, u->forms(), a->specs[i].implicit_const, &f)) return r.check(c, ".debug_info");
    switch (a->specs[i].name) {
      case DW_AT_str_offsets_base: u->str_offsets_base = f.u; break;
      case DW_AT_addr_base: u->addr_base = f.u; break;
      case DW_AT_rnglists_base: u->rnglists_base = f.u; break;
      default: break;
    }
  }
  (void)obj;
  return true;
}

// Walks sibling entries and recurses into children, adding the address ranges the unit covers to
// vec. The shared cursor comes back from each recursion just past the children's terminating zero
// code.
bool collect_unit_ranges(const Reader_context& r, dwarf_object_data* obj, dwarf::Reader* c, Unit* u, Vec* vec,
                         int depth) {
  if (depth > max_die_depth) {
    r.report("DWARF entries nested too deeply", ".debug_info", *c);
    return false;
  }
  while (!c->at_end()) {
    uint64_t code = c->uleb();
    if (!r.check(*c, ".debug_info")) return false;
    if (code == 0) return true;
    const Abbrev_entry* a = find_abbrev(r, u->abbrevs, code);
    if (a == nullptr) return false;
    // The bases must be in place before the first entry's own attributes are decoded below.
    if (depth == 0 && is_unit_tag(a->tag) && !read_unit_bases(r, obj, u, a, *c)) return false;
    Pc_attrs pc;
    for (size_t i = 0; i < a->count; ++i) {
      Attr_value v;
      if (!read_attribute(r, obj, u, a->specs[i], c, &v)) return false;
      pc.take(a->specs[i].name, v);
      if (is_unit_tag(a->tag)) {
        if (a->specs[i].name == DW_AT_stmt_list &&
            (v.kind == ATTR_SECTION_OFFSET || v.kind == ATTR_UNSIGNED))
          u->line_offset = v.u;
        else if (a->specs[i].name == DW_AT_name && v.kind == ATTR_STRING)
          u->name = v.s;
        else if (a->specs[i].name == DW_AT_comp_dir && v.kind == ATTR_STRING)
          u->comp_dir = v.s;
      }
    }
    if (is_unit_tag(a->tag) || a->tag == DW_TAG_subprogram) {
      if (pc.have_ranges) {
        // Offsets in the list are relative to the entry's low pc when it has one.
        bool ok = read_ranges(r, obj, u, pc, pc.have_low ? pc.low : 0, "ranges offset out of range",
                              [&](uint64_t lo, uint64_t hi) {
                                return add_unit_range(r, obj->bias, u, lo, hi, vec);
                              });
        if (!ok) return false;
        // The unit's own ranges describe all of its code, so its children need no visit. Without
        // them the walk descends and builds the coverage from the functions.
        if (is_unit_tag(a->tag)) return true;
      } else if (pc.have_low && pc.have_high) {
        uint64_t high = pc.high_relative ? pc.low + pc.high : pc.high;
        if (!add_unit_range(r, obj->bias, u, pc.low, high, vec)) return false;
        if (is_unit_tag(a->tag)) return true;
      }
    }
    // Children are entered whatever the tag, since functions may be nested in namespaces or
    // classes.
    if (a->children && !collect_unit_ranges(r, obj, c, u, vec, depth + 1)) return false;
  }
  return true;
}

int unit_range_order(const void* a, const void* b) {
  const Unit_range* x = static_cast<const Unit_range*>(a);
  const Unit_range* y = static_cast<const Unit_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  // At equal starts the wider range sorts first, so an enclosing range precedes those inside it.
  // lookup_in_object steps forward and backward through the array on this basis.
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
  // Keeps program order at equal addresses. Of two rows at 0x1000 the earlier one covers an empty
  // interval, so the lookup picks the later.
  return x->index < y->index ? -1 : x->index > y->index ? 1 : 0;
}

bool add_line_row(const Reader_context& r, const dwarf_object_data* obj, uint64_t address, const char* file,
                  int line, Vec* rows) {
  uintptr_t pc = static_cast<uintptr_t>(address) + obj->bias;
  if (rows->count > 0) {
    Line_row* last = vec_at<Line_row>(rows, rows->count - 1);
    // Drops a row that repeats the previous one. Names are compared by pointer, which works
    // because rows of one unit take them from one file table.
    if (last->pc == pc && last->file == file && last->line == line) return true;
  }
  Line_row* p = vec_push<Line_row>(r.ctx, rows, r.error, r.data);
  if (p == nullptr) return false;
  *p = {pc, file, line, static_cast<int>(rows->count - 1)};
  return true;
}

// The directory and file tables: counted on a first pass, stored on a
// second.
struct Table_reader : Line_visitor {
  const Reader_context& r;
  const dwarf_object_data* obj;
  const Unit* u;
  const Line_header& lh;
  File_table* t;
  // While true, the callbacks count entries and touch neither array, as their storage does not
  // exist yet.
  bool counting = true;
  size_t dirs = 0, files = 0;

  Table_reader(const Reader_context& r_, const dwarf_object_data* o, const Unit* u_, const Line_header& h,
               File_table* t_)
      : r(r_), obj(o), u(u_), lh(h), t(t_) {}

  const char* path(const Line_entry& e) {
    const char* s = form_string(obj->sec, e.path, lh.offset_size, u->str_offsets_base);
    if (s == nullptr) r.error(r.data, "invalid file name in line number program header", 0);
    return s;
  }
  bool directory(const Line_entry& e) override {
    if (!counting) {
      t->dirs[dirs] = path(e);
      if (t->dirs[dirs] == nullptr) return false;
    }
    ++dirs;
    return true;
  }
  bool file(const Line_entry& e) override {
    if (!counting) {
      const char* name = path(e);
      if (name == nullptr) return false;
      // Needs t->dirs already filled, which holds because the header lists directories before
      // files.
      t->files[files] = join(name, e.directory);
      if (t->files[files] == nullptr) return false;
    }
    ++files;
    return true;
  }
  // A file name in its directory: versions before 5 count directories from
  // 1 (0 is the unit's directory), version 5 from 0.
  const char* join(const char* name, uint64_t index) {
    if (name[0] == '/') return name;
    const char* dir;
    if (lh.version >= 5) {
      if (index >= t->dir_count) return bad_index();
      dir = t->dirs[index];
    } else if (index == 0) {
      // With no compilation directory to put in front, the relative name is used as it is.
      if (u->comp_dir == nullptr) return name;
      dir = u->comp_dir;
    } else if (index <= t->dir_count) {
      dir = t->dirs[index - 1];
    } else {
      return bad_index();
    }
    return backtrace_strdup_join(r.ctx, dir, name, r.error, r.data);
  }
  const char* bad_index() {
    r.error(r.data, "invalid directory index in line number program header", 0);
    return nullptr;
  }
};

bool read_file_table(const Reader_context& r, const dwarf_object_data* obj, const Unit* u, const Line_header& lh,
                     File_table* t) {
  *t = {static_cast<int>(lh.version), 0, nullptr, 0, nullptr};
  Table_reader tr(r, obj, u, lh, t);
  // First pass: counts the entries and checks that the tables can be read.
  if (!read_line_tables(lh, obj->sec.line, obj->sec.order, tr)) {
    r.error(r.data, "invalid line number program header", 0);
    return false;
  }
  t->dir_count = tr.dirs;
  t->file_count = tr.files;
  if (t->dir_count) {
    t->dirs = static_cast<const char**>(backtrace_mem_get(r.ctx, t->dir_count * sizeof(char*), r.error, r.data));
    if (t->dirs == nullptr) return false;
  }
  if (t->file_count) {
    t->files = static_cast<const char**>(backtrace_mem_get(r.ctx, t->file_count * sizeof(char*), r.error, r.data));
    if (t->files == nullptr) return false;
  }
  tr.counting = false;
  // The counters now serve as write positions. The second pass reads the same header, so it stays
  // within the sizes just counted.
  tr.dirs = tr.files = 0;
  return read_line_tables(lh, obj->sec.line, obj->sec.order, tr);
}

// The rows of the program, ends of sequences left out.
struct Row_reader : Line_visitor {
  const Reader_context& r;
  const dwarf_object_data* obj;
  const File_table& t;
  Vec* rows;

  Row_reader(const Reader_context& r_, const dwarf_object_data* o, const File_table& t_, Vec* v)
      : r(r_), obj(o), t(t_), rows(v) {}

  bool row(const Line_state& s) override {
    // Without these end markers, the last row of a sequence extends to the next row's address.
    // Addresses outside the unit's code are normally filtered earlier by the unit ranges.
    if (s.end_sequence) return true;
    const char* file;
    if (!t.file(s.file, &file)) {
      r.error(r.data, "invalid file number in line number program", 0);
      return false;
    }
    return add_line_row(r, obj, s.address, file, static_cast<int>(s.line), rows);
  }
};

// -------------------------------------------------------------- functions

int function_range_order(const void* a, const void* b) {
  const Function_range* x = static_cast<const Function_range*>(a);
  const Function_range* y = static_cast<const Function_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  // Wider ranges come first at equal starts, so that among nested ranges containing an address the
  // last one is the innermost.
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  // strcmp needs non-null names here; collect_functions drops functions without a name before
  // adding their ranges.
  return strcmp(x->function->name, y->function->name);
}

bool add_function_span(const Reader_context& r, uintptr_t bias, Function_info* f, uint64_t low, uint64_t high,
                       Vec* vec) {
  return add_span(r, bias, f, &Function_range::function, low, high, vec);
}

// True for references counted from the start of the same unit. ref_addr counts from the start of
// the section and ref_sig8 is a type signature, so neither can be resolved with this unit's
// abbreviations.
bool unit_local(uint32_t form, const Attr_value& v) {
  return form != DW_FORM_ref_addr && form != DW_FORM_ref_sig8 && (v.kind == ATTR_UNIT_REF || v.kind == ATTR_UNSIGNED);
}

// Finds the name of the entry at a unit-relative offset. A linkage name wins at once; otherwise
// the result is the plain name or one found through a further specification, whichever was read
// last.
const char* referenced_name(const Reader_context& r, const dwarf_object_data* obj, const Unit* u, uint64_t offset,
                            int depth) {
  uint64_t at = u->unit_offset + offset;
  // Checking offset by itself first keeps a huge value from wrapping the sum back into range. The
  // target must also lie after the unit header, and the depth limit stops references that form a
  // loop.
  if (offset > u->end || at < u->die_offset || at >= u->end || depth > max_reference_depth) {
    r.error(r.data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  dwarf::Reader c = unit_reader(obj, u, at);
  uint64_t code = c.uleb();
  if (code == 0) {
    r.report("invalid abstract origin or specification", ".debug_info", c);
    return nullptr;
  }
  const Abbrev_entry* a = find_abbrev(r, u->abbrevs, code);
  if (a == nullptr) return nullptr;
  const char* result = nullptr;
  for (size_t i = 0; i < a->count; ++i) {
    Attr_value v;
    if (!read_attribute(r, obj, u, a->specs[i], &c, &v)) return nullptr;
    uint32_t name = a->specs[i].name;
    if (name == DW_AT_name && v.kind == ATTR_STRING) {
      result = v.s;
    } else if ((name == DW_AT_linkage_name || name == DW_AT_MIPS_linkage_name) && v.kind == ATTR_STRING) {
      return v.s;
    } else if (name == DW_AT_specification && unit_local(a->specs[i].form, v)) {
      const char* s = referenced_name(r, obj, u, v.u, depth + 1);
      if (s != nullptr) result = s;
    }
  }
  return result;
}

// Walks entries like collect_unit_ranges but builds functions. Ordinary functions go to functions
// at whatever depth they occur, and inlined calls go to inlined, the list of the nearest enclosing
// function that was kept. False means that the walk failed and a message was given.
bool collect_functions(const Reader_context& r, dwarf_object_data* obj, Unit* u, uint64_t base, dwarf::Reader* c,
                       const File_table& t, Vec* functions, Vec* inlined, int depth) {
  if (depth > max_die_depth) {
    r.report("DWARF entries nested too deeply", ".debug_info", *c);
    return false;
  }
  while (!c->at_end()) {
    uint64_t code = c->uleb();
    if (!r.check(*c, ".debug_info")) return false;
    if (code == 0) return true;
    const Abbrev_entry* a = find_abbrev(r, u->abbrevs, code);
    if (a == nullptr) return false;
    bool is_function = a->tag == DW_TAG_subprogram || a->tag == DW_TAG_entry_point ||
                       a->tag == DW_TAG_inlined_subroutine;
    Function_info* f = nullptr;
    if (is_function) {
      f = static_cast<Function_info*>(backtrace_mem_get(r.ctx, sizeof(Function_info), r.error, r.data));
      if (f == nullptr) return false;
      // Recycled memory is not clean, and the code below tests name for null to see whether one
      // was found.
      memset(f, 0, sizeof *f);
    }
    Vec* target = a->tag == DW_TAG_inlined_subroutine ? inlined : functions;
    Pc_attrs pc;
    for (size_t i = 0; i < a->count; ++i) {
      Attr_value v;
      uint32_t form = a->specs[i].form, name = a->specs[i].name;
      if (!read_attribute(r, obj, u, a->specs[i], c, &v)) return false;
      // The unit's low pc becomes the base for the range lists of the entries below it, to which
      // it is passed down by value.
      if (is_unit_tag(a->tag) && name == DW_AT_low_pc && v.kind == ATTR_ADDRESS) base = v.u;
      // Placed after the read, since the attributes of other entries must still be consumed to
      // reach the next entry.
      if (f == nullptr) continue;
      pc.take(name, v);
      switch (name) {
        case DW_AT_call_file:
          if (v.kind != ATTR_UNSIGNED) break;
          if (!t.file(v.u, &f->call_file)) {
            r.report("invalid file number in DW_AT_call_file attribute", ".debug_info", *c);
            return false;
          }
          break;
        case DW_AT_call_line:
          if (v.kind == ATTR_UNSIGNED) f->call_line = static_cast<int>(v.u);
          break;
        case DW_AT_abstract_origin:
        case DW_AT_specification:
          if (unit_local(form, v)) {
            const char* s = referenced_name(r, obj, u, v.u, 0);
            // When the reference gives no name, one found earlier is kept.
            if (s != nullptr) f->name = s;
          }
          break;
        case DW_AT_name:
          // A plain name fills an empty slot but does not replace a linkage or referenced name,
          // whichever order the attributes come in.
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
    // A function without a name cannot be reported. Its children are still walked, and inlined
    // calls among them are credited to the enclosing function.
    if (f != nullptr && f->name == nullptr) {
      backtrace_mem_put(r.ctx, f, sizeof *f, r.error, r.data);
      f = nullptr;
    }
    if (f != nullptr) {
      if (pc.have_ranges) {
        bool ok = read_ranges(r, obj, u, pc, base, "function ranges offset out of range",
                              [&](uint64_t lo, uint64_t hi) {
                                return add_function_span(r, obj->bias, f, lo, hi, target);
                              });
        if (!ok) return false;
      } else if (pc.have_low && pc.have_high) {
        uint64_t high = pc.high_relative ? pc.low + pc.high : pc.high;
        if (!add_function_span(r, obj->bias, f, pc.low, high, target)) return false;
      } else {
        // No address range, as with declarations and the abstract instances of inlined functions:
        // there is no code to match a pc against.
        backtrace_mem_put(r.ctx, f, sizeof *f, r.error, r.data);
        f = nullptr;
      }
    }
    if (a->children) {
      if (f == nullptr) {
        if (!collect_functions(r, obj, u, base, c, t, functions, inlined, depth + 1)) return false;
      } else {
        // Collects the calls inlined directly into f. The ordinary list is passed on unchanged, so
        // a function nested in f is still listed for the whole unit.
        Vec nested = {};
        if (!collect_functions(r, obj, u, base, c, t, functions, &nested, depth + 1)) return false;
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
bool read_unit(const Reader_context& r, dwarf_object_data* obj, Unit* u) {
  // The line table has to come first, because the function walk needs its file table to resolve
  // call_file numbers.
  if (u->line_offset >= obj->sec.line.size) {
    r.error(r.data, "unit line offset out of range", 0);
    return false;
  }
  dwarf::Reader c(obj->sec.line.data, obj->sec.line.size, obj->sec.order);
  c.seek(u->line_offset);
  Line_header lh;
  switch (read_line_header(c, u->address_size, &lh)) {
    case Line_status::ok: break;
    case Line_status::bad_version: r.report("unsupported line number version", ".debug_line", c); return false;
    case Line_status::bad_header: r.report("invalid line number program header", ".debug_line", c); return false;
    case Line_status::truncated: r.report("DWARF underflow", ".debug_line", c); return false;
  }
  File_table t;
  if (!read_file_table(r, obj, u, lh, &t)) return false;
  Vec rows = {};
  Row_reader rr(r, obj, t, &rows);
  // A program without rows also counts as a failure, though one without a message.
  if (!run_line_program(lh, obj->sec.line, obj->sec.order, rr) || rows.count == 0) return false;
  size_t count = rows.count;
  // An extra row with the highest possible pc lets the lookup read rows[mid + 1] even for the last
  // real row. count was taken before it, so the sort and the search bounds leave it out.
  Line_row* sentinel = vec_push<Line_row>(r.ctx, &rows, r.error, r.data);
  if (sentinel == nullptr) return false;
  *sentinel = {~static_cast<uintptr_t>(0), nullptr, 0, 0};
  backtrace_growvec_trim(r.ctx, &rows.v, r.error, r.data);
  backtrace_sort(rows.v.base, count, sizeof(Line_row), line_order);

  // Functions.
  dwarf::Reader fc = unit_reader(obj, u, u->die_offset);
  Vec local = {};
  // Threads may read units at the same time, so each needs a vector of its own; otherwise the
  // object's scratch space is reused. The same vector is passed for both lists, so an inlined call
  // outside a kept function is listed as a function.
  Vec* vec = r.ctx->threaded ? &local : &obj->scratch;
  bool ok = true;
  while (ok && !fc.at_end()) ok = collect_functions(r, obj, u, 0, &fc, t, vec, vec, 0);
  Function_range* functions = nullptr;
  size_t function_count = 0;
  if (ok && vec->count > 0) {
    function_count = vec->count;
    if (vec == &local) {
      backtrace_growvec_trim(r.ctx, &local.v, r.error, r.data);
      functions = static_cast<Function_range*>(local.v.base);
    } else {
      // Detaches this unit's ranges and leaves the rest of the storage to the next unit. Resetting
      // count below completes this, because the take knows bytes and not records.
      functions = static_cast<Function_range*>(
          backtrace_growvec_take(r.ctx, &obj->scratch.v, r.error, r.data));
      obj->scratch.count = 0;
    }
    backtrace_sort(functions, function_count, sizeof(Function_range), function_range_order);
  } else if (!ok) {
    // If the function walk failed, its partial results are discarded. The unit still succeeds with
    // its line rows, and lookups then report file and line without a function name.
    vec->v.spare += vec->v.used;
    vec->v.used = 0;
    vec->count = 0;
  }
  // Releases the arrays of pointers but not the strings, which the rows and call_file still refer
  // to.
  if (t.dirs) backtrace_mem_put(r.ctx, t.dirs, t.dir_count * sizeof(char*), r.error, r.data);
  if (t.files) backtrace_mem_put(r.ctx, t.files, t.file_count * sizeof(char*), r.error, r.data);
  __atomic_store_n(&u->row_count, count, __ATOMIC_RELEASE);
  __atomic_store_n(&u->functions, functions, __ATOMIC_RELEASE);
  __atomic_store_n(&u->function_count, function_count, __ATOMIC_RELEASE);
  // Must remain the last store. A lookup that sees rows through its acquire load can then rely on
  // row_count, functions and function_count without further synchronization.
  __atomic_store_n(&u->rows, static_cast<Line_row*>(rows.v.base), __ATOMIC_RELEASE);
  return true;
}

// Reports the inlined calls containing pc, innermost first, and leaves the call site in file and
// line for the caller. Suppose f inlines g at a.cc:10, g inlines h at b.cc:20, and pc is at c.cc:5
// in h. The frames are h at c.cc:5 and g at b.cc:20, and a.cc:10 remains for f.
int report_inlined(uintptr_t pc, const Function_info* f, backtrace_frame_fn frame, void* data,
                   const char** file, int* line) {
  if (f->inlined_count == 0) return 0;
  const Function_range* found = nullptr;
  for (size_t i = 0; i < f->inlined_count; ++i) {
    const Function_range& fr = f->inlined[i];
    // Keeps the last match of a consecutive run, which the sort order makes the narrowest.
    if (fr.low <= pc && pc < fr.high) found = &fr;
    else if (found != nullptr) break;
  }
  if (found == nullptr) return 0;
  const Function_info* g = found->function;
  // The deeper calls go first. On return, file and line hold the position inside g where the next
  // inner call stood.
  int r = report_inlined(pc, g, frame, data, file, line);
  if (r != 0) return r;
  r = frame(data, pc, *file, *line, g->name);
  if (r != 0) return r;
  *file = g->call_file;
  *line = g->call_line;
  return 0;
}

// Searches one object for pc, first by unit, then by line row, then by function. found becomes
// false when no unit covers pc, which lets the caller try the next object; the return value is the
// callback's.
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
  // The binary search may land on an outer range, so this moves on to the last adjacent one that
  // still contains pc. With [0x100, 0x900) before [0x200, 0x300), pc 0x250 ends at the second.
  while (hit + 1 < obj->range_count && obj->ranges[hit + 1].low <= pc && pc < obj->ranges[hit + 1].high)
    ++hit;
  // If the innermost unit's line table could not be read, an enclosing unit may still know the
  // address.
  while (__atomic_load_n(&obj->ranges[hit].unit->rows, __ATOMIC_ACQUIRE) == rows_failed && hit > 0 &&
         obj->ranges[hit - 1].low <= pc && pc < obj->ranges[hit - 1].high)
    --hit;
  Unit* u = obj->ranges[hit].unit;
  Line_row* rows = __atomic_load_n(&u->rows, __ATOMIC_ACQUIRE);
  // The address is known to belong to this object, so it is reported without details and other
  // objects are not searched.
  if (rows == rows_failed) return frame(data, pc, nullptr, 0, nullptr);
  if (rows == nullptr) {
    Reader_context r = {ctx, error, data};
    // First lookup in this unit. Recording a failure spares later lookups the same work and the
    // same messages.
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
        // The joined name is kept in the unit, so it is built once and not again on each such
        // lookup.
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
  // Ranges can nest, so the scan runs through the entries that start at or below pc and keeps the
  // last one containing it, the innermost.
  for (size_t i = 0; i < u->function_count; ++i) {
    const Function_range& f = u->functions[i];
    if (f.low > pc) break;
    if (pc < f.high) fr = &f;
  }
  if (fr == nullptr) return frame(data, pc, row->file, row->line, nullptr);
  const char* file = row->file;
  int line = row->line;
  // Replaces file and line with the outermost call site when pc is in inlined code, so the final
  // frame below shows where the containing function made that call.
  int r = report_inlined(pc, fr->function, frame, data, &file, &line);
  if (r != 0) return r;
  return frame(data, pc, file, line, fr->function->name);
}

}  // namespace

// Tries the registered objects in list order. If none covers pc, the callback still runs once with
// the bare address, so a frame does not vanish from the trace.
int dwarf_lookup_location(backtrace_context* ctx, uintptr_t pc, backtrace_frame_fn frame,
                          backtrace_error_fn error, void* data) {
  for (dwarf_object_data* obj = __atomic_load_n(&ctx->location_data, __ATOMIC_ACQUIRE);
       obj != nullptr; obj = __atomic_load_n(&obj->next, __ATOMIC_ACQUIRE)) {
    bool found;
    int r = lookup_in_object(ctx, obj, pc, frame, error, data, &found);
    if (r != 0) return r;
    // The object answered and the callback returned 0; going on could report the same pc a second
    // time.
    if (found) return 0;
  }
  return frame(data, pc, nullptr, 0, nullptr);
}

// Reads unit headers, abbreviations and address ranges now and leaves line tables and functions to
// the first lookup in each unit. An error in one unit abandons the whole object, which is then not
// linked into the context.
int dwarf_register_object(backtrace_context* ctx, uintptr_t load_bias, const dwarf_sections* sections,
                          backtrace_error_fn error, void* data, backtrace_location_lookup_fn* hook) {
  Reader_context r = {ctx, error, data};
  dwarf_object_data* obj = static_cast<dwarf_object_data*>(
      backtrace_mem_get(ctx, sizeof(dwarf_object_data), error, data));
  if (obj == nullptr) return 0;
  memset(obj, 0, sizeof *obj);
  obj->bias = load_bias;
  // Copies the section descriptions but not their bytes. Names and later reads point into the
  // sections, so these must stay mapped as long as the context is in use.
  obj->sec = *sections;
  dwarf::Reader c(sections->info.data, sections->info.size, sections->order);
  Vec ranges = {};
  while (!c.at_end()) {
    Unit_header h;
    switch (read_unit_header(c, &h)) {
      case Header_status::ok: break;
      case Header_status::bad_version: r.report("unrecognized DWARF version", ".debug_info", c); return 0;
      case Header_status::bad_unit_type: r.report("unrecognized DWARF unit type", ".debug_info", c); return 0;
      case Header_status::truncated: r.report("DWARF underflow", ".debug_info", c); return 0;
    }
    uint64_t next = h.end;
    // Type units hold no code.
    if (h.unit_type == DW_UT_type || h.unit_type == DW_UT_split_type) {
      // The unit's length leads to the next header, whether or not the contents were read.
      c.seek(next);
      continue;
    }
    Abbrev_list abbrevs;
    if (!read_abbrevs(r, *sections, h.abbrev_offset, &abbrevs)) return 0;
    Unit* u = static_cast<Unit*>(backtrace_mem_get(ctx, sizeof(Unit), error, data));
    if (u == nullptr) return 0;
    memset(u, 0, sizeof *u);
    u->unit_offset = h.offset;
    u->die_offset = h.die_offset;
    u->end = h.end;
    u->version = static_cast<int>(h.version);
    u->offset_size = h.offset_size;
    u->address_size = h.address_size;
    u->str_offsets_base = 8;  // past the header of the table, where no base is given
    u->addr_base = 8;
    u->rnglists_base = 12;
    u->abbrevs = abbrevs;
    // A separate cursor, since the range walk may stop after the unit's first entry; c is moved to
    // the next unit independently.
    dwarf::Reader uc = unit_reader(obj, u, u->die_offset);
    if (!collect_unit_ranges(r, obj, &uc, u, &ranges, 0)) return 0;
    c.seek(next);
  }
  backtrace_growvec_trim(ctx, &ranges.v, error, data);
  backtrace_sort(ranges.v.base, ranges.count, sizeof(Unit_range), unit_range_order);
  obj->ranges = static_cast<Unit_range*>(ranges.v.base);
  obj->range_count = ranges.count;
  // Done after sorting, because lookups in other threads may see the object as soon as it is in
  // the list.
  backtrace_append(ctx, &ctx->location_data, obj);
  *hook = dwarf_lookup_location;
  return 1;
}
