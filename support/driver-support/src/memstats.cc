// Allocation statistics per source location, with the templated hash
// table.  Nothing in the driver enables them: the maps are built before
// main and freed at exit, and the report is never asked for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver-support/open_hash_table.h"

unsigned hash_table_higher_prime_index(uint64_t n) {
  int i = htab_prime_search(n);
  SUPPORT_ASSERT(i >= 0, "hash-table", 96, "hash_table_higher_prime_index");
  return static_cast<unsigned>(i);
}

namespace {

struct Location_key {
  const char* file;
  const char* function;
  int line;
  int origin;
};

struct Usage {
  long allocated;
  long times;
  long peak;
  long instances;
  long items;
  long peak_items;
};

struct Location_entry {
  Location_key* key;
  Usage* usage;
};

struct Object_entry {
  const void* key;
  Usage* usage;
  size_t size;
};

uint32_t pointer_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

struct Location_traits {
  static Location_key* key_of(const Location_entry& e) { return e.key; }
  static uint32_t hash(const Location_key* k) {
    uint32_t f = pointer_word(k->file), g = pointer_word(k->function);
    uint32_t h = hash_mix_bytes(&f, sizeof f, 0);
    h = hash_mix_bytes(&g, sizeof g, h);
    return hash_mix_step(0x9e3779b9u, static_cast<uint32_t>(k->line), h);
  }
  static bool equal(const Location_key* a, const Location_key* b) {
    return a->file == b->file && a->function == b->function && a->line == b->line;
  }
};

struct Object_traits {
  static const void* key_of(const Object_entry& e) { return e.key; }
  static uint32_t hash(const void* k) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k) >> 3);
  }
  static bool equal(const void* a, const void* b) { return a == b; }
};

struct memory_usage_table {
  open_hash_table<Location_entry, Location_traits> locations{13};
  open_hash_table<Object_entry, Object_traits> objects{13};
  open_hash_table<Object_entry, Object_traits> reverse{13};

  ~memory_usage_table() {
    for (size_t i = 0; i < locations.size; ++i)
      if (decltype(locations)::is_live(locations.entries[i])) {
        delete locations.entries[i].key;
        delete locations.entries[i].usage;
      }
  }
};

memory_usage_table* vec_table = nullptr;
memory_usage_table* hash_table_table = nullptr;

struct Registries {
  Registries() {
    vec_table = new memory_usage_table();
    hash_table_table = new memory_usage_table();
    atexit([] {
      delete vec_table;
      vec_table = nullptr;
      delete hash_table_table;
      hash_table_table = nullptr;
    });
  }
} registries;

Usage* usage_for(memory_usage_table* t, int origin) {
  Location_key* key = new Location_key{nullptr, nullptr, 0, origin};
  Location_entry* e = t->locations.slot_for_hash(key, Location_traits::hash(key), true);
  if (e->key != nullptr) {
    ++e->usage->instances;
    delete key;
    return e->usage;
  }
  *e = {key, new Usage{}};
  return e->usage;
}

void register_object(memory_usage_table* t, const void* object, size_t size, size_t elements,
                     int origin) {
  Usage* u = usage_for(t, origin);
  Object_entry* e = t->objects.slot_for_hash(object, Object_traits::hash(object), true);
  *e = {object, u, size};
  ++u->times;
  u->allocated += static_cast<long>(size);
  if (u->allocated > u->peak) u->peak = u->allocated;
  u->items += static_cast<long>(elements);
  if (u->items > u->peak_items) u->peak_items = u->items;
}

void release_object(memory_usage_table* t, const void* object, size_t size, bool remove) {
  Object_entry* e = t->objects.slot_for_hash(object, Object_traits::hash(object), false);
  if (e == nullptr) return;
  SUPPORT_ASSERT(e->usage->allocated >= static_cast<long>(size), "mem-stats", 151,
                 "release_overhead");
  e->usage->allocated -= static_cast<long>(size);
  if (remove) {
    e->key = reinterpret_cast<const void*>(1);
    ++t->objects.n_deleted;
  }
}

}  // namespace

void hash_table_usage_register(const void* table, size_t bytes) {
  if (hash_table_table != nullptr) register_object(hash_table_table, table, bytes, 0, 4);
}

void hash_table_usage_release(const void* table, size_t bytes) {
  if (hash_table_table != nullptr) release_object(hash_table_table, table, bytes, false);
}

void vec_usage_register(const void* object, size_t size, size_t elements) {
  if (vec_table != nullptr) register_object(vec_table, object, size, elements, 3);
}

void vec_usage_release(const void* object, size_t size, bool remove) {
  if (vec_table != nullptr) release_object(vec_table, object, size, remove);
}

void vec_usage_report() {
  if (vec_table == nullptr) return;
  std::vector<std::pair<const Location_key*, const Usage*>> rows;
  long total_allocated = 0, total_times = 0, total_items = 0;
  for (size_t i = 0; i < vec_table->locations.size; ++i) {
    const Location_entry& e = vec_table->locations.entries[i];
    if (!decltype(vec_table->locations)::is_live(e) || e.key->origin != 3) continue;
    rows.push_back({e.key, e.usage});
    total_allocated += e.usage->allocated;
    total_times += e.usage->times;
    total_items += e.usage->items;
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.second->allocated != b.second->allocated) return a.second->allocated > b.second->allocated;
    if (a.second->peak != b.second->peak) return a.second->peak > b.second->peak;
    return a.second->times > b.second->times;
  });
  std::string dashes(140, '-');
  fprintf(stderr, "\n%-48s %11s%15s%10s%17s%11s\n", "Heap vectors", "Leak", "Peak", "Times",
          "Leak items", "Peak items");
  fprintf(stderr, "%s\n", dashes.c_str());
  for (const auto& [key, u] : rows) {
    const char* file = key->file ? key->file : "";
    const char* cut = strstr(file, "halc/");
    char where[256];
    snprintf(where, sizeof where, "%s:%i (%s)", cut ? cut + 5 : file, key->line,
             key->function ? key->function : "");
    where[48] = '\0';
    fprintf(stderr, "%-48s %10li:%4.1f%%%10li%10li:%4.1f%%%11li%11li\n", where, u->allocated,
            total_allocated ? 100.0 * u->allocated / total_allocated : 0.0, u->peak, u->times,
            total_times ? 100.0 * u->times / total_times : 0.0, u->items, u->peak_items);
  }
  fprintf(stderr, "%s\n", dashes.c_str());
  fprintf(stderr, "%s%55li%25li%17li\n", "Total", total_allocated, total_times, total_items);
  fprintf(stderr, "%s\n", dashes.c_str());
  fprintf(stderr, "\n");
}
