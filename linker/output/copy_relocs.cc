// Copy relocations.
#include "copy_relocs.h"

#include "diagnostics.h"
#include "dynobj.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "parameters.h"
#include "symbols.h"

namespace vantor {

namespace {

// Decides, for a reference to a symbol in a shared object, between copying the symbol's data into
// the output and keeping a dynamic relocation for later. copy_reloc_or_save() makes the choice;
// make_copy_reloc() reserves aligned space in one of two shared areas and redefines the symbol
// there. References not copied wait in saved_ until emit_saved_relocs(), which must run after the
// scan has settled which symbols were copied.
bool defined_in_shared_object(const Global_symbol* sym) {
  return sym->origin() == ORIGIN_OBJECT && sym->object()->is_dynamic();
}

}  // namespace

template <int sh_type, int size, bool big>
void Copy_reloc_manager<sh_type, size, big>::copy_reloc_or_save(
    Global_symbol_table* symtab, Output_layout* layout, Global_symbol* sym, Relobj* object,
    unsigned shndx, Output_section* output_section, unsigned r_type, Address r_offset,
    Addend r_addend, Output_data_reloc_generic* reloc_section) {
  if (needs_copy_reloc(sym, object, shndx))
    make_copy_reloc(symtab, layout, sym, object, reloc_section);
  else
    save_reloc(sym, object, shndx, output_section, r_type, r_offset, r_addend);
}

template <int sh_type, int size, bool big>
bool Copy_reloc_manager<sh_type, size, big>::needs_copy_reloc(Global_symbol* sym,
                                                              Relobj* object,
                                                              unsigned shndx) const {
  // The order of tests matters little, but each false result means the reference is saved. A
  // zero-sized symbol has no bytes to copy, and a writable section can be patched in place at run
  // time.
  if (!parameters->options().copyreloc()) return false;
  if (static_cast<Sized_global_symbol<size>*>(sym)->symsize() == 0) return false;
  return (object->do_section_flags(shndx) & elf::SHF_WRITE) == 0;
}

template <int sh_type, int size, bool big>
void Copy_reloc_manager<sh_type, size, big>::make_copy_reloc(
    Global_symbol_table* symtab, Output_layout* layout, Global_symbol* sym, Relobj* object,
    Output_data_reloc_generic* reloc_section) {
  const General_options& options = parameters->options();
  if (!options.copyreloc() || !defined_in_shared_object(sym))
    report_internal_error(__FILE__, __LINE__, "make_copy_reloc");
  Object* dynobj = sym->object();
  // The link is marked as failed, yet the work goes on so that further errors can be reported.
  if (sym->shared_definition_protected())
    link_error(_("%s: cannot make copy relocation for protected symbol '%s', defined in %s"),
               object->name().c_str(), sym->name(), dynobj->name().c_str());
  auto* sized = static_cast<Sized_global_symbol<size>*>(sym);
  uint64_t symsize = sized->symsize();
  bool ordinary;
  unsigned shndx = sym->shndx(&ordinary);
  if (!ordinary) report_internal_error(__FILE__, __LINE__, "make_copy_reloc");

  uint64_t align = 1;
  bool is_relro = false;
  if (shndx >= dynobj->shnum()) {
    // A broken shared object: the copy gets no more than byte alignment.
    dynobj->report_error(_("symbol %s has bad section index %u"), sym->name(), shndx);
  } else {
    // The scan tasks run one at a time; the header and name come through
    // cached views, which need no lock of the library's file.
    elf::Shdr shdr = dynobj->do_section_header(shndx);
    align = shdr.sh_addralign;
    // Data that the library keeps in a writable .data.rel.ro goes to the relro area, so the copy
    // can become read-only again after relocation.
    is_relro = options.relro() && (shdr.sh_flags & elf::SHF_WRITE) != 0 &&
               dynobj->do_section_name(shndx) == ".data.rel.ro";
  }

  // Zero would make the mask below all ones and leave the loop halving 0 forever for a nonzero
  // value.
  if (align == 0) align = 1;
  uint64_t value = sized->value();
  while ((value & (align - 1)) != 0) align >>= 1;
  dynobj->set_is_needed();

  // A reference to the member pointer, so the space created for the first symbol is reused by
  // later ones.
  Output_data_space*& space = is_relro ? dynrelro_ : dynbss_;
  if (space == nullptr) {
    space = static_cast<Output_data_space*>(layout->add_owned_data(
        new Output_data_space(align, is_relro ? "** dynrelro" : "** dynbss")));
    if (is_relro)
      layout->place_output_section_data(".data.rel.ro", elf::SHT_PROGBITS,
                                        elf::SHF_WRITE | elf::SHF_ALLOC, space, SO_RELRO, false);
    else
      layout->place_output_section_data(".bss", elf::SHT_NOBITS,
                                        elf::SHF_WRITE | elf::SHF_ALLOC, space, SO_BSS, false);
  }
  if (space->addralign() < align) space->set_space_alignment(align);
  // Rounds the end of the space up to the alignment: size 13 with alignment 8 gives 20 / 8 * 8 =
  // 16, and a 4-byte symbol then makes the size 20.
  uint64_t offset = (space->current_data_size() + align - 1) / align * align;
  // The sum is taken in 64 bits, so an end beyond 32 bits is caught before the offset is narrowed
  // to Address.
  if (size == 32 && (offset + symsize) >> 32 != 0)
    report_internal_error(__FILE__, __LINE__, "convert_types");
  space->set_space_size(offset + symsize);
  define_copied_symbol(symtab, sym, space, static_cast<Address>(offset), reloc_section);
}

template <int sh_type, int size, bool big>
void Copy_reloc_manager<sh_type, size, big>::define_copied_symbol(
    Global_symbol_table* symtab, Global_symbol* sym, Output_data* space, Address offset,
    Output_data_reloc_generic* reloc_section) {
  Dynobj* source = sym->object()->as_dynobj();
  symtab->define_with_copy_reloc(sym, source, space, offset);
  reloc_section->add_global_generic(sym, copy_reloc_type_, space, offset, 0);
}

template <int sh_type, int size, bool big>
void Copy_reloc_manager<sh_type, size, big>::emit_saved_relocs(
    Output_data_reloc_generic* reloc_section) {
  for (const Saved_reloc& r : saved_) {
    // Tested again here, since the symbol's definition may have changed after the reference was
    // saved.
    if (!defined_in_shared_object(r.sym)) continue;
    reloc_section->add_global_generic(r.sym, r.r_type, r.output_section, r.object, r.shndx,
                                      r.address, static_cast<uint64_t>(int64_t{r.addend}));
  }
  // Swapping with an empty vector also releases the memory, which clear() need not do, and a
  // second call emits nothing.
  std::vector<Saved_reloc>().swap(saved_);
}

// The member bodies are visible only here, so a combination not listed would fail at link time.
template class Copy_reloc_manager<elf::SHT_REL, 32, false>;
template class Copy_reloc_manager<elf::SHT_REL, 32, true>;
template class Copy_reloc_manager<elf::SHT_REL, 64, false>;
template class Copy_reloc_manager<elf::SHT_REL, 64, true>;
template class Copy_reloc_manager<elf::SHT_RELA, 32, false>;
template class Copy_reloc_manager<elf::SHT_RELA, 32, true>;
template class Copy_reloc_manager<elf::SHT_RELA, 64, false>;
template class Copy_reloc_manager<elf::SHT_RELA, 64, true>;

}  // namespace vantor
