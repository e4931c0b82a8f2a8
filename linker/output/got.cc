// The global offset table.
#include "got.h"

#include "diagnostics.h"
#include "layout.h"
#include "mapfile.h"
#include "object.h"
#include "outfile.h"
#include "output_reloc.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// Collects the table's words as symbolic entries and turns them into numbers when the output is
// written. The functions that add an entry for a symbol first look for an offset already recorded
// under the same key, then store the entry and record its offset; for words the loader fills they
// also queue a dynamic relocation. do_write calls compute much later, so symbol values, PLT
// addresses and TLS offsets must be final by then, not when an entry is added. A table built with
// a fixed size hands out words from a free list, so slots that old entries keep must be claimed
// before new ones are added.
template <int size, bool big>
uint64_t Got_entry::local_value(unsigned i) const {
  const Target& target = parameters->target();
  auto* object = static_cast<Sized_relobj<size, big>*>(value_.object);
  Local_symbol_value<size>& lv = object->local_symbol(local_index_);
  // The one flag has two meanings, told apart by the symbol's type: a TLS symbol gets its thread
  // offset, any other symbol its PLT address. The addend plays no part in the PLT case.
  if (use_plt_or_tls_ && !lv.is_tls_symbol())
    return target.plt_address_for_local(object, local_index_);
  uint64_t v =
      lv.output_value(object, static_cast<typename Local_symbol_value<size>::Address>(addend_));
  // The target is given the table index as well, so `i` must be the position of this very word,
  // not of the first word of its pair.
  if (use_plt_or_tls_)
    v += static_cast<uint64_t>(target.tls_offset_for_local(object, local_index_, i));
  return v;
}

// The three highest values of local_index_ are codes and anything lower is a local symbol's index.
// A reserved entry holds the constant 0, so it computes to 0.
template <int size, bool big>
uint64_t Got_entry::compute(unsigned i) const {
  const Target& target = parameters->target();
  uint64_t v;
  switch (local_index_) {
    case constant_code:
    case reserved_code: return value_.constant;
    case global_code: {
      Global_symbol* s = value_.symbol;
      // Whether the symbol has a PLT entry is asked here and not when the GOT entry is added, so
      // the PLT slot may be assigned in between. Without one the symbol's own value is used.
      if (use_plt_or_tls_ && s->has_plt_offset()) return target.plt_address_for_global(s);
      v = symbol_output_value(s);
      if (use_plt_or_tls_ && s->type() == elf::STT_TLS)
        v += static_cast<uint64_t>(target.tls_offset_for_global(s, i));
      break;
    }
    default:
      // The objects have the target's size, which a GOT of wider words
      // (x32) does not.
      v = target.get_size() == 32 ? local_value<32, big>(i) : local_value<64, big>(i);
      break;
  }
  // A 32-bit word accepts a value that is zero-extended or sign-extended from 32 bits.
  // 0xffffffff80000000 passes, as shifting it right by 31 gives 0x1ffffffff; 0xffffffff7fffffff
  // gives 0x1fffffffe and is reported, as is 0x100000000.
  if (size == 32 && (v >> 32) != 0 && (v >> 31) != 0x1ffffffffULL)
    report_internal_error(__FILE__, __LINE__, "convert_types");
  return v;
}

namespace {

// The local GOT offsets live in the object, which has the target's size,
// not always the GOT's (x32 objects in a GOT of 64-bit words).
template <bool big>
bool local_has_got_entry_of(Relobj* object, unsigned index, unsigned got_type,
                            uint64_t addend) {
  if (parameters->target().get_size() == 32)
    return static_cast<Sized_relobj<32, big>*>(object)->local_has_got_entry(index, got_type,
                                                                             addend);
  return static_cast<Sized_relobj<64, big>*>(object)->local_has_got_entry(index, got_type,
                                                                           addend);
}

// Chooses the cast by the same test as local_has_got_entry_of, so an offset stored here is found
// there under the same index, type and addend.
template <bool big>
void set_local_got_offset_of(Relobj* object, unsigned index, unsigned got_type, unsigned offset,
                             uint64_t addend) {
  if (parameters->target().get_size() == 32)
    static_cast<Sized_relobj<32, big>*>(object)->set_local_got_offset(index, got_type, offset,
                                                                      addend);
  else
    static_cast<Sized_relobj<64, big>*>(object)->set_local_got_offset(index, got_type, offset,
                                                                      addend);
}

}  // namespace

