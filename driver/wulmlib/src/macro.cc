// Macro definitions and expansion: object-like and function-like macros,
// argument collection and pre-expansion, # and ##, __VA_ARGS__ and
// __VA_OPT__, the built-in macros and the _Pragma operator.
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "internal.h"

namespace {

// The token keeps the pointer it is given, so the text must outlive it: callers pass a literal or
// something kept by wulm_save_text. Flags and location are left for the caller to fill in.
wulm_token make_token(wulm_ttype type, const char* text, uint32_t len) {
  wulm_token t;
  t.type = type;
  t.text = text;
  t.len = len;
  return t;
}

// Contexts are pooled: context_depth, not the size of r->contexts, tells how many are live, so a
// frame above the depth is cleared and reused. A frame with a macro disables that macro until
// pop_context takes the frame off, which is what stops a macro from expanding inside its own
// expansion. A null macro makes a plain frame for backed-up tokens or arguments.
wulm_context& push_context(wulm_reader* r, wulm_hashnode* macro) {
  if (r->context_depth == r->contexts.size()) r->contexts.emplace_back();
  wulm_context& c = r->contexts[r->context_depth++];
  c.tokens.clear();
  c.pos = 0;
  c.macro = macro;
  if (macro) {
    macro->node_flags |= HN_DISABLED;
    ++r->expansion_contexts;
  }
  return c;
}

void pop_context(wulm_reader* r) {
  wulm_context& c = r->contexts[--r->context_depth];
  if (c.macro) {
    // The padding token that stands in for an empty expansion was never added to context_tokens,
    // so the size here can exceed what was counted. The minimum keeps the unsigned total from
    // wrapping below zero.
    r->context_tokens -= std::min(r->context_tokens, c.tokens.size());
    c.macro->node_flags &= ~HN_DISABLED;
    --r->expansion_contexts;
  }
}

}  // namespace

// Reads from the innermost context first and from the lexer only when no context is left.
// Exhausted contexts are popped on the way, so a lookahead can run past the end of one expansion
// into the text after it, and each pop enables that context's macro again.
void wulm_get_token_raw(wulm_reader* r, wulm_token* t) {
  while (r->context_depth) {
    wulm_context& c = r->contexts[r->context_depth - 1];
    if (c.pos < c.tokens.size()) {
      *t = c.tokens[c.pos++];
      r->token_from_lexer = false;
      // Counts macro frames anywhere on the stack, so a token backed up in the middle of an
      // expansion still counts as coming from one.
      r->token_from_expansion = r->expansion_contexts != 0;
      return;
    }
    // The end of an argument's pre-expansion stops here.
    if (!c.macro && c.tokens.empty() && c.pos == SIZE_MAX) {
      *t = make_token(WT_EOF, "", 0);
      // The stop frame is not popped here, so further reads keep returning WT_EOF until expand_arg
      // removes the frame itself.
      r->token_from_lexer = false;
      return;
    }
    pop_context(r);
  }
  wulm_lex_token(r, t);
  r->token_from_lexer = true;
  r->token_from_expansion = false;
}

// The token goes into a plain frame of its own and is the next one read. It then no longer counts
// as coming from the lexer, so reading it again does not move the recorded invocation location.
void wulm_backup_token(wulm_reader* r, const wulm_token& t) {
  wulm_context& c = push_context(r, nullptr);
  c.tokens.push_back(t);
}

// Builds the # operand's string literal, quotes included. White space between tokens becomes one
// space and leading white space goes. Quotes and backslashes are escaped only inside string and
// character tokens: the argument x  "a\n" gives "x \"a\\n\"".
std::string wulm_stringify(const std::vector<wulm_token>& toks) {
  std::string s = "\"";
  bool first = true;
  for (const wulm_token& t : toks) {
    if (t.type == WT_PADDING || t.type == WT_PLACEMARKER) continue;
    if (!first && (t.flags & TF_PREV_WHITE)) s += ' ';
    first = false;
    if (t.type == WT_STRING || t.type == WT_CHAR) {
      for (uint32_t i = 0; i < t.len; ++i) {
        char c = t.text[i];
        if (c == '"' || c == '\\') s += '\\';
        s += c;
      }
    } else {
      s += wulm_kind_text(t);
    }
  }
  s += '"';
  return s;
}

// Parameters are compared by node, so the same body with renamed parameters is a different macro.
// White space counts only as present or absent between tokens, and not at all before the first
// one.
bool wulm_macros_equal(const wulm_macro* a, const wulm_macro* b) {
  if (a->fun_like != b->fun_like || a->variadic != b->variadic || a->params != b->params ||
      a->body.size() != b->body.size())
    return false;
  for (size_t i = 0; i < a->body.size(); ++i) {
    const wulm_token &x = a->body[i], &y = b->body[i];
    if (x.type != y.type || x.len != y.len || memcmp(x.text, y.text, x.len) != 0 ||
        (x.flags & TF_DIGRAPH) != (y.flags & TF_DIGRAPH) ||
        x.arg_index != y.arg_index || (i && (x.flags & TF_PREV_WHITE) != (y.flags & TF_PREV_WHITE)) ||
        (x.flags & (TF_STRINGIFY_ARG | TF_PASTE_LEFT)) != (y.flags & (TF_STRINGIFY_ARG | TF_PASTE_LEFT)))
      return false;
  }
  return true;
}

// Only the node lets go of the definition; the wulm_macro itself stays in r->macros.
void wulm_undefine(wulm_reader* r, wulm_hashnode* n) {
  (void)r;
  n->node_kind = NK_PLAIN;
  n->macro_def = nullptr;
  n->builtin_kind = BI_NONE;
  // A name that always warns when redefined keeps doing so.
  n->node_flags &= ~(HN_BUILTIN | HN_DISABLED | HN_USED);
}

// Reports a macro that was never expanded. Definitions start out with used set when the warning is
// off, so this is silent then even if called.
int wulm_check_unused_macro(wulm_reader* r, wulm_hashnode* n, void*) {
  const wulm_macro* m = n->macro_def;
  if (n->node_kind == NK_MACRO && !(n->node_flags & HN_BUILTIN) && m && !m->used && m->in_main_file)
    wulm_report_line_warning(r, WULM_REASON_UNUSED_MACROS, m->file, m->line, m->column,
                             "macro \"%s\" is not used", n->spelling);
  return 1;
}

