/*
 * Serves source lines by number from a small file cache, expands location values into file
 * positions, remembers which string literals were joined, and prints line-table dumps and
 * statistics. A line request looks the path up, opens the file on a miss, then reads forward,
 * using sampled line boundaries to restart near an earlier line. The cache and the_line_table are
 * global state shared by these functions, and the dump fetches its source text through the same
 * cache.
 */
#include "diagnostics/source_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"
#include "driver-support/open_hash_table.h"
#include "support/alloc.h"

namespace {

// Holds offsets into the file's buffer rather than pointers, because the buffer may move when it
// grows. The end offset excludes the newline.
struct Line_record {
  int line;
  size_t start;
  size_t end;
};

// One cached file: its text read so far, incrementally, and a sample of at
// most 100 line boundaries spread over the file's expected line count.
struct File_entry {
  unsigned use_count = 0;
  const char* path = nullptr;
  FILE* stream = nullptr;
  char* data = nullptr;
  size_t size = 0;
  size_t read = 0;
  // Byte offset where the next unread line begins, not a line number.
  size_t next_line = 0;
  int last_line = 0;
  // Highest line the line table knew for this file when it was added, or 0 if unknown. Lines past
  // it are still read but not sampled.
  int total_lines = 0;
  bool missing_trailing_newline = true;
  std::vector<Line_record> records;

  // Forgets the text but keeps the buffer and its capacity for reuse.
  void reset_reading() {
    read = 0;
    next_line = 0;
    last_line = 0;
    records.clear();
  }
};

constexpr int cache_size = 16;
constexpr size_t max_records = 100;
File_entry* cache = nullptr;

// Allocates the cache on first use, so callers must run this before add, which indexes the array
// directly. A hit raises the use count that protects an entry from eviction.
File_entry* find(const char* path) {
  if (path == nullptr) return nullptr;
  if (cache == nullptr) cache = new File_entry[cache_size];
  File_entry* hit = nullptr;
  for (int i = 0; i < cache_size; ++i)
    if (cache[i].path != nullptr && strcmp(cache[i].path, path) == 0) {
      ++cache[i].use_count;
      hit = &cache[i];
    }
  if (hit != nullptr) ++hit->use_count;
  return hit;
}

File_entry* add(const char* path) {
  // Opened before a slot is chosen, so a file that cannot be opened evicts nothing.
  FILE* f = fopen(path, "r");
  if (f == nullptr) return nullptr;
  File_entry* victim = &cache[0];
  unsigned highest = 0;
  for (int i = 0; i < cache_size; ++i) {
    File_entry& e = cache[i];
    if (e.use_count > highest) highest = e.use_count;
    // Picks the least used entry, but an empty slot wins over a used one and ends the scan.
    if (e.use_count < victim->use_count || (e.path == nullptr && victim->path != nullptr))
      victim = &e;
    if (e.path == nullptr) break;
  }
  File_entry& e = *victim;
  // The pointer is stored without a copy, so the string must outlive the entry.
  e.path = path;
  if (e.stream != nullptr) fclose(e.stream);
  e.stream = f;
  e.reset_reading();
  e.use_count = highest + 1;
  e.missing_trailing_newline = true;
  e.total_lines = 0;
  source_location last;
  if (the_line_table != nullptr && linemap_file_highest_location(the_line_table, path, &last) &&
      last >= 2)
    e.total_lines = linemap_expand(the_line_table, last).line;
  return &e;
}

// Appends one chunk and reports whether new bytes arrived. It does nothing while unread text
// remains and the buffer has room. A full buffer doubles, 4096 then 8192, and xrealloc may move
// it, which invalidates pointers into the old data.
bool read_more(File_entry* e) {
  if (!(e->read == 0 || e->read == e->size || e->next_line >= e->read)) return false;
  if (feof(e->stream) || ferror(e->stream)) return false;
  if (e->read == e->size) {
    size_t grown = e->size == 0 ? 4096 : 2 * e->size;
    e->data = static_cast<char*>(xrealloc(e->data, grown));
    e->size = grown;
  }
  size_t n = fread(e->data + e->read, 1, e->size - e->read, e->stream);
  e->read += n;
  return n > 0;
}

// Returns the line at the cursor and moves past it. For a file holding ab, a newline and cd, the
// first call yields offsets 0 to 2 and sets the cursor to 3; the second yields 3 to 5 and marks
// the newline as missing; a third returns false.
bool next_line(File_entry* e, const char** text, int* length) {
  if (e->next_line >= e->read) read_more(e);
  if (e->next_line >= e->read) return false;
  const char* nl;
  // Searches again from the line's start after each read, because data may have moved and a long
  // line may need several reads.
  for (;;) {
    nl = static_cast<const char*>(memchr(e->data + e->next_line, '\n', e->read - e->next_line));
    if (nl != nullptr || !read_more(e)) break;
  }
  if (ferror(e->stream)) return false;
  size_t end;
  if (nl == nullptr) {
    end = e->read;
    e->missing_trailing_newline = true;
  } else {
    end = static_cast<size_t>(nl - e->data);
    e->missing_trailing_newline = false;
  }
  *text = e->data + e->next_line;
  ++e->last_line;
  if (e->last_line <= e->total_lines && e->records.size() < max_records) {
    bool keep = e->total_lines <= static_cast<int>(max_records)
                    ? (e->records.empty() || e->records.back().line < e->last_line)
                    : (e->records.empty() ||
                       static_cast<size_t>(e->last_line) * max_records / e->total_lines >=
                           e->records.size());
    if (keep) e->records.push_back({e->last_line, e->next_line, end});
  }
  *length = static_cast<int>(end - e->next_line);
  e->next_line = nl != nullptr ? end + 1 : e->read;
  return true;
}

}  // namespace

