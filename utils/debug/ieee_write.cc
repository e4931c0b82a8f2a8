// The IEEE-695 debugging writer: the model's writing walk turned into the
// records the reader reads back, collected per unit in byte lists (local
// types, variables and functions, C++ records, line numbers) that are
// joined at each unit's end, after the global types block shared by all.
//
// Types travel on a stack: each type callback pops its operands and pushes
// a type index, a builtin code when one fits, else the index of a TY
// record written where the type is first used.  Derived types of global
// types are cached by the type they derive from, so they are written once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ieee.h"

namespace debug {

namespace {

using Buf = std::vector<unsigned char>;
// As an address this means no real bound: variable, end_block and finish_compilation_unit keep it
// out of the range lists. Shifted right by 32 in function_type, it gives the count 0xffffffff for
// unknown arguments.
constexpr uint64_t ALL_ONES = ~uint64_t(0);

// Meant for callbacks arriving in a wrong order. It does not return, so the code after a call may
// rely on the tested condition. Unsupported sizes and overlong strings print a message and return
// false instead.
[[noreturn]] void internal_error(const char* what) {
  fprintf(stderr, "IEEE writer: internal error: %s\n", what);
  abort();
}

// The C++ half of a class, gathered between start_class_type and end_class_type. The count has to
// be written ahead of the values, so they wait in pmisc. Code that adds to pmisc must raise pcount
// by one for each put_asn or put_atn65.
struct Class_desc {
  unsigned indx;
  Buf pmisc;
  unsigned pcount;
  std::string vclass;
  bool ownvptr;
  // Highest offset seen among the virtual method variants; end_class_type writes it out.
  uint64_t voffset = 0;
  // Non-null only between class_start_method and class_end_method. The caller's pointer is kept,
  // not the text, so the string must live that long.
  const char* method = nullptr;
  // Records for reference-typed fields. They have name indices of their own and are not part of
  // pcount, so they stay apart and follow pmisc.
  Buf refs;
};

// One entry of the type stack, also stored by value in the name tables. Copies share the buffers
// behind the shared pointers, so clearing a definition through one copy clears it for all.
struct Type_desc {
  unsigned indx = 0;
  unsigned size = 0;
  std::string name;
  bool has_name = false;
  std::shared_ptr<Buf> fndef;   // deferred function-type definition
  std::shared_ptr<Buf> strdef;  // a structure's definition while built
  std::shared_ptr<Class_desc> classdef;
  // localp picks the unit's own types list over the global one and keeps the type out of the
  // caches. ignorep marks a structure whose definition is collected but not written.
  bool unsignedp = false, referencep = false, localp = false, ignorep = false;
};

// For tags, id tells apart different types that share a name, and a kind other than
// DEBUG_KIND_ILLEGAL means referred to but not yet defined. For typedefs, id is just the type
// index.
struct Name_entry {
  unsigned id;
  Type_desc type;
  Type_kind kind;
};

// defined is false while tag_type has only reserved an index; enum_type later writes its record
// under that same index. has_names keeps a null name list apart from an empty one.
struct Enum_entry {
  unsigned indx;
  bool defined;
  std::string tag;
  bool has_tag;
  std::vector<std::string> names;
  std::vector<int64_t> values;
  bool has_names;
};

// One element type can have several arrays, so a match needs both bounds.
struct Array_cache {
  unsigned indx;
  int64_t low, high;
};

// Types derived from the type whose index selects this slot. Zero means not written yet, which
// works because record indices start at 256. Only types that are not local get in.
struct Modified_slot {
  unsigned pointer = 0, function = 0, const_qualified = 0, volatile_qualified = 0;
  std::vector<Array_cache> arrays;
};

// A parameter arrives before the function's start address is known, yet its variable record must
// follow that address. It waits here until start_block.
struct Pending_parm {
  std::string name;
  unsigned type;
  bool referencep;
  Parm_kind kind;
  uint64_t value;
};

// high is the first address past the range, so high - low is its length.
struct Range {
  uint64_t low, high;
};

// State shared by all the callbacks. The put functions write to cur, and many callbacks leave it
// pointing at the buffer they last used, so a callback must select its buffer before its first
// write.
struct Writer {
  ozmo* output;
  ozmo_architecture arch;
  bool failed = false;
  Buf* cur = nullptr;
  std::string filename, modname;
  bool have_unit = false;
  // global_types and data grow over the whole run, data holding the finished units. The other four
  // belong to the current unit and are cleared when the next one starts.
  Buf global_types, data, types, vars, cxx, linenos;
  // ranges is for the current unit; global_ranges collects what the finished units covered, for
  // cover_sections.
  std::vector<Range> ranges, global_ranges;
  // Start addresses of the open blocks, innermost last.
  std::vector<uint64_t> pending_ranges;
  std::vector<Type_desc> type_stack;
  // Neither counter is reset between units, so an index is not reused within the output.
  unsigned type_indx = 256, name_indx = 32;
  std::map<std::string, std::vector<Name_entry>> typedefs, tags;  // newest entry first
  std::vector<Enum_entry> enums;                                 // newest first
  std::vector<Modified_slot> modified;
  unsigned complex_float_index = 0, complex_double_index = 0;
  // 0 outside functions, 1 between start_function and its outermost block and again after that
  // block ends, higher inside blocks.
  unsigned block_depth = 0;
  std::string fnname;
  bool have_fn = false;
  // The argument count belongs between these two pieces and is known only at end_function, so they
  // are collected separately.
  Buf fntype, fnargs;
  unsigned fnargcount = 0;
  std::vector<Pending_parm> pending_parms;
  std::string lineno_filename;
  unsigned lineno_name_indx = 0;
  // The latest line is held back so that another line at the same address can replace it.
  bool have_pending_line = false;
  std::string pending_lineno_filename;
  unsigned long pending_lineno = 0;
  uint64_t pending_lineno_addr = 0;
  // Largest block end address of the unit, used to close the block of C++ records.
  uint64_t highaddr = 0;
};

Writer& W(void* h) { return *static_cast<Writer*>(h); }

// ---------------------------------------------------------------- encoding

bool put_byte(Writer& w, unsigned b) {
  // Needs cur to be set, which change_buffer does first. It cannot fail, so in a chain of puts
  // only put_id can give false.
  w.cur->push_back((unsigned char)b);
  return true;
}
bool put_halfword(Writer& w, unsigned v) { return put_byte(w, (v >> 8) & 0xff) && put_byte(w, v & 0xff); }
// Values below 0x80 take one byte. Larger ones take 0x80 plus the byte count, then the bytes from
// the highest down: 300 becomes 82 01 2c. A negative value cast to uint64_t takes all eight bytes.
bool put_number(Writer& w, uint64_t v) {
  if (v < 0x80) return put_byte(w, unsigned(v));
  unsigned n = 0;
  for (uint64_t t = v; t; t >>= 8) ++n;
  put_byte(w, 0x80 + n);
  for (unsigned i = n; i-- > 0;) put_byte(w, unsigned(v >> (8 * i)) & 0xff);
  return true;
}
// The length prefix grows with the string: 5 is the byte 05, 200 is de c8, 300 is df 01 2c. A
// string of 65536 bytes or more is refused before a byte of it is written.
bool put_id(Writer& w, const std::string& s) {
  size_t len = s.size();
  if (len < 0x80) put_byte(w, unsigned(len));
  else if (len < 0x100) put_byte(w, 0xde), put_byte(w, unsigned(len));
  else if (len < 0x10000) put_byte(w, 0xdf), put_halfword(w, unsigned(len));
  else {
    fprintf(stderr, "IEEE string length overflow: %u\n", unsigned(len));
    return false;
  }
  for (char c : s) put_byte(w, (unsigned char)c);
  return true;
}
// Not only for addresses: class records send letter codes, flags and offsets through it too. Index
// 33 with value 5 gives e2 ce 21 05.
bool put_asn(Writer& w, unsigned indx, uint64_t value) {
  return put_halfword(w, 0xe2ce) && put_number(w, indx) && put_number(w, value);
}
// The text counterpart of put_asn; in a class's pcount both weigh one.
bool put_atn65(Writer& w, unsigned indx, const std::string& s) {
  return put_halfword(w, 0xf1ce) && put_number(w, indx) && put_number(w, 0) && put_number(w, 65) && put_id(w, s);
}
// Writes only the common head. Callers must add the numbers that go with the code, such as the 80
// and the value count after code 62.
bool put_atn(Writer& w, unsigned indx, unsigned type, unsigned code) {
  return put_halfword(w, 0xf1ce) && put_number(w, indx) && put_number(w, type) && put_number(w, code);
}
bool put_nn(Writer& w, unsigned indx, const std::string& s) { return put_byte(w, 0xf0) && put_number(w, indx) && put_id(w, s); }

// Only redirects later writes; the buffer must stay alive while it is selected.
void change_buffer(Writer& w, Buf* b) { w.cur = b; }

void append(Buf& to, const Buf& from) { to.insert(to.end(), from.begin(), from.end()); }

// Opens a types list with its header when it is empty.
void open_types(Writer& w, bool local) {
  // cur is left on the chosen list whether or not a header was needed, so callers can write their
  // record straight away.
  Buf* b = local ? &w.types : &w.global_types;
  change_buffer(w, b);
  if (!b->empty()) return;
  // The local header carries modname, which must therefore be set before the unit's first open.
  if (local) {
    put_byte(w, 0xf8), put_byte(w, 1), put_number(w, 0), put_id(w, w.modname);
  } else {
    put_byte(w, 0xf8), put_byte(w, 2), put_number(w, 0), put_id(w, "");
  }
}

// ---------------------------------------------------------------- the type stack

void push_type(Writer& w, unsigned indx, unsigned size, bool unsignedp, bool localp) {
  // Name, shared buffers and the other flags start out empty; callers that need them set them
  // through top afterwards.
  Type_desc d;
  d.indx = indx;
  d.size = size;
  d.unsignedp = unsignedp;
  d.localp = localp;
  w.type_stack.push_back(d);
}

// The reference points into a vector, so it must not be used after a push or after this entry is
// popped.
Type_desc& top(Writer& w) {
  if (w.type_stack.empty()) internal_error("empty type stack");
  return w.type_stack.back();
}

// Pops the top; used, a deferred definition is written first.
unsigned pop_type_used(Writer& w, bool used) {
  // A copy, because pop_back destroys the entry while its definition and index are still needed.
  Type_desc d = top(w);
  w.type_stack.pop_back();
  // Clearing the shared buffer stops another copy of this entry from writing the definition again.
  // cur is put back so that a pop in the middle of other output does not redirect it.
  if (used && d.fndef && !d.fndef->empty()) {
    Buf* saved = w.cur;
    open_types(w, d.localp);
    append(*w.cur, *d.fndef);
    d.fndef->clear();
    w.cur = saved;
  }
  return d.indx;
}
unsigned pop_type(Writer& w) { return pop_type_used(w, true); }

// A TY record's head into the target list (none: the local or global
// types); pushes the new type.
bool begin_type_record(Writer& w, const std::string* name, unsigned indx, unsigned size, bool unsignedp, bool localp,
                       Buf* target) {
  // Zero asks for a fresh index. Enums and structures may pass one reserved earlier, when their
  // tag was first referred to.
  if (indx == 0) indx = w.type_indx++;
  unsigned n = w.name_indx++;
  if (target) change_buffer(w, target);
  else open_types(w, localp);
  push_type(w, indx, size, unsignedp, localp);
  // Only the head is written. cur stays on the record's buffer and the new type is on top, so the
  // caller must add the type code and operands before selecting another buffer.
  return put_nn(w, n, name ? *name : "") && put_byte(w, 0xf2) && put_number(w, indx) && put_byte(w, 0xce) &&
         put_number(w, n);
}

// Growing the table moves the slots, so a reference from here is good only until the next call
// that may grow it.
Modified_slot& modified_slot(Writer& w, unsigned indx) {
  if (indx >= w.modified.size()) {
    // Doubling from 16 keeps regrowth rare: the first request for index 300 sizes the table to
    // 512. New slots are all zero, that is, nothing cached.
    size_t n = w.modified.empty() ? 16 : w.modified.size();
    while (n <= indx) n *= 2;
    w.modified.resize(n);
  }
  return w.modified[indx];
}

// ---------------------------------------------------------------- ranges

void merge_range(std::vector<Range>& list, uint64_t low, uint64_t high) {
  // The list is kept sorted and free of overlapping or touching ranges. Later passes over it
  // depend on that.
  for (size_t i = 0; i < list.size(); ++i) {
    Range& r = list[i];
    // Touching counts as overlapping: 20 to 30 added to 10 to 20 leaves the single range 10 to 30.
    if (high >= r.low && r.high >= low) {
      r.low = std::min(r.low, low);
      r.high = std::max(r.high, high);
      size_t j = i + 1;
      // The grown range may now reach its successors, which are absorbed. With 0-10, 20-30 and
      // 40-50 in the list, adding 5-45 leaves just 0-50.
      while (j < list.size() && list[j].low <= r.high) {
        r.high = std::max(r.high, list[j].high);
        list.erase(list.begin() + long(j));
      }
      return;
    }
    // Nothing before this entry met the new range, so inserting here keeps the order.
    if (r.low > high) {
      list.insert(list.begin() + long(i), Range{low, high});
      return;
    }
  }
  list.push_back(Range{low, high});
}

// The code flag wins, so a read-only code section gives 1 and not 3.
unsigned section_type(const ozmo_section* s) { return (s->flags & OZMO_SEC_CODE) ? 1 : (s->flags & OZMO_SEC_READONLY) ? 3 : 2; }

// The section number is written counting from one, and after the closing byte comes the length
// rather than an end address.
void put_section_block(Writer& w, const ozmo_section* s, uint64_t low, uint64_t high) {
  put_byte(w, 0xf8), put_byte(w, 0x0b), put_number(w, 0), put_id(w, ""), put_number(w, section_type(s));
  put_number(w, s->index + 1), put_number(w, low);
  put_byte(w, 0xf9), put_number(w, high - low);
}

// ---------------------------------------------------------------- units and lines

bool write_pending_line(Writer& w) {
  // Having nothing to write counts as success, so callers need not check first.
  if (!w.have_pending_line) return true;
  change_buffer(w, &w.linenos);
  // The first line of a unit opens a block for the unit's own file, even if the line comes from
  // another file; the test below then sees the difference and nests a second block.
  if (w.linenos.empty()) {
    w.lineno_name_indx = w.name_indx++;
    put_byte(w, 0xf8), put_byte(w, 5), put_number(w, 0), put_id(w, w.filename);
    put_nn(w, w.lineno_name_indx, "");
    w.lineno_filename = w.filename;
  }
  // At most one other file is open inside the unit's file. Going from a.h to b.h closes a.h's
  // block and opens one for b.h; returning to the unit's file closes the inner block and only
  // needs a fresh name record.
  if (w.pending_lineno_filename != w.lineno_filename) {
    if (w.lineno_filename != w.filename) put_byte(w, 0xf9);
    if (w.pending_lineno_filename == w.filename) {
      w.lineno_name_indx = w.name_indx++;
      put_nn(w, w.lineno_name_indx, "");
    } else {
      w.lineno_name_indx = w.name_indx++;
      put_byte(w, 0xf8), put_byte(w, 5), put_number(w, 0), put_id(w, w.pending_lineno_filename);
      put_nn(w, w.lineno_name_indx, "");
    }
    w.lineno_filename = w.pending_lineno_filename;
  }
  // Line number and address both hang on the current file's name index, so the file switch above
  // has to come first.
  put_atn(w, w.lineno_name_indx, 0, 7), put_number(w, w.pending_lineno), put_number(w, 0);
  put_asn(w, w.lineno_name_indx, w.pending_lineno_addr);
  w.have_pending_line = false;
  return true;
}

bool finish_compilation_unit(Writer& w) {
  change_buffer(w, &w.types);
  put_byte(w, 0xf9);
  // The C++ records form a block nested in the variables block, so they must be added before that
  // block is closed. highaddr is one past the last block's end, hence the - 1.
  if (!w.cxx.empty()) {
    change_buffer(w, &w.vars);
    put_byte(w, 0xf8), put_byte(w, 6), put_number(w, 0), put_id(w, "__XRYCPP"), put_number(w, 0), put_number(w, 0);
    put_number(w, w.highaddr - 1);
    append(w.vars, w.cxx);
    put_byte(w, 0xf9), put_number(w, w.highaddr - 1);
  }
  change_buffer(w, &w.vars);
  put_byte(w, 0xf9);
  // The held-back line must go out before linenos is tested, since it may be the unit's only one.
  if (!write_pending_line(w)) return false;
  if (!w.linenos.empty()) {
    change_buffer(w, &w.linenos);
    put_byte(w, 0xf9);
    // If the last line came from another file, its nested block is still open and needs a closing
    // byte of its own.
    if (w.lineno_filename != w.filename) put_byte(w, 0xf9);
  }
  append(w.data, w.types);
  append(w.data, w.vars);
  append(w.data, w.linenos);
  change_buffer(w, &w.data);
  put_byte(w, 0xf8), put_byte(w, 0x0a), put_number(w, 0), put_id(w, w.modname), put_id(w, ""), put_number(w, 0);
  put_id(w, "Ovek mirel");
  for (size_t i = 0; i < w.ranges.size(); ++i) {
    uint64_t low = w.ranges[i].low, high = w.ranges[i].high;
    const ozmo_section* s = nullptr;
    // Only a section that holds the whole range will do. A range outside every section is skipped,
    // and without an output object no section blocks are written.
    for (ozmo_section* t = w.output ? w.output->sections : nullptr; t; t = t->next)
      if (t->vma <= low && high <= t->vma + t->size) {
        s = t;
        break;
      }
    if (!s) continue;
    // Ranges up to 4096 bytes apart in one section share a block: 0x1000-0x1100 and 0x1800-0x1900
    // give a single block of length 0x900. Advancing i skips the absorbed ones.
    while (i + 1 < w.ranges.size() && w.ranges[i + 1].low <= high + 4096 && w.ranges[i + 1].high <= s->vma + s->size)
      high = w.ranges[++i].high;
    put_section_block(w, s, low, high);
    // What is recorded here, gaps included, is what cover_sections later treats as covered.
    if (low != high && low != ALL_ONES && high != ALL_ONES) merge_range(w.global_ranges, low, high);
  }
  put_byte(w, 0xf9);
  w.have_unit = false;
  return true;
}

bool start_compilation_unit(void* h, const char* name) {
  Writer& w = W(h);
  // There is no callback for a unit's end, so the next start closes the previous unit. This must
  // come before filename and modname change, because the closing records use the old ones.
  if (w.have_unit && !finish_compilation_unit(w)) return false;
  w.filename = name ? name : "";
  // The module name is the base name without its last extension: src/a.tab.c gives a.tab.
  std::string base = w.filename.substr(w.filename.rfind('/') == std::string::npos ? 0 : w.filename.rfind('/') + 1);
  size_t dot = base.rfind('.');
  w.modname = dot == std::string::npos ? base : base.substr(0, dot);
  w.types.clear(), w.vars.clear(), w.cxx.clear(), w.linenos.clear(), w.ranges.clear();
  w.highaddr = 0;
  w.have_unit = true;
  // Opened even if no local type follows, because finish_compilation_unit adds the closing byte
  // unconditionally.
  open_types(w, true);
  ++w.name_indx;
  change_buffer(w, &w.vars);
  // From here on vars is not empty, which is how variable and start_function tell that a unit has
  // been started.
  put_byte(w, 0xf8), put_byte(w, 3), put_number(w, 0), put_id(w, w.modname);
  return true;
}
// Nothing to record here: lineno brings a file name with each line, and write_pending_line handles
// the switch.
bool start_source(void*, const char*) { return true; }

// ---------------------------------------------------------------- type callbacks

bool unknown_type(void* h) {
  // The size of 0 also keeps variable from recording an address range for such a type.
  push_type(W(h), 0, 0, false, false);
  return true;
}
bool void_type(void* h) {
  push_type(W(h), 1, 0, false, false);
  return true;
}
bool int_type(void* h, unsigned size, bool is_unsigned) {
  // Signed types have the even codes and the unsigned partner follows: size 4 gives 6 or 7.
  unsigned indx;
  switch (size) {
    case 1: indx = 2; break;
    case 2: indx = 4; break;
    case 4: indx = 6; break;
    case 8: indx = 8; break;
    default: fprintf(stderr, "IEEE unsupported integer type size %u\n", size); return false;
  }
  push_type(W(h), indx + (is_unsigned ? 1 : 0), size, is_unsigned, false);
  return true;
}
// Written as the unsigned integer of the same size, so it fails for the same sizes as int_type.
bool bool_type(void* h, unsigned size) { return int_type(h, size, true); }
bool float_type(void* h, unsigned size) {
  unsigned indx;
  switch (size) {
    case 4: indx = 10; break;
    case 8: indx = 11; break;
    case 12: indx = 12; break;
    case 16: indx = 13; break;
    default: fprintf(stderr, "IEEE unsupported float type size %u\n", size); return false;
  }
  push_type(W(h), indx, size, false, false);
  return true;
}
bool complex_type(void* h, unsigned size) {
  Writer& w = W(h);
  char code;
  unsigned* cache;
  if (size == 4) code = 'c', cache = &w.complex_float_index;
  else if (size == 8 || size == 12 || size == 16) code = 'd', cache = &w.complex_double_index;
  else {
    fprintf(stderr, "IEEE unsupported complex type size %u\n", size);
    return false;
  }
  // size is that of one part, so the whole takes twice as much. Sizes 8, 12 and 16 share one
  // cached record, which holds no size itself; only the stack entries differ, with 16, 24 and 32.
  unsigned total = code == 'c' ? 8 : size * 2;
  if (*cache) {
    push_type(w, *cache, total, false, false);
    return true;
  }
  if (!begin_type_record(w, nullptr, 0, total, false, false, nullptr)) return false;
  *cache = top(w).indx;
  return put_number(w, unsigned(code)) && put_id(w, "");
}

bool pointer_like(Writer& w, bool reference) {
  // Must be read before the pop removes the entry.
  bool localp = top(w).localp;
  unsigned target = pop_type(w);
  // A builtin target needs no record, as its pointer code is the target's plus 32: int, code 6,
  // gives 38. A pointer to that pointer is past the limit and gets a record.
  if (target < 32) {
    push_type(w, target + 32, 0, true, false);
  } else {
    // A local target skips the cache: its record lies in one unit's list, so other units must not
    // pick up a pointer to it.
    Modified_slot* m = localp ? nullptr : &modified_slot(w, target);
    if (m && m->pointer) {
      push_type(w, m->pointer, 4, true, false);
    } else {
      if (!begin_type_record(w, nullptr, 0, 4, true, localp, nullptr) || !put_number(w, 'P') || !put_number(w, target))
        return false;
      if (!localp) modified_slot(w, target).pointer = top(w).indx;
    }
  }
  // References and pointers share the same record and cache. Only this flag tells them apart, and
  // the variable, field and function callbacks turn it into an extra 'R' record.
  top(w).referencep = reference;
  return true;
}
bool pointer_type(void* h) { return pointer_like(W(h), false); }
bool reference_type(void* h) { return pointer_like(W(h), true); }

bool function_type(void* h, int argc, bool varargs) {
  Writer& w = W(h);
  bool localp = false;
  std::vector<unsigned> args(argc > 0 ? size_t(argc) : 0);
  // The last argument is on top and the return type lies beneath the first, so the list is filled
  // from the back. One local operand makes the whole type local.
  for (int i = argc; i-- > 0;) {
    localp |= top(w).localp;
    args[size_t(i)] = pop_type(w);
  }
  localp |= top(w).localp;
  unsigned retindx = pop_type(w);
  unsigned cached = 0;
  // A negative argc means the arguments are unknown. The type then depends on its return type
  // alone and can be cached in that type's slot.
  if (argc < 0) {
    varargs = false;
    if (!localp) cached = modified_slot(w, retindx).function;
  }
  if (cached) {
    push_type(w, cached, 0, true, false);
    return true;
  }
  // The record goes to a buffer of its own and reaches a types list only when a pop reports the
  // type as used. Functions popped unused, as in method variants, leave no record.
  auto def = std::make_shared<Buf>();
  if (!begin_type_record(w, nullptr, 0, 0, true, localp, def.get())) return false;
  put_number(w, 'x'), put_number(w, 'A'), put_number(w, 0), put_number(w, 0), put_number(w, retindx);
  // Varargs count as one more argument, sent as type 33 after the real ones: two arguments plus
  // varargs give a count of 3.
  put_number(w, argc < 0 ? ALL_ONES >> 32 : uint64_t(argc + (varargs ? 1 : 0)));
  for (unsigned a : args) put_number(w, a);
  if (varargs) put_number(w, 33);
  put_number(w, 0);
  top(w).fndef = def;
  if (argc < 0 && !localp) modified_slot(w, retindx).function = top(w).indx;
  return true;
}
bool method_type(void* h, bool domain, int argc, bool varargs) {
  // The domain type lies on top of the arguments. It is dropped unused, and the method is then
  // written like a plain function.
  if (domain) pop_type_used(W(h), false);
  return function_type(h, argc, varargs);
}

bool range_type(void* h, int64_t low, int64_t high) {
  Writer& w = W(h);
  // The record holds bounds, sign and size but not the base's index, so the base is popped as
  // unused and only its copied properties matter.
  Type_desc base = top(w);
  pop_type_used(w, false);
  return begin_type_record(w, nullptr, 0, base.size, base.unsignedp, base.localp, nullptr) && put_number(w, 'R') &&
         put_number(w, uint64_t(low)) && put_number(w, uint64_t(high)) && put_number(w, base.unsignedp ? 0 : 1) &&
         put_number(w, base.size);
}

// Arrays are written with bounds the reader reads back as they were: 'Z'
// with the upper bound for a zero-based array, 'A' with both bounds
// otherwise (the element count after a 'Z', or a 'C' record, would come
// back one larger, or not at all).
bool array_type(void* h, int64_t low, int64_t high, bool) {
  Writer& w = W(h);
  // The index type is on top and is not written, since the bounds arrive as parameters. The
  // element type lies under it.
  pop_type_used(w, false);
  Type_desc element = top(w);
  unsigned eindx = pop_type(w);
  // Bounds 0 to 9 of a 4-byte element give 40. With high not above low, the size is that of one
  // element.
  unsigned size = low < high ? element.size * unsigned(high - low + 1) : element.size;
  if (!element.localp) {
    for (const Array_cache& a : modified_slot(w, eindx).arrays)
      if (a.low == low && a.high == high) {
        push_type(w, a.indx, size, false, false);
        return true;
      }
  }
  if (!begin_type_record(w, nullptr, 0, size, false, element.localp, nullptr)) return false;
  if (low == 0) put_number(w, 'Z'), put_number(w, eindx), put_number(w, uint64_t(high));
  else put_number(w, 'A'), put_number(w, eindx), put_number(w, uint64_t(low)), put_number(w, uint64_t(high));
  if (!element.localp) modified_slot(w, eindx).arrays.push_back(Array_cache{top(w).indx, low, high});
  return true;
}

bool set_type(void* h, bool) {
  Writer& w = W(h);
  bool localp = top(w).localp;
  unsigned eindx = pop_type(w);
  return begin_type_record(w, nullptr, 0, 0, true, localp, nullptr) && put_number(w, 's') && put_number(w, 4) &&
         put_number(w, eindx);
}

bool offset_type(void* h) {
  Writer& w = W(h);
  // Both operands are dropped unused, and the type becomes an unsigned 4-byte integer.
  pop_type_used(w, false);
  pop_type_used(w, false);
  return int_type(h, 4, true);
}

bool qualified_type(Writer& w, unsigned which) {
  // The copy passes size and sign on to the qualified type; struct_field needs them to recognise
  // bit fields and array_type to compute sizes.
  Type_desc target = top(w);
  unsigned tindx = pop_type(w);
  if (!target.localp) {
    Modified_slot& m = modified_slot(w, tindx);
    unsigned cached = which == 1 ? m.const_qualified : m.volatile_qualified;
    if (cached) {
      push_type(w, cached, target.size, target.unsignedp, false);
      return true;
    }
  }
  if (!begin_type_record(w, nullptr, 0, target.size, target.unsignedp, target.localp, nullptr) ||
      !put_number(w, 'n') || !put_number(w, which) || !put_number(w, tindx))
    return false;
  if (!target.localp) {
    Modified_slot& m = modified_slot(w, tindx);
    (which == 1 ? m.const_qualified : m.volatile_qualified) = top(w).indx;
  }
  return true;
}
bool const_type(void* h) { return qualified_type(W(h), 1); }
bool volatile_type(void* h) { return qualified_type(W(h), 2); }

bool enum_type(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values) {
  Writer& w = W(h);
  unsigned indx = 0;
  bool localp = false;
  Enum_entry* lent = nullptr;
  // Four outcomes: an undefined entry with this tag lends its index, an identical definition is
  // reused, a different definition under the same tag makes the new one local, and untagged
  // entries that differ are passed over.
  for (Enum_entry& e : w.enums) {
    bool same_tag = tag ? (e.has_tag && e.tag == tag) : !e.has_tag;
    if (!same_tag) continue;
    if (!e.defined) {
      indx = e.indx;
      lent = &e;
      break;
    }
    bool same = names ? e.has_names && e.names.size() == names->size() : !e.has_names;
    // Names and values must match pairwise. The sizes were compared first, so the indexing stays
    // in bounds.
    for (size_t i = 0; same && names && i < names->size(); ++i)
      same = e.names[i] == (*names)[i] && e.values[i] == (*values)[i];
    if (same) {
      push_type(w, e.indx, 0, true, false);
      return true;
    }
    if (tag) {
      localp = true;
      break;
    }
  }
  std::string t = tag ? tag : "";
  if (!begin_type_record(w, tag ? &t : nullptr, indx, 0, true, localp, nullptr)) return false;
  // Values that run 0, 1, 2 and so on need only the names; 0 and 2 force the form with name and
  // value pairs. A null name list stays simple, so the other branch can use names without a test.
  bool simple = true;
  for (size_t i = 0; names && i < names->size(); ++i) simple &= (*values)[i] == int64_t(i);
  if (simple) {
    put_number(w, 'E'), put_number(w, 4);
    for (size_t i = 0; names && i < names->size(); ++i) put_id(w, (*names)[i]);
  } else {
    put_number(w, 'N');
    for (size_t i = 0; i < names->size(); ++i) put_id(w, (*names)[i]), put_number(w, uint64_t((*values)[i]));
  }
  // A local redefinition is not remembered, so the global one stays on record for later
  // comparisons.
  if (!localp) {
    if (!lent) {
      // Inserting at the front moves the entries, so lent is taken only afterwards.
      w.enums.insert(w.enums.begin(), Enum_entry{top(w).indx, false, t, tag != nullptr, {}, {}, false});
      lent = &w.enums.front();
    }
    lent->defined = true;
    lent->has_names = names != nullptr;
    lent->names.clear();
    lent->values.clear();
    for (size_t i = 0; names && i < names->size(); ++i) lent->names.push_back((*names)[i]), lent->values.push_back((*values)[i]);
  }
  return true;
}

// ---------------------------------------------------------------- structures and classes

std::string struct_key(const char* tag, unsigned id) {
  // An untagged type with id 7 is filed as __anon7, so it can be found again through the same
  // table.
  if (tag) return tag;
  char b[32];
  snprintf(b, sizeof b, "__anon%u", id);
  return b;
}

bool start_struct_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size) {
  Writer& w = W(h);
  std::string key = struct_key(tag, id);
  std::vector<Name_entry>& list = w.tags[key];
  Name_entry* entry = nullptr;
  bool localp = false;
  // The same id is the same type. Another id under this tag that is already global pushes this one
  // into the unit's local types.
  for (Name_entry& e : list) {
    if (e.id == id) entry = &e;
    else if (!e.type.localp) localp = true;
  }
  bool ignorep = false;
  unsigned indx;
  if (entry) {
    indx = entry->type.indx;
    if (entry->type.localp != localp) internal_error("tag entry local flag");
    // DEBUG_KIND_ILLEGAL on a global entry means its definition was already written. The fields
    // are still taken, so that the stack stays balanced, and then dropped.
    ignorep = !localp && entry->kind == DEBUG_KIND_ILLEGAL;
  } else {
    Name_entry e;
    e.id = id;
    e.type.name = key;
    e.type.has_name = true;
    e.type.indx = indx = w.type_indx++;
    e.kind = DEBUG_KIND_ILLEGAL;
    list.insert(list.begin(), e);
    entry = &list.front();
  }
  // Marks the tag as defined, which keeps forward_tags from writing an empty record for it.
  entry->kind = DEBUG_KIND_ILLEGAL;
  auto def = std::make_shared<Buf>();
  std::string t = tag ? tag : "";
  // The definition is collected apart because field types may write records of their own to the
  // types lists meanwhile, which would otherwise land in its middle.
  if (!begin_type_record(w, tag ? &t : nullptr, indx, size, true, localp, def.get()) ||
      !put_number(w, is_struct ? 'S' : 'U') || !put_number(w, size))
    return false;
  // Done before the fields arrive, so a field that refers back to this tag finds the index. The
  // copy is taken before strdef and classdef are set, so the table does not share them.
  if (!ignorep) {
    entry->type = top(w);
    entry->type.name = key;
    entry->type.has_name = true;
  }
  Type_desc& d = top(w);
  d.name = t;
  d.has_name = tag != nullptr;
  d.strdef = def;
  d.ignorep = ignorep;
  return true;
}

bool struct_field(void* h, const char* name, uint64_t bitpos, uint64_t bitsize, Visibility visibility) {
  Writer& w = W(h);
  // The field's type is on top and the structure lies just below it.
  if (w.type_stack.size() < 2 || !w.type_stack[w.type_stack.size() - 2].strdef) internal_error("field outside a structure");
  if (w.type_stack[w.type_stack.size() - 2].ignorep) {
    // Popped as unused, so that a deferred definition is not written for a field that is dropped.
    pop_type_used(w, false);
    return true;
  }
  Type_desc member = top(w);
  unsigned indx = pop_type(w);
  Type_desc& st = top(w);
  // A structure that uses a type from the unit's local list must go to that list as well.
  if (member.localp) st.localp = true;
  if (st.classdef) {
    Class_desc& c = *st.classdef;
    unsigned code = visibility == DEBUG_VISIBILITY_PRIVATE ? 1 : visibility == DEBUG_VISIBILITY_PROTECTED ? 2 : 0;
    Buf* saved = w.cur;
    change_buffer(w, &c.pmisc);
    // The name goes out twice because the second slot holds the physical name, as
    // class_static_member shows; for a plain field the two are the same.
    put_asn(w, c.indx, 'd'), put_asn(w, c.indx, code), put_atn65(w, c.indx, name), put_atn65(w, c.indx, name);
    c.pcount += 4;
    if (member.referencep) {
      unsigned r = w.name_indx++;
      change_buffer(w, &c.refs);
      put_nn(w, r, ""), put_atn(w, r, 0, 62), put_number(w, 80), put_number(w, 4);
      put_asn(w, r, 'R'), put_asn(w, r, 3), put_atn65(w, r, st.name), put_atn65(w, r, name);
    }
    w.cur = saved;
  }
  uint64_t offset;
  // A width that differs from the type's own makes a bit field, wrapped in a 'g' record with its
  // offset left in bits. A 3-bit int at bit 37 is written with offset 37; a full int at bit 64
  // gets 64 / 8 = 8. A member of size 0 is taken as whole.
  if (member.size != 0 && bitsize != 0 && bitsize != uint64_t(member.size) * 8) {
    bool localp = top(w).localp;
    if (!begin_type_record(w, nullptr, 0, 0, member.unsignedp, localp, nullptr) || !put_number(w, 'g') ||
        !put_number(w, member.unsignedp ? 0 : 1) || !put_number(w, bitsize) || !put_number(w, indx))
      return false;
    // Takes the wrapper off again, so that the structure is back on top.
    indx = pop_type(w);
    offset = bitpos;
  } else {
    offset = bitpos / 8;
  }
  // Fetched anew: the push for a bit field may have moved the stack, leaving st dangling.
  Type_desc& s = top(w);
  change_buffer(w, s.strdef.get());
  return put_id(w, name) && put_number(w, indx) && put_number(w, offset);
}

bool end_struct_type(void* h) {
  Writer& w = W(h);
  Type_desc& d = top(w);
  if (!d.strdef) internal_error("structure end without a definition");
  // The entry stays on the stack either way, as the result of the callback.
  if (d.ignorep) return true;
  open_types(w, d.localp);
  // By now the records that the fields caused have been written, so the definition goes out in one
  // piece. The list is chosen only here, because a local field may have changed localp.
  append(*w.cur, *d.strdef);
  d.strdef.reset();
  return true;
}

bool start_class_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size, bool vptr, bool ownvptr) {
  Writer& w = W(h);
  std::string key = struct_key(tag, id);
  std::string vclass;
  // If the virtual table pointer comes from another class, that class is on top of the stack and
  // must be named. With a pointer of its own, nothing extra was pushed.
  if (vptr && !ownvptr) {
    if (!top(w).has_name) internal_error("virtual-table holder without a name");
    vclass = top(w).name;
    pop_type(w);
  }
  // The key is passed instead of the tag, so an untagged class is written under its __anon name,
  // which the C++ records need.
  if (!start_struct_type(h, key.c_str(), id, is_struct, size)) return false;
  auto c = std::make_shared<Class_desc>();
  c->indx = w.name_indx++;
  c->vclass = vclass;
  c->ownvptr = ownvptr;
  Buf* saved = w.cur;
  change_buffer(w, &c->pmisc);
  put_asn(w, c->indx, 'T'), put_asn(w, c->indx, is_struct ? 'o' : 'u'), put_atn65(w, c->indx, key);
  c->pcount = 3;
  w.cur = saved;
  top(w).classdef = c;
  return true;
}

