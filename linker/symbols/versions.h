// The output's symbol versions: the versions it defines, the versions it
// needs from each shared object, one version index per dynamic symbol, and
// the contents of ".zov.version", ".zov.version_d" and ".zov.version_r".
#ifndef VANTOR_VERSIONS_H
#define VANTOR_VERSIONS_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stringpool.h"
#include "symbols.h"

namespace vantor {

// Models version data from the recording of symbols to the writing of sections. Defined and needed
// versions share a base class for what a symbol's entry takes from either, an index that is set
// once. Output_versions owns both kinds through defs_ and needs_, while version_table_ points into
// them, so a lookup need not know which kind it finds. finalize must come between the last
// recorded symbol and the first index read.
class Dynobj;
class Version_script_rules;

class Version_base {
 public:
  virtual ~Version_base() = default;
  virtual void clear_weak() = 0;
  // Asserts until finalize has numbered the version.
  unsigned index() const {
    vantor_assert(index_ != unset);
    return index_;
  }
  void set_index(unsigned i) {
    vantor_assert(index_ == unset);
    index_ = i;
  }
  bool has_index() const { return index_ != unset; }

 private:
  static constexpr unsigned unset = ~0u;
  unsigned index_ = unset;
};

class Verdef : public Version_base {
 public:
  Verdef(const char* name, std::vector<std::string> deps, bool is_base, bool symbol_created)
      : name_(name), deps_(std::move(deps)), is_base_(is_base), symbol_created_(symbol_created) {}
  void clear_weak() override { is_weak_ = false; }
  const char* name() const { return name_; }
  const std::vector<std::string>& deps() const { return deps_; }
  bool is_base() const { return is_base_; }
  bool is_weak() const { return is_weak_; }
  bool is_info() const { return is_info_; }
  bool symbol_created() const { return symbol_created_; }

 private:
  // Comes from dynpool and is not owned, so the pool must outlive this object.
  const char* name_;
  std::vector<std::string> deps_;
  bool is_base_;
  bool is_weak_ = false;
  bool is_info_ = false;
  bool symbol_created_;
};

class Verneed_version : public Version_base {
 public:
  explicit Verneed_version(const char* name) : name_(name) {}
  // add_def clears the mark only on entries whose second key is 0, and those are Verdefs.
  void clear_weak() override { vantor_unreachable(); }
  const char* name() const { return name_; }

 private:
  const char* name_;
};

struct Verneed_group {
  // Must be the pointer dynpool returned, as add_need finds a group by address.
  const char* filename;
  std::vector<std::unique_ptr<Verneed_version>> versions;
};

class Output_versions {
 public:
  using Key = String_intern_pool::Key;

  Output_versions(const Version_script_rules* script, String_intern_pool* dynpool);
  Output_versions(const Output_versions&) = delete;
  Output_versions& operator=(const Output_versions&) = delete;

  void define_base_version(String_intern_pool* dynpool);
  void record_version(Global_symbol_table* symtab, String_intern_pool* dynpool,
                      Global_symbol* sym);
  Dynobj* get_dynobj_for_sym(Global_symbol_table* symtab, Global_symbol* sym) const;
  template <int size>
  unsigned finalize(Global_symbol_table* symtab, unsigned dynsym_index,
                    std::vector<Global_symbol*>* dynsyms);
  unsigned version_index(Global_symbol_table* symtab, String_intern_pool* dynpool,
                         Global_symbol* sym) const;

  template <bool big>
  void symbol_section_contents(Global_symbol_table* symtab, String_intern_pool* dynpool,
                               unsigned local_count, const std::vector<Global_symbol*>& syms,
                               unsigned char** buffer, size_t* size) const;
  template <bool big>
  void def_section_contents(String_intern_pool* dynpool, unsigned char** buffer, size_t* size,
                            unsigned* count) const;
  template <bool big>
  void need_section_contents(String_intern_pool* dynpool, unsigned char** buffer, size_t* size,
                             unsigned* count) const;

  // def_section_contents asserts this, and need_section_contents asserts any_needs, so callers
  // test first.
  bool any_defs() const { return !defs_.empty(); }
  bool any_needs() const { return !needs_.empty(); }
  const std::vector<std::unique_ptr<Verdef>>& defs() const { return defs_; }
  const std::vector<std::unique_ptr<Verneed_group>>& needs() const { return needs_; }

 private:
  struct Pair_hash {
    // The pairs (3, 5) and (5, 3) both hash to 8, which costs only a collision because the map
    // still compares the pairs.
    size_t operator()(const std::pair<Key, Key>& k) const { return size_t{k.first} + k.second; }
  };
  void add_def(String_intern_pool* dynpool, Global_symbol* sym, const char* version, Key key);
  void add_need(String_intern_pool* dynpool, const char* filename, const char* version, Key key);

  // Order matters: entry i gets index i + 1.
  std::vector<std::unique_ptr<Verdef>> defs_;
  std::vector<std::unique_ptr<Verneed_group>> needs_;
  // The pointers stay valid while the vectors grow, since each version is a separate allocation
  // held by a unique_ptr.
  std::unordered_map<std::pair<Key, Key>, Version_base*, Pair_hash> version_table_;
  bool finalized_ = false;
  const Version_script_rules* script_;
  // True while a shared output still lacks its base version; false from the start for other
  // outputs.
  bool needs_base_version_;
};

}  // namespace vantor

#endif
