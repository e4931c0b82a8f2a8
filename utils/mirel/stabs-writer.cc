// The stabs writer of the copier (--debugging): the debugging-information
// model walked once, written back as the entries of ".stab" and the
// strings of ".stabstr".  Each type callback turns the type descriptions
// it takes off a stack into a new one, numbering types as they are
// defined and reusing the numbers of pointers, functions, references,
// base types, typedefs and structures where it can.
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "mirel.h"
#include "debug.h"
#include "support/filenames.h"
#include "utils-common/common.h"

namespace {

using namespace debug;

// The type byte of an entry, stored at offset 4 by stab_emit_symbol. It tells a reader how to take
// the value and the string of that entry.
enum : unsigned {
  N_GSYM = 0x20, N_FUN = 0x24, N_STSYM = 0x26, N_RSYM = 0x40, N_SLINE = 0x44, N_SO = 0x64,
  N_LSYM = 0x80, N_SOL = 0x84, N_PSYM = 0xa0, N_LBRAC = 0xc0, N_RBRAC = 0xe0,
};

// One type on the stack, as stabs text ready to be put inside a larger type. The text is either a
// bare number such as "5" or a full description such as "5=*1".
struct Stab_type_entry {
  std::string text;
  // Zero, or a negative predefined number, means that the type cannot index a cache or be reused
  // by number.
  long number = 0;
  unsigned size = 0;
  // Set when the text holds a definition, "n=...", of this type or of one nested in it. Such text
  // has to reach an entry, or later uses of the number would refer to nothing.
  bool definition = false;
  bool is_struct = false;  // a structure or class being built: the texts below are in use
  std::string fields, methods, vtable;
  std::vector<std::string> baseclasses;
  bool has_methods = false;
};

struct Struct_number {
  long number = 0;
  const char* tag = nullptr;
  Type_kind kind = DEBUG_KIND_ILLEGAL;
  unsigned size = 0;
};

struct Stab_writer_state {
  ozmo* output;
  std::vector<unsigned char> entries;
  // Points at the keys of string_table. The nodes of an unordered_map stay where they are on a
  // rehash, so the pointers hold as long as nothing is erased.
  std::vector<const std::string*> strings;  // in the order of first use
  // Starts at 1 because offset 0 is the zero byte that entries without a string refer to.
  size_t strings_size = 1;
  std::unordered_map<std::string, long> string_table;
  std::vector<Stab_type_entry> stack;
  long type_index = 1;
  long void_type = 0;
  long int_types[2][8] = {};  // [signed][size - 1]
  long float_types[16] = {};
  // Each is indexed by the number of the target type and holds the number of the type made from
  // it, or 0 for none yet.
  std::vector<long> pointer_types, function_types, reference_types;
  std::vector<Struct_number> struct_types;
  std::unordered_map<std::string, std::pair<long, unsigned>> typedefs;
  // Enumerations have no class id: a reference by tag finds the number
  // the definition took here.
  std::unordered_map<std::string, long> enum_tags;
  // Offsets in entries of an N_SO and an N_FUN whose value is not known yet, or -1. The next
  // sw_start_block fills them in.
  long so_offset = -1, fun_offset = -1;
  uint64_t last_text_address = 0;
  unsigned nesting = 0;
  uint64_t fun_address = 0;
  // Offset from the function start of a block whose N_LBRAC is still held back, or -1.
  long pending_lbrac = -1;
  const char* lineno_filename = nullptr;
};

Stab_writer_state& S(void* h) { return *static_cast<Stab_writer_state*>(h); }

// A name the reader did not find is written empty.
const char* nm(const char* name) { return name ? name : ""; }

// Formats twice, first to measure and then to write. The measuring pass uses up its va_list, hence
// the copy. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, ap);
  va_end(ap);
  return s;
}

// Appends one 12-byte entry: string offset (4 bytes), type (1), a zero byte, desc (2) and value
// (4), in the byte order of the output. Equal strings share one offset. With "ab" and then "c" as
// the first strings, the offsets are 1 and 4, since each takes its length plus a zero byte.
bool stab_emit_symbol(Stab_writer_state& s, unsigned type, unsigned desc, uint64_t value, const char* string) {
  long strx = 0;
  if (string) {
    auto [it, added] = s.string_table.emplace(string, long(s.strings_size));
    if (added) {
      s.strings.push_back(&it->first);
      s.strings_size += it->first.size() + 1;
    }
    strx = it->second;
  }
  size_t at = s.entries.size();
  if (at + 12 > s.entries.capacity()) s.entries.reserve(std::max<size_t>(500, s.entries.capacity() * 2));
  s.entries.resize(at + 12);
  unsigned char* e = s.entries.data() + at;
  ozmo_put_32(s.output, uint64_t(strx), e);
  e[4] = static_cast<unsigned char>(type);
  e[5] = 0;
  ozmo_put_16(s.output, desc, e + 6);
  ozmo_put_32(s.output, value, e + 8);
  return true;
}
bool emit(Stab_writer_state& s, unsigned type, unsigned desc, uint64_t value, const std::string& string) {
  return stab_emit_symbol(s, type, desc, value, string.c_str());
}

