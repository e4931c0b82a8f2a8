// Relocation passes: following one relocation section in offset order.
#ifndef VANTOR_RELOC_H
#define VANTOR_RELOC_H

#include <cstdint>
#include <memory>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "fileread.h"
#include "object.h"
#include "task.h"
#include "output.h"

namespace vantor {

struct Link_hooks;

// One relocation section of an object as read for scanning.
struct Reloc_section_entry {
  unsigned reloc_shndx;
  unsigned data_shndx;
  // The records the scan sees: in the set's view, or in its `selected`
  // when the back end picked them out beforehand; null once freed.
  const unsigned char* contents = nullptr;
  unsigned sh_type;
  uint32_t reloc_count;
  Output_section* output_section;
  // The data section has no plain output offset: its pieces are placed one
  // by one (merged data, exception frames).
  bool needs_special_offset_handling;
  bool data_section_allocated;
  bool is_selected = false;
  // Where the picked records start in the set's `selected`.
  uint32_t selected_offset = 0;
  // Where the records are in the object.
  uint64_t sh_offset = 0;
  const unsigned char* relocs() const { return contents; }
};

// The relocation sections of one object, kept until its scan ends.
struct Reloc_section_set {
  std::vector<Reloc_section_entry> entries;
  // The one view that the object's relocation sections share.
  std::unique_ptr<File_view> relocs_view;
  // The records the back end picked out, of every selected entry, in
  // their order; the view is then released.
  std::vector<unsigned char> selected;
  std::unique_ptr<File_view> local_symbols;
  // Where the object's file had given its pages back and the selection
  // follows at once (`selection_follows`), the relocation sections and the
  // local symbols are read from the file into the reading thread's own
  // buffers instead of the views (from `*_read_at` in the object); what
  // the selection leaves the scan of them is then viewed as before
  // (keep_read_views).
  bool selection_follows = false;
  const unsigned char* relocs_read = nullptr;
  uint64_t relocs_read_at = 0;
  uint64_t relocs_read_size = 0;
  const unsigned char* local_symbols_read = nullptr;
  uint64_t local_symbols_read_at = 0;
  uint64_t local_symbols_read_size = 0;
  const unsigned char* local_symbol_data() const {
    return local_symbols != nullptr ? local_symbols->data() : local_symbols_read;
  }
};

// Once the selection is made, with the object's file still locked: what
// of the thread's buffers the set still reads is viewed in the file (at
// BASE) instead, as if read through the views.
void keep_read_views(Reloc_section_set* set, File_read* file, uint64_t base);

// The pre-scan of a back end that passes over records before the ordered
// scan: of each 32-bit REL section of the set whose data has plain output
// offsets (and that `skip` (entry index) does not leave alone), the records
// that `idle` (record, index, entry, kept records, where this entry's start)
// does not pass over are kept in the set's `selected`, in order, and the
// entry reads them from there.
template <typename Skip, typename Idle>
void select_rel32_records(Reloc_section_set* set, Skip skip, Idle idle) {
  constexpr unsigned entsize = elf::Sizes<32>::rel;
  std::vector<unsigned char>* kept = &set->selected;
  for (size_t k = 0; k < set->entries.size(); ++k) {
    Reloc_section_entry& e = set->entries[k];
    // RELA is the scan's to report; pieces placed one by one are asked per
    // offset, in the scan.
    if (e.contents == nullptr || e.sh_type != elf::SHT_REL || !e.data_section_allocated ||
        e.needs_special_offset_handling || skip(k))
      continue;
    const unsigned char* relocs = e.relocs();
    const size_t begin = kept->size();
    for (size_t i = 0; i < e.reloc_count; ++i) {
      const unsigned char* record = relocs + i * entsize;
      if (!idle(record, i, e, *kept, begin)) kept->insert(kept->end(), record, record + entsize);
    }
    e.selected_offset = static_cast<uint32_t>(begin);
    e.reloc_count = static_cast<uint32_t>((kept->size() - begin) / entsize);
    e.is_selected = true;
  }
}

// The space in an output relocation section of one input relocation section
// of a -r or --emit-relocs link; the relocation pass writes the records.
template <unsigned sh_type, int size, bool big>
class Output_relocatable_relocs : public Output_section_data {
 public:
  static constexpr unsigned entsize = sh_type == elf::SHT_REL ? elf::Sizes<size>::rel
                                                              : elf::Sizes<size>::rela;
  explicit Output_relocatable_relocs(Relocatable_reloc_plan* plan)
      : Output_section_data(size / 8), plan_(plan) {}
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** relocs");
  }

