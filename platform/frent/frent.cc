// Stand-ins for the compilers proper: they take the command line the
// driver's specs build and produce assembly (or preprocessed text) through
// clang, as the compiler proper of the native platform would.  The
// driver-internal words are read and dropped.  Exit status: 0 success,
// 1 errors in the source, 4 when the compiler itself failed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* program = "frent";

bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// Options that take the next word as their argument and mean nothing to
// the stand-in.
const char* const dropped_with_argument[] = {
    "-dumpbase", "-auxbase", "-auxbase-strip", "-iprefix", "-imultilib", "-imultiarch",
    "-dumpdir", "--output-pch=", "--param", "-aux-info",
};
// Options passed on with the next word.
const char* const kept_with_argument[] = {
    "-D", "-U", "-I", "-isystem", "-include", "-imacros", "-idirafter", "-iquote", "-MF", "-MT", "-MQ",
};

int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    perror(program);
    return 4;
  }
  if (pid == 0) {
    // clang is named by the absolute path found when the build was
    // configured: the driver's parts work with nothing on PATH.
    if (strchr(argv[0], '/'))
      execv(argv[0], argv.data());
    else
      execvp(argv[0], argv.data());
    fprintf(stderr, "%s: cannot run %s: %s\n", program, argv[0], strerror(errno));
    _exit(127);
  }
  int status;
  if (waitpid(pid, &status, 0) < 0) return 4;
  if (WIFSIGNALED(status)) return 4;
  int code = WEXITSTATUS(status);
  if (code == 0) return 0;
  if (code == 1) return 1;
  return 4;
}

std::string resource_dir() {
  if (*CLANG_RESOURCE_DIR) return CLANG_RESOURCE_DIR;
  FILE* p = popen(CLANG_PROGRAM " -print-resource-dir", "r");
  if (!p) return "";
  char buf[4096];
  std::string r;
  if (fgets(buf, sizeof buf, p)) r = buf;
  pclose(p);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}


// Words of the driver meant for the real compiler proper's own machinery;
// the stand-in reads and drops them (a trailing '*' marks a prefix).
const char* const dropped_words[] = {
    "-quiet", "-version", "-fworking-directory", "-fno-working-directory", "-fpch-preprocess",
    "-fno-directives-only", "-traditional-wulm", "-fdump-*", "-frandom-seed*", "-fuse-jex=*",
    "-fuse-linker-plugin", "-fno-use-linker-plugin", "-fcompare-debug*", "-fplugin*", "-fwpa*",
    "-flto*", "-fno-lto", "-fresolution=*", "-iplugindir=*", "-dumpbase*",
    "-auxbase*", "-fintrinsic-modules-path*",
};

// Names of this system's own platform (its C dialects, debug formats,
// libraries) that the host's clang does not know; options that carry them
// are dropped, the host's defaults standing in.  Input file names are
// never dropped, whatever directory they live in.
const char* const system_names[] = {"ovek", "drelm", "adrix", "halc", "rundex", "tibbet", "pellam"};

bool dropped(const std::string& a) {
  for (const char* n : system_names)
    if (a.find(n) != std::string::npos) return true;
  for (const char* d : dropped_words) {
    size_t n = strlen(d);
    if (d[n - 1] == '*' ? a.compare(0, n - 1, d, n - 1) == 0 : a == d) return true;
  }
  return false;
}

// What the driver asked for.
struct request {
  bool cxx = false;
  std::vector<std::string> inputs;
  std::string output;
  bool preprocess = false, preprocessed = false, syntax_only = false;
  bool have_float_abi = false, have_arch = false;
  // The dependency file of -MD/-MMD, and whether its make target was named.
  std::string dependency_file;
  bool dependency_target_given = false;
  std::vector<std::string> pass;  // options for clang, in order
};

