// The generic ELF linker hash table and the link record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "link_internal.h"
#include "support/alloc.h"

using namespace ozmo_impl;

namespace {

// The constructor that ozmo_link_hash_table_create registers with the hash table. It allocates
// only when entry is null, so a caller may pass in storage of its own, which must hold at least an
// ozmo_link_hash_entry. Null comes back when the allocation fails.
ozmo_hash_entry* new_link_entry(ozmo_hash_entry* entry, ozmo_hash_table* table, const char* string) {
  if (!entry) entry = static_cast<ozmo_hash_entry*>(ozmo_hash_allocate(table, sizeof(ozmo_link_hash_entry)));
  if (!entry) return nullptr;
  ozmo_link_hash_entry* h = reinterpret_cast<ozmo_link_hash_entry*>(entry);
  // Only the part after the generic root is cleared; the root's own fields are not this function's
  // to set. The -1 values below have to follow, since this would turn them to 0.
  memset(reinterpret_cast<char*>(h) + sizeof(ozmo_hash_entry), 0,
         sizeof(ozmo_link_hash_entry) - sizeof(ozmo_hash_entry));
  (void)string;
  h->type = ozmo_link_hash_new;
  h->dynindx = -1;
  h->indx = -1;
  h->plt_offset = h->got_offset = -1;
  return entry;
}

}  // namespace

ozmo_link_hash_table* ozmo_link_hash_table_create(ozmo* out) {
  ozmo_link_hash_table* t = static_cast<ozmo_link_hash_table*>(xcalloc(1, sizeof(ozmo_link_hash_table)));
  if (!ozmo_hash_table_init(&t->table, new_link_entry, sizeof(ozmo_link_hash_entry))) {
    free(t);
    return nullptr;
  }
  t->is_elf = true;
  t->output = out;
  return t;
}

// The link state hangs off the table, so it goes first, while the table is still whole. Null is
// accepted.
void ozmo_link_hash_table_free(ozmo_link_hash_table* table) {
  if (!table) return;
  free_link_state(table);
  ozmo_hash_table_free(&table->table);
  free(table);
}

// With follow, the result is never an indirect or warning entry: the links are walked to the entry
// they end at, so such an entry must have its link set, and the links must not form a ring.
ozmo_link_hash_entry* ozmo_link_hash_lookup(ozmo_link_hash_table* table, const char* name, bool create,
                                            bool copy, bool follow) {
  if (!table) return nullptr;
  ozmo_link_hash_entry* h =
      reinterpret_cast<ozmo_link_hash_entry*>(ozmo_hash_lookup(&table->table, name, create, copy));
  if (h && follow)
    while (h->type == ozmo_link_hash_indirect || h->type == ozmo_link_hash_warning) h = h->u.i.link;
  return h;
}

// With foo in wrap_hash, a lookup of foo finds __wrap_foo and one of __real_foo finds foo; other
// names are looked up as they are. The wrapped test comes first, so a name that is itself in
// wrap_hash gets the prefix even if it starts with __real_.
ozmo_link_hash_entry* ozmo_wrapped_link_hash_lookup(ozmo* abfd, link_record* info, const char* name, bool create,
                                                    bool copy, bool follow) {
  (void)abfd;
  if (info->wrap_hash) {
    const char* l = name;
    if (ozmo_hash_lookup(info->wrap_hash, l, false, false)) {
      std::string n = std::string("__wrap_") + l;
      // The name is built in a local string that dies on return, so copy is forced to true
      // whatever the caller asked for.
      return ozmo_link_hash_lookup(info->hash, n.c_str(), create, true, follow);
    }
    if (strncmp(l, "__real_", 7) == 0 && ozmo_hash_lookup(info->wrap_hash, l + 7, false, false))
      return ozmo_link_hash_lookup(info->hash, l + 7, create, true, follow);
  }
  return ozmo_link_hash_lookup(info->hash, name, create, copy, follow);
}

