// jex.vantor as a program: library search, opening inputs, the output
// removed on failure, and many inputs with few descriptors; links that fail,
// are interrupted, run out of space or of memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"
#include "elf/byteorder.h"

namespace {

using harness::contains;
using harness::exact;
using harness::not_contains;

// A link whose inputs hold nothing writes an empty program and says nothing.
const char nothing[] = "";

// a/ has libx.a; b/ has libx.so, libw.so, libw.a and libz.so.1.
const std::map<std::string, std::string> libraries = {
    {"a/libx.a", "!<arch>\n"}, {"b/libx.so", "!<arch>\n"}, {"b/libw.so", "!<arch>\n"},
    {"b/libw.a", "!<arch>\n"}, {"b/libz.so.1", "!<arch>\n"}, {"b/only.o", "!<arch>\n"},
};

std::string opened(const std::string& path) {
  return "jex.vantor: Attempt to open " + path + " succeeded\n";
}

TEST(Link, library_search) {
  std::vector<harness::Program_case> cases = {
      {.name = "an earlier directory wins over shared first",
       .args = {"--debug=files", "-L", "a", "-L", "b", "-lx"}, .status = 0,
       .err = contains(opened("a/libx.a"))},
      {.name = "shared before static in one directory",
       .args = {"--debug=files", "-Lb", "-lw"}, .status = 0, .err = contains(opened("b/libw.so"))},
      {.name = "-Bstatic", .args = {"--debug=files", "-Lb", "-Bstatic", "-lw"}, .status = 0,
       .err = contains(opened("b/libw.a"))},
      {.name = "-dn", .args = {"--debug=files", "-Lb", "-dn", "-lw"}, .status = 0,
       .err = contains(opened("b/libw.a"))},
      {.name = "-static anywhere", .args = {"--debug=files", "-Lb", "-lw", "-static"},
       .status = 0, .err = contains(opened("b/libw.a"))},
      {.name = "-Bdynamic again", .args = {"--debug=files", "-Lb", "-Bstatic", "-Bdynamic", "-lw"},
       .status = 0, .err = contains(opened("b/libw.so"))},
      {.name = "exact name", .args = {"--debug=files", "-Lb", "-l:libz.so.1"}, .status = 0,
       .err = contains(opened("b/libz.so.1"))},
      {.name = "missing candidates are traced", .args = {"--debug=files", "-La", "-Lb", "-lw"},
       .status = 0,
       .err = contains("jex.vantor: Attempt to open a/libw.so failed\n"
                       "jex.vantor: Attempt to open a/libw.a failed\n")},
      {.name = "missing library", .args = {"-La", "-lmissing"}, .status = 1,
       .err = exact("jex.vantor: error: cannot find -lmissing\n")},
      {.name = "missing exact name", .args = {"-Lb", "-l:libz.so.2"}, .status = 1,
       .err = exact("jex.vantor: error: cannot find libz.so.2\n")},
      {.name = "only static wanted", .args = {"-Lb", "-Bstatic", "-lx"}, .status = 1,
       .err = exact("jex.vantor: error: cannot find -lx\n")},
      {.name = "missing -L directory is empty", .args = {"-L", "nowhere", "-La", "-lx"},
       .status = 0, .err = exact(nothing)},
      {.name = "plain names are not searched", .args = {"-Lb", "only.o"}, .status = 1,
       .err = exact("jex.vantor: error: cannot open only.o: No such file or directory\n")},
      {.name = "absolute missing", .args = {"/nonexistent/x.o"}, .status = 1,
       .err = exact("jex.vantor: error: cannot open /nonexistent/x.o: No such file or "
                    "directory\n")},
      {.name = "with threads",
       .args = {"--threads", "--thread-count=4", "-La", "-Lb", "-lx", "-lw", "-l:libz.so.1"},
       .status = 0, .err = exact(nothing)},
      {.name = "errors are all reported",
       .args = {"--threads", "--thread-count=4", "-Lb", "-lq", "-lr", "-lw"},
       .status = 1, .err = harness::matches("^(jex.vantor: error: cannot find -l[qr]\n){2}$")},
  };
  for (auto& c : cases) c.files = libraries;
  harness::check_program_cases("jex.vantor", cases);
}

// Symbols named on the command line when no input gives the link its
// target (found by fuzzing the command line: internal errors).
TEST(Link, command_line_symbols_without_objects) {
  std::vector<harness::Program_case> cases = {
      {.name = "-u with an empty archive", .args = {"-u", "zz", "a/libx.a"}, .status = 0,
       .err = exact(nothing)},
      {.name = "--export-dynamic-symbol with an empty archive",
       .args = {"-shared", "--export-dynamic-symbol=zz", "a/libx.a"}, .status = 0,
       .err = exact(nothing)},
      {.name = "-u with a missing input", .args = {"-u", "zz", "missing.o"}, .status = 1,
       .err = exact("jex.vantor: error: cannot open missing.o: No such file or directory\n")},
  };
  for (auto& c : cases) c.files = libraries;
  harness::check_program_cases("jex.vantor", cases);
}

TEST(Link, output_removed_only_on_failure_and_only_when_ordinary) {
  std::vector<harness::Program_case> cases = {
      {.name = "a failed link leaves an older output", .args = {"-o", "out"}, .status = 1,
       .err = exact("jex.vantor: fatal error: no input files\n"), .files = {{"out", "old"}},
       .expect_files = {{.path = "out", .contents = exact("old")}}},
      {.name = "usage errors come before the options are known",
       .args = {"-o", "out", "--bogus"}, .status = 1, .files = {{"out", "old"}},
       .expect_files = {{.path = "out", .exists = true}}},
      {.name = "a fatal value error too", .args = {"-o", "out", "--thread-count=x"}, .status = 1,
       .files = {{"out", "old"}}, .expect_files = {{.path = "out", .exists = true}}},
      {.name = "unwritable map file is counted", .args = {"-Map", "nodir/x.map", "-o", "out"},
       .status = 1,
       .err = exact("jex.vantor: error: cannot open map file nodir/x.map: No such file or "
                    "directory\njex.vantor: fatal error: no input files\n")},
  };
  harness::check_program_cases("jex.vantor", cases);

  harness::Temp_dir dir;
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  harness::Run_result r = harness::run({"jex.vantor", "-o", fifo});
  EXPECT_EQ(r.status, 1);
  struct stat st;
  EXPECT_EQ(lstat(fifo.c_str(), &st), 0) << "a pipe named by -o stays";
}

// 300 inputs with room for 64 descriptors: released descriptors are
// closed as the system runs out, and every input is still read.
TEST(Link, many_inputs_few_descriptors) {
  harness::Temp_dir dir;
  std::vector<std::string> args = {"jex.vantor"};
  for (int i = 0; i < 300; ++i) {
    std::string name = "in" + std::to_string(i) + ".o";
    dir.write(name, "!<arch>\n");
    args.push_back(name);
  }
  for (const char* threads : {"--no-threads", "--threads"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin() + 1, {threads, "--thread-count=4"});
    harness::Run_options opts;
    opts.cwd = dir.path();
    opts.max_open_files = 64;
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, nothing);
  }
}

