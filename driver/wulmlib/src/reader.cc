// The reader: creation, the language table, options, the identifier table,
// standard macros, command-line definitions, the main file, diagnostics,
// finishing and destruction.
#include <fcntl.h>
#include <libintl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "support/filenames.h"

namespace {

// c99, cxx, ext_numbers, ucn, c11_idents, strict, digraphs, unicode
// prefixes, raw strings, ud literals, binary, digit separators, trigraphs,
// u8 character prefix.
const uint8_t language_table[16][14] = {
    {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // lang_ovekc89
    {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0},  // lang_ovekc99
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0},  // lang_ovekc11
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0},  // lang_stdc89
    {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // lang_stdc94
    {1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // lang_stdc99
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0},  // lang_stdc11
    {0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // lang_ovekcxx98
    {0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},  // lang_cxx98
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0},  // lang_ovekcxx11
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0},  // lang_cxx11
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},  // lang_ovekcxx14
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},  // lang_cxx14
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1},  // lang_ovekcxx17
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1},  // lang_cxx17
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // lang_asm
};

// Each spelling maps to the punctuator it stands for. The pairs are static text, so a node can
// point straight at an op string without owning it.
const struct {
  const char* name;
  const char* op;
} named_operators[] = {
    {"and", "&&"}, {"and_eq", "&="}, {"bitand", "&"}, {"bitor", "|"}, {"compl", "~"}, {"not", "!"},
    {"not_eq", "!="}, {"or", "||"}, {"or_eq", "|="}, {"xor", "^"}, {"xor_eq", "^="},
};

// Shared by all readers of the process, so that the work guarded by it is done for the first
// reader alone.
bool catalogue_bound = false;

}  // namespace

// Arithmetic wraps at 32 bits. "a" gives 97 - 113 + 1 = -15, that is 0xfffffff1, and "b" gives
// 0xfffffff2, so names differing by one in the last character get adjacent slots. Stored hashes
// are compared with fresh ones, so a caller passing its own hash must compute exactly this.
uint32_t wulm_hash_text(const char* s, size_t n) {
  uint32_t h = 0;
  for (size_t i = 0; i < n; ++i) h = h * 67 + uint32_t((unsigned char)s[i]) - 113;
  return h + uint32_t(n);
}

// Zeroed memory, with its pages present where populate is asked for (the
// slot arrays, which are read at random from the start; a name block is
// filled from its start, its pages taken as the names reach them).
// Regions of 2 MiB and more (the large slot arrays and name blocks, read
// at random) are aligned and asked for as huge pages: a large header's
// names then cost far fewer TLB misses and page allocations.
static void* take_pages(size_t size, bool populate) {
  // 2 MiB, the huge page size the alignment below works to.
  const size_t huge = size_t(1) << 21;
  if (size >= huge) {
    // One extra 2 MiB is mapped so that an aligned start must lie inside. A base of 0x7f0000123000
    // is rounded up to 0x7f0000200000.
    void* m = mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) {
      char* base = static_cast<char*>(m);
      char* a = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + huge - 1) & ~uintptr_t(huge - 1));
      // The unaligned head and the spare tail go back to the system, so the caller holds just the
      // size bytes from a and can later unmap them with the same address and size.
      if (a > base) munmap(base, size_t(a - base));
      if (base + size + huge > a + size) munmap(a + size, size_t(base + size + huge - (a + size)));
      madvise(a, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
      // On this path the pages are asked for whatever populate says.
      madvise(a, size, MADV_POPULATE_WRITE);  // where refused, pages come on first touch
#endif
      return a;
    }
  }
  // Reached for smaller sizes, and also when the larger mapping failed, since the plain size may
  // still fit.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0),
                 -1, 0);
  // Running out of memory ends the process here, so callers use the result without a null check.
  if (p == MAP_FAILED) {
    fprintf(stderr, "out of memory allocating %zu bytes\n", size);
    exit(1);
  }
  return p;
}

// n must be a power of two, because the searches turn a hash into an index by masking with n - 1.
// Zeroed pages make each slot start as empty.
static wulm_name_table::slot_array make_slots(size_t n) {
  wulm_name_table::slot_array a;
  a.p = static_cast<wulm_name_slot*>(take_pages(n * sizeof(wulm_name_slot), true));
  a.n = n;
  return a;
}

