// Locations of substrings of string literals (for diagnostics pointing at
// a part of a string).
#ifndef VELMOR_WULMLIB_SUBSTRING_H
#define VELMOR_WULMLIB_SUBSTRING_H

#include "diagnostics/line_map.h"
#include "diagnostics/source_cache.h"
#include "wulmlib/wulm.h"

// The location of the bytes start_idx to end_idx (caret at caret_idx) of the
// string literal at strloc, the literals concatenated with it (as the table
// records them) included: null on success with the location in *out, else
// the reason it cannot be given.
const char* get_source_location_for_substring(wulm_reader*, string_concat_table*, source_location strloc,
                                              int token_kind, int caret_idx, int start_idx, int end_idx,
                                              source_location* out);

#endif
