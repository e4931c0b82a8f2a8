// Output data: every block of bytes of the output file, the output
// sections that gather input sections, and the ELF headers.
#ifndef VANTOR_OUTPUT_H
#define VANTOR_OUTPUT_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "elf/elf.h"
#include "free_list.h"
#include "stringpool.h"
#include "threads.h"
#include "vantor.h"

namespace vantor {

class Relobj;
class Global_symbol;
class Output_image_file;
class Output_layout;
class Map_file_writer;
class Program_segment;
class Output_section;

// One block of the output: an address, a data size and a file offset, each
// set once per layout pass and readable only once set.  The hooks answer
// for the file header, the segment and section header tables and other
// direct subclasses; data placed inside an output section derives from
// Output_section_data, which answers some of them differently.
class Output_data {
 public:
  Output_data() = default;
  virtual ~Output_data();
  Output_data(const Output_data&) = delete;
  Output_data& operator=(const Output_data&) = delete;

  uint64_t address() const {
    vantor_assert(address_valid_);
    return address_;
  }
  bool is_address_valid() const { return address_valid_; }
  uint64_t offset() const {
    vantor_assert(offset_valid_);
    return offset_;
  }
  bool is_offset_valid() const { return offset_valid_; }
  uint64_t data_size() const {
    vantor_assert(size_valid_);
    return data_size_;
  }
  bool is_data_size_valid() const { return size_valid_; }
  // The size so far, while input is still being added.
  uint64_t current_data_size() const { return data_size_; }
  uint64_t addralign() const { return do_required_alignment(); }

  void set_address_and_offset(uint64_t address, uint64_t offset) {
    address_ = address;
    address_valid_ = true;
    offset_ = offset;
    offset_valid_ = true;
    finalize_data_size();
  }
  void set_address(uint64_t address) {
    address_ = address;
    address_valid_ = true;
  }
  void set_file_offset(uint64_t offset) {
    offset_ = offset;
    offset_valid_ = true;
  }
  // Sets the final size.
  void set_data_size(uint64_t size) {
    data_size_ = size;
    size_valid_ = true;
  }
  // Makes the size final through the data's hook, unless it already is.
  void finalize_data_size() {
    if (size_valid_) return;
    set_final_data_size();
    if (!size_valid_) report_internal_error(__FILE__, __LINE__, "finalize_data_size");
  }
  // Forgets the pass's values (the size too unless it is fixed).
  void reset_address_and_file_offset() {
    address_valid_ = offset_valid_ = false;
    if (!size_fixed_) size_valid_ = false;
  }
  // Forgets the pass's values for another layout pass; the hook lets the
  // data give itself its provisional size.
  void reset_layout_state() {
    reset_address_and_file_offset();
    clear_address_and_offset();
  }
  // A size known at creation: valid and kept across layout passes.
  void fix_data_size() { size_fixed_ = true; }
  bool is_data_size_fixed() const { return size_fixed_; }
  bool address_and_offset_are_clear() const { return do_address_and_offset_are_clear(); }

  // Set when a dynamic relocation applies to a place in this data; a
  // read-only segment holding such data needs DT_TEXTREL.
  bool has_dynamic_relocations() const { return has_dynamic_relocations_; }
  void set_has_dynamic_relocations() { has_dynamic_relocations_ = true; }

  // The output section holding the data (the section itself for a
  // section), or null.
  Output_section* output_section() const {
    return const_cast<Output_data*>(this)->do_owning_output_section();
  }
  bool is_section() const { return do_represents_section(); }
  bool is_section_type(uint32_t type) const { return do_represents_section_type(type); }
  // Whether any of the flag bits is set in the section's flags.
  bool is_section_flag_set(uint64_t flags) const { return do_represents_section_flag(flags); }
  bool has_load_address() const { return do_has_separate_load_address(); }
  uint64_t load_address() const { return do_load_address(); }
  unsigned out_shndx() const { return do_out_shndx(); }
  void set_out_shndx(unsigned shndx) { do_set_out_shndx(shndx); }
  // The offset from the TLS segment's start, given that start.
  void set_tls_offset(uint64_t tls_segment_address) { do_set_tls_offset(tls_segment_address); }
  uint64_t tls_offset() const { return do_tls_offset(); }
  void update_provisional_data_size() { do_update_provisional_data_size(); }

