// The x86-64 back end, in its 64-bit and x32 forms and their Native Client
// variants: descriptions, selectors, the GOT, relocation scanning and
// application with the GOT-load and TLS rewrites, the standard, BND and
// Native Client PLTs, the split-stack prologue rewrite, and the GOT and
// PLT of an incremental update rebuilt at the base's sizes.
#include <cstring>
#include <optional>
#include <string>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "elf/reloc_names.h"
#include "copy_relocs.h"
#include "gc_relocs.h"
#include "incremental.h"
#include "got.h"
#include "got_update.h"
#include "layout.h"
#include "nacl.h"
#include "reloc_symbol.h"
#include "object.h"
#include "options.h"
#include "mapfile.h"
#include "outfile.h"
#include "output.h"
#include "output_reloc.h"
#include "parameters.h"
#include "reloc.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
#include "target_select.h"
#include "update_plt.h"
#include "x86_64_reloc.h"
#include "x86_common.h"

namespace vantor {

namespace {

using E = elf::Endian<false>;

// Builds the constant description for one of four forms: 64-bit or x32, each plain or Native
// Client. Both address sizes carry the same ELF machine number, so the machine alone does not tell
// the forms apart; address_size does. The Native Client forms differ in interpreter, text address,
// page sizes, separate code segment and read-only data gap.
template <int size, bool nacl>
constexpr Target_description make_x86_64_description() {
  return Target_description{
      .address_size = size,
      .big_endian = false,
      .elf_machine = elf::EM_X86_64,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = true,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = true,
      .wrap_prefix_char = 0,
      .default_interpreter = nacl ? (size == 64 ? "/lib64/ld-nacl-x86-64.so.1"
                                                : "/lib/ld-nacl-x86-64.so.1")
                                  : (size == 64 ? "/lib/ld64.so.1" : "/libx32/ldx32.so.1"),
      .default_text_address = nacl ? 0x20000u : 0x400000u,
      .default_max_page_size = nacl ? 0x10000u : 0x1000u,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = 0xff02,  // SHN_X86_64_LCOMMON
      .small_common_flags = 0,
      .large_common_flags = elf::SHF_X86_64_LARGE,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = 32,
  };
}

// One static record per pair of arguments. The target constructors pass on its address, which
// stays valid for the whole run.
template <int size, bool nacl>
constexpr Target_description x86_64_record = make_x86_64_description<size, nacl>();

// GOT entry kinds.
enum Got_kind : unsigned { GOT_PLAIN = 0, GOT_TP_OFFSET = 1, GOT_MODULE_PAIR = 2, GOT_TLS_DESC = 3 };

// The answer of the TLS model choice.
enum Tls_relax { TLS_NONE = 0, TLS_TO_LOCAL_EXEC = 2, TLS_TO_INITIAL_EXEC = 3 };

// True for shared libraries and for position-independent executables, whose load address is
// unknown at link time, so their stored addresses need relocating by the loader. TLS choices test
// shared() alone instead: a PIE is still the main program, and its TLS block has a fixed place
// below the thread pointer.
bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// The symbol is defined here and cannot be preempted.
bool is_local_definition(const Global_symbol* s) {
  if (s->is_undefined() || s->is_from_dynobj()) return false;
  // An input object's symbol can carry section index 0 although is_undefined() said no. Such a
  // symbol has no place in the output, so it counts as not defined here. The `ordinary` flag keeps
  // a special index from being mistaken for section 0.
  if (s->origin() == ORIGIN_OBJECT) {
    bool ordinary;
    if (s->shndx(&ordinary) == elf::SHN_UNDEF && ordinary) return false;
  }
  return !s->is_preemptible();
}

// The TLS model an access ends up with.
Tls_relax optimize_tls_reloc(bool is_final, X86_64_tls access) {
  // A shared object's TLS block has no distance from the thread pointer that the link could know,
  // so every access keeps its model there.
  if (parameters->options().shared()) return TLS_NONE;
  // `is_final` says the symbol's value is fixed by this link. For example, a general-dynamic
  // access in an executable becomes local exec for a variable of its own and initial exec for one
  // a shared library defines. LD, DTPOFF and LE concern the module's own block and need no such
  // test. The Scanner and the Applier both call this function with the same inputs; if their
  // answers differed, the Applier would look for GOT entries that the scan did not make.
  switch (access) {
    case X86_64_TLS_GD: case X86_64_TLS_DESC: case X86_64_TLS_DESC_CALL:
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_TO_INITIAL_EXEC;
    case X86_64_TLS_IE: return is_final ? TLS_TO_LOCAL_EXEC : TLS_NONE;
    case X86_64_TLS_LD: case X86_64_TLS_DTPOFF: case X86_64_TLS_LE: return TLS_TO_LOCAL_EXEC;
    default: return TLS_NONE;
  }
}

// The result is not null even for an unlisted code, so it can go straight into an error format.
const char* x86_64_reloc_name(unsigned code) {
  const char* name = elf::find_reloc_name(elf::x86_64_reloc_names, code);
  return name != nullptr ? name : "unknown";
}

// The fill of a gap in code: one long nop below 16 bytes, a jump over nops
// from 16 bytes up.
std::string x86_64_code_fill(uint64_t length) {
  // Row n holds a fill of exactly n bytes, so the length is the index. A row has 16 chars: up to
  // 15 code bytes and the terminator.
  static const char nops[16][16] = {
      "",
      "\x90",
      "\x66\x90",
      "\x0f\x1f\x00",
      "\x0f\x1f\x40\x00",
      "\x0f\x1f\x44\x00\x00",
      "\x66\x0f\x1f\x44\x00\x00",
      "\x0f\x1f\x80\x00\x00\x00\x00",
      "\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
  };
  // The length is passed because the longer rows contain zero bytes; building from the pointer
  // alone would cut row 3 after two bytes. A length of 0 gives an empty string.
  if (length < 16) return std::string(nops[length], length);
  return x86_jump_fill(length);
}

// The bytes a code's field takes, for the folding of identical code.
unsigned field_bytes(unsigned code) { return x86_64_reloc_row(code).width; }

}  // namespace


// RELA relocations keep their addends: no field sizes are needed for -r.
struct No_field_sizes {
  static unsigned field_size(unsigned) { return 0; }
};

template <int size>
using Rela_dyn_x86_64 = Output_data_reloc<elf::SHT_RELA, true, size, false>;

// .plt: the first entry pushes the second .got.plt word and jumps through
// the third; each entry jumps through its .got.plt word, which first points
// back at the entry's push of its relocation index.  IRELATIVE entries for
// IFUNC symbols defined here follow the ordinary ones; their words hold the
// resolvers and their relocations are in .rela.dyn.  The lazy TLS-descriptor
// entry, when a descriptor stays in the output, comes last.
//
// Three kinds: the standard one; the BND one, whose jumps carry the bnd
// prefix and whose calls go to a second table of 8-byte entries after the
// first; and the Native Client one, which masks the target to a 32-byte
// bundle.
enum Plt_kind_x86_64 { PLT_STANDARD, PLT_BND, PLT_NACL };

// The byte patterns of one PLT kind and the places in them that do_write fills. A PC-relative
// displacement counts from the end of its instruction, so such a field comes with a matching
// `_next` offset. In the standard first entry the field at byte 2 belongs to an instruction that
// ends at byte 6, so it receives G + 8 - (P + 6), with G the address of .got.plt and P that of the
// PLT.
struct Plt_template_x86_64 {
  unsigned size;  // of one entry
  // The three patterns are each exactly `size` bytes long. do_write copies them with memcpy by
  // that size, as the zero bytes of the unfilled fields would end a string copy early.
  const char* first;
  const char* entry;
  const char* tlsdesc;
  // Fields: the first entry's two (relative to the field's next
  // instruction); an entry's slot, index and jump back.
  unsigned first_a, first_a_next, first_b, first_b_next;
  // There is no `_next` for the jump back: its displacement ends the instruction, so do_write uses
  // jump + 4. The BND row has 0 for slot and slot_next because its 16-byte entries contain no slot
  // jump; that jump is in the second table.
  unsigned slot, slot_next, index, jump;
  // Where the entry's .got.plt word points at first. It is 6 in the standard entry, just past the
  // slot jump, and 0 in the BND entry, which starts with the push. It is 32 in the Native Client
  // entry, because the masked jump can reach only multiples of 32.
  unsigned lazy_offset;
};

// Indexed by Plt_kind_x86_64, so the rows must stay in the order of that enum.
const Plt_template_x86_64 plt_templates_x86_64[] = {
    {16, "\xff\x35\0\0\0\0\xff\x25\0\0\0\0\x90\x90\x90\x90",
     "\xff\x25\0\0\0\0\x68\0\0\0\0\xe9\0\0\0\0",
     "\xff\x35\0\0\0\0\xff\x25\0\0\0\0\x0f\x1f\x40\x00", 2, 6, 8, 12, 2, 6, 7, 12, 6},
    {16, "\xff\x35\0\0\0\0\xf2\xff\x25\0\0\0\0\x0f\x1f\x00",
     "\x68\0\0\0\0\xf2\xe9\0\0\0\0\x0f\x1f\x44\x00\x00",
     "\xff\x35\0\0\0\0\xf2\xff\x25\0\0\0\0\x0f\x1f\x00", 2, 6, 9, 13, 0, 0, 1, 7, 0},
    {64,
     "\xff\x35\0\0\0\0\x4c\x8b\x1d\0\0\0\0\x41\x83\xe3\xe0\x4d\x01\xfb\x41\xff\xe3"
     "\x66\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00\x66\x90",
     "\x4c\x8b\x1d\0\0\0\0\x41\x83\xe3\xe0\x4d\x01\xfb\x41\xff\xe3"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x68\0\0\0\0\xe9\0\0\0\0"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x0f\x1f\x80\x00\x00\x00\x00",
     "\xff\x35\0\0\0\0\x4c\x8b\x1d\0\0\0\0\x41\x83\xe3\xe0\x4d\x01\xfb\x41\xff\xe3"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"
     "\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
     2, 6, 9, 13, 3, 7, 33, 38, 32},
};

// Entries are only counted while relocations are scanned; the bytes are made in do_write, once
// addresses are known. Ordinary entries count from the start of the PLT, IRELATIVE ones from the
// start of their own run, since that run moves whenever another ordinary entry is added. The
// address methods add the missing distance, so their answers hold only after the last entry is in.
// In an update the size is fixed first and all entries share one numbering.
template <int size>
class Output_data_plt_x86_64 : public Output_section_data_build {
 public:
  Output_data_plt_x86_64(Output_layout* layout, Output_data_got<64, false>* got,
                         Output_data_space* got_plt, Output_data_space* got_irelative,
                         Plt_kind_x86_64 kind)
      : Output_section_data_build(kind == PLT_NACL ? 64 : 16), kind_(kind),
        form_(plt_templates_x86_64[kind]), layout_(layout), got_(got), got_plt_(got_plt),
        got_irelative_(got_irelative) {
    // The jump slot list exists from the moment the PLT does, and is placed before rela_tlsdesc()
    // can place its own list in the same section.
    rela_ = new Rela_dyn_x86_64<size>(false);
    layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_,
                                      SO_PLT_RELOCS, false);
    // Even without entries the PLT has its first entry, so a standard one starts at 16 bytes.
    update_size();
  }

  // An IFUNC symbol that another module could preempt, or that another module defines, is left
  // out: the loader has to bind it by name, so it takes an ordinary entry with a JUMP_SLOT
  // relocation.
  static bool is_irelative_entry(const Global_symbol* gsym) {
    return gsym->type() == elf::STT_ZOV_IFUNC && !gsym->is_undefined() &&
           !gsym->is_from_dynobj() && !gsym->is_preemptible();
  }
  unsigned entry_size() const { return form_.size; }

  // The PLT of an incremental update: the base's n entries, all free, at
  // a size that stays; entries are then taken back or given out from the
  // free list.  An IFUNC symbol defined here takes an entry among the
  // ordinary ones there, and its IRELATIVE relocation is for the entry's
  // own .got.plt word.
  void fix_for_update(unsigned n) {
    // The count is the base's from the start, so do_write fills all n entries, including those
    // still free. irelative_count_ stays 0 in an update. With n = 3 and 16-byte entries the PLT
    // takes 64 bytes and its entries lie at 16, 32 and 48.
    count_ = n;
    this->set_data_size(computed_size());
    // Fixing the size is also what is_fixed() reports, and with that it switches the other methods
    // to the free list. The size must be set before it is fixed.
    this->fix_data_size();
    update_.init(n, entry_size());
  }
  bool is_fixed() const { return this->is_data_size_fixed(); }

