// The text printer of preprocessed output: tokens spaced as in the source
// (and wherever two would otherwise lex as one), line markers on file
// changes and long gaps, #pragma lines handed on.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "internal.h"

namespace {

constexpr const char* punct_spellings[] = {
    "...", "<<=", ">>=", "->*", "##", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
    "&&", "||", "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|=", "::", ".*", "<:", ":>",
    "<%", "%>", "%:", "//", "/*",
};

// The text on its way to the stream: a fixed buffer written out whole
// when the next piece would not fit.
// While plain strings wait to learn the kind of a string that may join
// them later, the text from the first of them on is held aside.
struct outbuf {
  static constexpr size_t room = size_t(1) << 17;
  FILE* f;
  size_t used = 0;
  // The held text and, in it, the plain strings whose spelling depends on
  // what joins them.
  struct held_string {
    size_t offset, len;
    wulm_token token;
  };
  bool holding = false;
  std::string held;
  std::vector<held_string> held_strings;
  char buf[room];
  explicit outbuf(FILE* out) : f(out) {}
  bool flushed = false;  // some text went out already
  void flush() {
    if (used) fwrite(buf, 1, used, f), flushed = true;
    used = 0;
  }
  // The held text goes on to the stream as it stands.
  void release() {
    if (!holding) return;
    holding = false;
    put(held.data(), held.size());
    held.clear();
    held_strings.clear();
  }
  __attribute__((noinline)) void hold(const char* p, size_t n) { held.append(p, n); }
  __attribute__((always_inline)) void put(const char* p, size_t n) {
    if (__builtin_expect(holding, false)) return hold(p, n);
    if (n > room - used) {
      flush();
      if (n > room) {
        fwrite(p, 1, n, f);
        flushed = true;
        return;
      }
    }
    // Most tokens are a few bytes: copied here rather than by a call.
    char* d = buf + used;
    used += n;
    if (n <= 16) {
      for (size_t i = 0; i < n; ++i) d[i] = p[i];
      return;
    }
    memcpy(d, p, n);
  }
  __attribute__((always_inline)) void put(char c) {
    if (__builtin_expect(holding, false)) return hold(&c, 1);
    if (used == room) flush();
    buf[used++] = c;
  }
};

outbuf* current_out = nullptr;
uint32_t current_line_count = 0;  // newlines inside a traditional line

// Text split by files (the client's open_file_text): a level for each file
// being read, from the main file up, each writing its own stream, which
// opens with the first text the file gives.
struct text_level {
  outbuf* ob = nullptr;  // null until the level opens
  size_t parent = 0;     // the level whose text includes this one's
  uint32_t include_file = 0, include_line = 0;  // where the #include stands there
  uint32_t file = 0;     // the file's name
  bool named = false;    // the compiler proper gives the text the file's name
  bool open = false;
  bool inline_text = false;  // in the parent's stream, between line markers
  wulm_printer state;        // the printer's state while another level prints
};
struct split_text {
  std::vector<text_level> levels;
  size_t cur = 0;
  // Counts the entries and returns: the printing loop ends what it holds
  // of a level's text before it prints another's.
  unsigned generation = 0;
  std::vector<text_level> finished;  // returned from, their streams still to end
  std::vector<std::unique_ptr<outbuf>> spare;
};
split_text* split = nullptr;

// joinable[x][y]: some punctuator has the byte x directly before the byte y.
// Made while compiling: a constant, not written at every start.
struct join_table {
  bool t[256][256] = {};
  constexpr join_table() {
    for (const char* p : punct_spellings)
      for (size_t i = 1; p[i]; ++i) t[(unsigned char)p[i - 1]][(unsigned char)p[i]] = true;
  }
};
constexpr join_table join_pairs;
const auto& joinable = join_pairs.t;

void out_str(const std::string& x) { current_out->put(x.data(), x.size()); }

bool needs_space(const wulm_token& a, const wulm_token& b) {
  auto wordy = [](wulm_ttype t) { return t == WT_NAME || t == WT_NUMBER; };
  // A stray backslash before a name would make it a universal character
  // name.
  if (a.type == WT_OTHER) return a.text[0] == '\\' && b.type == WT_NAME;
  if (a.type == WT_NAME && b.type == WT_NUMBER) {
    // A number of name characters only would continue the name.
    for (uint32_t i = 0; i < b.len; ++i)
      if (!isalnum((unsigned char)b.text[i]) && b.text[i] != '_' && b.text[i] != '$') return false;
    return true;
  }
  if (wordy(a.type) && (wordy(b.type) || b.type == WT_STRING || b.type == WT_CHAR)) return true;
  if (a.type == WT_NUMBER && b.type == WT_PUNCT) {
    char c = b.text[0];
    if (c == '.') return true;
    char last = a.text[a.len - 1] | 0x20;
    if ((c == '+' || c == '-') && (last == 'e' || last == 'p')) return true;
    return false;
  }
  if (a.type == WT_PUNCT && b.type == WT_NUMBER) return a.is(".");
  if (a.type == WT_PUNCT && b.type == WT_PUNCT) {
    if (!joinable[(unsigned char)a.text[a.len - 1]][(unsigned char)b.text[0]]) return false;
    char buf[8];
    size_t n = 0;
    for (uint32_t i = 0; i < a.len && n < 4; ++i) buf[n++] = a.text[i];
    for (uint32_t i = 0; i < b.len && n < 6; ++i) buf[n++] = b.text[i];
    for (const char* p : punct_spellings) {
      size_t l = strlen(p);
      if (l > a.len && l <= n && memcmp(p, buf, l) == 0) return true;
    }
    return false;
  }
  return false;
}

void newline(wulm_printer& p) {
  current_out->put('\n');
  p.printed = false;
  ++p.line;
  ++p.phys;
}

void print_marker(wulm_reader* r, wulm_printer& p, uint32_t file, uint32_t line, int flag, bool sysp) {
  if (p.printed) {
    current_out->put('\n');
    p.printed = false;
    ++p.phys;
  }
  p.file = file;
  p.line = line;
  p.sysp = sysp;
  p.need_marker = false;
  if (!p.line_markers) return;
  std::string s = "# " + std::to_string(line) + " \"";
  for (char c : r->file_names[file]) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  s += '"';
  if (flag) s += flag == 1 ? " 1" : " 2";
  if (sysp) s += " 3";
  s += '\n';
  out_str(s);
  ++p.phys;
}

// Split text: the place of something at a file's presumed line, on the
// stream's line that has the same number as its line in the file where a
// marker may stand on the line before (or no marker is needed); else on
// the next line.
void sync_split(wulm_reader* r, wulm_printer& p, uint32_t file, uint32_t line) {
  int64_t target = int64_t(line) - p.shift;
  int64_t next = p.printed ? int64_t(p.phys) + 1 : int64_t(p.phys);
  // The compiler proper keeps quiet about indentation across a directive
  // (a statement that only looks guarded): a lone "#" stands for the
  // directives read since the last text.
  bool directive = p.directives != r->directives_seen;
  p.directives = r->directives_seen;
  if (!p.need_marker && file == p.file && line >= p.line) {
    int64_t lands = int64_t(p.phys) + (line - p.line);
    if (lands == target && directive && target - 1 >= next && line > p.line) {
      while (p.line + 1 < line) newline(p);
      out_str("#");
      newline(p);
      return;
    }
    if (lands == target || target - 1 < next) {
      while (p.line < line) newline(p);
      return;
    }
  } else if (target - 1 < next) {
    print_marker(r, p, file, line, p.marker_flag, p.sysp);
    p.marker_flag = 0;
    return;
  }
  if (p.printed) newline(p);
  while (int64_t(p.phys) < target - 1) newline(p);
  print_marker(r, p, file, line, p.marker_flag, p.sysp);
  p.marker_flag = 0;
}

void switch_level(wulm_reader* r, size_t to) {
  split->levels[split->cur].state = r->printer;
  r->printer = split->levels[to].state;
  split->cur = to;
  current_out = split->levels[to].ob;
}

std::unique_ptr<outbuf> new_outbuf(FILE* f) {
  if (split->spare.empty()) return std::make_unique<outbuf>(f);
  std::unique_ptr<outbuf> ob = std::move(split->spare.back());
  split->spare.pop_back();
  ob->f = f;
  ob->used = 0;
  ob->flushed = false;
  return ob;
}

// The level's stream, opened with its includer's (and the #include in
// that), or its text put in the includer's.
void open_level(wulm_reader* r, size_t i) {
  if (split->levels[i].open) return;
  size_t parent = split->levels[i].parent, back = split->cur;
  open_level(r, parent);
  std::string name;
  bool named = false;
  const text_level& includer = split->levels[parent];
  bool sysp = (i == back ? r->printer : split->levels[i].state).sysp;
  // What system headers include goes into their own text: nothing there
  // needs its lines kept.
  bool system_inside = sysp && includer.state.sysp;
  FILE* f = system_inside ? nullptr
                          : r->hooks.open_file_text(r, r->file_names[split->levels[i].file],
                                                    includer.named ? r->file_names[includer.file] : std::string(),
                                                    sysp, name, named);
  text_level& level = split->levels[i];
  wulm_printer& state = i == back ? r->printer : level.state;
  level.open = true;
  if (f && named) {
    // Its first line needs no marker.
    level.named = true;
    state.need_marker = false;
    state.file = level.file;
    state.line = 1;
  }
  if (!f) {
    text_level& up = split->levels[parent];
    if (up.inline_text && up.state.need_marker && up.state.marker_flag == 1) {
      // The includer's own entry first, on the line of the #include.
      switch_level(r, parent);
      print_marker(r, r->printer, up.file, level.include_line, 1, r->printer.sysp);
      r->printer.marker_flag = 0;
      switch_level(r, back);
    }
    level.inline_text = true;
    level.ob = split->levels[parent].ob;
    state = split->levels[parent].state;
    state.need_marker = true;
    state.marker_flag = 1;
    state.sysp = sysp;
    state.shift = 0;
  } else {
    switch_level(r, parent);
    sync_split(r, r->printer, split->levels[i].include_file, split->levels[i].include_line);
    out_str("#include \"" + name + "\"");
    newline(r->printer);
    switch_level(r, back);
    split->levels[i].ob = new_outbuf(f).release();
  }
  if (i == back) current_out = split->levels[i].ob;
}

void ensure_open(wulm_reader* r) {
  if (split && !split->levels[split->cur].open) open_level(r, split->cur);
}

// A level returned from: the rest of what it holds written, its stream
// flushed.
void end_level(text_level& level) {
  if (!level.open || level.inline_text) return;
  outbuf* ob = level.ob;
  ob->release();
  if (level.state.printed) ob->put('\n');
  ob->flush();
  fflush(ob->f);
  split->spare.emplace_back(ob);
}

// A level for a file included from the current one, at the directive's
// line; and the return from it.
void push_level(wulm_reader* r, uint32_t includer, uint32_t file, bool sysp) {
  text_level level;
  level.parent = split->cur;
  level.file = file;
  level.include_file = includer;
  level.include_line = r->directive_line;
  level.state = r->printer;
  level.state.phys = 1;
  level.state.printed = false;
  level.state.need_marker = true;
  level.state.marker_flag = 0;
  level.state.file = UINT32_MAX;
  level.state.line = 0;
  level.state.shift = 0;
  level.state.sysp = sysp;
  split->levels.push_back(level);
  switch_level(r, split->levels.size() - 1);
  ++split->generation;
}

void pop_level(wulm_reader* r) {
  wulm_printer& p = r->printer;
  text_level level = split->levels.back();
  level.state = p;
  text_level& parent = split->levels[level.parent];
  if (level.inline_text) {
    // The includer goes on in the same stream, after a marker of the return.
    bool parent_sysp = parent.state.sysp;
    int64_t parent_shift = parent.state.shift;
    parent.state = p;
    parent.state.need_marker = true;
    parent.state.marker_flag = 2;
    parent.state.sysp = parent_sysp;
    parent.state.shift = parent_shift;
  }
  split->finished.push_back(level);
  split->levels.pop_back();
  split->cur = split->levels.size() - 1;
  r->printer = split->levels[split->cur].state;
  current_out = split->levels[split->cur].ob;
  ++split->generation;
}

// Text for the compiler proper (split, or with its plain lines copied as
// written): the white space before a token that starts a line, as the
// source has it (tabs too, which the compiler proper counts to the next
// stop when it compares indentations), else blanks up to its column.  A
// macro's expansion stands after the blanks of the line that calls it
// (the latest line start the reader met): else an expansion's line and a
// copied line that the source indents alike would not compare alike.
void indent(wulm_reader* r, const wulm_token& t) {
  if (t.column <= 1) return;
  const wulm_buffer* b = r->top_buffer;
  const char *from = nullptr, *to = nullptr;
  if (!r->token_from_expansion) {
    from = t.text - (t.column - 1);
    to = t.text;
  } else if (b && !b->is_text && r->bol_buffer == b && r->bol_line == t.line &&
             r->bol_file == t.file && r->bol_line_start) {
    from = r->bol_line_start;
    to = from + (t.column - 1);
  }
  bool own = from && b && b->start && from >= b->start && to <= b->limit;
  for (const char* c = from; own && c < to; ++c) own = *c == ' ' || *c == '\t';
  if (own) current_out->put(from, size_t(to - from));
  else out_str(std::string(std::min<uint32_t>(t.column - 1, 200), ' '));
}

void sync_line(wulm_reader* r, wulm_printer& p, const wulm_token& t) {
  // In split text, a system header's lines need not stand on their own
  // lines: nothing there is warned about.
  if (split) ensure_open(r);
  if (split && !p.sysp) return sync_split(r, p, t.file, t.line);
  uint32_t next = p.printed ? p.line + 1 : p.line;
  if (p.need_marker || t.file != p.file || t.line < next || t.line > next + 8) {
    print_marker(r, p, t.file, t.line, split ? p.marker_flag : 0, p.sysp);
    if (split) p.marker_flag = 0;
    return;
  }
  if (p.printed) newline(p);
  while (p.line < t.line) newline(p);
}

// Names whose parenthesised operands hold untranslated strings.
bool keeps_strings(const wulm_token& t) {
  static const char* const names[] = {"asm", "__asm", "__asm__", "__attribute__", "__attribute",
                                      "__declspec", "_Static_assert", "static_assert", "_Pragma"};
  for (const char* n : names)
    if (t.len == strlen(n) && memcmp(t.text, n, t.len) == 0) return true;
  return false;
}

// A plain string joined to a wide one: converted as wide, its prefix
// written, where the wide set is another than the compiler proper's.
bool respelled_as_wide(wulm_reader* r, const wulm_token& t, std::string& text) {
  if (!r->settings.wide_charset_name) return false;
  wulm_setup_converters(r);
  if (r->wide_conv.identity()) return false;
  std::string wide = "L" + t.spelling();
  wulm_token w = t;
  w.text = wide.data();
  w.len = uint32_t(wide.size());
  return wulm_respell_literal(r, w, text);
}

// The plain strings held, now that a string of the given prefix joins
// them: as wide for 'L', in their own spelling for a UTF literal; then the
// held text goes on.
void settle_held_strings(wulm_reader* r, outbuf& ob, char prefix) {
  std::string text, out;
  size_t from = 0;
  for (const outbuf::held_string& h : ob.held_strings) {
    out.append(ob.held, from, h.offset - from);
    if (prefix == 'L' && respelled_as_wide(r, h.token, text)) out += text;
    else out.append(h.token.text, h.token.len);
    from = h.offset + h.len;
  }
  out.append(ob.held, from, std::string::npos);
  ob.held.swap(out);
  ob.release();
}

// A plain or wide literal in the execution sets, when they are not the
// source set; the text to print, or false for the token's own spelling.
// A string joined to a wide one is converted as wide, and one joined to a
// UTF literal stays as it is, whichever of them comes first: plain strings
// are held until a string of another kind joins them or something else
// comes.
bool respelled(wulm_reader* r, wulm_printer& p, const wulm_token& t, std::string& text) {
  outbuf& ob = *current_out;
  if (ob.holding && t.type != WT_STRING) ob.release();
  if (t.type == WT_NAME) {
    p.keep_after_name = keeps_strings(t);
    p.prev_extern = t.len == 6 && memcmp(t.text, "extern", 6) == 0;
    p.string_prefix = 0;
    return false;
  }
  bool extern_before = p.prev_extern;
  p.prev_extern = false;
  if (t.type == WT_PUNCT && t.len == 1) {
    if (t.text[0] == '(') {
      if (p.keep_after_name && p.keep_until_depth < 0) p.keep_until_depth = p.paren_depth;
      ++p.paren_depth;
    } else if (t.text[0] == ')' && p.paren_depth > 0) {
      if (--p.paren_depth == p.keep_until_depth) p.keep_until_depth = -1;
    }
  }
  p.keep_after_name = false;
  char joined = t.type == WT_STRING ? p.string_prefix : 0;
  p.string_prefix = 0;
  if ((t.type != WT_STRING && t.type != WT_CHAR) || p.keep_until_depth >= 0 || extern_before) return false;
  char k = t.text[0];
  bool plain = k == '"' || k == '\'' || k == 'R';
  if (t.type == WT_STRING) p.string_prefix = plain ? (joined ? joined : '"') : k;
  if (plain && joined && joined != '"') return joined == 'L' && respelled_as_wide(r, t, text);
  if (t.type == WT_STRING && !plain && ob.holding) settle_held_strings(r, ob, k);
  bool converted = false;
  if (plain ? r->settings.narrow_charset_name != nullptr : k == 'L' && r->settings.wide_charset_name != nullptr) {
    wulm_setup_converters(r);
    if (!(plain ? r->narrow_conv : r->wide_conv).identity()) converted = wulm_respell_literal(r, t, text);
  }
  if (t.type == WT_STRING && plain) {
    // Held, with the text it is printed as, until the kind of the strings
    // joined to it is known.
    if (!converted) text = t.spelling();
    ob.holding = true;
    ob.held_strings.push_back({ob.held.size(), text.size(), t});
    return true;
  }
  return converted;
}

}  // namespace

