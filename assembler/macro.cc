// Macros: definitions, calls and the .irp/.irpc expansions.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kesh.h"
#include "support/alloc.h"

bool macro_defined;
static bool macro_alternate;
static bool macro_mri;
static size_t (*macro_expr)(const char*, const char*, size_t, offset_word*);
static unsigned long macro_call_count;
static unsigned long macro_local_count;
static string_hash_table* macro_table;

enum formal_kind { FORMAL_OPTIONAL = 0, FORMAL_REQUIRED = 1, FORMAL_VARARG = 2 };

struct macro_formal {
  std::string name;
  std::string default_value;
  std::string actual;
  int index = 0;
  formal_kind kind = FORMAL_OPTIONAL;
};

struct macro_definition {
  std::string body;
  std::vector<macro_formal> formals;
  std::string name;
  const char* file = nullptr;
  unsigned line = 0;
};

void macro_engine_init(bool alternate, bool mri, size_t (*cb)(const char*, const char*, size_t, offset_word*)) {
  macro_alternate = alternate;
  macro_mri = mri;
  macro_expr = cb;
  macro_table = hash_table_create_sized(4093);
}

void macro_use_alternate_syntax(bool flag) { macro_alternate = flag; }
void macro_use_mri_syntax(bool flag) { macro_mri = flag; }

static bool name_start(char c) { return name_may_start(c); }
static bool name_part(char c) { return name_may_continue(c); }

// Reads a name token at s[i]; returns its end.
static size_t get_token(const std::string& s, size_t i, std::string* out) {
  size_t j = i;
  if (j < s.size() && (name_start(s[j]) || (macro_mri && s[j] == '.'))) {
    ++j;
    while (j < s.size() && name_part(s[j])) ++j;
  }
  if (out) *out = s.substr(i, j - i);
  return j;
}

static size_t skip_white(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

static std::string lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// Does the line (after labels) start with the directive word?
static bool line_starts_with(const std::string& line, size_t i, const char* word) {
  size_t n = strlen(word);
  if (i + n > line.size()) return false;
  if (strncasecmp(line.c_str() + i, word, n) != 0) return false;
  return i + n == line.size() || !name_part(line[i + n]);
}

int macro_collect_body(const char* opening, const char* closing, text_buffer* buffer,
                       int (*line_reader)(text_buffer*)) {
  int depth = 1;
  for (;;) {
    size_t line_start = buffer->length;
    int end = line_reader(buffer);
    if (!end) return 0;
    std::string line(buffer->contents + line_start, buffer->length - line_start);
    size_t i = skip_white(line, 0);
    // Skip labels.
    for (;;) {
      size_t j = get_token(line, i, nullptr);
      if (j == i) break;
      size_t k = skip_white(line, j);
      if (k < line.size() && line[k] == ':') {
        i = skip_white(line, k + 1);
        continue;
      }
      break;
    }
    size_t word = i;
    if (word < line.size() && line[word] == '.')
      ++word;
    else if (!macro_mri)
      word = std::string::npos;
    if (word != std::string::npos) {
      bool opens = false;
      if (opening)
        opens = line_starts_with(line, word, opening);
      if (!opening || strcmp(closing, "ENDR") == 0) {
        static const char* const repeat_words[] = {"IRPC", "IRP", "IREPC", "IREP", "REPT", "REP"};
        if (strcmp(closing, "ENDR") == 0)
          for (const char* w : repeat_words)
            if (line_starts_with(line, word, w)) opens = true;
      }
      if (opens) {
        ++depth;
      } else if (line_starts_with(line, word, closing) ||
                 (strcmp(closing, "ENDM") == 0 && line_starts_with(line, word, "MEND"))) {
        if (--depth == 0) {
          buffer->length = line_start + (line_start < buffer->length ? i : 0);
          buffer->length = line_start;
          return 1;
        }
      } else if (line_starts_with(line, word, "LINEFILE")) {
        buffer->length = line_start;
        continue;
      }
    }
    text_buffer_append_char(buffer, (char)(end == '\n' || end == 0 ? '\n' : end));
  }
}

// Reads one argument at s[i] into out; returns the index after it.
static size_t get_argument(const std::string& s, size_t i, std::string* out) {
  i = skip_white(s, i);
  out->clear();
  if (i >= s.size()) return i;
  char c = s[i];
  if (macro_alternate && c == '%' && macro_expr) {
    offset_word v = 0;
    size_t n = macro_expr("% operator needs absolute expression", s.c_str(), i + 1, &v);
    *out = std::to_string((long)v);
    return i + 1 + n;
  }
  if (c == '"' || ((macro_alternate || macro_mri) && c == '<') || (macro_alternate && c == '\'')) {
    bool angle = c == '<';
    std::string text;
    while (i < s.size() && (s[i] == '"' || ((macro_alternate || macro_mri) && s[i] == '<') ||
                            (macro_alternate && s[i] == '\''))) {
      char q = s[i++];
      if (q == '<') {
        int nest = 1;
        while (i < s.size()) {
          if (s[i] == '!' && i + 1 < s.size()) {
            text += s[i + 1];
            i += 2;
            continue;
          }
          if (s[i] == '<') ++nest;
          if (s[i] == '>' && --nest == 0) {
            ++i;
            break;
          }
          text += s[i++];
        }
      } else {
        if (!macro_alternate) text += q;
        while (i < s.size()) {
          if (macro_alternate && s[i] == '!' && i + 1 < s.size()) {
            text += s[i + 1];
            i += 2;
            continue;
          }
          if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
              text += q;
              i += 2;
              continue;
            }
            size_t bs = 0;
            for (size_t k = text.size(); k > 0 && text[k - 1] == '\\'; --k) ++bs;
            if (bs & 1) {
              text += s[i++];
              continue;
            }
            ++i;
            break;
          }
          text += s[i++];
        }
        if (!macro_alternate) text += q;
      }
    }
    if (macro_alternate && !angle)
      *out = "\"" + text + "\"";
    else
      *out = text;
    return i;
  }
  int nest = 0;
  while (i < s.size()) {
    char ch = s[i];
    if (nest == 0 && (ch == ' ' || ch == '\t' || ch == ',')) break;
    if (nest == 0 && (macro_alternate || macro_mri) && ch == '<') break;
    if (ch == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') ++j;
      *out += s.substr(i, j + 1 - i);
      i = j + 1;
      continue;
    }
    if (ch == '(' || ch == '[') ++nest;
    if ((ch == ')' || ch == ']') && nest) --nest;
    *out += ch;
    ++i;
  }
  return i;
}

