/*
 * Runs real shell and tr processes through the pipeline library, compares their output, statuses,
 * files and error messages, then exercises the choice and creation of temporary files. A pipeline
 * test creates a pipeline, launches stages in order, reads a stream or fetches statuses, and
 * destroys the pipeline last. The streams and children belong to the pipeline, so checks for open
 * descriptors, remaining children and removed intermediate files come after pex_destroy. A launch
 * returns null on success, otherwise a message and an errno value, which is 0 when the call itself
 * was misused.
 */
#include "driver-support/pex.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver-support/temp_file.h"
#include "harness/harness.h"

namespace {

std::string read_all(FILE* f) {
  std::string s;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// The total includes ".", ".." and the descriptor that opendir itself holds. These are the same on
// each call, so two totals can be compared, but one alone is not the number of open files.
int open_fd_count() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// With WNOHANG, waitpid returns 0 while children are still running and a process id for one that
// has exited unreaped, so -1 with ECHILD proves that neither kind is left.
bool no_children_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Owns the words together with the null-terminated pointer array that exec-style calls expect.
// ReplacementEnvironment uses it for an environment as well.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  Args(std::initializer_list<const char*> w) : words(w.begin(), w.end()) {
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  // Rebuilds the array on each call, because a copied Args holds pointers into the strings of its
  // source, and the Case table below is filled by such copies. The result is valid until the next
  // get() or the end of this object.
  char* const* get() {
    argv.clear();
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv.data();
  }
};

TEST(Pex, PipesJoinStagesAndLeakNothing) {
  int fds_before = open_fd_count();
  Args a{"sh", "-c", "printf 'one\\ntwo\\n'"};
  Args b{"tr", "a-z", "A-Z"};
  // Input written through a pipe reaches the first stage.
  pex_pipeline* p = pex_create(PEX_VIA_PIPES, "halc", nullptr);
  // The test never closes this stream. tr reaches the end of its input only when the write end is
  // closed, so read_all below returns only if the library flushes and closes it.
  FILE* in = pex_open_input_pipe(p, 0);
  ASSERT_NE(in, nullptr);
  fputs("abc\n", in);
  int err = -1;
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH, "tr", b.get(), nullptr, nullptr, &err), nullptr);
  FILE* piped = pex_output_stream(p, 0);
  ASSERT_NE(piped, nullptr);
  EXPECT_EQ(read_all(piped), "ABC\n");
  pex_destroy(p);

  p = pex_create(PEX_VIA_PIPES, "halc", nullptr);
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH, "sh", a.get(), nullptr, nullptr, &err), nullptr);
  Args c{"cat"};
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH, "cat", c.get(), nullptr, nullptr, &err), nullptr);
  // Without a final stage the last output stays a pipe for the caller.
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH, "tr", b.get(), nullptr, nullptr, &err), nullptr);
  FILE* out = pex_output_stream(p, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(read_all(out), "ONE\nTWO\n");
  int status[4] = {-1, -1, -1, -1};
  // Three children ran and four slots are passed. The array starts at -1, so each zero was written
  // by this call.
  ASSERT_EQ(pex_get_status(p, 4, status), 1);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  EXPECT_EQ(status[2], 0);
  EXPECT_EQ(status[3], 0);  // beyond the child count
  pex_destroy(p);
  // The test closes none of the streams it was handed, so the counts agree only if the pipeline
  // closed them.
  EXPECT_EQ(open_fd_count(), fds_before);
  EXPECT_TRUE(no_children_left());
}

TEST(Pex, FinalStageToFileThenComplete) {
  harness::Temp_dir dir;
  std::string outfile = dir.file("out.txt");
  pex_pipeline* p = pex_create(PEX_VIA_PIPES, "halc", nullptr);
  Args a{"sh", "-c", "echo hello"};
  Args b{"tr", "a-z", "A-Z"};
  int err = -1;
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH, "sh", a.get(), nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "tr", b.get(), outfile.c_str(), nullptr,
                       &err),
            nullptr);
  // The stage before was marked final, so one more launch is refused. No system call is to blame,
  // hence err 0.
  const char* msg = pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "tr", b.get(), nullptr, nullptr,
                               &err);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "pipeline already complete");
  EXPECT_EQ(err, 0);
  int status[2];
  // Having the statuses means both children have ended, so the output file is complete when it is
  // read below.
  ASSERT_EQ(pex_get_status(p, 2, status), 1);
  EXPECT_EQ(status[1], 0);
  EXPECT_EQ(harness::read_file(outfile), "HELLO\n");
  EXPECT_EQ(pex_fetch_times(p, 2, nullptr), 0);  // no PEX_KEEP_TIMES
  pex_destroy(p);
}

