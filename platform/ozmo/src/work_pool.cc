#include "work_pool.h"

#include <sched.h>

#include <system_error>

namespace ozmo_impl {

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

// A thread the system cannot start (too little memory for its stack, too
// many threads): the work goes on with those started, or on the caller's
// thread alone.
Work_pool::Work_pool() {
  unsigned n = processors();
  n = n < 2 ? 1 : n > kMost ? kMost : n;
  try {
    for (unsigned i = 1; i < n; ++i) threads.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

Work_pool::~Work_pool() {
  {
    std::lock_guard<std::mutex> hold(mutex);
    closing = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}

void Work_pool::take_pieces() {
  for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) (*job)(i);
}

void Work_pool::work() {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex);
      wake.wait(hold, [&] { return closing || round != seen; });
      if (closing) return;
      seen = round;
    }
    take_pieces();
    std::lock_guard<std::mutex> hold(mutex);
    if (--busy == 0) done.notify_one();
  }
}

void Work_pool::run(size_t n, const std::function<void(size_t)>& fn) {
  if (threads.empty() || n < 2) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    job = &fn;
    count = n;
    next.store(0, std::memory_order_relaxed);
    busy = static_cast<unsigned>(threads.size());
    ++round;
  }
  wake.notify_all();
  take_pieces();
  std::unique_lock<std::mutex> hold(mutex);
  done.wait(hold, [&] { return busy == 0; });
  job = nullptr;
}

}  // namespace ozmo_impl
