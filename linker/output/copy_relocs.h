// Copy relocations: a reference from the executable to a data object of a
// shared object is resolved either by copying the object into the
// executable (a copy relocation, decided for references from read-only
// sections) or by a dynamic relocation at the reference, emitted once
// scanning is over unless the symbol was copied meanwhile.
#ifndef VANTOR_COPY_RELOCS_H
#define VANTOR_COPY_RELOCS_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "vantor.h"

namespace vantor {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_data;
class Output_data_space;
class Output_data_reloc_generic;
class Output_section;
class Relobj;

template <int sh_type, int size, bool big>
class Copy_reloc_manager {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  using Addend = std::conditional_t<size == 32, int32_t, int64_t>;

  explicit Copy_reloc_manager(unsigned copy_reloc_type) : copy_reloc_type_(copy_reloc_type) {}
  Copy_reloc_manager(const Copy_reloc_manager&) = delete;
  Copy_reloc_manager& operator=(const Copy_reloc_manager&) = delete;

  // For a relocation against a symbol a shared object defines: a copy when
  // the reference may not be patched at load time, else saved.
  void copy_reloc_or_save(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* sym,
                          Relobj* object, unsigned shndx, Output_section* output_section,
                          unsigned r_type, Address r_offset, Addend r_addend,
                          Output_data_reloc_generic* reloc_section);
  bool needs_copy_reloc(Global_symbol* sym, Relobj* object, unsigned shndx) const;
  void save_reloc(Global_symbol* sym, Relobj* object, unsigned shndx,
                  Output_section* output_section, unsigned r_type, Address r_offset,
                  Addend r_addend) {
    saved_.push_back(Saved_reloc{sym, r_type, object, shndx, output_section, r_offset,
                                 sh_type == elf::SHT_REL ? 0 : r_addend});
  }
  bool has_saved_relocs() const { return !saved_.empty(); }
  void make_copy_reloc(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* sym,
                       Relobj* object, Output_data_reloc_generic* reloc_section);
  void define_copied_symbol(Global_symbol_table* symtab, Global_symbol* sym, Output_data* space,
                            Address offset, Output_data_reloc_generic* reloc_section);
  // Emits the saved relocations whose symbol still comes from a shared
  // object; afterwards none is saved.
  void emit_saved_relocs(Output_data_reloc_generic* reloc_section);

  Output_data_space* dynbss() const { return dynbss_; }
  Output_data_space* dynrelro() const { return dynrelro_; }

 private:
  struct Saved_reloc {
    Global_symbol* sym;
    unsigned r_type;
    Relobj* object;
    unsigned shndx;
    Output_section* output_section;
    Address address;
    Addend addend;
  };

  std::vector<Saved_reloc> saved_;
  unsigned copy_reloc_type_;
  Output_data_space* dynbss_ = nullptr;
  Output_data_space* dynrelro_ = nullptr;
};

// The back ends' name for the manager.
template <int sh_type, int size, bool big>
using Copy_relocs = Copy_reloc_manager<sh_type, size, big>;

}  // namespace vantor

#endif
