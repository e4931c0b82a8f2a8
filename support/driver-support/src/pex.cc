/*
 * Runs a chain of child programs in which a stage reads what the one before it wrote, through a
 * pipe or a temporary file. The pipeline object carries the state between calls: next_input or
 * next_input_name tells where the next launch reads from, and children, statuses and times share
 * one index per started child. System work goes through the ops table, by default pex_unix_ops.
 * Callers create the pipeline, may open an input for the first stage, launch stages in order, then
 * read output, statuses or times, and end with pex_destroy.
 */
#include "driver-support/pex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver-support/strutil.h"
#include "driver-support/temp_file.h"
#include "support/alloc.h"

extern char** environ;

namespace {

int unix_open_input(pex_pipeline*, const char* name, int) { return open(name, O_RDONLY); }

// The mode 0666 is narrowed by the process umask. Without append, an existing file is emptied on
// open.
int unix_open_output(pex_pipeline*, const char* name, int, int append) {
  return open(name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
}

int unix_close(pex_pipeline*, int fd) { return close(fd); }

// Uses write rather than stdio because the caller runs in a vfork child, where stdio buffers are
// shared with the parent. A short write counts as a failure, yet later pieces are still attempted.
void write_all_or_fail(int fd, const char* s, bool* failed) {
  size_t n = strlen(s);
  if (write(fd, s, n) != static_cast<ssize_t>(n)) *failed = true;
}

// Returns the child's pid, or -1 with *message and *error filled in. *started is set once the
// child exists, so a -1 after that point still leaves the caller a pid to reap. If vfork itself
// fails, *started is untouched and the descriptors stay open for the caller to close.
pid_t unix_spawn(pex_pipeline* p, int flags, const char* program, char* const* argv,
                 char* const* env, int in, int out, int err, int close_in_child,
                 const char** message, int* error, pid_t* started) {
  // A vfork child runs in the parent's memory, so its assignment to environ below also changes the
  // parent's variable. This copy lets the parent put it back.
  char** saved_environ = environ;
  pid_t pid = -1;
  // The retry count is volatile: it lives across vfork.
  volatile int tries = 0;
  while (tries < 4) {
    pid = vfork();
    if (pid >= 0) break;
    // Waits 1, 2, 4 and 8 seconds after successive failures, for four attempts in all.
    sleep(1u << tries);
    tries = tries + 1;
  }
  if (pid < 0) {
    *message = "vfork";
    *error = errno;
    return -1;
  }
  if (pid == 0) {
    // A descriptor already in its standard slot is left alone, since closing it after a dup2 onto
    // itself would lose the stream.
    if (in != 0) {
      if (dup2(in, 0) < 0) pex_child_exec_failed(p->program_name, program, "dup2", errno);
      if (close(in) < 0) pex_child_exec_failed(p->program_name, program, "close", errno);
    }
    if (out != 1) {
      if (dup2(out, 1) < 0) pex_child_exec_failed(p->program_name, program, "dup2", errno);
      if (close(out) < 0) pex_child_exec_failed(p->program_name, program, "close", errno);
    }
    if (err != 2) {
      if (dup2(err, 2) < 0) pex_child_exec_failed(p->program_name, program, "dup2", errno);
      if (close(err) < 0) pex_child_exec_failed(p->program_name, program, "close", errno);
    }
    // This is the read end of the pipe the child writes to. A child that kept it would hold its
    // own reader open and never get SIGPIPE or EPIPE after the next stage quits.
    if (close_in_child >= 0 && close(close_in_child) < 0)
      pex_child_exec_failed(p->program_name, program, "close", errno);
    // Must follow the stdout move, so that stderr joins the final destination of descriptor 1. It
    // overrides whatever err supplied.
    if ((flags & PEX_MERGE_STDERR) != 0 && dup2(1, 2) < 0)
      pex_child_exec_failed(p->program_name, program, "dup2", errno);
    // Replaced before the exec, so execvp also searches the PATH of the new environment.
    if (env != nullptr) environ = const_cast<char**>(env);
    if ((flags & PEX_USE_PATH) != 0) {
      execvp(program, argv);
      pex_child_exec_failed(p->program_name, program, "execvp", errno);
    }
    execv(program, argv);
    pex_child_exec_failed(p->program_name, program, "execv", errno);
  }
  environ = saved_environ;
  *started = pid;
  // Every descriptor handed to the child is closed here, whatever fails.
  int close_error = 0;
  // An in of 0, out of 1 or err of 2 is the parent's own stream and becomes -1 here to be skipped.
  // A failed close does not stop the loop, and the first errno is the one reported.
  for (int fd : {in != 0 ? in : -1, out != 1 ? out : -1, err != 2 ? err : -1})
    if (fd >= 0 && close(fd) < 0 && close_error == 0) close_error = errno;
  if (close_error != 0) {
    *message = "close";
    *error = close_error;
    return -1;
  }
  return pid;
}

// Waits for one child, after a SIGTERM when kill_first is set. wait4 replaces waitpid when times
// are wanted because it also reports that child's own resource usage. The status stays in raw wait
// form, to be taken apart with macros such as WIFEXITED.
int unix_reap(pex_pipeline*, pid_t pid, int* status, pex_time* time, int kill_first,
              const char** message, int* error) {
  if (kill_first) kill(pid, SIGTERM);
  pid_t got;
  if (time != nullptr) {
    struct rusage usage;
    got = wait4(pid, status, 0, &usage);
    time->user_seconds = static_cast<uint32_t>(usage.ru_utime.tv_sec);
    time->user_microseconds = static_cast<uint32_t>(usage.ru_utime.tv_usec);
    time->system_seconds = static_cast<uint32_t>(usage.ru_stime.tv_sec);
    time->system_microseconds = static_cast<uint32_t>(usage.ru_stime.tv_usec);
  } else {
    got = waitpid(pid, status, 0);
  }
  if (got < 0) {
    *message = "wait";
    *error = errno;
    return -1;
  }
  return 0;
}

int unix_pipe(pex_pipeline*, int fds[2], int) { return pipe(fds); }

FILE* unix_from_fd(pex_pipeline*, int fd, int) { return fdopen(fd, "r"); }

FILE* unix_to_fd(pex_pipeline*, int fd, int) {
  // Close-on-exec keeps launched programs from inheriting this write end. A reader that held a
  // copy of it would never see end of file on its own pipe.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) return nullptr;
  return fdopen(fd, "w");
}

void unix_cleanup(pex_pipeline*) {}

}  // namespace

// Filled by position, so the entries must keep the order of the fields in pex_host_ops.
const pex_host_ops pex_unix_ops = {
    unix_open_input, unix_open_output, unix_spawn, unix_close, unix_reap,
    unix_pipe,       unix_from_fd,     unix_to_fd, unix_cleanup,
};

// Called in the child after a failed step and never returns. It leaves through _exit, so the
// parent's atexit handlers and stdio buffers, shared under vfork, are not run or flushed. The
// parent sees exit status 255, or 254 when the message could not be written in full.
void pex_child_exec_failed(const char* program_name, const char* program, const char* call,
                           int error) {
  bool failed = false;
  write_all_or_fail(2, program_name, &failed);
  write_all_or_fail(2, ": error trying to exec '", &failed);
  write_all_or_fail(2, program, &failed);
  write_all_or_fail(2, "': ", &failed);
  write_all_or_fail(2, call, &failed);
  write_all_or_fail(2, ": ", &failed);
  write_all_or_fail(2, xstrerror(error), &failed);
  write_all_or_fail(2, "\n", &failed);
  _exit(failed ? -2 : -1);
}

// Zeroing leaves the arrays null with counts of 0, ready for xrealloc. A next_input of 0 makes the
// first stage read standard input, and a stderr_pipe of -1 means no error pipe is held. Only the
// pointers program_name and temp_base are stored, so both strings must outlive the pipeline.
pex_pipeline* pex_create_with_ops(int flags, const char* program_name, const char* temp_base,
                                  const pex_host_ops* ops) {
  pex_pipeline* p = static_cast<pex_pipeline*>(xmalloc(sizeof(pex_pipeline)));
  memset(p, 0, sizeof *p);
  p->flags = flags;
  p->program_name = program_name;
  p->temp_base = temp_base;
  p->next_input = 0;
  p->stderr_pipe = -1;
  p->ops = ops;
  return p;
}

pex_pipeline* pex_create(int flags, const char* program_name, const char* temp_base) {
  return pex_create_with_ops(flags, program_name, temp_base, &pex_unix_ops);
}

// Returns either the caller's own pointer or a newly allocated string. Callers tell the two apart
// by comparing the result with name, and free only the latter. With temp_base "/tmp/cc" and the
// suffix flag, ".s" becomes "/tmp/cc.s". Null means no temporary file could be made.
char* pex_temp_name(pex_pipeline* p, int flags, const char* name) {
  if (name != nullptr) {
    if ((flags & PEX_NAME_IS_SUFFIX) == 0) return const_cast<char*>(name);
    if (p->temp_base != nullptr) return concat(p->temp_base, name, nullptr);
    return temp_file_create(name);
  }
  if (p->temp_base == nullptr) return temp_file_create(nullptr);
  size_t len = strlen(p->temp_base);
  // A base that already ends in the six X's serves as the template itself; otherwise they are
  // appended, as mkstemps requires them.
  char* templ = (len >= 6 && strcmp(p->temp_base + len - 6, "XXXXXX") == 0)
                    ? xstrdup(p->temp_base)
                    : concat(p->temp_base, "XXXXXX", nullptr);
  int fd = mkstemps(templ, 0);
  if (fd < 0) {
    free(templ);
    return nullptr;
  }
  // Only the name is needed. The file stays on disk to reserve it and is reopened by whoever
  // writes the stage output.
  close(fd);
  return templ;
}

// Returns 1 on success and 0 if a wait failed, with *message and *error from the last failure.
// Only children from number_waited onwards are waited for, so repeated calls are cheap and a child
// is never waited for twice.
int pex_collect_children(pex_pipeline* p, int kill_first, const char** message, int* error) {
  if (p->number_waited == p->child_count) return 1;
  p->statuses = static_cast<int*>(xrealloc(p->statuses, sizeof(int) * p->child_count));
  if ((p->flags & PEX_KEEP_TIMES) != 0)
    p->times = static_cast<pex_time*>(xrealloc(p->times, sizeof(pex_time) * p->child_count));
  int result = 1;
  for (int i = p->number_waited; i < p->child_count; ++i) {
    pex_time* t = (p->flags & PEX_KEEP_TIMES) != 0 ? &p->times[i] : nullptr;
    if (t != nullptr) memset(t, 0, sizeof *t);
    p->statuses[i] = 0;
    if (p->ops->reap_child(p, p->children[i], &p->statuses[i], t, kill_first, message, error) <
        0)
      result = 0;
  }
  p->number_waited = p->child_count;
  return result;
}

namespace {

// Appends in launch order, which fixes the index that statuses and times use for the same child.
void add_child(pex_pipeline* p, pid_t pid) {
  p->children = static_cast<pid_t*>(xrealloc(p->children, sizeof(pid_t) * (p->child_count + 1)));
  p->children[p->child_count++] = pid;
}

}  // namespace

// Starts one stage in four steps: settle its input, choose its output and thereby the next stage's
// input, choose stderr, then spawn. Returns null on success or a message on failure, where *error
// holds an errno value, or 0 if no system call was at fault.
const char* pex_launch_with_env(pex_pipeline* p, int flags, const char* program,
                                char* const* argv, char* const* env, const char* outname,
                                const char* errname, int* error) {
  int in = -1, out = -1, err = -1;
  char* out_allocated = nullptr;
  const char* message = nullptr;
  *error = 0;

  // Undoes a partly prepared launch. The limits 0, 1 and 2 spare the parent's standard streams as
  // well as the -1 of a descriptor not opened yet.
  auto fail = [&](const char* m) {
    if (in > 0) p->ops->close_fd(p, in);
    if (out > 1) p->ops->close_fd(p, out);
    if (err > 2) p->ops->close_fd(p, err);
    free(out_allocated);
    return m;
  };

  if (p->input_stream != nullptr) {
    // For an input file, closing flushes what the caller wrote before the stage opens the same
    // file for reading.
    if (fclose(p->input_stream) != 0) {
      *error = errno;
      p->input_stream = nullptr;
      return fail("closing pipeline input file");
    }
    p->input_stream = nullptr;
  }

  if (p->next_input_name != nullptr) {
    // The file is complete only when its writer has exited, so stages linked by files run one
    // after another.
    if (!pex_collect_children(p, 0, &message, error)) return message;
    in = p->ops->open_input(p, p->next_input_name, (flags & PEX_BINARY_IN) != 0);
    if (in < 0) {
      *error = errno;
      return fail("open temporary file");
    }
    if (p->next_input_name_owned) free(p->next_input_name);
    p->next_input_name = nullptr;
    p->next_input_name_owned = 0;
  } else {
    in = p->next_input;
    // A final stage sets next_input to -1, as does handing the output to pex_output_stream, and
    // nothing can be launched after either.
    if (in < 0) {
      *error = 0;
      return fail("pipeline already complete");
    }
  }

  const char* out_name = nullptr;
  if ((flags & PEX_FINAL_STAGE) != 0) {
    if (outname == nullptr) {
      out = 1;
    } else if ((flags & PEX_NAME_IS_SUFFIX) != 0) {
      // Without a temp base the suffix gets a fresh temporary name of its own.
      out_allocated = p->temp_base ? concat(p->temp_base, outname, nullptr)
                                   : temp_file_create(outname);
      out_name = out_allocated;
    } else {
      out_name = outname;
    }
    p->next_input = -1;
  } else if ((p->flags & PEX_VIA_PIPES) == 0) {
    char* name = pex_temp_name(p, flags, outname);
    if (name == nullptr) {
      *error = 0;
      return fail("could not create temporary file");
    }
    out_name = name;
    if ((p->flags & PEX_KEEP_TEMPS) == 0) {
      // remove_list owns its strings and pex_destroy frees them, so a caller's name is copied
      // first. next_input_name merely borrows the entry, hence the owned flag of 0. The named file
      // is deleted in pex_destroy even if the caller chose the name.
      char* owned = name == outname ? xstrdup(name) : name;
      p->remove_list =
          static_cast<char**>(xrealloc(p->remove_list, sizeof(char*) * (p->remove_count + 1)));
      p->remove_list[p->remove_count++] = owned;
      p->next_input_name = owned;
      p->next_input_name_owned = 0;
      out_name = owned;
    } else {
      // Kept files are not listed for removal, so next_input_name itself owns the string, unless
      // it is the caller's.
      p->next_input_name = name;
      p->next_input_name_owned = name != outname;
    }
  } else {
    int fds[2];
    if (p->ops->make_pipe(p, fds, (flags & PEX_BINARY_OUT) != 0) < 0) {
      *error = errno;
      return fail("pipe");
    }
    // This stage gets the write end, and the read end waits in next_input for the following
    // launch.
    out = fds[1];
    p->next_input = fds[0];
  }

  // Still negative only when a file name was chosen above; standard output and pipes already have
  // a descriptor.
  if (out < 0) {
    out = p->ops->open_output(p, out_name, (flags & PEX_BINARY_OUT) != 0,
                              (flags & PEX_APPEND_STDOUT) != 0);
    if (out < 0) {
      *error = errno;
      return fail("open temporary output file");
    }
    free(out_allocated);
    // Cleared because fail frees this pointer as well.
    out_allocated = nullptr;
  }

  if (errname != nullptr && (flags & PEX_STDERR_TO_PIPE) != 0) {
    *error = 0;
    return fail("both ERRNAME and PEX_STDERR_TO_PIPE specified.");
  }
  // Tested whether or not this launch asks for an error pipe: while an earlier one is held, every
  // further launch is refused. pex_error_stream releases it.
  if (p->stderr_pipe != -1) {
    *error = 0;
    return fail("PEX_STDERR_TO_PIPE used in the middle of pipeline");
  }
  if (errname == nullptr) {
    if ((flags & PEX_STDERR_TO_PIPE) != 0) {
      int fds[2];
      if (p->ops->make_pipe(p, fds, (flags & PEX_BINARY_ERR) != 0) < 0) {
        *error = errno;
        return fail("pipe");
      }
      err = fds[1];
      p->stderr_pipe = fds[0];
    } else {
      err = 2;
    }
  } else {
    err = p->ops->open_output(p, errname, (flags & PEX_BINARY_ERR) != 0,
                              (flags & PEX_APPEND_STDERR) != 0);
    if (err < 0) {
      *error = errno;
      return fail("open error file");
    }
  }

  int close_in_child = (p->flags & PEX_VIA_PIPES) != 0 ? p->next_input : -1;
  pid_t started = -1;
  pid_t pid = p->ops->spawn_child(p, flags, program, argv, env, in, out, err, close_in_child,
                                  &message, error, &started);
  // A child that started before a parent-side failure is still ours to reap.
  if (started >= 0) add_child(p, started);
  if (pid < 0) {
    if (started >= 0) {
      // The descriptors were handed over; do not close them twice.
      in = out = err = -1;
    }
    return fail(message);
  }
  return nullptr;
}

const char* pex_launch(pex_pipeline* p, int flags, const char* program, char* const* argv,
                       const char* outname, const char* errname, int* error) {
  return pex_launch_with_env(p, flags, program, argv, nullptr, outname, errname, error);
}

// Blocks until all children have ended. With two children and a count of 3, the third entry is set
// to 0; children beyond count are left out.
int pex_get_status(pex_pipeline* p, int count, int* statuses) {
  const char* message;
  int error;
  if (!pex_collect_children(p, 0, &message, &error)) return 0;
  for (int i = 0; i < count; ++i) statuses[i] = i < p->child_count ? p->statuses[i] : 0;
  return 1;
}

// Works only if PEX_KEEP_TIMES was given at creation, as the times are recorded while the children
// are reaped.
int pex_fetch_times(pex_pipeline* p, int count, pex_time* times) {
  if ((p->flags & PEX_KEEP_TIMES) == 0) return 0;
  const char* message;
  int error;
  if (!pex_collect_children(p, 0, &message, &error)) return 0;
  for (int i = 0; i < count; ++i) {
    if (i < p->child_count)
      times[i] = p->times[i];
    else
      memset(&times[i], 0, sizeof times[i]);
  }
  return 1;
}

// Gives the caller a file to write that the first stage will read. It must come before any launch
// and cannot be combined with another input; otherwise it fails with EINVAL. The next launch
// closes the stream, so the caller must not.
FILE* pex_open_input_file(pex_pipeline* p, int flags, const char* name) {
  if (p->child_count != 0 || (p->next_input != 0 && p->next_input != -1) ||
      p->next_input_name != nullptr || p->input_stream != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char* made = pex_temp_name(p, flags, name);
  if (made == nullptr) return nullptr;
  FILE* f = fopen(made, (flags & PEX_BINARY_OUT) != 0 ? "wb" : "w");
  if (f == nullptr) {
    // Saved because free may change errno, which the caller needs from the failed fopen.
    int saved = errno;
    if (made != name) free(made);
    errno = saved;
    return nullptr;
  }
  p->input_stream = f;
  p->next_input_name = made;
  p->next_input_name_owned = made != name;
  return f;
}

FILE* pex_open_input_pipe(pex_pipeline* p, int binary) {
  if (p->child_count != 0 || (p->flags & PEX_VIA_PIPES) == 0 ||
      (p->next_input != 0 && p->next_input != -1) || p->next_input_name != nullptr ||
      p->input_stream != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int fds[2];
  if (p->ops->make_pipe(p, fds, binary) < 0) return nullptr;
  FILE* f = p->ops->stream_to_fd(p, fds[1], binary);
  if (f == nullptr) {
    int saved = errno;
    p->ops->close_fd(p, fds[0]);
    p->ops->close_fd(p, fds[1]);
    errno = saved;
    return nullptr;
  }
  p->input_stream = f;
  p->next_input = fds[0];
  return f;
}

// Opens the output of the last launched stage for reading, or returns null if that stage was
// final. With files it first waits for all children; with pipes it does not, since a child may be
// blocked until someone reads. The stream belongs to the pipeline and is closed by pex_destroy.
FILE* pex_output_stream(pex_pipeline* p, int binary) {
  if (p->next_input_name != nullptr) {
    const char* message;
    int error;
    if (!pex_collect_children(p, 0, &message, &error)) {
      errno = error;
      return nullptr;
    }
    p->output_stream = fopen(p->next_input_name, binary ? "rb" : "r");
    if (p->next_input_name_owned) free(p->next_input_name);
    p->next_input_name = nullptr;
    p->next_input_name_owned = 0;
    return p->output_stream;
  }
  if (p->next_input > 0) {
    p->output_stream = p->ops->stream_from_fd(p, p->next_input, binary);
    // The stream now owns the descriptor, so pex_destroy must not close it a second time.
    p->next_input = -1;
    return p->output_stream;
  }
  return nullptr;
}

FILE* pex_error_stream(pex_pipeline* p, int binary) {
  if (p->stderr_pipe <= 0) return nullptr;
  p->error_stream = p->ops->stream_from_fd(p, p->stderr_pipe, binary);
  p->stderr_pipe = -1;
  return p->error_stream;
}

// Closes the read ends first, so a child still writing gets an error rather than blocking.
// Children not yet waited for are then sent SIGTERM and reaped, so callers who want real statuses
// must fetch them beforehand. Temporary files go last, once no child is left to use them.
void pex_destroy(pex_pipeline* p) {
  if (p->next_input > 0) p->ops->close_fd(p, p->next_input);
  if (p->stderr_pipe > 0) p->ops->close_fd(p, p->stderr_pipe);
  if (p->output_stream != nullptr) fclose(p->output_stream);
  if (p->error_stream != nullptr) fclose(p->error_stream);
  if (p->number_waited < p->child_count) {
    const char* message;
    int error;
    // The times would be thrown away at once, so the reaping skips them.
    p->flags &= ~PEX_KEEP_TIMES;
    pex_collect_children(p, 1, &message, &error);
  }
  if (p->next_input_name_owned) free(p->next_input_name);
  free(p->children);
  free(p->statuses);
  free(p->times);
  for (int i = 0; i < p->remove_count; ++i) {
    remove(p->remove_list[i]);
    free(p->remove_list[i]);
  }
  free(p->remove_list);
  if (p->ops->host_cleanup != nullptr) p->ops->host_cleanup(p);
  free(p);
}
