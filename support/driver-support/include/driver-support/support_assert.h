// Failed internal checks of the support library.  The diagnostics install
// their internal-error report here; until then a failed check prints one
// line and aborts.
#ifndef VELMOR_DRIVER_SUPPORT_SUPPORT_ASSERT_H
#define VELMOR_DRIVER_SUPPORT_SUPPORT_ASSERT_H

using support_assert_hook_fn = void (*)(const char* file, int line, const char* function);
extern support_assert_hook_fn support_assert_hook;

[[noreturn]] void support_assert_failed(const char* file, int line, const char* function);

#define SUPPORT_ASSERT(cond, file, line, function) \
  ((cond) ? (void)0 : support_assert_failed(file, line, function))

#endif
