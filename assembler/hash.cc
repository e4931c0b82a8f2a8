// Name-keyed tables: chained buckets, keys not copied, hits moved to the front.
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"

static unsigned long default_size = 65537;

void hash_set_default_size(unsigned long n) { default_size = ozmo_hash_set_default_size((unsigned)n); }

unsigned long hash_default_size() { return default_size; }

// FNV-1a: names that differ in one character (.Ltmp12, .Ltmp13 ...) land in
// different buckets and rarely share a full hash.
uint32_t hash_string_key(const char* key, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; ++i) h = (h ^ (unsigned char)key[i]) * 16777619u;
  return h;
}

// Hash and length of a NUL-terminated key in one pass.
static inline uint32_t hash_string_key_z(const char* key, size_t* len_out) {
  uint32_t h = 2166136261u;
  const char* p = key;
  for (; *p; ++p) h = (h ^ (unsigned char)*p) * 16777619u;
  *len_out = (size_t)(p - key);
  return h;
}

// A table asked for more buckets than this starts with this many and grows
// fourfold, up to the size asked for, each time it holds more entries than
// buckets.
static const unsigned long first_size = 1021;

static string_hash_table* create_table(unsigned long buckets, unsigned long full) {
  string_hash_table* t = static_cast<string_hash_table*>(xmalloc(sizeof(string_hash_table)));
  t->full_size = full ? full : 1;
  t->size = buckets ? buckets : 1;
  t->count = 0;
  t->buckets = static_cast<string_hash_entry**>(xcalloc(t->size, sizeof(string_hash_entry*)));
  t->pool = new std::vector<void*>;
  t->free_entry = nullptr;
  t->free_count = 0;
  return t;
}

string_hash_table* hash_table_create_sized(unsigned long buckets) {
  return create_table(buckets < first_size ? buckets : first_size, buckets);
}

string_hash_table* hash_table_create() { return hash_table_create_sized(default_size); }

void hash_table_destroy(string_hash_table* t) {
  for (void* p : *t->pool) free(p);
  delete t->pool;
  free(t->buckets);
  free(t);
}

// Whether the stored NUL-terminated key is the len characters at key: read
// no further than its end or one past the length sought.
static inline bool same_key(const char* stored, const char* key, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (stored[i] != key[i] || stored[i] == '\0') return false;
  return stored[len] == '\0';
}

static inline string_hash_entry* lookup_hashed(string_hash_table* t, const char* key, size_t len, uint32_t h,
                                               string_hash_entry*** bucket_out) {
  string_hash_entry** bucket = &t->buckets[h % t->size];
  if (bucket_out) *bucket_out = bucket;
  string_hash_entry* prev = nullptr;
  for (string_hash_entry* e = *bucket; e; prev = e, e = e->next) {
    // Equal hashes may still be keys of other lengths.
    if (e->hash == h && same_key(e->key, key, len)) {
      if (prev) {
        prev->next = e->next;
        e->next = *bucket;
        *bucket = e;
      }
      return e;
    }
  }
  return nullptr;
}

// Finds the entry of a key given by its first len characters; a hit that is
// not at the head of its bucket is moved there.
static string_hash_entry* lookup(string_hash_table* t, const char* key, size_t len, uint32_t* hash_out,
                                 string_hash_entry*** bucket_out) {
  uint32_t h = hash_string_key(key, len);
  if (hash_out) *hash_out = h;
  return lookup_hashed(t, key, len, h, bucket_out);
}

// The same for a NUL-terminated key.
static string_hash_entry* lookup_z(string_hash_table* t, const char* key, uint32_t* hash_out,
                                   string_hash_entry*** bucket_out) {
  size_t len;
  uint32_t h = hash_string_key_z(key, &len);
  if (hash_out) *hash_out = h;
  return lookup_hashed(t, key, len, h, bucket_out);
}

