// The S/390 back end, 31-bit (ELFCLASS32) and 64-bit (ELFCLASS64), both
// big-endian: descriptions, selectors, the GOT and PLT, relocation
// scanning and application with the TLS model rewrites, the references
// that garbage collection and identical-code folding follow, the
// split-stack prologue rewrite.
//
// An update rebuilds the GOT and PLT at the base's sizes and takes back
// its recorded entries, with free lists for new ones
// (init_got_plt_for_update, reserve_local_got_entry,
// reserve_global_got_entry, register_global_plt_entry, emit_copy_reloc,
// apply_relocation); s390_incremental.cc tells the update what each
// relocation type uses and how the base's tables lie.
#include <cstring>
#include <string>

#include "copy_relocs.h"
#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "elf/reloc_names.h"
#include "gc_relocs.h"
#include "got.h"
#include "got_update.h"
#include "incremental.h"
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
#include "s390_reloc_property.h"
#include "segments.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
#include "target_select.h"
#include "update_plt.h"

namespace vantor {

const Incremental_update_hooks* s390_incremental_update_hooks(int size);

namespace {

// One record serves both widths. Four fields depend on the size: the address size, the loader
// path, the default text address and the word width of the .hash section, which on 64-bit S/390
// holds 8-byte words where other targets use 4-byte ones.
template <int size>
constexpr Target_description make_s390_description() {
  return Target_description{
      .address_size = size,
      .big_endian = true,
      .elf_machine = elf::EM_S390,
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = true,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = true,
      .wrap_prefix_char = 0,
      .default_interpreter = size == 64 ? "/lib/ld64.so.1" : "/lib/ld.so.1",
      .default_text_address = size == 64 ? 0x80000000u : 0x400000u,
      .default_max_page_size = 0x1000u,
      .default_common_page_size = 0x1000u,
      .separate_code_segment = false,
      .default_rodata_gap = 0,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = "_start",
      .hash_word_bits = size == 64 ? 64u : 32u,
  };
}

// A variable template gives each width one object of static lifetime. The target's constructor
// hands its address to the base class, so the record has to outlive every target made from it.
template <int size>
constexpr Target_description s390_record = make_s390_description<size>();

// GOT entry kinds.
enum Got_kind : unsigned { GOT_PLAIN = 0, GOT_TP_OFFSET = 1, GOT_TLS_PAIR = 2 };

// The TLS access model a reference ends up with.
enum Tls_relax { TLS_NONE, TLS_TO_LOCAL_EXEC, TLS_TO_INITIAL_EXEC };

// Both kinds of output are loaded at an address the link does not know. The scanner asks this to
// decide whether an absolute field needs a dynamic relocation, and the PLT asks it to choose
// between entries that hold an absolute address and entries that work from an offset into the GOT.
bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// Scanning and applying both call this, and their answers have to agree: the scan makes the GOT
// entry that the chosen model reads, and application looks that entry up. For example,
// R_390_TLS_GD64 against a symbol that is not final, in an executable, gives TLS_TO_INITIAL_EXEC.
// The scan then makes one GOT_TP_OFFSET word instead of a pair, and application must look for the
// same kind.
Tls_relax optimize_tls_reloc(bool is_final, unsigned code) {
  using namespace s390;
  // A shared object's place in the static TLS block is unknown until it is loaded, so its
  // references keep the model they were compiled for.
  if (parameters->options().shared()) return TLS_NONE;
  switch (code) {
    case R_390_TLS_GD32: case R_390_TLS_GD64: case R_390_TLS_GDCALL:
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_TO_INITIAL_EXEC;
    // Local-dynamic references name the module itself. In an executable that module's block lies
    // at a known distance from the thread pointer, so is_final plays no part here.
    case R_390_TLS_LDM32: case R_390_TLS_LDM64: case R_390_TLS_LDO32: case R_390_TLS_LDO64:
    case R_390_TLS_LDCALL:
      return TLS_TO_LOCAL_EXEC;
    case R_390_TLS_IE32: case R_390_TLS_IE64: case R_390_TLS_GOTIE32: case R_390_TLS_GOTIE64:
    case R_390_TLS_LOAD:
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_NONE;
    // These stay as they are even for a final symbol. The GOTIE12, GOTIE20 and IEENT references go
    // on reading a GOT word, so the scan must still make one, and the LE forms already hold the
    // final offset.
    case R_390_TLS_GOTIE12: case R_390_TLS_IEENT: case R_390_TLS_GOTIE20: case R_390_TLS_LE32:
    case R_390_TLS_LE64:
      return TLS_NONE;
    default: vantor_fail("optimize_tls_reloc");
  }
}

// The section index is consulted only for a symbol that came from an object. There an ordinary
// SHN_UNDEF counts as undefined even if is_undefined() said no. The ordinary flag matters because
// the number alone does not tell a real index from a special one.
bool is_undefined_symbol(const Global_symbol* s) {
  if (s->is_undefined()) return true;
  if (s->origin() != ORIGIN_OBJECT) return false;
  bool ordinary;
  return s->shndx(&ordinary) == elf::SHN_UNDEF && ordinary;
}

// Defined in the output and not preemptible.
bool is_resolved_locally(const Global_symbol* s) {
  return !s->is_from_dynobj() && !is_undefined_symbol(s) && !s->is_preemptible();
}

// (A symbol the link defines, such as _GLOBAL_OFFSET_TABLE_, has no
// section index and is no common symbol.)
bool is_defined_here(const Global_symbol* s) {
  return !is_undefined_symbol(s) && !s->is_from_dynobj() && !s->is_common();
}

// A final symbol for the TLS choice of the initial-exec loads.
bool is_final_tls(const Global_symbol* s, unsigned code) {
  using namespace s390;
  // The result starts as the general answer and can only be withdrawn, never granted. For the four
  // literal forms against an undefined symbol, a relocatable output makes it false, so
  // optimize_tls_reloc returns TLS_NONE for them.
  bool final = s->value_known_at_link_time();
  const General_options& o = parameters->options();
  if ((code == R_390_TLS_GOTIE32 || code == R_390_TLS_GOTIE64 || code == R_390_TLS_IE32 ||
       code == R_390_TLS_IE64) &&
      is_undefined_symbol(s) && !o.shared())
    final = final && !o.relocatable();
  return final;
}

// Whether an absolute or PC-relative reference wants the symbol's PLT entry.
bool wants_plt_entry(const Global_symbol* s) {
  // The order of the tests matters. An undefined symbol outside a shared object is turned away
  // first, so the undefined test in the last line can hold only for a shared output. An IFUNC
  // symbol comes next and wants an entry in static and PIE links too, where an ordinary function
  // does not get one from here.
  const General_options& o = parameters->options();
  if (is_undefined_symbol(s) && !o.shared()) return false;
  if (s->type() == elf::STT_ZOV_IFUNC) return true;
  if (s->type() != elf::STT_FUNC || parameters->doing_static_link() || o.pie()) return false;
  return s->is_from_dynobj() || is_undefined_symbol(s) || s->is_preemptible();
}

// The bytes a code's field covers, for the relocatable output's rules.
struct S390_field_sizes {
  // The target's base class takes this struct as a template parameter. A code's width comes from
  // the same property table that the applier uses, so the two cannot disagree about the size of a
  // field.
  static unsigned field_size(unsigned code) {
    return s390_field_bytes(s390_reloc_property(code).field);
  }
};

}  // namespace

// ---------------------------------------------------------------- GOT-PLT

// The head of .got: the address of .dynamic (0 without one) and two words
// for the loader, then one word per PLT entry, which the PLT writes.
template <int size, bool big>
class Output_data_got_plt_s390 : public Output_data_space {
 public:
  using E = elf::Endian<big>;
  static constexpr unsigned word = size / 8;
  explicit Output_data_got_plt_s390(Global_symbol_table* symtab)
      : Output_data_space(word, "** GOT PLT"), symtab_(symtab) {
    // Three words are reserved from the start, so the first PLT entry's word lands at offset 3 *
    // word. The PLT checks this relation each time it adds an ordinary entry outside an update.
    set_space_size(3 * word);
  }
  // The same at a size fixed when it is made: an incremental update's
  // head and the words of the base's PLT entries.
  Output_data_got_plt_s390(Global_symbol_table* symtab, uint64_t fixed_size)
      : Output_data_space(fixed_size, word, "** GOT PLT"), symtab_(symtab) {
    fix_data_size();
  }

 protected:
  void do_write(Output_image_file* of) override {
    // Only the three head words are written here. The PLT's do_write takes a view over the same
    // area but stores from word 3 on, so the two writers do not overlap.
    if (data_size() < 3 * word) vantor_fail("Output_data_got_plt_s390::do_write");
    unsigned char* view = of->get_output_view(offset(), 3 * word);
    memset(view, 0, 3 * word);
    // Without a defined _DYNAMIC, as in a static link, the first word keeps the zero just written.
    // The second and third words stay zero in either case.
    const Global_symbol* dynamic = symtab_->find_symbol("_DYNAMIC", nullptr);
    if (dynamic == nullptr || !dynamic->is_defined()) return;
    put_word(view, symbol_output_value(dynamic));
  }

 public:
  static void put_word(unsigned char* p, uint64_t v) {
    if constexpr (size == 64)
      E::w64(p, v);
    else
      E::w32(p, static_cast<uint32_t>(v));
  }

 private:
  Global_symbol_table* symtab_;
};

// ---------------------------------------------------------------- PLT

template <int size, bool big>
using Rela_dyn_s390 = Output_data_reloc<elf::SHT_RELA, true, size, big>;

// PLT0 and 32-byte entries.  Ordinary entries follow PLT0 and own GOT-PLT
// word 3 + k; IRELATIVE entries (IFUNC symbols resolved here) follow the
// ordinary ones and own the words of the IRELATIVE area, which lies right
// after the GOT-PLT words.
template <int size, bool big>
class Output_data_plt_s390 : public Output_section_data_build {
 public:
  using E = elf::Endian<big>;
  using Rela = Rela_dyn_s390<size, big>;
  using Got_plt = Output_data_got_plt_s390<size, big>;
  static constexpr unsigned word = size / 8;
  static constexpr unsigned entry_size = 32;

  Output_data_plt_s390(Output_layout* layout, Got_plt* got_plt, Output_data_space* got_irelative)
      : Output_section_data_build(4), layout_(layout), got_plt_(got_plt),
        got_irelative_(got_irelative) {
    // This relocation block is placed in .rela.plt before the IRELATIVE block can exist. The jump
    // slots therefore start at index 0 of the section, which lets an entry in a full link use its
    // own number as its relocation index.
    rela_ = new Rela(false);
    layout->place_output_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_,
                                      SO_PLT_RELOCS, false);
    // With both counts at zero this gives the section the size of PLT0 alone, 32 bytes.
    update_size();
  }

  // An IFUNC symbol that another module may preempt gets an ordinary jump slot, and one bound here
  // gets an IRELATIVE relocation. The answer must be the same when the entry is added and when its
  // address is asked for, because the stored offsets of the two kinds count from different
  // starting points.
  static bool is_irelative_entry(const Global_symbol* gsym) {
    return gsym->type() == elf::STT_ZOV_IFUNC && is_resolved_locally(gsym);
  }

