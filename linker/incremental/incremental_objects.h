// The inputs of an incremental update that did not change since the base
// link: objects made from what the base recorded about them, so that their
// files are not read again.  Their sections stay where the base has them.
#ifndef VANTOR_INCREMENTAL_OBJECTS_H
#define VANTOR_INCREMENTAL_OBJECTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"
#include "dynobj.h"
#include "incremental_base.h"
#include "object.h"

namespace vantor {

// An archive of the base, answering for its name, time stamp and the
// symbols of its map whose members the base link left out.
class Incremental_library : public Library_base {
 public:
  Incremental_library(std::string name, unsigned input_index, const Incremental_binary* base)
      : Library_base(nullptr), name_(std::move(name)), input_index_(input_index), base_(base) {}

  std::string do_library_filename() const override { return name_; }
  std::pair<int64_t, int64_t> do_library_mtime() override {
    return base_->recorded_mtime(input_index_);
  }
  void do_visit_unused_symbols(Symbol_visitor_base* visitor) override {
    for (const std::string& name : unused_) visitor->visit(name.c_str());
  }
  void load_unused_symbols() { base_->recorded_unused_symbols(input_index_, &unused_); }
  const std::vector<std::string>& unused_symbols() const { return unused_; }
  // Once `archive`, the file read again, has given the members the update
  // asks for: its symbols whose members are still left out.
  void keep_unused_of(Library_base* archive);
  unsigned input_index() const { return input_index_; }
  bool reported() const { return reported_; }
  void set_reported() { reported_ = true; }

 private:
  std::string name_;
  unsigned input_index_;
  const Incremental_binary* base_;
  std::vector<std::string> unused_;
  bool reported_ = false;
};

// What the objects of unchanged inputs share, over the object kind they
// are (Sized_relobj or Dynobj): the base they come from, their recorded
// input index and global symbols, and the operations that only a file
// read again would answer, which never happen for them.
template <class Kind, int size, bool big>
class Unchanged_input : public Kind {
 public:
  using E = elf::Endian<big>;
  using R = elf::Records<size, big>;
  using Base = Sized_incremental_binary<size, big>;

  Unchanged_input(const std::string& name, Base* base, unsigned input_index)
      : Kind(name, nullptr, 0), base_(base), input_index_(input_index) {
    if (input_index >= base->input_count())
      report_internal_error(__FILE__, __LINE__, "input_file_offset");
  }

  int elfsize() const override { return size; }
  bool is_big_endian() const override { return big; }
  bool is_unchanged_input() const override { return true; }
  std::pair<int64_t, int64_t> do_input_file_mtime() override {
    return base_->recorded_mtime(input_index_);
  }
  void do_read_symbols(Read_symbols_result*) override {
    report_internal_error(__FILE__, __LINE__, "do_read_symbols");
  }
  Member_inclusion do_should_include_member(Global_symbol_table*, Output_layout*,
                                            Read_symbols_result*, std::string*) override {
    report_internal_error(__FILE__, __LINE__, "do_should_include_member");
  }
  void do_for_all_global_symbols(Read_symbols_result*, Symbol_visitor_base*) override {}
  elf::Shdr do_section_header(unsigned) override {
    report_internal_error(__FILE__, __LINE__, "do_section_header");
  }
  uint64_t do_section_flags(unsigned) override {
    report_internal_error(__FILE__, __LINE__, "do_section_flags");
  }
  Extended_shndx_table* do_initialize_xindex() override {
    report_internal_error(__FILE__, __LINE__, "do_initialize_xindex");
  }
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &globals_; }
  unsigned input_index() const { return input_index_; }

 protected:
  Base* base_;
  unsigned input_index_;
  std::vector<Global_symbol*> globals_;
  uint32_t defined_count_ = 0;
};

