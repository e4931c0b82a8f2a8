// The stabs reader: stab entries (type, description, value, string) into
// units, source files, functions, blocks, lines, variables, parameters,
// constants, typedef names, tags and the types their strings describe.
//
// Type numbers are (file, index) pairs: file 0 is the unit's main file and
// each N_BINCL or N_EXCL opens the next file number; an N_EXCL of an
// include file seen before shares that file's table.
//
// The argument types of C++ stub methods are rebuilt from their old-style
// mangled physical names, or from the demangler's tree of Itanium-ABI
// ones.  Common blocks and labels fail as the model does not hold them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "demangle/demangle.h"
#include "stabs.h"

namespace debug {

namespace {

// The last row's types carry nothing for the model and are skipped, but for N_OPT, which sets the
// compiler marks. A type without a case in read_stab_entry is read as a symbol.
enum : unsigned {
  N_FUN = 0x24, N_SLINE = 0x44, N_SO = 0x64, N_SOL = 0x84, N_LBRAC = 0xc0, N_RBRAC = 0xe0,
  N_BINCL = 0x82, N_EINCL = 0xa2, N_EXCL = 0xc2, N_BCOMM = 0xe2, N_ECOMM = 0xe4,
  N_FN_SEQ = 0x0c, N_WARNING = 0x1e, N_FN = 0x1f, N_MAIN = 0x2a, N_OBJ = 0x38, N_OPT = 0x3c, N_ENDM = 0x62,
};

void stab_warn(const char* text, const char* message) { fprintf(stderr, "Warning: %s: %s\n", message, text); }
bool bad_stab(const char* s);

// Returns false so that a caller can report and fail in one statement; callers that return a
// pointer write "return bad_stab(s), nullptr".
bool bad_stab(const char* s) {
  fprintf(stderr, "Bad stab: %s\n", s);
  return false;
}

// Reads "010" as 8 but a lone "0" as 0. The octal path is unsigned, so 01777777777777777777777
// (2^64-1) keeps its bits and comes back as -1. With no digits it returns 0 and does not move,
// which leaves it to the caller's test of the next delimiter to reject the text.
long long parse_number(const char** pp) {
  const char* p = *pp;
  char* end;
  long long v;
  // Octal with a leading 0 (the stabs of large unsigned bounds), else decimal.
  if (p[0] == '0' && p[1] >= '0' && p[1] <= '7') v = (long long)strtoull(p, &end, 8);
  else v = strtoll(p, &end, 10);
  *pp = end;
  return v;
}

}  // namespace

// All the state that lasts from one stab entry to the next. The model, the file and the symbol
// array are borrowed: freeing the reader leaves them alone, and they must outlive the calls made
// on it.
struct Stab_reader {
  Model* m;
  ozmo* file;
  // True when the entries come from sections. Then function_start is set, and line, block and
  // function-end values count from it; otherwise function_start stays 0 and blocks count from
  // file_start.
  bool sections;
  ozmo_symbol** symbols;
  long symcount;
  // The type tables by file number: index -> its slot (the model's).  An
  // N_EXCL file shares the table of the include file it repeats.
  using Type_table = std::map<int, Type**>;
  // A deque, because "files" and "includes" hold pointers to its elements and adding at the end of
  // a deque does not move them. Tables are not removed while the reader lives.
  std::deque<Type_table> table_store;
  // Indexed by the file half of a type number and started afresh for each unit, so (2,5) may mean
  // different types in two units.
  std::vector<Type_table*> files;
  struct Include {
    std::string name;
    uint64_t hash;
    Type_table* table;
  };
  // include_stack holds the include files now open, innermost last, and is emptied for each new
  // unit. includes keeps each one ever opened, so that an N_EXCL in a later unit can find it.
  std::vector<Include> include_stack, includes;
  std::string main_file;
  int compiler_mark = 0;
  bool n_opt_seen = false;
  // A unit's name is held back here, as a second N_SO with the same value may add to it. The unit
  // is started in the model only when some other entry, or the end, arrives.
  std::string pending_name;
  bool name_pending = false;
  uint64_t pending_value = 0;
  uint64_t function_start = 0;
  uint64_t file_start = 0;  // stabs of a symbol table: the unit's N_SO value
  Type* xcoff_types[34] = {};  // the built-ins -1 to -34, made on first use
  // Tags referred to before (or without) their definition, newest first:
  // each an INDIRECT type over a slot that the definition, or the end of
  // the source, fills.
  struct Undefined_tag {
    std::string name;
    Type_kind kind;
    Type** slot;
    Type* indirect;
  };
  std::deque<Undefined_tag> undefined_tags;
  bool self_reference = false;  // the last type read cross-referred to its own name
  bool within_function = false;
  // The lowest start of a later N_FUN entry seen while a function is open, used as a bound for its
  // end; all ones means none is known.
  uint64_t pending_function_end = ~uint64_t(0);
  int block_depth = 0;
  struct Pending {
    const char* name;
    Type* type;
    Var_kind kind;
    uint64_t value;
  };
  // Variables of the open function that wait for the block they belong to: their entries come
  // before the N_LBRAC that opens it.
  std::vector<Pending> pending;  // oldest first
};

namespace {

// Only the numbering is dropped, not the tables: those of include files stay in table_store, where
// a later N_EXCL may reach them. File 0 gets a new, empty table.
void reset_type_tables(Stab_reader& r) {
  r.files.clear();
  r.files.push_back(&r.table_store.emplace_back());
}

// The new table's file number is the count of files before the call: with only the main file open,
// the first include becomes file 1.
Stab_reader::Type_table* new_file(Stab_reader& r) {
  r.files.push_back(&r.table_store.emplace_back());
  return r.files.back();
}

// The slot of a type number, made on first use; none, with a message, for
// a file number the unit has not opened or a negative index.
Type** type_slot(Stab_reader& r, std::pair<int, int> n) {
  // Lets a type number be used even when no N_SO has set up the tables.
  if (r.files.empty()) reset_type_tables(r);
  if (n.first < 0 || size_t(n.first) >= r.files.size()) {
    fprintf(stderr, "Type file number %d out of range\n", n.first);
    return nullptr;
  }
  if (n.second < 0) {
    fprintf(stderr, "Type index number %d out of range\n", n.second);
    return nullptr;
  }
  // The map holds a pointer to the slot, not the type. INDIRECT types made earlier keep that
  // address, so a definition has to be written through the slot; giving the number a new slot
  // would leave them behind.
  Type**& slot = (*r.files[size_t(n.first)])[n.second];
  if (!slot) slot = &r.m->slot_store.emplace_back(nullptr);
  return slot;
}

// Reads "(1,7)" as (1,7), "5" as (0,5) and "-3" as (0,-3). A malformed number in parentheses is
// reported here, while text that is no number fails silently; callers tell the two apart by
// looking for "(" and so do not report twice. On failure *pp is unchanged.
bool read_type_number(const char** pp, std::pair<int, int>* n) {
  const char* p = *pp;
  if (*p == '(') {
    ++p;
    long a = strtol(p, const_cast<char**>(&p), 10);
    if (*p != ',') return bad_stab(*pp);
    ++p;
    long b = strtol(p, const_cast<char**>(&p), 10);
    if (*p != ')') return bad_stab(*pp);
    ++p;
    *n = {int(a), int(b)};
  } else if ((*p >= '0' && *p <= '9') || *p == '-') {
    long b = strtol(p, const_cast<char**>(&p), 10);
    *n = {0, int(b)};
  } else {
    return false;
  }
  *pp = p;
  return true;
}

Type* read_type(Stab_reader& r, const char** pp, const char* type_name);
Type* method_type(Stab_reader& r, const char** pp, const char* whole);

// The XCOFF built-in types, numbers -1 to -34 of file 0: a name and a
// kind and size; each is made once per reader.
Type* xcoff_type(Stab_reader& r, int number) {
  static const struct {
    const char* name;
    Type_kind kind;
    unsigned char size;
    bool is_unsigned;
  } table[34] = {
      {"int", DEBUG_KIND_INT, 4, false},           {"char", DEBUG_KIND_INT, 1, false},
      {"short", DEBUG_KIND_INT, 2, false},         {"long", DEBUG_KIND_INT, 4, false},
      {"unsigned char", DEBUG_KIND_INT, 1, true},  {"signed char", DEBUG_KIND_INT, 1, false},
      {"unsigned short", DEBUG_KIND_INT, 2, true}, {"unsigned int", DEBUG_KIND_INT, 4, true},
      {"unsigned", DEBUG_KIND_INT, 4, true},       {"unsigned long", DEBUG_KIND_INT, 4, true},
      {"void", DEBUG_KIND_VOID, 0, false},         {"float", DEBUG_KIND_FLOAT, 4, false},
      {"double", DEBUG_KIND_FLOAT, 8, false},      {"long double", DEBUG_KIND_FLOAT, 8, false},
      {"integer", DEBUG_KIND_INT, 4, false},       {"boolean", DEBUG_KIND_BOOL, 4, false},
      {"short real", DEBUG_KIND_FLOAT, 4, false},  {"real", DEBUG_KIND_FLOAT, 8, false},
      // A pointer to a counted string; no type of its own is defined.
      {"stringptr", DEBUG_KIND_VOID, 0, false},    {"character", DEBUG_KIND_INT, 1, true},
      {"logical*1", DEBUG_KIND_BOOL, 1, false},    {"logical*2", DEBUG_KIND_BOOL, 2, false},
      {"logical*4", DEBUG_KIND_BOOL, 4, false},    {"logical", DEBUG_KIND_BOOL, 4, false},
      {"complex", DEBUG_KIND_COMPLEX, 8, false},   {"double complex", DEBUG_KIND_COMPLEX, 16, false},
      {"integer*1", DEBUG_KIND_INT, 1, false},     {"integer*2", DEBUG_KIND_INT, 2, false},
      {"integer*4", DEBUG_KIND_INT, 4, false},     {"wchar", DEBUG_KIND_INT, 2, false},
      {"long long", DEBUG_KIND_INT, 8, false},     {"unsigned long long", DEBUG_KIND_INT, 8, true},
      {"logical*8", DEBUG_KIND_BOOL, 8, false},    {"integer*8", DEBUG_KIND_INT, 8, false},
  };
  // Only the lower limit needs a test, as read_type calls this with negative numbers only. Number
  // -1 uses index 0 and -34 uses index 33.
  if (number < -34) {
    fprintf(stderr, "Unrecognized XCOFF type %d\n", number);
    return nullptr;
  }
  Type*& cached = r.xcoff_types[-number - 1];
  if (!cached) {
    const auto& e = table[-number - 1];
    Type* t = debug_make_type(r.m, e.kind, e.size);
    t->is_unsigned = e.is_unsigned;
    // The named type is cached, not the bare one, so repeated uses of a number give the same type
    // and the name is defined once.
    cached = debug_name_type(r.m, e.name, t);
  }
  return cached;
}

// A number with the C prefixes (0x hexadecimal, 0 octal) and an optional
// sign, as a 32-bit value.  One that does not fit sets *overflow (or, with
// no flag, warns) and reads 0.
uint32_t stab_number(const char** pp, bool* overflow) {
  const char* p = *pp;
  bool negative = *p == '-';
  if (negative) ++p;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 is not skipped here, so that a lone "0" still counts as a digit and is
    // consumed.
    base = 8;
  }
  uint64_t v = 0;
  bool over = false;
  for (;; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') digit = unsigned(*p - '0');
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = unsigned(*p - 'a' + 10);
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = unsigned(*p - 'A' + 10);
    else break;
    // An 8 or 9 in an octal number ends it, leaving the digit for the caller to find where it
    // expects a delimiter.
    if (digit >= base) break;
    v = v * base + digit;
    // Once past 32 bits the value is pinned at 2^32, so each further digit exceeds the limit again
    // and v cannot wrap round to something small. The digits are still consumed, which leaves the
    // cursor at the delimiter.
    if (v > 0xffffffffu) over = true, v = 0x100000000u;  // stays past the limit
  }
  *pp = p;
  if (overflow) *overflow = over;
  if (over) {
    if (!overflow) stab_warn(*pp, "numeric overflow");
    return 0;
  }
  // Negation is modulo 2^32: "-5" gives 0xfffffffb, which callers cast to int32_t to get -5. By
  // the same cast 4294967295 becomes -1, something range_type relies on.
  return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

// A range, "r" index-type ";" lower ";" upper ";": one of the built-in
// integer, floating-point and complex types the bounds stand for, else a
// range over the index type.
Type* range_type(Stab_reader& r, std::pair<int, int> self, const char* type_name, const char** pp) {
  const char* p = *pp;
  const char* whole = p;
  std::pair<int, int> index_number;
  const char* index_text = p;
  if (!read_type_number(&p, &index_number)) return *p == '(' ? nullptr : (bad_stab(whole), nullptr);
  // Compilers describe some basic types as a range over themselves. Such a range has no index type
  // to stand on, so it must match one of the built-in forms below or fail.
  bool self_range = index_number == self;
  Type* index = nullptr;
  bool inline_index = *p == '=';
  if (inline_index) {
    // Goes back to the start of the number, so that read_type sees the whole definition and fills
    // the index type's slot as well.
    p = index_text;
    index = read_type(r, &p, nullptr);
    if (!index) return nullptr;
  }
  if (*p == ';') ++p;
  const char* lower_text = p;
  bool lower_over, upper_over;
  int32_t lower = int32_t(stab_number(&p, &lower_over));
  if (*p++ != ';') return bad_stab(whole), nullptr;
  const char* upper_text = p;
  int32_t upper = int32_t(stab_number(&p, &upper_over));
  if (*p++ != ';') return bad_stab(whole), nullptr;
  *pp = p;
  auto int_of = [&r](unsigned size, bool is_unsigned) { return debug_make_int_type(r.m, size, is_unsigned); };
  // Bounds of 64-bit types do not fit stab_number, so they are compared as text:
  // 01000000000000000000000 is 2^63, 0777777777777777777777 is 2^63-1 and 01777777777777777777777
  // is 2^64-1. With other overflowing text a warning is given and the bound goes on as 0.
  if (lower_over || upper_over) {
    if (!inline_index) {
      if (strncmp(lower_text, "01000000000000000000000;", 24) == 0 &&
          strncmp(upper_text, "0777777777777777777777;", 23) == 0)
        return int_of(8, false);
      if (!lower_over && lower == 0 && strncmp(upper_text, "01777777777777777777777;", 24) == 0) return int_of(8, true);
    }
    stab_warn(whole, "numeric overflow");
  }
  if (!inline_index) {
    if (self_range && lower == 0 && upper == 0) return debug_make_type(r.m, DEBUG_KIND_VOID, 0);
    // An upper bound of 4294967295 also arrives here as -1. The bounds are the same for 4-byte and
    // 8-byte types, so only the type's name tells them apart. This must come before the test for a
    // negative upper bound below, which would turn -1 into a size of one byte.
    if (lower == 0 && upper == -1) {
      if (type_name && strcmp(type_name, "long long int") == 0) return int_of(8, false);
      if (type_name && strcmp(type_name, "long long unsigned int") == 0) return int_of(8, true);
      return int_of(4, true);
    }
    if (self_range && lower == 0 && upper == 127) return int_of(1, false);
    // With an upper bound of 0, a positive lower bound is a size in bytes: "8;0;" is an 8-byte
    // float, or an 8-byte complex type when the range is over itself.
    if (upper == 0 && lower > 0)
      return debug_make_type(r.m, self_range ? DEBUG_KIND_COMPLEX : DEBUG_KIND_FLOAT, unsigned(lower));
    // A negative upper bound is a byte count too: "0;-8;" is an 8-byte unsigned integer. The
    // negation is done in 64 bits, since the smallest 32-bit value has no positive counterpart in
    // 32.
    if (lower == 0 && upper < 0) return int_of(unsigned(-int64_t(upper)), true);
    if (lower == 0 && upper == 255) return int_of(1, true);
    if (lower == 0 && upper == 65535) return int_of(2, true);
    if (upper == 0 && lower < 0 && (self_range || lower == -8)) return int_of(unsigned(-int64_t(lower)), true);
    // Signed types, with the lower bound given as -128 or as 128 for an upper bound of 127. A pair
    // that fits the pattern but has another upper bound, such as -4 to 3, goes on to become a
    // range.
    if (int64_t(lower) == -int64_t(upper) - 1 || int64_t(lower) == int64_t(upper) + 1) {
      if (upper == 127) return int_of(1, false);
      if (upper == 32767) return int_of(2, false);
      if (upper == 2147483647) return int_of(4, false);
    }
  }
  if (self_range) return bad_stab(whole), nullptr;
  if (!index) {
    Type** slot = type_slot(r, index_number);
    if (!slot) return nullptr;
    if (*slot) {
      index = *slot;
    } else {
      // The index type has a number but no definition yet. The INDIRECT type keeps the slot, so a
      // later definition is seen through it.
      index = debug_make_type(r.m, DEBUG_KIND_INDIRECT, 0);
      index->slot = slot;
    }
  }
  Type* t = debug_make_type(r.m, DEBUG_KIND_RANGE, 0);
  t->index = index;
  t->lower = lower;
  t->upper = upper;
  return t;
}

// ---- stub methods: argument types rebuilt from old-style mangled names

// A typedef of the given name in the unit being read, or none.
Type* find_typedef(Stab_reader& r, const char* name) {
  // Only the unit now being read is searched, and the first match in file order wins; a typedef of
  // the same name in another unit does not count.
  if (!r.m->unit) return nullptr;
  for (Source_file* f : r.m->unit->files)
    for (Object* o : f->globals)
      if (o->kind == DEBUG_OBJECT_TYPE && strcmp(o->name, name) == 0) return o->type;
  return nullptr;
}

// A tag reference: the tag already defined, else a new one of that kind
// (a structure when the kind is unknown).
Type* tag_reference(Stab_reader& r, const std::string& name, Type_kind kind) {
  if (Type* t = debug_find_tagged_type(r.m, name.c_str(), DEBUG_KIND_ILLEGAL)) return t;
  for (Stab_reader::Undefined_tag& u : r.undefined_tags)
    if (u.name == name) {
      // A kind given by a later reference replaces an unknown one; a kind already known is kept.
      if (u.kind == DEBUG_KIND_ILLEGAL) u.kind = kind;
      return u.indirect;
    }
  // All references to one undefined name share this slot and its INDIRECT type. Filling the slot
  // once, at the tag's definition or in stab_reader_finish, therefore settles them all.
  Type** slot = debug_new_slot(r.m);
  Type* indirect = debug_make_indirect_type(r.m, slot);
  r.undefined_tags.push_front({name, kind, slot, indirect});
  return indirect;
}

// A cursor over one mangled name. "remembered" holds the text, not the type, of the class and of
// each argument read, and a repeat code reads that text again. The text at "whole" must outlive
// this object, as p points into it.
struct Old_demangler {
  Stab_reader& r;
  const char* whole;  // the mangled name, for messages
  const char* p;
  std::vector<std::string> remembered;
};

bool bad_mangled(Old_demangler& d) {
  fprintf(stderr, "bad mangled name `%s'\n", d.whole);
  return false;
}

// A count: one digit, or several digits ended by "_".
bool old_count(Old_demangler& d, unsigned* out) {
  if (!isdigit((unsigned char)*d.p)) return bad_mangled(d);
  // "3i" gives 3 and leaves "i", and "12_" gives 12. Two digits with no "_" after the number are
  // an error rather than a count of 1 followed by something else.
  if (isdigit((unsigned char)d.p[1])) {
    char* end;
    unsigned long v = strtoul(d.p, &end, 10);
    if (*end != '_') return bad_mangled(d);
    d.p = end + 1;
    *out = unsigned(v);
    return true;
  }
  *out = unsigned(*d.p++ - '0');
  return true;
}

// A decimal length and a name.
bool old_name(Old_demangler& d, std::string* name) {
  if (!isdigit((unsigned char)*d.p)) return bad_mangled(d);
  char* end;
  unsigned long n = strtoul(d.p, &end, 10);
  // A length beyond the end of the text is refused before anything is copied. "3Foo" gives "Foo"
  // and leaves the cursor after it.
  if (strlen(end) < n) return bad_mangled(d);
  name->assign(end, n);
  d.p = end + n;
  return true;
}

Type* old_type(Old_demangler& d);

// A value argument of a template, in the form its type's code gives.
bool old_template_value(Old_demangler& d, const char* type) {
  while (*type == 'C' || *type == 'S' || *type == 'U' || *type == 'V') ++type;
  // Tells whether it consumed a digit, so that an empty number can be refused.
  auto digits = [&d] {
    const char* start = d.p;
    while (isdigit((unsigned char)*d.p)) ++d.p;
    return d.p != start;
  };
  switch (*type) {
    case 'i':
    case 's':
    case 'l':
    case 'x':
    case 'w':
      // An "m" stands for the minus sign, so "m5" is the value -5. The value is only checked and
      // stepped over here, as old_template takes the text from the demangler.
      if (*d.p == 'm') ++d.p;
      return digits() || bad_mangled(d);
    case 'c': return digits() || bad_mangled(d);
    case 'b':
      if (*d.p != '0' && *d.p != '1') return bad_mangled(d);
      ++d.p;
      return true;
    case 'd':
    case 'f':
    case 'r': {
      if (*d.p == 'm') ++d.p;
      // At least one digit is needed before or after the point: "1.", ".5" and "m2.5e3" pass,
      // while a lone "." fails.
      bool any = digits();
      if (*d.p == '.') ++d.p;
      any = digits() || any;
      if (*d.p == 'e') {
        ++d.p;
        if (!digits()) return bad_mangled(d);
      }
      return any || bad_mangled(d);
    }
    // The value of a pointer or reference argument is the name of a symbol, written as a length
    // and a name.
    case 'P':
    case 'p':
    case 'R': {
      std::string name;
      return old_name(d, &name);
    }
    default: return bad_mangled(d);
  }
}

// A template class: "t", a length and name, a count and that many
// arguments, each "Z" and a type (a type parameter) or a type and a value.
// Its name is the demangler's text for it, without the spaces the
// demangler puts in (but for one between two ">").
bool old_template(Old_demangler& d, std::string* printed) {
  const char* start = d.p++;
  std::string name;
  unsigned count;
  if (!old_name(d, &name) || !old_count(d, &count)) return false;
  for (unsigned i = 0; i < count; ++i) {
    bool type_parameter = *d.p == 'Z';
    if (type_parameter) ++d.p;
    // Keeps the start of the type's code, because the form of the value that follows depends on
    // it: after "i" comes a number, after "P" a name.
    const char* type = d.p;
    if (!old_type(d)) return false;
    if (!type_parameter && !old_template_value(d, type)) return false;
  }
  // Only whole names can be demangled, so the class is made the owner of an invented method. The
  // result has the form "Class<args>::NoSuchStrinG...", and what stands before the "::" is the
  // class name.
  static const char probe[] = "NoSuchStrinG";
  std::string mangled = std::string(probe) + "__" + std::string(start, size_t(d.p - start));
  char* text = cplus_demangle(mangled.c_str(), dem_opt_ansi);
  const char* end = text ? strstr(text, "::NoSuchStrinG") : nullptr;
  if (!end) {
    free(text);
    return bad_mangled(d);
  }
  printed->clear();
  // Turns "Foo<int, Bar<int> >" into "Foo<int,Bar<int> >". The name has to match the tag's
  // spelling exactly, since tag_reference compares plain strings.
  for (const char* c = text; c < end; ++c)
    if (*c != ' ' || (c > text && c[-1] == '>' && c[1] == '>')) *printed += *c;
  free(text);
  return true;
}

// The type a name of one part (a length and a name) stands for: a tag of
// kind CLASS, or, with typedef_last, the typedef of that name or a tag.
Type* named_part(Stab_reader& r, const std::string& name, bool typedef_last) {
  if (!typedef_last) return tag_reference(r, name, DEBUG_KIND_CLASS);
  if (Type* t = find_typedef(r, name.c_str())) return t;
  return tag_reference(r, name, DEBUG_KIND_ILLEGAL);
}

// A class: a length and a name, or a "Q" qualified name whose parts are
// looked up as nested types of the parts before them.
Type* old_class(Old_demangler& d, bool typedef_last) {
  std::string name;
  if (*d.p == 't') return old_template(d, &name) ? tag_reference(d.r, name, DEBUG_KIND_CLASS) : nullptr;
  if (*d.p != 'Q') return old_name(d, &name) ? named_part(d.r, name, typedef_last) : nullptr;
  ++d.p;
  unsigned count;
  // The count is one digit, as in "Q2", or a number between underscores, as in "Q_12_".
  // "Q23Foo3Bar" therefore has the two parts Foo and Bar.
  if (*d.p == '_') {
    ++d.p;
    char* end;
    count = unsigned(strtoul(d.p, &end, 10));
    if (end == d.p || *end != '_') return bad_mangled(d), nullptr;
    d.p = end + 1;
  } else {
    if (!isdigit((unsigned char)*d.p)) return bad_mangled(d), nullptr;
    count = unsigned(*d.p++ - '0');
    if (*d.p == '_') ++d.p;
  }
  Type* t = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    if (*d.p == '_') ++d.p;
    if (!(*d.p == 't' ? old_template(d, &name) : old_name(d, &name))) return nullptr;
    Type* nested = nullptr;
    // A part is sought first among the named or tagged types of the fields of the type before it.
    // If it is not found there, or the earlier type has no fields yet, it is looked up by its bare
    // name.
    if (std::vector<Field>* fields = t ? debug_get_fields(t) : nullptr)
      for (const Field& f : *fields)
        if (f.type && (f.type->kind == DEBUG_KIND_NAMED || f.type->kind == DEBUG_KIND_TAGGED) && f.type->naming &&
            name == f.type->naming->name)
          nested = f.type;
    // typedef_last applies to the last part only; the parts before it are taken as classes.
    t = nested ? nested : named_part(d.r, name, typedef_last && i + 1 == count);
  }
  // A count of 0 leaves no type and is an error.
  return t ? t : (bad_mangled(d), nullptr);
}

// The unit's own typedef wins, tried in the order given, so an argument refers to the type the
// unit defined. "made" is the fallback when the unit defines no such name.
Type* basic_or_typedef(Stab_reader& r, std::initializer_list<const char*> names, Type* made) {
  for (const char* n : names)
    if (Type* t = find_typedef(r, n)) return t;
  return made;
}

bool old_args(Old_demangler& d, std::vector<Type*>* args, bool* varargs);

// Reads one type code with its qualifiers and moves the cursor past it. It calls itself for the
// type a pointer, array or function is built on. Null means failure, and the cursor is then of no
// use.
Type* old_type(Old_demangler& d) {
  Model* m = d.r.m;
  bool is_const = false, is_volatile = false, is_unsigned = false, is_signed = false;
  for (;; ++d.p) {
    if (*d.p == 'C') is_const = true;
    else if (*d.p == 'V') is_volatile = true;
    else if (*d.p == 'U') is_unsigned = true;
    else if (*d.p == 'S') is_signed = true;
    else break;
  }
  Type* t = nullptr;
  char c = *d.p;
  // Does not step over the terminating zero. An empty code falls to the default case and is
  // reported.
  if (c) ++d.p;
  switch (c) {
    // "A10_i" is an array of int with bounds 0 and 10: the number is taken as the upper bound, not
    // as a count of elements.
    case 'A': {
      char* end;
      unsigned long n = strtoul(d.p, &end, 10);
      if (end == d.p || *end != '_') return bad_mangled(d), nullptr;
      d.p = end + 1;
      Type* element = old_type(d);
      Type* index = basic_or_typedef(d.r, {"int"}, nullptr);
      if (!index) index = debug_make_int_type(m, 4, false);
      t = debug_make_array_type(m, element, index, 0, int64_t(n), false);
      break;
    }
    // "Fi_v" is a function taking int and returning void. old_args stops at the "_", which must be
    // there to part the arguments from the return type.
    case 'F': {
      std::vector<Type*> args;
      bool varargs = false;
      if (!old_args(d, &args, &varargs)) return nullptr;
      if (*d.p++ != '_') return bad_mangled(d), nullptr;
      t = debug_make_function_type(m, old_type(d), &args, varargs);
      break;
    }
    // A "G" adds nothing to the type and is passed over.
    case 'G': t = old_type(d); break;
    case 'M':
    case 'O': {
      Type* domain = old_class(d, false);
      if (!domain) return nullptr;
      if (c == 'O') {
        if (*d.p++ != '_') return bad_mangled(d), nullptr;
        Type* target = old_type(d);
        if (!target) return nullptr;
        t = debug_make_type(m, DEBUG_KIND_OFFSET, 0);
        t->index = domain;
        t->target = target;
        break;
      }
      // A qualifier on the member function is passed over and leaves no trace in the type.
      if (*d.p == 'C' || *d.p == 'V') ++d.p;
      if (*d.p++ != 'F') return bad_mangled(d), nullptr;
      std::vector<Type*> args;
      bool varargs = false;
      if (!old_args(d, &args, &varargs)) return nullptr;
      if (*d.p++ != '_') return bad_mangled(d), nullptr;
      t = debug_make_method_type(m, old_type(d), domain, &args, varargs);
      break;
    }
    case 'P':
    case 'p': t = debug_make_pointer_type(m, old_type(d)); break;
    case 'R': t = debug_make_reference_type(m, old_type(d)); break;
    case 'T': {
      unsigned i;
      if (!old_count(d, &i) || i >= d.remembered.size()) return bad_mangled(d), nullptr;
      // Reads the remembered text with a cursor of its own, so d.p stays just after the "T" code.
      // It gets a copy of the whole list, as the text may itself contain repeat codes.
      Old_demangler again{d.r, d.whole, d.remembered[i].c_str(), d.remembered};
      t = old_type(again);
      break;
    }
    case 'Q':
    case 't':
      // Steps back, since old_class decides by this same character which form the name has.
      --d.p;
      t = old_class(d, true);
      break;
    case 'b': t = basic_or_typedef(d.r, {"bool"}, debug_make_type(m, DEBUG_KIND_BOOL, 4)); break;
    case 'c':
      t = basic_or_typedef(d.r, {is_unsigned ? "unsigned char" : is_signed ? "signed char" : "char"},
                           debug_make_int_type(m, 1, is_unsigned));
      break;
    case 'd': t = basic_or_typedef(d.r, {"double"}, debug_make_float_type(m, 8)); break;
    case 'f': t = basic_or_typedef(d.r, {"float"}, debug_make_float_type(m, 4)); break;
    case 'i':
      t = basic_or_typedef(d.r, {is_unsigned ? "unsigned int" : "int"}, debug_make_int_type(m, 4, is_unsigned));
      break;
    case 'l':
      t = basic_or_typedef(d.r, {is_unsigned ? "long unsigned int" : "long int"}, debug_make_int_type(m, 4, is_unsigned));
      break;
    case 'r': t = basic_or_typedef(d.r, {"long double"}, debug_make_float_type(m, 8)); break;
    case 's':
      t = basic_or_typedef(d.r, {is_unsigned ? "short unsigned int" : "short int"},
                           debug_make_int_type(m, 2, is_unsigned));
      break;
    case 'v': t = basic_or_typedef(d.r, {"void"}, debug_make_void_type(m)); break;
    case 'w': t = basic_or_typedef(d.r, {"__wchar_t"}, debug_make_int_type(m, 2, true)); break;
    case 'x':
      t = basic_or_typedef(d.r, {is_unsigned ? "long long unsigned int" : "long long int"},
                           debug_make_int_type(m, 8, is_unsigned));
      break;
    default:
      if (isdigit((unsigned char)c)) {
        --d.p;
        t = old_class(d, true);
        break;
      }
      return bad_mangled(d), nullptr;
  }
  if (!t) return nullptr;
  // Const is applied first, so with both qualifiers the result is a volatile type over a const
  // one, whatever their order in the name.
  if (is_const) t = debug_make_const_type(m, t);
  if (is_volatile) t = debug_make_volatile_type(m, t);
  return t;
}

// Arguments up to "_", "e" or the end; "T" and "N" repeat remembered ones.
bool old_args(Old_demangler& d, std::vector<Type*>* args, bool* varargs) {
  while (*d.p && *d.p != '_' && *d.p != 'e') {
    // "T1" repeats remembered type 1 once, and "N21" repeats type 1 twice. In a method name the
    // class is remembered first, so it is number 0 and the first argument number 1. Repeated
    // arguments are not remembered again.
    if (*d.p == 'T' || *d.p == 'N') {
      bool n = *d.p++ == 'N';
      unsigned count = 1, index;
      if (n && !old_count(d, &count)) return false;
      if (!old_count(d, &index) || index >= d.remembered.size()) return bad_mangled(d);
      for (unsigned i = 0; i < count; ++i) {
        Old_demangler again{d.r, d.whole, d.remembered[index].c_str(), d.remembered};
        Type* t = old_type(again);
        if (!t) return false;
        args->push_back(t);
      }
      continue;
    }
    const char* start = d.p;
    Type* t = old_type(d);
    if (!t) return false;
    // Remembered only after it has been read whole. The arguments of a function type inside it
    // were added to the same list first and so have lower numbers.
    d.remembered.emplace_back(start, size_t(d.p - start));
    args->push_back(t);
  }
  if (*d.p == 'e') {
    *varargs = true;
    ++d.p;
  }
  return true;
}

// ---- stub methods with Itanium-ABI names: the demangler's component tree

// The printed text of a component, or none.
std::string printed_component(dem_node* n, bool* ok) {
  size_t allocated = 0;
  // The 32 is the demangler's first guess at the length, not a limit. The text comes from malloc
  // and is freed once copied.
  char* text = cplus_demangle_print(dem_opt_params | dem_opt_ansi, n, 32, &allocated);
  *ok = text != nullptr;
  std::string out = text ? text : "";
  free(text);
  return out;
}

Type* itanium_type(Stab_reader& r, dem_node* n, Type* context, bool* varargs);

bool itanium_args(Stab_reader& r, dem_node* list, std::vector<Type*>* args, bool* varargs) {
  // The list is a chain of nodes: the left child is an argument, the right child is the rest of
  // the list.
  for (dem_node* a = list; a; a = a->u.sub.right) {
    if (a->kind != dem_kind_arg_list) {
      fprintf(stderr, "Unexpected type in v3 arglist demangling\n");
      return false;
    }
    // A node without an argument stands for an empty list.
    if (!a->u.sub.left) break;
    bool is_varargs = false;
    Type* t = itanium_type(r, a->u.sub.left, nullptr, &is_varargs);
    // Tested before the null check: "..." returns no type but sets the flag, and would otherwise
    // count as a failure.
    if (is_varargs) {
      *varargs = true;
      continue;
    }
    if (!t) return false;
    args->push_back(t);
  }
  // A lone void is no arguments.
  if (args->size() == 1 && (*args)[0]->kind == DEBUG_KIND_VOID) args->clear();
  return true;
}

// Sizes are fixed here, with long and unsigned long at 4 bytes. For "..." it returns null with
// *varargs set; callers that can take no varargs pass a null pointer and get an error instead.
Type* itanium_builtin(Stab_reader& r, const std::string& name, bool* varargs) {
  struct Builtin {
    const char* name;
    char kind;
    unsigned size;
    bool is_unsigned;
  };
  static const Builtin table[] = {
      {"signed char", 'i', 1, false}, {"char", 'i', 1, false}, {"bool", 'b', 1, false},
      {"double", 'f', 8, false}, {"long double", 'f', 8, false}, {"float", 'f', 4, false},
      {"__float128", 'f', 16, false}, {"unsigned char", 'i', 1, true}, {"int", 'i', 4, false},
      {"long", 'i', 4, false}, {"unsigned int", 'i', 4, true}, {"unsigned long", 'i', 4, true},
      {"wchar_t", 'i', 4, true}, {"__int128", 'i', 16, false}, {"unsigned __int128", 'i', 16, true},
      {"short", 'i', 2, false}, {"unsigned short", 'i', 2, true}, {"void", 'v', 0, false},
      {"long long", 'i', 8, false}, {"unsigned long long", 'i', 8, true},
  };
  if (name == "...") {
    if (!varargs) {
      fprintf(stderr, "Unexpected demangled varargs\n");
      return nullptr;
    }
    *varargs = true;
    return nullptr;
  }
  for (const Builtin& b : table)
    if (name == b.name) {
      if (b.kind == 'v') return debug_make_void_type(r.m);
      if (b.kind == 'b') return debug_make_type(r.m, DEBUG_KIND_BOOL, 1);
      if (b.kind == 'f') return debug_make_float_type(r.m, b.size);
      return debug_make_int_type(r.m, b.size, b.is_unsigned);
    }
  fprintf(stderr, "Unrecognized demangled builtin type\n");
  return nullptr;
}

// Turns a node of the demangler's tree into a type. "context" is the class in which a plain name
// is sought first, and only the qualified case supplies one; "varargs" is passed on only to a
// built-in type.
Type* itanium_type(Stab_reader& r, dem_node* n, Type* context, bool* varargs) {
  if (!n) return nullptr;
  bool ok;
  switch (n->kind) {
    case dem_kind_name: {
      std::string name(n->u.name.text, size_t(n->u.name.len));
      if (std::vector<Field>* fields = context ? debug_get_fields(context) : nullptr)
        for (const Field& f : *fields) {
          Type* ft = f.type;
          if (ft && (ft->kind == DEBUG_KIND_NAMED || ft->kind == DEBUG_KIND_TAGGED) && ft->naming &&
              name == ft->naming->name)
            return ft;
        }
      // The name alone does not tell a structure from an enumeration, so the kind is left open for
      // a later reference or definition to settle.
      return tag_reference(r, name, DEBUG_KIND_ILLEGAL);
    }
    case dem_kind_std_abbrev: {
      std::string name = printed_component(n, &ok);
      return ok ? tag_reference(r, name, DEBUG_KIND_ILLEGAL) : nullptr;
    }
    case dem_kind_qualified: {
      // For "A::B" the left side gives A, which becomes the context for finding B among the types
      // of A's fields. If it is not there, B becomes a reference to a tag of that bare name.
      Type* left = itanium_type(r, n->u.sub.left, context, nullptr);
      if (!left) return nullptr;
      return itanium_type(r, n->u.sub.right, left, nullptr);
    }
    case dem_kind_template: {
      std::string name = printed_component(n, &ok);
      if (!ok) {
        fprintf(stderr, "Failed to print demangled template\n");
        return nullptr;
      }
      return tag_reference(r, name, DEBUG_KIND_CLASS);
    }
    // The model gets no trace of restrict: the type below it is returned as it is.
    case dem_kind_restrict: return itanium_type(r, n->u.sub.left, nullptr, nullptr);
    case dem_kind_volatile: return debug_make_volatile_type(r.m, itanium_type(r, n->u.sub.left, nullptr, nullptr));
    case dem_kind_const: return debug_make_const_type(r.m, itanium_type(r, n->u.sub.left, nullptr, nullptr));
    case dem_kind_pointer: return debug_make_pointer_type(r.m, itanium_type(r, n->u.sub.left, nullptr, nullptr));
    case dem_kind_reference:
    case dem_kind_rvalue_reference:
      return debug_make_reference_type(r.m, itanium_type(r, n->u.sub.left, nullptr, nullptr));
    case dem_kind_function_type: {
      // Names of many functions carry no return type; void then stands in for it, so the absence
      // is not taken as a failure.
      Type* ret = n->u.sub.left ? itanium_type(r, n->u.sub.left, nullptr, nullptr) : debug_make_void_type(r.m);
      std::vector<Type*> args;
      bool va = false;
      if (!ret || !itanium_args(r, n->u.sub.right, &args, &va)) return nullptr;
      return debug_make_function_type(r.m, ret, &args, va);
    }
    case dem_kind_builtin: {
      std::string name = printed_component(n, &ok);
      if (!ok) {
        fprintf(stderr, "Couldn't get demangled builtin type\n");
        return nullptr;
      }
      return itanium_builtin(r, name, varargs);
    }
    default: fprintf(stderr, "Unrecognized demangle component %d\n", int(n->kind)); return nullptr;
  }
}

// The argument list of an Itanium-ABI physical name.
bool itanium_arguments(Stab_reader& r, const char* physname, std::vector<Type*>* args, bool* varargs) {
  // Owns the storage of the tree's nodes, so it is freed only after itanium_args has finished with
  // them.
  void* memory = nullptr;
  dem_node* tree = itanium_demangle_components(physname, dem_opt_params | dem_opt_ansi, &memory);
  if (!tree) {
    fprintf(stderr, "bad mangled name `%s'\n", physname);
    return false;
  }
  bool ok = false;
  // A function's name is a typed name whose left child is the name and whose right child is the
  // function type. The arguments hang on the right of that type, its return type on the left.
  if (tree->kind != dem_kind_typed_name || !tree->u.sub.right || tree->u.sub.right->kind != dem_kind_function_type)
    fprintf(stderr, "Demangled name is not a function\n");
  else
    ok = itanium_args(r, tree->u.sub.right->u.sub.right, args, varargs);
  free(memory);
  return ok;
}

// The METHOD type of a stub variant from its physical name, rebuilt first
// into the full mangled name when it holds only the argument types.
Type* stub_method_type(Stab_reader& r, const char* method_name, const char* type_name, Type* domain, Method_variant* v,
                       const char* whole) {
  // The mangled name gives only the arguments. The return type comes from the METHOD type already
  // read, so a variant of another type cannot be completed.
  Type* return_type = v->type && v->type->kind == DEBUG_KIND_METHOD ? v->type->target : nullptr;
  if (!return_type) return bad_stab(whole), nullptr;
  const char* phys = v->physname;
  // A physical name that begins like "__3Foo", "__Q2", "__t" or "__ct" already holds the class and
  // is used as it stands.
  bool full_ctor = (phys[0] == '_' && phys[1] == '_' && (isdigit((unsigned char)phys[2]) || phys[2] == 'Q' || phys[2] == 't')) ||
                   strncmp(phys, "__ct", 4) == 0;
  bool ctor = full_ctor || (type_name && strcmp(method_name, type_name) == 0);
  // Destructors begin with "_$_", "_._" or "__dt". Their names are not rebuilt and their argument
  // list is left empty.
  bool dtor = (phys[0] == '_' && (phys[1] == '$' || phys[1] == '.') && phys[2] == '_') || strncmp(phys, "__dt", 4) == 0;
  bool itanium = phys[0] == '_' && phys[1] == 'Z';
  if (itanium) {
    std::vector<Type*> args;
    bool varargs = false;
    if (!itanium_arguments(r, phys, &args, &varargs)) return nullptr;
    return debug_make_method_type(r.m, return_type, domain, &args, varargs);
  }
  std::string rebuilt;
  size_t args_at = std::string::npos;
  // Builds the name in full. For the const method get of class Foo with the physical name "i" the
  // result is "get__C3Fooi"; for a constructor the method name is left out, giving "__3Fooi".
  if (!dtor && !full_ctor) {
    if (!ctor) {
      if ((method_name[0] == 'o' && method_name[1] == 'p' && (method_name[2] == '$' || method_name[2] == '.'))) {
        // After "op$" or "op." comes the operator's own text, which has to be replaced by its
        // mangling code; the three-character prefix is kept.
        const char* code = cplus_mangle_opname(method_name + 3, 0);
        if (!code) {
          fprintf(stderr, "No mangling for \"%s\"\n", method_name);
          return nullptr;
        }
        rebuilt.assign(method_name, 3);
        rebuilt += code;
      } else {
        rebuilt = method_name;
      }
    }
    // Marks where the "__" is put. Searching for it afterwards could stop too early, as a method's
    // own name may contain "__".
    args_at = rebuilt.size();
    rebuilt += "__";
    if (v->is_const) rebuilt += "C";
    if (v->is_volatile) rebuilt += "V";
    if (type_name && !strchr(type_name, '<')) rebuilt += std::to_string(strlen(type_name)) + type_name;
    rebuilt += phys;
    // The variant's physical name becomes the full one, while "phys" still points to the original
    // text. The test of *phys below thus asks whether any argument types were given at all.
    v->physname = debug_save_string(r.m, rebuilt.data(), rebuilt.size());
  }
  std::vector<Type*> args;
  bool varargs = false;
  if (*phys && !dtor) {
    const char* name = v->physname;
    const char* at;
    if (args_at != std::string::npos) {
      at = name + args_at;
    } else {
      // For a name that was already complete, the "__" has to be searched for. In a longer run of
      // underscores the last two count, so that the class text begins right after them.
      at = strstr(name, "__");
      while (at && at[2] == '_') ++at;
    }
    if (!at) {
      fprintf(stderr, "no argument types in mangled string\n");
      return nullptr;
    }
    // Starts after the "__", so for "get__C3Fooi" the cursor stands at "C3Fooi".
    Old_demangler d{r, name, at + 2, {}};
    // The class (its text remembered) and its qualifiers, in either order.
    for (bool seen_class = false;;) {
      if (*d.p == 'C' || *d.p == 'S') {
        ++d.p;
      } else if (!seen_class && (isdigit((unsigned char)*d.p) || *d.p == 'Q' || *d.p == 't')) {
        const char* start = d.p;
        if (!old_class(d, false)) return nullptr;
        // The class becomes remembered type 0, which keeps the numbers used by later "T" and "N"
        // codes in step.
        d.remembered.emplace_back(start, size_t(d.p - start));
        seen_class = true;
      } else {
        break;
      }
    }
    if (*d.p == 'F') ++d.p;
    else if (*d.p == '_') return bad_mangled(d), nullptr;
    if (!old_args(d, &args, &varargs)) return nullptr;
  }
  return debug_make_method_type(r.m, return_type, domain, &args, varargs);
}

// A C++ method's variants, after its "name::", up to the ";" that ends it.
bool read_method(Stab_reader& r, const char** pp, const char* whole, const char* name, Method* method,
                 const char* type_name, Type* domain) {
  // Each variant is a type, ":", a physical name, ";", an access digit, a qualifier letter and a
  // kind: "." for an ordinary method, "?" for a static and "*" for a virtual one. *pp moves only
  // on success.
  const char* p = *pp;
  method->name = name;
  // Holds a type read too early: after a virtual method's offset comes either the class that
  // introduced it or the type of the next variant, and only the character after it tells which.
  Type* next_type = nullptr;
  while (*p && *p != ';') {
    Method_variant v{nullptr, nullptr, DEBUG_VISIBILITY_PUBLIC, false, false, 0, nullptr};
    v.type = next_type ? next_type : read_type(r, &p, nullptr);
    next_type = nullptr;
    if (!v.type) return false;
    if (*p++ != ':') return bad_stab(whole);
    const char* end = strchr(p, ';');
    if (!end) return bad_stab(whole);
    v.physname = debug_save_string(r.m, p, size_t(end - p));
    p = end + 1;
    v.visibility = *p == '0' ? DEBUG_VISIBILITY_PRIVATE : *p == '1' ? DEBUG_VISIBILITY_PROTECTED : DEBUG_VISIBILITY_PUBLIC;
    if (*p) ++p;
    switch (*p) {
      case 'A': ++p; break;
      case 'B': v.is_const = true, ++p; break;
      case 'C': v.is_volatile = true, ++p; break;
      case 'D': v.is_const = v.is_volatile = true, ++p; break;
      // The qualifier letter is missing and this is already the kind character, so it is left for
      // the next switch.
      case '*':
      case '.':
      case '?': break;
      default: stab_warn(whole, "const/volatile indicator missing"); break;
    }
    bool is_static = false;
    switch (*p) {
      case '.': ++p; break;
      case '?': ++p, is_static = true; break;
      case '*': {
        ++p;
        // Only the low 31 bits are the offset in the virtual table: 0x80000002 gives 2.
        v.voffset = uint64_t(parse_number(&p)) & 0x7fffffff;
        if (*p++ != ';') return bad_stab(whole);
        if (*p && *p != ';') {
          Type* t = read_type(r, &p, nullptr);
          if (!t) return false;
          // A ":" means that the type just read begins the next variant, so this one gets no
          // context class.
          if (*p == ':') {
            next_type = t;
          } else {
            if (*p++ != ';') return bad_stab(whole);
            v.context = t;
          }
        }
        break;
      }
      default: fprintf(stderr, "member function type missing\n"); break;
    }
    // All ones marks a static method, to tell it from an offset of 0.
    if (is_static) v.voffset = ~uint64_t(0);
    // A stub variant: its argument types are given only by its mangled
    // physical name.
    bool stub = (v.type->kind == DEBUG_KIND_METHOD && !v.type->args_known) ||
                (is_static && strncmp(v.physname, name, strlen(name)) != 0);
    if (stub) {
      // Replaces the incomplete type, and may also replace v.physname by the rebuilt name, so it
      // must run before the variant is stored.
      v.type = stub_method_type(r, name, type_name, domain, &v, whole);
      if (!v.type) return false;
    }
    method->variants.push_back(v);
  }
  if (*p == ';') ++p;
  *pp = p;
  return true;
}

Type* struct_type(Stab_reader& r, const char** pp, bool is_struct, std::pair<int, int> self, const char* whole,
                  const char* type_name) {
  // The order of the parts is fixed: size in bytes, base classes, fields, methods, then the
  // virtual-table pointer. The type begins as a plain structure or union, and its kind is settled
  // only at the end.
  const char* p = *pp;
  long size = strtol(p, const_cast<char**>(&p), 10);
  Type* t = debug_make_type(r.m, is_struct ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, unsigned(size));
  t->fields = debug_new_fields(r.m);
  bool is_class = false;
  // Base classes: "!" count "," and per base its virtual and visibility
  // characters, bit offset, "," type ";".
  if (*p == '!') {
    ++p;
    long count = strtol(p, const_cast<char**>(&p), 10);
    if (*p++ != ',') return bad_stab(whole), nullptr;
    // One base of "!1,020,(0,5);" reads as: not virtual (0), public (2), bit offset 0, type (0,5).
    for (long i = 0; i < count; ++i) {
      Baseclass b{nullptr, 0, false, DEBUG_VISIBILITY_PUBLIC};
      if (*p == '1') b.is_virtual = true;
      else if (*p != '0') stab_warn(whole, "unknown virtual character for baseclass");
      if (*p) ++p;
      if (*p == '0') b.visibility = DEBUG_VISIBILITY_PRIVATE;
      else if (*p == '1') b.visibility = DEBUG_VISIBILITY_PROTECTED;
      else if (*p != '2') stab_warn(whole, "unknown visibility character for baseclass");
      if (*p) ++p;
      b.bitpos = uint64_t(parse_number(&p));
      if (*p++ != ',') return bad_stab(whole), nullptr;
      b.type = read_type(r, &p, nullptr);
      if (!b.type || *p++ != ';') return nullptr;
      t->bases.push_back(b);
    }
    is_class = true;
  }
  while (*p && *p != ';') {
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      // A C++ abbreviation: a virtual base or virtual-table pointer.
      if (p[1] != 'v' || !p[2]) return bad_stab(whole), nullptr;
      const char* prefix = p[2] == 'b' ? "_vb$" : p[2] == 'f' ? "_vptr$" : nullptr;
      if (!prefix) stab_warn(whole, "unrecognized C++ abbreviation");
      // Steps over the "$vb" or "$vf". Then come the class concerned, ":", the field's own type,
      // "," and its bit offset: "$vf(0,5):(0,6),0;" gives a field "_vptr$Foo" if (0,5) is named
      // Foo.
      p += 3;
      Type* concerned = read_type(r, &p, nullptr);
      if (!concerned || *p++ != ':') return bad_stab(whole), nullptr;
      Type* ft = read_type(r, &p, nullptr);
      if (!ft || *p++ != ',') return bad_stab(whole), nullptr;
      long long bitpos = parse_number(&p);
      if (*p++ != ';') return bad_stab(whole), nullptr;
      std::string name = prefix ? prefix : "INVALID_CPLUSPLUS_ABBREV";
      if (prefix) {
        Type* named = concerned;
        // The class may be known only through its slot so far. The limit of 100 steps ends a chain
        // of slots that leads back to itself.
        for (int i = 0; named && named->kind == DEBUG_KIND_INDIRECT && i < 100; ++i) named = named->slot ? *named->slot : nullptr;
        if (named && (named->kind == DEBUG_KIND_NAMED || named->kind == DEBUG_KIND_TAGGED) && named->naming) {
          name += named->naming->name;
        } else {
          stab_warn(whole, "unnamed $vb type");
          name += "FOO";
        }
      }
      t->fields->push_back(Field{debug_save_string(r.m, name.data(), name.size()), ft, uint64_t(bitpos), 0,
                                 DEBUG_VISIBILITY_PRIVATE});
      continue;
    }
    const char* colon = strchr(p, ':');
    if (!colon) return bad_stab(whole), nullptr;
    // A double colon after a name means that the fields are over. p still stands at the name,
    // which the method loop reads again.
    if (colon[1] == ':') break;  // the methods start
    const char* name = debug_save_string(r.m, p, size_t(colon - p));
    p = colon + 1;
    Visibility vis = DEBUG_VISIBILITY_PUBLIC;
    if (*p == '/') {
      // The access of a C++ member: 0 private, 1 protected, 2 public.
      if (!p[1]) return nullptr;
      if (p[1] == '0') vis = DEBUG_VISIBILITY_PRIVATE;
      else if (p[1] == '1') vis = DEBUG_VISIBILITY_PROTECTED;
      else if (p[1] != '2') stab_warn(p, "unknown visibility character for field");
      p += 2;
    }
    Type* ft = read_type(r, &p, nullptr);
    if (!ft) return nullptr;
    if (*p == ':') {
      // A static member and its physical name.
      const char* end = strchr(++p, ';');
      if (!end) return bad_stab(whole), nullptr;
      Field f{name, ft, 0, 0, vis};
      f.is_static = true;
      f.physname = debug_save_string(r.m, p, size_t(end - p));
      t->fields->push_back(f);
      p = end + 1;
      is_class = true;
      continue;
    }
    if (*p++ != ',') return bad_stab(whole), nullptr;
    long long bitpos = parse_number(&p);
    if (*p++ != ',') return nullptr;
    long long bitsize = parse_number(&p);
    if (*p++ != ';') return nullptr;
    // A field with both offset and size 0 takes no space in the layout. This mark replaces the
    // access read above.
    if (bitpos == 0 && bitsize == 0) vis = DEBUG_VISIBILITY_IGNORE;
    t->fields->push_back(Field{name, ft, uint64_t(bitpos), uint64_t(bitsize), vis});
  }
  // Methods: "name::" and its variants, each method ended by ";".
  while (*p && *p != ';') {
    const char* colons = strstr(p, "::");
    if (!colons) return bad_stab(whole), nullptr;
    std::string name(p, size_t(colons - p));
    p = colons + 2;
    if (name.compare(0, 3, "op$") == 0) {
      // An operator: its name runs to the next ".".
      const char* dot = strchr(p, '.');
      if (!dot) return bad_stab(whole), nullptr;
      // The method's name becomes the operator's text: from "op$::+." the name is "+", and the
      // variants begin after the dot.
      name.assign(p, size_t(dot - p));
      p = dot + 1;
    }
    Method m;
    // The domain of a stub: the class being defined, by its type number.
    Type** self_slot = type_slot(r, self);
    if (!self_slot) return nullptr;
    Type* domain = debug_make_indirect_type(r.m, self_slot);
    if (!read_method(r, &p, whole, debug_save_string(r.m, name.data(), name.size()), &m, type_name, domain))
      return nullptr;
    t->methods.push_back(std::move(m));
    is_class = true;
  }
  // The loops also stop at the end of the string, so this is where a description cut short is
  // refused.
  if (*p != ';') return nullptr;
  ++p;
  // The virtual-table pointer: "~" [+-=] "%" and the type holding it.
  if (*p == '~') {
    ++p;
    if (*p == '+' || *p == '-' || *p == '=') ++p;
    if (*p == '%') {
      ++p;
      std::pair<int, int> n;
      const char* q = p;
      if (!read_type_number(&q, &n)) return bad_stab(whole), nullptr;
      // The class holds its own pointer, so t is used directly; its slot is not filled yet.
      // Otherwise the type read is the class that holds it.
      if (n == self) {
        t->vptr = t;
        p = q;
        if (*p == ';') ++p;
      } else {
        t->vptr = read_type(r, &p, nullptr);
        if (!t->vptr) return nullptr;
        // The rest up to a ";" is skipped; the copier's own stabs end the
        // string there instead.
        const char* end = strchr(p, ';');
        p = end ? end + 1 : p + strlen(p);
      }
      is_class = true;
    }
  }
  // Done last, because a base class, a static member, a method or a virtual-table pointer can each
  // turn a structure into a class.
  if (is_class) t->kind = is_struct ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS;
  *pp = p;
  return t;
}