  // The IRELATIVE relocations, after the jump slots in .rela.plt; in a
  // static link the start code finds them between __rela_iplt_start and
  // __rela_iplt_end.
  Rela* rela_irelative(Global_symbol_table* symtab) {
    // The block is made on first use, so a link without IRELATIVE entries keeps a null pointer
    // here. has_irelative_relocs() reports that, and do_finalize_sections then defines an empty
    // range instead of these two symbols.
    if (rela_irelative_ != nullptr) return rela_irelative_;
    rela_irelative_ = new Rela(false);
    Output_section* os = layout_->place_output_section_data(
        ".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_irelative_, SO_PLT_RELOCS, false);
    // Both blocks must land in one output section, since the IRELATIVE relocations are meant to
    // follow the jump slots directly.
    if (os != rela_->output_section()) vantor_fail("rela_irelative");
    if (parameters->doing_static_link()) {
      // The two definitions differ only in the name and in the flag before the last, which places
      // the second symbol from the end of the block. The end symbol therefore follows the block as
      // relocations are added to it.
      symtab->define_in_output_data("__rela_iplt_start", nullptr, DEFINED_PREDEFINED,
                                    rela_irelative_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, false, true);
      symtab->define_in_output_data("__rela_iplt_end", nullptr, DEFINED_PREDEFINED,
                                    rela_irelative_, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                    elf::STV_HIDDEN, 0, true, true);
    }
    return rela_irelative_;
  }

  // The PLT of an incremental update: the base's n entries, all free, at
  // a size that stays.  An IFUNC symbol defined here takes an entry among
  // the ordinary ones there, its IRELATIVE relocation for the entry's own
  // GOT-PLT word.
  void fix_for_update(unsigned n) {
    // The base's n entries count as ordinary ones, irelative_count_ stays 0, and the size is PLT0
    // plus n entries: n = 3 gives 4 * 32 = 128 bytes. From here on add_entry and
    // add_local_irelative_entry draw from the free entries and no longer change the section's
    // size.
    count_ = n;
    this->set_data_size(uint64_t{n + 1} * entry_size);
    this->fix_data_size();
    update_.init(n, entry_size);
  }
  bool is_fixed() const { return this->is_data_size_fixed(); }
  // The base's entry k, kept for the symbol.
  void take_back_entry(Global_symbol_table* symtab, unsigned k, Global_symbol* gsym) {
    // This works only after fix_for_update. Entry k owns GOT-PLT word k + 3, because three head
    // words come first, so k = 2 in a 64-bit output gives offset 40.
    if (!is_fixed()) vantor_fail("register_global_plt_entry");
    gsym->set_plt_offset(update_.take_back(k));
    add_update_relocation(symtab, gsym, word * (k + 3));
  }

  void add_entry(Global_symbol_table* symtab, Global_symbol* gsym) {
    // An entry may be added once per symbol. A second call would overwrite the offset that
    // references already rely on, so callers go through make_plt_entry, which checks first.
    if (gsym->has_plt_offset()) vantor_fail("add_entry");
    if (is_fixed()) {
      // The offset f counts PLT0, so the entry's number is f / 32 - 1 and its GOT-PLT word is that
      // plus 3, or f / 32 + 2. For f = 64 this is entry 1 and word 4, at offset 32 in a 64-bit
      // output.
      const unsigned f = update_.take_free();
      gsym->set_plt_offset(f);
      add_update_relocation(symtab, gsym, word * (f / entry_size + 2));
      return;
    }
    if (is_irelative_entry(gsym)) {
      // The offset counts from the start of the IRELATIVE entries and not of the PLT, because
      // later ordinary entries still push that start along. With two ordinary entries in the end,
      // the first IRELATIVE entry has offset 0 here and lies at 3 * 32 = 96 in the section;
      // global_entry_address adds the difference.
      gsym->set_plt_offset(irelative_count_ * entry_size);
      unsigned got_offset = grow(got_irelative_);
      ++irelative_count_;
      rela_irelative(symtab)->add_global_symbolless(gsym, s390::R_390_IRELATIVE, got_irelative_,
                                                    got_offset, 0);
    } else {
      gsym->set_plt_offset(entry_size * (count_ + 1));
      // The GOT-PLT must have grown in step with the entries: three head words and one word for
      // each ordinary entry so far. If anything else had extended it, the index arithmetic in
      // do_write would pair entries with the wrong words.
      if (got_plt_->current_data_size() != uint64_t{word} * (count_ + 3)) vantor_fail("add_entry");
      unsigned got_offset = grow(got_plt_);
      ++count_;
      // A jump slot names its symbol to the loader, so the symbol needs a place in the dynamic
      // symbol table.
      gsym->set_needs_dynamic_entry();
      rela_->add_for_global(gsym, s390::R_390_JMP_SLOT, got_plt_, got_offset, 0);
    }
    update_size();
  }
  // The entry's offset is returned and not recorded here; the scanner stores it with the object.
  // Outside an update it counts from the start of the IRELATIVE entries, and in an update from the
  // start of the PLT. local_entry_address makes the same distinction.
  unsigned add_local_irelative_entry(Global_symbol_table* symtab, Relobj* object,
                                     unsigned index) {
    if (is_fixed()) {
      const unsigned f = update_.take_free();
      rela_irelative(symtab)->add_local_symbolless(object, index, s390::R_390_IRELATIVE, got_plt_,
                                                   word * (f / entry_size + 2), 0);
      return f;
    }
    unsigned plt_offset = irelative_count_ * entry_size;
    unsigned got_offset = grow(got_irelative_);
    ++irelative_count_;
    rela_irelative(symtab)->add_local_symbolless(object, index, s390::R_390_IRELATIVE,
                                                 got_irelative_, got_offset, 0);
    update_size();
    return plt_offset;
  }

  // The result is final only once scanning is over, since count_ moves the IRELATIVE entries until
  // then. In an update the stored offset already counts from the start of the PLT, so nothing is
  // added.
  uint64_t global_entry_address(const Global_symbol* gsym) const {
    if (!gsym->has_plt_offset()) vantor_fail("global_entry_address");
    uint64_t a = address() + gsym->plt_offset();
    if (!is_fixed() && is_irelative_entry(gsym)) a += uint64_t{count_ + 1} * entry_size;
    return a;
  }
  uint64_t local_entry_address(const Relobj* object, unsigned index) const {
    auto* o = static_cast<const Sized_relobj<size, big>*>(object);
    // An update's entries are all among the ordinary ones.
    if (is_fixed()) return address() + o->local_plt_offset(index);
    return address() + uint64_t{count_ + 1} * entry_size + o->local_plt_offset(index);
  }
  unsigned entry_count() const { return count_ + irelative_count_; }
  bool has_irelative_relocs() const { return rela_irelative_ != nullptr; }
  Rela* rela_plt() const { return rela_; }

  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** PLT"));
  }
  void do_adjust_output_section(Output_section* os) override { os->set_entsize(entry_size); }

 private:
  // Extends the area by one word and returns the old end, which is the offset of the new word.
  static unsigned grow(Output_data_space* space) {
    unsigned offset = static_cast<unsigned>(space->current_data_size());
    space->set_space_size(offset + word);
    return offset;
  }
  void update_size() {
    this->set_current_data_size(uint64_t{count_ + irelative_count_ + 1} * entry_size);
  }
  // The dynamic relocation of an update's entry, at `got_offset` of the
  // GOT-PLT words.
  void add_update_relocation(Global_symbol_table* symtab, Global_symbol* gsym,
                             unsigned got_offset) {
    // In an update an IFUNC symbol's word lies among the ordinary GOT-PLT words, so its IRELATIVE
    // relocation refers to got_plt_ and not to the empty IRELATIVE area.
    if (is_irelative_entry(gsym)) {
      rela_irelative(symtab)->add_global_symbolless(gsym, s390::R_390_IRELATIVE, got_plt_,
                                                    got_offset, 0);
      return;
    }
    gsym->set_needs_dynamic_entry();
    // The slot must be recorded before the relocation is added: the count at this moment is the
    // index the new relocation will get. Entries of an update are filled in whatever order symbols
    // claim them, so entry number and relocation index can differ. In a 64-bit output, got_offset
    // 40 means entry 40 / 8 - 3 = 2.
    update_.set_jump_slot(got_offset / word - 3, rela_->reloc_count());
    rela_->add_for_global(gsym, s390::R_390_JMP_SLOT, got_plt_, got_offset, 0);
  }
  // The place in .rela.plt of entry i's jump slot relocation.
  unsigned jump_slot(unsigned i) const { return is_fixed() ? update_.jump_slot(i) : i; }
  void write_entry_32(unsigned char* e, unsigned i, uint64_t P, uint64_t G);
  void write_entry_64(unsigned char* e, unsigned i, uint64_t P, uint64_t G);

  Output_layout* layout_;
  Rela* rela_;
  Rela* rela_irelative_ = nullptr;
  Got_plt* got_plt_;
  Output_data_space* got_irelative_;
  // Ordinary entries, without PLT0. In an update this is the base's whole number of entries, the
  // free ones included, and does not change.
  unsigned count_ = 0;
  unsigned irelative_count_ = 0;
  // An update's free entries and jump slots.
  Update_plt_entries update_;
};

namespace {

// A 32-bit halved PC-relative field of the 64-bit PLT: warned when odd,
// left as the template has it when out of range.
template <bool big>
void put_pc32dbl(unsigned char* p, uint64_t target, uint64_t place) {
  // The difference is taken as signed, so targets before the place work. The field counts
  // halfwords: a distance of 0x1000 is stored as 0x800, and the 32 bits reach 4 GiB either way.
  int64_t d = static_cast<int64_t>(target - place);
  if ((d & 1) != 0)
    link_warning(_("R_390_PC32DBL target misaligned at %llx"),
                 static_cast<unsigned long long>(place));
  if (d < -(int64_t{1} << 32) || d >= (int64_t{1} << 32)) return;
  elf::Endian<big>::w32(p, static_cast<uint32_t>(d >> 1));
}

// The table gives 24 of its 32 bytes and the rest are zero. In a position-dependent output
// do_write stores the address of the GOT-PLT in the word at offset 24.
const unsigned char plt0_32[32] = {0x50, 0x10, 0xf0, 0x1c, 0x0d, 0x10, 0x58, 0x10,
                                   0x10, 0x12, 0xd2, 0x03, 0xf0, 0x18, 0x10, 0x04,
                                   0x58, 0x10, 0x10, 0x08, 0x07, 0xf1, 0x00, 0x00};
const unsigned char plt0_32_pic[32] = {0x50, 0x10, 0xf0, 0x1c, 0x58, 0x10, 0xc0, 0x04,
                                       0x50, 0x10, 0xf0, 0x18, 0x58, 0x10, 0xc0, 0x08,
                                       0x07, 0xf1};
// do_write patches the four bytes at offset 8 with the halved distance to the GOT-PLT. The other
// bytes go out as they stand.
const unsigned char plt0_64[32] = {0xe3, 0x10, 0xf0, 0x38, 0x00, 0x24, 0xc0, 0x10,
                                   0x00, 0x00, 0x00, 0x00, 0xd2, 0x07, 0xf0, 0x30,
                                   0x10, 0x08, 0xe3, 0x10, 0x10, 0x10, 0x00, 0x04,
                                   0x07, 0xf1, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00};
// The second half of every 32-bit entry: back to PLT0 for lazy binding.
const unsigned char plt_32_lazy[12] = {0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e,
                                       0xa7, 0xf4, 0x00, 0x00, 0x00, 0x00};
const unsigned char plt_32_abs[12] = {0x0d, 0x10, 0x58, 0x10, 0x10, 0x16,
                                      0x58, 0x10, 0x10, 0x00, 0x07, 0xf1};
const unsigned char plt_32_pic12[12] = {0x58, 0x10, 0xc0, 0x00, 0x07, 0xf1};
const unsigned char plt_32_pic16[12] = {0xa7, 0x18, 0x00, 0x00, 0x58, 0x11,
                                        0xc0, 0x00, 0x07, 0xf1, 0x00, 0x00};
const unsigned char plt_32_pic32[12] = {0x0d, 0x10, 0x58, 0x10, 0x10, 0x16,
                                        0x58, 0x11, 0xc0, 0x00, 0x07, 0xf1};
// The table is 28 bytes long, and write_entry_64 puts the relocation offset in the last four of
// the 32. It also fills the fields at offsets 2 and 24, which are zero here.
const unsigned char plt_64[28] = {0xc0, 0x10, 0x00, 0x00, 0x00, 0x00, 0xe3, 0x10, 0x10, 0x00,
                                  0x00, 0x04, 0x07, 0xf1, 0x0d, 0x10, 0xe3, 0x10, 0x10, 0x0c,
                                  0x00, 0x14, 0xc0, 0xf4, 0x00, 0x00, 0x00, 0x00};

}  // namespace

