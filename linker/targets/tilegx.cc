// The TILE-Gx back end, in its four forms (32- or 64-bit, little- or
// big-endian): descriptions and selectors, the GOT, .got.plt and PLT,
// relocation scanning and application with the TLS rewrites, and the
// reference recording of --gc-sections and --icf.
//
// An update rebuilds the GOT, .got.plt and PLT at the base's sizes and
// takes back its recorded entries, with free lists for new ones
// (init_got_plt_for_update, reserve_local_got_entry,
// reserve_global_got_entry, register_global_plt_entry, emit_copy_reloc,
// apply_relocation); tilegx_incremental.cc tells the update what each
// relocation type uses and how the base's tables lie.
#include <cstring>
#include <string>
#include <unordered_set>

#include "copy_relocs.h"
#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "gc_relocs.h"
#include "incremental.h"
#include "got.h"
#include "got_update.h"
#include "layout.h"
#include "mapfile.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "output_reloc.h"
#include "parameters.h"
#include "reloc.h"
#include "reloc_symbol.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
#include "target_select.h"
#include "tilegx.h"
#include "update_plt.h"

namespace vantor {

const Incremental_update_hooks* tilegx_incremental_update_hooks(int size, bool big);

namespace {

using namespace tilegx;

// The four forms share every setting except three: the address size and the interpreter path
// follow size, and the byte order follows big. Being constexpr, the record is built at compile
// time, so creating a target computes nothing.
template <int size, bool big>
constexpr Target_description make_tilegx_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = elf::EM_TILEGX,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = size == 32 ? "/lib32/ld.so.1" : "/lib/ld.so.1",
      .default_text_address = 0x10000u,
      .default_max_page_size = 0x10000u,
      .default_common_page_size = 0x10000u,
      .separate_code_segment = false,
      .default_rodata_gap = 0,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

// One constant record for each form. Target_tilegx hands its address to the base class, so it must
// outlive the target, which a namespace-scope variable does.
template <int size, bool big>
constexpr Target_description tilegx_record = make_tilegx_description<size, big>();

// GOT entry kinds.
enum Got_kind : unsigned {
  // The kinds are keys as well as labels: a symbol stores one GOT offset per kind, so the same
  // symbol may own a plain word and a thread-pointer word side by side. GOT_PLAIN holds the
  // symbol's address, or its PLT entry's address when an IFUNC symbol is reached through the PLT.
  GOT_PLAIN = 0,
  // One word with the symbol's offset from the thread pointer. Initial-exec references use it, and
  // so do general-dynamic ones that were reduced to initial exec.
  GOT_TP_OFFSET = 1,
  // Two adjacent words, the module and the offset within its TLS block, as __tls_get_addr expects
  // them. GOT-relative fields refer to the first of the two.
  GOT_MODULE_PAIR = 2,
  GOT_TLS_DESC = 3,  // refused by an update
};

// PLT header and entry: five bundles each, by address size.
constexpr unsigned plt_entry_bytes = 40;
// The header is copied to the start of .plt unchanged. The two forms differ in their first two
// bundles, and the zero bundles pad the header to the 40 bytes of an entry, which keeps entry
// offsets plain multiples of plt_entry_bytes.
constexpr uint64_t plt_header_32[5] = {0x1858236e51483000ull, 0x9cde400035bc3000ull,
                                       0x286a73604030afffull, 0, 0};
constexpr uint64_t plt_header_64[5] = {0x18a0436e51483000ull, 0x9ede400035bc3000ull,
                                       0x286a73604030afffull, 0, 0};
// A template for one entry: do_write fills Imm16 fields in bundles 0, 1, 2 and 4 and leaves bundle
// 3 as it stands. Bundle 3 is also the one place where the 32-bit and 64-bit entries differ.
constexpr uint64_t plt_entry_32[5] = {0x286af00d10000fdcull, 0x3800038e10000fdbull,
                                      0x3800036dd00dc69cull, 0x8ce057ffadc5b69bull,
                                      0x286a738070000fddull};
constexpr uint64_t plt_entry_64[5] = {0x286af00d10000fdcull, 0x3800038e10000fdbull,
                                      0x3800036dd00dc69cull, 0x8ee057ffadc5b69bull,
                                      0x286a738070000fddull};
// The X0 and X1 Imm16 fields of a bundle.
constexpr unsigned x0_imm16 = 12, x1_imm16 = 43;

// Both shared objects and PIEs are loaded at an address unknown at link time, so absolute fields
// in them need dynamic relocations. The scan and the applier both ask this function and must get
// the same answer.
bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// Defined in a regular object of this link and not preemptible.
bool resolves_locally(const Global_symbol* s) {
  // A symbol whose definition came from a shared library is excluded even though it is defined,
  // because its address is known at run time alone.
  if (s->is_undefined() || s->is_from_dynobj()) return false;
  // An object's symbol may still name section 0 as an ordinary index, which means undefined.
  // Symbols of another origin, such as linker-defined ones, have no such index to test and go
  // straight to the preemption test.
  if (s->origin() == ORIGIN_OBJECT) {
    bool ordinary;
    if (s->shndx(&ordinary) == elf::SHN_UNDEF && ordinary) return false;
  }
  return !s->is_preemptible();
}

// Decides which group of PLT entries a symbol belongs to. The answer must not change between
// add_entry, which stores an offset counted within the group, and global_entry_address, which
// turns that offset into an address. An IFUNC symbol that can be preempted counts as an ordinary
// entry with a JMP_SLOT relocation.
bool is_irelative_entry(const Global_symbol* s) {
  return s->type() == elf::STT_ZOV_IFUNC && resolves_locally(s);
}

// The TLS model a relocation ends with (shared by scan and apply).
Tilegx_tls_change optimize_tls_reloc(bool is_final, unsigned type) {
  // A shared object may be loaded after program start and its symbols may bind elsewhere, so none
  // of its TLS sequences is rewritten.
  if (parameters->options().shared()) return TLSGX_KEEP;
  switch (type) {
    // General-dynamic sequences. With the offset known at link time they become local exec,
    // otherwise initial exec, which reads one GOT word. The instructions of one sequence carry
    // different types from this group, and all must get the same answer or the rewritten sequence
    // would mix models.
    case 78: case 79: case 86: case 87: case 88: case 89:
    case 112: case 113: case 114: case 115: case 116:
      return is_final ? TLSGX_TO_LE : TLSGX_TO_IE;
    // These are local exec already, the cheapest model, so there is nothing to reduce.
    case 80: case 81: case 82: case 83: case 84: case 85:
      return TLSGX_KEEP;
    // Initial-exec sequences. They become local exec when the offset is final and otherwise keep
    // their GOT word; they are not turned into general dynamic.
    case 92: case 93: case 100: case 101: case 102: case 103:
    case 117: case 118: case 119: case 120: case 121:
      return is_final ? TLSGX_TO_LE : TLSGX_KEEP;
    // is_tls_type accepts exactly the types listed above, so a caller that tests it first does not
    // arrive here. A type added to one list must be added to the other.
    default: vantor_fail("optimize_tls_reloc");
  }
}

// Both ends belong to the range, so in(t, 78, 89) accepts 78 and 89.
bool in(unsigned type, unsigned from, unsigned to) { return type >= from && type <= to; }

bool is_tls_type(unsigned t) {
  return in(t, 78, 89) || in(t, 92, 93) || in(t, 100, 103) || in(t, 112, 121);
}
bool is_got_type(unsigned t) { return in(t, 64, 65) || in(t, 72, 75); }
// Types only the dynamic linker sees.
bool is_dynamic_only_type(unsigned t) { return in(t, 16, 19) || in(t, 106, 111); }

// Bytes of the place a type writes: a data word or one bundle.
unsigned field_bytes(int size, unsigned type) {
  // These types write nothing. A size of 0 lets such a record stand at the very end of a section
  // without failing the bounds check in relocate_section.
  if (type == 0 || type == 128 || type == 129) return 0;
  const Tilegx_relocation_shape* s = tilegx_relocation_shape(size, type);
  // Types 1 to 8 are data words whose table width is in bits, so a width of 32 gives 4 bytes. The
  // other types patch fields inside an instruction bundle, which is read and written as a whole 8
  // bytes however narrow the field is.
  if (in(type, 1, 8)) return static_cast<unsigned>(s->width) / 8;
  return 8;
}

// Satisfies the template parameter of Rela_target_with_plt with a constant 0. The sizes this back
// end uses for its own checks come from field_bytes.
struct Tilegx_field_sizes {
  static unsigned field_size(unsigned) { return 0; }
};

}  // namespace

template <int size, bool big>
using Rela_dyn_tilegx = Output_data_reloc<elf::SHT_RELA, true, size, big>;

// .plt: a header, then the ordinary entries, then the IRELATIVE ones, 40
// bytes each.  Each entry loads its .got.plt word PC-relatively; the word
// first points at the header.
template <int size, bool big>
class Output_data_plt_tilegx : public Output_section_data {
 public:
  using Rela_dyn = Rela_dyn_tilegx<size, big>;
  static constexpr unsigned word = size / 8;

