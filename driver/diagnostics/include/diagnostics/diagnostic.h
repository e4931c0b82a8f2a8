// The process-wide diagnostic context: classification, counting, prefixes
// with colours, the message through the text printer, source excerpts,
// fix-it output, and what each kind demands afterwards.
#ifndef VELMOR_DIAGNOSTICS_DIAGNOSTIC_H
#define VELMOR_DIAGNOSTICS_DIAGNOSTIC_H

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "diagnostics/line_map.h"
#include "diagnostics/pretty_print.h"
#include "diagnostics/ranged_location.h"

// Defines the kinds of message, the context that holds settings and counts, and the calls that
// raise a message. A message travels as a diag_info, which joins the format record with a
// location, a kind and an option, and diag_report takes that record together with a context. The
// shorter calls such as diag_error_at take no context, which leaves the_diag_context as the shared
// state behind them. Starter, finalizer and the other function pointers in the context let a
// client replace single steps of the output.
enum diag_kind {
  DIAG_UNSPECIFIED = 0,
  DIAG_IGNORED,
  DIAG_FATAL,
  DIAG_ICE,
  DIAG_ERROR,
  DIAG_SORRY,
  DIAG_WARNING,
  DIAG_ANACHRONISM,
  DIAG_NOTE,
  DIAG_DEBUG,
  DIAG_PEDWARN,
  DIAG_PERMERROR,
  DIAG_WARNING_AS_ERROR,
  DIAG_ICE_NO_BACKTRACE,
  // Works out to 14 and sizes the counts array, so a new kind that is to be counted must be added
  // above it.
  DIAG_LAST_KIND,
  // At 15 it lies beyond the 14 slots of counts (0 to 13), so this marker must never be used as an
  // index there.
  DIAG_POP_MARK = 15,
};

struct diag_classification_change {
  source_location location;
  int option;
  diag_kind kind;
};

struct diag_context;
class edit_context;

// The message part holds only a pointer to the caller's va_list, so the record is usable no longer
// than that list and must not be stored for later.
struct diag_info {
  pp_format_args message;
  ranged_location* rloc;
  void* extra;
  diag_kind kind;
  int option;
};

using diag_starter_fn = void (*)(diag_context*, diag_info*);
using diag_start_span_fn = void (*)(diag_context*, source_position);
using diag_finalizer_fn = void (*)(diag_context*, diag_info*);
using diag_internal_error_fn = void (*)(diag_context*, const char*, va_list*);
using diag_option_enabled_fn = int (*)(int option, void* state);
using diag_option_name_fn = char* (*)(diag_context*, int option, diag_kind incoming,
                                      diag_kind final_kind);

// The two vector members need their constructors run, so a context cannot be made by zeroing raw
// memory or duplicated with memcpy.
struct diag_context {
  pp_printer* printer;
  int counts[DIAG_LAST_KIND];
  bool warnings_as_errors;
  int option_count;
  // A bare pointer carries no length; option_count is the figure to check an option number against
  // before indexing.
  diag_kind* classification;
  std::vector<diag_classification_change> history;
  std::vector<int> push_stack;
  bool show_caret;
  int caret_width;
  // Three single characters with no room for a terminator, so this must not be passed on as a
  // string.
  char caret_chars[3];
  bool show_option;
  bool abort_on_error;
  bool show_column;
  bool pedantic_errors;
  bool permissive;
  int permissive_option;
  bool fatal_errors;
  bool inhibit_warnings;
  bool warn_system_headers;
  int max_errors;
  // The signatures of the next three pointers match diag_default_starter, diag_default_start_span
  // and diag_default_finalizer, and a replacement can call the default and add to it.
  diag_starter_fn starter;
  diag_start_span_fn start_span;
  diag_finalizer_fn finalizer;
  diag_internal_error_fn internal_error_hook;
  diag_option_enabled_fn option_enabled;
  // Untyped, and handed to option_enabled as its state argument; whoever sets one of the two must
  // set the other to agree with it.
  void* option_state;
  diag_option_name_fn option_name;
  void* extra;
  source_location last_location;
  const ordinary_map* last_module;
  int lock;
  bool inhibit_notes;
  bool colorize_source;
  bool show_ruler;
  bool parseable_fixits;
  // Only forward-declared here, so code that deletes this object must include edit_context.h, or
  // its destructor would not run.
  edit_context* edits;
};

extern diag_context* the_diag_context;
extern const char* program_name;
extern source_location current_location;
// The address printed after an internal error.
extern const char* bug_report_url;

