/*
 * Encodes source positions as single integers and decodes them again. Ordinary maps take locations
 * upward from the low end, one map for a stretch of a file with its own split into line, column
 * and range bits; macro maps take them downward from MAX_SOURCE_LOCATION, one per token of an
 * expansion. Locations with ADHOC_BIT set are indexes into a side table holding a locus, a range
 * and data. Lines must be begun before columns are asked for, as linemap_location_at_column works
 * from highest_line. Decoding strips the ad hoc layer, then follows macro maps to an ordinary map.
 */
#include "diagnostics/line_map.h"

#include <cstring>

#include "driver-support/htab.h"
#include "driver-support/support_assert.h"

linemap_set* the_line_table = nullptr;
long macro_expansion_count = 0;
long macro_token_count = 0;

namespace {

[[noreturn]] void line_map_assert(int line, const char* function) {
  support_assert_failed("line-map", line, function);
}
#define LM_ASSERT(cond) ((cond) ? (void)0 : line_map_assert(__LINE__, __func__))

int source_line(const ordinary_map& m, source_location loc) {
  return m.first_line + static_cast<int>((loc - m.start) >> m.column_and_range_bits);
}

int source_column(const ordinary_map& m, source_location loc) {
  return static_cast<int>(((loc - m.start) & ((1u << m.column_and_range_bits) - 1)) >> m.range_bits);
}

// The ad-hoc hash table holds record indexes (offset by 2, past the
// reserved slot values); hashing needs the set being searched.
const linemap_set* hashing_set = nullptr;

// Slots hold record numbers, not addresses, because adhoc is a vector that may move its records as
// it grows. Element 2 is record 0 and element 7 is record 5.
const adhoc_entry& entry_of(const void* element) {
  return hashing_set->adhoc[reinterpret_cast<uintptr_t>(element) - 2];
}

uint32_t adhoc_entry_hash(const void* element) {
  const adhoc_entry& e = entry_of(element);
  return static_cast<uint32_t>(e.locus + e.start + e.finish +
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.data)));
}

// The record being looked up has no index to pass as a key, so it is handed over here, and a null
// key tells adhoc_entry_equal to use it.
const adhoc_entry* probe = nullptr;

int adhoc_entry_equal(const void* element, const void* key) {
  const adhoc_entry& a = entry_of(element);
  const adhoc_entry& b = key == nullptr ? *probe : entry_of(key);
  return a.locus == b.locus && a.start == b.start && a.finish == b.finish && a.data == b.data;
}

// Must stay the same formula as adhoc_entry_hash, or a record would be looked for in another slot
// than its stored twin.
uint32_t probe_hash(const adhoc_entry& e) {
  return static_cast<uint32_t>(e.locus + e.start + e.finish +
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.data)));
}

// Macro maps lie back to back, so the first map in the array with a start at or below loc is the
// owner. With starts 900, 700 and 400, location 750 falls in the second map. The last hit is tried
// first, and the cache is updated even through a const set.
const macro_map* find_macro(const linemap_set* set, source_location loc) {
  const std::vector<macro_map>& mm = set->macro_maps;
  if (mm.empty() || loc < mm.back().start) return nullptr;
  // Starts decrease along the array: the map with the largest start at or
  // below the location.
  size_t c = set->macro_cache < mm.size() ? set->macro_cache : 0;
  if (mm[c].start <= loc && (c == 0 || mm[c - 1].start > loc)) return &mm[c];
  size_t low = 0, high = mm.size();
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (mm[mid].start > loc)
      low = mid + 1;
    else
      high = mid;
  }
  if (low >= mm.size()) return nullptr;
  set->macro_cache = low;
  return &mm[low];
}

// Here starts increase, and the loop keeps m[low].start <= loc while narrowing, so low ends on the
// last map that starts at or before loc.
const ordinary_map* find_ordinary(const linemap_set* set, source_location loc) {
  const std::vector<ordinary_map>& m = set->maps;
  if (m.empty() || loc < m[0].start) return nullptr;
  size_t c = set->ordinary_cache < m.size() ? set->ordinary_cache : 0;
  if (m[c].start <= loc && (c + 1 == m.size() || m[c + 1].start > loc)) return &m[c];
  size_t low = 0, high = m.size();
  while (high - low > 1) {
    size_t mid = low + (high - low) / 2;
    if (m[mid].start <= loc)
      low = mid;
    else
      high = mid;
  }
  set->ordinary_cache = low;
  return &m[low];
}

