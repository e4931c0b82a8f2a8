// The task queue: scenarios of priorities, front tasks, blockers, lock
// parking and release order, run on one thread and on eight; the worker
// pool's shrinking; the queue's end with a token never released; the
// cost of long chains of trivial tasks; and first runs that many threads
// reach at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmdline.h"
#include "diagnostics.h"
#include "parameters.h"
#include "phases.h"
#include "test_options.h"
#include "threads.h"
#include "workqueue.h"

namespace vantor {
namespace {

// Options registered once per process: with --threads unless this test is
// built for the thread-free kinds.
void register_options() {
#ifdef VANTOR_TEST_NO_THREADS
  const char* argv[] = {"a.o"};
#else
  const char* argv[] = {"--threads", "a.o"};
#endif
  register_test_options(sizeof argv / sizeof argv[0], argv);
}

struct Run_log {
  std::mutex mutex;
  std::vector<std::string> order;
  int holding_lock = 0;
  bool overlap = false;

  void ran(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex);
    order.push_back(name);
  }
  int position(const std::string& name) {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == name) return static_cast<int>(i);
    return -1;
  }
};

// A task that waits on one token and holds others while it runs.
class Test_task : public Task {
 public:
  Test_task(Run_log* log, std::string name, Task_token* wait, std::vector<Task_token*> holds,
            std::function<void(Task_queue*)> body = nullptr)
      : log_(log), name_(std::move(name)), wait_(wait), holds_(std::move(holds)),
        body_(std::move(body)) {}
  Task_token* pending_blocker() override {
    if (wait_ != nullptr) {
      if (wait_->is_blocker() ? wait_->is_blocked() : !wait_->is_writable()) return wait_;
    }
    for (Task_token* t : holds_)
      if (!t->is_blocker() && !t->is_writable()) return t;
    return nullptr;
  }
  void claim_locks(Task_lock_set* locks) override {
    for (Task_token* t : holds_) locks->add(t);
  }
  void run(Task_queue* queue) override {
    bool locked = false;
    for (Task_token* t : holds_) locked |= !t->is_blocker();
    if (locked) {
      std::lock_guard<std::mutex> hold(log_->mutex);
      if (++log_->holding_lock > 1) log_->overlap = true;
    }
    log_->ran(name_);
    if (body_) body_(queue);
    if (locked) {
      std::lock_guard<std::mutex> hold(log_->mutex);
      --log_->holding_lock;
    }
  }
  std::string task_label() override { return name_; }

 private:
  Run_log* log_;
  std::string name_;
  Task_token* wait_;
  std::vector<Task_token*> holds_;
  std::function<void(Task_queue*)> body_;
};

