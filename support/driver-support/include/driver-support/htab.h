// Open-addressing hash table of element pointers with prime sizes and
// double hashing.  The table owns no element; its delete callback is called
// for every element that leaves it.
#ifndef VELMOR_DRIVER_SUPPORT_HTAB_H
#define VELMOR_DRIVER_SUPPORT_HTAB_H

#include <cstddef>
#include <cstdint>

using htab_hash_fn = uint32_t (*)(const void* element);
using htab_eq_fn = int (*)(const void* element, const void* key);
using htab_del_fn = void (*)(void* element);
using htab_alloc_fn = void* (*)(size_t count, size_t size);
using htab_free_fn = void (*)(void* block);
using htab_alloc_with_arg_fn = void* (*)(void* arg, size_t count, size_t size);
using htab_free_with_arg_fn = void (*)(void* arg, void* block);
using htab_trav_fn = int (*)(void** slot, void* data);

#define HTAB_EMPTY_ENTRY (reinterpret_cast<void*>(0))
#define HTAB_DELETED_ENTRY (reinterpret_cast<void*>(1))

struct htab {
  htab_hash_fn hash;
  htab_eq_fn eq;
  htab_del_fn del;
  void** slots;
  size_t size;
  size_t n_elements;
  size_t n_deleted;
  uint32_t searches;
  uint32_t collisions;
  htab_alloc_fn alloc;
  htab_free_fn free_fn;
  void* alloc_arg;
  htab_alloc_with_arg_fn alloc_with_arg;
  htab_free_with_arg_fn free_with_arg;
  unsigned size_index;
};

enum htab_insert { HTAB_NO_INSERT = 0, HTAB_INSERT = 1 };

htab* htab_create_alloc(size_t size, htab_hash_fn, htab_eq_fn, htab_del_fn, htab_alloc_fn,
                        htab_free_fn);
htab* htab_create(size_t size, htab_hash_fn, htab_eq_fn, htab_del_fn);
htab* htab_create_nullable(size_t size, htab_hash_fn, htab_eq_fn, htab_del_fn);
htab* htab_create_typed(size_t size, htab_hash_fn, htab_eq_fn, htab_del_fn,
                        htab_alloc_fn record_alloc, htab_alloc_fn slot_alloc, htab_free_fn);
htab* htab_create_alloc_with_arg(size_t size, htab_hash_fn, htab_eq_fn, htab_del_fn, void* arg,
                                 htab_alloc_with_arg_fn, htab_free_with_arg_fn);
void htab_set_callbacks_with_arg(htab*, htab_hash_fn, htab_eq_fn, htab_del_fn, void* arg,
                                 htab_alloc_with_arg_fn, htab_free_with_arg_fn);

void** htab_find_slot(htab*, const void* key, htab_insert insert);
void** htab_slot_for_hash(htab*, const void* key, uint32_t hash, htab_insert insert);
void* htab_find(htab*, const void* key);
void* htab_lookup_hashed(htab*, const void* key, uint32_t hash);
void htab_remove(htab*, const void* key);
void htab_remove_hashed(htab*, const void* key, uint32_t hash);
void htab_vacate_slot(htab*, void** slot);
void htab_clear(htab*);
void htab_destroy(htab*);
void htab_traverse(htab*, htab_trav_fn, void* data);
void htab_traverse_keep_size(htab*, htab_trav_fn, void* data);
size_t htab_elements(const htab*);
size_t htab_size(const htab*);
double htab_collision_ratio(const htab*);

uint32_t htab_hash_string(const void* string);
uint32_t htab_ptr_hash(const void* pointer);
int htab_ptr_eq(const void* a, const void* b);
extern htab_hash_fn htab_hash_pointer;
extern htab_eq_fn htab_eq_pointer;
uint32_t hash_mix_bytes(const void* block, size_t length, uint32_t initial);
// One mix step of the lookup2 hash on (a, b, c); the result is c.
uint32_t hash_mix_step(uint32_t a, uint32_t b, uint32_t c);

// The prime sizes shared with the templated tables: the index of the
// smallest prime not below n, or -1 when n exceeds the largest.
int htab_prime_search(uint64_t n);
uint32_t htab_prime_at(unsigned index);
// The remainder of x by the row's prime (or the prime minus 2), computed
// without division from the row's inverses.
uint32_t htab_mod(uint32_t x, unsigned index);
uint32_t htab_mod_m2(uint32_t x, unsigned index);
unsigned htab_prime_index(uint64_t n);

#endif
