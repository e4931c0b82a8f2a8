// Arbitrary linker command lines: the input is split at NUL bytes into
// words after the program name.  Each link runs through the linker's own
// entry in a child of the fuzzer's clean process, in the fuzzer's working
// folder, where a small ARM object "a.o", a linker script "s.ld" and a
// version script "v.map" wait.  Words with a '/' or ".." are refused, so
// that nothing outside that folder is read or written; what a link leaves
// there is removed after it.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness/fuzz_child.h"
#include "link_entry.h"

namespace {

const unsigned char object_bytes[] = {
#include "cmdline_fuzz_object.inc"
};
const char script_text[] =
    "SECTIONS { . = 0x10000; .text : { *(.text*) } .data : { *(.data) } /DISCARD/ : { *(.note*) } }\n";
const char version_text[] = "V1 { global: f; local: *; };\n";

std::set<std::string> kept_files;

void write_file(const char* name, const void* bytes, size_t n) {
  if (FILE* f = fopen(name, "wb")) {
    fwrite(bytes, 1, n, f);
    fclose(f);
  }
}

void set_up_folder() {
  write_file("a.o", object_bytes, sizeof object_bytes);
  write_file("s.ld", script_text, sizeof script_text - 1);
  write_file("v.map", version_text, sizeof version_text - 1);
  kept_files = {"a.o", "s.ld", "v.map"};
}

void remove_new_files() {
  DIR* d = opendir(".");
  if (d == nullptr) return;
  std::vector<std::string> gone;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' && kept_files.count(e->d_name) == 0) gone.push_back(e->d_name);
  closedir(d);
  for (const std::string& g : gone) unlink(g.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (words.size() > 64) return 0;
  for (const std::string& w : words)
    if (w.find('/') != std::string::npos || w.find("..") != std::string::npos) return 0;
  // A link may have written over the fixed files: they are written anew.
  set_up_folder();
  fuzz_child::run(
      [&] {
        std::vector<char*> args = {const_cast<char*>("jex.vantor")};
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        vantor_link_main(static_cast<int>(args.size()) - 1, args.data());
      },
      false);
  remove_new_files();
  return 0;
}