struct Scenario {
  std::string name;
  // Queues the scenario's tasks; tokens it makes live in the map.
  std::function<void(Task_queue*, Run_log*, std::map<std::string, Task_token*>&)> setup;
  std::string one_thread_order;                          // exact, on one thread
  std::vector<std::pair<std::string, std::string>> before;  // on any number of threads
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

Task_token* blocker_token(std::map<std::string, Task_token*>& tokens, const std::string& name,
                    int count) {
  Task_token* t = new Task_token(true);
  for (int i = 0; i < count; ++i) t->add_blocker();
  tokens[name] = t;
  return t;
}

Task_token* lock_token(std::map<std::string, Task_token*>& tokens, const std::string& name) {
  return tokens[name] = new Task_token(false);
}

std::vector<Scenario> scenarios() {
  using Q = Task_queue;
  using Tokens = std::map<std::string, Task_token*>;
  return {
      {"front before priority before ordinary",
       [](Q* q, Run_log* log, Tokens&) {
         q->add_task(new Test_task(log, "A", nullptr, {}));
         q->add_task(new Test_task(log, "B", nullptr, {}));
         q->add_priority_task(new Test_task(log, "P1", nullptr, {}));
         q->add_priority_task(new Test_task(log, "P2", nullptr, {}));
         q->add_task_to_front(new Test_task(log, "F", nullptr, {}));
       },
       "F P1 P2 A B", {}},
      {"blocked tasks wait for every blocker",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* t = blocker_token(tokens, "T", 2);
         q->add_task(new Test_task(log, "W1", t, {}));
         q->add_task(new Test_task(log, "W2", t, {}));
         q->add_task(new Test_task(log, "B1", nullptr, {t}));
         q->add_task(new Test_task(log, "B2", nullptr, {t}));
       },
       "B1 B2 W1 W2", {{"B1", "W1"}, {"B2", "W1"}, {"B1", "W2"}, {"B2", "W2"}}},
      {"a released task goes behind queued ones",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* t = blocker_token(tokens, "T", 1);
         q->add_task(new Test_task(log, "W", t, {}));
         q->add_task(new Test_task(log, "A", nullptr, {t}));
         q->add_task(new Test_task(log, "Q", nullptr, {}));
       },
       "A Q W", {{"A", "W"}}},
      {"a released priority task runs next",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* t = blocker_token(tokens, "T", 1);
         q->add_priority_task(new Test_task(log, "W", t, {}));
         q->add_task(new Test_task(log, "A", nullptr, {t}));
         q->add_task(new Test_task(log, "Q", nullptr, {}));
       },
       "A W Q", {{"A", "W"}}},
      {"tasks park on a held lock and leave it one at a time",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* l = lock_token(tokens, "L");
         q->add_task(new Test_task(log, "L1", nullptr, {l}, [log, l](Task_queue* queue) {
           queue->add_task(new Test_task(log, "L2", nullptr, {l}));
           queue->add_task(new Test_task(log, "L3", nullptr, {l}));
           queue->add_task(new Test_task(log, "O", nullptr, {}));
         }));
       },
       "L1 L2 L3 O", {{"L1", "L2"}, {"L1", "L3"}, {"L1", "O"}}},
      {"a lock's waiters are queued again when a blocker gave the next task",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* t = blocker_token(tokens, "T", 1);
         Task_token* l = lock_token(tokens, "L");
         q->add_task(new Test_task(log, "W", t, {}));
         q->add_task(new Test_task(log, "X", nullptr, {t, l}, [log, l](Task_queue* queue) {
           queue->add_task(new Test_task(log, "Y", nullptr, {l}));
         }));
       },
       "X W Y", {{"X", "W"}, {"X", "Y"}}},
      {"a chain runs in order",
       [](Q* q, Run_log* log, Tokens& tokens) {
         Task_token* previous = nullptr;
         for (int i = 0; i < 20; ++i) {
           std::string name(1, 'C');
           name.append(std::to_string(i));
           Task_token* next = blocker_token(tokens, name, 1);
           q->add_task(new Test_task(log, name, previous, {next}));
           previous = next;
         }
       },
       "C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 C10 C11 C12 C13 C14 C15 C16 C17 C18 C19",
       {{"C0", "C1"}, {"C5", "C6"}, {"C18", "C19"}}},
  };
}

void run_scenarios(int threads) {
  register_options();
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name + " with " + std::to_string(threads) + " threads");
    Run_log log;
    std::map<std::string, Task_token*> tokens;
    {
      Task_queue queue;
      queue.set_worker_count(threads);
      s.setup(&queue, &log, tokens);
      queue.run_until_done(0);
    }
    if (threads == 1)
      EXPECT_EQ(joined(log.order), s.one_thread_order);
    else
      EXPECT_EQ(log.order.size(), s.one_thread_order.empty()
                                      ? 0u
                                      : static_cast<size_t>(std::count(
                                            s.one_thread_order.begin(),
                                            s.one_thread_order.end(), ' ') + 1));
    for (const auto& [first, second] : s.before)
      EXPECT_LT(log.position(first), log.position(second)) << first << " before " << second;
    EXPECT_FALSE(log.overlap) << "two tasks held one lock token";
    for (auto& [name, token] : tokens) delete token;
  }
}

TEST(Task_queue, scenarios_on_one_thread) { run_scenarios(1); }
TEST(Task_queue, scenarios_on_eight_threads) { run_scenarios(8); }

TEST(Task_queue, unreleased_token_ends_with_internal_error) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        register_options();
        Run_log log;
        Task_queue queue;
        Task_token* never = new Task_token(true);
        never->add_blocker();
        queue.add_task(new Test_task(&log, "W", never, {}));
        queue.run_until_done(0);
      },
      testing::ExitedWithCode(1), "internal error in find_runnable_or_wait, at workqueue.cc:");
}

