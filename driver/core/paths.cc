// Search prefixes: the exec, startfile and include paths, the order in
// which their directories are tried, and file lookup.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"

// Keeps each search path as a linked list sorted by priority and looks files up along it.
// insert_prefix builds the lists, and walk_search_dirs turns every entry into candidate
// directories, with and without machine and multilib parts, and hands them to a callback.
// locate_file stops at the first match, while join_search_dirs uses the same walk to collect all
// candidates, so printed and searched order agree.
search_path exec_prefixes{nullptr, 0, "exec"};
search_path startfile_prefixes{nullptr, 0, "startfile"};
search_path include_prefixes{nullptr, 0, "include"};
const char* exec_prefix_override = nullptr;
const char* libexec_prefix = nullptr;
const char* machine_suffix = "";
const char* just_machine_suffix = "";

// Each install path has a slot of its own in a writable section, so that
// an installer can rewrite it in place.
namespace {
struct install_slot {
  char text[4096];
};
__attribute__((section(".halcrelocprefix"))) install_slot install_slots[6] = {
    {"/usr/lib/"}, {"/lib/"}, {"/usr/bin/"}, {"/usr/libexec/halc/"}, {"/usr/lib/halc/"}, {"/lib/"},
};
}  // namespace
// Holds addresses of the slots, not copies, so a path rewritten in place is seen by every user of
// this table.
const char* const install_paths[6] = {install_slots[0].text, install_slots[1].text,
                                      install_slots[2].text, install_slots[3].text,
                                      install_slots[4].text, install_slots[5].text};

void insert_prefix(search_path* path, const char* prefix, const char* key, int priority,
                   int require_machine_suffix, int os_multilib) {
  char* dir = relocate_install_path(prefix, key);
  int len = static_cast<int>(strlen(dir));
  if (len > path->max_len) path->max_len = len;
  // Stops behind entries of equal priority, so lower numbers come first and equal ones keep their
  // insertion order.
  search_dir_entry** at = &path->plist;
  while (*at && (*at)->priority <= priority) at = &(*at)->next;
  search_dir_entry* e = static_cast<search_dir_entry*>(xmalloc(sizeof *e));
  e->prefix = dir;
  e->require_machine_suffix = require_machine_suffix;
  e->priority = priority;
  e->os_multilib = os_multilib;
  e->next = *at;
  *at = e;
}

// With a sysroot, its trailing slash is dropped before joining: "/sr/" and "/usr/lib/" give
// "/sr/usr/lib/". A sysroot suffix goes between the two.
void insert_sysrooted_prefix(const char* prefix, const char* key) {
  if (prefix[0] != '/') fatal_error(UNKNOWN_LOCATION, "system path %qs is not absolute", prefix);
  if (ds.target_system_root) {
    std::string root = ds.target_system_root;
    if (!root.empty() && root.back() == '/') root.pop_back();
    if (ds.target_sysroot_suffix) root += ds.target_sysroot_suffix;
    prefix = xstrdup((root + prefix).c_str());
    key = "HALC";
  }
  insert_prefix(&startfile_prefixes, prefix, key, 1, 0, 1);
}

