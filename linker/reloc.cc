// An object's relocations: reading its relocation sections, handing them to
// the target for scanning, and copying and relocating its sections into the
// output.
#include "reloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressed.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "gc.h"
#include "script.h"
#include "layout.h"
#include "merge.h"
#include "link_main.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "target.h"
#include "threads.h"
#include "workqueue.h"

namespace vantor {

namespace {

// Turns the link's one target into the type for this word size and byte order. The static_cast
// checks nothing by itself, so the assertion first compares both with what the target says; a link
// that has settled no target yet ends in an internal error.
template <int size, bool big>
Sized_target<size, big>* sized_target() {
  if (!parameters->target_valid()) report_internal_error(__FILE__, __LINE__, "sized_target");
  Target& t = parameters->target();
  vantor_assert(t.get_size() == size && t.is_big_endian() == big);
  return static_cast<Sized_target<size, big>*>(&t);
}

}  // namespace

// Fills `set` in one pass over the section headers: an entry for each relocation section worth
// scanning, and the lowest and highest file offset they cover. The bytes of that whole range are
// then had in one go and the entries pointed into them; the local symbols come last. An object
// without sections, or whose symbols were not fully read, gets no entries.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_read_relocs(Reloc_section_set* set) {
  set->entries.clear();
  unsigned count = shnum();
  if (count == 0 || symbols_incomplete_) return;
  set->entries.reserve(count / 2);
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  // A file whose pages went back is read, not faulted in again: the
  // selection that follows keeps what the scan needs.
  const bool unmapped = set->selection_follows &&
                        sized_target<size, big>()->selects_scanned_relocs() &&
                        file.whole_view_released() &&
                        range_in_file(reader_.shoff(), uint64_t{count} * shdr_size);
  // The copies live in buffers of the thread, which the next object read on it overwrites. Here
  // the headers are needed only until the function returns; the relocations and local symbols read
  // below outlive it, so Read_relocs::run has keep_read_views replace them before its task ends.
  thread_local std::vector<unsigned char> header_copy;
  const unsigned char* headers;
  if (unmapped) {
    header_copy.resize(uint64_t{count} * shdr_size);
    file.read_bytes_unmapped(base + reader_.shoff(), header_copy.size(), header_copy.data());
    headers = header_copy.data();
  } else {
    headers = file.view_bytes(base, reader_.shoff(), uint64_t{count} * shdr_size, true, true);
  }
  const General_options& options = parameters->options();
  // Relocations of unallocated sections, debugging information for one, matter only to an output
  // that carries relocations itself or to an incremental link. Otherwise they are not entered
  // here, and relocate_section_range applies them when the object is written.
  bool keep_unallocated =
      options.relocatable() || options.emit_relocs() || parameters->is_incremental();
  // `low` starts at the largest value and `high` at zero, so the first accepted section sets both.
  // With sections at 0x400 of 0x30 bytes and at 0x900 of 0x18 bytes they end as 0x400 and 0x918:
  // one range of 0x518 bytes, with the second section's records 0x500 into it.
  uint64_t low = ~uint64_t{0}, high = 0;
  // Index 0 is ELF's null section. The type is the second 32-bit word of a header in both ELF
  // classes, hence the fixed 4.
  for (unsigned i = 1; i < count; ++i) {
    // Only the type of most headers is needed.
    unsigned type = elf::Endian<big>::r32(headers + uint64_t{i} * shdr_size + 4);
    if (type != elf::SHT_REL && type != elf::SHT_RELA) continue;
    elf::Shdr h = header_from(headers, i);
    unsigned data = reader_.adjust_section_index(h.sh_info);
    // The index comes from the file and selects from output_sections_ and the headers just below,
    // so it is checked before either is touched.
    if (data >= count) {
      report_error(_("relocation section %u has bad info %u"), i, data);
      continue;
    }
    // A null output section means that the layout dropped the data section. Its relocations are
    // passed over without a message, as this is no error.
    Output_section* os = output_sections_[data];
    if (os == nullptr) continue;
    const unsigned char* data_header = headers + uint64_t{data} * shdr_size;
    unsigned data_type = elf::Endian<big>::r32(data_header + 4);
    if (data_type == elf::SHT_REL || data_type == elf::SHT_RELA) {
      report_error(_("relocation section %u has bad info %u"), i, data);
      continue;
    }
    // The flags follow the name and the type, 4 bytes each, so they start at byte 8 in both
    // classes; only their width differs, which Records::addr takes care of.
    bool allocated = (Records::addr(data_header + 8) & elf::SHF_ALLOC) != 0;
    if (!allocated && !keep_unallocated) continue;
    unsigned link = reader_.adjust_section_index(h.sh_link);
    // The symbol indexes of the records are looked up in the object's one symbol table, whose
    // local symbols are read at the end of this function. Records made for another table would
    // name the wrong symbols.
    if (link != symtab_shndx_) {
      report_error(_("relocation section %u uses unexpected symbol table %u"), i, link);
      continue;
    }
    if (h.sh_size == 0) continue;
    // The entry size is fixed by the class and the type: in a 64-bit object 16 bytes for REL and
    // 24 for RELA. A RELA section of 100 bytes is refused below, as 100 % 24 leaves 4; after the
    // two checks the division that gives the count is exact.
    unsigned entsize = h.sh_type == elf::SHT_REL ? elf::Sizes<size>::rel : elf::Sizes<size>::rela;
    if (h.sh_entsize != entsize) {
      report_error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                   static_cast<unsigned long>(h.sh_entsize), entsize);
      continue;
    }
    if (h.sh_size % entsize != 0) {
      report_error(_("reloc section %u size %lu uneven"), i,
                   static_cast<unsigned long>(h.sh_size));
      continue;
    }
    // Checked before the section can widen the range, so that a bad offset in one header cannot
    // stretch the read past the end of the file.
    if (!range_in_file(h.sh_offset, h.sh_size)) {
      report_error(_("section %u contents out of range"), i);
      continue;
    }
    // `contents` stays null until the bytes are there. An offset of invalid_address means that the
    // section has no single place in its output section, and the target is told so through
    // needs_special_offset_handling. Once sections are collected or folded, Queue_scans_runner
    // sets the output section and this flag again.
    set->entries.push_back(Reloc_section_entry{
        i, data, nullptr, h.sh_type, static_cast<uint32_t>(h.sh_size / entsize), os,
        section_offsets_[data] == invalid_address, allocated, false, 0, h.sh_offset});
    low = std::min(low, h.sh_offset);
    high = std::max(high, h.sh_offset + h.sh_size);
  }
  // One view serves every relocation section of the object.
  set->relocs_view.reset();
  set->relocs_read = nullptr;
  thread_local std::vector<unsigned char> relocs_read, locals_read;
  if (!set->entries.empty()) {
    const unsigned char* data;
    // The start and size of what was read are kept beside the pointer, since keep_read_views needs
    // them to ask the file for a view of the same range.
    if (unmapped) {
      relocs_read.resize(high - low);
      file.read_bytes_unmapped(base + low, high - low, relocs_read.data());
      data = relocs_read.data();
      set->relocs_read = data;
      set->relocs_read_at = low;
      set->relocs_read_size = high - low;
    } else {
      set->relocs_view.reset(file.pinned_view(base, low, high - low, true, true));
      data = set->relocs_view->data();
    }
    for (Reloc_section_entry& e : set->entries) e.contents = data + (e.sh_offset - low);
  }
  set->local_symbols.reset();
  set->local_symbols_read = nullptr;
  vantor_assert(symtab_shndx_ != invalid_index);
  // Index 0 stands for an object without a symbol table. ELF puts the local symbols first and
  // their number in the table's sh_info, so the first local_symbol_count_ entries are all that is
  // fetched; the assertion holds that number to the one found when the symbols were read.
  if (symtab_shndx_ != 0 && local_symbol_count_ != 0) {
    elf::Shdr sh = header_from(headers, symtab_shndx_);
    vantor_assert(sh.sh_type == elf::SHT_SYMTAB && sh.sh_info == local_symbol_count_);
    uint64_t bytes = uint64_t{local_symbol_count_} * sym_size;
    if (unmapped && range_in_file(sh.sh_offset, bytes)) {
      locals_read.resize(bytes);
      file.read_bytes_unmapped(base + sh.sh_offset, bytes, locals_read.data());
      set->local_symbols_read = locals_read.data();
      set->local_symbols_read_at = sh.sh_offset;
      set->local_symbols_read_size = bytes;
    } else {
      set->local_symbols.reset(file.pinned_view(base, sh.sh_offset, bytes, true, true));
    }
  }
}

