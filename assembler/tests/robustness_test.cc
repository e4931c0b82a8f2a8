// Hostile inputs and hostile surroundings: every failure is a located message
// with status 1, no new object is left, and an existing object survives.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "kesh_util.h"

namespace {

const char old_object[] = "an object from an earlier run\n";

// Names in dir that look like a temporary of out.o or x.o.
std::vector<std::string> leftover_temporaries(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("x.o.", 0) == 0 || name.rfind("out.o.", 0) == 0) found.push_back(name);
    }
    closedir(d);
  }
  return found;
}

struct Failing_case {
  const char* name;
  std::string source;
  const char* message;  // regular expression the whole of stderr must match
  // Run under this address-space limit (KiB) when non-zero.
  long memory_limit = 0;
};

std::string many_unwind_opcodes() {
  std::string s = ".fnstart\n.personalityindex 0\n";
  for (int i = 0; i < 12; ++i) s += ".save {r4-r11,lr}\n.vsave {d8-d15}\n";
  return s + ".handlerdata\n.word 0\n.fnend\n";
}

// Each case runs twice: once with no object present (none may be left) and
// once over an existing object (it must be left as it was).
TEST(KeshRobustness, FailuresLeaveNoObjectAndKeepAnOldOne) {
  const std::string header = "^a\\.s: Assembler messages:\n";
  const std::vector<Failing_case> cases = {
      // Sections past what an object holds, and addresses past 32 bits.
      {"alignment of 2^31 at the start", ".p2align 31\n", "a\\.s:1: Error: can't write 2147483596 bytes"},
      {"alignment of 2^31 after a byte", ".byte 1\n.p2align 31\n", "a\\.s:2: Error: can't write"},
      {".org -1", "nop\n.org -1\n", "a\\.s:2: Error: can't write 4294967295 bytes"},
      {". = -1", ". = -1\n", "a\\.s:1: Error: can't write 4294967295 bytes"},
      {".org 0xffffffff then bytes", ".org 0xffffffff\n.byte 1\nnop\n",
       "a\\.s:1: Error: can't write 4294967300 bytes to section \\.text of x\\.o because: 'file too big'\n$"},
      {".org past 2 GiB", ".byte 1\n.org .+0x7fffffff\nnop\n", "a\\.s:2: Error: can't write 2147483652"},
      {"data and text past 2 GiB together", ".data\n.space 0x40000000\n.text\n.space 0x40000000\n",
       "a\\.s:2: Error: can't write 1073741824 bytes to section \\.data"},
      {"bss past 4 GiB", ".bss\n.space 0x7fffffff\n.space 0x7fffffff\n.space 4\n",
       "a\\.s:4: Error: can't write 4294967298 bytes to section \\.bss"},
      // Junk that reached internal checks.
      {".org target in no section", ".=+(=%z\n", "a\\.s:1: Error: bad expression\na\\.s:1: Error: missing '\\)'\na\\.s:1: Error: invalid segment \"\\*UND\\*\"\n$"},
      {"mapping symbol behind a wrapped .org", "x:\n.org x-4\nnop\n", "a\\.s:2: Error: can't write"},
      // The fix-up stage's texts.
      {"literal pool out of reach", "ldr r0, =0x12345678\n.space 5000\n.ltorg\n",
       "a\\.s:1: Error: invalid literal constant: pool needs to be closer\n$"},
      {"constant without an encoding", "movs r0, #0x1234\n",
       "a\\.s:1: Error: invalid constant \\(1234\\) after fixup -- `movs r0,#0x1234'\n$"},
      {"offset out of range", "ldr r0, [r1, #5000]\n",
       "a\\.s:1: Error: bad immediate value for offset \\(5000\\) -- `ldr r0,\\[r1,#5000\\]'\n$"},
      {"late offset out of range", "ldr r0, [r1, #x]\nx = -5000\n",
       "a\\.s:1: Error: bad immediate value for offset \\(-5000\\)\n$"},
      {"late halfword offset out of range", "ldrh r0, [r1, #x]\nx = 300\n",
       "a\\.s:1: Error: bad immediate value for 8-bit offset \\(300\\)\n$"},
      // Unwind opcodes that do not fit personality routine 0's one word.
      {"too many opcodes for routine 0 with handler data", many_unwind_opcodes(),
       "a\\.s:27: Error: too many unwind opcodes for personality routine 0\n$"},
      // Allocations that fail: the out-of-memory message, nothing else.
      {"space beyond memory", ".space 0x30000000\n",
       "^\nkesh: out of memory allocating [0-9]+ bytes after a total of [0-9]+ bytes\n$", 600 * 1024},
      {"fill beyond memory", ".fill 0x10000000, 2, 0\n",
       "^\nkesh: out of memory allocating [0-9]+ bytes after a total of [0-9]+ bytes\n$", 600 * 1024},
      {"alignment padding beyond memory", ".byte 1\n.p2align 29\n",
       "^\nkesh: out of memory allocating [0-9]+ bytes after a total of [0-9]+ bytes\n$", 600 * 1024},
  };
  std::vector<harness::Program_case> rows;
  for (const Failing_case& c : cases) {
    for (bool existing : {false, true}) {
      harness::Program_case row;
      row.name = std::string(c.name) + (existing ? " (over an existing object)" : "");
      std::string want = c.message[0] == '^' ? c.message : header + c.message;
      row.err = harness::matches(want);
      row.status = 1;
      row.files = {{"a.s", c.source}};
      if (existing) row.files["x.o"] = old_object;
      row.expect_files = {{"x.o", existing, existing ? harness::exact(old_object) : harness::Text_check{}}};
      if (c.memory_limit)
        row.args = {"-c", "ulimit -v " + std::to_string(c.memory_limit) + " && exec kesh -o x.o a.s"};
      else
        row.args = {"-c", "exec kesh -o x.o a.s"};
      row.extra = [](const std::string& dir, const harness::Run_result& r) {
        EXPECT_EQ(r.err.find("Internal error"), std::string::npos) << r.err;
        EXPECT_EQ(leftover_temporaries(dir), std::vector<std::string>{});
      };
      rows.push_back(row);
    }
  }
  harness::check_program_cases("sh", rows);
}