// Returns the first non-null callback result, or null when the candidates run out. With multilib
// directories in use, the whole list is walked with them first and then again without them.
void* walk_search_dirs(search_path* path, bool multilib, int extra_space,
                       void* (*callback)(char* candidate, void* data), void* data) {
  std::string multi, os_multi, multiarch;
  std::string msuffix = machine_suffix, jsuffix = just_machine_suffix;
  bool skip_multi = false, skip_os = false;
  // A directory of "." means no multilib part. With "32" and a machine suffix of "m/1/", msuffix
  // becomes "m/1/32/".
  if (multilib && multilib_dir && strcmp(multilib_dir, ".") != 0) {
    multi = std::string(multilib_dir) + "/";
    msuffix += multi;
    jsuffix += multi;
  }
  if (multilib && multilib_os_dir && strcmp(multilib_os_dir, ".") != 0)
    os_multi = std::string(multilib_os_dir) + "/";
  if (multiarch_dir) multiarch = std::string(multiarch_dir) + "/";
  (void)extra_space;
  for (;;) {
    for (search_dir_entry* e = path->plist; e; e = e->next) {
      std::string dir = e->prefix;
      auto try_one = [&](const std::string& cand) -> void* {
        char* buf = xstrdup(cand.c_str());
        void* r = callback(buf, data);
        // A callback may return the candidate itself and so take ownership of it; otherwise the
        // buffer is freed here.
        if (r != buf) free(buf);
        return r;
      };
      void* r;
      if (!skip_multi || !skip_os) {
        if (e->os_multilib && !os_multi.empty() && !skip_os) {
          if ((r = try_one(dir + os_multi + msuffix))) return r;
        } else if (!e->os_multilib && !multi.empty() && !skip_multi) {
          if ((r = try_one(dir + multi + msuffix))) return r;
        }
      }
      if (!skip_multi) {
        if ((r = try_one(dir + msuffix))) return r;
        // The value 2 also allows the shorter suffix. Any nonzero value excludes the bare
        // directory, which is why the loop continues below.
        if (e->require_machine_suffix == 2)
          if ((r = try_one(dir + jsuffix))) return r;
      }
      if (e->require_machine_suffix) continue;
      if (!skip_multi && !multiarch.empty())
        if ((r = try_one(dir + multiarch))) return r;
      std::string part = e->os_multilib ? (skip_os ? "" : os_multi) : (skip_multi ? "" : multi);
      if ((r = try_one(dir + part))) return r;
    }
    // With no multilib part left, this pass was the plain one and the search is over.
    if (multi.empty() && os_multi.empty()) return nullptr;
    if (!multi.empty()) {
      multi.clear();
      msuffix = machine_suffix;
      jsuffix = just_machine_suffix;
    } else {
      // The pass just ended already tried the machine suffix without a multilib part, so the next
      // one skips those candidates.
      skip_multi = true;
    }
    if (!os_multi.empty())
      os_multi.clear();
    else
      skip_os = true;
  }
}

bool access_regular(const char* path, int mode) {
  if (access(path, mode) != 0) return false;
  // Directories usually carry execute permission as well, so a search for a program has to rule
  // them out. Other modes skip this test.
  if (mode & X_OK) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

namespace {
struct locate_data {
  const char* name;
  int mode;
};
}  // namespace

// The caller owns the returned string; null means not found. An absolute name is checked directly
// and ignores the path.
char* locate_file(search_path* path, const char* name, int mode, bool multilib) {
  if (name[0] == '/') return access(name, mode) == 0 ? xstrdup(name) : nullptr;
  locate_data d{name, mode};
  return static_cast<char*>(walk_search_dirs(
      path, multilib, static_cast<int>(strlen(name)),
      [](char* candidate, void* data) -> void* {
        locate_data* ld = static_cast<locate_data*>(data);
        std::string full = std::string(candidate) + ld->name;
        // Returns a new string and not the candidate, so the walk still frees its own buffer.
        if (access_regular(full.c_str(), ld->mode)) return xstrdup(full.c_str());
        return nullptr;
      },
      &d));
}

char* find_program(const char* name) { return locate_file(&exec_prefixes, name, X_OK, false); }
char* find_file(const char* name) { return locate_file(&startfile_prefixes, name, R_OK, true); }

// For the linker, "/lib/" and "/usr/lib/" are reported as absent, in exactly this spelling.
bool dir_exists(const char* dir, bool linker) {
  if (linker && (strcmp(dir, "/lib/") == 0 || strcmp(dir, "/usr/lib/") == 0)) return false;
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += ".";
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
struct join_data {
  std::string text;
  bool existing_only;
  bool first;
};
}  // namespace

// Builds "name=dir1:dir2". The callback always returns null, which keeps the walk going to the
// last candidate.
char* join_search_dirs(search_path* path, const char* name, bool existing_only, bool multilib) {
  join_data d{std::string(name) + "=", existing_only, true};
  walk_search_dirs(
      path, multilib, 0,
      [](char* candidate, void* data) -> void* {
        join_data* jd = static_cast<join_data*>(data);
        if (jd->existing_only && !dir_exists(candidate, false)) return nullptr;
        // The flag avoids a colon before the first directory, also when earlier candidates were
        // dropped as missing.
        if (!jd->first) jd->text += ':';
        jd->first = false;
        jd->text += candidate;
        return nullptr;
      },
      &d);
  return xstrdup(d.text.c_str());
}
