// The compiler driver as users call it: messages and exit statuses,
// the command lines it builds, child failures and temporary files, and
// the whole road from C source to a program under qemu-arm.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"

namespace {

using harness::contains;
using harness::exact;

// Runs the driver as a child process and judges it by exit status, messages and the files it
// leaves. The early tests compare its diagnostics and the commands that -### prints. The middle
// ones put shell scripts named frent and kesh in a temporary directory, reached through -B, to
// provoke failures and watch temporary files. The last two use the real tools and are skipped
// where those cannot yet do the work. The settings here keep search paths in the caller's
// environment from changing the results, and tests that need more variables add them to a copy.
const std::map<std::string, std::optional<std::string>> clean_env = {
    {"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt},
    {"HALC_EXEC_PREFIX", std::nullopt}, {"LPATH", std::nullopt},
    {"HALC_COMPARE_DEBUG", std::nullopt}};

// Both the golden command lines and the qemu run compile this source. The qemu test expects
// exactly the text it prints.
const char* hello_c = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";

TEST(halc, command_lines_and_statuses) {
  // A row names only the fields it cares about, in the order Program_case declares them, and the
  // rest keep their defaults. Rows use exact where the whole message is fixed, and contains where
  // other text may surround it.
  std::vector<harness::Program_case> cases = {
      {.name = "no inputs", .args = {}, .status = 1,
       .err = exact("halc: fatal error: no input files\ncompilation terminated.\n"), .env = clean_env},
      {.name = "unknown option", .args = {"-foo", "{dir}/x.c", "-S"}, .status = 1,
       .err = exact("halc: error: unrecognized command line option '-foo'\n"),
       .files = {{"x.c", "int x;\n"}}, .env = clean_env},
      {.name = "unknown option with a suggestion", .args = {"-fsanitiz=address", "{dir}/x.c", "-S"},
       .status = 1,
       .err = exact("halc: error: unrecognized command line option '-fsanitiz=address'; did you mean "
                    "'-fsanitize=address'?\n"),
       .files = {{"x.c", "int x;\n"}}, .env = clean_env},
      {.name = "-o with several files", .args = {"-c", "{dir}/a.c", "{dir}/b.c", "-o", "{dir}/x.o"},
       .status = 1,
       .err = exact("halc: fatal error: cannot specify -o with -c, -S or -E with multiple files\n"
                    "compilation terminated.\n"),
       .files = {{"a.c", "int a;\n"}, {"b.c", "int b;\n"}}, .env = clean_env},
      {.name = "linker input unused", .args = {"-c", "{dir}/foo.o"}, .status = 0,
       .err = exact("halc: warning: {dir}/foo.o: linker input file unused because linking not done\n"),
       .files = {{"foo.o", ""}}, .env = clean_env},
      {.name = "bad --param name", .args = {"--param", "max-inline-insns-singl=3", "-S", "{dir}/x.c"},
       .status = 1,
       .err = contains("halc: error: invalid --param name 'max-inline-insns-singl'; did you mean "
                       "'max-inline-insns-single'?\n"),
       .files = {{"x.c", "int x;\n"}}, .env = clean_env},
      {.name = "--param below its minimum", .args = {"--param", "lto-partitions=0", "-S", "{dir}/x.c"},
       .status = 1, .err = contains("halc: error: minimum value of parameter 'lto-partitions' is 1\n"),
       .files = {{"x.c", "int x;\n"}}, .env = clean_env},
      {.name = "--param without a value", .args = {"--param", "lto-partitions", "-S", "{dir}/x.c"},
       .status = 1,
       .err = contains("halc: error: lto-partitions: --param arguments should be of the form NAME=VALUE\n"),
       .files = {{"x.c", "int x;\n"}}, .env = clean_env},
      {.name = "missing input file", .args = {"{dir}/none.c"}, .status = 1,
       .err = contains("none.c: No such file or directory\n"), .env = clean_env},
      {.name = "missing argument", .args = {"{dir}/x.c", "-o"}, .status = 1,
       .err = contains("halc: error: missing filename after '-o'\n"), .files = {{"x.c", ""}},
       .env = clean_env},
      {.name = "unknown language", .args = {"-x", "foo", "-c", "{dir}/x.c"}, .status = 1,
       .err = contains("halc: error: language foo not recognized\n"), .files = {{"x.c", ""}},
       .env = clean_env},
      {.name = "language not installed", .args = {"-c", "{dir}/x.m"}, .status = 1,
       .err = contains("x.m: Objective-C compiler not installed on this system\n"),
       .files = {{"x.m", ""}}, .env = clean_env},
      {.name = "-dumpmachine", .args = {"-dumpmachine"}, .out = exact("arm-velmor-linux-dorarod\n")},
      {.name = "-print-multi-lib", .args = {"-print-multi-lib"}, .out = exact(".;\n")},
      {.name = "-print-prog-name of the linker",
       .args = {"-fuse-jex=vantor", "-print-prog-name=jex", "-B{dir}/"}, .out = exact("jex.vantor\n"),
       .env = clean_env},
      {.name = "-v alone", .args = {"-v"}, .err = contains("Target: arm-velmor-linux-dorarod\n")},
      {.name = "--version", .args = {"--version"}, .out = contains("halc (HALC) 1.0.0\n")},
      // A %x{ without its closing brace in a spec is refused, not read past the end.
      {.name = "unterminated %x{", .args = {"-specs={dir}/bad.specs", "-S", "{dir}/x.c"}, .status = 1,
       .err = contains("halc: fatal error: spec '%x{-z"),
       .files = {{"bad.specs", "*self_spec:\n%x{-z\n\n"}, {"x.c", ""}}, .env = clean_env},
  };
  harness::check_program_cases("halc", cases);
}

TEST(halc, self_referencing_install_prefix_terminates) {
  harness::Temp_dir dir;
  harness::Run_options o;
  o.env = clean_env;
  // The value refers back to the variable being set, so expanding it until nothing is left to
  // expand would never finish.
  o.env["MORVANE_ROOT"] = "@MORVANE";
  // With this limit an endless expansion ends as a failed check and does not hang the whole test
  // run.
  o.timeout = 20;
  harness::Run_result r = harness::run({"halc", "-print-search-dirs"}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("programs: ="), std::string::npos) << r.out;
}

// The commands of -### with the temporary names and the build tree
// written as TMP and BIN, one line per command.
std::vector<std::string> commands_of(const std::string& err, const std::string& bin) {
  std::vector<std::string> out;
  // The match stops after cc and six characters, so a suffix survives: /tmp/ccAb12Cd.s becomes
  // TMP.s, and the goldens can still tell the kinds of file apart.
  std::regex tmp("/[^ \"]*/cc[A-Za-z0-9]{6}");
  size_t pos = 0;
  while (pos < err.size()) {
    size_t nl = err.find('\n', pos);
    // Without a final newline nl is npos; the count is then huge and substr clips it to the end of
    // the text.
    std::string line = err.substr(pos, nl - pos);
    pos = nl == std::string::npos ? err.size() : nl + 1;
    // Command lines begin with a space in this output. Version and configuration lines do not, and
    // are dropped.
    if (line.empty() || line[0] != ' ') continue;
    line = std::regex_replace(line, tmp, "TMP");
    // Each pass searches from the start again, which ends because BIN does not contain the path it
    // replaces. The path must therefore not be empty.
    for (size_t at; (at = line.find(bin)) != std::string::npos;) line.replace(at, bin.size(), "BIN");
    // This pass catches the directory written without its slash, as in -L/x/bin, which becomes
    // -LBIN. It has to follow the pass above: run first, it would turn /x/bin/frent into BIN/frent
    // instead of BINfrent.
    std::string bare = bin.substr(0, bin.size() - 1);
    for (size_t at; (at = line.find(bare)) != std::string::npos;) line.replace(at, bare.size(), "BIN");
    out.push_back(line);
  }
  return out;
}

TEST(halc, command_line_goldens) {
  harness::Temp_dir dir;
  std::string src = dir.write("hello.c", hello_c);
  // The slash at the end matters twice: -B takes the value as a prefix for program names, and
  // commands_of strips one character to get the bare directory.
  std::string bin = harness::bin_dir() + "/";
  harness::Run_options o;
  o.env = clean_env;
  // Running inside the directory lets hello.c be given without a path, so the expected lines hold
  // no temporary directory name.
  o.cwd = dir.path();
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  // Holds the start of the frent command that most rows share. The -DX=1 row spells its command
  // out, because the -D option comes before the file name.
  const std::string frent = " BINfrent -quiet -iprefix BIN../lib/halc/arm-velmor-linux-dorarod/1.0.0/ hello.c -quiet -dumpbase hello.c \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-mtls-dialect=ovek\"";
  // kesh is named by its full path once it is in the build tree.
  const std::string kesh = harness::file_exists(bin + "kesh") ? " BINkesh" : " kesh";
  // Each expected string is one command, so -S gives one, -c two and a full link three. With
  // -pipe, frent writes to standard output and its line ends in a bar, while kesh gets no input
  // file name.
  std::vector<row> rows = {
      {{"-S", "-O2", "hello.c"},
       {frent + " -auxbase hello -O2 -o hello.s"}},
      {{"-c", "-O2", "-DX=1", "hello.c"},
       {" BINfrent -quiet -iprefix BIN../lib/halc/arm-velmor-linux-dorarod/1.0.0/ -D \"X=1\" hello.c -quiet -dumpbase hello.c \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-mtls-dialect=ovek\" -auxbase hello -O2 -o TMP.s",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o hello.o TMP.s"}},
      {{"-pipe", "-c", "hello.c", "-Wa,-al"},
       {frent + " -auxbase hello -o - |",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -al -o hello.o"}},
      {{"-fuse-jex=vantor", "hello.c", "-o", "hello", "-Wl,-z,now", "-Xlinker", "-q"},
       {frent + " -auxbase hello \"-fuse-jex=vantor\" -o TMP.s",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o TMP.o TMP.s",
        " BINoroq -plugin BIN../libexec/halc/libmarrow.so \"-plugin-opt=\" \"-plugin-opt=-fresolution=TMP.res\" \"-plugin-opt=-pass-through=-lhalc\" \"-plugin-opt=-pass-through=-lhalc_s\" \"-plugin-opt=-pass-through=-lc\" \"-plugin-opt=-pass-through=-lhalc\" \"-plugin-opt=-pass-through=-lhalc_s\" \"--sysroot=/\" --build-id --eh-frame-hdr \"--hash-style=ovek\" -dynamic-linker /lib/ld-linux-armhf.so.3 -X -m armelf_linux_eabi \"-fuse-jex=vantor\" -o hello crt1.o crti.o crtbegin.o -LBIN TMP.o -z now -q -lhalc --as-needed -lhalc_s --no-as-needed -lc -lhalc --as-needed -lhalc_s --no-as-needed crtend.o crtn.o"}},
  };
  for (const row& r : rows) {
    // The build directory is passed through -B so that the driver finds the tools there, and
    // commands_of can then rewrite their paths as BIN.
    std::vector<std::string> argv = {"halc", "-B" + bin, "-###"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(commands_of(res.err, bin), r.want) << res.err;
  }
  // kravit links the C++ run-time and math libraries.
  harness::Run_result k = harness::run({"kravit", "-B" + bin, "-###", "hello.c"}, o);
  EXPECT_EQ(k.status, 0) << k.err;
  std::vector<std::string> kc = commands_of(k.err, bin);
  // Stops the test here on a wrong count, since the checks below index the first and third
  // commands.
  ASSERT_EQ(kc.size(), 3u) << k.err;
  // The source is named .c, yet kravit has to start frentix and not frent. The spaces around the
  // name make it match as a whole word.
  EXPECT_NE(kc[0].find(" BINfrentix "), std::string::npos) << kc[0];
  EXPECT_NE(kc[2].find(" -lrundex -lm "), std::string::npos) << kc[2];
}

// A directory with a stand-in compiler proper whose behaviour a variable
// selects, and a private temporary directory.
struct failing_compiler {
  // Holds the scripts, the source and the tmp directory, and tests run the driver with this as
  // both the -B prefix and the working directory.
  harness::Temp_dir dir;
  std::string tmp;
  failing_compiler() {
    // A separate directory for TMPDIR means that whatever appears in it came from the run, not
    // from the fixture's own files.
    tmp = dir.path() + "/tmp";
    mkdir(tmp.c_str(), 0755);
    // The marker is touched before the mode is looked at, so it proves the script started even
    // when it then fails. In segv mode the shell kills itself, so the driver sees a death by
    // signal and not an exit status. A mode not listed falls through and succeeds without writing
    // any output.
    std::string script = dir.write("frent",
        "#!/bin/sh\n"
        "touch \"$MARKER\"\n"
        "case \"$FRENT_MODE\" in\n"
        "  exit1) exit 1;;\n"
        "  exit4) exit 4;;\n"
        "  segv) kill -SEGV $$;;\n"
        "  sleep) sleep 5;;\n"
        "esac\n");
    // The driver executes the script directly, so it needs execute permission.
    chmod(script.c_str(), 0755);
    dir.write("x.c", "int x;\n");
  }
  // Lists what is left in tmp. Names starting with a dot are skipped, which removes the . and ..
  // entries, and a directory that cannot be opened gives an empty list.
  std::vector<std::string> temps() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(tmp.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

TEST(halc, child_failures_and_temporary_files) {
  struct row {
    const char* mode;
    // Decides whether the child's own status comes through: exit 4 is reported as 1 without the
    // option and as 4 with it. A crash gives 4 either way.
    bool pass_exit_codes;
    int status;
    // Null means the row has no message to look for.
    const char* message;
  };
  const row rows[] = {
      {"exit1", false, 1, nullptr},
      {"exit1", true, 1, nullptr},
      {"exit4", false, 1, nullptr},
      {"exit4", true, 4, nullptr},
      {"segv", false, 4, "internal compiler error: Segmentation fault (program frent)"},
      {"segv", true, 4, "internal compiler error: Segmentation fault (program frent)"},
  };
  for (const row& r : rows) {
    // Built anew for each row, so a marker, object or temporary file from one row cannot satisfy
    // or spoil the next.
    failing_compiler fc;
    harness::Run_options o;
    o.env = clean_env;
    o.env["TMPDIR"] = fc.tmp;
    o.env["FRENT_MODE"] = r.mode;
    // The marker lies outside tmp, so it is not counted among the leftover temporary files.
    o.env["MARKER"] = fc.dir.file("ran");
    o.cwd = fc.dir.path();
    std::vector<std::string> argv = {"halc", "-B" + fc.dir.path() + "/", "-c", "x.c"};
    if (r.pass_exit_codes) argv.push_back("-pass-exit-codes");
    harness::Run_result res = harness::run(argv, o);
    SCOPED_TRACE(std::string(r.mode) + (r.pass_exit_codes ? " -pass-exit-codes" : ""));
    // Without this check, a driver that failed before starting frent could pass the exit1 rows: it
    // too would return 1 and leave nothing behind.
    EXPECT_TRUE(harness::file_exists(fc.dir.file("ran")));
    EXPECT_EQ(res.status, r.status) << res.err;
    if (r.message) {
      EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    }
    EXPECT_TRUE(fc.temps().empty()) << fc.temps().size() << " temporary files left";
    // Once the compiler has failed, no object may appear, so the assembler step must not leave
    // one.
    EXPECT_FALSE(harness::file_exists(fc.dir.file("x.o")));
  }
}

TEST(halc, interrupt_removes_temporary_files) {
  failing_compiler fc;
  std::string marker = fc.dir.file("ran");
  // The test forks by hand because it needs the driver's process id while the driver is still
  // running.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // An ignored signal stays ignored across exec. Restoring the default makes sure that the
    // driver can be interrupted even if the test runner was started with SIGINT ignored.
    signal(SIGINT, SIG_DFL);
    setenv("TMPDIR", fc.tmp.c_str(), 1);
    setenv("FRENT_MODE", "sleep", 1);
    setenv("MARKER", marker.c_str(), 1);
    unsetenv("COMPILER_PATH");
    unsetenv("LIBRARY_PATH");
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (chdir(fc.dir.path().c_str()) != 0) _exit(127);
    std::string b = "-B" + fc.dir.path() + "/";
    std::string halc = harness::program("halc");
    execl(halc.c_str(), "halc", b.c_str(), "-c", "x.c", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polls for up to 200 * 50 ms = 10 seconds. Once the marker appears the script sleeps for 5
  // seconds, which leaves time to signal the driver in the middle of a compilation.
  for (int i = 0; i < 200 && !harness::file_exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(harness::file_exists(marker));
  // Shows that there was something to remove; otherwise the empty directory at the end would prove
  // nothing.
  EXPECT_FALSE(fc.temps().empty());
  // The signal goes to the driver alone and not to its process group, so the cleanup cannot depend
  // on the script being interrupted as well.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  // After cleaning up, the driver must die of SIGINT itself and not exit with a status, so that a
  // calling shell or make sees the interruption.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(fc.temps().empty());
}

// Stand-ins for the compiler proper and the assembler written as shell
// scripts, to watch the files and pipes between them.
TEST(halc, pipes_outputs_and_saved_temporaries) {
  struct row {
    const char* name;
    // Script bodies without their first line, which the loop adds when it writes them.
    const char* frent;
    const char* kesh;
    std::vector<std::string> args;
    int status;
    // Checked in both directions: the object must exist when true and must be gone when false.
    bool object_kept;
    std::vector<std::string> left;  // files expected in the directory afterwards
  };
  // The assembler copies its input (a file, or the pipe) to its -o file.
  const char* copy_kesh =
      "out=; in=; while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift;; -*) ;; *) in=$1;; esac; shift; done\n"
      "if [ -n \"$in\" ]; then cat \"$in\" > \"$out\"; else cat > \"$out\"; fi\n";
  // Writes one known line to the -o file, or to standard output when the name is a dash, as it is
  // under -pipe. The same line found in x.o shows that the data went all the way through both
  // programs.
  const char* write_frent =
      "out=; while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift;; esac; shift; done\n"
      "if [ \"$out\" = - ]; then echo assembly; else echo assembly > \"$out\"; fi\n";
  // The failing assembler writes a partial x.o before it exits, so the driver has to delete it. In
  // the broken pipe row kesh dies of SIGPIPE after frent has failed; the expected status is 2,
  // unlike the 4 a crashed compiler gives. Perl resets the signal first because an inherited
  // ignore would let kesh survive it.
  const row rows[] = {
      {"through files", write_frent, copy_kesh, {"-c", "x.c"}, 0, true, {}},
      {"through a pipe", write_frent, copy_kesh, {"-pipe", "-c", "x.c"}, 0, true, {}},
      {"assembler fails: its output goes", write_frent,
       "while [ $# -gt 0 ]; do case \"$1\" in -o) echo partial > \"$2\";; esac; shift; done; exit 1\n",
       {"-c", "x.c"}, 1, false, {}},
      {"compiler fails, then the pipe breaks", "exit 1\n",
       "exec perl -e '$SIG{PIPE} = \"DEFAULT\"; kill \"PIPE\", $$'\n", {"-pipe", "-c", "x.c"}, 2,
       false, {}},
      {"-save-temps keeps the intermediates", write_frent, copy_kesh, {"-save-temps", "-c", "x.c"}, 0,
       true, {"x.s"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    failing_compiler fc;
    // Replaces the script that the fixture wrote. The new one reads neither FRENT_MODE nor MARKER,
    // so neither is set.
    std::string f = fc.dir.write("frent", std::string("#!/bin/sh\n") + r.frent);
    std::string k = fc.dir.write("kesh", std::string("#!/bin/sh\n") + r.kesh);
    chmod(f.c_str(), 0755);
    chmod(k.c_str(), 0755);
    harness::Run_options o;
    o.env = clean_env;
    o.env["TMPDIR"] = fc.tmp;
    o.cwd = fc.dir.path();
    std::vector<std::string> argv = {"halc", "-B" + fc.dir.path() + "/"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(harness::file_exists(fc.dir.file("x.o")), r.object_kept);
    if (r.object_kept) {
      EXPECT_EQ(harness::read_file(fc.dir.file("x.o")), "assembly\n");
    }
    for (const std::string& name : r.left) EXPECT_TRUE(harness::file_exists(fc.dir.file(name))) << name;
    // Holds for -save-temps too: the kept x.s belongs in the working directory, not in TMPDIR.
    EXPECT_TRUE(fc.temps().empty());
  }
}

TEST(halc, bug_report_of_a_repeating_internal_error) {
  failing_compiler fc;
  // Plays two parts: given -E it prints a preprocessed source and succeeds, otherwise it fails
  // with the same message each time. The driver can thus repeat the failure, find it unchanged and
  // then collect the source for its report.
  std::string f = fc.dir.write("frent",
      "#!/bin/sh\n"
      "for a in \"$@\"; do [ \"$a\" = -E ] && { echo 'int x;'; exit 0; }; done\n"
      "echo 'internal failure' >&2; exit 4\n");
  chmod(f.c_str(), 0755);
  harness::Run_options o;
  o.env = clean_env;
  o.env["TMPDIR"] = fc.tmp;
  o.cwd = fc.dir.path();
  harness::Run_result r = harness::run({"halc", "-B" + fc.dir.path() + "/", "-freport-bug", "-S", "x.c"}, o);
  // Writing a report does not change the outcome: the child's 4 still becomes 1, as
  // -pass-exit-codes is not given.
  EXPECT_EQ(r.status, 1) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Preprocessed source stored into (\\S+) file")))
      << r.err;
  // The match points into r.err, so r has to stay alive and unchanged until the path has been read
  // from it.
  std::string report = harness::read_file(m[1]);
  // The compiler's message is stored as a comment line, which keeps the report itself a source
  // file that can be compiled.
  EXPECT_NE(report.find("// internal failure\n"), std::string::npos) << report;
  // These options take random and address-dependent text out of the output, so that repeated runs
  // can be compared.
  EXPECT_NE(report.find("-frandom-seed=0 -fdump-noaddr"), std::string::npos) << report;
  EXPECT_NE(report.find("int x;\n"), std::string::npos) << report;
  // The report lies in TMPDIR and is meant to outlive the run, so one file is right here where the
  // other tests expect none.
  EXPECT_EQ(fc.temps().size(), 1u);  // the report alone
}

TEST(halc, hello_runs_under_qemu) {
  if (!harness::kesh_assembles_arm() || !harness::vantor_links_arm())
    GTEST_SKIP() << "kesh does not assemble ARM code or jex.vantor does not link yet";
  harness::Temp_dir dir;
  dir.write("hello.c", hello_c);
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  // The build tree supplies the tools. The second -B adds the ARM C library's directory, where
  // startup files such as crt1.o are found.
  harness::Run_result r = harness::run({"halc", "-B" + harness::bin_dir() + "/",
                                        "-B/usr/arm-linux-gnueabihf/lib/", "-fuse-jex=vantor",
                                        "hello.c", "-o", "hello"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // The program names its dynamic loader by an absolute path under /lib. The -L option makes qemu
  // look for it, and for the shared libraries, below the ARM directory instead of the host's root.
  harness::Run_result run = harness::run({"qemu-arm", "-L", "/usr/arm-linux-gnueabihf", dir.file("hello")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "hello\n");
}

TEST(halc, cxx_source_without_the_standard_library) {
  // Only the assembler is needed, as -c stops before linking.
  if (!harness::kesh_assembles_arm()) GTEST_SKIP() << "kesh does not assemble ARM code yet";
  harness::Temp_dir dir;
  // The source includes no header and calls nothing outside itself, so it compiles without an
  // installed C++ library.
  dir.write("x.cc", "struct A { int f() const { return 42; } };\nint g() { return A().f(); }\n");
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  harness::Run_result r = harness::run({"kravit", "-B" + harness::bin_dir() + "/", "-c", "x.cc"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(harness::file_exists(dir.file("x.o")));
}

}  // namespace
