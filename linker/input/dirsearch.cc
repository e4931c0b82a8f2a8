// Library search over scanned directories, and opening inputs.
#include "dirsearch.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "diagnostics.h"
#include "parameters.h"
#include "workqueue.h"

namespace vantor {

namespace {

// The names one pass over a directory found, so a search needs no further file system calls. Entry
// types are not checked: subdirectories, "." and ".." are in the set too.
struct Directory_cache {
  const char* name;
  std::unordered_set<std::string> entries;
};

// Keyed by the directory entry itself: two -L entries with the same name
// are scanned and cached separately.
struct Directory_caches {
  // Guards the map while scans run. Path_searcher::find reads the map without it, which holds
  // because find first asserts that the token is unblocked.
  Lock_handle lock;
  std::unordered_map<const Search_dir_entry*, Directory_cache*> caches;
};

// Set by Path_searcher::initialize, which asserts that it is null, so a second initialize needs
// reset_directory_caches_for_testing in between.
Directory_caches* caches = nullptr;

class Dir_cache_task : public Task {
 public:
  Dir_cache_task(const Search_dir_entry* dir, Task_token* token) : dir_(dir), token_(token) {}
  Task_token* pending_blocker() override { return nullptr; }
  // Holding the token as a lock ties the end of this scan to the blocker registered for it in
  // initialize.
  void claim_locks(Task_lock_set* locks) override { locks->add(token_); }
  void run(Task_queue*) override;
  std::string task_label() override { return "Dir_cache_task " + dir_->name; }

