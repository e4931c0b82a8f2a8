// Arbitrary source text through the scrubber, the statement reader, the
// directives and the expression parser must neither crash nor hang.  A fatal
// error is a normal outcome; an internal failure is a finding.  The
// assembler keeps its symbols, sections and fragments for the whole run, so
// each input is read in a child of the fuzzer's process, started once.
#include <cstdint>
#include <cstdio>
#include <string>

#include "harness/fuzz_child.h"
#include "kesh.h"

// The assembler is started once, in the fuzzer's process; each child
// inherits that clean state.
static void start_once() {
  static bool started;
  if (started) return;
  started = true;
  ozmo_init();
  options.output_file_name = "fuzz.o";
  start_subsystems();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nested inclusion and unbounded repetition are bounded by the assembler's
  // own limits but can take long; keep inputs small.
  if (size > 4096 || size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text.find(".incbin") != std::string::npos || text.find(".include") != std::string::npos) return 0;
  start_once();
  FILE* f = fopen("fuzz-input.s", "wb");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  fuzz_child::run(
      [&] {
        // The first byte picks run settings that change what statements do.
        uint8_t settings = data[0];
        options.debug_format = (settings & 1)    ? DEBUG_STABS
                               : (settings & 16) ? DEBUG_DWARF2
                                                 : DEBUG_UNSPECIFIED;
        macro_use_alternate_syntax(settings & 2);
        options.mri_mode = settings & 4;
        macro_use_mri_syntax(settings & 4);
        options.listing = (settings & 8) ? LISTING_DEFAULT | LISTING_MACEXP : 0;
        read_source_file("fuzz-input.s");
      },
      false);
  return 0;
}