  void add_entry(Rela_dyn_x86_64<size>* irelative, Global_symbol* gsym) {
    // A second entry for a symbol would leave the first one without a user and its relocation
    // behind, so callers check has_plt_offset() first, as make_plt_entry does.
    if (gsym->has_plt_offset()) vantor_fail("add_entry");
    if (is_fixed()) {
      unsigned plt_offset = update_.take_free();
      gsym->set_plt_offset(plt_offset);
      // Turns a PLT offset into the offset of the entry's .got.plt word. The first entry has PLT
      // offset 16 in the standard form, so (16 / 16 + 2) * 8 = 24, the word right after the three
      // reserved ones.
      add_relocation(irelative, gsym, (plt_offset / entry_size() + 2) * 8);
      return;
    }
    unsigned got_offset;
    if (is_irelative_entry(gsym)) {
      // Counted from the start of the IRELATIVE run, without the first entry: the first such
      // symbol gets 0, the second 16 in the standard form. global_entry_address() adds the rest.
      gsym->set_plt_offset(irelative_count_ * entry_size());
      got_offset = grow(got_irelative_);
      ++irelative_count_;
    } else {
      // Counted from the start of the PLT, so the first ordinary symbol gets entry_size(), not 0.
      // The word that grow() then appends to .got.plt has the same number as the entry, which
      // do_write relies on when it computes the slot as G + 24 + 8 * i.
      gsym->set_plt_offset(entry_size() + count_ * entry_size());
      got_offset = grow(got_plt_);
      ++count_;
    }
    add_relocation(irelative, gsym, got_offset);
    update_size();
  }
  // The base's entry j, kept for the symbol.
  void take_back_entry(Rela_dyn_x86_64<size>* irelative, unsigned j, Global_symbol* gsym) {
    // Keeping a base entry makes sense only after fix_for_update(), which sets up the free list
    // that take_back() works on.
    if (!is_fixed()) vantor_fail("register_global_plt_entry");
    gsym->set_plt_offset(update_.take_back(j));
    // Base entry j owns word j + 3 of .got.plt: entry 0 is at byte 24, entry 1 at byte 32. This is
    // the same mapping as in add_entry, written from the index instead of the offset.
    add_relocation(irelative, gsym, (j + 3) * 8);
  }
  // The dynamic relocation of a global entry, at `got_offset` of its
  // .got.plt words.
  void add_relocation(Rela_dyn_x86_64<size>* irelative, Global_symbol* gsym,
                      unsigned got_offset) {
    // An IRELATIVE relocation names no symbol; the loader or start code calls the resolver and
    // stores its result. In an update the word is in got_plt_, because got_irelative_ has size 0
    // there.
    if (is_irelative_entry(gsym)) {
      irelative->add_global_symbolless(gsym, elf::R_X86_64_IRELATIVE,
                                       is_fixed() ? got_plt_ : got_irelative_, got_offset, 0);
      return;
    }
    // A JUMP_SLOT relocation refers to its symbol by dynamic symbol index, so the symbol must be
    // given a place in .dynsym.
    gsym->set_needs_dynamic_entry();
    // Must come before the relocation is added: the current count is the index the new relocation
    // will get. The entry number is recovered from the word's offset, so offset 24 gives 24 / 8 -
    // 3 = 0.
    if (is_fixed()) update_.set_jump_slot(got_offset / 8 - 3, rela_->reloc_count());
    rela_->add_for_global(gsym, elf::R_X86_64_JUMP_SLOT, got_plt_, got_offset, 0);
  }
  // Like add_entry for a local symbol, but the offset is returned for the caller to store. Its
  // meaning depends on the mode: from the start of the PLT in an update, from the start of the
  // IRELATIVE run otherwise. local_entry_address() makes the same distinction, so the two must
  // change together.
  unsigned add_local_ifunc_entry(Rela_dyn_x86_64<size>* irelative, Relobj* object,
                                 unsigned index) {
    if (is_fixed()) {
      unsigned plt_offset = update_.take_free();
      irelative->add_local_symbolless(object, index, elf::R_X86_64_IRELATIVE, got_plt_,
                                      (plt_offset / entry_size() + 2) * 8, 0);
      return plt_offset;
    }
    unsigned plt_offset = irelative_count_ * entry_size();
    unsigned got_offset = grow(got_irelative_);
    ++irelative_count_;
    irelative->add_local_symbolless(object, index, elf::R_X86_64_IRELATIVE, got_irelative_,
                                    got_offset, 0);
    update_size();
    return plt_offset;
  }
  // The .got word the lazy TLS-descriptor entry jumps through.
  void reserve_tlsdesc_entry() {
    // A PLT has at most one such entry, however many descriptors ask for it.
    if (tlsdesc_got_offset_ != ~0u) return;
    // An update's PLT has no room after its entries.
    if (is_fixed()) link_fatal_retry(_("out of patch space (PLT); relink with --incremental-full"));
    // The word starts as 0 and is described to the loader by DT_TLSDESC_GOT. Setting its offset
    // makes has_tlsdesc_entry() true, so the size must be computed again to make room for the
    // extra entry.
    tlsdesc_got_offset_ = got_->add_constant(0);
    update_size();
  }
  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != ~0u; }
  // The TLS descriptor relocations, after the jump slots in .rela.plt.
  Rela_dyn_x86_64<size>* rela_tlsdesc() {
    // Made at the first request. Both lists must end up in one output section, since the PLT's
    // lazy entries index .rela.plt from its start; the check below stops the link if the layout
    // put them apart.
    if (rela_tlsdesc_ != nullptr) return rela_tlsdesc_;
    rela_tlsdesc_ = new Rela_dyn_x86_64<size>(false);
    Output_section* os = layout_->place_output_section_data(
        ".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_tlsdesc_, SO_PLT_RELOCS, false);
    if (os != rela_->output_section()) vantor_fail("rela_tlsdesc");
    return rela_tlsdesc_;
  }
  // After the first entry and all counted ones. With three ordinary and one IRELATIVE entry of 16
  // bytes it is (3 + 1 + 1) * 16 = 80. The value moves as entries are added, so it is asked for at
  // the end.
  unsigned tlsdesc_entry_offset() const { return (count_ + irelative_count_ + 1) * entry_size(); }
  unsigned tlsdesc_got_offset() const { return tlsdesc_got_offset_; }

  // The address that code should call for this symbol. In an update an IFUNC entry is numbered
  // like any other, hence the is_fixed() test before treating its offset as relative to the
  // IRELATIVE run.
  uint64_t global_entry_address(const Global_symbol* gsym) const {
    if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
    const bool irel = !is_fixed() && is_irelative_entry(gsym);
    // Callers of a BND PLT go to the second table, where 8 bytes stand for 16 in the first. PLT
    // offset 48 is the third ordinary entry and gives (48 - 16) / 2 = 16. An IRELATIVE offset has
    // no first entry to subtract, but follows 8 bytes for each ordinary entry.
    if (kind_ == PLT_BND)
      return address() + aplt_offset() +
             (irel ? 8 * uint64_t{count_} + gsym->plt_offset() / 2 : (gsym->plt_offset() - 16) / 2);
    uint64_t a = address() + gsym->plt_offset();
    // Skips the first entry and the ordinary ones. With two ordinary 16-byte entries, IRELATIVE
    // offset 16 becomes 16 + 16 + 32 = 64 from the start of the PLT.
    if (irel) a += entry_size() + uint64_t{count_} * entry_size();
    return a;
  }
  // The counterpart for a local IFUNC symbol, whose offset the object file keeps. The scan must
  // have stored that offset before this is called.
  uint64_t local_entry_address(const Relobj* object, unsigned index) const {
    auto* o = static_cast<const Sized_relobj<size, false>*>(object);
    if (is_fixed()) {
      // Among the ordinary entries.
      const uint64_t p = o->local_plt_offset(index);
      return address() + (kind_ == PLT_BND ? aplt_offset() + (p - 16) / 2 : p);
    }
    if (kind_ == PLT_BND)
      return address() + aplt_offset() + 8 * uint64_t{count_} + o->local_plt_offset(index) / 2;
    return address() + entry_size() + uint64_t{count_} * entry_size() + o->local_plt_offset(index);
  }
  unsigned entry_count() const { return count_ + irelative_count_; }
  bool has_irelative() const { return irelative_count_ != 0; }
  Rela_dyn_x86_64<size>* rela_plt() const { return rela_; }

  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** PLT");
  }
  void do_adjust_output_section(Output_section* os) override { os->set_entsize(entry_size()); }

 private:
  // The start of the BND second table: after every 16-byte entry.
  uint64_t aplt_offset() const {
    // The count includes the first entry and, if present, the TLS-descriptor entry. Two entries
    // without a descriptor entry put the second table at 3 * 16 = 48.
    return uint64_t{count_ + irelative_count_ + 1 + (has_tlsdesc_entry() ? 1 : 0)} * 16;
  }
  // Adds one 8-byte word, in x32 output too, and returns its offset. For got_plt_ the size already
  // covers the three reserved words, so the first call returns 24.
  static unsigned grow(Output_data_space* space) {
    unsigned offset = static_cast<unsigned>(space->current_data_size());
    space->set_space_size(offset + 8);
    return offset;
  }
  // The BND table has 8 more bytes per entry, but none for the first or the TLS-descriptor entry,
  // which are not called through the second table. Two entries give 48 + 16 = 64 bytes. The others
  // are simply a number of equal entries.
  uint64_t computed_size() const {
    uint64_t n = uint64_t{count_ + irelative_count_ + 1 + (has_tlsdesc_entry() ? 1 : 0)};
    return kind_ == PLT_BND ? aplt_offset() + 8 * (count_ + irelative_count_) : n * entry_size();
  }
  void update_size() { this->set_current_data_size(computed_size()); }

  Plt_kind_x86_64 kind_;
  const Plt_template_x86_64& form_;
  Output_layout* layout_;
  Rela_dyn_x86_64<size>* rela_;
  Rela_dyn_x86_64<size>* rela_tlsdesc_ = nullptr;
  Output_data_got<64, false>* got_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  // Ordinary entries, without the first one. In an update this is the base's entry count and does
  // not change.
  unsigned count_ = 0;
  // Stays 0 in an update, where IFUNC entries come from the same free list as the others.
  unsigned irelative_count_ = 0;
  // An offset in .got, not in the PLT; ~0u while no lazy TLS-descriptor entry is wanted.
  unsigned tlsdesc_got_offset_ = ~0u;
  // An update's free entries and jump slots.
  Update_plt_entries update_;
};

template <int size>
void Output_data_plt_x86_64<size>::do_write(Output_image_file* of) {
  const unsigned n = entry_size();
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_plt_->data_size());
  // Null when there are no IRELATIVE entries; the loop below touches it only for entries past
  // count_.
  unsigned char* irel_view =
      irelative_count_ != 0
          ? of->get_output_view(got_irelative_->offset(), got_irelative_->data_size())
          : nullptr;
  const uint64_t P = this->address(), G = got_plt_->address();
  // A 32-bit displacement to target from next; false when it does not fit.
  auto rel32 = [](unsigned char* p, uint64_t target, uint64_t next) {
    int64_t d = static_cast<int64_t>(target - next);
    // x32 addresses wrap at 2^32, so the distance is reduced to 32 bits with its sign. It then
    // fits by construction, and the range test below can fail only in 64-bit output.
    if constexpr (size == 32) d = static_cast<int32_t>(static_cast<uint32_t>(d));
    E::w32(p, static_cast<uint32_t>(d));
    return d >= INT32_MIN && d <= INT32_MAX;
  };
  // The first entry refers to the second and third .got.plt words, at G + 8 and G + 16, which the
  // loader fills for lazy binding.
  memcpy(view, form_.first, n);
  rel32(view + form_.first_a, G + 8, P + form_.first_a_next);
  rel32(view + form_.first_b, G + 16, P + form_.first_b_next);
  const uint64_t aplt = aplt_offset();
  // Ordinary entries come first, then the IRELATIVE ones, the same order that the address methods
  // assume. Entry i starts at n * (i + 1) because the first entry takes up one place.
  for (unsigned i = 0; i < count_ + irelative_count_; ++i) {
    const uint64_t p = uint64_t{n} * (i + 1);
    unsigned char* e = view + p;
    const bool irel = i >= count_;
    // Ordinary slots follow the three reserved words: entry 0 uses G + 24 and entry 2 uses G + 40.
    // IRELATIVE slots are numbered afresh from the start of their own space.
    const uint64_t slot = irel ? got_irelative_->address() + 8 * (i - count_) : G + 24 + 8 * i;
    memcpy(e, form_.entry, n);
    if (kind_ != PLT_BND && !rel32(e + form_.slot, slot, P + p + form_.slot_next) &&
        kind_ == PLT_STANDARD)
      link_error(_("PC-relative offset overflow in PLT entry %d"), static_cast<int>(i + 1));
    // The value pushed for the loader is the entry's place in .rela.plt. In a full link jump slots
    // are added in entry order, so it equals i. In an update relocations are added in whatever
    // order symbols are taken back or added, so the recorded index is used; a free entry has 0
    // there.
    E::w32(e + form_.index, is_fixed() ? update_.jump_slot(i) : i);
    rel32(e + form_.jump, P, P + p + form_.jump + 4);
    if (kind_ == PLT_BND) {
      // bnd jmp *slot(%rip); nop
      unsigned char* a = view + aplt + 8 * i;
      // The displacement is at byte 3 and the instruction ends at byte 7, hence the 3 and the 7 in
      // the call below. The last byte pads the entry to 8.
      memcpy(a, "\xf2\xff\x25\0\0\0\0\x90", 8);
      if (!rel32(a + 3, slot, P + aplt + 8 * i + 7))
        link_error(_("PC-relative offset overflow in APLT entry %d"), static_cast<int>(i + 1));
    }
    // The word first leads back to the entry's push; an IRELATIVE word is
    // set by its relocation.
    const uint64_t lazy = P + p + form_.lazy_offset;
    if (!irel) {
      // Catches a .got.plt whose size does not match the number of entries before the write leaves
      // the view. Three entries need 24 + 3 * 8 = 48 bytes.
      if (24 + 8 * uint64_t{i} + 8 > got_plt_->data_size()) vantor_fail("write");
      E::w64(got_view + 24 + 8 * i, lazy);
    } else {
      E::w64(irel_view + 8 * (i - count_), lazy);
    }
  }
  // This entry has the same two fields as the first entry, so it shares their offsets. Only the
  // second target differs: the reserved .got word in place of the third .got.plt word.
  if (has_tlsdesc_entry()) {
    const uint64_t p = tlsdesc_entry_offset();
    unsigned char* e = view + p;
    memcpy(e, form_.tlsdesc, n);
    rel32(e + form_.first_a, G + 8, P + p + form_.first_a_next);
    rel32(e + form_.first_b, got_->address() + tlsdesc_got_offset_, P + p + form_.first_b_next);
  }
}

