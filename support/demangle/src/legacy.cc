// The legacy C++ demangler: the schemes that came before the Itanium ABI
// (the pre-ABI Ovek scheme, ARM, Lucid, HP and EDG), which share one
// grammar of a name, the separator "__" and a tail of letter codes.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"
#include "support/alloc.h"

// Turns a mangled C++ symbol back into readable source text by one pass of recursive descent over
// its letter codes. legacy_cplus_demangle tries the special forms first when an auto or Ovek style
// is set, then demangle_prefix splits off the function name, and tail reads class, qualifiers and
// parameters, building the text from the inside out. The readers share a cursor (const char** m)
// that they advance, and a state W that holds the style options, the back-reference tables and the
// pending constructor and destructor marks. A reader that fails may leave the cursor and its
// strings half changed, so whoever wants another attempt restores them first.
char legacy_markers[] = "$.";

// Replaces the first of the two marker characters for the whole process; '.' stays accepted as the
// second. Passing 0 would leave an empty marker string, so that no character counts as a marker.
void set_legacy_marker_char(char c) { legacy_markers[0] = c; }

namespace {

using W = legacy_demangle_state;
using Str = std::string;

// One operator spelling. The text is glued straight onto "operator", so word operators carry their
// own leading blank: " new" gives "operator new", while "+" gives "operator+".
struct Op_row {
  const char* code;
  const char* text;
  int ansi;  // two- and three-letter codes
};

// Row order matters. expression takes the first code that is a prefix of the text, so "plus" has
// to stand before "pl", and legacy_operator_code_for returns the first row whose text and flag
// match, so "*=" gives "amu" and not "aml".
const Op_row op_table[] = {
    {"nw", " new", 1},          {"dl", " delete", 1},       {"new", " new", 0},
    {"delete", " delete", 0},   {"vn", " new []", 1},       {"vd", " delete []", 1},
    {"as", "=", 1},             {"ne", "!=", 1},            {"eq", "==", 1},
    {"ge", ">=", 1},            {"gt", ">", 1},             {"le", "<=", 1},
    {"lt", "<", 1},             {"plus", "+", 0},           {"pl", "+", 1},
    {"apl", "+=", 1},           {"minus", "-", 0},          {"mi", "-", 1},
    {"ami", "-=", 1},           {"mult", "*", 0},           {"ml", "*", 1},
    {"amu", "*=", 1},           {"aml", "*=", 1},           {"convert", "+", 0},
    {"negate", "-", 0},         {"trunc_mod", "%", 0},      {"md", "%", 1},
    {"amd", "%=", 1},           {"trunc_div", "/", 0},      {"dv", "/", 1},
    {"adv", "/=", 1},           {"truth_andif", "&&", 0},   {"aa", "&&", 1},
    {"truth_orif", "||", 0},    {"oo", "||", 1},            {"truth_not", "!", 0},
    {"nt", "!", 1},             {"postincrement", "++", 0}, {"pp", "++", 1},
    {"postdecrement", "--", 0}, {"mm", "--", 1},            {"bit_ior", "|", 0},
    {"or", "|", 1},             {"aor", "|=", 1},           {"bit_xor", "^", 0},
    {"er", "^", 1},             {"aer", "^=", 1},           {"bit_and", "&", 0},
    {"ad", "&", 1},             {"aad", "&=", 1},           {"bit_not", "~", 0},
    {"co", "~", 1},             {"call", "()", 0},          {"cl", "()", 1},
    {"alshift", "<<", 0},       {"ls", "<<", 1},            {"als", "<<=", 1},
    {"arshift", ">>", 0},       {"rs", ">>", 1},            {"ars", ">>=", 1},
    {"component", "->", 0},     {"pt", "->", 1},            {"rf", "->", 1},
    {"indirect", "*", 0},       {"method_call", "->()", 0}, {"addr", "&", 0},
    {"array", "[]", 0},         {"vc", "[]", 1},            {"compound", ", ", 0},
    {"cm", ", ", 1},            {"cond", "?:", 0},          {"cn", "?:", 1},
    {"max", ">?", 0},           {"mx", ">?", 1},            {"min", "<?", 0},
    {"mn", "<?", 1},            {"nop", "", 0},             {"rm", "->*", 1},
    {"sz", "sizeof ", 1},
};

// Indexed by the bit sum from qualifier_code: 1 const, 2 volatile, 4 __restrict. For example 1 + 4
// = 5 picks "const __restrict". The order of the entries must follow those bits.
const char* const qualifier_texts[] = {
    "",           "const",          "volatile",          "const volatile",
    "__restrict", "const __restrict", "volatile __restrict", "const volatile __restrict",
};

// The kind of a template argument's type, which tells template_value how the value after it is
// written. do_type reports it.
enum Type_kind { tk_none, tk_pointer, tk_reference, tk_rvalue_reference, tk_integral, tk_bool,
                 tk_char, tk_real };

// Limit on nested reader calls, which bounds the stack a hostile or broken name can use.
constexpr int max_depth = 256;
// Repeat counts let a short name ask for an endless parameter list; a list
// of more parameters, or longer text, than these fails.
constexpr size_t max_output = 1 << 20;
constexpr size_t max_parameters = 1 << 14;

// Counts one level of recursion for as long as it lives. The destructor takes off what the
// constructor added even when ok is false, so a reader can return at once on failure and the count
// stays balanced.
struct Depth {
  W* w;
  bool ok;
  explicit Depth(W* s) : w(s), ok(++s->depth <= max_depth) {}
  ~Depth() { --w->depth; }
};

inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool lower(char c) { return c >= 'a' && c <= 'z'; }
// The test for 0 is needed because strchr also finds the terminator of the marker string.
inline bool is_marker(char c) { return c && strchr(legacy_markers, c); }

// The style tests look at single option bits, so several can hold for one state. This one covers
// both the automatic and the explicit Ovek style.
bool ovek_styles(W* w) { return w->options & (dem_style_auto | dem_style_ovek); }
bool auto_style(W* w) { return w->options & dem_style_auto; }
bool lucid(W* w) { return w->options & dem_style_lucid; }
bool arm(W* w) { return w->options & dem_style_arm; }
bool hp(W* w) { return w->options & dem_style_hp; }
bool edg(W* w) { return w->options & dem_style_edg; }
bool print_args(W* w) { return w->options & dem_opt_params; }
bool ansi(W* w) { return w->options & dem_opt_ansi; }
const char* scope(W* w) { return (w->options & dem_opt_java) ? "." : "::"; }

// Gives 0 for a letter that is no qualifier; the other values are bits that can be or-ed together
// and used as an index into qualifier_texts.
int qualifier_code(char c) { return c == 'C' ? 1 : c == 'V' ? 2 : c == 'u' ? 4 : 0; }
const char* qualifier_text(char c) { return qualifier_texts[qualifier_code(c)]; }

// Adds a separating blank only after existing text, so a string never starts with one.
void append_blank(Str& s) {
  if (!s.empty()) s += ' ';
}

// Put text before s (built by appending, which keeps the compiler's
// overlap checks quiet).
void prepend(Str& s, const char* text, size_t len) {
  Str r;
  r.reserve(len + s.size());
  r.append(text, len);
  r += s;
  s.swap(r);
}
void prepend(Str& s, const char* text) { prepend(s, text, strlen(text)); }
void prepend(Str& s, const Str& text) { prepend(s, text.data(), text.size()); }

// Decimal digits; -1 when there are none or the value overflows.
int count(const char** m) {
  if (!digit(**m)) return -1;
  long v = 0;
  bool over = false;
  while (digit(**m)) {
    v = v * 10 + (**m - '0');
    if (v > INT_MAX) over = true, v = INT_MAX;
    ++*m;
  }
  return over ? -1 : (int)v;
}

// A single digit stands alone, a longer number sits between underscores: "12" yields 1 and leaves
// "2", while "_12_" yields 12 and moves past both underscores.
int count_with_underscores(const char** m) {
  if (**m == '_') {
    ++*m;
    if (!digit(**m)) return -1;
    int n = count(m);
    if (n < 0 || **m != '_') return -1;
    ++*m;
    return n;
  }
  if (!digit(**m)) return -1;
  return *(*m)++ - '0';
}

// Takes one digit, or several if an underscore closes them. "12_" gives 12 and skips the
// underscore; "12x" gives 1 and leaves "2x", since the second digit then belongs to the next item.
bool get_count(const char** m, int* n) {
  if (!digit(**m)) return false;
  *n = **m - '0';
  ++*m;
  if (digit(**m)) {
    const char* p = *m;
    long v = *n;
    do {
      v = v * 10 + (*p - '0');
      if (v > INT_MAX) return true;  // keep the first digit
      ++p;
    } while (digit(*p));
    if (*p == '_') {
      *m = p + 1;
      *n = (int)v;
    }
  }
  return true;
}

// Stores the mangled text, not the readable form; a later T or N code reads it again through
// do_type. Nothing is stored while nested_arguments has forgetting_types raised, so inner
// parameters take no number.
void remember_type(W* w, const char* start, size_t len) {
  if (w->forgetting_types) return;
  w->types.emplace_back(start, len);
}

// Keeps the readable prefix, which a later K code copies by its index.
void remember_ktype(W* w, const Str& s) { w->ktable.push_back(s); }

// Reserves a number before the type's text is known. Callers that do this first give an outer type
// a lower number than types found while reading it, and B codes count on that order.
int register_btype(W* w) {
  w->btable.emplace_back();
  return (int)w->btable.size() - 1;
}

void remember_btype(W* w, const Str& s, int index) { w->btable[(size_t)index] = s; }

bool in_expansion(W* w, int n) {
  for (int e : w->expanding)
    if (e == n) return true;
  return false;
}

// Entities inside template arguments are mangled on their own and go
// through the whole front end again; the nesting of such names is bounded.
thread_local int standalone_nesting = 0;

// Runs the front end on a terminated copy of len characters. The caller frees the result; null
// means no readable form was found or 16 such calls are already open, and callers then print the
// raw text.
char* demangle_standalone(W* w, const char* text, size_t len) {
  if (standalone_nesting >= 16) return nullptr;
  Str s(text, len);
  ++standalone_nesting;
  char* r = cplus_demangle(s.c_str(), w->options);
  --standalone_nesting;
  return r;
}

// Readers; each appends to (or prepends to) the strings it is given and
// returns false on failure.
bool do_type(W* w, const char** m, Str& result, Type_kind* kind = nullptr);
bool qualified_name(W* w, const char** m, Str& result, bool isfuncname, bool append);
bool ovek_template(W* w, const char** m, Str& tname, Str* rawname, bool is_type, bool remember);
bool arguments(W* w, const char** m, Str& decl);
bool nested_arguments(W* w, const char** m, Str& decl);
bool template_value(W* w, const char** m, Str& s, Type_kind tk);
bool tail(W* w, const char** m, Str& decl);
bool special_name(W* w, const char** m, Str& decl);

// Keeps a minus and drops a plus: "-12" stays "-12" and "+7" becomes "7". A sign without a digit
// fails, with the sign already consumed.
bool numeric_literal(const char** args, Str& out) {
  if (**args == '-') {
    out += '-';
    ++*args;
  } else if (**args == '+') {
    ++*args;
  }
  if (!digit(**args)) return false;
  while (digit(**args)) out += *(*args)++;
  return true;
}

// Reads U or S for the signedness, then P for plus or N for minus, then the digits: "UP5" gives
// "5U" and "SN7" gives "-7".
bool hp_const_value(const char** m, Str& out) {
  if (**m != 'U' && **m != 'S') return false;
  bool is_unsigned = **m == 'U';
  ++*m;
  switch (**m) {
    case 'N':
      out += '-';
      [[fallthrough]];
    case 'P':
      ++*m;
      break;
    // M stands for the smallest 32-bit value and has no digits after it.
    case 'M':
      out += "-2147483648";
      ++*m;
      return true;
    default:
      return false;
  }
  if (!digit(**m)) return false;
  while (digit(**m)) out += *(*m)++;
  if (is_unsigned) out += 'U';
  return true;
}

// The address of a named entity: "A3foo" gives "&foo", or the demangled form of the name when it
// has one. The count is checked against the text left before any of it is used.
bool hp_literal(W* w, const char** m, Str& out) {
  if (**m != 'A') return false;
  ++*m;
  int n = count(m);
  if (n <= 0 || (size_t)n > strlen(*m)) return false;
  out += '&';
  if (char* d = demangle_standalone(w, *m, (size_t)n)) {
    out += d;
    free(d);
  } else {
    out.append(*m, (size_t)n);
  }
  *m += n;
  return true;
}

// The "__pt__" form (and, for EDG, "__tm__", "__ps__", "__S"): the name of
// n characters at text holds its template arguments.
bool arm_pt(W* w, const char* text, int n, const char** anchor, const char** args) {
  auto try_at = [&](const char* a, int skip) {
    if (!a) return false;
    const char* p = a + skip;
    int len = count(&p);
    // The count takes in the '_' before the arguments, so it is never 0.
    if (len <= 0) return false;
    // strstr searches the rest of the whole symbol, so a marker may be found beyond this name.
    // Demanding that the counted text ends where the name ends turns such a hit down.
    if (p + len == text + n && *p == '_') {
      *anchor = a;
      *args = p + 1;
      return true;
    }
    return false;
  };
  if ((arm(w) || hp(w)) && try_at(strstr(text, "__pt__"), 6)) return true;
  if (auto_style(w) || edg(w)) {
    const char* a = strstr(text, "__tm__");
    if (!a) a = strstr(text, "__ps__");
    if (!a) a = strstr(text, "__pt__");
    // The first of the three markers found decides; "__S" is tried only when none of them occurs.
    if (a) return try_at(a, 6);
    return try_at(strstr(text, "__S"), 3);
  }
  return false;
}

// Appends the name of n characters at *m, with its template arguments if it holds any, and moves
// past it. It has no failure result: an unreadable argument ends the list and the text built so
// far stands.
void arm_hp_template(W* w, const char** m, int n, Str& decl) {
  const char* e = *m + n;
  // Here the arguments follow the counted name after an X. "VecXTiSP5_" with n = 3 gives
  // "Vec<int,5>": T introduces a type, U or S a number, A an address.
  if (hp(w) && (*m)[n] == 'X') {
    const char* lt = strchr(*m, '<');
    if (lt && lt - *m < n)
      decl.append(*m, (size_t)(lt - *m));
    else
      decl.append(*m, (size_t)n);
    *m += n + 1;
    // Marks where the bare name ends, so that demangle_class can name a constructor without the
    // arguments. Only the first template met sets it; -1 means not set yet.
    if (w->template_start == -1) w->template_start = (int)decl.size();
    int hold = w->options;
    // Parameter lists inside the arguments are part of the type and must be printed even if the
    // caller asked for none. Every way out of the list puts the options back.
    w->options |= dem_opt_params;
    decl += '<';
    for (;;) {
      Str arg;
      bool ok;
      switch (**m) {
        case 'T':
          ++*m;
          ok = do_type(w, m, arg);
          break;
        case 'U':
        case 'S':
          ok = hp_const_value(m, arg);
          break;
        case 'A':
          ok = hp_literal(w, m, arg);
          break;
        default:
          ok = false;
      }
      if (!ok) break;
      decl += arg;
      if (**m == 0 || **m == '_') break;
      decl += ',';
    }
    decl += '>';
    if (**m == '_') ++*m;
    w->options = hold;
    return;
  }
  const char *anchor, *args;
  if (arm_pt(w, *m, n, &anchor, &args)) {
    decl.append(*m, (size_t)(anchor - *m));
    if (w->template_start == -1) w->template_start = (int)decl.size();
    int hold = w->options;
    w->options |= dem_opt_params;
    decl += '<';
    // The arguments are read from a copy that ends with the name, so that
    // no argument reads into the text after it (which every enclosing name
    // would otherwise read again).
    Str own(args, (size_t)(e - args));
    args = own.c_str();
    e = args + own.size();
    while (args < e) {
      Str arg;
      bool ok = true;
      // A value with its type: "XiL5" becomes "(int)5".
      if (*args == 'X') {
        ++args;
        Str t;
        ok = do_type(w, &args, t);
        if (ok) {
          arg += '(';
          arg += t;
          arg += ')';
          ok = *args == 'L';
          if (ok) {
            ++args;
            ok = numeric_literal(&args, arg);
          }
        }
      } else if (*args == 'L') {
        ++args;
        ok = numeric_literal(&args, arg);
      } else {
        const char* old = args;
        ok = do_type(w, &args, arg);
        // do_type succeeds without moving on text such as "_", which would repeat this loop
        // forever. Leaving here keeps *m where it was.
        if (ok && args == old) {
          w->options = hold;
          return;
        }
      }
      if (!ok) break;
      decl += arg;
      decl += ',';
    }
    // A comma follows each argument read, so the last one comes off once the copy has been read to
    // its end.
    if (args >= e && !decl.empty()) decl.pop_back();
    decl += '>';
    w->options = hold;
  } else if (n > 10 && strncmp(*m, "_GLOBAL_", 8) == 0 && (*m)[9] == 'N' && (*m)[8] == (*m)[10] &&
             is_marker((*m)[8])) {
    decl += "{anonymous}";
  } else {
    // 0 records a plain name without arguments; demangle_class then uses the name whole.
    if (w->template_start == -1) w->template_start = 0;
    decl.append(*m, (size_t)n);
  }
  *m += n;
}

// Reads a length and that many characters, as in "3Foo". The length is compared with the text left
// before arm_hp_template indexes by it.
bool class_name(W* w, const char** m, Str& out) {
  int n = count(m);
  if (n < 0 || strlen(*m) < (size_t)n) return false;
  arm_hp_template(w, m, n, out);
  return true;
}

// Reads two numbers, the parameter's index and a second one that must be present but is not used.
// With known arguments "01" gives the text of argument 0; without them it gives the placeholder
// "T0".
bool template_param_ref(W* w, const char** m, Str& out) {
  int idx = count_with_underscores(m);
  if (idx < 0 || (w->have_tmpl_args && idx >= (int)w->tmpl_args.size()) ||
      count_with_underscores(m) < 0)
    return false;
  if (w->have_tmpl_args) {
    out += w->tmpl_args[(size_t)idx];
  } else {
    char b[16];
    snprintf(b, sizeof b, "T%d", idx);
    out += b;
  }
  return true;
}

// Reads prefix letters, then one base type: "Ui" gives "unsigned int". The kind starts as
// integral, which also holds for classes and templates, and only bool, character and floating
// types change it.
bool fundamental_type(W* w, const char** m, Str& result, Type_kind* kind) {
  *kind = tk_integral;
  for (bool done = false; !done;) {
    switch (**m) {
      case 'C': case 'V': case 'u':
        if (ansi(w)) {
          if (!result.empty()) prepend(result, " ");
          prepend(result, qualifier_text(**m));
        }
        ++*m;
        break;
      case 'U': ++*m; append_blank(result); result += "unsigned"; break;
      case 'S': ++*m; append_blank(result); result += "signed"; break;
      case 'J': ++*m; append_blank(result); result += "__complex"; break;
      default: done = true;
    }
  }
  const char* name = nullptr;
  switch (**m) {
    // The text may end after the prefixes, so "U" alone is "unsigned". With no prefix either, this
    // succeeds with nothing read, and callers that loop must allow for that.
    case 0: case '_': return true;
    case 'v': name = "void"; break;
    case 'x': name = "long long"; break;
    case 'l': name = "long"; break;
    case 'i': name = "int"; break;
    case 's': name = "short"; break;
    case 'b': name = "bool"; *kind = tk_bool; break;
    case 'c': name = "char"; *kind = tk_char; break;
    case 'w': name = "wchar_t"; *kind = tk_char; break;
    case 'r': name = "long double"; *kind = tk_real; break;
    case 'd': name = "double"; *kind = tk_real; break;
    case 'f': name = "float"; *kind = tk_real; break;
    case 'G':
    case 'I': {
      if (**m == 'G' && !digit((*m)[1])) return false;
      // The width is hexadecimal, two characters or any length up to 36 between underscores: "I20"
      // gives 0x20 = 32 and so "int32_t", and "I_80_" gives "int128_t".
      ++*m;
      Str hex;
      if (**m == '_') {
        ++*m;
        while (hex.size() < 36 && **m && **m != '_') hex += *(*m)++;
        if (**m != '_') return false;
        ++*m;
      } else {
        for (int i = 0; i < 2 && **m; ++i) hex += *(*m)++;
      }
      unsigned long v = 0;
      for (char c : hex) {
        int d = digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) break;
        // The mask keeps the value within 32 bits however many digits are given.
        v = (v * 16 + (unsigned long)d) & 0xffffffffUL;
      }
      char b[32];
      snprintf(b, sizeof b, "int%u_t", (unsigned)v);
      append_blank(result);
      result += b;
      return true;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': {
      // The slot is taken before the name is read, so types inside the name's template arguments
      // get later numbers.
      int slot = register_btype(w);
      Str b;
      if (!class_name(w, m, b)) return false;
      remember_btype(w, b, slot);
      append_blank(result);
      result += b;
      return true;
    }
    case 't': {
      Str b;
      bool ok = ovek_template(w, m, b, nullptr, true, true);
      result += b;
      return ok;
    }
    default:
      return false;
  }
  ++*m;
  append_blank(result);
  result += name;
  return true;
}

