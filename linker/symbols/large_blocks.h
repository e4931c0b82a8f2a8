// Large blocks for the tables that one task fills in turn for every input
// (the symbols, the string pools' slots and entries).  Such a block is
// mapped by itself, on a 2 MiB boundary, and asks the system for huge
// pages: a worker thread's heap is backed by 4 KiB pages, so its fresh
// pages cost a trap and a zero-fill each, on the one path every thread of
// the first phase waits behind.  Blocks below the threshold come from the
// heap as before.
#ifndef VANTOR_LARGE_BLOCKS_H
#define VANTOR_LARGE_BLOCKS_H

#include <cstddef>
#include <memory>
#include <new>

namespace vantor {

// From this size a block is mapped by itself.
constexpr size_t large_block_threshold = size_t{1} << 20;
// The size a mapped block is rounded to.
constexpr size_t large_block_unit = size_t{2} << 20;

inline size_t large_block_size(size_t bytes) {
  return (bytes + large_block_unit - 1) & ~(large_block_unit - 1);
}
// `bytes` at least large_block_threshold; the block has large_block_size
// of them, zeroed.  Throws std::bad_alloc when there is no room.
void* map_large_block(size_t bytes);
void unmap_large_block(void* p, size_t bytes);

// A block of `bytes`, mapped from the threshold on.
unsigned char* new_large_block(size_t bytes);
struct Large_block_deleter {
  size_t bytes = 0;
  void operator()(unsigned char* p) const {
    if (bytes >= large_block_threshold)
      unmap_large_block(p, bytes);
    else
      delete[] p;
  }
};
using Large_block_ptr = std::unique_ptr<unsigned char[], Large_block_deleter>;
inline Large_block_ptr make_large_block(size_t bytes) {
  return Large_block_ptr(new_large_block(bytes), Large_block_deleter{bytes});
}

// An allocator for vectors that grow large: their arrays from the
// threshold on are mapped blocks.
template <typename T>
struct Large_block_allocator {
  using value_type = T;
  Large_block_allocator() = default;
  template <typename U>
  Large_block_allocator(const Large_block_allocator<U>&) {}
  T* allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    if (bytes >= large_block_threshold) return static_cast<T*>(map_large_block(bytes));
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, size_t n) {
    size_t bytes = n * sizeof(T);
    if (bytes >= large_block_threshold)
      unmap_large_block(p, bytes);
    else
      ::operator delete(p);
  }
  template <typename U>
  bool operator==(const Large_block_allocator<U>&) const {
    return true;
  }
};

}  // namespace vantor

#endif
