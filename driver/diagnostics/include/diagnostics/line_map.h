// The line table: 32-bit location codes for file, line and column.
// Ordinary locations grow upward from 2, macro locations downward from
// MAX_SOURCE_LOCATION, and locations with bit 31 set index ad-hoc records
// that carry a source range and a data pointer.  Short ranges are packed
// into the low bits of ordinary locations instead.
#ifndef VELMOR_DIAGNOSTICS_LINE_MAP_H
#define VELMOR_DIAGNOSTICS_LINE_MAP_H

#include <cstdint>
#include <cstdio>
#include <vector>

// Encodes a place in the source as one 32-bit number and declares the table that turns it back
// into file, line and column. A reader adds a map for a file, begins each line and then asks for
// columns; linemap_location_at_column takes no line, so it depends on the line begun last. For a
// macro expansion, a macro map is begun first and its tokens are recorded into it by index.
// Queries take the set as const and first have to tell ordinary, macro and ad-hoc codes apart.
struct htab;

using source_location = uint32_t;

constexpr source_location UNKNOWN_LOCATION = 0;
constexpr source_location BUILTINS_LOCATION = 1;
// This limit and the next two rise in order, so packed ranges are given up first, then columns,
// then new ordinary locations. That leaves at least the codes above 0x70000000 to macro locations.
constexpr source_location LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x50000000;
constexpr source_location LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
constexpr source_location LINE_MAP_MAX_LOCATION = 0x70000000;
constexpr source_location MAX_SOURCE_LOCATION = 0x7FFFFFFF;
// One more than MAX_SOURCE_LOCATION, so no ordinary or macro code has this bit set. Masking it off
// leaves the record index: 0x80000005 & 0x7FFFFFFF is 5.
constexpr source_location ADHOC_BIT = 0x80000000u;
// The shift gives 4096.
constexpr int LINE_MAP_MAX_COLUMN_NUMBER = 1 << 12;

enum lc_reason : unsigned char { LC_ENTER, LC_LEAVE, LC_RENAME, LC_RENAME_VERBATIM, LC_ENTER_MACRO };

// The last two kinds differ for a token that came in through a macro argument: its spelling is in
// the argument at the call, while its definition location is the parameter's place in the macro
// body.
enum location_resolution_kind {
  LRK_MACRO_EXPANSION_POINT = 0,
  LRK_SPELLING_LOCATION = 1,
  LRK_MACRO_DEFINITION_LOCATION = 2,
};

struct source_position {
  const char* file;
  int line;
  int column;
  void* data;
  bool sysp;
};

// Each map covers the codes from its start up to the start of the next one. The low range_bits of
// a code hold a packed range, and column_and_range_bits counts those plus the column bits, so it
// is never the smaller of the two. With 12 and 5, a column has 7 bits, or 128 values, and the line
// offset from first_line sits above them.
struct ordinary_map {
  source_location start;
  unsigned char reason;
  const char* file;
  int first_line;
  // An int rather than a pointer, so it stays meaningful when the vector of maps reallocates.
  int includer;
  unsigned char sysp;
  unsigned char column_and_range_bits;
  unsigned char range_bits;
};

// Macro codes are handed out downward, so a later expansion has a lower start than an earlier one,
// the reverse of ordinary maps.
struct macro_map {
  source_location start;
  unsigned char reason;
  const void* macro;  // the macro's identifier node; its first field is its name
  unsigned token_count;
  // A map of 3 tokens therefore has 6 entries, matching the spelling and definition that
  // linemap_record_macro_token takes for each index.
  std::vector<source_location> locations;  // two per token
  source_location expansion;
};

// A map of either kind, as the queries hand it out.
struct line_map_ref {
  // Both pointers are null when nothing was found, so test null() before choosing which one to
  // follow.
  const ordinary_map* ordinary = nullptr;
  const macro_map* macro = nullptr;
  bool null() const { return ordinary == nullptr && macro == nullptr; }
};

// Location codes refer to a record by its position, so records must not be reordered or erased
// while any code is in use.
struct adhoc_entry {
  source_location locus;
  source_location start;
  source_location finish;
  void* data;
};

struct source_range {
  source_location start;
  source_location finish;
};

struct linemap_stats {
  long num_ordinary_maps_allocated, num_ordinary_maps_used;
  long ordinary_maps_allocated_size, ordinary_maps_used_size;
  long num_expanded_macros, num_macro_tokens;
  long num_macro_maps_used, macro_maps_allocated_size, macro_maps_used_size;
  long macro_maps_locations_size, duplicated_macro_maps_locations_size;
  long adhoc_table_size, adhoc_table_entries_used;
};

