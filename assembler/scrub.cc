// The input scrubber: raw source text into the canonical form the statement
// reader expects.  The machine is resumable: output that does not fit the
// caller's buffer waits in the state for the next call.
#include <algorithm>
#include <cstring>
#include <string>

#include "kesh.h"
#include "support/alloc.h"

enum scrub_class {
  LEX_ORDINARY = 0, LEX_SYMBOL = 1, LEX_WHITESPACE = 2, LEX_LINE_SEPARATOR = 3, LEX_COMMENT = 4,
  LEX_LINE_COMMENT = 5, LEX_TWO_CHAR_COMMENT = 6, LEX_STRING_QUOTE = 8, LEX_COLON = 9,
  LEX_NEWLINE = 10, LEX_ONE_CHAR_QUOTE = 11
};

static unsigned char lex[256];

// What a character does among the operands of a plain statement line.
enum operand_class : unsigned char {
  OPERAND_NAME = 0, OPERAND_BLANK = 1, OPERAND_PUNCTUATION = 2, OPERAND_COMMENT = 3, OPERAND_OTHER = 4
};
static unsigned char operand_action[256];
static bool plain_operand_char(unsigned char c);
static const int END_OF_INPUT = -1;

struct scrub_state {
  int state = 0;
  int resume_state = 0;
  int owed_newlines = 0;
  int quotechar = 0;
  int symver_state = -1;   // -1 off; 0..5 letters matched; 6 complete
  int last_out = 0;
  bool input_ended = false;
  std::string unread;      // pushed-back input, next character at the back
  std::string chunk;       // room for the last block read from the source, read forwards
  size_t chunk_length = 0; // how much of `chunk` that block fills
  size_t chunk_pos = 0;    // next unread character of `chunk`
  std::string pending;     // scrubbed output waiting for room: its first pending_length bytes
  size_t pending_length = 0;
};
static scrub_state scrub;

struct scrub_saved_state {
  scrub_state state;
};

void scrub_begin() {
  memset(lex, 0, sizeof lex);
  for (const char* p = arm_extra_symbol_chars; *p; ++p) lex[(unsigned char)*p] = LEX_SYMBOL;
  for (int c = 'a'; c <= 'z'; ++c) lex[c] = LEX_SYMBOL;
  for (int c = 'A'; c <= 'Z'; ++c) lex[c] = LEX_SYMBOL;
  for (int c = '0'; c <= '9'; ++c) lex[c] = LEX_SYMBOL;
  for (int c = 128; c < 256; ++c) lex[c] = LEX_SYMBOL;
  lex[(unsigned char)'$'] = lex[(unsigned char)'.'] = lex[(unsigned char)'_'] = LEX_SYMBOL;
  lex[(unsigned char)' '] = lex[(unsigned char)'\t'] = lex[(unsigned char)'\r'] = LEX_WHITESPACE;
  for (const char* p = arm_line_separator_chars; *p; ++p) lex[(unsigned char)*p] = LEX_LINE_SEPARATOR;
  for (const char* p = arm_comment_chars; *p; ++p) lex[(unsigned char)*p] = LEX_COMMENT;
  for (const char* p = arm_line_comment_chars; *p; ++p) lex[(unsigned char)*p] = LEX_LINE_COMMENT;
  if (lex[(unsigned char)'/'] == 0) lex[(unsigned char)'/'] = LEX_TWO_CHAR_COMMENT;
  lex[(unsigned char)'"'] = LEX_STRING_QUOTE;
  lex[(unsigned char)':'] = LEX_COLON;
  lex[(unsigned char)'\n'] = LEX_NEWLINE;
  lex[(unsigned char)'\''] = LEX_ONE_CHAR_QUOTE;
  for (int c = 0; c < 256; ++c) {
    unsigned char a = OPERAND_OTHER;
    if (lex[c] == LEX_SYMBOL) a = OPERAND_NAME;
    else if (lex[c] == LEX_WHITESPACE) a = OPERAND_BLANK;
    else if (lex[c] == LEX_COMMENT) a = OPERAND_COMMENT;
    else if ((lex[c] == LEX_ORDINARY || lex[c] == LEX_LINE_COMMENT) && plain_operand_char((unsigned char)c))
      a = OPERAND_PUNCTUATION;
    operand_action[c] = a;
  }
}

