// Version scripts and dynamic lists: the pattern lists and version nodes the
// grammar asks for, kept in the link record where the object-file library
// applies them, and the matching of a symbol name against a pattern set.
#define JEX_SOURCE_NAME "jexlang"
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <unordered_map>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

// These three types add no members to the library records they derive from, so an object allocated
// here can sit directly in the library's linked lists and be cast back, as version_pattern_last
// does.
struct version_pattern : ozmo_version_expr {};
struct version_node : ozmo_version_tree {};
struct version_dependency : ozmo_version_deps {};

namespace {

// Bit 0 marks a literal and bits 3 to 5 hold the language, one bit each, so a mask can combine
// several. The values must keep rising: the matcher resumes after a literal by comparing them.
constexpr unsigned char kLiteral = 1, kLangC = 1 << 3, kLangCxx = 2 << 3, kLangJava = 4 << 3, kLangMask = 7 << 3;

using literal_table = std::unordered_multimap<std::string, ozmo_version_expr*>;

unsigned version_counter;

// The form of a symbol name a pattern of the language matches.
std::string form_of(unsigned lang, const char* sym) {
  int options = lang == kLangC ? 0 : lang == kLangCxx ? 1 | 2 : 1 | 4;  // params and qualifiers, or Java
  // A null result means the name has no demangled form, and the raw symbol name is matched
  // instead. Otherwise the returned buffer belongs to this function, hence the copy and the free.
  char* d = ozmo_demangle(output_file_handle, sym, options);
  if (!d)
    return sym;
  std::string r(d);
  free(d);
  return r;
}

// Returns one match per call. A null prev starts the search; passing the last result back
// continues it. Literals come first, in the order C, C++, Java, then the globs in list order, and
// null ends the search.
ozmo_version_expr* match_version_pattern(ozmo_version_expr_head* head, ozmo_version_expr* prev, const char* sym) {
  std::string forms[3];
  // Each language form is built on first use and kept for the rest of the call, so a symbol is
  // demangled at most once per language.
  bool made[3] = {false, false, false};
  auto form = [&](unsigned lang) -> const std::string& {
    unsigned k = lang == kLangC ? 0 : lang == kLangCxx ? 1 : 2;
    if (!made[k]) {
      forms[k] = form_of(lang, sym);
      made[k] = true;
    }
    return forms[k];
  };
  auto* table = static_cast<literal_table*>(head->htab);
  if (table && (!prev || (prev->flags & kLiteral))) {
    // Resumes after the language of the previous literal. If prev was a C++ literal, start is 16,
    // so C (8) and C++ (16) are skipped and Java (32) is still tried.
    unsigned start = prev ? (prev->flags & kLangMask) : 0;
    for (unsigned lang : {unsigned(kLangC), unsigned(kLangCxx), unsigned(kLangJava)}) {
      if (lang <= start || !(head->mask & lang))
        continue;
      auto range = table->equal_range(form(lang));
      // The key is only the text, and the same text may be listed for several languages, so the
      // language bits must be compared too.
      for (auto it = range.first; it != range.second; ++it)
        if ((it->second->flags & kLangMask) == lang)
          return it->second;
    }
  }
  // Once prev is a glob, the table is finished and the search goes on from its successor.
  ozmo_version_expr* e = !prev || (prev->flags & kLiteral) ? head->remaining : prev->next;
  for (; e; e = e->next) {
    if (!e->pattern)
      continue;
    // A lone star matches any name in any language, so no form has to be built for it.
    if (strcmp(e->pattern, "*") == 0)
      return e;
    unsigned lang = e->flags & kLangMask;
    if (fnmatch(e->pattern, form(lang ? lang : kLangC).c_str(), 0) == 0)
      return e;
  }
  return nullptr;
}

// Splits the list into hashed literals and globs, then rejoins it with the literals first. For foo
// (C), bar*, foo (C), foo (C++), the list becomes foo (C), foo (C++), bar*, and remaining points
// at bar*. Without literals the list keeps its order and htab is left untouched.
void finalise_pattern_set(ozmo_version_expr_head* head) {
  head->mask = 0;
  size_t literals = 0;
  for (ozmo_version_expr* e = head->list; e; e = e->next) {
    head->mask |= e->flags & kLangMask;
    if (e->flags & kLiteral)
      ++literals;
  }
  if (!literals) {
    head->remaining = head->list;
    return;
  }
  auto* table = new literal_table(2 * literals);
  ozmo_version_expr *unique = nullptr, **tail = &unique, *globs = nullptr, **gtail = &globs;
  for (ozmo_version_expr* e = head->list; e;) {
    // The successor is saved first because the entry is then detached and may be freed as a
    // duplicate.
    ozmo_version_expr* next = e->next;
    e->next = nullptr;
    if (!(e->flags & kLiteral)) {
      *gtail = e;
      gtail = &e->next;
    } else {
      bool duplicate = false;
      auto range = table->equal_range(e->pattern);
      for (auto it = range.first; it != range.second; ++it)
        if ((it->second->flags & kLangMask) == (e->flags & kLangMask))
          duplicate = true;
      if (duplicate) {
        free(e);
      } else {
        table->emplace(e->pattern, e);
        *tail = e;
        tail = &e->next;
      }
    }
    e = next;
  }
  *tail = globs;
  head->list = unique;
  head->htab = table;
  head->remaining = globs;
}

// A global pattern of a new node against the local patterns of the nodes
// registered so far, and the other way round.
void check_duplicates(ozmo_version_expr_head* mine, bool mine_global) {
  for (ozmo_version_expr* e = mine->list; e; e = e->next) {
    for (ozmo_version_tree* t = link_info.version_info; t; t = t->next) {
      ozmo_version_expr_head* other = mine_global ? &t->locals : &t->globals;
      if (e->flags & kLiteral) {
        auto* table = static_cast<literal_table*>(other->htab);
        if (!table)
          continue;
        auto range = table->equal_range(e->pattern);
        for (auto it = range.first; it != range.second; ++it)
          if ((it->second->flags & kLangMask) == (e->flags & kLangMask))
            report_message("%X%P: duplicate expression `%s' in version information\n", e->pattern);
      } else {
        for (ozmo_version_expr* g = other->remaining; g; g = g->next)
          if (g->pattern && strcmp(g->pattern, e->pattern) == 0 && (g->flags & kLangMask) == (e->flags & kLangMask))
            report_message("%X%P: duplicate expression `%s' in version information\n", e->pattern);
      }
    }
  }
}

}  // namespace

