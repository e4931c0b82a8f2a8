// PowerPC relocation scanning and application, TLS with its relaxations,
// and the walk over relocations for garbage collection.
#include "powerpc_plt.h"
#include <algorithm>
#include <functional>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "gc_relocs.h"
#include "got.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {
template <int size, bool big>
void Target_powerpc<size, big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                                  Object_type* object, unsigned data_shndx,
                                                  unsigned sh_type, const unsigned char* relocs,
                                                  size_t reloc_count, Output_section*, bool,
                                                  size_t local_count,
                                                  const unsigned char* local_symbols) {
  Gc_section_tracker* gc = parameters->options().gc_sections() ? symtab->gc() : nullptr;
  if (gc == nullptr) return;
  // ELFv1: what refers to a function descriptor keeps the code it names,
  // and .opd itself keeps nothing, once the collection starts from the
  // entry symbol (resolved in the function-entry hook, when every
  // descriptor table is known).  Without one (a shared object), .opd keeps
  // the code of all its descriptors.  Identical-code folding sees the
  // relocations as they are.
  const bool by_descriptor = size == 64 && abiversion() < 2 && descriptor_gc(symtab);
  bool rela = sh_type == elf::SHT_RELA;
  unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  if (by_descriptor && object->do_section_name(data_shndx) == ".opd") {
    uint64_t bytes = object->elf_reader().section_size(data_shndx);
    std::vector<unsigned> code(static_cast<size_t>(bytes / 24 + 1), 0);
    for (size_t i = 0; i < reloc_count; ++i) {
      elf::Rel rel = elf::Records<size, big>::rel(relocs + i * entsize, rela);
      if (rel.r_type != ppc::R_PPC64_ADDR64 || rel.r_offset % 24 != 0 ||
          rel.r_offset / 24 >= code.size())
        continue;
      unsigned shndx;
      uint64_t offset;
      if (descriptor_code(symtab, object, rel, local_count, local_symbols, &shndx, &offset))
        code[rel.r_offset / 24] = shndx;
    }
    Lock_guard hold(gc_lock_);
    gc_descriptors_[{object, data_shndx}] = std::move(code);
    return;
  }
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * entsize, rela);
    Relobj* owner = nullptr;
    unsigned shndx = 0;
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) vantor_fail("gc_process_relocs");
      bool ordinary;
      shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (!ordinary || shndx == 0 || shndx >= object->shnum() || shndx == data_shndx) continue;
      owner = object;
    } else {
      if (rel.r_sym >= object->symbol_count()) continue;
      Global_symbol* gsym = object->global_symbol(rel.r_sym);
      if (gsym == nullptr) vantor_fail("gc_process_relocs");
      gsym = symtab->resolve_forwards(gsym);
      if (const Section_ref_set* named = start_stop_sections(gc, gsym->name()))
        for (const Section_ref& to : *named)
          gc->add_reference(object, data_shndx, to.object, to.shndx);
      if (gsym->origin() != ORIGIN_OBJECT || gsym->is_undefined()) continue;
      bool ordinary;
      shndx = gsym->shndx(&ordinary);
      owner = gsym->object()->as_relobj();
      if (owner == nullptr || !ordinary) continue;
    }
    gc->add_reference(object, data_shndx, owner, shndx);
    // Another object's section names are not read here, where its own
    // task may be reading its file: a function symbol (an IFUNC's too,
    // whose descriptor names its resolver) lies in .opd, which the
    // resolution finds out.
    auto is_function = [](const Global_symbol* g) {
      return g->type() == elf::STT_FUNC || g->type() == elf::STT_ZOV_IFUNC;
    };
    if (by_descriptor &&
        (rel.r_sym < local_count
             ? owner->do_section_name(shndx) == ".opd"
             : is_function(symtab->resolve_forwards(object->global_symbol(rel.r_sym))))) {
      uint64_t at = static_cast<uint64_t>(rel.r_addend);
      if (rel.r_sym < local_count) {
        at += elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} *
                                                              elf::Sizes<size>::sym)
                  .st_value;
      } else {
        at += symbol_output_value(symtab->resolve_forwards(object->global_symbol(rel.r_sym)));
      }
      Lock_guard hold(gc_lock_);
      gc_pending_.push_back(Gc_descriptor_ref{object, data_shndx, owner, shndx, at});
    }
  }
}

// ELFv1: a symbol on a descriptor whose code the collection dropped names
// no function; it leaves the symbol table.
template <int size, bool big>
void Target_powerpc<size, big>::drop_symbols_of_dropped_code(Global_symbol_table* symtab) {
  Gc_section_tracker* gc = symtab->gc();
  if (gc == nullptr) return;
  for (Global_symbol* g : symtab->all_symbols()) {
    if (g->has_symtab_index() || g->origin() != ORIGIN_OBJECT || g->is_undefined() ||
        g->object()->is_dynamic() || symtab->resolve_forwards(g) != g)
      continue;
    bool ordinary;
    unsigned shndx = g->shndx(&ordinary);
    Relobj* owner = g->object()->as_relobj();
    if (!ordinary || owner == nullptr) continue;
    auto p = gc_descriptors_.find({owner, shndx});
    if (p == gc_descriptors_.end()) continue;
    uint64_t i = symbol_output_value(g) / 24;
    unsigned code = i < p->second.size() ? p->second[i] : 0;
    if (code != 0 && !gc->is_section_referenced(owner, code))
      g->set_symtab_index(Global_symbol::no_index);
  }
}

// Whether the collection follows ELFv1 descriptors: it starts from the
// entry symbol, whose mark comes once every descriptor table is made.
template <int size, bool big>
bool Target_powerpc<size, big>::descriptor_gc(Global_symbol_table* symtab) const {
  if (parameters->options().shared()) return false;
  Global_symbol* entry = symtab->find_symbol(parameters->entry_symbol(), nullptr);
  if (entry == nullptr) return false;
  entry = symtab->resolve_forwards(entry);
  return entry->origin() == ORIGIN_OBJECT && !entry->is_undefined() &&
         !entry->object()->is_dynamic();
}

// A root of the collection (the entry, an exported or -u symbol): when it
// is a descriptor, its code is a root too.  The references to descriptors
// are resolved to their code here as soon as the tables are known.
template <int size, bool big>
void Target_powerpc<size, big>::do_gc_mark_function_entry(Global_symbol_table* symtab,
                                                          Global_symbol* symbol) {
  if (size != 64 || abiversion() >= 2) return;
  Gc_section_tracker* gc = symtab->gc();
  if (gc == nullptr) return;
  Lock_guard hold(gc_lock_);
  bool ordinary;
  unsigned shndx = symbol->origin() == ORIGIN_OBJECT ? symbol->shndx(&ordinary) : 0;
  Relobj* owner = shndx != 0 ? symbol->object()->as_relobj() : nullptr;
  if (owner != nullptr && ordinary && symbol->type() == elf::STT_FUNC)
    gc_pending_.push_back(Gc_descriptor_ref{nullptr, 0, owner, shndx, symbol_output_value(symbol)});
  // Before the relocation walk (roots marked while symbols are read) no
  // table is made yet; at the collection every table is.
  if (gc_descriptors_.empty()) return;
  for (const Gc_descriptor_ref& r : gc_pending_) {
    auto p = gc_descriptors_.find({r.owner, r.opd_shndx});
    if (p == gc_descriptors_.end()) continue;  // not a descriptor
    uint64_t i = r.offset / 24;
    unsigned code = i < p->second.size() ? p->second[i] : 0;
    if (code == 0) continue;
    if (r.object == nullptr)
      gc->queue_root(Section_ref{r.owner, code});
    else
      gc->add_reference(r.object, r.shndx, r.owner, code);
  }
  gc_pending_.clear();
}