static size_t (*scrub_source)(char*, size_t);

static constexpr size_t chunk_room = 32768;

static int refill_chunk() {
  if (scrub.input_ended) return END_OF_INPUT;
  if (scrub_source == scrub_string_source && scrub_text_remaining) {
    // Text in memory is taken straight from where it lies.
    size_t n = std::min<size_t>(chunk_room, scrub_text_remaining);
    scrub.chunk.assign(scrub_text_source, n);
    scrub.chunk_length = n;
    scrub_text_source += n;
    scrub_text_remaining -= n;
  } else {
    // A source is read straight into the chunk's room.
    if (scrub.chunk.size() < chunk_room) scrub.chunk.resize(chunk_room);
    size_t n = scrub_source(&scrub.chunk[0], chunk_room);
    if (n == 0) {
      scrub.input_ended = true;
      return END_OF_INPUT;
    }
    scrub.chunk_length = n;
  }
  scrub.chunk_pos = 1;
  return (unsigned char)scrub.chunk[0];
}

// Pushed-back characters come first, then the rest of the current chunk.
static inline int get_char() {
  if (!scrub.unread.empty()) [[unlikely]] {
    int c = (unsigned char)scrub.unread.back();
    scrub.unread.pop_back();
    return c;
  }
  if (scrub.chunk_pos < scrub.chunk_length) [[likely]]
    return (unsigned char)scrub.chunk[scrub.chunk_pos++];
  return refill_chunk();
}

// Reads up to and including the next newline; returns '\n', or END_OF_INPUT
// where the input ends first.
static int skip_to_newline() {
  for (;;) {
    if (!scrub.unread.empty()) {
      int c = get_char();
      if (c == '\n') return c;
      continue;
    }
    if (scrub.chunk_pos < scrub.chunk_length) {
      const char* base = scrub.chunk.data();
      const void* nl = memchr(base + scrub.chunk_pos, '\n', scrub.chunk_length - scrub.chunk_pos);
      if (nl) {
        scrub.chunk_pos = (size_t)((const char*)nl - base) + 1;
        return '\n';
      }
      scrub.chunk_pos = scrub.chunk_length;
    }
    int c = refill_chunk();
    if (c == END_OF_INPUT || c == '\n') return c;
  }
}

// The character just read from the chunk is given back by stepping back.
static inline void unget_char(int c) {
  if (c == END_OF_INPUT) return;
  if (scrub.unread.empty() && scrub.chunk_pos > 0 && (unsigned char)scrub.chunk[scrub.chunk_pos - 1] == c) {
    --scrub.chunk_pos;
    return;
  }
  scrub.unread.push_back((char)c);
}

__attribute__((noinline)) static void grow_pending() { scrub.pending.resize(scrub.pending.size() * 2 + 256); }

__attribute__((always_inline)) static inline void put(int c) {
  if (scrub.pending_length == scrub.pending.size()) [[unlikely]] grow_pending();
  scrub.pending[scrub.pending_length++] = (char)c;
  scrub.last_out = c;
}

static void put_text(const char* s) {
  while (*s) put(*s++);
}

static bool is_comment_char(int c) { return c >= 0 && lex[c] == LEX_COMMENT; }

