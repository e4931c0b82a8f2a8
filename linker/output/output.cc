// Output data, output sections and the ELF headers.
#include "output.h"

#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "layout.h"
#include "mapfile.h"
#include "merge.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"
#include "threads.h"

namespace vantor {

namespace {

// Runs f.template operator()<size, big>() for the target's size and order.
template <typename F>
void for_target_size(F f) {
  // Both sizes and both byte orders are instantiated whatever the target, so the body of F has to
  // compile for all four pairs; a size other than 32 runs as 64.
  const Target& t = parameters->target();
  if (t.get_size() == 32)
    t.is_big_endian() ? f.template operator()<32, true>() : f.template operator()<32, false>();
  else
    t.is_big_endian() ? f.template operator()<64, true>() : f.template operator()<64, false>();
}

uint64_t word_alignment() { return default_alignment_for_size(parameters->target().get_size()); }

}  // namespace

// ---------------------------------------------------------------- data

Output_data::~Output_data() = default;

void Output_data::print_map_line(Map_file_writer* writer, const char* label) const {
  writer->write_output_data_line(this, label);
}

// Nothing is returned after the report, so the function relies on report_internal_error not coming
// back for a size other than 32 or 64.
uint64_t default_alignment_for_size(int size) {
  if (size == 32) return 4;
  if (size == 64) return 8;
  report_internal_error(__FILE__, __LINE__, "default_alignment_for_size");
}

// Data has no section header of its own; it answers with the index of the section it was put in,
// so set_output_section has to come before the first question.
unsigned Output_section_data::do_out_shndx() const {
  if (output_section_ == nullptr) report_internal_error(__FILE__, __LINE__, "do_out_shndx");
  return output_section_->out_shndx();
}

// Turns the size built up so far into the final one. A size that is already final or fixed is an
// internal error, since something may have been laid out after it.
void Output_section_data_build::set_final_data_size() {
  if (is_data_size_valid() || is_data_size_fixed())
    report_internal_error(__FILE__, __LINE__, "set_data_size");
  set_data_size(current_data_size());
}

void Output_data_const::do_write(Output_image_file* of) {
  // The data() of an empty vector may be null, which memcpy must not be given even for zero bytes;
  // do_write_to_buffer keeps the same rule.
  if (bytes_.empty()) return;
  memcpy(of->get_output_view(offset(), bytes_.size()), bytes_.data(), bytes_.size());
}

void Output_data_const::do_write_to_buffer(unsigned char* buffer) {
  if (!bytes_.empty()) memcpy(buffer, bytes_.data(), bytes_.size());
}

void Output_data_const::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, map_name_.empty() ? "** fill" : map_name_.c_str());
}

// The contents are 4-byte words in the target's byte order: the flags, then one section index per
// member. A group of three members fills 16 bytes, so data_size() has to be 4 * (1 + members) for
// the walk to stay inside the view.
void Output_data_group::do_write(Output_image_file* of) {
  unsigned char* p = of->get_output_view(offset(), data_size());
  elf::Byte_order order{parameters->target().is_big_endian()};
  order.w32(p, flags_);
  for (unsigned m : members_) {
    p += 4;
    Output_section* os = object_->output_section(m);
    // The word is still written, as 0, and the walk goes on, so the members after it keep their
    // places and each discarded member gets its own error.
    if (os == nullptr) {
      object_->report_error(_("section group retained but group element discarded"));
      order.w32(p, 0);
    } else {
      order.w32(p, os->out_shndx());
    }
  }
}

void Output_data_group::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** group");
}

// The section is told as well, because it took the data's alignment when the data was added and
// would not see a later change before its list is laid out. Data not yet in a section passes its
// alignment on in add_output_section_data.
void Output_data_space::set_space_alignment(uint64_t align) {
  set_addralign(align);
  if (Output_section* os = output_section()) os->set_addralign(align);
}

void Output_data_space::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, _(map_name_));
}

void Output_data_zero_fill::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** zero fill");
}

void Output_data_dynamic::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** dynamic");
}

// ---------------------------------------------------------------- sections

Output_section::Output_section(const char* name, uint32_t type, uint64_t flags)
    : name_(name), type_(type), flags_(flags) {}

// A section header's info has one source: a section's index, a section's symbol, a global symbol,
// or a plain value. Each setter accepts the same source twice and treats a second, different one
// as an internal error. Both section forms share info_section_, so info_uses_section_index_ has to
// match too.
void Output_section::set_info_section(const Output_section* os) {
  if ((info_section_ != nullptr && (info_section_ != os || !info_uses_section_index_)) ||
      info_symbol_ != nullptr || info_is_value_)
    report_internal_error(__FILE__, __LINE__, "set_info_section");
  info_section_ = os;
  info_uses_section_index_ = true;
}

void Output_section::set_info_symndx(const Global_symbol* symbol) {
  if (info_section_ != nullptr || (info_symbol_ != nullptr && info_symbol_ != symbol) ||
      info_is_value_)
    report_internal_error(__FILE__, __LINE__, "set_info_symndx");
  info_symbol_ = symbol;
}

// Same field as set_info_section, but info() then gives the index of the section's symbol in the
// symbol table and not the index of its header.
void Output_section::set_info_section_symndx(const Output_section* os) {
  if ((info_section_ != nullptr && (info_section_ != os || info_uses_section_index_)) ||
      info_symbol_ != nullptr || info_is_value_)
    report_internal_error(__FILE__, __LINE__, "set_info_section_symndx");
  info_section_ = os;
  info_uses_section_index_ = false;
}