// Moves every entry into a larger slot array.
static void grow_slots(wulm_name_table* t, size_t n) {
  // The position depends on the mask, so each entry has to be placed anew: hash 0xfffffff1 sits at
  // 8177 of 8192 slots, but at 16369 of 16384. Purged markers are left behind. Nodes do not move,
  // so pointers to them held elsewhere stay good.
  wulm_name_table::slot_array bigger = make_slots(n);
  uint32_t m2 = uint32_t(bigger.size() - 1);
  for (const wulm_name_slot& e : t->slots) {
    if (!e.live()) continue;
    // The slot holds just 16 bits of the hash, too few for a large mask, so the full value is read
    // from the node.
    uint32_t h = e.node()->hash_code;
    uint32_t j = h & m2;
    while (bigger[j].bits) j = (j + 1) & m2;
    // No comparison of names is needed, as the entries were already distinct in the old array. The
    // slot is copied whole, address and hash bits together.
    bigger[j] = e;
  }
  munmap(t->slots.p, t->slots.n * sizeof(wulm_name_slot));
  t->slots = bigger;
}

// Unmapping the blocks ends the life of each node and spelling entered by a lookup. Nodes brought
// in by wulm_table_load lie outside the blocks and are not released here.
wulm_name_table::~wulm_name_table() {
  for (const block& b : blocks) munmap(b.base, b.size);
  if (slots.p) munmap(slots.p, slots.n * sizeof(wulm_name_slot));
}

wulm_hashnode* wulm_table_lookup(wulm_name_table* t, const char* s, size_t n, bool insert) {
  return wulm_table_lookup_hashed(t, s, n, wulm_hash_text(s, n), insert);
}

// Returns the one node for this spelling, so two equal names share a pointer. If the name is
// absent, the result is null without insert, and a fresh node with it. The text need not end in a
// zero byte, since n gives its length.
wulm_hashnode* wulm_table_lookup_hashed(wulm_name_table* t, const char* s, size_t n, uint32_t hash,
                                        bool insert) {
  // The slot array is made at the first search, with 8192 slots, even when that search does not
  // insert.
  if (t->slots.empty()) t->slots = make_slots(1u << 13);
  uint32_t mask = uint32_t(t->slots.size() - 1);
  uint32_t i = hash & mask;
  ++t->searches;
  // Probed slot after slot: names that differ in their last characters
  // have neighbouring hashes, so a header's run of similar names shares
  // the cache lines of the slot array instead of jumping across it.
  // A new entry takes the last purged slot on its path when the path
  // starts at one, else the empty slot that ends it.
  uint32_t reuse = UINT32_MAX;
  bool first_deleted = t->slots[i].bits == wulm_name_slot::deleted;
  for (;;) {
    const wulm_name_slot& sl = t->slots[i];
    // An empty slot ends the search, as the name would have been placed here at the latest. The
    // loop relies on one being present, which growing at three quarters full ensures.
    if (!sl.bits) break;
    if (__builtin_expect(sl.bits == wulm_name_slot::deleted, 0)) {
      // A purged slot must not end the search, for the name may have been placed beyond it before
      // the purge.
      if (first_deleted) reuse = i;
    } else {
      wulm_hashnode* e = sl.node();
      // Cheap tests come first: the hash bits in the slot, then the node's full hash and length,
      // and the characters only when all of these agree.
      if (sl.hash_may_be(hash) && e->hash_code == hash && e->spelling_len == n) {
        size_t k = 0;
        while (k < n && e->spelling[k] == s[k]) ++k;
        if (k == n) return e;
      }
    }
    ++t->collisions;
    i = (i + 1) & mask;
  }
  if (!insert) return nullptr;
  if (reuse != UINT32_MAX) i = reuse;
  // The node and its text side by side, packed into large blocks.
  size_t need = (sizeof(wulm_hashnode) + n + 1 + 7) & ~size_t(7);
  // need is rounded up to a multiple of 8, so the next node in the block starts aligned. When it
  // does not fit, the rest of the current block is given up and a new one begun.
  if (t->block_room < need) {
    // Blocks grow with the table, up to 2 MiB: a large header enters
    // some hundred thousand names.
    size_t size = std::max<size_t>(need, t->blocks.empty() ? 1 << 16 : std::min<size_t>(t->blocks.back().size * 2, 1 << 21));
    void* p = take_pages(size, false);
    t->blocks.push_back({static_cast<char*>(p), size});
    t->block_fill = static_cast<char*>(p);
    t->block_room = size;
  }
  // The block's pages came zeroed from the system and are never reused.
  wulm_hashnode* node = reinterpret_cast<wulm_hashnode*>(t->block_fill);
  char* text = t->block_fill + sizeof(wulm_hashnode);
  // The text is copied, so the caller's buffer may go away after the call. The zero byte added
  // after it lets the spelling serve as a C string.
  memcpy(text, s, n);
  text[n] = 0;
  t->block_fill += need;
  t->block_room -= need;
  node->spelling = text;
  node->spelling_len = uint32_t(n);
  node->hash_code = hash;
  // The address is shifted left by 16 bits below, which would lose anything above bit 47.
  if (reinterpret_cast<uintptr_t>(node) >> 48) {
    fprintf(stderr, "identifier table: a node address beyond 48 bits\n");
    abort();
  }
  // Address in the upper 48 bits, low 16 bits of the hash beneath: a node at 0x7f12345678a0 with
  // hash 0xfffffff1 gives 0x7f12345678a0fff1.
  t->slots[i].bits = uint64_t(reinterpret_cast<uintptr_t>(node)) << 16 | uint16_t(hash);
  // Grows at three quarters full: with 8192 slots, the 6144th entry doubles the array. The count
  // also covers purged entries, so the markers they leave are allowed for.
  if (4 * ++t->entry_count >= 3 * t->slots.size()) grow_slots(t, t->slots.size() * 2);
  return node;
}