// Returns line n, counted from 1, or null if it cannot be read; length is written only on success.
// The text is not null-terminated and points into the cache buffer, so it is valid only until that
// buffer is grown, reused or released.
const char* source_line_fetch(const char* path, int n, int* length) {
  if (n <= 0) return nullptr;
  File_entry* e = find(path);
  if (e == nullptr) e = path != nullptr ? add(path) : nullptr;
  if (e == nullptr) return nullptr;
  if (n <= e->last_line) {
    const Line_record* r = nullptr;
    if (!e->records.empty()) {
      size_t index;
      if (e->total_lines <= static_cast<int>(max_records))
        index = static_cast<size_t>(std::min(n, e->total_lines)) - 1;
      else if (n <= e->total_lines)
        index = static_cast<size_t>(n) * max_records / e->total_lines;
      else
        index = e->records.size() - 1;
      if (index < e->records.size()) r = &e->records[index];
    }
    if (r != nullptr) {
      DIAG_ASSERT(r->line <= n);
      if (r->line == n) {
        *length = static_cast<int>(r->end - r->start);
        return e->data + r->start;
      }
      e->next_line = r->start;
      e->last_line = r->line - 1;
    } else {
      e->next_line = 0;
      e->last_line = 0;
    }
  }
  const char* text = nullptr;
  int len = 0;
  while (e->last_line < n - 1)
    if (!next_line(e, &text, &len)) return nullptr;
  if (!next_line(e, &text, &len)) return nullptr;
  *length = len;
  return text;
}

bool file_missing_trailing_newline(const char* path) {
  File_entry* e = find(path);
  if (e == nullptr) e = path != nullptr ? add(path) : nullptr;
  return e != nullptr && e->missing_trailing_newline;
}

void diagnostics_file_cache_forcibly_evict_file(const char* path) {
  DIAG_ASSERT(path != nullptr);
  File_entry* e = find(path);
  if (e == nullptr) return;
  // A null path marks the slot as free for add. The stream must be nulled too, or add would close
  // it a second time.
  e->path = nullptr;
  if (e->stream != nullptr) fclose(e->stream);
  e->stream = nullptr;
  e->reset_reading();
  e->use_count = 0;
  e->total_lines = 0;
  e->missing_trailing_newline = true;
}

// Invalidates the line pointers handed out earlier. Nulling the cache lets the next find build a
// fresh one.
void file_cache_release() {
  if (cache == nullptr) return;
  for (int i = 0; i < cache_size; ++i) {
    if (cache[i].stream != nullptr) fclose(cache[i].stream);
    free(cache[i].data);
  }
  delete[] cache;
  cache = nullptr;
}

