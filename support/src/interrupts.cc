// The interrupting signals and the files they remove first.
#include "support/interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/filenames.h"

namespace {

constexpr int interrupting_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};

}  // namespace

// One registered path.  Entries are linked in whole at the head and never
// unlinked: a forgotten one only loses its path.  So the handler, on
// whatever thread it runs, always walks a sound list.
struct Interrupt_entry {
  std::atomic<const char*> path{nullptr};
  Interrupt_removal how;
  bool owns_path;  // the text is a copy of our own
  Interrupt_entry* next;
};

namespace {

std::atomic<Interrupt_entry*> entries{nullptr};
std::atomic<void (*)(int)> first_hook{nullptr};

// Removes `name` below `dir`: a file, or a directory with everything in
// it (directories nest as deep as archive member names make them).  Only
// calls that are safe in a signal handler.
void remove_tree_at(int dir, const char* name, int depth) {
  if (unlinkat(dir, name, 0) == 0 || errno != EISDIR || depth > 16) return;
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (bool removed = true; removed;) {
    removed = false;
    lseek(fd, 0, SEEK_SET);
    long n;
    while ((n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        // d_ino (8), d_off (8), d_reclen (2), d_type (1), then the name.
        unsigned short length;
        memcpy(&length, buffer + at + 16, sizeof length);
        const char* entry = buffer + at + 19;
        at += length;
        if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0) continue;
        remove_tree_at(fd, entry, depth + 1);
        removed = true;
      }
    }
    if (n < 0) break;
  }
  close(fd);
  unlinkat(dir, name, AT_REMOVEDIR);
}

extern "C" void remove_registered_on_signal(int sig) {
  int saved = errno;
  if (void (*fn)(int) = first_hook.load(std::memory_order_acquire)) fn(sig);
  for (Interrupt_entry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
    const char* path = e->path.load(std::memory_order_acquire);
    if (path == nullptr) continue;
    switch (e->how) {
      case Interrupt_removal::file: unlink(path); break;
      case Interrupt_removal::ordinary_file: unlink_if_ordinary(path); break;
      case Interrupt_removal::tree: remove_tree_at(AT_FDCWD, path, 0); break;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

void catch_interrupting_signals() {
  static std::atomic<bool> caught{false};
  if (caught.exchange(true)) return;
  for (int sig : interrupting_signals) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = remove_registered_on_signal;
    sigemptyset(&action.sa_mask);
    for (int other : interrupting_signals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

Interrupt_entry* new_entry(Interrupt_removal how, bool owns_path) {
  catch_interrupting_signals();
  Interrupt_entry* e = new Interrupt_entry;
  e->how = how;
  e->owns_path = owns_path;
  e->next = entries.load(std::memory_order_relaxed);
  while (!entries.compare_exchange_weak(e->next, e, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return e;
}

}  // namespace

void remove_on_interrupt(const char* path, Interrupt_removal how) {
  Interrupt_entry* e = new_entry(how, true);
  e->path.store(xstrdup(path), std::memory_order_release);
}

void forget_on_interrupt(const char* path) {
  for (Interrupt_entry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
    const char* p = e->path.load(std::memory_order_acquire);
    if (p == nullptr || !e->owns_path || strcmp(p, path) != 0) continue;
    // Gone from the list's view first, so a signal now sees nothing to free.
    e->path.store(nullptr, std::memory_order_release);
    free(const_cast<char*>(p));
    return;
  }
}

void run_on_interrupt(void (*fn)(int)) {
  catch_interrupting_signals();
  first_hook.store(fn, std::memory_order_release);
}

void Interrupt_removal_slot::set(const char* path) {
  if (path != nullptr && entry_ == nullptr) entry_ = new_entry(how_, false);
  if (entry_ != nullptr) entry_->path.store(path, std::memory_order_release);
}

const char* Interrupt_removal_slot::path() const {
  return entry_ != nullptr ? entry_->path.load(std::memory_order_acquire) : nullptr;
}

Interrupts_held::Interrupts_held() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : interrupting_signals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old_);
}

Interrupts_held::~Interrupts_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