// A step's thread count: one without --threads or for one piece of work;
// else never more than the processors, the step's limit, or one
// thread for each work_per_thread bytes of work (twice as many bytes in the
// first phase).
TEST(Thread_count, follows_the_work_the_processors_and_the_options) {
  constexpr uint64_t per_thread = work_per_thread(Thread_phase::middle);
  constexpr uint64_t big = per_thread * 1000;
  register_options();
#ifdef VANTOR_TEST_NO_THREADS
  EXPECT_EQ(step_thread_count(Thread_phase::middle, 5000, big), 1);
#else
  int cpus = processor_count();
  EXPECT_GE(cpus, 1);
  EXPECT_EQ(step_thread_count(Thread_phase::middle, 5000, big), cpus);
  EXPECT_EQ(step_thread_count(Thread_phase::final, 5000, big, 2), std::min(cpus, 2));
  EXPECT_EQ(step_thread_count(Thread_phase::initial, 1, big), 1);
  EXPECT_EQ(step_thread_count(Thread_phase::middle, 5000, per_thread * 2 - 1), 1);
  EXPECT_EQ(step_thread_count(Thread_phase::middle, 5000, per_thread * 2), std::min(cpus, 2));
  EXPECT_EQ(step_thread_count(Thread_phase::final, 5000, per_thread * 4), std::min(cpus, 4));
  EXPECT_EQ(step_thread_count(Thread_phase::initial, 5000, per_thread * 4), std::min(cpus, 2));
  EXPECT_EQ(step_thread_count(Thread_phase::middle, 5000, 0), 1);
#endif
}

#ifndef VANTOR_TEST_NO_THREADS
// A phase's option holds whatever the work and the pieces; the other
// phases keep theirs.  (A process of its own: options are registered once.)
[[noreturn]] void check_phase_option() {
  const char* argv[] = {"--threads", "--thread-count-middle=3", "a.o"};
  register_test_options(sizeof argv / sizeof argv[0], argv);
  bool holds = step_thread_count(Thread_phase::middle, 5000, 0) == 3 &&
               step_thread_count(Thread_phase::middle, 1, 0) == 3 &&
               step_thread_count(Thread_phase::final, 5000, 0) == 1;
  _exit(holds ? 0 : 1);
}

TEST(Thread_count, a_phase_option_holds_whatever_the_work) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_phase_option(), testing::ExitedWithCode(0), "");
}
#endif

#ifndef VANTOR_TEST_NO_THREADS
// Shrinking the pool from 8 to 2 stops exactly the 6 surplus threads.
// Workers started before the queue runs wait for it instead of leaving.
TEST(Task_queue, pool_shrinks_to_the_wanted_count) {
  register_options();
  Task_queue queue;
  auto* pool = dynamic_cast<Workqueue_threader_threadpool*>(queue.threader());
  ASSERT_NE(pool, nullptr);
  queue.set_worker_count(8);
  EXPECT_EQ(pool->live_workers(), 7);
  queue.set_worker_count(2);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pool->live_workers() > 1 && std::chrono::steady_clock::now() < deadline) sched_yield();
  EXPECT_EQ(pool->live_workers(), 1);
  EXPECT_EQ(pool->current_thread_count(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pool->live_workers(), 1) << "a worker at the wanted count stopped";
  queue.run_until_done(0);  // ends the queue; the last worker leaves
}
#endif

// 100,000 trivial tasks, each waiting for its predecessor: the figure of
// the queue's own cost per task.
class Trivial_task : public Task {
 public:
  Trivial_task(Task_token* wait, Task_token* release, long* counter)
      : wait_(wait), release_(release), counter_(counter) {}
  ~Trivial_task() override { delete wait_; }
  Task_token* pending_blocker() override {
    return wait_ != nullptr && wait_->is_blocked() ? wait_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(release_); }
  void run(Task_queue*) override { ++*counter_; }
  std::string task_label() override { return "Trivial_task"; }

 private:
  Task_token* wait_;
  Task_token* release_;
  long* counter_;
};

