// The AArch64 PLT: its header, its entries, the TLS descriptor trampoline
// and the IRELATIVE entries of static links.
#include "aarch64.h"

namespace vantor {

// ---------------------------------------------------------------- the PLT

template <int size, bool big>
Output_data_plt_aarch64<size, big>::Output_data_plt_aarch64(Output_layout* layout,
                                                            Output_data_space* got_plt,
                                                            Output_data_space* got_irelative)
    : Output_section_data_build(16), got_plt_(got_plt), got_irelative_(got_irelative) {
  // The jump slot relocations are placed in .rela.plt here, in the constructor, so they go in
  // before the descriptor and IRELATIVE relocations, which are created only on demand.
  rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_,
                                    SO_PLT_RELOCS, false);
  update_size();
}

// Selects symbols whose final definition is in this link and whose address must come from running
// a resolver. An ifunc that is undefined, preemptible or from a shared object takes an ordinary
// jump slot instead. The answer must not change after add_entry has used it, because
// global_entry_address asks again to learn which base the stored offset counts from.
template <int size, bool big>
bool Output_data_plt_aarch64<size, big>::is_irelative_entry(const Global_symbol* gsym) const {
  return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_undefined() &&
         !gsym->is_from_dynobj() && !gsym->is_preemptible();
}

template <int size, bool big>
void Output_data_plt_aarch64<size, big>::add_entry(Global_symbol_table* symtab,
                                                   Output_layout* layout, Global_symbol* gsym) {
  // A symbol gets at most one entry, so callers check has_plt_offset first; a second call is a
  // fatal error.
  if (gsym->has_plt_offset()) vantor_fail("add_entry");
  constexpr unsigned word = size / 8;
  if (is_irelative_entry(gsym)) {
    // This offset counts from the start of the IRELATIVE group, not of the PLT. That group follows
    // the jump slots, whose number can still grow, so the base is added only when an address is
    // asked for.
    gsym->set_plt_offset(irelative_count_ * entry_size);
    ++irelative_count_;
    irelative_.push_back({gsym, nullptr, 0});
    // The new GOT word goes at the current end of the space. do_write finds it again as index
    // times word size, so the count, the list and the GOT space must advance together.
    unsigned got_offset = static_cast<unsigned>(got_irelative_->current_data_size());
    got_irelative_->set_space_size(got_offset + word);
    rela_irelative(symtab, layout)->add_global_symbolless(gsym, elf::R_AARCH64_IRELATIVE,
                                                          got_irelative_, got_offset, 0);
  } else {
    // Jump slot offsets are final at once and include the header, because nothing that can grow
    // precedes them.
    gsym->set_plt_offset(first_entry_size + count_ * entry_size);
    ++count_;
    unsigned got_offset = static_cast<unsigned>(got_plt_->current_data_size());
    got_plt_->set_space_size(got_offset + word);
    // A JUMP_SLOT relocation names its symbol, so the symbol has to be in the dynamic symbol table
    // for the loader to look up.
    gsym->set_needs_dynamic_entry();
    rela_->add_for_global(gsym, elf::R_AARCH64_JUMP_SLOT, got_plt_, got_offset, 0);
  }
  update_size();
}

// Does for a local ifunc what add_entry does for a global one, but returns the group-relative
// offset instead of storing it. local_entry_address later reads that offset back from the object,
// so the caller has to record it there. Every call makes a new entry, even for an index already
// seen.
template <int size, bool big>
unsigned Output_data_plt_aarch64<size, big>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                                   Output_layout* layout,
                                                                   Relobj* object,
                                                                   unsigned index) {
  unsigned plt_offset = irelative_count_ * entry_size;
  ++irelative_count_;
  irelative_.push_back({nullptr, object, index});
  unsigned got_offset = static_cast<unsigned>(got_irelative_->current_data_size());
  got_irelative_->set_space_size(got_offset + size / 8);
  rela_irelative(symtab, layout)->add_local_symbolless(object, index, elf::R_AARCH64_IRELATIVE,
                                                       got_irelative_, got_offset, 0);
  update_size();
  return plt_offset;
}