template <int size, bool big>
void Output_data_plt_s390<size, big>::write_entry_32(unsigned char* e, unsigned i, uint64_t P,
                                                     uint64_t G) {
  // The offset of the entry's GOT word from G: a 12-byte head and 4 bytes per entry. It picks the
  // position-independent form. Entry 1020 has offset 4092 and still takes the 12-bit form, entry
  // 1021 has 4096 and takes the 16-bit one, and entry 8189 has 32768 and needs the 32-bit literal.
  const uint64_t off = 12 + 4 * uint64_t{i};
  const uint64_t E_addr = P + entry_size * (i + 1);
  if (!position_independent()) {
    memcpy(e, plt_32_abs, 12);
    E::w32(e + 24, static_cast<uint32_t>(G + off));
  } else if (off < 4096) {
    memcpy(e, plt_32_pic12, 12);
    // The offset is below 4096 here, so it fills the low 12 bits and leaves the top nibble at 0xc.
    // Entry 0 has offset 12 and stores 0xc00c.
    E::w16(e + 2, static_cast<uint16_t>(0xc000 | off));
    E::w32(e + 24, 0);
  } else if (off < 32768) {
    memcpy(e, plt_32_pic16, 12);
    E::w16(e + 2, static_cast<uint16_t>(off));
    E::w32(e + 24, 0);
  } else {
    memcpy(e, plt_32_pic32, 12);
    E::w32(e + 24, static_cast<uint32_t>(off));
  }
  memcpy(e + 12, plt_32_lazy, 12);
  // Entries past 64 KiB jump back in 64 KiB steps.
  const uint64_t here = E_addr - P;
  // The branch at entry + 18 reaches back 64 KiB at most, so a far entry jumps to the branch of an
  // earlier one. Entry 2048 lies at 0x10020 and lands exactly 0x10000 back, at P + 50, the branch
  // of entry 0. Entry 2047 lies at 0x10000, where the same step would hit P + 18 inside PLT0, so
  // it is sent to P + 50 as well, a distance of -65504.
  uint64_t target = here < 0x10000 ? P : here == 0x10000 ? P + 50 : E_addr + 18 - 0x10000;
  int64_t d = static_cast<int64_t>(target - (E_addr + 18));
  if ((d & 1) == 0 && d >= -0x10000 && d <= 0xfffe)
    E::w16(e + 20, static_cast<uint16_t>(d / 2));
  // The lazy path hands the loader a byte offset into .rela.plt, where each 32-bit RELA record
  // takes 12 bytes. Entry 5 of a full link stores 60.
  E::w32(e + 28, 12 * jump_slot(i));
}

template <int size, bool big>
void Output_data_plt_s390<size, big>::write_entry_64(unsigned char* e, unsigned i, uint64_t P,
                                                     uint64_t G) {
  // Distances count from the start of the instruction and not from the field inside it. That is
  // why the field at e + 2 uses the entry's address as its place, and the field at e + 24 uses the
  // address of byte 22.
  const uint64_t E_addr = P + entry_size * (i + 1);
  memcpy(e, plt_64, 28);
  put_pc32dbl<big>(e + 2, G + 24 + 8 * uint64_t{i}, E_addr);
  put_pc32dbl<big>(e + 24, P, E_addr + 22);
  // As in the 32-bit entry this is a byte offset into .rela.plt, here with 24 bytes for each
  // record.
  E::w32(e + 28, 24 * jump_slot(i));
}

template <int size, bool big>
void Output_data_plt_s390<size, big>::do_write(Output_image_file* of) {
  const unsigned n = entry_count();
  // An update's IRELATIVE words are among the ordinary ones, and its empty
  // IRELATIVE area has no place of its own.
  if (!is_fixed() && got_irelative_->address() != got_plt_->address() + got_plt_->data_size())
    vantor_fail("Output_data_plt_s390::do_write");
  unsigned char* view = of->get_output_view(this->offset(), this->data_size());
  // The view covers the GOT-PLT and the IRELATIVE words as one array, which the check above
  // justifies. Entry i then owns word 3 + i whichever kind it is, and the loop below needs no case
  // for it.
  const uint64_t got_bytes = got_plt_->data_size() + got_irelative_->data_size();
  // Each entry must have exactly one word behind the head. A mismatch would mean entries that read
  // another entry's target.
  if (got_bytes != uint64_t{word} * (3 + n)) vantor_fail("Output_data_plt_s390::do_write");
  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_bytes);
  const uint64_t P = this->address(), G = got_plt_->address();
  memset(view, 0, this->data_size());
  if constexpr (size == 64) {
    memcpy(view, plt0_64, entry_size);
    put_pc32dbl<big>(view + 8, G, P + 6);
  } else {
    memcpy(view, position_independent() ? plt0_32_pic : plt0_32, entry_size);
    if (!position_independent()) E::w32(view + 24, static_cast<uint32_t>(G));
  }
  // All entries are written, an update's free ones too, so each of them holds a well-formed entry.
  for (unsigned i = 0; i < n; ++i) {
    unsigned char* e = view + entry_size * (i + 1);
    const uint64_t E_addr = P + entry_size * (i + 1);
    if constexpr (size == 64) {
      write_entry_64(e, i, P, G);
      // The word first points back into its own entry, just past the load and jump: byte 14 in the
      // 64-bit form and byte 12 in the 32-bit one. A first call therefore falls into the lazy half
      // and reaches PLT0, until the loader puts the real address in the word.
      Got_plt::put_word(got_view + word * (3 + i), E_addr + 14);
    } else {
      write_entry_32(e, i, P, G);
      Got_plt::put_word(got_view + word * (3 + i), E_addr + 12);
    }
  }
}

// ---------------------------------------------------------------- the target

template <int size, bool big>
class Target_s390
    : public Rela_target_with_plt<size, big, S390_field_sizes, Output_data_plt_s390<size, big>> {
 public:
  using Base = Rela_target_with_plt<size, big, S390_field_sizes, Output_data_plt_s390<size, big>>;
 protected:
  using Base::plt_;
  using Base::plt_section;

 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;
  using Any_relobj = typename Sized_target<size, big>::Any_relobj;
  using Got = Output_data_got<size, big>;
  using Got_plt = Output_data_got_plt_s390<size, big>;
  using Plt = Output_data_plt_s390<size, big>;
  using Rela_dyn = Rela_dyn_s390<size, big>;
  using E = elf::Endian<big>;
  static constexpr unsigned word = size / 8;
  // The word-size codes of the absolute, initial-exec and local-exec kinds.
  static constexpr unsigned abs_word = size == 64 ? s390::R_390_64 : s390::R_390_32;
  // An initial-exec literal holds the address of a GOT word, so in a shared object only the
  // word-size code can be given a RELATIVE relocation. The scanner rejects the other width there,
  // and treats the local-exec codes in the same way.
  static constexpr unsigned ie_word = size == 64 ? s390::R_390_TLS_IE64 : s390::R_390_TLS_IE32;
  static constexpr unsigned ie_other = size == 64 ? s390::R_390_TLS_IE32 : s390::R_390_TLS_IE64;
  static constexpr unsigned le_word = size == 64 ? s390::R_390_TLS_LE64 : s390::R_390_TLS_LE32;
  static constexpr unsigned le_other = size == 64 ? s390::R_390_TLS_LE32 : s390::R_390_TLS_LE64;

  Target_s390() : Base(&s390_record<size>) {}

  // SHT_REL sections are skipped without a message here; scan_relocs reports them. The last
  // function tells the collector which references may take a function's address, which
  // identical-code folding needs to know.
  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned sh_type, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override {
    if (sh_type == elf::SHT_REL) return;
    record_gc_references<size, big, true>(
        *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count,
        local_symbols,
        [](unsigned code) { return s390_field_bytes(s390_reloc_property(code).field); },
        [](unsigned code, const Global_symbol* gsym) {
          return shared_object_reference_takes_address(gsym) || may_take_function_address(code);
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
  // Counts the words of the main GOT alone, without the head, the PLT's words and the IRELATIVE
  // area.
  unsigned got_entry_count() const override {
    if (got_ == nullptr) return 0;
    return static_cast<unsigned>(got_->current_data_size() / word);
  }
  unsigned first_plt_entry_offset() const override { return Plt::entry_size; }
  unsigned plt_entry_size() const override { return Plt::entry_size; }
  const Incremental_update_hooks* incremental_update_hooks() const override {
    return s390_incremental_update_hooks(size);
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
  void apply_relocation(const Context* context, Address r_offset, unsigned type, int64_t addend,
                        Global_symbol* gsym, unsigned char* view, Address view_address,
                        uint64_t view_size) override;

  // The possible function-pointer codes for --icf=safe.
  static bool may_take_function_address(unsigned code) {
    using namespace s390;
    // A false answer means the code can only be a call, so the function behind it may still be
    // folded. R_390_PC32DBL is listed although a call can carry it too: the code number alone does
    // not show the instruction, and folding a function whose address is compared would change the
    // program.
    switch (code) {
      case R_390_32: case R_390_GOT12: case R_390_GOT32: case R_390_GOTOFF32: case R_390_GOT16:
      case R_390_PC32DBL: case R_390_64: case R_390_GOT64: case R_390_GOTENT:
      case R_390_GOTOFF16: case R_390_GOTOFF64: case R_390_GOT20:
        return true;
      default: return false;
    }
  }

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override;
  std::string do_code_fill(uint64_t length) const override {
    // Instructions take whole halfwords, and each halfword of the fill is 0x0707, a branch that is
    // never taken. An odd length is warned about and still filled to the length that was asked
    // for.
    if ((length & 1) != 0) link_warning("%s", _("S/390 code fill of odd length requested"));
    return std::string(length, '\x07');
  }
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    return strcmp(s->name(), "__tls_get_offset") == 0;
  }
  bool do_supports_safe_icf() const override { return true; }
  // The thread pointer ends the TLS block.
  int64_t do_tls_offset_for_global(Global_symbol*, unsigned) const override {
    // The caller gets the distance to add to an offset inside the TLS segment. With a segment of
    // 0x40 bytes, a variable at 0x10 ends up at 0x10 - 0x40 = -0x30 from the thread pointer.
    return -static_cast<int64_t>(tls_size());
  }
  int64_t do_tls_offset_for_local(const Relobj*, unsigned, unsigned) const override {
    return -static_cast<int64_t>(tls_size());
  }
  bool do_symbol_may_call_non_split(const Global_symbol* symbol, const unsigned char* reloc,
                                    const unsigned char* view,
                                    uint64_t view_size) const override;
  void do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start, uint64_t length,
                             const unsigned char* relocs, size_t reloc_count,
                             unsigned char* view, uint64_t view_size, std::string*,
                             std::string*) override;

 public:

 private:
  class Scanner;
  class Applier;

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Rela_dyn* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  Rela_dyn* rela_irelative_section(Output_layout* layout) {
    return place_rela_dyn_tail(layout, &rela_dyn_, &rela_irelative_);
  }
  Plt* create_plt(Global_symbol_table* symtab, Output_layout* layout);
  // The PLT's unwind information, its place in .plt and .rela.plt's link
  // to it.
  void place_plt_section(Output_layout* layout);
  // The symbol is bound to the start of the GOT-PLT, so G is the address of the head and the main
  // GOT lies some way above it. The size is given as 0 here, and do_finalize_sections sets it once
  // the GOT has stopped growing.
  void define_global_offset_table(Global_symbol_table* symtab) {
    global_offset_table_ = symtab->define_in_output_data(
        "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0, 0, elf::STT_OBJECT,
        elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  }
  // .rela.dyn of an update, which init_got_plt_for_update made.
  Rela_dyn* existing_rela_dyn(const char* who) const {
    if (rela_dyn_ == nullptr || got_ == nullptr) vantor_fail(who);
    return rela_dyn_;
  }
  // This may be called for each reference to a symbol. The first call makes the entry, and the PLT
  // itself if there is none yet; later calls find the offset and return.
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym) {
    if (gsym->has_plt_offset()) return;
    create_plt(symtab, layout)->add_entry(symtab, gsym);
  }
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object);
  // G: the value of _GLOBAL_OFFSET_TABLE_.
  uint64_t got_address() const {
    if (got_ == nullptr) vantor_fail("got_address");
    return got_plt_->address();
  }
  // M: where the main GOT starts from G.
  uint64_t got_main_offset() const {
    if (got_ == nullptr) vantor_fail("got_main_offset");
    return got_->address() - got_plt_->address();
  }
  // T: the memory size of the TLS segment.
  uint64_t tls_size() const {
    // Gives 0 before a layout is known and also when the output has no TLS segment, so a caller
    // cannot tell these cases from an empty segment.
    Program_segment* tls = layout_ != nullptr ? layout_->tls_segment() : nullptr;
    return tls != nullptr ? tls->memsz() : 0;
  }

  Got* got_ = nullptr;
  Got_plt* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Rela_dyn* rela_dyn_ = nullptr;
  Rela_dyn* rela_irelative_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, big> copy_relocs_{s390::R_390_COPY};
  // The offset in the main GOT of the module's local-dynamic pair, with ~0u standing for none yet.
  // Offset 0 is a valid place and could not serve as the mark.
  unsigned got_mod_index_offset_ = ~0u;
  // Set on several paths (scanning, making the GOT, an update's start, finalizing) because
  // tls_size() is called without a layout argument.
  Output_layout* layout_ = nullptr;
};

template <int size, bool big>
typename Target_s390<size, big>::Got* Target_s390<size, big>::got_section(
    Global_symbol_table* symtab, Output_layout* layout) {
  // Once the GOT exists the arguments are not looked at; they are needed only by the call that
  // creates it.
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  layout_ = layout;
  // With immediate binding the loader fills the PLT's words before the program runs, so the whole
  // .got can become read-only afterwards. With lazy binding those words are still written later,
  // and the section has to stay ordinary data.
  const bool relro = parameters->options().now();
  const Section_order_class order = relro ? SO_RELRO_LAST : SO_DATA;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // The order of the three placements fixes the layout of .got: head and PLT words, IRELATIVE
  // words, main GOT. The PLT's do_write requires the second to follow the first without a gap, and
  // G is the start of the first.
  got_plt_ = new Got_plt(symtab);
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, order, relro);
  got_irelative_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    relro);
  got_ = new Got();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, relro);
  define_global_offset_table(symtab);
  return got_;
}

