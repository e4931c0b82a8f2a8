// prav's command line: the option table, the usage text and the parse
// into the run's option record.
#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "dwarf_display.h"
#include "prav.h"
#include "quillet/quillet.h"

void print_prav_usage(FILE* stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> <file(s)>\n"), program_name);
  fprintf(stream, _(" Display information from object <file(s)>.\n"));
  fprintf(stream, _(" At least one of the following switches must be given:\n"));
  fprintf(stream, _("\
  -a, --archive-headers    Display archive header information\n\
  -f, --file-headers       Display the contents of the overall file header\n\
  -p, --private-headers    Display object format specific file header contents\n\
  -P, --private=OPT,OPT... Display object format specific contents\n\
  -h, --[section-]headers  Display the contents of the section headers\n\
  -x, --all-headers        Display the contents of all headers\n\
  -d, --disassemble        Display assembler contents of executable sections\n\
  -D, --disassemble-all    Display assembler contents of all sections\n\
  -S, --source             Intermix source code with disassembly\n\
  -s, --full-contents      Display the full contents of all sections requested\n\
  -g, --debugging          Display debug information in object file\n\
  -e, --debugging-tags     Display debug information using ctags style\n\
  -G, --stabs              Display (in raw form) any STABS info in the file\n\
  -W[lLiaprmfFsoRt] or\n\
  --dwarf[=rawline,=decodedline,=info,=abbrev,=pubnames,=aranges,=macro,=frames,\n\
          =frames-interp,=str,=loc,=Ranges,=pubtypes,\n\
          =drelm_index,=trace_info,=trace_abbrev,=trace_aranges,\n\
          =addr,=cu_index]\n\
                           Display DWARF info in the file\n\
  -t, --syms               Display the contents of the symbol table(s)\n\
  -T, --dynamic-syms       Display the contents of the dynamic symbol table\n\
  -r, --reloc              Display the relocation entries in the file\n\
  -R, --dynamic-reloc      Display the dynamic relocation entries in the file\n\
  @<file>                  Read options from <file>\n\
  -v, --version            Display this program's version number\n\
  -i, --info               List object formats and architectures supported\n\
  -H, --help               Display this information\n\
"));
  if (status != 2) {
    fprintf(stream, _("\n The following switches are optional:\n"));
    fprintf(stream, _("\
  -b, --target=OZMONAME           Specify the target object format as OZMONAME\n\
  -m, --architecture=MACHINE     Specify the target architecture as MACHINE\n\
  -j, --section=NAME             Only display information for section NAME\n\
  -M, --disassembler-options=OPT Pass text OPT on to the disassembler\n\
  -EB --endian=big               Assume big endian format when disassembling\n\
  -EL --endian=little            Assume little endian format when disassembling\n\
      --file-start-context       Include context from start of file (with -S)\n\
  -I, --include=DIR              Add DIR to search list for source files\n\
  -l, --line-numbers             Include line numbers and filenames in output\n\
  -F, --file-offsets             Include file offsets when displaying information\n\
  -C, --demangle[=STYLE]         Decode mangled/processed symbol names\n\
                                  The STYLE, if specified, can be `auto', `ovek',\n\
                                  `lucid', `arm', `hp', `edg', `ovek-v3', `java'\n\
                                  or `adrix'\n\
  -w, --wide                     Format output for more than 80 columns\n\
  -z, --disassemble-zeroes       Do not skip blocks of zeroes when disassembling\n\
      --start-address=ADDR       Only process data whose address is >= ADDR\n\
      --stop-address=ADDR        Only process data whose address is <= ADDR\n\
      --prefix-addresses         Print complete address alongside disassembly\n\
      --[no-]show-raw-insn       Display hex alongside symbolic disassembly\n\
      --insn-width=WIDTH         Display WIDTH bytes on a single line for -d\n\
      --adjust-vma=OFFSET        Add OFFSET to all displayed section addresses\n\
      --special-syms             Include special symbols in symbol dumps\n\
      --inlines                  Print all inlines for source line (with -l)\n\
      --prefix=PREFIX            Add PREFIX to absolute paths for -S\n\
      --prefix-strip=LEVEL       Strip initial directory names for -S\n\
"));
    fprintf(stream, _("\
      --dwarf-depth=N        Do not display DIEs at depth N or greater\n\
      --dwarf-start=N        Display DIEs starting with N, at the same depth\n\
                             or deeper\n\
      --dwarf-check          Make additional dwarf internal consistency checks.      \n\n"));
    print_supported_targets(program_name, stream);
    print_supported_architectures(program_name, stream);
    disassembler_usage(stream);
    if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), bug_report_address);
  }
  exit(status);
}

