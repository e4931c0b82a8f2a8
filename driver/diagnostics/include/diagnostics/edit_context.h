// Fix-it hints applied to in-memory copies of the source lines, printed as
// a unified diff.  One hint that cannot be applied invalidates everything.
#ifndef VELMOR_DIAGNOSTICS_EDIT_CONTEXT_H
#define VELMOR_DIAGNOSTICS_EDIT_CONTEXT_H

#include "diagnostics/ranged_location.h"
#include "driver-support/stree.h"

class pp_printer;
struct edited_file;
struct Diff_writer;

class edit_context {
 public:
  edit_context();
  ~edit_context();
  edit_context(const edit_context&) = delete;
  edit_context& operator=(const edit_context&) = delete;

  void add_fixits(ranged_location* rloc);
  // The edited text of a file (a new block), or null.
  char* content(const char* file);
  int effective_column(const char* file, int line, int column);
  // The diff of every edited file (a new block), or null when invalid.
  char* generate_diff(bool show_filenames);
  void print_diff(pp_printer* pp, bool show_filenames);
  bool valid() const { return valid_; }

 private:
  bool apply_insert_hint(linemap_set* set, const edit_hint* hint);
  bool apply_replace_hint(linemap_set* set, const edit_hint* hint);
  edited_file* get_file(const char* file);
  edited_file* get_or_insert_file(const char* file);
  void collect_diff(Diff_writer* w, bool show_filenames);

  bool valid_ = true;
  stree* files_;
};

#endif
