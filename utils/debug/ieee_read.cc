// The IEEE-695 debugging reader: BB, BE, NN, TY and ATN records (with the
// ASN items inside them) of a ".debug" section, read front to back into
// the model, and the C++ extension records carried in ATN62 records.
//
// Type indices of 256 and up name the reader's type table, lower ones the
// builtin codes; name indices of 32 and up name the variable table.  A type
// used before its TY record is an indirect type over a slot the record
// fills later; pointer types that C++ records may turn into references, and
// structures that a class record may replace, are kept behind slots too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieee.h"
#include "utils-common/common.h"

namespace debug {

namespace {

// Codes 0 to 24 come from the table in builtin_type, and codes from 32 up are pointers to the type
// 32 lower, so 51 is a pointer to 19, char. The number also sizes the cache of types already made,
// so it must cover the highest code that can be cached.
constexpr unsigned BUILTIN_TYPE_COUNT = 60;
// Limit on blocks open at one time. With 16 open, read_bb refuses a further BB instead of writing
// past the fixed array.
constexpr unsigned MAX_BLOCKS = 16;

// What read_be needs in order to close a block. A BE record does not say what it ends, so the kind
// and its details are kept here from the matching BB.
struct Block_entry {
  unsigned kind;
  // Set for kind 5. When an inner source ends, read_be searches down the stack for the nearest
  // kind 5 entry and makes this name current again.
  const char* filename;
  // Position of the function's type in the type table (type index less 256), or -1. A 'B' record
  // uses it to reach the parameter slots, and is refused when the innermost block has -1.
  long fnindx;
  // Set for a block the model was not told about: its BE must still be read, but must not end a
  // function in the model.
  bool skip;
};

// How a variable was last declared, noted by TY and ATN records and compared by 'R' records, which
// look for a global, static or local name. VAR_FUNCTION satisfies both the global and the static
// search.
enum Var_kind_code { VAR_UNKNOWN = 0, VAR_EXTERNAL, VAR_GLOBAL, VAR_STATIC, VAR_LOCAL, VAR_FUNCTION };

struct Var_entry {
  const unsigned char* name = nullptr;  // none: no NN record named it
  // The name bytes lie in the section without a terminator, so the length must travel with them.
  // Zero together with a name that is set means a variable that is defined but unnamed.
  size_t length = 0;
  Type* type = nullptr;
  // Slot holding the variable's pointer type or, for a function, its pointer return type. It stays
  // none when neither is a pointer, and an 'R' record passes over such variables.
  Type** pslot = nullptr;
  int kind = VAR_UNKNOWN;
};

struct Type_entry {
  Type* type = nullptr;
  Type** pslot = nullptr;
  // One place per parameter of an 'x' function type, none where the parameter is no pointer. The
  // vector stays empty when there is no pointer parameter at all.
  std::vector<Type**> arg_slots;
  // Width given by a 'g' type, otherwise 0. read_members uses it to decide whether a member's
  // offset counts bits or bytes.
  unsigned bitsize = 0;
};

// A structure or union that a 'T' record may turn into a class. The type is the tag over an
// indirect type over the slot, so storing a new type in the slot changes what earlier users of the
// tag see.
struct Tag_entry {
  std::string name;
  Type* type;
  Type** slot;
  std::vector<Type**> field_slots;
};

struct Reader {
  Model* m;
  ozmo* object;
  const char* file_name;
  const unsigned char *start, *end;
  Block_entry blocks[MAX_BLOCKS];
  unsigned depth = 0;
  // Set once a unit has been named. Source and module blocks (kinds 5 and 10) name the unit
  // themselves when no kind 1 or 2 block came first.
  bool saw_filename = false;
  std::vector<Var_entry> vars;
  // Copies of the variable and type tables as they stood at the end of a kind 2 block. The types
  // are put back at the start of each unit; the variables serve as a second table for 'R' records.
  std::vector<Var_entry> global_vars;
  bool have_global_vars = false;
  std::vector<Type_entry> types;
  std::vector<Type_entry> global_types;
  bool have_global_types = false;
  Type* builtins[BUILTIN_TYPE_COUNT] = {};
  std::vector<Tag_entry*> tags;  // newest first
  // Owns the entries. The list above holds plain pointers, which stay valid while both vectors
  // grow because each entry is allocated by itself.
  std::vector<std::unique_ptr<Tag_entry>> tag_store;
};

using Cursor = const unsigned char*;

// Prints the offset and the byte found there when the position lies inside the data. A position at
// the very end, or none, gives the message alone, since there is no byte to read.
void report(Reader& r, Cursor at, const char* message) {
  if (at && at < r.end)
    fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", r.file_name, (unsigned long)(at - r.start), _(message), unsigned(*at));
  else
    fprintf(stderr, "%s: %s\n", r.file_name, _(message));
}

bool eof(Reader& r) {
  report(r, nullptr, "unexpected end of debugging information");
  return false;
}

const char* copy_name(Reader& r, const unsigned char* p, size_t n) {
  return debug_save_string(r.m, reinterpret_cast<const char*>(p), n);
}

bool get_byte(Reader& r, Cursor* pp, unsigned* out) {
  if (*pp >= r.end) return eof(r);
  *out = *(*pp)++;
  return true;
}

// A number; with present given, an absent one leaves the cursor and clears it.
bool get_number(Reader& r, Cursor* pp, uint32_t* out, bool* present = nullptr) {
  // Works on a copy of the cursor, so the caller's cursor moves only on success. That is what lets
  // an absent optional number be tried next as a name, an operator or a new record.
  Cursor p = *pp;
  if (p >= r.end) {
    if (present) {
      *present = false;
      return true;
    }
    return eof(r);
  }
  unsigned b = *p;
  // A byte below 0x80 is the number itself. 0x80 to 0x88 give a count of bytes that follow,
  // highest first: 82 01 00 is 256, and a lone 80 is 0. With more than four bytes the low 32 bits
  // remain.
  if (b < 0x80) {
    *out = b;
    *pp = p + 1;
  } else if (b <= 0x88) {
    size_t n = b - 0x80;
    // A number that starts but runs past the end is an error even when the number is optional;
    // absence covers just the end of data or a byte that cannot start a number.
    if (size_t(r.end - p - 1) < n) return eof(r);
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[1 + i];
    *out = v;
    *pp = p + 1 + n;
  } else {
    if (present) {
      *present = false;
      return true;
    }
    report(r, p, "invalid number");
    return false;
  }
  if (present) *present = true;
  return true;
}

// Gives a pointer into the section and a length, not a copy. The length is a byte below 0x80, or
// one byte after 0xde, or two bytes, high first, after 0xdf: df 01 02 announces 258 characters. An
// absent optional name leaves the cursor where it was.
bool get_name(Reader& r, Cursor* pp, const unsigned char** name, size_t* length, bool* present = nullptr) {
  Cursor p = *pp;
  if (p >= r.end) {
    if (present) {
      *present = false;
      return true;
    }
    return eof(r);
  }
  unsigned b = *p++;
  size_t n;
  if (b < 0x80) {
    n = b;
  } else if (b == 0xde) {
    if (p >= r.end) return eof(r);
    n = *p++;
  } else if (b == 0xdf) {
    if (r.end - p < 2) return eof(r);
    n = (size_t(p[0]) << 8) | p[1];
    p += 2;
  } else {
    if (present) {
      *present = false;
      return true;
    }
    report(r, *pp, "invalid string length");
    return false;
  }
  if (size_t(r.end - p) < n) return eof(r);
  *name = p;
  *length = n;
  *pp = p + n;
  if (present) *present = true;
  return true;
}

struct Section_lookup {
  unsigned index;
  ozmo_vma vma;
  bool found;
};

// Evaluates a postfix expression on a small stack: numbers are pushed, 0xa5 adds, 0xa6 subtracts
// and 0xd2 pushes the address of a section. For example 82 01 00 10 a5 90 gives 256 + 16 = 272.
// Arithmetic is modulo 2 to the 32nd.
bool get_expression(Reader& r, Cursor* pp, uint32_t* out) {
  Cursor start = *pp;
  uint32_t stack[10];
  unsigned n = 0;
  for (;;) {
    Cursor at = *pp;
    uint32_t v;
    bool present;
    if (!get_number(r, pp, &v, &present)) return false;
    if (present) {
      if (n == 10) {
        report(r, at, "expression stack overflow");
        return false;
      }
      stack[n++] = v;
      continue;
    }
    // An absent number may also mean the end of the data, so this test must come before the byte
    // is looked at.
    if (*pp >= r.end) return eof(r);
    unsigned b = **pp;
    // A byte of 0xe0 or more starts the next record and is left for the caller; 0x90 is a closing
    // mark and is consumed. Exactly one value must remain, so leftover operands are refused.
    if (b >= 0xe0 || b == 0x90) {
      if (b == 0x90) ++*pp;
      if (n != 1) {
        report(r, start, "expression stack mismatch");
        return false;
      }
      *out = stack[0];
      return true;
    }
    ++*pp;
    if (b == 0xa5 || b == 0xa6) {
      if (n < 2) {
        report(r, at, "expression stack underflow");
        return false;
      }
      uint32_t top = stack[--n];
      // The second value from the top is the left operand, so 9 4 a6 gives 5.
      stack[n - 1] = b == 0xa5 ? stack[n - 1] + top : stack[n - 1] - top;
    } else if (b == 0xd2) {
      uint32_t index;
      if (!get_number(r, pp, &index)) return false;
      Section_lookup look = {index, 0, false};
      // Without an object there are no sections to search, and an expression that names one fails
      // as unknown.
      if (r.object)
        for (ozmo_section* s = r.object->sections; s; s = s->next)
          if (s->index == index) {
            look.vma = s->vma;
            look.found = true;
            break;
          }
      if (!look.found) {
        report(r, at, "unknown section");
        return false;
      }
      if (n == 10) {
        report(r, at, "expression stack overflow");
        return false;
      }
      stack[n++] = uint32_t(look.vma);
    } else {
      report(r, at, "unsupported IEEE expression operator");
    }
  }
}

// Reads an e2 ce item: an index, which is dropped, then an expression, whose value is the result.
// The C++ records carry their numbers this way and their strings in ATN65 items.
bool expect_asn(Reader& r, Cursor* pp, uint32_t* out) {
  if (r.end - *pp < 2 || (*pp)[0] != 0xe2 || (*pp)[1] != 0xce) {
    if (*pp >= r.end) return eof(r);
    report(r, *pp, "missing required ASN");
    return false;
  }
  *pp += 2;
  uint32_t index;
  return get_number(r, pp, &index) && get_expression(r, pp, out);
}

// Reads an f1 ce item made of an index, which is dropped, a zero, the code 65 and a name. The name
// points into the section and may be empty, which several C++ records give a meaning of its own.
bool expect_atn65(Reader& r, Cursor* pp, const unsigned char** name, size_t* length) {
  if (r.end - *pp < 2 || (*pp)[0] != 0xf1 || (*pp)[1] != 0xce) {
    if (*pp >= r.end) return eof(r);
    report(r, *pp, "missing required ATN65");
    return false;
  }
  Cursor start = *pp;
  *pp += 2;
  uint32_t index, zero, code;
  if (!get_number(r, pp, &index) || !get_number(r, pp, &zero) || !get_number(r, pp, &code)) return false;
  if (zero != 0 || code != 65) {
    report(r, start, "bad ATN65 record");
    return false;
  }
  return get_name(r, pp, name, length);
}

// Indices are given out one by one, each with a record of its own: an
// index far beyond what the data could number is refused, so that a
// corrupt one cannot make the tables grow without bound.
bool index_fits(const Reader& r, size_t index) { return index < size_t(r.end - r.start) + 1024; }

template <class Entry>
void grow_table(std::vector<Entry>& table, size_t index) {
  // Doubles from 4 until the index fits, so index 9 in an empty table gives 16 entries. Growing
  // moves the entries: a reference or pointer into the table must not be kept across a call that
  // may grow it.
  if (index < table.size()) return;
  size_t count = table.empty() ? 4 : table.size();
  while (count <= index) count *= 2;
  table.resize(count);
}

// Makes a builtin type on first use and caches it, so that a code gives the same type throughout
// the section. Code 24 and the pointer codes call back here for the types they are built from.
Type* builtin_type(Reader& r, Cursor at, unsigned code) {
  if (code < BUILTIN_TYPE_COUNT && r.builtins[code]) return r.builtins[code];
  struct Builtin {
    const char* name;
    char kind;  // v void, i int, f float
    unsigned size;
    bool is_unsigned;
  };
  static const Builtin table[25] = {
      {nullptr, 'v', 0, false},
      {"void", 'v', 0, false},
      {"signed char", 'i', 1, false},
      {"unsigned char", 'i', 1, true},
      {"signed short int", 'i', 2, false},
      {"unsigned short int", 'i', 2, true},
      {"signed long", 'i', 4, false},
      {"unsigned long", 'i', 4, true},
      {"signed long long", 'i', 8, false},
      {"unsigned long long", 'i', 8, true},
      {"float", 'f', 4, false},
      {"double", 'f', 8, false},
      {"long double", 'f', 12, false},
      {"long long double", 'f', 16, false},
      {"QUOTED STRING", 's', 0, false},
      {"instruction address", 'i', 4, true},
      {"int", 'i', 4, false},
      {"unsigned", 'i', 4, true},
      {"unsigned int", 'i', 4, true},
      {"char", 'i', 1, false},
      {"long", 'i', 4, false},
      {"short", 'i', 2, false},
      {"unsigned short", 'i', 2, true},
      {"short int", 'i', 2, false},
      {"signed short", 'i', 2, false},
  };
  Type* t = nullptr;
  const char* name = nullptr;
  if (code < 25) {
    const Builtin& b = table[code];
    name = b.name;
    switch (b.kind) {
      case 'v': t = debug_make_void_type(r.m); break;
      case 'i': t = debug_make_int_type(r.m, b.size, b.is_unsigned); break;
      case 'f': t = debug_make_float_type(r.m, b.size); break;
      // The one remaining letter is 's', code 24: an array of char (19) indexed by int (16),
      // marked as a string. Bounds 0 and -1 are passed since no length is known.
      default: {
        Type* element = builtin_type(r, at, 19);
        Type* index = builtin_type(r, at, 16);
        if (!element || !index) return nullptr;
        t = debug_make_array_type(r.m, element, index, 0, -1, true);
        break;
      }
    }
  } else if (code == 25) {
    report(r, at, "BCD float type not supported");
    return nullptr;
  } else if (code >= 32 && code < BUILTIN_TYPE_COUNT) {
    Type* target = builtin_type(r, at, code - 32);
    if (!target) return nullptr;
    t = debug_make_pointer_type(r.m, target);
  } else {
    report(r, at, "unknown builtin type");
    return nullptr;
  }
  // Code 0 and the pointer codes have no name and stay bare types.
  if (name) t = debug_name_type(r.m, name, t);
  if (t) r.builtins[code] = t;
  return t;
}

void grow_type_table(Reader& r, size_t index, bool placeholder) {
  grow_table(r.types, index);
  Type_entry& e = r.types[index];
  // An entry with no type yet gets an indirect type over an empty slot, which read_ty fills later.
  // read_ty itself asks for no placeholder, as it is about to supply the real type.
  if (placeholder && !e.type) {
    e.pslot = debug_new_slot(r.m);
    e.type = debug_make_indirect_type(r.m, e.pslot);
  }
}

// Reads a type index and gives its type: 300 is entry 44 of the table, 16 is the builtin int. The
// table may grow here, so references into r.types do not survive the call.
bool get_type_ref(Reader& r, Cursor* pp, Type** out) {
  Cursor at = *pp;
  uint32_t index;
  if (!get_number(r, pp, &index)) return false;
  if (index >= 256) {
    if (!index_fits(r, index - 256)) {
      report(r, at, "illegal type index");
      return false;
    }
    grow_type_table(r, index - 256, true);
    *out = r.types[index - 256].type;
    return true;
  }
  *out = builtin_type(r, at, index);
  return *out != nullptr;
}

// Moves a pointer type into a new slot, giving the indirect type over it.
Type* behind_slot(Reader& r, Type* t, Type*** slot) {
  *slot = debug_new_slot(r.m);
  **slot = t;
  return debug_make_indirect_type(r.m, *slot);
}

bool read_cplus_misc(Reader& r, Cursor* pp, uint32_t count);

// ---------------------------------------------------------------- BB / BE

bool read_bb(Reader& r, Cursor* pp) {
  // Steps over the record byte. The header that follows is the same for each kind: kind, a size
  // that is not used, and a name, of which the model gets a copy.
  ++*pp;
  Cursor kind_at = *pp;
  unsigned kind;
  uint32_t size;
  const unsigned char* name;
  size_t length;
  if (!get_byte(r, pp, &kind) || !get_number(r, pp, &size) || !get_name(r, pp, &name, &length)) return false;
  Block_entry e = {kind, nullptr, -1, false};
  const char* copy = copy_name(r, name, length);
  switch (kind) {
    case 1:
      if (!debug_set_filename(r.m, copy)) return false;
      r.saw_filename = true;
      // A unit numbers its variables and types afresh, so what the previous unit defined must go.
      // The global types are then put back under their own indices, where the unit's records can
      // refer to them.
      r.vars.clear();
      r.types.clear();
      if (r.have_global_types) r.types = r.global_types;
      break;
    case 2:
      if (!debug_set_filename(r.m, "*global*")) return false;
      r.saw_filename = true;
      break;
    case 3: break;
    case 4:
    // Kind 4 is recorded as a global function and kind 6 as one that is not. Kind 6 also serves
    // for nameless inner blocks and for the skipped name tested below.
    case 6: {
      uint32_t unused, type_index, address;
      if (!get_number(r, pp, &unused)) return false;
      Cursor type_at = *pp;
      if (!get_number(r, pp, &type_index) || !get_expression(r, pp, &address)) return false;
      if (kind == 6 && length == 0) {
        if (!debug_start_block(r.m, address)) return false;
        // A nameless kind 6 is an inner block, not a function. It is stacked under a kind of its
        // own so that read_be calls debug_end_block; 134 cannot come from the data, since the
        // switch refuses it.
        e.kind = 134;
        break;
      }
      if (kind == 6 && length == 8 && memcmp(name, "__XRYCPP", 8) == 0) {
        e.skip = true;
        break;
      }
      Type* rtype;
      if (type_index < 256) {
        rtype = builtin_type(r, type_at, type_index);
        if (!rtype) return false;
      } else {
        if (!index_fits(r, type_index - 256)) {
          report(r, type_at, "illegal type index");
          return false;
        }
        grow_type_table(r, type_index - 256, true);
        rtype = r.types[type_index - 256].type;
        // The index normally names a function type, but the model wants the return type, so that
        // is taken out. A type that is not known to be a function is passed on unchanged.
        if (debug_get_type_kind(rtype) == DEBUG_KIND_FUNCTION) rtype = debug_get_real_type(rtype)->target;
        e.fnindx = long(type_index - 256);
      }
      if (!debug_record_function(r.m, copy, rtype, kind == 4, address)) return false;
      break;
    }
    case 5: {
      // Up to six optional numbers are read and dropped; the first absent one ends them.
      for (int i = 0; i < 6; ++i) {
        uint32_t v;
        bool present;
        if (!get_number(r, pp, &v, &present)) return false;
        if (!present) break;
      }
      if (!r.saw_filename) {
        if (!debug_set_filename(r.m, copy)) return false;
        r.saw_filename = true;
      }
      if (!debug_start_source(r.m, copy)) return false;
      e.filename = copy;
      break;
    }
    case 10: {
      const unsigned char* n2;
      size_t l2;
      uint32_t v;
      bool present;
      if (!get_name(r, pp, &n2, &l2) || !get_number(r, pp, &v) || !get_name(r, pp, &n2, &l2, &present)) return false;
      for (int i = 0; i < 6; ++i) {
        if (!get_number(r, pp, &v, &present)) return false;
        if (!present) break;
      }
      if (!r.saw_filename) {
        if (!debug_set_filename(r.m, copy)) return false;
        r.saw_filename = true;
      }
      break;
    }
    // The number after the expression is optional. The expression must be closed by 0x90 for it to
    // be read apart, as otherwise it would be pushed on the expression's stack.
    case 11: {
      uint32_t v;
      bool present;
      if (!get_number(r, pp, &v) || !get_number(r, pp, &v) || !get_expression(r, pp, &v) ||
          !get_number(r, pp, &v, &present))
        return false;
      break;
    }
    default: report(r, kind_at, "unknown BB type"); return false;
  }
  if (r.depth >= MAX_BLOCKS) {
    report(r, nullptr, "stack overflow");
    return false;
  }
  r.blocks[r.depth++] = e;
  return true;
}

bool read_be(Reader& r, Cursor* pp) {
  ++*pp;
  if (r.depth == 0) {
    report(r, *pp, "stack underflow");
    return false;
  }
  // The entry is popped first, so the search for an enclosing source under kind 5 does not find
  // the block that is ending.
  Block_entry e = r.blocks[--r.depth];
  uint32_t address;
  switch (e.kind) {
    case 2:
      // Saved at the end of the block, when its tables are complete. The copied entries share
      // their slots with the originals, so a slot filled later serves both.
      r.global_vars = r.vars;
      r.have_global_vars = true;
      r.global_types = r.types;
      r.have_global_types = true;
      break;
    case 4:
    case 6:
      if (!get_expression(r, pp, &address)) return false;
      // The model gets the record's address plus one. Widening to 64 bits before adding keeps
      // 0xffffffff from wrapping round to 0.
      if (!e.skip && !debug_end_function(r.m, uint64_t(address) + 1)) return false;
      break;
    case 134:
      if (!get_expression(r, pp, &address) || !debug_end_block(r.m, uint64_t(address) + 1)) return false;
      break;
    case 5:
      // Goes back to the source that encloses the one just ended, if there is one. Without this,
      // what follows would be recorded under the inner file.
      for (unsigned i = r.depth; i-- > 0;)
        if (r.blocks[i].kind == 5) {
          if (!debug_start_source(r.m, r.blocks[i].filename)) return false;
          break;
        }
      break;
    case 11:
      if (!get_expression(r, pp, &address)) return false;
      break;
    default: break;
  }
  return true;
}

// ---------------------------------------------------------------- NN / TY

bool read_nn(Reader& r, Cursor* pp) {
  ++*pp;
  Cursor at = *pp;
  uint32_t index;
  const unsigned char* name;
  size_t length;
  if (!get_number(r, pp, &index)) return false;
  if (index < 32 || !index_fits(r, index - 32)) {
    report(r, at, "illegal variable index");
    return false;
  }
  if (!get_name(r, pp, &name, &length)) return false;
  grow_table(r.vars, index - 32);
  r.vars[index - 32].name = name;
  r.vars[index - 32].length = length;
  return true;
}

// Looks through indirections, names and tags. An empty slot has no real type and so does not count
// as a pointer.
bool is_pointer(Type* t) { return debug_get_type_kind(t) == DEBUG_KIND_POINTER; }

// Fields of 'S', 'U' and 'G' up to the first non-name.
bool read_members(Reader& r, Cursor* pp, char code, std::vector<Field>* fields) {
  for (;;) {
    const unsigned char* name;
    size_t length;
    bool present;
    if (!get_name(r, pp, &name, &length, &present)) return false;
    if (!present) return true;
    Cursor type_at = *pp;
    uint32_t type_index, offset, bitsize = 0;
    if (!get_number(r, pp, &type_index)) return false;
    // The type index is read twice: above as a number, to find the bit width, and here through a
    // second cursor, to get the type. The second reading also grows the table, which makes the
    // lookup of bitsize below stay in range.
    Cursor back = type_at;
    Type* t;
    if (!get_type_ref(r, &back, &t)) return false;
    if (!get_number(r, pp, &offset)) return false;
    uint64_t bitpos;
    if (code == 'G') {
      if (!get_number(r, pp, &bitsize)) return false;
      bitpos = offset;
    } else {
      bitsize = type_index >= 256 ? r.types[type_index - 256].bitsize : 0;
      // For 'S' and 'U' an ordinary member's offset is in bytes, so 4 becomes bit 32, while a
      // member of a 'g' type gives its offset in bits, so 35 stays 35. 'G' members state both
      // position and width in bits. A 'g' type must come before the structure, since a placeholder
      // still has width 0.
      bitpos = bitsize == 0 ? uint64_t(offset) * 8 : offset;
    }
    fields->push_back(Field{copy_name(r, name, length), t, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC});
  }
}

// Defines one type: f2, the type index, ce, the index of the variable that names it, a code letter
// and the operands of that letter. The switch builds the bare type; the code after it adds the
// name or tag, stores the entry and fills a waiting slot.
bool read_ty(Reader& r, Cursor* pp) {
  ++*pp;
  Cursor at = *pp;
  uint32_t type_index, var_index, code;
  if (!get_number(r, pp, &type_index)) return false;
  if (type_index < 256 || !index_fits(r, type_index - 256)) {
    report(r, at, "illegal type index");
    return false;
  }
  size_t ti = type_index - 256;
  grow_type_table(r, ti, false);
  if (*pp >= r.end) return eof(r);
  if (**pp != 0xce) {
    report(r, *pp, "unknown TY code");
    return false;
  }
  ++*pp;
  at = *pp;
  if (!get_number(r, pp, &var_index)) return false;
  if (var_index < 32) {
    report(r, at, "illegal variable index");
    return false;
  }
  size_t vi = var_index - 32;
  if (vi >= r.vars.size() || !r.vars[vi].name) {
    report(r, at, "undefined variable in TY");
    return false;
  }
  Cursor code_at = *pp;
  if (!get_number(r, pp, &code)) return false;
  Type* t = nullptr;
  bool tag = false, type_def = false;
  std::vector<Type**> arg_slots;
  unsigned bitsize = 0;
  Model* m = r.m;
  auto var = [&r, vi]() -> Var_entry& { return r.vars[vi]; };
  uint32_t a, b, c, d;
  bool present;
  switch (code) {
    case '!':
      if (!get_number(r, pp, &a)) return false;
      t = debug_make_int_type(m, a, false);
      break;
    case 'A':
    case 'a': {
      Type* element;
      // Bounds are read as unsigned and taken as signed 32-bit values, so ffffffff is -1.
      if (!get_type_ref(r, pp, &element) || !get_number(r, pp, &a) || !get_number(r, pp, &b)) return false;
      t = debug_make_array_type(m, element, builtin_type(r, code_at, 16), int32_t(a), int32_t(b), false);
      break;
    }
    case 'E': {
      if (!get_number(r, pp, &a)) return false;
      std::vector<const char*>* names = debug_new_names(m);
      std::vector<int64_t> values;
      for (;;) {
        const unsigned char* name;
        size_t length;
        if (!get_name(r, pp, &name, &length, &present)) return false;
        if (!present) break;
        // The value is the number of names so far and must be taken before the name is added:
        // three names get 0, 1 and 2.
        values.push_back(int64_t(names->size()));
        names->push_back(copy_name(r, name, length));
      }
      t = debug_make_enum_type(m, names, std::move(values));
      tag = true;
      break;
    }
    case 'G':
    case 'S':
    case 'U': {
      if (!get_number(r, pp, &a)) return false;
      std::vector<Field>* fields = debug_new_fields(m);
      if (!read_members(r, pp, char(code), fields)) return false;
      t = debug_make_struct_type(m, code != 'U', a, fields);
      tag = true;
      break;
    }
    case 'N': {
      std::vector<const char*>* names = debug_new_names(m);
      std::vector<int64_t> values;
      for (;;) {
        const unsigned char* name;
        size_t length;
        if (!get_name(r, pp, &name, &length, &present)) return false;
        if (!present) break;
        if (!get_number(r, pp, &a)) return false;
        // An item with an empty name is left out, but after its value was read, so that the next
        // name is found in the right place.
        if (length == 0) continue;
        names->push_back(copy_name(r, name, length));
        values.push_back(int64_t(int32_t(a)));
      }
      t = debug_make_enum_type(m, names, std::move(values));
      tag = true;
      break;
    }
    case 'O':
    case 'P': {
      Type* target;
      if (!get_type_ref(r, pp, &target)) return false;
      t = debug_make_pointer_type(m, target);
      break;
    }
    case 'R':
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b) || !get_number(r, pp, &c) || !get_number(r, pp, &d))
        return false;
      // A zero third number makes the underlying integer unsigned; the fourth gives its size.
      t = debug_make_range_type(m, debug_make_int_type(m, d, c == 0), int32_t(a), int32_t(b));
      break;
    case 'T':
      // The type referred to is taken as it stands; the variable's name is put on it after the
      // switch.
      if (!get_type_ref(r, pp, &t)) return false;
      type_def = true;
      break;
    case 'V':
    case 'v': t = debug_make_void_type(m); break;
    case 'X': {
      Type* rtype;
      if (!get_number(r, pp, &a) || !get_type_ref(r, pp, &rtype) || !get_number(r, pp, &b)) return false;
      // The names are read to get past them and then dropped. The model gets a function type with
      // unknown arguments.
      for (;;) {
        const unsigned char* name;
        size_t length;
        if (!get_name(r, pp, &name, &length, &present)) return false;
        if (!present) break;
      }
      // A pointer return type goes behind the variable's slot, because an 'R' record naming the
      // function can later make it a reference. An unnamed function could not be found that way
      // and gets no slot.
      if (var().length && is_pointer(rtype)) rtype = behind_slot(r, rtype, &var().pslot);
      t = debug_make_function_type(m, rtype, nullptr, false);
      var().kind = VAR_EXTERNAL;
      break;
    }
    case 'Z': {
      Type* element;
      if (!get_type_ref(r, pp, &element) || !get_number(r, pp, &a)) return false;
      t = debug_make_array_type(m, element, builtin_type(r, code_at, 16), 0, int32_t(a), false);
      break;
    }
    case 'c':
    case 'd': {
      const unsigned char* name;
      size_t length;
      if (!get_name(r, pp, &name, &length)) return false;
      t = debug_make_complex_type(m, code == 'c' ? 4 : 8);
      break;
    }
    case 'f': report(r, code_at, "Pascal file name not supported"); return false;
    case 'g': {
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b)) return false;
      // Looks ahead with a second cursor, because get_type_ref would fail on a missing index. With
      // no base type given, a four-byte integer is used, unsigned when the first number is 0.
      Cursor save = *pp;
      uint32_t v;
      if (!get_number(r, &save, &v, &present)) return false;
      if (present) {
        if (!get_type_ref(r, pp, &t)) return false;
      } else {
        t = debug_make_int_type(m, 4, a == 0);
      }
      bitsize = b;
      break;
    }
    case 'n': {
      Type* target;
      if (!get_number(r, pp, &a) || !get_type_ref(r, pp, &target)) return false;
      if (a == 1) t = debug_make_const_type(m, target);
      else if (a == 2) t = debug_make_volatile_type(m, target);
      else {
        report(r, code_at, "unsupported qualifier");
        return false;
      }
      break;
    }
    case 's': {
      Type* element;
      if (!get_number(r, pp, &a) || !get_type_ref(r, pp, &element)) return false;
      t = debug_make_set_type(m, element, false);
      break;
    }
    case 'x': {
      Type* rtype;
      uint32_t argc;
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b) || !get_number(r, pp, &c) ||
          !get_type_ref(r, pp, &rtype) || !get_number(r, pp, &argc))
        return false;
      std::vector<Type*> args;
      // A count of all ones means the arguments are unknown, which the model keeps apart from a
      // known, empty list. Another large count cannot loop for long, as each step has to read an
      // index from the data.
      bool known = argc != 0xffffffffu;
      bool varargs = false;
      if (known) {
        for (uint32_t i = 0; i < argc; ++i) {
          Type* at;
          if (!get_type_ref(r, pp, &at)) return false;
          args.push_back(at);
        }
        // A last argument that is a pointer to void stands for a variable argument list and is
        // removed. So int, pointer to char, pointer to void becomes two arguments with varargs
        // set.
        if (!args.empty() && is_pointer(args.back()) &&
            debug_get_type_kind(debug_get_target_type(args.back())) == DEBUG_KIND_VOID) {
          varargs = true;
          args.pop_back();
        }
        // Done after the varargs marker is gone, so that slots match the real parameters. In the
        // example, parameter 1 has none and parameter 2 has a slot, which a 'B' record reaches by
        // number.
        for (size_t i = 0; i < args.size(); ++i)
          if (is_pointer(args[i])) {
            if (arg_slots.empty()) arg_slots.assign(args.size(), nullptr);
            args[i] = behind_slot(r, args[i], &arg_slots[i]);
          }
      }
      if (!get_number(r, pp, &d) || !get_number(r, pp, &d, &present)) return false;
      if (var().length && is_pointer(rtype)) rtype = behind_slot(r, rtype, &var().pslot);
      t = debug_make_function_type(m, rtype, known ? &args : nullptr, varargs);
      var().kind = VAR_FUNCTION;
      break;
    }
    default: report(r, code_at, "unknown TY code"); return false;
  }
  if (!t) return false;
  Var_entry& v = var();
  // The variable keeps the bare type, without the name or tag added below; the type table gets the
  // finished one.
  v.type = t;
  if (v.length) {
    const char* name = copy_name(r, v.name, v.length);
    if (type_def) {
      t = debug_name_type(m, name, t);
    } else if (tag) {
      // Enumerations are tagged directly. A structure or union goes behind a slot and into the tag
      // list, so that a 'T' record can find it by name and replace it.
      if (code == 'E' || code == 'N') {
        t = debug_tag_type(m, name, t);
      } else {
        auto& owned = r.tag_store.emplace_back(new Tag_entry{name, nullptr, debug_new_slot(m), {}});
        *owned->slot = t;
        t = debug_tag_type(m, name, debug_make_indirect_type(m, owned->slot));
        owned->type = t;
        // Put in front, so that find_tag meets the newest structure of a name first.
        r.tags.insert(r.tags.begin(), owned.get());
      }
    }
    if (!t) return false;
  }
  // The entry is looked up again here, because reading the operands may have grown the table and
  // moved it. Writing through the slot completes the types that were built on the placeholder.
  Type_entry& e = r.types[ti];
  e.type = t;
  e.arg_slots = std::move(arg_slots);
  e.bitsize = bitsize;
  if (e.pslot) *e.pslot = t;
  return true;
}

