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
  vantor_assert(entries_.empty() && next_offset_ == sizeof(Char));
  zero_null_ = false;
  next_offset_ = 0;
}

template <typename Char>
uint32_t String_intern_pool_t<Char>::hash_of(const Char* s, size_t length) {
  // Eight bytes at a time; host memory, so a plain copy reads each word.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t bytes = length * sizeof(Char);
  uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes;
  while (bytes >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
    p += 8;
    bytes -= 8;
  }
  if (bytes != 0) {
    uint64_t w = 0;
    memcpy(&w, p, bytes);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
  }
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

template <typename Char>
size_t String_intern_pool_t<Char>::probe(const Char* s, size_t length, uint32_t hash) const {
  size_t i = hash & slot_mask_;
  for (;;) {
    const Slot& slot = slots_[i];
    if (slot.key == 0) return i;
    if (slot.hash == hash) {
      const Entry& e = entries_[slot.key - 1];
      if (e.length == length &&
          (e.chars == s || memcmp(e.chars, s, length * sizeof(Char)) == 0))
        return i;
    }
    i = (i + 1) & slot_mask_;
  }
}

template <typename Char>
void String_intern_pool_t<Char>::grow_slots(size_t minimum_entries) {
  // At most three quarters of the slots in use: a probe seldom leaves the
  // cache line it starts on, and fewer slots are touched and copied.
  size_t want = 64;
  while (want / 4 * 3 < minimum_entries) want *= 2;
  if (want <= slots_.size()) return;
  auto old = std::move(slots_);
  slots_.assign(want, Slot{0, 0});
  slot_mask_ = want - 1;
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    size_t i = slot.hash & slot_mask_;
    while (slots_[i].key != 0) i = (i + 1) & slot_mask_;
    slots_[i] = slot;
  }
}

