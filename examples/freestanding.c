/* A freestanding program: its own entry point and exit system call. */
static int triangle(int n) { return n <= 0 ? 0 : n + triangle(n - 1); }

int result;

void __attribute__((noreturn)) exit_with(int status) {
  register int r0 __asm__("r0") = status;
  register int r7 __asm__("r7") = 1; /* exit */
  __asm__ volatile("svc #0" : : "r"(r0), "r"(r7));
  for (;;) {}
}

void _start(void) {
  result = triangle(9);
  exit_with(result);
}
