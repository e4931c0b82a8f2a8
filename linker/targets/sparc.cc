// The SPARC back end: descriptions and selectors, the input header flags,
// register declarations, the GOT and PLT, the relocation scan and apply
// with the TLS model changes and the call/restore folding of --relax.
#include "sparc.h"

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "copy_relocs.h"
#include "diagnostics.h"
#include "gc_relocs.h"
#include "got.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output.h"
#include "output_reloc.h"
#include "reloc_symbol.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target.h"
#include "threads.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

using namespace sparc;

// Both word sizes share one record and differ in a few values chosen at compile time. With size 64
// the machine is EM_SPARCV9 and the text address 0x100000; with size 32 they are EM_SPARC and
// 0x10000. makes_own_symbols is set for 64-bit links alone, matching make_symbol, which handles
// register declarations under the same condition.
template <int size>
constexpr Target_description make_sparc_description() {
  return Target_description{
      .address_size = size,
      .big_endian = true,
      .elf_machine = size == 64 ? elf::EM_SPARCV9 : elf::EM_SPARC,
      .makes_own_symbols = size == 64,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = size == 64 ? "/usr/lib/sparcv9/ld.so.1" : "/usr/lib/ld.so.1",
      .default_text_address = size == 64 ? 0x100000u : 0x10000u,
      .default_max_page_size = 0x10000u,
      .default_common_page_size = 0x2000u,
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

// The target's constructor hands the address of this record to its base class, so it has to be an
// object with static storage and not a temporary returned by make_sparc_description.
template <int size>
constexpr Target_description sparc_record = make_sparc_description<size>();

// GOT entry kinds.
enum : unsigned { GOT_PLAIN = 0, GOT_TP_OFFSET = 1, GOT_MODULE_PAIR = 2 };

// TLS model changes.
enum Tls_change { TLS_KEEP = 0, TLS_TO_LE = 2, TLS_TO_IE = 3 };

// Reference kinds of each type 0-88.
enum : uint8_t { REF_ABS = 1, REF_REL = 2, REF_TLS = 4, REF_CALL = 8 };

// Builds the table at compile time, indexed by relocation number. A number that no loop below sets
// keeps 0, which reference_flags reports as no kind of reference; the IFUNC check then asks for no
// PLT entry.
constexpr std::array<uint8_t, 89> make_reference_flags() {
  std::array<uint8_t, 89> f{};
  for (unsigned t : {1, 2, 3, 9, 12, 13, 14, 15, 23, 30, 31, 32, 33, 34, 35, 36, 43, 44, 45, 48,
                     49, 50, 51, 52, 54, 55, 82, 83, 84, 85})
    f[t] = REF_ABS;
  for (unsigned t : {4, 5, 6, 7, 8, 16, 17, 37, 38, 39, 40, 41, 46, 88}) f[t] = REF_REL;
  for (unsigned t : {24, 25, 26, 29, 47}) f[t] = REF_ABS | REF_CALL;
  for (unsigned t : {18, 27, 28}) f[t] = REF_REL | REF_CALL;
  // The TLS types form one unbroken run, 56 to 73, and get a kind of their own so that
  // ifunc_reference_needs_plt can reject them for IFUNC symbols.
  for (unsigned t = 56; t <= 73; ++t) f[t] = REF_TLS;
  return f;
}
constexpr std::array<uint8_t, 89> reference_flags_table = make_reference_flags();

// Numbers past the table, from 89 up, give 0 instead of reading out of bounds. Callers pass the
// low byte of r_type, so values up to 255 do arrive here.
int reference_flags(unsigned type) {
  return type < reference_flags_table.size() ? reference_flags_table[type] : 0;
}

bool is_shared() { return parameters->options().shared(); }
bool is_pic_output() { return parameters->options().shared() || parameters->options().pie(); }

// Decides how a TLS access is rewritten. The scan and relocate_record both call it and must pass
// the same notion of final, because the scan reserves GOT entries by the answer and the apply step
// looks them up by it. For example, general dynamic in an executable gives TLS_TO_LE for a final
// symbol, needing no GOT word, and TLS_TO_IE otherwise, needing one thread-pointer offset.
int optimize_tls_reloc(bool final, unsigned type) {
  // A shared object keeps the model its code was compiled for, since the later rules count on the
  // output being the executable.
  if (is_shared()) return TLS_KEEP;
  if (type >= R_SPARC_TLS_GD_HI22 && type <= R_SPARC_TLS_GD_CALL)
    return final ? TLS_TO_LE : TLS_TO_IE;
  // Local dynamic needs no look at final: the module that owns the symbol is the executable
  // itself, so its offset from the thread pointer is fixed by this link.
  if (type >= R_SPARC_TLS_LDM_HI22 && type <= R_SPARC_TLS_LDO_ADD) return TLS_TO_LE;
  if (type >= R_SPARC_TLS_IE_HI22 && type <= R_SPARC_TLS_IE_ADD)
    return final ? TLS_TO_LE : TLS_KEEP;
  if (type == R_SPARC_TLS_LE_HIX22 || type == R_SPARC_TLS_LE_LOX10) return TLS_KEEP;
  // Reached by a type outside the TLS access range, which callers have to filter out before
  // asking.
  vantor_fail("optimize_tls_reloc");
}

// Types the dynamic loader takes from a shared object or PIE.
template <int size>
bool loader_accepts(unsigned t) {
  // The numbers accepted for both word sizes come first; the lines after add those tied to one
  // size, such as 75, 77 and 79 for 64-bit against 74, 76 and 78 for 32-bit. check_non_pic turns a
  // false answer into an error telling the user to recompile.
  if (t <= 7 || t == 9 || t == 12 || (t >= 19 && t <= 23) || t == 55 || t == 72 || t == 73 ||
      t == 248 || t == 249)
    return true;
  if constexpr (size == 64)
    return (t >= 32 && t <= 36) || (t >= 50 && t <= 52) || t == 54 || t == 75 || t == 77 ||
           t == 79 || t == 85;
  return t == 74 || t == 76 || t == 78;
}

// The bytes a relocation of the type touches at its offset.
unsigned reloc_field_bytes(unsigned type) {
  // This width does double duty: relocate_record uses it for the bounds check before touching the
  // view and for the count of bytes to clear in references to discarded sections. Types that patch
  // an instruction fall to the default of 4, one SPARC instruction word.
  switch (type) {
    case R_SPARC_NONE: case R_SPARC_REGISTER: case R_SPARC_ZOV_VTINHERIT:
    case R_SPARC_ZOV_VTENTRY:
      return 0;
    case R_SPARC_8: case R_SPARC_DISP8: return 1;
    case R_SPARC_16: case R_SPARC_UA16: case R_SPARC_DISP16: return 2;
    case R_SPARC_64: case R_SPARC_UA64: case R_SPARC_TLS_DTPOFF64: case R_SPARC_PLT64:
    case R_SPARC_DISP64:
      return 8;
    default: return 4;
  }
}


// True when the reference is bound to a definition in this output. Unlike defined_here it accepts
// a common symbol and refuses a preemptible one, so the two tests are not interchangeable.
bool local_binding(const Global_symbol* g) {
  return !g->is_undefined() && !g->is_from_dynobj() && !g->is_preemptible();
}

// Says only that an input object of this link defines the symbol. Preemption is left out, so
// callers that need a fixed binding also test is_preemptible.
bool defined_here(const Global_symbol* g) {
  return !g->is_undefined() && !g->is_common() && !g->is_from_dynobj();
}

// Such a symbol gets a slot in the IFUNC part of the PLT, and its stored plt_offset counts from
// the start of that part. add_entry and do_plt_address_for_global both ask this question and must
// get the same answer, or the address would be computed from the wrong base.
bool is_local_ifunc(const Global_symbol* g) {
  return g->type() == elf::STT_ZOV_IFUNC && local_binding(g);
}

}  // namespace

// ---------------------------------------------------------------- the PLT

template <int size, bool big>
class Output_data_plt_sparc : public Output_section_data {
 public:
  using Rela = Output_data_reloc<elf::SHT_RELA, true, size, big>;
  // An entry is 12 bytes, three instructions, for 32-bit and 32 bytes, eight instructions, for
  // 64-bit.
  static constexpr unsigned entry_size = size == 64 ? 32 : 12;
  // The first four slots are reserved and stay zero in the file, which puts the first real entry
  // at 48 bytes for 32-bit and 128 for 64-bit. The same 4 appears in add_entry,
  // first_ifunc_slot_offset, emit_ifunc_relocs and do_write, and must be changed in all of them
  // together.
  static constexpr unsigned first_entry_offset = 4 * entry_size;

  Output_data_plt_sparc(Output_layout* layout) : Output_section_data(size == 64 ? 8 : 4) {
    // The relocation section is placed as soon as the PLT object is built, ahead of the IFUNC one
    // that rela_ifunc may add, so the jump slots come first in .rela.plt.
    rel_ = new Rela(false);
    layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rel_,
                                      SO_PLT_RELOCS, false);
  }

  Rela* rel() const { return rel_; }
  Rela* ifunc_rel() const { return ifunc_rel_; }
  unsigned count() const { return count_; }
  unsigned ifunc_count() const { return ifunc_count_; }

  // Maps a slot number, reserved slots included, to its byte offset. For 32-bit this is plain
  // multiplication, so slot 5 lies at 60. For 64-bit plt64_slot_offset does the mapping, as slots
  // from plt64_near_slots on are laid out differently.
  static uint64_t slot_offset(uint64_t s) {
    if constexpr (size == 64) return plt64_slot_offset(s);
    return entry_size * s;
  }
  // The offset of IFUNC entry b from the first IFUNC slot.
  static uint64_t ifunc_offset(uint64_t b) {
    if constexpr (size == 64) return plt64_slot_offset(b);
    return entry_size * b;
  }
  // IFUNC slots follow the ordinary ones, so this offset grows with count_ and is final only after
  // the scan. With 5 ordinary 32-bit entries it is 12 * 9 = 108, and IFUNC entry 2 then lies at
  // 108 + 24 = 132.
  uint64_t first_ifunc_slot_offset() const { return slot_offset(uint64_t{count_} + 4); }

  // Gives a symbol its PLT slot and the relocation that fills it. Callers test has_plt_offset
  // first, since a second entry for the same symbol is an internal failure.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym) {
    if (gsym->has_plt_offset()) vantor_fail("add_entry");
    // The position of an IFUNC slot depends on how many ordinary entries will be added later, so
    // just the index and the relative offset are recorded here. The relocation waits in
    // global_ifuncs_ for emit_ifunc_relocs.
    if (is_local_ifunc(gsym)) {
      unsigned b = ifunc_count_++;
      gsym->set_plt_offset(static_cast<unsigned>(ifunc_offset(b)));
      global_ifuncs_.push_back({rela_ifunc(symtab, layout), gsym, b});
      return;
    }
    // An ordinary slot can be fixed at once, because nothing is ever inserted before it: index 0
    // becomes slot 4. The relocation is placed on the PLT entry itself and not on a GOT word,
    // which is why make_plt_section asks for a writable and executable .plt.
    unsigned a = count_++;
    gsym->set_plt_offset(static_cast<unsigned>(slot_offset(uint64_t{a} + 4)));
    gsym->set_needs_dynamic_entry();
    rel_->add_for_global(gsym, R_SPARC_JMP_SLOT, this, gsym->plt_offset(), 0);
  }

  // The counterpart of add_entry for a local symbol. The object file, not a symbol record, keeps
  // the returned offset, so the caller must store it with set_local_plt_offset; otherwise the next
  // reference would reserve another slot.
  unsigned add_local_ifunc(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                           unsigned index) {
    unsigned b = ifunc_count_++;
    local_ifuncs_.push_back({rela_ifunc(symtab, layout), object, index, b});
    return static_cast<unsigned>(ifunc_offset(b));
  }

  // Makes the IFUNC relocations' own block on first use. It has to land in the same output section
  // as rel_, right where the loader looks for PLT relocations, and a different output section is
  // treated as an internal failure.
  Rela* rela_ifunc(Global_symbol_table* symtab, Output_layout* layout) {
    if (ifunc_rel_ != nullptr) return ifunc_rel_;
    ifunc_rel_ = new Rela(false);
    layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, ifunc_rel_,
                                      SO_PLT_RELOCS, false);
    if (ifunc_rel_->output_section() != rel_->output_section()) vantor_fail("rela_ifunc");
    // A static program has no loader to process these relocations, so its startup code finds them
    // through this pair of symbols. The two calls differ in one flag, which makes the second
    // symbol mark the end of the block instead of its start.
    if (parameters->doing_static_link()) {
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED, ifunc_rel_,
                                    0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED, ifunc_rel_,
                                    0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    true, true);
    }
    return ifunc_rel_;
  }

  // The IRELATIVE-style relocations of the IFUNC entries, once their
  // number is final.
  void emit_ifunc_relocs() {
    // Run from do_finalize_sections after scanning, when count_ can no longer grow. Here the index
    // saved by add_entry or add_local_ifunc becomes an absolute slot number: with 5 ordinary
    // entries, IFUNC entry 0 is slot 9.
    uint64_t base = uint64_t{count_} + 4;
    for (const Global_ifunc& g : global_ifuncs_)
      g.rel->add_global_symbolless(g.symbol, R_SPARC_JMP_IREL, this,
                                   slot_offset(base + g.index), 0);
    for (const Local_ifunc& l : local_ifuncs_)
      l.rel->add_local_symbolless(l.object, l.symbol_index, R_SPARC_JMP_IREL, this,
                                  slot_offset(base + l.index), 0);
  }

 protected:
  void set_final_data_size() override {
    // The size covers the four reserved slots, the ordinary ones and the IFUNC ones. The 32-bit
    // table has one more word at its end, so 2 entries take 12 * 6 + 4 = 76 bytes. do_write counts
    // the bytes it produces and fails if the total disagrees.
    uint64_t slots = uint64_t{count_} + ifunc_count_ + 4;
    if constexpr (size == 64)
      this->set_data_size(plt64_size(slots));
    else
      this->set_data_size(entry_size * slots + 4);
  }
  void do_adjust_output_section(Output_section* os) override { os->set_entsize(0); }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** PLT");
  }
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    const uint64_t total = this->data_size();
    unsigned char* view = of->get_output_view(this->offset(), total);
    const uint64_t slots = uint64_t{count_} + ifunc_count_ + 4;
    // Clearing the whole view first leaves the four reserved slots as zeros; the loop starts at
    // slot 4 and does not touch them.
    memset(view, 0, total);
    uint64_t written = first_entry_offset;
    for (uint64_t s = 4; s < slots; ++s) {
      uint64_t off = slot_offset(s);
      unsigned char* p = view + off;
      if constexpr (size == 32) {
        // The entry's own offset is loaded into %g1 in the sethi immediate, which tells the code
        // at the table's start which slot was called. The branch after it is relative to its own
        // address, off + 4, hence the displacement 0 - (off + 4) back to the start. For the slot
        // at 48 that is -52 bytes, or -13 instructions.
        E::w32(p, 0x03000000u | static_cast<uint32_t>(off));
        E::w32(p + 4, 0x30800000u | (static_cast<uint32_t>((0 - (off + 4)) >> 2) & 0x3fffff));
        E::w32(p + 8, 0x01000000u);
        written += 12;
      } else if (s < plt64_near_slots) {
        // Near 64-bit slots follow the same pattern but branch to offset 32, the second reserved
        // slot, and fill the other six instruction words with nops to keep the 32-byte size. The
        // 19-bit displacement bounds how far from the start such a slot can lie, so later slots
        // need the form below.
        E::w32(p, 0x03000000u | static_cast<uint32_t>(off & 0x3fffff));
        E::w32(p + 4,
               0x30680000u | (static_cast<uint32_t>((32 - (off + 4)) >> 2) & 0x7ffff));
        for (int i = 2; i < 8; ++i) E::w32(p + 4 * i, 0x01000000u);
        written += 32;
      } else {
        // A far slot reaches its target through a 64-bit pointer stored elsewhere in the table.
        // The call to the second next instruction leaves its own address, off + 4, in %o7; the
        // load finds the pointer relative to that, and the jump adds the two. The original %o7 is
        // kept in %g5 and put back in the jump's delay slot.
        uint64_t ptr = plt64_pointer_offset(s, slots);
        E::w32(p, 0x8a10000fu);
        E::w32(p + 4, 0x40000002u);
        E::w32(p + 8, 0x01000000u);
        E::w32(p + 12, 0xc25be000u | static_cast<uint32_t>((ptr - (off + 4)) & 0x1fff));
        E::w32(p + 16, 0x83c3c001u);
        E::w32(p + 20, 0x9e100005u);
        // The pointer is stored relative to the call at off + 4, so adding it to that address
        // gives the start of the table until the loader changes it. Six instructions and this
        // doubleword make up the 32 bytes counted per far slot.
        E::w64(view + ptr, 0 - (off + 4));
        written += 32;
      }
    }
    if constexpr (size == 32) {
      // The extra word that set_final_data_size adds for 32-bit is a nop after the last entry.
      E::w32(view + written, 0x01000000u);
      written += 4;
    }
    if (written != total) vantor_fail("do_write");
  }

 private:
  // An IFUNC entry waiting for its final slot. The relocation block is kept with it because
  // emit_ifunc_relocs has neither the symbol table nor the layout needed to ask rela_ifunc for it.
  struct Global_ifunc {
    Rela* rel;
    Global_symbol* symbol;
    unsigned index;
  };
  struct Local_ifunc {
    Rela* rel;
    Relobj* object;
    unsigned symbol_index;
    unsigned index;
  };
  Rela* rel_ = nullptr;
  Rela* ifunc_rel_ = nullptr;
  unsigned count_ = 0;
  unsigned ifunc_count_ = 0;
  std::vector<Global_ifunc> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

