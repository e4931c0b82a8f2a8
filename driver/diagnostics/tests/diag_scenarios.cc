// Runs one named diagnostics scenario; the tests compare what it writes to
// standard error and its exit status with golden texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "diagnostics/diagnostic.h"
#include "diagnostics/edit_context.h"
#include "diagnostics/intl.h"

namespace {

// Runs the scenario whose name is the sole argument, writing its diagnostics to standard error.
// The name selects a function from a map; that function calls setup(), adjusts the global
// diagnostic context and reports through it. Scenarios that need source positions take them from a
// line table that at() builds on first use, or, for include chains, from one they build
// themselves. The context and the table are process-wide and nothing resets them, so a process
// runs one scenario. A scenario either returns after diagnostic_shutdown(), giving status 0, or is
// ended inside a reporting call with that call's own status.
linemap_set table;
// Null until at() has run once; "edits" passes it to the edit context only after its first at()
// call.
const char* source_file = nullptr;

// The highest option number the scenarios use is 9, which fits the default of 10 options. Colour
// depends on SCENARIO_COLOR being present, not on its value.
void setup(int options = 10) {
  program_name = "halc";
  diagnostic_context_setup(the_diag_context, options);
  diagnostic_enable_colors(the_diag_context, getenv("SCENARIO_COLOR") ? 1 : 0);
}

// A line table over the file named by SCENARIO_SOURCE.
source_location at(int line, int column) {
  // The null global doubles as the "not built yet" flag, so a scenario that installs its own table
  // must not go through here.
  if (the_line_table == nullptr) {
    linemap_set_init(&table, 1);
    source_file = getenv("SCENARIO_SOURCE");
    linemap_add_map(&table, LC_ENTER, 0, source_file, 1);
    linemap_begin_line(&table, 1000, 200);
    the_line_table = &table;
  }
  return linemap_location_at_line_column(&table, &table.maps.back(), line, column);
}

// Columns c0 to c1 are both included: range(3, 13, 15, 13) covers the three letters of "baz" with
// the caret on the first. The at() arguments are evaluated before the combining call runs, so the
// table is built by then.
source_location range(int line, int c0, int c1, int caret) {
  return adhoc_location_combine(&table, at(line, caret), at(line, c0), at(line, c1), nullptr);
}

int option_enabled(int option, void*) { return option != 9; }
// Returns a heap copy because buf ends with the call; option 4 gives "-Wopt4".
char* option_name(diag_context*, int option, diag_kind, diag_kind) {
  char buf[32];
  snprintf(buf, sizeof buf, "-Wopt%d", option);
  return strdup(buf);
}

// Must stay a real frame: the backtrace test looks for ice_inner directly followed by ice_outer,
// and inlining could merge them.
__attribute__((noinline)) void ice_inner() { internal_error("deep %s", "trouble"); }
__attribute__((noinline)) void ice_outer() {
  ice_inner();
  // A statement after the call keeps it out of tail position, where it could become a jump and
  // take ice_outer off the stack.
  fprintf(stderr, "not reached\n");
}

// The lambdas capture nothing, which is what lets them convert to plain function pointers; they
// share data through the globals.
const std::map<std::string, void (*)()> scenarios = {
    {"ice-backtrace",
     [] {
       setup();
       ice_outer();
     }},
    {"labels",
     [] {
       setup();
       diag_error("unrecognized command-line option %qs", "-fbogus");
       diag_warning(1, "%<-x%> after last input file has no effect");
       // Location 0 means no position, so the line starts with the program name instead of a file.
       diag_note_at(0, "use %<-v%> to see %d lines", 3);
       diag_sorry("%s not implemented", "thing");
       diagnostic_shutdown(the_diag_context);
     }},
    {"directives",
     [] {
       setup();
       diag_error("%2$s %1$s", "world", "hello");
       // Arguments must match the directives in width as well as order, hence the casts for the
       // 64-bit %wd and %wx. %.*s takes two arguments, 3 and "abcdef", and prints "abc"; %Z also
       // takes two, a pointer and a count, and prints nothing for a count of 0.
       diag_error("%.*s|%.2s|%%|%c|%u|%x|%lu|%wd|%wx|%o|%Z|%p", 3, "abcdef", "xyz", 'q', 7u, 255u,
                  9ul, static_cast<int64_t>(-5), static_cast<uint64_t>(255), 8u, nullptr, 0u,
                  nullptr);
       int values[] = {1, 2, 3};
       diag_error("values %Z", values, 3u);
       diag_error("%qs %qc", "a\001b", '\002');
       // %m prints the text for errno, so it is set right before the report, with no call between
       // that could change it.
       errno = ENOENT;
       diag_error("cannot open %s: %m", "f.c");
       // Both the precision and the string are picked by position: argument 1 is the precision 2,
       // argument 2 the string, giving "ab".
       diag_error("%2$.*1$s|", 2, "abc");
       diagnostic_shutdown(the_diag_context);
     }},
    {"werror",
     [] {
       setup();
       the_diag_context->warnings_as_errors = true;
       diag_warning(1, "promoted");
       // Prints 0: the promoted warning is shown as an error but is not counted by this query.
       fprintf(stderr, "errors seen: %d\n", diagnostic_errors_seen());
       diagnostic_shutdown(the_diag_context);
     }},
    {"werror-some",
     [] {
       setup();
       diagnostic_set_option_kind(the_diag_context, 2, DIAG_ERROR, 0);
       diag_warning(2, "classified as an error");
       diag_warning(3, "still a warning");
       // Installed after the first two warnings, so from here on the callback decides; option 9
       // prints nothing and option 4 still passes.
       the_diag_context->option_enabled = option_enabled;
       diag_warning(9, "option 9 is off");
       the_diag_context->show_option = true;
       the_diag_context->option_name = option_name;
       diag_warning(4, "with option name");
       diagnostic_shutdown(the_diag_context);
     }},
    {"history",
     [] {
       setup();
       // Location 0 onwards is error, 100 onwards ignored, 200 onwards error, and the pop at 300
       // returns to the state at the push, which is ignored.
       diagnostic_set_option_kind(the_diag_context, 5, DIAG_ERROR, 0);
       diagnostic_set_option_kind(the_diag_context, 5, DIAG_IGNORED, 100);
       diag_push_classification(the_diag_context);
       diagnostic_set_option_kind(the_diag_context, 5, DIAG_ERROR, 200);
       diag_pop_classification(the_diag_context, 300);
       // Queried out of order, since the lookup goes by location: 250 and 50 are errors, 350 and
       // 150 are silent. The warning is reported while the arguments are evaluated, so its text
       // precedes the "at" line.
       for (source_location loc : {250u, 350u, 150u, 50u})
         fprintf(stderr, "at %u: %d\n", loc, diag_warning_at(loc, 5, "w at %u", loc));
       diagnostic_shutdown(the_diag_context);
     }},
    {"max-errors",
     [] {
       setup();
       the_diag_context->max_errors = 2;
       diag_error("one");
       diag_note_at(0, "a note");
       diag_error("two");
       diag_note_at(0, "notes never stop");
       // The limit of 2 takes effect here: the process ends with status 1 and "three" itself is
       // not printed.
       diag_error("three");
       diag_error("not reached");
     }},
    {"fatal",
     [] {
       setup();
       fatal_error(0, "no input files");
     }},
    {"fatal-errors",
     [] {
       setup();
       the_diag_context->fatal_errors = true;
       diag_error("first");
       diag_error("not reached");
     }},
    {"ice-confused",
     [] {
       setup();
       // An error already reported turns the internal error below into the short "confused by
       // earlier errors" message, still with status 4.
       diag_error("earlier");
       internal_error("in %s", "thing");
     }},
    {"ice",
     [] {
       setup();
       internal_error_no_backtrace("broken %d", 1);
     }},
    {"reentry",
     [] {
       setup();
       // The hook runs while the internal error is being reported, so its warning re-enters the
       // reporter; neither "outer" nor "inside" is printed.
       the_diag_context->internal_error_hook = [](diag_context*, const char*, va_list*) {
         diag_warning(0, "inside");
       };
       internal_error("outer");
     }},
    {"assert",
     [] {
       setup();
       // The leading "../../" does not appear in the message.
       assertion_failed_at("../../driver/diagnostics/src/other.cc", 42, "frob");
     }},
    {"wrap",
     [] {
       setup();
       pp_set_wrap_width(the_diag_context->printer, 40);
       diag_error("a long message that needs to wrap over several lines because it is long");
       the_diag_context->printer->rule = PP_PREFIX_EVERY_LINE;
       diag_warning(0, "another long message that needs to wrap over several lines as well");
       diagnostic_shutdown(the_diag_context);
     }},
    {"excerpt",
     [] {
       setup();
       the_diag_context->show_caret = true;
       the_diag_context->show_column = true;
       diag_error_at(at(3, 9), "expected %<;%>");
       diag_error_at(at(3, 9), "same place: no excerpt");
       {
         ranged_location rloc(&table, range(3, 3, 5, 3));
         rloc.add_range(range(3, 13, 15, 13), false);
         rloc.add_insert_before_hint(at(3, 7), "&");
         rloc.add_replace_hint(at(3, 13), at(3, 15), "qux");
         diag_warning_ranged(&rloc, 0, "ranges and fix-its");
       }
       {
         ranged_location rloc(&table, at(6, 3));
         rloc.add_remove_hint(at(6, 3), at(6, 5));
         rloc.add_range(range(1, 1, 3, 1), false);
         // Switched on after the first fix-its, so just the deletion is also printed in machine
         // form, as 6:3-6:6 with the end column exclusive.
         the_diag_context->parseable_fixits = true;
         diag_note_ranged(&rloc, "two spans and a deletion");
       }
       diagnostic_shutdown(the_diag_context);
     }},
    {"excerpt-more",
     [] {
       setup();
       the_diag_context->show_caret = true;
       {
         // A range over lines 2 to 4 with the caret on line 3.
         ranged_location rloc(&table, at(3, 3));
         rloc.add_range(adhoc_location_combine(&table, at(2, 5), at(2, 5), at(4, 8), nullptr), false);
         diag_error_ranged(&rloc, "multi-line range");
       }
       {
         // A range on lines 1 and a caret on line 6: two spans.
         ranged_location rloc(&table, at(6, 7));
         rloc.add_range(range(1, 5, 8, 5), false);
         diag_warning_ranged(&rloc, 0, "far apart");
       }
       // A caret far to the right of a long line shifts the line left.
       the_diag_context->caret_width = 40;
       // With a width of 40 the excerpt drops 70 columns, putting column 100 at visible column 30.
       diag_error_at(at(8, 100), "far right");
       diagnostic_shutdown(the_diag_context);
     }},
    {"edits",
     [] {
       setup();
       edit_context* edits = new edit_context();
       // Fix-its are gathered as diagnostics are reported, so this must be in place before the
       // first one.
       the_diag_context->edits = edits;
       {
         ranged_location rloc(&table, at(3, 5));
         rloc.add_insert_before_hint(at(3, 3), "(");
         rloc.add_insert_before_hint(at(3, 3), "[");
         rloc.add_replace_hint(at(3, 13), at(3, 15), "qux");
         diag_warning_ranged(&rloc, 0, "fix");
       }
       char* diff = edits->generate_diff(true);
       fputs(diff ? diff : "(no diff)\n", stderr);
       free(diff);
       // The two characters inserted at column 3 move column 16 to 18; replacing "baz" by "qux"
       // keeps the length and adds no shift.
       fprintf(stderr, "column 16 -> %d\n", edits->effective_column(source_file, 3, 16));
       char* text = edits->content(source_file);
       fputs(text ? text : "(no content)\n", stderr);
       free(text);
       // A hint at column 0 invalidates everything.
       {
         ranged_location rloc(&table, at(5, 0));
         rloc.add_insert_before_hint(at(5, 0), "x");
         diag_note_ranged(&rloc, "bad");
       }
       fprintf(stderr, "valid: %d\n", edits->valid());
       diagnostic_shutdown(the_diag_context);
     }},
    {"include-chain",
     [] {
       setup();
       linemap_set_init(&table, 1);
       the_line_table = &table;
       linemap_add_map(&table, LC_ENTER, 0, "main.c", 1);
       // The line begun last before a file is entered becomes its "included from" line: 3 for
       // main.c and 7 for a.h.
       linemap_begin_line(&table, 3, 80);
       linemap_add_map(&table, LC_ENTER, 0, "a.h", 1);
       linemap_begin_line(&table, 7, 80);
       linemap_add_map(&table, LC_ENTER, 0, "b.h", 1);
       source_location loc = linemap_begin_line(&table, 2, 80);
       loc = linemap_location_at_column(&table, 5);
       diag_error_at(loc, "deep inside");
       diag_warning_at(loc, 0, "same file: no chain again");
       the_diag_context->show_column = true;
       linemap_add_map(&table, LC_LEAVE, 0, nullptr, 0);
       loc = linemap_begin_line(&table, 9, 80);
       diag_note_at(linemap_location_at_column(&table, 2), "back in a.h");
       diagnostic_shutdown(the_diag_context);
     }},
    {"colors",
     [] {
       setup();
       diag_error("%qs", "quoted");
       diag_warning(0, "plain %<q%>");
       diag_note_at(0, "note");
       diagnostic_shutdown(the_diag_context);
     }},
    {"quotes",
     [] {
       // The locale has to be in the environment before the message catalog is initialised, as
       // that decides the quote characters.
       if (const char* locale = getenv("SCENARIO_LOCALE")) setenv("LC_ALL", locale, 1);
       init_message_catalog();
       setup();
       diag_error("%qs and %<x%>", "y");
       diagnostic_shutdown(the_diag_context);
     }},
};

}  // namespace

int main(int argc, char** argv) {
  // Checked first because at() on the map throws for an unknown name. Status 2 differs from the 0,
  // 1 and 4 that scenarios end with.
  if (argc != 2 || scenarios.count(argv[1]) == 0) {
    fprintf(stderr, "usage: diag_scenarios NAME\n");
    return 2;
  }
  scenarios.at(argv[1])();
  return 0;
}