Type* enum_type(Stab_reader& r, const char** pp) {
  const char* p = *pp;
  const char* whole = p;
  // A "-" form starts with text up to a ":" that is not used.
  if (*p == '-') {
    const char* colon = strchr(p, ':');
    if (!colon) return bad_stab(whole), nullptr;
    p = colon + 1;
  }
  Type* t = debug_make_type(r.m, DEBUG_KIND_ENUM, 4);
  t->names = debug_new_names(r.m);
  // "red:0,green:1,;" gives the names red and green and the values 0 and 1. Both lists grow
  // together, so an index is valid in both.
  while (*p && *p != ';' && *p != ',') {
    const char* colon = strchr(p, ':');
    if (!colon) return bad_stab(whole), nullptr;
    t->names->push_back(debug_save_string(r.m, p, size_t(colon - p)));
    p = colon + 1;
    t->values.push_back(int32_t(stab_number(&p, nullptr)));
    if (*p++ != ',') return bad_stab(whole), nullptr;
  }
  if (*p == ';') ++p;
  *pp = p;
  return t;
}

// The kind a type comes to through indirections and names (ILLEGAL for an
// empty slot or a chain that does not end).
Type_kind real_kind(Type* t) {
  // The bound of 100 steps is what ends a loop, for example two names defined through each other's
  // slots.
  for (int i = 0; t && i < 100; ++i) {
    if (t->kind == DEBUG_KIND_INDIRECT) t = t->slot ? *t->slot : nullptr;
    else if (t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED) t = t->target;
    else return t->kind;
  }
  return DEBUG_KIND_ILLEGAL;
}