  void write(Output_image_file* of) { do_write(of); }
  // Writes the data's line, or lines, of the map file's memory map.
  void print_to_mapfile(Map_file_writer* writer) const { do_print_to_mapfile(writer); }

 protected:
  virtual void do_write(Output_image_file* of) = 0;
  virtual uint64_t do_required_alignment() const = 0;
  virtual bool do_has_separate_load_address() const { return false; }
  virtual uint64_t do_load_address() const {
    report_internal_error(__FILE__, __LINE__, "do_load_address");
  }
  virtual bool do_represents_section() const { return false; }
  virtual bool do_represents_section_type(uint32_t) const { return false; }
  virtual bool do_represents_section_flag(uint64_t) const { return false; }
  virtual Output_section* do_owning_output_section() { return nullptr; }
  virtual const Output_section* do_owning_output_section() const { return nullptr; }
  virtual unsigned do_out_shndx() const {
    report_internal_error(__FILE__, __LINE__, "do_out_shndx");
  }
  virtual void do_set_out_shndx(unsigned) {
    report_internal_error(__FILE__, __LINE__, "do_set_out_shndx");
  }
  virtual void do_update_provisional_data_size() {}

 public:
  // Makes the size final once the address is known; data whose size is
  // fixed at creation never needs it.
  virtual void set_final_data_size() {
    report_internal_error(__FILE__, __LINE__, "set_final_data_size");
  }
  // Called by reset_layout_state after the pass's values are forgotten.
  virtual void clear_address_and_offset() {}

 protected:
  virtual bool do_address_and_offset_are_clear() const {
    return !address_valid_ && !offset_valid_;
  }
  virtual void do_set_tls_offset(uint64_t) {
    report_internal_error(__FILE__, __LINE__, "do_set_tls_offset");
  }
  virtual uint64_t do_tls_offset() const {
    report_internal_error(__FILE__, __LINE__, "do_tls_offset");
  }
  virtual void do_print_to_mapfile(Map_file_writer*) const {
    report_internal_error(__FILE__, __LINE__, "do_print_to_mapfile");
  }

  // The map file's line for this data, with the given label.
  void print_map_line(Map_file_writer* writer, const char* label) const;
  void set_current_data_size(uint64_t size) {
    vantor_assert(!size_valid_);
    data_size_ = size;
  }

 private:
  uint64_t address_ = 0;
  uint64_t offset_ = 0;
  uint64_t data_size_ = 0;
  bool address_valid_ = false;
  bool offset_valid_ = false;
  bool size_valid_ = false;
  bool size_fixed_ = false;
  bool has_dynamic_relocations_ = false;
};

// The alignment of an address-sized word: 4 for 32-bit, 8 for 64-bit.
uint64_t default_alignment_for_size(int size);

// Data placed inside one output section: the owning section (null until
// attached) and the alignment the data asks for.
class Output_section_data : public Output_data {
 public:
  explicit Output_section_data(uint64_t addralign) : addralign_(addralign) {}
  // Data whose size is known at creation.
  Output_section_data(uint64_t data_size, uint64_t addralign, bool is_data_size_fixed)
      : addralign_(addralign) {
    set_data_size(data_size);
    if (is_data_size_fixed) fix_data_size();
  }

