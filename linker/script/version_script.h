// Version scripts and dynamic lists: the rules that give a symbol of a
// shared output its version and its global or local binding.
#ifndef VANTOR_VERSION_SCRIPT_H
#define VANTOR_VERSION_SCRIPT_H

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantor {

// Declares the rule set that maps symbol names to versions, and the plain structs it is built
// from. Blocks point to pattern and dependency lists, while the rules object owns all three. The
// lookup tables point back into that storage, so the lists must stay unchanged once the tables are
// built.
class Global_symbol_table;

// The values index exact_ and the per-language name slots of a lookup, so they must stay 0 to 2.
enum Script_language : int { LANGUAGE_C = 0, LANGUAGE_CXX = 1, LANGUAGE_JAVA = 2 };

struct Version_pattern {
  std::string pattern;
  int language = LANGUAGE_C;
  bool exact_match = false;
  // Mutable because const lookups record here that a global pattern was used.
  mutable bool was_matched = false;
};

struct Version_pattern_list {
  std::vector<Version_pattern> patterns;
};

using Version_dependency_list = std::vector<std::string>;

// The pointers are not owned. A null list means the block has no such section, and an empty tag
// marks an unnamed version.
struct Version_block {
  std::string tag;
  Version_pattern_list* global = nullptr;
  Version_pattern_list* local = nullptr;
  Version_dependency_list* dependencies = nullptr;
};

class Version_script_rules {
 public:
  Version_script_rules() = default;
  Version_script_rules(const Version_script_rules&) = delete;
  Version_script_rules& operator=(const Version_script_rules&) = delete;

  // Building, from the grammar.
  Version_block* new_version_tree(Version_pattern_list* global, Version_pattern_list* local);
  void register_version(const char* tag, size_t length, Version_block* tree,
                        Version_dependency_list* dependencies);
  Version_dependency_list* add_dependency(Version_dependency_list* list, const char* name,
                                          size_t length);
  Version_pattern_list* add_pattern(Version_pattern_list* list, const char* pattern,
                                    size_t length, bool exact, int language);
  static Version_pattern_list* merge_lists(Version_pattern_list* first,
                                           Version_pattern_list* second);

  // Queries.
  void ensure_lookup_tables();
  bool is_finalized() const { return finalized_; }
  bool get_symbol_version(const char* name, std::string* version, bool* is_global) const;
  void report_unmatched_names(const Global_symbol_table* symtab) const;
  std::vector<std::string> dependencies_of(const char* version) const;
  std::vector<std::string> version_names() const;
  bool empty() const { return trees_.empty(); }
  void reset();
  void print(std::ostream& out) const;

 private:
  struct Exact_entry {
    const Version_block* tree;
    bool is_global;
    const Version_pattern* pattern;
    // First block with a different tag that also lists this name; null if there is none. A lookup
    // that hits the entry then warns about the ambiguity.
    const Version_block* other = nullptr;
  };
  struct Glob {
    const Version_pattern* pattern;
    const Version_block* tree;
    bool is_global;
  };
  void add_exact(const std::string& name, const Version_pattern* pattern,
                 const Version_block* tree, bool is_global);
  bool found(const Version_block* tree, bool is_global, const Version_pattern* pattern,
             std::string* version, bool* want_global) const;

  // Each element is allocated separately, so the raw pointers handed to callers stay valid while
  // these vectors grow.
  std::vector<std::unique_ptr<Version_dependency_list>> dependency_lists_;
  std::vector<std::unique_ptr<Version_pattern_list>> pattern_lists_;
  std::vector<std::unique_ptr<Version_block>> trees_;
  // One table per language, created on its first exact name. A null table lets a lookup skip that
  // language without demangling.
  std::unique_ptr<std::unordered_map<std::string, Exact_entry>> exact_[3];
  std::vector<Glob> globs_;
  // Block of the "*" pattern, or null if no block has one; default_is_global_ has meaning only
  // when this is set.
  const Version_block* default_tree_ = nullptr;
  bool default_is_global_ = false;
  bool finalized_ = false;
};

// The pattern's exact name without its escaping backslashes; false when it
// holds a wildcard.
bool version_pattern_exact_name(const std::string& pattern, std::string* name);

}  // namespace vantor

#endif
