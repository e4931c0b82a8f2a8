/*
 * Turns a message, a kind and a source location into printed output, and ends the process after
 * kinds that allow no continuing. Entry points such as diag_error_at pack their arguments into a
 * diag_info through emit_va or emit_plural_va; diag_report then filters, reclassifies, counts,
 * formats and prints it through the context's printer and callbacks, and
 * diagnostic_action_after_output decides whether to go on. the_diag_context holds the shared
 * state: counts, option classification with its history, the re-entry lock and the printer.
 * diagnostic_context_setup must run before the first report, and diagnostic_shutdown after the
 * last.
 */
#include "diagnostics/diagnostic.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "demangle/demangle.h"
#include "diagnostics/color.h"
#include "diagnostics/edit_context.h"
#include "diagnostics/intl.h"
#include "diagnostics/source_cache.h"
#include "driver-support/backtrace.h"
#include "driver-support/strutil.h"
#include "driver-support/support_assert.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {

diag_context global_context;

struct Kind_row {
  const char* label;
  const char* color;
};

// Indexed by diag_kind, so the rows must follow the order of that enum. N_ only marks the labels
// for translation; diagnostic_build_prefix translates them on use. A null colour leaves the label
// plain.
const Kind_row kind_table[DIAG_LAST_KIND] = {
    {"", nullptr},
    {"", nullptr},
    {N_("fatal error: "), "error"},
    {N_("internal compiler error: "), "error"},
    {N_("error: "), "error"},
    {N_("sorry, unimplemented: "), "error"},
    {N_("warning: "), "warning"},
    {N_("anachronism: "), "warning"},
    {N_("note: "), "note"},
    {N_("debug: "), "note"},
    {N_("pedwarn: "), nullptr},
    {N_("permerror: "), nullptr},
    {N_("error: "), "error"},
    {N_("internal compiler error: "), "error"},
};

// The project's demangler, when it is linked in; frames are shown mangled
// otherwise.  Itanium scheme, parameters, qualifiers, verbose.
constexpr int demangle_options = 0x400B;

// The frames of the report itself are skipped, and the walk ends at the
// driver's entry points.
const char* const module_source_name = "diagnostic.cc";
const char* const walk_end_functions[] = {"main", "driver_main"};
constexpr int max_backtrace_frames = 20;

// A null name, as in the kind_table rows without a colour, must be caught before strlen reads it.
const char* color_of(const diag_context* ctx, const char* name) {
  return name ? color_start(ctx->printer->show_color, name, strlen(name)) : "";
}

const char* color_stop(const diag_context* ctx, const char* name) {
  return name ? color_end(ctx->printer->show_color) : "";
}

// Routes failed assertions of the support code into assertion_failed_at, so that they appear as
// internal compiler errors with a location in the sources.
void install_assert_hook() {
  support_assert_hook = [](const char* file, int line, const char* function) {
    assertion_failed_at(file, line, function);
  };
}

// The arguments behind ap are read while diag_report runs, so the caller may call va_end only
// after this returns. The result tells whether anything was printed.
bool emit_va(ranged_location* rloc, int option, const char* format, va_list* ap, diag_kind kind) {
  diag_info info;
  diagnostic_set_info(&info, format, ap, rloc, kind);
  if (kind == DIAG_WARNING || kind == DIAG_PEDWARN) info.option = option;
  // A permissive error becomes a plain warning or error before diag_report sees it. Carrying
  // permissive_option makes diag_report skip the enabled test and the classification for it.
  if (kind == DIAG_PERMERROR) {
    info.kind = the_diag_context->permissive ? DIAG_WARNING : DIAG_ERROR;
    info.option = the_diag_context->permissive_option;
  }
  return diag_report(the_diag_context, &info);
}

bool emit_plural_va(ranged_location* rloc, int option, int count, const char* singular,
                    const char* plural, va_list* ap, diag_kind kind) {
  diag_info info;
  // ngettext both picks the form for count and translates it, hence the call to the variant that
  // does not translate the format again.
  const char* format = ngettext(singular, plural, static_cast<unsigned long>(count));
  diagnostic_set_info_translated(&info, format, ap, rloc, kind);
  if (kind == DIAG_WARNING) info.option = option;
  return diag_report(the_diag_context, &info);
}

}  // namespace

diag_context* the_diag_context = &global_context;
const char* program_name = "halc";
source_location current_location = 0;
const char* bug_report_url = "<https://velmor.dev/bugs>";

// A positive COLUMNS wins over the terminal. atoi yields 0 for text that is no number, which falls
// through to the ioctl. INT_MAX stands for no known limit.
int query_terminal_columns() {
  const char* s = getenv("COLUMNS");
  if (s != nullptr) {
    int n = atoi(s);
    if (n > 0) return n;
  }
  struct winsize w;
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return INT_MAX;
}

