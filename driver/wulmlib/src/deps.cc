// Make dependency rules: targets, dependencies quoted for make, shortened
// by the vpath, wrapped, and phony targets.
#include <cstring>

#include "internal.h"

namespace {

// Only the first vpath entry that matches is removed, and the character after it must be '/'. With
// "src" listed, "src/a.c" becomes "a.c", but "src/../a.c" stays, since cutting it there would name
// another file. Leading "./" goes last, so "./src/a.c" keeps its "src/".
std::string strip_vpath(const wulm_dep_set* d, const char* name) {
  std::string s = name;
  for (const std::string& v : d->vpath) {
    if (s.compare(0, v.size(), v) == 0 && s.size() > v.size() && s[v.size()] == '/' &&
        s.compare(v.size(), 4, "/../") != 0) {
      s.erase(0, v.size() + 1);
      break;
    }
  }
  while (s.compare(0, 2, "./") == 0) {
    s.erase(0, 2);
    while (!s.empty() && s[0] == '/') s.erase(0, 1);
  }
  return s;
}

}  // namespace

std::string wulm_quote_for_make(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c == ' ' || c == '\t') {
      // The backslashes before the blank are doubled, and one more escapes it.
      size_t k = 0;
      // The k backslashes are already in out, so k + 1 more give 2k + 1 in total: one backslash
      // before a blank ends up as three.
      for (const char* q = p; q > name && q[-1] == '\\'; --q) ++k;
      out.append(k + 1, '\\');
      out += c;
    } else if (c == '$') {
      out += "$$";
    } else if (c == '#') {
      out += "\\#";
    } else {
      out += c;
    }
  }
  return out;
}

void wulm_dep_add_target(wulm_dep_set* d, const char* name, bool quote) {
  std::string s = strip_vpath(d, name);
  d->targets.push_back(quote ? wulm_quote_for_make(s.c_str()) : s);
}

void wulm_dep_add_default_target(wulm_dep_set* d, const char* file) {
  // Targets added earlier win, so this must run after them.
  if (!d->targets.empty()) return;
  if (!*file) {
    d->targets.push_back("-");
    return;
  }
  std::string s = file;
  size_t slash = s.rfind('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  size_t dot = s.rfind('.');
  // Only the last suffix is replaced: "dir/x.tar.c" gives "x.tar.o".
  if (dot != std::string::npos) s.resize(dot);
  s += ".o";
  wulm_dep_add_target(d, s.c_str(), true);
}

void wulm_dep_add(wulm_dep_set* d, const char* name) {
  std::string quoted = wulm_quote_for_make(strip_vpath(d, name).c_str());
  // Duplicates are found on the stripped and quoted form, and deps keeps the order of first use.
  if (d->named.insert(quoted).second) d->deps.push_back(std::move(quoted));
}

void wulm_dep_add_vpath(wulm_dep_set* d, const char* list) {
  const char* p = list;
  for (;;) {
    const char* c = strchr(p, ':');
    d->vpath.emplace_back(p, c ? size_t(c - p) : strlen(p));
    if (!c) break;
    p = c + 1;
  }
}

void wulm_dep_write(const wulm_dep_set* d, FILE* f, unsigned wrap) {
  // Zero turns wrapping off, and small widths are raised to 34.
  if (wrap >= 1 && wrap <= 33) wrap = 34;
  size_t col = 0;
  for (size_t i = 0; i < d->targets.size(); ++i) {
    const std::string& t = d->targets[i];
    col += t.size();
    if (i) {
      if (wrap && col > wrap) {
        fputs(" \\\n ", f);
        // The extra one counts the blank that starts the continuation line.
        col = t.size() + 1;
      } else {
        fputc(' ', f);
        ++col;
      }
    }
    fputs(t.c_str(), f);
  }
  fputc(':', f);
  ++col;
  for (const std::string& dep : d->deps) {
    col += dep.size();
    if (wrap && col > wrap) {
      fputs(" \\\n ", f);
      col = dep.size() + 1;
    } else {
      fputc(' ', f);
      ++col;
    }
    fputs(dep.c_str(), f);
  }
  fputc('\n', f);
}

void wulm_dep_write_phony(const wulm_dep_set* d, FILE* f) {
  // Starts at 1, so the first dependency gets no empty rule.
  for (size_t i = 1; i < d->deps.size(); ++i) fprintf(f, "\n%s:\n", d->deps[i].c_str());
}