bool stab_push_text(Stab_writer_state& s, std::string text, long number, bool definition, unsigned size) {
  Stab_type_entry e;
  e.text = std::move(text);
  e.number = number;
  e.definition = definition;
  e.size = size;
  s.stack.push_back(std::move(e));
  return true;
}
bool stab_push_type_number(Stab_writer_state& s, long number, unsigned size) {
  return stab_push_text(s, format("%ld", number), number, false, size);
}
// The stack is never empty where this is called on a walk of a model: an
// empty one is an internal fault and stops the walk.
bool stab_pop_type(Stab_writer_state& s, std::string* text, bool* definition = nullptr, unsigned* size = nullptr) {
  if (s.stack.empty()) return false;
  Stab_type_entry& e = s.stack.back();
  *text = std::move(e.text);
  if (definition) *definition |= e.definition;
  if (size) *size = e.size;
  s.stack.pop_back();
  return true;
}

// Replaces the top type by one derived from it, with c as the stabs letter. With a cache and a
// numbered target the result gets a number: a pointer to type 1 becomes "2=*1" the first time and
// plain "2" after that. Without either, the letter is just put in front and the type stays
// unnumbered, as "*-16" does.
bool stab_modify_type(Stab_writer_state& s, char c, unsigned size, std::vector<long>* cache) {
  if (s.stack.empty()) return false;
  long i = s.stack.back().number;
  bool def = s.stack.back().definition;
  std::string t;
  if (!cache || i <= 0) {
    stab_pop_type(s, &t);
    return stab_push_text(s, format("%c%s", c, t.c_str()), 0, def, size);
  }
  if (cache->size() <= size_t(i)) {
    // Doubling from 10 until the index fits: for target 25 the size goes 10, 20, 40. New slots are
    // 0, meaning no derived type yet.
    size_t n = cache->empty() ? 10 : cache->size();
    while (n <= size_t(i)) n *= 2;
    cache->resize(n, 0);
  }
  // A cached number is reused only when the target's text defines nothing, because that text is
  // dropped here. If a structure was first referred to by number and is now defined under a
  // pointer, a new pointer number is taken so that the definition is still written.
  if ((*cache)[size_t(i)] != 0 && !def) {
    stab_pop_type(s, &t);
    return stab_push_type_number(s, (*cache)[size_t(i)], size);
  }
  long n = s.type_index++;
  stab_pop_type(s, &t);
  (*cache)[size_t(i)] = n;
  return stab_push_text(s, format("%ld=%c%s", n, c, t.c_str()), n, true, size);
}

// Gives the number for a structure id, taking a new one on first sight, so a reference may come
// before the definition and both agree. DEBUG_KIND_ILLEGAL marks the call from the definition,
// which stores the size; other kinds read it back, and get 0 while the definition has not been
// seen.
long stab_struct_type_number(Stab_writer_state& s, const char* tag, unsigned id, Type_kind kind, unsigned* size) {
  if (s.struct_types.size() <= id) {
    size_t n = s.struct_types.empty() ? 10 : s.struct_types.size();
    while (n <= id) n *= 2;
    s.struct_types.resize(n);
  }
  Struct_number& e = s.struct_types[id];
  if (e.number == 0) {
    e.number = s.type_index++;
    e.tag = tag;
    e.kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL) e.size = *size;
  else *size = e.size;
  return e.number;
}

const char* visibility_text(Visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PROTECTED: return "/1";
    case DEBUG_VISIBILITY_PRIVATE: return "/0";
    default: return "";  // public, and the model's "ignore", which stabs cannot say
  }
}
// The one-character form, for places where the digit has a fixed position and public cannot be
// left out as visibility_text does.
char visibility_char(Visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PROTECTED: return '1';
    case DEBUG_VISIBILITY_PRIVATE: return '0';
    default: return '2';
  }
}

// The structure being built, if it is on top of the stack. The pointer goes into the stack's
// vector, so it must not be used after the next push.
Stab_type_entry* open_struct(Stab_writer_state& s) {
  return s.stack.empty() || !s.stack.back().is_struct ? nullptr : &s.stack.back();
}