// Replaces what do_read_relocs left in the thread's buffers by pinned views of the file, for the
// data still needed. It must run after the selection, which may have made the views needless, and
// before the thread reads another object. With nothing read into the buffers it does nothing.
void keep_read_views(Reloc_section_set* set, File_read* file, uint64_t base) {
  if (const unsigned char* from = set->relocs_read) {
    set->relocs_read = nullptr;
    // Selected entries point into `selected` and need no view. The first other entry with contents
    // asks for the view of the whole range and later ones share it; each keeps its distance from
    // the start, so a pointer 0x500 into the buffer becomes one 0x500 into the view.
    for (Reloc_section_entry& e : set->entries) {
      if (e.is_selected || e.contents == nullptr) continue;
      if (set->relocs_view == nullptr)
        set->relocs_view.reset(
            file->pinned_view(base, set->relocs_read_at, set->relocs_read_size, true, true));
      e.contents = set->relocs_view->data() + (e.contents - from);
    }
  }
  if (set->local_symbols_read != nullptr) {
    set->local_symbols_read = nullptr;
    set->local_symbols.reset(file->pinned_view(base, set->local_symbols_read_at,
                                               set->local_symbols_read_size, true, true));
  }
}

namespace {

// Either option changes the order of work: references are recorded first, the sections are placed
// once it is known which remain, and only then are relocations scanned.
bool gc_or_icf() {
  const General_options& options = parameters->options();
  return options.gc_sections() || options.icf_mode != 0;
}

}  // namespace

// Lets the target copy the relocations that need the ordered scan into `selected`, then points the
// entries there and drops the views no longer needed. The target leaves offsets, not pointers, and
// they are resolved only after it returns, when `selected` has stopped growing and its bytes no
// longer move.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_select_scanned_relocs(Global_symbol_table* symtab,
                                                            Reloc_section_set* set) {
  sized_target<size, big>()->select_scanned_relocs(symtab, this, set);
  bool all_selected = true;
  for (Reloc_section_entry& e : set->entries) {
    if (!e.is_selected) {
      // An entry the target did not select still reads from the view or the buffer, unless it has
      // no contents at all. One such entry is enough to keep both the relocations and the local
      // symbols.
      all_selected = all_selected && e.contents == nullptr;
      continue;
    }
    e.contents = set->selected.data() + e.selected_offset;
  }
  if (!all_selected) return;
  set->relocs_view.reset();
  set->relocs_read = nullptr;
  if (set->local_symbol_data() == nullptr) return;
  // The local symbols stay only for a kept relocation that names one.
  // (The target reads the symbol: its records may split r_info their own way.)
  const Sized_target<size, big>* target = sized_target<size, big>();
  // ELF numbers local symbols before global ones, so an index below local_symbol_count_ is a local
  // symbol: with 5 local symbols, a relocation against symbol 3 keeps the table and one against
  // symbol 7 does not. The first hit ends the search.
  for (const Reloc_section_entry& e : set->entries) {
    if (!e.is_selected) continue;
    bool rela = e.sh_type == elf::SHT_RELA;
    unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
    for (uint32_t i = 0; i < e.reloc_count; ++i)
      if (target->reloc_symbol_of(e.contents + uint64_t{i} * entsize) < local_symbol_count_)
        return;
  }
  set->local_symbols.reset();
  set->local_symbols_read = nullptr;
}

// Hands the relocations of allocated sections to the target, which records what they refer to for
// the collection and the folding. The set is left whole, for the same entries are scanned later,
// once it is known which sections stay.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_gc_process_relocs(Global_symbol_table* symtab,
                                                        Output_layout* layout,
                                                        Reloc_section_set* set) {
  if (parameters->options().relocatable()) return;
  Sized_target<size, big>* target = sized_target<size, big>();
  const unsigned char* locals = set->local_symbol_data();
  // `gc` is null when only --icf is on; the count is then not needed. It takes in the same entries
  // as the loop below.
  if (Gc_section_tracker* gc = parameters->options().gc_sections() ? symtab->gc() : nullptr) {
    // (Room for a reference from each relocation.)
    size_t count = 0;
    for (const Reloc_section_entry& e : set->entries)
      if (e.data_section_allocated && e.contents != nullptr) count += e.reloc_count;
    gc->reserve_references(this, count);
  }
  for (const Reloc_section_entry& e : set->entries) {
    if (!e.data_section_allocated || e.contents == nullptr) continue;
    target->gc_process_relocs(symtab, layout, this, e.data_shndx, e.sh_type, e.relocs(),
                              e.reloc_count, e.output_section,
                              e.needs_special_offset_handling, local_symbol_count_, locals);
  }
}

