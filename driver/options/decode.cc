// Decoding the argument vector against the option table, pruning cancelled
// options and handing single records to the handlers.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "driver-support/spell.h"
#include "options/opts.h"
#include "support/alloc.h"

namespace {

struct prefix_map_row {
  const char* old_prefix;
  const char* next_word_prefix;
  const char* new_prefix;
  bool another_char_needed;
  bool negated;
};

constexpr prefix_map_row option_prefix_map[] = {
    {"-Wno-", nullptr, "-W", false, true},
    {"-fno-", nullptr, "-f", false, true},
    {"-mno-", nullptr, "-m", false, true},
    {"--debug=", nullptr, "-g", false, false},
    {"--machine-", nullptr, "-m", true, false},
    {"--machine-no-", nullptr, "-m", false, true},
    {"--machine=", nullptr, "-m", false, false},
    {"--machine=no-", nullptr, "-m", false, true},
    {"--machine", "", "-m", false, false},
    {"--machine", "no-", "-m", false, true},
    {"--optimize=", nullptr, "-O", false, false},
    {"--std=", nullptr, "-std=", false, false},
    {"--std", "", "-std=", false, false},
    {"--warn-", nullptr, "-W", true, false},
    {"--warn-no-", nullptr, "-W", false, true},
    {"--", nullptr, "-f", true, false},
    {"--no-", nullptr, "-f", false, true},
};

bool starts_with(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

char* join2(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  char* r = static_cast<char*>(xmalloc(la + lb + 1));
  memcpy(r, a, la);
  memcpy(r + la, b, lb + 1);
  return r;
}

// The option's classes meet the mask only through the common or target
// class while it belongs to the driver or a language too.
bool wrong_language(const option_descriptor& o, uint32_t mask) {
  uint32_t c = o.class_flags;
  if (!(c & mask)) return true;
  if ((c & CL_TARGET) && (c & (CL_DRIVER | CL_LANG_ALL)) &&
      !(c & mask & ~(CL_COMMON | CL_TARGET)))
    return true;
  return false;
}

// Words consumed, joined by blanks; an empty word shows as two quotes.
char* source_text_of(const char* const* argv, unsigned n) {
  size_t len = 0;
  for (unsigned i = 0; i < n; ++i) len += (argv[i][0] ? strlen(argv[i]) : 2) + 1;
  char* r = static_cast<char*>(xmalloc(len + 1));
  char* p = r;
  for (unsigned i = 0; i < n; ++i) {
    if (i) *p++ = ' ';
    if (!argv[i][0]) {
      *p++ = '"';
      *p++ = '"';
    } else {
      size_t l = strlen(argv[i]);
      memcpy(p, argv[i], l);
      p += l;
    }
  }
  *p = 0;
  return r;
}

unsigned decode_cmdline_option(const char* const* argv, unsigned argc, uint32_t mask,
                               decoded_option* d) {
  const char* opt_text = argv[0] + 1;
  uint32_t index = lookup_option_text(opt_text, mask);
  int value = 1;
  unsigned consumed = 1;
  int errors = 0;
  const char* warn = nullptr;
  const char* arg = nullptr;
  size_t adjust = 0;  // length difference between the old and new prefixes
  const char* word = argv[0];
  bool spans_next = false;
  if (index == option_unknown) {
    for (const prefix_map_row& row : option_prefix_map) {
      if (!starts_with(argv[0], row.old_prefix)) continue;
      const char* rest;
      if (row.next_word_prefix) {
        if (argc < 2 || !starts_with(argv[1], row.next_word_prefix)) continue;
        rest = argv[1] + strlen(row.next_word_prefix);
      } else {
        rest = argv[0] + strlen(row.old_prefix);
      }
      if (row.another_char_needed && !*rest) continue;
      char* nw = join2(row.new_prefix, rest);
      uint32_t i2 = lookup_option_text(nw + 1, mask);
      if (i2 == option_unknown) {
        free(nw);
        continue;
      }
      index = i2;
      value = row.negated ? 0 : 1;
      word = nw;
      if (row.next_word_prefix) {
        spans_next = true;
        consumed = 2;
      }
      adjust = 0;
      break;
    }
  }
  (void)adjust;
  auto finish_unknown = [&](int errs) {
    d->option_index = option_unknown;
    d->warning_message = nullptr;
    d->argument = argv[0];
    d->source_text = argv[0];
    d->canonical_form[0] = argv[0];
    d->canonical_form[1] = d->canonical_form[2] = d->canonical_form[3] = nullptr;
    d->canonical_count = 1;
    d->value = 1;
    d->errors = errs;
    return 1u;
  };
  if (index == option_unknown) return finish_unknown(0);
  const option_descriptor* o = &option_table[index];
  if (value == 0 && (o->attribute_bits & OA_REJECT_NEGATIVE))
    return finish_unknown(error_negative_rejected);
  if (o->attribute_bits & OA_DISABLED) errors |= error_disabled;
  warn = o->warning_message;

  // Arguments.
  bool separate = (o->class_flags & CL_SEPARATE) &&
                  !((mask & CL_DRIVER) && (o->attribute_bits & OA_NO_DRIVER_ARG));
  bool arg_was_separate = false;
  unsigned base = consumed;  // words used by the option text itself
  auto take_separate = [&]() {
    if (base < argc) {
      arg = argv[base];
      consumed = base + 1;
      arg_was_separate = true;
    } else {
      errors |= error_missing_argument;
    }
  };
  if (o->class_flags & CL_JOINED) {
    const char* rest = word + 1 + o->text_length;
    if (*rest || (o->attribute_bits & OA_MISSING_OK))
      arg = rest;
    else if (separate)
      take_separate();
    else
      errors |= error_missing_argument;
  } else if (separate) {
    take_separate();
  }
  (void)spans_next;

  // Aliases.
  if (o->alias_of != option_none &&
      (!(o->attribute_bits & OA_ALIAS_IF_SEPARATE) || arg_was_separate)) {
    uint32_t target = o->alias_of;
    if (target == option_ignored) {
      index = option_ignored;
    } else {
      if (o->negative_alias_argument) {
        arg = value ? o->alias_argument : o->negative_alias_argument;
        value = 1;
      } else if (o->alias_argument) {
        if (value) arg = o->alias_argument;
      } else if (o->attribute_bits & OA_ALIAS_INVERTS) {
        value = !value;
      }
      const option_descriptor* t = &option_table[target];
      if (t->warning_message) warn = t->warning_message;
      if (t->attribute_bits & OA_DISABLED) errors |= error_disabled;
      if (!arg && (t->class_flags & CL_JOINED) && (t->attribute_bits & OA_MISSING_OK)) arg = "";
      if (!(t->class_flags & (CL_JOINED | CL_SEPARATE))) arg = nullptr;
      index = target;
      o = t;
    }
  }
  if (index != option_ignored) {
    if (wrong_language(*o, mask)) errors |= error_wrong_language;
    if (arg && !(errors & error_missing_argument)) {
      if (o->attribute_bits & OA_TOLOWER) {
        char* low = xstrdup(arg);
        for (char* p = low; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        arg = low;
      }
      if (o->attribute_bits & OA_UINTEGER) {
        long v = parse_unsigned_argument(arg);
        value = static_cast<int>(v);
        if (v == -1) errors |= error_bad_integer;
      }
      if (o->variable_type == var_enum) {
        int ev;
        if (opt_enum_arg_to_value(index, arg, &ev, mask)) {
          value = ev;
          const option_enum& e = option_enums[o->enum_index];
          for (const option_enum_value* v = e.values; v->text; ++v)
            if (v->value == ev && (v->flags & 1)) arg = v->text;
        } else {
          errors |= error_unknown_enum;
        }
      }
    }
  }
  halc_assert(consumed <= 4);
  d->option_index = index;
  d->argument = arg;
  d->errors = errors;
  d->value = value;
  d->warning_message = warn;
  if (index == option_ignored) {
    for (unsigned i = 0; i < 4; ++i) d->canonical_form[i] = i < consumed ? argv[i] : nullptr;
    d->canonical_count = consumed;
  } else {
    generate_canonical_option(index, arg, value, d);
  }
  d->source_text = source_text_of(argv, consumed);
  return consumed;
}

void prune_options(decoded_option* opts, unsigned* count) {
  unsigned n = *count;
  decoded_option* out = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (n + 1)));
  unsigned k = 0;
  const uint32_t color = opt("-fdiagnostics-color=");
  int last_color = -1;
  for (unsigned i = 0; i < n; ++i)
    if (opts[i].option_index == color) last_color = static_cast<int>(i);
  for (unsigned i = 0; i < n; ++i) {
    const decoded_option& d = opts[i];
    if (i == 1 && last_color >= 0) out[k++] = opts[last_color];
    if (d.option_index == color) continue;
    if ((d.errors & ~error_wrong_language) || d.option_index >= option_count) {
      out[k++] = d;
      continue;
    }
    const option_descriptor& o = option_table[d.option_index];
    if ((o.class_flags & CL_JOINED) || o.negative_index == -1) {
      out[k++] = d;
      continue;
    }
    bool cancelled = false;
    for (unsigned j = i + 1; j < n && !cancelled; ++j) {
      const decoded_option& later = opts[j];
      if ((later.errors & ~error_wrong_language) || later.option_index >= option_count) continue;
      const option_descriptor& lo = option_table[later.option_index];
      if ((lo.class_flags & CL_JOINED) || lo.negative_index == -1) continue;
      // Walk the later option's ring looking for the earlier one.
      int32_t at = static_cast<int32_t>(later.option_index);
      do {
        if (static_cast<uint32_t>(at) == d.option_index) {
          cancelled = true;
          break;
        }
        at = option_table[at].negative_index;
      } while (at != -1 && static_cast<uint32_t>(at) != later.option_index);
    }
    if (!cancelled) out[k++] = d;
  }
  if (n == 1 && last_color >= 0) out[k++] = opts[last_color];
  memcpy(opts, out, sizeof(decoded_option) * k);
  free(out);
  *count = k;
}

}  // namespace