namespace {

// Chooses between the point where a macro was expanded and the place where the token was spelled.
// With no line table, or a location below 2, the file stays null and line and column stay 0, apart
// from the built-in label.
source_position expand(source_location loc, bool at_expansion) {
  linemap_set* set = the_line_table;
  // Must be read before loc is replaced by its bare locus, which no longer carries the data.
  void* data = adhoc_location_data(set, loc);
  loc = adhoc_location_locus(set, loc);
  source_position pos = {nullptr, 0, 0, data, false};
  if (loc >= 2 && set != nullptr) {
    const ordinary_map* map = nullptr;
    if (at_expansion) {
      loc = linemap_resolve_location(set, loc, LRK_MACRO_EXPANSION_POINT, &map);
    } else {
      loc = linemap_unwind_to_real_location(set, loc);
      loc = linemap_resolve_location(set, loc, LRK_SPELLING_LOCATION, &map);
    }
    if (map != nullptr && loc <= set->highest_location) {
      line_map_ref ref;
      ref.ordinary = map;
      pos = linemap_expand_location(set, ref, loc);
      pos.data = data;
    }
  }
  if (loc == BUILTINS_LOCATION) pos.file = _("<built-in>");
  return pos;
}

}  // namespace

source_position location_expand(source_location loc) { return expand(loc, false); }
source_position location_expand_at_expansion(source_location loc) { return expand(loc, true); }
source_position location_expand_to_spelling(source_location loc) { return expand(loc, false); }

source_location location_expansion_point(source_location loc) {
  return linemap_resolve_location(the_line_table, loc, LRK_MACRO_EXPANSION_POINT, nullptr);
}

source_location location_expansion_if_system(source_location loc) {
  return linemap_in_system_header(the_line_table, loc) ? location_expansion_point(loc) : loc;
}

// Start and finish may carry ranges themselves: the result runs from the beginning of the first to
// the end of the second. For a + b, passing the two operands' locations covers the whole
// expression.
source_location location_make(source_location caret, source_location start,
                              source_location finish) {
  source_location pure = location_strip_range(the_line_table, caret);
  return adhoc_location_combine(the_line_table, pure,
                                location_source_range(the_line_table, start).start,
                                location_source_range(the_line_table, finish).finish, nullptr);
}

namespace {

struct Concat_record {
  int count;
  source_location* locs;
};

struct Concat_entry {
  source_location key;
  Concat_record* record;
};

struct Concat_traits {
  static source_location key_of(const Concat_entry& e) { return e.key; }
  static uint32_t hash(source_location k) { return k; }
  static bool equal(source_location a, source_location b) { return a == b; }
};

// Reduces a location to the start of its range as spelled, so recording and lookup agree even if
// their locations carry ranges with different ends.
source_location string_concat_key(source_location loc) {
  source_location spelling =
      linemap_resolve_location(the_line_table, loc, LRK_SPELLING_LOCATION, nullptr);
  return location_source_range(the_line_table, spelling).start;
}

}  // namespace

struct string_concat_table {
  open_hash_table<Concat_entry, Concat_traits> table{64, true};
  ~string_concat_table() {
    for (size_t i = 0; i < table.size; ++i)
      if (decltype(table)::is_live(table.entries[i])) {
        delete[] table.entries[i].record->locs;
        delete table.entries[i].record;
      }
  }
};

string_concat_table* string_concat_table_create() { return new string_concat_table(); }
void string_concat_table_destroy(string_concat_table* t) { delete t; }

void record_string_concatenation(string_concat_table* t, int count, const source_location* locs) {
  DIAG_ASSERT(count >= 2 && locs != nullptr);
  source_location key = string_concat_key(locs[0]);
  Concat_entry* e = t->table.slot_for_hash(key, key, true);
  // A zero key marks a newly created slot. Otherwise the literal was recorded before, and its old
  // list is freed, which leaves pointers returned earlier by get_string_concatenation dangling.
  if (e->key != 0) {
    delete[] e->record->locs;
    delete e->record;
  }
  // The list is copied, so the caller keeps its own array; the table frees this copy.
  Concat_record* r = new Concat_record{count, new source_location[count]};
  memcpy(r->locs, locs, sizeof(source_location) * static_cast<size_t>(count));
  *e = {key, r};
}

