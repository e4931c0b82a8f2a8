/*
 * Gives an optional hook the failed check first, then prints it to stderr and aborts the process.
 */
#include "driver-support/support_assert.h"

#include <cstdio>
#include <cstdlib>

support_assert_hook_fn support_assert_hook = nullptr;

void support_assert_failed(const char* file, int line, const char* function) {
  if (support_assert_hook != nullptr) support_assert_hook(file, line, function);
  fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
  abort();
}
