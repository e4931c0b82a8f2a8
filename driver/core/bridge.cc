// Minimal stand-ins for the diagnostic printer and the spelling
// suggestions of the driver's support library, used while those
// libraries are not part of the build.  They print "PROGRAM: LABEL: " and
// the message, expanding %qs, %qc, %<, %>, %m and %%.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/spelling.h"

namespace {
const char* program_name = "halc";
int error_counter = 0;
int sorry_counter = 0;

// Arguments are taken from ap in the order of the format, so the types passed must agree with the
// directives; nothing checks them at run time.
std::string format_message(const char* fmt, va_list ap) {
  // Taken before any string work, which may change errno, so that %m reports the error the caller
  // saw.
  int saved_errno = errno;
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    bool quoted = false;
    // The q flag affects %s, %c and %.*s: %qs with foo gives 'foo'. Numbers accept it but are
    // printed without quotes.
    if (*p == 'q') {
      quoted = true;
      ++p;
    }
    char buf[64];
    switch (*p) {
      case '<': out += '\''; break;
      case '>': out += '\''; break;
      case '%': out += '%'; break;
      case 'm': out += strerror(saved_errno); break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (quoted) out += '\'';
        out += s ? s : "(null)";
        if (quoted) out += '\'';
        break;
      }
      case 'c': {
        // A char passed through an ellipsis arrives as an int, so it must be read as one.
        int c = va_arg(ap, int);
        if (quoted) out += '\'';
        out += static_cast<char>(c);
        if (quoted) out += '\'';
        break;
      }
      case 'd': snprintf(buf, sizeof buf, "%d", va_arg(ap, int)); out += buf; break;
      case 'u': snprintf(buf, sizeof buf, "%u", va_arg(ap, unsigned)); out += buf; break;
      case 'l':
        if (p[1] == 'd') {
          ++p;
          snprintf(buf, sizeof buf, "%ld", va_arg(ap, long));
          out += buf;
        }
        break;
      case '.':
        if (p[1] == '*' && p[2] == 's') {
          p += 2;
          // The length comes before the pointer and must not be negative. Exactly that many bytes
          // are copied without looking for a terminator, so the text may be a piece of a longer
          // string.
          int n = va_arg(ap, int);
          const char* s = va_arg(ap, const char*);
          if (quoted) out += '\'';
          out.append(s, static_cast<size_t>(n));
          if (quoted) out += '\'';
        }
        break;
      default: out += '%'; out += *p; break;
    }
  }
  return out;
}

void emit(const char* label, const char* fmt, va_list ap) {
  std::string m = format_message(fmt, ap);
  fprintf(stderr, "%s: %s%s\n", program_name, label, m.c_str());
}
}  // namespace

// Keeps the pointer without copying the text, so the name must stay valid for as long as messages
// can be printed.
void diagnostic_set_program_name(const char* name) { program_name = name; }
void diagnostic_enable_colors(int) {}
void init_message_catalog() {}
int& diagnostic_error_count() { return error_counter; }
// Unimplemented features have a counter of their own, so diagnostic_error_count can be zero while
// this is true.
bool diagnostic_errors_seen() { return error_counter != 0 || sorry_counter != 0; }
// Built on the first call and then shared; the reference lets callers change the settings for the
// whole program.
driver_diagnostic_settings& driver_diagnostics() {
  static driver_diagnostic_settings s;
  return s;
}

void fatal_error(location_t, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit("fatal error: ", fmt, ap);
  va_end(ap);
  fprintf(stderr, "compilation terminated.\n");
  // Does not return, and neither error counter is raised; the exit status alone carries the
  // failure.
  exit(1);
}

void diag_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit("error: ", fmt, ap);
  va_end(ap);
  ++error_counter;
}

void diag_error_at(location_t, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit("error: ", fmt, ap);
  va_end(ap);
  ++error_counter;
}

