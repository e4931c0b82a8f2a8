// String pools: one canonical copy of every distinct string of one output
// string table, a small integer key for each, and the finished table with
// its offsets (optionally sharing the tails of longer strings).
#ifndef VANTOR_STRINGPOOL_H
#define VANTOR_STRINGPOOL_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantor.h"

namespace vantor {

// Appends never move what was stored before: chunks of 8192 elements.
template <typename T>
class Chunked_array {
 public:
  static constexpr size_t chunk_size = 8192;
  void push_back(const T& v, size_t count) {
    size_t chunk = count / chunk_size;
    while (chunks_.size() <= chunk) {
      chunks_.emplace_back();
      chunks_.back().reserve(chunk_size);
    }
    chunks_[chunk].push_back(v);
  }
  T& at(size_t i) { return chunks_[i / chunk_size][i % chunk_size]; }
  const T& at(size_t i) const { return chunks_[i / chunk_size][i % chunk_size]; }
  void reserve(size_t expected) {
    if (chunks_.size() * chunk_size >= expected) return;
    size_t want = (expected + chunk_size - 1) / chunk_size;
    while (chunks_.size() < want) {
      chunks_.emplace_back();
      chunks_.back().reserve(chunk_size);
    }
  }
  void clear() { chunks_.clear(); }

 private:
  std::vector<std::vector<T>> chunks_;
};

template <typename Char>
class String_intern_pool_t {
 public:
  using Key = uint32_t;

  explicit String_intern_pool_t(uint64_t addralign = 1);
  ~String_intern_pool_t();
  String_intern_pool_t(const String_intern_pool_t&) = delete;
  String_intern_pool_t& operator=(const String_intern_pool_t&) = delete;

  void set_no_zero_null();
  void force_suffix_merging() { optimize_ = true; }
  bool suffix_merging() const { return optimize_; }

  const Char* add_with_length(const Char* s, size_t length, bool copy, Key* key = nullptr);
  const Char* add_cstring(const Char* s, bool copy, Key* key = nullptr) {
    return add_with_length(s, string_length(s), copy, key);
  }
  const Char* add_cstring(const std::basic_string<Char>& s, bool copy, Key* key = nullptr) {
    return add_with_length(s.data(), s.size(), copy, key);
  }
  const Char* find(const Char* s, Key* key = nullptr) const;
  void reserve_capacity(size_t expected);

  void assign_offsets();
  size_t get_strtab_size() const;
  size_t get_offset_with_length(const Char* s, size_t length) const;
  size_t offset_of(const Char* s) const { return get_offset_with_length(s, string_length(s)); }
  size_t offset_of(const std::basic_string<Char>& s) const {
    return get_offset_with_length(s.data(), s.size());
  }
  size_t get_offset_from_key(Key key) const;
  void write_to_buffer(unsigned char* buffer, size_t buffer_size) const;

  size_t entry_count() const { return table_.size(); }
  size_t bucket_count() const { return table_.bucket_count(); }
  size_t block_count() const { return blocks_.size(); }
  void report_statistics(const char* pool_name) const;
  void release_all();

  static size_t string_length(const Char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
  }

 private:
  struct String_key {
    const Char* chars;
    size_t length;
    uint32_t hash;
    bool operator==(const String_key& o) const;
  };
  struct Key_hash {
    size_t operator()(const String_key& k) const { return k.hash; }
  };
  struct Block {
    size_t used;
    size_t allocated;
    std::unique_ptr<unsigned char[]> space;
  };

  static String_key make_key(const Char* s, size_t length);
  void append_key_offset(size_t length);
  const Char* add_string(const Char* s, size_t length);

  std::unordered_map<String_key, Key, Key_hash> table_;
  Chunked_array<size_t> key_to_offset_;
  size_t key_count_ = 0;
  std::list<Block> blocks_;
  size_t strtab_size_ = 0;
  bool zero_null_ = true;
  bool optimize_ = false;
  size_t next_offset_ = sizeof(Char);
  uint64_t addralign_;
};

using String_intern_pool = String_intern_pool_t<char>;
using String_intern_pool16 = String_intern_pool_t<uint16_t>;
using String_intern_pool32 = String_intern_pool_t<uint32_t>;

extern template class String_intern_pool_t<char>;
extern template class String_intern_pool_t<uint16_t>;
extern template class String_intern_pool_t<uint32_t>;

}  // namespace vantor

#endif
