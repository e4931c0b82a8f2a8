// The command line of kronel and the fixed order of its phases.
#include <getopt.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "kronel.h"
#include "support/alloc.h"
#include "utils-common/common.h"

namespace kronel {

// Ends the process with status 1, so callers need no return after it. The program name is not
// added here; a message that wants it passes k.program as an argument.
void fail(const Kronel& k, const char* format, ...) {
  (void)k;
  // Flushed first so that report text already printed comes out ahead of the error when both
  // streams go to the same place.
  fflush(stdout);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  exit(1);
}

void fail_errno(const char* name) {
  fflush(stdout);
  perror(name);
  exit(1);
}

namespace {

// In getopt's notation one colon means a required argument and two an optional one, which has to
// be attached: -pmain sets optarg to main, while "-p main" leaves optarg null and main as an
// operand.
const char short_options[] = "aA::bBcC::d::De:E:f:F:hiI:J::k:lLm:n:N:O:p::P::q::Q::rR:sS:t:Tvw:xyzZ::";

// Numbered from 256, above the character codes, so that long options without a letter cannot
// collide with a letter in the switch.
enum { option_demangle = 256, option_no_demangle, option_inline_file_names };

// The last column is what getopt_long returns. Where it is a short letter, both spellings reach
// the same case, so the argument kind here has to agree with the colons in short_options. The null
// row ends the table.
const struct option long_options[] = {
    {"line", no_argument, nullptr, 'l'},
    {"no-static", no_argument, nullptr, 'a'},
    {"ignore-non-functions", no_argument, nullptr, 'D'},
    {"external-symbol-table", required_argument, nullptr, 'S'},
    {"annotated-source", optional_argument, nullptr, 'A'},
    {"no-annotated-source", optional_argument, nullptr, 'J'},
    {"flat-profile", optional_argument, nullptr, 'p'},
    {"no-flat-profile", optional_argument, nullptr, 'P'},
    {"graph", optional_argument, nullptr, 'q'},
    {"no-graph", optional_argument, nullptr, 'Q'},
    {"exec-counts", optional_argument, nullptr, 'C'},
    {"no-exec-counts", optional_argument, nullptr, 'Z'},
    {"function-ordering", no_argument, nullptr, 'r'},
    {"file-ordering", required_argument, nullptr, 'R'},
    {"file-info", no_argument, nullptr, 'i'},
    {"sum", no_argument, nullptr, 's'},
    {"all-lines", no_argument, nullptr, 'x'},
    {"demangle", optional_argument, nullptr, option_demangle},
    {"no-demangle", no_argument, nullptr, option_no_demangle},
    {"directory-path", required_argument, nullptr, 'I'},
    {"display-unused-functions", no_argument, nullptr, 'z'},
    {"inline-file-names", no_argument, nullptr, option_inline_file_names},
    {"min-count", required_argument, nullptr, 'm'},
    {"print-path", no_argument, nullptr, 'L'},
    {"separate-files", no_argument, nullptr, 'y'},
    {"static-call-graph", no_argument, nullptr, 'c'},
    {"table-length", required_argument, nullptr, 't'},
    {"time", required_argument, nullptr, 'n'},
    {"no-time", required_argument, nullptr, 'N'},
    {"width", required_argument, nullptr, 'w'},
    {"brief", no_argument, nullptr, 'b'},
    {"debug", optional_argument, nullptr, 'd'},
    {"help", no_argument, nullptr, 'h'},
    {"file-format", required_argument, nullptr, 'O'},
    {"traditional", no_argument, nullptr, 'T'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Serves both --help, on stdout with status 0, and a bad option, on stderr with status 1; only the
// first adds the line about reporting bugs. It does not return, so its cases in the switch have no
// break.
[[noreturn]] void usage(const Kronel& k, FILE* stream, int status) {
  fprintf(stream,
          _("Usage: %s [-[abcDhilLsTvwxyz]] [-[ACeEfFJnNOpPqSQZ][name]] [-I dirs]\n"
            "\t[-d[num]] [-k from/to] [-m min-count] [-t table-length]\n"
            "\t[--[no-]annotated-source[=name]] [--[no-]exec-counts[=name]]\n"
            "\t[--[no-]flat-profile[=name]] [--[no-]graph[=name]]\n"
            "\t[--[no-]time=name] [--all-lines] [--brief] [--debug[=level]]\n"
            "\t[--function-ordering] [--file-ordering] [--inline-file-names]\n"
            "\t[--directory-path=dirs] [--display-unused-functions]\n"
            "\t[--file-format=name] [--file-info] [--help] [--line] [--min-count=n]\n"
            "\t[--no-static] [--print-path] [--separate-files]\n"
            "\t[--static-call-graph] [--sum] [--table-length=len] [--traditional]\n"
            "\t[--version] [--width=n] [--ignore-non-functions]\n"
            "\t[--demangle[=STYLE]] [--no-demangle] [--external-symbol-table=name] [@FILE]\n"
            "\t[image-file] [profile-file...]\n"),
          k.program);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), bug_report_address);
  exit(status);
}

void select(Kronel& k, unsigned bit) { k.report_selection |= bit; }
void deselect(Kronel& k, unsigned bit) { k.report_selection &= ~bit; }
// Records that the user named this report, whether wanted or refused. run_phases takes these bits
// out of its default selection, so a lone -P is not undone when histogram data would turn the flat
// profile on.
void choose(Kronel& k, unsigned bit) { k.user_choices |= bit; }

// An option that takes an optional specification and selects a report with
// it, or, for the refusing forms without one, deselects it.
void report_option(Kronel& k, unsigned bit, const char* spec, Spec_table with_spec, bool refusing) {
  // A specification selects the report even in the refusing form: -Pfoo puts foo in EXCL_FLAT and
  // keeps the flat profile on, while a plain -P switches it off.
  if (spec) {
    register_spec(k, spec, with_spec);
    select(k, bit);
  } else if (refusing) {
    deselect(k, bit);
  } else {
    select(k, bit);
  }
  choose(k, bit);
}

// Works like report_option, but a slash in the specification picks the arc tables: -qmain goes to
// INCL_GRAPH, -qmain/foo to INCL_ARCS and -Qmain/foo to EXCL_ARCS.
void graph_option(Kronel& k, const char* spec, bool refusing) {
  if (spec) {
    bool arcs = strchr(spec, '/') != nullptr;
    register_spec(k, spec, refusing ? (arcs ? EXCL_ARCS : EXCL_GRAPH) : (arcs ? INCL_ARCS : INCL_GRAPH));
    select(k, report_graph);
  } else if (refusing) {
    deselect(k, report_graph);
  } else {
    select(k, report_graph);
  }
  choose(k, report_graph);
}

}  // namespace

// Handles options in the order given, so of -p and -P the later one decides the selection.
// Specifications are only recorded here, since there are no symbols yet to match them against;
// sym_id_parse resolves them. On return optind points past the image and the first profile name,
// and run_phases depends on that.
void parse_command_line(Kronel& k, int argc, char** argv) {
  int c;
  while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
    switch (c) {
      case 'l': k.line_granularity = true; break;
      case 'a': k.no_static = true; break;
      case 'D': k.ignore_non_functions = true; break;
      case 'S':
        k.external_symbol_table = optarg;
        // Depends on option order: the trace appears only if a -d setting this bit came before -S.
        if (k.trace_mask & trace_symbols) printf("external-symbol-table: %s\n", optarg);
        break;
      case 'A': report_option(k, report_annotate, optarg, INCL_ANNO, false); break;
      case 'J': report_option(k, report_annotate, optarg, EXCL_ANNO, true); break;
      case 'p': report_option(k, report_flat, optarg, INCL_FLAT, false); break;
      case 'P': report_option(k, report_flat, optarg, EXCL_FLAT, true); break;
      case 'q': graph_option(k, optarg, false); break;
      case 'Q': graph_option(k, optarg, true); break;
      case 'C': report_option(k, report_exec_counts, optarg, INCL_EXEC, false); break;
      case 'Z': report_option(k, report_exec_counts, optarg, EXCL_EXEC, true); break;
      case 'r':
        select(k, report_function_order);
        choose(k, report_function_order);
        break;
      case 'R':
        k.file_mapping_name = optarg;
        select(k, report_file_order);
        choose(k, report_file_order);
        break;
      case 'i':
        select(k, report_file_info);
        choose(k, report_file_info);
        break;
      case 's':
        select(k, report_sum);
        choose(k, report_sum);
        break;
      case 'x': k.all_lines = true; break;
      case option_demangle:
        k.demangle = true;
        if (optarg) {
          int32_t style = cplus_demangle_name_to_style(optarg);
          if (style == dem_style_unknown) {
            fprintf(stderr, _("%s: unknown demangling style `%s'\n"), k.program, optarg);
            xexit(1);
          }
          // The style is kept as global state in the demangling library, not in k.
          cplus_demangle_set_style(style);
        }
        break;
      case option_no_demangle: k.demangle = false; break;
      case 'I': append_source_dirs(k, optarg); break;
      case 'z': k.hide_unused = false; break;
      case option_inline_file_names: k.inline_file_names = true; break;
      case 'm': k.min_count = static_cast<uint32_t>(strtoul(optarg, nullptr, 10)); break;
      case 'L': k.print_path = true; break;
      case 'y': k.separate_files = true; break;
      case 'c': k.static_call_graph = true; break;
      case 't': {
        long n = strtol(optarg, nullptr, 10);
        // Negative lengths become 0, and so does text without digits, for which strtol returns 0.
        k.table_length = n < 0 ? 0 : static_cast<int32_t>(n);
        break;
      }
      case 'n': register_spec(k, optarg, INCL_TIME); break;
      case 'N': register_spec(k, optarg, EXCL_TIME); break;
      case 'w': {
        long n = strtol(optarg, nullptr, 10);
        // Keeps the width at 1 or more: -w0 and a non-number both give 1.
        k.output_width = n < 1 ? 1 : static_cast<int32_t>(n);
        break;
      }
      // The small letters -e and -f touch only the graph tables; the capitals -E and -F add the
      // same name to the time tables too. None of the four selects a report.
      case 'e': register_spec(k, optarg, EXCL_GRAPH); break;
      case 'E':
        register_spec(k, optarg, EXCL_TIME);
        register_spec(k, optarg, EXCL_GRAPH);
        break;
      case 'f': register_spec(k, optarg, INCL_GRAPH); break;
      case 'F':
        register_spec(k, optarg, INCL_TIME);
        register_spec(k, optarg, INCL_GRAPH);
        break;
      // Expects from/to, because sym_id_parse builds arcs only for specifications that contain a
      // slash.
      case 'k': register_spec(k, optarg, EXCL_ARCS); break;
      case 'b': k.print_descriptions = false; break;
      case 'd':
        // Bit 0 is set whatever the level, so -d4 gives a mask of 5; without a number all bits are
        // set. Repeated options accumulate, so a later -d2 cannot narrow an earlier plain -d.
        if (optarg)
          k.trace_mask |= 1u | static_cast<uint32_t>(strtoul(optarg, nullptr, 10));
        else
          k.trace_mask = ~0u;
        printf("[main] debug-level=0x%x\n", k.trace_mask);
        break;
      case 'h': usage(k, stdout, 0);
      case 'O':
        // Only the first letter is looked at, so "auto" and "a" mean the same.
        switch (optarg[0]) {
          case 'a': k.file_format = File_format::automatic; break;
          case 'm': k.file_format = File_format::tagged; break;
          case 'b': k.file_format = File_format::old; break;
          case '4': k.file_format = File_format::old_bsd; break;
          case 'p': k.file_format = File_format::prof; break;
          default: fail(k, _("%s: unknown file format %s\n"), k.program, optarg);
        }
        break;
      case 'T': k.traditional = true; break;
      case 'v': show_version_banner("kronel");
      case 'B':
        select(k, report_graph);
        choose(k, report_graph);
        break;
      default: usage(k, stderr, 1);
    }
  }
  // Checked after the loop so that the order of -r and -R on the command line does not matter.
  if ((k.user_choices & report_function_order) && (k.user_choices & report_file_order))
    fail(k, _("%s: Only one of --function-ordering and --file-ordering may be specified.\n"), k.program);
  // Because of this, -s makes run_phases build line symbols, unless an external symbol table is
  // given, which takes precedence there.
  if (k.report_selection & report_sum) k.line_granularity = true;
  // Read after the loop, so these directories are handed over after those given with -I.
  if (const char* path = getenv("KRONEL_PATH")) append_source_dirs(k, path);
  // The first operand is the image and the second the first profile file; a missing one leaves the
  // value k already had. Further operands stay in argv for run_phases.
  if (optind < argc) k.image_name = argv[optind++];
  if (optind < argc) k.profile_name = argv[optind++];
  // The profiling runtime's own routines are never charged or shown.
  for (const char* name : {"_kronel_mcount", "mcount", "_mcount", "__mcount", "__mcount_internal", "__mcleanup"}) {
    // These are ordinary name specifications without a file, so they match in whichever file the
    // routine is, and they take effect only when sym_id_parse fills the tables.
    register_spec(k, name, EXCL_TIME);
    register_spec(k, name, EXCL_GRAPH);
    register_spec(k, name, EXCL_FLAT);
  }
}

