// What the files of the output layout share among themselves; no other
// part of the linker includes this.
#ifndef VANTOR_LAYOUT_INTERNAL_H
#define VANTOR_LAYOUT_INTERNAL_H

#include <cstdint>

#include "options.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

namespace {

inline uint64_t page_size() {
  uint64_t v = parameters->options().max_page_size();
  return v != 0 ? v : parameters->target().default_max_page_size();
}

inline uint64_t align_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

}  // namespace vantor

#endif
