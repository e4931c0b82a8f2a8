// Itanium C++ demangler: the tables and the recursive-descent parser that
// builds a component tree in the caller's node array.

#include <climits>
#include <cstring>

#include "demangle/demangle.h"
#include "itanium_internal.h"

// Parses a mangled name by recursive descent, with one function per production, each reading at
// the shared cursor and returning a node or null on failure. Nodes come from a fixed array through
// take_node, and components that may be referred to again go into the substitution table in the
// order they are met, so the moment of each dem_add_substitution call is part of the format. The
// state also carries last_name for constructors, the in_expression and in_conversion flags, which
// are saved and restored around nested parses, and a running expansion count.
// cplus_demangle_mangled_name and cplus_demangle_type are the ways in, and both recurse through
// the productions between them.
#define B(n, j, s) {n, sizeof(n) - 1, j, sizeof(j) - 1, s}
// Fills the slots of letters that are not builtin types, so that the others keep their position.
// The null name must be tested before any comparison.
#define E0 {nullptr, 0, nullptr, 0, dem_lit_default}
// The first 26 entries are indexed by code letter minus 'a', so i is entry 8, "int". Entries 26 to
// 32 belong to two-letter codes starting with D and are selected by number in cplus_demangle_type.
// Moving an entry changes what a code means.
const dem_builtin_type_info cplus_demangle_builtin_types[33] = {
    B("signed char", "signed char", dem_lit_default),
    B("bool", "boolean", dem_lit_bool),
    B("char", "byte", dem_lit_default),
    B("double", "double", dem_lit_float),
    B("long double", "long double", dem_lit_float),
    B("float", "float", dem_lit_float),
    B("__float128", "__float128", dem_lit_float),
    B("unsigned char", "unsigned char", dem_lit_default),
    B("int", "int", dem_lit_int),
    B("unsigned int", "unsigned", dem_lit_unsigned),
    E0,
    B("long", "long", dem_lit_long),
    B("unsigned long", "unsigned long", dem_lit_unsigned_long),
    B("__int128", "__int128", dem_lit_default),
    B("unsigned __int128", "unsigned __int128", dem_lit_default),
    E0,
    E0,
    E0,
    B("short", "short", dem_lit_default),
    B("unsigned short", "unsigned short", dem_lit_default),
    E0,
    B("void", "void", dem_lit_void),
    B("wchar_t", "char", dem_lit_default),
    B("long long", "long", dem_lit_long_long),
    B("unsigned long long", "unsigned long long", dem_lit_unsigned_long_long),
    B("...", "...", dem_lit_default),
    B("decimal32", "decimal32", dem_lit_default),
    B("decimal64", "decimal64", dem_lit_default),
    B("decimal128", "decimal128", dem_lit_default),
    B("half", "half", dem_lit_float),
    B("char16_t", "char16_t", dem_lit_default),
    B("char32_t", "char32_t", dem_lit_default),
    B("decltype(nullptr)", "decltype(nullptr)", dem_lit_default),
};
#undef B
#undef E0

#define O(c, t, a) {c, t, sizeof(t) - 1, a}
// Sorted by code in byte order, capitals before lower case, because operator_name searches it by
// bisection. The 67 operators are followed by a null entry that ends linear scans. A new operator
// must go in its sorted place, and the array size and the search bound must change with it.
const dem_operator_info cplus_demangle_operators[68] = {
    O("aN", "&=", 2),        O("aS", "=", 2),         O("aa", "&&", 2),
    O("ad", "&", 1),         O("an", "&", 2),         O("at", "alignof ", 1),
    O("az", "alignof ", 1),  O("cc", "const_cast", 2), O("cl", "()", 2),
    O("cm", ",", 2),         O("co", "~", 1),         O("dV", "/=", 2),
    O("da", "delete[] ", 1), O("dc", "dynamic_cast", 2), O("de", "*", 1),
    O("dl", "delete ", 1),   O("ds", ".*", 2),        O("dt", ".", 2),
    O("dv", "/", 2),         O("eO", "^=", 2),        O("eo", "^", 2),
    O("eq", "==", 2),        O("fL", "...", 3),       O("fR", "...", 3),
    O("fl", "...", 2),       O("fr", "...", 2),       O("ge", ">=", 2),
    O("gs", "::", 1),        O("gt", ">", 2),         O("ix", "[]", 2),
    O("lS", "<<=", 2),       O("le", "<=", 2),        O("li", "operator\"\" ", 1),
    O("ls", "<<", 2),        O("lt", "<", 2),         O("mI", "-=", 2),
    O("mL", "*=", 2),        O("mi", "-", 2),         O("ml", "*", 2),
    O("mm", "--", 1),        O("na", "new[]", 3),     O("ne", "!=", 2),
    O("ng", "-", 1),         O("nt", "!", 1),         O("nw", "new", 3),
    O("oR", "|=", 2),        O("oo", "||", 2),        O("or", "|", 2),
    O("pL", "+=", 2),        O("pl", "+", 2),         O("pm", "->*", 2),
    O("pp", "++", 1),        O("ps", "+", 1),         O("pt", "->", 2),
    O("qu", "?", 3),         O("rM", "%=", 2),        O("rS", ">>=", 2),
    O("rc", "reinterpret_cast", 2), O("rm", "%", 2),  O("rs", ">>", 2),
    O("sP", "sizeof...", 1), O("sZ", "sizeof...", 1), O("sc", "static_cast", 2),
    O("st", "sizeof ", 1),   O("sz", "sizeof ", 1),   O("tr", "throw", 0),
    O("tw", "throw ", 1),    {nullptr, nullptr, 0, 0},
};
#undef O

#define S(c, s, f, l) {c, s, sizeof(s) - 1, f, sizeof(f) - 1, l, l ? (int32_t)strlen(l) : 0}
// Each row gives the code, the short and the full spelling with their lengths, and the name a
// following constructor or destructor takes. The lengths are written by hand and must match the
// strings. The row for 't' has no last name, so it leaves st->last_name alone.
const dem_std_subst_info dem_std_substitutions[7] = {
    {'t', "std", 3, "std", 3, nullptr, 0},
    {'a', "std::allocator", 14, "std::allocator", 14, "allocator", 9},
    {'b', "std::basic_string", 17, "std::basic_string", 17, "basic_string", 12},
    {'s', "std::string", 11,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >", 70,
     "basic_string", 12},
    {'i', "std::istream", 12, "std::basic_istream<char, std::char_traits<char> >", 49,
     "basic_istream", 13},
    {'o', "std::ostream", 12, "std::basic_ostream<char, std::char_traits<char> >", 49,
     "basic_ostream", 13},
    {'d', "std::iostream", 13, "std::basic_iostream<char, std::char_traits<char> >", 50,
     "basic_iostream", 14},
};
#undef S