void time_chain(int threads) {
  register_options();
  constexpr int count = 100000;
  long counter = 0;
  Task_token* last = nullptr;
  auto start = std::chrono::steady_clock::now();
  {
    Task_queue queue;
    queue.set_worker_count(threads);
    Task_token* previous = nullptr;
    for (int i = 0; i < count; ++i) {
      Task_token* next = new Task_token(true);
      next->add_blocker();
      queue.add_task(new Trivial_task(previous, next, &counter));
      previous = next;
    }
    last = previous;
    queue.run_until_done(0);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  delete last;
  EXPECT_EQ(counter, count);
  printf("[ figure ] %d chained trivial tasks on %d thread(s): %.3f s\n", count, threads, seconds);
}

TEST(Task_queue, chain_of_trivial_tasks_one_thread) { time_chain(1); }
TEST(Task_queue, chain_of_trivial_tasks_eight_threads) { time_chain(8); }

// Every index runs exactly once, whatever the thread count; one thread
// runs them in order on the caller.
TEST(Index_loop, every_index_once) {
  register_options();
  for (int threads : {1, 2, 8}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{1000}}) {
      std::vector<int> hits(count, 0);
      std::vector<size_t> order;
      std::mutex mutex;
      run_for_each_index(count, threads, [&](size_t i) {
        ++hits[i];
        std::lock_guard<std::mutex> hold(mutex);
        order.push_back(i);
      });
      EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(count))
          << threads << " threads, " << count << " indexes";
      if (threads == 1) {
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
      }
    }
  }
}

// The loops' threads are kept between loops: a loop nested in a body, or
// run by other threads at the same time, still runs each of its indexes
// once and returns only after the last (a slow one among them), loop
// after loop, with thread counts that grow and shrink.
TEST(Index_loop, nested_and_concurrent_loops) {
  register_options();
  auto loop = [](size_t count, int threads, size_t inner) {
    std::vector<std::atomic<int>> hits(count * (inner + 1));
    run_for_each_index(count, threads, [&](size_t i) {
      if (i == count / 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      hits[i].fetch_add(1);
      if (inner > 0)
        run_for_each_index(inner, threads, [&](size_t j) { hits[count + i * inner + j].fetch_add(1); });
    });
    for (size_t k = 0; k < hits.size(); ++k)
      if (hits[k].load() != 1) return false;
    return true;
  };
  for (int round = 0; round < 20; ++round) {
    int threads = 2 + round % 7;
    EXPECT_TRUE(loop(100, threads, round % 3 == 0 ? 5 : 0)) << "round " << round;
    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
      callers.emplace_back([&, c] { good += loop(50 + c, threads, c == 1 ? 3 : 0) ? 1 : 0; });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(good.load(), 3) << "round " << round;
  }
}

#ifndef VANTOR_TEST_NO_THREADS
// More threads than processors reach each of a series of first runs at
// once: every call returns, and each action ran once.  (Waiting for the
// spin flag must let its holder give it back: a holder kept from the
// processor, or a race detector that serves each access to the flag in
// turn, had the waiters spin in its way for minutes.)
TEST(Once, contended_first_runs_all_return) {
  register_options();
  struct Counted : Once {
    std::atomic<int> runs{0};
    void once_action(void*) override { runs.fetch_add(1); }
  };
  const int threads = 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
  constexpr int rounds = 300;
  // Freed only once every thread is done with them.
  std::vector<Counted*> onces;
  for (int r = 0; r < rounds; ++r) onces.push_back(new Counted);
  std::atomic<int> round{-1}, returned{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int r = 0; r < rounds; ++r) {
        while (round.load(std::memory_order_acquire) < r) std::this_thread::yield();
        onces[r]->perform_once(nullptr);
        returned.fetch_add(1, std::memory_order_release);
      }
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool all_returned = true;
  for (int r = 0; r < rounds && all_returned; ++r) {
    round.store(r, std::memory_order_release);
    while (returned.load(std::memory_order_acquire) < (r + 1) * threads) {
      if (std::chrono::steady_clock::now() > deadline) {
        all_returned = false;
        break;
      }
      std::this_thread::yield();
    }
  }
  if (!all_returned) {
    // The threads still spinning cannot be joined: the test ends the
    // process.
    ADD_FAILURE() << "calls still waiting after 60 s, at round " << round.load();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  for (std::thread& t : pool) t.join();
  for (int r = 0; r < rounds; ++r) EXPECT_EQ(onces[r]->runs.load(), 1) << "round " << r;
  for (Counted* once : onces) delete once;
}
#endif

}  // namespace
}  // namespace vantor
