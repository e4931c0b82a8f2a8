// Free lists of incremental updates.
#include "free_list.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "parameters.h"

namespace vantor {

// Keeps unused bytes as a map from range start to range end and hands them out first fit.
// Reservations only pile up in pending_; the other operations call settle before they look at
// free_, so none of them reads it stale. allocate carves its place out through remove, so both
// treat short leftovers alike. length_ marks the end of the managed space, which allocate and
// release can raise.
void Free_list::init(uint64_t length, bool extend) {
  free_.clear();
  pending_.clear();
  if (length != 0) free_.emplace(0, length);
  length_ = length;
  extend_ = extend;
}

std::vector<Free_list::Free_range> Free_list::ranges() const {
  settle();
  std::vector<Free_range> out;
  out.reserve(free_.size());
  for (const auto& [start, end] : free_) out.push_back({start, end});
  return out;
}

bool Free_list::remove(uint64_t start, uint64_t end) {
  if (start >= end) return true;
  settle();
  auto p = free_.upper_bound(start);
  if (p != free_.begin()) {
    --p;
    const uint64_t from = p->first, to = p->second;
    if (end <= to) {
      free_.erase(p);
      // From [0,100), remove(2,50) leaves just [50,100): the 2 bytes in front are below min_hole
      // and are lost.
      if (start - from >= min_hole) free_.emplace(from, start);
      if (to - end >= min_hole) free_.emplace(end, to);
      return true;
    }
  }
  if (parameters->debug(DEBUG_INCREMENTAL))
    fprintf(stderr, "Free_list::remove(%d,%d) not found\n", static_cast<int>(start),
            static_cast<int>(end));
  return false;
}

void Free_list::settle() const {
  if (pending_.empty()) return;
  // The reservations as one ordered list of ranges apart, in their own
  // room.  They come in order as a rule.
  auto by_start = [](const Free_range& a, const Free_range& b) { return a.start < b.start; };
  if (!std::is_sorted(pending_.begin(), pending_.end(), by_start))
    std::sort(pending_.begin(), pending_.end(), by_start);
  std::vector<Free_range> used;
  used.swap(pending_);
  size_t last = 0;
  for (size_t i = 1; i < used.size(); ++i) {
    // Touching reservations merge too: [10,20) and [20,30) become [10,30).
    if (used[i].start <= used[last].end)
      used[last].end = std::max(used[last].end, used[i].end);
    else
      used[++last] = used[i];
  }
  used.resize(last + 1);
  // Each free range loses what they cover; a range they do not touch
  // stays as it is, a piece they cut shorter than min_hole goes.
  std::map<uint64_t, uint64_t> kept;
  auto keep = [&](uint64_t from, uint64_t to) {
    if (to - from >= min_hole) kept.emplace_hint(kept.end(), from, to);
  };
  size_t k = 0;
  for (const auto& [from, to] : free_) {
    while (k < used.size() && used[k].end <= from) ++k;
    if (k == used.size() || used[k].start >= to) {
      kept.emplace_hint(kept.end(), from, to);
      continue;
    }
    // With [0,100) free and [10,20) and [22,30) reserved, [0,10) and [30,100) are kept and the 2
    // bytes at 20 dropped.
    uint64_t at = from;
    size_t j = k;
    for (; j < used.size() && used[j].start < to; ++j) {
      if (used[j].start > at) keep(at, used[j].start);
      at = std::max(at, used[j].end);
      // This reservation runs on past the range, so j stays on it and the next free range is
      // checked against it.
      if (used[j].end > to) break;
    }
    if (at < to) keep(at, to);
    k = j;
  }
  free_.swap(kept);
}

void Free_list::release(uint64_t start, uint64_t end) {
  if (start >= end) return;
  settle();
  // The free ranges it overlaps or touches join it.
  auto p = free_.upper_bound(start);
  // Ranges lie apart, so only the one before p can reach start; >= also joins one ending exactly
  // there.
  if (p != free_.begin() && std::prev(p)->second >= start) --p;
  while (p != free_.end() && p->first <= end) {
    start = std::min(start, p->first);
    end = std::max(end, p->second);
    p = free_.erase(p);
  }
  free_.emplace(start, end);
  length_ = std::max(length_, end);
}

int64_t Free_list::allocate(uint64_t length, uint64_t align, uint64_t minimum) {
  if (align == 0) align = 1;
  auto round = [align](uint64_t v) { return (v + align - 1) / align * align; };
  if (length == 0) return static_cast<int64_t>(round(minimum));
  settle();
  auto p = free_.upper_bound(minimum);
  if (p != free_.begin()) --p;
  for (; p != free_.end(); ++p) {
    uint64_t start = round(std::max(p->first, minimum));
    uint64_t end = start + length;
    // Only a last range that reaches length_ may grow: with [90,100) free and length_ 100, an
    // unaligned request for 20 makes it [90,110).
    if (std::next(p) == free_.end() && extend_ && p->second == length_ && end > p->second) {
      p->second = end;
      length_ = end;
    }
    if (end <= p->second) {
      remove(start, end);
      return static_cast<int64_t>(start);
    }
  }
  if (!extend_) return -1;
  // Nothing fits, so the block goes past the end; bytes skipped for alignment do not enter free_.
  uint64_t start = round(length_);
  length_ = start + length;
  return static_cast<int64_t>(start);
}

}  // namespace vantor