// Stops at the first call that returns false. The order is that of the slots, thus of the hashes,
// not of entry.
void wulm_table_forall(wulm_name_table* t, wulm_reader* r, wulm_visit_fn fn, void* data) {
  for (size_t i = 0; i < t->slots.size(); ++i)
    if (t->slots[i].live() && !fn(r, t->slots[i].node(), data)) return;
}

// Removes the names for which fn returns true. The marker keeps later entries on the same path
// reachable, and entry_count is not lowered. The loop holds pointers into the slot array, so fn
// must not enter names: growing would unmap it under the loop.
void wulm_table_purge(wulm_name_table* t, wulm_reader* r, wulm_visit_fn fn, void* data) {
  for (wulm_name_slot& sl : t->slots)
    if (sl.live() && fn(r, sl.node(), data)) sl.bits = wulm_name_slot::deleted;
}

// Replaces the slots with those of an array of node pointers. The nodes are not copied, so they
// must outlive the table, and their hash_code must come from the table's own hash function, or
// searches will miss them.
void wulm_table_load(wulm_name_table* t, wulm_hashnode** slots, size_t slot_count, uint32_t entry_count,
                     bool owned) {
  // The table keeps its own packed slots: each node is entered where its
  // own search finds it, its hash beside it.
  size_t n = 1u << 4;
  while (n < slot_count) n *= 2;
  if (t->slots.p) munmap(t->slots.p, t->slots.n * sizeof(wulm_name_slot));
  t->slots = make_slots(n);
  uint32_t mask = uint32_t(n - 1);
  for (size_t i = 0; i < slot_count; ++i) {
    wulm_hashnode* e = slots[i];
    // Null marks an empty slot of the given array and the all-ones pointer a purged one; neither
    // is a node.
    if (!e || e == reinterpret_cast<wulm_hashnode*>(~uintptr_t(0))) continue;
    uint32_t j = e->hash_code & mask;
    while (t->slots[j].bits) j = (j + 1) & mask;
    t->slots[j].bits = uint64_t(reinterpret_cast<uintptr_t>(e)) << 16 | uint16_t(e->hash_code);
  }
  // Taken from the caller as given, not counted from the loop above. It decides when the table
  // next grows.
  t->entry_count = entry_count;
  // An owned array is released with free, so it must have come from malloc or its kin.
  if (owned) free(slots);
  while (4 * size_t(t->entry_count) >= 3 * t->slots.size()) grow_slots(t, t->slots.size() * 2);
}

namespace {
// Sizes below 10 KiB in bytes, below 10 MiB in KiB, else in MiB.
unsigned long scaled(size_t x) { return x < 10240 ? x : x < 10485760 ? x / 1024 : x / 1048576; }
// Uses the same limits as scaled, since the two are printed side by side: 20000 prints as 19k,
// which takes both halves to agree.
char scale_letter(size_t x) { return x < 10240 ? ' ' : x < 10485760 ? 'k' : 'M'; }

// Newton's method, starting from x itself. For 4 the estimates run 4, 2.5, 2.05, 2.0006, and it
// stops once a step is no more than 0.0001.
double approx_sqrt(double x) {
  if (x < 0) {
    fprintf(stderr, "internal error: approx_sqrt of a negative number\n");
    abort();
  }
  // Zero is returned early, as the step below would divide by it.
  if (x == 0) return 0;
  double s = x, d;
  do {
    d = (s * s - x) / (2 * s);
    s -= d;
  } while (d > 0.0001);
  return s;
}
}  // namespace