// ---------------------------------------------------------------- ATN

bool skip_misc(Reader& r, Cursor* pp, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (*pp >= r.end) return eof(r);
    uint32_t v;
    const unsigned char* name;
    size_t length;
    if (**pp == 0xe2) {
      if (!expect_asn(r, pp, &v)) return false;
    } else if (**pp == 0xf1) {
      if (!expect_atn65(r, pp, &name, &length)) return false;
    } else {
      report(r, *pp, "bad misc record");
      return false;
    }
  }
  return true;
}

bool read_atn(Reader& r, Cursor* pp) {
  *pp += 2;
  Cursor index_at = *pp;
  uint32_t var_index, code;
  Type* type;
  if (!get_number(r, pp, &var_index) || !get_type_ref(r, pp, &type)) return false;
  Cursor code_at = *pp;
  if (!get_number(r, pp, &code)) return false;
  Var_entry* v = nullptr;
  const char* name = "";
  uint32_t a, b;
  bool present;
  // Index 0 means no variable: the name stays empty and set_kind does nothing. Indices 1 to 31 are
  // accepted with code 9 alone.
  if (var_index == 0) {
  } else if (var_index < 32) {
    if (code == 9) return get_number(r, pp, &a);
    report(r, index_at, "illegal variable index");
    return false;
  } else {
    size_t vi = var_index - 32;
    if (vi >= r.vars.size() || !r.vars[vi].name) {
      // Code 62 may use an index that no NN record named. The entry gets an empty name that is not
      // none, so it counts as defined from here on.
      if (code != 62 || !index_fits(r, vi)) {
        report(r, index_at, code != 62 ? "undefined variable in ATN" : "illegal variable index");
        return false;
      }
      grow_table(r.vars, vi);
      r.vars[vi].name = reinterpret_cast<const unsigned char*>("");
      r.vars[vi].length = 0;
    }
    // Taken after the table has grown, since growing would leave the pointer dangling.
    v = &r.vars[vi];
    v->type = type;
    // For these codes a pointer goes behind the variable's slot before it is recorded. The model
    // then holds the indirect type, and an 'R' record can make it a reference after the fact.
    if (is_pointer(type) && (code == 1 || code == 2 || code == 3 || code == 5 || code == 8 || code == 10))
      type = v->type = behind_slot(r, type, &v->pslot);
    name = copy_name(r, v->name, v->length);
  }
  auto set_kind = [v](int kind) {
    if (v) v->kind = kind;
  };
  Model* m = r.m;
  switch (code) {
    case 1:
      if (!get_number(r, pp, &a)) return false;
      set_kind(VAR_LOCAL);
      // The value is signed and is widened with its sign: fffffffc is recorded as -4.
      return debug_record_variable(m, name, type, DEBUG_LOCAL, int32_t(a));
    case 2: {
      if (!get_number(r, pp, &a)) return false;
      ozmo_architecture arch = r.object ? ozmo_get_arch(r.object) : ozmo_arch_unknown;
      // Turns the register number of the data into the model's for two architectures: under the
      // first, 15 stays and 16 becomes 18; under the second, 1 becomes 0.
      if (arch == 2 && a >= 16) a += 2;
      else if (arch == 4) a -= 1;
      set_kind(VAR_LOCAL);
      return debug_record_variable(m, name, type, DEBUG_REGISTER, a);
    }
    case 3: {
      if (!expect_asn(r, pp, &a)) return false;
      // A static variable read directly inside a function block is recorded as a local static, and
      // as VAR_LOCAL for 'R' records.
      bool in_function = r.depth > 0 && (r.blocks[r.depth - 1].kind == 4 || r.blocks[r.depth - 1].kind == 6);
      set_kind(in_function ? VAR_LOCAL : VAR_STATIC);
      return debug_record_variable(m, name, type, in_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC, a);
    }
    case 4:
    case 5: set_kind(VAR_EXTERNAL); return true;
    case 7: {
      uint32_t line, column, address;
      // The column and up to two optional numbers are dropped; the address comes in the ASN item
      // after them.
      if (!get_number(r, pp, &line) || !get_number(r, pp, &column) || !get_number(r, pp, &a, &present)) return false;
      if (present && !get_number(r, pp, &a, &present)) return false;
      if (!expect_asn(r, pp, &address)) return false;
      return debug_record_line(m, line, address);
    }
    case 8:
      if (!expect_asn(r, pp, &a)) return false;
      set_kind(VAR_GLOBAL);
      return debug_record_variable(m, name, type, DEBUG_GLOBAL, a);
    case 9: return get_number(r, pp, &a);
    case 10:
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b, &present)) return false;
      set_kind(VAR_LOCAL);
      return debug_record_variable(m, name, type, DEBUG_REGISTER, a);
    case 11: report(r, code_at, "unsupported ATN11"); return true;
    case 12:
      // The operands are read although they are not used, so that reading goes on at the next
      // record; an unsupported code here is reported but does not stop the section.
      if (!get_number(r, pp, &a) || !get_number(r, pp, &a) || !get_number(r, pp, &a, &present)) return false;
      if (present && !get_number(r, pp, &a, &present)) return false;
      if (present && !get_number(r, pp, &a, &present)) return false;
      report(r, code_at, "unsupported ATN12");
      return true;
    case 16: {
      if (!get_number(r, pp, &a) || !get_number(r, pp, &a, &present)) return false;
      if (present && !get_number(r, pp, &a, &present)) return false;
      if (present) {
        const unsigned char* n;
        size_t l;
        if (!get_name(r, pp, &n, &l, &present)) return false;
      }
      if (*pp < r.end && **pp == 0xe2 && !expect_asn(r, pp, &a)) return false;
      return true;
    }
    case 19: {
      uint32_t value;
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b, &present) || !expect_asn(r, pp, &value)) return false;
      // There is no type for such a symbol, so void is used. It is global if the optional number
      // is present and not 0, otherwise static.
      return debug_record_variable(m, name, debug_make_void_type(m), present && b ? DEBUG_GLOBAL : DEBUG_STATIC,
                                   value);
    }
    case 62:
    case 63:
    case 64: {
      uint32_t kind, count;
      const unsigned char* n;
      size_t l;
      if (!get_number(r, pp, &kind) || !get_number(r, pp, &count) || !get_name(r, pp, &n, &l, &present)) return false;
      // Code 62 with kind 80 carries the C++ records; other kinds, and codes 63 and 64, are passed
      // over by their item count.
      if (code != 62 || kind != 80) return skip_misc(r, pp, count);
      if (present) {
        report(r, code_at, "unexpected string in C++ misc");
        return false;
      }
      return read_cplus_misc(r, pp, count);
    }
    default: report(r, code_at, "unknown ATN type"); return false;
  }
}

