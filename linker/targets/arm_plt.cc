// The ARM GOT and PLT, and the target's lazy makers of them.
#include "arm_plt.h"

#include "arm-insn/fields.h"
#include "arm-insn/templates.h"
#include "arm.h"
#include "diagnostics.h"
#include "layout.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "segments.h"
#include "symbols.h"

namespace vantor {

namespace {

// The standard first entry: push lr, load the GOT's distance, jump through
// the third reserved word.
constexpr auto first_entry_words = arm_insn::plt0_entry;

// The Native Client first entry's constant words 2 to 15.
constexpr uint32_t nacl_first_entry_tail[14] = {
    0xe08cc00f, 0xe52dc008, 0xe3ccc103, 0xe59cc000, 0xe3ccc13f, 0xe12fff1c, 0xe320f000,
    0xe320f000, 0xe320f000, 0xe50dc004, 0xe3ccc103, 0xe59cc000, 0xe3ccc13f, 0xe12fff1c,
};

// A movw/movt pair loads ip with a full 32-bit value: for 0x12345678 this takes 0x5678 and movt_ip
// takes 0x1234. The movw must run first, because it clears the upper half of the register.
uint32_t movw_ip(uint32_t x) { return arm_insn::arm_movw_ip | arm_insn::arm_mov16_field(x & 0xffff); }
uint32_t movt_ip(uint32_t x) { return arm_insn::arm_movt_ip | arm_insn::arm_mov16_field(x >> 16); }

}  // namespace

// ---------------------------------------------------------------- PLT

template <bool big>
void Output_data_plt_arm<big>::put_insn(unsigned char* p, uint32_t w) {
  // With --be8 only the data is big endian, so instructions take the little-endian path even when
  // big is true. A big-endian output without it keeps both in big-endian order.
  if (big && !parameters->options().be8())
    elf::Endian<true>::w32(p, w);
  else
    elf::Endian<false>::w32(p, w);
}

template <bool big>
void Output_data_plt_arm<big>::put_data(unsigned char* p, uint32_t w) {
  // Data words follow the target's byte order whatever --be8 says, so a literal that sits among
  // instructions must go through here and not through put_insn.
  elf::Endian<big>::w32(p, w);
}

namespace {

template <bool big>
class Output_data_plt_arm_standard : public Output_data_plt_arm<big> {
 public:
  using Output_data_plt_arm<big>::Output_data_plt_arm;

 protected:
  // Four instruction words and the data word at offset 16 make 20 bytes.
  unsigned do_first_plt_entry_offset() const override { return 20; }
  void do_fill_first_plt_entry(unsigned char* view, uint32_t got, uint32_t plt) override {
    for (unsigned i = 0; i < 4; ++i) this->put_insn(view + 4 * i, first_entry_words[i]);
    // The distance is counted from this word's own address, plt + 16. With the PLT at 0x8000 and
    // the GOT at 0x11000 the word is 0x8ff0.
    this->put_data(view + 16, got - plt - 16);
  }
};

template <bool big>
class Output_data_plt_arm_short : public Output_data_plt_arm_standard<big> {
 public:
  using Output_data_plt_arm_standard<big>::Output_data_plt_arm_standard;

 protected:
  // This must equal four times the number of words in the short template. do_write steps by this
  // size while the fill loop writes as many words as the template has.
  unsigned do_plt_entry_size() const override { return 12; }
  void do_fill_plt_entry(unsigned char* view, uint32_t got, uint32_t plt, uint32_t got_offset,
                         uint32_t plt_offset) override {
    // An ARM instruction reads pc as its own address plus 8, hence the last term. With got
    // 0x11000, got_offset 12, plt 0x8000 and plt_offset 20, d is 0x1100c - 0x8014 - 8 = 0x8ff0.
    uint32_t d = (got + got_offset) - (plt + plt_offset) - 8;
    // The subtraction is unsigned, so a GOT word that lies below its PLT entry wraps to a huge
    // distance and is reported here as well.
    if (d > arm_insn::plt_short_reach) link_error(_("PLT offset too large, try linking with --long-plt"));
    const auto words = arm_insn::plt_short_entry(d);
    for (unsigned i = 0; i < words.size(); ++i) this->put_insn(view + 4 * i, words[i]);
  }
};

template <bool big>
class Output_data_plt_arm_long : public Output_data_plt_arm_standard<big> {
 public:
  using Output_data_plt_arm_standard<big>::Output_data_plt_arm_standard;

