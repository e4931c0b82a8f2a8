#include "diagnostics/line_map.h"

#include <algorithm>

linemap_set* the_line_table = nullptr;

namespace {
constexpr unsigned column_bits = 12;
constexpr int max_column = (1 << column_bits) - 1;
}  // namespace

void linemap_set_init(linemap_set* set, source_location builtin_location) {
  *set = linemap_set();
  set->builtin_location = builtin_location;
}

const ordinary_map* linemap_add_map(linemap_set* set, lc_reason reason, unsigned sysp,
                                    const char* file, int line) {
  int includer = -1;
  if (!set->maps.empty()) {
    const ordinary_map& last = set->maps.back();
    if (reason == LC_ENTER) {
      includer = static_cast<int>(set->maps.size()) - 1;
    } else if (reason == LC_LEAVE) {
      if (last.includer < 0) return nullptr;  // leaving the main file
      const ordinary_map& back = set->maps[last.includer];
      includer = back.includer;
      if (file == nullptr) file = back.file;
      if (line == 0) line = linemap_last_line(set, &back) + 1;
    } else {
      includer = last.includer;
    }
  } else if (reason == LC_LEAVE) {
    return nullptr;
  }
  ordinary_map map = {};
  map.start = set->highest_location + 1;
  map.reason = reason;
  map.file = file;
  map.first_line = line;
  map.includer = includer;
  map.sysp = static_cast<unsigned char>(sysp);
  map.column_and_range_bits = column_bits;
  map.range_bits = 0;
  set->maps.push_back(map);
  set->depth += reason == LC_ENTER ? 1 : reason == LC_LEAVE ? -1 : 0;
  set->highest_location = map.start;
  set->highest_line = map.start;
  return &set->maps.back();
}

source_location linemap_begin_line(linemap_set* set, int line, int max_column_hint) {
  if (set->maps.empty()) return 0;
  const ordinary_map& map = set->maps.back();
  uint64_t loc = map.start + (static_cast<uint64_t>(line - map.first_line) << column_bits);
  if (line < map.first_line || loc >= LINE_MAP_MAX_LOCATION) return 0;
  set->highest_line = static_cast<source_location>(loc);
  if (set->highest_location < set->highest_line) set->highest_location = set->highest_line;
  set->max_column_hint = max_column_hint;
  return set->highest_line;
}

source_location linemap_location_at_column(linemap_set* set, int column) {
  source_location loc = set->highest_line;
  if (loc <= LINE_MAP_MAX_LOCATION_WITH_COLS && column > 0 && column <= max_column) loc += column;
  if (loc > set->highest_location) set->highest_location = loc;
  return loc;
}

source_location linemap_location_at_line_column(linemap_set* set, const ordinary_map* map,
                                                int line, int column) {
  source_location loc = map->start + (static_cast<source_location>(line - map->first_line)
                                      << map->column_and_range_bits);
  if (loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    loc += (static_cast<source_location>(column) & ((1u << map->column_and_range_bits) - 1))
           << map->range_bits;
  if (loc > set->highest_location) set->highest_location = loc;
  return loc;
}

source_location linemap_location_add_columns(linemap_set* set, source_location loc, int columns) {
  loc = location_strip_range(set, loc);
  const ordinary_map* map = linemap_lookup(set, loc);
  if (map == nullptr || loc > LINE_MAP_MAX_LOCATION_WITH_COLS) return loc;
  source_position pos = linemap_expand(set, loc);
  if (pos.column + columns > max_column) return loc;
  return linemap_location_at_line_column(set, map, pos.line, pos.column + columns);
}

const ordinary_map* linemap_lookup(const linemap_set* set, source_location loc) {
  if (set == nullptr) return nullptr;
  loc = adhoc_location_locus(set, loc);
  if (loc < 2 || set->maps.empty() || loc > set->highest_location) return nullptr;
  auto it = std::upper_bound(set->maps.begin(), set->maps.end(), loc,
                             [](source_location l, const ordinary_map& m) { return l < m.start; });
  if (it == set->maps.begin()) return nullptr;
  return &*(it - 1);
}

source_position linemap_expand(const linemap_set* set, source_location loc) {
  source_position pos = {nullptr, 0, 0, nullptr, false};
  if (set != nullptr && location_is_adhoc(loc)) {
    pos.data = adhoc_location_data(set, loc);
    loc = adhoc_location_locus(set, loc);
  }
  const ordinary_map* map = linemap_lookup(set, loc);
  if (map == nullptr) return pos;
  source_location offset = loc - map->start;
  pos.file = map->file;
  pos.line = map->first_line + static_cast<int>(offset >> map->column_and_range_bits);
  pos.column = static_cast<int>((offset & ((1u << map->column_and_range_bits) - 1)) >>
                                map->range_bits);
  pos.sysp = map->sysp != 0;
  return pos;
}

bool linemap_in_system_header(const linemap_set* set, source_location loc) {
  const ordinary_map* map = linemap_lookup(set, loc);
  return map != nullptr && map->sysp != 0;
}

int linemap_compare_locations(const linemap_set* set, source_location a, source_location b) {
  a = adhoc_location_locus(set, a);
  b = adhoc_location_locus(set, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

const ordinary_map* linemap_includer(const linemap_set* set, const ordinary_map* map) {
  if (map == nullptr || map->includer < 0) return nullptr;
  return &set->maps[map->includer];
}

int linemap_last_line(const linemap_set* set, const ordinary_map* map) {
  size_t index = static_cast<size_t>(map - set->maps.data());
  source_location end =
      index + 1 < set->maps.size() ? set->maps[index + 1].start - 1 : set->highest_line;
  if (end < map->start) return map->first_line;
  return map->first_line + static_cast<int>((end - map->start) >> map->column_and_range_bits);
}

source_location adhoc_location_combine(linemap_set* set, source_location loc,
                                       source_location start, source_location finish,
                                       void* data) {
  loc = adhoc_location_locus(set, loc);
  if (start == loc && finish == loc && data == nullptr) return loc;
  for (size_t i = 0; i < set->adhoc.size(); ++i) {
    const adhoc_entry& e = set->adhoc[i];
    if (e.locus == loc && e.start == start && e.finish == finish && e.data == data)
      return ADHOC_BIT | static_cast<source_location>(i);
  }
  set->adhoc.push_back({loc, start, finish, data});
  return ADHOC_BIT | static_cast<source_location>(set->adhoc.size() - 1);
}

source_location adhoc_location_locus(const linemap_set* set, source_location loc) {
  if (!location_is_adhoc(loc) || set == nullptr) return loc;
  size_t i = loc & ~ADHOC_BIT;
  return i < set->adhoc.size() ? set->adhoc[i].locus : 0;
}

void* adhoc_location_data(const linemap_set* set, source_location loc) {
  if (!location_is_adhoc(loc) || set == nullptr) return nullptr;
  size_t i = loc & ~ADHOC_BIT;
  return i < set->adhoc.size() ? set->adhoc[i].data : nullptr;
}

source_range location_source_range(const linemap_set* set, source_location loc) {
  if (location_is_adhoc(loc) && set != nullptr) {
    size_t i = loc & ~ADHOC_BIT;
    if (i < set->adhoc.size()) return {set->adhoc[i].start, set->adhoc[i].finish};
    return {0, 0};
  }
  return {loc, loc};
}

bool location_is_pure(const linemap_set*, source_location loc) { return !location_is_adhoc(loc); }

source_location location_strip_range(const linemap_set* set, source_location loc) {
  return adhoc_location_locus(set, loc);
}