// Gives the relocations to the target's scan, or to the recording of relocations that the output
// will carry, and uses the set up: afterwards its pointers are null and its views and copies are
// gone. The callers run the objects one after another in input order.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_scan_relocs(Global_symbol_table* symtab,
                                                  Output_layout* layout,
                                                  Reloc_section_set* set) {
  Sized_target<size, big>* target = sized_target<size, big>();
  const General_options& options = parameters->options();
  const unsigned char* locals = set->local_symbol_data();
  bool collected = gc_or_icf();
  for (Reloc_section_entry& e : set->entries) {
    // After a collection or folding, a null output section marks data that is not in the output,
    // as Queue_scans_runner set it. Its relocations must not ask for GOT entries, PLT entries or
    // the like.
    if (collected && e.output_section == nullptr) continue;
    // A selected entry goes on even with a null pointer: when nothing at all was selected, the
    // pointer comes from the data() of an empty vector, which may be null.
    if (e.contents == nullptr && !e.is_selected) continue;
    if (options.relocatable()) {
      Relocatable_reloc_plan* plan = relocatable_relocs(e.reloc_shndx);
      if (plan == nullptr) {
        // The object's layout stopped at an error it reported: only
        // --noinhibit-exec goes on, without these relocations.
        if (parameters->errors()->error_count() == 0)
          report_internal_error(__FILE__, __LINE__, "do_scan_relocs");
        continue;
      }
      // The plan gets room for one decision per relocation. The target fills it here, and
      // relocate_relocs reads it back when the output is written.
      plan->reserve(e.reloc_count);
      target->scan_relocatable_relocs(symtab, layout, this, e.data_shndx, e.sh_type,
                                      e.relocs(), e.reloc_count, e.output_section,
                                      e.needs_special_offset_handling, local_symbol_count_,
                                      locals, plan);
    } else {
      // With --emit-relocs the set also holds entries for unallocated sections. Those skip the
      // target's ordinary scan but are still recorded for the output, so the two tests are
      // separate.
      if (e.data_section_allocated)
        target->scan_relocs(symtab, layout, this, e.data_shndx, e.sh_type, e.relocs(),
                            e.reloc_count, e.output_section, e.needs_special_offset_handling,
                            local_symbol_count_, locals);
      if (options.emit_relocs()) emit_relocs_scan(symtab, layout, locals, e);
    }
    e.contents = nullptr;
  }
  set->relocs_view.reset();
  // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
  std::vector<unsigned char>().swap(set->selected);
  set->local_symbols.reset();
  set->local_symbols_read = nullptr;
}

// Records, for --emit-relocs, what becomes of each relocation of one entry. This comes on top of
// the ordinary scan, as the relocations are both applied and written out.
template <int size, bool big>
void Sized_relobj_file<size, big>::emit_relocs_scan(Global_symbol_table* symtab,
                                                    Output_layout* layout,
                                                    const unsigned char* locals,
                                                    const Reloc_section_entry& e) {
  Relocatable_reloc_plan* plan = relocatable_relocs(e.reloc_shndx);
  if (plan == nullptr) {
    // A relocation section the layout left out (the section it applies to
    // is not in the output) has no records to emit; nor has an object
    // whose layout stopped at an error it reported (--noinhibit-exec goes
    // on).
    if (!is_real_output_section(this->output_section(e.reloc_shndx)) ||
        parameters->errors()->error_count() != 0)
      return;
    report_internal_error(__FILE__, __LINE__, "emit_relocs_scan");
  }
  plan->reserve(e.reloc_count);
  sized_target<size, big>()->emit_relocs_scan(symtab, layout, this, e.data_shndx, e.sh_type,
                                              e.relocs(), e.reloc_count,
                                              e.output_section,
                                              e.needs_special_offset_handling,
                                              local_symbol_count_, locals, plan);
}

// Gives the bytes of a section in the output while its object is being relocated. The table exists
// only between the moment do_relocate sets active_output_views_ and the moment it clears it; a
// call outside that time is an internal error.
template <int size, bool big>
unsigned char* Sized_relobj_file<size, big>::do_get_output_view(unsigned shndx,
                                                                uint64_t* size_out) const {
  if (active_output_views_ == nullptr)
    report_internal_error(__FILE__, __LINE__, "do_get_output_view");
  vantor_assert(shndx < active_output_views_->size());
  const Section_output_view& v = (*active_output_views_)[shndx];
  *size_out = v.view_size;
  return v.view;
}

// Writes one object into the output: its sections are copied to their places first, then relocated
// there, and tables whose order must change are turned round last. The file is either mapped or,
// when `copy` is set, read into a buffer laid out like the file, so that one offset serves for
// both.
template <int size, bool big>
void Sized_relobj_file<size, big>::do_relocate(Global_symbol_table* symtab,
                                               Output_layout* layout, Output_image_file* of) {
  unsigned count = shnum();
  const unsigned char* headers = nullptr;
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  // A file whose pages went back is read instead, the headers first: the
  // sections copied to the output go there straight from the file, and the
  // rest of it to this thread's buffer.
  unsigned char* copy = nullptr;
  if (count != 0 && range_in_file(reader_.shoff(), uint64_t{count} * shdr_size))
    copy = file.released_buffer(base + reader_.shoff(), uint64_t{count} * shdr_size);
  if (count != 0)
    headers = copy != nullptr
                  ? copy + base + reader_.shoff()
                  : file.view_bytes(base, reader_.shoff(), uint64_t{count} * shdr_size, true, true);
  // The object's bytes are mapped once, up to the end of its last section
  // or header: one mapping per object, not one per section, keeps worker
  // threads from queueing on the address space.
  uint64_t extent = count == 0 ? 0 : reader_.shoff() + uint64_t{count} * shdr_size;
  // NOBITS sections take no bytes in the file, and sections past its end are left for the later
  // steps to report. With headers that end at 0x1200 and a section of 0x80 bytes at 0x1300, the
  // extent is 0x1380.
  for (unsigned i = 1; headers != nullptr && i < count; ++i) {
    elf::Shdr h = header_from(headers, i);
    if (h.sh_type == elf::SHT_NOBITS || !range_in_file(h.sh_offset, h.sh_size)) continue;
    extent = std::max(extent, h.sh_offset + h.sh_size);
  }
  // Without an image, file_image_ stays null: write_sections then reads the contents by spans, and
  // relocate_section_range asks for a view of each relocation section.
  const unsigned char* image =
      extent == 0 || !range_in_file(0, extent) ? nullptr
      : copy != nullptr                        ? copy + base
                                               : file.view_bytes(base, 0, extent, false, true);
  if (image != nullptr) headers = image + reader_.shoff();
  // Where the file is read, its image is complete only once the sections
  // are placed.
  file_image_ = copy != nullptr ? nullptr : image;
  // Each thread's table, kept from object to object: the threads share one
  // heap, and a table asked of it for each object had them queue on its
  // lock.
  thread_local Output_view_table views;
  // assign() resets each element, so no view of the object this thread did before can show
  // through, and it reuses the memory of the table.
  views.assign(count, Section_output_view{});
  thread_local std::vector<Read_span> deferred;
  deferred.clear();
  // In the reading case this only notes in `deferred` which bytes go where; read_released then
  // fetches them. Until that call is done the output holds none of those contents, so relocation
  // has to come after it.
  write_sections(layout, headers, of, &views, copy != nullptr ? &deferred : nullptr);
  if (copy != nullptr) {
    file.read_released(copy, base, deferred);
    // The sections read straight to the output are not in the buffer: where
    // a malformed file lets another section or the headers share their
    // bytes, those bytes go to the buffer too.
    if (!deferred.empty() && file_ranges_overlap(headers, count)) {
      for (const Read_span& s : deferred) memcpy(copy + base + s.offset, s.buffer, s.size);
    }
    // Only now does the buffer hold what the relocation step reads. Set before write_sections, it
    // would have had that function copy sections from a buffer not yet filled.
    file_image_ = image;
  }
  map_merged_local_values();
  // The destructor clears the pointer on whatever way the function is left, so that
  // do_get_output_view cannot hand out views of an object that is done.
  struct Clear_views {
    Output_view_table** active;
    ~Clear_views() { *active = nullptr; }
  } clear{&active_output_views_};
  active_output_views_ = &views;
  do_relocate_sections(symtab, layout, headers, of, &views);
  // A .ctors table runs from its end; in .init_array it runs from its start.
  constexpr unsigned word = size / 8;
  // Relocation offsets refer to the old order, so the words are turned round only after the
  // relocations are applied. In a 64-bit link a table of 24 bytes holds A, B, C: the words at 0
  // and 16 are swapped, both ends then meet at 8, and C, B, A remains. Bytes past the last whole
  // word stay where they are.
  for (const Section_output_view& v : views) {
    if (!v.is_ctors_reverse_view) continue;
    unsigned char* lo = v.view;
    unsigned char* hi = v.view + v.view_size / word * word;
    for (hi -= word; lo < hi; lo += word, hi -= word) std::swap_ranges(lo, lo + word, hi);
  }
  active_output_views_ = nullptr;
  file_image_ = nullptr;
  release_merged_local_maps();
  of->note_object_written(extent);
}