namespace {

using St = dem_parse_state;

// Deepest nesting of productions accepted; deeper input fails cleanly.
constexpr int max_depth = 2048;

// Guards the recursion: the constructor counts one level in, and the destructor counts it out on
// every return path. The count also rises when ok is false, so the destructor needs no condition.
struct Depth {
  St* st;
  bool ok;
  explicit Depth(St* s) : st(s), ok(++s->depth <= max_depth) {}
  ~Depth() { --st->depth; }
};

inline char peek(St* st) { return *st->cursor; }
// Looks at the current character first, so at the end of the string it yields 0 and does not read
// past the terminator.
inline char peek_next(St* st) { return st->cursor[0] ? st->cursor[1] : 0; }
// Stops at the terminator even when n asks for more, which lets callers skip two characters after
// a truncated code.
inline void advance(St* st, int n) {
  while (n-- > 0 && *st->cursor) ++st->cursor;
}
inline char next_char(St* st) {
  char c = *st->cursor;
  if (c) ++st->cursor;
  return c;
}
inline bool check(St* st, char c) {
  if (*st->cursor != c) return false;
  ++st->cursor;
  return true;
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Hands out the next array slot, or null once the capacity is reached. kind is left unset and the
// caller must fill it. Slots are not freed one by one; the conversion case in cplus_demangle_type
// gives some back by lowering nodes_used.
dem_node* take_node(St* st) {
  if (st->nodes_used >= st->nodes_size) return nullptr;
  dem_node* n = &st->nodes[st->nodes_used++];
  n->printing = 0;
  n->u.sub.left = n->u.sub.right = nullptr;
  return n;
}

}  // namespace

// Building a node also checks its children: depending on the kind, both, the left, the right or
// neither must be present. Callers lean on this by passing the result of a sub-parse straight in,
// so that a null from a failed parse becomes a null here. A new kind must be added to the right
// group, since an unlisted one is refused.
dem_node* dem_new_component(St* st, int kind, dem_node* left, dem_node* right) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 11: case 33: case 43: case 45: case 54: case 55:
    case 56: case 57: case 58: case 60: case 61: case 63: case 75: case 77:
      if (!left || !right) return nullptr;
      break;
    case 9: case 10: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
    case 20: case 21: case 22: case 23: case 34: case 35: case 36: case 37: case 38: case 40:
    case 51: case 52: case 53: case 59: case 62: case 66: case 67: case 68: case 72: case 73:
    case 74:
      if (!left) return nullptr;
      break;
    case 42: case 48:
      if (!right) return nullptr;
      break;
    case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 41: case 46:
    case 47: case 76: case 78: case 79:
      break;
    default:
      return nullptr;
  }
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = kind;
  n->u.sub.left = left;
  n->u.sub.right = right;
  return n;
}

// The node refers to text in place, usually inside the mangled string, and len marks its end
// because no terminator follows there. Empty text is refused.
dem_node* dem_new_name_node(St* st, const char* text, int len) {
  dem_node* n = take_node(st);
  if (!n || !text || len == 0) return nullptr;
  n->kind = dem_kind_name;
  n->u.name.text = text;
  n->u.name.len = len;
  return n;
}

// The position in the table is the number later back references use, so entries must be added
// exactly once and in parsing order. A null node is refused, which lets callers pass on an
// unchecked result.
bool dem_add_substitution(St* st, dem_node* n) {
  if (!n || st->subs_used >= st->subs_size) return false;
  st->subs[st->subs_used++] = n;
  return true;
}

