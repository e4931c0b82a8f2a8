// ARM exception-index tables: the records of an object's SHT_ARM_EXIDX
// sections, and the coverage fix-up that orders the output table like the
// text it covers, merges repeated entries, drops orphans and closes
// covered text with EXIDX_CANTUNWIND entries.
#ifndef VANTOR_TARGETS_ARM_EXIDX_H
#define VANTOR_TARGETS_ARM_EXIDX_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "output.h"

namespace vantor {

class Relobj;

// One exception-index input section and the text section it describes.
struct Exidx_input_record {
  Relobj* object;
  unsigned shndx;
  unsigned link;
  uint32_t size;
  uint32_t alignment;
  uint32_t text_size;
  bool has_errors = false;
  // Marks of one fix-up run (see exidx_plan_generation): the record's
  // table was scanned, and it is an input of the exidx output section.
  mutable uint32_t scanned_mark = 0;
  mutable uint32_t taken_mark = 0;
  // Where the table is in the object's file, and where its copy is in the
  // object's copy of its tables for a fix-up run (no_copy: not copied).
  uint64_t file_offset = 0;
  static constexpr uint32_t no_copy = ~uint32_t{0};
  mutable uint32_t copy_at = no_copy;
  // The fix-up's first and last input of the output section that are this
  // table, valid in the run whose mark `inputs_mark` is.
  mutable uint32_t inputs_mark = 0;
  mutable size_t first_input = 0, last_input = 0;
};

// A new number for the marks of each fix-up run, so that no mark of an
// earlier run need be cleared.
uint32_t exidx_plan_generation();

// Inclusive end offset of a span of the input section → inclusive end
// offset of the span in the output, or -1 for a deleted span.
using Exidx_offset_map = std::map<int32_t, int32_t>;

constexpr uint32_t exidx_cantunwind = 1;

// The state of one fix-up run over the text sections in output order.
template <bool big>
class Exidx_coverage_scanner {
 public:
  enum Entry_kind { entry_none, entry_cantunwind, entry_inline, entry_normal };

  // Without `delete_entries` no entry is deleted (the output keeps every
  // input table whole); cantunwind entries still close covered text.
  explicit Exidx_coverage_scanner(bool merge_exidx_entries, bool delete_entries = true)
      : merge_(merge_exidx_entries), delete_(delete_entries) {}

  // Scans one exidx section; returns the bytes deleted and hands out the
  // offset map (null when nothing changes).
  uint32_t process_exidx_section(const Exidx_input_record* record, const unsigned char* contents,
                                 uint32_t size, std::unique_ptr<Exidx_offset_map>* map);
  // The record whose text must be closed with a cantunwind entry here, or
  // null; the scanner then counts a cantunwind entry as the last one.
  const Exidx_input_record* append_cantunwind_if_needed();

  const Exidx_input_record* last_record() const { return last_record_; }

  // What scanning a section's entries by themselves tells: whether an entry
  // after the first would be deleted, and the state after the last entry.
  // Such summaries can be made for many sections side by side.
  struct Section_summary {
    bool scanned = false;  // false: the section needs a full scan
    bool interior_drop = false;
    uint32_t first_word = 0;
    Entry_kind final_kind = entry_none;
    uint32_t final_inline = 0;
  };
  Section_summary summarize(const unsigned char* contents, uint32_t size) const;
  // Takes a summarized section whole when none of its entries is deleted
  // after the entries scanned before, or drops a one-entry section whose
  // entry is; `scan` when it needs a full scan.
  enum Quick_result { scan, whole, all_deleted };
  Quick_result take_whole(const Exidx_input_record* record, const Section_summary& summary,
                          uint32_t size);

 private:
  void record_span(int32_t end, uint32_t deleted, bool was_deleted);
  // Whether entry word `w` is deleted after `kind`/`inline_word`; the
  // state moves past it.
  bool step(uint32_t w, Entry_kind* kind, uint32_t* inline_word) const;

  bool merge_;
  bool delete_;
  Entry_kind last_kind_ = entry_none;
  uint32_t last_inline_ = 0;
  const Exidx_input_record* last_record_ = nullptr;
  std::unique_ptr<Exidx_offset_map> map_;
};

// An exidx input section with some entries merged away: it stands for the
// input section in the output section, and its object copies the kept
// entries into the output and relocates them at their new offsets.
template <bool big>
class Arm_exidx_merged_section : public Output_relaxed_input_section {
 public:
  Arm_exidx_merged_section(const Exidx_input_record& record,
                           std::unique_ptr<Exidx_offset_map> map, uint32_t deleted);
  // Copies the kept spans of the section's contents.
  void build_contents(const unsigned char* contents, uint32_t size);
  // The output offset of an input offset, -1 when its entry was deleted.
  int64_t output_offset(int64_t offset) const;
  // For symbol values: a deleted entry's offset, or one past the section,
  // gives where the next kept entry starts.
  bool output_offset(const Relobj* object, unsigned shndx, uint64_t offset,
                     uint64_t* out) const override;
  const std::vector<unsigned char>& contents() const { return contents_; }
  const Exidx_input_record& record() const { return record_; }

  void do_write(Output_image_file* of) override;

 protected:
  uint64_t do_required_alignment() const override { return record_.alignment; }

 private:
  const Exidx_input_record& record_;
  std::unique_ptr<Exidx_offset_map> map_;
  std::vector<unsigned char> contents_;
};

// The 8-byte EXIDX_CANTUNWIND entry that marks the end of a text section;
// `text_end` gives the end address of that text once addresses are known.
template <bool big>
class Arm_exidx_cantunwind : public Output_section_data_build {
 public:
  Arm_exidx_cantunwind(Relobj* object, unsigned text_shndx, std::function<uint32_t()> text_end)
      : Output_section_data_build(4), object_(object), text_shndx_(text_shndx),
        text_end_(std::move(text_end)) {
    set_data_size(8);
  }
  Relobj* object() const { return object_; }
  unsigned text_shndx() const { return text_shndx_; }
  // The two words for an entry at `address`.
  void write_entry(unsigned char* view, uint32_t address) const;
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** ARM cantunwind");
  }

