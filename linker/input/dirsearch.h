// Finding input files: the -L directories read once by parallel scans, and
// Input_file, which finds and opens one input.
#ifndef VANTOR_DIRSEARCH_H
#define VANTOR_DIRSEARCH_H

#include <memory>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fileread.h"
#include "options.h"
#include "task.h"

namespace vantor {

class Path_searcher {
 public:
  Path_searcher() : token_(true) {}
  Path_searcher(const Path_searcher&) = delete;
  Path_searcher& operator=(const Path_searcher&) = delete;

  // Queues one scan per directory; called once, before any search.
  void initialize(Task_queue* queue, const std::vector<Search_dir_entry>* directories);
  // Blocked until every scan has finished.
  Task_token* token() { return &token_; }
  // Looks the candidates up from directory *index on.  Returns the path,
  // or the empty text with *index = -2.
  std::string find(const std::vector<std::string>& candidates, bool* in_sysroot, int* index,
                   std::string* found_name);
  const std::vector<Search_dir_entry>* directories() const { return directories_; }

  // first_dir/name, else the first -L directory holding name, else name.
  static std::string locate_in_dirs(const std::string& name,
                                    const std::vector<Search_dir_entry>& directories,
                                    const std::string& first_dir);

 private:
  const std::vector<Search_dir_entry>* directories_ = nullptr;
  Task_token token_;
};

// Forgets every directory scan (tests only: the scans are made once per link).
void reset_directory_caches_for_testing();

class Input_file {
 public:
  enum Format { FORMAT_NONE = 0, FORMAT_ELF = 1, FORMAT_BINARY = 2 };

  explicit Input_file(const Input_file_spec* spec) : spec_(spec) {}
  explicit Input_file(const char* name);
  Input_file(Task* task, const char* name, const unsigned char* contents, uint64_t size);
  Input_file(const Input_file&) = delete;
  Input_file& operator=(const Input_file&) = delete;

  bool open(Path_searcher* searcher, Task* task, int* index);
  bool find_file(Path_searcher* searcher, int* index, const Input_file_spec& spec,
                 bool* in_sysroot, std::string* found_name, std::string* path);

  const std::string& name() const { return spec_->name; }
  const std::string& found_name() const { return found_name_; }
  const Position_options& position_options() const { return spec_->position; }
  bool symbols_only() const { return spec_->just_symbols; }
  bool needs_path_search() const { return needs_path_search(*spec_); }
  // Whether an input so named is looked up along the search directories.
  static bool needs_path_search(const Input_file_spec& spec);
  bool is_under_system_path() const;
  File_read& file() { return file_; }
  int format() const { return format_; }

 private:
  bool try_extra_directory(int index, const Input_file_spec& spec, const std::string& candidate,
                           std::string* found_name, std::string* path);
  bool open_binary(Task* task, const std::string& path);

  std::unique_ptr<Input_file_spec> owned_spec_;
  const Input_file_spec* spec_;
  std::string found_name_;
  File_read file_;
  bool in_sysroot_ = false;
  int format_ = FORMAT_NONE;
};

// Converts a raw binary file into an ELF object of the selected target;
// false when it cannot (already reported).
bool convert_binary_input(const std::string& path, const unsigned char** contents,
                          uint64_t* size);

}  // namespace vantor

#endif
