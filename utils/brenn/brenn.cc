// brenn: translates code addresses of one executable or object into source
// file names and line numbers, optionally with the function and the chain
// of functions it was inlined into.  Addresses come from the command line
// or, one per line, from standard input; every answer is flushed at once.
#include <getopt.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "demangle/demangle.h"
#include "ozmo/ozmo.h"
#include "support/filenames.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

namespace {

struct Lookup_settings {
  const char* filename = "a.out";
  const char* target = nullptr;
  const char* section_name = nullptr;
  bool show_addresses = false;
  bool pretty_print = false;
  bool base_names = false;
  bool show_functions = false;
  bool demangle = false;
  bool unwind_inlines = false;
};

// The open file and what each lookup leaves behind.
struct Lookup_state {
  ozmo* file = nullptr;
  ozmo_section* section = nullptr;  // -j
  std::vector<ozmo_symbol*> symbols;
  const char* source = nullptr;
  const char* function = nullptr;
  unsigned line = 0;
  unsigned discriminator = 0;
  bool found = false;
};

void read_symbols(Lookup_state& st) {
  ozmo* file = st.file;
  if (!(file->flags & HAS_SYMS)) return;
  bool dynamic = false;
  long bound = ozmo_get_symtab_upper_bound(file);
  if (bound == 0) {
    dynamic = true;
    bound = ozmo_get_dynamic_symtab_upper_bound(file);
  }
  if (bound < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  st.symbols.assign(size_t(bound) / sizeof(ozmo_symbol*) + 1, nullptr);
  long count = dynamic ? ozmo_canonicalize_dynamic_symtab(file, st.symbols.data())
                       : ozmo_canonicalize_symtab(file, st.symbols.data());
  if (count == 0 && !dynamic && ozmo_get_dynamic_symtab_upper_bound(file) > 0) {
    bound = ozmo_get_dynamic_symtab_upper_bound(file);
    st.symbols.assign(size_t(bound) / sizeof(ozmo_symbol*) + 1, nullptr);
    count = ozmo_canonicalize_dynamic_symtab(file, st.symbols.data());
  }
  if (count < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  if (count == 0) st.symbols.clear();
}

bool lookup_at(Lookup_state& st, ozmo_section* sec, ozmo_vma offset) {
  st.source = st.function = nullptr;
  st.line = st.discriminator = 0;
  return ozmo_find_nearest_line_discriminator(st.file, sec, st.symbols.empty() ? nullptr : st.symbols.data(),
                                              offset, &st.source, &st.function, &st.line, &st.discriminator);
}

void find_address(Lookup_state& st, ozmo_vma pc) {
  st.found = false;
  if (st.section) {
    if ((st.section->flags & OZMO_SEC_ALLOC) && pc < st.section->size) st.found = lookup_at(st, st.section, pc);
    return;
  }
  for (ozmo_section* sec = st.file->sections; sec && !st.found; sec = sec->next) {
    if (!(sec->flags & OZMO_SEC_ALLOC) || pc < sec->vma || pc >= sec->vma + sec->size) continue;
    st.found = lookup_at(st, sec, pc - sec->vma);
  }
}

void print_answer(const Lookup_settings& s, Lookup_state& st) {
  if (!st.found) {
    if (s.show_functions) fputs(s.pretty_print ? "?? " : "??\n", stdout);
    fputs("??:0\n", stdout);
    return;
  }
  for (;;) {
    if (s.show_functions) {
      const char* name = st.function && *st.function ? st.function : "??";
      char* alloc = s.demangle ? ozmo_demangle(st.file, name, dem_opt_params | dem_opt_ansi) : nullptr;
      printf("%s", alloc ? alloc : name);
      free(alloc);
      fputs(s.pretty_print ? _(" at ") : "\n", stdout);
    }
    const char* source = st.source;
    if (source && s.base_names) source = lbasename(source);
    printf("%s:", source ? source : "??");
    if (st.line == 0) printf("?\n");
    else if (st.discriminator) printf("%u (discriminator %u)\n", st.line, st.discriminator);
    else printf("%u\n", st.line);
    if (!s.unwind_inlines) return;
    st.found = ozmo_find_inliner_info(st.file, &st.source, &st.function, &st.line);
    if (!st.found) return;
    if (s.pretty_print) fputs(_(" (inlined by) "), stdout);
  }
}

void translate(const Lookup_settings& s, Lookup_state& st, const char* text) {
  ozmo_vma pc = ozmo_scan_vma(text, nullptr, 16);
  if (ozmo_get_flavour(st.file) == ozmo_target_elf_flavour) {
    unsigned bits = ozmo_arch_bits_per_address(st.file);
    if (bits > 0 && bits < 64) {
      ozmo_vma sign = ozmo_vma(1) << (bits - 1);
      pc &= (sign << 1) - 1;
      if (ozmo_get_sign_extend_vma(st.file) > 0) pc = (pc ^ sign) - sign;
    }
  }
  if (s.show_addresses) {
    fputs("0x", stdout);
    ozmo_fprintf_vma(st.file, stdout, pc);
    fputs(s.pretty_print ? ": " : "\n", stdout);
  }
  find_address(st, pc);
  print_answer(s, st);
  fflush(stdout);
}

[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] [addr(s)]\n"), program_name);
  fprintf(stream, _(" Convert addresses into line number/file name pairs.\n"));
  fprintf(stream, _(" If no addresses are specified on the command line, they will be read from stdin\n"));
  fprintf(stream, _(" The options are:\n\
  @<file>                Read options from <file>\n\
  -a --addresses         Show addresses\n\
  -b --target=<ozmoname>  Set the binary file format\n\
  -e --exe=<executable>  Set the input file name (default is a.out)\n\
  -i --inlines           Unwind inlined functions\n\
  -j --section=<name>    Read section-relative offsets instead of addresses\n\
  -p --pretty-print      Make the output easier to read for humans\n\
  -s --basenames         Strip directory names\n\
  -f --functions         Show function names\n\
  -C --demangle[=style]  Demangle function names\n\
  -h --help              Display this information\n\
  -v --version           Display the program's version\n\
\n"));
  print_supported_targets(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), bug_report_address);
  exit(status);
}

const struct option long_options[] = {
    {"addresses", no_argument, nullptr, 'a'},
    {"basenames", no_argument, nullptr, 's'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"exe", required_argument, nullptr, 'e'},
    {"functions", no_argument, nullptr, 'f'},
    {"inlines", no_argument, nullptr, 'i'},
    {"pretty-print", no_argument, nullptr, 'p'},
    {"section", required_argument, nullptr, 'j'},
    {"target", required_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

void parse_options(Lookup_settings& s, int argc, char** argv) {
  int c;
  while ((c = getopt_long(argc, argv, "ab:Ce:sfHhij:pVv", long_options, nullptr)) != EOF) {
    switch (c) {
      case 'a': s.show_addresses = true; break;
      case 'b': s.target = optarg; break;
      case 'C':
        s.demangle = true;
        if (optarg) {
          int32_t style = cplus_demangle_name_to_style(optarg);
          if (style == dem_style_unknown) fail_with_message(_("unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case 'e': s.filename = optarg; break;
      case 's': s.base_names = true; break;
      case 'f': s.show_functions = true; break;
      case 'i': s.unwind_inlines = true; break;
      case 'j': s.section_name = optarg; break;
      case 'p': s.pretty_print = true; break;
      case 'H':
      case 'h': usage(stdout, 0);
      case 'V':
      case 'v': show_version_banner("brenn");
      default: usage(stderr, 1);
    }
  }
}

// Opens the file; exits with the reason when it cannot serve.
void open_file(const Lookup_settings& s, Lookup_state& st) {
  if (checked_file_size(s.filename) < 1) exit(1);
  st.file = ozmo_openr(s.filename, s.target);
  if (!st.file) fail_with_ozmo_error(s.filename);
  st.file->flags |= OZMO_DECOMPRESS;
  if (ozmo_check_format(st.file, ozmo_archive))
    fail_with_message(_("%s: cannot get addresses from archive"), s.filename);
  char** matching = nullptr;
  if (!ozmo_check_format_matches(st.file, ozmo_object, &matching)) {
    report_ozmo_error(ozmo_get_filename(st.file));
    if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized && matching) print_candidate_formats(matching);
    free(matching);
    exit(1);
  }
  free(matching);
  if (s.section_name) {
    st.section = ozmo_get_section_by_name(st.file, s.section_name);
    if (!st.section) fail_with_message(_("%s: cannot find section %s"), s.filename, s.section_name);
  }
  read_symbols(st);
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  start_utility(&argc, &argv);
  // Inputs are only read: mapping them reads just the pages looked at.
  ozmo_set_map_input_files(true);
  ozmo_init();
  select_default_object_format();
  Lookup_settings settings;
  parse_options(settings, argc, argv);
  Lookup_state state;
  open_file(settings, state);
  if (optind < argc) {
    for (int i = optind; i < argc; ++i) translate(settings, state, argv[i]);
  } else {
    // A line longer than the buffer is read, and translated, in pieces.
    char buffer[100];
    while (fgets(buffer, sizeof buffer, stdin)) translate(settings, state, buffer);
  }
  state.symbols.clear();
  ozmo_close(state.file);
  return 0;
}
