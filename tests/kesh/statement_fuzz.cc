// Arbitrary source text through the scrubber, the statement reader, the
// directives and the expression parser must neither crash nor hang.  A fatal
// error is a normal outcome and returns here; an internal failure aborts.
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kesh.h"

static jmp_buf fatal_return;
static void leave_on_fatal() { longjmp(fatal_return, 1); }

static void start_once() {
  static bool started;
  if (started) return;
  started = true;
  kesh_message_stream = fopen("/dev/null", "w");
  ozmo_init();
  options.output_file_name = "fuzz.o";
  start_subsystems();
  kesh_fatal_hook = leave_on_fatal;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_once();
  // Nested inclusion and unbounded repetition are bounded by the assembler's
  // own limits but can take long; keep inputs small.
  if (size > 4096) return 0;
  if (size == 0) return 0;
  // The first byte picks run settings that change what statements do.
  uint8_t settings = data[0];
  options.debug_format = (settings & 1) ? DEBUG_STABS : (settings & 16) ? DEBUG_DWARF2 : DEBUG_UNSPECIFIED;
  macro_use_alternate_syntax(settings & 2);
  options.mri_mode = settings & 4;
  macro_use_mri_syntax(settings & 4);
  options.listing = (settings & 8) ? LISTING_DEFAULT | LISTING_MACEXP : 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text.find(".incbin") != std::string::npos || text.find(".include") != std::string::npos) return 0;
  FILE* f = fopen("fuzz-input.s", "wb");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  if (setjmp(fatal_return) == 0) read_source_file("fuzz-input.s");
  // Return to the text section for the next input.
  switch_to_subsection(text_section, 0);
  return 0;
}