// A value of 80 gives a width of 79, and 0 asks for the terminal's width if the printer writes to
// one. A result of 0 or less, as for value 1, is stored as INT_MAX, which means no limit.
void diagnostic_init_caret_width(diag_context* ctx, int value) {
  int width;
  if (value != 0)
    width = value - 1;
  else if (isatty(fileno(ctx->printer->buffer->stream)))
    width = query_terminal_columns() - 1;
  else
    width = INT_MAX;
  ctx->caret_width = width <= 0 ? INT_MAX : width;
}

void diagnostic_context_setup(diag_context* ctx, int option_count) {
  install_assert_hook();
  ctx->printer = new pp_printer(nullptr, 0);
  for (int& c : ctx->counts) c = 0;
  ctx->warnings_as_errors = false;
  ctx->option_count = option_count;
  ctx->classification = static_cast<diag_kind*>(xcalloc(option_count + 1, sizeof(diag_kind)));
  ctx->history.clear();
  ctx->push_stack.clear();
  ctx->show_caret = false;
  // Looks at the printer's stream when the cutoff is 0, so the printer must exist by now.
  diagnostic_init_caret_width(ctx, ctx->printer->line_cutoff);
  ctx->caret_chars[0] = ctx->caret_chars[1] = ctx->caret_chars[2] = '^';
  ctx->show_option = ctx->abort_on_error = ctx->show_column = false;
  ctx->pedantic_errors = ctx->permissive = false;
  ctx->permissive_option = 0;
  ctx->fatal_errors = ctx->inhibit_warnings = ctx->warn_system_headers = false;
  ctx->max_errors = 0;
  ctx->starter = diag_default_starter;
  ctx->start_span = diag_default_start_span;
  ctx->finalizer = diag_default_finalizer;
  ctx->internal_error_hook = nullptr;
  ctx->option_enabled = nullptr;
  ctx->option_state = nullptr;
  ctx->option_name = nullptr;
  ctx->extra = nullptr;
  ctx->last_location = 0;
  ctx->last_module = nullptr;
  ctx->lock = 0;
  ctx->inhibit_notes = ctx->colorize_source = ctx->show_ruler = ctx->parseable_fixits = false;
  ctx->edits = nullptr;
}

void diagnostic_enable_colors(diag_context* ctx, int value) {
  if (value < 0) value = COLORIZE_AUTO;
  ctx->printer->show_color = colorize_init(value);
}

// The summary has to go out before the printer is deleted. The pointers are nulled after release,
// so a repeated call prints no summary and frees none of them twice, but a report made after this
// would meet a null printer.
void diagnostic_shutdown(diag_context* ctx) {
  if (ctx->counts[DIAG_WARNING_AS_ERROR] != 0 && ctx->printer != nullptr) {
    pp_print_unwrapped(ctx->printer,
                       ctx->warnings_as_errors ? _("%s: all warnings being treated as errors")
                                               : _("%s: some warnings being treated as errors"),
                       program_name);
    pp_end_line_and_flush(ctx->printer);
  }
  file_cache_release();
  free(ctx->classification);
  ctx->classification = nullptr;
  delete ctx->printer;
  ctx->printer = nullptr;
  delete ctx->edits;
  ctx->edits = nullptr;
}

// With location 0 this replaces the option's base kind. With a real location it appends to the
// history instead, so that the change counts only from that point in the source. Returns the kind
// held before, or DIAG_UNSPECIFIED when the option or kind is out of range.
diag_kind diagnostic_set_option_kind(diag_context* ctx, int option, diag_kind kind,
                                     source_location location) {
  if (option < 0 || option >= ctx->option_count || kind >= DIAG_LAST_KIND) return DIAG_UNSPECIFIED;
  diag_kind old = ctx->classification[option];
  if (location == 0) {
    ctx->classification[option] = kind;
    return old;
  }
  // The base kind is made concrete first, because classify falls back on it for places that the
  // new history entry does not cover. An enabled option under warnings_as_errors becomes
  // DIAG_ERROR here, a disabled one DIAG_IGNORED.
  if (old == DIAG_UNSPECIFIED) {
    bool enabled = ctx->option_enabled == nullptr || ctx->option_enabled(option, ctx->option_state);
    ctx->classification[option] = !enabled                ? DIAG_IGNORED
                                  : ctx->warnings_as_errors ? DIAG_ERROR
                                                            : DIAG_WARNING;
  }
  diag_kind previous = ctx->classification[option];
  for (size_t i = ctx->history.size(); i-- > 0;)
    if (ctx->history[i].option == option) {
      previous = ctx->history[i].kind;
      break;
    }
  ctx->history.push_back({location, option, kind});
  return previous;
}