// Collects pointers, arrays and functions in decl from the outside in, then reads the base type
// and puts it in front. "PFi_c" goes "*", "(*)", "(*)(int)" and ends as "char (*)(int)". result is
// written only after everything has been read.
bool do_type(W* w, const char** mp, Str& result, Type_kind* kind_out) {
  Depth dg(w);
  if (!dg.ok) return false;
  Type_kind kind = tk_none;
  Str decl;
  const char* remembered = nullptr;
  const char** m = mp;
  size_t pushed = 0;
  bool ok = true;
  for (bool done = false; ok && !done;) {
    switch (**m) {
      case 'P':
      case 'p':
        ++*m;
        if (!(w->options & dem_opt_java)) prepend(decl, "*");
        // Only the first layer sets the kind, since later letters describe what it points or
        // refers to.
        if (kind == tk_none) kind = tk_pointer;
        break;
      case 'R':
        ++*m;
        prepend(decl, "&");
        if (kind == tk_none) kind = tk_reference;
        break;
      case 'O':
        ++*m;
        prepend(decl, "&&");
        if (kind == tk_none) kind = tk_rvalue_reference;
        break;
      case 'A':
        ++*m;
        // Brackets bind tighter than a star, so "PA3_i" needs the parentheses: "int (*)[3]" is a
        // pointer to an array, "int *[3]" an array of pointers.
        if (!decl.empty() && (decl[0] == '*' || decl[0] == '&')) { prepend(decl, "("); decl += ')'; }
        decl += '[';
        if (**m != '_') ok = template_value(w, m, decl, tk_integral);
        if (**m == '_') ++*m;
        decl += ']';
        break;
      case 'T': {
        ++*m;
        int n;
        // A type that refers to itself while it is being expanded would never end, so a number
        // already in w->expanding fails.
        if (!get_count(m, &n) || n >= (int)w->types.size() || in_expansion(w, n)) {
          ok = false;
          break;
        }
        w->expanding.push_back(n);
        ++pushed;
        // From here on the codes come from the remembered text, while the caller's cursor stays
        // just past the number. The pointer leads into w->types, so that table must not change
        // while the text is read.
        remembered = w->types[(size_t)n].c_str();
        m = &remembered;
        break;
      }
      case 'F':
        ++*m;
        if (!decl.empty() && (decl[0] == '*' || decl[0] == '&')) { prepend(decl, "("); decl += ')'; }
        // The function's parameters must end at an underscore or at the end of the text; the
        // return type that follows becomes the base.
        if (!nested_arguments(w, m, decl) || (**m != '_' && **m != 0)) {
          ok = false;
          break;
        }
        if (**m == '_') ++*m;
        break;
      case 'M': {
        // Builds the member pointer around the star: "PM3FooFi_v" goes "*)", "::*)", "Foo::*)",
        // "(Foo::*)", and with parameters and base becomes "void (Foo::*)(int)".
        ++*m;
        decl += ')';
        // qualified_name adds the scope mark itself when it prepends to text that is not empty, so
        // a Q class must not get a second one.
        if (**m != 'Q') prepend(decl, scope(w));
        if (digit(**m)) {
          int n = count(m);
          if (n < 0 || strlen(*m) < (size_t)n) {
            ok = false;
            break;
          }
          prepend(decl, *m, (size_t)n);
          *m += n;
        } else if (**m == 'X' || **m == 'Y') {
          Str t;
          ok = do_type(w, m, t);
          prepend(decl, t);
        } else if (**m == 't') {
          Str t;
          ok = ovek_template(w, m, t, nullptr, true, true);
          if (ok) prepend(decl, t);
        } else if (**m == 'Q') {
          ok = qualified_name(w, m, decl, false, false);
        } else {
          ok = false;
        }
        if (!ok) break;
        prepend(decl, "(");
        int quals = 0;
        // Qualifiers of the member function stand before the F but are printed after the
        // parameters, so they are kept until the list is read.
        if (**m == 'C' || **m == 'V' || **m == 'u') quals = qualifier_code(*(*m)++);
        if (**m != 'F') {
          ok = false;
          break;
        }
        ++*m;
        if (!nested_arguments(w, m, decl) || **m != '_') {
          ok = false;
          break;
        }
        ++*m;
        if (ansi(w) && quals) {
          append_blank(decl);
          decl += qualifier_texts[quals];
        }
        break;
      }
      case 'G':
        // G is skipped and leaves no trace in the output.
        ++*m;
        break;
      case 'C':
      case 'V':
      case 'u':
        // Prepending puts a qualifier beside the right layer: "PCc" gives "char const *" and "CPc"
        // gives "char *const". Without the ansi option the letter is read but not printed.
        if (ansi(w)) {
          if (!decl.empty()) prepend(decl, " ");
          prepend(decl, qualifier_text(**m));
        }
        ++*m;
        break;
      default:
        done = true;
    }
  }
  Str base;
  if (ok) {
    switch (**m) {
      case 'Q':
      case 'K':
        ok = qualified_name(w, m, base, false, true);
        break;
      case 'B': {
        ++*m;
        int n;
        // Copies the readable text of an earlier type by its number; a number not yet handed out
        // fails.
        if (!get_count(m, &n) || n >= (int)w->btable.size())
          ok = false;
        else
          base += w->btable[(size_t)n];
        break;
      }
      case 'X':
      case 'Y':
        ++*m;
        ok = template_param_ref(w, m, base);
        break;
      default: {
        Type_kind k;
        ok = fundamental_type(w, m, base, &k);
        if (kind == tk_none) kind = k;
      }
    }
  }
  while (pushed--) w->expanding.pop_back();
  if (!ok) return false;
  result += base;
  if (!decl.empty()) {
    result += ' ';
    result += decl;
  }
  if (kind_out) *kind_out = kind == tk_none ? tk_integral : kind;
  return true;
}

