// Traditional mode: the preprocessor works on text.  Each logical line is
// copied with macros replaced by their text (parameters replaced inside
// string literals too, no # or ## operators), comments dropped without a
// blank, and directives recognised only by a '#' at the very start of an
// input line.  Directives themselves go through the token directives; a
// definition keeps its text beside its token form, and #if evaluates its
// line once the texts are put in.
#include <cstring>
#include <unordered_set>

#include "internal.h"

namespace {

const char comment_mark = '\x01';

bool id_start(unsigned char c) { return isalpha(c) || c == '_' || c == '$'; }
bool id_char(unsigned char c) { return isalnum(c) || c == '_' || c == '$'; }

// The most text a macro may substitute while it is already being expanded.
constexpr size_t kReentryTextLimit = size_t{1} << 24;

struct expander {
  wulm_reader* r;
  // A #if line: the operand of defined is the name itself.
  bool condition = false;
  std::unordered_map<wulm_hashnode*, int> active;
  // Function-like macros that reached the frame limit during the current
  // outermost expansion.  Their nested calls stay unexpanded from then on:
  // a body calling itself twice would otherwise be expanded 2^20 times,
  // with as many errors.
  std::unordered_set<wulm_hashnode*> runaway;

  const wulm_trad_def* definition(wulm_hashnode* n) {
    auto it = r->trad_defs.find(n);
    if (it == r->trad_defs.end() || n->node_kind != NK_MACRO || n->macro_def != it->second.macro) return nullptr;
    return &it->second;
  }

  // Copies a quoted literal starting at in[i]; returns the index after it.
  size_t copy_quoted(const std::string& in, size_t i, std::string& out) {
    char q = in[i];
    out += in[i++];
    while (i < in.size() && in[i] != '\n') {
      char c = in[i];
      out += c;
      ++i;
      if (c == '\\' && i < in.size()) {
        out += in[i++];
        continue;
      }
      if (c == q) break;
    }
    return i;
  }

  // Substitutes the arguments for the parameters of a definition's body,
  // inside string literals as well.
  std::string substitute(const wulm_trad_def& d, const std::vector<std::string>& args) {
    std::string out;
    const std::string& body = d.body;
    bool quoted = false;
    for (size_t i = 0; i < body.size();) {
      char c = body[i];
      if (c == '"') quoted = !quoted;
      if (c == '\\' && i + 1 < body.size()) {
        out += body.substr(i, 2);
        i += 2;
        continue;
      }
      if (id_start((unsigned char)c)) {
        size_t j = i;
        while (j < body.size() && id_char((unsigned char)body[j])) ++j;
        std::string name = body.substr(i, j - i);
        size_t k = 0;
        for (; k < d.params.size(); ++k)
          if (d.params[k] == name) break;
        if (k < d.params.size() && k < args.size()) {
          const std::string& a = args[k];
          if (!quoted) {
            out += a;
          } else {
            // Inside a literal the argument's quotes and backslashes are escaped.
            bool aq = false;
            for (size_t m = 0; m < a.size(); ++m) {
              char x = a[m];
              if (x == '"') {
                out += '\\';
                if (m == 0 || a[m - 1] != '\\') aq = !aq;
              } else if (x == '\\' && aq) {
                out += '\\';
              }
              out += x;
            }
          }
        } else {
          out += name;
        }
        i = j;
        continue;
      }
      if (c != comment_mark) out += c;
      ++i;
    }
    return out;
  }

  // Reads the arguments from in[i] (just after the '('); false when the
  // list does not close.
  bool read_args(const std::string& in, size_t& i, std::vector<std::string>& args) {
    int depth = 1;
    std::string cur;
    while (i < in.size()) {
      char c = in[i];
      if (c == '"' || c == '\'') {
        i = copy_quoted(in, i, cur);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) {
        ++i;
        args.push_back(trim(cur));
        return true;
      }
      if (c == ',' && depth == 1) {
        args.push_back(trim(cur));
        cur.clear();
        ++i;
        continue;
      }
      cur += c == '\n' ? ' ' : c;
      ++i;
    }
    return false;
  }

