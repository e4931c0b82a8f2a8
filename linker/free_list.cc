// Free lists of incremental updates.
#include "free_list.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "parameters.h"

namespace vantor {

void Free_list::init(uint64_t length, bool extend) {
  list_.clear();
  list_.push_back(Free_range{0, length});
  length_ = length;
  extend_ = extend;
}

void Free_list::assign(uint64_t length, bool extend, const std::vector<Free_range>& ranges) {
  list_.clear();
  for (const Free_range& r : ranges)
    if (r.end > r.start && r.end - r.start >= min_hole) list_.push_back(r);
  length_ = length;
  extend_ = extend;
}

bool Free_list::remove(uint64_t start, uint64_t end) {
  if (start >= end) return true;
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
    return true;
  }
  if (parameters->debug(DEBUG_INCREMENTAL))
    fprintf(stderr, "Free_list::remove(%d,%d) not found\n", static_cast<int>(start),
            static_cast<int>(end));
  return false;
}

int64_t Free_list::allocate(uint64_t length, uint64_t align, uint64_t minimum) {
  if (align == 0) align = 1;
  auto round = [align](uint64_t v) { return (v + align - 1) / align * align; };
  if (length == 0) return static_cast<int64_t>(round(minimum));
  for (auto p = list_.begin(); p != list_.end(); ++p) {
    uint64_t start = round(std::max(p->start, minimum));
    uint64_t end = start + length;
    if (std::next(p) == list_.end() && extend_ && p->end == length_ && end > p->end) {
      p->end = end;
      length_ = end;
    }
    if (end <= p->end) {
      remove(start, end);
      return static_cast<int64_t>(start);
    }
  }
  if (!extend_) return -1;
  uint64_t start = round(length_);
  length_ = start + length;
  return static_cast<int64_t>(start);
}

}  // namespace vantor
