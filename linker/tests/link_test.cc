// jex.vantor as a program: library search, opening inputs, the output
// removed on failure, and many inputs with few descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/harness.h"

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
      {.name = "with threads", .args = {"--threads", "-La", "-Lb", "-lx", "-lw", "-l:libz.so.1"},
       .status = 0, .err = exact(nothing)},
      {.name = "errors are all reported", .args = {"--threads", "-Lb", "-lq", "-lr", "-lw"},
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
      {.name = "failed link removes the output", .args = {"-o", "out"}, .status = 1,
       .err = exact("jex.vantor: fatal error: no input files\n"), .files = {{"out", "old"}},
       .expect_files = {{.path = "out", .exists = false}}},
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
    argv.insert(argv.begin() + 1, threads);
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

}  // namespace