 protected:
  uint64_t do_required_alignment() const override { return 4; }

 private:
  Relobj* object_;
  unsigned text_shndx_;
  std::function<uint32_t()> text_end_;
};

// What the fix-up makes of the output table, in order.
template <bool big>
struct Exidx_table_piece {
  enum Kind { kept, merged, cantunwind } kind;
  const Exidx_input_record* record;  // the exidx section, or the text a cantunwind closes
  std::unique_ptr<Arm_exidx_merged_section<big>> merged_section;
};

// The fix-up over the text sections of the output, in address order.
template <bool big>
struct Exidx_coverage_plan {
  std::vector<Exidx_table_piece<big>> pieces;
  // Exidx sections that leave the output: all entries deleted, or not
  // reached through any text section.
  std::vector<const Exidx_input_record*> dropped;
  // The record whose text's output section the table links to, or null.
  const Exidx_input_record* first_text = nullptr;
};

struct Exidx_text_section {
  Relobj* object;
  unsigned shndx;
};

template <bool big>
struct Exidx_coverage_inputs {
  // The record whose text section this is, or null.
  std::function<const Exidx_input_record*(const Exidx_text_section&)> record_for_text;
  // Whether the record's exidx section is an input of the exidx output
  // section.
  std::function<bool(const Exidx_input_record*)> in_output_section;
  // The section's contents, with their size.
  std::function<const unsigned char*(const Exidx_input_record*, uint32_t*)> contents;
  // Every exidx input section of the output section.
  std::vector<const Exidx_input_record*> taken;
  bool merge_exidx_entries = true;
  bool delete_entries = true;
  bool script_has_sections = false;
  // Where given, set instead of reporting a text whose table is not an
  // input of the exidx output section.
  bool* unreported = nullptr;
};

template <bool big>
Exidx_coverage_plan<big> plan_exidx_coverage(const std::vector<Exidx_text_section>& texts,
                                             const Exidx_coverage_inputs<big>& inputs);

template <bool big>
class Arm_relobj;
class Input_object_list;
class Output_layout;
class Global_symbol_table;

// The text sections whose output sections exidx tables describe, output
// sections in address order (layout order before addresses exist), input
// sections in their order.
// `sections`, where given, receives those output sections.
template <bool big>
std::vector<Exidx_text_section> exidx_text_order(
    const Input_object_list* objects, std::vector<const Output_section*>* sections = nullptr);

// Where the inputs of an exidx output section that are tables are among
// its inputs: a record's first in the record (first_input, valid where its
// inputs_mark is `mark`), each one's next of the same table in `next`.
struct Exidx_taken_inputs {
  static constexpr size_t no_next = ~size_t{0};
  uint32_t mark = 0;
  std::vector<size_t> next;
};

// The fix-up of the exidx output section `exidx` over the text sections
// `texts`, reading tables from the objects; fills `taken` when given.
template <bool big>
Exidx_coverage_plan<big> plan_exidx_output_section(const Output_section* exidx,
                                                   const std::vector<Exidx_text_section>& texts,
                                                   Global_symbol_table* symtab,
                                                   bool delete_entries = true,
                                                   Exidx_taken_inputs* taken = nullptr,
                                                   bool* unreported = nullptr);

// A fix-up planned while the relocations are read, and the input lists it
// was planned from (each output section's list generation and length):
// it stands while none of them changed.
template <bool big>
struct Exidx_early_plan {
  Output_section* exidx = nullptr;
  struct List {
    const Output_section* section;
    uint32_t generation;
    size_t length;
  };
  std::vector<List> lists;
  // The texts, in order, until the plan is made from them.
  std::vector<Exidx_text_section> texts;
  Global_symbol_table* symtab = nullptr;
  Exidx_coverage_plan<big> plan;
  Exidx_taken_inputs listed;
};

// The first step of planning the fix-up of an output's exidx section
// early (see Target::prepare_beside_relocation_scan): the texts and the
// input lists, or null where it cannot be planned from what the reading
// left (a relocatable or scripted link, several exidx output sections, a
// table not copied while its file was read).
template <bool big>
std::unique_ptr<Exidx_early_plan<big>> list_exidx_early(Output_layout* layout,
                                                        const Input_object_list* objects,
                                                        Global_symbol_table* symtab);

// The second step, beside the relocation scan: the plan, from the tables'
// copies and the lists of the first step only.  False where it cannot be
// made so (a table whose text is not in the exidx output section: the
// fix-up reports it in its place).
template <bool big>
bool plan_exidx_early(Exidx_early_plan<big>* early, const Input_object_list* objects);

// Whether `early` still stands for `exidx`.
template <bool big>
bool exidx_early_plan_stands(const Exidx_early_plan<big>& early, const Output_section* exidx);

// Reads an object's exidx sections into records (with the checks of their
// links) and decides whether its flags and attributes take part in the
// merge; part of reading the object's symbols.
// `headers` is the object's section header table, or null to read the
// headers one by one.
template <bool big>
void read_exidx_sections(Arm_relobj<big>* object, const unsigned char* headers);

// Copies an object's exidx tables while the object is read and its file
// is resident, for the fix-up that follows the reading of every input;
// the fix-up then reads none of the files again.
template <bool big>
void copy_exidx_tables_while_reading(Arm_relobj<big>* object);

}  // namespace vantor

#endif
