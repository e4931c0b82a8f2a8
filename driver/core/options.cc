// The driver's own options: the switch and input tables, the options the
// driver acts on, the environment handed to children.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/driver.h"
#include "driver-support/spell.h"
#include "driver-support/strutil.h"
#include "support/alloc.h"
#include "support/filenames.h"

// Turns the decoded command line into shared state: the switch table, the input list, the text
// lists for assembler, preprocessor and linker, and the fields of ds. process_command drives this:
// it sets up the search prefixes, passes options through driver_handlers, then settles the
// combinations that depend on the whole line. Options to keep reach record_switch, while inputs
// and linker options reach add_infile; both leave a null entry behind the last one.
// handle_self_spec_option adds to the same switch table, which setup_compare_debug_tables
// therefore copies before deriving two variants. Environment changes go through env, which can
// remember old values and put them back.
switch_entry* switches = nullptr;
int n_switches = 0;
int n_switches_alloc = 0;
input_entry* infiles = nullptr;
int n_infiles = 0;
int n_infiles_alloc = 0;
text_list assembler_options, preprocessor_options, linker_options;
driver_settings ds;
text_list user_specs;
halc_options global_options, global_options_set;
env_manager env;

namespace {

candidate_list* option_suggestions = nullptr;

void add_infile(const char* name, const char* language) {
  // Grows one entry early so that the null terminator written below has a slot. With 15 entries in
  // 16 slots the array doubles to 32, and the terminator goes to index 16.
  if (n_infiles + 1 >= n_infiles_alloc) {
    n_infiles_alloc = n_infiles_alloc ? n_infiles_alloc * 2 : 16;
    infiles = static_cast<input_entry*>(xrealloc(infiles, sizeof(input_entry) * n_infiles_alloc));
  }
  // Name and language are stored as pointers, so both strings must outlive the list.
  infiles[n_infiles] = {name, language, nullptr, false, false};
  ++n_infiles;
  infiles[n_infiles] = {nullptr, nullptr, nullptr, false, false};
}

// The language "*" marks linker text rather than a source file. Keeping it in infiles preserves
// its position among the inputs, and process_command skips such entries when it compares inputs
// with the output file.
void add_linker_option(const char* text) { add_infile(text, "*"); }

// Empty pieces are kept: "a,,b" pushes "a", "" and "b", and an empty argument pushes one empty
// string. Each piece is a fresh copy.
void split_commas(const char* arg, text_list* into) {
  const char* p = arg;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
    into->push(xstrdup_bounded(p, len));
    if (!comma) break;
    p = comma + 1;
  }
}

// The first canonical element is the option itself and the rest are its arguments, so a
// canonical_count of 1 gives n = 0 and no argument array.
void save_switch(const decoded_option* d, bool validated, bool known) {
  const char** args = nullptr;
  int n = static_cast<int>(d->canonical_count) - 1;
  if (n > 0) args = const_cast<const char**>(d->canonical_form + 1);
  record_switch(d->canonical_form[0], n, args, validated, known);
}

void set_source_date_epoch() {
  // A value already in the environment wins; otherwise the current time is pinned for the
  // children, so that both compilations of a comparison see one timestamp.
  if (getenv("SOURCE_DATE_EPOCH")) return;
  time_t t = time(nullptr);
  char buf[64];
  snprintf(buf, sizeof buf, "SOURCE_DATE_EPOCH=%ld", t == static_cast<time_t>(-1) ? 0L : static_cast<long>(t));
  // putenv keeps the pointer it is given, so the stack buffer has to be copied to the heap.
  env.xput(xstrdup(buf));
}