// The output file as it was before the link and as the link leaves it: a
// new or replaced file gets the mode of a program (or of an object, -r),
// an empty file keeps its inode, and nothing but the output is left in the
// directory, whether the file is mapped for writing or written at close.
TEST(Link, output_file_mode_and_identity) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* before;  // contents of an existing output, null for none
    mode_t mode;
    bool same_inode;
  };
  const Row rows[] = {
      {"new", {}, nullptr, 0777, false},
      {"new, written at close", {"--no-mmap-output-file"}, nullptr, 0777, false},
      {"new object", {"-r"}, nullptr, 0666, false},
      {"replaces a full file", {}, "old bytes", 0777, false},
      {"replaces a full file, written at close", {"--no-mmap-output-file"}, "old bytes", 0777,
       false},
      // Read bits 0640 gain execute bits 0110.
      {"an empty file is written in place", {}, "", 0750, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::Temp_dir dir;
    dir.write("in.a", "!<arch>\n");
    ino_t before = 0;
    if (row.before != nullptr) {
      std::string path = dir.write("out", row.before);
      ASSERT_EQ(chmod(path.c_str(), 0640), 0);
      // A second name holds the old inode, so that its number is not
      // handed to the new file.
      ASSERT_EQ(link(path.c_str(), dir.file("old").c_str()), 0);
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      before = st.st_ino;
    }
    std::vector<std::string> argv = {"jex.vantor", "-o", "out", "in.a"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r = harness::run(argv, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("out").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode & ~mask);
    if (row.before != nullptr) {
      EXPECT_EQ(st.st_ino == before, row.same_inode);
      if (!row.same_inode) {
        EXPECT_EQ(harness::read_file(dir.file("old")), row.before) << "the old file was written";
      }
    }
    harness::Run_result ls = harness::run({"sh", "-c", "ls -A"}, opts);
    EXPECT_EQ(ls.out, row.before != nullptr ? "in.a\nold\nout\n" : "in.a\nout\n")
        << "a temporary file is left behind";
  }
}

TEST(Link, huge_input_is_refused) {
  harness::Temp_dir dir;
  std::string path = dir.file("huge.o");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  bool sparse = ftruncate(fd, (off_t{1} << 32) + 1) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run({"jex.vantor", "huge.o"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "jex.vantor: error: cannot open huge.o: File too large\n");
}

// An object without global symbols: any number of copies of it link.
const char no_globals_c[] = "__attribute__((used)) static int f(int x) { return x * 3 + 1; }\n";

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool has_temporary(const std::string& dir) {
  for (const std::string& n : listing(dir))
    if (n.rfind("out.", 0) == 0) return true;
  return false;
}

// How a link is stopped: a signal sent once its output's temporary exists,
// the reading end of its standard error closed then (a broken pipe), or a
// limit on the size of files it writes.
enum class Stop { kill, close_pipe, file_limit };

// Runs jex.vantor in `dir` with its standard error on a small pipe: with
// --debug=task it writes a line for every task, so once the pipe is full it
// waits for the test, which stops reading as soon as the temporary appears.
// Returns the wait status; *stopped_in_time says whether the temporary was
// seen before the link ended (a busy machine can let a link run to its end
// between two looks).
int run_and_stop(const std::string& dir, const std::vector<std::string>& args, Stop how,
                 int sig, bool* stopped_in_time) {
  int err[2];
  if (pipe(err) != 0) return -1;
  fcntl(err[0], F_SETPIPE_SZ, 4096);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
    if (how == Stop::file_limit) {
      struct rlimit rl = {8192, 8192};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    close(err[0]);
    std::vector<char*> argv;
    std::string name = "jex.vantor";
    argv.push_back(name.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string path = harness::program("jex.vantor");
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool open_end = true, stopped = how == Stop::file_limit;
  char buf[4096];
  while (open_end && std::chrono::steady_clock::now() < deadline) {
    if (!stopped && has_temporary(dir)) {
      stopped = true;
      if (how == Stop::kill) {
        kill(pid, sig);
      } else {
        close(err[0]);
        open_end = false;
      }
      continue;
    }
    struct pollfd p = {err[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && read(err[0], buf, sizeof buf) <= 0) open_end = false;
  }
  if (open_end) {
    // Whatever else it still says is drained, so that a signal reaches a
    // process that is not stuck on a full pipe.
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd p = {err[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && read(err[0], buf, sizeof buf) <= 0) break;
    }
    close(err[0]);
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  *stopped_in_time = stopped;
  return status;
}

// An old output survives every link that fails or is stopped half-way,
// whether the output is mapped or written at close; nothing else is left.
TEST(Link, old_output_survives_failed_and_interrupted_links) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string object = harness::compile(dir, "s.c", no_globals_c);
  std::string undefined = harness::compile(
      dir, "u.c", "int missing(void);\nint _start(void) { return missing(); }\n",
      harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(object.empty() || undefined.empty());
  std::vector<std::string> many = {"--debug=task", "-r", "-o", "out"};
  for (int i = 0; i < 300; ++i) many.push_back("s.o");
  struct Row {
    const char* name;
    Stop how;
    int sig;  // the signal that ends the link; 0: it exits with status 1
    bool mapped;
  };
  const Row rows[] = {
      {"interrupt", Stop::kill, SIGINT, true},
      {"interrupt, written at close", Stop::kill, SIGINT, false},
      {"termination", Stop::kill, SIGTERM, true},
      {"hang-up, written at close", Stop::kill, SIGHUP, false},
      {"broken pipe", Stop::close_pipe, SIGPIPE, true},
      {"broken pipe, written at close", Stop::close_pipe, SIGPIPE, false},
      {"file size limit", Stop::file_limit, SIGXFSZ, true},
      {"file size limit, written at close", Stop::file_limit, SIGXFSZ, false},
  };
  const std::string old = "old good output\n";
  const std::vector<std::string> inputs = {"out", "s.c", "s.o", "u.c", "u.o"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    harness::write_file(dir.file("out"), old);
    std::vector<std::string> args = many;
    if (!row.mapped) args.insert(args.begin(), "--no-mmap-output-file");
    // A link that ran to its end before it could be stopped is tried again.
    int status = 0;
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
      harness::write_file(dir.file("out"), old);
      status = run_and_stop(dir.path(), args, row.how, row.sig, &stopped);
    }
    EXPECT_TRUE(stopped) << "the link ended before its temporary appeared";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.sig) << "status " << status;
    EXPECT_EQ(listing(dir.path()), inputs);
    EXPECT_EQ(harness::read_file(dir.file("out")), old);
  }
  // A link that reports an error writes its output, but not over the old.
  for (const char* mapping : {"--mmap-output-file", "--no-mmap-output-file"}) {
    SCOPED_TRACE(mapping);
    harness::write_file(dir.file("out"), old);
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r = harness::run({"jex.vantor", mapping, "-o", "out", "u.o"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("undefined reference to 'missing'"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path()), inputs);
    EXPECT_EQ(harness::read_file(dir.file("out")), old);
    // With --noinhibit-exec the link counts as done, and replaces it.
    r = harness::run({"jex.vantor", mapping, "--noinhibit-exec", "-o", "out", "u.o"}, opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(harness::read_file(dir.file("out")).substr(0, 4), "\x7f" "ELF");
    // An empty file is written in place: the failed link removes it.
    harness::write_file(dir.file("out"), "");
    r = harness::run({"jex.vantor", mapping, "-o", "out", "u.o"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(harness::file_exists(dir.file("out")));
  }
}

// What the links cannot mix: a shared object with a static, relocatable or
// non-ELF output, and in a relocatable output objects with split stacks
// and objects without (named in command-line order).  The ones that stop
// at once leave no output.
TEST(Link, inputs_that_cannot_be_mixed) {
  if (!harness::have_clang() || !harness::have_arm_sysroot())
    GTEST_SKIP() << "no clang or C library";
  harness::Temp_dir dir;
  const std::string note = "__asm__(\".section .note.ZOV-split-stack,\\\"\\\",%progbits\");\n";
  const std::string plain = harness::compile(dir, "plain.c", "int plain(int x) { return x - 1; }\n");
  const std::string split = harness::compile(dir, "split.c", note + "int one(int x) { return x + 1; }\n");
  const std::string split2 = harness::compile(dir, "split2.c", note + "int two(int x) { return x + 2; }\n");
  ASSERT_FALSE(plain.empty() || split.empty() || split2.empty());
  const std::string so = harness::arm_libdir() + "/libc.so.6";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  const Row rows[] = {
      {"-static", {"-static", "-e", "0", plain, so}, 1,
       "jex.vantor: error: cannot mix -static with dynamic object " + so + "\n"},
      {"-N makes the link static", {"-N", "-e", "0", plain, so}, 1,
       "jex.vantor: error: cannot mix -static with dynamic object " + so + "\n"},
      {"-r", {"-r", plain, so}, 1,
       "jex.vantor: fatal error: cannot mix -r with dynamic object " + so + "\n"},
      {"binary output", {"--oformat", "binary", "-e", "0", plain, so}, 1,
       "jex.vantor: fatal error: cannot use non-ELF output format with dynamic object " + so + "\n"},
      {"-r, split first", {"-r", split, plain, split2}, 1,
       "jex.vantor: fatal error: cannot mix split-stack '" + split + "' and non-split-stack '" +
           plain + "' when using -r\n"},
      {"-r, split last", {"-r", plain, split}, 1,
       "jex.vantor: fatal error: cannot mix split-stack '" + plain + "' and non-split-stack '" +
           split + "' when using -r\n"},
      {"-r, all split", {"-r", split, split2}, 0, ""},
      {"a dynamic program", {"-e", "0", plain, so}, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unlink(dir.file("out").c_str());
    std::vector<std::string> argv = {"jex.vantor", "-o", dir.file("out")};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    harness::Run_result r = harness::run(argv);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(harness::file_exists(dir.file("out")), row.status == 0);
  }
}

// --noinhibit-exec writes the output whatever the errors were, also those
// found while the inputs were read; without it the old output stays.
TEST(Link, noinhibit_exec_writes_the_output_after_errors) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::string object = harness::compile(
      dir, "st.c", "int missing(void);\nint use(void) { return missing(); }\nvoid _start(void) {}\n",
      harness::Target::arm, {"-fno-pic"});
  ASSERT_FALSE(object.empty());
  const std::string image = harness::read_file(object);
  harness::Mini_elf elf(image);
  ASSERT_EQ(elf.error(), "");
  // A field of a section's header, patched in a copy of the object.
  auto patched = [&](const char* section, unsigned field, uint32_t value) {
    std::string copy = image;
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == section)
        elf::Little::w32(&copy[elf.header().e_shoff + i * 40 + field], value);
    return copy;
  };
  // The name of global symbol `name`, made to point past the string table.
  auto unnamed = [&](const char* name) {
    std::string copy = image;
    const harness::Elf_section* symtab = elf.section(".symtab");
    std::vector<harness::Elf_symbol> symbols = elf.symbols();
    for (size_t i = 0; i < symbols.size(); ++i)
      if (symbols[i].name == name)
        elf::Little::w32(&copy[symtab->hdr.sh_offset + i * 16], 0x7ffffff0);
    return copy;
  };
  struct Row {
    const char* name;
    std::string contents;
    std::string error;
    const char* mode = nullptr;
  };
  const Row rows[] = {
      {"an undefined reference", image, "error: undefined reference to 'missing'"},
      {"a section alignment of 6", patched(".text", 32, 6),
       "error: in.o: invalid alignment 6 for section \".text\""},
      {"a bad relocation entry size", patched(".rel.text", 36, 12),
       "error: in.o: unexpected entsize for reloc section"},
      // What a relocation names is gone.
      {"a symbol without a name", unnamed("missing"), "error: in.o: bad global symbol name"},
      {"-r, a symbol without a name", unnamed("missing"), "error: in.o: bad global symbol name",
       "-r"},
      {"-r, relocations without a name", patched(".rel.text", 0, 0x7ffffff0),
       "error: in.o: bad section name offset", "-r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.write("in.o", row.contents);
    for (bool noinhibit : {false, true}) {
      SCOPED_TRACE(noinhibit ? "--noinhibit-exec" : "without --noinhibit-exec");
      dir.write("out", "old");
      harness::Run_options opts;
      opts.cwd = dir.path();
      std::vector<std::string> argv = {"jex.vantor", "-o", "out", "in.o"};
      if (row.mode != nullptr) argv.push_back(row.mode);
      if (noinhibit) argv.push_back("--noinhibit-exec");
      harness::Run_result r = harness::run(argv, opts);
      // Said once, though the later phases meet the fault again.
      const size_t at = r.err.find(row.error);
      EXPECT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(row.error.substr(row.error.rfind(": ") + 2), at + row.error.size()),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      EXPECT_EQ(r.status, noinhibit ? 0 : 1);
      std::string out = harness::read_file(dir.file("out"));
      if (noinhibit)
        EXPECT_EQ(out.substr(0, 4), "\x7f" "ELF");
      else
        EXPECT_EQ(out, "old");
    }
  }
}

// A local counted for .symtab whose value then has no section (an index
// the target does not know) gives its entry back: with threads, the
// objects after it still number their locals right after the entries
// kept, as one object after the other does.
TEST(Link, local_given_back_after_the_count) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::string first =
      harness::compile(dir, "a.c", "static int ka __attribute__((used)) = 1;\n");
  const std::string second =
      harness::compile(dir, "b.c", "static int kb __attribute__((used)) = 2;\n");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  std::string image = harness::read_file(first);
  harness::Mini_elf elf(image);
  ASSERT_EQ(elf.error(), "");
  std::vector<harness::Elf_symbol> symbols = elf.symbols();
  size_t index = 0;
  while (index < symbols.size() && symbols[index].name != "ka") ++index;
  ASSERT_LT(index, symbols.size());
  elf::Little::w16(&image[elf.section(".symtab")->hdr.sh_offset + index * 16 + 14], 0xff10);
  dir.write("a.o", image);
  harness::Run_options opts;
  opts.cwd = dir.path();
  std::string outputs[2];
  for (int threads = 0; threads < 2; ++threads) {
    SCOPED_TRACE(threads == 1 ? "with threads" : "without threads");
    std::vector<std::string> argv = {"jex.vantor", "-r", "--noinhibit-exec", "-o", "out",
                                     "a.o",        "b.o", "b.o"};
    if (threads == 1) argv.insert(argv.end(), {"--threads", "--thread-count=4"});
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_NE(r.err.find("error: a.o: unknown section index 65296 for local symbol " +
                         std::to_string(index) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    outputs[threads] = harness::read_file(dir.file("out"));
  }
  harness::Mini_elf out(outputs[1]);
  ASSERT_EQ(out.error(), "");
  EXPECT_FALSE(out.symbol("ka").has_value());
  EXPECT_TRUE(out.symbol("kb").has_value());
  EXPECT_EQ(outputs[0], outputs[1]);
}

// Writes `count` copies of the object file `object` into `dir`, named
// STEM0.o, STEM1.o and on, and adds their names to `inputs`.
void add_copies(const harness::Temp_dir& dir, const std::string& object, const std::string& stem,
                int count, std::vector<std::string>* inputs) {
  const std::string bytes = harness::read_file(object);
  for (int i = 0; i < count; ++i) {
    inputs->push_back(stem + std::to_string(i) + ".o");
    dir.write(inputs->back(), bytes);
  }
}

// The outputs of one link in `dir`, made without threads and then with
// two threads in the middle phase; each link must succeed and say nothing.
void link_with_and_without_threads(const harness::Temp_dir& dir,
                                   const std::vector<std::string>& args,
                                   std::string (&outputs)[2]) {
  harness::Run_options opts;
  opts.cwd = dir.path();
  for (int threads = 0; threads < 2; ++threads) {
    SCOPED_TRACE(threads == 1 ? "with threads" : "without threads");
    std::vector<std::string> argv = {"jex.vantor", "-o", "out"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (threads == 1) argv.insert(argv.end(), {"--threads", "--thread-count-middle=2"});
    harness::Run_result r = harness::run(argv, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    outputs[threads] = harness::read_file(dir.file("out"));
  }
}

// With threads the objects' local names are counted in batches, and each
// batch is joined into the string table while the next is counted; the
// names the table holds when a batch starts get its keys while they are
// counted, and only the new ones are joined after.  Copies of one object
// fill three batches of 32 (two threads), then copies of another bring new
// names: the symbol and string tables are those of the link without
// threads, byte for byte.
TEST(Link, local_names_counted_in_batches) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::string a = harness::compile(
      dir, "a.c",
      "static int ka __attribute__((used)) = 1;\n"
      "static int fa(int x) __attribute__((used));\n"
      "static int fa(int x) { return x * 3 + ka; }\n");
  const std::string b = harness::compile(
      dir, "b.c",
      "static int kb_longer_name __attribute__((used)) = 2;\n"
      "static int fb(int x) __attribute__((used));\n"
      "static int fb(int x) { return x - kb_longer_name; }\n");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  std::vector<std::string> inputs;
  add_copies(dir, a, "a", 80, &inputs);
  add_copies(dir, b, "b", 10, &inputs);
  inputs.insert(inputs.begin(), "-r");
  std::string outputs[2];
  link_with_and_without_threads(dir, inputs, outputs);
  if (HasFatalFailure()) return;
  harness::Mini_elf out(outputs[1]);
  ASSERT_EQ(out.error(), "");
  size_t fb = 0, kb = 0;
  for (const harness::Elf_symbol& sym : out.symbols()) {
    fb += sym.name == "fb";
    kb += sym.name == "kb_longer_name";
  }
  EXPECT_EQ(fb, 10u);
  EXPECT_EQ(kb, 10u);
  EXPECT_EQ(outputs[0], outputs[1]);
}

// An output section of over a hundred thousand inputs is laid out with
// its objects told of the offsets side by side, and the unwinding tables
// that all merge into the first leave the output side by side too.  Each
// ARM function calls Thumb code on a processor without BLX, so every stub
// group gets a table of stubs that moves the code after it: with two
// threads the program must be the one made without, and its table sorted
// and merged.
TEST(Link, long_section_lists_side_by_side) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string many = "int g(int);\n";
  for (int i = 0; i < 700; ++i)
    many += "static int f" + std::to_string(i) + "(int x) __attribute__((used));\n"
            "static int f" + std::to_string(i) + "(int x) { return g(x) * " +
            std::to_string(i) + "; }\n";
  const std::string a = harness::compile(dir, "a.c", many, harness::Target::armv4t,
                                         {"-ffunction-sections", "-funwind-tables", "-marm"});
  const std::string start = harness::compile(
      dir, "start.c",
      "int _start(void) { return 0; }\nvoid __aeabi_unwind_cpp_pr0(void) {}\n"
      "int g(int x) { return x + 1; }\n",
      harness::Target::armv4t, {"-mthumb"});
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(start.empty());
  std::vector<std::string> inputs = {"start.o"};
  add_copies(dir, a, "a", 190, &inputs);
  inputs.insert(inputs.begin(), "--stub-group-size=262144");
  std::string outputs[2];
  link_with_and_without_threads(dir, inputs, outputs);
  if (HasFatalFailure()) return;
  harness::Mini_elf out(outputs[1]);
  ASSERT_EQ(out.error(), "");
  // Every copy's code is there with its stubs, and of the 133000 unwinding
  // tables, alike but for their text, a few entries are left.
  const harness::Elf_section* text = out.section(".text");
  const harness::Elf_section* exidx = out.section(".ARM.exidx");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(exidx, nullptr);
  EXPECT_GE(text->hdr.sh_size, 190u * 700u * 16u);
  EXPECT_LE(exidx->hdr.sh_size, 190u * 8u * 8u);
  // The table is sorted by the functions' addresses, and no entry says
  // what the one before it said.  (A cantunwind entry that closes one
  // object's code has the address of the next object's first function.)
  auto prel31 = [](uint32_t word, uint32_t place) {
    return place + (static_cast<uint32_t>(static_cast<int32_t>(word << 1) >> 1));
  };
  const std::string& table = exidx->data;
  ASSERT_EQ(table.size() % 8, 0u);
  uint32_t last_function = 0, last_unwind = 0;
  for (size_t at = 0; at < table.size(); at += 8) {
    const auto* entry = reinterpret_cast<const unsigned char*>(table.data() + at);
    const uint32_t place = static_cast<uint32_t>(exidx->hdr.sh_addr + at);
    const uint32_t function = prel31(elf::Endian<false>::r32(entry), place);
    const uint32_t word = elf::Endian<false>::r32(entry + 4);
    const uint32_t unwind = word == 1 || (word >> 31) != 0 ? word : prel31(word, place + 4);
    if (at != 0) {
      EXPECT_GE(function, last_function) << "entry at " << at;
      EXPECT_NE(unwind, last_unwind) << "entry at " << at;
    }
    last_function = function;
    last_unwind = unwind;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// With threads the globals' names are measured beside their verdicts and
// placed in table order: the output's string table must be the one made
// without, also where a local has a global's name (one string for both).
TEST(Link, global_names_measured_side_by_side) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string many;
  for (int i = 0; i < 2500; ++i)
    many += "int g" + std::to_string(i) + "(int x) { return x + " + std::to_string(i) + "; }\n";
  const std::string a = harness::compile(dir, "a.c", many);
  const std::string b = harness::compile(
      dir, "b.c",
      "static int g17(int x) __attribute__((used));\n"
      "static int g17(int x) { return x - 1; }\n"
      "int _start(void) { return 0; }\n");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  std::string outputs[2];
  link_with_and_without_threads(dir, {"b.o", "a.o"}, outputs);
  if (HasFatalFailure()) return;
  harness::Mini_elf out(outputs[1]);
  ASSERT_EQ(out.error(), "");
  size_t globals = 0;
  uint32_t local_g17 = 0, global_g17 = 0;
  for (const harness::Elf_symbol& sym : out.symbols()) {
    if (sym.bind() == elf::STB_GLOBAL && sym.name[0] == 'g') ++globals;
    if (sym.name == "g17") (sym.bind() == elf::STB_LOCAL ? local_g17 : global_g17) = sym.sym.st_name;
  }
  EXPECT_EQ(globals, 2500u);
  EXPECT_NE(local_g17, 0u);
  EXPECT_EQ(local_g17, global_g17);
  EXPECT_EQ(outputs[0], outputs[1]);
}

// A section whose bytes lie past the end of its file is refused before
// the output is sized for it: under a limit of 1 GiB on written files the
// relocatable link says so and is not killed.
TEST(Link, section_past_the_end_of_its_file) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::string object = harness::compile(dir, "t.c", "int f(int x) { return x + 1; }\n");
  ASSERT_FALSE(object.empty());
  std::string image = harness::read_file(object);
  harness::Mini_elf elf(image);
  ASSERT_EQ(elf.error(), "");
  size_t text = 0;
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".text") text = i;
  ASSERT_NE(text, 0u);
  elf::Little::w32(&image[elf.header().e_shoff + text * 40 + 16], 0xfffffff0);
  elf::Little::w32(&image[elf.header().e_shoff + text * 40 + 20], 0x7fffffff);
  dir.write("bad.o", image);
  for (const char* mode : {"-r", "-shared"}) {
    SCOPED_TRACE(mode);
    harness::Run_options opts;
    opts.cwd = dir.path();
    opts.max_file_size = uint64_t{1} << 30;
    harness::Run_result r = harness::run({"jex.vantor", mode, "-o", "out", "bad.o"}, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("jex.vantor: error: bad.o: section " + std::to_string(text) +
                         " contents out of range\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(harness::file_exists(dir.file("out")));
  }
}

// Objects a compiler never makes, each a small change to a real one: the
// link says what is wrong with the input (or, where the input only asks
// for something unusual, links it), and never stops as if the linker were
// broken.
TEST(Link, unusual_objects_get_a_message_not_an_internal_error) {
  if (!harness::have_clang() || !harness::have_arm_sysroot())
    GTEST_SKIP() << "clang or the ARM C library is not installed";
  harness::Temp_dir dir;
  // Section header fields, by their byte offset in an ELF32 header.
  constexpr size_t sh_type = 4, sh_flags = 8, sh_offset = 16, sh_link = 24, sh_addralign = 32;
  auto header_field = [](const harness::Mini_elf& elf, size_t section, size_t field) {
    return elf.header().e_shoff + section * 40 + field;
  };
  auto index_of = [](const harness::Mini_elf& elf, const std::string& name) {
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name) return i;
    ADD_FAILURE() << "no section " << name;
    return size_t{0};
  };
  // The symbol entries of that name.
  auto symbol_entries = [&](const harness::Mini_elf& elf, std::string* image,
                            const std::string& name) {
    const harness::Elf_section& symtab = elf.sections()[index_of(elf, ".symtab")];
    const std::vector<harness::Elf_symbol> symbols = elf.symbols();
    std::vector<char*> entries;
    for (size_t k = 0; k < symbols.size(); ++k)
      if (symbols[k].name == name) entries.push_back(&(*image)[symtab.hdr.sh_offset + k * 16]);
    return entries;
  };
  auto set_symbol_section = [&](const harness::Mini_elf& elf, std::string* image,
                                const std::string& name, uint16_t shndx) {
    for (char* entry : symbol_entries(elf, image, name)) elf::Little::w16(entry + 14, shndx);
  };
  // The text's relocation section takes the build attributes' name.
  auto name_relocations_as_attributes = [&](const harness::Mini_elf& elf, std::string* image) {
    const size_t attributes = header_field(elf, index_of(elf, ".ARM.attributes"), 0);
    elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".rel.text"), 0)],
                     elf::Little::r32(&(*image)[attributes]));
  };
  // The output's text still has its relocation against v.
  auto keeps_relocation_against_v = [](const harness::Mini_elf& out) {
    const std::vector<harness::Elf_reloc> relocs = out.relocs_for(".text");
    EXPECT_TRUE(std::any_of(relocs.begin(), relocs.end(),
                            [](const harness::Elf_reloc& r) { return r.symbol == "v"; }));
  };
  // The text's relocations of a code name the null symbol, whose record
  // is made to name the relocations' own section.
  auto null_symbol_in_section = [&](unsigned code) {
    return [&index_of, code](const harness::Mini_elf& elf, std::string* image) {
      const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.text")];
      for (uint64_t at = rel.hdr.sh_offset; at < rel.hdr.sh_offset + rel.hdr.sh_size; at += 8)
        if (static_cast<unsigned char>((*image)[at + 4]) == code)
          elf::Little::w32(&(*image)[at + 4], code);
      const harness::Elf_section& symtab = elf.sections()[index_of(elf, ".symtab")];
      elf::Little::w16(&(*image)[symtab.hdr.sh_offset + 14],
                       static_cast<uint16_t>(index_of(elf, ".rel.text")));
    };
  };
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> flags;
    std::function<void(const harness::Mini_elf&, std::string*)> patch;
    std::vector<std::string> args;
    int status;
    std::string message;  // in the errors, when not empty
    bool output_left;
    // What the output must hold, when given.
    std::function<void(const harness::Mini_elf&)> check;
  } cases[] = {
      {"a read-only-after-relocation section that is also executable",
       "void f(void) {}\nvoid (*p)(void) __attribute__((used, section(\".init_array\"))) = f;\n",
       {},
       [&](const harness::Mini_elf& elf, std::string* image) {
         size_t at = header_field(elf, index_of(elf, ".init_array"), sh_flags);
         elf::Little::w32(&(*image)[at], elf::Little::r32(&(*image)[at]) | elf::SHF_EXECINSTR);
       },
       {"-shared", "t.o"},
       0,
       "",
       true},
      {"a relocation through the GOT in a debugging section",
       "int v;\nint f(void) { return v; }\n",
       {"-g", "-fPIC"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.debug_info")];
         (*image)[rel.hdr.sh_offset + 4] = static_cast<char>(elf::R_ARM_GOT_PREL);
       },
       {"-shared", "t.o"},
       1,
       "cannot relocate R_ARM_GOT_PREL in object file",
       false},
      // (The scan passes over the section that is not loaded, although
      // the text it joins is.  Its unwinding table goes too.)
      {"a relocation through the GOT in a text section that is not loaded",
       "extern int v;\nint f(void) { return v; }\nint g(void) { return 2; }\n",
       {"-fPIC", "-ffunction-sections"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".text.f"), sh_flags)],
                          elf::SHF_EXECINSTR);
         for (const char* name : {".ARM.exidx.text.f", ".rel.ARM.exidx.text.f"})
           elf::Little::w32(&(*image)[header_field(elf, index_of(elf, name), sh_type)],
                            elf::SHT_NULL);
       },
       {"-shared", "t.o"},
       1,
       "cannot relocate R_ARM_GOT_PREL in object file",
       false},
      // (Its strings are left out as build attributes: the word is looked
      // at as a branch to a discarded section.)
      {"an obsolete Thumb call in data, with --noinhibit-exec",
       "extern void ext(const char*);\nconst char *msg = \"hello\";\nvoid f(void) { ext(msg); }\n",
       {"-mthumb"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.data")];
         (*image)[rel.hdr.sh_offset + 4] = static_cast<char>(elf::R_ARM_THM_XPC22);
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".rodata.str1.1"), sh_type)],
                          elf::SHT_ARM_ATTRIBUTES);
       },
       {"--noinhibit-exec", "-e", "f", "t.o"},
       0,
       "error: cannot relocate obsolete reloc R_ARM_THM_XPC22 in object file",
       true},
      // (Its unwinding table goes, or it would be an error of its own.)
      {"a call in a section that is not loaded",
       "int puts(const char*);\nvoid f(void) { puts(\"a\"); puts(\"b\"); }\n",
       {},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".text"), sh_flags)],
                          elf::SHF_EXECINSTR);
         for (const char* name : {".ARM.exidx", ".rel.ARM.exidx"})
           elf::Little::w32(&(*image)[header_field(elf, index_of(elf, name), sh_type)],
                            elf::SHT_NULL);
       },
       {"--dynamic-linker", "/lib/ld-linux-armhf.so.3", "-e", "f", "t.o",
        "-L" + harness::arm_libdir(), "-lc"},
       1,
       "t.o:t.c:function f: error: cannot relocate R_ARM_CALL in object file",
       false},
      // (The calls left unresolved have the branches' destinations looked
      // at one by one.)
      {"a call to a symbol of a section that is not loaded",
       "void a1(void); void a2(void); void a3(void); void h(void);\n"
       "int main(void) { a1(); h(); a2(); a3(); return 0; }\n",
       {"-g"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         set_symbol_section(elf, image, "h", static_cast<uint16_t>(index_of(elf, ".debug_info")));
       },
       {"-static", "--unresolved-symbols=ignore-all", harness::arm_libdir() + "/crt1.o",
        harness::arm_libdir() + "/crti.o", "t.o", "-L" + harness::arm_libdir(), "-lc",
        harness::arm_libdir() + "/crtn.o"},
       0,
       "",
       true},
      {"an unwinding table for another table",
       "int f(int x) { return x + 1; }\nint g(int x) { return x * 3; }\n",
       {"-ffunction-sections"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".ARM.exidx.text.f"), sh_link)],
                          static_cast<uint32_t>(index_of(elf, ".ARM.exidx.text.g")));
       },
       {"-shared", "t.o"},
       1,
       "links to invalid section",
       false},
      // (The folding lays the sections out after the symbols are read.)
      {"an exported function in a section of a type the link makes itself",
       "__attribute__((weak)) int f(int x) { return x + 1; }\nint (*p)(int) = f;\n"
       "int g(int x) { return f(x) * 3; }\n",
       {"-ffunction-sections", "-fPIC"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".text.f"), sh_type)],
                          elf::SHT_HASH);
       },
       {"-shared", "--icf=safe", "t.o"},
       0,
       "",
       true},
      // (Its two entries are merged into one: the merged table kept the
      // alignment.)
      {"an unwinding table whose alignment is no power of two, with --noinhibit-exec",
       "int f(int x) { return x + 1; }\nint g(int x) { return x + 2; }\n",
       {},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".ARM.exidx"), sh_addralign)],
                          0x1004);
       },
       {"--noinhibit-exec", "-e", "f", "t.o"},
       0,
       "error: t.o: invalid alignment 4100 for section \".ARM.exidx\"",
       true},
      {"a TLS variable whose section index is reported bad",
       "static __thread int tl;\nint get(void) { return tl++; }\n",
       {"-fPIC"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         set_symbol_section(elf, image, "tl", elf::SHN_XINDEX);
       },
       {"-shared", "t.o"},
       1,
       "error: t.o: missing SHT_SYMTAB_SHNDX section",
       false},
      {"a TLS variable made an undefined local symbol",
       "static __thread int tl;\nint get(void) { return tl++; }\n",
       {"-fPIC"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         set_symbol_section(elf, image, "tl", elf::SHN_UNDEF);
       },
       {"-shared", "t.o"},
       1,
       "has bad shndx 0",
       false},
      {"a call to a function that nothing defines, its reference typed IFUNC",
       "void h(void);\nint main(void) { h(); return 0; }\n",
       {},
       [&](const harness::Mini_elf& elf, std::string* image) {
         for (char* entry : symbol_entries(elf, image, "h"))
           entry[12] = static_cast<char>(elf::elf_st_info(elf::STB_GLOBAL, elf::STT_ZOV_IFUNC));
       },
       {"-static", "--unresolved-symbols=ignore-all", harness::arm_libdir() + "/crt1.o",
        harness::arm_libdir() + "/crti.o", "t.o", "-L" + harness::arm_libdir(), "-lc",
        harness::arm_libdir() + "/crtn.o"},
       0,
       "",
       true},
      // (The second table's entry is merged into the first's, and the table
      // leaves the output.)
      {"an absolute word in an unwinding table of a shared object",
       "int f(int x) { return x + 1; }\nint g(int x) { return x + 2; }\n",
       {"-fPIC", "-ffunction-sections"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.ARM.exidx.text.g")];
         (*image)[rel.hdr.sh_offset + 4] = static_cast<char>(elf::R_ARM_ABS32);
       },
       {"-shared", "t.o"},
       1,
       "jex.vantor: error: t.o: unexpected reloc 2 in object file",
       false},
      {"a relocation section named as the build attributes, with --emit-relocs",
       "extern int v;\nint f(void) { return v; }\n",
       {"-fPIC"},
       name_relocations_as_attributes,
       {"-shared", "--emit-relocs", "t.o"},
       0,
       "",
       true,
       keeps_relocation_against_v},
      {"a relocation section named as the build attributes, -r",
       "extern int v;\nint f(void) { return v; }\n",
       {"-fPIC"},
       name_relocations_as_attributes,
       {"-r", "t.o"},
       0,
       "",
       true,
       keeps_relocation_against_v},
      {"debugging abbreviations without contents, reduced",
       "int f(int x) { return x + 1; }\n",
       {"-g"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".debug_abbrev"), sh_type)],
                          elf::SHT_NOBITS);
       },
       {"-shared", "--strip-debug-non-line", "t.o"},
       0,
       "",
       true},
      {"an ARM object's relocations in a link for a target that takes RELA only",
       "int v;\nint f(void) { return v; }\n",
       {},
       [&](const harness::Mini_elf&, std::string* image) {
         elf::Little::w16(&(*image)[18], elf::EM_PPC);
       },
       {"-r", "t.o"},
       1,
       "jex.vantor: error: t.o: unsupported REL reloc section",
       false},
      // (With threads the file is read once, its loaded sections straight
      // to the output and the rest to a buffer.)
      {"a debugging section that shares the last bytes of the text's relocations, --threads",
       "extern int v;\nint f(void) { return v; }\n",
       {"-g", "-fPIC"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.text")];
         elf::Little::w32(&(*image)[header_field(elf, index_of(elf, ".debug_info"), sh_offset)],
                          static_cast<uint32_t>(rel.hdr.sh_offset + rel.hdr.sh_size - 3));
       },
       {"-shared", "--threads", "t.o"},
       0,
       "",
       true,
       [](const harness::Mini_elf& out) {
         bool got_v = false;
         for (size_t i = 0; i < out.sections().size(); ++i)
           if (out.sections()[i].name == ".rel.dyn")
             for (const harness::Elf_reloc& r : out.relocs(i))
               got_v |= r.symbol == "v" && r.rel.r_type == elf::R_ARM_GLOB_DAT;
         EXPECT_TRUE(got_v);
       }},
      // (Thumb calls to ARM code: a stub to the last address, out of
      // reach; a BLX within reach.)
      {"a Thumb call to an absolute symbol at the last address",
       "void h(void);\nvoid f(void) { h(); }\n",
       {"-mthumb"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         set_symbol_section(elf, image, "h", elf::SHN_ABS);
         for (char* entry : symbol_entries(elf, image, "h")) elf::Little::w32(entry + 4, 0xffffffffu);
       },
       {"-e", "f", "t.o"},
       0,
       "",
       true},
      {"a Thumb call to an absolute symbol at an odd address",
       "void h(void);\nint f(void) { h(); return 1; }\n",
       {"-mthumb"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         set_symbol_section(elf, image, "h", elf::SHN_ABS);
         for (char* entry : symbol_entries(elf, image, "h")) elf::Little::w32(entry + 4, 0x20001);
       },
       {"-e", "f", "t.o"},
       0,
       "",
       true},
      // (An ARMv4T object: no BLX to turn the call into.  The word there
      // read as a call reaches too far.)
      {"a Thumb call in a debugging section, -r",
       "int f(int x) { return x + 1; }\n",
       {"-g", "-march=armv4t", "-mfloat-abi=soft"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         const harness::Elf_section& rel = elf.sections()[index_of(elf, ".rel.debug_info")];
         (*image)[rel.hdr.sh_offset + 4] = static_cast<char>(elf::R_ARM_THM_CALL);
       },
       {"-r", "t.o"},
       1,
       "t.o(.debug_info+0x8): error: relocation overflow in R_ARM_THM_CALL",
       false},
      // (The scan and the relocation pass both read it as the symbol of
      // no section: the null symbol is not thread-local.)
      {"a TLS relocation against the null symbol, whose record names a section",
       "__thread int t;\nint *f(void) { return &t; }\n",
       {"-fPIC"},
       null_symbol_in_section(elf::R_ARM_TLS_GD32),
       {"-shared", "t.o"},
       1,
       "TLS relocation R_ARM_TLS_GD32 against local symbol 0, which is not thread-local",
       false},
      {"a GOT relocation against the null symbol, whose record names a section",
       "extern int v;\nint f(void) { return v; }\n",
       {"-fPIC"},
       null_symbol_in_section(elf::R_ARM_GOT_PREL),
       {"-shared", "t.o"},
       0,
       "",
       true},
      {"alignments that put the file past 4 GiB",
       "int f(void) { return 1; }\n",
       {"-g"},
       [&](const harness::Mini_elf& elf, std::string* image) {
         for (const char* name : {".debug_abbrev", ".debug_info"})
           elf::Little::w32(&(*image)[header_field(elf, index_of(elf, name), sh_addralign)],
                            0x80000000u);
       },
       {"-r", "t.o"},
       1,
       "jex.vantor: fatal error: out: output of ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Patchable_object o =
        harness::compile_to_patch(dir, "t.c", c.source, harness::Target::arm, c.flags);
    ASSERT_FALSE(o.image.empty());
    c.patch(o.elf, &o.image);
    dir.write("t.o", o.image);
    ::unlink(dir.file("out").c_str());
    std::vector<std::string> argv = {"jex.vantor", "-o", "out"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    harness::Run_options opts;
    opts.cwd = dir.path();
    // The file past 4 GiB would be written sparse, but it must not be.
    opts.max_file_size = uint64_t{1} << 30;
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    if (!c.message.empty()) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(harness::file_exists(dir.file("out")), c.output_left);
    if (c.check && harness::file_exists(dir.file("out"))) {
      harness::Mini_elf out = harness::Mini_elf::load(dir.file("out"));
      ASSERT_EQ(out.error(), "");
      c.check(out);
    }
  }
}

