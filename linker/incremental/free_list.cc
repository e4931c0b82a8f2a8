// Free lists of incremental updates.
#include "free_list.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "parameters.h"

namespace vantor {

// Keeps the free ranges as a map from start to end, but takes reservations out of them lazily.
// settle moves the whole map into settling_.before and the gathered reservations into
// settling_.used; pull then brings finished ranges back one at a time, lowest first, so free_
// holds the front of the result. remove, release and allocate settle, then pull as far as the
// offsets they touch, and allocate pulls further as its search goes on.
void Free_list::init(uint64_t length, bool extend) {
  free_.clear();
  pending_.clear();
  settling_ = Settling{};
  settling_place_ = Settling_place{};
  settling_active_ = false;
  if (length != 0) free_.emplace(0, length);
  length_ = length;
  extend_ = extend;
}

std::vector<Free_list::Free_range> Free_list::ranges() const {
  settle();
  std::vector<Free_range> out;
  out.reserve(free_.size());
  for (const auto& [start, end] : free_) out.push_back({start, end});
  // The rest as the settling would give them, which it still does.
  Settling_place place = settling_place_;
  Free_range r;
  while (settling_active_ && next_settled(settling_, &place, &r)) out.push_back(r);
  return out;
}

bool Free_list::remove(uint64_t start, uint64_t end) {
  if (start >= end) return true;
  settle();
  // Without this the range holding start could still be in settling_, and the lookup would miss
  // it.
  settle_through(start);
  auto p = free_.upper_bound(start);
  if (p != free_.begin()) {
    --p;
    const uint64_t from = p->first, to = p->second;
    if (end <= to) {
      free_.erase(p);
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

// A resumable sweep: each call gives at most one range and leaves the state in place, not in s, so
// ranges can run it on a copy. With before [0,100) and [200,300) and used [90,210), the calls give
// [0,90), then [210,300), then false.
bool Free_list::next_settled(const Settling& s, Settling_place* place, Free_range* out) {
  const std::vector<Free_range>& used = s.used;
  while (place->range < s.before.size()) {
    const uint64_t from = s.before[place->range].start, to = s.before[place->range].end;
    if (!place->inside) {
      while (place->next_used < used.size() && used[place->next_used].end <= from)
        ++place->next_used;
      // A range no reservation touches stays as it is.
      if (place->next_used == used.size() || used[place->next_used].start >= to) {
        ++place->range;
        *out = {from, to};
        return true;
      }
      place->inside = true;
      place->at = from;
    }
    // The range loses what the reservations cover; a piece they cut
    // shorter than min_hole goes.  A reservation that reaches past the
    // range's end is looked at again for the next range.
    while (place->next_used < used.size() && used[place->next_used].start < to) {
      const Free_range u = used[place->next_used];
      const uint64_t piece = place->at;
      // The place moves on before the return below, or the next call would give the same piece
      // again.
      place->at = std::max(place->at, u.end);
      const bool past = u.end > to;
      if (past) {
        ++place->range;
        place->inside = false;
      } else {
        ++place->next_used;
      }
      // u.start may lie below piece when u began before this range; comparing first keeps the
      // unsigned difference from wrapping.
      if (u.start > piece && u.start - piece >= min_hole) {
        *out = {piece, u.start};
        return true;
      }
      if (past) break;
    }
    if (!place->inside) continue;
    ++place->range;
    place->inside = false;
    if (place->at < to && to - place->at >= min_hole) {
      *out = {place->at, to};
      return true;
    }
  }
  return false;
}

bool Free_list::pull() const {
  if (!settling_active_) return false;
  Free_range r;
  if (next_settled(settling_, &settling_place_, &r)) {
    // Ranges come out in ascending order, so each belongs at the end of the map.
    free_.emplace_hint(free_.end(), r.start, r.end);
    return true;
  }
  settling_ = Settling{};
  settling_place_ = Settling_place{};
  settling_active_ = false;
  return false;
}

void Free_list::settle() const {
  if (pending_.empty()) return;
  // Reservations made while another settling runs wait for its end.
  while (pull()) {
  }
  // The reservations as one ordered list of ranges apart, in their own
  // room.  They come in order as a rule.
  auto by_start = [](const Free_range& a, const Free_range& b) { return a.start < b.start; };
  if (!std::is_sorted(pending_.begin(), pending_.end(), by_start))
    std::sort(pending_.begin(), pending_.end(), by_start);
  std::vector<Free_range>& used = settling_.used;
  // used is empty here, since pull clears settling_ when it finishes, so the swap also empties
  // pending_.
  used.swap(pending_);
  size_t last = 0;
  for (size_t i = 1; i < used.size(); ++i) {
    if (used[i].start <= used[last].end)
      used[last].end = std::max(used[last].end, used[i].end);
    else
      used[++last] = used[i];
  }
  used.resize(last + 1);
  settling_.before.reserve(free_.size());
  for (const auto& [from, to] : free_) settling_.before.push_back({from, to});
  free_.clear();
  settling_place_ = Settling_place{};
  settling_active_ = true;
}

void Free_list::release(uint64_t start, uint64_t end) {
  if (start >= end) return;
  settle();
  // Ranges pulled later must start beyond end, or they would overlap or touch the joined range
  // without being merged into it.
  settle_through(end);
  // The free ranges it overlaps or touches join it.
  auto p = free_.upper_bound(start);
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
  settle_through(minimum);
  auto p = free_.upper_bound(minimum);
  if (p != free_.begin()) --p;
  for (;; ++p) {
    if (p == free_.end()) {
      if (!pull()) break;
      p = std::prev(free_.end());
    }
    uint64_t start = round(std::max(p->first, minimum));
    uint64_t end = start + length;
    // The last range loaded is the last of all only if pull finds no more. A range pulled here
    // lands after p, which stays valid, and is tried if p is too small.
    const bool last = std::next(p) == free_.end() && !pull();
    // A last range that stops short of length_ cannot grow: with [40,50) and length_ 100, the
    // bytes from 50 on are not free.
    if (last && extend_ && p->second == length_ && end > p->second) {
      p->second = end;
      length_ = end;
    }
    if (end <= p->second) {
      remove(start, end);
      return static_cast<int64_t>(start);
    }
  }
  if (!extend_) return -1;
  uint64_t start = round(length_);
  // The list now ends with the new block, so later growth starts behind it.
  length_ = start + length;
  return static_cast<int64_t>(start);
}

}  // namespace vantor