// The names of the standard's own macros, which are warned about whenever
// they are redefined, save the three a program may define itself.
static bool always_warns_when_redefined(const wulm_hashnode* n) {
  // The seven characters compared are also the start of __STDC__ itself, whose eighth is the last
  // underscore, so that name is covered along with longer ones such as __STDC_VERSION__.
  const char* s = n->spelling;
  return n->spelling_len > 7 && memcmp(s, "__STDC_", 7) == 0 && strcmp(s, "__STDC_FORMAT_MACROS") != 0 &&
         strcmp(s, "__STDC_LIMIT_MACROS") != 0 && strcmp(s, "__STDC_CONSTANT_MACROS") != 0;
}

// Reads the rest of a #define line after the macro name.
bool wulm_create_definition(wulm_reader* r, wulm_hashnode* node) {
  // Nodes hold plain pointers to these elements, so r->macros has to be a container that does not
  // move its elements when it grows. On a syntax error the new element stays there unreferenced
  // and the node keeps its previous definition.
  r->macros.emplace_back();
  wulm_macro* m = &r->macros.back();
  m->file = r->last_token.file;
  m->line = r->last_token.line;
  m->column = r->last_token.column;
  m->syshdr = r->top_buffer && r->top_buffer->sysp;
  m->used = !r->settings.warn_unused_macro;
  // Text buffers and included files do not count as the main file, so macros defined there are not
  // reported as unused.
  m->in_main_file = r->top_buffer && !r->top_buffer->is_text && r->top_buffer->file == r->main_file &&
                    r->include_depth <= 1;
  wulm_token t;
  wulm_lex_direct(r, &t);
  bool ok = true;
  // Parameter marks sit on the shared identifier nodes, so every way out after the list has been
  // read must clear them; otherwise the next macro's body would take these names for its own
  // parameters.
  auto clear_params = [&] {
    for (wulm_hashnode* p : m->params) {
      p->node_flags &= ~HN_MACRO_PARAM;
      p->param_index = 0;
    }
  };
  // Only a parenthesis that touches the name opens a parameter list. F(x) is function-like, while
  // F (x) is object-like with the body (x).
  if (t.type == WT_PUNCT && t.is("(") && !(t.flags & TF_PREV_WHITE)) {
    m->fun_like = true;
    // Parameter list.
    bool need_name = true, first = true;
    for (;;) {
      wulm_lex_direct(r, &t);
      if (t.type == WT_COMMENT) continue;
      if (t.type == WT_NAME && need_name) {
        if (t.node == r->node_va_args) {
          wulm_report(r, WULM_LEVEL_PEDWARN, r->settings.cxx_mode
                          ? "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro"
                          : "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
        }
        if (t.node->node_flags & HN_MACRO_PARAM) {
          wulm_report(r, WULM_LEVEL_ERROR, "duplicate macro parameter \"%s\"", t.node->spelling);
          ok = false;
          break;
        }
        t.node->node_flags |= HN_MACRO_PARAM;
        m->params.push_back(t.node);
        // The index on the node is one-based so that zero can mean "not a parameter"; body tokens
        // store it less one. For F(a,b), b gets param_index 2 here and arg_index 1 in the body.
        t.node->param_index = int16_t(m->params.size());
        need_name = false;
        first = false;
        continue;
      }
      // With first still set this accepts an empty list, F(). After a comma need_name is set and
      // first is not, so F(a,) falls through to the error below.
      if (t.type == WT_PUNCT && t.is(")") && (!need_name || first)) break;
      if (t.type == WT_PUNCT && t.is(",") && !need_name) {
        need_name = true;
        continue;
      }
      if (t.type == WT_PUNCT && t.is("...")) {
        m->variadic = true;
        // A bare "..." adds __VA_ARGS__ as the last parameter. After a name, as in F(args...),
        // that name is already the last parameter and becomes the variable one. Either way the
        // variable argument is the last entry of params.
        if (need_name) {
          r->node_va_args->node_flags |= HN_MACRO_PARAM;
          m->params.push_back(r->node_va_args);
          r->node_va_args->param_index = int16_t(m->params.size());
        }
        do
          wulm_lex_direct(r, &t);
        while (t.type == WT_COMMENT);
        if (!(t.type == WT_PUNCT && t.is(")"))) {
          wulm_report(r, WULM_LEVEL_ERROR, "missing ')' in macro parameter list");
          ok = false;
        }
        break;
      }
      if (t.type == WT_EOF) {
        wulm_report(r, WULM_LEVEL_ERROR, "missing ')' in macro parameter list");
      } else if (need_name && t.type != WT_NAME) {
        wulm_report(r, WULM_LEVEL_ERROR, first ? "expected parameter name, found \"%.*s\""
                                                : "parameter name missing", int(t.len), t.text);
      } else if (t.type == WT_NAME) {
        wulm_report(r, WULM_LEVEL_ERROR, "macro parameters must be comma-separated");
      } else {
        wulm_report(r, WULM_LEVEL_ERROR, "\"%.*s\" may not appear in macro parameter list",
                    int(t.len), t.text);
      }
      ok = false;
      break;
    }
    if (!ok) {
      clear_params();
      return false;
    }
    wulm_lex_direct(r, &t);
  } else if (t.type != WT_EOF && t.type != WT_COMMENT && !(t.flags & TF_PREV_WHITE)) {
    // Something like X+1 is diagnosed but still defined, with +1 as its body.
    if (r->settings.c99_mode)
      wulm_report(r, WULM_LEVEL_PEDWARN, r->settings.cxx_mode
                                             ? "ISO C++11 requires whitespace after the macro name"
                                             : "ISO C99 requires whitespace after the macro name");
    else
      wulm_report_warning(r, WULM_REASON_NONE, "missing whitespace after the macro name");
  }
  // Set only while the replacement list is read; every return below has to reset it.
  if (m->variadic) r->va_args_allowed = true;
  // The replacement list.
  bool first_body = true;
  int va_opt_depth = 0;
  while (t.type != WT_EOF) {
    t.flags &= ~TF_BOL;
    // White space between the name and the body is not part of the body. In an expansion the first
    // token takes the spacing of the name it replaces.
    if (first_body) t.flags &= ~TF_PREV_WHITE;
    first_body = false;
    if (t.type == WT_NAME && (t.node->node_flags & HN_MACRO_PARAM) && t.node->param_index) {
      t.type = WT_MACRO_ARG;
      t.arg_index = uint16_t(t.node->param_index - 1);
    } else if (t.type == WT_NAME && t.node == r->node_va_args && !m->variadic) {
      wulm_report(r, WULM_LEVEL_PEDWARN, r->settings.cxx_mode
                      ? "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro"
                      : "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
    } else if (t.type == WT_NAME && t.node == r->node_va_opt && m->variadic) {
      // The flag marks the name for replace_args, which finds the matching parentheses at
      // expansion time.
      va_opt_depth = 1;
      t.flags |= TF_VA_OPT;
    }
    if (t.type == WT_PUNCT && t.is("#") && m->fun_like && !(t.flags & TF_DIGRAPH && false)) {
      wulm_token n;
      do
        wulm_lex_direct(r, &n);
      while (n.type == WT_COMMENT);
      // "# param" is stored as a single argument token carrying TF_STRINGIFY_ARG. It keeps the
      // white space that stood before the '#' and drops any between '#' and the name, so #x and #
      // x give equal bodies.
      if (n.type == WT_NAME && (n.node->node_flags & HN_MACRO_PARAM) && n.node->param_index) {
        n.type = WT_MACRO_ARG;
        n.arg_index = uint16_t(n.node->param_index - 1);
        n.flags = (n.flags & ~TF_PREV_WHITE) | TF_STRINGIFY_ARG | (t.flags & TF_PREV_WHITE);
        m->body.push_back(n);
        wulm_lex_direct(r, &t);
        continue;
      }
      if (r->settings.language != lang_asm) {
        wulm_report(r, WULM_LEVEL_ERROR, "'#' is not followed by a macro parameter");
        clear_params();
        r->va_args_allowed = false;
        return false;
      }
      // In assembler a '#' may be ordinary text. It is kept, and the token already read after it
      // goes round the loop as if freshly lexed.
      m->body.push_back(t);
      t = n;
      continue;
    }
    if (t.type == WT_PUNCT && t.is("##")) {
      // A kept comment is not an operand of the paste.
      while (!m->body.empty() && m->body.back().type == WT_COMMENT) m->body.pop_back();
      if (m->body.empty()) {
        wulm_report(r, WULM_LEVEL_ERROR, "'##' cannot appear at either end of a macro expansion");
        clear_params();
        r->va_args_allowed = false;
        return false;
      }
      // The operator itself is not stored. It becomes a flag on its left operand, so a ## b is
      // kept as two tokens, the first marked TF_PASTE_LEFT, and paste_all later acts on the flag.
      m->body.back().flags |= TF_PASTE_LEFT;
      do
        wulm_lex_direct(r, &t);
      while (t.type == WT_COMMENT);
      if (t.type == WT_EOF) {
        wulm_report(r, WULM_LEVEL_ERROR, "'##' cannot appear at either end of a macro expansion");
        clear_params();
        r->va_args_allowed = false;
        return false;
      }
      // White space around "##" has no meaning, so a ## b and a##b compare equal. The right
      // operand then goes through the top of the loop, where it can still turn out to be a
      // parameter or a '#'.
      t.flags &= ~TF_PREV_WHITE;
      continue;
    }
    (void)va_opt_depth;
    m->body.push_back(t);
    wulm_lex_direct(r, &t);
  }
  r->va_args_allowed = false;
  clear_params();
  // Redefinition.
  if (node->node_kind == NK_MACRO) {
    // This is the last chance to report the old definition as unused, since the node is about to
    // point at the new one.
    if (r->settings.warn_unused_macro) wulm_check_unused_macro(r, node, nullptr);
    bool always = (node->node_flags & (HN_WARN_REDEF | HN_BUILTIN)) == HN_WARN_REDEF;
    // A name flagged HN_WARN_REDEF is reported even when the new body is identical. Other user
    // macros are reported only when the definitions differ, and not when both come from system
    // headers.
    bool warn = always || ((node->node_flags & HN_BUILTIN) ? r->settings.warn_builtin_redefine
                                                           : !wulm_macros_equal(node->macro_def, m));
    if (node->node_flags & HN_BUILTIN) {
      wulm_report_line_warning(r, WULM_REASON_BUILTIN_MACRO_REDEFINED, m->file, m->line, m->column,
                               "\"%s\" redefined", node->spelling);
    } else if (warn && (always || !(m->syshdr && node->macro_def->syshdr))) {
      wulm_report_line(r, WULM_LEVEL_PEDWARN, m->file, m->line, m->column, "\"%s\" redefined",
                       node->spelling);
      wulm_report_line(r, WULM_LEVEL_NOTE, node->macro_def->file, node->macro_def->line,
                       node->macro_def->column,
                       "this is the location of the previous definition");
    }
  }
  // The node changes only after the whole line has been accepted, so a faulty #define leaves the
  // earlier definition in force.
  node->node_kind = NK_MACRO;
  node->node_flags &= ~(HN_BUILTIN | HN_DISABLED);
  if (always_warns_when_redefined(node)) node->node_flags |= HN_WARN_REDEF;
  node->builtin_kind = BI_NONE;
  node->macro_def = m;
  return true;
}

namespace {

using macro_arg = wulm_macro_arg;

// Expands an argument's tokens in isolation.
void expand_arg(wulm_reader* r, macro_arg& a) {
  // The result is kept with the argument, so a parameter used several times in a body is expanded
  // once. This also keeps side effects such as those of __COUNTER__ from being repeated.
  if (a.expanded_done) return;
  a.expanded_done = true;
  // A stop frame below the argument's tokens ends the expansion.
  wulm_context& stop = push_context(r, nullptr);
  stop.pos = SIZE_MAX;
  // The depth with the stop frame on top. Reading WT_EOF at this depth means the argument is used
  // up. A function-like name at the end of an argument also meets the stop frame when it looks for
  // its '(', so it stays a plain name instead of taking tokens from beyond the argument.
  size_t base = r->context_depth;
  wulm_context& c = push_context(r, nullptr);
  c.tokens = a.first;
  for (;;) {
    wulm_token t;
    wulm_get_token(r, &t);
    if (t.type == WT_EOF && r->context_depth == base) break;
    if (t.type == WT_EOF && r->context_depth < base) break;
    a.expanded.push_back(t);
  }
  // Pop down to below the stop frame.
  while (r->context_depth >= base) pop_context(r);
}

// Collects the arguments of a function-like macro after its '('.  False
// when the list is unterminated.
bool collect_args(wulm_reader* r, wulm_hashnode* node, wulm_arg_list& args) {
  wulm_macro* m = node->macro_def;
  size_t want = m->params.size();
  args.clear();
  // There is one argument from the start, even for "()", so the count is the number of separating
  // commas plus one.
  args.emplace_back();
  int depth = 0;
  r->collecting_args = 2;
  wulm_token t;
  bool ok = true;
  for (;;) {
    // Arguments are gathered unexpanded because # and ## need them as written; replace_args calls
    // expand_arg for the other uses.
    wulm_get_token_raw(r, &t);
    if (t.type == WT_EOF) {
      ok = false;
      break;
    }
    if (t.type == WT_PADDING) continue;
    if (t.type == WT_PRAGMA) continue;
    if (t.type == WT_PUNCT && t.len == 1) {
      char c = t.text[0];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) break;
        --depth;
      } else if (c == ',' && depth == 0 && !(m->variadic && args.size() == want)) {
        // Commas inside nested parentheses do not get here, nor do those within the variable
        // argument. For m(a, ...) called as m(1,2,3), the first comma starts argument two; at the
        // second, args.size() already equals want, so it is stored as a token and the arguments
        // are "1" and "2,3".
        args.emplace_back();
        continue;
      }
    }
    t.flags &= ~TF_BOL;
    // The macro is enabled again once its context is popped, which may happen before this argument
    // is expanded. Marking the token now keeps it unexpanded for good.
    if (t.type == WT_NAME && (t.node->node_flags & HN_DISABLED)) t.flags |= TF_NO_EXPAND;
    args.back().first.push_back(t);
  }
  r->collecting_args = 0;
  if (!ok) {
    wulm_report(r, WULM_LEVEL_ERROR, "unterminated argument list invoking macro \"%s\"", node->spelling);
    return false;
  }
  size_t got = args.size();
  if (got == 1 && want == 0 && args[0].first.empty()) return true;
  if (got < want) {
    // For m(a, ...) called as m(1), the missing argument is added and marked absent. Called as
    // m(1,), the argument is present but empty. Comma swallowing in replace_args depends on this
    // difference: it removes the comma only for an absent one.
    if (got + 1 == want && m->variadic) {
      if (r->settings.pedantic_mode && !m->syshdr)
        wulm_report(r, WULM_LEVEL_PEDWARN, r->settings.cxx_mode
            ? "ISO C++11 requires at least one argument for the \"...\" in a variadic macro"
            : "ISO C99 requires at least one argument for the \"...\" in a variadic macro");
      args.emplace_back();
      args.back().absent = true;
      return true;
    }
    wulm_report(r, WULM_LEVEL_ERROR, "macro \"%s\" requires %u arguments, but only %u given",
                node->spelling, unsigned(want), unsigned(got));
    return false;
  }
  if (got > want) {
    wulm_report(r, WULM_LEVEL_ERROR, "macro \"%s\" passed %u arguments, but takes just %u",
                node->spelling, unsigned(got), unsigned(want));
    return false;
  }
  // "()" for a macro of only "...": no variable argument, except to the
  // strict standards, for which it is one empty argument.
  if (m->variadic && got == 1 && args[0].first.empty() && !r->settings.strict_std) args.back().absent = true;
  return true;
}

// Pastes lhs and rhs; false when they do not form one token.
bool paste_tokens(wulm_reader* r, wulm_token& lhs, const wulm_token& rhs) {
  std::string s(wulm_kind_text(lhs));
  // Avoid an accidental comment from "/" "/".
  if (lhs.type == WT_PUNCT && lhs.is("/") && rhs.type == WT_PUNCT && rhs.text[0] != '=') {
    return false;
  }
  s += wulm_kind_text(rhs);
  const char* text = wulm_save_text(r, s);
  wulm_token t;
  size_t used = 0;
  bool save_angle = r->angle_headers_ok;
  r->angle_headers_ok = false;
  wulm_lex_one_from_text(r, text, s.size(), &t, &used);
  r->angle_headers_ok = save_angle;
  // The lexer has to use up the whole joined text. Joining x and + gives "x+", of which only x is
  // read, so the paste fails.
  if (used != s.size() || (t.type == WT_OTHER && s.size() > 1)) return false;
  // Taking the paste flag from rhs lets a chain such as a ## b ## c go on with the new token as
  // its left operand. TF_NO_EXPAND is not carried over from either side, so the pasted name can be
  // expanded on its own account.
  t.flags = (lhs.flags & (TF_PREV_WHITE | TF_FROM_MACRO)) | (rhs.flags & TF_PASTE_LEFT) |
            (t.flags & TF_DIGRAPH);
  t.file = lhs.file;
  t.line = lhs.line;
  t.column = lhs.column;
  lhs = t;
  return true;
}

// Carries out the pastes from left to right, with t gathering the result of a chain. Placemarkers
// stand for empty operands and are dropped at the end, so a ## (empty) ## b becomes ab: a takes
// over the placemarker's paste flag and then joins with b.
void paste_all(wulm_reader* r, std::vector<wulm_token>& toks, const wulm_token& at) {
  std::vector<wulm_token> out;
  out.reserve(toks.size());
  for (size_t i = 0; i < toks.size(); ++i) {
    wulm_token t = toks[i];
    while ((t.flags & TF_PASTE_LEFT) && i + 1 < toks.size()) {
      const wulm_token& rhs = toks[++i];
      if (t.type == WT_PLACEMARKER) {
        uint8_t ws = t.flags & TF_PREV_WHITE;
        t = rhs;
        // The right operand replaces the empty left one with its own paste flag, so a longer chain
        // continues, but keeps the spacing of the place the empty operand held.
        t.flags = (t.flags & ~TF_PREV_WHITE) | ws;
        continue;
      }
      if (rhs.type == WT_PLACEMARKER) {
        t.flags = (t.flags & ~TF_PASTE_LEFT) | (rhs.flags & TF_PASTE_LEFT);
        continue;
      }
      wulm_token lhs = t;
      if (!paste_tokens(r, t, rhs)) {
        if (r->settings.language != lang_asm)
          wulm_report_line(r, WULM_LEVEL_ERROR, at.file, at.line, at.column,
                      "pasting \"%.*s\" and \"%.*s\" does not give a valid preprocessing token",
                      int(lhs.len), lhs.text, int(rhs.len), rhs.text);
        // After a failed paste the left operand is finished and goes out alone; the right one
        // takes its place and may still paste with what follows it.
        lhs.flags &= ~TF_PASTE_LEFT;
        out.push_back(lhs);
        t = rhs;
        t.flags &= ~TF_PREV_WHITE;
      }
    }
    t.flags &= ~TF_PASTE_LEFT;
    if (t.type != WT_PLACEMARKER) out.push_back(t);
  }
  toks.swap(out);
}

// Builds the expansion of a function-like or object-like macro.
void replace_args(wulm_reader* r, wulm_macro* m, wulm_arg_list& args,
                  const wulm_token& at, std::vector<wulm_token>& out) {
  const std::vector<wulm_token>& body = m->body;
  size_t n = body.size();
  bool va_empty = true;
  if (m->variadic && !args.empty()) {
    // Whether __VA_OPT__ keeps its contents depends on the expanded variable argument, so it is
    // expanded before the body is walked. An argument that is only a macro with an empty body
    // leaves nothing but padding and counts as empty.
    expand_arg(r, args.back());
    for (const wulm_token& t : args.back().expanded)
      if (t.type != WT_PADDING) va_empty = false;
  }
  int va_opt_depth = 0;  // parenthesis depth inside __VA_OPT__( ... )
  bool va_opt_drop = false;
  size_t va_opt_start = 0;
  for (size_t i = 0; i < n; ++i) {
    wulm_token t = body[i];
    // Without a '(' after it the name is handled as an ordinary token. With one, the parenthesis
    // is consumed here, which is why the depth starts at 1. For f(0 __VA_OPT__(,) __VA_ARGS__), no
    // variable arguments give f(0 ), and the argument 1 gives f(0 , 1).
    if ((t.flags & TF_VA_OPT) && i + 1 < n && body[i + 1].is("(")) {
      va_opt_depth = 1;
      va_opt_drop = va_empty;
      va_opt_start = out.size();
      ++i;
      continue;
    }
    if (va_opt_depth) {
      if (t.type == WT_PUNCT && t.is("(")) ++va_opt_depth;
      if (t.type == WT_PUNCT && t.is(")") && --va_opt_depth == 0) {
        // A group that yields nothing still leaves one placemarker, so a ## after the closing
        // parenthesis has a left operand. Otherwise the flag on the parenthesis moves to the last
        // token the group put out.
        if (va_opt_drop || out.size() == va_opt_start) {
          out.resize(va_opt_start);
          wulm_token pm = make_token(WT_PLACEMARKER, "", 0);
          pm.flags = t.flags & TF_PASTE_LEFT;
          out.push_back(pm);
        } else if (t.flags & TF_PASTE_LEFT) {
          out.back().flags |= TF_PASTE_LEFT;
        }
        continue;
      }
      if (va_opt_drop) continue;
    }
    if (t.type != WT_MACRO_ARG) {
      // Comma swallowing: ", ## __VA_ARGS__" with no variable arguments.
      if (t.type == WT_PUNCT && t.is(",") && (t.flags & TF_PASTE_LEFT) && i + 1 < n &&
          body[i + 1].type == WT_MACRO_ARG && m->variadic &&
          body[i + 1].arg_index == m->params.size() - 1 && !(body[i + 1].flags & TF_STRINGIFY_ARG)) {
        // For LOG(fmt, ...) with the body printf(fmt, ## __VA_ARGS__), LOG("x") becomes
        // printf("x") because the comma and the absent argument both go.
        macro_arg& va = args[body[i + 1].arg_index];
        if (va.absent) {
          ++i;  // both go
          // When the argument is itself followed by ##, a placemarker keeps the chain going in
          // place of the pair that was removed.
          if (body[i].flags & TF_PASTE_LEFT) {
            wulm_token pm = make_token(WT_PLACEMARKER, "", 0);
            pm.flags = TF_PASTE_LEFT;
            out.push_back(pm);
          }
          continue;
        }
        // The ## here only controls whether the comma stays. Its flag is taken off so that
        // paste_all does not try to join the comma with the argument's first token.
        t.flags &= ~TF_PASTE_LEFT;
        t.flags |= TF_FROM_MACRO;
        t.file = at.file;
        t.line = at.line;
        t.column = at.column;
        out.push_back(t);
        // The argument follows as written, unpasted.
        const wulm_token& p = body[++i];
        size_t from = out.size();
        for (const wulm_token& a : va.first) out.push_back(a);
        if (out.size() > from) out[from].flags |= TF_PREV_WHITE & p.flags;
        if ((p.flags & TF_PASTE_LEFT) && out.size() > from) out.back().flags |= TF_PASTE_LEFT;
        continue;
      }
      // Tokens from the body are given the location of the invocation; tokens from arguments keep
      // their own.
      t.flags |= TF_FROM_MACRO;
      t.file = at.file;
      t.line = at.line;
      t.column = at.column;
      out.push_back(t);
      continue;
    }
    macro_arg& a = args[t.arg_index];
    if (t.flags & TF_STRINGIFY_ARG) {
      // Uses the argument as written, so with #define S(x) #x, S(__LINE__) gives "__LINE__" and
      // not a number.
      std::string s = wulm_stringify(a.first);
      wulm_token st = make_token(WT_STRING, wulm_save_text(r, s), uint32_t(s.size()));
      st.flags = (t.flags & (TF_PREV_WHITE | TF_PASTE_LEFT)) | TF_FROM_MACRO;
      st.file = at.file;
      st.line = at.line;
      st.column = at.column;
      out.push_back(st);
      continue;
    }
    // An operand on either side of ## is inserted unexpanded. With C(a,b) defined as a##b and N as
    // 5, C(N,1) gives the name N1 and not 51.
    bool pasting = (t.flags & TF_PASTE_LEFT) || (i > 0 && (body[i - 1].flags & TF_PASTE_LEFT));
    const std::vector<wulm_token>* src;
    if (pasting) {
      src = &a.first;
    } else {
      expand_arg(r, a);
      src = &a.expanded;
    }
    size_t from = out.size();
    for (const wulm_token& x : *src) {
      if (x.type == WT_PADDING) continue;
      out.push_back(x);
    }
    if (out.size() == from) {
      // An empty argument leaves a placemarker so that a neighbouring ## still has an operand on
      // this side.
      wulm_token pm = make_token(WT_PLACEMARKER, "", 0);
      pm.flags = t.flags & (TF_PASTE_LEFT | TF_PREV_WHITE);
      out.push_back(pm);
    } else {
      // The first token takes the spacing of the parameter in the body, and only the last one
      // pastes to the right. For x ## y with x = "a b" and y = "c d", b carries the flag and the
      // result is a bc d.
      out[from].flags = (out[from].flags & ~TF_PREV_WHITE) | (t.flags & TF_PREV_WHITE);
      if (t.flags & TF_PASTE_LEFT) out.back().flags |= TF_PASTE_LEFT;
      else out.back().flags &= ~TF_PASTE_LEFT;
    }
  }
}

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Gives the spelling of a built-in's value, quotes included for strings, because enter_macro lexes
// it back into a single token. It is not free of side effects: __COUNTER__ advances with each
// call.
std::string wulm_builtin_text(wulm_reader* r, wulm_hashnode* n, const wulm_token& at) {
  char buf[64];
  auto quote = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  };
  switch (n->builtin_kind) {
    case BI_FILE: {
      wulm_buffer* b = r->top_buffer;
      while (b && b->is_text && !b->file && b->prev) b = b->prev;
      // Inside an expansion the file is the one where the outermost macro name was read, as
      // recorded by enter_macro, so __FILE__ in a macro's body names the place of use. __LINE__
      // below works the same way.
      uint32_t idx = r->context_depth ? r->invocation_file : (b ? b->name_index : at.file);
      if (b && !r->context_depth) idx = b->name_index;
      return quote(wulm_apply_file_prefix_map(r, r->file_names[idx]));
    }
    case BI_BASE_FILE:
      return quote(wulm_apply_file_prefix_map(r, r->main_name));
    case BI_LINE: {
      uint32_t line = r->context_depth ? r->invocation_line : at.line;
      if (!line && r->top_buffer) line = r->top_buffer->line;
      snprintf(buf, sizeof buf, "%u", line);
      return buf;
    }
    case BI_INCLUDE_LEVEL:
      // The main file is at depth 1 and reports level 0; a file it includes reports 1. The test
      // keeps a depth of zero from wrapping.
      snprintf(buf, sizeof buf, "%u", r->include_depth ? r->include_depth - 1 : 0);
      return buf;
    case BI_COUNTER:
      snprintf(buf, sizeof buf, "%u", r->counter_value++);
      return buf;
    case BI_STDC: {
      bool sys = r->top_buffer && r->top_buffer->sysp;
      return sys ? "0" : "1";
    }
    case BI_DATE:
    case BI_TIME: {
      if (r->settings.warn_date_time_use)
        wulm_report_warning(r, WULM_REASON_DATE_TIME, "macro \"%s\" might prevent reproducible builds",
                            n->spelling);
      // Date and time are worked out together on the first use of either and then kept, so all
      // uses in a run show the same moment.
      if (r->date_text.empty()) {
        long long epoch = r->hooks.source_date_epoch ? r->hooks.source_date_epoch(r) : -1;
        time_t tt = epoch >= 0 ? time_t(epoch) : time(nullptr);
        struct tm tmv;
        // A fixed epoch is read as UTC, so the text does not depend on the machine's time zone;
        // the current time is shown as local time.
        struct tm* tb = epoch >= 0 ? gmtime_r(&tt, &tmv) : localtime_r(&tt, &tmv);
        if (!tb) {
          wulm_report(r, WULM_LEVEL_WARNING, "could not determine date and time");
          r->date_text = "\"??? ?? ????\"";
          r->time_text = "\"??:??:??\"";
        } else {
          // The day is padded with a space, not a zero, so the fifth shows as two spaces and a 5
          // after the month. This keeps the string the same length on every day.
          snprintf(buf, sizeof buf, "\"%s %2d %4d\"", month_names[tb->tm_mon], tb->tm_mday,
                   tb->tm_year + 1900);
          r->date_text = buf;
          snprintf(buf, sizeof buf, "\"%02d:%02d:%02d\"", tb->tm_hour, tb->tm_min, tb->tm_sec);
          r->time_text = buf;
        }
      }
      return n->builtin_kind == BI_DATE ? r->date_text : r->time_text;
    }
    case BI_TIMESTAMP: {
      // Buffers without a file, such as text being lexed, are passed over to reach the file that
      // holds them; the time is its last modification.
      wulm_buffer* b = r->top_buffer;
      while (b && !b->file) b = b->prev;
      struct stat st;
      if (b && stat(b->file->path.c_str(), &st) == 0) {
        time_t tt = st.st_mtime;
        struct tm tmv;
        char tb[64];
        if (localtime_r(&tt, &tmv) && strftime(tb, sizeof tb, "\"%a %b %e %H:%M:%S %Y\"", &tmv))
          return tb;
      }
      wulm_report(r, WULM_LEVEL_WARNING, "could not determine file timestamp");
      return "\"??? ??? ?? ??:??:?? ????\"";
    }
    default:
      break;
  }
  wulm_report(r, WULM_LEVEL_ICE, "invalid built-in macro \"%s\"", n->spelling);
  return "";
}

