// Putting a finished temporary file in the place of its destination.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "utils-common/common.h"

#ifndef UTILS_RELEASE
#define UTILS_RELEASE "0.1"
#endif

const char* const bug_report_address = "<https://velmor.invalid/bugs>";

void show_version_banner(const char* name) {
  printf("Ovek %s %s\n", name, "(Ovek Morvane) " UTILS_RELEASE);
  printf(_("Copyright (C) the velmor developers.\n"));
  printf(_("This program is free software; you may redistribute it under the terms of\n"
           "its licence.  This program has absolutely no warranty.\n"));
  exit(0);
}

// ------------------------------------------------------------ copying in place

namespace {

// Writes all of `size` bytes; false with errno set.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes room for `size` bytes in `fd`, whose present size is `old_size`,
// without changing a byte of it: false with errno set (ENOSPC, EFBIG, ...)
// when the new contents would not fit.
bool reserve_room(int fd, off_t size, off_t old_size) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  if (size == 0) return true;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // The file system cannot reserve: the file grows to its new size with
  // zeros first, and the caller cuts it back if the copy cannot go on.
  if (size <= old_size) return true;
  static const char zeros[8192] = {};
  if (lseek(fd, old_size, SEEK_SET) < 0) return false;
  for (off_t left = size - old_size; left > 0;) {
    size_t n = left < off_t(sizeof zeros) ? size_t(left) : sizeof zeros;
    if (!write_all(fd, zeros, n)) {
      int e = errno;
      int cut = ftruncate(fd, old_size);
      (void)cut;
      errno = e;
      return false;
    }
    left -= off_t(n);
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}

// Copies all of `in` (of `size` bytes) to the start of `out`.
bool copy_bytes(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(size - done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) {
      if (n == 0) errno = EIO;
      return false;
    }
    // No copy inside the kernel between these files: through a buffer.
    static char buffer[1 << 16];
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || !write_all(out, buffer, size_t(got))) return false;
    }
    return true;
  }
  return true;
}

}  // namespace

int copy_file_contents(const char* source, const char* destination) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  // The destination keeps its old bytes until the new ones are sure to
  // fit; only then is it overwritten, and cut to size once the copy is
  // whole.
  int out = open(destination, O_WRONLY | O_CREAT | O_CLOEXEC, 0777);
  struct stat from, to;
  bool ok = out >= 0 && fstat(in, &from) == 0 && fstat(out, &to) == 0 && reserve_room(out, from.st_size, to.st_size) &&
            copy_bytes(in, out, from.st_size) && (to.st_size <= from.st_size || ftruncate(out, from.st_size) == 0);
  int e = errno;
  // Writing clears the set-id bits of a file that is not the writer's to
  // keep them; its owner gets them back.
  struct stat now;
  if (ok && fstat(out, &now) == 0 && now.st_mode != to.st_mode) fchmod(out, to.st_mode & 07777);
  close(in);
  if (out >= 0 && close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok) return 0;
  errno = e;
  return -1;
}

void copy_file_times(const char* filename, const struct stat* status) {
  struct utimbuf times;
  times.actime = status->st_atime;
  times.modtime = status->st_mtime;
  if (utime(filename, &times) != 0) report_problem(_("%s: cannot set time: %s"), filename, strerror(errno));
}

namespace {

int rename_into_place(const char* temp_name, const char* destination) {
  int r = rename(temp_name, destination);
  if (r != 0) {
    report_problem(_("unable to rename '%s'; reason: %s"), destination, strerror(errno));
    unlink(temp_name);
  }
  forget_on_interrupt(temp_name);
  return r;
}

}  // namespace

int replace_file_preserving(const char* temp_name, const char* destination, bool preserve_times) {
  // Whatever signal comes now waits until the destination is whole and
  // the temporary gone.
  Interrupts_held held;
  struct stat st;
  if (lstat(destination, &st) != 0) return rename_into_place(temp_name, destination);
  if (S_ISREG(st.st_mode) && (st.st_mode & 0200) && st.st_nlink == 1) {
    int r = rename_into_place(temp_name, destination);
    if (r == 0) {
      chmod(destination, st.st_mode & 0777);
      if (chown(destination, st.st_uid, st.st_gid) == 0) chmod(destination, st.st_mode & 07777);
    }
    return r;
  }
  // The times put back are those of the file that receives the bytes: a
  // symbolic link's target, not the link.
  struct stat times = st;
  if (S_ISLNK(st.st_mode) && stat(destination, &times) != 0) times = st;
  int r = copy_file_contents(temp_name, destination);
  if (r != 0) report_problem(_("unable to copy file '%s'; reason: %s"), destination, strerror(errno));
  if (preserve_times) copy_file_times(destination, &times);
  unlink(temp_name);
  forget_on_interrupt(temp_name);
  return r;
}