template <int size, bool big>
typename Target_s390<size, big>::Plt* Target_s390<size, big>::create_plt(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ != nullptr) return plt_;
  // The GOT comes first because the PLT's constructor keeps pointers to two of its parts. The call
  // for .rela.dyn is made only for its effect, so that the section exists before the constructor
  // places .rela.plt.
  got_section(symtab, layout);
  rela_dyn_section(layout);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  place_plt_section(layout);
  return plt_;
}

template <int size, bool big>
void Target_s390<size, big>::place_plt_section(Output_layout* layout) {
  if (parameters->options().jex_generated_unwind_info()) {
    // The PLT keeps the caller's frame: the CFA is %r15 plus the register
    // save area, the return address in %r14.
    static const unsigned char cie32[] = {0x01, 'z', 'R', 0x00, 0x01, 0x7c, 0x0e, 0x01,
                                          0x1b, 0x0c, 0x0f, 0x60};
    static const unsigned char cie64[] = {0x01, 'z', 'R', 0x00, 0x01, 0x78, 0x0e, 0x01,
                                          0x1b, 0x0c, 0x0f, 0xa0, 0x01};
    // PLT offset, PLT size (both filled by the layout), no augmentation,
    // three DW_CFA_nop.
    static const unsigned char fde[12] = {};
    if constexpr (size == 64)
      layout->add_plt_unwind_info(plt_, cie64, sizeof cie64, fde, sizeof fde);
    else
      layout->add_plt_unwind_info(plt_, cie32, sizeof cie32, fde, sizeof fde);
  }
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  Output_section* rela_plt = plt_->rela_plt()->output_section();
  if (os != nullptr && rela_plt != nullptr) {
    // The info link of .rela.plt names the section its relocations belong to. If another section
    // were recorded already, one of the two would be described wrongly, so the link stops.
    if (rela_plt->info_section() != nullptr && rela_plt->info_section() != os)
      vantor_fail("create_plt");
    rela_plt->set_info_section(os);
  }
}

template <int size, bool big>
unsigned Target_s390<size, big>::got_mod_index_entry(Global_symbol_table* symtab,
                                                     Output_layout* layout, Relobj* object) {
  // One pair serves the whole module, so the first object to ask makes it and the rest share its
  // offset. The first word gets the module number from the loader through a DTPMOD relocation
  // against symbol 0. The second stays 0, because each reference adds its own offset within the
  // block.
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr) vantor_fail("got_mod_index_entry");
  Rela_dyn* rela = rela_dyn_section(layout);
  Got* got = got_section(symtab, layout);
  unsigned offset = got->add_constant(0);
  rela->add_for_local(object, 0, s390::R_390_TLS_DTPMOD, got, offset, 0);
  got->add_constant(0);
  got_mod_index_offset_ = offset;
  return offset;
}

template <int size, bool big>
void Target_s390<size, big>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                                  Global_symbol_table* symtab) {
  layout->add_target_dynamic_tags(false, got_plt_, plt_ != nullptr ? plt_->rela_plt() : nullptr,
                                  rela_dyn_, true, size == 32);
  layout_ = layout;
  // Saved references are those for which scanning had not settled whether a copy relocation would
  // be made. That is known now, so what remains goes to .rela.dyn, which may first be created
  // here.
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rela_dyn_section(layout));
  if (global_offset_table_ != nullptr && got_ != nullptr)
    get_sized_symbol<size>(global_offset_table_)->set_symsize(got_->current_data_size());
  // Not in a relocatable output, whose later link defines them.
  if (parameters->doing_static_link() && !parameters->options().relocatable() &&
      (plt_ == nullptr || !plt_->has_irelative_relocs())) {
    // The start code of a static program walks the range between the two __rela_iplt symbols. If
    // no IRELATIVE relocation was made, nobody has defined them, and an empty range lets that walk
    // end at once.
    symtab->define_empty_iplt_range(true, layout->has_sections_clause());
  }
}

// ---------------------------------------------------------------- update

template <int size, bool big>
Output_data_got_base* Target_s390<size, big>::init_got_plt_for_update(
    Global_symbol_table* symtab, Output_layout* layout, unsigned got_count, unsigned plt_count) {
  // This must run before anything else asks for the GOT or the PLT: got_section and create_plt
  // return what is made here, and would otherwise build growing sections in its place.
  if (got_ != nullptr) vantor_fail("init_got_plt_for_update");
  layout_ = layout;
  // The base's sizes: the head and the PLT's words stay outside the RELRO
  // segment, whose extent the base fixed.
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // The size is fixed at three head words and one word per entry of the base. Ten entries in a
  // 64-bit output give 13 * 8 = 104 bytes.
  got_plt_ = new Got_plt(symtab, word * (uint64_t{plt_count} + 3));
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, SO_DATA_FIRST,
                                    false);
  // The PLT's constructor wants an IRELATIVE area, and do_write adds its size to the GOT-PLT's. It
  // is fixed at zero because an update's IFUNC entries use ordinary words.
  got_irelative_ = new Output_data_space(0, word, "** GOT IRELATIVE PLT");
  got_irelative_->fix_data_size();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_,
                                    SO_DATA_FIRST, false);
  got_ = new Got(word * uint64_t{got_count});
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_, SO_RELRO_LAST, true);
  define_global_offset_table(symtab);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  // The size is fixed before the section is placed, so the layout never sees the PLT at the size
  // of PLT0 alone.
  plt_->fix_for_update(plt_count);
  place_plt_section(layout);
  // Made now because the functions that keep recorded entries fetch it through existing_rela_dyn,
  // which fails if it is missing.
  rela_dyn_section(layout);
  return got_;
}

namespace {

// The relocation types that the shared helpers give a kept GOT word, according to what the word
// holds: an address known here, a symbol's address, or one of the TLS values.
constexpr Kept_got_types s390_kept_got_types = {s390::R_390_RELATIVE, s390::R_390_GLOB_DAT,
                                                 s390::R_390_TLS_TPOFF, s390::R_390_TLS_DTPMOD,
                                                 s390::R_390_TLS_DTPOFF};

}  // namespace

template <int size, bool big>
void Target_s390<size, big>::reserve_local_got_entry(unsigned i, Any_relobj* object,
                                                     unsigned index, unsigned kind) {
  if (!keep_local_got_word(got_, existing_rela_dyn("reserve_local_got_entry"),
                           s390_kept_got_types, i, object, index, kind, "reserve_local_got_entry"))
    vantor_fail("reserve_local_got_entry");
}

template <int size, bool big>
void Target_s390<size, big>::reserve_global_got_entry(unsigned i, Global_symbol* gsym,
                                                      unsigned kind) {
  // Whether the symbol is bound in this output is passed along, since the kept word then needs a
  // relocation without a symbol and not one that names it to the loader.
  if (!keep_global_got_word(got_, existing_rela_dyn("reserve_global_got_entry"),
                            s390_kept_got_types, i, gsym, kind, is_resolved_locally(gsym),
                            "reserve_global_got_entry"))
    vantor_fail("reserve_global_got_entry");
}

template <int size, bool big>
void Target_s390<size, big>::register_global_plt_entry(Global_symbol_table* symtab,
                                                       Output_layout*, unsigned k,
                                                       Global_symbol* gsym) {
  // An entry can be taken back once for a symbol. The check also catches a call that comes before
  // the PLT was made.
  if (plt_ == nullptr || gsym->has_plt_offset()) vantor_fail("register_global_plt_entry");
  plt_->take_back_entry(symtab, k, gsym);
}

template <int size, bool big>
void Target_s390<size, big>::emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* gsym,
                                             Output_section* os, Address offset) {
  get_sized_symbol<size>(gsym);
  copy_relocs_.define_copied_symbol(symtab, gsym, os, offset, existing_rela_dyn("emit_copy_reloc"));
}

// ---------------------------------------------------------------- split stacks