TEST(Pex, IntermediateFilesRemovedUnlessKept) {
  for (bool keep : {false, true}) {
    harness::Temp_dir dir;
    std::string base = dir.file("stage");
    // Without PEX_VIA_PIPES the first stage writes a file that the second one reads.
    pex_pipeline* p = pex_create(keep ? PEX_KEEP_TEMPS : 0, "halc", base.c_str());
    Args a{"sh", "-c", "echo data"};
    Args b{"tr", "a-z", "A-Z"};
    int err;
    std::string final_out = dir.file("final");
    // The output name is only a suffix here: a base ending in "stage" gives "stage.i".
    ASSERT_EQ(pex_launch(p, PEX_USE_PATH | PEX_NAME_IS_SUFFIX, "sh", a.get(), ".i", nullptr,
                         &err),
              nullptr);
    std::string inter = base + ".i";
    ASSERT_EQ(pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "tr", b.get(), final_out.c_str(),
                         nullptr, &err),
              nullptr);
    int status[2];
    ASSERT_EQ(pex_get_status(p, 2, status), 1);
    // The intermediate file outlives both children in either mode; its removal is left to
    // pex_destroy.
    EXPECT_TRUE(harness::file_exists(inter));
    EXPECT_EQ(harness::read_file(inter), "data\n");
    EXPECT_EQ(harness::read_file(final_out), "DATA\n");
    pex_destroy(p);
    EXPECT_EQ(harness::file_exists(inter), keep) << keep;
  }
}

TEST(Pex, TempBaseEndingInXIsTheTemplate) {
  harness::Temp_dir dir;
  std::string base = dir.file("tXXXXXX");
  pex_pipeline* p = pex_create(0, "halc", base.c_str());
  char* name = pex_temp_name(p, 0, nullptr);
  ASSERT_NE(name, nullptr);
  // The six X are replaced in place, so "tXXXXXX" keeps its length of seven and its leading "t",
  // and nothing is appended.
  EXPECT_EQ(strlen(name), base.size());
  EXPECT_EQ(std::string(name).substr(0, base.size() - 6), dir.file("t"));
  EXPECT_NE(std::string(name), base);
  EXPECT_TRUE(harness::file_exists(name));
  // The caller owns the returned name; the pipeline still exists at this point.
  free(name);
  pex_destroy(p);
}

TEST(Pex, StatusesSignalsExecFailureAndStderrPipe) {
  // One child's expected end: code is a signal number if signalled is set, otherwise an exit
  // status. err is the full text on standard error.
  struct Case {
    const char* what;
    Args args;
    int flags;
    bool signalled;
    int code;
    std::string err;
  };
  std::vector<Case> cases = {
      {"exit 3", {"sh", "-c", "echo oops >&2; exit 3"}, PEX_USE_PATH, false, 3, "oops\n"},
      {"killed", {"sh", "-c", "kill -9 $$"}, PEX_USE_PATH, true, 9, ""},
      {"missing program", {"no-such-program-velmor"}, PEX_USE_PATH, false, 255,
       "halc: error trying to exec 'no-such-program-velmor': execvp: No such file or "
       "directory\n"},
      {"missing path", {"/nonexistent/prog"}, 0, false, 255,
       "halc: error trying to exec '/nonexistent/prog': execv: No such file or directory\n"},
  };
  for (auto& c : cases) {
    pex_pipeline* p = pex_create(PEX_VIA_PIPES | PEX_KEEP_TIMES, "halc", nullptr);
    int err;
    // A missing program does not make the launch fail. It shows up as a message on the child's
    // standard error and exit status 255, which is why this expects null for each row.
    ASSERT_EQ(pex_launch(p, c.flags | PEX_FINAL_STAGE | PEX_STDERR_TO_PIPE, c.args.words[0].c_str(),
                         c.args.get(), nullptr, nullptr, &err),
              nullptr)
        << c.what;
    FILE* e = pex_error_stream(p, 0);
    ASSERT_NE(e, nullptr);
    // Reading to the end before asking for the status keeps the child from blocking on a full
    // pipe.
    EXPECT_EQ(read_all(e), c.err) << c.what;
    int status;
    ASSERT_EQ(pex_get_status(p, 1, &status), 1);
    if (c.signalled) {
      EXPECT_TRUE(WIFSIGNALED(status)) << c.what;
      EXPECT_EQ(WTERMSIG(status), c.code) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << c.what;
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.what;
    }
    pex_time t[2];
    // Filling with 0xff first makes a zero in the second entry proof that the call cleared it.
    memset(t, 0xff, sizeof t);
    EXPECT_EQ(pex_fetch_times(p, 2, t), 1);
    EXPECT_EQ(t[1].user_seconds, 0u);  // zero-filled beyond the children
    EXPECT_LT(t[0].user_microseconds, 1000000u);
    pex_destroy(p);
  }
  EXPECT_TRUE(no_children_left());
}