  // Attaches the data to its section, which the data may then adjust.
  void set_output_section(Output_section* os) {
    output_section_ = os;
    do_adjust_output_section(os);
  }
  void set_addralign(uint64_t addralign) { addralign_ = addralign; }
  bool add_input_section(Relobj* object, unsigned shndx) {
    return do_add_input_section(object, shndx);
  }
  // The offset in this data of an input offset of (object, shndx); false
  // when the data maps no such input (the result is then untouched).
  bool output_offset(Relobj* object, unsigned shndx, int64_t offset, int64_t* out) const {
    return do_output_offset(object, shndx, offset, out);
  }
  void write_to_buffer(unsigned char* buffer) { do_write_to_buffer(buffer); }
  void print_merge_stats(const char* section_name) { do_print_merge_stats(section_name); }
  // The address the merge maps' output offsets for this data count from:
  // the data's own start, or its section's for frame data.
  uint64_t merge_map_base_address() const { return do_merge_map_base_address(); }

 protected:
  uint64_t do_required_alignment() const override { return addralign_; }
  Output_section* do_owning_output_section() override { return output_section_; }
  const Output_section* do_owning_output_section() const override { return output_section_; }
  unsigned do_out_shndx() const override;
  virtual void do_adjust_output_section(Output_section*) {}
  virtual bool do_add_input_section(Relobj*, unsigned) {
    report_internal_error(__FILE__, __LINE__, "do_add_input_section");
  }
  virtual bool do_output_offset(Relobj*, unsigned, int64_t, int64_t*) const { return false; }
  virtual uint64_t do_merge_map_base_address() const { return address(); }
  virtual void do_write_to_buffer(unsigned char*) {
    report_internal_error(__FILE__, __LINE__, "do_write_to_buffer");
  }
  virtual void do_print_merge_stats(const char*) {
    report_internal_error(__FILE__, __LINE__, "do_print_merge_stats");
  }

 private:
  Output_section* output_section_ = nullptr;
  uint64_t addralign_;
};

// The contents of a COMDAT group of a relocatable link: the flags word,
// then the output section index of each member of the input group.
class Output_data_group : public Output_section_data {
 public:
  Output_data_group(Relobj* object, uint32_t flags, std::vector<unsigned> members)
      : Output_section_data(4 * (uint64_t{members.size()} + 1), 4, false), object_(object),
        flags_(flags), members_(std::move(members)) {}
  void set_final_data_size() override { set_data_size(4 * (uint64_t{members_.size()} + 1)); }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  Relobj* object_;
  uint32_t flags_;
  std::vector<unsigned> members_;
};

// Section data whose size grows while entries are added; the size reached
// so far becomes final.
class Output_section_data_build : public Output_section_data {
 public:
  explicit Output_section_data_build(uint64_t addralign) : Output_section_data(addralign) {}
  void set_final_data_size() override;
};

// Constant bytes owned by the data (notes, hash tables, version sections).
class Output_data_const : public Output_section_data {
 public:
  Output_data_const(std::vector<unsigned char> bytes, uint64_t align, std::string map_name)
      : Output_section_data(bytes.size(), align, true), bytes_(std::move(bytes)),
        map_name_(std::move(map_name)) {}
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::vector<unsigned char>& mutable_bytes() { return bytes_; }

 protected:
  void do_write(Output_image_file* of) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  std::vector<unsigned char> bytes_;
  std::string map_name_;
};

// Reserved bytes that other writers fill (the symbol table), or that grow
// until layout (the copies of copy relocations, "** dynbss" and
// "** dynrelro").  The map name is a label to translate.
class Output_data_space : public Output_section_data_build {
 public:
  Output_data_space(uint64_t size, uint64_t align, const char* map_name)
      : Output_section_data_build(align), map_name_(map_name) {
    set_data_size(size);
  }
  // A growing space of size 0.
  Output_data_space(uint64_t align, const char* map_name)
      : Output_section_data_build(align), map_name_(map_name) {}
  void set_space_size(uint64_t size) {
    if (is_data_size_valid()) report_internal_error(__FILE__, __LINE__, "set_current_data_size_for_child");
    set_current_data_size(size);
  }
  // Raises the alignment, and its output section's with it.
  void set_space_alignment(uint64_t align);

