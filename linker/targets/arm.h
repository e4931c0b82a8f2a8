// The ARM back end: the target, its input objects and the hooks through
// which the stubs, relaxation, Cortex-A8 workaround, build attributes and
// exception-index tables plug in.
#ifndef VANTOR_TARGETS_ARM_H
#define VANTOR_TARGETS_ARM_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arm_exidx.h"
#include "arm_plt.h"
#include "arm_reloc.h"
#include "arm_reloc_property.h"
#include "attributes.h"
#include "copy_relocs.h"
#include "dynobj.h"
#include "object.h"
#include "target.h"

namespace vantor {

class Global_symbol_table;
class Input_object_list;
class Output_layout;
class Output_section;
class Reloc_stub;

template <bool big>
class Stub_table;
template <bool big>
class Arm_input_section;
template <bool big>
class Target_arm;

// The record of one Thumb-2 branch that the Cortex-A8 scan looks at.
struct Cortex_a8_branch_record {
  const void* stub;  // the relocation stub of the branch, or null
  unsigned r_type;
  uint32_t destination;  // with the Thumb bit
};

// An exception-index section of an input object and the text it describes.
using Arm_exidx_input_section = Exidx_input_record;

// One "$a", "$t" or "$d" of an object: where it is (offset with bit 0
// clear) and its letter.
struct Arm_mapping_symbol {
  unsigned shndx;
  uint32_t offset;
  char kind;
};

// An object's mapping symbols in order of section and offset, one per
// place (of several at one place the last read counts).
class Arm_mapping_symbols {
 public:
  void clear() { symbols_.clear(); }
  void reserve(size_t n) { symbols_.reserve(n); }
  // Adds in any order; `finish` then puts them in order.
  void add(unsigned shndx, uint32_t offset, char kind) { symbols_.push_back({shndx, offset, kind}); }
  void finish() {
    auto before = [](const Arm_mapping_symbol& a, const Arm_mapping_symbol& b) {
      return a.shndx != b.shndx ? a.shndx < b.shndx : a.offset < b.offset;
    };
    if (!std::is_sorted(symbols_.begin(), symbols_.end(), before))
      std::stable_sort(symbols_.begin(), symbols_.end(), before);
    // Of a run at one place the last read counts.
    size_t out = 0;
    for (size_t i = 0; i < symbols_.size(); ++i) {
      if (i + 1 < symbols_.size() && !before(symbols_[i], symbols_[i + 1])) continue;
      symbols_[out++] = symbols_[i];
    }
    symbols_.resize(out);
  }
  const std::vector<Arm_mapping_symbol>& all() const { return symbols_; }
  // The symbols of section `shndx`, by offset.
  std::span<const Arm_mapping_symbol> of_section(unsigned shndx) const {
    auto first = std::lower_bound(
        symbols_.begin(), symbols_.end(), shndx,
        [](const Arm_mapping_symbol& m, unsigned i) { return m.shndx < i; });
    auto last = first;
    while (last != symbols_.end() && last->shndx == shndx) ++last;
    return {first, last};
  }

 private:
  std::vector<Arm_mapping_symbol> symbols_;
};

// A branch the stub scan keeps between its passes, so that a later pass
// reads no file and looks again only at the branches that may have
// changed: those that need a stub, and those whose distance to the nearest
// change of answer (the slack) the layout's moves may have used up.
struct Arm_kept_branch {
  uint32_t r_offset;
  uint32_t r_sym;
  int32_t addend;
  // The stub scan's level of moves at which the branch is looked at again
  // (0: every pass).
  uint32_t due;
  uint32_t shndx : 24;
  uint32_t r_type : 8;
  // The stub kind the branch needed when last looked at.
  uint8_t kind;
};

// Where every object's kept branches are made: pieces of address space
// taken for the stub scan and given back whole when its passes end, so
// that what the scan's threads made leaves no holes in their heaps.
class Arm_branch_store {
 public:
  static void* allocate(size_t bytes);
  // Gives back every piece: nothing made in them may be used after.
  static void release_all();
};

// Makes a vector in the store; what it gives back is reused only after
// the store's release.
template <typename T>
struct Arm_branch_allocator {
  using value_type = T;
  Arm_branch_allocator() = default;
  template <typename U>
  Arm_branch_allocator(const Arm_branch_allocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(Arm_branch_store::allocate(n * sizeof(T))); }
  void deallocate(T*, size_t) {}
  bool operator==(const Arm_branch_allocator&) const { return true; }
};
using Arm_kept_branches = std::vector<Arm_kept_branch, Arm_branch_allocator<Arm_kept_branch>>;

template <bool big>
class Arm_relobj : public Sized_relobj_file<32, big> {
 public:
  using Base = Sized_relobj_file<32, big>;

