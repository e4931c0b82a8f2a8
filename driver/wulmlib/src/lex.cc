// The lexer: cleaning a file's text (trigraphs, escaped newlines), turning
// it into preprocessing tokens, and the line handling around directives,
// skipped groups and the ends of buffers.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "internal.h"

namespace {

unsigned char char_class[256];
enum : unsigned char { C_IDSTART = 1, C_DIGIT = 2, C_SPACE = 4, C_IDCHAR = 8, C_ASCII_ID = 16 };
bool tables_ready = false;

inline bool is_idstart(unsigned char c) { return char_class[c] & C_IDSTART; }
inline bool is_idchar(unsigned char c) { return char_class[c] & C_IDCHAR; }
inline bool is_ascii_idchar(unsigned char c) { return char_class[c] & C_ASCII_ID; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hspace(unsigned char c) { return char_class[c] & C_SPACE; }
inline bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

const char trigraph_from[] = "=()/'<!>-";
const char trigraph_to[] = "#[]\\^{|}~";

char trigraph_char(char c) {
  const char* p = strchr(trigraph_from, c);
  return p && c ? trigraph_to[p - trigraph_from] : 0;
}

// Punctuators, longest first within each leading character.
struct punct_row {
  const char* text;
  const char* canonical;
  uint8_t cxx_only;
  uint8_t digraph;
};
const punct_row punctuators[] = {
    {"%:%:", "##", 0, 1}, {"...", "...", 0, 0}, {"<<=", "<<=", 0, 0}, {">>=", ">>=", 0, 0},
    {"->*", "->*", 1, 0}, {"##", "##", 0, 0},   {"->", "->", 0, 0},   {"++", "++", 0, 0},
    {"--", "--", 0, 0},   {"<<", "<<", 0, 0},   {">>", ">>", 0, 0},   {"<=", "<=", 0, 0},
    {">=", ">=", 0, 0},   {"==", "==", 0, 0},   {"!=", "!=", 0, 0},   {"&&", "&&", 0, 0},
    {"||", "||", 0, 0},   {"*=", "*=", 0, 0},   {"/=", "/=", 0, 0},   {"%=", "%=", 0, 0},
    {"+=", "+=", 0, 0},   {"-=", "-=", 0, 0},   {"&=", "&=", 0, 0},   {"^=", "^=", 0, 0},
    {"|=", "|=", 0, 0},   {"::", "::", 1, 0},   {".*", ".*", 1, 0},   {"<:", "[", 0, 1},
    {":>", "]", 0, 1},    {"<%", "{", 0, 1},    {"%>", "}", 0, 1},    {"%:", "#", 0, 1},
    {"[", "[", 0, 0},     {"]", "]", 0, 0},     {"{", "{", 0, 0},     {"}", "}", 0, 0},
    {"(", "(", 0, 0},     {")", ")", 0, 0},     {"<", "<", 0, 0},     {">", ">", 0, 0},
    {".", ".", 0, 0},     {"+", "+", 0, 0},     {"-", "-", 0, 0},     {"*", "*", 0, 0},
    {"/", "/", 0, 0},     {"%", "%", 0, 0},     {"&", "&", 0, 0},     {"|", "|", 0, 0},
    {"^", "^", 0, 0},     {"!", "!", 0, 0},     {"~", "~", 0, 0},     {"?", "?", 0, 0},
    {":", ":", 0, 0},     {";", ";", 0, 0},     {"=", "=", 0, 0},     {",", ",", 0, 0},
    {"#", "#", 0, 0},
};

constexpr size_t punct_count = sizeof punctuators / sizeof punctuators[0];
// For each leading byte, the 1-based rows starting with it, longest first,
// ending in 0.
uint8_t punct_by_first[256][8];
uint8_t punct_len[punct_count];
uint32_t punct_canonical_len[punct_count];

// Reads a universal character name at p (the backslash); the code point,
// or -1 with *bad set when the digits are short.
long read_ucn(const char* p, const char* limit, size_t* used) {
  size_t n = p[1] == 'u' ? 4 : 8;
  long v = 0;
  size_t i = 0;
  for (; i < n && p + 2 + i < limit && is_hex(p[2 + i]); ++i) {
    char c = p[2 + i];
    v = v * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  *used = 2 + i;
  return i == n ? v : -1;
}

// Reads a universal character name in an identifier (position 1 at its
// start, 2 later) and gives the messages of an unusable one; false, with
// nothing consumed, when its digits are short.
bool valid_ucn(wulm_reader* r, const char* p, const char* limit, int position, wulm_nfc_state* nfc,
               size_t* used) {
  const wulm_reader_options& o = r->settings;
  if (!o.cxx_mode && !o.c99_mode)
    wulm_report(r, WULM_LEVEL_WARNING, "universal character names are only valid in C++ and C99");
  long v = read_ucn(p, limit, used);
  if (v < 0) return false;
  int n = int(*used);
  uint32_t c = uint32_t(v);
  if ((c < 0xA0 && !o.cxx_mode && c != 0x24 && c != 0x40 && c != 0x60) || (c & 0x80000000u) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    wulm_report(r, WULM_LEVEL_ERROR, "%.*s is not a valid universal character", n, p);
    c = 1;
  }
  if (c == 0x24 && o.dollar_in_idents) {
    if (o.pedantic_mode && !r->pedantic_dollar_warned && !r->skipping) {
      r->pedantic_dollar_warned = true;
      wulm_report_pedantic(r, WULM_REASON_PEDANTIC, "'$' in identifier or number");
    }
    nfc->prev_starter = 0x24;
    nfc->prev_class = 0;
    return true;
  }
  int validity = wulm_ucn_validity(r, c, nfc);
  if (!validity)
    wulm_report(r, WULM_LEVEL_ERROR, "universal character %.*s is not valid in an identifier", n, p);
  else if (validity == 2 && position == 1)
    wulm_report(r, WULM_LEVEL_ERROR, "universal character %.*s is not valid at the start of an identifier", n, p);
  return true;
}

}  // namespace

namespace {

// Characters of plain lines: 0 none (the line goes through the lexer), 1
// copied, 2 an identifier's start, 3 a digit, 4 a blank, 5 a dot, 6 the
// newline that ends the line.
unsigned char plain_class[256];

void init_plain_classes() {
  for (int c = 'a'; c <= 'z'; ++c) plain_class[c] = plain_class[c - 'a' + 'A'] = 2;
  plain_class[(unsigned char)'_'] = 2;
  for (int c = '0'; c <= '9'; ++c) plain_class[c] = 3;
  plain_class[(unsigned char)' '] = plain_class[(unsigned char)'\t'] = 4;
  plain_class[(unsigned char)'.'] = 5;
  plain_class[(unsigned char)'\n'] = 6;
  for (const char* q = "(){}[];,*&=+-<>!~%^|:"; *q; ++q) plain_class[(unsigned char)*q] = 1;
}

}  // namespace

void wulm_init_lexer_tables() {
  if (tables_ready) return;
  tables_ready = true;
  init_plain_classes();
  for (int c = 0; c < 256; ++c) {
    unsigned char k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
      k |= C_IDSTART | C_IDCHAR;
    if (c >= '0' && c <= '9') k |= C_DIGIT | C_IDCHAR;
    if ((k & C_IDCHAR) && c < 0x80) k |= C_ASCII_ID;
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == 0) k |= C_SPACE;
    char_class[c] = k;
  }
  for (size_t i = 0; i < punct_count; ++i) {
    punct_len[i] = uint8_t(strlen(punctuators[i].text));
    punct_canonical_len[i] = uint32_t(strlen(punctuators[i].canonical));
    uint8_t* row = punct_by_first[(unsigned char)punctuators[i].text[0]];
    while (*row) ++row;
    *row = uint8_t(i + 1);
  }
}

int wulm_take_plain_line(wulm_reader* r, const char** start, const char** end, uint32_t* file, uint32_t* line) {
  wulm_buffer* b = r->top_buffer;
  if (!b || !b->file || b->macros_only || b->fallthrough_pending || r->context_depth || r->directive_mode ||
      r->skipping || r->collecting_args || !r->pending.empty())
    return 0;
  // At the start of a line, or the rest of the current line is blank;
  // the next line is whole.
  const char* p = b->cur;
  const char* limit = b->limit;
  bool fresh = b->at_bol && p == b->line_start;
  if (!fresh) {
    while (p < limit && (*p == ' ' || *p == '\t')) ++p;
    if (p >= limit || *p != '\n') return 0;
  }
  const char* from = fresh ? p : p + 1;
  // A file's text ends in a newline, which ends the scan of its last line.
  if (from >= limit || limit[-1] != '\n') return 0;
  const char* last = from;  // after the last character that is not blank
  const char* nl = nullptr;
  for (const char* q = from; !nl;) {
    unsigned char c = *q;
    switch (plain_class[c]) {
      case 0:
        return 0;
      case 6:
        nl = q;
        break;
      case 1:
        // "%:" is a directive's "#".
        if (c == '%' && q[1] == ':') return 0;
        last = ++q;
        break;
      case 2: {
        // The name's hash as the table computes it, taken on the way, two
        // characters a step (the same sum, in half the chain of products).
        auto in_name = [](char x) {
          unsigned char k = plain_class[(unsigned char)x];
          return k == 2 || k == 3;
        };
        uint32_t hash = uint32_t(c) - 113;
        const char* e = q + 1;
        for (; in_name(e[0]); e += 2) {
          if (!in_name(e[1])) {
            hash = hash * 67 + uint32_t((unsigned char)*e++) - 113;
            break;
          }
          hash = hash * (67 * 67) + (uint32_t((unsigned char)e[0]) - 113) * 67 + uint32_t((unsigned char)e[1]) - 113;
        }
        // A name the table holds may be a macro or need a word said.
        wulm_hashnode* n =
            wulm_table_lookup_hashed(&r->identifiers, q, size_t(e - q), hash + uint32_t(e - q), false);
        if (n && (n->node_kind != NK_PLAIN || (n->node_flags & (HN_POISONED | HN_NAMED_OP | HN_DIAGNOSE))))
          return 0;
        last = q = e;
        break;
      }
      case 5:
        if (plain_class[(unsigned char)q[1]] != 3) {
          last = ++q;
          break;
        }
        [[fallthrough]];
      case 3: {
        // A number: digits, letters, dots and signed exponents.
        const char* e = q + 1;
        for (;;) {
          unsigned char k = *e;
          if ((k == '+' || k == '-') && ((e[-1] | 0x20) == 'e' || (e[-1] | 0x20) == 'p')) ++e;
          else if (plain_class[k] == 2 || plain_class[k] == 3 || k == '.') ++e;
          else break;
        }
        last = q = e;
        break;
      }
      default:
        ++q;
    }
  }
  // Escaped newlines and trigraphs are the lexer's.
  uint32_t past = uint32_t(nl - b->start) + 1;
  if ((b->next_splice < b->splices.size() && b->splices[b->next_splice] <= past) ||
      (b->next_trigraph < b->trigraphs.size() && b->trigraphs[b->next_trigraph].offset <= past))
    return 0;
  if (!fresh) ++b->line;
  if (last == from) {
    // A blank line: passed over, newline and all.
    ++b->line;
    b->cur = b->line_start = nl + 1;
    b->at_bol = true;
    return 1;
  }
  b->line_start = from;
  b->cur = nl;
  b->at_bol = false;
  if (b->guard_state != 1 && b->guard_state != 3 && b->ifs.empty()) b->guard_state = 3;
  *start = from;
  *end = last;
  *file = b->name_index;
  *line = b->line;
  return 2;
}

namespace {

// A word at p spelled all lower case (0), all upper case (1) or, where
// allowed, capitalised (2); -1 when it is not there.
int word_case(const char* p, const char* e, const char* word, bool capital_ok) {
  size_t n = strlen(word);
  if (size_t(e - p) < n || strncasecmp(p, word, n) != 0) return -1;
  bool lower = true, upper = true;
  for (size_t i = 0; i < n; ++i) {
    lower &= islower((unsigned char)p[i]) != 0;
    upper &= isupper((unsigned char)p[i]) != 0;
  }
  if (lower) return 0;
  if (upper) return 1;
  bool capital = capital_ok && isupper((unsigned char)p[0]);
  for (size_t i = 1; capital && i < n; ++i) capital = islower((unsigned char)p[i]);
  return capital ? 2 : -1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The usual phrasings: "falls through.", "else fall through - ok",
// "FALLTHRU", "Intentionally fall-through!" and the like, the whole text.
bool usual_fallthrough(const char* p, const char* e) {
  auto skip_marks = [&] {
    while (p < e && (blank(*p) || *p == '.' || *p == '!')) ++p;
  };
  skip_marks();
  int prefix = -1;  // the case of "else" or "intentional", when there
  if ((prefix = word_case(p, e, "else", true)) >= 0 && e - p >= 13) {
    p += 4;
    if (p < e && *p == ',') ++p;
    if (p < e && *p == ' ') ++p;
    else return false;
  } else if ((prefix = word_case(p, e, "intentional", true)) >= 0 && e - p >= 20) {
    p += 11;
    if (p < e && *p == ' ') {
      ++p;
    } else if (word_case(p, e, "ly", false) == (prefix == 1 ? 1 : 0) && p + 2 < e && p[2] == ' ') {
      p += 3;
    } else {
      return false;
    }
  } else {
    prefix = -1;
  }
  int fall = e - p >= 8 ? word_case(p, e, "fall", true) : -1;
  if (fall < 0 || (prefix == 1 && fall != 1) || (prefix == 0 && fall != 0)) return false;
  p += 4;
  if (e - p >= 2 && (p[0] == 's' || p[0] == 'S') && p[1] == ' ') p += 2;
  else if (p < e && (*p == ' ' || *p == '-')) ++p;
  int thru = word_case(p, e, "through", false) >= 0 && e - p >= 7 ? 7 : word_case(p, e, "thru", false) >= 0 && e - p >= 4 ? 4 : 0;
  if (!thru) return false;
  int through_case = word_case(p, e, thru == 7 ? "through" : "thru", false);
  // Upper case stays upper; after "fall" the rest is lower, after "Fall"
  // either.
  if ((fall == 1 && through_case != 1) || (fall == 0 && through_case != 0)) return false;
  p += thru;
  skip_marks();
  return p == e || *p == '-';
}

// Whether a comment's text (between its opening and its end) says that
// the case falls through, at the given level.
bool fallthrough_comment(int level, const char* s, const char* e) {
  if (level < 1 || level > 4) return false;
  if (level == 1) return true;
  if (level == 2) {
    for (const char* p = s; e - p >= 8; ++p) {
      if (strncasecmp(p, "fall", 4) != 0) continue;
      const char* q = p + 4;
      if (q < e && (*q | 0x20) == 's') ++q;
      while (q < e && (blank(*q) || *q == '-')) ++q;
      if (e - q >= 4 && strncasecmp(q, "thr", 3) == 0 &&
          ((q[3] | 0x20) == 'u' || (e - q >= 7 && strncasecmp(q + 3, "ough", 4) == 0)))
        return true;
    }
    return false;
  }
  std::string_view text(s, size_t(e - s));
  if (text == "-fallthrough" || text == "@fallthrough@") return true;
  if (text.substr(0, 17) == "lint -fallthrough" &&
      text.find_first_not_of(" \t", 17) == std::string_view::npos)
    return true;
  if (level == 4) {
    const char* p = s;
    while (p < e && blank(*p)) ++p;
    for (const char* w : {"FALLTHROUGH", "FALLTHRU"}) {
      size_t n = strlen(w);
      if (size_t(e - p) >= n && memcmp(p, w, n) == 0) {
        const char* q = p + n;
        while (q < e && blank(*q)) ++q;
        if (q == e) return true;
      }
    }
    return false;
  }
  return usual_fallthrough(s, e);
}

}  // namespace

std::string_view wulm_kind_text(const wulm_token& t) {
  if (t.flags & TF_DIGRAPH && t.type == WT_PUNCT) {
    // The token holds its canonical text; its source spelling is the
    // digraph row of that text.
    for (const punct_row& row : punctuators)
      if (row.digraph && t.len == strlen(row.canonical) && memcmp(t.text, row.canonical, t.len) == 0)
        return row.text;
  }
  return std::string_view(t.text, t.len);
}

// Whether the text escapes a newline anywhere: a backslash, blanks, then a
// newline or carriage return.  Other backslashes (in strings and character
// constants) leave nothing to clean.
static bool has_escaped_newline(const char* s, size_t n) {
  const char* e = s + n;
  for (const char* p = s; p < e;) {
    p = static_cast<const char*>(memchr(p, '\\', size_t(e - p)));
    if (!p) return false;
    ++p;
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    if (p < e && (*p == '\n' || *p == '\r')) return true;
  }
  return false;
}

// Cleans a file's text into the buffer: escaped newlines are removed (their
// places remembered for line numbers), trigraphs replaced when enabled, and
// a final newline added.  With own, the text is that string's (from s on),
// and it is cleaned there: cleaning only ever shortens it, save for the
// final newline, for which the string has room.
void wulm_prepare_buffer(wulm_reader* r, wulm_buffer* b, const char* s, size_t n, std::string* own) {
  bool trigraphs = r->settings.trigraph_mode;
  bool warn_tri = r->settings.warn_trigraph_use;
  bool simple = !has_escaped_newline(s, n) &&
                (!(trigraphs || warn_tri) || std::string_view(s, n).find("??") == std::string_view::npos);
  if (!simple) {
    // The last line ends in an escaped newline: the file ends there.
    size_t e = n;
    if (e && s[e - 1] == '\n') --e;
    if (e && s[e - 1] == '\r') --e;
    size_t k = e;
    while (k && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    if (e < n && k && s[k - 1] == '\\') {
      uint32_t line = uint32_t(std::count(s, s + n, '\n'));
      const char* line_start = static_cast<const char*>(memrchr(s, '\n', k - 1));
      uint32_t column = uint32_t(s + k - (line_start ? line_start + 1 : s));
      wulm_report_line(r, WULM_LEVEL_PEDWARN, b->name_index, line, column, "backslash-newline at end of file");
    }
  }
  if (own && own->capacity() <= own->size()) own = nullptr;
  if (simple && (n == 0 || s[n - 1] == '\n')) {
    b->start = s;
    b->limit = s + n;
  } else {
    // The cleaned text goes to a copy, or forward over the text itself.
    std::string copy;
    char* out = const_cast<char*>(s);
    size_t used = 0;
    auto put = [&](const char* from, size_t k) {
      if (!own) copy.append(from, k);
      else if (out + used != from) memmove(out + used, from, k);
      used += k;
    };
    auto put_char = [&](char c) {
      if (!own) copy.push_back(c);
      else out[used] = c;
      ++used;
    };
    if (!own) copy.reserve(n + 1);
    // Only backslashes and question marks start anything to clean: the
    // text between them is moved as a whole.
    const char* next_backslash = s;
    const char* next_question = s;
    for (size_t i = 0; i < n;) {
      if (next_backslash < s + i) next_backslash = static_cast<const char*>(memchr(s + i, '\\', n - i));
      if (next_question && next_question < s + i) next_question = static_cast<const char*>(memchr(s + i, '?', n - i));
      if (!next_backslash) next_backslash = s + n;
      if (!next_question) next_question = s + n;
      size_t stop = size_t(std::min(next_backslash, next_question) - s);
      if (stop > i) {
        put(s + i, stop - i);
        i = stop;
        if (i == n) break;
      }
      char c = s[i];
      if (c == '?' && i + 2 < n && s[i + 1] == '?' && trigraph_char(s[i + 2])) {
        char t = trigraph_char(s[i + 2]);
        b->trigraphs.push_back({uint32_t(used), s[i + 2], bool(trigraphs)});
        if (trigraphs) {
          // A trigraph backslash may escape a newline like a real one.
          i += 3;
          if (t == '\\') {
            size_t j = i;
            while (j < n && (s[j] == ' ' || s[j] == '\t')) ++j;
            if (j < n && (s[j] == '\n' || s[j] == '\r')) {
              if (s[j] == '\r' && j + 1 < n && s[j + 1] == '\n') ++j;
              i = j + 1;
              b->splices.push_back(uint32_t(used));
              continue;
            }
          }
          put_char(t);
          continue;
        }
        put_char(c);
        ++i;
        continue;
      }
      if (c == '\\') {
        size_t j = i + 1;
        while (j < n && (s[j] == ' ' || s[j] == '\t')) ++j;
        if (j < n && (s[j] == '\n' || s[j] == '\r')) {
          if (s[j] == '\r' && j + 1 < n && s[j + 1] == '\n') ++j;
          if (j > i + 1) {
            // Reported when the lexer reaches the place.
            b->trigraphs.push_back({uint32_t(used), ' ', false});
          }
          i = j + 1;
          b->splices.push_back(uint32_t(used));
          continue;
        }
      }
      put_char(c);
      ++i;
    }
    if (own) {
      // Shorter, or one longer (the final newline) within the room the
      // string has.
      size_t at = size_t(out - own->data());
      bool newline = used == 0 || out[used - 1] != '\n';
      own->resize(at + used);
      if (newline) own->push_back('\n');
      b->start = own->data() + at;
      b->limit = b->start + used + newline;
    } else {
      if (copy.empty() || copy.back() != '\n') copy += '\n';
      b->start = wulm_save_text(r, std::move(copy));
      b->limit = b->start + r->texts.back().size();
    }
  }
  b->cur = b->line_start = b->start;
}

namespace {

// Passes escaped-newline and trigraph marks up to the position, counting
// lines and giving the trigraph warnings of tokens.
void pass_marks_slow(wulm_reader* r, wulm_buffer* b, const char* pos, bool in_token);

__attribute__((always_inline)) inline void pass_marks(wulm_reader* r, wulm_buffer* b, const char* pos, bool in_token) {
  if (b->next_splice < b->splices.size() || b->next_trigraph < b->trigraphs.size())
    pass_marks_slow(r, b, pos, in_token);
}

void pass_marks_slow(wulm_reader* r, wulm_buffer* b, const char* pos, bool in_token) {
  uint32_t off = uint32_t(pos - b->start);
  while (b->next_splice < b->splices.size() && b->splices[b->next_splice] <= off) {
    ++b->line;
    b->line_start = b->start + b->splices[b->next_splice];
    ++b->next_splice;
  }
  while (b->next_trigraph < b->trigraphs.size() && b->trigraphs[b->next_trigraph].offset < off) {
    const wulm_buffer::mark& m = b->trigraphs[b->next_trigraph++];
    if (!in_token || r->skipping) continue;
    uint32_t col = uint32_t(b->start + m.offset - b->line_start) + 1;
    if (m.c == ' ')
      wulm_report_line_warning(r, WULM_REASON_NONE, b->name_index, b->line, col,
                               "backslash and newline separated by space");
    else if (!r->settings.warn_trigraph_use)
      continue;
    else if (m.converted)
      wulm_report_line_warning(r, WULM_REASON_TRIGRAPHS, b->name_index, b->line, col,
                               "trigraph ??%c converted to %c", m.c, trigraph_char(m.c));
    else
      wulm_report_line_warning(r, WULM_REASON_TRIGRAPHS, b->name_index, b->line, col,
                               "trigraph ??%c ignored, use -trigraphs to enable", m.c);
  }
}

// Skips a block comment starting after "/*"; false when unterminated.
bool skip_block_comment(wulm_reader* r, wulm_buffer* b) {
  const char* p = b->cur;
  const char* limit = b->limit;
  for (;;) {
    const char* star = static_cast<const char*>(memchr(p, '*', size_t(limit - p)));
    const char* stop = star ? star : limit;
    // Count the newlines passed: at once where no mark lies ahead.
    if (b->next_splice < b->splices.size() || b->next_trigraph < b->trigraphs.size()) {
      for (const char* q = p; (q = static_cast<const char*>(memchr(q, '\n', size_t(stop - q)))); ++q) {
        b->cur = q + 1;
        pass_marks(r, b, q, false);
        ++b->line;
        b->line_start = q + 1;
      }
    } else if (size_t lines = size_t(std::count(p, stop, '\n'))) {
      b->line += uint32_t(lines);
      b->cur = b->line_start = static_cast<const char*>(memrchr(p, '\n', size_t(stop - p))) + 1;
    }
    if (r->settings.warn_nested_comment && star) {
      // A "/" right before the star that stops the search starts another
      // comment, unless the star closes this one.
      const char* q = star - 1;
      if (q >= p && *q == '/' && !(star + 1 < limit && star[1] == '/'))
        wulm_report_line_warning(r, WULM_REASON_COMMENTS, b->name_index, b->line,
                                 uint32_t(q - b->line_start) + 1, "\"/*\" within comment");
    }
    if (!star) {
      b->cur = limit;
      return false;
    }
    if (star + 1 < limit && star[1] == '/') {
      b->cur = star + 2;
      pass_marks(r, b, b->cur, false);
      return true;
    }
    p = star + 1;
  }
}

// Lexes a quoted literal whose opening quote is at q; p is the token start
// (prefix included).  The end, or null when unterminated on this line.
const char* scan_quoted(const char* q, const char* limit, char term, bool header) {
  for (const char* p = q + 1; p < limit; ++p) {
    if (*p == '\n') return nullptr;
    if (*p == '\\' && !header && p + 1 < limit && p[1] != '\n') {
      ++p;
      continue;
    }
    if (*p == term) return p + 1;
  }
  return nullptr;
}

}  // namespace

// The lexer proper: one token starting at p (not white space).  `end`
// receives the position after it.  Names are interned.
static void lex_at(wulm_reader* r, const char* p, const char* limit, wulm_token* t,
                   const char** end, wulm_buffer* b) {
  const wulm_reader_options& o = r->settings;
  unsigned char c = *p;
  t->flags &= TF_PREV_WHITE | TF_BOL;
  t->node = nullptr;
  t->text = p;
  // Literal prefixes.
  const char* q = p;
  bool raw = false;
  if (c == 'L' || c == 'u' || c == 'U' || c == 'R') {
    const char* s = p;
    if (c == 'u' && s + 1 < limit && s[1] == '8') s += 2;
    else if (c != 'R') s += 1;
    bool prefixed = s != p;
    bool prefix_ok = !prefixed || c == 'L' || o.unicode_prefixes;
    if (prefixed && s[-1] == '8' && s < limit && *s == '\'' && !o.u8_char_prefix) prefix_ok = false;
    if (prefix_ok && s < limit && *s == 'R' && o.raw_strings && s + 1 < limit && s[1] == '"') {
      raw = true;
      q = s + 1;
    } else if (prefix_ok && prefixed && s < limit && (*s == '"' || *s == '\'')) {
      q = s;
    }
  }
  if (raw) {
    // R"delim( ... )delim"
    const char* d = q + 1;
    const char* dend = d;
    while (dend < limit && *dend != '(' && dend - d <= 16) {
      char ch = *dend;
      if (ch == ' ' || ch == ')' || ch == '\\' || ch == '\t' || ch == '\v' || ch == '\f' || ch == '\n') break;
      ++dend;
    }
    if (dend >= limit || *dend != '(' || dend - d > 16) {
      if (dend - d > 16)
        wulm_report(r, WULM_LEVEL_ERROR, "raw string delimiter longer than 16 characters");
      else if (dend < limit && *dend == '\n')
        wulm_report(r, WULM_LEVEL_ERROR, "invalid new-line in raw string delimiter");
      else
        wulm_report(r, WULM_LEVEL_ERROR, "invalid character '%c' in raw string delimiter", dend < limit ? *dend : ' ');
      // Lexed as an identifier followed by the rest.
      const char* e = p;
      while (e < limit && is_idchar(*e)) ++e;
      t->type = WT_NAME;
      t->len = uint32_t(e - p);
      t->node = wulm_lookup(r, p, t->len);
      *end = e;
      return;
    }
    std::string close = ")" + std::string(d, dend) + "\"";
    const char* body = dend + 1;
    const char* found = nullptr;
    for (const char* s = body; s + close.size() <= size_t(limit - s) + s; ++s) {
      s = static_cast<const char*>(memchr(s, ')', size_t(limit - s)));
      if (!s || s + close.size() > limit) break;
      if (memcmp(s, close.data(), close.size()) == 0) {
        found = s + close.size();
        break;
      }
    }
    if (!found) {
      wulm_report(r, WULM_LEVEL_ERROR, "unterminated raw string");
      found = limit;
      while (found > body && found[-1] == '\n') --found;
    }
    // Newlines inside the literal count as lines; escaped newlines come back.
    if (b) {
      std::string text;
      uint32_t from = uint32_t(p - b->start), to = uint32_t(found - b->start);
      size_t k = b->next_splice;
      bool spliced = false;
      for (size_t i = k; i < b->splices.size() && b->splices[i] < to; ++i)
        if (b->splices[i] > from) spliced = true;
      if (spliced) {
        uint32_t last = from;
        for (size_t i = k; i < b->splices.size() && b->splices[i] < to; ++i) {
          if (b->splices[i] <= from) continue;
          text.append(b->start + last, b->start + b->splices[i]);
          text += "\\\n";
          last = b->splices[i];
        }
        text.append(b->start + last, found);
        t->text = wulm_save_text(r, std::move(text));
        t->len = uint32_t(r->texts.back().size());
      } else {
        t->len = uint32_t(found - p);
      }
      for (const char* s = p; s < found; ++s)
        if (*s == '\n') {
          ++b->line;
          b->line_start = s + 1;
        }
    } else {
      t->len = uint32_t(found - p);
    }
    t->type = *q == '\'' ? WT_CHAR : WT_STRING;
    t->type = WT_STRING;
    *end = found;
    // User-defined suffix.
    return;
  }
  if (*q == '"' || *q == '\'') {
    char term = *q;
    const char* e = scan_quoted(q, limit, term, false);
    if (!e) {
      if (o.language != lang_asm && !r->skipping)
        wulm_report_pedantic(r, WULM_REASON_NONE, "missing terminating %c character", term);
      e = q + 1;
      while (e < limit && *e != '\n') ++e;
      if (term == '"' && !r->skipping && o.language != lang_asm) {
        // An unterminated string is an error where the compiler proper
        // would see it.
      }
      t->type = WT_OTHER;
      t->len = uint32_t(e - p);
      *end = e;
      return;
    }
    if (o.ud_literals && e < limit && is_idstart(*e)) {
      // A macro's name right after the literal ("%"PRIx64) is no suffix:
      // the older form of the code, which meant it as a macro.
      const char* n = e;
      while (n < limit && is_idchar(*n)) ++n;
      wulm_hashnode* m = wulm_table_lookup(&r->identifiers, e, size_t(n - e), false);
      if (m && m->node_kind == NK_MACRO) {
        if (!r->skipping)
          wulm_report_warning(r, WULM_REASON_LITERAL_SUFFIX,
                              "invalid suffix on literal; C++11 requires a space between literal and string macro");
      } else {
        e = n;
      }
    }
    t->type = term == '"' ? WT_STRING : WT_CHAR;
    t->len = uint32_t(e - p);
    *end = e;
    return;
  }
  if (c == '<' && r->angle_headers_ok) {
    const char* e = scan_quoted(p, limit, '>', true);
    if (e) {
      t->type = WT_HEADER_NAME;
      t->len = uint32_t(e - p);
      *end = e;
      return;
    }
  }
  if (is_idstart(c) || (c == '$' && o.dollar_in_idents) || (c == '\\' && p + 1 < limit && (p[1] == 'u' || p[1] == 'U') && o.ucn_in_idents)) {
    const char* e = p;
    bool ucn = false, dollar = false, extended = false;
    uint32_t hash = 0;
    wulm_nfc_state nfc;
    const char* special_end = nullptr;  // the end of the last character above the basic set
    while (e < limit) {
      unsigned char ch = *e;
      if (is_ascii_idchar(ch)) {
        hash = hash * 67 + ch - 113;
        ++e;
      } else if (ch == '$' && o.dollar_in_idents) {
        if (o.pedantic_mode && !r->pedantic_dollar_warned) {
          r->pedantic_dollar_warned = true;
          wulm_report_pedantic(r, WULM_REASON_PEDANTIC, "'$' in identifier or number");
        }
        dollar = true;
        ++e;
      } else if (ch >= 0x80) {
        // An extended character continues the identifier where its set
        // allows it; else it is a character of its own.
        uint32_t cp;
        int n = wulm_read_utf8(reinterpret_cast<const unsigned char*>(e), size_t(limit - e), cp);
        if (n <= 0) break;
        wulm_nfc_state next = nfc;
        // A basic character before it is the starter it may compose with.
        if (e > p && e != special_end) next.prev_starter = (unsigned char)e[-1], next.prev_class = 0;
        int validity = wulm_ucn_validity(r, cp, &next);
        if (!validity || (validity == 2 && e == p)) {
          if (e == p) {
            t->type = WT_OTHER;
            t->len = uint32_t(n);
            *end = p + n;
            return;
          }
          break;
        }
        nfc = next;
        extended = true;
        e += size_t(n);
        special_end = e;
      } else if (ch == '\\' && e + 1 < limit && (e[1] == 'u' || e[1] == 'U') && o.ucn_in_idents) {
        if (e > p && e != special_end) nfc.prev_starter = (unsigned char)e[-1], nfc.prev_class = 0;
        size_t used;
        if (!valid_ucn(r, e, limit, e == p ? 1 : 2, &nfc, &used)) break;
        ucn = true;
        e += used;
        special_end = e;
      } else {
        break;
      }
    }
    if (e == p) {
      // A lone backslash.
      t->type = WT_OTHER;
      t->len = 1;
      *end = p + 1;
      return;
    }
    if (nfc.level > o.normalize_warning_level && !r->skipping) {
      // The spelling with every extended character as a universal
      // character name.
      std::string spelled;
      for (const char* x = p; x < e;) {
        uint32_t cp;
        int n = (unsigned char)*x >= 0x80 ? wulm_read_utf8(reinterpret_cast<const unsigned char*>(x), size_t(e - x), cp) : 0;
        if (n > 0) {
          char buf[12];
          snprintf(buf, sizeof buf, "\\U%08x", cp);
          spelled += buf;
          x += n;
        } else {
          spelled += *x++;
        }
      }
      wulm_report_warning(r, WULM_REASON_NORMALIZE,
                          o.normalize_warning_level == 0 ? "`%.*s' is not in NFKC" : "`%.*s' is not in NFC",
                          int(spelled.size()), spelled.data());
    }
    t->type = WT_NAME;
    if (ucn) {
      // The identifier is spelled in UTF-8.
      std::string s;
      for (const char* x = p; x < e;) {
        if (*x == '\\') {
          size_t used;
          long v = read_ucn(x, e, &used);
          wulm_append_utf8(v < 0 ? '?' : uint32_t(v), s);
          x += used;
        } else {
          s += *x++;
        }
      }
      t->text = wulm_save_text(r, std::move(s));
      t->len = uint32_t(r->texts.back().size());
      t->node = wulm_lookup(r, t->text, t->len);
    } else {
      t->len = uint32_t(e - p);
      if (dollar || extended)
        t->node = wulm_lookup(r, t->text, t->len);
      else if (r->directive_mode)
        t->node = wulm_table_lookup_hashed(&r->identifiers, t->text, t->len, hash + t->len, true);
      else if (!(t->node = wulm_table_lookup_hashed(&r->identifiers, t->text, t->len, hash + t->len, false)))
        t->node = &r->plain_name;
    }
    *end = e;
    if (t->node->node_flags & HN_NAMED_OP) {
      t->type = WT_PUNCT;
      t->text = t->node->named_op;
      t->len = uint32_t(strlen(t->text));
      t->node = nullptr;
    }
    return;
  }
  if (is_digit(c) || (c == '.' && p + 1 < limit && is_digit(p[1]))) {
    const char* e = p + 1;
    while (e < limit) {
      unsigned char ch = *e;
      if ((ch == '+' || ch == '-') && ((e[-1] | 0x20) == 'e' || ((o.ext_number_forms || o.c99_mode) && (e[-1] | 0x20) == 'p'))) {
        ++e;
      } else if (is_idchar(ch) || ch == '.' || (ch == '$' && o.dollar_in_idents)) {
        ++e;
      } else if (ch == '\'' && o.digit_separator_mode && e + 1 < limit && is_idchar(e[1]) && is_idchar(e[-1])) {
        e += 2;
      } else {
        break;
      }
    }
    t->type = WT_NUMBER;
    t->len = uint32_t(e - p);
    *end = e;
    return;
  }
  for (const uint8_t* k = punct_by_first[c]; *k; ++k) {
    const punct_row& row = punctuators[*k - 1];
    size_t n = punct_len[*k - 1];
    if (size_t(limit - p) < n || (n > 1 && p[1] != row.text[1]) || (n > 2 && p[2] != row.text[2]) ||
        (n > 3 && p[3] != row.text[3]))
      continue;
    if (row.cxx_only && !o.cxx_mode) continue;
    if (row.digraph && !o.digraph_mode) continue;
    // "<::" in C++11 is "<" followed by "::" unless followed by : or >.
    if (o.cxx_mode && n == 2 && row.text[0] == '<' && row.text[1] == ':' && p + 2 < limit && p[2] == ':' &&
        (p + 3 >= limit || (p[3] != ':' && p[3] != '>')) && o.language >= lang_ovekcxx11)
      continue;
    t->type = WT_PUNCT;
    t->text = row.canonical;
    t->len = punct_canonical_len[*k - 1];
    if (row.digraph) t->flags |= TF_DIGRAPH;
    *end = p + n;
    return;
  }
  // Any other character (a stray byte, `@`, a backquote, a lone backslash).
  t->type = WT_OTHER;
  t->len = 1;
  *end = p + 1;
}

// Lexes one token from a piece of text (pasting, _Pragma operands).
bool wulm_lex_one_from_text(wulm_reader* r, const char* s, size_t n, wulm_token* t, size_t* used) {
  const char* end = s;
  t->flags = 0;
  lex_at(r, s, s + n, t, &end, nullptr);
  *used = size_t(end - s);
  return true;
}

wulm_location wulm_current_location(wulm_reader* r) {
  wulm_location l;
  const wulm_token& t = r->last_token;
  if (t.line == 0) return l;
  l.file = r->file_names[t.file].c_str();
  l.line = t.line;
  l.column = t.column;
  return l;
}

// With comments kept (-C), a comment outside directives becomes a token;
// one at the start of a line that a directive follows goes as before.
// Inside #define with -CC, comments become tokens of the body.
static bool keeps_comment(wulm_reader* r, wulm_buffer* b, const char* p) {
  if (r->skipping) return false;
  if (r->directive_mode) return r->define_keeps_comments;
  if (r->settings.drop_comments) return false;
  if (!b->at_bol) return true;
  const char* limit = b->limit;
  while (p < limit) {
    if (is_hspace(*p)) {
      ++p;
    } else if (p + 1 < limit && p[0] == '/' && p[1] == '*') {
      const char* e = static_cast<const char*>(memmem(p + 2, size_t(limit - p - 2), "*/", 2));
      if (!e) return true;
      p = e + 2;
    } else {
      return *p != '#';
    }
  }
  return true;
}

static void comment_token(wulm_reader* r, wulm_buffer* b, wulm_token* t, const char* start, const char* end,
                          uint32_t line, uint32_t column) {
  pass_marks(r, b, end, false);
  if (b->at_bol) t->flags |= TF_BOL;
  b->at_bol = false;
  t->type = WT_COMMENT;
  t->text = start;
  t->len = uint32_t(end - start);
  t->line = line;
  t->column = column;
  t->file = b->name_index;
  r->last_token = *t;
}

// A line comment kept in a directive would swallow what follows it where
// the macro expands, so it is written as a block comment; a '/' next to a
// '*' inside becomes '|' so that the comment cannot end early.
static void line_comment_as_block(wulm_reader* r, wulm_token* t) {
  std::string s = "/*";
  for (uint32_t i = 2; i < t->len; ++i) {
    char c = t->text[i];
    if (c == '/' && ((i > 2 && t->text[i - 1] == '*') || (i + 1 < t->len && t->text[i + 1] == '*'))) c = '|';
    s += c;
  }
  s += "*/";
  t->text = wulm_save_text(r, s);
  t->len = uint32_t(s.size());
}

// Whether the "//" at p starts a comment.  System headers have them in
// every dialect; in user code ISO C90 has none (an error, once a file,
// where the text can only be meant as one) and HALC's C90 warns about
// them once a file when pedantic.
static bool line_comment_starts(wulm_reader* r, wulm_buffer* b, const char* p) {
  const wulm_reader_options& o = r->settings;
  if (o.traditional_mode) return false;
  if (b->sysp) return true;
  bool iso90 = o.language == lang_stdc89 || o.language == lang_stdc94;
  if (iso90 && ((p + 2 < b->limit && p[2] == '*') || r->directive_mode || r->skipping)) return false;
  if (b->warned_line_comments || !(iso90 || (o.language == lang_ovekc89 && o.pedantic_mode))) return true;
  b->warned_line_comments = true;
  int level = iso90 ? WULM_LEVEL_ERROR : WULM_LEVEL_PEDWARN;
  uint32_t col = uint32_t(p - b->line_start) + 1;
  wulm_report_line(r, level, b->name_index, b->line, col, "C++ style comments are not allowed in ISO C90");
  wulm_report_line(r, level, b->name_index, b->line, col, "(this will be reported only once per input file)");
  return true;
}

void wulm_lex_direct(wulm_reader* r, wulm_token* t) {
  t->flags = 0;
  for (;;) {
    wulm_buffer* b = r->top_buffer;
    if (!b) {
      t->type = WT_EOF;
      t->len = 0;
      t->text = "";
      return;
    }
    const char* p = b->cur;
    const char* limit = b->limit;
    // White space and comments.
    for (;;) {
      while (p < limit && is_hspace(*p)) {
        if (*p == 0 && !r->skipping)
          wulm_report_warning(r, WULM_REASON_NONE, "null character(s) ignored");
        ++p;
        t->flags |= TF_PREV_WHITE;
      }
      if (p + 1 < limit && p[0] == '/' && p[1] == '*') {
        b->cur = p + 2;
        uint32_t line = b->line, col = uint32_t(p - b->line_start) + 1;
        const char* line_start = b->line_start;
        bool keep = keeps_comment(r, b, p);
        bool closed = skip_block_comment(r, b);
        if (!closed) {
          wulm_report_line(r, WULM_LEVEL_ERROR, b->name_index, line, col, "unterminated comment");
        } else if (r->settings.fallthrough_level &&
                   fallthrough_comment(r->settings.fallthrough_level, p + 2, b->cur - 2)) {
          b->fallthrough_pending = true;
        }
        if (keep) {
          comment_token(r, b, t, p, b->cur, line, uint32_t(p - line_start) + 1);
          return;
        }
        p = b->cur;
        limit = b->limit;
        t->flags |= TF_PREV_WHITE;
        continue;
      }
      if (p + 1 < limit && p[0] == '/' && p[1] == '/' && line_comment_starts(r, b, p)) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(limit - p)));
        if (r->settings.warn_nested_comment && b->next_splice < b->splices.size() &&
            b->splices[b->next_splice] < uint32_t((nl ? nl : limit) - b->start))
          wulm_report_warning(r, WULM_REASON_COMMENTS, "multi-line comment");
        const char* start = p;
        p = nl ? nl : limit;
        if (r->settings.fallthrough_level && fallthrough_comment(r->settings.fallthrough_level, start + 2, p))
          b->fallthrough_pending = true;
        if (keeps_comment(r, b, start)) {
          b->cur = p;
          comment_token(r, b, t, start, p, b->line, uint32_t(start - b->line_start) + 1);
          if (r->directive_mode) line_comment_as_block(r, t);
          return;
        }
        pass_marks(r, b, p, false);
        t->flags |= TF_PREV_WHITE;
        continue;
      }
      break;
    }
    if (p >= limit) {
      b->cur = p;
      if (r->directive_mode) {
        t->type = WT_EOF;
        t->len = 0;
        t->text = "";
        return;
      }
      if (b->is_text && !b->file) {
        t->type = WT_EOF;
        t->len = 0;
        t->text = "";
        return;
      }
      wulm_pop_buffer(r);
      // The includer goes on; the caller decides what EOF at a file's end
      // means.
      t->flags = TF_BOL;
      t->type = WT_EOF;
      t->len = 0;
      t->text = "";
      t->line = UINT32_MAX;
      return;
    }
    if (*p == '\n') {
      if (r->directive_mode) {
        b->cur = p;
        t->type = WT_EOF;
        t->len = 0;
        t->text = "";
        return;
      }
      b->cur = p + 1;
      pass_marks(r, b, p, false);
      ++b->line;
      b->line_start = p + 1;
      b->at_bol = true;
      t->flags = TF_PREV_WHITE;
      continue;
    }
    pass_marks(r, b, p, false);
    if (b->at_bol) t->flags |= TF_BOL;
    // (A macro's arguments on the lines after its name are no line's start.)
    if (b->at_bol && !r->collecting_args) {
      r->bol_buffer = b;
      r->bol_line_start = b->line_start;
      r->bol_line = b->line;
      r->bol_file = b->name_index;
    }
    b->at_bol = false;
    t->line = b->line;
    t->column = uint32_t(p - b->line_start) + 1;
    t->file = b->name_index;
    r->last_token.file = t->file;
    r->last_token.line = t->line;
    r->last_token.column = t->column;
    const char* end;
    lex_at(r, p, limit, t, &end, b);
    b->cur = end;
    pass_marks(r, b, end, true);
    t->after_fallthrough = false;
    if (__builtin_expect(b->fallthrough_pending, 0) && t->type == WT_NAME) {
      t->after_fallthrough = true;
      b->fallthrough_pending = false;
    }
    // Its place is set above; messages about what follows read its text.
    r->last_token.text = t->text;
    return;
  }
}