 protected:
  // The bytes stay as the output file holds them.
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  const char* map_name_;
};

// The entries of .dynamic: numbers, addresses and sizes of output data, and
// offsets of strings in the dynamic string pool, resolved when written.
class Output_data_dynamic : public Output_section_data_build {
 public:
  Output_data_dynamic(const String_intern_pool* pool, uint64_t align)
      : Output_section_data_build(align), pool_(pool), align_(align) {}
  void add_number(int64_t tag, uint64_t value) { add(Entry{tag, NUMBER, value, nullptr, {}}); }
  void add_address(int64_t tag, const Output_data* data) { add(Entry{tag, ADDRESS, 0, data, {}}); }
  // The address of a place inside data.
  void add_address(int64_t tag, const Output_data* data, uint64_t offset) {
    add(Entry{tag, ADDRESS, offset, data, {}});
  }
  // The distance from the entry itself to a place inside data.
  void add_address_from_entry(int64_t tag, const Output_data* data, uint64_t offset) {
    add(Entry{tag, ADDRESS_FROM_ENTRY, offset, data, {}});
  }
  void add_size(int64_t tag, const Output_data* data) { add(Entry{tag, SIZE, 0, data, {}}); }
  // The sum of two data sizes (the second may be null).
  void add_size_sum(int64_t tag, const Output_data* data, const Output_data* second) {
    add(Entry{tag, SIZE, 0, data, {}, second});
  }
  void add_string(int64_t tag, const std::string& s) { add(Entry{tag, STRING, 0, nullptr, s}); }
  // A value the back end computes when .dynamic is written.
  void add_custom(int64_t tag) { add(Entry{tag, CUSTOM, 0, nullptr, {}}); }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  enum Kind { NUMBER, ADDRESS, SIZE, STRING, ADDRESS_FROM_ENTRY, CUSTOM };
  struct Entry {
    int64_t tag;
    Kind kind;
    uint64_t value;
    const Output_data* data;
    std::string string;
    const Output_data* second = nullptr;
  };
  void add(Entry e) {
    entries_.push_back(std::move(e));
    set_current_data_size(entries_.size() * (align_ == 4 ? 8 : 16));
  }
  const String_intern_pool* pool_;
  uint64_t align_;
  std::vector<Entry> entries_;
};

// Zero bytes of a size fixed at creation: padding at the front of a
// segment, or inside a section.
class Output_data_zero_fill : public Output_section_data {
 public:
  Output_data_zero_fill(uint64_t size, uint64_t align) : Output_section_data(size, align, true) {}

 protected:
  // A new output image is all zero bytes.
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* writer) const override;
};

// Data a back end puts in place of one input section (object, index),
// which it carries with its own additions.
class Output_relaxed_input_section : public Output_section_data_build {
 public:
  Output_relaxed_input_section(Relobj* object, unsigned shndx)
      : Output_section_data_build(1), object_(object), shndx_(shndx) {}
  Relobj* relobj() const { return object_; }
  unsigned shndx() const { return shndx_; }
  // The output offset of an input offset of (object, shndx); false when
  // the data does not map it.
  virtual bool output_offset(const Relobj* object, unsigned shndx, uint64_t offset,
                             uint64_t* out) const = 0;

 private:
  Relobj* object_;
  unsigned shndx_;
};

