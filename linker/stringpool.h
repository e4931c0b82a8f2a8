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
#include <vector>

#include "large_blocks.h"
#include "vantor.h"

namespace vantor {

template <typename Char>
class String_intern_pool_t {
 public:
  using Key = uint32_t;

  explicit String_intern_pool_t(uint64_t addralign = 1);
  ~String_intern_pool_t();
  String_intern_pool_t(const String_intern_pool_t&) = delete;
  String_intern_pool_t& operator=(const String_intern_pool_t&) = delete;

  void set_no_zero_null();
  // A deferred pool only lists what it is given, repeats included, each
  // with its own key, for add_all_from to add to another pool later; it
  // has no offsets and finds nothing.
  void set_deferred() {
    vantor_assert(entries_.empty());
    deferred_ = true;
  }
  bool deferred() const { return deferred_; }
  // A deferred pool that took no copies lists nothing again, keeping the
  // room of its list for the next use.
  void clear_deferred() {
    vantor_assert(deferred_ && blocks_.empty());
    entries_.clear();
  }
  void force_suffix_merging() { optimize_ = true; }
  bool suffix_merging() const { return optimize_; }

  const Char* add_with_length(const Char* s, size_t length, bool copy, Key* key = nullptr) {
    return add_with_hash(s, length, hash_of(s, length), copy, key);
  }
  // The same with the string's hash_of already known, e.g. worked out while
  // the input was read.
  const Char* add_with_hash(const Char* s, size_t length, uint32_t hash, bool copy,
                            Key* key = nullptr);
  static uint32_t hash_of(const Char* s, size_t length);
  // Starts loading the slot where a string of this hash is looked for.
  void prefetch(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & slot_mask_]);
  }
  // Starts loading the characters of the string in the slot of this hash,
  // once that slot itself has been loaded.
  void prefetch_entry(uint32_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[hash & slot_mask_];
    if (slot.key != 0 && slot.hash == hash) __builtin_prefetch(entries_[slot.key - 1].chars);
  }
  // The key of the string in the slot of this hash, or 0: most often the
  // key that adding a string of this hash gives, for loading what the key
  // leads to ahead of the adding.
  Key likely_key(uint32_t hash) const {
    if (slots_.empty()) return 0;
    const Slot& slot = slots_[hash & slot_mask_];
    return slot.hash == hash ? slot.key : 0;
  }
  const Char* add_cstring(const Char* s, bool copy, Key* key = nullptr) {
    return add_with_length(s, string_length(s), copy, key);
  }
  const Char* add_cstring(const std::basic_string<Char>& s, bool copy, Key* key = nullptr) {
    return add_with_length(s.data(), s.size(), copy, key);
  }
  // The same, for names of which a few short ones come again and again (a
  // compiler's local labels): a short string is first looked for among the
  // short strings added this way, by its characters as one word, which
  // skips hashing and probing it.  A deferred pool given another pool's
  // short names (set_known_short_names) lists none of those: their key is
  // the other pool's, with known_key set.
  const Char* add_cstring_cached(const Char* s, bool copy, Key* key = nullptr) {
    if constexpr (sizeof(Char) == 1) {
      if (!deferred_ || known_short_ != nullptr) {
        size_t n = 0;
        while (n < 7 && s[n] != 0) ++n;
        if (s[n] == 0) {
          const uint64_t word = short_word(s, n);
          if (!deferred_) return add_short(s, n, word, copy, key);
          const Short_entry& e = (*known_short_)[short_slot(word)];
          if (e.word == word) {
            if (key != nullptr) *key = e.key | known_key;
            return s;
          }
          return add_with_length(s, n, copy, key);
        }
        return add_with_length(s, n + string_length(s + n), copy, key);
      }
    }
    return add_cstring(s, copy, key);
  }
  // A copy of the short names added so far through the cache, with their
  // keys (which never change), for deferred pools filled on other threads
  // while this one goes on growing.
  struct Short_entry {
    uint64_t word;
    Key key;
  };
  using Short_names = std::vector<Short_entry>;
  static constexpr Key known_key = Key{1} << 31;
  void copy_short_names(Short_names* out) const;
  // For a deferred pool: the names of `names` get their keys from it.
  void set_known_short_names(const Short_names* names) {
    vantor_assert(deferred_);
    known_short_ = names;
  }
  const Char* find(const Char* s, Key* key = nullptr) const;
  // The same with the string's length and hash_of known.
  const Char* find_with_hash(const Char* s, size_t length, uint32_t hash,
                             Key* key = nullptr) const;
  // A string looked up a few places later, with its length and hash_of,
  // its slot here on its way meanwhile.
  struct Lookahead {
    const Char* chars;
    size_t length;
    uint32_t hash;
  };
  Lookahead look_ahead(const Char* s) const {
    const size_t length = string_length(s);
    const uint32_t hash = hash_of(s, length);
    prefetch(hash);
    return Lookahead{s, length, hash};
  }
  // Adds every string of `other` in the order `other` first took them, so
  // that the offsets come out as if each had been added here in turn; with
  // `keys`, (*keys)[k - 1] is the key here of other's key k.
  void add_all_from(const String_intern_pool_t& other, std::vector<Key>* keys = nullptr);
  void reserve_capacity(size_t expected);
  // Room for this many more strings, for a caller that knows how many at
  // most it will add.
  void reserve_exactly(size_t more);

  void assign_offsets();
  size_t get_strtab_size() const;
  size_t get_offset_with_length(const Char* s, size_t length) const;
  size_t offset_of(const Char* s) const { return get_offset_with_length(s, string_length(s)); }
  size_t offset_of(const std::basic_string<Char>& s) const {
    return get_offset_with_length(s.data(), s.size());
  }
  size_t get_offset_from_key(Key key) const;
  const Char* get_string_from_key(Key key) const;
  void write_to_buffer(unsigned char* buffer, size_t buffer_size) const;

  size_t entry_count() const { return entries_.size(); }
  size_t bucket_count() const { return slots_.size(); }
  size_t block_count() const { return blocks_.size(); }
  void report_statistics(const char* pool_name) const;
  void release_all();

  static size_t string_length(const Char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
  }

 private:
  // One distinct string, indexed by its key less one.
  struct Entry {
    const Char* chars;
    size_t length;
    size_t offset;  // in a deferred pool, the string's hash_of
  };
  // An open-addressed slot: the string's hash and its key (0 when free).
  struct Slot {
    uint32_t hash;
    Key key;
  };
  struct Block {
    size_t used;
    size_t allocated;
    std::unique_ptr<unsigned char[]> space;
  };

  // The slot holding the string, or the free slot where it belongs.
  size_t probe(const Char* s, size_t length, uint32_t hash) const;
  void grow_slots(size_t minimum_entries);
  size_t next_string_offset(size_t length);
  const Char* add_string(const Char* s, size_t length);

  // A short string's characters with its length plus one in the top byte
  // (never 0), and its key, in the slot of short_slot(word).
  static constexpr unsigned short_cache_bits = 8;
  static uint64_t short_word(const Char* s, size_t length) {
    uint64_t word = uint64_t{length + 1} << 56;
    for (size_t c = 0; c < length; ++c)
      word |= uint64_t{static_cast<unsigned char>(s[c])} << (8 * c);
    return word;
  }
  static size_t short_slot(uint64_t word) {
    return static_cast<size_t>((word * 0x9e3779b97f4a7c15ull) >> (64 - short_cache_bits));
  }
  const Char* add_short(const Char* s, size_t length, uint64_t word, bool copy, Key* key) {
    if (short_cache_ == nullptr)
      short_cache_ = std::make_unique<Short_entry[]>(size_t{1} << short_cache_bits);
    Short_entry& e = short_cache_[short_slot(word)];
    if (e.word != word) {
      Key k = 0;
      add_with_length(s, length, copy, &k);
      e = Short_entry{word, k};
    }
    if (key != nullptr) *key = e.key;
    return entries_[e.key - 1].chars;
  }

  std::unique_ptr<Short_entry[]> short_cache_;
  const Short_names* known_short_ = nullptr;
  std::vector<Slot, Large_block_allocator<Slot>> slots_;
  size_t slot_mask_ = 0;
  std::vector<Entry, Large_block_allocator<Entry>> entries_;
  std::list<Block> blocks_;
  size_t strtab_size_ = 0;
  bool zero_null_ = true;
  bool optimize_ = false;
  bool deferred_ = false;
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
