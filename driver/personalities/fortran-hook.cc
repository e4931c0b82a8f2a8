// The Fortran personality: a link gets the Fortran run-time library and
// the math library; the pre-link hook reads the library's own specs.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/driver.h"
#include "core/option-line.h"
#include "support/alloc.h"

namespace {
// Set by lang_specific_driver and read by language_pre_link_hook, so the driver call has to come
// first.
bool add_library = false;
}

void lang_specific_driver(decoded_option** opts, unsigned* count, int*) {
  decoded_option* old = *opts;
  unsigned n = *count;
  int inputs = 0, outputs = 0;
  bool saw_static = false, saw_static_lib = false, verbose = false;
  add_library = true;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& d = old[i];
    if (d.errors & error_missing_argument) continue;
    uint32_t x = d.option_index;
    // A library counts as an input here, so -o out -lfoo passes the check below for missing input
    // files.
    if (x == opt("-l") || x == option_input_file) ++inputs;
    else if (x == opt("--help")) return;
    else if (x == opt("--version")) {
      printf("OVEK Fortran %s%s\n", driver_package, driver_release);
      printf("Copyright (C) 2026 The velmor developers.\n\n");
      printf("This program is free software and comes with absolutely no warranty.\n\n");
      exit(0);
    } else if (x == opt("-E") || x == opt("-S") || x == opt("-c") || x == opt("-fsyntax-only") ||
               x == opt("-nodefaultlibs") || x == opt("-nostdlib"))
      add_library = false;
    else if (x == opt("-static")) saw_static = true;
    else if (x == opt("-static-libtibbet")) saw_static_lib = true;
    else if (x == opt("-v")) verbose = true;
    else if (x == opt("-o")) ++outputs;
  }
  if (outputs && !inputs) fatal_error(UNKNOWN_LOCATION, "no input files; unwilling to write output files");
  if (!inputs) add_library = false;
  option_line out;
  out.add(old[0]);
  auto gen = [&](uint32_t idx, const char* arg) { out.generate(idx, arg); };
  // Under -static everything is bound statically anyway, so the -Bstatic and -Bdynamic pair is
  // left out.
  bool is_static = saw_static_lib && !saw_static;
  auto runtime = [&]() {
    if (is_static) {
      gen(opt("-Wl,"), "-Bstatic");
      gen(opt("-l"), "tibbet");
      gen(opt("-Wl,"), "-Bdynamic");
    } else {
      gen(opt("-l"), "tibbet");
    }
  };
  // Tells how the output stands: lib means it ends with a run-time library still lacking its math
  // library, math that the user's own -lm has followed it, and none covers the other cases.
  enum { none, lib, math } last = none;
  bool in_lang = false;
  bool changed = false;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& d = old[i];
    uint32_t x = d.option_index;
    // These records pass through before any argument is compared, and last and in_lang keep their
    // values.
    if ((d.errors & error_missing_argument) || (x == option_input_file && !*d.argument)) {
      out.add(d);
      continue;
    }
    // x.f -ltibbet -lfoo comes out as x.f -ltibbet -lm -lfoo -ltibbet -lm: the math library goes
    // straight after the user's run-time library, and the end of the list gets both again because
    // last is back at none. A closing -shared-libhalc follows.
    if (x == opt("-l") && !in_lang) {
      if (strcmp(d.argument, "m") == 0) {
        if (last == lib) last = math;
        else { runtime(); changed = true; }
        out.add(d);
      } else if (strcmp(d.argument, "tibbet") == 0) {
        // The user's own -ltibbet is replaced rather than copied, so that -static-libtibbet
        // applies to it too.
        runtime();
        changed = true;
        last = lib;
      } else {
        if (last == lib) { gen(opt("-l"), "m"); changed = true; }
        out.add(d);
        last = none;
      }
      continue;
    }
    // Inside a -x language, libraries and operands get no math library.
    bool quiet = in_lang && (x == opt("-l") || (x == option_input_file && strcmp(d.argument, "-") != 0));
    if (last == lib && !quiet) { gen(opt("-l"), "m"); changed = true; }
    if (x == opt("-x")) in_lang = strcmp(d.argument, "none") != 0;
    out.add(d);
    last = none;
  }
  if (add_library) {
    // A language still open from -x has to be closed before the libraries are appended.
    if (in_lang) gen(opt("-x"), "none");
    // For x.f -ltibbet only -lm is missing; for x.f -ltibbet -lm nothing is.
    if (last == none) { runtime(); gen(opt("-l"), "m"); }
    else if (last == lib) gen(opt("-l"), "m");
    changed = true;
  }
  bool has_static = false;
  for (const decoded_option& d : out.records)
    has_static |= d.option_index == opt("-static") || d.option_index == opt("-static-libhalc");
  if (!has_static || out.records.size() == 1) { gen(opt("-shared-libhalc"), nullptr); changed = true; }
  if (verbose && changed) {
    fprintf(stderr, "Driving:");
    for (const decoded_option& d : out.records) fprintf(stderr, " %s", d.source_text);
    fprintf(stderr, "\n");
  }
  out.install(opts, count);
}

int language_pre_link_hook() {
  // The spec file is read only when the library is to be linked, so after -c its absence does no
  // harm; a failed read returns 1.
  if (add_library && run_spec_string("%:include(libtibbet.spec)") < 0) return 1;
  return 0;
}

const bool personality_preprocesses_only = false;