// The number is looked up at each call and not stored when the source is set, so the source may be
// named before sections and symbols are numbered. The call itself has to come after the numbering.
uint32_t Output_section::info() const {
  if (info_section_ != nullptr) {
    if (info_uses_section_index_) return info_section_->out_shndx();
    // Index 0 is the null symbol in ELF, so it can only mean that the section's symbol has no
    // index yet.
    if (info_section_->symtab_index() == 0)
      report_internal_error(__FILE__, __LINE__, "symtab_index");
    return info_section_->symtab_index();
  }
  if (info_symbol_ != nullptr) return info_symbol_->symtab_index();
  return info_;
}

// Flags are only ever added: a read-only allocated section (2) that receives a writable input (3)
// becomes writable (3). Other input flags are dropped here; the merge flags are settled in
// add_input_section.
void Output_section::update_flags_for_input_section(uint64_t flags) {
  flags_ |= flags & (elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR);
}

namespace {

// The back end may still move code: gaps are filled when written.
bool may_relax() {
  return parameters->debug(DEBUG_RELAXATION) || parameters->target().can_relax();
}

}  // namespace

// Returns the input's offset in this section, or -1 when its contents went into merged data and it
// has no single place. The order matters: the flags and entry size are recorded for every input
// first, then merging is tried, then the free space of a restored section, and last the plain
// append at the end.
int64_t Output_section::add_input_section(Output_layout* layout, Relobj* object, unsigned shndx,
                                          const char* name, const elf::Shdr& shdr,
                                          unsigned reloc_shndx, bool have_sections_script) {
  const Target& target = parameters->target();
  uint64_t addralign = shdr.sh_addralign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8, so 12
  // is reported and the input goes on with alignment 1. Zero passes the test and is treated as 1
  // further down.
  if ((addralign & (addralign - 1)) != 0) {
    object->report_error(_("invalid alignment %lu for section \"%s\""),
                         static_cast<unsigned long>(addralign), name);
    addralign = 1;
  }
  set_addralign(addralign);

  uint64_t flags = shdr.sh_flags;
  uint64_t entsize = shdr.sh_entsize;
  // A .debug_str section is merged as strings of one-byte characters whatever its header says. The
  // two character tests spare most names the strcmp.
  if (name[0] == '.' && name[1] == 'd' && strcmp(name, ".debug_str") == 0) {
    flags |= elf::SHF_MERGE | elf::SHF_STRINGS;
    entsize = 1;
  }
  // The header keeps an entry size and the merge flags only where every
  // input agrees; sections without merged input keep what layout gave them.
  uint64_t merge_flags = flags & (elf::SHF_MERGE | elf::SHF_STRINGS);
  // Recorded for every input, not just the mergeable ones, so that a merge input arriving late
  // still sees that an earlier one disagreed. With entry sizes 1 and then 4 the section is mixed
  // for good, its entry size becomes 0 and both merge flags go.
  bool first = !input_entsize_recorded_;
  if (first) {
    input_entsize_ = entsize;
    input_merge_flags_ = merge_flags;
    input_entsize_recorded_ = true;
  } else {
    if (!input_entsize_mixed_ && input_entsize_ != entsize) input_entsize_mixed_ = true;
    // The intersection: a flag stays only while every input so far had it.
    input_merge_flags_ &= merge_flags;
  }
  if ((flags & elf::SHF_MERGE) != 0) has_merge_input_ = true;
  if (has_merge_input_) {
    // A merge flag without an entry size would describe nothing.
    entsize_ = input_entsize_mixed_ ? 0 : input_entsize_;
    flags_ = (flags_ & ~uint64_t{elf::SHF_MERGE | elf::SHF_STRINGS}) |
             (entsize_ != 0 ? input_merge_flags_ : 0);
  }

  // An input with relocations, an empty one, or one of an incremental link is not merged. When
  // add_merge_input_section refuses the input, control falls through and it is placed like any
  // other section. The flags and entry size passed are the adjusted ones, so .debug_str gets here
  // too.
  if (reloc_shndx == 0 && (flags & elf::SHF_MERGE) != 0 && shdr.sh_size != 0 &&
      !parameters->is_incremental() &&
      add_merge_input_section(object, shndx, flags, entsize, addralign,
                              have_sections_script || always_keeps_input_sections_ ||
                                  may_relax()))
    return -1;

  uint64_t input_size = shdr.sh_size;
  // A section an update restored from its base takes the place from its
  // free space, and nothing else of it changes.
  if (has_fixed_layout_) {
    // take_patch_space ends the link when nothing fits, so the place is a real offset from here
    // on. The section's size is not touched: it is the base's.
    const uint64_t place = take_patch_space(input_size, addralign);
    takes_update_input_ = true;
    if (parameters->debug(DEBUG_INCREMENTAL))
      link_debug("%s: %s placed at %s+%08lx", object->name().c_str(), name, name_.c_str(),
                 static_cast<unsigned long>(place));
    // Listed for the map only: the place is settled.
    inputs_.push_back(
        Input{object, shndx, place, input_size, addralign == 0 ? 1 : addralign, nullptr});
    return static_cast<int64_t>(place);
  }
  // The next free offset rounded up to the alignment: 26 with alignment 16 gives (26 + 15) / 16 *
  // 16 = 32.
  uint64_t offset_in_section = current_data_size();
  uint64_t aligned = addralign == 0 ? offset_in_section
                                    : (offset_in_section + addralign - 1) / addralign * addralign;
  // Once the size is final, other sections may have been placed after this one, so it can no
  // longer grow.
  if (is_data_size_valid()) report_internal_error(__FILE__, __LINE__, "set_current_data_size_for_child");

  bool code = (flags & elf::SHF_EXECINSTR) != 0 && target.has_code_fill();
  // Where relaxation or a section order may still move inputs, the gaps known now are not the
  // final ones. The switch stays on for the section, and do_write then works the gaps out from the
  // final offsets. A gap already recorded in fills_ could be stale by then, hence the check.
  if (!have_sections_script && !code_fills_at_write_time_ && code &&
      (may_relax() || layout->has_section_order())) {
    if (!fills_.empty()) report_internal_error(__FILE__, __LINE__, "add_input_section");
    code_fills_at_write_time_ = true;
  }
  if (aligned > offset_in_section && !code_fills_at_write_time_ && !have_sections_script && code) {
    uint64_t gap = aligned - offset_in_section;
    // A gap before the first entry is kept as a range and do_write fills it. The range's length is
    // 32 bits wide, so a longer gap is refused and not cut short.
    if (inputs_.empty()) {
      if (gap > UINT32_MAX) report_internal_error(__FILE__, __LINE__, "convert_types");
      fills_.push_back(Fill{offset_in_section, static_cast<uint32_t>(gap)});
    } else {
      // A gap between inputs becomes an entry of its own, with alignment 1 so that it starts right
      // where the last input ended. With the end at 26 and the next input at 32, the entry covers
      // 26 to 32, and laying the list out again gives the same offsets. The layout owns the data;
      // the list only points to it.
      std::string bytes = target.code_fill(gap);
      auto* fill = new Output_data_const(std::vector<unsigned char>(bytes.begin(), bytes.end()),
                                         1, "** fill");
      layout->add_owned_data(fill);
      inputs_.push_back(Input{nullptr, 0, offset_in_section, gap, 1, fill});
      fill->set_output_section(this);
    }
  }
  // Every input keeps its entry: the final-size pass lays the list out
  // again.  (The section-ordering file is looked up when the list is sorted.)
  if (shndx >= 0xfffffffcu) report_internal_error(__FILE__, __LINE__, "Input_section");
  // A long list grows to its likely final size at once: each doubling
  // copies it and touches fresh pages.
  if (inputs_.size() == inputs_.capacity() && inputs_.size() >= 1024) {
    // A guess of no more than twice the present length is left to the vector's own growth.
    size_t expected = layout->expected_list_size(inputs_.size());
    if (expected > 2 * inputs_.size()) inputs_.reserve(expected);
  }
  inputs_.push_back(Input{object, shndx, aligned, input_size, addralign == 0 ? 1 : addralign,
                          nullptr});
  // The end of this input is where the next one starts looking for its place, so the list and the
  // current size have to change together.
  set_current_data_size(aligned + input_size);
  return static_cast<int64_t>(aligned);
}

