// Running the commands the specs build: program lookup, -v and -###
// listings, pipelines, exit statuses and -time reports.
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/driver.h"
#include "driver-support/pex.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"

int highest_child_status = 0;
int broken_pipe_count = 0;
int commands_run = 0;

namespace {

bool plain_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '-' || c == '.';
}

void print_quoted(FILE* f, const char* a) {
  bool plain = *a != 0;
  for (const char* p = a; *p; ++p)
    if (!plain_char(*p)) plain = false;
  if (plain) {
    fputs(a, f);
    return;
  }
  fputc('"', f);
  for (const char* p = a; *p; ++p) {
    if (*p == '"' || *p == '\\' || *p == '$') fputc('\\', f);
    fputc(*p, f);
  }
  fputc('"', f);
}

void insert_wrapper(const char* wrapper) {
  std::vector<const char*> words;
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
      start = p + 1;
    }
  }
  text_list nv;
  for (const char* w : words) nv.push(w);
  for (int i = 0; i < arg_vector.count; ++i) nv.push(arg_vector.items[i]);
  free(arg_vector.items);
  arg_vector = nv;
}

}  // namespace

int execute() {
  halc_assert(spec_function_depth == 0);
  const char* wrapper = opt_text(OV_wrapper_string);
  if (wrapper) {
    char* found = find_program(arg_vector.items[0]);
    if (found) arg_vector.items[0] = found;
    insert_wrapper(wrapper);
  }
  struct command {
    const char* prog;
    const char** argv;
  };
  std::vector<command> commands;
  commands.push_back({arg_vector.items[0], arg_vector.items});
  std::vector<char*> found_paths;
  if (!wrapper) {
    char* found = find_program(arg_vector.items[0]);
    if (found) arg_vector.items[0] = found;
  }
  for (int i = 0; i < arg_vector.count; ++i)
    if (strcmp(arg_vector.items[i], "|") == 0) {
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
    if (ds.verbose_only_flag) {
      ++commands_run;
      return 0;
    }
  }
  bool timing = opt_flag(OV_report_times) || ds.report_times_to_file;
  pex_pipeline* pex = pex_create(PEX_VIA_PIPES | (timing ? PEX_KEEP_TIMES : 0), ds.progname, nullptr);
  for (size_t c = 0; c < commands.size(); ++c) {
    int flags = (c + 1 == commands.size() ? PEX_FINAL_STAGE : 0);
    const char* prog = commands[c].argv[0];
    if (!strchr(prog, '/')) flags |= PEX_USE_PATH;
    int err = 0;
    const char* msg = pex_launch(pex, flags, prog, const_cast<char* const*>(commands[c].argv),
                                 nullptr, nullptr, &err);
    if (msg) {
      if (err == 0) fatal_error(UNKNOWN_LOCATION, "%s", msg);
      errno = err;
      diag_error("%s: %m", msg);
      delete_always_files();
      exit(1);
    }
  }
  ++commands_run;
  std::vector<int> statuses(commands.size());
  if (!pex_get_status(pex, static_cast<int>(commands.size()), statuses.data()))
    fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
  std::vector<pex_time> times(commands.size());
  bool have_times = false;
  if (timing) {
    if (!pex_fetch_times(pex, static_cast<int>(commands.size()), times.data()))
      fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
    have_times = true;
  }
  pex_destroy(pex);
  int ret = 0;
  for (size_t c = 0; c < commands.size(); ++c) {
    int status = statuses[c];
    if (WIFSIGNALED(status)) {
      if (WTERMSIG(status) == SIGPIPE && (broken_pipe_count || highest_child_status >= 1)) {
        ++broken_pipe_count;
        ret = -1;
      } else {
        internal_error_no_backtrace("%s (program %s)", strsignal(WTERMSIG(status)),
                                    commands[c].prog);
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) >= 1) {
      int s = WEXITSTATUS(status);
      if (s > highest_child_status) highest_child_status = s;
      ret = -1;
    }
    if (have_times) {
      double ut = times[c].user_seconds + times[c].user_microseconds / 1.0e6;
      double st = times[c].system_seconds + times[c].system_microseconds / 1.0e6;
      if (ut + st != 0) {
        if (opt_flag(OV_report_times))
          fprintf(stderr, "# %s %.2f %.2f\n", commands[c].prog, ut, st);
        if (ds.report_times_to_file) {
          FILE* f = ds.report_times_to_file;
          fprintf(f, "%g %g", ut, st);
          for (const char** a = commands[c].argv; *a; ++a) {
            const char* text = a == commands[c].argv ? commands[c].prog : *a;
            fputc(' ', f);
            if (strpbrk(text, "\"\\$ \t\n")) {
              fputc('"', f);
              for (const char* p = text; *p; ++p) {
                if (*p == '"' || *p == '\\' || *p == '$') fputc('\\', f);
                fputc(*p, f);
              }
              fputc('"', f);
            } else {
              fputs(text, f);
            }
          }
          fputc('\n', f);
        }
      }
    }
  }
  return ret;
}