// Reads "( tokens )" after a query built-in; the operand's spelling.
static bool read_query_operand(wulm_reader* r, std::string& operand) {
  wulm_token t;
  do
    wulm_get_token_raw(r, &t);
  while (t.type == WT_PADDING);
  if (!(t.type == WT_PUNCT && t.is("("))) {
    wulm_report(r, WULM_LEVEL_ERROR, "missing '(' after \"__has_attribute\"");
    // The token that was not a '(' belongs to the text that follows and is put back.
    if (t.type != WT_EOF) wulm_backup_token(r, t);
    return false;
  }
  // Counts only the parentheses nested in the operand. For (a(b)), the inner pair takes the depth
  // to 1 and back to 0, and the last ')' finds 0 and ends the operand, which is a(b). Tokens are
  // read raw, so macro names in it are not expanded.
  int depth = 0;
  for (;;) {
    wulm_get_token_raw(r, &t);
    if (t.type == WT_EOF) {
      wulm_report(r, WULM_LEVEL_ERROR, "missing ')' after \"__has_attribute\"");
      return false;
    }
    if (t.type == WT_PUNCT && t.is("(")) ++depth;
    if (t.type == WT_PUNCT && t.is(")") && depth-- == 0) return true;
    if (!operand.empty() && (t.flags & TF_PREV_WHITE)) operand += ' ';
    operand.append(t.text, t.len);
  }
}