 protected:
  uint64_t do_required_alignment() const override { return size / 8; }
  void set_final_data_size() override {
    if (!is_data_size_valid()) set_data_size(plan_->output_reloc_count() * entsize);
  }

 private:
  Relocatable_reloc_plan* plan_;
};

// What the target's relocation operations get for one relocation section.
template <int size, bool big>
struct Relocation_context {
  Global_symbol_table* symtab = nullptr;
  Output_layout* layout = nullptr;
  Sized_relobj_file<size, big>* object = nullptr;
  unsigned reloc_shndx = 0;
  const unsigned char* reloc_shdr = nullptr;
  Relocatable_reloc_plan* plan = nullptr;
  unsigned data_shndx = 0;
  const unsigned char* data_shdr = nullptr;

  // Where a place of the data section is, in the user's terms.
  std::string describe_location(uint64_t offset) const {
    return describe_reloc_location(object, data_shndx, offset);
  }

  // Maps an offset of a merged data section to its place in the output
  // section's view; false for a piece that was dropped.
  bool merged_output_offset(uint64_t* offset) const {
    int64_t out;
    if (!object->find_merge_output_offset(data_shndx, static_cast<int64_t>(*offset), &out) ||
        out == -1)
      return false;
    *offset = static_cast<uint64_t>(out);
    return true;
  }
};

// Per-relocation symbol replacements, made by split-stack adjustment for
// one section: slot i, when set, is the symbol relocation i uses instead of
// its own.  Every other pass receives null.
class Reloc_symbol_overrides {
 public:
  explicit Reloc_symbol_overrides(size_t count) : slots_(count, nullptr) {}
  void set(size_t i, Global_symbol* symbol) { slots_.at(i) = symbol; }
  Global_symbol* get(size_t i) const { return i < slots_.size() ? slots_[i] : nullptr; }

 private:
  std::vector<Global_symbol*> slots_;
};

// ---------------------------------------------------------------- tasks
//
// Reading relocations runs in parallel; reference recording and scanning
// run one object after the other in input order, each waiting for its
// predecessor's token, so the target adds to its shared tables without
// locks; relocating runs in parallel again.  With threads (and neither
// collection nor folding) the reading also drops the relocations whose scan
// would do nothing, and the first scan waits until every object is read.

// Reads an object's relocation sections, then queues their processing.
class Read_relocs : public Task {
 public:
  // With `all_read` (released when every object is read) the relocations
  // are also selected for the scan.
  Read_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Task_token* this_blocker, Task_token* next_blocker,
              Task_token* all_read = nullptr)
      : symtab_(symtab), layout_(layout), object_(object), this_blocker_(this_blocker),
        next_blocker_(next_blocker), all_read_(all_read) {}
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  Task_token* all_read_;
};

