// The task queue that runs the link, on the main thread alone or with a
// pool of worker threads.
#ifndef VANTOR_WORKQUEUE_H
#define VANTOR_WORKQUEUE_H

#include "task.h"
#include "threads.h"

namespace vantor {

// Makes every heap of the process grow in large steps; called first thing.
void set_heap_growth();

class Workqueue_threader {
 public:
  explicit Workqueue_threader(Task_queue* queue) : queue_(queue) {}
  virtual ~Workqueue_threader() = default;
  // Both are called with the queue lock held.
  virtual void set_thread_count(int count) = 0;
  virtual bool thread_should_exit(int thread_number) = 0;

 protected:
  Task_queue* queue() { return queue_; }

 private:
  Task_queue* queue_;
};

class Workqueue_threader_single : public Workqueue_threader {
 public:
  using Workqueue_threader::Workqueue_threader;
  void set_thread_count(int count) override { vantor_assert(count > 0); }
  bool thread_should_exit(int) override { return false; }
};

class Workqueue_threader_threadpool : public Workqueue_threader {
 public:
  explicit Workqueue_threader_threadpool(Task_queue* queue);
  ~Workqueue_threader_threadpool() override;
  void set_thread_count(int count) override;
  bool thread_should_exit(int thread_number) override;
  // Threads running now, the main thread included.
  int current_thread_count();
  // Worker threads that have not yet ended, whatever the reason.
  int live_workers() const { return __atomic_load_n(&live_workers_, __ATOMIC_ACQUIRE); }
  void worker_ended() { __atomic_sub_fetch(&live_workers_, 1, __ATOMIC_RELEASE); }
  void worker_started() { __atomic_add_fetch(&live_workers_, 1, __ATOMIC_RELEASE); }

 private:
  int live_workers_ = 0;
  int check_ = 0;
  Lock_handle lock_;
  int desired_ = 1;
  int current_ = 1;
};

class Task_queue {
 public:
  // Threads or not as the registered options say.
  Task_queue();
  ~Task_queue();
  Task_queue(const Task_queue&) = delete;
  Task_queue& operator=(const Task_queue&) = delete;

  void add_task(Task* t);
  void add_priority_task(Task* t);
  void add_task_to_front(Task* t);
  void register_blocker(Task_token* token);
  void set_worker_count(int count);
  // The loop of one thread; returns when the queue has ended.
  void run_until_done(int thread_number);

  // From now on the worker count follows the inputs as they are opened
  // (note_input): the first ones stand for all `expected_inputs` of them,
  // and the count is what step_thread_count gives the initial phase for
  // that much work.  0 stops it.
  void grow_with_input(size_t expected_inputs);
  // Counts an input of `bytes` opened (see Link_parameters::input_bytes).
  void note_input(uint64_t bytes);

  Workqueue_threader* threader() { return threader_; }

 private:
  void enqueue(Task_list* list, Task* t, bool front);
  Task* take_runnable_from(Task_list* list);
  Task* take_runnable();
  Task* find_runnable_or_wait(int thread_number);
  bool place_released_task(Task* t, bool from_blocker, Task** next);
  Task* release_task_tokens(Task_lock_set* locks);
  bool run_next_task(int thread_number);
  void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Lock_handle lock_;
  Task_list priority_;
  Task_list ordinary_;
  int running_ = 0;
  int waiting_ = 0;
  // Set when the main thread starts running the queue: before that an
  // empty queue is one still being filled, not one that has ended.
  bool started_ = false;
  Condvar_handle condvar_;
  Workqueue_threader* threader_;
  // For grow_with_input: the inputs expected (0: not growing), the ones
  // opened so far, and the count last set.
  size_t expected_inputs_ = 0;
  size_t inputs_opened_ = 0;
  int grown_to_ = 1;
};

}  // namespace vantor

#endif