  Output_data_plt_tilegx(Output_layout* layout, Output_data_got<size, big>* got,
                         Output_data_space* got_plt, Output_data_space* got_irelative)
      : Output_section_data(64), layout_(layout), got_(got), got_plt_(got_plt),
        got_irelative_(got_irelative) {
    // The jump slot relocations are placed in .rela.plt here, before rela_irelative can add its
    // own block to the same section. Jump slots therefore start at index 0, which is what lets
    // do_write use an entry's number as its relocation index in a full link.
    rel_ = new Rela_dyn(false);
    layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rel_,
                                      SO_PLT_RELOCS, false);
  }

  // The PLT of an incremental update: the base's n entries, all free, at
  // a size that stays.  An IFUNC symbol defined here takes an entry among
  // the ordinary ones there, its IRELATIVE relocation for the entry's own
  // .got.plt word.
  void fix_for_update(unsigned n) {
    // All n entries count as ordinary ones and irelative_count_ stays 0, so the size formulas used
    // elsewhere in the class still hold. With n = 3 the section is 40 * (1 + 3) = 160 bytes. The
    // size is set before it is fixed, since it must stay at that value afterwards.
    count_ = n;
    this->set_data_size(plt_entry_bytes * (1 + uint64_t{n}));
    this->fix_data_size();
    update_.init(n, plt_entry_bytes);
  }
  bool is_fixed() const { return this->is_data_size_fixed(); }
  // The base's entry k, kept for the symbol.
  void take_back_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned k,
                       Global_symbol* gsym) {
    // Taking back a numbered entry has a meaning only when the entries come from the base, that
    // is, after fix_for_update.
    if (!is_fixed()) vantor_fail("register_global_plt_entry");
    gsym->set_plt_offset(update_.take_back(k));
    // The first two .got.plt words are reserved, so entry k owns word k + 2. On a 64-bit target
    // entry 0 uses the word at byte 16.
    add_entry_relocation(symtab, layout, gsym, word * (k + 2));
  }

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym) {
    // A second entry for the same symbol would overwrite its recorded offset, so callers must test
    // has_plt_offset() first.
    if (gsym->has_plt_offset()) vantor_fail("add_entry");
    if (is_fixed()) {
      // The free list gives a byte offset from the start of .plt, header included. Entry k lies at
      // 40 * (k + 1), so f / 40 + 1 is its word number k + 2: f = 80 is entry 1 and gives word 3.
      // Nothing grows in this branch.
      const unsigned f = update_.take_free();
      gsym->set_plt_offset(f);
      add_entry_relocation(symtab, layout, gsym, word * (f / plt_entry_bytes + 1));
      return;
    }
    unsigned g;
    // The offset stored here leaves out the header and the ordinary entries, because count_ can
    // still rise while the scan runs. global_entry_address adds that part later.
    if (is_irelative_entry(gsym)) {
      unsigned j = irelative_count_++;
      gsym->set_plt_offset(plt_entry_bytes * j);
      g = word * j;
      // Entry j owns word j of this space, so the space must hold exactly j words before it grows
      // by one. If the entries and the words got out of step, each later entry would load some
      // other entry's target.
      if (got_irelative_->current_data_size() != g) vantor_fail("add_entry");
      got_irelative_->set_space_size(g + word);
    } else {
      unsigned k = count_++;
      // An ordinary entry's offset already includes the header and is final at once, since later
      // entries go behind it. The third entry, k = 2, lies at 40 + 80 = 120 and uses .got.plt word
      // 4.
      gsym->set_plt_offset(plt_entry_bytes + plt_entry_bytes * k);
      g = word * (2 + k);
      if (got_plt_->current_data_size() != g) vantor_fail("add_entry");
      got_plt_->set_space_size(g + word);
    }
    add_entry_relocation(symtab, layout, gsym, g);
    update_size();
  }

  void add_entry_relocation(Global_symbol_table* symtab, Output_layout* layout,
                            Global_symbol* gsym, unsigned got_offset) {
    // An IFUNC symbol resolved here gets an IRELATIVE relocation, which carries no symbol: the
    // loader calls the resolver and stores its result in the word. In an update there is no
    // separate IRELATIVE space, so the word lies in .got.plt itself.
    if (is_irelative_entry(gsym)) {
      rela_irelative(symtab, layout)
          ->add_global_symbolless(gsym, R_TILEGX_IRELATIVE, is_fixed() ? got_plt_ : got_irelative_,
                                  got_offset, 0);
    } else {
      // A JMP_SLOT relocation names its symbol, so the symbol must be in the dynamic symbol table.
      gsym->set_needs_dynamic_entry();
      // The slot is recorded before the relocation is added, because at that moment reloc_count()
      // equals the index the new relocation will get. Swapping this line with the next would make
      // each entry pass its successor's index to the resolver.
      if (is_fixed()) update_.set_jump_slot(got_offset / word - 2, rel_->reloc_count());
      rel_->add_for_global(gsym, R_TILEGX_JMP_SLOT, got_plt_, got_offset, 0);
    }
  }

  // An IRELATIVE entry of a local IFUNC symbol: its offset among the
  // IRELATIVE entries.
  unsigned add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 Relobj* object, unsigned index) {
    if (is_fixed()) {
      // In an update the returned offset counts from the start of .plt, header included. In a full
      // link it counts from the first IRELATIVE entry. local_entry_address makes the same
      // distinction.
      const unsigned f = update_.take_free();
      rela_irelative(symtab, layout)
          ->add_local_symbolless(object, index, R_TILEGX_IRELATIVE, got_plt_,
                                 word * (f / plt_entry_bytes + 1), 0);
      return f;
    }
    unsigned plt_offset = plt_entry_bytes * irelative_count_++;
    // Global and local IRELATIVE entries share one counter and one space, and each adds one word,
    // so the current size is the word offset of this entry.
    unsigned g = static_cast<unsigned>(got_irelative_->current_data_size());
    got_irelative_->set_space_size(g + word);
    rela_irelative(symtab, layout)
        ->add_local_symbolless(object, index, R_TILEGX_IRELATIVE, got_irelative_, g, 0);
    update_size();
    return plt_offset;
  }

  Rela_dyn* rela_irelative(Global_symbol_table* symtab, Output_layout* layout) {
    // Created on first use. Later calls return the same block, so all IRELATIVE relocations made
    // for PLT entries stay together.
    if (irelative_rel_ != nullptr) return irelative_rel_;
    irelative_rel_ = new Rela_dyn(false);
    Output_section* os = layout->place_output_section_data(
        ".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, irelative_rel_, SO_PLT_RELOCS, false);
    // Both blocks must end up in one output section, with this one behind the jump slots;
    // otherwise the indexes and the dynamic tags for .rela.plt would not cover them.
    if (os != rel_->output_section()) vantor_fail("rela_irelative");
    // A static program has no dynamic linker to apply IRELATIVE relocations. The C library's
    // startup code walks the range between these two symbols instead, so they bracket this block
    // alone. When no such block was made, do_finalize_sections defines an empty range.
    if (parameters->doing_static_link()) {
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED,
                                    irelative_rel_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED,
                                    irelative_rel_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, true, true);
    }
    return irelative_rel_;
  }

  uint64_t global_entry_address(const Global_symbol* gsym) const {
    if (!this->is_address_valid()) vantor_fail("address");
    if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
    uint64_t a = this->address() + gsym->plt_offset();
    // Turns an IRELATIVE entry's group offset into a section offset. With 3 ordinary entries,
    // IRELATIVE entry 1 has plt_offset 40, and 40 + 40 * (3 + 1) = 200 is its place. The result is
    // right once count_ is final, and that is why the address must be valid first.
    if (!is_fixed() && is_irelative_entry(gsym)) a += plt_entry_bytes * (uint64_t{count_} + 1);
    return a;
  }
  uint64_t local_entry_address(const Relobj* object, unsigned index) const {
    if (!this->is_address_valid()) vantor_fail("address");
    auto* o = static_cast<const Sized_relobj<size, big>*>(object);
    // An update's entries are all among the ordinary ones.
    if (is_fixed()) return this->address() + o->local_plt_offset(index);
    // The same step past the header and the ordinary entries as for global symbols. Each entry
    // that add_local_ifunc_entry makes in a full link belongs to the IRELATIVE group, so there is
    // no kind to test.
    return this->address() + plt_entry_bytes * (uint64_t{count_} + 1) +
           o->local_plt_offset(index);
  }

  unsigned entry_count() const { return count_ + irelative_count_; }
  Rela_dyn* rel() const { return rel_; }
  Rela_dyn* irelative_rel() const { return irelative_rel_; }

  void set_final_data_size() override {
    this->set_data_size(plt_entry_bytes * (1 + uint64_t{count_} + irelative_count_));
  }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** PLT"));
  }
  void do_adjust_output_section(Output_section* os) override { os->set_entsize(plt_entry_bytes); }

 private:
  // Keeps the provisional size in step with the counters during the scan. set_final_data_size uses
  // the same formula, so the two must change together.
  void update_size() {
    this->set_current_data_size(plt_entry_bytes * (1 + uint64_t{count_} + irelative_count_));
  }

  Output_layout* layout_;
  Rela_dyn* rel_;
  Rela_dyn* irelative_rel_ = nullptr;
  Output_data_got<size, big>* got_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  // Ordinary entries. In an update this is the base's whole entry count, free entries included,
  // and it does not change while entries are taken.
  unsigned count_ = 0;
  // Entries for IFUNC symbols resolved in this link, global and local together. It stays 0 in an
  // update.
  unsigned irelative_count_ = 0;
  // An update's free entries and jump slots.
  Update_plt_entries update_;
};

