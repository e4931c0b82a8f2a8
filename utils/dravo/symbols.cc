// Symbol tables, the version of a dynamic symbol, and the hash histograms.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "dravo.h"

namespace dravo {

// Returns one Elf_symbol per table entry in an array the caller frees, with *count set to match. A
// null result always comes with *count 0. An empty section gives null without a message, while the
// failures found here are reported first. The on-disk entries are read into a raw block and
// converted one by one, so callers never depend on the file's class or byte order.
Elf_symbol* read_symbols(const Section* s, uint64_t* count) {
  *count = 0;
  unsigned E = fs.is32 ? 16 : 24;
  if (s->sh_size == 0) return nullptr;
  // Both tests guard the division below: a zero sh_entsize cannot divide, and a section smaller
  // than one entry would give a count of 0.
  if (s->sh_entsize == 0 || s->sh_size < s->sh_entsize) {
    error(_("Section %s has an invalid sh_entsize of 0x%lx\n"), section_display_name(s),
          (unsigned long)s->sh_entsize);
    return nullptr;
  }
  if (s->sh_size > fs.read_bound) {
    error(_("Section %s has an invalid sh_size of 0x%lx\n"), section_display_name(s),
          (unsigned long)s->sh_size);
    return nullptr;
  }
  uint64_t n = s->sh_size / s->sh_entsize;
  // Catches entries too small for the class's symbol record. In a 32-bit file, sh_size 80 with
  // sh_entsize 8 gives n = 10, and 10 * 16 = 160 exceeds 81. Entries larger than the record pass,
  // because the conversion loop steps by sh_entsize and not by E.
  if (n * E > s->sh_size + 1) {
    error(_("Size (0x%lx) of section %s is not a multiple of its sh_entsize (0x%lx)\n"),
          (unsigned long)s->sh_size, section_display_name(s), (unsigned long)s->sh_entsize);
    return nullptr;
  }
  unsigned char* raw = read_file_block(nullptr, s->sh_offset, 1, s->sh_size, _("symbols"));
  if (!raw) return nullptr;
  unsigned char* shndx = nullptr;
  unsigned self = section_index(s);
  for (unsigned x : fs.extended_index_sections) {
    const Section& xs = fs.sections[x];
    // An extended index section belongs to the symbol table its sh_link names. If several name
    // this one, the last is kept, and the block read for the earlier one is freed first.
    if (xs.sh_link != self) continue;
    free(shndx);
    shndx = read_file_block(nullptr, xs.sh_offset, 1, xs.sh_size, _("symbol table section indicies"));
    if (!shndx) {
      free(raw);
      return nullptr;
    }
    // There must be one 4-byte index per symbol, since the conversion loop reads shndx + i * 4 for
    // any i below n.
    if (xs.sh_size / 4 < n) {
      error(_("Index section %s has an sh_size of 0x%lx - expected 0x%lx\n"),
            section_display_name(&xs), (unsigned long)xs.sh_size, (unsigned long)s->sh_size);
      free(raw);
      free(shndx);
      return nullptr;
    }
  }
  // The allocator is passed a 32-bit count, so a larger n takes the out-of-memory path instead of
  // being cut to its low 32 bits.
  Elf_symbol* syms = n >> 32 ? nullptr
                             : static_cast<Elf_symbol*>(alloc_array_or_null(uint32_t(n), sizeof(Elf_symbol)));
  if (!syms) {
    error(_("Out of memory reading %lu symbols\n"), (unsigned long)n);
    free(raw);
    free(shndx);
    return nullptr;
  }
  for (uint64_t i = 0; i < n; ++i) {
    const unsigned char* p = raw + i * s->sh_entsize;
    const elf::Sym y = records().sym(p);
    // The section index widened: an escape read from the index section, the
    // reserved indexes moved to the top of the 32-bit range.
    uint32_t ndx = y.st_shndx;
    // Only the value 0xffff is looked up in the index section. Other reserved values are shifted
    // up, so 0xfff1 becomes 0xfffffff1 and cannot be confused with a real section 0xfff1 that came
    // through the index section. Without an index section 0xffff is shifted as well.
    if (ndx == 0xffff && shndx) ndx = uint32_t(get_value(shndx + i * 4, 4));
    else if (ndx >= 0xff00) ndx += 0xffff0000;
    syms[i] = {y.st_value, y.st_size, y.st_name, y.st_info, y.st_other, ndx};
  }
  free(raw);
  free(shndx);
  *count = n;
  return syms;
}

// ---------------------------------------------------------------- versions

// Walks of the version chains take at most this many steps: the chains of
// real files are a few dozen entries long, and a hostile file cannot make
// one lookup cost more.
constexpr unsigned max_version_steps = 4096;

// What one version index resolves to, found once per object.
struct Version_lookup {
  // The definition and need results are kept apart because one index may be found in both chains;
  // symbol_version_suffix picks between them for each symbol.
  bool def_found = false;     // a definition with that index was found
  bool def_aux_read = false;  // and its auxiliary entry could be read
  uint32_t vda_name = 0;
  // vna_name and vna_other mean something only when this is set.
  bool need_found = false;
  uint32_t vna_name = 0;
  unsigned vna_other = 0;
};

// Keyed by the raw 16-bit version value, including bit 15. Entries depend on the current
// fs.version_info, so they must not outlive the object they were found in. Unsuccessful lookups
// are stored too, which spares later symbols from walking the chains again.
static std::unordered_map<unsigned, Version_lookup> version_cache;

static bool read_block(unsigned char* buf, uint64_t off, uint64_t n, const char* purpose) {
  return read_file_block(buf, off, 1, n, purpose) != nullptr;
}

// Searches the definition chain first and then, whatever that gave, the need chain. The result
// does not depend on a particular symbol, which is what allows it to be cached by v alone.
static Version_lookup lookup_version(unsigned v) {
  Version_lookup r;
  unsigned char buf[20];
  if (fs.version_info[3]) {
    uint64_t off = address_to_file_offset(fs.version_info[3], 20);
    for (unsigned step = 0; step < max_version_steps; ++step) {
      // These start at zero in each step, so a failed read leaves next at 0 and ends the walk.
      unsigned ndx = 0, aux = 0, next = 0;
      if (read_block(buf, off, 20, _("version def"))) {
        ndx = unsigned(get_value(buf + 4, 2));
        aux = unsigned(get_value(buf + 12, 4));
        next = unsigned(get_value(buf + 16, 4));
      }
      // Definitions are compared without bit 15, so v = 0x8003 matches the definition numbered 3.
      // The need chain below compares the full value instead.
      if (ndx == (v & 0x7fff)) {
        r.def_found = true;
        unsigned char a[8];
        // Only the first auxiliary entry is read. The match ends the walk even if this read fails,
        // leaving def_found set and def_aux_read clear.
        if (read_block(a, off + aux, 8, _("version def aux"))) {
          r.def_aux_read = true;
          r.vda_name = uint32_t(get_value(a, 4));
        }
        break;
      }
      if (next == 0) break;
      off += next;
    }
  }
  if (!fs.version_info[1]) return r;
  uint64_t off = address_to_file_offset(fs.version_info[1], 16);
  unsigned steps = 0;
  // The outer and inner loops share one step counter, so the limit covers the need entries and
  // their auxiliaries together and not each list separately.
  while (steps++ < max_version_steps) {
    if (!read_block(buf, off, 16, _("version need"))) return r;
    uint64_t a = off + get_value(buf + 8, 4);
    while (steps++ < max_version_steps) {
      unsigned char x[16];
      if (!read_block(x, a, 16, _("version need aux (3)"))) break;
      uint32_t next = uint32_t(get_value(x + 12, 4));
      // The step to the next auxiliary is taken before the comparison; x still holds the current
      // entry, so the fields read below belong to it. Offsets are relative to the entry they are
      // stored in, not to the table.
      a += next;
      unsigned other = unsigned(get_value(x + 6, 2));
      if (other == v) {
        r.need_found = true;
        r.vna_name = uint32_t(get_value(x + 8, 4));
        r.vna_other = other;
        return r;
      }
      if (next == 0) break;
    }
    uint32_t vn_next = uint32_t(get_value(buf + 12, 4));
    if (vn_next == 0) return r;
    off += vn_next;
  }
  return r;
}

// Gives the version name to print after a symbol, or null for none. *kind is 0 for a needed
// version, 1 for a definition with bit 15 set and 2 for one without it. The outputs are written
// only when a name is returned, and *vna_other only with kind 0. The name usually points into
// strtab, so it must be used before that table is freed.
const char* symbol_version_suffix(bool is_dynamic, const char* strtab, uint64_t strtab_size,
                                  uint64_t index, const Elf_symbol& sym, int* kind,
                                  unsigned* vna_other) {
  if (!is_dynamic || !fs.version_info[15]) return nullptr;
  unsigned char w[2];
  // The size passed reaches from the table's start to the end of this symbol's 2-byte entry: index
  // 4 asks for 10 bytes and then reads at base + 8.
  uint64_t base = address_to_file_offset(fs.version_info[15], (index + 1) * 2);
  if (!read_file_block(w, base + 2 * index, 2, 1, _("version data"))) return nullptr;
  unsigned v = unsigned(get_value(w, 2));
  // Values 0 and 1 name no version, so they never reach the cache or the chains.
  if (v <= 1) return nullptr;
  auto it = version_cache.find(v);
  if (it == version_cache.end()) it = version_cache.emplace(v, lookup_version(v)).first;
  const Version_lookup& r = it->second;
  // An undefined symbol (section 0) goes straight to the needed versions. So does a symbol whose
  // name has the same string offset as the version, which keeps a version's own symbol from being
  // printed with its name repeated.
  if (sym.st_shndx != 0 && v != 0x8001 && r.def_found && r.def_aux_read && r.vda_name != sym.st_name) {
    *kind = (v & 0x8000) ? 1 : 2;
    return r.vda_name < strtab_size ? strtab + r.vda_name : _("<corrupt>");
  }
  if (!r.need_found) return nullptr;
  *kind = 0;
  *vna_other = r.vna_other;
  return r.vna_name < strtab_size ? strtab + r.vna_name : _("<corrupt>");
}

// Must run before symbols of another object are shown, because the same version number can stand
// for a different name there.
void forget_version_cache() { version_cache.clear(); }

// ---------------------------------------------------------------- display

static void print_visibility(const Elf_symbol& s) {
  unsigned vis = s.st_other & 3;
  if (fs.ident[elf::EI_OSABI] == 6) {
    // Here the whole st_other byte selects the text, whereas the general case below uses the low
    // two bits and shows the others in brackets. There st_other 0x62 prints visibility 2 followed
    // by the text for 0x60.
    unsigned o = s.st_other;
    const char* t = o == 4 ? "EXPORTED" : o == 5 ? "SINGLETON" : o == 6 ? "ELIMINATE"
                                                                    : symbol_visibility_text(o);
    printf(" %-7s", t);
    return;
  }
  printf(" %-7s", symbol_visibility_text(vis));
  if (s.st_other & ~3u) printf(" [%s] ", symbol_other_text(s.st_other & ~3u));
}

// Reads count words of size bytes at the current position and widens them to 64 bits, so the
// callers handle 4- and 8-byte tables alike. The caller must have set the position with seek_to
// and frees the result; null means failure.
static uint64_t* read_hash_words(uint64_t count, unsigned size) {
  // Testing this first keeps count * size from overflowing in the checks and allocations that
  // follow.
  if (count >> 32) {
    error(_("Size truncation prevents reading %llu elements of size %u\n"), (unsigned long long)count, size);
    return nullptr;
  }
  if (count * size > fs.read_bound) {
    error(_("Invalid number of dynamic entries: %llu\n"), (unsigned long long)count);
    return nullptr;
  }
  unsigned char* raw = static_cast<unsigned char*>(malloc(count * size + 1));
  if (!read_at_position(raw, count * size)) {
    error(_("Unable to read in %llu bytes of dynamic data\n"), (unsigned long long)(count * size));
    free(raw);
    return nullptr;
  }
  // At least one element is requested, since malloc(0) may return null and the callers would take
  // that for a failed read.
  uint64_t* v = static_cast<uint64_t*>(malloc((count ? count : 1) * sizeof(uint64_t)));
  for (uint64_t i = 0; i < count; ++i) v[i] = get_value(raw + i * size, size);
  free(raw);
  return v;
}

// Prints one row of the hash-based listing: symbol number si, bucket b, then the fields. A number
// beyond the loaded dynamic symbols, as a damaged chain can give, produces a placeholder row.
static void show_hashed_dynamic_symbol(uint64_t si, unsigned long b) {
  int n = print_address(si, address_decimal_5);
  if (n < 5) printf("%*s", 5 - n, "");
  printf(" %3lu: ", b);
  if (!fs.dynamic_symbols || si >= fs.num_dynamic_syms) {
    printf(_("<No info available for dynamic symbol number %lu>\n"), (unsigned long)si);
    return;
  }
  const Elf_symbol& s = fs.dynamic_symbols[si];
  print_address(s.st_value, address_full_hex);
  putchar(' ');
  print_address(s.st_size, address_decimal_5);
  printf(" %-7s", symbol_type_text(s.st_info & 0xf));
  printf(" %-6s", symbol_binding_text(s.st_info >> 4));
  print_visibility(s);
  printf(" %3.3s ", section_index_text(s.st_shndx));
  if (fs.dynamic_strings && s.st_name < fs.dynamic_strings_length)
    print_symbol(25, fs.dynamic_strings + s.st_name);
  else
    printf(_(" <corrupt: %14ld>"), long(s.st_name));
  putchar('\n');
}

// Sets the position that the following read_at_position calls start from. The offset found for the
// address is relative to the object, so archive_base is added: base 0x44 and offset 0x200 give
// 0x244. The position is changed even when false is returned.
static bool seek_to(uint64_t address, uint64_t size) {
  uint64_t off = address_to_file_offset(address, size);
  fs.position = fs.archive_base + off;
  if (fs.position > fs.file->size) {
    error(_("Unable to seek to start of dynamic information\n"));
    return false;
  }
  return true;
}

// Counts how many buckets have each chain length. maxlength must be at least the largest value in
// lengths, or the counting would write past the array, and nsyms must not be 0 because it is a
// divisor; callers pass 1 when no symbol was counted.
static void print_histogram(const char* title_fmt, uint64_t nbuckets, const uint64_t* lengths,
                            uint64_t maxlength, uint64_t nsyms, bool* ok, const char* oom) {
  printf(title_fmt, (unsigned long)nbuckets);
  printf(_(" Length  Number     %% of total  Coverage\n"));
  uint64_t* counts = static_cast<uint64_t*>(calloc(maxlength + 1, sizeof(uint64_t)));
  if (!counts) {
    error("%s", oom);
    *ok = false;
    return;
  }
  for (uint64_t b = 0; b < nbuckets; ++b) counts[lengths[b]]++;
  if (nbuckets > 0) {
    printf("      0  %-10lu (%5.1f%%)\n", (unsigned long)counts[0], counts[0] * 100.0 / nbuckets);
    uint64_t nzero = 0;
    for (uint64_t i = 1; i <= maxlength; ++i) {
      // Coverage is the running share of symbols in chains up to this length. For bucket lengths
      // 0, 1, 1, 2 there are 4 symbols: length 1 holds 50.0% of the buckets and covers 50.0%,
      // length 2 holds 25.0% and brings coverage to 100.0%.
      nzero += counts[i] * i;
      printf("%7lu  %-10lu (%5.1f%%)    %5.1f%%\n", (unsigned long)i, (unsigned long)counts[i],
             counts[i] * 100.0 / nbuckets, nzero * 100.0 / nsyms);
    }
  }
  free(counts);
}

static void show_symbol_section(const Section& s) {
  if (s.sh_entsize == 0) {
    printf(_("\nSymbol table '%s' has a sh_entsize of zero!\n"), section_display_name(&s));
    return;
  }
  printf(_("\nSymbol table '%s' contains %lu entries:\n"), section_display_name(&s),
         (unsigned long)(s.sh_size / s.sh_entsize));
  printf(fs.is32 ? _("   Num:    Value  Size Type    Bind   Vis      Ndx Name\n")
                 : _("   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"));
  uint64_t n;
  Elf_symbol* syms = read_symbols(&s, &n);
  if (!syms) return;
  const char* strtab = nullptr;
  uint64_t strtab_size = 0;
  // Set only when the string table is read here. The section-name table belongs to fs and must
  // survive the free at the end, so it is borrowed through strtab alone.
  char* owned = nullptr;
  if (s.sh_link == fs.e_shstrndx) {
    strtab = fs.string_table;
    strtab_size = fs.string_table_length;
  } else if (s.sh_link < fs.section_count) {
    const Section& t = fs.sections[s.sh_link];
    owned = reinterpret_cast<char*>(read_file_block(nullptr, t.sh_offset, 1, t.sh_size, _("string table")));
    strtab = owned;
    strtab_size = owned ? t.sh_size : 0;
  }
  bool dynamic = s.sh_type == elf::SHT_DYNSYM;
  for (uint64_t i = 0; i < n; ++i) {
    const Elf_symbol& y = syms[i];
    printf("%6d: ", int(i));
    print_address(y.st_value, address_full_hex);
    putchar(' ');
    print_address(y.st_size, address_decimal_5);
    printf(" %-7s", symbol_type_text(y.st_info & 0xf));
    printf(" %-6s", symbol_binding_text(y.st_info >> 4));
    print_visibility(y);
    printf(" %4s ", section_index_text(y.st_shndx));
    print_symbol(25, strtab && y.st_name < strtab_size ? strtab + y.st_name : _("<corrupt>"));
    int kind;
    unsigned vna;
    // kind and vna are uninitialised until a name is returned, so they may be read only inside the
    // test below.
    const char* v = symbol_version_suffix(dynamic, strtab, strtab_size, i, y, &kind, &vna);
    if (v) {
      if (kind == 0) printf("@%s (%d)", v, int(vna));
      else printf(kind == 1 ? "@%s" : "@@%s", v);
    }
    putchar('\n');
    // sh_info is the index of the first non-local symbol, so a local at or after it breaks the ELF
    // ordering rule. Two targets are exempt from the warning.
    if ((y.st_info >> 4) == elf::STB_LOCAL && i >= s.sh_info && fs.e_machine != elf::EM_MIPS &&
        fs.ident[elf::EI_OSABI] != 6)
      warn(_("local symbol %u found at index >= %s's sh_info value of %u\n"), unsigned(i),
           section_display_name(&s), s.sh_info);
  }
  free(owned);
  free(syms);
}

// Loads the hash tables first, then lists symbols, then prints the histograms from the same
// arrays. Returns false when a hash table that the dynamic view relies on cannot be loaded, when a
// bucket lies below the symbol base, or when histogram counts cannot be allocated. Failures inside
// a symbol section's listing do not change the result.
bool show_symbol_tables() {
  if (!opts.want_symbols && !opts.want_dynamic_symbols && !opts.want_histogram) return true;
  bool want_hash = opts.want_histogram ||
                   (opts.use_dynamic_info && !opts.want_dynamic_symbols && fs.dynamic_strings);
  unsigned hash_word = (fs.e_machine == 22 || fs.e_machine == 0xa390 || fs.e_machine == 0x9026) &&
                               fs.ident[elf::EI_CLASS] == 2 ? 8 : 4;
  uint64_t nbuckets = 0, nchains = 0;
  uint64_t *buckets = nullptr, *chains = nullptr;
  uint64_t ovek_bucket_count = 0, ovek_chain_count = 0, ovek_symbol_base = 0;
  uint64_t *ovek_buckets = nullptr, *ovek_chains = nullptr;
  bool ok = true;

  if (fs.dynamic_info[elf::DT_HASH] && want_hash) {
    bool failed = true;
    unsigned char nb[8], nc[8];
    // One seek serves the two counts and both arrays: the reads follow each other in file order,
    // bucket count, chain count, buckets, chains, so they cannot be rearranged.
    if (seek_to(fs.dynamic_info[elf::DT_HASH], 16)) {
      if (!read_at_position(nb, hash_word)) error(_("Failed to read in number of buckets\n"));
      else if (!read_at_position(nc, hash_word)) error(_("Failed to read in number of chains\n"));
      else {
        nbuckets = get_value(nb, hash_word);
        nchains = get_value(nc, hash_word);
        buckets = read_hash_words(nbuckets, hash_word);
        chains = buckets ? read_hash_words(nchains, hash_word) : nullptr;
        failed = !buckets || !chains;
      }
    }
    // With use_dynamic_info the failure ends the function. Otherwise the section listing can still
    // work, so the table is dropped; the counts are zeroed with the pointers so that later loops
    // do not touch null arrays.
    if (failed) {
      if (opts.use_dynamic_info) {
        free(buckets);
        free(chains);
        return false;
      }
      free(buckets);
      free(chains);
      buckets = chains = nullptr;
      nbuckets = nchains = 0;
    }
  }
  if (fs.dynamic_info_zov_hash && want_hash) {
    bool failed = true;
    unsigned char h[16];
    if (seek_to(fs.dynamic_info_zov_hash, 16)) {
      if (!read_at_position(h, 16)) {
        error(_("Failed to read in number of buckets\n"));
      } else {
        ovek_bucket_count = get_value(h, 4);
        ovek_symbol_base = get_value(h + 4, 4);
        uint64_t maskwords = get_value(h + 8, 4);
        // The buckets follow a 16-byte header and the mask words, which are 4 or 8 bytes each by
        // class. With two mask words in a 64-bit file they start 32 bytes after the table.
        uint64_t buckets_vma = fs.dynamic_info_zov_hash + 16 + maskwords * (fs.is32 ? 4 : 8);
        if (seek_to(buckets_vma, 4)) ovek_buckets = read_hash_words(ovek_bucket_count, 4);
        if (ovek_buckets && ovek_bucket_count != 0) {
          uint64_t maxchain = 0;
          bool below = false;
          for (uint64_t i = 0; i < ovek_bucket_count; ++i)
            if (ovek_buckets[i] != 0) {
              // Chain positions are found by subtracting the symbol base, so a smaller non-zero
              // bucket would wrap to a huge offset. This returns false whatever the options are.
              if (ovek_buckets[i] < ovek_symbol_base) below = true;
              if (ovek_buckets[i] > maxchain) maxchain = ovek_buckets[i];
            }
          if (below) {
            free(buckets); free(chains); free(ovek_buckets);
            return false;
          }
          // The table does not store its chain count, so it is found by reading the chain that
          // starts at the highest symbol. Chain words follow the buckets, the first one belonging
          // to the base symbol. With base 1, 3 buckets and maxchain 5, that chain starts 4 * (3 +
          // 5 - 1) = 28 bytes after the buckets.
          if (maxchain != 0 && seek_to(buckets_vma + 4 * (ovek_bucket_count + maxchain - ovek_symbol_base), 4)) {
            uint64_t words = 0;
            bool end_found = false;
            unsigned char w[4];
            // The last chain ends at a word with bit 0 set; it cannot run
            // beyond the file.
            while (read_at_position(w, 4)) {
              ++words;
              if (get_value(w, 4) & 1) {
                end_found = true;
                break;
              }
            }
            if (!end_found) {
              error(_("Failed to determine last chain length\n"));
            } else {
              // Continuing with base 1 and maxchain 5, an end bit in the second word read gives 5
              // - 1 + 2 = 6 chain words, for symbols 1 to 6.
              ovek_chain_count = maxchain - ovek_symbol_base + words;
              if (seek_to(buckets_vma + 4 * ovek_bucket_count, 4)) {
                ovek_chains = read_hash_words(ovek_chain_count, 4);
                failed = !ovek_chains;
              }
            }
          }
        }
      }
    }
    if (failed) {
      if (opts.use_dynamic_info) {
        free(buckets); free(chains); free(ovek_buckets); free(ovek_chains);
        return false;
      }
      free(ovek_buckets);
      free(ovek_chains);
      ovek_buckets = ovek_chains = nullptr;
      ovek_bucket_count = ovek_chain_count = 0;
    }
  }

  if (opts.want_symbols && opts.use_dynamic_info && fs.dynamic_strings && fs.dynamic_symbols) {
    const char* header = fs.is32 ? _("  Num Buc:    Value  Size   Type   Bind Vis      Ndx Name\n")
                                 : _("  Num Buc:    Value          Size   Type   Bind Vis      Ndx Name\n");
    if (fs.dynamic_info[elf::DT_HASH]) {
      printf(_("\nSymbol table for image:\n"));
      printf("%s", header);
      // Every symbol is on one chain: more steps than chain entries in all
      // means the chains loop or overlap.
      uint64_t steps = 0;
      for (uint64_t b = 0; b < nbuckets && steps <= nchains; ++b)
        for (uint64_t si = buckets[b]; si != 0 && si < nchains; si = chains[si]) {
          if (++steps > nchains) {
            error(_("hash chain is corrupt\n"));
            break;
          }
          show_hashed_dynamic_symbol(si, (unsigned long)b);
        }
    }
    if (fs.dynamic_info_zov_hash) {
      printf(_("\nSymbol table of `.zov.hash' for image:\n"));
      printf("%s", header);
      uint64_t steps = 0;
      for (uint64_t b = 0; b < ovek_bucket_count && steps <= ovek_chain_count; ++b) {
        if (ovek_buckets[b] == 0) continue;
        uint64_t i = ovek_buckets[b] - ovek_symbol_base;
        for (;;) {
          if (++steps > ovek_chain_count + 1) {
            error(_("hash chain is corrupt\n"));
            break;
          }
          // The symbol is shown before its chain word is tested, because the end bit sits on the
          // last symbol's own word.
          show_hashed_dynamic_symbol(i + ovek_symbol_base, (unsigned long)b);
          if (i >= ovek_chain_count) break;
          uint64_t x = ovek_chains[i++];
          if (x & 1) break;
        }
      }
    }
  } else if (opts.want_dynamic_symbols || (opts.want_symbols && !opts.use_dynamic_info)) {
    if (fs.sections) {
      for (unsigned i = 0; i < fs.section_count; ++i) {
        const Section& s = fs.sections[i];
        // Dynamic tables are listed under either option; SHT_SYMTAB tables only when want_symbols
        // is set.
        if (s.sh_type == elf::SHT_DYNSYM || (s.sh_type == elf::SHT_SYMTAB && opts.want_symbols))
          show_symbol_section(s);
      }
    } else if (opts.want_symbols) {
      printf(_("\nDynamic symbol information is not available for displaying symbols.\n"));
    }
  } else if (opts.want_symbols) {
    printf(_("\nDynamic symbol information is not available for displaying symbols.\n"));
  }

  if (opts.want_histogram && buckets) {
    uint64_t* lengths = static_cast<uint64_t*>(calloc(nbuckets ? nbuckets : 1, sizeof(uint64_t)));
    uint64_t maxlength = 0, nsyms = 0;
    bool corrupt = false;
    for (uint64_t b = 0; b < nbuckets && !corrupt; ++b) {
      for (uint64_t si = buckets[b]; si != 0 && si < nchains; si = chains[si]) {
        ++nsyms;
        if (maxlength < ++lengths[b]) maxlength = lengths[b];
        // Sound chains hold at most nchains symbols together. Going over that means a loop or
        // overlap, and the corrupt flag then stops the outer loop too.
        if (lengths[b] > nchains || nsyms > nchains) {
          error(_("histogram chain is corrupt\n"));
          corrupt = true;
          break;
        }
      }
    }
    print_histogram(_("\nHistogram for bucket list length (total of %lu buckets):\n"), nbuckets,
                    lengths, maxlength, nsyms ? nsyms : 1, &ok,
                    _("Out of memory allocating space for histogram counts\n"));
    free(lengths);
  }
  if (opts.want_histogram && ovek_buckets) {
    uint64_t* lengths = static_cast<uint64_t*>(calloc(ovek_bucket_count ? ovek_bucket_count : 1, sizeof(uint64_t)));
    uint64_t maxlength = 0, nsyms = 0;
    for (uint64_t b = 0; b < ovek_bucket_count; ++b) {
      if (ovek_buckets[b] == 0) continue;
      // Many buckets can point into the same long chain, so the running total is checked before
      // each walk to limit the work.
      if (nsyms > ovek_chain_count + ovek_bucket_count) {
        error(_("histogram chain is corrupt\n"));
        break;
      }
      uint64_t off = ovek_buckets[b] - ovek_symbol_base;
      // Starts at 1 because the word with the end bit also stands for a symbol: two words without
      // the bit and then one with it give length 3.
      uint64_t length = 1;
      if (off < ovek_chain_count) {
        for (uint64_t pos = off; pos < ovek_chain_count && !(ovek_chains[pos] & 1); ++pos) {
          ++length;
          if (length == ovek_chain_count - off + 1) break;
        }
      }
      lengths[b] = length;
      nsyms += length;
      if (length > maxlength) maxlength = length;
    }
    print_histogram(_("\nHistogram for `.zov.hash' bucket list length (total of %lu buckets):\n"),
                    ovek_bucket_count, lengths, maxlength, nsyms ? nsyms : 1, &ok,
                    _("Out of memory allocating space for zov histogram counts\n"));
    free(lengths);
  }
  free(buckets);
  free(chains);
  free(ovek_buckets);
  free(ovek_chains);
  return ok;
}

// Finds the nearest named symbol at or below addr by binary search, so syms must be sorted by
// ascending st_value. Section 0 accepts symbols of any section. If none fits, *name is null and
// *offset is the address itself.
void lookup_symbol_by_address(const Elf_symbol* syms, uint64_t nsyms, const char* strtab,
                              uint64_t strtablen, uint64_t addr, unsigned section,
                              const char** name, uint64_t* offset) {
  // Only distances below this limit are accepted, so a symbol 0x100000 bytes or more before the
  // address is not reported.
  uint64_t dist = 0x100000;
  const Elf_symbol* best = nullptr;
  // On ARM bit 0 is cleared from the address and from each symbol value, so that a function marked
  // as Thumb by that bit compares by its real start.
  if (fs.e_machine == elf::EM_ARM) addr &= ~uint64_t(1);
  uint64_t lo = 0, hi = nsyms;
  while (lo < hi) {
    uint64_t mid = (lo + hi) / 2;
    const Elf_symbol& s = syms[mid];
    uint64_t v = s.st_value;
    if (fs.e_machine == elf::EM_ARM) v &= ~uint64_t(1);
    if (s.st_name != 0 && (section == 0 || section == s.st_shndx) && v <= addr) {
      if (addr - v < dist) {
        dist = addr - v;
        best = &s;
        if (dist == 0) break;
      }
      // A candidate was found, but a closer one may follow. With symbols at 0x1000 and 0x1040 and
      // address 0x1044, the second is tried first, gives distance 4, and the search ends there.
      lo = mid + 1;
    } else if (v > addr) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (best) {
    *name = best->st_name < strtablen ? strtab + best->st_name : _("<corrupt>");
    *offset = dist;
  } else {
    *name = nullptr;
    *offset = addr;
  }
}

}  // namespace dravo
