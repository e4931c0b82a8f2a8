// String literals and character constants in the execution character
// sets: the escapes interpreted, the runs between them converted from
// UTF-8 with the converter of the literal's kind, numeric escapes stored
// as whole units of that set.
#include <cerrno>
#include <cstring>

#include "internal.h"

namespace {

// The cast keeps bytes above 0x7F from reaching isxdigit as negative values, which is undefined.
bool hex_digit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }
// Valid only after hex_digit has accepted c. OR-ing 0x20 folds case: 'B' (0x42) becomes 'b'
// (0x62), giving 11.
unsigned hex_value(char c) { return unsigned(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10); }

// One unit of the execution set given by its number, least significant
// byte first unless the target is big-endian.
void emit_numeric_value(wulm_reader* r, unsigned long long v, const wulm_converter& c, std::string& out) {
  // With 8-bit target chars and a 16-bit set, 0x1234 is stored as 34 12, or as 12 34 on a
  // big-endian target. A width no larger than the target char gives one unit.
  unsigned cb = r->settings.target_char_bits;
  unsigned units = c.width > cb ? c.width / cb : 1;
  for (unsigned i = 0; i < units; ++i) {
    unsigned k = r->settings.target_big_endian ? units - 1 - i : i;
    out += char((v >> (k * cb)) & 0xFF);
  }
}

// An empty run succeeds without calling the converter. errno is read right after the failed
// conversion, so nothing may be inserted between the two.
bool convert_run(wulm_reader* r, const wulm_converter& c, const char* p, size_t n, std::string& out,
                 const char* what) {
  if (!n || wulm_convert(c, p, n, out)) return true;
  wulm_report(r, WULM_LEVEL_ERROR, "%s: %s", what, strerror(errno));
  return false;
}

}  // namespace

// Appends to out without clearing it. False means no opening quote, a malformed raw body or a run
// that failed to convert, and out may then hold earlier pieces. Bad escapes are reported but still
// end in true.
bool wulm_interpret_literal(wulm_reader* r, const wulm_token& t, std::string& out, unsigned* unit_bits) {
  wulm_setup_converters(r);
  const char* s = t.text;
  const char* end = s + t.len;
  const wulm_converter* conv = &r->narrow_conv;
  // u8 has to be tested before plain u, which would otherwise match it and leave the 8 where a
  // quote is expected.
  if (*s == 'L') conv = &r->wide_conv, ++s;
  else if (s[0] == 'u' && s[1] == '8') conv = &r->utf8_conv, s += 2;
  else if (*s == 'u') conv = &r->char16_conv, ++s;
  else if (*s == 'U') conv = &r->char32_conv, ++s;
  const wulm_converter& c = *conv;
  *unit_bits = c.width;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. A width of 8 gives 0xFF.
  unsigned long long mask = c.width >= 64 ? ~0ull : (1ull << c.width) - 1;
  if (*s == 'R') {
    // A raw literal knows no escapes: the body between the parentheses.
    const char* open = static_cast<const char*>(memchr(s, '(', size_t(end - s)));
    const char* close = end;
    while (close > s && *close != ')') --close;
    // The first '(' and the last ')' bound the body, so delimiter and suffix drop out: R"x(a)b)x"
    // yields a)b.
    if (!open || close <= open) return false;
    return convert_run(r, c, open + 1, size_t(close - open - 1), out, "converting to execution character set");
  }
  char quote = *s;
  if (quote != '"' && quote != '\'') return false;
  ++s;
  while (end > s && end[-1] != quote) --end;  // a user-defined suffix
  if (end > s) --end;
  while (s < end) {
    // Text is converted in whole runs up to a backslash, a byte that never occurs inside a
    // multibyte UTF-8 sequence, so no character is split.
    const char* run = s;
    while (s < end && *s != '\\') ++s;
    if (!convert_run(r, c, run, size_t(s - run), out, "converting to execution character set")) return false;
    if (s >= end) break;
    char e = s[1];
    s += 2;
    int simple = -1;
    switch (e) {
      case '\\': case '\'': case '"': case '?': simple = e; break;
      case '(': case '{': case '[': case '%':
        if (r->settings.pedantic_mode) wulm_report(r, WULM_LEVEL_PEDWARN, "unknown escape sequence: '\\%c'", e);
        simple = e;
        break;
      // Control escapes are given as ASCII codes because the converter takes UTF-8 input; the
      // execution set's own value comes out of the conversion below.
      case 'a': simple = 7; break;
      case 'b': simple = 8; break;
      case 'e': case 'E':
        if (r->settings.pedantic_mode) wulm_report(r, WULM_LEVEL_PEDWARN, "non-ISO-standard escape sequence, '\\%c'", e);
        simple = 27;
        break;
      case 'f': simple = 12; break;
      case 'n': simple = 10; break;
      case 'r': simple = 13; break;
      case 't': simple = 9; break;
      case 'v': simple = 11; break;
      case 'x': {
        unsigned long long v = 0;
        bool any = false, over = false;
        for (; s < end && hex_digit(*s); ++s) {
          // Checked before the shift, which would push the top four bits out of v. Leading zeros
          // never trigger it.
          over |= (v >> 60) != 0;
          v = (v << 4) | hex_value(*s);
          any = true;
        }
        if (!any) {
          wulm_report(r, WULM_LEVEL_ERROR, "\\x used with no following hex digits");
          continue;
        }
        if (over || (v & ~mask)) wulm_report(r, WULM_LEVEL_PEDWARN, "hex escape sequence out of range");
        emit_numeric_value(r, v & mask, c, out);
        continue;
      }
      case 'u': case 'U': {
        unsigned want = e == 'u' ? 4 : 8, got = 0;
        unsigned long v = 0;
        for (; got < want && s < end && hex_digit(*s); ++got, ++s) v = (v << 4) | hex_value(*s);
        if (got < want) {
          // s stands past the digits read, so stepping back got + 2 reaches the backslash and the
          // whole partial spelling is printed.
          wulm_report(r, WULM_LEVEL_ERROR, "incomplete universal character name %.*s", int(got + 2), s - got - 2);
          continue;
        }
        if ((v < 0xA0 && !r->settings.cxx_mode && v != 0x24 && v != 0x40 && v != 0x60) || (v & 0x80000000) ||
            (v >= 0xD800 && v <= 0xDFFF)) {
          wulm_report(r, WULM_LEVEL_ERROR, "%.*s is not a valid universal character", int(want + 2), s - want - 2);
          v = 1;
        }
        std::string u;
        wulm_append_utf8(uint32_t(v), u);
        convert_run(r, c, u.data(), u.size(), out, "converting UCN to execution character set");
        continue;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned long long v = unsigned(e - '0');
          // At most two more digits are taken, so \1234 is the unit 0123 (83) followed by an
          // ordinary '4'.
          for (int k = 0; k < 2 && s < end && *s >= '0' && *s <= '7'; ++k) v = v * 8 + unsigned(*s++ - '0');
          if (v & ~mask) wulm_report(r, WULM_LEVEL_PEDWARN, "octal escape sequence out of range");
          emit_numeric_value(r, v & mask, c, out);
          continue;
        }
        if (isgraph(static_cast<unsigned char>(e)))
          wulm_report(r, WULM_LEVEL_PEDWARN, "unknown escape sequence: '\\%c'", e);
        else
          wulm_report(r, WULM_LEVEL_PEDWARN, "unknown escape sequence: '\\%03o'", unsigned(static_cast<unsigned char>(e)));
        simple = static_cast<unsigned char>(e);
    }
    // A simple escape is the character it names, run through the set.
    char one = char(simple);
    convert_run(r, c, &one, 1, out, "converting escape sequence to execution character set");
  }
  return true;
}

