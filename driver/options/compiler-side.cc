// Routines of the option library that serve only the compilers proper:
// the optimisation-level defaults, the help listings, the final
// consistency checks, the struct debug-information selection, and a few
// small predicates and path helpers.  The driver's handlers never reach
// them (it decodes with the driver mask), but the library stays whole.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>
#include <vector>

#include "options/opts.h"
#include "support/alloc.h"

// Turns the last -O form into defaults, prints the help listings and settles conflicts once all
// options are known. apply_level_defaults walks this table and then the target's, and
// maybe_default_option decides each row and sends it through the ordinary option handlers.
// help_for_classes turns the words of --help= into class masks for print_specific_help, whose
// listings share help_shown so that an option appears once. check_final_options must follow the
// handlers and the defaults, since it reads their results in the record and in common_state(). A
// row here holds the kind of level, the option, its argument and its value; kind 0 ends the table.
const default_option_row common_level_defaults[] = {
    {3, opt("-fdefer-pop"), nullptr, 1},
    {3, opt("-fguess-branch-probability"), nullptr, 1},
    {3, opt("-fcprop-registers"), nullptr, 1},
    {3, opt("-fforward-propagate"), nullptr, 1},
    {3, opt("-fipa-pure-const"), nullptr, 1},
    {3, opt("-fipa-reference"), nullptr, 1},
    {3, opt("-fipa-profile"), nullptr, 1},
    {3, opt("-fmerge-constants"), nullptr, 1},
    {3, opt("-freorder-blocks"), nullptr, 1},
    {3, opt("-fshrink-wrap"), nullptr, 1},
    {3, opt("-fsplit-wide-types"), nullptr, 1},
    {3, opt("-ftree-ccp"), nullptr, 1},
    {3, opt("-ftree-coalesce-vars"), nullptr, 1},
    {3, opt("-ftree-dce"), nullptr, 1},
    {3, opt("-ftree-dominator-opts"), nullptr, 1},
    {3, opt("-ftree-dse"), nullptr, 1},
    {3, opt("-ftree-ter"), nullptr, 1},
    {3, opt("-ftree-fre"), nullptr, 1},
    {3, opt("-ftree-copy-prop"), nullptr, 1},
    {3, opt("-ftree-sink"), nullptr, 1},
    {3, opt("-ftree-ch"), nullptr, 1},
    {3, opt("-fcombine-stack-adjustments"), nullptr, 1},
    {3, opt("-fcompare-elim"), nullptr, 1},
    {3, opt("-ftree-slsr"), nullptr, 1},
    {3, opt("-ftree-builtin-call-dce"), nullptr, 1},
    {5, opt("-fif-conversion"), nullptr, 1},
    {5, opt("-fif-conversion2"), nullptr, 1},
    {5, opt("-ftree-bit-ccp"), nullptr, 1},
    {5, opt("-ftree-sra"), nullptr, 1},
    {5, opt("-fbranch-count-reg"), nullptr, 1},
    {5, opt("-fmove-loop-invariants"), nullptr, 1},
    {5, opt("-ftree-pta"), nullptr, 1},
    {5, opt("-fssa-phiopt"), nullptr, 1},
    {5, opt("-finline-functions-called-once"), nullptr, 1},
    {6, opt("-finline-small-functions"), nullptr, 1},
    {6, opt("-findirect-inlining"), nullptr, 1},
    {6, opt("-fpartial-inlining"), nullptr, 1},
    {6, opt("-fthread-jumps"), nullptr, 1},
    {6, opt("-fcrossjumping"), nullptr, 1},
    {6, opt("-foptimize-sibling-calls"), nullptr, 1},
    {6, opt("-fcse-follow-jumps"), nullptr, 1},
    {6, opt("-fgcse"), nullptr, 1},
    {6, opt("-fexpensive-optimizations"), nullptr, 1},
    {6, opt("-frerun-cse-after-loop"), nullptr, 1},
    {6, opt("-fcaller-saves"), nullptr, 1},
    {6, opt("-fpeephole2"), nullptr, 1},
    {6, opt("-fschedule-insns2"), nullptr, 1},
    {6, opt("-fstrict-aliasing"), nullptr, 1},
    {6, opt("-fstrict-overflow"), nullptr, 1},
    {6, opt("-freorder-functions"), nullptr, 1},
    {6, opt("-ftree-vrp"), nullptr, 1},
    {6, opt("-fcode-hoisting"), nullptr, 1},
    {6, opt("-ftree-pre"), nullptr, 1},
    {6, opt("-ftree-switch-conversion"), nullptr, 1},
    {6, opt("-fipa-cp"), nullptr, 1},
    {6, opt("-fipa-bit-cp"), nullptr, 1},
    {6, opt("-fipa-vrp"), nullptr, 1},
    {6, opt("-fdevirtualize"), nullptr, 1},
    {6, opt("-fdevirtualize-speculatively"), nullptr, 1},
    {6, opt("-fipa-sra"), nullptr, 1},
    {6, opt("-falign-loops"), nullptr, 1},
    {6, opt("-falign-jumps"), nullptr, 1},
    {6, opt("-falign-labels"), nullptr, 1},
    {6, opt("-falign-functions"), nullptr, 1},
    {6, opt("-ftree-tail-merge"), nullptr, 1},
    {6, opt("-fvect-cost-model="), nullptr, 1}, // cheap
    {6, opt("-fhoist-adjacent-loads"), nullptr, 1},
    {6, opt("-fipa-icf"), nullptr, 1},
    {6, opt("-fisolate-erroneous-paths-dereference"), nullptr, 1},
    {6, opt("-fipa-ra"), nullptr, 1},
    {6, opt("-flra-remat"), nullptr, 1},
    {6, opt("-fstore-merging"), nullptr, 1},
    {7, opt("-fschedule-insns"), nullptr, 1},
    {7, opt("-freorder-blocks-algorithm="), nullptr, 1}, // stc
    {7, opt("-foptimize-strlen"), nullptr, 1},
    {8, opt("-ftree-loop-distribute-patterns"), nullptr, 1},
    {8, opt("-fpredictive-commoning"), nullptr, 1},
    {8, opt("-fsplit-paths"), nullptr, 1},
    {8, opt("-fsplit-loops"), nullptr, 1},
    {8, opt("-funswitch-loops"), nullptr, 1},
    {8, opt("-fgcse-after-reload"), nullptr, 1},
    {8, opt("-ftree-loop-vectorize"), nullptr, 1},
    {8, opt("-ftree-slp-vectorize"), nullptr, 1},
    {8, opt("-fvect-cost-model="), nullptr, 2}, // dynamic
    {8, opt("-fipa-cp-clone"), nullptr, 1},
    {8, opt("-ftree-partial-pre"), nullptr, 1},
    {8, opt("-fpeel-loops"), nullptr, 1},
    {9, opt("-finline-functions"), nullptr, 1},
    {11, opt("-ffast-math"), nullptr, 1},
    {0, 0, nullptr, 0},
};
// The count includes the closing zero row and has to change with the table.
static_assert(sizeof common_level_defaults / sizeof common_level_defaults[0] == 90);