// The state of one link. Sections are made on demand: got_section() makes .got and all parts of
// .got.plt, make_plt_section() the PLT, rela_dyn_section() the dynamic relocations. A Scanner per
// input section decides which entries exist, do_finalize_sections() closes the tables, and an
// Applier per section then writes values and instruction rewrites. The Applier creates no entries,
// so each decision it takes must match the Scanner's.
template <int size>
class Target_x86_64
    : public Rela_target_with_plt<size, false, No_field_sizes, Output_data_plt_x86_64<size>> {
  using Plt_base = Rela_target_with_plt<size, false, No_field_sizes, Output_data_plt_x86_64<size>>;

 protected:
  using Plt_base::plt_;
  using Plt_base::plt_section;

 public:
  using Address = typename Sized_target<size, false>::Address;
  using Context = typename Sized_target<size, false>::Context;
  using Object_type = typename Sized_target<size, false>::Object_type;
  using Any_relobj = typename Sized_target<size, false>::Any_relobj;
  using Got = Output_data_got<64, false>;
  using Plt = Output_data_plt_x86_64<size>;
  using Rela_dyn = Rela_dyn_x86_64<size>;

  Target_x86_64() : Target_x86_64(&x86_64_record<size, false>) {}

  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override {
    record_gc_references<size, false, true>(
        *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count,
        local_symbols, field_bytes, [](unsigned code) {
          return (x86_64_reloc_row(code).flags & X86_64_TAKES_ADDRESS) != 0;
        });
  }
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
  unsigned got_entry_count() const override {
    if (got_ == nullptr) return 0;
    // The count comes from the final size, so asking before the size is settled is an internal
    // error.
    if (!got_->is_data_size_valid()) vantor_fail("got_entry_count");
    return static_cast<unsigned>(got_->data_size() / 8);
  }
  // The PLT's first entry has the size of the others, so the first real entry starts one entry
  // size in. Without a PLT both this and plt_entry_size() are 0.
  unsigned first_plt_entry_offset() const override {
    return plt_ != nullptr ? plt_->entry_size() : 0;
  }
  unsigned plt_entry_size() const override { return plt_ != nullptr ? plt_->entry_size() : 0; }
  // x32 uses 8-byte GOT words as well, although its addresses have 4 bytes.
  unsigned got_slot_bytes() const override { return 8; }
  // The standard PLT only: the Native Client and BND forms keep other
  // tables an update does not patch.
  const Incremental_update_hooks* incremental_update_hooks() const override {
    return is_nacl_ || parameters->options().bndplt() ? nullptr
                                                       : x86_64_incremental_update_hooks(size);
  }
  Output_data_got_base* init_got_plt_for_update(Global_symbol_table* symtab,
                                                Output_layout* layout, unsigned got_count,
                                                unsigned plt_count) override;
  void reserve_local_got_entry(unsigned i, Any_relobj* object, unsigned index,
                               unsigned kind) override;
  void reserve_global_got_entry(unsigned i, Global_symbol* gsym, unsigned kind) override;
  void register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned j,
                                 Global_symbol* gsym) override;
  void emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* gsym, Output_section* os,
                       Address offset) override;
  void apply_relocation(const Context* context, Address r_offset, unsigned type, int64_t addend,
                        Global_symbol* gsym, unsigned char* view, Address view_address,
                        uint64_t view_size) override;

  // Reads the symbol index straight from a raw relocation entry. The 32-bit r_info is at byte 4
  // with the index in its upper 24 bits, so 0x0000050a means symbol 5. The 64-bit one is at byte 8
  // with the index in its upper 32 bits.
  unsigned reloc_symbol_of(const unsigned char* entry) const override {
    if constexpr (size == 32)
      return E::r32(entry + 4) >> 8;
    else
      return static_cast<unsigned>(E::r64(entry + 8) >> 32);
  }

 protected:
  explicit Target_x86_64(const Target_description* description)
      : Plt_base(description) {}

  void do_note_new_output_section(Output_section* os) override {
    if ((os->flags() & elf::SHF_X86_64_LARGE) != 0) os->set_is_large_section();
  }
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override;
  std::string do_code_fill(uint64_t length) const override { return x86_64_code_fill(length); }
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    return strcmp(s->name(), "__tls_get_addr") == 0;
  }
  bool do_supports_safe_icf() const override { return true; }
  uint64_t do_ehframe_datarel_base() const override {
    // The symbol is defined together with the GOT sections, so a caller needs one of them made
    // first; without it there is no base to return.
    if (global_offset_table_ == nullptr) vantor_fail("do_ehframe_datarel_base");
    return symbol_output_value(global_offset_table_);
  }
  // A GOT word of a static TLS symbol holds its offset from the thread
  // pointer.
  int64_t do_tls_offset_for_global(Global_symbol*, unsigned) const override {
    // On x86-64 the TLS block ends at the thread pointer, so offsets in it are negative. The
    // answer is -M and does not depend on the symbol. For a block with M = 32, a variable 8 bytes
    // into it lies at 8 - 32 = -24.
    return -static_cast<int64_t>(tls_block_size());
  }
  int64_t do_tls_offset_for_local(const Relobj*, unsigned, unsigned) const override {
    return -static_cast<int64_t>(tls_block_size());
  }
  void do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start, uint64_t length,
                             const unsigned char*, size_t, unsigned char* view,
                             uint64_t view_size, std::string* from, std::string* to) override {
    // cmp %fs:disp32, %rsp; lea disp32(%rsp), %r10 or %r11
    static const char* const loads[2][2] = {{"\x44\x8d\x94\x24", "\x44\x8d\x9c\x24"},
                                            {"\x4c\x8d\x94\x24", "\x4c\x8d\x9c\x24"}};
    // The two forms differ by the REX.W prefix byte, so the compare has 5 opcode bytes and 9 in
    // all for 64-bit code, and 4 and 8 for x32. The remaining 4 bytes are the displacement in
    // both.
    if constexpr (size == 64)
      x86_split_stack_prologue(*this, object, shndx, start, length, view, view_size,
                               "\x64\x48\x3b\x24\x25", 5, 9, loads[1], 4, from, to);
    else
      x86_split_stack_prologue(*this, object, shndx, start, length, view, view_size,
                               "\x64\x3b\x24\x25", 4, 8, loads[0], 4, from, to);
  }

 private:
  class Scanner;
  class Applier;

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // A .got offset as an offset from _GLOBAL_OFFSET_TABLE_, which need not
  // follow .got (with -z now .got is read-only after relocation).
  uint64_t got_relative(uint64_t got_offset) const {
    // .got may lie below .got.plt, in which case the unsigned result wraps around. Callers keep
    // its low 32 bits, which then read as the right negative displacement.
    if (got_ == nullptr || got_plt_ == nullptr) vantor_fail("got_relative");
    return got_->address() + got_offset - got_plt_->address();
  }
  // M: the size of the TLS block the thread pointer ends.
  uint64_t tls_block_size() const {
    // Needs tls_layout_, which the scan, the GOT set-up and the finalizing step all set. Without a
    // layout or a TLS segment the size is 0.
    Program_segment* tls = tls_layout_ != nullptr ? tls_layout_->tls_segment() : nullptr;
    if (tls == nullptr) return 0;
    uint64_t align = tls->maximum_alignment();
    uint64_t m = tls->memsz();
    // The block's end is aligned, so the size is rounded up to the segment's alignment, a power of
    // two: 0x14 bytes aligned to 8 give 0x18. An alignment of 0 or 1 needs no rounding and would
    // break the mask.
    return align > 1 ? (m + align - 1) & ~(align - 1) : m;
  }

  // The IRELATIVE list is made with .rela.dyn, right after it.
  Rela_dyn* rela_dyn_section(Output_layout* layout) {
    Rela_dyn* dyn = place_rela_dyn(layout, &rela_dyn_);
    place_rela_dyn_tail(layout, &rela_dyn_, &rela_irelative_);
    return dyn;
  }
  Rela_dyn* rela_irelative_section(Output_layout* layout) {
    // Makes .rela.dyn and its IRELATIVE tail if they are not there yet; without this call the
    // pointer returned could still be null.
    rela_dyn_section(layout);
    return rela_irelative_;
  }
  Plt* make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  Plt_kind_x86_64 plt_kind() const {
    // Native Client wins over the BND option, and the BND form exists for 64-bit output only; x32
    // with that option gets the standard PLT.
    return is_nacl_ ? PLT_NACL : size == 64 && parameters->options().bndplt() ? PLT_BND
                                                                               : PLT_STANDARD;
  }
  Plt* do_make_data_plt(Output_layout* layout, Got* got, Output_data_space* got_plt,
                        Output_data_space* got_irelative) {
    return new Plt(layout, got, got_plt, got_irelative, plt_kind());
  }
  Plt* do_make_data_plt_for_update(Output_layout* layout, Got* got, Output_data_space* got_plt,
                                   Output_data_space* got_irelative, unsigned n) {
    Plt* plt = do_make_data_plt(layout, got, got_plt, got_irelative);
    // The size has to be fixed before any entry is asked for, or the first ones would be numbered
    // and counted as in a full link.
    plt->fix_for_update(n);
    return plt;
  }
  // The PLT's unwind information, its place in .plt and .rela.plt's link
  // to it.
  void place_plt_section(Output_layout* layout);
  void define_global_offset_table(Global_symbol_table* symtab) {
    // Placed at offset 0 of .got.plt, the origin from which GOT-relative values count. got_plt_
    // must exist by now. The symbol is local and hidden, so other modules keep their own.
    global_offset_table_ = symtab->define_in_output_data(
        "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0, 0, elf::STT_OBJECT,
        elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  }
  // .rela.dyn of an update, which init_got_plt_for_update made.
  Rela_dyn* existing_rela_dyn(const char* who) const {
    // Fails instead of making the section: an update has to have run init_got_plt_for_update()
    // before it reserves anything.
    if (rela_dyn_ == nullptr) vantor_fail(who);
    return rela_dyn_;
  }
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                      Relobj* object, unsigned index);
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object);
  // The PLT with its lazy TLS-descriptor entry.
  Plt* reserve_tlsdesc_entry(Global_symbol_table* symtab, Output_layout* layout) {
    // Makes sure the PLT exists first; the caller gets it back to add the descriptor's relocation
    // through rela_tlsdesc().
    Plt* plt = make_plt_section(symtab, layout);
    plt->reserve_tlsdesc_entry();
    return plt;
  }
  void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout) {
    // The qualified name is needed: this method hides the namespace function of the same name. The
    // flag carries over from one call to the next, as many descriptor relocations ask for the
    // symbol.
    vantor::define_tls_module_base(symtab, layout, &tls_module_base_defined_);
  }

  // Null until something needs a GOT. Once set, the three .got.plt parts and _GLOBAL_OFFSET_TABLE_
  // exist too, since both functions that set it make them together.
  Got* got_ = nullptr;
  // An update's PLT keeps the base's size.
  bool update_plt_ = false;
 protected:
  bool is_nacl_ = false;

 private:
  Output_data_space* got_plt_ = nullptr;
  // The words of IRELATIVE entries, kept apart from got_plt_ so that ordinary slots stay in step
  // with their entries. It has size 0 in an update.
  Output_data_space* got_irelative_ = nullptr;
  // TLS descriptor pairs. They are part of .got.plt and not of .got, so their addresses must be
  // computed from this object.
  Got* got_tlsdesc_ = nullptr;
  bool tls_module_base_defined_ = false;
  Rela_dyn* rela_dyn_ = nullptr;
  Rela_dyn* rela_irelative_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, false> copy_relocs_{elf::R_X86_64_COPY};
  // The pair that local-dynamic accesses of the whole output share; ~0u until the first one asks.
  unsigned got_mod_index_offset_ = ~0u;
  Global_symbol* global_offset_table_ = nullptr;
  // Kept so that tls_block_size() can find the TLS segment while relocations are applied, when no
  // layout is passed in.
  Output_layout* tls_layout_ = nullptr;
};