// Inputs that agree on strings or constants, entry size and alignment share one merged data, found
// by that key. False means that nothing was merged and the caller has to place the section itself.
bool Output_section::add_merge_input_section(Relobj* object, unsigned shndx, uint64_t flags,
                                             uint64_t entsize, uint64_t addralign,
                                             bool keeps_input_sections) {
  // Without an entry size there is no unit to compare, so the section cannot be merged.
  if (entsize == 0) return false;
  bool strings = (flags & elf::SHF_STRINGS) != 0;
  auto key = std::make_tuple(strings, entsize, addralign);
  auto p = merge_data_.find(key);
  if (p != merge_data_.end()) {
    auto* merged = static_cast<Output_merge_base*>(p->second);
    if (merged->merges_strings() != strings || merged->entsize() != entsize)
      report_internal_error(__FILE__, __LINE__, "add_merge_input_section");
    return merged->add_input_section(object, shndx);
  }
  std::unique_ptr<Output_merge_base> merged(make_merge_data(strings, entsize, addralign));
  if (merged == nullptr) return false;
  if (keeps_input_sections) merged->set_keeps_input_sections();
  // Nothing is registered until the first input is accepted. A refusal destroys the new data here,
  // and neither the map nor the input list is left pointing to it.
  if (!merged->add_input_section(object, shndx)) return false;
  // The map and the input list hold plain pointers and owned_merge_data_ the ownership. Moving the
  // unique_ptr in leaves the object where it is, so those pointers stay good.
  merge_data_.emplace(key, merged.get());
  add_output_section_data(merged.get());
  owned_merge_data_.push_back(std::move(merged));
  return true;
}

// Needs the section's address to be set. All merged sizes are settled before the walk, because the
// place of each entry depends on the sizes of those in front of it.
void Output_section::settle_merged_data() {
  if (owned_merge_data_.empty()) return;
  for (const auto& merged : owned_merge_data_) merged->finalize_data_size();
  // Each merged data's address, as the final layout of the list will give
  // it (that layout also sets the file offsets, known only later).
  uint64_t end = 0;
  // The same rounding as in set_final_data_size, and the two have to stay in step: if they
  // differed, addresses handed out here would not be the ones the final layout gives. Nothing is
  // stored in the entries.
  for (const Input& in : inputs_) {
    uint64_t align = in.align == 0 ? 1 : in.align;
    if (in.data != nullptr && in.data->addralign() > align) align = in.data->addralign();
    end = (end + align - 1) / align * align;
    uint64_t size = in.size;
    if (in.data != nullptr) {
      for (const auto& merged : owned_merge_data_)
        if (merged.get() == in.data) merged->set_address(address() + end);
      // Other linker-made data may not have its final size yet; its current size is then the best
      // known.
      size = in.data->is_data_size_valid() ? in.data->data_size() : in.data->current_data_size();
    }
    end += size;
  }
}

void Output_section::print_merge_stats() {
  for (const auto& merged : owned_merge_data_) merged->print_merge_stats(name_.c_str());
}

// The plain form, for an input that needs no merging, no flag record and no code fill: it is
// appended at the next aligned offset, with alignment 0 taken as 1.
uint64_t Output_section::add_input_section(Relobj* object, unsigned shndx, const char*,
                                           uint64_t size, uint64_t align) {
  if (align == 0) align = 1;
  set_addralign(align);
  uint64_t offset = current_data_size();
  offset = (offset + align - 1) / align * align;
  inputs_.push_back(Input{object, shndx, offset, size, align, nullptr});
  set_current_data_size(offset + size);
  return offset;
}