void wulm_print_directive(wulm_reader* r, const wulm_token& at, const std::string& text) {
  wulm_printer& p = r->printer;
  if (!p.active || !current_out) return;
  sync_line(r, p, at);
  out_str(text);
  newline(p);
}

void wulm_print_preprocessed_text(wulm_reader* r, const std::string& text) {
  wulm_printer& p = r->printer;
  if (split && p.active) {
    // A stream of its own, included where the header is.
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    push_level(r, b ? b->name_index : 0, b ? b->name_index : 0, false);
    ensure_open(r);
    out_str(text);
    r->printer.printed = !text.empty() && text.back() != '\n';
    pop_level(r);
    return;
  }
  if (!p.active || !current_out) return;
  if (p.printed) newline(p);
  out_str(text);
  if (!text.empty() && text.back() != '\n') current_out->put('\n');
  p.printed = false;
  // What follows says again where it comes from.
  p.need_marker = true;
}

void wulm_print_file_change(wulm_reader* r, uint32_t name_index, uint32_t line, int flag, bool sysp) {
  wulm_printer& p = r->printer;
  if (split && p.active) {
    // #line and the like: the marker goes where the next text stands.
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    p.shift = b ? b->line_shift : 0;
    p.sysp = sysp;
    p.need_marker = true;
    if (flag == 0) return;
    ensure_open(r);
    print_marker(r, p, name_index, line, flag, sysp);
    return;
  }
  if (!p.active) {
    p.file = name_index;
    p.line = line;
    p.sysp = sysp;
    p.need_marker = true;
    p.marker_flag = flag;
    return;
  }
  print_marker(r, p, name_index, line, flag, sysp);
}

