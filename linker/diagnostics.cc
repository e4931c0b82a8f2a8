// Messages, counts, internal errors and the exit path.
#include <pthread.h>
#include "diagnostics.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "incremental.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "symbols.h"
#include "support/filenames.h"

namespace vantor {

// Formats messages for standard error, counts errors and warnings, and ends the process. The
// printf-like free functions such as link_error() pack their arguments into a va_list for the
// Diagnostics object at parameters->errors(), whose report methods build the whole text, write it
// in one piece and then count it. Fatal reports finish in link_exit(), which has link_finish()
// remove the files recorded through set_exit_removes() and set_failure_removes().
// report_internal_error() and link_out_of_memory() write their message without the Diagnostics
// object, so they also work when its lock cannot be had.
const char* linker_program_name = "jex.vantor";

// initialize_lock_ is given the address of lock_, so lock_ has to stay declared before it in the
// class: members are initialized in declaration order.
Diagnostics::Diagnostics(const char* program_name)
    : program_name_(program_name), initialize_lock_(&lock_) {}

// Without a lock from ensure_lock() the count is still taken, just unguarded, so an early error is
// not lost from the exit status.
void Diagnostics::count_under_lock(int* counter) {
  if (!initialize_lock_.ensure_lock()) {
    ++*counter;
    return;
  }
  Lock_guard hold(*lock_);
  ++*counter;
}

namespace {

// Formats into a stack buffer first and falls back to the heap for long text. With 511 characters
// the text and its terminator fill `small`; with 512, n is no longer below the buffer size and a
// string of 513 bytes is used instead.
void append_formatted(std::string* out, const char* format, va_list args) {
  // The first vsnprintf uses up the list it is given, so it gets a copy and `args` stays fresh for
  // a second pass.
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A formatting failure adds nothing; the caller still prints its prefix and newline.
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, n);
    return;
  }
  // One byte more than n, because vsnprintf also writes a terminator; the append below leaves that
  // byte out.
  std::string big(n + 1, '\0');
  vsnprintf(big.data(), big.size(), format, args);
  out->append(big.data(), n);
}

void append_prefix(std::string* out, const char* prefix, ...) {
  va_list args;
  va_start(args, prefix);
  append_formatted(out, prefix, args);
  va_end(args);
}

// One message, written at once so that lines of several threads do not mix.
void write_message(const std::string& text) {
  flockfile(stderr);
  fwrite(text.data(), 1, text.size(), stderr);
  funlockfile(stderr);
}

}  // namespace

// The prefix must hold exactly one %s, which takes the program name. Prefix and message are
// formatted separately, so the caller's arguments line up with its own format alone.
void Diagnostics::print_prefixed(const char* prefix, const char* format, va_list args) {
  std::string text;
  append_prefix(&text, prefix, program_name_);
  append_formatted(&text, format, args);
  text += '\n';
  write_message(text);
}

// The location goes in as an argument, not as part of a format, so a percent sign in a file name
// is printed as it stands.
void Diagnostics::print_prefixed_at(const char* prefix, const char* location,
                                    const char* format, va_list args) {
  std::string text;
  append_prefix(&text, prefix, location);
  append_formatted(&text, format, args);
  text += '\n';
  write_message(text);
}

void Diagnostics::report_error_at(const char* location, const char* format, va_list args) {
  print_prefixed_at(_("%s: error: "), location, format, args);
  count_under_lock(&errors_);
}

void Diagnostics::report_warning_at(const char* location, const char* format, va_list args) {
  print_prefixed_at(_("%s: warning: "), location, format, args);
  count_under_lock(&warnings_);
}

// Nothing is counted here, since link_exit() gets its failure status directly.
void Diagnostics::report_fatal(const char* format, va_list args) {
  print_prefixed(_("%s: fatal error: "), format, args);
  link_exit(1);
}