namespace {

dem_node* new_number_kind(St* st, int kind, int32_t number) {
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = kind;
  n->u.num.number = number;
  return n;
}

dem_node* new_numbered(St* st, int kind, dem_node* sub, int32_t number) {
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = kind;
  n->u.numbered.sub = sub;
  n->u.numbered.number = number;
  return n;
}

dem_node* new_builtin(St* st, const dem_builtin_type_info* t) {
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = dem_kind_builtin;
  n->u.builtin.type = t;
  return n;
}

dem_node* new_std_abbrev(St* st, const char* text, int len) {
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = dem_kind_std_abbrev;
  n->u.name.text = text;
  n->u.name.len = len;
  return n;
}

// name is the class name saved in last_name. Without one there is nothing to print after the
// scope, so the parse fails.
dem_node* new_xtor(St* st, int kind, int xkind, dem_node* name) {
  if (!name) return nullptr;
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = kind;
  n->u.xtor.kind = xkind;
  n->u.xtor.name = name;
  return n;
}

dem_node* new_const_name(St* st, const char* s) { return dem_new_name_node(st, s, (int)strlen(s)); }

// Forward declarations of the productions.
dem_node* encoding(St* st, int top_level);
dem_node* name(St* st);
dem_node* unqualified_name(St* st);
dem_node* source_name(St* st);
dem_node* operator_name(St* st);
dem_node* substitution(St* st, int in_prefix);
dem_node* template_param(St* st);
dem_node* template_args(St* st);
dem_node* template_args_body(St* st);
dem_node* function_type(St* st);
dem_node* bare_function_type(St* st, int has_return_type);
dem_node* param_list(St* st);
dem_node** cv_qualifiers(St* st, dem_node** slot, int member_fn);
dem_node* expression(St* st);
dem_node* expression_list(St* st, char terminator);
dem_node* expr_primary(St* st);
dem_node* abi_tags(St* st, dem_node* n);

// Reads an optional n for minus and then decimal digits. With no digits the result is 0. Overflow
// gives -1: after 214748364 a 7 still fits, because (INT_MAX - 7) / 10 is 214748364, while an 8
// does not. Callers that need a count treat any negative result as failure.
int32_t parse_number(St* st) {
  bool negative = false;
  if (peek(st) == 'n') {
    negative = true;
    advance(st, 1);
  }
  int32_t v = 0;
  while (is_digit(peek(st))) {
    int d = peek(st) - '0';
    if (v > (INT_MAX - d) / 10) return -1;
    v = v * 10 + d;
    advance(st, 1);
  }
  return negative ? -v : v;
}

// Decodes the form in which the first item has no number: "_" gives 0, "0_" gives 1 and "5_" gives
// 6. INT_MAX is refused because the added 1 would overflow. A result of -1 means malformed input.
int32_t compact_index(St* st) {
  if (check(st, '_')) return 0;
  if (peek(st) == 'n') return -1;
  int32_t n = parse_number(st);
  if (n < 0 || n == INT_MAX || !check(st, '_')) return -1;
  return n + 1;
}

dem_node* number_node(St* st) { return new_number_kind(st, dem_kind_number, parse_number(st)); }

// Skips an optional discriminator, whose value is not kept. "_3" is the short form; "__12_" is the
// long form, which needs a closing underscore from 10 upward. Having none at all is a success.
bool discriminator(St* st) {
  if (peek(st) != '_') return true;
  advance(st, 1);
  int underscores = 1;
  if (peek(st) == '_') {
    ++underscores;
    advance(st, 1);
  }
  int32_t n = parse_number(st);
  if (n < 0) return false;
  if (underscores > 1 && n >= 10 && !check(st, '_')) return false;
  return true;
}

// Skips the offsets of a thunk, as they do not appear in the tree. "hn16_" has one number and
// "v0_n24_" has two. Passing 0 makes it read the letter itself, which the covariant case needs
// because its two offsets each carry their own.
bool call_offset(St* st, char c) {
  if (c == 0) c = next_char(st);
  if (c == 'h') {
    parse_number(st);
  } else if (c == 'v') {
    parse_number(st);
    if (!check(st, '_')) return false;
    parse_number(st);
  } else {
    return false;
  }
  return check(st, '_');
}

// Follows the right side of scopes to the entity itself, so A::B::B is judged by its last
// component.
bool has_ctor_dtor_conversion(dem_node* n) {
  while (n) {
    switch (n->kind) {
      case dem_kind_qualified:
      case dem_kind_local:
        n = n->u.sub.right;
        break;
      case dem_kind_ctor:
      case dem_kind_dtor:
      case dem_kind_conversion:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// A function template's encoding holds its return type.  A local name is
// looked at through its entity: the call operator of a generic lambda is a
// template inside a local name.
bool has_return_type(dem_node* n) {
  while (n) {
    // Constructors, destructors and conversion operators have no encoded return type even when
    // they are templates. Expecting one would take the first parameter as the return type.
    if (n->kind == dem_kind_template) return !has_ctor_dtor_conversion(n->u.sub.left);
    if (n->kind == dem_kind_local)
      n = n->u.sub.right;
    else if (dem_is_function_qualifier(n->kind))
      n = n->u.sub.left;
    else
      return false;
  }
  return false;
}

dem_node* identifier(St* st, int len) {
  const char* s = st->cursor;
  // Checks the announced length against what remains, so a name such as "99ab" fails before the
  // cursor can pass the end.
  if (st->mangled_end - s < len) return nullptr;
  st->cursor += len;
  if ((st->options & dem_opt_java) && peek(st) == '$') advance(st, 1);
  // Matches names such as _GLOBAL__N_1 and replaces them with readable text. That one has 12
  // characters, so expansion changes by 22 - 12, a growth of 10.
  if (len >= 10 && memcmp(s, "_GLOBAL_", 8) == 0 && (s[8] == '.' || s[8] == '_' || s[8] == '$') &&
      s[9] == 'N') {
    st->expansion -= len - 22;
    return new_const_name(st, "(anonymous namespace)");
  }
  return dem_new_name_node(st, s, len);
}

// Reads a length and that many characters: "3foo" gives foo. The result also becomes last_name,
// which is how a later C1 or D1 learns its class name; a bad length clears it.
dem_node* source_name(St* st) {
  int32_t len = parse_number(st);
  if (len <= 0) return st->last_name = nullptr;
  dem_node* r = identifier(st, len);
  st->last_name = r;
  return r;
}

dem_node* abi_tags(St* st, dem_node* n) {
  // source_name overwrites last_name with the tag. Putting the old value back lets a constructor
  // after a tagged class still take the name of the class.
  dem_node* hold = st->last_name;
  while (n && peek(st) == 'B') {
    advance(st, 1);
    dem_node* tag = source_name(st);
    n = dem_new_component(st, dem_kind_abi_tagged, n, tag);
  }
  st->last_name = hold;
  return n;
}

dem_node* ctor_dtor_name(St* st) {
  dem_node* last = st->last_name;
  if (last && (last->kind == dem_kind_name || last->kind == dem_kind_std_abbrev))
    st->expansion += last->u.name.len;
  if (peek(st) == 'C') {
    // "CI" marks an inheriting constructor, so the kind digit moves one place on and a base type
    // follows.
    bool inheriting = peek_next(st) == 'I';
    char c = st->cursor[inheriting ? 2 : 1];
    if (c < '1' || c > '5') return nullptr;
    advance(st, inheriting ? 3 : 2);
    // Parsed to move the cursor past the base type; the node itself is not used.
    if (inheriting) cplus_demangle_type(st);
    return new_xtor(st, dem_kind_ctor, c - '0', last);
  }
  if (peek(st) == 'D') {
    int kind;
    // Destructor digits start at 0 while stored kinds start at 1, so D0, D1 and D2 become 1, 2 and
    // 3. D4 and D5 keep their number, and D3 is refused.
    switch (peek_next(st)) {
      case '0': kind = 1; break;
      case '1': kind = 2; break;
      case '2': kind = 3; break;
      case '4': kind = 4; break;
      case '5': kind = 5; break;
      default: return nullptr;
    }
    advance(st, 2);
    return new_xtor(st, dem_kind_dtor, kind, last);
  }
  return nullptr;
}

// Picks the kind of name from the first character: a digit for a plain name, lower case for an
// operator, C or D for a constructor or destructor, L for a name with an optional discriminator, U
// for an unnamed type or a lambda. ABI tags after any of them are attached at the end.
dem_node* unqualified_name(St* st) {
  Depth d(st);
  if (!d.ok) return nullptr;
  dem_node* r;
  char c = peek(st);
  if (is_digit(c)) {
    r = source_name(st);
  } else if (is_lower(c)) {
    if (c == 'o' && peek_next(st) == 'n') advance(st, 2);
    r = operator_name(st);
    if (r && r->kind == dem_kind_operator) {
      st->expansion += r->u.oper.op->len + 7;
      // A literal operator is followed by its suffix as a source name, so "li2_x" becomes a unary
      // node of the operator and _x.
      if (strcmp(r->u.oper.op->code, "li") == 0)
        r = dem_new_component(st, dem_kind_unary, r, source_name(st));
    }
  } else if (c == 'C' || c == 'D') {
    r = ctor_dtor_name(st);
  } else if (c == 'L') {
    advance(st, 1);
    r = source_name(st);
    if (!r || !discriminator(st)) return nullptr;
  } else if (c == 'U') {
    char n = peek_next(st);
    if (n == 't') {
      advance(st, 2);
      int32_t i = compact_index(st);
      if (i < 0) return nullptr;
      r = new_number_kind(st, dem_kind_unnamed_type, i);
      if (!dem_add_substitution(st, r)) return nullptr;
    } else if (n == 'l') {
      advance(st, 2);
      // A lambda is told apart by its parameter types and a number: "UlvE_" has no parameters and
      // number 0, and "UlvE0_" has number 1. param_list returns a node even for v, so null means a
      // real failure.
      dem_node* params = param_list(st);
      if (!params || !check(st, 'E')) return nullptr;
      int32_t i = compact_index(st);
      if (i < 0) return nullptr;
      r = new_numbered(st, dem_kind_lambda, params, i);
      if (!dem_add_substitution(st, r)) return nullptr;
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  if (r && peek(st) == 'B') r = abi_tags(st, r);
  return r;
}

dem_node* operator_name(St* st) {
  char c1 = next_char(st);
  char c2 = next_char(st);
  // Vendor operators spell their arity as the digit after v, followed by a source name.
  if (c1 == 'v' && is_digit(c2)) {
    dem_node* nm = source_name(st);
    if (!nm) return nullptr;
    dem_node* n = take_node(st);
    if (!n) return nullptr;
    n->kind = dem_kind_vendor_operator;
    n->u.vendor_op.arity = c2 - '0';
    n->u.vendor_op.name = nm;
    return n;
  }
  if (c1 == 'c' && c2 == 'v') {
    int was = st->in_conversion;
    // Inside an expression cv is a cast; elsewhere it names a conversion operator. The flag must
    // be set while the target type is parsed, because cplus_demangle_type treats template
    // arguments after a template parameter differently in a conversion. The old value is restored
    // for enclosing parses.
    st->in_conversion = !st->in_expression;
    dem_node* t = cplus_demangle_type(st);
    int conv = st->in_conversion;
    st->in_conversion = was;
    return dem_new_component(st, conv ? dem_kind_conversion : dem_kind_cast, t, nullptr);
  }
  // Bisects over entries 0 to 66; hi starts at the null entry and is exclusive, so that entry's
  // code is not read. Bytes are compared as unsigned to match the table order for any input.
  int lo = 0, hi = 67;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    const dem_operator_info* p = &cplus_demangle_operators[mid];
    unsigned char a = (unsigned char)p->code[0], b = (unsigned char)p->code[1];
    if ((unsigned char)c1 == a && (unsigned char)c2 == b) {
      dem_node* n = take_node(st);
      if (!n) return nullptr;
      n->kind = dem_kind_operator;
      n->u.oper.op = p;
      return n;
    }
    if ((unsigned char)c1 < a || ((unsigned char)c1 == a && (unsigned char)c2 < b))
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

dem_node* substitution(St* st, int in_prefix) {
  if (!check(st, 'S')) return nullptr;
  char c = peek(st);
  if (c == '_' || is_digit(c) || is_upper(c)) {
    // Decodes a base 36 reference with digits before capitals. "S_" is entry 0, "S0_" is entry 1,
    // and "S1A_" is 1 * 36 + 10 + 1, entry 47. An index that has not been recorded yet fails. The
    // result is the stored node itself, so one node can have several parents.
    uint32_t id = 0;
    advance(st, 1);
    if (c != '_') {
      for (;;) {
        uint32_t v;
        if (is_digit(c))
          v = id * 36 + (uint32_t)(c - '0');
        else if (is_upper(c))
          v = id * 36 + (uint32_t)(c - 'A') + 10;
        else
          return nullptr;
        if (v < id) return nullptr;
        id = v;
        c = next_char(st);
        if (c == '_') break;
      }
      ++id;
      if (id == 0) return nullptr;
    }
    if (id >= (uint32_t)st->subs_used) return nullptr;
    return st->subs[id];
  }
  bool verbose = (st->options & dem_opt_verbose) != 0;
  // When a constructor or destructor follows inside a nested name, the full spelling is chosen.
  // "Ss" before C1 thus gives std::basic_string<...> with basic_string as the constructor name,
  // rather than std::string.
  if (!verbose && in_prefix) {
    char n = peek_next(st);
    if (n == 'C' || n == 'D') verbose = true;
  }
  advance(st, 1);
  for (const dem_std_subst_info& e : dem_std_substitutions) {
    if (e.code != c) continue;
    if (e.last_name) st->last_name = new_std_abbrev(st, e.last_name, e.last_name_len);
    const char* s = verbose ? e.full : e.simple;
    int len = verbose ? e.full_len : e.simple_len;
    st->expansion += len;
    dem_node* r = new_std_abbrev(st, s, len);
    // A tagged abbreviation is a new component and is recorded; the plain abbreviation is not,
    // since its code is already short.
    if (peek(st) == 'B') {
      r = abi_tags(st, r);
      if (!dem_add_substitution(st, r)) return nullptr;
    }
    return r;
  }
  return nullptr;
}

dem_node* template_param(St* st) {
  if (!check(st, 'T')) return nullptr;
  int32_t i = compact_index(st);
  if (i < 0) return nullptr;
  return new_number_kind(st, dem_kind_template_param, i);
}

dem_node* template_arg(St* st) {
  switch (peek(st)) {
    case 'X': {
      advance(st, 1);
      // A bracketed expression is parsed with in_expression set, so that cv inside it reads as a
      // cast, and the earlier value is put back even when the parse failed.
      int was = st->in_expression;
      st->in_expression = 1;
      dem_node* r = expression(st);
      st->in_expression = was;
      if (!r || !check(st, 'E')) return nullptr;
      return r;
    }
    case 'L':
      return expr_primary(st);
    case 'I':
    case 'J':
      return template_args(st);
    default:
      return cplus_demangle_type(st);
  }
}

// Reads arguments up to E; the opening letter is already consumed, which lets the sizeof... case
// in expression start here. An empty list is a node with no children, as null is reserved for
// failure. last_name is restored because names inside the arguments must not become the name of a
// following constructor.
dem_node* template_args_body(St* st) {
  Depth d(st);
  if (!d.ok) return nullptr;
  dem_node* hold = st->last_name;
  if (check(st, 'E')) return dem_new_component(st, dem_kind_template_arg_list, nullptr, nullptr);
  dem_node* list = nullptr;
  // tail points at the link to fill next, so arguments are appended in order without walking the
  // list.
  dem_node** tail = &list;
  for (;;) {
    dem_node* a = template_arg(st);
    if (!a) return nullptr;
    *tail = dem_new_component(st, dem_kind_template_arg_list, a, nullptr);
    if (!*tail) return nullptr;
    tail = &(*tail)->u.sub.right;
    if (check(st, 'E')) break;
  }
  st->last_name = hold;
  return list;
}

dem_node* template_args(St* st) {
  char c = peek(st);
  if (c != 'I' && c != 'J') return nullptr;
  advance(st, 1);
  return template_args_body(st);
}

// Builds scopes from left to right between N and E, and then wraps the result in the qualifiers
// read at the start. For "NK1A1fE" cv_qualifiers makes a const node with an empty slot, the loop
// builds A::f, and the slot receives it.
dem_node* nested_name(St* st) {
  if (!check(st, 'N')) return nullptr;
  dem_node* ret = nullptr;
  dem_node** slot = cv_qualifiers(st, &ret, 1);
  if (!slot) return nullptr;
  dem_node* rqual = nullptr;
  char c = peek(st);
  if (c == 'R' || c == 'O') {
    advance(st, 1);
    st->expansion += c == 'R' ? 2 : 3;
    rqual = dem_new_component(st, c == 'R' ? dem_kind_lvalue_ref_this : dem_kind_rvalue_ref_this,
                              nullptr, nullptr);
    if (!rqual) return nullptr;
  }
  // The prefix loop.
  dem_node* prefix = nullptr;
  for (;;) {
    char p = peek(st);
    if (p == 0) return nullptr;
    if (p == 'E') break;
    dem_node* piece;
    int comb = dem_kind_qualified;
    if (p == 'D') {
      char n = peek_next(st);
      piece = (n == 'T' || n == 't') ? cplus_demangle_type(st) : unqualified_name(st);
    } else if (is_digit(p) || is_lower(p) || p == 'C' || p == 'U' || p == 'L') {
      piece = unqualified_name(st);
    } else if (p == 'S') {
      piece = substitution(st, 1);
    } else if (p == 'I') {
      if (!prefix) return nullptr;
      comb = dem_kind_template;
      piece = template_args(st);
    } else if (p == 'T') {
      piece = template_param(st);
    } else if (p == 'M') {
      if (!prefix) return nullptr;
      advance(st, 1);
      continue;
    } else {
      return nullptr;
    }
    if (!piece) return nullptr;
    prefix = prefix ? dem_new_component(st, comb, prefix, piece) : piece;
    if (!prefix) return nullptr;
    // Records each growing prefix before the next piece is parsed, because that piece may refer to
    // it. The complete name, just before E, is not recorded here; when it is a type,
    // cplus_demangle_type records it. A prefix that came from S is not added a second time.
    if (p != 'S' && peek(st) != 'E' && !dem_add_substitution(st, prefix)) return nullptr;
  }
  if (!prefix) return nullptr;
  *slot = prefix;
  // The reference qualifier goes outside the const and volatile nodes, the same order
  // cplus_demangle_type produces for function types.
  if (rqual) {
    rqual->u.sub.left = ret;
    ret = rqual;
  }
  if (!check(st, 'E')) return nullptr;
  return ret;
}

// Parses the enclosing function and then the entity inside it. After E, an s stands for a string
// literal, and d with an index places the entity in a default argument. For "Z3foovE1x" the result
// is a local node of foo() and x.
dem_node* local_name(St* st) {
  if (!check(st, 'Z')) return nullptr;
  dem_node* fn = encoding(st, 0);
  if (!fn || !check(st, 'E')) return nullptr;
  if (check(st, 's')) {
    if (!discriminator(st)) return nullptr;
    return dem_new_component(st, dem_kind_local, fn, new_const_name(st, "string literal"));
  }
  int32_t num = -1;
  if (check(st, 'd')) {
    num = compact_index(st);
    if (num < 0) return nullptr;
  }
  dem_node* nm = name(st);
  if (!nm) return nullptr;
  // Lambdas and unnamed types carry their own number, so a discriminator is expected only after
  // other names.
  if (nm->kind != dem_kind_lambda && nm->kind != dem_kind_unnamed_type && !discriminator(st))
    return nullptr;
  if (num >= 0) nm = new_numbered(st, dem_kind_default_arg, nm, num);
  return dem_new_component(st, dem_kind_local, fn, nm);
}

dem_node* name(St* st) {
  Depth d(st);
  if (!d.ok) return nullptr;
  char c = peek(st);
  switch (c) {
    case 'N':
      return nested_name(st);
    case 'Z':
      return local_name(st);
    case 'U':
      return unqualified_name(st);
    case 'S': {
      if (peek_next(st) != 't') {
        dem_node* r = substitution(st, 0);
        // A back reference or abbreviation is not recorded again before its template arguments,
        // unlike the names below.
        if (r && peek(st) == 'I') r = dem_new_component(st, dem_kind_template, r, template_args(st));
        return r;
      }
      advance(st, 2);
      dem_node* r = dem_new_component(st, dem_kind_qualified, new_const_name(st, "std"),
                                      unqualified_name(st));
      st->expansion += 3;
      if (r && peek(st) == 'I') {
        // The template name must be in the table before its arguments are parsed, since they may
        // refer to it. In "St6vectorIiE" std::vector therefore takes its number ahead of anything
        // inside the angle brackets.
        if (!dem_add_substitution(st, r)) return nullptr;
        r = dem_new_component(st, dem_kind_template, r, template_args(st));
      }
      return r;
    }
    default: {
      dem_node* r = unqualified_name(st);
      if (r && peek(st) == 'I') {
        if (!dem_add_substitution(st, r)) return nullptr;
        r = dem_new_component(st, dem_kind_template, r, template_args(st));
      }
      return r;
    }
  }
}

// Reads a length, an underscore and the resource text, joining its pieces into a left-leaning
// chain. The length counts the underscore as well: in "5_a$Sb" the remaining 4 characters yield a,
// / and b. An escape uses up 2 of the count, and a string that ends too early fails.
dem_node* java_resource(St* st) {
  int32_t n = parse_number(st);
  if (n < 2 || !check(st, '_')) return nullptr;
  n -= 1;
  dem_node* joined = nullptr;
  while (n > 0) {
    dem_node* piece;
    if (peek(st) == '$') {
      char c = peek_next(st);
      char out;
      if (c == 'S')
        out = '/';
      else if (c == '_')
        out = '.';
      else if (c == '$')
        out = '$';
      else
        return nullptr;
      advance(st, 2);
      n -= 2;
      piece = take_node(st);
      if (!piece) return nullptr;
      piece->kind = dem_kind_character;
      piece->u.ch.character = out;
    } else {
      int i = 0;
      while (i < n && st->cursor[i] && st->cursor[i] != '$') ++i;
      if (i < n && st->cursor[i] == 0) return nullptr;
      piece = dem_new_name_node(st, st->cursor, i);
      st->cursor += i;
      n -= i;
      if (!piece) return nullptr;
    }
    joined = joined ? dem_new_component(st, dem_kind_compound, joined, piece) : piece;
    if (!joined) return nullptr;
  }
  return dem_new_component(st, dem_kind_java_resource, joined, nullptr);
}

// Handles the names that start with T or G: tables, type information, thunks, guards and clones.
// expansion is raised by 20 and then adjusted per case, so a vtable ends at 15 and a construction
// vtable at 25. Most cases pass the sub-parse directly to dem_new_component.
dem_node* special_name(St* st) {
  st->expansion += 20;
  char c = next_char(st);
  if (c == 'T') {
    char k = next_char(st);
    switch (k) {
      case 'V':
        st->expansion -= 5;
        return dem_new_component(st, dem_kind_vtable, cplus_demangle_type(st), nullptr);
      case 'T':
        st->expansion -= 10;
        return dem_new_component(st, dem_kind_vtt, cplus_demangle_type(st), nullptr);
      case 'I':
        return dem_new_component(st, dem_kind_typeinfo, cplus_demangle_type(st), nullptr);
      case 'S':
        return dem_new_component(st, dem_kind_typeinfo_name, cplus_demangle_type(st), nullptr);
      case 'F':
        return dem_new_component(st, dem_kind_typeinfo_fn, cplus_demangle_type(st), nullptr);
      case 'J':
        return dem_new_component(st, dem_kind_java_class, cplus_demangle_type(st), nullptr);
      case 'H':
        return dem_new_component(st, dem_kind_tls_init, name(st), nullptr);
      case 'W':
        return dem_new_component(st, dem_kind_tls_wrapper, name(st), nullptr);
      case 'h':
        if (!call_offset(st, 'h')) return nullptr;
        return dem_new_component(st, dem_kind_thunk, encoding(st, 0), nullptr);
      case 'v':
        if (!call_offset(st, 'v')) return nullptr;
        return dem_new_component(st, dem_kind_virtual_thunk, encoding(st, 0), nullptr);
      case 'c':
        if (!call_offset(st, 0) || !call_offset(st, 0)) return nullptr;
        return dem_new_component(st, dem_kind_covariant_thunk, encoding(st, 0), nullptr);
      case 'C': {
        st->expansion += 5;
        dem_node* derived = cplus_demangle_type(st);
        int32_t off = parse_number(st);
        if (off < 0 || !check(st, '_')) return nullptr;
        dem_node* base = cplus_demangle_type(st);
        // The string gives the derived type first, but the base becomes the left child. The offset
        // between them is checked and dropped.
        return dem_new_component(st, dem_kind_construction_vtable, base, derived);
      }
      default:
        return nullptr;
    }
  }
  if (c == 'G') {
    char k = next_char(st);
    switch (k) {
      case 'V':
        return dem_new_component(st, dem_kind_guard, name(st), nullptr);
      case 'R': {
        dem_node* nm = name(st);
        dem_node* num = number_node(st);
        return dem_new_component(st, dem_kind_reference_temp, nm, num);
      }
      case 'A':
        return dem_new_component(st, dem_kind_hidden_alias, encoding(st, 0), nullptr);
      case 'T':
        // Only n selects the non-transaction form; any other letter is skipped and read as a
        // transaction clone.
        if (peek(st) == 'n') {
          advance(st, 1);
          return dem_new_component(st, dem_kind_nontransaction_clone, encoding(st, 0), nullptr);
        }
        advance(st, 1);
        return dem_new_component(st, dem_kind_transaction_clone, encoding(st, 0), nullptr);
      case 'r':
        return java_resource(st);
      default:
        return nullptr;
    }
  }
  return nullptr;
}

dem_node* strip_this_qualifiers(dem_node* n) {
  while (n && n->kind >= dem_kind_restrict_this && n->kind <= dem_kind_rvalue_ref_this)
    n = n->u.sub.left;
  return n;
}

// Parses a name and, for functions, its signature. With top_level set and no dem_opt_params it
// returns the bare name, leaving the signature unread. Nested calls pass 0 and read the signature
// in any case, because their caller continues right after it, often expecting E.
dem_node* encoding(St* st, int top_level) {
  Depth d(st);
  if (!d.ok) return nullptr;
  char c = peek(st);
  if (c == 'T' || c == 'G') return special_name(st);
  dem_node* nm = name(st);
  if (nm && top_level && !(st->options & dem_opt_params)) {
    nm = strip_this_qualifiers(nm);
    if (nm && nm->kind == dem_kind_local) {
      // In a local name the qualifiers of the inner function sit below the local node, so they are
      // stripped there as well.
      dem_node* r = nm->u.sub.right;
      while (r && dem_is_function_qualifier(r->kind)) r = r->u.sub.left;
      nm->u.sub.right = r;
    }
    return nm;
  }
  c = peek(st);
  // Nothing, or the E of an enclosing production, after the name means a variable or other data,
  // which has no signature.
  if (!nm || c == 0 || c == 'E') return nm;
  return dem_new_component(st, dem_kind_typed_name, nm,
                           bare_function_type(st, has_return_type(nm)));
}

bool at_type_qualifier(St* st) {
  char c = peek(st);
  if (c == 'r' || c == 'V' || c == 'K') return true;
  if (c == 'D') {
    char n = peek_next(st);
    return n == 'O' || n == 'o' || n == 'w' || n == 'x';
  }
  return false;
}

// Builds a chain of qualifier nodes, outermost first, and returns the address of the innermost
// empty left link. The caller must store the qualified thing there. With no qualifiers the result
// is slot itself, so callers need no special case; null means a malformed qualifier.
dem_node** cv_qualifiers(St* st, dem_node** slot, int member_fn) {
  dem_node** start = slot;
  while (at_type_qualifier(st)) {
    char c = next_char(st);
    int kind;
    dem_node* right = nullptr;
    if (c == 'r') {
      kind = member_fn ? dem_kind_restrict_this : dem_kind_restrict;
      st->expansion += 9;
    } else if (c == 'V') {
      kind = member_fn ? dem_kind_volatile_this : dem_kind_volatile;
      st->expansion += 9;
    } else if (c == 'K') {
      kind = member_fn ? dem_kind_const_this : dem_kind_const;
      st->expansion += 6;
    } else {
      char k = next_char(st);
      if (k == 'x') {
        kind = dem_kind_transaction_safe;
        st->expansion += 17;
      } else if (k == 'o' || k == 'O') {
        kind = dem_kind_noexcept;
        st->expansion += 9;
        if (k == 'O') {
          int was = st->in_expression;
          st->in_expression = 1;
          right = expression(st);
          st->in_expression = was;
          if (!right || !check(st, 'E')) return nullptr;
        }
      } else if (k == 'w') {
        kind = dem_kind_throw_spec;
        st->expansion += 6;
        right = param_list(st);
        if (!right || !check(st, 'E')) return nullptr;
      } else {
        return nullptr;
      }
    }
    *slot = dem_new_component(st, kind, nullptr, right);
    if (!*slot) return nullptr;
    slot = &(*slot)->u.sub.left;
  }
  // Qualifiers in front of a function type apply to its implicit object, so the nodes already
  // built change to their "this" kinds. This can only be decided here, once the character after
  // the last qualifier is visible.
  if (!member_fn && peek(st) == 'F') {
    for (dem_node** p = start; p != slot; p = &(*p)->u.sub.left) {
      int k = (*p)->kind;
      if (k == dem_kind_restrict)
        (*p)->kind = dem_kind_restrict_this;
      else if (k == dem_kind_volatile)
        (*p)->kind = dem_kind_volatile_this;
      else if (k == dem_kind_const)
        (*p)->kind = dem_kind_const_this;
    }
  }
  return slot;
}

// Wraps n when R or O follows and otherwise returns it unchanged, so null after a non-null n means
// that the node array is full.
dem_node* ref_qualifier(St* st, dem_node* n) {
  char c = peek(st);
  if (c != 'R' && c != 'O') return n;
  advance(st, 1);
  st->expansion += c == 'R' ? 2 : 3;
  dem_node* r = dem_new_component(
      st, c == 'R' ? dem_kind_lvalue_ref_this : dem_kind_rvalue_ref_this, n, nullptr);
  return r;
}

// The signature after F includes a return type, hence the 1. A Y is skipped without leaving a
// trace in the tree.
dem_node* function_type(St* st) {
  if (!check(st, 'F')) return nullptr;
  if (peek(st) == 'Y') advance(st, 1);
  dem_node* r = bare_function_type(st, 1);
  if (!r) return nullptr;
  r = ref_qualifier(st, r);
  if (!r || !check(st, 'E')) return nullptr;
  return r;
}

// Reads types up to the end of the string, E, or a dot that starts a clone suffix. At least one
// type is required, so an empty list is a failure; no parameters are spelled as v.
dem_node* param_list(St* st) {
  dem_node* list = nullptr;
  dem_node** tail = &list;
  for (;;) {
    char c = peek(st);
    if (c == 0 || c == 'E' || c == '.') break;
    // R or O directly before E is the reference qualifier of the function, not the start of a
    // reference type, and is left for ref_qualifier.
    if ((c == 'R' || c == 'O') && peek_next(st) == 'E') break;
    dem_node* t = cplus_demangle_type(st);
    if (!t) return nullptr;
    *tail = dem_new_component(st, dem_kind_arg_list, t, nullptr);
    if (!*tail) return nullptr;
    tail = &(*tail)->u.sub.right;
  }
  if (!list) return nullptr;
  dem_node* first = list->u.sub.left;
  // A lone void turns into a list node with a null entry: the function has no parameters, yet the
  // result differs from the null of a failed parse. The 4 takes back the length that builtin_from
  // added for "void".
  if (!list->u.sub.right && first && first->kind == dem_kind_builtin &&
      first->u.builtin.type->literal == dem_lit_void) {
    st->expansion -= 4;
    list->u.sub.left = nullptr;
  }
  return list;
}

dem_node* bare_function_type(St* st, int has_return_type) {
  // A J states that a return type follows, even where the name alone would not call for one.
  if (check(st, 'J')) has_return_type = 1;
  dem_node* rt = nullptr;
  if (has_return_type) {
    rt = cplus_demangle_type(st);
    if (!rt) return nullptr;
  }
  dem_node* params = param_list(st);
  if (!params) return nullptr;
  return dem_new_component(st, dem_kind_function_type, rt, params);
}

// The bound is missing, as in "A_i", a number, as in "A10_i", or an expression. A numeric bound is
// kept as text, so its size does not matter.
dem_node* array_type(St* st) {
  if (!check(st, 'A')) return nullptr;
  dem_node* dim = nullptr;
  char c = peek(st);
  if (c == '_') {
    dim = nullptr;
  } else if (is_digit(c)) {
    const char* s = st->cursor;
    while (is_digit(peek(st))) advance(st, 1);
    dim = dem_new_name_node(st, s, (int)(st->cursor - s));
    if (!dim) return nullptr;
  } else {
    int was = st->in_expression;
    st->in_expression = 1;
    dim = expression(st);
    st->in_expression = was;
    if (!dim) return nullptr;
  }
  if (!check(st, '_')) return nullptr;
  return dem_new_component(st, dem_kind_array_type, dim, cplus_demangle_type(st));
}

// "Dv4_f" gives a number as the dimension; an extra underscore after Dv introduces an expression
// instead.
dem_node* vector_type(St* st) {
  dem_node* dim;
  if (check(st, '_')) {
    int was = st->in_expression;
    st->in_expression = 1;
    dim = expression(st);
    st->in_expression = was;
  } else {
    dim = number_node(st);
  }
  if (!dim || !check(st, '_')) return nullptr;
  return dem_new_component(st, dem_kind_vector_type, dim, cplus_demangle_type(st));
}

dem_node* fixed_point(St* st) {
  bool accum = is_digit(peek(st));
  if (accum) parse_number(st);
  dem_node* len = cplus_demangle_type(st);
  if (!len) return nullptr;
  parse_number(st);
  bool sat = peek(st) == 's';
  // The character after the widths is consumed whether or not it is s, and stopping at the
  // terminator is left to peek.
  if (peek(st)) advance(st, 1);
  dem_node* n = take_node(st);
  if (!n) return nullptr;
  n->kind = dem_kind_fixed_point;
  n->u.fixed.length = len;
  n->u.fixed.accum = accum;
  n->u.fixed.sat = sat;
  return n;
}

dem_node* builtin_from(St* st, int index) {
  const dem_builtin_type_info* t = &cplus_demangle_builtin_types[index];
  st->expansion += t->len;
  return new_builtin(st, t);
}

}  // namespace

// Parses one type and records it as a substitution unless it is a builtin, a plain back reference,
// a standard abbreviation or another form that returns early. Inner types are recorded first: for
// "PKc", char is not recorded, const char becomes entry 0 and the pointer to it entry 1. Changing
// which path records a type would shift the later back references.
dem_node* cplus_demangle_type(St* st) {
  Depth d(st);
  if (!d.ok) return nullptr;
  if (at_type_qualifier(st)) {
    dem_node* ret = nullptr;
    dem_node** slot = cv_qualifiers(st, &ret, 0);
    if (!slot) return nullptr;
    *slot = peek(st) == 'F' ? function_type(st) : cplus_demangle_type(st);
    if (!*slot) return nullptr;
    // function_type returns a reference qualifier wrapped around the function. The two are swapped
    // so that the qualifier ends up outermost: reference, then const, then the function. Only the
    // finished combination is recorded here.
    if ((*slot)->kind == dem_kind_lvalue_ref_this || (*slot)->kind == dem_kind_rvalue_ref_this) {
      dem_node* fn = *slot;
      *slot = fn->u.sub.left;
      fn->u.sub.left = ret;
      ret = fn;
    }
    if (!dem_add_substitution(st, ret)) return nullptr;
    return ret;
  }
  char c = peek(st);
  dem_node* ret = nullptr;
  bool candidate = true;
  switch (c) {
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i':
    case 'j': case 'l': case 'm': case 'n': case 'o': case 's': case 't': case 'v': case 'w':
    case 'x': case 'y': case 'z':
      advance(st, 1);
      // Returning here skips the recording step, as builtin types are not substitution candidates.
      return builtin_from(st, c - 'a');
    case 'u':
      advance(st, 1);
      ret = dem_new_component(st, dem_kind_vendor_type, source_name(st), nullptr);
      break;
    case 'F':
      ret = function_type(st);
      break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case 'N': case 'Z':
      ret = name(st);
      break;
    case 'A':
      ret = array_type(st);
      break;
    case 'M': {
      advance(st, 1);
      dem_node* cl = cplus_demangle_type(st);
      if (!cl) return nullptr;
      dem_node* mem = cplus_demangle_type(st);
      ret = dem_new_component(st, dem_kind_member_pointer, cl, mem);
      break;
    }
    case 'T': {
      ret = template_param(st);
      if (ret && peek(st) == 'I') {
        // Outside a conversion operator, arguments after a template parameter belong to that
        // parameter. The parameter is recorded before they are parsed, for the same reason as in
        // name.
        if (!st->in_conversion) {
          if (!dem_add_substitution(st, ret)) return nullptr;
          ret = dem_new_component(st, dem_kind_template, ret, template_args(st));
        } else {
          const char* cursor = st->cursor;
          int32_t nodes_used = st->nodes_used, subs_used = st->subs_used,
                  expansion = st->expansion;
          dem_node* args = template_args(st);
          if (peek(st) == 'I') {
            if (!dem_add_substitution(st, ret)) return nullptr;
            ret = dem_new_component(st, dem_kind_template, ret, args);
          } else {
            st->cursor = cursor;
            st->nodes_used = nodes_used;
            st->subs_used = subs_used;
            st->expansion = expansion;
          }
        }
      }
      break;
    }
    case 'S': {
      char n = peek_next(st);
      if (n == '_' || is_digit(n) || is_upper(n)) {
        ret = substitution(st, 0);
        if (ret && peek(st) == 'I') {
          ret = dem_new_component(st, dem_kind_template, ret, template_args(st));
        } else {
          // A bare reference already has a table entry. With template arguments it would be a new
          // type and would be recorded.
          candidate = false;
        }
      } else {
        ret = name(st);
        if (ret && ret->kind == dem_kind_std_abbrev) candidate = false;
      }
      break;
    }
    case 'P': case 'R': case 'O': case 'C': case 'G': {
      advance(st, 1);
      int kind = c == 'P'   ? dem_kind_pointer
                 : c == 'R' ? dem_kind_reference
                 : c == 'O' ? dem_kind_rvalue_reference
                 : c == 'C' ? dem_kind_complex
                            : dem_kind_imaginary;
      ret = dem_new_component(st, kind, cplus_demangle_type(st), nullptr);
      break;
    }
    case 'U': {
      advance(st, 1);
      dem_node* q = source_name(st);
      if (q && peek(st) == 'I') q = dem_new_component(st, dem_kind_template, q, template_args(st));
      if (!q) return nullptr;
      // The qualifier comes first in the string but is stored on the right, with the type it
      // applies to on the left.
      ret = dem_new_component(st, dem_kind_vendor_qualified, cplus_demangle_type(st), q);
      break;
    }
    case 'D': {
      char n = peek_next(st);
      advance(st, 2);
      switch (n) {
        case 'T':
        case 't': {
          int was = st->in_expression;
          st->in_expression = 1;
          dem_node* e = expression(st);
          st->in_expression = was;
          if (!e || !check(st, 'E')) return nullptr;
          ret = dem_new_component(st, dem_kind_decltype, e, nullptr);
          break;
        }
        case 'p':
          ret = dem_new_component(st, dem_kind_pack_expansion, cplus_demangle_type(st), nullptr);
          break;
        // auto and decltype(auto) return directly and so are not recorded, unlike decltype of an
        // expression.
        case 'a':
          return new_const_name(st, "auto");
        case 'c':
          return new_const_name(st, "decltype(auto)");
        case 'f': return builtin_from(st, 26);
        case 'd': return builtin_from(st, 27);
        case 'e': return builtin_from(st, 28);
        case 'h': return builtin_from(st, 29);
        case 's': return builtin_from(st, 30);
        case 'i': return builtin_from(st, 31);
        case 'n': return builtin_from(st, 32);
        case 'F':
          return fixed_point(st);
        case 'v':
          ret = vector_type(st);
          break;
        default:
          return nullptr;
      }
      break;
    }
    default:
      return nullptr;
  }
  if (!ret) return nullptr;
  if (candidate && !dem_add_substitution(st, ret)) return nullptr;
  return ret;
}

namespace {

// Parses a literal or, after an optional underscore and Z, the name of an external entity. "Lin5E"
// becomes a negative literal of type int with the text 5; the value stays text and is not
// converted.
dem_node* expr_primary(St* st) {
  if (!check(st, 'L')) return nullptr;
  dem_node* r;
  char c = peek(st);
  if (c == '_' || c == 'Z') {
    r = cplus_demangle_mangled_name(st, 0);
  } else {
    dem_node* type = cplus_demangle_type(st);
    if (!type) return nullptr;
    // Takes back the length builtin_from added, for the types that have a literal style of their
    // own.
    if (type->kind == dem_kind_builtin && type->u.builtin.type->literal != dem_lit_default)
      st->expansion -= type->u.builtin.type->len;
    int kind = dem_kind_literal;
    if (check(st, 'n')) kind = dem_kind_negative_literal;
    const char* s = st->cursor;
    while (peek(st) != 'E') {
      if (peek(st) == 0) return nullptr;
      advance(st, 1);
    }
    r = dem_new_component(st, kind, type, dem_new_name_node(st, s, (int)(st->cursor - s)));
  }
  if (!r || !check(st, 'E')) return nullptr;
  return r;
}

// Appends expressions until the terminator, which it consumes. An immediate terminator gives an
// empty node, so null still means failure.
dem_node* expression_list(St* st, char terminator) {
  if (check(st, terminator)) return dem_new_component(st, dem_kind_arg_list, nullptr, nullptr);
  dem_node* list = nullptr;
  dem_node** tail = &list;
  for (;;) {
    int was = st->in_expression;
    st->in_expression = 1;
    dem_node* e = expression(st);
    st->in_expression = was;
    if (!e) return nullptr;
    *tail = dem_new_component(st, dem_kind_arg_list, e, nullptr);
    if (!*tail) return nullptr;
    tail = &(*tail)->u.sub.right;
    if (check(st, terminator)) break;
  }
  return list;
}

dem_node* name_with_args(St* st) {
  dem_node* nm = unqualified_name(st);
  if (nm && peek(st) == 'I') nm = dem_new_component(st, dem_kind_template, nm, template_args(st));
  return nm;
}

// Parses one expression in prefix form: the fixed forms are tried first, and then an operator
// whose arity decides how many operands follow. The two-letter tests must precede operator_name,
// because sr, sp, fp, il and tl are not in the operator table. in_expression is set by the
// callers, not here.
dem_node* expression(St* st) {
  Depth d(st);
  if (!d.ok) return nullptr;
  char c = peek(st), n = peek_next(st);
  if (c == 'L') return expr_primary(st);
  if (c == 'T') return template_param(st);
  if (c == 's' && n == 'r') {
    advance(st, 2);
    dem_node* t = cplus_demangle_type(st);
    if (!t) return nullptr;
    return dem_new_component(st, dem_kind_qualified, t, name_with_args(st));
  }
  if (c == 's' && n == 'p') {
    advance(st, 2);
    return dem_new_component(st, dem_kind_pack_expansion, expression(st), nullptr);
  }
  if (c == 'f' && n == 'p') {
    advance(st, 2);
    // Number 0 is kept for "fpT", so ordinary parameters move up by one: "fp_" is 1 and "fp0_" is
    // 2.
    if (check(st, 'T')) return new_number_kind(st, dem_kind_function_param, 0);
    int32_t i = compact_index(st);
    if (i < 0 || i == INT_MAX) return nullptr;
    return new_number_kind(st, dem_kind_function_param, i + 1);
  }
  if (is_digit(c) || (c == 'o' && n == 'n')) {
    if (c == 'o') advance(st, 2);
    return name_with_args(st);
  }
  if ((c == 'i' || c == 't') && n == 'l') {
    advance(st, 2);
    dem_node* t = nullptr;
    if (c == 't') {
      t = cplus_demangle_type(st);
      if (!t) return nullptr;
    }
    return dem_new_component(st, dem_kind_init_list, t, expression_list(st, 'E'));
  }
  dem_node* op = operator_name(st);
  if (!op) return nullptr;
  const char* code = nullptr;
  int arity;
  if (op->kind == dem_kind_operator) {
    code = op->u.oper.op->code;
    st->expansion += op->u.oper.op->len - 2;
    // sizeof and alignof of a type: the operand is a type (and recorded as
    // a substitution like any other).
    if (strcmp(code, "st") == 0 || strcmp(code, "at") == 0)
      return dem_new_component(st, dem_kind_unary, op, cplus_demangle_type(st));
    arity = op->u.oper.op->arity;
  } else if (op->kind == dem_kind_vendor_operator) {
    arity = op->u.vendor_op.arity;
    // code is still null for a vendor operator, and the cases for two and three operands compare
    // it with strcmp, so they must not be reached from here.
    if (arity > 1) return nullptr;
  } else if (op->kind == dem_kind_cast) {
    arity = 1;
  } else {
    return nullptr;
  }
  switch (arity) {
    case 0:
      return dem_new_component(st, dem_kind_nullary, op, nullptr);
    case 1: {
      bool postfix = false;
      // An underscore after pp or mm marks the prefix form, as in "pp_", and its absence the
      // postfix form. Postfix is recorded by pairing the operand with itself, so both links share
      // one node.
      if (code && (strcmp(code, "pp") == 0 || strcmp(code, "mm") == 0)) postfix = !check(st, '_');
      dem_node* operand;
      if (op->kind == dem_kind_cast && check(st, '_'))
        operand = expression_list(st, 'E');
      else if (code && strcmp(code, "sP") == 0)
        operand = template_args_body(st);
      else
        operand = expression(st);
      if (postfix) operand = dem_new_component(st, dem_kind_binary_operands, operand, operand);
      return dem_new_component(st, dem_kind_unary, op, operand);
    }
    case 2: {
      dem_node* left;
      // The left side depends on the operator: a type for the named casts, another operator for
      // the folds, and otherwise an expression. The right side is likewise an argument list for a
      // call and a name for member access.
      if (strcmp(code, "sc") == 0 || strcmp(code, "rc") == 0 || strcmp(code, "dc") == 0 ||
          strcmp(code, "cc") == 0)
        left = cplus_demangle_type(st);
      else if (strcmp(code, "fl") == 0 || strcmp(code, "fr") == 0)
        left = operator_name(st);
      else
        left = expression(st);
      if (!left) return nullptr;
      dem_node* right;
      if (strcmp(code, "cl") == 0)
        right = expression_list(st, 'E');
      else if (strcmp(code, "dt") == 0 || strcmp(code, "pt") == 0)
        right = name_with_args(st);
      else
        right = expression(st);
      return dem_new_component(st, dem_kind_binary, op,
                               dem_new_component(st, dem_kind_binary_operands, left, right));
    }
    case 3: {
      dem_node *first, *second, *third;
      if (strcmp(code, "qu") == 0) {
        first = expression(st);
        second = expression(st);
        third = expression(st);
        if (!third) return nullptr;
      } else if (strcmp(code, "fL") == 0 || strcmp(code, "fR") == 0) {
        first = operator_name(st);
        second = expression(st);
        third = expression(st);
        if (!third) return nullptr;
      } else if (strcmp(code, "nw") == 0 || strcmp(code, "na") == 0) {
        // new has placement arguments up to an underscore, a type, and an optional initializer.
        // "nw_iE" gives an empty list, int and a null third part, so here a null third means no
        // initializer; the branches that do expect one check it themselves.
        first = expression_list(st, '_');
        second = cplus_demangle_type(st);
        if (check(st, 'E')) {
          third = nullptr;
        } else if (peek(st) == 'p' && peek_next(st) == 'i') {
          advance(st, 2);
          third = expression_list(st, 'E');
          if (!third) return nullptr;
        } else if (peek(st) == 'i' && peek_next(st) == 'l') {
          third = expression(st);
          if (!third) return nullptr;
        } else {
          return nullptr;
        }
      } else {
        return nullptr;
      }
      if (!first || !second) return nullptr;
      return dem_new_component(
          st, dem_kind_ternary, op,
          dem_new_component(st, dem_kind_ternary_first, first,
                            dem_new_component(st, dem_kind_ternary_rest, second, third)));
    }
    default:
      return nullptr;
  }
}

}  // namespace

dem_node* dem_parse_encoding(St* st, int top_level) { return encoding(st, top_level); }

// Parses the _Z prefix and the encoding behind it. The underscore is required at top level but
// optional inside a literal, where both "L_Z" and "LZ" occur. Returns with the cursor on whatever
// was not understood, which is left to the caller to judge.
dem_node* cplus_demangle_mangled_name(St* st, int top_level) {
  Depth d(st);
  if (!d.ok) return nullptr;
  if (!check(st, '_') && top_level) return nullptr;
  if (!check(st, 'Z')) return nullptr;
  dem_node* p = encoding(st, top_level);
  if (top_level && (st->options & dem_opt_params)) {
    // Each round turns one clone suffix into a node around the previous result. A word and the
    // numbers after it form a single suffix, so ".constprop.0.cold" gives ".constprop.0" and then
    // ".cold". The test on the next character ensures that every round moves the cursor.
    while (p && peek(st) == '.') {
      char n = peek_next(st);
      if (!(is_lower(n) || n == '_' || is_digit(n))) break;
      const char* s = st->cursor;
      const char* e = s;
      if (e[0] == '.' && (is_lower(e[1]) || e[1] == '_')) {
        e += 2;
        while (is_lower(*e) || *e == '_') ++e;
      }
      while (e[0] == '.' && is_digit(e[1])) {
        e += 2;
        while (is_digit(*e)) ++e;
      }
      dem_node* suffix = dem_new_name_node(st, s, (int)(e - s));
      st->cursor = e;
      p = dem_new_component(st, dem_kind_clone, p, suffix);
    }
  }
  return p;
}
