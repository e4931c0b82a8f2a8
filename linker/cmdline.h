// The command-line processor: words to the option set, the command line's
// script settings and the ordered input list.
#ifndef VANTOR_CMDLINE_H
#define VANTOR_CMDLINE_H

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "script.h"
#include "vantor.h"

namespace vantor {

enum Input_file_kind : int32_t {
  INPUT_FILE = 0,          // a plain file name
  INPUT_LIBRARY = 1,       // -lNAME: search for libNAME
  INPUT_EXACT_LIBRARY = 2  // -l:NAME: search for NAME
};

struct Input_file_spec {
  std::string name;
  int32_t kind = INPUT_FILE;
  std::string extra_search_path;
  bool just_symbols = false;
  Position_options position;
  uint32_t serial = 0;
};

struct Input_group;
struct Input_library;
struct Incremental_input_entry;

struct Input_item {
  bool is_file = true;
  Input_file_spec spec;
  std::unique_ptr<Input_group> group;
  std::unique_ptr<Input_library> library;
  // In an incremental link, the record of the linker script that named
  // the item (null for a command-line argument).
  Incremental_input_entry* script_entry = nullptr;
};

struct Input_group {
  std::vector<Input_item> items;
};

struct Input_library {
  std::vector<Input_item> items;
  Position_options position;
};

class Input_list {
 public:
  Input_item& add_file(Input_file_spec spec);
  void open_group();
  void finish_group();
  void open_library(const Position_options& position);
  void finish_library();

  const std::vector<Input_item>& items() const { return items_; }
  bool in_group() const { return in_group_; }
  bool in_library() const { return in_library_; }
  uint32_t input_count() const { return input_count_; }
  bool empty() const { return items_.empty(); }
  // The items of a linker script's list come from no command-line
  // argument: each (and each group member) gets serial 0 and the script's
  // incremental record, when there is one.
  void mark_named_by_script(Incremental_input_entry* script);

 private:
  std::vector<Input_item> items_;
  bool in_group_ = false;
  bool in_library_ = false;
  uint32_t input_count_ = 0;
};

namespace detail {
// Opens option registration before the processor's option set is built.
struct Registration_opener {
  Registration_opener() { options::open_registration(); }
};
}  // namespace detail

class Argv_processor {
 public:
  Argv_processor();
  Argv_processor(const Argv_processor&) = delete;
  Argv_processor& operator=(const Argv_processor&) = delete;

  // Processes every word (without the program name), then finalises.
  void process(int argc, const char* const* argv);
  // Processes the option word at index i; returns the next index.
  int process_one_option(int argc, const char* const* argv, int i, bool* no_more_options);

  General_options& options() { return options_; }
  const General_options& options() const { return options_; }
  Script_settings& script_settings() { return script_settings_; }
  Input_list& inputs() { return inputs_; }
  const Input_list& inputs() const { return inputs_; }
  uint32_t number_of_input_files() const { return inputs_.input_count(); }
  const Position_options& position_options() const { return position_; }
  Version_script_rules& version_script_rules();

 private:
  detail::Registration_opener opener_;
  General_options options_;
  Position_options position_;
  Script_settings script_settings_;
  Input_list inputs_;
};

// Looks the word at *index up as a long option; advances *index past it
// and a separate argument word.
const options::Option_record* parse_long_option(int argc, const char* const* argv,
                                                bool equals_only, const char** arg, int* index);

}  // namespace vantor

#endif
