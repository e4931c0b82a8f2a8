// The line table and ranged locations.
#include "diagnostics/line_map.h"

#include <gtest/gtest.h>

#include "diagnostics/ranged_location.h"
#include "diagnostics/source_cache.h"
#include "harness/harness.h"

namespace {

// Exercises how a line table packs file, line and column into one integer, how ranges and fix-it
// hints build on those integers, and how source lines are fetched and cached. This helper owns a
// fresh table; a test enters a file and then asks for positions in ascending line order, because
// every request begins a new line in the table. The line-reading and concatenation code finds its
// table through the global the_line_table, so tests that need it point the global at their own and
// restore it before the local table is destroyed.
struct Table {
  linemap_set set;
  Table(unsigned range_bits = 0) {
    linemap_set_init(&set, 1);
    // Assigned after initialisation and before a file is entered, so the first map already uses
    // it. The value is the number of low bits set aside for a packed range.
    set.default_range_bits = range_bits;
  }
  const ordinary_map* enter(const char* file) { return linemap_add_map(&set, LC_ENTER, 0, file, 1); }
  source_location at(int line, int column, int hint = 100) {
    // The line must be begun first, since the column call below refers to the line begun last. The
    // hint is the expected width of the line.
    linemap_begin_line(&set, line, hint);
    return linemap_location_at_column(&set, column);
  }
};

TEST(LineMap, StartsLinesAndColumns) {
  Table t(5);
  const ordinary_map* m = t.enter("a.c");
  // With five range bits, locations advance in steps of 32 and the low bits of the first one are
  // zero.
  EXPECT_EQ(m->start, 32u);
  source_location l = t.at(3, 7);
  source_position p = linemap_expand(&t.set, l);
  EXPECT_STREQ(p.file, "a.c");
  EXPECT_EQ(p.line, 3);
  EXPECT_EQ(p.column, 7);
  // A 5000-column line keeps its line but loses its columns past 4096.
  source_location wide = t.at(4, 4500, 5000);
  p = linemap_expand(&t.set, wide);
  EXPECT_EQ(p.line, 4);
  EXPECT_EQ(p.column, 0);
  // The loss of columns is confined to the wide line; the next one of normal width has them again.
  EXPECT_EQ(linemap_expand(&t.set, t.at(5, 9)).column, 9);
  source_location out;
  EXPECT_FALSE(linemap_file_highest_location(&t.set, "never.h", &out));
  EXPECT_TRUE(linemap_file_highest_location(&t.set, "a.c", &out));
}

TEST(LineMap, DegradesPastTheThresholds) {
  Table t;
  t.enter("a.c");
  t.at(1, 1);
  // The counter is moved by hand to just past the threshold instead of allocating that many
  // locations. Past this first limit lines survive and columns read as 0.
  t.set.highest_location = LINE_MAP_MAX_LOCATION_WITH_COLS + 5;
  source_location l = t.at(2, 7);
  source_position p = linemap_expand(&t.set, l);
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.column, 0);
  t.set.highest_location = LINE_MAP_MAX_LOCATION + 5;
  t.set.highest_line = LINE_MAP_MAX_LOCATION + 5;
  // Past the second limit nothing more can be allocated, and 0, the unknown location, is returned.
  EXPECT_EQ(linemap_begin_line(&t.set, 3, 0), 0u);
}

TEST(LineMap, PackedAndAdhocRanges) {
  Table t(5);
  t.enter("a.c");
  source_location s = t.at(2, 5), f = linemap_location_at_column(&t.set, 9);
  source_location packed = adhoc_location_combine(&t.set, s, s, f, nullptr);
  EXPECT_FALSE(location_is_adhoc(packed));
  // The range runs 9 - 5 = 4 columns past its start, which fits in the five spare bits, so it is
  // stored in the integer itself without a table entry.
  EXPECT_EQ(packed, s + 4);
  source_range r = location_source_range(&t.set, packed);
  EXPECT_EQ(r.start, s);
  EXPECT_EQ(r.finish, f);
  EXPECT_EQ(location_strip_range(&t.set, packed), s);
  source_location other = t.at(3, 2);
  // A finish on another line cannot be expressed as a column distance, so this range needs an ad
  // hoc entry.
  source_location adhoc = adhoc_location_combine(&t.set, s, s, other, nullptr);
  EXPECT_TRUE(location_is_adhoc(adhoc));
  EXPECT_EQ(adhoc_location_combine(&t.set, s, s, other, nullptr), adhoc);  // found again
  EXPECT_EQ(location_source_range(&t.set, adhoc).finish, other);
  EXPECT_EQ(linemap_expand(&t.set, adhoc).line, 2);
}

