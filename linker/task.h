// Tasks and the tokens that order them.
#ifndef VANTOR_TASK_H
#define VANTOR_TASK_H

#include <string>

#include "vantor.h"

namespace vantor {

class Task_lock_set;

class Task {
 public:
  Task() = default;
  virtual ~Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // The token this task must still wait for, or null when it may run.
  // Called with the queue lock held.
  virtual Task_token* pending_blocker() = 0;
  // Adds the tokens held while the task runs.  Called with the queue lock held.
  virtual void claim_locks(Task_lock_set* locks) = 0;
  // Does the work, without any queue lock.
  virtual void run(Task_queue* queue) = 0;
  virtual std::string task_label() = 0;

  // The label, computed once.
  const std::string& label() {
    if (label_.empty()) label_ = task_label();
    return label_;
  }
  bool should_run_soon() const { return should_run_soon_; }
  void set_should_run_soon() { should_run_soon_ = true; }

 private:
  friend class Task_list;
  Task* list_next_ = nullptr;
  bool in_list_ = false;
  std::string label_;
  bool should_run_soon_ = false;
};

// An intrusive list of tasks; moving tasks never allocates.
class Task_list {
 public:
  Task_list() = default;
  ~Task_list() { vantor_assert(empty()); }
  Task_list(const Task_list&) = delete;
  Task_list& operator=(const Task_list&) = delete;

  bool empty() const { return head_ == nullptr; }
  void push_back(Task* t) {
    vantor_assert(!t->in_list_ && t->list_next_ == nullptr);
    t->in_list_ = true;
    if (head_ == nullptr) {
      head_ = tail_ = t;
    } else {
      vantor_assert(tail_->list_next_ == nullptr);
      tail_->list_next_ = t;
      tail_ = t;
    }
  }
  void push_front(Task* t) {
    vantor_assert(!t->in_list_ && t->list_next_ == nullptr);
    t->in_list_ = true;
    t->list_next_ = head_;
    head_ = t;
    if (tail_ == nullptr) tail_ = t;
  }
  Task* pop_front() {
    Task* t = head_;
    if (t == nullptr) return nullptr;
    head_ = t->list_next_;
    if (head_ == nullptr) tail_ = nullptr;
    t->list_next_ = nullptr;
    t->in_list_ = false;
    return t;
  }

 private:
  Task* head_ = nullptr;
  Task* tail_ = nullptr;
};

// A blocker token counts tasks still to finish; a lock token is held by at
// most one task.  Fields change only under the queue lock.
class Task_token {
 public:
  explicit Task_token(bool is_blocker) : is_blocker_(is_blocker) {}
  ~Task_token() { vantor_assert(blockers_ == 0 && holder_ == nullptr && waiting_.empty()); }
  Task_token(const Task_token&) = delete;
  Task_token& operator=(const Task_token&) = delete;

  bool is_blocker() const { return is_blocker_; }
  bool is_blocked() const {
    vantor_assert(is_blocker_);
    return blockers_ > 0;
  }
  bool is_writable() const {
    vantor_assert(!is_blocker_);
    return holder_ == nullptr;
  }
  void add_blocker() {
    vantor_assert(is_blocker_);
    ++blockers_;
    holder_ = nullptr;
  }
  void remove_blocker() {
    vantor_assert(blockers_ > 0);
    --blockers_;
    holder_ = nullptr;
  }
  void add_writer(Task* t) {
    vantor_assert(holder_ == nullptr);
    holder_ = t;
  }
  void remove_writer(Task* t) {
    vantor_assert(holder_ == t);
    holder_ = nullptr;
  }
  Task* holder() const { return holder_; }
  int blockers() const { return blockers_; }
  Task_list& waiting() { return waiting_; }

 private:
  bool is_blocker_;
  int32_t blockers_ = 0;
  Task* holder_ = nullptr;
  Task_list waiting_;
};

// The tokens one running task holds (at most four).
class Task_lock_set {
 public:
  explicit Task_lock_set(Task* task) : task_(task) {}
  void clear(Task* task) {
    task_ = task;
    count_ = 0;
  }
  void add(Task_token* token) {
    vantor_assert(count_ < 4);
    if (!token->is_blocker()) token->add_writer(task_);
    tokens_[count_++] = token;
  }
  int count() const { return count_; }
  Task_token* token(int i) const { return tokens_[i]; }
  Task* task() const { return task_; }

 private:
  Task* task_;
  int count_ = 0;
  Task_token* tokens_[4] = {};
};

// A task that only holds a file's lock while code outside the queue's own
// tasks reads the file.
class Lock_holder_task : public Task {
 public:
  explicit Lock_holder_task(const char* label) : label_(label) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue*) override {}
  std::string task_label() override { return label_; }

 private:
  const char* label_;
};

// The body of a Task_function.
class Task_function_runner {
 public:
  virtual ~Task_function_runner() = default;
  virtual void execute(Task_queue* queue, Task* running) = 0;
};

// A task that runs a runner once its blocker token is free.
class Task_function : public Task {
 public:
  // Takes ownership of the runner and the token.
  Task_function(Task_function_runner* runner, Task_token* blocker, const char* label)
      : runner_(runner), blocker_(blocker), label_text_(label) {
    vantor_assert(blocker_ != nullptr);
  }
  ~Task_function() override {
    delete runner_;
    delete blocker_;
  }
  Task_token* pending_blocker() override {
    return blocker_->is_blocked() ? blocker_ : nullptr;
  }
  void claim_locks(Task_lock_set*) override {}
  void run(Task_queue* queue) override { runner_->execute(queue, this); }
  std::string task_label() override { return label_text_; }

 private:
  Task_function_runner* runner_;
  Task_token* blocker_;
  const char* label_text_;
};

}  // namespace vantor

#endif