  Arm_relobj(const std::string& name, Input_file* input, int64_t offset, const elf::Ehdr& ehdr)
      : Base(name, input, offset, ehdr) {}

  // Loads the section count and sizes the stub-table vector.
  void do_load_section_count();
  void do_read_symbols(Read_symbols_result* rd) override;
  void do_count_local_symbols(String_intern_pool* pool, String_intern_pool* dynpool) override;
  // The common walk, then: a kept text section keeps its exception-index
  // section.
  void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                            Reloc_section_set* set) override;
  // Relocates every section, then relocates the stubs its sections own,
  // patches Cortex-A8 branches and converts code for BE8 output.
  void do_relocate_sections(Global_symbol_table* symtab, Output_layout* layout,
                            const unsigned char* headers, Output_image_file* of,
                            Output_view_table* views) override;

  bool local_symbol_is_thumb_function(unsigned r_sym) const;

  // While the object's sections are relocated: per local symbol, its
  // output value, with `plain_local` added when a relocation may take the
  // value as it is (no merged pieces, no PLT entry, not Thumb code, in a
  // section that reaches the output); empty at other times.
  static constexpr uint64_t plain_local = uint64_t{1} << 32;
  // A section symbol of a small merged section is marked `merged_local`
  // instead, with the index of its table in the low 32 bits.
  static constexpr uint64_t merged_local = uint64_t{1} << 33;
  const std::vector<uint64_t>& plain_local_values() const { return plain_local_values_; }
  // The output address of each input offset of a merged section, or
  // `no_merged_address` where it is in no piece; a word's offset is the
  // symbol's value plus the word.
  struct Merged_local_table {
    uint32_t input_value;
    uint32_t size;
    uint32_t first;  // where its addresses start in `merged_local_addresses`
  };
  static constexpr uint32_t no_merged_address = 0xffffffffu;
  const Merged_local_table& merged_local_table(uint32_t index) const {
    return merged_local_tables_[index];
  }
  const uint32_t* merged_local_addresses() const { return merged_local_addresses_.data(); }
  // Per global symbol of the object, at the same times: its output value
  // and what a relocation may do with it as it is.
  enum : uint8_t {
    // Defined outside shared objects, not preemptible, ARM code or data,
    // no PLT entry, nothing to report: calls and place-relative words take
    // the value as it is.
    plain_global = 1,
    // Has a GOT entry (at `got_offset`) and nothing to report.
    plain_got_global = 2,
  };
  struct Plain_global {
    uint32_t value;
    uint32_t got_offset;
    uint8_t flags;
  };
  const std::vector<Plain_global>& plain_global_values() const { return plain_global_values_; }

  // The stub table owned by an input section (relaxation fills them).
  Stub_table<big>* stub_table(unsigned shndx) const {
    return shndx < stub_tables_.size() ? stub_tables_[shndx] : nullptr;
  }
  void set_stub_table(unsigned shndx, Stub_table<big>* table) {
    vantor_assert(shndx < stub_tables_.size());
    stub_tables_[shndx] = table;
  }

