// What the command line needs of linker scripts: the settings that -T,
// --defsym, --version-script and --dynamic-list fill.  The script reader
// itself fills these; until then a script file is kept as text.
#ifndef VANTOR_SCRIPT_H
#define VANTOR_SCRIPT_H

#include <string>
#include <vector>

#include "vantor.h"

namespace vantor {

class Version_script_rules {
 public:
  void reset() { texts_.clear(); }
  void ensure_lookup_tables() { lookup_tables_built_ = true; }
  void add_text(std::string text) { texts_.push_back(std::move(text)); }
  bool empty() const { return texts_.empty(); }

 private:
  std::vector<std::string> texts_;
  bool lookup_tables_built_ = false;
};

class Script_settings {
 public:
  Script_settings() = default;
  Script_settings(const Script_settings&) = delete;
  Script_settings& operator=(const Script_settings&) = delete;

  Version_script_rules& version_script_rules() { return version_script_rules_; }
  // Records one SYMBOL=EXPRESSION from the command line; true when it has
  // that form.
  bool define_symbol(const char* definition);
  const std::vector<std::string>& symbol_definitions() const { return definitions_; }
  void add_script_text(std::string text) { script_texts_.push_back(std::move(text)); }
  const std::vector<std::string>& script_texts() const { return script_texts_; }
  // Until script assignments are parsed, none is pending and none refers
  // to a symbol.
  bool has_pending_assignment(const char*) const { return false; }
  bool refers_to_symbol(const char*) const { return false; }

 private:
  Version_script_rules version_script_rules_;
  std::vector<std::string> definitions_;
  std::vector<std::string> script_texts_;
};

// Each returns false (0) when the file cannot be read as its kind of script.
int load_command_line_script(const char* filename, Argv_processor* processor);
int load_version_script_file(const char* filename, Argv_processor* processor);
bool load_dynamic_list_file(const char* filename, Argv_processor* processor,
                            Script_settings* settings);

}  // namespace vantor

#endif
