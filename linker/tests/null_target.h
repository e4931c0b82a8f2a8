// A target of tests: a back end with no relocation work of its own.
#ifndef VANTOR_TESTS_NULL_TARGET_H
#define VANTOR_TESTS_NULL_TARGET_H

#include "target.h"

namespace vantor {

// Stands in for a real back end where a test needs a target object but no relocation processing.
// The overridden hooks have empty bodies, so scanning records nothing in the symbol table, layout
// or relocation plan, and applying leaves the section bytes as they were. The aliases are needed
// because names from a base that depends on template parameters are not found unqualified.
template <int size, bool big>
class Null_relocs_target : public Sized_target<size, big> {
 public:
  using Base = Sized_target<size, big>;
  using Object_type = typename Base::Object_type;
  using Context = typename Base::Context;
  using Address = typename Base::Address;
  // Only hands the description on; the class adds no state of its own.
  explicit Null_relocs_target(const Target_description* d) : Base(d) {}
  // override ties each signature to the base class, so a changed parameter there stops the build
  // here.
  void gc_process_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override {}
  void scan_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                   const unsigned char*, size_t, Output_section*, bool, size_t,
                   const unsigned char*) override {}
  void relocate_section(const Context*, unsigned, const unsigned char*, size_t, Output_section*,
                        bool, unsigned char*, Address, uint64_t,
                        const Reloc_symbol_overrides*) override {}
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned,
                               unsigned, const unsigned char*, size_t, Output_section*, bool,
                               size_t, const unsigned char*, Relocatable_reloc_plan*) override {}
  void emit_relocs_scan(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                        const unsigned char*, size_t, Output_section*, bool, size_t,
                        const unsigned char*, Relocatable_reloc_plan*) override {}
  // Writes no output relocations: the buffers passed in keep their contents.
  void relocate_relocs(const Context*, unsigned, const unsigned char*, size_t, Output_section*,
                       uint64_t, unsigned char*, Address, uint64_t, unsigned char*,
                       uint64_t) override {}
};

}  // namespace vantor

#endif