  static std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a])) ++a;
    while (b > a && isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
  }

  // Expands a text; more_line fetches the next input line when an
  // invocation runs past the end (at the outermost level only).
  std::string expand(std::string in, bool outer, uint32_t line) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
      char c = in[i];
      if (c == '"' || c == '\'') {
        i = copy_quoted(in, i, out);
        continue;
      }
      if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
        size_t e = in.find("*/", i + 2);
        while (e == std::string::npos && outer && more(in)) e = in.find("*/", i + 2);
        if (e == std::string::npos) {
          wulm_report(r, WULM_LEVEL_ERROR, "unterminated comment");
          break;
        }
        i = e + 2;
        continue;
      }
      if (!id_start((unsigned char)c)) {
        out += c;
        ++i;
        continue;
      }
      size_t j = i;
      while (j < in.size() && id_char((unsigned char)in[j])) ++j;
      wulm_hashnode* n = wulm_lookup(r, in.data() + i, j - i);
      if (condition && n == r->node_defined) {
        // "defined NAME" or "defined ( NAME": copied as written.
        size_t k = j;
        while (k < in.size() && isspace((unsigned char)in[k])) ++k;
        if (k < in.size() && in[k] == '(') ++k;
        while (k < in.size() && isspace((unsigned char)in[k])) ++k;
        while (k < in.size() && id_char((unsigned char)in[k])) ++k;
        out.append(in, i, k - i);
        i = k;
        continue;
      }
      if (n->node_kind == NK_MACRO && (n->node_flags & HN_BUILTIN) && n->builtin_kind != BI_HAS_ATTRIBUTE &&
          n->builtin_kind != BI_PRAGMA && n->builtin_kind != BI_HAS_INCLUDE &&
          n->builtin_kind != BI_HAS_INCLUDE_NEXT) {
        wulm_token at;
        at.line = line;
        at.file = r->top_buffer ? r->top_buffer->name_index : 0;
        out += wulm_builtin_text(r, n, at);
        i = j;
        continue;
      }
      const wulm_trad_def* d = definition(n);
      if (!d) {
        out.append(in, i, j - i);
        i = j;
        continue;
      }
      int& depth = active[n];
      if (depth > 0 && runaway.count(n)) {
        out.append(in, i, j - i);
        i = j;
        continue;
      }
      if ((!d->fun_like && depth > 0) || depth > 20) {
        wulm_report(r, WULM_LEVEL_ERROR, "detected recursion whilst expanding macro \"%s\"", n->spelling);
        if (d->fun_like) runaway.insert(n);
        out.append(in, i, j - i);
        i = j;
        continue;
      }
      n->macro_def->used = true;
      std::string text;
      if (!d->fun_like) {
        for (char x : d->body)
          if (x != comment_mark) text += x;
        i = j;
      } else {
        size_t k = j;
        while (true) {
          while (k < in.size() && isspace((unsigned char)in[k])) ++k;
          if (k < in.size() || !outer || !more(in)) break;
        }
        if (k >= in.size() || in[k] != '(') {
          out.append(in, i, j - i);
          i = j;
          continue;
        }
        ++k;
        size_t args_start = k;
        std::vector<std::string> args;
        while (!read_args(in, k, args)) {
          args.clear();
          k = args_start;
          if (!outer || !more(in)) {
            wulm_report(r, WULM_LEVEL_ERROR, "unterminated argument list invoking macro \"%s\"", n->spelling);
            out.append(in, i, std::string::npos);
            return out;
          }
        }
        if (args.size() == 1 && args[0].empty() && d->params.empty()) args.clear();
        if (args.size() != d->params.size()) {
          if (args.size() < d->params.size())
            wulm_report(r, WULM_LEVEL_ERROR, "macro \"%s\" requires %u arguments, but only %u given",
                        n->spelling, unsigned(d->params.size()), unsigned(args.size()));
          else
            wulm_report(r, WULM_LEVEL_ERROR, "macro \"%s\" passed %u arguments, but takes just %u",
                        n->spelling, unsigned(args.size()), unsigned(d->params.size()));
          out.append(in, i, k - i);
          i = k;
          continue;
        }
        text = substitute(*d, args);
        // A call of itself whose argument grows at every frame (a body
        // passing its parameter on three times) would reach the frame limit
        // with 3^20 times the text: past a bound it is a runaway too.
        if (depth > 0 && text.size() > kReentryTextLimit) {
          wulm_report(r, WULM_LEVEL_ERROR, "detected recursion whilst expanding macro \"%s\"", n->spelling);
          runaway.insert(n);
          out.append(in, i, k - i);
          i = k;
          continue;
        }
        i = k;
      }
      ++depth;
      out += expand(text, false, line);
      --active[n];
    }
    return out;
  }

  // Appends the next input line to the text; false at the end of the file.
  bool more(std::string& in) {
    wulm_buffer* b = r->top_buffer;
    if (!b || b->cur >= b->limit) return false;
    if (*b->cur == '\n') {
      ++b->cur;
      ++b->line;
      b->line_start = b->cur;
    }
    if (b->cur >= b->limit) return false;
    const char* nl = static_cast<const char*>(memchr(b->cur, '\n', size_t(b->limit - b->cur)));
    const char* e = nl ? nl : b->limit;
    in += '\n';
    in.append(b->cur, e);
    b->cur = e;
    return true;
  }
};

}  // namespace