// A method type after its "#": "#" and the return type (no domain, the
// arguments unknown), or the domain, the return type and the arguments,
// each after a ",", up to a ";".
Type* method_type(Stab_reader& r, const char** pp, const char* whole) {
  const char* p = *pp;
  Type* t = debug_make_type(r.m, DEBUG_KIND_METHOD, 0);
  // args_known stays false in this form. That is how read_method recognizes a stub whose arguments
  // have to come from its physical name.
  if (*p == '#') {
    ++p;
    t->target = read_type(r, &p, nullptr);
    if (!t->target) return nullptr;
    if (*p++ != ';') {
      bad_stab(whole);
      return nullptr;
    }
    *pp = p;
    return t;
  }
  t->index = read_type(r, &p, nullptr);
  if (!t->index) return nullptr;
  if (*p++ != ',') {
    bad_stab(whole);
    return nullptr;
  }
  t->target = read_type(r, &p, nullptr);
  if (!t->target) return nullptr;
  t->args_known = true;
  // A string that ends early fails the test for ",", so the loop cannot run past the terminator.
  while (*p != ';') {
    if (*p++ != ',') {
      bad_stab(whole);
      return nullptr;
    }
    Type* arg = read_type(r, &p, nullptr);
    if (!arg) return nullptr;
    t->args.push_back(arg);
  }
  ++p;
  // A list ending in void is not varargs; an empty list, or one ending in
  // anything else, is.
  if (!t->args.empty() && real_kind(t->args.back()) == DEBUG_KIND_VOID) t->args.pop_back();
  else t->varargs = true;
  *pp = p;
  return t;
}