// ---------------------------------------------------------------- C++ records

bool same_name(const unsigned char* a, size_t alen, const char* b) {
  // The first name has no terminator, so lengths are compared before bytes; a mere prefix does not
  // match.
  return alen == strlen(b) && memcmp(a, b, alen) == 0;
}

Tag_entry* find_tag(Reader& r, const unsigned char* name, size_t length) {
  for (Tag_entry* t : r.tags)
    if (same_name(name, length, t->name.c_str())) return t;
  return nullptr;
}

Type* find_tagged(Reader& r, const unsigned char* name, size_t length) {
  // The copy supplies the terminator that the model's lookup needs. Unlike find_tag this asks the
  // model, so it gives the tagged type but no slot to replace.
  std::string n(reinterpret_cast<const char*>(name), length);
  return debug_find_tagged_type(r.m, n.c_str(), DEBUG_KIND_ILLEGAL);
}

Var_entry* find_var(std::vector<Var_entry>& table, const unsigned char* name, size_t length) {
  for (Var_entry& v : table)
    if (v.name && v.length == length && memcmp(v.name, name, length) == 0) return &v;
  return nullptr;
}

bool visibility_of(Reader& r, Cursor at, uint32_t flags, Visibility* out) {
  // The low two bits are 0 public, 1 private and 2 protected. The model's enumeration numbers
  // private and protected the other way round, so the value cannot simply be cast.
  switch (flags & 3) {
    case 0: *out = DEBUG_VISIBILITY_PUBLIC; return true;
    case 1: *out = DEBUG_VISIBILITY_PRIVATE; return true;
    case 2: *out = DEBUG_VISIBILITY_PROTECTED; return true;
    default: report(r, at, "unknown C++ visibility"); return false;
  }
}