// With threads, before the ordered scans: in a 64-bit position-dependent
// link, the relocations whose scan does nothing but note a branch site are
// picked out, and the object's branch sites are recorded here in the
// scan's order.  Branches, plain address words and TOC-relative offsets
// against symbols whose value the link knows are idle; relocations of
// ".toc" and ".opd", TOC-relative ones against local symbols (which may
// name a .toc word), GOT and TLS ones, IFUNCs, symbols with local entry
// offsets, the TLS markers and the relocation after each are left to the
// scan.
template <int size, bool big>
void Target_powerpc<size, big>::select_scanned_relocs(Global_symbol_table* symtab,
                                                      Object_type* object,
                                                      Reloc_section_set* set) {
  if constexpr (size == 64) {
    if (position_independent()) return;
    const size_t local_count = object->local_symbol_count();
    const unsigned char* local_symbols = set->local_symbol_data();
    if (local_symbols == nullptr && local_count != 0) return;  // the scan reports it
    using Records = elf::Records<size, big>;
    constexpr unsigned entsize = elf::Sizes<size>::rela;
    const unsigned symbol_count = object->symbol_count();
    const bool shared = parameters->options().shared();
    const bool toc_optimize = parameters->options().toc_optimize();
    auto branch_howto = [](const Ppc_reloc_howto* howto) {
      return howto != nullptr && howto->field == FIELD_LI24 && howto->value == VALUE_REL;
    };
    auto scanned = [](const Reloc_section_entry& e) {
      return e.data_section_allocated && e.contents != nullptr && e.sh_type == elf::SHT_RELA;
    };
    // The branch sites can be told here unless a section placed piece by
    // piece has branches (the scan asks which of its pieces stay).
    bool sites_here = true;
    for (const Reloc_section_entry& e : set->entries) {
      if (!scanned(e) || !e.needs_special_offset_handling) continue;
      for (size_t i = 0; i < e.reloc_count && sites_here; ++i)
        if (branch_howto(find_howto(Records::rel(e.relocs() + i * entsize, true).r_type, size)))
          sites_here = false;
    }
    // The object's .toc, as the scan finds it.
    unsigned toc_shndx = 0;
    uint64_t toc_size = 0;
    for (unsigned i = 1; toc_optimize && i < object->shnum(); ++i) {
      if (object->do_section_name(i) != ".toc") continue;
      toc_shndx = i;
      toc_size = object->elf_reader().section_size(i);
      break;
    }
    std::vector<Branch_site> sites;
    for (Reloc_section_entry& e : set->entries) {
      if (!scanned(e)) continue;
      const std::string name = object->do_section_name(e.data_shndx);
      const bool select = !e.needs_special_offset_handling && name != ".toc" && name != ".opd";
      if (!select && !sites_here) continue;
      const unsigned char* relocs = e.relocs();
      std::vector<unsigned char>* kept = &set->selected;
      const size_t begin = kept->size();
      bool after_marker = false;  // the record before is a TLS marker
      const unsigned char* contents = nullptr;
      uint64_t contents_size = 0;
      bool contents_read = false;
      for (size_t i = 0; i < e.reloc_count; ++i) {
        const unsigned char* record = relocs + i * entsize;
        const elf::Rel rel = Records::rel(record, true);
        const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
        const bool marker = rel.r_type == tlsgd_marker(size) || rel.r_type == tlsld_marker(size);
        const bool tls_call = is_tls_get_addr_call(object, rel);
        const bool call_removed = after_marker && !shared;
        if (sites_here && !e.needs_special_offset_handling && !(call_removed && tls_call) &&
            branch_howto(howto))
          sites.push_back(Branch_site{object, e.data_shndx, rel.r_sym, rel.r_addend});
        bool idle = false;
        const bool toc_relative = howto != nullptr && howto->value == VALUE_TOC_REL;
        if (select && sites_here && howto != nullptr && !marker && !tls_call && !after_marker &&
            (howto->value == VALUE_ABS || howto->value == VALUE_REL || toc_relative) &&
            rel.r_type != ppc::R_PPC64_TOC) {
          elf::Sym sym{};
          const bool local = rel.r_sym < local_count;
          if (local) {
            sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
            idle = elf::elf_st_type(sym.st_info) != elf::STT_ZOV_IFUNC &&
                   ppc64_local_entry_offset(sym.st_other) == 0 &&
                   sym.st_shndx != elf::SHN_XINDEX;
          } else if (rel.r_sym < symbol_count) {
            const Global_symbol* g = object->global_symbol(rel.r_sym);
            if (g != nullptr) g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
            idle = g != nullptr && g->value_known_at_link_time() && !g->is_undefined() &&
                   !g->is_from_dynobj() && g->type() != elf::STT_ZOV_IFUNC &&
                   ppc64_local_entry_offset(g->st_other()) == 0;
          }
          // The TOC optimisation learns nothing from it: the scan would
          // neither warn of its instruction nor keep a .toc word's use.
          if (idle && toc_optimize) {
            if (toc_reference_reads_code(rel.r_type) && !contents_read) {
              contents = object->section_bytes(e.data_shndx, &contents_size, true);
              contents_read = true;
            }
            const Toc_reference r =
                toc_reference<big>(rel, local ? &sym : nullptr, local ? sym.st_shndx : 0,
                                   toc_shndx, toc_size, contents, contents_size);
            idle = !r.unknown_insn && r.kept_word == UINT64_MAX;
          }
        }
        after_marker = marker;
        if (select && !idle) kept->insert(kept->end(), record, record + entsize);
      }
      if (!select) continue;
      e.selected_offset = static_cast<uint32_t>(begin);
      e.reloc_count = static_cast<uint32_t>((kept->size() - begin) / entsize);
      e.is_selected = true;
    }
    if (!sites_here) return;
    Lock_guard hold(selected_sites_lock_);
    selected_sites_[object] = std::move(sites);
  }
}