// ---------------------------------------------------------------- the target

namespace {
// Lets the generic code for relocatable output learn field widths. The mask is needed because
// r_type can carry extra data above its low byte, as R_SPARC_OLO10 does.
struct Sparc_field_size {
  static unsigned field_size(unsigned type) { return reloc_field_bytes(type & 0xff); }
};
}  // namespace

// One object serves the whole link. Reading inputs settles the header flags and register
// declarations, scanning fills the GOT, PLT and dynamic relocations, do_finalize_sections closes
// them, and relocate_section then reads the result. The apply step makes no new entries, so
// whatever it looks up must have been reserved by the scan.
template <int size, bool big>
class Target_sparc
    : public Sized_target_with_generic_relocatable<
          size, big, elf::SHT_RELA, Relocatable_output_rules<size, big, elf::SHT_RELA, Sparc_field_size>> {
 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;
  using Rela = Output_data_reloc<elf::SHT_RELA, true, size, big>;
  using Plt = Output_data_plt_sparc<size, big>;

  Target_sparc() : Sized_target_with_generic_relocatable<size, big, elf::SHT_RELA, Relocatable_output_rules<size, big, elf::SHT_RELA, Sparc_field_size>>(&sparc_record<size>) {}

  // Makes .got on first request. Code that expects the table to exist already may pass null
  // arguments, and then a missing table is an internal failure.
  Output_data_got<size, big>* got_section(Global_symbol_table* symtab, Output_layout* layout) {
    if (got_ != nullptr) return got_;
    if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
    got_ = new Output_data_got<size, big>();
    layout->place_output_section_data(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                                      got_, SO_RELRO, true);
    // The symbol marks the start of the table, matching relocate_record, where GOT offsets count
    // from the table's first word with no bias.
    symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_, 0,
                                  0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                  false);
    return got_;
  }
  Rela* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  Rela* rela_ifunc_section(Output_layout* layout) {
    return place_rela_dyn_tail(layout, &rela_dyn_, &rela_ifunc_);
  }
  // Does nothing after the first call. The GOT and .rela.dyn are made before the PLT object, whose
  // constructor places .rela.plt, so the sections are created in the same order whichever
  // reference comes first.
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
    if (plt_ != nullptr) return;
    got_section(symtab, layout);
    rela_dyn_section(layout);
    plt_ = new Plt(layout);
    Output_section* os = layout->place_output_section_data(
        ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_EXECINSTR, plt_,
        SO_DATA_FIRST, false);
    // Links .rela.plt to the section its relocations modify, through the section header's info
    // field.
    if (Output_section* rel = plt_->rel()->output_section()) rel->set_info_section(os);
    symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, DEFINED_PREDEFINED, plt_,
                                  0, 0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                  false, false);
  }
  Plt* plt_section() const {
    if (plt_ == nullptr) vantor_fail("plt_section");
    return plt_;
  }
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym) {
    make_plt_section(symtab, layout);
    plt_->add_entry(symtab, layout, gsym);
  }
  // Local dynamic accesses in the whole output share one GOT pair: the module number, filled by
  // the loader, and a zero offset. ~0u marks the pair as not yet made, since 0 is a valid offset.
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object) {
    if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
    if (symtab == nullptr || layout == nullptr || object == nullptr) vantor_fail("got_mod_index_entry");
    Rela* rela = rela_dyn_section(layout);
    Output_data_got<size, big>* got = got_section(symtab, layout);
    // The two constants must be added back to back, because __tls_get_addr reads them as a module
    // and offset pair. The relocation is tied to symbol 0 and covers the first word; the second
    // stays zero.
    unsigned off = got->add_constant(0);
    rela->add_for_local(object, 0, size == 64 ? R_SPARC_TLS_DTPMOD64 : R_SPARC_TLS_DTPMOD32, got,
                        off, 0);
    got->add_constant(0);
    got_mod_index_offset_ = off;
    return off;
  }
  unsigned got_mod_index_offset() const {
    if (got_mod_index_offset_ == ~0u) vantor_fail("got_mod_index_entry");
    return got_mod_index_offset_;
  }
  // "__tls_get_addr" with its PLT entry, for a call the TLS code keeps.
  void need_tls_get_addr_plt(Global_symbol_table* symtab, Output_layout* layout, Object* object) {
    // The lookup is cached and a failed one is reported against the object at hand. The PLT entry
    // is added once, here in the scan, so that tls_get_addr_plt finds it when the call is patched.
    if (tls_get_addr_ == nullptr) tls_get_addr_ = symtab->find_symbol("__tls_get_addr", nullptr);
    if (tls_get_addr_ == nullptr) {
      link_error(_("%s: TLS access needs __tls_get_addr, which no input defines"),
                 object->name().c_str());
      return;
    }
    if (!tls_get_addr_->has_plt_offset()) add_entry(symtab, layout, tls_get_addr_);
  }
  uint64_t tls_get_addr_plt() const {
    if (tls_get_addr_ == nullptr || !tls_get_addr_->has_plt_offset()) vantor_fail("plt_offset");
    return do_plt_address_for_global(tls_get_addr_);
  }
  uint16_t elf_machine() const { return elf_machine_; }
  Copy_reloc_manager<elf::SHT_RELA, size, big>& copy_relocs() { return copy_relocs_; }
  Output_data_got<size, big>* got() const { return got_; }

  Global_symbol* make_symbol(const char* name, unsigned char type, Object* object,
                             unsigned shndx, uint64_t value) override;

  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override {
    if (sh_type != elf::SHT_RELA) return;
    record_gc_references<size, big, true>(
        *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count,
        local_symbols, [](unsigned type) { return reloc_field_bytes(type & 0xff); },
        [](unsigned type) { return (reference_flags(type & 0xff) & REF_ABS) != 0; });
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

  // The GOT's data size divided by the word size gives the number of words, so a two-word TLS pair
  // counts as two.
  unsigned got_entry_count() const override {
    return got_ == nullptr ? 0 : static_cast<unsigned>(got_->data_size() / (size / 8));
  }
  unsigned plt_entry_count() const override {
    return plt_ == nullptr ? 0 : plt_->count() + plt_->ifunc_count();
  }
  unsigned first_plt_entry_offset() const override { return Plt::first_entry_offset; }
  unsigned plt_entry_size() const override { return Plt::entry_size; }

  // Turns the stored offset into an address. An ordinary offset counts from the start of the
  // table; that of a locally bound IFUNC counts from the first IFUNC slot, so that base is added
  // here. It depends on the final number of ordinary entries, so the result is meaningful only
  // after scanning.
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override {
    Plt* plt = plt_section();
    if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
    uint64_t a = plt->address() + gsym->plt_offset();
    if (is_local_ifunc(gsym)) a += plt->first_ifunc_slot_offset();
    return a;
  }
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned index) const override {
    Plt* plt = plt_section();
    auto* o = static_cast<const Sized_relobj<size, big>*>(object);
    return plt->address() + plt->first_ifunc_slot_offset() + o->local_plt_offset(index);
  }

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                            Global_symbol_table* symtab) override;
  // Used for symbols marked by set_needs_dynsym_value: an executable that takes the address of a
  // function in a shared library publishes its own PLT entry as the address, so that both modules
  // compare equal pointers. A symbol from a shared library is not a local IFUNC, so no IFUNC base
  // is added.
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override {
    if (!gsym->is_from_dynobj() || !gsym->has_plt_offset()) vantor_fail("do_dynsym_value");
    return plt_section()->address() + gsym->plt_offset();
  }
  bool do_abi_defines_symbol(const Global_symbol* symbol) const override {
    return strcmp(symbol->name(), "___tls_get_addr") == 0;
  }
  void do_adjust_elf_header(unsigned char* view, int length) const override {
    using E = elf::Endian<big>;
    // The length test covers the last byte written: e_flags ends at byte 52 in a 64-bit header and
    // at byte 40 in a 32-bit one. The machine is rewritten as well, because an input may have
    // raised it to EM_SPARC32PLUS.
    if (length >= (size == 64 ? 52 : 40)) {
      E::w16(view + 18, elf_machine_);
      E::w32(view + (size == 64 ? 48 : 36), elf_flags_);
    }
    Sized_target<size, big>::do_adjust_elf_header(view, length);
  }
  Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                             const elf::Ehdr& ehdr) override {
    {
      // The lock covers the machine and flags gathered from the inputs, which files read in
      // parallel may update together.
      Lock_guard hold(flags_lock_);
      if (ehdr.e_machine == elf::EM_SPARC32PLUS) elf_machine_ = elf::EM_SPARC32PLUS;
      uint32_t f = ehdr.e_flags;
      // The first object's flags are taken whole; merging them with the initial 0 would treat that
      // 0 as a real input's flags.
      if (!elf_flags_seen_) {
        elf_flags_ = f;
        elf_flags_seen_ = true;
      } else {
        elf_flags_ = merge_elf_flags(elf_flags_, f);
      }
      if ((f & EF_SPARC_LEDATA) != 0)
        link_error(_("%s: little endian elf flag set on BE object"), name.c_str());
    }
    return Sized_target<size, big>::do_make_elf_object(name, input, offset, ehdr);
  }

 private:
  class Scanner;
  class Relocator;

  // What relocate_section knows of the section it relocates, and what a
  // TLS sequence leaves to the records after it.
  struct Section_applying : Relocated_view<size, big> {
    bool pic, shared, relax;
    uint64_t got_address, tls_size;
    bool expect_gd_add = false;
    // The address of a delay slot whose instruction was moved one word up by the TLS call rewrite.
    // All ones means none, and relocate_record compares it with the address of the record at hand.
    uint64_t adjusted_slot = ~uint64_t{0};
  };
  // One record of the section: its symbol's value and its type's rules.
  void relocate_record(Section_applying& s, const elf::Rel& rel, uint64_t offset);

  // What the link knows of one global register. The name may legitimately be empty, which is why
  // declared is a flag of its own. The object is kept for the message about a conflicting second
  // declaration.
  struct Register_declaration {
    std::string name;
    bool declared = false;
    unsigned shndx = 0;
    Object* object = nullptr;
  };

  Output_data_got<size, big>* got_ = nullptr;
  Plt* plt_ = nullptr;
  Rela* rela_dyn_ = nullptr;
  Rela* rela_ifunc_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, big> copy_relocs_{R_SPARC_COPY};
  unsigned got_mod_index_offset_ = ~0u;
  Global_symbol* tls_get_addr_ = nullptr;
  // Starts as the plain machine for the word size and changes to EM_SPARC32PLUS once an input of
  // that kind is read. The relaxation of calls reads it as well, to learn whether the 19-bit
  // branch form is available.
  uint16_t elf_machine_ = size == 64 ? elf::EM_SPARCV9 : elf::EM_SPARC;
  uint32_t elf_flags_ = 0;
  bool elf_flags_seen_ = false;
  Lock_handle flags_lock_{Lock_handle::real_form};
  // One element for each of %g2, %g3, %g6 and %g7, in that order; make_symbol and
  // do_finalize_sections must map numbers to elements the same way.
  Register_declaration registers_[4];
  // The link's global symbols (64-bit), which this back end makes; the
  // symbol table uses them and leaves them here.
  std::deque<Sized_global_symbol<size>> symbols_;
};