template <int size, bool big>
bool Target_s390<size, big>::do_symbol_may_call_non_split(const Global_symbol* symbol,
                                                          const unsigned char* reloc,
                                                          const unsigned char* view,
                                                          uint64_t view_size) const {
  using namespace s390;
  if (symbol->type() != elf::STT_FUNC) return false;
  // The record is read here because the answer depends on the type of the reference and not just
  // on the symbol: calls through the PLT count at once, while R_390_PC32DBL needs a look at the
  // instruction.
  elf::Rel rel = elf::Records<size, big>::rel(reloc, true);
  switch (rel.r_type) {
    case R_390_PLT32: case R_390_PC16DBL: case R_390_PLT16DBL: case R_390_PLT32DBL:
    case R_390_PLT64: case R_390_PLTOFF16: case R_390_PLTOFF32: case R_390_PLTOFF64:
    case R_390_PLT12DBL: case R_390_PLT24DBL:
      return true;
    case R_390_PC32DBL: {
      // The field starts two bytes into its instruction, so the opcode is at at - 2 and offsets
      // below 2 have none. The test against view_size comes before the subtraction, which would
      // wrap around otherwise.
      const uint64_t at = rel.r_offset;
      if (at < 2 || at > view_size || view_size - at < 4) {
        link_error("%s", _("instruction with PC32DBL not wholly within section"));
        return false;
      }
      // A larl takes the address; anything else (brasl, jg) calls.
      return !(view[at - 2] == 0xc0 && (view[at - 1] & 0xf) == 0);
    }
    default: return false;
  }
}

namespace {

// The split-stack prologue's instruction forms, by width.
struct S390_split_stack_forms {
  const char* save;
  const char* restore;
  const char* thread_pointer;
  unsigned thread_pointer_size;
  const char* small_compare;
  // The four instructions share one length, 4 bytes in the 31-bit forms and 6 in the 64-bit ones,
  // so one number is enough to step over any of them.
  unsigned op_size;  // of save, restore, compare, guard load
  unsigned char short_add_op;  // second nibble of a7 Xn
  unsigned char long_add_op;   // second nibble of c2 Xn
  // The last byte of this compare names the register that holds the limit. The matcher compares
  // all bytes but that one and tests it against 0xf0 | X, with X taken from the guard load before
  // it.
  const char* large_compare;   // without its register nibble
  unsigned large_compare_size;
};

const S390_split_stack_forms split_forms_32 = {
    "\x50\xe0\xf0\x04", "\x58\xe0\xf0\x04", "\xb2\x4f\x00\x10", 4, "\x59\xf0\x10\x20", 4,
    0xa, 0xb, "\x19\xf0", 2};
const S390_split_stack_forms split_forms_64 = {
    "\xe3\xe0\xf0\x08\x00\x24", "\xe3\xe0\xf0\x08\x00\x04",
    "\xb2\x4f\x00\x10\xeb\x11\x00\x20\x00\x0d\xb2\x4f\x00\x11", 14,
    "\xe3\xf0\x10\x38\x00\x20", 6, 0xb, 0xa, "\xb9\x20\x00\xf0", 4};

}  // namespace

// A split-stack function that calls code without split-stack support asks
// for a larger frame: its parameter block's frame size grows by the
// adjustment, and the stack check either compares against that size or is
// filled out, its branch made unconditional.
template <int size, bool big>
void Target_s390<size, big>::do_calls_unsplit_code(Relobj* object, unsigned shndx,
                                                   uint64_t start, uint64_t,
                                                   const unsigned char* relocs,
                                                   size_t reloc_count, unsigned char* view,
                                                   uint64_t view_size, std::string*, std::string*) {
  const S390_split_stack_forms& f = size == 64 ? split_forms_64 : split_forms_32;
  // Matches n bytes at offset o and is false when they would run past the view, so the code below
  // can probe ahead freely. The length is passed because the byte strings contain zeros.
  auto at = [&](uint64_t o, const char* bytes, unsigned n) {
    return o <= view_size && view_size - o >= n && memcmp(view + o, bytes, n) == 0;
  };
  // An object marked as having code without split stacks is left alone silently; for others the
  // mismatch is an error. Each return through here comes before the first store, so a function
  // that does not match is left unchanged.
  auto failed = [&]() {
    if (!object->has_no_split_stack())
      object->report_error(_("failed to match split-stack sequence at section %u offset %0zx"),
                           shndx, static_cast<size_t>(start));
  };
  // 1. A leading call block.
  uint64_t S = start;
  if (size == 64) {
    if (at(start, f.save, 6) && at(start + 6, "\xc0\x10", 2) && at(start + 12, "\xc0\xe5", 2) &&
        at(start + 18, f.restore, 6))
      S = start + 24;
  } else if (at(start, f.save, 4)) {
    static const char form_a[] = "\x58\xe0\x10\x00\x58\x10\x10\x04\x0d\xee";
    static const char form_b[] = "\x18\xe1\x5a\xe0\x10\x00\x5a\x10\x10\x04\x0d\xee";
    if (at(start + 4, "\xc0\x10", 2) && at(start + 10, "\xc0\xe5", 2) &&
        at(start + 16, f.restore, 4))
      S = start + 20;
    else if (at(start + 4, "\xa7\x15\x00\x06", 4) && at(start + 16, form_a, 10) &&
             at(start + 26, f.restore, 4))
      S = start + 30;
    else if (at(start + 4, "\xa7\x15\x00\x06", 4) && at(start + 16, form_b, 12) &&
             at(start + 28, f.restore, 4))
      S = start + 32;
  }
  // 2. The stack check.
  bool check = false, long_add = false, has_add = false;
  uint64_t add_imm = 0, add_imm_at = 0;
  // If no thread pointer load follows, there is no stack check: end stays at S, and the branch
  // after the parameter load must be the unconditional one. With a check, end moves behind the
  // compare and the conditional branch is expected.
  uint64_t end = S;
  if (at(S, f.thread_pointer, f.thread_pointer_size)) {
    check = true;
    uint64_t o = S + f.thread_pointer_size;
    // A small frame is compared with the guard directly and has no add, so there is no immediate
    // to compare with the parameter block later.
    if (at(o, f.small_compare, f.op_size)) {
      end = o + f.op_size;
    } else {
      // Guard load into X, an add on X, the compare with X.
      if (o > view_size || view_size - o < f.op_size) return failed();
      const unsigned char* g = view + o;
      const bool guard = size == 64 ? g[0] == 0xe3 && (g[1] & 0xf) == 0 && g[2] == 0x10 &&
                                          g[3] == 0x38 && g[4] == 0x00 && g[5] == 0x04
                                    : g[0] == 0x58 && (g[1] & 0xf) == 0 && g[2] == 0x10 &&
                                          g[3] == 0x20;
      if (!guard) return failed();
      const unsigned X = g[1] >> 4;
      o += f.op_size;
      // The short add has a signed 16-bit immediate, and a frame size with the top bit set would
      // be negative, so it is refused. The place of this immediate is not kept, because a larger
      // frame is not written back into the short form.
      if (o + 4 <= view_size && view[o] == 0xa7 && view[o + 1] == (X << 4 | f.short_add_op) &&
          (view[o + 2] & 0x80) == 0) {
        add_imm = E::r16(view + o + 2);
        o += 4;
      } else if (o + 6 <= view_size && view[o] == 0xc2 &&
                 view[o + 1] == (X << 4 | f.long_add_op)) {
        long_add = true;
        // The place of the 32-bit immediate is kept, since this form has room for the larger frame
        // and is patched in step 6.
        add_imm_at = o + 2;
        add_imm = E::r32(view + o + 2);
        o += 6;
      } else {
        return failed();
      }
      has_add = true;
      const unsigned n = f.large_compare_size;
      if (o > view_size || view_size - o < n || memcmp(view + o, f.large_compare, n - 1) != 0 ||
          view[o + n - 1] != (0xf0 | X))
        return failed();
      end = o + n;
    }
  }
  // 3. The parameter load and the branch, the block it addresses.
  if (!at(end, "\xc0\x10", 2) || !at(end + 6, check ? "\xc0\x44" : "\xc0\xf4", 2) ||
      end + 12 > view_size)
    return failed();
  using Records = elf::Records<size, big>;
  auto* sized = static_cast<Object_type*>(object);
  const elf::Rel* found = nullptr;
  elf::Rel rel{};
  for (size_t i = 0; i < reloc_count; ++i) {
    // rel is read anew in each round and found points at it, so the break is what keeps the
    // matching record. The field wanted is at end + 2, two bytes into the instruction that loads
    // the block's address.
    rel = Records::rel(relocs + i * elf::Sizes<size>::rela, true);
    if (rel.r_offset == end + 2) {
      found = &rel;
      break;
    }
  }
  if (found == nullptr || rel.r_type != s390::R_390_PC32DBL ||
      rel.r_sym >= sized->local_symbol_count())
    return failed();
  uint64_t symtab_size = 0;
  const unsigned char* symtab = sized->section_bytes(sized->symtab_shndx(), &symtab_size, true);
  const uint64_t sym_at = uint64_t{rel.r_sym} * elf::Sizes<size>::sym;
  if (symtab == nullptr || sym_at + elf::Sizes<size>::sym > symtab_size) return failed();
  const elf::Sym sym = Records::sym(symtab + sym_at);
  // A parameter block in another section is reported as not matched: that
  // section's bytes are written by their own task, which would undo a
  // larger frame size written here.
  if (sym.st_shndx != shndx) return failed();
  // The instruction counts from its own start, two bytes before the relocated field, so the addend
  // carries an extra 2. For a block at offset 0x40 named through a section symbol of value 0, the
  // addend is 0x42 and 0 + 0x42 - 2 gives the block.
  const uint64_t block = sym.st_value + static_cast<uint64_t>(rel.r_addend) - 2;
  if (block > view_size || view_size - block < word) return failed();
  const uint64_t frame = size == 64 ? E::r64(view + block) : E::r32(view + block);
  // 4. The add and the block agree.
  if (has_add && (add_imm != frame || (size == 64 && frame > 0xffffffffu))) return failed();
  // 5. The larger frame.
  const uint64_t adjusted = frame + parameters->options().split_stack_adjust_size();
  if constexpr (size == 64)
    E::w64(view + block, adjusted);
  else
    E::w32(view + block, static_cast<uint32_t>(adjusted));
  // 6. The check asks for it too, or always takes the allocating path.
  if (!check) return;
  // The long immediate takes the new size in place and the check stays as it was. In a 64-bit
  // output this holds only while the sum fits 32 bits.
  if (long_add && (size == 32 || adjusted <= 0xffffffffu)) {
    E::w32(view + add_imm_at, static_cast<uint32_t>(adjusted));
    return;
  }
  // The other forms give the new size no place in the code. The check is blanked with the two-byte
  // fill from S to end, and the branch condition behind it changes from 0x44 to 0xf4, so the
  // function always takes the path that allocates a larger stack.
  memset(view + S, 0x07, end - S);
  view[end + 7] = 0xf4;
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
class Target_s390<size, big>::Scanner {
 public:
  Scanner(Target_s390* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), output_section_(os) {}

  void local(const elf::Rel& rel, const Local_symbol_value<size>& lv, const elf::Sym& sym,
             unsigned shndx, bool ordinary);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  using Raddr = typename Rela_dyn::Address;
  Rela_dyn* rela_dyn() { return target_->rela_dyn_section(layout_); }
  Got* got() { return target_->got_section(symtab_, layout_); }
  void check_non_pic(unsigned code) {
    using namespace s390;
    // Called for relocations that are about to be copied to the dynamic section. The 64-bit
    // address codes pass only in a 64-bit output; codes that are not listed are refused.
    switch (code) {
      case R_390_8: case R_390_16: case R_390_32: case R_390_PC32: case R_390_COPY:
      case R_390_GLOB_DAT: case R_390_JMP_SLOT: case R_390_RELATIVE: case R_390_PC16:
      case R_390_PC16DBL: case R_390_PC32DBL: case R_390_TLS_DTPMOD: case R_390_TLS_DTPOFF:
      case R_390_TLS_TPOFF: case R_390_IRELATIVE:
        return;
      case R_390_64: case R_390_PC64:
        if (size == 64) return;
        break;
      default: break;
    }
    // The flag belongs to the scanner, and scan_relocs makes a new one for each call, so one
    // section reports this at most once.
    if (issued_non_pic_error_) return;
    object_->report_error("%s", _("requires unsupported dynamic reloc; recompile with -fPIC"));
    issued_non_pic_error_ = true;
  }
  void unsupported_local(unsigned code) {
    link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(), code);
  }
  void unsupported_global(unsigned code, const Global_symbol* gsym) {
    link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
               code, gsym->readable_name().c_str());
  }

  Target_s390* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* output_section_;
  bool issued_non_pic_error_ = false;
};