// One type: a number, or a number "=" a definition.
Type* read_type(Stab_reader& r, const char** pp, const char* type_name) {
  const char* p = *pp;
  // Cleared on nested calls too, so it describes the last type read, not the outermost; the "T"
  // case of read_symbol picks it up right after its own read.
  r.self_reference = false;
  std::pair<int, int> n;
  if (!read_type_number(&p, &n)) {
    // A definition without a number.
    n = {-1, -1};
    if (*p == '(') return nullptr;  // a malformed number, reported
    if (!*p) return bad_stab(*pp), nullptr;
    // Balances the "++p" below, which normally skips the "=". The number (-1,-1) set above means
    // that there is no slot to fill at the end.
    --p;  // as if after "="
  } else if (*p != '=') {
    *pp = p;
    // Negative numbers without a definition are built-ins and have no slot; type_slot would refuse
    // them.
    if (n.first == 0 && n.second < 0) return xcoff_type(r, n.second);
    Type** slot = type_slot(r, n);
    if (!slot) return nullptr;
    if (*slot) return *slot;
    // A forward reference: the type is numbered but not yet defined. It keeps the slot, so the
    // later definition is found through it.
    Type* ind = debug_make_type(r.m, DEBUG_KIND_INDIRECT, 0);
    ind->slot = slot;
    return ind;
  }
  ++p;  // the "=" (or the definition's first character)
  Type* t = nullptr;
  // Attributes: "@s" and a bit count gives the size, "@S" marks a string
  // or a bit string; the others are skipped.  "@" and a type number is the
  // offset type below.
  long attribute_size = -1;
  bool string_flag = false;
  while (*p == '@' && !((p[1] >= '0' && p[1] <= '9') || p[1] == '(' || p[1] == '-')) {
    const char* end = strchr(p, ';');
    if (!end) {
      bad_stab(*pp);
      return nullptr;
    }
    if (p[1] == 's') {
      // "@s16;" gives a size of 2 bytes. A width under 8 bits counts as not given.
      long bits = strtol(p + 2, nullptr, 10);
      attribute_size = bits / 8 > 0 ? bits / 8 : -1;
    } else if (p[1] == 'S') {
      string_flag = true;
    }
    p = end + 1;
  }
  char c = *p;
  if ((c >= '0' && c <= '9') || c == '(' || c == '-') {
    std::pair<int, int> other;
    const char* q = p;
    if (!read_type_number(&q, &other)) return nullptr;
    // A type defined as its own number, as in "(0,19)=(0,19)", is void. Reading it as a reference
    // would give an INDIRECT type leading to itself.
    if (other == n && *q != '=') {
      t = debug_make_type(r.m, DEBUG_KIND_VOID, 0);
      p = q;
    } else {
      // A plain alias, or a further definition in a chain such as "(0,2)=(0,3)=*(0,1)", where the
      // nested call also fills the slot of (0,3).
      t = read_type(r, &p, nullptr);
    }
  } else {
    ++p;
    switch (c) {
      case 'r': t = range_type(r, n, type_name, &p); break;
      case '*':
      case '&':
      case 'f':
      case 'k':
      case 'B': {
        // Pointer, reference, function (its arguments unknown), const,
        // volatile: a type made over the one that follows.
        Type* target = read_type(r, &p, nullptr);
        if (target) {
          Type_kind kind = c == '*' ? DEBUG_KIND_POINTER : c == '&' ? DEBUG_KIND_REFERENCE
                           : c == 'f' ? DEBUG_KIND_FUNCTION : c == 'k' ? DEBUG_KIND_CONST : DEBUG_KIND_VOLATILE;
          // Pointers and references are made 4 bytes wide; the others get no size of their own.
          t = debug_make_type(r.m, kind, c == '*' || c == '&' ? 4 : 0);
          t->target = target;
        }
        break;
      }
      case 'a': {
        // An array, "ar" index-type ";" lower ";" upper ";" element: the
        // index (0,0) is the unit's "int"; a bound after a letter is
        // adjustable, and makes the bounds 0 and -1.
        if (*p != 'r') return bad_stab(*pp), nullptr;
        ++p;
        const char* whole = p;
        std::pair<int, int> index_number;
        const char* index_text = p;
        if (!read_type_number(&p, &index_number)) return *p == '(' ? nullptr : (bad_stab(whole), nullptr);
        Type* index;
        // (0,0) is not looked up in the type tables here unless it is defined on the spot.
        if (index_number == std::pair<int, int>{0, 0} && *p != '=') {
          index = find_typedef(r, "int");
          if (!index) index = debug_make_int_type(r.m, 4, false);
        } else {
          p = index_text;
          index = read_type(r, &p, nullptr);
          if (!index) return nullptr;
        }
        int64_t bounds[2];
        bool adjustable = false;
        for (int64_t& bound : bounds) {
          if (*p++ != ';' || !*p) return bad_stab(whole), nullptr;
          if (!((*p >= '0' && *p <= '9') || *p == '-')) {
            // Only the letter is skipped. The number after it is still read, to bring the cursor
            // to the ";", but its value is dropped below.
            adjustable = true;
            ++p;
          }
          bound = int32_t(stab_number(&p, nullptr));
        }
        if (*p++ != ';') return bad_stab(whole), nullptr;
        Type* elem = read_type(r, &p, nullptr);
        if (!elem) return nullptr;
        t = debug_make_type(r.m, DEBUG_KIND_ARRAY, 0);
        t->target = elem;
        t->string = string_flag;
        t->index = index;
        t->lower = adjustable ? 0 : bounds[0];
        t->upper = adjustable ? -1 : bounds[1];
        break;
      }
      case 's':
      // Passes the type's own number, which the class needs as the domain of its methods, and the
      // name, which is needed to rebuild stub names.
      case 'u': t = struct_type(r, &p, c == 's', n, *pp, type_name); break;
      case 'S': {
        Type* element = read_type(r, &p, nullptr);
        if (!element) return nullptr;
        t = debug_make_type(r.m, DEBUG_KIND_SET, 0);
        t->target = element;
        t->string = string_flag;
        break;
      }
      case '@': {
        Type* base = read_type(r, &p, nullptr);
        if (!base) return nullptr;
        if (*p++ != ',') {
          bad_stab(*pp);
          return nullptr;
        }
        Type* target = read_type(r, &p, nullptr);
        if (!target) return nullptr;
        t = debug_make_type(r.m, DEBUG_KIND_OFFSET, 0);
        t->index = base;
        t->target = target;
        break;
      }
      case '#': t = method_type(r, &p, *pp); break;
      case 'e': t = enum_type(r, &p); break;
      case 'x': {
        // A cross reference, kind letter, name and ":"; a name with
        // template arguments ends at the first "::"-free ":" outside them.
        Type_kind kind = DEBUG_KIND_STRUCT;
        if (!*p) return bad_stab(*pp), nullptr;
        if (*p == 's') kind = DEBUG_KIND_STRUCT;
        else if (*p == 'u') kind = DEBUG_KIND_UNION;
        else if (*p == 'e') kind = DEBUG_KIND_ENUM;
        else stab_warn(*pp, "unrecognized cross reference type");
        ++p;
        const char* colon = strchr(p, ':');
        const char* angle = strchr(p, '<');
        // In "xsFoo<A::B>:" the first colon is inside the template arguments. Counting angle
        // brackets skips it and finds the ":" that ends the name, here after "Foo<A::B>".
        if (colon && angle && angle < colon && colon[1] == ':') {
          int depth = 0;
          const char* q = angle;
          for (; *q; ++q) {
            if (*q == '<') ++depth;
            else if (*q == '>') --depth;
            else if (*q == ':' && depth == 0) break;
          }
          colon = *q ? q : nullptr;
        }
        if (!colon) return bad_stab(*pp), nullptr;
        std::string name(p, size_t(colon - p));
        p = colon + 1;
        // Tells the "T" case that the tag was defined as a reference to itself, so that the entry
        // in undefined_tags is kept until a true definition comes.
        if (type_name && name == type_name) r.self_reference = true;
        t = tag_reference(r, name, kind);
        break;
      }
      case 'R': {
        // A floating-point built-in: kind ";" size in bytes ";"; kinds 3
        // to 5 are complex.
        char* end;
        unsigned long kind = strtoul(p, &end, 0);
        if (*end != ';') return bad_stab(*pp), nullptr;
        unsigned long bytes = strtoul(end + 1, &end, 0);
        if (*end != ';') return bad_stab(*pp), nullptr;
        p = end + 1;
        t = debug_make_type(r.m, kind >= 3 && kind <= 5 ? DEBUG_KIND_COMPLEX : DEBUG_KIND_FLOAT, unsigned(bytes));
        break;
      }
      case 'b': {
        // An integer built-in: "s" or "u", an optional letter, two numbers
        // not used and the width in bits.
        if (*p != 's' && *p != 'u') return bad_stab(*pp), nullptr;
        bool is_unsigned = *p++ == 'u';
        if (*p == 'c' || *p == 'b' || *p == 'v') ++p;
        char* end = const_cast<char*>(p);
        unsigned long bits = 0;
        // The third number is the width: "bs4;0;32;" is a signed integer of 32 bits, 4 bytes. The
        // ";" after the last number may be missing.
        for (int i = 0; i < 3; ++i) {
          bits = strtoul(p, &end, 0);
          if (i < 2 && *end != ';') return bad_stab(*pp), nullptr;
          p = end + (i < 2 || *end == ';');
        }
        if (bits == 0) {
          t = debug_make_type(r.m, DEBUG_KIND_VOID, 0);
        } else {
          t = debug_make_type(r.m, DEBUG_KIND_INT, unsigned(bits / 8));
          t->is_unsigned = is_unsigned;
        }
        break;
      }
      default: return bad_stab(*pp), nullptr;
    }
  }
  if (!t) return nullptr;
  if (attribute_size > 0) t->size = unsigned(attribute_size);
  if (n.first >= 0) {
    // Filled only now that the type is complete. A structure that points to itself has met its
    // number while the slot was empty and got an INDIRECT type over this same slot, which from
    // here on leads to t.
    Type** slot = type_slot(r, n);
    if (!slot) return nullptr;
    *slot = t;
  }
  (void)type_name;
  *pp = p;
  return t;
}