// Destringizes the operand of _Pragma and runs it as a #pragma line.
static void do_pragma_operator(wulm_reader* r, const wulm_token& at) {
  wulm_token t;
  // Reads expanded tokens, so the string may come from a macro or from an argument of the one
  // being expanded.
  auto next = [&] {
    do
      wulm_get_token(r, &t);
    while (t.type == WT_PADDING);
  };
  next();
  bool ok = t.type == WT_PUNCT && t.is("(");
  wulm_token str;
  if (ok) {
    next();
    str = t;
    ok = t.type == WT_STRING;
  }
  if (ok) {
    next();
    ok = t.type == WT_PUNCT && t.is(")");
  }
  if (!ok) {
    wulm_report(r, WULM_LEVEL_ERROR, "_Pragma takes a parenthesized string literal");
    // Only the token that did not fit is put back; those before it are already consumed.
    if (t.type != WT_EOF) wulm_backup_token(r, t);
    return;
  }
  const char* s = str.text;
  uint32_t len = str.len;
  while (len && *s != '"') ++s, --len;  // the prefix goes
  std::string text;
  for (uint32_t i = 1; i + 1 < len; ++i) {
    if (s[i] == '\\' && (s[i + 1] == '"' || s[i + 1] == '\\') && i + 2 < len) ++i;
    text += s[i];
  }
  wulm_do_pragma_text(r, text, at, true);
}

