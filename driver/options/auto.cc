// The implied options: an option turns on others unless the user set them,
// one handler for the language-independent options and one per language;
// and the copies between the options record and the preprocessor's block
// of warning settings.
#include <cstdio>

#include "options/opts.h"

namespace {

enum imply_mode : uint8_t {
  imply_value,             // the enabling option's value itself
  imply_bool,              // 0 or 1
  imply_two,               // 2 when set, else 0
  imply_three,             // 3 when set, else 0
  imply_format_level,      // 1 when set and the -Wformat= level is above the mark
  imply_unused_and_extra,  // 1 only with both -Wunused and -Wextra on
};
constexpr uint8_t relation_common = language_count;

struct implied {
  uint8_t handler;
  uint32_t enabler;
  uint32_t implied_option;
  imply_mode mode;
  uint8_t level;
};

constexpr implied relations[] = {
#include "options/auto-relations.inc"
};

bool given(const halc_options* set, uint32_t index) {
  if (!set) return false;
  const option_descriptor& o = option_table[index];
  return o.variable_offset != NOVAR && set->vars[o.variable_offset] != 0;
}

int implied_value(const implied& r, const halc_options* opts, int v) {
  switch (r.mode) {
    case imply_value: return v;
    case imply_bool: return v != 0;
    case imply_two: return v ? 2 : 0;
    case imply_three: return v ? 3 : 0;
    case imply_format_level: return v != 0 && opts->vars[OV_warn_format] > r.level;
    case imply_unused_and_extra:
      return opts->vars[OV_warn_unused] != 0 && opts->vars[OV_extra_warnings] != 0;
  }
  halc_unreachable();
}

// The argument text a joined option is synthesized with.
const char* argument_for(uint32_t index, int value) {
  const option_descriptor& o = option_table[index];
  if (!(o.class_flags & CL_JOINED)) return nullptr;
  if (o.variable_type == var_enum) return enum_value_to_text(&option_enums[o.enum_index], value);
  static const char* const small[] = {"0", "1", "2", "3"};
  if (value >= 0 && value < 4) return small[value];
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return strdup_in_decoder(text);
}

// The set-record of the option the user gave, while its implications
// chain: synthesized options reach the handlers without one, and an option
// the user set must stay as set however many steps away it is implied.
const halc_options* user_set = nullptr;

bool apply_relations(uint8_t handler, halc_options* opts, halc_options* set,
                     const decoded_option* d, uint32_t mask, int kind, location_t loc,
                     const option_handler_set* handlers) {
  halc_assert(d->canonical_count <= 2);
  const halc_options* outer = user_set;
  if (set) user_set = set;
  for (const implied& r : relations) {
    if (r.handler != handler || r.enabler != d->option_index) continue;
    uint32_t target = r.implied_option;
    int v = implied_value(r, opts, d->value);
    const char* arg;
    const option_descriptor& o = option_table[target];
    if (o.alias_of != option_none) {
      // An alias stands for its target with the argument of the form.
      arg = v ? o.alias_argument : o.negative_alias_argument;
      target = o.alias_of;
      if (arg) v = static_cast<int>(parse_unsigned_argument(arg));
    } else {
      arg = argument_for(target, v);
    }
    if (given(user_set, target)) continue;
    handle_synthesized_option(opts, set, target, arg, v, mask, kind, loc, handlers);
  }
  user_set = outer;
  return true;
}

template <uint8_t language>
bool language_auto(halc_options* opts, halc_options* set, const decoded_option* d, uint32_t mask,
                   int kind, location_t loc, const option_handler_set* handlers) {
  return apply_relations(language, opts, set, d, mask, kind, loc, handlers);
}

// The languages without implied options.
bool nothing_implied(halc_options*, halc_options*, const decoded_option*, uint32_t, int,
                     location_t, const option_handler_set*) {
  return true;
}

// The preprocessor's warnings: option, member of the options record and
// member of the preprocessor's block.
struct preprocessor_copy {
  uint32_t option;
  option_var var;
  int preprocessor_warning_options::*member;
};
using P = preprocessor_warning_options;
constexpr preprocessor_copy preprocessor_copies[] = {
    {opt("-Wbuiltin-macro-redefined"), OV_v_Wbuiltin_macro_redefined, &P::builtin_macro_redefined},
    {opt("-Wc90-c99-compat"), OV_v_Wc90_c99_compat, &P::c90_c99_compat},
    {opt("-Wc++11-compat"), OV_v_Wc__11_compat, &P::cxx11_compat},
    {opt("-Wcomment"), OV_v_Wcomment, &P::comment},
    {opt("-Wdate-time"), OV_v_Wdate_time, &P::date_time},
    {opt("-Wdeprecated"), OV_v_Wdeprecated, &P::deprecated},
    {opt("-Wendif-labels"), OV_v_Wendif_labels, &P::endif_labels},
    {opt("-Wexpansion-to-defined"), OV_v_Wexpansion_to_defined, &P::expansion_to_defined},
    {opt("-Winvalid-pch"), OV_v_Winvalid_pch, &P::invalid_pch},
    {opt("-Wliteral-suffix"), OV_v_Wliteral_suffix, &P::literal_suffix},
    {opt("-Wlong-long"), OV_v_Wlong_long, &P::long_long},
    {opt("-Wmissing-include-dirs"), OV_v_Wmissing_include_dirs, &P::missing_include_dirs},
    {opt("-Wmultichar"), OV_v_Wmultichar, &P::multichar},
    {opt("-Wnormalized="), OV_v_Wnormalized_, &P::normalized},
    {opt("-Wpedantic"), OV_v_Wpedantic, &P::pedantic},
    {opt("-Wtraditional"), OV_v_Wtraditional, &P::traditional},
    {opt("-Wtrigraphs"), OV_v_Wtrigraphs, &P::trigraphs},
    {opt("-Wundef"), OV_v_Wundef, &P::undef},
    {opt("-Wunused-macros"), OV_v_Wunused_macros, &P::unused_macros},
    {opt("-Wvariadic-macros"), OV_v_Wvariadic_macros, &P::variadic_macros},
};
static_assert(sizeof preprocessor_copies / sizeof preprocessor_copies[0] == 20);

}  // namespace

bool common_handle_option_auto(halc_options* opts, halc_options* set, const decoded_option* d,
                               uint32_t mask, int kind, location_t loc,
                               const option_handler_set* handlers) {
  return apply_relations(relation_common, opts, set, d, mask, kind, loc, handlers);
}

const option_handler_fn language_handle_option_auto[language_count] = {
    nothing_implied,  // Ada
    nothing_implied,  // AdaSCIL
    nothing_implied,  // AdaWhy
    nothing_implied,  // BRIG
    language_auto<4>,   // C
    language_auto<5>,   // C++
    language_auto<6>,   // Fortran
    nothing_implied,  // Go
    nothing_implied,  // LTO
    language_auto<9>,   // ObjC
    language_auto<10>,  // ObjC++
};

void preprocessor_options_from_record(const halc_options* opts, uint32_t option_index,
                                      preprocessor_warning_options* block) {
  for (const preprocessor_copy& c : preprocessor_copies)
    if (c.option == option_index) block->*c.member = static_cast<int>(opts->vars[c.var]);
}

void record_from_preprocessor_options(halc_options* opts,
                                      const preprocessor_warning_options* block) {
  for (const preprocessor_copy& c : preprocessor_copies) opts->vars[c.var] = block->*c.member;
}
