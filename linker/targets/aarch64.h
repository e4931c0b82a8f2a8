// The AArch64 back end: the target of the LP64 (ELF class 64) and ILP32
// (ELF class 32) ABIs in both byte orders, its GOT, PLT and dynamic
// relocation sections.
#ifndef VANTOR_TARGETS_AARCH64_H
#define VANTOR_TARGETS_AARCH64_H

#include <cstdint>
#include <vector>

#include "copy_relocs.h"
#include "got.h"
#include "output.h"
#include "output_reloc.h"
#include "target.h"

namespace vantor {

class Global_symbol;
class Global_symbol_table;
class Output_layout;

// The keys under which symbols record their GOT entries.
enum AArch64_got_kind : unsigned {
  AARCH64_GOT_STANDARD = 0,
  AARCH64_GOT_TP_OFFSET = 1,
  AARCH64_GOT_MODULE_PAIR = 2,
  AARCH64_GOT_TLS_DESCRIPTOR = 3,
};

template <int size, bool big>
using AArch64_rela_section = Output_data_reloc<elf::SHT_RELA, true, size, big>;

// The PLT: a 32-byte first entry, 16-byte entries for symbols bound
// through .got.plt, then the entries of IFUNC symbols the link resolves
// through IRELATIVE relocations, then, when TLS descriptors are bound
// lazily, the 32-byte entry that resolves them.
template <int size, bool big>
class Output_data_plt_aarch64 : public Output_section_data_build {
 public:
  static constexpr unsigned first_entry_size = 32;
  static constexpr unsigned entry_size = 16;
  static constexpr unsigned tlsdesc_entry_size = 32;
  // .got.plt starts with three reserved words.
  static constexpr unsigned reserved_got_words = 3;

  Output_data_plt_aarch64(Output_layout* layout, Output_data_space* got_plt,
                          Output_data_space* got_irelative);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 Relobj* object, unsigned index);
  uint64_t plt_address_of_global(const Global_symbol* gsym) const;
  uint64_t plt_address_of_local(const Relobj* object, unsigned index) const;
  AArch64_rela_section<size, big>* rela_plt() const { return rela_; }
  AArch64_rela_section<size, big>* rela_irelative(Global_symbol_table* symtab,
                                                  Output_layout* layout);
  bool has_irelative_relocs() const { return irelative_rela_ != nullptr; }
  unsigned entry_count() const { return count_ + irelative_count_; }
  // The lazy TLS descriptors: their relocations (in .rela.plt), the
  // .got word the resolver entry jumps through, and that entry's offset.
  AArch64_rela_section<size, big>* rela_tlsdesc(Output_layout* layout);
  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != ~0u; }
  void set_tlsdesc_got_offset(Output_data* got, unsigned offset) {
    tlsdesc_got_ = got;
    tlsdesc_got_offset_ = offset;
    update_size();
  }
  unsigned tlsdesc_got_offset() const { return tlsdesc_got_offset_; }
  uint64_t tlsdesc_entry_offset() const {
    return first_entry_size + uint64_t{entry_size} * (count_ + irelative_count_);
  }
  unsigned ordinary_count() const { return count_; }

 protected:
  void do_write(Output_image_file* of) override;

 private:
  struct Irelative {
    Global_symbol* gsym;
    Relobj* object;
    unsigned index;
  };
  bool is_irelative_entry(const Global_symbol* gsym) const;
  void update_size() {
    set_current_data_size(tlsdesc_entry_offset() + (has_tlsdesc_entry() ? tlsdesc_entry_size : 0));
  }

  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  AArch64_rela_section<size, big>* rela_;
  AArch64_rela_section<size, big>* irelative_rela_ = nullptr;
  AArch64_rela_section<size, big>* tlsdesc_rela_ = nullptr;
  Output_data* tlsdesc_got_ = nullptr;
  unsigned tlsdesc_got_offset_ = ~0u;
  std::vector<Irelative> irelative_;
  unsigned count_ = 0;
  unsigned irelative_count_ = 0;
};

}  // namespace vantor

#endif
