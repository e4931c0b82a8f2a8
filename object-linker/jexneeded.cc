// The libraries that loaded shared libraries name in DT_NEEDED entries and
// that the command line did not give: found as the dynamic loader would
// find them (-rpath-link, -rpath, LD_RUN_PATH, LD_LIBRARY_PATH, the needing
// library's run path, the loader's configuration, the script's library
// directories) and loaded for their symbols.
#define JEX_SOURCE_NAME "jexneeded"
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jex.h"
#include "jexlang.h"
#include "support/alloc.h"

namespace {

// Returns a pointer into its argument, so the result lives only as long as the path does.
const char* base_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A null handle gives false. Callers treat a library with this bit as not yet part of the link: it
// neither satisfies an entry nor has its own needs followed.
bool as_needed_unused(ozmo* f) { return f && (ozmo_elf_get_dyn_lib_class(f) & 1) != 0; }

// The soname of a shared input: its DT_SONAME, else its file name's last part.
std::string soname_of(ozmo* f) {
  const char* s = ozmo_elf_get_dt_soname(f);
  return s ? s : base_of(f->filename);
}

// Calls visit for each loaded input until it returns true. Statements without an open file and
// files the linker created are skipped, so visitors can use the_file without a null test.
template <typename Visit>
void each_input(Visit visit) {
  for (stmt_header* s = loaded_files.first; s;) {
    auto* in = reinterpret_cast<input_file_stmt*>(s);
    if (in->the_file && !(in->the_file->flags & OZMO_LINKER_CREATED) && visit(in))
      return;
    s = in->next_loaded ? &in->next_loaded->header : nullptr;
  }
}

// The shared libraries this walk loaded (they have no input statement).
std::vector<ozmo*> loaded_by_walk;

// An input that already stands for the needed name.
input_file_stmt* find_loaded_needed(const char* name) {
  input_file_stmt* found = nullptr;
  each_input([&](input_file_stmt* in) {
    ozmo* f = in->the_file;
    if (!in->filename)
      return false;
    // An input matches by its full name, by the last part of its path or, for a shared object, by
    // its DT_SONAME.
    bool match = strcmp(in->filename, name) == 0 || strcmp(base_of(in->filename), name) == 0;
    if (!match && f->format == ozmo_object && (f->flags & DYNAMIC))
      if (const char* s = ozmo_elf_get_dt_soname(f))
        match = strcmp(s, name) == 0;
    if (!match)
      return false;
    // A match that is in use ends the walk. An unused as-needed match is kept only until another
    // match turns up, so the result is unused only when every match is.
    if (!found || as_needed_unused(found->the_file))
      found = in;
    return !as_needed_unused(f);
  });
  return found;
}

bool same_file(ozmo* f, const struct stat& st) {
  struct stat other;
  if (ozmo_stat(f, &other) != 0) {
    report_message("%P:%B: ozmo_stat failed: %E\n", f);
    return false;
  }
  // Device and inode identify a file whatever path led to it. An inode of zero is not taken as an
  // identity, so such files never count as the same.
  return other.st_ino != 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// A candidate for the needed entry; true when the entry is satisfied.
bool try_needed_library(ozmo* by, const std::string& path, bool force) {
  ozmo* f = ozmo_openr(path.c_str(), output_format_name());
  if (!f) {
    if (verbose_flag)
      printf("attempt to open %s failed\n", path.c_str());
    return false;
  }
  f->flags |= OZMO_DECOMPRESS;
  // A candidate must be a shared object of the output's own target. Otherwise it is closed and
  // false lets the search go on to the next directory.
  if (!ozmo_check_format(f, ozmo_object) || !(f->flags & DYNAMIC) ||
      strcmp(ozmo_get_target(f), ozmo_get_target(output_file_handle)) != 0) {
    ozmo_close(f);
    return false;
  }
  if (!force) {
    // The first pass takes only libraries that use the C library.
    ozmo_link_needed_list* own = nullptr;
    if (!ozmo_elf_get_ozmo_needed_list(f, &own))
      report_message("%F%P:%B: ozmo_elf_get_ozmo_needed_list failed: %E\n", f);
    bool libc = false;
    for (ozmo_link_needed_list* e = own; e; e = e->next)
      if (strncmp(e->name, "libc.so", 7) == 0)
        libc = true;
    // A library that needs nothing passes too. One that needs only libm.so.6 is refused in this
    // pass, while one that also needs libc.so.6 is taken.
    if (own && !libc) {
      ozmo_close(f);
      return false;
    }
  }
  struct stat st;
  if (ozmo_stat(f, &st) != 0)
    report_message("%F%P:%B: ozmo_stat failed: %E\n", f);
  const char* name = base_of(path.c_str());
  if (verbose_flag)
    printf("found %s at %s\n", name, path.c_str());
  bool already = false;
  // The same file may already be linked under another path, or loaded earlier by this walk. The
  // entry is then satisfied and the new handle is closed. Unused as-needed inputs are passed over,
  // so that their library can be loaded here.
  each_input([&](input_file_stmt* in) {
    if (!as_needed_unused(in->the_file) && same_file(in->the_file, st))
      already = true;
    return already;
  });
  for (ozmo* g : loaded_by_walk)
    if (same_file(g, st))
      already = true;
  if (already) {
    ozmo_close(f);
    return true;
  }
  // The name points into the caller's path string, which may be a temporary, so the library gets a
  // copy.
  ozmo_elf_set_dt_needed_name(f, xstrdup(name));
  // The bit 4 passes from the needing library to the one it needs. load_needed_libraries tests
  // that bit when unresolved symbols in shared libraries are ignored.
  int lib_class = by && (ozmo_elf_get_dyn_lib_class(by) & 4) ? 2 | 4 | 8 : 2;
  ozmo_elf_set_dyn_lib_class(f, lib_class);
  if (!ozmo_link_add_input(&link_info, f) || !ozmo_link_add_symbols(f, &link_info))
    report_message("%F%B: error adding symbols: %E\n", f);
  loaded_by_walk.push_back(f);
  return true;
}

// $ORIGIN and $LIB in one candidate path.
std::string expand_tokens(const std::string& path, ozmo* by) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '$') {
      out.push_back(path[i++]);
      continue;
    }
    // A token runs from the dollar sign to the next slash or the end, and must match as a whole.
    // For a needing library /opt/a/libq.so, "$ORIGIN/../lib/libz.so" becomes
    // "/opt/a/../lib/libz.so".
    size_t end = path.find('/', i);
    std::string token = path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    std::string value;
    bool known = false;
    if (token == "LIB" || token == "{LIB}") {
      value = "lib";
      known = true;
    } else if (token == "ORIGIN" || token == "{ORIGIN}") {
      // Without a needing library, the output file stands in as the origin.
      const char* file = by ? by->filename : output_filename;
      if (file) {
        std::string name = file;
        // A relative name is joined to the working directory, so that the origin is an absolute
        // directory. getcwd allocates the buffer here, and freeing null after a failure is
        // harmless.
        if (name[0] != '/') {
          char* cwd = getcwd(nullptr, 0);
          if (cwd)
            name = std::string(cwd) + "/" + name;
          free(cwd);
        }
        size_t slash = name.rfind('/');
        value = slash == std::string::npos ? name : name.substr(0, slash);
        known = true;
      }
    }
    if (!known) {
      if (verbose_flag)
        printf("unrecognised or unsupported token '%s' in search path\n", path.substr(i, end - i).c_str());
      // Only the dollar sign is copied; the rest of the unknown token follows as plain text on the
      // next rounds.
      out.push_back(path[i++]);
      continue;
    }
    out += value;
    i = end == std::string::npos ? path.size() : end;
  }
  return out;
}

