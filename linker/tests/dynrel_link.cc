// The linker with a small stand-in back end for dynamic linking: once every
// input is read it makes .rel.dyn and .got and feeds them the way a back
// end's relocation scan does, then the link goes on as usual.
//
// The first object must have .text and .data.  VANTOR_COPY names a data
// symbol of a shared object referenced from .text (read-only: copied,
// unless -z nocopyreloc) and from .data at offset 4; VANTOR_SAVE one
// referenced from .data at offset 0 (writable: a dynamic relocation);
// VANTOR_GOT one that gets a GOT entry filled by the loader.  The word at
// .data offset 8 gets a relative relocation.  VANTOR_EXPORT instead only
// asks for a .dynsym entry of the symbol it names.
#include <cstdlib>

#include "copy_relocs.h"
#include "got.h"
#include "layout.h"
#include "object.h"
#include "output_reloc.h"
#include "parameters.h"
#include "phases.h"
#include "symbols.h"

#define main vantor_linker_main
#include "../main.cc"
#undef main

namespace {

using namespace vantor;

unsigned section_named(Relobj* object, const char* name) {
  for (unsigned i = 1; i < object->shnum(); ++i)
    if (object->do_section_name(i) == name) return i;
  return 0;
}

Global_symbol* symbol_from(Global_symbol_table* symtab, const char* variable) {
  const char* name = getenv(variable);
  return name != nullptr ? symtab->find_symbol(name, nullptr) : nullptr;
}

void observe(Input_object_list* objects, Global_symbol_table* symtab, Output_layout* layout) {
  // VANTOR_EXPORT: a symbol a relocation would put into .dynsym.
  if (Global_symbol* exported = symbol_from(symtab, "VANTOR_EXPORT")) {
    exported->set_needs_dynamic_entry();
    return;
  }
  if (objects->relobjs().empty()) return;
  Relobj* object = objects->relobjs().front();
  unsigned text = section_named(object, ".text"), data = section_named(object, ".data");
  if (text == 0 || data == 0) return;
  Output_section* text_os = object->output_section(text);
  Output_section* data_os = object->output_section(data);

  auto* reldyn = new Output_data_reloc<elf::SHT_REL, true, 32, false>(
      parameters->options().combreloc());
  layout->add_owned_data(reldyn);
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, reldyn,
                                    SO_DYN_RELOCS, false);
  auto* got = new Output_data_got<32, false>();
  layout->add_owned_data(got);
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                                    got, SO_RELRO_LAST, true);
  static Copy_reloc_manager<elf::SHT_REL, 32, false> copies(elf::R_ARM_COPY);

  if (Global_symbol* saved = symbol_from(symtab, "VANTOR_SAVE"))
    copies.copy_reloc_or_save(symtab, layout, saved, object, data, data_os, elf::R_ARM_ABS32, 0,
                              0, reldyn);
  if (Global_symbol* copied = symbol_from(symtab, "VANTOR_COPY")) {
    copies.copy_reloc_or_save(symtab, layout, copied, object, data, data_os, elf::R_ARM_ABS32, 4,
                              0, reldyn);
    copies.copy_reloc_or_save(symtab, layout, copied, object, text, text_os, elf::R_ARM_ABS32,
                              0, 0, reldyn);
  }
  reldyn->add_relative_without_symbol(elf::R_ARM_RELATIVE, data_os, object, data, 8);
  if (Global_symbol* entry = symbol_from(symtab, "VANTOR_GOT")) {
    got->add_constant(0);
    got->add_entry_for_global_with_reloc(entry, 0, reldyn, elf::R_ARM_GLOB_DAT);
  }
  copies.emit_saved_relocs(reldyn);
  layout->add_target_dynamic_tags(true, got, nullptr, reldyn, true, false);
}

}  // namespace

int main(int argc, char** argv) {
  vantor::input_phase_observer = observe;
  return vantor_linker_main(argc, argv);
}