 protected:
  // The extra word over the short kind is what --long-plt costs for each entry. As there, the size
  // must match the template's word count.
  unsigned do_plt_entry_size() const override { return 16; }
  void do_fill_plt_entry(unsigned char* view, uint32_t got, uint32_t plt, uint32_t got_offset,
                         uint32_t plt_offset) override {
    // The distance is the same as in the short entry, but it goes to the template without a reach
    // test.
    uint32_t d = (got + got_offset) - (plt + plt_offset) - 8;
    const auto words = arm_insn::plt_long_entry(d);
    for (unsigned i = 0; i < words.size(); ++i) this->put_insn(view + 4 * i, words[i]);
  }
};

template <bool big>
class Output_data_plt_arm_nacl : public Output_data_plt_arm<big> {
 public:
  using Output_data_plt_arm<big>::Output_data_plt_arm;

 protected:
  // Sixteen words: the movw and movt built for this output, then the 14 constant ones.
  unsigned do_first_plt_entry_offset() const override { return 64; }
  unsigned do_plt_entry_size() const override { return 16; }
  void do_fill_first_plt_entry(unsigned char* view, uint32_t got, uint32_t plt) override {
    // The whole 32-bit distance is split over the movw/movt pair, so this kind needs no reach test
    // and ignores how far apart the GOT and PLT are.
    uint32_t e = got - (plt + 8);
    this->put_data(view, movw_ip(e));
    this->put_data(view + 4, movt_ip(e));
    for (unsigned i = 0; i < 14; ++i) this->put_data(view + 8 + 4 * i, nacl_first_entry_tail[i]);
  }
  void do_fill_plt_entry(unsigned char* view, uint32_t got, uint32_t plt, uint32_t got_offset,
                         uint32_t plt_offset) override {
    // The entry's third word sits 8 bytes in, where pc reads as the entry's address plus 16, so
    // the distance to the GOT word is taken from there.
    uint32_t e = (got + got_offset) - (plt + plt_offset + 16);
    // The branch is the entry's last word, at plt_offset + 12, where pc reads as plt_offset + 20.
    // It goes to byte 44 of the PLT, which is inside the first entry. For the first ordinary
    // entry, at offset 64, t is 44 - 84 = -40, or ten words back.
    int32_t t = 44 - static_cast<int32_t>(plt_offset + 20);
    if ((t & 3) != 0 || t / 4 <= -(1 << 24) || t / 4 >= (1 << 24)) vantor_fail("do_fill_plt_entry");
    this->put_data(view, movw_ip(e));
    this->put_data(view + 4, movt_ip(e));
    this->put_data(view + 8, 0xe08cc00f);
    this->put_data(view + 12, arm_insn::arm_branch(arm_insn::arm_cond_always, static_cast<uint32_t>(t)));
  }
};

}  // namespace

// Picks the PLT kind once for the whole output. Native Client takes precedence, so --long-plt has
// no effect there. Its alignment of 16, with a first entry of 64 bytes and later ones of 16,
// starts each entry on a 16-byte boundary; the other kinds need only word alignment.
template <bool big>
Output_data_plt_arm<big>* make_arm_plt(Output_layout* layout, Arm_output_data_got<big>* got,
                                       Output_data_space* got_plt,
                                       Output_data_space* got_irelative, bool nacl) {
  if (nacl) return new Output_data_plt_arm_nacl<big>(layout, 16, got, got_plt, got_irelative);
  if (got_plt == nullptr || got_irelative == nullptr) vantor_fail("do_make_data_plt");
  if (parameters->options().long_plt())
    return new Output_data_plt_arm_long<big>(layout, 4, got, got_plt, got_irelative);
  return new Output_data_plt_arm_short<big>(layout, 4, got, got_plt, got_irelative);
}

// .rel.plt is created together with the PLT, so rel_plt() is valid from the start, whereas the
// IRELATIVE section is fetched only when an entry first needs it. The PLT's own size is not set
// here, since it depends on virtual methods that the derived class supplies.
template <bool big>
Output_data_plt_arm<big>::Output_data_plt_arm(Output_layout* layout, uint64_t alignment,
                                              Arm_output_data_got<big>*,
                                              Output_data_space* got_plt,
                                              Output_data_space* got_irelative)
    : Output_section_data_build(alignment), alignment_(alignment), got_plt_(got_plt),
      got_irelative_(got_irelative) {
  rel_ = new Arm_reloc_section<big>(false);
  layout->place_output_section_data(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, rel_,
                                    SO_PLT_RELOCS, false);
}

template <bool big>
bool Output_data_plt_arm<big>::is_irelative_entry(const Global_symbol* gsym) const {
  // Only an IFUNC whose definition is final in this output can be resolved without a symbol
  // lookup. One that is undefined, comes from a shared object or can be preempted gets an ordinary
  // jump slot. address_for_global asks again later, so the answer must not change after add_entry,
  // or the stored offset would be read against the wrong base.
  return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_undefined() &&
         !gsym->is_from_dynobj() && !gsym->is_preemptible();
}

template <bool big>
void Output_data_plt_arm<big>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                         Global_symbol* gsym) {
  // A symbol gets at most one entry, so callers must test has_plt_offset() before asking for one.
  if (gsym->has_plt_offset()) vantor_fail("add_entry");
  bool irelative = is_irelative_entry(gsym);
  Output_data_space* space;
  unsigned plt_offset;
  if (irelative) {
    space = got_irelative_;
    irelative_data_.push_back(Irelative{gsym, nullptr, 0, true});
    // This offset counts from the first IRELATIVE entry and not from the start of the PLT, because
    // ordinary entries that go before it may still be added. With 12-byte entries the second
    // IRELATIVE symbol gets 12, whatever count_ is.
    plt_offset = irelative_count_ * do_plt_entry_size();
    ++irelative_count_;
  } else {
    space = got_plt_;
    // Ordinary entries never move, so their offset is final: with the short kind the first is at
    // 20 and the second at 32.
    plt_offset = do_first_plt_entry_offset() + count_ * do_plt_entry_size();
    ++count_;
  }
  gsym->set_plt_offset(plt_offset);
  // The new GOT word is appended to its space. Since each entry adds exactly one word, entries and
  // words stay in the same order, which do_write relies on when it pairs them.
  unsigned got_offset = static_cast<unsigned>(space->current_data_size());
  space->set_space_size(got_offset + 4);
  update_size();
  // An IRELATIVE relocation names no symbol; its addend is the resolver address that do_write
  // stores in the GOT word. A jump slot is looked up by name at run time, so its symbol must also
  // be in the dynamic symbol table.
  if (irelative) {
    rel_irelative(symtab, layout)->add_global_symbolless(gsym, elf::R_ARM_IRELATIVE, space,
                                                         got_offset);
  } else {
    gsym->set_needs_dynamic_entry();
    rel_->add_for_global(gsym, elf::R_ARM_JUMP_SLOT, space, got_offset);
  }
}