// The class must be on top, so callers pop their operands before calling this.
Class_desc& current_class(Writer& w) {
  if (!top(w).classdef) internal_error("class member outside a class");
  return *top(w).classdef;
}
unsigned visibility_code(Visibility v) { return v == DEBUG_VISIBILITY_PRIVATE ? 1 : v == DEBUG_VISIBILITY_PROTECTED ? 2 : 0; }

bool class_static_member(void* h, const char* name, const char* physname, Visibility visibility) {
  Writer& w = W(h);
  pop_type_used(w, false);
  Class_desc& c = current_class(w);
  Buf* saved = w.cur;
  change_buffer(w, &c.pmisc);
  // Static adds 4 to the visibility code: a private static member gives 5.
  put_asn(w, c.indx, 'd'), put_asn(w, c.indx, 4 + visibility_code(visibility)), put_atn65(w, c.indx, name);
  put_atn65(w, c.indx, physname);
  c.pcount += 4;
  w.cur = saved;
  return true;
}

bool class_baseclass(void* h, uint64_t bitpos, bool is_virtual, Visibility visibility) {
  Writer& w = W(h);
  Type_desc base = top(w);
  if (!base.has_name) internal_error("base class without a name");
  unsigned bindx = pop_type(w);
  Type_desc& cls = top(w);
  Class_desc& c = current_class(w);
  std::string member;
  unsigned flags;
  // A virtual base is only named in the C++ records. Another base also becomes a field of the
  // structure: Base at bit 64 is written as _b$Base at byte 8, and a local base makes the class
  // local.
  if (is_virtual) {
    member = "_vb$" + base.name;
    flags = 2;
  } else {
    if (base.localp) cls.localp = true;
    member = "_b$" + base.name;
    change_buffer(w, cls.strdef.get());
    put_id(w, member), put_number(w, bindx), put_number(w, bitpos / 8);
    flags = 0;
  }
  if (visibility == DEBUG_VISIBILITY_PRIVATE) flags += 1;
  change_buffer(w, &c.pmisc);
  put_asn(w, c.indx, 'b'), put_asn(w, c.indx, flags), put_atn65(w, c.indx, base.name), put_asn(w, c.indx, 0);
  put_atn65(w, c.indx, member);
  c.pcount += 5;
  return true;
}

