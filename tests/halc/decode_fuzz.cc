// Arbitrary command lines through the driver's option decoder: the input
// is split at NUL bytes into words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/opts.h"

void lang_specific_driver(decoded_option**, unsigned*, int*) {}
int language_pre_link_hook() { return 0; }
extern const bool personality_preprocesses_only = false;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"halc"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  if (words.size() > 64) return 0;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  decoded_option* d;
  unsigned n;
  decode_argument_vector(static_cast<int>(argv.size()), argv.data(), CL_DRIVER, &d, &n);
  for (unsigned i = 0; i < n; ++i)
    if (d[i].option_index < option_count && d[i].canonical_count > 4) __builtin_trap();
  // The driver keeps its decoded options for its whole run; here each run
  // gives the array back so that a long run does not grow without end.
  free(d);
  return 0;
}
