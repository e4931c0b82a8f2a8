#include "driver-support/htab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

struct Prime_row {
  uint32_t prime;
  uint32_t inverse;
  uint32_t inverse_m2;
  uint32_t shift;
};

constexpr uint32_t primes[30] = {
    7,        13,        31,        61,        127,       251,       509,       1021,
    2039,     4093,      8191,      16381,     32749,     65521,     131071,    262139,
    524287,   1048573,   2097143,   4194301,   8388593,   16777213,  33554393,  67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

constexpr uint32_t shift_of(uint32_t p) {
  uint32_t s = 0;
  while ((uint64_t{2} << s) < p) ++s;
  return s;
}

constexpr uint32_t inverse_of(uint32_t d, uint32_t s) {
  // floor(2^32 (2^(s+1) - d) / d) + 1
  return static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << (s + 1)) - d)) / d + 1);
}

constexpr auto make_rows() {
  struct Rows {
    Prime_row r[30];
  } rows{};
  for (int i = 0; i < 30; ++i) {
    uint32_t p = primes[i], s = shift_of(p);
    rows.r[i] = {p, inverse_of(p, s), inverse_of(p - 2, s), s};
  }
  // The two smallest rows carry one more for the prime minus 2.
  rows.r[0].inverse_m2 += 1;
  rows.r[1].inverse_m2 += 1;
  return rows;
}

constexpr auto rows = make_rows();

inline uint32_t fast_mod(uint32_t x, uint32_t d, uint32_t inv, uint32_t shift) {
  uint32_t t = static_cast<uint32_t>((uint64_t{x} * inv) >> 32);
  uint32_t q = (t + ((x - t) >> 1)) >> shift;
  return x - q * d;
}

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

void* alloc_slots(htab* t, size_t count) {
  if (t->alloc_with_arg != nullptr) return t->alloc_with_arg(t->alloc_arg, count, sizeof(void*));
  return t->alloc(count, sizeof(void*));
}

void free_block(htab* t, void* block) {
  if (t->free_fn != nullptr)
    t->free_fn(block);
  else if (t->free_with_arg != nullptr)
    t->free_with_arg(t->alloc_arg, block);
}

inline bool live(void* e) { return e != HTAB_EMPTY_ENTRY && e != HTAB_DELETED_ENTRY; }

void** find_empty_slot(htab* t, uint32_t hash) {
  size_t size = t->size;
  size_t index = htab_mod(hash, t->size_index);
  void** slot = &t->slots[index];
  if (*slot == HTAB_EMPTY_ENTRY) return slot;
  if (*slot == HTAB_DELETED_ENTRY) abort();
  size_t step = 1 + htab_mod_m2(hash, t->size_index);
  for (;;) {
    index += step;
    if (index >= size) index -= size;
    slot = &t->slots[index];
    if (*slot == HTAB_EMPTY_ENTRY) return slot;
    if (*slot == HTAB_DELETED_ENTRY) abort();
  }
}

int htab_grow(htab* t) {
  void** old = t->slots;
  size_t old_size = t->size;
  size_t live_count = t->n_elements - t->n_deleted;
  unsigned new_index = t->size_index;
  size_t new_size = old_size;
  if (live_count * 2 > old_size || (old_size > 32 && old_size > live_count * 8)) {
    new_index = htab_prime_index(live_count * 2);
    new_size = rows.r[new_index].prime;
  }
  void** slots = static_cast<void**>(alloc_slots(t, new_size));
  if (slots == nullptr) return 0;
  t->slots = slots;
  t->size = new_size;
  t->size_index = new_index;
  t->n_elements = live_count;
  t->n_deleted = 0;
  for (size_t i = 0; i < old_size; ++i)
    if (live(old[i])) *find_empty_slot(t, t->hash(old[i])) = old[i];
  free_block(t, old);
  return 1;
}

void init_record(htab* t, size_t size, unsigned index, htab_hash_fn hash, htab_eq_fn eq,
                 htab_del_fn del) {
  t->size = size;
  t->size_index = index;
  t->hash = hash;
  t->eq = eq;
  t->del = del;
}

}  // namespace

uint32_t htab_mod(uint32_t x, unsigned index) {
  const Prime_row& r = rows.r[index];
  return fast_mod(x, r.prime, r.inverse, r.shift);
}

uint32_t htab_mod_m2(uint32_t x, unsigned index) {
  const Prime_row& r = rows.r[index];
  return fast_mod(x, r.prime - 2, r.inverse_m2, r.shift);
}

uint32_t htab_prime_at(unsigned index) { return rows.r[index].prime; }

