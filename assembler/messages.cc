// Diagnostics of the assembler and the output object's open and close.
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kesh.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "support/interrupts.h"

static int warnings_seen;
static int errors_seen;
static bool header_printed;
static bool output_open;
void (*kesh_fatal_hook)();
FILE* kesh_message_stream;

static FILE* messages_out() { return kesh_message_stream ? kesh_message_stream : stderr; }

int warning_count() { return warnings_seen; }
int error_count() { return errors_seen; }

// The header names the file the messages are about: the source a compiler
// named with .file when one was read (the assembly a driver passes is a
// temporary file its user never saw; the positions keep naming it), else
// the message's own file, else the current one.
static void print_messages_header(const char* file) {
  if (header_printed) return;
  header_printed = true;
  unsigned line;
  const char* named = current_position(nullptr);
  if (named && named != current_position(&line))
    file = named;
  else if (!file)
    file = named;
  if (file) fprintf(messages_out(), "%s: ", file);
  fputs("Assembler messages:\n", messages_out());
}

static void print_message_position() {
  unsigned line = 0;
  const char* file = current_position(&line);
  print_messages_header(file);
  if (!file) return;
  if (line != 0)
    fprintf(messages_out(), "%s:%u: ", file, line);
  else
    fprintf(messages_out(), "%s: ", file);
}

static void report_text(bool is_error, const char* file, unsigned line, const char* text) {
  if (is_error)
    ++errors_seen;
  else
    ++warnings_seen;
  if (!file) file = current_position(&line);
  print_messages_header(file);
  const char* label = is_error ? "Error: " : "Warning: ";
  if (!file)
    fprintf(messages_out(), "%s%s\n", label, text);
  else if (line != 0)
    fprintf(messages_out(), "%s:%u: %s%s\n", file, line, label, text);
  else
    fprintf(messages_out(), "%s: %s%s\n", file, label, text);
  if (is_error)
    listing_error_text(text);
  else
    listing_warning_text(text);
}

void report_remark(const char* format, ...) {
  print_message_position();
  va_list ap;
  va_start(ap, format);
  vfprintf(messages_out(), format, ap);
  va_end(ap);
  fputc('\n', messages_out());
}

#define FORMAT_TEXT(buffer, format)              \
  char buffer[2000];                             \
  do {                                           \
    va_list ap;                                  \
    va_start(ap, format);                        \
    vsnprintf(buffer, sizeof buffer, format, ap); \
    va_end(ap);                                  \
  } while (0)

void report_warning(const char* format, ...) {
  if (options.no_warnings) return;
  FORMAT_TEXT(text, format);
  report_text(false, nullptr, 0, text);
}

void report_warning_at(const char* file, unsigned line, const char* format, ...) {
  if (options.no_warnings) return;
  FORMAT_TEXT(text, format);
  report_text(false, file, line, text);
}

void report_error(const char* format, ...) {
  FORMAT_TEXT(text, format);
  report_text(true, nullptr, 0, text);
}

void report_error_at(const char* file, unsigned line, const char* format, ...) {
  FORMAT_TEXT(text, format);
  report_text(true, file, line, text);
}

void report_fatal(const char* format, ...) {
  print_message_position();
  fputs("Fatal error: ", messages_out());
  va_list ap;
  va_start(ap, format);
  vfprintf(messages_out(), format, ap);
  va_end(ap);
  fputc('\n', messages_out());
  if (kesh_fatal_hook) kesh_fatal_hook();
  discard_output_object(options.output_file_name);
  xexit(EXIT_FAILURE);
}

void report_internal_failure(const char* module, int line, const char* function) {
  print_message_position();
  if (module) {
    if (function)
      fprintf(messages_out(), "Internal error in %s at %s:%d.\n", function, lbasename(module), line);
    else
      fprintf(messages_out(), "Internal error at %s:%d.\n", lbasename(module), line);
  } else {
    fprintf(messages_out(), "Internal error (%s).\n", function ? function : "unknown");
  }
  fputs("Please report this bug.\n", messages_out());
  xexit(EXIT_FAILURE);
}

void format_integer_value(char* buffer, offset_word value) { sprintf(buffer, "%ld", (long)value); }

void kesh_internal_value_out_of_range(const char* prefix, offset_word value, offset_word min, offset_word max,
                                      const char* file, unsigned line, bool as_error) {
  if (!prefix) prefix = "";
  char text[2000];
  if (value < min || value > max) {
    if (min >= -1023 && min <= 1023 && value >= -1023 && value <= 1023 && max >= -1023 && max <= 1023)
      snprintf(text, sizeof text, "%s out of range (%d is not between %d and %d)", prefix, (int)value,
               (int)min, (int)max);
    else
      snprintf(text, sizeof text, "%s out of range (0x%08lx is not between 0x%08lx and 0x%08lx)", prefix,
               (unsigned long)(value_word)value, (unsigned long)(value_word)min, (unsigned long)(value_word)max);
  } else {
    if (max < 2) kesh_abort();
    offset_word low_bit = max & -max;
    snprintf(text, sizeof text, "%s out of domain (%d is not a multiple of %d)", prefix, (int)value,
             (int)low_bit);
  }
  if (as_error)
    report_error_at(file, line, "%s", text);
  else
    report_warning_at(file, line, "%s", text);
}

void report_value_out_of_range_warning(const char* prefix, offset_word value, offset_word min, offset_word max,
                                       const char* file, unsigned line) {
  kesh_internal_value_out_of_range(prefix, value, min, max, file, line, false);
}

void report_value_out_of_range_error(const char* prefix, offset_word value, offset_word min, offset_word max,
                                     const char* file, unsigned line) {
  kesh_internal_value_out_of_range(prefix, value, min, max, file, line, true);
}