template <bool big>
unsigned Output_data_plt_arm<big>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                         Output_layout* layout, Relobj* object,
                                                         unsigned index) {
  // Unlike add_entry there is no test for an existing entry: calling this twice for one symbol
  // makes two entries, so the caller has to keep track.
  irelative_data_.push_back(Irelative{nullptr, object, index, false});
  unsigned plt_offset = irelative_count_ * do_plt_entry_size();
  ++irelative_count_;
  unsigned got_offset = static_cast<unsigned>(got_irelative_->current_data_size());
  got_irelative_->set_space_size(got_offset + 4);
  update_size();
  rel_irelative(symtab, layout)->add_local_symbolless(object, index, elf::R_ARM_IRELATIVE,
                                                      got_irelative_, got_offset);
  // Like the IRELATIVE offsets in add_entry, this counts from the first IRELATIVE entry.
  // address_for_local expects to find it again through the object's local_plt_offset.
  return plt_offset;
}

template <bool big>
Arm_reloc_section<big>* Output_data_plt_arm<big>::rel_irelative(Global_symbol_table* symtab,
                                                                Output_layout* layout) {
  // The early return also makes sure the two boundary symbols below are defined only once.
  if (irelative_rel_ != nullptr) return irelative_rel_;
  irelative_rel_ = Target_arm<big>::default_target()->rel_irelative_section(layout);
  // A static program has no dynamic linker, so its startup code applies the IRELATIVE relocations
  // itself and finds them between these two symbols.
  if (parameters->doing_static_link()) {
    symtab->define_in_output_data("__rel_iplt_start", nullptr, DEFINED_PREDEFINED, irelative_rel_,
                                  0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                  false, true);
    // The arguments match those of the start symbol except for the second to last, which places
    // this one at the end of the section data, so it covers relocations added later.
    symtab->define_in_output_data("__rel_iplt_end", nullptr, DEFINED_PREDEFINED, irelative_rel_,
                                  0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                  true, true);
  }
  return irelative_rel_;
}

