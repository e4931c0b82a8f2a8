// Mergeable sections (SHF_MERGE, with SHF_STRINGS or of constants) in a
// final link: the input sections of one output section that agree on
// entry size, strings and alignment keep each distinct entry once.  The
// first of them holds the merged bytes, the others become empty; symbols
// defined in them move to where their entry went, and a relocation
// against one's section symbol finds its entry by its addend
// (link_merged_place).  A section with relocations of its own is left as
// it is.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "link_internal.h"

using namespace ozmo_impl;

namespace {

// The distinct entries of one group, in the merged bytes: an open
// addressing set of their offsets (plus one; 0 is a free slot).  Each
// entry starts at a multiple of align, the group's alignment: code copies
// strings of a section that asks for 8 with doubleword loads.
class Entry_set {
 public:
  Entry_set(unsigned char* bytes, uint32_t align) : bytes_(bytes), align_(align) { grow(1024); }

  // The offset of an entry equal to e (n bytes, of hash h), added at *end
  // when new.
  uint32_t find_or_add(const unsigned char* e, uint32_t n, uint32_t h, uint32_t* end) {
    if (2 * (count_ + 1) > slots_.size()) grow(2 * slots_.size());
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.at) {
        if (uint32_t pad = (align_ - *end % align_) % align_) {
          memset(bytes_ + *end, 0, pad);
          *end += pad;
        }
        memcpy(bytes_ + *end, e, n);
        s = {*end + 1, n, h};
        ++count_;
        *end += n;
        return s.at - 1;
      }
      if (s.hash == h && s.size == n && memcmp(bytes_ + s.at - 1, e, n) == 0) return s.at - 1;
    }
  }

 private:
  struct Slot {
    uint32_t at = 0, size = 0, hash = 0;
  };

 public:
  static uint32_t hash(const unsigned char* p, uint32_t n) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(p), n)));
  }

 private:
  void grow(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old)
      if (s.at)
        for (size_t i = s.hash & (size - 1);; i = (i + 1) & (size - 1))
          if (!slots_[i].at) {
            slots_[i] = s;
            break;
          }
  }
  unsigned char* bytes_;
  uint32_t align_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The length of the entry at p (at most left bytes): a string with its
// terminator of entsize zero bytes, or one constant.
uint32_t entry_length(const unsigned char* p, uint64_t left, unsigned entsize, bool strings) {
  if (!strings) return entsize;
  if (entsize == 1) {
    const void* zero = memchr(p, 0, static_cast<size_t>(left));
    return static_cast<uint32_t>(zero ? static_cast<const unsigned char*>(zero) - p + 1 : left);
  }
  for (uint64_t k = 0; k + entsize <= left; k += entsize) {
    bool zero = true;
    for (unsigned b = 0; b < entsize; ++b) zero = zero && p[k + b] == 0;
    if (zero) return static_cast<uint32_t>(k + entsize);
  }
  return static_cast<uint32_t>(left);  // unterminated: the rest as one entry
}

// A section's entries read ahead of the merge, on one of several threads:
// its bytes (a copy, where they are not at hand in memory) and each
// entry's length and hash.  (None for a compressed section: it is read
// when merged.)
struct Read_ahead {
  bool ready = false;
  std::vector<unsigned char> copy;
  const unsigned char* bytes = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
};

void read_ahead(ozmo_section* s, unsigned entsize, bool strings, Read_ahead* r) {
  if (s->compress_status != COMPRESS_SECTION_NONE) return;
  const unsigned char* p = nullptr;
  uint64_t n = 0;
  if (reads_input_by_descriptor(s->owner) || !raw_section_bytes(s->owner, s, &p, &n) || n != s->size) {
    r->copy.resize(static_cast<size_t>(s->size));
    if (!ozmo_get_section_contents(s->owner, s, r->copy.data(), 0, s->size)) return;
    p = r->copy.data();
  }
  for (uint64_t at = 0; at < s->size;) {
    uint32_t len = entry_length(p + at, s->size - at, entsize, strings);
    r->entries.emplace_back(len, Entry_set::hash(p + at, len));
    at += len;
  }
  r->bytes = p;
  r->ready = true;
}

