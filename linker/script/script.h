// What -T scripts, the scripts met among the inputs, --defsym,
// --version-script and --dynamic-list contribute to a link.
#ifndef VANTOR_SCRIPT_H
#define VANTOR_SCRIPT_H

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "script_sections.h"
#include "vantor.h"
#include "version_script.h"

namespace vantor {

class Argv_processor;
class Expression;
class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_section;

struct Script_symbol_assignment {
  // Enters the symbol as a constant, or in the output section its value
  // will move with; a PROVIDE that nothing references makes none.
  void add_to_table(Global_symbol_table* symtab, const Output_layout* layout);
  // Before layout: the output section the value moves with, and an
  // absolute value that is known already.
  void take_early_value(const Global_symbol_table* symtab, const Output_layout* layout);
  // Before addresses are known: stores the value when it is absolute (or
  // in the dot section) and can be computed already.
  void set_if_absolute(const Global_symbol_table* symtab, const Output_layout* layout,
                       bool dot_available, uint64_t dot_value, Output_section* dot_section);
  // Stores the final value, type and visibility.
  void finalize_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                          bool dot_available, uint64_t dot_value, Output_section* dot_section);

  std::string name;
  std::unique_ptr<Expression> value;
  bool is_defsym = false;
  bool provide = false;
  bool hidden = false;
  // Written inside SECTIONS: the address walk gives it its value.
  bool in_sections = false;
  Global_symbol* symbol = nullptr;
};

struct Script_assert_entry {
  std::unique_ptr<Expression> expression;
  std::string message;
};

class Script_settings {
 public:
  Script_settings();
  ~Script_settings();
  Script_settings(const Script_settings&) = delete;
  Script_settings& operator=(const Script_settings&) = delete;

  Version_script_rules& version_script_rules() { return version_script_rules_; }
  const Version_script_rules& version_script_rules() const { return version_script_rules_; }
  Sections_command& sections_command() { return sections_; }
  const Sections_command& sections_command() const { return sections_; }

  // One SYMBOL=EXPRESSION from --defsym; false when it does not parse.
  bool define_symbol(const char* definition);

  // Grammar callbacks.
  void add_symbol_assignment(const char* name, size_t length, Expression* value, bool provide,
                             bool hidden, bool is_defsym);
  void add_assertion(Expression* e, const char* message, size_t length);
  void add_referenced_symbol(const char* name, size_t length);
  void set_entry(const char* name, size_t length) { entry_.assign(name, length); }

  void collect_assigned_names(std::unordered_set<std::string>* names) const;
  bool has_pending_assignment(const char* name) const;
  // A name the scripts refer to that no assignment defines.
  bool refers_to_symbol(const char* name) const { return references_.count(name) != 0; }
  void flag_assignment_symbol_uses(Global_symbol_table* symtab) const;
  void check_assertions(const Global_symbol_table* symtab, const Output_layout* layout) const;
  // The link phases: every assignment outside SECTIONS enters the symbol
  // table; values that are already absolute are set before placement;
  // the rest are settled once the layout is final, then assertions run.
  void enter_script_symbols(Global_symbol_table* symtab, const Output_layout* layout = nullptr);
  void set_absolute_script_symbols(const Global_symbol_table* symtab, const Output_layout* layout);
  void settle_script_symbols(const Global_symbol_table* symtab, const Output_layout* layout);

  const std::string& entry() const { return entry_; }
  const std::vector<std::unique_ptr<Script_symbol_assignment>>& assignments() const {
    return assignments_;
  }
  const std::vector<std::unique_ptr<Script_assert_entry>>& assertions() const {
    return assertions_;
  }
  const std::unordered_set<std::string>& references() const { return references_; }
  void dump_script(std::ostream& out, const char* program_name) const;

 private:
  std::string entry_;
  std::vector<std::unique_ptr<Script_symbol_assignment>> assignments_;
  std::unordered_set<std::string> definitions_;
  std::unordered_set<std::string> references_;
  std::vector<std::unique_ptr<Script_assert_entry>> assertions_;
  Version_script_rules version_script_rules_;
  Sections_command sections_;
};

class Group_archive_list;
class Input_file;
class Input_object_list;
class Map_file_writer;
class Path_searcher;
class Task_queue;
class Task_token;
struct Input_item;

// Reads a script met among the input files and queues the reading of the
// files it names, in order, before `next_blocker`.  False when the file is
// not a script the link can use.
bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker);

// Each returns false (0) when the file cannot be read or parsed as its kind
// of script.
int load_command_line_script(const char* filename, Argv_processor* processor);
int load_version_script_file(const char* filename, Argv_processor* processor);
bool load_dynamic_list_file(const char* filename, Argv_processor* processor,
                            Script_settings* settings);

}  // namespace vantor

#endif
