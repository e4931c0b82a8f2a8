// Stack backtraces of this process: program counters with file, line and
// function, from the loaded objects' ELF symbols and DWARF line tables.
// The library takes its memory from page mappings, never from the C heap.
#ifndef VELMOR_DRIVER_SUPPORT_BACKTRACE_H
#define VELMOR_DRIVER_SUPPORT_BACKTRACE_H

#include <cstddef>
#include <cstdint>

struct backtrace_context;

using backtrace_frame_fn = int (*)(void* data, uintptr_t pc, const char* file, int line,
                                   const char* function);
using backtrace_error_fn = void (*)(void* data, const char* message, int errnum);
using backtrace_symbol_fn = void (*)(void* data, uintptr_t pc, const char* symbol,
                                     uintptr_t address, uintptr_t size);

backtrace_context* backtrace_state_new(const char* filename, int threaded,
                                       backtrace_error_fn error, void* data);
int backtrace_collect(backtrace_context*, int skip, backtrace_frame_fn frame,
                      backtrace_error_fn error, void* data);
int backtrace_lookup_location(backtrace_context*, uintptr_t pc, backtrace_frame_fn frame,
                              backtrace_error_fn error, void* data);
int backtrace_lookup_symbol(backtrace_context*, uintptr_t pc, backtrace_symbol_fn symbol,
                            backtrace_error_fn error, void* data);

void* backtrace_mem_get(backtrace_context*, size_t size, backtrace_error_fn error, void* data);
void backtrace_mem_put(backtrace_context*, void* address, size_t size, backtrace_error_fn error,
                       void* data);

#endif
