/* The unwinder test's program (see runtime_test.cc): a backtrace through
   its own frames, an exception raised through C frames, a C frame with a
   cleanup attribute (the C personality routine) and a frame with a cleanup
   descriptor to a frame with the test's own personality routine, the same
   unwinding forced with a stop function, and a raise nobody catches.
   Exit status: a mask of the checks that failed. */
typedef struct ucb {
  char exception_class[8];
  void (*exception_cleanup)(int, struct ucb*);
  unsigned unwinder_cache[5], barrier_cache[6], cleanup_cache[4], pr_cache[4];
  long long : 0;
} ucb;
int _Unwind_RaiseException(ucb*);
int _Unwind_ForcedUnwind(ucb*, int (*)(int, int, const char*, ucb*, void*, void*), void*);
int _Unwind_Backtrace(int (*)(void*, void*), void*);
void _Unwind_DeleteException(ucb*);
void _Unwind_Complete(ucb*);
int _Unwind_VRS_Get(void*, int, unsigned, int, void*);
int _Unwind_VRS_Set(void*, int, unsigned, int, void*);
int catcher(int mode);
int cleanup_frame(int mode);
int catch_all_frame(int mode);
extern char catcher_landing[];

/* The catcher: sets r4-r11 and d8 to known values, calls down; its
   landing pad returns a mask of the registers that do not hold them. */
__asm__(
    "  .text\n  .arm\n  .align 2\n"
    "  .globl catcher\n  .type catcher, %function\n"
    "catcher:\n"
    "  .fnstart\n"
    "  .personality test_personality\n"
    "  push {r4-r11, lr}\n  .save {r4-r11, lr}\n"
    "  vpush {d8}\n  .vsave {d8}\n"
    "  sub sp, sp, #4\n  .pad #4\n"
    "  movw r4, #0x0404\n  movt r4, #0x0404\n  movw r5, #0x0505\n  movt r5, #0x0505\n"
    "  movw r6, #0x0606\n  movt r6, #0x0606\n  movw r7, #0x0707\n  movt r7, #0x0707\n"
    "  movw r8, #0x0808\n  movt r8, #0x0808\n  movw r9, #0x0909\n  movt r9, #0x0909\n"
    "  movw r10, #0x0a0a\n  movt r10, #0x0a0a\n  movw r11, #0x0b0b\n  movt r11, #0x0b0b\n"
    "  vmov d8, r4, r5\n"
    "  bl middle\n"
    "  mov r0, #100\n"
    "  b 2f\n"
    "  .globl catcher_landing\n"
    "catcher_landing:\n"
    "  movw r2, #:lower16:landed\n  movt r2, #:upper16:landed\n  str r0, [r2]\n"
    "  mov r1, #0\n"
    "  movw r2, #0x0404\n  movt r2, #0x0404\n  cmp r4, r2\n  orrne r1, r1, #1\n"
    "  movw r2, #0x0505\n  movt r2, #0x0505\n  cmp r5, r2\n  orrne r1, r1, #2\n"
    "  movw r2, #0x0606\n  movt r2, #0x0606\n  cmp r6, r2\n  orrne r1, r1, #4\n"
    "  movw r2, #0x0707\n  movt r2, #0x0707\n  cmp r7, r2\n  orrne r1, r1, #8\n"
    "  movw r2, #0x0808\n  movt r2, #0x0808\n  cmp r8, r2\n  orrne r1, r1, #16\n"
    "  movw r2, #0x0909\n  movt r2, #0x0909\n  cmp r9, r2\n  orrne r1, r1, #32\n"
    "  movw r2, #0x0a0a\n  movt r2, #0x0a0a\n  cmp r10, r2\n  orrne r1, r1, #64\n"
    "  movw r2, #0x0b0b\n  movt r2, #0x0b0b\n  cmp r11, r2\n  orrne r1, r1, #128\n"
    "  vmov r2, r3, d8\n  cmp r2, r4\n  orrne r1, r1, #256\n  cmp r3, r5\n  orrne r1, r1, #512\n"
    "  mov r0, r1\n"
    "2:\n"
    "  add sp, sp, #4\n"
    "  vpop {d8}\n"
    "  pop {r4-r11, pc}\n"
    "  .fnend\n"
    "  .size catcher, . - catcher\n"
    /* A frame with a cleanup (the compact routine with 32-bit scopes): the
       cleanup counts itself and resumes unwinding. */
    "  .globl cleanup_frame\n  .type cleanup_frame, %function\n"
    "cleanup_frame:\n"
    "  .fnstart\n"
    "  .personalityindex 2\n"
    "  push {r4, lr}\n  .save {r4, lr}\n"
    "  mov r4, #0x55\n"
    ".Lscope:\n"
    "  bl thrower\n"
    ".Lscope_end:\n"
    "  add r0, r0, #1000\n"
    "  pop {r4, pc}\n"
    ".Lcleanup:\n"
    "  movw r1, #:lower16:cleanups\n  movt r1, #:upper16:cleanups\n"
    "  ldr r2, [r1]\n  add r2, r2, #1\n  str r2, [r1]\n"
    "  bl _Unwind_Resume\n"
    "  .handlerdata\n"
    "  .word .Lscope_end - .Lscope\n"
    "  .word .Lscope - cleanup_frame\n"
    "  .word .Lcleanup - .\n"
    "  .word 0\n"
    "  .fnend\n"
    "  .size cleanup_frame, . - cleanup_frame\n"
    /* A frame that catches everything (the compact routine with 16-bit
       scopes: length, offset, the landing pad, the type; an odd length
       marks a catch); its landing pad records the control block. */
    "  .globl catch_all_frame\n  .type catch_all_frame, %function\n"
    "catch_all_frame:\n"
    "  .fnstart\n"
    "  .personalityindex 1\n"
    "  push {r4, lr}\n  .save {r4, lr}\n"
    ".Lcatch_scope:\n"
    "  bl middle\n"
    ".Lcatch_scope_end:\n"
    "  mov r0, #100\n"
    "  pop {r4, pc}\n"
    ".Lcatch:\n"
    "  movw r1, #:lower16:caught\n  movt r1, #:upper16:caught\n  str r0, [r1]\n"
    "  mov r0, #0\n"
    "  pop {r4, pc}\n"
    "  .handlerdata\n"
    "  .short .Lcatch_scope_end - .Lcatch_scope + 1\n"
    "  .short .Lcatch_scope - catch_all_frame\n"
    "  .word .Lcatch - .\n"
    "  .word 0xffffffff\n"
    "  .word 0\n"
    "  .fnend\n"
    "  .size catch_all_frame, . - catch_all_frame\n");

