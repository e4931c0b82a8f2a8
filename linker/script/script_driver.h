// One parse of script text: the context that the lexer, the generated
// parser and the grammar's actions share.
#ifndef VANTOR_SCRIPT_DRIVER_H
#define VANTOR_SCRIPT_DRIVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmdline.h"
#include "options.h"
#include "script.h"
#include "script_lexer.h"

namespace vantor {

// A slice of the script text (not NUL-terminated).
struct Script_string {
  const char* value;
  size_t length;
};

struct Script_parse_context {
  Script_parse_context(const char* name, const char* text, size_t length, int mode,
                       int start_token)
      : script_name(name), lexer(text, length, mode, start_token), mode_stack{mode} {}
  ~Script_parse_context();
  Script_parse_context(const Script_parse_context&) = delete;
  Script_parse_context& operator=(const Script_parse_context&) = delete;

  std::string script_name;
  Position_options position;
  bool in_group = false;
  bool in_sysroot = false;
  bool may_skip = false;
  bool found_incompatible = false;
  bool is_defsym = false;
  Argv_processor* command_line = nullptr;
  Script_settings* settings = nullptr;
  Script_lexer lexer;
  int last_line = 0;
  int last_position = 0;
  std::vector<int> mode_stack;
  std::vector<int> language_stack{LANGUAGE_C};
  // The list that INPUT, GROUP and AS_NEEDED add to: the command line's
  // for a -T script, else one made on first use.
  Input_list* inputs = nullptr;
  bool owns_inputs = false;
  Expression* pending_address = nullptr;
  // How many INCLUDEs deep this text is (0 for a file named on the command
  // line or among the inputs).
  int include_depth = 0;
};

// Runs the generated parser: 0 success, 1 syntax error or abort, 2 out
// of memory.
int parse_script(Script_parse_context* context);

// Grammar helpers.
void script_parse_error(Script_parse_context* context, const char* message);
void script_enter_expression_mode(Script_parse_context* context);
void script_enter_version_mode(Script_parse_context* context);
void script_pop_lex_mode(Script_parse_context* context);
void script_push_language(Script_parse_context* context, const char* name, size_t length);
void script_pop_language(Script_parse_context* context);

void script_add_assignment(Script_parse_context* c, const char* name, size_t length,
                           Expression* value, bool provide, bool hidden);
void script_add_assertion(Script_parse_context* c, Expression* e, const char* message,
                          size_t length);
Expression* script_symbol_expression(Script_parse_context* c, const char* name, size_t length);
void script_add_extern(Script_parse_context* c, const char* name, size_t length);
void script_add_file(Script_parse_context* c, const char* name, size_t length);
void script_add_library(Script_parse_context* c, const char* name, size_t length);
void script_start_group(Script_parse_context* c);
void script_end_group(Script_parse_context* c);
void script_set_as_needed(Script_parse_context* c, bool on);
void script_parse_option(Script_parse_context* c, const char* text, size_t length);
void script_set_entry(Script_parse_context* c, const char* name, size_t length);
void script_set_common_allocation(Script_parse_context* c, bool define);
// False when the script is for another target and may be skipped.
bool script_check_output_format(Script_parse_context* c, const char* name, size_t length);
void script_set_target(Script_parse_context* c, const char* name, size_t length);
void script_add_search_dir(Script_parse_context* c, const char* name, size_t length);
void script_include(Script_parse_context* c, int start_token, const char* name, size_t length);
void script_memory_region_use(Script_parse_context* c, const char* name, size_t length,
                              bool for_load);
Expression* script_memory_origin_or_length(Script_parse_context* c, const char* name,
                                           size_t length, bool origin);
unsigned script_memory_attributes(Script_parse_context* c, const char* text, size_t length,
                                  bool invert);
unsigned script_phdr_type(Script_parse_context* c, const char* name, size_t length);
bool script_data_segment_command(Script_parse_context* c);

// Parses a script file in the frame of the script that INCLUDEs it.
bool read_included_script(Script_parse_context* parent, const char* name, int start_token);
// Reads and parses a script file into `settings`; false when it cannot be
// opened or parsed.
bool read_script_file(const char* name, Argv_processor* command_line, Script_settings* settings,
                      int start_token, int mode);

}  // namespace vantor

#endif