template <int size, bool big>
void Target_powerpc<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned data_shndx,
                                            unsigned sh_type, const unsigned char* relocs,
                                            size_t reloc_count, Output_section* output_section,
                                            bool needs_special_offset_handling,
                                            size_t local_count,
                                            const unsigned char* local_symbols) {
  if (sh_type != elf::SHT_RELA) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  if (size == 64 && object != sites_taken_from_ && !selected_sites_.empty()) {
    auto p = selected_sites_.find(object);
    if (p != selected_sites_.end()) {
      branch_sites_.insert(branch_sites_.end(), p->second.begin(), p->second.end());
      selected_sites_.erase(p);
      sites_taken_from_ = object;
    }
  }
  const bool sites_taken = object == sites_taken_from_;
  if (reloc_count == 0) return;
  const bool toc_optimize = size == 64 && parameters->options().toc_optimize();
  if (size == 64 && object->do_section_name(data_shndx) == ".opd") {
    if (needs_special_offset_handling) vantor_fail("scan_relocs");
    record_opd_section(symtab, object, data_shndx, relocs, reloc_count, local_count,
                       local_symbols);
  }
  const bool dynamic = !parameters->doing_static_link();
  const bool alloc = (object->do_section_flags(data_shndx) & elf::SHF_ALLOC) != 0;
  // Whether the relocation before was a TLS marker whose __tls_get_addr
  // call the relocation pass removes.
  bool call_removed = false;
  bool marker_pending = false;
  uint64_t marker_at = 0;
  bool warned = false;
  Scanned_bytes bytes;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = elf::Records<size, big>::rel(relocs + i * elf::Sizes<size>::rela, true);
    if (needs_special_offset_handling && !input_offset_is_kept(object, data_shndx, rel.r_offset))
      continue;
    const bool after_marker = call_removed;
    const bool tls_call = is_tls_get_addr_call(object, rel);
    // A marker's call must come right after it: the relocation pass
    // rewrites the two together.
    if (marker_pending && !tls_call) report_missing_tls_call(object, data_shndx, marker_at);
    if (tls_call && !marker_pending) {
      std::string w = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(w.c_str(), _("__tls_get_addr call lacks marker reloc"));
    }
    marker_pending = rel.r_type == tlsgd_marker(size) || rel.r_type == tlsld_marker(size);
    marker_at = rel.r_offset;
    call_removed = !parameters->options().shared() && marker_pending;
    if (after_marker && tls_call) continue;
    auto where = [&] { return describe_reloc_location(object, data_shndx, rel.r_offset); };
    const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
    if (howto != nullptr && howto->field == FIELD_LI24 && howto->value == VALUE_REL &&
        !parameters->options().relocatable() && !sites_taken)
      branch_sites_.push_back(Branch_site{object, data_shndx, rel.r_sym, rel.r_addend});
    if (howto == nullptr) {
      std::string w = where();
      const bool dynamic_type = rel.r_type == ppc::R_PPC64_COPY ||
                                rel.r_type == ppc::R_PPC64_GLOB_DAT ||
                                rel.r_type == ppc::R_PPC64_JMP_SLOT ||
                                rel.r_type == ppc::R_PPC64_RELATIVE ||
                                rel.r_type == ppc::R_PPC64_DTPMOD64 ||
                                rel.r_type == ppc::R_PPC64_JMP_IREL ||
                                rel.r_type == ppc::R_PPC64_IRELATIVE;
      if (dynamic_type)
        link_error_at_location(w.c_str(), _("unexpected reloc %u in object file"), rel.r_type);
      else
        link_error_at_location(w.c_str(), _("unsupported reloc %u"), rel.r_type);
      continue;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_TOC && dynamic && alloc &&
        position_independent()) {
      // The TOC pointer word of a descriptor: the loader adds the base.
      Output_section* got = got_section(layout)->output_section();
      rela_dyn_section(layout)->add_relative_for_output_section(
          got, ppc::R_PPC64_RELATIVE, output_section, object, data_shndx, rel.r_offset, 0x8000);
      continue;
    }
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) vantor_fail("scan_relocs");
      elf::Sym sym =
          elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      if (size == 64 && toc_optimize) scan_toc_marks(object, data_shndx, rel, true, &sym, nullptr, &bytes);
      if (elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC) {
        scan_ifunc(layout, object, data_shndx, output_section, rel, howto->field, howto->value,
                   nullptr);
        continue;
      }
      if (size == 64 && ppc64_local_entry_offset(sym.st_other) != 0)
        local_entries_[{object, rel.r_sym}] = ppc64_local_entry_offset(sym.st_other);
      if (howto->value >= VALUE_TPREL) {
        if (elf::elf_st_type(sym.st_info) == elf::STT_TLS || howto->field == FIELD_NONE ||
            howto->value != VALUE_TLS)
          scan_tls(layout, object, rel, true, nullptr);
        else
          report_not_tls(object, data_shndx, rel, "a local symbol");
        continue;
      }
      if (howto->value == VALUE_GOT) {
        scan_got(layout, object, rel, true, nullptr);
        continue;
      }
      if (dynamic && alloc && position_independent() && howto->value == VALUE_ABS &&
          howto->field != FIELD_NONE)
        scan_absolute_dynamic(symtab, layout, object, data_shndx, output_section, rel, true,
                              nullptr, &warned);
      continue;
    }
    Global_symbol* gsym = scan_global_symbol(object, symtab, rel.r_sym);
    if (gsym == nullptr) continue;
    if (size == 64 && toc_optimize) scan_toc_marks(object, data_shndx, rel, false, nullptr, gsym, &bytes);
    // The old 32-bit PLT layout's way to the GOT: a branch and link to a
    // blrl word just before _GLOBAL_OFFSET_TABLE_, which this link's GOT
    // does not have.
    if (size == 32 && rel.r_type == ppc32_local24pc &&
        strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) {
      link_error(_("%s: unsupported -mbss-plt code"), object->name().c_str());
      continue;
    }
    const bool is_branch_type = (howto->field == FIELD_LI24 || howto->field == FIELD_BD14) &&
                                howto->value == VALUE_REL;
    if (is_iplt_symbol(gsym)) {
      scan_ifunc(layout, object, data_shndx, output_section, rel, howto->field, howto->value,
                 gsym);
      continue;
    }
    if (!is_branch_type && needs_global_entry(gsym) &&
        (howto->value == VALUE_ABS || howto->value == VALUE_TOC_REL) &&
        howto->field != FIELD_NONE) {
      make_plt_entry(layout, gsym);
      gsym->set_needs_dynsym_value();
      glink_section(layout)->add_global_entry(Branch_destination::global_plt(gsym));
      continue;
    }
    if (howto->value >= VALUE_TPREL) {
      if (gsym->type() == elf::STT_TLS || howto->field == FIELD_NONE ||
          howto->value != VALUE_TLS)
        scan_tls(layout, object, rel, false, gsym);
      else
        report_not_tls(object, data_shndx, rel, gsym->name());
      continue;
    }
    if (howto->value == VALUE_GOT) {
      scan_got(layout, object, rel, false, gsym);
      continue;
    }
    if (!dynamic || gsym->value_known_at_link_time()) continue;
    if (size == 32 && !position_independent() && gsym->is_from_dynobj() &&
        gsym->type() == elf::STT_FUNC && howto->value == VALUE_ABS &&
        howto->field != FIELD_NONE && howto->field != FIELD_LI24 &&
        howto->field != FIELD_BD14) {
      make_plt_entry(layout, gsym);
      gsym->set_needs_dynsym_value();
      add_canonical(Branch_destination::global_plt(gsym));
      continue;
    }
    const bool is_branch = howto->field == FIELD_LI24 || howto->field == FIELD_BD14;
    if (is_branch && howto->value == VALUE_REL) {
      // A call that another module may serve goes through the PLT: to a
      // shared object's function, to an undefined one the loader resolves
      // (or gives 0, which a weak reference's caller tests first), or to
      // a preemptible definition of a shared object.
      // (The save and restore routines the link provides are not among
      // them.)
      const bool routine = size == 64 && gsym->is_undefined() && !gsym->is_from_dynobj() &&
                           is_save_restore_name(gsym->name());
      if (!routine &&
          (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()))
        make_plt_entry(layout, gsym);
      continue;
    }
    if (!alloc) continue;
    if (howto->value == VALUE_ABS && howto->field != FIELD_NONE) {
      scan_absolute_dynamic(symtab, layout, object, data_shndx, output_section, rel, false, gsym,
                            &warned);
      continue;
    }
    if ((howto->value == VALUE_REL || howto->value == VALUE_TOC_REL) &&
        gsym->is_from_dynobj()) {
      // A PC- or TOC-relative reference to a shared object's data: in an
      // executable the data is copied into it; in position-independent
      // output the loader applies a PC-relative word itself.
      using Address = typename Rela_dyn::Address;
      // The loader sets a PC-relative word; nothing else of these.
      const bool loader_applies = howto->value == VALUE_REL &&
                                  (howto->field == FIELD_WORD32 || howto->field == FIELD_WORD64);
      const bool copy = !position_independent() && gsym->could_need_copy_reloc();
      // A 32-bit offset in a 64-bit program cannot reach a shared object
      // wherever the loader puts it: the data is copied even for a
      // writable place.
      const bool may_not_reach = size == 64 && howto->field == FIELD_WORD32;
      if (copy && loader_applies && !may_not_reach) {
        copy_relocs_.copy_reloc_or_save(
            symtab, layout, gsym, object, data_shndx, output_section, rel.r_type,
            static_cast<Address>(rel.r_offset),
            static_cast<std::conditional_t<size == 32, int32_t, int64_t>>(rel.r_addend),
            rela_dyn_section(layout));
      } else if (copy && static_cast<Sized_global_symbol<size>*>(gsym)->symsize() != 0) {
        copy_relocs_.make_copy_reloc(symtab, layout, gsym, object, rela_dyn_section(layout));
      } else if (loader_applies) {
        gsym->set_needs_dynamic_entry();
        rela_dyn_section(layout)->add_for_global(gsym, rel.r_type, output_section, object,
                                                 data_shndx, rel.r_offset,
                                                 static_cast<Address>(rel.r_addend));
      } else if (!warned) {
        std::string w = where();
        link_error_at_location(w.c_str(),
                               _("relocation %s requires unsupported dynamic reloc; "
                                 "recompile with -fPIC"),
                               reloc_name(rel.r_type, size));
        warned = true;
      }
    }
  }
  if (marker_pending) report_missing_tls_call(object, data_shndx, marker_at);
}

template <int size, bool big>
void Target_powerpc<size, big>::report_missing_tls_call(Object_type* object, unsigned data_shndx,
                                                        uint64_t offset) {
  std::string where = describe_reloc_location(object, data_shndx, offset);
  link_error_at_location(where.c_str(), _("missing expected __tls_get_addr call"));
}

// Whether a relocation is the call to __tls_get_addr of a TLS sequence.
template <int size, bool big>
bool Target_powerpc<size, big>::is_tls_get_addr_call(Object_type* object, const elf::Rel& rel) {
  if ((rel.r_type != ppc::R_PPC64_REL24 && (size == 64 || rel.r_type != ppc32_pltrel24)) ||
      rel.r_sym < object->local_symbol_count() ||
      rel.r_sym >= object->symbol_count())
    return false;
  const Global_symbol* g = object->global_symbol(rel.r_sym);
  if (g == nullptr) return false;
  const char* name = g->name();
  return name[0] == '_' && name[1] == '_' && strcmp(name, "__tls_get_addr") == 0;
}

template <int size, bool big>
void Target_powerpc<size, big>::scan_absolute_dynamic(Global_symbol_table* symtab,
                                                      Output_layout* layout, Object_type* object,
                                                      unsigned data_shndx,
                                                      Output_section* output_section,
                                                      const elf::Rel& rel, bool local,
                                                      Global_symbol* gsym, bool* warned) {
  using Address = typename Rela_dyn::Address;
  Rela_dyn* rela = rela_dyn_section(layout);
  const Address addend = static_cast<Address>(rel.r_addend);
  const uint32_t word = size == 64 ? ppc::R_PPC64_ADDR64 : ppc::R_PPC64_ADDR32;
  if (local) {
    if (rel.r_type == word) {
      rela->add_relative_for_local(object, rel.r_sym, ppc::R_PPC64_RELATIVE, output_section,
                                   data_shndx, rel.r_offset, addend, false);
      return;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL) {
      rela->add_relative_for_local(object, rel.r_sym, ppc::R_PPC64_RELATIVE, output_section,
                                   data_shndx, rel.r_offset,
                                   addend + local_entry_offset(object, rel.r_sym), false);
      return;
    }
  } else {
    // Here (ELFv1, position-independent output, 32-bit data words) the
    // address of a shared object's function is its own, never a PLT
    // entry's: the loader sets the word.
    if (!gsym->requires_dynamic_reloc(ref_absolute | ref_function_descriptor_abi)) return;
    if (!position_independent() && gsym->is_from_dynobj() && gsym->could_need_copy_reloc()) {
      // Data of a shared object that absolute code addresses: copied into
      // the executable, unless the place is writable and the loader can
      // set it.
      copy_relocs_.copy_reloc_or_save(symtab, layout, gsym, object, data_shndx, output_section,
                                      rel.r_type, static_cast<Address>(rel.r_offset),
                                      static_cast<std::conditional_t<size == 32, int32_t, int64_t>>(rel.r_addend),
                                      rela);
      return;
    }
    bool local_definition =
        !gsym->is_from_dynobj() && !gsym->is_undefined() && !gsym->is_preemptible();
    if (rel.r_type == word) {
      if (local_definition) {
        rela->add_relative_for_global(gsym, ppc::R_PPC64_RELATIVE, output_section, object,
                                      data_shndx, rel.r_offset, addend, false);
      } else {
        gsym->set_needs_dynamic_entry();
        rela->add_for_global(gsym, word, output_section, object, data_shndx, rel.r_offset,
                             addend);
      }
      return;
    }
    if (size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL && local_definition) {
      rela->add_relative_for_global(gsym, ppc::R_PPC64_RELATIVE, output_section, object,
                                    data_shndx, rel.r_offset,
                                    addend + ppc64_local_entry_offset(gsym->st_other()), false);
      return;
    }
  }
  // Only a doubleword can take the loader's value.
  if (!*warned) {
    std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
    link_error_at_location(where.c_str(), _("relocation %s requires unsupported dynamic reloc; "
                                            "recompile with -fPIC"),
                           reloc_name(rel.r_type, size));
  }
  *warned = true;
}

