// Character sets: the text is UTF-8 inside; source files in another input
// character set are converted on the way in.  The UTF forms are converted
// here, every other set through the C library's iconv.
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <strings.h>

#include "internal.h"

namespace {

using convert_fn = bool (*)(bool big, const unsigned char* in, size_t len, std::string& out);

// Reads one UTF-8 character; 0 is an invalid sequence (EILSEQ), -1 a
// truncated one (EINVAL), else the bytes used.
}  // namespace

// At least one byte must be available, since p[0] is read before left is looked at. c is
// meaningful only when the result is positive. The old forms of five and six bytes are accepted,
// so values can reach 0x7FFFFFFF.
int wulm_read_utf8(const unsigned char* p, size_t left, uint32_t& c) {
  static const unsigned char masks[] = {0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  static const unsigned char patterns[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  unsigned char lead = p[0];
  if (lead < 0x80) return c = lead, 1;
  int n = 0;
  // The lead byte's high bits give the length: 0xE2 with its low four bits cleared is 0xE0, hence
  // three bytes. A stray continuation byte, 0xFE and 0xFF match no pattern.
  for (int i = 1; i < 6 && !n; ++i)
    if ((lead & ~masks[i]) == patterns[i]) n = i + 1;
  if (!n) return 0;
  if (left < size_t(n)) return -1;
  // For E2 82 AC the lead leaves 2, the next byte makes it 0x82 and the last one 0x20AC.
  c = lead & masks[n - 1];
  for (int i = 1; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // A value that would have fitted a shorter form is refused, so C0 80 is no spelling of zero.
  // Surrogates are refused as well.
  static const uint32_t least[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  if (c < least[n - 1] || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

namespace {

}  // namespace

// c must be below 0x80000000, the most that six bytes hold; surrogates are not checked for here.
void wulm_append_utf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += char(c);
    return;
  }
  static const unsigned char limits[] = {0x80, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  unsigned char buf[6];
  int n = 0;
  // Bytes are filled in from the end of buf until the rest fits beside the lead byte's length
  // bits. 0x20AC stores AC, then 82, and the remaining 2 joins 0xE0 as E2. The comparison with
  // 0x3F is needed because the limits only test the low eight bits.
  do {
    buf[5 - n++] = uint8_t(0x80 | (c & 0x3F));
    c >>= 6;
  } while (c >= 0x3F || (c & limits[n]));
  buf[5 - n] = uint8_t(limits[n] << 1 | c);
  out.append(reinterpret_cast<char*>(buf + 5 - n), size_t(n) + 1);
}

namespace {

// 0x20AC in two bytes is 20 AC in big-endian order and AC 20 in little-endian; bits above the unit
// are dropped.
void put_unit(uint32_t v, int bytes, bool big, std::string& out) {
  for (int i = 0; i < bytes; ++i) out += char(v >> (8 * (big ? bytes - 1 - i : i)));
}

uint32_t get_unit(const unsigned char* p, int bytes, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

// Decodes UTF-8 character by character into put; false with errno set.
template <typename Put>
bool decode_utf8(const unsigned char* in, size_t len, Put put) {
  for (size_t i = 0; i < len;) {
    uint32_t c;
    int n = wulm_read_utf8(in + i, len - i, c);
    // The errno values are those iconv uses for the same cases, EINVAL for a truncated character
    // and EILSEQ for a bad one. What was converted before the error stays in the output.
    if (n <= 0) return errno = n ? EINVAL : EILSEQ, false;
    if (!put(c)) return errno = EILSEQ, false;
    i += size_t(n);
  }
  return true;
}

bool utf8_to_utf32(bool big, const unsigned char* in, size_t len, std::string& out) {
  return decode_utf8(in, len, [&](uint32_t c) { return put_unit(c, 4, big, out), true; });
}

bool utf8_to_utf16(bool big, const unsigned char* in, size_t len, std::string& out) {
  return decode_utf8(in, len, [&](uint32_t c) {
    // Surrogate pairs reach no further than 0x10FFFF, though the UTF-8 reader accepts larger
    // values.
    if (c > 0x10FFFF) return false;
    if (c > 0xFFFF) {
      // 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D. The low ten bits, 0x200,
      // give DE00; subtracting 0x10000 would not change them.
      put_unit(((c - 0x10000) >> 10) + 0xD800, 2, big, out);
      put_unit((c & 0x3FF) | 0xDC00, 2, big, out);
    } else {
      put_unit(c, 2, big, out);
    }
    return true;
  });
}

bool utf32_to_utf8(bool big, const unsigned char* in, size_t len, std::string& out) {
  for (size_t i = 0; i < len; i += 4) {
    if (len - i < 4) return errno = EINVAL, false;
    uint32_t c = get_unit(in + i, 4, big);
    // The upper bound also keeps the value within what wulm_append_utf8 can write.
    if (c >= 0x7FFFFFFF || (c >= 0xD800 && c <= 0xDFFF)) return errno = EILSEQ, false;
    wulm_append_utf8(c, out);
  }
  return true;
}

bool utf16_to_utf8(bool big, const unsigned char* in, size_t len, std::string& out) {
  for (size_t i = 0; i < len; i += 2) {
    if (len - i < 2) return errno = EINVAL, false;
    uint32_t c = get_unit(in + i, 2, big);
    // A low surrogate is valid only as the second half of a pair, which the branch below consumes
    // together with its first half.
    if (c >= 0xDC00 && c <= 0xDFFF) return errno = EILSEQ, false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (len - i < 4) return errno = EINVAL, false;
      uint32_t low = get_unit(in + i + 2, 2, big);
      if (low < 0xDC00 || low > 0xDFFF) return errno = EILSEQ, false;
      // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000, which is 0x1F600.
      c = (c - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
      i += 2;
    }
    wulm_append_utf8(c, out);
  }
  return true;
}

struct builtin_row {
  const char* name;  // from-name/to-name
  convert_fn fn;
  bool big;
};

// Only names that state the byte order are listed; plain "UTF-16" or "UTF-32" goes to iconv.
const builtin_row builtin_converters[] = {
    {"UTF-8/UTF-32LE", utf8_to_utf32, false}, {"UTF-8/UTF-32BE", utf8_to_utf32, true},
    {"UTF-8/UTF-16LE", utf8_to_utf16, false}, {"UTF-8/UTF-16BE", utf8_to_utf16, true},
    {"UTF-32LE/UTF-8", utf32_to_utf8, false}, {"UTF-32BE/UTF-8", utf32_to_utf8, true},
    {"UTF-16LE/UTF-8", utf16_to_utf8, false}, {"UTF-16BE/UTF-8", utf16_to_utf8, true},
};

bool iconv_convert(iconv_t cd, const char* in, size_t len, std::string& out) {
  // Puts the descriptor back into its initial shift state, so that an earlier conversion, even a
  // failed one, does not affect this one.
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) == size_t(-1)) return false;
  char* src = const_cast<char*>(in);
  size_t left = len;
  char buf[4096];
  bool flushing = false;
  for (;;) {
    char* dst = buf;
    size_t room = sizeof buf;
    // After the input, one more call closes any shift state.
    size_t rc = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
    // errno is saved at once because the append below may change it.
    int err = errno;
    out.append(buf, size_t(dst - buf));
    if (rc == size_t(-1) && err != E2BIG) return errno = err, false;
    // E2BIG only means that buf was full. It has been emptied into out, so the same step,
    // converting or flushing, goes on with fresh room.
    if (rc == size_t(-1)) continue;
    if (flushing) return true;
    if (!left) flushing = true;
  }
}

}  // namespace

// A converter with neither function nor descriptor copies the text unchanged. That is the result
// for equal names, compared without regard to case, and also after a reported failure to open.
wulm_converter wulm_open_converter(wulm_reader* r, uint32_t file, const char* to, const char* from) {
  wulm_converter c;
  if (strcasecmp(to, from) == 0) return c;
  std::string name = std::string(from) + "/" + to;
  for (const builtin_row& b : builtin_converters)
    if (strcasecmp(b.name, name.c_str()) == 0) {
      c.fn = b.fn;
      c.big = b.big;
      return c;
    }
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) {
    if (errno == EINVAL)
      wulm_report_line(r, WULM_LEVEL_ERROR, file, 0, 0, "conversion from %s to %s not supported by iconv", from,
                       to);
    else
      wulm_report_line(r, WULM_LEVEL_ERROR, file, 0, 0, "iconv_open: %s", strerror(errno));
    // Processing goes on without translation.
    return c;
  }
  c.cd = cd;
  return c;
}

// Output is appended to out, which is not cleared first.
bool wulm_convert(const wulm_converter& c, const char* in, size_t len, std::string& out) {
  if (c.fn) return c.fn(c.big, reinterpret_cast<const unsigned char*>(in), len, out);
  if (c.cd) return iconv_convert(static_cast<iconv_t>(c.cd), in, len, out);
  out.append(in, len);
  return true;
}

void wulm_close_converter(wulm_converter& c) {
  if (c.cd) iconv_close(static_cast<iconv_t>(c.cd));
  // Resetting drops the closed descriptor, so closing twice does no harm; it resets the width too.
  c = wulm_converter();
}

bool wulm_convert_text(wulm_reader* r, uint32_t file, const char* to, const char* from, const char* in,
                       size_t len, std::string& out) {
  wulm_converter c = wulm_open_converter(r, file, to, from);
  // Only a failed conversion gives false. When the converter cannot be opened the text is copied
  // and the result is true, so wulm_convert_input adds no second error.
  bool ok = wulm_convert(c, in, len, out);
  wulm_close_converter(c);
  return ok;
}

// UTF-8 input is copied byte for byte without being decoded. After a failure, out keeps the part
// converted so far.
void wulm_convert_input(wulm_reader* r, uint32_t file, const char* in, size_t len, std::string& out) {
  const char* from = r->settings.input_charset_name ? r->settings.input_charset_name : "UTF-8";
  if (!wulm_convert_text(r, file, "UTF-8", from, in, len, out)) {
    wulm_report_line(r, WULM_LEVEL_ERROR, file, 0, 0, "failure to convert %s to %s", from, "UTF-8");
  }
}

void wulm_setup_converters(wulm_reader* r) {
  // The options are read only on the first call, so later changes to them have no effect until
  // wulm_close_converters clears the flag.
  if (r->converters_ready) return;
  r->converters_ready = true;
  const wulm_reader_options& o = r->settings;
  const char* end = o.target_big_endian ? "BE" : "LE";
  // A 32-bit wchar_t on a little-endian target gives UTF-32LE, a 16-bit one UTF-16LE, and anything
  // narrower UTF-8.
  std::string wide_default = o.target_wchar_bits >= 32   ? std::string("UTF-32") + end
                             : o.target_wchar_bits >= 16 ? std::string("UTF-16") + end
                                                         : std::string("UTF-8");
  r->narrow_conv = wulm_open_converter(r, 0, o.narrow_charset_name ? o.narrow_charset_name : "UTF-8", "UTF-8");
  // The width is set after opening because the assignment replaces the whole converter.
  r->narrow_conv.width = o.target_char_bits;
  r->utf8_conv.width = o.target_char_bits;
  r->char16_conv = wulm_open_converter(r, 0, (std::string("UTF-16") + end).c_str(), "UTF-8");
  r->char16_conv.width = 16;
  r->char32_conv = wulm_open_converter(r, 0, (std::string("UTF-32") + end).c_str(), "UTF-8");
  r->char32_conv.width = 32;
  r->wide_conv = wulm_open_converter(r, 0, o.wide_charset_name ? o.wide_charset_name : wide_default.c_str(), "UTF-8");
  r->wide_conv.width = o.target_wchar_bits;
}

void wulm_close_converters(wulm_reader* r) {
  for (wulm_converter* c : {&r->narrow_conv, &r->utf8_conv, &r->char16_conv, &r->char32_conv, &r->wide_conv})
    wulm_close_converter(*c);
  r->converters_ready = false;
}

bool wulm_input_needs_conversion(wulm_reader* r) {
  const char* from = r->settings.input_charset_name;
  // The comparison is by name alone, so another spelling such as "UTF8" counts as needing
  // conversion.
  return from && strcasecmp(from, "UTF-8") != 0;
}