source_location strip_adhoc(const linemap_set* set, source_location loc) {
  return adhoc_location_locus(set, loc);
}

// locations holds two entries for each token: token i has its spelling at 2i and its definition
// location at 2i + 1. A loc past the map's tokens comes back unchanged.
source_location macro_token_location(const macro_map* m, source_location loc, int which) {
  size_t i = loc - m->start;
  if (i >= m->token_count) return loc;
  return m->locations[2 * i + which];
}

}  // namespace

// The old hash table is destroyed before the assignment overwrites its pointer. Ad hoc locations
// made earlier lose their records.
void linemap_set_init(linemap_set* set, source_location builtin_location) {
  if (set->adhoc_table != nullptr) htab_destroy(set->adhoc_table);
  *set = linemap_set();
  set->adhoc_table = htab_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
  set->builtin_location = builtin_location;
}

// Macro maps are appended with ever lower starts, so the last one marks the lower edge of macro
// space. With no macro maps the maximum is returned, which lets callers compare without a special
// case.
source_location linemap_lowest_macro_location(const linemap_set* set) {
  return set->macro_maps.empty() ? MAX_SOURCE_LOCATION : set->macro_maps.back().start;
}

const ordinary_map* linemap_add_map(linemap_set* set, lc_reason reason, unsigned sysp,
                                    const char* file, int line) {
  source_location start;
  // One whole step is added and the sum then rounded down, which leaves the range bits of the
  // start zero. With highest 100 and 5 range bits, 132 becomes 128, still above 100.
  if (set->highest_location < LINE_MAP_MAX_LOCATION_WITH_COLS) {
    start = set->highest_location + (1u << set->default_range_bits);
    if (set->default_range_bits != 0) start &= ~((1u << set->default_range_bits) - 1);
  } else {
    start = set->highest_location + 1;
  }
  // Leaving the main file opens no map: file must be null, the depth drops and the result is null.
  if (reason == LC_LEAVE) {
    bool at_main = set->maps.empty() || set->maps.back().includer < 0;
    if (at_main) {
      LM_ASSERT(file == nullptr);
      --set->depth;
      return nullptr;
    }
  }
  ordinary_map map = {};
  map.reason = reason;
  if (file != nullptr && file[0] == '\0' && reason != LC_RENAME_VERBATIM) file = "<stdin>";
  if (reason == LC_LEAVE) {
    const ordinary_map& left = set->maps.back();
    const ordinary_map& from = set->maps[left.includer];
    // Without a file given, the includer's name is resumed, and the line is found by decoding the
    // start of the map that followed it with the includer's own bits.
    if (file == nullptr) {
      file = from.file;
      sysp = from.sysp;
      const ordinary_map& after = set->maps[left.includer + 1];
      line = source_line(from, after.start);
    }
    map.includer = from.includer;
    --set->depth;
  } else if (reason == LC_ENTER) {
    // The map about to be added isn't in maps yet, so the last index is the includer; the
    // outermost file gets -1.
    map.includer = set->depth != 0 ? static_cast<int>(set->maps.size()) - 1 : -1;
    ++set->depth;
    if (set->trace_includes) {
      for (int i = 1; i < set->depth; ++i) fputc('.', stderr);
      fprintf(stderr, " %s\n", file);
    }
  } else {
    map.includer = set->maps.empty() ? -1 : set->maps.back().includer;
  }
  map.sysp = static_cast<unsigned char>(sysp);
  map.start = start;
  map.file = file;
  map.first_line = line;
  // Adding a map may move the whole vector, so map pointers from earlier calls must be fetched
  // again.
  set->maps.push_back(map);
  set->ordinary_cache = set->maps.size() - 1;
  set->highest_location = start;
  set->highest_line = start;
  set->max_column_hint = 0;
  return &set->maps.back();
}