// A thread-local access that asks the loader for the offset of a local
// symbol nothing defines (its section index made 0), on each target whose
// shared objects take such a dynamic relocation.
TEST(Link, dynamic_tls_relocation_against_an_undefined_local_is_an_error) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const char* source = "static __thread int tl;\nint get(void) { return tl++; }\n";
  for (harness::Target target :
       {harness::Target::arm, harness::Target::i386, harness::Target::s390x}) {
    for (const char* model : {"-ftls-model=initial-exec", "-ftls-model=local-exec"}) {
      SCOPED_TRACE(harness::target_triple(target) + " " + model);
      harness::Patchable_object o =
          harness::compile_to_patch(dir, "t.c", source, target, {"-fPIC", model});
      ASSERT_FALSE(o.image.empty());
      const harness::Elf_section* symtab = o.elf.section(".symtab");
      ASSERT_NE(symtab, nullptr);
      const std::vector<harness::Elf_symbol> symbols = o.elf.symbols();
      // (The 16-bit section index, at its place in either entry size.)
      const size_t entry = o.elf.is64() ? 24 : 16, shndx_at = o.elf.is64() ? 6 : 14;
      for (size_t k = 0; k < symbols.size(); ++k) {
        if (symbols[k].name != "tl") continue;
        char* p = &o.image[symtab->hdr.sh_offset + k * entry + shndx_at];
        p[0] = p[1] = 0;
      }
      dir.write("t.o", o.image);
      ::unlink(dir.file("t.so").c_str());
      harness::Run_options opts;
      opts.cwd = dir.path();
      harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", "t.so", "t.o"}, opts);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("has bad shndx 0"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      EXPECT_FALSE(harness::file_exists(dir.file("t.so")));
    }
  }
}