// Tells whether any two pieces of the file share bytes, the section headers counted as one piece.
// Sorted by their start, it is enough to compare neighbours: if any two ranges overlap, some
// neighbouring pair does. [0x40, 0x100) and [0xf0, 0x120) overlap; a range that starts at 0x100
// would only touch the first.
template <int size, bool big>
bool Sized_relobj_file<size, big>::file_ranges_overlap(const unsigned char* headers,
                                                       unsigned count) {
  thread_local std::vector<std::pair<uint64_t, uint64_t>> ranges;
  ranges.clear();
  ranges.emplace_back(reader_.shoff(), reader_.shoff() + uint64_t{count} * shdr_size);
  for (unsigned i = 1; i < count; ++i) {
    elf::Shdr h = header_from(headers, i);
    // Empty sections are left out, since one that lies inside another section would count as an
    // overlap though it shares no byte.
    if (h.sh_type == elf::SHT_NOBITS || h.sh_size == 0 || !range_in_file(h.sh_offset, h.sh_size))
      continue;
    ranges.emplace_back(h.sh_offset, h.sh_offset + h.sh_size);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return true;
  return false;
}

// Gives each section that has bytes in the output its view, and fills it from the decompressed
// data, from the file image, or through a list of spans to read. With `deferred` the list is left
// to the caller; without it the spans are read here. A section passed over keeps a null view,
// which tells the relocation step to leave it alone.
template <int size, bool big>
void Sized_relobj_file<size, big>::write_sections(Output_layout* layout, const unsigned char* headers,
                                                  Output_image_file* of,
                                                  Output_view_table* views,
                                                  std::vector<Read_span>* deferred) {
  unsigned count = shnum();
  if (count <= 1) return;
  const General_options& options = parameters->options();
  bool emitting = options.relocatable() || options.emit_relocs();
  std::vector<Read_span> own_spans;
  std::vector<Read_span>& spans = deferred != nullptr ? *deferred : own_spans;
  bool in_order = true;
  for (unsigned i = 1; i < count; ++i) {
    Output_section* os = output_sections_[i];
    if (!is_real_output_section(os)) continue;
    elf::Shdr h = header_from(headers, i);
    if (h.sh_type == elf::SHT_NOBITS) continue;
    Section_output_view& v = (*views)[i];
    // Nothing is copied for a relocation section: its records change with the layout, and
    // relocate_relocs writes them into this view later. Its place comes from the plan's output
    // data and not from section_offsets_.
    if ((h.sh_type == elf::SHT_REL || h.sh_type == elf::SHT_RELA) && emitting) {
      Relocatable_reloc_plan* plan = relocatable_relocs(i);
      if (plan == nullptr || plan->output_data() == nullptr)
        report_internal_error(__FILE__, __LINE__, "write_sections");
      Output_data* od = plan->output_data();
      v.view = of->get_output_view(od->offset(), od->data_size());
      v.address = od->address();
      v.offset = od->offset();
      v.view_size = od->data_size();
      continue;
    }
    if (!os->is_address_valid()) report_internal_error(__FILE__, __LINE__, "address");
    // A section rewritten after relocation is assembled in its own buffer,
    // where it starts at offset 0.
    Output_image_file* image = of;
    if (Output_image_file* buffer = postprocessing_buffer_of(os)) {
      image = buffer;
      v.is_postprocessing_view = true;
    }
    uint64_t out_offset = section_offsets_[i];
    // The section has no single offset, so the view covers the whole output section and no bytes
    // are copied from here. The flag tells the back end that view and address are those of the
    // output section.
    if (out_offset == invalid_address) {
      if (os->data_size() == 0) continue;
      v.view = image->get_output_view(os->offset(), os->data_size());
      v.address = os->address();
      v.offset = os->offset();
      v.view_size = os->data_size();
      v.is_input_output_view = true;
      continue;
    }
    const Compressed_section_table* compressed = compressed_sections();
    bool is_compressed = compressed != nullptr && compressed->count(i) != 0;
    uint64_t length = is_compressed ? compressed->at(i).size : h.sh_size;
    if (length == 0) continue;
    // A relaxed section stands for this one with the back end's additions
    // after the contents; the view covers them too.
    uint64_t view_length = length;
    if (const Output_relaxed_input_section* relaxed = os->find_relaxed_input_section(this, i))
      view_length = std::max(length, relaxed->data_size());
    // The first test keeps the subtraction from wrapping, and comparing with what is left avoids a
    // sum that could overflow. In an output section of 0x1000 bytes, an offset of 0xff0 leaves
    // 0x10, so a view of 0x20 bytes is refused.
    if (out_offset > os->data_size() || view_length > os->data_size() - out_offset) {
      report_error(_("section %u does not fit its output section"), i);
      continue;
    }
    v.view = image->get_output_view(os->offset() + out_offset, view_length);
    v.address = os->address() + out_offset;
    v.offset = os->offset() + out_offset;
    v.view_size = view_length;
    // A table of one word reads the same from both ends, so it needs no turning; the test also
    // leaves do_relocate at least one whole word to step back over. In a relocatable link the
    // order is left as it is.
    v.is_ctors_reverse_view = !options.relocatable() && view_length > size / 8 &&
                              (os->name() == ".init_array" || os->name() == ".fini_array") &&
                              layout->ctors_section_goes_to_init_array(this, i);
    if (is_compressed) {
      uint64_t n;
      bool is_new;
      // The bytes may be a buffer made for this call or one kept elsewhere; `is_new` says which,
      // and only the former is freed. A size other than the one recorded for the section counts as
      // a failure, so memcpy never runs past the decompressed data.
      const unsigned char* bytes = uncompressed_section_bytes(i, &n, &is_new);
      if (bytes == nullptr || n != length)
        report_error(_("could not decompress section %s"), do_section_name(i).c_str());
      else
        memcpy(v.view, bytes, length);
      if (is_new) free(const_cast<unsigned char*>(bytes));
      continue;
    }
    if (!range_in_file(h.sh_offset, length)) {
      report_error(_("section %u contents out of range"), i);
      // The view was set above, before the contents were found to be out of range. Clearing it
      // keeps relocations from being applied to bytes that were never written.
      v.view = nullptr;
      continue;
    }
    if (file_image_ != nullptr) {
      memcpy(v.view, file_image_ + h.sh_offset, length);
      continue;
    }
    // Noting whether the offsets ever go down saves the sort for the usual object, whose sections
    // lie in the file in index order.
    if (!spans.empty() && spans.back().offset > h.sh_offset) in_order = false;
    spans.push_back(Read_span{h.sh_offset, static_cast<uint32_t>(length), v.view});
  }
  if (spans.empty()) return;
  if (!in_order)
    std::sort(spans.begin(), spans.end(),
              [](const Read_span& a, const Read_span& b) { return a.offset < b.offset; });
  if (deferred == nullptr) input_file()->file().read_multiple(static_cast<uint64_t>(offset()), spans);
}

template <int size, bool big>
void Sized_relobj_file<size, big>::do_relocate_sections(Global_symbol_table* symtab,
                                                        Output_layout* layout,
                                                        const unsigned char* headers,
                                                        Output_image_file* of,
                                                        Output_view_table* views) {
  unsigned count = shnum();
  if (count <= 1) return;
  relocate_section_range(symtab, layout, headers, of, views, 1, count - 1);
}

// Applies the relocation sections whose own index lies in [first, last], both ends included; the
// section they apply to may lie outside it. An empty range is allowed, but index 0 is not. It
// works from the section headers alone, because the set filled by do_read_relocs is destroyed
// after the scan.
template <int size, bool big>
void Sized_relobj_file<size, big>::relocate_section_range(Global_symbol_table* symtab,
                                                          Output_layout* layout,
                                                          const unsigned char* headers,
                                                          Output_image_file*,
                                                          Output_view_table* views,
                                                          unsigned first, unsigned last) {
  if (first == 0) report_internal_error(__FILE__, __LINE__, "relocate_section_range");
  // do_read_relocs made no entries for such an object, so nothing was scanned that could be
  // applied here.
  if (symbols_incomplete_) return;
  unsigned count = shnum();
  vantor_assert(last < count);
  if (first > last) return;
  const General_options& options = parameters->options();
  Sized_target<size, big>* target = sized_target<size, big>();
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  for (unsigned i = first; i <= last; ++i) {
    elf::Shdr h = header_from(headers, i);
    if (h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA) continue;
    if (h.sh_size == 0) continue;
    unsigned data = reader_.adjust_section_index(h.sh_info);
    // These checks repeat those of do_read_relocs, since the headers are read afresh and the
    // values again serve as indexes.
    if (data >= count) {
      report_error(_("relocation section %u has bad info %u"), i, data);
      continue;
    }
    Output_section* os = output_sections_[data];
    if (!is_real_output_section(os)) continue;
    uint32_t data_type = header_from(headers, data).sh_type;
    if (data_type == elf::SHT_REL || data_type == elf::SHT_RELA) {
      report_error(_("relocation section %u has bad info %u"), i, data);
      continue;
    }
    const Section_output_view& dv = (*views)[data];
    // Sections without bytes in the output (bss, empty) have nothing to relocate.
    if (dv.view == nullptr) continue;
    Section_output_view& rv = (*views)[i];
    if (options.relocatable() && rv.view == nullptr) {
      // A relocation section left out after an error the object reported:
      // only --noinhibit-exec writes the output then.
      if (parameters->errors()->error_count() == 0)
        report_internal_error(__FILE__, __LINE__, "relocate_section_range");
      continue;
    }
    // The relocations of allocated sections (of every section in a link
    // that keeps them) were checked when they were read, and what was
    // wrong reported then; --noinhibit-exec comes here after that.
    const bool checked_when_read =
        (header_from(headers, data).sh_flags & elf::SHF_ALLOC) != 0 || options.relocatable() ||
        options.emit_relocs() || parameters->is_incremental();
    unsigned link = reader_.adjust_section_index(h.sh_link);
    if (link != symtab_shndx_) {
      if (!checked_when_read)
        link_error(_("relocation section %u uses unexpected symbol table %u"), i, link);
      continue;
    }
    unsigned entsize = h.sh_type == elf::SHT_REL ? elf::Sizes<size>::rel : elf::Sizes<size>::rela;
    if (h.sh_entsize != entsize) {
      if (!checked_when_read)
        link_error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                   static_cast<unsigned long>(h.sh_entsize), entsize);
      continue;
    }
    if (h.sh_size % entsize != 0) {
      if (!checked_when_read)
        link_error(_("reloc section %u size %lu uneven"), i,
                   static_cast<unsigned long>(h.sh_size));
      continue;
    }
    if (!range_in_file(h.sh_offset, h.sh_size)) continue;
    // The image holds the relocations already when do_relocate could map or read the object as one
    // piece; otherwise this section gets a view of its own.
    const unsigned char* relocs = file_image_ != nullptr
                                      ? file_image_ + h.sh_offset
                                      : file.view_bytes(base, h.sh_offset, h.sh_size, true, false);
    size_t reloc_count = h.sh_size / entsize;

    Relocation_context<size, big> context;
    context.symtab = symtab;
    context.layout = layout;
    context.object = this;
    context.reloc_shndx = i;
    context.reloc_shdr = headers + uint64_t{i} * shdr_size;
    context.data_shndx = data;
    context.data_shdr = headers + uint64_t{data} * shdr_size;
    // A section without a single offset has its bytes written by its output section, so its
    // relocations must run after that. relocs_must_follow_ has to be set for such an object: it is
    // what makes Relocate_task wait.
    uint64_t out_offset = section_offsets_[data];
    if (out_offset == invalid_address && !relocs_must_follow_)
      report_internal_error(__FILE__, __LINE__, "relocate_section_range");
    if (options.relocatable() || options.emit_relocs()) context.plan = relocatable_relocs(i);

    // The overrides are made afresh for each relocation section and freed at the end of its turn.
    // They stay null unless the code is split-stack code in an executable section with a place of
    // its own, and the target is given whatever is there, null included.
    std::unique_ptr<Reloc_symbol_overrides> overrides;
    if (out_offset != invalid_address && uses_split_stack() &&
        (header_from(headers, data).sh_flags & elf::SHF_EXECINSTR) != 0)
      split_stack_adjust(symtab, headers, data, h.sh_type, relocs, reloc_count, dv.view,
                         dv.view_size, &overrides);
    // The kinds of output differ in which of the two calls they make: an ordinary link only
    // applies the relocations, -r only writes them out, and --emit-relocs does both, applying
    // first.
    if (!options.relocatable())
      target->relocate_section(&context, h.sh_type, relocs, reloc_count, os,
                               out_offset == invalid_address, dv.view,
                               static_cast<Address>(dv.address), dv.view_size, overrides.get());
    if (context.plan != nullptr && rv.view != nullptr)
      target->relocate_relocs(&context, h.sh_type, relocs, reloc_count, os, out_offset, dv.view,
                              static_cast<Address>(dv.address), dv.view_size, rv.view,
                              rv.view_size);
  }
}


