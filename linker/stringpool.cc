// String pools (see stringpool.h).
#include "stringpool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

namespace {
constexpr size_t block_bytes = 1000;
}

template <typename Char>
String_intern_pool_t<Char>::String_intern_pool_t(uint64_t addralign) : addralign_(addralign) {
  if (parameters != nullptr && parameters->options_valid() &&
      parameters->options().optimize() > 1 && addralign <= sizeof(Char))
    optimize_ = true;
}

template <typename Char>
String_intern_pool_t<Char>::~String_intern_pool_t() {
  release_all();
}

template <typename Char>
void String_intern_pool_t<Char>::set_no_zero_null() {
  vantor_assert(table_.empty() && next_offset_ == sizeof(Char));
  zero_null_ = false;
  next_offset_ = 0;
}

template <typename Char>
bool String_intern_pool_t<Char>::String_key::operator==(const String_key& o) const {
  return hash == o.hash && length == o.length &&
         (chars == o.chars || memcmp(chars, o.chars, length * sizeof(Char)) == 0);
}

template <typename Char>
typename String_intern_pool_t<Char>::String_key String_intern_pool_t<Char>::make_key(
    const Char* s, size_t length) {
  uint32_t h = 5381;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < length * sizeof(Char); ++i) h = h * 33 + p[i];
  return String_key{s, length, h};
}

template <typename Char>
void String_intern_pool_t<Char>::append_key_offset(size_t length) {
  size_t offset;
  if (length == 0 && zero_null_) {
    offset = 0;
  } else {
    offset = next_offset_;
    if (addralign_ != 0) offset = (offset + addralign_ - 1) / addralign_ * addralign_;
    next_offset_ = offset + (length + 1) * sizeof(Char);
  }
  key_to_offset_.push_back(offset, key_count_);
  ++key_count_;
}

template <typename Char>
const Char* String_intern_pool_t<Char>::add_string(const Char* s, size_t length) {
  vantor_assert(strtab_size_ == 0);
  size_t bytes = (length + 1) * sizeof(Char);
  unsigned char* place;
  if (bytes > block_bytes) {
    blocks_.push_back(Block{bytes, bytes, std::make_unique<unsigned char[]>(bytes)});
    place = blocks_.back().space.get();
  } else if (!blocks_.empty() && blocks_.front().allocated - blocks_.front().used >= bytes) {
    Block& b = blocks_.front();
    place = b.space.get() + b.used;
    b.used += bytes;
  } else {
    blocks_.push_front(Block{bytes, block_bytes, std::make_unique<unsigned char[]>(block_bytes)});
    place = blocks_.front().space.get();
  }
  memcpy(place, s, length * sizeof(Char));
  memset(place + length * sizeof(Char), 0, sizeof(Char));
  return reinterpret_cast<const Char*>(place);
}

template <typename Char>
const Char* String_intern_pool_t<Char>::add_with_length(const Char* s, size_t length, bool copy,
                                                        Key* key) {
  Key candidate = static_cast<Key>(key_count_ + 1);
  String_key k = make_key(s, length);
  if (copy) {
    auto p = table_.find(k);
    if (p != table_.end()) {
      if (key != nullptr) *key = p->second;
      return p->first.chars;
    }
    append_key_offset(length);
    const Char* c = add_string(s, length);
    bool inserted = table_.emplace(String_key{c, length, k.hash}, candidate).second;
    vantor_assert(inserted);
    if (key != nullptr) *key = candidate;
    return c;
  }
  auto ins = table_.emplace(k, candidate);
  if (ins.second)
    append_key_offset(length);
  else
    vantor_assert(ins.first->second != candidate);
  if (key != nullptr) *key = ins.first->second;
  return ins.first->first.chars;
}

template <typename Char>
const Char* String_intern_pool_t<Char>::find(const Char* s, Key* key) const {
  auto p = table_.find(make_key(s, string_length(s)));
  if (p == table_.end()) return nullptr;
  if (key != nullptr) *key = p->second;
  return p->first.chars;
}

template <typename Char>
void String_intern_pool_t<Char>::reserve_capacity(size_t expected) {
  key_to_offset_.reserve(expected);
  table_.reserve(table_.size() + expected);
}