// Operands and operators alternate until W: "E3pl4W" gives "(3 + 4)". Operands are read with the
// kind of the whole expression, and an expression inside it recurses through template_value, which
// bounds the depth.
bool expression(W* w, const char** m, Str& s, Type_kind tk) {
  bool need_op = false;
  s += '(';
  ++*m;
  while (**m != 'W' && **m) {
    if (need_op) {
      const Op_row* found = nullptr;
      for (const Op_row& r : op_table) {
        size_t l = strlen(r.code);
        // The operator code has no length of its own, so the first table row that matches the
        // start of the text decides how much is consumed.
        if (strncmp(r.code, *m, l) == 0) {
          found = &r;
          break;
        }
      }
      if (!found) return false;
      s += ' ';
      s += found->text;
      s += ' ';
      *m += strlen(found->code);
    }
    need_op = true;
    if (!template_value(w, m, s, tk)) return false;
  }
  // Reaching the end of the text without the closing W fails.
  if (**m != 'W') return false;
  s += ')';
  ++*m;
  return true;
}

// Accepts several spellings: "12" gives 12, "m5" gives -5, "_12_" gives 12 and "_m5_" gives -5. E
// starts an expression, and Q or K names a constant.
bool integral_value(W* w, const char** m, Str& s) {
  if (**m == 'E') return expression(w, m, s, tk_integral);
  if (**m == 'Q' || **m == 'K') return qualified_name(w, m, s, false, true);
  bool plain = false, skip_underscore = false;
  int v;
  if (**m == '_') {
    if ((*m)[1] == 'm') {
      s += '-';
      *m += 2;
      plain = true;
      skip_underscore = true;
    }
  } else {
    if (**m == 'm') {
      s += '-';
      ++*m;
    }
    plain = true;
  }
  // After "_m" the opening underscore is already consumed, so the digits are read plainly and the
  // closing underscore is skipped below.
  v = plain ? count(m) : count_with_underscores(m);
  if (v < 0) return false;
  s += std::to_string(v);
  if (skip_underscore && **m == '_') ++*m;
  return true;
}