static macro_formal* find_formal(macro_definition* m, const std::string& name) {
  for (macro_formal& f : m->formals)
    if (f.name == name) return &f;
  return nullptr;
}

static std::string formal_error(const char* format, const std::string& a, const std::string& b) {
  char buf[1024];
  snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
  return buf;
}

static std::string saved_error;

static const char* parse_formals(macro_definition* m, const std::string& s, size_t* pi) {
  size_t i = *pi;
  int index = 0;
  for (;;) {
    i = skip_white(s, i);
    std::string name;
    size_t j = get_token(s, i, &name);
    if (name.empty()) break;
    i = j;
    macro_formal f;
    f.name = name;
    f.index = index++;
    if (!macro_mri && i < s.size() && s[i] == ':') {
      std::string q;
      size_t k = get_token(s, i + 1, &q);
      if (q.empty()) {
        report_error_at(m->file, m->line, "Missing parameter qualifier for `%s' in macro `%s'", name.c_str(),
                        m->name.c_str());
      } else if (q == "req") {
        f.kind = FORMAL_REQUIRED;
      } else if (q == "vararg") {
        f.kind = FORMAL_VARARG;
      } else {
        report_error_at(m->file, m->line, "`%s' is not a valid parameter qualifier for `%s' in macro `%s'",
                        q.c_str(), name.c_str(), m->name.c_str());
      }
      i = k;
    }
    i = skip_white(s, i);
    if (i < s.size() && s[i] == '=') {
      std::string def;
      i = get_argument(s, i + 1, &def);
      if (f.kind == FORMAL_REQUIRED) {
        report_warning_at(m->file, m->line, "Pointless default value for required parameter `%s' in macro `%s'",
                          name.c_str(), m->name.c_str());
      } else {
        f.default_value = def;
      }
    }
    if (find_formal(m, name)) {
      saved_error = formal_error("A parameter named `%s' already exists for macro `%s'", name, m->name);
      report_error_at(m->file, m->line, "%s", saved_error.c_str());
    } else {
      m->formals.push_back(f);
    }
    if (f.kind == FORMAL_VARARG) break;
    i = skip_white(s, i);
    if (i < s.size() && s[i] == ',') {
      size_t k = skip_white(s, i + 1);
      if (k >= s.size()) break;  // a trailing comma stays unparsed
      i = k;
    }
  }
  if (macro_mri) {
    macro_formal narg;
    narg.name = "NARG";
    narg.index = -2;
    m->formals.push_back(narg);
  }
  *pi = i;
  return nullptr;
}

