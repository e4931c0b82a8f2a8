// Large blocks mapped on their own (large_blocks.h).
#include "large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "options.h"
#include "parameters.h"
#include "threads.h"

namespace vantor {

namespace {

// The size a mapped block is rounded to.
size_t mapped_size(size_t bytes) { return (bytes + large_block_unit - 1) & ~(large_block_unit - 1); }

// The mapped blocks: whether a block was mapped is told by its address, as
// a link's options (and so the choice) may change between two links.
Lock_handle mapped_lock{Lock_handle::real_form};
std::unordered_set<void*>& mapped_blocks() {
  static auto* blocks = new std::unordered_set<void*>;
  return *blocks;
}

void* map_block(size_t bytes) {
  size_t size = mapped_size(bytes);
  // Mapped one unit over, to cut the block out on a unit boundary.
  size_t mapped = size + large_block_unit;
  void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (start + large_block_unit - 1) & ~(large_block_unit - 1);
  if (aligned > start) ::munmap(m, aligned - start);
  uintptr_t end = aligned + size;
  if (start + mapped > end) ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
  void* p = reinterpret_cast<void*>(aligned);
  // Advice only: without huge pages the block works as any other.
  ::madvise(p, size, MADV_HUGEPAGE);
  return p;
}

// Blocks asked for ahead of their use, mapped and faulted in by a thread
// of their own: on a system that gives free memory back to its host, a
// block's first touch costs the host's fault on every part of it, which
// the tasks that fill the tables one input after another (and that every
// other thread of the first phase waits behind) would otherwise take.
// A block is asked for only where it is soon taken, so that it is seldom
// held long; one that no one took goes back between two phases.
struct Blocks_ahead {
  std::mutex lock;
  std::condition_variable asked_for;
  std::condition_variable made;
  std::vector<size_t> asked;  // sizes not yet taken up by the thread
  size_t making = 0;          // the size it maps now, or 0
  std::vector<std::pair<size_t, void*>> ready;
  int thread = 0;  // 0: not started; 1: runs; 2: could not be started
};
Blocks_ahead& blocks_ahead() {
  // Never destroyed: the thread may outlive the link.
  static auto* b = new Blocks_ahead;
  return *b;
}

// Faults the block in by a write to each page: unlike populating the range
// in one call, a fault holds no lock of the address space, which the
// inputs' mappings wait for meanwhile.
void touch_block(void* p, size_t size) {
  volatile unsigned char* c = static_cast<volatile unsigned char*>(p);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t i = 0; i < size; i += page) c[i] = 0;
}

void* blocks_ahead_body(void*) {
  Blocks_ahead& b = blocks_ahead();
  std::unique_lock<std::mutex> hold(b.lock);
  for (;;) {
    b.asked_for.wait(hold, [&] { return !b.asked.empty(); });
    size_t size = b.asked.front();
    b.asked.erase(b.asked.begin());
    b.making = size;
    hold.unlock();
    void* p = map_block(size);
    if (p != nullptr) touch_block(p, size);
    hold.lock();
    b.making = 0;
    if (p != nullptr) b.ready.emplace_back(size, p);
    b.made.notify_all();
  }
}

// A block of `size` (a multiple of the unit) made ahead, waiting for one
// being made; null where none was asked for.
void* take_block_made_ahead(size_t size) {
  Blocks_ahead& b = blocks_ahead();
  std::unique_lock<std::mutex> hold(b.lock);
  if (b.thread != 1) return nullptr;
  for (;;) {
    for (size_t i = 0; i < b.ready.size(); ++i)
      if (b.ready[i].first == size) {
        void* p = b.ready[i].second;
        b.ready.erase(b.ready.begin() + static_cast<ptrdiff_t>(i));
        return p;
      }
    if (b.making != size) break;
    b.made.wait(hold);
  }
  // Asked for and not begun: the asker maps it itself.
  auto asked = std::find(b.asked.begin(), b.asked.end(), size);
  if (asked != b.asked.end()) b.asked.erase(asked);
  return nullptr;
}

bool maps_large_blocks(size_t bytes) {
  return bytes >= large_block_threshold && parameters->options_valid() &&
         parameters->options().threads();
}

}  // namespace

void expect_large_block(size_t bytes) {
  if (!maps_large_blocks(bytes)) return;
  const size_t size = mapped_size(bytes);
  Blocks_ahead& b = blocks_ahead();
  std::lock_guard<std::mutex> hold(b.lock);
  if (b.thread == 0)
    b.thread = start_detached_thread(blocks_ahead_body, nullptr, size_t{64} << 10) ? 1 : 2;
  if (b.thread != 1) return;
  b.asked.push_back(size);
  b.asked_for.notify_one();
}

void discard_large_blocks_made_ahead() {
  Blocks_ahead& b = blocks_ahead();
  std::lock_guard<std::mutex> hold(b.lock);
  b.asked.clear();
  for (const auto& r : b.ready) ::munmap(r.second, r.first);
  b.ready.clear();
}

void* allocate_large_block(size_t bytes) {
  if (maps_large_blocks(bytes)) {
    void* p = take_block_made_ahead(mapped_size(bytes));
    if (p == nullptr) p = map_block(bytes);
    if (p != nullptr) {
      Lock_guard hold(mapped_lock);
      mapped_blocks().insert(p);
      return p;
    }
  }
  return ::operator new(bytes);
}

void free_large_block(void* p, size_t bytes) {
  if (p == nullptr) return;
  if (bytes >= large_block_threshold) {
    Lock_guard hold(mapped_lock);
    if (mapped_blocks().erase(p) != 0) {
      ::munmap(p, mapped_size(bytes));
      return;
    }
  }
  ::operator delete(p);
}

}  // namespace vantor