// Copies the digits as text, so no precision is lost: "m1.5e3" gives "-1.5e3". Each part is
// optional, and only an expression inside can fail.
bool real_value(W* w, const char** m, Str& s) {
  if (**m == 'E') return expression(w, m, s, tk_real);
  if (**m == 'm') {
    s += '-';
    ++*m;
  }
  while (digit(**m)) s += *(*m)++;
  if (**m == '.') {
    s += *(*m)++;
    while (digit(**m)) s += *(*m)++;
  }
  if (**m == 'e') {
    s += *(*m)++;
    while (digit(**m)) s += *(*m)++;
  }
  return true;
}

// Reads one template argument value in the form its kind asks for. Y, a reference to another
// template parameter, is checked first because it can stand for a value of any kind.
bool template_value(W* w, const char** m, Str& s, Type_kind tk) {
  Depth dg(w);
  if (!dg.ok) return false;
  if (**m == 'Y') {
    ++*m;
    return template_param_ref(w, m, s);
  }
  switch (tk) {
    case tk_integral:
      return integral_value(w, m, s);
    case tk_char: {
      if (**m == 'm') {
        s += '-';
        ++*m;
      }
      s += '\'';
      // The character comes as its decimal code: 65 gives 'A' in ASCII. Code 0 is refused, as is
      // an unreadable number.
      int v = count(m);
      if (v <= 0) return false;
      s += (char)v;
      s += '\'';
      return true;
    }
    case tk_bool: {
      int v = count(m);
      if (v == 0) {
        s += "false";
        return true;
      }
      if (v == 1) {
        s += "true";
        return true;
      }
      return false;
    }
    case tk_real:
      return real_value(w, m, s);
    case tk_pointer:
    case tk_reference:
    case tk_rvalue_reference: {
      // Otherwise the value is a counted symbol name, and a count of 0 is the null pointer. Only a
      // pointer gets the '&' before the name, since a reference names the object itself.
      if (**m == 'Q') return qualified_name(w, m, s, false, true);
      int n = count(m);
      if (n < 0 || (size_t)n > strlen(*m)) return false;
      if (n == 0) {
        s += '0';
        return true;
      }
      char* d = demangle_standalone(w, *m, (size_t)n);
      if (tk == tk_pointer) s += '&';
      if (d) {
        s += d;
        free(d);
      } else {
        s.append(*m, (size_t)n);
      }
      *m += n;
      return true;
    }
    default:
      return false;
  }
}

// Writes the parameter list of a template template parameter: "2ZZ" gives "template <class, class>
// class". A nested z recurses, and anything else is read as the type of a value parameter.
bool template_template_param(W* w, const char** m, Str& t) {
  Depth dg(w);
  if (!dg.ok) return false;
  t += "template <";
  int r;
  bool ok = true;
  if (get_count(m, &r)) {
    if ((size_t)r > strlen(*m)) return false;
    for (int i = 0; i < r; ++i) {
      if (i) t += ", ";
      if (**m == 'Z') {
        ++*m;
        t += "class";
      } else if (**m == 'z') {
        ++*m;
        ok = template_template_param(w, m, t);
        if (!ok) break;
      } else {
        Str ty;
        ok = do_type(w, m, ty);
        if (ok) t += ty;
        if (!ok) break;
      }
    }
  }
  // The blank keeps two closing brackets apart, since ">>" reads as a shift operator in older C++.
  if (!t.empty() && t.back() == '>') t += ' ';
  t += "> class";
  return ok;
}