// Register declarations: a symbol of type STT_REGISTER names %g2, %g3, %g6
// or %g7 (its value); one name per register in the whole link.
template <int size, bool big>
Global_symbol* Target_sparc<size, big>::make_symbol(const char* name, unsigned char type,
                                                    Object* object, unsigned shndx,
                                                    uint64_t value) {
  if constexpr (size == 64) {
    if (type == STT_REGISTER) {
      // A null result tells the caller that no symbol was made. A later relocation naming such an
      // entry finds a null symbol, which scan_relocs reports. Declarations from shared libraries
      // are dropped without being recorded.
      if (object->is_dynamic()) return nullptr;
      int slot = value == 2 ? 0 : value == 3 ? 1 : value == 6 ? 2 : value == 7 ? 3 : -1;
      if (slot < 0) {
        link_error(_("%s: only registers %%g[2367] can be declared using STT_REGISTER"),
                   object->name().c_str());
        return nullptr;
      }
      Lock_guard hold(flags_lock_);
      Register_declaration& r = registers_[slot];
      // The first declaration decides the register's name. A repeat with the same name passes,
      // while a different one is an error naming both files; an empty name is shown as #scratch.
      if (!r.declared) {
        r.declared = true;
        r.name = name;
        r.shndx = shndx;
        r.object = object;
      } else if (r.name != name) {
        link_error(_("%s: register %%g%d declared as '%s'; previously declared as '%s' in %s"),
                   object->name().c_str(), static_cast<int>(value), name,
                   r.name.empty() ? "#scratch" : r.name.c_str(), r.object->name().c_str());
      }
      return nullptr;
    }
  }
  (void)name;
  (void)object;
  (void)shndx;
  (void)value;
  (void)type;
  Lock_guard hold(flags_lock_);
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay valid for as long as the target lives.
  return &symbols_.emplace_back();
}