// Rehashes into more buckets.
static void grow(string_hash_table* t) {
  unsigned long n = t->size * 4 + 1;
  if (n > t->full_size || n < t->size) n = t->full_size;
  string_hash_entry** buckets = static_cast<string_hash_entry**>(xcalloc(n, sizeof(string_hash_entry*)));
  // Walk each old chain from its tail so that entries keep their relative
  // order (most recently used first) in the new chains.
  std::vector<string_hash_entry*> chain;
  for (unsigned long i = 0; i < t->size; ++i) {
    chain.clear();
    for (string_hash_entry* e = t->buckets[i]; e; e = e->next) chain.push_back(e);
    for (size_t k = chain.size(); k-- > 0;) {
      string_hash_entry* e = chain[k];
      string_hash_entry** b = &buckets[e->hash % n];
      e->next = *b;
      *b = e;
    }
  }
  free(t->buckets);
  t->buckets = buckets;
  t->size = n;
}

static string_hash_entry* new_entry(string_hash_table* t) {
  if (t->free_count == 0) {
    // Blocks of entries, not one allocation each: a table of fixed names
    // (mnemonics, directives) is filled at every start.
    unsigned n = t->count < 64 ? 64 : t->count < 1024 ? (unsigned)t->count : 1024;
    t->free_entry = static_cast<string_hash_entry*>(xmalloc(n * sizeof(string_hash_entry)));
    t->pool->push_back(t->free_entry);
    t->free_count = n;
  }
  --t->free_count;
  return t->free_entry++;
}

static void add_entry(string_hash_table* t, string_hash_entry** bucket, const char* key, uint32_t h,
                      void* value) {
  if (t->count >= t->size && t->size < t->full_size) {
    grow(t);
    bucket = &t->buckets[h % t->size];
  }
  string_hash_entry* e = new_entry(t);
  ++t->count;
  e->key = key;
  e->hash = h;
  e->value = value;
  e->next = *bucket;
  *bucket = e;
}

const char* hash_add_new(string_hash_table* t, const char* key, void* value) {
  uint32_t h;
  string_hash_entry** bucket;
  if (lookup_z(t, key, &h, &bucket)) return "exists";
  add_entry(t, bucket, key, h, value);
  return nullptr;
}

const char* hash_set(string_hash_table* t, const char* key, void* value) {
  uint32_t h;
  string_hash_entry** bucket;
  if (string_hash_entry* e = lookup_z(t, key, &h, &bucket)) {
    e->value = value;
    return nullptr;
  }
  add_entry(t, bucket, key, h, value);
  return nullptr;
}

void* hash_swap_value(string_hash_table* t, const char* key, void* value) {
  string_hash_entry* e = lookup_z(t, key, nullptr, nullptr);
  if (!e) return nullptr;
  void* old = e->value;
  e->value = value;
  return old;
}

void* hash_get(string_hash_table* t, const char* key) {
  if (t->count == 0) return nullptr;  // an empty table needs no hash
  string_hash_entry* e = lookup_z(t, key, nullptr, nullptr);
  return e ? e->value : nullptr;
}

void* hash_get_len(string_hash_table* t, const char* key, size_t len) {
  if (t->count == 0) return nullptr;
  string_hash_entry* e = lookup(t, key, len, nullptr, nullptr);
  return e ? e->value : nullptr;
}

void* hash_delete(string_hash_table* t, const char* key, bool release) {
  string_hash_entry** bucket;
  string_hash_entry* e = lookup_z(t, key, nullptr, &bucket);
  if (!e) return nullptr;
  kesh_assert(*bucket == e);
  *bucket = e->next;
  --t->count;
  (void)release;
  return e->value;
}

void hash_for_each(string_hash_table* t, void (*callback)(const char* key, void* value)) {
  for (unsigned long i = 0; i < t->size; ++i)
    for (string_hash_entry* e = t->buckets[i]; e; e = e->next) callback(e->key, e->value);
}

void hash_statistics_print(FILE*, const char*, string_hash_table*) {}