// ---------------------------------------------------------------- tasks

namespace {

// The answer a task gives when asked what it waits for: the file's token while another task holds
// the file, or null when nothing stands in the way. An object without an input file has nothing to
// wait for.
Task_token* file_token_if_locked(Relobj* object) {
  if (object->input_file() == nullptr) return nullptr;
  File_read& file = object->input_file()->file();
  return file.is_locked() ? file.token() : nullptr;
}

void release_file(Relobj* object) {
  if (object->input_file() != nullptr) object->input_file()->file().release();
}

void claim_file(Relobj* object, Task_lock_set* locks) {
  if (object->input_file() != nullptr) locks->add(object->input_file()->file().token());
}

// The set belongs to the object from Read_relocs::run until its scan is done. The pointer is
// cleared too, so that nothing finds the deleted set through the object.
void destroy_reloc_set(Relobj* object) {
  delete object->reloc_set();
  object->set_reloc_set(nullptr);
}

// A token that stays blocked until `count` releases have come. With 0 it is not blocked at all,
// which queue_relocation_scans uses for a link without objects.
Task_token* new_blocker(int count) {
  auto* t = new Task_token(true);
  for (int i = 0; i < count; ++i) t->add_blocker();
  return t;
}

// After garbage collection and folding: the scans, in input order, over the
// relocation sets the objects kept.
class Queue_scans_runner : public Task_function_runner {
 public:
  Queue_scans_runner(Input_object_list* objects, Global_symbol_table* symtab,
                     Output_layout* layout, Task_token* done, const Link_hooks& hooks)
      : objects_(objects), symtab_(symtab), layout_(layout), done_(done), hooks_(hooks) {}
  // The order matters. Collection comes first, so that only what it kept is folded; the layout
  // then places what is left; only after that are the output sections known that the entries must
  // carry. The scans are queued last, when the sets are ready for them.
  void execute(Task_queue* queue, Task* task) override {
    if (hooks_.after_gc_walk != nullptr) hooks_.after_gc_walk(objects_, symtab_);
    Task_token* previous = nullptr;
    const std::vector<Relobj*>& relobjs = objects_->relobjs();
    const General_options& options = parameters->options();
    if (options.gc_sections())
      collect_garbage(symtab_, &layout_->script_settings()->references());
    if (options.icf_mode != 0) symtab_->icf()->fold_identical_sections(objects_, symtab_, task);
    // The second layout pass places what the collection and the folding
    // kept, in order; the strings of the debug string sections it merges
    // are found first, each object on one thread under its file.  A file
    // that holds several objects (the members of an archive) is locked by
    // one thread at a time: their objects are left to this thread.  (When the
    // first pass placed every debugging section there is nothing to find.)
    int prescan_threads =
        options.threads() && !options.relocatable() && !layout_->placed_all_debug_sections_early()
            ? step_thread_count(Thread_phase::middle, relobjs.size(), parameters->input_bytes())
            : 1;
    // An object without an input file is skipped altogether: `f` is not called for it. The rest
    // run with the file locked in the name of this task, also when a helper thread does the work.
    auto under_file = [task](Relobj* object, auto f) {
      if (object->input_file() == nullptr) return;
      File_read& file = object->input_file()->file();
      file.lock(task);
      f();
      file.unlock_file(task);
    };
    // Objects that share a file would wait for the same lock, or find it taken, when done side by
    // side; run_for_each_index is told which they are.
    auto alone = [&](size_t i) { return relobjs[i]->shares_input_file(); };
    if (prescan_threads > 1)
      run_for_each_index(relobjs.size(), prescan_threads, alone, [&](size_t i) {
        under_file(relobjs[i], [&] { prescan_merged_strings(relobjs[i]); });
      });
    layout_->begin_second_layout_pass();
    // Unlike the steps around it, the placing goes through the objects one by one on this thread,
    // since the order in which sections are added decides where they end up.
    for (Relobj* object : relobjs)
      under_file(object, [&] { object->do_layout(symtab_, layout_, nullptr); });
    layout_->release_all_held_sections();
    // Middle_runner leaves these symbols out with --gc-sections or --icf, as there were no placed
    // sections then for them to mark.
    if (!parameters->options().relocatable()) layout_->define_standard_symbols(symtab_);
    // Where each relocation section's data went; with threads, as without
    // collection, the relocations whose scan does nothing are picked out
    // at once, each object on one thread under its file.
    bool select = options.threads() && !options.relocatable() && !options.emit_relocs() &&
                  !parameters->is_incremental();
    int threads = select ? step_thread_count(Thread_phase::middle, relobjs.size(),
                                             parameters->input_bytes())
                         : 1;
    // Each turn changes only the set of its own object, so the turns can run at the same time.
    // do_read_relocs filled in the output section and the offset flag before the sections had
    // their final places, so both are set again here.
    run_for_each_index(relobjs.size(), threads, alone, [&](size_t i) {
      Relobj* object = relobjs[i];
      Reloc_section_set* set = object->reloc_set();
      vantor_assert(set != nullptr);
      for (Reloc_section_entry& e : set->entries) {
        Output_section* os = object->output_section(e.data_shndx);
        // Sections that were collected, folded or discarded end up null here, and do_scan_relocs
        // passes over them.
        e.output_section = is_real_output_section(os) ? os : nullptr;
        e.needs_special_offset_handling = object->do_section_offset_unset(e.data_shndx);
      }
      // What the second pass read goes here too, beside the other objects.
      under_file(object, [&] {
        if (threads > 1) object->do_select_scanned_relocs(symtab_, set);
        object->drop_saved_section_data();
      });
    });
    // The tokens chain the scans into input order. With three objects the first waits for nothing
    // and releases t0, the second waits for t0 and releases t1, and the third waits for t1 and
    // releases `done_`, on which the layout waits. The list is never empty here, because
    // queue_relocation_scans returns early when it is.
    for (size_t i = 0; i < relobjs.size(); ++i) {
      Relobj* object = relobjs[i];
      Reloc_section_set* set = object->reloc_set();
      Task_token* next = i + 1 == relobjs.size() ? done_ : new_blocker(1);
      queue->add_task(new Scan_relocs(symtab_, layout_, object, set, previous, next));
      previous = next;
    }
  }

