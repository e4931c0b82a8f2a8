// The free ranges of a file or of a section's bytes that an incremental
// update may still reuse.
#ifndef VANTOR_FREE_LIST_H
#define VANTOR_FREE_LIST_H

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
  // Takes the gathered reservations out of the free ranges.
  void settle() const;
  // The free ranges by start, each to its end; apart and in order.  The
  // reservations not yet taken out of them are in `pending_`.
  mutable std::map<uint64_t, uint64_t> free_;
  mutable std::vector<Free_range> pending_;
  uint64_t length_ = 0;
  bool extend_ = false;
};

}  // namespace vantor

#endif