template <int size, bool big>
void Output_data_plt_tilegx<size, big>::do_write(Output_image_file* of) {
  using E = elf::Endian<big>;
  const uint64_t plt_size = this->data_size();
  unsigned char* view = of->get_output_view(this->offset(), plt_size);
  const uint64_t got_bytes = got_plt_->data_size() + got_irelative_->data_size();
  // One view covers both .got.plt spaces, so the IRELATIVE words must follow the ordinary ones
  // without a gap. Otherwise the loop below would write the words past the first space into the
  // wrong bytes.
  if (!parameters->patching_old_output() &&
      got_irelative_->offset() != got_plt_->offset() + got_plt_->data_size())
    vantor_fail("do_write");
  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_bytes);
  auto put_word = [&](unsigned char* p, uint64_t v) {
    if constexpr (size == 64)
      E::w64(p, v);
    else
      E::w32(p, static_cast<uint32_t>(v));
  };
  const uint64_t* header = size == 64 ? plt_header_64 : plt_header_32;
  const uint64_t* entry = size == 64 ? plt_entry_64 : plt_entry_32;
  for (unsigned b = 0; b < 5; ++b) E::w64(view + 8 * b, header[b]);
  // The two reserved words get fixed starting values, all ones and zero. The entries' own words
  // begin after them, hence the 2 + i below.
  put_word(got_view, ~uint64_t{0});
  put_word(got_view + word, 0);
  const uint64_t plt_address = this->address();
  const uint64_t T = got_plt_->address();
  const unsigned n = count_ + irelative_count_;
  // Since the two groups are contiguous in .plt and in .got.plt, a single index covers both: the
  // IRELATIVE entries are those with i >= count_.
  for (unsigned i = 0; i < n; ++i) {
    const uint64_t off = plt_entry_bytes + uint64_t{plt_entry_bytes} * i;
    const uint64_t P = plt_address + off;
    const uint64_t S = T + word * (2 + uint64_t{i});
    // Both distances count from the entry's second bundle, at P + 8. With .plt at 0x10000 and
    // .got.plt at 0x20000, the first 64-bit entry has P = 0x10028 and S = 0x20010, so to_word is
    // 0xffe0 and to_got is 0xffd0.
    const uint32_t to_word = static_cast<uint32_t>(S - (P + 8));
    const uint32_t to_got = static_cast<uint32_t>(T - (P + 8));
    uint64_t b[5];
    for (unsigned k = 0; k < 5; ++k) b[k] = entry[k];
    // Each 32-bit distance is split into two halfwords in neighbouring bundles, the high half
    // first. The low half is passed unshifted, and the 16-bit field width keeps its lower bits.
    b[0] = tilegx_insert_field(b[0], x0_imm16, 16, to_word >> 16);
    b[1] = tilegx_insert_field(b[1], x1_imm16, 16, to_word);
    b[1] = tilegx_insert_field(b[1], x0_imm16, 16, to_got >> 16);
    b[2] = tilegx_insert_field(b[2], x1_imm16, 16, to_got);
    // The entry carries the index of its own relocation. In a full link that is i, because entries
    // and relocations are added in the same order. An update takes entries in another order, so it
    // looks up the index recorded by add_entry_relocation.
    b[4] = tilegx_insert_field(b[4], x0_imm16, 16, is_fixed() ? update_.jump_slot(i) : i);
    for (unsigned k = 0; k < 5; ++k) E::w64(view + off + 8 * k, b[k]);
    put_word(got_view + word * (2 + uint64_t{i}), plt_address);
  }
  // Cross-checks the counters against the sizes the layout settled on, for .plt and for the
  // .got.plt words together.
  if (plt_entry_bytes * (1 + uint64_t{n}) != plt_size) vantor_fail("do_write");
  if (word * (2 + uint64_t{n}) != got_bytes) vantor_fail("do_write");
}

// The target works in two passes. scan_relocs decides which GOT words, PLT entries and dynamic
// relocations exist; relocate_section later fills in the fields and expects to find what the scan
// made. Both passes derive the TLS model and the position-independence test from the same helper
// functions, so a change to one pass usually needs its counterpart in the other.
template <int size, bool big>
class Target_tilegx
    : public Rela_target_with_plt<size, big, Tilegx_field_sizes,
                                  Output_data_plt_tilegx<size, big>> {
 public:
  using Base =
      Rela_target_with_plt<size, big, Tilegx_field_sizes, Output_data_plt_tilegx<size, big>>;
 protected:
  using Base::plt_;
  using Base::plt_section;

 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;
  using Any_relobj = typename Sized_target<size, big>::Any_relobj;
  using Got = Output_data_got<size, big>;
  using Plt = Output_data_plt_tilegx<size, big>;
  using Rela_dyn = Rela_dyn_tilegx<size, big>;
  static constexpr unsigned word = size / 8;

  Target_tilegx() : Base(&tilegx_record<size, big>) {}

  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override;
  void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                   unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                   size_t reloc_count, Output_section* output_section,
                   bool needs_special_offset_handling, size_t local_symbol_count,
                   const unsigned char* local_symbols) override;
  void relocate_section(const Context* context, unsigned sh_type, const unsigned char* relocs,
                        size_t reloc_count, Output_section* output_section,
                        bool needs_special_offset_handling, unsigned char* view,
                        Address view_address, uint64_t view_size,
                        const Reloc_symbol_overrides* overrides) override;
  void apply_relocation(const Context* context, Address r_offset, unsigned type, int64_t addend,
                        Global_symbol* gsym, unsigned char* view, Address view_address,
                        uint64_t view_size) override;

  unsigned got_entry_count() const override {
    if (got_ == nullptr) return 0;
    // The count comes from the final size, so this must not be asked before the layout has fixed
    // the GOT. Without a GOT the answer is 0.
    if (!got_->is_data_size_valid()) vantor_fail("data_size");
    return static_cast<unsigned>(got_->data_size() / word);
  }
  unsigned first_plt_entry_offset() const override { return plt_entry_bytes; }
  unsigned plt_entry_size() const override { return plt_entry_bytes; }
  const Incremental_update_hooks* incremental_update_hooks() const override {
    return tilegx_incremental_update_hooks(size, big);
  }
  Output_data_got_base* init_got_plt_for_update(Global_symbol_table* symtab,
                                                Output_layout* layout, unsigned got_count,
                                                unsigned plt_count) override;
  void reserve_local_got_entry(unsigned i, Any_relobj* object, unsigned index,
                               unsigned kind) override;
  void reserve_global_got_entry(unsigned i, Global_symbol* gsym, unsigned kind) override;
  void register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned k,
                                 Global_symbol* gsym) override;
  void emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* gsym, Output_section* os,
                       Address offset) override;

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override;
  // This function is provided by the C library, and need_tls_get_addr may refer to it although no
  // input object names it.
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    return strcmp(s->name(), "__tls_get_addr") == 0;
  }
  bool do_supports_safe_icf() const override { return true; }
  // Data-relative values in .eh_frame count from _GLOBAL_OFFSET_TABLE_. Using the symbol's value
  // rather than the section's start takes in the 0x8000 shift given to a large GOT.
  uint64_t do_ehframe_datarel_base() const override {
    if (global_offset_table_ == nullptr) vantor_fail("do_ehframe_datarel_base");
    return symbol_output_value(global_offset_table_);
  }
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override {
    // The symbol marks the end of .feedback and is defined only when the output has that section.
    Output_section* feedback = layout->output_section_by_name(".feedback");
    if (feedback != nullptr)
      symtab->define_in_output_data("__feedback_section_end", nullptr, DEFINED_PREDEFINED,
                                    feedback, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, true, false);
  }

 private:
  class Scanner;
  class Applier;

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // _GLOBAL_OFFSET_TABLE_ at the GOT's start; in a shared object also
  // _TILEGX_DYNAMIC_ with its GOT word.
  void define_got_symbols(Global_symbol_table* symtab);
  // The PLT's place in .plt and .rela.plt's link to it.
  void place_plt_section(Output_layout* layout);
  // .rela.dyn of an update, which init_got_plt_for_update made.
  Rela_dyn* existing_rela_dyn(const char* who) const {
    // During an update the reserve functions must find the tables in place; creating them here
    // would hide a missing call to init_got_plt_for_update.
    if (rela_dyn_ == nullptr || got_ == nullptr) vantor_fail(who);
    return rela_dyn_;
  }
  Rela_dyn* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  // IRELATIVE relocations for plain data words are kept in a separate block of .rela.dyn. Those
  // for PLT entries go to .rela.plt through rela_irelative.
  Rela_dyn* rela_irelative_section(Output_layout* layout) {
    return place_rela_dyn_tail(layout, &rela_dyn_, &irelative_dyn_);
  }
  void create_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void add_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym) {
    if (plt_ == nullptr) create_plt_section(symtab, layout);
    plt_->add_entry(symtab, layout, gsym);
  }
  // 0x8000 once the GOT reaches that size: GOT-relative fields count from
  // _GLOBAL_OFFSET_TABLE_, which then lies 0x8000 bytes into it.
  int64_t got_bias() const {
    // GOT fields are signed 16-bit halves, so moving the base by 0x8000 makes both signs useful:
    // in a GOT of 0xa000 bytes, offset 0x9000 becomes 0x1000 and offset 0 becomes -0x8000. The
    // limit must match the one in do_finalize_sections, which moves the symbol when the size
    // exceeds 0x7fff.
    return got_ != nullptr && static_cast<int64_t>(got_->current_data_size()) >= 0x8000 ? 0x8000
                                                                                         : 0;
  }
  // Makes __tls_get_addr undefined on first use and gives it a PLT entry.
  void need_tls_get_addr(Global_symbol_table* symtab, Output_layout* layout);

  // got_, got_plt_ and got_irelative_ are created together, so testing got_ for null answers for
  // all three.
  Got* got_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  // Set for shared objects only, where the first GOT word refers to it.
  Global_symbol* tilegx_dynamic_ = nullptr;
  Rela_dyn* rela_dyn_ = nullptr;
  Rela_dyn* irelative_dyn_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, big> copy_relocs_{R_TILEGX_COPY};
  // Keeps need_tls_get_addr from adding the undefined name again for every call in the input.
  bool tls_get_addr_added_ = false;
};