// Same layout and closing row as the common table. It is applied after that one, so a row here
// would win over a common row for the same option.
const default_option_row target_level_defaults[] = {
    {3, opt("-fsection-anchors"), nullptr, 1},
    {3, opt("-fomit-frame-pointer"), nullptr, 1},
    {3, opt("-fsched-pressure"), nullptr, 1},
    {0, 0, nullptr, 0},
};

namespace {

// A formatted text in memory of its own.
char* xasprintf(const char* format, ...) {
  // The first pass only measures and the second writes. The argument list is used up by a pass, so
  // it has to be started again in between. The caller frees the result.
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  char* text = static_cast<char*>(xmalloc(static_cast<size_t>(n) + 1));
  va_start(ap, format);
  vsnprintf(text, static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
  return text;
}

intptr_t& var(halc_options* o, option_var v) { return o->vars[v]; }
// With no set-record, nothing counts as chosen by the user.
bool set_by_user(const halc_options* set, option_var v) { return set && set->vars[v] != 0; }

// An unknown parameter name is passed over without a message, and a value the user gave stays.
void set_param_by_name_unless_given(halc_options* opts, halc_options* set, const char* name,
                                    int value) {
  unsigned index;
  if (lookup_param(name, &index))
    set_param_unless_given(index, value, opts->params, set ? set->params : nullptr);
}

}  // namespace

// Sends a default in both directions: a row that applies passes its value, and one that does not
// passes the opposite where the option has one. The options in the table therefore do not depend
// on what their variables held before.
void maybe_default_option(halc_options* opts, halc_options* set, const default_option_row* row,
                          int level, bool size, bool fast, bool debug, uint32_t mask,
                          const option_handler_set* handlers, location_t loc) {
  // The three variants are tied to a fixed level, which apply_level_defaults sets together with
  // the flag: -Os is 2, -Ofast is 3 and -Og is 1.
  if (size) halc_assert(level == 2);
  if (fast) halc_assert(level == 3);
  if (debug) halc_assert(level == 1);
  bool on;
  // For -Os, level 2 with size, kinds 1, 3, 5, 6, 9 and 10 apply while 4 and 7 drop out. For -Og,
  // level 1 with debug, only kinds 1 and 3 apply.
  switch (row->kind) {
    case 1: on = true; break;
    case 2: on = level == 0; break;
    case 3: on = level >= 1; break;
    case 4: on = level >= 1 && !size && !debug; break;
    case 5: on = level >= 1 && !debug; break;
    case 6: on = level >= 2; break;
    case 7: on = level >= 2 && !size && !debug; break;
    case 8: on = level >= 3; break;
    case 9: on = level >= 3 || size; break;
    case 10: on = size; break;
    case 11: on = fast; break;
    default: halc_unreachable();
  }
  // A row that carries an argument has no opposite, and neither has an option that rejects its
  // negative form; when such a row does not apply, the option is left alone. Otherwise a value of
  // 1 turns into 0.
  if (on)
    handle_synthesized_option(opts, set, row->option, row->argument, row->value, mask, 0, loc,
                              handlers);
  else if (!row->argument && !(option_table[row->option].attribute_bits & OA_REJECT_NEGATIVE))
    handle_synthesized_option(opts, set, row->option, nullptr, !row->value, mask, 0, loc,
                              handlers);
}

// Reads the decoded options only to find the level and whether OpenACC is on, then hands out the
// defaults. Without any -O option level 0 is used, and its defaults are handed out too.
void apply_level_defaults(halc_options* opts, halc_options* set, const decoded_option* decoded,
                          unsigned count, location_t loc, uint32_t mask,
                          const option_handler_set* handlers) {
  int level = 0;
  bool size = false, fast = false, debug = false, openacc = false;
  // The last -O form wins. Each one sets or clears all three flags, so no more than one is ever
  // on, as the assertions in maybe_default_option need: -Os followed by -O3 ends at level 3 with
  // size off.
  for (unsigned i = 1; i < count; ++i) {
    const decoded_option& d = decoded[i];
    switch (d.option_index) {
      case opt("-O"):
        if (!d.argument || !*d.argument) {
          level = 1;
        } else {
          // Text that is not a number gets an error and is otherwise ignored, so the level and
          // flags of an earlier -O option stand.
          long v = parse_unsigned_argument(d.argument);
          if (v == -1) {
            diag_error_at(loc, "argument to %<-O%> should be a non-negative integer, %<g%>, "
                               "%<s%> or %<fast%>");
            continue;
          }
          // Capped before the narrowing to int. Levels above 3 choose the same rows as 3.
          level = v > 255 ? 255 : static_cast<int>(v);
        }
        size = fast = debug = false;
        break;
      case opt("-Ofast"): level = 3, fast = true, size = debug = false; break;
      case opt("-Og"): level = 1, debug = true, size = fast = false; break;
      case opt("-Os"): level = 2, size = true, fast = debug = false; break;
      case opt("-fopenacc"): openacc = d.value != 0; break;
      default: break;
    }
  }
  // Order matters where an option has two rows. At level 3 -fvect-cost-model= is passed 1 by its
  // kind 6 row and then 2 by its kind 8 row.
  for (const default_option_row* r = common_level_defaults; r->kind; ++r)
    maybe_default_option(opts, set, r, level, size, fast, debug, mask, handlers, loc);
  // Offloaded code wants the points-to analysis across functions.
  if (openacc && !set_by_user(set, OV_v_fipa_pta))
    handle_synthesized_option(opts, set, opt("-fipa-pta"), nullptr, 1, mask, 0, loc, handlers);
  unsigned index;
  if (level >= 2) set_param_by_name_unless_given(opts, set, "max-fields-for-field-sensitive", 100);
  // This parameter and the next two are written at every level, with either the special value or
  // the parameter's own default, so a value from an earlier level does not linger. Below level 2
  // the limit here is 1000.
  if (lookup_param("loop-invariant-max-bbs-in-loop", &index))
    set_param_unless_given(index, level < 2 ? 1000 : param_default(index), opts->params,
                           set ? set->params : nullptr);
  // Only -Ofast allows these races; the other levels go back to the default.
  if (lookup_param("allow-store-data-races", &index))
    set_param_unless_given(index, fast ? 1 : param_default(index), opts->params,
                           set ? set->params : nullptr);
  // Under -Os even a single matching instruction is worth merging, since each one merged makes the
  // code smaller.
  if (lookup_param("min-crossjump-insns", &index))
    set_param_unless_given(index, size ? 1 : param_default(index), opts->params,
                           set ? set->params : nullptr);
  if (debug) set_param_by_name_unless_given(opts, set, "max-combine-insns", 2);
  for (const default_option_row* r = target_level_defaults; r->kind; ++r)
    maybe_default_option(opts, set, r, level, size, fast, debug, mask, handlers, loc);
}

// ---- help listings ----

namespace {

// Kept for the whole run and never cleared, so a later listing leaves out what an earlier one
// printed. print_specific_help uses it to tell "already displayed" from "none found".
bool help_shown[option_count];
// With two blanks before the field and one after it, the help text starts after 2 + 27 + 1 = 30
// columns, which is the 30 in print_wrapped_item. Change them together.
constexpr unsigned item_field = 27;

// A width that is unknown, not positive or unlimited becomes 80, so the wrapping has a usable
// number to work with.
unsigned help_columns() {
  int c = query_terminal_columns();
  return c <= 0 || c == INT_MAX ? 80 : static_cast<unsigned>(c);
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The option's current state, for the listing.
std::string state_of(uint32_t index, halc_options* opts) {
  const option_descriptor& o = option_table[index];
  // An option without a variable has no state to show, and the empty result makes the caller
  // append nothing.
  void* v = option_variable(index, opts);
  if (!v) return "";
  // String options keep a pointer in the same integer slot, which is why the value is cast back
  // for var_string; zero there means no string was given.
  intptr_t value = *static_cast<intptr_t*>(v);
  switch (o.variable_type) {
    case var_string: return value ? reinterpret_cast<const char*>(value) : "[default]";
    case var_enum: {
      const char* text = enum_value_to_text(&option_enums[o.enum_index],
                                            option_enums[o.enum_index].get(v));
      return text ? text : "[default]";
    }
    case var_deferred: return "";
    case var_boolean:
      // A boolean that takes a joined argument can hold more than 0 and 1, so the number itself is
      // shown.
      if (o.class_flags & CL_JOINED) return std::to_string(value);
      [[fallthrough]];
    default: return option_state(index, opts) ? "[enabled]" : "[disabled]";
  }
}

}  // namespace

// Prints the item in the left field and the help text beside it, with the left field blank on the
// following lines. Even an empty help text gives one line, since the loop tests at its end.
void print_wrapped_item(const char* help, const char* item, unsigned item_length,
                        unsigned columns) {
  // An 80 column terminal leaves 50 for the text. At 40 columns or fewer the text still gets 10,
  // so a narrow terminal cannot make the width wrap below zero.
  unsigned room = columns > 30 + 10 ? columns - 30 : 10;
  size_t remaining = strlen(help);
  do {
    size_t len = remaining;
    if (remaining > room) {
      // The last break that fits: a blank, or after '-' or '/' between
      // word characters; else the first blank further on.
      size_t brk = 0;
      // Later breaks replace earlier ones, so the last one found wins. Starting at 1 keeps help[i
      // - 1] inside the text, and help[i + 1] is at worst the closing null, which is not a word
      // character.
      for (size_t i = 1; i <= room && i < remaining; ++i) {
        if (help[i] == ' ')
          brk = i;
        else if ((help[i] == '-' || help[i] == '/') && word_char(help[i - 1]) &&
                 word_char(help[i + 1]))
          brk = i + 1;
      }
      // With no break in reach, a long word is printed whole past the margin rather than cut; the
      // search runs to the next blank or the end of the text.
      if (brk == 0) {
        brk = room;
        while (brk < remaining && help[brk] != ' ') ++brk;
      }
      len = brk;
    }
    printf("  %-*.*s %.*s\n", item_field, static_cast<int>(item_length), item,
           static_cast<int>(len), help);
    // Only the first line carries the item; a precision of 0 leaves the field blank from then on.
    item_length = 0;
    item = "";
    help += len;
    remaining -= len;
    while (remaining && *help == ' ') ++help, --remaining;
  } while (remaining);
}

// Prints the options that have at least one class in include, none in exclude and, if any is not
// 0, at least one in any. Returns how many it printed and marks in enums_used the enumerations
// whose values should be listed afterwards.
unsigned print_option_list(uint32_t include, uint32_t exclude, uint32_t any, halc_options* opts,
                           unsigned columns, bool* enums_used) {
  unsigned printed = 0;
  bool quiet = opts && opts->vars[OV_v_quiet] != 0;
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor& o = option_table[i];
    uint32_t f = o.class_flags;
    // An option already printed in this run is skipped before anything else is decided about it.
    if (help_shown[i] || !(f & include) || (f & exclude) || (any && !(f & any))) continue;
    // Undocumented options appear only when that class was asked for by name.
    if ((f & CL_UNDOCUMENTED) && !(include & CL_UNDOCUMENTED)) continue;
    // Options of the driver alone are listed by the driver's own help.
    if ((f & CL_DRIVER) && !(f & (CL_LANG_ALL | CL_COMMON | CL_TARGET | CL_WARNING | CL_OPTIMIZATION)))
      continue;
    help_shown[i] = true;
    std::string help;
    if (o.alias_of != option_none) {
      const char* target = option_table[o.alias_of].option_text;
      char* t = o.help_text ? xasprintf("%s  Same as %s.", o.help_text, target)
                            : xasprintf("Same as %s.  Use the latter option instead.", target);
      // The text is copied into the string, so the formatted buffer can be freed at once.
      help = t;
      free(t);
    } else {
      help = o.help_text ? o.help_text : "This option lacks documentation.";
    }
    if (o.warning_message) help += "  Uses of this option are diagnosed.";
    std::string item = o.option_text;
    // Help text may bring its own item before a tab, for instance to show the form of an argument;
    // that part replaces the plain option name on the left.
    if (size_t tab = help.find('\t'); tab != std::string::npos) {
      item = help.substr(0, tab);
      help = help.substr(tab + 1);
    }
    // An alias shows no state, because the value belongs to the option it stands for.
    if (!quiet && opts && o.alias_of == option_none) {
      std::string state = state_of(i, opts);
      if (!state.empty()) help += " " + state;
    }
    print_wrapped_item(help.c_str(), item.c_str(), static_cast<unsigned>(item.size()), columns);
    if (o.variable_type == var_enum && o.variable_offset != NOVAR && enums_used)
      enums_used[o.enum_index] = true;
    ++printed;
  }
  return printed;
}

// Prints a heading, the matching options or parameters, and then the values of the enumerations
// they use. include must hold at least one class that has a heading, or the run ends in an
// internal error.
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, halc_options* opts,
                         uint32_t) {
  const char* description = nullptr;
  const char* language = "";
  // The lowest bit that has a heading decides it, even when include holds several classes.
  // Language n is bit n, so a language comes before the classes in higher bits.
  for (unsigned bit = 0; bit < 32 && !description; ++bit) {
    uint32_t flag = 1u << bit;
    if (!(include & flag)) continue;
    switch (flag) {
      case CL_TARGET: description = "The following options are target specific"; break;
      case CL_WARNING: description = "The following options control compiler warning messages"; break;
      case CL_OPTIMIZATION: description = "The following options control optimizations"; break;
      case CL_COMMON: description = "The following options are language-independent"; break;
      case CL_PARAMS:
        description = "The --param option recognizes the following as parameters";
        break;
      default:
        if (bit >= language_count) break;
        // With every language included, naming one of them would mislead, so the heading speaks of
        // languages in general.
        if ((include & CL_LANG_ALL) == CL_LANG_ALL) {
          description = "The following options are language-related";
        } else {
          description = exclude & CL_LANG_ALL
                            ? "The following options are specific to just the language "
                            : "The following options are supported by the language ";
          language = language_names[bit];
        }
        break;
    }
  }
  // Undocumented, separate and joined describe the form of an option, so they give the heading
  // only when no class or language did.
  if (!description) {
    if (include & CL_UNDOCUMENTED)
      description = "The following options are not documented";
    else if (include & CL_SEPARATE)
      description = "The following options take separate arguments";
    else if (include & CL_JOINED)
      description = "The following options take joined arguments";
    else
      internal_error("unrecognized include_flags 0x%x passed to print_specific_help", include);
  }
  printf("%s%s:\n", description, language);
  unsigned columns = help_columns();
  unsigned printed = 0;
  bool enums_used[option_enum_count] = {};
  // Parameters are not rows of the option table. They have their own listing, do not touch
  // help_shown and can therefore be printed again.
  if (include & CL_PARAMS) {
    for (unsigned i = 0, n = compiler_param_count(); i < n; ++i) {
      param_description p = describe_param(i);
      char* text = xasprintf("%s%sdefault %d minimum %d maximum %d", p.help ? p.help : "",
                             p.help ? " " : "", p.default_value, p.min_value, p.max_value);
      print_wrapped_item(text, p.name, static_cast<unsigned>(strlen(p.name)), columns);
      free(text);
      ++printed;
    }
  } else {
    printed = print_option_list(include, exclude, any, opts, columns, enums_used);
  }
  // An empty listing has three explanations: the options were shown earlier in this run, the
  // language has none of its own, or nothing matches. The marks are checked first, because
  // otherwise an earlier listing would make it look as if no such options existed.
  if (printed == 0) {
    bool shown_before = false;
    for (uint32_t i = 0; i < option_count && !shown_before; ++i) {
      const option_descriptor& o = option_table[i];
      shown_before = help_shown[i] && (o.class_flags & include) && !(o.class_flags & exclude);
    }
    if (shown_before) {
      printf(" All options with the desired characteristics have already been displayed\n");
    } else if (*language) {
      for (unsigned bit = 0; bit < language_count; ++bit)
        if (include & (1u << bit))
          printf(" None found.  Use --help=%s to show *all* the options supported by the %s "
                 "front-end.\n",
                 language_names[bit], language_names[bit]);
    } else {
      printf(" No options with the desired characteristics were found\n");
    }
  }
  putchar('\n');
  // Values come after the listing, so an enumeration shared by several options is printed once.
  // One without a help text is left out.
  for (size_t e = 0; e < option_enum_count; ++e) {
    if (!enums_used[e] || !option_enums[e].help) continue;
    std::string values;
    for (const option_enum_value* v = option_enums[e].values; v->text; ++v) {
      if (!values.empty()) values += ' ';
      values += v->text;
    }
    printf("  %s\n    ", option_enums[e].help);
    unsigned at = 4;
    size_t pos = 0;
    while (pos < values.size()) {
      size_t end = values.find(' ', pos);
      if (end == std::string::npos) end = values.size();
      unsigned len = static_cast<unsigned>(end - pos);
      // The added 1 is the blank before the word. At 80 columns and position 70, nine characters
      // end exactly at 80 and stay, while ten start a new line. A word at the start of a line is
      // never moved, so one wider than the terminal cannot loop forever.
      if (at > 4 && at + 1 + len > columns) {
        printf("\n    ");
        at = 4;
      } else if (at > 4) {
        putchar(' ');
        ++at;
      }
      printf("%.*s", static_cast<int>(len), values.c_str() + pos);
      at += len;
      pos = end + 1;
    }
    printf("\n\n");
  }
}

