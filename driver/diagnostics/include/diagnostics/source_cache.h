// A small cache of source files for excerpts and diffs: at most 16 files,
// each read whole on first use.
#ifndef VELMOR_DIAGNOSTICS_SOURCE_CACHE_H
#define VELMOR_DIAGNOSTICS_SOURCE_CACHE_H

#include <cstdio>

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

source_location location_expansion_point(source_location loc);
source_location location_expansion_if_system(source_location loc);
source_location location_make(source_location caret, source_location start,
                              source_location finish);
source_position location_expand_at_expansion(source_location loc);
source_position location_expand_to_spelling(source_location loc);

// The locations of string literals that the preprocessor concatenated.
struct string_concat_table;
string_concat_table* string_concat_table_create();
void string_concat_table_destroy(string_concat_table*);
void record_string_concatenation(string_concat_table*, int count, const source_location* locs);
bool get_string_concatenation(string_concat_table*, source_location loc, int* count,
                              const source_location** locs);

void dump_location_info(FILE* stream);
void linemap_print_statistics();
