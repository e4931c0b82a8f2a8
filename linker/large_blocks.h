// Large blocks for the tables that one task fills in turn for every input
// (the symbols, the string pools' slots and entries).  With threads such a
// block is mapped by itself, on a 2 MiB boundary, and asks the system for
// huge pages: in the heap it could start mid-page, behind a stretch the
// heap's filling thread has not reached, and a freed one would stay there;
// mapped, it has whole huge pages from its first byte and goes back whole.
// Without threads, and below the threshold, blocks come from the heap.
#ifndef VANTOR_LARGE_BLOCKS_H
#define VANTOR_LARGE_BLOCKS_H

#include <cstddef>
#include <memory>

namespace vantor {

// From this size a block may be mapped by itself.
constexpr size_t large_block_threshold = size_t{1} << 20;
// The size a mapped block is rounded to.
constexpr size_t large_block_unit = size_t{2} << 20;

// A block of `bytes`; throws std::bad_alloc when there is no room.
void* allocate_large_block(size_t bytes);
// Frees a block that allocate_large_block gave, of the same `bytes`.
void free_large_block(void* p, size_t bytes);

// Faults in the pages of a block allocate_large_block mapped, on a thread
// of its own, so that the task that fills the block next takes no fault
// for them (its contents stay as they are).  Nothing happens for a block
// from the heap, or where no thread can be started.
void populate_large_block_beside(void* p, size_t bytes);

struct Large_block_deleter {
  size_t bytes = 0;
  void operator()(unsigned char* p) const { free_large_block(p, bytes); }
};
using Large_block_ptr = std::unique_ptr<unsigned char[], Large_block_deleter>;
inline Large_block_ptr make_large_block(size_t bytes) {
  return Large_block_ptr(static_cast<unsigned char*>(allocate_large_block(bytes)),
                         Large_block_deleter{bytes});
}

// An allocator for vectors that grow large.
template <typename T>
struct Large_block_allocator {
  using value_type = T;
  Large_block_allocator() = default;
  template <typename U>
  Large_block_allocator(const Large_block_allocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_large_block(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { free_large_block(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Large_block_allocator<U>&) const {
    return true;
  }
};

}  // namespace vantor

#endif