// Only the history length is saved. Entries are never removed on a pop, since diagnostics for
// earlier locations may still need them.
void diag_push_classification(diag_context* ctx) {
  ctx->push_stack.push_back(static_cast<int>(ctx->history.size()));
}

// The mark carries, in its option field, the history length at the matching push. A pop without a
// push stores 0, which sends classify back to the base kinds.
void diag_pop_classification(diag_context* ctx, source_location location) {
  int length = 0;
  if (!ctx->push_stack.empty()) {
    length = ctx->push_stack.back();
    ctx->push_stack.pop_back();
  }
  ctx->history.push_back({location, length, DIAG_POP_MARK});
}

// Warnings promoted to errors are counted under DIAG_WARNING_AS_ERROR and so do not make this
// true.
bool diagnostic_errors_seen() {
  return the_diag_context->counts[DIAG_ERROR] != 0 || the_diag_context->counts[DIAG_SORRY] != 0;
}

// Keeps pointers to args and rloc, so both must stay valid until the report is done. errno is
// captured here, before the reporting code can change it. The format must already be translated.
void diagnostic_set_info_translated(diag_info* info, const char* format, va_list* args,
                                    ranged_location* rloc, diag_kind kind) {
  DIAG_ASSERT(rloc != nullptr);
  info->message = {format, args, errno, nullptr, rloc};
  info->rloc = rloc;
  info->extra = nullptr;
  info->kind = kind;
  info->option = 0;
}

void diagnostic_set_info(diag_info* info, const char* format, va_list* args,
                         ranged_location* rloc, diag_kind kind) {
  diagnostic_set_info_translated(info, _(format), args, rloc, kind);
}

const char* diag_kind_color_name(diag_kind kind) {
  DIAG_ASSERT(kind < DIAG_LAST_KIND);
  return kind_table[kind].color;
}

char* diag_file_name_prefix(const diag_context* ctx, const char* file) {
  return xprintf_alloc("%s%s:%s ", color_of(ctx, "locus"), file, color_stop(ctx, "locus"));
}

char* diag_location_text(diag_context* ctx, source_position pos) {
  const char* start = color_of(ctx, "locus");
  const char* end = color_stop(ctx, "locus");
  if (pos.file == nullptr) return xprintf_alloc("%s%s:%s", start, program_name, end);
  if (strcmp(pos.file, "<built-in>") == 0) return xprintf_alloc("%s%s:%s", start, pos.file, end);
  if (ctx->show_column)
    return xprintf_alloc("%s%s:%d:%d:%s", start, pos.file, pos.line, pos.column, end);
  return xprintf_alloc("%s%s:%d:%s", start, pos.file, pos.line, end);
}

char* diagnostic_build_prefix(diag_context* ctx, diag_info* info) {
  DIAG_ASSERT(info->kind < DIAG_LAST_KIND);
  const char* label = _(kind_table[info->kind].label);
  const char* color = kind_table[info->kind].color;
  char* where = diag_location_text(ctx, info->rloc->position_at(0));
  char* prefix = xprintf_alloc("%s %s%s%s", where, color_of(ctx, color), label,
                               color_stop(ctx, color));
  free(where);
  return prefix;
}

// Tells through which includes the file was reached, innermost first. last_module remembers the
// map handled last, so a run of diagnostics from one map prints its chain only once; it is set
// even when the map has no includer.
void diag_report_include_chain(diag_context* ctx, source_location location) {
  pp_printer* pp = ctx->printer;
  if (pp->need_newline) {
    pp_line_break(pp);
    pp->need_newline = false;
  }
  if (location <= 1 || the_line_table == nullptr) return;
  const ordinary_map* map = linemap_lookup(the_line_table, location);
  if (map == nullptr || map == ctx->last_module) return;
  ctx->last_module = map;
  const ordinary_map* includer = linemap_includer(the_line_table, map);
  if (includer == nullptr) return;
  // The last argument, 0, is the column for the first format. The second format has no conversion
  // for it, and surplus variadic arguments are ignored.
  pp_print_unwrapped(pp,
                     ctx->show_column ? _("In file included from %r%s:%d:%d%R")
                                      : _("In file included from %r%s:%d%R"),
                     "locus", includer->file, linemap_last_line(the_line_table, includer), 0);
  // The previous line is left open until it is known whether another level follows: a further
  // level closes it with a comma, and the colon after the loop closes the last one.
  while ((includer = linemap_includer(the_line_table, includer)) != nullptr)
    pp_print_unwrapped(pp, _(",\n                 from %r%s:%d%R"), "locus", includer->file,
                       linemap_last_line(the_line_table, includer));
  pp_print_unwrapped(pp, ":");
  pp_line_break(pp);
}