// A TLS GOT relocation against a symbol that is not thread-local.
template <int size, bool big>
void Target_powerpc<size, big>::report_not_tls(Object_type* object, unsigned data_shndx,
                                               const elf::Rel& rel, const char* name) {
  std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
  link_error_at_location(where.c_str(), _("relocation %s against %s, which is not thread-local"),
                         reloc_name(rel.r_type, size), name);
}

// A function this link defines through its resolver (IFUNC), which
// another module cannot override: its calls go through an IPLT entry that
// the resolver's result fills at start-up, and a word holding its address
// gets that result the same way.  In a static link the start code applies
// these relocations, from __rela_iplt_start to __rela_iplt_end.
template <int size, bool big>
bool Target_powerpc<size, big>::is_iplt_symbol(const Global_symbol* gsym) {
  return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_from_dynobj() &&
         !gsym->is_undefined() && !gsym->is_preemptible();
}

// An IFUNC's IPLT entry, once: a global symbol's, or a local symbol's of
// the object.
template <int size, bool big>
void Target_powerpc<size, big>::make_iplt_entry(Output_layout* layout, Object_type* object,
                                                unsigned r_sym, Global_symbol* gsym) {
  if (gsym != nullptr ? gsym->has_plt_offset() : object->has_local_plt_entry(r_sym)) return;
  if (iplt_ == nullptr) {
    iplt_ = new Output_data_plt_powerpc<size, big>(this);
    layout->place_output_section_data(".plt", size == 64 ? elf::SHT_NOBITS : elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, iplt_,
                                      size == 64 ? SO_BSS : SO_DATA_SMALL, false);
    iplt_->set_writes_words(false);
  }
  unsigned entry = size == 32 ? 4 : abiversion() >= 2 ? 8 : 24;
  unsigned offset = static_cast<unsigned>(iplt_->current_data_size());
  iplt_->set_size(offset + entry);
  // ELFv1 entries are descriptors: the loader copies the one the
  // resolver returns.
  unsigned type = size == 64 && abiversion() < 2 ? ppc::R_PPC64_JMP_IREL : ppc::R_PPC64_IRELATIVE;
  if (gsym != nullptr) {
    gsym->set_plt_offset(offset);
    irelative_section(layout)->add_global_symbolless(gsym, type, iplt_, offset, 0);
  } else {
    object->set_local_plt_offset(r_sym, offset);
    irelative_section(layout)->add_local_symbolless(object, r_sym, type, iplt_, offset, 0);
  }
}

// A reference to an IFUNC that this link defines and no other module can
// override (a global symbol `gsym`, or, null, the object's local symbol).
// Calls go through a PLT-call stub that loads the IPLT entry.  Absolute
// output of 32-bit and ELFv2 code gives the function one address that the
// link knows, a stub that goes through the IPLT entry (ELFv2: a global
// entry stub, which finds the entry from its own address, not from a TOC
// pointer its caller may not share): every other reference, a GOT word
// included, takes it.  Otherwise a word or GOT word holding the address
// gets the resolver's result through an IRELATIVE relocation.
template <int size, bool big>
void Target_powerpc<size, big>::scan_ifunc(Output_layout* layout, Object_type* object,
                                           unsigned data_shndx, Output_section* output_section,
                                           const elf::Rel& rel, unsigned field, unsigned value,
                                           Global_symbol* gsym) {
  using Address = typename Rela_dyn::Address;
  const Branch_destination to = gsym != nullptr
                                    ? Branch_destination::global_plt(gsym)
                                    : Branch_destination::local_plt(object, rel.r_sym);
  if ((field == FIELD_LI24 || field == FIELD_BD14) && value == VALUE_REL) {
    make_iplt_entry(layout, object, rel.r_sym, gsym);
    return;
  }
  if (field == FIELD_NONE) return;
  if ((size == 32 || abiversion() >= 2) && !position_independent()) {
    make_iplt_entry(layout, object, rel.r_sym, gsym);
    if (size == 32)
      add_canonical(to);
    else
      glink_section(layout)->add_global_entry(to);
    if (value == VALUE_GOT) {
      if (gsym != nullptr)
        got_section(layout)->add_plt_entry_for_global(gsym, GOT_PLAIN);
      else
        got_section(layout)->add_plt_entry_for_local(object, rel.r_sym, GOT_PLAIN);
    }
    return;
  }
  Rela_dyn* rela = irelative_section(layout);
  if (value == VALUE_GOT) {
    Output_data_got_powerpc<size, big>* got = got_section(layout);
    if (gsym != nullptr && !gsym->has_got_offset(GOT_PLAIN)) {
      unsigned off = got->add_constant(0);
      gsym->set_got_offset(GOT_PLAIN, off);
      rela->add_global_symbolless(gsym, ppc::R_PPC64_IRELATIVE, got, off, 0);
    } else if (gsym == nullptr && !object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0)) {
      unsigned off = got->add_constant(0);
      object->set_local_got_offset(rel.r_sym, GOT_PLAIN, off, 0);
      rela->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_IRELATIVE, got, off, 0);
    }
    return;
  }
  const uint32_t word = size == 64 ? ppc::R_PPC64_ADDR64 : ppc::R_PPC64_ADDR32;
  if (rel.r_type == word) {
    // A word of a section the program does not load keeps the resolver's
    // address.
    if ((object->do_section_flags(data_shndx) & elf::SHF_ALLOC) == 0) return;
    const Address addend = static_cast<Address>(rel.r_addend);
    if (gsym != nullptr)
      rela->add_global_symbolless(gsym, ppc::R_PPC64_IRELATIVE, output_section, object,
                                  data_shndx, rel.r_offset, addend);
    else
      rela->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_IRELATIVE, output_section,
                                 data_shndx, rel.r_offset, addend);
    return;
  }
  link_error(_("%s: unsupported reloc %u for IFUNC symbol"), object->name().c_str(),
             rel.r_type);
}

// The GOT entry holding a symbol's address: filled by the link when the
// address is known then, else with a relocation for the loader.
template <int size, bool big>
void Target_powerpc<size, big>::scan_got(Output_layout* layout, Object_type* object,
                                         const elf::Rel& rel, bool local, Global_symbol* gsym) {
  Output_data_got_powerpc<size, big>* got = got_section(layout);
  const bool pic = position_independent() && !parameters->doing_static_link();
  if (local) {
    if (!pic) {
      got->add_entry_for_local(object, rel.r_sym, GOT_PLAIN);
    } else if (!object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0)) {
      got->add_entry_for_local(object, rel.r_sym, GOT_PLAIN);
      rela_dyn_section(layout)->add_relative_for_local(
          object, rel.r_sym, ppc::R_PPC64_RELATIVE, got,
          object->local_got_offset(rel.r_sym, GOT_PLAIN, 0), 0, false);
    }
    return;
  }
  if (gsym->value_known_at_link_time()) {
    got->add_entry_for_global(gsym, GOT_PLAIN);
  } else if (!gsym->has_got_offset(GOT_PLAIN)) {
    if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()) {
      got->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, rela_dyn_section(layout),
                                           ppc::R_PPC64_GLOB_DAT);
    } else {
      got->add_entry_for_global(gsym, GOT_PLAIN);
      rela_dyn_section(layout)->add_relative_for_global(
          gsym, ppc::R_PPC64_RELATIVE, got, gsym->got_offset(GOT_PLAIN), 0, false);
    }
  }
}

