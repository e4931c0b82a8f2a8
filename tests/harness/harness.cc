/*
 * Runs programs as child processes and compares their output, exit status and files with expected
 * values. check_program_cases gives each case a Temp_dir, fills it, replaces the placeholders,
 * calls run() there and hands the captured text to check_text. run() resolves the program through
 * find_program, builds the child's environment, then feeds and drains the child through three
 * pipes until both outputs close or the deadline passes. Mismatches are gtest failures that do not
 * stop the test, so later cases still run.
 */
#include "harness/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace harness {

std::string bin_dir() { return VELMOR_BIN_DIR; }
std::string source_dir() { return VELMOR_SOURCE_DIR; }
std::string program(const std::string& name) { return bin_dir() + "/" + name; }

const std::vector<std::string>& own_programs() {
  // Split once, at the first call; the static keeps the returned reference valid for later
  // callers.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    std::istringstream s(VELMOR_PROGRAM_NAMES);
    for (std::string n; s >> n;) v.push_back(n);
    return v;
  }();
  return names;
}

std::string find_program(const std::string& name, const std::string& bin,
                         const std::vector<std::string>& own) {
  if (std::find(own.begin(), own.end(), name) == own.end()) return name;
  std::string path = bin + "/" + name;
  // A file that is there but may not be executed counts as missing too.
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

Temp_dir::Temp_dir() {
  // mkdtemp creates the last folder alone, so its parent has to be there first.
  std::filesystem::create_directories(VELMOR_TEST_TMP);
  std::string tmpl = std::string(VELMOR_TEST_TMP) + "/t.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
  }
  path_ = buf.data();
}

Temp_dir::~Temp_dir() {
  std::error_code ec;
  // Setting HARNESS_KEEP, even to an empty value, leaves the folder for inspection. The error_code
  // form keeps a failed removal from throwing out of the destructor.
  if (getenv("HARNESS_KEEP") == nullptr) std::filesystem::remove_all(path_, ec);
}

std::string Temp_dir::write(const std::string& name, const std::string& contents) const {
  std::string p = file(name);
  // The name may hold folders: for "a/b.txt" the folder "a" is made first.
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  write_file(p, contents);
  return p;
}

// A file that cannot be opened reads as an empty string, so callers that must tell it from an
// empty file ask file_exists first.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << contents;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

namespace {

// Reads to the end of the stream and never asks for a size, since files in /proc report a size of
// 0.
std::string read_proc_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// What each thread of a child that did not end in time is doing, from
// /proc, for the failure message: its state, where it waits in the kernel
// and its system call (number, arguments, stack pointer, program counter),
// then the words of its stack that point into the program's own code, as
// offsets in the program for brenn -e to name: its return addresses, among
// older values left there.
std::string describe_threads(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  // When the link cannot be read, exe stays empty, no mapping counts as the program's own, and the
  // stack words are left out.
  const std::string exe = std::filesystem::read_symlink(proc + "/exe", ec).string();
  struct Range {
    uint64_t start, end;
    bool code;  // the program's own
  };
  std::vector<Range> ranges;
  uint64_t base = 0;
  std::ifstream maps(proc + "/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start, end, offset;
    char perms[5];
    int path_at = 0;
    // A line reads "start-end perms offset device inode path". The device and inode are skipped,
    // and %n stores the column where the path starts. %n does not add to the count sscanf returns,
    // hence the test against 4.
    if (sscanf(line.c_str(), "%llx-%llx %4s %llx %*s %*s %n", &start, &end, perms, &offset,
               &path_at) < 4)
      continue;
    bool own = path_at > 0 && !exe.empty() && line.compare(path_at, std::string::npos, exe) == 0;
    // The mapping of the file's first byte is the load address. With base 0x555500000000, a stack
    // word 0x555500001234 is printed as 0x1234.
    if (own && offset == 0 && base == 0) base = start;
    ranges.push_back({start, end, own && perms[2] == 'x'});
  }
  int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  std::string out;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/task", ec)) {
    const std::string task = entry.path().string();
    const std::string stat = read_proc_file(task + "/stat");
    // The state follows the command's name, which may hold any character.
    size_t name_end = stat.rfind(')');
    // In "12 (sh) S 1" the last ')' is at index 6 and the state at index 8.
    char state =
        name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
    const std::string call = read_proc_file(task + "/syscall");
    out += "  thread " + entry.path().filename().string() + " " + state + " " +
           read_proc_file(task + "/wchan") + " | " + call + "\n";
    // "number, six arguments, sp, pc" while in a system call.
    std::istringstream fields(call);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // Nine fields mean that the thread is inside a system call and its stack pointer is known. A
    // running thread gives a single word, so it gets the line above and no stack words.
    if (mem < 0 || f.size() != 9 || base == 0) continue;
    uint64_t sp = std::strtoull(f[7].c_str(), nullptr, 16);
    auto stack = std::find_if(ranges.begin(), ranges.end(),
                              [sp](const Range& r) { return sp >= r.start && sp < r.end; });
    if (stack == ranges.end()) continue;
    // Reads from the stack pointer towards the older frames, up to the end of the mapping but at
    // most 64 KiB, which is 8192 words.
    std::vector<uint64_t> words(std::min<uint64_t>(stack->end - sp, 64 << 10) / 8);
    // In /proc/<pid>/mem the file offset is the address in the child.
    ssize_t got = pread(mem, words.data(), words.size() * 8, static_cast<off_t>(sp));
    if (got <= 0) continue;
    std::string frames;
    int count = 0;
    // A short read is fine: the scan covers the whole words that arrived and stops after 40 hits.
    for (size_t i = 0; i < static_cast<size_t>(got) / 8 && count < 40; ++i) {
      uint64_t w = words[i];
      for (const Range& r : ranges) {
        if (!r.code || w < r.start || w >= r.end) continue;
        char text[24];
        snprintf(text, sizeof text, " 0x%llx", static_cast<unsigned long long>(w - base));
        frames += text;
        ++count;
        break;
      }
    }
    if (!frames.empty()) out += "    stack words in " + exe + ":" + frames + "\n";
  }
  if (mem >= 0) close(mem);
  return out;
}

}  // namespace

