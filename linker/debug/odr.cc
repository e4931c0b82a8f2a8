// The one-definition-rule check: weak C++ definitions of one name whose
// source lines have nothing in common.
#include <algorithm>
#include <cstdio>

#include "diagnostics.h"
#include "dirsearch.h"
#include "dwarf_reader.h"
#include "fileread.h"
#include "object.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// Looks up the source lines of each candidate symbol's definitions and warns when a later
// definition shares no line with the first one that has known lines.
// report_possible_odr_violations drives the work: it gets the lines from source_lines_of_location
// through one reader cache, sorts them with odr_line_before and searches for a match. Lines
// compare from their last slash on, so the directory a file was reached through does not matter.
std::string tail_of(const std::string& line) {
  size_t slash = line.rfind('/');
  return slash == std::string::npos ? line : line.substr(slash);
}

}  // namespace

// Lines of which neither comes before the other count as the same: "/x/a.h:10" and "/y/a.h:10"
// both compare as "/a.h:10".
bool Global_symbol_table::odr_line_before(const std::string& a, const std::string& b) {
  return tail_of(a) < tail_of(b);
}

std::vector<std::string> Global_symbol_table::source_lines_of_location(Task* task,
                                                                       const Symbol_location& loc,
                                                                       Dwarf_line_cache* cache) {
  std::vector<std::string> lines;
  Input_file* input = loc.object->input_file();
  if (input != nullptr) input->file().lock(task);
  // A back end may place a function's code elsewhere than its symbol.
  Function_location where{loc.object, loc.shndx, loc.offset};
  parameters->target().adjust_function_location(&where);
  std::string main_line = cache->one_brenn(where.object, where.shndx,
                                           static_cast<int64_t>(where.offset), 16, &lines);
  // The main line goes last, since the caller prints back() as the place of the definition.
  if (!main_line.empty()) lines.push_back(main_line);
  if (input != nullptr) input->file().unlock_file(task);
  return lines;
}

void Global_symbol_table::report_possible_odr_violations(Task* task,
                                                         const char* output_file_name) {
  Dwarf_line_cache cache;
  for (const auto& entry : candidate_odr_violations_) {
    auto loc = entry.second.begin();
    std::vector<std::string> first;
    for (; loc != entry.second.end(); ++loc) {
      first = source_lines_of_location(task, *loc, &cache);
      if (!first.empty()) break;
    }
    if (first.empty()) continue;
    const Symbol_location& first_loc = *loc;
    // Saved before the sort, which may move the main line away from the end.
    std::string first_line = first.back();
    std::sort(first.begin(), first.end(), odr_line_before);
    for (++loc; loc != entry.second.end(); ++loc) {
      std::vector<std::string> other = source_lines_of_location(task, *loc, &cache);
      if (other.empty()) continue;
      std::string other_line = other.back();
      std::sort(other.begin(), other.end(), odr_line_before);
      bool common = false;
      // A merge walk over two lists sorted by the same order. With tails {"/a.h:3", "/a.h:7"} and
      // {"/a.h:5", "/a.h:7"}, i steps past 3, j past 5, and the 7s match.
      for (size_t i = 0, j = 0; i < first.size() && j < other.size();) {
        if (odr_line_before(first[i], other[j]))
          ++i;
        else if (odr_line_before(other[j], first[i]))
          ++j;
        else {
          common = true;
          break;
        }
      }
      if (common) continue;
      Global_symbol* s = find_symbol(entry.first, nullptr);
      std::string name = s != nullptr ? s->readable_name() : std::string(entry.first);
      link_warning(_("while linking %s: symbol '%s' defined in multiple places "
                     "(possible ODR violation):"),
                   output_file_name, name.c_str());
      fprintf(stderr, "  %s from %s\n", first_line.c_str(), first_loc.object->name().c_str());
      fprintf(stderr, "  %s from %s\n", other_line.c_str(), loc->object->name().c_str());
      // One warning per symbol: the remaining definitions are not compared.
      break;
    }
  }
  cache.flush();
}

}  // namespace vantor
