// The long-branch and PLT-call stubs of the PowerPC back end: the stub
// groups of each code section, the relaxation passes that size them, and
// the branch destinations through function descriptors.
//
// Long-branch stubs of position-independent 64-bit output load a
// destination beyond a branch's reach from the branch lookup table through
// the TOC pointer; those of absolute output build its address themselves,
// and so serve callers whatever their r2 holds.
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

// Every branch between two output sections gets a long-branch stub in a
// stub table of its own output section; the relocation uses it only when
// the destination is beyond the branch's reach.  A code section too big
// for one branch's reach is cut into stub groups of consecutive input
// sections, each followed by its own table, which also serves the
// branches between groups; a smaller one has one table at its end.
template <int size, bool big>
void Target_powerpc<size, big>::do_finalize_sections(Output_layout* layout,
                                                     const Input_object_list*,
                                                     Global_symbol_table* symtab) {
  if (parameters->options().relocatable()) return;
  if (size == 64 && parameters->options().plt_align() >= 32) {
    link_error(_("--plt-align=%d: stubs cannot be aligned to 2^32 bytes or more"),
               static_cast<int>(parameters->options().plt_align()));
    return;
  }
  if constexpr (size == 64) save_restore_ = define_save_restore<big>(layout, symtab);
  auto new_table = [&] {
    all_tables_.push_back(
        new Powerpc_stub_table<size, big>(this, static_cast<unsigned>(all_tables_.size())));
    return all_tables_.back();
  };
  // The groups of the big code sections that have branches.
  constexpr uint64_t group_span = 0x1800000;
  uint64_t largest_grouped = 0;  // the size of the largest grouped input
  for (const Branch_site& site : branch_sites_) {
    Output_section* os = site.object->output_section(site.shndx);
    if (!is_real_output_section(os) || os->current_data_size() <= group_span ||
        std::any_of(stub_groups_.begin(), stub_groups_.end(),
                    [&](const Stub_groups& g) { return g.os == os; }))
      continue;
    Stub_groups& groups = stub_groups_.emplace_back(Stub_groups{os, {}, {}});
    const std::vector<Output_section::Input>& inputs = os->inputs();
    uint64_t start = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Output_section::Input& in = inputs[i];
      if (groups.tables.empty() || in.offset + in.size - start > group_span) {
        // Empty inputs at the new group's offset join it, so that the
        // group of an input follows from its offset alone.
        size_t at = i;
        while (!groups.first.empty() && at - 1 > groups.first.back() &&
               inputs[at - 1].offset == in.offset)
          --at;
        groups.first.push_back(at);
        groups.tables.push_back(new_table());
        start = in.offset;
      }
      largest_grouped = std::max(largest_grouped, in.size);
    }
  }
  auto group_of = [&](const Relobj* object, unsigned shndx) {
    return group_table(object, shndx);
  };
  // The table of a branch: its group's, or its output section's one.
  auto table_for = [&](Output_section* from, Powerpc_stub_table<size, big>* group) {
    if (group != nullptr) return group;
    Powerpc_stub_table<size, big>*& table = stub_tables_[from];
    if (table == nullptr) {
      table = new_table();
      from->add_output_section_data(table);
    }
    return table;
  };
  // A branch to another group of its own section carries its distance:
  // its stub goes again when every branch it serves stays in reach however
  // far the tables put in between move the two apart (a stub for each
  // entry, each table's alignment, and room for the padding of the
  // sections after them).
  for (const Branch_site& site : branch_sites_) {
    Output_section* from = site.object->output_section(site.shndx);
    if (!is_real_output_section(from)) continue;
    Powerpc_stub_table<size, big>* group = group_of(site.object, site.shndx);
    Branch_destination to;
    uint64_t distance = UINT64_MAX;
    Global_symbol* plt = plt_symbol(symtab, site.object, site.r_sym);
    auto* sized = static_cast<Object_type*>(site.object);
    if (plt != nullptr) {
      to.plt = plt;
    } else if (site.r_sym < sized->local_symbol_count() &&
               sized->has_local_plt_entry(site.r_sym)) {
      to = Branch_destination::local_plt(site.object, site.r_sym);
    } else {
      if (!branch_destination(symtab, site.object, site.r_sym, site.addend, false, &to)) {
        // A call to a save or restore routine that may not reach it: the
        // caller's table carries a copy of the routines.
        if (size == 64 && save_restore_ != nullptr && is_save_restore_call(symtab, site) &&
            (group != nullptr || save_restore_->output_section() != from))
          table_for(from, group)->hold_save_restore(save_restore_);
        continue;
      }
      if (to.object->output_section(to.shndx) == from) {
        if (group == nullptr || group_of(to.object, to.shndx) == group) continue;
        const uint64_t at = site.object->output_section_offset(site.shndx);
        const uint64_t into = to.object->output_section_offset(to.shndx);
        if (at != invalid_address && into != invalid_address) {
          // From the start of the branch's section (the margin below
          // counts the largest section's size).
          const uint64_t there = into + to.offset;
          distance = there > at ? there - at : at - there;
        }
      }
    }
    table_for(from, group)->add(to, distance);
  }
  uint64_t moved_at_most = (all_tables_.size() + 1) *
                               Powerpc_stub_table<size, big>::stub_alignment() +
                           largest_grouped + (1u << 20);
  for (const Powerpc_stub_table<size, big>* table : all_tables_)
    moved_at_most +=
        table->stub_count() * Powerpc_stub_table<size, big>::stub_bytes() + table->copy_bytes();
  for (Powerpc_stub_table<size, big>* table : all_tables_)
    table->drop_stubs_in_reach(moved_at_most < 0x1000000 ? moved_at_most : 0x2000000);
  if (!canonical_.empty()) {
    canonical_table_ = new_table();
    for (const Branch_destination& to : canonical_) canonical_table_->add(to);
    layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_EXECINSTR, canonical_table_,
                                      SO_TEXT, false);
  }
  for (Powerpc_stub_table<size, big>* table : all_tables_) table->finish();
  // Position-independent 64-bit output: the long-branch stubs load a
  // destination they cannot reach from the branch lookup table, whose
  // entries the relaxation passes give the stubs that need them.
  // Other 64-bit output does the same, the link writing the entries.
  const bool pic = position_independent();
  if (size == 64 && (pic ? !parameters->doing_static_link() : !parameters->options().relocatable()) &&
      std::any_of(all_tables_.begin(), all_tables_.end(), [](const auto* table) {
        return std::any_of(table->stubs().begin(), table->stubs().end(),
                           [](const auto& stub) { return !stub.first.through_plt(); });
      })) {
    brlt_ = new Output_data_brlt_powerpc();
    if (pic) {
      rela_dyn_section(layout);
      layout->place_output_section_data(".branch_lt", elf::SHT_NOBITS,
                                        elf::SHF_ALLOC | elf::SHF_WRITE, brlt_, SO_BSS, false);
    } else {
      brlt_->set_filler([this](unsigned char* view) {
        for (const auto& [to, entry] : branch_lookup_)
          elf::Endian<big>::w64(view + entry, Powerpc_stub_table<size, big>::destination_address(to));
      });
      layout->place_output_section_data(".branch_lt", elf::SHT_PROGBITS,
                                        elf::SHF_ALLOC | elf::SHF_WRITE, brlt_, SO_DATA_SMALL,
                                        false);
    }
  }
  // The tables of the groups go in after their last input sections; the
  // groups learn where their first inputs went.
  for (Stub_groups& groups : stub_groups_) {
    Output_section* os = const_cast<Output_section*>(groups.os);
    std::vector<Output_section::Input> taken = os->take_input_sections();
    os->reserve_inputs(taken.size() + groups.tables.size());
    size_t next = 1;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (next < groups.first.size() && groups.first[next] == i) {
        Powerpc_stub_table<size, big>* table = groups.tables[next - 1];
        if (table->data_size() != 0) {
          table->set_output_section(os);
          os->append_input_entry(
              Output_section::Input(nullptr, 0, 0, table->data_size(), table->addralign(), table));
        }
        groups.first[next++] = os->inputs().size();
      }
      os->append_input_entry(taken[i]);
    }
    Powerpc_stub_table<size, big>* table = groups.tables.back();
    if (table->data_size() != 0) {
      table->set_output_section(os);
      os->append_input_entry(
          Output_section::Input(nullptr, 0, 0, table->data_size(), table->addralign(), table));
    }
  }
  branch_sites_.clear();
  branch_sites_.shrink_to_fit();
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (size == 64 && !gc_descriptors_.empty()) drop_symbols_of_dropped_code(symtab);
  if (parameters->doing_static_link()) {
    // The start code of a static program applies the IRELATIVE
    // relocations between these.
    if (irela_ != nullptr) {
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED, irela_, 0,
                                    0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED, irela_, 0,
                                    0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true,
                                    true);
    } else {
      for (const char* name : {"__rela_iplt_start", "__rela_iplt_end"})
        symtab->define_as_constant(name, nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                   elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, false);
    }
  }
  if (!parameters->doing_static_link()) {
    layout->add_target_dynamic_tags(false, plt_, rela_plt_, rela_dyn_, true, size == 32);
    if (size == 32 && got_ != nullptr) layout->add_target_dynamic_address(elf::DT_PPC_GOT, got_, 0);
    // The loader points each PLT entry at its branch of the glink code
    // until the entry is bound; it finds them 32 bytes into the glink.
    if (size == 64 && glink_ != nullptr)
      layout->add_target_dynamic_address(elf::DT_PPC64_GLINK, glink_, 32);
  }
}