// Default entries are reserved ones, so a word that nobody replaces or reuses is skipped by
// do_write during an update. Fixing the size is what switches add_got_entry and add_got_entry_pair
// from appending to allocating.
template <int size, bool big>
Output_data_got<size, big>::Output_data_got(uint64_t data_size)
    : Output_data_got_base(word), entries_(data_size / word) {
  set_data_size(data_size);
  fix_data_size();
  free_list_.init(data_size, false);
}

template <int size, bool big>
unsigned Output_data_got<size, big>::add_got_entry(Got_entry entry) {
  if (is_data_size_fixed()) {
    int64_t offset = free_list_.allocate(word, word, 0);
    if (offset < 0) link_fatal_retry(_("out of patch space (GOT); relink with --incremental-full"));
    // Offsets are in bytes and entries_ is indexed by word: with 8-byte words, offset 24 is entry
    // 3.
    uint64_t i = static_cast<uint64_t>(offset) / word;
    if (i >= entries_.size()) report_internal_error(__FILE__, __LINE__, "add_got_entry");
    entries_[i] = entry;
    return static_cast<unsigned>(offset);
  }
  entries_.push_back(entry);
  set_got_size();
  return last_got_offset();
}

// Returns the offset of the first word; the second follows directly, which callers rely on when
// they use offset + word.
template <int size, bool big>
unsigned Output_data_got<size, big>::add_got_entry_pair(Got_entry first, Got_entry second) {
  if (is_data_size_fixed()) {
    // Both words come from one request, since two single ones might not be adjacent. The alignment
    // is one word, so a pair may start at an odd index.
    int64_t offset = free_list_.allocate(2 * word, word, 0);
    if (offset < 0) link_fatal_retry(_("out of patch space (GOT); relink with --incremental-full"));
    uint64_t i = static_cast<uint64_t>(offset) / word;
    if (i + 1 >= entries_.size()) report_internal_error(__FILE__, __LINE__, "add_got_entry_pair");
    entries_[i] = first;
    entries_[i + 1] = second;
    return static_cast<unsigned>(offset);
  }
  entries_.push_back(first);
  entries_.push_back(second);
  set_got_size();
  // The last offset now belongs to the second word. With 8-byte words and three entries before the
  // call, the last offset is 32 and the pair starts at 24.
  return last_got_offset() - word;
}

// The offset is recorded under addend 0, so a later request for the same symbol and type with no
// addend finds this word instead of taking a new one.
template <int size, bool big>
void Output_data_got<size, big>::claim_local_entry(unsigned i, Relobj* object, unsigned index,
                                                   unsigned got_type) {
  do_claim_got_slot(i);
  set_local_got_offset_of<big>(object, index, got_type, entry_offset(i), 0);
}

template <int size, bool big>
void Output_data_got<size, big>::claim_global_entry(unsigned i, Global_symbol* symbol,
                                                    unsigned got_type) {
  do_claim_got_slot(i);
  symbol->set_got_offset(got_type, entry_offset(i));
}

// Changes neither the free list nor the size, so the word must already be claimed or allocated. A
// claimed word given a non-reserved entry is computed and written again by do_write.
template <int size, bool big>
void Output_data_got<size, big>::replace_got_entry(unsigned i, Got_entry entry) {
  if (i >= entries_.size()) report_internal_error(__FILE__, __LINE__, "replace_got_entry");
  entries_[i] = entry;
}