TEST(LineMap, IncludesAndMacros) {
  Table t;
  t.enter("main.c");
  source_location before = t.at(4, 1);
  // The 1 marks the file as a system header; the includer is given as an index, and main.c is map
  // 0.
  const ordinary_map* inc = linemap_add_map(&t.set, LC_ENTER, 1, "sys.h", 1);
  EXPECT_EQ(inc->includer, 0);
  source_location in_header = t.at(2, 3);
  EXPECT_TRUE(linemap_in_system_header(&t.set, in_header));
  // With no file or line given, both are taken from the includer.
  const ordinary_map* back = linemap_add_map(&t.set, LC_LEAVE, 0, nullptr, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->file, "main.c");
  EXPECT_EQ(back->first_line, 4);  // the line of the inclusion
  source_location expansion = t.at(6, 10);
  EXPECT_EQ(linemap_add_map(&t.set, LC_LEAVE, 0, nullptr, 0), nullptr);  // leaving the main file

  // Static, so the address handed to the macro map stays valid beyond this scope.
  static const char* const name = "MAX";
  const macro_map* m = linemap_begin_macro_map(&t.set, &name, expansion, 2);
  ASSERT_NE(m, nullptr);
  // The two tokens of one expansion are spelled in different files, token 0 in main.c and token 1
  // in the header, which the checks below tell apart.
  source_location tok0 = linemap_record_macro_token(&t.set, m, 0, before, before);
  source_location tok1 = linemap_record_macro_token(&t.set, m, 1, in_header, in_header);
  EXPECT_TRUE(linemap_is_macro_location(&t.set, tok0));
  // Positive means the first argument comes earlier, the reverse of strcmp's sign.
  EXPECT_GT(linemap_compare_locations(&t.set, tok0, tok1), 0);
  EXPECT_LT(linemap_compare_locations(&t.set, tok1, tok0), 0);
  EXPECT_GT(linemap_compare_locations(&t.set, before, expansion), 0);
  EXPECT_EQ(linemap_expansion_line(&t.set, tok1), 6);
  EXPECT_EQ(linemap_expand(&t.set, tok1).line, 2);  // its spelling
  EXPECT_TRUE(linemap_in_system_header(&t.set, tok1));
  const ordinary_map* map;
  EXPECT_EQ(linemap_resolve_location(&t.set, tok0, LRK_MACRO_EXPANSION_POINT, &map), expansion);
  EXPECT_STREQ(map->file, "main.c");
}

TEST(RangedLocation, HintsMergeAndDrop) {
  Table t;
  t.enter("a.c");
  t.at(1, 1, 200);
  const ordinary_map* m = &t.set.maps.back();
  auto col = [&](int c) { return linemap_location_at_line_column(&t.set, m, 1, c); };
  ranged_location r(&t.set, col(3));
  r.add_replace_hint(col(3), col(5), "ab");
  // Columns 6 to 8 start right after 3 to 5, so the two replacements become one with the joined
  // text "abcd" ending at column 8.
  r.add_replace_hint(col(6), col(8), "cd");
  ASSERT_EQ(r.hint_count(), 1u);
  EXPECT_STREQ(r.hint_at(0)->text(), "abcd");
  source_location end;
  ASSERT_TRUE(r.hint_at(0)->end_location(&end));
  EXPECT_EQ(linemap_expand(&t.set, end).column, 8);
  // Column 1 does not touch the hint that starts at 3, so it remains separate.
  r.add_insert_before_hint(col(1), "x");
  EXPECT_EQ(r.hint_count(), 2u);
  // This replacement contains a newline inside its text, which drops the hints gathered so far and
  // makes the object refuse later ones.
  r.add_replace_hint(col(2), col(2), "new\nline");
  EXPECT_EQ(r.hint_count(), 0u);
  r.add_insert_before_hint(col(1), "refused");
  EXPECT_EQ(r.hint_count(), 0u);

  // A width hint of 200 needs eight bits of column, so 255 is the highest column available.
  ranged_location last(&t.set, col(255));
  last.add_insert_after_hint("y");  // one column past the last the map encodes
  EXPECT_TRUE(last.hints_impossible);

  ranged_location o(&t.set, col(4));
  o.set_column_override(12);
  EXPECT_EQ(o.position_at(0).column, 12);
  // The constructor supplied one range, so these three make four: three held inline and one on the
  // heap.
  for (int i = 0; i < 3; ++i) o.add_range(col(i + 1), false);
  EXPECT_EQ(o.ranges.heap_capacity(), 16u);  // the fourth range is on the heap
  // Fifteen more make 19, which is three inline plus a full heap block of 16; the next one doubles
  // the block.
  for (int i = 3; i < 18; ++i) o.add_range(col(i + 1), false);
  EXPECT_EQ(o.ranges.heap_capacity(), 16u);
  o.add_range(col(20), false);  // the 20th range
  EXPECT_EQ(o.ranges.heap_capacity(), 32u);
  EXPECT_EQ(o.range_count(), 20u);
  EXPECT_EQ(linemap_expand(&t.set, o.location_at(19)).column, 20);
}

