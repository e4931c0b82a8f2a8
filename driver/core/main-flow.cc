// The driver's main flow: options, specs, the per-input loop, the link
// step, signals and the exit status.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/filenames.h"
#include "support/standard_streams.h"

// Carries one run of the driver from argument decoding to the exit status. driver_main sets up
// diagnostics, signals, multilib tables and specs, then answers information queries, sorts the
// inputs, runs the spec of each input and finally the link command. The steps share arrays:
// classify_inputs allocates outfiles and explicit_link_files, do_spec_on_infiles fills them and
// run_link_step reads them, so their order is fixed. Many failures are only counted, and later
// steps test errors_seen before they go on.
int& error_count() { return diagnostic_error_count(); }
bool errors_seen() { return diagnostic_errors_seen(); }

namespace {

// One flag per input, true when no compiler takes the file and it goes straight to the linker.
// Allocated in classify_inputs and kept until the process ends.
bool* explicit_link_files = nullptr;

// Restores the default action first, so that the kill at the end ends the process by the signal
// itself and the parent sees that in the wait status. Children are stopped before the files are
// deleted, since a running child could still write them.
void fatal_signal_cleanup(int signum) {
  signal(signum, SIG_DFL);
  stop_running_children(signum);
  delete_failure_queue();
  delete_always_files();
  kill(getpid(), signum);
}

void print_usage() {
  const char* p = ds.progname;
  printf("Usage: %s [options] file...\n", p);
  printf("Options:\n");
  // Two blanks plus a 25-column field put the text at column 27, which is the indent cont uses for
  // continuation lines. A longer option name pushes its text to the right.
  auto line = [](const char* o, const char* t) { printf("  %-25s%s\n", o, t); };
  auto cont = [](const char* t) { printf("%27s%s\n", "", t); };
  line("-pass-exit-codes", "Exit with highest error code from a phase.");
  line("--help", "Display this information.");
  line("--target-help", "Display target specific command line options.");
  printf("  --help={common|optimizers|params|target|warnings|[^]{joined|separate|undocumented}}[,...].\n");
  cont("Display specific types of command line options.");
  if (!ds.verbose_flag) printf("  (Use '-v --help' to display command line options of sub-processes).\n");
  line("--version", "Display compiler version information.");
  line("-dumpspecs", "Display all of the built in spec strings.");
  line("-dumpversion", "Display the version of the compiler.");
  line("-dumpmachine", "Display the compiler's target processor.");
  line("-print-search-dirs", "Display the directories in the compiler's search path.");
  line("-print-libhalc-file-name", "Display the name of the compiler's companion library.");
  line("-print-file-name=<lib>", "Display the full path to library <lib>.");
  line("-print-prog-name=<prog>", "Display the full path to compiler component <prog>.");
  line("-print-multiarch", "Display the target's normalized Ovek triplet, used as");
  cont("a component in the library path.");
  line("-print-multi-directory", "Display the root directory for versions of libhalc.");
  line("-print-multi-lib", "Display the mapping between command line options and");
  cont("multiple library search directories.");
  line("-print-multi-os-directory", "Display the relative path to OS libraries.");
  line("-print-sysroot", "Display the target libraries directory.");
  line("-print-sysroot-headers-suffix", "Display the sysroot suffix used to find headers.");
  line("-Wa,<options>", "Pass comma-separated <options> on to the assembler.");
  line("-Wp,<options>", "Pass comma-separated <options> on to the preprocessor.");
  line("-Wl,<options>", "Pass comma-separated <options> on to the linker.");
  line("-Xassembler <arg>", "Pass <arg> on to the assembler.");
  line("-Xpreprocessor <arg>", "Pass <arg> on to the preprocessor.");
  line("-Xlinker <arg>", "Pass <arg> on to the linker.");
  line("-save-temps", "Do not delete intermediate files.");
  line("-save-temps=<arg>", "Do not delete intermediate files.");
  line("-no-canonical-prefixes", "Do not canonicalize paths when building relative");
  cont("prefixes to other halc components.");
  line("-pipe", "Use pipes rather than intermediate files.");
  line("-time", "Time the execution of each subprocess.");
  line("-specs=<file>", "Override built-in specs with the contents of <file>.");
  line("-std=<standard>", "Assume that the input sources are for <standard>.");
  line("--sysroot=<directory>", "Use <directory> as the root directory for headers");
  cont("and libraries.");
  line("-B <directory>", "Add <directory> to the compiler's search paths.");
  line("-v", "Display the programs invoked by the compiler.");
  line("-###", "Like -v but options quoted and commands not executed.");
  line("-E", "Preprocess only; do not compile, assemble or link.");
  line("-S", "Compile only; do not assemble or link.");
  line("-c", "Compile and assemble, but do not link.");
  line("-o <file>", "Place the output into <file>.");
  line("-pie", "Create a position independent executable.");
  line("-shared", "Create a shared library.");
  line("-x <language>", "Specify the language of the following input files.");
  cont("Permissible languages include: c c++ assembler none");
  cont("'none' means revert to the default behavior of");
  cont("guessing the language based on the file's extension.");
  printf("\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
         " passed on to the various sub-processes invoked by %s.  In order to pass\n"
         " other options on to these processes the -W<letter> options must be used.\n",
         p);
}

// 0: stop now with status 0; 1: go on.
int print_info_and_exit() {
  // The queries are tested in a fixed order and the first match returns, so when two are given
  // only the earlier test here is answered.
  if (opt_flag(OV_print_search_dirs)) {
    // An override prefix is printed as it stands; the machine suffix is added only to the standard
    // prefix.
    printf("install: %s%s\n", exec_prefix_override ? exec_prefix_override : standard_exec_prefix(),
           exec_prefix_override ? "" : machine_suffix);
    printf("programs: %s\n", join_search_dirs(&exec_prefixes, "", false, false));
    printf("libraries: %s\n", join_search_dirs(&startfile_prefixes, "", false, true));
    return 0;
  }
  if (ds.print_file_name) {
    char* f = find_file(ds.print_file_name);
    // A file that is not found is echoed back unchanged, so the caller still gets a usable name
    // and status 0.
    printf("%s\n", f ? f : ds.print_file_name);
    return 0;
  }
  if (ds.print_prog_name) {
    std::string name = ds.print_prog_name;
    // use_jex holds a suffix: with ".x" the lookup is for "jex.x". Other program names are left
    // alone.
    if (ds.use_jex && name == "jex") name += ds.use_jex;
    char* f = find_program(name.c_str());
    printf("%s\n", f ? f : name.c_str());
    return 0;
  }
  if (opt_flag(OV_print_multi_lib)) {
    print_multilib_info();
    return 0;
  }
  if (opt_flag(OV_print_multi_directory)) {
    printf("%s\n", multilib_dir ? multilib_dir : ".");
    return 0;
  }
  if (opt_flag(OV_print_multiarch)) {
    printf("%s\n", multiarch_dir ? multiarch_dir : "");
    return 0;
  }
  if (opt_flag(OV_print_sysroot)) {
    if (ds.target_system_root)
      printf("%s%s\n", ds.target_system_root, ds.target_sysroot_suffix ? ds.target_sysroot_suffix : "");
    return 0;
  }
  if (opt_flag(OV_print_multi_os_directory)) {
    printf("%s\n", multilib_os_dir ? multilib_os_dir : ".");
    return 0;
  }
  if (opt_flag(OV_print_sysroot_headers_suffix)) {
    if (!*sysroot_hdrs_suffix_spec)
      fatal_error(UNKNOWN_LOCATION, "not configured with sysroot headers suffix");
    printf("%s\n", ds.target_sysroot_hdrs_suffix ? ds.target_sysroot_hdrs_suffix : "");
    return 0;
  }
  if (ds.print_help_list) {
    print_usage();
    // Plain --help ends here. With -v the run goes on to the sub-processes, and driver_main prints
    // the bug-report lines at the end instead.
    if (!ds.verbose_flag) {
      printf("\nFor bug reporting instructions, please see:\n");
      printf("%s.\n", driver_bug_url);
      return 0;
    }
    printf("\n");
    // Child processes write to the same stdout, so buffered text must go out now or it would
    // appear after theirs.
    fflush(stdout);
  }
  if (ds.print_version) {
    printf("%s %s%s\n", ds.progname, driver_package, driver_release);
    printf("Copyright (C) 2026 The velmor developers.\n");
    printf("This program is free software and comes with absolutely no warranty.\n\n");
    if (!ds.verbose_flag) return 0;
    printf("\n");
    fflush(stdout);
  }
  if (ds.verbose_flag) {
    print_build_configuration(stderr);
    // -v with no input is a request for the configuration alone; with inputs it goes on to compile
    // them.
    if (n_infiles == 0) return 0;
  }
  return 1;
}

// A broken pipe gives 2 whatever else happened. Otherwise the status is 0 without errors and 1
// with them, unless -pass-exit-codes asks for the highest child status; that falls back to 1 when
// the error came from the driver and no child failed.
int driver_exit_status() {
  if (broken_pipe_count) return 2;
  if (!errors_seen()) return 0;
  if (opt_flag(OV_pass_exit_codes)) return highest_child_status ? highest_child_status : 1;
  return 1;
}

// Finds a compiler for each input and decides whether inputs can be compiled together. Returns
// false if errors were already reported, for example for unknown options, so that nothing gets
// compiled.
bool classify_inputs() {
  // n_infiles includes the libraries the driver added itself. With 2 added and n_infiles at 2, the
  // user named no file.
  if (n_infiles == ds.added_libraries) fatal_error(UNKNOWN_LOCATION, "no input files");
  if (errors_seen()) return false;
  int n = n_infiles + ds.added_libraries;
  // Zero-filled and sized for n_infiles plus the added libraries, because run_link_step scans that
  // far; slots nobody fills must read as null or false.
  outfiles = static_cast<const char**>(xcalloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  explicit_link_files = static_cast<bool*>(xcalloc(static_cast<size_t>(n) + 1, 1));
  combine_mode = ds.have_o || ds.flag_wpa;
  compiler_entry* current = nullptr;
  int n_compiled = 0;
  for (int i = 0; i < n_infiles; ++i) {
    const char* name = infiles[i].name;
    compiler_entry* c = find_compiler_entry(name, strlen(name), infiles[i].language);
    // One compiler that cannot take several inputs at once turns combining off for the whole run.
    if (c && !c->combinable) combine_mode = 0;
    // A file whose explicit language picks another compiler than the current one keeps its own
    // compiler, but neither becomes current nor counts in n_compiled. A language starting with '*'
    // is not treated as explicit here.
    if (current && c != current && infiles[i].language && infiles[i].language[0] != '*') {
      infiles[i].incompiler = c;
    } else if (c) {
      current = c;
      infiles[i].incompiler = c;
      ++n_compiled;
    } else {
      explicit_link_files[i] = true;
      infiles[i].incompiler = nullptr;
    }
    infiles[i].compiled = false;
  }
  // One output name cannot serve several separate compilations: "-c -o x.o" with two files fails
  // here if combining was turned off, while a single file passes.
  if (!combine_mode && ds.have_c && ds.have_o && n_compiled > 1)
    fatal_error(UNKNOWN_LOCATION, "cannot specify -o with -c, -S or -E with multiple files");
  return true;
}

// Returns true only if both are regular files with identical bytes. Each failure reports its own
// error, so the caller just marks the input as failed.
bool compare_files(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || !S_ISREG(sa.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", cur.name, a);
    return false;
  }
  if (stat(b, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", cur.name, b);
    return false;
  }
  if (sa.st_size != sb.st_size) {
    diag_error("%s: -fcompare-debug failure (length)", cur.name);
    return false;
  }
  FILE* fa = fopen(a, "rb");
  FILE* fb = fopen(b, "rb");
  if (!fa || !fb) {
    // If the first file did open, the second must be the one that failed, so its name is printed.
    diag_error("%s: could not open compare-debug file %s", cur.name, fa ? b : a);
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return false;
  }
  bool same = true;
  // The sizes matched above, so reaching the end of the first file is enough. If the second ends
  // early, its EOF differs from the byte and counts as a mismatch.
  for (int ca, cb; (ca = fgetc(fa)) != EOF;) {
    cb = fgetc(fb);
    if (ca != cb) {
      same = false;
      break;
    }
  }
  fclose(fa);
  fclose(fb);
  if (!same) diag_error("%s: -fcompare-debug failure", cur.name);
  return same;
}

// Runs the spec of each input in turn. A failure is counted and cleaned up per file and the loop
// continues, so one run reports problems in several inputs.
void do_spec_on_infiles() {
  for (int i = 0; i < n_infiles; ++i) {
    select_input_file(i);
    if (infiles[i].compiled) continue;
    // The output starts out as the input itself, so a file without a compiler, such as an object
    // file, reaches the linker under its own name.
    outfiles[i] = infiles[i].name;
    compiler_entry* c = find_compiler_entry(infiles[i].name, strlen(infiles[i].name), infiles[i].language);
    cur.compiler = c;
    bool failed = false;
    if (!c) {
      explicit_link_files[i] = true;
    } else if (c->spec[0] == '#') {
      diag_error("%s: %s compiler not installed on this system", infiles[i].name, c->spec + 1);
      failed = true;
    } else {
      // Clears names left by the previous input, so that a name found after the run belongs to
      // this one.
      if (ds.compare_debug) compare_debug_dump_names[0] = compare_debug_dump_names[1] = nullptr;
      int r = run_spec_string(c->spec);
      infiles[i].compiled = true;
      if (r < 0) failed = true;
      // The second compilation makes sense only if the first succeeded and recorded a dump name,
      // and if this run is not itself the second one.
      if (ds.compare_debug && compare_debug_dump_names[0] && !failed && !ds.compare_debug_second) {
        if (ds.verbose_flag) diag_note_at(UNKNOWN_LOCATION, "recompiling with -fcompare-debug");
        // The sign of compare_debug marks the second pass. The sign and the switch table are both
        // put back before the result is tested, so a failed recompilation cannot leak its state
        // into the next input.
        ds.compare_debug = -ds.compare_debug;
        use_compare_debug_table(1);
        r = run_spec_string(c->spec);
        use_compare_debug_table(0);
        ds.compare_debug = -ds.compare_debug;
        if (r < 0) {
          diag_error("during -fcompare-debug recompilation");
          failed = true;
        } else {
          halc_assert(compare_debug_dump_names[0] && compare_debug_dump_names[1]);
          if (ds.verbose_flag) diag_note_at(UNKNOWN_LOCATION, "comparing final insns dumps");
          if (!compare_files(compare_debug_dump_names[0], compare_debug_dump_names[1])) failed = true;
        }
        compare_debug_dump_names[0] = compare_debug_dump_names[1] = nullptr;
      }
    }
    // Deleting must come before clearing. Clearing the queue for each input keeps a later failure
    // from removing the outputs of inputs that succeeded.
    if (failed) {
      delete_failure_queue();
      ++error_count();
    }
    clear_failure_queue();
  }
  // The loop above leaves the last input selected. Go back to the first one that has a compiler or
  // an explicit language not starting with '*', before the link specs are expanded.
  for (int i = 0; i < n_infiles; ++i)
    if (infiles[i].incompiler || (infiles[i].language && infiles[i].language[0] != '*')) {
      select_input_file(i);
      break;
    }
  if (!errors_seen()) {
    // An index one past the last input tells that no single input is being compiled. If the hook
    // returns true, the added error makes run_link_step skip the link.
    cur.index = n_infiles;
    if (language_pre_link_hook()) ++error_count();
  }
}

// Links if there is something to link and no error so far. If no command was run, it warns about
// files that were meant only for the linker.
void run_link_step(const char* argv0) {
  int n_linker_inputs = 0;
  for (int i = 0; i < n_infiles + ds.added_libraries; ++i)
    if (explicit_link_files[i] || outfiles[i]) ++n_linker_inputs;
  bool ran = false;
  if (n_linker_inputs > 0 && !errors_seen() && ds.print_subprocess_help != 2) {
    if (!ds.have_c) {
      // The wrapper program is optional: if it cannot be found, the plain linker name is used.
      if (strcmp(linker_name_spec, "oroq") == 0) {
        char* f = find_program("oroq");
        if (!f) linker_name_spec = "jex";
      }
      bool no_plugin = false;
      for (int i = 0; i < n_switches; ++i)
        if (strcmp(switches[i].part1, "fno-use-linker-plugin") == 0 && switch_is_live(i, -1))
          no_plugin = true;
      // The plugin is required unless a live -fno-use-linker-plugin is present, so a missing
      // plugin file stops the run.
      if (!no_plugin) {
        char* f = locate_file(&exec_prefixes, "libmarrow.so", R_OK, false);
        if (!f) fatal_error(UNKNOWN_LOCATION, "-fuse-linker-plugin, but %s not found", "libmarrow.so");
        std::string esc;
        for (const char* p = f; *p; ++p) {
          if (*p == ' ') esc += '\\';
          esc += *p;
        }
        linker_plugin_file_spec = xstrdup(esc.c_str());
      }
      lto_halc_spec = argv0;
      // The + 1 drops the first character of the joined list, so the value starts with the first
      // directory.
      env.xput(concat("COMPILER_PATH=", join_search_dirs(&exec_prefixes, "", true, false) + 1, nullptr));
      env.xput(concat("LIBRARY_PATH=", join_search_dirs(&startfile_prefixes, "", true, true) + 1, nullptr));
      if (ds.print_subprocess_help == 1) {
        printf("\nLinker options\n==============\n\n");
        printf("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
        fflush(stdout);
      }
      int before = commands_run;
      if (run_spec_string(link_command_spec) < 0) error_count() = 1;
      // The spec can succeed without starting a program, so the command counter and not the result
      // tells whether linking took place.
      ran = commands_run > before;
    }
  }
  if (ran) return;
  // After an error the skipped link needs no explanation, so the warning is left out.
  if (!errors_seen())
    for (int i = 0; i < n_infiles; ++i)
      if (explicit_link_files[i] && !(infiles[i].language && infiles[i].language[0] == '*'))
        diag_warning_at(UNKNOWN_LOCATION, 0, "%s: linker input file unused because linking not done",
                        outfiles[i] ? outfiles[i] : infiles[i].name);
}

}  // namespace

void print_build_configuration(FILE* stream) {
  fprintf(stream, "Target: %s\n", driver_machine);
  fprintf(stream, "Configured with: %s\n", HALC_CONFIGURE_LINE);
  fprintf(stream, "Thread model: %s\n", "posix");
  fprintf(stream, "halc version %s %s\n", driver_release, driver_package);
}

int driver_main(int argc, char** argv) {
  // Comes first because a newly opened file takes the lowest free descriptor; with 0, 1 or 2
  // closed, an output file could receive messages meant for the terminal.
  open_closed_standard_descriptors();
  ds.progname = lbasename(argv[0]);
  xmalloc_set_program_name(ds.progname);
  program_name = ds.progname;
  bug_report_url = driver_bug_url;
  char** old_argv = argv;
  expand_at_files(&argc, &argv);
  // Expansion replaces argv only if it found an @file, so a changed pointer means one was given.
  ds.response_file_given = argv != old_argv;
  global_init_params();
  freeze_params();
  init_options_struct(&global_options, &global_options_set);
  decoded_option* decoded;
  unsigned decoded_count;
  decode_argument_vector(argc, argv, CL_DRIVER, &decoded, &decoded_count);
  std_streams_nolock();
  init_message_catalog();
  diagnostic_context_setup(the_diag_context, static_cast<int>(option_count));
  diagnostic_enable_colors(the_diag_context, -1);
  // Covers the early returns and exits, which do not reach the explicit delete_always_files call
  // below.
  if (atexit(delete_always_files) != 0) fatal_error(UNKNOWN_LOCATION, "atexit failed");
  // A signal that was ignored on entry stays ignored, as for a driver started under nohup; only
  // the others get the handler.
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
    if (signal(sig, SIG_IGN) != SIG_IGN) signal(sig, fatal_signal_cleanup);
  // An inherited SIG_IGN for SIGCHLD would have the system discard children's statuses, and
  // waiting for them would fail.
  signal(SIGCHLD, SIG_DFL);
  raise_stack_limit(0x4000000);
  make_multilib_strings();
  load_all_specs(argc, decoded, decoded_count);
  env.xput(concat("COLLECT_HALC=", argv[0], nullptr));
  // With have_c set there is no link step, so the wrapper is not looked up.
  if (!ds.have_c) {
    char* q = find_program("quenby");
    if (q) {
      std::string esc;
      for (const char* p = q; *p; ++p) {
        if (*p == ' ') esc += '\\';
        esc += *p;
      }
      lto_wrapper_spec = xstrdup(esc.c_str());
      env.xput(concat("COLLECT_QUENBY=", lto_wrapper_spec, nullptr));
    }
  }
  if (ds.offload_targets && *ds.offload_targets) {
    env.xput(concat("OFFLOAD_TARGET_NAMES=", ds.offload_targets, nullptr));
    free(ds.offload_targets);
    ds.offload_targets = nullptr;
  }
  // Checked after the specs are loaded. Each unknown switch is reported, and the error count then
  // makes classify_inputs return false.
  for (int i = 0; i < n_switches; ++i)
    if (!switches[i].validated) {
      const char* hint = suggest_option(switches[i].part1);
      if (hint)
        diag_error("unrecognized command line option %<-%s%>; did you mean %<-%s%>?", switches[i].part1, hint);
      else
        diag_error("unrecognized command line option %<-%s%>", switches[i].part1);
    }
  if (print_info_and_exit() == 0) return 0;
  if (!classify_inputs()) return driver_exit_status();
  do_spec_on_infiles();
  run_link_step(argv[0]);
  if (errors_seen()) delete_failure_queue();
  delete_always_files();
  // Reached only for --help with -v, since plain --help returned earlier; the text thus follows
  // the sub-processes' own help.
  if (ds.print_help_list) {
    printf("\nFor bug reporting instructions, please see:\n");
    printf("%s\n", driver_bug_url);
  }
  return driver_exit_status();
}
