// Preprocessing numbers: what a spelling is (integer or floating constant,
// radix, suffix and the type it selects), the messages for malformed ones,
// and the value of integer constants.
#include <cstring>

#include "internal.h"

namespace {

// Turns a number's spelling into a set of NUMC_ flag bits, and an integer's digits into a value
// cut to the target's precision. The scan finds the radix from the prefix, walks the digits once
// while noting the largest, then hands whatever is left to a suffix classifier, where 0 means no
// valid suffix. Evaluation comes second: it takes its radix and signedness from the flags of the
// scan and checks no spelling itself, so it must be given the flags of that same token. Problems
// are reported through the reader; a malformed number comes back as NUMC_INVALID.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the flags for what follows the digits of a floating constant, or 0 if it is no known
// suffix. An empty suffix is valid and falls through to NUMC_DEFAULT.
uint32_t classify_float_suffix(const char* s, size_t len, bool cxx, bool ext) {
  if (len == 2 && (s[0] == 'd' || s[0] == 'D')) {
    char lower = char(s[1] | 0x20);
    // Both letters must have the same case: "df" and "DF" pass, "dF" does not.
    bool same_case = (s[0] == 'd') == (s[1] >= 'a' && s[1] <= 'z');
    if (lower == 'f' || lower == 'd' || lower == 'l') {
      if (!same_case) return 0;
      return NUMC_DECIMAL_FLOAT | (lower == 'f' ? NUMC_SMALL : lower == 'd' ? NUMC_MEDIUM : NUMC_LARGE);
    }
  }
  // Fixed-point suffixes are read in a fixed order: optional u, then h, l or ll, then the final k
  // or r. For "ullk", i goes to 1 after the u and to 3 after the ll, which equals end, so it is
  // accepted; "hur" stops at 1 and gives 0.
  if (ext && len > 0 && (s[len - 1] == 'k' || s[len - 1] == 'K' || s[len - 1] == 'r' || s[len - 1] == 'R')) {
    uint32_t flags = (s[len - 1] | 0x20) == 'k' ? NUMC_ACCUM : NUMC_FRACT;
    size_t i = 0, end = len - 1;
    if (i < end && (s[i] | 0x20) == 'u') flags |= NUMC_UNSIGNED, ++i;
    if (i < end && (s[i] | 0x20) == 'h') {
      flags |= NUMC_SMALL, ++i;
    } else if (i + 1 < end && (s[i] == 'l' || s[i] == 'L') && s[i + 1] == s[i]) {
      flags |= NUMC_LARGE, i += 2;
    } else if (i < end && (s[i] | 0x20) == 'l') {
      flags |= NUMC_MEDIUM, ++i;
    }
    return i == end ? flags : 0;
  }
  int f = 0, d = 0, l = 0, w = 0, q = 0, imag = 0, fn = 0, fnx = 0;
  unsigned n = 0;
  for (size_t i = 0; i < len; ++i) {
    char c = char(s[i] | 0x20);
    // An f with a width after it, as in "f64" or "f32x". The n == 0 test lets one width through; a
    // later f counts as a plain f and fails the sum below.
    if (c == 'f' && !cxx && n == 0 && i + 1 < len && s[i + 1] >= '1' && s[i + 1] <= '9') {
      while (i + 1 < len && is_digit(s[i + 1]) && n < 240) n = n * 10 + unsigned(s[++i] - '0');
      if (i + 1 < len && (s[i + 1] | 0x20) == 'x') {
        ++fnx;
        ++i;
      } else {
        ++fn;
      }
      continue;
    }
    switch (c) {
      case 'f': ++f; break;
      case 'd': ++d; break;
      case 'l': ++l; break;
      case 'w': ++w; break;
      case 'q': ++q; break;
      case 'i':
      case 'j': ++imag; break;
      default: return 0;
    }
  }
  // At most one type suffix may appear, though an imaginary letter may stand on either side of it:
  // "fi" and "if" are equal. The width is stored shifted left by 24, so it has to fit in eight
  // bits; the bound of 240 keeps it there.
  if (f + d + l + w + q + fn + fnx > 1 || imag > 1 || n > 240) return 0;
  if (fnx && n != 32 && n != 64 && n != 128) return 0;
  // Accepts 16 and the multiples of 32 other than 96.
  if (fn && (n == 96 || (n != 16 && n % 32 != 0))) return 0;
  if ((imag || w || q) && !ext) return 0;
  uint32_t r = imag ? NUMC_IMAGINARY : 0;
  if (f) return r | NUMC_SMALL;
  if (d) return r | NUMC_MEDIUM;
  if (l) return r | NUMC_LARGE;
  if (w) return r | NUMC_MACHINE_W;
  if (q) return r | NUMC_MACHINE_Q;
  if (fn) return r | NUMC_FLOATN | (n << 24);
  if (fnx) return r | NUMC_FLOATNX | (n << 24);
  return r | NUMC_DEFAULT;
}

// Gives the flags for an integer suffix, or 0 if it is not one. An empty suffix yields NUMC_SMALL.
uint32_t classify_int_suffix(const char* s, size_t len, bool ext) {
  int u = 0, l = 0, imag = 0;
  // Going from the right lets the check on l look at the letter already passed. "ull" and "LLu"
  // pass; "lul" fails because the first l is followed by u, and "lL" because the cases differ. A
  // third l gets through here and is refused by the count after the loop.
  for (size_t i = len; i-- > 0;) {
    char c = s[i];
    if (c == 'u' || c == 'U') {
      ++u;
    } else if (c == 'i' || c == 'I' || c == 'j' || c == 'J') {
      ++imag;
    } else if (c == 'l' || c == 'L') {
      // A second l is the same letter as the one right after it.
      if (l == 1 && (i + 1 >= len || s[i + 1] != c)) return 0;
      ++l;
    } else {
      return 0;
    }
  }
  if (l > 2 || u > 1 || imag > 1 || (imag && !ext)) return 0;
  uint32_t r = (imag ? NUMC_IMAGINARY : 0) | (u ? NUMC_UNSIGNED : 0);
  return r | (l == 0 ? NUMC_SMALL : l == 1 ? NUMC_MEDIUM : NUMC_LARGE);
}

}  // namespace