const char* macro_define(const char* text, const char* label, int (*line_reader)(text_buffer*), const char* file,
                         unsigned line, const char** name_out) {
  static std::string name_keep;
  macro_definition* m = new macro_definition;
  m->file = file;
  m->line = line;
  std::string s = text;
  size_t i = 0;
  std::string name;
  if (label) {
    name = label;
    i = skip_white(s, 0);
  } else {
    i = skip_white(s, 0);
    size_t j = i;
    while (j < s.size() && !isspace((unsigned char)s[j]) && s[j] != ',') ++j;
    name = s.substr(i, j - i);
    i = skip_white(s, j);
    if (i < s.size() && s[i] == ',') ++i;
  }
  m->name = lower(name);
  name_keep = m->name;
  *name_out = name_keep.c_str();
  text_buffer body;
  text_buffer_init(&body);
  if (!macro_collect_body("MACRO", "ENDM", &body, line_reader)) {
    text_buffer_free(&body);
    delete m;
    return "unexpected end of file in macro `%s' definition";
  }
  m->body.assign(body.contents, body.length);
  text_buffer_free(&body);
  if (name.empty()) {
    delete m;
    return "Missing macro name";
  }
  if (label && i < s.size() && s[i] == '(') ++i;
  parse_formals(m, s, &i);
  if (label) {
    i = skip_white(s, i);
    if (i < s.size() && s[i] == ')')
      ++i;
    else if (i < s.size()) {
      delete m;
      return "missing `)' after formals in macro definition `%s'";
    }
  }
  i = skip_white(s, i);
  if (i < s.size()) {
    delete m;
    return "Bad parameter list for macro `%s'";
  }
  if (hash_get(macro_table, m->name.c_str())) {
    delete m;
    return "Macro `%s' was already defined";
  }
  hash_set(macro_table, keep_text(m->name.c_str()), m);
  macro_defined = true;
  return nullptr;
}

bool macro_exists(const char* name) { return hash_get(macro_table, lower(name).c_str()) != nullptr; }