template <int size, bool big>
bool Target_powerpc<size, big>::do_relax(int pass, Input_object_list*,
                                         Global_symbol_table* symtab, Output_layout*,
                                         const Task*) {
  const bool again = brlt_ != nullptr && add_branch_lookup_entries();
  if (pass != 1 || !parameters->options().emit_stub_syms()) return again;
  // A local symbol's stub is named by its object's number (in the order
  // the stubs name them) and the symbol's index.
  std::unordered_map<const Relobj*, unsigned> object_numbers;
  // Now that the destinations have addresses, the stubs get their names.
  for (Powerpc_stub_table<size, big>* table : all_tables_) {
    // In the stubs' order, which does not hang on where their keys lie in
    // memory.
    std::vector<std::pair<uint64_t, const Branch_destination*>> in_order;
    in_order.reserve(table->stubs().size());
    for (const auto& [to, offset] : table->stubs()) in_order.emplace_back(offset, &to);
    std::sort(in_order.begin(), in_order.end());
    for (const auto& [offset, key] : in_order) {
      const Branch_destination& to = *key;
      std::string name(32, '\0');
      if (to.plt != nullptr) {
        int n = snprintf(name.data(), name.size(), "%08x.plt_call.", table->id());
        name.resize(static_cast<size_t>(n));
        name += to.plt->name();
      } else if (to.plt_local != 0) {
        const unsigned number =
            object_numbers.try_emplace(to.object, object_numbers.size()).first->second;
        int n = snprintf(name.data(), name.size(), "%08x.plt_call.%x:%x", table->id(), number,
                         to.plt_local);
        name.resize(static_cast<size_t>(n));
      } else {
        int n = snprintf(name.data(), name.size(), "%08x.long_branch.%llx", table->id(),
                         static_cast<unsigned long long>(
                             Powerpc_stub_table<size, big>::destination_address(to)));
        name.resize(static_cast<size_t>(n));
      }
      define_stub_symbol(symtab, name.c_str(), table, offset, stub_symbol_size(table, offset, to));
    }
  }
  // The lazy-binding resolver of the glink section.
  if (glink_ != nullptr && glink_->lazy_size() != 0) {
    if constexpr (size == 64) {
      define_stub_symbol(symtab, "__glink_PLTresolve", glink_, 8, 56);
    } else {
      define_stub_symbol(symtab, "__glink_PLTresolve", glink_, glink_->lazy_size() - 64, 64);
      define_stub_symbol(symtab, "__glink", glink_, 0, 0);
    }
  }
  return again;
}

