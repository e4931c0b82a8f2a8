// The AArch64 target: descriptions, selectors, the GOT and the sections
// it finishes.
#include "aarch64.h"

#include "target_select.h"

namespace vantor {

// Builds the dynamic-linking tables of an AArch64 output on demand, completes them once their
// sizes are known, and registers a selector for each size and byte order. The GOT comes first:
// creating it also creates the three parts of .got.plt, two of which the PLT takes over. Lazy TLS
// descriptors need both, so they create the PLT, which in turn creates the GOT. Each creator
// returns early when its section exists, so callers may ask in any order and repeatedly.
// Finalization then adds the dynamic tags and fixes the GOT symbol's size and value.
template <int size, bool big>
Output_data_got<size, big>* Target_aarch64<size, big>::got_section(Global_symbol_table* symtab,
                                                                   Output_layout* layout) {
  if (got_ != nullptr) return got_;
  // Creation needs both arguments; once the GOT exists, the return above lets callers pass null.
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  // .got is read-only once relocated; .got.plt too when everything is
  // bound at load.  Otherwise .got.plt follows the read-only data and its
  // reserved words, which only the loader writes, are protected with it.
  const bool now = parameters->options().now();
  const Section_order_class order = now ? SO_RELRO : SO_DATA_FIRST;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Output_data_got<size, big>();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_,
                                    now ? SO_RELRO : SO_RELRO_LAST, true);
  got_plt_ = new Output_data_space(size / 8, "** GOT PLT");
  // Three pieces go into .got.plt in this order: the reserved words with the PLT's words, the
  // IRELATIVE words, then the TLS descriptors.
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, order, now);
  // Three words: 24 bytes for size 64, 12 for size 32. Without binding at load, the RELRO area is
  // extended by the same amount below.
  got_plt_->set_space_size(Plt::reserved_got_words * (size / 8));
  got_irelative_ = new Output_data_space(size / 8, "** GOT IRELATIVE PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    now);
  // The lazily bound TLS descriptors, two words each, last.
  got_tlsdesc_ = new Output_data_space(size / 8, "** GOT TLSDESC");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_, order,
                                    now);
  if (!now) layout->extend_relro_by(Plt::reserved_got_words * (size / 8));
  // Defined at the start of .got with no size yet; do_finalize_sections sets the size and may move
  // the value.
  global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size, bool big>
void Target_aarch64<size, big>::make_plt_section(Global_symbol_table* symtab,
                                                 Output_layout* layout) {
  if (plt_ != nullptr) return;
  // Must come first: it creates got_plt_ and got_irelative_, which the PLT's constructor receives.
  got_section(symtab, layout);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  // .rela.plt applies to the PLT's GOT words on behalf of the PLT.
  if (Output_section* rel = plt_->rela_plt()->output_section()) rel->set_info_section(os);
}

template <int size, bool big>
void Target_aarch64<size, big>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                               Global_symbol* gsym) {
  // Several relocations may name one symbol; a symbol that has a PLT offset keeps its entry.
  if (gsym->has_plt_offset()) return;
  if (plt_ == nullptr) make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, gsym);
}

template <int size, bool big>
uint64_t Target_aarch64<size, big>::tcb_size(const Output_layout* layout) const {
  Program_segment* tls = layout->tls_segment();
  if (tls == nullptr) vantor_fail("tls_segment");
  uint64_t align = tls->maximum_alignment();
  uint64_t tcb = 2 * (size / 8);
  // Rounds the two words up to the segment's alignment, a power of two. For size 64 the TCB is 16
  // bytes: alignment 8 leaves 16, alignment 64 gives 64. Alignment 0 has to skip the rounding, as
  // its mask would turn the result into 0.
  return align <= 1 ? tcb : (tcb + align - 1) & ~(align - 1);
}

template <int size, bool big>
unsigned Target_aarch64<size, big>::got_mod_index_entry(Global_symbol_table* symtab,
                                                        Output_layout* layout, Relobj* object) {
  // All ones marks a pair not yet made, since 0 is a valid GOT offset.
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  Output_data_got<size, big>* got = got_section(symtab, layout);
  unsigned offset = got->add_constant_pair(0, 0);
  // The loader stores the module index in the first word through this relocation; the second stays
  // 0, the start of the module's TLS block.
  rela_dyn_section(layout)->add_for_local(object, 0, elf::R_AARCH64_TLS_DTPMOD, got, offset, 0);
  got_mod_index_offset_ = offset;
  return offset;
}