// A large group whose sections were all read ahead, merged on the link's
// threads into merged (room for every entry): each entry's first equal
// entry is found among those of its hash's shard, one shard a piece, then
// the entries new where they stand get their offsets in the group's
// order, as the walk of one set gives them.  The merged size to *end.
void merge_on_threads(Work_pool* pool, Link_state* st, const std::vector<ozmo_section*>& g,
                      std::vector<Read_ahead>& ahead, uint32_t align, unsigned char* merged, uint32_t* end) {
  const size_t n = g.size();
  std::vector<uint32_t> first(n + 1, 0);  // the group's index of each section's first entry
  for (size_t i = 0; i < n; ++i) first[i + 1] = first[i] + static_cast<uint32_t>(ahead[i].entries.size());
  // equal[k]: the first entry equal to entry k.  (The shard by the hash's
  // top bits, a slot by its low ones.)
  constexpr unsigned kShardBits = 5;
  std::unique_ptr<uint32_t[]> equal(new uint32_t[first[n]]);
  pool->run(size_t(1) << kShardBits, [&](size_t shard) {
    struct Slot {
      const unsigned char* bytes = nullptr;  // none: free
      uint32_t index, size, hash;
    };
    std::vector<Slot> slots(1024);
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t at = 0, k = first[i];
      for (const auto& [size, hash] : ahead[i].entries) {
        const unsigned char* bytes = ahead[i].bytes + at;
        at += size;
        if (hash >> (32 - kShardBits) != shard) {
          ++k;
          continue;
        }
        if (2 * (used + 1) > slots.size()) {
          std::vector<Slot> old(2 * slots.size());
          old.swap(slots);
          for (const Slot& o : old)
            if (o.bytes)
              for (size_t j = o.hash & (slots.size() - 1);; j = (j + 1) & (slots.size() - 1))
                if (!slots[j].bytes) {
                  slots[j] = o;
                  break;
                }
        }
        for (size_t j = hash & (slots.size() - 1);; j = (j + 1) & (slots.size() - 1)) {
          Slot& o = slots[j];
          if (!o.bytes) {
            o = {bytes, k, size, hash};
            ++used;
            equal[k] = k;
            break;
          }
          if (o.hash == hash && o.size == size && memcmp(o.bytes, bytes, size) == 0) {
            equal[k] = o.index;
            break;
          }
        }
        ++k;
      }
    }
  });
  std::unique_ptr<uint32_t[]> offset(new uint32_t[first[n]]);
  uint32_t to = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t at = 0, k = first[i];
    for (const auto& [size, hash] : ahead[i].entries) {
      if (equal[k] != k) {
        offset[k] = offset[equal[k]];
      } else {
        if (uint32_t pad = (align - to % align) % align) {
          memset(merged + to, 0, pad);
          to += pad;
        }
        memcpy(merged + to, ahead[i].bytes + at, size);
        offset[k] = to;
        to += size;
      }
      at += size;
      ++k;
    }
  }
  *end = to;
  std::vector<Merged_section*> records(n);
  for (size_t i = 0; i < n; ++i) {
    records[i] = &st->merged[g[i]];
    records[i]->holder = g.front();
  }
  pool->run(n, [&](size_t i) {
    std::vector<std::pair<uint32_t, uint32_t>>& pieces = records[i]->pieces;
    pieces.reserve(ahead[i].entries.size());
    uint32_t at = 0, k = first[i];
    for (const auto& [size, hash] : ahead[i].entries) {
      pieces.emplace_back(at, offset[k++]);
      at += size;
    }
    std::vector<unsigned char>().swap(ahead[i].copy);
  });
}

bool mergeable(const ozmo_section* s) {
  const uint32_t f = s->flags;
  if (!(f & OZMO_SEC_MERGE) || (f & (OZMO_SEC_RELOC | OZMO_SEC_EXCLUDE | OZMO_SEC_LINKER_CREATED)) ||
      !(f & OZMO_SEC_HAS_CONTENTS) || !s->size || !s->entsize || s->size >= (uint64_t(1) << 31))
    return false;
  if (!s->output_section || ozmo_is_abs_section(s->output_section) || link_discarded(s)) return false;
  if ((s->entsize & (s->entsize - 1)) || s->entsize > 8) return false;
  return (f & OZMO_SEC_STRINGS) || s->size % s->entsize == 0;
}

}  // namespace