bool fail_at(Reader& r, Cursor at, const char* message) {
  report(r, at, message);
  return false;
}

// Builds a class from a structure already read and the specs of a 'T' record, then stores it in
// the tag's slot in place of the structure. Positions and sizes of members come from the
// structure; names, visibility, bases and methods come from the specs.
bool read_cplus_class(Reader& r, Cursor* pp, Cursor record_at, uint32_t count) {
  uint32_t class_kind;
  const unsigned char* tag_name;
  size_t tag_length;
  if (!expect_asn(r, pp, &class_kind) || !expect_atn65(r, pp, &tag_name, &tag_length)) return false;
  Tag_entry* tag = find_tag(r, tag_name, tag_length);
  if (!tag) return fail_at(r, record_at, "undefined C++ object");
  std::vector<Field>* struct_fields = debug_get_fields(tag->type);
  std::vector<Field>* fields = debug_new_fields(r.m);
  std::vector<Baseclass> bases;
  std::vector<Method> methods;
  Type* vptr = nullptr;
  bool own_vptr = false;
  // Three items are already accounted for: the letter, the class kind and the tag name. Each spec
  // then takes off its own items, its letter included.
  uint32_t left = count >= 3 ? count - 3 : 0;
  auto field_named = [&](const unsigned char* n, size_t l) -> Field* {
    if (!struct_fields) return nullptr;
    for (Field& f : *struct_fields)
      if (same_name(n, l, f.name)) return &f;
    return nullptr;
  };
  while (left > 0) {
    Cursor spec_at = *pp;
    uint32_t spec, flags, number;
    const unsigned char *n1, *n2;
    size_t l1, l2;
    if (!expect_asn(r, pp, &spec)) return false;
    unsigned items;
    switch (spec) {
      case 'b': {
        items = 5;
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &number) ||
            !expect_atn65(r, pp, &n2, &l2))
          return false;
        // A spec with this flag is read, so that the item count stays right, but adds nothing to
        // the class. Methods are treated alike below.
        if (flags & 0x10) break;
        // Exactly one of the two must be given: the name of the structure's field that holds the
        // base, or a number other than 0. With the number, the position stays 0.
        if ((l2 != 0) == (number != 0)) return fail_at(r, spec_at, "unsupported C++ object type");
        Type* base = find_tagged(r, n1, l1);
        if (!base) return fail_at(r, spec_at, "C++ base class not defined");
        uint64_t bitpos = 0;
        if (l2) {
          if (!struct_fields) return fail_at(r, spec_at, "C++ object has no fields");
          Field* f = field_named(n2, l2);
          if (!f) return fail_at(r, spec_at, "C++ base class not found in container");
          bitpos = f->bitpos;
        }
        // Bit 1 marks a virtual base and bit 0 a private one, so flags 3 mean both.
        bases.push_back(Baseclass{base, bitpos, (flags & 2) != 0,
                                  (flags & 1) ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC});
        break;
      }
      case 'd': {
        items = 4;
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_atn65(r, pp, &n2, &l2))
          return false;
        Visibility vis;
        if (!visibility_of(r, spec_at, flags, &vis)) return false;
        // A static member has no place in the structure. Its type comes from the variable with its
        // physical name, or is void when no such variable is known.
        if (flags & 4) {
          Type* t;
          Var_entry* v = find_var(r.vars, n2, l2);
          if (v) {
            if (!v->type) return fail_at(r, spec_at, "bad C++ field bit pos or size");
            t = v->type;
          } else {
            t = builtin_type(r, spec_at, 1);
          }
          Field f{copy_name(r, n1, l1), t, 0, 0, vis};
          f.is_static = true;
          f.physname = copy_name(r, n2, l2);
          fields->push_back(f);
        } else {
          if (!struct_fields) return fail_at(r, spec_at, "C++ object has no fields");
          Field* sf = field_named(n2, l2);
          if (!sf) return fail_at(r, spec_at, "C++ data member not found in container");
          if (sf->bitpos == ~uint64_t(0) || sf->bitsize == ~uint64_t(0))
            return fail_at(r, spec_at, "bad C++ field bit pos or size");
          Type* t = sf->type;
          // The class's field gets its pointer through a slot, kept with the tag, so that an 'R'
          // record of kind 3 can make the member a reference.
          if (is_pointer(t)) {
            if (tag->field_slots.empty()) tag->field_slots.assign(struct_fields->size(), nullptr);
            size_t i = size_t(sf - struct_fields->data());
            t = behind_slot(r, t, &tag->field_slots[i]);
          }
          fields->push_back(Field{copy_name(r, n1, l1), t, sf->bitpos, sf->bitsize, vis});
        }
        break;
      }
      case 'm':
      case 'v': {
        items = spec == 'm' ? 5 : 6;
        uint32_t voffset = 0, unused;
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_atn65(r, pp, &n2, &l2))
          return false;
        if (spec == 'v' && !expect_asn(r, pp, &voffset)) return false;
        if (!expect_asn(r, pp, &unused)) return false;
        if (flags & 0x10) break;
        Type* mtype;
        // The physical name should lead to a function variable, whose type supplies return type
        // and arguments. If no variable has that name, a function returning void with unknown
        // arguments is used.
        Var_entry* v = find_var(r.vars, n2, l2);
        if (v) {
          Type* ft = debug_get_real_type(v->type);
          if (!ft || ft->kind != DEBUG_KIND_FUNCTION) return fail_at(r, spec_at, "bad type for C++ method function");
          if (!ft->target || !ft->args_known)
            return fail_at(r, spec_at, "no type information for C++ method function");
          mtype = debug_make_method_type(r.m, ft->target, tag->type, &ft->args, ft->varargs);
        } else {
          mtype = debug_make_function_type(r.m, builtin_type(r, spec_at, 1), nullptr, false);
        }
        if (!mtype) return false;
        Visibility vis;
        if (!visibility_of(r, spec_at, flags, &vis)) return false;
        bool is_const = flags & 0x20, is_volatile = flags & 0x40;
        Method_variant mv{copy_name(r, n2, l2), mtype, vis, is_const, is_volatile, voffset, nullptr};
        if (flags & 4) {
          if (spec == 'v') return fail_at(r, spec_at, "C++ static virtual method");
          // All ones is the model's mark for a static variant. A static method has no
          // virtual-table position, so static together with 'v' is refused.
          mv.voffset = ~uint64_t(0);
        } else if (spec == 'v') {
          mv.context = tag->type;
        }
        // Variants are gathered under the plain name: two overloads with different physical names
        // become one method with two variants. The pointer is used at once and not kept, as adding
        // methods can move them.
        Method* group = nullptr;
        for (Method& g : methods)
          if (same_name(n1, l1, g.name)) group = &g;
        if (!group) group = &methods.emplace_back(Method{copy_name(r, n1, l1), {}});
        group->variants.push_back(mv);
        break;
      }
      case 'o': {
        // This spec is checked and counted but leaves nothing in the class; the flags decide how
        // many items it has.
        if (!expect_asn(r, pp, &flags)) return false;
        if (flags & 4) {
          items = 4;
          if (!expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &number)) return false;
        } else if (flags & 8) {
          items = 3;
          if (!expect_atn65(r, pp, &n1, &l1)) return false;
        } else {
          return fail_at(r, spec_at, "unrecognized C++ object overhead spec");
        }
        break;
      }
      case 'z': {
        items = 5;
        if (!expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &number) || !expect_atn65(r, pp, &n2, &l2) ||
            !expect_asn(r, pp, &number))
          return false;
        // An empty name means the class holds its own virtual-table pointer; otherwise the name is
        // that of a tagged type the model already has.
        if (l2 == 0) {
          own_vptr = true;
        } else {
          vptr = find_tagged(r, n2, l2);
          if (!vptr) return fail_at(r, spec_at, "undefined C++ vtable");
        }
        break;
      }
      default: return fail_at(r, spec_at, "unrecognized C++ object spec");
    }
    // Stops at 0: the counter is unsigned, and 4 less 6 would wrap to a huge value and keep the
    // loop reading into the next records.
    left = items > left ? 0 : left - items;
  }
  Type* structure = *tag->slot;
  // The size is taken over from the structure, so the slot must be read before the class is stored
  // in it.
  Type* cls = debug_make_object_type(r.m, class_kind != 'u', structure ? debug_get_real_type(structure)->size : 0,
                                     fields, std::move(bases), std::move(methods), vptr, own_vptr);
  *tag->slot = cls;
  return true;
}

