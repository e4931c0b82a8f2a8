/*
 * Compares, splits and hashes file names, and removes, replaces or resolves the files behind them.
 * The base name functions return pointers into the caller's string, while lrealpath returns heap
 * memory to be freed, as filename_same_resolved does. Equality is exact but the hash folds ASCII
 * case and backslashes, so equal names hash alike and some different names do too.
 */
#include "support/filenames.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int unlink_if_ordinary(const char* path) {
  struct stat st;
  // lstat looks at a link itself, so the link is removed and not its target.
  if (lstat(path, &st) != 0) return 1;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return unlink(path);
  return 1;
}

bool take_name(const char* from, const char* to) {
  // After the exchange the old file is called `from`, so unlinking it finishes the replacement
  // without `to` ever being absent. If the exchange fails, as when `to` does not exist, the plain
  // rename is tried.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    if (unlink(from) == 0) return true;
    // (what had the name is not a file to remove: the names go back)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return false;
  }
  return rename(from, to) == 0;
}

const char* lbasename(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

const char* lbasename_with_drive(const char* path) {
  if (((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':')
    path += 2;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

char* lrealpath(const char* path) {
  char buf[4096];
  if (realpath(path, buf) != nullptr) return strdup(buf);
  return strdup(path);
}

int filename_cmp(const char* a, const char* b) { return strcmp(a, b); }

int filename_ncmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }

bool filename_equal(const char* a, const char* b) { return strcmp(a, b) == 0; }

uint32_t filename_hash_key(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned c = *p;
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    h = h * 67 + c - 113;
  }
  return h;
}

bool filename_same_resolved(const char* a, const char* b) {
  char* ra = lrealpath(a);
  char* rb = lrealpath(b);
  // Without memory for a resolved copy, compare the names as given.
  bool same = strcmp(ra ? ra : a, rb ? rb : b) == 0;
  free(ra);
  free(rb);
  return same;
}

void hex_init() {}
