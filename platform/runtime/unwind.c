/* The personality routines the exception-index tables name.  C programs
   never unwind through them here; each one reports failure, so that an
   attempt to unwind ends the program instead of running on. */
typedef int unwind_reason;
enum { unwind_failure = 9 };

unwind_reason __aeabi_unwind_cpp_pr0(int state, void* exception, void* context) {
  (void)state;
  (void)exception;
  (void)context;
  return unwind_failure;
}

unwind_reason __aeabi_unwind_cpp_pr1(int state, void* exception, void* context) {
  return __aeabi_unwind_cpp_pr0(state, exception, context);
}

unwind_reason __aeabi_unwind_cpp_pr2(int state, void* exception, void* context) {
  return __aeabi_unwind_cpp_pr0(state, exception, context);
}
