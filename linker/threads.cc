// Locks, condition variables and run-once objects.
#include "threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

namespace {

class Lock_impl_nothreads : public Lock_impl {
 public:
  ~Lock_impl_nothreads() override { vantor_assert(!acquired_); }
  void acquire() override {
    vantor_assert(!acquired_);
    acquired_ = true;
  }
  void release() override {
    vantor_assert(acquired_);
    acquired_ = false;
  }
  bool acquired() const { return acquired_; }

 private:
  bool acquired_ = false;
};

class Lock_impl_threads : public Lock_impl {
 public:
  Lock_impl_threads() {
    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (err != 0) link_fatal(_("pthead_mutexattr_init failed: %s"), strerror(err));
    err = pthread_mutex_init(&mutex_, &attr);
    if (err != 0) link_fatal(_("pthread_mutex_init failed: %s"), strerror(err));
    err = pthread_mutexattr_destroy(&attr);
    if (err != 0) link_fatal(_("pthread_mutexattr_destroy failed: %s"), strerror(err));
  }
  ~Lock_impl_threads() override {
    int err = pthread_mutex_destroy(&mutex_);
    if (err != 0) link_fatal(_("pthread_mutex_destroy failed: %s"), strerror(err));
  }
  void acquire() override {
    int err = pthread_mutex_lock(&mutex_);
    if (err != 0) link_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  }
  void release() override {
    int err = pthread_mutex_unlock(&mutex_);
    if (err != 0) link_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
  }
  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

class Condvar_impl_nothreads : public Condvar_impl {
 public:
  void wait(Lock_impl* lock) override {
    vantor_assert(static_cast<Lock_impl_nothreads*>(lock)->acquired());
  }
  void notify_one() override {}
  void notify_all() override {}
};

class Condvar_impl_threads : public Condvar_impl {
 public:
  Condvar_impl_threads() {
    int err = pthread_cond_init(&cond_, nullptr);
    if (err != 0) link_fatal(_("pthread_cond_init failed: %s"), strerror(err));
  }
  ~Condvar_impl_threads() override {
    int err = pthread_cond_destroy(&cond_);
    if (err != 0) link_fatal(_("pthread_cond_destroy failed: %s"), strerror(err));
  }
  void wait(Lock_impl* lock) override {
    int err = pthread_cond_wait(&cond_, static_cast<Lock_impl_threads*>(lock)->mutex());
    if (err != 0) link_fatal(_("pthread_cond_wait failed: %s"), strerror(err));
  }
  void notify_one() override {
    int err = pthread_cond_signal(&cond_);
    if (err != 0) link_fatal(_("pthread_cond_signal failed: %s"), strerror(err));
  }
  void notify_all() override {
    int err = pthread_cond_broadcast(&cond_);
    if (err != 0) link_fatal(_("pthread_cond_broadcast failed: %s"), strerror(err));
  }