template <int size>
class Target_x86_64_nacl : public Target_x86_64<size> {
 public:
  // The flag is set in the body, after the base constructor has run, so that constructor sees it
  // as false. plt_kind() and incremental_update_hooks() read it later.
  Target_x86_64_nacl() : Target_x86_64<size>(&x86_64_record<size, true>) { this->is_nacl_ = true; }

 protected:
  // Fills with one-byte nops and has no jump over a long gap, so any byte of the gap is the start
  // of an instruction and none crosses a bundle boundary.
  std::string do_code_fill(uint64_t length) const override { return std::string(length, '\x90'); }
};

// ---------------------------------------------------------------- GOT

template <int size>
typename Target_x86_64<size>::Got* Target_x86_64<size>::got_section(Global_symbol_table* symtab,
                                                                     Output_layout* layout) {
  // Scanning code calls this freely, often just to make sure the section exists; later calls
  // return the same object.
  if (got_ != nullptr) return got_;
  tls_layout_ = layout;
  // .got is read-only once relocated; .got.plt too when everything is bound
  // at load.
  const bool now = parameters->options().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_,
                                    now ? SO_RELRO : SO_RELRO_LAST, true);
  // .got.plt starts with three reserved words; GOT-relative values count
  // from there.
  const Section_order_class order = now ? SO_RELRO : SO_DATA_FIRST;
  got_plt_ = new Output_data_got_plt_x86(symtab, 8);
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, order, now);
  // The three parts of .got.plt are placed with the same flags and order: reserved words and
  // ordinary slots, then IRELATIVE words, then TLS descriptors. Each keeps offsets from its own
  // start, so one part can grow during the scan without changing offsets already given out in
  // another.
  got_irelative_ = new Output_data_space(8, "** GOT IRELATIVE PLT");
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    now);
  got_tlsdesc_ = new Got();
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_, order,
                                    now);
  // Has to follow the creation of got_plt_, which the symbol is defined in.
  define_global_offset_table(symtab);
  return got_;
}

template <int size>
typename Target_x86_64<size>::Plt* Target_x86_64<size>::make_plt_section(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ != nullptr) return plt_;
  if (update_plt_) {
    plt_ = do_make_data_plt_for_update(layout, got_, got_plt_, got_irelative_, 0);
  } else {
    // Must come first: it sets got_plt_ and got_irelative_, which the PLT constructor stores as
    // they are. In an update they were made beforehand.
    Got* got = got_section(symtab, layout);
    plt_ = do_make_data_plt(layout, got, got_plt_, got_irelative_);
  }
  place_plt_section(layout);
  return plt_;
}

template <int size>
void Target_x86_64<size>::place_plt_section(Output_layout* layout) {
  if (parameters->options().jex_generated_unwind_info()) {
    // The frame grows by the pushes of the entry and the first entry; the
    // expression tells an entry's push from its jump by the place in it.
    static const unsigned char cie[16] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x78, 0x10, 0x01,
                                          0x1b, 0x0c, 0x07, 0x08, 0x90, 0x01, 0x00, 0x00};
    static const unsigned char fde[3][32] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f,
         0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f, 0x1a, 0x3b, 0x2a, 0x33, 0x24, 0x22, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x4a, 0x0f,
         0x0b, 0x77, 0x08, 0x80, 0x00, 0x3f, 0x1a, 0x35, 0x2a, 0x33, 0x24, 0x22, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0e, 0x10, 0x46, 0x0e, 0x18, 0x7a, 0x0f,
         0x0d, 0x77, 0x08, 0x80, 0x00, 0x08, 0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x33, 0x24, 0x22, 0, 0}};
    // The description is picked by the PLT kind, so the three rows above follow the order of
    // Plt_kind_x86_64 just as the templates do.
    layout->add_plt_unwind_info(plt_, cie, sizeof cie, fde[plt_kind()], 32);
  }
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  Output_section* rela_plt = plt_->rela_plt()->output_section();
  // The section header of .rela.plt names the section its relocations apply to. Either section can
  // be missing from the layout's answer, and then there is nothing to link. An earlier link to
  // another section means that two PLTs share the relocations, which is an internal error.
  if (os != nullptr && rela_plt != nullptr) {
    if (rela_plt->info_section() != nullptr && rela_plt->info_section() != os)
      vantor_fail("make_plt_section");
    rela_plt->set_info_section(os);
  }
}

template <int size>
void Target_x86_64<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                         Global_symbol* gsym) {
  // Many relocations can refer to one function; the first makes the entry and the rest stop here.
  if (gsym->has_plt_offset()) return;
  make_plt_section(symtab, layout)->add_entry(rela_irelative_section(layout), gsym);
}

template <int size>
unsigned Target_x86_64<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                                         Output_layout* layout, Relobj* object,
                                                         unsigned index) {
  // Unlike make_plt_entry this makes a new entry at each call. The Scanner checks
  // has_local_plt_entry() beforehand and stores the returned offset afterwards.
  return make_plt_section(symtab, layout)
      ->add_local_ifunc_entry(rela_irelative_section(layout), object, index);
}

template <int size>
unsigned Target_x86_64<size>::got_mod_index_entry(Global_symbol_table* symtab,
                                                  Output_layout* layout, Relobj* object) {
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  Got* got = got_section(symtab, layout);
  // One pair: an update's GOT gives out adjacent free words for it.
  unsigned offset = got->add_constant_pair(0, 0);
  // The relocation is against local symbol 0, that is, no symbol, so the loader stores the number
  // of this very module. The second word stays 0: the sequence yields the start of the module's
  // TLS block, and each variable's own offset is added by the code. Any object can therefore be
  // the one that asks first.
  rela_dyn_section(layout)->add_for_local(object, 0, elf::R_X86_64_DTPMOD64, got, offset, 0);
  got_mod_index_offset_ = offset;
  return offset;
}

template <int size>
void Target_x86_64<size>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                               Global_symbol_table* symtab) {
  // Set here as well for links in which no scan or GOT has set it.
  tls_layout_ = layout;
  layout->add_target_dynamic_tags(false, got_plt_, plt_ != nullptr ? plt_->rela_plt() : nullptr,
                                  rela_dyn_, true, false);
  // Relocations that were saved in case their symbol got a copy are now turned into dynamic ones
  // where still needed. Saving them already made .rela.dyn, so the list passed to the dynamic tags
  // above is the one they go into.
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (plt_ != nullptr && plt_->has_tlsdesc_entry() && !parameters->doing_static_link()) {
    // Where the loader's lazy descriptor resolution starts.
    layout->add_target_dynamic_address(elf::DT_TLSDESC_PLT, plt_, plt_->tlsdesc_entry_offset());
    layout->add_target_dynamic_address(elf::DT_TLSDESC_GOT, got_, plt_->tlsdesc_got_offset());
  }
  if (parameters->doing_static_link()) {
    // A static program has no loader to apply these. The start symbol is at the beginning of the
    // list and the end symbol, by its one differing flag, at the end. With no such relocations the
    // range is defined as empty, so that start code which refers to the symbols still links.
    if (rela_irelative_ != nullptr && rela_irelative_->current_data_size() != 0) {
      // The start code applies the IRELATIVE relocations between these.
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED,
                                    rela_irelative_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED,
                                    rela_irelative_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, true, true);
    } else {
      symtab->define_empty_iplt_range(true, layout->has_sections_clause());
    }
  }
}

// ---------------------------------------------------------------- update

template <int size>
Output_data_got_base* Target_x86_64<size>::init_got_plt_for_update(Global_symbol_table* symtab,
                                                                   Output_layout* layout,
                                                                   unsigned got_count,
                                                                   unsigned plt_count) {
  // Must run before anything asks for a GOT, as a GOT made by got_section() would not have the
  // base's size.
  if (got_ != nullptr) vantor_fail("init_got_plt_for_update");
  tls_layout_ = layout;
  // The base's sizes; .got.plt stays outside the RELRO segment, whose
  // extent the base fixed.
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // Both tables get the base's sizes up front. For a base with 2 PLT entries .got.plt has (2 + 3)
  // * 8 = 40 bytes, the three reserved words included.
  got_ = new Got(uint64_t{got_count} * 8);
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, SO_RELRO_LAST, true);
  got_plt_ = new Output_data_got_plt_x86(symtab, 8, 8 * (uint64_t{plt_count} + 3));
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_,
                                    SO_DATA_FIRST, false);
  define_global_offset_table(symtab);
  // The descriptor and IRELATIVE parts exist but have no room. Other code can still use the
  // pointers, while an update puts IFUNC slots among the ordinary ones.
  got_tlsdesc_ = new Got(0);
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_,
                                    SO_DATA_FIRST, false);
  got_irelative_ = new Output_data_space(0, 8, "** GOT IRELATIVE PLT");
  got_irelative_->fix_data_size();
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_,
                                    SO_DATA_FIRST, false);
  // A base without a PLT gets none unless a new entry asks for one (which
  // then finds no room in it).
  update_plt_ = true;
  if (plt_count != 0) {
    plt_ = do_make_data_plt_for_update(layout, got_, got_plt_, got_irelative_, plt_count);
    place_plt_section(layout);
  }
  // Made now because the reserving methods use existing_rela_dyn(), which fails when the section
  // is missing.
  rela_dyn_section(layout);
  return got_;
}

namespace {

// A positional list: the types for a relative word, a symbol's address, a thread-pointer offset, a
// module number and an offset in a module's block. Local and global reservations share it.
constexpr Kept_got_types x86_64_kept_got_types = {elf::R_X86_64_RELATIVE, elf::R_X86_64_GLOB_DAT,
                                                   elf::R_X86_64_TPOFF64, elf::R_X86_64_DTPMOD64,
                                                   elf::R_X86_64_DTPOFF64};

}  // namespace

template <int size>
void Target_x86_64<size>::reserve_local_got_entry(unsigned i, Any_relobj* object,
                                                  unsigned index, unsigned kind) {
  if (got_ == nullptr) vantor_fail("reserve_local_got_entry");
  if (keep_local_got_word(got_, existing_rela_dyn("reserve_local_got_entry"),
                          x86_64_kept_got_types, i, object, index, kind,
                          "reserve_local_got_entry"))
    return;
  // Reached for kinds that the shared helper did not handle. A local descriptor ends the link with
  // a message to the user; anything else means the kind itself is wrong.
  if (kind == GOT_TLS_DESC)
    link_fatal("%s", _("TLS_DESC not yet supported for incremental linking"));
  vantor_fail("reserve_local_got_entry");
}

template <int size>
void Target_x86_64<size>::reserve_global_got_entry(unsigned i, Global_symbol* gsym,
                                                   unsigned kind) {
  if (got_ == nullptr) vantor_fail("reserve_global_got_entry");
  Rela_dyn* rela_dyn = existing_rela_dyn("reserve_global_got_entry");
  // Tells the helper whether this link settles the symbol's value or the loader has to look it up
  // by name.
  const bool resolves_here =
      !gsym->is_undefined() && !gsym->is_from_dynobj() && !gsym->is_preemptible();
  if (keep_global_got_word(got_, rela_dyn, x86_64_kept_got_types, i, gsym, kind, resolves_here,
                           "reserve_global_got_entry"))
    return;
  // A descriptor is a pair, so word i + 1 must exist too: in a GOT of 10 words, i = 9 is refused.
  // One TLSDESC relocation at word i serves both words.
  if (kind != GOT_TLS_DESC || i + 1 >= got_->num_entries()) vantor_fail("reserve_global_got_entry");
  got_->claim_got_slot(i + 1);
  rela_dyn->add_for_global(gsym, elf::R_X86_64_TLSDESC, got_, i * 8, 0);
}

template <int size>
void Target_x86_64<size>::register_global_plt_entry(Global_symbol_table*, Output_layout* layout,
                                                    unsigned j, Global_symbol* gsym) {
  // The PLT comes from init_got_plt_for_update(), so a null pointer means a call out of order or a
  // base without a PLT. A symbol that already has an entry must not take a second.
  if (plt_ == nullptr || gsym->has_plt_offset()) vantor_fail("register_global_plt_entry");
  plt_->take_back_entry(rela_irelative_section(layout), j, gsym);
}