bool class_start_method(void* h, const char* name) {
  Class_desc& c = current_class(W(h));
  if (c.method) internal_error("method inside a method");
  c.method = name;
  return true;
}
bool class_end_method(void* h) {
  Class_desc& c = current_class(W(h));
  if (!c.method) internal_error("method end without a method");
  c.method = nullptr;
  return true;
}

bool class_method_var(Writer& w, const char* physname, Visibility visibility, bool staticp, bool constp, bool volatilep,
                      uint64_t voffset, bool context) {
  // The method's type, and under it the context class if there is one, are dropped unused, since
  // the record holds names and not type indices.
  pop_type_used(w, false);
  if (context) pop_type_used(w, false);
  Class_desc& c = current_class(w);
  if (!c.method) internal_error("method variant without a method");
  // The flags add up: a private static const method gives 1 + 4 + 0x20 = 0x25.
  unsigned flags = visibility_code(visibility) + (staticp ? 4 : 0) + (constp ? 0x20 : 0) + (volatilep ? 0x40 : 0);
  // A virtual method may sit at offset 0; the context then still marks it as virtual.
  bool virt = voffset != 0 || context;
  Buf* saved = w.cur;
  change_buffer(w, &c.pmisc);
  put_asn(w, c.indx, virt ? 'v' : 'm'), put_asn(w, c.indx, flags), put_atn65(w, c.indx, c.method);
  put_atn65(w, c.indx, physname);
  if (virt) {
    c.voffset = std::max(c.voffset, voffset);
    put_asn(w, c.indx, voffset);
    // The offset is an extra value, so a virtual variant counts 6 and not 5.
    ++c.pcount;
  }
  put_asn(w, c.indx, 0);
  c.pcount += 5;
  w.cur = saved;
  return true;
}
bool class_method_variant(void* h, const char* physname, Visibility visibility, bool constp, bool volatilep,
                          uint64_t voffset, bool context) {
  return class_method_var(W(h), physname, visibility, false, constp, volatilep, voffset, context);
}
bool class_static_method_variant(void* h, const char* physname, Visibility visibility, bool constp, bool volatilep) {
  // Static methods are never virtual here: offset 0 and no context select the 'm' form.
  return class_method_var(W(h), physname, visibility, true, constp, volatilep, 0, false);
}

