// A small cache of source files for excerpts and diffs: at most 16 files,
// each read whole on first use.
#ifndef VELMOR_DIAGNOSTICS_SOURCE_CACHE_H
#define VELMOR_DIAGNOSTICS_SOURCE_CACHE_H

#include "diagnostics/line_map.h"

// Line n (from 1) of the file without its newline, or null.  The text stays
// valid until the file is evicted.
const char* source_line_fetch(const char* path, int n, int* length);
bool file_missing_trailing_newline(const char* path);
void diagnostics_file_cache_forcibly_evict_file(const char* path);
void file_cache_release();

source_position location_expand(source_location loc);
bool location_is_builtin(source_location loc);

#endif
