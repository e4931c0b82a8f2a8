// A few threads of the library's own for work that splits into independent
// pieces (the final link's input sections): the calling thread takes
// pieces too, and with one processor it does them all itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ozmo_impl {

struct Work_pool {
  // At most this many threads work, the caller among them.  (On a busy
  // 15-processor machine, 6, 12 and 16 linked no faster than 8.)
  static constexpr unsigned kMost = 8;
  Work_pool();
  ~Work_pool();
  Work_pool(const Work_pool&) = delete;
  Work_pool& operator=(const Work_pool&) = delete;
  // The threads that work on a run, the caller's included.
  unsigned size() const { return static_cast<unsigned>(threads.size()) + 1; }
  // fn(i) for every i below n, each once, in any order and on any thread;
  // back when all are done.
  void run(size_t n, const std::function<void(size_t)>& fn);

 private:
  void work();
  void take_pieces();
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable wake, done;
  const std::function<void(size_t)>* job = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  unsigned busy = 0;          // threads not yet back from the current run
  unsigned long round = 0;    // which run the threads were woken for
  bool closing = false;
};

}  // namespace ozmo_impl