template <bool big>
uint64_t Output_data_plt_arm<big>::address_for_global(const Global_symbol* gsym) const {
  // Addresses are known only after layout has placed the PLT, and the IRELATIVE base below is
  // right only once no more ordinary entries are added.
  if (!this->is_address_valid()) vantor_fail("address");
  if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
  uint64_t a = this->address() + gsym->plt_offset();
  // Turns the relative offset into a real one by skipping the first entry and all ordinary ones.
  // With the short kind, two ordinary entries and a stored offset of 12, the entry is at 12 + 20 +
  // 24 = 56.
  if (is_irelative_entry(gsym)) a += do_first_plt_entry_offset() + count_ * do_plt_entry_size();
  return a;
}

template <bool big>
uint64_t Output_data_plt_arm<big>::address_for_local(const Relobj* object, unsigned index) const {
  // Local entries are IRELATIVE in every case, so the base is added without a test.
  auto* o = static_cast<const Sized_relobj<32, big>*>(object);
  return this->address() + do_first_plt_entry_offset() + count_ * do_plt_entry_size() +
         o->local_plt_offset(index);
}

template <bool big>
void Output_data_plt_arm<big>::do_write(Output_image_file* of) {
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  // One view covers both GOT parts, so they must touch in the file. got_section places them one
  // after the other for this reason; padding or another piece between them would end the link
  // here.
  if (got_plt_->offset() + got_plt_->data_size() != got_irelative_->offset()) vantor_fail("write");
  uint64_t got_size = got_plt_->data_size() + got_irelative_->data_size();
  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_size);
  uint32_t got = static_cast<uint32_t>(got_plt_->address());
  uint32_t plt = static_cast<uint32_t>(this->address());
  do_fill_first_plt_entry(view, got, plt);
  for (unsigned i = 0; i < 12; ++i) got_view[i] = 0;
  // The loop below indexes irelative_data_ by count, so each increment of irelative_count_ must
  // come with one record.
  if (irelative_count_ != irelative_data_.size()) vantor_fail("write");
  // p walks the PLT and g the GOT words in step, g starting after the 12 reserved bytes. With the
  // short kind entry 0 has p = 20 and g = 12, and entry 1 has p = 32 and g = 16.
  unsigned p = do_first_plt_entry_offset(), g = 12;
  for (unsigned i = 0; i < count_ + irelative_count_; ++i) {
    do_fill_plt_entry(view + p, got, plt, g, p);
    // An ordinary slot first points to the start of the PLT, so the first call through it lands in
    // the first entry and reaches the dynamic linker, which can then bind the slot.
    uint32_t word = plt;
    // IRELATIVE entries come after all ordinary ones, the same order that the address methods
    // assume. Their words hold the resolver's address instead.
    if (i >= count_) {
      const Irelative& r = irelative_data_[i - count_];
      if (r.is_global) {
        if (r.gsym->type() != elf::STT_ZOV_IFUNC) vantor_fail("write");
        word = static_cast<uint32_t>(symbol_output_value(r.gsym));
      } else {
        auto* o = static_cast<Sized_relobj<32, big>*>(r.object);
        word = o->local_symbol(r.index).output_value(o, 0);
      }
    }
    elf::Endian<big>::w32(got_view + g, word);
    p += do_plt_entry_size();
    g += 4;
  }
  // Both walks must end exactly at the sizes reserved before layout; a mismatch means an entry
  // size or a count changed without its partner.
  if (p != this->data_size() || g != got_size) vantor_fail("write");
}