 private:
  pthread_cond_t cond_;
};

// Serialises the first runs of every Once; recursive, so that an action
// may cause the first run of another Once.
pthread_mutex_t once_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
Once* once_pointer;
void* once_arg;

extern "C" void once_trampoline() {
  Once* once = once_pointer;
  void* arg = once_arg;
  once->internal_run(arg);
}

bool threads_chosen() { return parameters->options().threads(); }

}  // namespace

Lock_handle::Lock_handle() {
  vantor_assert(parameters->options_valid());
  if (threads_chosen())
    impl_ = new Lock_impl_threads;
  else
    impl_ = new Lock_impl_nothreads;
}

Lock_handle::Lock_handle(Real_form) : impl_(new Lock_impl_threads) {}

Lock_handle::~Lock_handle() { delete impl_; }

Condvar_handle::Condvar_handle(Lock_handle& lock) : lock_(lock) {
  if (threads_chosen())
    impl_ = new Condvar_impl_threads;
  else
    impl_ = new Condvar_impl_nothreads;
}

Condvar_handle::Condvar_handle(Lock_handle& lock, Lock_handle::Real_form)
    : lock_(lock), impl_(new Condvar_impl_threads) {}

Condvar_handle::~Condvar_handle() { delete impl_; }

Once::Once() : control_(new pthread_once_t) { *control_ = PTHREAD_ONCE_INIT; }

Once::~Once() { delete control_; }

void Once::internal_run(void* arg) {
  once_action(arg);
  __atomic_store_n(&ran_, true, __ATOMIC_RELEASE);
}

void Once::perform_once(void* arg) {
  if (parameters->options_valid() && !parameters->options().threads()) {
    if (!ran_) {
      once_action(arg);
      ran_ = true;
    }
    return;
  }
  // Once run, every later call returns here, without taking the spin lock
  // that all threads would otherwise queue on.
  if (__atomic_load_n(&ran_, __ATOMIC_ACQUIRE)) return;
  // A thread that finds the flag taken gives its processor up and tries
  // again once the flag reads free: spinning on the exchange kept a holder
  // that had lost its processor, or that a race detector served after
  // every other access to the flag, from giving the flag back (minutes,
  // with more threads than processors).
  int expected = 0;
  while (!__atomic_compare_exchange_n(&spin_, &expected, 1, false, __ATOMIC_ACQUIRE,
                                      __ATOMIC_RELAXED)) {
    do {
      sched_yield();
    } while (__atomic_load_n(&spin_, __ATOMIC_RELAXED) != 0);
    expected = 0;
  }
  bool ran = __atomic_load_n(&ran_, __ATOMIC_ACQUIRE);
  __atomic_store_n(&spin_, 0, __ATOMIC_RELEASE);
  if (ran) return;

  int err = pthread_mutex_lock(&once_mutex);
  if (err != 0) link_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  Once* saved_pointer = once_pointer;
  void* saved_arg = once_arg;
  once_pointer = this;
  once_arg = arg;
  err = pthread_once(control_, once_trampoline);
  if (err != 0) link_fatal(_("pthread_once failed: %s"), strerror(err));
  // A nested first run (an action that needs another Once) put its own
  // object in the slots; give the outer run its slots back.
  once_pointer = saved_pointer;
  once_arg = saved_arg;
  err = pthread_mutex_unlock(&once_mutex);
  if (err != 0) link_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
}

bool Initialize_lock::ensure_lock() {
  if (!parameters->options_valid()) return false;
  perform_once(nullptr);
  return true;
}

void Initialize_lock::once_action(void*) { *target_ = new Lock_handle; }

// ---------------------------------------------------------------- index loops

namespace {

struct Index_loop {
  const std::function<void(size_t)>* body;
  size_t count;
  size_t next = 0;
};

void run_index_loop(Index_loop* loop) {
  while (true) {
    size_t i = __atomic_fetch_add(&loop->next, 1, __ATOMIC_RELAXED);
    if (i >= loop->count) return;
    (*loop->body)(i);
  }
}

extern "C" void* index_loop_thread(void* arg) {
  run_index_loop(static_cast<Index_loop*>(arg));
  return nullptr;
}

// Waits until `word` no longer holds `value`: spins a little first, as the
// loops are short and a sleep and its wake-up cost more than most of them.
void wait_while(std::atomic<uint32_t>& word, uint32_t value) {
  for (int i = 0; i < 2048; ++i) {
    if (word.load(std::memory_order_acquire) != value) return;
    spin_pause();
  }
  while (word.load(std::memory_order_acquire) == value) word.wait(value, std::memory_order_acquire);
}

// The helper threads of the process's index loops, started on the first
// loop that wants them and parked between loops.  One loop at a time has
// them: a loop that finds them taken (one nested in a loop's body, or one
// run by another thread meanwhile) starts threads of its own for its span,
// as every loop did before.  The pool is never destroyed: its threads stay
// parked until the process ends.
class Helper_pool {
 public:
  // Runs the loop on the caller and on up to `helpers` helpers; false,
  // having run nothing, when another loop has the pool.
  bool run(Index_loop* loop, size_t helpers) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    while (helpers_.size() < helpers && start_helper()) {
    }
    size_t woken = std::min(helpers, helpers_.size());
    loop_ = loop;
    remaining_.store(static_cast<uint32_t>(woken), std::memory_order_relaxed);
    for (size_t k = 0; k < woken; ++k) {
      Helper* h = helpers_[k];
      h->go.fetch_add(1, std::memory_order_release);
      h->go.notify_one();
    }
    run_index_loop(loop);
    // Every helper has let go of the loop once the count is down to 0.
    for (uint32_t left; (left = remaining_.load(std::memory_order_acquire)) != 0;)
      wait_while(remaining_, left);
    loop_ = nullptr;
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  struct Helper {
    Helper_pool* pool;
    // Counts the loops the helper was woken for.
    std::atomic<uint32_t> go{0};
  };

