// The preprocessor personality: any command line becomes a preprocessing
// run of at most one input and one output.
#include <cstring>
#include <vector>

#include "core/driver.h"
#include "core/option-line.h"
#include "support/alloc.h"

// The first named input stays the input and the second becomes the output: foo out turns into -E
// -x c foo -o out.
void lang_specific_driver(decoded_option** opts, unsigned* count, int*) {
  static const char* known[] = {".c", ".C", ".S", ".m", ".cc", ".cxx", ".cpp", ".cp", ".c++", ".sx"};
  decoded_option* old = *opts;
  unsigned n = *count;
  bool need_E = true, need_stdin = true, fixups = true;
  int inputs = 0;
  // Zero means none in both, which is unambiguous because the loop starts at 1.
  unsigned lang_at = 0, out_at = 0;
  const char* lang = nullptr;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& d = old[i];
    uint32_t x = d.option_index;
    if (x == opt("-E")) {
      need_E = false;
    } else if (x == opt("-S") || x == opt("-c")) {
      fatal_error(UNKNOWN_LOCATION, "%qs is not a valid option to the preprocessor", d.source_text);
    } else if (x == opt("-x")) {
      // Only inputs after the -x go without the suffix check; one that came earlier has already
      // had it.
      fixups = false;
    } else if (x == option_input_file) {
      if (strcmp(d.argument, "-") == 0) {
        need_stdin = false;
        continue;
      }
      ++inputs;
      if (inputs == 3) fatal_error(UNKNOWN_LOCATION, "too many input files");
      if (inputs == 2) {
        out_at = i;
      } else {
        need_stdin = false;
        if (fixups) {
          size_t l = strlen(d.argument);
          bool ok = false;
          for (const char* k : known) {
            size_t kl = strlen(k);
            ok |= l >= kl && strcmp(d.argument + l - kl, k) == 0;
          }
          if (!ok) {
            // A name without a known suffix gets an explicit language: foo.s becomes -x
            // assembler-with-wulm foo.s, and foo.txt becomes -x c foo.txt.
            lang_at = i;
            lang = l >= 2 && strcmp(d.argument + l - 2, ".s") == 0 ? "assembler-with-wulm" : "c";
          }
        }
      }
    }
  }
  // The line is already a complete preprocessing command, such as -E foo.c, so the list is left
  // alone.
  if (!lang_at && !out_at && !need_E && !need_stdin) return;
  option_line out;
  out.add(old[0]);
  auto gen = [&](uint32_t idx, const char* arg) { out.generate(idx, arg); };
  if (need_E) gen(opt("-E"), nullptr);
  for (unsigned i = 1; i < n; ++i) {
    if (i == lang_at) gen(opt("-x"), lang);
    if (i == out_at) {
      gen(opt("-o"), old[i].argument);
      continue;
    }
    out.add(old[i]);
  }
  // With no input at all, a - record makes the run read standard input.
  if (need_stdin) {
    decoded_option d;
    make_input_file_option("-", &d);
    out.add(d);
  }
  out.install(opts, count);
}

int language_pre_link_hook() { return 0; }

const bool personality_preprocesses_only = true;