// ---------------------------------------------------------------- GOT and PLT

template <int size, bool big>
typename Target_tilegx<size, big>::Got* Target_tilegx<size, big>::got_section(
    Global_symbol_table* symtab, Output_layout* layout) {
  // Once the GOT exists the arguments are not used. The first call does need both tables.
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  const bool now = parameters->options().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Output_data_got<size, big>();
  // With -z now the loader writes nothing after startup, so .got and .got.plt can both be
  // read-only after relocation. Without it .got is placed last among the RELRO data, and .got.plt
  // follows as ordinary writable data.
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_,
                                    now ? SO_RELRO : SO_RELRO_LAST, true);
  // Must run before any other entry is added: in a shared object it claims the first GOT word.
  define_got_symbols(symtab);
  const Section_order_class order = now ? SO_RELRO : SO_DATA_FIRST;
  got_plt_ = new Output_data_space(word, "** GOT PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, order, now);
  // Reserves the two leading words. add_entry checks that the space is exactly word * (2 + k)
  // bytes when it adds entry k, so this must come before the first PLT entry.
  got_plt_->set_space_size(2 * word);
  // Without -z now the loader protects the first .got.plt word with the
  // RELRO data.
  if (!now) layout->extend_relro_by(word);
  got_irelative_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  // Placed right after got_plt_ in the same output section, which gives the adjacency that
  // do_write checks.
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    now);
  return got_;
}

template <int size, bool big>
void Target_tilegx<size, big>::define_got_symbols(Global_symbol_table* symtab) {
  // The symbol starts at offset 0 with size 0. Its real size, and for a large GOT its shifted
  // value, are set in do_finalize_sections, when the number of entries is known.
  global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  // A shared object's first GOT word holds the address of its .dynamic
  // through _TILEGX_DYNAMIC_.  .dynamic is made after the scan; its
  // segment, which holds nothing else, names the same address once the
  // segments exist.
  if (parameters->options().shared()) {
    static constexpr Global_symbol_table::Segment_symbol_row dynamic_row[] = {
        {"_TILEGX_DYNAMIC_", elf::PT_DYNAMIC, 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
         elf::STV_HIDDEN, SEGMENT_START, false}};
    symtab->define_segment_symbols(1, dynamic_row, false);
    tilegx_dynamic_ = symtab->find_symbol("_TILEGX_DYNAMIC_", nullptr);
    if (tilegx_dynamic_ == nullptr) vantor_fail("got_section");
    // The entry goes through the symbol, not a number, because the address of .dynamic is not
    // known yet; the word gets its value when the GOT is written.
    got_->add_entry_for_global(tilegx_dynamic_, GOT_PLAIN);
  }
}

template <int size, bool big>
void Target_tilegx<size, big>::create_plt_section(Global_symbol_table* symtab,
                                                  Output_layout* layout) {
  if (plt_ != nullptr) return;
  // The GOT comes first because the PLT object keeps pointers to got_plt_ and got_irelative_,
  // which got_section creates.
  got_section(symtab, layout);
  rela_dyn_section(layout);
  plt_ = new Plt(layout, got_, got_plt_, got_irelative_);
  place_plt_section(layout);
}

template <int size, bool big>
void Target_tilegx<size, big>::place_plt_section(Output_layout* layout) {
  // The PLT is ordered with the .got.plt words, after the RELRO data.
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_DATA_FIRST, false);
  // .rela.plt's info field names the section its relocations belong to. The test covers a layout
  // that gave no output section for one of the two.
  Output_section* rela_plt = plt_->rel()->output_section();
  if (os != nullptr && rela_plt != nullptr) rela_plt->set_info_section(os);
}

template <int size, bool big>
void Target_tilegx<size, big>::do_finalize_sections(Output_layout* layout,
                                                    const Input_object_list*,
                                                    Global_symbol_table* symtab) {
  layout->add_target_dynamic_tags(false, got_plt_, plt_ != nullptr ? plt_->rel() : nullptr,
                                  rela_dyn_, true, true);
  // Relocations held back while a COPY was still possible, and whose symbols were not copied after
  // all, become ordinary dynamic relocations now.
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (global_offset_table_ != nullptr && got_ != nullptr) {
    const uint64_t got_size = got_->current_data_size();
    auto* sized = get_sized_symbol<size>(global_offset_table_);
    sized->set_symsize(got_size);
    // Moves _GLOBAL_OFFSET_TABLE_ to 0x8000 bytes into a GOT of 0x8000 bytes or more. The applier
    // subtracts the same amount through got_bias(), so code that adds a field to the symbol's
    // address still reaches the right word.
    if (got_size > 0x7fff) sized->set_value(sized->value() + 0x8000);
  }
  // With no IRELATIVE block in .rela.plt, rela_irelative did not define the range symbols. Startup
  // code in a static program still refers to them, so they are defined here with nothing between
  // them.
  if (parameters->doing_static_link() &&
      (plt_ == nullptr || plt_->irelative_rel() == nullptr)) {
    symtab->define_empty_iplt_range(true, layout->has_sections_clause());
  }
}

template <int size, bool big>
void Target_tilegx<size, big>::need_tls_get_addr(Global_symbol_table* symtab,
                                                 Output_layout* layout) {
  if (!tls_get_addr_added_) {
    // The call is made undefined as if named by -u, so that the C
    // library's definition is pulled in.
    auto& options = const_cast<General_options&>(parameters->options());
    // The options are otherwise constant during the link. The cast is needed because the name is
    // added to the same set that -u fills, and the next call reads that set.
    options.opt_undefined.value.insert("__tls_get_addr");
    symtab->add_undefined_symbols_from_command_line();
    tls_get_addr_added_ = true;
    // The object's call refers to it, though no symbol of the object
    // names it.
    if (Global_symbol* s = symtab->find_symbol("__tls_get_addr", nullptr)) {
      // Without these marks the symbol would look unreferenced by regular objects, and it could be
      // left out of the dynamic symbol table or have its library treated as unneeded.
      s->set_seen_in_regular();
      s->set_seen_in_real_elf();
    }
  }
  // Looked up again on every call, since the branch above runs once while the PLT entry is tested
  // each time. Several calls in the input share one entry.
  Global_symbol* s = symtab->find_symbol("__tls_get_addr", nullptr);
  if (s != nullptr && !s->has_plt_offset()) add_plt_entry(symtab, layout, s);
}

// ---------------------------------------------------------------- update

template <int size, bool big>
Output_data_got_base* Target_tilegx<size, big>::init_got_plt_for_update(
    Global_symbol_table* symtab, Output_layout* layout, unsigned got_count, unsigned plt_count) {
  // The tables must come from here and not from an earlier got_section call, which would have
  // given them growing sizes.
  if (got_ != nullptr) vantor_fail("init_got_plt_for_update");
  // The base's sizes, whatever -z now says: the RELRO extent stays the
  // base's, and the GOT fills the base's .got, which has no room for
  // more; the PLT goes where a full link puts it, with the .got.plt
  // words.
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // The GOT gets its full size at once, so entries fill existing places instead of extending it.
  // With 10 entries on a 64-bit target it is 80 bytes from the start.
  got_ = new Got(word * uint64_t{got_count});
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, SO_RELRO_LAST, true);
  define_got_symbols(symtab);
  // Room for the base's entries and the two reserved words, the same count that do_write checks at
  // the end.
  got_plt_ = new Output_data_space(word * (uint64_t{plt_count} + 2), word, "** GOT PLT");
  got_plt_->fix_data_size();
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_,
                                    SO_DATA_FIRST, false);
  // Kept as an empty, fixed space so that do_write can add its size without a special case. IFUNC
  // entries of an update use the ordinary words.
  got_irelative_ = new Output_data_space(0, word, "** GOT IRELATIVE PLT");
  got_irelative_->fix_data_size();
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_,
                                    SO_DATA_FIRST, false);
  plt_ = new Plt(layout, got_, got_plt_, got_irelative_);
  // Must precede any entry for a symbol: is_fixed() depends on it, and so does the free list that
  // add_entry and take_back_entry draw from.
  plt_->fix_for_update(plt_count);
  place_plt_section(layout);
  // Made here because existing_rela_dyn, used by the reserve functions and emit_copy_reloc,
  // refuses to create it.
  rela_dyn_section(layout);
  return got_;
}