  // Too few threads only make the loops slower: false when the system has
  // no thread to give.
  bool start_helper() {
    Helper* h = new Helper{this};
    if (!start_detached_thread(helper_body, h)) {
      delete h;
      return false;
    }
    helpers_.push_back(h);
    return true;
  }

  static void* helper_body(void* arg) {
    Helper* h = static_cast<Helper*>(arg);
    Helper_pool* pool = h->pool;
    uint32_t seen = 0;
    for (;;) {
      wait_while(h->go, seen);
      seen = h->go.load(std::memory_order_acquire);
      run_index_loop(pool->loop_);
      if (pool->remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pool->remaining_.notify_one();
    }
    return nullptr;
  }

  std::atomic<bool> busy_{false};
  // Set while busy_ is held; helpers read it after their wake-up.
  Index_loop* loop_ = nullptr;
  // The helpers still in the current loop.
  std::atomic<uint32_t> remaining_{0};
  std::vector<Helper*> helpers_;
};

Helper_pool& helper_pool() {
  static Helper_pool* pool = new Helper_pool;
  return *pool;
}

// Starts `helpers` threads for this loop alone and joins them after.
void run_on_fresh_threads(Index_loop* loop, size_t helpers) {
  std::vector<pthread_t> started;
  started.reserve(helpers);
  for (size_t k = 0; k < helpers; ++k) {
    pthread_t t;
    int err;
    {
      Interrupts_held held;
      err = pthread_create(&t, nullptr, index_loop_thread, loop);
    }
    // Too few threads only make the loop slower.
    if (err != 0) break;
    started.push_back(t);
  }
  run_index_loop(loop);
  for (pthread_t t : started) {
    int err = pthread_join(t, nullptr);
    if (err != 0) link_fatal(_("%s failed: %s"), "pthread_join", strerror(err));
  }
}

}  // namespace

int processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool start_detached_thread(void* (*body)(void*), void* arg, size_t stack_size, int* error) {
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    {
      Interrupts_held held;
      err = pthread_create(&thread, &attr, body, arg);
    }
    pthread_attr_destroy(&attr);
  }
  if (error != nullptr) *error = err;
  return err == 0;
}

int step_thread_count(Thread_phase phase, size_t items, uint64_t work, size_t limit) {
  if (!parameters->options_valid() || !parameters->options().threads()) return 1;
  const General_options& options = parameters->options();
  unsigned option = phase == Thread_phase::initial  ? options.thread_count_initial()
                    : phase == Thread_phase::middle ? options.thread_count_middle()
                                                    : options.thread_count_final();
  if (option > 0) return static_cast<int>(option);
  size_t count = std::min<size_t>(items, static_cast<size_t>(processor_count()));
  if (limit > 0) count = std::min(count, limit);
  count = std::min<uint64_t>(count, work / work_per_thread(phase));
  return count > 1 ? static_cast<int>(count) : 1;
}

void run_for_each_index(size_t count, int threads, const std::function<void(size_t)>& body) {
  size_t helpers = threads > 1 ? static_cast<size_t>(threads) - 1 : 0;
  if (helpers >= count) helpers = count == 0 ? 0 : count - 1;
  if (helpers == 0) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  Index_loop loop{&body, count};
  if (!helper_pool().run(&loop, helpers)) run_on_fresh_threads(&loop, helpers);
}

void run_for_each_index(size_t count, int threads, const std::function<bool(size_t)>& alone,
                        const std::function<void(size_t)>& body) {
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  run_for_each_index(count, threads, [&](size_t i) {
    if (!alone(i)) body(i);
  });
  for (size_t i = 0; i < count; ++i)
    if (alone(i)) body(i);
}

}  // namespace vantor