// Links IMAGE, written as t.o in DIR, into t.so with --noinhibit-exec: the
// link goes on, says MESSAGE, writes its output and stops on no internal
// error.
void expect_noinhibit_exec_link(const harness::Temp_dir& dir, const std::string& image,
                                const std::string& message) {
  dir.write("t.o", image);
  ::unlink(dir.file("t.so").c_str());
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r =
      harness::run({"jex.vantor", "-shared", "--noinhibit-exec", "-o", "t.so", "t.o"}, opts);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  EXPECT_TRUE(harness::file_exists(dir.file("t.so")));
}

// An object none of whose global symbols can be read (each name offset
// past the names), linked with --noinhibit-exec: each symbol is reported,
// and the link goes on without the object's relocations, whose symbols are
// unknown, on every target.
TEST(Link, unreadable_global_symbols_with_noinhibit_exec) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const char* source = "extern int ext_var;\nextern int g(int);\nint f(int x) { return g(x) + ext_var; }\n";
  for (harness::Target target :
       {harness::Target::arm, harness::Target::aarch64, harness::Target::x86_64,
        harness::Target::i386, harness::Target::mips, harness::Target::powerpc,
        harness::Target::powerpc64le, harness::Target::s390x}) {
    SCOPED_TRACE(harness::target_triple(target));
    harness::Patchable_object o = harness::compile_to_patch(dir, "t.c", source, target, {"-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const harness::Elf_section* symtab = o.elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    const size_t entry = o.elf.is64() ? 24 : 16;
    for (size_t k = symtab->hdr.sh_info; k < symtab->hdr.sh_size / entry; ++k)
      memset(&o.image[symtab->hdr.sh_offset + k * entry], 0x7f, 4);
    expect_noinhibit_exec_link(dir, o.image, "bad global symbol name offset 2139062143");
  }
}

// Relocations whose symbol index is past the symbol table, with
// --noinhibit-exec: each is reported where it is read and passed over by
// the later looks at branches and their partners.
TEST(Link, relocation_symbol_index_past_the_table_with_noinhibit_exec) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const char* source =
      "extern int ext_var;\nextern int g(int);\nint f(int x) { return g(x) + ext_var; }\n";
  struct Case {
    harness::Target target;
    std::vector<std::string> flags;
    unsigned only_type;  // the relocations of this type only, when not 0
  } cases[] = {// (A high half left without its low half.)
               {harness::Target::mips, {"-fno-pic", "-mno-abicalls", "-G0"}, elf::R_MIPS_HI16},
               {harness::Target::powerpc, {"-fPIC"}, 0},
               {harness::Target::arm, {"-fPIC"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(harness::target_triple(c.target));
    harness::Patchable_object o = harness::compile_to_patch(dir, "t.c", source, c.target, c.flags);
    ASSERT_FALSE(o.image.empty());
    ASSERT_FALSE(o.elf.is64());
    // The relocations of the text: symbol 0xfff0, the type kept.
    for (const harness::Elf_section& rel : o.elf.sections()) {
      if (rel.hdr.sh_type != elf::SHT_REL && rel.hdr.sh_type != elf::SHT_RELA) continue;
      if (o.elf.sections()[rel.hdr.sh_info].name != ".text") continue;
      const size_t entry = rel.hdr.sh_type == elf::SHT_RELA ? 12 : 8;
      for (size_t at = 0; at + entry <= rel.data.size(); at += entry) {
        char* info = &o.image[rel.hdr.sh_offset + at + 4];
        const unsigned type = static_cast<unsigned char>(info[o.elf.big_endian() ? 3 : 0]);
        if (c.only_type != 0 && type != c.only_type) continue;
        if (o.elf.big_endian()) {
          info[0] = 0, info[1] = static_cast<char>(0xff), info[2] = static_cast<char>(0xf0);
        } else {
          info[1] = static_cast<char>(0xf0), info[2] = static_cast<char>(0xff), info[3] = 0;
        }
      }
    }
    expect_noinhibit_exec_link(dir, o.image, "bad symbol index 65520");
  }
}

// Links IMAGE, written as t.o in DIR, with jex.vantor ARGS: the link fails,
// saying MESSAGE, and stops on no signal and no internal error.
// Links `image`, as t.o, into the shared object t.so; its reader (with an
// error where the link made none).
harness::Mini_elf link_shared_object(const harness::Temp_dir& dir, const std::string& image) {
  dir.write("t.o", image);
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", "t.so", "t.o"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  return harness::Mini_elf::load(dir.file("t.so"));
}

void expect_link_error(const harness::Temp_dir& dir, const std::string& image,
                       const std::vector<std::string>& args, const std::string& message) {
  dir.write("t.o", image);
  std::vector<std::string> argv = {"jex.vantor"};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run(argv, opts);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
}

// The map file of a shared object that calls through its PLT names the
// PLT, on every target with one.
TEST(Link, map_file_names_the_plt) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target :
       {harness::Target::arm, harness::Target::aarch64, harness::Target::x86_64,
        harness::Target::i386, harness::Target::s390x}) {
    SCOPED_TRACE(harness::target_triple(target));
    std::string object = harness::compile(
        dir, "t.c", "extern int g(void);\nint f(void) { return g() + 1; }\n", target, {"-fPIC"});
    ASSERT_FALSE(object.empty());
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r =
        harness::run({"jex.vantor", "-shared", "-Map", "t.map", "-o", "t.so", "t.o"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(harness::read_file(dir.file("t.map")).find("\n ** PLT "), std::string::npos);
  }
}

// A GOT access in a debugging section, which the scan passes over: no
// entry is made for it, and the relocation says so at its place.
TEST(Link, got_access_in_a_debugging_section_is_an_error) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  struct Case {
    harness::Target target;
    unsigned code;
    const char* name;
    // A program without a GOT, where not a shared object.
    bool program = false;
    // The section whose first relocation is patched (that of .debug_addr
    // is against the global v).
    const char* section = ".debug_info";
  } cases[] = {{harness::Target::i386, 3, "R_386_GOT32"},
               {harness::Target::i386, 4, "R_386_PLT32", false, ".debug_addr"},
               {harness::Target::x86_64, 26, "R_X86_64_GOTPC32", true},
               {harness::Target::x86_64, 9, "R_X86_64_GOTPCREL"},
               {harness::Target::s390x, 26, "R_390_GOTENT"},
               {harness::Target::powerpc, 14, "R_PPC_GOT16"},
               {harness::Target::aarch64, 311, "R_AARCH64_ADR_GOT_PAGE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Patchable_object o =
        harness::compile_to_patch(dir, "t.c", "int v;\nint f(void) { return v; }\n", c.target,
                                  {"-g", c.program ? "-fno-pic" : "-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const harness::Elf_section* rel = o.elf.section(std::string(".rel") + c.section);
    if (rel == nullptr) rel = o.elf.section(std::string(".rela") + c.section);
    ASSERT_NE(rel, nullptr);
    // The first record's code: the low 32 bits of a 64-bit r_info, the low
    // byte of a 32-bit one.
    char* info = &o.image[rel->hdr.sh_offset + (o.elf.is64() ? 8 : 4)];
    if (!o.elf.is64())
      info[o.elf.big_endian() ? 3 : 0] = static_cast<char>(c.code);
    else if (o.elf.big_endian())
      elf::Big::w32(info + 4, c.code);
    else
      elf::Little::w32(info, c.code);
    expect_link_error(dir, o.image,
                      c.program ? std::vector<std::string>{"-e", "f", "-o", "t.out", "t.o"}
                                : std::vector<std::string>{"-shared", "-o", "t.so", "t.o"},
                      "t.o(" + std::string(c.section) + "+0x8): error: cannot relocate " +
                          c.name + " in object file");
  }
}

// An initial-exec TLS access whose symbol index is made 0, the null
// symbol: the loader would be asked for the offset of a symbol that is
// none.
TEST(Link, tls_access_against_the_null_symbol_is_an_error) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target : {harness::Target::aarch64, harness::Target::x86_64}) {
    SCOPED_TRACE(harness::target_triple(target));
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c", "static __thread int tl;\nint get(void) { return tl++; }\n", target,
        {"-fPIC", "-ftls-model=initial-exec"});
    ASSERT_FALSE(o.image.empty());
    ASSERT_TRUE(o.elf.is64());
    const harness::Elf_section* rel = o.elf.section(".rela.text");
    ASSERT_NE(rel, nullptr);
    // The symbol half of each 64-bit r_info.
    for (size_t at = 0; at + 24 <= rel->data.size(); at += 24)
      memset(&o.image[rel->hdr.sh_offset + at + (o.elf.big_endian() ? 8 : 12)], 0, 4);
    expect_link_error(dir, o.image, {"-shared", "-o", "t.so", "t.o"},
                      "local symbol 0 has bad shndx 0");
  }
}

// PowerPC64: a TOC whose size is damaged.  Past the file's end, its
// contents are reported out of range, and the tables sized by it are not
// made; shorter than its one word, the word's relocation is reported and
// the static link's TOC optimisation finds no record for it.
TEST(Link, ppc64_toc_of_a_damaged_size) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  struct Case {
    uint64_t size;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {uint64_t{0x59} << 56, {"-shared", "--gc-sections", "-o", "t.so", "t.o"},
       "contents out of range"},
      {1, {"-static", "-e", "f", "-o", "t.out", "t.o"}, "relocation R_PPC64_ADDR64 has bad offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    harness::Patchable_object o =
        harness::compile_to_patch(dir, "t.c", "int v;\nint f(void) { return v; }\n",
                                  harness::Target::powerpc64le, {"-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const size_t toc = o.elf.section_index(".toc");
    ASSERT_NE(toc, 0u);
    // The 64-bit sh_size, at 32 in a 64-bit section header.
    elf::Little::w64(&o.image[o.elf.header().e_shoff + toc * 64 + 32], c.size);
    expect_link_error(dir, o.image, c.args, c.message);
  }
}

// Sets the flags of section NAME of a patchable object (the low word of
// sh_flags, at 8 in a section header of either class); false where it has
// no such section.
bool set_section_flags(harness::Patchable_object* o, const std::string& name, uint32_t flags) {
  const size_t i = o->elf.section_index(name);
  if (i == 0) return false;
  const bool big = o->elf.big_endian();
  const size_t low = o->elf.is64() && big ? 12 : 8;
  char* at = &o->image[o->elf.header().e_shoff + i * (o->elf.is64() ? 64 : 40) + low];
  if (big)
    elf::Big::w32(at, flags);
  else
    elf::Little::w32(at, flags);
  return true;
}

// A text section made not loaded, whose calls, GOT accesses and TLS
// access the scan passes over: each relocation that needs what only the
// scan makes says so, also where the link then has no GOT at all.
TEST(Link, text_that_is_not_loaded) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  struct Case {
    harness::Target target;
    const char* source;
    const char* message;
  } cases[] = {
      {harness::Target::i386,
       "extern int g(void);\nstatic __thread int t;\nint f(void) { return g() + t; }\n",
       "error: cannot relocate R_386_GOTPC in object file"},
      {harness::Target::i386, "extern int v;\nint f(void) { return v; }\n",
       "error: cannot relocate R_386_GOT32X in object file"},
      {harness::Target::x86_64, "extern int v;\nint f(void) { return v; }\n",
       "error: cannot relocate R_X86_64_REX_GOTPCRELX in object file"},
      {harness::Target::powerpc, "extern __thread int t;\nint f(void) { return t; }\n",
       "error: cannot relocate R_PPC_GOT_TLSGD16 in object file"},
      {harness::Target::powerpc, "static __thread int t;\nint f(void) { return t++; }\n",
       "error: cannot relocate R_PPC_GOT_TLSLD16 in object file"},
      {harness::Target::s390x, "extern int v;\nint f(void) { return v; }\n",
       "error: cannot relocate R_390_GOTENT in object file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(harness::target_triple(c.target));
    harness::Patchable_object o =
        harness::compile_to_patch(dir, "t.c", c.source, c.target, {"-fPIC"});
    ASSERT_FALSE(o.image.empty());
    ASSERT_TRUE(set_section_flags(&o, ".text", elf::SHF_EXECINSTR));
    expect_link_error(dir, o.image, {"-shared", "-o", "t.so", "t.o"}, c.message);
  }
}

// A TLS section made not loaded: the thread-local symbol it defines is in
// no TLS segment, and each access that needs the segment says so.
TEST(Link, tls_section_that_is_not_loaded) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::vector<std::string> program = {"-e", "f", "-o", "t.out", "t.o"};
  const std::vector<std::string> static_program = {"-static", "-e", "f", "-o", "t.out", "t.o"};
  struct Case {
    harness::Target target;
    const char* model;
    std::vector<std::string> args;
    // The variable is global: ARM's static GOT entries of its offsets.
    bool global = false;
  } cases[] = {
      {harness::Target::aarch64, "-ftls-model=local-exec", program},
      {harness::Target::x86_64, "-ftls-model=initial-exec", program},
      {harness::Target::i386, "-ftls-model=local-exec", program},
      {harness::Target::s390x, "-ftls-model=local-exec", program},
      {harness::Target::s390x, "-ftls-model=global-dynamic", {"-shared", "-o", "t.so", "t.o"}},
      {harness::Target::arm, "-ftls-model=initial-exec", static_program, true},
      {harness::Target::arm, "-ftls-model=global-dynamic", static_program, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(harness::target_triple(c.target) + " " + c.model);
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c",
        std::string(c.global ? "" : "static ") + "__thread int t = 1;\nint f(void) { return t++; }\n",
        c.target, {"-fPIC", c.model});
    ASSERT_FALSE(o.image.empty());
    // SHF_ALLOC goes.
    ASSERT_TRUE(set_section_flags(&o, ".tdata", elf::SHF_WRITE | elf::SHF_TLS));
    expect_link_error(dir, o.image, c.args, "error: TLS relocation without a TLS segment");
  }
}

// The debugging information of a TLS variable that --gc-sections takes
// out, in a link with no other TLS and no GOT: its offset in the TLS block
// needs neither, and the link goes on as for any collected section.
TEST(Link, debug_reference_to_a_collected_tls_variable) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target :
       {harness::Target::arm, harness::Target::thumb, harness::Target::mips,
        harness::Target::mipsel, harness::Target::aarch64, harness::Target::x86_64,
        harness::Target::i386, harness::Target::s390x, harness::Target::powerpc}) {
    std::string object = harness::compile(
        dir, "t.c", "__thread int unused = 3;\nint f(void) { return 7; }\n", target,
        {"-g", "-fPIC", "-ffunction-sections", "-fdata-sections"});
    ASSERT_FALSE(object.empty());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-shared", "-o", "t.so"},
          std::vector<std::string>{"-static", "-e", "f", "-o", "t.out"}}) {
      SCOPED_TRACE(harness::target_triple(target) + " " + args[0]);
      std::vector<std::string> argv = {"jex.vantor", "--gc-sections"};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(object);
      harness::Run_options opts;
      opts.cwd = dir.path();
      harness::Run_result r = harness::run(argv, opts);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      harness::Mini_elf out = harness::Mini_elf::load(dir.file(args.back()));
      EXPECT_TRUE(out.error().empty()) << out.error();
      EXPECT_NE(out.section(".debug_info"), nullptr);
    }
  }
}

