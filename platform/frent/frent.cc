// Stand-ins for the compilers proper: they take the command line the
// driver's specs build and produce assembly (or preprocessed text) through
// clang, as the compiler proper of the native platform would.  The
// driver-internal words are read and dropped.  Exit status: 0 success,
// 1 errors in the source, 4 when the compiler itself failed.
#include <sys/wait.h>
#include <unistd.h>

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
  FILE* p = popen("clang -print-resource-dir", "r");
  if (!p) return "";
  char buf[4096];
  std::string r;
  if (fgets(buf, sizeof buf, p)) r = buf;
  pclose(p);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  program = slash ? slash + 1 : argv[0];
  bool fortran = strcmp(program, "frentoro") == 0;
  bool cxx = strcmp(program, "frentix") == 0;
  if (fortran) {
    fprintf(stderr,
            "%s: Fortran compilation is not available on this machine: there is no Fortran "
            "compiler to stand in for the compiler proper\n",
            program);
    return 1;
  }
  std::vector<std::string> out{"clang", "--target=armv7a-linux-gnueabihf", "-fintegrated-as",
                               "-fno-addrsig", "-nostdinc", "-Qunused-arguments",
                               "-Wno-unknown-warning-option"};
  std::vector<std::string> inputs;
  std::string output;
  bool preprocess = false, preprocessed = false, syntax_only = false, want_version = false;
  bool have_float_abi = false, have_arch = false;
  std::vector<std::string> pass;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool handled = false;
    for (const char* d : dropped_with_argument)
      if (a == d) {
        ++i;
        handled = true;
      }
    if (handled) continue;
    for (const char* k : kept_with_argument)
      if (a == k && i + 1 < argc) {
        pass.push_back(a);
        pass.push_back(argv[++i]);
        handled = true;
      }
    if (handled) continue;
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-E") {
      preprocess = true;
    } else if (a == "-fpreprocessed") {
      preprocessed = true;
    } else if (a == "-fsyntax-only") {
      syntax_only = true;
    } else if (a == "-quiet" || a == "-version" || a == "-fworking-directory" ||
               a == "-fno-working-directory" || a == "-fpch-preprocess" || a == "-lang-asm" ||
               a == "-fno-directives-only" || starts(a, "-fdump-") || starts(a, "-frandom-seed") ||
               starts(a, "-fuse-jex=") || starts(a, "-fuse-linker-plugin") ||
               starts(a, "-fno-use-linker-plugin") || starts(a, "-fcompare-debug") ||
               starts(a, "-fplugin") || starts(a, "-fwpa") || starts(a, "-flto") ||
               starts(a, "-fno-lto") || starts(a, "-fresolution=") ||
               starts(a, "-iplugindir=") || starts(a, "-mtls-dialect=") || starts(a, "-dumpbase") ||
               starts(a, "-auxbase") || a == "-traditional-wulm" || starts(a, "-fintrinsic-modules-path")) {
      if (a == "-version") want_version = true;
    } else if (starts(a, "-mfloat-abi=")) {
      have_float_abi = true;
      pass.push_back(a);
    } else if (starts(a, "-march=")) {
      have_arch = true;
      pass.push_back(a);
    } else if (a == "--version" || a == "--help" || a == "--target-help") {
      return run({"clang", a});
    } else if (a[0] == '-' && a.size() > 1) {
      pass.push_back(a);
    } else {
      inputs.push_back(a);
    }
  }
  (void)want_version;
  if (inputs.empty()) {
    fprintf(stderr, "%s: no input file\n", program);
    return 1;
  }
  if (!have_float_abi) out.push_back("-mfloat-abi=hard");
  if (!have_arch) out.push_back("-march=armv7-a");
  std::string res = resource_dir();
  if (!res.empty()) {
    out.push_back("-isystem");
    out.push_back(res + "/include");
  }
  for (const std::string& p : pass) out.push_back(p);
  out.push_back("-isystem");
  out.push_back("/usr/arm-linux-gnueabihf/include");
  if (cxx) {
    out.push_back("-isystem");
    out.push_back("/usr/arm-linux-gnueabihf/include/c++/12");
  }
  if (preprocess)
    out.push_back("-E");
  else if (syntax_only)
    out.push_back("-fsyntax-only");
  else
    out.push_back("-S");
  for (const std::string& in : inputs) {
    if (preprocessed) {
      out.push_back("-x");
      out.push_back(cxx ? "c++-cpp-output" : "cpp-output");
    } else if (in == "-" || cxx) {
      out.push_back("-x");
      out.push_back(cxx ? "c++" : "c");
    }
    out.push_back(in);
  }
  if (!output.empty() && !syntax_only) {
    out.push_back("-o");
    out.push_back(output);
  }
  return run(out);
}