// Reads a list of classes and languages in which ^ excludes the word after it: "warnings,^joined"
// lists the warnings that take no joined argument. All words go into one pair of masks and give a
// single listing.
void help_for_classes(const char* arg, halc_options* opts, uint32_t mask, location_t loc) {
  struct class_word {
    const char* word;
    uint32_t flag;
  };
  static const class_word classes[] = {
      {"optimizers", CL_OPTIMIZATION}, {"target", CL_TARGET},   {"warnings", CL_WARNING},
      {"undocumented", CL_UNDOCUMENTED}, {"params", CL_PARAMS}, {"joined", CL_JOINED},
      {"separate", CL_SEPARATE},       {"common", CL_COMMON},
  };
  // The word ends at a comma, not a null, so the lengths must be equal before the comparison,
  // which ignores case.
  auto same = [](const char* word, size_t len, const char* name) {
    return strlen(name) == len && strncasecmp(word, name, len) == 0;
  };
  uint32_t include = 0, exclude = 0;
  for (const char* p = arg; *p;) {
    bool excluded = *p == '^';
    if (excluded) {
      ++p;
      // A lone ^ at the end of the list gets an error, but what was collected before it is still
      // printed.
      if (!*p) {
        diag_error_at(loc, "missing argument to %qs", "--help=^");
        break;
      }
    }
    size_t len = strcspn(p, ",");
    uint32_t class_flag = 0, language_flag = 0;
    for (const class_word& c : classes)
      if (same(p, len, c.word)) class_flag = c.flag;
    unsigned language = language_count;
    for (unsigned i = 0; i < language_count; ++i)
      if (same(p, len, language_names[i])) language = i, language_flag = 1u << i;
    // A word that names both a class and a language is taken as the language.
    uint32_t flag = language_flag ? language_flag : class_flag;
    if (class_flag && language_flag && strcasecmp(language_names[language], "c") != 0)
      diag_warning_at(loc, 0, "--help argument %q.*s is ambiguous, please be more specific",
                      static_cast<int>(len), p);
    if (!flag)
      diag_warning_at(loc, 0, "unrecognized argument to --help= option: %q.*s",
                      static_cast<int>(len), p);
    else if (excluded)
      exclude |= flag;
    else
      include |= flag;
    p += len;
    if (*p == ',') ++p;
  }
  // A list with only exclusions or unknown words prints no listing.
  if (include) print_specific_help(include, exclude, 0, opts, mask);
}