// The GOT entries and dynamic relocations of the TLS models: a shared
// object keeps general and local dynamic access and initial exec; an
// executable turns general dynamic into local exec (or initial exec for a
// symbol another module defines), local dynamic into local exec and
// initial exec of its own symbols into local exec.
template <int size, bool big>
void Target_powerpc<size, big>::scan_tls(Output_layout* layout, Object_type* object,
                                         const elf::Rel& rel, bool local, Global_symbol* gsym) {
  const bool shared = parameters->options().shared();
  const bool fixed = local || gsym->value_known_at_link_time();
  const unsigned t = rel.r_type;
  auto got = [&] {
    rela_dyn_section(layout);
    return got_section(layout);
  };
  auto tprel_entry = [&] {
    layout->set_has_static_tls();
    if (local) {
      if (object->local_has_got_entry(rel.r_sym, GOT_TLS_TPREL, 0)) return;
      unsigned off = got()->add_constant(0);
      object->set_local_got_offset(rel.r_sym, GOT_TLS_TPREL, off, 0);
      rela_dyn_->add_local_symbolless(object, rel.r_sym, ppc::R_PPC64_TPREL64, got_, off, 0);
    } else if (!gsym->has_got_offset(GOT_TLS_TPREL)) {
      got()->add_entry_for_global_with_reloc(gsym, GOT_TLS_TPREL, rela_dyn_,
                                             ppc::R_PPC64_TPREL64);
    }
  };
  if (t >= ppc::R_PPC64_GOT_TLSGD16 && t <= ppc::R_PPC64_GOT_TLSGD16_HA) {
    if (shared) {
      if (local) {
        if (!object->local_has_got_entry(rel.r_sym, GOT_TLS_PAIR, 0))
          got()->add_tls_pair_for_local(object, rel.r_sym, GOT_TLS_PAIR, rela_dyn_,
                                        ppc::R_PPC64_DTPMOD64);
      } else if (!gsym->has_got_offset(GOT_TLS_PAIR)) {
        got()->add_pair_for_global_with_relocs(gsym, GOT_TLS_PAIR, rela_dyn_,
                                               ppc::R_PPC64_DTPMOD64, ppc::R_PPC64_DTPREL64);
      }
    } else if (!fixed) {
      tprel_entry();
    }
  } else if (t >= ppc::R_PPC64_GOT_TLSLD16 && t <= ppc::R_PPC64_GOT_TLSLD16_HA) {
    if (shared) {
      got();
      tlsld_got_offset(layout, object);
    }
  } else if (t >= ppc::R_PPC64_GOT_TPREL16_DS && t <= ppc::R_PPC64_GOT_TPREL16_HA) {
    if (shared || !fixed) tprel_entry();
  } else if (t >= ppc::R_PPC64_GOT_DTPREL16_DS && t <= ppc::R_PPC64_GOT_DTPREL16_HA) {
    if (local)
      got()->add_plt_entry_for_local(object, rel.r_sym, GOT_TLS_DTPREL);
    else if (fixed || (!gsym->is_from_dynobj() && !gsym->is_undefined() &&
                       !gsym->is_preemptible()))
      got()->add_plt_entry_for_global(gsym, GOT_TLS_DTPREL);
    else if (!gsym->has_got_offset(GOT_TLS_DTPREL))
      got()->add_entry_for_global_with_reloc(gsym, GOT_TLS_DTPREL, rela_dyn_,
                                             ppc::R_PPC64_DTPREL64);
  }
}

template <int size, bool big>
void Target_powerpc<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                                 const unsigned char* relocs, size_t reloc_count,
                                                 Output_section* output_section,
                                                 bool needs_special_offset_handling,
                                                 unsigned char* view, Address view_address,
                                                 uint64_t view_size,
                                                 const Reloc_symbol_overrides*) {
  if (sh_type != elf::SHT_RELA) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  Sized_relobj_file<size, big>* object = context->object;
  const bool have_toc = size == 64 && got_output_ != nullptr;
  const bool toc_optimize = size == 64 && parameters->options().toc_optimize();
  const Toc_section_info* toc_here = nullptr;
  if (toc_optimize) {
    auto p = toc_infos_.find(object);
    if (p != toc_infos_.end()) toc_here = &p->second;
  }
  Section_applying s{{context, output_section, view, view_address, view_size},
                     relocs,
                     needs_special_offset_handling,
                     have_toc,
                     have_toc ? toc_pointer() : 0,
                     toc_optimize,
                     size == 64 && abiversion() >= 2 && !position_independent() &&
                         !parameters->options().relocatable() &&
                         !parameters->options().emit_relocs(),
                     toc_here};
  walk_reloc_records<size, big, true>(
      context, relocs, reloc_count, needs_special_offset_handling, take_every_record,
      [&](size_t i, const elf::Rel& rel, uint64_t offset) { relocate_record(s, i, rel, offset); });
}

