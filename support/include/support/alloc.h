// Checked allocation: these never return null.  On failure they print one
// message naming the program, the requested size and the total allocated so
// far, and end the process with status 1.
#ifndef VELMOR_SUPPORT_ALLOC_H
#define VELMOR_SUPPORT_ALLOC_H

#include <cstddef>

extern void (*_xexit_cleanup)(void);

void* xmalloc(size_t size);
void* xcalloc(size_t count, size_t size);
void* xrealloc(void* block, size_t size);
void* xmemdup(const void* source, size_t copy_size, size_t alloc_size);
char* xstrdup(const char* s);
void xmalloc_set_program_name(const char* name);
// Gives back to the system the pages inside the heap's free blocks of at
// least least bytes (taken largest first while the heap has them, their
// insides dropped, then freed again), keeping the smaller ones, which the
// next small allocations reuse, as they are.
void release_large_free_blocks(size_t least);
[[noreturn]] void report_alloc_failure(size_t size);
[[noreturn]] void xexit(int status);

#endif