template <int size, bool big>
void Target_s390<size, big>::Scanner::local(const elf::Rel& rel,
                                            const Local_symbol_value<size>& lv,
                                            const elf::Sym& sym, unsigned shndx, bool ordinary) {
  using namespace s390;
  const unsigned code = rel.r_type;
  const unsigned index = rel.r_sym;
  const bool pic = position_independent();
  const bool shared = parameters->options().shared();
  const S390_reloc_property& prop = s390_reloc_property(code);
  const int flags = s390_class_reference_flags(prop.cls);
  const bool ifunc = lv.is_ifunc_symbol();
  // A reference to an IFUNC symbol goes through a PLT entry whose word the resolver fills. The
  // entry must exist before the cases below run, because the GOT case may need its address. The
  // has_local_plt_entry test keeps one entry per symbol however many references there are.
  if (ifunc && flags != 0) {
    if ((flags & 4) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 code);
    if (!object_->has_local_plt_entry(index)) {
      unsigned off =
          target_->create_plt(symtab_, layout_)->add_local_irelative_entry(symtab_, object_, index);
      object_->set_local_plt_offset(index, off);
    }
  }
  const Raddr addend = static_cast<Raddr>(rel.r_addend);
  switch (prop.cls) {
    // The distance to a local target, or to its PLT entry for an IFUNC, is fixed within the
    // output, so the loader has nothing to do.
    case S390_NOOP: case S390_PCREL: case S390_PLT: return;
    case S390_ABS: {
      if (!pic) return;
      // A word-size address needs only the load address added, so a RELATIVE relocation without a
      // symbol is enough. Narrower and PC-relative kinds cannot use it and go on to name a symbol
      // or section below.
      if (code == abs_word) {
        rela_dyn()->add_local_symbolless(object_, index, R_390_RELATIVE, output_section_,
                                         data_shndx_, rel.r_offset, addend);
        return;
      }
      if (size == 32 && code == R_390_64) return;
      check_non_pic(code);
      if (elf::elf_st_type(sym.st_info) == elf::STT_SECTION) {
        // The relocation will name the section by its index, so a special index, from 0xff00 to
        // 0xfffe or one not marked ordinary, cannot be used.
        if (!ordinary || (shndx >= 0xff00 && shndx <= 0xfffe)) {
          object_->report_error(_("section symbol %u has bad shndx %u"), index, shndx);
          return;
        }
        rela_dyn()->add_for_local_section(object_, shndx, code, output_section_, data_shndx_,
                                          rel.r_offset, addend);
      } else if (local_named_to_loader(object_, index, shndx, ordinary)) {
        rela_dyn()->add_for_local(object_, index, code, output_section_, data_shndx_,
                                  rel.r_offset, addend);
      }
      return;
    }
    case S390_GOT: {
      Got* g = got();
      // The result tells whether the entry is new. A second reference to the same symbol gets
      // false and adds no second RELATIVE relocation for the word. For an IFUNC symbol the word
      // holds the address of its PLT entry.
      bool added = ifunc ? g->add_plt_entry_for_local(object_, index, GOT_PLAIN)
                         : g->add_entry_for_local(object_, index, GOT_PLAIN);
      if (added && pic)
        rela_dyn()->add_local_symbolless(object_, index, R_390_RELATIVE, g,
                                         object_->local_got_offset(index, GOT_PLAIN, 0), 0);
      return;
    }
    // These values are measured from G, so the GOT must exist even if it gets no entry from this
    // reference.
    case S390_GOTOFF: case S390_GOTPC: case S390_PLTOFF: got(); return;
    case S390_DYNAMIC:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      return;
    case S390_UNKNOWN: unsupported_local(code); return;
    case S390_TLS: break;
  }
  // A local symbol's place in its module is always known, so in an executable it counts as final.
  const Tls_relax relax = optimize_tls_reloc(!shared, code);
  const char* name = elf::find_reloc_name(elf::s390_reloc_names, code);
  if (name == nullptr) name = "unknown";
  const unsigned type = elf::elf_st_type(sym.st_info);
  // (A module's block is no symbol's.)
  if (code != R_390_TLS_LDM32 && code != R_390_TLS_LDM64 && code != R_390_TLS_LDCALL &&
      !local_is_thread_local(object_, index, type, shndx, ordinary, name))
    return;
  auto named_to_loader = [&]() {
    return local_tls_named_to_loader(object_, index, type == elf::STT_SECTION, shndx, ordinary,
                                     name);
  };
  switch (code) {
    case R_390_TLS_GD32: case R_390_TLS_GD64: case R_390_TLS_GDCALL:
      if (relax == TLS_NONE) {
        // The section index goes to the GOT call with the pair, so it is checked to be an ordinary
        // one of this object first.
        if (!ordinary || shndx == 0 || shndx >= object_->shnum()) {
          object_->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
          return;
        }
        got()->add_pair_for_local_with_reloc(object_, index, shndx, GOT_TLS_PAIR, rela_dyn(),
                                             R_390_TLS_DTPMOD);
      } else if (relax != TLS_TO_LOCAL_EXEC) {
        unsupported_local(code);
      }
      return;
    case R_390_TLS_LDM32: case R_390_TLS_LDM64: case R_390_TLS_LDCALL:
      if (relax == TLS_NONE)
        target_->got_mod_index_entry(symtab_, layout_, object_);
      else if (relax != TLS_TO_LOCAL_EXEC)
        unsupported_local(code);
      return;
    case R_390_TLS_LOAD: case R_390_TLS_GOTIE12: case R_390_TLS_GOTIE20: case R_390_TLS_GOTIE32:
    case R_390_TLS_GOTIE64: case R_390_TLS_IE32: case R_390_TLS_IE64: case R_390_TLS_IEENT:
      layout_->set_has_static_tls();
      if (relax == TLS_NONE) {
        // The literal holds the absolute address of the GOT word, which moves with a shared
        // object. It needs its own RELATIVE relocation, apart from the TPOFF relocation that fills
        // the word.
        if (shared && code == ie_word)
          rela_dyn()->add_local_symbolless(object_, index, R_390_RELATIVE, output_section_,
                                           data_shndx_, rel.r_offset, addend);
        else if (shared && code == ie_other)
          unsupported_local(code);
        if (shared) {
          if (!named_to_loader()) return;
          got()->add_entry_for_local_with_reloc(object_, index, GOT_TP_OFFSET, rela_dyn(),
                                                R_390_TLS_TPOFF);
        }
        else
          got()->add_plt_entry_for_local(object_, index, GOT_TP_OFFSET);
      } else if (relax != TLS_TO_LOCAL_EXEC) {
        unsupported_local(code);
      }
      return;
    case R_390_TLS_LE32: case R_390_TLS_LE64:
      layout_->set_has_static_tls();
      // In an executable the offset is stored directly at application. In a shared object the
      // loader must supply it, which works for the word-size code alone.
      if (shared) {
        if (code == le_word) {
          if (!named_to_loader()) return;
          rela_dyn()->add_for_local(object_, index, R_390_TLS_TPOFF, output_section_,
                                    data_shndx_, rel.r_offset, addend);
        }
        else
          unsupported_local(code);
      }
      return;
    case R_390_TLS_LDO32: case R_390_TLS_LDO64: return;
    default: unsupported_local(code); return;
  }
}

template <int size, bool big>
void Target_s390<size, big>::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  using namespace s390;
  const unsigned code = rel.r_type;
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  const bool shared = options.shared();
  const S390_reloc_property& prop = s390_reloc_property(code);
  const int flags = s390_class_reference_flags(prop.cls);
  const bool ifunc = gsym->type() == elf::STT_ZOV_IFUNC;
  // Position-independent code loads the GOT pointer with a PC-relative
  // reference to _GLOBAL_OFFSET_TABLE_, which the GOT defines: even where
  // every access through it was relaxed away.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) got();
  if (ifunc && flags != 0) {
    if ((flags & 4) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 code);
    target_->make_plt_entry(symtab_, layout_, gsym);
  }
  const Raddr addend = static_cast<Raddr>(rel.r_addend);
  switch (prop.cls) {
    case S390_NOOP: return;
    case S390_ABS: case S390_PCREL: {
      if (wants_plt_entry(gsym)) {
        target_->make_plt_entry(symtab_, layout_, gsym);
        // The executable takes the function's address and uses its own PLT entry for it. Giving
        // the dynamic symbol a value lets the loader resolve other modules to that same entry, so
        // that function pointers compare equal.
        if (gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
      }
      if (!gsym->requires_dynamic_reloc(flags)) return;
      if (prop.cls == S390_ABS) {
        // The break leaves the switch for the copy relocation code at the end of the function. The
        // other paths of this case return, so only references that a copy could satisfy get there.
        if (!pic && gsym->could_need_copy_reloc()) break;
        // This has to come before the next test, which a locally bound IFUNC symbol would pass as
        // well. A RELATIVE relocation would then store the resolver's own address where the
        // address it returns is wanted.
        if (code == abs_word && ifunc && is_resolved_locally(gsym)) {
          target_->rela_irelative_section(layout_)->add_global_symbolless(
              gsym, R_390_IRELATIVE, output_section_, object_, data_shndx_, rel.r_offset, addend);
          return;
        }
        if (code == abs_word && is_resolved_locally(gsym)) {
          rela_dyn()->add_relative_for_global(gsym, R_390_RELATIVE, output_section_, object_,
                                              data_shndx_, rel.r_offset, addend, false);
          return;
        }
      } else if (!shared && !options.relocatable() && gsym->could_need_copy_reloc()) {
        break;
      }
      if (pic) check_non_pic(code);
      rela_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_, rel.r_offset,
                                 addend);
      return;
    }
    case S390_PLT:
      // A call reaches a target bound in this output directly. An entry is needed only if another
      // module may supply the function.
      if (gsym->value_known_at_link_time() || (is_defined_here(gsym) && !gsym->is_preemptible()))
        return;
      target_->make_plt_entry(symtab_, layout_, gsym);
      return;
    case S390_GOT: {
      Got* g = got();
      // A value known now is written into the GOT word, and no dynamic relocation is needed.
      if (gsym->value_known_at_link_time()) {
        if (ifunc)
          g->add_plt_entry_for_global(gsym, GOT_PLAIN);
        else
          g->add_entry_for_global(gsym, GOT_PLAIN);
        return;
      }
      Rela_dyn* dyn = rela_dyn();
      // These symbols are left to the loader through GLOB_DAT. The list includes a protected
      // symbol of a shared object, although no other module can preempt it, and an IFUNC symbol in
      // position-independent output.
      if (gsym->is_from_dynobj() || is_undefined_symbol(gsym) || gsym->is_preemptible() ||
          (gsym->visibility() == elf::STV_PROTECTED && shared) || (ifunc && pic)) {
        g->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, dyn, R_390_GLOB_DAT);
        return;
      }
      bool added = ifunc ? g->add_plt_entry_for_global(gsym, GOT_PLAIN)
                         : g->add_entry_for_global(gsym, GOT_PLAIN);
      if (ifunc && gsym->is_from_dynobj() && !shared) gsym->set_needs_dynsym_value();
      // What is left is bound here and only moves with the load address. The relocation is added
      // once, with the word, and not for later references that share it.
      if (added)
        dyn->add_relative_for_global(gsym, R_390_RELATIVE, g, gsym->got_offset(GOT_PLAIN), 0,
                                     false);
      return;
    }
    case S390_GOTOFF: case S390_GOTPC: got(); return;
    case S390_PLTOFF:
      got();
      if (!gsym->value_known_at_link_time()) target_->make_plt_entry(symtab_, layout_, gsym);
      return;
    case S390_DYNAMIC:
      link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
      return;
    case S390_UNKNOWN: unsupported_global(code, gsym); return;
    case S390_TLS: {
      // The choice here decides which GOT entries exist when the relocations are applied: a pair
      // for TLS_NONE, one offset word for initial-exec, and none for local-exec.
      const Tls_relax relax = optimize_tls_reloc(is_final_tls(gsym, code), code);
      switch (code) {
        case R_390_TLS_GD32: case R_390_TLS_GD64: case R_390_TLS_GDCALL:
          if (relax == TLS_NONE)
            got()->add_pair_for_global_with_relocs(gsym, GOT_TLS_PAIR, rela_dyn(),
                                                   R_390_TLS_DTPMOD, R_390_TLS_DTPOFF);
          else if (relax == TLS_TO_INITIAL_EXEC)
            got()->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(),
                                                   R_390_TLS_TPOFF);
          return;
        case R_390_TLS_LDM32: case R_390_TLS_LDM64: case R_390_TLS_LDCALL:
          if (relax == TLS_NONE)
            target_->got_mod_index_entry(symtab_, layout_, object_);
          else if (relax != TLS_TO_LOCAL_EXEC)
            unsupported_global(code, gsym);
          return;
        case R_390_TLS_LOAD: case R_390_TLS_GOTIE12: case R_390_TLS_GOTIE20:
        case R_390_TLS_GOTIE32: case R_390_TLS_GOTIE64: case R_390_TLS_IE32: case R_390_TLS_IE64:
        case R_390_TLS_IEENT:
          if (shared && code == ie_word)
            rela_dyn()->add_global_symbolless(gsym, R_390_RELATIVE, output_section_, object_,
                                              data_shndx_, rel.r_offset, addend);
          else if (shared && code == ie_other)
            unsupported_global(code, gsym);
          layout_->set_has_static_tls();
          if (relax == TLS_NONE) {
            // This is reached in an executable by the codes that never relax. A final symbol's
            // offset is written directly; another one needs a TPOFF relocation, because its
            // variable may lie in a shared object.
            if (gsym->value_known_at_link_time() && !shared)
              got()->add_plt_entry_for_global(gsym, GOT_TP_OFFSET);
            else
              got()->add_entry_for_global_with_reloc(gsym, GOT_TP_OFFSET, rela_dyn(),
                                                     R_390_TLS_TPOFF);
          } else if (relax != TLS_TO_LOCAL_EXEC) {
            unsupported_global(code, gsym);
          }
          return;
        case R_390_TLS_LE32: case R_390_TLS_LE64:
          layout_->set_has_static_tls();
          if (shared) {
            if (code == le_word)
              rela_dyn()->add_for_global(gsym, R_390_TLS_TPOFF, output_section_, object_,
                                         data_shndx_, rel.r_offset, addend);
            else
              unsupported_global(code, gsym);
          }
          return;
        case R_390_TLS_LDO32: case R_390_TLS_LDO64: return;
        default: unsupported_global(code, gsym); return;
      }
    }
  }
  // A copy relocation or one saved for it.
  target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                           output_section_, code, rel.r_offset, rel.r_addend,
                                           rela_dyn());
}

