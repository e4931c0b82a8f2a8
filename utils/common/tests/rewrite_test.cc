// The programs that rewrite a file in place, each against every hostile
// condition: a full file system, the file-size limit, read-only places,
// set-id modes, another owner, links and interrupting signals.  In every
// cell the file must end whole (its old bytes or the new ones) with its
// links, mode and owner, and nothing may be left beside it.
//
// Signals come at a known point: the program runs under the tracing
// interface and the signal is sent when it enters the system call that
// closes its finished temporary, or the first one that changes the
// original file; the call itself then goes ahead.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"

namespace {

using harness::Temp_dir;

// The programs; each rewrites the file "f" of its cell.
struct Tool {
  const char* label;
  std::vector<std::string> args;  // "{new}" is the member tuk r adds
  bool archive;                   // f is an archive, else an object
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> list = {
      {"strip", {"strip", "-g", "f"}, false},
      {"mirel", {"mirel", "-g", "f"}, false},
      {"strip ar", {"strip", "-g", "f"}, true},
      {"tuk r", {"tuk", "r", "f", "{new}"}, true},
      {"tuk d", {"tuk", "d", "f", "a.o"}, true},
      {"tuk m", {"tuk", "m", "f", "a.o"}, true},
      {"ixle", {"ixle", "f"}, true},
      {"hedra", {"hedra", "--output-osabi", "FreeBSD", "f"}, false},
  };
  return list;
}

enum Kind { full_fs, file_limit, read_only_file, read_only_dir, set_id, other_owner, sym_link, hard_link, interrupt };

struct Condition {
  const char* label;
  Kind kind;
  int sig = 0;
};

const Condition conditions[] = {
    {"full file system", full_fs},
    {"ulimit -f", file_limit},
    {"read-only file", read_only_file},
    {"read-only folder", read_only_dir},
    {"setuid/setgid", set_id},
    {"another owner", other_owner},
    {"symlink", sym_link},
    {"hard link", hard_link},
    {"SIGINT", interrupt, SIGINT},
    {"SIGTERM", interrupt, SIGTERM},
    {"SIGHUP", interrupt, SIGHUP},
    {"SIGPIPE", interrupt, SIGPIPE},
    {"SIGXFSZ", interrupt, SIGXFSZ},
};

// ------------------------------------------------------------ running a program

// Where a traced run is sent its signal.
enum Trigger { no_trigger, temp_closed, original_changed };

struct Outcome {
  int status = -1;  // exit status, or -1 when a signal ended it
  int sig = 0;
  bool signalled = false;  // the trigger was reached and the signal sent
  bool untraceable = false;  // this system lets no program be traced
  std::string err;
};

std::string fd_path(pid_t pid, uint64_t fd) { return "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd); }

bool is_finished_temporary(pid_t pid, uint64_t fd, const std::string& dir) {
  char link[4096];
  ssize_t n = readlink(fd_path(pid, fd).c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  std::string path(link, size_t(n));
  size_t slash = path.rfind('/');
  struct stat st;
  return slash != std::string::npos && path.substr(0, slash) == dir && path.compare(slash + 1, 2, "st") == 0 &&
         stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool names_original(pid_t pid, uint64_t fd, const struct stat& original) {
  struct stat st;
  return stat(fd_path(pid, fd).c_str(), &st) == 0 && st.st_dev == original.st_dev && st.st_ino == original.st_ino;
}

// Whether the system call being entered is the trigger's point.
bool at_trigger(pid_t pid, const __ptrace_syscall_info& info, Trigger trigger, const std::string& dir,
                const struct stat& original) {
  uint64_t nr = info.entry.nr;
  const uint64_t* a = info.entry.args;
  if (trigger == temp_closed) return nr == SYS_close && is_finished_temporary(pid, a[0], dir);
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_fallocate:
    case SYS_ftruncate:
    case SYS_sendfile: return names_original(pid, a[0], original);
    case SYS_copy_file_range: return names_original(pid, a[2], original);
    default: return false;
  }
}

struct Run_setup {
  std::vector<std::string> argv;
  std::string dir;  // the working directory, a real path
  uid_t uid;
  gid_t gid;
  uint64_t file_limit = 0;
  Trigger trigger = no_trigger;
  int sig = 0;
  struct stat original = {};
  std::string err_file;
};

Outcome run_program(const Run_setup& s) {
  Outcome o;
  int err = open(s.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string path = harness::program(s.argv[0]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err, 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    if (s.file_limit) {
      struct rlimit rl = {s.file_limit, s.file_limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    if (s.uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(s.gid) != 0 || setuid(s.uid) != 0)) _exit(126);
    setenv("LC_ALL", "C", 1);
    if (s.trigger != no_trigger && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execv(path.c_str(), args.data());
    _exit(127);
  }
  close(err);
  int status = 0;
  bool done = false;
  if (s.trigger != no_trigger) {
    waitpid(pid, &status, 0);  // the stop at the program's start
    done = !WIFSTOPPED(status);
    if (!done) ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass_on = 0;
    while (!done) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(pass_on)));
      pass_on = 0;
      waitpid(pid, &status, 0);
      if (!WIFSTOPPED(status)) {
        done = true;
        break;
      }
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        pass_on = WSTOPSIG(status);
        continue;
      }
      __ptrace_syscall_info info = {};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && at_trigger(pid, info, s.trigger, s.dir, s.original)) {
        kill(pid, s.sig);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        o.signalled = true;
        break;
      }
    }
  }
  if (!done) waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  o.untraceable = s.trigger != no_trigger && o.status == 125;
  if (WIFSIGNALED(status)) o.sig = WTERMSIG(status);
  o.err = harness::read_file(s.err_file);
  return o;
}

// ------------------------------------------------------------ one cell

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

std::string real_path(const std::string& path) {
  char* p = realpath(path.c_str(), nullptr);
  std::string r = p ? p : path;
  free(p);
  return r;
}

struct Table {
  std::string root;       // holds the cells and the inputs
  std::string new_member;  // what tuk r adds
  bool as_root = geteuid() == 0;
  // The unprivileged user the cells run as when the test runs as root,
  // so that permissions are what an ordinary user meets.
  uid_t uid = as_root ? 65534 : getuid();
  gid_t gid = as_root ? 65534 : getgid();
  int cells = 0;
};

struct Inputs {
  std::string old_bytes, new_bytes;
};

// Runs one cell's program once; "old", "new" or "FAIL: why".
std::string run_once(Table& t, const Tool& tool, const Condition& c, const Inputs& in, bool hard, Trigger trigger) {
  std::string dir = t.root + "/cell" + std::to_string(++t.cells);
  mkdir(dir.c_str(), 0755);
  bool mounted = false;
  auto fail = [&](const std::string& why) { return "FAIL: " + why; };
  if (c.kind == full_fs) {
    // Root without the right to mount (a container) cannot have this one.
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) return "skip";
    mounted = true;
  }
  struct Unmount {
    std::string dir;
    bool on;
    ~Unmount() {
      chmod(dir.c_str(), 0755);
      if (on) umount2(dir.c_str(), MNT_DETACH);
    }
  } unmount{dir, mounted};

