// Handling of the language-independent and target options in the driver:
// parameters, debug levels, sanitizer lists and diagnostic settings.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "driver-support/spell.h"
#include "options/opts.h"
#include "support/alloc.h"

// Applies decoded options one at a time to the options record, the diagnostic context and the
// state shared through common_state(). init_options_struct has to come first, since it allocates
// the parameter arrays that the handlers write and resets that state. common_handle_option acts on
// one option and, unless it refuses it, passes it on to common_handle_option_auto for whatever it
// implies. Sanitizer lists become bit masks through this table, where a group's mask joins its
// members' bits: shift is 0x20 | 0x40 = 0x60. A row's third field must equal the length of its
// name, because matching compares it first.
const sanitizer_entry sanitizer_table[26] = {
    {"address", 0x3, 7, true},
    {"kernel-address", 0x5, 14, true},
    {"thread", 0x8, 6, false},
    {"leak", 0x10, 4, false},
    {"shift", 0x60, 5, true},
    {"shift-base", 0x20, 10, true},
    {"shift-exponent", 0x40, 14, true},
    {"integer-divide-by-zero", 0x80, 22, true},
    {"undefined", 0x7e7fe0, 9, true},
    {"unreachable", 0x100, 11, false},
    {"vla-bound", 0x200, 9, true},
    {"return", 0x800, 6, false},
    {"null", 0x400, 4, true},
    {"signed-integer-overflow", 0x1000, 23, true},
    {"bool", 0x2000, 4, true},
    {"enum", 0x4000, 4, true},
    {"float-divide-by-zero", 0x8000, 20, true},
    {"float-cast-overflow", 0x10000, 19, true},
    {"bounds", 0x20000, 6, true},
    {"bounds-strict", 0x820000, 13, true},
    {"alignment", 0x40000, 9, true},
    {"nonnull-attribute", 0x80000, 17, true},
    {"returns-nonnull-attribute", 0x100000, 25, true},
    {"object-size", 0x200000, 11, true},
    {"vptr", 0x400000, 4, true},
    {"all", 0xffffffffu, 3, true},
};

// The single instance is built on the first call. init_options_struct resets it by assignment, so
// references taken earlier stay valid and see the new values.
common_option_state& common_state() {
  static common_option_state s;
  return s;
}

