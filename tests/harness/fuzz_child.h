// Fuzz targets whose code under test keeps process-wide state, or ends the
// process (exit, _exit), run each input in a child forked from the fuzzer's
// clean state.  In the child the pages of the coverage counters are mapped
// over shared memory, so the fuzzer sees what the input reached however the
// child ends.  The parent aborts, and the fuzzer keeps the input as a
// crash, when the child died of a signal (its own time limit for hangs
// among them), when a sanitizer or leak report ended it, or when a line of
// its standard error is an internal error of the programs.
//
//   fuzz_child::run([&] { ... });          // leaks in the child are reported
//   fuzz_child::run([&] { ... }, false);   // no leak check at the end
//   fuzz_child::run([&] { ... }, false, ok);  // ok(line): an internal error
//                                             // the program has by design
//
// Only for fuzz targets: it needs the counters of -fsanitize=fuzzer.
#ifndef VELMOR_TESTS_HARNESS_FUZZ_CHILD_H
#define VELMOR_TESTS_HARNESS_FUZZ_CHILD_H

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_child {

// The bounds of the counters' section, named in assembly: a declaration the
// compiler sees would take the section's bounds from the fuzzer's own
// registration of it.
inline uint8_t* counters_start() {
  uint8_t* p;
  asm("lea __start___sancov_cntrs(%%rip), %0" : "=r"(p));
  return p;
}
inline uint8_t* counters_stop() {
  uint8_t* p;
  asm("lea __stop___sancov_cntrs(%%rip), %0" : "=r"(p));
  return p;
}

// Seconds a child may run before it counts as a hang.
inline constexpr unsigned time_limit = 20;

// Exit statuses of a child that failed: the fuzzer's own error status (a
// single allocation over its limit), a sanitizer report, a leak, a child
// that could not be set up.
inline constexpr int failure_statuses[] = {77, 97, 98, 99};

// Whether the line [from, to) of a child's standard error reports an
// internal error: "PROGRAM: internal error in ...", the driver's
// "PROGRAM: internal compiler error: ...", the support library's
// "internal error in ..." or the assembler's closing line.  Other lines may echo input text, so the words must start
// the line.  Compared by hand, out of the fuzzer's sight: its comparison
// hooks would otherwise learn these words and put them into inputs.
__attribute__((no_sanitize("coverage"))) inline bool is_internal_error_line(const char* from,
                                                                          const char* to) {
  auto same = [](const char* p, const char* to, const char* word) {
    for (; *word != 0; ++p, ++word)
      if (p == to || *p != *word) return false;
    return true;
  };
  const char closing[] = "Please report this bug.";
  if (to - from == static_cast<long>(sizeof closing - 1) && same(from, to, closing)) return true;
  if (same(from, to, "internal error in ")) return true;
  // The program name: no blank, then the words.
  for (const char* p = from; p != to && *p != ' '; ++p)
    if (*p == ':' && p != from)
      return same(p, to, ": internal error in ") || same(p, to, ": internal compiler error: ");
  return false;
}

inline void sanitizer_report_ended_child() { _exit(97); }

struct Pages {
  uintptr_t from = 0, to = 0;  // the counters' pages
  int memory = -1;             // shared memory holding them in a child
  const uint8_t* view = nullptr;
};

inline Pages& pages() {
  static Pages p = [] {
    Pages r;
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    r.from = reinterpret_cast<uintptr_t>(counters_start()) & ~(page - 1);
    r.to = (reinterpret_cast<uintptr_t>(counters_stop()) + page - 1) & ~(page - 1);
    r.memory = memfd_create("fuzz-counters", MFD_CLOEXEC);
    if (r.memory < 0 || ftruncate(r.memory, static_cast<off_t>(r.to - r.from)) != 0) abort();
    void* v = mmap(nullptr, r.to - r.from, PROT_READ, MAP_SHARED, r.memory, 0);
    if (v == MAP_FAILED) abort();
    r.view = static_cast<const uint8_t*>(v);
    return r;
  }();
  return p;
}

inline void leave_child() {
  fflush(nullptr);
  _exit(0);
}

template <typename Body>
void run(Body body, bool check_leaks = true, bool (*by_design)(const std::string&) = nullptr) {
  Pages& p = pages();
  int err = memfd_create("fuzz-stderr", MFD_CLOEXEC);
  if (err < 0) abort();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    size_t n = p.to - p.from;
    // The pages hold other globals and their guard zones too: copied by
    // the system call itself, past the sanitizer's checks.
    if (syscall(SYS_pwrite64, p.memory, p.from, n, 0) != static_cast<long>(n) ||
        mmap(reinterpret_cast<void*>(p.from), n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
             p.memory, 0) == MAP_FAILED)
      _exit(99);
    // Nothing is read from the terminal; what is printed is not looked at.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    __sanitizer_set_death_callback(sanitizer_report_ended_child);
    signal(SIGALRM, SIG_DFL);
    alarm(time_limit);
    // The code under test may end with exit(): leave before the fuzzer's
    // own exit handler calls that a failure.
    atexit(leave_child);
    body();
    if (check_leaks && __lsan_do_recoverable_leak_check() != 0) _exit(98);
    leave_child();
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  std::string said;
  char buffer[4096];
  ssize_t got;
  for (off_t at = 0; (got = pread(err, buffer, sizeof buffer, at)) > 0; at += got)
    said.append(buffer, static_cast<size_t>(got));
  close(err);
  bool failed = WIFSIGNALED(status);
  for (int code : failure_statuses) failed = failed || (WIFEXITED(status) && WEXITSTATUS(status) == code);
  for (const char *line = said.data(), *end = line + said.size(); !failed && line < end;) {
    const char* stop = line;
    while (stop != end && *stop != '\n') ++stop;
    failed = is_internal_error_line(line, stop) &&
             (by_design == nullptr || !by_design(std::string(line, stop)));
    line = stop + 1;
  }
  if (failed) {
    fwrite(said.data(), 1, said.size(), stderr);
    if (WIFEXITED(status))
      fprintf(stderr, "fuzz child exited with status %d\n", WEXITSTATUS(status));
    else
      fprintf(stderr, "fuzz child died of signal %d%s\n", WTERMSIG(status),
              WTERMSIG(status) == SIGALRM ? " (time limit: a hang)" : "");
    abort();
  }
  memcpy(counters_start(), p.view + (reinterpret_cast<uintptr_t>(counters_start()) - p.from),
         static_cast<size_t>(counters_stop() - counters_start()));
}

}  // namespace fuzz_child

#endif