source_location linemap_begin_line(linemap_set* set, int to_line, int hint) {
  if (set->maps.empty()) return 0;
  ordinary_map* m = &set->maps.back();
  unsigned b = m->column_and_range_bits, r = m->range_bits, e = b - r;
  int previous = source_line(*m, set->highest_line);
  long delta = static_cast<long>(to_line) - previous;
  source_location highest = set->highest_location;
  // A new layout is chosen when going back, when a long jump would use up too many locations, when
  // the columns don't fit or have far too many bits, or when a location limit rules out range or
  // column bits. With 12 bits a line, a jump of 100 lines gives 1200 > 1000 and triggers it; 50
  // lines don't.
  bool relayout = delta < 0 || (delta > 10 && delta * b > 1000) ||
                  hint >= static_cast<long>(1u << e) || (hint <= 80 && e >= 10) ||
                  (highest > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && r > 0) ||
                  (highest > LINE_MAP_MAX_LOCATION_WITH_COLS &&
                   (set->max_column_hint != 0 || highest >= LINE_MAP_MAX_LOCATION));
  source_location loc;
  if (!relayout) {
    loc = set->highest_line + (static_cast<source_location>(delta) << b);
    if (highest > LINE_MAP_MAX_LOCATION_WITH_COLS) hint = 0;
    else hint = set->max_column_hint;
  } else {
    unsigned column_bits, range_bits;
    if (highest > LINE_MAP_MAX_LOCATION_WITH_COLS || hint > LINE_MAP_MAX_COLUMN_NUMBER) {
      column_bits = range_bits = 0;
      hint = 0;
      if (highest > LINE_MAP_MAX_LOCATION) return 0;
    } else {
      range_bits = highest <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES ? set->default_range_bits : 0;
      // Columns get at least 7 bits here. A hint of 200 needs 8, as 128 <= 200 < 256, and the hint
      // then becomes 256, the first column that no longer fits.
      column_bits = 7;
      while ((1 << column_bits) <= hint) ++column_bits;
      hint = 1 << column_bits;
    }
    unsigned total = column_bits + range_bits;
    // Changing the bits of a map alters how its existing locations decode. It is done in place
    // only when not moving back, with the map still on its first line, the highest column fitting
    // and the range bits not shrinking; otherwise an LC_RENAME map takes over.
    if (delta < 0 || m->first_line != previous ||
        static_cast<unsigned>(source_column(*m, highest)) >= (1u << column_bits) ||
        range_bits < m->range_bits) {
      m = const_cast<ordinary_map*>(linemap_add_map(set, LC_RENAME, m->sysp, m->file, to_line));
    }
    m->column_and_range_bits = static_cast<unsigned char>(total);
    m->range_bits = static_cast<unsigned char>(range_bits);
    loc = m->start + (static_cast<source_location>(to_line - m->first_line) << total);
  }
  // A result of 0 means the line would run into macro space, so no location is available.
  if (loc >= linemap_lowest_macro_location(set)) return 0;
  set->highest_line = loc;
  set->max_column_hint = hint;
  if (loc > set->highest_location) set->highest_location = loc;
  return loc;
}

source_location linemap_location_at_column(linemap_set* set, int column) {
  if (set->maps.empty()) return 0;
  // A column at or past the hint makes the current line begin again with more room. Column 140
  // under a hint of 128 asks for 190, giving 8 column bits. If no column can be stored, the line's
  // own location is returned.
  if (column >= set->max_column_hint) {
    if (column > LINE_MAP_MAX_COLUMN_NUMBER || set->highest_line > LINE_MAP_MAX_LOCATION_WITH_COLS)
      return set->highest_line;
    const ordinary_map& m = set->maps.back();
    source_location start = linemap_begin_line(set, source_line(m, set->highest_line), column + 50);
    // Looked up again because linemap_begin_line may have added a map.
    const ordinary_map& now = set->maps.back();
    if (now.column_and_range_bits == now.range_bits) return start;
  }
  const ordinary_map& m = set->maps.back();
  source_location loc = set->highest_line + (static_cast<source_location>(column) << m.range_bits);
  if (loc > set->highest_location) set->highest_location = loc;
  return loc;
}