namespace {

// A kept thread-pointer offset word gets the relocation the scan gives
// it: the thread pointer's offset, not the module's.
template <int size>
constexpr Kept_got_types tilegx_kept_got_types = {
    R_TILEGX_RELATIVE, R_TILEGX_GLOB_DAT,
    size == 64 ? R_TILEGX_TLS_TPOFF64 : R_TILEGX_TLS_TPOFF32,
    size == 64 ? R_TILEGX_TLS_DTPMOD64 : R_TILEGX_TLS_DTPMOD32,
    size == 64 ? R_TILEGX_TLS_DTPOFF64 : R_TILEGX_TLS_DTPOFF32};

}  // namespace

template <int size, bool big>
void Target_tilegx<size, big>::reserve_local_got_entry(unsigned i, Any_relobj* object,
                                                       unsigned index, unsigned kind) {
  // The shared helper keeps the word at index i for the symbol and records the dynamic relocation
  // it needs, with this target's types. It returns false for a kind it does not handle, and the
  // lines below sort those out.
  if (keep_local_got_word(got_, existing_rela_dyn("reserve_local_got_entry"),
                          tilegx_kept_got_types<size>, i, object, index, kind,
                          "reserve_local_got_entry"))
    return;
  // A TLS descriptor from the base cannot be kept, so the user gets a proper message. Any other
  // kind that reaches the next line would be an internal inconsistency.
  if (kind == GOT_TLS_DESC)
    link_fatal("%s", _("TLS_DESC not yet supported for incremental linking"));
  vantor_fail("reserve_local_got_entry");
}

template <int size, bool big>
void Target_tilegx<size, big>::reserve_global_got_entry(unsigned i, Global_symbol* gsym,
                                                        unsigned kind) {
  // Whether the symbol resolves locally is passed along because it decides the relocation of a
  // kept plain word: RELATIVE needs no symbol, while GLOB_DAT lets the dynamic linker look one up.
  if (keep_global_got_word(got_, existing_rela_dyn("reserve_global_got_entry"),
                           tilegx_kept_got_types<size>, i, gsym, kind, resolves_locally(gsym),
                           "reserve_global_got_entry"))
    return;
  if (kind == GOT_TLS_DESC) link_fatal("%s", _("TLS_DESC not yet supported for TILEGX"));
  vantor_fail("reserve_global_got_entry");
}

template <int size, bool big>
void Target_tilegx<size, big>::register_global_plt_entry(Global_symbol_table* symtab,
                                                         Output_layout* layout, unsigned k,
                                                         Global_symbol* gsym) {
  // An update must have set up the PLT, and the symbol must not have an entry yet; a second one
  // would overwrite its offset and lose the first entry.
  if (plt_ == nullptr || gsym->has_plt_offset()) vantor_fail("register_global_plt_entry");
  plt_->take_back_entry(symtab, layout, k, gsym);
}

template <int size, bool big>
void Target_tilegx<size, big>::emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* gsym,
                                               Output_section* os, Address offset) {
  get_sized_symbol<size>(gsym);
  // The symbol already has a place in the base's output. It is defined at that same offset again
  // and gets a COPY relocation, so addresses in unchanged code stay right.
  copy_relocs_.define_copied_symbol(symtab, gsym, os, offset, existing_rela_dyn("emit_copy_reloc"));
}

// ---------------------------------------------------------------- gc and icf

template <int size, bool big>
void Target_tilegx<size, big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                                 Object_type* object, unsigned data_shndx,
                                                 unsigned sh_type, const unsigned char* relocs,
                                                 size_t reloc_count, Output_section*, bool,
                                                 size_t local_symbol_count,
                                                 const unsigned char* local_symbols) {
  // Nothing is recorded for a section of the unsupported kind. scan_relocs reports it as an error.
  if (sh_type == elf::SHT_REL) return;
  // The immediates are the fields that may load a function's address.
  auto immediate = [](unsigned t) { return in(t, 36, 65) || in(t, 72, 75); };
  // References for the collector and the folder; the address tests that
  // differ from the generic ones follow.
  record_gc_references<size, big, true>(
      *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count, local_symbols,
      [](unsigned t) { return field_bytes(size, t); }, [](unsigned) { return false; });
  const General_options& options = parameters->options();
  // The address-taken marks below serve one folding mode. In the other modes, or without a folder,
  // the references recorded above are enough.
  if (options.icf_mode != 2 || symtab->icf() == nullptr) return;
  const std::string name = object->do_section_name(data_shndx);
  // Sections whose pointers cannot make folding unsafe are left out by name, before any relocation
  // is looked at.
  if (!this->may_hold_icf_unsafe_pointers(name.c_str())) return;
  Identical_code_folder* icf = symtab->icf();
  using Records = elf::Records<size, big>;
  constexpr unsigned entsize = elf::Sizes<size>::rela;
  for (size_t i = 0; i < reloc_count; ++i) {
    elf::Rel rel = Records::rel(relocs + i * entsize, true);
    if (rel.r_sym < local_symbol_count) {
      if (local_symbols == nullptr) continue;
      elf::Sym sym = Records::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      // Absolute, common and undefined symbols, and indexes beyond the section table, name no
      // section that could be folded.
      if (!ordinary || shndx == 0 || shndx >= object->shnum()) continue;
      // A section symbol can stand for a function inside the section, so every type but STT_OBJECT
      // counts. Marking a section needlessly costs a missed fold; missing one could give two
      // functions the same address.
      if (elf::elf_st_type(sym.st_info) != elf::STT_OBJECT && immediate(rel.r_type))
        icf->mark_address_taken(object, shndx);
      continue;
    }
    if (rel.r_sym >= object->symbol_count() || object->global_symbol(rel.r_sym) == nullptr)
      continue;
    // The object's table may hold a symbol that has since been replaced by another. The
    // replacement carries the final definition.
    Global_symbol* g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (g->type() != elf::STT_FUNC || g->origin() != ORIGIN_OBJECT || g->is_undefined() ||
        g->is_from_dynobj())
      continue;
    Relobj* owner = g->object()->as_relobj();
    bool ordinary;
    unsigned shndx = g->shndx(&ordinary);
    // A symbol outside the ordinary sections names no section to keep.
    if (owner == nullptr || !ordinary) continue;
    // Code loads this name's address to find the GOT, which says nothing about a function's
    // address being compared.
    if (strcmp(g->name(), "_GLOBAL_OFFSET_TABLE_") == 0) continue;
    // In a shared object a function without default visibility is marked for any relocation type,
    // not just for immediates. In other cases an immediate field is the sign that its address is
    // being loaded.
    if ((options.shared() && g->visibility() != elf::STV_DEFAULT) || immediate(rel.r_type))
      icf->mark_address_taken(owner, shndx);
  }
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
class Target_tilegx<size, big>::Scanner {
 public:
  // A scanner lives for one input section, so its flag limits the non-PIC error to one per
  // section.
  Scanner(Target_tilegx* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), output_section_(os) {}

  void local(const elf::Rel& rel, const elf::Sym& sym, const Local_symbol_value<size>& lv);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  using RAddress = typename Rela_dyn::Address;
  Rela_dyn* rela_dyn() { return target_->rela_dyn_section(layout_); }
  static RAddress typed(int64_t a) { return static_cast<RAddress>(a); }
  void check_non_pic(unsigned type) {
    if (type == 0) vantor_fail("check_non_pic");
    // Types the dynamic linker can apply itself. Anything else would leave a relocation it rejects
    // at load time.
    if (in(type, 1, 4) || in(type, 16, 21) || in(type, 36, 63) || in(type, 106, 108)) return;
    if (issued_non_pic_error_) return;
    // A dynamic relocation of another type is expected only in position-independent output, where
    // the advice to recompile makes sense.
    if (!position_independent()) vantor_fail("check_non_pic");
    object_->report_error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"), type);
    issued_non_pic_error_ = true;
  }
  // Tells whether a reference to an IFUNC symbol must go through its PLT entry. The bit tested
  // marks a TLS reference, which makes no sense for a function, so it is an error. The answer is
  // still nonzero then, and scanning goes on so that further errors can be found.
  bool ifunc_reference_needs_plt(unsigned type) {
    int flags = tilegx_reference_flags(type);
    if ((flags & 4) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 type);
    return flags != 0;
  }
  void copy_reloc(const elf::Rel& rel, Global_symbol* gsym) {
    target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                             output_section_, rel.r_type, rel.r_offset,
                                             rel.r_addend, rela_dyn());
  }
  // Many relocations may name one function. The test gives them a single entry and meets
  // add_entry's condition.
  void plt_entry(Global_symbol* gsym) {
    if (!gsym->has_plt_offset()) target_->add_plt_entry(symtab_, layout_, gsym);
  }
  // The three functions pick the word size of the TLS relocation types: 64-bit words on a 64-bit
  // target, 32-bit words otherwise.
  unsigned dtpmod() const { return size == 64 ? R_TILEGX_TLS_DTPMOD64 : R_TILEGX_TLS_DTPMOD32; }
  unsigned dtpoff() const { return size == 64 ? R_TILEGX_TLS_DTPOFF64 : R_TILEGX_TLS_DTPOFF32; }
  unsigned tpoff() const { return size == 64 ? R_TILEGX_TLS_TPOFF64 : R_TILEGX_TLS_TPOFF32; }

  Target_tilegx* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* output_section_;
  bool issued_non_pic_error_ = false;
};

