/*
 * Provides helpers for building and formatting strings, unlocking stdio streams, deriving relative
 * install paths and raising the stack limit. The concat functions take argument lists ended by a
 * null pointer and share one walker that measures and one that copies. Formatting into a new block
 * also makes two passes, the first for the size. The path code splits names into components,
 * compares them and joins them again; it uses malloc and returns null on failure, whereas the
 * string helpers allocate with xmalloc.
 */
#include "driver-support/strutil.h"

#include <stdio_ext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/filenames.h"

// Destination of concat_into_shared_buffer. It starts null, so it must first be pointed at a block
// of at least the total length + 1 bytes; each use overwrites the previous text.
char* concat_buffer = nullptr;

namespace {

size_t vlength(const char* first, va_list args) {
  size_t total = 0;
  for (const char* s = first; s != nullptr; s = va_arg(args, const char*)) total += strlen(s);
  return total;
}

char* vcopy(char* dest, const char* first, va_list args) {
  char* end = dest;
  for (const char* s = first; s != nullptr; s = va_arg(args, const char*)) {
    size_t n = strlen(s);
    memcpy(end, s, n);
    end += n;
  }
  *end = '\0';
  return dest;
}

}  // namespace

size_t concat_total_length(const char* first, ...) {
  va_list args;
  va_start(args, first);
  size_t n = vlength(first, args);
  va_end(args);
  return n;
}

char* concat(const char* first, ...) {
  va_list args;
  va_start(args, first);
  size_t n = vlength(first, args);
  va_end(args);
  char* result = static_cast<char*>(xmalloc(n + 1));
  // vlength consumed the list, so it has to be started afresh for the copy.
  va_start(args, first);
  vcopy(result, first, args);
  va_end(args);
  return result;
}

char* concat_replace(char* old, ...) {
  va_list args;
  va_start(args, old);
  const char* first = va_arg(args, const char*);
  size_t n = vlength(first, args);
  va_end(args);
  char* result = static_cast<char*>(xmalloc(n + 1));
  va_start(args, old);
  first = va_arg(args, const char*);
  vcopy(result, first, args);
  va_end(args);
  // Freed only after the copy, since old may itself be one of the pieces.
  free(old);
  return result;
}

// Nothing is measured here: buffer must have room for all pieces and a null byte, and no piece may
// overlap it, since the copy uses memcpy.
char* concat_into(char* buffer, const char* first, ...) {
  va_list args;
  va_start(args, first);
  vcopy(buffer, first, args);
  va_end(args);
  return buffer;
}

char* concat_into_shared_buffer(const char* first, ...) {
  va_list args;
  va_start(args, first);
  vcopy(concat_buffer, first, args);
  va_end(args);
  return concat_buffer;
}

// Copies at most n characters. strnlen does not look beyond them, so s needs no terminator if n
// bytes are readable.
char* xstrdup_bounded(const char* s, size_t n) {
  size_t len = strnlen(s, n);
  char* result = static_cast<char*>(xmalloc(len + 1));
  memcpy(result, s, len);
  result[len] = '\0';
  return result;
}

const char* xstrerror(int error) {
  // Three characters per byte of int are enough: a 4-byte int gets 12 places, and -2147483648
  // takes 11. The buffer is static, so a later fallback overwrites the text.
  static char fallback[sizeof "undocumented error #" + 3 * sizeof(int)];
  const char* text = strerror(error);
  if (text == nullptr) {
    snprintf(fallback, sizeof fallback, "undocumented error #%d", error);
    return fallback;
  }
  return text;
}