namespace {

// The rest of a directive line in a group being skipped, passed over
// without making tokens: all the lexer does with them there is to enter
// their names in the table (in the same order).  What it might do more
// with (an escaped newline or a trigraph ahead, a comment, a backslash, a
// character beyond ASCII or a dollar, a literal's prefix or suffix) is
// left to it: the line is passed over up to there, and the rest is the
// lexer's.
void pass_skipped_line(wulm_reader* r, wulm_buffer* b) {
  const wulm_reader_options& o = r->settings;
  if (b->fallthrough_pending || r->angle_headers_ok) return;
  const char* p = b->cur;
  const char* limit = b->limit;
  // Nothing is passed at or beyond the next mark.
  const char* mark = limit;
  if (b->next_splice < b->splices.size()) mark = std::min(mark, b->start + b->splices[b->next_splice]);
  if (b->next_trigraph < b->trigraphs.size())
    mark = std::min(mark, b->start + b->trigraphs[b->next_trigraph].offset);
  for (;;) {
    while (p < mark && is_hspace(*p)) ++p;
    if (p >= mark || *p == '\n') break;
    unsigned char c = *p;
    const char* e = p + 1;
    if (is_ascii_idchar(c) && !is_digit(c)) {
      uint32_t hash = uint32_t(c) - 113;
      while (e < limit && is_ascii_idchar(*e)) hash = hash * 67 + uint32_t((unsigned char)*e++) - 113;
      if (e < limit && ((unsigned char)*e >= 0x80 || *e == '$' || *e == '\\')) break;
      if (e < limit && (*e == '"' || *e == '\'') && e - p <= 3 && (c == 'L' || c == 'u' || c == 'U' || c == 'R'))
        break;
      if (e >= mark) break;
      wulm_table_lookup_hashed(&r->identifiers, p, size_t(e - p), hash + uint32_t(e - p), true);
    } else if (is_digit(c) || (c == '.' && p + 1 < limit && is_digit(p[1]))) {
      for (; e < limit; ++e) {
        unsigned char ch = *e;
        if ((ch == '+' || ch == '-') && ((e[-1] | 0x20) == 'e' || ((o.ext_number_forms || o.c99_mode) && (e[-1] | 0x20) == 'p')))
          continue;
        if (!is_ascii_idchar(ch) && ch != '.') break;
      }
      if (e < limit && ((unsigned char)*e >= 0x80 || *e == '$' || *e == '\'' || *e == '\\')) break;
      if (e >= mark) break;
    } else if (c == '"' || c == '\'') {
      e = scan_quoted(p, limit, char(c), false);
      if (!e || e >= mark) break;
      if (o.ud_literals && e < limit && is_idstart(*e)) break;
    } else if (c >= 0x80 || c == '$' || c == '\\' || (c == '/' && p + 1 < limit && (p[1] == '*' || p[1] == '/'))) {
      break;
    } else if (e >= mark) {
      break;
    }
    p = e;
  }
  b->cur = p;
}

}  // namespace