template <int size, bool big>
void Target_tilegx<size, big>::Scanner::local(const elf::Rel& rel, const elf::Sym& sym,
                                              const Local_symbol_value<size>& lv) {
  const unsigned type = rel.r_type;
  const unsigned index = rel.r_sym;
  const bool pic = position_independent();
  const bool shared = parameters->options().shared();
  const bool ifunc = elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC;
  const bool is_section = elf::elf_st_type(sym.st_info) == elf::STT_SECTION;
  // Done before the type is sorted, because the GOT branch below stores the address of this PLT
  // entry. The stored offset also prevents a second entry for the same local symbol.
  if (ifunc && ifunc_reference_needs_plt(type) && !object_->has_local_plt_entry(index)) {
    target_->create_plt_section(symtab_, layout_);
    unsigned offset = target_->plt_->add_local_ifunc_entry(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, offset);
  }
  // These need nothing at run time. The fields that relocate fills with a distance from the place
  // stay right wherever the output is loaded, because a local symbol moves together with the code
  // that refers to it.
  if (type == 0 || in(type, 5, 8) || in(type, 20, 22) || in(type, 50, 63) || in(type, 66, 71) ||
      in(type, 94, 99) || type == 128 || type == 129)
    return;
  if (type == R_TILEGX_64 || type == R_TILEGX_32) {
    // At a fixed load address the link-time value is final. Otherwise a RELATIVE relocation adds
    // the load address; for an IFUNC symbol the last argument makes the PLT entry the value.
    if (pic)
      rela_dyn()->add_relative_for_local(object_, index, R_TILEGX_RELATIVE, output_section_,
                                         data_shndx_, rel.r_offset, typed(rel.r_addend), ifunc);
    return;
  }
  if (type == 3 || type == 4 || in(type, 36, 49)) {
    if (!pic) return;
    check_non_pic(type);
    if (is_section) {
      // The dynamic relocation names no symbol: the section's address
      // alone must be the value.
      if (sym.st_value != 0) {
        object_->report_error(_("reloc %u against section symbol %u with a non-zero value in "
                                "position-independent output"),
                              type, index);
        return;
      }
      // Narrow fields cannot hold a load-time address by way of RELATIVE, so the dynamic
      // relocation keeps the input's own type and the dynamic linker fills the field.
      rela_dyn()->add_local_symbolless(object_, index, type, output_section_, data_shndx_,
                                       rel.r_offset, typed(rel.r_addend));
    } else {
      rela_dyn()->add_for_local(object_, index, type, output_section_, data_shndx_,
                                rel.r_offset, typed(rel.r_addend));
    }
    return;
  }
  if (is_dynamic_only_type(type)) {
    link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), type);
    return;
  }
  if (is_got_type(type)) {
    Got* got = target_->got_section(symtab_, layout_);
    // An IFUNC symbol's word holds the address of its PLT entry and not that of the resolver. The
    // result is true only when the word is new, which keeps a second reference from adding a
    // second RELATIVE relocation.
    bool added = ifunc ? got->add_plt_entry_for_local(object_, index, GOT_PLAIN)
                       : got->add_entry_for_local(object_, index, GOT_PLAIN);
    if (added && pic)
      rela_dyn()->add_relative_for_local(object_, index, R_TILEGX_RELATIVE, got,
                                         object_->local_got_offset(index, GOT_PLAIN, 0), 0,
                                         ifunc);
    return;
  }
  if (!is_tls_type(type)) {
    link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(), type);
    return;
  }
  const Tilegx_tls_change change = optimize_tls_reloc(!shared, type);
  if (in(type, 78, 79) || in(type, 86, 89)) {
    // For a local symbol outside a shared object the answer is local exec, which reads no GOT
    // word. A GOT pair is needed only when the sequence stays general dynamic.
    if (change != TLSGX_KEEP) return;
    bool ordinary;
    unsigned shndx = lv.input_shndx(&ordinary);
    if (!ordinary) {
      object_->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
      return;
    }
    Got* got = target_->got_section(symtab_, layout_);
    // The instructions of one access each carry a relocation, and each arrives here. The pair and
    // its module relocation are made for the first one.
    if (!object_->local_has_got_entry(index, GOT_MODULE_PAIR, 0))
      got->add_pair_for_local_with_reloc(object_, index, shndx, GOT_MODULE_PAIR, rela_dyn(),
                                         dtpmod());
    return;
  }
  if (in(type, 80, 85)) {
    // Code that uses a fixed offset from the thread pointer works only if the module's TLS block
    // is allotted at program start, and this flag tells the loader so.
    layout_->set_has_static_tls();
    // In an executable the offset is known now and relocate writes it. In a shared object the
    // block's place is chosen at load time, so the dynamic linker must fill the field.
    if (!shared) return;
    if (is_section) {
      object_->report_error(_("local-exec TLS reloc %u against section symbol %u in a shared "
                              "object"),
                            type, index);
      return;
    }
    rela_dyn()->add_local_symbolless(object_, index, type, output_section_, data_shndx_,
                                     rel.r_offset, 0);
    return;
  }
  if (in(type, 92, 93) || in(type, 100, 103)) {
    layout_->set_has_static_tls();
    // When the sequence turns into local exec the offset goes straight into the instructions and
    // no GOT word is used.
    if (change != TLSGX_KEEP) return;
    Got* got = target_->got_section(symtab_, layout_);
    unsigned off = got->add_constant(0);
    object_->set_local_got_offset(index, GOT_TP_OFFSET, off, 0);
    rela_dyn()->add_local_symbolless(object_, index, tpoff(), got, off, 0);
    return;
  }
  // A kept general-dynamic call has no symbol for its callee: the relocation names the variable.
  // The callee is supplied here. When the sequence is rewritten the call disappears and no entry
  // is needed.
  if (type == R_TILEGX_TLS_GD_CALL && change == TLSGX_KEEP)
    target_->need_tls_get_addr(symtab_, layout_);
}

template <int size, bool big>
void Target_tilegx<size, big>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  const unsigned type = rel.r_type;
  const General_options& options = parameters->options();
  const bool shared = options.shared();
  // Code may use the symbol without any GOT relocation. Creating the GOT on sight of the name
  // makes sure the symbol is defined.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  const bool ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  if (ifunc && ifunc_reference_needs_plt(type)) plt_entry(gsym);
  const bool is_function = gsym->type() == elf::STT_FUNC || ifunc;
  if (type == 0 || type == 128 || type == 129) return;
  // Absolute references. Two needs are settled one after the other: first a PLT entry for the
  // function's address, then a relocation for the field itself.
  if (in(type, 1, 4) || type == 27 || in(type, 36, 49)) {
    if (gsym->requires_plt_entry()) {
      plt_entry(gsym);
      // When an executable takes the address of a library function, the PLT entry becomes that
      // address. Exporting it as the symbol's dynamic value makes the libraries see the same
      // address, so function pointers compare equal.
      if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
    }
    if (!gsym->requires_dynamic_reloc(1)) return;
    // A fixed-address executable cannot have its instructions patched for a library's variable, so
    // the variable may be copied into the executable instead. Functions are excluded because their
    // PLT entry already serves as the address.
    if (!shared && !options.pie() && options.copyreloc() && gsym->is_from_dynobj() &&
        !is_function) {
      copy_reloc(rel, gsym);
      return;
    }
    const unsigned pointer = size == 64 ? R_TILEGX_64 : R_TILEGX_32;
    // A full-width pointer to an IFUNC symbol defined here is filled with the resolver's result.
    // This must be tested before the RELATIVE case, which would store the resolver's own address.
    if (type == pointer && ifunc && resolves_locally(gsym)) {
      target_->rela_irelative_section(layout_)->add_global_symbolless(
          gsym, R_TILEGX_IRELATIVE, output_section_, object_, data_shndx_, rel.r_offset,
          typed(rel.r_addend));
      return;
    }
    // The symbol cannot be replaced at run time, so adding the load address is enough and no
    // symbol lookup is needed.
    if ((type == R_TILEGX_64 || type == R_TILEGX_32) && resolves_locally(gsym)) {
      rela_dyn()->add_relative_for_global(gsym, R_TILEGX_RELATIVE, output_section_, object_,
                                          data_shndx_, rel.r_offset, typed(rel.r_addend), false);
      return;
    }
    check_non_pic(type);
    rela_dyn()->add_for_global(gsym, type, output_section_, object_, data_shndx_, rel.r_offset,
                               typed(rel.r_addend));
    return;
  }
  if (in(type, 5, 8) || type == 20 || in(type, 50, 63)) {
    if (gsym->requires_plt_entry()) plt_entry(gsym);
    if (!gsym->requires_dynamic_reloc(2)) return;
    // A distance to a library's variable is fixed once the variable is copied into the output, in
    // a PIE as well, so this test does not exclude PIEs as the absolute case does.
    if (!shared && !options.relocatable() && options.copyreloc() && gsym->is_from_dynobj() &&
        !is_function) {
      copy_reloc(rel, gsym);
      return;
    }
    check_non_pic(type);
    rela_dyn()->add_for_global(gsym, type, output_section_, object_, data_shndx_, rel.r_offset,
                               typed(rel.r_addend));
    return;
  }
  if (is_dynamic_only_type(type)) {
    link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), type);
    return;
  }
  if (in(type, 21, 22) || in(type, 66, 71) || in(type, 94, 99)) {
    // A target that is fixed in this output can be reached directly. Any other goes through a PLT
    // entry, and relocate checks that one was made.
    if (gsym->value_known_at_link_time() || resolves_locally(gsym)) return;
    plt_entry(gsym);
    return;
  }
  if (is_got_type(type)) {
    Got* got = target_->got_section(symtab_, layout_);
    // The word's content is final at link time, so it needs no dynamic relocation at all.
    if (gsym->value_known_at_link_time()) {
      if (ifunc)
        got->add_plt_entry_for_global(gsym, GOT_PLAIN);
      else
        got->add_entry_for_global(gsym, GOT_PLAIN);
      return;
    }
    if (resolves_locally(gsym)) {
      // Two cases leave the word to the dynamic linker although the symbol resolves here: an IFUNC
      // symbol in position-independent output, and a protected symbol in a shared object. In both
      // the word then holds the address that the symbol lookup gives.
      bool dynamic = false;  // go on to the symbol's GLOB_DAT
      bool added = false;
      if (ifunc) {
        if (shared || options.pie())
          dynamic = true;
        else
          added = got->add_plt_entry_for_global(gsym, GOT_PLAIN);
      } else if (gsym->visibility() == elf::STV_PROTECTED && shared) {
        dynamic = true;
      } else {
        added = got->add_entry_for_global(gsym, GOT_PLAIN);
      }
      if (!dynamic) {
        // RELATIVE is added for a new word only. When the word already exists an earlier reference
        // has made its relocation.
        if (added)
          rela_dyn()->add_relative_for_global(gsym, R_TILEGX_RELATIVE, got,
                                              gsym->got_offset(GOT_PLAIN), 0, false);
        return;
      }
    }
    // The dynamic linker stores the symbol's address in the word.
    got->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, rela_dyn(), R_TILEGX_GLOB_DAT);
    return;
  }
  if (!is_tls_type(type)) {
    link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
               type, gsym->readable_name().c_str());
    return;
  }
  // Unlike a local symbol, a global one is final only when its value is known at link time.
  // Applier::relocate computes the same condition, and the two must agree on which GOT words
  // exist.
  const Tilegx_tls_change change = optimize_tls_reloc(gsym->value_known_at_link_time(), type);
  if (in(type, 78, 79) || in(type, 86, 89)) {
    // The model decides the GOT space: a kept sequence gets two words, one reduced to initial exec
    // gets a single thread-pointer word, and one reduced to local exec gets none.
    if (change == TLSGX_KEEP)
      target_->got_section(symtab_, layout_)
          ->add_pair_for_global_with_relocs(gsym, GOT_MODULE_PAIR, rela_dyn(), dtpmod(),
                                            dtpoff());
    else if (change == TLSGX_TO_IE)
      target_->got_section(symtab_, layout_)
          ->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(), tpoff());
    return;
  }
  if (in(type, 80, 85)) {
    layout_->set_has_static_tls();
    // The offset in a shared object is settled at load time, so the field is left to a dynamic
    // relocation of the same type.
    if (shared)
      rela_dyn()->add_global_symbolless(gsym, type, output_section_, object_, data_shndx_,
                                        rel.r_offset, 0);
    return;
  }
  if (in(type, 92, 93) || in(type, 100, 103)) {
    layout_->set_has_static_tls();
    if (change == TLSGX_KEEP)
      target_->got_section(symtab_, layout_)
          ->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(), tpoff());
    return;
  }
  if (type == R_TILEGX_TLS_GD_CALL && change == TLSGX_KEEP)
    target_->need_tls_get_addr(symtab_, layout_);
}