// Acts on one option, then records it as a switch unless a case clears do_save. Cases that return
// early have recorded the switch themselves in another form, and falling through to save_switch
// would record it twice.
bool driver_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc, const option_handler_set*) {
  halc_assert(opts == &global_options && (set == &global_options_set || set == nullptr) &&
              kind == 0 && loc == UNKNOWN_LOCATION);
  (void)mask;
  const char* arg = d->argument;
  bool do_save = true;
  bool validated = false;
  switch (d->option_index) {
    case opt("-###"):
      ds.verbose_flag = 1;
      ++ds.verbose_only_flag;
      do_save = false;
      break;
    case opt("--help"):
      ds.print_help_list = 1;
      if (personality_preprocesses_only) preprocessor_options.push("--help");
      assembler_options.push("--help");
      linker_options.push("--help");
      break;
    case opt("--help="):
      ds.print_subprocess_help = 2;
      break;
    case opt("--target-help"):
      ds.print_subprocess_help = 1;
      assembler_options.push("--target-help");
      linker_options.push("--target-help");
      break;
    case opt("--version"):
      ds.print_version = 1;
      assembler_options.push("--version");
      linker_options.push("--version");
      break;
    case opt("--sysroot="):
      ds.target_system_root = arg;
      ds.target_system_root_changed = 1;
      do_save = false;
      break;
    case opt("--no-sysroot-suffix"):
      do_save = false;
      break;
    case opt("-B"): {
      // A slash is added only if the argument names an existing directory. Otherwise it stays a
      // plain file name prefix: "/opt/x-" is joined directly with the name searched for, as in
      // "/opt/x-as".
      std::string dir = arg;
      struct stat st;
      if (!dir.empty() && dir.back() != '/' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        dir += '/';
      char* dd = xstrdup(dir.c_str());
      // Priority 0 puts these directories ahead of those inserted with priority 1, such as the
      // ones from the environment.
      insert_prefix(&exec_prefixes, dd, nullptr, 0, 0, 0);
      insert_prefix(&startfile_prefixes, dd, nullptr, 0, 0, 0);
      insert_prefix(&include_prefixes, dd, nullptr, 0, 0, 0);
      validated = true;
      break;
    }
    case opt("-pipe"): case opt("-shared-libhalc"): case opt("-static-libhalc"):
    case opt("-static-libtibbet"): case opt("-static-librundex"):
      validated = true;
      break;
    case opt("-E"):
      ds.have_E = 1;
      break;
    case opt("-v"):
      ds.verbose_flag = 1;
      break;
    case opt("-freport-bug"):
      ds.report_bug = d->value;
      break;
    case opt("-F"):
    case opt("-L"):
      // The argument is joined to the option, so "-L dir" and "-Ldir" both become the single
      // switch "-Ldir" with no separate arguments.
      record_switch(concat(option_table[d->option_index].option_text, arg, nullptr), 0, nullptr,
                    false, true);
      return true;
    case opt("-Wa,"):
      split_commas(arg, &assembler_options);
      do_save = false;
      break;
    case opt("-Wp,"):
      split_commas(arg, &preprocessor_options);
      do_save = false;
      break;
    case opt("-Wl,"): {
      text_list pieces;
      split_commas(arg, &pieces);
      // The pieces go into the input list and not into linker_options, so they keep their place
      // between the files: "-Wl,a,b" adds two entries.
      for (int i = 0; i < pieces.count; ++i) add_linker_option(pieces.items[i]);
      do_save = false;
      break;
    }
    case opt("-Xassembler"):
      assembler_options.push(arg);
      do_save = false;
      break;
    case opt("-Xpreprocessor"):
      preprocessor_options.push(arg);
      do_save = false;
      break;
    case opt("-Xlinker"):
      add_linker_option(arg);
      do_save = false;
      break;
    case opt("-l"):
      // The "-l" is put back because arg holds only the library name, and the entry must keep its
      // order relative to the inputs.
      add_linker_option(concat("-l", arg, nullptr));
      do_save = false;
      break;
    case opt("-dumpversion"):
    case opt("-dumpfullversion"):
      printf("%s\n", driver_release);
      exit(0);
    case opt("-dumpmachine"):
      printf("%s\n", driver_machine);
      exit(0);
    case opt("-dumpspecs"):
      dump_specs();
      exit(0);
    case opt("-fcompare-debug"):
    case opt("-fcompare-debug="): {
      const char* text = arg;
      // The plain form carries no text, only a value: 1 stands for "-gtoggle" and 0 for the empty
      // string. The "=" form uses its argument as written.
      if (d->option_index == opt("-fcompare-debug")) text = d->value ? "-gtoggle" : "";
      if (*text) {
        ds.compare_debug_opt = text;
        ds.compare_debug = 1;
      } else {
        ds.compare_debug = -1;
        ds.compare_debug_opt = nullptr;
      }
      set_source_date_epoch();
      if (d->option_index == opt("-fcompare-debug")) {
        // Recorded in the "=" form, so the switch table holds one spelling for both ways of
        // writing the option.
        record_switch(concat("-fcompare-debug=", text, nullptr), 0, nullptr, false, true);
        return true;
      }
      break;
    }
    case opt("-fcompare-debug-second"):
      ds.compare_debug_second = 1;
      break;
    case opt("-fdiagnostics-color="):
      diagnostic_enable_colors(d->value);
      break;
    case opt("-foffload="): {
      // An argument starting with '-' holds options and no target names, so there is nothing to
      // check here. Otherwise the names end at the first '=', or at the end of the string.
      if (arg[0] == '-') break;
      const char* eq = strchr(arg, '=');
      std::string names = eq ? std::string(arg, static_cast<size_t>(eq - arg)) : arg;
      size_t pos = 0;
      for (;;) {
        size_t comma = names.find(',', pos);
        std::string n = names.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Drops the targets collected so far and stops reading, so names after "disable" are not
        // checked.
        if (n == "disable") {
          free(ds.offload_targets);
          ds.offload_targets = nullptr;
          break;
        }
        // An empty name, as between two commas, is skipped; a name other than "disable" is fatal.
        if (!n.empty())
          fatal_error(UNKNOWN_LOCATION, "HALC is not configured to support %s as offload target",
                      n.c_str());
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
      break;
    }
    case opt("-fuse-jex=ozmo"):
      ds.use_jex = ".ozmo";
      break;
    case opt("-fuse-jex=vantor"):
      ds.use_jex = ".vantor";
      break;
    case opt("-fwpa"):
      ds.flag_wpa = "";
      break;
    case opt("-no-canonical-prefixes"):
      // process_command has already acted on this option in an early scan, before it computed the
      // prefixes.
      do_save = false;
      break;
    case opt("-o"):
      ds.have_o = 1;
      ds.output_file = arg;
      ds.save_temps_output = xstrdup(arg);
      break;
    case opt("-print-libhalc-file-name"):
      ds.print_file_name = "libhalc.a";
      do_save = false;
      break;
    // These are requests to the driver itself and are not recorded as switches. Two of them carry
    // a name that has to be kept.
    case opt("-pass-exit-codes"): case opt("-print-file-name="): case opt("-print-multi-directory"):
    case opt("-print-multi-lib"): case opt("-print-multi-os-directory"): case opt("-print-multiarch"):
    case opt("-print-prog-name="): case opt("-print-search-dirs"): case opt("-print-sysroot"):
    case opt("-print-sysroot-headers-suffix"): case opt("-time"): case opt("-wrapper"):
      if (d->option_index == opt("-print-file-name=")) ds.print_file_name = arg;
      if (d->option_index == opt("-print-prog-name=")) ds.print_prog_name = arg;
      do_save = false;
      break;
    case opt("-save-temps"):
      ds.save_temps = save_temps_cwd;
      validated = true;
      break;
    case opt("-save-temps="):
      if (strcmp(arg, "cwd") == 0)
        ds.save_temps = save_temps_cwd;
      else if (strcmp(arg, "obj") == 0 || strcmp(arg, "object") == 0)
        ds.save_temps = save_temps_obj;
      else
        fatal_error(UNKNOWN_LOCATION, "%qs is an unknown -save-temps option", d->canonical_form[0]);
      break;
    case opt("-specs="):
      user_specs.push(arg);
      validated = true;
      break;
    case opt("-time="):
      // A repeated option closes the earlier file, so the last one wins. Append mode keeps the
      // reports of previous runs.
      if (ds.report_times_to_file) fclose(ds.report_times_to_file);
      ds.report_times_to_file = fopen(arg, "a");
      do_save = false;
      break;
    case opt("-x"):
      if (strcmp(arg, "none") == 0) {
        ds.spec_lang = nullptr;
      } else {
        ds.spec_lang = arg;
        // Remembers how many inputs came before this -x. If the count is still the same at the
        // end, process_command warns that the option had no effect.
        ds.last_language_n_infiles = n_infiles;
      }
      do_save = false;
      break;
    default:
      break;
  }
  if (do_save) save_switch(d, validated, true);
  return true;
}

// Returns false once the option has been recorded, and true to hand it back to the caller as not
// dealt with.
bool keep_unknown_option(const decoded_option* d) {
  const char* text = d->canonical_form[0];
  // An unknown "-Wno-" option is recorded as known, unlike other unknown options, which are
  // recorded with known set to false.
  if (strncmp(text, "-Wno-", 5) == 0 && !(d->errors & error_negative_rejected)) {
    record_switch(text, 0, nullptr, false, true);
    return false;
  }
  if (d->option_index == option_unknown && !(d->errors & error_negative_rejected)) {
    record_switch(text, 0, nullptr, false, false);
    return false;
  }
  return true;
}

bool driver_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc, const option_handler_set*);
// Declared early because keep_wrong_language_option uses this table and the table in turn points
// to that function.
extern const option_handler_set common_only_handlers;

void keep_wrong_language_option(const decoded_option* d, uint32_t) {
  const option_descriptor& o = option_table[d->option_index];
  // An option the driver must reject is reported and never reaches the switch table.
  if (o.attribute_bits & OA_REJECT_DRIVER) {
    diag_error("unrecognized command line option %qs", d->source_text);
    return;
  }
  // Language-independent and target options go on to the compilers proper,
  // but the driver checks them first (parameters, sanitizer lists, debug
  // levels), so that a bad value is reported once, by the driver.
  if ((o.class_flags & (CL_COMMON | CL_TARGET)) &&
      !handle_decoded_option(&global_options, &global_options_set, d, CL_DRIVER, 0,
                             UNKNOWN_LOCATION, &common_only_handlers, false)) {
    diag_error("unrecognized command line option %qs", d->source_text);
    return;
  }
  save_switch(d, false, true);
}

// The 3 is the number of handler entries in use and has to change together with the list.
const option_handler_set driver_handlers = {
    keep_unknown_option,
    keep_wrong_language_option,
    3,
    {{driver_handle_option, CL_DRIVER},
     {common_handle_option, CL_COMMON},
     {target_handle_option, CL_TARGET}},
};

// Leaves out driver_handle_option, whose default case records the switch.
// keep_wrong_language_option records it itself after the check, so including that handler here
// could store it twice.
const option_handler_set common_only_handlers = {
    keep_unknown_option,
    keep_wrong_language_option,
    2,
    {{common_handle_option, CL_COMMON}, {target_handle_option, CL_TARGET}, {nullptr, 0}},
};

// Runs once, on the first call of suggest_option. Options that take a fixed set of values are
// expanded to one candidate per value, so a misspelled value can be matched too.
void build_option_suggestions() {
  halc_assert(!option_suggestions);
  option_suggestions = new candidate_list;
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor& o = option_table[i];
    if (i == opt("-fsanitize=") || i == opt("-fsanitize-recover=")) {
      for (const sanitizer_entry& e : sanitizer_table) {
        // The entry whose mask has all bits set is offered for -fsanitize= only in its negative
        // form; for -fsanitize-recover= it is offered like the others.
        if (i == opt("-fsanitize=") && e.mask == 0xffffffffu)
          add_misspelling_candidates(option_suggestions, i, concat("-fno-sanitize=", e.name, nullptr));
        else
          add_misspelling_candidates(option_suggestions, i, concat(o.option_text, e.name, nullptr));
      }
    } else if (o.variable_type == var_enum) {
      // The value list ends at the entry with a null text.
      for (const option_enum_value* v = option_enums[o.enum_index].values; v->text; ++v)
        add_misspelling_candidates(option_suggestions, i, concat(o.option_text, v->text, nullptr));
    } else {
      add_misspelling_candidates(option_suggestions, i, o.option_text);
    }
  }
}

}  // namespace