// ---------------------------------------------------------------- GOT

template <bool big>
void Arm_output_data_got<big>::do_write(Output_image_file* of) {
  // The base class writes all the words first, so the TLS values below replace what it left at
  // their offsets. In the other order they would be lost.
  Output_data_got<32, big>::do_write(of);
  if (static_relocs_.empty()) return;
  if (!parameters->doing_static_link()) vantor_fail("write");
  // Without a TLS segment every entry is of an undefined symbol, which is
  // reported below, or of a thread-local symbol in a section that is not
  // (a damaged object).
  Program_segment* tls = layout_->tls_segment();
  // The thread pointer refers to an 8-byte control block, and the TLS data follows it at the
  // segment's alignment. The 8 is therefore rounded up: alignment 4 gives 8, 16 gives 16 and 32
  // gives 32. The mask works only for powers of two, and zero is handled apart.
  uint64_t align = tls != nullptr ? tls->maximum_alignment() : 0;
  uint32_t tcb = align == 0 ? 8 : static_cast<uint32_t>((8 + align - 1) & ~(align - 1));
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  for (const Static_reloc& r : static_relocs_) {
    uint32_t value;
    if (r.is_global) {
      // The recorded symbol may have been replaced by another during symbol resolution, so the one
      // now in force is looked up before its state is tested.
      Global_symbol* g = symtab_->resolve_forwards(r.gsym);
      if (g->is_undefined()) {
        if (!g->weakly_undefined()) {
          link_error(_("undefined or discarded symbol %s in GOT"), g->name());
          // After an error the loop goes on, so a single link reports every bad entry; the word
          // keeps what the base class wrote.
          continue;
        }
        value = 0;
      } else if (g->in_discarded_section()) {
        link_error(_("undefined or discarded symbol %s in GOT"), g->name());
        continue;
      } else if (tls == nullptr) {
        // Once: the relocations that use the entry may have said so.
        if (parameters->errors()->error_count() == 0)
          link_error("%s", _("TLS relocation without a TLS segment"));
        continue;
      } else {
        value = static_cast<uint32_t>(symbol_output_value(g));
      }
    } else {
      auto* o = static_cast<Sized_relobj<32, big>*>(r.object);
      if (r.index >= o->local_symbol_count()) vantor_fail("local_symbol");
      Local_symbol_value<32>& lv = o->local_symbol(r.index);
      bool ordinary;
      unsigned shndx = lv.input_shndx(&ordinary);
      // An ordinary index of zero means the symbol is undefined, and a section without an output
      // section was dropped, so neither has a value to store.
      if (ordinary && (shndx == 0 || o->output_section(shndx) == nullptr)) {
        link_error(_("undefined or discarded local symbol %u from  object %s in GOT"), r.index,
                   o->name().c_str());
        continue;
      }
      value = lv.output_value(o, 0);
    }
    if (r.got_offset + 4 > this->data_size()) vantor_fail("write");
    // DTPOFF32 wants the offset within the module's TLS block, so the value is stored as it is.
    // TPOFF32 is counted from the thread pointer and adds the control block: a value of 4 with
    // alignment 8 is stored as 12.
    if (r.r_type == elf::R_ARM_TLS_DTPOFF32)
      elf::Endian<big>::w32(view + r.got_offset, value);
    else if (r.r_type == elf::R_ARM_TLS_TPOFF32)
      elf::Endian<big>::w32(view + r.got_offset, value + tcb);
    else
      vantor_fail("write");
  }
}