// A data word's relocation against the section symbol of .bss made
// thread-local: the symbol is no thread-local one (on i386, whose check
// comes first, the loader cannot be asked for a section's offset in the
// TLS block of a shared object).
TEST(Link, tls_relocation_against_a_local_symbol_it_cannot_use) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  const std::vector<std::string> shared = {"-shared", "-o", "t.so", "t.o"};
  const std::vector<std::string> program = {"-static", "-e", "p", "-o", "t.out", "t.o"};
  const std::string not_tls = " against local symbol 3, which is not thread-local";
  struct Case {
    harness::Target target;
    unsigned code;
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {harness::Target::i386, 17, "R_386_TLS_LE", shared,
       " against section symbol 3 in a shared object"},
      {harness::Target::arm, 107, "R_ARM_TLS_IE32", shared, not_tls},
      {harness::Target::s390x, 48, "R_390_TLS_IE64", shared, not_tls},
      {harness::Target::s390x, 51, "R_390_TLS_LE64", shared, not_tls},
      {harness::Target::s390x, 60, "R_390_TLS_GOTIE20", program, not_tls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c", "static int a[2];\nint *p = &a[1];\n", c.target, {"-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const harness::Elf_section* rel = o.elf.section(".rel.data");
    if (rel == nullptr) rel = o.elf.section(".rela.data");
    ASSERT_NE(rel, nullptr);
    // The code of the one record, against .bss: the low byte of a 32-bit
    // r_info, the low word of a 64-bit (big-endian) one.
    if (o.elf.is64())
      elf::Big::w32(&o.image[rel->hdr.sh_offset + 12], c.code);
    else
      o.image[rel->hdr.sh_offset + 4] = static_cast<char>(c.code);
    expect_link_error(dir, o.image, c.args,
                      "t.o: TLS relocation " + std::string(c.name) + c.message);
  }
}