// These four options are only recorded. Running their handler would overwrite fields of ds, such
// as compare_debug or output_file, that were settled from the user's own command line.
void handle_self_spec_option(decoded_option* d) {
  uint32_t i = d->option_index;
  if (i == opt("-fcompare-debug") || i == opt("-fcompare-debug-second") ||
      i == opt("-fcompare-debug=") || i == opt("-o")) {
    save_switch(d, false, true);
    return;
  }
  read_cmdline_option(&global_options, &global_options_set, d, UNKNOWN_LOCATION, CL_DRIVER,
                      &driver_handlers);
  // Makes sure the table exists and ends in a null entry even when the option just read recorded
  // no switch, in which case the array may still be null.
  if (n_switches + 1 >= n_switches_alloc) {
    n_switches_alloc = n_switches_alloc ? n_switches_alloc * 2 : 16;
    switches = static_cast<switch_entry*>(xrealloc(switches, sizeof(switch_entry) * n_switches_alloc));
  }
  switches[n_switches] = {nullptr, nullptr, 0, false, false, 0};
}

// The candidate list is built lazily, so a run without a misspelled option does not pay for it.
const char* suggest_option(const char* text) {
  if (!option_suggestions) build_option_suggestions();
  return closest_of(text, option_suggestions->items, option_suggestions->count);
}