// Puts the new pattern in front of prev, so a list built by repeated calls is in reverse order.
// With literal set, the text is taken as it stands, wildcard characters included.
version_pattern* make_version_pattern(version_pattern* prev, const char* text, const char* lang, bool literal) {
  auto* p = static_cast<version_pattern*>(xcalloc(1, sizeof(version_pattern)));
  p->next = prev;
  if (literal) {
    p->pattern = text;
    if (text)
      p->flags |= kLiteral;
  } else if (text) {
    bool glob = false, escaped = false;
    std::string plain;
    for (const char* c = text; *c; ++c) {
      // An escaped character never counts as a wildcard: a\*b becomes the literal a*b, while a\*b*
      // stays a glob and keeps its backslashes for fnmatch to interpret.
      if (*c == '\\' && c[1]) {
        escaped = true;
        plain.push_back(*++c);
        continue;
      }
      if (*c == '[' || *c == '*' || *c == '?')
        glob = true;
      plain.push_back(*c);
    }
    if (glob) {
      p->pattern = text;
    } else {
      p->pattern = escaped ? xstrdup(plain.c_str()) : text;
      p->flags |= kLiteral;
    }
  }
  unsigned char l = kLangC;
  if (!lang || strcasecmp(lang, "C") == 0)
    l = kLangC;
  else if (strcmp(lang, "C++") == 0)
    l = kLangCxx;
  else if (strcmp(lang, "Java") == 0)
    l = kLangJava;
  else
    report_message("%X%P: unknown language `%s' in version information\n", lang);
  p->flags |= l;
  return p;
}

version_node* make_version_node(version_pattern* globals, version_pattern* locals) {
  auto* n = static_cast<version_node*>(xcalloc(1, sizeof(version_node)));
  n->globals.list = globals;
  n->locals.list = locals;
  n->name_indx = -1;
  n->match = match_version_pattern;
  return n;
}