// The value of a #if or #elif line: the rest of the line with the
// definitions' texts put in, then evaluated as an expression.
bool wulm_trad_condition(wulm_reader* r, const char* directive) {
  wulm_buffer* b = r->top_buffer;
  const char* nl = static_cast<const char*>(memchr(b->cur, '\n', size_t(b->limit - b->cur)));
  const char* e = nl ? nl : b->limit;
  std::string line(b->cur, e);
  b->cur = e;
  expander ex{r, true, {}, {}};
  std::string text = ex.expand(line, false, b->line) + "\n";
  wulm_buffer* tb = wulm_push_buffer(r, wulm_save_text(r, text), text.size(), true, b->name_index);
  tb->line = b->line;
  ++r->no_expand_depth;
  bool value = wulm_eval_expression(r, directive);
  --r->no_expand_depth;
  if (r->top_buffer == tb) wulm_pop_buffer(r);
  return value;
}

// Keeps the text form of a definition made in traditional mode.
void wulm_record_trad_definition(wulm_reader* r, wulm_hashnode* n, const char* text, size_t len) {
  wulm_trad_def d;
  d.macro = n->macro_def;
  std::string s(text, len);
  size_t i = 0;
  if (!s.empty() && s[0] == '(') {
    d.fun_like = true;
    size_t close = s.find(')');
    std::string list = s.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    size_t p = 0;
    while (p < list.size()) {
      size_t c = list.find(',', p);
      std::string name = expander::trim(list.substr(p, c == std::string::npos ? std::string::npos : c - p));
      if (!name.empty()) d.params.push_back(name);
      if (c == std::string::npos) break;
      p = c + 1;
    }
    i = close == std::string::npos ? s.size() : close + 1;
  }
  // Comments in the body go, without a blank; a mark stays in their place
  // so that they still end a parameter's name.
  std::string body;
  for (; i < s.size(); ++i) {
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) break;
      i = e + 1;
      body += comment_mark;
      continue;
    }
    body += s[i];
  }
  d.body = expander::trim(body);
  r->trad_defs[n] = d;
}

void wulm_preprocess_traditional(wulm_reader* r, wulm_printer& p, void (*put)(const std::string&),
                                 void (*sync)(wulm_reader*, uint32_t file, uint32_t line)) {
  expander ex{r, false, {}, {}};
  while (r->top_buffer) {
    wulm_buffer* b = r->top_buffer;
    if (b->cur >= b->limit) {
      wulm_pop_buffer(r);
      continue;
    }
    if (*b->cur == '\n') {
      ++b->cur;
      ++b->line;
      b->line_start = b->cur;
      b->at_bol = true;
      continue;
    }
    if (*b->cur == '#') {
      // Only a '#' at the very start of the line begins a directive.
      wulm_token hash;
      r->directive_mode = 1;
      wulm_lex_direct(r, &hash);
      r->directive_mode = 0;
      wulm_process_directive(r, hash);
      continue;
    }
    const char* nl = static_cast<const char*>(memchr(b->cur, '\n', size_t(b->limit - b->cur)));
    const char* e = nl ? nl : b->limit;
    if (r->skipping) {
      b->cur = e;
      continue;
    }
    (void)nl;
    std::string line(b->cur, e);
    uint32_t start_line = b->line;
    uint32_t file = b->name_index;
    b->cur = e;
    r->last_token.file = file;
    r->last_token.line = start_line;
    r->last_token.column = 1;
    // Invocations that run on fetch the following lines themselves.
    std::string text = ex.expand(line, true, start_line);
    ex.runaway.clear();
    sync(r, file, start_line);
    put(text);
    p.printed = true;
  }
}

// A traditional definition's name, parameters and body as written, its
// comments dropped; false for a node without one.
bool wulm_trad_definition_text(wulm_reader* r, wulm_hashnode* n, std::string* out) {
  auto it = r->trad_defs.find(n);
  if (it == r->trad_defs.end() || n->node_kind != NK_MACRO || n->macro_def != it->second.macro) return false;
  const wulm_trad_def& d = it->second;
  *out = std::string(n->spelling, n->spelling_len);
  if (d.fun_like) {
    *out += '(';
    for (size_t i = 0; i < d.params.size(); ++i) *out += (i ? "," : "") + d.params[i];
    *out += ')';
  }
  *out += ' ';
  for (char c : d.body)
    if (c != comment_mark) *out += c;
  return true;
}
