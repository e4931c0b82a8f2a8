/* A program that profiles itself: every function records its own calls
   (its address and the address it returns to), a timer signal samples the
   program counter into a histogram, and at exit the profile file is
   written.  The program prints the calls it counted, for the test to
   compare with the report. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <ucontext.h>

/* These symbols come from the linker, and main takes their addresses as the bounds of the sampled
   range; what is stored at them has no meaning here. */
extern char __executable_start[], etext[];

#define BIN_BYTES 4
/* With 4 bytes of code per bin this covers 4 MiB; main lowers high_pc when the program's text is
   longer. */
#define MAX_BINS (1 << 20)
#define MAX_ARCS 64

static unsigned short bins[MAX_BINS];
static uintptr_t low_pc, high_pc;

/* One entry stands for a pair of call site and function, so a function called from two places has
   two entries. */
struct arc { uintptr_t from, self; unsigned count; };
static struct arc arcs[MAX_ARCS];
static int arc_count;

__attribute__((noinline)) static void record(uintptr_t from, uintptr_t self) {
  for (int i = 0; i < arc_count; ++i)
    if (arcs[i].from == from && arcs[i].self == self) { arcs[i].count++; return; }
  arcs[arc_count].from = from;
  arcs[arc_count].self = self;
  arcs[arc_count].count = 1;
  ++arc_count;
}

/* The return address is read in the calling function's own frame, which is why the recorded
   functions are noinline: inlined, they would report their caller's return address. */
#define RECORD(fn) record((uintptr_t)__builtin_return_address(0), (uintptr_t)&fn)

static void sample(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)info;
  uintptr_t pc = ((ucontext_t*)context)->uc_mcontext.arm_pc;
  if (pc >= low_pc && pc < high_pc) {
    /* A sample at low_pc + 10 falls in bin 2. The counter then stops at 65535 instead of wrapping
       to 0. */
    unsigned short* b = &bins[(pc - low_pc) / BIN_BYTES];
    if (*b != 0xffff) ++*b;
  }
}

/* Being volatile, it keeps the compiler from dropping the loop in spin. */
volatile unsigned sink;

__attribute__((noinline)) void spin(void) {
  RECORD(spin);
  for (unsigned i = 0; i < 30000000; ++i) sink += i;
}

__attribute__((noinline)) int leaf(int x) {
  RECORD(leaf);
  return x * 3 + 1;
}

__attribute__((noinline)) void work(void) {
  RECORD(work);
  for (int i = 0; i < 4; ++i) sink += leaf(i);
  spin();
}

int pong(int n);
/* ping(5) runs with n = 5, 3, 1 and pong with 4, 2, 0, so each is recorded three times. */
__attribute__((noinline)) int ping(int n) {
  RECORD(ping);
  return n > 0 ? pong(n - 1) + 1 : 0;
}
__attribute__((noinline)) int pong(int n) {
  RECORD(pong);
  return n > 0 ? ping(n - 1) + 1 : 0;
}

/* The call with n = 0 is recorded too, so fact(5) counts six calls. */
__attribute__((noinline)) int fact(int n) {
  RECORD(fact);
  return n > 0 ? n * fact(n - 1) : 1;
}

__attribute__((noinline)) void never_called(void) { RECORD(never_called); }

static void put32(FILE* f, uint32_t v) { fwrite(&v, 4, 1, f); }

static void write_profile(const char* name) {
  FILE* f = fopen(name, "wb");
  char header[20] = "gmon";
  uint32_t version = 1;
  memcpy(header + 4, &version, 4);
  fwrite(header, 1, 20, f);
  uint32_t num_bins = (uint32_t)((high_pc - low_pc) / BIN_BYTES);
  fputc(0, f);
  put32(f, (uint32_t)low_pc);
  put32(f, (uint32_t)high_pc);
  put32(f, num_bins);
  /* Samples per second, matching the timer interval of 1000 microseconds set in main. */
  put32(f, 1000);
  char dimension[15] = "seconds";
  fwrite(dimension, 1, 15, f);
  fputc('s', f);
  fwrite(bins, 2, num_bins, f);
  for (int i = 0; i < arc_count; ++i) {
    fputc(1, f);
    put32(f, (uint32_t)arcs[i].from);
    put32(f, (uint32_t)arcs[i].self);
    put32(f, arcs[i].count);
  }
  fclose(f);
}

static void print_counts(void) {
  static const struct { const char* name; uintptr_t addr; } fns[] = {
      {"spin", (uintptr_t)&spin}, {"leaf", (uintptr_t)&leaf}, {"work", (uintptr_t)&work},
      {"ping", (uintptr_t)&ping}, {"pong", (uintptr_t)&pong}, {"fact", (uintptr_t)&fact},
  };
  for (unsigned f = 0; f < sizeof fns / sizeof *fns; ++f) {
    unsigned total = 0;
    /* A function's count is the sum over its call sites: work runs three times and calls leaf four
       times, which gives 12. */
    for (int i = 0; i < arc_count; ++i)
      if (arcs[i].self == fns[f].addr) total += arcs[i].count;
    printf("%s %u\n", fns[f].name, total);
  }
}

int main(void) {
  low_pc = (uintptr_t)__executable_start;
  high_pc = (uintptr_t)etext;
  if ((high_pc - low_pc) / BIN_BYTES > MAX_BINS) high_pc = low_pc + MAX_BINS * BIN_BYTES;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = sample;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGPROF, &sa, 0);
  struct itimerval t = {{0, 1000}, {0, 1000}};
  setitimer(ITIMER_PROF, &t, 0);
  for (int i = 0; i < 3; ++i) work();
  sink += ping(5);
  sink += fact(5);
  struct itimerval off = {{0, 0}, {0, 0}};
  /* The timer stops first, so the bins no longer change while they are written. */
  setitimer(ITIMER_PROF, &off, 0);
  write_profile("gmon.out");
  print_counts();
  return 0;
}