// Appends one switch. The argument array is copied, but the strings it points to and text itself
// are shared and must live as long as the table.
void record_switch(const char* text, int n_args, const char** args, bool validated, bool known) {
  if (n_switches + 1 >= n_switches_alloc) {
    n_switches_alloc = n_switches_alloc ? n_switches_alloc * 2 : 16;
    switches = static_cast<switch_entry*>(xrealloc(switches, sizeof(switch_entry) * n_switches_alloc));
  }
  switch_entry& s = switches[n_switches++];
  // Skips the leading dash: "-O2" is stored as "O2". export_driver_options puts the dash back.
  s.part1 = text + 1;
  if (n_args) {
    // One slot more than n_args holds the null that ends the list; readers loop until they find it
    // and have no count to go by.
    s.args = static_cast<const char**>(xmalloc(sizeof(char*) * (n_args + 1)));
    for (int i = 0; i < n_args; ++i) s.args[i] = args[i];
    s.args[n_args] = nullptr;
  } else {
    s.args = nullptr;
  }
  s.live_cond = 0;
  s.validated = validated;
  s.known = known;
  s.ordering = 0;
  switches[n_switches] = {nullptr, nullptr, 0, false, false, 0};
}

// The order matters: prefixes first, then the language hook, which may replace the options, then
// the options in order, and last the checks that need the complete line. Both counts restart at 0,
// while the arrays keep their storage.
void process_command(unsigned count, decoded_option* opts) {
  const char* env_prefix = env.getenv("HALC_EXEC_PREFIX");
  n_switches = 0;
  n_infiles = 0;
  ds.added_libraries = 0;
  {
    std::string v = driver_release;
    // Keeps the release up to the first space: "9.1 beta" gives "9.1". Without a space the whole
    // string is used.
    compiler_version = xstrdup(v.substr(0, v.find(' ')).c_str());
  }
  // Scanned ahead because the choice between the two prefix functions below is needed before the
  // options are handled.
  for (unsigned i = 1; i < count; ++i)
    if (opts[i].option_index == opt("-no-canonical-prefixes")) ds.no_canonical_prefixes = true;
  const char* argv0 = opts[0].argument;
  auto relative = [&](const char* from, const char* to) -> char* {
    return ds.no_canonical_prefixes ? make_relative_prefix_nolinks(argv0, from, to)
                                    : make_relative_prefix(argv0, from, to);
  };
  if (env_prefix) {
    exec_prefix_override = env_prefix;
    // The variable names a directory, and make_relative_prefix expects the path of a program, so
    // "halc" is appended as a program name.
    char* l = make_relative_prefix(concat(env_prefix, "halc", nullptr), standard_exec_prefix(),
                                   standard_libexec_prefix());
    libexec_prefix = l ? l : standard_libexec_prefix();
  } else {
    exec_prefix_override = relative(standard_bindir_prefix(), standard_exec_prefix());
    char* l = relative(standard_bindir_prefix(), standard_libexec_prefix());
    libexec_prefix = l ? l : standard_libexec_prefix();
    // Exported so that child processes find the same installation without working it out from
    // their own path.
    if (exec_prefix_override) env.xput(concat("HALC_EXEC_PREFIX=", exec_prefix_override, nullptr));
  }
  // Receives the addresses of the array and its count, so it can replace both. The loops that
  // follow must use the updated values.
  lang_specific_driver(&opts, &count, &ds.added_libraries);
  if (exec_prefix_override) {
    size_t len = strlen(exec_prefix_override);
    const char* tail = "/lib/halc/";
    size_t tl = strlen(tail);
    // Cuts the tail to get the installation root: "/opt/h/lib/halc/" has 16 characters and the
    // tail 10, which leaves the first 6, "/opt/h". A prefix equal to the tail is left whole.
    if (len > tl && strcmp(exec_prefix_override + len - tl, tail) == 0) len -= tl;
    set_standard_prefix(exec_prefix_override, len);
    insert_prefix(&exec_prefixes, libexec_prefix, "HALC", 1, 0, 0);
    insert_prefix(&startfile_prefixes, exec_prefix_override, "HALC", 1, 0, 0);
  }
  // Splits a colon-separated variable into directories, each ending in a slash. An empty element
  // means the current directory, so ":/opt/x" gives "./" and "/opt/x/". An unset variable adds
  // nothing.
  auto add_env_path = [](const char* var, search_path* a, search_path* b, int os) {
    const char* v = env.getenv(var);
    if (!v) return;
    std::string s = v;
    size_t pos = 0;
    for (;;) {
      size_t c = s.find(':', pos);
      std::string e = s.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
      if (e.empty()) e = "./";
      else if (e.back() != '/') e += '/';
      char* d = xstrdup(e.c_str());
      insert_prefix(a, d, nullptr, 1, 0, os);
      if (b) insert_prefix(b, d, nullptr, 1, 0, 0);
      if (c == std::string::npos) break;
      pos = c + 1;
    }
  };
  add_env_path("COMPILER_PATH", &exec_prefixes, &include_prefixes, 0);
  // The library variables describe the host's directories, so they are read only when this is not
  // a cross compiler.
  if (strcmp(cross_compile, "0") == 0) {
    add_env_path("LIBRARY_PATH", &startfile_prefixes, nullptr, 1);
    add_env_path("LPATH", &startfile_prefixes, nullptr, 1);
  }
  // No input count equals -1, so the warning about a trailing -x cannot fire unless an -x with a
  // language was seen.
  ds.last_language_n_infiles = -1;
  // Set before any option is handled, so the handlers see these flags wherever -c, -S or -E stands
  // on the line.
  for (unsigned i = 1; i < count; ++i) {
    uint32_t x = opts[i].option_index;
    if (x == opt("-E") || x == opt("-S") || x == opt("-c")) ds.have_c = 1;
    if (x == opt("-E")) ds.have_E = 1;
  }
  for (unsigned i = 1; i < count; ++i) {
    decoded_option* d = &opts[i];
    if (d->option_index == option_input_file) {
      const char* arg = d->argument;
      // Accepts "name@offset". For "obj.a@0x40" the text after the last '@' must be a complete
      // number, decimal, octal or hex, and "obj.a" must exist; then only that part is used for the
      // existence check.
      const char* at = strrchr(arg, '@');
      std::string fname = arg;
      if (at && at != arg) {
        char* end;
        strtol(at + 1, &end, 0);
        if (*end == 0 && end != at + 1) {
          std::string base(arg, static_cast<size_t>(at - arg));
          if (base != "-" && access(base.c_str(), F_OK) == 0) fname = base;
        }
      }
      if (strcmp(arg, "-") != 0 && access(fname.c_str(), F_OK) != 0) {
        if (arg[0] == '@' && access(arg + 1, F_OK) != 0)
          diag_error("%s: %m", arg + 1);
        else
          diag_error("%s: %m", arg);
      } else {
        // The full argument is stored, offset included, together with the language in force at
        // this point of the line.
        add_infile(arg, ds.spec_lang);
      }
      continue;
    }
    read_cmdline_option(&global_options, &global_options_set, d, UNKNOWN_LOCATION, CL_DRIVER,
                        &driver_handlers);
  }
  if (ds.output_file && strcmp(ds.output_file, "-") != 0 && strcmp(ds.output_file, "/dev/null") != 0) {
    if (!*ds.output_file) fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");
    // Resolved paths are compared, so the clash is also found when input and output reach the same
    // file through a link or a different spelling.
    char* out_real = lrealpath(ds.output_file);
    for (int i = 0; i < n_infiles; ++i) {
      if (infiles[i].language && infiles[i].language[0] == '*') continue;
      char* in_real = lrealpath(infiles[i].name);
      if (strcmp(in_real, out_real) == 0)
        fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", ds.output_file);
      free(in_real);
    }
    free(out_real);
  } else if (ds.output_file && !*ds.output_file) {
    fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");
  }
  if (ds.save_temps == save_temps_obj && ds.save_temps_output) {
    // Cuts the extension off the output name but keeps its directory: for "out/foo.o" the dot is
    // at offset 7 and the prefix becomes "out/foo". Only a dot in the last path component counts.
    const char* base = lbasename(ds.save_temps_output);
    const char* dot = strrchr(base, '.');
    size_t len = dot ? static_cast<size_t>(dot - ds.save_temps_output) : strlen(ds.save_temps_output);
    ds.output_name_prefix = xstrdup_bounded(ds.save_temps_output, len);
    ds.output_name_prefix_len = len;
  } else {
    ds.save_temps_output = nullptr;
  }
  // Intermediate files cannot be kept when the stages are connected by pipes, so saving them wins.
  if (ds.save_temps != save_temps_none && opt_flag(OV_use_pipes)) {
    diag_warning_at(UNKNOWN_LOCATION, 0, "-pipe ignored because -save-temps specified");
    global_options.vars[OV_use_pipes] = 0;
  }
  if (ds.compare_debug < 0) ds.compare_debug = 0;
  if (ds.compare_debug == 0) {
    const char* hc = env.getenv("HALC_COMPARE_DEBUG");
    // A value starting with '-' is taken as the options for the second compilation; other values
    // except "" and "0" stand for "-gtoggle". The codes 2 and 3 mark that the request came from
    // the environment.
    if (hc && hc[0] == '-') {
      ds.compare_debug = 2;
      ds.compare_debug_opt = hc;
    } else if (hc && *hc && strcmp(hc, "0") != 0) {
      ds.compare_debug = 3;
      ds.compare_debug_opt = "-gtoggle";
    }
  }
  // Without a relocated prefix the standard directories are used. Their last number but one
  // demands a machine suffix, so the bare directories are not searched through these entries.
  if (!exec_prefix_override) {
    insert_prefix(&exec_prefixes, libexec_prefix, "HALC", 1, 1, 0);
    insert_prefix(&exec_prefixes, libexec_prefix, "MORVANE", 1, 2, 0);
    insert_prefix(&exec_prefixes, standard_exec_prefix(), "MORVANE", 1, 2, 0);
    insert_prefix(&startfile_prefixes, standard_exec_prefix(), "MORVANE", 1, 1, 0);
  }
  {
    // Climbs four levels from the versioned directory: "/usr/lib/halc/" with machine "m" and
    // release "1" gives "/usr/lib/halc/m/1/../../../../m/", which is "/usr/m/".
    std::string tool = std::string(exec_prefix_override ? exec_prefix_override : standard_exec_prefix()) +
                       driver_machine + "/" + driver_release + "/../../../../" + driver_machine + "/";
    insert_prefix(&exec_prefixes, xstrdup((tool + "bin/").c_str()), "MORVANE", 1, 0, 0);
    insert_prefix(&startfile_prefixes, xstrdup((tool + "lib/").c_str()), "MORVANE", 1, 0, 1);
  }
  // Equal counts mean that nothing was added to the input list after the last -x. Linker options
  // count as entries too.
  if (ds.last_language_n_infiles == n_infiles && ds.spec_lang)
    diag_warning_at(UNKNOWN_LOCATION, 0, "%<-x %s%> after last input file has no effect", ds.spec_lang);
  if (ds.compare_debug == 2 || ds.compare_debug == 3) {
    // A request from the environment has no switch yet, so one is recorded here, and the mode
    // becomes 1 as if it had been given on the command line.
    record_switch(concat("-fcompare-debug=", ds.compare_debug_opt, nullptr), 0, nullptr, false, true);
    ds.compare_debug = 1;
  }
  if (ds.print_subprocess_help || ds.print_help_list || ds.print_version) {
    // Replaces the inputs with a single dummy, so there is exactly one whether the user named none
    // or several.
    n_infiles = 0;
    add_infile("help-dummy", "c");
  }
  {
    // True only if every argument is --version or --help. For one --version, count and allowed are
    // both 2; adding a file makes count 3 and the result false.
    unsigned allowed = 1;
    for (unsigned i = 1; i < count; ++i)
      if (opts[i].option_index == opt("--version") || opts[i].option_index == opt("--help")) ++allowed;
    ds.spec_undefvar_allowed = count == allowed;
  }
  // A line without switches leaves the table null. The zeroed allocation gives readers an array
  // whose first entry is already the terminator.
  if (!switches) {
    n_switches_alloc = 16;
    switches = static_cast<switch_entry*>(xcalloc(n_switches_alloc, sizeof(switch_entry)));
  }
  // Adds an entry only to get the array allocated, then resets the count, leaving an empty list
  // that still ends in null.
  if (!infiles) add_infile(nullptr, nullptr), n_infiles = 0;
}

