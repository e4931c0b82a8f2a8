// Name-keyed tables: fixed bucket count, keys not copied, hits moved to the front.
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

string_hash_table* hash_table_create_sized(unsigned long buckets) {
  string_hash_table* t = static_cast<string_hash_table*>(xmalloc(sizeof(string_hash_table)));
  t->size = buckets ? buckets : 1;
  t->buckets = static_cast<string_hash_entry**>(xcalloc(t->size, sizeof(string_hash_entry*)));
  t->pool = new std::vector<void*>;
  return t;
}

string_hash_table* hash_table_create() { return hash_table_create_sized(default_size); }

void hash_table_destroy(string_hash_table* t) {
  for (void* p : *t->pool) free(p);
  delete t->pool;
  free(t->buckets);
  free(t);
}

// Finds the entry of a key given by its first len characters; a hit that is
// not at the head of its bucket is moved there.
static string_hash_entry* lookup(string_hash_table* t, const char* key, size_t len, uint32_t* hash_out,
                                 string_hash_entry*** bucket_out) {
  uint32_t h = hash_string_key(key, len);
  string_hash_entry** bucket = &t->buckets[h % t->size];
  if (hash_out) *hash_out = h;
  if (bucket_out) *bucket_out = bucket;
  string_hash_entry* prev = nullptr;
  for (string_hash_entry* e = *bucket; e; prev = e, e = e->next) {
    if (e->hash == h && strncmp(e->key, key, len) == 0 && e->key[len] == 0) {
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

static void add_entry(string_hash_table* t, string_hash_entry** bucket, const char* key, uint32_t h,
                      void* value) {
  string_hash_entry* e = static_cast<string_hash_entry*>(xmalloc(sizeof(string_hash_entry)));
  t->pool->push_back(e);
  e->key = key;
  e->hash = h;
  e->value = value;
  e->next = *bucket;
  *bucket = e;
}

const char* hash_add_new(string_hash_table* t, const char* key, void* value) {
  uint32_t h;
  string_hash_entry** bucket;
  if (lookup(t, key, strlen(key), &h, &bucket)) return "exists";
  add_entry(t, bucket, key, h, value);
  return nullptr;
}

const char* hash_set(string_hash_table* t, const char* key, void* value) {
  uint32_t h;
  string_hash_entry** bucket;
  if (string_hash_entry* e = lookup(t, key, strlen(key), &h, &bucket)) {
    e->value = value;
    return nullptr;
  }
  add_entry(t, bucket, key, h, value);
  return nullptr;
}

void* hash_swap_value(string_hash_table* t, const char* key, void* value) {
  string_hash_entry* e = lookup(t, key, strlen(key), nullptr, nullptr);
  if (!e) return nullptr;
  void* old = e->value;
  e->value = value;
  return old;
}

void* hash_get(string_hash_table* t, const char* key) {
  string_hash_entry* e = lookup(t, key, strlen(key), nullptr, nullptr);
  return e ? e->value : nullptr;
}

void* hash_get_len(string_hash_table* t, const char* key, size_t len) {
  string_hash_entry* e = lookup(t, key, len, nullptr, nullptr);
  return e ? e->value : nullptr;
}

void* hash_delete(string_hash_table* t, const char* key, bool release) {
  string_hash_entry** bucket;
  string_hash_entry* e = lookup(t, key, strlen(key), nullptr, &bucket);
  if (!e) return nullptr;
  kesh_assert(*bucket == e);
  *bucket = e->next;
  (void)release;
  return e->value;
}

void hash_for_each(string_hash_table* t, void (*callback)(const char* key, void* value)) {
  for (unsigned long i = 0; i < t->size; ++i)
    for (string_hash_entry* e = t->buckets[i]; e; e = e->next) callback(e->key, e->value);
}

void hash_statistics_print(FILE*, const char*, string_hash_table*) {}