// Inside a name (states 2, 9 and 11) further name characters are copied as
// they are; this takes a run of them straight from the current chunk.
static void copy_symbol_run(size_t want) {
  if (scrub.state != 2 && scrub.state != 9 && scrub.state != 11) return;
  if (scrub.symver_state >= 0 && scrub.symver_state < 6) return;
  if (!scrub.unread.empty()) return;
  const char* base = scrub.chunk.data();
  size_t start = scrub.chunk_pos, end = start, limit = scrub.chunk_length;
  size_t room = want > scrub.pending_length ? want - scrub.pending_length : 0;
  if (limit - start > room) limit = start + room;
  while (end < limit && lex[(unsigned char)base[end]] == LEX_SYMBOL) ++end;
  if (end == start) return;
  size_t n = end - start;
  if (scrub.pending.size() - scrub.pending_length < n) scrub.pending.resize(scrub.pending_length + n + scrub.pending.size());
  memcpy(&scrub.pending[scrub.pending_length], base + start, n);
  scrub.pending_length += n;
  scrub.last_out = (unsigned char)base[end - 1];
  scrub.chunk_pos = end;
}

// The ordinary characters an operand may hold on the fast path.
static bool plain_operand_char(unsigned char c) {
  switch (c) {
    case ',': case '(': case ')': case '-': case '+': case '*': case '<': case '>': case '=': case '!':
    case '&': case '|': case '%': case '^': case '~': case '#':
      return true;
    default:
      return false;
  }
}

// A whole statement line of the common shape -- blanks, a name, blanks,
// operands made of name characters, plain punctuation and blanks, an
// optional comment -- or a comment line or a label alone on its line,
// scrubbed in one pass over the chunk, with the same result as the
// character machine.  Any other line (other labels, strings, character
// constants, other comments, separators, .symver, pushed-back input) is
// left to the machine: false, nothing consumed.
static bool scrub_plain_line() {
  if (scrub.state != 0 || !scrub.unread.empty() || scrub.owed_newlines || scrub.symver_state != -1) return false;
  const char* b = scrub.chunk.data();
  size_t pos = scrub.chunk_pos, end = scrub.chunk_length;
  if (pos >= end) return false;
  int first = lex[(unsigned char)b[pos]];
  if (first != LEX_WHITESPACE && first != LEX_SYMBOL && first != LEX_COMMENT) return false;
  if (first == LEX_COMMENT && scrub.last_out == '\\') return false;
  const char* nl = static_cast<const char*>(memchr(b + pos, '\n', end - pos));
  if (!nl) return false;
  size_t stop = (size_t)(nl - b);
  size_t need = stop - pos + 2;
  if (scrub.pending.size() - scrub.pending_length < need) scrub.pending.resize(scrub.pending_length + need + 4096);
  char* out = &scrub.pending[scrub.pending_length];
  char* o = out;
  size_t i = pos;
  // (the end of the output is passed in: the loops keep it in a register)
  auto finish = [out](char* end, size_t next) {
    *end++ = '\n';
    scrub.pending_length += (size_t)(end - out);
    scrub.last_out = '\n';
    scrub.chunk_pos = next;
    return true;
  };
  // A comment line, or a label alone on its line ("name:", then blanks or a
  // comment): the comment goes, the label stays as written.
  if (first == LEX_COMMENT) return finish(o, stop + 1);
  if (first == LEX_SYMBOL) {
    if (b[i] == '.' && stop - i >= 7 && memcmp(b + i + 1, "symver", 6) == 0) return false;
    while (i < stop && lex[(unsigned char)b[i]] == LEX_SYMBOL) *o++ = b[i++];
    if (i == stop || b[i] != ':') return false;
    *o++ = b[i++];
    while (i < stop && lex[(unsigned char)b[i]] == LEX_WHITESPACE) ++i;
    if (i == stop || lex[(unsigned char)b[i]] == LEX_COMMENT) return finish(o, stop + 1);
    return false;
  }
  while (i < stop && lex[(unsigned char)b[i]] == LEX_WHITESPACE) ++i;
  *o++ = ' ';
  if (i == stop) return finish(o, stop + 1);
  if (lex[(unsigned char)b[i]] == LEX_COMMENT) return finish(o, stop + 1);
  if (lex[(unsigned char)b[i]] != LEX_SYMBOL) return false;
  if (b[i] == '.' && stop - i >= 7 && memcmp(b + i + 1, "symver", 6) == 0) return false;
  while (i < stop && lex[(unsigned char)b[i]] == LEX_SYMBOL) *o++ = b[i++];
  if (i == stop) return finish(o, stop + 1);
  if (lex[(unsigned char)b[i]] != LEX_WHITESPACE) return false;
  while (i < stop && lex[(unsigned char)b[i]] == LEX_WHITESPACE) ++i;
  if (i == stop || lex[(unsigned char)b[i]] == LEX_COMMENT) return finish(o, stop + 1);
  *o++ = ' ';
  // Operands: one blank is kept where blanks stand between name characters,
  // none where punctuation is on either side.  Each character is stored and
  // kept or not by its class, with no branch on it and no state but whether
  // the last character other than a blank was a name character: only a
  // comment or a character the machine treats otherwise leaves the loop.
  bool after_blank = false, after_name = false;
  for (; i < stop; ++i) {
    unsigned char c = (unsigned char)b[i];
    unsigned action = operand_action[c];
    if (action > OPERAND_PUNCTUATION) [[unlikely]] {
      if (action == OPERAND_COMMENT) break;
      return false;
    }
    bool name = action == OPERAND_NAME, blank = action == OPERAND_BLANK;
    *o = ' ';
    o += name & after_blank & after_name;
    *o = (char)c;
    o += !blank;
    after_name = blank ? after_name : name;
    after_blank = blank;
  }
  return finish(o, stop + 1);
}

