// Stand-in for the link collector: runs jex.vantor or jex, as
// -fuse-jex= says, with the rest of its command line.  The linker is
// looked up on COMPILER_PATH, next to this program, next to the driver
// that ran it (COLLECT_HALC), then on PATH.  There is no link-time
// optimisation behind it: -flto and its forms, which the driver passes to
// the collector, stop here.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string find_linker(const char* name, const char* self) {
  if (const char* cp = getenv("COMPILER_PATH")) {
    std::string s = cp;
    size_t pos = 0;
    for (;;) {
      size_t c = s.find(':', pos);
      std::string d = s.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
      if (!d.empty()) {
        if (d.back() != '/') d += '/';
        if (executable(d + name)) return d + name;
      }
      if (c == std::string::npos) break;
      pos = c + 1;
    }
  }
  for (const char* beside : {self, static_cast<const char*>(getenv("COLLECT_HALC"))}) {
    const char* slash = beside ? strrchr(beside, '/') : nullptr;
    if (!slash) continue;
    std::string d(beside, static_cast<size_t>(slash - beside + 1));
    if (executable(d + name)) return d + name;
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const char* linker = "jex";
  bool chosen = false;
  std::vector<char*> args;
  args.push_back(nullptr);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-fuse-jex=vantor") == 0) {
      linker = "jex.vantor";
      chosen = true;
    } else if (strcmp(argv[i], "-fuse-jex=ozmo") == 0) {
      linker = "jex";
      chosen = true;
    } else if (strcmp(argv[i], "-flto") == 0 || strncmp(argv[i], "-flto=", 6) == 0 ||
               strcmp(argv[i], "-fno-lto") == 0) {
    } else {
      args.push_back(argv[i]);
    }
  }
  std::string path = find_linker(linker, argv[0]);
  args[0] = const_cast<char*>(path.c_str());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "oroq: cannot start %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  if (pid == 0) {
    execvp(args[0], args.data());
    int error = errno;
    // The default linker may not be there while the other one is: say how
    // to choose it.
    if (!chosen && error == ENOENT && find_linker("jex.vantor", argv[0]) != "jex.vantor")
      fprintf(stderr, "oroq: cannot run %s: %s; give -fuse-jex=vantor to link with jex.vantor\n",
              path.c_str(), strerror(error));
    else
      fprintf(stderr, "oroq: cannot run %s: %s\n", path.c_str(), strerror(error));
    _exit(1);
  }
  int status;
  if (waitpid(pid, &status, 0) < 0) return 1;
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "oroq: %s terminated with signal %d [%s]\n", path.c_str(), WTERMSIG(status),
            strsignal(WTERMSIG(status)));
    return 1;
  }
  return WEXITSTATUS(status);
}