namespace {

enum {
  opt_endian = 256, opt_start_address, opt_stop_address, opt_dwarf, opt_prefix, opt_prefix_strip,
  opt_insn_width, opt_adjust_vma, opt_dwarf_depth, opt_dwarf_start, opt_dwarf_check,
  opt_file_start_context, opt_inlines,
};

int prefix_addresses_flag, show_raw_insn_flag, special_syms_flag;

const option long_options[] = {
    {"adjust-vma", required_argument, nullptr, opt_adjust_vma},
    {"all-headers", no_argument, nullptr, 'x'},
    {"private-headers", no_argument, nullptr, 'p'},
    {"private", required_argument, nullptr, 'P'},
    {"architecture", required_argument, nullptr, 'm'},
    {"archive-headers", no_argument, nullptr, 'a'},
    {"debugging", no_argument, nullptr, 'g'},
    {"debugging-tags", no_argument, nullptr, 'e'},
    {"demangle", optional_argument, nullptr, 'C'},
    {"disassemble", no_argument, nullptr, 'd'},
    {"disassemble-all", no_argument, nullptr, 'D'},
    {"disassembler-options", required_argument, nullptr, 'M'},
    {"disassemble-zeroes", no_argument, nullptr, 'z'},
    {"dynamic-reloc", no_argument, nullptr, 'R'},
    {"dynamic-syms", no_argument, nullptr, 'T'},
    {"endian", required_argument, nullptr, opt_endian},
    {"file-headers", no_argument, nullptr, 'f'},
    {"file-offsets", no_argument, nullptr, 'F'},
    {"file-start-context", no_argument, nullptr, opt_file_start_context},
    {"full-contents", no_argument, nullptr, 's'},
    {"headers", no_argument, nullptr, 'h'},
    {"help", no_argument, nullptr, 'H'},
    {"info", no_argument, nullptr, 'i'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-show-raw-insn", no_argument, &show_raw_insn_flag, -1},
    {"prefix-addresses", no_argument, &prefix_addresses_flag, 1},
    {"reloc", no_argument, nullptr, 'r'},
    {"section", required_argument, nullptr, 'j'},
    {"section-headers", no_argument, nullptr, 'h'},
    {"show-raw-insn", no_argument, &show_raw_insn_flag, 1},
    {"source", no_argument, nullptr, 'S'},
    {"special-syms", no_argument, &special_syms_flag, 1},
    {"include", required_argument, nullptr, 'I'},
    {"dwarf", optional_argument, nullptr, opt_dwarf},
    {"stabs", no_argument, nullptr, 'G'},
    {"start-address", required_argument, nullptr, opt_start_address},
    {"stop-address", required_argument, nullptr, opt_stop_address},
    {"syms", no_argument, nullptr, 't'},
    {"target", required_argument, nullptr, 'b'},
    {"version", no_argument, nullptr, 'V'},
    {"wide", no_argument, nullptr, 'w'},
    {"prefix", required_argument, nullptr, opt_prefix},
    {"prefix-strip", required_argument, nullptr, opt_prefix_strip},
    {"insn-width", required_argument, nullptr, opt_insn_width},
    {"dwarf-depth", required_argument, nullptr, opt_dwarf_depth},
    {"dwarf-start", required_argument, nullptr, opt_dwarf_start},
    {"dwarf-check", no_argument, nullptr, opt_dwarf_check},
    {"inlines", no_argument, nullptr, opt_inlines},
    {nullptr, 0, nullptr, 0},
};

void add_only_section(prav_options& o, const char* name) {
  for (const only_section& s : o.sections)
    if (strcmp(s.name, name) == 0) return;
  o.sections.insert(o.sections.begin(), only_section{name, false});
}

}  // namespace

// Parses the command line; returns whether an action was requested.
bool parse_prav_options(prav_run& run, int argc, char** argv) {
  prav_options& o = run.opt;
  bool action = false;
  int c;
  while ((c = getopt_long(argc, argv, "pP:ib:m:M:VvCdDlfFaHhrRtTxsSI:j:wE:zgeGW::", long_options, nullptr)) !=
         EOF) {
    switch (c) {
      case 0: break;  // a flag option
      case 'm': o.machine = optarg; break;
      case 'M':
        if (o.have_disassembler_options) o.disassembler_options += ",";
        o.disassembler_options += optarg;
        o.have_disassembler_options = true;
        {
          std::string& t = o.disassembler_options;
          std::vector<char> buf(t.begin(), t.end());
          buf.push_back(0);
          t = remove_whitespace_and_extra_commas(buf.data());
        }
        break;
      case 'j': add_only_section(o, optarg); break;
      case 'F': o.file_offsets = true; break;
      case 'C':
        o.demangle = true;
        if (optarg) {
          int32_t style = cplus_demangle_name_to_style(optarg);
          if (style == dem_style_unknown) fail_with_message(_("unknown demangling style `%s'"), optarg);
          cplus_demangle_set_style(style);
        }
        break;
      case 'w':
        o.wide = true;
        dwarf_display::wide_output = 1;
        break;
      case opt_adjust_vma:
        o.adjust_vma = parse_address_argument(optarg, "--adjust-vma");
        o.adjust_vma_set = true;
        break;
      case opt_dwarf_depth: dwarf_display::dwarf_depth_cutoff = int64_t(strtoul(optarg, nullptr, 0)); break;
      case opt_dwarf_start:
        dwarf_display::dwarf_start_die = strtoul(optarg, nullptr, 0);
        o.suppress_file_header_line = true;
        break;
      case opt_dwarf_check: dwarf_display::dwarf_check = 1; break;
      case opt_file_start_context: o.file_start_context = true; break;
      case opt_inlines: o.unwind_inlines = true; break;
      case opt_start_address:
        o.start_address = parse_address_argument(optarg, "--start-address");
        if (o.stop_address != prav_no_address && o.stop_address <= o.start_address)
          fail_with_message(_("error: the start address should be before the end address"));
        break;
      case opt_stop_address:
        o.stop_address = parse_address_argument(optarg, "--stop-address");
        if (o.start_address != prav_no_address && o.stop_address <= o.start_address)
          fail_with_message(_("error: the stop address should be after the start address"));
        break;
      case opt_prefix: {
        o.source_prefix = optarg;
        size_t n = strlen(optarg);
        while (n > 0 && optarg[n - 1] == '/') --n;
        o.prefix_length = n;
        break;
      }
      case opt_prefix_strip: {
        long v = strtol(optarg, nullptr, 10);
        if (v < 0) fail_with_message(_("error: prefix strip must be non-negative"));
        o.prefix_strip = int(v);
        break;
      }
      case opt_insn_width: {
        long v = long(strtoul(optarg, nullptr, 0));
        if (v <= 0 || v > 0xffff) fail_with_message(_("error: instruction width must be positive"));
        o.insn_width = unsigned(v);
        break;
      }
      case 'E':
        if (strcmp(optarg, "B") == 0) o.endian = ozmo_endian_big;
        else if (strcmp(optarg, "L") == 0) o.endian = ozmo_endian_little;
        else {
          ozmo_set_error(ozmo_error_none);
          report_ozmo_error(_("unrecognized -E option"));
          run.exit_status = 1;
          print_prav_usage(stderr, 1);
        }
        break;
      case opt_endian: {
        size_t n = strlen(optarg);
        if (strncmp(optarg, "big", n) == 0) o.endian = ozmo_endian_big;
        else if (strncmp(optarg, "little", n) == 0) o.endian = ozmo_endian_little;
        else {
          report_problem(_("unrecognized --endian type `%s'"), optarg);
          run.exit_status = 1;
          print_prav_usage(stderr, 1);
        }
        break;
      }
      case 'f': o.file_header = action = true; break;
      case 'i': o.formats_info = action = true; break;
      case 'I':
        if (*optarg) o.include_dirs.push_back(optarg);
        break;
      case 'x':
        o.archive_headers = o.file_header = o.private_headers = o.section_headers = o.symbols =
            o.relocations = action = true;
        break;
      case 'p': o.private_headers = action = true; break;
      case 'P': o.private_options = optarg; action = true; break;
      case 'a': o.archive_headers = action = true; break;
      case 'd': o.disassemble = action = true; break;
      case 'z': o.disassemble_zeroes = true; break;
      case 'D': o.disassemble = o.disassemble_all = action = true; break;
      case 'l': o.line_numbers = true; break;
      case 'e':
        o.debugging = o.debugging_tags = o.demangle = action = true;
        break;
      case 'g': o.debugging = action = true; break;
      case 'G': o.stabs = action = true; break;
      case 'h': o.section_headers = action = true; break;
      case 'H': print_prav_usage(stdout, 0);
      case 'r': o.relocations = action = true; break;
      case 'R': o.dynamic_relocations = action = true; break;
      case 's': o.contents = action = true; break;
      case 'S': o.disassemble = o.with_source = action = true; break;
      case 't': o.symbols = action = true; break;
      case 'T': o.dynamic_symbols = action = true; break;
      case 'v':
      case 'V': o.show_version = action = true; break;
      case 'W':
        o.dwarf = action = true;
        if (optarg) dwarf_display::select_debug_dumps_by_letter(optarg);
        else dwarf_display::select_all_debug_dumps();
        break;
      case opt_dwarf:
        o.dwarf = action = true;
        if (optarg) dwarf_display::select_debug_dumps_by_name(optarg);
        else dwarf_display::select_all_debug_dumps();
        break;
      case 'b': o.target = optarg; break;
      default: print_prav_usage(stderr, 1);
    }
  }
  o.prefix_addresses = prefix_addresses_flag != 0;
  o.show_raw_insn = show_raw_insn_flag;
  o.special_syms = special_syms_flag != 0;
  return action;
}