struct linemap_set {
  // A pointer to an element is invalid once the vector grows, here and in macro_maps; hold an
  // index across any call that may add a map.
  std::vector<ordinary_map> maps;
  // Mutable, so a lookup through a const set can still write to it; constness does not make
  // concurrent lookups read-only.
  mutable size_t ordinary_cache = 0;
  std::vector<macro_map> macro_maps;
  mutable size_t macro_cache = 0;
  int depth = 0;
  bool trace_includes = false;
  // Starts at BUILTINS_LOCATION, so the first code above it is 2, and 0 and 1 keep their reserved
  // meaning.
  source_location highest_location = 1;
  source_location highest_line = 1;
  int max_column_hint = 0;
  htab* adhoc_table = nullptr;
  std::vector<adhoc_entry> adhoc;
  source_location builtin_location = 1;
  bool seen_line_directive = false;
  unsigned default_range_bits = 0;
  long optimized_ranges = 0;
  long unoptimized_ranges = 0;
};

extern linemap_set* the_line_table;
// Kept by the preprocessor library.
extern long macro_expansion_count;
extern long macro_token_count;

void linemap_set_init(linemap_set*, source_location builtin_location);
const ordinary_map* linemap_add_map(linemap_set*, lc_reason reason, unsigned sysp,
                                    const char* file, int line);
source_location linemap_begin_line(linemap_set*, int line, int max_column_hint);
source_location linemap_location_at_column(linemap_set*, int column);
source_location linemap_location_at_line_column(linemap_set*, const ordinary_map* map, int line,
                                                int column);
// The count is given up front and bounds the index later passed to linemap_record_macro_token.
const macro_map* linemap_begin_macro_map(linemap_set*, const void* macro,
                                         source_location expansion, unsigned count);
source_location linemap_record_macro_token(linemap_set*, const macro_map* map, unsigned index,
                                           source_location spelling, source_location definition);
void linemap_report_unclosed_files(const linemap_set*);

// Takes the set as non-const because a combination that cannot be packed needs a new ad-hoc
// record.
source_location adhoc_location_combine(linemap_set*, source_location loc, source_location start,
                                       source_location finish, void* data);
source_location adhoc_location_locus(const linemap_set*, source_location loc);
void* adhoc_location_data(const linemap_set*, source_location loc);
source_range location_source_range(const linemap_set*, source_location loc);
bool location_is_pure(const linemap_set*, source_location loc);
source_location location_strip_range(const linemap_set*, source_location loc);
// Needs no table: it is false for every code up to MAX_SOURCE_LOCATION and true from 0x80000000
// on.
inline bool location_is_adhoc(source_location loc) { return (loc & ADHOC_BIT) != 0; }

line_map_ref linemap_find_map(const linemap_set*, source_location loc);
// The ordinary map holding a location (after resolution), or null.
const ordinary_map* linemap_lookup(const linemap_set*, source_location loc);
source_location linemap_resolve_location(const linemap_set*, source_location loc,
                                         location_resolution_kind kind,
                                         const ordinary_map** map);
source_position linemap_expand_location(const linemap_set*, line_map_ref map,
                                        source_location loc);
// File, line and column of a location's spelling in ordinary source.
source_position linemap_expand(const linemap_set*, source_location loc);
int linemap_compare_locations(const linemap_set*, source_location pre, source_location post);
bool linemap_in_system_header(const linemap_set*, source_location loc);
bool linemap_is_macro_location(const linemap_set*, source_location loc);
bool linemap_from_macro_definition(const linemap_set*, source_location loc);
bool linemap_has_macro_maps(const linemap_set*);
int linemap_expansion_line(const linemap_set*, source_location loc);
const char* linemap_expansion_file(const linemap_set*, source_location loc);
source_location linemap_expansion_point(const linemap_set*, source_location loc,
                                        const ordinary_map** map);
source_location linemap_unwind_one_expansion(const linemap_set*, source_location loc);
source_location linemap_unwind_to_real_location(const linemap_set*, source_location loc);
source_location linemap_location_add_columns(linemap_set*, source_location loc, int columns);
bool linemap_file_highest_location(const linemap_set*, const char* file, source_location* out);
const ordinary_map* linemap_includer(const linemap_set*, const ordinary_map* map);
int linemap_last_line(const linemap_set*, const ordinary_map* map);
source_location linemap_lowest_macro_location(const linemap_set*);
void linemap_gather_statistics(const linemap_set*, linemap_stats*);
void linemap_dump_map(FILE*, const linemap_set*, unsigned index, bool is_macro);
void linemap_dump_table(FILE*, const linemap_set*, unsigned ordinary, unsigned macros);
void linemap_print_location_record(const linemap_set*, source_location loc, FILE*);

#endif