// Rebuilds the literal with every unit as a numeric escape, which interpretation stores without
// conversion. Prefix and suffix are kept, while a raw literal loses its R and becomes an ordinary
// quoted one.
bool wulm_respell_literal(wulm_reader* r, const wulm_token& t, std::string& out) {
  std::string bytes;
  unsigned bits;
  if (!wulm_interpret_literal(r, t, bytes, &bits)) return false;
  const char* s = t.text;
  const char* end = s + t.len;
  const char* body = s;
  while (body < end && *body != '"' && *body != '\'' && *body != 'R') ++body;
  bool raw = body < end && *body == 'R';
  char quote = raw ? '"' : *body;
  // Ends just past the closing quote, where any user-defined suffix begins.
  const char* suffix = end;
  while (suffix > body && suffix[-1] != quote) --suffix;
  out.assign(s, size_t(body - s));
  out += quote;
  unsigned unit = bits > 8 ? bits / 8 : 1;
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); i += unit) {
    unsigned long long v = 0;
    for (unsigned k = 0; k < unit && i + k < bytes.size(); ++k) {
      // Undoes the byte order used by emit_numeric_value, so 34 12 on a little-endian target reads
      // back as 0x1234.
      unsigned pos = r->settings.target_big_endian ? unit - 1 - k : k;
      v |= static_cast<unsigned long long>(static_cast<unsigned char>(bytes[i + k])) << (8 * pos);
    }
    if (unit == 1) {
      // Octal escapes take at most three digits: the next one cannot join.
      out += '\\';
      // Byte 0xE9 (233) is written \351.
      out += char('0' + ((v >> 6) & 7));
      out += char('0' + ((v >> 3) & 7));
      out += char('0' + (v & 7));
    } else {
      // Hex escapes have no length limit, but what follows each one is a backslash or the closing
      // quote, so no digit can join it.
      out += "\\x";
      for (unsigned d = unit * 2; d-- > 0;) out += digits[(v >> (4 * d)) & 15];
    }
  }
  out += quote;
  out.append(suffix, size_t(end - suffix));
  return true;
}
