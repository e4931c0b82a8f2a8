// The generic drivers a back end instantiates: the loops of its relocation
// scan and of its relocate_section over one section's records; and for relocatable output (-r) and for
// relocations kept in a linked output (--emit-relocs), the scan that decides
// a strategy per input relocation and the writer that turns the input
// records into output records following those strategies.
#ifndef VANTOR_TARGET_RELOC_H
#define VANTOR_TARGET_RELOC_H

#include <cstdint>
#include <cstring>

#include "elf/byteorder.h"
#include "diagnostics.h"
#include "elf/elf.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// The strategy of an SHT_REL relocation against a section symbol whose
// addend lives in a field of this many bytes.
inline Reloc_strategy in_place_strategy_for_size(unsigned field_size) {
  switch (field_size) {
    case 0: return STRATEGY_ADDEND_NONE;
    case 1: return STRATEGY_ADDEND_IN_PLACE_1;
    case 2: return STRATEGY_ADDEND_IN_PLACE_2;
    case 4: return STRATEGY_ADDEND_IN_PLACE_4;
    case 8: return STRATEGY_ADDEND_IN_PLACE_8;
    default: report_internal_error(__FILE__, __LINE__, "in_place_strategy_for_size");
  }
}

// -r: globals and ordinary locals are copied, a null relocation is dropped,
// and section-symbol addends are rebased to the output section.
// `Classify` gives the relocated field's size for a type.
template <int size, bool big, unsigned sh_type, typename Classify>
struct Relocatable_output_rules {
  Reloc_strategy global_strategy(unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_strategy(unsigned type, unsigned r_sym) const {
    return type == 0 && r_sym == 0 ? STRATEGY_DISCARD : STRATEGY_COPY;
  }
  Reloc_strategy local_section_strategy(unsigned type, Relobj*) const {
    if (sh_type == elf::SHT_RELA) return STRATEGY_ADDEND_RELA;
    return in_place_strategy_for_size(Classify::field_size(type));
  }
};

// --emit-relocs: the contents are relocated as usual, so an SHT_REL addend
// cannot be kept.
template <int size, bool big, unsigned sh_type>
struct Emit_relocs_rules {
  Reloc_strategy global_strategy(unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_strategy(unsigned, unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_section_strategy(unsigned, Relobj*) const {
    return sh_type == elf::SHT_RELA ? STRATEGY_ADDEND_RELA : STRATEGY_ADDEND_NONE;
  }
};

// Whether the place at an input offset of a section whose pieces were
// placed one by one reaches the output.
inline bool input_offset_is_kept(const Relobj* object, unsigned shndx, uint64_t offset) {
  int64_t out;
  if (object->find_merge_output_offset(shndx, static_cast<int64_t>(offset), &out))
    return out != -1;
  // Frame data places the entries it keeps only when its size is settled:
  // until then, what it did not drop stays.
  const Output_section_data* merged = object->merge_output_data(shndx);
  return merged != nullptr && !merged->is_data_size_valid();
}

// The section index of a local symbol record: extended indexes resolved,
// reserved indexes reported as not ordinary.  The null symbol has none,
// whatever its record holds, as the relocation pass reads it.
template <int size, bool big>
unsigned local_symbol_shndx(Sized_relobj_file<size, big>* object, const unsigned char* syms,
                            unsigned r_sym, bool* is_ordinary) {
  if (r_sym == 0) {
    *is_ordinary = true;
    return elf::SHN_UNDEF;
  }
  elf::Sym sym = elf::Records<size, big>::sym(syms + uint64_t{r_sym} * elf::Sizes<size>::sym);
  if (sym.st_shndx == elf::SHN_XINDEX) return object->resolve_extended_shndx(r_sym, is_ordinary);
  *is_ordinary = sym.st_shndx < elf::SHN_LORESERVE;
  return sym.st_shndx;
}

// Whether a back end's scan looks at a relocation against local symbol
// r_sym: not when the symbol's section was dropped (unless it was folded into
// a kept one), nor when its section index is past the object's sections,
// which is reported.  The index and whether it is ordinary are given back.
template <int size, bool big>
bool scan_local_symbol_section(Sized_relobj_file<size, big>* object, Global_symbol_table* symtab,
                               const unsigned char* local_symbols, unsigned r_sym,
                               unsigned* shndx, bool* is_ordinary) {
  *shndx = local_symbol_shndx(object, local_symbols, r_sym, is_ordinary);
  if (!*is_ordinary || *shndx == 0) return true;
  if (*shndx >= object->shnum()) {
    object->report_error(_("local symbol %u has bad shndx %u"), r_sym, *shndx);
    return false;
  }
  return object->is_section_included(*shndx) || symtab->section_was_folded(object, *shndx);
}

// The global symbol a back end's scan sees for relocation symbol r_sym, the
// one it was resolved to; null after reporting an index past the object's
// symbols.
template <int size, bool big>
Global_symbol* scan_global_symbol(Sized_relobj_file<size, big>* object, Global_symbol_table* symtab,
                                  unsigned r_sym) {
  if (r_sym >= object->symbol_count()) {
    object->report_error(_("reloc has bad symbol index %u"), r_sym);
    return nullptr;
  }
  Global_symbol* gsym = object->global_symbol(r_sym);
  if (gsym == nullptr) {
    // A symbol the object could not give (its name was reported bad)
    // leaves no symbol: only --noinhibit-exec goes on to scan after that.
    if (parameters->errors()->error_count() == 0)
      report_internal_error(__FILE__, __LINE__, "scan_relocs");
    return nullptr;
  }
  return symtab->resolve_forwards(gsym);
}

// The loop of a back end's relocation scan over one section of records
// (RELA when `rela`): a record `take(rel)` keeps (it may pass over one that
// a sequence before it consumed, or report one) and in a piece the link
// keeps goes to `local(rel, sym, shndx, ordinary)` with its local symbol's
// entry and section, unless that section is discarded, or to
// `global(rel, gsym)` with the symbol it was resolved to, unless its index
// is bad (reported).  With `unnamed_globals` an index that names no symbol
// of the link (a register declaration) reaches `global` with null.  What
// each record means is the back end's: its table and its rules.  Inlined
// into each back end's scan, where its own loop was (the ARM scan is on
// the link's hot path).
template <int size, bool big, bool rela, bool unnamed_globals, typename Take, typename Local,
          typename Global>
__attribute__((always_inline)) inline void scan_reloc_records(
    Sized_relobj_file<size, big>* object, Global_symbol_table* symtab, unsigned data_shndx,
    const unsigned char* relocs, size_t reloc_count, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Take&& take, Local&& local,
    Global&& global) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  // The global symbols are spread over the heap: each is loaded a few
  // records ahead of its turn.
  constexpr size_t ahead = 4;
  const size_t symbol_count = object->symbol_count();
  auto prefetch = [&](size_t k) __attribute__((always_inline)) {
    if (k >= reloc_count) return;
    unsigned r_sym = Records::rel(relocs + k * entsize, rela).r_sym;
    if (r_sym < local_symbol_count || r_sym >= symbol_count) return;
    if (const Global_symbol* g = object->global_symbol(r_sym)) prefetch_symbol(g);
  };
  for (size_t i = 0; i < ahead; ++i) prefetch(i);
  for (size_t i = 0; i < reloc_count; ++i) {
    prefetch(i + ahead);
    elf::Rel rel = Records::rel(relocs + i * entsize, rela);
    if (!take(rel)) continue;
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    if (rel.r_sym < local_symbol_count) {
      if (local_symbols == nullptr) report_internal_error(__FILE__, __LINE__, "scan_relocs");
      bool ordinary;
      unsigned shndx;
      if (!scan_local_symbol_section(object, symtab, local_symbols, rel.r_sym, &shndx, &ordinary))
        continue;
      elf::Sym sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      local(rel, sym, shndx, ordinary);
    } else if constexpr (unnamed_globals) {
      if (rel.r_sym >= object->symbol_count()) {
        object->report_error(_("reloc has bad symbol index %u"), rel.r_sym);
        continue;
      }
      Global_symbol* gsym = object->global_symbol(rel.r_sym);
      global(rel, gsym != nullptr ? symtab->resolve_forwards(gsym) : nullptr);
    } else {
      Global_symbol* gsym = scan_global_symbol(object, symtab, rel.r_sym);
      if (gsym == nullptr) continue;
      global(rel, gsym);
    }
  }
}

// The same for a back end that scans every record and whose records all
// name symbols of the link.
template <int size, bool big, bool rela, typename Local, typename Global>
__attribute__((always_inline)) inline void scan_reloc_records(
    Sized_relobj_file<size, big>* object, Global_symbol_table* symtab, unsigned data_shndx,
    const unsigned char* relocs, size_t reloc_count, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Local&& local,
    Global&& global) {
  scan_reloc_records<size, big, rela, false>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols, [](const elf::Rel&) { return true; }, local, global);
}

// The walk of a back end's relocate_section over one section of records
// (RELA when `rela`): each record is read and offered to `take(rel)`, which
// passes over one that a sequence before it consumed (false); a record in a
// piece the link dropped is passed over, and the others go to
// `relocate(i, rel, offset)` with their place in the view.
template <int size, bool big, bool rela, typename Take, typename Relocate>
void walk_reloc_records(const Relocation_context<size, big>* context, const unsigned char* relocs,
                        size_t reloc_count, bool needs_special_offset_handling, Take&& take,
                        Relocate&& relocate) {
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * entsize, rela);
    if (!take(rel)) continue;
    uint64_t offset = rel.r_offset;
    if (needs_special_offset_handling && !context->merged_output_offset(&offset)) continue;
    relocate(i, rel, offset);
  }
}

