// The D demangler: a recursive-descent reader of D symbol names that
// appends the readable declaration to an output string.

#include <cstdlib>
#include <cstring>
#include <string>

#include "demangle/demangle.h"
#include "support/alloc.h"

namespace {

enum Kind { top_level, function, type_name, template_ident, template_symbol_param };

constexpr int max_depth = 1024;

struct Reader {
  const char* end;
  std::string out;
  int depth = 0;
};

struct Depth {
  Reader* r;
  bool ok;
  explicit Depth(Reader* rd) : r(rd), ok(++rd->depth <= max_depth) {}
  ~Depth() { --r->depth; }
};

inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool hexdigit(char c) {
  return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hexval(char c) {
  return digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
inline bool callconv(char c) {
  return c == 'F' || c == 'U' || c == 'V' || c == 'W' || c == 'R' || c == 'Y';
}

const char* mangled_name(Reader* r, const char* p, Kind kind);
const char* qualified_name(Reader* r, const char* p, Kind kind);
const char* type(Reader* r, const char* p);
const char* parameters(Reader* r, const char* p);

// A decimal run: fails at the end of the text or when the value overflows.
const char* number(Reader* r, const char* p, long* value) {
  if (!p || !digit(*p)) return nullptr;
  long v = 0;
  while (digit(*p)) {
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffffL) return nullptr;
    ++p;
  }
  if (p >= r->end || *p == 0) return nullptr;
  *value = v;
  return p;
}

const char* call_convention(Reader* r, const char* p) {
  switch (*p) {
    case 'F': break;
    case 'U': r->out += "extern(C) "; break;
    case 'W': r->out += "extern(Windows) "; break;
    case 'V': r->out += "extern(Pascal) "; break;
    case 'R': r->out += "extern(C++) "; break;
    case 'Y': r->out += "extern(Objective-C) "; break;
    default: return nullptr;
  }
  return p + 1;
}

const char* attributes(Reader* r, const char* p) {
  while (p && *p == 'N') {
    const char* a;
    switch (p[1]) {
      case 'a': a = "pure "; break;
      case 'b': a = "nothrow "; break;
      case 'c': a = "ref "; break;
      case 'd': a = "@property "; break;
      case 'e': a = "@trusted "; break;
      case 'f': a = "@safe "; break;
      case 'i': a = "@nogc "; break;
      case 'j': a = "return "; break;
      case 'l': a = "scope "; break;
      case 'g': case 'h': case 'k': return p;
      default: return nullptr;
    }
    r->out += a;
    p += 2;
  }
  return p;
}

const char* type_modifiers(Reader* r, const char* p) {
  for (;;) {
    if (p >= r->end || *p == 0) return nullptr;
    switch (*p) {
      case 'x': r->out += " const"; return p + 1;
      case 'y': r->out += " immutable"; return p + 1;
      case 'O': r->out += " shared"; ++p; continue;
      case 'N':
        if (p[1] != 'g') return nullptr;
        r->out += " inout";
        p += 2;
        continue;
      default:
        return p;
    }
  }
}

// Calling convention, attributes, parameters and return type, printed as
// convention, return type, "(", parameters, ") ", attributes.
const char* function_type(Reader* r, const char* p) {
  p = call_convention(r, p);
  if (!p) return nullptr;
  size_t mark = r->out.size();
  p = attributes(r, p);
  if (!p) return nullptr;
  std::string attrs = r->out.substr(mark);
  r->out.resize(mark);
  p = parameters(r, p);
  if (!p) return nullptr;
  std::string params = r->out.substr(mark);
  r->out.resize(mark);
  p = type(r, p);
  if (!p) return nullptr;
  r->out += "(" + params + ") " + attrs;
  return p;
}

const char* parameters(Reader* r, const char* p) {
  int n = 0;
  for (;;) {
    if (p >= r->end || *p == 0) return p;
    if (*p == 'Z') return p + 1;
    if (*p == 'X') {
      r->out += "...";
      return p + 1;
    }
    if (*p == 'Y') {
      r->out += n ? ", ..." : "...";
      return p + 1;
    }
    if (n++) r->out += ", ";
    if (*p == 'M') {
      r->out += "scope ";
      ++p;
    }
    if (p[0] == 'N' && p[1] == 'k') {
      r->out += "return ";
      p += 2;
    }
    if (*p == 'K') {
      r->out += "ref ";
      ++p;
    } else if (*p == 'L') {
      r->out += "lazy ";
      ++p;
    } else if (*p == 'J') {
      r->out += "out ";
      ++p;
    }
    p = type(r, p);
    if (!p) return nullptr;
  }
}

const char* basic_type(char c) {
  switch (c) {
    case 'v': return "void";
    case 'g': return "byte";
    case 'h': return "ubyte";
    case 's': return "short";
    case 't': return "ushort";
    case 'i': return "int";
    case 'k': return "uint";
    case 'l': return "long";
    case 'm': return "ulong";
    case 'f': return "float";
    case 'd': return "double";
    case 'e': return "real";
    case 'o': return "ifloat";
    case 'p': return "idouble";
    case 'j': return "ireal";
    case 'q': return "cfloat";
    case 'r': return "cdouble";
    case 'c': return "creal";
    case 'b': return "bool";
    case 'a': return "char";
    case 'u': return "wchar";
    case 'w': return "dchar";
    case 'n': return "none";
    default: return nullptr;
  }
}

const char* wrapped(Reader* r, const char* p, const char* open) {
  r->out += open;
  p = type(r, p);
  if (!p) return nullptr;
  r->out += ")";
  return p;
}

const char* type(Reader* r, const char* p) {
  Depth d(r);
  if (!d.ok || !p || p >= r->end || *p == 0) return nullptr;
  char c = *p;
  switch (c) {
    case 'O': return wrapped(r, p + 1, "shared(");
    case 'x': return wrapped(r, p + 1, "const(");
    case 'y': return wrapped(r, p + 1, "immutable(");
    case 'N':
      if (p[1] == 'g') return wrapped(r, p + 2, "inout(");
      if (p[1] == 'h') return wrapped(r, p + 2, "__vector(");
      return nullptr;
    case 'A':
      p = type(r, p + 1);
      if (p) r->out += "[]";
      return p;
    case 'G': {
      const char* s = ++p;
      while (digit(*p)) ++p;
      std::string dims(s, (size_t)(p - s));
      p = type(r, p);
      if (p) r->out += "[" + dims + "]";
      return p;
    }
    case 'H': {
      size_t mark = r->out.size();
      p = type(r, p + 1);
      if (!p) return nullptr;
      std::string key = r->out.substr(mark);
      r->out.resize(mark);
      p = type(r, p);
      if (p) r->out += "[" + key + "]";
      return p;
    }
    case 'P':
      if (callconv(p[1])) {
        p = function_type(r, p + 1);
        if (p) r->out += "function";
        return p;
      }
      p = type(r, p + 1);
      if (p) r->out += "*";
      return p;
    case 'F': case 'U': case 'V': case 'W': case 'R': case 'Y':
      p = function_type(r, p);
      if (p) r->out += "function";
      return p;
    case 'D': {
      size_t mark = r->out.size();
      p = type_modifiers(r, p + 1);
      if (!p) return nullptr;
      std::string mods = r->out.substr(mark);
      r->out.resize(mark);
      if (!callconv(*p)) return nullptr;
      p = function_type(r, p);
      if (!p) return nullptr;
      r->out += "delegate" + mods;
      return p;
    }
    case 'C': case 'S': case 'E': case 'T': case 'I':
      return qualified_name(r, p + 1, type_name);
    case 'B': {
      long n;
      p = number(r, p + 1, &n);
      if (!p) return nullptr;
      r->out += "Tuple!(";
      for (long i = 0; i < n; ++i) {
        if (i) r->out += ", ";
        p = type(r, p);
        if (!p) return nullptr;
      }
      r->out += ")";
      return p;
    }
    case 'z':
      if (p[1] == 'i') {
        r->out += "cent";
        return p + 2;
      }
      if (p[1] == 'k') {
        r->out += "ucent";
        return p + 2;
      }
      return nullptr;
    default:
      if (const char* b = basic_type(c)) {
        r->out += b;
        return p + 1;
      }
      return nullptr;
  }
}

const char* real_value(Reader* r, const char* p) {
  if (strncmp(p, "NAN", 3) == 0) {
    r->out += "NaN";
    return p + 3;
  }
  if (strncmp(p, "INF", 3) == 0) {
    r->out += "Inf";
    return p + 3;
  }
  if (strncmp(p, "NINF", 4) == 0) {
    r->out += "-Inf";
    return p + 4;
  }
  if (*p == 'N') {
    r->out += "-";
    ++p;
  }
  if (!hexdigit(*p)) return nullptr;
  r->out += "0x";
  r->out += *p++;
  r->out += ".";
  while (hexdigit(*p)) r->out += *p++;
  if (*p != 'P') return nullptr;
  r->out += "p";
  ++p;
  if (*p == 'N') {
    r->out += "-";
    ++p;
  }
  while (digit(*p)) r->out += *p++;
  return p;
}

const char* value(Reader* r, const char* p, const std::string& type_text, char t);

const char* integer_value(Reader* r, const char* p, char t) {
  bool negative = false;
  if (*p == 'N') {
    negative = true;
    ++p;
  }
  const char* s = p;
  while (digit(*p)) ++p;
  if (p == s) return nullptr;
  std::string digits(s, (size_t)(p - s));
  if (t == 'a' || t == 'u' || t == 'w') {
    unsigned long long v = strtoull(digits.c_str(), nullptr, 10);
    char b[24];
    r->out += "'";
    if (t == 'a' && v >= 32 && v <= 126)
      r->out += (char)v;
    else if (t == 'a')
      snprintf(b, sizeof b, "\\x%02llx", v), r->out += b;
    else if (t == 'u')
      snprintf(b, sizeof b, "\\u%04llx", v), r->out += b;
    else
      snprintf(b, sizeof b, "\\U%08llx", v), r->out += b;
    r->out += "'";
    return p;
  }
  if (t == 'b') {
    r->out += strtoull(digits.c_str(), nullptr, 10) ? "true" : "false";
    return p;
  }
  if (negative) r->out += "-";
  r->out += digits;
  if (t == 'h' || t == 't' || t == 'k')
    r->out += "u";
  else if (t == 'l')
    r->out += "L";
  else if (t == 'm')
    r->out += "uL";
  return p;
}

const char* string_value(Reader* r, const char* p) {
  char kind = *p++;
  long n;
  p = number(r, p, &n);
  if (!p || *p != '_') return nullptr;
  ++p;
  r->out += "\"";
  for (long i = 0; i < n; ++i) {
    if (!hexdigit(p[0]) || !hexdigit(p[1])) return nullptr;
    int c = hexval(p[0]) * 16 + hexval(p[1]);
    switch (c) {
      case '\t': r->out += "\\t"; break;
      case '\n': r->out += "\\n"; break;
      case '\v': r->out += "\\v"; break;
      case '\f': r->out += "\\f"; break;
      case '\r': r->out += "\\r"; break;
      default:
        if (c >= 32 && c < 127) {
          r->out += (char)c;
        } else {
          r->out += "\\x";
          r->out.append(p, 2);
        }
    }
    p += 2;
  }
  r->out += "\"";
  if (kind != 'a') r->out += kind;
  return p;
}

const char* value(Reader* r, const char* p, const std::string& type_text, char t) {
  Depth d(r);
  if (!d.ok || !p || p >= r->end) return nullptr;
  switch (*p) {
    case 'n':
      r->out += "null";
      return p + 1;
    case 'i':
      return integer_value(r, p + 1, t);
    case 'N':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9':
      return integer_value(r, p, t);
    case 'e':
      return real_value(r, p + 1);
    case 'c':
      p = real_value(r, p + 1);
      if (!p || *p != 'c') return nullptr;
      r->out += "+";
      p = real_value(r, p + 1);
      if (p) r->out += "i";
      return p;
    case 'a': case 'd': case 'w':
      return string_value(r, p);
    case 'A': {
      long n;
      p = number(r, p + 1, &n);
      if (!p) return nullptr;
      r->out += "[";
      for (long i = 0; i < n; ++i) {
        if (i) r->out += ", ";
        p = value(r, p, type_text, 0);
        if (!p) return nullptr;
        if (t == 'H') {
          r->out += ":";
          p = value(r, p, type_text, 0);
          if (!p) return nullptr;
        }
      }
      r->out += "]";
      return p;
    }
    case 'S': {
      long n;
      p = number(r, p + 1, &n);
      if (!p) return nullptr;
      r->out += type_text + "(";
      for (long i = 0; i < n; ++i) {
        if (i) r->out += ", ";
        p = value(r, p, type_text, 0);
        if (!p) return nullptr;
      }
      r->out += ")";
      return p;
    }
    default:
      return nullptr;
  }
}

const char* identifier(Reader* r, const char* p, Kind kind);

const char* template_args(Reader* r, const char* p) {
  int n = 0;
  while (p < r->end && *p && *p != 'Z') {
    if (n++) r->out += ", ";
    if (*p == 'H') ++p;
    switch (*p) {
      case 'S':
        p = identifier(r, p + 1, template_symbol_param);
        break;
      case 'T':
        p = type(r, p + 1);
        break;
      case 'V': {
        char t = p[1];
        size_t mark = r->out.size();
        p = type(r, p + 1);
        if (!p) return nullptr;
        std::string type_text = r->out.substr(mark);
        r->out.resize(mark);
        p = value(r, p, type_text, t);
        break;
      }
      default:
        return nullptr;
    }
    if (!p) return nullptr;
  }
  return *p == 'Z' ? p + 1 : p;
}

// One try of a template symbol parameter: the symbol at p of length len.
bool symbol_try(Reader* r, const char* p, const char* expected_end) {
  size_t mark = r->out.size();
  const char* e = nullptr;
  if (digit(*p))
    e = qualified_name(r, p, template_ident);
  else if (p[0] == '_' && p[1] == 'D')
    e = mangled_name(r, p + 2, function);
  if (e && e == expected_end) return true;
  r->out.resize(mark);
  return false;
}

const char* identifier(Reader* r, const char* p, Kind kind) {
  Depth d(r);
  if (!d.ok) return nullptr;
  long n;
  const char* start = p;
  p = number(r, p, &n);
  if (!p || n == 0) return nullptr;
  if (kind == template_symbol_param) {
    const char* e = p;
    long len = n;
    for (const char* at = e; len != 0 && at >= start; --at, len /= 10) {
      if (r->end - at >= len && symbol_try(r, at, at + len)) return at + len;
    }
    if (r->end - e >= n && symbol_try(r, start, e + n)) return e + n;
    return nullptr;
  }
  if (r->end - p < n) return nullptr;
  if (n > 4 && (strncmp(p, "__T", 3) == 0 || strncmp(p, "__U", 3) == 0)) {
    if (p[3] < '1' || p[3] > '9') return nullptr;
    const char* q = identifier(r, p + 3, template_ident);
    if (!q) return nullptr;
    r->out += "!(";
    q = template_args(r, q);
    if (!q) return nullptr;
    r->out += ")";
    if (q != p + n) return nullptr;
    return q;
  }
  auto prefix = [&](const char* text) {
    if (!r->out.empty()) r->out.pop_back();
    r->out.insert(0, text);
  };
  if (n == 6 && strncmp(p, "__ctor", 6) == 0) {
    r->out += "this";
    return p + 6;
  }
  if (n == 6 && strncmp(p, "__dtor", 6) == 0) {
    r->out += "~this";
    return p + 6;
  }
  if (n == 6 && strncmp(p, "__initZ", 7) == 0) {
    prefix("initializer for ");
    return p + 6;
  }
  if (n == 6 && strncmp(p, "__vtblZ", 7) == 0) {
    prefix("vtable for ");
    return p + 6;
  }
  if (n == 7 && strncmp(p, "__ClassZ", 8) == 0) {
    prefix("ClassInfo for ");
    return p + 7;
  }
  if (n == 10 && strncmp(p, "__postblitMFZ", 13) == 0) {
    r->out += "this(this)";
    return p + 13;
  }
  if (n == 11 && strncmp(p, "__InterfaceZ", 12) == 0) {
    prefix("Interface for ");
    return p + 11;
  }
  if (n == 12 && strncmp(p, "__ModuleInfoZ", 13) == 0) {
    prefix("ModuleInfo for ");
    return p + 12;
  }
  r->out.append(p, (size_t)n);
  return p + n;
}

const char* qualified_name(Reader* r, const char* p, Kind kind) {
  Depth d(r);
  if (!d.ok) return nullptr;
  int n = 0;
  for (;;) {
    if (n++) r->out += ".";
    while (*p == '0') ++p;
    p = identifier(r, p, kind == template_symbol_param ? template_ident : kind);
    if (!p) return nullptr;
    if (*p == 'M' || callconv(*p)) {
      const char* after_ident = p;
      size_t mark = r->out.size();
      if (*p == 'M') {
        p = type_modifiers(r, p + 1);
        if (!p) return nullptr;
        r->out.resize(mark);
      }
      p = call_convention(r, p);
      if (p) p = attributes(r, p);
      if (!p) return nullptr;
      r->out.resize(mark);
      r->out += "(";
      p = parameters(r, p);
      if (!p) return nullptr;
      r->out += ")";
      if (!digit(*p)) {
        r->out.resize(mark);
        return after_ident;
      }
      continue;
    }
    if (!digit(*p)) return p;
  }
}

const char* mangled_name(Reader* r, const char* p, Kind kind) {
  Depth d(r);
  if (!d.ok) return nullptr;
  const char* start = p;
  (void)start;
  p = qualified_name(r, p, kind);
  if (!p) return nullptr;
  if (*p == 'Z') {
    ++p;
  } else {
    if (*p == 'M') ++p;
    size_t mark = r->out.size();
    p = type_modifiers(r, p);
    if (!p) return nullptr;
    std::string mods = r->out.substr(mark);
    r->out.resize(mark);
    if (callconv(*p)) {
      p = call_convention(r, p);
      if (p) p = attributes(r, p);
      if (!p) return nullptr;
      r->out.resize(mark);
      r->out += "(";
      p = parameters(r, p);
      if (!p) return nullptr;
      r->out += ")" + mods;
    }
    size_t before_type = r->out.size();
    p = type(r, p);
    if (!p) return nullptr;
    r->out.resize(before_type);
  }
  if (kind == top_level && p != r->end) return nullptr;
  return p;
}

}  // namespace

char* d_name_demangle(const char* mangled) {
  if (!mangled || strncmp(mangled, "_D", 2) != 0) return nullptr;
  if (strcmp(mangled, "_Dmain") == 0) return xstrdup("D main");
  Reader r;
  r.end = mangled + strlen(mangled);
  if (!mangled_name(&r, mangled + 2, top_level) || r.out.empty()) return nullptr;
  return xstrdup(r.out.c_str());
}
