// Locks, condition variables and run-once objects.  Each comes in a real
// form on the platform's threads and a thread-free form that only checks
// correct use; the form is chosen from --threads when the object is made.
#ifndef VANTOR_THREADS_H
#define VANTOR_THREADS_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "vantor.h"

namespace vantor {

class Lock_impl {
 public:
  virtual ~Lock_impl() = default;
  virtual void acquire() = 0;
  virtual void release() = 0;
};

class Condvar_impl {
 public:
  virtual ~Condvar_impl() = default;
  virtual void wait(Lock_impl* lock) = 0;
  virtual void notify_one() = 0;
  virtual void notify_all() = 0;
};

// A lock; may only be made once the options are registered.  One made
// with `real_form` is the real form whatever the options, or before any:
// a lock that outlives a link (the target's, a cache of the process) or
// that an object may hold before the options are known.
class Lock_handle {
 public:
  struct Real_form {};
  static constexpr Real_form real_form{};
  Lock_handle();
  explicit Lock_handle(Real_form);
  ~Lock_handle();
  Lock_handle(const Lock_handle&) = delete;
  Lock_handle& operator=(const Lock_handle&) = delete;
  void acquire() { impl_->acquire(); }
  void release() { impl_->release(); }
  Lock_impl* impl() { return impl_; }

 private:
  Lock_impl* impl_;
};

// Holds a lock for the scope.
class Lock_guard {
 public:
  explicit Lock_guard(Lock_handle& lock) : lock_(lock) { lock_.acquire(); }
  ~Lock_guard() { lock_.release(); }
  Lock_guard(const Lock_guard&) = delete;
  Lock_guard& operator=(const Lock_guard&) = delete;

 private:
  Lock_handle& lock_;
};

// Holds a lock that may not exist yet (a null pointer holds nothing).
class Optional_lock_guard {
 public:
  explicit Optional_lock_guard(Lock_handle* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->acquire();
  }
  ~Optional_lock_guard() {
    if (lock_ != nullptr) lock_->release();
  }
  Optional_lock_guard(const Optional_lock_guard&) = delete;
  Optional_lock_guard& operator=(const Optional_lock_guard&) = delete;

 private:
  Lock_handle* lock_;
};

class Condvar_handle {
 public:
  explicit Condvar_handle(Lock_handle& lock);
  // The real form whatever the options, for a lock of the real form.
  Condvar_handle(Lock_handle& lock, Lock_handle::Real_form);
  ~Condvar_handle();
  Condvar_handle(const Condvar_handle&) = delete;
  Condvar_handle& operator=(const Condvar_handle&) = delete;
  // Called with the lock held.
  void wait() { impl_->wait(lock_.impl()); }
  void notify_one() { impl_->notify_one(); }
  void notify_all() { impl_->notify_all(); }

 private:
  Lock_handle& lock_;
  Condvar_impl* impl_;
};

// Runs once_action exactly once over the object's life, whatever the
// number of threads asking.
class Once {
 public:
  Once();
  virtual ~Once();
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  void perform_once(void* arg);
  bool has_run() const { return __atomic_load_n(&ran_, __ATOMIC_ACQUIRE); }
  // Used by the trampoline only.
  void internal_run(void* arg);

 protected:
  virtual void once_action(void* arg) = 0;

 private:
  bool ran_ = false;
  int spin_ = 0;
  pthread_once_t* control_;
};

// Runs the callable of the first call of run() exactly once; every other
// call waits for it to finish and runs nothing.  For one-time work that
// needs no class of its own.
class Run_once : public Once {
 public:
  template <class F>
  void run(F&& f) {
    if (has_run()) return;
    Call c{[](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f};
    perform_once(&c);
  }

 protected:
  void once_action(void* arg) override {
    Call* c = static_cast<Call*>(arg);
    c->call(c->callable);
  }

 private:
  struct Call {
    void (*call)(void*);
    void* callable;
  };
};

// Makes a lock on first demand once the options are known.
class Initialize_lock : public Once {
 public:
  explicit Initialize_lock(Lock_handle** target) : target_(target) {}
  // False while no options are registered; otherwise the lock exists.
  bool ensure_lock();

 protected:
  void once_action(void*) override;

 private:
  Lock_handle** target_;
};

// Tells the processor that this thread waits in a loop that spins.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// ---------------------------------------------------------------- thread counts
//
// How many threads each step of a link uses is decided here alone, for the
// task queue's phases and for the steps that fork and join on their own.

// The phases of a link; each has its own --thread-count-* option.
enum class Thread_phase { initial, middle, final };

// The processors this process may run on.
int processor_count();

// The symbol-table passes gain nothing past this many threads: each
// object's or slice's work is small beside starting and feeding a thread,
// and more threads only contend for the memory map.
constexpr size_t symbol_pass_thread_limit = 8;

// Work, in bytes of input read or of output written, below which one more
// thread costs more (starting, waking and feeding it; the memory map that
// threads share) than it saves.  The first phase's threads read inputs for
// the passes that add them one object after the other: past the few that
// keep those passes fed, more only contend with them (for the memory map
// and the heap), so there a thread takes twice the work.
constexpr uint64_t work_per_thread(Thread_phase phase) {
  return phase == Thread_phase::initial ? uint64_t{16} << 20 : uint64_t{8} << 20;
}

// Starts body(arg) on a detached thread of its own, with the interrupting
// signals held (only the linking thread takes them) and, when stack_size
// is not 0, a stack of that size.  False where the system gives no thread,
// with the system's error in *error when error is not null.  No state of
// the standard library's threads is made (the allocator's own threads
// start here, from inside operator new).
bool start_detached_thread(void* (*body)(void*), void* arg, size_t stack_size = 0,
                           int* error = nullptr);

// The threads a step of `phase` uses, the calling one included, for
// `items` independent pieces of work of `work` bytes in all: 1 without
// --threads; else the phase's option when given; else one for each piece,
// no more than the processors online, than `limit` (0: no limit) and than
// one for each work_per_thread(phase) bytes, so that a small step runs on
// its caller alone.
int step_thread_count(Thread_phase phase, size_t items, uint64_t work, size_t limit = 0);

// Runs body(i) for every i in [0, count) on `threads` threads (the caller
// one of them; never more threads than indexes), taking indexes in turn,
// so a body may only touch what belongs to its index; with one thread the
// caller runs them in order.  Returns once every body has.  The count
// comes from step_thread_count.
void run_for_each_index(size_t count, int threads, const std::function<void(size_t)>& body);

// The same, except that the indexes for which alone(i) holds run after the
// others, one after another on the caller: the objects of a file that
// holds several (the members of an archive), which only one thread at a
// time may lock.
void run_for_each_index(size_t count, int threads, const std::function<bool(size_t)>& alone,
                        const std::function<void(size_t)>& body);

}  // namespace vantor

#endif
