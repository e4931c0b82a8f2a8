// The task queue and the worker pool.
#include "workqueue.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"
#include "small_objects.h"

namespace vantor {

// ---------------------------------------------------------------- thread pool

namespace {

struct Worker_thread_start {
  Workqueue_threader_threadpool* pool;
  Task_queue* queue;
  int thread_number;
};

// Heaps grow by changing the protection of their next pages (the main one
// by moving the break), calls that take the process's mapping lock for
// writing and so stall every other thread's mapping calls and page faults.
// With a large top pad each heap grows rarely, in big steps; no page of the
// pad is touched, so none is resident until used.  (Heaps other than the
// main one are capped below this.)  The main heap is grown by the pad once
// at the start and given transparent huge pages, where the system hands
// them out on request: a link touches most of it, and a fault per 4 KiB
// page, with its trap and zero-fill, was a fifth of a large link's time.
// Only the first pad has them here: a huge page that comes from memory the
// system has long had free costs far more to hand out than its 4 KiB
// pages, and a link that grows its heap well past the pad (6000 objects:
// about 300 MiB) spent twice the system time with a 256 MiB pad advised.
// With threads, where a thread of its own faults the heap in ahead of its
// top, the allocator gives the heap's growth the advice too
// (small_objects.cc).
constexpr size_t heap_top_pad = size_t{128} << 20;
// The allocator's own pad, for when the large one cannot be had.
constexpr size_t default_heap_top_pad = size_t{128} << 10;

// Set once the large pad has been given up.
std::atomic<bool> heap_pad_dropped{false};

// Where an allocation fails, the pad may be what the address space lacks
// (under a limit on it): without the pad the allocation is tried again.
// Only a failure without it is out of memory.  Each thread has one more
// try after the pad went, for a failure that raced with giving it up.
void on_allocation_failure() {
  if (!heap_pad_dropped.exchange(true)) {
    mallopt(M_TOP_PAD, default_heap_top_pad);
    return;
  }
  thread_local bool retried = false;
  if (!retried) {
    retried = true;
    return;
  }
  link_out_of_memory();
}

extern "C" void* worker_thread_body(void* arg) {
  Worker_thread_start* start = static_cast<Worker_thread_start*>(arg);
  Workqueue_threader_threadpool* pool = start->pool;
  start->queue->run_until_done(start->thread_number);
  delete start;
  // The last touch of shared state: a queue being destroyed waits for it.
  pool->worker_ended();
  return nullptr;
}

void start_worker_thread(Worker_thread_start* start) {
  int err = 0;
  if (!start_detached_thread(worker_thread_body, start, 0, &err))
    link_fatal(_("%s failed: %s"), "pthread_create", strerror(err));
}

}  // namespace

void set_heap_growth() {
  // The pad also keeps the main heap from shrinking below the part that
  // has the advice.
  std::set_new_handler(on_allocation_failure);
  mallopt(M_TOP_PAD, heap_top_pad);
  // Every thread allocates from the main heap.  A heap of a thread's own
  // takes its pages 4 KiB at a time, a fault each (a quarter of a threaded
  // link's faults), and memory one thread frees is not reused by the
  // others, so the heaps together grow past what one would hold (about a
  // tenth of the peak).  The shared heap's lock costs less than that.
  mallopt(M_ARENA_MAX, 1);
  char* start = static_cast<char*>(sbrk(0));
  if (start == reinterpret_cast<char*>(-1)) return;
  // Small blocks come from the main heap: take them until it grows.
  void* blocks[8] = {};
  bool reserved = true;
  for (void*& b : blocks) {
    b = malloc(size_t{64} << 10);
    if (b == nullptr) reserved = false;
    if (b == nullptr || static_cast<char*>(sbrk(0)) != start) break;
  }
  for (void* b : blocks) free(b);
  if (!reserved) {
    // The address space has no room for the pad: heaps grow as they need.
    heap_pad_dropped = true;
    mallopt(M_TOP_PAD, default_heap_top_pad);
    return;
  }
  char* end = static_cast<char*>(sbrk(0));
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  // Advice only: where it is not taken the heap works as before.
  if (to > from) {
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    advise_heap_growth_from(to);
  }
}

Workqueue_threader_threadpool::Workqueue_threader_threadpool(Task_queue* queue)
    : Workqueue_threader(queue) {}

Workqueue_threader_threadpool::~Workqueue_threader_threadpool() {
  queue()->set_worker_count(0);
}

int Workqueue_threader_threadpool::current_thread_count() {
  Lock_guard hold(lock_);
  return current_;
}

void Workqueue_threader_threadpool::set_thread_count(int count) {
  int create;
  {
    Lock_guard hold(lock_);
    desired_ = count;
    create = count - current_;
    if (create < 0) __atomic_store_n(&check_, 1, __ATOMIC_RELEASE);
  }
  for (int i = 0; i < create; ++i) {
    Worker_thread_start* start = new Worker_thread_start;
    start->pool = this;
    start->queue = queue();
    // Numbers 0 .. current - 1 are taken; the new thread gets the next.
    {
      Lock_guard hold(lock_);
      start->thread_number = current_;
      ++current_;
    }
    worker_started();
    start_worker_thread(start);
  }
}

bool Workqueue_threader_threadpool::thread_should_exit(int thread_number) {
  if (__atomic_load_n(&check_, __ATOMIC_ACQUIRE) == 0) return false;
  Lock_guard hold(lock_);
  // Threads 0 .. desired - 1 make the wanted count; every higher number
  // leaves, so that exactly the surplus threads stop.
  if (thread_number == 0 || thread_number < desired_) return false;
  --current_;
  if (desired_ >= current_) __atomic_store_n(&check_, 0, __ATOMIC_RELEASE);
  return true;
}

// ---------------------------------------------------------------- queue

Task_queue::Task_queue() : condvar_(lock_) {
  if (parameters->options().threads())
    threader_ = new Workqueue_threader_threadpool(this);
  else
    threader_ = new Workqueue_threader_single(this);
}

Task_queue::~Task_queue() {
  // Wake workers that never saw the queue run, then wait until every
  // worker has left it.
  {
    Lock_guard hold(lock_);
    started_ = true;
    condvar_.notify_all();
  }
  if (auto* pool = dynamic_cast<Workqueue_threader_threadpool*>(threader_)) {
    while (pool->live_workers() > 0) sched_yield();
  }
  delete threader_;
}

void Task_queue::grow_with_input(size_t expected_inputs) {
  int count = step_thread_count(Thread_phase::initial, expected_inputs, 0);
  Lock_guard hold(lock_);
  __atomic_store_n(&expected_inputs_, expected_inputs, __ATOMIC_RELAXED);
  __atomic_store_n(&inputs_opened_, size_t{0}, __ATOMIC_RELAXED);
  if (expected_inputs == 0) return;
  grown_to_ = count;
  threader_->set_thread_count(count);
  condvar_.notify_all();
}

void Task_queue::note_input(uint64_t bytes) {
  uint64_t total = params_add_input_bytes(bytes);
  // Looked at every few inputs: most links decide within their first ones.
  constexpr size_t every = 16;
  size_t expected = __atomic_load_n(&expected_inputs_, __ATOMIC_RELAXED);
  if (expected == 0) return;
  size_t opened = __atomic_add_fetch(&inputs_opened_, 1, __ATOMIC_RELAXED);
  if (opened % every != 0) return;
  expected = std::max(expected, opened);
  int count = step_thread_count(Thread_phase::initial, expected, total / opened * expected);
  Lock_guard hold(lock_);
  if (expected_inputs_ == 0 || count <= grown_to_) return;
  grown_to_ = count;
  threader_->set_thread_count(count);
  condvar_.notify_all();
}

void Task_queue::trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  parameters->errors()->report_debug(format, args);
  va_end(args);
}