template <typename Char>
size_t String_intern_pool_t<Char>::next_string_offset(size_t length) {
  if (length == 0 && zero_null_) return 0;
  size_t offset = next_offset_;
  if (addralign_ != 0) offset = (offset + addralign_ - 1) / addralign_ * addralign_;
  next_offset_ = offset + (length + 1) * sizeof(Char);
  return offset;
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
const Char* String_intern_pool_t<Char>::add_with_hash(const Char* s, size_t length,
                                                      uint32_t hash, bool copy, Key* key) {
  if (deferred_) {
    const Char* chars = copy ? add_string(s, length) : s;
    entries_.push_back(Entry{chars, length, hash});
    if (key != nullptr) *key = static_cast<Key>(entries_.size());
    return chars;
  }
  if (entries_.size() + 1 > slots_.size() / 4 * 3) grow_slots(entries_.size() + 1);
  size_t i = probe(s, length, hash);
  if (slots_[i].key != 0) {
    if (key != nullptr) *key = slots_[i].key;
    return entries_[slots_[i].key - 1].chars;
  }
  // Keys count from 1: 0 marks a free slot.
  const Char* chars = copy ? add_string(s, length) : s;
  size_t offset = next_string_offset(length);
  entries_.push_back(Entry{chars, length, offset});
  Key k = static_cast<Key>(entries_.size());
  slots_[i] = Slot{hash, k};
  if (key != nullptr) *key = k;
  return chars;
}

template <typename Char>
const Char* String_intern_pool_t<Char>::find(const Char* s, Key* key) const {
  size_t length = string_length(s);
  return find_with_hash(s, length, hash_of(s, length), key);
}

template <typename Char>
const Char* String_intern_pool_t<Char>::find_with_hash(const Char* s, size_t length,
                                                       uint32_t hash, Key* key) const {
  vantor_assert(!deferred_);
  if (entries_.empty()) return nullptr;
  size_t i = probe(s, length, hash);
  if (slots_[i].key == 0) return nullptr;
  if (key != nullptr) *key = slots_[i].key;
  return entries_[slots_[i].key - 1].chars;
}

template <typename Char>
void String_intern_pool_t<Char>::add_all_from(const String_intern_pool_t& other,
                                              std::vector<Key>* keys) {
  if (keys != nullptr) keys->resize(other.entries_.size());
  // The hashes of a few strings ahead are worked out first, so that their
  // slots are on their way while one is looked up.
  constexpr size_t ahead = 8;
  uint32_t hashes[ahead];
  size_t n = other.entries_.size();
  auto hash_at = [&](size_t i) {
    const Entry& e = other.entries_[i];
    return other.deferred_ ? static_cast<uint32_t>(e.offset) : hash_of(e.chars, e.length);
  };
  for (size_t i = 0; i < n && i < ahead; ++i) {
    hashes[i] = hash_at(i);
    prefetch(hashes[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = other.entries_[i];
    Key key = 0;
    if constexpr (sizeof(Char) == 1) {
      // The short names come again and again (a compiler's local labels,
      // one list of them in every object): they are found by their
      // characters as one word, without probing.
      if (e.length < 8 && !deferred_) {
        add_short(e.chars, e.length, short_word(e.chars, e.length), true, &key);
      } else {
        add_with_hash(e.chars, e.length, hashes[i % ahead], true, &key);
      }
    } else {
      add_with_hash(e.chars, e.length, hashes[i % ahead], true, &key);
    }
    if (keys != nullptr) (*keys)[i] = key;
    if (i + ahead < n) {
      hashes[i % ahead] = hash_at(i + ahead);
      prefetch(hashes[i % ahead]);
    }
  }
}

template <typename Char>
void String_intern_pool_t<Char>::copy_short_names(Short_names* out) const {
  out->assign(size_t{1} << short_cache_bits, Short_entry{0, 0});
  if (short_cache_ != nullptr) std::copy_n(short_cache_.get(), out->size(), out->begin());
  // Keys with known_key set mean this pool's keys.
  vantor_assert(entries_.size() < known_key);
}

template <typename Char>
void String_intern_pool_t<Char>::reserve_capacity(size_t expected) {
  // Callers guess generously; beyond a modest start the table grows as it
  // fills, which costs less than touching slots that stay empty.
  size_t hint = std::min<size_t>(expected, 1u << 16);
  entries_.reserve(entries_.size() + hint);
  grow_slots(entries_.size() + hint);
}

template <typename Char>
void String_intern_pool_t<Char>::reserve_exactly(size_t more) {
  entries_.reserve(entries_.size() + more);
  if (!deferred_) grow_slots(entries_.size() + more);
}

template <typename Char>
void String_intern_pool_t<Char>::assign_offsets() {
  vantor_assert(!deferred_);
  if (strtab_size_ != 0) return;
  if (!optimize_) {
    strtab_size_ = next_offset_;
    return;
  }
  std::vector<Entry*> v;
  v.reserve(entries_.size());
  for (Entry& e : entries_) v.push_back(&e);
  // From the last character backwards; the larger character first, and a
  // string before every suffix of itself.
  std::sort(v.begin(), v.end(), [](const Entry* x, const Entry* y) {
    size_t n = std::min(x->length, y->length);
    for (size_t i = 1; i <= n; ++i) {
      using U = std::make_unsigned_t<Char>;
      U cx = static_cast<U>(x->chars[x->length - i]), cy = static_cast<U>(y->chars[y->length - i]);
      if (cx != cy) return cx > cy;
    }
    return x->length > y->length;
  });
  size_t next = zero_null_ ? sizeof(Char) : 0;
  const Entry* previous = nullptr;
  size_t previous_offset = 0;
  for (Entry* k : v) {
    size_t offset;
    if (zero_null_ && k->length == 0) {
      offset = 0;
    } else if (previous != nullptr && previous->length >= k->length &&
               (addralign_ <= 1 || (previous->length - k->length) % addralign_ == 0) &&
               memcmp(previous->chars + (previous->length - k->length), k->chars,
                      k->length * sizeof(Char)) == 0) {
      offset = previous_offset + (previous->length - k->length) * sizeof(Char);
    } else {
      offset = next;
      if (addralign_ != 0) offset = (offset + addralign_ - 1) / addralign_ * addralign_;
      next = offset + (k->length + 1) * sizeof(Char);
    }
    k->offset = offset;
    previous = k;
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
  vantor_assert(strtab_size_ != 0 && !entries_.empty());
  size_t i = probe(s, length, hash_of(s, length));
  vantor_assert(slots_[i].key != 0);
  return entries_[slots_[i].key - 1].offset;
}

template <typename Char>
size_t String_intern_pool_t<Char>::get_offset_from_key(Key key) const {
  vantor_assert(key != 0 && key <= entries_.size());
  return entries_[key - 1].offset;
}

template <typename Char>
const Char* String_intern_pool_t<Char>::get_string_from_key(Key key) const {
  vantor_assert(key != 0 && key <= entries_.size());
  return entries_[key - 1].chars;
}

template <typename Char>
void String_intern_pool_t<Char>::write_to_buffer(unsigned char* buffer,
                                                 size_t buffer_size) const {
  vantor_assert(strtab_size_ != 0 && buffer_size >= strtab_size_);
  if (zero_null_) memset(buffer, 0, sizeof(Char));
  for (const Entry& e : entries_) {
    size_t o = e.offset;
    size_t n = e.length;
    vantor_assert(o <= strtab_size_ && (n + 1) * sizeof(Char) <= strtab_size_ - o);
    memcpy(buffer + o, e.chars, n * sizeof(Char));
    memset(buffer + o + n * sizeof(Char), 0, sizeof(Char));
  }
}

template <typename Char>
void String_intern_pool_t<Char>::report_statistics(const char* pool_name) const {
  fprintf(stderr, _("%s: %s entries: %zu; buckets: %zu\n"), linker_program_name, pool_name,
          entries_.size(), slots_.size());
  fprintf(stderr, _("%s: %s Stringdata structures: %zu\n"), linker_program_name, pool_name,
          blocks_.size());
}

template <typename Char>
void String_intern_pool_t<Char>::release_all() {
  short_cache_.reset();
  slots_.clear();
  slot_mask_ = 0;
  entries_.clear();
  blocks_.clear();
}

template class String_intern_pool_t<char>;
template class String_intern_pool_t<uint16_t>;
template class String_intern_pool_t<uint32_t>;

}  // namespace vantor