void candidate_list::push(const char* text) {
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 64;
    items = static_cast<const char**>(xrealloc(items, capacity * sizeof(const char*)));
  }
  items[count++] = text;
}

char* strdup_in_decoder(const char* text) { return xstrdup(text); }

long parse_unsigned_argument(const char* text) {
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!*p) return -1;
    unsigned long v = 0;
    for (; *p; ++p) {
      if (!isxdigit(static_cast<unsigned char>(*p))) return -1;
      v = v * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(*p))
                                             ? *p - '0'
                                             : (tolower(static_cast<unsigned char>(*p)) - 'a' + 10));
      if (v > 0x7fffffffUL) return -1;
    }
    return static_cast<long>(v);
  }
  unsigned long v = 0;
  for (; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0x7fffffffUL) return -1;
  }
  return static_cast<long>(v);
}

uint32_t lookup_option_text(const char* text, uint32_t mask) {
  size_t len = strlen(text);
  // The last row whose text, compared over its length, is not greater.
  long lo = 0, hi = static_cast<long>(option_count) - 1, found = -1;
  while (lo <= hi) {
    long mid = (lo + hi) / 2;
    const option_descriptor& o = option_table[mid];
    int c = strncmp(o.option_text + 1, text, o.text_length);
    if (c <= 0) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  uint32_t first_match = option_unknown;
  for (long at = found; at >= 0 && at != static_cast<long>(option_none);
       at = option_table[at].shorter_prefix) {
    const option_descriptor& o = option_table[at];
    if (strncmp(o.option_text + 1, text, o.text_length) == 0 &&
        (text[o.text_length] == 0 || (o.class_flags & CL_JOINED))) {
      if (o.class_flags & mask) return static_cast<uint32_t>(at);
      if (first_match == option_unknown) first_match = static_cast<uint32_t>(at);
    }
  }
  if (first_match != option_unknown) return first_match;
  if (text[0] == '-') {
    // Unique abbreviations of long options.
    long at = found + 1;
    long match = -1;
    for (; at < static_cast<long>(option_count); ++at) {
      const option_descriptor& o = option_table[at];
      if (strncmp(o.option_text + 1, text, len) != 0) break;
      if (match < 0) {
        if (o.class_flags & CL_JOINED) return option_unknown;
        match = at;
      } else {
        const option_descriptor& m = option_table[match];
        if ((o.class_flags & CL_JOINED) && o.text_length == m.text_length + 1 &&
            strncmp(o.option_text, m.option_text, m.text_length + 1) == 0 &&
            o.option_text[o.text_length] == '=')
          continue;
        return option_unknown;
      }
    }
    if (match >= 0) return static_cast<uint32_t>(match);
  }
  return option_unknown;
}

bool enum_text_to_value(const option_enum* e, const char* arg, int* value, uint32_t mask) {
  for (const option_enum_value* v = e->values; v->text; ++v)
    if (strcmp(v->text, arg) == 0 && (!(v->flags & 2) || (mask & CL_DRIVER))) {
      *value = v->value;
      return true;
    }
  return false;
}

const char* enum_value_to_text(const option_enum* e, int value) {
  for (const option_enum_value* v = e->values; v->text; ++v)
    if (v->value == value) return v->text;
  return nullptr;
}

bool opt_enum_arg_to_value(uint32_t index, const char* arg, int* value, uint32_t mask) {
  const option_descriptor& o = option_table[index];
  halc_assert(o.variable_type == var_enum);
  return enum_text_to_value(&option_enums[o.enum_index], arg, value, mask);
}

void generate_canonical_option(uint32_t index, const char* arg, int value, decoded_option* d) {
  const option_descriptor& o = option_table[index];
  const char* text = o.option_text;
  if (value == 0 && !(o.attribute_bits & OA_REJECT_NEGATIVE) &&
      (text[1] == 'W' || text[1] == 'f' || text[1] == 'm')) {
    char* neg = static_cast<char*>(xmalloc(strlen(text) + 4));
    neg[0] = '-';
    neg[1] = text[1];
    memcpy(neg + 2, "no-", 3);
    strcpy(neg + 5, text + 2);
    text = neg;
  }
  d->canonical_form[2] = d->canonical_form[3] = nullptr;
  if (arg) {
    if ((o.class_flags & CL_SEPARATE) && !(o.attribute_bits & OA_ALIAS_IF_SEPARATE)) {
      d->canonical_form[0] = text;
      d->canonical_form[1] = arg;
      d->canonical_count = 2;
    } else {
      halc_assert(o.class_flags & CL_JOINED);
      d->canonical_form[0] = join2(text, arg);
      d->canonical_form[1] = nullptr;
      d->canonical_count = 1;
    }
  } else {
    d->canonical_form[0] = text;
    d->canonical_form[1] = nullptr;
    d->canonical_count = 1;
  }
}

void generate_option(uint32_t index, const char* arg, int value, uint32_t mask,
                     decoded_option* d) {
  d->option_index = index;
  d->warning_message = nullptr;
  d->argument = arg;
  d->value = value;
  d->errors = wrong_language(option_table[index], mask) ? error_wrong_language : 0;
  generate_canonical_option(index, arg, value, d);
  d->source_text = d->canonical_count == 1 ? d->canonical_form[0]
                                            : source_text_of(d->canonical_form, 2);
}

void make_input_file_option(const char* name, decoded_option* d) {
  d->option_index = option_input_file;
  d->warning_message = nullptr;
  d->argument = name;
  d->source_text = name;
  d->canonical_form[0] = name;
  d->canonical_form[1] = d->canonical_form[2] = d->canonical_form[3] = nullptr;
  d->canonical_count = 1;
  d->value = 1;
  d->errors = 0;
}

void decode_argument_vector(int argc, const char* const* argv, uint32_t mask,
                            decoded_option** out, unsigned* out_count) {
  decoded_option* opts =
      static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (argc > 0 ? argc : 1)));
  unsigned n = 0;
  decoded_option& p = opts[n++];
  memset(&p, 0, sizeof p);
  p.option_index = option_program_name;
  p.argument = p.source_text = p.canonical_form[0] = argc > 0 ? argv[0] : "";
  p.canonical_count = 1;
  p.value = 1;
  for (int i = 1; i < argc;) {
    const char* a = argv[i];
    if (a[0] == '-' && a[1]) {
      i += static_cast<int>(decode_cmdline_option(argv + i, static_cast<unsigned>(argc - i),
                                                  mask, &opts[n++]));
    } else {
      make_input_file_option(a, &opts[n++]);
      ++i;
    }
  }
  prune_options(opts, &n);
  *out = static_cast<decoded_option*>(xrealloc(opts, sizeof(decoded_option) * (n ? n : 1)));
  *out_count = n;
}

