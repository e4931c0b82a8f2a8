// Cutting a fuzz input into the parts a target needs, and the private
// folder that targets writing files work in.
#ifndef VELMOR_TESTS_HARNESS_FUZZ_INPUT_H
#define VELMOR_TESTS_HARNESS_FUZZ_INPUT_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace fuzz_input {

// The text cut at each line "FILE::" into at most `most` parts.
inline std::vector<std::string> file_parts(const std::string& text, size_t most) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t cut = parts.size() + 1 == most ? std::string::npos : text.find("\nFILE::\n", at);
    parts.push_back(text.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos) return parts;
    at = cut + 8;
  }
}

// Words split at NUL bytes, after `first`.
inline std::vector<std::string> words(const std::string& text, const char* first) {
  std::vector<std::string> out = {first};
  std::string word;
  for (char c : text + '\0') {
    if (c == 0) {
      out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// Removes every file of the working folder but those named.
inline void remove_files_except(const std::set<std::string>& kept);

// Makes the process work in a folder of its own under TMPDIR (once; the
// folder goes at exit).  Targets that write and tidy files call it first,
// so that replaying an input by hand from a source tree touches nothing
// there.
inline void enter_scratch_folder() {
  static const bool entered = [] {
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmor-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
    static std::string path = dir;
    atexit([] {
      if (chdir(path.c_str()) == 0) remove_files_except({});
      if (chdir("/") == 0) rmdir(path.c_str());
    });
    return true;
  }();
  (void)entered;
}

inline void write_file(const char* name, const std::string& bytes) {
  enter_scratch_folder();
  if (FILE* f = fopen(name, "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

inline void remove_files_except(const std::set<std::string>& kept) {
  enter_scratch_folder();
  DIR* d = opendir(".");
  if (d == nullptr) return;
  std::vector<std::string> gone;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' && kept.count(e->d_name) == 0) gone.push_back(e->d_name);
  closedir(d);
  for (const std::string& g : gone) unlink(g.c_str());
}

}  // namespace fuzz_input

#endif