// Empties the list and hands its entries to the caller, who is to put them back through
// append_input_entry in the order wanted. The first call after save_states keeps a copy for
// restore_states, since from then on the list can no longer be cut back to its old length.
std::vector<Output_section::Input> Output_section::take_input_sections() {
  if (checkpoint_ != nullptr && !checkpoint_->has_copy) {
    if (inputs_.size() < checkpoint_->input_count)
      report_internal_error(__FILE__, __LINE__, "save_input_sections");
    // Only the entries present at save_states are kept; those added later are to vanish on a
    // restore.
    checkpoint_->inputs.assign(inputs_.begin(), inputs_.begin() + checkpoint_->input_count);
    checkpoint_->has_copy = true;
  }
  std::vector<Input> taken;
  taken.swap(inputs_);
  ++input_list_generation_;
  // The entries put back are placed from the start of the section again.
  set_current_data_size(0);
  return taken;
}

// Puts an entry back at the next aligned offset. Its old offset is ignored and the size of
// linker-made data is read afresh, as it may have changed while the entry was out of the list.
uint64_t Output_section::append_input_entry(const Input& in) {
  uint64_t align = in.align == 0 ? 1 : in.align;
  set_addralign(align);
  uint64_t offset = (current_data_size() + align - 1) / align * align;
  inputs_.push_back(in);
  Input& added = inputs_.back();
  added.offset = offset;
  added.align = align;
  if (in.data != nullptr)
    added.size = in.data->is_data_size_valid() ? in.data->data_size()
                                               : in.data->current_data_size();
  // The object is told only about a section it already had an offset for, so an input without one
  // stays that way. An entry for linker-made data stands for no input section, unless it is a
  // relaxed one.
  if (in.object != nullptr && (in.data == nullptr || in.relaxed) &&
      in.object->output_section_offset(in.shndx) != invalid_address)
    in.object->set_output_section_offset(in.shndx, offset);
  set_current_data_size(offset + added.size);
  return offset;
}

// False when the list has no such plain input; one replaced by a relaxed section does not match.
// The rest of the list is put back entry by entry, so what followed the removed input closes up
// over its place and the objects learn the new offsets.
bool Output_section::remove_input_section(const Relobj* object, unsigned shndx) {
  auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const Input& in) {
    return in.object == object && in.shndx == shndx && in.data == nullptr;
  });
  if (it == inputs_.end()) return false;
  const size_t dropped = static_cast<size_t>(it - inputs_.begin());
  std::vector<Input> taken = take_input_sections();
  // The entry was found above, so there is at least one and the subtraction cannot wrap.
  inputs_.reserve(taken.size() - 1);
  for (size_t i = 0; i < taken.size(); ++i)
    if (i != dropped) append_input_entry(taken[i]);
  return true;
}

// Appends linker-made data. The list does not own it, so it has to outlive the section's use of
// it. The size read here may still be provisional; set_final_data_size reads it again.
void Output_section::add_output_section_data(Output_section_data* data) {
  uint64_t align = data->addralign() == 0 ? 1 : data->addralign();
  set_addralign(align);
  if (has_fixed_layout_) {
    // Data whose size is known takes its place from the free space; data
    // that learns its size later starts at the section.
    uint64_t place = 0;
    if (data->is_data_size_valid()) place = take_patch_space(data->data_size(), align);
    inputs_.push_back(Input{nullptr, 0, place, data->current_data_size(), align, data});
    data->set_output_section(this);
    // A restored section's size is final already, so set_final_data_size returns at once and would
    // never give this data its address. The file offset is given only where the size, and so the
    // place, is known.
    if (is_address_valid())
      data->set_address_and_offset(address() + place,
                                   data->is_data_size_valid() ? offset() + place : 0);
    return;
  }
  uint64_t offset = (current_data_size() + align - 1) / align * align;
  inputs_.push_back(Input{nullptr, 0, offset, data->current_data_size(), align, data});
  set_current_data_size(offset + data->current_data_size());
  data->set_output_section(this);
}

// Gives the section the place and size it had in the base. With the size final, inputs and data
// added from now on take room from the free space and do not extend the section.
void Output_section::adopt_base_layout(uint64_t address, uint64_t offset, uint64_t size,
                                       uint64_t alignment) {
  set_addralign(alignment);
  // An unallocated section lives at address 0.
  set_address((flags_ & elf::SHF_ALLOC) != 0 ? address : 0);
  set_file_offset(offset);
  set_data_size(size);
  fix_data_size();
  set_has_fixed_layout(size);
}

// Stands in for the first input: the base's entry size and merge flags become the record that the
// update's inputs are compared with in add_input_section.
void Output_section::adopt_base_entsize(uint64_t entsize, uint64_t flags) {
  record_entsize(entsize);
  input_entsize_ = entsize;
  input_merge_flags_ = flags & (elf::SHF_MERGE | elf::SHF_STRINGS);
  input_entsize_recorded_ = true;
  if ((flags & elf::SHF_MERGE) != 0 && entsize != 0) {
    has_merge_input_ = true;
    entsize_ = entsize;
    flags_ |= input_merge_flags_;
  }
}

// Gives an offset in the section, or -1 when nothing fits.
int64_t Output_section::take_free_space(uint64_t size, uint64_t alignment) {
  if (alignment == 0) alignment = 1;
  // The free list aligns offsets, and an aligned offset is an aligned address only when the
  // section starts on that alignment. In a section at 0x1008, offset 0x10 is address 0x1018, which
  // is not a multiple of 16, so a request for 16 is turned down.
  if (is_address_valid() && address() % alignment != 0) return -1;
  return free_list_.allocate(size, alignment, 0);
}

// For callers that cannot go on without the room. The cast relies on the fatal report not
// returning, as -1 would otherwise become a huge offset.
uint64_t Output_section::take_patch_space(uint64_t size, uint64_t alignment) {
  int64_t place = take_free_space(size, alignment);
  if (place < 0)
    link_fatal_retry(_("out of patch space in section %s; relink with --incremental-full"),
                     name_.c_str());
  return static_cast<uint64_t>(place);
}