namespace ozmo_impl {

bool link_merged_place(const Link_state* st, const ozmo_section* s, ozmo_vma offset, ozmo_section** to,
                       ozmo_vma* at) {
  auto it = st->merged.find(s);
  if (it == st->merged.end()) return false;
  const std::vector<std::pair<uint32_t, uint32_t>>& p = it->second.pieces;
  auto after = std::upper_bound(p.begin(), p.end(), offset,
                                [](ozmo_vma v, const std::pair<uint32_t, uint32_t>& e) { return v < e.first; });
  *to = it->second.holder;
  *at = after == p.begin() ? offset : after[-1].second + (offset - after[-1].first);
  return true;
}

}  // namespace ozmo_impl

// (groups of fewer sections are read in order)
constexpr size_t kReadAhead = 64;

bool ozmo_merge_sections(ozmo* out, link_record* info) {
  if (!info || !info->hash || info->kind == ozmo_link_relocatable) return true;
  if (ozmo_get_flavour(out) != ozmo_target_elf_flavour) return true;
  Link_state* st = link_state(info);
  // The groups, each in the order of the inputs.
  using Key = std::tuple<const ozmo_section*, ozmo_size, bool, unsigned>;
  std::map<Key, std::vector<ozmo_section*>> groups;
  std::vector<Key> order;
  // (each file's mergeable sections found on the link's threads)
  std::vector<ozmo*> inputs;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    if (f->format == ozmo_object && !(f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) && !f->just_syms && f->in->is_elf)
      inputs.push_back(f);
  std::vector<std::vector<ozmo_section*>> found(inputs.size());
  auto find_in = [&](size_t i) {
    for (ozmo_section* s = inputs[i]->sections; s; s = s->next)
      if (mergeable(s)) found[i].push_back(s);
  };
  if (Work_pool* pool = inputs.size() > 1 ? link_pool(st) : nullptr) pool->run(inputs.size(), find_in);
  else
    for (size_t i = 0; i < inputs.size(); ++i) find_in(i);
  for (const std::vector<ozmo_section*>& list : found)
    for (ozmo_section* s : list) {
      Key k{s->output_section, s->entsize, (s->flags & OZMO_SEC_STRINGS) != 0, s->align_log2};
      std::vector<ozmo_section*>& g = groups[k];
      if (g.empty()) order.push_back(k);
      g.push_back(s);
    }
  std::vector<unsigned char> bytes;
  for (const Key& k : order) {
    std::vector<ozmo_section*>& g = groups[k];
    const unsigned entsize = static_cast<unsigned>(std::get<1>(k));
    const bool strings = std::get<2>(k);
    const uint32_t align = uint32_t(1) << std::min(std::get<3>(k), 16u);
    // A large group's sections are read on several threads first (each
    // lies in a file of its own, each read a call of the system's).
    std::vector<Read_ahead> ahead;
    if (Work_pool* pool = g.size() >= kReadAhead ? link_pool(st) : nullptr) {
      ahead.resize(g.size());
      pool->run(g.size(), [&](size_t i) { read_ahead(g[i], entsize, strings, &ahead[i]); });
    }
    uint64_t total = 0;
    for (const ozmo_section* s : g) total += s->size;
    // (entries that do not fill their alignment need room for the padding
    // after them)
    if (align > entsize) {
      const unsigned char* p = nullptr;
      uint64_t n = 0, entries = 0;
      for (size_t i = 0; i < g.size(); ++i) {
        ozmo_section* s = g[i];
        if (!ahead.empty() && ahead[i].ready) {
          entries += ahead[i].entries.size();
          continue;
        }
        if (s->compress_status != COMPRESS_SECTION_NONE || !raw_section_bytes(s->owner, s, &p, &n) || n != s->size) {
          entries += s->size;  // (at most one entry a byte)
          continue;
        }
        for (uint64_t at = 0; at < s->size; ++entries) at += entry_length(p + at, s->size - at, entsize, strings);
      }
      total += entries * (align - 1);
    }
    if (total >= (uint64_t(1) << 32)) continue;
    // Room for every entry; what stays unused is never touched.
    unsigned char* merged = static_cast<unsigned char*>(ozmo_alloc(out, static_cast<size_t>(total)));
    uint32_t end = 0;
    ozmo_section* holder = g.front();
    const bool all_ahead =
        !ahead.empty() && std::all_of(ahead.begin(), ahead.end(), [](const Read_ahead& r) { return r.ready; });
    if (all_ahead) merge_on_threads(link_pool(st), st, g, ahead, align, merged, &end);
    Entry_set set(merged, align);
    for (size_t i = 0; i < g.size() && !all_ahead; ++i) {
      ozmo_section* s = g[i];
      if (!ahead.empty() && ahead[i].ready) {
        const Read_ahead& r = ahead[i];
        Merged_section& m = st->merged[s];
        m.holder = holder;
        m.pieces.reserve(r.entries.size());
        uint32_t at = 0;
        for (const auto& [len, hash] : r.entries) {
          m.pieces.emplace_back(at, set.find_or_add(r.bytes + at, len, hash, &end));
          at += len;
        }
        std::vector<unsigned char>().swap(ahead[i].copy);
        continue;
      }
      // The bytes where the input holds them, or a copy when they are
      // compressed there or the input is read through its descriptor.
      const unsigned char* p = nullptr;
      uint64_t n = 0;
      if (s->compress_status != COMPRESS_SECTION_NONE || reads_input_by_descriptor(s->owner) ||
          !raw_section_bytes(s->owner, s, &p, &n) || n != s->size) {
        bytes.resize(static_cast<size_t>(s->size));
        if (!ozmo_get_section_contents(s->owner, s, bytes.data(), 0, s->size)) {
          report_error("%s: cannot read section %s", s->owner->filename, s->name);
          return false;
        }
        p = bytes.data();
      }
      Merged_section& m = st->merged[s];
      m.holder = holder;
      for (uint64_t at = 0; at < s->size;) {
        uint32_t len = entry_length(p + at, s->size - at, entsize, strings);
        m.pieces.emplace_back(static_cast<uint32_t>(at), set.find_or_add(p + at, len, Entry_set::hash(p + at, len), &end));
        at += len;
      }
    }
    for (ozmo_section* s : g) s->size = 0;
    holder->size = end;
    holder->contents = merged;
    holder->flags |= OZMO_SEC_IN_MEMORY;
    holder->compress_status = COMPRESS_SECTION_NONE;
  }
  if (st->merged.empty()) return true;
  // Symbols defined in the merged sections follow their entries.
  auto move = [st](ozmo_section** sec, ozmo_vma* value) {
    ozmo_section* to;
    ozmo_vma at;
    if (*sec && ((*sec)->flags & OZMO_SEC_MERGE) && link_merged_place(st, *sec, *value, &to, &at))
      *sec = to, *value = at;
  };
  // (each file's on one of several threads, but those whose symbols are
  // still to be read: in order, after)
  std::vector<ozmo*> files;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    if (f->format == ozmo_object && !(f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) && f->in->is_elf) files.push_back(f);
  std::vector<char> later(files.size(), 0);
  auto move_symbols = [&](size_t k) {
    ozmo* f = files[k];
    bool any = false;
    for (ozmo_section* s = f->sections; s && !any; s = s->next) any = st->merged.count(s) != 0;
    if (!any) return;
    if (!f->out_symbols && (f->flags & HAS_SYMS)) {
      later[k] = 1;
      return;
    }
    for (unsigned i = 0; i < f->symcount; ++i) {
      ozmo_symbol* y = f->out_symbols[i];
      if (y && !(y->flags & OZMO_SYM_SECTION_SYM)) move(&y->section, &y->value);
    }
  };
  if (Work_pool* pool = files.size() > 1 ? link_pool(st) : nullptr) pool->run(files.size(), move_symbols);
  else
    for (size_t k = 0; k < files.size(); ++k) move_symbols(k);
  for (size_t k = 0; k < files.size(); ++k) {
    if (!later[k] || !ozmo_generic_link_read_symbols(files[k])) continue;
    later[k] = 0;
    move_symbols(k);
  }
  link_hash_each(st, info->hash, [&](size_t, ozmo_link_hash_entry* h) {
    if (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak)
      move(&h->u.def.section, &h->u.def.value);
  });
  return true;
}