// Takes over the node, which is freed if the tag is refused, so the caller must not use it
// afterwards. An anonymous tag must be the sole one; a repeated name is reported but still
// registered. The name is kept by pointer and must outlive the node.
void register_version_tag(const char* name, version_node* node, version_dependency* deps) {
  if (!name) {
    if (link_info.version_info) {
      report_message("%X%P: anonymous version tag cannot be combined with other version tags\n");
      free(node);
      return;
    }
    name = "";
  } else if (link_info.version_info) {
    if (!*name || !*link_info.version_info->name) {
      report_message("%X%P: anonymous version tag cannot be combined with other version tags\n");
      free(node);
      return;
    }
    for (ozmo_version_tree* t = link_info.version_info; t; t = t->next)
      if (strcmp(t->name, name) == 0)
        report_message("%X%P: duplicate version tag `%s'\n", name);
  }
  finalise_pattern_set(&node->globals);
  finalise_pattern_set(&node->locals);
  // Runs after both sets are finalised and before the node is linked in, so it is compared only
  // with earlier nodes.
  check_duplicates(&node->globals, true);
  check_duplicates(&node->locals, false);
  node->deps = deps;
  node->name = name;
  // Named tags are numbered from 1 in order of registration; the anonymous tag gets 0.
  node->vernum = *name ? ++version_counter : 0;
  ozmo_version_tree** tail = &link_info.version_info;
  while (*tail)
    tail = &(*tail)->next;
  *tail = node;
}

// Finds only tags registered earlier. An unknown name is reported and still yields an entry, with
// version_needed left null.
version_dependency* link_version_dependency(version_dependency* prev, const char* name) {
  auto* d = static_cast<version_dependency*>(xcalloc(1, sizeof(version_dependency)));
  d->next = prev;
  for (ozmo_version_tree* t = link_info.version_info; t; t = t->next)
    if (strcmp(t->name, name) == 0) {
      d->version_needed = t;
      return d;
    }
  report_message("%X%P: unable to find version dependency `%s'\n", name);
  return d;
}

void extend_dynamic_list(version_pattern* patterns) {
  if (!patterns)
    return;
  ozmo_dynamic_list* l = link_info.dynamic_list;
  if (!l) {
    l = static_cast<ozmo_dynamic_list*>(xcalloc(1, sizeof(ozmo_dynamic_list)));
    l->match = match_version_pattern;
    link_info.dynamic_list = l;
  } else {
    // The old table must go before the merged list is finalised again: that step builds a new
    // table, or sets none if there are no literals.
    delete static_cast<literal_table*>(l->head.htab);
    l->head.htab = nullptr;
  }
  ozmo_version_expr* last = patterns;
  while (last->next)
    last = last->next;
  // New patterns go in front of the old ones, so when a literal is repeated the newer entry
  // survives.
  last->next = l->head.list;
  l->head.list = patterns;
  finalise_pattern_set(&l->head);
}

// Creates a list without patterns, which extend_dynamic_list does not do for a null argument. An
// existing list is left alone.
void extend_empty_dynamic_list() {
  if (link_info.dynamic_list)
    return;
  auto* l = static_cast<ozmo_dynamic_list*>(xcalloc(1, sizeof(ozmo_dynamic_list)));
  l->match = match_version_pattern;
  link_info.dynamic_list = l;
}

void add_dynamic_list_typeinfo() {
  // The patterns are marked C++ because they describe demangled names; the trailing star makes
  // them globs, tried in turn rather than hashed.
  version_pattern* p = make_version_pattern(nullptr, "typeinfo name for*", "C++", false);
  extend_dynamic_list(make_version_pattern(p, "typeinfo for*", "C++", false));
}

void add_dynamic_list_new_delete() {
  version_pattern* p = make_version_pattern(nullptr, "operator new*", "C++", false);
  extend_dynamic_list(make_version_pattern(p, "operator delete*", "C++", false));
}

// Walks to the end of the list and gives null for an empty one.
version_pattern* version_pattern_last(version_pattern* list) {
  ozmo_version_expr* e = list;
  while (e && e->next)
    e = e->next;
  return static_cast<version_pattern*>(e);
}

// Overwrites the link, so any entries that followed pattern drop off its list; pass the last entry
// to join two lists.
void version_pattern_set_next(version_pattern* pattern, version_pattern* next) {
  if (pattern)
    pattern->next = next;
}