bool search_needed_in_path(const char* paths, ozmo* by, const char* name, bool force) {
  // An absolute name is tried directly, whatever the path list holds, even a null one. This test
  // must therefore come before the check for an empty list.
  if (name[0] == '/')
    return try_needed_library(by, name, force);
  if (!paths || !*paths)
    return false;
  std::string list = paths;
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty element means the current directory, so "a::b" tries a/name, name and b/name in
    // turn.
    std::string candidate = dir.empty() ? std::string(name) : dir + "/" + name;
    if (try_needed_library(by, expand_tokens(candidate, by), force))
      return true;
    if (colon == std::string::npos)
      return false;
    start = colon + 1;
  }
}

std::string with_sysroot(const char* paths) {
  std::string r;
  if (!paths)
    return r;
  const char* p = paths;
  for (;;) {
    const char* colon = strchr(p, ':');
    std::string part = colon ? std::string(p, colon) : std::string(p);
    // Only absolute elements get the prefix. With the sysroot /sr, "/lib:$ORIGIN/x" becomes
    // "/sr/lib:$ORIGIN/x", which leaves the token for expand_tokens.
    if (!part.empty() && part[0] == '/')
      r += sysroot_path;
    r += part;
    if (!colon)
      break;
    r += ':';
    p = colon + 1;
  }
  return r;
}

// The loader configuration's directories, read once.
bool config_read;
std::string config_paths;

