// The free ranges of a file or of a section's bytes that an incremental
// update may still reuse.
#ifndef VANTOR_FREE_LIST_H
#define VANTOR_FREE_LIST_H

#include <cstdint>
#include <list>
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
  // The free ranges of a list of `length` bytes, apart and in order; a
  // range shorter than 4 bytes is not kept.
  void assign(uint64_t length, bool extend, const std::vector<Free_range>& ranges);
  // Takes [start, end) out of the free range that holds it.  A piece of
  // that range left shorter than 4 bytes is dropped too; a range that no
  // free range holds is ignored, and the result is false.
  bool remove(uint64_t start, uint64_t end);
  // The first free place of `length` bytes at or above `minimum` whose
  // offset is a multiple of `align`, taken out of the list; -1 when there
  // is none (a list that may grow then grows at its end).
  int64_t allocate(uint64_t length, uint64_t align, uint64_t minimum);
  const std::list<Free_range>& ranges() const { return list_; }
  uint64_t length() const { return length_; }
  bool extend() const { return extend_; }

 private:
  static constexpr uint64_t min_hole = 4;
  std::list<Free_range> list_;
  uint64_t length_ = 0;
  bool extend_ = false;
};

}  // namespace vantor

#endif
