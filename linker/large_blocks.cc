// Large blocks mapped on their own (large_blocks.h).
#include "large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <unordered_set>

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

}  // namespace

void* allocate_large_block(size_t bytes) {
  if (bytes >= large_block_threshold && parameters->options_valid() &&
      parameters->options().threads()) {
    if (void* p = map_block(bytes)) {
      Lock_guard hold(mapped_lock);
      mapped_blocks().insert(p);
      return p;
    }
  }
  return ::operator new(bytes);
}

void populate_large_block_beside(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (p == nullptr || bytes < large_block_threshold) return;
  {
    Lock_guard hold(mapped_lock);
    if (mapped_blocks().count(p) == 0) return;
  }
  struct Range {
    void* start;
    size_t size;
  };
  auto* range = new Range{p, mapped_size(bytes)};
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<Range*>(arg);
    // Advice only: pages it leaves out fault in as they are written.
    ::madvise(r->start, r->size, MADV_POPULATE_WRITE);
    delete r;
    return nullptr;
  };
  if (!start_detached_thread(body, range, size_t{64} << 10)) delete range;
#else
  (void)p;
  (void)bytes;
#endif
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
