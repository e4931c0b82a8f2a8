// Name-keyed tables: open addressing with linear probing over small slots
// (a hash and an entry number), the entries themselves kept densely in the
// order added, keys not copied. A probe reads slots only; an entry and its
// key are read when the full hash matches.
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

static unsigned long default_size = 65537;

void hash_set_default_size(unsigned long n) { default_size = ozmo_hash_set_default_size((unsigned)n); }

unsigned long hash_default_size() { return default_size; }

// Eight bytes a step, each word folded in with a multiply and a shift, so
// names that differ in one character (.Ltmp12, .Ltmp13 ...) differ in every
// bit the slot index is taken from.
static inline uint64_t mix_word(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

uint32_t hash_string_key(const char* key, size_t len) {
  uint64_t h = 0x243f6a8885a308d3ull ^ len;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    memcpy(&w, key + i, 8);
    h = mix_word(h, w);
  }
  if (i < len) {
    uint64_t w = 0;
    memcpy(&w, key + i, len - i);
    h = mix_word(h, w);
  }
  h *= 0xff51afd7ed558ccdull;
  return (uint32_t)(h >> 32);
}

// A table asked for more than this starts with room for this many names and
// doubles each time it is three quarters full: a file with few names
// touches a few pages.
static const unsigned long first_size = 1024;

static void alloc_slots(string_hash_table* t, unsigned long n) {
  t->slots = static_cast<string_hash_slot*>(xcalloc(n, sizeof(string_hash_slot)));
  t->mask = n - 1;
}

string_hash_table* hash_table_create_sized(unsigned long size) {
  string_hash_table* t = static_cast<string_hash_table*>(xmalloc(sizeof(string_hash_table)));
  unsigned long n = 4;
  while (n < size && n < first_size) n *= 2;
  alloc_slots(t, n);
  t->entries = nullptr;
  t->used = t->room = 0;
  t->count = 0;
  return t;
}

string_hash_table* hash_table_create() { return hash_table_create_sized(default_size); }

void hash_table_destroy(string_hash_table* t) {
  free(t->slots);
  free(t->entries);
  free(t);
}

// The slot of the key given by its first len characters and hash h: the one
// leading to it, or the empty slot that ends its probe run.
static inline string_hash_slot* find_slot(const string_hash_table* t, const char* key, size_t len, uint32_t h) {
  for (unsigned long i = h & t->mask;; i = (i + 1) & t->mask) {
    string_hash_slot* s = &t->slots[i];
    if (!s->entry) return s;
    if (s->hash == h) {
      const string_hash_entry& e = t->entries[s->entry - 1];
      if (e.len == len && memcmp(e.key, key, len) == 0) return s;
    }
  }
}

static inline string_hash_entry* entry_of(const string_hash_table* t, const string_hash_slot* s) {
  return s->entry ? &t->entries[s->entry - 1] : nullptr;
}

static string_hash_slot* find_z(const string_hash_table* t, const char* key, size_t* len_out, uint32_t* hash_out) {
  size_t len = strlen(key);
  uint32_t h = hash_string_key(key, len);
  *len_out = len;
  *hash_out = h;
  return find_slot(t, key, len, h);
}

// Doubles the slots; they keep the hashes, so neither entries nor keys are
// read again.
static void grow(string_hash_table* t) {
  string_hash_slot* old = t->slots;
  unsigned long old_size = t->mask + 1;
  alloc_slots(t, old_size * 2);
  for (unsigned long k = 0; k < old_size; ++k) {
    if (!old[k].entry) continue;
    unsigned long i = old[k].hash & t->mask;
    while (t->slots[i].entry) i = (i + 1) & t->mask;
    t->slots[i] = old[k];
  }
  free(old);
}

// Fills the empty slot s with a new entry, growing the table first when it
// would be more than three quarters full.
static void add_entry(string_hash_table* t, string_hash_slot* s, const char* key, size_t len, uint32_t h,
                      void* value) {
  if ((t->count + 1) * 4 > (t->mask + 1) * 3) {
    grow(t);
    s = find_slot(t, key, len, h);
  }
  if (t->used == t->room) {
    t->room = t->room ? t->room * 2 : 64;
    t->entries = static_cast<string_hash_entry*>(xrealloc(t->entries, t->room * sizeof(string_hash_entry)));
  }
  t->entries[t->used] = string_hash_entry{key, value, (uint32_t)len};
  s->hash = h;
  s->entry = (uint32_t)++t->used;
  ++t->count;
}

const char* hash_add_new(string_hash_table* t, const char* key, void* value) {
  size_t len;
  uint32_t h;
  string_hash_slot* s = find_z(t, key, &len, &h);
  if (s->entry) return "exists";
  add_entry(t, s, key, len, h, value);
  return nullptr;
}

const char* hash_set(string_hash_table* t, const char* key, void* value) {
  size_t len;
  uint32_t h;
  string_hash_slot* s = find_z(t, key, &len, &h);
  if (s->entry)
    t->entries[s->entry - 1].value = value;
  else
    add_entry(t, s, key, len, h, value);
  return nullptr;
}

void* hash_swap_value(string_hash_table* t, const char* key, void* value) {
  size_t len;
  uint32_t h;
  string_hash_entry* e = entry_of(t, find_z(t, key, &len, &h));
  if (!e) return nullptr;
  void* old = e->value;
  e->value = value;
  return old;
}

void* hash_get(string_hash_table* t, const char* key) {
  if (t->count == 0) return nullptr;  // an empty table needs no hash
  size_t len;
  uint32_t h;
  string_hash_entry* e = entry_of(t, find_z(t, key, &len, &h));
  return e ? e->value : nullptr;
}

void* hash_get_len(string_hash_table* t, const char* key, size_t len) {
  if (t->count == 0) return nullptr;
  string_hash_entry* e = entry_of(t, find_slot(t, key, len, hash_string_key(key, len)));
  return e ? e->value : nullptr;
}

// Removes a key and moves later slots of its probe run back into the hole,
// so that every remaining key is still reached from its home slot. The
// entry itself is only marked unused.
void* hash_delete(string_hash_table* t, const char* key, bool release) {
  (void)release;
  size_t len;
  uint32_t h;
  string_hash_slot* s = find_z(t, key, &len, &h);
  string_hash_entry* e = entry_of(t, s);
  if (!e) return nullptr;
  void* value = e->value;
  e->key = nullptr;
  unsigned long hole = (unsigned long)(s - t->slots);
  for (unsigned long i = (hole + 1) & t->mask; t->slots[i].entry; i = (i + 1) & t->mask) {
    unsigned long home = t->slots[i].hash & t->mask;
    // The slot at i may fill the hole unless its home lies after the hole
    // on the way round to i.
    if (((i - home) & t->mask) >= ((i - hole) & t->mask)) {
      t->slots[hole] = t->slots[i];
      hole = i;
    }
  }
  t->slots[hole] = string_hash_slot{};
  --t->count;
  return value;
}

void hash_for_each(string_hash_table* t, void (*callback)(const char* key, void* value)) {
  for (unsigned long i = 0; i < t->used; ++i)
    if (t->entries[i].key) callback(t->entries[i].key, t->entries[i].value);
}

void hash_statistics_print(FILE*, const char*, string_hash_table*) {}