Run_result run(const std::vector<std::string>& argv, const Run_options& opts) {
  Run_result r;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the new program; the copies dup2 makes as 0, 1 and 2
  // do not inherit the flag and stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  std::string exe = argv[0];
  // A name with a slash is used as given. A bare name of the project's becomes a full path, or an
  // empty string when it is not built.
  if (exe.find('/') == std::string::npos) exe = find_program(exe, bin_dir(), own_programs());
  if (exe.empty()) {
    ADD_FAILURE() << "harness: " << argv[0] << " is one of the project's programs but is not in "
                  << bin_dir();
    r.status = 127;
    r.err = "harness: " + argv[0] + " is not built\n";
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    return r;
  }
  std::string path_var = bin_dir();
  if (const char* p = getenv("PATH")) path_var += std::string(":") + p;

  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // Names that are set below are dropped here, so the inherited value does not sit beside the
    // new one.
    if (key == "PATH" || key == "LC_ALL" || opts.env.count(key)) continue;
    envs.push_back(kv);
  }
  envs.push_back("PATH=" + path_var);
  // An LC_ALL entry in opts.env replaces the default, and one with a null value leaves the
  // variable unset.
  if (!opts.env.count("LC_ALL")) envs.push_back("LC_ALL=C");
  for (auto& [k, v] : opts.env)
    if (v) envs.push_back(k + "=" + *v);
  // These arrays point into the strings of envs and argv, so neither may change between here and
  // the exec. Both lists must end in a null pointer.
  std::vector<char*> envp, args;
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // 126 stands for a folder that cannot be entered, and 127 below for a program that cannot be
    // started. _exit skips the exit handlers and buffers copied from the test process.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (opts.max_open_files > 0) {
      struct rlimit rl = {rlim_t(opts.max_open_files), rlim_t(opts.max_open_files)};
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (opts.max_address_space > 0) {
      struct rlimit rl = {rlim_t(opts.max_address_space), rlim_t(opts.max_address_space)};
      setrlimit(RLIMIT_AS, &rl);
    }
    if (opts.max_file_size > 0) {
      struct rlimit rl = {rlim_t(opts.max_file_size), rlim_t(opts.max_file_size)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    // Must come before execvp, which looks up a bare name through the PATH of the current
    // environment. The program still sees argv[0] as the caller wrote it, even when exe is a full
    // path.
    environ = envp.data();
    execvp(exe.c_str(), args.data());
    fprintf(stderr, "harness: cannot run %s: %s\n", args[0], strerror(errno));
    _exit(127);
  }
  // While the parent held a write end of the output pipes, its reads would never come to an end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed standard input and drain both outputs without deadlocking.
  signal(SIGPIPE, SIG_IGN);
  size_t in_done = 0;
  // With nothing to send, closing at once gives the child an immediate end of input.
  if (opts.stdin_text.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of a large input could stall here while the child is itself stalled on a
    // full output pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int io = -1, oo = -1, eo = -1;
    if (out_open) { fds[n] = {out[0], POLLIN, 0}; oo = n++; }
    if (err_open) { fds[n] = {err[0], POLLIN, 0}; eo = n++; }
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; io = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // The threads must be described before the kill, while /proc still shows them. The waitpid
    // after the loop then reaps the child and records SIGKILL.
    if (left <= 0) {
      r.err += "\nharness: " + argv[0] + " timed out after " + std::to_string(opts.timeout) +
               " s; its threads:\n" + describe_threads(pid);
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    int pr = poll(fds, n, static_cast<int>(left));
    // After an interrupted poll the revents are not filled in, so start over with the time that is
    // left.
    if (pr < 0 && errno == EINTR) continue;
    // Any event counts, a hang-up included: the read then returns what is still buffered, or 0 at
    // the end, which closes this side.
    if (oo >= 0 && fds[oo].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k <= 0) out_open = false; else r.out.append(buf, static_cast<size_t>(k));
    }
    if (eo >= 0 && fds[eo].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k <= 0) err_open = false; else r.err.append(buf, static_cast<size_t>(k));
    }
    if (io >= 0 && fds[io].revents) {
      ssize_t k = write(in[1], opts.stdin_text.data() + in_done, opts.stdin_text.size() - in_done);
      if (k > 0) in_done += static_cast<size_t>(k);
      // A child may exit or close its input early. The write then fails with EPIPE, as SIGPIPE is
      // ignored, and the rest of the input is given up.
      if (k < 0 && errno != EAGAIN) in_done = opts.stdin_text.size();
      if (in_done >= opts.stdin_text.size()) { close(in[1]); in[1] = -1; }
    }
  }
  // Still open when the loop ended before all the input was taken.
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(ws)) {
    r.status = WEXITSTATUS(ws);
  } else if (WIFSIGNALED(ws)) {
    r.signal = WTERMSIG(ws);
    r.status = -1;
  }
  return r;
}

