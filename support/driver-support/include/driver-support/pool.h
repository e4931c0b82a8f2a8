// The 64 KiB block pool behind the object stacks, the collected-memory
// interface (plain checked allocation here), vector growth and the default
// hook functions.
#ifndef VELMOR_DRIVER_SUPPORT_POOL_H
#define VELMOR_DRIVER_SUPPORT_POOL_H

#include <cstddef>
#include <cstdint>

constexpr size_t POOL_BLOCK_SIZE = 65536;

void* pool_chunk_alloc(size_t size);
void pool_chunk_free(void* chunk);
void block_pool_init();
void block_pool_clear();

void* tramm_internal_alloc(size_t size, void (*finalizer)(void*), ...);
void* tramm_internal_cleared_alloc(size_t size, void (*finalizer)(void*), ...);
void* tramm_resize(void* block, size_t size);
void tramm_release(void* block);
size_t tramm_round_size(size_t size);
void tramm_noop();

uint32_t calculate_allocation_1(uint32_t current, uint32_t desired);

void hook_nothing();
int hook_return_two();
int hook_wide_zero_p(int64_t value);
[[noreturn]] int hook_int_rtx_insn_unreachable(const void* insn);

#endif