template <int size, bool big>
void Target_powerpc<size, big>::relocate_record(Section_applying& state, size_t i,
                                                const elf::Rel& rel, uint64_t offset) {
  using E = elf::Endian<big>;
  const Context* context = state.context;
  Sized_relobj_file<size, big>* object = context->object;
  Global_symbol_table* symtab = context->symtab;
  const unsigned local_count = object->local_symbol_count();
  // The call of a TLS sequence whose marker rewrote it.
  const bool after_marker = state.call_removed;
  state.call_removed = false;
  if (after_marker && is_tls_get_addr_call(object, rel)) return;
  const Ppc_reloc_howto* howto = find_howto(rel.r_type, size);
  if (howto == nullptr) return;  // reported by the scan
  std::string where;
  auto error = [&](const char* format, const char* arg) {
    if (where.empty()) where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), format, arg);
  };
  if (howto->value == VALUE_TLS) {
    // The instruction of the relocation: a marker's at r_offset, a
    // half16 field's around it.
    uint64_t at = howto->field == FIELD_NONE || !big ? offset : offset - 2;
    if (offset > state.view_size || (big && howto->field != FIELD_NONE && offset < 2) ||
        at + 4 > state.view_size) {
      error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
      return;
    }
    relocate_tls(context, rel, state.view + at, &state.call_removed);
    return;
  }
  if (size == 64 && rel.r_type == ppc::R_PPC64_ENTRY) {
    // ld r2,d(r12); add r2,r2,r12 becomes lis r2,.TOC.@ha; addi r2,r2,
    // .TOC.@l in absolute output, else addis r2,r12,(.TOC.-P)@ha; addi
    // r2,r2,(.TOC.-P)@l.
    if (offset > state.view_size || state.view_size - offset < 8) {
      error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
      return;
    }
    const uint32_t w0 = E::r32(state.view + offset), w1 = E::r32(state.view + offset + 4);
    const bool accepted = (w0 & ~0xfffcu) == 0xe84c0000u && w1 == 0x7c426214u;
    const bool absolute = !position_independent();
    const uint64_t d = absolute ? state.toc : state.toc - (state.view_address + offset);
    const int64_t sd = static_cast<int64_t>(d);
    if (!state.have_toc || !accepted || sd < -0x80008000LL || sd >= 0x7fff8000LL) {
      std::string w = context->describe_location(rel.r_offset);
      link_error_at_location(w.c_str(), _("unsupported reloc %u"), rel.r_type);
      return;
    }
    E::w32(state.view + offset, (absolute ? 0x3c400000u : 0x3c4c0000u) | static_cast<uint32_t>(ha(d)));
    E::w32(state.view + offset + 4, 0x38420000u | static_cast<uint32_t>(lo(d)));
    return;
  }
  if (howto->field == FIELD_NONE) return;
  unsigned width = field_bytes(howto->field);
  if (offset > state.view_size || width > state.view_size - offset) {
    error(_("relocation %s has bad offset"), reloc_name(rel.r_type, size));
    return;
  }
  // The symbol's value, and for a call the code it reaches.
  uint64_t s = 0;
  const bool is_call = howto->field == FIELD_LI24 || rel.r_type == ppc::R_PPC64_REL14 ||
                       rel.r_type == ppc::R_PPC64_REL14_BRTAKEN ||
                       rel.r_type == ppc::R_PPC64_REL14_BRNTAKEN;
  Relobj* owner = nullptr;
  unsigned owner_shndx = 0;
  uint64_t input_value = 0;
  unsigned local_entry = 0;
  bool plt_call = false;
  const bool to_local_entry = size == 64 && rel.r_type == ppc::R_PPC64_ADDR64_LOCAL;
  uint64_t canonical = 0;
  if (rel.r_sym < local_count && object->has_local_plt_entry(rel.r_sym) &&
      ((is_call && howto->value == VALUE_REL) ||
       canonical_address(Branch_destination::local_plt(object, rel.r_sym), &canonical))) {
    // A local IFUNC: called through its PLT-call stub, else at its one
    // address.
    if (canonical != 0) {
      s = canonical;
    } else {
      s = long_branch_stub(object, context->data_shndx,
                           Branch_destination::local_plt(object, rel.r_sym));
      if (s == 0) {
        error(_("no PLT-call stub for %s"), "a local IFUNC");
        return;
      }
      plt_call = true;
    }
  } else if (rel.r_sym < local_count) {
    const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    if (ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx))) {
      // In a section left out of the output: the place gets 0.
      s = 0;
    } else {
      s = lv.output_value(object, static_cast<Address>(rel.r_addend));
      s -= static_cast<uint64_t>(rel.r_addend);
      if (is_call && ordinary && shndx != 0 &&
          object->output_section_offset(shndx) != invalid_address) {
        owner = object;
        owner_shndx = shndx;
        input_value = s - object->output_section(shndx)->address() -
                      object->output_section_offset(shndx);
      }
    }
    if (is_call || to_local_entry) local_entry = local_entry_offset(object, rel.r_sym);
  } else {
    if (rel.r_sym >= object->symbol_count()) return;  // reported by the scan
    Global_symbol* g = object->global_symbol(rel.r_sym);
    if (g == nullptr) vantor_fail("relocate_section");
    g = symtab->resolve_forwards(g);
    s = symbol_output_value(g);
    if (g->is_from_dynobj() || g->has_plt_offset()) {
      if (is_call && howto->value == VALUE_REL && g->has_plt_offset()) {
        // Through the PLT-call stub; the TOC is restored after the call.
        Branch_destination to;
        to.plt = g;
        s = long_branch_stub(object, context->data_shndx, to);
        if (s == 0) {
          error(_("no PLT-call stub for %s"), g->name());
          return;
        }
        plt_call = true;
      } else if (uint64_t entry; canonical_address(Branch_destination::global_plt(g), &entry)) {
        s = entry;
      } else if (g->is_from_dynobj() && howto->value != VALUE_GOT) {
        return;  // a dynamic relocation sets the place (or the scan reported it)
      }
    } else if (is_call && g->origin() == ORIGIN_OBJECT && !g->is_undefined()) {
      bool ordinary;
      unsigned shndx = g->shndx(&ordinary);
      Relobj* o = g->object()->as_relobj();
      if (o != nullptr && ordinary && shndx != 0 &&
          is_real_output_section(o->output_section(shndx)) &&
          o->output_section_offset(shndx) != invalid_address) {
        owner = o;
        owner_shndx = shndx;
        input_value = s - o->output_section(shndx)->address() - o->output_section_offset(shndx);
      }
      if (size == 64) local_entry = ppc64_local_entry_offset(g->st_other());
    } else if (to_local_entry && g->origin() == ORIGIN_OBJECT && !g->is_undefined()) {
      local_entry = ppc64_local_entry_offset(g->st_other());
    }
  }
  // SECTOFF: from the start of the symbol's output section.
  uint64_t section_base = 0;
  if (howto->value == VALUE_SECTOFF) {
    Relobj* o = nullptr;
    bool ordinary = false;
    unsigned shndx = 0;
    if (rel.r_sym < local_count) {
      o = object;
      shndx = object->local_symbol(rel.r_sym).input_shndx(&ordinary);
    } else if (Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
               g->origin() == ORIGIN_OBJECT && !g->is_undefined() && !g->is_from_dynobj()) {
      o = g->object()->as_relobj();
      shndx = g->shndx(&ordinary);
    }
    Output_section* os = o != nullptr && ordinary && shndx != 0 ? o->output_section(shndx)
                                                                : nullptr;
    if (is_real_output_section(os)) section_base = os->address();
  }
  // A 32-bit PLT call's addend names the GOT pointer of its code, not a
  // place past the callee.
  uint64_t a = size == 32 && rel.r_type == ppc32_pltrel24 ? 0
                                                          : static_cast<uint64_t>(rel.r_addend);
  // ELFv1: a call to a function's descriptor goes to its code (the
  // addend picks the descriptor).
  if (size == 64 && owner != nullptr && opd_tables_.count({owner, owner_shndx}) != 0) {
    uint64_t code = input_value + a;
    a = 0;
    unsigned code_shndx;
    if (!code_of_descriptor(owner, owner_shndx, &code, &code_shndx)) {
      error(_("call to a place in .opd that is no function descriptor (%s)"),
            reloc_name(rel.r_type, size));
      return;
    }
    Output_section* os = owner->output_section(code_shndx);
    if (!is_real_output_section(os)) {
      error(_("call to a function whose code left the output (%s)"),
            reloc_name(rel.r_type, size));
      return;
    }
    s = os->address() + owner->output_section_offset(code_shndx) + code;
  }
  // ELFv2: a call from code that keeps the TOC goes to the local entry.
  s += local_entry;
  // A call to an undefined weak function that no PLT serves: to itself
  // (never taken: the caller tests the function's address).
  if (is_call && howto->value == VALUE_REL && rel.r_sym >= local_count && !plt_call &&
      owner == nullptr && s == 0) {
    Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g->is_undefined() && g->is_weak()) s = state.view_address + offset - rel.r_addend;
  }
  uint64_t p = state.view_address + offset;
  uint64_t v = 0;
  if ((howto->value == VALUE_TOC_REL || howto->value == VALUE_TOC) && !state.have_toc) {
    error(_("relocation %s needs a TOC"), reloc_name(rel.r_type, size));
    return;
  }
  switch (howto->value) {
    case VALUE_ABS: v = s + a; break;
    case VALUE_REL: v = s + a - p; break;
    case VALUE_TOC_REL: v = s + a - state.toc; break;
    case VALUE_TOC: v = state.toc + a; break;
    case VALUE_TPREL: v = s + a - 0x7000; break;
    case VALUE_DTPREL: v = s + a - 0x8000; break;
    case VALUE_TLS: break;
    case VALUE_SECTOFF: v = s + a - section_base; break;
    case VALUE_GOT: {
      bool has;
      unsigned off = 0;
      if (rel.r_sym < local_count) {
        has = object->local_has_got_entry(rel.r_sym, GOT_PLAIN, 0);
        if (has) off = object->local_got_offset(rel.r_sym, GOT_PLAIN, 0);
      } else {
        Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
        has = g->has_got_offset(GOT_PLAIN);
        if (has) off = g->got_offset(GOT_PLAIN);
      }
      if (!has || got_ == nullptr) {
        if (!scan_passed_by(context)) vantor_fail("relocate_section");
        report_cannot_relocate(context, rel, reloc_name(rel.r_type, size));
        return;
      }
      v = got_address() + off - got_pointer();
      break;
    }
  }
  if constexpr (size == 32) v = static_cast<uint32_t>(v);
  unsigned char* place = state.view + offset;
  // ELFv2 absolute output: a global entry's TOC pointer made from r12,
  // addis r2,r12,(.TOC.-entry)@ha; addi r2,r2,(.TOC.-entry)@l, becomes a
  // load of the TOC pointer itself, lis r2,.TOC.@ha; addi r2,r2,.TOC.@l.
  // Both instructions lie inside the section: the first 4 bytes before
  // this one.  (With --emit-relocs the pair stays as the relocations
  // copied to the output describe it.)
  if (size == 64 && state.absolute_toc_load && rel.r_type == ppc::R_PPC64_REL16_LO && i > 0 &&
      rel.r_addend == (big ? 6 : 4) && rel.r_sym >= local_count && state.have_toc &&
      !state.needs_special_offset_handling && offset >= 4 + (big ? 2 : 0) &&
      offset - (big ? 2 : 0) + 4 <= state.view_size) {
    elf::Rel prev =
        elf::Records<size, big>::rel(state.relocs + (i - 1) * elf::Sizes<size>::rela, true);
    unsigned char* second = place - (big ? 2 : 0);
    unsigned char* first = second - 4;
    const int64_t t = static_cast<int64_t>(state.toc);
    if (prev.r_type == ppc::R_PPC64_REL16_HA && prev.r_sym == rel.r_sym &&
        prev.r_offset + 4 == rel.r_offset && prev.r_addend == (big ? 2 : 0) &&
        (E::r32(first) >> 16) == 0x3c4c && (E::r32(second) >> 16) == 0x3842 &&
        t >= -0x80008000LL && t < 0x7fff8000LL &&
        strcmp(symtab->resolve_forwards(object->global_symbol(rel.r_sym))->name(), ".TOC.") ==
            0) {
      E::w32(first, 0x3c400000u | static_cast<uint32_t>(ha(state.toc)));
      E::w32(second, 0x38420000u | static_cast<uint32_t>(lo(state.toc)));
      return;
    }
  }
  // The TOC rewrites: a load of an address from the TOC becomes its
  // computation from r2, and an addis of 0 a nop.
  if (size == 64 && state.toc_optimize && howto->value == VALUE_TOC_REL &&
      (rel.r_type == ppc::R_PPC64_TOC16_HA || is_toc_low_part_type(rel.r_type)) &&
      (!big || offset >= 2) && offset - (big ? 2 : 0) + 4 <= state.view_size) {
    unsigned char* at = place - (big ? 2 : 0);
    uint32_t insn = E::r32(at);
    if (rel.r_type == ppc::R_PPC64_TOC16_HA) {
      uint64_t target = v;
      if (is_addis_r2(insn) && toc_entry_target(context, state.toc_here, &target)) v = target;
      if (is_addis_r2(insn) && fits16(v)) {
        E::w32(at, 0x60000000u);
        return;
      }
    } else {
      uint64_t target = v;
      bool replaced = rel.r_type == ppc::R_PPC64_TOC16_LO_DS && (insn >> 26) == 58 &&
                      (insn & 3) == 0 && toc_entry_target(context, state.toc_here, &target);
      if (replaced) {
        // ld rT, d(rA) becomes addi rT, rA, d.
        v = target;
        insn ^= 0xd0000000u;
        if (fits16(v)) insn = (insn & 0xffe0ffffu) | 0x00020000u;
        E::w32(at, insn);
        E::w16(place, static_cast<uint16_t>(lo(v)));
        return;
      }
      if (is_toc_low_part_insn(insn, rel.r_type) && fits16(v)) {
        if ((insn >> 26) == 12)
          insn = (insn & 0x03e0ffffu) | 0x38020000u;
        else
          insn = (insn & 0xffe0ffffu) | 0x00020000u;
        E::w32(at, insn);
      }
    }
  }
  // The high-adjusted half of a DX field is checked as a signed number.
  const bool dx_overflow =
      howto->field == FIELD_DX16 &&
      !fits16(static_cast<uint64_t>(
          ((size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v)) + 0x8000) >> 16));
  v = value_part(v, howto->part);
  // The instruction around a half16 field: its displacement form, and
  // how its operand reads the field.  (32-bit code writes a low part by
  // the instruction's form too.)
  uint32_t insn = 0;
  const bool half = howto->field == FIELD_HALF16 || howto->field == FIELD_HALF16_DS;
  if (half && (!big || offset >= 2) && offset - (big ? 2 : 0) + 4 <= state.view_size)
    insn = E::r32(place - (big ? 2 : 0));
  unsigned kept_low_bits = 0;
  if (howto->field == FIELD_HALF16_DS ||
      (size == 32 && howto->field == FIELD_HALF16 &&
       (howto->part == PART_ALL || howto->part == PART_LO)))
    kept_low_bits = displacement_low_bits(insn);
  if (howto->field == FIELD_HALF16_DS && kept_low_bits == 0) kept_low_bits = 2;
  Ppc_check check = howto->check;
  if (check == CHECK_BY_INSN_IN_CODE)
    check = (object->do_section_flags(context->data_shndx) & elf::SHF_EXECINSTR) != 0
                ? CHECK_BY_INSN
                : CHECK_BITFIELD;
  if (check == CHECK_BY_INSN) check = check_of_immediate(insn);
  // The check of the value against its field.
  int64_t sv = size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
  bool overflow = dx_overflow;
  if (check != CHECK_NONE) {
    unsigned bits = howto->field == FIELD_LI24   ? 26
                    : howto->field == FIELD_BD14 ? 16
                    : howto->field == FIELD_WORD32 ? 32
                                                    : 16;
    int64_t low = -(int64_t{1} << (bits - 1));
    int64_t high = (int64_t{1} << (bits - 1)) - 1;
    if (check == CHECK_BITFIELD) high = (int64_t{1} << bits) - 1;
    if (check == CHECK_UNSIGNED) low = 0, high = (int64_t{1} << bits) - 1;
    overflow = sv < low || sv > high;
    if ((howto->field == FIELD_LI24 || howto->field == FIELD_BD14) && (v & 3) != 0)
      overflow = true;
  }
  // A DS- or DQ-form displacement has no room for its low bits, checked
  // or not.
  const uint64_t low_mask = (uint64_t{1} << kept_low_bits) - 1;
  if ((v & low_mask) != 0) overflow = true;
  if (overflow && howto->field == FIELD_LI24 && howto->value == VALUE_REL &&
      (owner != nullptr || save_restore_ != nullptr)) {
    // Beyond reach: through the long-branch stub of this output section.
    Branch_destination to;
    uint64_t stub = 0;
    if (branch_destination(symtab, object, rel.r_sym, rel.r_addend, true, &to))
      stub = long_branch_stub(object, context->data_shndx, to);
    if (stub == 0 && size == 64 && rel.r_sym >= local_count &&
        is_save_restore_call(symtab, Branch_site{object, context->data_shndx, rel.r_sym, 0}))
      stub = save_restore_copy(object, context->data_shndx, s + rel.r_addend);
    if (stub != 0) {
      v = stub - p;
      if constexpr (size == 32) v = static_cast<uint32_t>(v);
      sv = size == 32 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
      overflow = sv < -0x2000000 || sv > 0x1ffffff || (v & 3) != 0;
    }
  }
  // A branch to an undefined symbol is reported as undefined, not as out
  // of reach.
  if (overflow && is_call && rel.r_sym >= local_count &&
      symtab->resolve_forwards(object->global_symbol(rel.r_sym))->is_undefined())
    overflow = false;
  if (overflow) {
    error(_("relocation overflow in %s"), reloc_name(rel.r_type, size));
    return;
  }
  switch (howto->field) {
    case FIELD_NONE: break;
    case FIELD_WORD32: E::w32(place, static_cast<uint32_t>(v)); break;
    case FIELD_WORD64: E::w64(place, v); break;
    case FIELD_HALF16:
    case FIELD_HALF16_DS:
      E::w16(place, static_cast<uint16_t>((E::r16(place) & low_mask) | (v & 0xffff & ~low_mask)));
      break;
    case FIELD_LI24:
      E::w32(place, (E::r32(place) & ~0x03fffffcu) | (static_cast<uint32_t>(v) & 0x03fffffcu));
      // After a call through the PLT the caller's TOC pointer comes back
      // from its save slot: the nop after the call becomes ld r2,24(r1)
      // (ELFv1: 40(r1)).
      // A call without that slot would come back with the callee's TOC
      // pointer; a tail call (no link) leaves it to its own caller.
      if (size == 64 && plt_call && (E::r32(place) & 1) != 0) {
        uint32_t next = offset + 8 <= state.view_size ? E::r32(place + 4) : 0;
        if (next == 0x60000000u || next == 0x4ffffb82u || next == 0x4def7b82u) {
          E::w32(place + 4, abiversion() >= 2 ? 0xe8410018u : 0xe8410028u);
        } else if (rel.r_sym < local_count) {
          error(_("call to %s lacks nop, can't restore toc; recompile with -fPIC"),
                "a local IFUNC");
        } else if (strcmp(object->global_symbol(rel.r_sym)->name(), "__libc_start_main") != 0) {
          error(_("call to %s lacks nop, can't restore toc; recompile with -fPIC"),
                object->global_symbol(rel.r_sym)->name());
        }
      }
      break;
    case FIELD_BD14:
      E::w32(place, (E::r32(place) & ~0xfffcu) | (static_cast<uint32_t>(v) & 0xfffcu));
      break;
    case FIELD_DX16: {
      // d0 in bits 6-15, d1 in bits 16-20, d2 in bit 0; whatever the
      // object left in them goes first.
      const uint32_t h = static_cast<uint32_t>(v);
      E::w32(place, (E::r32(place) & ~0x001fffc1u) | (h & 0xffc1u) | ((h << 15) & 0x001f0000u));
      break;
    }
  }
}

