/*
 * Keeps edited copies of the source lines that fix-it hints touch, and turns them into a patched
 * file text or a unified diff. add_fixits applies hints one by one to an edited_line, which is
 * copied from the source on first use and held in a tree per file, with the files in a tree by
 * name. Every applied hint also leaves a line_event, through which later hints and
 * effective_column map original columns to current ones. Once a hint can't be applied, valid_
 * turns false and the text and diff methods yield nothing.
 */
#include "diagnostics/edit_context.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/source_cache.h"
#include "support/alloc.h"

// One applied hint, with start and finish in the columns the hint itself gave, before any shift by
// earlier hints; for an insertion the two are equal.
struct line_event {
  bool replace;
  int start;
  int finish;
  int change;  // columns at or after start move by this
};

struct edited_line {
  int number;
  std::string content;
  std::vector<line_event> events;

  // Runs through the events in the order they were applied, each acting on the column as moved so
  // far. After inserting three characters at column 5, column 4 stays 4 and column 5 becomes 8, so
  // two insertions at one spot keep their order.
  int adjust(int column) const {
    for (const line_event& e : events)
      if (column >= e.start) column += e.change;
    return column;
  }
};

struct edited_file {
  const char* name;
  stree* lines;
  int line_count = -1;

  // Copies the source line into the tree on the first edit, so that later hints build on earlier
  // ones. Returns null, with nothing inserted, when the line can't be fetched.
  edited_line* line_for_edit(int n) {
    stree_node* node = stree_lookup(lines, static_cast<stree_key>(n));
    if (node != nullptr) return reinterpret_cast<edited_line*>(node->value);
    int length;
    const char* text = source_line_fetch(name, n, &length);
    if (text == nullptr) return nullptr;
    edited_line* line = new edited_line{n, std::string(text, length), {}};
    stree_insert(lines, static_cast<stree_key>(n), reinterpret_cast<stree_value>(line));
    return line;
  }
  edited_line* edited(int n) {
    stree_node* node = stree_lookup(lines, static_cast<stree_key>(n));
    return node ? reinterpret_cast<edited_line*>(node->value) : nullptr;
  }
  int count_lines() {
    if (line_count < 0) {
      int length;
      line_count = 0;
      while (source_line_fetch(name, line_count + 1, &length) != nullptr) ++line_count;
    }
    return line_count;
  }
};