// The top type taken off for the structure or class below it, which the
// definitions it holds pass to; none when no structure is open there.
Stab_type_entry* pop_into_struct(Stab_writer_state& s, std::string* text) {
  bool def = false;
  if (!stab_pop_type(s, text, &def)) return nullptr;
  Stab_type_entry* st = open_struct(s);
  if (st) st->definition |= def;
  return st;
}

// The file name pointer is kept, not copied, for sw_lineno to compare with. It has to stay valid
// through the walk.
bool sw_start_source(void* h, const char* file) {
  Stab_writer_state& s = S(h);
  s.lineno_filename = file;
  return stab_emit_symbol(s, N_SOL, 0, 0, file);
}
// An unknown type is written like void, as a type defined as itself, "n=n". Its number is not
// remembered, so until void has been seen each call takes a new one.
bool sw_unknown_type(void* h) {
  Stab_writer_state& s = S(h);
  if (s.void_type) return stab_push_type_number(s, s.void_type, 0);
  long n = s.type_index++;
  return stab_push_text(s, format("%ld=%ld", n, n), n, false, 0);
}
bool sw_void_type(void* h) {
  Stab_writer_state& s = S(h);
  if (s.void_type) return stab_push_type_number(s, s.void_type, 0);
  long n = s.type_index++;
  s.void_type = n;
  return stab_push_text(s, format("%ld=%ld", n, n), n, true, 0);
}
// Integers are ranges over themselves. A signed 1-byte type numbered 5 gives high = (1 << 7) - 1 =
// 127 and the text "5=r5;-128;127;"; an unsigned 2-byte one ends in "0;65535;". Sizes 5 to 7 and
// anything above 8 are refused.
bool sw_int_type(void* h, unsigned size, bool is_unsigned) {
  Stab_writer_state& s = S(h);
  if (size == 0 || size > 8 || (size > 4 && size != 8)) {
    report_problem(_("stab_int_type: bad size %u"), size);
    return false;
  }
  long& cached = s.int_types[is_unsigned ? 0 : 1][size - 1];
  if (cached) return stab_push_type_number(s, cached, size);
  long n = s.type_index++;
  cached = n;
  std::string t = format("%ld=r%ld;", n, n);
  if (!is_unsigned) {
    // The 8-byte bounds are octal literals, here -2^63 as its bit pattern and 2^63 - 1. The shift
    // used for smaller sizes would overflow int64_t.
    if (size == 8) {
      t += "01000000000000000000000;0777777777777777777777;";
    } else {
      int64_t high = (int64_t(1) << (size * 8 - 1)) - 1;
      t += format("%" PRId64 ";%" PRId64 ";", -high - 1, high);
    }
  } else {
    t += "0;";
    if (size < 4) t += format("%" PRId64 ";", (int64_t(1) << (size * 8)) - 1);
    else if (size == 4) t += "-1;";
    else t += "01777777777777777777777;";
  }
  return stab_push_text(s, t, n, true, size);
}
// A float is a range over the 4-byte int with its byte size as low bound and 0 as high bound:
// "2=r1;8;0;" for a double when int is type 1. If int is not defined yet, its whole definition
// lands inside this text, which is why it is pushed and popped and not just named.
bool sw_float_type(void* h, unsigned size) {
  Stab_writer_state& s = S(h);
  if (size >= 1 && size <= 16 && s.float_types[size - 1]) return stab_push_type_number(s, s.float_types[size - 1], size);
  if (!sw_int_type(h, 4, false)) return false;
  std::string t;
  stab_pop_type(s, &t);
  long n = s.type_index++;
  if (size >= 1 && size <= 16) s.float_types[size - 1] = n;
  return stab_push_text(s, format("%ld=r%s;%u;0;", n, t.c_str(), size), n, true, size);
}
// A range over itself, not over int, sets a complex type apart from a float. The text has the size
// as given; the stack entry counts twice that.
bool sw_complex_type(void* h, unsigned size) {
  Stab_writer_state& s = S(h);
  long n = s.type_index++;
  return stab_push_text(s, format("%ld=r%ld;%u;0;", n, n, size), n, true, size * 2);
}
// Uses the negative numbers that stabs predefines, so no definition is written. Being below zero,
// they also keep stab_modify_type away from its caches.
bool sw_bool_type(void* h, unsigned size) {
  long n = size == 1 ? -21 : size == 2 ? -22 : size == 8 ? -33 : -16;
  return stab_push_type_number(S(h), n, size);
}
// Without names this is a reference to an enumeration elsewhere, "xe" and the tag. A tagged
// definition goes out at once as its own entry, for example "color:T5=ered:0,green:1,;", and only
// the number 5 is pushed. An untagged one stays on the stack as unnumbered text. The names and
// values must have equal length, as one index serves both.
bool sw_enum_type(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values) {
  Stab_writer_state& s = S(h);
  if (!names) {
    if (!tag) return false;
    return stab_push_text(s, format("xe%s:", tag), 0, false, 4);
  }
  std::string pairs;
  for (size_t i = 0; i < names->size(); ++i) pairs += format("%s:%" PRId64 ",", (*names)[i], (*values)[i]);
  pairs += ";";
  if (!tag) return stab_push_text(s, "e" + pairs, 0, false, 4);
  long n = s.type_index++;
  s.enum_tags[tag] = n;
  if (!emit(s, N_LSYM, 0, 0, format("%s:T%ld=e", tag, n) + pairs)) return false;
  return stab_push_type_number(s, n, 4);
}
bool sw_pointer_type(void* h) { return stab_modify_type(S(h), '*', 4, &S(h).pointer_types); }
// A stabs function type holds only its return type, so the arguments above it on the stack are
// dropped. One that carries a definition is first written as a nameless ":t" entry, since other
// types may use its number.
bool sw_function_type(void* h, int argc, bool) {
  Stab_writer_state& s = S(h);
  for (int i = 0; i < argc; ++i) {
    if (s.stack.empty()) return false;
    bool def = s.stack.back().definition;
    std::string t;
    stab_pop_type(s, &t);
    if (def && !emit(s, N_LSYM, 0, 0, ":t" + t)) return false;
  }
  return stab_modify_type(s, 'f', 0, &s.function_types);
}
bool sw_reference_type(void* h) { return stab_modify_type(S(h), '&', 4, &S(h).reference_types); }
bool sw_range_type(void* h, int64_t low, int64_t high) {
  Stab_writer_state& s = S(h);
  std::string t;
  bool def = false;
  unsigned size = 0;
  if (!stab_pop_type(s, &t, &def, &size)) return false;
  return stab_push_text(s, format("r%s;%" PRId64 ";%" PRId64 ";", t.c_str(), low, high), 0, def, size);
}
// A string array or a bit string is a type of its own, numbered with the
// "@S;" mark in front.
std::string string_prefix(Stab_writer_state& s, bool flagged, long* number, bool* definition) {
  if (!flagged) return "";
  *number = s.type_index++;
  *definition = true;
  return format("%ld=@S;", *number);
}
// The index type is on top with the element type below it. Ten 1-byte elements of type 2 indexed
// by type 1 give "ar1;0;9;2" and a size of (9 - 0 + 1) * 1 = 10. An empty range, high below low,
// has size 0.
bool sw_array_type(void* h, int64_t low, int64_t high, bool string) {
  Stab_writer_state& s = S(h);
  std::string index, element;
  bool def = false;
  unsigned element_size = 0;
  if (!stab_pop_type(s, &index, &def) || !stab_pop_type(s, &element, &def, &element_size)) return false;
  long number = 0;
  std::string t = string_prefix(s, string, &number, &def);
  t += format("ar%s;%" PRId64 ";%" PRId64 ";%s", index.c_str(), low, high, element.c_str());
  unsigned size = low <= high ? unsigned(uint64_t(high - low + 1) * element_size) : 0;
  return stab_push_text(s, t, number, def, size);
}
bool sw_set_type(void* h, bool bitstring) {
  Stab_writer_state& s = S(h);
  std::string element;
  bool def = false;
  if (!stab_pop_type(s, &element, &def)) return false;
  long number = 0;
  std::string t = string_prefix(s, bitstring, &number, &def);
  return stab_push_text(s, t + "S" + element, number, def, 0);
}
bool sw_offset_type(void* h) {
  Stab_writer_state& s = S(h);
  std::string target, base;
  bool def = false;
  if (!stab_pop_type(s, &target, &def) || !stab_pop_type(s, &base, &def)) return false;
  return stab_push_text(s, "@" + base + "," + target, 0, def, 0);
}
// Takes off the domain, then the arguments from last to first, then the return type. Domain 7,
// return type 1 and one argument of type 3 give "#7,1,3,2;" when void is type 2.
bool sw_method_type(void* h, bool domain, int argc, bool varargs) {
  Stab_writer_state& s = S(h);
  if (!domain && !sw_unknown_type(h)) return false;
  bool def = false;
  std::string d;
  if (!stab_pop_type(s, &d, &def)) return false;
  std::vector<std::string> args;
  // A negative argc, or no arguments with varargs, leaves the list out altogether.
  if (argc > 0 || (argc == 0 && !varargs)) {
    args.resize(size_t(argc));
    for (int i = argc - 1; i >= 0; --i)
      if (!stab_pop_type(s, &args[size_t(i)], &def)) return false;
    // A fixed argument list is closed by a void-like type; a list without that ending is a varargs
    // one.
    if (!varargs) {
      if (!sw_unknown_type(h)) return false;
      args.emplace_back();
      stab_pop_type(s, &args.back(), &def);
    }
  }
  std::string r;
  if (!stab_pop_type(s, &r, &def)) return false;
  std::string t = "#" + d + "," + r;
  for (const std::string& a : args) t += "," + a;
  t += ";";
  return stab_push_text(s, t, 0, def, 0);
}
// No cache is passed, so the result has no number and the qualifier is written out at each use.
// The size of the type below carries over.
bool sw_const_type(void* h) {
  Stab_writer_state& s = S(h);
  return !s.stack.empty() && stab_modify_type(s, 'k', s.stack.back().size, nullptr);
}
bool sw_volatile_type(void* h) {
  Stab_writer_state& s = S(h);
  return !s.stack.empty() && stab_modify_type(s, 'B', s.stack.back().size, nullptr);
}
// Pushes the opening text, such as "5=s8" for an 8-byte structure numbered 5, and leaves it on top
// for the member callbacks to add to. With id 0 there is no number, and nothing can refer to the
// type later.
bool sw_start_struct_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size) {
  Stab_writer_state& s = S(h);
  std::string t;
  long number = 0;
  bool def = false;
  if (id != 0) {
    number = stab_struct_type_number(s, tag, id, DEBUG_KIND_ILLEGAL, &size);
    t = format("%ld=", number);
    def = true;
  }
  t += format("%c%u", is_struct ? 's' : 'u', size);
  stab_push_text(s, t, number, def, size);
  s.stack.back().is_struct = true;
  return true;
}
// Takes the field's type off and adds to the structure beneath it. A public field x of type 1 at
// bit 0 becomes "x:1,0,32;", a private one "x:/01,0,32;".
bool sw_struct_field(void* h, const char* name, uint64_t bitpos, uint64_t bitsize, Visibility visibility) {
  Stab_writer_state& s = S(h);
  std::string t;
  bool def = false;
  unsigned size = 0;
  if (!stab_pop_type(s, &t, &def, &size)) return false;
  Stab_type_entry* st = open_struct(s);
  if (!st) return false;
  // A bit size of 0 means a whole field, sized from its type: 4 bytes give 32 bits. If that size
  // is unknown too, a warning is given and 0 is written.
  if (bitsize == 0) {
    bitsize = uint64_t(size) * 8;
    if (bitsize == 0)
      report_problem(_("%s: warning: unknown size for field `%s' in struct"), ozmo_get_filename(s.output),
                     name ? name : "");
  }
  st->fields += format("%s:%s%s,%" PRIu64 ",%" PRIu64 ";", name ? name : "", visibility_text(visibility), t.c_str(),
                       bitpos, bitsize);
  st->definition |= def;
  return true;
}
// Leaves the finished type on the stack, for example "5=s8x:1,0,32;y:1,32,32;;". Clearing
// is_struct makes later member callbacks refuse it.
bool sw_end_struct_type(void* h) {
  Stab_writer_state& s = S(h);
  Stab_type_entry* st = open_struct(s);
  if (!st) return false;
  st->text += st->fields + ";";
  st->is_struct = false;
  st->fields.clear();
  return true;
}
bool sw_start_class_type(void* h, const char* tag, unsigned id, bool is_struct, unsigned size, bool vptr, bool ownvptr) {
  Stab_writer_state& s = S(h);
  std::string holder;
  bool def = false;
  // The type holding the vtable pointer lies on top, so it has to come off before the class is
  // pushed.
  if (vptr && !ownvptr && !stab_pop_type(s, &holder, &def)) return false;
  if (!sw_start_struct_type(h, tag, id, is_struct, size)) return false;
  Stab_type_entry& st = s.stack.back();
  st.definition |= def;
  if (vptr && !ownvptr) {
    st.vtable = "~%" + holder;
  } else if (vptr) {
    // A class with its own vtable pointer names itself here, "~%5", which needs a number; an
    // untagged class with id 0 fails.
    if (st.number <= 0) return false;
    st.vtable = format("~%%%ld", st.number);
  }
  return true;
}
bool sw_class_static_member(void* h, const char* name, const char* physname, Visibility visibility) {
  std::string t;
  Stab_type_entry* st = pop_into_struct(S(h), &t);
  if (!st) return false;
  // A second colon and the physical name stand where an ordinary field has its bit position and
  // size.
  st->fields += format("%s:%s%s:%s;", nm(name), visibility_text(visibility), t.c_str(), nm(physname));
  return true;
}
// Kept in a list, not in the text, because the count has to be written before the first base. A
// public, non-virtual base of type 3 at bit 0 is "020,3;".
bool sw_class_baseclass(void* h, uint64_t bitpos, bool is_virtual, Visibility visibility) {
  std::string t;
  Stab_type_entry* st = pop_into_struct(S(h), &t);
  if (!st) return false;
  st->baseclasses.push_back(format("%c%c%" PRId64 ",%s;", is_virtual ? '1' : '0', visibility_char(visibility),
                                   int64_t(bitpos), t.c_str()));
  return true;
}
// Opens a method group, "name::". The variants follow, and sw_class_end_method closes the group
// with ";".
bool sw_class_start_method(void* h, const char* name) {
  Stab_type_entry* st = open_struct(S(h));
  if (!st) return false;
  st->methods += format("%s::", nm(name));
  st->has_methods = true;
  return true;
}
// Adds one overload to the open group: type, physical name, visibility digit, qualifier letter and
// kind. A plain public method of type 8 is "8:foo;2A.". With a context the method is virtual: '*'
// replaces '.', and the vtable offset and context type follow, as in "8:foo;2A*1;5;". The method
// type is on top of the stack, the context below it.
bool stab_class_method_var(Stab_writer_state& s, const char* physname, Visibility visibility, bool is_static,
                           bool is_const, bool is_volatile, uint64_t voffset, bool context) {
  std::string t, x;
  bool def = false;
  if (!stab_pop_type(s, &t, &def)) return false;
  if (context && !stab_pop_type(s, &x, &def)) return false;
  Stab_type_entry* st = open_struct(s);
  if (!st || !st->has_methods) return false;
  st->definition |= def;
  char qualifier = is_const ? (is_volatile ? 'D' : 'B') : (is_volatile ? 'C' : 'A');
  char kind = is_static ? '?' : context ? '*' : '.';
  st->methods += format("%s:%s;%c%c%c", t.c_str(), nm(physname), visibility_char(visibility), qualifier, kind);
  if (context) st->methods += format("%" PRId64 ";%s;", int64_t(voffset), x.c_str());
  return true;
}
bool sw_class_method_variant(void* h, const char* physname, Visibility visibility, bool is_const, bool is_volatile,
                             uint64_t voffset, bool context) {
  return stab_class_method_var(S(h), physname, visibility, false, is_const, is_volatile, voffset, context);
}
bool sw_class_static_method_variant(void* h, const char* physname, Visibility visibility, bool is_const,
                                    bool is_volatile) {
  return stab_class_method_var(S(h), physname, visibility, true, is_const, is_volatile, 0, false);
}
bool sw_class_end_method(void* h) {
  Stab_type_entry* st = open_struct(S(h));
  if (!st) return false;
  st->methods += ";";
  return true;
}
bool sw_end_class_type(void* h) {
  Stab_writer_state& s = S(h);
  Stab_type_entry* st = open_struct(s);
  if (!st) return false;
  if (!st->baseclasses.empty()) {
    st->text += format("!%u,", unsigned(st->baseclasses.size()));
    for (const std::string& b : st->baseclasses) st->text += b;
  }
  // The order is fixed by the format: base classes, fields, methods, the closing ";", then the
  // vtable part.
  st->text += st->fields + st->methods + ";" + st->vtable;
  st->is_struct = false;
  return true;
}
bool sw_typedef_type(void* h, const char* name) {
  Stab_writer_state& s = S(h);
  auto it = name ? s.typedefs.find(name) : s.typedefs.end();
  // The typedef must have been through sw_define_typedef before it is used. An unknown name stops
  // the walk.
  if (it == s.typedefs.end() || it->second.first <= 0) return false;
  return stab_push_type_number(s, it->second.first, it->second.second);
}
bool sw_tag_type(void* h, const char* tag, unsigned id, Type_kind kind) {
  Stab_writer_state& s = S(h);
  // Enumerations are looked up by tag first. Structures, and enumerations not defined yet, get
  // their number through the id.
  if (kind == DEBUG_KIND_ENUM && tag) {
    auto it = s.enum_tags.find(tag);
    if (it != s.enum_tags.end()) return stab_push_type_number(s, it->second, 4);
  }
  unsigned size = 0;
  long n = stab_struct_type_number(s, tag, id, kind, &size);
  return stab_push_type_number(s, n, size);
}
// A numbered type shares its number with the typedef: "myint:t1", or with the definition in the
// text if that is still unwritten. An unnumbered one gets a number now, so "-16" becomes
// "flag:t9=-16". The stored number is therefore positive, as sw_typedef_type requires.
bool sw_define_typedef(void* h, const char* name) {
  Stab_writer_state& s = S(h);
  if (s.stack.empty()) return false;
  long i = s.stack.back().number;
  unsigned size = s.stack.back().size;
  std::string t;
  stab_pop_type(s, &t);
  std::string string;
  if (i <= 0) {
    i = s.type_index++;
    string = format("%s:t%ld=%s", nm(name), i, t.c_str());
  } else {
    string = format("%s:t%s", nm(name), t.c_str());
  }
  if (!emit(s, N_LSYM, 0, 0, string)) return false;
  s.typedefs[nm(name)] = {i, size};
  return true;
}
bool sw_define_tag(void* h, const char* tag) {
  Stab_writer_state& s = S(h);
  std::string t;
  if (!stab_pop_type(s, &t)) return false;
  return emit(s, N_LSYM, 0, 0, format("%s:T%s", nm(tag), t.c_str()));
}
bool sw_int_constant(void* h, const char* name, uint64_t value) {
  return emit(S(h), N_LSYM, 0, 0, format("%s:c=i%" PRId64, nm(name), int64_t(value)));
}
bool sw_float_constant(void* h, const char* name, double value) {
  return emit(S(h), N_LSYM, 0, 0, format("%s:c=r%g", nm(name), value));
}
bool sw_typed_constant(void* h, const char* name, uint64_t value) {
  Stab_writer_state& s = S(h);
  std::string t;
  if (!stab_pop_type(s, &t)) return false;
  return emit(s, N_LSYM, 0, 0, format("%s:c=e%s,%" PRId64, nm(name), t.c_str(), int64_t(value)));
}
bool sw_variable(void* h, const char* name, Var_kind kind, uint64_t value) {
  Stab_writer_state& s = S(h);
  std::string t;
  if (!stab_pop_type(s, &t)) return false;
  unsigned type;
  const char* letter;
  switch (kind) {
    case DEBUG_GLOBAL: type = N_GSYM, letter = "G"; break;
    case DEBUG_STATIC: type = N_STSYM, letter = "S"; break;
    case DEBUG_LOCAL_STATIC: type = N_STSYM, letter = "V"; break;
    case DEBUG_LOCAL:
      type = N_LSYM, letter = "";
      // A local has no letter before its type, so the type must start with a digit or its first
      // character would be read as the letter. "*-16" is therefore written as "9=*-16".
      if (t.empty() || !(t[0] >= '0' && t[0] <= '9')) t = format("%ld=%s", s.type_index++, t.c_str());
      break;
    case DEBUG_REGISTER: type = N_RSYM, letter = "r"; break;
    default: return false;
  }
  return emit(s, type, 0, value, format("%s:%s%s", nm(name), letter, t.c_str()));
}
bool sw_start_function(void* h, const char* name, bool global) {
  Stab_writer_state& s = S(h);
  // Functions do not nest, and the previous N_FUN must have had its address filled in by a block.
  if (s.nesting != 0 || s.fun_offset != -1) return false;
  std::string t;
  if (!stab_pop_type(s, &t)) return false;
  // Taken before the entry is added, so it is the offset of the N_FUN itself. Its value is written
  // as 0 until the outermost block gives the address.
  s.fun_offset = long(s.entries.size());
  return emit(s, N_FUN, 0, 0, format("%s:%c%s", nm(name), global ? 'F' : 'f', t.c_str()));
}
bool sw_function_parameter(void* h, const char* name, Parm_kind kind, uint64_t value) {
  Stab_writer_state& s = S(h);
  std::string t;
  if (!stab_pop_type(s, &t)) return false;
  unsigned type;
  char letter;
  switch (kind) {
    case DEBUG_PARM_STACK: type = N_PSYM, letter = 'p'; break;
    case DEBUG_PARM_REG: type = N_RSYM, letter = 'P'; break;
    case DEBUG_PARM_REFERENCE: type = N_PSYM, letter = 'v'; break;
    case DEBUG_PARM_REF_REG: type = N_RSYM, letter = 'a'; break;
    default: return false;
  }
  return emit(s, type, 0, value, format("%s:%c%s", name ? name : "", letter, t.c_str()));
}
// Writes the value field, 8 bytes into the entry, and resets the caller's offset, so that later
// blocks leave the entry alone.
void fill_value(Stab_writer_state& s, long& offset, uint64_t value) {
  if (offset == -1) return;
  ozmo_put_32(s.output, value, s.entries.data() + offset + 8);
  offset = -1;
}
// The outermost block is the function body: it sets fun_address, the base of the later offsets,
// and writes no bracket. For an inner block the N_LBRAC is held back until the next block starts
// or ends, so that the block's variables come before it. A block at 0x1040 in a function at 0x1000
// is written as 0x40.
bool sw_start_block(void* h, uint64_t address) {
  Stab_writer_state& s = S(h);
  fill_value(s, s.so_offset, address);
  fill_value(s, s.fun_offset, address);
  ++s.nesting;
  if (s.nesting == 1) {
    s.fun_address = address;
    return true;
  }
  if (s.pending_lbrac != -1 && !stab_emit_symbol(s, N_LBRAC, 0, uint64_t(s.pending_lbrac), nullptr)) return false;
  s.pending_lbrac = long(address - s.fun_address);
  return true;
}
bool sw_end_block(void* h, uint64_t address) {
  Stab_writer_state& s = S(h);
  if (address > s.last_text_address) s.last_text_address = address;
  // Must precede the N_RBRAC, or a block with no inner blocks would be closed before it was
  // opened.
  if (s.pending_lbrac != -1) {
    if (!stab_emit_symbol(s, N_LBRAC, 0, uint64_t(s.pending_lbrac), nullptr)) return false;
    s.pending_lbrac = -1;
  }
  if (s.nesting == 0) return false;
  // Back at 0 the function body has ended, which, like its start, has no bracket.
  --s.nesting;
  if (s.nesting > 0) return stab_emit_symbol(s, N_RBRAC, 0, address - s.fun_address, nullptr);
  return true;
}
bool sw_end_function(void*) { return true; }
// An N_SOL goes out only when the file differs from the last one named, and carries the full
// address; the N_SLINE is relative to the function start. The desc field has two bytes, so just
// the low 16 bits of the line are kept.
bool sw_lineno(void* h, const char* file, unsigned long line, uint64_t address) {
  Stab_writer_state& s = S(h);
  if (!s.lineno_filename) return false;
  if (address > s.last_text_address) s.last_text_address = address;
  if (filename_cmp(file, s.lineno_filename) != 0) {
    if (!stab_emit_symbol(s, N_SOL, 0, address, file)) return false;
    s.lineno_filename = file;
  }
  return stab_emit_symbol(s, N_SLINE, unsigned(line & 0xffff), address - s.fun_address, nullptr);
}

