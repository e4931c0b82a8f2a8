// The C++ personality: C-looking sources compile as C++, and a link gets
// the C++ run-time library and the math library.
#include <cstring>
#include <vector>

#include "core/driver.h"
#include "core/option-line.h"
#include "support/alloc.h"

namespace {
// The strict comparison demands a stem, so a file named just .h is not taken for a header.
bool ends_with(const char* s, const char* suffix) {
  size_t l = strlen(s), k = strlen(suffix);
  return l > k && strcmp(s + l - k, suffix) == 0;
}
}  // namespace

// Works in two passes: the first marks records and settles whether a link needs the library, the
// second copies the records in their new order. For -lm x.o the result is x.o -lrundex -lm
// -shared-libhalc.
void lang_specific_driver(decoded_option** opts, unsigned* count, int* added_libraries) {
  enum { WRAP = 1, MATHLIB = 2, WITHLIBC = 4, SKIPOPT = 8, EMPTYLIB = 16 };
  decoded_option* old = *opts;
  unsigned n = *count;
  std::vector<int> marks(n, 0);
  // Zero means nothing to link seen yet, 1 a link with the run-time library, 2 the same with that
  // library bound statically. -1 means leave the library out, and it is final: each later
  // assignment of 1 or 2 first checks for it.
  int library = 0;
  bool need_math = true;
  bool saw_static = false;
  bool shared_libhalc = true;
  bool quote_next = false;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& d = old[i];
    // A record lacking its argument is skipped before the argument is read; with no mark, the
    // second pass copies it unchanged.
    if (d.errors & error_missing_argument) continue;
    uint32_t x = d.option_index;
    if (x == opt("-E") || x == opt("-M") || x == opt("-MM") || x == opt("-S") || x == opt("-c") ||
        x == opt("-fsyntax-only") || x == opt("-nodefaultlibs") || x == opt("-nostdlib") ||
        x == opt("-nostdlib++")) {
      library = -1;
    } else if (x == opt("-l")) {
      if (strcmp(d.argument, "m") == 0) {
        marks[i] |= MATHLIB;
        need_math = false;
      } else if (!*d.argument) {
        marks[i] |= EMPTYLIB;
      } else if (strcmp(d.argument, "c") == 0) {
        marks[i] |= WITHLIBC;
      } else if (library == 0) {
        library = 1;
      }
    } else if (x == opt("-Wl,") || x == opt("-Xlinker")) {
      if (library == 0) library = 1;
    } else if (x == opt("-static")) {
      saw_static = true;
    } else if (x == opt("-static-libhalc")) {
      shared_libhalc = false;
    } else if (x == opt("-static-librundex")) {
      marks[i] |= SKIPOPT;
      if (library != -1) library = 2;
    } else if (x == opt("-x")) {
      const char* a = d.argument;
      if (library == 0 && (strcmp(a, "c++") == 0 || strcmp(a, "c++-wulm-output") == 0 ||
                           strcmp(a, "objective-c++") == 0 || strcmp(a, "objective-c++-wulm-output") == 0))
        library = 1;
      quote_next = true;
    } else if (x == option_input_file) {
      const char* a = d.argument;
      if (quote_next) {
        quote_next = false;
        continue;
      }
      if (!a[0] || !a[1]) continue;
      size_t l = strlen(a);
      if (l > 2 && a[l - 2] == '.' && (a[l - 1] == 'c' || a[l - 1] == 'h' || a[l - 1] == 'i'))
        marks[i] |= WRAP;
      // Headers alone ask for no library: x.h leaves this at 0, while x.o or x.c makes it 1.
      if (library == 0) {
        static const char* headers[] = {".H", ".h", ".hpp", ".hp", ".hxx", ".h++", ".HPP", ".tcc", ".hh"};
        bool header = false;
        for (const char* h : headers) header |= ends_with(a, h);
        if (!header) library = 1;
      }
    }
  }
  option_line out;
  out.add(old[0]);
  auto gen = [&](uint32_t idx, const char* arg) { out.generate(idx, arg); };
  int held_math = -1, held_empty = -1, held_c = -1;
  for (unsigned i = 1; i < n; ++i) {
    // The first -lm, the first empty -l and the first -lc are held back so that they can follow
    // the run-time library; repeats stay where they were.
    if (library > 0) {
      if ((marks[i] & MATHLIB) && held_math < 0) { held_math = static_cast<int>(i); continue; }
      if ((marks[i] & EMPTYLIB) && held_empty < 0) { held_empty = static_cast<int>(i); continue; }
      if ((marks[i] & WITHLIBC) && held_c < 0) { held_c = static_cast<int>(i); continue; }
    }
    if (marks[i] & SKIPOPT) continue;
    if (marks[i] & WRAP) {
      const char* a = old[i].argument;
      char last = a[strlen(a) - 1];
      // x.h becomes -x c++-header x.h -x none; the closing none keeps the language off the inputs
      // after it.
      gen(opt("-x"), last == 'h' ? "c++-header" : last == 'i' ? "c++-wulm-output" : "c++");
      out.add(old[i]);
      gen(opt("-x"), "none");
      continue;
    }
    out.add(old[i]);
  }
  if (library > 0) {
    // -Bdynamic has to follow, or the libraries after this one would be bound statically too.
    if (!saw_static && library == 2) {
      gen(opt("-Wl,"), "-Bstatic");
      gen(opt("-l"), "rundex");
      gen(opt("-Wl,"), "-Bdynamic");
    } else {
      gen(opt("-l"), "rundex");
    }
    // Counts the libraries generated here, so a user's own -lm, which is merely moved, is not
    // added.
    ++*added_libraries;
    if (held_math >= 0) {
      out.add(old[held_math]);
    } else if (need_math) {
      gen(opt("-l"), "m");
      ++*added_libraries;
    }
  }
  if (held_empty >= 0) out.add(old[held_empty]);
  if (held_c >= 0) out.add(old[held_c]);
  if (!saw_static && shared_libhalc) gen(opt("-shared-libhalc"), nullptr);
  out.install(opts, count);
}

int language_pre_link_hook() { return 0; }

const bool personality_preprocesses_only = false;
