#include "diagnostics/source_cache.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"

namespace {

struct File_entry {
  const char* path = nullptr;
  unsigned use_count = 0;
  std::string data;
  std::vector<size_t> line_starts;  // offsets of each line's first byte
  bool missing_trailing_newline = true;
};

constexpr int cache_size = 16;
std::vector<File_entry>* cache = nullptr;

File_entry* find(const char* path) {
  if (path == nullptr || cache == nullptr) return nullptr;
  File_entry* hit = nullptr;
  for (File_entry& e : *cache)
    if (e.path != nullptr && strcmp(e.path, path) == 0) {
      ++e.use_count;
      hit = &e;
    }
  if (hit != nullptr) ++hit->use_count;
  return hit;
}

File_entry* add(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return nullptr;
  if (cache == nullptr) cache = new std::vector<File_entry>(cache_size);
  // The least used entry, an empty one before any used one.
  File_entry* victim = &(*cache)[0];
  unsigned highest = 0;
  for (File_entry& e : *cache) {
    if (e.use_count > highest) highest = e.use_count;
    if (e.path == nullptr) {
      if (victim->path != nullptr) victim = &e;
      break;
    }
    if (e.use_count < victim->use_count) victim = &e;
  }
  File_entry& e = *victim;
  e = File_entry();
  e.path = path;
  e.use_count = highest + 1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) e.data.append(buf, n);
  fclose(f);
  size_t pos = 0;
  while (pos < e.data.size()) {
    e.line_starts.push_back(pos);
    size_t nl = e.data.find('\n', pos);
    if (nl == std::string::npos) {
      e.missing_trailing_newline = true;
      break;
    }
    e.missing_trailing_newline = false;
    pos = nl + 1;
  }
  return &e;
}

File_entry* find_or_add(const char* path) {
  File_entry* e = find(path);
  return e != nullptr ? e : add(path);
}

}  // namespace

const char* source_line_fetch(const char* path, int n, int* length) {
  if (n <= 0) return nullptr;
  File_entry* e = find_or_add(path);
  if (e == nullptr || static_cast<size_t>(n) > e->line_starts.size()) return nullptr;
  size_t start = e->line_starts[n - 1];
  size_t end = e->data.find('\n', start);
  if (end == std::string::npos) end = e->data.size();
  *length = static_cast<int>(end - start);
  return e->data.data() + start;
}

bool file_missing_trailing_newline(const char* path) {
  File_entry* e = find_or_add(path);
  return e != nullptr && e->missing_trailing_newline;
}

void diagnostics_file_cache_forcibly_evict_file(const char* path) {
  DIAG_ASSERT(path != nullptr);
  File_entry* e = find(path);
  if (e != nullptr) *e = File_entry();
}

void file_cache_release() {
  delete cache;
  cache = nullptr;
}

source_position location_expand(source_location loc) {
  source_position pos = linemap_expand(the_line_table, loc);
  if (adhoc_location_locus(the_line_table, loc) == BUILTINS_LOCATION) pos.file = _("<built-in>");
  return pos;
}

bool location_is_builtin(source_location loc) {
  return adhoc_location_locus(the_line_table, loc) == BUILTINS_LOCATION;
}