  std::string file = dir + "/f";
  std::string target = c.kind == sym_link ? dir + "/real" : file;
  harness::write_file(target, in.old_bytes);
  if (c.kind == sym_link && symlink("real", file.c_str()) != 0) return fail("symlink");
  std::set<std::string> expected_names = {"f"};
  if (c.kind == sym_link) expected_names.insert("real");
  if (hard) {
    if (link(file.c_str(), (dir + "/g").c_str()) != 0) return fail("link");
    expected_names.insert("g");
  }
  uid_t owner = c.kind == other_owner ? 1234 : t.uid;
  gid_t group = c.kind == other_owner ? 1234 : t.gid;
  if (t.as_root) {
    if (chown(dir.c_str(), t.uid, t.gid) != 0 || chown(target.c_str(), owner, group) != 0) return fail("chown");
    if (c.kind == sym_link && lchown(file.c_str(), t.uid, t.gid) != 0) return fail("chown");
  }
  mode_t mode = c.kind == set_id ? 06755 : c.kind == read_only_file ? 0444 : 0644;
  chmod(target.c_str(), mode);
  struct stat original;
  stat(target.c_str(), &original);

  if (c.kind == full_fs) {
    // Room for the finished temporary and half of what the file grows by:
    // the copy back into the linked file cannot be whole.
    auto pages = [](size_t n) { return (n + 4095) / 4096; };
    size_t old_pages = pages(in.old_bytes.size()), new_pages = pages(in.new_bytes.size());
    size_t keep = (new_pages + (new_pages > old_pages ? (new_pages - old_pages) / 2 : 0)) * 4096;
    struct statvfs vfs;
    if (statvfs(dir.c_str(), &vfs) != 0) return fail("statvfs");
    size_t free_bytes = size_t(vfs.f_bavail) * vfs.f_bsize;
    if (free_bytes < keep) return fail("tmpfs too small");
    std::string filler = dir + "/filler";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || posix_fallocate(fd, 0, off_t(free_bytes - keep)) != 0) return fail("filler");
    close(fd);
    expected_names.insert("filler");
  }
  if (c.kind == read_only_dir) chmod(dir.c_str(), 0555);

  Run_setup s;
  for (const std::string& a : tool.args) s.argv.push_back(a == "{new}" ? t.new_member : a);
  s.dir = real_path(dir);
  s.uid = c.kind == other_owner ? geteuid() : t.uid;
  s.gid = c.kind == other_owner ? getegid() : t.gid;
  if (c.kind == file_limit) s.file_limit = in.new_bytes.size() - 1;
  s.trigger = trigger;
  s.sig = c.sig;
  s.original = original;
  s.err_file = t.root + "/stderr";
  Outcome o = run_program(s);
  chmod(dir.c_str(), 0755);
  if (o.untraceable) return "skip";

  std::string what = "status " + std::to_string(o.status) + (o.sig ? " signal " + std::to_string(o.sig) : "") +
                     (o.err.empty() ? "" : ", " + o.err.substr(0, o.err.find('\n')));
  std::string now = harness::read_file(target);
  std::string verdict = now == in.old_bytes ? "old" : now == in.new_bytes ? "new" : "";
  if (verdict.empty()) return fail("file neither old nor new (" + std::to_string(now.size()) + " bytes; " + what + ")");
  if (verdict == "old" && o.status == 0) return fail("unchanged, yet status 0");
  if (verdict == "new" && o.status != 0 && !o.sig) return fail("changed, yet " + what);
  // A refusal names the system's reason.
  if (c.kind == read_only_dir && verdict == "old" && o.err.find(strerror(EACCES)) == std::string::npos)
    return fail("refused without the reason (" + what + ")");
  if (names_in(dir) != expected_names) {
    std::string left;
    for (const std::string& n : names_in(dir))
      if (!expected_names.count(n)) left += " " + n;
    return fail("left beside it:" + left + " (" + what + ")");
  }
  struct stat st, lst;
  if (stat(target.c_str(), &st) != 0 || lstat(file.c_str(), &lst) != 0) return fail("stat");
  if (c.kind == sym_link && !S_ISLNK(lst.st_mode)) return fail("the link became a file");
  if (hard) {
    struct stat g;
    if (stat((dir + "/g").c_str(), &g) != 0 || g.st_ino != st.st_ino) return fail("the hard link was broken");
  }
  if ((st.st_mode & 07777) != mode) return fail("mode " + std::to_string(st.st_mode & 07777));
  if (st.st_uid != owner || st.st_gid != group) return fail("owner");
  if (trigger != no_trigger && !o.signalled && !(tool.label == std::string("hedra") && trigger == temp_closed))
    return fail("the signal's point never came");
  return verdict;
}