// Estimates the output size without formatting: the format's length, widths, precisions, string
// lengths and 30 for each conversion. "%5d" gives 3 + 1 + 5 + 30 = 39. It reads a copy of the
// list, so the caller's stays usable.
int vprintf_size_estimate(const char* format, va_list args_in) {
  va_list args;
  va_copy(args, args_in);
  long total = static_cast<long>(strlen(format)) + 1;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && strchr("-+ #0", *p)) ++p;
    if (*p == '*') {
      ++p;
      total += labs(static_cast<long>(va_arg(args, int)));
    } else {
      total += strtoul(p, const_cast<char**>(&p), 10);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        total += labs(static_cast<long>(va_arg(args, int)));
      } else {
        total += strtoul(p, const_cast<char**>(&p), 10);
      }
    }
    while (*p && strchr("hlL", *p)) ++p;
    total += 30;
    switch (*p) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        (void)va_arg(args, int);
        break;
      case 'p': case 'n':
        (void)va_arg(args, void*);
        break;
      case 'f': case 'e': case 'E': case 'g': case 'G':
        (void)va_arg(args, double);
        // The largest double has 309 digits before the point, which the 30 above would not cover;
        // together they make 337.
        total += 307;
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        total += s ? strlen(s) : 6;
        break;
      }
      case '\0':
        // The format ended inside a conversion; stepping back lets the loop's increment land on
        // the terminator instead of beyond it.
        --p;
        break;
      default:
        break;
    }
  }
  va_end(args);
  return static_cast<int>(total);
}

// The estimate above cannot know the widths of every conversion (64-bit
// integers, wide strings), so the block is sized by the formatter itself.
char* xvprintf_alloc(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) n = 0;
  char* result = static_cast<char*>(xmalloc(static_cast<size_t>(n) + 1));
  // The measuring pass used up the first copy, so the writing pass needs another; args itself is
  // left for the caller to end.
  va_copy(copy, args);
  if (vsnprintf(result, static_cast<size_t>(n) + 1, format, copy) < 0) result[0] = '\0';
  va_end(copy);
  return result;
}

char* xprintf_alloc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* result = xvprintf_alloc(format, args);
  va_end(args);
  return result;
}

// Turns off stdio's own locking, so threads sharing the stream must then lock it themselves. Null
// is ignored, which lets the open wrappers pass a failed open straight through.
void stream_nolock(FILE* stream) {
  if (stream != nullptr) __fsetlocking(stream, FSETLOCKING_BYCALLER);
}

void std_streams_nolock() {
  stream_nolock(stdin);
  stream_nolock(stdout);
  stream_nolock(stderr);
}

FILE* fopen_nolock(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  stream_nolock(f);
  return f;
}

FILE* fdopen_nolock(int fd, const char* mode) {
  FILE* f = fdopen(fd, mode);
  stream_nolock(f);
  return f;
}

FILE* freopen_nolock(const char* path, const char* mode, FILE* stream) {
  FILE* f = freopen(path, mode, stream);
  stream_nolock(f);
  return f;
}

// Each component keeps its trailing slashes, so joining the list gives the path back:
// "/usr//bin/x" splits into "/", "usr//", "bin/" and "x". The list ends with null, and count is
// set only on success.
char** path_split_components(const char* path, int* count) {
  int n = 0;
  for (const char* p = path; *p;) {
    const char* q = p;
    while (*q && *q != '/') ++q;
    while (*q == '/') ++q;
    ++n;
    p = q;
  }
  char** list = static_cast<char**>(malloc(sizeof(char*) * (n + 1)));
  if (list == nullptr) return nullptr;
  int i = 0;
  for (const char* p = path; *p; ++i) {
    const char* q = p;
    while (*q && *q != '/') ++q;
    while (*q == '/') ++q;
    list[i] = static_cast<char*>(malloc(q - p + 1));
    if (list[i] == nullptr) {
      for (int j = 0; j < i; ++j) free(list[j]);
      free(list);
      return nullptr;
    }
    memcpy(list[i], p, q - p);
    list[i][q - p] = '\0';
    p = q;
  }
  list[n] = nullptr;
  *count = n;
  return list;
}

void path_components_free(char** list) {
  for (char** p = list; *p; ++p) free(*p);
  free(list);
}