// Makes a single warning an error, or with value 0 a plain warning again. Returns false after an
// error message if the name is unknown or does not belong to a warning.
bool werror_for_option(const char* arg, int value, uint32_t mask, location_t loc,
                       const option_handler_set* handlers, halc_options* opts,
                       halc_options* set) {
  // The lookup wants the name without its dash, so "unused" becomes "Wunused"; the messages put
  // the dash back. They still use the buffer, so it is freed last.
  char* name = xasprintf("W%s", arg);
  uint32_t index = lookup_option_text(name, mask);
  bool ok = true;
  if (index >= option_count) {
    diag_error_at(loc, "-Werror=%s: no option -%s", arg, name);
    ok = false;
  } else if (!(option_table[index].class_flags & CL_WARNING)) {
    diag_error_at(loc, "-Werror=%s: -%s is not an option that controls warnings", arg, name);
    ok = false;
  } else {
    control_warning_option(index, value ? DIAG_ERROR : DIAG_WARNING, nullptr, value != 0, loc,
                           mask, handlers, opts, set);
  }
  free(name);
  return ok;
}

// ---- the final consistency pass ----

void check_final_options(halc_options* opts, halc_options* set, location_t loc) {
  // This block goes first because it clears the reorder setting that the next one tests. It also
  // clears the section anchors, so the next block does not report them a second time. A conflict
  // is an error only if the user asked for the setting; a mere default is turned off silently.
  if (!var(opts, OV_v_funit_at_a_time)) {
    if (set_by_user(set, OV_v_fsection_anchors) && var(opts, OV_v_fsection_anchors))
      diag_error_at(loc, "section anchors must be disabled when unit-at-a-time is disabled");
    var(opts, OV_v_fsection_anchors) = 0;
    if (set_by_user(set, OV_v_ftoplevel_reorder) && var(opts, OV_v_ftoplevel_reorder))
      diag_error_at(loc, "toplevel reorder must be disabled when unit-at-a-time is disabled");
    var(opts, OV_v_ftoplevel_reorder) = 0;
  }
  if (!var(opts, OV_v_ftoplevel_reorder)) {
    if (set_by_user(set, OV_v_fsection_anchors) && var(opts, OV_v_fsection_anchors))
      diag_error_at(loc, "section anchors must be disabled when toplevel reorder is disabled");
    var(opts, OV_v_fsection_anchors) = 0;
  }
  if (var(opts, OV_v_fovek_tm) && var(opts, OV_v_fnon_call_exceptions))
    diag_sorry("transactional memory is not supported with non-call exceptions");
  // This target's exception and unwind tables cannot follow a function
  // split into hot and cold parts.
  if (var(opts, OV_v_freorder_blocks_and_partition)) {
    const char* why = nullptr;
    if (var(opts, OV_flag_unwind_tables) || var(opts, OV_v_fasynchronous_unwind_tables))
      why = "-freorder-blocks-and-partition does not support unwind info on this architecture";
    else if (var(opts, OV_flag_exceptions))
      why = "-freorder-blocks-and-partition does not work with exceptions on this architecture";
    if (why) {
      // Dropping a default needs no remark, so the note appears only if the user asked for the
      // partitioning.
      if (set_by_user(set, OV_v_freorder_blocks_and_partition)) diag_note_at(loc, "%s", why);
      var(opts, OV_v_freorder_blocks_and_partition) = 0;
    }
  }
  // Complains only if the user turned fat objects off; a value that is zero for other reasons
  // passes.
  if ((var(opts, OV_v_flto) || var(opts, OV_v_flto_)) && set_by_user(set, OV_v_ffat_lto_objects) &&
      !var(opts, OV_v_ffat_lto_objects) && !var(opts, OV_v_fuse_linker_plugin))
    diag_error_at(loc, "-fno-fat-lto-objects are supported only with linker plugin");
  if (var(opts, OV_v_fsplit_stack)) {
    diag_error_at(loc, "%<-fsplit-stack%> is not supported by this compiler configuration");
    var(opts, OV_v_fsplit_stack) = 0;
  }
  const common_option_state& s = common_state();
  // The address row is 0x3 and the kernel-address row 0x5, with 0x1 in common. Testing 0x2 and 0x4
  // tells them apart; testing the whole masks would find a conflict with either one alone.
  const uint32_t address = 0x2, kernel_address = 0x4, thread = 0x8, leak = 0x10;
  if ((s.sanitize & address) && (s.sanitize & kernel_address))
    diag_error_at(loc, "-fsanitize=address is incompatible with -fsanitize=kernel-address");
  if ((s.sanitize & (address | kernel_address)) && (s.sanitize & thread))
    diag_error_at(loc, "-fsanitize=address and -fsanitize=kernel-address are incompatible with "
                       "-fsanitize=thread");
  if ((s.sanitize & leak) && (s.sanitize & thread))
    diag_error_at(loc, "-fsanitize=leak is incompatible with -fsanitize=thread");
  // Reports thread, leak, unreachable and return when their bits are in the recovery mask.
  // -fsanitize-recover=all adds none of these bits, so it raises no error here.
  for (const sanitizer_entry& e : sanitizer_table)
    if (!e.recoverable && (s.sanitize_recover & e.mask) && e.mask != 0xffffffffu)
      diag_error_at(loc, "-fsanitize-recover=%s is not supported", e.name);
  if ((s.sanitize & (address | kernel_address)) &&
      var(opts, OV_v_fsanitize_address_use_after_scope)) {
    const int stack_reuse_none = 0;
    // The user's own conflicting choice is an error, while a default is changed without a word.
    // Either way reuse ends up off, since variables sharing a stack slot would blur where each
    // one's scope ends.
    if (set_by_user(set, OV_v_fstack_reuse_) && var(opts, OV_v_fstack_reuse_) != stack_reuse_none)
      diag_error_at(loc, "-fsanitize-address-use-after-scope requires -fstack-reuse=none option");
    var(opts, OV_v_fstack_reuse_) = stack_reuse_none;
  }
  if (var(opts, OV_v_fovek_tm) && (s.sanitize & address))
    diag_sorry("transactional memory is not supported with %<-fsanitize=address%>");
  if (var(opts, OV_v_fovek_tm) && (s.sanitize & kernel_address))
    diag_sorry("transactional memory is not supported with %<-fsanitize=kernel-address%>");
  // A relative dump base lives in the dump directory, else beside the
  // output.
  const char* base = reinterpret_cast<const char*>(var(opts, OV_v_dumpbase));
  // An absolute base is kept. The other forms are replaced by a newly allocated path, which may
  // still be relative, so a second pass over the same record would add the directory twice.
  if (base && *base != '/') {
    const char* dir = reinterpret_cast<const char*>(var(opts, OV_v_dumpdir));
    const char* aux = reinterpret_cast<const char*>(var(opts, OV_v_auxbase));
    if (dir) {
      // No slash is inserted, so the directory must bring its own: "out/" and "a.c" give
      // "out/a.c".
      var(opts, OV_v_dumpbase) = reinterpret_cast<intptr_t>(xasprintf("%s%s", dir, base));
    } else if (aux && strcmp(aux, "/dev/null") != 0) {
      // Takes the output's directory up to and including its last slash: "obj/x" and "a.c" give
      // "obj/a.c". Without a slash the base stays as it is.
      if (const char* slash = strrchr(aux, '/'))
        var(opts, OV_v_dumpbase) = reinterpret_cast<intptr_t>(
            xasprintf("%.*s%s", static_cast<int>(slash + 1 - aux), aux, base));
    }
  }
}