// An unchanged relocatable object or archive member.
template <int size, bool big>
class Sized_relobj_incr : public Unchanged_input<Sized_relobj<size, big>, size, big> {
 public:
  using typename Unchanged_input<Sized_relobj<size, big>, size, big>::E;
  using typename Unchanged_input<Sized_relobj<size, big>, size, big>::R;
  using typename Unchanged_input<Sized_relobj<size, big>, size, big>::Base;

  Sized_relobj_incr(const std::string& name, Base* base, unsigned input_index);

  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_result* rd) override;
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                      Output_layout* layout) override;
  const unsigned char* do_section_contents(unsigned shndx, uint64_t* length, bool cache) override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;
  std::string do_section_name(unsigned shndx) override;

  // The offsets come from the base.
  void set_output_section_offset(unsigned, uint64_t) override {}

  unsigned local_symbol_count() const override { return static_cast<unsigned>(locals_.size()); }
  unsigned output_local_symbol_count() const override { return local_symbol_count(); }
  void do_count_local_symbols(String_intern_pool* pool, String_intern_pool* dynpool) override;
  // The names went to the output's pool as they were counted.
  void do_merge_local_symbol_names(const String_intern_pool*, String_intern_pool*,
                                   const String_intern_pool*, String_intern_pool*,
                                   std::vector<String_intern_pool::Key>*) override {}
  unsigned do_finalize_local_symbols(unsigned index, uint64_t offset,
                                     Global_symbol_table* symtab) override;
  unsigned do_renumber_local_symbols(unsigned index, uint64_t offset) override {
    return do_finalize_local_symbols(index, offset, nullptr);
  }
  unsigned do_set_local_dynsym_indexes(unsigned index) override { return index; }
  unsigned do_set_local_dynsym_offset(uint64_t) override { return 0; }
  // Where the local symbols lie in the contents of this link's .symtab
  // (the base's until they are finalized).
  uint32_t local_symbols_file_offset() const { return local_offset_; }
  // The local symbols are written by do_relocate.
  void write_local_symbols(Output_image_file*, const String_intern_pool*,
                           const String_intern_pool*, Output_symtab_xindex*,
                           Output_symtab_xindex*, uint64_t) override {}
  void do_layout_deferred_sections(Output_layout*) override {}
  // Laid out from the base's records in one pass, with nothing saved for a
  // second.
  void forget_first_pass_placements() override {}
  void drop_saved_section_data() override {}
  void do_read_relocs(Reloc_section_set*) override {}
  void do_gc_process_relocs(Global_symbol_table*, Output_layout*, Reloc_section_set*) override {
    report_internal_error(__FILE__, __LINE__, "do_gc_process_relocs");
  }
  void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                      Reloc_section_set* set) override;
  void do_relocate(Global_symbol_table* symtab, Output_layout* layout,
                   Output_image_file* of) override;

  // A local symbol that owns a GOT word of the base, with the value that
  // word holds, for the dynamic relocations of the word kept.
  void keep_base_local_value(unsigned index, uint64_t value, bool is_tls) {
    if (index >= this->local_values_.size()) this->local_values_.resize(index + 1);
    Local_symbol_value<size>& lv = this->local_values_[index];
    lv.set_output_value(static_cast<typename Local_symbol_value<size>::Address>(value));
    if (is_tls) lv.set_is_tls_symbol();
  }

  // Once scanned: the relocations the base recorded against this object's
  // globals, for each global its count, and each of them in the order of
  // the globals, in the section of the new output that holds its place.
  const std::vector<uint32_t>& global_reloc_counts() const { return reloc_counts_; }
  struct Stored_reloc {
    unsigned type;
    Output_section* section;
    uint64_t offset;
    int64_t addend;
  };
  Stored_reloc stored_reloc(uint32_t k) const;
  // Where those records are in the base's section: the first one's index
  // there (meaningful when there are any) and their number.
  uint64_t stored_first_index() const { return first_reloc_offset_ / reloc_record; }
  uint32_t stored_count() const { return reloc_count_; }
  // Records [from, from + count) of them written at `to` as the new
  // information has them: the base's, in the section's new index.
  void write_stored_relocs(uint64_t from, uint64_t count, unsigned char* to) const;

 private:
  static constexpr unsigned A = size / 8;
  static constexpr unsigned section_record = 8 + 2 * A;
  static constexpr unsigned global_record = 20;
  static constexpr unsigned reloc_record = 8 + 2 * A;
  static constexpr uint64_t invalid_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};

  struct Kept_local_symbol {
    uint64_t value;
    const char* name;
    uint32_t symbol_size;
    // The ELF type in the top 4 bits; below, a section index of the base
    // (past SHN_LORESERVE when its extended index table gave it), or a
    // special index k as special_shndx | k.
    uint32_t shndx_and_type;
  };
  static constexpr uint32_t special_shndx = 0x0fff0000;

  // The block's counts and records, each checked against the section.
  uint32_t block_word(unsigned at) const { return base_->inputs_word(info_ + at); }
  uint32_t section_count() const { return block_word(0); }
  uint32_t global_count() const { return block_word(4); }
  uint64_t section_record_at(uint32_t k) const { return info_ + 32 + uint64_t{section_record} * k; }
  uint64_t global_record_at(uint32_t k) const {
    return section_record_at(section_count()) + uint64_t{global_record} * k;
  }
  const unsigned char* inputs_bytes(uint64_t at) const {
    return base_->file().data() + base_->inputs().offset + at;
  }
  // The new index of a section of the base; SHN_UNDEF for one that this
  // output does not carry over.
  unsigned new_section_index(unsigned base_shndx) const;
  // The base's record k of them, where it lies in the image now.
  const unsigned char* stored_record(uint64_t k) const;
  // The section of the new output a stored record's section index names.
  Output_section* stored_section(unsigned shndx) const;

  using Unchanged_input<Sized_relobj<size, big>, size, big>::base_;
  using Unchanged_input<Sized_relobj<size, big>, size, big>::globals_;
  using Unchanged_input<Sized_relobj<size, big>, size, big>::defined_count_;
  uint16_t flags_word_;
  uint64_t info_;
  unsigned first_local_index_ = 0;
  uint32_t local_offset_ = 0;
  uint64_t first_reloc_offset_ = ~uint64_t{0};
  uint32_t reloc_count_ = 0;
  std::vector<uint32_t> reloc_counts_;
  // The globals with relocations whose symbols were undefined when added,
  // a bit each.
  std::vector<uint64_t> unsettled_;
  std::vector<Kept_local_symbol> locals_;
};