// The fatal-signal handler may run in the middle of any library call, so it
// must not format with stdio, allocate or translate: the texts are made when
// the handlers are installed, the position is written digit by digit, and
// everything goes out with write(2).
static const int fatal_signals[] = {SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE};
static char signal_texts[5][128];
static size_t signal_text_lengths[5];

static void write_text(const char* s, size_t n) {
  while (n) {
    ssize_t r = write(STDERR_FILENO, s, n);
    if (r <= 0) return;
    s += r;
    n -= (size_t)r;
  }
}

static void write_cstr(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  write_text(s, n);
}

static void remove_temporary_output();

static void internal_error_signal_handler(int sig) {
  signal(sig, SIG_DFL);
  remove_temporary_output();
  unsigned line = 0;
  const char* file = current_position(&line);
  if (!header_printed) {
    if (file) {
      write_cstr(file);
      write_text(": ", 2);
    }
    write_cstr("Assembler messages:\n");
  }
  if (file) {
    write_cstr(file);
    if (line) {
      char digits[16];
      int n = 0;
      do digits[sizeof digits - 1 - n++] = (char)('0' + line % 10);
      while ((line /= 10) && n < 15);
      write_text(":", 1);
      write_text(digits + sizeof digits - n, (size_t)n);
    }
    write_text(": ", 2);
  }
  for (int i = 0; i < 5; ++i)
    if (fatal_signals[i] == sig) write_text(signal_texts[i], signal_text_lengths[i]);
  _exit(EXIT_FAILURE);
}

void install_signal_handlers() {
  for (int i = 0; i < 5; ++i) {
    const char* description = strsignal(fatal_signals[i]);
    snprintf(signal_texts[i], sizeof signal_texts[i], "Internal error (%s).\nPlease report this bug.\n",
             description ? description : "unknown");
    signal_text_lengths[i] = strlen(signal_texts[i]);
    signal(fatal_signals[i], internal_error_signal_handler);
  }
  // A signal that ends the run from outside, or the output outgrowing the
  // file-size limit, takes the temporary object first.
  run_on_interrupt([](int) { remove_temporary_output(); });
}

ozmo* output_object;

// The object is written to a temporary beside the output, which takes the
// output's name once it is complete (take_name), so that a failed or
// interrupted run leaves an existing output as it was and a new one not at
// all.  An output that is no regular file (a device such as /dev/null), or
// one whose folder takes no new file, is written in place as before.  The
// temporary's name sits in a fixed buffer for the signal handlers.
static struct {
  char temporary[4096];
  std::string destination;  // what the temporary becomes
  bool in_place = false;
} output_file;

static void remove_temporary_output() {
  if (output_file.temporary[0]) unlink(output_file.temporary);
}

static bool make_temporary_output(const char* name) {
  std::string destination = name;
  struct stat st;
  if (lstat(name, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Replace what the link names, not the link.
      char* resolved = realpath(name, nullptr);
      if (!resolved) return false;
      destination = resolved;
      free(resolved);
      if (stat(destination.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
  }
  std::string pattern = destination + ".XXXXXX";
  if (pattern.size() >= sizeof output_file.temporary) return false;
  char buffer[sizeof output_file.temporary];
  memcpy(buffer, pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(buffer);
  if (fd < 0) return false;
  close(fd);
  memcpy(output_file.temporary, buffer, pattern.size() + 1);
  output_file.destination = destination;
  return true;
}

void open_output_object(const char* name) {
  if (strcmp(name, "-") == 0) report_fatal("can't open a ozmo on stdout %s", name);
  const char* format = arm_output_format_name();
  output_file.in_place = !make_temporary_output(name);
  output_object = ozmo_openw(output_file.in_place ? name : output_file.temporary, format);
  if (!output_object) {
    int saved = errno;
    remove_temporary_output();
    output_file.temporary[0] = 0;
    errno = saved;
    if (ozmo_get_error() == ozmo_error_invalid_target) report_fatal("selected target format '%s' unknown", format);
    report_fatal("can't create %s: %s", name, ozmo_errmsg(ozmo_get_error()));
  }
  ozmo_set_format(output_object, ozmo_object);
  ozmo_set_arch_mach(output_object, ozmo_arch_arm, ozmo_mach_arm_unknown);
  if (options.traditional_format) output_object->flags |= OZMO_TRADITIONAL_FORMAT;
  output_open = true;
}

void close_output_object(const char* name) {
  if (!output_open) return;
  output_open = false;
  bool ok;
  if (errors_seen)
    ok = ozmo_cache_close_all();
  else
    ok = ozmo_close(output_object);
  output_object = nullptr;
  if (!ok) report_fatal("can't close %s: %s", name, ozmo_errmsg(ozmo_get_error()));
  if (output_file.in_place || !output_file.temporary[0]) return;
  // The temporary was made private; the object gets a new file's mode.
  mode_t mask = umask(0);
  umask(mask);
  if (chmod(output_file.temporary, 0666 & ~mask) != 0 ||
      !take_name(output_file.temporary, output_file.destination.c_str())) {
    int saved = errno;
    remove_temporary_output();
    output_file.temporary[0] = 0;
    report_fatal("can't close %s: %s", name, strerror(saved));
  }
  output_file.temporary[0] = 0;
}

void discard_output_object(const char* name) {
  if (output_open) {
    output_open = false;
    ozmo_cache_close_all();
    output_object = nullptr;
  }
  if (output_file.in_place) {
    if (name) unlink_if_ordinary(name);
    return;
  }
  remove_temporary_output();
  output_file.temporary[0] = 0;
}