// Reads a class template (is_type) or the arguments of a function template. "t3Arr2Zii5" gives
// "Arr<int, 5>": Z marks a type argument, and an argument without it is a type followed by its
// value. rawname, if given, gets the name without arguments.
bool ovek_template(W* w, const char** m, Str& tname, Str* rawname, bool is_type, bool remember) {
  Depth dg(w);
  if (!dg.ok) return false;
  bool java_array = false;
  // Skips the introducing letter, so the cursor must stand on it when this is called.
  ++*m;
  if (is_type) {
    if (**m == 'z') {
      ++*m;
      if (**m) ++*m;  // the character after "z" is not looked at
      Str t;
      if (!template_param_ref(w, m, t)) return false;
      tname += t;
      if (rawname) *rawname += t;
    } else {
      int r = count(m);
      if (r <= 0 || strlen(*m) < (size_t)r) return false;
      // Under the java option an array is printed as its element type and "[]", without name or
      // angle brackets: "t6JArray1Zi" gives "int[]".
      java_array = (w->options & dem_opt_java) && strncmp(*m, "JArray1Z", 8) == 0;
      if (!java_array) tname.append(*m, (size_t)r);
      if (rawname) rawname->append(*m, (size_t)r);
      *m += r;
    }
  }
  if (!java_array) tname += '<';
  int r;
  // Every argument takes at least one character of the text.
  if (!get_count(m, &r) || (size_t)r > strlen(*m)) return false;
  if (!is_type) {
    // A function template's arguments are kept by position, because X and Y codes in its
    // parameters and return type refer to them. Each is filled in as it is read.
    w->tmpl_args.assign((size_t)r, Str());
    w->have_tmpl_args = true;
  }
  bool ok = true;
  for (int i = 0; i < r; ++i) {
    if (i) tname += ", ";
    if (**m == 'Z') {
      ++*m;
      Str t;
      ok = do_type(w, m, t);
      if (ok) tname += t;
      if (!is_type) w->tmpl_args[(size_t)i] = t;
      if (!ok) break;
    } else if (**m == 'z') {
      ++*m;
      ok = template_template_param(w, m, tname);
      int r2;
      // The parameter list may be followed by the counted name of the template passed in; that
      // name is what later references print.
      if (ok && (r2 = count(m)) > 0 && strlen(*m) >= (size_t)r2) {
        tname += ' ';
        tname.append(*m, (size_t)r2);
        if (!is_type) w->tmpl_args[(size_t)i].assign(*m, (size_t)r2);
        *m += r2;
      }
      if (!ok) break;
    } else {
      Str t;
      Type_kind tk;
      ok = do_type(w, m, t, &tk);
      if (!ok) break;
      Str v;
      ok = template_value(w, m, v, tk);
      if (!ok) break;
      if (!is_type) w->tmpl_args[(size_t)i] = v;
      tname += v;
    }
  }
  if (java_array) {
    tname += "[]";
  } else {
    if (!tname.empty() && tname.back() == '>') tname += ' ';
    tname += '>';
  }
  // qualified_name passes remember as false, because it keeps one slot for the whole qualified
  // name and a slot for a component would shift later numbers.
  if (is_type && remember) {
    int slot = register_btype(w);
    remember_btype(w, tname, slot);
  }
  return ok;
}

// Joins the components of a nested name: "Q23foo3bar" gives "foo::bar". With append the name goes
// after result, otherwise in front of it with a scope mark between. isfuncname also adds the
// constructor or destructor name if one is pending.
bool qualified_name(W* w, const char** m, Str& result, bool isfuncname, bool append) {
  Depth dg(w);
  if (!dg.ok) return false;
  // Taken before the components are read, so their own slots come after this one; it is filled in
  // once the full name is known.
  int slot = register_btype(w);
  // Bit 1 in either field means a member constructor or destructor still lacks its name; the value
  // 2 is used for global constructors and destructors and does not count here.
  isfuncname = isfuncname && ((w->constructors & 1) || (w->destructors & 1));
  Str temp, last;
  int qualifiers = 0;
  // A lone K is a complete prefix from the table, so no components follow and the loop below does
  // not run.
  if (**m == 'K') {
    ++*m;
    int idx = count_with_underscores(m);
    if (idx < 0 || idx >= (int)w->ktable.size()) return false;
    temp += w->ktable[(size_t)idx];
  } else {
    // One digit gives the number of components, optionally followed by an underscore; a larger
    // number is written between underscores, as in "Q_12_".
    char c = (*m)[1];
    if (c == '_') {
      ++*m;
      qualifiers = count_with_underscores(m);
      if (qualifiers < 0) return false;
    } else if (c >= '1' && c <= '9') {
      qualifiers = c - '0';
      if ((*m)[2] == '_') ++*m;
      *m += 2;
    } else {
      return false;
    }
  }
  // Every component takes at least one character of the text.
  if ((size_t)qualifiers > strlen(*m)) return false;
  bool ok = true;
  while (qualifiers-- > 0) {
    bool remember_k = true;
    last.clear();
    if (**m == '_') ++*m;
    if (**m == 't') {
      ok = ovek_template(w, m, temp, &last, true, false);
    } else if (**m == 'K') {
      ++*m;
      int idx = count_with_underscores(m);
      if (idx < 0 || idx >= (int)w->ktable.size())
        ok = false;
      else
        temp += w->ktable[(size_t)idx];
      // Copying an entry adds no new one, so the numbering of the table stays in step with the
      // text.
      remember_k = false;
    } else if (edg(w)) {
      int n = count(m);
      if (n < 0 || strlen(*m) < (size_t)n) {
        ok = false;
      } else {
        if (char* d = demangle_standalone(w, *m, (size_t)n)) {
          temp += d;
          free(d);
        } else {
          temp.append(*m, (size_t)n);
        }
        *m += n;
      }
    } else {
      ok = do_type(w, m, last);
      if (ok) temp += last;
    }
    if (!ok) break;
    // Each growing prefix is remembered, so "Q23foo3bar" adds "foo" and then "foo::bar". This must
    // come before the scope mark is added.
    if (remember_k) remember_ktype(w, temp);
    if (qualifiers > 0) temp += scope(w);
  }
  remember_btype(w, temp, slot);
  if (isfuncname) {
    temp += scope(w);
    if (w->destructors & 1) temp += '~';
    temp += last;
  }
  if (append) {
    result += temp;
  } else {
    if (!result.empty()) temp += scope(w);
    prepend(result, temp);
  }
  return ok;
}

// Reads one parameter or delivers one copy of the previous one. "in3" gives int once from "i" and
// then three more: n sets repeats to 3, the recursive call uses one, and arguments keeps calling
// while repeats is above 0.
bool one_argument(W* w, const char** m, Str& result) {
  Depth dg(w);
  if (!dg.ok) return false;
  const char* start = *m;
  if (w->repeats > 0) {
    --w->repeats;
    // A repeat needs an earlier parameter in the same list.
    if (!w->have_previous_arg) return false;
    result += w->previous_arg;
    return true;
  }
  if (**m == 'n') {
    ++*m;
    w->repeats = count(m);
    if (w->repeats <= 0) return false;
    // A count of two or more digits must be closed by an underscore, which separates it from the
    // codes after it.
    if (w->repeats > 9) {
      if (**m != '_') return false;
      ++*m;
    }
    return one_argument(w, m, result);
  }
  w->previous_arg.clear();
  w->have_previous_arg = true;
  if (!do_type(w, m, w->previous_arg)) return false;
  result += w->previous_arg;
  // The text is remembered only for a parameter that was spelled out; a repeated one returned
  // earlier and takes no number.
  remember_type(w, start, (size_t)(*m - start));
  return true;
}