// ---- -femit-struct-debug-detailed= ----

struct_debug_settings& struct_debug() {
  // The first index is the usage (definition, direct, indirect) and the second the kind (ordinary,
  // generic). Levels run from 0 for none through 1 for sys and 2 for base to 3 for any, which is
  // where all of them start.
  static struct_debug_settings s = {{{3, 3}, {3, 3}, {3, 3}}};
  return s;
}

// Reads comma separated items, each with an optional usage, an optional kind and a required level.
// A missing prefix means all usages or both kinds: "dir:ord:sys" sets only allowed[1][0] to 1,
// while "none" clears all six. Items apply from left to right, and those before a faulty one stay
// in effect.
void parse_struct_debug_detailed(const char* text, int generic, halc_options*, location_t loc) {
  enum { use_definition, use_direct, use_indirect };
  enum { kind_ordinary = 1, kind_generic = 2 };
  struct_debug_settings& s = struct_debug();
  const char* p = text;
  for (;;) {
    // The start is kept because p moves past the prefixes and the message should quote the whole
    // item.
    const char* item = p;
    int usage = -1, kinds = kind_ordinary | kind_generic;
    if (!strncmp(p, "dfn:", 4)) usage = use_definition, p += 4;
    else if (!strncmp(p, "dir:", 4)) usage = use_direct, p += 4;
    else if (!strncmp(p, "ind:", 4)) usage = use_indirect, p += 4;
    if (!strncmp(p, "ord:", 4)) kinds = kind_ordinary, p += 4;
    else if (!strncmp(p, "gen:", 4)) kinds = kind_generic, p += 4;
    int files;
    if (!strncmp(p, "none", 4)) files = 0, p += 4;
    else if (!strncmp(p, "any", 3)) files = 3, p += 3;
    else if (!strncmp(p, "sys", 3)) files = 1, p += 3;
    else if (!strncmp(p, "base", 4)) files = 2, p += 4;
    else {
      const char* end = strchr(item, ',');
      std::string word(item, end ? static_cast<size_t>(end - item) : strlen(item));
      diag_error_at(loc, "argument %qs to %<-femit-struct-debug-detailed%> not recognized",
                    word.c_str());
      return;
    }
    for (int u = 0; u < 3; ++u) {
      if (usage >= 0 && u != usage) continue;
      if (kinds & kind_ordinary) s.allowed[u][0] = files;
      if (kinds & kind_generic) s.allowed[u][1] = files;
    }
    if (*p == ',') {
      ++p;
      continue;
    }
    // Text left after a level is an error: "anyx" applies "any" and then reports "x".
    if (*p) {
      diag_error_at(loc, "argument %qs to %<-femit-struct-debug-detailed%> unknown", p);
      return;
    }
    break;
  }
  // Every item names its own kinds; the generic flag of the callers'
  // interface changes nothing here.
  (void)generic;
  // Checked once all items are in, so their order does not matter. "dir:sys" alone fails, since
  // indirect use is still at 3 and direct use drops to 1; "dir:sys,ind:none" passes.
  for (int k = 0; k < 2; ++k)
    if (s.allowed[use_direct][k] < s.allowed[use_indirect][k])
      diag_error_at(loc, "%<-femit-struct-debug-detailed=dir:...%> must allow at least as much "
                         "as %<-femit-struct-debug-detailed=ind:...%>");
}

