// Common declarations of the multi-threaded linker: the consistency check,
// message translation and forward declarations used across the linker.
#ifndef VANTOR_VANTOR_H
#define VANTOR_VANTOR_H

#include <libintl.h>

#include <cstdint>
#include <cstddef>

// Every user-visible text is looked up in the "vantor" message domain.
#define _(text) gettext(text)
#define N_(text) (text)

namespace vantor {

class General_options;
class Argv_processor;
class Diagnostics;
class Phase_timer;
class Target;
class Task;
class Task_queue;
class Task_token;
class Path_searcher;
class Input_file;
class File_read;

// Ends the process with an internal-error report; never returns.
[[noreturn]] void report_internal_error(const char* file, int line, const char* function);

// Broken invariants are internal errors, in every build.
#define vantor_assert(expr) \
  ((expr) ? static_cast<void>(0) : ::vantor::report_internal_error(__FILE__, __LINE__, __func__))
#define vantor_unreachable() ::vantor::report_internal_error(__FILE__, __LINE__, __func__)
// An internal error that names `function` and the line of the failed check.
#define vantor_fail(function) ::vantor::report_internal_error(__FILE__, __LINE__, function)

// argv[0] exactly as the process received it.
extern const char* linker_program_name;

}  // namespace vantor

#endif
