// The global offset table: address-sized words filled with symbol values,
// PLT addresses, TLS offsets and constants when the output is written.
#ifndef VANTOR_GOT_H
#define VANTOR_GOT_H

#include <cstdint>
#include <vector>

#include "free_list.h"
#include "output.h"
#include "vantor.h"

namespace vantor {

class Global_symbol;
class Relobj;
class Output_data_reloc_generic;

// One GOT entry; its offset is its position in the table.
class Got_entry {
 public:
  static constexpr uint32_t max_local_index = 0x7ffffffc;
  static constexpr uint32_t reserved_code = 0x7ffffffd;
  static constexpr uint32_t constant_code = 0x7ffffffe;
  static constexpr uint32_t global_code = 0x7fffffff;

  // A word the dynamic loader fills.
  Got_entry() : local_index_(reserved_code), use_plt_or_tls_(false) { value_.constant = 0; }
  Got_entry(Global_symbol* symbol, bool use_plt) : local_index_(global_code), use_plt_or_tls_(use_plt) {
    value_.symbol = symbol;
  }
  Got_entry(Relobj* object, unsigned index, bool use_plt_or_tls, uint64_t addend = 0)
      : local_index_(index), use_plt_or_tls_(use_plt_or_tls), addend_(addend) {
    if (index > max_local_index) report_internal_error(__FILE__, __LINE__, "Got_entry");
    value_.object = object;
  }
  explicit Got_entry(uint64_t constant) : local_index_(constant_code), use_plt_or_tls_(false) {
    value_.constant = constant;
  }

  // The entry's word at table index `i`.
  template <int size, bool big>
  uint64_t compute(unsigned i) const;
  // A word the dynamic loader fills, which an update of an output in place
  // leaves as the output holds it.
  bool is_reserved() const { return local_index_ == reserved_code; }

 private:
  // A local symbol's entry, from an object of `size` bits.
  template <int size, bool big>
  uint64_t local_value(unsigned i) const;

  union {
    Global_symbol* symbol;
    Relobj* object;
    uint64_t constant;
  } value_;
  uint32_t local_index_ : 31;
  uint32_t use_plt_or_tls_ : 1;
  uint64_t addend_ = 0;
};

// What code that knows no word size asks of a GOT.
class Output_data_got_base : public Output_section_data_build {
 public:
  explicit Output_data_got_base(unsigned word)
      : Output_section_data_build(word), word_size_(word) {}
  // An incremental update takes entry `i` out of the free slots.
  void claim_got_slot(unsigned i) { do_claim_got_slot(i); }
  unsigned word_size() const { return word_size_; }

 protected:
  virtual void do_claim_got_slot(unsigned i) = 0;

 private:
  unsigned word_size_;
};

template <int size, bool big>
class Output_data_got : public Output_data_got_base {
 public:
  static constexpr unsigned word = size / 8;

  Output_data_got() : Output_data_got_base(word) {}
  // The table of an incremental update: its old size, every word reserved
  // and free; new entries take free words and the table never grows.
  explicit Output_data_got(uint64_t data_size);
  ~Output_data_got() override;

  bool add_entry_for_global(Global_symbol* symbol, unsigned got_type);
  bool add_plt_entry_for_global(Global_symbol* symbol, unsigned got_type);
  bool add_entry_for_local(Relobj* object, unsigned index, unsigned got_type);
  bool add_entry_for_local_with_addend(Relobj* object, unsigned index, unsigned got_type,
                                       uint64_t addend);
  bool add_plt_entry_for_local(Relobj* object, unsigned index, unsigned got_type);

  // Entries that the dynamic loader fills: reserved words, each with the
  // dynamic relocation that points at it.
  void add_entry_for_global_with_reloc(Global_symbol* symbol, unsigned got_type,
                                       Output_data_reloc_generic* rel, unsigned r_type);
  // A pair; the second relocation only when r_type_2 is not 0.
  void add_pair_for_global_with_relocs(Global_symbol* symbol, unsigned got_type,
                                       Output_data_reloc_generic* rel, unsigned r_type_1,
                                       unsigned r_type_2);
  void add_entry_for_local_with_reloc(Relobj* object, unsigned index, unsigned got_type,
                                      Output_data_reloc_generic* rel, unsigned r_type) {
    add_entry_for_local_with_reloc_and_addend(object, index, got_type, rel, r_type, 0);
  }
  void add_entry_for_local_with_reloc_and_addend(Relobj* object, unsigned index,
                                                 unsigned got_type,
                                                 Output_data_reloc_generic* rel,
                                                 unsigned r_type, uint64_t addend);
  // A reserved word relocated against the section symbol of input section
  // shndx's output section, then the local symbol's value.
  void add_pair_for_local_with_reloc(Relobj* object, unsigned index, unsigned shndx,
                                     unsigned got_type, Output_data_reloc_generic* rel,
                                     unsigned r_type) {
    add_pair_for_local_with_reloc_and_addend(object, index, shndx, got_type, rel, r_type, 0);
  }
  void add_pair_for_local_with_reloc_and_addend(Relobj* object, unsigned index, unsigned shndx,
                                                unsigned got_type,
                                                Output_data_reloc_generic* rel,
                                                unsigned r_type, uint64_t addend);
  // A reserved word relocated without symbol, then the TLS symbol's offset.
  void add_tls_pair_for_local(Relobj* object, unsigned index, unsigned got_type,
                              Output_data_reloc_generic* rel, unsigned r_type);
  unsigned add_constant(uint64_t constant) { return add_got_entry(Got_entry(constant)); }
  unsigned add_constant_pair(uint64_t first, uint64_t second) {
    return add_got_entry_pair(Got_entry(first), Got_entry(second));
  }
  // Appends, or in a table of fixed size takes a free word (two adjacent
  // ones for a pair); none left ends the link for a full relink.
  unsigned add_got_entry(Got_entry entry);
  unsigned add_got_entry_pair(Got_entry first, Got_entry second);
  // An incremental update keeps word `i` of the old table for the key: the
  // word leaves the free list and its offset is recorded; the entry stays
  // as it is.
  void claim_local_entry(unsigned i, Relobj* object, unsigned index, unsigned got_type);
  void claim_global_entry(unsigned i, Global_symbol* symbol, unsigned got_type);
  void replace_got_entry(unsigned i, Got_entry entry);
  void replace_constant(unsigned i, uint64_t constant) { replace_got_entry(i, Got_entry(constant)); }

  unsigned num_entries() const { return static_cast<unsigned>(entries_.size()); }
  unsigned last_got_offset() const { return (num_entries() - 1) * word; }
  unsigned entry_offset(unsigned i) const { return i * word; }
  void set_got_size() { set_current_data_size(uint64_t{num_entries()} * word); }
  // The GOT bytes an incremental update may still give out.
  Free_list* free_list() { return &free_list_; }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;
  void do_claim_got_slot(unsigned i) override;

 private:
  bool add_local(Relobj* object, unsigned index, unsigned got_type, bool flag, uint64_t addend);
  std::vector<Got_entry> entries_;
  Free_list free_list_;
};

}  // namespace vantor

#endif