// An unchanged shared library: the symbols the base took from it, or
// referred to in it, and the copy relocations it needed.
template <int size, bool big>
class Sized_incr_dynobj : public Unchanged_input<Dynobj, size, big> {
 public:
  using typename Unchanged_input<Dynobj, size, big>::E;
  using typename Unchanged_input<Dynobj, size, big>::R;
  using typename Unchanged_input<Dynobj, size, big>::Base;

  Sized_incr_dynobj(const std::string& name, Base* base, unsigned input_index);

  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_result*) override {}
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                      Output_layout* layout) override;
  const unsigned char* do_section_contents(unsigned, uint64_t*, bool) override {
    report_internal_error(__FILE__, __LINE__, "do_section_contents");
  }
  std::string do_section_name(unsigned) override {
    report_internal_error(__FILE__, __LINE__, "do_section_name");
  }
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;

 private:
  using Unchanged_input<Dynobj, size, big>::base_;
  using Unchanged_input<Dynobj, size, big>::globals_;
  using Unchanged_input<Dynobj, size, big>::defined_count_;
  uint64_t info_;
};

// The object that stands for unchanged recorded input `input_index` of
// `base`: a shared library's, or an object's or archive member's.
Object* make_sized_incremental_object(Incremental_binary* base, unsigned input_index,
                                      unsigned input_type);

}  // namespace vantor

#endif
