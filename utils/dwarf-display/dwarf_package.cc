// Package index sections (.debug_cu_index, .debug_tu_index): their display,
// and the sets of sections that belong to one unit of a package.
#include <cstring>
#include <vector>

#include "dwarf_internal.h"

namespace dwarf_display {

std::vector<Package_unit_set> package_cu_sets, package_tu_sets;
static std::vector<uint32_t> section_index_pool;
static int package_indexes_state = -1;

static const char* sect_name(unsigned version, uint64_t n) {
  static char buf[16];
  // DWARF 5 renumbered the section kinds.
  static const char* const v2[] = {nullptr, "info", "types", "abbrev", "line", "loc", "str_off", "macinfo", "macro"};
  static const char* const v5[] = {nullptr, "info", nullptr, "abbrev", "line", "loclists", "str_off", "macro", "rnglists"};
  const char* const* t = version >= 5 ? v5 : v2;
  if (n >= 1 && n <= 8 && t[n]) return t[n];
  snprintf(buf, sizeof buf, "%d", int(n));
  return buf;
}

// Keeps one index of a version 1 pool while the section's room lasts.
static bool keep_pool_index(uint32_t shndx, uint64_t* room) {
  if (*room == 0) {
    error(_("Internal error: out of space in the shndx pool.\n"));
    return false;
  }
  --*room;
  section_index_pool.push_back(shndx);
  return true;
}

static int process_package_index_section(debug_section_entry* row, bool print) {
  const unsigned char* start = row->start;
  if (!start || row->size == 0) {
    warn(_("Section %s is empty\n"), row->name);
    return 0;
  }
  // The header is 16 bytes; an index without units (a package without type
  // units has such a .debug_tu_index) is that header alone.
  if (row->size < 16) {
    warn(_("Section %s is too small to contain a CU/TU header\n"), row->name);
    return 0;
  }
  const unsigned char* end = start + row->size;
  uint32_t version = uint32_t(get_bounded_value(start, 4, end));
  // A DWARF 5 index has a 2-byte version and 2 bytes of padding.
  if ((version & 0xffff) == 5) version = 5;
  uint32_t ncols = version >= 2 ? uint32_t(get_bounded_value(start + 4, 4, end)) : 0;
  uint32_t nused = uint32_t(get_bounded_value(start + 8, 4, end));
  uint32_t nslots = uint32_t(get_bounded_value(start + 12, 4, end));
  uint64_t index_off = 16 + 8ull * nslots, pool_off = index_off + 4ull * nslots;
  if (nslots && index_off == 16) {
    warn(_("Section %s is too small for %d slots\n"), row->name, int(nslots));
    return 0;
  }
  if (print) {
    printf(_("Contents of the %s section:\n\n"), row->name);
    printf(_("  Version:                 %d\n"), int(version));
    if (version >= 2) printf(_("  Number of columns:       %d\n"), int(ncols));
    printf(_("  Number of used entries:  %d\n"), int(nused));
    printf(_("  Number of slots:         %d\n\n"), int(nslots));
  }
  if (pool_off > row->size) {
    warn(_("Section %s too small for %d hash table entries\n"), row->name, int(nslots));
    return 0;
  }
  const unsigned char* hashes = start + 16;
  const unsigned char* indexes = start + index_off;
  const unsigned char* pool = start + pool_off;
  char pair[64];
  auto signature = [&](unsigned slot) {
    uint64_t v = get_bounded_value(hashes + 8ull * slot, 8, end);
    return format_hex_pair(v >> 32, v & 0xffffffff, pair);
  };
  if (version == 1) {
    // The lists of a well-formed index lie apart in the pool, so the kept
    // indexes, terminators included, are at most the pool's words; slots
    // that share a list could otherwise keep it over and over.
    uint64_t room = (row->size - pool_off) / 4;
    for (uint32_t s = 0; s < nslots; ++s) {
      if (get_bounded_value(hashes + 8ull * s, 8, end) == 0) continue;
      uint32_t j = uint32_t(get_bounded_value(indexes + 4ull * s, 4, end));
      uint64_t list = pool_off + 4ull * j;
      if (print) printf(_("  [%3d] Signature:  0x%s  Sections: "), int(s), signature(s));
      for (;;) {
        if (list + 4 > row->size) {
          warn(_("Section %s too small for shndx pool\n"), row->name);
          return 0;
        }
        uint32_t shndx = uint32_t(get_bounded_value(start + list, 4, end));
        list += 4;
        if (shndx == 0) break;
        if (print) {
          printf(" %d", int(shndx));
        } else if (!keep_pool_index(shndx, &room)) {
          return 0;
        }
      }
      if (print) putchar('\n');
      else if (!keep_pool_index(0, &room)) return 0;
    }
  } else if (version == 2 || version == 5) {
    uint64_t offsets_off = pool_off + 4ull * ncols;
    uint64_t table_bytes = 4ull * ncols * nused;
    if (ncols > 0xffff || offsets_off + 2 * table_bytes > row->size) {
      if (ncols > 0xffff) warn(_("Overlarge number of columns: %x\n"), ncols);
      else warn(_("Section %s too small for offset and size tables\n"), row->name);
      return 0;
    }
    // Each used entry has a slot of its own. Without columns the tables
    // take no room, and the slots are what bounds the count that the
    // unit sets are made for.
    if (nused > nslots) {
      warn(_("Section %s has more used entries (%u) than slots (%u)\n"), row->name, nused, nslots);
      return 0;
    }
    const unsigned char* offsets = start + offsets_off;
    const unsigned char* sizes = offsets + table_bytes;
    bool tu = strcmp(row->name, ".debug_tu_index") == 0;
    std::vector<Package_unit_set>& sets = tu ? package_tu_sets : package_cu_sets;
    if (!print) sets.assign(nused, Package_unit_set{});
    for (int pass = 0; pass < 2; ++pass) {
      if (print) {
        if (pass == 1) putchar('\n');
        printf(pass == 0 ? _("  Offset table\n") : _("  Size table\n"));
        printf("  slot  %-16s  ", tu ? _("signature") : _("dwo_id"));
        for (uint32_t c = 0; c < ncols; ++c) printf(" %8s", sect_name(version, get_bounded_value(pool + 4ull * c, 4, end)));
        putchar('\n');
      }
      const unsigned char* table = pass == 0 ? offsets : sizes;
      for (uint32_t s = 0; s < nslots; ++s) {
        uint32_t r = uint32_t(get_bounded_value(indexes + 4ull * s, 4, end));
        if (r == 0) continue;
        if (r > nused) {
          warn(_("Row index (%u) is larger than number of used entries (%u)\n"), r, nused);
          return 0;
        }
        if (!print && pass == 0) sets[r - 1].signature = get_bounded_value(hashes + 8ull * s, 8, end);
        const unsigned char* vals = table + 4ull * ncols * (r - 1);
        if (print) printf("  [%3d] 0x%s", int(s), signature(s));
        for (uint32_t c = 0; c < ncols; ++c) {
          uint32_t v = uint32_t(get_bounded_value(vals + 4ull * c, 4, end));
          if (print) {
            printf(" %8d", int(v));
            continue;
          }
          uint32_t kind = uint32_t(get_bounded_value(pool + 4ull * c, 4, end));
          if (kind >= 9) {
            warn(_("Overlarge Dwarf section index detected: %u\n"), kind);
            continue;
          }
          if (pass == 0) sets[r - 1].offset[kind] = v;
          else sets[r - 1].size[kind] = v;
        }
        if (print) putchar('\n');
      }
    }
  } else if (print) {
    printf(_("  Unsupported version (%d)\n"), int(version));
  }
  if (print) putchar('\n');
  return 1;
}

int show_package_index_section(debug_section_entry* row, void*) { return process_package_index_section(row, true); }

int load_package_indexes(void* file) {
  if (package_indexes_state != -1) return package_indexes_state;
  package_indexes_state = 1;
  if (tool.fetch_debug_section(cu_index, file) && !process_package_index_section(&debug_section_table[cu_index], false))
    package_indexes_state = 0;
  if (tool.fetch_debug_section(tu_index, file) && !process_package_index_section(&debug_section_table[tu_index], false))
    package_indexes_state = 0;
  return package_indexes_state;
}

const uint32_t* find_package_section_set(void* file, unsigned section_index) {
  if (!load_package_indexes(file) || section_index_pool.empty()) return nullptr;
  for (size_t i = 0; i < section_index_pool.size(); ++i)
    if (section_index_pool[i] == section_index) {
      while (i > 0 && section_index_pool[i - 1] != 0) --i;
      return &section_index_pool[i];
    }
  return nullptr;
}

// The indexes describe one package file: the next file starts afresh.
void forget_package_indexes() {
  package_cu_sets.clear();
  package_tu_sets.clear();
  section_index_pool.clear();
  package_indexes_state = -1;
}

}  // namespace dwarf_display
