/*
 * Collects the source ranges a diagnostic points at and the edit hints suggested for it. Range 0
 * is the primary one, and its expanded position stays cached until that range or the column
 * override changes. Hints are owned here and are all or nothing: one that cannot be expressed
 * deletes those collected so far and blocks later ones.
 */
#include "diagnostics/ranged_location.h"

#include <cstring>

namespace {
bool has_newline(const char* text) { return strchr(text, '\n') != nullptr; }
}  // namespace

bool source_span::covers_line(const linemap_set* set, const char* file, int line) const {
  source_position s = linemap_expand(set, start);
  source_position f = linemap_expand(set, finish);
  return s.file == file && s.line <= line && f.file == file && f.line >= line;
}

bool edit_hint_insert::affects_line(const linemap_set* set, const char* file, int line) const {
  source_position pos = linemap_expand(set, where_);
  return pos.file == file && pos.line == line;
}

// Extends this replacement only when the new one starts in the same ordinary map, on the same line
// and exactly one column past the current finish. Replacing columns 4-6 and then 7-9 becomes one
// hint for 4-9 with the texts joined; a gap or overlap returns false and changes nothing.
bool edit_hint_replace::try_merge(const linemap_set* set, source_location start,
                                  source_location finish, const char* text) {
  const ordinary_map* a = linemap_lookup(set, span_.finish);
  const ordinary_map* b = linemap_lookup(set, start);
  if (a == nullptr || a != b) return false;
  source_position mine = linemap_expand(set, span_.finish);
  source_position theirs = linemap_expand(set, start);
  if (mine.line != theirs.line || theirs.column != mine.column + 1) return false;
  span_.finish = finish;
  text_ += text;
  return true;
}

ranged_location::ranged_location(linemap_set* set, source_location location) : line_table(set) {
  add_range(location, true);
}

ranged_location::~ranged_location() {
  for (unsigned i = 0; i < hints.count(); ++i) delete hints[i];
}

void ranged_location::add_range(source_location location, bool show_caret) {
  ranges.push({location, show_caret});
}

// The index may be at most the current count, which appends. Only index 0 resets the cache, since
// position_at caches no other range.
void ranged_location::set_range(linemap_set*, unsigned i, source_location location,
                                bool show_caret) {
  if (i == ranges.count()) {
    add_range(location, show_caret);
    return;
  }
  ranges[i] = {location, show_caret};
  if (i == 0) have_cached_position = false;
}

source_position ranged_location::position_at(unsigned i) {
  if (i != 0) return linemap_expand(line_table, location_at(i));
  if (!have_cached_position) {
    cached_position = linemap_expand(line_table, location_at(0));
    if (column_override != 0) cached_position.column = column_override;
    have_cached_position = true;
  }
  return cached_position;
}

void ranged_location::set_column_override(int column) {
  column_override = column;
  have_cached_position = false;
}

void ranged_location::drop_all_hints() {
  hints_impossible = true;
  for (unsigned i = 0; i < hints.count(); ++i) delete hints[i];
  hints.clear();
}

bool ranged_location::reject_hint_location(source_location location) {
  if (hints_impossible) return true;
  if (location > LINE_MAP_MAX_LOCATION_WITH_COLS) {
    drop_all_hints();
    return true;
  }
  return false;
}

void ranged_location::add_insert_before_hint(source_location where, const char* text) {
  if (hints_impossible) return;
  source_location start = location_source_range(line_table, where).start;
  if (start > LINE_MAP_MAX_LOCATION_WITH_COLS || has_newline(text)) {
    drop_all_hints();
    return;
  }
  hints.push(new edit_hint_insert(start, text));
}

void ranged_location::add_insert_after_hint(source_location where, const char* text) {
  if (hints_impossible) return;
  source_location finish = location_source_range(line_table, where).finish;
  if (finish <= LINE_MAP_MAX_LOCATION_WITH_COLS) {
    // Inserting after a token means inserting before the next column. An unchanged result means
    // the location could not move forward, so there is no usable point.
    source_location next = linemap_location_add_columns(line_table, finish, 1);
    if (next != finish) {
      hints.push(new edit_hint_insert(next, text));
      return;
    }
  }
  drop_all_hints();
}

void ranged_location::add_replace_hint(source_location start, source_location finish,
                                       const char* text) {
  if (hints_impossible) return;
  start = location_strip_range(line_table, start);
  finish = location_strip_range(line_table, finish);
  if (start > LINE_MAP_MAX_LOCATION_WITH_COLS || finish > LINE_MAP_MAX_LOCATION_WITH_COLS ||
      has_newline(text)) {
    drop_all_hints();
    return;
  }
  // Only the latest hint is tried, so adjacent replacements join when added left to right.
  edit_hint* last = last_hint();
  if (last != nullptr && last->try_merge(line_table, start, finish, text)) return;
  hints.push(new edit_hint_replace(start, finish, text));
}

void ranged_location::add_replace_hint(source_location where, const char* text) {
  source_range r = location_source_range(line_table, where);
  add_replace_hint(r.start, r.finish, text);
}