// The include chain goes out before the new prefix is installed, so its lines do not carry this
// diagnostic's location and label.
void diag_default_starter(diag_context* ctx, diag_info* info) {
  diag_report_include_chain(ctx, info->rloc->location_at(0));
  pp_install_prefix(ctx->printer, diagnostic_build_prefix(ctx, info));
}

// The flush matters because diagnostic_action_after_output, which diag_report calls later, may
// abort or exit.
void diag_default_finalizer(diag_context* ctx, diag_info* info) {
  diagnostic_print_source_excerpt(ctx, info->rloc, info->kind);
  pp_free_prefix(ctx->printer);
  pp_flush_output(ctx->printer);
}

void diag_default_start_span(diag_context* ctx, source_position pos) {
  pp_install_prefix(ctx->printer, diag_location_text(ctx, pos));
  pp_put_string(ctx->printer, "");
  pp_line_break(ctx->printer);
}

void print_escaped_string(pp_printer* pp, const char* text) {
  DIAG_ASSERT(pp != nullptr && text != nullptr);
  pp_append(pp, "\"");
  char buf[8];
  // Bytes are read as unsigned because isprint must not get a negative value and the shifts below
  // need the plain range 0 to 255.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    switch (*p) {
      case '\t': pp_append(pp, "\\t"); break;
      case '\n': pp_append(pp, "\\n"); break;
      case '"': pp_append(pp, "\\\""); break;
      case '\\': pp_append(pp, "\\\\"); break;
      default:
        if (isprint(*p)) {
          buf[0] = static_cast<char>(*p);
          buf[1] = '\0';
        } else {
          // Three octal digits are always written, so a digit that follows in the text cannot be
          // read as part of the escape. Byte 233 gives 3, 5 and 1, that is \351.
          snprintf(buf, sizeof buf, "\\%o%o%o", *p >> 6, (*p >> 3) & 7, *p & 7);
        }
        pp_append(pp, buf);
    }
  }
  pp_append(pp, "\"");
}

void print_parseable_fixits(pp_printer* pp, ranged_location* rloc) {
  for (unsigned i = 0; i < rloc->hint_count(); ++i) {
    edit_hint* hint = rloc->hint_at(i);
    DIAG_ASSERT(hint->kind() == EDIT_HINT_INSERT || hint->kind() == EDIT_HINT_REPLACE);
    source_position start = linemap_expand(rloc->line_table, hint->start_location());
    pp_append(pp, "fix-it:");
    print_escaped_string(pp, start.file ? start.file : "");
    source_location end_loc;
    char buf[80];
    // end_loc is set only if this returns true; an insertion has no end and repeats its start.
    if (hint->end_location(&end_loc)) {
      source_position end = linemap_expand(rloc->line_table, end_loc);
      snprintf(buf, sizeof buf, ":{%i:%i-%i:%i}:", start.line, start.column, end.line,
               end.column + 1);
    } else {
      snprintf(buf, sizeof buf, ":{%i:%i-%i:%i}:", start.line, start.column, start.line,
               start.column);
    }
    pp_append(pp, buf);
    print_escaped_string(pp, hint->text());
    pp_line_break(pp);
  }
  pp_flush_output(pp);
}

namespace {

// Runs before the current diagnostic is counted. With a limit of 3, the third error is still
// printed, and the process exits when the next diagnostic other than a note arrives. Thus the
// notes that belong to the last error still appear. A limit of 0 means none.
void check_max_errors(diag_context* ctx) {
  if (ctx->max_errors == 0) return;
  int count = ctx->counts[DIAG_ERROR] + ctx->counts[DIAG_SORRY] + ctx->counts[DIAG_WARNING_AS_ERROR];
  if (count >= ctx->max_errors) {
    fprint_translated(stderr, "compilation terminated due to -fmax-errors=%u.\n",
                      static_cast<unsigned>(ctx->max_errors));
    exit(1);
  }
}

// The kind that the command line and the push/pop history give an option
// at a location, or unspecified.
diag_kind classify(diag_context* ctx, int option, source_location location) {
  diag_kind kind = DIAG_UNSPECIFIED;
  long i = static_cast<long>(ctx->history.size()) - 1;
  // Searches from the newest entry back, so that the latest change that applies to the location
  // wins. Entries that the location comparison rules out are stepped over.
  while (i >= 0) {
    const diag_classification_change& c = ctx->history[i];
    if (linemap_compare_locations(the_line_table, c.location, location) >= 0) {
      if (c.kind == DIAG_POP_MARK) {
        // Jumps over everything recorded between the push and this pop. If the push came at length
        // 2 and entries 2 and 3 followed, the mark at index 4 holds 2 and the search goes on at
        // index 1. A mark holding 0 gives -1 and ends the loop.
        i = c.option - 1;
        continue;
      }
      // An entry recorded for option 0 applies to every option.
      if (c.option == 0 || c.option == option) {
        kind = c.kind;
        break;
      }
    }
    --i;
  }
  // No history entry applied, so the base kind decides, if one was set. The bound keeps option
  // from indexing past the classification table.
  if (kind == DIAG_UNSPECIFIED && option < ctx->option_count &&
      ctx->classification[option] != DIAG_UNSPECIFIED)
    kind = ctx->classification[option];
  return kind;
}

}  // namespace