 private:
  Input_object_list* objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Task_token* done_;
  Link_hooks hooks_;
};

// Once every object is read (and its relocations selected, side by side):
// the scans, in input order, one object after the other in this one task.
// (A task for each object spent about as long waiting its turn, on
// whichever thread took it, as the scan itself.)
class Scan_all_relocs : public Task {
 public:
  Scan_all_relocs(Global_symbol_table* symtab, Output_layout* layout,
                  const std::vector<Relobj*>* relobjs, Task_token* all_read, Task_token* done)
      : symtab_(symtab), layout_(layout), relobjs_(relobjs), all_read_(all_read), done_(done) {}
  // The token can go with the task: run() starts only after every reader and Prepare_beside_scan
  // have released it, so nobody needs it any more.
  ~Scan_all_relocs() override { delete all_read_; }
  Task_token* pending_blocker() override {
    return all_read_->is_blocked() ? all_read_ : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(done_); }
  void run(Task_queue*) override {
    // Called before the first scan, while the sets of all objects still exist; the loop below
    // destroys them one after the other.
    parameters->target().narrow_ordered_scan(symtab_, *relobjs_);
    for (Relobj* object : *relobjs_) {
      File_read* file = object->input_file() != nullptr ? &object->input_file()->file() : nullptr;
      // The files are locked one at a time inside the loop and not claimed beforehand, so a file
      // is held only while its own object is scanned.
      if (file != nullptr) file->lock(this);
      object->do_scan_relocs(symtab_, layout_, object->reloc_set());
      destroy_reloc_set(object);
      if (file != nullptr) file->unlock_file(this);
    }
  }
  std::string task_label() override { return "Scan_all_relocs"; }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  const std::vector<Relobj*>* relobjs_;
  Task_token* all_read_;
  Task_token* done_;
};

// Beside the scan, what the back end left of the step before
// (Target::finish_beside_relocation_scan); the layout waits for it.
class Finish_beside_scan : public Task {
 public:
  Finish_beside_scan(const Input_object_list* objects, Task_token* done)
      : objects_(objects), done_(done) {}
  Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override { locks->add(done_); }
  void run(Task_queue*) override { parameters->target().finish_beside_relocation_scan(objects_); }
  std::string task_label() override { return "Finish_beside_scan"; }

