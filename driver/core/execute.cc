// Running the commands the specs build: program lookup, -v and -###
// listings, pipelines, exit statuses and -time reports.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver-support/pex.h"
#include "driver-support/strutil.h"
#include "driver-support/temp_file.h"
#include "support/alloc.h"

// The largest exit status of 1 or more seen in the whole run; it is not reset between commands.
int highest_child_status = 0;
int broken_pipe_count = 0;
int commands_run = 0;

extern char** environ;

namespace {

// The children of the pipeline now running, for the fatal-signal step:
// written before and after each run, read by the signal handler.
constexpr int max_running = 64;
// Slots below running_count are the valid ones. A slot is filled before the count is raised,
// because the signal handler reads the count first and then the slots.
pid_t running_children[max_running];
volatile sig_atomic_t running_count = 0;

// A compile whose assembly is already whole while the compiler ends: the
// next command (the assembler) starts meanwhile, and the compile's status
// is taken once that has run, or at the end of the input.  Its child is
// known to the fatal-signal step like the running ones.
struct deferred_command {
  // Non-null while a compile is waiting to be settled. There is room for one, so execute defers no
  // second compile until this one is done.
  pex_pipeline* pex = nullptr;
  std::string prog;
};
deferred_command deferred;
// A process id, or 0 when there is none. It is kept apart from deferred so that the signal handler
// can read a plain integer instead of a structure with a string in it.
volatile sig_atomic_t deferred_child = 0;

// The compilers proper that can say when their assembly is whole.
bool announces_output(const char* prog) {
  const char* slash = strrchr(prog, '/');
  const char* base = slash ? slash + 1 : prog;
  // The whole last path component must match, so "/x/frent" counts and "frent-2" does not.
  return strcmp(base, "frent") == 0 || strcmp(base, "frentix") == 0;
}

// The command's environment with the pipe it announces its output on.
std::vector<char*> environment_with_notice(int fd, std::string& entry) {
  // The vector borrows its strings: the old ones belong to environ and the new one to entry, so
  // entry must stay alive and unchanged until the launch is over. An inherited setting of the same
  // variable is dropped, leaving the child one value.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "HALC_OUTPUT_READY_FD=", 21) != 0) env.push_back(*e);
  entry = "HALC_OUTPUT_READY_FD=" + std::to_string(fd);
  env.push_back(entry.data());
  env.push_back(nullptr);
  return env;
}

bool plain_char(char c) {
  // The cast is needed because isalnum is undefined for negative values other than EOF. '=' is not
  // in the set, so -march=armv7-a is listed in quotes.
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '-' || c == '.';
}

// Between double quotes, with a backslash before each quote, backslash
// and dollar sign.
void write_quoted(FILE* f, const char* a) {
  fputc('"', f);
  for (const char* p = a; *p; ++p) {
    if (*p == '"' || *p == '\\' || *p == '$') fputc('\\', f);
    fputc(*p, f);
  }
  fputc('"', f);
}

void print_quoted(FILE* f, const char* a) {
  // An empty word counts as not plain and is printed as "", otherwise it would vanish from the
  // listing.
  bool plain = *a != 0;
  for (const char* p = a; *p; ++p)
    if (!plain_char(*p)) plain = false;
  if (plain)
    fputs(a, f);
  else
    write_quoted(f, a);
}

void insert_wrapper(const char* wrapper) {
  std::vector<const char*> words;
  // The words pushed below point into this copy and end up in arg_vector, so it must not be freed
  // here.
  char* copy = xstrdup(wrapper);
  char* p = copy;
  while (*p == ',') ++p;
  char* start = p;
  for (;; ++p) {
    if (*p == ',' || *p == 0) {
      bool end = *p == 0;
      *p = 0;
      words.push_back(start);
      if (end) break;
      while (p[1] == ',') ++p;
      // A run of commas counts as one separator: "a,,b" gives the words a and b, which go in front
      // of the command.
      start = p + 1;
    }
  }
  text_list nv;
  for (const char* w : words) nv.push(w);
  for (int i = 0; i < arg_vector.count; ++i) nv.push(arg_vector.items[i]);
  free(arg_vector.items);
  // The old array has been freed, so any pointer into it is now invalid. execute calls this before
  // it takes the address of the first command's words.
  arg_vector = nv;
}

enum repro_result { repro_success, repro_internal_error, repro_other };

repro_result run_repro_attempt(const std::vector<const char*>& argv, const char* out,
                               const char* err, bool append) {
  std::vector<const char*> v = argv;
  v.push_back(nullptr);
  pex_pipeline* pex = pex_create(0, ds.progname, nullptr);
  // Stays 0 when the launch failed for a reason without an error number; the message is then
  // printed alone, without %m.
  int e = 0;
  int flags = PEX_FINAL_STAGE | PEX_USE_PATH | (append ? PEX_APPEND_STDOUT | PEX_APPEND_STDERR : 0);
  const char* msg = pex_launch(pex, flags, v[0], const_cast<char* const*>(v.data()), out, err, &e);
  if (msg) {
    if (e == 0) fatal_error(UNKNOWN_LOCATION, "%s", msg);
    errno = e;
    diag_error("%s: %m", msg);
    delete_always_files();
    exit(1);
  }
  int status = 0;
  if (!pex_get_status(pex, 1, &status)) fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  pex_destroy(pex);
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return repro_success;
    // Status 4 is what the compiler's internal errors exit with. Any other non-zero status, or
    // death by a signal, counts as repro_other and ends the attempts.
    if (WEXITSTATUS(status) == 4) return repro_internal_error;
  }
  return repro_other;
}

