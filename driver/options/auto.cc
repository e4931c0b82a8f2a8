// The implied options of the language-independent warnings: an option
// turns on others unless the user set them.
#include "options/opts.h"

namespace {

struct implied {
  uint32_t enabler;
  uint32_t implied_option;
  int mode;  // 0 the value itself, 1 both -Wunused and -Wextra
};

constexpr implied common_relations[] = {
    {opt("-Wextra"), opt("-Wtype-limits"), 0},
    {opt("-Wextra"), opt("-Wuninitialized"), 0},
    {opt("-Wextra"), opt("-Wunused-but-set-parameter"), 1},
    {opt("-Wextra"), opt("-Wunused-parameter"), 1},
    {opt("-Wshadow"), opt("-Wshadow=local"), 0},
    {opt("-Wshadow=local"), opt("-Wshadow=compatible-local"), 0},
    {opt("-Wuninitialized"), opt("-Wmaybe-uninitialized"), 0},
    {opt("-Wunused"), opt("-Wunused-but-set-parameter"), 1},
    {opt("-Wunused"), opt("-Wunused-but-set-variable"), 0},
    {opt("-Wunused"), opt("-Wunused-function"), 0},
    {opt("-Wunused"), opt("-Wunused-label"), 0},
    {opt("-Wunused"), opt("-Wunused-parameter"), 1},
    {opt("-Wunused"), opt("-Wunused-value"), 0},
    {opt("-Wunused"), opt("-Wunused-variable"), 0},
};

bool given(halc_options* set, uint32_t index) {
  if (!set) return false;
  const option_descriptor& o = option_table[index];
  return o.variable_offset != NOVAR && set->vars[o.variable_offset] != 0;
}

}  // namespace

bool common_handle_option_auto(halc_options* opts, halc_options* set, const decoded_option* d,
                               uint32_t mask, int kind, location_t loc,
                               const option_handler_set* handlers) {
  halc_assert(d->canonical_count <= 2);
  for (const implied& r : common_relations) {
    if (r.enabler != d->option_index || given(set, r.implied_option)) continue;
    int v = d->value;
    if (r.mode == 1)
      v = opts->vars[OV_warn_unused] != 0 && opts->vars[OV_extra_warnings] != 0;
    handle_synthesized_option(opts, set, r.implied_option, nullptr, v, mask, kind, loc, handlers);
  }
  return true;
}