namespace {

// The levels at the start: the main file, and above it the files the
// command line has read first, each included from a line of its own of
// "<built-in>" as the compiler proper has them.
void start_split(wulm_reader* r, outbuf* main_out) {
  std::vector<wulm_buffer*> files;
  for (wulm_buffer* b = r->top_buffer; b; b = b->prev)
    if (b->file) files.push_back(b);
  std::reverse(files.begin(), files.end());
  wulm_printer fresh = r->printer;
  fresh.phys = 1;
  fresh.printed = false;
  fresh.need_marker = true;
  fresh.marker_flag = 0;
  fresh.file = UINT32_MAX;
  fresh.line = 0;
  fresh.shift = 0;
  uint32_t builtin = wulm_file_name_index(r, "<built-in>");
  for (size_t i = 0; i < files.size(); ++i) {
    text_level level;
    level.state = fresh;
    level.state.sysp = files[i]->sysp;
    level.file = files[i]->name_index;
    if (i == 0) {
      level.ob = main_out;
      level.open = true;
      level.named = r->settings.main_text_named;
      if (r->settings.main_text_named) {
        level.state.need_marker = false;
        level.state.file = files[i]->name_index;
        level.state.line = 1;
      }
    } else {
      level.include_file = builtin;
      level.include_line = uint32_t(files.size() - i);
    }
    split->levels.push_back(level);
  }
  if (split->levels.empty()) {
    text_level level;
    level.state = fresh;
    level.ob = main_out;
    level.open = true;
    split->levels.push_back(level);
  }
  split->cur = split->levels.size() - 1;
  r->printer = split->levels[split->cur].state;
  current_out = split->levels[split->cur].ob;
}

}  // namespace