bool end_class_type(void* h) {
  Writer& w = W(h);
  Type_desc& d = top(w);
  Class_desc& c = current_class(w);
  // A class defined before leaves neither its type nor its C++ records again.
  if (d.ignorep) return true;
  Buf* saved = w.cur;
  if (!c.vclass.empty() || c.ownvptr) {
    change_buffer(w, &c.pmisc);
    put_asn(w, c.indx, 'z'), put_atn65(w, c.indx, ""), put_asn(w, c.indx, c.voffset);
    // An empty name says that the pointer is the class's own; otherwise the class holding it is
    // named.
    put_atn65(w, c.indx, c.ownvptr ? std::string() : c.vclass), put_asn(w, c.indx, 0);
    c.pcount += 5;
  }
  change_buffer(w, &w.cxx);
  // Now that pcount is final, the head can precede the collected values.
  put_nn(w, c.indx, ""), put_atn(w, c.indx, 0, 62), put_number(w, 80), put_number(w, c.pcount);
  append(w.cxx, c.pmisc);
  append(w.cxx, c.refs);
  w.cur = saved;
  return end_struct_type(h);
}

bool typedef_type(void* h, const char* name) {
  Writer& w = W(h);
  auto it = w.typedefs.find(name);
  // A typedef must have been defined before it is referred to. If the name has several entries,
  // the newest is used.
  if (it == w.typedefs.end() || it->second.empty()) internal_error("typedef not defined");
  w.type_stack.push_back(it->second.front().type);
  w.type_stack.back().fndef.reset();
  return true;
}