// Lays the list out for good: offsets for the entries, addresses for linker-made data, news for
// the objects, then the section's size. The section's address and file offset have to be set
// before, since data gets its own from them. A second call, or a call on a restored section, does
// nothing.
void Output_section::set_final_data_size() {
  if (is_data_size_valid()) return;
  // Linker-made data may know its size only now, and a relaxed section
  // may have grown since the last pass: lay the list out again, and tell
  // the objects where their sections moved.
  const size_t count = inputs_.size();
  // An object learns its section's new offset only if it had one.
  auto tell = [](const Input& in) {
    // Entries of fills, merged data and the like stand for no single input section. A relaxed
    // entry does, and its object is told as for a plain one.
    if (in.object == nullptr || (in.data != nullptr && !in.relaxed)) return;
    uint64_t was = in.object->output_section_offset(in.shndx);
    if (was != invalid_address && was != in.offset)
      in.object->set_output_section_offset(in.shndx, in.offset);
  };
  // The inputs' objects are spread over the heap: each object, then its
  // entry for the section, is loaded a few inputs ahead of its turn.
  constexpr size_t object_distance = 16, entry_distance = 8;
  auto prefetch = [this](size_t k, size_t to) {
    // The object comes 16 entries ahead and its section entry 8, because finding the entry reads
    // the object, which should have arrived by then.
    if (k + object_distance < to && inputs_[k + object_distance].object != nullptr)
      __builtin_prefetch(inputs_[k + object_distance].object);
    if (k + entry_distance < to && inputs_[k + entry_distance].object != nullptr)
      inputs_[k + entry_distance].object->prefetch_section_entry(inputs_[k + entry_distance].shndx);
  };
  // A long list (the code of many thousands of objects) is laid out in
  // one walk of the list alone; the objects are told in pieces side by
  // side, each input being one object's section.  What the objects were
  // told is complete before each piece of data takes its place, as in the
  // walk that tells them in turn: each stretch before a piece of data is
  // shared among the threads, in pieces of at least a quarter of `piece`.
  // (On shorter lists the threads cost more than they take off.)
  constexpr size_t piece = 8192;
  // Fewer than 16 * 8192 = 131072 inputs stay on one thread. Above that the work is offered as
  // count / 8192 units, so 200000 inputs count as 24.
  const int threads =
      count < 16 * piece ? 1
                         : step_thread_count(Thread_phase::middle, count / piece,
                                             parameters->input_bytes());
  // The first input whose object has not been told; everything before it is done.
  size_t untold = 0;
  auto tell_up_to = [&](size_t to) {
    const size_t from = untold;
    // The stretch divided by the threads, rounded up, but at least 2048 inputs. With 4 threads,
    // 10000 inputs make 4 pieces of 2500, and 3000 make 2 pieces of up to 2048. An empty stretch
    // makes no piece, which happens when two pieces of data are neighbours.
    const size_t share = std::max<size_t>(
        piece / 4, (to - from + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads));
    const size_t pieces = (to - from + share - 1) / share;
    run_for_each_index(pieces, pieces < 2 ? 1 : threads, [&](size_t p) {
      const size_t end = std::min(to, from + (p + 1) * share);
      for (size_t k = from + p * share; k < end; ++k) {
        prefetch(k, end);
        tell(inputs_[k]);
      }
    });
    untold = to;
  };
  uint64_t end = 0;
  for (size_t k = 0; k < count; ++k) {
    if (threads == 1) prefetch(k, count);
    Input& in = inputs_[k];
    // Linker-made data may have raised its alignment since it was added.
    if (in.data != nullptr && in.data->addralign() > in.align) {
      in.align = in.data->addralign();
      set_addralign(in.align);
    }
    // Entries are stored with an alignment of at least 1, so the division is defined.
    end = (end + in.align - 1) / in.align * in.align;
    in.offset = end;
    if (in.data != nullptr) {
      // Data may work out its size from where the inputs before it ended up, so their objects have
      // to know their offsets before it is given its address.
      if (threads > 1) tell_up_to(k);
      // The address comes first and the size is read after it, since data may settle its size only
      // once it is placed.
      in.data->set_address_and_offset(address() + end, offset() + end);
      in.size = in.data->data_size();
    }
    if (threads == 1) tell(in);
    end += in.size;
  }
  // The inputs after the last piece of data are still untold.
  if (threads > 1) tell_up_to(count);
  end += incremental_patch_space(end);
  set_data_size(end);
}

// A full link that later updates patch in place leaves room at the end of
// each allocated section that inputs may grow into; not in the sections
// whose contents are read as tables (the PLT, the GOT, the init and fini
// code, the constructor lists).  The unwind entries get room too: an
// update places longer entries of a changed object after the last ones.
uint64_t Output_section::incremental_patch_space(uint64_t size) const {
  // Only allocated sections of program data or of zero-filled space in a full relink get room;
  // every other section ends at its last input.
  if (!parameters->relinking_in_full() || (flags_ & elf::SHF_ALLOC) == 0 ||
      (type_ != elf::SHT_PROGBITS && type_ != elf::SHT_NOBITS))
    return 0;
  static constexpr unsigned no_patch_orders[] = {SO_INTERP, SO_INIT,       SO_PLT,
                                                 SO_FINI,   SO_RELRO_LAST, SO_DATA_FIRST};
  for (unsigned order : no_patch_orders)
    if (order_ == order) return 0;
  for (const char* name : {".ctors", ".dtors", ".jcr"})
    if (name_ == name) return 0;
  // The option is a fraction of the size. With 1000 bytes, a fraction of 0.25 and alignment 16,
  // the patch is 250, the end 1250 rounds up to 1264, and 264 is returned.
  uint64_t patch = static_cast<uint64_t>(static_cast<double>(size) *
                                         parameters->options().incremental_patch());
  uint64_t align = addralign_ == 0 ? 1 : addralign_;
  uint64_t grown = (size + patch + align - 1) / align * align;
  if (parameters->debug(DEBUG_INCREMENTAL))
    link_debug("set_final_data_size: %08lx + %08lx: section %s",
            static_cast<unsigned long>(size), static_cast<unsigned long>(grown - size),
            name_.c_str());
  return grown - size;
}