template <int size>
void Target_x86_64<size>::emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* gsym,
                                          Output_section* os, Address offset) {
  get_sized_symbol<size>(gsym);
  copy_relocs_.define_copied_symbol(symtab, gsym, os, offset, existing_rela_dyn("emit_copy_reloc"));
}

template <int size>
void Target_x86_64<size>::apply_relocation(const Context* context, Address r_offset,
                                           unsigned type, int64_t addend, Global_symbol* gsym,
                                           unsigned char* view, Address view_address,
                                           uint64_t view_size) {
  elf::Rel rel;
  Local_symbol_value<size> value;
  // Packs the separate arguments into the relocation and symbol value that the ordinary path
  // expects, so an update and a full link share Applier::relocate().
  make_reapplied_reloc(r_offset, type, addend, gsym, &rel, &value);
  // The place is code when the output section at the view's address is.
  const bool executable =
      (reapplied_view_flags(context->layout, view_address) & elf::SHF_EXECINSTR) != 0;
  Applier applier(this, context, view, view_size, executable, true);
  // There is no index for a single relocation; relocate() leaves that parameter unused, so the
  // placeholder has no effect.
  applier.relocate(~size_t{0}, rel, r_offset, gsym, &value,
                   static_cast<Address>(view_address + r_offset));
  // A rewritten general- or local-dynamic sequence expects the relocation of its call next. Here
  // just one relocation is applied, so such a rewrite is reported as an error.
  if (applier.skip_pending()) link_error("%s", _("missing expected TLS relocation"));
}

// ---------------------------------------------------------------- scanning

template <int size>
class Target_x86_64<size>::Scanner {
 public:
  Scanner(Target_x86_64* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), output_section_(os) {}

  // The section's bytes before a GOT load, read when first asked.
  unsigned char byte_before(uint64_t offset, unsigned n) {
    // Most sections never ask, so the contents are fetched at the first call and kept for the rest
    // of the section.
    if (contents_ == nullptr) {
      section_size_ = object_->elf_reader().section_size(data_shndx_);
      contents_ = object_->section_bytes(data_shndx_, &section_size_, true);
    }
    // A position outside the section yields 0, which matches none of the opcodes the callers test
    // for, so the relocation gets a plain GOT entry. For offset 1 and n = 2 the first test stops
    // the subtraction from wrapping.
    if (offset < n || offset - n >= section_size_) return 0;
    return contents_[offset - n];
  }

  void local(const elf::Rel& rel, const Local_symbol_value<size>& lv, bool is_section);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  Rela_dyn* rela_dyn() { return target_->rela_dyn_section(layout_); }
  // Reports once per Scanner, and so once per scanned section, to keep one file compiled without
  // -fPIC from flooding the output.
  void check_non_pic(unsigned code) {
    if (issued_non_pic_error_) return;
    object_->report_error(_("requires dynamic %s reloc against a local symbol or one defined "
                            "here, which may overflow at runtime; recompile with -fPIC"),
                          x86_64_reloc_name(code));
    issued_non_pic_error_ = true;
  }
  Target_x86_64* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* output_section_;
  const unsigned char* contents_ = nullptr;
  uint64_t section_size_ = 0;
  bool issued_non_pic_error_ = false;
};

template <int size>
void Target_x86_64<size>::Scanner::local(const elf::Rel& rel, const Local_symbol_value<size>& lv,
                                         bool is_section) {
  using namespace elf;
  unsigned code = rel.r_type;
  const X86_64_reloc_row& row = x86_64_reloc_row(code);
  const bool pic = position_independent();
  const bool shared = parameters->options().shared();
  const unsigned index = rel.r_sym;
  // Reaching an IFUNC symbol means going through its PLT entry, so the first reference makes one.
  // Rows without reference flags need no address. The offset must be stored right away:
  // has_local_plt_entry() is what keeps the next reference from making another.
  if (lv.is_ifunc_symbol() && row.refs != 0 && !object_->has_local_plt_entry(index)) {
    unsigned offset = target_->make_local_ifunc_plt_entry(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, offset);
  }
  switch (row.scan) {
    // A local symbol keeps its distance from the place wherever the output is loaded, so
    // PC-relative fields and direct calls need nothing from the loader.
    case X86_64_SCAN_NONE: case X86_64_SCAN_PCREL: case X86_64_SCAN_PLT:
      break;
    case X86_64_SCAN_ABS:
      // With a fixed load address the value is known now and is simply written later.
      if (!pic) break;
      if (row.dynamic != X86_64_DYNAMIC_RELATIVE) {
        check_non_pic(code);
        break;
      }
      // The loader adds the load address to the link-time address, so no symbol has to be named.
      // For an IFUNC symbol it calls that address and stores the result instead.
      rela_dyn()->add_local_symbolless(object_, index, lv.is_ifunc_symbol() ? R_X86_64_IRELATIVE
                                                                             : R_X86_64_RELATIVE,
                                       output_section_, data_shndx_, rel.r_offset,
                                       static_cast<typename Rela_dyn::Address>(rel.r_addend));
      break;
    case X86_64_SCAN_GOT_BASE: case X86_64_SCAN_PLTOFF:
      // The value counts from the GOT's origin, so the section must exist even if it ends up with
      // no entries.
      target_->got_section(symtab_, layout_);
      break;
    case X86_64_SCAN_GOT_LOAD:
      // A load of the address becomes a lea and needs no GOT entry.
      if (rel.r_offset >= 2 && byte_before(rel.r_offset, 2) == 0x8b && !lv.is_ifunc_symbol()) {
        // The Applier rewrites a local load under the same two conditions, opcode 0x8b and no
        // IFUNC. They must stay the same: if the scan left out an entry that the Applier then
        // needed, its lookup would find none.
        target_->got_section(symtab_, layout_);
        break;
      }
      [[fallthrough]];
    case X86_64_SCAN_GOT: {
      Got* got = target_->got_section(symtab_, layout_);
      bool added = lv.is_ifunc_symbol() ? got->add_plt_entry_for_local(object_, index, GOT_PLAIN)
                                        : got->add_entry_for_local(object_, index, GOT_PLAIN);
      // `added` is false when an earlier relocation already made the entry, so the word gets one
      // RELATIVE relocation however often it is used.
      if (added && pic && !lv.is_ifunc_symbol())
        rela_dyn()->add_local_symbolless(object_, index, R_X86_64_RELATIVE, got,
                                         object_->local_got_offset(index, GOT_PLAIN, 0), 0);
      break;
    }
    case X86_64_SCAN_TLS: {
      // A local symbol is final in anything but a shared object, so initial exec is not an answer
      // here: an access becomes local exec or stays as written.
      Tls_relax relax = optimize_tls_reloc(!shared, row.tls);
      if (row.tls == X86_64_TLS_IE || row.tls == X86_64_TLS_LE) layout_->set_has_static_tls();
      // Local exec needs no GOT entry. This covers all the access kinds outside a shared object,
      // so the rest of the case deals with shared objects.
      if (relax == TLS_TO_LOCAL_EXEC) break;
      if (is_section && row.tls != X86_64_TLS_LD && row.tls != X86_64_TLS_DTPOFF) {
        // The loader cannot be asked for a section's thread-pointer offset.
        object_->report_error(_("TLS relocation %s against section symbol %u in a shared object"),
                              x86_64_reloc_name(code), index);
        break;
      }
      Got* got = target_->got_section(symtab_, layout_);
      switch (row.tls) {
        case X86_64_TLS_DESC: {
          target_->define_tls_module_base(symtab_, layout_);
          Plt* plt = target_->reserve_tlsdesc_entry(symtab_, layout_);
          // Several relocations can refer to one descriptor. The break leaves the inner switch
          // with the existing pair in use.
          if (object_->local_has_got_entry(index, GOT_TLS_DESC, 0)) break;
          // The loader's resolver fills the pair; the relocation's addend
          // is the symbol's offset in the TLS block.
          unsigned off = target_->got_tlsdesc_->add_constant_pair(0, 0);
          object_->set_local_got_offset(index, GOT_TLS_DESC, off, 0);
          plt->rela_tlsdesc()->add_local_symbolless(object_, index, R_X86_64_TLSDESC,
                                                    target_->got_tlsdesc_, off, 0);
          break;
        }
        // This relocation marks the call that belongs to a descriptor; the entry is made for the
        // TLS_DESC relocation of the same sequence.
        case X86_64_TLS_DESC_CALL: break;
        case X86_64_TLS_GD:
          if (!object_->local_has_got_entry(index, GOT_MODULE_PAIR, 0)) {
            // The pair is the module number and the offset in its TLS block. The loader supplies
            // the first through DTPMOD64. The second is known at link time for a local symbol, so
            // the zero is replaced by an entry for the symbol. With off = 32 the pair is words 4
            // and 5, and word 32 / 8 + 1 = 5 is the one replaced.
            unsigned off = got->add_constant_pair(0, 0);
            object_->set_local_got_offset(index, GOT_MODULE_PAIR, off, 0);
            rela_dyn()->add_for_local(object_, 0, R_X86_64_DTPMOD64, got, off, 0);
            got->replace_got_entry(off / 8 + 1, Got_entry(object_, index, false));
          }
          break;
        case X86_64_TLS_LD: target_->got_mod_index_entry(symtab_, layout_, object_); break;
        case X86_64_TLS_IE:
          if (!object_->local_has_got_entry(index, GOT_TP_OFFSET, 0)) {
            // One word for the offset from the thread pointer, which the loader writes because it
            // decides where a shared object's block goes.
            unsigned off = got->add_constant(0);
            object_->set_local_got_offset(index, GOT_TP_OFFSET, off, 0);
            rela_dyn()->add_local_symbolless(object_, index, R_X86_64_TPOFF64, got, off, 0);
          }
          break;
        // The code has the thread-pointer offset built in, which cannot be known for a shared
        // object.
        case X86_64_TLS_LE:
          object_->report_error(_("TLS relocation %s against local symbol %u in a shared object"),
                                x86_64_reloc_name(code), index);
          break;
        case X86_64_TLS_DTPOFF: break;
        default: vantor_fail("local");
      }
      break;
    }
    // These types are for the loader and have no meaning in an input object.
    case X86_64_SCAN_OUTPUT_ONLY:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      break;
    default:
      link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(),
                 code);
      break;
  }
}