bool get_string_concatenation(string_concat_table* t, source_location loc, int* count,
                              const source_location** locs) {
  DIAG_ASSERT(count != nullptr && locs != nullptr);
  source_location key = string_concat_key(loc);
  // Values below 2 are reserved, and key 0 also stands for an unused slot.
  if (key < 2) return false;
  Concat_entry* e = t->table.slot_for_hash(key, key, false);
  if (e == nullptr) return false;
  *count = e->record->count;
  *locs = e->record->locs;
  return true;
}

namespace {

void dump_labelled_range(FILE* stream, const char* label, source_location start,
                         source_location end) {
  fprintf(stream, "%s\n", label);
  fprintf(stream, "  source_location interval: %u <= loc < %u\n", start, end);
  fprintf(stream, "\n");
}

}  // namespace

void dump_location_info(FILE* stream) {
  linemap_set* set = the_line_table;
  dump_labelled_range(stream, "RESERVED LOCATIONS", 0, 2);
  if (set == nullptr) return;
  for (size_t i = 0; i < set->maps.size(); ++i) {
    const ordinary_map& m = set->maps[i];
    source_location end = i + 1 < set->maps.size() ? set->maps[i + 1].start : set->highest_location;
    fprintf(stream, "ORDINARY MAP: %i\n", static_cast<int>(i));
    fprintf(stream, "  source_location interval: %u <= loc < %u\n", m.start, end);
    fprintf(stream, "  file: %s\n", m.file);
    fprintf(stream, "  starting at line: %i\n", m.first_line);
    fprintf(stream, "  column and range bits: %i\n", m.column_and_range_bits);
    fprintf(stream, "  column bits: %i\n", m.column_and_range_bits - m.range_bits);
    fprintf(stream, "  range bits: %i\n", m.range_bits);
    line_map_ref ref;
    ref.ordinary = &m;
    // Each step is one column, because the low range_bits are not part of the column number: with
    // 5 range bits the step is 32. Only column 0 goes on to print, giving one output per source
    // line.
    for (source_location loc = m.start; loc < end; loc += 1u << m.range_bits) {
      source_position pos = linemap_expand_location(set, ref, loc);
      if (pos.column != 0) continue;
      int length;
      const char* text = source_line_fetch(m.file, pos.line, &length);
      if (text == nullptr) break;
      fprintf(stream, "%s:%3i|loc:%5i|%.*s\n", m.file, pos.line, static_cast<int>(loc), length,
              text);
      // The column bits cap the labels: with 12 column and range bits, 5 of them range bits,
      // max_col is 128, so columns stop at 127 even on a longer line.
      int max_col = 1 << (m.column_and_range_bits - m.range_bits);
      int limit = length + 1 < max_col ? length + 1 : max_col;
      std::vector<int> divisors;
      if (end >= 1000) divisors = {1000, 100};
      else if (end >= 100) divisors = {100};
      divisors.push_back(10);
      divisors.push_back(1);
      // Writes each column's location downwards, one digit per row, so 1234 appears as 1, 2, 3, 4
      // under its character. The padding plus the bar equals the width of the prefix printed
      // before the source text.
      for (int divisor : divisors) {
        fprintf(stream, "%*s|", static_cast<int>(strlen(m.file) + 14), "");
        for (int column = 1; column < limit; ++column) {
          source_location l = loc + (static_cast<source_location>(column) << m.range_bits);
          fputc('0' + static_cast<int>((l / divisor) % 10), stream);
        }
        fputc('\n', stream);
      }
    }
    fprintf(stream, "\n");
  }
  dump_labelled_range(stream, "UNALLOCATED LOCATIONS", set->highest_location,
                      linemap_lowest_macro_location(set));
  for (size_t i = set->macro_maps.size(); i-- > 0;) {
    const macro_map& m = set->macro_maps[i];
    // The macro pointer is read as the address of a name pointer, so the object it refers to must
    // begin with a const char*.
    const char* name = m.macro ? *static_cast<const char* const*>(m.macro) : "";
    fprintf(stream, "MACRO %i: %s (%u tokens)\n", static_cast<int>(i), name, m.token_count);
    fprintf(stream, "  source_location interval: %u <= loc < %u\n", m.start, m.start + m.token_count);
    diag_note_at(m.expansion, "expansion point is location %i", static_cast<int>(m.expansion));
    fprintf(stream, "  map->start_location: %u\n", m.start);
    fprintf(stream, "  macro_locations:\n");
    for (unsigned t = 0; t < m.token_count; ++t) {
      // Locations are stored in pairs, two per token. Equal values at or above the map's start are
      // printed as a token index, the distance from that start.
      source_location x = m.locations[2 * t], y = m.locations[2 * t + 1];
      fprintf(stream, "    %u: %u, %u\n", t, x, y);
      if (x == y) {
        if (x < m.start)
          diag_note_at(x, "token %u has x-location == y-location == %u", t, x);
        else
          fprintf(stream, "x-location == y-location == %u encodes token # %u\n", x, x - m.start);
      } else {
        diag_note_at(x, "token %u has x-location == %u", t, x);
        diag_note_at(x, "token %u has y-location == %u", t, y);
      }
    }
    fprintf(stream, "\n");
  }
  dump_labelled_range(stream, "MAX_SOURCE_LOCATION", 0x7FFFFFFF, 0x80000000u);
  dump_labelled_range(stream, "AD-HOC LOCATIONS", 0x80000000u, 0xFFFFFFFFu);
}

