// The option library's routines for the compilers proper: level defaults,
// help listings, the final checks, the struct debug selection and the
// small predicates and path helpers.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "options/opts.h"

namespace {

const uint32_t c_mask = CL_C | CL_COMMON | CL_TARGET;
const option_handler_set no_handlers = {nullptr, nullptr, 0, {}};

// The initialiser of a static local runs once per process, so any number of records can call this.
// Parameters are set up before they are frozen, and the diagnostic context is told how many
// options there are.
void set_up_library() {
  static bool done = [] {
    global_init_params();
    freeze_params();
    diagnostic_context_setup(the_diag_context, static_cast<int>(option_count));
    return true;
  }();
  (void)done;
}

// Bundles the option values with the parallel record of which ones were set explicitly, and
// releases both at the end of the scope. The library has to be set up before init_options_struct
// fills the pair.
struct record {
  halc_options opts{}, set{};
  record() {
    set_up_library();
    init_options_struct(&opts, &set);
  }
  ~record() {
    release_options_struct(&opts);
    release_options_struct(&set);
  }
  // Returns a reference, so tests can both plant and read values. The lookup wants the text
  // without its dash, and the text must name an option valid under c_mask, because the result
  // directly indexes the table.
  intptr_t& of(const char* text) {
    return opts.vars[option_table[lookup_option_text(text + 1, c_mask)].variable_offset];
  }
  int param(const char* name) {
    unsigned i;
    EXPECT_TRUE(lookup_param(name, &i)) << name;
    return opts.params[i];
  }
  // Decodes and handles the words as a compiler proper would.
  void given(std::vector<const char*> words) {
    // Word 0 stands for the program name, which is why the loop below starts at 1.
    words.insert(words.begin(), "frent");
    decoded_option* d;
    unsigned n;
    decode_argument_vector(static_cast<int>(words.size()), words.data(), c_mask, &d, &n);
    for (unsigned i = 1; i < n; ++i)
      handle_decoded_option(&opts, &set, &d[i], c_mask, 0, UNKNOWN_LOCATION, &no_handlers, false);
  }
};

TEST(level_defaults, follow_the_level_and_its_mode) {
  struct row {
    std::vector<const char*> words;
    std::vector<std::pair<const char*, int>> options;
    std::vector<std::pair<const char*, int>> params;
    const char* error;
  };
  // The first row keeps 7 in -fvect-cost-model=, the mark planted below, since that option has no
  // negative form. In -O3 -Os -O1 the last level wins: -finline-functions is off again and
  // min-crossjump-insns is 5, not the 1 of -Os. -fopenacc brings in -fipa-pta without any level,
  // and the malformed -Ox reports an error and leaves -fdefer-pop off.
  const row rows[] = {
      // A row that does not apply turns its option off, unless the option
      // has no negative form.
      {{}, {{"-fdefer-pop", 0}, {"-fomit-frame-pointer", 0}, {"-fvect-cost-model=", 7}},
       {{"loop-invariant-max-bbs-in-loop", 1000}, {"max-fields-for-field-sensitive", 0}}, nullptr},
      {{"-O"}, {{"-fdefer-pop", 1}, {"-fomit-frame-pointer", 1}, {"-fif-conversion", 1}, {"-fgcse", 0}},
       {}, nullptr},
      {{"-O2"}, {{"-fgcse", 1}, {"-fschedule-insns", 1}, {"-fvect-cost-model=", 1},
                 {"-freorder-blocks-algorithm=", 1}, {"-ftree-loop-vectorize", 0}, {"-finline-functions", 0}},
       {{"max-fields-for-field-sensitive", 100}, {"loop-invariant-max-bbs-in-loop", 10000}}, nullptr},
      {{"-Os"}, {{"-fschedule-insns", 0}, {"-finline-functions", 1}, {"-fgcse", 1}},
       {{"min-crossjump-insns", 1}}, nullptr},
      {{"-O3"}, {{"-fvect-cost-model=", 2}, {"-fpeel-loops", 1}, {"-ffast-math", 0}},
       {{"allow-store-data-races", 0}}, nullptr},
      {{"-Ofast"}, {{"-ffast-math", 1}, {"-fpeel-loops", 1}}, {{"allow-store-data-races", 1}}, nullptr},
      {{"-Og"}, {{"-fif-conversion", 0}, {"-fdefer-pop", 1}, {"-fschedule-insns", 0}},
       {{"max-combine-insns", 2}}, nullptr},
      {{"-O3", "-Os", "-O1"}, {{"-fgcse", 0}, {"-finline-functions", 0}}, {{"min-crossjump-insns", 5}}, nullptr},
      {{"-O999"}, {{"-fpeel-loops", 1}}, {}, nullptr},
      {{"-fopenacc"}, {{"-fipa-pta", 1}}, {}, nullptr},
      {{"-Ox"}, {{"-fdefer-pop", 0}}, {},
       "argument to '-O' should be a non-negative integer, 'g', 's' or 'fast'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.words.empty() ? "no level" : r.words[0]);
    record rec;
    // Every option of the check starts out with a mark, so that a value
    // written by the defaults shows.
    for (const auto& [text, value] : r.options) rec.of(text) = 7;
    // The words are decoded but not handled, so a value that changes was written by
    // apply_level_defaults, which finds the level in the decoded records itself.
    std::vector<const char*> words = r.words;
    words.insert(words.begin(), "frent");
    decoded_option* d;
    unsigned n;
    decode_argument_vector(static_cast<int>(words.size()), words.data(), c_mask, &d, &n);
    testing::internal::CaptureStderr();
    apply_level_defaults(&rec.opts, &rec.set, d, n, UNKNOWN_LOCATION, c_mask, &no_handlers);
    std::string err = testing::internal::GetCapturedStderr();
    if (r.error) {
      EXPECT_NE(err.find(r.error), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    for (const auto& [text, value] : r.options) EXPECT_EQ(rec.of(text), value) << text;
    for (const auto& [name, value] : r.params) EXPECT_EQ(rec.param(name), value) << name;
  }
  // A parameter the user set keeps its value.
  record rec;
  unsigned i;
  ASSERT_TRUE(lookup_param("max-fields-for-field-sensitive", &i));
  // Both halves are needed: the value itself and the mark in set that makes it explicit. With the
  // mark, -O2 must leave 3 in place where the table above expects 100.
  rec.opts.params[i] = 3;
  rec.set.params[i] = 1;
  const char* words[] = {"frent", "-O2"};
  decoded_option* d;
  unsigned n;
  decode_argument_vector(2, words, c_mask, &d, &n);
  apply_level_defaults(&rec.opts, &rec.set, d, n, UNKNOWN_LOCATION, c_mask, &no_handlers);
  EXPECT_EQ(rec.opts.params[i], 3);
}

TEST(help_listings, headings_items_states_and_wrapping) {
  // Fixes the width the listing wraps at, so the expected text does not depend on the terminal.
  setenv("COLUMNS", "80", 1);
  record rec;
  rec.given({"-mthumb", "-mcpu=cortex-a9"});
  testing::internal::CaptureStdout();
  print_specific_help(CL_TARGET, 0, 0, &rec.opts, c_mask);
  std::string target = testing::internal::GetCapturedStdout();
  EXPECT_EQ(target.rfind("The following options are target specific:\n", 0), 0u) << target;
  EXPECT_NE(target.find("\n  -mthumb                     This option lacks documentation. [enabled]\n"),
            std::string::npos) << target;
  EXPECT_NE(target.find("\n  -marm                       This option lacks documentation. [disabled]\n"),
            std::string::npos) << target;
  EXPECT_NE(target.find("\n  -mcpu=                      This option lacks documentation. cortex-a9\n"),
            std::string::npos) << target;
  EXPECT_NE(target.find("\n  -msoft-float                Same as -mfloat-abi=.  Use the latter option\n"
                        "                              instead.\n"),
            std::string::npos) << target;
  // The enums of the listed options follow with their values.
  EXPECT_NE(target.find("\n  Known ARM CPUs (for use with the -mcpu= and -mtune= options):\n    arm1020e "),
            std::string::npos) << target;
  struct row {
    uint32_t include, exclude;
    const char* starts;
    const char* has;
  };
  // The first row depends on the listing printed above: the target options have been shown by
  // then, so asking again yields only the notice. Excluding the other languages changes the
  // heading to options specific to just Fortran, while C++ and Fortran together are announced
  // under C++ alone. The last row excludes so many classes that nothing is left to list.
  const row rows[] = {
      {CL_TARGET, 0, "The following options are target specific:\n",
       " All options with the desired characteristics have already been displayed\n"},
      {CL_PARAMS, 0, "The --param option recognizes the following as parameters:\n",
       "\n  max-combine-insns           default 4 minimum 2 maximum 4\n"},
      {CL_Fortran, CL_LANG_ALL & ~CL_Fortran, "The following options are specific to just the language Fortran:\n",
       "\n  -ffree-form "},
      {CL_CXX | CL_Fortran, 0, "The following options are supported by the language C++:\n", "\n  -frtti "},
      {CL_LANG_ALL, 0, "The following options are language-related:\n", "\n  -fRTS= "},
      {CL_JOINED, CL_LANG_ALL | CL_COMMON | CL_TARGET | CL_WARNING | CL_OPTIMIZATION | CL_DRIVER,
       "The following options take joined arguments:\n",
       " No options with the desired characteristics were found\n"},
  };
  for (const row& r : rows) {
    testing::internal::CaptureStdout();
    print_specific_help(r.include, r.exclude, 0, &rec.opts, c_mask);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(r.starts, 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find(r.has), std::string::npos) << r.starts;
  }
  // Wrapping: at blanks, or after a dash between word characters, within
  // the width less 30; a word longer than that stays whole.
  testing::internal::CaptureStdout();
  // The arguments are the text, the item, the item's length and the total width. A width of 60
  // leaves 30 columns, which "Warn when a comparison between" fills exactly. A width of 48 leaves
  // 18: "abc well-known" takes 14, and "words" would make it 20. The 40-character word stays in
  // one piece although only 20 columns are left.
  print_wrapped_item("Warn when a comparison between signed and unsigned values could go wrong",
                     "-Wsign-compare", 14, 60);
  print_wrapped_item("abc well-known words", "-x", 2, 48);
  print_wrapped_item("averyveryveryverylongwordthatcannotbreak here", "-y", 2, 50);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  -Wsign-compare              Warn when a comparison between\n"
            "                              signed and unsigned values\n"
            "                              could go wrong\n"
            "  -x                          abc well-known\n"
            "                              words\n"
            "  -y                          averyveryveryverylongwordthatcannotbreak\n"
            "                              here\n");
}

// --help= and -Werror= as the compilers proper handle them (the driver's
// own handler deals with both itself).
TEST(help_listings, help_classes_and_werror_of_the_compilers_proper) {
  // An empty out_starts checks nothing, because a prefix of length 0 matches any output; an empty
  // err demands silence on stderr. option_on names a warning that must end up both enabled and
  // classified as an error.
  struct row {
    const char* word;
    const char* out_starts;
    const char* err;
    const char* option_on;
  };
  // A bad word in --help= does not stop the rest: bogus,target reports bogus and still lists the
  // target options. A caret excludes the class after it, and by itself it lacks an argument.
  // -Werror=a, does find an option, but not one that controls warnings.
  const row rows[] = {
      {"--help=warnings,^joined", "The following options control compiler warning messages:\n", "", nullptr},
      {"--help=Fortran", "The following options are supported by the language Fortran:\n", "", nullptr},
      {"--help=^", "", "missing argument to '--help=^'", nullptr},
      {"--help=bogus,target", "The following options are target specific:\n",
       "unrecognized argument to --help= option: 'bogus'", nullptr},
      {"-Werror=bogus", "", "-Werror=bogus: no option -Wbogus", nullptr},
      {"-Werror=a,", "", "-Werror=a,: -Wa, is not an option that controls warnings", nullptr},
      {"-Werror=shadow", "", "", "-Wshadow"},
      {"-pedantic-errors", "", "", "-Wpedantic"},
  };
  // Unlike no_handlers, this set carries common_handle_option for the common options, so that
  // --help= and -Werror= are acted on.
  const option_handler_set handlers = {nullptr, nullptr, 1, {{common_handle_option, CL_COMMON}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    record rec;
    const char* words[] = {"frent", r.word};
    decoded_option* d;
    unsigned n;
    decode_argument_vector(2, words, c_mask, &d, &n);
    ASSERT_EQ(n, 2u);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    handle_decoded_option(&rec.opts, &rec.set, &d[1], c_mask, 0, UNKNOWN_LOCATION, &handlers, false);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, strlen(r.out_starts)), r.out_starts);
    if (*r.err) {
      EXPECT_NE(err.find(r.err), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    if (r.option_on) {
      // On, and its warnings (and those it implies) are errors now.
      EXPECT_EQ(rec.of(r.option_on), 1);
      // The classification is kept in the global context under the option's index, so it outlasts
      // rec; the checks after the loop rely on that.
      uint32_t index = lookup_option_text(r.option_on + 1, c_mask);
      EXPECT_EQ(the_diag_context->classification[index], DIAG_ERROR);
    }
  }
  // -Wshadow brings -Wshadow=local along, and -pedantic-errors brings -Wexpansion-to-defined. No
  // row names -Wunused, so it shows that the errors did not spread to every warning.
  EXPECT_EQ(the_diag_context->classification[opt("-Wshadow=local")], DIAG_ERROR);
  EXPECT_EQ(the_diag_context->classification[opt("-Wexpansion-to-defined")], DIAG_ERROR);
  EXPECT_NE(the_diag_context->classification[opt("-Wunused")], DIAG_ERROR);
  // The context is shared by the tests of this program, so the flag raised by -pedantic-errors is
  // lowered again for later ones.
  the_diag_context->pedantic_errors = false;
}

TEST(final_checks, report_and_mend_inconsistent_settings) {
  struct row {
    std::vector<const char*> words;
    uint32_t sanitize, recover;
    const char* message;  // null: none
    const char* option;
    int value;
  };
  // In a conflicting pair the dependent option gives way: -fsection-anchors drops to 0 under
  // -fno-unit-at-a-time. The same option alone is silent and stays at 1, which shows that the
  // combination triggers the message. Rows with a null option compare the message only.
  const row rows[] = {
      {{"-fno-unit-at-a-time", "-fsection-anchors"}, 0, 0,
       "section anchors must be disabled when unit-at-a-time is disabled", "-fsection-anchors", 0},
      {{"-fno-unit-at-a-time", "-ftoplevel-reorder"}, 0, 0,
       "toplevel reorder must be disabled when unit-at-a-time is disabled", "-ftoplevel-reorder", 0},
      {{"-fno-toplevel-reorder", "-fsection-anchors"}, 0, 0,
       "section anchors must be disabled when toplevel reorder is disabled", "-fsection-anchors", 0},
      {{"-fsection-anchors"}, 0, 0, nullptr, "-fsection-anchors", 1},
      {{"-fovek-tm", "-fnon-call-exceptions"}, 0, 0,
       "transactional memory is not supported with non-call exceptions", nullptr, 0},
      {{"-freorder-blocks-and-partition", "-fexceptions"}, 0, 0,
       "-freorder-blocks-and-partition does not work with exceptions on this architecture",
       "-freorder-blocks-and-partition", 0},
      {{"-freorder-blocks-and-partition", "-funwind-tables"}, 0, 0,
       "-freorder-blocks-and-partition does not support unwind info on this architecture",
       "-freorder-blocks-and-partition", 0},
      {{"-freorder-blocks-and-partition"}, 0, 0, nullptr, "-freorder-blocks-and-partition", 1},
      {{"-flto", "-fno-fat-lto-objects", "-fno-use-linker-plugin"}, 0, 0,
       "-fno-fat-lto-objects are supported only with linker plugin", nullptr, 0},
      {{"-fsplit-stack"}, 0, 0, "'-fsplit-stack' is not supported by this compiler configuration",
       "-fsplit-stack", 0},
      {{}, 0x2 | 0x4, 0, "-fsanitize=address is incompatible with -fsanitize=kernel-address", nullptr, 0},
      {{}, 0x2 | 0x8, 0,
       "-fsanitize=address and -fsanitize=kernel-address are incompatible with -fsanitize=thread", nullptr, 0},
      {{}, 0x10 | 0x8, 0, "-fsanitize=leak is incompatible with -fsanitize=thread", nullptr, 0},
      {{}, 0x100, 0x100, "-fsanitize-recover=unreachable is not supported", nullptr, 0},
      {{"-fsanitize-address-use-after-scope", "-fstack-reuse=all"}, 0x2, 0,
       "-fsanitize-address-use-after-scope requires -fstack-reuse=none option", "-fstack-reuse=", 0},
      {{"-fovek-tm"}, 0x2, 0, "transactional memory is not supported with '-fsanitize=address'", nullptr, 0},
  };
  for (const row& r : rows) {
    // A row without a message must name an option, since one of the two labels the trace.
    SCOPED_TRACE(r.message ? r.message : r.option);
    record rec;
    rec.given(r.words);
    // The sanitizer bits are kept in common_state, not in the record, so each row writes both
    // fields even when they are 0; otherwise the bits of the previous row would still count.
    common_state().sanitize = r.sanitize;
    common_state().sanitize_recover = r.recover;
    testing::internal::CaptureStderr();
    check_final_options(&rec.opts, &rec.set, UNKNOWN_LOCATION);
    std::string err = testing::internal::GetCapturedStderr();
    if (r.message) {
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    if (r.option) {
      EXPECT_EQ(rec.of(r.option), r.value);
    }
  }
  // The dump base goes into the dump directory, else beside the output.
  struct dump_row {
    const char *base, *dir, *aux, *want;
  };
  // The directory d/ goes before the name; without one, out/ is taken from the auxiliary name
  // out/y. /dev/null lends no directory, and an absolute name is left as it is.
  const dump_row dumps[] = {
      {"x.c", "d/", nullptr, "d/x.c"},
      {"x.c", nullptr, "out/y", "out/x.c"},
      {"x.c", nullptr, "/dev/null", "x.c"},
      {"/abs/x.c", "d/", nullptr, "/abs/x.c"},
  };
  for (const dump_row& r : dumps) {
    record rec;
    rec.opts.vars[OV_v_dumpbase] = reinterpret_cast<intptr_t>(r.base);
    rec.opts.vars[OV_v_dumpdir] = reinterpret_cast<intptr_t>(r.dir);
    rec.opts.vars[OV_v_auxbase] = reinterpret_cast<intptr_t>(r.aux);
    check_final_options(&rec.opts, &rec.set, UNKNOWN_LOCATION);
    EXPECT_STREQ(reinterpret_cast<const char*>(rec.opts.vars[OV_v_dumpbase]), r.want);
  }
  // The last row of the first table left a bit in this global state, which would otherwise reach
  // the tests that run later.
  common_state() = common_option_state{};
}

TEST(small_routines, struct_debug_fast_math_names_and_paths) {
  set_up_library();
  struct debug_row {
    const char* text;
    const char* error;
  };
  // sysx starts with the known word sys, so only the remainder x is reported. dir:ord:sys,ind:base
  // fails because sys ranks below base, which would allow more for ind than for dir.
  const debug_row debug_rows[] = {
      {"any", nullptr},
      {"dfn:none,dir:sys,ind:sys", nullptr},
      {"dir:ord:sys,ind:base", "'-femit-struct-debug-detailed=dir:...' must allow at least as much as "
                               "'-femit-struct-debug-detailed=ind:...'"},
      {"bogus", "argument 'bogus' to '-femit-struct-debug-detailed' not recognized"},
      {"sysx", "argument 'x' to '-femit-struct-debug-detailed' unknown"},
  };
  for (const debug_row& r : debug_rows) {
    // Each row starts with all six entries at 3, because the selection is global and would
    // otherwise carry over from the row before.
    struct_debug() = {{{3, 3}, {3, 3}, {3, 3}}};
    testing::internal::CaptureStderr();
    parse_struct_debug_detailed(r.text, 0, nullptr, UNKNOWN_LOCATION);
    std::string err = testing::internal::GetCapturedStderr();
    if (r.error) {
      EXPECT_NE(err.find(r.error), std::string::npos) << r.text << ": " << err;
    } else {
      EXPECT_EQ(err, "") << r.text;
    }
  }
  struct_debug() = {{{3, 3}, {3, 3}, {3, 3}}};
  // Items apply from left to right: sys sets the entries to 1, then dfn:gen:none lowers [0][1]
  // alone to 0. Its neighbour [0][0] stays at 1.
  parse_struct_debug_detailed("sys,dfn:gen:none", 0, nullptr, UNKNOWN_LOCATION);
  EXPECT_EQ(struct_debug().allowed[0][1], 0);
  EXPECT_EQ(struct_debug().allowed[0][0], 1);
  EXPECT_EQ(struct_debug().allowed[1][0], 1);
  EXPECT_EQ(struct_debug().allowed[2][1], 1);

  record rec;
  EXPECT_FALSE(fast_math_all_set(&rec.opts));
  rec.given({"-fno-trapping-math", "-fno-signed-zeros", "-fno-math-errno",
             "-funsafe-math-optimizations", "-ffinite-math-only", "-fexcess-precision=fast"});
  EXPECT_TRUE(fast_math_all_set(&rec.opts));
  optimization_snapshot snap;
  // The snapshot is a copy: turning signed zeros back on changes the answer for the live record,
  // while the snapshot still answers from the values saved here.
  save_optimization_snapshot(&rec.opts, &snap);
  EXPECT_TRUE(fast_math_all_set_in_snapshot(&snap));
  rec.given({"-fsigned-zeros"});
  EXPECT_FALSE(fast_math_all_set(&rec.opts));
  EXPECT_TRUE(fast_math_all_set_in_snapshot(&snap));

  struct name_row {
    int option;
    diag_kind original, final_kind;
    bool werror;
    const char* want;
  };
  const int wall = static_cast<int>(opt("-Wall"));
  // -Wall raised from a warning or a pedwarn to an error is named -Werror=all; when it is not
  // raised it keeps its own name. Option 0 stands for no option: a raised warning is then named
  // -Werror only if warnings_as_errors is on, and a diagnostic that was an error from the start
  // gets no name.
  const name_row names[] = {
      {wall, DIAG_WARNING, DIAG_ERROR, false, "-Werror=all"},
      {wall, DIAG_PEDWARN, DIAG_ERROR, false, "-Werror=all"},
      {wall, DIAG_WARNING, DIAG_WARNING, false, "-Wall"},
      {0, DIAG_WARNING, DIAG_ERROR, true, "-Werror"},
      {0, DIAG_WARNING, DIAG_ERROR, false, nullptr},
      {0, DIAG_ERROR, DIAG_ERROR, true, nullptr},
  };
  for (const name_row& r : names) {
    diag_context ctx = *the_diag_context;
    ctx.warnings_as_errors = r.werror;
    char* got = diagnostic_option_name(&ctx, r.option, r.original, r.final_kind);
    if (r.want) {
      EXPECT_STREQ(got, r.want);
    } else {
      EXPECT_EQ(got, nullptr);
    }
    // The name belongs to the caller, and free accepts the null of the unnamed rows.
    free(got);
  }

  struct path_row {
    const char* path;
    const char* base;
    size_t length;
  };
  // The length counts up to the last dot: 8 for file.tar.gz, which is file.tar. A path ending in a
  // slash has an empty base of length 0.
  const path_row paths[] = {
      {"dir/sub/file.tar.gz", "file.tar.gz", 8}, {"file", "file", 4}, {"a.b/c", "c", 1}, {"d/", "", 0}};
  for (const path_row& r : paths) {
    const char* base;
    EXPECT_EQ(base_of_path(r.path, &base), r.length) << r.path;
    EXPECT_STREQ(base, r.base);
  }
  struct strip_row {
    const char *text, *want;
  };
  // Only the last suffix goes, and only a short one: .f90 is cut while .longer stays. A lone
  // trailing dot and a one-letter name are left alone too.
  const strip_row strips[] = {
      {"x.c", "x"}, {"x.cc", "x"}, {"main.f90", "main"}, {"a.tar.gz", "a.tar"}, {"name.longer", "name.longer"},
      {"x.", "x."}, {"c", "c"}};
  for (const strip_row& r : strips) {
    std::string text = r.text;
    // The text is cut inside its own buffer and the string's size stays the same, so the
    // comparison has to go through c_str.
    strip_extension(text.data(), text.size());
    EXPECT_STREQ(text.c_str(), r.want) << r.text;
  }
}

}  // namespace