// Builds the object, its archive and each program's result without any
// hostile condition: the "new" bytes of every cell.
bool make_inputs(Table& t, std::vector<Inputs>& inputs) {
  Temp_dir& scratch = *new Temp_dir;  // lives with the process: its files are the inputs
  std::string source;
  for (int i = 0; i < 40; ++i)
    source += "struct s" + std::to_string(i) + " { int a, b[" + std::to_string(i + 1) + "]; };\n" + "int f" +
              std::to_string(i) + "(struct s" + std::to_string(i) + "* p) { return p->a + p->b[" +
              std::to_string(i) + "]; }\n";
  std::string object = harness::compile(scratch, "a.c", source, harness::Target::arm, {"-g"});
  if (object.empty()) return false;
  std::string bytes = harness::read_file(object);
  std::string ref = scratch.path() + "/ref";
  mkdir(ref.c_str(), 0755);
  for (const char* m : {"a.o", "b.o", "c.o"}) harness::write_file(ref + "/" + m, bytes);
  t.new_member = scratch.path() + "/new.o";
  harness::write_file(t.new_member, bytes);
  chmod(scratch.path().c_str(), 0755);
  chmod(t.new_member.c_str(), 0644);
  if (harness::run({"tuk", "rcS", "lib.a", "a.o", "b.o", "c.o"}, {.cwd = ref}).status != 0) return false;
  std::string archive = harness::read_file(ref + "/lib.a");
  for (const Tool& tool : tools()) {
    Inputs in;
    in.old_bytes = tool.archive ? archive : bytes;
    harness::write_file(ref + "/f", in.old_bytes);
    std::vector<std::string> argv;
    for (const std::string& a : tool.args) argv.push_back(a == "{new}" ? t.new_member : a);
    harness::Run_result r = harness::run(argv, {.cwd = ref});
    in.new_bytes = harness::read_file(ref + "/f");
    if (r.status != 0 || in.new_bytes == in.old_bytes) {
      ADD_FAILURE() << tool.label << " made no new result: " << r.err;
      return false;
    }
    inputs.push_back(in);
  }
  return true;
}