// The mask stops a wide column from running into the line bits: with 7 column bits, 130 is stored
// as 2. A result that would reach macro space is pulled back to just below it.
source_location linemap_location_at_line_column(linemap_set* set, const ordinary_map* map,
                                                int line, int column) {
  source_location loc = map->start + (static_cast<source_location>(line - map->first_line)
                                      << map->column_and_range_bits);
  if (loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    loc += (static_cast<source_location>(column) &
            ((1u << (map->column_and_range_bits - map->range_bits)) - 1))
           << map->range_bits;
  source_location lowest = linemap_lowest_macro_location(set);
  if (loc >= lowest) loc = lowest - 1;
  if (loc > set->highest_location) set->highest_location = loc;
  return loc;
}

const macro_map* linemap_begin_macro_map(linemap_set* set, const void* macro,
                                         source_location expansion, unsigned count) {
  source_location lowest = linemap_lowest_macro_location(set);
  // Compares before subtracting, as the unsigned difference would wrap. With lowest at 1000, four
  // tokens take 996 to 999; null means the gap between ordinary and macro locations is too small.
  if (count > lowest || lowest - count <= set->highest_location) return nullptr;
  macro_map m;
  m.start = lowest - count;
  m.reason = LC_ENTER_MACRO;
  m.macro = macro;
  m.token_count = count;
  m.locations.assign(2 * static_cast<size_t>(count), 0);
  m.expansion = expansion;
  set->macro_maps.push_back(std::move(m));
  set->macro_cache = set->macro_maps.size() - 1;
  return &set->macro_maps.back();
}

// The return value is the token's own virtual location; the spelling and definition stored here
// are what the resolving functions later read back.
source_location linemap_record_macro_token(linemap_set*, const macro_map* map, unsigned index,
                                           source_location spelling,
                                           source_location definition) {
  LM_ASSERT(index < map->token_count);
  macro_map* m = const_cast<macro_map*>(map);
  m->locations[2 * index] = spelling;
  m->locations[2 * index + 1] = definition;
  return map->start + index;
}

void linemap_report_unclosed_files(const linemap_set* set) {
  if (set->maps.empty()) return;
  for (const ordinary_map* m = &set->maps.back(); m != nullptr && m->includer >= 0;
       m = linemap_includer(set, m))
    fprintf(stderr, "line map: file \"%s\" entered but not left\n", m->file);
}

// Tries the compact form first: a range that starts at the locus is stored as a column count in
// the low range bits. With 5 range bits, a finish 4 columns on gives d = 128 >> 5 = 4 and the
// result locus + 4; 40 columns don't fit below 32 and need a table record.
source_location adhoc_location_combine(linemap_set* set, source_location locus,
                                       source_location start, source_location finish,
                                       void* data) {
  // Records hold plain loci, so one lookup in adhoc_location_locus is enough.
  locus = strip_adhoc(set, locus);
  if (locus == 0 && data == nullptr) return 0;
  source_location lowest = linemap_lowest_macro_location(set);
  if (data == nullptr && start == locus && finish >= start && start >= 2 &&
      locus < LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && locus < lowest && start < lowest &&
      finish < lowest) {
    const ordinary_map* m = find_ordinary(set, locus);
    if (m != nullptr) {
      unsigned r = m->range_bits;
      source_location d = (finish - start) >> r;
      if (d < (1u << r)) {
        ++set->optimized_ranges;
        return locus + d;
      }
    }
  }
  if (data == nullptr && locus == start && locus == finish) return locus;
  if (data == nullptr) ++set->unoptimized_ranges;
  if (set->adhoc_table == nullptr)
    set->adhoc_table = htab_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
  adhoc_entry key = {locus, start, finish, data};
  // Both must be set before the table is touched, since its callbacks read them.
  hashing_set = set;
  probe = &key;
  void** slot = htab_slot_for_hash(set->adhoc_table, nullptr, probe_hash(key), HTAB_INSERT);
  size_t index;
  // Equal records share one index, so combining the same four values again yields the same
  // location.
  if (*slot != HTAB_EMPTY_ENTRY) {
    index = reinterpret_cast<uintptr_t>(*slot) - 2;
  } else {
    if (set->adhoc.capacity() == 0) set->adhoc.reserve(128);
    set->adhoc.push_back(key);
    index = set->adhoc.size() - 1;
    *slot = reinterpret_cast<void*>(index + 2);
  }
  probe = nullptr;
  return ADHOC_BIT | static_cast<source_location>(index);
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

// Reverses adhoc_location_combine: 4 in the low 5 range bits means the range starts at loc - 4 and
// finishes 4 << 5 further on. A location without a packed length is its own start and finish.
source_range location_source_range(const linemap_set* set, source_location loc) {
  if (location_is_adhoc(loc)) {
    size_t i = loc & ~ADHOC_BIT;
    if (set != nullptr && i < set->adhoc.size()) return {set->adhoc[i].start, set->adhoc[i].finish};
    return {0, 0};
  }
  if (set != nullptr && loc >= 2 && loc <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES &&
      loc < linemap_lowest_macro_location(set)) {
    const ordinary_map* m = find_ordinary(set, loc);
    if (m != nullptr && m->range_bits > 0) {
      source_location d = (loc - m->start) & ((1u << m->range_bits) - 1);
      source_location start = loc - d;
      return {start, start + (d << m->range_bits)};
    }
  }
  return {loc, loc};
}

// Pure means that no length sits in the range bits; reserved and macro locations count as pure, as
// they carry no such length.
bool location_is_pure(const linemap_set* set, source_location loc) {
  if (location_is_adhoc(loc)) return false;
  const ordinary_map* m = set ? find_ordinary(set, loc) : nullptr;
  if (m == nullptr || loc < 2 || linemap_is_macro_location(set, loc)) return true;
  return ((loc - m->start) & ((1u << m->range_bits) - 1)) == 0;
}

source_location location_strip_range(const linemap_set* set, source_location loc) {
  loc = strip_adhoc(set, loc);
  if (loc < 2 || set == nullptr || linemap_is_macro_location(set, loc)) return loc;
  const ordinary_map* m = find_ordinary(set, loc);
  if (m == nullptr) return loc;
  return loc - ((loc - m->start) & ((1u << m->range_bits) - 1));
}

bool linemap_is_macro_location(const linemap_set* set, source_location loc) {
  loc = strip_adhoc(set, loc);
  return set != nullptr && !set->macro_maps.empty() && loc >= linemap_lowest_macro_location(set) &&
         loc <= MAX_SOURCE_LOCATION;
}

bool linemap_has_macro_maps(const linemap_set* set) { return !set->macro_maps.empty(); }

line_map_ref linemap_find_map(const linemap_set* set, source_location loc) {
  line_map_ref ref;
  if (set == nullptr) return ref;
  loc = strip_adhoc(set, loc);
  if (loc < 2) return ref;
  if (linemap_is_macro_location(set, loc))
    ref.macro = find_macro(set, loc);
  else
    ref.ordinary = find_ordinary(set, loc);
  return ref;
}

// Follows macro maps until an ordinary one is reached: the expansion kind climbs to where the
// macro was used, the others read the token's spelling or definition entry. Reserved locations end
// the walk with *map still null.
source_location linemap_resolve_location(const linemap_set* set, source_location loc,
                                         location_resolution_kind kind,
                                         const ordinary_map** map) {
  LM_ASSERT(kind >= LRK_MACRO_EXPANSION_POINT && kind <= LRK_MACRO_DEFINITION_LOCATION);
  if (map != nullptr) *map = nullptr;
  if (set == nullptr) return loc;
  loc = strip_adhoc(set, loc);
  if (loc < 2) return loc;
  // Each step moves to a lower location table entry; a chain longer than
  // the macro maps is malformed.
  for (size_t steps = 0; steps <= set->macro_maps.size(); ++steps) {
    line_map_ref ref = linemap_find_map(set, loc);
    if (ref.macro == nullptr) {
      if (map != nullptr) *map = ref.ordinary;
      return loc;
    }
    if (kind == LRK_MACRO_EXPANSION_POINT)
      loc = ref.macro->expansion;
    else
      loc = macro_token_location(ref.macro, loc, kind == LRK_SPELLING_LOCATION ? 0 : 1);
    loc = strip_adhoc(set, loc);
    if (loc < 2) return loc;
  }
  return loc;
}

source_position linemap_expand_location(const linemap_set* set, line_map_ref map,
                                        source_location loc) {
  source_position pos = {nullptr, 0, 0, nullptr, false};
  if (location_is_adhoc(loc)) {
    pos.data = adhoc_location_data(set, loc);
    loc = adhoc_location_locus(set, loc);
  }
  if (loc < 2) return pos;
  // Macro locations have to be resolved before this call, since only an ordinary map can be
  // decoded here.
  LM_ASSERT(map.ordinary != nullptr && loc <= set->highest_location);
  pos.file = map.ordinary->file;
  pos.line = source_line(*map.ordinary, loc);
  pos.column = source_column(*map.ordinary, loc);
  pos.sysp = map.ordinary->sysp != 0;
  return pos;
}

source_position linemap_expand(const linemap_set* set, source_location loc) {
  source_position pos = {nullptr, 0, 0, nullptr, false};
  if (set == nullptr) return pos;
  // Resolving strips the ad hoc layer, so its data is picked up first.
  void* data = adhoc_location_data(set, loc);
  const ordinary_map* map = nullptr;
  loc = linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &map);
  if (map == nullptr || loc > set->highest_location) {
    pos.data = data;
    return pos;
  }
  line_map_ref ref;
  ref.ordinary = map;
  pos = linemap_expand_location(set, ref, loc);
  pos.data = data;
  return pos;
}

const ordinary_map* linemap_lookup(const linemap_set* set, source_location loc) {
  const ordinary_map* map = nullptr;
  linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &map);
  return map;
}

