/*
 * Creates an empty temporary file and returns its name. The directory is the first one, from the
 * environment and then from a fixed list, that grants read, write and search access, or else the
 * current directory; it is chosen once and cached for the rest of the process.
 */
#include "driver-support/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {
char* chosen_dir = nullptr;

const char* env_lookup(const char* name) { return getenv(name); }

bool usable(const char* dir) { return dir != nullptr && access(dir, R_OK | W_OK | X_OK) == 0; }
}  // namespace

const char* temp_dir_pick(const char* (*lookup)(const char* name)) {
  static const char* const variables[] = {"TMPDIR", "TMP", "TEMP"};
  static const char* const fixed[] = {"/tmp", "/var/tmp", "/usr/tmp", "/tmp"};
  for (const char* v : variables) {
    const char* dir = lookup(v);
    if (usable(dir)) return dir;
  }
  for (const char* dir : fixed)
    if (usable(dir)) return dir;
  return ".";
}

const char* temp_dir_choose() {
  if (chosen_dir != nullptr) return chosen_dir;
  const char* dir = temp_dir_pick(env_lookup);
  size_t len = strlen(dir);
  chosen_dir = static_cast<char*>(xmalloc(len + 2));
  memcpy(chosen_dir, dir, len);
  chosen_dir[len] = '/';
  chosen_dir[len + 1] = '\0';
  return chosen_dir;
}

char* temp_file_create(const char* suffix) {
  const char* dir = temp_dir_choose();
  if (suffix == nullptr) suffix = "";
  size_t dir_len = strlen(dir), suffix_len = strlen(suffix);
  // The 9 covers the 8 template characters and the null byte; dir already ends in a slash.
  char* name = static_cast<char*>(xmalloc(dir_len + suffix_len + 9));
  memcpy(name, dir, dir_len);
  memcpy(name + dir_len, "ccXXXXXX", 8);
  memcpy(name + dir_len + 8, suffix, suffix_len + 1);
  // mkstemps fills in the six X just before the suffix, so it needs the suffix length; the created
  // file reserves the name.
  int fd = mkstemps(name, static_cast<int>(suffix_len));
  if (fd == -1) {
    fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir, strerror(errno));
    abort();
  }
  if (close(fd) != 0) abort();
  return name;
}