namespace {

// The values index debug_format_names, so a new format needs its name at the same position.
// debug_none doubles as "no format chosen yet" in the state and "this option names no format" in a
// call.
enum { debug_none = 0, debug_dwarf2 = 1, debug_coff, debug_stabs, debug_vms, debug_xcoff };
const char* const debug_format_names[] = {"none", "dwarf-2", "coff", "stabs", "vms", "xcoff"};

intptr_t& var(halc_options* o, option_var v) { return o->vars[v]; }

// An implied setting never overrides one the user gave.
void set_unless_given(halc_options* opts, halc_options* set, option_var v, intptr_t value) {
  // Without a set-record nothing counts as given and the value is written. The write leaves no
  // mark in set, so the setting still counts as implied afterwards.
  if (!set || !set->vars[v]) opts->vars[v] = value;
}

// Combines one -g style option with those before it. Format and level are settled separately: an
// option may change one and keep the other.
void select_debug_info(int format, bool extended, const char* level) {
  common_option_state& s = common_state();
  s.debug_extensions = extended ? 1 : 0;
  if (format != debug_none) {
    // Only a format that an earlier option named can conflict. After the message the new format
    // still replaces the old one, so the last named format wins.
    if (s.debug_format_explicit && s.debug_format != format)
      diag_error("debug format %qs conflicts with prior selection", debug_format_names[format]);
    s.debug_format = format;
    s.debug_format_explicit = 1;
  } else if (s.debug_format == debug_none) {
    // The fallback leaves debug_format_explicit clear, so -g followed by -gstabs switches to stabs
    // without a conflict, and -gstabs followed by -g stays with stabs.
    s.debug_format = debug_dwarf2;
  }
  // An option without a level raises the level to 2 but never lowers it: -g3 followed by -g stays
  // at 3. A written level is taken as it is, so -g3 followed by -g1 ends at 1.
  if (!*level) {
    if (s.debug_info_level < 2) s.debug_info_level = 2;
  } else {
    long v = parse_unsigned_argument(level);
    if (v == -1)
      diag_error("unrecognized debug output level %qs", level);
    else if (v > 3)
      diag_error("debug output level %qs is too high", level);
    else
      s.debug_info_level = static_cast<int>(v);
  }
}

struct text_vector {
  char** items = nullptr;
  unsigned count = 0, capacity = 0;
};
text_vector exclude_files, exclude_functions;

// Splits at commas, with a backslash before a comma keeping it as text: a\,b,c gives "a,b" and
// "c". The stored items point into the copy made here, so that copy must live as long as the list.
// Repeated options add to the same list.
void append_comma_items(text_vector* list, const char* text) {
  char* copy = xstrdup(text);
  char* w = copy;
  char* start = copy;
  auto push = [&](char* item) {
    if (list->count == list->capacity) {
      list->capacity = list->capacity < 4 ? 4 : list->capacity * 2;
      list->items = static_cast<char**>(xrealloc(list->items, list->capacity * sizeof(char*)));
    }
    list->items[list->count++] = item;
  };
  // The text is compacted in place. Each step reads one or two characters and writes one, so w
  // never overtakes r and nothing unread is overwritten.
  for (const char* r = copy; *r;) {
    if (r[0] == '\\' && r[1] == ',') {
      *w++ = ',';
      r += 2;
    } else if (*r == ',') {
      *w++ = 0;
      push(start);
      start = w;
      ++r;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
  // An empty piece after the last comma is dropped, while one in the middle is kept: "a,,b" gives
  // three items, the second of them empty.
  if (*start) push(start);
}

}  // namespace

// Returns mask with the named sanitizers added, or removed when value is 0; names take effect from
// left to right and empty items are skipped. With value 1 and a mask of 0, "address,undefined"
// gives 0x3 | 0x7e7fe0 = 0x7e7fe3.
uint32_t sanitizer_mask_from_list(const char* text, uint32_t code, uint32_t mask, int value,
                                  bool complain) {
  bool recover = code == opt("-fsanitize-recover=");
  for (const char* p = text; *p;) {
    const char* comma = strchr(p, ',');
    size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
    if (len) {
      bool found = false;
      for (const sanitizer_entry& e : sanitizer_table) {
        // The name at p ends at a comma rather than a null, so the length has to agree too;
        // otherwise "shift" would also match the start of "shift-base".
        if (e.length != len || strncmp(e.name, p, len) != 0) continue;
        found = true;
        uint32_t m = e.mask;
        // Turning everything on makes sense only for recovery. Elsewhere it is an error that
        // leaves the mask alone, and since found is already true no second message follows.
        // Turning "all" off is accepted for both options and clears every bit.
        if (value && strcmp(e.name, "all") == 0) {
          if (!recover) {
            diag_error("-fsanitize=all option is not valid");
            break;
          }
          // Leaves out 0x800, 0x100, 0x10 and 0x8, the bits of return, unreachable, leak and
          // thread, which are the rows marked as not recoverable.
          m = ~0x918u;
        } else if (value && recover && strcmp(e.name, "undefined") == 0) {
          // This is the row's 0x7e7fe0 without 0x100 and 0x800, since unreachable and return
          // cannot recover.
          m = 0x7e76e0;
        }
        if (value)
          mask |= m;
        else
          mask &= ~m;
        break;
      }
      if (!found && complain) {
        const char* best = nullptr;
        unsigned best_d = ~0u;
        for (const sanitizer_entry& e : sanitizer_table) {
          // A suggestion must itself be acceptable, so "all" is passed over where it would be
          // rejected, and names that cannot recover are passed over when recovery is being turned
          // on.
          if (value && !recover && strcmp(e.name, "all") == 0) continue;
          if (value && recover && !e.recoverable) continue;
          // A name whose length differs by more than the best distance so far is skipped before
          // the costlier comparison. This relies on the distance never being smaller than the
          // length difference.
          size_t diff = e.length > len ? e.length - len : len - e.length;
          if (diff > best_d) continue;
          unsigned d = spell_distance_n(p, len, e.name, e.length);
          size_t longer = e.length > len ? e.length : len;
          // At most half of the longer name may differ: with seven characters a distance of 3 is
          // still offered and 4 is not.
          if (d < best_d && d <= longer / 2 && d != 0) {
            best_d = d;
            best = e.name;
          }
        }
        // Rebuild the spelling the user wrote, such as -fno-sanitize-recover=, from the value and
        // the option code.
        const char* no = value ? "" : "no-";
        const char* rec = recover ? "-recover" : "";
        int n = static_cast<int>(len);
        if (best)
          diag_error("unrecognized argument to -f%ssanitize%s= option: %q.*s; did you mean %qs?",
                     no, rec, n, p, best);
        else
          diag_error("unrecognized argument to -f%ssanitize%s= option: %q.*s", no, rec, n, p);
      }
    }
    if (!comma) break;
    p = comma + 1;
  }
  return mask;
}

void init_options_struct(halc_options* opts, halc_options* set) {
  memset(opts->vars, 0, sizeof opts->vars);
  unsigned n = compiler_param_count();
  // Each call allocates new arrays, so a record used before should go through
  // release_options_struct first. Asking for at least one element keeps the request from being
  // zero bytes when there are no parameters.
  opts->params = static_cast<int*>(xcalloc(n ? n : 1, sizeof(int)));
  init_param_values(opts->params);
  if (set) {
    memset(set->vars, 0, sizeof set->vars);
    set->params = static_cast<int*>(xcalloc(n ? n : 1, sizeof(int)));
  }
  var(opts, OV_flag_signed_char) = 0;
  var(opts, OV_flag_short_enums) = 2;
  var(opts, OV_target_flags) = 0x1400;
  var(opts, OV_flag_unwind_tables) = 0;
  // Settings on unless turned off (toplevel reordering: 2, not asked for).
  var(opts, OV_v_funit_at_a_time) = 1;
  var(opts, OV_v_ftoplevel_reorder) = 2;
  var(opts, OV_v_fsigned_zeros) = 1;
  var(opts, OV_v_ftrapping_math) = 1;
  var(opts, OV_v_fmath_errno) = 1;
  // Debug and sanitizer choices live outside the record, so they must be reset here or they would
  // carry over from an earlier set of options.
  common_state() = common_option_state{};
}

// Most cases end with break, even after an error message, and so still reach the implied options
// at the end. The result is false only where a case returns early.
bool common_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc,
                          const option_handler_set* handlers) {
  halc_assert(d->canonical_count <= 2);
  const uint32_t code = d->option_index;
  const char* arg = d->argument;
  const int value = d->value;
  diag_context& dc = *the_diag_context;
  common_option_state& s = common_state();
  switch (code) {
    // The driver prints its own help; the compilers proper reach the
    // library's listings.
    case opt("--help="):
      if (!(mask & CL_DRIVER)) help_for_classes(arg, opts, mask, loc);
      break;
    case opt("--target-help"):
      if (!(mask & CL_DRIVER)) print_specific_help(CL_TARGET, 0, 0, opts, mask);
      break;
    case opt("-Werror="):
      if (!(mask & CL_DRIVER)) werror_for_option(arg, value, mask, loc, handlers, opts, set);
      break;
    case opt("--help"):
    case opt("--version"):
      break;
    case opt("--param"): {
      // The first equals sign separates name and value, so any later one belongs to the value.
      const char* eq = strchr(arg, '=');
      if (!eq) {
        diag_error("%s: --param arguments should be of the form NAME=VALUE", arg);
        break;
      }
      // lookup_param takes a terminated name, and arg runs on into the value, hence the copy. Both
      // ways out after this point free it.
      char* name = static_cast<char*>(xmalloc(static_cast<size_t>(eq - arg) + 1));
      memcpy(name, arg, static_cast<size_t>(eq - arg));
      name[eq - arg] = 0;
      unsigned index;
      if (!lookup_param(name, &index)) {
        const char* hint = closest_param_name(name);
        if (hint)
          diag_error("invalid --param name %qs; did you mean %qs?", name, hint);
        else
          diag_error("invalid --param name %qs", name);
        free(name);
        break;
      }
      int v;
      // A named value is tried first and a number second; -1 marks text that is neither.
      if (!param_value_by_name(index, eq + 1, &v)) v = static_cast<int>(parse_unsigned_argument(eq + 1));
      if (v == -1)
        diag_error("invalid --param value %qs", eq + 1);
      else
        set_param_value(name, v, opts->params, set ? set->params : nullptr);
      free(name);
      break;
    }
    case opt("-O"): case opt("-Ofast"): case opt("-Og"): case opt("-Os"):
    case opt("-fasan-shadow-offset="): case opt("-fcall-saved-"): case opt("-fcall-used-"):
    case opt("-fdbg-cnt="): case opt("-fdebug-prefix-map="): case opt("-fdump-"):
    case opt("-ffixed-"): case opt("-fopt-info"): case opt("-fopt-info-"):
    case opt("-fplugin-arg-"): case opt("-fplugin="): case opt("-frandom-seed="):
    case opt("-fsched-verbose="): case opt("-fstack-limit-register="):
    case opt("-fstack-limit-symbol="): case opt("-fuse-jex=ozmo"): case opt("-fuse-jex=vantor"):
    case opt("-fuse-linker-plugin"): case opt("-gz"): case opt("-gz="):
      break;
    case opt("-Werror"): dc.warnings_as_errors = value; break;
    case opt("-Wfatal-errors"): dc.fatal_errors = value; break;
    case opt("-Wsystem-headers"): dc.warn_system_headers = value; break;
    case opt("-w"): dc.inhibit_warnings = true; break;
    case opt("-pedantic-errors"):
      dc.pedantic_errors = true;
      control_warning_option(opt("-Wpedantic"), DIAG_ERROR, nullptr, value != 0, loc, mask,
                             handlers, opts, set);
      break;
    case opt("-Wframe-larger-than="): case opt("-Wlarger-than="): case opt("-Wstack-usage="):
      break;
    case opt("-Wstrict-aliasing"):
      opts->vars[OV_warn_strict_aliasing] = value ? 3 : 0;
      break;
    case opt("-Wstrict-overflow"):
      opts->vars[OV_warn_strict_overflow] = value ? 2 : 0;
      break;
    case opt("-aux-info"): case opt("-auxbase-strip"): break;
    case opt("-d"):
      // Each letter counts on its own, so an unknown one gets a warning and the rest are still
      // read.
      for (const char* p = arg; *p; ++p) {
        switch (*p) {
          case 'A': case 'D': case 'I': case 'M': case 'N': case 'U': case 'P': case 'p':
          case 'a': case 'x':
            break;
          case 'H': {
            // An abort should leave a core file: the default action is restored and the soft size
            // limit is raised to the hard one, which a process may do without privileges.
            signal(SIGABRT, SIG_DFL);
            rlimit rl;
            if (getrlimit(RLIMIT_CORE, &rl) != 0)
              fatal_error(loc, "getting core file size maximum limit: %m");
            rl.rlim_cur = rl.rlim_max;
            if (setrlimit(RLIMIT_CORE, &rl) != 0)
              fatal_error(loc, "setting core file size limit to maximum: %m");
            break;
          }
          default:
            diag_warning_at(loc, 0, "unrecognized halc debugging option: %c", *p);
        }
      }
      break;
    case opt("-fdiagnostics-color="): diagnostic_enable_colors(value); break;
    case opt("-fdiagnostics-parseable-fixits"): dc.parseable_fixits = value; break;
    case opt("-fdiagnostics-show-caret"): dc.show_caret = value; break;
    case opt("-fdiagnostics-show-option"): dc.show_option = value; break;
    case opt("-fshow-column"): dc.show_column = value; break;
    case opt("-fdiagnostics-show-location="): dc.printer->rule = static_cast<pp_prefixing_rule>(value); break;
    case opt("-fmessage-length="):
      pp_set_wrap_width(dc.printer, value);
      diagnostic_init_caret_width(&dc, value);
      break;
    case opt("-fmax-errors="): dc.max_errors = value; break;
    case opt("-finline-limit="): {
      unsigned i;
      // The one limit feeds two parameters with half its value each: -finline-limit=600 sets both
      // to 300.
      if (lookup_param("max-inline-insns-single", &i)) opts->params[i] = value / 2;
      if (lookup_param("max-inline-insns-auto", &i)) opts->params[i] = value / 2;
      break;
    }
    case opt("-finstrument-functions-exclude-file-list="):
      append_comma_items(&exclude_files, arg);
      break;
    case opt("-finstrument-functions-exclude-function-list="):
      append_comma_items(&exclude_functions, arg);
      break;
    case opt("-foffload-abi="):
      diag_error("-foffload-abi option can be specified only for offload compiler");
      break;
    case opt("-foffload="):
      for (const char* p = arg; *p;) {
        const char* comma = strchr(p, ',');
        size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
        // "disable" ends the scan, so "disable,hsa" is silent while "hsa,disable" reports hsa
        // first.
        if (len == 7 && strncmp(p, "disable", 7) == 0) break;
        if (len == 3 && strncmp(p, "hsa", 3) == 0)
          diag_sorry("HSA has not been enabled during configuration");
        if (!comma) break;
        p = comma + 1;
      }
      break;
    case opt("-fpack-struct="):
      // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
      // would pass that test and needs the first one. Accepted are 1, 2, 4, 8 and 16.
      if (value <= 0 || (value & (value - 1)) || value > 16)
        diag_error("structure alignment must be a small power of two, not %d", value);
      break;
    case opt("-frandom-seed"):
    case opt("-fstack-limit"):
      // The positive form without an argument is refused, and returning here also skips the
      // implied options. The negative form is accepted.
      if (value) return false;
      break;
    case opt("-fauto-profile="):
    case opt("-fauto-profile"): {
      set_unless_given(opts, set, OV_v_fauto_profile, value);
      unsigned i;
      if (lookup_param("max-early-inliner-iterations", &i))
        set_param_unless_given(i, 10, opts->params, set ? set->params : nullptr);
      break;
    }
    case opt("-ftrapv"):
      // -ftrapv and -fwrapv exclude each other, so turning one on clears the other and the later
      // one wins. Turning one off leaves the other as it was.
      if (value) opts->vars[OV_v_fwrapv] = 0;
      break;
    case opt("-fwrapv"):
      if (value) opts->vars[OV_v_ftrapv] = 0;
      break;
    case opt("-ftree-vectorize"):
      set_unless_given(opts, set, OV_v_ftree_loop_vectorize, value);
      set_unless_given(opts, set, OV_v_ftree_slp_vectorize, value);
      break;
    case opt("-fipa-icf"):
      opts->vars[OV_v_fipa_icf_functions] = value;
      opts->vars[OV_v_fipa_icf_variables] = value;
      break;
    case opt("-fsanitize="): {
      // Starting from the mask so far lets options add up: -fsanitize=shift followed by
      // -fno-sanitize=shift-base leaves 0x40.
      s.sanitize = sanitizer_mask_from_list(arg, code, s.sanitize, value, true);
      // 0x4 is the bit that only the kernel-address and "all" rows contain. Its defaults switch
      // these parameters to 0 unless the user gave them.
      if (s.sanitize & 0x4) {
        const char* names[] = {"asan-instrumentation-with-call-threshold", "asan-globals",
                               "asan-stack", "asan-use-after-return"};
        for (const char* n : names) {
          unsigned i;
          if (lookup_param(n, &i)) set_param_unless_given(i, 0, opts->params, set ? set->params : nullptr);
        }
      }
      break;
    }
    case opt("-fsanitize-recover="):
      s.sanitize_recover = sanitizer_mask_from_list(arg, code, s.sanitize_recover, value, true);
      break;
    case opt("-fsanitize-recover"):
      // Turning recovery on sets bits 5 to 23 except 0x100 and 0x800, the two that cannot recover.
      // Turning it off clears all of bits 5 to 23, and the address, thread and leak bits below
      // them stay as they were in both cases.
      if (value)
        s.sanitize_recover |= 0xfff6e0;
      else
        s.sanitize_recover &= 0xff00001f;
      break;
    case opt("-fsanitize-address-use-after-scope"): break;
    case opt("-fstack-check="):
      if (strcmp(arg, "no") == 0)
        opts->vars[OV_flag_stack_check] = 0;
      else if (strcmp(arg, "generic") == 0)
        opts->vars[OV_flag_stack_check] = 1;
      else if (strcmp(arg, "specific") == 0)
        opts->vars[OV_flag_stack_check] = 2;
      else
        diag_warning_at(loc, 0, "unknown stack check parameter %qs", arg);
      break;
    case opt("-g"):
    case opt("-gdrelm"):
      // The level is read through the pointer at once, so a missing argument has to become an
      // empty string.
      select_debug_info(debug_none, true, arg ? arg : "");
      break;
    case opt("-gsplit-dwarf"):
      select_debug_info(debug_none, true, "");
      break;
    case opt("-gcoff"): select_debug_info(debug_coff, false, arg ? arg : ""); break;
    case opt("-gstabs"): select_debug_info(debug_stabs, false, arg ? arg : ""); break;
    case opt("-gstabs+"): select_debug_info(debug_stabs, true, arg ? arg : ""); break;
    case opt("-gvms"): select_debug_info(debug_vms, false, arg ? arg : ""); break;
    case opt("-gxcoff"): select_debug_info(debug_xcoff, false, arg ? arg : ""); break;
    case opt("-gxcoff+"): select_debug_info(debug_xcoff, true, arg ? arg : ""); break;
    case opt("-gdwarf"):
      // Digits straight after -gdwarf could mean a version or a level, so for "4" the message
      // offers -gdwarf-4 and -gdwarf -g4, and no state changes.
      if (arg && *arg) {
        diag_error("%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or "
                   "%<-gdwarf -g%s%> for debug level",
                   arg, arg, arg);
        break;
      }
      select_debug_info(debug_dwarf2, false, "");
      break;
    case opt("-gdwarf-"):
      if (value < 2 || value > 5)
        diag_error("dwarf version %d is not supported", value);
      else
        s.dwarf_version = value;
      // The version is stored apart from the format, so every DWARF version selects the same
      // format value and versions do not conflict with each other.
      select_debug_info(debug_dwarf2, false, "");
      break;
    default:
      if (option_table[code].variable_offset == NOVAR &&
          !(option_table[code].class_flags & CL_DRIVER))
        break;
      break;
  }
  // Runs after the switch because some relations read the record, such as the one on the -Wformat=
  // level, and should see this option's effect.
  return common_handle_option_auto(opts, set, d, mask, kind, loc, handlers);
}

// Accepts every option without acting on it. Callers must pass kind 0 and an unknown location, or
// the assertion fails.
bool target_handle_option(halc_options* opts, halc_options* set, const decoded_option* d,
                          uint32_t mask, int kind, location_t loc,
                          const option_handler_set* handlers) {
  (void)opts;
  (void)set;
  (void)d;
  (void)mask;
  (void)handlers;
  halc_assert(kind == 0 && loc == UNKNOWN_LOCATION);
  return true;
}