// Reads a parameter list up to an underscore, an e or the end of the text. Everything is parsed
// even when nothing is printed, because the cursor has to move and later numbers depend on the
// types seen here.
bool arguments(W* w, const char** m, Str& decl) {
  Depth dg(w);
  if (!dg.ok) return false;
  bool print = print_args(w);
  bool need_comma = false;
  size_t items = 0;
  if (print) {
    decl += '(';
    if (**m == 0) decl += "void";
  }
  while ((**m != '_' && **m != 0 && **m != 'e') || w->repeats > 0) {
    // T reuses one earlier type, and N gives a repeat count first: "N21" asks for two copies of
    // type 1.
    if (**m == 'N' || **m == 'T') {
      char letter = *(*m)++;
      int r = 1, t;
      if (letter == 'N' && !get_count(m, &r)) return false;
      // With ten or more types known, these styles write the number with all its digits, so it is
      // read whole and not as a single digit.
      if ((hp(w) || arm(w) || edg(w)) && w->types.size() >= 10) {
        if ((t = count(m)) <= 0) return false;
      } else if (!get_count(m, &t)) {
        return false;
      }
      // These styles count types from 1, the table from 0.
      if (lucid(w) || arm(w) || hp(w) || edg(w)) --t;
      if (t < 0 || t >= (int)w->types.size() || in_expansion(w, t)) return false;
      while (w->repeats > 0 || --r >= 0) {
        if (decl.size() > max_output || ++items > max_parameters) return false;
        // Copied because one_argument can add to w->types while the text is being read, which may
        // move the entries.
        Str text = w->types[(size_t)t];
        const char* p = text.c_str();
        if (need_comma && print) decl += ", ";
        w->expanding.push_back(t);
        Str arg;
        bool ok = one_argument(w, &p, arg);
        w->expanding.pop_back();
        if (!ok) return false;
        if (print) decl += arg;
        need_comma = true;
      }
    } else {
      if (decl.size() > max_output || ++items > max_parameters) return false;
      if (need_comma && print) decl += ", ";
      Str arg;
      if (!one_argument(w, m, arg)) return false;
      if (print) decl += arg;
      need_comma = true;
    }
  }
  // An e ends the list as an ellipsis: "ie" gives "(int,...)" and "e" alone "(...)".
  if (**m == 'e') {
    ++*m;
    if (print) {
      if (need_comma) decl += ',';
      decl += "...";
    }
  }
  if (print) decl += ')';
  return true;
}

// Reads the parameters of a function type inside another type. The repeat state belongs to a
// single list, so the outer list's is put aside and restored, on failure as well, and
// forgetting_types keeps the inner types out of the numbering.
bool nested_arguments(W* w, const char** m, Str& decl) {
  ++w->forgetting_types;
  Str saved_prev = w->previous_arg;
  bool saved_have = w->have_previous_arg;
  int saved_repeats = w->repeats;
  w->previous_arg.clear();
  w->have_previous_arg = false;
  w->repeats = 0;
  bool ok = arguments(w, m, decl);
  w->previous_arg = saved_prev;
  w->have_previous_arg = saved_have;
  --w->forgetting_types;
  w->repeats = saved_repeats;
  return ok;
}

// Puts a class in front of what has been built: "bar" with "3Foo" becomes "Foo::bar". A pending
// constructor or destructor gets its name here, giving "Foo::Foo" or "Foo::~Foo".
bool demangle_class(W* w, const char** m, Str& decl) {
  int slot = register_btype(w);
  Str name;
  if (!class_name(w, m, name)) return false;
  if ((w->constructors & 1) || (w->destructors & 1)) {
    Str bare = name;
    // Cuts the template arguments off the member's name: "Vec<int>" with template_start 3 gives
    // "Vec<int>::Vec".
    if (w->template_start > 0 && (size_t)w->template_start <= name.size())
      bare.resize((size_t)w->template_start);
    prepend(decl, bare);
    if (w->destructors & 1) {
      prepend(decl, "~");
      // Takes off only the pending bit, so a mark of 2 for global destructors survives to the end.
      w->destructors -= 1;
    } else {
      w->constructors -= 1;
    }
  }
  remember_ktype(w, name);
  remember_btype(w, name, slot);
  prepend(decl, scope(w));
  prepend(decl, name);
  return true;
}

// The operator forms of a function name; true with text set when one
// applies.
bool operator_name(W* w, const Str& name, Str* text) {
  const char* b = name.c_str();
  size_t len = name.size();
  // The marker form: "op$plus" gives "operator+". With "assign_" the code after it gets an "=", so
  // "op$assign_plus" gives "operator+=".
  if (len >= 3 && b[0] == 'o' && b[1] == 'p' && is_marker(b[2])) {
    if (len >= 10 && memcmp(b + 3, "assign_", 7) == 0) {
      for (const Op_row& r : op_table)
        if (strlen(r.code) == len - 10 && memcmp(r.code, b + 10, len - 10) == 0) {
          *text = Str("operator") + r.text + "=";
          return true;
        }
    } else {
      for (const Op_row& r : op_table)
        if (strlen(r.code) == len - 3 && memcmp(r.code, b + 3, len - 3) == 0) {
          *text = Str("operator") + r.text;
          return true;
        }
    }
    return false;
  }
  // A conversion operator names its target type by type codes: "type$i" gives "operator int".
  if (len >= 5 && memcmp(b, "type", 4) == 0 && is_marker(b[4])) {
    const char* tem = b + 5;
    Str t;
    if (do_type(w, &tem, t)) {
      *text = "operator " + t;
      return true;
    }
    return false;
  }
  if (len >= 4 && b[0] == '_' && b[1] == '_' && b[2] == 'o' && b[3] == 'p') {
    const char* tem = b + 4;
    Str t;
    if (do_type(w, &tem, t)) {
      *text = "operator " + t;
      return true;
    }
    return false;
  }
  // Two-letter codes, or three letters starting with a: "__pl" gives "operator+" and "__apl" gives
  // "operator+=". Any other length is left as an ordinary name.
  if (len >= 4 && b[0] == '_' && b[1] == '_' && lower(b[2]) && lower(b[3])) {
    if (len == 4) {
      for (const Op_row& r : op_table)
        if (strlen(r.code) == 2 && memcmp(r.code, b + 2, 2) == 0) {
          *text = Str("operator") + r.text;
          return true;
        }
    } else if (b[2] == 'a' && len == 5) {
      for (const Op_row& r : op_table)
        if (strlen(r.code) == 3 && memcmp(r.code, b + 2, 3) == 0) {
          *text = Str("operator") + r.text;
          return true;
        }
    }
  }
  return false;
}

// Takes the text before the separator at scan as the name and moves the cursor past the two
// underscores.
bool function_name(W* w, const char** m, Str& decl, const char* scan) {
  Str name(*m, (size_t)(scan - *m));
  *m = scan + 2;
  if (hp(w) && **m == 'X') arm_hp_template(w, m, 0, name);
  if (lucid(w) || arm(w) || hp(w) || edg(w)) {
    // No text is added for a constructor or destructor: its name is that of the class, which is
    // read later by demangle_class or qualified_name.
    if (name == "__ct") {
      w->constructors += 1;
      return true;
    }
    if (name == "__dt") {
      w->destructors += 1;
      return true;
    }
  }
  Str text;
  if (operator_name(w, name, &text)) name = text;
  if (name == ".") return false;
  decl += name;
  return true;
}

// Returns the last two underscores of the next run, so extra ones stay with the name. With no
// separator left the result is two before the terminator, and scan[2] == 0 then ends the caller's
// loop.
const char* next_separator(const char* scan) {
  while (*scan && (scan[0] != '_' || scan[1] != '_')) ++scan;
  while (*scan == '_') ++scan;
  return scan - 2;
}

bool iterate_function_name(W* w, const char** m, Str& decl, const char* scan) {
  if (scan[2] == 0) return false;
  // A name without a second separator can be split in one place only, so tail is left to the
  // caller.
  if (lucid(w) || arm(w) || hp(w) || edg(w) || !strstr(scan + 2, "__"))
    return function_name(w, m, decl, scan);
  const char* init_m = *m;
  Str init_decl = decl;
  // A failed attempt changes the tables and pending marks as well as the text, so the whole state
  // is copied and put back before the next split.
  W init_state = *w;
  while (scan[2]) {
    // The first split whose tail reads to the end wins. For "foo__bar__Fi" the tail "bar__Fi"
    // fails at "a", and the next split gives "foo__bar(int)".
    if (function_name(w, m, decl, scan) && tail(w, m, decl)) return true;
    *m = init_m;
    decl = init_decl;
    *w = init_state;
    scan = next_separator(scan + 2);
    if (scan < init_m) break;
  }
  return false;
}

// Checks the whole text before touching decl or the cursor, so a refusal leaves the caller free to
// try other readings.
bool arm_vtable(W* w, const char** m, Str& decl) {
  if (strncmp(*m, "__vtbl__", 8) != 0) return false;
  const char* scan = *m + 8;
  while (*scan) {
    int n = count(&scan);
    if (n < 0 || strlen(scan) < (size_t)n) return false;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_') scan += 2;
  }
  *m += 8;
  while (**m) {
    int n = count(m);
    if (n < 0 || strlen(*m) < (size_t)n) return false;
    // Names are listed from the inside out, so each goes in front: "__vtbl__3Foo__3Bar" gives
    // "Bar::Foo virtual table".
    prepend(decl, *m, (size_t)n);
    *m += n;
    if ((*m)[0] == '_' && (*m)[1] == '_') {
      prepend(decl, "::");
      *m += 2;
    }
  }
  decl += " virtual table";
  return true;
}

