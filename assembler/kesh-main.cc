// kesh: the assembler's entry point.
#include <cstdlib>
#include <new>

#include "kesh.h"
#include "support/alloc.h"

// Every allocation the assembler makes, its containers and the object-file
// library's included, fails the way the checked allocators do: the
// out-of-memory message and status 1 (the output is dropped by the exit
// handlers), never an uncaught exception.  Sanitizer builds keep the
// runtime's own operators.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KESH_RUNTIME_ALLOCATOR 1
#endif
#endif
#ifndef KESH_RUNTIME_ALLOCATOR
void* operator new(size_t size) {
  void* p = malloc(size == 0 ? 1 : size);
  if (!p) report_alloc_failure(size);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
#endif

int main(int argc, char** argv) { return kesh_main(argc, argv); }