// The frame table's header, where a CIE gives its FDEs a start-address
// encoding that the header's table cannot read (indirect, aligned, text- or
// function-relative): the header has no table, which unwinders do without;
// the encoding compilers give (pc-relative, 4 bytes) still has one.
TEST(Link, frame_header_of_fdes_whose_start_it_cannot_read) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c", "int f(int x) { return x + 1; }\nint g(int x) { return f(x) * 2; }\n",
      harness::Target::x86_64, {"-O2", "-fPIC"});
  ASSERT_FALSE(o.image.empty());
  const harness::Elf_section* frames = o.elf.section(".eh_frame");
  ASSERT_NE(frames, nullptr);
  // The first CIE's "zR": the FDE encoding after the code and data
  // alignments, the return register and the augmentation's length.
  const size_t encoding = frames->hdr.sh_offset + 16;
  ASSERT_EQ(frames->data.substr(8, 4), std::string("\1zR\0", 4));
  ASSERT_EQ(static_cast<unsigned char>(o.image[encoding]), 0x1bu);
  for (unsigned char e : {0x9b, 0x53, 0x2b, 0x4b, 0x1b}) {
    SCOPED_TRACE(static_cast<int>(e));
    std::string image = o.image;
    image[encoding] = static_cast<char>(e);
    dir.write("t.o", image);
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r =
        harness::run({"jex.vantor", "-shared", "--eh-frame-hdr", "-o", "t.so", "t.o"}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf out = harness::Mini_elf::load(dir.file("t.so"));
    const harness::Elf_section* header = out.section(".eh_frame_hdr");
    ASSERT_TRUE(header != nullptr && header->data.size() >= 8);
    // The count's and the table's encodings: none, or udata4 and
    // datarel sdata4 with both FDEs.
    if (e == 0x1b) {
      EXPECT_EQ(header->data.substr(2, 2), "\x03\x3b");
      EXPECT_EQ(elf::Little::r32(header->data.data() + 8), 2u);
    } else {
      EXPECT_EQ(header->data.substr(2, 2), "\xff\xff");
    }
  }
}