// Ends with status 2, where report_fatal() ends with 1. The copy of the arguments is there because
// the message may be formatted twice: once for the fallback report, and again below if the relink
// returns without having replaced the process.
void Diagnostics::report_fatal_retry(const char* format, va_list args) {
  // What asks for a full relink gets one under --incremental.
  if (parameters->options_valid() && parameters->incremental_mode() == 3) {
    va_list copy;
    va_copy(copy, args);
    report_incremental_fallback_v(format, copy);
    va_end(copy);
    relink_in_full_if_automatic();
  }
  print_prefixed(_("%s: fatal error: "), format, args);
  link_exit(2);
}

void Diagnostics::report_error(const char* format, va_list args) {
  print_prefixed(_("%s: error: "), format, args);
  count_under_lock(&errors_);
}

void Diagnostics::report_warning(const char* format, va_list args) {
  print_prefixed(_("%s: warning: "), format, args);
  count_under_lock(&warnings_);
}

// Has no prefix and touches no counter, so callers that want the program name put it in their own
// format.
void Diagnostics::report_info(const char* format, va_list args) {
  std::string text;
  append_formatted(&text, format, args);
  text += '\n';
  write_message(text);
}

void Diagnostics::report_debug(const char* format, va_list args) {
  print_prefixed(_("%s: "), format, args);
}

// The count per symbol and the choice of severity are made under the lock, the slower formatting
// and writing after it is released. Unlike count_under_lock(), this needs a real lock, because
// undefined_reports_ is a map that threads may change at once.
void Diagnostics::undefined_symbol(const Global_symbol* symbol, const std::string& location) {
  if (!initialize_lock_.ensure_lock()) report_internal_error(__FILE__, __LINE__, "undefined_symbol");
  const char* severity;
  {
    Lock_guard hold(*lock_);
    // Counts first, then compares: calls one to four print, and the fifth returns before the error
    // or warning counter moves.
    if (++undefined_reports_[symbol] > 4) return;
    if (parameters->options().warn_unresolved_symbols()) {
      ++warnings_;
      severity = _("warning");
    } else {
      ++errors_;
      severity = _("error");
    }
  }
  std::string name = symbol->readable_name();
  std::string text;
  if (symbol->version() != nullptr)
    append_prefix(&text, _("%s: %s: undefined reference to '%s', version '%s'\n"),
                   location.c_str(), severity, name.c_str(), symbol->version());
  else
    append_prefix(&text, _("%s: %s: undefined reference to '%s'\n"), location.c_str(), severity,
                   name.c_str());
  write_message(text);
  // Tests the raw symbol name, since the mangled names of vtables begin with _ZTV in the Itanium
  // C++ ABI and the readable name no longer shows that prefix.
  if (strncmp(symbol->name(), "_ZTV", 4) == 0)
    link_info(_("%s: the vtable symbol may be undefined because the class is missing its key "
                "function"),
              program_name_);
  if (symbol->origin() == ORIGIN_OBJECT && symbol->object()->as_pluginobj() != nullptr)
    link_info(_("%s: the symbol should have been defined by a plugin"), program_name_);
}

// symbol->object() is used for the location, so a symbol of another origin is an internal error
// and is stopped before that call.
void report_undefined_symbol(const Global_symbol* symbol) {
  if (symbol->origin() != ORIGIN_OBJECT)
    report_internal_error(__FILE__, __LINE__, "report_undefined_symbol");
  parameters->errors()->undefined_symbol(symbol, symbol->object()->name());
}

// There is no va_end here or in link_fatal_retry(), because the report does not return.
void link_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_fatal(format, args);
}

void link_fatal_retry(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_fatal_retry(format, args);
}

void link_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_error(format, args);
  va_end(args);
}

void link_error_at_location(const char* location, const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_error_at(location, format, args);
  va_end(args);
}

void link_warning_at_location(const char* location, const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_warning_at(location, format, args);
  va_end(args);
}