void linemap_print_statistics() {
  linemap_stats s;
  linemap_gather_statistics(the_line_table, &s);
  // Switches units only from ten of the larger unit: 10239 prints unchanged, 10240 as 10k and
  // 10485760 as 10M. Division truncates, and counts are scaled just like byte sizes.
  auto scaled = [](const char* label, long v) {
    char unit = ' ';
    if (v >= 10485760) {
      v /= 1048576;
      unit = 'M';
    } else if (v >= 10240) {
      v /= 1024;
      unit = 'k';
    }
    fprintf(stderr, "%s%5ld%c\n", label, v, unit);
  };
  fprintf(stderr, "Number of expanded macros:                     %5ld\n", s.num_expanded_macros);
  if (s.num_expanded_macros != 0)
    fprintf(stderr, "Average number of tokens per macro expansion:  %5ld\n",
            s.num_macro_tokens / s.num_expanded_macros);
  fprintf(stderr, "\nLine Table allocations during the compilation process\n");
  scaled("Number of ordinary maps used:        ", s.num_ordinary_maps_used);
  scaled("Ordinary map used size:              ", s.ordinary_maps_used_size);
  scaled("Number of ordinary maps allocated:   ", s.num_ordinary_maps_allocated);
  scaled("Ordinary maps allocated size:        ", s.ordinary_maps_allocated_size);
  scaled("Number of macro maps used:           ", s.num_macro_maps_used);
  scaled("Macro maps used size:                ", s.macro_maps_used_size);
  scaled("Macro maps locations size:           ", s.macro_maps_locations_size);
  scaled("Macro maps size:                     ", s.macro_maps_used_size + s.macro_maps_locations_size);
  scaled("Duplicated maps locations size:      ", s.duplicated_macro_maps_locations_size);
  scaled("Total allocated maps size:           ", s.ordinary_maps_allocated_size +
                                                      s.macro_maps_allocated_size +
                                                      s.macro_maps_locations_size);
  scaled("Total used maps size:                ", s.ordinary_maps_used_size + s.macro_maps_used_size +
                                                      s.macro_maps_locations_size);
  scaled("Ad-hoc table size:                   ", s.adhoc_table_size);
  fprintf(stderr, "Ad-hoc table entries used:           %5ld\n", s.adhoc_table_entries_used);
  fprintf(stderr, "optimized_ranges: %i\n", static_cast<int>(the_line_table ? the_line_table->optimized_ranges : 0));
  fprintf(stderr, "unoptimized_ranges: %i\n", static_cast<int>(the_line_table ? the_line_table->unoptimized_ranges : 0));
  fprintf(stderr, "\n");
}

// Drops the ad-hoc wrapper first, since a built-in location combined with a range or data would
// not equal the plain constant.
bool location_is_builtin(source_location loc) {
  return adhoc_location_locus(the_line_table, loc) == BUILTINS_LOCATION;
}