// ---------------------------------------------------------------- makers

template <bool big>
Arm_output_data_got<big>* Target_arm<big>::got_section(Global_symbol_table* symtab,
                                                       Output_layout* layout) {
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  // When all symbols are bound at startup, nothing writes to the GOT afterwards and it can become
  // read-only after relocation. Lazy binding stores into the jump slots while the program runs, so
  // otherwise it must stay writable.
  bool relro = parameters->options().now();
  Section_order_class order = relro ? SO_RELRO_LAST : SO_DATA;
  uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // .got is built from three pieces placed in this order: the ordinary entries, the PLT's words
  // and the IRELATIVE words. All share the same flags and order class, which keeps the last two
  // adjacent as the PLT's do_write demands.
  got_ = new Arm_output_data_got<big>(symtab, layout);
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, relro);
  got_plt_ = new Output_data_space(4, "** GOT PLT");
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, order, relro);
  // The three reserved words are claimed before any PLT entry exists, so the first jump slot gets
  // offset 12.
  got_plt_->set_space_size(12);
  // The symbol marks the start of the PLT's part and not of .got itself, so ordinary entries lie
  // at negative offsets from it. The PLT code measures from the same address.
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0,
                                0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                false);
  got_irelative_ = new Output_data_space(4, "** GOT IRELATIVE PLT");
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    relro);
  return got_;
}

template <bool big>
Arm_reloc_section<big>* Target_arm<big>::rel_dyn_section(Output_layout* layout) {
  if (rel_dyn_ != nullptr) return rel_dyn_;
  if (layout == nullptr) vantor_fail("rel_dyn_section");
  rel_dyn_ = new Arm_reloc_section<big>(parameters->options().combreloc());
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_dyn_,
                                    SO_DYN_RELOCS, false);
  // Both sections are made together so that the IRELATIVE relocations always follow the others in
  // .rel.dyn. Resolvers run while these are applied, and may depend on data that the earlier
  // relocations set up.
  rel_irelative_ = new Arm_reloc_section<big>(false);
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_irelative_,
                                    SO_DYN_RELOCS, false);
  return rel_dyn_;
}

template <bool big>
Arm_reloc_section<big>* Target_arm<big>::rel_irelative_section(Output_layout* layout) {
  // Going through rel_dyn_section, instead of creating the section here, keeps that order even
  // when an IFUNC is the first thing to need a dynamic relocation.
  if (rel_irelative_ == nullptr) rel_dyn_section(layout);
  if (rel_irelative_ == nullptr) vantor_fail("rel_irelative_section");
  return rel_irelative_;
}

template <bool big>
void Target_arm<big>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  // The PLT keeps pointers to the GOT pieces, so they must exist before it is built.
  got_section(symtab, layout);
  if (got_ == nullptr || got_plt_ == nullptr || got_irelative_ == nullptr)
    vantor_fail("make_plt_section");
  plt_ = make_arm_plt<big>(layout, got_, got_plt_, got_irelative_, is_nacl_);
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  // .rel.plt applies to the PLT's GOT words on behalf of the PLT.
  if (Output_section* rel = plt_->rel_plt()->output_section()) rel->set_info_section(os);
  // $a is the ARM mapping symbol that marks the start of ARM instructions, so that tools do not
  // read the PLT as Thumb code or data.
  symtab->define_in_output_data("$a", nullptr, DEFINED_PREDEFINED, plt_, 0, 0, elf::STT_NOTYPE,
                                elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
}

