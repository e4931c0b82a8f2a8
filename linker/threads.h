// Locks, condition variables and run-once objects.  Each comes in a real
// form on the platform's threads and a thread-free form that only checks
// correct use; the form is chosen from --threads when the object is made.
#ifndef VANTOR_THREADS_H
#define VANTOR_THREADS_H

#include <pthread.h>

#include <cstddef>
#include <functional>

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

// A lock; may only be made once the options are registered.
class Lock_handle {
 public:
  Lock_handle();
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

// Runs body(i) for every i in [0, count).  With --threads and more than
// one thread wanted, up to `threads` threads (the caller one of them) take
// indexes in turn, so a body may only touch what belongs to its index;
// otherwise the caller runs them in order.  Returns once every body has.
void run_for_each_index(size_t count, int threads, const std::function<void(size_t)>& body);

}  // namespace vantor

#endif
