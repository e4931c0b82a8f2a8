// Arbitrary text as a main file through the lexer, the directives and
// macro expansion: the first byte picks the language (low four bits),
// traditional mode (0x20), line markers (0x40) and dependency output (0x80);
// with both of the last two, literals are respelled in other execution
// character sets as for the compiler proper.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "wulmlib/wulm.h"

namespace {

bool quiet(wulm_reader*, int, int, const wulm_location&, const char*, va_list*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  wulm_reader* r = wulm_create_reader(wulm_language(data[0] % 16));
  wulm_callbacks* cb = wulm_get_callbacks(r);
  cb->report_diagnostic = quiet;
  wulm_get_options(r)->dep_style = data[0] & 0x80 ? 2 : 0;
  wulm_get_options(r)->traditional_mode = (data[0] & 0x20) != 0;
  // Kept comments and directives, and the macro dump at the end.
  bool keep = (data[0] & 0x10) != 0;
  wulm_get_options(r)->drop_comments = wulm_get_options(r)->drop_comments_in_expansions = !keep;
  wulm_get_options(r)->keep_defines = wulm_get_options(r)->keep_includes = keep;
  if ((data[0] & 0xc0) == 0xc0) {
    wulm_get_options(r)->narrow_charset_name = "IBM037";
    wulm_get_options(r)->wide_charset_name = "UTF-16LE";
    wulm_get_options(r)->respell_literals = 1;
  }
  wulm_post_options(r);
  wulm_define_standard_macros(r, true);
  wulm_read_main_text(r, "fuzz.c", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  FILE* out = fopen("/dev/null", "w");
  wulm_preprocess_to_stream(r, out, (data[0] & 0x40) != 0);
  if (keep) wulm_dump_macros(r, out, false);
  wulm_finish(r, out);
  fclose(out);
  wulm_destroy_reader(r);
  return 0;
}