void Task_queue::enqueue(Task_list* list, Task* t, bool front) {
  Lock_guard hold(lock_);
  Task_token* blocker = t->pending_blocker();
  if (blocker != nullptr) {
    if (front)
      blocker->waiting().push_front(t);
    else
      blocker->waiting().push_back(t);
    ++waiting_;
    return;
  }
  if (front)
    list->push_front(t);
  else
    list->push_back(t);
  condvar_.notify_one();
}

void Task_queue::add_task(Task* t) { enqueue(&ordinary_, t, false); }

void Task_queue::add_priority_task(Task* t) {
  t->set_should_run_soon();
  enqueue(&priority_, t, false);
}

void Task_queue::add_task_to_front(Task* t) {
  t->set_should_run_soon();
  enqueue(&priority_, t, true);
}

void Task_queue::register_blocker(Task_token* token) {
  Lock_guard hold(lock_);
  token->add_blocker();
}

void Task_queue::set_worker_count(int count) {
  Lock_guard hold(lock_);
  threader_->set_thread_count(count);
  condvar_.notify_all();
}

Task* Task_queue::take_runnable_from(Task_list* list) {
  while (Task* t = list->pop_front()) {
    Task_token* blocker = t->pending_blocker();
    if (blocker == nullptr) return t;
    blocker->waiting().push_back(t);
    ++waiting_;
  }
  return nullptr;
}