namespace {

// Keys are string pointers but compare by text, so two pointers to equal names reach the same file
// entry.
int compare_names(stree_key a, stree_key b) {
  return strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

void delete_line(stree_value v) { delete reinterpret_cast<edited_line*>(v); }

void delete_file(stree_value v) {
  edited_file* f = reinterpret_cast<edited_file*>(v);
  stree_destroy(f->lines);
  delete f;
}

}  // namespace

struct Diff_writer {
  std::string out;
  bool color;
  void colored(const char* name, const std::string& text) {
    out += color_start(color, name, strlen(name));
    out += text;
    out += color_end(color);
  }
};

namespace {

void diff_file(edited_file* f, bool show_filenames, Diff_writer* w) {
  if (show_filenames)
    w->colored("diff-filename", std::string("--- ") + f->name + "\n+++ " + f->name + "\n");
  // The grouping below takes these numbers in the order the walk delivers them and needs them
  // ascending.
  std::vector<int> edited_lines;
  stree_foreach(f->lines,
                [](stree_node* n, void* d) {
                  static_cast<std::vector<int>*>(d)->push_back(static_cast<int>(n->key));
                  return 0;
                },
                &edited_lines);
  int count = f->count_lines();
  size_t i = 0;
  while (i < edited_lines.size()) {
    int start = std::max(1, edited_lines[i] - 3);
    int last = edited_lines[i];
    while (i + 1 < edited_lines.size() && last + 3 >= edited_lines[i + 1] - 3) last = edited_lines[++i];
    ++i;
    int end = std::min(count, last + 3);
    int n = end - start + 1;
    w->colored("diff-hunk", "@@ -" + std::to_string(start) + "," + std::to_string(n) + " +" +
                                std::to_string(start) + "," + std::to_string(n) + " @@\n");
    for (int row = start; row <= end;) {
      if (f->edited(row) == nullptr) {
        int length;
        const char* text = source_line_fetch(f->name, row, &length);
        w->out += ' ';
        if (text != nullptr) w->out.append(text, static_cast<size_t>(length));
        w->out += '\n';
        ++row;
        continue;
      }
      // Adjacent edited rows are gathered so that all their old lines come before all their new
      // ones.
      int run_end = row;
      while (run_end + 1 <= end && f->edited(run_end + 1) != nullptr) ++run_end;
      std::string minus, plus;
      for (int r = row; r <= run_end; ++r) {
        int length;
        const char* text = source_line_fetch(f->name, r, &length);
        minus += '-';
        if (text != nullptr) minus.append(text, static_cast<size_t>(length));
        minus += '\n';
        plus += '+';
        plus += f->edited(r)->content;
        plus += '\n';
      }
      w->colored("diff-delete", minus);
      w->colored("diff-insert", plus);
      row = run_end + 1;
    }
  }
}

}  // namespace

void edit_context::collect_diff(Diff_writer* w, bool show_filenames) {
  std::pair<Diff_writer*, bool> args(w, show_filenames);
  stree_foreach(files_,
                [](stree_node* n, void* d) {
                  auto* pair = static_cast<std::pair<Diff_writer*, bool>*>(d);
                  diff_file(reinterpret_cast<edited_file*>(n->value), pair->second, pair->first);
                  return 0;
                },
                &args);
}

edit_context::edit_context() : files_(stree_create(compare_names, nullptr, delete_file)) {}

edit_context::~edit_context() { stree_destroy(files_); }

edited_file* edit_context::get_file(const char* file) {
  DIAG_ASSERT(file != nullptr);
  stree_node* n = stree_lookup(files_, reinterpret_cast<stree_key>(file));
  return n ? reinterpret_cast<edited_file*>(n->value) : nullptr;
}

// The name is stored as the caller's pointer, both as key and in the entry, so the string has to
// outlive this context.
edited_file* edit_context::get_or_insert_file(const char* file) {
  edited_file* f = get_file(file);
  if (f != nullptr) return f;
  f = new edited_file{file, stree_create(stree_compare_ints, nullptr, delete_line), -1};
  stree_insert(files_, reinterpret_cast<stree_key>(file), reinterpret_cast<stree_value>(f));
  return f;
}

bool edit_context::apply_insert_hint(linemap_set* set, const edit_hint* hint) {
  source_position pos = linemap_expand(set, hint->start_location());
  if (pos.column == 0 || pos.file == nullptr) return false;
  edited_line* line = get_or_insert_file(pos.file)->line_for_edit(pos.line);
  if (line == nullptr) return false;
  int column = line->adjust(pos.column);
  int offset = column - 1;
  DIAG_ASSERT(offset >= 0);
  // An offset equal to the length is allowed and appends at the end of the line.
  if (static_cast<size_t>(offset) > line->content.size()) return false;
  line->content.insert(static_cast<size_t>(offset), hint->text(), hint->length());
  line->events.push_back({false, pos.column, pos.column, static_cast<int>(hint->length())});
  return true;
}

bool edit_context::apply_replace_hint(linemap_set* set, const edit_hint* hint) {
  source_location end;
  hint->end_location(&end);
  source_position s = linemap_expand(set, hint->start_location());
  source_position f = linemap_expand(set, end);
  if (s.file == nullptr || s.file != f.file || s.line != f.line || s.column == 0 || f.column == 0)
    return false;
  edited_line* line = get_or_insert_file(s.file)->line_for_edit(s.line);
  if (line == nullptr) return false;
  int start = line->adjust(s.column) - 1;
  int finish = line->adjust(f.column) - 1;
  DIAG_ASSERT(start >= 0 && finish >= 0);
  // The finish column is the last one replaced, so it must lie on an existing character, unlike an
  // insertion point.
  if (start > finish || static_cast<size_t>(finish) >= line->content.size()) return false;
  line->content.replace(static_cast<size_t>(start), static_cast<size_t>(finish - start + 1),
                        hint->text(), hint->length());
  // Replacing columns 5 to 7 by five characters records a change of 5 - 3 = 2.
  line->events.push_back(
      {true, s.column, f.column, static_cast<int>(hint->length()) - (f.column - s.column + 1)});
  return true;
}

void edit_context::add_fixits(ranged_location* rloc) {
  if (!valid_) return;
  if (rloc->hints_impossible) {
    valid_ = false;
    return;
  }
  for (unsigned i = 0; i < rloc->hint_count(); ++i) {
    const edit_hint* h = rloc->hint_at(i);
    DIAG_ASSERT(h->kind() == EDIT_HINT_INSERT || h->kind() == EDIT_HINT_REPLACE);
    bool ok = h->kind() == EDIT_HINT_INSERT ? apply_insert_hint(rloc->line_table, h)
                                            : apply_replace_hint(rloc->line_table, h);
    if (!ok) {
      valid_ = false;
      return;
    }
  }
}

int edit_context::effective_column(const char* file, int line, int column) {
  edited_file* f = get_file(file);
  if (f == nullptr) return column;
  edited_line* l = f->edited(line);
  return l ? l->adjust(column) : column;
}

// Joins the lines with newlines, taking the edited copy where there is one, and ends with a
// newline only if the source did. The result is a heap string the caller must free; it is null
// when a hint failed or a line can't be fetched.
char* edit_context::content(const char* file) {
  if (!valid_) return nullptr;
  edited_file* f = get_or_insert_file(file);
  std::string text;
  int count = f->count_lines();
  for (int row = 1; row <= count; ++row) {
    if (row > 1) text += "\n";
    if (edited_line* l = f->edited(row)) {
      text += l->content;
    } else {
      int length;
      const char* s = source_line_fetch(file, row, &length);
      if (s == nullptr) return nullptr;
      text.append(s, length);
    }
  }
  if (!file_missing_trailing_newline(file)) text += "\n";
  return xstrdup(text.c_str());
}

char* edit_context::generate_diff(bool show_filenames) {
  if (!valid_) return nullptr;
  Diff_writer w{std::string(), false};
  collect_diff(&w, show_filenames);
  return xstrdup(w.out.c_str());
}

void edit_context::print_diff(pp_printer* pp, bool show_filenames) {
  if (!valid_) return;
  Diff_writer w{std::string(), pp->show_color};
  collect_diff(&w, show_filenames);
  pp_append(pp, w.out.c_str());
}