void* option_variable(uint32_t index, halc_options* opts) {
  const option_descriptor& o = option_table[index];
  if (o.variable_offset == NOVAR) return nullptr;
  return &opts->vars[o.variable_offset];
}

int option_state(uint32_t index, halc_options* opts) {
  const option_descriptor& o = option_table[index];
  intptr_t* v = static_cast<intptr_t*>(option_variable(index, opts));
  if (!v) return -1;
  switch (o.variable_type) {
    case var_boolean: return *v != 0;
    case var_equal: return static_cast<uint64_t>(*v) == o.variable_value;
    case var_bit_clear: return (static_cast<uint64_t>(*v) & o.variable_value) == 0;
    case var_bit_set: return (static_cast<uint64_t>(*v) & o.variable_value) != 0;
    default: return -1;
  }
}

namespace {
struct deferred_entry {
  uint32_t index;
  const char* arg;
  int value;
};
struct deferred_list {
  deferred_entry* items;
  unsigned count, capacity;
};
}  // namespace

void store_option_value(halc_options* opts, halc_options* set, uint32_t index, int value,
                        const char* arg, int kind, location_t loc) {
  if (kind != DIAG_UNSPECIFIED)
    diagnostic_set_option_kind(the_diag_context, static_cast<int>(index),
                               static_cast<diag_kind>(kind), loc);
  const option_descriptor& o = option_table[index];
  intptr_t* v = static_cast<intptr_t*>(option_variable(index, opts));
  intptr_t* sv = set ? static_cast<intptr_t*>(option_variable(index, set)) : nullptr;
  if (!v) return;
  switch (o.variable_type) {
    case var_boolean:
      *v = value;
      if (sv) *sv = 1;
      break;
    case var_equal:
      *v = value ? static_cast<intptr_t>(o.variable_value) : (o.variable_value == 0 ? 1 : 0);
      if (sv) *sv = 1;
      break;
    case var_bit_clear:
    case var_bit_set:
      if ((value != 0) == (o.variable_type == var_bit_set))
        *v |= static_cast<intptr_t>(o.variable_value);
      else
        *v &= ~static_cast<intptr_t>(o.variable_value);
      if (sv) *sv |= static_cast<intptr_t>(o.variable_value);
      break;
    case var_string:
      *v = reinterpret_cast<intptr_t>(arg);
      if (sv) *sv = reinterpret_cast<intptr_t>("");
      break;
    case var_enum: {
      const option_enum& e = option_enums[o.enum_index];
      e.set(v, value);
      if (sv) e.set(sv, 1);
      break;
    }
    case var_deferred: {
      deferred_list* l = reinterpret_cast<deferred_list*>(*v);
      if (!l) {
        l = static_cast<deferred_list*>(xcalloc(1, sizeof(deferred_list)));
        *v = reinterpret_cast<intptr_t>(l);
      }
      if (l->count == l->capacity) {
        l->capacity = l->capacity < 4 ? 4 : l->capacity < 16 ? l->capacity * 2
                                                              : l->capacity * 3 / 2;
        l->items = static_cast<deferred_entry*>(
            xrealloc(l->items, l->capacity * sizeof(deferred_entry)));
      }
      l->items[l->count++] = {index, arg, value};
      if (sv) *sv = *v;
      break;
    }
  }
}

