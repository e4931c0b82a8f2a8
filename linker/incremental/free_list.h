// The free ranges of a file or of a section's bytes that an incremental
// update may still reuse.
#ifndef VANTOR_FREE_LIST_H
#define VANTOR_FREE_LIST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vantor {

class Free_list {
 public:
  struct Free_range {
    uint64_t start;
    uint64_t end;
  };

  // One free range [0, length); `extend` lets the list grow at the end.
  void init(uint64_t length, bool extend);
  void set_extend(bool extend) { extend_ = extend; }
  // Takes [start, end) out of the free range that holds it.  A piece of
  // that range left shorter than 4 bytes is dropped too; a range that no
  // free range holds is ignored, and the result is false.
  bool remove(uint64_t start, uint64_t end);
  // Takes every free byte of [start, end) out, whichever free ranges hold
  // them; pieces left shorter than 4 bytes go too.  Many reservations in a
  // row are gathered and taken out together when the list is next used.
  void reserve(uint64_t start, uint64_t end) {
    if (start < end) pending_.push_back({start, end});
  }
  // Room for about `count` more reservations, for a caller that knows
  // how many are coming.
  void expect_reservations(size_t count) { pending_.reserve(pending_.size() + count); }
  // Gives [start, end) back, joined to the free ranges it overlaps or
  // touches.
  void release(uint64_t start, uint64_t end);
  // The first free place of `length` bytes at or above `minimum` whose
  // offset is a multiple of `align`, taken out of the list; -1 when there
  // is none (a list that may grow then grows at its end).
  int64_t allocate(uint64_t length, uint64_t align, uint64_t minimum);
  std::vector<Free_range> ranges() const;
  uint64_t length() const { return length_; }
  bool extend() const { return extend_; }

 private:
  static constexpr uint64_t min_hole = 4;
  // Gathered reservations taken out of free ranges, one free range at a
  // time as the ranges are asked for in order: a list with a great many
  // reservations is mostly asked about near its start.
  struct Settling {
    std::vector<Free_range> before;  // the free ranges they are taken out of
    std::vector<Free_range> used;    // the reservations, apart and in order
  };
  // Where the next free range of a settling is looked for: before[range],
  // from `at` once `inside` it, with used[next_used] the first
  // reservation not yet behind.
  struct Settling_place {
    size_t range = 0;
    size_t next_used = 0;
    uint64_t at = 0;
    bool inside = false;
  };
  // The next free range that `s` leaves from `place`, moving it on past
  // the range; false when there is none.
  static bool next_settled(const Settling& s, Settling_place* place, Free_range* out);
  // Starts taking the gathered reservations out of the free ranges.
  void settle() const;
  // One more free range of the settling into free_; false when it is done.
  bool pull() const;
  // Every free range that starts at or below `offset` is in free_.
  void settle_through(uint64_t offset) const {
    while (settling_active_ && (free_.empty() || free_.rbegin()->first <= offset)) pull();
  }
  // The free ranges by start, each to its end; apart and in order.  While
  // a settling is active, those past the last one are still in it.  The
  // reservations not yet taken out are in `pending_`.
  mutable std::map<uint64_t, uint64_t> free_;
  mutable std::vector<Free_range> pending_;
  mutable Settling settling_;
  mutable Settling_place settling_place_;
  mutable bool settling_active_ = false;
  uint64_t length_ = 0;
  bool extend_ = false;
};

}  // namespace vantor

#endif
