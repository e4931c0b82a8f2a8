// Runs the archiver, symbol lister or index builder with the
// link-time-optimisation plugin in front of the user's arguments.
// WRAPPED_TOOL names the utility; FIX_FIRST_ARGUMENT gives a bare first
// word of key letters its dash.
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

#include "driver-support/pex.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"

namespace {

// Entries stand in search order. find_file_on_prefixes joins an entry and a file name without
// adding a separator, so a directory has to bring its own trailing slash.
struct prefix_list {
  std::vector<std::string> dirs;
  size_t max_len = 0;
};

void prefix_list_insert(prefix_list* l, const std::string& dir, bool front) {
  if (front)
    l->dirs.insert(l->dirs.begin(), dir);
  else
    l->dirs.push_back(dir);
  if (dir.size() > l->max_len) l->max_len = dir.size();
}

// Each piece gets a trailing slash, and an empty piece means the current directory, as in PATH.
// For example "/usr/bin::/opt/" gives "/usr/bin/", "./" and "/opt/"; an empty text gives just
// "./".
void split_path_into_prefixes(prefix_list* l, const std::string& text) {
  size_t pos = 0;
  for (;;) {
    size_t c = text.find(':', pos);
    std::string piece = text.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
    if (piece.empty())
      piece = "./";
    else if (piece.back() != '/')
      piece += '/';
    prefix_list_insert(l, piece, false);
    if (c == std::string::npos) break;
    pos = c + 1;
  }
}

// An unset variable adds nothing, while one set to the empty string adds "./".
void prefixes_from_variable(prefix_list* l, const char* name) {
  if (const char* v = getenv(name)) split_path_into_prefixes(l, v);
}

// The first match in list order wins. The result is a fresh copy that belongs to the caller, or
// null when nothing fits.
char* find_file_on_prefixes(const prefix_list& l, const char* name, int mode) {
  if (name[0] == '/') return access(name, mode) == 0 ? xstrdup(name) : nullptr;
  for (const std::string& d : l.dirs) {
    std::string p = d + name;
    struct stat st;
    // Directories are ruled out by hand because access with X_OK also succeeds on a directory that
    // may be searched.
    if (stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && access(p.c_str(), mode) == 0)
      return xstrdup(p.c_str());
  }
  return nullptr;
}

// Null means the program was launched and its wait status fetched into *status; how the program
// itself ended is for exit_status_of to judge. Otherwise the result is the error message.
const char* run_program(int flags, const char* prog, char* const* argv, const char* name,
                        int* status) {
  pex_pipeline* pex = pex_create(0, name, nullptr);
  int err = 0;
  const char* msg = pex_launch(pex, flags, prog, argv, nullptr, nullptr, &err);
  if (!msg && !pex_get_status(pex, 1, status)) msg = "pex_get_status failed";
  pex_destroy(pex);
  return msg;
}

[[noreturn]] void usage() {
  fprintf(stderr, "Usage: halc-tuk [-B prefix] tuk arguments ...\n");
  exit(1);
}

// The target and PATH directories from the wrapper's own location.
void search_lists(const char* argv0, prefix_list* target, prefix_list* path) {
  std::string location = argv0;
  // The variable replaces argv[0] as the starting point and is joined without a slash, so
  // "/opt/bin/" with a tool "ar" gives "/opt/bin/halc-ar".
  if (const char* ep = getenv("HALC_EXEC_PREFIX")) location = std::string(ep) + "halc-" + WRAPPED_TOOL;
  char* lib_root = make_relative_prefix(location.c_str(), "/usr/bin/", "/usr/lib/halc/");
  char* prog_root = make_relative_prefix(location.c_str(), "/usr/bin/", "/usr/libexec/halc/");
  std::string machine = std::string("arm-velmor-linux-dorarod/") + "1.0.0" + "/";
  // With the default root the four ".." steps climb from
  // /usr/lib/halc/arm-velmor-linux-dorarod/1.0.0 to /usr, so the entry amounts to
  // /usr/arm-velmor-linux-dorarod/bin/. Going through the splitter supplies the final slash.
  split_path_into_prefixes(target, std::string(lib_root ? lib_root : "/usr/lib/halc/") + machine +
                                       "../../../../arm-velmor-linux-dorarod/bin");
  prefix_list_insert(target, std::string(prog_root ? prog_root : "/usr/libexec/halc/") + machine,
                     false);
  prefixes_from_variable(path, "PATH");
}

// Takes the first -B option (and its directory) out of the arguments and
// puts the directory in front of both lists.
void take_prefix_option(std::vector<char*>& args, prefix_list* target, prefix_list* path) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (strncmp(args[i], "-B", 2) != 0) continue;
    std::string dir = args[i] + 2;
    size_t remove = 1;
    // Both spellings are taken: "-B/dir" is one argument, "-B /dir" is two, and a lone -B at the
    // end prints the usage and exits.
    if (dir.empty()) {
      if (i + 1 >= args.size()) usage();
      dir = args[i + 1];
      remove = 2;
    }
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + remove));
    if (dir.size() >= 2 && dir.back() != '/') dir += '/';
    prefix_list_insert(path, dir, true);
    prefix_list_insert(target, dir, true);
    // Later -B options stay in the arguments and reach the utility.
    return;
  }
}