void wulm_table_statistics(wulm_name_table* t, FILE* out) {
  size_t live = 0, deleted = 0, total = 0, squares = 0, longest = 0;
  for (const wulm_name_slot& sl : t->slots) {
    if (sl.bits == wulm_name_slot::deleted) ++deleted;
    if (!sl.live()) continue;
    size_t n = sl.node()->spelling_len;
    ++live;
    total += n;
    squares += n * n;
    longest = std::max(longest, n);
  }
  size_t in_use = 0;
  for (const wulm_name_table::block& b : t->blocks) in_use += b.size;
  // Only the current block's free room is taken off, so the ends given up in earlier blocks count
  // as overhead, together with the node headers and padding.
  in_use -= t->block_room;
  size_t overhead = in_use > total ? in_use - total : 0;
  size_t table_bytes = t->slots.size() * sizeof(wulm_name_slot);
  double entries = t->entry_count;
  fprintf(out, "\nString pool\nentries\t\t%lu\n", (unsigned long)t->entry_count);
  fprintf(out, "identifiers\t%lu (%.2f%%)\n", (unsigned long)live, entries ? live * 100.0 / entries : 0.0);
  fprintf(out, "slots\t\t%lu\n", (unsigned long)t->slots.size());
  fprintf(out, "deleted\t\t%lu\n", (unsigned long)deleted);
  fprintf(out, "bytes\t\t%lu%c (%lu%c overhead)\n", scaled(total), scale_letter(total), scaled(overhead),
          scale_letter(overhead));
  fprintf(out, "table size\t%lu%c\n", scaled(table_bytes), scale_letter(table_bytes));
  fprintf(out, "coll/search\t%.4f\n", t->searches ? double(t->collisions) / t->searches : 0.0);
  fprintf(out, "ins/search\t%.4f\n", t->searches ? entries / t->searches : 0.0);
  double mean = entries ? total / entries : 0, mean_square = entries ? squares / entries : 0;
  // Mean of the squares less the square of the mean: lengths 2 and 4 give 10 - 9 = 1. Rounding may
  // bring this just below zero, which would make approx_sqrt abort, hence the clamp below.
  double var = mean_square - mean * mean;
  fprintf(out, "avg. entry\t%.2f bytes (+/- %.2f)\n", mean, approx_sqrt(var < 0 ? 0 : var));
  fprintf(out, "longest entry\t%lu\n", (unsigned long)longest);
}

wulm_name_table* wulm_get_name_table(wulm_reader* r) { return &r->identifiers; }

const char* wulm_node_spelling(const wulm_hashnode* n) { return n->spelling; }

void wulm_for_each_identifier(wulm_reader* r, wulm_visit_fn fn, void* data) {
  wulm_table_forall(&r->identifiers, r, fn, data);
}

// Enters the name if it is new, so the result is not null.
wulm_hashnode* wulm_lookup(wulm_reader* r, const char* s, size_t n) {
  return wulm_table_lookup(&r->identifiers, s, n, true);
}

// Searches without inserting, so that asking about a name does not add it to the table.
bool wulm_is_defined(wulm_reader* r, const char* name) {
  wulm_hashnode* n = wulm_table_lookup(&r->identifiers, name, strlen(name), false);
  return n && n->node_kind == NK_MACRO;
}

// The pointer is kept in use long after the call, so texts must be a container that leaves its
// elements in place as it grows: a short string holds its characters inside the object itself.
const char* wulm_save_text(wulm_reader* r, std::string text) {
  r->texts.push_back(std::move(text));
  return r->texts.back().c_str();
}

// Gives equal names the same index. Names are only appended, so an index kept in a token or buffer
// stays valid for the reader's life.
uint32_t wulm_file_name_index(wulm_reader* r, const std::string& name) {
  auto it = r->file_name_index.find(name);
  if (it != r->file_name_index.end()) return it->second;
  uint32_t i = uint32_t(r->file_names.size());
  r->file_names.push_back(name);
  r->file_name_index.emplace(name, i);
  return i;
}

wulm_location wulm_token_location(wulm_reader* r, const wulm_token& t) {
  wulm_location l;
  if (t.line == 0 || t.file >= r->file_names.size()) return l;
  l.file = r->file_names[t.file].c_str();
  l.line = t.line;
  l.column = t.column;
  return l;
}

unsigned wulm_error_count(wulm_reader* r) { return r->errors; }

// Diagnostics.
static bool diagnostic_at(wulm_reader* r, int level, int reason, wulm_location loc, const char* msg,
                          va_list* ap) {
  if (!r->hooks.report_diagnostic) {
    fprintf(stderr, "internal error: wulm_diagnostic_at: no diagnostic hook\n");
    abort();
  }
  // Counted before the hook runs, so the hook's answer does not change the count. Pedantic
  // warnings are not counted here.
  if (level == WULM_LEVEL_ERROR || level == WULM_LEVEL_FATAL || level == WULM_LEVEL_ICE) ++r->errors;
  // Looks outward past buffers without a file to the nearest one with a file. Its system header
  // mark is used only if the location names that same file; the names are compared as text.
  wulm_buffer* b = r->top_buffer;
  while (b && !b->file && b->prev) b = b->prev;
  if (loc.file && b && r->file_names[b->name_index] == loc.file) loc.sysp = b->sysp;
  return r->hooks.report_diagnostic(r, level, reason, loc, dgettext("wulmlib", msg), ap);
}