template <typename Char>
void String_intern_pool_t<Char>::assign_offsets() {
  if (strtab_size_ != 0) return;
  if (!optimize_) {
    strtab_size_ = next_offset_;
    return;
  }
  std::vector<const std::pair<const String_key, Key>*> v;
  v.reserve(table_.size());
  for (const auto& e : table_) v.push_back(&e);
  // From the last character backwards; the larger character first, and a
  // string before every suffix of itself.
  std::sort(v.begin(), v.end(), [](const auto* a, const auto* b) {
    const String_key& x = a->first;
    const String_key& y = b->first;
    size_t n = std::min(x.length, y.length);
    for (size_t i = 1; i <= n; ++i) {
      using U = std::make_unsigned_t<Char>;
      U cx = static_cast<U>(x.chars[x.length - i]), cy = static_cast<U>(y.chars[y.length - i]);
      if (cx != cy) return cx > cy;
    }
    return x.length > y.length;
  });
  size_t next = zero_null_ ? sizeof(Char) : 0;
  const String_key* previous = nullptr;
  size_t previous_offset = 0;
  for (const auto* e : v) {
    const String_key& k = e->first;
    size_t offset;
    if (zero_null_ && k.length == 0) {
      offset = 0;
    } else if (previous != nullptr && previous->length >= k.length &&
               (addralign_ <= 1 || (previous->length - k.length) % addralign_ == 0) &&
               memcmp(previous->chars + (previous->length - k.length), k.chars,
                      k.length * sizeof(Char)) == 0) {
      offset = previous_offset + (previous->length - k.length) * sizeof(Char);
    } else {
      offset = next;
      if (addralign_ != 0) offset = (offset + addralign_ - 1) / addralign_ * addralign_;
      next = offset + (k.length + 1) * sizeof(Char);
    }
    key_to_offset_.at(e->second - 1) = offset;
    previous = &k;
    previous_offset = offset;
  }
  strtab_size_ = next;
}

template <typename Char>
size_t String_intern_pool_t<Char>::get_strtab_size() const {
  vantor_assert(strtab_size_ != 0);
  return strtab_size_;
}

template <typename Char>
size_t String_intern_pool_t<Char>::get_offset_with_length(const Char* s, size_t length) const {
  vantor_assert(strtab_size_ != 0);
  auto p = table_.find(make_key(s, length));
  vantor_assert(p != table_.end());
  return key_to_offset_.at(p->second - 1);
}

template <typename Char>
size_t String_intern_pool_t<Char>::get_offset_from_key(Key key) const {
  vantor_assert(key != 0 && key <= key_count_);
  return key_to_offset_.at(key - 1);
}

template <typename Char>
void String_intern_pool_t<Char>::write_to_buffer(unsigned char* buffer,
                                                 size_t buffer_size) const {
  vantor_assert(strtab_size_ != 0 && buffer_size >= strtab_size_);
  if (zero_null_) memset(buffer, 0, sizeof(Char));
  for (const auto& e : table_) {
    size_t o = key_to_offset_.at(e.second - 1);
    size_t n = e.first.length;
    vantor_assert(o <= strtab_size_ && (n + 1) * sizeof(Char) <= strtab_size_ - o);
    memcpy(buffer + o, e.first.chars, n * sizeof(Char));
    memset(buffer + o + n * sizeof(Char), 0, sizeof(Char));
  }
}

template <typename Char>
void String_intern_pool_t<Char>::report_statistics(const char* pool_name) const {
  fprintf(stderr, _("%s: %s entries: %zu; buckets: %zu\n"), linker_program_name, pool_name,
          table_.size(), table_.bucket_count());
  fprintf(stderr, _("%s: %s Stringdata structures: %zu\n"), linker_program_name, pool_name,
          blocks_.size());
}

template <typename Char>
void String_intern_pool_t<Char>::release_all() {
  table_.clear();
  blocks_.clear();
  key_to_offset_.clear();
  key_count_ = 0;
}

template class String_intern_pool_t<char>;
template class String_intern_pool_t<uint16_t>;
template class String_intern_pool_t<uint32_t>;

}  // namespace vantor