// A symbol has one offset per got_type. The result is true when a new entry was made and false
// when an earlier one serves.
template <int size, bool big>
bool Output_data_got<size, big>::add_entry_for_global(Global_symbol* symbol, unsigned got_type) {
  if (symbol->has_got_offset(got_type)) return false;
  symbol->set_got_offset(got_type, add_got_entry(Got_entry(symbol, false)));
  return true;
}

template <int size, bool big>
bool Output_data_got<size, big>::add_plt_entry_for_global(Global_symbol* symbol,
                                                          unsigned got_type) {
  if (symbol->has_got_offset(got_type)) return false;
  symbol->set_got_offset(got_type, add_got_entry(Got_entry(symbol, true)));
  return true;
}

// The addend is part of the key: the same symbol asked for with addends 0 and 8 gets two words.
// The index must not exceed max_local_index, or it would be read as one of the entry codes.
template <int size, bool big>
bool Output_data_got<size, big>::add_local(Relobj* base, unsigned index, unsigned got_type,
                                           bool flag, uint64_t addend) {
  if (local_has_got_entry_of<big>(base, index, got_type, addend)) return false;
  Got_entry entry(base, index, flag, addend);
  set_local_got_offset_of<big>(base, index, got_type, add_got_entry(entry), addend);
  return true;
}

template <int size, bool big>
bool Output_data_got<size, big>::add_entry_for_local(Relobj* object, unsigned index,
                                                     unsigned got_type) {
  return add_local(object, index, got_type, false, 0);
}

template <int size, bool big>
bool Output_data_got<size, big>::add_entry_for_local_with_addend(Relobj* object, unsigned index,
                                                                 unsigned got_type,
                                                                 uint64_t addend) {
  return add_local(object, index, got_type, false, addend);
}

template <int size, bool big>
bool Output_data_got<size, big>::add_plt_entry_for_local(Relobj* object, unsigned index,
                                                         unsigned got_type) {
  return add_local(object, index, got_type, true, 0);
}

// An existing entry ends the call before the relocation is added, so the word is not relocated
// twice for repeated requests.
template <int size, bool big>
void Output_data_got<size, big>::add_entry_for_global_with_reloc(Global_symbol* symbol,
                                                                 unsigned got_type,
                                                                 Output_data_reloc_generic* rel,
                                                                 unsigned r_type) {
  if (symbol->has_got_offset(got_type)) return;
  unsigned offset = add_got_entry(Got_entry());
  symbol->set_got_offset(got_type, offset);
  rel->add_global_generic(symbol, r_type, this, offset, 0);
}

template <int size, bool big>
void Output_data_got<size, big>::add_pair_for_global_with_relocs(Global_symbol* symbol,
                                                                 unsigned got_type,
                                                                 Output_data_reloc_generic* rel,
                                                                 unsigned r_type_1,
                                                                 unsigned r_type_2) {
  if (symbol->has_got_offset(got_type)) return;
  unsigned offset = add_got_entry_pair(Got_entry(), Got_entry());
  symbol->set_got_offset(got_type, offset);
  rel->add_global_generic(symbol, r_type_1, this, offset, 0);
  // With no second relocation, the second word is still a reserved entry and is written as 0 in a
  // full link.
  if (r_type_2 != 0) rel->add_global_generic(symbol, r_type_2, this, offset + word, 0);
}

// The addend travels in the relocation and in the key, not in the word, which is a reserved entry.
template <int size, bool big>
void Output_data_got<size, big>::add_entry_for_local_with_reloc_and_addend(
    Relobj* base, unsigned index, unsigned got_type, Output_data_reloc_generic* rel,
    unsigned r_type, uint64_t addend) {
  if (local_has_got_entry_of<big>(base, index, got_type, addend)) return;
  unsigned offset = add_got_entry(Got_entry());
  set_local_got_offset_of<big>(base, index, got_type, offset, addend);
  rel->add_local_generic(base, index, r_type, this, offset, addend);
}