TEST(Rewrite, EveryCellLeavesTheFileWholeAndNothingBeside) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir root;
  chmod(root.path().c_str(), 0755);
  Table t;
  t.root = root.path();
  std::vector<Inputs> inputs;
  ASSERT_TRUE(make_inputs(t, inputs));
  if (t.uid != getuid()) {
    // A build tree the unprivileged user cannot reach: the cells run as
    // root, which keeps every check but the permission ones meaningful.
    Run_setup probe;
    probe.argv = {"strip", "--version"};
    probe.dir = real_path(t.root);
    probe.uid = t.uid;
    probe.gid = t.gid;
    probe.err_file = t.root + "/stderr";
    if (run_program(probe).status != 0) {
      t.uid = getuid();
      t.gid = getgid();
      printf("(the programs cannot run as user %d here: the cells run as root)\n", 65534);
    }
  }

  std::string grid = "\n" + std::string(18, ' ');
  for (const Tool& tool : tools()) grid += std::string(tool.label) + std::string(11 - strlen(tool.label), ' ');
  grid += "\n";
  std::vector<std::string> failures;
  for (const Condition& c : conditions) {
    std::string row = std::string(c.label) + std::string(18 - strlen(c.label), ' ');
    for (size_t i = 0; i < tools().size(); ++i) {
      const Tool& tool = tools()[i];
      std::string cell;
      if ((c.kind == full_fs || c.kind == other_owner) && !t.as_root) {
        cell = "skip";
      } else if (c.kind == interrupt) {
        // The finished temporary of a plain file; then the copy back into
        // a linked one.
        std::string a = run_once(t, tool, c, inputs[i], false, temp_closed);
        std::string b = run_once(t, tool, c, inputs[i], true, original_changed);
        for (const std::string* r : {&a, &b})
          if (r->compare(0, 4, "FAIL") == 0) failures.push_back(std::string(c.label) + " / " + tool.label + ": " + *r);
        cell = (a.compare(0, 4, "FAIL") == 0 ? "FAIL" : a) + "/" + (b.compare(0, 4, "FAIL") == 0 ? "FAIL" : b);
      } else {
        bool hard = c.kind == hard_link || c.kind == full_fs || c.kind == file_limit;
        cell = run_once(t, tool, c, inputs[i], hard, no_trigger);
        if (cell.compare(0, 4, "FAIL") == 0) {
          failures.push_back(std::string(c.label) + " / " + tool.label + ": " + cell);
          cell = "FAIL";
        }
      }
      row += cell + std::string(cell.size() < 11 ? 11 - cell.size() : 1, ' ');
    }
    grid += row + "\n";
  }
  if (grid.find("skip") != std::string::npos)
    grid += "(skip: a full file system needs root with the right to mount, another owner needs root, the signals\n"
            " need a system that lets a test trace its child)\n";
  printf("%s", grid.c_str());
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace

namespace {

// Under an address-space limit below what a 16 MiB object needs, the
// programs that read it give the out-of-memory message and status 1, and
// leave the file as it was with nothing beside it.
TEST(Rewrite, OutOfMemoryIsAMessageAndLeavesNothing) {
  if (!harness::have_clang() || !harness::have_arm_sysroot()) GTEST_SKIP() << "no clang or ARM C library";
  Temp_dir d;
  std::string object = harness::compile(d, "big.c", "char big[16 << 20] = {1};\nint f(void) { return big[5]; }\n");
  ASSERT_EQ(harness::run({"tuk", "rc", "big.a", "big.o"}, {.cwd = d.path()}).status, 0);
  std::string object_bytes = harness::read_file(object), archive_bytes = harness::read_file(d.file("big.a"));
  std::set<std::string> names = names_in(d.path());
  const std::vector<std::vector<std::string>> runs = {
      {"size", "big.o"}, {"quib", "big.o"},          {"strip", "big.o"},
      {"tuk", "t", "big.a"}, {"tuk", "r", "big.a", "big.c"}, {"ixle", "big.a"},
  };
  for (const std::vector<std::string>& argv : runs) {
    harness::Run_result r = harness::run(argv, {.cwd = d.path(), .max_address_space = uint64_t(12) << 20});
    std::string what = argv[0] + " " + argv[1];
    EXPECT_EQ(r.status, 1) << what << ": " << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("\n" + argv[0] + ": out of memory allocating [0-9]+ bytes after a "
                                                                    "total of [0-9]+ bytes\n")))
        << what << ": " << r.err;
    EXPECT_EQ(names_in(d.path()), names) << what;
    EXPECT_EQ(harness::read_file(object), object_bytes) << what;
    EXPECT_EQ(harness::read_file(d.file("big.a")), archive_bytes) << what;
  }
}

}  // namespace