template <int size, bool big>
void Target_tilegx<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                           Object_type* object, unsigned data_shndx,
                                           unsigned sh_type, const unsigned char* relocs,
                                           size_t reloc_count, Output_section* output_section,
                                           bool needs_special_offset_handling,
                                           size_t local_symbol_count,
                                           const unsigned char* local_symbols) {
  // The addend must come from the record itself, so sections without addends are reported and not
  // scanned.
  if (sh_type == elf::SHT_REL) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  scan_reloc_records<size, big, true>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned, bool) {
        scanner.local(rel, sym, object->local_symbol(rel.r_sym));
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) { scanner.global(rel, gsym); });
}

// ---------------------------------------------------------------- applying

template <int size, bool big>
class Target_tilegx<size, big>::Applier {
 public:
  using E = elf::Endian<big>;
  Applier(Target_tilegx* target, const Context* context) : target_(target), context_(context) {}

  // False when a thread-local reference was left unapplied for want of a
  // TLS segment (the checks after it are skipped).
  bool relocate(const elf::Rel& rel, const Global_symbol* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* place, Address P,
                uint64_t where);

 private:
  // Describes the place by its input position, so the message names the object and section of the
  // faulty relocation. The link goes on and can report more errors.
  void error_at(uint64_t where, const char* format, unsigned type) {
    std::string w = context_->describe_location(where);
    link_error_at_location(w.c_str(), format, type);
  }
  void overflow_at(uint64_t where) {
    std::string w = context_->describe_location(where);
    link_error_at_location(w.c_str(), "%s", _("relocation overflow"));
  }
  static bool fits(int64_t v, unsigned bits, bool or_unsigned = false) {
    return tilegx_fits(v, bits, or_unsigned);
  }
  // Field insertion.  The jump field and the last halfword of a
  // moveli/shl16insli sequence must hold the whole shifted value, signed;
  // the other halfwords take their slice of it by design.
  void insert(unsigned char* place, unsigned type, int64_t v, uint64_t where) {
    const Tilegx_relocation_shape* s = tilegx_relocation_shape(size, type);
    // Takes one slice of a value. For v = 0x12345678, a field with shift 16 gets 0x1234 and one
    // with shift 0 gets 0x5678. A last field of 16 bits must hold the whole shifted value, so
    // 0x8000 is refused there because it exceeds the signed maximum 0x7fff.
    if ((s->last != 0 || s->width == 27) &&
        !fits(v >> s->shift, static_cast<unsigned>(s->width))) {
      overflow_at(where);
      return;
    }
    uint64_t x = static_cast<uint64_t>(v >> s->shift);
    E::w64(place, tilegx_insert_field(E::r64(place), static_cast<unsigned>(s->position),
                                      static_cast<unsigned>(s->width), x));
  }
  // The instance's arithmetic: 32-bit values sign-extended.
  static int64_t widen(uint64_t v) {
    // Without this a small negative distance on a 32-bit target would look huge: 0xfffffff0 must
    // be -16 for the range checks to accept it.
    if constexpr (size == 32)
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    else
      return static_cast<int64_t>(v);
  }
  unsigned got_offset(const elf::Rel& rel, const Global_symbol* gsym, unsigned kind) const {
    Object_type* object = context_->object;
    if (gsym != nullptr) {
      // The entry must exist by now, since the GOT can no longer grow. Its absence means that scan
      // and applier disagreed about this relocation.
      if (!gsym->has_got_offset(kind)) vantor_fail("relocate");
      return gsym->got_offset(kind);
    }
    if (!object->local_has_got_entry(rel.r_sym, kind, 0)) vantor_fail("relocate");
    return object->local_got_offset(rel.r_sym, kind, 0);
  }

  Target_tilegx* target_;
  const Context* context_;
};