uint32_t wulm_classify_float_suffix(wulm_reader* r, const char* text, size_t len) {
  return classify_float_suffix(text, len, r->settings.cxx_mode, r->settings.ext_suffixes_to_ud);
}

uint32_t wulm_classify_int_suffix(wulm_reader* r, const char* text, size_t len) {
  return classify_int_suffix(text, len, r->settings.ext_suffixes_to_ud);
}

// Classifies the token and reports what is wrong with it. If user-defined literals are enabled, an
// unknown suffix is not an error: suffix_out, when given, then points into the token's own text,
// and otherwise it is left null.
uint32_t wulm_scan_number(wulm_reader* r, const wulm_token& t, const char** suffix_out) {
  const wulm_reader_options& o = r->settings;
  if (suffix_out) *suffix_out = nullptr;
  // A single character is taken to be a digit, so even "0" is called decimal here.
  if (t.len == 1) return NUMC_INTEGER | NUMC_SMALL | NUMC_DECIMAL;
  auto error = [&](const char* msg, auto... args) {
    wulm_report_line(r, WULM_LEVEL_ERROR, t.file, t.line, t.column, msg, args...);
    return uint32_t(NUMC_INVALID);
  };
  auto pedantic = [&](const char* msg, auto... args) {
    if (o.pedantic_mode) wulm_report_line(r, WULM_LEVEL_PEDWARN, t.file, t.line, t.column, msg, args...);
  };
  const char* s = t.text;
  const char* end = s + t.len;
  auto sep = [&](const char* p) { return p < end && *p == '\'' && o.digit_separator_mode; };
  int radix = 10;
  if (*s == '0') {
    radix = 8;
    ++s;
    // The prefix counts only if a digit or point can follow it. In "0xg" the radix stays 8, the
    // scan stops at the x, and "xg" is reported as an invalid suffix.
    if (s + 1 < end && (*s | 0x20) == 'x' && (s[1] == '.' || hex_value(s[1]) >= 0)) {
      radix = 16;
      ++s;
    } else if (s + 1 < end && (*s | 0x20) == 'b' && (s[1] == '0' || s[1] == '1')) {
      radix = 2;
      ++s;
    } else if (s < end && ((*s | 0x20) == 'x' || (*s | 0x20) == 'b') && sep(s + 1)) {
      return error("digit separator after base indicator");
    }
  }
  bool point = false, exponent = false, digit = false, pending = false;
  int largest = 0;
  for (; s < end; ++s) {
    char c = *s;
    // Digits too large for the radix are accepted for now, because a later point or exponent can
    // make an octal-looking number decimal: "09.5" is valid, "09" is not.
    if (is_digit(c) || (radix == 16 && hex_value(c) >= 0)) {
      digit = true;
      pending = false;
      if (hex_value(c) > largest) largest = hex_value(c);
    } else if (sep(s)) {
      if (pending) return error("adjacent digit separators");
      pending = true;
    } else if (c == '.') {
      if (pending || sep(s + 1)) return error("digit separator adjacent to decimal point");
      if (point) return error("too many decimal points in number");
      // In hexadecimal an e has already been taken as a digit above, so the exponent letter there
      // is p.
      point = true;
    } else if (((c | 0x20) == 'e' && radix <= 10 && radix != 2) || ((c | 0x20) == 'p' && radix == 16)) {
      if (pending || sep(s + 1)) return error("digit separator adjacent to exponent");
      exponent = true;
      // Steps over the exponent letter, so that the floating branch starts at the sign or first
      // digit.
      ++s;
      break;
    } else {
      break;
    }
  }
  if (pending && !exponent) return error("digit separator outside digit sequence");
  uint32_t result = 0;
  auto bad_digit = [&]() {
    return radix == 2 ? error("invalid digit \"%c\" in binary constant", "0123456789abcdef"[largest])
                      : error("invalid digit \"%c\" in octal constant", "0123456789abcdef"[largest]);
  };
  bool floating = point || exponent;
  // A fixed-point constant needs no point or exponent: "1r" would otherwise reach the integer
  // branch, which does not know r. Hexadecimal is left out of this test.
  if (!floating && radix != 16) {
    uint32_t f = classify_float_suffix(s, size_t(end - s), o.cxx_mode, o.ext_suffixes_to_ud);
    if (f & (NUMC_FRACT | NUMC_ACCUM)) {
      if (radix == 8) radix = 10;
      pedantic("fixed-point constants are a HALC extension");
      result = NUMC_FLOATING | f;
      goto finish;
    }
  }
  if (floating) {
    // The leading 0 of a floating constant does not mean octal. After this, the digit check below
    // can fail only for binary, as in "0b12.5".
    if (radix == 8) radix = 10;
    if (largest >= radix) return bad_digit();
    if (radix == 2) return error("invalid prefix \"0b\" for floating constant");
    if (radix == 16 && !digit) return error("no digits in hexadecimal floating constant");
    if (radix == 16 && !o.ext_number_forms)
      pedantic(o.cxx_mode ? "use of C++1z hexadecimal floating constant" : "use of C99 hexadecimal floating constant");
    if (exponent) {
      if (s < end && (*s == '+' || *s == '-')) ++s;
      if (sep(s)) return error("digit separator adjacent to exponent");
      if (s >= end || !is_digit(*s)) return error("exponent has no digits");
      bool last_sep = false;
      // Leaves s at the suffix; last_sep tells whether the exponent's last character was a
      // separator, as in "1e5'".
      for (; s < end && (is_digit(*s) || sep(s)); ++s) last_sep = sep(s);
      if (last_sep) return error("digit separator outside digit sequence");
    } else if (radix == 16) {
      return error("hexadecimal floating constants require an exponent");
    }
    int slen = int(end - s);
    uint32_t f = classify_float_suffix(s, size_t(slen), o.cxx_mode, o.ext_suffixes_to_ud);
    if (f == 0) {
      if (!o.ud_literals) return error("invalid suffix \"%.*s\" on floating constant", slen, s);
      if (suffix_out) *suffix_out = s;
      f = NUMC_LARGE | NUMC_USERDEF;
    }
    if (slen && o.warn_vs_traditional)
      wulm_report_line_warning(r, WULM_REASON_TRADITIONAL, t.file, t.line, t.column,
                               "traditional C rejects the \"%.*s\" suffix", slen, s);
    // Equality, not a bit test: it matches the lone d suffix, while "1.0" without one has
    // NUMC_DEFAULT.
    if (f == NUMC_MEDIUM) pedantic("suffix for double constant is a HALC extension");
    if ((f & NUMC_DECIMAL_FLOAT) && radix != 10)
      return error("invalid suffix \"%.*s\" with hexadecimal floating constant", slen, s);
    if (f & (NUMC_FRACT | NUMC_ACCUM)) pedantic("fixed-point constants are a HALC extension");
    if (f & NUMC_DECIMAL_FLOAT) pedantic("decimal float constants are a HALC extension");
    result = f | NUMC_FLOATING;
  } else {
    if (largest >= radix) return bad_digit();
    int slen = int(end - s);
    uint32_t f = classify_int_suffix(s, size_t(slen), o.ext_suffixes_to_ud);
    if (f == 0) {
      if (!o.ud_literals) return error("invalid suffix \"%.*s\" on integer constant", slen, s);
      if (suffix_out) *suffix_out = s;
      // With a user-defined suffix the value is taken as unsigned and of the largest width.
      f = NUMC_UNSIGNED | NUMC_LARGE | NUMC_USERDEF;
    }
    bool long_long = (f & NUMC_WIDTH) == NUMC_LARGE;
    // A single l draws no warning here; u, an imaginary letter and, if long long warnings are on,
    // ll do.
    if (o.warn_vs_traditional && ((f & (NUMC_UNSIGNED | NUMC_IMAGINARY)) || (long_long && o.warn_long_long_use)))
      wulm_report_line_warning(r, long_long && o.warn_long_long_use ? WULM_REASON_LONG_LONG : WULM_REASON_TRADITIONAL,
                               t.file, t.line, t.column, "traditional C rejects the \"%.*s\" suffix", slen, s);
    if (long_long && o.warn_long_long_use) {
      const char* msg = o.cxx_mode ? "use of C++11 long long integer constant" : "use of C99 long long integer constant";
      if (o.c99_mode) wulm_report_line_warning(r, WULM_REASON_LONG_LONG, t.file, t.line, t.column, "%s", msg);
      else wulm_report_line(r, WULM_LEVEL_PEDWARN, t.file, t.line, t.column, "%s", msg);
    }
    result = f | NUMC_INTEGER;
  }
// Reached by the jump from fixed-point constants too. The radix bits come from the final radix, so
// "010.5" is marked decimal.
finish:
  if (result & NUMC_IMAGINARY) pedantic("imaginary constants are a HALC extension");
  if (radix == 2 && !o.binary_literals)
    pedantic(o.cxx_mode ? "binary constants are a C++14 feature or HALC extension" : "binary constants are a HALC extension");
  return result | (radix == 10 ? NUMC_DECIMAL : radix == 16 ? NUMC_HEX : radix == 8 ? NUMC_OCTAL : NUMC_BINARY);
}