bool handle_decoded_option(halc_options* opts, halc_options* set, const decoded_option* d,
                           uint32_t mask, int kind, location_t loc,
                           const option_handler_set* handlers, bool generated) {
  const option_descriptor& o = option_table[d->option_index];
  if (o.variable_offset != NOVAR)
    store_option_value(opts, generated ? nullptr : set, d->option_index, d->value, d->argument,
                       kind, loc);
  for (int i = 0; i < handlers->handler_count; ++i)
    if (handlers->handlers[i].mask & o.class_flags)
      if (!handlers->handlers[i].handler(opts, generated ? nullptr : set, d, mask, kind, loc,
                                         handlers))
        return false;
  return true;
}

bool handle_synthesized_option(halc_options* opts, halc_options* set, uint32_t index,
                               const char* arg, int value, uint32_t mask, int kind,
                               location_t loc, const option_handler_set* handlers) {
  decoded_option d;
  generate_option(index, arg, value, mask, &d);
  return handle_decoded_option(opts, set, &d, mask, kind, loc, handlers, true);
}

namespace {

void report_option_error(decoded_option* d, uint32_t mask) {
  const option_descriptor& o = option_table[d->option_index];
  if (d->errors & error_disabled) {
    diag_error_at(UNKNOWN_LOCATION,
                  "command line option %qs is not supported by this configuration",
                  d->source_text);
    return;
  }
  if (d->errors & error_missing_argument) {
    diag_error_at(UNKNOWN_LOCATION,
                  o.missing_argument_message ? o.missing_argument_message
                                             : "missing argument to %qs",
                  d->source_text);
    return;
  }
  if (d->errors & error_bad_integer) {
    diag_error_at(UNKNOWN_LOCATION, "argument to %qs should be a non-negative integer",
                  o.option_text);
    return;
  }
  if (d->errors & error_unknown_enum) {
    const option_enum& e = option_enums[o.enum_index];
    if (e.unknown_message)
      diag_error_at(UNKNOWN_LOCATION, e.unknown_message, d->argument);
    else
      diag_error_at(UNKNOWN_LOCATION, "unrecognized argument in option %qs", d->source_text);
    size_t len = 1;
    candidate_list cands;
    for (const option_enum_value* v = e.values; v->text; ++v)
      if (!(v->flags & 2) || (mask & CL_DRIVER)) {
        len += strlen(v->text) + 1;
        cands.push(v->text);
      }
    char* all = static_cast<char*>(xmalloc(len));
    char* p = all;
    for (unsigned i = 0; i < cands.count; ++i) {
      if (i) *p++ = ' ';
      size_t l = strlen(cands.items[i]);
      memcpy(p, cands.items[i], l);
      p += l;
    }
    *p = 0;
    const char* hint = closest_of(d->argument, cands.items, cands.count);
    if (hint)
      diag_note_at(UNKNOWN_LOCATION, "valid arguments to %qs are: %s; did you mean %qs?",
                   o.option_text, all, hint);
    else
      diag_note_at(UNKNOWN_LOCATION, "valid arguments to %qs are: %s", o.option_text, all);
    free(all);
    free(cands.items);
  }
}

}  // namespace