// Returns true if the diagnostic was printed and false if it was suppressed; it does not return at
// all when the kind or a limit ends the process. The early returns come before the lock is raised
// and before anything is counted, so a suppressed diagnostic leaves the context as it was.
// info->kind is changed on the way to the kind finally reported.
bool diag_report(diag_context* ctx, diag_info* info) {
  source_location location = info->rloc->location_at(0);
  // Remembers the kind before promotion or classification. It later tells a warning turned into an
  // error from a genuine error.
  diag_kind incoming = info->kind;
  if (info->kind == DIAG_WARNING || info->kind == DIAG_PEDWARN) {
    if (ctx->inhibit_warnings) return false;
    if (!ctx->warn_system_headers && linemap_in_system_header(the_line_table, location))
      return false;
  }
  // incoming is updated too, so a pedantic diagnostic reported as an error under pedantic_errors
  // counts as a real error and not as a promoted warning.
  if (info->kind == DIAG_PEDWARN) {
    info->kind = ctx->pedantic_errors ? DIAG_ERROR : DIAG_WARNING;
    incoming = info->kind;
  }
  if (info->kind == DIAG_NOTE && ctx->inhibit_notes) return false;
  // A raised lock means that a report is already being printed. One internal error may still get
  // through at lock 1, so that a crash inside the reporting code can be described; anything else,
  // or a second level, ends the process here to stop endless recursion.
  if (ctx->lock > 0) {
    if ((info->kind == DIAG_ICE || info->kind == DIAG_ICE_NO_BACKTRACE) && ctx->lock == 1) {
      pp_end_line_and_flush(ctx->printer);
    } else {
      if (ctx->lock < 3) pp_end_line_and_flush(ctx->printer);
      fprint_translated(stderr, "Internal compiler error: Error reporting routines re-entered.\n");
      diagnostic_action_after_output(ctx, DIAG_ICE);
      // Normally not reached, as the DIAG_ICE action ends in abort or exit.
      abort();
    }
  }
  // Comes before the classification below, so an option's own setting has the last word: an option
  // classified as DIAG_WARNING stays a warning even under warnings_as_errors.
  if (ctx->warnings_as_errors && info->kind == DIAG_WARNING) info->kind = DIAG_ERROR;
  // Diagnostics without an option, and those under permissive_option, cannot be disabled or
  // reclassified.
  if (info->option != 0 && info->option != ctx->permissive_option) {
    if (ctx->option_enabled != nullptr && !ctx->option_enabled(info->option, ctx->option_state))
      return false;
    diag_kind kind = classify(ctx, info->option, location);
    if (kind != DIAG_UNSPECIFIED) info->kind = kind;
    if (info->kind == DIAG_IGNORED) return false;
  }
  // Notes are exempt so that they can complete the error they follow.
  if (info->kind != DIAG_NOTE) check_max_errors(ctx);
  ++ctx->lock;
  if (info->kind == DIAG_ICE || info->kind == DIAG_ICE_NO_BACKTRACE) {
    // After ordinary errors an internal error is likely to be a consequence of them, so only a
    // short line is printed and no bug report is asked for. abort_on_error turns this off, so the
    // full report comes out before the abort.
    if ((ctx->counts[DIAG_ERROR] != 0 || ctx->counts[DIAG_SORRY] != 0) && !ctx->abort_on_error) {
      source_position pos = linemap_expand(the_line_table, location);
      fprint_translated(stderr, "%s:%d: confused by earlier errors, bailing out\n",
                        pos.file ? pos.file : program_name, pos.line);
      exit(4);
    }
    if (ctx->internal_error_hook != nullptr)
      ctx->internal_error_hook(ctx, info->message.format, info->message.args);
  }
  // A promoted warning gets its own counter, which diagnostic_shutdown reads to print its closing
  // summary and check_max_errors adds to the real errors.
  if (info->kind == DIAG_ERROR && incoming == DIAG_WARNING)
    ++ctx->counts[DIAG_WARNING_AS_ERROR];
  else
    ++ctx->counts[info->kind];

  // The format is swapped for a longer one that ends in the option name, such as "unused value
  // [name]". The old pointer is put back before the new string is freed, so info never keeps a
  // dangling format.
  const char* saved_format = info->message.format;
  char* with_option = nullptr;
  if (ctx->show_option && ctx->option_name != nullptr) {
    char* name = ctx->option_name(ctx, info->option, incoming, info->kind);
    if (name != nullptr) {
      const char* color = diag_kind_color_name(info->kind);
      with_option = concat(info->message.format, " ", "[", color_of(ctx, color), name,
                           color_stop(ctx, color), "]", nullptr);
      info->message.format = with_option;
      free(name);
    }
  }
  info->message.extra = &info->extra;
  info->extra = nullptr;
  // The message is formatted before the starter runs but written only after it, so that the
  // include chain and the prefix come out ahead of the text.
  pp_format(ctx->printer, &info->message);
  ctx->starter(ctx, info);
  pp_output_formatted_text(ctx->printer);
  ctx->finalizer(ctx, info);
  if (ctx->parseable_fixits) print_parseable_fixits(ctx->printer, info->rloc);
  // May not return: fatal and internal errors end the process here, as do errors under
  // fatal_errors or abort_on_error. The clean-up below is then skipped.
  diagnostic_action_after_output(ctx, info->kind);
  info->message.format = saved_format;
  free(with_option);
  info->extra = nullptr;
  // The hints are handed over while info->rloc, which may live on the caller's stack, still
  // exists.
  if (ctx->edits != nullptr) ctx->edits->add_fixits(info->rloc);
  --ctx->lock;
  return true;
}