template <int size>
void Target_x86_64<size>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  using namespace elf;
  unsigned code = rel.r_type;
  const X86_64_reloc_row& row = x86_64_reloc_row(code);
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  // Code can name the GOT's symbol without any GOT relocation. The symbol is defined along with
  // the section, so the reference itself has to cause its creation.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  const int flags = row.refs;
  // The entry is made before the switch, so the cases below can refer to it. A TLS reference to a
  // function makes no sense and is reported, yet scanning goes on to find further errors.
  if (gsym->type() == STT_ZOV_IFUNC && flags != 0) {
    if ((flags & 4) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 code);
    else
      target_->make_plt_entry(symtab_, layout_, gsym);
  }
  auto typed = [&](Address a) { return static_cast<typename Rela_dyn::Address>(a); };
  // Either gives the symbol a copy in this program or saves the relocation until the end, when
  // do_finalize_sections() emits what is left.
  auto copy_or_save = [&]() {
    target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                             output_section_, code, rel.r_offset, rel.r_addend,
                                             rela_dyn());
  };
  switch (row.scan) {
    case X86_64_SCAN_NONE:
      break;
    case X86_64_SCAN_ABS: {
      // A function of a shared object whose address an executable takes is
      // its PLT entry.
      if (gsym->is_from_dynobj() && gsym->type() == STT_FUNC && !options.shared()) {
        target_->make_plt_entry(symtab_, layout_, gsym);
        // The PLT entry becomes the function's address for the whole process: the dynamic symbol
        // carries it, so a shared library that compares function pointers sees the same value.
        gsym->set_needs_dynsym_value();
      }
      if (!gsym->requires_dynamic_reloc(flags)) break;
      // A position-dependent program can copy a shared library's variable into its own data and
      // then use a fixed address. Position-independent output leaves the word to the loader
      // instead.
      if (!pic && gsym->could_need_copy_reloc()) {
        copy_or_save();
        break;
      }
      // A symbol settled here needs no lookup by name, just the load address added. IFUNC symbols
      // go to the separate IRELATIVE list, which follows the other entries of .rela.dyn.
      if (row.dynamic == X86_64_DYNAMIC_RELATIVE && is_local_definition(gsym)) {
        if (gsym->type() == STT_ZOV_IFUNC)
          target_->rela_irelative_section(layout_)->add_global_symbolless(
              gsym, R_X86_64_IRELATIVE, output_section_, object_, data_shndx_, rel.r_offset,
              typed(rel.r_addend));
        else
          rela_dyn()->add_relative_for_global(gsym, R_X86_64_RELATIVE, output_section_, object_,
                                              data_shndx_, rel.r_offset, typed(rel.r_addend),
                                              false);
        break;
      }
      if (row.dynamic == X86_64_DYNAMIC_NON_PIC) check_non_pic(code);
      rela_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_, rel.r_offset,
                                 typed(rel.r_addend));
      break;
    }
    case X86_64_SCAN_PCREL: {
      if (gsym->is_from_dynobj() && gsym->type() == STT_FUNC && !options.shared())
        target_->make_plt_entry(symtab_, layout_, gsym);
      if (!gsym->requires_dynamic_reloc(flags)) break;
      // Unlike the absolute case this tests shared() and not position independence: a PIE has a
      // PC-relative field in its code as well, which can reach a copy in the program but not a
      // variable in a distant library.
      if (!options.shared() && gsym->could_need_copy_reloc()) {
        copy_or_save();
        break;
      }
      if (row.dynamic == X86_64_DYNAMIC_NON_PIC) check_non_pic(code);
      rela_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_, rel.r_offset,
                                 typed(rel.r_addend));
      break;
    }
    case X86_64_SCAN_PLT: case X86_64_SCAN_PLTOFF:
      // Three cases need no entry and are reached directly: a value known now, a symbol left
      // undefined in an executable, and a definition that cannot be preempted. What remains may be
      // bound to another module at run time.
      if (gsym->value_known_at_link_time()) break;
      if (gsym->is_undefined() && !options.shared() && !gsym->is_from_dynobj()) break;
      if (!is_local_definition(gsym)) target_->make_plt_entry(symtab_, layout_, gsym);
      break;
    case X86_64_SCAN_GOT_BASE:
      target_->got_section(symtab_, layout_);
      break;
    case X86_64_SCAN_GOT_LOAD: {
      // The same conditions as `rewritable` in Applier::relocate(), followed by the same opcode
      // tests. If one side changes alone, the Applier either looks for an entry that was not made
      // or leaves one unused.
      if (rel.r_offset >= 2 && gsym->type() != STT_ZOV_IFUNC && is_local_definition(gsym) &&
          gsym->origin() == ORIGIN_OBJECT && strcmp(gsym->name(), "_DYNAMIC") != 0 &&
          !(options.shared() && gsym->visibility() == STV_PROTECTED)) {
        unsigned char op = byte_before(rel.r_offset, 2);
        unsigned char modrm = byte_before(rel.r_offset, 1);
        // Byte 0x15 after opcode 0xff is the call through the GOT and 0x25 the jump; other
        // instructions with that opcode keep their GOT entry.
        if (op == 0x8b || ((row.flags & X86_64_RELAX_BRANCH) != 0 && op == 0xff &&
                           (modrm == 0x15 || modrm == 0x25))) {
          target_->got_section(symtab_, layout_);
          break;
        }
      }
      [[fallthrough]];
    }
    case X86_64_SCAN_GOT: {
      Got* got = target_->got_section(symtab_, layout_);
      bool ifunc = gsym->type() == STT_ZOV_IFUNC;
      // The word is filled during the link and needs no relocation, in contrast to the two ways
      // below.
      if (gsym->value_known_at_link_time()) {
        if (ifunc)
          got->add_plt_entry_for_global(gsym, GOT_PLAIN);
        else
          got->add_entry_for_global(gsym, GOT_PLAIN);
        break;
      }
      bool preempt = gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible();
      // GLOB_DAT makes the loader look the symbol up by name and store what it finds. An IFUNC
      // symbol in position-independent output takes this way even when defined here.
      if (preempt || (ifunc && pic)) {
        got->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, rela_dyn(), R_X86_64_GLOB_DAT);
        break;
      }
      bool added = ifunc ? got->add_plt_entry_for_global(gsym, GOT_PLAIN)
                         : got->add_entry_for_global(gsym, GOT_PLAIN);
      // Defined here but loaded at an unknown address: the word holds the link-time address and
      // the loader adds the load address, once per word.
      if (added)
        rela_dyn()->add_relative_for_global(gsym, R_X86_64_RELATIVE, got,
                                            gsym->got_offset(GOT_PLAIN), 0, false);
      break;
    }
    case X86_64_SCAN_TLS: {
      // The Applier computes the same value for a global symbol, so both choose the same model.
      const bool is_final = gsym->value_known_at_link_time();
      Tls_relax relax = optimize_tls_reloc(is_final, row.tls);
      if (row.tls == X86_64_TLS_IE || row.tls == X86_64_TLS_LE) layout_->set_has_static_tls();
      if (relax == TLS_TO_LOCAL_EXEC) break;
      Got* got = target_->got_section(symtab_, layout_);
      if (row.tls == X86_64_TLS_DESC) target_->define_tls_module_base(symtab_, layout_);
      switch (row.tls) {
        case X86_64_TLS_GD:
        case X86_64_TLS_DESC:
        case X86_64_TLS_DESC_CALL:
          // The access now reads a single thread-pointer offset from the GOT in place of a pair.
          // That offset is fixed at program start, so the output must be marked as using static
          // TLS.
          if (relax == TLS_TO_INITIAL_EXEC) {
            layout_->set_has_static_tls();
            got->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(),
                                                 R_X86_64_TPOFF64);
          } else if (row.tls == X86_64_TLS_GD) {
            // Both words need the loader: the module and the offset in its block depend on which
            // definition it picks.
            got->add_pair_for_global_with_relocs(gsym, GOT_MODULE_PAIR, rela_dyn(),
                                                 R_X86_64_DTPMOD64, R_X86_64_DTPOFF64);
          } else if (row.tls == X86_64_TLS_DESC) {
            Plt* plt = target_->reserve_tlsdesc_entry(symtab_, layout_);
            // The 0 stands for no relocation on the second word; the TLSDESC relocation on the
            // first covers the pair.
            target_->got_tlsdesc_->add_pair_for_global_with_relocs(
                gsym, GOT_TLS_DESC, plt->rela_tlsdesc(), R_X86_64_TLSDESC, 0);
          }
          break;
        case X86_64_TLS_LD: target_->got_mod_index_entry(symtab_, layout_, object_); break;
        case X86_64_TLS_IE:
          got->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(), R_X86_64_TPOFF64);
          break;
        case X86_64_TLS_LE:
          rela_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_,
                                     rel.r_offset, typed(rel.r_addend));
          break;
        default: break;
      }
      break;
    }
    case X86_64_SCAN_OUTPUT_ONLY:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      break;
    default:
      link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
                 code, gsym->readable_name().c_str());
      break;
  }
}

template <int size>
void Target_x86_64<size>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                      Object_type* object, unsigned data_shndx, unsigned sh_type,
                                      const unsigned char* relocs, size_t reloc_count,
                                      Output_section* output_section,
                                      bool needs_special_offset_handling,
                                      size_t local_symbol_count,
                                      const unsigned char* local_symbols) {
  // Addends are read from the relocation entries, which SHT_REL sections do not have.
  if (sh_type == elf::SHT_REL) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  tls_layout_ = layout;
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  // The walker reads the entries and sorts them into local and global ones. For a local one the
  // symbol's type tells whether it stands for a whole section, which matters for TLS.
  scan_reloc_records<size, false, true>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned, bool) {
        scanner.local(rel, object->local_symbol(rel.r_sym),
                      elf::elf_st_type(sym.st_info) == elf::STT_SECTION);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) { scanner.global(rel, gsym); });
}

// ---------------------------------------------------------------- applying


template <int size>
class Target_x86_64<size>::Applier {
 public:
  // `reapplying`: the view holds what a link already wrote there, and an
  // update applies a relocation once more (its symbol changed).
  Applier(Target_x86_64* target, const Context* context, unsigned char* view,
          uint64_t view_size, bool executable_section, bool reapplying = false)
      : target_(target), context_(context), object_(context->object), view_(view),
        view_size_(view_size), executable_section_(executable_section), reapplying_(reapplying) {}

  // False only for the call of a rewritten TLS sequence, which is left out.
  bool relocate(size_t index, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                const Local_symbol_value<size>* psymval, Address P);
  // True after the last relocation means that a rewritten TLS sequence did not get the relocation
  // for its call.
  bool skip_pending() const { return skip_call_; }

 private:
  std::string where(uint64_t offset) const { return context_->describe_location(offset); }
  void error_at(uint64_t offset, const char* format, unsigned code) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), format, code);
  }
  void overflow(uint64_t offset, const elf::Rel& rel, const Global_symbol* gsym) {
    std::string w = where(offset);
    if (gsym != nullptr && gsym->is_defined() && gsym->origin() == ORIGIN_OBJECT &&
        gsym->object() != nullptr)
      link_error_at_location(w.c_str(), _("relocation overflow: reference to '%s' defined in %s"),
                             gsym->name(), gsym->object()->name().c_str());
    else if (gsym != nullptr)
      link_error_at_location(w.c_str(), _("relocation overflow: reference to '%s'"),
                             gsym->name());
    else
      link_error_at_location(w.c_str(), _("relocation overflow: reference to local symbol %u in %s"),
                             rel.r_sym, object_->name().c_str());
  }
  // The place lies `before` bytes after the section's start at least and
  // `after` bytes before its end.
  bool in_range(uint64_t offset, uint64_t before, uint64_t after) const {
    // The size comparison comes before the subtraction, which would otherwise wrap for an offset
    // past the end. In a view of 20 bytes, offset 12 has 8 bytes left, so a request for 12 after
    // it fails.
    return offset >= before && offset <= view_size_ && view_size_ - offset >= after;
  }
  // A load, call or jump through the GOT that a link rewrote to reach its
  // symbol directly gets back the form the compiler wrote, so that it is
  // rewritten or not as the symbol is now.  A lea whose displacement
  // reaches the symbol's GOT word (`got_word_disp`, when it has one) is one
  // the compiler wrote: it takes the word's address and stays.
  void restore_got_instruction(const X86_64_reloc_row& row, uint64_t offset,
                               std::optional<uint32_t> got_word_disp) {
    const bool branch = (row.flags & X86_64_RELAX_BRANCH) != 0;
    // The opcode and ModRM bytes lie right before the field; the caller has made sure that the
    // offset is at least 2. Only these bytes are put back. The field itself, including the nop of
    // a rewritten jump, is written afresh by whatever form relocate() chooses next.
    unsigned char& op = view_[offset - 2];
    unsigned char& modrm = view_[offset - 1];
    if (op == 0x8d) {
      if (!got_word_disp || !in_range(offset, 2, 4) ||
          E::r32(view_ + offset) != *got_word_disp)
        op = 0x8b;  // lea x(%rip): mov x@GOTPCREL(%rip)
    } else if (branch && op == 0x67 && modrm == 0xe8) {
      op = 0xff;  // addr32 call x: call *x@GOTPCREL(%rip)
      modrm = 0x15;
    } else if (branch && op == 0xe9 && in_range(offset, 2, 4) &&
               view_[offset + 3] == 0x90) {
      op = 0xff;  // jmp x; nop: jmp *x@GOTPCREL(%rip)
      modrm = 0x25;
    }
  }
  bool bytes_are(uint64_t at, const char* bytes, unsigned n) const {
    // Compares only when all n bytes lie in the view, so a sequence cut off by the section's end
    // counts as different.
    return at <= view_size_ && view_size_ - at >= n && memcmp(view_ + at, bytes, n) == 0;
  }
  void relocate_tls(const elf::Rel& rel, const X86_64_reloc_row& row, uint64_t offset,
                    const Global_symbol* gsym, const Local_symbol_value<size>* psymval,
                    Address P);
  uint64_t got_entry(const elf::Rel& rel, const Global_symbol* gsym, unsigned kind) const {
    // The entry's offset in its own section. TLS descriptors use this form because they are in
    // got_tlsdesc_, while got_relative_entry() assumes an entry in .got.
    return scanned_got_offset(context_, rel, gsym, kind, x86_64_reloc_name(rel.r_type));
  }
  // G: the entry's place from the GOT's origin.
  uint64_t got_relative_entry(const elf::Rel& rel, const Global_symbol* gsym,
                              unsigned kind) const {
    return scanned_got_entry_from_origin(context_, rel, gsym, kind, target_->got_,
                                         target_->got_plt_, x86_64_reloc_name(rel.r_type));
  }

  Target_x86_64* target_;
  const Context* context_;
  Object_type* object_;
  unsigned char* view_;
  uint64_t view_size_;
  bool executable_section_;
  bool reapplying_;
  // Set when a general- or local-dynamic sequence was rewritten. The new code covers the call as
  // well, so the call's relocation, which comes next, must not be applied over it.
  bool skip_call_ = false;
};