// A local thread-local symbol that a dynamic relocation names (the GOT
// entry of an initial-exec access in a shared object), whose name offset is
// past the names, with --noinhibit-exec: reported, and its dynamic symbol
// is written without a name.
TEST(Link, local_dynamic_symbol_with_an_unreadable_name) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c", "static __thread int t;\nint f(void) { return t++; }\n", harness::Target::arm,
      {"-fPIC", "-ftls-model=initial-exec"});
  ASSERT_FALSE(o.image.empty());
  const harness::Elf_section* symtab = o.elf.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  const size_t t = o.elf.symbol_index("t");
  ASSERT_NE(t, 0u);
  elf::Little::w32(&o.image[symtab->hdr.sh_offset + t * 16], 0x5000000);
  expect_noinhibit_exec_link(
      dir, o.image, "t.o: local symbol " + std::to_string(t) + " section name out of range");
  harness::Mini_elf out = harness::Mini_elf::load(dir.file("t.so"));
  ASSERT_TRUE(out.error().empty()) << out.error();
  const std::vector<harness::Elf_symbol> dynamic = out.symbols(true);
  EXPECT_TRUE(std::any_of(dynamic.begin(), dynamic.end(), [](const harness::Elf_symbol& s) {
    return s.type() == elf::STT_TLS && s.bind() == elf::STB_LOCAL && s.name.empty();
  }));
}

// A shared object whose dynamic symbol is a common one, which an object of
// the link does not name: the link places it, as any common, and a shared
// output exports it with its place.
TEST(Link, common_symbol_of_a_shared_object) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string lib = harness::compile(dir, "lib.c", "int c = 3;\nint get(void) { return c; }\n",
                                     harness::Target::arm, {"-fPIC"});
  std::string object = harness::compile(dir, "t.c", "int f(void) { return 1; }\n",
                                        harness::Target::arm, {"-fPIC"});
  ASSERT_FALSE(lib.empty() || object.empty());
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run({"jex.vantor", "-shared", "-o", "lib.so", lib}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string image = harness::read_file(dir.file("lib.so"));
  harness::Mini_elf elf(image);
  const harness::Elf_section* dynsym = elf.section(".dynsym");
  ASSERT_NE(dynsym, nullptr);
  const size_t c = elf.symbol_index("c", true);
  ASSERT_NE(c, 0u);
  // Alignment 4, size 4, SHN_COMMON.
  char* entry = &image[dynsym->hdr.sh_offset + c * 16];
  elf::Little::w32(entry + 4, 4);
  elf::Little::w32(entry + 8, 4);
  elf::Little::w16(entry + 14, elf::SHN_COMMON);
  dir.write("lib.so", image);
  r = harness::run({"jex.vantor", "-shared", "-o", "t.so", object, "lib.so"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf out = harness::Mini_elf::load(dir.file("t.so"));
  ASSERT_TRUE(out.error().empty()) << out.error();
  auto placed = out.symbol("c", true);
  const harness::Elf_section* bss = out.section(".bss");
  ASSERT_TRUE(placed && bss != nullptr);
  EXPECT_EQ(placed->sym.st_size, 4u);
  EXPECT_GE(placed->sym.st_value, bss->hdr.sh_addr);
  EXPECT_LE(placed->sym.st_value + 4, bss->hdr.sh_addr + bss->hdr.sh_size);
}

// A weak reference typed as an indirect function, which only a definition
// can be: the link takes it as a plain function, which stays undefined, in
// static and dynamic programs.
TEST(Link, undefined_reference_typed_as_an_indirect_function) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target : {harness::Target::arm, harness::Target::x86_64,
                                 harness::Target::aarch64, harness::Target::i386,
                                 harness::Target::s390x}) {
    SCOPED_TRACE(harness::target_triple(target));
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c",
        "extern void wf(void) __attribute__((weak));\n"
        "void (*fp)(void) = wf;\n"
        "int use(void) { if (wf) wf(); return 0; }\n",
        target, {"-O2", "-fno-pic"});
    ASSERT_FALSE(o.image.empty());
    const harness::Elf_section* symtab = o.elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    const size_t wf = o.elf.symbol_index("wf");
    ASSERT_NE(wf, 0u);
    const size_t entry = symtab->hdr.sh_offset + wf * (o.elf.is64() ? 24 : 16);
    o.image[entry + (o.elf.is64() ? 4 : 12)] =
        static_cast<char>(elf::elf_st_info(elf::STB_WEAK, elf::STT_ZOV_IFUNC));
    dir.write("t.o", o.image);
    for (bool static_link : {true, false}) {
      SCOPED_TRACE(static_link ? "static" : "dynamic");
      harness::Run_options opts;
      opts.cwd = dir.path();
      std::vector<std::string> argv = {"jex.vantor", "-e", "use", "-o", "t.out", "t.o"};
      if (static_link) argv.push_back("-static");
      harness::Run_result r = harness::run(argv, opts);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    }
  }
}

// ARM: a data word's relocation against a defined global that is not
// thread-local, made a TLS one: in a static program the GOT word would be
// the symbol's offset in a TLS block that no segment holds.
TEST(Link, arm_tls_relocation_against_a_global_that_is_not_thread_local) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (unsigned code : {104u, 107u}) {  // R_ARM_TLS_GD32, R_ARM_TLS_IE32
    SCOPED_TRACE(code);
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c", "int v;\nint *p = &v;\n", harness::Target::arm, {"-fno-pic"});
    ASSERT_FALSE(o.image.empty());
    const harness::Elf_section* rel = o.elf.section(".rel.data");
    ASSERT_NE(rel, nullptr);
    o.image[rel->hdr.sh_offset + 4] = static_cast<char>(code);
    expect_link_error(dir, o.image, {"-static", "-e", "p", "-o", "t.out", "t.o"},
                      "t.o: TLS relocation " +
                          std::string(code == 104 ? "R_ARM_TLS_GD32" : "R_ARM_TLS_IE32") +
                          " against symbol v, which is not thread-local");
  }
}

// ARM: an execute-only Thumb function (SHF_ARM_PURECODE puts it in an
// output section of its own) after a 2-byte one, whose tail call to a
// shared function needs a stub of 4-byte alignment: the section takes
// the stub table's alignment before the layout after the first pass
// places it (it kept the alignment it had before the passes, and the
// stub was written misaligned: an internal error).
TEST(Link, arm_stub_table_raises_the_alignment_of_its_section) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c", "extern int ext(int);\nvoid nop(void) {}\nint big(int x) { return ext(x + 1); }\n",
      harness::Target::arm, {"-fPIC", "-mthumb", "-O2", "-ffunction-sections"});
  ASSERT_FALSE(o.image.empty());
  ASSERT_TRUE(set_section_flags(
      &o, ".text.big", elf::SHF_ALLOC | elf::SHF_EXECINSTR | elf::SHF_ARM_PURECODE));
  harness::Mini_elf out = link_shared_object(dir, o.image);
  ASSERT_TRUE(out.error().empty()) << out.error();
  bool seen = false;
  for (const harness::Elf_section& s : out.sections()) {
    if ((s.hdr.sh_flags & elf::SHF_ARM_PURECODE) == 0) continue;
    seen = true;
    // The stub follows the 6 bytes of the function, at 8.
    EXPECT_EQ(s.hdr.sh_addralign, 4u);
    EXPECT_EQ(s.hdr.sh_addr % 4, 0u);
    EXPECT_GT(s.hdr.sh_size, 8u);
  }
  EXPECT_TRUE(seen);
}

// A frame table whose size runs 4 GiB past its file's end, with
// --noinhibit-exec: reported, and no part of the output (which had been
// sized for the bytes the file does not hold).
TEST(Link, frame_table_past_the_end_of_its_file_with_noinhibit_exec) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target : {harness::Target::x86_64, harness::Target::aarch64}) {
    SCOPED_TRACE(harness::target_triple(target));
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c", "int f(int x) { return x + 1; }\n", target, {"-O2", "-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const size_t frames = o.elf.section_index(".eh_frame");
    ASSERT_NE(frames, 0u);
    // The 64-bit sh_size, at 32 in a 64-bit section header.
    char* size = &o.image[o.elf.header().e_shoff + frames * 64 + 32];
    elf::Little::w64(size, elf::Little::r64(size) + (uint64_t{1} << 32));
    expect_noinhibit_exec_link(dir, o.image,
                               "section " + std::to_string(frames) + " contents out of range");
    struct stat st;
    ASSERT_EQ(::stat(dir.file("t.so").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 1 << 20);
  }
}