template <int size, bool big>
void Target_sparc<size, big>::do_finalize_sections(Output_layout* layout,
                                                   const Input_object_list*,
                                                   Global_symbol_table* symtab) {
  // This comes first since the scan has ended and count_ is final, so the IFUNC slots finally have
  // fixed positions.
  if (plt_ != nullptr) plt_->emit_ifunc_relocs();
  layout->add_target_dynamic_tags(false, plt_, plt_ != nullptr ? plt_->rel() : nullptr,
                                  rela_dyn_, true, true);
  // References that were put aside while a copy relocation was being considered become ordinary
  // dynamic relocations here, before the size of .rela.dyn is settled.
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  // Static startup code refers to the range symbols even if no IFUNC exists. rela_ifunc defines
  // them when it makes its block; without one, an empty range is defined instead so that the
  // references resolve.
  if (parameters->doing_static_link() && (plt_ == nullptr || plt_->ifunc_rel() == nullptr))
    symtab->define_empty_iplt_range(true, layout->has_sections_clause());
  // Each declared register as a symbol of its own in both symbol tables,
  // with its dynamic tag.
  static constexpr unsigned numbers[4] = {2, 3, 6, 7};
  for (unsigned i = 0; i < 4; ++i) {
    const Register_declaration& r = registers_[i];
    // Declarations are recorded by the 64-bit make_symbol alone, so in a 32-bit link this skips
    // all four.
    if (!r.declared) continue;
    auto* sym = new Sized_global_symbol<size>();
    const char* name = symtab->name_pool().add_cstring(r.name, true);
    if (r.shndx != elf::SHN_UNDEF)
      sym->setup_as_constant(name, nullptr, numbers[i], 0, STT_REGISTER, elf::STB_GLOBAL,
                             elf::STV_DEFAULT, 0, true);
    else
      sym->setup_as_undefined(name, nullptr, STT_REGISTER, elf::STB_GLOBAL, elf::STV_DEFAULT, 0);
    // An undefined declaration names its register by the value too.
    sym->set_value(numbers[i]);
    symtab->add_target_symbol(sym);
    layout->add_target_dynamic_value(DT_SPARC_REGISTER, numbers[i]);
  }
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
class Target_sparc<size, big>::Scanner {
 public:
  // Holds the state of one scan_relocs call, that is, one relocation section of one object. Shared
  // results go to the target, while non_pic_reported_ lives here and so limits that error to one
  // per section scanned.
  Scanner(Target_sparc* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), os_(os) {}

  void local(const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  // The type whose field is a full address. It is the one case that can become R_SPARC_RELATIVE in
  // position-independent output; other absolute fields need a relocation of their own type.
  static constexpr unsigned pointer_type = size == 64 ? R_SPARC_64 : R_SPARC_32;

  // Run before a dynamic relocation of an input's own type is made. The message blames non-PIC
  // code, so a rejected type in output that is not position-independent is treated as an internal
  // failure.
  void check_non_pic(unsigned type) {
    if (type == 0) vantor_fail("check_non_pic");
    if (loader_accepts<size>(type) || non_pic_reported_) return;
    if (!is_pic_output()) vantor_fail("check_non_pic");
    object_->report_error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
    non_pic_reported_ = true;
  }
  // A PLT entry is wanted by any reference that has a kind in the table. A TLS reference to an
  // IFUNC is reported as an error but still answers true, so scanning goes on and further errors
  // can be found.
  bool ifunc_reference_needs_plt(unsigned type) {
    if (type < 1 || type > 88) return false;
    int f = reference_flags(type);
    if ((f & REF_TLS) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 type);
    return f != 0;
  }
  void unexpected(unsigned type) {
    link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), type);
  }
  void tls_local(const elf::Rel& rel, unsigned type, const elf::Sym& sym, unsigned shndx,
                 bool ordinary);
  void tls_global(const elf::Rel& rel, unsigned type, Global_symbol* gsym);
  void got_global(unsigned type, Global_symbol* gsym);

  Target_sparc* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* os_;
  bool non_pic_reported_ = false;
};

template <int size, bool big>
void Target_sparc<size, big>::Scanner::local(const elf::Rel& rel, const elf::Sym& sym,
                                             unsigned shndx, bool ordinary) {
  // The type is the low byte. The rest of r_type can hold a second addend, so the full value is
  // passed on wherever a 64-bit dynamic relocation copies the input's type.
  const unsigned type = rel.r_type & 0xff;
  const unsigned index = rel.r_sym;
  if (type >= R_SPARC_REV32) {
    object_->report_error(_("unsupported reloc %u against local symbol"), type);
    return;
  }
  const bool is_ifunc = elf::elf_st_type(sym.st_info) == elf::STT_ZOV_IFUNC;
  // Done before the switch, because an IFUNC needs its slot even for types that return early
  // below, such as a plain call. The has_local_plt_entry test keeps a second reference from
  // reserving another slot.
  if (is_ifunc && ifunc_reference_needs_plt(type) && !object_->has_local_plt_entry(index)) {
    target_->make_plt_section(symtab_, layout_);
    unsigned off = target_->plt_->add_local_ifunc(symtab_, layout_, object_, index);
    object_->set_local_plt_offset(index, off);
  }
  const bool pic = is_pic_output();
  const bool section_symbol = elf::elf_st_type(sym.st_info) == elf::STT_SECTION;
  switch (type) {
    case R_SPARC_NONE: case R_SPARC_DISP8: case R_SPARC_DISP16: case R_SPARC_DISP32:
    case R_SPARC_WDISP30: case R_SPARC_WDISP22: case R_SPARC_PC10: case R_SPARC_PC22:
    case R_SPARC_WPLT30: case R_SPARC_WDISP16: case R_SPARC_WDISP19: case R_SPARC_DISP64:
    case R_SPARC_REGISTER: case R_SPARC_GOTDATA_OP_HIX22: case R_SPARC_GOTDATA_OP_LOX10:
    case R_SPARC_GOTDATA_OP: case R_SPARC_WDISP10: case R_SPARC_ZOV_VTINHERIT:
    case R_SPARC_ZOV_VTENTRY:
      return;
    case R_SPARC_32: case R_SPARC_64: case R_SPARC_8: case R_SPARC_16: case R_SPARC_HI22:
    case R_SPARC_LO10: case R_SPARC_UA32: case R_SPARC_10: case R_SPARC_11: case R_SPARC_OLO10:
    case R_SPARC_HH22: case R_SPARC_HM10: case R_SPARC_LM22: case R_SPARC_7: case R_SPARC_5:
    case R_SPARC_6: case R_SPARC_HIX22: case R_SPARC_LOX10: case R_SPARC_H44: case R_SPARC_M44:
    case R_SPARC_L44: case R_SPARC_UA64: case R_SPARC_UA16: case R_SPARC_H34:
      // With a fixed load address the value is known in this link and relocate_record writes it,
      // so nothing is needed at run time.
      if (!pic) return;
      // A full address just needs the load base added. For an IFUNC the last argument is true,
      // marking that the address wanted is that of its PLT entry.
      if (type == pointer_type) {
        target_->rela_dyn_section(layout_)->add_relative_for_local(
            object_, index, R_SPARC_RELATIVE, os_, data_shndx_, rel.r_offset,
            static_cast<uint64_t>(rel.r_addend), is_ifunc);
        return;
      }
      check_non_pic(type);
      // A section symbol is turned into a relocation against the output section. That works for a
      // symbol at the section's start, so a non-zero value is refused.
      if (section_symbol) {
        if (sym.st_value != 0) {
          object_->report_error(
              _("relocation %u against a section symbol of non-zero value cannot be made "
                "dynamic"),
              type);
          return;
        }
        if (!ordinary) return;
        target_->rela_dyn_section(layout_)->add_for_local_section(
            object_, shndx, size == 64 ? rel.r_type : type, os_, data_shndx_, rel.r_offset,
            static_cast<uint64_t>(rel.r_addend));
      } else {
        target_->rela_dyn_section(layout_)->add_for_local(
            object_, index, size == 64 ? rel.r_type : type, os_, data_shndx_, rel.r_offset,
            static_cast<uint64_t>(rel.r_addend));
      }
      return;
    case R_SPARC_GOT10: case R_SPARC_GOT13: case R_SPARC_GOT22: {
      Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
      if (pic) {
        // In position-independent output the word is a zero placeholder that a relative relocation
        // fills. The offset is recorded on the symbol, so later references to the same symbol
        // reuse the word.
        if (!object_->local_has_got_entry(index, GOT_PLAIN, 0)) {
          unsigned off = got->add_constant(0);
          object_->set_local_got_offset(index, GOT_PLAIN, off, 0);
          target_->rela_dyn_section(layout_)->add_relative_for_local(
              object_, index, R_SPARC_RELATIVE, got, off, 0, is_ifunc);
        }
      } else {
        got->add_entry_for_local(object_, index, GOT_PLAIN);
      }
      return;
    }
    case R_SPARC_COPY: case R_SPARC_GLOB_DAT: case R_SPARC_JMP_SLOT: case R_SPARC_RELATIVE:
    case R_SPARC_TLS_DTPMOD32: case R_SPARC_TLS_DTPMOD64: case R_SPARC_TLS_DTPOFF32:
    case R_SPARC_TLS_DTPOFF64: case R_SPARC_TLS_TPOFF32: case R_SPARC_TLS_TPOFF64:
    case R_SPARC_JMP_IREL: case R_SPARC_IRELATIVE:
      unexpected(type);
      return;
    default:
      if (type >= R_SPARC_TLS_GD_HI22 && type <= R_SPARC_TLS_LE_LOX10) {
        tls_local(rel, type, sym, shndx, ordinary);
        return;
      }
      object_->report_error(_("unsupported reloc %u against local symbol"), type);
      return;
  }
}