// A local hidden symbol naming code the link made; it never enters
// .dynsym (whose symbols were chosen before).
template <int size, bool big>
void Target_powerpc<size, big>::define_stub_symbol(Global_symbol_table* symtab, const char* name,
                                                   Output_data* data, uint64_t offset,
                                                   uint64_t bytes) {
  Global_symbol* sym =
      symtab->define_in_output_data(name, nullptr, DEFINED_PREDEFINED, data, offset, bytes,
                                    elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                    false);
  if (sym != nullptr && !sym->has_dynsym_index()) sym->set_dynsym_index(Global_symbol::no_index);
}

// The bytes of a stub's code: a PLT call's instructions, a long branch's
// single branch when it reaches, else its load of the destination.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::stub_symbol_size(const Powerpc_stub_table<size, big>* table,
                                                     uint64_t offset,
                                                     const Branch_destination& to) const {
  if (to.through_plt()) {
    if constexpr (size == 32) return Powerpc_stub_table<size, big>::stub_bytes();
    return abiversion() >= 2 ? 20 : 28;
  }
  if constexpr (size == 64) {
    const uint64_t a = Powerpc_stub_table<size, big>::destination_address(to);
    if (a - (table->address() + offset) + 0x2000000 < 0x4000000) return 4;
    return 16;
  }
  return Powerpc_stub_table<size, big>::stub_bytes();
}