namespace {
// The X-form instruction that adds the thread pointer (register tp) to
// an address, as the D-form one that takes the offset in its
// displacement instead; 0 when it has none.
uint32_t tls_xform_to_dform(uint32_t insn, unsigned tp) {
  unsigned ra = (insn >> 16) & 31, rb = (insn >> 11) & 31;
  uint32_t regs;
  if (rb == tp)
    regs = insn & 0x03ff0000u;
  else if (ra == tp)
    regs = (insn & 0x03e00000u) | (rb << 16);
  else
    return 0;
  unsigned xo = (insn >> 1) & 0x3ff;
  uint32_t d;
  if (xo == 266) {
    d = 0x38000000u;  // add: addi
  } else if ((xo & 31) == 23 && ((xo >> 5) <= 13 || ((xo >> 5) >= 16 && (xo >> 5) <= 23))) {
    d = 0x80000000u | ((insn << 20) & 0x7c000000u);  // lwzx ... stfdux
  } else if (xo == 21 || xo == 53 || xo == 149 || xo == 181) {
    d = 0xe8000000u;  // ldx, ldux, stdx, stdux
    if ((xo & 128) != 0) d += 0x10000000u;
    if ((xo & 32) != 0) d += 1;
  } else if (xo == 341) {
    d = 0xe8000002u;  // lwax: lwa
  } else {
    return 0;
  }
  return d | regs;
}
}  // namespace