template <int size, bool big>
void Target_sparc<size, big>::Scanner::tls_local(const elf::Rel& rel, unsigned type,
                                                 const elf::Sym& sym, unsigned shndx,
                                                 bool ordinary) {
  const unsigned index = rel.r_sym;
  // For a local symbol the value is final exactly when the output is not shared. relocate_record
  // derives final for locals the same way.
  const int m = optimize_tls_reloc(!is_shared(), type);
  if (type <= R_SPARC_TLS_GD_CALL) {
    // When the model changes to local exec the instructions carry the offset themselves, so
    // neither a GOT pair nor __tls_get_addr is reserved.
    if (m != TLS_KEEP) return;
    Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
    // The pair's relocation refers to the symbol's section, so a special or out-of-range section
    // index is reported instead of being used as an index.
    if (!ordinary || shndx == 0 || shndx >= object_->shnum()) {
      object_->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
    } else {
      got->add_pair_for_local_with_reloc(
          object_, index, shndx, GOT_MODULE_PAIR, target_->rela_dyn_section(layout_),
          size == 64 ? R_SPARC_TLS_DTPMOD64 : R_SPARC_TLS_DTPMOD32);
    }
    if (type == R_SPARC_TLS_GD_CALL) target_->need_tls_get_addr_plt(symtab_, layout_, object_);
    return;
  }
  if (type <= R_SPARC_TLS_LDM_CALL) {
    if (m != TLS_KEEP) return;
    target_->got_mod_index_entry(symtab_, layout_, object_);
    if (type == R_SPARC_TLS_LDM_CALL) target_->need_tls_get_addr_plt(symtab_, layout_, object_);
    return;
  }
  // LDO accesses hold offsets within the module's TLS block, which this link knows, so they need
  // no entry. The two remaining groups, initial exec and local exec, use offsets from the thread
  // pointer, hence the static TLS mark below.
  if (type <= R_SPARC_TLS_LDO_ADD) return;
  layout_->set_has_static_tls();
  if (type <= R_SPARC_TLS_IE_ADD) {
    if (m != TLS_KEEP) return;
    Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
    if (!object_->local_has_got_entry(index, GOT_TP_OFFSET, 0)) {
      unsigned off = got->add_constant(0);
      object_->set_local_got_offset(index, GOT_TP_OFFSET, off, 0);
      target_->rela_dyn_section(layout_)->add_local_symbolless(
          object_, index, size == 64 ? R_SPARC_TLS_TPOFF64 : R_SPARC_TLS_TPOFF32, got, off, 0);
    }
    return;
  }
  // An executable's thread-pointer offsets are known and written by relocate_record. In a shared
  // object the loader supplies them, and relocate_record leaves those two types alone.
  if (!is_shared()) return;
  if (elf::elf_st_type(sym.st_info) == elf::STT_SECTION) {
    object_->report_error(_("local-exec TLS relocation %u against a section symbol in a shared "
                            "object"),
                          type);
    return;
  }
  target_->rela_dyn_section(layout_)->add_local_symbolless(
      object_, index, rel.r_type, os_, data_shndx_, rel.r_offset, 0);
}

template <int size, bool big>
void Target_sparc<size, big>::Scanner::got_global(unsigned, Global_symbol* gsym) {
  // Picks one of three ways to fill the symbol's GOT word: a value fixed by this link, a GLOB_DAT
  // relocation that the loader resolves by name, or a relative relocation for a definition that is
  // bound here but moves with the load address.
  Output_data_got<size, big>* got = target_->got_section(symtab_, layout_);
  const bool is_ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  if (gsym->value_known_at_link_time()) {
    if (is_ifunc)
      got->add_plt_entry_for_global(gsym, GOT_PLAIN);
    else
      got->add_entry_for_global(gsym, GOT_PLAIN);
    return;
  }
  const bool preempt = gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible();
  if (preempt || (gsym->visibility() == elf::STV_PROTECTED && is_shared()) ||
      (is_ifunc && is_pic_output() && !gsym->is_forced_local())) {
    // A GLOB_DAT relocation finds its symbol through the dynamic symbol table, which a symbol
    // forced local is not in, so the two demands conflict.
    if (preempt && gsym->is_forced_local()) {
      object_->report_error(_("symbol %s is forced local but needs a GOT entry the loader "
                              "fills"),
                            gsym->readable_name().c_str());
      return;
    }
    got->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, target_->rela_dyn_section(layout_),
                                         R_SPARC_GLOB_DAT);
    return;
  }
  // The relative case adds the word by hand, so it also has to check for an existing one. A second
  // word would leave the first with its relocation but without users.
  if (gsym->has_got_offset(GOT_PLAIN)) return;
  unsigned off = got->add_constant(0);
  gsym->set_got_offset(GOT_PLAIN, off);
  target_->rela_dyn_section(layout_)->add_relative_for_global(gsym, R_SPARC_RELATIVE, got, off, 0,
                                                              is_ifunc);
}

template <int size, bool big>
void Target_sparc<size, big>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  const unsigned type = rel.r_type & 0xff;
  if (type >= R_SPARC_REV32) {
    object_->report_error(_("unsupported reloc %u against global symbol %s"), type,
                          gsym->readable_name().c_str());
    return;
  }
  // Code that merely names the table needs it to exist, even if no GOT slot is asked for;
  // got_section is what defines the symbol.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target_->got_section(symtab_, layout_);
  const bool is_ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  if (is_ifunc && ifunc_reference_needs_plt(type) && !gsym->has_plt_offset())
    target_->add_entry(symtab_, layout_, gsym);
  const General_options& options = parameters->options();
  const int flags = reference_flags(type);
  const bool is_function = gsym->type() == elf::STT_FUNC || is_ifunc;
  switch (type) {
    case R_SPARC_NONE: case R_SPARC_REGISTER: case R_SPARC_ZOV_VTINHERIT:
    case R_SPARC_ZOV_VTENTRY:
      return;
    case R_SPARC_8: case R_SPARC_16: case R_SPARC_32: case R_SPARC_HI22: case R_SPARC_LO10:
    case R_SPARC_UA32: case R_SPARC_10: case R_SPARC_11: case R_SPARC_64: case R_SPARC_OLO10:
    case R_SPARC_HH22: case R_SPARC_HM10: case R_SPARC_LM22: case R_SPARC_7: case R_SPARC_5:
    case R_SPARC_6: case R_SPARC_HIX22: case R_SPARC_LOX10: case R_SPARC_H44: case R_SPARC_M44:
    case R_SPARC_L44: case R_SPARC_UA64: case R_SPARC_UA16: case R_SPARC_H34: {
      // Taking a function's address can need a PLT entry too. When the function comes from a
      // shared library and the output is an executable, that entry becomes the function's address
      // for the whole process, which do_dynsym_value later supplies.
      if (gsym->requires_plt_entry()) {
        if (!gsym->has_plt_offset()) target_->add_entry(symtab_, layout_, gsym);
        if (gsym->is_from_dynobj() && !options.shared()) gsym->set_needs_dynsym_value();
      }
      if (!gsym->requires_dynamic_reloc(flags)) return;
      unsigned matched = rel.r_type;
      const uint64_t off = rel.r_offset;
      // The aligned and unaligned types differ in how the loader may store the field, so the type
      // is chosen by the real offset: R_SPARC_32 at offset 6 becomes R_SPARC_UA32, and
      // R_SPARC_UA64 at offset 16 becomes R_SPARC_64. Bits above the low byte are kept for the
      // second addend they may hold.
      auto retype = [&](unsigned to) { matched = (rel.r_type & ~0xffu) | to; };
      if (type == R_SPARC_16 && off % 2 != 0) retype(R_SPARC_UA16);
      else if (type == R_SPARC_UA16 && off % 2 == 0) retype(R_SPARC_16);
      else if (type == R_SPARC_32 && off % 4 != 0) retype(R_SPARC_UA32);
      else if (type == R_SPARC_UA32 && off % 4 == 0) retype(R_SPARC_32);
      else if (type == R_SPARC_64 && off % 8 != 0) retype(R_SPARC_UA64);
      else if (type == R_SPARC_UA64 && off % 8 == 0) retype(R_SPARC_64);
      // Data of a shared library used from a fixed-address executable may be copied into the
      // executable. copy_reloc_or_save either arranges the copy or sets the reference aside for
      // do_finalize_sections. Functions are excluded, as their address is the PLT entry.
      if (!is_pic_output() && options.copyreloc() && gsym->is_from_dynobj() && !is_function) {
        target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                                 os_, rel.r_type, rel.r_offset, rel.r_addend,
                                                 target_->rela_dyn_section(layout_));
        return;
      }
      // This tests the adjusted type, so an unaligned address type at an aligned offset can also
      // use the relative form.
      if ((matched & 0xff) == pointer_type) {
        if (is_local_ifunc(gsym)) {
          target_->rela_ifunc_section(layout_)->add_global_symbolless(
              gsym, R_SPARC_IRELATIVE, os_, object_, data_shndx_, rel.r_offset,
              static_cast<uint64_t>(rel.r_addend));
          return;
        }
        if (local_binding(gsym)) {
          target_->rela_dyn_section(layout_)->add_relative_for_global(
              gsym, R_SPARC_RELATIVE, os_, object_, data_shndx_, rel.r_offset,
              static_cast<uint64_t>(rel.r_addend), false);
          return;
        }
      }
      check_non_pic(matched & 0xff);
      unsigned dyn_type = size == 64 ? matched : (matched & 0xff);
      // A symbol the loader must look up is named in the relocation. One bound in this output uses
      // the symbolless form, so it needs no dynamic symbol.
      if (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible())
        target_->rela_dyn_section(layout_)->add_for_global(gsym, dyn_type, os_, object_,
                                                           data_shndx_, rel.r_offset,
                                                           static_cast<uint64_t>(rel.r_addend));
      else
        target_->rela_dyn_section(layout_)->add_global_symbolless(
            gsym, dyn_type, os_, object_, data_shndx_, rel.r_offset,
            static_cast<uint64_t>(rel.r_addend));
      return;
    }
    case R_SPARC_DISP8: case R_SPARC_DISP16: case R_SPARC_DISP32: case R_SPARC_WDISP30:
    case R_SPARC_WDISP22: case R_SPARC_PC10: case R_SPARC_PC22: case R_SPARC_PC_HH22:
    case R_SPARC_PC_HM10: case R_SPARC_PC_LM22: case R_SPARC_WDISP16: case R_SPARC_WDISP19:
    case R_SPARC_DISP64: case R_SPARC_WDISP10:
      if (gsym->requires_plt_entry() && !gsym->has_plt_offset())
        target_->add_entry(symtab_, layout_, gsym);
      if (!gsym->requires_dynamic_reloc(flags)) return;
      if (!options.shared() && !options.relocatable() && options.copyreloc() &&
          gsym->is_from_dynobj() && !is_function) {
        target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                                 os_, rel.r_type, rel.r_offset, rel.r_addend,
                                                 target_->rela_dyn_section(layout_));
        return;
      }
      check_non_pic(type);
      target_->rela_dyn_section(layout_)->add_for_global(
          gsym, size == 64 ? rel.r_type : type, os_, object_, data_shndx_, rel.r_offset,
          static_cast<uint64_t>(rel.r_addend));
      return;
    case R_SPARC_WPLT30: case R_SPARC_PLT32: case R_SPARC_HIPLT22: case R_SPARC_LOPLT10:
    case R_SPARC_PCPLT32: case R_SPARC_PCPLT22: case R_SPARC_PCPLT10: case R_SPARC_PLT64:
      // A call through the PLT is needed only if the target may lie outside this output. For a
      // definition that cannot be preempted, relocate_record points the call straight at the
      // function.
      if (gsym->value_known_at_link_time()) return;
      if (defined_here(gsym) && !gsym->is_preemptible()) return;
      if (!gsym->has_plt_offset()) target_->add_entry(symtab_, layout_, gsym);
      return;
    case R_SPARC_GOTDATA_OP_HIX22: case R_SPARC_GOTDATA_OP_LOX10: case R_SPARC_GOTDATA_OP:
      // This condition must match converted in relocate_record. There, a symbol that passes has
      // its GOT load rewritten as an add, and one that does not has its GOT word looked up, which
      // fails if none was made here.
      if (defined_here(gsym) && !is_ifunc && !gsym->is_preemptible()) return;
      got_global(type, gsym);
      return;
    case R_SPARC_GOT10: case R_SPARC_GOT13: case R_SPARC_GOT22:
      got_global(type, gsym);
      return;
    case R_SPARC_COPY: case R_SPARC_GLOB_DAT: case R_SPARC_JMP_SLOT: case R_SPARC_RELATIVE:
    case R_SPARC_TLS_DTPMOD32: case R_SPARC_TLS_DTPMOD64: case R_SPARC_TLS_DTPOFF32:
    case R_SPARC_TLS_DTPOFF64: case R_SPARC_TLS_TPOFF32: case R_SPARC_TLS_TPOFF64:
    case R_SPARC_JMP_IREL: case R_SPARC_IRELATIVE:
      unexpected(type);
      return;
    default:
      if (type >= R_SPARC_TLS_GD_HI22 && type <= R_SPARC_TLS_LE_LOX10) {
        tls_global(rel, type, gsym);
        return;
      }
      object_->report_error(_("unsupported reloc %u against global symbol %s"), type,
                            gsym->readable_name().c_str());
      return;
  }
}

