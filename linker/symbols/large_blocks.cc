#include "large_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantor {

void* map_large_block(size_t bytes) {
  size_t size = large_block_size(bytes);
  // Mapped one unit over, to cut the block out on a unit boundary.
  size_t mapped = size + large_block_unit;
  void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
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

unsigned char* new_large_block(size_t bytes) {
  if (bytes >= large_block_threshold) return static_cast<unsigned char*>(map_large_block(bytes));
  return new unsigned char[bytes];
}

void unmap_large_block(void* p, size_t bytes) { ::munmap(p, large_block_size(bytes)); }

}  // namespace vantor