  uint32_t processor_specific_flags() const { return elf_flags_; }
  const Attributes_section_data* attributes_section_data() const {
    return attributes_section_data_.get();
  }
  bool merge_flags_and_attributes() const { return merge_flags_and_attributes_; }
  void set_merge_flags_and_attributes(bool v) { merge_flags_and_attributes_ = v; }
  const Arm_mapping_symbols& mapping_symbols() const { return mapping_symbols_; }
  // Whether any "$t" was read (false: the object has no Thumb code).
  bool may_have_thumb_code() const { return may_have_thumb_code_; }
  // The record filed under section `shndx`: an exidx section's own, or the
  // one of the exidx section that describes text `shndx`; null for none.
  Arm_exidx_input_section* exidx_record_at(unsigned shndx) const {
    uint32_t n = shndx < exidx_index_.size() ? exidx_index_[shndx] : 0;
    return n == 0 ? nullptr : const_cast<Arm_exidx_input_section*>(&exidx_records_[n - 1]);
  }
  // Files `record` (one of the object's own) under `shndx` (a section of
  // the object) and gives null, or gives the record filed there before.
  Arm_exidx_input_section* file_exidx_record(unsigned shndx, Arm_exidx_input_section* record) {
    if (exidx_index_.size() < this->shnum()) exidx_index_.resize(this->shnum(), 0);
    vantor_assert(shndx < exidx_index_.size());
    vantor_assert(record >= exidx_records_.data() &&
                  record < exidx_records_.data() + exidx_records_.size());
    uint32_t& slot = exidx_index_[shndx];
    if (slot != 0) return &exidx_records_[slot - 1];
    slot = static_cast<uint32_t>(record - exidx_records_.data()) + 1;
    return nullptr;
  }
  // Room for the records of `count` exidx sections, made before the first:
  // the exidx index points into the records, which never move.
  void reserve_exidx_records(size_t count) {
    if (exidx_records_.empty()) exidx_records_.reserve(count);
  }
  // Keeps a record the exidx index points at (under its own index and its
  // text's) for as long as the object lives.
  Arm_exidx_input_section* own_exidx_record(const Arm_exidx_input_section& record) {
    vantor_assert(exidx_records_.size() < exidx_records_.capacity());
    exidx_records_.push_back(record);
    return &exidx_records_.back();
  }
  // Every exidx section's record, one each.
  const std::vector<Arm_exidx_input_section>& exidx_records() const { return exidx_records_; }

  // The copy of the object's exidx tables that the fix-up run `generation`
  // reads (see Exidx_input_record::copy_at).
  std::vector<unsigned char>& exidx_copy() { return exidx_copy_; }
  uint32_t& exidx_copy_generation() { return exidx_copy_generation_; }

  // Per-object relaxation state (the stub scan's).
  bool& scanned_for_stubs() { return scanned_for_stubs_; }
  // The branches kept for the later passes and the lowest of their
  // levels; `branch_keeping` says whether they are kept yet, or never (the
  // object is then read from its file in each pass), or whether the
  // relocation scan recorded them (every one the stub scan would read from
  // the file, in its order, none looked at yet), so that no pass reads them
  // from the file.
  enum Branch_keeping : uint8_t {
    branches_not_kept_yet,
    branches_kept,
    branches_never_kept,
    branches_recorded
  };
  Arm_kept_branches& kept_branches() { return kept_branches_; }
  Branch_keeping& branch_keeping() { return branch_keeping_; }
  uint32_t& next_kept_branch_due() { return next_kept_branch_due_; }
  // The highest address the object's branches were seen to come from or
  // go to (kept: in any pass since they were kept; else in the last).
  uint64_t& branch_reach() { return branch_reach_; }
  // Whether the relocation scan looked at the object's branches for a
  // record (it does so once, whatever it found).
  bool& branches_record_tried() { return branches_record_tried_; }
  // What that look found where every branch of the object is a call (an
  // ARM or Thumb BL) to code the inputs define in a kept section: in an
  // output that ends low enough, none of them then needs a stub, and the
  // stub scan passes the object by (see calls_surely_reach).  `known` is
  // false for any other object.
  struct Call_bounds {
    bool known = false;
    bool arm = false;    // it has ARM calls
    bool thumb = false;  // it has Thumb calls
    int32_t addend_low = 0, addend_high = 0;
    // The highest value a symbol they call has in its input section.
    uint32_t value_high = 0;
  };
  Call_bounds& call_bounds() { return call_bounds_; }
  // The kept branches a pass that lists them looks at, by place.
  std::vector<uint32_t>& listed_kept_branches() { return listed_kept_branches_; }