// The wrapper's exit status from the utility's wait status.
int exit_status_of(const char* tool_path, int status) {
  // An exit code passes through unchanged, so 3 stays 3. Death by a signal is reported on stderr
  // and becomes 1.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    fprintf(stderr, "%s terminated with signal %d [%s]%s\n", tool_path, sig, strsignal(sig),
            WCOREDUMP(status) ? ", core dumped" : "");
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  prefix_list target, path;
  search_lists(argv[0], &target, &path);
  std::vector<char*> args(argv, argv + argc);
  // This has to come before the look-ups below, since it puts the user's directory ahead of the
  // built-in ones and of PATH.
  take_prefix_option(args, &target, &path);
  const char* plugin = "libmarrow.so";
  // The plugin is looked for in the target directories and a -B directory, not in PATH, and needs
  // to be readable rather than executable.
  char* plugin_path = find_file_on_prefixes(target, plugin, R_OK);
  if (!plugin_path) {
    fprintf(stderr, "%s: Cannot find plugin '%s'\n", argv[0], plugin);
    return 1;
  }
  char* tool_path = find_file_on_prefixes(target, WRAPPED_TOOL, X_OK);
  if (!tool_path) tool_path = find_file_on_prefixes(path, WRAPPED_TOOL, X_OK);
  if (!tool_path) {
    fprintf(stderr, "%s: Cannot find binary '%s'\n", argv[0], WRAPPED_TOOL);
    return 1;
  }
  std::vector<char*> nargv = {tool_path, const_cast<char*>("--plugin"), plugin_path};
  // Index 1 is the first word left after -B was taken out, so with FIX_FIRST_ARGUMENT "-B /x rcs
  // lib.a" passes "-rcs lib.a". The wrapper's own argv[0] is skipped because tool_path already
  // stands in its place.
  for (size_t i = 1; i < args.size(); ++i)
    nargv.push_back(i == 1 && FIX_FIRST_ARGUMENT && args[i][0] != '-' ? concat("-", args[i], nullptr)
                                                                      : args[i]);
  nargv.push_back(nullptr);
  int status = 0;
  std::string name = std::string("halc-") + tool_path;
  if (const char* err = run_program(PEX_FINAL_STAGE | PEX_USE_PATH, tool_path, nargv.data(),
                                    name.c_str(), &status)) {
    fprintf(stderr, "Error running %s: %s\n", tool_path, err);
    return 1;
  }
  return exit_status_of(tool_path, status);
}