// Filled by position, so the order has to match the members of debug_writer_callbacks. The first
// two slots share sw_start_source.
const debug_writer_callbacks stab_fns = {
    sw_start_source, sw_start_source, sw_unknown_type, sw_void_type, sw_int_type, sw_float_type,
    sw_complex_type, sw_bool_type, sw_enum_type, sw_pointer_type, sw_function_type, sw_reference_type,
    sw_range_type, sw_array_type, sw_set_type, sw_offset_type, sw_method_type, sw_const_type, sw_volatile_type,
    sw_start_struct_type, sw_struct_field, sw_end_struct_type, sw_start_class_type, sw_class_static_member,
    sw_class_baseclass, sw_class_start_method, sw_class_method_variant, sw_class_static_method_variant,
    sw_class_end_method, sw_end_class_type, sw_typedef_type, sw_tag_type, sw_define_typedef, sw_define_tag,
    sw_int_constant, sw_float_constant, sw_typed_constant, sw_variable, sw_start_function,
    sw_function_parameter, sw_start_block, sw_end_block, sw_end_function, sw_lineno,
};

}  // namespace

// Fills the two sections for a model. The results are assigned only after the walk has succeeded,
// so on failure the caller's vectors are unchanged.
bool write_stabs_in_sections_debugging_info(ozmo* output, debug::Model* model, std::vector<unsigned char>* entries,
                                            std::vector<unsigned char>* strings) {
  Stab_writer_state s;
  s.output = output;
  s.entries.reserve(500);
  // A header entry that keeps its place at offset 0. Its value, the size of the string section, is
  // known only after the last string is in.
  stab_emit_symbol(s, 0, 0, 0, nullptr);
  s.so_offset = long(s.entries.size());
  stab_emit_symbol(s, N_SO, 0, 0, ozmo_get_filename(output));
  if (!debug_emit_all(model, &stab_fns, &s)) return false;
  if (s.pending_lbrac != -1) return false;
  // A nameless N_SO marks the end of the code, at the highest address seen by sw_end_block and
  // sw_lineno.
  stab_emit_symbol(s, N_SO, 0, s.last_text_address, nullptr);
  ozmo_put_32(output, s.strings_size, s.entries.data() + 8);
  *entries = std::move(s.entries);
  strings->assign(s.strings_size, 0);
  size_t at = 1;
  // The strings are laid out in order of first use, the order in which stab_emit_symbol handed out
  // the offsets, so each lands where its entries point. The copy includes the closing zero byte.
  for (const std::string* str : s.strings) {
    memcpy(strings->data() + at, str->c_str(), str->size() + 1);
    at += str->size() + 1;
  }
  return true;
}