// Runs the machine until `want` characters are pending or the input ends.
static void scrub_run(size_t want) {
  while (scrub.pending_length < want) {
    int ch;
    if (scrub.state == 4) {
      ch = get_char();
      while (ch >= '0' && ch <= '9') {
        put(ch);
        ch = get_char();
      }
      if (ch == ' ' || ch == '\t') {
        while (ch == ' ' || ch == '\t') ch = get_char();
        put(' ');
      }
      if (ch == '"') {
        scrub.quotechar = '"';
        scrub.resume_state = 3;
        put('"');
        scrub.state = 5;
        continue;
      }
      while (ch != '\n' && ch != END_OF_INPUT) ch = get_char();
      put('\n');
      scrub.state = 0;
      continue;
    }
    if (scrub.state == 5) {
      ch = get_char();
      if (ch == END_OF_INPUT) {
        report_warning("end of file in string; '%c' inserted", scrub.quotechar);
        put(scrub.quotechar);
        unget_char('\n');
        scrub.state = scrub.resume_state;
        continue;
      }
      put(ch);
      if (ch == scrub.quotechar)
        scrub.state = scrub.resume_state;
      else if (ch == '\\')
        scrub.state = 6;
      continue;
    }
    if (scrub.state == 6) {
      ch = get_char();
      if (ch == END_OF_INPUT) {
        report_warning("end of file in string; '%c' inserted", scrub.quotechar);
        put(scrub.quotechar);
        scrub.state = scrub.resume_state;
        continue;
      }
      if (ch == '\n') {
        ++scrub.owed_newlines;
        put('n');
      } else {
        put(ch);
      }
      scrub.state = 5;
      continue;
    }

    if (scrub.state == 0 && scrub_plain_line()) continue;
    ch = get_char();
    if (ch == END_OF_INPUT) {
      if (scrub.state == 0) return;
      report_warning("end of file not at end of a line; newline inserted");
      put('\n');
      scrub.state = 0;
      continue;
    }

    // .symver tracking: its versioned names may hold the comment character.
    if (scrub.symver_state >= 0 && scrub.symver_state < 6) {
      if (ch == "symver"[scrub.symver_state])
        ++scrub.symver_state;
      else
        scrub.symver_state = -1;
    } else if (ch == '.' && (scrub.state == 0 || scrub.state == 1)) {
      scrub.symver_state = 0;
    }

    int cls = lex[ch];
    if (cls == LEX_COMMENT && (scrub.symver_state == 6 || scrub.last_out == '\\')) cls = LEX_ORDINARY;
    if (cls == LEX_LINE_COMMENT && scrub.state != 0 && scrub.state != 1) {
      if (is_comment_char(ch) && scrub.symver_state != 6 && scrub.last_out != '\\')
        cls = LEX_COMMENT;
      else
        cls = LEX_ORDINARY;
    }

    switch (cls) {
      case LEX_WHITESPACE: {
        // Runs of blanks (the padding before a comment) are stepped over in
        // the chunk itself.
        if (scrub.unread.empty()) {
          const char* base = scrub.chunk.data();
          size_t pos = scrub.chunk_pos, end = scrub.chunk_length;
          while (pos < end && lex[(unsigned char)base[pos]] == LEX_WHITESPACE) ++pos;
          scrub.chunk_pos = pos;
        }
        int c;
        do c = get_char();
        while (c != END_OF_INPUT && lex[c] == LEX_WHITESPACE);
        if (scrub.state == 0) {
          unget_char(c);
          put(' ');
          scrub.state = 1;
          break;
        }
        if (c == END_OF_INPUT) break;  // the end is seen again on the next read
        int ccls = lex[c];
        if (ccls == LEX_COMMENT || c == '/' || ccls == LEX_LINE_SEPARATOR || c == '\n') {
          unget_char(c);
          break;
        }
        if (ccls == LEX_COLON && (scrub.state == 11 || scrub.state == 2)) {
          put(':');
          scrub.state = 1;
          break;
        }
        switch (scrub.state) {
          case 1:
          case 3: unget_char(c); break;
          case 2: put(' '); scrub.state = 3; unget_char(c); break;
          case 9:
          case 10: scrub.state = 10; unget_char(c); break;
          // A word at the start of a line: a mnemonic with operands, or in
          // TI CCS mode a label without colon.
          case 11: unget_char(c); put(' '); scrub.state = arm_ccs_mode ? 1 : 3; break;
          default:
            report_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", (long)scrub.state, __LINE__,
                         __FILE__);
        }
        break;
      }
      case LEX_LINE_SEPARATOR:
        put(ch);
        scrub.state = 0;
        break;
      case LEX_COMMENT: {
        int c = skip_to_newline();
        if (c == END_OF_INPUT) report_warning("end of file in comment; newline inserted");
        put('\n');
        scrub.state = 0;
        scrub.symver_state = -1;
        break;
      }
      case LEX_LINE_COMMENT: {
        int c;
        do c = get_char();
        while (c == ' ' || c == '\t');
        if (c >= '0' && c <= '9' && ch == '#' && scrub.state == 0) {
          unget_char(c);
          put_text("\t.linefile ");
          scrub.state = 4;
          scrub.resume_state = 3;
          break;
        }
        if (c != '\n' && c != END_OF_INPUT) c = skip_to_newline();
        unget_char(c);
        scrub.state = 0;
        break;
      }
      case LEX_TWO_CHAR_COMMENT: {
        int c = get_char();
        if (c == '*') {
          int prev = 0;
          for (;;) {
            c = get_char();
            if (c == END_OF_INPUT) {
              report_warning("end of file in multiline comment");
              break;
            }
            if (c == '\n') ++scrub.owed_newlines;
            if (prev == '*' && c == '/') break;
            prev = c;
          }
          unget_char(' ');
          break;
        }
        if (c == '/') {
          c = skip_to_newline();
          if (c == END_OF_INPUT) report_warning("end of file in comment; newline inserted");
          put('\n');
          scrub.state = 0;
          break;
        }
        unget_char(c);
        if (scrub.state == 9 || scrub.state == 10) scrub.state = 3;
        put('/');
        break;
      }
      case LEX_STRING_QUOTE:
        scrub.quotechar = ch;
        if (scrub.state == 10) put(' ');
        scrub.resume_state = (scrub.state == 9 || scrub.state == 10) ? 3 : scrub.state;
        put(ch);
        scrub.state = 5;
        break;
      case LEX_COLON:
        if (scrub.state == 9 || scrub.state == 10)
          scrub.state = 3;
        else if (scrub.state != 3)
          scrub.state = 1;
        put(':');
        break;
      case LEX_NEWLINE:
        if (scrub.owed_newlines > 0) {
          unget_char('\n');
          --scrub.owed_newlines;
        }
        put('\n');
        scrub.state = 0;
        scrub.symver_state = -1;
        break;
      case LEX_ONE_CHAR_QUOTE: {
        if (scrub.state == 10) {
          put(' ');
          scrub.state = 3;
        }
        int c = get_char();
        int value;
        if (c == END_OF_INPUT) {
          report_warning("end of file after a one-character quote; \\0 inserted");
          value = 0;
        } else if (c == '\\') {
          int e = get_char();
          switch (e) {
            case 'b': value = 8; break;
            case 'f': value = 12; break;
            case 'n': value = 10; break;
            case 'r': value = 13; break;
            case 't': value = 9; break;
            case END_OF_INPUT:
              report_warning("end of file in escape character");
              value = '\\';
              break;
            default: value = e; break;
          }
        } else {
          value = c;
        }
        if (c != END_OF_INPUT) {
          int q = get_char();
          if (q != '\'') unget_char(q);
        }
        char digits[20];
        snprintf(digits, sizeof digits, "%d", value);
        put_text(digits);
        if (digits[1] && scrub.state == 9) scrub.state = 3;
        break;
      }
      case LEX_SYMBOL:
        if (scrub.state == 10) {
          unget_char(ch);
          put(' ');
          scrub.state = 3;
          break;
        }
        if (scrub.state == 3) scrub.state = 9;
        [[fallthrough]];
      default:
        if (scrub.state == 0)
          scrub.state = 11;
        else if (scrub.state == 1)
          scrub.state = 2;
        else if (scrub.state == 9 && cls != LEX_SYMBOL)
          scrub.state = 3;
        else if (scrub.state == 10) {
          scrub.state = 3;
          if (ch == '\\') put(' ');
        }
        put(ch);
        if (cls == LEX_SYMBOL) copy_symbol_run(want);
        break;
    }
  }
}