void wulm_skip_rest_of_line(wulm_reader* r) {
  if (r->skipping && r->top_buffer) pass_skipped_line(r, r->top_buffer);
  int saved = r->directive_mode;
  if (!saved) r->directive_mode = 1;
  bool was_skipping = r->skipping;
  r->skipping = true;  // no diagnostics from what is thrown away
  wulm_token t;
  do
    wulm_lex_direct(r, &t);
  while (t.type != WT_EOF);
  r->skipping = was_skipping;
  r->directive_mode = saved;
}

// Skips the lines of a failed group up to the next directive.
static void skip_group_lines(wulm_reader* r) {
  wulm_buffer* b = r->top_buffer;
  while (b && r->skipping && b->cur < b->limit) {
    const char* p = b->cur;
    const char* limit = b->limit;
    // At the start of a line: white space and comments, then '#'?
    while (p < limit && is_hspace(*p)) ++p;
    while (p + 1 < limit && p[0] == '/' && p[1] == '*') {
      b->cur = p + 2;
      if (!skip_block_comment(r, b)) return;
      p = b->cur;
      while (p < limit && is_hspace(*p)) ++p;
    }
    if (p < limit && (*p == '#' || (*p == '%' && p + 1 < limit && p[1] == ':' && r->settings.digraph_mode))) {
      b->cur = p;
      b->at_bol = true;
      return;
    }
    // Not a directive: to the end of the line, through comments and quotes.
    while (p < limit && *p != '\n') {
      if (*p == '/' && p + 1 < limit && p[1] == '*') {
        b->cur = p + 2;
        if (!skip_block_comment(r, b)) return;
        p = b->cur;
        continue;
      }
      if (*p == '/' && p + 1 < limit && p[1] == '/') {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(limit - p)));
        p = nl ? nl : limit;
        break;
      }
      if (*p == '"' || *p == '\'') {
        const char* e = scan_quoted(p, limit, *p, false);
        p = e ? e : p + 1;
        continue;
      }
      ++p;
    }
    if (p < limit) {
      pass_marks(r, b, p, false);
      b->cur = p + 1;
      ++b->line;
      b->line_start = p + 1;
      b->at_bol = true;
    } else {
      b->cur = p;
    }
  }
}

