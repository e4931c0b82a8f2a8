// The recorder that --gc-sections and --icf run over a back end's relocation
// sections: which section each relocation keeps alive, the relocations of
// each text section for the folder, and which sections may have their
// address taken as a function pointer (--icf=safe leaves those unfolded).
//
// A back end gives the field size of a code and whether a code may take a
// function's address; an answer that also depends on the symbol takes
// (code, global symbol), the symbol null for a local one.
#ifndef VANTOR_TARGETS_GC_RELOCS_H
#define VANTOR_TARGETS_GC_RELOCS_H

#include <cstring>
#include <string>
#include <type_traits>

#include "diagnostics.h"
#include "elf/elf.h"
#include "gc.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"

namespace vantor {

// The rule of back ends that answer by the symbol too: in a shared object
// any reference to a local function (gsym null), or to a global one of
// other than default visibility, may take its address.
inline bool shared_object_reference_takes_address(const Global_symbol* gsym) {
  return parameters->options().shared() &&
         (gsym == nullptr || gsym->visibility() != elf::STV_DEFAULT);
}

// The start and stop symbols are defined by the link itself: a reference
// to one keeps every section of its name.  The sections of that name, or
// null when the name is no such symbol's or no section has it.  (Most
// names fail on their first two bytes, without a call.)
inline const Section_ref_set* start_stop_sections(const Gc_section_tracker* gc,
                                                  const char* name) {
  if (name[0] != '_' || name[1] != '_') return nullptr;
  if (strncmp(name, "__start_", 8) == 0) return gc->sections_named(name + 8);
  if (strncmp(name, "__stop_", 7) == 0) return gc->sections_named(name + 7);
  return nullptr;
}

template <typename Takes_address>
bool reloc_takes_address(Takes_address& takes_address, unsigned code, const Global_symbol* gsym) {
  if constexpr (std::is_invocable_v<Takes_address&, unsigned, const Global_symbol*>)
    return takes_address(code, gsym);
  else
    return takes_address(code);
}

template <int size, bool big, bool rela, typename Field_size, typename Takes_address>
void record_gc_references(const Target& target, Global_symbol_table* symtab,
                          Sized_relobj_file<size, big>* object, unsigned data_shndx,
                          const unsigned char* relocs, size_t reloc_count, size_t local_count,
                          const unsigned char* local_symbols, Field_size field_size,
                          Takes_address takes_address) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  const General_options& options = parameters->options();
  Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_code_folder* icf = options.icf_mode != 0 ? symtab->icf() : nullptr;
  Identical_code_folder::Reloc_info* info = nullptr;
  bool check_pointers = false;
  if (icf != nullptr) {
    std::string name = object->do_section_name(data_shndx);
    if (name.compare(0, 5, ".text") == 0 || name.compare(0, 15, ".zov.linkonce.t") == 0) {
      info = &icf->reloc_info_for(object, data_shndx);
      info->reserve_more(reloc_count);
    }
    check_pointers = options.icf_mode == 2 && target.supports_safe_icf() &&
                     target.may_hold_icf_unsafe_pointers(name.c_str());
  }
  if (gc == nullptr && info == nullptr && !check_pointers) return;
  Gc_object_records* references = nullptr;
  auto refer = [&](Section_ref to) {
    if (references == nullptr) references = gc->walk_records(object);
    references->add(data_shndx, to);
  };
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * entsize, rela);
    const unsigned code = rel.r_type;
    const int64_t addend = rela ? rel.r_addend : 0;
    Section_ref dest;
    const Section_ref_set* start_stop = nullptr;
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr)
        report_internal_error(__FILE__, __LINE__, "record_gc_references");
      elf::Sym sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      const int64_t value = static_cast<int64_t>(sym.st_value);
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      // A section index past the end is the scan's to report.
      if (ordinary && shndx >= object->shnum()) continue;
      Section_ref where = ordinary ? Section_ref{object, shndx} : Section_ref{};
      if (info != nullptr)
        info->add(where, nullptr, value, addend, rel.r_offset, field_size(code));
      if (!ordinary || shndx == elf::SHN_UNDEF) continue;
      // A data object's address is no function pointer.
      if (check_pointers && elf::elf_st_type(sym.st_info) != elf::STT_OBJECT &&
          reloc_takes_address(takes_address, code, nullptr))
        icf->mark_address_taken(object, shndx);
      if (shndx != data_shndx) dest = where;
    } else {
      // A symbol index past the end is the scan's to report.
      if (rel.r_sym >= object->symbol_count()) continue;
      if (object->global_symbol(rel.r_sym) == nullptr)
        report_internal_error(__FILE__, __LINE__, "record_gc_references");
      Global_symbol* gsym = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      const int64_t value = static_cast<int64_t>(get_sized_symbol<size>(gsym)->value());
      bool ordinary = false;
      unsigned shndx = 0;
      Relobj* owner = nullptr;
      if (gsym->origin() == ORIGIN_OBJECT && !gsym->is_undefined()) {
        owner = gsym->object()->as_relobj();
        shndx = gsym->shndx(&ordinary);
      }
      if (owner != nullptr && ordinary) dest = Section_ref{owner, shndx};
      if (check_pointers && owner != nullptr && ordinary && gsym->type() == elf::STT_FUNC &&
          reloc_takes_address(takes_address, code, gsym))
        icf->mark_address_taken(owner, shndx);
      if (gc != nullptr) start_stop = start_stop_sections(gc, gsym->name());
      if (info != nullptr) info->add(dest, gsym, value, addend, rel.r_offset, field_size(code));
    }
    if (gc == nullptr) continue;
    if (dest.object != nullptr) refer(dest);
    if (start_stop != nullptr)
      for (const Section_ref& named : *start_stop) refer(named);
  }
}

}  // namespace vantor

#endif