  // What the exidx fix-up made of an exidx section: every entry merged
  // away (the section leaves the output), or some (the merged section
  // stands for it, and the section is placed and relocated through it).
  // Sections of one object may leave side by side, each on one thread;
  // the object then learns once that its local symbols are to be counted
  // again.
  void drop_exidx_section(unsigned shndx);
  void note_exidx_sections_dropped() { output_local_symbol_count_needs_update_ = true; }
  void set_merged_exidx_section(unsigned shndx, const Arm_exidx_merged_section<big>* merged);
  const Arm_exidx_merged_section<big>* merged_exidx_section(unsigned shndx) const {
    auto p = merged_exidx_sections_.find(shndx);
    return p == merged_exidx_sections_.end() ? nullptr : p->second;
  }
  // Takes the local symbols of sections that left the output, and of
  // entries merged away, out of the output symbol count.
  void update_output_local_symbol_count();

 private:
  std::vector<Stub_table<big>*> stub_tables_;
  std::vector<bool> thumb_function_bits_;
  std::vector<uint64_t> plain_local_values_;
  std::vector<Merged_local_table> merged_local_tables_;
  std::vector<uint32_t> merged_local_addresses_;
  std::vector<Plain_global> plain_global_values_;
  void make_plain_local_values();
  void make_plain_global_values(Global_symbol_table* symtab);
  uint32_t elf_flags_ = 0;
  // Objects built alike share one parsed set.
  std::shared_ptr<const Attributes_section_data> attributes_section_data_;
  Arm_mapping_symbols mapping_symbols_;
  bool may_have_thumb_code_ = false;
  // By section index: one more than the record's place in exidx_records_,
  // or 0 for none.
  std::vector<uint32_t> exidx_index_;
  std::vector<Arm_exidx_input_section> exidx_records_;
  std::vector<unsigned char> exidx_copy_;
  uint32_t exidx_copy_generation_ = 0;
  bool merge_flags_and_attributes_ = true;
  bool scanned_for_stubs_ = false;
  Branch_keeping branch_keeping_ = branches_not_kept_yet;
  uint32_t next_kept_branch_due_ = 0;
  uint64_t branch_reach_ = 0;
  bool branches_record_tried_ = false;
  Call_bounds call_bounds_;
  Arm_kept_branches kept_branches_;
  std::vector<uint32_t> listed_kept_branches_;
  std::unordered_map<unsigned, const Arm_exidx_merged_section<big>*> merged_exidx_sections_;
  bool output_local_symbol_count_needs_update_ = false;
};

template <bool big>
class Arm_dynobj : public Sized_dynobj<32, big> {
 public:
  using Base = Sized_dynobj<32, big>;

  Arm_dynobj(const std::string& name, Input_file* input, int64_t offset, const elf::Ehdr& ehdr)
      : Base(name, input, offset, ehdr) {}

  void do_read_symbols(Read_symbols_result* rd) override;

  uint32_t processor_specific_flags() const { return elf_flags_; }
  const Attributes_section_data* attributes_section_data() const {
    return attributes_section_data_.get();
  }

 private:
  uint32_t elf_flags_ = 0;
  std::shared_ptr<const Attributes_section_data> attributes_section_data_;
};

template <bool big>
struct Arm_description;

template <bool big>
class Target_arm : public Sized_target<32, big>, public Arm_stub_finder {
 public:
  using Reloc_ops = Arm_reloc_ops<big>;
  using Context = typename Sized_target<32, big>::Context;
  using Object_type = typename Sized_target<32, big>::Object_type;

  Target_arm() : Target_arm(&arm_description()) {}
  ~Target_arm() override;

  static const Target_description& arm_description();
  static Target_arm* default_target();

  // The codes that R_ARM_TARGET1 and R_ARM_TARGET2 stand for in this link.
  unsigned target1_reloc() const { return target1_reloc_; }
  unsigned target2_reloc() const { return target2_reloc_; }
  unsigned mapped_reloc(unsigned code) const {
    if (code == elf::R_ARM_TARGET1) return target1_reloc_;
    if (code == elf::R_ARM_TARGET2) return target2_reloc_;
    return code;
  }
  bool fix_cortex_a8() const { return fix_cortex_a8_; }
  void set_fix_cortex_a8(bool v) { fix_cortex_a8_ = v; }