// Decides by the final kind whether the compilation goes on. Exit status 1 is used for user errors
// and 4 for internal ones; abort_on_error takes precedence over both.
void diagnostic_action_after_output(diag_context* ctx, diag_kind kind) {
  switch (kind) {
    case DIAG_DEBUG:
    case DIAG_NOTE:
    case DIAG_ANACHRONISM:
    case DIAG_WARNING:
      break;
    case DIAG_ERROR:
    case DIAG_SORRY:
      if (ctx->abort_on_error) abort();
      if (ctx->fatal_errors) {
        fprint_translated(stderr, "compilation terminated due to -Wfatal-errors.\n");
        diagnostic_shutdown(ctx);
        exit(1);
      }
      break;
    case DIAG_FATAL:
      if (ctx->abort_on_error) abort();
      // The printer is gone after this, which is why the closing line goes straight to stderr.
      diagnostic_shutdown(ctx);
      fprint_translated(stderr, "compilation terminated.\n");
      exit(1);
    case DIAG_ICE:
    case DIAG_ICE_NO_BACKTRACE: {
      int frames = 0;
      if (kind == DIAG_ICE) {
        backtrace_context* state = backtrace_state_new(nullptr, 0, diag_backtrace_error, nullptr);
        if (state != nullptr)
          backtrace_collect(state, 2, diag_backtrace_frame, diag_backtrace_error, &frames);
      }
      if (ctx->abort_on_error) abort();
      fprint_translated(stderr,
                        "Please submit a full bug report,\n"
                        "with preprocessed source if appropriate.\n");
      if (frames > 0)
        fprint_translated(stderr, "Please include the complete backtrace with any bug report.\n");
      fprint_translated(stderr, "See %s for instructions.\n", bug_report_url);
      exit(4);
    }
    // DIAG_PEDWARN and DIAG_PERMERROR end up here, so they must have been turned into a warning or
    // an error earlier.
    default:
      support_assert_failed(__FILE__, __LINE__, "diagnostic_action_after_output");
  }
}

// Called once for each stack frame; a non-zero result ends the walk. data points at the number of
// frames accepted so far, which starts at 0.
int diag_backtrace_frame(void* data, uintptr_t pc, const char* file, int line,
                         const char* function) {
  int* count = static_cast<int*>(data);
  if (file == nullptr && function == nullptr) return 0;
  // Leading frames from this source file belong to the reporting itself. Once a frame has been
  // accepted, further ones from this file are shown, as they may be part of the failure.
  if (*count == 0 && file != nullptr && strcmp(lbasename(file), module_source_name) == 0)
    return 0;
  if (*count >= max_backtrace_frames) return 1;
  ++*count;
  char* demangled = nullptr;
  if (function != nullptr) {
    // The demangled copy is heap memory that function may point into from here on, so it is freed
    // only on the way out. If demangling fails, the raw name stays in use.
    demangled = cplus_demangle(function, demangle_options);
    if (demangled != nullptr) function = demangled;
    for (const char* end : walk_end_functions) {
      size_t n = strlen(end);
      // The character after the match must end the name or open a parameter list: "main" and
      // "main(int, char**)" end the walk, "main_loop" does not.
      if (strncmp(function, end, n) == 0 && (function[n] == '\0' || function[n] == '(')) {
        free(demangled);
        return 1;
      }
    }
  }
  fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc),
          function ? function : "???", file ? file : "???", line);
  free(demangled);
  return 0;
}