// The walk of ozmo_hash_traverse, in the same order, fetching ahead what
// a link's visits read: the first entry of a bucket far ahead (all its
// lines), and of the bucket nearer ahead, whose first entry is at hand by
// then, the entry after it and the section a definition lies in.
void ozmo_link_hash_traverse(ozmo_link_hash_table* table, bool (*func)(ozmo_link_hash_entry*, void*),
                             void* info) {
  if (!table) return;
  ozmo_hash_table* t = &table->table;
  t->frozen = true;
  constexpr unsigned kFar = 32, kNear = 16;
  constexpr unsigned kLines = (sizeof(ozmo_link_hash_entry) + 63) / 64;
  auto fetch = [](const void* p) {
    for (unsigned l = 0; l < kLines; ++l) __builtin_prefetch(static_cast<const char*>(p) + l * 64);
  };
  // (the table is read again at each bucket: a visit may look names up)
  for (unsigned i = 0; i < t->size; ++i) {
    if (i + kFar < t->size)
      if (const ozmo_hash_entry* e = t->table[i + kFar]) fetch(e);
    if (i + kNear < t->size)
      if (const ozmo_hash_entry* e = t->table[i + kNear]) {
        if (e->next) fetch(e->next);
        const ozmo_link_hash_entry* h = reinterpret_cast<const ozmo_link_hash_entry*>(e);
        // u.def holds a section only for these two types, so the type is tested before the pointer
        // is read.
        if (h->type == ozmo_link_hash_defined || h->type == ozmo_link_hash_defweak) __builtin_prefetch(h->u.def.section);
        if (h->output_slot) __builtin_prefetch(h->output_slot);
      }
    // The next pointer is read after the visit returns, so func must leave its entry allocated and
    // in its chain. A false result ends the whole walk, and that exit has to clear frozen too.
    for (ozmo_hash_entry* e = t->table[i]; e; e = e->next)
      if (!func(reinterpret_cast<ozmo_link_hash_entry*>(e), info)) {
        t->frozen = false;
        return;
      }
  }
  t->frozen = false;
}

namespace ozmo_impl {

namespace {
constexpr unsigned kHashPiece = 4096;  // buckets
}  // namespace

// Rounded up, so a last partial piece counts: 10000 buckets make (10000 + 4095) / 4096 = 3 pieces,
// the third covering buckets 8192 to 9999.
size_t link_hash_pieces(const ozmo_link_hash_table* table) {
  return table ? (table->table.size + kHashPiece - 1) / kHashPiece : 0;
}

// Unlike ozmo_link_hash_traverse, a visit cannot stop the walk. The bucket array must stay as it
// is throughout, as the pieces are cut from its size once and read it on several threads.
void link_hash_each(Link_state* st, ozmo_link_hash_table* table,
                    const std::function<void(size_t, ozmo_link_hash_entry*)>& visit) {
  if (!table) return;
  ozmo_hash_table* t = &table->table;
  t->frozen = true;
  auto piece = [&](size_t k) {
    const unsigned end = static_cast<unsigned>(std::min<size_t>(t->size, (k + 1) * kHashPiece));
    for (unsigned i = static_cast<unsigned>(k * kHashPiece); i < end; ++i)
      for (ozmo_hash_entry* e = t->table[i]; e; e = e->next) {
        if (e->next) __builtin_prefetch(e->next);
        visit(k, reinterpret_cast<ozmo_link_hash_entry*>(e));
      }
  };
  const size_t pieces = link_hash_pieces(table);
  // One piece gains nothing from threads, so the pool is not even asked for then. Without a pool
  // the pieces run here in ascending order.
  if (Work_pool* pool = pieces > 1 ? link_pool(st) : nullptr) pool->run(pieces, piece);
  else
    for (size_t k = 0; k < pieces; ++k) piece(k);
  t->frozen = false;
}

}  // namespace ozmo_impl

// Works in two phases: want tests the entries on the link's threads, then func runs on the
// caller's thread in the order of ozmo_link_hash_traverse. So want must bear concurrent calls,
// func need not, and what func changes has no effect on which entries were picked.
void ozmo_link_hash_traverse_picked(link_record* info, bool (*want)(const ozmo_link_hash_entry*),
                                    void (*func)(ozmo_link_hash_entry*, void*), void* data) {
  if (!info || !info->hash) return;
  std::vector<std::vector<ozmo_link_hash_entry*>> picked(link_hash_pieces(info->hash));
  link_hash_each(link_state(info), info->hash, [&](size_t k, ozmo_link_hash_entry* h) {
    // Each piece appends only to its own vector, so no lock is needed.
    if (want(h)) picked[k].push_back(h);
  });
  for (const std::vector<ozmo_link_hash_entry*>& piece : picked)
    for (ozmo_link_hash_entry* h : piece) func(h, data);
}

