#include "support/alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;
extern char end;  // (the program's data ends here: the heap lies above)

void (*_xexit_cleanup)(void) = nullptr;

namespace {
const char* program_name = "";
char* initial_break = nullptr;
}  // namespace

void xmalloc_set_program_name(const char* name) {
  program_name = name;
  if (initial_break == nullptr) initial_break = static_cast<char*>(sbrk(0));
}

void report_alloc_failure(size_t size) {
  char* now = static_cast<char*>(sbrk(0));
  unsigned long total;
  if (initial_break != nullptr)
    total = static_cast<unsigned long>(now - initial_break);
  else
    total = static_cast<unsigned long>(now - reinterpret_cast<char*>(&environ));
  fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
          program_name, *program_name ? ": " : "", static_cast<unsigned long>(size), total);
  xexit(1);
}

void xexit(int status) {
  if (_xexit_cleanup != nullptr) _xexit_cleanup();
  exit(status);
}

void* xmalloc(size_t size) {
  if (size == 0) size = 1;
  void* p = malloc(size);
  if (p == nullptr) report_alloc_failure(size);
  return p;
}

void* xcalloc(size_t count, size_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void* p = calloc(count, size);
  if (p == nullptr) report_alloc_failure(count * size);
  return p;
}

void* xrealloc(void* block, size_t size) {
  if (size == 0) size = 1;
  void* p = block ? realloc(block, size) : malloc(size);
  if (p == nullptr) report_alloc_failure(size);
  return p;
}

void* xmemdup(const void* source, size_t copy_size, size_t alloc_size) {
  char* p = static_cast<char*>(xmalloc(alloc_size));
  memset(p + copy_size, 0, alloc_size - copy_size);
  return memcpy(p, source, copy_size);
}

char* xstrdup(const char* s) {
  size_t n = strlen(s) + 1;
  return static_cast<char*>(memcpy(xmalloc(n), s, n));
}

void release_large_free_blocks(size_t least) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t heap_floor = reinterpret_cast<uintptr_t>(&end);
  // The blocks are held while the heap is asked for the next (so that each
  // comes from a block of its own), then freed again.
  constexpr size_t kHeld = 256;
  void* held[kHeld];
  size_t n = 0;
  for (size_t size = size_t(1) << 28; size >= least && n < kHeld; size /= 2)
    while (n < kHeld) {
      const void* top = sbrk(0);
      void* p = malloc(size);
      if (!p) break;
      // (one the heap does not have comes mapped on its own, elsewhere, or
      // from the heap grown: nothing freed)
      uintptr_t b = reinterpret_cast<uintptr_t>(p), e = b + size;
      if (sbrk(0) != top || b < heap_floor || e > reinterpret_cast<uintptr_t>(top)) {
        free(p);
        break;
      }
      held[n++] = p;
      b = (b + page - 1) & ~(page - 1);
      e &= ~(page - 1);
      if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
    }
  while (n) free(held[--n]);
}
