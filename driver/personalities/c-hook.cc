// The C personality: Objective-C inputs share the compiler's run-time
// library.
#include <cstring>

#include "core/driver.h"
#include "core/option-line.h"
#include "support/alloc.h"

void lang_specific_driver(decoded_option** opts, unsigned* count, int*) {
  bool objc = false;
  for (unsigned i = 1; i < *count; ++i) {
    const decoded_option& d = (*opts)[i];
    // Either option ends the scan at once and leaves the list as it was, even when an Objective-C
    // input has already been seen.
    if (d.option_index == opt("-static-libhalc") || d.option_index == opt("-static")) return;
    if (d.option_index == option_input_file) {
      size_t l = strlen(d.argument);
      // The length tests demand a stem before the suffix: a.m has three characters and counts,
      // while a bare .m does not.
      if ((l >= 3 && strcmp(d.argument + l - 2, ".m") == 0) ||
          (l >= 4 && strcmp(d.argument + l - 3, ".mi") == 0))
        objc = true;
    }
  }
  if (!objc) return;
  option_line out;
  out.records.assign(*opts, *opts + *count);
  out.generate(opt("-shared-libhalc"), nullptr);
  out.install(opts, count);
}

int language_pre_link_hook() { return 0; }

const bool personality_preprocesses_only = false;
