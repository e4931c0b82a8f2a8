// Version scripts and dynamic lists.
#include "version_script.h"

#include <fnmatch.h>

#include <cstdlib>

#include "demangle/demangle.h"
#include "diagnostics.h"
#include "object.h"

namespace vantor {

// Collects the version blocks and pattern lists of a script, then answers which version and
// binding a symbol gets. All building calls come first. ensure_lookup_tables then sorts the
// patterns once into exact-name tables, a glob list and one default for "*", and
// get_symbol_version asserts that this has been done. A lookup tries those three in that order and
// may mark the winning pattern; report_unmatched_names later reads the marks to find global names
// that nothing claimed.
Version_block* Version_script_rules::new_version_tree(Version_pattern_list* global,
                                                      Version_pattern_list* local) {
  trees_.push_back(std::make_unique<Version_block>());
  trees_.back()->global = global;
  trees_.back()->local = local;
  return trees_.back().get();
}

// Completes a block that new_version_tree made earlier. A null tag leaves the block's tag empty,
// which is how an unnamed version is represented.
void Version_script_rules::register_version(const char* tag, size_t length, Version_block* tree,
                                            Version_dependency_list* dependencies) {
  vantor_assert(tree != nullptr);
  tree->dependencies = dependencies;
  if (tag != nullptr) tree->tag.assign(tag, length);
}

// A null list starts a new one, so the caller must pass the returned pointer to the next call.
Version_dependency_list* Version_script_rules::add_dependency(Version_dependency_list* list,
                                                              const char* name, size_t length) {
  if (list == nullptr) {
    dependency_lists_.push_back(std::make_unique<Version_dependency_list>());
    list = dependency_lists_.back().get();
  }
  list->emplace_back(name, length);
  return list;
}

Version_pattern_list* Version_script_rules::add_pattern(Version_pattern_list* list,
                                                        const char* pattern, size_t length,
                                                        bool exact, int language) {
  if (list == nullptr) {
    pattern_lists_.push_back(std::make_unique<Version_pattern_list>());
    list = pattern_lists_.back().get();
  }
  Version_pattern p;
  p.pattern.assign(pattern, length);
  p.language = language;
  p.exact_match = exact;
  list->patterns.push_back(std::move(p));
  return list;
}

// Moves the patterns of second to the end of first, keeping their order; neither may be null.
// Merge before ensure_lookup_tables runs, because the tables hold pointers to individual patterns.
Version_pattern_list* Version_script_rules::merge_lists(Version_pattern_list* first,
                                                        Version_pattern_list* second) {
  for (Version_pattern& p : second->patterns) first->patterns.push_back(std::move(p));
  second->patterns.clear();
  return first;
}

// Unescapes while scanning and gives up at the first unescaped wildcard, so on false the name is
// only partial. For example, foo\*bar gives foo*bar and true, while foo*bar returns false with foo
// in name.
bool version_pattern_exact_name(const std::string& pattern, std::string* name) {
  name->clear();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*' || c == '?' || c == '[') return false;
    if (c == '\\') {
      // The increment steps over the escaped character, so it is not tested as a wildcard. A lone
      // trailing backslash is dropped.
      if (i + 1 < pattern.size()) name->push_back(pattern[++i]);
      continue;
    }
    name->push_back(c);
  }
  return true;
}

void Version_script_rules::add_exact(const std::string& name, const Version_pattern* pattern,
                                     const Version_block* tree, bool is_global) {
  auto& table = exact_[pattern->language];
  if (table == nullptr) table = std::make_unique<std::unordered_map<std::string, Exact_entry>>();
  auto [it, inserted] = table->emplace(name, Exact_entry{tree, is_global, pattern});
  if (inserted) return;
  Exact_entry& e = it->second;
  // The first entry for a name stays, and blocks are compared by tag. A name listed under V1, V2
  // and V3 keeps V1 as its version and V2 as other; V3 is not recorded.
  if (e.tree->tag != tree->tag) {
    if (e.other == nullptr) e.other = tree;
  } else if (e.is_global != is_global) {
    link_error(_("'%s' appears as both a global and a local symbol for version '%s' in script"),
               name.c_str(), tree->tag.c_str());
  }
}

void Version_script_rules::ensure_lookup_tables() {
  if (finalized_) return;
  finalized_ = true;
  for (const auto& tree : trees_) {
    // Local patterns go in first. A name in both sections of a block thus keeps its local entry
    // and add_exact reports an error. Globs are searched backwards, so there a block's global
    // patterns are tried before its local ones.
    for (int pass = 0; pass < 2; ++pass) {
      bool is_global = pass == 1;
      const Version_pattern_list* list = is_global ? tree->global : tree->local;
      if (list == nullptr) continue;
      for (const Version_pattern& p : list->patterns) {
        // Kept out of the glob list so that it applies only when nothing else matches. The last
        // one seen becomes the default.
        if (p.pattern == "*") {
          if (default_tree_ != nullptr && default_tree_->tag != tree->tag)
            link_warning(_("wildcard match appears in both version '%s' and '%s' in script"),
                         default_tree_->tag.c_str(), tree->tag.c_str());
          else if (default_tree_ != nullptr && default_is_global_ != is_global)
            link_error(
                _("wildcard match appears as both global and local in version '%s' in script"),
                tree->tag.c_str());
          default_tree_ = tree.get();
          default_is_global_ = is_global;
          continue;
        }
        std::string name;
        if (p.exact_match)
          add_exact(p.pattern, &p, tree.get(), is_global);
        else if (version_pattern_exact_name(p.pattern, &name))
          add_exact(name, &p, tree.get(), is_global);
        else
          globs_.push_back(Glob{&p, tree.get(), is_global});
      }
    }
  }
}

// Shared exit for each kind of match. A pattern is marked only when the caller asks for the
// binding and that binding is global, so a query with a null want_global has no effect on
// report_unmatched_names.
bool Version_script_rules::found(const Version_block* tree, bool is_global,
                                 const Version_pattern* pattern, std::string* version,
                                 bool* want_global) const {
  if (version != nullptr) *version = tree->tag;
  if (want_global != nullptr) {
    *want_global = is_global;
    if (is_global && pattern != nullptr) pattern->was_matched = true;
  }
  return true;
}

bool Version_script_rules::get_symbol_version(const char* symbol, std::string* version,
                                              bool* is_global) const {
  vantor_assert(finalized_);
  std::string names[3];
  bool have[3] = {true, false, false};
  names[0] = symbol;
  bool tried[3] = {true, false, false};
  // Demangles on demand and at most once per language. tried is kept apart from have so that a
  // failed attempt is not repeated. Slot 0 is the raw symbol and is ready from the start.
  auto name_for = [&](int language) -> const std::string* {
    if (!tried[language]) {
      tried[language] = true;
      char* d = cplus_demangle(symbol, language == LANGUAGE_CXX
                                           ? (dem_opt_params | dem_opt_ansi)
                                           : (dem_opt_params | dem_opt_ansi | dem_opt_java));
      if (d != nullptr) {
        names[language] = d;
        have[language] = true;
        free(d);
      }
    }
    return have[language] ? &names[language] : nullptr;
  };
  // An exact name beats a glob from any block: with foo in V1 and foo* in V2, the symbol foo gets
  // V1. The raw name is tried before the demangled forms.
  for (int language = 0; language < 3; ++language) {
    if (exact_[language] == nullptr) continue;
    const std::string* name = name_for(language);
    if (name == nullptr) continue;
    auto it = exact_[language]->find(*name);
    if (it == exact_[language]->end()) continue;
    const Exact_entry& e = it->second;
    if (e.other != nullptr)
      link_warning(_("using '%s' as version for '%s' which is also named in version '%s' in "
                     "script"),
                   e.tree->tag.c_str(), name->c_str(), e.other->tag.c_str());
    return found(e.tree, e.is_global, e.pattern, version, is_global);
  }
  // Walks from the back, so the latest matching glob wins: with f* in V1 and fo* in V2, foo gets
  // V2.
  for (auto g = globs_.rbegin(); g != globs_.rend(); ++g) {
    const std::string* name = name_for(g->pattern->language);
    if (name == nullptr) continue;
    if (fnmatch(g->pattern->pattern.c_str(), name->c_str(), FNM_NOESCAPE) == 0)
      return found(g->tree, g->is_global, g->pattern, version, is_global);
  }
  if (default_tree_ != nullptr)
    return found(default_tree_, default_is_global_, nullptr, version, is_global);
  return false;
}

// Call this after the symbols have been looked up, since it skips patterns that found has marked.
// Globs and demangled-language patterns are passed over, as only a plain C name can be searched
// for directly.
void Version_script_rules::report_unmatched_names(const Global_symbol_table* symtab) const {
  for (const auto& tree : trees_) {
    if (tree->global == nullptr) continue;
    for (const Version_pattern& p : tree->global->patterns) {
      if (p.language != LANGUAGE_C || p.was_matched) continue;
      std::string name;
      if (p.exact_match)
        name = p.pattern;
      else if (!version_pattern_exact_name(p.pattern, &name))
        continue;
      if (symtab->find_symbol(name.c_str(), tree->tag.c_str()) == nullptr)
        link_error(_("version script assignment of %s to symbol %s failed: symbol not defined"),
                   tree->tag.c_str(), name.c_str());
    }
  }
}

// A block with the right tag but no dependency list does not end the search. An unknown version
// gives an empty result.
std::vector<std::string> Version_script_rules::dependencies_of(const char* version) const {
  for (const auto& tree : trees_)
    if (tree->tag == version && tree->dependencies != nullptr) return *tree->dependencies;
  return {};
}

std::vector<std::string> Version_script_rules::version_names() const {
  std::vector<std::string> names;
  for (const auto& tree : trees_)
    if (!tree->tag.empty()) names.push_back(tree->tag);
  return names;
}

void Version_script_rules::reset() {
  dependency_lists_.clear();
  trees_.clear();
  pattern_lists_.clear();
  for (auto& table : exact_) table.reset();
  globs_.clear();
  default_tree_ = nullptr;
}

namespace {

// Opens an extern group only when the language changes, so patterns in C, C++, C++, C print one
// group around the middle two.
void print_list(std::ostream& out, const Version_pattern_list* list) {
  int language = LANGUAGE_C;
  for (const Version_pattern& p : list->patterns) {
    if (p.language != language) {
      if (language != LANGUAGE_C) out << "      }\n";
      vantor_assert(p.language >= 0 && p.language <= 2);
      if (p.language == LANGUAGE_CXX) out << "      extern \"C++\" {\n";
      if (p.language == LANGUAGE_JAVA) out << "      extern \"Java\" {\n";
      language = p.language;
    }
    out << "      ";
    if (language != LANGUAGE_C) out << "  ";
    if (p.exact_match)
      out << "\"" << p.pattern << "\"";
    else
      out << p.pattern;
    out << "\n";
  }
  if (language != LANGUAGE_C) out << "      }\n";
}

}  // namespace

void Version_script_rules::print(std::ostream& out) const {
  out << "VERSION {";
  for (const auto& tree : trees_) {
    if (tree->tag.empty())
      out << "  {\n";
    else
      out << "  " << tree->tag << " {\n";
    if (tree->global != nullptr) {
      out << "    global :\n";
      print_list(out, tree->global);
    }
    if (tree->local != nullptr) {
      out << "    local :\n";
      print_list(out, tree->local);
    }
    out << "  }";
    if (tree->dependencies != nullptr) {
      const auto& deps = *tree->dependencies;
      for (size_t i = 0; i < deps.size(); ++i) {
        out << "    " << deps[i];
        // The newline goes only between names, so the semicolon directly follows the last one.
        if (i + 1 < deps.size()) out << "\n";
      }
    }
    out << ";\n";
  }
  out << "}\n";
}

}  // namespace vantor