// While a directive is being read the current location may have no line yet; the directive's own
// position then stands in.
static wulm_location here(wulm_reader* r) {
  wulm_location l = wulm_current_location(r);
  if (r->directive_mode && r->directive_line && l.line == 0) {
    l.file = r->file_names[r->top_buffer->name_index].c_str();
    l.line = r->directive_line;
    l.column = r->directive_column;
  }
  return l;
}

bool wulm_report(wulm_reader* r, int level, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, level, 0, here(r), msg, &ap);
  va_end(ap);
  return ok;
}

bool wulm_report_warning(wulm_reader* r, int reason, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, WULM_LEVEL_WARNING, reason, here(r), msg, &ap);
  va_end(ap);
  return ok;
}

bool wulm_report_pedantic(wulm_reader* r, int reason, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, WULM_LEVEL_PEDWARN, reason, here(r), msg, &ap);
  va_end(ap);
  return ok;
}

static bool report_with(wulm_reader* r, int level, wulm_location at, const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, level, 0, at, msg, &ap);
  va_end(ap);
  return ok;
}

// errno is read here, so call this straight after the failed operation, before another call can
// change it. A null or empty name is shown as standard output.
bool wulm_report_file_errno(wulm_reader* r, int level, const char* name, const wulm_location& at) {
  return report_with(r, level, at, "%s: %s", name && *name ? name : gettext("stdout"), strerror(errno));
}

static wulm_location at_line(wulm_reader* r, uint32_t file, uint32_t line, uint32_t col) {
  wulm_location l;
  // An index out of range leaves the file as constructed, while line and column are still set.
  if (file < r->file_names.size()) l.file = r->file_names[file].c_str();
  l.line = line;
  l.column = col;
  return l;
}

bool wulm_report_line(wulm_reader* r, int level, uint32_t file, uint32_t line, uint32_t col,
                      const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, level, 0, at_line(r, file, line, col), msg, &ap);
  va_end(ap);
  return ok;
}

bool wulm_report_line_warning(wulm_reader* r, int reason, uint32_t file, uint32_t line, uint32_t col,
                              const char* msg, ...) {
  va_list ap;
  va_start(ap, msg);
  bool ok = diagnostic_at(r, WULM_LEVEL_WARNING, reason, at_line(r, file, line, col), msg, &ap);
  va_end(ap);
  return ok;
}

// The language value is the row number, so the enumerators and the rows must keep the same order,
// as must the columns and the assignments below. All these options are overwritten, so individual
// choices have to be made after this call.
void wulm_set_language(wulm_reader* r, wulm_language lang) {
  const uint8_t* row = language_table[lang];
  wulm_reader_options& o = r->settings;
  o.language = lang;
  o.c99_mode = row[0];
  o.cxx_mode = row[1];
  o.ext_number_forms = row[2];
  o.ucn_in_idents = row[3];
  o.c11_ident_chars = row[4];
  o.strict_std = row[5];
  o.digraph_mode = row[6];
  o.unicode_prefixes = row[7];
  o.raw_strings = row[8];
  o.ud_literals = row[9];
  o.binary_literals = row[10];
  o.digit_separator_mode = row[11];
  o.trigraph_mode = row[12];
  o.u8_char_prefix = row[13];
}

wulm_reader* wulm_create_reader(wulm_language lang) {
  if (!catalogue_bound) {
    catalogue_bound = true;
    wulm_init_lexer_tables();
    bindtextdomain("wulmlib", "/usr/share/locale");
  }
  wulm_reader* r = new wulm_reader;
  wulm_set_language(r, lang);
  // The first name entered, so it gets index 0, which wulm_define_standard_macros relies on.
  wulm_file_name_index(r, "<built-in>");
  // These nodes are kept so that a name can be recognised by its pointer. The lengths are written
  // out by hand and must match the text.
  r->node_defined = wulm_lookup(r, "defined", 7);
  r->node_true = wulm_lookup(r, "true", 4);
  r->node_false = wulm_lookup(r, "false", 5);
  r->node_va_args = wulm_lookup(r, "__VA_ARGS__", 11);
  r->node_va_args->node_flags |= HN_DIAGNOSE;
  r->node_va_opt = wulm_lookup(r, "__VA_OPT__", 10);
  r->node_has_include = wulm_lookup(r, "__has_include", 13);
  r->node_has_include_next = wulm_lookup(r, "__has_include_next", 18);
  return r;
}

void wulm_destroy_reader(wulm_reader* r) {
  // The converters are closed first, while the reader they belong to still exists.
  wulm_close_converters(r);
  delete r->deps;
  delete r;
}