template <int size, bool big>
void Target_sparc<size, big>::Scanner::tls_global(const elf::Rel& rel, unsigned type,
                                                  Global_symbol* gsym) {
  const int m = optimize_tls_reloc(gsym->value_known_at_link_time(), type);
  Rela* rela = nullptr;
  // The dynamic relocation section is fetched on first use, so accesses that become local exec do
  // not create an empty one.
  auto dyn = [&] { return rela != nullptr ? rela : (rela = target_->rela_dyn_section(layout_)); };
  if (type <= R_SPARC_TLS_GD_CALL) {
    // The three outcomes need different storage: keeping the model takes a module and offset pair,
    // the change to initial exec takes one thread-pointer offset, and local exec takes none.
    // relocate_record reads the same entry kinds back.
    if (m == TLS_KEEP) {
      target_->got_section(symtab_, layout_)
          ->add_pair_for_global_with_relocs(
              gsym, GOT_MODULE_PAIR, dyn(),
              size == 64 ? R_SPARC_TLS_DTPMOD64 : R_SPARC_TLS_DTPMOD32,
              size == 64 ? R_SPARC_TLS_DTPOFF64 : R_SPARC_TLS_DTPOFF32);
      if (type == R_SPARC_TLS_GD_CALL) target_->need_tls_get_addr_plt(symtab_, layout_, object_);
    } else if (m == TLS_TO_IE) {
      target_->got_section(symtab_, layout_)
          ->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, dyn(),
                                            size == 64 ? R_SPARC_TLS_TPOFF64
                                                       : R_SPARC_TLS_TPOFF32);
    }
    return;
  }
  if (type <= R_SPARC_TLS_LDM_CALL) {
    if (m != TLS_KEEP) return;
    target_->got_mod_index_entry(symtab_, layout_, object_);
    if (type == R_SPARC_TLS_LDM_CALL) target_->need_tls_get_addr_plt(symtab_, layout_, object_);
    return;
  }
  if (type <= R_SPARC_TLS_LDO_ADD) return;
  layout_->set_has_static_tls();
  if (type <= R_SPARC_TLS_IE_ADD) {
    if (m == TLS_KEEP)
      target_->got_section(symtab_, layout_)
          ->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, dyn(),
                                            size == 64 ? R_SPARC_TLS_TPOFF64
                                                       : R_SPARC_TLS_TPOFF32);
    return;
  }
  if (is_shared())
    dyn()->add_global_symbolless(gsym, size == 64 ? rel.r_type : type, os_, object_,
                                 data_shndx_, rel.r_offset, 0);
}

template <int size, bool big>
void Target_sparc<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                          Object_type* object, unsigned data_shndx,
                                          unsigned sh_type, const unsigned char* relocs,
                                          size_t reloc_count, Output_section* output_section,
                                          bool needs_special_offset_handling,
                                          size_t local_symbol_count,
                                          const unsigned char* local_symbols) {
  // SPARC keeps addends in the relocation records, so a section without them cannot be processed
  // and is reported.
  if (sh_type == elf::SHT_REL) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  scan_reloc_records<size, big, true, true>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols, [](const elf::Rel&) { return true; },
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary) {
        scanner.local(rel, sym, shndx, ordinary);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) {
        if (gsym == nullptr) {
          // A register declaration: no symbol of the link.
          object->report_error(_("relocation %u refers to register declaration %u"),
                               rel.r_type & 0xff, rel.r_sym);
          return;
        }
        scanner.global(rel, gsym);
      });
}

// ---------------------------------------------------------------- applying

namespace {

// Replaces the masked bits of a 32-bit instruction and keeps the rest, such as opcode and
// registers. Excess bits of value are cut off silently, so range checks are up to the caller.
template <bool big>
void set_bits(unsigned char* p, uint32_t mask, uint64_t value) {
  using E = elf::Endian<big>;
  E::w32(p, (E::r32(p) & ~mask) | (static_cast<uint32_t>(value) & mask));
}

// With lox10 this builds a negative number from a sethi and an xor: the upper part is stored
// inverted, and the xor's sign-extended immediate turns it back. For -5000, ~x is 4999 and the
// field is 4, so sethi gives 4096; lox10 stores 0x1c78, which reads as -904, and 4096 xor -904 is
// -5000.
template <bool big>
void hix22(unsigned char* p, uint64_t x) { set_bits<big>(p, 0x3fffff, ~x >> 10); }
// The constant 0x1c00 sets the top three bits of the 13-bit immediate, which makes it negative
// after sign extension. It must therefore be paired with hix22 and not with hi22.
template <bool big>
void lox10(unsigned char* p, uint64_t x) { set_bits<big>(p, 0x1fff, (x & 0x3ff) | 0x1c00); }
template <bool big>
void hi22(unsigned char* p, uint64_t x) { set_bits<big>(p, 0x3fffff, x >> 10); }
template <bool big>
void lo10(unsigned char* p, uint64_t x) { set_bits<big>(p, 0x3ff, x); }

}  // namespace

template <int size, bool big>
void Target_sparc<size, big>::relocate_section(const Context* context, unsigned sh_type,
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
  Program_segment* tls = context->layout->tls_segment();
  // An aggregate, so the values follow the order of the fields: first the view in the base class,
  // then the output kind, the relax switch, the GOT address and the TLS size. The two fields with
  // defaults start fresh for each section.
  Section_applying s{{context, output_section, view, view_address, view_size},
                     is_pic_output(),
                     is_shared(),
                     parameters->options().relax() || parameters->debug(DEBUG_RELAXATION),
                     got_ != nullptr ? got_->address() : 0,
                     tls != nullptr ? tls->memsz() : 0};
  walk_reloc_records<size, big, true>(
      context, relocs, reloc_count, needs_special_offset_handling,
      [&](const elf::Rel& rel) {
        // The add of a sequence whose call became the initial-exec load
        // went with it.
        if (!s.expect_gd_add) return true;
        // Returning false skips this record. Its add was already merged into the load that
        // replaced the call, and the delay slot now holds another instruction that must not be
        // patched again.
        if ((rel.r_type & 0xff) == R_SPARC_TLS_GD_ADD) {
          s.expect_gd_add = false;
          return false;
        }
        std::string where = context->describe_location(rel.r_offset);
        link_error_at_location(where.c_str(), _("missing expected TLS relocation"));
        return true;
      },
      [&](size_t, const elf::Rel& rel, uint64_t offset) { relocate_record(s, rel, offset); });
  // Catches a section whose last record was the rewritten call, where no later record could
  // trigger the check above.
  if (s.expect_gd_add) link_error(_("missing expected TLS relocation"));
}