ucb *landed, *caught;
int cleanups, phase1_calls, stop_calls, stop_bad;
ucb exception;

/* The catcher's own personality: a handler in phase 1, the landing pad
   in phase 2 (also when unwinding is forced). */
int test_personality(int state, ucb* u, void* context) {
  unsigned sp;
  _Unwind_VRS_Get(context, 0, 13, 0, &sp);
  if ((state & 3) == 0 && !(state & 8)) {
    ++phase1_calls;
    u->barrier_cache[0] = sp;
    return 6;
  }
  if ((state & 3) == 1 && ((state & 8) || u->barrier_cache[0] == sp)) {
    unsigned pc = (unsigned)catcher_landing, r0 = (unsigned)u;
    _Unwind_VRS_Set(context, 0, 15, 0, &pc);
    _Unwind_VRS_Set(context, 0, 0, 0, &r0);
    return 7;
  }
  return 9;
}

/* The exception class comes as the address of the control block's eight
   characters. */
int deleted_reason = -1;
void delete_exception(int reason, ucb* u) { deleted_reason = u == &exception ? reason : -2; }

int stop(int version, int actions, const char* cls, ucb* u, void* context, void* arg) {
  ++stop_calls;
  if (version != 1 || actions != (8 | 2) || u != &exception || arg != (void*)0x1234 ||
      cls != exception.exception_class)
    ++stop_bad;
  (void)context;
  return 0;
}

__attribute__((noinline)) int thrower(int mode) {
  for (int i = 0; i < 8; ++i) exception.exception_class[i] = "VELMtest"[i];
  int r = mode ? _Unwind_ForcedUnwind(&exception, stop, (void*)0x1234) : _Unwind_RaiseException(&exception);
  return 200 + r;
}