// Locals of an open function wait in "pending" until the next block opens or closes or the
// function ends. Globals, file statics, anything outside a function, and units with another N_OPT
// text and no compiler mark are recorded at once.
bool record_variable(Stab_reader& r, const char* name, Type* type, Var_kind kind, uint64_t value) {
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || !r.within_function || (r.compiler_mark == 0 && r.n_opt_seen))
    return debug_record_variable(r.m, name, type, kind, value);
  r.pending.push_back({name, type, kind, value});
  return true;
}

// Must run while the block or function that owns the variables is still open, hence before
// debug_end_block and debug_end_function, but after debug_start_block.
bool flush_pending(Stab_reader& r) {
  // Newest first.
  for (auto it = r.pending.rbegin(); it != r.pending.rend(); ++it)
    if (!debug_record_variable(r.m, it->name, it->type, it->kind, it->value)) return false;
  r.pending.clear();
  return true;
}

// Closes the open function at the address, or at the pending function end
// when that is known and lower (unless exact).
bool close_function(Stab_reader& r, uint64_t address, bool exact = false) {
  // With an address of 0x140 and a pending end of 0x120 the function ends at 0x120; with "exact"
  // it ends at 0x140. The pending end is cleared afterwards, so it cannot cut the next function
  // short.
  uint64_t end = address;
  if (!exact && r.pending_function_end != ~uint64_t(0) && r.pending_function_end < end) end = r.pending_function_end;
  if (!flush_pending(r) || !debug_end_function(r.m, end)) return false;
  r.within_function = false;
  r.pending_function_end = ~uint64_t(0);
  return true;
}

