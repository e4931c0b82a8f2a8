// The script settings the command line fills.  The script reader parses
// the kept texts; here a script file only has to be readable.
#include "script.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmdline.h"

namespace vantor {

bool Script_settings::define_symbol(const char* definition) {
  // Only the first '=' is looked at, and the whole text is kept unsplit: "a=b=c" and "a=" are
  // accepted, while "a" and "=5" return false and record nothing.
  const char* equals = strchr(definition, '=');
  if (equals == nullptr || equals == definition) return false;
  definitions_.push_back(definition);
  return true;
}

namespace {

// Appends to the text without clearing it; after a failed read it may hold part of the file, so
// callers drop it.
bool read_whole_file(const char* filename, std::string* text) {
  FILE* f = fopen(filename, "r");
  if (f == nullptr) return false;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  // fread returns 0 at end of file and on error alike; ferror tells them apart and must come
  // before fclose.
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

}  // namespace

int load_command_line_script(const char* filename, Argv_processor* processor) {
  std::string text;
  if (!read_whole_file(filename, &text)) return 0;
  processor->script_settings().add_script_text(std::move(text));
  return 1;
}

int load_version_script_file(const char* filename, Argv_processor* processor) {
  std::string text;
  if (!read_whole_file(filename, &text)) return 0;
  processor->script_settings().version_script_rules().add_text(std::move(text));
  return 1;
}

bool load_dynamic_list_file(const char* filename, Argv_processor*, Script_settings* settings) {
  std::string text;
  if (!read_whole_file(filename, &text)) return false;
  // Goes into the same rules as version script texts, in call order.
  settings->version_script_rules().add_text(std::move(text));
  return true;
}

}  // namespace vantor