// Packs the switches into one variable as shell-quoted words.
void export_driver_options() {
  std::string s = "COLLECT_HALC_OPTIONS=";
  bool first = true;
  auto quoted = [&](const char* t) {
    s += '\'';
    for (const char* p = t; *p; ++p) {
      // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
      // quote and reopens it: it's becomes 'it'\''s'.
      if (*p == '\'')
        s += "'\\''";
      else
        s += *p;
    }
    s += '\'';
  };
  if (ds.target_system_root_changed) {
    s += "'--sysroot=";
    s += ds.target_system_root;
    s += "'";
    if (n_switches) s += ' ';
  }
  for (int i = 0; i < n_switches; ++i) {
    if (!first) s += ' ';
    first = false;
    // A removed switch is left out unless it is also marked to be kept for this variable.
    if ((switches[i].live_cond & state_removed) && !(switches[i].live_cond & state_keep_in_options))
      continue;
    s += "'-";
    for (const char* p = switches[i].part1; *p; ++p) {
      if (*p == '\'')
        s += "'\\''";
      else
        s += *p;
    }
    s += '\'';
    if (switches[i].args)
      for (const char** a = switches[i].args; *a; ++a) {
        s += ' ';
        quoted(*a);
      }
  }
  env.xput(xstrdup(s.c_str()));
}