void wulm_print_include_change(wulm_reader* r, uint32_t name_index, uint32_t line, int flag, bool sysp) {
  wulm_printer& p = r->printer;
  if (!split || !p.active || flag == 0) return wulm_print_file_change(r, name_index, line, flag, sysp);
  wulm_buffer* below = r->top_buffer ? r->top_buffer->prev : nullptr;
  while (below && !below->file) below = below->prev;
  if (flag == 1) push_level(r, below ? below->name_index : name_index, name_index, sysp);
  else if (split->levels.size() > 1) pop_level(r);
  ++split->generation;
}

void wulm_preprocess_to_stream(wulm_reader* r, FILE* out, bool line_markers) {
  wulm_printer& p = r->printer;
  std::unique_ptr<outbuf> held(new outbuf(out));
  outbuf* obp = held.get();
  current_out = obp;
  p.active = true;
  p.line_markers = line_markers;
  std::unique_ptr<split_text> split_state;
  if (r->hooks.open_file_text && line_markers && !r->settings.traditional_mode) {
    split_state = std::make_unique<split_text>();
    split = split_state.get();
    start_split(r, obp);
  } else if (r->top_buffer) {
    print_marker(r, p, r->top_buffer->name_index, 1, 0, r->top_buffer->sysp);
  }
  if (r->settings.traditional_mode) {
    wulm_preprocess_traditional(
        r, p,
        [](const std::string& s) {
          out_str(s);
          for (char c : s) current_line_count += c == '\n';
        },
        [](wulm_reader* rr, uint32_t file, uint32_t line) {
          wulm_token t;
          t.file = file;
          t.line = line;
          rr->printer.line += current_line_count;
          current_line_count = 0;
          sync_line(rr, rr->printer, t);
        });
    if (p.printed) newline(p);
    obp->flush();
    current_out = nullptr;
    p.active = false;
    return;
  }
  wulm_token prev;
  bool have_prev = false, pad_white = false;
  // The stretch of expanded text being printed: held from its start until
  // its end, when the client's marks go around it.  The marks stand right
  // before its first token and right after its last, on their lines, never
  // on a line marker's or a directive's line that follows.  An operator of
  // the source next to a stretch that is an operand by itself (a name or a
  // constant) goes into it, since what the operator joins came from a
  // macro.
  auto* mark = r->settings.respell_literals ? nullptr : r->hooks.mark_expansion;
  bool in_stretch = false, stretch_punct = false, ends_after_next = false;
  size_t stretch_end = 0;
  // The operator before the stretch (op_from its place in the held text,
  // op_held while it waits for an expansion) and the one after it.
  bool op_held = false, op_before = false, op_after = false;
  size_t op_from = 0, core_from = 0, core_end = 0;
  std::string stretch, open, close;
  auto joining_operator = [](const wulm_token& t) {
    if (t.type != WT_PUNCT || t.len > 2) return false;
    static const char* const ops[] = {"=", "==", "!=", "<", ">", "<=", ">="};
    for (const char* o : ops)
      if (t.is(o)) return true;
    return false;
  };
  auto lone_operand = [](const std::string& x) {
    for (char c : x)
      if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_ ().+-~'", c)) return false;
    return true;
  };
  auto end_stretch = [&](bool marked) {
    if (!in_stretch) return;
    size_t from = core_from, end = core_end;
    bool punct = stretch_punct;
    int kind = ends_after_next ? WULM_MARK_EMPTY : WULM_MARK_EXPANSION;
    if ((op_before || op_after) && lone_operand(obp->held.substr(core_from, core_end - core_from))) {
      if (op_before) from = op_from;
      if (op_after) end = stretch_end;
      punct = true;
      kind = WULM_MARK_OPERAND;
    }
    // Marks with no token between them would stand alone on a line that
    // may be a line marker's.
    if (marked && end > from && (punct || ends_after_next)) {
      stretch.assign(obp->held, from, end - from);
      open.clear();
      close.clear();
      mark(r, stretch, kind, open, close);
      // Set apart from what comes before and after, which it must not join;
      // the close first, where the offsets still hold.
      if (!close.empty()) obp->held.insert(end, " " + close + " ");
      if (!open.empty()) obp->held.insert(from, " " + open + " ");
    }
    in_stretch = ends_after_next = op_before = op_after = false;
    obp->release();
  };
  auto begin_stretch = [&] {
    if (in_stretch) return;
    in_stretch = true;
    stretch_punct = false;
    op_before = op_held;
    op_held = false;
    obp->holding = true;
    core_from = core_end = stretch_end = obp->held.size();
  };
  bool copy_plain = r->settings.copy_plain_lines && !r->settings.respell_literals &&
                    !r->settings.input_preprocessed && r->settings.language != lang_asm;
  // Split text: what the loop holds of a level's text ends there before
  // another level prints; levels returned from end.
  unsigned seen_generation = 0;
  auto level_check = [&] {
    if (!split || split->generation == seen_generation) return;
    seen_generation = split->generation;
    if (obp) {
      if (in_stretch) end_stretch(!ends_after_next);
      if (op_held) obp->release();
      op_held = false;
    }
    for (text_level& level : split->finished) end_level(level);
    split->finished.clear();
    obp = current_out;
  };
  auto open_here = [&] {
    if (!split) return;
    ensure_open(r);
    obp = current_out;
  };
  for (;;) {
    if (copy_plain && !in_stretch) {
      const char *from, *to;
      wulm_token at;
      if (int k = wulm_take_plain_line(r, &from, &to, &at.file, &at.line)) {
        if (k == 2) {
          level_check();
          open_here();
          sync_line(r, p, at);
          obp->put(from, size_t(to - from));
          p.printed = true;
          have_prev = pad_white = false;
        }
        continue;
      }
    }
    wulm_token t;
    wulm_get_token(r, &t);
    level_check();
    if (t.type == WT_PADDING) {
      pad_white |= (t.flags & TF_PREV_WHITE) != 0;
      bool empty_expansion = mark && r->token_from_expansion && !in_stretch;
      // Nothing to place in a file that has given no text yet.
      if (split && !split->levels[split->cur].open && !empty_expansion) continue;
      open_here();
      if (t.flags & TF_BOL) sync_line(r, p, t);
      if (mark && r->token_from_expansion && !in_stretch) {
        // An empty expansion: what follows it stands where the macro was.
        begin_stretch();
        op_before = false;
        ends_after_next = true;
      }
      continue;
    }
    if (t.type == WT_EOF) break;
    open_here();
    bool expanded = mark && r->token_from_expansion;
    bool closes_after = false;
    if (in_stretch && !expanded && !ends_after_next && t.type != WT_PRAGMA && joining_operator(t) &&
        !(t.flags & TF_BOL) && !p.need_marker && t.file == p.file)
      closes_after = op_after = true;
    else if (in_stretch && ((!expanded && !ends_after_next) || t.type == WT_PRAGMA))
      end_stretch(true);
    // An empty expansion at the end of a line stands for nothing the
    // compiler proper would say anything about.
    if (in_stretch && ends_after_next && ((t.flags & TF_BOL) || p.need_marker || t.file != p.file))
      end_stretch(false);
    // The held operator waits through opening parentheses only.
    if (op_held && !expanded && !t.is("(")) {
      op_held = false;
      if (!in_stretch) obp->release();
    }
    if (t.type == WT_PRAGMA && split && (t.flags & TF_FROM_MACRO) && t.len > 7 && memcmp(t.text, "#pragma", 7) == 0) {
      // Split text: the operator where it stood, so that the lines stay.
      if (p.need_marker || (t.file == p.file && t.line > p.line)) sync_line(r, p, t);
      else if (p.printed) obp->put(' ');
      std::string op = "_Pragma(\"";
      for (uint32_t i = t.text[7] == ' ' ? 8 : 7; i < t.len; ++i) {
        if (t.text[i] == '"' || t.text[i] == '\\') op += '\\';
        op += t.text[i];
      }
      out_str(op + "\")");
      p.printed = true;
      have_prev = false;
      continue;
    }
    if (t.type == WT_PRAGMA) {
      if (p.printed) newline(p);
      if (split && !(t.flags & TF_FROM_MACRO)) sync_line(r, p, t);
      else if (!(t.flags & TF_FROM_MACRO) && t.file == p.file && t.line >= p.line && t.line <= p.line + 8)
        while (p.line < t.line) newline(p);
      obp->put(t.text, t.len);
      newline(p);
      if (t.flags & TF_FROM_MACRO) p.need_marker = true;
      have_prev = false;
      continue;
    }
    if (t.flags & TF_BOL) {
      sync_line(r, p, t);
      if (split || copy_plain) indent(r, t);
      else if (t.column > 1) {
        std::string sp(std::min<uint32_t>(t.column - 1, 200), ' ');
        out_str(sp);
      }
    } else if (p.need_marker) {
      sync_line(r, p, t);
    } else if (split && !r->token_from_expansion && t.file == p.file && t.line > p.line) {
      // Split text keeps what follows a macro call or a comment over
      // several lines on its own line.
      sync_line(r, p, t);
      indent(r, t);
    } else if (p.printed && have_prev &&
               ((t.flags & TF_PREV_WHITE) || pad_white || needs_space(prev, t))) {
      obp->put(' ');
    }
    if (expanded) {
      begin_stretch();
      ends_after_next = false;
      stretch_punct |= t.type == WT_PUNCT;
    } else if (mark && !in_stretch && !op_held && joining_operator(t)) {
      // Held in case an expansion follows.
      obp->holding = true;
      op_from = obp->held.size();
      op_held = true;
    }
    std::string spelled;
    if (r->settings.respell_literals && respelled(r, p, t, spelled))
      out_str(spelled);
    else if (__builtin_expect(t.flags & TF_DIGRAPH, 0)) {
      std::string_view k = wulm_kind_text(t);
      obp->put(k.data(), k.size());
    }
    else
      obp->put(t.text, t.len);
    if (in_stretch) {
      stretch_end = obp->held.size();
      if (expanded || ends_after_next) core_end = stretch_end;
    }
    if (ends_after_next || closes_after) end_stretch(true);
    if (t.type == WT_COMMENT) {
      // The lines a block comment spans are lines of the output.
      for (uint32_t i = 0; i < t.len; ++i)
        if (t.text[i] == '\n') ++p.line, ++p.phys;
    }
    p.printed = true;
    prev = t;
    have_prev = true;
    pad_white = false;
  }
  if (split) {
    while (split->levels.size() > 1) wulm_print_include_change(r, 0, 0, 2, false);
    level_check();
    open_here();
  }
  end_stretch(true);
  obp->release();
  if (split && split->levels[0].named && r->main_file) {
    // The main file's text ends where its file ends, on the same line and
    // column, where the compiler proper places what it says about the end
    // of the input (and whether a newline ends it).
    const wulm_file* f = r->main_file;
    const char* text = f->mapped ? f->mapped : f->contents.data();
    size_t size = f->mapped ? f->mapped_size : f->contents.size();
    uint32_t lines = 1;
    const char* tail = text;
    for (const char* c = text; (c = static_cast<const char*>(memchr(c, '\n', size_t(text + size - c)))); ++c)
      ++lines, tail = c + 1;
    size_t tail_len = size_t(text + size - tail);
    if (p.phys < lines) {
      if (p.printed) newline(p);
      while (p.phys < lines) newline(p);
    }
    if (p.phys == lines && tail_len) {
      // What the last line holds already.
      size_t at = obp->used, had = 0;
      while (at > 0 && obp->buf[at - 1] != '\n') --at, ++had;
      if (at > 0 || !obp->flushed || !p.printed) {
        if (had < tail_len) obp->put(std::string(tail_len - had, ' ').c_str(), tail_len - had);
        p.printed = false;
      }
    }
  }
  if (p.printed) newline(p);
  obp->flush();
  current_out = nullptr;
  p.active = false;
  split = nullptr;
}
