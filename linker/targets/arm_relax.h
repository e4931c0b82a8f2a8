// The ARM back end's relaxation: stub settings, the scan of an object's
// branches for stubs and BX veneers, stub groups and the Cortex-A8 scan.
#ifndef VANTOR_TARGETS_ARM_RELAX_H
#define VANTOR_TARGETS_ARM_RELAX_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "arm.h"
#include "arm_stubs.h"
#include "dirsearch.h"
#include "fileread.h"
#include "object.h"
#include "stub_groups.h"

namespace vantor {

class Global_symbol_table;
struct Reloc_section_set;

// Spans of an object's file copied with a few reads into a buffer that can
// be kept from object to object.  Mapping and unmapping each object of a
// link instead makes every other thread wait on the address space.
class Object_bytes_copy {
 public:
  void clear() {
    pieces_.clear();
    bytes_.clear();
  }
  // Copies the spans (offset past the object's own, size), which must lie
  // inside the file; spans a little apart are read as one.
  void read(Object* object, std::vector<std::pair<uint64_t, uint64_t>>* spans) {
    constexpr uint64_t gap = 4096;
    std::sort(spans->begin(), spans->end());
    File_read& file = object->input_file()->file();
    const uint64_t base = static_cast<uint64_t>(object->offset());
    for (size_t i = 0; i < spans->size();) {
      uint64_t start = (*spans)[i].first, end = start + (*spans)[i].second;
      size_t j = i + 1;
      for (; j < spans->size() && (*spans)[j].first <= end + gap; ++j)
        end = std::max(end, (*spans)[j].first + (*spans)[j].second);
      if (end > start) {
        size_t at = bytes_.size();
        bytes_.resize(at + (end - start));
        file.read_bytes(base + start, end - start, bytes_.data() + at);
        pieces_.push_back({start, end - start, at});
      }
      i = j;
    }
  }
  // The copy of [offset, offset + size), or null when it was not read.
  const unsigned char* find(uint64_t offset, uint64_t size) const {
    auto p = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                              [](uint64_t o, const Piece& piece) { return o < piece.offset; });
    if (p == pieces_.begin()) return nullptr;
    --p;
    if (offset - p->offset > p->size || size > p->size - (offset - p->offset)) return nullptr;
    return bytes_.data() + p->at + (offset - p->offset);
  }

 private:
  struct Piece {
    uint64_t offset, size, at;
  };
  std::vector<Piece> pieces_;
  std::vector<unsigned char> bytes_;
};

// The settings of the kind rule for this link.
template <bool big>
Arm_stub_settings arm_stub_settings(const Target_arm<big>& target);

// Scans the branch relocations of every stub-scan candidate section of
// `object` and adds the stubs and veneers they need (one relaxation pass).
// Messages are given in the first pass only.
template <bool big>
void scan_sections_for_stubs(Target_arm<big>* target, Arm_relobj<big>* object,
                             Global_symbol_table* symtab);

// The relocation scan's record of `object`'s branches for the stub scan
// (see Arm_relobj::branches_recorded), made from its relocation sections
// as read for the scan, before any is narrowed; none when the object is
// one the stub scan must read from its file.  Finds the object's call
// bounds too; with the layout, an object whose calls will surely reach
// gets no record.
template <bool big>
void record_branches_for_stubs(Target_arm<big>* target, Arm_relobj<big>* object,
                               Global_symbol_table* symtab, const Reloc_section_set& set,
                               Output_layout* layout);

// The group size and placement the options ask for.
void stub_group_settings(int32_t option, bool fix_cortex_a8, uint32_t* size, bool* stubs_after);

// A Cortex-A8 candidate found in a Thumb span.
struct Cortex_a8_candidate {
  uint32_t address;  // of the branch's first halfword
  Stub_kind kind;
  uint32_t destination;  // bit 0 set for a Thumb destination
  uint32_t insn;
};
// Scans [start, end) of a section's contents at output address `address`
// for 32-bit Thumb-2 branches that meet the erratum; `record` gives the
// branch record of an address (null for none).
template <bool big>
std::vector<Cortex_a8_candidate> scan_span_for_cortex_a8_erratum(
    const unsigned char* contents, uint32_t start, uint32_t end, uint32_t address, bool can_blx,
    const std::function<const Cortex_a8_branch_record*(uint32_t)>& record);

// The owner of a stub group: an input section's contents followed by the
// group's stub table, in place of the input section.
template <bool big>
class Arm_input_section : public Output_relaxed_input_section {
 public:
  Arm_input_section(Relobj* object, unsigned shndx) : Output_relaxed_input_section(object, shndx) {}

  // Takes the input section's contents, alignment and size; `address` and
  // `offset` are where the section was placed.
  void init(const unsigned char* contents, uint64_t size, uint64_t alignment, uint64_t address,
            uint64_t offset);
  Relobj* object() const { return relobj(); }
  uint32_t original_size() const { return original_size_; }
  Stub_table<big>* stub_table() const { return stub_table_; }
  void set_stub_table(Stub_table<big>* table) { stub_table_ = table; }
  bool owns_stub_table() const {
    return stub_table_ != nullptr && stub_table_->owner_section() == this;
  }
  // The size for the next pass: the contents, then the table's provisional size.
  void clear_address_and_offset() override;
  // The final size: the contents, then the table's final size.
  void finalize_data_size();
  // The output offset of an input offset of this section, false for
  // another section or an offset past its end.
  bool output_offset(const Relobj* object, unsigned shndx, uint64_t offset,
                     uint64_t* out) const override;
  void do_write(Output_image_file* of) override;
  // The same into a view of the data size.
  void write_view(unsigned char* view, uint64_t view_size) const;

 protected:
  uint64_t do_required_alignment() const override;
  void set_final_data_size() override {
    if (!is_data_size_valid()) finalize_data_size();
  }

 private:
  uint64_t size_with_table(uint64_t table_size) const;

  uint32_t original_alignment_ = 1;
  uint32_t original_size_ = 0;
  Stub_table<big>* stub_table_ = nullptr;
  std::vector<unsigned char> contents_;
  bool has_contents_ = false;
};

// Pass 1 of relaxation: cuts the code of every executable output section
// into stub groups and gives each an owner and an empty stub table, which
// the sections of the group then use.  The output sections must have
// their addresses.
template <bool big>
void create_stub_groups(Target_arm<big>* target, Output_layout* layout);
// A later pass: each table goes after its owner's contents.
template <bool big>
void place_stub_tables(Target_arm<big>* target);

// After an object's section is relocated into `view` (at output address
// `view_address`, `view_size` bytes): the stubs of the table the section
// owns are relocated, its branches patched to their Cortex-A8 stubs, and
// with --be8 its code converted.
template <bool big>
void finish_relocated_section(Target_arm<big>* target, const Relocation_context<32, big>* context,
                              Output_section* os, const Arm_input_section<big>* owner,
                              bool needs_cortex_a8_fixup, unsigned char* view,
                              uint64_t view_address, uint64_t view_size);

// BE8 output: code is stored little-endian.  Reverses the bytes of each
// whole word of the 'a' spans and of each whole halfword of the 't' spans
// of section `shndx`, whose relocated contents (`size` bytes) are at
// `view`; 'd' spans stay as they are.
void convert_code_to_be8(const Arm_mapping_symbols& mapping_symbols, unsigned shndx,
                         unsigned char* view, uint64_t size);

}  // namespace vantor

#endif