// One output section: its header fields, the input sections placed in it
// and the linker-made data appended to it.
class Output_section : public Output_data {
 public:
  Output_section(const char* name, uint32_t type, uint64_t flags);
  const std::string& name() const { return name_; }
  uint32_t type() const { return type_; }
  void set_type(uint32_t type) { type_ = type; }
  uint64_t flags() const { return flags_; }
  void set_flags(uint64_t flags) { flags_ = flags; }
  void update_flags_for_input_section(uint64_t flags);
  uint64_t entsize() const { return entsize_; }
  void set_entsize(uint64_t e) { entsize_ = e; }
  // Keeps the first entry size recorded; a different one makes it 0 for good.
  void record_entsize(uint64_t e) {
    if (entsize_mixed_ || e == 0) return;
    if (entsize_ == 0) entsize_ = e;
    else if (entsize_ != e) {
      entsize_ = 0;
      entsize_mixed_ = true;
    }
  }
  uint32_t link() const { return link_section_ != nullptr ? link_section_->out_shndx() : link_; }
  void set_link(uint32_t link) { link_ = link; }
  void set_link_section(const Output_section* os) { link_section_ = os; }
  // Relocation sections link to a symbol table that exists only later.
  void set_should_link_to_symtab() {
    if (link_section_ != nullptr || link_ != 0 || should_link_to_dynsym_)
      report_internal_error(__FILE__, __LINE__, "set_should_link_to_symtab");
    should_link_to_symtab_ = true;
  }
  void set_should_link_to_dynsym() {
    if (link_section_ != nullptr || link_ != 0 || should_link_to_symtab_)
      report_internal_error(__FILE__, __LINE__, "set_should_link_to_dynsym");
    should_link_to_dynsym_ = true;
  }
  bool should_link_to_symtab() const { return should_link_to_symtab_; }
  bool should_link_to_dynsym() const { return should_link_to_dynsym_; }
  // The section symbol's indexes (0 until given), asked for by relocations
  // against the section (-r, --emit-relocs, dynamic relocations).
  void set_needs_symtab_index() { needs_symtab_index_ = true; }
  bool needs_symtab_index() const { return needs_symtab_index_; }
  void set_needs_dynsym_index() { needs_dynsym_index_ = true; }
  bool needs_dynsym_index() const { return needs_dynsym_index_; }
  unsigned symtab_index() const { return symtab_index_; }
  void set_symtab_index(unsigned i) { symtab_index_ = i; }
  unsigned dynsym_index() const { return dynsym_index_; }
  void set_dynsym_index(unsigned i) { dynsym_index_ = i; }
  // sh_info: another section's index, the .symtab index of a section's
  // symbol or of a global (a group's signature), or a plain value.
  uint32_t info() const;
  void set_info(uint32_t info) {
    info_ = info;
    info_is_value_ = true;
  }
  // sh_info is the index of another output section.
  void set_info_section(const Output_section* os);
  // sh_info is the .symtab index of that global, or of that section's
  // section symbol.
  void set_info_symndx(const Global_symbol* symbol);
  void set_info_section_symndx(const Output_section* os);
  bool info_is_section_index() const { return info_uses_section_index_; }
  // The section whose index sh_info holds, or null.
  const Output_section* info_section() const { return info_section_; }
  void set_addralign(uint64_t a) {
    if (a > addralign_) addralign_ = a;
  }
  bool has_out_shndx() const { return out_shndx_ != invalid_shndx; }
  // A load address apart from the section's address (AT in a script).
  void set_load_address(uint64_t address) {
    load_address_ = address;
    has_load_address_ = true;
  }
  unsigned order() const { return order_; }
  void set_order(unsigned order) { order_ = order; }
  // The room an incremental full link leaves after `size` bytes of data.
  uint64_t incremental_patch_space(uint64_t size) const;
  // A section an incremental update restored from its base keeps its
  // place and size; its free list holds the bytes that changed inputs may
  // still take, all of them at first.  Input sections and linker-made data
  // added to it take their places from that list.
  bool has_fixed_layout() const { return has_fixed_layout_; }
  void set_has_fixed_layout(uint64_t size) {
    has_fixed_layout_ = true;
    free_list_.init(size, false);
  }
  // The base's section at its address (0 when not allocated), file
  // offset, size and alignment, with a free list over all of it that may
  // not grow.
  void adopt_base_layout(uint64_t address, uint64_t offset, uint64_t size, uint64_t alignment);
  // The base's contents count as the first input: their entry size and
  // merge flags are what later inputs must agree with to keep them.
  void adopt_base_entsize(uint64_t entsize, uint64_t flags);
  Free_list* free_list() { return &free_list_; }
  // A restored section that input sections of this link went to.
  bool takes_update_input() const { return takes_update_input_; }
  void mark_range_used(uint64_t offset, uint64_t size) {
    free_list_.reserve(offset, offset + size);
  }
  // A free place of `size` bytes whose address (or, without one, offset
  // in the section) is a multiple of `alignment`, taken out of the free
  // list; -1 when there is none.
  int64_t take_free_space(uint64_t size, uint64_t alignment);
  bool is_relro() const { return is_relro_; }
  void set_is_relro() { is_relro_ = true; }
  void clear_is_relro() { is_relro_ = false; }
  // A section of a processor's large data model, which the target marks.
  bool is_large_section() const { return is_large_section_; }
  void set_is_large_section() { is_large_section_ = true; }
  Program_segment* segment() const { return segment_; }
  void set_segment(Program_segment* s) { segment_ = s; }
  // The --section-start address, when given.
  bool has_start_address() const { return has_start_; }
  uint64_t start_address() const { return start_; }
  void set_start_address(uint64_t a) {
    start_ = a;
    has_start_ = true;
  }