 private:
  const Input_object_list* objects_;
  Task_token* done_;
};

// Beside the reading of relocations, before their scan: what the back end
// settles ahead of the layout's end (Target::prepare_beside_relocation_scan).
class Prepare_beside_scan : public Task {
 public:
  Prepare_beside_scan(Global_symbol_table* symtab, Output_layout* layout,
                      const Input_object_list* objects, Task_token* all_read, Task_token* done)
      : symtab_(symtab), layout_(layout), objects_(objects), all_read_(all_read), done_(done) {}
  Task_token* pending_blocker() override { return nullptr; }
  // Holding one count of `all_read_` keeps Scan_all_relocs from starting until the preparation is
  // finished, even when the reading is done sooner.
  void claim_locks(Task_lock_set* locks) override { locks->add(all_read_); }
  void run(Task_queue* queue) override {
    parameters->target().prepare_beside_relocation_scan(layout_, objects_, symtab_);
    // Queued before this task lets go of `all_read_`, so the finishing work is in the queue by the
    // time the scan may begin. It holds the second of the two counts on `done_`.
    queue->add_task_to_front(new Finish_beside_scan(objects_, done_));
  }
  std::string task_label() override { return "Prepare_beside_scan"; }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  const Input_object_list* objects_;
  Task_token* all_read_;
  Task_token* done_;
};

}  // namespace

// Reading waits only for the file, not for `this_blocker_`. That token is handed on to the task
// queued after it, so objects may be read in any order while their scans keep to the input order.
Task_token* Read_relocs::pending_blocker() { return file_token_if_locked(object_); }

void Read_relocs::claim_locks(Task_lock_set* locks) {
  claim_file(object_, locks);
  if (all_read_ != nullptr) locks->add(all_read_);
}

// Reads the relocations, selects among them when all objects are read side by side, and makes sure
// that what remains outlives this task. The views are settled while the file is still held and
// before the thread can reuse its buffers; then the set is given to the object and the file
// released.
void Read_relocs::run(Task_queue* queue) {
  auto* set = new Reloc_section_set;
  // This allows do_read_relocs to use the thread's buffers instead of views, as the selection
  // right after it usually copies out the little that is kept.
  set->selection_follows = all_read_ != nullptr;
  object_->do_read_relocs(set);
  // Every object is read before the first scan (which waits for
  // `all_read_`), so the selection sees no scan's effects.
  if (all_read_ != nullptr) object_->do_select_scanned_relocs(symtab_, set);
  if (object_->input_file() != nullptr)
    keep_read_views(set, &object_->input_file()->file(), static_cast<uint64_t>(object_->offset()));
  object_->set_reloc_set(set);
  release_file(object_);
  // Read side by side, the objects are scanned by one task once all are
  // read (Scan_all_relocs).
  if (all_read_ != nullptr) return;
  // The follow-up task gets both tokens. At the front of the queue it comes before reads still
  // waiting, so the relocations just read are used up sooner.
  if (gc_or_icf())
    queue->add_task_to_front(
        new Gc_process_relocs(symtab_, layout_, object_, set, this_blocker_, next_blocker_));
  else
    queue->add_task_to_front(
        new Scan_relocs(symtab_, layout_, object_, set, this_blocker_, next_blocker_));
}

std::string Read_relocs::task_label() { return "Read_relocs " + object_->name(); }

// With threads there is no first token and the walks run at once; without threads the tokens chain
// them in input order.
Task_token* Gc_process_relocs::pending_blocker() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  return file_token_if_locked(object_);
}

void Gc_process_relocs::claim_locks(Task_lock_set* locks) {
  claim_file(object_, locks);
  locks->add(next_blocker_);
}

// The set is not destroyed here: Queue_scans_runner updates its entries after the collection, and
// Scan_relocs uses them last.
void Gc_process_relocs::run(Task_queue*) {
  object_->do_gc_process_relocs(symtab_, layout_, set_);
  if (parameters->options().gc_sections() && symtab_->gc() != nullptr) symtab_->gc()->settle_references(object_);
  release_file(object_);
}

std::string Gc_process_relocs::task_label() { return "Gc_process_relocs " + object_->name(); }

Task_token* Scan_relocs::pending_blocker() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  return file_token_if_locked(object_);
}

void Scan_relocs::claim_locks(Task_lock_set* locks) {
  claim_file(object_, locks);
  locks->add(next_blocker_);
}

// Last user of the set when the scans are separate tasks. `set_` pointed to what destroy_reloc_set
// has just deleted, so it is cleared as well.
void Scan_relocs::run(Task_queue*) {
  object_->do_scan_relocs(symtab_, layout_, set_);
  destroy_reloc_set(object_);
  set_ = nullptr;
  release_file(object_);
}

std::string Scan_relocs::task_label() { return "Scan_relocs " + object_->name(); }

// Most of the time only the file is waited for. An object with sections that the output section
// itself writes must wait until those bytes are there, or they would overwrite the relocated
// values.
Task_token* Relocate_task::pending_blocker() {
  if (output_sections_blocker_ != nullptr && object_->relocs_must_follow_section_writes() &&
      output_sections_blocker_->is_blocked())
    return output_sections_blocker_;
  return file_token_if_locked(object_);
}

// The final blocker is always held; the one for input sections may be null, when nobody waits for
// that step.
void Relocate_task::claim_locks(Task_lock_set* locks) {
  if (input_sections_blocker_ != nullptr) locks->add(input_sections_blocker_);
  locks->add(final_blocker_);
  claim_file(object_, locks);
}