template <int size, bool big>
bool Target_tilegx<size, big>::Applier::relocate(const elf::Rel& rel, const Global_symbol* gsym,
                                                 const Local_symbol_value<size>* psymval,
                                                 unsigned char* place, Address P,
                                                 uint64_t where) {
  const unsigned type = rel.r_type;
  Object_type* object = context_->object;
  const General_options& options = parameters->options();
  // apply_relocation passes null when the field does not fit into its view, and then there is
  // nothing to write.
  if (place == nullptr) return true;
  Local_symbol_value<size> plt_value;
  if (gsym != nullptr) {
    // References that should go through the PLT use the entry's address as the symbol value.
    // plt_value lives as long as the function, so psymval may point at it to the end.
    if (gsym->has_plt_offset() && gsym->should_use_plt_offset(tilegx_reference_flags(type))) {
      plt_value.set_output_value(static_cast<Address>(target_->do_plt_address_for_global(gsym)));
      psymval = &plt_value;
    }
  } else if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(rel.r_sym)) {
    plt_value.set_output_value(
        static_cast<Address>(target_->do_plt_address_for_local(object, rel.r_sym)));
    psymval = &plt_value;
  }
  const int64_t bias = target_->got_bias();
  const Address A = static_cast<Address>(rel.r_addend);
  const int64_t SA = widen(psymval->output_value(object, A));
  // The subtraction is done at the target's address width and sign-extended afterwards, so a
  // distance that wraps on a 32-bit target comes out right: 0x10 - 0xfffffff0 gives 0x20.
  const int64_t SAP = widen(static_cast<uint64_t>(static_cast<Address>(
      psymval->output_value(object, A) - P)));
  auto put_data = [&](unsigned bytes, int64_t v, bool pc_relative) {
    // An absolute word may be read as signed or unsigned, a distance as signed only. One byte
    // therefore accepts -128 to 255 for an absolute value and -128 to 127 for a distance.
    if (!fits(v, 8 * bytes, !pc_relative)) {
      overflow_at(where);
      return;
    }
    tilegx_put_data<big>(place, bytes, static_cast<uint64_t>(v));
  };
  // Local exec: the symbol's offset in the TLS block.
  auto local_exec = [&]() {
    if (context_->layout != nullptr && context_->layout->tls_segment() != nullptr) {
      insert(place, type, SA, where);
      return true;
    }
    // Without a TLS segment the offset has no meaning. That is accepted quietly when an error was
    // already reported or the symbol is an undefined one to be reported; otherwise the layout has
    // gone wrong.
    if (parameters->errors()->error_count() != 0 ||
        (gsym != nullptr && gsym->is_undefined() && should_report_undefined_symbol(gsym)))
      return false;
    vantor_fail("relocate");
  };
  if (type == 0 || type == 128 || type == 129) return true;
  if (in(type, 1, 4)) {
    put_data(field_bytes(size, type), SA, false);
    return true;
  }
  if (in(type, 5, 8)) {
    put_data(field_bytes(size, type), SAP, true);
    return true;
  }
  if (type == R_TILEGX_BROFF_X1) {
    // The field counts 8-byte bundles and is split in two: the low 6 bits go to bit 31 and the
    // next 11 to bit 43. A distance of 0x1238 is 583 bundles, stored as 7 and 9, since 9 * 64 + 7
    // = 583.
    if (!fits(SAP >> 3, 17)) {
      overflow_at(where);
      return true;
    }
    const uint64_t v = static_cast<uint64_t>(SAP >> 3);
    uint64_t b = E::r64(place);
    b = tilegx_insert_field(b, 31, 6, v);
    b = tilegx_insert_field(b, 43, 11, v >> 6);
    E::w64(place, b);
    return true;
  }
  if (type == R_TILEGX_DEST_IMM8_X1) {
    // A signed byte split into 6 bits at bit 31 and 2 bits at bit 49. For -56, which is 0xc8, the
    // low part is 8 and the high part is 3.
    if (!fits(SA, 8)) {
      overflow_at(where);
      return true;
    }
    const uint64_t v = static_cast<uint64_t>(SA);
    uint64_t b = E::r64(place);
    b = tilegx_insert_field(b, 31, 6, v);
    b = tilegx_insert_field(b, 49, 2, v >> 6);
    E::w64(place, b);
    return true;
  }
  if (in(type, 21, 22)) {
    // A symbol that may end up outside this output must have a PLT entry from the scan. Jumping to
    // its link-time value would lead nowhere useful.
    if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->value_known_at_link_time() &&
        (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible()))
      vantor_fail("relocate");
    insert(place, type, SAP, where);
    return true;
  }
  if (in(type, 36, 49)) {
    // In position-independent output these fields are left to the dynamic relocations, which carry
    // the addend themselves.
    if (position_independent()) return true;
    insert(place, type, SA, where);
    return true;
  }
  if (in(type, 50, 63) || in(type, 66, 71) || in(type, 94, 99)) {
    insert(place, type, SAP, where);
    return true;
  }
  if (is_got_type(type)) {
    // The field holds the distance from _GLOBAL_OFFSET_TABLE_, which is the offset in the section
    // less the bias.
    insert(place, type, static_cast<int64_t>(got_offset(rel, gsym, GOT_PLAIN)) - bias, where);
    return true;
  }
  if (is_tls_type(type)) {
    // Repeats the scan's inputs exactly: a global symbol by its link-time value, a local one by
    // the kind of output. A different answer here would look for a GOT word that was not made.
    const bool is_final = gsym != nullptr ? gsym->value_known_at_link_time() : !options.shared();
    const Tilegx_tls_change change = optimize_tls_reloc(is_final, type);
    if (in(type, 78, 79) || in(type, 86, 89)) {
      if (change == TLSGX_TO_LE) return local_exec();
      // A sequence reduced to initial exec reads the single thread-pointer word in place of the
      // pair, so the same field gets another word's offset.
      unsigned kind = change == TLSGX_KEEP ? GOT_MODULE_PAIR : GOT_TP_OFFSET;
      insert(place, type, static_cast<int64_t>(got_offset(rel, gsym, kind)) - bias, where);
      return true;
    }
    if (in(type, 80, 85)) return local_exec();
    if (in(type, 92, 93) || in(type, 100, 103)) {
      if (change == TLSGX_TO_LE) return local_exec();
      if (change != TLSGX_KEEP) vantor_fail("relocate");
      insert(place, type, static_cast<int64_t>(got_offset(rel, gsym, GOT_TP_OFFSET)) - bias,
             where);
      return true;
    }
    if (type == R_TILEGX_TLS_GD_CALL && change == TLSGX_KEEP) {
      // The relocation's symbol is the variable, so the call's target is looked up by name. The
      // distance leads to the PLT entry that need_tls_get_addr made.
      Global_symbol* get_addr = context_->symtab->find_symbol("__tls_get_addr", nullptr);
      if (get_addr == nullptr) vantor_fail("relocate");
      const Address S = static_cast<Address>(target_->do_plt_address_for_global(get_addr));
      insert(place, type, widen(static_cast<Address>(S + A - P)), where);
      return true;
    }
    // What remains are the marker types on a sequence's instructions. The bundle is read,
    // rewritten for the chosen model and stored whole; a type without a rewrite for that model is
    // an internal error.
    uint64_t b = E::r64(place);
    if (!tilegx_tls_relax(size, type, change, &b)) vantor_fail("tls_relax");
    E::w64(place, b);
    return true;
  }
  if (is_dynamic_only_type(type)) {
    error_at(where, _("unexpected reloc %u in object file"), type);
    return true;
  }
  error_at(where, _("unsupported reloc %u"), type);
  return true;
}

template <int size, bool big>
void Target_tilegx<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                                const unsigned char* relocs, size_t reloc_count,
                                                Output_section* output_section,
                                                bool needs_special_offset_handling,
                                                unsigned char* view, Address view_address,
                                                uint64_t view_size,
                                                const Reloc_symbol_overrides* overrides) {
  // The scan has normally reported such a section already. Finding no report means it slipped
  // through, which is an internal error.
  if (sh_type != elf::SHT_RELA) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  Applier applier(this, context);
  relocate_reloc_records<size, big, true>(
      context, relocs, reloc_count, needs_special_offset_handling, overrides,
      [&](size_t, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
          const Local_symbol_value<size>* psymval, bool discarded) {
        // A symbol of a discarded section got no GOT entry from the scan.
        if (discarded && (is_got_type(rel.r_type) || is_tls_type(rel.r_type))) return false;
        // The whole field must lie in the section: a bundle or data word
        // that runs past its end is refused, not written.
        const unsigned bytes = field_bytes(size, rel.r_type);
        // Testing the offset first keeps the subtraction from wrapping. In a 16-byte section a
        // bundle at offset 12 has 4 bytes left and needs 8, so it is refused.
        if (offset > view_size || view_size - offset < bytes) {
          std::string where = context->describe_location(rel.r_offset);
          link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                                 static_cast<size_t>(rel.r_offset));
          return false;
        }
        return applier.relocate(rel, gsym, psymval, view + offset,
                                static_cast<Address>(view_address + offset), rel.r_offset);
      });
}

template <int size, bool big>
void Target_tilegx<size, big>::apply_relocation(const Context* context, Address r_offset,
                                                unsigned type, int64_t addend,
                                                Global_symbol* gsym, unsigned char* view,
                                                Address view_address, uint64_t view_size) {
  elf::Rel rel;
  Local_symbol_value<size> value;
  // Builds a relocation record and a symbol value from the separate arguments, so that an update's
  // reapplied relocation runs through the same code as one read from an object.
  make_reapplied_reloc(r_offset, type, addend, gsym, &rel, &value);
  const unsigned bytes = field_bytes(size, type);
  // The same bounds rule as in relocate_section, but a field that does not fit is skipped without
  // a message, by way of the null place.
  unsigned char* place =
      r_offset <= view_size && view_size - r_offset >= bytes ? view + r_offset : nullptr;
  Applier applier(this, context);
  applier.relocate(rel, gsym, &value, place, static_cast<Address>(view_address + r_offset),
                   r_offset);
}

// ---------------------------------------------------------------- selectors

namespace {

// Connects one form to the names it is chosen by: the ELF machine with its size and byte order,
// the object format name and the emulation name.
template <int size, bool big>
class Target_selector_tilegx : public Target_selector {
 public:
  Target_selector_tilegx()
      : Target_selector(elf::EM_TILEGX, size, big,
                        size == 64 ? (big ? "elf64-tilegx-be" : "elf64-tilegx-le")
                                   : (big ? "elf32-tilegx-be" : "elf32-tilegx-le"),
                        size == 64 ? (big ? "elf64tilegx_be" : "elf64tilegx")
                                   : (big ? "elf32tilegx_be" : "elf32tilegx")) {}

 protected:
  // The target is created on request, so a link pays only for the form it uses.
  Target* do_create_target() override { return new Target_tilegx<size, big>; }
};

// One selector for each form. They are objects with static storage, so they exist before the link
// starts looking for a target.
Target_selector_tilegx<64, false> target_selector_tilegx64_le;
Target_selector_tilegx<32, false> target_selector_tilegx32_le;
Target_selector_tilegx<64, true> target_selector_tilegx64_be;
Target_selector_tilegx<32, true> target_selector_tilegx32_be;

}  // namespace

// The same four forms as the selectors above. The list must cover every combination that other
// code uses, because the member definitions are visible in this source alone.
template class Target_tilegx<64, false>;
template class Target_tilegx<32, false>;
template class Target_tilegx<64, true>;
template class Target_tilegx<32, true>;

}  // namespace vantor