const char* env_manager::getenv(const char* name) {
  const char* v = ::getenv(name);
  if (debug) fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, v ? v : "NULL");
  return v;
}

namespace {
// One environment value as it was before an xput. A null value means the variable was not set.
struct saved_env {
  char* name;
  char* value;
  saved_env* next;
};
saved_env* saved_list = nullptr;
}  // namespace

// Sets a NAME=value string. The environment uses the string itself and not a copy, so the caller
// must pass memory that stays allocated and unchanged.
void env_manager::xput(const char* text) {
  if (debug) fprintf(stderr, "env_manager::xput (%s)\n", text);
  if (ds.verbose_flag) fprintf(stderr, "%s\n", text);
  if (restore) {
    const char* eq = strchr(text, '=');
    halc_assert(eq);
    char* name = xstrdup_bounded(text, static_cast<size_t>(eq - text));
    // The old value is copied before putenv replaces it. Entries go to the front of the list, one
    // per call, even for a name saved before.
    const char* old = ::getenv(name);
    saved_env* e = static_cast<saved_env*>(xmalloc(sizeof *e));
    e->name = name;
    e->value = old ? xstrdup(old) : nullptr;
    e->next = saved_list;
    saved_list = e;
    if (debug) fprintf(stderr, "saving old value: %s\n", e->value ? e->value : "");
  }
  putenv(const_cast<char*>(text));
}

