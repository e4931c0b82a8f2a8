// The line table: 32-bit location codes for file, line and column, with
// ad-hoc locations that carry a source range.
#ifndef VELMOR_DIAGNOSTICS_LINE_MAP_H
#define VELMOR_DIAGNOSTICS_LINE_MAP_H

#include <cstdint>
#include <vector>

using source_location = uint32_t;

constexpr source_location UNKNOWN_LOCATION = 0;
constexpr source_location BUILTINS_LOCATION = 1;
constexpr source_location LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
constexpr source_location LINE_MAP_MAX_LOCATION = 0x70000000;
constexpr source_location MAX_SOURCE_LOCATION = 0x7FFFFFFF;
constexpr source_location ADHOC_BIT = 0x80000000u;

enum lc_reason : unsigned char { LC_ENTER, LC_LEAVE, LC_RENAME, LC_RENAME_VERBATIM, LC_ENTER_MACRO };

struct source_position {
  const char* file;
  int line;
  int column;
  void* data;
  bool sysp;
};

struct ordinary_map {
  source_location start;
  unsigned char reason;
  const char* file;
  int first_line;
  int includer;
  unsigned char sysp;
  unsigned char column_and_range_bits;
  unsigned char range_bits;
};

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

struct linemap_set {
  std::vector<ordinary_map> maps;
  int depth = 0;
  source_location highest_location = 1;
  source_location highest_line = 1;
  int max_column_hint = 0;
  std::vector<adhoc_entry> adhoc;
  source_location builtin_location = 1;
  bool seen_line_directive = false;
};

extern linemap_set* the_line_table;

void linemap_set_init(linemap_set*, source_location builtin_location);
const ordinary_map* linemap_add_map(linemap_set*, lc_reason reason, unsigned sysp,
                                    const char* file, int line);
source_location linemap_begin_line(linemap_set*, int line, int max_column_hint);
source_location linemap_location_at_column(linemap_set*, int column);
source_location linemap_location_at_line_column(linemap_set*, const ordinary_map* map, int line,
                                                int column);
source_location linemap_location_add_columns(linemap_set*, source_location loc, int columns);
// The ordinary map holding a location, or null.
const ordinary_map* linemap_lookup(const linemap_set*, source_location loc);
source_position linemap_expand(const linemap_set*, source_location loc);
bool linemap_in_system_header(const linemap_set*, source_location loc);
// Negative, zero or positive as a is before, at or after b.
int linemap_compare_locations(const linemap_set*, source_location a, source_location b);
const ordinary_map* linemap_includer(const linemap_set*, const ordinary_map* map);
int linemap_last_line(const linemap_set*, const ordinary_map* map);

source_location adhoc_location_combine(linemap_set*, source_location loc, source_location start,
                                       source_location finish, void* data);
source_location adhoc_location_locus(const linemap_set*, source_location loc);
void* adhoc_location_data(const linemap_set*, source_location loc);
source_range location_source_range(const linemap_set*, source_location loc);
bool location_is_pure(const linemap_set*, source_location loc);
source_location location_strip_range(const linemap_set*, source_location loc);
inline bool location_is_adhoc(source_location loc) { return (loc & ADHOC_BIT) != 0; }

#endif
