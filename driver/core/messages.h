// The driver's view of its diagnostics: the message routines the driver
// core, its option library and its personalities call.  Formats use the
// pretty printer's directives (%qs, %< %>, %m, %%).
#ifndef VELMOR_DRIVER_CORE_MESSAGES_H
#define VELMOR_DRIVER_CORE_MESSAGES_H

#include <cstdarg>
#include <cstdio>

using location_t = unsigned;
inline constexpr location_t UNKNOWN_LOCATION = 0;

[[noreturn]] void fatal_error(location_t loc, const char* format, ...);
void diag_error(const char* format, ...);
void diag_error_at(location_t loc, const char* format, ...);
void diag_warning_at(location_t loc, int option_index, const char* format, ...);
void diag_note_at(location_t loc, const char* format, ...);
void diag_sorry(const char* format, ...);
void fprint_translated(FILE* stream, const char* format, ...);
[[noreturn]] void internal_error(const char* format, ...);
[[noreturn]] void internal_error_no_backtrace(const char* format, ...);
[[noreturn]] void assertion_failed_at(const char* file, int line, const char* function);
bool diagnostic_errors_seen();
// The error count, which the driver reads and raises directly.
int& diagnostic_error_count();
void diagnostic_set_program_name(const char* name);
void diagnostic_enable_colors(int value);
void init_message_catalog();
// The settings the common option handler writes.
struct driver_diagnostic_settings {
  int warnings_are_errors = 0;
  int fatal_errors = 0;
  int warn_system_headers = 0;
  int pedantic_errors = 0;
  int inhibit_warnings = 0;
  int max_errors = 0;
  int show_caret = 1;
  int show_option = 1;
  int show_column = 1;
  int parseable_fixits = 0;
  int prefixing_rule = 0;
  int line_width = 0;
  int caret_width = 0;
};
driver_diagnostic_settings& driver_diagnostics();

#define halc_assert(cond) \
  ((cond) ? (void)0 : assertion_failed_at(__FILE__, __LINE__, __func__))
#define halc_unreachable() assertion_failed_at(__FILE__, __LINE__, __func__)

#endif