void read_loader_config(const char* file, int depth) {
  // The depth limit stops configuration files that include each other from recursing forever.
  FILE* f = depth < 8 ? fopen(file, "r") : nullptr;
  if (!f)
    return;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    char* p = line + strspn(line, " \t");
    // Cuts the line at a comment or line end; the loop below then strips trailing blanks, so a
    // line with only a comment becomes empty and is skipped.
    p[strcspn(p, "#\r\n")] = 0;
    size_t n = strlen(p);
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t'))
      p[--n] = 0;
    if (!n)
      continue;
    if (strncmp(p, "include", 7) == 0 && (p[7] == ' ' || p[7] == '\t')) {
      std::string pattern = p + 8 + strspn(p + 8, " \t");
      if (pattern[0] != '/') {
        std::string dir = file;
        pattern = dir.substr(0, dir.rfind('/') + 1) + pattern;
      }
      glob_t g;
      if (glob((std::string(sysroot_path) + pattern).c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i)
          read_loader_config(g.gl_pathv[i], depth + 1);
      globfree(&g);
      continue;
    }
    // Lines that are neither an include nor an absolute directory are ignored.
    if (p[0] == '/') {
      if (!config_paths.empty())
        config_paths += ':';
      config_paths += sysroot_path;
      config_paths += p;
    }
  }
  fclose(f);
}

const char* loader_config_paths() {
  if (!config_read) {
    // Set before the read, so a missing or empty configuration is not tried again for every needed
    // library.
    config_read = true;
    read_loader_config((std::string(sysroot_path) + "/etc/ld.so.conf").c_str(), 0);
  }
  return config_paths.c_str();
}

// The order of the searches is the precedence: the first directory with an acceptable library
// wins. Run with force false and then true, the whole order is tried for libraries that pass the C
// library test before any other is accepted.
bool search_pass(ozmo_link_needed_list* e, bool force) {
  if (search_needed_in_path(cmd_conf.rpath_link, e->by, e->name, force))
    return true;
  std::string rpath = with_sysroot(cmd_conf.rpath);
  if (search_needed_in_path(rpath.c_str(), e->by, e->name, force))
    return true;
  // LD_RUN_PATH counts only when neither -rpath nor -rpath-link was given.
  if (!cmd_conf.rpath && !cmd_conf.rpath_link)
    if (const char* run = getenv("LD_RUN_PATH"); run && *run && search_needed_in_path(run, e->by, e->name, force))
      return true;
  if (search_needed_in_path(getenv("LD_LIBRARY_PATH"), e->by, e->name, force))
    return true;
  // A run path applies only to entries of the library that carries it, hence the comparison of by.
  for (ozmo_link_runpath_list* r = ozmo_elf_get_runpath_list(output_file_handle, &link_info); r; r = r->next)
    if (r->by == e->by && search_needed_in_path(with_sysroot(r->name).c_str(), e->by, e->name, force))
      return true;
  if (search_needed_in_path(loader_config_paths(), e->by, e->name, force))
    return true;
  // Directories from the command line are skipped; only the others on the search list are tried.
  for (search_dir_record* d = search_head; d; d = d->next)
    if (!d->cmdline && try_needed_library(e->by, std::string(d->name) + "/" + e->name, force))
      return true;
  return false;
}

}  // namespace

void load_needed_libraries() {
  ozmo_link_needed_list* head = ozmo_elf_get_needed_list(output_file_handle, &link_info);
  for (ozmo_link_needed_list* e = head; e; e = e->next) {
    if (e->by && as_needed_unused(e->by))
      continue;
    if (e->by && link_info.unresolved_syms_in_shared_libs == RM_IGNORE && (ozmo_elf_get_dyn_lib_class(e->by) & 4))
      continue;
    // A name is taken up at its first entry, so repeated entries neither search nor warn again. An
    // entry from an unused as-needed library does not count as the first, since it was itself
    // skipped.
    bool earlier = false;
    for (ozmo_link_needed_list* x = head; x != e && !earlier; x = x->next)
      earlier = strcmp(x->name, e->name) == 0 && (!x->by || !as_needed_unused(x->by));
    if (earlier)
      continue;
    input_file_stmt* loaded = find_loaded_needed(e->name);
    if (loaded && !as_needed_unused(loaded->the_file))
      continue;
    bool by_walk = false;
    for (ozmo* g : loaded_by_walk)
      by_walk = by_walk || soname_of(g) == e->name;
    if (by_walk)
      continue;
    if (verbose_flag)
      print_info("%s needed by %B\n", e->name, e->by);
    // An as-needed input that is still unused is now needed after all. Its own path is tried
    // first, with force set, so the file already given is preferred over one found by searching.
    if (loaded && try_needed_library(e->by, loaded->filename, true))
      continue;
    if (search_pass(e, false) || search_pass(e, true))
      continue;
    // Not fatal, as there is no %F: the walk goes on to the next entry. With fatal warnings,
    // report_message still marks the output invalid.
    report_message("%P: warning: %s, needed by %B, not found (try using -rpath or -rpath-link)\n", e->name, e->by);
  }
}
