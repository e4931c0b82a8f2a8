// Free lists of incremental updates.
#include "free_list.h"

#include <cstdio>

#include "parameters.h"

namespace vantor {

void Free_list::init(uint64_t length, bool extend) {
  list_.clear();
  list_.push_back(Free_range{0, length});
  length_ = length;
  extend_ = extend;
}

void Free_list::remove(uint64_t start, uint64_t end) {
  if (start >= end) return;
  for (auto p = list_.begin(); p != list_.end(); ++p) {
    if (start < p->start || end > p->end) continue;
    bool keep_front = start - p->start >= min_hole;
    bool keep_back = p->end - end >= min_hole;
    if (keep_front && keep_back) {
      list_.insert(p, Free_range{p->start, start});
      p->start = end;
    } else if (keep_front) {
      p->end = start;
    } else if (keep_back) {
      p->start = end;
    } else {
      list_.erase(p);
    }
    return;
  }
  if (parameters->debug(DEBUG_INCREMENTAL))
    fprintf(stderr, "Free_list::remove(%d,%d) not found\n", static_cast<int>(start),
            static_cast<int>(end));
}

}  // namespace vantor
