/*
 * Hands out chunks for an object stack and keeps those of exactly POOL_BLOCK_SIZE on a
 * process-wide free list for reuse, while other sizes go straight to the heap. The list has no
 * lock, so its users must not run concurrently. Plain heap wrappers, a vector growth rule and
 * small default hooks complete the set.
 */
#include "driver-support/pool.h"

#include <cstdlib>
#include <cstring>

#include "driver-support/support_assert.h"
#include "support/alloc.h"

namespace {

// Free 64 KiB blocks; the first word of each links to the next.
void* free_blocks = nullptr;

struct Block_pool_static_init {
  Block_pool_static_init() { free_blocks = nullptr; }
} block_pool_static_init;

}  // namespace

void block_pool_init() { free_blocks = nullptr; }

void* pool_chunk_alloc(size_t size) {
  if (size == POOL_BLOCK_SIZE && free_blocks != nullptr) {
    void* block = free_blocks;
    memcpy(&free_blocks, block, sizeof(void*));
    return block;
  }
  return xmalloc(size);
}

// Finds the size from the end address in the first word, so that word must be intact until this
// call. The link then overwrites it.
void pool_chunk_free(void* chunk) {
  // The object stack stores the chunk's end address in its first word.
  char* limit;
  memcpy(&limit, chunk, sizeof limit);
  if (static_cast<size_t>(limit - static_cast<char*>(chunk)) == POOL_BLOCK_SIZE) {
    memcpy(chunk, &free_blocks, sizeof(void*));
    free_blocks = chunk;
  } else {
    free(chunk);
  }
}

void block_pool_clear() {
  while (free_blocks != nullptr) {
    void* next;
    // The link lives inside the block and must be read before the block is freed.
    memcpy(&next, free_blocks, sizeof next);
    free(free_blocks);
    free_blocks = next;
  }
}

void* tramm_internal_alloc(size_t size, void (*finalizer)(void*), ...) {
  SUPPORT_ASSERT(finalizer == nullptr, "tramm-none", 0, "tramm_internal_alloc");
  return xmalloc(size);
}

void* tramm_internal_cleared_alloc(size_t size, void (*finalizer)(void*), ...) {
  SUPPORT_ASSERT(finalizer == nullptr, "tramm-none", 0, "tramm_internal_cleared_alloc");
  return xcalloc(size, 1);
}

void* tramm_resize(void* block, size_t size) { return xrealloc(block, size); }
void tramm_release(void* block) { free(block); }
size_t tramm_round_size(size_t size) { return size; }
void tramm_noop() {}

// Picks a new capacity of at least desired: from 0 for 1 gives 4, from 8 for 9 gives 16, from 16
// for 17 gives 24, and from 8 for 50 gives 50.
uint32_t calculate_allocation_1(uint32_t current, uint32_t desired) {
  SUPPORT_ASSERT(current < desired, "vec", 0, "calculate_allocation_1");
  uint32_t capacity;
  if (current == 0)
    capacity = desired > 4 ? desired : 4;
  else if (current < 16)
    capacity = current * 2;
  else
    capacity = current * 3 / 2;
  return capacity < desired ? desired : capacity;
}

void hook_nothing() {}
int hook_return_two() { return 2; }
int hook_wide_zero_p(int64_t value) { return value == 0; }
int hook_int_rtx_insn_unreachable(const void*) {
  support_assert_failed("hooks", 213, "hook_int_rtx_insn_unreachable");
}