void Output_section::add_relaxed_input_section(Output_relaxed_input_section* relaxed) {
  uint64_t align = relaxed->addralign() == 0 ? 1 : relaxed->addralign();
  set_addralign(align);
  uint64_t offset = (current_data_size() + align - 1) / align * align;
  inputs_.push_back(
      Input{relaxed->relobj(), relaxed->shndx(), offset, relaxed->current_data_size(), align,
            relaxed, true});
  if (!relaxed_map_.emplace(std::make_pair(relaxed->relobj(), relaxed->shndx()), relaxed).second)
    report_internal_error(__FILE__, __LINE__, "add_relaxed_input_section");
  set_current_data_size(offset + relaxed->current_data_size());
  relaxed->set_output_section(this);
}

// Swaps the data into the existing entries, so the order of the list stays. The entries keep their
// old offset and size until the next layout reads those of the relaxed sections.
void Output_section::convert_input_sections_to_relaxed_sections(
    const std::vector<Output_relaxed_input_section*>& relaxed) {
  if (!parameters->target().can_relax() && !parameters->debug(DEBUG_RELAXATION))
    report_internal_error(__FILE__, __LINE__, "convert_input_sections_to_relaxed_sections");
  // A list has many thousands of inputs and only a few are replaced: the
  // first input of each wanted section is found in one walk.
  std::map<std::pair<const Relobj*, unsigned>, size_t> index;
  // The list's length serves as the mark for not found, as no entry has that index. It is replaced
  // at the first match only, so a later entry for the same section is passed over.
  for (Output_relaxed_input_section* r : relaxed)
    index.emplace(std::make_pair(static_cast<const Relobj*>(r->relobj()), r->shndx()),
                  inputs_.size());
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].object != nullptr && (inputs_[i].data == nullptr || inputs_[i].relaxed)) {
      auto p = index.find(std::make_pair(inputs_[i].object, inputs_[i].shndx));
      if (p != index.end() && p->second == inputs_.size()) p->second = i;
    }
  for (Output_relaxed_input_section* r : relaxed) {
    auto key = std::make_pair(static_cast<const Relobj*>(r->relobj()), r->shndx());
    auto p = index.find(key);
    // The mark is tested before it is used as an index. An input that is relaxed already was found
    // by the walk too, and is refused here because its entry has data.
    if (p == index.end() || p->second == inputs_.size() || inputs_[p->second].data != nullptr)
      report_internal_error(__FILE__, __LINE__,
                            "convert_input_sections_in_list_to_relaxed_sections");
    Input& in = inputs_[p->second];
    in.data = r;
    in.relaxed = true;
    if (!relaxed_map_.emplace(key, r).second)
      report_internal_error(__FILE__, __LINE__, "add_relaxed_input_section");
    r->set_output_section(this);
    // The checkpoint's copy of the list gets the same replacement, so
    // that each later pass starts from the relaxed list.
    if (checkpoint_ != nullptr && checkpoint_->has_copy)
      for (Input& saved : checkpoint_->inputs)
        if (saved.object == r->relobj() && saved.shndx == r->shndx() && saved.data == nullptr) {
          saved.data = r;
          saved.relaxed = true;
        }
  }
}

// Null when the input was not replaced. Most sections have no relaxed input, and the empty test
// spares them building a key.
Output_relaxed_input_section* Output_section::find_relaxed_input_section(const Relobj* object,
                                                                         unsigned shndx) const {
  if (relaxed_map_.empty()) return nullptr;
  auto p = relaxed_map_.find(std::make_pair(object, shndx));
  return p == relaxed_map_.end() ? nullptr : p->second;
}

// Turns an offset in an input section into an output address. A relaxed section is asked first, as
// it replaced the input's contents, and then merged data, where neighbouring pieces of one input
// may lie far apart.
uint64_t Output_section::output_address(Relobj* object, unsigned shndx, uint64_t offset) const {
  if (const Output_relaxed_input_section* relaxed = find_relaxed_input_section(object, shndx)) {
    uint64_t out;
    if (relaxed->is_address_valid()) {
      if (!relaxed->output_offset(object, shndx, offset, &out))
        report_internal_error(__FILE__, __LINE__, "output_address");
      return relaxed->address() + out;
    }
  }
  // A merged input lives in the merged data: the data's address plus the
  // place its piece went to.
  if (const Output_section_data* merged = object->merge_output_data(shndx)) {
    int64_t out;
    if (!merged->output_offset(object, shndx, static_cast<int64_t>(offset), &out)) {
      // Only a damaged file points between or past the pieces.
      object->report_error(_("offset %llu of merged section %u is in no piece of it"),
                           static_cast<unsigned long long>(offset), shndx);
      // The error is recorded; the address returned only lets the caller carry on.
      return merged->is_address_valid() ? merged->merge_map_base_address() : 0;
    }
    // The offset is known to the merged data, but its piece has no place in the output.
    if (out == -1) return invalid_address;
    return merged->merge_map_base_address() + static_cast<uint64_t>(out);
  }
  return address() + offset;
}

// An input's merged data may belong to another output section; that counts as none here.
const Output_section_data* Output_section::merged_data_of(Relobj* object, unsigned shndx) const {
  const Output_section_data* merged = object->merge_output_data(shndx);
  return merged == nullptr || merged->output_section() != this ? nullptr : merged;
}