void wulm_lex_token(wulm_reader* r, wulm_token* t) {
  for (;;) {
    if (!r->pending.empty() && !r->directive_mode) {
      *t = r->pending.front();
      r->pending.pop_front();
      return;
    }
    if (r->skipping && !r->directive_mode) skip_group_lines(r);
    wulm_lex_direct(r, t);
    if (t->type == WT_EOF) {
      if (r->directive_mode) return;
      if (t->line == UINT32_MAX) {
        // A file ended; an includer goes on.
        if (r->top_buffer && !(r->top_buffer->is_text && !r->top_buffer->file)) {
          t->line = 0;
          if (r->collecting_args) {
            // Arguments do not run across the end of a file.
            t->type = WT_EOF;
            return;
          }
          continue;
        }
        t->line = 0;
        if (r->top_buffer) continue;
      }
      return;
    }
    if ((t->flags & TF_BOL) && t->type == WT_PUNCT && t->len == 1 && t->text[0] == '#' &&
        !r->settings.input_preprocessed) {
      wulm_process_directive(r, *t);
      // The printer may copy the next line as it stands.
      if (r->settings.copy_plain_lines && r->printer.active && !r->collecting_args && !r->context_depth &&
          r->pending.empty() && !r->skipping) {
        t->type = WT_PADDING;
        t->flags = 0;
        t->len = 0;
        t->text = "";
        return;
      }
      continue;
    }
    if ((t->flags & TF_BOL) && t->type == WT_PUNCT && t->len == 1 && t->text[0] == '#' &&
        r->settings.input_preprocessed) {
      // Line markers of preprocessed input are still read.
      wulm_process_directive(r, *t);
      continue;
    }
    if (r->skipping) {
      wulm_skip_rest_of_line(r);
      continue;
    }
    wulm_buffer* b = r->top_buffer;
    if (b && b->guard_state != 1 && b->guard_state != 3 && b->ifs.empty()) b->guard_state = 3;
    // A file read for its macros only (-imacros) gives no text.
    if (b && b->macros_only) continue;
    return;
  }
}
