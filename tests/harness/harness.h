// Running built programs in tests, and checking them against tables.
//
//   std::vector<harness::Program_case> cases = {
//     {.name = "no input", .args = {"-o", "x"}, .status = 1,
//      .err = harness::exact("prog: fatal error: no input files\n")},
//   };
//   harness::check_program_cases("prog", cases);
#ifndef VELMOR_TESTS_HARNESS_H
#define VELMOR_TESTS_HARNESS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// Directory of the built programs (build/bin) and of the sources.
std::string bin_dir();
std::string source_dir();
// Path of a built program.
std::string program(const std::string& name);

// A fresh directory for one test, removed when the Temp_dir goes.
class Temp_dir {
 public:
  Temp_dir();
  ~Temp_dir();
  Temp_dir(const Temp_dir&) = delete;
  Temp_dir& operator=(const Temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Write a file in the directory and return its path.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);
bool file_exists(const std::string& path);

struct Run_options {
  std::string stdin_text;
  std::string cwd;
  // Variables set (or, with a null value, removed) for the child.
  std::map<std::string, std::optional<std::string>> env;
  // Seconds before the child is killed; the result then has timed_out set.
  int timeout = 120;
  // Resource limit on open files, when non-zero.
  int max_open_files = 0;
  // Resource limits on the address space and on the size of a written
  // file, in bytes, when non-zero.
  uint64_t max_address_space = 0;
  uint64_t max_file_size = 0;
};

struct Run_result {
  std::string out;
  std::string err;
  int status = -1;    // exit status, or -1 when killed by a signal
  int signal = 0;     // the signal that ended the child, if any
  bool timed_out = false;
};

// The names of the programs the project builds into build/bin.
const std::vector<std::string>& own_programs();

// What to run for a bare name: one of the project's own programs comes from
// the folder `bin` alone (an empty string when it is missing there, so that
// a tool of the host's under the same name never stands in for it); any
// other name is returned as it is, to be looked up through PATH.
std::string find_program(const std::string& name, const std::string& bin,
                         const std::vector<std::string>& own);

// Run argv[0] (a path, or a bare name found by find_program, build/bin first
// on the child's PATH) with LC_ALL=C.  A missing program of the project's
// fails the test.
Run_result run(const std::vector<std::string>& argv, const Run_options& opts = {});

// How an expected text is compared with what the program wrote.
struct Text_check {
  enum Kind { any, exact, contains, not_contains, regex } kind = any;
  std::string text;
};
inline Text_check exact(std::string s) { return {Text_check::exact, std::move(s)}; }
inline Text_check contains(std::string s) { return {Text_check::contains, std::move(s)}; }
inline Text_check not_contains(std::string s) { return {Text_check::not_contains, std::move(s)}; }
inline Text_check matches(std::string s) { return {Text_check::regex, std::move(s)}; }

struct File_check {
  std::string path;              // relative to the case's directory
  bool exists = true;
  Text_check contents;
};

// One row of a program test.  Arguments may use {dir} for the case's own
// temporary directory and {src} for the source tree.
struct Program_case {
  std::string name;
  std::vector<std::string> args;
  int status = 0;
  Text_check out;
  Text_check err;
  std::string stdin_text;
  std::map<std::string, std::string> files;  // written before the run
  std::vector<File_check> expect_files;
  std::map<std::string, std::optional<std::string>> env;
  std::function<void(const std::string& dir, const Run_result&)> extra;
};

// Run every case with the program and report each mismatch with the case's
// name.  The program is called by its bare name, so messages show it as
// users see it.
void check_program_cases(const std::string& prog, const std::vector<Program_case>& cases);

// Check one text against an expectation; returns an empty string when it
// holds, else a description of the mismatch.
std::string check_text(const Text_check& want, const std::string& got);

}  // namespace harness

#endif