// The phases after the command line, in their fixed order; the arguments
// after the image and the first profile file are further profile files.
int run_phases(Kronel& k, int argc, char** argv) {
  open_image(k);
  if (k.static_call_graph) load_text_space(k);
  if (k.external_symbol_table)
    read_external_symbol_table(k, k.external_symbol_table);
  else if (k.line_granularity)
    core_create_line_syms(k);
  else
    core_create_function_syms(k);
  // Needs the main symbol table built just above, and has to come before the phases that consult
  // the specification tables.
  sym_id_parse(k);
  if (k.file_format == File_format::prof)
    fail(k, _("%s: sorry, file format `prof' is not yet supported\n"), k.program);
  gmon_out_read(k, k.profile_name);
  // With the operands prog, one.out and two.out, one.out has been read above and two.out is read
  // here. Afterwards k.profile_name names the last file read.
  for (int i = optind; i < argc; ++i) {
    k.profile_name = argv[i];
    gmon_out_read(k, k.profile_name);
  }
  // With nothing selected, the data decides: flat profile for a histogram, graph for call-graph
  // data, execution counts only when neither is there. Reports the user named are then taken out,
  // so --no-flat-profile with histogram data alone leaves the selection at 0.
  if (k.report_selection == 0) {
    if (k.input_kinds & input_histogram) k.report_selection |= report_flat;
    if (k.input_kinds & input_call_graph) k.report_selection |= report_graph;
    if (!(k.input_kinds & (input_histogram | input_call_graph))) k.report_selection |= report_exec_counts;
    k.report_selection &= ~k.user_choices;
  }
  // Written before assign_samples and cg_assemble get to work on the symbols.
  if (k.report_selection & report_sum) write_summary(k);
  if (k.input_kinds & input_histogram) assign_samples(k);
  std::vector<Profile_symbol*> order;
  // Stays empty without call-graph data; the graph check below then ends the run before the empty
  // order could be printed.
  if (k.input_kinds & input_call_graph) order = cg_assemble(k);
  // A report asked for without its data ends the run here, before the first report is printed. The
  // defaults chosen above pass both checks, since they were derived from input_kinds.
  if ((k.report_selection & report_flat) && !(k.input_kinds & input_histogram))
    fail(k, _("%s: gmon.out file is missing histogram\n"), k.program);
  if ((k.report_selection & report_graph) && !(k.input_kinds & input_call_graph))
    fail(k, _("%s: gmon.out file is missing call-graph data\n"), k.program);
  if (k.report_selection & report_graph) {
    // The traditional layout puts the graph ahead of the flat profile, the usual one after it. The
    // index follows both and is printed only along with a graph.
    if (k.traditional) {
      print_call_graph(k, order);
      if (k.report_selection & report_flat) print_flat_profile(k);
    } else {
      if (k.report_selection & report_flat) print_flat_profile(k);
      print_call_graph(k, order);
    }
    print_index(k);
  } else if (k.report_selection & report_flat) {
    print_flat_profile(k);
  }
  if (k.report_selection & report_exec_counts) print_exec_counts(k);
  if (k.report_selection & report_annotate) print_annotated_source(k);
  if (k.report_selection & report_function_order) print_function_ordering(k);
  if (k.report_selection & report_file_order) print_file_ordering(k);
  fflush(stdout);
  return 0;
}

}  // namespace kronel