// The layout just made: each long-branch stub whose destination lies
// beyond a branch's reach gets an entry of the branch lookup table and its
// RELATIVE relocation, unless it has one.  An entry stays once made, so
// the passes end; true when the table grew (the layout is made again).
template <int size, bool big>
bool Target_powerpc<size, big>::add_branch_lookup_entries() {
  const size_t before = branch_lookup_.size();
  for (const Powerpc_stub_table<size, big>* table : all_tables_) {
    // In the stubs' order, which does not hang on where their keys lie.
    std::vector<std::pair<uint64_t, const Branch_destination*>> in_order;
    for (const auto& [to, offset] : table->stubs())
      if (!to.through_plt()) in_order.emplace_back(offset, &to);
    std::sort(in_order.begin(), in_order.end());
    for (const auto& [offset, to] : in_order) {
      const uint64_t a = Powerpc_stub_table<size, big>::destination_address(*to);
      if (a - (table->address() + offset) + 0x2000000 < 0x4000000) continue;
      const uint64_t entry = 8 * uint64_t{branch_lookup_.size()};
      if (!branch_lookup_.try_emplace(*to, entry).second) continue;
      if (!position_independent()) continue;
      if (rela_dyn_ == nullptr) vantor_fail("add_branch_lookup_entries");
      Relobj* object = const_cast<Relobj*>(to->object);
      rela_dyn_->reset_address_and_file_offset();
      rela_dyn_->add_relative_for_output_section(
          object->output_section(to->shndx), ppc::R_PPC64_RELATIVE, brlt_, entry,
          object->output_section_offset(to->shndx) + to->offset);
    }
  }
  if (branch_lookup_.size() == before) return false;
  brlt_->set_entry_count(branch_lookup_.size());
  return true;
}

template <int size, bool big>
bool Target_powerpc<size, big>::branch_lookup_entry(const Branch_destination& to,
                                                    uint64_t* address) const {
  auto p = branch_lookup_.find(to);
  if (brlt_ == nullptr || p == branch_lookup_.end()) return false;
  *address = brlt_->address() + p->second;
  return true;
}

// Whether a branch goes to a routine of the link's save and restore code.
template <int size, bool big>
bool Target_powerpc<size, big>::is_save_restore_call(Global_symbol_table* symtab,
                                                     const Branch_site& site) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(site.object);
  if (site.r_sym < sized->local_symbol_count() || site.r_sym >= sized->symbol_count())
    return false;
  const Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(site.r_sym));
  return g != nullptr && g->origin() == ORIGIN_OUTPUT_DATA && g->output_data() == save_restore_;
}

// The copy of a save or restore routine in the table of a branch's
// section, 0 for none.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::save_restore_copy(const Relobj* object, unsigned shndx,
                                                      uint64_t address) const {
  if (save_restore_ == nullptr) return 0;
  const Powerpc_stub_table<size, big>* table = group_table(object, shndx);
  if (table == nullptr) {
    auto p = stub_tables_.find(const_cast<Relobj*>(object)->output_section(shndx));
    if (p != stub_tables_.end()) table = p->second;
  }
  return table == nullptr ? 0 : table->save_restore_copy(address);
}