// Positive when pre comes first, negative when post does: plain locations 100 and 120 give 20.
// Macro tokens compare by their expansion points; only when two of them share one does the walk
// through the macro maps decide.
int linemap_compare_locations(const linemap_set* set, source_location pre, source_location post) {
  pre = strip_adhoc(set, pre);
  post = strip_adhoc(set, post);
  if (pre == post) return 0;
  bool pre_macro = set != nullptr && linemap_is_macro_location(set, pre);
  bool post_macro = set != nullptr && linemap_is_macro_location(set, post);
  source_location l0 = pre_macro ? linemap_resolve_location(set, pre, LRK_MACRO_EXPANSION_POINT, nullptr) : pre;
  source_location l1 = post_macro ? linemap_resolve_location(set, post, LRK_MACRO_EXPANSION_POINT, nullptr) : post;
  if (pre_macro && post_macro && l0 == l1) {
    // Unwind one expansion at a time, the higher start first, until both
    // lie in one macro map; their token order there decides.
    source_location a = pre, b = post;
    for (size_t steps = 0; steps < 2 * set->macro_maps.size() + 2; ++steps) {
      const macro_map* ma = find_macro(set, a);
      const macro_map* mb = find_macro(set, b);
      if (ma == nullptr || mb == nullptr) break;
      if (ma == mb) return static_cast<int>(b - ma->start) - static_cast<int>(a - ma->start);
      if (ma->start > mb->start)
        a = ma->expansion;
      else
        b = mb->expansion;
    }
    line_map_assert(__LINE__, "linemap_compare_locations");
  }
  // Widened to 64 bits so that the unsigned locations can give a negative difference.
  return static_cast<int>(static_cast<int64_t>(l1) - static_cast<int64_t>(l0));
}