// The address of the first symbol of the object with this name (the
// object format's leading character, when a symbol has it, not compared).
bool symbol_address(Stab_reader& r, const char* name, uint64_t* value) {
  char leading = r.file ? r.file->target_vec->symbol_leading_char : 0;
  for (long i = 0; i < r.symcount; ++i) {
    ozmo_symbol* s = r.symbols[i];
    const char* sname = s ? s->name : nullptr;
    if (sname && leading && *sname == leading) ++sname;
    // The symbol's value counts from its section, so the section's address is added. Without a
    // match *value is untouched and the caller's own value stands.
    if (sname && name && strcmp(sname, name) == 0 && s->section) {
      *value = s->value + s->section->vma;
      return true;
    }
  }
  return false;
}

bool read_symbol(Stab_reader& r, unsigned type, uint64_t value, const char* string) {
  // The name ends at the first ":" that is not part of a C++ "::".
  const char* colon = strchr(string, ':');
  // A string with no ":" describes no symbol and is passed over without an error.
  if (!colon) return true;
  // In "A::count:G(0,1)" the "::" is stepped over, so the name is "A::count" and the descriptor is
  // "G".
  while (colon[1] == ':') {
    colon = strchr(colon + 2, ':');
    if (!colon) return bad_stab(string);
  }
  if (colon[1] == 'F' || colon[1] == 'f') {
    // A new function ends the one before it, as its end may have had no entry of its own. This has
    // to come before function_start changes, as blocks and lines are placed by it.
    if (r.within_function && !close_function(r, value)) return false;
    if (r.sections) r.function_start = value;
    r.within_function = true;
  }
  // Stays null when nothing, or a single space, stands before the colon. For typedefs and tags
  // that means an unnamed type: its number is defined, and no name is recorded.
  const char* name = nullptr;
  if (string[0] == '$') {
    // The C++ special names.
    switch (string[1]) {
      case 'e': name = "eh_throw"; break;
      case 't': name = "this"; break;
      case 'X':
      case '_':
      case 'v': break;
      default: stab_warn(string, "unknown C++ encoded name"); break;
    }
  }
  if (!name && colon != string && !(colon - string == 1 && string[0] == ' '))
    name = debug_save_string(r.m, string, size_t(colon - string));
  const char* p = colon + 1;
  char d = *p;
  // Typedefs and tags name the type they define (its methods' stubs need
  // the class name).
  const char* type_name = d == 't' || d == 'T' ? name : nullptr;
  auto type_after = [&](const char* at) -> Type* {
    const char* q = at;
    Type* t = read_type(r, &q, type_name);
    p = q;
    return t;
  };
  // The argument types some compilers list after a function's type: read
  // and dropped.
  auto drop_argument_types = [&]() -> bool {
    // A ";" at the very end of the string has no type after it and ends the list.
    while (*p == ';' && p[1]) {
      ++p;
      if (!type_after(p)) return false;
    }
    return true;
  };
  // No descriptor letter but a type number at once: an ordinary local variable.
  if ((d >= '0' && d <= '9') || d == '(' || d == '-') {
    Type* t = type_after(p);
    return t && record_variable(r, name, t, DEBUG_LOCAL, value);
  }
  switch (d) {
    case 'X':
    case 'l':
    case 's': {
      Type* t = type_after(p + 1);
      return t && record_variable(r, name, t, DEBUG_LOCAL, value);
    }
    case 'C': {
      if (!type_after(p + 1)) return false;
      fprintf(stderr, "debug_record_label: not implemented\n");
      return false;
    }
    case 'Y': {
      if (p[1] && p[2] == 'n' && p[3] == '0') {
        if (!strchr(p, ';')) return bad_stab(string);
        return true;
      }
      return bad_stab(string);
    }
    case 'F':
    case 'f': {
      Type* ret = type_after(p + 1);
      // The whole string is read before the function is recorded, so one with a malformed argument
      // list is not added to the model.
      if (!ret || !drop_argument_types()) return false;
      return debug_record_function(r.m, name, ret, d == 'F', value);
    }
    case 'G': {
      Type* t = type_after(p + 1);
      if (!t) return false;
      // The address comes from the object's symbol of that name; the entry's own value is only the
      // fallback.
      uint64_t address = value;
      symbol_address(r, name, &address);
      return record_variable(r, name, t, DEBUG_GLOBAL, address);
    }
    case 'S': {
      Type* t = type_after(p + 1);
      return t && record_variable(r, name, t, DEBUG_STATIC, value);
    }
    case 'V': {
      Type* t = type_after(p + 1);
      return t && record_variable(r, name, t, DEBUG_LOCAL_STATIC, value);
    }
    case 'r': {
      Type* t = type_after(p + 1);
      return t && record_variable(r, name, t, DEBUG_REGISTER, value);
    }
    case 'p':
    case 'R':
    case 'P':
    case 'v':
    case 'a': {
      // In an N_FUN entry "P" is not a register parameter: the types listed are read, so that
      // their numbers get defined, and nothing is recorded.
      if (d == 'P' && type == N_FUN) {
        ++p;
        return drop_argument_types();
      }
      Type* t = nullptr;
      if (d == 'p' && p[1] == 'F') {
        // A parameter that is a function: a pointer to it.
        Type* ret = type_after(p + 2);
        if (!ret) return false;
        Type* f = debug_make_type(r.m, DEBUG_KIND_FUNCTION, 0);
        f->target = ret;
        t = debug_make_type(r.m, DEBUG_KIND_POINTER, 4);
        t->target = f;
      } else {
        t = type_after(p + 1);
      }
      if (!t) return false;
      Parm_kind k = d == 'p' ? DEBUG_PARM_STACK : d == 'v' ? DEBUG_PARM_REFERENCE : d == 'a' ? DEBUG_PARM_REF_REG : DEBUG_PARM_REG;
      return debug_record_parameter(r.m, name, t, k, value);
    }
    case 't': {
      const char* at = p + 1;
      Type* t = type_after(at);
      if (!t) return false;
      if (!name) return true;
      // The slot held the bare type until now. Types already built on that bare type keep it; only
      // later uses of the number see the name.
      Type* named = debug_name_type(r.m, name, t);
      if (!named) return false;
      // Later references to the type number give the named type.
      const char* q = at;
      std::pair<int, int> n;
      if (read_type_number(&q, &n))
        if (Type** slot = type_slot(r, n)) *slot = named;
      return true;
    }
    case 'T': {
      bool also_typedef = p[1] == 't';
      const char* at = p + 1 + (also_typedef ? 1 : 0);
      Type* t = type_after(at);
      if (!t) return false;
      if (!name) return true;
      bool self_reference = r.self_reference;
      Type* tagged = debug_tag_type(r.m, name, t);
      if (!tagged) return false;
      // The tag's earlier references now lead to it (unless it only
      // referred to itself).
      if (!self_reference)
        for (auto u = r.undefined_tags.begin(); u != r.undefined_tags.end(); ++u)
          if (u->name == name) {
            *u->slot = tagged;
            r.undefined_tags.erase(u);
            break;
          }
      std::pair<int, int> n;
      const char* q = at;
      if (read_type_number(&q, &n))
        if (Type** slot = type_slot(r, n)) *slot = tagged;
      if (also_typedef) {
        Type* named = debug_name_type(r.m, name, tagged);
        if (!named) return false;
        // The first read moved q past the number, so it is set back to the start. The slot ends up
        // with the typedef, which itself leads to the tagged type.
        if (read_type_number(&(q = at), &n))
          if (Type** slot = type_slot(r, n)) *slot = named;
      }
      return true;
    }
    case 'c': {
      // Constants read as "c=i10" for an integer, "c=r2.5" for a floating-point value and
      // "c=e(0,4),2" for the value 2 of type (0,4).
      if (p[1] != '=' || !p[2]) return bad_stab(string);
      const char* q = p + 3;
      if (p[2] == 'i') return debug_record_int_const(r.m, name, uint64_t(strtoll(q, nullptr, 10)));
      if (p[2] == 'r') return debug_record_float_const(r.m, name, strtod(q, nullptr));
      if (p[2] == 'e') {
        Type* t = read_type(r, &q, nullptr);
        if (!t || *q != ',') return bad_stab(string);
        return debug_record_typed_const(r.m, name, t, uint64_t(strtoll(q + 1, nullptr, 10)));
      }
      return bad_stab(string);
    }
    default: return bad_stab(string);
  }
}

}  // namespace