  // Places an input section of a relocatable object (its header already
  // holds its uncompressed size): -1 when merged data took its contents,
  // else its offset in the section.  Bad alignments are the object's error.
  int64_t add_input_section(Output_layout* layout, Relobj* object, unsigned shndx,
                            const char* name, const elf::Shdr& shdr, unsigned reloc_shndx,
                            bool have_sections_script);
  // Appends an input section of the given size and alignment; returns its
  // offset in the section.
  uint64_t add_input_section(Relobj* object, unsigned shndx, const char* name, uint64_t size,
                             uint64_t align);
  // Hands an SHF_MERGE input section to the merged data of its kind
  // (strings or constants, entry size, alignment), made on first use;
  // false when it is laid out as it is.
  bool add_merge_input_section(Relobj* object, unsigned shndx, uint64_t flags, uint64_t entsize,
                               uint64_t addralign, bool keeps_input_sections);
  // Settles where every piece of the section's merged data goes, which
  // then needs no address: symbols in it can take their values before the
  // section itself is placed.
  void settle_merged_data();
  // --stats: each merged data's counts, under the section's name.
  void print_merge_stats();
  // Every input section keeps its own entry in the list (the script's
  // sections and the ones other passes look at one by one).
  void set_always_keeps_input_sections() { always_keeps_input_sections_ = true; }
  bool always_keeps_input_sections() const { return always_keeps_input_sections_; }
  // Gaps in front of code: filled when the section is written, or listed.
  bool generates_code_fills_at_write_time() const { return code_fills_at_write_time_; }
  struct Fill {
    uint64_t offset;
    uint32_t length;
  };
  const std::vector<Fill>& fills() const { return fills_; }
  // Appends linker-made data.
  void add_output_section_data(Output_section_data* data);

  // The output address of an input offset of (object, shndx), through
  // the relaxed section standing for it when there is one.
  uint64_t output_address(Relobj* object, unsigned shndx, uint64_t offset) const;

  // Relaxed input sections: data that stands for an input section.
  void add_relaxed_input_section(Output_relaxed_input_section* relaxed);
  // Each given section takes the place of its plain input section.
  void convert_input_sections_to_relaxed_sections(
      const std::vector<Output_relaxed_input_section*>& relaxed);
  Output_relaxed_input_section* find_relaxed_input_section(const Relobj* object,
                                                           unsigned shndx) const;

