/* A freestanding program: its own entry point and exit system call.  Its
   64-bit division comes from the compiler run-time library. */
static int triangle(int n) { return n <= 0 ? 0 : n + triangle(n - 1); }

volatile long long total = 4500000000045ll;
volatile long long parts = 100000000001ll;
int result;

void __attribute__((noreturn)) exit_with(int status) {
  register int r0 __asm__("r0") = status;
  register int r7 __asm__("r7") = 1; /* exit */
  __asm__ volatile("svc #0" : : "r"(r0), "r"(r7));
  for (;;) {}
}

void _start(void) {
  /* 45 both ways: 1 + 2 + ... + 9, and 4500000000045 / 100000000001. */
  int quotient = (int)(total / parts);
  result = triangle(9) == quotient ? quotient : 1;
  exit_with(result);
}