  // ---- build attributes and header flags
  Attributes_section_data* attributes_section_data() const {
    return attributes_section_data_.get();
  }
  // The merged value of an "aeabi" attribute; the attributes must exist.
  int get_aeabi_object_attribute(int tag) const;
  // The output's merged Tag_CPU_arch (the attributes are merged when the
  // layout is finalized, before anything asks).
  int cpu_arch() const;
  // Merges one input's e_flags into the output's.
  void merge_processor_specific_flags(const std::string& name, uint32_t flags);
  // Merges one input's attributes into the output's (null: none).
  void merge_object_attributes(const char* name, const Attributes_section_data* pasd);

  // ---- what the branch relocations read
  Arm_branch_env branch_env() const;
  bool find_branch_stub(const Arm_branch_stub_query& query, Arm_found_stub* stub) const override;
  uint32_t v4bx_veneer_address(const Relobj* object, unsigned shndx,
                               unsigned reg) const override;

  // ---- the GOT, PLT and dynamic relocations, made on first need
  Arm_output_data_got<big>* got_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object);
  Arm_reloc_section<big>* rel_dyn_section(Output_layout* layout);
  Arm_reloc_section<big>* rel_irelative_section(Output_layout* layout);
  Output_data_plt_arm<big>* plt_section() const {
    if (plt_ == nullptr) report_internal_error(__FILE__, __LINE__, "plt_section");
    return plt_;
  }
  Output_data_space* got_plt_section() const {
    if (got_plt_ == nullptr) report_internal_error(__FILE__, __LINE__, "got_plt_section");
    return got_plt_;
  }
  Output_data_space* got_irelative() const { return got_irelative_; }
  Arm_output_data_got<big>* got() const { return got_; }
  Output_data_plt_arm<big>* plt() const { return plt_; }
  // The size of the GOT proper, once final.
  uint64_t got_size() const;
  unsigned got_mod_index_offset() const { return got_mod_index_offset_; }
  Copy_reloc_manager<elf::SHT_REL, 32, big>& copy_relocs() { return copy_relocs_; }

  // ---- relocations
  void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                         unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                         size_t reloc_count, Output_section* output_section,
                         bool needs_special_offset_handling, size_t local_symbol_count,
                         const unsigned char* local_symbols) override;
  void select_scanned_relocs(Global_symbol_table* symtab, Object_type* object,
                             Reloc_section_set* set) override;
  bool selects_scanned_relocs() const override { return true; }
  void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                   unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                   size_t reloc_count, Output_section* output_section,
                   bool needs_special_offset_handling, size_t local_symbol_count,
                   const unsigned char* local_symbols) override;
  void relocate_section(const Context* context, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, unsigned char* view,
                        uint32_t view_address, uint64_t view_size,
                        const Reloc_symbol_overrides* overrides) override;
  void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                               Object_type* object, unsigned data_shndx, unsigned sh_type,
                               const unsigned char* relocs, size_t reloc_count,
                               Output_section* output_section,
                               bool needs_special_offset_handling, size_t local_symbol_count,
                               const unsigned char* local_symbols,
                               Relocatable_reloc_plan* plan) override;
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                        unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, size_t local_symbol_count,
                        const unsigned char* local_symbols, Relocatable_reloc_plan* plan) override;
  void relocate_relocs(const Context* context, unsigned sh_type, const unsigned char* relocs,
                       size_t reloc_count, Output_section* output_section, uint64_t offset,
                       unsigned char* view, uint32_t view_address, uint64_t view_size,
                       unsigned char* reloc_view, uint64_t reloc_view_size) override;
  void relocate_special_relocatable(const Context* context, unsigned sh_type,
                                    const unsigned char* preloc_in, size_t relnum,
                                    Output_section* output_section,
                                    uint64_t offset_in_output_section, unsigned char* view,
                                    uint32_t view_address, uint64_t view_size,
                                    unsigned char* preloc_out) override;
  // One relocation; index -1 for the relocation a stub carries.
  void relocate_one(const Context* context, Output_section* os, int index, const elf::Rel& rel,
                    const Global_symbol* gsym, const Local_symbol_value<32>* psymval,
                    unsigned char* view, uint32_t address, const Arm_branch_env& env);
  // Whether a place is written statically rather than left to its dynamic
  // relocation.
  bool static_reloc_wanted(const Global_symbol* gsym, unsigned code, bool is_32bit,
                           const Output_section* os) const;
  // Bytes a relocation patches, for identical-code folding; a code of
  // no known size is reported through the object, or with a null object
  // gives 0 quietly.
  unsigned reloc_field_size(unsigned code, const Relobj* object) const;
  // The walk of the collection and folding over one relocation section:
  // references into `gc`, records into `info`, and the sections whose
  // address may be taken into `icf` when `check_pointers`; each may be
  // left out.  With `check_sizes` a relocation code of no known size is
  // reported.
  void walk_gc_relocs(Global_symbol_table* symtab, Object_type* object, unsigned data_shndx,
                      const unsigned char* relocs, size_t reloc_count, size_t local_count,
                      const unsigned char* local_symbols, Gc_section_tracker* gc,
                      Identical_code_folder::Reloc_info* info, Identical_code_folder* icf,
                      bool check_pointers, bool check_sizes);

  unsigned got_entry_count() const override;
  unsigned plt_entry_count() const override;
  unsigned first_plt_entry_offset() const override;
  unsigned plt_entry_size() const override;

  // ---- stubs and relaxation
  std::vector<Stub_table<big>*>& stub_tables() { return stub_tables_; }
  // Whether the output as its inputs laid it out lies well within the
  // reach of ARM calls, or of Thumb calls with `thumb` (see
  // Arm_relobj::Call_bounds): a guess, made once, which the stub scan
  // checks on the real layout.
  bool calls_likely_reach(const Output_layout* layout, bool thumb);
  std::unordered_map<uint64_t, Arm_input_section<big>*>& arm_input_sections() {
    return arm_input_sections_;
  }
  std::unordered_map<uint32_t, Cortex_a8_branch_record>& cortex_a8_branch_records() {
    return cortex_a8_branch_records_;
  }
  // One relaxation pass; true when the layout must be redone.
  // Each object's file is locked for `task` while it is scanned.
  bool relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
             Output_layout* layout, const Task* task);
  // Drops what the stub scan kept of every object's branches.
  void forget_kept_branches(Input_object_list* objects);
  // A kept branch could not follow the passes: they start again as the
  // first, with empty tables, every object read from its file.
  void start_stub_passes_again(Input_object_list* objects);
  // Takes the stub scan's decision for one relocation into the stub
  // tables: the Stub_kind its branch needs (stub_none for none) and the
  // destination, Thumb bit included.  Gives the branch's stub, if it got one.
  // Without `cortex_a8_record` the branch is not recorded for the Cortex-A8
  // scan (the caller records it).
  Reloc_stub* scan_reloc_for_stub(unsigned r_type, const Global_symbol* gsym, Arm_relobj<big>* object,
                           unsigned shndx, unsigned r_sym, unsigned stub_kind,
                           uint32_t destination, int32_t addend, uint32_t place,
                           bool cortex_a8_record = true);
  // Links a relocatable output's exception-index sections to their text.
  void set_exidx_section_links(Output_layout* layout);
  // Fixes the exception-index coverage before the first relaxation pass.
  void fix_exidx_coverage(Output_layout* layout, const Input_object_list* objects,
                          Global_symbol_table* symtab);
  // The exidx fix-up's plan: its texts are listed beside the reading, and
  // the plan made from them beside the scan.
  void do_prepare_beside_relocation_scan(Output_layout* layout, const Input_object_list* objects,
                                         Global_symbol_table* symtab) override {
    early_exidx_ = list_exidx_early<big>(layout, objects, symtab);
  }
  void do_finish_beside_relocation_scan(const Input_object_list* objects) override {
    if (early_exidx_ != nullptr && !plan_exidx_early<big>(early_exidx_.get(), objects))
      early_exidx_.reset();
  }
  // In a position-dependent executable, a GOT reference to a symbol
  // defined in a regular object does nothing once the symbol has its entry:
  // the references of an object after the first one to ask for it go.
  void do_narrow_ordered_scan(Global_symbol_table* symtab,
                              const std::vector<Relobj*>& relobjs) override;

 protected:
  explicit Target_arm(const Target_description* description);

  void do_select_as_default_target() override;
  Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                             const elf::Ehdr& ehdr) override;
  int do_attribute_arg_type(int tag) const override;
  int do_attribute_output_order(int i) const override;
  void do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                            Global_symbol_table* symtab) override;
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;
  // The table's bounds are hidden: the scan must see them defined, or it
  // asks the loader for them.
  void do_define_scanned_symbols(Global_symbol_table* symtab, Output_layout* layout) override {
    do_define_target_symbols(symtab, layout);
  }
  void do_adjust_elf_header(unsigned char* header, int length) const override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  bool do_abi_defines_symbol(const Global_symbol* gsym) const override;
  bool do_supports_safe_icf() const override { return true; }
  bool do_remakes_icf_records() const override { return true; }
  void do_make_icf_records(Global_symbol_table* symtab, Relobj* object, unsigned data_shndx,
                           const unsigned char* relocs, size_t reloc_count, size_t local_count,
                           const unsigned char* local_symbols,
                           Identical_code_folder::Reloc_info* out) override;
  bool do_may_hold_icf_unsafe_pointers(const char* section_name) const override;
  bool do_can_relax() const override;
  bool do_relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;
  Output_section* do_new_output_section_object(const char* name, uint32_t type,
                                               uint64_t flags) override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned index) const override;

  bool is_nacl_ = false;

 private:
  Arm_output_data_got<big>* got_ = nullptr;
  Output_data_plt_arm<big>* plt_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Arm_reloc_section<big>* rel_dyn_ = nullptr;
  Arm_reloc_section<big>* rel_irelative_ = nullptr;
  Copy_reloc_manager<elf::SHT_REL, 32, big> copy_relocs_{elf::R_ARM_COPY};
  unsigned got_mod_index_offset_ = ~0u;
  unsigned target1_reloc_ = elf::R_ARM_ABS32;
  unsigned target2_reloc_ = elf::R_ARM_GOT_PREL;
  bool fix_cortex_a8_ = false;
  std::unique_ptr<Attributes_section_data> attributes_section_data_;
  std::unique_ptr<Output_attributes_section_data> attributes_output_;
  // The cantunwind entries the exidx fix-up adds.
  std::vector<std::unique_ptr<Output_data>> exidx_data_;
  // The fix-up's plan, made while the relocations were read.
  std::unique_ptr<Exidx_early_plan<big>> early_exidx_;
  std::vector<Stub_table<big>*> stub_tables_;
  std::unordered_map<uint64_t, Arm_input_section<big>*> arm_input_sections_;
  std::unordered_map<uint32_t, Cortex_a8_branch_record> cortex_a8_branch_records_;
  // The stub scan's record of the layout's moves: the addresses of the
  // last pass, and the moves summed since the branches were kept.
  std::vector<uint64_t> stub_scan_addresses_, stub_scan_new_addresses_;
  uint32_t stub_scan_level_ = 0;
  // Set when the kept branches could not follow the passes: the passes
  // start again with empty stub tables and read every object in full.
  bool stub_scan_keeps_nothing_ = false;
  // Passes done without a layout (see relax): the code segment then, the
  // growth of each table at its address, to be checked on the next
  // layout; and whether that layout's pass looks at every kept branch.
  uint64_t stub_scan_code_start_ = 0, stub_scan_code_end_ = 0;
  std::vector<std::pair<uint64_t, int64_t>> stub_scan_growth_;
  bool stub_scan_all_due_next_ = false;
  // The size of the output's allocated sections when the relocation scan
  // first asked (see calls_likely_reach); ~0 before.
  std::atomic<uint64_t> laid_out_size_{~uint64_t{0}};
  class Reloc_scanner;
  struct Relocatable_rules;
};

template <bool big>
class Target_arm_nacl : public Target_arm<big> {
 public:
  Target_arm_nacl();
  static const Target_description& nacl_description();
};

}  // namespace vantor

#endif
