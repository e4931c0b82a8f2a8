// size: the sizes of the sections of objects, archive members and core
// files, as one text/data/bss line per file or as a table of sections.
#include <getopt.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ozmo/ozmo.h"
#include "support/alloc.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

namespace {

enum Radix { radix_decimal = 10, radix_octal = 8, radix_hex = 16 };

struct Size_run {
  // Settings.
  bool berkeley = true;
  Radix radix = radix_decimal;
  int show_totals = 0;
  int show_common = 0;
  int show_version = 0;
  int show_help = 0;
  const char* target = nullptr;
  // Running values.
  bool header_printed = false;
  uint64_t total_text = 0, total_data = 0, total_bss = 0;
  int status = 0;
};

std::string format_number(const Size_run& run, uint64_t v) {
  char buf[32];
  switch (run.radix) {
    case radix_octal: snprintf(buf, sizeof buf, "0%lo", (unsigned long)v); break;
    case radix_hex: snprintf(buf, sizeof buf, "0x%lx", (unsigned long)v); break;
    default: snprintf(buf, sizeof buf, "%lu", (unsigned long)v); break;
  }
  return buf;
}

void print_number(const Size_run& run, int width, uint64_t v) {
  printf("%*s", width, format_number(run, v).c_str());
}

// The values of the symbols of a relocatable file's common sections.
uint64_t common_size(ozmo* file) {
  if (!(file->flags & HAS_SYMS) || (file->flags & (EXEC_P | DYNAMIC))) return 0;
  long bound = ozmo_get_symtab_upper_bound(file);
  if (bound < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  ozmo_symbol** syms = static_cast<ozmo_symbol**>(xmalloc(size_t(bound) + sizeof(ozmo_symbol*)));
  long count = ozmo_canonicalize_symtab(file, syms);
  if (count < 0) fail_with_ozmo_error(ozmo_get_filename(file));
  uint64_t total = 0;
  for (long i = 0; i < count; ++i)
    if (ozmo_is_com_section(syms[i]->section) && !(syms[i]->flags & OZMO_SYM_SECTION_SYM))
      total += syms[i]->value;
  free(syms);
  return total;
}

void print_file_name(ozmo* file) {
  printf("%s", ozmo_get_filename(file));
  if (file->parent_archive) printf(" (ex %s)", ozmo_get_filename(file->parent_archive));
}

void print_berkeley_line(const char* sum_format, uint64_t text, uint64_t data, uint64_t bss,
                         const Size_run& run) {
  print_number(run, 7, text);
  putchar('\t');
  print_number(run, 7, data);
  putchar('\t');
  print_number(run, 7, bss);
  uint64_t sum = text + data + bss;
  printf(sum_format, (unsigned long)sum, (unsigned long)sum);
}

void print_berkeley(Size_run& run, ozmo* file) {
  uint64_t text = 0, data = 0, bss = 0;
  for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
    if (!(sec->flags & OZMO_SEC_ALLOC)) continue;
    if (sec->flags & (OZMO_SEC_CODE | OZMO_SEC_READONLY)) text += sec->size;
    else if (sec->flags & OZMO_SEC_HAS_CONTENTS) data += sec->size;
    else bss += sec->size;
  }
  if (run.show_common) bss += common_size(file);
  if (!run.header_printed) {
    puts(run.radix == radix_octal ? "   text\t   data\t    bss\t    oct\t    hex\tfilename"
                                  : "   text\t   data\t    bss\t    dec\t    hex\tfilename");
    run.header_printed = true;
  }
  if (run.show_totals) {
    run.total_text += text;
    run.total_data += data;
    run.total_bss += bss;
  }
  print_berkeley_line(run.radix == radix_octal ? "\t%7lo\t%7lx\t" : "\t%7lu\t%7lx\t", text, data, bss, run);
  print_file_name(file);
}

void print_sysv(const Size_run& run, ozmo* file) {
  uint64_t common = run.show_common ? common_size(file) : 0;
  size_t name_width = run.show_common ? 5 : 0;
  uint64_t sum = 0, largest_address = 0;
  for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
    if (ozmo_is_const_section(sec) || ozmo_is_com_section(sec)) continue;
    name_width = std::max(name_width, strlen(sec->name));
    sum += sec->size;
    largest_address = std::max(largest_address, sec->vma);
  }
  sum += common;
  int size_width = std::max<int>(4, int(format_number(run, sum).size()));
  int address_width = std::max<int>(4, int(format_number(run, largest_address).size()));
  int nw = int(name_width);
  print_file_name(file);
  printf("  ");
  printf(":\n%-*s   %*s   %*s\n", nw, "section", size_width, "size", address_width, "addr");
  uint64_t total = 0;
  for (ozmo_section* sec = file->sections; sec; sec = sec->next) {
    if (ozmo_is_const_section(sec) || ozmo_is_com_section(sec)) continue;
    printf("%-*s   ", nw, sec->name);
    print_number(run, size_width, sec->size);
    printf("   ");
    print_number(run, address_width, sec->vma);
    putchar('\n');
    total += sec->size;
  }
  if (run.show_common) {
    printf("%-*s   ", nw, "*COM*");
    print_number(run, size_width, common);
    printf("   ");
    print_number(run, address_width, 0);
    putchar('\n');
    total += common;
  }
  printf("%-*s   ", nw, "Total");
  print_number(run, size_width, total);
  printf("\n\n");
}

void print_sizes(Size_run& run, ozmo* file) {
  if (run.berkeley) print_berkeley(run, file);
  else print_sysv(run, file);
}