// The slot holding a pointer becomes a reference to the pointer's target.
bool make_reference(Reader& r, Cursor at, Type** slot, const char* not_pointer) {
  // Once converted, a slot no longer holds a pointer, so naming the same one twice is an error.
  if (!slot || !is_pointer(*slot)) return fail_at(r, at, not_pointer);
  Type* ref = debug_make_reference_type(r.m, debug_get_target_type(*slot));
  if (!ref) return false;
  *slot = ref;
  return true;
}

bool read_cplus_misc(Reader& r, Cursor* pp, uint32_t count) {
  Cursor record_at = *pp;
  uint32_t letter;
  if (!expect_asn(r, pp, &letter)) return false;
  const unsigned char *n1, *n2;
  size_t l1, l2;
  uint32_t v;
  switch (letter) {
    case 'T': return read_cplus_class(r, pp, record_at, count);
    case 'B': {
      // The record belongs to the innermost open block, which must be a function whose type is in
      // the type table.
      if (r.depth == 0 || r.blocks[r.depth - 1].fnindx < 0)
        return fail_at(r, record_at, "C++ default values not in a function");
      long fn = r.blocks[r.depth - 1].fnindx;
      uint32_t defaults;
      if (!expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &defaults)) return false;
      // Counts the items read so far: the letter, the name and the number of defaults. Kinds 0 and
      // 4 add one, the others two, for the value that follows. The default values themselves are
      // not kept.
      uint32_t used = 3;
      for (uint32_t i = 0; i < defaults; ++i) {
        Cursor at = *pp;
        uint32_t kind;
        if (!expect_asn(r, pp, &kind)) return false;
        switch (kind) {
          case 0:
          case 4: used += 1; break;
          case 1:
          case 2:
            if (!expect_asn(r, pp, &v)) return false;
            used += 2;
            break;
          case 3:
          case 7:
            if (!expect_atn65(r, pp, &n2, &l2)) return false;
            used += 2;
            break;
          default: return fail_at(r, at, "unrecognized C++ default type");
        }
      }
      // The items left over are the numbers, from 1, of parameters that are references. With a
      // count of 6 and one default of kind 1, used is 5 and one such number remains.
      for (uint32_t i = used; i < count; ++i) {
        Cursor at = *pp;
        uint32_t parm;
        if (!expect_asn(r, pp, &parm)) return false;
        Type_entry& e = r.types[size_t(fn)];
        Type** slot = parm >= 1 && parm <= e.arg_slots.size() ? e.arg_slots[parm - 1] : nullptr;
        if (!make_reference(r, at, slot, "reference parameter is not a pointer")) return false;
      }
      return true;
    }
    case 'R': {
      uint32_t kind;
      if (!expect_asn(r, pp, &kind)) return false;
      Type** slot = nullptr;
      if (kind == 3) {
        if (!expect_atn65(r, pp, &n1, &l1) || !expect_atn65(r, pp, &n2, &l2)) return false;
        Tag_entry* tag = find_tag(r, n1, l1);
        if (!tag || tag->field_slots.empty()) return fail_at(r, record_at, "C++ reference not found");
        std::vector<Field>* fields = debug_get_fields(tag->type);
        if (!fields || fields->empty()) return fail_at(r, record_at, "C++ reference in class with no fields");
        for (size_t i = 0; i < fields->size() && i < tag->field_slots.size(); ++i)
          if (same_name(n2, l2, (*fields)[i].name)) slot = tag->field_slots[i];
        if (!slot) return fail_at(r, record_at, "C++ reference not found");
      } else {
        if (!expect_atn65(r, pp, &n1, &l1)) return false;
        std::vector<Var_entry>* tables[2] = {&r.vars, &r.global_vars};
        // The unit's own variables come before the global ones, and each table is searched from
        // its end, so the highest index that fits wins.
        for (std::vector<Var_entry>* table : tables) {
          for (size_t i = table->size(); i-- > 0 && !slot;) {
            Var_entry& e = (*table)[i];
            // Without a slot there is no pointer to convert, so another variable of the same name
            // may still be found.
            if (!e.name || e.length != l1 || memcmp(e.name, n1, l1) != 0 || !e.pslot) continue;
            bool fits;
            switch (kind) {
              case 0: fits = e.kind == VAR_EXTERNAL || e.kind == VAR_GLOBAL || e.kind == VAR_FUNCTION; break;
              case 1: fits = e.kind == VAR_STATIC || e.kind == VAR_FUNCTION; break;
              case 2: fits = e.kind == VAR_LOCAL; break;
              default: return fail_at(r, record_at, "unrecognized C++ reference type");
            }
            if (fits) slot = e.pslot;
          }
          if (slot) break;
        }
        if (!slot) return fail_at(r, record_at, "C++ reference not found");
      }
      return make_reference(r, record_at, slot, "C++ reference is not pointer");
    }
    case 'M':
      // A number and an optional name, read to get past the record and not kept.
      if (!expect_asn(r, pp, &v)) return false;
      if (*pp < r.end && **pp == 0xf1 && !expect_atn65(r, pp, &n1, &l1)) return false;
      return true;
    case 'z':
      for (int i = 0; i < 3; ++i)
        if (!expect_atn65(r, pp, &n1, &l1)) return false;
      return expect_asn(r, pp, &v);
    default: return fail_at(r, record_at, "unrecognized C++ misc record");
  }
}

}  // namespace