// Contains and regex look for a match anywhere in the text; exact compares it whole, final newline
// included.
std::string check_text(const Text_check& want, const std::string& got) {
  switch (want.kind) {
    case Text_check::any:
      return "";
    case Text_check::exact:
      if (got == want.text) return "";
      return "expected exactly:\n" + want.text + "\n--- got:\n" + got;
    case Text_check::contains:
      if (got.find(want.text) != std::string::npos) return "";
      return "expected to contain:\n" + want.text + "\n--- got:\n" + got;
    case Text_check::not_contains:
      if (got.find(want.text) == std::string::npos) return "";
      return "expected not to contain:\n" + want.text + "\n--- got:\n" + got;
    case Text_check::regex:
      if (std::regex_search(got, std::regex(want.text))) return "";
      return "expected to match /" + want.text + "/\n--- got:\n" + got;
  }
  return "";
}

namespace {

std::string substitute(std::string s, const std::string& dir) {
  auto replace_all = [&](const std::string& from, const std::string& to) {
    // Stepping over the inserted text keeps a replacement that itself holds the placeholder from
    // being expanded for ever.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
      s.replace(p, from.size(), to);
  };
  replace_all("{dir}", dir);
  replace_all("{src}", source_dir());
  return s;
}

}  // namespace

void check_program_cases(const std::string& prog, const std::vector<Program_case>& cases) {
  for (const Program_case& c : cases) {
    SCOPED_TRACE("case: " + c.name);
    Temp_dir dir;
    for (auto& [name, contents] : c.files) dir.write(name, substitute(contents, dir.path()));
    std::vector<std::string> argv = {prog};
    for (auto& a : c.args) argv.push_back(substitute(a, dir.path()));
    Run_options opts;
    // Standard input and environment values are passed as they are; placeholders work in
    // arguments, file contents and expected texts.
    opts.stdin_text = c.stdin_text;
    opts.cwd = dir.path();
    opts.env = c.env;
    Run_result r = run(argv, opts);
    EXPECT_FALSE(r.timed_out) << c.name << ": timed out";
    EXPECT_EQ(r.signal, 0) << c.name << ": killed by signal " << r.signal << "\nstderr:\n" << r.err;
    EXPECT_EQ(r.status, c.status) << c.name << ": exit status\nstderr:\n" << r.err;
    Text_check out = c.out, err = c.err;
    out.text = substitute(out.text, dir.path());
    err.text = substitute(err.text, dir.path());
    if (std::string m = check_text(out, r.out); !m.empty()) ADD_FAILURE() << c.name << ": stdout " << m;
    if (std::string m = check_text(err, r.err); !m.empty()) ADD_FAILURE() << c.name << ": stderr " << m;
    for (const File_check& f : c.expect_files) {
      std::string p = dir.file(f.path);
      EXPECT_EQ(file_exists(p), f.exists) << c.name << ": file " << f.path;
      // A file that is wrongly absent was reported just above, so its contents are not compared as
      // well.
      if (f.exists && file_exists(p)) {
        Text_check want = f.contents;
        want.text = substitute(want.text, dir.path());
        if (std::string m = check_text(want, read_file(p)); !m.empty())
          ADD_FAILURE() << c.name << ": file " << f.path << " " << m;
      }
    }
    // Runs last, while the case's folder still exists; dir removes it at the end of this pass.
    if (c.extra) c.extra(dir.path(), r);
  }
}

}  // namespace harness
