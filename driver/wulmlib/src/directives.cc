// Directives: the directive table, #define and #undef, the include family,
// conditional groups, #line and line markers, #error and #warning, #ident,
// assertions, and the pragmas the library handles itself.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "internal.h"

namespace {

// COND rows run even inside a skipped group, because nesting has to be followed there. IF_COND
// rows open a group, which makes them the only directives that leave the include-guard state alone
// at the top level of a file. INCL, EXTENSION and DEPRECATED choose diagnostics in
// wulm_process_directive.
enum dir_flags : uint8_t { COND = 1, IF_COND = 2, INCL = 4, EXTENSION = 8, DEPRECATED = 16, EXPAND = 32 };

struct directive_row {
  const char* name;
  void (*handler)(wulm_reader*, const wulm_token&);
  uint8_t flags;
};

void do_define(wulm_reader*, const wulm_token&);
void do_include(wulm_reader*, const wulm_token&);
void do_endif(wulm_reader*, const wulm_token&);
void do_ifdef(wulm_reader*, const wulm_token&);
void do_if(wulm_reader*, const wulm_token&);
void do_else(wulm_reader*, const wulm_token&);
void do_ifndef(wulm_reader*, const wulm_token&);
void do_undef(wulm_reader*, const wulm_token&);
void do_line(wulm_reader*, const wulm_token&);
void do_elif(wulm_reader*, const wulm_token&);
void do_error(wulm_reader*, const wulm_token&);
void do_pragma(wulm_reader*, const wulm_token&);
void do_warning(wulm_reader*, const wulm_token&);
void do_include_next(wulm_reader*, const wulm_token&);
void do_ident(wulm_reader*, const wulm_token&);
void do_import(wulm_reader*, const wulm_token&);
void do_assert(wulm_reader*, const wulm_token&);
void do_unassert(wulm_reader*, const wulm_token&);

// A row's position plus one is cached in the name's directive_index, a uint8_t, with 0 for "not
// looked up yet" and the row count plus one for "no directive". Rows may be reordered, but that
// last value must still fit in eight bits.
const directive_row directive_table[] = {
    {"define", do_define, 0},
    {"include", do_include, INCL | EXPAND},
    {"endif", do_endif, COND},
    {"ifdef", do_ifdef, COND | IF_COND},
    {"if", do_if, COND | IF_COND | EXPAND},
    {"else", do_else, COND},
    {"ifndef", do_ifndef, COND | IF_COND},
    {"undef", do_undef, 0},
    {"line", do_line, EXPAND},
    {"elif", do_elif, COND | EXPAND},
    {"error", do_error, 0},
    {"pragma", do_pragma, 0},
    {"warning", do_warning, EXTENSION},
    {"include_next", do_include_next, INCL | EXPAND | EXTENSION},
    {"ident", do_ident, EXTENSION},
    {"import", do_import, INCL | EXPAND | EXTENSION},
    {"assert", do_assert, EXTENSION | DEPRECATED},
    {"unassert", do_unassert, EXTENSION | DEPRECATED},
    {"sccs", do_ident, EXTENSION},
};

const directive_row* active = nullptr;

// The next token of the directive line, macros expanded, padding skipped.
void expanded(wulm_reader* r, wulm_token* t) {
  do
    wulm_get_token(r, t);
  while (t->type == WT_PADDING);
}

// Looks at one token only; what follows it is dropped later by wulm_skip_rest_of_line. With expand
// set, a trailing macro that expands to nothing brings no complaint.
void check_eol(wulm_reader* r, const char* name, bool expand) {
  wulm_token t;
  if (expand)
    expanded(r, &t);
  else
    wulm_lex_direct(r, &t);
  if (t.type != WT_EOF)
    wulm_report(r, WULM_LEVEL_PEDWARN, "extra tokens at end of #%s directive", name);
}

void check_eol_endif(wulm_reader* r, const char* name) {
  wulm_token t;
  wulm_lex_direct(r, &t);
  if (t.type != WT_EOF && r->settings.warn_endif_text)
    wulm_report_warning(r, WULM_REASON_ENDIF_LABELS, "extra tokens at end of #%s directive", name);
}

// Returns null once an error has been reported, so callers just give up. The reserved names are
// refused for #define and #undef only; #ifdef and #ifndef may test them.
wulm_hashnode* lex_macro_node(wulm_reader* r, const char* dname, bool is_def_or_undef) {
  wulm_token t;
  wulm_lex_direct(r, &t);
  if (t.type == WT_NAME) {
    wulm_hashnode* n = t.node;
    if (is_def_or_undef && n == r->node_defined) {
      wulm_report(r, WULM_LEVEL_ERROR, "\"defined\" cannot be used as a macro name");
      return nullptr;
    }
    if (is_def_or_undef && (n == r->node_has_include || n == r->node_has_include_next)) {
      wulm_report(r, WULM_LEVEL_ERROR, "\"__has_include__\" cannot be used as a macro name");
      return nullptr;
    }
    return n;
  }
  // In C++ mode a word operator such as "and" arrives as punctuation without a node, so it is told
  // from real punctuation by its first letter and gets a clearer message.
  if (t.type == WT_PUNCT && r->settings.cxx_mode && t.node == nullptr && isalpha((unsigned char)r->last_token.text[0])) {
    wulm_report(r, WULM_LEVEL_ERROR, "\"%.*s\" cannot be used as a macro name as it is an operator in C++",
                int(t.len), t.text);
    return nullptr;
  }
  if (t.type == WT_EOF)
    wulm_report(r, WULM_LEVEL_ERROR, "no macro name given in #%s directive", dname);
  else
    wulm_report(r, WULM_LEVEL_ERROR, "macro names must be identifiers");
  return nullptr;
}

void do_define(wulm_reader* r, const wulm_token& at) {
  wulm_hashnode* n = lex_macro_node(r, "define", true);
  if (!n) return;
  if (n->node_flags & HN_POISONED) {
    wulm_report(r, WULM_LEVEL_ERROR, "attempt to use poisoned \"%s\"", n->spelling);
  }
  // The raw text after the name is located before wulm_create_definition reads past it, because
  // traditional mode records the body from these characters and not from tokens. A last line
  // without a newline ends at the buffer's limit.
  wulm_buffer* b = r->top_buffer;
  const char* text = b->cur;
  const char* end = static_cast<const char*>(memchr(text, '\n', size_t(b->limit - text)));
  if (!end) end = b->limit;
  r->define_keeps_comments = !r->settings.drop_comments_in_expansions;
  bool defined = wulm_create_definition(r, n);
  // Cleared before the result is tested, so a failed definition does not leave the flag on for
  // later lines.
  r->define_keeps_comments = false;
  if (!defined) return;
  if (r->settings.traditional_mode) {
    while (text < end && (*text == ' ' || *text == '\t')) ++text;
    wulm_record_trad_definition(r, n, text, size_t(end - text));
  }
  if (r->settings.keep_defines)
    wulm_print_directive(r, at, "#define " + wulm_macro_definition(r, n));
  else if (r->settings.keep_define_names)
    wulm_print_directive(r, at, "#define " + std::string(n->spelling, n->spelling_len));
}

void do_undef(wulm_reader* r, const wulm_token& at) {
  wulm_hashnode* n = lex_macro_node(r, "undef", true);
  if (!n) return;
  // Printed before the name is looked at, so an #undef of a name that is no macro shows up in the
  // output as well.
  if (r->settings.keep_defines || r->settings.keep_define_names)
    wulm_print_directive(r, at, "#undef " + std::string(n->spelling, n->spelling_len));
  if (n->node_kind == NK_MACRO) {
    if (n->node_flags & HN_WARN_REDEF)
      wulm_report_warning(r, WULM_REASON_BUILTIN_MACRO_REDEFINED, "undefining \"%s\"", n->spelling);
    // Must come before wulm_undefine, while the name still is a macro with its definition.
    if (r->settings.warn_unused_macro) wulm_check_unused_macro(r, n, nullptr);
    wulm_undefine(r, n);
  }
  check_eol(r, "undef", false);
}

// Reads the header name of an include-like directive; false on error.
bool parse_include(wulm_reader* r, const char* dname, std::string& name, bool& angle) {
  // The flag is on for the first token only, so that <a.h> can be read as one header name. It is
  // off again before check_eol, where a '<' is plain punctuation. A '<' that comes out of a macro
  // is glued together by wulm_read_header_name instead.
  r->angle_headers_ok = true;
  wulm_token t;
  expanded(r, &t);
  r->angle_headers_ok = false;
  if (!wulm_read_header_name(r, t, name, angle)) {
    wulm_report(r, WULM_LEVEL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>", dname);
    return false;
  }
  if (name.empty()) {
    wulm_report(r, WULM_LEVEL_ERROR, "empty filename in #%s", dname);
    return false;
  }
  check_eol(r, dname, true);
  return true;
}

void include_common(wulm_reader* r, const wulm_token& at, const char* dname, bool next) {
  std::string name;
  bool angle;
  if (!parse_include(r, dname, name, angle)) return;
  // Two limits share one message: a nesting depth of 200, and 262144 files entered in total, which
  // also stops includes that are not deep but never end.
  if (r->include_depth >= 200 || r->files_entered >= (1u << 18)) {
    wulm_report(r, WULM_LEVEL_ERROR, "#include nested too deeply");
    return;
  }
  // The rest of the line is consumed before the new file starts.
  wulm_skip_rest_of_line(r);
  if (r->settings.keep_includes)
    wulm_print_directive(r, at, std::string("#") + dname + (angle ? " <" : " \"") + name + (angle ? ">" : "\""));
  // This may put a new buffer on top; wulm_process_directive compares top_buffer before and after
  // the handler to notice it.
  wulm_stack_include(r, name, angle, next, at, dname);
}

void do_include(wulm_reader* r, const wulm_token& at) { include_common(r, at, "include", false); }
void do_import(wulm_reader* r, const wulm_token& at) {
  wulm_report_warning(r, WULM_REASON_DEPRECATED, "#%s is a deprecated HALC extension", "import");
  include_common(r, at, "import", false);
}
void do_include_next(wulm_reader* r, const wulm_token& at) {
  bool next = true;
  wulm_buffer* b = r->top_buffer;
  // Without an including file there is no search position to go on from, so the directive warns
  // and then acts as a plain #include.
  if (!b || !b->prev || !b->file || b->file == r->main_file) {
    wulm_report_warning(r, WULM_REASON_NONE, "#include_next in primary source file");
    next = false;
  }
  include_common(r, at, "include_next", next);
}

// Opens a group on the current buffer and updates the include-guard state. That state is 0 while
// nothing has been seen, 1 inside a candidate's group, 2 once that group is closed, and 3 when the
// file cannot be guarded. A second top-level group after the guard's #endif therefore turns 2 into
// 3.
void push_conditional(wulm_reader* r, bool skip, const char* name, wulm_hashnode* guard) {
  wulm_buffer* b = r->top_buffer;
  wulm_if_group g;
  g.line = r->directive_line;
  g.column = r->directive_column;
  g.was_skipping = r->skipping;
  // True when no later branch may be taken, because this one is or because the whole group lies in
  // skipped text. "#if 1" stores true, and "#if 0" in live text stores false, leaving #elif and
  // #else a chance.
  g.skip_elses = r->skipping || !skip;
  g.seen_else = false;
  g.directive = name;
  g.guard = guard;
  // Include-guard candidate: the first thing in the file.
  if (b->guard_state == 0 && b->ifs.empty() && guard) {
    b->guard_state = 1;
    b->guard_candidate = guard;
  } else if (b->ifs.empty() && b->guard_state != 1) {
    b->guard_state = 3;
  }
  b->ifs.push_back(g);
  // The old value is kept in the result, so a true condition inside skipped text cannot switch
  // output back on.
  r->skipping = r->skipping || skip;
}

// #ifdef and #ifndef; the name of #ifndef may be an include guard.
void ifdef_common(wulm_reader* r, const char* name, bool negate) {
  // Stays true if the text is already being skipped or the name is bad. After a bad name in live
  // text the group is skipped, but its #else is still taken.
  bool skip = true;
  wulm_hashnode* n = nullptr;
  if (!r->skipping) {
    n = lex_macro_node(r, name, false);
    if (n) {
      // For #ifdef of a defined name this is true == false, so the group is read; for #ifndef of
      // the same name it is true == true, so the group is skipped.
      skip = (n->node_kind == NK_MACRO) == negate;
      // Testing a name counts as using it, which matters to the warning about unused macros.
      n->node_flags |= HN_USED;
      if (n->macro_def) n->macro_def->used = true;
      check_eol(r, name, false);
    }
  }
  // Only #ifndef hands on its name, as "#ifdef X" cannot guard a file against a second reading.
  push_conditional(r, skip, name, negate ? n : nullptr);
}

void do_ifdef(wulm_reader* r, const wulm_token&) { ifdef_common(r, "ifdef", false); }
void do_ifndef(wulm_reader* r, const wulm_token&) { ifdef_common(r, "ifndef", true); }

bool condition_value(wulm_reader* r, const char* directive) {
  return r->settings.traditional_mode ? wulm_trad_condition(r, directive) : wulm_eval_expression(r, directive);
}

void do_if(wulm_reader* r, const wulm_token&) {
  // In skipped text the expression is not evaluated at all, so nothing in it is reported, and the
  // group is pushed as skipped just to match its #endif.
  bool skip = true;
  wulm_hashnode* guard = nullptr;
  if (!r->skipping) {
    wulm_buffer* b = r->top_buffer;
    // "#if !defined X" also counts as an include guard.
    bool maybe_guard = b->guard_state == 0 && b->ifs.empty();
    skip = !condition_value(r, "if");
    if (maybe_guard) guard = b->guard_candidate;  // set by the expression when it is !defined X
    b->guard_candidate = nullptr;
  }
  push_conditional(r, skip, "if", guard);
}

// The open group an #elif or #else continues, or null after the error.
wulm_if_group* continued_group(wulm_reader* r, const char* name) {
  wulm_buffer* b = r->top_buffer;
  // Groups belong to a buffer, so an #else cannot continue an #if opened in the including file.
  if (b->ifs.empty()) {
    wulm_report(r, WULM_LEVEL_ERROR, "#%s without #if", name);
    return nullptr;
  }
  wulm_if_group& g = b->ifs.back();
  // The error does not end the work: the group is still returned. do_else has left skip_elses
  // true, so a branch after #else is skipped anyway.
  if (g.seen_else) {
    wulm_report(r, WULM_LEVEL_ERROR, "#%s after #else", name);
    wulm_report_line(r, WULM_LEVEL_NOTE, b->name_index, g.line, g.column, "the conditional began here");
  }
  g.directive = name;
  // A guard's group has no other branches.
  if (b->ifs.size() == 1 && b->guard_state == 1) b->guard_state = 3;
  return &g;
}

void do_elif(wulm_reader* r, const wulm_token&) {
  wulm_if_group* g = continued_group(r, "elif");
  if (!g) return;
  // An earlier branch was taken or the surrounding text is skipped, so the expression is not even
  // evaluated and cannot cause errors.
  if (g->skip_elses) {
    r->skipping = true;
    return;
  }
  // Skipping is lifted while the expression is read and then set from its value. In "#if 0",
  // "#elif 1", "#else", the #elif finds skip_elses false, gets a true value and sets skip_elses,
  // so the #else is skipped.
  r->skipping = false;
  bool value = condition_value(r, "elif");
  r->skipping = !value;
  g->skip_elses = value;
}

void do_else(wulm_reader* r, const wulm_token&) {
  wulm_if_group* gp = continued_group(r, "else");
  if (!gp) return;
  wulm_if_group& g = *gp;
  g.seen_else = true;
  // Read before the next line sets skip_elses; in the other order no #else would ever be taken.
  // Setting it then closes the group to further branches.
  r->skipping = g.skip_elses;
  g.skip_elses = true;
  if (!g.was_skipping) check_eol_endif(r, "else");
}

void do_endif(wulm_reader* r, const wulm_token&) {
  wulm_buffer* b = r->top_buffer;
  if (b->ifs.empty()) {
    wulm_report(r, WULM_LEVEL_ERROR, "#endif without #if");
    return;
  }
  // Copied, not referenced, because pop_back destroys the entry and its fields are needed below.
  wulm_if_group g = b->ifs.back();
  b->ifs.pop_back();
  if (!g.was_skipping) check_eol_endif(r, "endif");
  // Goes back to the state from before the #if, whatever the branches did in between.
  r->skipping = g.was_skipping;
  // The outermost guard group is closed. Any directive that follows at top level moves the state
  // on to 3.
  if (b->ifs.empty() && b->guard_state == 1) b->guard_state = 2;
}

// Takes decimal digits with optional ' separators, so 1'000 is 1000 while 0x10 and 10u are
// refused. The caller decides what to do about a wrapped value.
bool parse_line_number(const wulm_token& t, unsigned long long* v, bool* wrapped) {
  if (t.type != WT_NUMBER) return false;
  unsigned long long x = 0;
  *wrapped = false;
  for (uint32_t i = 0; i < t.len; ++i) {
    char c = t.text[i];
    if (c == '\'' ) continue;
    if (c < '0' || c > '9') return false;
    unsigned long long nx = x * 10 + unsigned(c - '0');
    // Dividing back shows the overflow: for 18446744073709551616 the last step wraps to 0, and 0 /
    // 10 is not the previous x. The flag stays set from then on.
    if (nx / 10 != x) *wrapped = true;
    x = nx;
  }
  *v = x;
  return true;
}

// Drops the quotes and reduces each backslash pair to its second character. No other escapes are
// decoded, so \n becomes a plain n. The bound on i keeps the closing quote out of the name.
std::string unquote_filename(const wulm_token& t) {
  std::string s;
  for (uint32_t i = 1; i + 1 < t.len; ++i) {
    if (t.text[i] == '\\' && i + 2 < t.len) ++i;
    s += t.text[i];
  }
  return s;
}

// Name and system-header state are changed in the buffer only; its file pointer still names the
// file really being read.
void change_file_name(wulm_reader* r, const std::string& name, uint32_t line, int flag, bool sysp) {
  wulm_buffer* b = r->top_buffer;
  b->name_index = wulm_file_name_index(r, name);
  b->sysp = sysp;
  wulm_print_file_change(r, b->name_index, line, flag, sysp);
}

void do_line(wulm_reader* r, const wulm_token&) {
  wulm_token t;
  expanded(r, &t);
  unsigned long long v;
  bool wrapped;
  if (t.type == WT_EOF) {
    wulm_report(r, WULM_LEVEL_ERROR, "unexpected end of file after #line");
    return;
  }
  if (!parse_line_number(t, &v, &wrapped)) {
    wulm_report(r, WULM_LEVEL_ERROR, "\"%.*s\" after #line is not a positive integer", int(t.len), t.text);
    return;
  }
  // None of these range complaints ends the directive; the low 32 bits of the number are used. In
  // pedantic mode 0 is reported too, and the upper limit is 2147483647 in C99 mode and 32767
  // otherwise.
  if (wrapped || v > 0xFFFFFFFFull) wulm_report(r, WULM_LEVEL_WARNING, "line number out of range");
  else if (r->settings.pedantic_mode && (v == 0 || v > (r->settings.c99_mode ? 2147483647ull : 32767ull)))
    wulm_report(r, WULM_LEVEL_PEDWARN, "line number out of range");
  wulm_buffer* b = r->top_buffer;
  // Without a file name in the directive the current name stays.
  std::string name = r->file_names[b->name_index];
  expanded(r, &t);
  if (t.type == WT_STRING && t.text[0] == '"') {
    name = unquote_filename(t);
    check_eol(r, "line", true);
  } else if (t.type != WT_EOF) {
    wulm_report(r, WULM_LEVEL_ERROR, "invalid filename \"%.*s\"", int(t.len), t.text);
    return;
  }
  wulm_skip_rest_of_line(r);
  // The next line has the given number.
  b->line_shift += int64_t(v) - 1 - int64_t(b->line);
  b->line = uint32_t(v) - 1;
  change_file_name(r, name, uint32_t(v), 0, b->sysp);
}

// "# 33 "file" flags", as in preprocessed input.
void do_linemarker(wulm_reader* r, const wulm_token& num) {
  unsigned long long v;
  bool wrapped;
  if (!parse_line_number(num, &v, &wrapped)) {
    wulm_report(r, WULM_LEVEL_ERROR, "\"%.*s\" after # is not a positive integer", int(num.len), num.text);
    return;
  }
  wulm_buffer* b = r->top_buffer;
  std::string name = r->file_names[b->name_index];
  wulm_token t;
  wulm_lex_direct(r, &t);
  int flag = 0;
  // Starts out false, so a marker without flag 3 ends system-header treatment, whereas #line
  // leaves it as it was.
  bool sysp = false;
  if (t.type == WT_STRING && t.text[0] == '"') {
    name = unquote_filename(t);
    int last = 0;
    for (;;) {
      wulm_lex_direct(r, &t);
      if (t.type == WT_EOF) break;
      int d = t.type == WT_NUMBER && t.len == 1 ? t.text[0] - '0' : -1;
      // Flags must rise, 2 cannot follow 1, and 4 must come right after 3. So "1 3 4" and "2 3"
      // pass, while "1 2", "1 4" and a lone "4" are errors. Anything but a one-digit number counts
      // as -1 and fails too.
      if (d <= last || d > 4 || (d == 4 && last != 3) || (d == 2 && last != 0)) {
        wulm_report(r, WULM_LEVEL_ERROR, "invalid flag \"%.*s\" in line directive", int(t.len), t.text);
        // Flags accepted before the bad one stay in force, and the marker is still applied.
        break;
      }
      last = d;
      if (d == 1 || d == 2) flag = d;
      if (d == 3) sysp = true;
    }
  } else if (t.type != WT_EOF) {
    wulm_report(r, WULM_LEVEL_ERROR, "invalid filename \"%.*s\"", int(t.len), t.text);
    return;
  }
  wulm_skip_rest_of_line(r);
  b->line_shift += int64_t(v) - 1 - int64_t(b->line);
  b->line = uint32_t(v) - 1;
  change_file_name(r, name, uint32_t(v), flag, sysp);
}

void report_directive_text(wulm_reader* r, const wulm_token& name_tok, const char* dname, bool error) {
  // The rest of the line as written.
  std::string text = "#";
  text += dname;
  text += ' ';
  wulm_token t;
  bool first = true;
  for (;;) {
    wulm_lex_direct(r, &t);
    if (t.type == WT_EOF) break;
    // Any run of white space between two tokens becomes one blank, and blanks before the first
    // token are dropped.
    if (!first && (t.flags & TF_PREV_WHITE)) text += ' ';
    first = false;
    text.append(t.text, t.len);
  }
  if (error)
    wulm_report_line(r, WULM_LEVEL_ERROR, name_tok.file, name_tok.line, name_tok.column, "%s", text.c_str());
  else
    wulm_report_line(r, WULM_LEVEL_WARNING_SYSHDR, name_tok.file, name_tok.line, name_tok.column, "%s",
                     text.c_str());
}

// Handlers are passed the '#' token, while #error and #warning report at the directive's name.
// wulm_process_directive stores that name here before it calls a handler.
wulm_token directive_name_token;

void do_error(wulm_reader* r, const wulm_token&) {
  report_directive_text(r, directive_name_token, "error", true);
}
void do_warning(wulm_reader* r, const wulm_token&) {
  report_directive_text(r, directive_name_token, "warning", false);
}

// Serves #sccs as well, which therefore also leaves as "#ident".
void do_ident(wulm_reader* r, const wulm_token& at) {
  wulm_token t;
  expanded(r, &t);
  if (t.type != WT_STRING) {
    wulm_report(r, WULM_LEVEL_ERROR, "invalid #%s directive", "ident");
    return;
  }
  // Handed on to the compiler proper as it stands.
  std::string line = "#ident " + t.spelling();
  wulm_token p;
  p.type = WT_PRAGMA;
  // The text is saved with the reader because the local string is gone before the queued token is
  // used.
  p.text = wulm_save_text(r, line);
  p.len = uint32_t(line.size());
  p.file = at.file;
  p.line = at.line;
  r->pending.push_back(p);
  check_eol(r, "ident", true);
}

// Assertions: "#assert pred(answer)", answers kept as their spelling.
std::unordered_map<wulm_hashnode*, std::vector<std::string>>& answers(wulm_reader* r) {
  static std::unordered_map<wulm_reader*, std::unordered_map<wulm_hashnode*, std::vector<std::string>>> all;
  return all[r];
}

// The answer of an assertion after its '(', up to the ')'.
bool read_answer(wulm_reader* r, std::string* answer) {
  wulm_token t;
  for (;;) {
    wulm_lex_direct(r, &t);
    if (t.type == WT_EOF) {
      wulm_report(r, WULM_LEVEL_ERROR, "missing ')' to complete answer");
      return false;
    }
    if (t.type == WT_PUNCT && t.is(")")) return true;
    // Tokens are joined by one blank whatever the source had, so "( x   y )" and "(x y)" give the
    // same answer "x y". The first ')' ends the answer; parentheses do not nest.
    if (!answer->empty()) *answer += ' ';
    answer->append(t.text, t.len);
  }
}

// With need_answer false, as for #unassert, a predicate alone on the line is accepted, and the
// empty answer then stands for all its answers. An empty pair of parentheses is an error either
// way, so the two cannot be confused.
bool parse_assertion(wulm_reader* r, wulm_hashnode** pred, std::string* answer, bool need_answer) {
  wulm_token t;
  wulm_lex_direct(r, &t);
  if (t.type == WT_EOF) {
    wulm_report(r, WULM_LEVEL_ERROR, "assertion without predicate");
    return false;
  }
  if (t.type != WT_NAME) {
    wulm_report(r, WULM_LEVEL_ERROR, "predicate must be an identifier");
    return false;
  }
  *pred = t.node;
  wulm_lex_direct(r, &t);
  if (!(t.type == WT_PUNCT && t.is("("))) {
    if (need_answer) {
      wulm_report(r, WULM_LEVEL_ERROR, "missing '(' after predicate");
      return false;
    }
    answer->clear();
    return t.type == WT_EOF;
  }
  if (!read_answer(r, answer)) return false;
  if (answer->empty()) {
    wulm_report(r, WULM_LEVEL_ERROR, "predicate's answer is empty");
    return false;
  }
  return true;
}

void do_assert(wulm_reader* r, const wulm_token&) {
  wulm_hashnode* pred;
  std::string ans;
  if (!parse_assertion(r, &pred, &ans, true)) return;
  auto& list = answers(r)[pred];
  // A repeated answer is not stored again, so each answer occurs once in the list; do_unassert
  // relies on that.
  for (const std::string& a : list)
    if (a == ans) {
      wulm_report(r, WULM_LEVEL_WARNING, "\"%s\" re-asserted", pred->spelling);
      return;
    }
  list.push_back(ans);
}

void do_unassert(wulm_reader* r, const wulm_token&) {
  wulm_hashnode* pred;
  std::string ans;
  if (!parse_assertion(r, &pred, &ans, false)) return;
  auto& list = answers(r)[pred];
  if (ans.empty()) {
    list.clear();
    return;
  }
  // At most one entry can match, so it does no harm that after an erase the loop steps over the
  // entry that moved into place i.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == ans) list.erase(list.begin() + long(i));
}

void do_pragma(wulm_reader* r, const wulm_token& at) { wulm_handle_pragma(r, at, false); }

}  // namespace

// A header name from its first token: a string, a header-name token, or
// macro-expanded tokens glued from '<' to '>'.  False when the token
// starts none of these.
bool wulm_read_header_name(wulm_reader* r, wulm_token& t, std::string& name, bool& angle) {
  if (t.type == WT_STRING && t.text[0] == '"') {
    // Drops the delimiters but leaves backslashes alone, unlike unquote_filename. The test on the
    // first character above keeps out strings with a prefix such as L.
    name.assign(t.text + 1, t.len - 2);
    angle = false;
    return true;
  }
  if (t.type == WT_HEADER_NAME) {
    name.assign(t.text + 1, t.len - 2);
    angle = true;
    return true;
  }
  if (!(t.type == WT_PUNCT && t.is("<"))) return false;
  angle = true;
  for (;;) {
    expanded(r, &t);
    if (t.type == WT_EOF) {
      wulm_report(r, WULM_LEVEL_ERROR, "missing terminating > character");
      // Returns true although '>' is missing, since false would make parse_include add a second
      // error about the expected form. The name is what was gathered so far.
      return true;
    }
    if (t.type == WT_PUNCT && t.is(">")) return true;
    if ((t.flags & TF_PREV_WHITE) && !name.empty()) name += ' ';
    name.append(t.text, t.len);
  }
}

// Tests an assertion in #if: "#pred" or "#pred(answer)".
bool wulm_test_assertion(wulm_reader* r, bool* value) {
  wulm_hashnode* pred;
  std::string ans;
  wulm_token t;
  wulm_lex_direct(r, &t);
  if (t.type != WT_NAME) {
    wulm_report(r, WULM_LEVEL_ERROR, "predicate must be an identifier");
    return false;
  }
  pred = t.node;
  auto& list = answers(r)[pred];
  wulm_lex_direct(r, &t);
  if (!(t.type == WT_PUNCT && t.is("("))) {
    // The token after a bare predicate belongs to the rest of the expression, as the && in "#cpu
    // && X", so it is given back.
    if (t.type != WT_EOF) wulm_backup_token(r, t);
    *value = !list.empty();
    return true;
  }
  if (!read_answer(r, &ans)) return false;
  *value = false;
  for (const std::string& a : list) *value |= a == ans;
  return true;
}

// Runs one directive from after its '#' to the end of its line. The name is looked up, skipped or
// unwanted directives are dropped, and the handler is called; a number makes a line marker, and
// other tokens are errors or assembler text.
void wulm_process_directive(wulm_reader* r, const wulm_token& hash) {
  ++r->directives_seen;
  // While this is set the end of the line reads as WT_EOF, on which the loops in the handlers
  // depend.
  r->directive_mode = 1;
  r->directive_line = hash.line;
  r->directive_column = hash.column;
  bool was_collecting = r->collecting_args;
  wulm_token t;
  wulm_lex_direct(r, &t);
  directive_name_token = t;
  const directive_row* row = nullptr;
  if (t.type == WT_NAME) {
    // The name's row, found once and kept with the name (one past the
    // table for a name that is no directive).
    uint8_t index = t.node ? t.node->directive_index : 0;
    if (!index) {
      // Assume no directive first: with 19 rows that is 20, and a match replaces it, "include"
      // giving 2.
      index = uint8_t(std::size(directive_table) + 1);
      for (size_t i = 0; i < std::size(directive_table); ++i)
        if (t.len == strlen(directive_table[i].name) && memcmp(t.text, directive_table[i].name, t.len) == 0)
          index = uint8_t(i + 1);
      // plain_name is left out because it is a node of the reader itself and not one particular
      // name; a cached index there would be wrong for other spellings.
      if (t.node && t.node != &r->plain_name) t.node->directive_index = index;
    }
    if (index <= std::size(directive_table)) row = &directive_table[index - 1];
  }
  wulm_buffer* b = r->top_buffer;
  // A directive outside any group, other than one opening a group, means that the file has content
  // a guard would not cover.
  if (row && b && b->ifs.empty() && b->guard_state != 1 && !(row->flags & IF_COND)) b->guard_state = 3;
  if (row) {
    if (r->skipping && !(row->flags & COND)) {
      // Clearing row here drops the directive silently. The branches for numbers and unknown names
      // belong to the outer test and are not reached from here.
      row = nullptr;
    } else if (r->settings.input_preprocessed && row->handler != do_pragma && row->handler != do_line) {
      // Preprocessed input keeps only line markers, #line and #pragma.
      row = nullptr;
    }
    if (row) {
      if (was_collecting && (row->flags & (INCL)))
        wulm_report(r, WULM_LEVEL_PEDWARN, "embedding a directive within macro arguments is not portable");
      // System headers may use extensions without this complaint.
      if ((row->flags & EXTENSION) && r->settings.pedantic_mode && !(b && b->sysp))
        wulm_report(r, WULM_LEVEL_PEDWARN, "#%s is a HALC extension", row->name);
      if ((row->flags & DEPRECATED) && row->handler != do_import)
        wulm_report_warning(r, WULM_REASON_DEPRECATED, "#%s is a deprecated HALC extension", row->name);
      active = row;
      wulm_buffer* before = r->top_buffer;
      // A directive can stand among the arguments of a macro call. The collecting state is put
      // aside so that macros in the directive's own line are handled apart from that call, and is
      // restored afterwards.
      int saved_collect = r->collecting_args;
      r->collecting_args = 0;
      row->handler(r, hash);
      r->collecting_args = saved_collect;
      active = nullptr;
      // Skipping the rest of the line at this point would eat the first line of the new file.
      // include_common has already finished the includer's line.
      if (r->top_buffer != before) {
        // A new file was entered; the includer's line is done already.
        r->directive_mode = 0;
        r->angle_headers_ok = false;
        return;
      }
    }
  } else if (t.type == WT_NUMBER && !r->skipping && r->settings.language != lang_asm) {
    // The form is normal in preprocessed input, so the pedantic complaint is left out there.
    if (r->settings.pedantic_mode && !r->settings.input_preprocessed)
      wulm_report(r, WULM_LEVEL_PEDWARN, "style of line directive is a HALC extension");
    do_linemarker(r, t);
  } else if (t.type == WT_EOF) {
    // A lone '#'.
  } else if (!r->skipping) {
    // In assembler a '#' may begin a comment or an operand, so an unknown name is no error, and
    // the whole line returns through pending in its original order.
    if (r->settings.language == lang_asm) {
      // Handed back as tokens.
      r->pending.push_back(hash);
      wulm_token x = t;
      r->pending.push_back(x);
      for (;;) {
        wulm_lex_direct(r, &x);
        if (x.type == WT_EOF) break;
        r->pending.push_back(x);
      }
    } else if (r->settings.input_preprocessed) {
      // Passed through.
    } else {
      const char* suggestion = nullptr;
      // The hook is optional, and when it finds nothing close the plain message is used.
      if (r->hooks.suggest_spelling) {
        static const char* names[std::size(directive_table)];
        for (size_t i = 0; i < std::size(directive_table); ++i) names[i] = directive_table[i].name;
        suggestion = r->hooks.suggest_spelling(r, t.spelling().c_str(), names, unsigned(std::size(names)));
      }
      if (suggestion)
        wulm_report(r, WULM_LEVEL_ERROR, "invalid preprocessing directive #%.*s; did you mean #%s?", int(t.len),
                    t.text, suggestion);
      else
        wulm_report(r, WULM_LEVEL_ERROR, "invalid preprocessing directive #%.*s", int(t.len), t.text);
    }
  }
  // Must run while directive_mode is still set, so that it stops at the end of this line.
  wulm_skip_rest_of_line(r);
  // Contexts pushed for look-ahead inside the directive are dropped.
  r->directive_mode = 0;
  r->angle_headers_ok = false;
}

// #pragma: the pragmas of the library are run here, the others go on to
// the compiler proper as WT_PRAGMA tokens.
static void run_pragma_tokens(wulm_reader* r, std::vector<wulm_token>& toks, const wulm_token& at,
                              bool from_operator, const std::string& line) {
  auto pass_on = [&] {
    wulm_token p;
    p.type = WT_PRAGMA;
    p.text = wulm_save_text(r, line);
    p.len = uint32_t(line.size());
    p.file = at.file;
    p.line = at.line;
    p.flags = from_operator ? TF_FROM_MACRO : 0;
    if (from_operator)
      wulm_backup_token(r, p);
    else
      r->pending.push_back(p);
  };
  if (toks.empty()) {
    pass_on();
    return;
  }
  const wulm_token& first = toks[0];
  auto string_operand = [&](size_t i, std::string* name) {
    // ( "name" )
    if (toks.size() < i + 3 || !toks[i].is("(") || toks[i + 1].type != WT_STRING || !toks[i + 2].is(")"))
      return false;
    name->assign(toks[i + 1].text + 1, toks[i + 1].len - 2);
    return true;
  };
  if (first.type == WT_NAME && first.is("once")) {
    wulm_buffer* b = r->top_buffer;
    while (b && !b->file) b = b->prev;
    if (!b || b->file == r->main_file)
      wulm_report_warning(r, WULM_REASON_NONE, "#pragma once in main file");
    if (toks.size() > 1) wulm_report(r, WULM_LEVEL_PEDWARN, "extra tokens at end of #%s directive", "pragma once");
    if (b && b->file) {
      // In the main file this still happens after the warning.
      b->file->once_only = true;
      r->once_files.push_back(b->file);
    }
    return;
  }
  if (first.type == WT_NAME && (first.is("push_macro") || first.is("pop_macro"))) {
    bool push = first.is("push_macro");
    std::string name;
    if (!string_operand(1, &name)) {
      wulm_report_line(r, WULM_LEVEL_ERROR, first.file, first.line, first.column, push ? "invalid #pragma push_macro directive"
                                            : "invalid #pragma pop_macro directive");
      return;
    }
    wulm_hashnode* n = wulm_lookup(r, name.data(), name.size());
    if (push) {
      // A builtin is stored as not defined, and popping such an entry leaves a name that is still
      // builtin untouched.
      r->stash.push_back({n, n->node_kind == NK_MACRO && !(n->node_flags & HN_BUILTIN), n->macro_def});
    } else {
      // Searches from the newest entry down and removes just the one it uses, so pushes of the
      // same name nest. Without a matching push nothing changes.
      for (size_t i = r->stash.size(); i-- > 0;) {
        if (r->stash[i].node != n) continue;
        if (r->stash[i].defined) {
          n->node_kind = NK_MACRO;
          n->macro_def = r->stash[i].def;
          // The name may have become builtin-flagged since the push; the restored macro is an
          // ordinary one.
          n->node_flags &= ~HN_BUILTIN;
        } else if (!(n->node_flags & HN_BUILTIN)) {
          wulm_undefine(r, n);
        }
        r->stash.erase(r->stash.begin() + long(i));
        break;
      }
    }
    pass_on();
    return;
  }
  if (first.type == WT_NAME && first.is("HALC") && toks.size() > 1 && toks[1].type == WT_NAME) {
    const wulm_token& what = toks[1];
    if (what.is("poison")) {
      // Names are handled one at a time, so those before a bad token stay poisoned. A name that is
      // poisoned already is passed over without another warning.
      for (size_t i = 2; i < toks.size(); ++i) {
        if (toks[i].type != WT_NAME) {
          wulm_report(r, WULM_LEVEL_ERROR, "invalid #pragma HALC poison directive");
          return;
        }
        wulm_hashnode* n = toks[i].node;
        if (n->node_flags & HN_POISONED) continue;
        if (n->node_kind == NK_MACRO)
          wulm_report(r, WULM_LEVEL_WARNING, "poisoning existing macro \"%s\"", n->spelling);
        wulm_undefine(r, n);
        n->node_flags |= HN_POISONED | HN_DIAGNOSE;
      }
      return;
    }
    if (what.is("system_header")) {
      wulm_buffer* b = r->top_buffer;
      while (b && !b->file) b = b->prev;
      if (!b || b->file == r->main_file) {
        wulm_report_warning(r, WULM_REASON_NONE, "#pragma system_header ignored outside include file");
      } else {
        b->sysp = true;
        wulm_print_file_change(r, b->name_index, b->line + 1, 0, true);
      }
      return;
    }
    if (what.is("warning") || what.is("error")) {
      bool err = what.is("error");
      if (toks.size() < 3 || toks[2].type != WT_STRING) {
        wulm_report(r, WULM_LEVEL_ERROR, "invalid \"#pragma HALC %s\" directive", err ? "error" : "warning");
        return;
      }
      std::string msg(toks[2].text + 1, toks[2].len - 2);
      wulm_report_line(r, err ? WULM_LEVEL_ERROR : WULM_LEVEL_WARNING, at.file, at.line, 0, "%s", msg.c_str());
      return;
    }
    if (what.is("dependency")) {
      // The current file is checked against the one it depends on.
      std::string name;
      bool angle = false;
      // Index of the first token after the file name. A quoted name is the single token 2, so the
      // remark starts at 3.
      size_t rest = 3;
      if (toks.size() > 2 && toks[2].type == WT_STRING && toks[2].text[0] == '"') {
        name.assign(toks[2].text + 1, toks[2].len - 2);
      } else if (toks.size() > 2 && toks[2].type == WT_PUNCT && toks[2].is("<")) {
        angle = true;
        for (rest = 3; rest < toks.size() && !(toks[rest].type == WT_PUNCT && toks[rest].is(">")); ++rest) {
          if (rest > 3 && (toks[rest].flags & TF_PREV_WHITE)) name += ' ';
          name += toks[rest].spelling();
        }
        // Running out of tokens means '>' is missing, and the name is cleared to reach the error
        // below. Otherwise rest steps past '>': for "<a.h> old" that token is 6 and the remark
        // starts at 7.
        if (rest++ == toks.size()) name.clear();
      }
      if (name.empty()) {
        wulm_report(r, WULM_LEVEL_ERROR, "#pragma dependency expects \"FILENAME\" or <FILENAME>");
        return;
      }
      // Negative means the file was not found, positive that the current file is older; zero needs
      // no message.
      int age = wulm_compare_with_current_date(r, name, angle);
      const wulm_token& n = toks[2];
      if (age < 0) {
        wulm_report_line(r, WULM_LEVEL_WARNING, n.file, n.line, n.column, "cannot find source file %s", name.c_str());
      } else if (age > 0) {
        wulm_report_line(r, WULM_LEVEL_WARNING, n.file, n.line, n.column, "current file is older than %s",
                         name.c_str());
        // The words after the file name are the user's own remark, given as a second warning only
        // when the file is out of date.
        if (rest < toks.size()) {
          std::string text;
          for (size_t i = rest; i < toks.size(); ++i) {
            if (toks[i].flags & TF_PREV_WHITE) text += ' ';
            text += toks[i].spelling();
          }
          const wulm_token& before = toks[rest - 1];
          wulm_report_line(r, WULM_LEVEL_WARNING, before.file, before.line, before.column, "%s", text.c_str());
        }
      }
      return;
    }
  }
  pass_on();
}

void wulm_do_pragma_text(wulm_reader* r, const std::string& text, const wulm_token& at, bool from_operator) {
  // The newline is added so that the text ends like a directive line, and the saved copy lets the
  // collected tokens outlive the buffer.
  wulm_buffer* b = wulm_push_buffer(r, wulm_save_text(r, text + "\n"), text.size() + 1, true, at.file);
  b->line = at.line;
  int saved = r->directive_mode;
  r->directive_mode = 1;
  std::vector<wulm_token> toks;
  wulm_token t;
  for (;;) {
    wulm_lex_direct(r, &t);
    if (t.type == WT_EOF) break;
    toks.push_back(t);
  }
  r->directive_mode = saved;
  wulm_pop_buffer(r);
  run_pragma_tokens(r, toks, at, from_operator, "#pragma " + text);
}

void wulm_handle_pragma(wulm_reader* r, const wulm_token& at, bool from_operator) {
  std::vector<wulm_token> toks;
  wulm_token t;
  std::string line = "#pragma";
  for (;;) {
    wulm_lex_direct(r, &t);
    if (t.type == WT_EOF) break;
    toks.push_back(t);
    line += (toks.size() == 1 || (t.flags & TF_PREV_WHITE)) ? " " : "";
    line.append(t.text, t.len);
  }
  // Pragmas of the compiler proper keep their text as written; macros in
  // the few that expand are expanded by the compiler proper itself.
  run_pragma_tokens(r, toks, at, from_operator, line);
}
