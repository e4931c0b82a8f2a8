// String joining, bounded copies, error texts, formatting into new
// blocks, unlocked streams, installation-relative directories and the
// stack limit.
#ifndef VELMOR_DRIVER_SUPPORT_STRUTIL_H
#define VELMOR_DRIVER_SUPPORT_STRUTIL_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Each list of strings ends with a null pointer.
char* concat(const char* first, ...);
char* concat_replace(char* old, ...);
size_t concat_total_length(const char* first, ...);
char* concat_into(char* buffer, const char* first, ...);
extern char* concat_buffer;
char* concat_into_shared_buffer(const char* first, ...);

char* xstrdup_bounded(const char* s, size_t n);
const char* xstrerror(int error);
// A new block holding the formatted message; never truncated.
char* xvprintf_alloc(const char* format, va_list args);
char* xprintf_alloc(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Upper bound for the formatted length plus terminator, from the format
// and its arguments (32-bit integer conversions, doubles and strings).
int vprintf_size_estimate(const char* format, va_list args);

void stream_nolock(FILE* stream);
void std_streams_nolock();
FILE* fopen_nolock(const char* path, const char* mode);
FILE* fdopen_nolock(int fd, const char* mode);
FILE* freopen_nolock(const char* path, const char* mode, FILE* stream);

char* make_relative_prefix(const char* program, const char* bin_dir, const char* target_dir);
char* make_relative_prefix_nolinks(const char* program, const char* bin_dir,
                                   const char* target_dir);
char* relative_prefix_compute(const char* program, const char* bin_dir, const char* target_dir,
                              int resolve_links);
char** path_split_components(const char* path, int* count);
void path_components_free(char** list);

void raise_stack_limit(unsigned long long wanted);

#endif