template <int size>
bool Target_x86_64<size>::Applier::relocate(size_t, const elf::Rel& rel, uint64_t offset,
                                            const Global_symbol* gsym,
                                            const Local_symbol_value<size>* psymval, Address P) {
  using namespace elf;
  unsigned code = rel.r_type;
  const X86_64_reloc_row& row = x86_64_reloc_row(code);
  if (skip_call_) {
    // Cleared before the check, so a missing call is reported once. The unexpected relocation is
    // then applied normally.
    skip_call_ = false;
    if ((row.flags & X86_64_TLS_CALL) != 0 && gsym != nullptr &&
        strcmp(gsym->name(), "__tls_get_addr") == 0)
      return false;
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("missing expected TLS relocation"));
  }
  const unsigned width = row.width;
  // Checked in two steps so that an offset past the end does not wrap the subtraction. Rows of
  // width 0 pass; the TLS code checks the bytes it touches by itself.
  if (width > 0 && (offset > view_size_ || view_size_ - offset < width)) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return true;
  }
  unsigned char* place = view_ + offset;
  const int64_t A = rel.r_addend;
  // A symbol reached through its PLT entry; a GOT load that reaches its
  // symbol directly reaches the symbol itself.
  Local_symbol_value<size> plt_value;
  if (gsym != nullptr && gsym->has_plt_offset() && row.scan != X86_64_SCAN_GOT_LOAD &&
      gsym->should_use_plt_offset(row.refs)) {
    // From here on the symbol's value is the PLT entry, so all value formulas below work without
    // knowing about it. plt_value lives as long as this call, which is as long as psymval is used.
    plt_value.set_output_value(static_cast<Address>(target_->do_plt_address_for_global(gsym)));
    psymval = &plt_value;
  } else if (gsym == nullptr && psymval->is_ifunc_symbol() &&
             object_->has_local_plt_entry(rel.r_sym)) {
    plt_value.set_output_value(
        static_cast<Address>(target_->do_plt_address_for_local(object_, rel.r_sym)));
    psymval = &plt_value;
  }
  auto value = [&](int64_t addend) -> Address {
    return psymval->output_value(object_, static_cast<Address>(addend));
  };
  auto got_org = [&]() -> Address {
    return scanned_got_origin(context_, rel, target_->got_plt_, x86_64_reloc_name(rel.r_type));
  };
  auto G = [&](unsigned kind) -> Address {
    return static_cast<Address>(got_relative_entry(rel, gsym, kind));
  };
  // The value in the row's field, then its check: `bits` as stored,
  // `sv` and `uv` as the check reads it.
  auto store = [&](uint64_t bits, int64_t sv, uint64_t uv) __attribute__((always_inline)) {
    // The field is written first and checked afterwards, so an overflow is reported but leaves the
    // truncated value in place.
    switch (width) {
      case 1: *place = static_cast<unsigned char>(bits); break;
      case 2: E::w16(place, static_cast<uint16_t>(bits)); break;
      case 4: E::w32(place, static_cast<uint32_t>(bits)); break;
      default: E::w64(place, bits); break;
    }
    const unsigned bits_wide = width * 8;
    // A 64-bit field holds any value, and the shifts below would be undefined for 64 bits.
    if (row.check == X86_64_CHECK_NONE || bits_wide >= 64) return;
    // For an 8-bit field the signed check accepts -128 to 127, the unsigned one 0 to 255, and the
    // remaining kind -128 to 255.
    const int64_t smin = -(int64_t{1} << (bits_wide - 1));
    const int64_t smax = (int64_t{1} << (bits_wide - 1)) - 1;
    const int64_t umax = (int64_t{1} << bits_wide) - 1;
    bool fits = true;
    if (row.check == X86_64_CHECK_SIGNED)
      fits = sv >= smin && sv <= smax;
    else if (row.check == X86_64_CHECK_UNSIGNED)
      fits = (uv >> bits_wide) == 0;
    else
      fits = sv >= smin && sv <= umax;
    if (!fits) overflow(offset, rel, gsym);
  };
  auto put = [&](Address v) __attribute__((always_inline)) {
    // Address has 32 bits in x32, so the check gets both readings: 0xfffffff0 is -16 for a signed
    // check and 4294967280 for an unsigned one.
    store(uint64_t{v}, static_cast<std::make_signed_t<Address>>(v), uint64_t{v});
  };
  // S + A - P.  x32 checks it on zero-extended addresses, except where an
  // addend of -1 to -8, the field's distance to the end of its
  // instruction (from which the displacement counts), takes a symbol
  // below 0: an undefined weak one, or an absolute 0 or 2, is reached at
  // its own value.
  auto pc32 = [&](Address s_plus_a, int64_t addend) __attribute__((always_inline)) -> int64_t {
    if constexpr (size == 64) {
      return static_cast<int64_t>(s_plus_a - P);
    } else {
      // Take an undefined weak symbol at 0 with addend -4 and P = 0x400100. The 32-bit sum is
      // 0xfffffffc, and zero-extended it would give a distance of 0xffbffefc, which overflows. As
      // 0 is less than 4, the target is taken as -4 and the distance is -0x400104, which fits.
      int64_t target = static_cast<int64_t>(uint64_t{s_plus_a});
      const uint64_t s = uint32_t{static_cast<Address>(s_plus_a - static_cast<Address>(addend))};
      if (addend < 0 && addend >= -8 && s < static_cast<uint64_t>(-addend))
        target = static_cast<int64_t>(s) + addend;
      return target - static_cast<int64_t>(uint64_t{P});
    }
  };
  auto put_pc32 = [&](Address s_plus_a, int64_t addend) {
    const int64_t v = pc32(s_plus_a, addend);
    E::w32(place, static_cast<uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) overflow(offset, rel, gsym);
  };
  if (row.scan == X86_64_SCAN_GOT_LOAD && offset >= 2) {
    // A load from the GOT of the address of a symbol defined here becomes
    // a lea of the symbol; with the row's branch rewrite, a call or jump
    // through the GOT one to the symbol.
    if (reapplying_) {
      // The displacement a lea would have if it took the address of the symbol's GOT word.
      // restore_got_instruction() compares it with what is in the view to tell such a lea from one
      // made by an earlier rewrite.
      std::optional<uint32_t> got_word;
      if (gsym != nullptr && gsym->has_got_offset(GOT_PLAIN))
        got_word = static_cast<uint32_t>(got_org() + G(GOT_PLAIN) + A - P);
      restore_got_instruction(row, offset, got_word);
    }
    const bool shared = parameters->options().shared();
    const bool branch = (row.flags & X86_64_RELAX_BRANCH) != 0;
    unsigned char& op = view_[offset - 2];
    unsigned char& modrm = view_[offset - 1];
    // Must agree with the conditions in Scanner::local() and Scanner::global(), since the scan
    // made no GOT entry when they held.
    bool rewritable =
        gsym != nullptr
            ? is_local_definition(gsym) && gsym->type() != STT_ZOV_IFUNC &&
                  gsym->origin() == ORIGIN_OBJECT && strcmp(gsym->name(), "_DYNAMIC") != 0 &&
                  !(shared && gsym->visibility() == STV_PROTECTED)
            : !psymval->is_ifunc_symbol();
    if (rewritable && op == 0x8b) {
      // Changing mov to lea keeps the registers and the length. The instruction now computes the
      // address it used to load, so the field gets the distance to the symbol itself.
      op = 0x8d;
      put_pc32(value(A), A);
      return true;
    }
    // Branches are rewritten for global symbols only, because the scan of local symbols tests for
    // the load alone and makes a GOT entry for a branch.
    if (rewritable && gsym != nullptr && branch && op == 0xff &&
        (modrm == 0x15 || modrm == 0x25)) {
      if (modrm == 0x15) {
        // call *x@GOTPCREL(%rip) -> addr32 call x
        op = 0x67;
        modrm = 0xe8;
        put_pc32(value(A), A);
      } else {
        // jmp *x@GOTPCREL(%rip) -> jmp x; nop
        if (!in_range(offset, 2, 4)) vantor_fail("relocate");
        // The direct jump is one byte shorter, so opcode and field both start one byte earlier and
        // a nop fills the last byte.
        op = 0xe9;
        // The displacement now counts from one byte earlier, so it grows by 1. With A = -4 the
        // original counts from offset + 4, while the new jump ends at offset + 3.
        int64_t d = static_cast<int64_t>(static_cast<std::make_signed_t<Address>>(
                        value(A) - P)) + 1;
        E::w32(view_ + offset - 1, static_cast<uint32_t>(d));
        view_[offset + 3] = 0x90;
        if (d < INT32_MIN || d > INT32_MAX) overflow(offset, rel, gsym);
      }
      return true;
    }
  }
  switch (row.value) {
    case X86_64_VALUE_NONE: return true;
    case X86_64_VALUE_S_A: put(value(A)); return true;
    case X86_64_VALUE_S_A_P: put(static_cast<Address>(value(A) - P)); return true;
    case X86_64_VALUE_BRANCH: {
      // A negative addend, such as the usual -4, is the distance to the end of the instruction and
      // not a place inside the symbol's section, so it is added after the symbol's address is
      // found. Other addends take part in finding it.
      const int64_t v = pc32(A < 0 ? static_cast<Address>(value(0) + A) : value(A), A);
      store(static_cast<uint64_t>(v), v, static_cast<uint64_t>(v));
      return true;
    }
    case X86_64_VALUE_GOTPC32: {
      // The addend passed on is 0, which turns off the special case for symbols near address 0:
      // the GOT's origin is an ordinary address.
      const int64_t v = pc32(static_cast<Address>(got_org() + A), 0);
      store(static_cast<uint64_t>(v), v, static_cast<uint64_t>(v));
      return true;
    }
    case X86_64_VALUE_GOTOFF: put(static_cast<Address>(value(0) + A - got_org())); return true;
    case X86_64_VALUE_GOTPC: put(static_cast<Address>(got_org() + A - P)); return true;
    // The entry's offset from the GOT origin, without any PC; GOT_PCREL below adds the origin and
    // subtracts P.
    case X86_64_VALUE_G_A: put(static_cast<Address>(G(GOT_PLAIN) + A)); return true;
    case X86_64_VALUE_GOT_PCREL:
      put(static_cast<Address>(got_org() + G(GOT_PLAIN) + A - P));
      return true;
    case X86_64_VALUE_PLTOFF: put(static_cast<Address>(value(A) - got_org())); return true;
    case X86_64_VALUE_TLS: relocate_tls(rel, row, offset, gsym, psymval, P); return true;
    default:
      error_at(offset, row.scan == X86_64_SCAN_OUTPUT_ONLY ? _("unexpected reloc %u in object file")
                                                           : _("unsupported reloc %u"),
               code);
      return true;
  }
}