void diag_warning_at(location_t, int, const char* fmt, ...) {
  // Tested before the argument list is opened, so this early return needs no va_end.
  if (driver_diagnostics().inhibit_warnings) return;
  va_list ap;
  va_start(ap, fmt);
  emit("warning: ", fmt, ap);
  va_end(ap);
}

void diag_note_at(location_t, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit("note: ", fmt, ap);
  va_end(ap);
}

void diag_sorry(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  emit("sorry, unimplemented: ", fmt, ap);
  va_end(ap);
  ++sorry_counter;
}

void fprint_translated(FILE* stream, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs(format_message(fmt, ap).c_str(), stream);
  va_end(ap);
}

namespace {
// Both internal error entry points end here. Status 4 sets an internal error apart from the 1 of
// fatal_error, and run_repro_attempt looks for the same 4 in a child.
[[noreturn]] void internal(const char* fmt, va_list ap) {
  emit("internal compiler error: ", fmt, ap);
  fprintf(stderr, "Please submit a full bug report,\nwith preprocessed source if appropriate.\n");
  fprintf(stderr, "See %s for instructions.\n", "<https://velmor.example/bugs>");
  exit(4);
}
}  // namespace

void internal_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  internal(fmt, ap);
}

void internal_error_no_backtrace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  internal(fmt, ap);
}

void assertion_failed_at(const char* file, int line, const char* function) {
  const char* f = strrchr(file, '/');
  // Prints the name after the last slash: "a/b/c.cc" is shown as "c.cc", and a name without a
  // slash is shown whole.
  internal_error("in %s, at %s:%d", function, f ? f + 1 : file, line);
}

// Counts the single-character insertions, deletions and substitutions that turn a into b, keeping
// just two rows of the table. "arch" to "march" is 1; with one side empty the answer is the
// other's length.
unsigned spell_distance_n(const char* a, size_t la, const char* b, size_t lb) {
  if (!la) return static_cast<unsigned>(lb);
  if (!lb) return static_cast<unsigned>(la);
  std::string row(lb + 1, 0);
  std::basic_string<unsigned> prev(lb + 1, 0), next(lb + 1, 0);
  for (size_t j = 0; j <= lb; ++j) prev[j] = static_cast<unsigned>(j);
  for (size_t i = 1; i <= la; ++i) {
    next[0] = static_cast<unsigned>(i);
    for (size_t j = 1; j <= lb; ++j) {
      // Coming from the diagonal costs nothing when the characters agree and 1 when they differ.
      unsigned sub = prev[j - 1] + (a[i - 1] != b[j - 1]);
      unsigned del = prev[j] + 1, ins = next[j - 1] + 1;
      next[j] = sub < del ? (sub < ins ? sub : ins) : (del < ins ? del : ins);
    }
    // After the swap prev holds the finished row i, which is why the answer is read from prev and
    // not from next.
    prev.swap(next);
  }
  return prev[lb];
}

const char* find_closest_string(const char* word, const char* const* candidates, unsigned count) {
  size_t wl = strlen(word);
  const char* best = nullptr;
  unsigned best_d = ~0u;
  size_t best_len = 0;
  for (unsigned i = 0; i < count; ++i) {
    size_t cl = strlen(candidates[i]);
    size_t diff = cl > wl ? cl - wl : wl - cl;
    // The distance is at least the difference in length, so such a candidate cannot beat the best
    // one and the costly comparison is skipped. On a tie the earlier candidate stays.
    if (diff >= best_d) continue;
    unsigned d = spell_distance_n(word, wl, candidates[i], cl);
    if (d < best_d) {
      best_d = d;
      best = candidates[i];
      best_len = cl;
    }
  }
  // Distance 0 means the word itself is a candidate, so there is nothing to suggest.
  if (!best || best_d == 0) return nullptr;
  size_t longer = best_len > wl ? best_len : wl;
  // The distance must be less than half the longer length: "cpu" and "cpp" pass with 2 < 3, while
  // "ab" and "ac" fail with 2 >= 2.
  if (best_d * 2 >= longer) return nullptr;
  return best;
}