template <int size, bool big>
Powerpc_stub_table<size, big>* Target_powerpc<size, big>::group_table(const Relobj* object,
                                                                      unsigned shndx) const {
  if (stub_groups_.empty()) return nullptr;
  Relobj* owner = const_cast<Relobj*>(object);
  const Output_section* os = owner->output_section(shndx);
  for (const Stub_groups& groups : stub_groups_) {
    if (groups.os != os) continue;
    const uint64_t offset = owner->output_section_offset(shndx);
    if (offset == invalid_address) return nullptr;
    const std::vector<Output_section::Input>& inputs = os->inputs();
    auto after = std::upper_bound(groups.first.begin() + 1, groups.first.end(), offset,
                                  [&](uint64_t off, size_t i) { return off < inputs[i].offset; });
    return groups.tables[static_cast<size_t>(after - groups.first.begin()) - 1];
  }
  return nullptr;
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::long_branch_stub(const Relobj* object, unsigned shndx,
                                                     const Branch_destination& to) const {
  const Powerpc_stub_table<size, big>* table = group_table(object, shndx);
  if (table == nullptr) {
    auto p = stub_tables_.find(const_cast<Relobj*>(object)->output_section(shndx));
    if (p != stub_tables_.end()) table = p->second;
  }
  uint64_t offset;
  if (table == nullptr || !table->find(to, &offset)) return 0;
  return table->address() + offset;
}

template <int size, bool big>
bool Target_powerpc<size, big>::branch_destination(Global_symbol_table* symtab, Relobj* object,
                                                   unsigned r_sym, int64_t addend,
                                                   bool laid_out,
                                                   Branch_destination* out) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(object);
  Relobj* owner = nullptr;
  // The output address of an input section of the owner.
  auto section_start = [&](unsigned i) {
    return owner->output_section(i)->address() + owner->output_section_offset(i);
  };
  // Whether input section i of the owner is placed in a loaded section
  // of the output: a branch to anywhere else (a damaged object's symbol in
  // a debugging section) has no address to reach, nor a stub.
  auto placed = [&](unsigned i) {
    Output_section* os = owner->output_section(i);
    return is_real_output_section(os) && (os->flags() & elf::SHF_ALLOC) != 0 &&
           owner->output_section_offset(i) != invalid_address;
  };
  unsigned shndx;
  uint64_t offset;
  unsigned local_entry = 0;
  if (r_sym < sized->local_symbol_count()) {
    const Local_symbol_value<size>& lv = sized->local_symbol(r_sym);
    bool ordinary;
    shndx = lv.input_shndx(&ordinary);
    if (!ordinary || shndx == 0) return false;
    owner = object;
    if (!placed(shndx)) return false;
    offset = laid_out ? lv.output_value(sized, static_cast<Address>(addend)) - section_start(shndx)
                      : lv.value() + static_cast<uint64_t>(addend);
    if (size == 64) local_entry = local_entry_offset(object, r_sym);
  } else {
    // (A bad symbol index was reported when the relocation was read.)
    if (r_sym >= sized->symbol_count()) return false;
    Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(r_sym));
    if (g == nullptr || g->origin() != ORIGIN_OBJECT || g->is_undefined()) return false;
    bool ordinary;
    shndx = g->shndx(&ordinary);
    owner = g->object()->as_relobj();
    if (owner == nullptr || !ordinary || shndx == 0 || !placed(shndx)) return false;
    offset = symbol_output_value(g) + static_cast<uint64_t>(addend);
    if (laid_out) offset -= section_start(shndx);
    if (size == 64) local_entry = ppc64_local_entry_offset(g->st_other());
  }
  if (size == 64 && opd_tables_.count({owner, shndx}) != 0) {
    unsigned code_shndx;
    if (!code_of_descriptor(owner, shndx, &offset, &code_shndx)) return false;
    shndx = code_shndx;
  }
  if (!placed(shndx)) return false;
  *out = Branch_destination{owner, shndx, offset + local_entry};
  return true;
}

#define INSTANTIATE(size, big)                                                                     \
  template void Target_powerpc<size, big>::do_finalize_sections(Output_layout* layout,             \
      const Input_object_list*, Global_symbol_table* symtab);                                      \
  template bool Target_powerpc<size, big>::do_relax(int pass, Input_object_list*,                  \
      Global_symbol_table* symtab, Output_layout*, const Task*);                                   \
  template void Target_powerpc<size, big>::define_stub_symbol(Global_symbol_table* symtab,         \
      const char* name, Output_data* data, uint64_t offset, uint64_t bytes);                       \
  template uint64_t Target_powerpc<size, big>::stub_symbol_size(const Powerpc_stub_table<size, big>* table,\
      uint64_t offset, const Branch_destination& to) const;                                        \
  template bool Target_powerpc<size, big>::add_branch_lookup_entries();                            \
  template bool Target_powerpc<size, big>::branch_lookup_entry(const Branch_destination& to,       \
      uint64_t* address) const;                                                                    \
  template bool Target_powerpc<size, big>::is_save_restore_call(Global_symbol_table* symtab,       \
      const Branch_site& site) const;                                                              \
  template uint64_t Target_powerpc<size, big>::save_restore_copy(const Relobj* object,             \
      unsigned shndx, uint64_t address) const;                                                     \
  template Powerpc_stub_table<size, big>* Target_powerpc<size, big>::group_table(const Relobj* object,\
      unsigned shndx) const;                                                                       \
  template uint64_t Target_powerpc<size, big>::long_branch_stub(const Relobj* object,              \
      unsigned shndx, const Branch_destination& to) const;                                         \
  template bool Target_powerpc<size, big>::branch_destination(Global_symbol_table* symtab,         \
      Relobj* object, unsigned r_sym, int64_t addend, bool laid_out,                               \
      Branch_destination* out) const;

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