// Substitutes formals into a body.
static const char* fill_body(macro_definition* m, const std::string& body, std::string* out, bool locals_ok) {
  std::vector<macro_formal> locals;
  bool in_quotes = false;
  size_t i = 0;
  auto value_of = [&](macro_formal* f) { return f->actual.empty() ? f->default_value : f->actual; };
  auto lookup = [&](const std::string& name) -> macro_formal* {
    if (macro_formal* f = m ? find_formal(m, name) : nullptr) return f;
    for (macro_formal& f : locals)
      if (f.name == name) return &f;
    return nullptr;
  };
  while (i < body.size()) {
    char c = body[i];
    if (c == '&' && !macro_mri && i + 1 < body.size() && name_start(body[i + 1])) {
      std::string tok;
      size_t j = get_token(body, i + 1, &tok);
      macro_formal* f = lookup(tok);
      if (f) {
        *out += value_of(f);
        i = j;
        if (i < body.size() && body[i] == '&') ++i;
      } else {
        *out += '&';
        *out += tok;
        i = j;
        if (i < body.size() && body[i] == '&') {
          *out += '&';
          ++i;
        }
      }
      continue;
    }
    if (c == '\\' && i + 1 < body.size()) {
      char n = body[i + 1];
      if (n == '(') {
        size_t j = body.find(')', i + 2);
        if (j == std::string::npos) return "missing `)'";
        *out += body.substr(i + 2, j - i - 2);
        i = j + 1;
        continue;
      }
      if (n == '@') {
        *out += std::to_string(macro_call_count);
        i += 2;
        continue;
      }
      if (n == '&') {
        *out += "\\&";
        i += 2;
        continue;
      }
      if (macro_mri && isalnum((unsigned char)n)) {
        int index = isdigit((unsigned char)n) ? n - '0' - 1 : tolower((unsigned char)n) - 'a' + 10 - 1;
        if (n == '0') index = -1;
        for (macro_formal& f : m->formals)
          if (f.index == index) *out += value_of(&f);
        i += 2;
        continue;
      }
      if (name_start(n)) {
        std::string tok;
        size_t j = get_token(body, i + 1, &tok);
        if (macro_formal* f = lookup(tok)) {
          *out += value_of(f);
          i = j;
          if (!macro_mri && i < body.size() && body[i] == '\'') ++i;
        } else {
          *out += '\\';
          *out += tok;
          i = j;
        }
        continue;
      }
    }
    if ((macro_alternate || macro_mri) && name_start(c) && (i == 0 || !name_part(body[i - 1]))) {
      std::string tok;
      size_t j = get_token(body, i, &tok);
      if (locals_ok && !in_quotes && strcasecmp(tok.c_str(), "LOCAL") == 0 && j < body.size() &&
          (body[j] == ' ' || body[j] == '\t')) {
        size_t k = j;
        for (;;) {
          k = skip_white(body, k);
          std::string lname;
          size_t e = get_token(body, k, &lname);
          if (lname.empty()) break;
          if (lookup(lname)) {
            saved_error = "`" + lname + "' was already used as parameter (or another local) name";
            return saved_error.c_str();
          }
          char buf[16];
          snprintf(buf, sizeof buf, ".LL%04lx", ++macro_local_count);
          macro_formal lf;
          lf.name = lname;
          lf.index = -3;
          lf.actual = buf;
          locals.push_back(lf);
          k = skip_white(body, e);
          if (k < body.size() && body[k] == ',') ++k;
          else break;
        }
        while (k < body.size() && body[k] != '\n') ++k;
        i = k;
        continue;
      }
      if (macro_formal* f = lookup(tok))
        *out += value_of(f);
      else
        *out += tok;
      i = j;
      continue;
    }
    if (c == '"' || (macro_mri && c == '\'')) in_quotes = !in_quotes;
    *out += c;
    ++i;
  }
  return nullptr;
}

int macro_find_and_expand(const char* statement, text_buffer* expansion, const char** error) {
  std::string s = statement;
  size_t i = skip_white(s, 0);
  std::string word;
  size_t j = get_token(s, i, &word);
  if (word.empty()) {
    j = i;
    while (j < s.size() && !isspace((unsigned char)s[j])) ++j;
    word = s.substr(i, j - i);
  }
  macro_definition* m = static_cast<macro_definition*>(hash_get(macro_table, lower(word).c_str()));
  if (!m) return 0;
  size_t end = s.find_first_of("\n\r", j);
  std::string args = s.substr(j, end == std::string::npos ? std::string::npos : end - j);
  for (macro_formal& f : m->formals) f.actual.clear();
  static std::string error_text;
  *error = nullptr;
  size_t k = 0;
  size_t positional = 0;
  bool keyword_seen = false;
  int count = 0;
  size_t original_formals = m->formals.size();
  for (;;) {
    k = skip_white(args, k);
    if (k >= args.size()) break;
    // A keyword argument: name=value.
    size_t sep = k;
    while (sep < args.size() && args[sep] != ' ' && args[sep] != '\t' && args[sep] != ',' && args[sep] != '=') ++sep;
    if (!macro_alternate && sep < args.size() && args[sep] == '=' && sep > k) {
      std::string name = args.substr(k, sep - k);
      std::string value;
      k = get_argument(args, sep + 1, &value);
      macro_formal* f = find_formal(m, name);
      if (!f) {
        error_text = formal_error("Parameter named `%s' does not exist for macro `%s'", name, m->name);
        *error = error_text.c_str();
      } else {
        if (!f->actual.empty())
          report_warning("Value for parameter `%s' of macro `%s' was already specified", name.c_str(),
                         m->name.c_str());
        f->actual = value;
        if (!value.empty()) ++count;
      }
      keyword_seen = true;
    } else {
      if (keyword_seen) {
        *error = "can't mix positional and keyword arguments";
        break;
      }
      while (positional < m->formals.size() && m->formals[positional].index < 0) ++positional;
      if (positional >= m->formals.size()) {
        if (!macro_mri) {
          *error = "too many positional arguments";
          break;
        }
        macro_formal extra;
        extra.index = (int)positional;
        m->formals.push_back(extra);
      }
      macro_formal& f = m->formals[positional++];
      if (f.kind == FORMAL_VARARG) {
        f.actual = args.substr(k);
        k = args.size();
      } else {
        k = get_argument(args, k, &f.actual);
      }
      if (!f.actual.empty()) ++count;
    }
    k = skip_white(args, k);
    if (k < args.size() && args[k] == ',') ++k;
  }
  for (macro_formal& f : m->formals)
    if (f.kind == FORMAL_REQUIRED && f.actual.empty())
      report_error("Missing value for required parameter `%s' of macro `%s'", f.name.c_str(), m->name.c_str());
  if (macro_mri)
    if (macro_formal* narg = find_formal(m, "NARG")) narg->actual = std::to_string(count);
  std::string out;
  const char* fill_error = fill_body(m, m->body, &out, true);
  m->formals.resize(original_formals);
  if (fill_error) *error = fill_error;
  else ++macro_call_count;
  text_buffer_append_bytes(expansion, out.data(), out.size());
  return 1;
}