size_t scrub_chars(size_t (*get)(char*, size_t), char* to, size_t size) {
  scrub_source = get;
  // Room for a whole request up front: growing by doubling from nothing
  // copied and zeroed the output again and again.
  if (scrub.pending.size() < size + 4096 && size <= 65536) scrub.pending.resize(size + 4096);
  scrub_run(size);
  size_t n = std::min(size, scrub.pending_length);
  memcpy(to, scrub.pending.data(), n);
  memmove(&scrub.pending[0], scrub.pending.data() + n, scrub.pending_length - n);
  scrub.pending_length -= n;
  if (n == 0) scrub.input_ended = false;
  return n;
}

scrub_saved_state* app_push() {
  scrub_saved_state* saved = new scrub_saved_state;
  saved->state = scrub;
  scrub = scrub_state();
  return saved;
}

void app_pop(scrub_saved_state* saved) {
  if (saved->state.unread.size() + (saved->state.chunk_length - saved->state.chunk_pos) > 32768 * 2) kesh_abort();
  scrub = saved->state;
  delete saved;
}

const char* scrub_text_source;
size_t scrub_text_remaining;

size_t scrub_string_source(char* buffer, size_t maximum) {
  size_t n = std::min(maximum, scrub_text_remaining);
  memcpy(buffer, scrub_text_source, n);
  scrub_text_source += n;
  scrub_text_remaining -= n;
  return n;
}