void show_one_file(Size_run& run, ozmo* file) {
  if (ozmo_check_format(file, ozmo_archive)) return;
  char** matching = nullptr;
  if (ozmo_check_format_matches(file, ozmo_object, &matching)) {
    print_sizes(run, file);
    putchar('\n');
    return;
  }
  if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized) {
    report_ozmo_error(ozmo_get_filename(file));
    if (matching) print_candidate_formats(matching);
    free(matching);
    run.status = 3;
    return;
  }
  free(matching);
  matching = nullptr;
  if (ozmo_check_format_matches(file, ozmo_core, &matching)) {
    print_sizes(run, file);
    printf(" (core file");
    if (const char* command = ozmo_core_file_failing_command(file)) printf(" invoked as %s", command);
    printf(")\n");
    putchar('\n');
    free(matching);
    return;
  }
  report_ozmo_error(ozmo_get_filename(file));
  if (ozmo_get_error() == ozmo_error_file_ambiguously_recognized && matching) print_candidate_formats(matching);
  free(matching);
  run.status = 3;
}

void show_archive(Size_run& run, ozmo* archive) {
  ozmo_set_error(ozmo_error_none);
  ozmo* previous = nullptr;
  for (;;) {
    ozmo* member = ozmo_openr_next_archived_file(archive, previous);
    if (!member || member == previous) break;
    show_one_file(run, member);
    if (previous) ozmo_close(previous);
    previous = member;
  }
  ozmo_error_code end = ozmo_get_error();
  if (previous) ozmo_close(previous);
  if (end != ozmo_error_no_more_archived_files && end != ozmo_error_none) {
    ozmo_set_error(end);
    report_ozmo_error(ozmo_get_filename(archive));
    run.status = 2;
  }
}

void show_file(Size_run& run, const char* filename) {
  if (checked_file_size(filename) < 1) {
    run.status = 1;
    return;
  }
  ozmo* file = ozmo_openr(filename, run.target);
  if (!file) {
    report_ozmo_error(filename);
    run.status = 1;
    return;
  }
  if (ozmo_check_format(file, ozmo_archive)) show_archive(run, file);
  else show_one_file(run, file);
  if (!ozmo_close(file)) {
    report_ozmo_error(filename);
    run.status = 1;
  }
}

[[noreturn]] void usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" Displays the sizes of sections inside binary files\n"));
  fprintf(stream, _(" If no input file(s) are specified, a.out is assumed\n"));
  fprintf(stream, _(" The options are:\n\
  -A|-B     --format={sysv|berkeley}  Select output style (default is %s)\n\
  -o|-d|-x  --radix={8|10|16}         Display numbers in octal, decimal or hex\n\
  -t        --totals                  Display the total sizes (Berkeley only)\n\
            --common                  Display total size for *COM* syms\n\
            --target=<ozmoname>        Set the binary file format\n\
            @<file>                   Read options from <file>\n\
  -h        --help                    Display this information\n\
  -v        --version                 Display the program's version\n\
\n"),
          "berkeley");
  print_supported_targets(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), bug_report_address);
  exit(status);
}

enum : int { opt_format = 200, opt_radix, opt_target };

void parse_options(Size_run& run, int argc, char** argv) {
  const struct option long_options[] = {
      {"common", no_argument, &run.show_common, 1},
      {"format", required_argument, nullptr, opt_format},
      {"radix", required_argument, nullptr, opt_radix},
      {"target", required_argument, nullptr, opt_target},
      {"totals", no_argument, &run.show_totals, 1},
      {"version", no_argument, &run.show_version, 1},
      {"help", no_argument, &run.show_help, 1},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "ABHhVvdfotx", long_options, nullptr)) != EOF) {
    switch (c) {
      case opt_format:
        switch (optarg[0]) {
          case 'B':
          case 'b': run.berkeley = true; break;
          case 'S':
          case 's': run.berkeley = false; break;
          default:
            report_problem(_("invalid argument to --format: %s"), optarg);
            usage(stderr, 1);
        }
        break;
      case opt_target: run.target = optarg; break;
      case opt_radix: {
        char* end;
        long r = strtol(optarg, &end, 10);
        if (*end == 0 && r == 8) run.radix = radix_octal;
        else if (*end == 0 && r == 10) run.radix = radix_decimal;
        else if (*end == 0 && r == 16) run.radix = radix_hex;
        else {
          report_problem(_("Invalid radix: %s\n"), optarg);
          usage(stderr, 1);
        }
        break;
      }
      case 'A': run.berkeley = false; break;
      case 'B': run.berkeley = true; break;
      case 'v':
      case 'V': run.show_version = 1; break;
      case 'd': run.radix = radix_decimal; break;
      case 'x': run.radix = radix_hex; break;
      case 'o': run.radix = radix_octal; break;
      case 't': run.show_totals = 1; break;
      case 'f': break;
      case 0: break;
      default: usage(stderr, 1);
    }
  }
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
  Size_run run;
  parse_options(run, argc, argv);
  if (run.show_version) show_version_banner("size");
  if (run.show_help) usage(stdout, 0);
  if (optind == argc) show_file(run, "a.out");
  for (int i = optind; i < argc; ++i) show_file(run, argv[i]);
  if (run.show_totals && run.berkeley) {
    print_berkeley_line(run.radix == radix_octal ? "\t%7lo\t%7lx\t" : "\t%7lu\t%7lx\t", run.total_text,
                        run.total_data, run.total_bss, run);
    printf("(TOTALS)\n");
  }
  return run.status;
}