TEST(Pex, MisuseMessages) {
  harness::Temp_dir dir;
  pex_pipeline* p = pex_create(PEX_VIA_PIPES, "halc", nullptr);
  Args a{"true"};
  int err = -1;
  std::string e = dir.file("err");
  // A refused launch leaves the pipeline usable: the next launch on it succeeds.
  EXPECT_STREQ(pex_launch(p, PEX_USE_PATH | PEX_STDERR_TO_PIPE, "true", a.get(), nullptr,
                          e.c_str(), &err),
               "both ERRNAME and PEX_STDERR_TO_PIPE specified.");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH | PEX_STDERR_TO_PIPE, "true", a.get(), nullptr, nullptr,
                       &err),
            nullptr);
  // The earlier stage asked for the error pipe, but only a further launch puts it in the middle,
  // so the complaint comes here.
  EXPECT_STREQ(pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "true", a.get(), nullptr, nullptr,
                          &err),
               "PEX_STDERR_TO_PIPE used in the middle of pipeline");
  pex_destroy(p);
  EXPECT_TRUE(no_children_left());

  // An input file may only be opened before the first stage.
  p = pex_create(0, "halc", nullptr);
  std::string name = dir.file("in.txt");
  FILE* f = pex_open_input_file(p, 0, name.c_str());
  ASSERT_NE(f, nullptr);
  fputs("abc\n", f);
  // Cleared so that EINVAL can only come from the call below.
  errno = 0;
  // No stage has been launched yet; the first open alone is enough for a second to be refused.
  EXPECT_EQ(pex_open_input_file(p, 0, name.c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  Args b{"tr", "a-z", "A-Z"};
  std::string out = dir.file("out.txt");
  EXPECT_EQ(pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "tr", b.get(), out.c_str(), nullptr,
                       &err),
            nullptr);
  int status;
  // Waits for tr before its output file is read.
  pex_get_status(p, 1, &status);
  EXPECT_EQ(harness::read_file(out), "ABC\n");
  pex_destroy(p);
}

// A parent-side close that fails after the child started must not lose the
// child: it is reaped like any other.
int bogus_open_input(pex_pipeline*, const char*, int) { return 1000; }

TEST(Pex, ChildReapedAfterFailedClose) {
  harness::Temp_dir dir;
  // A copy, so replacing one operation leaves the shared table as it was for other tests.
  pex_host_ops ops = pex_unix_ops;
  ops.open_input = bogus_open_input;
  std::string base = dir.file("b");
  pex_pipeline* p = pex_create_with_ops(0, "halc", base.c_str(), &ops);
  Args a{"true"};
  int err;
  ASSERT_EQ(pex_launch(p, PEX_USE_PATH, "true", a.get(), nullptr, nullptr, &err), nullptr);
  // The second stage gets descriptor 1000 as its input. Closing it in the parent fails with EBADF
  // after the child has started, so an error message here does not mean that no child exists.
  const char* msg =
      pex_launch(p, PEX_USE_PATH | PEX_FINAL_STAGE, "true", a.get(), nullptr, nullptr, &err);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "close");
  EXPECT_EQ(err, EBADF);
  // Both children are counted, including the one whose launch reported an error, so that
  // pex_destroy can reap it.
  EXPECT_EQ(p->child_count, 2);
  pex_destroy(p);
  EXPECT_TRUE(no_children_left());
}