void diagnostic_context_setup(diag_context*, int option_count);
int query_terminal_columns();
void diagnostic_init_caret_width(diag_context*, int value);
void diagnostic_enable_colors(diag_context*, int value);
void diagnostic_shutdown(diag_context*);
diag_kind diagnostic_set_option_kind(diag_context*, int option, diag_kind kind,
                                     source_location location);
void diag_push_classification(diag_context*);
void diag_pop_classification(diag_context*, source_location location);
bool diagnostic_errors_seen();

bool diag_emit(diag_kind, source_location, int option, const char* format, ...);
void diag_note_at(source_location, const char* format, ...);
void diag_note_ranged(ranged_location*, const char* format, ...);
bool diag_warning(int option, const char* format, ...);
// A source_location is a plain uint32_t, so the compiler accepts location and option in swapped
// order; the location comes first.
bool diag_warning_at(source_location, int option, const char* format, ...);
bool diag_warning_ranged(ranged_location*, int option, const char* format, ...);
bool diag_pedantic_at(source_location, int option, const char* format, ...);
bool diag_pedantic_ranged(ranged_location*, int option, const char* format, ...);
bool diag_permissive_at(source_location, const char* format, ...);
bool diag_permissive_ranged(ranged_location*, const char* format, ...);
// The format may use %m for the errno text, as remove_if_regular_file does, so nothing that can
// change errno may come between the failing call and this one.
void diag_error(const char* format, ...);
void diag_error_at(source_location, const char* format, ...);
void diag_error_ranged(ranged_location*, const char* format, ...);
void diag_sorry(const char* format, ...);
// Callers depend on this not returning: write_args_file uses its stream straight after the null
// check, with no else branch.
[[noreturn]] void fatal_error(source_location, const char* format, ...);
[[noreturn]] void internal_error(const char* format, ...);
[[noreturn]] void internal_error_no_backtrace(const char* format, ...);
// The variadic arguments start after plural, so a number to be printed is passed twice, as in
// (loc, n, "%d file", "%d files", n). Both formats must take the same arguments.
bool diag_note_plural_at(source_location, int count, const char* singular, const char* plural,
                         ...);
bool diag_warning_plural_at(source_location, int option, int count, const char* singular,
                            const char* plural, ...);
bool diag_error_plural_at(source_location, int count, const char* singular, const char* plural,
                          ...);
bool diag_warning_plural_ranged(ranged_location*, int option, int count, const char* singular,
                                const char* plural, ...);

// The list is passed by pointer, so the caller keeps the duty of va_start and va_end and must keep
// the list alive until the message is formatted.
void diagnostic_set_info_translated(diag_info*, const char* format, va_list* args,
                                    ranged_location* rloc, diag_kind kind);
void diagnostic_set_info(diag_info*, const char* format, va_list* args, ranged_location* rloc,
                         diag_kind kind);
bool diag_report(diag_context*, diag_info*);
void diag_append_note(diag_context*, source_location, const char* format, ...);
void diag_verbatim(const char* format, ...);
void fprint_translated(FILE* stream, const char* format, ...);
[[noreturn]] void assertion_failed_at(const char* file, int line, const char* function);
const char* trim_source_path(const char* path);
void print_escaped_string(pp_printer*, const char* text);
const char* diag_kind_color_name(diag_kind);
char* diag_file_name_prefix(const diag_context*, const char* file);
char* diagnostic_build_prefix(diag_context*, diag_info*);
char* diag_location_text(diag_context*, source_position);
void diag_report_include_chain(diag_context*, source_location);
void diag_default_starter(diag_context*, diag_info*);
void diag_default_finalizer(diag_context*, diag_info*);
void diag_default_start_span(diag_context*, source_position);
void diagnostic_action_after_output(diag_context*, diag_kind);
void diagnostic_print_source_excerpt(diag_context*, ranged_location*, diag_kind);
void print_parseable_fixits(pp_printer*, ranged_location*);

// The backtrace callbacks of the internal-error report.
int diag_backtrace_frame(void* data, uintptr_t pc, const char* file, int line,
                         const char* function);
void diag_backtrace_error(void* data, const char* message, int errnum);

// Expands to an expression of type void and evaluates cond exactly once in every build, as NDEBUG
// is not consulted. Being a macro, it records the file, line and function of the place of use.
#define DIAG_ASSERT(cond) ((cond) ? (void)0 : assertion_failed_at(__FILE__, __LINE__, __func__))

#endif
