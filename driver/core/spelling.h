// The spelling-suggestion routines of the driver's support library, as
// the driver calls them.
#ifndef VELMOR_DRIVER_CORE_SPELLING_H
#define VELMOR_DRIVER_CORE_SPELLING_H

#include <cstddef>

// The candidate closest to the word by edit distance, or null.
const char* find_closest_string(const char* word, const char* const* candidates, unsigned count);
unsigned spell_distance_n(const char* a, size_t la, const char* b, size_t lb);

#endif