void read_cmdline_option(halc_options* opts, halc_options* set, decoded_option* d,
                         location_t loc, uint32_t mask, const option_handler_set* handlers) {
  if (d->warning_message)
    diag_warning_at(loc, 0, d->warning_message, d->source_text);
  if (d->option_index == option_unknown) {
    if (handlers->unknown_option(d))
      diag_error_at(loc, "unrecognized command line option %qs", d->argument);
    return;
  }
  if (d->option_index == option_ignored) return;
  if (d->errors & ~error_wrong_language) {
    report_option_error(d, mask);
    return;
  }
  if (d->errors & error_wrong_language) {
    handlers->wrong_language(d, mask);
    return;
  }
  if (!handle_decoded_option(opts, set, d, mask, 0, loc, handlers, false))
    diag_error_at(loc, "unrecognized command line option %qs", d->source_text);
}

void control_warning_option(uint32_t index, int kind, const char* arg, bool imply,
                            location_t loc, uint32_t mask, const option_handler_set* handlers,
                            halc_options* opts, halc_options* set) {
  if (option_table[index].alias_of != option_none) {
    arg = option_table[index].alias_argument;
    index = option_table[index].alias_of;
  }
  if (index == option_ignored) return;
  if (kind != DIAG_UNSPECIFIED)
    diagnostic_set_option_kind(the_diag_context, static_cast<int>(index),
                               static_cast<diag_kind>(kind), loc);
  const option_descriptor& o = option_table[index];
  if (imply && (o.variable_type == var_boolean || o.variable_type == var_enum)) {
    int value = 1;
    if (arg && *arg) {
      if (o.variable_type == var_enum) {
        if (!opt_enum_arg_to_value(index, arg, &value, mask)) {
          diag_error_at(loc, "unrecognized argument in option %qs", o.option_text);
          return;
        }
      } else {
        long v = parse_unsigned_argument(arg);
        if (v == -1) {
          diag_error_at(loc, "argument to %qs should be a non-negative integer",
                        o.option_text);
          return;
        }
        value = static_cast<int>(v);
      }
    } else if ((o.class_flags & CL_JOINED) && !(o.attribute_bits & OA_MISSING_OK) && !arg) {
      diag_error_at(loc, "missing argument to %qs", o.option_text);
      return;
    }
    handle_synthesized_option(opts, set, index, arg, value, mask, kind, loc, handlers);
  }
}

void add_misspelling_candidates(candidate_list* list, uint32_t index, const char* text) {
  const option_descriptor& o = option_table[index];
  list->push(xstrdup(text + 1));
  size_t len = strlen(text);
  for (const prefix_map_row& row : option_prefix_map) {
    size_t np = strlen(row.new_prefix);
    if (row.negated && (o.attribute_bits & OA_REJECT_NEGATIVE)) continue;
    if (row.next_word_prefix) continue;
    if (len > np && strncmp(text, row.new_prefix, np) == 0) {
      char* c = join2(row.old_prefix + 1, text + np);
      list->push(c);
    }
  }
}