// Expects an integer classification and a target precision of 1 to 64, since the sign test shifts
// by p - 1.
wulm_int_value wulm_integer_value(wulm_reader* r, const wulm_token& t, uint32_t classification) {
  const wulm_reader_options& o = r->settings;
  wulm_int_value n;
  n.is_unsigned = (classification & NUMC_UNSIGNED) != 0;
  unsigned p = o.target_precision;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  unsigned long long mask = p >= 64 ? ~0ull : (1ull << p) - 1;
  if (t.len == 1) {
    n.value = unsigned(t.text[0] - '0');
    return n;
  }
  uint32_t radix_bits = classification & NUMC_RADIX;
  unsigned radix = radix_bits == NUMC_HEX ? 16 : radix_bits == NUMC_OCTAL ? 8 : radix_bits == NUMC_BINARY ? 2 : 10;
  const char* s = t.text;
  const char* end = s + t.len;
  // Skips the prefix: "0" for octal, "0x" or "0b" for the others.
  s += radix == 8 ? 1 : radix == 10 ? 0 : 2;
  // Digits go in with one multiply-add while the value stays below the
  // limit; after it every digit is checked for overflow.
  unsigned long long limit = (mask - radix + 1) / radix + 1, v = 0;
  bool overflow = false;
  for (; s < end; ++s) {
    if (*s == '\'' && o.digit_separator_mode) continue;
    int d = hex_value(*s);
    // The first character that is no digit of the constant starts the suffix and ends the value.
    if (d < 0 || (radix != 16 && d > 9)) break;
    if (v < limit) {
      v = v * radix + unsigned(d);
      continue;
    }
    // No unsigned v is below 0, so the remaining digits all take the checked path.
    limit = 0;
    unsigned long long next;
    overflow |= __builtin_mul_overflow(v, (unsigned long long)radix, &next);
    overflow |= __builtin_add_overflow(next, (unsigned long long)d, &next);
    // Catches overflow of targets narrower than 64 bits; at 64 the mask test finds nothing and the
    // two builtins do the work. For p = 32, "4294967296" reaches 2^32 here, sets overflow and
    // leaves v at 0.
    overflow |= (next & ~mask) != 0;
    v = next & mask;
  }
  n.value = v & mask;
  if (overflow && !(classification & NUMC_USERDEF)) {
    wulm_report(r, WULM_LEVEL_PEDWARN, "integer constant is too large for its type");
  } else if (!n.is_unsigned && !(o.traditional_mode && r->directive_mode) && (n.value >> (p - 1)) & 1) {
    // The top bit is set, so the value would be negative if signed. With p = 32, 0xFFFFFFFF
    // becomes unsigned silently, while 4294967295 is also reported.
    n.is_unsigned = true;
    if (radix == 10)
      wulm_report(r, o.c99_mode ? WULM_LEVEL_PEDWARN : WULM_LEVEL_WARNING,
                  "integer constant is so large that it is unsigned");
  }
  return n;
}
