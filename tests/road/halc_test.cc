// The compiler driver as users call it: messages and exit statuses,
// the command lines it builds, child failures and temporary files, and
// the whole road from C source to a program under qemu-arm.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace {

using harness::contains;
using harness::exact;

// These names carry no value because they stand for variables to be absent. Most tests copy the
// map into Run_options::env and add their own entries, such as TMPDIR, to the copy; the tests that
// fork by hand walk the names and call unsetenv on each. COMPILER_PATH alone adds directories to
// the driver's program search, as install_prefix_translation shows, so a value inherited from the
// developer's shell could change the exact command lines compared further down.
const std::map<std::string, std::optional<std::string>> clean_env = {
    {"LIBRARY_PATH", std::nullopt}, {"COMPILER_PATH", std::nullopt},
    {"HALC_EXEC_PREFIX", std::nullopt}, {"LPATH", std::nullopt},
    {"HALC_COMPARE_DEBUG", std::nullopt}};

// Several tests depend on this text. The preprocessing rows look for puts("hello") in the output,
// an assembly row looks for puts, and the qemu run expects exactly "hello" and a newline. A change
// here has to be carried into those expectations.
const char* hello_c = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";

// Each row is one run of the driver. exact() pins the whole stream, so an extra warning fails the
// row, while contains() is used where other text may stand around the message. The mark {dir}
// stands for the case's own folder in arguments and in expected text alike, as the row for the
// unused linker input shows. Rows that search for files or build commands start from clean_env;
// those without .env ask for fixed facts such as the target name or the version.
TEST(halc, command_lines_and_statuses) {
  std::vector<harness::Program_case> cases = {
      {.name = "no inputs", .args = {}, .status = 1,
       .err = exact("halc: fatal error: no input files\ncompilation terminated.\n"), .env = clean_env},
      {.name = "unknown option", .args = {"-qqqqqqqq", "{dir}/x.c", "-S"}, .status = 1,
       .err = exact("halc: error: unrecognized command line option '-qqqqqqqq'\n"),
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
      {.name = "-print-multi-directory", .args = {"-print-multi-directory"}, .out = exact(".\n")},
      {.name = "-print-multiarch", .args = {"-print-multiarch"}, .out = exact("\n")},
      {.name = "-print-file-name of the Fortran library's specs",
       .args = {"-print-file-name=libtibbet.spec"},
       .out = harness::matches("/lib/halc/arm-velmor-linux-dorarod/1\\.0\\.0/libtibbet\\.spec\n$"), .env = clean_env},
      {.name = "-print-file-name of a file found nowhere", .args = {"-print-file-name=nowhere.a"},
       .out = exact("nowhere.a\n"), .env = clean_env},
      {.name = "-print-sysroot", .args = {"-print-sysroot"}, .out = exact("/\n")},
      {.name = "-dumpversion", .args = {"-dumpversion"}, .out = exact("1.0.0\n")},
      {.name = "-print-prog-name of the linker",
       .args = {"-fuse-jex=vantor", "-print-prog-name=jex", "-B{dir}/"},
       .out = harness::matches("^/.*/arm-velmor-linux-dorarod/bin/jex\\.vantor\n$"), .env = clean_env},
      {.name = "-v alone", .args = {"-v"}, .err = contains("Target: arm-velmor-linux-dorarod\n")},
      {.name = "--version", .args = {"--version"}, .out = contains("halc (HALC) 1.0.0\n")},
      {.name = "--help", .args = {"--help"},
       .out = contains("Usage: halc [options] file...\nOptions:\n  -pass-exit-codes         Exit with "
                       "highest error code from a phase.\n")},
      // A %x{ without its closing brace in a spec is refused, not read past the end.
      {.name = "unterminated %x{", .args = {"-specs={dir}/bad.specs", "-S", "{dir}/x.c"}, .status = 1,
       .err = contains("halc: fatal error: spec '%x{-z"),
       .files = {{"bad.specs", "*self_spec:\n%x{-z\n\n"}, {"x.c", ""}}, .env = clean_env},
  };
  harness::check_program_cases("halc", cases);
}

// The preprocessor personality takes at most an input and an output operand, so the third name is
// one too many. The rows do not create the files they name, and the match is exact: the refusal
// has to come before any complaint about a missing file.
TEST(halc, preprocessor_personality_refusals) {
  std::vector<harness::Program_case> cases = {
      {.name = "-c", .args = {"-c", "x.c"}, .status = 1,
       .err = exact("wulm: fatal error: '-c' is not a valid option to the preprocessor\n"
                    "compilation terminated.\n")},
      {.name = "three operands", .args = {"a.c", "b.c", "c.c"}, .status = 1,
       .err = exact("wulm: fatal error: too many input files\ncompilation terminated.\n")},
  };
  harness::check_program_cases("wulm", cases);
}

TEST(halc, install_prefix_translation) {
  // A self-referencing variable must not make the translation loop.
  harness::Temp_dir dir;
  harness::Run_options o;
  o.env = clean_env;
  o.env["MORVANE_ROOT"] = "@MORVANE";
  // The value @MORVANE leads the translation back to MORVANE_ROOT itself. If nothing stopped that
  // circle the driver would never end; the limit of 20 seconds turns such a hang into a failed
  // timed_out check instead of a stuck test run.
  o.timeout = 20;
  harness::Run_result r = harness::run({"halc", "-print-search-dirs"}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("programs: ="), std::string::npos) << r.out;
  // A moved prefix, and "component/../" removed where the component does
  // not exist (kept where it does).
  mkdir(dir.file("sub").c_str(), 0755);
  o.env["MORVANE_ROOT"] = "/opt/m";
  // Two entries that differ in one point only. The folder "none" was never made, so "none/../sub"
  // must shrink to "sub"; "sub" was made just above, so "sub/../sub" must stay as written. The
  // mkdir therefore has to come before the run, or both entries would be shortened alike.
  o.env["COMPILER_PATH"] = dir.file("none/../sub") + ":" + dir.file("sub/../sub");
  r = harness::run({"halc", "-print-search-dirs"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the program list is looked at, since the library list that follows may hold similar
  // paths. If the "libraries" heading were absent, find would give npos and substr would keep the
  // whole output.
  std::string programs = r.out.substr(0, r.out.find("\nlibraries: "));
  // The colons on both sides make the match a whole list entry. ":D/sub/:" cannot be found inside
  // ":D/sub/../sub/:", so this check and the next one tell the shortened entry from the kept one.
  // The slash at the end is the driver's addition, as the variable was given without it.
  EXPECT_NE(programs.find(":" + dir.file("sub/") + ":"), std::string::npos) << programs;
  EXPECT_NE(programs.find(":" + dir.file("sub/../sub/") + ":"), std::string::npos) << programs;
  EXPECT_EQ(programs.find("none"), std::string::npos) << programs;
  EXPECT_NE(programs.find(":/opt/m/arm-velmor-linux-dorarod/bin/"), std::string::npos) << programs;
}


// The commands of -### with the temporary names written as TMP, the
// stand-ins' directory as BIN and the driver's own directory as HALC, one
// line per command.
std::vector<std::string> commands_of(const std::string& err, const std::string& bin) {
  std::vector<std::string> out;
  // The match ends after the six characters, so the suffix stays readable: /tmp/ccAb12Cd.s becomes
  // TMP.s and the resolution file becomes TMP.res. Spaces and quotes cannot be part of the match,
  // which keeps it inside one word of the command line.
  std::regex tmp("/[^ \"]*/cc[A-Za-z0-9]{6}");
  // Each round searches again from the start of the line until nothing is found. So "from" must
  // not be empty and "to" must not contain "from", or the loop would not end. The callers keep to
  // this: they replace paths, which have slashes, by the plain words HALC and BIN.
  auto replace = [](std::string& line, const std::string& from, const std::string& to) {
    for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
  };
  size_t pos = 0;
  while (pos < err.size()) {
    // A last line without a newline gives npos here. substr then cuts at the end of the text, and
    // pos is set to err.size(), which ends the loop.
    size_t nl = err.find('\n', pos);
    std::string line = err.substr(pos, nl - pos);
    pos = nl == std::string::npos ? err.size() : nl + 1;
    // The driver starts each command under -### with a space. Lines without one, such as its
    // version and configuration text, are dropped, so the expected rows hold commands alone.
    if (line.empty() || line[0] != ' ') continue;
    line = std::regex_replace(line, tmp, "TMP");
    // The slash is replaced along with the directory, which is why the expected lines read
    // BINfrent and HALC../lib. The form of "bin" with its slash has to go before the one without:
    // for bin = /t/tools/ the word /t/tools/frent becomes BINfrent, and only words like -L/t/tools
    // are left for the last call. In the other order the result would be BIN/frent. "bin" must end
    // in a slash, because its last character is cut off unseen.
    replace(line, harness::bin_dir() + "/", "HALC");
    replace(line, bin, "BIN");
    replace(line, bin.substr(0, bin.size() - 1), "BIN");
    out.push_back(line);
  }
  return out;
}

// A directory of stand-ins that are never run, so that -### shows them
// found through -B.
std::string write_stand_ins(const harness::Temp_dir& dir) {
  // Each script would exit with 1 if it were run, so a driver that executed its commands under
  // -### would fail the status checks of the callers. The empty libmarrow.so is there for the
  // -plugin word of the link lines, which names it by its full path.
  for (const char* p : {"tools/frent", "tools/frentix", "tools/kesh", "tools/oroq", "tools/mirel"}) {
    std::string f = dir.write(p, "#!/bin/sh\nexit 1\n");
    chmod(f.c_str(), 0755);
  }
  dir.write("tools/libmarrow.so", "");
  // The slash at the end is part of the contract: callers join this value directly to -B, and
  // commands_of takes it apart on the understanding that the last character is the slash.
  return dir.path() + "/tools/";
}

TEST(halc, command_line_goldens) {
  harness::Temp_dir dir;
  std::string src = dir.write("hello.c", hello_c);
  std::string bin = write_stand_ins(dir);
  harness::Run_options o;
  o.env = clean_env;
  // The sources are named without a directory in the arguments, so the run has to take place in
  // the folder that holds them. It also keeps the folder's changing name out of the expected
  // lines.
  o.cwd = dir.path();
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  // The beginning shared by the plain C compiles; the rows add what follows -mtls-dialect. The row
  // with -DX=1 cannot use it, because the macro is placed before hello.c, in the middle of this
  // text, and is therefore written out in full.
  const std::string frent = " BINfrent -quiet -iprefix HALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/ hello.c -quiet -dumpbase hello.c \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-mtls-dialect=ovek\"";
  // kesh and the compiler run-time files are named by their full paths.
  const std::string kesh = " BINkesh";
  const std::string rt = "HALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/";
  // The target C library's start files and libraries come from the
  // configured directories (Debian's cross C library by default).
  const std::string libc = harness::arm_libdir();
  // Each row lists its commands in the order they would run, and every space counts. With -S the
  // output is hello.s in the current folder; with -c the assembly goes through a TMP.s that the
  // kesh line reads. Under -pipe the first line ends in "-o - |" and kesh has no input operand.
  // -wrapper splits its value at the comma and puts the pieces in front of the command. In the
  // link rows the words from -Wl and -Xlinker, "-z now -q", stand after TMP.o where the user wrote
  // them, not among the options at the front.
  std::vector<row> rows = {
      {{"-S", "-O2", "hello.c"},
       {frent + " -auxbase hello -O2 -o hello.s"}},
      {{"-c", "-O2", "-DX=1", "hello.c"},
       {" BINfrent -quiet -iprefix HALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/ -D \"X=1\" hello.c -quiet -dumpbase hello.c \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-mtls-dialect=ovek\" -auxbase hello -O2 -o TMP.s",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o hello.o TMP.s"}},
      {{"-pipe", "-c", "hello.c", "-Wa,-al"},
       {frent + " -auxbase hello -o - |",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -al -o hello.o"}},
      {{"-gsplit-dwarf", "-c", "hello.c"},
       {frent + " -auxbase hello -gsplit-dwarf -o TMP.s",
        " BINkesh \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o hello.o TMP.s",
        " BINmirel --extract-dwo hello.o hello.dwo", " BINmirel --strip-dwo hello.o"}},
      {{"-wrapper", "valgrind,--quiet", "-S", "hello.c"},
       {" valgrind --quiet" + frent + " -auxbase hello -o hello.s"}},
      {{"-fuse-jex=vantor", "hello.c", "-o", "hello", "-Wl,-z,now", "-Xlinker", "-q"},
       {frent + " -auxbase hello \"-fuse-jex=vantor\" -o TMP.s",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o TMP.o TMP.s",
        " BINoroq -plugin BINlibmarrow.so \"-plugin-opt=\" \"-plugin-opt=-fresolution=TMP.res\" \"-plugin-opt=-pass-through=-lhalc\" \"-plugin-opt=-pass-through=-lhalc_s\" \"-plugin-opt=-pass-through=-lc\" \"-plugin-opt=-pass-through=-lhalc\" \"-plugin-opt=-pass-through=-lhalc_s\" \"--sysroot=/\" --build-id --eh-frame-hdr \"--hash-style=ovek\" -dynamic-linker /lib/ld-linux-armhf.so.3 -X -m armelf_linux_eabi \"-fuse-jex=vantor\" -o hello " + libc + "/crt1.o " + libc + "/crti.o " + rt + "crtbegin.o -LBIN -LHALC../lib/halc/arm-velmor-linux-dorarod/1.0.0 -LHALC../lib/halc -L" + libc + " -LHALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/../../.. TMP.o -z now -q -lhalc --as-needed -lhalc_s --no-as-needed -lc -lhalc --as-needed -lhalc_s --no-as-needed " + rt + "crtend.o " + libc + "/crtn.o"}},
      // A static link: the static start file, the libraries in one group.
      {{"-fuse-jex=vantor", "-static", "hello.c"},
       {frent + " -auxbase hello \"-fuse-jex=vantor\" -o TMP.s",
        kesh + " \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-meabi=5\" -o TMP.o TMP.s",
        " BINoroq -plugin BINlibmarrow.so \"-plugin-opt=\" \"-plugin-opt=-fresolution=TMP.res\" \"-plugin-opt=-pass-through=-lhalc\" \"-plugin-opt=-pass-through=-lhalc_eh\" \"-plugin-opt=-pass-through=-lc\" \"--sysroot=/\" --build-id \"--hash-style=ovek\" -Bstatic -X -m armelf_linux_eabi \"-fuse-jex=vantor\" " + libc + "/crt1.o " + libc + "/crti.o " + rt + "crtbeginT.o -LBIN -LHALC../lib/halc/arm-velmor-linux-dorarod/1.0.0 -LHALC../lib/halc -L" + libc + " -LHALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/../../.. TMP.o --start-group -lhalc -lhalc_eh -lc --end-group " + rt + "crtend.o " + libc + "/crtn.o"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> argv = {"halc", "-B" + bin, "-###"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    harness::Run_result res = harness::run(argv, o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(commands_of(res.err, bin), r.want) << res.err;
  }
  // wulm: two operands, the first with an unknown suffix, make a
  // preprocessing of it as C into the second.
  dir.write("x.h", "");
  harness::Run_result w = harness::run({"wulm", "-B" + bin, "-###", "x.h", "out.i"}, o);
  EXPECT_EQ(commands_of(w.err, bin),
            std::vector<std::string>{" BINfrent -E -quiet -iprefix HALC../lib/halc/arm-velmor-linux-dorarod/1.0.0/ x.h -o out.i \"-march=armv7-a\" \"-mfloat-abi=hard\" \"-mtls-dialect=ovek\""})
      << w.err;
  // tibbet adds its run-time library and reads its library's specs.
  dir.write("x.f90", "");
  // The -v matters here, as the text "Driving:" is looked for in the messages. The source may be
  // empty, since under -### no compiler reads it.
  harness::Run_result t = harness::run({"tibbet", "-B" + bin, "-###", "-v", "x.f90"}, o);
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.err.find("Driving:"), std::string::npos) << t.err;
  EXPECT_NE(t.err.find(" -ltibbet -lm "), std::string::npos) << t.err;
  // kravit links the C++ run-time and math libraries.
  harness::Run_result k = harness::run({"kravit", "-B" + bin, "-###", "hello.c"}, o);
  EXPECT_EQ(k.status, 0) << k.err;
  std::vector<std::string> kc = commands_of(k.err, bin);
  // One source makes a compile, an assembly and a link, so there must be three lines before kc[0]
  // and kc[2] are read; ASSERT_EQ leaves the test rather than index past the end. The source is
  // hello.c, yet the first command has to be frentix: under kravit a .c file is compiled as C++.
  ASSERT_EQ(kc.size(), 3u) << k.err;
  EXPECT_NE(kc[0].find(" BINfrentix "), std::string::npos) << kc[0];
  EXPECT_NE(kc[2].find(" -lrundex -lm "), std::string::npos) << kc[2];
}

// A directory with a stand-in compiler proper whose behaviour a variable
// selects, and a private temporary directory.
struct failing_compiler {
  harness::Temp_dir dir;
  // Temporaries get a folder of their own, handed to the driver as TMPDIR. The sources, scripts
  // and markers lie one level up, so whatever temps() finds here was left by the driver or its
  // children.
  std::string tmp;
  failing_compiler() {
    tmp = dir.path() + "/tmp";
    mkdir(tmp.c_str(), 0755);
    std::string script = dir.write("frent",
        "#!/bin/sh\n"
        "touch \"$MARKER\"\n"
        "case \"$FRENT_MODE\" in\n"
        "  exit1) exit 1;;\n"
        "  exit4) exit 4;;\n"
        "  segv) kill -SEGV $$;;\n"
        "  sleep) exec sleep 5 </dev/null >/dev/null 2>&1;;\n"
        // Takes its time, then writes its output.
        "  late) out=; while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
        "        sleep 1; echo '.text' > \"$out\";;\n"
        // Writes its output whole, says so on the driver's pipe, and ends
        // once the object appears (or after five seconds).
        "  announce*) out=; while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
        "        echo '.text' > \"$out.new\"; mv \"$out.new\" \"$out\"\n"
        "        echo $$ > \"$MARKER.pid\"\n"
        "        [ -n \"$HALC_OUTPUT_READY_FD\" ] && printf '!' > /dev/fd/$HALC_OUTPUT_READY_FD\n"
        "        i=0; while [ ! -e x.o ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
        "        [ -e x.o ] && touch \"$MARKER.overlap\"\n"
        "        case \"$FRENT_MODE\" in announce-fail) exit 1;; announce-wait) exec sleep 5;; esac;;\n"
        // Says nothing, and leaves a process behind that holds the pipe.
        "  detach) out=; while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
        "        echo '.text' > \"$out\"\n"
        "        sleep 20 </dev/null >/dev/null 2>&1 &;;\n"
        "esac\n");
    chmod(script.c_str(), 0755);
    dir.write("x.c", "int x;\n");
  }
  // Gives the names in the private temporary folder, leaving out those that start with a dot,
  // which drops "." and "..". A folder that cannot be opened gives an empty list, the same answer
  // as an empty folder, so the folder made by the constructor must stay in place until the check.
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
    bool pass_exit_codes;
    int status;
    const char* message;
  };
  // Without -pass-exit-codes a child's failure becomes 1 whatever its number; with it the child's
  // own 4 comes through. A child killed by a signal is different: it is reported as an internal
  // compiler error and gives 4 in both cases. A null message means that the text of the error
  // output is not checked.
  const row rows[] = {
      {"exit1", false, 1, nullptr},
      {"exit1", true, 1, nullptr},
      {"exit4", false, 1, nullptr},
      {"exit4", true, 4, nullptr},
      {"segv", false, 4, "internal compiler error: Segmentation fault (program frent)"},
      {"segv", true, 4, "internal compiler error: Segmentation fault (program frent)"},
  };
  for (const row& r : rows) {
    failing_compiler fc;
    harness::Run_options o;
    o.env = clean_env;
    o.env["TMPDIR"] = fc.tmp;
    o.env["FRENT_MODE"] = r.mode;
    o.env["MARKER"] = fc.dir.file("ran");
    o.cwd = fc.dir.path();
    std::vector<std::string> argv = {"halc", "-B" + fc.dir.path() + "/", "-c", "x.c"};
    if (r.pass_exit_codes) argv.push_back("-pass-exit-codes");
    harness::Run_result res = harness::run(argv, o);
    SCOPED_TRACE(std::string(r.mode) + (r.pass_exit_codes ? " -pass-exit-codes" : ""));
    EXPECT_TRUE(harness::file_exists(fc.dir.file("ran")));
    EXPECT_EQ(res.status, r.status) << res.err;
    if (r.message) {
      EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    }
    EXPECT_TRUE(fc.temps().empty()) << fc.temps().size() << " temporary files left";
    EXPECT_FALSE(harness::file_exists(fc.dir.file("x.o")));
  }
}

// A compiler proper that says its assembly is whole has the assembler
// started while it is still ending; its own status still decides the
// compile's.  With the signal, the driver stops both before the temporary
// files go.
TEST(halc, assembler_starts_once_the_assembly_is_whole) {
  struct row {
    const char* mode;
    int sig;     // sent to the driver once the object is there
    int status;  // the driver's, when no signal
    bool object;
    bool overlap;  // the object was there while the compiler proper ran
  };
  // In "announce-fail" the assembler has already written x.o when the compiler proper exits with
  // 1, so the row expects the overlap and yet no object at the end: the driver has to take it
  // back. "announce-wait" stays alive after the object appears so that the signal finds both
  // processes' work unfinished. "detach" never reports that its output is whole, so the assembler
  // has to wait for its exit, and no overlap is seen. The status 0 in the signal row is not read.
  const row rows[] = {
      {"announce", 0, 0, true, true},
      {"announce-fail", 0, 1, false, true},
      {"announce-wait", SIGTERM, 0, false, true},
      {"detach", 0, 0, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    failing_compiler fc;
    std::string marker = fc.dir.file("ran");
    // The test forks by itself because it needs the driver's process number while the driver is
    // still running, to send it a signal. harness::run hands back a finished result.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // An ignored signal stays ignored across exec. Had the test program been started with
      // SIGTERM ignored, the driver would inherit that and the signal row would prove nothing, so
      // the default action is restored before execl.
      signal(SIGTERM, SIG_DFL);
      setenv("TMPDIR", fc.tmp.c_str(), 1);
      setenv("FRENT_MODE", r.mode, 1);
      setenv("MARKER", marker.c_str(), 1);
      for (const auto& [name, value] : clean_env) unsetenv(name.c_str());
      // The child leaves through _exit, here and after a failed execl. A plain return or exit
      // would run the test program's own clean-up in the copy, including work on the folder that
      // the parent still uses.
      if (chdir(fc.dir.path().c_str()) != 0) _exit(127);
      // The stand-in first, the real assembler after it.
      std::string b = "-B" + fc.dir.path() + "/", own = "-B" + harness::bin_dir() + "/";
      std::string halc = harness::program("halc");
      execl(halc.c_str(), "halc", b.c_str(), own.c_str(), "-c", "x.c", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (r.sig) {
      // Waits up to 200 times 50 ms, ten seconds in all. The marker is made only after x.o exists,
      // so the signal is sent when there is an object to remove and the compiler proper has gone
      // on to its five seconds of sleep.
      for (int i = 0; i < 200 && !harness::file_exists(marker + ".overlap"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(pid, r.sig);
    }
    int status = 0;
    // The clock starts after the wait for the marker, so it measures only how long the driver
    // takes to end. The limit of 10 seconds lies above the 5 that the announcing modes may take
    // and below the 20 for which the process left by "detach" holds the pipe: a driver that read
    // the pipe to its end would go over it.
    auto start = std::chrono::steady_clock::now();
    waitpid(pid, &status, 0);
    // Not held up by what the compiler proper left running.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(harness::file_exists(marker + ".overlap"), r.overlap);
    if (r.sig) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << status;
      // The number must be checked to be positive before it is used, since kill with process 0
      // addresses the caller's whole group. Signal 0 is not delivered; it only asks whether the
      // process exists. A process that has ended but has not been waited for still counts as
      // existing, so a nonzero result means that the compiler proper has ended and been collected.
      pid_t compiler = atoi(harness::read_file(marker + ".pid").c_str());
      ASSERT_GT(compiler, 0);
      EXPECT_NE(kill(compiler, 0), 0) << "the compiler proper goes on";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.status) << status;
    }
    EXPECT_EQ(harness::file_exists(fc.dir.file("x.o")), r.object);
    EXPECT_TRUE(fc.temps().empty()) << fc.temps().size() << " temporary files left";
  }
}

// A signal to the driver alone (a build tool's time-out sends one) stops
// the running child too before the temporary files go, so that none is
// written after they are deleted.
TEST(halc, interrupt_removes_temporary_files) {
  struct row {
    int sig;
    const char* mode;
  };
  // "sleep" never writes its output, so it shows the plain removal of what the driver made. "late"
  // writes after one second, which is the dangerous case: if only the driver died, the child would
  // create its file again in a folder that had already been cleared.
  const row rows[] = {{SIGINT, "sleep"}, {SIGINT, "late"}, {SIGTERM, "late"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(strsignal(r.sig)) + " " + r.mode);
    failing_compiler fc;
    // With a second source and a link still ahead, the signal arrives while the driver has more
    // commands to run. It has to give them up as well as the one in progress.
    fc.dir.write("y.c", "int y;\n");
    std::string marker = fc.dir.file("ran");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(r.sig, SIG_DFL);
      setenv("TMPDIR", fc.tmp.c_str(), 1);
      setenv("FRENT_MODE", r.mode, 1);
      setenv("MARKER", marker.c_str(), 1);
      unsetenv("COMPILER_PATH");
      unsetenv("LIBRARY_PATH");
      if (chdir(fc.dir.path().c_str()) != 0) _exit(127);
      std::string b = "-B" + fc.dir.path() + "/";
      std::string halc = harness::program("halc");
      execl(halc.c_str(), "halc", b.c_str(), "-g", "-O2", "x.c", "y.c", "-o", "prog", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !harness::file_exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(harness::file_exists(marker));
    // Shows that there is something to remove at the time of the signal. Without it, the empty
    // folder at the end could also mean that the driver had not yet made any temporary file.
    EXPECT_FALSE(fc.temps().empty());
    kill(pid, r.sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << status;
    // Long enough for a child left running to write its output.
    if (!strcmp(r.mode, "late")) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // For "late" the pause just before is 1.5 seconds against the script's one second, so a child
    // that survived has written by now and its file is counted here.
    EXPECT_TRUE(fc.temps().empty()) << fc.temps().size() << " temporary files left";
  }
}

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      // Process folders in /proc have numbers for names; entries such as "self" or "meminfo" are
      // passed over by their first character.
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      std::string stat = harness::read_file(std::string("/proc/") + e->d_name + "/stat");
      // The second field of stat is the program's name in parentheses, and the name may itself
      // hold spaces and parentheses. Counting from the last ")" is therefore the dependable way:
      // in "12 (a) b) S 7" the text after it is " S 7", where the state is skipped and 7 is the
      // parent.
      size_t close = stat.rfind(')');
      int ppid = 0;
      // A process can end between the listing and the reading of its stat, so text without a ")"
      // or without a number is passed over. sscanf does not count the skipped state character,
      // hence the comparison with 1.
      if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == pid)
        found.push_back(atoi(e->d_name));
    }
    closedir(d);
  }
  return found;
}

// The same with the real compiler road: the signal to the driver alone
// reaches the compiler proper under the preprocessing's process, which
// would otherwise go on and write the assembly the driver has deleted.
TEST(halc, interrupt_stops_the_compiler_proper) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  std::string source;
  // Six hundred functions with loops and divisions keep the optimiser busy long enough for the
  // test to find the compiler proper in /proc and to signal the driver before the compile is done.
  // A short source could be finished before the first look.
  for (int i = 0; i < 600; ++i)
    source += "double f" + std::to_string(i) + "(double *a, int n) { double s = 0; for (int i = 0; i < n; ++i) "
              "s += a[i] * a[(i * 7) % n] / (1 + a[i]); return s; }\n";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    harness::Temp_dir dir;
    dir.write("big.c", source);
    std::string tmp = dir.path() + "/tmp";
    mkdir(tmp.c_str(), 0755);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(sig, SIG_DFL);
      setenv("TMPDIR", tmp.c_str(), 1);
      for (const auto& [name, value] : clean_env) unsetenv(name.c_str());
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      std::string halc = harness::program("halc");
      execl(halc.c_str(), halc.c_str(), "-g", "-O2", "-c", "big.c", "-o", "big.o", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the compiler proper runs under the preprocessing's process.
    pid_t compiler = 0;
    // Two levels are followed: the driver's child does the preprocessing and the child of that one
    // is the compiler proper. A look at the first level alone would give the wrong process. There
    // are up to 400 tries with 10 ms between them.
    for (int i = 0; i < 400 && !compiler; ++i) {
      for (pid_t c : children_of(pid))
        for (pid_t g : children_of(c)) compiler = g;
      if (!compiler) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(compiler, 0) << "the compiler proper was not seen running";
    // The signal goes to the one process and not to its group, as a terminal's interrupt would.
    // That the grandchild ends too must therefore be the work of the driver and of the process
    // between them.
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_NE(kill(compiler, 0), 0) << "the compiler proper goes on";
    // Long enough for a compiler left running to write its output.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<std::string> left;
    if (DIR* d = opendir(tmp.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') left.push_back(e->d_name);
      closedir(d);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " temporary files left";
    EXPECT_FALSE(harness::file_exists(dir.file("big.o")));
  }
}

// Stand-ins for the compiler proper and the assembler written as shell
// scripts, to watch the files and pipes between them.
TEST(halc, pipes_outputs_and_saved_temporaries) {
  struct row {
    const char* name;
    const char* frent;
    const char* kesh;
    std::vector<std::string> args;
    int status;
    bool object_kept;
    // Only names that must be present are listed; other files in the folder are not reported. The
    // check for unwanted files is the one on the temporary folder.
    std::vector<std::string> left;  // files expected in the directory afterwards
  };
  // The assembler copies its input (a file, or the pipe) to its -o file.
  const char* copy_kesh =
      "out=; in=; while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift;; -*) ;; *) in=$1;; esac; shift; done\n"
      "if [ -n \"$in\" ]; then cat \"$in\" > \"$out\"; else cat > \"$out\"; fi\n";
  // For "-o -", which the driver uses under -pipe, the text goes to standard output, otherwise to
  // the named file. The word "assembly" is what copy_kesh carries over, so an x.o holding
  // "assembly" and a newline proves that the text made the whole way by file or by pipe.
  const char* write_frent =
      "out=; while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift;; esac; shift; done\n"
      "if [ \"$out\" = - ]; then echo assembly; else echo assembly > \"$out\"; fi\n";
  // The failing assembler first writes "partial" into its output, so the row shows that a
  // half-made object is deleted and not merely never made. In the broken-pipe row kesh restores
  // the default action of SIGPIPE and kills itself with it, so the death by that signal does not
  // depend on timing. The expected status is 2 there, not the 4 that a segmentation fault gives in
  // child_failures_and_temporary_files.
  const row rows[] = {
      {"through files", write_frent, copy_kesh, {"-c", "x.c"}, 0, true, {}},
      {"through a pipe", write_frent, copy_kesh, {"-pipe", "-c", "x.c"}, 0, true, {}},
      {"assembler fails: its output goes", write_frent,
       "while [ $# -gt 0 ]; do case \"$1\" in -o) echo partial > \"$2\";; esac; shift; done; exit 1\n",
       {"-c", "x.c"}, 1, false, {}},
      {"compiler fails, then the pipe breaks", "exit 1\n",
       "exec python3 -c 'import os, signal; signal.signal(signal.SIGPIPE, signal.SIG_DFL); "
       "os.kill(os.getpid(), signal.SIGPIPE)'\n", {"-pipe", "-c", "x.c"}, 2,
       false, {}},
      {"-save-temps keeps the intermediates", write_frent, copy_kesh, {"-save-temps", "-c", "x.c"}, 0,
       true, {"x.s"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    failing_compiler fc;
    // Overwrites the script that the constructor put under the same name. The modes and the marker
    // play no part in this test, which is why FRENT_MODE and MARKER are not set.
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
    EXPECT_TRUE(fc.temps().empty());
  }
}

// -save-temps=obj names the intermediates after the -o file, beside it.
TEST(halc, saved_temporaries_beside_the_output) {
  failing_compiler fc;
  // One script serves both tools: it writes a word to whatever file follows -o and ignores the
  // rest. The contents do not matter, because the test looks only at the names the driver chose.
  const char* frent =
      "#!/bin/sh\nout=; while [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift;; esac; shift; done\n"
      "echo text > \"$out\"\n";
  for (const char* tool : {"frent", "kesh"}) {
    std::string f = fc.dir.write(tool, frent);
    chmod(f.c_str(), 0755);
  }
  mkdir(fc.dir.file("d").c_str(), 0755);
  harness::Run_options o;
  o.env = clean_env;
  o.env["TMPDIR"] = fc.tmp;
  o.cwd = fc.dir.path();
  harness::Run_result r = harness::run(
      {"halc", "-B" + fc.dir.path() + "/", "-save-temps=obj", "-c", "x.c", "-o", "d/y.o"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // The stem comes from y.o and not from x.c, and the folder is that of the output: d/y.i, d/y.s
  // and d/y.o. The line after makes sure that the source's own stem was not used in the current
  // folder.
  for (const char* f : {"d/y.i", "d/y.s", "d/y.o"}) EXPECT_TRUE(harness::file_exists(fc.dir.file(f))) << f;
  EXPECT_FALSE(harness::file_exists(fc.dir.file("x.i")));
  EXPECT_TRUE(fc.temps().empty());
}

TEST(halc, bug_report_of_a_repeating_internal_error) {
  failing_compiler fc;
  // The script fails in the same way each time with status 4, the status of an internal error, so
  // the driver finds the failure repeatable. Only a call with -E succeeds, which gives the driver
  // the preprocessed text to put in the report. A script that failed there too would leave the
  // report without its source.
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
  EXPECT_EQ(r.status, 1) << r.err;
  std::smatch m;
  // Must be an assertion: m[1], the path of the report, is read straight afterwards and holds
  // nothing when the search fails.
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Preprocessed source stored into (\\S+) file")))
      << r.err;
  std::string report = harness::read_file(m[1]);
  // The three checks cover the parts of the report: the compiler's message turned into a //
  // comment, the options of the repeated run, and the preprocessed source. Because the message is
  // a comment, the report can itself be compiled.
  EXPECT_NE(report.find("// internal failure\n"), std::string::npos) << report;
  EXPECT_NE(report.find("-frandom-seed=0 -fdump-noaddr"), std::string::npos) << report;
  EXPECT_NE(report.find("int x;\n"), std::string::npos) << report;
  EXPECT_EQ(fc.temps().size(), 1u);  // the report alone
}

// The stand-ins for the compilers proper run clang: preprocessing and
// compiling to assembly work today, through every personality.
TEST(halc, compiles_through_the_compiler_proper) {
  harness::Temp_dir dir;
  dir.write("hello.c", hello_c);
  dir.write("halc-src/hello.c", hello_c);
  // Built so that the sum gives the name away. from_header is 0 and -Dhalc_value=12345 gives the
  // other part, so inc.s contains 12345 only if neither the macro's name nor the header's was
  // altered on the way to the compiler proper.
  dir.write("halc-src/inc.c", "#include <halc-header.h>\nint v = halc_value + from_header;\n");
  dir.write("halc-inc/halc-header.h", "enum { from_header = 0 };\n");
  dir.write("x.cc", "struct A { int f() const { return 42; } };\nint g() { return A().f(); }\n");
  dir.write("x.f90", "program p\nend program p\n");
  std::string b = "-B" + harness::bin_dir() + "/";
  struct row {
    std::vector<std::string> argv;
    int status;
    harness::Text_check out, err;
    const char* file;
    const char* file_has;
  };
  // Each row needs at least three words, as the trace below reads argv[2]. "-x c" goes with "-"
  // because standard input has no suffix to tell its language. _Z1gv is the C++ ABI's name for
  // g(), so the kravit row fails if x.cc is compiled as C. A null file means that no output is
  // examined. bad.c is written after the table, which holds only names; what matters is that it
  // exists before the loop.
  const row rows[] = {
      {{"halc", b, "-E", "-DGREETING=7", "hello.c"}, 0, harness::contains("puts(\"hello\")"), {}, nullptr, nullptr},
      {{"wulm", b, "hello.c"}, 0, harness::contains("puts(\"hello\")"), {}, nullptr, nullptr},
      {{"halc", b, "-E", "-x", "c", "-"}, 0, harness::contains("int from_stdin;"), {}, nullptr, nullptr},
      {{"halc", b, "-S", "-O2", "-g", "hello.c"}, 0, {}, {}, "hello.s", ".debug_info"},
      {{"halc", b, "-S", "-mthumb", "hello.c", "-o", "thumb.s"}, 0, {}, {}, "thumb.s", ".thumb_func"},
      // A source, a header directory and a macro named like one of the
      // system's own words.
      {{"halc", b, "-S", "halc-src/hello.c", "-o", "under.s"}, 0, {}, {}, "under.s", "puts"},
      {{"halc", b, "-S", "-Ihalc-inc", "-Dhalc_value=12345", "halc-src/inc.c", "-o", "inc.s"}, 0, {}, {},
       "inc.s", "12345"},
      {{"kravit", b, "-S", "x.cc"}, 0, {}, {}, "x.s", "_Z1gv"},
      {{"halc", b, "-S", "bad.c"}, 1, {}, harness::contains("error:"), nullptr, nullptr},
      {{"tibbet", b, "-c", "x.f90"}, 1, {},
       harness::contains("frentoro: Fortran compilation is not available on this machine"), nullptr, nullptr},
  };
  dir.write("bad.c", "int f( {\n");
  std::string tmp = dir.file("tmp");
  mkdir(tmp.c_str(), 0755);
  for (const row& r : rows) {
    SCOPED_TRACE(r.argv[0] + " " + r.argv[2]);
    harness::Run_options o;
    o.env = clean_env;
    o.env["TMPDIR"] = tmp;
    o.cwd = dir.path();
    // Every row is given this text on standard input, but only the row whose operand is "-"
    // expects to see it again in its output.
    o.stdin_text = "int from_stdin;\n";
    harness::Run_result res = harness::run(r.argv, o);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(harness::check_text(r.out, res.out), "");
    EXPECT_EQ(harness::check_text(r.err, res.err), "");
    if (r.file) {
      std::string text = harness::read_file(dir.file(r.file));
      EXPECT_NE(text.find(r.file_has), std::string::npos) << r.file;
    }
    // rmdir refuses a folder that is not empty, so this call is the check for leftovers. The
    // folder is made again for the next row. When a row leaves a file behind, the folder stays as
    // it is and the rows after it fail here too.
    EXPECT_EQ(rmdir(tmp.c_str()), 0) << "temporary files left behind";
    mkdir(tmp.c_str(), 0755);
  }
}

// -g takes the compiler proper's own DWARF version (5), and each version
// from 2 to 5 goes through the assembler into the object's line table.
TEST(halc, debug_line_of_each_dwarf_version) {
  harness::Temp_dir dir;
  dir.write("hello.c", hello_c);
  const std::pair<const char*, int> rows[] = {
      {"-g", 5}, {"-gdwarf-2", 2}, {"-gdwarf-3", 3}, {"-gdwarf-4", 4}, {"-gdwarf-5", 5}};
  for (const auto& [flag, version] : rows) {
    SCOPED_TRACE(flag);
    harness::Run_options o;
    o.env = clean_env;
    o.cwd = dir.path();
    harness::Run_result r =
        harness::run({"halc", "-B" + harness::bin_dir() + "/", flag, "-c", "hello.c", "-o", "hello.o"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    harness::Mini_elf elf = harness::Mini_elf::load(dir.file("hello.o"));
    const harness::Elf_section* line = elf.section(".debug_line");
    ASSERT_NE(line, nullptr);
    // The table starts with a four-byte length, followed by the version in two bytes, low byte
    // first, so six bytes are needed before bytes 4 and 5 may be read. The casts to unsigned char
    // keep a byte of 0x80 or more from becoming a negative number.
    ASSERT_GE(line->data.size(), 6u);
    // Versions 2 to 4 share the line-table form the assembler writes as 2.
    int written = static_cast<unsigned char>(line->data[4]) | static_cast<unsigned char>(line->data[5]) << 8;
    EXPECT_EQ(written, version == 5 ? 5 : 2);
    // The separate section for line-table strings came with DWARF 5. It must be there for "-g" and
    // "-gdwarf-5" and absent for the others, which checks the form of the table independently of
    // the version number in it.
    EXPECT_EQ(elf.section(".debug_line_str") != nullptr, version == 5);
  }
}

TEST(halc, hello_runs_under_qemu) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  dir.write("hello.c", hello_c);
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  harness::Run_result r = harness::run({"halc", "-B" + harness::bin_dir() + "/",
                                        "-B/usr/arm-linux-gnueabihf/lib/", "-fuse-jex=vantor",
                                        "hello.c", "-o", "hello"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // The program is linked dynamically and names /lib/ld-linux-armhf.so.3 as its loader. -L tells
  // qemu to look for such paths below the ARM library's folder first, since the host does not have
  // them in its own /lib.
  harness::Run_result run = harness::run({"qemu-arm", "-L", "/usr/arm-linux-gnueabihf", dir.file("hello")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "hello\n");
}

// The whole road with several sources, the run-time ABI helpers of our own
// compiler run-time library (division, 64-bit conversions) and a static
// library made by our archiver.
TEST(halc, multi_file_program_with_a_static_library) {
  if (!harness::have_arm_run()) GTEST_SKIP() << "no clang, ARM C library or qemu-arm";
  harness::Temp_dir dir;
  // The value d is volatile and the divisors depend on argc, so the compiler cannot work out the
  // results and has to emit real divisions and a real conversion. Run without arguments, argc is
  // 1: the calls become scale(big, 7), ratio(1000, 3) and big / 3, with big = 12345678901 after
  // the fraction is cut off.
  dir.write("main.c",
            "#include <stdio.h>\n"
            "long long scale(long long v, int d);\n"
            "unsigned ratio(unsigned a, unsigned b);\n"
            "int main(int argc, char** argv) {\n"
            "  volatile double d = 12345678901.5;\n"
            "  long long big = (long long)d;\n"
            "  printf(\"%lld %u %lld\\n\", scale(big, argc + 6), ratio(1000u, (unsigned)argc + 2u),\n"
            "         big / (argc + 2));\n"
            "  return (int)(big % 97);\n"
            "}\n");
  // These functions are in a file of their own so that the calls in main.c stay calls, which only
  // the archive can satisfy.
  dir.write("lib.c",
            "long long scale(long long v, int d) { return v / d; }\n"
            "unsigned ratio(unsigned a, unsigned b) { return a / b; }\n");
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  std::string b = "-B" + harness::bin_dir() + "/";
  std::string libc = "-B" + harness::arm_libdir() + "/";
  harness::Run_result c = harness::run({"halc", b, "-O2", "-c", "lib.c"}, o);
  ASSERT_EQ(c.status, 0) << c.err;
  harness::Run_result a = harness::run({"tuk", "rcs", "libscale.a", "lib.o"}, o);
  ASSERT_EQ(a.status, 0) << a.err;
  // The order of the words matters: a linker takes from an archive the members that are needed at
  // that point, so -lscale has to follow main.c, whose code asks for scale and ratio.
  harness::Run_result l = harness::run(
      {"halc", b, libc, "-fuse-jex=vantor", "-O2", "main.c", "-L.", "-lscale", "-o", "prog"}, o);
  ASSERT_EQ(l.status, 0) << l.err;
  harness::Run_result run = harness::run_arm({dir.file("prog")});
  // The expectation is computed with the host's arithmetic from the same number: the line is
  // "1763668414 333 4115226300" and the exit status is 12345678901 % 97 = 21, which fits into the
  // eight bits that a status has.
  long long big = 12345678901ll;
  EXPECT_EQ(run.out, std::to_string(big / 7) + " 333 " + std::to_string(big / 3) + "\n");
  EXPECT_EQ(run.status, static_cast<int>(big % 97));
}

// A static program with its own entry point: everything it needs beyond
// its own code comes from our compiler run-time library (64-bit division
// and remainder, signed and unsigned, and a double to 64-bit conversion).
TEST(halc, static_program_with_the_runtime_library) {
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  harness::Temp_dir dir;
  // Each correct result sets one bit of the exit status: 1 for the quotient, 2 for the remainder,
  // 4 for the unsigned division, 8 for the conversion, 15 in all. Signed division cuts towards
  // zero, so the quotient is -12345641 and the remainder keeps the dividend's sign: 12345678901234
  // - 1000003 * 12345641 = 864311. The operands are volatile to keep the compiler from folding
  // them. _start has no caller to return to, so it ends with the exit system call.
  dir.write("div.c",
            "static void __attribute__((noreturn)) exit_with(int status) {\n"
            "  register int r0 __asm__(\"r0\") = status;\n"
            "  register int r7 __asm__(\"r7\") = 1;\n"
            "  __asm__ volatile(\"svc #0\" : : \"r\"(r0), \"r\"(r7));\n"
            "  for (;;) {}\n"
            "}\n"
            "volatile long long num = 12345678901234ll, den = -1000003;\n"
            "volatile double d = 98765432109.75;\n"
            "void _start(void) {\n"
            "  long long q = num / den, r = num % den;\n"
            "  unsigned long long u = (unsigned long long)num / 77u;\n"
            "  long long c = (long long)d;\n"
            "  exit_with((q == -12345641) | (r == 864311) << 1 | (u == 160333492223ull) << 2 |\n"
            "            (c == 98765432109ll) << 3);\n"
            "}\n");
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  // The same program through the road's variants: optimised, with debug
  // information, through a pipe, with the temporaries kept.
  const std::vector<std::vector<std::string>> variants = {
      {"-O2"}, {"-O0", "-g"}, {"-O1", "-pipe"}, {"-Os", "-save-temps"}};
  for (const auto& flags : variants) {
    SCOPED_TRACE(flags[0] + " " + (flags.size() > 1 ? flags[1] : ""));
    std::vector<std::string> argv = {"halc", "-B" + harness::bin_dir() + "/",
                                     "-B" + harness::arm_libdir() + "/", "-fuse-jex=vantor",
                                     "-static", "-nostartfiles", "div.c", "-o", "div"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    // Every variant writes the same file. Without this, a link that reported success but wrote
    // nothing would leave the previous variant's program to be run and to pass.
    unlink(dir.file("div").c_str());
    harness::Run_result l = harness::run(argv, o);
    ASSERT_EQ(l.status, 0) << l.err;
    harness::Run_result run = harness::run({"qemu-arm", dir.file("div")});
    EXPECT_EQ(run.status, 15) << "bits of the checks that passed: quotient, remainder, unsigned, conversion";
  }
  // Refers to the last variant, the only one with -save-temps. The check belongs after the loop
  // and depends on that variant staying in the list.
  EXPECT_TRUE(harness::file_exists(dir.file("div.s")));
}

// Several sources, one of them compiled alone and archived by the build's
// archive writer, linked statically by halc: the driver's inputs of every
// kind (source, object, -L and -l) reach the linker in order.
TEST(halc, static_multi_file_program_with_an_archive) {
  std::string writer = harness::bin_dir() + "/../platform-runtime/write-archive";
  if (!harness::have_clang() || !harness::have_qemu_arm()) GTEST_SKIP() << "no clang or qemu-arm";
  harness::Temp_dir dir;
  dir.write("start.c",
            "int run(void);\n"
            "void _start(void) {\n"
            "  register int r0 __asm__(\"r0\") = run();\n"
            "  register int r7 __asm__(\"r7\") = 1;\n"
            "  __asm__ volatile(\"svc #0\" : : \"r\"(r0), \"r\"(r7));\n"
            "  for (;;) {}\n"
            "}\n");
  // The values add up to 60000000003, more than 32 bits can hold, so a sum or a division cut to 32
  // bits gives a different mean. The negative result is deliberate as well: -12 reaches the caller
  // as the low eight bits of the status, 244.
  dir.write("main.c",
            "unsigned long long mean(const unsigned long long* v, unsigned n);\n"
            "int ratio(int a, int b);\n"
            "static unsigned long long values[] = {10000000000ull, 20000000000ull, 30000000003ull};\n"
            "int run(void) { return (int)(mean(values, 3) % 1000) + ratio(-91, 7); }\n");
  dir.write("calc.c",
            "unsigned long long mean(const unsigned long long* v, unsigned n) {\n"
            "  unsigned long long s = 0;\n"
            "  for (unsigned i = 0; i < n; ++i) s += v[i];\n"
            "  return s / n;\n"
            "}\n"
            "int ratio(volatile int a, volatile int b) { return a / b; }\n");
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  std::string b = "-B" + harness::bin_dir() + "/";
  // Two sources after one -c and no -o make two objects, calc.o and start.o. Only the first goes
  // into the archive; start.o is passed to the link by name.
  harness::Run_result c = harness::run({"halc", b, "-O2", "-c", "calc.c", "start.c"}, o);
  ASSERT_EQ(c.status, 0) << c.err;
  harness::Run_result a = harness::run({writer, dir.file("libcalc.a"), dir.file("calc.o")}, o);
  ASSERT_EQ(a.status, 0) << a.err;
  // An object, a source, a search folder and a library are mixed on purpose. -lcalc has to reach
  // the linker after the object made from main.c, because the need for mean and ratio arises
  // there.
  harness::Run_result l = harness::run({"halc", b, "-B" + harness::arm_libdir() + "/", "-fuse-jex=vantor",
                                        "-static", "-nostartfiles", "-O2", "start.o", "main.c", "-L.",
                                        "-lcalc", "-o", "prog"}, o);
  ASSERT_EQ(l.status, 0) << l.err;
  // mean = 20000000001, so 1; ratio(-91, 7) = -13: the program exits with -12.
  EXPECT_EQ(harness::run({"qemu-arm", dir.file("prog")}).status, 256 - 12);
}

// Every option the link specs pass is one the linker takes: the link lines
// of -### given to jex.vantor bring no complaint about an option, whatever
// else the linker cannot do yet.
TEST(halc, link_lines_are_taken_by_the_linker) {
  if (!harness::have_clang()) GTEST_SKIP() << "no clang";
  harness::Temp_dir dir;
  std::string obj = dir.file("main.o");
  dir.write("main.c", "int main(void) { return 0; }\n");
  harness::Run_options o;
  o.env = clean_env;
  // The replayed link writes the resolution file the driver named (and
  // removed, under -###): the name is in the case's folder, not in /tmp.
  o.env["TMPDIR"] = dir.path();
  o.cwd = dir.path();
  std::string b = "-B" + harness::bin_dir() + "/";
  // The link lines are really run further down, so main.o has to be a real object, unlike the
  // inputs of the tests that stop at -###.
  ASSERT_EQ(harness::run({"halc", b, "-c", "main.c"}, o).status, 0);
  const std::vector<std::vector<std::string>> rows = {
      {}, {"-static"}, {"-shared"}, {"-pie"}, {"-no-pie", "-rdynamic"}, {"-nostdlib", "-s"},
      {"-Wl,--gc-sections", "-Xlinker", "-Map=m.map", "-u", "f", "-e", "main"}, {"-gz"},
  };
  for (const auto& extra : rows) {
    std::vector<std::string> argv = {"halc", b, "-###", "-fuse-jex=vantor", "main.o", "-o", "out"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    harness::Run_result r = harness::run(argv, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // The last command is the collector's; its words after the program go
    // to the linker (all but the linker choice).
    std::string line = r.err.substr(r.err.rfind("\n ") + 2);
    // The line before this one finds the last line that begins with a space and steps over the
    // newline and the space; here the rest is cut off after that line. What is left is the link
    // command without its leading blank.
    line = line.substr(0, line.find('\n'));
    std::vector<std::string> words = {harness::program("jex.vantor")};
    // The driver prints some words in quotes and others bare. The first group takes the inside of
    // a quoted word, the second a run without spaces, so "--sysroot=/" is passed on without its
    // quotes, as a shell would do. No shell is involved: the words go to harness::run as a list.
    std::regex word("\"([^\"]*)\"|([^ ]+)");
    bool first = true;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
      std::string w = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      // The first word is the path of the collector. It is checked and dropped, because words
      // already begins with jex.vantor in its place.
      if (first) {
        EXPECT_NE(w.find("oroq"), std::string::npos) << line;
        first = false;
      } else if (w != "-fuse-jex=vantor") {
        words.push_back(w);
      }
      // The text "-plugin-opt=-fresolution" has 24 characters, so the equals sign before the file
      // name is at index 24. Finding "=" and the case's folder exactly there shows that the name
      // lies directly under TMPDIR.
      if (w.rfind("-plugin-opt=-fresolution=", 0) == 0)
        EXPECT_EQ(w.find("=" + dir.path() + "/"), 24u) << w;
    }
    // The linker's exit status is left unchecked: the link may fail for other reasons, and only
    // the phrases listed below, which complain about options, count as failures.
    harness::Run_result l = harness::run(words, o);
    SCOPED_TRACE(line);
    for (const char* complaint : {"unknown option", "use the --help option", "must take",
                                  "invalid option value", "requires --plugin"})
      EXPECT_EQ(l.err.find(complaint), std::string::npos) << l.err;
  }
}

TEST(halc, cxx_source_without_the_standard_library) {
  harness::Temp_dir dir;
  // The source includes nothing, so the result does not depend on C++ library headers being
  // installed. Success shows that the way from kravit through the compiler proper to the assembler
  // works by itself.
  dir.write("x.cc", "struct A { int f() const { return 42; } };\nint g() { return A().f(); }\n");
  harness::Run_options o;
  o.env = clean_env;
  o.cwd = dir.path();
  harness::Run_result r = harness::run({"kravit", "-B" + harness::bin_dir() + "/", "-c", "x.cc"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(harness::file_exists(dir.file("x.o")));
}

}  // namespace

namespace {

// halc -E, wulm and the dependency options go through the preprocessor
// library inside the compiler proper's stand-in.
TEST(halc, preprocessing_and_dependency_rules) {
  // One set of files for all the cases, each of which gets a copy. The odd names are there for the
  // dependency rules: in a makefile the space of "my h.h" has to be written as a backslash and a
  // space, and the dollar of "$x.h" has to be doubled. open.c ends inside a comment and bad.c has
  // two faulty directives, so the cases using them expect status 1.
  const std::map<std::string, std::string> files = {
      {"m.c", "#include \"h.h\"\n#define SQ(x) ((x)*(x))\nint v = SQ(N) + __LINE__;\n"},
      {"h.h", "#define N 3\nint h;\n"},
      {"my h.h", ""},
      {"$x.h", ""},
      {"d.c", "#include \"my h.h\"\n#include \"$x.h\"\n#include <stddef.h>\nint d;\n"},
      {"bad.c", "int a;\n#error nope here\n#if 1/0\n#endif\n"},
      {"open.c", "int a; /* never closed\n"},
      {"t.c", "#define str(x) \"x\"\nstr(hello)\n"},
  };
  // In m.c both N and the line number are 3, hence "((3)*(3)) + 3". -MP adds an empty rule for
  // each header but none for d.c itself. -imacros h.h defines N but loses its "int h;", while
  // -include t.c leaves its text. That text is "x" in quotes, because standard C does not replace
  // a parameter inside a string; the traditional mode does, and the same file gives "hello".
  std::vector<harness::Program_case> cases = {
      {.name = "halc -E", .args = {"-E", "m.c"},
       .out = exact("# 1 \"m.c\"\n# 1 \"h.h\" 1\n\nint h;\n# 2 \"m.c\" 2\n\nint v = ((3)*(3)) + 3;\n"),
       .files = files},
      {.name = "halc -E -P -D", .args = {"-E", "-P", "-DN=7", "-UM", "m.c"},
       .out = contains("int v = ((3)*(3)) + 3;\n"), .err = contains("\"N\" redefined"), .files = files},
      {.name = "-M names every header", .args = {"-M", "d.c"},
       .out = harness::matches("^d\\.o: d\\.c my\\\\ h\\.h \\$\\$x\\.h [^ ]*/stddef\\.h \\\\\n [^ ]*/__stddef_max_align_t\\.h\n$"), .files = files},
      {.name = "-MM leaves out system headers, -MT names the target", .args = {"-MM", "-MT", "all objs", "d.c"},
       .out = exact("all objs: d.c my\\ h.h $$x.h\n"), .files = files},
      {.name = "-MQ quotes the target for make", .args = {"-MM", "-MQ", "$t", "d.c"},
       .out = exact("$$t: d.c my\\ h.h $$x.h\n"), .files = files},
      {.name = "-MMD -MP beside a compile", .args = {"-c", "-MMD", "-MP", "d.c"},
       .files = files,
       .expect_files = {{.path = "d.d", .contents = exact("d.o: d.c my\\ h.h $$x.h\n\nmy\\ h.h:\n\n$$x.h:\n")},
                        {.path = "d.o"}}},
      {.name = "-MD -MF names the file", .args = {"-c", "-MD", "-MF", "deps.txt", "-o", "obj.o", "d.c"},
       .files = files, .expect_files = {{.path = "deps.txt", .contents = harness::matches("^obj\\.o: d\\.c my\\\\ h\\.h \\$\\$x\\.h \\\\\n [^ ]*/stddef\\.h \\\\\n [^ ]*/__stddef_max_align_t\\.h\n$")}}},
      {.name = "wulm writes its second operand", .args = {"m.c", "out.i"},
       .files = files, .expect_files = {{.path = "out.i", .contents = contains("int v = ((3)*(3)) + 3;")}}},
      {.name = "errors with the source line and caret", .args = {"-c", "bad.c"}, .status = 1,
       .err = exact("bad.c:2:2: error: #error nope here\n #error nope here\n  ^\n"
                    "bad.c:3:7: error: division by zero in #if\n #if 1/0\n       ^\n"),
       .files = files, .expect_files = {{.path = "bad.o", .exists = false}}},
      {.name = "-imacros gives no text, -include does",
       .args = {"-E", "-P", "-imacros", "h.h", "-include", "t.c", "-DCHECK=N", "open.c"},
       .status = 1, .out = exact("\"x\"\nint a;\n"), .files = files},
      {.name = "traditional preprocessing", .args = {"-E", "-P", "-traditional-wulm", "t.c"},
       .out = exact("\n\"hello\"\n"), .files = files},
      {.name = "an unterminated comment", .args = {"-E", "open.c"}, .status = 1,
       .out = contains("int a;"), .err = contains("open.c:1:8: error: unterminated comment"), .files = files},
  };
  std::vector<harness::Program_case> halc_cases, wulm_cases;
  // The case's name decides which program runs it: a name that begins with "wulm" goes to wulm and
  // any other to halc. A new case for the preprocessor personality must follow this, or its
  // operands are read by the compiler driver instead.
  for (auto& c : cases) (c.name.rfind("wulm", 0) == 0 ? wulm_cases : halc_cases).push_back(c);
  harness::check_program_cases("halc", halc_cases);
  harness::check_program_cases("wulm", wulm_cases);
}

}  // namespace

namespace {

// What real code meets on the default road: sources the compiler proper
// takes alone compile the same way through halc (marks around what macros
// wrote, wherever the expansion ends; the compiler proper's own predefined
// macros), its messages quote the source, and a relocatable link, the
// -fcompare-debug recompilation and a failed write of the output behave.
TEST(halc, default_road_of_real_code) {
  harness::Temp_dir dir;
  dir.write("r.c", "#define RET_IF_EQ(a, b) if ((a) == (b)) return 1;\nint f(int a, int b) {\n"
                   "  RET_IF_EQ(a, b)\n#include \"r.h\"\n}\n");
  dir.write("r.h", "/* comment */\n\n\n\n\n\n\n\n\n\n\n  return 0;\n");
  dir.write("p.c", "#include <locale.h>\n#pragma pack(push, 4)\nint x;\n#pragma pack(pop)\n");
  // Written out, "c = c" and "d == d" are a self-assignment and a self-comparison. The row
  // compiles this with -Wall, -Wextra and -Werror and expects silence, so the compiler proper has
  // to be able to tell that a macro wrote them.
  dir.write("s.c", "#define ID(x) (x)\nint g(int c, int d) {\n  c = ID(c);\n  if (d == ID(d)) return 1;\n"
                   "  return c;\n}\n");
  // The macro stands before the division on the same line, and its expansion is longer than its
  // call. The expected column 23 is that of the "/" in the line as the user wrote it, so a message
  // that counted in the expanded text would fail the row.
  dir.write("q.c", "#define EQ(a, b) ((a) == (b))\nint f(int a, int b) {\n  int x = 0;\n"
                   "  if (EQ(a, b)) x = 1 / 0;\n  return x;\n}\n");
  dir.write("n.c", "#include <arm_neon.h>\nint32x4_t f(int32x4_t a) { return vaddq_s32(a, a); }\n");
  dir.write("a.c", "#include <arm_acle.h>\nunsigned f(unsigned a) { return __clz(a); }\n");
  dir.write("s.cc", "#include <string.h>\nint f(const char* s) { return strlen(s); }\n");
  // rb.c calls fa, which ra.c defines. The relocatable link has to bring both into one object, and
  // the symbols fa and fb are looked up in it afterwards.
  dir.write("ra.c", "int fa(void) { return 1; }\n");
  dir.write("rb.c", "int fa(void);\nint fb(void) { return fa() + 1; }\n");
  dir.write("m.c", "#include <stdio.h>\nstruct s { int a; double b; };\n"
                   "int main(int c, char** v) { struct s x = {c, 1.5}; printf(\"%d %s %f\\n\", x.a, v[0], x.b); }\n");
  const std::string halc = harness::program("halc");
  struct row {
    std::vector<std::string> argv;
    int status;
    harness::Text_check err;
    const char* relocatable;  // the -o file, ET_REL with fa and fb
  };
  // No row gives -B, so the tools are found in the driver's default places. exact("") makes any
  // output on the error stream a failure; for -fcompare-debug this covers a reported difference
  // between the two compiles. Writes to /dev/full fail for lack of space, once through -o and once
  // through standard output, and the driver has to turn that into a message and status 1. Rows
  // without a last value get a null pointer there and skip the ELF checks.
  const row rows[] = {
      {{"halc", "-c", "r.c"}, 0, exact("")},
      {{"halc", "-Wall", "-Wextra", "-Werror", "-c", "p.c"}, 0, exact("")},
      {{"halc", "-Wall", "-Wextra", "-Werror", "-c", "s.c"}, 0, exact("")},
      {{"halc", "-Wall", "-c", "q.c"}, 0,
       exact("q.c:4:23: warning: division by zero is undefined [-Wdivision-by-zero]\n"
             "  if (EQ(a, b)) x = 1 / 0;\n                      ^ ~\n1 warning generated.\n")},
      {{"halc", "-mfpu=neon", "-O2", "-c", "n.c"}, 0, exact("")},
      {{"halc", "-O2", "-c", "a.c"}, 0, exact("")},
      {{"kravit", "-O2", "-c", "s.cc"}, 0, exact("")},
      {{"halc", "-r", "ra.c", "rb.c", "-o", "rel.o"}, 0, exact(""), "rel.o"},
      {{"halc", "-r", "-fuse-jex=vantor", "ra.c", "rb.c", "-o", "relv.o"}, 0, exact(""), "relv.o"},
      {{"halc", "-fcompare-debug", "-O2", "-g", "-c", "m.c"}, 0, exact("")},
      {{"halc", "-fcompare-debug", "-c", "ra.c"}, 0, exact("")},
      {{"halc", "-E", "ra.c", "-o", "/dev/full"}, 1, contains("error: /dev/full: No space left on device\n")},
      {{"sh", "-c", "exec \"" + halc + "\" -E ra.c >/dev/full"}, 1, contains("error: stdout: No space left on device\n")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.argv.back() + " " + r.argv[r.argv.size() > 2 ? 2 : 1]);
    harness::Run_options o;
    o.env = clean_env;
    o.cwd = dir.path();
    harness::Run_result res = harness::run(r.argv, o);
    EXPECT_EQ(res.status, r.status) << res.err;
    EXPECT_EQ(harness::check_text(r.err, res.err), "");
    if (r.relocatable) {
      harness::Mini_elf elf = harness::Mini_elf::load(dir.file(r.relocatable));
      ASSERT_EQ(elf.error(), "");
      EXPECT_EQ(elf.header().e_type, 1);  // ET_REL
      EXPECT_TRUE(elf.symbol("fa") && elf.symbol("fb"));
      // The C library's start file defines _start. Finding it in the object would mean that -r had
      // not kept the start files out of the link.
      EXPECT_FALSE(elf.symbol("_start")) << "start files in a relocatable link";
    }
  }
}

// A program started with a standard stream closed: the files and pipes it
// opens never take the stream's number.  The road ends (the compiler
// proper does not wait on its own message pipe taken for the text), the
// pipes of -pipe carry the text, no message lands in an object or a
// program, and nothing temporary is left.  Each output is the one made
// with every stream open; the rows run in order (jex links kesh's object).
TEST(halc, closed_standard_streams) {
  harness::Temp_dir dir;
  dir.write("good.c", "int main(void) { return 0; }\n");
  dir.write("bad.c", "int f(void) { return x; }\n");
  // The .warning directive makes the assembler print a message and still succeed. With the error
  // stream closed, that is the case in which the text could end up inside w.o, if the object had
  // been given the stream's number.
  dir.write("w.s", ".text\n.warning \"careful\"\nnop\n");
  std::string tmp = dir.file("tmp");
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  struct row {
    // Shell redirections, added as they are to the end of the command: "2>&-" closes the error
    // stream, and the longest form closes all three.
    const char* closed;
    std::vector<std::string> args;
    const char* output;
    int status;
  };
  // The linker row passes an unknown -z word, which gives it something to say while it still
  // succeeds, and it reads the w.o that the row before it made. The frent row starts the compiler
  // proper directly, without the driver. For status 1 the output is expected to be absent, and
  // otherwise to match the reference run.
  const row rows[] = {
      {"2>&-", {"halc", "-c", "bad.c"}, "bad.o", 1},
      {"2>&-", {"frent", "-quiet", "bad.c", "-o", "bad.s"}, "bad.s", 1},
      {"2>&-", {"halc", "-c", "good.c"}, "good.o", 0},
      {"2>&-", {"halc", "good.c", "-o", "prog"}, "prog", 0},
      {"0<&- 1>&- 2>&-", {"halc", "-pipe", "-c", "good.c"}, "good.o", 0},
      {"1>&-", {"halc", "-pipe", "good.c", "-o", "prog"}, "prog", 0},
      {"2>&-", {"kesh", "-o", "w.o", "w.s"}, "w.o", 0},
      {"2>&-", {"jex", "-z", "bogusz", "-o", "w", "w.o"}, "w", 0},
  };
  harness::Run_options o;
  o.env = clean_env;
  o.env["TMPDIR"] = tmp;
  o.cwd = dir.path();
  o.timeout = 20;
  for (const row& r : rows) {
    // Descriptor 9 keeps the harness's pipe open for a run that hangs, so
    // that its time-out ends it.
    std::string command = "exec 9>&1; exec \"" + harness::program(r.args[0]) + "\"";
    // The words are joined without quoting, so arguments in the table must not hold spaces or
    // characters that the shell treats specially.
    for (size_t i = 1; i < r.args.size(); ++i) command += " " + r.args[i];
    SCOPED_TRACE(command + " " + r.closed);
    std::string output = dir.file(r.output);
    // The reference run, with every stream open. It has to give the expected status itself, or the
    // comparison with the second run would say nothing.
    harness::Run_result open_run = harness::run({"sh", "-c", command}, o);
    ASSERT_EQ(open_run.status, r.status) << open_run.err;
    std::string want = r.status == 0 ? harness::read_file(output) : "";
    // The output of the reference run is removed so that the second run has to write its own; a
    // file left in place would pass every check below.
    unlink(output.c_str());
    harness::Run_result res = harness::run({"sh", "-c", command + " " + r.closed}, o);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.status, r.status);
    // The contents are compared inside EXPECT_TRUE, so a mismatch prints the short message and not
    // two binary files. A single byte of message text in the object or the program is enough to
    // make them differ.
    if (r.status == 0) EXPECT_TRUE(harness::read_file(output) == want) << "the output differs";
    else EXPECT_FALSE(harness::file_exists(output));
    std::vector<std::string> left;
    if (DIR* d = opendir(tmp.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') left.push_back(e->d_name);
      closedir(d);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " temporary files left, " << (left.empty() ? "" : left[0]);
  }
}

}  // namespace
