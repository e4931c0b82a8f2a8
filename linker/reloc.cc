// Reading an object's relocation sections.
#include "reloc.h"

#include "diagnostics.h"
#include "dirsearch.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

template <int size, bool big>
void Sized_relobj_file<size, big>::do_read_relocs(Reloc_section_set* set) {
  set->entries.clear();
  unsigned count = shnum();
  if (count == 0) return;
  set->entries.reserve(count / 2);
  File_read& file = input_file()->file();
  uint64_t base = static_cast<uint64_t>(offset());
  const unsigned char* headers =
      file.view_bytes(base, reader_.shoff(), uint64_t{count} * shdr_size, true, true);
  const General_options& options = parameters->options();
  bool keep_unallocated =
      options.relocatable() || options.emit_relocs() || parameters->is_incremental();
  for (unsigned i = 1; i < count; ++i) {
    elf::Shdr h = header_from(headers, i);
    if (h.sh_type != elf::SHT_REL && h.sh_type != elf::SHT_RELA) continue;
    unsigned data = reader_.adjust_section_index(h.sh_info);
    if (data >= count) {
      report_error(_("relocation section %u has bad info %u"), i, data);
      continue;
    }
    Output_section* os = output_sections_[data];
    if (os == nullptr) continue;
    elf::Shdr dh = header_from(headers, data);
    bool allocated = (dh.sh_flags & elf::SHF_ALLOC) != 0;
    if (!allocated && !keep_unallocated) continue;
    unsigned link = reader_.adjust_section_index(h.sh_link);
    if (link != symtab_shndx_) {
      report_error(_("relocation section %u uses unexpected symbol table %u"), i, link);
      continue;
    }
    if (h.sh_size == 0) continue;
    unsigned entsize = h.sh_type == elf::SHT_REL ? elf::Sizes<size>::rel : elf::Sizes<size>::rela;
    if (h.sh_entsize != entsize) {
      report_error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                   static_cast<unsigned long>(h.sh_entsize), entsize);
      continue;
    }
    if (h.sh_size % entsize != 0) {
      report_error(_("reloc section %u size %lu uneven"), i,
                   static_cast<unsigned long>(h.sh_size));
      continue;
    }
    if (!range_in_file(h.sh_offset, h.sh_size)) {
      report_error(_("section %u contents out of range"), i);
      continue;
    }
    set->entries.push_back(Reloc_section_entry{
        i, data, std::unique_ptr<File_view>(file.pinned_view(base, h.sh_offset, h.sh_size, true,
                                                             true)),
        h.sh_type, static_cast<uint32_t>(h.sh_size / entsize), os,
        section_offsets_[data] == invalid_address, allocated});
  }
  set->local_symbols.reset();
  vantor_assert(symtab_shndx_ != invalid_index);
  if (symtab_shndx_ != 0 && local_symbol_count_ != 0) {
    elf::Shdr sh = header_from(headers, symtab_shndx_);
    vantor_assert(sh.sh_type == elf::SHT_SYMTAB && sh.sh_info == local_symbol_count_);
    set->local_symbols.reset(file.pinned_view(base, sh.sh_offset,
                                              uint64_t{local_symbol_count_} * sym_size, true,
                                              true));
  }
}

template void Sized_relobj_file<32, false>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<32, true>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<64, false>::do_read_relocs(Reloc_section_set*);
template void Sized_relobj_file<64, true>::do_read_relocs(Reloc_section_set*);

}  // namespace vantor
