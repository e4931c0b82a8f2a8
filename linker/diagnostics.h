// Messages on standard error, error and warning counts, internal errors and
// the one exit path of the linker.
#ifndef VANTOR_DIAGNOSTICS_H
#define VANTOR_DIAGNOSTICS_H

#include <cstdarg>
#include <string>
#include <unordered_map>

#include "vantor.h"
#include "support/interrupts.h"
#include "threads.h"

namespace vantor {

class Global_symbol;

class Diagnostics {
 public:
  explicit Diagnostics(const char* program_name);
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  [[noreturn]] void report_fatal(const char* format, va_list args);
  [[noreturn]] void report_fatal_retry(const char* format, va_list args);
  void report_error(const char* format, va_list args);
  void report_warning(const char* format, va_list args);
  void report_info(const char* format, va_list args);
  void report_debug(const char* format, va_list args);
  // An undefined reference at the location: an error, or a warning under
  // --warn-unresolved-symbols; each symbol is reported at most four times.
  void undefined_symbol(const Global_symbol* symbol, const std::string& location);
  // An error or warning at a place of an input, named by `location`
  // instead of the program name.
  void report_error_at(const char* location, const char* format, va_list args);
  void report_warning_at(const char* location, const char* format, va_list args);

  int error_count() const { return errors_; }
  int warning_count() const { return warnings_; }
  const char* program_name() const { return program_name_; }

 private:
  void print_prefixed(const char* prefix, const char* format, va_list args);
  void print_prefixed_at(const char* prefix, const char* location, const char* format,
                         va_list args);
  void count_under_lock(int* counter);

  const char* program_name_;
  Lock_handle* lock_ = nullptr;
  Initialize_lock initialize_lock_;
  int errors_ = 0;
  int warnings_ = 0;
  std::unordered_map<const Global_symbol*, int> undefined_reports_;
};

[[noreturn]] void link_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void link_fatal_retry(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Under --incremental, an update that cannot go on is done again as a full
// link: "linking with --incremental-full", and the linker runs anew on its
// own command line with that option added.  Returns in any other link.
void relink_in_full_if_automatic();
void link_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void link_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void link_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void link_error_at_location(const char* location, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void link_warning_at_location(const char* location, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// For traces whose category the caller has already checked.
void link_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An undefined reference to a symbol that an object defines (a shared
// object's own undefined references), located at that object.
void report_undefined_symbol(const Global_symbol* symbol);

// Whether the link's exit will be a failure whatever else happens: an error
// was counted (or a warning, with --fatal-warnings), without
// --noinhibit-exec.
bool link_has_failed();
// The end of a link with `status`: runs the plugin clean-up, removes the
// temporary and, on failure, the output this link wrote.  Forgets both
// names, so that a second call removes nothing.
void link_finish(int status);
// link_finish, then ends the process.
[[noreturn]] void link_exit(int status);
// A file that link_exit removes whatever the status (the output being
// written under another name); null for none.  The name must stay valid.
// From the first such file on, a hang-up, interrupt, termination, broken
// pipe or file-size limit removes it too, and ends the process as the
// signal would have.
void set_exit_removes(const char* path);
// The output under its own name, once this link has written there: removed
// when the link fails or is interrupted.  Null (the start) for none, so a
// failed link leaves an older output alone.
void set_failure_removes(const char* path);
// Interrupts_held (support/interrupts.h) holds those signals back on the
// calling thread: the link takes it around making a file and recording it
// for removal, so that a signal cannot find the file made but not yet
// recorded, and around starting a thread, which inherits the mask, so that
// the signals reach the main thread only.
// For allocation failures detected by the caller; allocates nothing.
[[noreturn]] void link_out_of_memory();

}  // namespace vantor

#endif