  // Checkpoints for relaxation: the list and header fields before the
  // first pass, put back before each further pass.
  void save_states();
  void restore_states();
  void discard_states();
  // The address of the merged data that holds the merged input section
  // (object, shndx); false when no merged data of this section holds it.
  bool merged_data_start_address(Relobj* object, unsigned shndx, uint64_t* start) const;
  // The merged data of this section that holds (object, shndx), or null.
  const Output_section_data* merged_data_of(Relobj* object, unsigned shndx) const;

  struct Input {
    Input(Relobj* o, unsigned s, uint64_t off, uint64_t sz, uint64_t al, Output_section_data* d,
          bool r = false)
        : object(o), shndx(s), relaxed(r), offset(off), size(sz), align(al), data(d) {}
    Relobj* object;
    unsigned shndx;
    bool relaxed;  // data stands for the input section (object, shndx)
    uint64_t offset;
    uint64_t size;
    uint64_t align;
    Output_section_data* data;  // linker-made data or a relaxed section, else null
  };
  const std::vector<Input>& inputs() const { return inputs_; }
  // Takes every input section and piece of data out of the section, before
  // its size is final; the caller appends them again in its own order.
  std::vector<Input> take_input_sections();
  // Counts the takes: what was learnt from the list of inputs holds while
  // the count and the list's length stay as they were.
  uint32_t input_list_generation() const { return input_list_generation_; }
  // Appends one entry that take_input_sections gave, at its alignment; the
  // object learns the new offset of its input section.  Returns the offset.
  uint64_t append_input_entry(const Input& in);
  void reserve_inputs(size_t n) { inputs_.reserve(n); }
  // Takes the input section (object, shndx) out of the list, before the
  // section's size is final; the entries after it move up.  False when
  // the section does not hold it.
  bool remove_input_section(const Relobj* object, unsigned shndx);

  // Writes the section's header record.
  template <int size, bool big>
  void write_header(unsigned char* p, uint32_t name_offset) const;
  void set_final_data_size() override;
  // A compressed section may take a new name once its size is final.
  void set_name(const std::string& name) { name_ = name; }

