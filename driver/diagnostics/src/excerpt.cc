// Source excerpts: the lines a diagnostic touches, with carets, underlines
// and fix-it lines.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/source_cache.h"

namespace {

struct Excerpt_range {
  int start_line, start_column;
  int finish_line, finish_column;
  bool show_caret;
  int caret_line, caret_column;

  // Columns are inclusive at both ends, and rows strictly between the first and last count as
  // covered in full. For a range from 2:5 to 4:3, row 2 is covered from column 5 on, row 3 wholly
  // and row 4 up to column 3.
  bool contains(int row, int column) const {
    if (row < start_line || row > finish_line) return false;
    if (row == start_line) {
      if (column < start_column) return false;
      if (finish_line > row) return true;
      return column <= finish_column;
    }
    if (row < finish_line) return true;
    return column <= finish_column;
  }
};

// Whether two locations can share an excerpt: the same ordinary map, the
// same file in two ordinary maps, or, in one macro map, compatible
// spellings.
bool locations_compatible(const linemap_set* set, source_location a, source_location b) {
  // Two locations in one macro map are unwound a level together and compared again; the step count
  // bounds this loop.
  for (int steps = 0; steps < 64; ++steps) {
    a = adhoc_location_locus(set, a);
    b = adhoc_location_locus(set, b);
    if (a < 2 || b < 2) return a == b;
    line_map_ref ma = linemap_find_map(set, a), mb = linemap_find_map(set, b);
    if (ma.ordinary != nullptr && ma.ordinary == mb.ordinary) return true;
    if (ma.macro != nullptr && ma.macro == mb.macro) {
      a = linemap_unwind_one_expansion(set, a);
      b = linemap_unwind_one_expansion(set, b);
      continue;
    }
    if (ma.macro != nullptr || mb.macro != nullptr) return false;
    return ma.ordinary != nullptr && mb.ordinary != nullptr && ma.ordinary->file == mb.ordinary->file;
  }
  return false;
}

struct Line_span {
  int first, last;
};

// Non-negative states are indexes into the ranges, so the special states have to stay negative.
enum { STATE_NORMAL = -1, STATE_FIXIT_INSERT = -2, STATE_FIXIT_DELETE = -3 };

// Emits colour codes only when the state changes, closing the open colour before starting the
// next, so a run of same-coloured characters costs one pair. The destructor returns to
// STATE_NORMAL so that no colour stays open.
class Colorizer {
 public:
  Colorizer(diag_context* ctx, diag_kind kind) : pp_(ctx->printer), kind_(kind) {}
  ~Colorizer() { set(STATE_NORMAL); }
  void set(int state) {
    if (state == state_) return;
    bool on = pp_->show_color;
    if (state_ != STATE_NORMAL) pp_append(pp_, color_end(on));
    state_ = state;
    const char* name = nullptr;
    switch (state) {
      case STATE_NORMAL: break;
      case STATE_FIXIT_INSERT: name = "fixit-insert"; break;
      case STATE_FIXIT_DELETE: name = "fixit-delete"; break;
      case 0: name = diag_kind_color_name(kind_); break;
      case 1: name = "range1"; break;
      case 2: name = "range2"; break;
      default:
        DIAG_ASSERT(state > 2);
        name = state % 2 == 1 ? "range1" : "range2";
        break;
    }
    if (name != nullptr) pp_append(pp_, color_start(on, name, strlen(name)));
  }

 private:
  pp_printer* pp_;
  diag_kind kind_;
  int state_ = STATE_NORMAL;
};

// Works out in the constructor what to show, as ranges, hints and merged line spans, all limited
// to the file of the primary location; print then walks them. Source and annotation rows share a
// one-blank gutter and start at column offset_ + 1, which keeps carets under their text.
class Layout {
 public:
  Layout(diag_context* ctx, ranged_location* rloc, diag_kind kind);
  void print();