bool same_file_contents(const char* a, const char* b) {
  FILE* fa = fopen(a, "rb");
  FILE* fb = fopen(b, "rb");
  bool same = fa && fb;
  while (same) {
    int ca = fgetc(fa), cb = fgetc(fb);
    if (ca != cb) same = false;
    // When both files end together the two values are equal, so same stays true. A shorter file
    // gives EOF against a byte and has already cleared it, as does a file that cannot be opened.
    if (ca == EOF || cb == EOF) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

// Run a failing compiler proper again to see whether the failure repeats,
// and if it does, keep its preprocessed input for a bug report.
void rerun_for_bug_report(const char** argv) {
  // Standard input has been used up and cannot be read a second time.
  if (!cur.name || strcmp(cur.name, "-") == 0) return;
  int n_o = 0;
  bool quiet = false;
  for (const char** a = argv; *a; ++a) {
    if (strcmp(*a, "-E") == 0 || strcmp(*a, "-ftime-report") == 0) return;
    if (strncmp(*a, "-o", 2) == 0) ++n_o;
    if (strcmp(*a, "-quiet") == 0) quiet = true;
  }
  // Exactly one output option is needed because the code below redirects it to standard output.
  if (n_o != 1 || !quiet) return;
  std::vector<const char*> v;
  for (const char** a = argv; *a; ++a) v.push_back(*a);
  // A fixed seed and dumps without addresses keep two runs of the same failure from differing by
  // chance, since their outputs are compared byte by byte.
  v.push_back("-frandom-seed=0");
  v.push_back("-fdump-noaddr");
  for (size_t i = 0; i < v.size(); ++i)
    if (strncmp(v[i], "-o", 2) == 0) {
      // Handles both spellings: "-o x.s" becomes "-o -" and "-ox.s" becomes "-o-". The assembly
      // then lands in the attempt's .out file.
      if (v[i][2] == 0 && i + 1 < v.size())
        v[i + 1] = "-";
      else
        v[i] = "-o-";
    }
  const char* outs[3] = {nullptr, nullptr, nullptr};
  const char* errs[3] = {nullptr, nullptr, nullptr};
  bool reproduced = true;
  for (int attempt = 0; attempt < 3 && reproduced; ++attempt) {
    outs[attempt] = temp_file_create(".out");
    errs[attempt] = temp_file_create(".err");
    // The configuration goes into the third error file first and the file is closed, so the
    // compiler's messages, opened for appending, follow it.
    if (attempt == 2) {
      FILE* f = fopen(errs[attempt], "a");
      if (f) {
        print_build_configuration(f);
        fputc('\n', f);
        fclose(f);
      }
    }
    if (run_repro_attempt(v, outs[attempt], errs[attempt], attempt == 2) != repro_internal_error)
      reproduced = false;
  }
  bool keep_report = false;
  if (!reproduced) {
    fprintf(stderr, "The bug is not reproducible, so it is likely a hardware or OS problem.\n");
  } else if (same_file_contents(outs[0], outs[1]) && same_file_contents(errs[0], errs[1])) {
    // Attempts 0 and 1 were the ones compared, because the third error file also holds the
    // configuration. Its text now replaces the third output file, turned into comment lines.
    FILE* in = fopen(errs[2], "r");
    FILE* out = fopen(outs[2], "w");
    if (in && out) {
      char buf[256];
      bool line_start = true;
      while (fgets(buf, sizeof buf, in)) {
        // A line of 256 characters or more arrives in pieces, and the prefix belongs only before
        // the first of them.
        if (line_start) fputs("// ", out);
        fputs(buf, out);
        line_start = strchr(buf, '\n') != nullptr;
      }
      fputs("\n//", out);
      for (const char* a : v) fprintf(out, " %s", a);
      fputs("\n\n", out);
    }
    if (in) fclose(in);
    if (out) fclose(out);
    // Both streams must be closed by now, so that the buffered comment block is in the file before
    // the preprocessor appends the source after it.
    v.push_back("-E");
    if (run_repro_attempt(v, outs[2], outs[2], true) == repro_success) {
      fprintf(stderr, "Preprocessed source stored into %s file, please attach this to your bugreport.\n",
              outs[2]);
      keep_report = true;
    }
  } else {
    fprintf(stderr, "The bug is not reproducible, so it is likely a hardware or OS problem.\n");
  }
  for (int i = 0; i < 3; ++i) {
    // The third output is the finished report and is the one file that may stay; the error files
    // are always removed.
    if (outs[i] && !(keep_report && i == 2)) unlink(outs[i]);
    if (errs[i]) unlink(errs[i]);
  }
}

// One command's status: -1 when it failed.  A signal is an internal
// error, but for a broken pipe after another command's failure.
int take_status(int status, const char* prog) {
  if (WIFSIGNALED(status)) {
    // The statuses taken so far decide, from this pipeline or an earlier one. With no failure
    // before it, a broken pipe is reported like any other signal and ends the run.
    if (WTERMSIG(status) == SIGPIPE && (broken_pipe_count || highest_child_status >= 1)) {
      ++broken_pipe_count;
      return -1;
    }
    internal_error_no_backtrace("%s (program %s)", strsignal(WTERMSIG(status)), prog);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 1) {
    int s = WEXITSTATUS(status);
    // Keeps the maximum: statuses 1, 4 and 2 leave 4.
    if (s > highest_child_status) highest_child_status = s;
    return -1;
  }
  return 0;
}

}  // namespace

int settle_deferred_command() {
  if (!deferred.pex) return 0;
  int status = 0;
  bool got_status = pex_get_status(deferred.pex, 1, &status);
  deferred_child = 0;
  pex_destroy(deferred.pex);
  // The name is moved out first because resetting deferred would drop it, and take_status still
  // needs it for its message.
  std::string prog = std::move(deferred.prog);
  deferred = deferred_command();
  if (!got_status) fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  return take_status(status, prog.c_str());
}

int execute() {
  halc_assert(spec_function_depth == 0);
  // A pipe with no command after it feeds nothing: it goes, as a last
  // "|" does when a spec's command ends.
  while (arg_vector.count > 0 && strcmp(arg_vector.items[arg_vector.count - 1], "|") == 0)
    arg_vector.items[--arg_vector.count] = nullptr;
  if (arg_vector.count == 0) return 0;
  const char* wrapper = opt_text(OV_wrapper_string);
  if (wrapper) {
    // The compiler is looked up before the wrapper goes in front of it; afterwards word 0 is the
    // wrapper, which is left to the PATH search at launch.
    char* found = find_program(arg_vector.items[0]);
    if (found) arg_vector.items[0] = found;
    insert_wrapper(wrapper);
  }
  struct command {
    const char* prog;
    const char** argv;
  };
  std::vector<command> commands;
  // prog keeps the word as it stood before the lookup below replaces argv[0] by a full path, so
  // messages and time reports show the short name.
  commands.push_back({arg_vector.items[0], arg_vector.items});
  std::vector<char*> found_paths;
  if (!wrapper) {
    char* found = find_program(arg_vector.items[0]);
    if (found) arg_vector.items[0] = found;
  }
  for (int i = 0; i < arg_vector.count; ++i)
    if (strcmp(arg_vector.items[i], "|") == 0) {
      // Overwriting "|" with null cuts the one array into several argv lists: a x | b y becomes
      // {a, x, null} and {b, y, null}. A trailing "|" was removed above, so a word follows.
      arg_vector.items[i] = nullptr;
      const char** next = &arg_vector.items[i + 1];
      commands.push_back({*next, next});
      char* found = find_program(*next);
      if (found) *next = found;
    }
  if (ds.verbose_flag) {
    if (ds.print_help_list) fputc('\n', stderr);
    for (size_t c = 0; c < commands.size(); ++c) {
      for (const char** a = commands[c].argv; *a; ++a) {
        fputc(' ', stderr);
        if (ds.verbose_only_flag)
          print_quoted(stderr, *a);
        else if (!**a)
          fputs("\"\"", stderr);
        else
          fputs(*a, stderr);
      }
      if (c + 1 < commands.size()) fputs(" |", stderr);
      fputc('\n', stderr);
    }
    fflush(stderr);
    // With listing only, nothing is started and the step counts as a success.
    if (ds.verbose_only_flag) {
      ++commands_run;
      return 0;
    }
  }
  bool timing = opt_flag(OV_report_times) || ds.report_times_to_file;
  // A lone compile (no listing, times or bug report to keep in order) may
  // say when its assembly is whole.
  int notice[2] = {-1, -1};
  // The pipe is created close-on-exec and the flag is then cleared on the writing end alone, so
  // the child inherits just that end. If either call fails, the compile runs in the ordinary way
  // and is waited for.
  if (commands.size() == 1 && !timing && !ds.verbose_flag && !ds.report_bug && !wrapper &&
      !deferred.pex && announces_output(commands[0].argv[0]) && pipe2(notice, O_CLOEXEC) == 0 &&
      fcntl(notice[1], F_SETFD, 0) != 0) {
    close(notice[0]);
    close(notice[1]);
    notice[0] = notice[1] = -1;
  }
  pex_pipeline* pex = pex_create(PEX_VIA_PIPES | (timing ? PEX_KEEP_TIMES : 0), ds.progname, nullptr);
  for (size_t c = 0; c < commands.size(); ++c) {
    int flags = (c + 1 == commands.size() ? PEX_FINAL_STAGE : 0);
    const char* prog = commands[c].argv[0];
    if (!strchr(prog, '/')) flags |= PEX_USE_PATH;
    int err = 0;
    // Lives outside the launch call because the environment passed to the child points into this
    // string.
    std::string entry;
    const char* msg =
        notice[1] >= 0
            ? pex_launch_with_env(pex, flags, prog, const_cast<char* const*>(commands[c].argv),
                                  environment_with_notice(notice[1], entry).data(), nullptr, nullptr, &err)
            : pex_launch(pex, flags, prog, const_cast<char* const*>(commands[c].argv), nullptr,
                         nullptr, &err);
    // The parent has to give up its writing end, or the pipe would stay open after the compiler
    // had closed its own without announcing anything.
    if (notice[1] >= 0) {
      close(notice[1]);
      notice[1] = -1;
    }
    if (!msg && pex->child_count > running_count && running_count < max_running) {
      running_children[running_count] = pex->children[pex->child_count - 1];
      running_count = running_count + 1;
    }
    if (msg) {
      if (err == 0) fatal_error(UNKNOWN_LOCATION, "%s", msg);
      errno = err;
      diag_error("%s: %m", msg);
      delete_always_files();
      exit(1);
    }
  }
  ++commands_run;
  if (notice[0] >= 0) {
    // The news or the compile's end, whichever comes first: a process it
    // started may hold the pipe open after it has ended.
    int ended = running_count == 1 ? static_cast<int>(syscall(SYS_pidfd_open, running_children[0], 0)) : -1;
    ssize_t n = 0;
    char byte;
    // A descriptor for the process becomes readable when the process ends. Where the system cannot
    // supply one, n stays 0 and the compile is waited for below.
    if (ended >= 0) {
      pollfd fds[2] = {{notice[0], POLLIN, 0}, {ended, POLLIN, 0}};
      while (poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      // The pipe is checked even if the process has ended too, so a byte sent just before the end
      // still counts. If the process ended silently, n stays 0.
      if (fds[0].revents & POLLIN) {
        while ((n = read(notice[0], &byte, 1)) < 0 && errno == EINTR) {
        }
      }
      close(ended);
    }
    close(notice[0]);
    // Returns success before the compile's status is known, so that the assembler can start; a
    // failure comes out later through settle_deferred_command.
    if (n == 1) {
      deferred.pex = pex;
      deferred.prog = commands[0].prog;
      // Set before running_count is cleared, so that at every moment the signal handler finds the
      // child in at least one of the two places.
      deferred_child = running_children[0];
      running_count = 0;
      return 0;
    }
  }
  std::vector<int> statuses(commands.size());
  bool got_status = pex_get_status(pex, static_cast<int>(commands.size()), statuses.data());
  running_count = 0;
  if (!got_status) fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  std::vector<pex_time> times(commands.size());
  bool have_times = false;
  if (timing) {
    if (!pex_fetch_times(pex, static_cast<int>(commands.size()), times.data()))
      fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
    have_times = true;
  }
  // Statuses and times are both read from pex, so it can be released only after them.
  pex_destroy(pex);
  int ret = 0;
  for (size_t c = 0; c < commands.size(); ++c) {
    int status = statuses[c];
    // Just the first command of a pipeline is considered, and only when it is a compiler proper
    // that was found under a path.
    if (ds.report_bug && WIFEXITED(status) && WEXITSTATUS(status) == 4 && c == 0 &&
        strchr(commands[0].argv[0], '/') && announces_output(commands[0].argv[0]))
      rerun_for_bug_report(commands[0].argv);
    // One failure does not end the loop: each command's status is still taken, so the highest one
    // is recorded.
    if (take_status(status, commands[c].prog) < 0) ret = -1;
    if (have_times) {
      double ut = times[c].user_seconds + times[c].user_microseconds / 1.0e6;
      double st = times[c].system_seconds + times[c].system_microseconds / 1.0e6;
      // A command whose user and system times add up to zero is left out of both reports.
      if (ut + st != 0) {
        if (opt_flag(OV_report_times))
          fprintf(stderr, "# %s %.2f %.2f\n", commands[c].prog, ut, st);
        if (ds.report_times_to_file) {
          FILE* f = ds.report_times_to_file;
          fprintf(f, "%g %g", ut, st);
          for (const char** a = commands[c].argv; *a; ++a) {
            const char* text = a == commands[c].argv ? commands[c].prog : *a;
            fputc(' ', f);
            if (strpbrk(text, "\"\\$ \t\n"))
              write_quoted(f, text);
            else
              fputs(text, f);
          }
          fputc('\n', f);
        }
      }
    }
  }
  // Usually this command is the assembler of the deferred compile. If the compile failed after
  // announcing its output, the result is -1 even though the assembler succeeded.
  if (settle_deferred_command() < 0) ret = -1;
  return ret;
}

void stop_running_children(int signum) {
  // Only what a signal handler may call: each child gets the signal and
  // is waited for, so that none writes a temporary file after it is gone.
  int n = running_count;
  pid_t compile = deferred_child;
  // All children are signalled before any is waited for, since one stage of a pipeline may not end
  // while another is still running.
  for (int i = 0; i < n; ++i) kill(running_children[i], signum);
  // The test matters because kill with process id 0 would signal the driver's whole process group.
  if (compile > 0) kill(compile, signum);
  for (int i = 0; i < n; ++i) {
    // Only an interrupted wait is repeated; any other failure, such as a child already collected,
    // ends the loop.
    while (waitpid(running_children[i], nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (compile > 0) {
    while (waitpid(compile, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  running_count = 0;
  deferred_child = 0;
}
