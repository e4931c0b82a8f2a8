// Temporary files and outputs: the always-delete and delete-on-failure
// lists, the output-file records and the current input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/driver.h"
#include "driver-support/temp_file.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/filenames.h"

// Tracks the files a run creates and takes apart the name of the input being worked on. Paths
// enter two linked lists through remember_temp_file, directly or by way of push_arg, and two
// deletion routines walk those lists. After clear_failure_queue, files listed only for failure are
// kept, so it must not run while a failure could still spoil them. select_input_file works apart
// from the lists and refills the shared cur record from infiles.
const char** outfiles = nullptr;

namespace {
struct temp_file {
  const char* name;
  temp_file* next;
};
temp_file* always_delete_queue = nullptr;
temp_file* failure_delete_queue = nullptr;

void remove_if_regular_file(const char* name) {
  struct stat st;
  // Anything but a regular file is left alone, so an output of /dev/null survives, and a file that
  // was never created is skipped because stat fails.
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
    if (unlink(name) < 0 && ds.verbose_flag) diag_error("%s: %m", name);
}

bool on_list(temp_file* l, const char* name, const char** shared) {
  for (; l; l = l->next)
    if (filename_cmp(l->name, name) == 0) {
      *shared = l->name;
      return true;
    }
  return false;
}
}  // namespace

void remember_temp_file(const char* name, int always, int failure) {
  const char* shared = nullptr;
  char* copy = nullptr;
  auto add = [&](temp_file** list) {
    const char* existing;
    // A name already on this list is not added again. For a new name with both flags set, the
    // first add makes the copy and the second reuses it, so two nodes share one string and neither
    // may free it alone.
    if (on_list(*list, name, &existing)) {
      if (!shared) shared = existing;
      return;
    }
    if (!shared) {
      const char* other;
      if (on_list(always_delete_queue, name, &other) || on_list(failure_delete_queue, name, &other))
        shared = other;
      else
        shared = copy = xstrdup(name);
    }
    temp_file* t = static_cast<temp_file*>(xmalloc(sizeof *t));
    t->name = shared;
    t->next = *list;
    *list = t;
  };
  if (always) add(&always_delete_queue);
  if (failure) add(&failure_delete_queue);
  (void)copy;
}

void push_arg(const char* arg, int delete_always, int delete_failure) {
  arg_vector.push(arg);
  if (delete_always || delete_failure) {
    const char* p = arg;
    // With -x=dir=out.o the text after the last '=' counts, so out.o is registered; without a '='
    // the whole argument is.
    if (arg[0] == '-' && strchr(arg, '=')) p = strrchr(arg, '=') + 1;
    remember_temp_file(p, delete_always, delete_failure);
  }
}

void delete_always_files() {
  for (temp_file* t = always_delete_queue; t; t = t->next) remove_if_regular_file(t->name);
  always_delete_queue = nullptr;
}

void delete_failure_queue() {
  for (temp_file* t = failure_delete_queue; t; t = t->next) remove_if_regular_file(t->name);
}

void clear_failure_queue() { failure_delete_queue = nullptr; }

void write_args_file(const char* const* words, int count) {
  char* name = temp_file_create("");
  FILE* f = fopen(name, "w");
  if (!f) fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", name);
  char** v = static_cast<char**>(xmalloc(sizeof(char*) * (count + 1)));
  for (int i = 0; i < count; ++i) v[i] = const_cast<char*>(words[i]);
  v[count] = nullptr;
  if (write_argv_quoted(v, f) != 0)
    fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", name);
  free(v);
  if (fclose(f) != 0) fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", name);
  char* at = static_cast<char*>(xmalloc(strlen(name) + 2));
  at[0] = '@';
  strcpy(at + 1, name);
  push_arg(at, 0, 0);
  // The bare name is registered here, because push_arg would queue the '@' form, which does not
  // name the file.
  if (ds.save_temps == save_temps_none) remember_temp_file(name, 1, 1);
}

void select_input_file(int index) {
  cur.index = index;
  cur.name = infiles[index].name;
  cur.name_len = strlen(cur.name);
  cur.basename = lbasename(cur.name);
  cur.basename_full_len = strlen(cur.basename);
  const char* dot = strrchr(cur.basename, '.');
  // dir/a.b.c gives basename_len 3 and suffix "c"; .rc keeps its full length 3 and an empty
  // suffix, since a leading dot starts no suffix.
  if (dot && dot != cur.basename) {
    cur.basename_len = static_cast<size_t>(dot - cur.basename);
    cur.suffix = dot + 1;
  } else {
    cur.basename_len = cur.basename_full_len;
    cur.suffix = "";
  }
  cur.stat_state = 0;
}