// A call to a function whose symbol a damaged object puts in its
// debugging information, in a position-independent program: the branch
// stubs' scan passes it by (the section has no address yet), and the call
// is applied as it stands.
TEST(Link, call_to_a_symbol_in_a_section_not_loaded) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  for (harness::Target target : {harness::Target::powerpc, harness::Target::aarch64}) {
    SCOPED_TRACE(harness::target_triple(target));
    harness::Patchable_object o = harness::compile_to_patch(
        dir, "t.c",
        "__attribute__((noinline)) void g(void) { __asm__ volatile(\"\"); }\n"
        "int f(void) { g(); return 0; }\n",
        target, {"-O2", "-g", "-fPIC"});
    ASSERT_FALSE(o.image.empty());
    const size_t info = o.elf.section_index(".debug_info");
    const harness::Elf_section* symtab = o.elf.section(".symtab");
    ASSERT_TRUE(info != 0 && symtab != nullptr);
    const size_t g = o.elf.symbol_index("g");
    ASSERT_NE(g, 0u);
    // st_shndx: at 6 in a 64-bit entry, at 14 in a 32-bit (big-endian) one.
    if (o.elf.is64())
      elf::Little::w16(&o.image[symtab->hdr.sh_offset + g * 24 + 6], info);
    else
      elf::Big::w16(&o.image[symtab->hdr.sh_offset + g * 16 + 14], info);
    dir.write("t.o", o.image);
    harness::Run_options opts;
    opts.cwd = dir.path();
    harness::Run_result r =
        harness::run({"jex.vantor", "-pie", "-e", "f", "-o", "t.out", "t.o"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

// PowerPC: the link's call stubs (glink) go to .text, which the only text
// input, made not loaded, had made first: the section is loaded all the
// same, and its code has an address.
TEST(Link, ppc_call_stubs_in_a_text_section_made_not_loaded) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c",
      "extern int g(void);\n"
      "__attribute__((section(\"mycode\"))) int f(void) { return g() + 1; }\n",
      harness::Target::powerpc, {"-O2", "-fPIC"});
  ASSERT_FALSE(o.image.empty());
  const size_t text = o.elf.section_index(".text");
  ASSERT_NE(text, 0u);
  // Not loaded, and 4 bytes long (those of the code after it).
  ASSERT_TRUE(set_section_flags(&o, ".text", 0));
  elf::Big::w32(&o.image[o.elf.header().e_shoff + text * 40 + 20], 4);
  harness::Mini_elf out = link_shared_object(dir, o.image);
  ASSERT_TRUE(out.error().empty()) << out.error();
  const harness::Elf_section* code = out.section(".text");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->hdr.sh_flags & (elf::SHF_ALLOC | elf::SHF_EXECINSTR),
            uint64_t{elf::SHF_ALLOC | elf::SHF_EXECINSTR});
  EXPECT_NE(code->hdr.sh_addr, 0u);
}

// --emit-relocs of a frame-table relocation whose place (2^47 + 0x20) lies
// past the table: the table is read in pieces, and the place is in none.
TEST(Link, kept_relocation_past_the_pieces_of_its_section_is_an_error) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  harness::Patchable_object o = harness::compile_to_patch(
      dir, "t.c", "int v;\nint f(void) { return v; }\n", harness::Target::x86_64, {"-fPIC"});
  ASSERT_FALSE(o.image.empty());
  const harness::Elf_section* rel = o.elf.section(".rela.eh_frame");
  ASSERT_NE(rel, nullptr);
  o.image[rel->hdr.sh_offset + 5] = static_cast<char>(0x80);
  expect_link_error(dir, o.image, {"-shared", "--emit-relocs", "-o", "t.so", "t.o"},
                    "t.o: offset 140737488355360 of merged section ");
}

// --threads on a small link: starting, waking and feeding threads would
// cost more than they save, so every task runs on the main thread (number
// 0); the output is the same as without threads, and as with threads
// asked for.
TEST(Link, small_links_run_on_one_thread) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string object = harness::compile(dir, "s.c", no_globals_c);
  ASSERT_FALSE(object.empty());
  std::vector<std::string> argv = {"jex.vantor", "--debug=task", "-r"};
  for (int i = 0; i < 300; ++i) argv.push_back("s.o");
  harness::Run_options opts;
  opts.cwd = dir.path();
  auto threads_seen = [&](const std::vector<std::string>& extra, const char* out) {
    std::vector<std::string> args = argv;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", out});
    harness::Run_result r = harness::run(args, opts);
    EXPECT_EQ(r.status, 0);
    std::set<int> numbers;
    for (size_t at = 0; (at = r.err.find(" running   task ", at)) != std::string::npos; ++at)
      numbers.insert(std::stoi(r.err.substr(at - 3, 3)));
    return numbers;
  };
  EXPECT_EQ(threads_seen({}, "plain"), std::set<int>{0});
  EXPECT_EQ(threads_seen({"--threads"}, "threaded"), std::set<int>{0});
  threads_seen({"--threads", "--thread-count=4"}, "asked");
  EXPECT_EQ(harness::read_file(dir.file("plain")), harness::read_file(dir.file("threaded")));
  EXPECT_EQ(harness::read_file(dir.file("plain")), harness::read_file(dir.file("asked")));
}

// The program ends as soon as its files are finished, without taking the
// link apart: what it printed still reaches its reader whole, with the
// link's status, threaded or not: the map printed is the map written to a
// file, and a line printed last is there too.
TEST(Link, printed_output_outlives_the_quick_exit) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no ARM toolchain or qemu-arm";
  harness::Temp_dir dir;
  std::vector<std::string> objects;
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    objects.push_back(harness::compile(
        dir, "q" + n + ".c",
        "int g" + n + " = " + n + ";\nint f" + n + "(int x) { return x * g" + n + "; }\n" +
            (i == 0 ? "int main(void) { return f1(2) + f7(1) - 9; }\n" : "")));
    ASSERT_FALSE(objects.back().empty());
  }
  for (const char* threads : {"--no-threads", "--threads"}) {
    harness::Run_result filed = harness::run(harness::arm_dynamic_link(
        dir.file("prog"), objects, {threads, "--cref", "-Map", dir.file("map")}));
    ASSERT_EQ(filed.status, 0) << filed.err;
    std::string program = harness::read_file(dir.file("prog"));
    harness::Run_result printed = harness::run(
        harness::arm_dynamic_link(dir.file("prog"), objects, {threads, "--cref", "--print-map"}));
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_GT(printed.out.size(), size_t{8192}) << threads;
    EXPECT_EQ(printed.out, harness::read_file(dir.file("map"))) << threads;
    EXPECT_EQ(harness::read_file(dir.file("prog")), program) << threads;
    harness::Run_result ran = harness::run_arm({dir.file("prog")});
    EXPECT_EQ(ran.status, 0) << threads;
    // A line left in standard output's buffer at the end.
    harness::Run_result format = harness::run(
        harness::arm_dynamic_link(dir.file("prog"), objects, {threads, "--print-output-format"}));
    EXPECT_EQ(format.status, 0) << format.err;
    EXPECT_EQ(format.out, "elf32-littlearm\n") << threads;
  }
  // A failed link still says why and exits 1.
  harness::Run_result failed =
      harness::run({"jex.vantor", "--threads", "-o", dir.file("c"), objects[0]});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("undefined reference to 'f1'"), std::string::npos) << failed.err;
}

// A file system without room for the output: the link says so and exits 1,
// with or without space reserved ahead and with or without a mapping; the
// old output and nothing else stays.  The file system is a small one of
// its own, mounted in a mount namespace of a child; where that is not
// permitted the test is skipped.
TEST(Link, full_file_system) {
  if (!harness::have_clang()) GTEST_SKIP() << "clang is not installed";
  harness::Temp_dir dir;
  std::string object = harness::compile(dir, "s.c", no_globals_c);
  ASSERT_FALSE(object.empty());
  std::string mount_point = dir.file("m");
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  struct Row {
    const char* option;
    const char* err;
  };
  const Row rows[] = {
      {"--no-posix-fallocate", "jex.vantor: fatal error: m/out: No space left on device\n"},
      {"--posix-fallocate", "jex.vantor: fatal error: m/out: No space left on device\n"},
      {"--no-mmap-output-file", "jex.vantor: error: m/out: write: No space left on device\n"},
  };
  const std::string old = "old good output\n";
  std::string report = dir.file("report");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The report is written outside the small file system, for the parent.
    std::string text;
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(77);
    for (const Row& row : rows) {
      harness::write_file(mount_point + "/out", old);
      // All but a few hundred bytes are taken.
      std::string fill(60 * 1024, '\0');
      harness::write_file(mount_point + "/fill", fill);
      harness::Run_options opts;
      opts.cwd = dir.path();
      std::vector<std::string> argv = {"jex.vantor", row.option, "-r", "-o", "m/out"};
      for (int i = 0; i < 100; ++i) argv.push_back("s.o");
      harness::Run_result r = harness::run(argv, opts);
      text += std::string(row.option) + ": status " + std::to_string(r.status) + " signal " +
              std::to_string(r.signal) + "\n" + r.err;
      for (const std::string& n : listing(mount_point)) text += "  " + n + "\n";
      text += "  out holds " + harness::read_file(mount_point + "/out");
      unlink((mount_point + "/fill").c_str());
    }
    harness::write_file(report, text);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string want;
  for (const Row& row : rows)
    want += std::string(row.option) + ": status 1 signal 0\n" + row.err + "  fill\n  out\n" +
            "  out holds " + old;
  EXPECT_EQ(harness::read_file(report), want);
}

// Under a limit on the address space below the heap's usual reserve every
// link still works, with or without threads; a link that needs more than
// the limit says it is out of memory and exits 1, leaving no output.
TEST(Link, limited_address_space) {
  if (!harness::have_clang() || !harness::have_arm_sysroot())
    GTEST_SKIP() << "clang or the ARM C library is not installed";
  harness::Temp_dir dir;
  std::string main = harness::compile(
      dir, "m.c", "int printf(const char*, ...);\nint main(void) { printf(\"hi\\n\"); return 3; }\n");
  std::string object = harness::compile(dir, "s.c", no_globals_c);
  ASSERT_FALSE(main.empty() || object.empty());
  std::string libdir = harness::arm_libdir();
  std::vector<std::string> program = {"--dynamic-linker", "/lib/ld-linux-armhf.so.3",
                                      libdir + "/crt1.o", libdir + "/crti.o", "m.o",
                                      "-L" + libdir, "-lc", libdir + "/crtn.o", "-o", "prog"};
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "s.o\n";
  dir.write("many.rsp", many);
  struct Row {
    const char* name;
    uint64_t limit;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  std::vector<std::string> threaded = program;
  threaded.insert(threaded.begin(), {"--threads", "--thread-count=4"});
  const Row rows[] = {
      {"a program in 256 MiB", uint64_t{256} << 20, program, 0, ""},
      {"with threads", uint64_t{256} << 20, threaded, 0, ""},
      {"a program in 64 MiB", uint64_t{64} << 20, program, 0, ""},
      {"20000 objects in 32 MiB", uint64_t{32} << 20, {"-r", "-o", "prog", "@many.rsp"}, 1,
       "jex.vantor: out of memory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    unlink(dir.file("prog").c_str());
    std::vector<std::string> argv = {"jex.vantor"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    harness::Run_options opts;
    opts.cwd = dir.path();
    opts.max_address_space = row.limit;
    harness::Run_result r = harness::run(argv, opts);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    if (row.status != 0) {
      EXPECT_FALSE(harness::file_exists(dir.file("prog")));
      continue;
    }
    if (!harness::have_qemu_arm()) continue;
    harness::Run_result run = harness::run_arm({dir.file("prog")});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "hi\n");
  }
}

}  // namespace