// Handles the prefixes of whole symbols, finds the separator and reads the function name. What
// follows the name is usually left for tail, but some branches consume the whole text.
bool demangle_prefix(W* w, const char** m, Str& decl) {
  size_t len = strlen(*m);
  if (len > 6 && (strncmp(*m, "_imp__", 6) == 0 || strncmp(*m, "__imp_", 6) == 0)) {
    *m += 6;
    w->import_stub = 1;
  } else if (len >= 11 && strncmp(*m, "_GLOBAL_", 8) == 0) {
    if (is_marker((*m)[8]) && (*m)[8] == (*m)[10] && ((*m)[9] == 'D' || (*m)[9] == 'I')) {
      // The value 2 marks code run at program start or exit. It leaves bit 1 free for a member
      // constructor or destructor in the same symbol.
      if ((*m)[9] == 'D')
        w->destructors = 2;
      else
        w->constructors = 2;
      *m += 11;
      const char* save = *m;
      Str saved = decl;
      if (special_name(w, m, decl)) return true;
      *m = save;
      decl = saved;
    }
  } else if ((arm(w) || hp(w) || edg(w)) && strncmp(*m, "__std__", 7) == 0) {
    *m += 7;
    w->destructors = 2;
  } else if ((arm(w) || hp(w) || edg(w)) && strncmp(*m, "__sti__", 7) == 0) {
    *m += 7;
    w->constructors = 2;
  }

  const char* scan = strstr(*m, "__");
  bool ok = true;
  if (scan) {
    size_t run = strspn(scan, "_");
    // Uses the last two underscores of a run, so "foo___Fi" has the name "foo_".
    if (run > 2) scan += run - 2;
  }
  if (!scan) {
    ok = false;
  } else if (scan == *m && (digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't' || scan[2] == 'K' ||
                            scan[2] == 'H')) {
    // In these styles the number is skipped and the rest is taken as it stands: "__12name" gives
    // "name".
    if ((lucid(w) || arm(w) || hp(w)) && digit(scan[2])) {
      *m = scan + 2;
      count(m);
      decl += *m;
      *m += strlen(*m);
      return true;
    }
    // An empty name before a class means a constructor: "__3Fooi" becomes "Foo::Foo(int)" once
    // tail has read the class.
    if (!(lucid(w) || arm(w) || hp(w) || edg(w))) w->constructors += 1;
    *m = scan + 2;
  } else if (arm(w) && scan[2] == 'p' && scan[3] == 't') {
    arm_hp_template(w, m, (int)strlen(*m), decl);
    return true;
  } else if (edg(w) && ((scan[2] == 't' && scan[3] == 'm') || (scan[2] == 'p' && scan[3] == 's') ||
                        (scan[2] == 'p' && scan[3] == 't'))) {
    arm_hp_template(w, m, (int)strlen(*m), decl);
    return true;
  } else if (scan == *m && !digit(scan[2]) && scan[2] != 't') {
    // The name itself starts with underscores, as in "__ml__3Fooi", so the separator is searched
    // for after them. Virtual tables have the same shape and must be tried before that.
    if ((lucid(w) || arm(w) || hp(w) || edg(w)) && arm_vtable(w, m, decl)) return true;
    while (*scan == '_') ++scan;
    scan = strstr(scan, "__");
    if (!scan || scan[2] == 0)
      ok = false;
    else
      return iterate_function_name(w, m, decl, scan);
  } else if (scan[2] != 0) {
    return iterate_function_name(w, m, decl, scan);
  } else {
    ok = false;
  }
  // The entity a global constructor or destructor is keyed to may be any plain name, so text that
  // cannot be split is printed unchanged: "_GLOBAL_$I$foo" gives "global constructors keyed to
  // foo".
  if (!ok && (w->constructors == 2 || w->destructors == 2)) {
    decl += *m;
    *m += strlen(*m);
    return true;
  }
  return ok;
}

// Recognises symbols that are not ordinary functions by their first characters. It can fail after
// moving the cursor or adding text, so callers that go on keep their own copies.
bool special_name(W* w, const char** m, Str& decl) {
  Depth dg(w);
  if (!dg.ok) return false;
  const char* s = *m;
  if (s[0] == '_' && is_marker(s[1]) && s[2] == '_') {
    // "_$_3Foo" is a destructor; only the mark is set here, and tail adds "Foo::~Foo" when it
    // reads the class.
    w->destructors += 1;
    *m += 3;
    return true;
  }
  // Virtual tables: "_vt$3Foo$3Bar" gives "Foo::Bar virtual table", with a marker between the
  // parts.
  if ((s[0] == '_' && s[1] == 'v' && s[2] == 't' && is_marker(s[3])) ||
      (s[0] == '_' && s[1] == '_' && s[2] == 'v' && s[3] == 't' && s[4] == '_')) {
    *m += s[2] == 'v' ? 5 : 4;
    while (**m) {
      bool ok = true;
      if (**m == 'Q' || **m == 'K') {
        ok = qualified_name(w, m, decl, false, true);
      } else if (**m == 't') {
        ok = ovek_template(w, m, decl, nullptr, true, true);
      } else if (digit(**m)) {
        int n = count(m);
        if (n < 0) return false;
        if ((size_t)n <= strlen(*m)) {
          decl.append(*m, (size_t)n);
          *m += n;
        }
      } else {
        size_t n = strcspn(*m, legacy_markers);
        decl.append(*m, n);
        *m += n;
      }
      if (!ok) return false;
      if (is_marker(**m)) {
        decl += scope(w);
        ++*m;
      } else if (**m) {
        return false;
      }
    }
    decl += " virtual table";
    return true;
  }
  // A static data member: "_3Foo$bar" gives "Foo::bar".
  if (s[0] == '_' && (digit(s[1]) || s[1] == 'Q' || s[1] == 't') && strpbrk(s, legacy_markers)) {
    const char* marker = strpbrk(s, legacy_markers);
    ++*m;
    bool ok = true;
    if (**m == 'Q') {
      ok = qualified_name(w, m, decl, false, true);
    } else if (**m == 't') {
      ok = ovek_template(w, m, decl, nullptr, true, true);
    } else {
      int n = count(m);
      if (n < 0 || (size_t)n > strlen(*m)) return false;
      if (n > 10 && strncmp(*m, "_GLOBAL_", 8) == 0 && (*m)[9] == 'N' && (*m)[8] == (*m)[10] &&
          is_marker((*m)[8]))
        decl += "{anonymous}";
      else
        decl.append(*m, (size_t)n);
      *m += n;
    }
    // The class must end exactly at the first marker; otherwise the text is not of this form.
    if (!ok || *m != marker) return false;
    ++*m;
    decl += scope(w);
    decl += *m;
    *m += strlen(*m);
    return true;
  }
  if (strncmp(s, "__thunk_", 8) == 0) {
    *m += 8;
    int delta = count(m);
    if (delta < 0 || **m != '_') return false;
    ++*m;
    // The target is a complete symbol with its own back-reference numbers, so it gets a fresh
    // state. The depth is carried over so that thunks of thunks still meet the limit.
    W inner{};
    inner.options = w->options;
    inner.depth = w->depth + 1;
    char* method = inner.depth > max_depth ? nullptr : legacy_cplus_demangle(&inner, *m);
    legacy_state_release(&inner);
    if (!method) return false;
    char b[64];
    snprintf(b, sizeof b, "virtual function thunk (delta:%d) for ", -delta);
    decl += b;
    decl += method;
    free(method);
    *m += strlen(*m);
    return true;
  }
  if (strncmp(s, "__t", 3) == 0 && (s[3] == 'i' || s[3] == 'f')) {
    const char* what = s[3] == 'i' ? " type_info node" : " type_info function";
    *m += 4;
    bool ok;
    if (**m == 'Q' || **m == 'K')
      ok = qualified_name(w, m, decl, false, true);
    else if (**m == 't')
      ok = ovek_template(w, m, decl, nullptr, true, true);
    else
      ok = do_type(w, m, decl);
    // The type must use up the whole text; anything after it means this is another kind of symbol.
    if (!ok || **m) return false;
    decl += what;
    return true;
  }
  return false;
}