void Relocate_task::run(Task_queue*) {
  object_->do_relocate(symtab_, layout_, of_);
  if (object_->input_file() != nullptr) {
    File_read& file = object_->input_file()->file();
    // The cached views go before the file is released: this was the object's last use of its
    // contents.
    file.uncache_views();
    file.release();
  }
}

std::string Relocate_task::task_label() { return "Relocate_task " + object_->name(); }

// Queues the reading of relocations and all that leads to their scan, and returns the token that
// is released when the scans are done. There are three shapes: walks followed by
// Queue_scans_runner when collecting or folding, parallel reads with one scanning task, and
// otherwise a plain chain with one object after the other.
Task_token* queue_relocation_scans(Task_queue* queue, Input_object_list* objects,
                                   Global_symbol_table* symtab, Output_layout* layout,
                                   const Link_hooks& hooks) {
  const std::vector<Relobj*>& relobjs = objects->relobjs();
  if (relobjs.empty()) return new_blocker(0);
  // With threads and without collection or folding, the relocations whose
  // scan does nothing are picked out while reading, in parallel: the first
  // scan waits for every object to be read, and the ordered scans see only
  // the rest.  (On one thread that would only be a second pass.)
  const General_options& options = parameters->options();
  Task_token* all_read = nullptr;
  // One count for each object and one more for Prepare_beside_scan. The outputs that carry
  // relocations, and incremental links, are left out because they need every relocation and not
  // just a selection.
  if (options.threads() && !gc_or_icf() && !options.relocatable() && !options.emit_relocs() &&
      !parameters->is_incremental())
    all_read = new_blocker(static_cast<int>(relobjs.size()) + 1);
  Task_token* previous = all_read;
  // The trackers get their tables before any walk is queued. The walks then find the entry for
  // their own object and need not change a map that other threads are reading.
  if (gc_or_icf()) {
    if (Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr)
      for (Relobj* object : relobjs) gc->add_object(object);
    if (Identical_code_folder* icf = options.icf_mode != 0 ? symtab->icf() : nullptr)
      for (Relobj* object : relobjs) icf->add_object(object);
  }
  if (gc_or_icf() && options.threads()) {
    // Each object records its own references: the walks run at once, and
    // the scans wait for them all.
    previous = new_blocker(static_cast<int>(relobjs.size()));
    // The walks all release the same token and wait for none, so with 40 objects `previous` opens
    // after the fortieth has finished.
    for (Relobj* object : relobjs)
      queue->add_task(new Read_relocs(symtab, layout, object, nullptr, previous, nullptr));
  } else if (all_read != nullptr) {
    for (Relobj* object : relobjs)
      queue->add_task(new Read_relocs(symtab, layout, object, nullptr, nullptr, all_read));
    // Released by the scan and by what the back end finishes beside it.
    Task_token* done = new_blocker(2);
    queue->add_task(new Scan_all_relocs(symtab, layout, &relobjs, all_read, done));
    // First, so that a thread of its own takes it while the others read.
    queue->add_task_to_front(new Prepare_beside_scan(symtab, layout, objects, all_read, done));
    return done;
  } else {
    // Each object gets the token of the one before it, the first a null. `all_read` is null on
    // this path, which makes Read_relocs queue the next task itself. The last token is released by
    // the last scan, or by the last walk when collecting or folding on one thread.
    for (Relobj* object : relobjs) {
      Task_token* next = new_blocker(1);
      queue->add_task(new Read_relocs(symtab, layout, object, previous, next, all_read));
      previous = next;
    }
  }
  if (!gc_or_icf()) return previous;
  // The scans wait for every reference to be recorded.
  Task_token* done = new_blocker(1);
  // The one count on `done` belongs to the last scan that Queue_scans_runner queues, not to the
  // runner, so the layout cannot start between the two.
  queue->add_task(new Task_function(new Queue_scans_runner(objects, symtab, layout, done, hooks),
                                    previous, "Task_function Queue_scans_runner"));
  return done;
}

// The member templates are defined only in this file, so the four forms, 32 and 64 bits in either
// byte order, are instantiated here for code elsewhere that calls them. A new member called from
// another file needs its own four lines; one used only in here, like write_sections, is
// instantiated by its use.
template void Sized_relobj_file<32, false>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<32, false>::do_select_scanned_relocs(Global_symbol_table*,
                                                                     Reloc_section_set*);
template void Sized_relobj_file<32, true>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<32, true>::do_select_scanned_relocs(Global_symbol_table*,
                                                                     Reloc_section_set*);
template void Sized_relobj_file<64, false>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<64, false>::do_select_scanned_relocs(Global_symbol_table*,
                                                                     Reloc_section_set*);
template void Sized_relobj_file<64, true>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<64, true>::do_select_scanned_relocs(Global_symbol_table*,
                                                                     Reloc_section_set*);
template void Sized_relobj_file<32, false>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                   Reloc_section_set*);
template void Sized_relobj_file<32, false>::do_scan_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*);
template void Sized_relobj_file<32, false>::do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*);
template void Sized_relobj_file<32, false>::do_relocate_sections(Global_symbol_table*, Output_layout*,
                                                   const unsigned char*, Output_image_file*,
                                                   Output_view_table*);
template unsigned char* Sized_relobj_file<32, false>::do_get_output_view(unsigned, uint64_t*) const;
template void Sized_relobj_file<32, true>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                   Reloc_section_set*);
template void Sized_relobj_file<32, true>::do_scan_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*);
template void Sized_relobj_file<32, true>::do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*);
template void Sized_relobj_file<32, true>::do_relocate_sections(Global_symbol_table*, Output_layout*,
                                                   const unsigned char*, Output_image_file*,
                                                   Output_view_table*);
template unsigned char* Sized_relobj_file<32, true>::do_get_output_view(unsigned, uint64_t*) const;
template void Sized_relobj_file<64, false>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                   Reloc_section_set*);
template void Sized_relobj_file<64, false>::do_scan_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*);
template void Sized_relobj_file<64, false>::do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*);
template void Sized_relobj_file<64, false>::do_relocate_sections(Global_symbol_table*, Output_layout*,
                                                   const unsigned char*, Output_image_file*,
                                                   Output_view_table*);
template unsigned char* Sized_relobj_file<64, false>::do_get_output_view(unsigned, uint64_t*) const;
template void Sized_relobj_file<64, true>::do_gc_process_relocs(Global_symbol_table*, Output_layout*,
                                                   Reloc_section_set*);
template void Sized_relobj_file<64, true>::do_scan_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*);
template void Sized_relobj_file<64, true>::do_relocate(Global_symbol_table*, Output_layout*, Output_image_file*);
template void Sized_relobj_file<64, true>::do_relocate_sections(Global_symbol_table*, Output_layout*,
                                                   const unsigned char*, Output_image_file*,
                                                   Output_view_table*);
template unsigned char* Sized_relobj_file<64, true>::do_get_output_view(unsigned, uint64_t*) const;

}  // namespace vantor