wulm_reader_options* wulm_get_options(wulm_reader* r) { return &r->settings; }
wulm_callbacks* wulm_get_callbacks(wulm_reader* r) { return &r->hooks; }

// Settles options that depend on one another, so it belongs after the language and the options are
// set; a later change of language would not be taken into account.
void wulm_post_options(wulm_reader* r) {
  wulm_reader_options& o = r->settings;
  if (o.input_preprocessed) {
    r->no_expand_depth = 1;
    o.traditional_mode = 0;
  }
  // The value 2 leaves the choice open: it becomes 1 when trigraphs are off and 0 when they are
  // on.
  if (o.warn_trigraph_use == 2) o.warn_trigraph_use = !o.trigraph_mode;
  if (o.traditional_mode) {
    o.trigraph_mode = 0;
    o.warn_trigraph_use = 0;
  }
  if (o.cxx_mode && o.cxx_operator_names) {
    for (auto& op : named_operators) {
      wulm_hashnode* n = wulm_lookup(r, op.name, strlen(op.name));
      // The mark sits on the node, so a later lookup of "and" finds "&&" with it, without a search
      // of the operator list.
      n->node_flags |= HN_NAMED_OP;
      n->named_op = op.op;
    }
  }
  if (o.dep_style && !r->deps) r->deps = new wulm_dep_set;
}

// The bracket chain is normally a tail of the quote chain, so one walk records the directories of
// both. A null bracket gives an empty bracket chain, and one not found on the quote chain falls
// back to the whole of it.
void wulm_install_search_chains(wulm_reader* r, wulm_dir* quote, wulm_dir* bracket, bool skips) {
  r->quote_chain = quote;
  r->bracket_chain = quote;
  r->quote_skips_source_dir = skips;
  for (wulm_dir* d = quote; d; d = d->next) {
    r->owned_dirs.emplace_back(d);
    if (d == bracket) r->bracket_chain = d;
  }
  if (!bracket) r->bracket_chain = nullptr;
  bool found = false;
  for (wulm_dir* d = quote; d; d = d->next) found |= d == bracket;
  if (bracket && !found) r->bracket_chain = quote;
}

// Runs a text as one directive line in a buffer of its own, on line 1
// (the definitions of the command line and the standard macros).
static void run_directive_buffer(wulm_reader* r, const char* s, size_t n, uint32_t name_index) {
  wulm_buffer* b = wulm_push_buffer(r, s, n, true, name_index);
  b->line = 1;
  wulm_token hash;
  // The mode covers only the reading of the "#"; it is cleared before the directive is processed.
  r->directive_mode = 1;
  wulm_lex_direct(r, &hash);
  r->directive_mode = 0;
  if (hash.type == WT_PUNCT && hash.is("#")) wulm_process_directive(r, hash);
  while (r->top_buffer != b && r->top_buffer) wulm_pop_buffer(r);
  wulm_pop_buffer(r);
}

static void run_directive_text(wulm_reader* r, const std::string& line, uint32_t name_index) {
  // The text is saved rather than passed directly because line goes away with the caller, while a
  // macro body may still point into it.
  const char* s = wulm_save_text(r, line + "\n");
  run_directive_buffer(r, s, line.size() + 1, name_index);
}

// Each line of a text, with its newline, run as above.  The text is kept:
// macro bodies point into it.
static void run_directive_lines(wulm_reader* r, std::string text, uint32_t name_index) {
  const char* s = wulm_save_text(r, std::move(text));
  const char* limit = s + r->texts.back().size();
  while (s < limit) {
    const char* nl = static_cast<const char*>(memchr(s, '\n', size_t(limit - s)));
    const char* e = nl ? nl + 1 : limit;
    run_directive_buffer(r, s, size_t(e - s), name_index);
    s = e;
  }
}

// "#define NAME VALUE" for the -D form of a definition, with its newline;
// a newline in the value ends the definition.
static void append_definition_line(std::string& out, const char* text) {
  size_t from = out.size();
  const char* eq = strchr(text, '=');
  out += "#define ";
  if (!eq) {
    out += text;
    out += " 1";
  } else {
    out.append(text, eq);
    out += ' ';
    out += eq + 1;
  }
  // The search begins at from, where this definition starts; from the beginning of out it would
  // find the newline of an earlier definition and cut off those after it.
  size_t nl = out.find('\n', from);
  if (nl != std::string::npos) out.resize(nl);
  out += '\n';
}

void wulm_define_text(wulm_reader* r, const char* text) {
  std::string line;
  append_definition_line(line, text);
  run_directive_lines(r, std::move(line), wulm_file_name_index(r, "<command-line>"));
}