TEST(Pex, ReplacementEnvironment) {
  pex_pipeline* p = pex_create(PEX_VIA_PIPES, "halc", nullptr);
  // The absolute path needs no search, and echo is a shell builtin, so the environment can do
  // without PATH.
  Args a{"/bin/sh", "-c", "echo \"$VELMOR_X\""};
  Args env{"VELMOR_X=42"};
  int err;
  ASSERT_EQ(pex_launch_with_env(p, 0, "/bin/sh", a.get(), env.get(), nullptr, nullptr, &err),
            nullptr);
  FILE* out = pex_output_stream(p, 0);
  EXPECT_EQ(read_all(out), "42\n");
  // The variable reached the child without being set in this process.
  EXPECT_EQ(getenv("VELMOR_X"), nullptr);
  pex_destroy(p);
}

// The directory choice, with a table of environments.
TEST(TempFile, DirectoryChoice) {
  harness::Temp_dir dir;
  std::string usable = dir.path();
  std::string other = dir.file("sub");
  // Must exist before the lookups, since a directory that cannot be used is passed over.
  mkdir(other.c_str(), 0700);
  struct Case {
    std::map<std::string, std::string> env;
    std::string expect;
  };
  // The rows fix the order TMPDIR, TMP, TEMP, then "/tmp". In the third row TMPDIR is unusable and
  // TMP wins over TEMP; an empty value counts as unusable.
  std::vector<Case> cases = {
      {{{"TMPDIR", usable}}, usable},
      {{{"TMPDIR", "/nonexistent/x"}, {"TEMP", other}}, other},
      {{{"TMPDIR", "/nonexistent/x"}, {"TMP", other}, {"TEMP", usable}}, other},
      {{{"TMPDIR", ""}, {"TMP", usable}}, usable},
      {{{"TMPDIR", "/nonexistent/x"}}, "/tmp"},
      {{}, "/tmp"},
  };
  for (auto& c : cases) {
    // A lambda converts to a plain function pointer only if it captures nothing, so the current
    // table is reached through a static.
    static std::map<std::string, std::string>* current;
    current = &c.env;
    auto lookup = +[](const char* name) -> const char* {
      auto it = current->find(name);
      return it == current->end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(std::string(temp_dir_pick(lookup)), c.expect);
  }
}

TEST(TempFile, ExclusiveNamesWithTrailingSeparator) {
  harness::Temp_dir dir;
  // The process-wide choice is made once: run it in a child of its own.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
    // A separator is added even though TMPDIR already ends in one, hence the double slash.
    std::string expect_dir = dir.path() + "//";
    bool ok = temp_dir_choose() == expect_dir;
    char* a = temp_file_create(".s");
    char* b = temp_file_create(".s");
    char* c = temp_file_create(nullptr);
    struct stat st;
    ok = ok && strcmp(a, b) != 0 && strncmp(a, (expect_dir + "cc").c_str(), expect_dir.size() + 2) == 0;
    // The 8 is "cc" plus six more characters, and the 2 is the ".s" suffix. With a null suffix
    // only the 8 remain.
    ok = ok && strlen(a) == expect_dir.size() + 8 + 2 && strcmp(a + strlen(a) - 2, ".s") == 0;
    ok = ok && strlen(c) == expect_dir.size() + 8;
    ok = ok && stat(a, &st) == 0 && st.st_size == 0 && (st.st_mode & 0777) == 0600;
    setenv("TMPDIR", "/", 1);
    ok = ok && temp_dir_choose() == expect_dir;  // cached
    // _exit runs no destructors or exit handlers, so the directory object is left to the parent,
    // which learns the result from the exit code.
    _exit(ok ? 0 : 1);
  }
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