template <bool big>
void Target_arm<big>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Global_symbol* gsym) {
  if (plt_ == nullptr) make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, gsym);
}

template <bool big>
unsigned Target_arm<big>::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                              Relobj* object) {
  // An offset of zero is valid, so ~0u stands for "not made yet". All local-dynamic accesses in
  // the output share this one pair.
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr) vantor_fail("got_mod_index_entry");
  Arm_output_data_got<big>* got = got_section(symtab, layout);
  unsigned offset;
  // In a static link the program is the only module and its index is 1, known now. Otherwise the
  // dynamic linker supplies the index through DTPMOD32.
  if (parameters->doing_static_link()) {
    offset = got->add_constant(1);
  } else {
    offset = got->add_constant(0);
    rel_dyn_section(layout)->add_for_local(object, 0, elf::R_ARM_TLS_DTPMOD32, got, offset);
  }
  // The second word of the pair is the offset, zero for the start of the module's block. It must
  // directly follow the index, so nothing may add to the GOT between the two calls.
  got->add_constant(0);
  got_mod_index_offset_ = offset;
  return offset;
}

template <bool big>
uint64_t Target_arm<big>::got_size() const {
  // Counts only the ordinary entries; the PLT and IRELATIVE words belong to separate pieces.
  if (got_ == nullptr) vantor_fail("got_size");
  return got_->data_size();
}

template <bool big>
uint64_t Target_arm<big>::do_plt_address_for_global(const Global_symbol* gsym) const {
  // A missing PLT is a failure here and is not created, since by the time addresses are asked for
  // the layout is fixed.
  if (plt_ == nullptr) vantor_fail("plt_section");
  return plt_->address_for_global(gsym);
}

template <bool big>
uint64_t Target_arm<big>::do_plt_address_for_local(const Relobj* object, unsigned index) const {
  if (plt_ == nullptr) vantor_fail("plt_section");
  return plt_->address_for_local(object, index);
}

// The template bodies are in this file, so other files can link only to what is instantiated here.
// Target_arm is listed member by member, so a new member defined here needs its own line.
#define INSTANTIATE(big)                                                                     \
  template class Arm_output_data_got<big>;                                                   \
  template class Output_data_plt_arm<big>;                                                   \
  template Output_data_plt_arm<big>* make_arm_plt<big>(Output_layout*,                       \
                                                       Arm_output_data_got<big>*,            \
                                                       Output_data_space*, Output_data_space*, \
                                                       bool);                                \
  template Arm_output_data_got<big>* Target_arm<big>::got_section(Global_symbol_table*,      \
                                                                  Output_layout*);           \
  template Arm_reloc_section<big>* Target_arm<big>::rel_dyn_section(Output_layout*);         \
  template Arm_reloc_section<big>* Target_arm<big>::rel_irelative_section(Output_layout*);   \
  template void Target_arm<big>::make_plt_section(Global_symbol_table*, Output_layout*);     \
  template void Target_arm<big>::make_plt_entry(Global_symbol_table*, Output_layout*,        \
                                                Global_symbol*);                             \
  template unsigned Target_arm<big>::got_mod_index_entry(Global_symbol_table*,               \
                                                         Output_layout*, Relobj*);           \
  template uint64_t Target_arm<big>::got_size() const;                                       \
  template uint64_t Target_arm<big>::do_plt_address_for_global(const Global_symbol*) const;  \
  template uint64_t Target_arm<big>::do_plt_address_for_local(const Relobj*, unsigned) const;

INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

}  // namespace vantor