template <int size, bool big>
void Target_s390<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                         Object_type* object, unsigned data_shndx,
                                         unsigned sh_type, const unsigned char* relocs,
                                         size_t reloc_count, Output_section* output_section,
                                         bool needs_special_offset_handling,
                                         size_t local_symbol_count,
                                         const unsigned char* local_symbols) {
  if (sh_type == elf::SHT_REL) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  // Recorded before scanning, because the TLS offsets computed later ask the layout for the size
  // of the TLS segment.
  layout_ = layout;
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  // The helper walks the records and passes each to one of two functions, by whether its symbol is
  // local or global. One scanner serves the whole section, so its once-only error flag covers all
  // of it.
  scan_reloc_records<size, big, true>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary) {
        scanner.local(rel, object->local_symbol(rel.r_sym), sym, shndx, ordinary);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) { scanner.global(rel, gsym); });
}

// ---------------------------------------------------------------- applying

template <int size, bool big>
class Target_s390<size, big>::Applier {
 public:
  Applier(Target_s390* target, const Context* context, unsigned char* view, uint64_t view_size,
          bool alloc_section)
      : target_(target), context_(context), object_(context->object), view_(view),
        view_size_(view_size), alloc_section_(alloc_section) {}

  void relocate(const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                const Local_symbol_value<size>* psymval, Address P);

 private:
  std::string where(uint64_t offset) const { return context_->describe_location(offset); }
  void error_at(uint64_t offset, const char* format, unsigned code) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), format, code);
  }
  void message_at(uint64_t offset, const char* text) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), "%s", text);
  }
  static const char* reloc_name(unsigned code) {
    const char* name = elf::find_reloc_name(elf::s390_reloc_names, code);
    return name != nullptr ? name : "unknown";
  }
  uint64_t got_entry(const elf::Rel& rel, const Global_symbol* gsym, unsigned kind) const {
    return scanned_got_offset(context_, rel, gsym, kind, reloc_name(rel.r_type));
  }
  // The entry's place from G (M plus its offset).
  uint64_t got_entry_from_origin(const elf::Rel& rel, const Global_symbol* gsym,
                                 unsigned kind) const {
    return scanned_got_entry_from_origin(context_, rel, gsym, kind, target_->got_,
                                         target_->got_plt_, reloc_name(rel.r_type));
  }
  // G, or 0 (reported) where the scan made no GOT.
  uint64_t got_origin(const elf::Rel& rel) const {
    return scanned_got_origin(context_, rel, target_->got_ != nullptr ? target_->got_plt_ : nullptr,
                              reloc_name(rel.r_type));
  }
  // Written as a subtraction after the first test, so a huge offset or length cannot wrap around
  // and pass.
  bool has_room(uint64_t offset, uint64_t n) const {
    return offset <= view_size_ && view_size_ - offset >= n;
  }
  // The value of a TLS relocation; false when nothing is to be stored.
  bool relocate_tls(const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                    uint64_t S, uint64_t* value);
  bool store(S390_field field, uint64_t offset, uint64_t v, Address P);

  Target_s390* target_;
  const Context* context_;
  Object_type* object_;
  unsigned char* view_;
  uint64_t view_size_;
  bool alloc_section_;
};

template <int size, bool big>
bool Target_s390<size, big>::Applier::store(S390_field field, uint64_t offset, uint64_t v,
                                            Address P) {
  bool misaligned = false;
  // The field kind decides how the value is shifted, split and checked. P goes along because
  // PC-relative fields are made relative in there. An odd target only draws a warning; the result
  // speaks of range alone, and the caller reports that as overflow.
  const bool fits = s390_store_field<size, big>(view_ + offset, field, v, P, &misaligned);
  if (misaligned) {
    std::string w = where(offset);
    link_warning_at_location(w.c_str(), _("R_390_PC32DBL target misaligned at %llx"),
                             static_cast<unsigned long long>(P));
  }
  return fits;
}