bool linemap_in_system_header(const linemap_set* set, source_location loc) {
  if (set == nullptr) return false;
  loc = strip_adhoc(set, loc);
  for (size_t steps = 0; steps <= set->macro_maps.size() + 1; ++steps) {
    if (loc < 2) return false;
    line_map_ref ref = linemap_find_map(set, loc);
    if (ref.ordinary != nullptr) return ref.ordinary->sysp != 0;
    if (ref.macro == nullptr) return false;
    source_location step = strip_adhoc(set, macro_token_location(ref.macro, loc, 0));
    // A token with no usable spelling is judged by where its macro was expanded.
    loc = step < 2 ? ref.macro->expansion : step;
  }
  return false;
}

// A token counts as part of the definition when both its entries agree. With 500 and 500 the
// answer is true; with 700 and 500 the walk goes on from 700, which may itself be a macro token.
bool linemap_from_macro_definition(const linemap_set* set, source_location loc) {
  loc = strip_adhoc(set, loc);
  for (size_t steps = 0; steps <= set->macro_maps.size(); ++steps) {
    const macro_map* m = linemap_is_macro_location(set, loc) ? find_macro(set, loc) : nullptr;
    if (m == nullptr) return false;
    source_location spelling = macro_token_location(m, loc, 0);
    if (spelling == macro_token_location(m, loc, 1)) return true;
    loc = strip_adhoc(set, spelling);
  }
  return false;
}

source_location linemap_expansion_point(const linemap_set* set, source_location loc,
                                        const ordinary_map** map) {
  return linemap_resolve_location(set, loc, LRK_MACRO_EXPANSION_POINT, map);
}

int linemap_expansion_line(const linemap_set* set, source_location loc) {
  const ordinary_map* map = nullptr;
  loc = linemap_expansion_point(set, loc, &map);
  return map ? source_line(*map, loc) : 0;
}

const char* linemap_expansion_file(const linemap_set* set, source_location loc) {
  const ordinary_map* map = nullptr;
  linemap_expansion_point(set, loc, &map);
  return map ? map->file : nullptr;
}