// Records the sections each section references (--gc-sections, --icf).
class Gc_process_relocs : public Task {
 public:
  Gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                    Reloc_section_set* set, Task_token* this_blocker, Task_token* next_blocker)
      : symtab_(symtab), layout_(layout), object_(object), set_(set),
        this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Gc_process_relocs() override { delete this_blocker_; }
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Reloc_section_set* set_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Hands an object's relocations to the target's scan, then frees them.
class Scan_relocs : public Task {
 public:
  Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Reloc_section_set* set, Task_token* this_blocker, Task_token* next_blocker)
      : symtab_(symtab), layout_(layout), object_(object), set_(set),
        this_blocker_(this_blocker), next_blocker_(next_blocker) {}
  ~Scan_relocs() override { delete this_blocker_; }
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Reloc_section_set* set_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Copies an object's sections into the output and relocates them.
class Relocate_task : public Task {
 public:
  Relocate_task(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                Output_image_file* of, Task_token* input_sections_blocker,
                Task_token* output_sections_blocker, Task_token* final_blocker)
      : symtab_(symtab), layout_(layout), object_(object), of_(of),
        input_sections_blocker_(input_sections_blocker),
        output_sections_blocker_(output_sections_blocker), final_blocker_(final_blocker) {}
  Task_token* pending_blocker() override;
  void claim_locks(Task_lock_set* locks) override;
  void run(Task_queue* queue) override;
  std::string task_label() override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Output_image_file* of_;
  Task_token* input_sections_blocker_;
  Task_token* output_sections_blocker_;
  Task_token* final_blocker_;
};

// Queues the relocation reading and scanning of every object in input
// order; returns the token released when the last scan ends (a new one,
// already free, when there is nothing to scan).  With --gc-sections or
// --icf the scans are queued by a task of their own once every object's
// references are recorded (and the hooks' after_gc_walk is called).
Task_token* queue_relocation_scans(Task_queue* queue, Input_object_list* objects,
                                   Global_symbol_table* symtab, Output_layout* layout,
                                   const Link_hooks& hooks);

// Walks one relocation section of an input object in offset order, for
// readers that meet the relocated bytes sequentially.
template <int size, bool big>
class Reloc_tracker {
 public:
  using E = elf::Endian<big>;
  static constexpr unsigned word = size / 8;

  // False for index -1, or after reporting a size that is not a whole number
  // of entries.  Index 0 leaves the tracker empty.
  bool initialize(Object* object, unsigned reloc_shndx, unsigned reloc_type) {
    if (reloc_shndx == invalid_index) return false;
    if (reloc_shndx == 0) return true;
    uint64_t length = 0;
    bytes_ = object->section_bytes(reloc_shndx, &length, false);
    if (bytes_ == nullptr) length = 0;
    if (reloc_type == elf::SHT_REL)
      entry_size_ = elf::Sizes<size>::rel;
    else if (reloc_type == elf::SHT_RELA)
      entry_size_ = elf::Sizes<size>::rela;
    else
      vantor_unreachable();
    length_ = static_cast<uint32_t>(length);
    if (length % entry_size_ != 0) {
      object->report_error(_("reloc section size %zu is not a multiple of reloc size %d\n"),
                           static_cast<size_t>(length), static_cast<int>(entry_size_));
      length_ = 0;
      return false;
    }
    return true;
  }

  int64_t upcoming_offset() const {
    if (at_end()) return -1;
    return static_cast<int64_t>(read_word(bytes_ + position_));
  }
  unsigned upcoming_symbol() const {
    if (at_end()) return invalid_index;
    uint64_t info = read_word(bytes_ + position_ + word);
    return static_cast<unsigned>(size == 32 ? info >> 8 : info >> 32);
  }
  int64_t upcoming_addend() const {
    if (at_end() || entry_size_ == elf::Sizes<size>::rel) return 0;
    uint64_t a = read_word(bytes_ + position_ + 2 * word);
    return size == 32 ? static_cast<int64_t>(static_cast<int32_t>(a)) : static_cast<int64_t>(a);
  }
  // Passes every relocation below the offset; how many it passed.
  unsigned skip_below(int64_t offset) {
    unsigned n = 0;
    while (!at_end() && upcoming_offset() < offset) {
      position_ += entry_size_;
      ++n;
    }
    return n;
  }
  uint32_t position() const { return position_; }
  void set_position(uint32_t p) { position_ = p; }

 private:
  bool at_end() const { return position_ >= length_; }
  static uint64_t read_word(const unsigned char* p) {
    return size == 32 ? uint64_t{E::r32(p)} : E::r64(p);
  }
  const unsigned char* bytes_ = nullptr;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t entry_size_ = 0;
};

}  // namespace vantor

#endif
