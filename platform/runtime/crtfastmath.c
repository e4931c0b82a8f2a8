/* The start file the link spec adds for -Ofast, -ffast-math and
   -funsafe-math-optimizations: before the program's constructors run, the
   floating-point unit is put in flush-to-zero mode (subnormal operands
   and results become zero) with the default NaN for every NaN result. */
#define FPSCR_FLUSH_TO_ZERO (1u << 24)
#define FPSCR_DEFAULT_NAN (1u << 25)

__attribute__((constructor, used)) static void halc_set_fast_math(void) {
  unsigned fpscr;
  __asm__ volatile("vmrs %0, fpscr" : "=r"(fpscr));
  fpscr |= FPSCR_FLUSH_TO_ZERO | FPSCR_DEFAULT_NAN;
  __asm__ volatile("vmsr fpscr, %0" : : "r"(fpscr));
}
