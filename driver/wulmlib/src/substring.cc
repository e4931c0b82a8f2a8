// Locations of substrings of string literals, for diagnostics that point
// into a string (a format directive, say): the literal's tokens are read
// again from the source line, their escapes interpreted, and each byte of
// the interpreted string given the columns of the source characters that
// made it.
#include <cstring>

#include "wulmlib/substring.h"

#include "diagnostics/diagnostic.h"
#include "internal.h"

namespace {

// The source columns, both ends inclusive, of one byte of the interpreted string. The map is kept
// per byte because the tokens of a concatenation may stand on different lines.
struct char_range {
  int line;
  int start, finish;  // columns
  const ordinary_map* map;
};

// The ranges of the bytes of one literal spelled in text, which starts at
// column `col`; a null result on success, else the interpretation's error.
const char* literal_ranges(wulm_reader* r, const char* text, size_t len, int line, int col,
                           const ordinary_map* map, bool last, std::vector<char_range>& out) {
  size_t i = 0;
  while (i < len && text[i] != '"' && text[i] != 'R') ++i;  // the prefix
  // Checked before escapes are looked at, since a backslash in a raw body is an ordinary byte.
  if (i < len && text[i] == 'R') {
    // A raw string: every byte of the body is itself.
    size_t open = std::string_view(text, len).find('(', i);
    // Searched from the end, so a ')' inside the body does not cut it short.
    size_t close = std::string_view(text, len).rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
      return "missing open quote";
    for (size_t k = open + 1; k < close; ++k) out.push_back({line, col + int(k), col + int(k), map});
    if (last) out.push_back({line, col + int(len) - 1, col + int(len) - 1, map});
    return nullptr;
  }
  if (i >= len) return "missing open quote";
  size_t end = len;
  while (end > i + 1 && text[end - 1] != '"') --end;  // a user-defined suffix goes
  // Now end is the index of the closing quote, so the loop below stops before it and col + end is
  // the quote's column.
  --end;
  // One pass per source character or escape. For "a\tb" starting at column 10, a gets column 11,
  // the escape 12 to 13 and b 14.
  for (size_t k = i + 1; k < end;) {
    int first = col + int(k);
    if (text[k] != '\\') {
      out.push_back({line, first, first, map});
      ++k;
      continue;
    }
    size_t e = k + 1;
    if (e >= end) return "invalid escape";
    char c = text[e];
    int bytes = 1;
    if (c == 'x') {
      ++e;
      size_t d = e;
      while (e < end && isxdigit((unsigned char)text[e])) ++e;
      if (e == d) return "\\x used with no following hex digits";
    } else if (c >= '0' && c <= '7') {
      // At most three octal digits belong to the escape: in \1234 the 4 is a byte of its own.
      for (int n = 0; n < 3 && e < end && text[e] >= '0' && text[e] <= '7'; ++n) ++e;
    } else if (c == 'u' || c == 'U') {
      size_t want = c == 'u' ? 4 : 8;
      ++e;
      unsigned long v = 0;
      size_t d = 0;
      for (; d < want && e < end && isxdigit((unsigned char)text[e]); ++d, ++e)
        v = v * 16 + unsigned(isdigit((unsigned char)text[e]) ? text[e] - '0' : (text[e] | 0x20) - 'a' + 10);
      if (d < want) return "incomplete universal character name";
      bytes = v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
    } else {
      ++e;
    }
    // Each byte of a multibyte character gets the range of the whole escape, so an index to any of
    // them points at all of it.
    for (int b = 0; b < bytes; ++b) out.push_back({line, first, col + int(e) - 1, map});
    k = e;
  }
  (void)r;
  // The closing quote stands for the terminating null, and only after the last token, because
  // joined literals have a single terminator.
  if (last) out.push_back({line, col + int(end), col + int(end), map});
  return nullptr;
}

}  // namespace

// Returns null and sets *out on success; otherwise returns the reason and leaves *out untouched.
// The indices count bytes of the whole concatenated string, from 0, and end_idx is inclusive.
const char* get_source_location_for_substring(wulm_reader* r, string_concat_table* table,
                                              source_location strloc, int token_kind, int caret_idx,
                                              int start_idx, int end_idx, source_location* out) {
  DIAG_ASSERT(r != nullptr && out != nullptr);
  (void)token_kind;
  if (strloc == UNKNOWN_LOCATION) return "unknown location";
  if (r->settings.loc_tracking != 2) return "track_macro_expansion != 2";
  if (r->settings.narrow_charset_name) {
    // Bytes of another set are not the source's characters.
    wulm_setup_converters(r);
    if (!r->narrow_conv.identity()) return "execution character set != source character set";
  }
  linemap_set* set = the_line_table;
  if (set->seen_line_directive) return "seen line directive";
  int count = 1;
  // Without a concatenation table the string is taken as the one token at strloc.
  const source_location* locs = &strloc;
  if (table) get_string_concatenation(table, strloc, &count, &locs);
  std::vector<char_range> ranges;
  for (int t = 0; t < count; ++t) {
    source_range sr = location_source_range(set, locs[t]);
    if (sr.start >= linemap_lowest_macro_location(set)) return "macro expansion";
    if (sr.start > LINE_MAP_MAX_LOCATION_WITH_COLS) return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
    if (sr.finish > LINE_MAP_MAX_LOCATION_WITH_COLS) return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
    source_position a = linemap_expand(set, sr.start), b = linemap_expand(set, sr.finish);
    if (a.file != b.file) return "range endpoints are in different files";
    if (a.line != b.line) return "range endpoints are on different lines";
    if (a.column > b.column) return "range endpoints are reversed";
    int length;
    const char* line = source_line_fetch(a.file, a.line, &length);
    if (!line) return "unable to read source line";
    // Both ends count: columns 5 to 9 give a width of 5, and the line must then hold at least 9
    // bytes.
    int width = b.column - a.column + 1;
    if (length < a.column - 1 + width) return "line is not wide enough";
    std::string text(line + a.column - 1, size_t(width));
    const ordinary_map* map = linemap_lookup(set, sr.finish);
    if (const char* err = literal_ranges(r, text.data(), text.size(), a.line, a.column, map, t == count - 1, ranges))
      return err;
  }
  int n = int(ranges.size());
  // The closing quote's entry is counted in n, so an index equal to the string's length is
  // accepted; for "" only 0 is.
  if (caret_idx < 0 || caret_idx >= n) return "caret_idx out of range";
  if (start_idx < 0 || start_idx >= n) return "start_idx out of range";
  if (end_idx < 0 || end_idx >= n) return "end_idx out of range";
  // Caret and start take a byte's first column and end its last, so an escape is underlined whole.
  auto at = [&](const char_range& c, int column) {
    return linemap_location_at_line_column(set, c.map, c.line, column);
  };
  *out = location_make(at(ranges[size_t(caret_idx)], ranges[size_t(caret_idx)].start),
                       at(ranges[size_t(start_idx)], ranges[size_t(start_idx)].start),
                       at(ranges[size_t(end_idx)], ranges[size_t(end_idx)].finish));
  return nullptr;
}