// Runs that end from outside: a file-size limit and the interrupting
// signals.  The object is written to a temporary and renamed only when
// complete, so neither a partial object nor a temporary stays behind.  For
// the signals kesh waits on a named pipe for its input, with its temporary
// already made (the signal is sent to the shell's own process, which has
// become kesh, so that no signal starts out ignored as for a background job).
TEST(KeshRobustness, InterruptedRunsKeepTheOldObject) {
  struct Case {
    const char* name;
    std::string command;
    int signal;
  };
  auto interrupted = [](const char* sig) {
    // The signal goes once the temporary exists (or after 10 s without it).
    return std::string(
               "mkfifo in.fifo; (i=0; until ls x.o.?????? >/dev/null 2>&1 || [ $i -ge 200 ]; do sleep 0.05; "
               "i=$((i+1)); done; ls x.o.?????? >/dev/null 2>&1 || echo no temporary >&2; kill -") +
           sig + " $$) & exec kesh -o x.o in.fifo";
  };
  const std::vector<Case> cases = {
      {"file-size limit", "ulimit -f 64 && exec kesh -o x.o a.s", SIGXFSZ},
      {"SIGTERM", interrupted("TERM"), SIGTERM},
      {"SIGINT", interrupted("INT"), SIGINT},
      {"SIGHUP", interrupted("HUP"), SIGHUP},
      {"SIGPIPE", interrupted("PIPE"), SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Temp_dir dir;
    dir.write("a.s", ".space 0x100000, 1\n");
    dir.write("x.o", old_object);
    harness::Run_options opts;
    opts.cwd = dir.path();
    opts.timeout = 30;
    // The test runner ignores SIGPIPE, and kesh leaves alone what it finds
    // ignored: the child starts with every default.
    harness::Run_result r = harness::run({"env", "--default-signal", "sh", "-c", c.command}, opts);
    EXPECT_EQ(r.signal, c.signal) << r.status << r.err;
    EXPECT_EQ(r.err.find("no temporary"), std::string::npos);
    EXPECT_EQ(harness::read_file(dir.file("x.o")), old_object);
    EXPECT_EQ(leftover_temporaries(dir.path()), std::vector<std::string>{});
  }
}

// What the temporary must not change: a successful run replaces the old
// object through a symbolic link's target, writes a device in place, and
// gives the object an ordinary file's mode.
TEST(KeshRobustness, OutputReplacesTheOldObject) {
  harness::Temp_dir dir;
  dir.write("a.s", ".data\n.byte 7\n");
  dir.write("x.o", old_object);
  harness::Run_options opts;
  opts.cwd = dir.path();
  harness::Run_result r = harness::run({"sh", "-c", "umask 022 && ln -s x.o link.o && exec kesh -o link.o a.s"}, opts);
  ASSERT_EQ(r.status, 0) << r.err;
  harness::Mini_elf e = harness::Mini_elf::load(dir.file("x.o"));
  ASSERT_EQ(e.error(), "");
  EXPECT_EQ(e.section(".data")->data, std::string("\7", 1));
  struct stat link_stat, file_stat;
  ASSERT_EQ(lstat(dir.file("link.o").c_str(), &link_stat), 0);
  EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
  ASSERT_EQ(stat(dir.file("x.o").c_str(), &file_stat), 0);
  EXPECT_EQ(file_stat.st_mode & 0777, 0644u);
  r = harness::run({"kesh", "-o", "/dev/null", "a.s"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat null_stat;
  ASSERT_EQ(stat("/dev/null", &null_stat), 0);
  EXPECT_TRUE(S_ISCHR(null_stat.st_mode));
  EXPECT_EQ(leftover_temporaries(dir.path()), std::vector<std::string>{});
}

}  // namespace
