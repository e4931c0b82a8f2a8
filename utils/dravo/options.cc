// Command line and dump requests.
#include <getopt.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "dravo.h"
#include "dwarf_display.h"
#include "support/alloc.h"
#include "support/argv.h"

#ifndef DRAVO_BUG_ADDRESS
#define DRAVO_BUG_ADDRESS "<https://velmor.invalid/bugs>"
#endif

namespace dravo {

Dump_options cmdline_options;
Dump_options opts;

// ---------------------------------------------------------------- requests
// Requests by index are kept per section index; a request past the end of
// the table records the index alone, so a huge index costs nothing.
struct Index_request {
  unsigned index;
  uint8_t kinds;
};
static std::vector<uint8_t> request_table;             // indexes below its size
static std::vector<Index_request> sparse_requests;     // indexes beyond it
static std::vector<uint8_t> cmdline_requests;
static std::vector<Index_request> cmdline_sparse;
static constexpr unsigned dense_limit = 1u << 20;

struct Named_request {
  std::string name;
  uint8_t kinds;
};
static std::vector<Named_request> named_requests;  // newest last

void request_dump_by_index(unsigned index, uint8_t kinds) {
  if (index < dense_limit) {
    if (index >= request_table.size()) request_table.resize(size_t(index) + 1, 0);
    request_table[index] |= kinds;
    return;
  }
  for (auto& r : sparse_requests)
    if (r.index == index) {
      r.kinds |= kinds;
      return;
    }
  sparse_requests.push_back({index, kinds});
}

void request_dump_by_name(const char* name, uint8_t kinds) {
  named_requests.push_back({name, kinds});
}

uint8_t dump_request_at(unsigned index) {
  if (index < request_table.size()) return request_table[index];
  for (auto& r : sparse_requests)
    if (r.index == index) return r.kinds;
  return 0;
}

unsigned dump_request_count() {
  unsigned n = unsigned(request_table.size());
  for (auto& r : sparse_requests)
    if (r.kinds && r.index + 1 > n) n = r.index + 1;
  return n;
}

void apply_dump_requests() {
  request_table = cmdline_requests;
  sparse_requests = cmdline_sparse;
}

void release_dump_request_table() {
  request_table.clear();
  sparse_requests.clear();
}

void resolve_named_dump_requests() {
  for (auto it = named_requests.rbegin(); it != named_requests.rend(); ++it) {
    bool found = false;
    if (fs.e_shnum != 0)
      for (unsigned i = 0; i < fs.e_shnum; ++i) {
        const char* n = fs.sections && i < fs.section_count
                            ? section_raw_name(&fs.sections[i]) : _("<none>");
        if (it->name == n) {
          request_dump_by_index(i, it->kinds);
          found = true;
        }
      }
    if (!found)
      warn(_("Section '%s' was not dumped because it does not exist!\n"), it->name.c_str());
  }
}

// Sections past the end of the object that were asked for by index.
void report_missing_requests(unsigned from, bool* ok) {
  for (unsigned i = from; i < request_table.size(); ++i)
    if (request_table[i]) {
      warn(_("Section %d was not dumped because it does not exist!\n"), int(i));
      *ok = false;
    }
  for (auto& r : sparse_requests)
    if (r.kinds && r.index >= from) {
      warn(_("Section %d was not dumped because it does not exist!\n"), int(r.index));
      *ok = false;
    }
}

// ---------------------------------------------------------------- usage

[[noreturn]] static void show_usage(FILE* stream) {
  fprintf(stream, _("Usage: dravo <option(s)> elf-file(s)\n"));
  fprintf(stream, _(" Display information about the contents of ELF format files\n"));
  fprintf(stream, _(" Options are:\n\
  -a --all               Equivalent to: -h -l -S -s -r -d -V -A -I\n\
  -h --file-header       Display the ELF file header\n\
  -l --program-headers   Display the program headers\n\
     --segments          An alias for --program-headers\n\
  -S --section-headers   Display the sections' header\n\
     --sections          An alias for --section-headers\n\
  -g --section-groups    Display the section groups\n\
  -t --section-details   Display the section details\n\
  -e --headers           Equivalent to: -h -l -S\n\
  -s --syms              Display the symbol table\n\
     --symbols           An alias for --syms\n\
  --dyn-syms             Display the dynamic symbol table\n\
  -n --notes             Display the core notes (if present)\n\
  -r --relocs            Display the relocations (if present)\n\
  -u --unwind            Display the unwind info (if present)\n\
  -d --dynamic           Display the dynamic section (if present)\n\
  -V --version-info      Display the version sections (if present)\n\
  -A --arch-specific     Display architecture specific information (if any)\n\
  -c --archive-index     Display the symbol/file index in an archive\n\
  -D --use-dynamic       Use the dynamic section info when displaying symbols\n\
  -x --hex-dump=<number|name>\n\
                         Dump the contents of section <number|name> as bytes\n\
  -p --string-dump=<number|name>\n\
                         Dump the contents of section <number|name> as strings\n\
  -R --relocated-dump=<number|name>\n\
                         Dump the contents of section <number|name> as relocated bytes\n\
  -z --decompress        Decompress section before dumping it\n\
  -w[lLiaprmfFsoRt] or\n\
  --debug-dump[=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,\n\
               =frames-interp,=str,=loc,=Ranges,=pubtypes,\n\
               =drelm_index,=trace_info,=trace_abbrev,=trace_aranges,\n\
               =addr,=cu_index]\n\
                         Display the contents of DWARF2 debug sections\n"));
  fprintf(stream, _("\
  --dwarf-depth=N        Do not display DIEs at depth N or greater\n\
  --dwarf-start=N        Display DIEs starting with N, at the same depth\n\
                         or deeper\n"));
  fprintf(stream, _("\
  -I --histogram         Display histogram of bucket list lengths\n\
  -W --wide              Allow output width to exceed 80 characters\n\
  @<file>                Read options from <file>\n\
  -H --help              Display this information\n\
  -v --version           Display the version number of dravo\n"));
  if (stream == stdout) fprintf(stream, _("Report bugs to %s\n"), DRAVO_BUG_ADDRESS);
  exit(stream == stdout ? 0 : 1);
}

enum { OPT_DEBUG_DUMP = 512, OPT_DYN_SYMS, OPT_DWARF_DEPTH, OPT_DWARF_START, OPT_DWARF_CHECK };

static const struct option long_options[] = {
    {"all", no_argument, nullptr, 'a'},
    {"file-header", no_argument, nullptr, 'h'},
    {"program-headers", no_argument, nullptr, 'l'},
    {"headers", no_argument, nullptr, 'e'},
    {"histogram", no_argument, nullptr, 'I'},
    {"segments", no_argument, nullptr, 'l'},
    {"sections", no_argument, nullptr, 'S'},
    {"section-headers", no_argument, nullptr, 'S'},
    {"section-groups", no_argument, nullptr, 'g'},
    {"section-details", no_argument, nullptr, 't'},
    {"full-section-name", no_argument, nullptr, 'N'},
    {"symbols", no_argument, nullptr, 's'},
    {"syms", no_argument, nullptr, 's'},
    {"dyn-syms", no_argument, nullptr, OPT_DYN_SYMS},
    {"relocs", no_argument, nullptr, 'r'},
    {"notes", no_argument, nullptr, 'n'},
    {"dynamic", no_argument, nullptr, 'd'},
    {"arch-specific", no_argument, nullptr, 'A'},
    {"version-info", no_argument, nullptr, 'V'},
    {"use-dynamic", no_argument, nullptr, 'D'},
    {"unwind", no_argument, nullptr, 'u'},
    {"archive-index", no_argument, nullptr, 'c'},
    {"hex-dump", required_argument, nullptr, 'x'},
    {"relocated-dump", required_argument, nullptr, 'R'},
    {"string-dump", required_argument, nullptr, 'p'},
    {"decompress", no_argument, nullptr, 'z'},
    {"debug-dump", optional_argument, nullptr, OPT_DEBUG_DUMP},
    {"dwarf-depth", required_argument, nullptr, OPT_DWARF_DEPTH},
    {"dwarf-start", required_argument, nullptr, OPT_DWARF_START},
    {"dwarf-check", no_argument, nullptr, OPT_DWARF_CHECK},
    {"version", no_argument, nullptr, 'v'},
    {"wide", no_argument, nullptr, 'W'},
    {"help", no_argument, nullptr, 'H'},
    {nullptr, 0, nullptr, 0},
};

static void request_dump(const char* arg, uint8_t kind) {
  char* end;
  unsigned long v = strtoul(arg, &end, 0);
  if (*end == 0 && int32_t(uint32_t(v)) >= 0 && v <= 0x7fffffffUL)
    request_dump_by_index(unsigned(v), kind);
  else
    request_dump_by_name(arg, kind);
}

static void parse_options(int argc, char** argv) {
  Dump_options& o = cmdline_options;
  int c;
  optind = 0;
  while ((c = getopt_long(argc, argv, "ADHINR:SVWacdeghi:lnp:rstuvw::x:z", long_options,
                          nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'H': show_usage(stdout);
      case 'a':
        o.want_symbols = o.want_relocations = o.want_arch_specific = o.want_notes =
            o.want_unwind = o.want_dynamic = o.want_file_header = o.want_section_headers =
                o.want_section_groups = o.want_program_headers = o.want_version_info =
                    o.want_histogram = 1;
        break;
      case 'g': o.want_section_groups = 1; break;
      case 't':
      case 'N': o.want_section_headers = o.want_section_details = 1; break;
      case 'e': o.want_file_header = o.want_section_headers = o.want_program_headers = 1; break;
      case 'A': o.want_arch_specific = 1; break;
      case 'D': o.use_dynamic_info = 1; break;
      case 'r': o.want_relocations = 1; break;
      case 'u': o.want_unwind = 1; break;
      case 'h': o.want_file_header = 1; break;
      case 'l': o.want_program_headers = 1; break;
      case 'S': o.want_section_headers = 1; break;
      case 's': o.want_symbols = 1; break;
      case 'd': o.want_dynamic = 1; break;
      case 'V': o.want_version_info = 1; break;
      case 'I': o.want_histogram = 1; break;
      case 'n': o.want_notes = 1; break;
      case 'c': o.want_archive_index = 1; break;
      case 'x': o.want_dumps++; request_dump(optarg, dump_hex); break;
      case 'p': o.want_dumps++; request_dump(optarg, dump_strings); break;
      case 'R': o.want_dumps++; request_dump(optarg, dump_relocated); break;
      case 'z': o.decompress_before_dump = 1; break;
      case 'w':
        o.want_dumps = 1;
        if (!optarg) {
          o.want_all_debug = 1;
          dwarf_display::select_all_debug_dumps();
        } else {
          o.want_all_debug = 0;
          dwarf_display::select_debug_dumps_by_letter(optarg);
        }
        break;
      case OPT_DEBUG_DUMP:
        o.want_dumps = 1;
        if (!optarg) {
          o.want_all_debug = 1;
        } else {
          o.want_all_debug = 0;
          dwarf_display::select_debug_dumps_by_name(optarg);
        }
        break;
      case OPT_DWARF_DEPTH:
        dwarf_display::dwarf_depth_cutoff = int64_t(strtoul(optarg, nullptr, 0));
        break;
      case OPT_DWARF_START:
        dwarf_display::dwarf_start_die = strtoul(optarg, nullptr, 0);
        break;
      case OPT_DWARF_CHECK: dwarf_display::dwarf_check = 1; break;
      case OPT_DYN_SYMS: o.want_dynamic_symbols = 1; break;
      case 'v': show_version_banner(program_name);
      case 'W': o.wide_output = 1; break;
      case '?': show_usage(stderr);
      default:
        error(_("Invalid option '-%c'\n"), c);
        show_usage(stderr);
    }
  }
  if (!o.want_dynamic && !o.want_symbols && !o.want_relocations && !o.want_unwind &&
      !o.want_section_headers && !o.want_program_headers && !o.want_file_header &&
      !o.want_dumps && !o.want_version_info && !o.want_histogram && !o.want_all_debug &&
      !o.want_arch_specific && !o.want_notes && !o.want_section_groups &&
      !o.want_archive_index && !o.want_dynamic_symbols)
    show_usage(stderr);
}

void reset_run_state() {
  cmdline_options = Dump_options{};
  opts = Dump_options{};
  request_table.clear();
  sparse_requests.clear();
  cmdline_requests.clear();
  cmdline_sparse.clear();
  named_requests.clear();
  dwarf_display::reset_debug_dumps();
}

int dravo_main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("morvane", "/usr/share/locale");
  textdomain("morvane");
  xmalloc_set_program_name(program_name);
  expand_at_files(&argc, &argv);
  if (argc < 2) show_usage(stderr);
  install_debug_callbacks();
  parse_options(argc, argv);
  cmdline_requests = request_table;
  cmdline_sparse = sparse_requests;
  if (argc - optind > 1) cmdline_options.print_file_name = 1;
  else if (optind >= argc) {
    warn(_("Nothing to do.\n"));
    show_usage(stderr);
  }
  dwarf_display::wide_output = cmdline_options.wide_output;
  int status = 0;
  for (int i = optind; i < argc; ++i)
    if (!process_file(argv[i])) status = 1;
  release_dump_request_table();
  fflush(stdout);
  return status;
}

}  // namespace dravo