template <int size, bool big>
AArch64_rela_section<size, big>* Output_data_plt_aarch64<size, big>::rela_irelative(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (irelative_rela_ != nullptr) return irelative_rela_;
  // After the descriptors' relocations, in .rela.plt beside the jump slots.
  rela_tlsdesc(layout);
  irelative_rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, irelative_rela_,
                                    SO_PLT_RELOCS, false);
  // Jump slot, descriptor and IRELATIVE relocations must share one output section, since the order
  // between them only means something there.
  if (irelative_rela_->output_section() != rela_->output_section()) vantor_fail("rela_irelative");
  // A static program has no dynamic loader, so its startup code applies these relocations itself,
  // walking from the start symbol to the end symbol. Both are defined along with the first request
  // for this section.
  if (parameters->doing_static_link()) {
    symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED,
                                  irelative_rela_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_HIDDEN, 0, false, true);
    symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED,
                                  irelative_rela_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_HIDDEN, 0, true, true);
  }
  return irelative_rela_;
}

// Created on first use, either for a descriptor or by rela_irelative, which calls this only to fix
// the placement order and ignores the result.
template <int size, bool big>
AArch64_rela_section<size, big>* Output_data_plt_aarch64<size, big>::rela_tlsdesc(
    Output_layout* layout) {
  if (tlsdesc_rela_ != nullptr) return tlsdesc_rela_;
  tlsdesc_rela_ = new AArch64_rela_section<size, big>(false);
  layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, tlsdesc_rela_,
                                    SO_PLT_RELOCS, false);
  if (tlsdesc_rela_->output_section() != rela_->output_section()) vantor_fail("rela_tlsdesc");
  return tlsdesc_rela_;
}

template <int size, bool big>
uint64_t Output_data_plt_aarch64<size, big>::global_entry_address(
    const Global_symbol* gsym) const {
  if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
  // Valid for an IRELATIVE entry only once all jump slots have been added, since each one moves
  // the group. With count_ at 3, the IRELATIVE entry of index 2 lies five entries past the header.
  uint64_t a = this->address() + gsym->plt_offset();
  if (is_irelative_entry(gsym)) a += first_entry_size + uint64_t{entry_size} * count_;
  return a;
}

template <int size, bool big>
uint64_t Output_data_plt_aarch64<size, big>::local_entry_address(const Relobj* object,
                                                                  unsigned index) const {
  // Local entries are always in the IRELATIVE group, so its base is added without a test.
  auto* o = static_cast<const Sized_relobj<size, big>*>(object);
  return this->address() + first_entry_size + uint64_t{entry_size} * count_ +
         o->local_plt_offset(index);
}

namespace {

// adrp x16, PAGE(slot); ldr x17, [x16, #lo12(slot)]; add x16, x16, #lo12(slot); br x17
// (the ILP32 form loads a 32-bit word).
template <int size, bool big>
void write_plt_slot_code(unsigned char* p, uint64_t place, uint64_t slot) {
  using E = Insn_endian;
  // ADRP holds a signed 21-bit page count, so a backward distance wraps and the mask keeps its
  // two's complement form. From place 0x10010 to slot 0x23018 the count is 0x13: the low two bits,
  // 3, go to bit 29 and the rest, 4, to bit 5. The place must be the address of the ADRP itself.
  uint64_t pages = ((page(slot) - page(place)) >> 12) & 0x1fffff;
  uint32_t adrp = 0x90000010u | static_cast<uint32_t>((pages & 3) << 29) |
                  static_cast<uint32_t>((pages >> 2) << 5);
  uint32_t lo12 = static_cast<uint32_t>(slot & 0xfff);
  // The load offset is scaled by the word size, so the slot must be word aligned: a low part of
  // 0x18 is encoded as 3 for 64-bit words and 6 for 32-bit ones. The ADD that follows takes it
  // unscaled and leaves the slot's address in x16, from which the lazy resolver tells which slot
  // is being bound.
  uint32_t ldr = size == 64 ? 0xf9400211u | ((lo12 >> 3) << 10) : 0xb9400211u | ((lo12 >> 2) << 10);
  E::w32(p, adrp);
  E::w32(p + 4, ldr);
  E::w32(p + 8, 0x91000210u | (lo12 << 10));
  E::w32(p + 12, 0xd61f0220u);
}

}  // namespace