template <int size>
void Target_x86_64<size>::Applier::relocate_tls(const elf::Rel& rel,
                                                const X86_64_reloc_row& row, uint64_t offset,
                                                const Global_symbol* gsym,
                                                const Local_symbol_value<size>* psymval,
                                                Address P) {
  using namespace elf;
  unsigned code = rel.r_type;
  // For a local symbol this matches the !shared that Scanner::local() passes, so both arrive at
  // the same model.
  bool is_final = gsym != nullptr ? gsym->value_known_at_link_time()
                                  : !parameters->options().shared();
  Tls_relax relax = optimize_tls_reloc(is_final, row.tls);
  const int64_t A = rel.r_addend;
  // For a TLS symbol this is the offset in the TLS block, not an address; subtracting M turns it
  // into an offset from the thread pointer.
  const Address S0 = psymval->output_value(object_, 0);
  const uint64_t M = target_->tls_block_size();
  unsigned char* v = view_;
  auto need_tls = [&]() { return tls_segment_or_report(context_, rel, gsym); };
  auto out_of_range = [&]() {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("TLS relocation out of range"));
  };
  auto bad_insn = [&]() {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", _("TLS relocation against invalid instruction"));
  };
  // With S0 = 8, A = 0 and M = 32 this is 0xffffffe8, that is -24. The addend is included, which
  // suits the plain local-exec field; the rewritten sequences leave it out.
  const uint32_t tpoff = static_cast<uint32_t>(uint64_t{S0} + static_cast<uint64_t>(A) - M);
  auto got_org = [&]() -> Address {
    return scanned_got_origin(context_, rel, target_->got_plt_, x86_64_reloc_name(rel.r_type));
  };
  auto G = [&](unsigned kind) -> Address {
    return static_cast<Address>(got_relative_entry(rel, gsym, kind));
  };
  // A sequence outside code keeps its form, but the scan, which does not
  // look at section flags, made no GOT entry for it.
  auto has_entry = [&](unsigned kind) {
    return gsym != nullptr ? gsym->has_got_offset(kind)
                           : object_->local_has_got_entry(rel.r_sym, kind, 0);
  };
  // Reports the relocation and tells the caller to stop. Without this the lookup of an entry that
  // was not made would follow.
  auto kept_without_entry = [&](bool has) {
    if (has) return false;
    error_at(offset, _("unsupported reloc %u"), code);
    return true;
  };
  switch (row.tls) {
    case X86_64_TLS_GD:
      if (relax == TLS_NONE || !executable_section_) {
        if (kept_without_entry(has_entry(GOT_MODULE_PAIR))) return;
        E::w32(v + offset, static_cast<uint32_t>(got_org() + G(GOT_MODULE_PAIR) + A - P));
        return;
      }
      if (relax == TLS_TO_INITIAL_EXEC) {
        // The whole sequence is replaced, so its full extent must lie in the view: 4 bytes before
        // the field (3 in x32), the field, and 8 bytes of call after it.
        if (size == 64 ? !in_range(offset, 4, 12) : !in_range(offset, 3, 12)) {
          out_of_range();
          return;
        }
        if constexpr (size == 64)
          memcpy(v + offset - 4, "\x64\x48\x8b\x04\x25\x00\x00\x00\x00\x48\x03\x05", 12);
        else
          memcpy(v + offset - 3, "\x64\x8b\x04\x25\x00\x00\x00\x00\x48\x03\x05", 11);
        // The new code has its field 8 bytes after the old one, so P grows by 8 and the
        // displacement shrinks by the same. The addend still fits, because both fields end their
        // instruction.
        E::w32(v + offset + 8,
               static_cast<uint32_t>(got_org() + G(GOT_TP_OFFSET) + A - P - 8));
        skip_call_ = true;
        return;
      }
      if (!need_tls()) return;
      if (size == 64 ? !in_range(offset, 4, 12) : !in_range(offset, 3, 12)) {
        out_of_range();
        return;
      }
      // The address load and the start of the call must be what the ABI prescribes, in the direct
      // or the indirect form; the rewrite is valid for nothing else.
      if (!(size == 64 ? bytes_are(offset - 4, "\x66\x48\x8d\x3d", 4)
                       : bytes_are(offset - 3, "\x48\x8d\x3d", 3)) ||
          !(bytes_are(offset + 4, "\x66\x66\x48\xe8", 4) || bytes_are(offset + 4, "\x66\x48\xff", 3)))
        bad_insn();
      if constexpr (size == 64)
        memcpy(v + offset - 4, "\x64\x48\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80", 12);
      else
        memcpy(v + offset - 3, "\x64\x8b\x04\x25\x00\x00\x00\x00\x48\x8d\x80", 11);
      // The addend is left out: it corrected a PC-relative field, and the new field is a plain
      // constant added to the thread pointer.
      E::w32(v + offset + 8, static_cast<uint32_t>(uint64_t{S0} - M));
      skip_call_ = true;
      return;
    case X86_64_TLS_LD: {
      // Data and debug sections keep the pair's address, because there are no instructions to
      // rewrite.
      if (relax != TLS_TO_LOCAL_EXEC || !executable_section_) {
        if (kept_without_entry(target_->got_mod_index_offset_ != ~0u)) return;
        E::w32(v + offset, static_cast<uint32_t>(got_org() +
                                                 target_->got_relative(target_->got_mod_index_offset_) +
                                                 A - P));
        return;
      }
      if (!need_tls()) return;
      // The indirect call through the GOT is one byte longer than the direct one, so the sequence
      // has 10 bytes after the start of the field instead of 9. The replacements below are 13 and
      // 12 bytes long, 3 of them before the field, and so fill it exactly.
      bool indirect = offset <= view_size_ && view_size_ - offset > 4 && v[offset + 4] == 0xff;
      if (!in_range(offset, 3, indirect ? 10 : 9)) {
        out_of_range();
        return;
      }
      if (!bytes_are(offset - 3, "\x48\x8d\x3d", 3) || (v[offset + 4] != 0xe8 && !indirect))
        bad_insn();
      if constexpr (size == 64) {
        if (indirect)
          memcpy(v + offset - 3, "\x66\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00", 13);
        else
          memcpy(v + offset - 3, "\x66\x66\x66\x64\x48\x8b\x04\x25\x00\x00\x00\x00", 12);
      } else {
        if (indirect)
          memcpy(v + offset - 3, "\x66\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00", 13);
        else
          memcpy(v + offset - 3, "\x0f\x1f\x40\x00\x64\x8b\x04\x25\x00\x00\x00\x00", 12);
      }
      skip_call_ = true;
      return;
    }
    case X86_64_TLS_DTPOFF: {
      uint64_t value = uint64_t{S0} + static_cast<uint64_t>(A);
      // In code the preceding sequence was rewritten to yield the thread pointer instead of the
      // block's start, so M is subtracted: 8 becomes 8 - 32 = -24. Other sections, such as debug
      // information, still want the offset in the block.
      if (relax == TLS_TO_LOCAL_EXEC && executable_section_) {
        if (!need_tls()) return;
        value -= M;
      }
      // The type exists in a 4-byte and an 8-byte form. x32 computes in 32 bits, so its 8-byte
      // form has zeros in the upper half.
      if (row.width == 4)
        E::w32(v + offset, static_cast<uint32_t>(value));
      else
        E::w64(v + offset, size == 64 ? value : uint64_t{static_cast<uint32_t>(value)});
      return;
    }
    case X86_64_TLS_IE: {
      // An undefined symbol in an executable, such as a weak one, may come without any TLS
      // segment. Its value is used as it is, and need_tls() is not asked.
      bool undefined_exec = gsym != nullptr && gsym->is_undefined() &&
                            !parameters->options().shared() && !parameters->options().relocatable();
      if (relax != TLS_TO_LOCAL_EXEC && !undefined_exec) {
        E::w32(v + offset, static_cast<uint32_t>(got_org() + G(GOT_TP_OFFSET) + A - P));
        return;
      }
      if (!undefined_exec && !need_tls()) return;
      if (!in_range(offset, 3, 4)) {
        out_of_range();
        return;
      }
      unsigned char& prefix = v[offset - 3];
      unsigned char& op = v[offset - 2];
      unsigned char& modrm = v[offset - 1];
      // The register number from the ModRM byte, without the high bit that the prefix holds for r8
      // to r15.
      unsigned r = (modrm >> 3) & 7;
      if (op == 0x8b) {
        // The register moves from the reg field to the r/m field, so its high bit moves from REX.R
        // to REX.B. Loading r12, 4c 8b 25 has r = 4 and becomes 49 c7 c4, a move of a constant to
        // r12.
        if (prefix == 0x4c) prefix = 0x49;
        if (size == 32 && prefix == 0x44) prefix = 0x41;
        op = 0xc7;
        modrm = static_cast<unsigned char>(0xc0 | r);
      } else if (r == 4) {
        if (prefix == 0x4c) prefix = 0x49;
        if (size == 32 && prefix == 0x44) prefix = 0x41;
        op = 0x81;
        modrm = 0xc4;
      } else {
        // The lea names the register twice, as base and as destination, so both REX.R and REX.B
        // are needed: 0x4c becomes 0x4d. For r = 3 the ModRM byte is 0x80 | 0x18 | 3 = 0x9b.
        if (prefix == 0x4c) prefix = 0x4d;
        if (size == 32 && prefix == 0x44) prefix = 0x45;
        op = 0x8d;
        modrm = static_cast<unsigned char>(0x80 | (r << 3) | r);
      }
      // The addend only aimed the load at its field.
      E::w32(v + offset, static_cast<uint32_t>(undefined_exec ? uint64_t{S0} : uint64_t{S0} - M));
      return;
    }
    case X86_64_TLS_LE:
      // In a shared object the loader writes it.
      if (parameters->options().shared()) return;
      if (!need_tls()) return;
      // The addend counts here, because the field is a constant and the addend selects a place
      // inside the variable.
      E::w32(v + offset, tpoff);
      return;
    case X86_64_TLS_DESC:
      if (relax == TLS_NONE || !executable_section_) {
        if (target_->got_tlsdesc_ == nullptr || kept_without_entry(has_entry(GOT_TLS_DESC))) return;
        // Descriptors lie in their own part of .got.plt, so the address is built from that part
        // and not from the GOT's origin and a .got entry.
        Address desc = static_cast<Address>(target_->got_tlsdesc_->address() +
                                            got_entry(rel, gsym, GOT_TLS_DESC));
        E::w32(v + offset, static_cast<uint32_t>(desc + A - P));
        return;
      }
      if (relax == TLS_TO_LOCAL_EXEC && !need_tls()) return;
      if (!in_range(offset, 3, 4)) {
        out_of_range();
        return;
      }
      // leaq x@tlsdesc(%rip), %rax
      if (!bytes_are(offset - 2, "\x8d\x05", 2) || (v[offset - 3] != 0x48 && v[offset - 3] != 0x40))
        bad_insn();
      // The lea has the same length as both replacements, so nothing around it moves. For local
      // exec the field becomes a constant, and the addend, which aimed the PC-relative form, is
      // dropped.
      if (relax == TLS_TO_LOCAL_EXEC) {
        // movq $tpoff, %rax
        v[offset - 2] = 0xc7;
        v[offset - 1] = 0xc0;
        E::w32(v + offset, static_cast<uint32_t>(uint64_t{S0} - M));
      } else {
        // movq x@gottpoff(%rip), %rax
        v[offset - 2] = 0x8b;
        // Just the opcode changes: the ModRM byte still means a PC-relative operand and rax, so
        // the addend keeps its role.
        E::w32(v + offset, static_cast<uint32_t>(got_org() + G(GOT_TP_OFFSET) + A - P));
      }
      return;
    case X86_64_TLS_DESC_CALL:
      if (relax == TLS_NONE || !executable_section_) return;
      if (!in_range(offset, 0, 2)) {
        out_of_range();
        return;
      }
      // The two-byte call through rax is replaced by a two-byte nop: the rewritten load before it
      // has already put the offset in rax. TLS_DESC and this relocation must choose the same
      // model, which they do because both go through the same case of optimize_tls_reloc().
      if (!bytes_are(offset, "\xff\x10", 2)) bad_insn();
      v[offset] = 0x66;
      v[offset + 1] = 0x90;
      return;
    default: break;
  }
  // The scan reported the model it could not make.
  if (parameters->errors()->error_count() == 0)
    error_at(offset, row.tls == X86_64_TLS_IE ? _("unsupported reloc type %u")
                                              : _("unsupported reloc %u"),
             code);
}

template <int size>
void Target_x86_64<size>::relocate_section(const Context* context, unsigned sh_type,
                                           const unsigned char* relocs, size_t reloc_count,
                                           Output_section* output_section, bool needs_special_offset_handling,
                                           unsigned char* view, Address view_address,
                                           uint64_t view_size,
                                           const Reloc_symbol_overrides* overrides) {
  // Addends come with the entries, so other section types are refused; a type the helper did not
  // report is an internal error.
  if (sh_type != elf::SHT_RELA) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  using Records = elf::Records<size, false>;
  // Decides whether TLS sequences may be rewritten. It comes from the input section's header, and
  // a missing header counts as not executable.
  const bool executable_section =
      context->data_shdr != nullptr &&
      (Records::shdr(context->data_shdr).sh_flags & elf::SHF_EXECINSTR) != 0;
  // One Applier serves the whole section because skip_call_ carries over from a TLS relocation to
  // the next one. The relocations must therefore be applied in the order of the section.
  Applier applier(this, context, view, view_size, executable_section);
  relocate_reloc_records<size, false, true>(
      context, relocs, reloc_count, needs_special_offset_handling, overrides,
      [&](size_t i, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
          const Local_symbol_value<size>* psymval, bool discarded) {
        // The scan made no GOT entry for a symbol that is gone.
        if (discarded && (x86_64_reloc_row(rel.r_type).flags & X86_64_GOT_WORD) != 0)
          return false;
        // The answer is passed on to the walker: false means the relocation was swallowed by a
        // rewritten TLS sequence.
        return applier.relocate(i, rel, offset, gsym, psymval,
                                static_cast<Address>(view_address + offset));
      });
  // The section ended right after a rewritten sequence, without the relocation of its call.
  if (applier.skip_pending()) link_error("%s", _("missing expected TLS relocation"));
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size>
class Target_selector_x86_64 : public Target_selector_freebsd {
 public:
  Target_selector_x86_64()
      : Target_selector_freebsd(elf::EM_X86_64, size, false,
                                size == 64 ? "elf64-x86-64" : "elf32-x86-64",
                                size == 64 ? "elf64-x86-64-freebsd" : "elf32-x86-64-freebsd",
                                size == 64 ? "elf_x86_64" : "elf32_x86_64") {}

 protected:
  // Makes a new target with its own GOT and PLT state.
  Target* do_create_target() override { return new Target_x86_64<size>; }
};

template <int size>
class Target_selector_x86_64_nacl
    : public Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>> {
 public:
  Target_selector_x86_64_nacl()
      : Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>>(
            "x86-64", size == 64 ? "elf64-x86-64-nacl" : "elf32-x86-64-nacl",
            size == 64 ? "elf_x86_64_nacl" : "elf32_x86_64_nacl") {}
};

// The x32 selector registers last and is asked first.
Target_selector_x86_64_nacl<64> target_selector_x86_64;
// Within one file objects are constructed in the order of their definitions, so the order of these
// two lines is the order of registration.
Target_selector_x86_64_nacl<32> target_selector_x32;

}  // namespace

// Compiles all members for both sizes here, including those that nothing in the selectors uses.
template class Target_x86_64<64>;
template class Target_x86_64<32>;

}  // namespace vantor