namespace {

// Looks a bare program name up on PATH; returns a malloc block or null.
char* search_path(const char* program) {
  const char* path = getenv("PATH");
  if (path == nullptr) return nullptr;
  size_t plen = strlen(path), nlen = strlen(program);
  char* buffer = static_cast<char*>(malloc(plen + 2 + nlen + 2));
  if (buffer == nullptr) return nullptr;
  for (const char* p = path;;) {
    const char* end = strchr(p, ':');
    if (end == nullptr) end = p + strlen(p);
    size_t len = end - p;
    // An empty PATH entry means the current directory.
    if (len == 0) {
      memcpy(buffer, "./", 2);
      len = 2;
    } else {
      memcpy(buffer, p, len);
      if (buffer[len - 1] != '/') buffer[len++] = '/';
    }
    memcpy(buffer + len, program, nlen + 1);
    struct stat st;
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (access(buffer, X_OK) == 0 && stat(buffer, &st) == 0 && S_ISREG(st.st_mode))
      return buffer;
    if (*end == '\0') break;
    p = end + 1;
  }
  free(buffer);
  return nullptr;
}

}  // namespace

// Finds target_dir relative to where the program lies. For program /opt/x/bin/cc, bin_dir
// /usr/bin/ and target_dir /usr/lib/, the shared part is /usr/ and the result /opt/x/bin/../lib/.
// Returns null if the program is already in bin_dir, if the two directories share no leading
// component, or on failure; otherwise the caller frees the block.
char* relative_prefix_compute(const char* program, const char* bin_dir, const char* target_dir,
                              int resolve_links) {
  if (program == nullptr || bin_dir == nullptr || target_dir == nullptr) return nullptr;
  char* found = nullptr;
  if (strchr(program, '/') == nullptr) found = search_path(program);
  const char* name = found ? found : program;
  char* full = resolve_links ? lrealpath(name) : strdup(name);
  free(found);
  if (full == nullptr) return nullptr;

  char* result = nullptr;
  int prog_n = 0, bin_n = 0, target_n = 0;
  char** prog = path_split_components(full, &prog_n);
  char** bin = path_split_components(bin_dir, &bin_n);
  char** target = path_split_components(target_dir, &target_n);
  free(full);
  if (prog && bin && target) {
    --prog_n;
    bool same = prog_n == bin_n;
    // Components are compared with their slashes, so bin_dir must end in one to match the
    // program's directory.
    for (int i = 0; same && i < prog_n; ++i)
      if (strcmp(prog[i], bin[i]) != 0) same = false;
    int common = 0;
    while (common < bin_n && common < target_n && strcmp(bin[common], target[common]) == 0)
      ++common;
    if (!same && common > 0) {
      size_t len = 1;
      for (int i = 0; i < prog_n; ++i) len += strlen(prog[i]);
      len += 3 * (bin_n - common);
      for (int i = common; i < target_n; ++i) len += strlen(target[i]);
      result = static_cast<char*>(malloc(len));
      if (result != nullptr) {
        char* p = result;
        for (int i = 0; i < prog_n; ++i) p = stpcpy(p, prog[i]);
        for (int i = common; i < bin_n; ++i) p = stpcpy(p, "../");
        for (int i = common; i < target_n; ++i) p = stpcpy(p, target[i]);
      }
    }
  }
  if (prog) path_components_free(prog);
  if (bin) path_components_free(bin);
  if (target) path_components_free(target);
  return result;
}

char* make_relative_prefix(const char* program, const char* bin_dir, const char* target_dir) {
  return relative_prefix_compute(program, bin_dir, target_dir, 1);
}

char* make_relative_prefix_nolinks(const char* program, const char* bin_dir,
                                   const char* target_dir) {
  return relative_prefix_compute(program, bin_dir, target_dir, 0);
}

// Raises the soft limit only, and never lowers it. With soft 8 MiB, hard 16 MiB and 64 MiB wanted,
// it asks for 16 MiB; a failure is silent.
void raise_stack_limit(unsigned long long wanted) {
  struct rlimit64 lim;
  if (getrlimit64(RLIMIT_STACK, &lim) != 0) return;
  if (lim.rlim_cur == RLIM64_INFINITY || lim.rlim_cur >= wanted) return;
  if (lim.rlim_max != RLIM64_INFINITY && lim.rlim_max <= lim.rlim_cur) return;
  lim.rlim_cur = wanted;
  if (lim.rlim_max != RLIM64_INFINITY && lim.rlim_max < wanted) lim.rlim_cur = lim.rlim_max;
  setrlimit64(RLIMIT_STACK, &lim);
}
