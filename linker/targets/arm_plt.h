// The ARM GOT and PLT: the table words, the three PLT kinds and their
// instruction words.
#ifndef VANTOR_TARGETS_ARM_PLT_H
#define VANTOR_TARGETS_ARM_PLT_H

#include <cstdint>
#include <vector>

#include "got.h"
#include "output.h"
#include "output_reloc.h"

namespace vantor {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

// SHT_REL entries have no addend field, so an addend has to be stored in the relocated word
// itself, as the PLT does for IRELATIVE.
template <bool big>
using Arm_reloc_section = Output_data_reloc<elf::SHT_REL, true, 32, big>;

// GOT entry types.
enum Arm_got_type : unsigned {
  GOT_TYPE_STANDARD = 0,
  GOT_TYPE_TLS_OFFSET = 2,
  GOT_TYPE_TLS_PAIR = 3,
};

// Adds to the plain GOT a list of TLS words whose values are known only after layout. They are
// recorded while relocations are scanned and computed in do_write, which accepts such records only
// in a static link.
template <bool big>
class Arm_output_data_got : public Output_data_got<32, big> {
 public:
  Arm_output_data_got(Global_symbol_table* symtab, Output_layout* layout)
      : symtab_(symtab), layout_(layout) {}

  // A TLS word of a static link, filled when the GOT is written.
  void add_static_reloc(unsigned got_offset, unsigned r_type, Global_symbol* gsym) {
    static_relocs_.push_back(Static_reloc{got_offset, r_type, true, gsym, nullptr, 0});
  }
  void add_static_reloc(unsigned got_offset, unsigned r_type, Relobj* object, unsigned index) {
    static_relocs_.push_back(Static_reloc{got_offset, r_type, false, nullptr, object, index});
  }
  void do_write(Output_image_file* of) override;

 private:
  struct Static_reloc {
    // Byte offset from the start of this GOT; the whole word must lie within its data size.
    unsigned got_offset;
    // Only R_ARM_TLS_DTPOFF32 and R_ARM_TLS_TPOFF32 are handled; another type stops the link when
    // the GOT is written.
    unsigned r_type;
    // Selects the fields in use: gsym when true, object and index when false.
    bool is_global;
    Global_symbol* gsym;
    Relobj* object;
    unsigned index;
  };
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  std::vector<Static_reloc> static_relocs_;
};

// Holds the counting, addressing and writing common to all PLT kinds; a derived class supplies
// only sizes and instruction words. The order is the first entry, the ordinary entries, then the
// IRELATIVE ones, each entry owning one GOT word.
template <bool big>
class Output_data_plt_arm : public Output_section_data_build {
 public:
  Output_data_plt_arm(Output_layout* layout, uint64_t alignment, Arm_output_data_got<big>* got,
                      Output_data_space* got_plt, Output_data_space* got_irelative);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IRELATIVE entry for a local IFUNC symbol; its PLT offset.
  unsigned add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 Relobj* object, unsigned index);
  uint64_t address_for_global(const Global_symbol* gsym) const;
  uint64_t address_for_local(const Relobj* object, unsigned index) const;
  Arm_reloc_section<big>* rel_irelative(Global_symbol_table* symtab, Output_layout* layout);
  Arm_reloc_section<big>* rel_plt() const { return rel_; }

  // The special first entry is not counted.
  unsigned entry_count() const { return count_ + irelative_count_; }
  unsigned first_plt_entry_offset() const { return do_first_plt_entry_offset(); }
  unsigned get_plt_entry_size() const { return do_plt_entry_size(); }

  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** PLT");
  }

 protected:
  uint64_t do_required_alignment() const override { return alignment_; }
  // Also the size of the first entry, as ordinary entries start right behind it.
  virtual unsigned do_first_plt_entry_offset() const = 0;
  // Must stay constant for one output, because offsets are computed as a count times this size.
  virtual unsigned do_plt_entry_size() const = 0;
  // Here and in do_fill_plt_entry, got is the address of the PLT's own GOT part, where the
  // reserved words begin, and not that of .got.
  virtual void do_fill_first_plt_entry(unsigned char* view, uint32_t got, uint32_t plt) = 0;
  virtual void do_fill_plt_entry(unsigned char* view, uint32_t got, uint32_t plt,
                                 uint32_t got_offset, uint32_t plt_offset) = 0;
  // Instruction words are little endian in a --be8 output.
  static void put_insn(unsigned char* p, uint32_t w);
  static void put_data(unsigned char* p, uint32_t w);

 private:
  struct Irelative {
    Global_symbol* gsym;
    Relobj* object;
    unsigned index;
    bool is_global;
  };
  bool is_irelative_entry(const Global_symbol* gsym) const;
  // Must follow each change of either count, before layout fixes the size. It calls pure virtual
  // methods, so the base constructor cannot use it.
  void update_size() {
    this->set_current_data_size(do_first_plt_entry_offset() +
                                uint64_t{count_ + irelative_count_} * do_plt_entry_size());
  }

  uint64_t alignment_;
  Arm_reloc_section<big>* rel_;
  // Borrowed from the target on the first IRELATIVE entry; null until then.
  Arm_reloc_section<big>* irelative_rel_ = nullptr;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  unsigned count_ = 0;
  unsigned irelative_count_ = 0;
  // Record i describes PLT entry count_ + i, so the order of insertion must be kept.
  std::vector<Irelative> irelative_data_;
};

// Short entries of 12 bytes (or 16 with --long-plt) after the standard
// first entry; or the Native Client kind.
template <bool big>
Output_data_plt_arm<big>* make_arm_plt(Output_layout* layout, Arm_output_data_got<big>* got,
                                       Output_data_space* got_plt,
                                       Output_data_space* got_irelative, bool nacl);

}  // namespace vantor

#endif