// Makes a new descriptor on each call and does not look for an earlier one, so a caller that wants
// to share a slot must remember the offset.
template <int size, bool big>
unsigned Target_aarch64<size, big>::add_tlsdesc_slot(Global_symbol_table* symtab,
                                                     Output_layout* layout, Global_symbol* gsym,
                                                     Relobj* object, unsigned index) {
  make_plt_section(symtab, layout);
  // The first descriptor reserves one .got word for the resolver entry and so adds that entry to
  // the PLT's size; later descriptors share both.
  if (!plt_->has_tlsdesc_entry()) plt_->set_tlsdesc_got_offset(got_, got_->add_constant(0));
  // The old size is the new slot's offset, read before the area grows: 0, 16, 32 for size 64. It
  // counts from the descriptor area, not from the start of .got.plt.
  unsigned offset = static_cast<unsigned>(got_tlsdesc_->current_data_size());
  got_tlsdesc_->set_space_size(offset + 2 * (size / 8));
  Rela* rela = plt_->rela_tlsdesc(layout);
  if (gsym != nullptr)
    rela->add_for_global(gsym, elf::R_AARCH64_TLSDESC, got_tlsdesc_, offset, 0);
  else
    rela->add_local_symbolless(object, index, elf::R_AARCH64_TLSDESC, got_tlsdesc_, offset, 0);
  return offset;
}

template <int size, bool big>
void Target_aarch64<size, big>::do_finalize_sections(Output_layout* layout,
                                                     const Input_object_list*,
                                                     Global_symbol_table* symtab) {
  layout->add_target_dynamic_tags(false, got_plt_, plt_ != nullptr ? plt_->rela_plt() : nullptr,
                                  rela_dyn_, true, false);
  if (plt_ != nullptr && plt_->has_tlsdesc_entry()) {
    // The entry's offset is computed here from the current counts, 32 + 16 * 3 = 80 with three
    // entries, so no PLT entry may be added afterwards.
    layout->add_target_dynamic_address(elf::DT_TLSDESC_PLT, plt_, plt_->tlsdesc_entry_offset());
    layout->add_target_dynamic_address(elf::DT_TLSDESC_GOT, got_, plt_->tlsdesc_got_offset());
  }
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (global_offset_table_ != nullptr) {
    uint64_t got_size = got_->current_data_size();
    auto* got_symbol = static_cast<Sized_global_symbol<size>*>(global_offset_table_);
    got_symbol->set_symsize(static_cast<Address>(got_size));
    // A signed 16-bit offset from the start of .got reaches only 0x7fff. With the symbol 0x8000
    // further in, the same range covers the first 0x10000 bytes, so a GOT of 0x9000 bytes is
    // wholly in reach.
    if (got_size >= 0x8000) got_symbol->set_value(static_cast<Address>(got_symbol->value() + 0x8000));
  }
  // A static link has no dynamic loader to apply IRELATIVE relocations. When the PLT has none, or
  // there is no PLT, the range is defined as empty here.
  if (parameters->doing_static_link() && (plt_ == nullptr || !plt_->has_irelative_relocs()))
    symtab->define_empty_iplt_range(true, layout->has_sections_clause());
}

// ---------------------------------------------------------------- selectors

namespace {

// Overrides only the creation of the target: the constructor's keys are exact, so the inherited
// matching suffices. For <64, false> they are elf64-littleaarch64 and aarch64_elf64_le_vec.
template <int size, bool big>
class Target_selector_aarch64 : public Target_selector {
 public:
  Target_selector_aarch64()
      : Target_selector(elf::EM_AARCH64, size, big,
                        size == 64 ? (big ? "elf64-bigaarch64" : "elf64-littleaarch64")
                                   : (big ? "elf32-bigaarch64" : "elf32-littleaarch64"),
                        size == 64 ? (big ? "aarch64_elf64_be_vec" : "aarch64_elf64_le_vec")
                                   : (big ? "aarch64_elf32_be_vec" : "aarch64_elf32_le_vec")) {}

 protected:
  Target* do_create_target() override { return new Target_aarch64<size, big>; }
};

// Asked in the reverse of this order: 64-bit little-endian first.
Target_selector_aarch64<32, true> target_selector_aarch64_32_be;
Target_selector_aarch64<32, false> target_selector_aarch64_32_le;
Target_selector_aarch64<64, true> target_selector_aarch64_64_be;
Target_selector_aarch64<64, false> target_selector_aarch64_64_le;

}  // namespace

// The members defined above are only declared in the header, so other files that call them rely on
// these instantiations. The four match the selectors, each of which creates one of them.
template class Target_aarch64<32, false>;
template class Target_aarch64<32, true>;
template class Target_aarch64<64, false>;
template class Target_aarch64<64, true>;

}  // namespace vantor