// Writes the start only when it returns true; otherwise the caller's variable is left as it was.
bool Output_section::merged_data_start_address(Relobj* object, unsigned shndx,
                                               uint64_t* start) const {
  const Output_section_data* merged = merged_data_of(object, shndx);
  if (merged == nullptr) return false;
  *start = merged->merge_map_base_address();
  return true;
}

// Remembers the flags, the alignment and the length of the list, but not the list:
// take_input_sections copies it if it is ever emptied, so a section that only grows pays for no
// copy. One checkpoint is held at a time.
void Output_section::save_states() {
  if (checkpoint_ != nullptr) report_internal_error(__FILE__, __LINE__, "save_states");
  checkpoint_ = std::make_unique<Checkpoint_output_section>(
      Checkpoint_output_section{flags_, addralign_, inputs_.size(), false, {}});
}

// Brings the section back to save_states and keeps the checkpoint, so that several passes can each
// start from the same state. discard_states ends this.
void Output_section::restore_states() {
  if (checkpoint_ == nullptr) report_internal_error(__FILE__, __LINE__, "restore_states");
  flags_ = checkpoint_->flags;
  addralign_ = checkpoint_->addralign;
  if (checkpoint_->has_copy) {
    // Copied and not moved, since a later pass may restore from it again.
    inputs_ = checkpoint_->inputs;
  } else {
    if (inputs_.size() < checkpoint_->input_count)
      report_internal_error(__FILE__, __LINE__, "restore_states");
    // The list was never taken out, so what came after the checkpoint is at its end and can be cut
    // off.
    auto keep = static_cast<std::ptrdiff_t>(checkpoint_->input_count);
    inputs_.erase(inputs_.begin() + keep, inputs_.end());
  }
  // The map is derived from the list and has to follow it: a relaxed section that was cut off must
  // not be found any more, while those converted in the checkpoint's copy must be.
  relaxed_map_.clear();
  for (const Input& in : inputs_)
    if (in.relaxed)
      relaxed_map_[std::make_pair(static_cast<const Relobj*>(in.object), in.shndx)] =
          static_cast<Output_relaxed_input_section*>(in.data);
  // Linker-made data keeps the alignment the passes raised it to (a stub
  // table's stubs only add to it): the next layout places the section at
  // that alignment, which laying the list out raises only once the
  // section's address is set.
  for (const Input& in : inputs_)
    if (in.data != nullptr) {
      in.data->reset_layout_state();
      set_addralign(in.data->addralign());
    }
}

// Gives up the saved state and leaves the section as it stands; save_states may then be called
// again.
void Output_section::discard_states() {
  if (checkpoint_ == nullptr) report_internal_error(__FILE__, __LINE__, "discard_states");
  checkpoint_.reset();
}

// Relaxed entries are listed under the input section they stand for.
void Output_section::do_print_to_mapfile(Map_file_writer* writer) const {
  writer->write_output_section_line(this);
  for (const Input& in : inputs_) {
    if (in.data != nullptr && !in.relaxed)
      in.data->print_to_mapfile(writer);
    else
      writer->print_input_section(in.object, in.shndx);
  }
}

void Output_section::do_write(Output_image_file* of) {
  // Input sections, and the relaxed sections standing for them, are
  // copied and relocated by their objects; only linker-made data is
  // written here.
  for (const Input& in : inputs_)
    if (in.data != nullptr && !in.relaxed) in.data->write(of);
  // The section takes no bytes in the file, so its gaps must not be written over whatever lies at
  // that offset.
  if (type_ == elf::SHT_NOBITS) return;
  auto fill = [&](uint64_t at, uint64_t length) {
    if (length == 0) return;
    std::string bytes = parameters->target().code_fill(length);
    // A fill that is not of the length asked for is left out, and the gap keeps the bytes the
    // image has.
    if (bytes.size() == length)
      memcpy(of->get_output_view(offset() + at, length), bytes.data(), length);
  };
  for (const Fill& f : fills_) fill(f.offset, f.length);
  // A restored section's gaps hold the base's unchanged inputs.
  if (code_fills_at_write_time_ && !has_fixed_layout_) {
    // Every gap in front of an entry, as the list stands after layout.
    uint64_t end = 0;
    // An entry from 0 to 26 followed by one at 32 gives a fill of 6 bytes at 26. Taking the
    // maximum keeps the end from moving back over bytes that are already covered.
    for (const Input& in : inputs_) {
      if (in.offset > end) fill(end, in.offset - end);
      end = std::max(end, in.offset + in.size);
    }
  }
}

// Writes one section header in the target's form. Address, offset, size and the indices behind
// link() and info() have to be final by now, as they are read here and not corrected later.
template <int size, bool big>
void Output_section::write_header(unsigned char* p, uint32_t name_offset) const {
  elf::Shdr h{};
  h.sh_name = name_offset;
  h.sh_type = type_;
  h.sh_flags = flags_;
  h.sh_addr = address();
  h.sh_offset = offset();
  h.sh_size = data_size();
  h.sh_link = link();
  h.sh_info = info();
  h.sh_addralign = addralign_;
  h.sh_entsize = entsize_;
  elf::Records<size, big>::put_shdr(p, h);
}

// ---------------------------------------------------------------- headers

uint64_t Output_header_data::do_required_alignment() const { return word_alignment(); }

void Output_file_header::set_final_data_size() {
  set_data_size(parameters->target().get_size() == 32 ? elf::Sizes<32>::ehdr
                                                      : elf::Sizes<64>::ehdr);
}

void Output_file_header::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** file header");
}

