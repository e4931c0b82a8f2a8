// STAND-IN until the symbol subsystem's string pools land: a pool of
// strings of one character type with keys, offsets in order of addition and
// the table written out.  No suffix sharing.
#ifndef VANTOR_STRINGPOOL_STANDIN_H
#define VANTOR_STRINGPOOL_STANDIN_H

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "vantor.h"

namespace vantor {

// Keeps one copy of each distinct string, numbers the strings from 1 in the order they first came,
// and lays them out in one table in that order. Use goes in stages: strings are added,
// assign_offsets fixes the offsets and the size, and only then may offsets be read or the table be
// written. Assertions guard this order.
template <typename Char>
class String_intern_pool_t {
 public:
  using Key = uint32_t;
  explicit String_intern_pool_t(uint64_t addralign = 1) : addralign_(addralign ? addralign : 1) {}
  String_intern_pool_t(const String_intern_pool_t&) = delete;
  String_intern_pool_t& operator=(const String_intern_pool_t&) = delete;

  void set_no_zero_null() { zero_null_ = false; }
  const Char* add_with_length(const Char* s, size_t length, bool, Key* key = nullptr) {
    vantor_assert(offsets_.empty());
    std::vector<Char> text(s, s + length);
    text.push_back(0);
    // The text is stored with its terminator, so an empty string has size 1. For a repeat, emplace
    // returns the earlier node and with it the earlier key.
    auto r = keys_.emplace(std::move(text), Key(strings_.size() + 1));
    if (r.second) strings_.push_back(&r.first->first);
    if (key != nullptr) *key = r.first->second;
    return r.first->first.data();
  }
  void reserve_capacity(size_t) {}
  void assign_offsets() {
    uint64_t next = zero_null_ ? sizeof(Char) : 0;
    for (const auto* s : strings_) {
      next = (next + addralign_ - 1) / addralign_ * addralign_;
      // An empty string shares the leading null at offset 0. With char and alignment 1, adding ab,
      // an empty string and c gives offsets 1, 0 and 4 and a size of 6.
      if (zero_null_ && s->size() == 1) {
        offsets_.push_back(0);
        continue;
      }
      offsets_.push_back(next);
      next += s->size() * sizeof(Char);
    }
    size_ = next;
    assigned_ = true;
  }
  size_t get_strtab_size() const {
    vantor_assert(assigned_);
    return size_;
  }
  size_t get_offset_from_key(Key key) const {
    vantor_assert(assigned_ && key >= 1 && key <= offsets_.size());
    return offsets_[key - 1];
  }
  void write_to_buffer(unsigned char* buffer, size_t buffer_size) const {
    vantor_assert(assigned_ && buffer_size >= size_);
    // Zeroing first supplies the leading null, the padding and the terminators, which the copy
    // below leaves out.
    memset(buffer, 0, size_);
    for (size_t i = 0; i < strings_.size(); ++i)
      memcpy(buffer + offsets_[i], strings_[i]->data(), (strings_[i]->size() - 1) * sizeof(Char));
  }
  size_t entry_count() const { return strings_.size(); }
  void report_statistics(const char*) const {}

 private:
  std::map<std::vector<Char>, Key> keys_;  // each text with its terminator
  // Indexed by key less one. Map nodes do not move, so these pointers stay valid as strings are
  // added.
  std::vector<const std::vector<Char>*> strings_;
  std::vector<uint64_t> offsets_;
  uint64_t addralign_;
  uint64_t size_ = 0;
  bool zero_null_ = true;
  bool assigned_ = false;
};

}  // namespace vantor

#endif