void ozmo_link_add_undef(ozmo_link_hash_table* table, ozmo_link_hash_entry* h) {
  // The tail has no successor, so undef_next alone would not show that it is listed already;
  // adding it again would link it to itself.
  if (h->undef_next || table->undefs_tail == h) return;
  if (table->undefs_tail) table->undefs_tail->undef_next = h;
  else table->undefs = h;
  table->undefs_tail = h;
}

// Drops the entries that have since become something else, such as defined or common. pp is the
// link leading to the current entry, so removing the head needs no special case: from A, B, C with
// B defined, A's link is set to C and C becomes the tail.
void ozmo_link_repair_undef_list(ozmo_link_hash_table* table) {
  ozmo_link_hash_entry** pp = &table->undefs;
  ozmo_link_hash_entry* last = nullptr;
  while (*pp) {
    ozmo_link_hash_entry* h = *pp;
    if (h->type != ozmo_link_hash_undefined && h->type != ozmo_link_hash_undefweak && h->type != ozmo_link_hash_new) {
      *pp = h->undef_next;
      // Cleared so that ozmo_link_add_undef can list the entry again later.
      h->undef_next = nullptr;
    } else {
      last = h;
      pp = &h->undef_next;
    }
  }
  // The old tail may have been dropped, and the next addition would then hang off an entry outside
  // the list. An emptied list gets a null tail.
  table->undefs_tail = last;
}

// Repeated calls cost nothing once out_symbols is set. A file without symbols succeeds with
// out_symbols left null.
bool ozmo_generic_link_read_symbols(ozmo* abfd) {
  if (abfd->out_symbols || !(abfd->flags & HAS_SYMS)) return true;
  // An ELF input's reader already holds the array: no copy of it.
  if (ozmo_symbol** own = elf_symbol_array(abfd, &abfd->symcount)) {
    abfd->out_symbols = own;
    return true;
  }
  long n = ozmo_get_symtab_upper_bound(abfd);
  if (n < 0) return false;
  ozmo_symbol** syms = static_cast<ozmo_symbol**>(ozmo_alloc(abfd, static_cast<size_t>(n) + sizeof(ozmo_symbol*)));
  long count = ozmo_canonicalize_symtab(abfd, syms);
  if (count < 0) return false;
  // Set only after the reading succeeded, so a failure above does not pass for a loaded table on
  // the next call.
  abfd->out_symbols = syms;
  abfd->symcount = static_cast<unsigned>(count);
  return true;
}

void ozmo_link_record_init(link_record* info) {
  memset(info, 0, sizeof *info);
  info->kind = ozmo_link_executable;
  // The tail points into the record itself, so a record copied or moved after this would still
  // append through the old one's head.
  info->input_ozmos_tail = &info->input_ozmos;
  info->init_function = "_init";
  info->fini_function = "_fini";
  info->allow_undefined_version = true;
  info->keep_memory = true;
  info->strip_discarded = true;
  info->combreloc = true;
  info->emit_hash = true;
  info->path_separator = ':';
  info->relax_pass = 1;
  info->disable_target_specific_optimizations = -1;
  info->textrel_check = info->dynamic_undefined_weak = info->indirect_extern_access = -1;
  info->spare_dynamic_tags = 5;
}

bool ozmo_link_add_input(link_record* info, ozmo* input) {
  // On the chain already: it has a successor, or it is the last one.
  if (input->link_next || info->input_ozmos_tail == &input->link_next) return false;
  *info->input_ozmos_tail = input;
  // The tail is the address of the last link, not of the last input, so the first input is stored
  // through it into input_ozmos just as later ones go into their predecessor's link_next.
  info->input_ozmos_tail = &input->link_next;
  return true;
}

namespace ozmo_impl {

// Made on first request and owned by out until free_link_output deletes it.
Link_output* link_output(ozmo* out) {
  if (!out->in->link_output) out->in->link_output = new Link_output;
  return out->in->link_output;
}

// The result is always false, so a caller can return it directly as its own failure.
bool link_sorry(const char* what) {
  report_error("%s: not supported yet", what);
  ozmo_set_error(ozmo_error_sorry);
  return false;
}

}  // namespace ozmo_impl

namespace ozmo_impl {

void free_link_output(ozmo* ofile) {
  delete ofile->in->link_output;
  // Reset so that a second call deletes nothing and a later link_output starts with a fresh
  // record.
  ofile->in->link_output = nullptr;
}

}  // namespace ozmo_impl
