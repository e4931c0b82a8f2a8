// The object layer's containers allocate through operator new; a failure
// there ends the program as a failed xmalloc does (the program's "out of
// memory" message, the exit clean-up that removes its temporaries, status
// 1) rather than with an uncaught exception.  A program that defines its
// own operator new keeps it: nothing else lives in this file, so it is
// linked only where operator new is otherwise undefined.  Sanitizer
// builds keep the runtime's own operators.
#include <cstdlib>
#include <new>

#include "support/alloc.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define OZMO_RUNTIME_ALLOCATOR 1
#endif
#endif

#ifndef OZMO_RUNTIME_ALLOCATOR
namespace {

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) report_alloc_failure(size);
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
#endif