bool tag_type(void* h, const char* name, unsigned id, Type_kind kind) {
  Writer& w = W(h);
  if (kind == DEBUG_KIND_ENUM) {
    if (!name) internal_error("enum reference without a tag");
    for (Enum_entry& e : w.enums)
      if (e.has_tag && e.tag == name) {
        push_type(w, e.indx, 0, true, false);
        return true;
      }
    // A reference ahead of the definition reserves an index, which enum_type later fills under the
    // same tag.
    w.enums.insert(w.enums.begin(), Enum_entry{w.type_indx++, false, name, true, {}, {}, false});
    push_type(w, w.enums.front().indx, 0, true, false);
    return true;
  }
  std::string key = struct_key(name, id);
  std::vector<Name_entry>& list = w.tags[key];
  // The same rule as in start_struct_type, which checks that the entry's flag agrees with its own
  // result.
  bool localp = false;
  for (Name_entry& e : list) {
    if (e.id == id) {
      w.type_stack.push_back(e.type);
      return true;
    }
    if (!e.type.localp) localp = true;
  }
  Name_entry e;
  e.id = id;
  e.type.name = key;
  e.type.has_name = true;
  e.type.indx = w.type_indx++;
  e.type.localp = localp;
  // Keeps the tag listed as undefined until start_struct_type resets it; whatever remains so is
  // written by forward_tags.
  e.kind = kind;
  list.insert(list.begin(), e);
  Type_desc d;
  d.indx = e.type.indx;
  d.localp = localp;
  d.name = key;
  d.has_name = true;
  w.type_stack.push_back(d);
  return true;
}

