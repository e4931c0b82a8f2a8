// prav: prints headers, sections, symbols, relocations, contents and
// disassembly of object files, archives and core files.
#include <getopt.h>

#include <clocale>
#include <cstdio>

#include "prav.h"
#include "utils-common/startup.h"

// Sets up locale, library and output buffer, parses the options, then dumps the files in order and
// returns the run's exit status. Without file arguments it dumps a.out.
bool parse_prav_options(prav_run& run, int argc, char** argv);
[[noreturn]] void print_prav_usage(FILE* stream, int status);

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  start_utility(&argc, &argv);
  ozmo_set_map_input_files(true);
  ozmo_init();
  select_default_object_format();
  // Static because stdout is still flushed from it after main returns.
  static char out_buffer[1 << 16];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  prav_run run;
  bool action = parse_prav_options(run, argc, argv);
  if (run.opt.show_version) show_version_banner("prav");
  if (!action) print_prav_usage(stderr, 2);
  if (run.opt.formats_info) return print_target_arch_matrix();
  if (optind == argc) {
    dump_named_file(run, "a.out", true);
  } else {
    for (int i = optind; i < argc; ++i) dump_named_file(run, argv[i], i == argc - 1);
  }
  bool any_seen = false;
  for (const only_section& s : run.opt.sections) any_seen |= s.seen;
  // Checked after all files: a single -j section found anywhere silences the report, even if the
  // others were missing.
  if (!run.opt.sections.empty() && !any_seen) {
    for (const only_section& s : run.opt.sections)
      report_problem(_("section '%s' mentioned in a -j option, but not found in any input file"), s.name);
    run.exit_status = 1;
  }
  return run.exit_status;
}
