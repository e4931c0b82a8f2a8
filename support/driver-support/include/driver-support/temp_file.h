// Temporary directory choice and exclusively created temporary files.
#ifndef VELMOR_DRIVER_SUPPORT_TEMP_FILE_H
#define VELMOR_DRIVER_SUPPORT_TEMP_FILE_H

// The temporary directory, with a '/' appended; chosen on the first call.
const char* temp_dir_choose();
// Creates a new empty file "<dir>ccXXXXXX<suffix>" and returns its name
// (an xmalloc block).  Aborts when no file can be made.
char* temp_file_create(const char* suffix);

// The choice itself: the first of TMPDIR, TMP, TEMP, "/tmp", "/var/tmp",
// "/usr/tmp", "/tmp" that is accessible, else "."; lookup gives a
// variable's value or null.  Not cached, no '/' added.
const char* temp_dir_pick(const char* (*lookup)(const char* name));

#endif
