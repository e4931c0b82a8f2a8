// zindle: demangles the names given as arguments, or copies standard input
// to standard output with every name in it replaced by its demangled form.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "ozmo/ozmo.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/safe_ctype.h"
#include "utils-common/common.h"

namespace {

// The longest name read in one piece from standard input.
constexpr size_t max_name_length = 32766;

struct Filter_settings {
  int32_t flags = dem_opt_params | dem_opt_ansi | dem_opt_verbose;
  bool strip_underscore = false;
};

void demangle_one(const Filter_settings& s, const char* name) {
  const char* p = name;
  if (*p == '.' || *p == '$') ++p;
  if (s.strip_underscore && *p == '_') ++p;
  char* result = cplus_demangle(p, s.flags);
  if (!result) {
    fputs(name, stdout);
    return;
  }
  if (name[0] == '.') putchar('.');
  printf("%s", result);
  free(result);
}

// The characters besides letters and digits that names of the current
// style may hold.
struct Style_alphabet {
  int32_t style;
  const char* alphabet;
};
const Style_alphabet style_alphabets[] = {
    {dem_style_hp, "_$.<>#,*&[]:(){}"}, {dem_style_auto, "_$."},  {dem_style_ovek, "_$."},
    {dem_style_lucid, "_$."},           {dem_style_arm, "_$."},   {dem_style_edg, "_$."},
    {dem_style_ovek_v3, "_$."},         {dem_style_java, "_$."},  {dem_style_adrix, "_$."},
    {dem_style_dlang, "_$."},           {dem_style_rust, "_$."},
};

const char* symbol_alphabet() {
  for (const Style_alphabet& a : style_alphabets)
    if (a.style == current_demangling_style) return a.alphabet;
  fail_with_message("Internal error: no symbol alphabet for current style");
}

void filter_standard_input(const Filter_settings& s) {
  const char* alphabet = symbol_alphabet();
  static char buffer[max_name_length + 1];
  for (;;) {
    size_t n = 0;
    int c;
    while ((c = getchar()) != EOF && (ISALNUM(c) || (c != 0 && strchr(alphabet, c))) &&
           n < max_name_length)
      buffer[n++] = char(c);
    if (n > 0) {
      buffer[n] = 0;
      demangle_one(s, buffer);
    }
    if (c == EOF) break;
    putchar(c);
    if (c == '\n') fflush(stdout);
  }
  fflush(stdout);
}

[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, "Usage: %s [options] [mangled names]\n", program_name);
  fprintf(stream, "Options are:\n  [-_|--strip-underscore]     Ignore first leading underscore%s\n", "");
  fprintf(stream, "  [-n|--no-strip-underscore]  Do not ignore a leading underscore%s\n", " (default)");
  fprintf(stream, "\
  [-p|--no-params]            Do not display function arguments\n\
  [-i|--no-verbose]           Do not show implementation details (if any)\n\
  [-t|--types]                Also attempt to demangle type encodings\n\
  [-s|--format ");
  for (const dem_style_entry* e = ulvane_demanglers; e->name; ++e)
    fprintf(stream, e == ulvane_demanglers ? "{%s" : ",%s", e->name);
  fprintf(stream, "}");
  fprintf(stream, "]\n");
  fprintf(stream, "\
  [@<file>]                   Read extra options from <file>\n\
  [-h|--help]                 Display this information\n\
  [-v|--version]              Show the version information\n\
Demangled names are displayed to stdout.\n\
If a name cannot be demangled it is just echoed to stdout.\n\
If no names are provided on the command line, stdin is read.\n");
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), bug_report_address);
  exit(status);
}

const struct option long_options[] = {
    {"strip-underscore", no_argument, nullptr, '_'},
    {"format", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, 'h'},
    {"no-params", no_argument, nullptr, 'p'},
    {"no-strip-underscores", no_argument, nullptr, 'n'},
    {"no-verbose", no_argument, nullptr, 'i'},
    {"types", no_argument, nullptr, 't'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

void parse_options(Filter_settings& s, int argc, char** argv) {
  int c;
  while ((c = getopt_long(argc, argv, "_hinps:tv", long_options, nullptr)) != EOF) {
    switch (c) {
      case '_': s.strip_underscore = true; break;
      case 'n': s.strip_underscore = false; break;
      case 'p': s.flags &= ~dem_opt_params; break;
      case 'i': s.flags &= ~dem_opt_verbose; break;
      case 't': s.flags |= dem_opt_types; break;
      case 's': {
        int32_t style = cplus_demangle_name_to_style(optarg);
        if (style == dem_style_unknown) {
          fprintf(stderr, "%s: unknown demangling style `%s'\n", program_name, optarg);
          exit(1);
        }
        cplus_demangle_set_style(style);
        break;
      }
      case 'h': usage(stdout, 0);
      case 'v': show_version_banner("zindle");
      default: usage(stderr, 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  ozmo_set_error_program_name(program_name);
  expand_at_files(&argc, &argv);
  Filter_settings settings;
  parse_options(settings, argc, argv);
  if (optind < argc) {
    for (int i = optind; i < argc; ++i) {
      demangle_one(settings, argv[i]);
      putchar('\n');
    }
  } else {
    filter_standard_input(settings);
  }
  return 0;
}