source_location linemap_unwind_one_expansion(const linemap_set* set, source_location loc) {
  loc = strip_adhoc(set, loc);
  const macro_map* m = linemap_is_macro_location(set, loc) ? find_macro(set, loc) : nullptr;
  if (m == nullptr) return loc;
  source_location step = macro_token_location(m, loc, 0);
  // Steps to the spelling while that is still a macro token, as in a nested expansion; otherwise
  // goes out to the point of use.
  return linemap_is_macro_location(set, step) ? step : m->expansion;
}

// Unwinds until the token's spelling lies outside system headers, so a token spelled in a system
// header is traced back towards the code that used the macro.
source_location linemap_unwind_to_real_location(const linemap_set* set, source_location loc) {
  loc = strip_adhoc(set, loc);
  for (size_t steps = 0; steps <= set->macro_maps.size(); ++steps) {
    const macro_map* m = linemap_is_macro_location(set, loc) ? find_macro(set, loc) : nullptr;
    if (m == nullptr) return loc;
    source_location spelling = strip_adhoc(set, macro_token_location(m, loc, 0));
    if (spelling >= 2 && !linemap_in_system_header(set, spelling)) return loc;
    loc = linemap_unwind_one_expansion(set, loc);
  }
  return loc;
}

// Returns the unmoved location when the new column has no room: with 7 column bits, 125 + 5 = 130
// is past 127. The same happens if the result lands in another map or beyond highest_location.
source_location linemap_location_add_columns(linemap_set* set, source_location loc, int columns) {
  loc = strip_adhoc(set, loc);
  if (columns == 0 || loc < 2 || linemap_is_macro_location(set, loc)) return loc;
  const ordinary_map* map = nullptr;
  loc = linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &map);
  if (map == nullptr) return loc;
  int line = source_line(*map, loc);
  int column = source_column(*map, loc) + columns;
  if (column >= (1 << (map->column_and_range_bits - map->range_bits))) return loc;
  source_location result = map->start + (static_cast<source_location>(line - map->first_line)
                                         << map->column_and_range_bits) +
                           (static_cast<source_location>(column) << map->range_bits);
  if (result > set->highest_location || find_ordinary(set, result) != map) return loc;
  return result;
}

// Searches from the newest map back, so the last stretch of the file counts. A map ends just
// before the next one starts; on false, *out is not written.
bool linemap_file_highest_location(const linemap_set* set, const char* file,
                                   source_location* out) {
  for (size_t i = set->maps.size(); i-- > 0;) {
    if (strcmp(set->maps[i].file ? set->maps[i].file : "", file) != 0) continue;
    *out = i + 1 == set->maps.size() ? set->highest_location : set->maps[i + 1].start - 1;
    return true;
  }
  return false;
}

const ordinary_map* linemap_includer(const linemap_set* set, const ordinary_map* map) {
  if (map == nullptr || map->includer < 0 ||
      static_cast<size_t>(map->includer) >= set->maps.size())
    return nullptr;
  return &set->maps[map->includer];
}

int linemap_last_line(const linemap_set* set, const ordinary_map* map) {
  // The index comes from pointer distance, so map has to point into set->maps.
  size_t index = static_cast<size_t>(map - set->maps.data());
  source_location end =
      index + 1 < set->maps.size() ? set->maps[index + 1].start - 1 : set->highest_line;
  if (end < map->start) return map->first_line;
  return source_line(*map, end);
}

// Allocated figures go by vector capacity and used ones by size, with fixed byte sizes per entry
// rather than sizeof. Duplicated locations count four bytes for each token whose two entries
// agree.
void linemap_gather_statistics(const linemap_set* set, linemap_stats* s) {
  *s = {};
  if (set == nullptr) return;
  constexpr long map_size = 24;
  s->num_ordinary_maps_allocated = static_cast<long>(set->maps.capacity());
  s->num_ordinary_maps_used = static_cast<long>(set->maps.size());
  s->ordinary_maps_allocated_size = s->num_ordinary_maps_allocated * map_size;
  s->ordinary_maps_used_size = s->num_ordinary_maps_used * map_size;
  s->num_expanded_macros = macro_expansion_count;
  s->num_macro_tokens = macro_token_count;
  s->num_macro_maps_used = static_cast<long>(set->macro_maps.size());
  s->macro_maps_allocated_size = static_cast<long>(set->macro_maps.capacity()) * map_size;
  s->macro_maps_used_size = s->num_macro_maps_used * map_size;
  for (const macro_map& m : set->macro_maps) {
    s->macro_maps_locations_size += static_cast<long>(m.locations.size()) * 4;
    for (unsigned i = 0; i < m.token_count; ++i)
      if (m.locations[2 * i] == m.locations[2 * i + 1])
        s->duplicated_macro_maps_locations_size += 4;
  }
  s->adhoc_table_size = static_cast<long>(set->adhoc.capacity()) * 16;
  s->adhoc_table_entries_used = static_cast<long>(set->adhoc.size());
}

