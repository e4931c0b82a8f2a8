// The templated open-addressing hash table behind the statistics maps and
// the location caches: entries are held in place, their first word is the
// key (0 empty, 1 deleted), sizes are the primes of the hash table.
#ifndef VELMOR_DRIVER_SUPPORT_OPEN_HASH_TABLE_H
#define VELMOR_DRIVER_SUPPORT_OPEN_HASH_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver-support/htab.h"
#include "driver-support/pool.h"
#include "driver-support/support_assert.h"
#include "support/alloc.h"

// Keeps entries in one zero-filled array and finds them by double hashing over a prime size. The
// traits supply the key, its hash and its equality; the table supplies storage, counts and growth.
// A caller inserts by asking slot_for_hash for a place and writing the entry, key included, into
// it, as the table stores no key itself.
unsigned hash_table_higher_prime_index(uint64_t n);

// Statistics of tables created with their statistics flag.
void hash_table_usage_register(const void* table, size_t bytes);
void hash_table_usage_release(const void* table, size_t bytes);

// Traits: key_of(entry), hash(key), equal(key, key).
template <typename Entry, typename Traits>
struct open_hash_table {
  using Key = decltype(Traits::key_of(*static_cast<Entry*>(nullptr)));

  Entry* entries = nullptr;
  size_t size = 0;
  // Counts deleted slots as well as live ones, because both lengthen probes; elements() subtracts
  // n_deleted.
  size_t n_elements = 0;
  size_t n_deleted = 0;
  uint32_t searches = 0;
  uint32_t collisions = 0;
  unsigned size_index = 0;
  bool collected = false;
  bool statistics = false;

  // Keys 0 and 1 are reserved as marks and cannot be used for real entries.
  static bool is_empty(const Entry& e) { return Traits::key_of(e) == Key(0); }
  static bool is_deleted(const Entry& e) { return Traits::key_of(e) == Key(1); }
  static bool is_live(const Entry& e) { return !is_empty(e) && !is_deleted(e); }

  // collected and statistics are set before the body runs, since alloc_entries reads both.
  explicit open_hash_table(size_t wanted, bool gc = false, bool stats = false)
      : collected(gc), statistics(stats) {
    size_index = hash_table_higher_prime_index(wanted);
    size = htab_prime_at(size_index);
    entries = alloc_entries(size);
  }
  ~open_hash_table() {
    if (statistics) hash_table_usage_release(this, size * sizeof(Entry));
    if (collected)
      tramm_release(entries);
    else
      free(entries);
  }
  open_hash_table(const open_hash_table&) = delete;
  open_hash_table& operator=(const open_hash_table&) = delete;

  size_t elements() const { return n_elements - n_deleted; }

  Entry* alloc_entries(size_t n) {
    Entry* e = collected ? static_cast<Entry*>(tramm_internal_cleared_alloc(n * sizeof(Entry), nullptr))
                         : static_cast<Entry*>(xcalloc(n, sizeof(Entry)));
    SUPPORT_ASSERT(e != nullptr, "hash-table", 654, "alloc_entries");
    if (statistics) hash_table_usage_register(this, n * sizeof(Entry));
    return e;
  }

  // Neither grows nor counts an insertion. It returns the match or the first empty slot, so the
  // caller has to test the entry, and an empty slot must exist for an absent key's search to end.
  Entry& entry_for_hash(Key key, uint32_t hash) {
    ++searches;
    size_t index = htab_mod(hash, size_index);
    Entry* e = &entries[index];
    if (is_empty(*e) || (!is_deleted(*e) && Traits::equal(Traits::key_of(*e), key))) return *e;
    // The step lies between 1 and size - 2, so with a prime size the probes reach every slot and
    // one subtraction is enough to wrap. With size 7 and hash 13 the index is 6 and the step 4,
    // then 10 wraps to 3.
    size_t step = 1 + htab_mod_m2(hash, size_index);
    for (;;) {
      ++collisions;
      index += step;
      if (index >= size) index -= size;
      e = &entries[index];
      if (is_empty(*e) || (!is_deleted(*e) && Traits::equal(Traits::key_of(*e), key))) return *e;
    }
  }

  Entry* slot_for_hash(Key key, uint32_t hash, bool insert) {
    // Growing comes before probing, as it moves the entries; pointers returned earlier are then
    // stale.
    if (insert && n_elements * 4 >= size * 3) grow();
    ++searches;
    Entry* first_deleted = nullptr;
    size_t index = htab_mod(hash, size_index);
    size_t step = 1 + htab_mod_m2(hash, size_index);
    for (bool first = true;; first = false) {
      if (!first) {
        ++collisions;
        index += step;
        if (index >= size) index -= size;
      }
      Entry* e = &entries[index];
      if (is_empty(*e)) {
        if (!insert) return nullptr;
        // A deleted slot is reused only after an empty one proves the key absent. n_elements
        // already counts it, so just n_deleted drops.
        if (first_deleted != nullptr) {
          --n_deleted;
          memset(static_cast<void*>(first_deleted), 0, sizeof(Entry));
          return first_deleted;
        }
        ++n_elements;
        return e;
      }
      if (is_deleted(*e)) {
        if (first_deleted == nullptr) first_deleted = e;
      } else if (Traits::equal(Traits::key_of(*e), key)) {
        return e;
      }
    }
  }

  void grow() {
    size_t live = n_elements - n_deleted;
    unsigned new_index = size_index;
    // The size is chosen anew when more than half the slots are live, or under an eighth in a
    // table above 32; otherwise the same size is rebuilt to shed deleted slots.
    if (live * 2 > size || (size > 32 && size > live * 8))
      new_index = hash_table_higher_prime_index(live * 2);
    size_t new_size = htab_prime_at(new_index);
    Entry* old = entries;
    size_t old_size = size;
    entries = alloc_entries(new_size);
    if (statistics) hash_table_usage_release(this, old_size * sizeof(Entry));
    size = new_size;
    size_index = new_index;
    n_elements = live;
    n_deleted = 0;
    for (size_t i = 0; i < old_size; ++i) {
      if (!is_live(old[i])) continue;
      uint32_t hash = Traits::hash(Traits::key_of(old[i]));
      size_t index = htab_mod(hash, size_index);
      size_t step = 1 + htab_mod_m2(hash, size_index);
      // Keys are distinct and the new array has no deleted marks, so the first empty slot is right
      // without comparing.
      while (!is_empty(entries[index])) {
        index += step;
        if (index >= size) index -= size;
      }
      entries[index] = old[i];
    }
    if (collected)
      tramm_release(old);
    else
      free(old);
  }
};

// Vector allocation statistics, kept per source location.
void vec_usage_register(const void* object, size_t size, size_t elements);
void vec_usage_release(const void* object, size_t size, bool remove);
void vec_usage_report();

#endif
