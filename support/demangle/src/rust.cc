// Symbols of the older Rust scheme: Itanium-style names whose last component
// is a hash and whose other components escape characters with "$...$".

#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"

namespace {

// Recognizes demangled Itanium text that came from an older Rust symbol and turns its escapes back
// into punctuation. rust_itanium_demangle runs the Itanium demangler, passes the text to
// rust_symbol_check, and only then lets rust_symbol_unescape rewrite it in place. Both walks share
// the escapes table through escape_at, so an escape the check accepts can be decoded.
struct Escape {
  const char* text;
  char ch;
};

const Escape escapes[] = {
    {"$C$", ','},    {"$SP$", '@'},   {"$BP$", '*'},   {"$RF$", '&'},   {"$LT$", '<'},
    {"$GT$", '>'},   {"$LP$", '('},   {"$RP$", ')'},   {"$u20$", ' '},  {"$u22$", '"'},
    {"$u27$", '\''}, {"$u2b$", '+'},  {"$u3b$", ';'},  {"$u5b$", '['},  {"$u5d$", ']'},
    {"$u7b$", '{'},  {"$u7d$", '}'},  {"$u7e$", '~'},
};

constexpr size_t hash_len = 19;  // "::h" and 16 hex digits

const Escape* escape_at(const char* p, const char* end) {
  for (const Escape& e : escapes) {
    size_t n = strlen(e.text);
    if ((size_t)(end - p) >= n && memcmp(p, e.text, n) == 0) return &e;
  }
  return nullptr;
}

inline bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

int rust_symbol_check(const char* s) {
  if (!s) return 0;
  size_t len = strlen(s);
  // A bare hash of exactly 19 characters is refused too, so at least one character stands before
  // it.
  if (len <= hash_len) return 0;
  const char* h = s + len - hash_len;
  if (memcmp(h, "::h", 3) != 0) return 0;
  bool seen[16] = {};
  int distinct = 0;
  for (int i = 3; i < (int)hash_len; ++i) {
    char c = h[i];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      return 0;
    if (!seen[v]) {
      seen[v] = true;
      ++distinct;
    }
  }
  // 0000000000001234 has five distinct digits and passes; 0000000000000123 has four and
  // 0123456789abcdef sixteen, so both are refused.
  if (distinct < 5 || distinct > 15) return 0;
  for (const char* p = s; p < h;) {
    if (*p == '$') {
      // Bounded by h, so an escape cannot borrow characters from the hash.
      const Escape* e = escape_at(p, h);
      if (!e) return 0;
      p += strlen(e->text);
    } else if (*p == '.') {
      if (h - p >= 3 && p[1] == '.' && p[2] == '.') return 0;
      ++p;
    } else if (alnum(*p) || *p == '_' || *p == ':') {
      ++p;
    } else {
      return 0;
    }
  }
  return 1;
}

// Needs a writable string that passed rust_symbol_check; one shorter than the hash would put end
// before s. Each replacement is no longer than its source, so out never overtakes in.
void rust_symbol_unescape(char* s) {
  char* end = s + strlen(s) - hash_len;
  char* in = s;
  char* out = s;
  while (in < end) {
    char c = *in;
    if (c == '$') {
      const Escape* e = escape_at(in, end);
      if (!e) {
        *out++ = '?';
        break;
      }
      *out++ = e->ch;
      in += strlen(e->text);
    } else if (c == '.') {
      if (in + 1 < end && in[1] == '.') {
        *out++ = ':';
        *out++ = ':';
        in += 2;
      } else {
        *out++ = '-';
        ++in;
      }
    } else if (c == '_') {
      // The underscore before a leading escape is dropped: _$RF$y becomes &y, while a_b keeps its
      // own.
      if ((in == s || in[-1] == ':') && in + 1 < end && in[1] == '$') {
        ++in;
      } else {
        *out++ = '_';
        ++in;
      }
    } else if (alnum(c) || c == ':') {
      *out++ = c;
      ++in;
    } else {
      *out++ = '?';
      break;
    }
  }
  *out = 0;
}

char* rust_itanium_demangle(const char* mangled, int32_t options) {
  char* r = itanium_demangle(mangled, options);
  if (r && rust_symbol_check(r)) {
    rust_symbol_unescape(r);
    return r;
  }
  free(r);
  return nullptr;
}