// Typedef names that spell a builtin type: the index they are written as.
unsigned builtin_alias(unsigned indx, const char* name) {
  struct Alias {
    unsigned from;
    const char* name;
    unsigned to;
  };
  static const Alias table[] = {
      {1, "void", 1},
      {2, "signed char", 2}, {2, "char", 19}, {19, "signed char", 2}, {19, "char", 19},
      {3, "unsigned char", 3},
      {4, "signed short int", 4}, {4, "short", 21}, {4, "short int", 23}, {4, "signed short", 24},
      {5, "unsigned short int", 5}, {5, "short unsigned int", 5}, {5, "unsigned short", 22},
      {6, "signed long", 6}, {6, "int", 16}, {6, "long", 20}, {6, "long int", 20},
      {7, "unsigned long", 7}, {7, "long unsigned int", 7}, {7, "unsigned", 17}, {7, "unsigned int", 18},
      {8, "signed long long", 8}, {8, "long long int", 8},
      {9, "unsigned long long", 9}, {9, "long long unsigned int", 9},
      {10, "float", 10}, {11, "double", 11}, {12, "long double", 12}, {13, "long long double", 13},
  };
  // Each family of indices shares its names.
  static const unsigned families[][4] = {{2, 19, 0, 0}, {4, 21, 23, 24}, {5, 22, 0, 0}, {6, 16, 20, 0}, {7, 17, 18, 0}};
  // An index already renamed is first led back to its family's base: 16 goes back to 6, so the
  // name long then gives 20.
  unsigned base = indx;
  for (const auto& f : families)
    for (unsigned i : f)
      if (i && i == indx) base = f[0];
  for (const Alias& a : table)
    if (a.from == base && strcmp(a.name, name) == 0) return a.to;
  // Zero is free to mean no match, since the table has no index 0; the caller then writes a real
  // typedef record.
  return 0;
}