std::string line_text(int i) {
  std::string s = "line ";
  s += std::to_string(i);
  return s;
}

TEST(SourceCache, LinesAndTrailingNewline) {
  harness::Temp_dir dir;
  std::string with = dir.write("with.c", "one\ntwo\n");
  std::string without = dir.write("without.c", "alpha\nbeta");
  int length;
  // The last line is found even without a newline, and the length, not a terminator, bounds the
  // text.
  const char* text = source_line_fetch(without.c_str(), 2, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "beta");
  EXPECT_TRUE(file_missing_trailing_newline(without.c_str()));
  // The flag follows the last line read.
  EXPECT_EQ(source_line_fetch(with.c_str(), 3, &length), nullptr);
  EXPECT_FALSE(file_missing_trailing_newline(with.c_str()));
  // Lines count from 1, so 0 is refused like a line past the end.
  EXPECT_EQ(source_line_fetch(with.c_str(), 0, &length), nullptr);
  text = source_line_fetch(with.c_str(), 1, &length);
  EXPECT_EQ(std::string(text, length), "one");
  // Many files: every one is still read correctly after evictions.
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = "f", text_of_file = line_text(i);
    name += std::to_string(i);
    text_of_file += '\n';
    names.push_back(dir.write(name, text_of_file));
  }
  // The second round asks for files whose cached text may have been replaced by later ones.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20; ++i) {
      text = source_line_fetch(names[i].c_str(), 1, &length);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text, length), line_text(i));
    }
  file_cache_release();
}

TEST(SourceCache, LineRecordsServeEarlierLines) {
  // With a hint of 1000 lines, line 10 after line 900 comes from the
  // record and line 15 is read on from it.
  harness::Temp_dir dir;
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += line_text(i) + "\n";
  std::string path = dir.write("big.c", text);
  Table t;
  t.enter(path.c_str());
  t.at(1000, 1);
  linemap_set* saved = the_line_table;
  the_line_table = &t.set;
  int length;
  // Jumps forwards and backwards, so lines are served both from recorded positions and by reading
  // on.
  for (int n : {900, 10, 15, 1000, 1, 500}) {
    const char* s = source_line_fetch(path.c_str(), n, &length);
    ASSERT_NE(s, nullptr) << n;
    EXPECT_EQ(std::string(s, length), line_text(n));
  }
  EXPECT_EQ(source_line_fetch(path.c_str(), 1001, &length), nullptr);
  file_cache_release();
  // The table is local, so the global must not keep pointing to it.
  the_line_table = saved;
}

TEST(SourceCache, StringConcatenations) {
  Table t;
  t.enter("a.c");
  linemap_set* saved = the_line_table;
  the_line_table = &t.set;
  source_location a = t.at(1, 5), b = t.at(2, 3);
  string_concat_table* table = string_concat_table_create();
  source_location locs[] = {a, b};
  record_string_concatenation(table, 2, locs);
  int count = 0;
  const source_location* got = nullptr;
  ASSERT_TRUE(get_string_concatenation(table, a, &count, &got));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(got[1], b);
  // A concatenation is found by the location of its first string; the second one, b, is not a key.
  EXPECT_FALSE(get_string_concatenation(table, b, &count, &got));
  string_concat_table_destroy(table);
  the_line_table = saved;
}

}  // namespace