Task* Task_queue::take_runnable() {
  Task* t = take_runnable_from(&priority_);
  if (t == nullptr) t = take_runnable_from(&ordinary_);
  return t;
}

Task* Task_queue::find_runnable_or_wait(int thread_number) {
  Task* t = take_runnable();
  if (t != nullptr) return t;
  bool tracing = parameters->debug(DEBUG_TASK);
  while (true) {
    if (started_ && running_ == 0 && priority_.empty() && ordinary_.empty()) {
      condvar_.notify_all();
      vantor_assert(waiting_ == 0);
      return nullptr;
    }
    if (threader_->thread_should_exit(thread_number)) return nullptr;
    if (tracing) trace("%3d sleeping", thread_number);
    condvar_.wait();
    if (tracing) trace("%3d awake", thread_number);
    t = take_runnable();
    if (t != nullptr) return t;
  }
}

bool Task_queue::place_released_task(Task* t, bool from_blocker, Task** next) {
  Task_token* blocker = t->pending_blocker();
  if (blocker != nullptr) {
    blocker->waiting().push_back(t);
    ++waiting_;
    return false;
  }
  if (*next != nullptr) {
    if (t->should_run_soon())
      priority_.push_back(t);
    else
      ordinary_.push_back(t);
    condvar_.notify_one();
    return false;
  }
  if (!from_blocker || t->should_run_soon() || (priority_.empty() && ordinary_.empty())) {
    *next = t;
    return true;
  }
  ordinary_.push_back(t);
  condvar_.notify_one();
  return false;
}

Task* Task_queue::release_task_tokens(Task_lock_set* locks) {
  Task* next = nullptr;
  for (int i = 0; i < locks->count(); ++i) {
    Task_token* token = locks->token(i);
    if (token->is_blocker()) {
      token->remove_blocker();
      if (token->blockers() == 0) {
        while (Task* t = token->waiting().pop_front()) {
          --waiting_;
          place_released_task(t, true, &next);
        }
      }
    } else {
      token->remove_writer(locks->task());
      while (Task* t = token->waiting().pop_front()) {
        --waiting_;
        if (place_released_task(t, false, &next)) break;
      }
    }
  }
  return next;
}

bool Task_queue::run_next_task(int thread_number) {
  Task* t;
  Task_lock_set locks(nullptr);
  {
    Lock_guard hold(lock_);
    t = find_runnable_or_wait(thread_number);
    if (t == nullptr) return false;
    locks.clear(t);
    t->claim_locks(&locks);
    ++running_;
  }
  bool tracing = parameters->debug(DEBUG_TASK);
  while (true) {
    Phase_timer timer;
    if (tracing) {
      trace("%3d running   task %s", thread_number, t->label().c_str());
      timer.begin();
    }
    t->run(this);
    if (tracing) {
      Phase_time e = timer.elapsed_since_start();
      trace("%3d completed task %s (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)",
            thread_number, t->label().c_str(), e.user / 1000, (e.user % 1000) * 1000,
            e.sys / 1000, (e.sys % 1000) * 1000, e.wall / 1000, (e.wall % 1000) * 1000);
    }
    Task* next;
    {
      Lock_guard hold(lock_);
      --running_;
      next = release_task_tokens(&locks);
      if (next == nullptr) next = take_runnable();
      if (next != nullptr) {
        locks.clear(next);
        next->claim_locks(&locks);
        ++running_;
      }
    }
    delete t;
    if (next == nullptr) return true;
    t = next;
  }
}

void Task_queue::run_until_done(int thread_number) {
  if (thread_number == 0) {
    Lock_guard hold(lock_);
    started_ = true;
    condvar_.notify_all();
  }
  while (run_next_task(thread_number)) {
  }
}

}  // namespace vantor