// The caller owns the result and frees it with stab_reader_free. File numbers start with the first
// type number or N_SO.
Stab_reader* stab_reader_new(Model* m, ozmo* file, bool sections, ozmo_symbol** symbols, long symcount) {
  Stab_reader* r = new Stab_reader;
  r->m = m;
  r->file = file;
  r->sections = sections;
  r->symbols = symbols;
  r->symcount = symcount;
  return r;
}

void stab_reader_free(Stab_reader* r) { delete r; }

// Entries must come in file order: open functions, blocks, include files and the unit's name carry
// over from call to call. False means the model is incomplete and reading should stop.
bool read_stab_entry(Stab_reader& r, unsigned type, unsigned desc, uint64_t value, const char* string) {
  if (r.name_pending) {
    // "/src/" followed by "a.c" at the same value gives "/src/a.c", while a second name that
    // starts with "/" replaces the first.
    if (type == N_SO && *string && value == r.pending_value) {
      if (r.within_function && !close_function(r, value)) return false;
      if (string[0] == '/') r.pending_name = string;
      else r.pending_name += string;
      return true;
    }
    // Any other entry settles the name. The unit must be started, and the type tables and compiler
    // marks reset, before that entry is handled below, as it already belongs to the new unit.
    if (!debug_set_filename(r.m, debug_save_string(r.m, r.pending_name.data(), r.pending_name.size()))) return false;
    reset_type_tables(r);
    r.compiler_mark = 0;
    r.n_opt_seen = false;
    r.main_file = r.pending_name;
    if (!r.sections) r.file_start = r.pending_value;
    r.include_stack.clear();
    r.name_pending = false;
  }
  switch (type) {
    case N_SO:
      // The end of a unit (an empty name) closes a function at its value.
      if (r.within_function && !close_function(r, value, !*string)) return false;
      if (!*string) return true;
      r.pending_name = string;
      r.name_pending = true;
      r.pending_value = value;
      return true;
    case N_FUN:
      if (!*string) {
        if (!r.within_function) return true;
        // In a section, the empty N_FUN holds the function's size: a start of 0x100 and a value of
        // 0x40 end it at 0x140. Otherwise the value is the end address itself.
        uint64_t end = value + (r.sections ? r.function_start : 0);
        if (!flush_pending(r) || !debug_end_function(r.m, end)) return false;
        r.within_function = false;
        r.pending_function_end = ~uint64_t(0);
        return true;
      }
      if (const char* colon = strchr(string, ':'); r.sections && colon && colon[1] == 'F') {
        // In an object the value of a global function's entry is relocated
        // against the function's own symbol: the address is the symbol's.
        std::string function(string, size_t(colon - string));
        symbol_address(r, function.c_str(), &value);
      }
      // An N_FUN entry met inside an open function bounds where that function can end. The lowest
      // value is kept, for close_function to use.
      if (r.within_function && (r.pending_function_end == ~uint64_t(0) || value < r.pending_function_end))
        r.pending_function_end = value;
      return read_symbol(r, type, value, string);
    case N_SLINE:
      // In a section, line values count from the function's start, so 0x10 in a function at 0x100
      // is recorded as 0x110. Outside a function the value is used as it is.
      return debug_record_line(r.m, desc, value + (r.within_function ? r.function_start : 0));
    case N_OPT:
      if (strcmp(string, "halc2_compiled.") == 0) r.compiler_mark = 2;
      else if (strcmp(string, "halc_compiled.") == 0) r.compiler_mark = 1;
      else r.n_opt_seen = true;
      return true;
    case N_LBRAC:
      if (r.n_opt_seen && desc == 1) return true;
      if (!r.within_function) {
        fprintf(stderr, "N_LBRAC not within function\n");
        return false;
      }
      // The block is opened first, so that the variables that came before this entry land inside
      // it. At most one of the two starts is set, depending on whether the entries come from a
      // section.
      if (!debug_start_block(r.m, value + r.file_start + r.function_start) || !flush_pending(r)) return false;
      ++r.block_depth;
      return true;
    case N_RBRAC:
      if (r.n_opt_seen && desc == 1) return true;
      // Here the variables go first: those still waiting belong to the block that is about to
      // close.
      if (!flush_pending(r) || !debug_end_block(r.m, value + r.file_start + r.function_start)) return false;
      if (--r.block_depth < 0) {
        fprintf(stderr, "Too many N_RBRACs\n");
        return false;
      }
      return true;
    case N_SOL: return debug_start_source(r.m, string);
    case N_BINCL: {
      Stab_reader::Type_table* table = new_file(r);
      // The value of an N_BINCL is a checksum of the include file's stabs. With the name it
      // identifies the contents, so the same header read under other settings is kept apart.
      r.include_stack.push_back({string, value, table});
      r.includes.push_back(r.include_stack.back());
      return debug_start_source(r.m, debug_save_string(r.m, string, strlen(string)));
    }
    case N_EINCL: {
      // The source goes back to the enclosing include file or, when none is left open, to the
      // unit's main file. Its type table stays, as the file number remains in use.
      if (!r.include_stack.empty()) r.include_stack.pop_back();
      const std::string& name = r.include_stack.empty() ? r.main_file : r.include_stack.back().name;
      return debug_start_source(r.m, debug_save_string(r.m, name.data(), name.size()));
    }
    case N_EXCL: {
      // The newest match wins. Sharing its table means that a type number of this file gives the
      // same slot, and so the same type, as in the unit that defined it.
      for (auto it = r.includes.rbegin(); it != r.includes.rend(); ++it)
        if (it->name == string && it->hash == value) {
          r.files.push_back(it->table);
          return true;
        }
      stab_warn(string, "Undefined N_EXCL");
      // An empty table still takes up the file number; without it the types of each later include
      // file would be looked up one table too low.
      new_file(r);
      return true;
    }
    case N_BCOMM: fprintf(stderr, "debug_start_common_block: not implemented\n"); return false;
    case N_ECOMM: fprintf(stderr, "debug_end_common_block: not implemented\n"); return false;
    case N_FN_SEQ:
    case N_WARNING:
    case N_FN:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM:
      return true;
    default: return read_symbol(r, type, value, string);
  }
}

// Call once, after the last entry: it starts a unit whose name is still held back, closes an open
// function and fills the slots of tags that were never defined.
bool stab_reader_finish(Stab_reader& r) {
  if (r.name_pending) {
    if (!debug_set_filename(r.m, debug_save_string(r.m, r.pending_name.data(), r.pending_name.size()))) return false;
    r.name_pending = false;
  }
  // No address follows the last entry, so the pending end is used, which is all ones when no bound
  // was seen.
  if (r.within_function && !close_function(r, r.pending_function_end)) return false;
  // Tags never defined: known by their names only.
  for (Stab_reader::Undefined_tag& u : r.undefined_tags) {
    // Fills the shared slot, so each INDIRECT type made for this name leads to a type. A kind
    // never learned becomes a structure.
    Type* t = debug_make_undefined_type(r.m, debug_save_string(r.m, u.name.data(), u.name.size()),
                                        u.kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : u.kind);
    if (!t) return false;
    *u.slot = t;
  }
  r.undefined_tags.clear();
  return true;
}

}  // namespace debug