const char* macro_expand_irp_list(bool irpc, const char* text, text_buffer* expansion,
                                  int (*line_reader)(text_buffer*)) {
  text_buffer body;
  text_buffer_init(&body);
  if (!macro_collect_body(nullptr, "ENDR", &body, line_reader)) {
    text_buffer_free(&body);
    return "unexpected end of file in irp or irpc";
  }
  std::string b(body.contents, body.length);
  text_buffer_free(&body);
  std::string s = text;
  size_t i = skip_white(s, 0);
  std::string model;
  i = get_token(s, i, &model);
  if (model.empty()) return "missing model parameter";
  macro_definition m;
  macro_formal f;
  f.name = model;
  f.index = 1;
  m.formals.push_back(f);
  i = skip_white(s, i);
  if (i < s.size() && s[i] == ',') ++i;
  i = skip_white(s, i);
  std::string out;
  if (i >= s.size()) {
    m.formals[0].actual.clear();
    if (const char* e = fill_body(&m, b, &out, false)) return e;
  } else if (!irpc) {
    while (i < s.size()) {
      std::string value;
      i = get_argument(s, i, &value);
      m.formals[0].actual = value;
      if (const char* e = fill_body(&m, b, &out, false)) return e;
      i = skip_white(s, i);
      if (i < s.size() && s[i] == ',') ++i;
      else if (i < s.size() && !(s[i] == ' ')) break;
    }
  } else {
    bool quoted = false;
    while (i < s.size()) {
      if (s[i] == '"') {
        quoted = !quoted;
        ++i;
        size_t k = skip_white(s, i);
        if (!quoted && k >= s.size()) break;
        continue;
      }
      if (!quoted && (s[i] == ' ' || s[i] == '\t')) {
        ++i;
        continue;
      }
      m.formals[0].actual = std::string(1, s[i]);
      if (const char* e = fill_body(&m, b, &out, false)) return e;
      ++i;
    }
  }
  text_buffer_append_bytes(expansion, out.data(), out.size());
  return nullptr;
}

void macro_purge(const char* name) {
  std::string n = lower(name);
  macro_definition* m = static_cast<macro_definition*>(hash_get(macro_table, n.c_str()));
  if (!m) {
    report_warning("Attempt to purge non-existing macro `%s'", n.c_str());
    return;
  }
  hash_set(macro_table, n.c_str(), nullptr);
  delete m;
}

size_t macro_expression_callback(const char* message, const char* text, size_t start, offset_word* value) {
  char* saved = input_pointer;
  char* saved_end = buffer_end;
  std::string copy = std::string(text + start) + "\n";
  input_pointer = &copy[0];
  buffer_end = input_pointer + copy.size();
  expression_value e;
  expression(&e);
  size_t consumed = (size_t)(input_pointer - &copy[0]);
  input_pointer = saved;
  buffer_end = saved_end;
  if (e.op != eop_constant) report_error("%s", message);
  *value = e.add_number;
  return consumed;
}
