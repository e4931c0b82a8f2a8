#include "support/alloc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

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
