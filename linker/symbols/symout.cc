// Final values of the globals, their .symtab indexes, and the global
// entries of .symtab and .dynsym.
#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "dynobj.h"
#include "gc.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "outfile.h"
#include "segments.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "threads.h"

namespace vantor {

namespace {

Output_section* section_of_data(const Output_data* od) {
  Output_section* os = od->output_section();
  vantor_assert(os != nullptr);
  return os;
}

// The globals are finalized and written side by side in slices of this
// many listings.
constexpr size_t slice = 1024;

// Names by their pointer, with the offset each has in the output's string
// table once placed.  The symbol table's name pool keeps one copy of each
// name, so a name several symbols have is the same pointer in each.
class Names_by_pointer {
 public:
  static constexpr uint32_t unplaced = UINT32_MAX;
  // Room for this many names at most.
  explicit Names_by_pointer(size_t count) {
    size_t want = 16;
    while (want < count * 2) want *= 2;
    slots_.assign(count == 0 ? 0 : want, Slot{nullptr, unplaced});
    mask_ = slots_.empty() ? 0 : want - 1;
  }
  bool empty() const { return used_ == 0; }
  // A name listed with `place` unless listed already.
  void add(const char* name, uint32_t place) {
    Slot& slot = slots_[probe(name)];
    if (slot.name != nullptr) return;
    vantor_assert(used_ * 2 < slots_.size());
    slot = Slot{name, place};
    ++used_;
  }
  // Whether the name is listed (side by side with other readers).
  bool has(const char* name) const { return slots_[probe(name)].name != nullptr; }
  // The listed name's place, null for a name not listed.
  uint32_t* find(const char* name) {
    Slot& slot = slots_[probe(name)];
    return slot.name != nullptr ? &slot.place : nullptr;
  }