int htab_prime_search(uint64_t n) {
  unsigned low = 0, high = 30;
  while (low != high) {
    unsigned mid = low + (high - low) / 2;
    if (n > rows.r[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  return low == 30 ? -1 : static_cast<int>(low);
}

unsigned htab_prime_index(uint64_t n) {
  int i = htab_prime_search(n);
  if (i < 0) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
    abort();
  }
  return static_cast<unsigned>(i);
}

htab* htab_create_typed(size_t size, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del,
                        htab_alloc_fn record_alloc, htab_alloc_fn slot_alloc,
                        htab_free_fn free_fn) {
  unsigned index = htab_prime_index(size);
  size = rows.r[index].prime;
  htab* t = static_cast<htab*>(record_alloc(1, sizeof(htab)));
  if (t == nullptr) return nullptr;
  t->slots = static_cast<void**>(slot_alloc(size, sizeof(void*)));
  if (t->slots == nullptr) {
    if (free_fn != nullptr) free_fn(t);
    return nullptr;
  }
  init_record(t, size, index, hash, eq, del);
  t->alloc = slot_alloc;
  t->free_fn = free_fn;
  return t;
}

htab* htab_create_alloc(size_t size, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del,
                        htab_alloc_fn alloc, htab_free_fn free_fn) {
  return htab_create_typed(size, hash, eq, del, alloc, alloc, free_fn);
}

htab* htab_create(size_t size, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del) {
  return htab_create_alloc(size, hash, eq, del, xcalloc, free);
}

htab* htab_create_nullable(size_t size, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del) {
  return htab_create_alloc(size, hash, eq, del, calloc, free);
}

htab* htab_create_alloc_with_arg(size_t size, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del,
                                 void* arg, htab_alloc_with_arg_fn alloc,
                                 htab_free_with_arg_fn free_fn) {
  unsigned index = htab_prime_index(size);
  size = rows.r[index].prime;
  htab* t = static_cast<htab*>(alloc(arg, 1, sizeof(htab)));
  if (t == nullptr) return nullptr;
  t->slots = static_cast<void**>(alloc(arg, size, sizeof(void*)));
  if (t->slots == nullptr) {
    if (free_fn != nullptr) free_fn(arg, t);
    return nullptr;
  }
  init_record(t, size, index, hash, eq, del);
  t->alloc_arg = arg;
  t->alloc_with_arg = alloc;
  t->free_with_arg = free_fn;
  return t;
}

void htab_set_callbacks_with_arg(htab* t, htab_hash_fn hash, htab_eq_fn eq, htab_del_fn del,
                                 void* arg, htab_alloc_with_arg_fn alloc,
                                 htab_free_with_arg_fn free_fn) {
  t->hash = hash;
  t->eq = eq;
  t->del = del;
  t->alloc_arg = arg;
  t->alloc_with_arg = alloc;
  t->free_with_arg = free_fn;
}

void htab_destroy(htab* t) {
  if (t->del != nullptr)
    for (size_t i = t->size; i-- > 0;)
      if (live(t->slots[i])) t->del(t->slots[i]);
  if (t->free_fn != nullptr) {
    t->free_fn(t->slots);
    t->free_fn(t);
  } else if (t->free_with_arg != nullptr) {
    t->free_with_arg(t->alloc_arg, t->slots);
    t->free_with_arg(t->alloc_arg, t);
  }
}

void htab_clear(htab* t) {
  if (t->del != nullptr)
    for (size_t i = t->size; i-- > 0;)
      if (live(t->slots[i])) t->del(t->slots[i]);
  void** replacement = nullptr;
  if (t->size > 262144) {
    unsigned index = htab_prime_index(256);
    replacement = static_cast<void**>(alloc_slots(t, rows.r[index].prime));
    if (replacement != nullptr) {
      free_block(t, t->slots);
      t->slots = replacement;
      t->size = rows.r[index].prime;
      t->size_index = index;
    }
  }
  if (replacement == nullptr) memset(t->slots, 0, t->size * sizeof(void*));
  t->n_elements = 0;
  t->n_deleted = 0;
}

void* htab_lookup_hashed(htab* t, const void* key, uint32_t hash) {
  size_t size = t->size;
  ++t->searches;
  size_t index = htab_mod(hash, t->size_index);
  void* e = t->slots[index];
  if (e == HTAB_EMPTY_ENTRY || (e != HTAB_DELETED_ENTRY && t->eq(e, key))) return e;
  size_t step = 1 + htab_mod_m2(hash, t->size_index);
  for (;;) {
    ++t->collisions;
    index += step;
    if (index >= size) index -= size;
    e = t->slots[index];
    if (e == HTAB_EMPTY_ENTRY || (e != HTAB_DELETED_ENTRY && t->eq(e, key))) return e;
  }
}

void* htab_find(htab* t, const void* key) { return htab_lookup_hashed(t, key, t->hash(key)); }

void** htab_slot_for_hash(htab* t, const void* key, uint32_t hash, htab_insert insert) {
  if (insert == HTAB_INSERT && t->n_elements * 4 >= t->size * 3)
    if (htab_grow(t) == 0) return nullptr;
  size_t size = t->size;
  ++t->searches;
  void** first_deleted = nullptr;
  size_t index = htab_mod(hash, t->size_index);
  void** slot = &t->slots[index];
  if (*slot == HTAB_EMPTY_ENTRY) goto empty;
  if (*slot == HTAB_DELETED_ENTRY)
    first_deleted = slot;
  else if (t->eq(*slot, key))
    return slot;
  {
    size_t step = 1 + htab_mod_m2(hash, t->size_index);
    for (;;) {
      ++t->collisions;
      index += step;
      if (index >= size) index -= size;
      slot = &t->slots[index];
      if (*slot == HTAB_EMPTY_ENTRY) goto empty;
      if (*slot == HTAB_DELETED_ENTRY) {
        if (first_deleted == nullptr) first_deleted = slot;
      } else if (t->eq(*slot, key)) {
        return slot;
      }
    }
  }
empty:
  if (insert == HTAB_NO_INSERT) return nullptr;
  if (first_deleted != nullptr) {
    --t->n_deleted;
    *first_deleted = HTAB_EMPTY_ENTRY;
    return first_deleted;
  }
  ++t->n_elements;
  return slot;
}

void** htab_find_slot(htab* t, const void* key, htab_insert insert) {
  return htab_slot_for_hash(t, key, t->hash(key), insert);
}

void htab_remove_hashed(htab* t, const void* key, uint32_t hash) {
  void** slot = htab_slot_for_hash(t, key, hash, HTAB_NO_INSERT);
  if (slot == nullptr) return;
  if (t->del != nullptr) t->del(*slot);
  *slot = HTAB_DELETED_ENTRY;
  ++t->n_deleted;
}

void htab_remove(htab* t, const void* key) { htab_remove_hashed(t, key, t->hash(key)); }

void htab_vacate_slot(htab* t, void** slot) {
  if (slot < t->slots || slot >= t->slots + t->size || !live(*slot)) abort();
  if (t->del != nullptr) t->del(*slot);
  *slot = HTAB_DELETED_ENTRY;
  ++t->n_deleted;
}

void htab_traverse_keep_size(htab* t, htab_trav_fn callback, void* data) {
  for (size_t i = 0; i < t->size; ++i)
    if (live(t->slots[i]) && callback(&t->slots[i], data) == 0) break;
}

void htab_traverse(htab* t, htab_trav_fn callback, void* data) {
  size_t live_count = htab_elements(t);
  if (t->size > 32 && t->size > 8 * live_count) htab_grow(t);
  htab_traverse_keep_size(t, callback, data);
}

size_t htab_elements(const htab* t) { return t->n_elements - t->n_deleted; }
size_t htab_size(const htab* t) { return t->size; }

double htab_collision_ratio(const htab* t) {
  if (t->searches == 0) return 0.0;
  return static_cast<double>(t->collisions) / t->searches;
}

uint32_t htab_hash_string(const void* string) {
  uint32_t r = 0;
  for (const unsigned char* p = static_cast<const unsigned char*>(string); *p; ++p)
    r = r * 67 + *p - 113;
  return r;
}

uint32_t htab_ptr_hash(const void* pointer) {
  int32_t v = static_cast<int32_t>(reinterpret_cast<uintptr_t>(pointer));
  uint32_t a = 0x9e3779b9u + static_cast<uint32_t>(v >> 16);
  uint32_t b = 0x9e3779b9u + static_cast<uint32_t>(v & 0xffff);
  uint32_t c = 0x42135234u;
  mix(a, b, c);
  return c;
}

int htab_ptr_eq(const void* a, const void* b) { return a == b; }

htab_hash_fn htab_hash_pointer = htab_ptr_hash;
htab_eq_fn htab_eq_pointer = htab_ptr_eq;

uint32_t hash_mix_bytes(const void* block, size_t length, uint32_t initial) {
  const unsigned char* k = static_cast<const unsigned char*>(block);
  auto word = [&](size_t i) {
    return static_cast<uint32_t>(k[i]) | static_cast<uint32_t>(k[i + 1]) << 8 |
           static_cast<uint32_t>(k[i + 2]) << 16 | static_cast<uint32_t>(k[i + 3]) << 24;
  };
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initial;
  size_t len = length;
  while (len >= 12) {
    a += word(0);
    b += word(4);
    c += word(8);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  c += static_cast<uint32_t>(length);
  switch (len) {
    case 11: c += static_cast<uint32_t>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<uint32_t>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<uint32_t>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
  }
  mix(a, b, c);
  return c;
}

uint32_t hash_mix_step(uint32_t a, uint32_t b, uint32_t c) {
  mix(a, b, c);
  return c;
}