template <int size, bool big>
void Output_data_got<size, big>::add_pair_for_local_with_reloc_and_addend(
    Relobj* base, unsigned index, unsigned shndx, unsigned got_type,
    Output_data_reloc_generic* rel, unsigned r_type, uint64_t addend) {
  if (local_has_got_entry_of<big>(base, index, got_type, addend)) return;
  // Checked before any word is taken, so on this path the table is unchanged and no offset is
  // recorded for the symbol. Without an earlier error a bad section index is an internal error.
  if (shndx >= base->output_section_count() ||
      !is_real_output_section(base->output_section(shndx))) {
    // A local symbol whose section index was reported bad; the relocation
    // that asks for the entry is reported at its place.
    if (parameters->errors()->error_count() == 0)
      report_internal_error(__FILE__, __LINE__, "add_pair_for_local_with_reloc");
    return;
  }
  Got_entry second(base, index, false, addend);
  unsigned offset = add_got_entry_pair(Got_entry(), second);
  set_local_got_offset_of<big>(base, index, got_type, offset, addend);
  rel->add_output_section_generic(base->output_section(shndx), r_type, this, offset, addend);
}

// Sets the flag on the second entry, so compute adds the target's TLS offset to the symbol's
// value. The first word is left to the loader.
template <int size, bool big>
void Output_data_got<size, big>::add_tls_pair_for_local(Relobj* base, unsigned index,
                                                        unsigned got_type,
                                                        Output_data_reloc_generic* rel,
                                                        unsigned r_type) {
  if (local_has_got_entry_of<big>(base, index, got_type, 0)) return;
  Got_entry second(base, index, true);
  unsigned offset = add_got_entry_pair(Got_entry(), second);
  set_local_got_offset_of<big>(base, index, got_type, offset, 0);
  // Symbol index 0 is the ELF null symbol, so the relocation names no symbol.
  rel->add_local_generic(base, 0, r_type, this, offset, 0);
}

template <int size, bool big>
Output_data_got<size, big>::~Output_data_got() = default;

template <int size, bool big>
void Output_data_got<size, big>::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, _("** GOT"));
}

// Removes the byte range of word `i`: with 8-byte words, entry 3 covers 24 up to but not including
// 32. Widening before the multiplication keeps it from wrapping at 32 bits.
template <int size, bool big>
void Output_data_got<size, big>::do_claim_got_slot(unsigned i) {
  free_list_.remove(uint64_t{i} * word, (uint64_t{i} + 1) * word);
}

template <int size, bool big>
void Output_data_got<size, big>::do_write(Output_image_file* of) {
  if (!is_offset_valid()) report_internal_error(__FILE__, __LINE__, "offset");
  if (!is_data_size_valid()) report_internal_error(__FILE__, __LINE__, "data_size");
  uint64_t n = uint64_t{num_entries()} * word;
  // The layout placed the section by its data size, so a table whose entries fill a different
  // number of bytes would write over its neighbour or leave a gap.
  if (n != data_size()) report_internal_error(__FILE__, __LINE__, "do_write");
  unsigned char* p = of->get_output_view(offset(), n);
  // An update keeps the words the loader fills as the base has them.
  const bool keep_reserved = parameters->patching_old_output();
  for (unsigned i = 0; i < num_entries(); ++i) {
    if (keep_reserved && entries_[i].is_reserved()) continue;
    uint64_t v = entries_[i].compute<size, big>(i);
    if constexpr (size == 32)
      elf::Endian<big>::w32(p + i * word, static_cast<uint32_t>(v));
    else
      elf::Endian<big>::w64(p + i * word, v);
  }
}

// The member templates are defined in this source file, so other sources can link against these
// four forms of the table.
template class Output_data_got<32, false>;
template class Output_data_got<32, true>;
template class Output_data_got<64, false>;
template class Output_data_got<64, true>;

}  // namespace vantor