int c_cleanups;
static void count_cleanup(int* p) { c_cleanups += *p; }

/* A C cleanup: run when an exception passes (built with -fexceptions). */
__attribute__((noinline)) int with_cleanup(int mode) {
  int one __attribute__((cleanup(count_cleanup))) = 1;
  return cleanup_frame(mode) + one;
}

/* Saves the callee-saved registers and overwrites them (all but the frame
   pointer of unoptimised code: r7 in Thumb code, r11 in ARM code). */
#if defined(__OPTIMIZE__) || !defined(__thumb__)
#define CLOBBER_R7 "mov r7, #4\n"
#define R7 "r7",
#else
#define CLOBBER_R7
#define R7
#endif
#if defined(__OPTIMIZE__) || defined(__thumb__)
#define CLOBBER_R11 "mov r11, #8\n"
#define R11 "r11",
#else
#define CLOBBER_R11
#define R11
#endif
__attribute__((noinline)) int middle(int mode) {
  __asm__ volatile("mov r4, #1\n mov r5, #2\n mov r6, #3\n" CLOBBER_R7 "mov r8, #5\n mov r9, #6\n mov r10, #7\n"
                   CLOBBER_R11 "vmov.f64 d8, #2.0\n" ::: "r4", "r5", "r6", R7 "r8", "r9", "r10", R11 "d8");
  int r = with_cleanup(mode);
  __asm__ volatile("" ::: "memory");
  return r + 1;
}

unsigned pcs[64];
int frames;
void* returns[3];
int trace(void* context, void* arg) {
  unsigned pc;
  _Unwind_VRS_Get(context, 0, 15, 0, &pc);
  if (frames < 64) pcs[frames++] = pc;
  return arg == (void*)7 ? 0 : 1;
}
__attribute__((noinline)) int c(int x) {
  returns[0] = __builtin_return_address(0);
  return _Unwind_Backtrace(trace, (void*)7) + x;
}
__attribute__((noinline)) int b(int x) {
  returns[1] = __builtin_return_address(0);
  return c(x + 1) + 1;
}
__attribute__((noinline)) int a(int x) {
  returns[2] = __builtin_return_address(0);
  return b(x * 2) + 2;
}

/* A mask of the checks that failed. */
int run_checks(int argc) {
  int fails = 0;
  if (a(argc) != 5 + 2 * argc + 1 + 3) fails |= 1;  /* end of stack */
  if (frames < 4 || pcs[1] != (unsigned)returns[0] || pcs[2] != (unsigned)returns[1] ||
      pcs[3] != (unsigned)returns[2])
    fails |= 2;
  if (catcher(0) != 0) fails |= 4;                     /* registers restored */
  if (cleanups != 1 || c_cleanups != 1 || phase1_calls != 1 || landed != &exception) fails |= 8;
  if (catcher(1) != 0) fails |= 16;                    /* forced */
  if (cleanups != 2 || c_cleanups != 2 || phase1_calls != 1 || stop_calls < 5 || stop_bad) fails |= 32;
  /* No handler: failure returned; the exception deleted through its cleanup. */
  if (thrower(0) != 209 || cleanups != 2) fails |= 64;
  exception.exception_cleanup = delete_exception;
  _Unwind_Complete(&exception);
  _Unwind_DeleteException(&exception);
  if (deleted_reason != 1) fails |= 64;
  exception.exception_cleanup = 0;
  /* Caught by a catch descriptor, the cleanups on the way run. */
  if (catch_all_frame(0) != 0 || caught != &exception || cleanups != 3 || c_cleanups != 3) fails |= 128;
  return fails;
}

#ifdef FREESTANDING
void _start(void) {
  register int r0 __asm__("r0") = run_checks(1);
  register int r7 __asm__("r7") = 1;
  __asm__ volatile("svc #0" : : "r"(r0), "r"(r7));
  for (;;) {}
}
#else
int main(int argc, char** argv) {
  (void)argv;
  return run_checks(argc);
}
#endif