// The TLS relocations of 64-bit code: the GOT entry the scan made, or the
// rewrite of the access to a cheaper model.  `insn` is the instruction of
// the relocation, at `address`.
template <int size, bool big>
void Target_powerpc<size, big>::relocate_tls(const Context* context, const elf::Rel& rel,
                                             unsigned char* insn, bool* call_removed) const {
  using E = elf::Endian<big>;
  Sized_relobj_file<size, big>* object = context->object;
  const bool local = rel.r_sym < object->local_symbol_count();
  Global_symbol* g = nullptr;
  uint64_t s;
  const bool marker = find_howto(rel.r_type, size)->field == FIELD_NONE;
  if (local) {
    const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
    if (!lv.is_tls_symbol() && !marker) return;  // reported by the scan
    s = lv.output_value(object, static_cast<Address>(rel.r_addend));
  } else {
    if (rel.r_sym >= object->symbol_count()) return;  // reported by the scan
    g = context->symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g->type() != elf::STT_TLS && !marker) return;
    s = symbol_output_value(g) + static_cast<uint64_t>(rel.r_addend);
  }
  const bool shared = parameters->options().shared();
  const bool fixed = local || g->value_known_at_link_time();
  const uint64_t tprel = s - 0x7000;
  const unsigned t = rel.r_type;
  // The half16 field of a whole-instruction relocation's new instruction.
  unsigned char* low_half = insn + (big ? 2 : 0);
  auto entry = [&](unsigned kind) -> uint64_t {
    bool has = local ? object->local_has_got_entry(rel.r_sym, kind, 0) : g->has_got_offset(kind);
    if (!has || got_ == nullptr) {
      if (!scan_passed_by(context)) vantor_fail("relocate_tls");
      report_cannot_relocate(context, rel, reloc_name(rel.r_type, size));
      return 0;
    }
    unsigned off = local ? object->local_got_offset(rel.r_sym, kind, 0) : g->got_offset(kind);
    return got_address() + off - got_pointer();
  };
  // Writes the half16 of a relocation of this part.
  auto write_half = [&](uint64_t v, uint32_t type) {
    const Ppc_reloc_howto* h = find_howto(type, size);
    v = value_part(v, h->part);
    uint32_t word = E::r32(insn);
    uint32_t kept = 0;
    if (h->field == FIELD_HALF16_DS)
      kept = (1u << std::max(2u, displacement_low_bits(word))) - 1;
    word = (word & ~(0xffffu & ~kept)) | (static_cast<uint32_t>(v) & 0xffffu & ~kept);
    E::w32(insn, word);
  };
  auto rewrite = [&](uint32_t word) { E::w32(insn, word); };
  const bool high = t == ppc::R_PPC64_GOT_TLSGD16_HI || t == ppc::R_PPC64_GOT_TLSGD16_HA ||
                    t == ppc::R_PPC64_GOT_TLSLD16_HI || t == ppc::R_PPC64_GOT_TLSLD16_HA ||
                    t == ppc::R_PPC64_GOT_TPREL16_HI || t == ppc::R_PPC64_GOT_TPREL16_HA;
  // The thread pointer: r13, or r2 in 32-bit code.
  const unsigned tp = size == 64 ? 13 : 2;
  // addis rT,tp,tprel@ha in place of the low part of a GOT access.
  auto to_local_exec = [&](uint64_t v) {
    rewrite((E::r32(insn) & 0x03e00000u) | 0x3c000000u | (tp << 16));
    write_half(v, ppc::R_PPC64_TPREL16_HA);
  };
  switch (t) {
    case ppc::R_PPC64_GOT_TLSGD16: case ppc::R_PPC64_GOT_TLSGD16_LO:
    case ppc::R_PPC64_GOT_TLSGD16_HI: case ppc::R_PPC64_GOT_TLSGD16_HA:
      if (shared) {
        write_half(entry(GOT_TLS_PAIR), t);
      } else if (fixed) {
        if (high)
          rewrite(0x60000000u);
        else
          to_local_exec(tprel);
      } else if (high) {
        write_half(entry(GOT_TLS_TPREL), t == ppc::R_PPC64_GOT_TLSGD16_HA
                                             ? ppc::R_PPC64_GOT_TPREL16_HA
                                             : ppc::R_PPC64_GOT_TPREL16_HI);
      } else {
        // addi rT,rA,x@got@tlsgd@l: ld (32-bit: lwz) rT,x@got@tprel@l(rA).
        rewrite((E::r32(insn) & 0x03ff0000u) | (size == 64 ? 0xe8000000u : 0x80000000u));
        write_half(entry(GOT_TLS_TPREL), t == ppc::R_PPC64_GOT_TLSGD16_LO
                                             ? ppc::R_PPC64_GOT_TPREL16_LO_DS
                                             : ppc::R_PPC64_GOT_TPREL16_DS);
      }
      return;
    case ppc::R_PPC64_GOT_TLSLD16: case ppc::R_PPC64_GOT_TLSLD16_LO:
    case ppc::R_PPC64_GOT_TLSLD16_HI: case ppc::R_PPC64_GOT_TLSLD16_HA:
      if (shared) {
        if (module_entry_offset_ == ~0u || got_ == nullptr) {
          if (!scan_passed_by(context)) vantor_fail("relocate_tls");
          report_cannot_relocate(context, rel, reloc_name(rel.r_type, size));
          return;
        }
        write_half(got_address() + module_entry_offset_ - got_pointer(), t);
      } else if (high) {
        rewrite(0x60000000u);
      } else {
        to_local_exec(0);
      }
      return;
    case ppc::R_PPC64_GOT_TPREL16_DS: case ppc::R_PPC64_GOT_TPREL16_LO_DS:
    case ppc::R_PPC64_GOT_TPREL16_HI: case ppc::R_PPC64_GOT_TPREL16_HA:
      if (!shared && fixed) {
        if (high)
          rewrite(0x60000000u);
        else
          to_local_exec(tprel);
      } else {
        write_half(entry(GOT_TLS_TPREL), t);
      }
      return;
    case ppc::R_PPC64_GOT_DTPREL16_DS: case ppc::R_PPC64_GOT_DTPREL16_LO_DS:
    case ppc::R_PPC64_GOT_DTPREL16_HI: case ppc::R_PPC64_GOT_DTPREL16_HA:
      write_half(entry(GOT_TLS_DTPREL), t);
      return;
    case tlsgd_marker(size):
      if (shared) return;
      // The call: addi r3,r3,tprel@l, or add r3,r3,r13 after the load of
      // the TP-relative offset.
      if (fixed) {
        rewrite(0x38630000u);
        E::w16(low_half, static_cast<uint16_t>(lo(tprel)));
      } else {
        rewrite(0x7c630214u | (tp << 11));  // add r3,r3,tp
      }
      *call_removed = true;
      return;
    case tlsld_marker(size):
      if (shared) return;
      rewrite(0x38631000u);  // addi r3,r3,0x1000: the DTV pointer of the block
      *call_removed = true;
      return;
    case ppc::R_PPC64_TLS: {
      if (shared || !fixed) return;
      uint32_t word = E::r32(insn);
      uint32_t d = (word >> 26) == 31 ? tls_xform_to_dform(word, tp) : 0;
      if (d == 0) {
        std::string where = context->describe_location(rel.r_offset);
        link_error_at_location(where.c_str(), _("%s on an instruction it cannot rewrite"),
                               reloc_name(t, size));
        return;
      }
      rewrite(d);
      E::w16(low_half, static_cast<uint16_t>(lo(tprel)));
      return;
    }
    default: vantor_fail("relocate_tls");
  }
}
#define INSTANTIATE(size, big)                                                                     \
  template void Target_powerpc<size, big>::gc_process_relocs(Global_symbol_table* symtab,          \
      Output_layout*, Object_type* object, unsigned data_shndx, unsigned sh_type,                  \
      const unsigned char* relocs, size_t reloc_count, Output_section*, bool, size_t local_count,  \
      const unsigned char* local_symbols);                                                         \
  template void Target_powerpc<size, big>::drop_symbols_of_dropped_code(Global_symbol_table* symtab);\
  template bool Target_powerpc<size, big>::descriptor_gc(Global_symbol_table* symtab) const;       \
  template void Target_powerpc<size, big>::do_gc_mark_function_entry(Global_symbol_table* symtab,  \
      Global_symbol* symbol);                                                                      \
  template void Target_powerpc<size, big>::select_scanned_relocs(Global_symbol_table* symtab,      \
      Object_type* object, Reloc_section_set* set);                                                \
  template void Target_powerpc<size, big>::scan_relocs(Global_symbol_table* symtab,                \
      Output_layout* layout, Object_type* object, unsigned data_shndx, unsigned sh_type,           \
      const unsigned char* relocs, size_t reloc_count, Output_section* output_section,             \
      bool needs_special_offset_handling, size_t local_count, const unsigned char* local_symbols); \
  template void Target_powerpc<size, big>::report_missing_tls_call(Object_type* object,            \
      unsigned data_shndx, uint64_t offset);                                                       \
  template bool Target_powerpc<size, big>::is_tls_get_addr_call(Object_type* object,               \
      const elf::Rel& rel);                                                                        \
  template void Target_powerpc<size, big>::scan_absolute_dynamic(Global_symbol_table* symtab,      \
      Output_layout* layout, Object_type* object, unsigned data_shndx,                             \
      Output_section* output_section, const elf::Rel& rel, bool local, Global_symbol* gsym,        \
      bool* warned);                                                                               \
  template void Target_powerpc<size, big>::report_not_tls(Object_type* object,                     \
      unsigned data_shndx, const elf::Rel& rel, const char* name);                                 \
  template bool Target_powerpc<size, big>::is_iplt_symbol(const Global_symbol* gsym);              \
  template void Target_powerpc<size, big>::make_iplt_entry(Output_layout* layout,                  \
      Object_type* object, unsigned r_sym, Global_symbol* gsym);                                   \
  template void Target_powerpc<size, big>::scan_ifunc(Output_layout* layout, Object_type* object,  \
      unsigned data_shndx, Output_section* output_section, const elf::Rel& rel, unsigned field,    \
      unsigned value, Global_symbol* gsym);                                                        \
  template void Target_powerpc<size, big>::scan_got(Output_layout* layout, Object_type* object,    \
      const elf::Rel& rel, bool local, Global_symbol* gsym);                                       \
  template void Target_powerpc<size, big>::scan_tls(Output_layout* layout, Object_type* object,    \
      const elf::Rel& rel, bool local, Global_symbol* gsym);                                       \
  template void Target_powerpc<size, big>::relocate_section(const Context* context,                \
      unsigned sh_type, const unsigned char* relocs, size_t reloc_count, Output_section*,          \
      bool needs_special_offset_handling, unsigned char* view, Address view_address,               \
      uint64_t view_size, const Reloc_symbol_overrides*);                                          \
  template void Target_powerpc<size, big>::relocate_tls(const Context* context,                    \
      const elf::Rel& rel, unsigned char* insn, bool* call_removed) const;

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