// ---- predicates and helpers ----

void save_optimization_snapshot(const halc_options* opts, optimization_snapshot* snap) {
  // Slots of other options stay 0 in the snapshot, so equal optimisation settings give equal
  // contents there whatever the rest of the record holds.
  memset(snap->vars, 0, sizeof snap->vars);
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor& o = option_table[i];
    if ((o.class_flags & CL_OPTIMIZATION) && o.variable_offset != NOVAR)
      snap->vars[o.variable_offset] = opts->vars[o.variable_offset];
  }
  // The excess precision style is kept per function too.
  snap->vars[OV_v_fexcess_precision_] = opts->vars[OV_v_fexcess_precision_];
}

namespace {
constexpr int excess_precision_fast = 1;
// Takes the bare array of variables, so a live record and a saved snapshot are judged by one rule.
// Three settings must be off, two on, and the precision style must be fast. A record fresh from
// init_options_struct fails, as the first three start at 1.
bool fast_math_members(const intptr_t* v) {
  return !v[OV_v_ftrapping_math] && !v[OV_v_fsigned_zeros] && !v[OV_v_fmath_errno] &&
         v[OV_v_funsafe_math_optimizations] && v[OV_v_ffinite_math_only] &&
         v[OV_v_fexcess_precision_] == excess_precision_fast;
}
}  // namespace