// Reads what follows the function name until the text ends. Classes go in front of decl and
// parameters behind it, so the order of the codes need not be that of the output.
bool tail(W* w, const char** m, Str& decl) {
  Depth dg(w);
  if (!dg.ok) return false;
  bool ok = true, func_done = false, expect_func = false, expect_return = false;
  // Where the text of a class remembered as a type begins: member
  // qualifiers before it belong to it.
  const char* old = nullptr;
  while (ok && **m) {
    switch (**m) {
      case 'Q':
        old = *m;
        ok = qualified_name(w, m, decl, true, false);
        if (ok) remember_type(w, old, (size_t)(*m - old));
        if (ovek_styles(w)) expect_func = true;
        old = nullptr;
        break;
      case 'K':
        ok = qualified_name(w, m, decl, true, false);
        if (ovek_styles(w)) expect_func = true;
        old = nullptr;
        break;
      case 'S':
        // Starts the remembered text at the first qualifier, so for "C3Foo" a later reference
        // yields the const class.
        if (!old) old = *m;
        ++*m;
        w->static_member = 1;
        break;
      case 'C':
      case 'V':
      case 'u':
        if (!old) old = *m;
        w->qualifiers |= qualifier_code(**m);
        ++*m;
        break;
      case 'L':
        if (hp(w)) {
          while (**m && **m != '_') ++*m;
          if (!**m)
            ok = false;
          else
            ++*m;
        } else {
          ok = false;
        }
        break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
      case '9': {
        if (!old) old = *m;
        // Reset for each class, since the position is relative to that class's own name.
        w->template_start = -1;
        ok = demangle_class(w, m, decl);
        if (ok) remember_type(w, old, (size_t)(*m - old));
        // In these styles the parameters may follow the class directly, without an F.
        if ((ovek_styles(w) || edg(w)) && **m != 'F') expect_func = true;
        old = nullptr;
        break;
      }
      case 'B': {
        Str s;
        ok = do_type(w, m, s);
        if (ok) {
          s += scope(w);
          prepend(decl, s);
        }
        expect_func = true;
        old = nullptr;
        break;
      }
      case 'F':
        old = nullptr;
        func_done = true;
        ++*m;
        // In these styles numbers refer to the parameters alone, so types remembered from the
        // class are dropped first.
        if (lucid(w) || arm(w) || hp(w) || edg(w)) w->types.clear();
        ok = arguments(w, m, decl);
        // A return type here is read to check it and move past it, but is not printed.
        if (ok && (auto_style(w) || edg(w)) && **m == '_') {
          ++*m;
          Str ret;
          ok = do_type(w, m, ret);
        }
        break;
      // Prepends "Vec<int>::" and appends the bare "Vec" or "~Vec" for a constructor or
      // destructor, whose own name added no text before.
      case 't': {
        if (!old) old = *m;
        Str tname, raw;
        ok = ovek_template(w, m, tname, &raw, true, true);
        if (ok) remember_type(w, old, (size_t)(*m - old));
        tname += scope(w);
        prepend(decl, tname);
        if (w->destructors & 1) {
          decl += "~" + raw;
          w->destructors -= 1;
        }
        if ((w->constructors & 1) || (w->destructors & 1)) {
          decl += raw;
          w->constructors -= 1;
        }
        expect_func = true;
        old = nullptr;
        break;
      }
      case '_':
        // The return type of a function template comes last but is printed first:
        // "foo__H1Zi_X01_v" gives "void foo<int>(int)".
        if (ovek_styles(w) && expect_return) {
          ++*m;
          Str ret;
          ok = do_type(w, m, ret);
          append_blank(ret);
          prepend(decl, ret);
        } else if (hp(w)) {
          ++*m;
          while (digit(**m)) ++*m;
        } else {
          ok = false;
        }
        break;
      case 'H':
        if (ovek_styles(w)) {
          ok = ovek_template(w, m, decl, nullptr, false, false);
          // A constructor has no return type, so none is awaited.
          if (!(w->constructors & 1)) expect_return = true;
          if (!**m)
            ok = false;
          else
            ++*m;
          break;
        }
        [[fallthrough]];
      default:
        // A letter with no meaning of its own here starts the parameters in the Ovek styles and is
        // an error in the others.
        if (ovek_styles(w)) {
          func_done = true;
          ok = arguments(w, m, decl);
        } else {
          ok = false;
        }
    }
    if (ok && expect_func) {
      func_done = true;
      if (lucid(w) || arm(w) || edg(w)) w->types.clear();
      ok = arguments(w, m, decl);
      expect_func = false;
    }
  }
  // With no parameter codes at all an empty list is still written, so the name reads as a
  // function.
  if (ok && !func_done && ovek_styles(w)) ok = arguments(w, m, decl);
  if (ok && print_args(w)) {
    if (w->static_member) decl += " static";
    // Qualifiers gathered before the class belong to the member function and go last:
    // "bar__C3Fooi" gives "Foo::bar(int) const".
    if (w->qualifiers) {
      append_blank(decl);
      decl += qualifier_texts[w->qualifiers & 7];
    }
  }
  return ok;
}

}  // namespace

// Demangles one symbol with the given state and returns a string the caller frees, or null for
// null, empty or unreadable input. ktable and btable keep their entries until legacy_state_release
// is called.
char* legacy_cplus_demangle(W* w, const char* mangled) {
  int saved_ctor = w->constructors, saved_dtor = w->destructors, saved_static = w->static_member,
      saved_quals = w->qualifiers;
  w->constructors = w->destructors = 0;
  w->qualifiers = 0;
  w->import_stub = 0;
  char* result = nullptr;
  if (mangled && *mangled) {
    Str decl;
    const char* m = mangled;
    bool ok = false;
    if (ovek_styles(w)) {
      ok = special_name(w, &m, decl);
      if (!ok) {
        // special_name may have remembered types or arguments before it failed; left in place they
        // would shift the numbers read on the second attempt.
        decl.clear();
        m = mangled;
        w->types.clear();
        w->tmpl_args.clear();
        w->have_tmpl_args = false;
        w->have_previous_arg = false;
        w->previous_arg.clear();
        w->repeats = 0;
      }
    }
    if (!ok) ok = demangle_prefix(w, &m, decl);
    if (ok && *m) ok = tail(w, &m, decl);
    // A value of exactly 2 means no member constructor is pending, so the symbol is start-up code.
    // The order of these tests puts at most one prefix on the text.
    if (w->constructors == 2) {
      prepend(decl, "global constructors keyed to ");
      w->constructors = 0;
    } else if (w->destructors == 2) {
      prepend(decl, "global destructors keyed to ");
      w->destructors = 0;
    } else if (w->import_stub) {
      prepend(decl, "import stub for ");
      w->import_stub = 0;
    }
    w->types.clear();
    w->tmpl_args.clear();
    w->have_tmpl_args = false;
    w->previous_arg.clear();
    w->have_previous_arg = false;
    w->repeats = 0;
    if (ok) result = xstrdup(decl.c_str());
  }
  w->constructors = saved_ctor;
  w->destructors = saved_dtor;
  w->static_member = saved_static;
  w->qualifiers = saved_quals;
  return result;
}

// Drops the K and B tables, which legacy_cplus_demangle leaves filled; a state reused without this
// would continue the old numbering.
void legacy_state_release(W* w) {
  w->ktable.clear();
  w->btable.clear();
}

// Writes the readable operator name and returns 1, or returns 0 with an empty string in out. The
// size must include the terminator, so "__pl" needs 10 bytes for "operator+". name must not be
// null.
int legacy_operator_name_demangle(const char* name, char* out, size_t out_size, int32_t options) {
  if (out_size) out[0] = 0;
  W w{};
  w.options = options;
  Str text;
  if (!operator_name(&w, name, &text) || text.size() + 1 > out_size) return 0;
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// The reverse lookup: "+" gives "pl" with the ansi option and "plus" without. The text must match
// the table exactly, so new is looked up as " new" with its blank. The result points to constant
// data and is not to be freed.
const char* legacy_operator_code_for(const char* text, int32_t options) {
  int want = (options & dem_opt_ansi) ? 1 : 0;
  for (const Op_row& r : op_table)
    if (r.ansi == want && strcmp(r.text, text) == 0) return r.code;
  return nullptr;
}

const char* cplus_mangle_opname(const char* opname, int options) {
  return opname ? legacy_operator_code_for(opname, options) : nullptr;
}
