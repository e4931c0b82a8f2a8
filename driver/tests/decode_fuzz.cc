// Arbitrary command lines through the driver's option decoder: the input
// is split at NUL bytes into words.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "options/opts.h"

void lang_specific_driver(decoded_option**, unsigned*, int*) {}
int language_pre_link_hook() { return 0; }
extern const bool personality_preprocesses_only = false;

namespace {

// The driver keeps its decoded options, and the texts made for them, for
// its whole run.  Here every block the decoder allocates for one input and
// does not give back itself is given back after the input.  The hooks see
// every thread's blocks (the fuzzing engine starts a thread of its own while
// the first inputs run), so the record is kept per thread and only the
// decoding thread's is ever switched on.
struct Decoder_blocks {
  std::unordered_set<const volatile void*>* live = nullptr;
  bool inside = false;  // the hooks' own bookkeeping is not recorded
};
thread_local Decoder_blocks blocks;

void on_malloc(const volatile void* p, size_t) {
  if (blocks.live == nullptr || blocks.inside) return;
  blocks.inside = true;
  blocks.live->insert(p);
  blocks.inside = false;
}
void on_free(const volatile void* p) {
  if (blocks.live == nullptr || blocks.inside) return;
  blocks.inside = true;
  blocks.live->erase(p);
  blocks.inside = false;
}

}  // namespace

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
  static bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  if (!hooked) abort();
  std::unordered_set<const volatile void*> live;
  live.reserve(1024);
  decoded_option* d;
  unsigned n;
  blocks.live = &live;
  decode_argument_vector(static_cast<int>(argv.size()), argv.data(), CL_DRIVER, &d, &n);
  blocks.live = nullptr;
  for (unsigned i = 0; i < n; ++i)
    if (d[i].option_index < option_count && d[i].canonical_count > 4) __builtin_trap();
  // A block is given back only while the allocator still counts it as in
  // use, so a record that missed a release cannot free a block twice.
  for (const volatile void* p : live)
    if (__sanitizer_get_ownership(const_cast<const void*>(p))) free(const_cast<void*>(p));
  return 0;
}