void diag_backtrace_error(void*, const char* message, int errnum) {
  // The backtrace library passes a negative errnum when there is no debug information; that is no
  // failure worth a message. An errnum of 0 means that no system error text belongs to the
  // message.
  if (errnum < 0) return;
  fprintf(stderr, "%s%s%s\n", message, errnum == 0 ? "" : ": ",
          errnum == 0 ? "" : xstrerror(errnum));
}

void fprint_translated(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stream, _(format), ap);
  va_end(ap);
}

// Prints text without location, label or prefix. It does not go through diag_report, so nothing is
// counted or filtered.
void diag_verbatim(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  pp_format_args text = {_(format), &ap, errno, nullptr, nullptr};
  pp_format_unwrapped(the_diag_context->printer, &text);
  pp_line_break(the_diag_context->printer);
  pp_flush_output(the_diag_context->printer);
  va_end(ap);
}

// Prints a note directly instead of through diag_report, so it is neither counted nor checked
// against the lock, and no include chain is shown. inhibit_notes still suppresses it.
void diag_append_note(diag_context* ctx, source_location location, const char* format, ...) {
  if (ctx->inhibit_notes) return;
  va_list ap;
  va_start(ap, format);
  ranged_location rloc(the_line_table, location);
  diag_info info;
  diagnostic_set_info(&info, format, &ap, &rloc, DIAG_NOTE);
  char* saved = ctx->printer->prefix;
  pp_install_prefix(ctx->printer, diagnostic_build_prefix(ctx, &info));
  pp_format(ctx->printer, &info.message);
  pp_output_formatted_text(ctx->printer);
  pp_free_prefix(ctx->printer);
  pp_install_prefix(ctx->printer, saved);
  diagnostic_print_source_excerpt(ctx, &rloc, DIAG_NOTE);
  va_end(ap);
}

// Shortens path by the directories it shares with this source file. If __FILE__ is
// driver/diagnostics/src/diagnostic.cc, then driver/demangle/x.cc matches up to "driver/d", backs
// up to the slash and gives demangle/x.cc. The result points into path, so it lives as long as
// path does.
const char* trim_source_path(const char* path) {
  const char* own = __FILE__;
  while (strncmp(path, "../", 3) == 0) path += 3;
  while (strncmp(own, "../", 3) == 0) own += 3;
  const char* p = path;
  while (*p != '\0' && *p == *own) {
    ++p;
    ++own;
  }
  while (p > path && p[-1] != '/') --p;
  return p;
}

void assertion_failed_at(const char* file, int line, const char* function) {
  internal_error("in %s, at %s:%d", function, trim_source_path(file), line);
}

// rloc_expr is a parenthesised argument list that becomes the constructor call of a local
// ranged_location. The enclosing function must name its last fixed parameter format, and finds the
// result in reported. The location lives until that function returns, well past the report.
#define EMIT_BODY(rloc_expr, option, kind)                                   \
  va_list ap;                                                                \
  va_start(ap, format);                                                      \
  ranged_location rloc_storage rloc_expr;                                    \
  bool reported = emit_va(&rloc_storage, option, format, &ap, kind);         \
  va_end(ap);

// The same for a location that the caller built and keeps, so its ranges and hints can be filled
// in beforehand.
#define EMIT_RANGED_BODY(rloc, option, kind)                                 \
  va_list ap;                                                                \
  va_start(ap, format);                                                      \
  bool reported = emit_va(rloc, option, format, &ap, kind);                  \
  va_end(ap);

// The option takes effect only for warnings and pedantic diagnostics; emit_va drops it for other
// kinds.
bool diag_emit(diag_kind kind, source_location location, int option, const char* format, ...) {
  EMIT_BODY((the_line_table, location), option, kind);
  return reported;
}

void diag_note_at(source_location location, const char* format, ...) {
  EMIT_BODY((the_line_table, location), 0, DIAG_NOTE);
  (void)reported;
}

void diag_note_ranged(ranged_location* rloc, const char* format, ...) {
  EMIT_RANGED_BODY(rloc, 0, DIAG_NOTE);
  (void)reported;
}