// A macro's name has been read: its expansion becomes the context read
// next (true), or the name stands as a token (false).  Kept apart from
// wulm_get_token, whose every call would otherwise pay for the frame of
// an expansion.
__attribute__((noinline)) static bool enter_macro(wulm_reader* r, wulm_token* t, wulm_hashnode* n,
                                                  bool from_lexer) {
  // A name that came from a context leaves these alone, so nested expansions go on reporting the
  // outermost invocation.
  if (from_lexer) {
    r->invocation_line = t->line;
    r->invocation_column = t->column;
    r->invocation_file = t->file;
  }
  wulm_buffer* b = r->top_buffer;
  if (b && b->guard_state == 1 && b->ifs.size() == 1) {
    // An expansion inside the guard keeps the guard.
  }
  if (n->node_flags & HN_BUILTIN) {
    n->node_flags |= HN_USED;
    // A copy, because *t is overwritten with the result, which still needs the name's location and
    // spacing.
    wulm_token at = *t;
    if (n->builtin_kind == BI_PRAGMA) {
      if (r->directive_mode && r->in_if_expression) return false;
      do_pragma_operator(r, at);
      return true;
    }
    if (n->builtin_kind == BI_HAS_INCLUDE || n->builtin_kind == BI_HAS_INCLUDE_NEXT) {
      // Only #if gives these a meaning.
      return false;
    }
    std::string text;
    if (n->builtin_kind == BI_HAS_ATTRIBUTE) {
      std::string operand;
      if (!read_query_operand(r, operand)) return true;
      long v = r->hooks.has_attribute ? r->hooks.has_attribute(r, n->spelling, operand) : 0;
      text = std::to_string(v);
    } else {
      text = wulm_builtin_text(r, n, at);
    }
    wulm_token res;
    size_t used;
    const char* s = wulm_save_text(r, text);
    wulm_lex_one_from_text(r, s, text.size(), &res, &used);
    res.flags = (at.flags & (TF_PREV_WHITE | TF_BOL)) | TF_FROM_MACRO;
    res.file = at.file;
    res.line = at.line;
    res.column = at.column;
    *t = res;
    // False because *t now holds the finished value; no context was pushed and it is not scanned
    // again for macros.
    return false;
  }
  wulm_macro* m = n->macro_def;
  // This invocation's argument list, the one of its depth; an invocation
  // inside the expansion of its arguments takes the next.
  if (r->arg_depth == r->arg_lists.size()) r->arg_lists.push_back(std::make_unique<wulm_arg_list>());
  // The lists are held by pointer, so this reference stays valid when a nested invocation makes
  // arg_lists grow.
  wulm_arg_list& args = *r->arg_lists[r->arg_depth];
  args.clear();
  // Lowers the depth again on every return, including the error paths.
  struct depth_guard {
    size_t& d;
    explicit depth_guard(size_t& depth) : d(depth) { ++d; }
    ~depth_guard() { --d; }
  } guard(r->arg_depth);
  wulm_token at = *t;
  if (m->fun_like) {
    // Look for the '(' without expanding.  Kept comments before it are
    // white space when the macro is invoked, and stay in the text when
    // it is not.
    wulm_token p;
    std::vector<wulm_token> comments;
    int saved_collect = r->collecting_args;
    r->collecting_args = 1;
    for (;;) {
      // The read may leave the context the name came from, which lets the '(' come from the text
      // after it. With g defined as f and f(x) as x, g(1) gives 1: g's context runs out, and the
      // parenthesis is found behind it.
      wulm_get_token_raw(r, &p);
      if (p.type == WT_COMMENT) {
        if (!r->directive_mode) comments.push_back(p);
      } else if (p.type != WT_PADDING) {
        break;
      }
    }
    r->collecting_args = saved_collect;
    if (!(p.type == WT_PUNCT && p.is("("))) {
      if (p.type != WT_EOF || !comments.empty()) {
        // The end of an included file leaves the name standing alone.
        wulm_context& c = push_context(r, nullptr);
        // What was read ahead goes back in its original order, comments first and then the token
        // that was not '('.
        c.tokens.swap(comments);
        if (p.type != WT_EOF) c.tokens.push_back(p);
      }
      return false;
    }
    if (p.flags & TF_BOL) {
      // A directive inside the invocation is processed as it comes.
    }
    if (!collect_args(r, n, args)) {
      if (t->type == WT_EOF) return false;
      // The error has been reported and the tokens read are gone; the caller continues with
      // whatever follows.
      return true;
    }
  }
  // Set only once an expansion really takes place, so a function-like name without its '(' does
  // not count as a use.
  m->used = true;
  n->node_flags |= HN_USED;
  ++r->macro_expansions;
  std::vector<wulm_token> out;
  out.swap(r->spare_tokens);
  if (m->fun_like) {
    replace_args(r, m, args, at, out);
  } else {
    out.reserve(m->body.size());
    // Copied by value, since the body is shared by all expansions and must not take on this one's
    // flags and locations.
    for (wulm_token x : m->body) {
      x.flags |= TF_FROM_MACRO;
      x.file = at.file;
      x.line = at.line;
      x.column = at.column;
      out.push_back(x);
    }
  }
  bool has_paste = false;
  // Placemarkers call for paste_all even where nothing is pasted, because that is where they are
  // removed.
  for (const wulm_token& x : out) has_paste |= (x.flags & TF_PASTE_LEFT) || x.type == WT_PLACEMARKER;
  if (has_paste) paste_all(r, out, at);
  // The expansion takes the name's place: its white space before it and,
  // at the start of a line, its column (the printer indents by it), also
  // when the name came out of an outer expansion or was backed up.
  uint8_t lead = at.flags & (TF_PREV_WHITE | TF_BOL);
  if (!out.empty()) {
    out[0].flags = (out[0].flags & ~(TF_PREV_WHITE | TF_BOL)) | lead;
    if (lead & TF_BOL) out[0].column = at.column;
  }
  // A padding token keeps what follows from pasting onto the expansion.
  wulm_token pad = make_token(WT_PADDING, "", 0);
  pad.flags = lead;
  pad.file = at.file;
  pad.line = at.line;
  pad.column = at.column;
  // Running total of tokens in live macro contexts; pop_context takes them off again. The limits
  // are 100000 nested contexts, 4194304 tokens in one expansion and 8388608 in all.
  r->context_tokens += out.size();
  if (r->context_depth > 100000 || out.size() > (1u << 22) || r->context_tokens > (1u << 23)) {
    // A runaway expansion (each step grows what the next one expands)
    // stops here rather than exhausting memory.
    wulm_report(r, WULM_LEVEL_ERROR, "detected recursion whilst expanding macro \"%s\"", n->spelling);
    // No context will be pushed for these tokens, so no pop would ever take them off. The flag on
    // the name then keeps it from being tried again.
    r->context_tokens -= out.size();
    t->flags |= TF_NO_EXPAND;
    return false;
  }
  // The macro is disabled only from here on, after its arguments have been expanded. That is why
  // both calls in f(f(1)) expand, while an f in f's own body does not.
  wulm_context& c = push_context(r, n);
  c.tokens.swap(out);
  // The context's old buffer, cleared, serves the next expansion.
  out.clear();
  r->spare_tokens.swap(out);
  if (c.tokens.empty()) {
    // An empty expansion still separates its neighbours.
    c.tokens.push_back(pad);
  }
  return true;
}

