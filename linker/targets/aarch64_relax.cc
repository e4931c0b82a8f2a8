// The AArch64 relaxation passes: stub groups, long-branch stubs and the
// scan for the code sequences of the processor errata.
#include "aarch64.h"

namespace vantor {

// ---------------------------------------------------------------- relaxation

namespace {

// The group size --stub-group-size asks for: 1 is the default, a little
// less than a branch's reach so that the group's own code fits too.
uint32_t aarch64_stub_group_size(int64_t option) {
  // The sign is dropped, so -1 and 1 both ask for the default size, and -4096 gives groups of 4096
  // bytes.
  uint64_t magnitude = option < 0 ? static_cast<uint64_t>(-option) : static_cast<uint64_t>(option);
  // This is 0x4000 bytes below 0x7fffffc, the furthest forward branch that fix_errata accepts.
  if (magnitude == 1) return 0x7ffbffc;
  // Clamping comes before the cast: 0x100000000 becomes 0xffffffff, where a plain cast would cut
  // it to 0.
  return static_cast<uint32_t>(std::min<uint64_t>(magnitude, 0xffffffffu));
}

}  // namespace

// Runs on the first relaxation pass alone. The inputs of each executable output section are split
// into groups, and one input of each group, the owner, is replaced by a relaxed section that
// carries a stub table behind its contents. Every input section of the group is then pointed at
// that table, which is how the later scan and the relocation find it.
template <int size, bool big>
void Target_aarch64<size, big>::create_stub_groups(Output_layout* layout) {
  stub_group_size_ = aarch64_stub_group_size(parameters->options().stub_group_size());
  for (Output_section* os : layout->section_list()) {
    // Both flags must be set, hence the comparison with the whole mask and not with zero.
    if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) !=
        (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
      continue;
    const auto& inputs = os->inputs();
    // Tells real object sections, and those already relaxed, from data the linker made itself.
    // Only the former can be given a stub table.
    auto is_input = [](const Output_section::Input& in) {
      return in.object != nullptr && (in.data == nullptr || in.relaxed);
    };
    // One entry is pushed per input, in order, so the owner, first and last that the grouping
    // returns can index inputs directly.
    std::vector<Stub_group_entry> entries;
    for (const Output_section::Input& in : inputs)
      entries.push_back({in.data != nullptr && !in.relaxed && in.align == 0
                             ? in.data->addralign()
                             : in.align,
                         in.size, is_input(in)});
    // The owners are gathered here and converted in one call after the loop, because the group
    // indexes refer to the list of inputs as it stands now.
    std::vector<Output_relaxed_input_section*> relaxed;
    for (const Stub_group& g : group_stub_sections(entries, stub_group_size_, true)) {
      const Output_section::Input& own = inputs[g.owner];
      if (own.relaxed) vantor_fail("create_stub_group");
      auto* object = static_cast<AArch64_relobj<size, big>*>(own.object);
      auto owner = std::make_unique<AArch64_input_section<size, big>>(object, own.shndx);
      elf::Shdr h = object->do_section_header(own.shndx);
      // The placed size: a compressed input's is its size uncompressed.
      if (own.size > 0xffffffffu || h.sh_addralign > 0xffffffffu) {
        // Stub tables count their owner's bytes in 32 bits.
        object->report_error(_("section %u is too large to carry branch stubs"), own.shndx);
        // The whole group goes without a table. Both scans and branch_target accept a null table,
        // so its branches simply keep their direct destinations.
        continue;
      }
      // The owner takes over the exact place of the input it replaces. While the output section
      // has no file offset yet, the offset within that section stands in for it.
      owner->init(own.size, h.sh_addralign, os->address() + own.offset,
                  os->is_offset_valid() ? os->offset() + own.offset : own.offset);
      auto table = std::make_unique<Stub_table<size, big>>(owner.get());
      // The table starts at the next multiple of 8: an owner ending at 0x1006 gets its table at
      // 0x1008. This is a first placement with no size; do_relax sets address and file offset
      // again from table_offset() on each later pass.
      table->set_address((owner->address() + owner->data_size() + 7) & ~uint64_t{7});
      table->set_file_offset(owner->offset() + owner->data_size());
      table->set_data_size(0);
      owner->set_stub_table(table.get());
      // Both ends of the range are included. Linker-made data between the sections is passed over,
      // as it has no object to record a table in.
      for (size_t i = g.first; i <= g.last; ++i)
        if (is_input(inputs[i]))
          static_cast<AArch64_relobj<size, big>*>(inputs[i].object)
              ->set_stub_table(inputs[i].shndx, table.get());
      // The raw pointer has to be taken before the move below. The target's two vectors keep the
      // owner and the table alive, while the output section, the objects and the table itself hold
      // plain pointers to them.
      relaxed.push_back(owner.get());
      stub_tables_.push_back(std::move(table));
      input_sections_.push_back(std::move(owner));
    }
    if (!relaxed.empty()) os->convert_input_sections_to_relaxed_sections(relaxed);
  }
}

// Gives the address a branch should really be aimed at: its destination, or the stub that
// scan_object_for_stubs made for it. Each way out that finds no stub returns the destination
// unchanged and leaves the range check to the caller.
template <int size, bool big>
uint64_t Target_aarch64<size, big>::branch_target(AArch64_relobj<size, big>* object,
                                                  unsigned shndx, unsigned code,
                                                  const Global_symbol* gsym, unsigned r_sym,
                                                  uint64_t addend, uint64_t location,
                                                  uint64_t destination) const {
  Stub_kind kind = stub_type_for_reloc(code, location, destination);
  if (kind == SK_NONE) return destination;
  Stub_table<size, big>* table = object->stub_table(shndx);
  if (table == nullptr) return destination;
  // The key must be built exactly as in scan_object_for_stubs, or the stub is not found. A global
  // is keyed by its symbol, with ~0u for the index, so calls from several objects to one global
  // with one addend share a stub. A local is keyed by its index and object, so local 5 of two
  // objects makes two keys.
  Reloc_stub_key key = gsym != nullptr
                           ? make_reloc_stub_key(kind, ~0u, gsym, gsym->name(), addend)
                           : make_reloc_stub_key(kind, r_sym, object, object->name().c_str(), addend);
  const Reloc_stub* stub = table->find_reloc_stub(key);
  return stub == nullptr ? destination : table->reloc_stub_address(*stub);
}

// Walks the sections once per pass, and each index may serve in two ways: as code to scan for
// errata, or as a relocation table whose branches may need stubs. Destinations are worked out from
// the current layout, so the scan has to be repeated whenever the layout moves.
template <int size, bool big>
void Target_aarch64<size, big>::scan_object_for_stubs(AArch64_relobj<size, big>* object,
                                                      Global_symbol_table* symtab) {
  using Records = elf::Records<size, big>;
  const General_options& options = parameters->options();
  const bool errata = options.fix_cortex_a53_843419() || options.fix_cortex_a53_835769();
  const unsigned shnum = object->shnum();
  const unsigned local_count = object->local_symbol_count();
  const unsigned symtab_shndx = object->symtab_shndx();
  // Where section t is in this layout, 0 when it has no place.
  auto section_address = [&](unsigned t, uint64_t* address) {
    // Index 0 is the null section of ELF, and indexes past the table come from damaged input;
    // neither has an address.
    if (t == 0 || t >= shnum) return false;
    Output_section* os = object->output_section(t);
    if (!is_real_output_section(os) || !os->is_address_valid()) return false;
    uint64_t off = object->output_section_offset(t);
    // A section with no plain offset may have been turned into a stub group's owner. Its address
    // is then kept by the relaxed section that replaced it.
    if (off != invalid_address) {
      *address = os->address() + off;
      return true;
    }
    const Output_relaxed_input_section* r = os->find_relaxed_input_section(object, t);
    if (r == nullptr || !r->is_address_valid()) return false;
    *address = r->address();
    return true;
  };
  for (unsigned i = 1; i < shnum; ++i) {
    elf::Shdr h = object->do_section_header(i);
    // This stands ahead of the relocation tests, so code is scanned for errata even if it has no
    // relocations, and for the 32-bit targets as well.
    if (errata && h.sh_size != 0 && (h.sh_flags & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) != 0 &&
        h.sh_type == elf::SHT_PROGBITS && !symtab->section_was_folded(object, i)) {
      uint64_t a;
      if (section_address(i, &a)) scan_section_for_errata(object, i, a);
    }
    // The ILP32 relocation codes are 8 bits wide: no branch needs a stub.
    // (Nor is one sought for an object whose symbols could not be read.)
    if (size == 32 || h.sh_type != elf::SHT_RELA || h.sh_size == 0 ||
        object->symbols_incomplete())
      continue;
    // The symbol indexes below are looked up in the object's own symbol table, so relocations
    // linked to some other table would be misread.
    if (object->elf_reader().adjust_section_index(h.sh_link) != symtab_shndx) continue;
    // An odd entry size or a partial last entry makes the record arithmetic below meaningless, so
    // such a section is left alone.
    if (h.sh_entsize != elf::Sizes<size>::rela || h.sh_size % h.sh_entsize != 0) continue;
    unsigned t = object->elf_reader().adjust_section_index(h.sh_info);
    if (t >= shnum) continue;
    elf::Shdr th = object->do_section_header(t);
    if (th.sh_size == 0 || (th.sh_flags & elf::SHF_ALLOC) == 0 ||
        th.sh_type != elf::SHT_PROGBITS || symtab->section_was_folded(object, t))
      continue;
    uint64_t base;
    // The order matters: section_address has to succeed first, which proves that the output
    // section is a real one before its name is asked for.
    if (!section_address(t, &base) || object->output_section(t)->name() == ".eh_frame") continue;
    Stub_table<size, big>* table = object->stub_table(t);
    uint64_t bytes_size = 0;
    const unsigned char* relocs = object->section_bytes(i, &bytes_size, false);
    // The count below comes from the header, so the bytes in hand must match the header's size or
    // the loop would read past them.
    if (relocs == nullptr || bytes_size != h.sh_size) continue;
    const size_t count = h.sh_size / h.sh_entsize;
    for (size_t k = 0; k < count; ++k) {
      elf::Rel rel = Records::rel(relocs + k * elf::Sizes<size>::rela, true);
      if (rel.r_type != elf::R_AARCH64_JUMP26 && rel.r_type != elf::R_AARCH64_CALL26) continue;
      // The index is checked against the symbol count here, before it is used to look up a global
      // or a local.
      if (rel.r_sym >= object->symbol_count() || rel.r_offset > th.sh_size) continue;
      const uint64_t addend = static_cast<uint64_t>(rel.r_addend);
      uint64_t destination;
      const Global_symbol* gsym = nullptr;
      // ELF puts the local symbols first, so an index from local_count upward is a global.
      if (rel.r_sym >= local_count) {
        Global_symbol* g = object->global_symbol(rel.r_sym);
        if (g == nullptr) vantor_fail("scan_reloc_section_for_stubs");
        // The resolved symbol, not the one first named, goes into the stub's key; references that
        // were forwarded to one definition thus share a stub.
        g = symtab->resolve_forwards(g);
        gsym = g;
        const Property* p = aarch64_reloc_property_table->find_property(rel.r_type);
        // A call through the PLT has to reach the PLT entry, not the function. The property is
        // used without a null test because both branch codes have rows in the property table.
        if (g->has_plt_offset() &&
            (g->type() == elf::STT_ZOV_IFUNC || g->should_use_plt_offset(p->reference_flags()))) {
          if (plt_ == nullptr) vantor_fail("plt_section");
          destination = do_plt_address_for_global(g) + addend;
        } else if (g->is_undefined()) {
          if (parameters->debug(DEBUG_TARGET))
            link_debug(_("stub: not creating a stub for undefined symbol %s in file %s"),
                         g->name(), object->name().c_str());
          continue;
        } else {
          // A symbol of an input section whose output section has no address
          // (a damaged object's symbol in a section not loaded): the
          // relocation says what it makes of it, as for a local.
          if (g->origin() == ORIGIN_OBJECT && !g->is_from_dynobj()) {
            bool ordinary;
            const unsigned in = g->shndx(&ordinary);
            Relobj* owner = g->object()->as_relobj();
            // The section index is used only if it is an ordinary one within the owner's range;
            // otherwise there is no output section to test.
            Output_section* os = owner != nullptr && ordinary && in != 0 && in < owner->shnum()
                                     ? owner->output_section(in)
                                     : nullptr;
            if (is_real_output_section(os) && !os->is_address_valid()) continue;
          }
          Global_symbol_table::Final_value_status status;
          uint64_t v = symtab->compute_final_value<size>(
              static_cast<const Sized_global_symbol<size>*>(g), &status);
          // The symbol's section is not in the output, so there is no address to measure a
          // distance to.
          if (status == Global_symbol_table::VALUE_NO_OUTPUT_SECTION) continue;
          destination = v + addend;
        }
      } else {
        const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
        bool ordinary;
        unsigned sym_shndx = lv.input_shndx(&ordinary);
        // An absolute or otherwise special symbol, or one without a section, already holds its
        // final value and gets no section address added.
        if (!ordinary || sym_shndx == 0) {
          destination = lv.value() + addend;
        } else {
          if (sym_shndx >= shnum) continue;
          Output_section* os = object->output_section(sym_shndx);
          // Branches into discarded or folded code: the relocation says so.
          if (!is_real_output_section(os) || !os->is_address_valid()) continue;
          // With a plain offset the parts just add up: a section at 0x400000, offset 0x200, value
          // 0x10 and addend 4 give 0x400214. Without one, output_address is asked where value plus
          // addend has gone.
          uint64_t off = object->output_section_offset(sym_shndx);
          if (off != invalid_address)
            destination = os->address() + off + lv.value() + addend;
          else
            destination = os->output_address(object, sym_shndx, lv.value() + addend);
        }
      }
      const uint64_t location = base + rel.r_offset;
      Stub_kind kind = stub_type_for_reloc(rel.r_type, location, destination);
      // Without a table (its owner could not carry one) relocation
      // reports the branch out of reach.
      if (kind == SK_NONE || table == nullptr) continue;
      Reloc_stub_key key =
          gsym != nullptr
              ? make_reloc_stub_key(kind, ~0u, gsym, gsym->name(), addend)
              : make_reloc_stub_key(kind, rel.r_sym, object, object->name().c_str(), addend);
      // Looking first keeps one stub per key, both for repeated calls and for later passes.
      // Nothing here takes a stub away again, even if a later layout brings its branch back into
      // reach, so the number of stubs only grows from pass to pass.
      Reloc_stub* stub = table->find_reloc_stub(key);
      if (stub == nullptr) stub = table->add_reloc_stub(key);
      if (destination == invalid_stub_address) vantor_fail("set_destination_address");
      // Set again on every pass, for an old stub too, because the destination may have moved with
      // the layout.
      stub->destination = destination;
    }
  }
}

// One round of relaxation. It returns true if a table grew, which asks for the layout to be made
// again and for another call with the next pass number; false means the stubs and the addresses
// agree.
template <int size, bool big>
bool Target_aarch64<size, big>::do_relax(int pass, Input_object_list* objects,
                                         Global_symbol_table* symtab, Output_layout* layout,
                                         const Task* task) {
  if (parameters->options().relocatable()) vantor_fail("do_relax");
  if (pass == 1) {
    create_stub_groups(layout);
  } else {
    for (const auto& table : stub_tables_) {
      AArch64_input_section<size, big>* owner = table->owner();
      // The new layout may have moved the owner, so its table is carried along, in memory and in
      // the file, by the same distance from the owner's start.
      uint64_t a = owner->table_offset();
      table->set_address(owner->address() + a);
      table->set_file_offset(owner->offset() + a);
      if (!table->is_data_size_valid()) table->finalize_data_size();
    }
  }
  for (Relobj* base : objects->relobjs()) {
    auto* object = static_cast<AArch64_relobj<size, big>*>(base);
    File_read* file = base->input_file() != nullptr ? &base->input_file()->file() : nullptr;
    // The file is locked only if there is a task to lock it for and it isn't locked already. The
    // flag is remembered so that a lock held by someone else is not released below.
    bool lock = file != nullptr && task != nullptr && !file->is_locked();
    if (lock) file->lock(const_cast<Task*>(task));
    scan_object_for_stubs(object, symtab);
    if (lock) file->unlock_file(const_cast<Task*>(task));
  }
  // One table that grew per pass: its owner takes the new size, and the
  // layout is made again.
  for (const auto& table : stub_tables_) {
    // The return below leaves the remaining tables unasked, so their growth is picked up by later
    // passes.
    if (!table->update_data_size_changed()) continue;
    AArch64_input_section<size, big>* owner = table->owner();
    // Address and offset are saved before the state is reset and put back after it, so only the
    // owner's size is worked out anew.
    uint64_t address = owner->address(), offset = owner->offset();
    owner->reset_layout_state();
    owner->set_address(address);
    owner->set_file_offset(offset);
    owner->finalize_data_size();
    return true;
  }
  return false;
}

// The base class relocates the contents first. Only then can fix_errata move an instruction, since
// the stub must receive it with its final offset filled in.
template <int size, bool big>
void AArch64_relobj<size, big>::do_relocate_sections(Global_symbol_table* symtab,
                                                     Output_layout* layout,
                                                     const unsigned char* headers,
                                                     Output_image_file* of,
                                                     Output_view_table* views) {
  Base::do_relocate_sections(symtab, layout, headers, of, views);
  if (parameters->options().relocatable()) return;
  for (unsigned i = 1; i < this->shnum() && i < views->size(); ++i) {
    Stub_table<size, big>* table = stub_table(i);
    if (table == nullptr) continue;
    const Section_output_view& v = (*views)[i];
    if (v.view == nullptr || v.is_input_output_view) continue;
    AArch64_input_section<size, big>* owner = table->owner();
    // Every section of a group refers to the same table, so this test makes sure the relocation
    // stubs are written once, into the view of the owner, which extends over them.
    if (owner->relobj() == this && owner->shndx() == i && !table->reloc_stubs().empty()) {
      uint64_t at = table->address() - v.address, n = table->data_size();
      // The subtraction above wraps if the table lies below the view, so that case is tested
      // first. Testing at before using view_size - at keeps that from wrapping too: in a view of
      // 0x100 bytes, a table at 0xf8 may have 8 bytes and no more.
      if (table->address() < v.address || at > v.view_size || n > v.view_size - at)
        vantor_fail("do_relocate_sections");
      table->write_reloc_stubs(v.view + at);
    }
    fix_errata(table, i, v, of);
  }
}

// ---------------------------------------------------------------- errata

namespace {

// The erratum tests tell only NONE, EXCLUSIVE and PAIR apart. The other values just say that a
// load or store was recognized.
enum Ldst_class {
  LDST_NONE, LDST_EXCLUSIVE, LDST_PAIR, LDST_LITERAL, LDST_UNSCALED, LDST_REGISTER,
  LDST_UNSIGNED, LDST_SIMD_MULTIPLE, LDST_SIMD_SINGLE,
};

// A load or store as the erratum tests see it.
struct Ldst {
  Ldst_class cls = LDST_NONE;
  // The lowest and highest register transferred, equal for a single one. For a vector list the sum
  // is not wrapped at 32, so last can exceed 31.
  unsigned first = 0, last = 0;
  bool pair = false, load = false;
};

// Sorts an instruction word by its fixed bits. Callers must look at cls before anything else,
// because the registers may be filled in although no class matched.
Ldst decode_ldst(uint32_t w) {
  Ldst r;
  // Loads and stores have bit 27 set and bit 25 clear. A word starting 0xf9 passes; one starting
  // 0x9b, a multiply-accumulate, does not.
  if ((w & 0x0a000000) != 0x08000000) return r;
  const unsigned rt = w & 0x1f, rt2 = (w >> 10) & 0x1f;
  const bool l = (w >> 22) & 1, v = (w >> 26) & 1;
  const unsigned opc = (w >> 22) & 3;
  // For general registers opc 0 is the store and the rest count as loads. For vector registers opc
  // 2 is the 128-bit store, so bit 22 alone decides.
  const bool single_load = v ? l : opc != 0;
  r.first = r.last = rt;
  if (((w >> 24) & 0x3f) == 0x08) {
    r.cls = LDST_EXCLUSIVE;
    r.pair = (w >> 21) & 1;
    r.last = r.pair ? rt2 : rt;
    r.load = l;
  } else if ((w & 0x3a000000) == 0x28000000) {
    r.cls = LDST_PAIR;
    r.pair = true;
    r.last = rt2;
    r.load = l;
  } else if ((w & 0x3b000000) == 0x18000000) {
    r.cls = LDST_LITERAL;
    r.load = single_load;
  } else if ((w & 0x3b200000) == 0x38000000) {
    r.cls = LDST_UNSCALED;
    r.load = single_load;
  } else if ((w & 0x3b200c00) == 0x38200800) {
    r.cls = LDST_REGISTER;
    r.load = single_load;
  } else if ((w & 0x3b000000) == 0x39000000) {
    r.cls = LDST_UNSIGNED;
    r.load = single_load;
  } else if ((w & 0xbfbf0000) == 0x0c000000 || (w & 0xbfa00000) == 0x0c800000) {
    // Indexed by bits 15 to 12, this gives how many registers follow the first: 3 with rt 4 makes
    // last 7. A negative entry marks no valid form, and a fresh result of class NONE is returned.
    static constexpr int extra[16] = {3, -1, 3, -1, 2, -1, 2, 0, 1, -1, 1, -1, -1, -1, -1, -1};
    int e = extra[(w >> 12) & 0xf];
    if (e < 0) return Ldst{};
    r.cls = LDST_SIMD_MULTIPLE;
    r.last = rt + static_cast<unsigned>(e);
    r.load = l;
  } else if ((w & 0xbf9f0000) == 0x0d000000 || (w & 0xbf800000) == 0x0d800000) {
    r.cls = LDST_SIMD_SINGLE;
    // Bit 21 adds one register and bit 13 adds two, so one to four registers are covered.
    r.last = rt + ((w >> 21) & 1) + (((w >> 13) & 1) != 0 ? 2 : 0);
    r.load = l;
  }
  return r;
}

// True for a load or store followed directly by a 64-bit multiply-accumulate that does not depend
// on the loaded data. Register 31 as ra is the zero register, which makes the second instruction a
// plain multiply and rules it out.
bool is_erratum_835769_sequence(uint32_t insn1, uint32_t insn2) {
  const unsigned op31 = (insn2 >> 21) & 7;
  const unsigned ra = (insn2 >> 10) & 0x1f, rm = (insn2 >> 16) & 0x1f, rn = (insn2 >> 5) & 0x1f;
  if ((insn2 & 0xff000000) != 0x9b000000 || (op31 != 0 && op31 != 1 && op31 != 5) || ra == 31)
    return false;
  Ldst m = decode_ldst(insn1);
  if (m.cls == LDST_NONE) return false;
  // Bit 26 marks a vector transfer. Neither that nor a store loads a general register the multiply
  // could wait for, so the sequence counts without comparing registers.
  if ((insn1 >> 26) & 1) return true;
  if (!m.load) return true;
  // A multiply that reads the loaded register has to wait for it, and the sequence does not count:
  // a load of x1 before a multiply-accumulate with rn 1 gives false.
  if (m.first == rm || m.first == rn || m.first == ra) return false;
  if (!m.pair) return true;
  return !(m.last == ra || m.last == rm || m.last == rn);
}

// Tests the instructions around an ADRP: a load or store next, other than a load pair, and then an
// unsigned-offset load or store whose base is the ADRP's result. The caller checks the ADRP itself
// and its place in the page.
bool is_erratum_843419_sequence(uint32_t adrp, uint32_t insn2, uint32_t insn3) {
  Ldst m = decode_ldst(insn2);
  if (m.cls == LDST_NONE) return false;
  if (m.cls == LDST_EXCLUSIVE && ((insn2 >> 21) & 1) && ((insn2 >> 22) & 1)) return false;
  if (m.cls == LDST_PAIR && m.load) return false;
  return (insn3 & 0x3b000000) == 0x39000000 && ((insn3 >> 5) & 0x1f) == (adrp & 0x1f);
}

bool is_unsigned_offset_ldst(uint32_t w) { return (w & 0x3b000000) == 0x39000000; }

}  // namespace

// Finds the erratum sequences in one section and records a stub for each instruction to be moved.
// The contents are not changed here; fix_errata does that after relocation.
template <int size, bool big>
void Target_aarch64<size, big>::scan_section_for_errata(AArch64_relobj<size, big>* object,
                                                        unsigned shndx, uint64_t address) {
  using E = Insn_endian;
  const General_options& options = parameters->options();
  // Only the sections of executable output sections have stub tables:
  // code marked in any other does not run there, and is not scanned.
  Stub_table<size, big>* table = object->stub_table(shndx);
  if (table == nullptr) return;
  // Stubs of earlier passes are kept and only get their new addresses. Control returns to the
  // instruction after the moved one, hence the 4.
  table->for_erratum_stubs_of(object, shndx, [&](uint64_t offset, Erratum_stub& s) {
    s.erratum_address = address + offset;
    s.destination = s.erratum_address + 4;
  });
  uint64_t n_bytes = 0;
  const unsigned char* contents = object->section_bytes(shndx, &n_bytes, false);
  if (contents == nullptr) return;
  auto create = [&](uint64_t insn_offset, uint32_t insn, Stub_kind kind, uint64_t adrp_offset) {
    // The scan is repeated on every pass, so an instruction that has its stub already must not get
    // a second.
    if (table->find_erratum_stub(object, shndx, insn_offset) != nullptr) return;
    Erratum_stub* s = table->add_erratum_stub(object, shndx, insn_offset, kind);
    s->erratum_insn = insn;
    s->adrp_insn_offset = static_cast<uint32_t>(adrp_offset);
    s->erratum_address = address + insn_offset;
    s->destination = s->erratum_address + 4;
  };
  const auto& maps = object->mapping_symbols();
  // The search relies on the mapping symbols being sorted by section, and the use of the next
  // symbol as the end of a span relies on their order by value within it.
  auto first = std::lower_bound(maps.begin(), maps.end(), shndx,
                                [](const auto& m, unsigned i) { return m.shndx < i; });
  for (auto m = first; m != maps.end() && m->shndx == shndx; ++m) {
    // Only spans marked as code are read; data such as literal pools could look like instructions
    // by chance.
    if (m->kind != 'x') continue;
    auto next = m + 1;
    uint64_t s = m->value;
    uint64_t e = next != maps.end() && next->shndx == shndx ? next->value : n_bytes;
    if (e > n_bytes) e = n_bytes;
    if (e <= s) continue;
    // Offsets in the stubs are kept in 32 bits, so a larger section cannot be described.
    if (e > 0xffffffffu) {
      object->report_error(_("section %u is too large for the erratum scan"), shndx);
      return;
    }
    const uint64_t n = e - s;
    auto word = [&](uint64_t at) { return E::r32(contents + s + at); };
    const uint64_t a = address + s;
    if (options.fix_cortex_a53_843419() && (a & 3) == 0) {
      // The ADRP matters only in the last two words of a 4 KiB page, at 0xff8 or 0xffc. A span at
      // 0x401000 starts its search at offset 0xff8, one at 0x400ffc at offset 0.
      uint64_t o = (a & 0xfff) <= 0xff7 ? 0xff8 - (a & 0xfff) : 0;
      while (o + 12 <= n) {
        uint32_t w0 = word(o);
        if ((w0 & 0x9f000000) == 0x90000000) {
          uint32_t w1 = word(o + 4), w2 = word(o + 8);
          if (is_erratum_843419_sequence(w0, w1, w2)) {
            create(s + o + 8, w2, SK_ERRATUM_843419, s + o);
          } else if (o + 16 <= n && (w2 & 0x7c000000) != 0x14000000 &&
                     (w2 & 0xffdffc1f) != 0xd61f0000) {
            // The longer form has one more instruction in between, which may be anything but a B,
            // BL, BR or BLR. The fourth instruction is then the one to move.
            uint32_t w3 = word(o + 12);
            if (is_erratum_843419_sequence(w0, w1, w3))
              create(s + o + 12, w3, SK_ERRATUM_843419, s + o);
          }
        }
        // Steps from 0xff8 to 0xffc, then by 0xffc to 0xff8 of the next page.
        o += ((a + o) & 0xfff) == 0xff8 ? 4 : 0xffc;
      }
    }
    if (options.fix_cortex_a53_835769() && n > 4) {
      for (uint64_t o = 0; o + 4 < n;) {
        if (o + 8 <= n && is_erratum_835769_sequence(word(o), word(o + 4))) {
          link_info(_("Erratum 835769 found and fixed at \"%s\", section %d, offset 0x%08x."),
                    object->name().c_str(), static_cast<int>(shndx),
                    static_cast<unsigned>(s + o));
          // The second instruction is moved, which parts the pair. The ADRP offset is 0 because
          // fix_errata does not read it for this kind.
          create(s + o + 4, word(o + 4), SK_ERRATUM_835769, 0);
          o += 8;
        } else {
          o += 4;
        }
      }
    }
  }
}

// Applies the recorded stubs to one relocated section. Normally the instruction is copied to its
// stub and replaced by a branch there, and the stub branches back; for 843419 the ADRP is turned
// into an ADR instead if its target is near enough.
template <int size, bool big>
void AArch64_relobj<size, big>::fix_errata(Stub_table<size, big>* table, unsigned shndx,
                                           const Section_output_view& v, Output_image_file* of) {
  using E = Insn_endian;
  bool any = false;
  table->for_erratum_stubs_of(this, shndx, [&](uint64_t, Erratum_stub&) { any = true; });
  // Leaving early means that a valid table address is demanded only if this section really has
  // erratum stubs.
  if (!any) return;
  if (!table->is_address_valid()) vantor_fail("fix_errata_and_relocate_erratum_stubs");
  // The table may belong to another object's section: its stubs are
  // written through their own view, and only here, after the owner's
  // contents are in place (the owner writes its relocation stubs alone).
  const uint64_t base = table->address() + table->erratum_base();
  table->for_erratum_stubs_of(this, shndx, [&](uint64_t offset, Erratum_stub& s) {
    // The addresses recorded by the last scan must be those of the final layout, or both branches
    // would be computed wrongly.
    if (s.erratum_address != v.address + offset || offset + 4 > v.view_size)
      vantor_fail("fix_errata_and_relocate_erratum_stubs");
    unsigned char* place = v.view + offset;
    const uint32_t now = E::r32(place);
    bool branch = true;
    if (s.kind == SK_ERRATUM_843419) {
      if (s.adrp_insn_offset + 4 > v.view_size) vantor_fail("try_fix_erratum_843419_optimized");
      unsigned char* adrp_place = v.view + s.adrp_insn_offset;
      const uint32_t w = E::r32(adrp_place);
      const uint64_t adrp_address = v.address + s.adrp_insn_offset;
      // TLS relaxation may have made the ADRP a read of the thread pointer
      // or a MOVZ: no sequence is left to fix, and the stub stays unused.
      if ((w & 0x9f000000) != 0x90000000) return;
      // Relocation has filled in the offset of the moved load or store.
      if (!is_unsigned_offset_ldst(now) || (now & 0x1f) != (s.erratum_insn & 0x1f) ||
          ((now >> 5) & 0x1f) != ((s.erratum_insn >> 5) & 0x1f)) {
        link_error(_("%s: section %u: the load or store at offset 0x%llx after an ADRP changed "
                     "in relocation; erratum 843419 cannot be fixed there"),
                   this->name().c_str(), shndx, static_cast<unsigned long long>(offset));
        return;
      }
      // The stub has to carry the relocated instruction; the copy made by the scan still lacks the
      // final offset.
      s.erratum_insn = now;
      // The page count is split in the instruction, 19 high bits and 2 low ones, and bit 20 of the
      // joined value is the sign: 0x1fffff becomes -1.
      int64_t imm = static_cast<int64_t>(((w >> 5) & 0x7ffff) << 2 | ((w >> 29) & 3));
      if (imm & 0x100000) imm -= 0x200000;
      // The distance from the ADRP itself to the page it names. At 0x400ff8 with a count of 1 that
      // is 0x401000 - 0x400ff8, or 8.
      int64_t d = static_cast<int64_t>(page(adrp_address) + static_cast<uint64_t>(imm) * 4096 -
                                       adrp_address);
      if (d >= -0x100000 && d <= 0xfffff) {
        // An ADR reaches 1 MiB either way. The mask keeps the register and clears bit 31, which
        // turns ADRP into ADR: with a distance of 8 and register 0 the word becomes 0x10000040.
        E::w32(adrp_place, (w & 0x1f00001f) | static_cast<uint32_t>((d & 3) << 29) |
                               static_cast<uint32_t>(((d >> 2) & 0x7ffff) << 5));
        // Without an ADRP the sequence is gone, so the load or store stays where it is. The stub
        // is still written below, though nothing branches to it.
        branch = false;
      }
    } else if (now != s.erratum_insn) {
      link_error(_("%s: section %u: the multiply-accumulate at offset 0x%llx changed in "
                   "relocation; erratum 835769 cannot be fixed there"),
                 this->name().c_str(), shndx, static_cast<unsigned long long>(offset));
      return;
    }
    const uint64_t stub_address = base + s.offset;
    auto reaches = [](int64_t d) { return d >= -0x8000000 && d <= 0x7fffffc; };
    if (branch) {
      int64_t d = static_cast<int64_t>(stub_address - s.erratum_address);
      if (!reaches(d)) {
        link_error(_("%s: section %u: the erratum stub at 0x%llx is out of reach of 0x%llx"),
                   this->name().c_str(), shndx, static_cast<unsigned long long>(stub_address),
                   static_cast<unsigned long long>(s.erratum_address));
        return;
      }
      // The branch holds the distance in words: 0x1000 bytes ahead gives 0x14000400.
      E::w32(place, 0x14000000u | static_cast<uint32_t>((d >> 2) & 0x3ffffff));
    }
    // The branch back is the second word of the stub, so its distance is counted from there.
    int64_t back = static_cast<int64_t>(s.destination - (stub_address + 4));
    if (!reaches(back)) {
      link_error(_("%s: section %u: the erratum stub at 0x%llx is out of reach of 0x%llx"),
                 this->name().c_str(), shndx, static_cast<unsigned long long>(stub_address),
                 static_cast<unsigned long long>(s.destination));
      return;
    }
    // The same sum as stub_address, but with the table's file offset in place of its address. Each
    // stub is 8 bytes, the moved instruction and the branch back.
    unsigned char* stub = of->get_output_view(table->offset() + table->erratum_base() + s.offset, 8);
    E::w32(stub, s.erratum_insn);
    E::w32(stub + 4, 0x14000000u | static_cast<uint32_t>((back >> 2) & 0x3ffffff));
  });
}

// The member templates are defined in this source file, so those that other sources use must be
// instantiated here by name. A new one needs its line in this macro; fix_errata does without,
// being called only from here.
#define INSTANTIATE(size, big)                                                                     \
  template void AArch64_relobj<size, big>::do_relocate_sections(Global_symbol_table* symtab,       \
      Output_layout* layout, const unsigned char* headers, Output_image_file* of,                  \
      Output_view_table* views);                                                                   \
  template void Target_aarch64<size, big>::create_stub_groups(Output_layout* layout);              \
  template uint64_t Target_aarch64<size, big>::branch_target(AArch64_relobj<size, big>* object,    \
      unsigned shndx, unsigned code, const Global_symbol* gsym, unsigned r_sym, uint64_t addend,   \
      uint64_t location, uint64_t destination) const;                                              \
  template void Target_aarch64<size, big>::scan_object_for_stubs(AArch64_relobj<size, big>* object,\
      Global_symbol_table* symtab);                                                                \
  template bool Target_aarch64<size, big>::do_relax(int pass, Input_object_list* objects,          \
      Global_symbol_table* symtab, Output_layout* layout, const Task* task);                       \
  template void Target_aarch64<size, big>::scan_section_for_errata(AArch64_relobj<size, big>* object,\
      unsigned shndx, uint64_t address);

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

}  // namespace vantor