 private:
  const Search_dir_entry* dir_;
  Task_token* token_;
};

// The lock covers only the look at the map and the insertion. The directory is read outside it, so
// a slow directory does not hold up the other scans.
void Dir_cache_task::run(Task_queue*) {
  {
    Lock_guard hold(caches->lock);
    if (caches->caches.count(dir_) != 0) return;
  }
  auto* cache = new Directory_cache;
  cache->name = dir_->name.c_str();
  DIR* d = opendir(dir_->name.c_str());
  if (d == nullptr) {
    // A search directory that is missing or is not a directory passes silently and counts as
    // empty; other failures are reported.
    if (errno != ENOENT && errno != ENOTDIR)
      link_error(_("%s: can not read directory: %s"), dir_->name.c_str(), strerror(errno));
  } else {
    while (struct dirent* e = readdir(d)) cache->entries.insert(e->d_name);
    if (closedir(d) != 0) link_warning("%s: closedir failed: %s", dir_->name.c_str(),
                                       strerror(errno));
  }
  Lock_guard hold(caches->lock);
  vantor_assert(caches->caches.count(dir_) == 0);
  // Stored even when opendir failed, with no entries, because find asserts that each directory it
  // reaches has a cache.
  caches->caches[dir_] = cache;
}

}  // namespace

void reset_directory_caches_for_testing() {
  if (caches == nullptr) return;
  for (auto& p : caches->caches) delete p.second;
  delete caches;
  caches = nullptr;
}

void Path_searcher::initialize(Task_queue* queue,
                               const std::vector<Search_dir_entry>* directories) {
  vantor_assert(caches == nullptr);
  caches = new Directory_caches;
  directories_ = directories;
  vantor_assert(token_.is_blocker());
  // All blockers are registered before the first task is queued. Otherwise a quick scan could
  // bring the count back to zero and unblock searches while other directories are still unread.
  for (size_t i = 0; i < directories->size(); ++i) queue->register_blocker(&token_);
  // The address of the vector element is the cache key here and in find, so the vector must
  // neither move its elements nor go away while searches are made.
  for (const Search_dir_entry& dir : *directories) queue->add_task(new Dir_cache_task(&dir, &token_));
}

// Directories are the outer loop and candidates the inner one, so directory order wins over
// candidate order: libx.a in directory 0 is taken before libx.so in directory 1.
std::string Path_searcher::find(const std::vector<std::string>& candidates, bool* in_sysroot,
                                int* index, std::string* found_name) {
  vantor_assert(token_.is_blocker() && !token_.is_blocked());
  vantor_assert(*index >= 0);
  bool tracing = parameters->debug(DEBUG_FILES);
  for (size_t i = *index; i < directories_->size(); ++i) {
    const Search_dir_entry& dir = (*directories_)[i];
    auto p = caches->caches.find(&dir);
    vantor_assert(p != caches->caches.end());
    for (const std::string& candidate : candidates) {
      if (p->second->entries.count(candidate) != 0) {
        *in_sysroot = dir.in_sysroot;
        *index = static_cast<int>(i);
        *found_name = candidate;
        return dir.name + "/" + candidate;
      }
      if (tracing)
        link_debug(_("Attempt to open %s/%s failed"), dir.name.c_str(), candidate.c_str());
    }
  }
  *index = -2;
  return std::string();
}

// Asks the file system directly instead of the caches, so it works without initialize. An unfound
// name comes back unchanged.
std::string Path_searcher::locate_in_dirs(const std::string& name,
                                          const std::vector<Search_dir_entry>& directories,
                                          const std::string& first_dir) {
  struct stat st;
  std::string path = first_dir + "/" + name;
  if (stat(path.c_str(), &st) == 0) return path;
  for (const Search_dir_entry& dir : directories) {
    path = dir.name + "/" + name;
    if (stat(path.c_str(), &st) == 0) return path;
  }
  return name;
}

// ---------------------------------------------------------------- Input_file

Input_file::Input_file(const char* name) : owned_spec_(new Input_file_spec) {
  owned_spec_->name = name;
  owned_spec_->position = default_option_set().current_position_options();
  spec_ = owned_spec_.get();
}

// The bytes are supplied, so no search is made: found_name_ stays empty and format_ stays
// FORMAT_NONE.
Input_file::Input_file(Task* task, const char* name, const unsigned char* contents,
                       uint64_t size)
    : Input_file(name) {
  bool ok = file_.open(task, name, contents, size);
  vantor_assert(ok);
}

bool Input_file::needs_path_search(const Input_file_spec& spec) {
  return spec.name[0] != '/' &&
         (spec.kind == INPUT_LIBRARY || spec.kind == INPUT_EXACT_LIBRARY ||
          !spec.extra_search_path.empty());
}

bool Input_file::is_under_system_path() const {
  return in_sysroot_ || parameters->options().is_in_system_directory(file_.filename());
}

bool Input_file::try_extra_directory(int index, const Input_file_spec& spec,
                                     const std::string& candidate, std::string* found_name,
                                     std::string* path) {
  // An index above 0 means the search is being resumed past the extra directory, which must then
  // not be tried again.
  if (spec.extra_search_path.empty() || index > 0) return false;
  std::string p = spec.extra_search_path;
  if (p.back() != '/') p += '/';
  p += candidate;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return false;
  *found_name = candidate;
  *path = p;
  return true;
}

// *index says where to start and receives where the file was found, so that a caller can resume
// from there. Absolute and plain names leave it untouched.
bool Input_file::find_file(Path_searcher* searcher, int* index, const Input_file_spec& spec,
                           bool* in_sysroot, std::string* found_name, std::string* path) {
  const std::string& n = spec.name;
  if (!n.empty() && n[0] == '/') {
    *path = n;
    *found_name = n;
    return true;
  }
  if (spec.kind == INPUT_LIBRARY || spec.kind == INPUT_EXACT_LIBRARY) {
    std::vector<std::string> candidates;
    if (spec.kind == INPUT_LIBRARY) {
      // The shared name goes first, so within one directory libx.so is preferred to libx.a; with
      // link_static, or Bdynamic off, only the archive is a candidate.
      if (!parameters->options().link_static && spec.position.Bdynamic)
        candidates.push_back("lib" + n + ".so");
      candidates.push_back("lib" + n + ".a");
    } else {
      candidates.push_back(n);
    }
    if (*index <= 0) {
      for (const std::string& c : candidates)
        if (try_extra_directory(*index, spec, c, found_name, path)) return true;
    }
    std::string found = searcher->find(candidates, in_sysroot, index, found_name);
    if (!found.empty()) {
      *path = found;
      return true;
    }
    if (spec.kind == INPUT_LIBRARY)
      link_error(_("cannot find %s%s"), "-l", n.c_str());
    else
      link_error(_("cannot find %s%s"), "", n.c_str());
    return false;
  }
  if (!spec.extra_search_path.empty()) {
    if (*index <= 0 && try_extra_directory(*index, spec, n, found_name, path)) return true;
    // Here position 0 is the extra directory and position i + 1 is search directory i. Resuming at
    // 3 starts find at directory 2, and a hit in directory 4 sets *index to 5.
    int start = *index > 0 ? *index - 1 : *index;
    std::string found = searcher->find({n}, in_sysroot, &start, found_name);
    if (!found.empty()) {
      *index = start + 1;
      *path = found;
      return true;
    }
    *index = start;
    link_error(_("cannot find %s"), n.c_str());
    return false;
  }
  *path = n;
  *found_name = n;
  return true;
}

bool Input_file::open(Path_searcher* searcher, Task* task, int* index) {
  std::string path;
  if (!find_file(searcher, index, *spec_, &in_sysroot_, &found_name_, &path)) return false;
  bool ok;
  if (spec_->position.format == OBJECT_FORMAT_BINARY) {
    ok = open_binary(task, path);
    format_ = FORMAT_BINARY;
  } else {
    vantor_assert(spec_->position.format == OBJECT_FORMAT_ELF);
    ok = file_.open(task, path);
    format_ = FORMAT_ELF;
  }
  if (!ok) {
    link_error(_("cannot open %s: %s"), path.c_str(), strerror(errno));
    format_ = FORMAT_NONE;
    return false;
  }
  return true;
}

bool Input_file::open_binary(Task* task, const std::string& path) {
  // The conversion builds an object for the selected target, so a target must be settled before it
  // starts.
  parameters_force_valid_target();
  const unsigned char* contents;
  uint64_t size;
  if (!convert_binary_input(path, &contents, &size)) return false;
  // The converted bytes are opened under the path of the raw file, so messages and file name
  // checks still see the name the user gave.
  return file_.open(task, path, contents, size);
}

}  // namespace vantor
