#include "driver-support/backtrace.h"

backtrace_context* backtrace_state_new(const char*, int, backtrace_error_fn, void*) {
  return nullptr;
}
int backtrace_collect(backtrace_context*, int, backtrace_frame_fn, backtrace_error_fn, void*) {
  return 0;
}