bool define_typedef(void* h, const char* name) {
  Writer& w = W(h);
  Type_desc d = top(w);
  unsigned alias = builtin_alias(d.indx, name);
  unsigned indx = alias ? alias : d.indx;
  std::vector<Name_entry>& list = w.typedefs[name];
  bool localp = d.localp;
  // An entry that is not local and has the same index makes the definition redundant. One with
  // another index makes the new definition local.
  for (Name_entry& e : list) {
    if (e.type.indx == indx && !e.type.localp) {
      pop_type_used(w, false);
      return true;
    }
    if (e.type.indx != indx) localp = true;
  }
  Name_entry e;
  e.id = indx;
  // Size and sign come along, so fields and variables declared through the name behave as with the
  // type itself.
  e.type = d;
  e.type.indx = indx;
  e.type.name = name;
  e.type.has_name = true;
  e.type.localp = localp;
  e.type.fndef.reset();
  e.kind = DEBUG_KIND_ILLEGAL;
  list.insert(list.begin(), e);
  // No record is needed: users of the name simply get the builtin index stored in the entry.
  if (alias) {
    pop_type_used(w, false);
    return true;
  }
  // Popped as used because the record refers to it, which writes out a deferred function
  // definition first.
  unsigned old = pop_type(w);
  std::string n = name;
  if (!begin_type_record(w, &n, 0, d.size, d.unsignedp, localp, nullptr) || !put_number(w, 'T') || !put_number(w, old))
    return false;
  // The entry was stored with the underlying index; from here on the name stands for its own
  // record.
  w.typedefs[name].front().type.indx = top(w).indx;
  pop_type(w);
  return true;
}

bool define_tag(void* h, const char*) {
  // The record was already written when the type was built. The pop clears the stack and writes a
  // definition still deferred.
  pop_type(W(h));
  return true;
}
// Constants are accepted but not recorded; returning false would end the whole walk.
bool int_constant(void*, const char*, uint64_t) { return true; }
bool float_constant(void*, const char*, double) { return true; }
bool typed_constant(void* h, const char*, uint64_t) {
  // The constant's type still has to leave the stack, or later callbacks would pop the wrong
  // entries.
  pop_type_used(W(h), false);
  return true;
}

// ---------------------------------------------------------------- variables, functions, blocks

bool variable(void* h, const char* name, Var_kind kind, uint64_t value) {
  Writer& w = W(h);
  // Size and reference flag must be read before the pop; reading the top afterwards would give
  // another type's values.
  unsigned size = top(w).size;
  bool referencep = top(w).referencep;
  unsigned indx = pop_type(w);
  if (w.vars.empty()) internal_error("variable outside a unit");
  change_buffer(w, &w.vars);
  unsigned n = w.name_indx++;
  put_nn(w, n, name ? name : "");
  bool range = false;
  unsigned refflag = 2;
  switch (kind) {
    case DEBUG_GLOBAL:
      put_atn(w, n, indx, 8), put_asn(w, n, value);
      range = true, refflag = 0;
      break;
    case DEBUG_STATIC:
    case DEBUG_LOCAL_STATIC:
      put_atn(w, n, indx, 3), put_asn(w, n, value);
      range = true, refflag = kind == DEBUG_STATIC ? 1 : 2;
      break;
    case DEBUG_LOCAL: put_atn(w, n, indx, 1), put_number(w, value); break;
    case DEBUG_REGISTER: {
      // Renumbers registers for two architectures: on 2, register 18 becomes 16 while 17 stays; on
      // 4, register 3 becomes 4.
      uint64_t reg = value;
      if (w.arch == 2 && reg >= 18) reg -= 2;
      else if (w.arch == 4) reg += 1;
      put_atn(w, n, indx, 2), put_number(w, reg);
      break;
    }
    default: internal_error("variable kind");
  }
  // Only data at a fixed address extends the unit's ranges, and only if its size is known.
  if (range && size != 0 && value != ALL_ONES && value + size != ALL_ONES) merge_range(w.ranges, value, value + size);
  if (referencep) {
    unsigned r = w.name_indx++;
    // Records for flags 0 and 1 wait with the unit's C++ records; those for flag 2 stay beside
    // their variable in the current block.
    change_buffer(w, refflag == 2 ? &w.vars : &w.cxx);
    put_nn(w, r, ""), put_atn(w, r, 0, 62), put_number(w, 80), put_number(w, 3);
    put_asn(w, r, 'R'), put_asn(w, r, refflag), put_atn65(w, r, name ? name : "");
  }
  return true;
}

bool start_function(void* h, const char* name, bool global) {
  Writer& w = W(h);
  bool referencep = top(w).referencep;
  unsigned retindx = pop_type(w);
  if (w.have_fn) internal_error("function inside a function");
  w.fnname = name;
  w.have_fn = true;
  w.fntype.clear();
  std::string n = name;
  // The record goes to a buffer of its own and stops before the argument count, which end_function
  // adds.
  if (!begin_type_record(w, &n, 0, 0, false, true, &w.fntype)) return false;
  put_number(w, 'x'), put_number(w, 0x40), put_number(w, 0), put_number(w, 0), put_number(w, retindx);
  // Only the index is needed from here on; nothing is deferred on this entry, so the pop writes
  // nothing.
  unsigned t = pop_type(w);
  w.fnargs.clear();
  w.fnargcount = 0;
  if (referencep) {
    unsigned r = w.name_indx++;
    change_buffer(w, &w.cxx);
    put_nn(w, r, ""), put_atn(w, r, 0, 62), put_number(w, 80), put_number(w, 3);
    put_asn(w, r, 'R'), put_asn(w, r, global ? 0 : 1), put_atn65(w, r, name);
  }
  if (w.vars.empty()) internal_error("function outside a unit");
  ++w.block_depth;
  change_buffer(w, &w.vars);
  // The block head is left without its start address; start_block writes it when the outermost
  // block arrives.
  put_byte(w, 0xf8), put_byte(w, global ? 4 : 6), put_number(w, 0), put_id(w, name), put_number(w, 0);
  put_number(w, t);
  return true;
}

bool function_parameter(void* h, const char* name, Parm_kind kind, uint64_t value) {
  Writer& w = W(h);
  if (w.block_depth != 1) internal_error("parameter outside a function");
  bool referencep = top(w).referencep;
  unsigned indx = pop_type(w);
  w.pending_parms.push_back(Pending_parm{name ? name : "", indx, referencep, kind, value});
  change_buffer(w, &w.fnargs);
  // Each parameter counts twice: here as part of the function's type, and in pending_parms as a
  // variable to write later.
  put_number(w, indx);
  ++w.fnargcount;
  return true;
}

bool start_block(void* h, uint64_t address) {
  Writer& w = W(h);
  change_buffer(w, &w.vars);
  // Depth 1 means the function's own body: its head is already written and lacks only the address.
  // Deeper blocks get a nameless head of their own.
  if (w.block_depth == 1) {
    put_number(w, address);
    unsigned refcount = 0;
    std::vector<Pending_parm> parms;
    // Swapping empties the shared list, so the next function starts without parameters.
    parms.swap(w.pending_parms);
    for (const Pending_parm& p : parms) {
      // variable takes its type from the stack, so the entry is rebuilt from the index and
      // reference flag saved earlier.
      push_type(w, p.type, 0, false, false);
      top(w).referencep = p.referencep;
      if (p.referencep) ++refcount;
      Var_kind k = p.kind == DEBUG_PARM_STACK || p.kind == DEBUG_PARM_REFERENCE ? DEBUG_LOCAL : DEBUG_REGISTER;
      if (!variable(h, p.name.c_str(), k, p.value)) return false;
    }
    if (refcount) {
      change_buffer(w, &w.vars);
      unsigned r = w.name_indx++;
      // Lists the positions of the reference parameters, counted from one. For a first and third
      // parameter that are references, 1 and 3 follow and the count is 3 + 2 = 5.
      put_nn(w, r, ""), put_atn(w, r, 0, 62), put_number(w, 80), put_number(w, 3 + refcount);
      put_asn(w, r, 'B'), put_atn65(w, r, w.fnname), put_asn(w, r, 0);
      for (size_t i = 0; i < parms.size(); ++i)
        if (parms[i].referencep) put_asn(w, r, i + 1);
    }
  } else {
    put_byte(w, 0xf8), put_byte(w, 6), put_number(w, 0), put_id(w, ""), put_number(w, 0), put_number(w, 0);
    put_number(w, address);
  }
  // Paired with the pop in end_block; nesting makes the last start belong to the next end.
  w.pending_ranges.push_back(address);
  ++w.block_depth;
  return true;
}