// index must be below the size of the chosen list, which linemap_dump_table checks before calling.
void linemap_dump_map(FILE* stream, const linemap_set* set, unsigned index, bool is_macro) {
  static const char* const reasons[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM",
                                        "LC_ENTER_MACRO"};
  if (stream == nullptr) stream = stderr;
  if (is_macro) {
    const macro_map& m = set->macro_maps[index];
    fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
            static_cast<const void*>(&m), m.start, m.reason <= 4 ? reasons[m.reason] : "???", "no");
    // The macro pointer is read as the address of a name pointer, so the name has to come first in
    // what it points to.
    const char* name = m.macro ? *static_cast<const char* const*>(m.macro) : "";
    fprintf(stream, "Macro: %s (%u tokens)\n", name, m.token_count);
  } else {
    const ordinary_map& m = set->maps[index];
    fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index,
            static_cast<const void*>(&m), m.start, m.reason <= 4 ? reasons[m.reason] : "???",
            m.sysp ? "yes" : "no");
    fprintf(stream, "File: %s:%d\n", m.file, m.first_line);
    if (m.includer >= 0 && static_cast<size_t>(m.includer) < set->maps.size())
      fprintf(stream, "Included from: [%d] %s\n", m.includer, set->maps[m.includer].file);
    else
      fprintf(stream, "Included from: [%d] %s\n", m.includer, "None");
  }
  fprintf(stream, "\n");
}

// ordinary and macros cap how many maps are printed; 0 leaves that section out.
void linemap_dump_table(FILE* stream, const linemap_set* set, unsigned ordinary, unsigned macros) {
  if (set == nullptr) return;
  if (stream == nullptr) stream = stderr;
  fprintf(stream, "# of ordinary maps:  %d\n", static_cast<int>(set->maps.size()));
  fprintf(stream, "# of macro maps:     %d\n", static_cast<int>(set->macro_maps.size()));
  fprintf(stream, "Include stack depth: %d\n", set->depth);
  fprintf(stream, "Highest location:    %u\n", set->highest_location);
  if (ordinary) {
    fprintf(stream, "\nOrdinary line maps\n");
    for (unsigned i = 0; i < ordinary && i < set->maps.size(); ++i)
      linemap_dump_map(stream, set, i, false);
    fprintf(stream, "\n");
  }
  if (macros) {
    fprintf(stream, "\nMacro line maps\n");
    for (unsigned i = 0; i < macros && i < set->macro_maps.size(); ++i)
      linemap_dump_map(stream, set, i, true);
    fprintf(stream, "\n");
  }
}

void linemap_print_location_record(const linemap_set* set, source_location loc, FILE* stream) {
  if (loc == 0) {
    fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", "", "", -1, -1, -1,
            nullptr, -1, -1, -1);
    return;
  }
  const ordinary_map* map = nullptr;
  source_location resolved = linemap_resolve_location(set, loc, LRK_MACRO_DEFINITION_LOCATION, &map);
  if (map == nullptr) {
    fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", "", "", -1, -1, -1,
            nullptr, -1, static_cast<int>(loc), static_cast<int>(resolved));
    return;
  }
  // moved tells that resolving ended at another location, as it does for a macro token; the
  // including file is then printed as N/A.
  bool moved = resolved != strip_adhoc(set, loc);
  const ordinary_map* includer = linemap_includer(set, map);
  const char* from = moved ? "N/A" : includer ? includer->file : "<NULL>";
  fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", map->file, from,
          source_line(*map, resolved), source_column(*map, resolved), map->sysp,
          static_cast<const void*>(map), moved, static_cast<int>(loc), static_cast<int>(resolved));
}
