// Putting a finished temporary file in the place of its destination.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int copy_file_contents(const char* source, const char* destination) {
  int in = open(source, O_RDONLY);
  if (in < 0) return -1;
  int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  char buf[8192];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    if (write(out, buf, static_cast<size_t>(n)) != n) {
      int e = errno ? errno : EIO;
      close(in);
      close(out);
      errno = e;
      return -1;
    }
  }
  int e = errno;
  close(in);
  close(out);
  if (n < 0) {
    errno = e;
    return -1;
  }
  return 0;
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
  return r;
}

}  // namespace

int replace_file_preserving(const char* temp_name, const char* destination, bool preserve_times) {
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
  return r;
}