// The section a relocate_section applies its records to, as a back end's
// rules for one record see it.
template <int size, bool big>
struct Relocated_view {
  const Relocation_context<size, big>* context;
  Output_section* output_section;
  unsigned char* view;
  typename Sized_relobj_file<size, big>::Address view_address;
  uint64_t view_size;
};

// A walk's `take` that keeps every record.
inline constexpr auto take_every_record = [](const elf::Rel&) { return true; };

// How the drivers below read and write a back end's relocation records:
// the standard r_info split unless the back end's records differ.  write
// takes the input record whose type field(s) the output record keeps, or
// null for a null record.
template <int size, bool big>
struct Standard_reloc_records {
  static elf::Rel read(const unsigned char* p, bool rela) {
    return elf::Records<size, big>::rel(p, rela);
  }
  static void write(unsigned char* out, const elf::Rel& r, const unsigned char*, bool rela) {
    elf::Records<size, big>::put_rel(out, r, rela);
  }
};

template <int size, bool big, unsigned sh_type, typename Rules,
          typename Form = Standard_reloc_records<size, big>>
void scan_relocatable_relocs(Global_symbol_table*, Output_layout*,
                             Sized_relobj_file<size, big>* object, unsigned data_shndx,
                             const unsigned char* relocs, size_t reloc_count,
                             Output_section*, bool needs_special_offset_handling,
                             size_t local_symbol_count, const unsigned char* local_symbols,
                             Relocatable_reloc_plan* plan, const Rules& rules = Rules()) {
  constexpr bool rela = sh_type == elf::SHT_RELA;
  constexpr unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  uint64_t data_size = object->elf_reader().section_size(data_shndx);
  if (const Compressed_section_table* compressed = object->compressed_sections()) {
    auto p = compressed->find(data_shndx);
    if (p != compressed->end()) data_size = p->second.size;
  }
  const bool keep_named_globals = !parameters->options().retained_symbols.empty();
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Form::read(relocs + i * entsize, rela);
    Reloc_strategy strategy;
    if (rel.r_sym >= object->symbol_count()) {
      // Malformed input: reported, and the relocation is dropped.
      object->report_error(_("relocation %llu for section %u has bad symbol index %u"),
                           static_cast<unsigned long long>(i), data_shndx, rel.r_sym);
      strategy = STRATEGY_DISCARD;
    } else if (!needs_special_offset_handling && rel.r_offset >= data_size) {
      object->report_error(_("relocation %llu for section %u has bad offset %llu"),
                           static_cast<unsigned long long>(i), data_shndx,
                           static_cast<unsigned long long>(rel.r_offset));
      strategy = STRATEGY_DISCARD;
    } else if (needs_special_offset_handling &&
               !input_offset_is_kept(object, data_shndx, rel.r_offset)) {
      strategy = STRATEGY_DISCARD;
    } else if (rel.r_sym >= local_symbol_count) {
      strategy = rules.global_strategy(rel.r_type);
      if (strategy != STRATEGY_DISCARD && keep_named_globals)
        object->note_relocation_global(rel.r_sym);
    } else {
      if (local_symbols == nullptr)
        report_internal_error(__FILE__, __LINE__, "scan_relocatable_relocs");
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      bool is_section =
          elf::elf_st_type(elf::Records<size, big>::sym(
                               local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym)
                               .st_info) == elf::STT_SECTION;
      if (ordinary && shndx != 0 && !object->is_section_included(shndx)) {
        strategy = STRATEGY_DISCARD;
      } else if (is_section && (!ordinary || shndx == 0 || shndx >= object->shnum())) {
        object->report_error(_("section symbol %u has bad section index %u"), rel.r_sym, shndx);
        strategy = STRATEGY_DISCARD;
      } else if (!is_section) {
        strategy = rules.local_strategy(rel.r_type, rel.r_sym);
        if (strategy == STRATEGY_COPY && rel.r_sym != 0)
          object->local_symbol(rel.r_sym).set_must_have_output_symtab_entry();
      } else {
        strategy = rules.local_section_strategy(rel.r_type, object);
        static const unsigned widths[] = {1, 2, 4, 8, 4};
        if (!needs_special_offset_handling && strategy >= STRATEGY_ADDEND_IN_PLACE_1 &&
            strategy <= STRATEGY_ADDEND_IN_PLACE_4_UNALIGNED &&
            widths[strategy - STRATEGY_ADDEND_IN_PLACE_1] > data_size - rel.r_offset) {
          object->report_error(_("relocation %llu for section %u has bad offset %llu"),
                               static_cast<unsigned long long>(i), data_shndx,
                               static_cast<unsigned long long>(rel.r_offset));
          strategy = STRATEGY_DISCARD;
        }
        if (strategy != STRATEGY_DISCARD && ordinary && shndx != 0)
          object->output_section(shndx)->set_needs_symtab_index();
      }
    }
    plan->set_next_strategy(strategy);
  }
}