// Writes the header, jump slots, IRELATIVE entries and descriptor trampoline in that order, with p
// as the running offset, and fills the matching GOT words. Instructions go through Insn_endian
// because AArch64 code is little-endian even when data is big-endian; GOT words use the target's
// data order.
template <int size, bool big>
void Output_data_plt_aarch64<size, big>::do_write(Output_image_file* of) {
  using E = elf::Endian<big>;
  constexpr unsigned word = size / 8;
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  uint64_t plt = this->address();
  uint64_t got_plt = got_plt_->address();
  // First entry: stp x16, x30, [sp, #-16]!, then the slot code for the
  // third reserved word, then nops.
  Insn_endian::w32(view, 0xa9bf7bf0u);
  // The STP takes the first four bytes, so the ADRP sits at plt + 4 and its page is computed from
  // there. With the 16 bytes of slot code the header's instructions end at 20, where the nops
  // begin.
  write_plt_slot_code<size, big>(view + 4, plt + 4, got_plt + 2 * word);
  for (unsigned i = 20; i < first_entry_size; i += 4) Insn_endian::w32(view + i, insn_nop);

  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_plt_->data_size());
  memset(got_view, 0, reserved_got_words * word);
  unsigned p = first_entry_size;
  for (unsigned i = 0; i < count_; ++i, p += entry_size) {
    uint64_t slot = got_plt + (reserved_got_words + i) * word;
    write_plt_slot_code<size, big>(view + p, plt + p, slot);
    unsigned char* g = got_view + (reserved_got_words + i) * word;
    // Until it is bound, a jump slot points at the PLT header, so the first call falls through to
    // the resolver.
    if (size == 64) E::w64(g, plt); else E::w32(g, static_cast<uint32_t>(plt));
  }
  if (irelative_count_ != irelative_.size()) vantor_fail("write");
  if (irelative_count_ != 0) {
    unsigned char* irel_view =
        of->get_output_view(got_irelative_->offset(), got_irelative_->data_size());
    uint64_t irel = got_irelative_->address();
    for (unsigned i = 0; i < irelative_count_; ++i, p += entry_size) {
      write_plt_slot_code<size, big>(view + p, plt + p, irel + i * word);
      const Irelative& r = irelative_[i];
      uint64_t resolver;
      if (r.gsym != nullptr) {
        // The word holds the resolver's address, not the function's; applying the IRELATIVE
        // relocation replaces it with what the resolver returns.
        resolver = symbol_output_value(r.gsym);
      } else {
        auto* o = static_cast<Sized_relobj<size, big>*>(r.object);
        resolver = o->local_symbol(r.index).output_value(o, 0);
      }
      if (size == 64) E::w64(irel_view + i * word, resolver);
      else E::w32(irel_view + i * word, static_cast<uint32_t>(resolver));
    }
  }
  if (has_tlsdesc_entry()) {
    // stp x2, x3, [sp, #-16]!; adrp x2, the .got word; adrp x3, .got.plt;
    // ldr x2, [x2, lo12]; add x3, x3, lo12; br x2; nop; nop
    using I = Insn_endian;
    const uint64_t at = plt + p;
    const uint64_t slot = tlsdesc_got_->address() + tlsdesc_got_offset_;
    // Each ADRP is given its own address because the two can lie on different pages: with the
    // trampoline at 0x10ff8, the first is at 0x10ffc and the second at 0x11000.
    auto adrp = [](uint32_t reg, uint64_t place, uint64_t target) {
      uint64_t pages = ((page(target) - page(place)) >> 12) & 0x1fffff;
      return 0x90000000u | reg | static_cast<uint32_t>((pages & 3) << 29) |
             static_cast<uint32_t>((pages >> 2) << 5);
    };
    const uint32_t slot_lo = static_cast<uint32_t>(slot & 0xfff);
    const uint32_t got_plt_lo = static_cast<uint32_t>(got_plt & 0xfff);
    I::w32(view + p, 0xa9bf0fe2u);
    I::w32(view + p + 4, adrp(2, at + 4, slot));
    I::w32(view + p + 8, adrp(3, at + 8, got_plt));
    I::w32(view + p + 12, size == 64 ? 0xf9400042u | ((slot_lo >> 3) << 10)
                                     : 0xb9400042u | ((slot_lo >> 2) << 10));
    I::w32(view + p + 16, (size == 64 ? 0x91000063u : 0x11000063u) | (got_plt_lo << 10));
    I::w32(view + p + 20, 0xd61f0040u);
    I::w32(view + p + 24, insn_nop);
    I::w32(view + p + 28, insn_nop);
    p += tlsdesc_entry_size;
  }
  // Catches any disagreement between the size set while entries were added and the bytes written
  // here.
  if (p != this->data_size()) vantor_fail("write");
}


// The member definitions are in this source file, so each word size and byte order that other
// files use must be instantiated here.
template class Output_data_plt_aarch64<32, false>;
template class Output_data_plt_aarch64<32, true>;
template class Output_data_plt_aarch64<64, false>;
template class Output_data_plt_aarch64<64, true>;

}  // namespace vantor
