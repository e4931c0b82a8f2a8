// Child-process pipelines: each stage's standard output feeds the next
// stage's standard input, through a pipe or an intermediate file.
#ifndef VELMOR_DRIVER_SUPPORT_PEX_H
#define VELMOR_DRIVER_SUPPORT_PEX_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// Pipeline flags (pex_create).
enum : int {
  PEX_KEEP_TIMES = 0x1,
  PEX_VIA_PIPES = 0x2,
  PEX_KEEP_TEMPS = 0x4,
};

// Launch flags (pex_launch).
enum : int {
  PEX_FINAL_STAGE = 0x1,
  PEX_USE_PATH = 0x2,
  PEX_NAME_IS_SUFFIX = 0x4,
  PEX_MERGE_STDERR = 0x8,
  PEX_BINARY_IN = 0x10,
  PEX_BINARY_OUT = 0x20,
  PEX_STDERR_TO_PIPE = 0x40,
  PEX_BINARY_ERR = 0x80,
  PEX_APPEND_STDOUT = 0x100,
  PEX_APPEND_STDERR = 0x200,
};

// User and system time of one child, as wait4 reports them.
struct pex_time {
  uint32_t user_seconds;
  uint32_t user_microseconds;
  uint32_t system_seconds;
  uint32_t system_microseconds;
};

struct pex_pipeline;

// The host's process and descriptor operations.  spawn_child stores the
// started child's id in *started even when it then fails (a parent-side
// close), so that the pipeline still reaps it.
struct pex_host_ops {
  int (*open_input)(pex_pipeline*, const char* name, int binary);
  int (*open_output)(pex_pipeline*, const char* name, int binary, int append);
  pid_t (*spawn_child)(pex_pipeline*, int flags, const char* program, char* const* argv,
                       char* const* env, int in, int out, int err, int close_in_child,
                       const char** message, int* error, pid_t* started);
  int (*close_fd)(pex_pipeline*, int fd);
  int (*reap_child)(pex_pipeline*, pid_t pid, int* status, pex_time* time, int kill_first,
                    const char** message, int* error);
  int (*make_pipe)(pex_pipeline*, int fds[2], int binary);
  FILE* (*stream_from_fd)(pex_pipeline*, int fd, int binary);
  FILE* (*stream_to_fd)(pex_pipeline*, int fd, int binary);
  void (*host_cleanup)(pex_pipeline*);
};

extern const pex_host_ops pex_unix_ops;

struct pex_pipeline {
  int flags;
  const char* program_name;
  const char* temp_base;
  int next_input;
  char* next_input_name;
  int next_input_name_owned;
  int stderr_pipe;
  int child_count;
  pid_t* children;
  int* statuses;
  pex_time* times;
  int number_waited;
  FILE* input_stream;
  FILE* output_stream;
  FILE* error_stream;
  int remove_count;
  char** remove_list;
  const pex_host_ops* ops;
  void* host_data;
};

pex_pipeline* pex_create(int flags, const char* program_name, const char* temp_base);
pex_pipeline* pex_create_with_ops(int flags, const char* program_name, const char* temp_base,
                                  const pex_host_ops* ops);
const char* pex_launch(pex_pipeline* p, int flags, const char* program, char* const* argv,
                       const char* outname, const char* errname, int* error);
const char* pex_launch_with_env(pex_pipeline* p, int flags, const char* program,
                                char* const* argv, char* const* env, const char* outname,
                                const char* errname, int* error);
int pex_get_status(pex_pipeline* p, int count, int* statuses);
int pex_fetch_times(pex_pipeline* p, int count, pex_time* times);
void pex_destroy(pex_pipeline* p);
FILE* pex_open_input_file(pex_pipeline* p, int flags, const char* name);
FILE* pex_open_input_pipe(pex_pipeline* p, int binary);
FILE* pex_output_stream(pex_pipeline* p, int binary);
FILE* pex_error_stream(pex_pipeline* p, int binary);
char* pex_temp_name(pex_pipeline* p, int flags, const char* name);
int pex_collect_children(pex_pipeline* p, int kill_first, const char** message, int* error);

// Runs in a child between vfork and exec: reports the failed call on
// descriptor 2 with write alone and ends the child with status 255 (254
// when the report itself could not be written).
[[noreturn]] void pex_child_exec_failed(const char* program_name, const char* program,
                                        const char* call, int error);

#endif