template <int size, bool big>
void Target_s390<size, big>::Applier::relocate(const elf::Rel& rel, uint64_t offset,
                                               const Global_symbol* gsym,
                                               const Local_symbol_value<size>* psymval,
                                               Address P) {
  using namespace s390;
  const unsigned code = rel.r_type;
  const S390_reloc_property& prop = s390_reloc_property(code);
  if (view_ == nullptr) return;
  const unsigned width = s390_field_bytes(prop.field);
  // The check happens once, before any case reads or stores the field. A field of no width skips
  // it, and the cases that rewrite whole instructions make their own checks.
  if (width > 0 && !has_room(offset, width)) {
    std::string w = where(offset);
    link_error_at_location(w.c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return;
  }
  const int flags = s390_class_reference_flags(prop.cls);
  Local_symbol_value<size> plt_value;
  // From here on the symbol's value is the address of its PLT entry, so the formulas below need no
  // case for the PLT. The flags say what kind of reference this is, and the symbol decides by them
  // whether the entry stands in for it.
  if (gsym != nullptr && gsym->has_plt_offset() && gsym->should_use_plt_offset(flags)) {
    plt_value.set_output_value(static_cast<Address>(target_->do_plt_address_for_global(gsym)));
    psymval = &plt_value;
  } else if (gsym == nullptr && psymval->is_ifunc_symbol() &&
             object_->has_local_plt_entry(rel.r_sym)) {
    plt_value.set_output_value(
        static_cast<Address>(target_->do_plt_address_for_local(object_, rel.r_sym)));
    psymval = &plt_value;
  }
  const int64_t A = rel.r_addend;
  auto S_plus_A = [&]() -> uint64_t {
    return psymval->output_value(object_, static_cast<Address>(A));
  };
  uint64_t v = 0;
  switch (prop.cls) {
    case S390_NOOP: return;
    // Absolute and PC-relative kinds share one formula; the place is taken off in store.
    case S390_ABS: case S390_PCREL: case S390_PLT: v = S_plus_A(); break;
    case S390_GOT:
      // GOT references are measured from G and not from the main GOT. In a 64-bit output with five
      // PLT entries, the entry at offset 8 gives 64 + 8 = 72 before the addend.
      v = got_entry_from_origin(rel, gsym, GOT_PLAIN) + static_cast<uint64_t>(A);
      break;
    case S390_GOTOFF: case S390_PLTOFF: v = S_plus_A() - got_origin(rel); break;
    case S390_GOTPC: v = got_origin(rel) + static_cast<uint64_t>(A); break;
    case S390_DYNAMIC: error_at(offset, _("unexpected reloc %u in object file"), code); return;
    case S390_UNKNOWN: error_at(offset, _("unsupported reloc %u"), code); return;
    case S390_TLS:
      if (!relocate_tls(rel, offset, gsym, psymval->output_value(object_, 0), &v)) return;
      break;
  }
  // The field holds the PC-relative distance to the GOT word, while v is so far measured from G.
  // Adding G makes it an address: G = 0x2000 and v = 0x48 give 0x2048, and store subtracts the
  // place.
  if (prop.field == FIELD_ENT) {
    // (Without a GOT, the entry's relocation was reported above.)
    if (target_->got_ == nullptr) {
      if (!scan_passed_by(context_)) vantor_fail("got_address");
      return;
    }
    v += target_->got_address();
  }
  if (!store(prop.field, offset, v, P)) message_at(offset, _("relocation overflow"));
}

template <int size, bool big>
bool Target_s390<size, big>::Applier::relocate_tls(const elf::Rel& rel, uint64_t offset,
                                                   const Global_symbol* gsym, uint64_t S,
                                                   uint64_t* value) {
  using namespace s390;
  const unsigned code = rel.r_type;
  const General_options& options = parameters->options();
  const bool is_final =
      gsym != nullptr ? gsym->value_known_at_link_time() : !options.shared();
  const Tls_relax relax = optimize_tls_reloc(is_final, code);
  const uint64_t A = static_cast<uint64_t>(rel.r_addend);
  // These three mark an instruction to be rewritten and have no value of their own. Their cases
  // patch the view directly and return false, so that nothing is stored over the new instruction.
  const bool marker =
      code == R_390_TLS_LOAD || code == R_390_TLS_GDCALL || code == R_390_TLS_LDCALL;
  // Values from the GOT need no TLS segment of this output (the variable
  // may be a shared object's); the others do, unless the link already
  // failed or the symbol is an undefined one that is reported.
  Program_segment* tls = context_->layout->tls_segment();
  const uint64_t T = tls != nullptr ? tls->memsz() : 0;
  // If the segment is missing the value becomes 0, but callers still return true, so the field
  // gets a defined content.
  auto need_tls = [&]() {
    if (tls_segment_or_report(context_, rel, gsym)) return true;
    *value = 0;
    return false;
  };
  unsigned char* p = view_ + offset;
  // Reports the code and returns what the caller should do next: store a 0 for a data field, or
  // leave the instruction alone for a marker.
  auto error = [&](const char* format) {
    error_at(offset, format, code);
    *value = 0;
    return !marker;
  };
  auto room = [&](uint64_t n) {
    if (has_room(offset, n)) return true;
    message_at(offset, _("TLS relocation out of range"));
    return false;
  };
  const bool undefined_in_exec = gsym != nullptr && is_undefined_symbol(gsym) &&
                                 !options.shared() && !options.relocatable();
  switch (code) {
    case R_390_TLS_GD32: case R_390_TLS_GD64:
      if (relax == TLS_TO_LOCAL_EXEC) {
        // S is the offset in the TLS segment and T the segment's size, with the thread pointer at
        // its end. For S = 0x10, A = 0 and T = 0x40 the literal becomes -0x30.
        if (need_tls()) *value = S + A - T;
        return true;
      }
      *value = got_entry_from_origin(rel, gsym,
                                     relax == TLS_TO_INITIAL_EXEC ? GOT_TP_OFFSET : GOT_TLS_PAIR) +
               A;
      return true;
    case R_390_TLS_LDM32: case R_390_TLS_LDM64:
      // The module's base becomes the thread pointer itself, so the offset to it is 0. The LDO
      // literals that go with it then carry the whole distance S + A - T, and the two rewrites are
      // right only together.
      if (relax == TLS_TO_LOCAL_EXEC) {
        *value = 0;
        return true;
      }
      if (relax == TLS_TO_INITIAL_EXEC) return error(_("unsupported reloc %u"));
      // The scan makes the pair for each LDM reference it sees. It can be missing only if the scan
      // skipped the reference or an error stopped it; otherwise the two passes disagree, and the
      // link stops.
      if (target_->got_mod_index_offset_ == ~0u) {
        // Not made where the scan passed the relocation by, or stopped at
        // an error of the object's.
        if (scan_passed_by(context_))
          report_cannot_relocate(context_, rel, reloc_name(code));
        else if (parameters->errors()->error_count() == 0)
          vantor_fail("relocate_tls");
        *value = 0;
        return true;
      }
      *value = target_->got_main_offset() + target_->got_mod_index_offset_ + A;
      return true;
    case R_390_TLS_LDO32: case R_390_TLS_LDO64:
      // Code in a loaded section adds this to the rewritten base and needs the distance from the
      // thread pointer. Sections that are not loaded, such as debug information, want the offset
      // within the module's block, so they keep S + A.
      if (!need_tls()) return true;
      *value = relax == TLS_TO_LOCAL_EXEC && alloc_section_ ? S + A - T : S + A;
      return true;
    case R_390_TLS_LE32: case R_390_TLS_LE64:
      if (need_tls()) *value = S + A - T;
      return true;
    case R_390_TLS_GOTIE12: case R_390_TLS_GOTIE20: case R_390_TLS_GOTIE32:
    case R_390_TLS_GOTIE64: case R_390_TLS_IE32: case R_390_TLS_IE64: case R_390_TLS_IEENT:
      // An undefined symbol of an executable has no place in the TLS block, so T is not subtracted
      // and the literal is the plain value. The three excluded codes address a GOT word from an
      // instruction and still need that word's offset.
      if (undefined_in_exec && code != R_390_TLS_GOTIE12 && code != R_390_TLS_IEENT &&
          code != R_390_TLS_GOTIE20) {
        *value = S + A;
        return true;
      }
      if (relax == TLS_TO_LOCAL_EXEC) {
        if (need_tls()) *value = S + A - T;
        return true;
      }
      if (relax == TLS_TO_INITIAL_EXEC) return error(_("unsupported reloc type %u"));
      *value = got_entry_from_origin(rel, gsym, GOT_TP_OFFSET) + A;
      // The GOTIE literals hold the entry's offset from G, while the IE ones hold its absolute
      // address, so G is added for these two.
      if ((code == R_390_TLS_IE32 || code == R_390_TLS_IE64) && target_->got_ != nullptr)
        *value += target_->got_address();
      return true;
    case R_390_TLS_LOAD: {
      if (relax == TLS_TO_INITIAL_EXEC) return error(_("unsupported reloc type %u"));
      // Without a rewrite the load from the GOT is still right and stays. It must go when the
      // literal already holds the offset from the thread pointer, because the load would then use
      // that offset as part of an address.
      if (relax != TLS_TO_LOCAL_EXEC && !undefined_in_exec) return false;
      if (!room(4)) return false;
      // The register that holds the GOT offset: the other of the two
      // address registers when one is %r12 or 0.
      const unsigned x = p[1] & 0xf, b = p[2] >> 4;
      const unsigned r1 = p[1] >> 4;
      int r = b == 0 ? int(x) : x == 0 ? int(b) : b == 12 ? int(x) : x == 12 ? int(b) : -1;
      const bool zero_disp = (p[2] & 0xf) == 0 && p[3] == 0;
      if (p[0] == 0x58 && zero_disp && r >= 0) {
        // The load becomes a register copy of two bytes with a two-byte filler, so the code keeps
        // its length: 58 23 c0 00 turns into 18 23 07 00.
        p[0] = 0x18;
        p[1] = static_cast<unsigned char>(r1 << 4 | unsigned(r));
        p[2] = 0x07;
        p[3] = 0x00;
      } else if (p[0] == 0xe3 && room(6) && zero_disp && p[4] == 0 && p[5] == 0x04 && r >= 0) {
        // The six-byte load becomes a shift by zero, which copies the register in the same six
        // bytes and leaves no gap to fill.
        static const unsigned char sllg[6] = {0xeb, 0, 0x00, 0x00, 0x00, 0x0d};
        memcpy(p, sllg, 6);
        p[1] = static_cast<unsigned char>(r1 << 4 | unsigned(r));
      } else if (has_room(offset, 4)) {
        message_at(offset, _("unsupported op for IE to LE"));
      }
      return false;
    }
    case R_390_TLS_GDCALL: case R_390_TLS_LDCALL: {
      const bool gd = code == R_390_TLS_GDCALL;
      if (relax == TLS_NONE) return false;
      if (relax == TLS_TO_LOCAL_EXEC) {
        // With the literal already holding the final offset, the call has nothing left to compute
        // and becomes a filler of its own length: 2, 4 or 6 bytes by the opcode found. The
        // four-byte call is accepted for general-dynamic references only.
        if (tls == nullptr || !room(gd ? 2 : 4)) return false;
        const char* bad = gd ? _("unsupported op for GD to LE") : _("unsupported op for LD to LE");
        if (p[0] == 0x0d) {
          p[0] = 0x07;
          p[1] = 0x07;
        } else if (p[0] == 0x4d && gd && room(4)) {
          static const unsigned char nop[4] = {0x47, 0x00, 0x00, 0x00};
          memcpy(p, nop, 4);
        } else if (p[0] == 0xc0 && p[1] == 0xe5 && room(6)) {
          static const unsigned char jgnop[6] = {0xc0, 0x04, 0x00, 0x00, 0x00, 0x00};
          memcpy(p, jgnop, 6);
        } else {
          message_at(offset, bad);
        }
        return false;
      }
      // Local-dynamic references never relax to initial-exec in optimize_tls_reloc, so this point
      // is for general-dynamic calls alone.
      if (!gd) return error(_("unsupported reloc %u"));
      if (!room(4)) return false;
      // The call becomes a load of the same length. The matching GD32 or GD64 literal now gives
      // the place of the GOT_TP_OFFSET word, and the load fetches the offset from there, where the
      // call would have returned it.
      if (p[0] == 0x4d) {
        static const unsigned char l[4] = {0x58, 0x22, 0xc0, 0x00};
        memcpy(p, l, 4);
      } else if (p[0] == 0xc0 && p[1] == 0xe5 && room(6)) {
        static const unsigned char lg[6] = {0xe3, 0x22, 0xc0, 0x00, 0x00, 0x04};
        memcpy(p, lg, 6);
      } else {
        message_at(offset, _("unsupported op for GD to IE"));
      }
      return false;
    }
    default: return error(_("unsupported reloc %u"));
  }
}

template <int size, bool big>
void Target_s390<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                              const unsigned char* relocs, size_t reloc_count,
                                              Output_section* output_section, bool needs_special_offset_handling,
                                              unsigned char* view, Address view_address,
                                              uint64_t view_size,
                                              const Reloc_symbol_overrides* overrides) {
  if (sh_type != elf::SHT_RELA) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  using Records = elf::Records<size, big>;
  // The header may be absent, and the section then counts as not loaded. The flag matters only for
  // the LDO literals, whose value differs between code and debug information.
  const bool alloc_section =
      context->data_shdr != nullptr &&
      (Records::shdr(context->data_shdr).sh_flags & elf::SHF_ALLOC) != 0;
  Applier applier(this, context, view, view_size, alloc_section);
  relocate_reloc_records<size, big, true>(
      context, relocs, reloc_count, needs_special_offset_handling, overrides,
      [&](size_t, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
          const Local_symbol_value<size>* psymval, bool discarded) {
        // A GOT or TLS reference to a discarded symbol would look for an entry that was never
        // made, so it is declined here and left to the caller. Other kinds need no entry and are
        // applied with the value they were given.
        if (discarded) {
          // The scan made no GOT entry for a symbol that is gone.
          S390_reloc_class c = s390_reloc_property(rel.r_type).cls;
          if (c == S390_GOT || c == S390_TLS) return false;
        }
        applier.relocate(rel, offset, gsym, psymval, static_cast<Address>(view_address + offset));
        return true;
      });
}

template <int size, bool big>
void Target_s390<size, big>::apply_relocation(const Context* context, Address r_offset,
                                              unsigned type, int64_t addend, Global_symbol* gsym,
                                              unsigned char* view, Address view_address,
                                              uint64_t view_size) {
  elf::Rel rel;
  Local_symbol_value<size> value;
  // An update reapplies one recorded relocation at a time. This turns the recorded parts into the
  // record and symbol value that the applier takes, so both paths share one set of formulas.
  make_reapplied_reloc(r_offset, type, addend, gsym, &rel, &value);
  // There is no input section header at hand here, so the flag is found from the address of the
  // view.
  const bool alloc_section =
      (reapplied_view_flags(context->layout, view_address) & elf::SHF_ALLOC) != 0;
  Applier applier(this, context, view, view_size, alloc_section);
  applier.relocate(rel, r_offset, gsym, &value, static_cast<Address>(view_address + r_offset));
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size, bool big>
class Target_selector_s390 : public Target_selector {
 public:
  Target_selector_s390()
      : Target_selector(elf::EM_S390, size, big, size == 64 ? "elf64-s390" : "elf32-s390",
                        size == 64 ? "elf64_s390" : "elf32_s390") {}

 protected:
  // A new target is made for each request, with empty GOT and PLT pointers. Those sections appear
  // when scanning or an update first needs them.
  Target* do_create_target() override { return new Target_s390<size, big>; }
};

// One selector object for each width, both big-endian. They have static lifetime and differ only
// in the size, which also picks the format and emulation names.
Target_selector_s390<32, true> target_selector_s390;
Target_selector_s390<64, true> target_selector_s390x;

}  // namespace

// The member bodies are templates defined in this source file, so both widths are instantiated
// here.
template class Target_s390<32, true>;
template class Target_s390<64, true>;

}  // namespace vantor