 protected:
  void do_write(Output_image_file* of) override;
  uint64_t do_required_alignment() const override { return addralign_; }
  bool do_has_separate_load_address() const override { return has_load_address_; }
  uint64_t do_load_address() const override {
    if (!has_load_address_) report_internal_error(__FILE__, __LINE__, "do_load_address");
    return load_address_;
  }
  bool do_represents_section() const override { return true; }
  bool do_represents_section_type(uint32_t type) const override { return type_ == type; }
  bool do_represents_section_flag(uint64_t flags) const override { return (flags_ & flags) != 0; }
  Output_section* do_owning_output_section() override { return this; }
  const Output_section* do_owning_output_section() const override { return this; }
  unsigned do_out_shndx() const override {
    if (out_shndx_ == invalid_shndx) report_internal_error(__FILE__, __LINE__, "do_out_shndx");
    return out_shndx_;
  }
  void do_set_out_shndx(unsigned shndx) override {
    if (out_shndx_ != invalid_shndx && out_shndx_ != shndx)
      report_internal_error(__FILE__, __LINE__, "do_set_out_shndx");
    out_shndx_ = shndx;
  }
  void do_set_tls_offset(uint64_t tls_segment_address) override {
    tls_offset_ = address() - tls_segment_address;
  }
  uint64_t do_tls_offset() const override { return tls_offset_; }
  // The section's line, then a line for each input section and each piece
  // of linker-made data.
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  static constexpr unsigned invalid_shndx = ~0u;
  // take_free_space, or the end of the link with the retry status.
  uint64_t take_patch_space(uint64_t size, uint64_t alignment);
  std::string name_;
  uint32_t type_;
  uint64_t flags_;
  uint64_t entsize_ = 0;
  bool entsize_mixed_ = false;
  bool should_link_to_symtab_ = false;
  bool should_link_to_dynsym_ = false;
  bool needs_symtab_index_ = false;
  bool needs_dynsym_index_ = false;
  unsigned symtab_index_ = 0;
  unsigned dynsym_index_ = 0;
  uint32_t link_ = 0;
  const Output_section* link_section_ = nullptr;
  const Output_section* info_section_ = nullptr;
  const Global_symbol* info_symbol_ = nullptr;
  bool info_uses_section_index_ = false;
  bool info_is_value_ = false;
  uint32_t info_ = 0;
  uint64_t addralign_ = 1;
  uint64_t tls_offset_ = 0;
  uint64_t load_address_ = 0;
  bool has_load_address_ = false;
  unsigned out_shndx_ = invalid_shndx;
  unsigned order_ = 0;
  bool is_relro_ = false;
  bool has_fixed_layout_ = false;
  bool takes_update_input_ = false;
  Free_list free_list_;
  bool is_large_section_ = false;
  bool has_start_ = false;
  uint64_t start_ = 0;
  Program_segment* segment_ = nullptr;
  std::vector<Input> inputs_;
  uint32_t input_list_generation_ = 0;
  bool always_keeps_input_sections_ = false;
  // Entry size and SHF_MERGE | SHF_STRINGS as every input agrees on them;
  // they reach the header once a merged input came.
  bool has_merge_input_ = false;
  bool input_entsize_recorded_ = false;
  bool input_entsize_mixed_ = false;
  uint64_t input_entsize_ = 0;
  uint64_t input_merge_flags_ = 0;
  bool code_fills_at_write_time_ = false;
  std::vector<Fill> fills_;
  // The merged data of each kind: (strings, entry size, alignment).
  std::map<std::tuple<bool, uint64_t, uint64_t>, Output_section_data*> merge_data_;
  std::vector<std::unique_ptr<Output_section_data>> owned_merge_data_;
  // (object, index) of each relaxed entry.
  std::map<std::pair<const Relobj*, unsigned>, Output_relaxed_input_section*> relaxed_map_;
  // The list is copied only when a pass is about to rewrite it; else it
  // is cut back to its saved length.
  struct Checkpoint_output_section {
    uint64_t flags;
    uint64_t addralign;
    size_t input_count;
    bool has_copy = false;
    std::vector<Input> inputs;
  };
  std::unique_ptr<Checkpoint_output_section> checkpoint_;
};

// The three ELF header tables: word-aligned, sized from the layout.
class Output_header_data : public Output_data {
 protected:
  explicit Output_header_data(const Output_layout* layout) : layout_(layout) {}
  uint64_t do_required_alignment() const override;
  const Output_layout* layout_;
};

// The ELF file header.
class Output_file_header : public Output_header_data {
 public:
  Output_file_header(const Output_layout* layout, uint64_t entry)
      : Output_header_data(layout), entry_(entry) {}
  void set_entry(uint64_t entry) { entry_ = entry; }
  void set_final_data_size() override;

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  uint64_t entry_;
};

// The program header table.
class Output_segment_headers : public Output_header_data {
 public:
  explicit Output_segment_headers(const Output_layout* layout) : Output_header_data(layout) {}
  void set_final_data_size() override;

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;
};

// The section header table.
class Output_section_headers : public Output_header_data {
 public:
  explicit Output_section_headers(const Output_layout* layout) : Output_header_data(layout) {}
  void set_final_data_size() override;

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;
};

// SHT_SYMTAB_SHNDX contents; appended to by several relocation tasks.
class Output_symtab_xindex {
 public:
  void add(unsigned symndx, unsigned shndx) {
    Lock_guard hold(lock_);
    entries_.emplace_back(symndx, shndx);
  }
  std::vector<std::pair<unsigned, unsigned>> entries() const {
    Lock_guard hold(lock_);
    return entries_;
  }

 private:
  mutable Lock_handle lock_{Lock_handle::real_form};
  std::vector<std::pair<unsigned, unsigned>> entries_;
};

}  // namespace vantor

#endif