 private:
  struct Slot {
    const char* name;
    uint32_t place;
  };
  size_t probe(const char* name) const {
    const uint64_t h = reinterpret_cast<uintptr_t>(name) * 0x9e3779b97f4a7c15ull;
    for (size_t i = (h >> 32) & mask_;; i = (i + 1) & mask_)
      if (slots_[i].name == nullptr || slots_[i].name == name) return i;
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// The output index of the segment's first section, SHN_ABS for none.
unsigned segment_leading_shndx(const Program_segment* seg) {
  const Output_section* os = seg->first_section();
  return os != nullptr ? os->out_shndx() : unsigned{elf::SHN_ABS};
}

}  // namespace

template <int size>
uint64_t Global_symbol_table::compute_final_value(const Sized_global_symbol<size>* sym,
                                                  Final_value_status* status,
                                                  Output_section** section) const {
  *status = VALUE_OK;
  if (section != nullptr) *section = nullptr;
  uint64_t value = sym->value();
  switch (sym->origin()) {
    case ORIGIN_OBJECT: {
      bool ordinary;
      unsigned shndx = sym->shndx(&ordinary);
      if (!ordinary && shndx != elf::SHN_ABS && !Global_symbol::is_common_section_index(shndx)) {
        *status = VALUE_BAD_SECTION;
        return 0;
      }
      // A shared object's absolute symbol is the same number everywhere:
      // references to it need no dynamic relocation, so they take it here.
      // The symbol's own flag says whether its object is shared: the
      // object itself is rarely in the cache.
      bool dynamic = sym->is_from_dynobj();
      if (dynamic && !ordinary && shndx == elf::SHN_ABS) return value;
      if (dynamic || sym->is_undefined()) return 0;
      Object* object = sym->object();
      if (object->as_pluginobj() != nullptr) return 0;
      if (!ordinary) return value;
      Relobj* relobj = object->as_relobj();
      vantor_assert(relobj != nullptr);
      // A symbol of a folded section is where the kept section is.
      if (icf_ != nullptr && icf_->section_was_folded(relobj, shndx)) {
        Section_ref kept = icf_->get_folded_section(relobj, shndx);
        relobj = kept.object;
        shndx = kept.shndx;
      }
      Output_section* os =
          shndx < relobj->output_section_count() ? relobj->output_section(shndx) : nullptr;
      if (!is_real_output_section(os)) {
        // (An exported symbol too, whose section a later pass left out: a
        // section of a type the link makes itself, say.)
        *status = VALUE_NO_OUTPUT_SECTION;
        return 0;
      }
      if (section != nullptr) *section = os;
      uint64_t offset = relobj->output_section_offset(shndx);
      if (offset == invalid_address) return os->output_address(relobj, shndx, value);
      if (size == 32) vantor_assert(offset <= 0xffffffffu);
      return value + offset + (sym->type() == elf::STT_TLS ? os->tls_offset() : os->address());
    }
    case ORIGIN_OUTPUT_DATA: {
      const Output_data* od = sym->output_data();
      uint64_t v = value + od->address();
      if (sym->type() == elf::STT_TLS) {
        Output_section* os = section_of_data(od);
        v = v - os->address() + os->tls_offset();
      }
      if (sym->offset_is_from_end()) v += od->data_size();
      return v;
    }
    case ORIGIN_SEGMENT: {
      const Program_segment* seg = sym->output_segment();
      uint64_t v = value;
      if (sym->type() != elf::STT_TLS) v += seg->vaddr();
      switch (sym->offset_base()) {
        case SEGMENT_START: break;
        case SEGMENT_END: v += seg->memsz(); break;
        case SEGMENT_BSS: v += seg->filesz(); break;
        default: vantor_unreachable();
      }
      return v;
    }
    case ORIGIN_CONSTANT:
      return value;
    case ORIGIN_UNDEFINED:
      return 0;
  }
  vantor_unreachable();
}

template uint64_t Global_symbol_table::compute_final_value<32>(const Sized_global_symbol<32>*,
                                                               Final_value_status*,
                                                               Output_section**) const;
template uint64_t Global_symbol_table::compute_final_value<64>(const Sized_global_symbol<64>*,
                                                               Final_value_status*,
                                                               Output_section**) const;

// What finalizing a symbol does to it, worked out without touching it so
// that symbols can be looked at side by side; the verdicts are applied in
// table order.
template <int size>
Global_symbol_table::Final_verdict Global_symbol_table::sized_final_verdict(
    const Global_symbol* unsized, uint64_t* value, Output_section** section) const {
  auto* sym = static_cast<const Sized_global_symbol<size>*>(unsized);
  if (sym->symtab_index_ != 0) return FINAL_KEEP;
  // A symbol that only shared objects name has no entry here; where the
  // output defines it all the same (a shared object's common that the link
  // places) and exports it, its dynamic entry takes its value.
  const bool only_shared = !sym->seen_in_regular() || !sym->seen_in_real_elf();
  if (only_shared &&
      (sym->dynsym_index_ == 0 || sym->dynsym_index_ == Global_symbol::no_index))
    return FINAL_NO_INDEX;
  Final_value_status status;
  *value = compute_final_value<size>(sym, &status, section);
  bool bad = status == VALUE_BAD_SECTION;
  if (bad) *value = 0;
  else if (status == VALUE_NO_OUTPUT_SECTION) return FINAL_NO_INDEX;
  if (only_shared) return bad ? FINAL_BAD_SECTION_NO_INDEX : FINAL_VALUE_NO_INDEX;
  const General_options& o = parameters->options();
  if (o.strip_all() ||
      (!o.retained_symbols.empty() && o.retained_symbols.count(sym->name()) == 0 &&
       relocation_symbols_.count(sym) == 0))
    return bad ? FINAL_BAD_SECTION_NO_INDEX : FINAL_VALUE_NO_INDEX;
  return bad ? FINAL_BAD_SECTION : FINAL_ACCEPT;
}

template <int size>
bool Global_symbol_table::sized_apply_verdict(Global_symbol* unsized, Final_verdict verdict,
                                              uint64_t value) {
  auto* sym = static_cast<Sized_global_symbol<size>*>(unsized);
  // A symbol listed twice was settled where first listed.
  if (sym->symtab_index_ != 0 || verdict == FINAL_KEEP) return false;
  if (verdict == FINAL_NO_INDEX) {
    if (!sym->seen_in_regular())
      vantor_assert(sym->dynsym_index_ == Global_symbol::no_index || sym->dynsym_index_ == 0);
    sym->symtab_index_ = Global_symbol::no_index;
    return false;
  }
  if (verdict == FINAL_BAD_SECTION || verdict == FINAL_BAD_SECTION_NO_INDEX) {
    bool ordinary;
    std::string name = sym->readable_name();
    link_error(_("%s: unsupported symbol section 0x%x"), name.c_str(), sym->shndx(&ordinary));
  }
  sym->value_ = static_cast<typename Sized_global_symbol<size>::Value>(value);
  if (verdict == FINAL_VALUE_NO_INDEX || verdict == FINAL_BAD_SECTION_NO_INDEX) {
    sym->symtab_index_ = Global_symbol::no_index;
    return false;
  }
  return true;
}

template <int size>
bool Global_symbol_table::sized_finalize_symbol(Global_symbol* sym) {
  uint64_t value = 0;
  Final_verdict verdict = sized_final_verdict<size>(sym, &value);
  return sized_apply_verdict<size>(sym, verdict, value);
}

void Global_symbol_table::list_final_order(std::vector<Final_listing>* order) const {
  order->clear();
  order->reserve(table_.size());
  // Each pass looks at the symbols a few ahead of the one it handles, so
  // that their memory is on its way.
  constexpr size_t ahead = 8;
  // (Only while every symbol listed ahead still has its entries.)
  const bool ahead_first = !listed_ahead_.empty() && plain_entries_moved_ == 0;
  const size_t n = ahead_first ? listed_ahead_.size() : 0;
  auto prefetch_ahead = [&](size_t i) {
    if (i + ahead < n && listed_ahead_[i + ahead] != nullptr)
      prefetch_symbol(listed_ahead_[i + ahead]);
  };
  for (size_t i = 0; i < n; ++i) {
    prefetch_ahead(i);
    Global_symbol* s = listed_ahead_[i];
    if (s != nullptr && !s->listed_ahead_) {
      s->listed_ahead_ = true;
      order->emplace_back(s, s->version() == nullptr);
    }
  }
  auto list = [&](const Symbol_map::Entry* entry) {
    Global_symbol* s = entry->second;
    const bool unversioned = entry->first.second == 0;
    // A symbol listed ahead is listed under its entry again only by its
    // name alone beside a version, a listing that is not written.
    if (s->listed_ahead_ && unversioned == (s->version() == nullptr)) return;
    order->emplace_back(s, unversioned);
  };
  // The entries wait a few places in a ring while their symbols load.
  const Symbol_map::Entry* waiting[ahead];
  size_t seen = 0;
  for (const auto& entry : table_) {
    prefetch_symbol(entry.second);
    if (seen >= ahead) list(waiting[seen % ahead]);
    waiting[seen % ahead] = &entry;
    ++seen;
  }
  for (size_t i = seen > ahead ? seen - ahead : 0; i < seen; ++i) list(waiting[i % ahead]);
  for (size_t i = 0; i < n; ++i) {
    prefetch_ahead(i);
    if (Global_symbol* s = listed_ahead_[i]) s->listed_ahead_ = false;
  }
}

uint64_t Global_symbol_table::finalize(unsigned* local_index, uint64_t symtab_offset,
                                       uint64_t dynsym_offset,
                                       unsigned first_dynamic_global_index,
                                       unsigned dynamic_count, String_intern_pool* pool) {
  vantor_assert(*local_index != 0);
  const bool is32 = parameters->target().get_size() == 32;
  const bool relocatable = parameters->options().relocatable();
  unsigned index = *local_index;
  first_global_index_ = index;
  uint64_t align = is32 ? 4 : 8;
  symtab_offset = (symtab_offset + align - 1) / align * align;
  symtab_offset_ = symtab_offset;
  dynsym_offset_ = dynsym_offset;
  first_dynamic_global_index_ = first_dynamic_global_index;
  dynamic_count_ = dynamic_count;
  uint64_t offset = symtab_offset;
  const unsigned entsize = is32 ? elf::Sizes<32>::sym : elf::Sizes<64>::sym;
  // Each written global's name goes after the pool's strings, unless the
  // pool holds it already or an earlier global placed it.  Relocatable
  // output writes a versioned global's name with its version, a string of
  // its own, and shared tails reorder the whole table: there the names go
  // into the pool itself, as they do where an unversioned entry changed
  // symbols (the symbol it left may still be written).
  final_names_ = pool;
  final_name_places_.clear();
  final_names_pooled_ = relocatable || pool->suffix_merging() || plain_entries_moved_ != 0;
  // The names that more than one symbol, or a local, may have.
  auto shared_names = [&] {
    // The pool's strings (the locals') that are global names too, found
    // once each in the name pool (most locals name no global), a few
    // strings hashed ahead so that their slots are on their way.
    std::vector<std::pair<const char*, uint32_t>> locals;
    const size_t count = pool->entry_count();
    constexpr size_t ahead = 8;
    String_intern_pool::Lookahead waiting[ahead];
    auto look = [&](size_t i) {
      waiting[i % ahead] = namepool_.look_ahead(pool->get_string_from_key(static_cast<Key>(i + 1)));
    };
    for (size_t i = 0; i < count && i < ahead; ++i) look(i);
    for (size_t i = 0; i < count; ++i) {
      const String_intern_pool::Lookahead h = waiting[i % ahead];
      if (i + ahead < count) look(i + ahead);
      if (const char* name = namepool_.find_with_hash(h.chars, h.length, h.hash))
        locals.emplace_back(
            name, static_cast<uint32_t>(pool->get_offset_from_key(static_cast<Key>(i + 1))));
    }
    Names_by_pointer shared(locals.size() + table_.versioned_count() + target_symbols_.size());
    for (const auto& [name, place] : locals) shared.add(name, place);
    // Only a name with a versioned entry can be several symbols' name: an
    // unversioned entry is one per name.  The back end's own symbols are
    // in no entry.
    table_.for_each_versioned_name(
        [&](Key k) { shared.add(namepool_.get_string_from_key(k), Names_by_pointer::unplaced); });
    for (const Global_symbol* s : target_symbols_)
      shared.add(s->name(), Names_by_pointer::unplaced);
    return shared;
  };
  Names_by_pointer shared = final_names_pooled_ ? Names_by_pointer(0) : shared_names();
  uint64_t next_name = 0;
  if (!final_names_pooled_) {
    pool->assign_offsets();
    next_name = final_names_start_ = pool->get_strtab_size();
  }
  // A name's length, when it was worked out beforehand for a name that no
  // other symbol or local may have; else one of these.
  constexpr uint32_t length_unknown = UINT32_MAX, length_of_shared_name = UINT32_MAX - 1;
  auto take = [&](Global_symbol* s, uint32_t known_length = length_unknown) {
    vantor_assert(index - first_global_index_ == final_name_places_.size());
    s->set_symtab_index(index++);
    offset += entsize;
    uint32_t place;
    if (final_names_pooled_) {
      Key key = 0;
      if (s->version() != nullptr && relocatable)
        pool->add_cstring(s->versioned_name().c_str(), true, &key);
      else
        pool->add_cstring(s->name(), false, &key);
      place = key;
    } else {
      uint32_t* known = shared.empty() || known_length < length_of_shared_name
                            ? nullptr
                            : shared.find(s->name());
      if (known != nullptr && *known != Names_by_pointer::unplaced) {
        place = *known;
      } else {
        const size_t length =
            known_length < length_of_shared_name ? known_length : strlen(s->name());
        // The empty name is the table's first byte.
        place = length == 0 ? 0 : static_cast<uint32_t>(next_name);
        if (length != 0) next_name += length + 1;
        vantor_assert(next_name <= UINT32_MAX);
        if (known != nullptr) *known = place;
      }
    }
    final_name_places_.push_back(place);
  };
  auto accept = [&](Global_symbol* s) {
    return is32 ? sized_finalize_symbol<32>(s) : sized_finalize_symbol<64>(s);
  };
  for (Global_symbol* s : forced_locals_) {
    vantor_assert(s->is_forced_local());
    if (accept(s)) {
      take(s);
      ++*local_index;
    }
  }
  list_final_order(&final_order_);
  const size_t n = final_order_.size();
  // Room for every listing at once, not by doubling.
  final_name_places_.reserve(final_name_places_.size() + n + target_symbols_.size());
  if (final_names_pooled_) pool->reserve_exactly(n + target_symbols_.size());
  constexpr size_t ahead = 8;
  // A few symbols ahead, what the verdicts read: the symbol, its name and
  // object, then the object's entries for the symbol's section.
  auto sized_look_ahead = [&]<int size, bool big>(size_t i, size_t end) {
    if (i + ahead < end) prefetch_symbol(final_order_[i + ahead].symbol);
    if (i + 4 < end) {
      const Global_symbol* p = final_order_[i + 4].symbol;
      __builtin_prefetch(p->name_);
      if (p->origin_ == ORIGIN_OBJECT && !p->object_is_dynamic_) __builtin_prefetch(p->object_);
    }
    if (i + 2 < end) {
      const Global_symbol* p = final_order_[i + 2].symbol;
      if (p->origin_ == ORIGIN_OBJECT && !p->object_is_dynamic_ &&
          p->has_ordinary_section_index_) {
        if (const Relobj* relobj = p->object_->as_relobj())
          static_cast<const Sized_relobj<size, big>*>(relobj)->prefetch_section_entries(
              p->shndx_);
      }
    }
  };
  int kind = parameters->size_and_endianness();
  auto look_ahead = [&](size_t i, size_t end) {
    switch (kind) {
      case 0: sized_look_ahead.template operator()<32, false>(i, end); break;
      case 1: sized_look_ahead.template operator()<32, true>(i, end); break;
      case 2: sized_look_ahead.template operator()<64, false>(i, end); break;
      default: sized_look_ahead.template operator()<64, true>(i, end); break;
    }
  };
  auto verdict = [&](size_t i, uint64_t* value) {
    Output_section* section = nullptr;
    const Global_symbol* s = final_order_[i].symbol;
    Final_verdict v = is32 ? sized_final_verdict<32>(s, value, &section)
                           : sized_final_verdict<64>(s, value, &section);
    if (section != nullptr) final_order_[i].set_section(section);
    return v;
  };
  auto apply = [&](size_t i, Final_verdict v, uint64_t value,
                   uint32_t known_length = length_unknown) {
    Global_symbol* s = final_order_[i].symbol;
    bool taken = is32 ? sized_apply_verdict<32>(s, v, value) : sized_apply_verdict<64>(s, v, value);
    if (taken) take(s, known_length);
  };
  // The listing is kept for writing the symbols.  One symbol after the
  // other, each is settled as it is looked at (a symbol listed again is
  // settled already then).  With threads, the verdicts and values first,
  // in slices of the table side by side; then, in table order, the
  // indexes and the names.
  size_t slices = (n + slice - 1) / slice;
  int threads = step_thread_count(Thread_phase::middle, slices, parameters->input_bytes(),
                                  symbol_pass_thread_limit);
  if (threads == 1) {
    for (size_t i = 0; i < n; ++i) {
      look_ahead(i, n);
      uint64_t value = 0;
      Final_verdict v = verdict(i, &value);
      apply(i, v, value);
    }
  } else {
    std::vector<unsigned char> verdicts(n);
    std::vector<uint64_t> values(n);
    // Beside the verdicts, the names' lengths of the symbols that may take
    // an index, so that the placing in order reads no name.
    std::vector<uint32_t> lengths(final_names_pooled_ ? 0 : n, length_unknown);
    run_for_each_index(slices, threads, [&](size_t k) {
      size_t end = std::min(n, (k + 1) * slice);
      for (size_t i = k * slice; i < end; ++i) {
        look_ahead(i, end);
        const Final_verdict v = verdict(i, &values[i]);
        verdicts[i] = static_cast<unsigned char>(v);
        if (lengths.empty() || (v != FINAL_ACCEPT && v != FINAL_BAD_SECTION)) continue;
        const char* name = final_order_[i].symbol->name();
        const size_t length = strlen(name);
        lengths[i] = (!shared.empty() && shared.has(name)) || length >= length_of_shared_name
                         ? length_of_shared_name
                         : static_cast<uint32_t>(length);
      }
    });
    for (size_t i = 0; i < n; ++i) {
      // The symbols again, which the verdicts' pass over the whole table
      // has pushed out of the cache (their names it has measured).
      if (i + 2 * ahead < n) prefetch_symbol(final_order_[i + 2 * ahead].symbol);
      apply(i, static_cast<Final_verdict>(verdicts[i]), values[i],
            lengths.empty() ? length_unknown : lengths[i]);
    }
  }
  for (Global_symbol* s : target_symbols_) take(s);
  global_count_ = index - first_global_index_;
  final_names_end_ = next_name;
  warnings_.note_warnings(this);
  return offset;
}

uint64_t Global_symbol_table::final_strtab_size() const {
  vantor_assert(final_names_ != nullptr);
  return final_names_pooled_ ? final_names_->get_strtab_size() : final_names_end_;
}

void Global_symbol_table::write_final_names(unsigned char* buffer, uint64_t size) const {
  if (final_names_pooled_) return;
  vantor_assert(size >= final_names_end_);
  // The names were placed in symbol table order, each where the first
  // symbol of it was numbered: the same walk meets them in that order.
  uint64_t next = final_names_start_;
  auto put = [&](const Global_symbol* s) {
    const uint32_t index = s->symtab_index() - first_global_index_;
    if (s->symtab_index() == Global_symbol::no_index || index >= global_count_ ||
        final_name_places_[index] != next)
      return;
    const size_t length = strlen(s->name());
    vantor_assert(length + 1 <= final_names_end_ - next);
    memcpy(buffer + next, s->name(), length + 1);
    next += length + 1;
  };
  for (const Global_symbol* s : forced_locals_) put(s);
  const size_t n = final_order_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 16 < n) prefetch_symbol(final_order_[i + 16].symbol);
    if (i + 8 < n) __builtin_prefetch(final_order_[i + 8].symbol->name_);
    put(final_order_[i].symbol);
  }
  for (const Global_symbol* s : target_symbols_) put(s);
  vantor_assert(next == final_names_end_);
}

template <int size, bool big>
void Global_symbol_table::sized_write_globals(const String_intern_pool* pool,
                                              const String_intern_pool* dynpool,
                                              Output_symtab_xindex* xindex,
                                              Output_symtab_xindex* dynxindex,
                                              Output_image_file* of) const {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = elf::Sizes<size>::sym;
  const General_options& o = parameters->options();
  unsigned char* symtab = symtab_offset_ != 0 && global_count_ != 0
                              ? of->get_output_view(symtab_offset_, uint64_t{global_count_} * entsize)
                              : nullptr;
  unsigned char* dynsym = dynsym_offset_ != 0 && dynamic_count_ != 0
                              ? of->get_output_view(dynsym_offset_, uint64_t{dynamic_count_} * entsize)
                              : nullptr;
  auto write = [&](unsigned char* p, const Global_symbol* s, uint64_t value, unsigned shndx,
                   unsigned char binding, const String_intern_pool* names) {
    elf::Sym out{};
    bool versioned = s->version() != nullptr && o.relocatable();
    uint32_t final_index = s->symtab_index() - first_global_index_;
    if (names == final_names_ && s->symtab_index() != Global_symbol::no_index &&
        final_index < final_name_places_.size()) {
      uint32_t place = final_name_places_[final_index];
      out.st_name = final_names_pooled_ ? static_cast<uint32_t>(names->get_offset_from_key(place))
                                        : place;
    } else
      out.st_name = static_cast<uint32_t>(versioned ? names->offset_of(s->versioned_name())
                                                    : names->offset_of(s->name()));
    out.st_value = value;
    auto* sized = static_cast<const Sized_global_symbol<size>*>(s);
    out.st_size = shndx == elf::SHN_UNDEF && s->is_from_dynobj() ? 0 : sized->symsize();
    vantor_assert(!(s->is_from_dynobj() && s->type() == elf::STT_ZOV_IFUNC));
    unsigned char out_binding = binding;
    if (s->is_forced_local()) out_binding = elf::STB_LOCAL;
    out.st_info = elf::elf_st_info(out_binding, s->type());
    out.st_other = s->st_other();
    out.st_shndx = static_cast<uint16_t>(shndx);
    Records::put_sym(p, out);
  };
  // Slices of the table are written side by side; what they report is
  // reported afterwards, in table order.
  struct Report {
    const Global_symbol* symbol;
    unsigned shndx;  // an unsupported section, else an undefined reference
    bool undefined;
  };
  auto write_listing = [&](const Final_listing& listing, std::vector<Report>* reports) {
    const Global_symbol* s = listing.symbol;
    // A default version is listed twice; it is written once.
    if (s->name() != nullptr && s->version() != nullptr && listing.unversioned_key()) return;
    // A shared object's own undefined reference that nothing defines.
    if (s->is_from_dynobj() && s->is_undefined() &&
        s->binding() != elf::STB_WEAK && !o.allow_shlib_undefined() &&
        !parameters->target().abi_defines_symbol(s) && !s->object()->is_in_system_directory()) {
      const Dynobj* dynobj = s->object()->as_dynobj();
      if (!dynobj->has_unknown_needed_entries()) reports->push_back(Report{s, 0, true});
    }
    uint32_t symtab_index = s->symtab_index();
    uint32_t dynsym_index = dynsym != nullptr ? s->dynsym_index() : Global_symbol::no_index;
    if (symtab_index == Global_symbol::no_index && dynsym_index == Global_symbol::no_index)
      return;
    unsigned char binding = s->binding();
    if (o.weak_unresolved_symbols() && s->is_undefined() && binding == elf::STB_GLOBAL)
      binding = elf::STB_WEAK;
    if (binding == elf::STB_ZOV_UNIQUE && !o.ovek_unique()) binding = elf::STB_GLOBAL;
    auto* sized = static_cast<const Sized_global_symbol<size>*>(s);
    uint64_t value = sized->value(), dynvalue = value;
    unsigned shndx;
    bool may_need_xindex = false;
    switch (s->origin()) {
      case ORIGIN_OBJECT: {
        bool ordinary;
        unsigned in_shndx = s->shndx(&ordinary);
        if (Output_section* os = listing.section()) {
          // Finalizing found it in this section of a regular object.
          shndx = os->out_shndx();
          if (o.relocatable()) value -= os->address();
          may_need_xindex = true;
        } else if (!ordinary && in_shndx != elf::SHN_ABS &&
            !Global_symbol::is_common_section_index(in_shndx)) {
          reports->push_back(Report{s, in_shndx, false});
          shndx = in_shndx;
        } else if (s->is_from_dynobj()) {
          // Undefined here, whatever value it has for relocations.
          shndx = elf::SHN_UNDEF;
          value = dynvalue = 0;
          if (s->needs_dynamic_value()) dynvalue = parameters->target().dynsym_value(s);
          binding = s->undefined_binding_weak() ? elf::STB_WEAK : elf::STB_GLOBAL;
        } else if (s->is_undefined() || s->is_from_pluginobj()) {
          shndx = elf::SHN_UNDEF;
        } else if (!ordinary) {
          shndx = in_shndx;
        } else {
          Relobj* relobj = s->object()->as_relobj();
          // A symbol of a folded section is written in the kept one.
          if (icf_ != nullptr && icf_->section_was_folded(relobj, in_shndx)) {
            Section_ref kept = icf_->get_folded_section(relobj, in_shndx);
            relobj = kept.object;
            in_shndx = kept.shndx;
          }
          Output_section* os = relobj->output_section(in_shndx);
          if (!is_real_output_section(os)) {
            // Its section is not in the output (a pass after the symbols
            // were read left it out): undefined, as a symbol of a section
            // the first pass discarded is.
            shndx = elf::SHN_UNDEF;
            value = dynvalue = 0;
            break;
          }
          shndx = os->out_shndx();
          if (o.relocatable()) value -= os->address();
          may_need_xindex = true;
        }
        break;
      }
      case ORIGIN_OUTPUT_DATA: {
        shndx = section_of_data(s->output_data())->out_shndx();
        if (o.relocatable()) {
          Output_section* os = section_of_data(s->output_data());
          value -= os->address();
        }
        may_need_xindex = true;
        break;
      }
      case ORIGIN_SEGMENT:
        shndx = segment_leading_shndx(s->output_segment());
        break;
      case ORIGIN_CONSTANT:
        shndx = elf::SHN_ABS;
        break;
      case ORIGIN_UNDEFINED:
        shndx = elf::SHN_UNDEF;
        break;
      default:
        vantor_unreachable();
    }
    unsigned written = shndx;
    if (may_need_xindex && shndx >= elf::SHN_LORESERVE) {
      if (symtab_index != Global_symbol::no_index) xindex->add(symtab_index, shndx);
      if (dynsym_index != Global_symbol::no_index) dynxindex->add(dynsym_index, shndx);
      written = elf::SHN_XINDEX;
    }
    if (symtab_index != Global_symbol::no_index) {
      vantor_assert(symtab != nullptr && symtab_index >= first_global_index_ &&
                    symtab_index - first_global_index_ < global_count_);
      write(symtab + uint64_t{symtab_index - first_global_index_} * entsize, s, value, written,
            binding, pool);
    }
    if (dynsym_index != Global_symbol::no_index) {
      vantor_assert(dynsym_index >= first_dynamic_global_index_ &&
                    dynsym_index - first_dynamic_global_index_ < dynamic_count_);
      unsigned char* entry = dynsym + uint64_t{dynsym_index - first_dynamic_global_index_} * entsize;
      write(entry, s, dynvalue, written, binding, dynpool);
      parameters->target().adjust_dynamic_symbol_entry(s, entry);
    }
  };
  const std::vector<Final_listing>* order = &final_order_;
  std::vector<Final_listing> fresh;
  if (final_order_.size() != table_.size()) {
    list_final_order(&fresh);
    order = &fresh;
  }
  size_t n = order->size();
  size_t slices = (n + slice - 1) / slice;
  std::vector<std::vector<Report>> reports(slices);
  int threads = step_thread_count(Thread_phase::final, slices, parameters->input_bytes(),
                                  symbol_pass_thread_limit);
  run_for_each_index(slices, threads, [&](size_t k) {
    size_t end = std::min(n, (k + 1) * slice);
    for (size_t i = k * slice; i < end; ++i) {
      if (i + 8 < end) prefetch_symbol((*order)[i + 8].symbol);
      write_listing((*order)[i], &reports[k]);
    }
  });
  for (const std::vector<Report>& slice_reports : reports) {
    for (const Report& r : slice_reports) {
      if (r.undefined) {
        report_undefined_symbol(r.symbol);
      } else {
        std::string name = r.symbol->readable_name();
        link_error(_("%s: unsupported symbol section 0x%x"), name.c_str(), r.shndx);
      }
    }
  }
  for (const Global_symbol* s : target_symbols_) {
    unsigned shndx = s->origin() == ORIGIN_CONSTANT ? elf::SHN_ABS : elf::SHN_UNDEF;
    vantor_assert(s->origin() == ORIGIN_CONSTANT || s->origin() == ORIGIN_UNDEFINED);
    uint64_t value = static_cast<const Sized_global_symbol<size>*>(s)->value();
    uint32_t symtab_index = s->symtab_index();
    if (symtab_index != Global_symbol::no_index) {
      vantor_assert(symtab_index - first_global_index_ < global_count_);
      write(symtab + uint64_t{symtab_index - first_global_index_} * entsize, s, value, shndx,
            s->binding(), pool);
    }
    if (dynsym != nullptr && s->has_dynsym_index()) {
      uint32_t d = s->dynsym_index();
      vantor_assert(d - first_dynamic_global_index_ < dynamic_count_);
      write(dynsym + uint64_t{d - first_dynamic_global_index_} * entsize, s, value, shndx,
            s->binding(), dynpool);
    }
  }
}

void Global_symbol_table::write_globals(const String_intern_pool* pool,
                                        const String_intern_pool* dynpool,
                                        Output_symtab_xindex* xindex,
                                        Output_symtab_xindex* dynxindex,
                                        Output_image_file* of) const {
  const Target_description& d = parameters->target().description();
  switch ((d.address_size == 64 ? 2 : 0) + (d.big_endian ? 1 : 0)) {
    case 0: sized_write_globals<32, false>(pool, dynpool, xindex, dynxindex, of); break;
    case 1: sized_write_globals<32, true>(pool, dynpool, xindex, dynxindex, of); break;
    case 2: sized_write_globals<64, false>(pool, dynpool, xindex, dynxindex, of); break;
    default: sized_write_globals<64, true>(pool, dynpool, xindex, dynxindex, of); break;
  }
}

}  // namespace vantor