void wulm_define_texts(wulm_reader* r, const char* texts, size_t len) {
  std::string lines;
  lines.reserve(len + len / 4 + 16);
  // The definitions lie one after another, each ended by a zero byte, and the last must have its
  // own within len. All of them share one saved text.
  for (const char *p = texts, *e = texts + len; p < e; p += strlen(p) + 1) append_definition_line(lines, p);
  run_directive_lines(r, std::move(lines), wulm_file_name_index(r, "<command-line>"));
}

int wulm_register_file_prefix_map(wulm_reader* r, const char* arg) {
  const char* eq = strchr(arg, '=');
  if (!eq) return -1;
  // Entered at the front, and the first match is used, so a later mapping wins over an earlier
  // one. "/a=/x" turns "/a/b.c" into "/x/b.c".
  r->file_prefix_map.insert(r->file_prefix_map.begin(), {std::string(arg, eq), std::string(eq + 1)});
  return 0;
}

std::string wulm_apply_file_prefix_map(wulm_reader* r, const std::string& name) {
  for (const auto& [from, to] : r->file_prefix_map)
    if (filename_ncmp(name.c_str(), from.c_str(), from.size()) == 0) return to + name.substr(from.size());
  return name;
}

void wulm_undef_text(wulm_reader* r, const char* name) {
  run_directive_text(r, std::string("#undef ") + name, wulm_file_name_index(r, "<command-line>"));
}

// Marks the node directly, with no directive run, as such a macro has a kind in place of a body.
static void define_builtin(wulm_reader* r, const char* name, wulm_builtin_kind kind, bool warn_redef) {
  wulm_hashnode* n = wulm_lookup(r, name, strlen(name));
  n->node_kind = NK_MACRO;
  n->node_flags |= HN_BUILTIN | (warn_redef ? HN_WARN_REDEF : 0);
  n->builtin_kind = kind;
}

void wulm_define_query_builtin(wulm_reader* r, const char* name) {
  define_builtin(r, name, BI_HAS_ATTRIBUTE, true);
}