template <int size, bool big, unsigned sh_type,
          typename Form = Standard_reloc_records<size, big>>
void relocate_relocs(const Relocation_context<size, big>* context, const unsigned char* relocs,
                     size_t reloc_count, Output_section* output_section,
                     uint64_t offset_in_output_section, unsigned char* view,
                     uint64_t view_address, uint64_t view_size, unsigned char* reloc_view,
                     uint64_t reloc_view_size,
                     Sized_target<size, big>* target) {
  using E = elf::Endian<big>;
  using Address = typename Sized_relobj_file<size, big>::Address;
  constexpr bool rela = sh_type == elf::SHT_RELA;
  constexpr unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  Sized_relobj_file<size, big>* object = context->object;
  const Relocatable_reloc_plan* plan = context->plan;
  vantor_assert(plan != nullptr);
  const unsigned local_count = object->local_symbol_count();
  const bool relocatable = parameters->options().relocatable();
  unsigned char* out = reloc_view;
  // A planned record that names nothing.
  auto null_record = [&] {
    vantor_assert(out + entsize <= reloc_view + reloc_view_size);
    Form::write(out, elf::Rel{}, nullptr, rela);
    out += entsize;
  };
  // A local symbol of a section that a back end took out of the output
  // after the plan was made (nothing needed it): no symbol to name, a
  // null record (the relocation of the contents gave it its value).
  auto dropped_after_plan = [object](unsigned r_sym) {
    bool ordinary;
    unsigned shndx = object->local_symbol(r_sym).input_shndx(&ordinary);
    return ordinary && shndx != 0 && shndx < object->shnum() && !object->is_section_included(shndx);
  };
  for (size_t i = 0; i < reloc_count; ++i) {
    const unsigned char* in = relocs + i * entsize;
    Reloc_strategy strategy = plan->strategy(i);
    if (strategy == STRATEGY_DISCARD) continue;
    if (strategy == STRATEGY_SPECIAL) {
      vantor_assert(out + entsize <= reloc_view + reloc_view_size);
      target->relocate_special_relocatable(context, sh_type, in, i, output_section,
                                           offset_in_output_section, view,
                                           static_cast<Address>(view_address), view_size, out);
      out += entsize;
      continue;
    }
    elf::Rel rel = Form::read(in, rela);
    unsigned new_symndx;
    if (rel.r_sym >= local_count) {
      Global_symbol* gsym = object->global_symbol(rel.r_sym);
      // A symbol the object could not give (reported when it was read):
      // only --noinhibit-exec writes the output after that.
      if (gsym == nullptr && parameters->errors()->error_count() != 0) {
        null_record();
        continue;
      }
      vantor_assert(gsym != nullptr);
      gsym = context->symtab->resolve_forwards(gsym);
      new_symndx = gsym->symtab_index();
      if (new_symndx == 0 || new_symndx == Global_symbol::no_index) {
        // Defined in a section the link left out (the relocation of the
        // contents has warned of it): no symbol to name, a null record.
        null_record();
        continue;
      }
    } else if (strategy == STRATEGY_COPY) {
      if (rel.r_sym == 0) {
        new_symndx = 0;
      } else {
        unsigned index = object->local_symbol(rel.r_sym).symtab_index();
        if ((index == 0 || index == invalid_index) && dropped_after_plan(rel.r_sym)) {
          null_record();
          continue;
        }
        if (index == 0 || index == invalid_index ||
            index == Local_symbol_value<size>::must_have_entry) {
          // The symbol could not be written (its section was reported bad):
          // the planned record stays, as a null relocation.
          object->report_error(_("relocation %llu for section %u refers to local symbol %u, "
                                 "which is not in the output"),
                               static_cast<unsigned long long>(i), context->data_shndx,
                               rel.r_sym);
          null_record();
          continue;
        }
        new_symndx = index;
      }
    } else {
      if (strategy > STRATEGY_ADDEND_IN_PLACE_4_UNALIGNED)
        report_internal_error(__FILE__, __LINE__, "relocate_relocs");
      bool ordinary;
      unsigned shndx = object->local_symbol(rel.r_sym).input_shndx(&ordinary);
      vantor_assert(ordinary);
      Output_section* os = object->output_section(shndx);
      if (os == nullptr && dropped_after_plan(rel.r_sym)) {
        null_record();
        continue;
      }
      vantor_assert(is_real_output_section(os) && os->needs_symtab_index());
      new_symndx = os->symtab_index();
      if (new_symndx == 0) report_internal_error(__FILE__, __LINE__, "symtab_index");
    }

    uint64_t new_offset;
    // Where the relocated field is in the view: the view is the whole output
    // section when the input section's pieces were placed one by one.
    uint64_t field_offset = rel.r_offset;
    if (offset_in_output_section != invalid_address) {
      new_offset = rel.r_offset + offset_in_output_section;
    } else {
      int64_t o;
      if (!object->find_merge_output_offset(context->data_shndx,
                                            static_cast<int64_t>(rel.r_offset), &o)) {
        // A damaged object's place past the section's pieces.
        object->report_error(_("offset %llu of merged section %u is in no piece of it"),
                             static_cast<unsigned long long>(rel.r_offset), context->data_shndx);
        null_record();
        continue;
      }
      if (o == -1) report_internal_error(__FILE__, __LINE__, "relocate_relocs");
      new_offset = static_cast<uint64_t>(o);
      field_offset = new_offset;
    }
    if (!relocatable) {
      new_offset += view_address;
      if (offset_in_output_section != invalid_address) new_offset -= offset_in_output_section;
    }

    elf::Rel outrel{};
    outrel.r_offset = static_cast<Address>(new_offset);
    outrel.r_sym = new_symndx;
    outrel.r_type = rel.r_type;
    outrel.r_addend = 0;
    Local_symbol_value<size>* lv =
        rel.r_sym < local_count ? &object->local_symbol(rel.r_sym) : nullptr;
    switch (strategy) {
      case STRATEGY_COPY: outrel.r_addend = rel.r_addend; break;
      case STRATEGY_ADDEND_RELA: {
        Address value = lv->output_value(object, static_cast<Address>(rel.r_addend));
        bool ordinary;
        Output_section* os = object->output_section(lv->input_shndx(&ordinary));
        outrel.r_addend = static_cast<int64_t>(static_cast<Address>(value - os->address()));
        if constexpr (size == 32)
          outrel.r_addend = static_cast<int32_t>(static_cast<uint32_t>(outrel.r_addend));
        break;
      }
      case STRATEGY_ADDEND_NONE: break;
      default: {
        static const unsigned widths[] = {1, 2, 4, 8, 4};
        unsigned width = widths[strategy - STRATEGY_ADDEND_IN_PLACE_1];
        vantor_assert(field_offset <= view_size && width <= view_size - field_offset);
        unsigned char* field = view + field_offset;
        uint64_t old = 0;
        switch (width) {
          case 1: old = *field; break;
          case 2: old = E::r16(field); break;
          case 4: old = E::r32(field); break;
          default: old = E::r64(field); break;
        }
        Address value = lv->output_value(object, static_cast<Address>(old));
        switch (width) {
          case 1: *field = static_cast<unsigned char>(value); break;
          case 2: E::w16(field, static_cast<uint16_t>(value)); break;
          case 4: E::w32(field, static_cast<uint32_t>(value)); break;
          default: E::w64(field, static_cast<uint64_t>(value)); break;
        }
        break;
      }
    }
    vantor_assert(out + entsize <= reloc_view + reloc_view_size);
    Form::write(out, outrel, in, rela);
    out += entsize;
  }
  if (static_cast<uint64_t>(out - reloc_view) != reloc_view_size)
    report_internal_error(__FILE__, __LINE__, "relocate_relocs");
}

}  // namespace vantor

#endif