bool end_block(void* h, uint64_t address) {
  Writer& w = W(h);
  change_buffer(w, &w.vars);
  // address is the first one past the block, while the record wants the last one inside it.
  put_byte(w, 0xf9), put_number(w, address - 1);
  if (w.pending_ranges.empty()) internal_error("block end without a block");
  uint64_t low = w.pending_ranges.back();
  w.pending_ranges.pop_back();
  if (low != ALL_ONES && address != ALL_ONES && low != address) merge_range(w.ranges, low, address);
  w.highaddr = std::max(w.highaddr, address);
  --w.block_depth;
  return true;
}

bool end_function(void* h) {
  Writer& w = W(h);
  // Depth 1 shows that every block opened in the function has been closed again.
  if (w.block_depth != 1) internal_error("function end inside a block");
  w.block_depth = 0;
  change_buffer(w, &w.fntype);
  // Completes the record in its order: head, argument count, argument types, closing 0. Only then
  // is it added to the local types as one piece.
  put_number(w, w.fnargcount);
  change_buffer(w, &w.fnargs);
  put_number(w, 0);
  open_types(w, true);
  append(w.types, w.fntype);
  append(w.types, w.fnargs);
  w.fntype.clear(), w.fnargs.clear();
  w.fnargcount = 0;
  w.have_fn = false;
  return true;
}

bool lineno(void* h, const char* file, unsigned long line, uint64_t address) {
  Writer& w = W(h);
  if (!w.have_unit) internal_error("line outside a unit");
  if (w.have_pending_line && address != w.pending_lineno_addr && !write_pending_line(w)) return false;
  w.have_pending_line = true;
  w.pending_lineno_filename = file ? file : "";
  w.pending_lineno = line;
  w.pending_lineno_addr = address;
  return true;
}

// Filled by position, so the order must follow the member order of debug_writer_callbacks.
const debug_writer_callbacks ieee_callbacks = {
    start_compilation_unit, start_source, unknown_type, void_type, int_type, float_type, complex_type, bool_type,
    enum_type, pointer_type, function_type, reference_type, range_type, array_type, set_type, offset_type,
    method_type, const_type, volatile_type, start_struct_type, struct_field, end_struct_type, start_class_type,
    class_static_member, class_baseclass, class_start_method, class_method_variant, class_static_method_variant,
    class_end_method, end_class_type, typedef_type, tag_type, define_typedef, define_tag, int_constant,
    float_constant, typed_constant, variable, start_function, function_parameter, start_block, end_block,
    end_function, lineno,
};

// Tags referred to but never defined: empty records in the global types.
void forward_tags(Writer& w) {
  for (auto& [key, list] : w.tags)
    for (Name_entry& e : list) {
      // start_struct_type has set this kind on the tags it defined, so what is left was only
      // referred to.
      if (e.kind == DEBUG_KIND_ILLEGAL) continue;
      open_types(w, false);
      unsigned n = w.name_indx++;
      put_nn(w, n, e.type.name);
      put_byte(w, 0xf2), put_number(w, e.type.indx), put_byte(w, 0xce), put_number(w, n);
      unsigned code = e.kind == DEBUG_KIND_ENUM                                        ? 'E'
                      : e.kind == DEBUG_KIND_UNION || e.kind == DEBUG_KIND_UNION_CLASS ? 'U'
                                                                                       : 'S';
      // Size 0 and no fields: enough for the index that other records already use to exist.
      put_number(w, code), put_number(w, 0);
    }
}

// The parts of each section that no unit covers get a block of their own.
void cover_sections(Writer& w) {
  if (!w.output) return;
  std::string name = ozmo_get_filename(w.output) ? ozmo_get_filename(w.output) : "";
  // The name comes from the output file without directories and last extension: out/prog.elf gives
  // prog.
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (name.rfind('.') != std::string::npos) name = name.substr(0, name.rfind('.'));
  change_buffer(w, &w.vars);
  auto block = [&](const ozmo_section* s, uint64_t low, uint64_t high) {
    // The head is written with the first block, so when everything is covered vars stays empty and
    // the caller adds nothing.
    if (w.vars.empty()) {
      put_byte(w, 0xf8), put_byte(w, 0x0a), put_number(w, 0), put_id(w, name), put_id(w, ""), put_number(w, 0);
      put_id(w, "Ovek mirel");
    }
    put_section_block(w, s, low, high);
  };
  for (ozmo_section* s = w.output->sections; s; s = s->next) {
    if (s->size == 0) continue;
    uint64_t low = s->vma, end = s->vma + s->size;
    bool done = false;
    // The ranges are sorted and apart, so one pass is enough, with low moving up to the end of
    // what is covered so far.
    for (const Range& r : w.global_ranges) {
      if (r.high <= low) continue;
      if (r.low >= end) break;
      // Gaps of 256 bytes or less get no block. In a section from 0x1000 to 0x2000 with
      // 0x1200-0x1300 and 0x1380-0x2000 covered, the first 0x200 bytes get one and the 0x80
      // between do not.
      if (r.low > low && r.low - low > 256) block(s, low, r.low);
      low = r.high;
      if (low >= end) {
        done = true;
        break;
      }
    }
    // An uncovered tail is written however short it is.
    if (!done) block(s, low, end);
  }
}

}  // namespace

bool ieee_write_debug_records(Model* m, ozmo* output, std::vector<unsigned char>* out) {
  Writer w;
  w.output = output;
  w.arch = output ? ozmo_get_arch(output) : ozmo_arch_unknown;
  if (!debug_emit_all(m, &ieee_callbacks, &w)) return false;
  // The last unit has no successor to close it.
  if (w.have_unit && !finish_compilation_unit(w)) return false;
  // Must come before the global types block is closed below, and may itself be what opens it.
  forward_tags(w);
  if (!w.global_types.empty()) {
    change_buffer(w, &w.global_types);
    // The next free indices are used without advancing the counters, which works because nothing
    // after this takes a new one.
    put_nn(w, w.name_indx, "");
    put_byte(w, 0xf2), put_number(w, w.type_indx), put_byte(w, 0xce), put_number(w, w.name_indx);
    put_number(w, 'P'), put_number(w, 33), put_byte(w, 0xf9);
    // The global types go in front, ahead of the units whose records refer to them.
    w.global_types.insert(w.global_types.end(), w.data.begin(), w.data.end());
    w.data.swap(w.global_types);
  }
  // The buffer still holds the last unit's records, which are already in data; cover_sections
  // needs it empty.
  w.vars.clear();
  cover_sections(w);
  if (!w.vars.empty()) {
    change_buffer(w, &w.vars);
    put_byte(w, 0xf9);
    append(w.data, w.vars);
  }
  *out = std::move(w.data);
  return true;
}

bool emit_ieee_debug_section(ozmo* output, Model* m) {
  std::vector<unsigned char> bytes;
  if (!ieee_write_debug_records(m, output, &bytes)) return false;
  // With nothing to record no section is made, and that counts as success.
  if (bytes.empty()) return true;
  const char* file = ozmo_get_filename(output);
  ozmo_section* s = ozmo_make_section_with_flags(output, ".debug", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_DEBUGGING);
  if (!s) {
    fprintf(stderr, "%s: %s: %s\n", file, "ozmo_make_section", ozmo_errmsg(ozmo_get_error()));
    return false;
  }
  // The size is set before the contents, which are then written in one piece from offset 0.
  if (!ozmo_set_section_size(s, bytes.size())) {
    fprintf(stderr, "%s: %s: %s\n", file, "ozmo_set_section_size", ozmo_errmsg(ozmo_get_error()));
    return false;
  }
  if (!ozmo_set_section_contents(output, s, bytes.data(), 0, bytes.size())) {
    fprintf(stderr, "%s: %s: %s\n", file, "ozmo_set_section_contents", ozmo_errmsg(ozmo_get_error()));
    return false;
  }
  return true;
}

}  // namespace debug