// Runs from the newest entry to the oldest, so the original value is written last. If an unset A
// was set to 1 and then 2, this sets it to 1 and then unsets it.
void env_manager::restore_all() {
  halc_assert(restore);
  for (saved_env* e = saved_list; e; e = e->next) {
    if (debug) fprintf(stderr, "restoring saved key: %s value: %s\n", e->name, e->value ? e->value : "");
    if (e->value)
      setenv(e->name, e->value, 1);
    else
      unsetenv(e->name);
  }
  saved_list = nullptr;
}

// The switch tables of the two compilations of -fcompare-debug.
switch_table_state compare_debug_tables[2];

namespace {
// Captures the pointer and counts, not the entries. It goes stale once record_switch has to grow
// the array.
switch_table_state current_table() { return {switches, n_switches, n_switches_alloc}; }
// The table being replaced is not freed, so a caller that still needs it must have captured it
// first.
void install_table(const switch_table_state& t) {
  switches = t.switches;
  n_switches = t.count;
  n_switches_alloc = t.capacity;
}
// Duplicates the entries so that one table can change without the other. The strings and argument
// arrays they point to remain shared.
switch_table_state copy_table() {
  switch_table_state t{static_cast<switch_entry*>(xmalloc(sizeof(switch_entry) * (n_switches_alloc ? n_switches_alloc : 1))),
                       n_switches, n_switches_alloc};
  // The extra entry is the null terminator.
  memcpy(t.switches, switches, sizeof(switch_entry) * (n_switches + 1));
  return t;
}
}  // namespace