bool ieee_read_debug_section(Model* m, ozmo* object, const unsigned char* data, size_t size, const char* name) {
  // The reader's tables last for this one call; its variable names point into the data, which must
  // therefore stay in place until the return. The types themselves belong to the model.
  Reader r;
  r.m = m;
  r.object = object;
  r.file_name = name ? name : object ? ozmo_get_archive_filename(object) : "";
  r.start = data;
  r.end = data + size;
  Cursor p = data;
  // Each record function moves the cursor past its record. The first failure ends the reading, and
  // empty data succeeds without touching the model.
  while (p < r.end) {
    bool ok;
    switch (*p) {
      case 0xf8: ok = read_bb(r, &p); break;
      case 0xf9: ok = read_be(r, &p); break;
      case 0xf0: ok = read_nn(r, &p); break;
      case 0xf2: ok = read_ty(r, &p); break;
      case 0xf1:
        if (r.end - p < 2) return eof(r);
        // Of the records starting with f1, those with ce as second byte are read; another second
        // byte is refused like an unknown record.
        if (p[1] == 0xce) {
          ok = read_atn(r, &p);
          break;
        }
        [[fallthrough]];
      default:
        report(r, p, *p <= 0x88 ? "unexpected number" : "unexpected record type");
        ok = false;
        break;
    }
    if (!ok) return false;
  }
  // A block still open here lacks its BE, so its function or source was not closed in the model;
  // the section counts as failed.
  if (r.depth != 0) {
    report(r, nullptr, "blocks left on stack at end");
    return false;
  }
  return true;
}

}  // namespace debug