 private:
  void put(const char* text) { pp_append(pp_, text); }
  void put_char(char c) {
    char s[2] = {c, '\0'};
    pp_append(pp_, s);
  }
  bool print_source_line(int row, int* first_nonblank, int* last_nonblank);
  void print_annotation_line(int row, int first_nonblank, int last_nonblank);
  void print_fixits(int row);
  void move_to(int* counter, int column);
  bool range_covers(int row) const {
    for (const Excerpt_range& r : ranges_)
      if (r.start_line <= row && row <= r.finish_line) return true;
    return false;
  }
  void print_ruler();

  diag_context* ctx_;
  pp_printer* pp_;
  ranged_location* rloc_;
  source_position primary_;
  Colorizer colorizer_;
  std::vector<Excerpt_range> ranges_;
  std::vector<edit_hint*> hints_;
  std::vector<Line_span> spans_;
  int offset_ = 0;
};

Layout::Layout(diag_context* ctx, ranged_location* rloc, diag_kind kind)
    : ctx_(ctx), pp_(ctx->printer), rloc_(rloc), colorizer_(ctx, kind) {
  linemap_set* set = rloc->line_table;
  primary_ = rloc->position_at(0);
  for (unsigned i = 0; i < rloc->range_count(); ++i) {
    const location_range& lr = rloc->range_at(i);
    source_range sr = location_source_range(set, lr.location);
    source_position s = linemap_expand(set, sr.start);
    source_position f = linemap_expand(set, sr.finish);
    source_position c = rloc->position_at(i);
    if (s.file != primary_.file || f.file != primary_.file) continue;
    if (lr.show_caret && c.file != primary_.file) continue;
    source_location primary = rloc->location_at(0);
    if (!ranges_.empty() && lr.show_caret && !locations_compatible(set, lr.location, primary))
      continue;
    Excerpt_range r = {s.line, s.column, f.line, f.column, lr.show_caret, c.line, c.column};
    // An empty ranges_ serves as the test for whether a range was accepted yet. Until then, a
    // range whose ends are reversed or lie in incompatible places is kept but shrunk to its caret;
    // a later one like that is dropped.
    if (s.line > f.line || !locations_compatible(set, sr.start, primary) ||
        !locations_compatible(set, sr.finish, primary)) {
      if (!ranges_.empty()) continue;
      r.start_line = r.finish_line = c.line;
      r.start_column = r.finish_column = c.column;
    }
    ranges_.push_back(r);
  }
  for (unsigned i = 0; i < rloc->hint_count(); ++i) {
    edit_hint* h = rloc->hint_at(i);
    source_position s = linemap_expand(set, h->start_location());
    source_location end;
    if (h->end_location(&end)) {
      source_position f = linemap_expand(set, end);
      if (s.file == primary_.file && f.file == primary_.file) {
        hints_.push_back(h);
        spans_.push_back({s.line, f.line});
      }
    } else if (s.file == primary_.file) {
      hints_.push_back(h);
      spans_.push_back({s.line, s.line});
    }
  }
  // The primary line always gets a span, even when every range was dropped.
  spans_.push_back({primary_.line, primary_.line});
  for (const Excerpt_range& r : ranges_) spans_.push_back({r.start_line, r.finish_line});
  std::sort(spans_.begin(), spans_.end(), [](const Line_span& a, const Line_span& b) {
    return a.first != b.first ? a.first < b.first : a.last < b.last;
  });
  // Spans that overlap or sit next to each other become one: 3-4 and 5-6 give 3-6, while 3-4 and
  // 6-6 stay apart. This relies on the sort above.
  std::vector<Line_span> merged;
  for (const Line_span& s : spans_) {
    if (!merged.empty() && s.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, s.last);
    else
      merged.push_back(s);
  }
  spans_ = merged;
  // A long line is scrolled so that the caret stays within caret_width, with up to ten columns of
  // text after it. At width 200, caret_width 80 and column 100, margin is 10, max_column 70 and
  // offset_ 30, so the caret lands on the 70th source column printed.
  int width;
  const char* line = source_line_fetch(primary_.file, primary_.line, &width);
  if (line != nullptr && primary_.column <= width) {
    int margin = std::min(10, width - primary_.column);
    int max_column = ctx->caret_width - margin;
    if (width >= ctx->caret_width && primary_.column > max_column)
      offset_ = primary_.column - max_column;
  }
}

// Each source byte gives exactly one output character, tabs included, so that columns match
// between this row and the annotation row. The nonblank bounds come back as 0 when nothing visible
// was printed; false means the row can't be fetched, and print then skips its annotations and
// fix-its too.
bool Layout::print_source_line(int row, int* first_nonblank, int* last_nonblank) {
  int length;
  const char* line = source_line_fetch(primary_.file, row, &length);
  if (line == nullptr) return false;
  while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
  *first_nonblank = 0;
  *last_nonblank = 0;
  put(" ");
  for (int column = offset_ + 1; column <= length; ++column) {
    char c = line[column - 1];
    if (c == '\t' || c == '\0') c = ' ';
    int state = STATE_NORMAL;
    if (ctx_->colorize_source)
      for (size_t i = 0; i < ranges_.size(); ++i)
        if (ranges_[i].contains(row, column)) {
          state = static_cast<int>(i);
          break;
        }
    colorizer_.set(state);
    if (c != ' ') {
      if (*first_nonblank == 0) *first_nonblank = column;
      *last_nonblank = column;
    }
    put_char(c);
  }
  colorizer_.set(STATE_NORMAL);
  pp_line_break(pp_);
  return true;
}

void Layout::print_annotation_line(int row, int first_nonblank, int last_nonblank) {
  // bound is one past the last column worth visiting. A range that goes on past this row extends
  // it to the row's last nonblank, and one that ended earlier adds nothing.
  int bound = primary_.column + 1;
  for (const Excerpt_range& r : ranges_) {
    if (r.start_line > row) continue;
    if (r.finish_line == row)
      bound = std::max(bound, r.finish_column + 1);
    else if (r.finish_line > row)
      bound = std::max(bound, last_nonblank + 1);
  }
  put(" ");
  for (int column = offset_ + 1; column < bound; ++column) {
    int hit = -1;
    for (size_t i = 0; i < ranges_.size(); ++i)
      if (ranges_[i].contains(row, column)) {
        hit = static_cast<int>(i);
        break;
      }
    if (hit < 0) {
      colorizer_.set(STATE_NORMAL);
      put(" ");
      continue;
    }
    const Excerpt_range& r = ranges_[hit];
    // The caret wins over the underline and may stand on a blank, while the underline is kept
    // between the row's first and last nonblank characters. Only the first three ranges have a
    // caret character of their own.
    if (r.show_caret && r.caret_line == row && r.caret_column == column) {
      colorizer_.set(hit);
      put_char(hit < 3 ? ctx_->caret_chars[hit] : '^');
    } else if (column >= first_nonblank && column <= last_nonblank) {
      colorizer_.set(hit);
      put("~");
    } else {
      colorizer_.set(STATE_NORMAL);
      put(" ");
    }
  }
  colorizer_.set(STATE_NORMAL);
  pp_line_break(pp_);
}

// counter holds the output columns already used on the current row. If they go past column, a new
// row starts; moving to 0 therefore ends a row that has content and does nothing on an empty one.
void Layout::move_to(int* counter, int column) {
  if (*counter > column) {
    colorizer_.set(STATE_NORMAL);
    pp_line_break(pp_);
    *counter = 0;
  }
  while (*counter < column) {
    put(" ");
    ++*counter;
  }
}

void Layout::print_fixits(int row) {
  int counter = 0;
  linemap_set* set = rloc_->line_table;
  for (edit_hint* h : hints_) {
    if (!h->affects_line(set, primary_.file, row)) continue;
    source_position s = linemap_expand(set, h->start_location());
    source_location end_loc;
    if (!h->end_location(&end_loc)) {
      move_to(&counter, s.column);
      colorizer_.set(STATE_FIXIT_INSERT);
      put(h->text());
      colorizer_.set(STATE_NORMAL);
      counter += static_cast<int>(h->length());
      continue;
    }
    source_position f = linemap_expand(set, end_loc);
    if (s.line != row || f.line != row) continue;
    bool underlined = false;
    for (const Excerpt_range& r : ranges_)
      if (r.start_line == row && r.start_column == s.column && r.finish_line == row &&
          r.finish_column == f.column)
        underlined = true;
    // A range that exactly underlines the replaced text makes the dashes needless, except for a
    // pure deletion, which would otherwise show nothing here. After dashes from column 5 to 7 the
    // counter is 8, so move_to puts the replacement text on the next row.
    if (!underlined || h->length() == 0) {
      move_to(&counter, s.column);
      colorizer_.set(STATE_FIXIT_DELETE);
      for (int c = s.column; c <= f.column; ++c) {
        put("-");
        ++counter;
      }
      colorizer_.set(STATE_NORMAL);
    }
    if (h->length() != 0) {
      move_to(&counter, s.column);
      colorizer_.set(STATE_FIXIT_INSERT);
      put(h->text());
      colorizer_.set(STATE_NORMAL);
      counter += static_cast<int>(h->length());
    }
  }
  move_to(&counter, 0);
}

void Layout::print_ruler() {
  int max_column = ctx_->caret_width + offset_;
  // Hundreds and tens are printed only at columns divisible by ten; column 120 reads 1, 2, 0
  // downwards.
  for (int divisor : {100, 10, 1}) {
    if (divisor == 100 && max_column <= 99) continue;
    put(" ");
    for (int column = offset_ + 1; column <= max_column; ++column) {
      if (divisor == 1 || column % 10 == 0)
        put_char(static_cast<char>('0' + (column / divisor) % 10));
      else
        put(" ");
    }
    pp_line_break(pp_);
  }
}

void Layout::print() {
  if (ctx_->show_ruler) print_ruler();
  for (size_t i = 0; i < spans_.size(); ++i) {
    const Line_span& span = spans_[i];
    // The first span needs no heading if it contains the primary line. A heading's location is the
    // primary one, else a range start, else a hint start; a merged span begins at one of these, so
    // the search can't come up empty.
    if (i > 0 || primary_.line > span.last) {
      source_position where = {};
      bool found = false;
      if (span.first <= primary_.line && primary_.line <= span.last) {
        where = primary_;
        found = true;
      }
      for (size_t r = 0; !found && r < ranges_.size(); ++r)
        if (ranges_[r].start_line >= span.first && ranges_[r].start_line <= span.last) {
          where = {primary_.file, ranges_[r].start_line, ranges_[r].start_column, nullptr, false};
          found = true;
        }
      for (size_t h = 0; !found && h < hints_.size(); ++h) {
        source_position s = linemap_expand(rloc_->line_table, hints_[h]->start_location());
        if (s.line >= span.first && s.line <= span.last) {
          where = s;
          found = true;
        }
      }
      DIAG_ASSERT(found);
      ctx_->start_span(ctx_, where);
      pp_free_prefix(pp_);
    }
    for (int row = span.first; row <= span.last; ++row) {
      int first_nonblank, last_nonblank;
      if (!print_source_line(row, &first_nonblank, &last_nonblank)) continue;
      if (range_covers(row)) print_annotation_line(row, first_nonblank, last_nonblank);
      print_fixits(row);
    }
  }
}

}  // namespace

void diagnostic_print_source_excerpt(diag_context* ctx, ranged_location* rloc, diag_kind kind) {
  pp_line_break(ctx->printer);
  source_location primary = rloc->location_at(0);
  if (!ctx->show_caret || adhoc_location_locus(rloc->line_table, primary) <= 1) return;
  // A repeat of the last location prints no second excerpt unless there are hints to show.
  if (primary == ctx->last_location && rloc->hint_count() == 0) return;
  ctx->last_location = primary;
  // The prefix is taken off the printer so that excerpt rows start at the margin, and put back
  // once the layout, and with it the colorizer, is gone.
  char* saved = ctx->printer->prefix;
  ctx->printer->prefix = nullptr;
  {
    Layout layout(ctx, rloc, kind);
    layout.print();
  }
  ctx->printer->prefix = saved;
}