// Applies the same self spec twice from the same starting switches, once for each compilation, and
// leaves the first table installed. If this driver run is itself the second compilation, only the
// second half runs, on the live table, and compare_debug stays negated.
void setup_compare_debug_tables() {
  switch_table_state first{}, saved{};
  if (!ds.compare_debug_second) {
    // Copied before the first self spec runs, because that may change entries in place or
    // reallocate the array.
    saved = copy_table();
    apply_self_spec("%:compare-debug-self-opt()");
    first = current_table();
    install_table(saved);
  }
  int mode = ds.compare_debug;
  save_temps_mode st = ds.save_temps;
  // The negative sign selects the second compilation while the self spec is evaluated. save_temps
  // is switched off for that time only.
  ds.compare_debug = -mode;
  ds.save_temps = save_temps_none;
  apply_self_spec("%:compare-debug-self-opt()");
  ds.save_temps = st;
  if (!ds.compare_debug_second) {
    compare_debug_tables[1] = current_table();
    // Published only after both variants are complete; mode and table then go back to the first
    // compilation.
    compare_debug_tables[0] = first;
    ds.compare_debug = mode;
    install_table(first);
  }
}

// Takes 0 for the first compilation and 1 for the second. The tables must have been filled by
// setup_compare_debug_tables, which does not fill them when ds.compare_debug_second is set.
void use_compare_debug_table(int which) { install_table(compare_debug_tables[which]); }