// Reads the command line; a non-negative result is the exit status to
// end with at once.
int parse(int argc, char** argv, request& r) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool handled = false;
    for (const char* d : dropped_with_argument)
      if (a == d) {
        ++i;
        handled = true;
      }
    for (const char* k : kept_with_argument)
      if (!handled && a == k && i + 1 < argc) {
        if (a == "-MT" || a == "-MQ") r.dependency_target_given = true;
        r.pass.push_back(a);
        r.pass.push_back(argv[++i]);
        handled = true;
      }
    if (handled) continue;
    if (a == "-o" && i + 1 < argc) {
      r.output = argv[++i];
    } else if ((a == "-MD" || a == "-MMD") && i + 1 < argc) {
      // The dependency file follows as its own word.
      r.pass.push_back(a);
      r.pass.push_back("-MF");
      r.dependency_file = argv[++i];
      r.pass.push_back(r.dependency_file);
    } else if (a == "-E") {
      r.preprocess = true;
    } else if (a == "-lang-asm") {
      fprintf(stderr,
              "%s: preprocessing assembly source is not available on this machine: the stand-in "
              "compiler proper handles C and C++ sources only\n",
              program);
      return 1;
    } else if (a == "-fpreprocessed") {
      r.preprocessed = true;
    } else if (a == "-fsyntax-only") {
      r.syntax_only = true;
    } else if (a[0] == '-' && a.size() > 1 && dropped(a)) {
    } else if (a == "--version") {
      return run({CLANG_PROGRAM, a});
    } else if (a == "--help" || a == "--target-help" || starts(a, "--help=")) {
      printf("%s: the compiler proper of this machine is clang, run with the options the driver\n"
             "passes on (-O, -g, -f, -m, -W, -D, -U, -I, -std=, ...); see clang --help.\n",
             program);
      return 0;
    } else if (a[0] == '-' && a.size() > 1) {
      if (starts(a, "-mfloat-abi=")) r.have_float_abi = true;
      if (starts(a, "-march=")) r.have_arch = true;
      r.pass.push_back(a);
    } else {
      r.inputs.push_back(a);
    }
  }
  if (r.inputs.empty()) {
    fprintf(stderr, "%s: no input file\n", program);
    return 1;
  }
  return -1;
}

// The clang command line for the request, in the form the harness of this
// project uses for ARM code.
std::vector<std::string> clang_command(const request& r) {
  std::vector<std::string> out{CLANG_PROGRAM, "--target=armv7a-linux-gnueabihf", "-fintegrated-as",
                               "-fno-addrsig", "-nostdinc", "-Qunused-arguments",
                               "-Wno-unknown-warning-option"};
  if (!r.have_float_abi) out.push_back("-mfloat-abi=hard");
  if (!r.have_arch) out.push_back("-march=armv7-a");
  std::string res = resource_dir();
  if (!res.empty()) {
    out.push_back("-isystem");
    out.push_back(res + "/include");
  }
  out.insert(out.end(), r.pass.begin(), r.pass.end());
  out.push_back("-isystem");
  out.push_back("/usr/arm-linux-gnueabihf/include");
  // Without a target of its own the make rule would name the temporary
  // assembly file: it names the object, called after the dependency file
  // as the driver calls both after the source or after -o.
  if (!r.dependency_file.empty() && !r.dependency_target_given) {
    std::string target = r.dependency_file;
    size_t slash = target.rfind('/'), dot = target.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.resize(dot);
    out.push_back("-MQ");
    out.push_back(target + ".o");
  }
  out.push_back(r.preprocess ? "-E" : r.syntax_only ? "-fsyntax-only" : "-S");
  // The language is this compiler's own, whatever the file is called (the
  // driver chose it, by suffix or by -x): clang would otherwise take a
  // source with another suffix for a linker input and write nothing.
  out.push_back("-x");
  if (r.preprocessed)
    out.push_back(r.cxx ? "c++-cpp-output" : "cpp-output");
  else
    out.push_back(r.cxx ? "c++" : "c");
  for (const std::string& in : r.inputs) out.push_back(in);
  if (!r.output.empty() && !r.syntax_only) {
    out.push_back("-o");
    out.push_back(r.output);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  program = slash ? slash + 1 : argv[0];
  if (strcmp(program, "frentoro") == 0) {
    fprintf(stderr,
            "%s: Fortran compilation is not available on this machine: there is no Fortran "
            "compiler to stand in for the compiler proper\n",
            program);
    return 1;
  }
  request r;
  r.cxx = strcmp(program, "frentix") == 0;
  int status = parse(argc, argv, r);
  if (status >= 0) return status;
  status = run(clang_command(r));
  // Success means the output the driver asked for exists: an empty or
  // missing file would go on to the assembler as if it were the program.
  if (status == 0 && !r.syntax_only && !r.output.empty() && r.output != "-") {
    struct stat st;
    if (stat(r.output.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
      fprintf(stderr, "%s: the compiler proper wrote no output for %s\n", program,
              r.inputs.front().c_str());
      return 4;
    }
  }
  return status;
}
