// vobb's command line and main flow.
// The linker's option headers come before getopt.h, whose macros would
// clash with their member names.
#include "diagnostics.h"
#include "options.h"
#include "parameters.h"

#include <getopt.h>
#include <libintl.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/argv.h"
#include "vobb.h"
#include "vobb_main.h"

namespace vantor {

namespace {

const char vobb_release[] = "1.0";
const char vobb_bug_address[] = "<https://velmor.invalid/bugs>";

// Flushes each open stream before link_exit, because the [[noreturn]] contract means control never
// gets back to a caller that could do it.
[[noreturn]] void usage(FILE* stream, int status, const char* program) {
  fprintf(stream, _("Usage: %s [options] [file...]\n"), program);
  fprintf(stream, _("  -h, --help               Print this help message\n"));
  fprintf(stream, _("  -e EXE, --exec EXE       Get list of dwo files from EXE (defaults output to EXE.vobb)\n"));
  fprintf(stream, _("  -o FILE, --output FILE   Set output vobb file name\n"));
  fprintf(stream, _("  -v, --verbose            Verbose output\n"));
  fprintf(stream, _("  --verify-only            Verify output file against exec file\n"));
  fprintf(stream, _("  -V, --version            Print version number\n"));
  fprintf(stream, _("\nReport bugs to %s\n"), vobb_bug_address);
  fflush(nullptr);
  link_exit(status);
}

[[noreturn]] void print_version() {
  printf("Ovek vobb %s\n", vobb_release);
  printf(_("Copyright (C) 2026 the velmor developers.\n"));
  printf(_("This program is free software and comes with absolutely no warranty.\n"));
  fflush(nullptr);
  link_exit(0);
}

// Choices gathered from the options; exe stays null unless -e is given, and later steps test for
// that.
struct Vobb_settings {
  const char* exe = nullptr;
  std::string output;
  bool verbose = false;
  bool verify_only = false;
};

}  // namespace

int vobb_main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("vantor", "/usr/share/locale");
  textdomain("vantor");

  // Taken before expand_at_files, which is handed the addresses of argc and argv and so may
  // replace them.
  const char* program = argv[0];
  linker_program_name = program;
  // Static, so a second in-process call reuses the object built by the first, along with the
  // program name it was given.
  static Diagnostics* diagnostics = new Diagnostics(program);
  params_set_errors(diagnostics);
  static General_options* options = new General_options;
  params_set_options(options);

  expand_at_files(&argc, &argv);

  // 256 lies above any character code, so the long-only option cannot collide with a short
  // option's letter.
  enum { OPT_VERIFY_ONLY = 256 };
  static const struct option long_options[] = {
      {"exec", required_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'h'},
      {"output", required_argument, nullptr, 'o'},
      {"verbose", no_argument, nullptr, 'v'},
      {"verify-only", no_argument, nullptr, OPT_VERIFY_ONLY},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Vobb_settings settings;
  // With glibc, zero rather than one makes getopt_long reinitialize its scan, which matters when
  // vobb_main runs more than once in a process.
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, "e:ho:vV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'e':
        settings.exe = optarg;
        break;
      case 'h':
        // No break is needed here or after print_version, since neither returns.
        usage(stdout, 0, program);
      case 'o':
        settings.output = optarg;
        break;
      case 'v':
        settings.verbose = true;
        break;
      case OPT_VERIFY_ONLY:
        settings.verify_only = true;
        break;
      case 'V':
        print_version();
      default:
        usage(stderr, 1, program);
    }
  }

  // Without -o the name derives from the executable: -e prog gives prog.vobb. An explicit -o wins.
  if (settings.output.empty()) {
    if (settings.exe == nullptr) link_fatal(_("no output file specified"));
    settings.output = std::string(settings.exe) + ".vobb";
  }

  Split_unit_list list;
  if (settings.exe != nullptr) {
    // The inner block destroys the executable's reader as soon as its list has been taken.
    Split_unit_file exe(settings.exe);
    exe.read_executable(&list);
  }
  // File operands follow the executable's entries, and their id 0 says that no skeleton unit named
  // them.
  for (int i = optind; i < argc; ++i) list.push_back(Split_unit_entry{0, argv[i]});
  if (settings.exe == nullptr && list.empty())
    link_fatal(_("no input files and no executable specified"));

  // Here the output name is the package to check, so this must return before Package_output_file
  // is constructed on the same name. The exit status is 0 on a match and 1 otherwise.
  if (settings.verify_only) {
    Split_unit_file package(settings.output.c_str());
    return package.verify(list) ? 0 : 1;
  }
  if (list.empty())
    link_fatal(_("%s: names no split-DWARF file: nothing to package"), settings.exe);

  Package_output_file package(settings.output.c_str());
  for (const Split_unit_entry& e : list) {
    if (settings.verbose) fprintf(stderr, "%s\n", e.dwo_name.c_str());
    // Constructed per iteration, so each input is destroyed before the next one is opened, while
    // the package accumulates across all of them.
    Split_unit_file input(e.dwo_name.c_str());
    input.read(&package);
  }
  package.finalize();
  return 0;
}

}  // namespace vantor