// The next token, macros expanded.
void wulm_get_token(wulm_reader* r, wulm_token* t) {
  for (;;) {
    wulm_get_token_raw(r, t);
    bool from_lexer = r->token_from_lexer;
    if (t->type != WT_NAME) {
      if (t->type == WT_PLACEMARKER || (t->type == WT_COMMENT && r->directive_mode)) continue;
      return;
    }
    wulm_hashnode* n = t->node;
    // Using a poisoned name is an error but does not stop it: the token is still returned or
    // expanded as usual.
    if (n->node_flags & HN_POISONED) {
      if (!r->skipping)
        wulm_report(r, WULM_LEVEL_ERROR, "attempt to use poisoned \"%s\"", n->spelling);
    }
    if (n->node_kind != NK_MACRO || (t->flags & TF_NO_EXPAND) || r->no_expand_depth) return;
    if (n->node_flags & HN_DISABLED) {
      // The mark stays with the token, so it remains unexpanded even if it is read again after the
      // macro has been enabled, for instance as part of another macro's argument.
      t->flags |= TF_NO_EXPAND;
      return;
    }
    if (!enter_macro(r, t, n, from_lexer)) return;
  }
}

// Rebuilds the text of a #define without the directive itself. It returns an empty string for
// built-ins and for names that are not macros.
std::string wulm_macro_definition(wulm_reader* r, wulm_hashnode* n) {
  std::string s;
  if (n->node_kind != NK_MACRO || (n->node_flags & HN_BUILTIN) || !n->macro_def) return s;
  if (r->settings.traditional_mode && wulm_trad_definition_text(r, n, &s)) return s;
  const wulm_macro* m = n->macro_def;
  s.assign(n->spelling, n->spelling_len);
  if (m->fun_like) {
    s += '(';
    for (size_t i = 0; i < m->params.size(); ++i) {
      if (i) s += ',';
      // An unnamed variable parameter prints as the "..." added below, while a named one keeps its
      // name in front of it: F(a,...) and F(args...).
      if (m->params[i] != r->node_va_args) s.append(m->params[i]->spelling, m->params[i]->spelling_len);
    }
    if (m->variadic) s += "...";
    s += ')';
  }
  s += ' ';
  for (size_t i = 0; i < m->body.size(); ++i) {
    const wulm_token& t = m->body[i];
    // Since "##" exists only as a flag, it is written after its left operand and a space is forced
    // before the right one. Both a##b and a ## b print as a ## b.
    if (i && ((t.flags & TF_PREV_WHITE) || (m->body[i - 1].flags & TF_PASTE_LEFT))) s += ' ';
    if (t.flags & TF_STRINGIFY_ARG) s += '#';
    if (t.type == WT_MACRO_ARG && t.arg_index < m->params.size())
      s.append(m->params[t.arg_index]->spelling, m->params[t.arg_index]->spelling_len);
    else
      s += wulm_kind_text(t);
    if (t.flags & TF_PASTE_LEFT) s += " ##";
  }
  return s;
}

void wulm_dump_macros(wulm_reader* r, FILE* out, bool names_only) {
  // Macros come out in the order of the identifier table, not in the order they were defined.
  for (const wulm_name_slot& slot : r->identifiers.slots) {
    wulm_hashnode* n = slot.node();
    if (!n || n->node_kind != NK_MACRO || (n->node_flags & HN_BUILTIN) || !n->macro_def) continue;
    if (names_only) {
      fprintf(out, "#define %.*s\n", int(n->spelling_len), n->spelling);
    } else {
      std::string d = wulm_macro_definition(r, n);
      fprintf(out, "#define %s\n", d.c_str());
    }
  }
}