bool fast_math_all_set(const halc_options* opts) { return fast_math_members(opts->vars); }
bool fast_math_all_set_in_snapshot(const optimization_snapshot* snap) {
  return fast_math_members(snap->vars);
}

// Builds the option name shown with a diagnostic, in memory the caller must free, or returns null
// if there is nothing to name. Option 0 means that the diagnostic belongs to no option.
char* diagnostic_option_name(diag_context* ctx, int option, diag_kind original,
                             diag_kind final_kind) {
  if (option) {
    const char* text = option_table[option].option_text;
    // A warning raised to an error is shown by the option that raised it: skipping the "-W" of
    // "-Wunused" gives "-Werror=unused".
    if ((original == DIAG_WARNING || original == DIAG_PEDWARN) && final_kind == DIAG_ERROR)
      return xasprintf("-Werror=%s", text + 2);
    return xstrdup(text);
  }
  if ((original == DIAG_WARNING || final_kind == DIAG_WARNING) && ctx->warnings_as_errors)
    return xstrdup("-Werror");
  return nullptr;
}

// Points base at the last path component and returns its length without the extension.
// "src/a.tar.gz" gives "a.tar.gz" and 5, as only the last dot counts. A path ending in a slash
// gives an empty base and 0.
size_t base_of_path(const char* path, const char** base) {
  const char* b = path;
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    // Each slash forgets the dot seen so far, so a dot in a directory name is not taken for an
    // extension: "v1.2/main" gives 4.
    if (*p == '/') b = p + 1, dot = nullptr;
    else if (*p == '.') dot = p;
  }
  *base = b;
  return dot ? static_cast<size_t>(dot - b) : strlen(b);
}

void strip_extension(char* text, size_t length) {
  // Finds extensions of one to four characters, nearest the end first: for "main.c" with length 6
  // the dot is at back 2, leaving "main". A longer extension or a dot at the very end is left
  // alone, and the bound on length keeps short names from being read before their start.
  for (size_t back = 2; back <= 5 && back <= length; ++back)
    if (text[length - back] == '.') {
      text[length - back] = 0;
      return;
    }
}

void release_options_struct(halc_options* opts) {
  // Frees only the parameter array; clearing the pointer makes a second call harmless. The
  // set-record has an array of its own and needs its own call.
  free(opts->params);
  opts->params = nullptr;
}