template <int size, bool big>
void Target_sparc<size, big>::relocate_record(Section_applying& s, const elf::Rel& rel,
                                              uint64_t offset) {
  using E = elf::Endian<big>;
  const Context* context = s.context;
  Object_type* object = context->object;
  Global_symbol_table* symtab = context->symtab;
  const unsigned local_count = object->local_symbol_count();
  // The thread pointer lies at the end of the executable's TLS block, so offsets from it are
  // negative. With a 0x40-byte block, a variable at 0x10 gets 0x10 - 0x40 = -0x30, which is why
  // the local-exec code uses the hix22 and lox10 pair.
  auto tpoff = [&](uint64_t x) { return x - s.tls_size; };
  const unsigned type = rel.r_type & 0xff;
  std::string where;
  auto error = [&](const char* format, unsigned arg) {
    if (where.empty()) where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), format, arg);
  };
  const unsigned width = reloc_field_bytes(type);
  // The offset is tested first, so the subtraction cannot wrap. For a 16-byte view and a 4-byte
  // field, offset 12 passes and 13 does not. Code below that looks at the next instruction needs a
  // further check of its own.
  if (offset > s.view_size || width > s.view_size - offset) {
    if (where.empty()) where = context->describe_location(rel.r_offset);
    link_error_at_location(where.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return;
  }
  const uint64_t P = s.view_address + offset;
  unsigned char* place = s.view + offset;
  // The instruction this record describes was moved from the delay slot into the place of the
  // call, one word earlier, and the patch has to follow it. P keeps the address given by the
  // record.
  if (P == s.adjusted_slot && offset >= 4) place -= 4;
  const uint64_t A = static_cast<uint64_t>(rel.r_addend);

  const Global_symbol* gsym = nullptr;
  const Local_symbol_value<size>* lv = nullptr;
  bool discarded = false;
  if (rel.r_sym < local_count) {
    lv = &object->local_symbol(rel.r_sym);
    bool ordinary;
    unsigned shndx = lv->input_shndx(&ordinary);
    discarded = ordinary && shndx != 0 && !is_real_output_section(object->output_section(shndx)) &&
                !symtab->section_was_folded(object, shndx);
  } else {
    if (rel.r_sym >= object->symbol_count()) return;  // reported by the scan
    Global_symbol* g = object->global_symbol(rel.r_sym);
    if (g == nullptr) return;  // a register declaration, reported by the scan
    gsym = symtab->resolve_forwards(g);
  }
  // The target's section is not in the output, so there is no address to store. Address-sized data
  // words are cleared and other fields are left as they were.
  if (discarded) {
    if (width != 0 && (type == R_SPARC_32 || type == R_SPARC_64 || type == R_SPARC_UA32 ||
                       type == R_SPARC_UA64))
      memset(place, 0, width);
    return;
  }
  const int ref = reference_flags(type);
  uint64_t S;
  if (gsym != nullptr) {
    if (gsym->has_plt_offset() &&
        (gsym->type() == elf::STT_ZOV_IFUNC || gsym->should_use_plt_offset(ref)))
      S = do_plt_address_for_global(gsym);
    else
      S = symbol_output_value(gsym);
  } else if (lv->is_ifunc_symbol() && object->has_local_plt_entry(rel.r_sym)) {
    S = do_plt_address_for_local(object, rel.r_sym);
  } else {
    // The addend goes into the lookup and is taken off again, so that S + A below equals exactly
    // what output_value returned for this addend.
    S = lv->output_value(object, static_cast<Address>(A)) - A;
  }
  uint64_t V = S + A;
  uint64_t PC = V - P;
  // In a 32-bit link the arithmetic is cut to 32 bits, or the shifts below would bring in bits
  // from the upper half. A distance of -8 becomes 0xfffffff8, and shifting it right by 2 gives the
  // 30-bit field 0x3ffffffe.
  if constexpr (size == 32) {
    V = static_cast<uint32_t>(V);
    PC = static_cast<uint32_t>(PC);
  }
  // Reads back the entry the scan reserved, under the same kind. A missing entry means the two
  // passes disagreed about this reference, which is an internal failure and not an input error.
  auto got_offset = [&](unsigned kind) -> uint64_t {
    if (gsym != nullptr) {
      if (!gsym->has_got_offset(kind)) vantor_fail(kind == GOT_PLAIN ? "relocate" : "relocate_tls");
      return gsym->got_offset(kind);
    }
    if (!object->local_has_got_entry(rel.r_sym, kind, 0))
      vantor_fail(kind == GOT_PLAIN ? "relocate" : "relocate_tls");
    return object->local_got_offset(rel.r_sym, kind, 0);
  };
  auto w32 = [&](uint64_t v) { E::w32(place, static_cast<uint32_t>(v)); };
  auto w64 = [&](uint64_t v) { E::w64(place, v); };
  auto bits = [&](uint32_t mask, uint64_t v) { set_bits<big>(place, mask, v); };
  auto sr = [](uint64_t v, unsigned n) { return n >= 64 ? 0 : v >> n; };
  // In a shared object or PIE the loader sets the pointer-sized words of
  // loaded sections; those of sections the scan never sees (debugging
  // data) are written here.
  const bool data_word_left = s.pic && (s.output_section->flags() & elf::SHF_ALLOC) != 0;

  switch (type) {
    case R_SPARC_NONE: case R_SPARC_REGISTER: case R_SPARC_ZOV_VTINHERIT:
    case R_SPARC_ZOV_VTENTRY:
      break;
    case R_SPARC_8: *place = static_cast<unsigned char>(V); break;
    case R_SPARC_16: case R_SPARC_UA16: E::w16(place, static_cast<uint16_t>(V)); break;
    case R_SPARC_32:
      if (!data_word_left) w32(V);
      break;
    case R_SPARC_UA32: case R_SPARC_TLS_DTPOFF32: case R_SPARC_PLT32: w32(V); break;
    case R_SPARC_64:
      if (!data_word_left) w64(V);
      break;
    case R_SPARC_UA64: case R_SPARC_TLS_DTPOFF64: case R_SPARC_PLT64: w64(V); break;
    case R_SPARC_DISP8: *place = static_cast<unsigned char>(PC); break;
    case R_SPARC_DISP16: E::w16(place, static_cast<uint16_t>(PC)); break;
    case R_SPARC_DISP32: case R_SPARC_PCPLT32: w32(PC); break;
    case R_SPARC_DISP64: w64(PC); break;
    case R_SPARC_WDISP30: case R_SPARC_WPLT30: {
      // The call is patched first and is valid as it stands. What follows may shorten it to a
      // branch when relaxation is on and the delay slot shows that the return address left by the
      // call is not needed: the slot either restores the register window or writes %o7 itself.
      bits(0x3fffffff, PC >> 2);
      if (!s.relax || offset + 8 > s.view_size) break;
      uint32_t call = E::r32(place);
      if ((call >> 30) != 1) break;
      uint32_t slot = E::r32(place + 4);
      if ((slot >> 30) != 2) break;
      unsigned op3 = (slot >> 19) & 0x3f;
      unsigned rd = (slot >> 25) & 0x1f;
      bool restore = op3 == 0x3d;
      bool arith = (op3 & 0x28) == 0 && rd == 15 &&
                   ((slot & 0x2000) != 0 || (slot & 0x1f) != 15);
      if (!restore && !arith) break;
      uint32_t disp = call & 0x3fffffff;
      // Tests whether the 30-bit displacement survives in a shorter signed field: the bits from
      // the field's sign bit upward must be all zeros or all ones. For 22 bits, top is disp >> 21
      // and must be 0 or 0x1ff.
      auto fits = [&](unsigned bitsn) {
        uint32_t top = disp >> (bitsn - 1);
        return top == 0 || top == (0x3fffffffu >> (bitsn - 1));
      };
      if (!fits(22)) break;
      // The 19-bit branch with prediction exists only from SPARC V9 on, so a 32-bit output needs
      // the EM_SPARC32PLUS machine for it. Otherwise the older 22-bit branch is used.
      if (fits(19) && (size == 64 || elf_machine_ == elf::EM_SPARC32PLUS))
        E::w32(place, 0x10680000u | (disp & 0x7ffff));
      else
        E::w32(place, 0x10800000u | (disp & 0x3fffff));
      // Matches a tail call that saves %o7 in a register just before the call and moves it back in
      // the delay slot. A branch leaves %o7 alone, so the move back does nothing and becomes a
      // nop. Both moves must name the same register, and not %g0 or %o7.
      if ((slot & ~0x7c000u) == 0x9e100000u && offset >= 4) {
        uint32_t before = E::r32(place - 4);
        unsigned x = (slot >> 14) & 0x1f;
        unsigned y = (before >> 25) & 0x1f;
        if ((before & ~0x3e000000u) == 0x8013c000u && y != 0 && y != 15 && y == x)
          E::w32(place + 4, 0x01000000u);
      }
      break;
    }
    case R_SPARC_WDISP22: bits(0x3fffff, PC >> 2); break;
    case R_SPARC_WDISP19: bits(0x7ffff, PC >> 2); break;
    case R_SPARC_WDISP16: {
      // The 16-bit word displacement is split in the instruction: the low 14 bits stay at the
      // bottom and the top two go to bits 20 and 21. A displacement of 0x4001 words is stored as
      // 0x100001.
      uint64_t d = PC >> 2;
      bits(0x303fff, (d & 0x3fff) | ((d & 0xc000) << 6));
      break;
    }
    case R_SPARC_WDISP10: {
      // Another split field: the low 8 bits go to bits 5 to 12 and the top two to bits 19 and 20.
      uint64_t d = PC >> 2;
      bits(0x181fe0, ((d & 0xff) << 5) | ((d & 0x300) << 11));
      break;
    }
    case R_SPARC_HI22: case R_SPARC_HIPLT22: case R_SPARC_LM22: bits(0x3fffff, V >> 10); break;
    case R_SPARC_22: bits(0x3fffff, V); break;
    case R_SPARC_13: bits(0x1fff, V); break;
    case R_SPARC_LO10: case R_SPARC_LOPLT10: case R_SPARC_10: bits(0x3ff, V); break;
    case R_SPARC_11: bits(0x7ff, V); break;
    case R_SPARC_7: bits(0x7f, V); break;
    case R_SPARC_5: bits(0x1f, V); break;
    case R_SPARC_6: bits(0x3f, V); break;
    case R_SPARC_PC10: case R_SPARC_PCPLT10: bits(0x3ff, PC); break;
    case R_SPARC_PC22: case R_SPARC_PCPLT22: case R_SPARC_PC_LM22: bits(0x3fffff, PC >> 10); break;
    // A 64-bit address is built from four pieces of 22, 10, 22 and 10 bits: HH22 from bit 42, HM10
    // from bit 32, LM22 from bit 10 and LO10 from bit 0.
    case R_SPARC_HH22: bits(0x3fffff, sr(V, 42)); break;
    case R_SPARC_HM10: bits(0x3ff, sr(V, 32)); break;
    case R_SPARC_PC_HH22: bits(0x3fffff, sr(PC, 42)); break;
    case R_SPARC_PC_HM10: bits(0x3ff, sr(PC, 32)); break;
    case R_SPARC_HIX22: hix22<big>(place, V); break;
    case R_SPARC_LOX10: lox10<big>(place, V); break;
    // A 44-bit address is split into 22, 10 and 12 bits. For 0x12345678abc, H44 stores 0x48d15,
    // M44 stores 0x278 and L44 stores 0xabc.
    case R_SPARC_H44: bits(0x3fffff, V >> 22); break;
    case R_SPARC_M44: bits(0x3ff, V >> 12); break;
    case R_SPARC_L44: bits(0xfff, V); break;
    case R_SPARC_H34: bits(0x3fffff, V >> 12); break;
    // This type carries a second addend in the bits of r_type above the low byte. It is added
    // after the low ten bits are taken, so it does not carry into the part that the matching high
    // relocation supplies.
    case R_SPARC_OLO10: bits(0x1fff, (V & 0x3ff) + (rel.r_type >> 8)); break;
    case R_SPARC_GOT10: bits(0x3ff, got_offset(GOT_PLAIN) + A); break;
    case R_SPARC_GOT13: bits(0x1fff, got_offset(GOT_PLAIN) + A); break;
    case R_SPARC_GOT22: bits(0x3fffff, (got_offset(GOT_PLAIN) + A) >> 10); break;
    case R_SPARC_GOTDATA_OP_HIX22: case R_SPARC_GOTDATA_OP_LOX10: case R_SPARC_GOTDATA_OP: {
      // When the symbol is bound here, its distance from the GOT replaces the offset of a GOT
      // slot, and the load becomes an add that computes the address directly. The three types of
      // one sequence must reach the same decision, so it depends on the symbol and not on the
      // type.
      bool converted = gsym == nullptr || (defined_here(gsym) && !gsym->is_preemptible() &&
                                           gsym->type() != elf::STT_ZOV_IFUNC);
      int64_t D = static_cast<int64_t>(V - s.got_address);
      if constexpr (size == 32) D = static_cast<int32_t>(D);
      if (type == R_SPARC_GOTDATA_OP_HIX22) {
        // The high part is inverted for a negative distance, as in hix22, and the low part below
        // then sets the 0x1c00 bits. A positive distance uses neither, so the two halves must
        // agree on the sign of D.
        if (converted)
          bits(0x3fffff, (D < 0 ? ~static_cast<uint64_t>(D) : static_cast<uint64_t>(D)) >> 10);
        else
          bits(0x3fffff, (got_offset(GOT_PLAIN) + A) >> 10);
      } else if (type == R_SPARC_GOTDATA_OP_LOX10) {
        if (converted)
          bits(0x1fff, (static_cast<uint64_t>(D) & 0x3ff) | (D < 0 ? 0x1c00 : 0));
        else
          bits(0x3ff, got_offset(GOT_PLAIN) + A);
      } else if (converted) {
        // Keeps the destination and both source registers of the load and replaces its opcode with
        // add, so the register holds the symbol's address instead of a word read from memory.
        E::w32(place, (E::r32(place) & 0x3e07c01fu) | 0x80000000u);
      }
      break;
    }
    case R_SPARC_COPY: case R_SPARC_GLOB_DAT: case R_SPARC_JMP_SLOT: case R_SPARC_RELATIVE:
    case R_SPARC_TLS_DTPMOD32: case R_SPARC_TLS_DTPMOD64: case R_SPARC_TLS_TPOFF32:
    case R_SPARC_TLS_TPOFF64: case R_SPARC_JMP_IREL: case R_SPARC_IRELATIVE:
      error(_("unexpected reloc %u in object file"), type);
      break;
    default: {
      if (type < R_SPARC_TLS_GD_HI22 || type > R_SPARC_TLS_LE_LOX10) {
        error(_("unsupported reloc %u"), type);
        break;
      }
      // The same notion of final as in tls_local and tls_global, so the change chosen here matches
      // the GOT entries they reserved.
      const bool final = gsym != nullptr ? gsym->value_known_at_link_time() : !s.shared;
      const int m = optimize_tls_reloc(final, type);
      const uint32_t insn = E::r32(place);
      auto unsupported = [&] { error(_("unsupported reloc %u"), type); };
      switch (type) {
        case R_SPARC_TLS_GD_HI22: case R_SPARC_TLS_GD_LO10: {
          bool hi = type == R_SPARC_TLS_GD_HI22;
          if (m == TLS_TO_LE) {
            if (hi) hix22<big>(place, tpoff(V)); else lox10<big>(place, tpoff(V));
          } else {
            // After the change to initial exec the sequence addresses the single thread-pointer
            // offset instead of the module and offset pair, with the same pair of instructions.
            uint64_t g = got_offset(m == TLS_TO_IE ? GOT_TP_OFFSET : GOT_MODULE_PAIR) + A;
            if (hi) hi22<big>(place, g); else lo10<big>(place, g);
          }
          break;
        }
        case R_SPARC_TLS_GD_ADD:
          // For local exec the add's first source becomes %g7, the thread pointer, in place of the
          // GOT register. For initial exec, setting these opcode bits turns the add into a load
          // from the same two registers.
          if (m == TLS_TO_LE)
            E::w32(place, (insn & ~0x7c000u) | (7u << 14));
          else if (m == TLS_TO_IE)
            E::w32(place, insn | (size == 64 ? 0xc0580000u : 0xc0000000u));
          break;
        case R_SPARC_TLS_GD_CALL:
          if (m == TLS_TO_LE) {
            E::w32(place, 0x01000000u);
          } else if (m == TLS_TO_IE) {
            // The rewrite also changes the delay slot, so both words must lie inside the section.
            if (offset + 8 > s.view_size) {
              unsupported();
              break;
            }
            uint32_t next = E::r32(place + 4);
            bool add_into_o0 = (next & 0x80000000u) != 0 && ((next >> 19) & 0x3f) == 0 &&
                               ((next >> 25) & 0x1f) == 8;
            // Two instructions have to become a load of the offset and an add of %g7. If the delay
            // slot holds the sequence's own add into %o0, that add becomes the load in the call's
            // place and its coming record is skipped. Otherwise the delay instruction just moves
            // up, and adjusted_slot redirects its record. The second word becomes the add in both
            // cases.
            if (add_into_o0) {
              E::w32(place, next | (size == 64 ? 0xc0580000u : 0xc0000000u));
              s.expect_gd_add = true;
            } else {
              E::w32(place, next);
              s.adjusted_slot = P + 4;
            }
            E::w32(place + 4, 0x9001c008u);
          } else {
            bits(0x3fffffff, (tls_get_addr_plt() + A - P) >> 2);
          }
          break;
        case R_SPARC_TLS_LDM_HI22: case R_SPARC_TLS_LDM_LO10: case R_SPARC_TLS_LDM_ADD:
          if (m == TLS_TO_LE) {
            // Local exec needs no module base, so the setup instructions turn into nops. The call
            // below becomes a clear of %o0, so a module base of zero is left where the result was
            // expected.
            E::w32(place, 0x01000000u);
          } else if (type == R_SPARC_TLS_LDM_HI22) {
            hi22<big>(place, got_mod_index_offset() + A);
          } else if (type == R_SPARC_TLS_LDM_LO10) {
            lo10<big>(place, got_mod_index_offset() + A);
          }
          break;
        case R_SPARC_TLS_LDM_CALL:
          if (m == TLS_TO_LE)
            E::w32(place, 0x90100000u);
          else
            bits(0x3fffffff, (tls_get_addr_plt() + A - P) >> 2);
          break;
        case R_SPARC_TLS_LDO_HIX22:
          // The field must suit the xor that follows. Thread-pointer offsets are negative and take
          // the inverted form, while offsets within the module's block are not negative and take
          // the plain one.
          if (m == TLS_TO_LE) hix22<big>(place, tpoff(V)); else hi22<big>(place, V);
          break;
        case R_SPARC_TLS_LDO_LOX10:
          if (m == TLS_TO_LE) {
            lox10<big>(place, tpoff(V));
          } else {
            // The whole 13-bit immediate is cleared first because lo10 writes just ten bits, and
            // leftover upper bits would change the result of the xor.
            E::w32(place, insn & ~0x1fffu);
            lo10<big>(place, V);
          }
          break;
        case R_SPARC_TLS_LDO_ADD:
          if (m == TLS_TO_LE) E::w32(place, (insn & ~0x7c000u) | (7u << 14));
          break;
        case R_SPARC_TLS_IE_HI22: case R_SPARC_TLS_IE_LO10:
          if (m == TLS_TO_LE) {
            if (type == R_SPARC_TLS_IE_HI22) hix22<big>(place, tpoff(V));
            else lox10<big>(place, tpoff(V));
          } else if (type == R_SPARC_TLS_IE_HI22) {
            hi22<big>(place, got_offset(GOT_TP_OFFSET) + A);
          } else {
            lo10<big>(place, got_offset(GOT_TP_OFFSET) + A);
          }
          break;
        case R_SPARC_TLS_IE_LD: case R_SPARC_TLS_IE_LDX:
          if (m == TLS_TO_LE) {
            // With local exec the offset is already in the second source register, so the load
            // becomes a move from it, or a nop if source and destination are the same.
            unsigned rs2 = insn & 0x1f, rd = (insn >> 25) & 0x1f;
            E::w32(place, rs2 == rd ? 0x01000000u : (insn & 0x3e00001fu) | 0x80100000u);
          }
          break;
        case R_SPARC_TLS_IE_ADD: break;
        case R_SPARC_TLS_LE_HIX22:
          // In a shared object the scan made a dynamic relocation for this field, so it is left to
          // the loader.
          if (!s.shared) hix22<big>(place, tpoff(V));
          break;
        case R_SPARC_TLS_LE_LOX10:
          if (!s.shared) lox10<big>(place, tpoff(V));
          break;
        default: unsupported(); break;
      }
      break;
    }
  }
  (void)ref;
  // The checks below concern global symbols and run after patching, so an undefined symbol is
  // reported without keeping the rest of the section from being processed.
  if (gsym == nullptr) return;
  if (gsym->is_undefined() && should_report_undefined_symbol(gsym)) {
    if (where.empty()) where = context->describe_location(rel.r_offset);
    parameters->errors()->undefined_symbol(gsym, where);
  } else if (gsym->visibility() != elf::STV_DEFAULT &&
             (gsym->is_from_dynobj() || (gsym->is_undefined() && !gsym->weakly_undefined()))) {
    visibility_error(gsym);
  }
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size>
class Target_selector_sparc : public Target_selector {
 public:
  Target_selector_sparc()
      : Target_selector(0, size, true, size == 64 ? "elf64-sparc" : "elf32-sparc",
                        size == 64 ? "elf64_sparc" : "elf32_sparc") {}

 protected:
  // The selectors create big-endian targets alone, in line with the big_endian value in the target
  // description.
  Target* do_create_target() override { return new Target_sparc<size, true>; }
  Target* do_match_machine(Input_file*, uint64_t, int machine, int, int) override {
    // A 64-bit file must be EM_SPARCV9. The 32-bit selector takes both EM_SPARC and
    // EM_SPARC32PLUS, so the two kinds can be mixed in one link and do_make_elf_object settles the
    // output's machine. Null declines the file.
    if (size == 64) return machine == elf::EM_SPARCV9 ? target_instance() : nullptr;
    return machine == elf::EM_SPARC || machine == elf::EM_SPARC32PLUS ? target_instance()
                                                                         : nullptr;
  }
};

Target_selector_sparc<32> target_selector_sparc32;
Target_selector_sparc<64> target_selector_sparc64;

}  // namespace

template class Output_data_plt_sparc<32, true>;
template class Output_data_plt_sparc<64, true>;
template class Target_sparc<32, true>;
template class Target_sparc<64, true>;

}  // namespace vantor
