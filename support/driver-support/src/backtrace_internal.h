// Shared records of the backtrace library: the context, its page-based
// allocator, growable vectors, file ranges and the DWARF reader's entry.
#ifndef VELMOR_DRIVER_SUPPORT_BACKTRACE_INTERNAL_H
#define VELMOR_DRIVER_SUPPORT_BACKTRACE_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "driver-support/backtrace.h"
#include "dwarf/reader.h"

using backtrace_location_lookup_fn = int (*)(backtrace_context*, uintptr_t pc,
                                             backtrace_frame_fn, backtrace_error_fn, void* data);
using backtrace_symbol_lookup_fn = void (*)(backtrace_context*, uintptr_t pc, backtrace_symbol_fn,
                                            backtrace_error_fn, void* data);

struct backtrace_free_block {
  backtrace_free_block* next;
  size_t size;
};

struct dwarf_object_data;
struct elf_symbol_table;

struct backtrace_context {
  const char* filename;
  int threaded;
  backtrace_location_lookup_fn location_hook;
  dwarf_object_data* location_data;
  backtrace_symbol_lookup_fn symbol_hook;
  elf_symbol_table* symbol_data;
  int init_failed;
  int lock;
  backtrace_free_block* free_list;
};

struct backtrace_growvec {
  void* base;
  size_t used;
  size_t spare;
};

struct backtrace_file_range {
  const unsigned char* data;
  void* base;
  size_t length;
};

void* backtrace_growvec_extend(backtrace_context*, size_t n, backtrace_error_fn, void* data,
                               backtrace_growvec* vec);
void* backtrace_growvec_take(backtrace_context*, backtrace_growvec* vec, backtrace_error_fn,
                             void* data);
int backtrace_growvec_trim(backtrace_context*, backtrace_growvec* vec, backtrace_error_fn,
                           void* data);
int backtrace_open_file(const char* path, backtrace_error_fn, void* data, int* missing);
int backtrace_close_file(int fd, backtrace_error_fn, void* data);
int backtrace_map_range(backtrace_context*, int fd, uint64_t offset, uint64_t size,
                        backtrace_error_fn, void* data, backtrace_file_range* out);
void backtrace_unmap_range(backtrace_context*, backtrace_file_range* range, backtrace_error_fn,
                           void* data);
void backtrace_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
char* backtrace_strdup_join(backtrace_context*, const char* a, const char* b,
                            backtrace_error_fn, void* data);

// Calls visit(load bias, name, arg) for every object the dynamic loader
// has mapped, the main program (with an empty name) included.
void backtrace_each_loaded_object(int (*visit)(uintptr_t, const char*, void*), void* arg);

// Reads one object: 1 read, 0 failed (reported, descriptor closed), -1 a
// position-independent executable left open for the loaded-object pass.
int elf_read_object(backtrace_context*, int fd, uintptr_t bias, backtrace_error_fn, void* data,
                    backtrace_location_lookup_fn* hook, int* found_symbols, int* found_debug,
                    bool is_exe);

int elf_load_program(backtrace_context*, int fd, backtrace_error_fn, void* data,
                     backtrace_location_lookup_fn* hook);
int elf_location_unavailable(backtrace_context*, uintptr_t, backtrace_frame_fn,
                             backtrace_error_fn, void* data);

// The debug sections of one object, with its byte order, as the DWARF
// layer reads them.
using dwarf_sections = dwarf::Debug_sections;

int dwarf_register_object(backtrace_context*, uintptr_t load_bias, const dwarf_sections* sections,
                          backtrace_error_fn, void* data,
                          backtrace_location_lookup_fn* hook);
int dwarf_lookup_location(backtrace_context*, uintptr_t pc, backtrace_frame_fn,
                          backtrace_error_fn, void* data);

// The list appends of both readers.
template <typename T>
void backtrace_append(backtrace_context* ctx, T** head, T* record) {
  if (!ctx->threaded) {
    while (*head != nullptr) head = &(*head)->next;
    *head = record;
    return;
  }
  for (;;) {
    T** p = head;
    for (T* q = __atomic_load_n(p, __ATOMIC_ACQUIRE); q != nullptr;
         q = __atomic_load_n(p, __ATOMIC_ACQUIRE))
      p = &q->next;
    T* expected = nullptr;
    if (__atomic_compare_exchange_n(p, &expected, record, false, __ATOMIC_RELEASE,
                                    __ATOMIC_RELAXED))
      return;
  }
}

#endif