void link_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_warning(format, args);
  va_end(args);
}

void link_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_info(format, args);
  va_end(args);
}

void link_debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_debug(format, args);
  va_end(args);
}

namespace {

// The output's temporary, removed whatever the status; and the output
// under its own name once this link has written there, removed on
// failure.  An old output that the link has not replaced stays.
Interrupt_removal_slot exit_removes(Interrupt_removal::file);
// The kind given to each slot matches how link_finish() removes the file: plain unlink for the
// temporary, unlink_if_ordinary() for the output under its own name.
Interrupt_removal_slot failure_removes(Interrupt_removal::ordinary_file);

}  // namespace

void set_exit_removes(const char* path) { exit_removes.set(path); }

void set_failure_removes(const char* path) { failure_removes.set(path); }

// Before the options are valid the answer is false, as the two flags it depends on cannot be read
// yet. With no errors and two warnings the result is true under --fatal-warnings, and false again
// once --noinhibit-exec is added.
bool link_has_failed() {
  if (!parameters->options_valid()) return false;
  const General_options& options = parameters->options();
  const Diagnostics* d = parameters->errors();
  return !options.noinhibit_exec() &&
         (d->error_count() > 0 || (options.fatal_warnings() && d->warning_count() > 0));
}

void relink_in_full_if_automatic() {
  if (!parameters->options_valid() || parameters->incremental_mode() != 3) return;
  // The arguments as the process got them, and the option that makes the
  // link a full one.
  std::string all;
  if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
    fclose(f);
  }
  // The kernel gives the arguments as strings ended by NUL bytes. For "ld", "-o", "a" the starts
  // are 0, 3 and 6, and an empty argument is kept as an empty string. The pointers lead into
  // `all`, which must not change from here on.
  std::vector<char*> argv;
  for (size_t at = 0; at < all.size(); at += strlen(all.c_str() + at) + 1)
    argv.push_back(all.data() + at);
  if (argv.empty()) return;
  static char full[] = "--incremental-full";
  argv.push_back(full);
  // execv needs a null pointer after the last argument.
  argv.push_back(nullptr);
  link_info(_("linking with --incremental-full"));
  // A successful execv replaces the process without passing through link_finish(), so the
  // temporary is removed and the stdio buffers are flushed beforehand.
  if (const char* path = exit_removes.path()) ::unlink(path);
  fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv has failed, since on success it does not return.
  link_fatal(_("cannot run %s again: %s"), argv[0], strerror(errno));
}

// The temporary goes first and its slot is emptied before the plug-in clean-up runs, so an exit
// from within that clean-up does not remove it a second time.
void link_finish(int status) {
  if (const char* path = exit_removes.path()) ::unlink(path);
  exit_removes.set(nullptr);
  if (parameters->options_valid()) {
    const General_options& options = parameters->options();
    if (options.plugin_registry != nullptr) options.plugin_registry->cleanup();
    if (const char* path = failure_removes.path(); status != 0 && path != nullptr)
      unlink_if_ordinary(path);
  }
  failure_removes.set(nullptr);
}

void link_exit(int status) {
  link_finish(status);
  // Worker threads may still be running tasks: end the process without
  // running static destructors under them.
  fflush(nullptr);
  _exit(status);
}

// Uses write() on descriptor 2 with a fixed text of 16 bytes, since formatting or building a
// string could need the memory that has just run out.
void link_out_of_memory() {
  const char* name = linker_program_name;
  if (write(2, name, strlen(name)) >= 0) {
    if (write(2, ": out of memory\n", 16) < 0) {
      // Nothing more can be said.
    }
  }
  link_exit(1);
}

void report_internal_error(const char* file, int line, const char* function) {
  fprintf(stderr, _("%s: internal error in %s, at %s:%d\n"), linker_program_name, function,
          lbasename(file), line);
  link_exit(1);
}

}  // namespace vantor