// Needs the layout finished: the entry point, the offsets of both header tables and the section
// count are copied as they stand. The record is filled in host form and put_ehdr encodes it for
// the target.
void Output_file_header::do_write(Output_image_file* of) {
  vantor_assert(offset() == 0);
  const General_options& options = parameters->options();
  const Target& target = parameters->target();
  for_target_size([&]<int size, bool big>() {
    using S = elf::Sizes<size>;
    elf::Ehdr h{};
    memcpy(h.e_ident, "\177ELF", 4);
    h.e_ident[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
    h.e_ident[elf::EI_DATA] = big ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
    h.e_ident[elf::EI_VERSION] = elf::EV_CURRENT;
    // Relocatable output wins over the others; shared libraries and position-independent
    // executables have the same type.
    h.e_type = options.relocatable() ? elf::ET_REL
               : (options.shared() || options.pie()) ? elf::ET_DYN
                                                     : elf::ET_EXEC;
    h.e_machine = target.machine_code();
    h.e_version = elf::EV_CURRENT;
    h.e_entry = entry_;
    const Output_segment_headers* ph = layout_->segment_headers();
    size_t nseg = layout_->segments().size();
    // Without a segment table its offset, entry size and count are all 0.
    h.e_phoff = ph != nullptr ? ph->offset() : 0;
    h.e_shoff = layout_->section_headers_offset();
    h.e_flags = target.processor_specific_flags();
    h.e_ehsize = S::ehdr;
    h.e_phentsize = ph != nullptr ? S::phdr : 0;
    // The field is 16 bits wide. From 0xffff segments on it holds 0xffff, and the real count is in
    // the info field of section header 0, written by Output_section_headers::do_write.
    h.e_phnum = ph == nullptr ? 0 : nseg >= 0xffff ? 0xffff : static_cast<uint16_t>(nseg);
    h.e_shentsize = S::shdr;
    unsigned shnum = layout_->section_header_count();
    // Indices from SHN_LORESERVE (0xff00) up are reserved. An output with 70000 headers has 0 here
    // and 70000 as the size of header 0; the string table's index likewise becomes SHN_XINDEX with
    // the real one in header 0's link.
    h.e_shnum = shnum >= elf::SHN_LORESERVE ? 0 : static_cast<uint16_t>(shnum);
    unsigned shstrndx = layout_->shstrtab_index();
    h.e_shstrndx =
        shstrndx >= elf::SHN_LORESERVE ? uint16_t{elf::SHN_XINDEX} : static_cast<uint16_t>(shstrndx);
    unsigned char* p = of->get_output_view(0, S::ehdr);
    elf::Records<size, big>::put_ehdr(p, h);
    // Runs last, on the encoded bytes, so that what the target changes is not overwritten.
    target.adjust_elf_header(p, S::ehdr);
  });
}

// Counts the segments as they are now; the list must not change between this and the write.
void Output_segment_headers::set_final_data_size() {
  unsigned each = parameters->target().get_size() == 32 ? elf::Sizes<32>::phdr
                                                        : elf::Sizes<64>::phdr;
  set_data_size(uint64_t{each} * layout_->segments().size());
}

void Output_segment_headers::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** segment headers");
}

void Output_segment_headers::do_write(Output_image_file* of) {
  for_target_size([&]<int size, bool big>() {
    unsigned char* p = of->get_output_view(offset(), data_size());
    // A segment added or dropped after the size was set would make the loop run past the view or
    // leave part of it unwritten.
    vantor_assert(data_size() == uint64_t{elf::Sizes<size>::phdr} * layout_->segments().size());
    for (const Program_segment* seg : layout_->segments()) {
      seg->write_header<size, big>(p);
      p += elf::Sizes<size>::phdr;
    }
  });
}

// The same count goes into the file header, and it takes in the null header at index 0.
void Output_section_headers::set_final_data_size() {
  unsigned each = parameters->target().get_size() == 32 ? elf::Sizes<32>::shdr
                                                        : elf::Sizes<64>::shdr;
  set_data_size(uint64_t{each} * layout_->section_header_count());
}

void Output_section_headers::do_print_to_mapfile(Map_file_writer* writer) const {
  print_map_line(writer, "** section headers");
}

void Output_section_headers::do_write(Output_image_file* of) {
  for_target_size([&]<int size, bool big>() {
    unsigned char* p = of->get_output_view(offset(), data_size());
    unsigned count = layout_->section_header_count();
    // Header 0 is all zero except where a count or index is too large for the file header. The
    // limits have to match those in Output_file_header::do_write, or a reader would look for a
    // value that is not here.
    elf::Shdr zero{};
    if (count >= elf::SHN_LORESERVE) zero.sh_size = count;
    if (layout_->shstrtab_index() >= elf::SHN_LORESERVE) zero.sh_link = layout_->shstrtab_index();
    if (layout_->segments().size() >= 0xffff) zero.sh_info = static_cast<uint32_t>(layout_->segments().size());
    elf::Records<size, big>::put_shdr(p, zero);
    p += elf::Sizes<size>::shdr;
    unsigned index = 1;
    // The position in the table is the section's index, which symbols and other headers refer to.
    // An empty slot therefore still takes up a zero header, and the assertion checks that each
    // section stands where its index says.
    for (const Output_section* os : layout_->sections_in_header_order()) {
      // (An update's index that no section took.)
      if (os == nullptr) {
        elf::Records<size, big>::put_shdr(p, elf::Shdr{});
      } else {
        vantor_assert(os->out_shndx() == index);
        os->write_header<size, big>(p, layout_->section_name_offset(os->name()));
      }
      p += elf::Sizes<size>::shdr;
      ++index;
    }
  });
}

// The template's body is in this source file, so other translation units can call it only for the
// forms instantiated here: the same four that for_target_size picks from.
template void Output_section::write_header<32, false>(unsigned char*, uint32_t) const;
template void Output_section::write_header<32, true>(unsigned char*, uint32_t) const;
template void Output_section::write_header<64, false>(unsigned char*, uint32_t) const;
template void Output_section::write_header<64, true>(unsigned char*, uint32_t) const;

}  // namespace vantor