// Reads the language, the options and the has_attribute hook, so all of them must be in place
// before the call.
void wulm_define_standard_macros(wulm_reader* r, bool hosted) {
  const wulm_reader_options& o = r->settings;
  define_builtin(r, "__TIMESTAMP__", BI_TIMESTAMP, false);
  define_builtin(r, "__TIME__", BI_TIME, false);
  define_builtin(r, "__DATE__", BI_DATE, false);
  define_builtin(r, "__FILE__", BI_FILE, false);
  define_builtin(r, "__BASE_FILE__", BI_BASE_FILE, false);
  define_builtin(r, "__LINE__", BI_LINE, true);
  define_builtin(r, "__INCLUDE_LEVEL__", BI_INCLUDE_LEVEL, true);
  define_builtin(r, "__COUNTER__", BI_COUNTER, true);
  if (o.language != lang_asm && r->hooks.has_attribute) {
    define_builtin(r, "__has_attribute", BI_HAS_ATTRIBUTE, true);
    if (o.cxx_mode) define_builtin(r, "__has_cpp_attribute", BI_HAS_ATTRIBUTE, true);
  }
  if (!o.traditional_mode) define_builtin(r, "_Pragma", BI_PRAGMA, true);
  define_builtin(r, "__has_include", BI_HAS_INCLUDE, true);
  define_builtin(r, "__has_include_next", BI_HAS_INCLUDE_NEXT, true);
  // __STDC__ is either a builtin or a plain macro with the value 1, and traditional mode gets
  // neither.
  bool stdc_builtin = o.stdc_zero_in_system_headers && !o.strict_std;
  if (stdc_builtin && !o.traditional_mode) define_builtin(r, "__STDC__", BI_STDC, true);
  uint32_t bi = 0;
  auto def = [&](const std::string& s) { run_directive_text(r, "#define " + s, bi); };
  if (!o.traditional_mode && !stdc_builtin) def("__STDC__ 1");
  if (o.cxx_mode) {
    unsigned l = o.language;
    // Compares row numbers of the language table: 13 and 14 are C++17, 11 and 12 C++14, 9 and 10
    // C++11, and the rest C++98.
    def(l >= 13 ? "__cplusplus 201703L" : l >= 11 ? "__cplusplus 201402L" : l >= 9 ? "__cplusplus 201103L"
                                                                                  : "__cplusplus 199711L");
  } else if (o.language == lang_asm) {
    def("__ASSEMBLER__ 1");
  } else if (o.language == lang_stdc94) {
    def("__STDC_VERSION__ 199409L");
  } else if (o.language == lang_ovekc11 || o.language == lang_stdc11) {
    def("__STDC_VERSION__ 201112L");
  } else if (o.c99_mode) {
    // Tested last, because the C11 rows have c99_mode set too and would otherwise be given the C99
    // value. The C89 rows define no version.
    def("__STDC_VERSION__ 199901L");
  }
  if (o.unicode_prefixes && o.language != lang_ovekcxx98 && o.language != lang_cxx98) {
    def("__STDC_UTF_16__ 1");
    def("__STDC_UTF_32__ 1");
  }
  def(hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");
  if (o.objective_c) def("__OBJC__ 1");
}

bool wulm_push_include(wulm_reader* r, const char* file, bool macros_only) {
  // Searched like #include "file" from the current directory.
  wulm_token at;
  wulm_file* f = wulm_open_file(r, file);
  if (f->error) {
    // Then along the chains.
    std::string name = file;
    if (!wulm_stack_include(r, name, false, false, at, "include")) return false;
  } else {
    if (f->contents.empty() && !f->read) {
      std::string dummy;
      (void)dummy;
    }
    if (!wulm_stack_include(r, file, false, false, at, "include")) return false;
  }
  // Set after the stacking, because the mark goes on whichever buffer is then on top.
  r->top_buffer->macros_only = macros_only;
  return true;
}

const char* wulm_read_main_file(wulm_reader* r, const char* name) {
  if (r->settings.dep_style) {
    if (!r->deps) r->deps = new wulm_dep_set;
    wulm_dep_add_default_target(r->deps, name);
  }
  std::string path = name;
  // An empty name and "-" both mean standard input, which is read to its end before any token is
  // made.
  bool stdin_input = path.empty() || path == "-";
  wulm_file* f;
  if (stdin_input) {
    path = "<stdin>";
    auto nf = std::make_unique<wulm_file>();
    nf->path = "<stdin>";
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) data.append(buf, n);
    nf->contents = std::move(data);
    nf->read = true;
    f = nf.get();
    r->files.emplace(path, std::move(nf));
  } else {
    f = wulm_open_file(r, path);
    if (f->error) {
      wulm_report(r, WULM_LEVEL_FATAL, "%s: %s", path.c_str(), strerror(f->err));
      return nullptr;
    }
    // Read like any include: a large file mapped, a smaller one read at
    // its size.  The descriptor the opening kept stays open for the run,
    // as it always has, so that the descriptors opened later (the text
    // names some by their numbers) keep theirs; the reading takes a copy.
    // (A block device or a file too large is reported as it is met.)
    if (f->fd >= 0) f->fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 256);
    if (!wulm_read_file(r, f)) {
      // Reported only if the reading has not already done so, to avoid a second message for one
      // failure. Null is returned either way.
      if (!f->failure_told) wulm_report(r, WULM_LEVEL_FATAL, "%s: %s", path.c_str(), strerror(f->err));
      return nullptr;
    }
  }
  r->main_file = f;
  r->main_name = path;
  wulm_enter_file(r, f, nullptr, false, false);
  // The name comes from the entered buffer, not from the argument, and the pointer belongs to the
  // reader.
  return r->file_names[r->top_buffer->name_index].c_str();
}

const char* wulm_read_main_text(wulm_reader* r, const char* name, const std::string& text) {
  if (r->settings.dep_style) wulm_dep_add_default_target(wulm_get_deps(r), name);
  auto nf = std::make_unique<wulm_file>();
  nf->path = name;
  nf->contents = text;
  nf->read = true;
  // Taken before the move; moving the owner into the map does not move the file itself, so f stays
  // valid.
  wulm_file* f = nf.get();
  r->files[name] = std::move(nf);
  r->main_file = f;
  r->main_name = name;
  wulm_enter_file(r, f, nullptr, false, false);
  return r->file_names[r->top_buffer->name_index].c_str();
}

// Padding is skipped. The result points at the reader's single out_token, which the next call
// overwrites, so copy a token that must be kept.
const wulm_token* wulm_next_token(wulm_reader* r) {
  do
    wulm_get_token(r, &r->out_token);
  while (r->out_token.type == WT_PADDING);
  return &r->out_token;
}

// Pops all buffers still open before the dependencies are written. A null stream leaves them
// unwritten. The reader itself remains, to be released by wulm_destroy_reader.
void wulm_finish(wulm_reader* r, FILE* deps) {
  if (r->settings.warn_unused_macro) wulm_for_each_identifier(r, wulm_check_unused_macro, nullptr);
  while (r->top_buffer) wulm_pop_buffer(r);
  if (r->settings.dep_style && deps && r->deps) {
    wulm_dep_write(r->deps, deps, 72);
    if (r->settings.dep_phony_targets) wulm_dep_write_phony(r->deps, deps);
  }
}

// Made on first request and owned by the reader, which deletes it at the end; callers must not.
wulm_dep_set* wulm_get_deps(wulm_reader* r) {
  if (!r->deps) r->deps = new wulm_dep_set;
  return r->deps;
}