// Uses current_location, so the place shown is whatever was stored there last.
bool diag_warning(int option, const char* format, ...) {
  EMIT_BODY((the_line_table, current_location), option, DIAG_WARNING);
  return reported;
}

bool diag_warning_at(source_location location, int option, const char* format, ...) {
  EMIT_BODY((the_line_table, location), option, DIAG_WARNING);
  return reported;
}

bool diag_warning_ranged(ranged_location* rloc, int option, const char* format, ...) {
  EMIT_RANGED_BODY(rloc, option, DIAG_WARNING);
  return reported;
}

// Whether this comes out as a warning or an error depends on pedantic_errors, which diag_report
// checks.
bool diag_pedantic_at(source_location location, int option, const char* format, ...) {
  EMIT_BODY((the_line_table, location), option, DIAG_PEDWARN);
  return reported;
}

bool diag_pedantic_ranged(ranged_location* rloc, int option, const char* format, ...) {
  EMIT_RANGED_BODY(rloc, option, DIAG_PEDWARN);
  return reported;
}

// The 0 is only a placeholder: emit_va replaces it by the context's permissive_option.
bool diag_permissive_at(source_location location, const char* format, ...) {
  EMIT_BODY((the_line_table, location), 0, DIAG_PERMERROR);
  return reported;
}

bool diag_permissive_ranged(ranged_location* rloc, const char* format, ...) {
  EMIT_RANGED_BODY(rloc, 0, DIAG_PERMERROR);
  return reported;
}

void diag_error(const char* format, ...) {
  EMIT_BODY((the_line_table, current_location), 0, DIAG_ERROR);
  (void)reported;
}

void diag_error_at(source_location location, const char* format, ...) {
  EMIT_BODY((the_line_table, location), 0, DIAG_ERROR);
  (void)reported;
}

void diag_error_ranged(ranged_location* rloc, const char* format, ...) {
  EMIT_RANGED_BODY(rloc, 0, DIAG_ERROR);
  (void)reported;
}

void diag_sorry(const char* format, ...) {
  EMIT_BODY((the_line_table, current_location), 0, DIAG_SORRY);
  (void)reported;
}

void fatal_error(source_location location, const char* format, ...) {
  EMIT_BODY((the_line_table, location), 0, DIAG_FATAL);
  (void)reported;
  // Reporting DIAG_FATAL ends the process, so this line catches only a report that returns against
  // that rule.
  support_assert_failed(__FILE__, __LINE__, "fatal_error");
}

// Prints a backtrace, unlike internal_error_no_backtrace, and is also where failed assertions
// arrive through assertion_failed_at.
void internal_error(const char* format, ...) {
  EMIT_BODY((the_line_table, current_location), 0, DIAG_ICE);
  (void)reported;
  support_assert_failed(__FILE__, __LINE__, "internal_error");
}

void internal_error_no_backtrace(const char* format, ...) {
  EMIT_BODY((the_line_table, current_location), 0, DIAG_ICE_NO_BACKTRACE);
  (void)reported;
  support_assert_failed(__FILE__, __LINE__, "internal_error_no_backtrace");
}

// Contains the return statement, so it must stand last in its function. The enclosing function
// must have parameters called count, singular and plural, with plural as the last fixed one for
// va_start.
#define PLURAL_BODY(rloc_ptr, option, kind)                                               \
  va_list ap;                                                                             \
  va_start(ap, plural);                                                                   \
  bool reported = emit_plural_va(rloc_ptr, option, count, singular, plural, &ap, kind);   \
  va_end(ap);                                                                             \
  return reported;

// count only selects the wording. To show the number in the text, it has to be passed again among
// the variadic arguments.
bool diag_note_plural_at(source_location location, int count, const char* singular,
                         const char* plural, ...) {
  ranged_location rloc(the_line_table, location);
  PLURAL_BODY(&rloc, 0, DIAG_NOTE);
}

bool diag_warning_plural_at(source_location location, int option, int count,
                            const char* singular, const char* plural, ...) {
  ranged_location rloc(the_line_table, location);
  PLURAL_BODY(&rloc, option, DIAG_WARNING);
}

bool diag_error_plural_at(source_location location, int count, const char* singular,
                          const char* plural, ...) {
  ranged_location rloc(the_line_table, location);
  PLURAL_BODY(&rloc, 0, DIAG_ERROR);
}

// rloc stays with the caller, who can attach ranges and hints before the call.
bool diag_warning_plural_ranged(ranged_location* rloc, int option, int count,
                                const char* singular, const char* plural, ...) {
  PLURAL_BODY(rloc, option, DIAG_WARNING);
}
