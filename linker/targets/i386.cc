// The i386 back end with its IAMCU and Native Client variants: descriptions,
// selectors, the GOT and PLT, relocation scanning and application with the
// GOT-load and TLS rewrites, for static, dynamic and position-independent
// output and shared objects.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/elf.h"
#include "elf/reloc_names.h"
#include "copy_relocs.h"
#include "gc_relocs.h"
#include "got.h"
#include "layout.h"
#include "nacl.h"
#include "mapfile.h"
#include "object.h"
#include "outfile.h"
#include "options.h"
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
#include "x86_common.h"

namespace vantor {

namespace {

using E = elf::Endian<false>;

// Links 32-bit x86 code in two passes over the relocations of each section. The scan decides what
// a reference needs and reserves GOT words, PLT entries and dynamic relocations; later, with
// addresses fixed, an Applier fills the fields and rewrites GOT loads and TLS sequences. Both
// passes judge by the same reference flags, TLS model choice and instruction bytes, and they must
// agree, because the second looks up the entries that the first made. The target object holds the
// sections they share and creates them on first use. The variants differ in description, PLT form
// and code fill.
enum I386_kind { I386_PLAIN, I386_IAMCU, I386_NACL };

// Evaluated at compile time for each variant. Native Client gets 64 KiB pages instead of 4 KiB,
// its own loader path, a separate code segment and text that starts at 0x20000 instead of
// 0x08048000; IAMCU changes only the machine number.
template <I386_kind kind>
constexpr Target_description make_i386_description() {
  const bool nacl = kind == I386_NACL;
  return Target_description{
      .address_size = 32,
      .big_endian = false,
      .elf_machine = static_cast<uint16_t>(kind == I386_IAMCU ? elf::EM_IAMCU : elf::EM_386),
      .makes_own_symbols = false,
      .resolves_symbols = false,
      .fills_code_gaps = true,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = true,
      .wrap_prefix_char = 0,
      .default_interpreter = nacl ? "/lib/ld-nacl-x86-32.so.1" : "/usr/lib/libc.so.1",
      .default_text_address = nacl ? 0x20000u : 0x08048000u,
      .default_max_page_size = nacl ? 0x10000u : 0x1000u,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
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

// One constant object for each variant, with static lifetime. The target constructors pass on its
// address, so it has to outlive the target.
template <I386_kind kind>
constexpr Target_description i386_record = make_i386_description<kind>();

// An unknown code yields a string rather than null, because callers pass the result on to messages
// without a test.
const char* i386_reloc_name(unsigned code) {
  const char* name = elf::find_reloc_name(elf::i386_reloc_names, code);
  return name != nullptr ? name : "unknown";
}

// Row n of the table holds n bytes of fill that execution can run through. The rows contain zero
// bytes, so the length has to be passed to the string constructor; without it the string would end
// at the first zero.
std::string i386_code_fill(uint64_t length) {
  static const char nops[16][16] = {
      "",
      "\x90",
      "\x66\x90",
      "\x8d\x76\x00",
      "\x8d\x74\x26\x00",
      "\x90\x8d\x74\x26\x00",
      "\x8d\xb6\x00\x00\x00\x00",
      "\x8d\xb4\x26\x00\x00\x00\x00",
      "\x90\x8d\xb4\x26\x00\x00\x00\x00",
      "\x89\xf6\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\x76\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\x74\x26\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbf\x00\x00\x00\x00",
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\x8d\xb4\x26\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\xeb\x0d\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90",
  };
  // A length of 0 takes the empty row and gives an empty string, 15 takes the last row, and 16 or
  // more goes to x86_jump_fill.
  if (length < 16) return std::string(nops[length], length);
  return x86_jump_fill(length);
}

// The field size of each code, for -r.
struct I386_field_sizes {
  // Also gives the width for the bounds check when relocating and the field size for the garbage
  // collection records. A code not listed counts as 4 bytes, even R_386_TLS_DESC_CALL, which marks
  // an instruction of 2 bytes; the bounds check leaves TLS codes out for that reason.
  static unsigned field_size(unsigned code) {
    using namespace elf;
    switch (code) {
      case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY: return 0;
      case R_386_16: case R_386_PC16: return 2;
      case R_386_8: case R_386_PC8: return 1;
      default: return 4;
    }
  }
};

// GOT entry kinds.
enum Got_kind : unsigned {
  GOT_PLAIN = 0,      // an address
  GOT_TP_NEG = 1,     // the thread-pointer offset, negated (R_386_TLS_TPOFF)
  GOT_TP_POS = 2,     // the thread-pointer offset (R_386_TLS_TPOFF32)
  // Two words: the module, then the symbol's offset in that module's TLS block.
  GOT_MODULE_PAIR = 3,
  // A descriptor of two words in got_tlsdesc_, not in .got; its offset counts from the start of
  // that part.
  GOT_TLS_DESC = 4,
};

// The answer of the TLS model choice.
enum Tls_relax { TLS_NONE = 0, TLS_TO_LOCAL_EXEC = 2, TLS_TO_INITIAL_EXEC = 3 };

// Reference flags of each code (absolute 1, relative 2, TLS 4, call 8).
int i386_reference_flags(unsigned code) {
  using namespace elf;
  // The bits are handed to requires_dynamic_reloc and should_use_plt_offset. A code that yields 0,
  // such as R_386_GOTPC, makes no PLT entry for an IFUNC symbol, while the TLS bit turns such a
  // reference into an error.
  switch (code) {
    case R_386_32: case R_386_GOT32: case R_386_16: case R_386_8: case R_386_GOT32X: return 1;
    case R_386_PC32: case R_386_GOTOFF: case R_386_PC16: case R_386_PC8: return 2;
    case R_386_PLT32: return 2 | 8;
    case R_386_TLS_IE: case R_386_TLS_GOTIE: case R_386_TLS_LE: case R_386_TLS_GD:
    case R_386_TLS_LDM: case R_386_TLS_LDO_32: case R_386_TLS_IE_32: case R_386_TLS_LE_32:
    case R_386_TLS_GOTDESC: case R_386_TLS_DESC_CALL:
      return 4;
    default: return 0;
  }
}

// Taken from the flags, so that there is one list of TLS codes. A code added there also needs a
// case in optimize_tls_reloc, which stops the link on one it does not know.
bool is_tls_code(unsigned code) { return (i386_reference_flags(code) & 4) != 0; }

// These codes are written by a linker for the loader to process, so in an input object they are
// reported and not applied.
bool is_output_only_code(unsigned code) {
  using namespace elf;
  switch (code) {
    case R_386_COPY: case R_386_GLOB_DAT: case R_386_JUMP_SLOT: case R_386_RELATIVE:
    case R_386_TLS_TPOFF: case R_386_TLS_DTPMOD32: case R_386_TLS_DTPOFF32:
    case R_386_TLS_TPOFF32: case R_386_TLS_DESC: case R_386_IRELATIVE:
      return true;
    default: return false;
  }
}

// A position-independent program counts here but not as shared(): it needs relative relocations
// for its addresses, while the TLS offsets of its own symbols can still be fixed at link time.
bool position_independent() {
  const General_options& o = parameters->options();
  return o.shared() || o.pie();
}

// Defined in a regular object and bound here.
bool is_local_definition(const Global_symbol* s) {
  // The test does not rule out a common symbol; the R_386_PLT32 scan adds that check itself.
  return !s->is_undefined() && !s->is_from_dynobj() && !s->is_preemptible();
}

// Both passes call this with one rule for is_final: the value is known at link time for a global
// symbol, the output is not shared for a local one. For example, a program's R_386_TLS_GD
// reference to a variable of a shared library gives TLS_TO_INITIAL_EXEC, so the scan makes one GOT
// word for it and the applier writes a load of that word.
Tls_relax optimize_tls_reloc(bool is_final, unsigned code) {
  using namespace elf;
  // A shared object's distance from the thread pointer is not known until it is loaded, so none of
  // its sequences are rewritten.
  if (parameters->options().shared()) return TLS_NONE;
  switch (code) {
    case R_386_TLS_IE: case R_386_TLS_GOTIE: case R_386_TLS_IE_32:
      // Initial-exec code already reads the offset from a GOT word. The one step left is to put
      // the offset into the instruction, and for that it must be known now.
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_NONE;
    case R_386_TLS_LE: case R_386_TLS_LE_32: return TLS_NONE;
    case R_386_TLS_GD: case R_386_TLS_GOTDESC: case R_386_TLS_DESC_CALL:
      return is_final ? TLS_TO_LOCAL_EXEC : TLS_TO_INITIAL_EXEC;
    // Local-dynamic code refers to variables of the output itself, so in a program their offsets
    // are known without asking is_final.
    case R_386_TLS_LDM: case R_386_TLS_LDO_32: return TLS_TO_LOCAL_EXEC;
    default: vantor_fail("optimize_tls_reloc");
  }
}

using Rel_dyn = Output_data_reloc<elf::SHT_REL, true, 32, false>;

// The PLT entry forms: an executable's entries jump through absolute .got.plt
// addresses, a position-independent output's through %ebx; the Native Client
// forms mask the target to a 32-byte bundle.  Each entry pushes its
// relocation's offset for the lazy binder and jumps to the first entry.
struct Plt_form {
  // Only this many bytes of the two arrays below are copied to the output: 16 for the plain forms,
  // 64 for Native Client.
  unsigned entry_size;
  unsigned char first[64];
  unsigned char entry[64];
  unsigned first_fields;  // 2: fields at 2 and 8 (absolute); 0: none
  unsigned slot_field;    // the .got.plt slot's field in an entry
  unsigned push_field;    // the relocation offset's field
  unsigned jump_field;    // the jump back to the first entry
  unsigned lazy_offset;   // the push, where an unbound slot first leads
  bool absolute;          // fields hold addresses, not offsets from %ebx
};

// Builds a template that do_write copies and then patches at the positions recorded here, so these
// must match the bytes. In the 16-byte entry the indirect jump fills bytes 0 to 5 with its field
// at 2, the push fills bytes 6 to 10 with its field at 7, and the jump back fills bytes 11 to 15
// with its field at 12.
constexpr Plt_form make_plt_form(bool nacl, bool dyn) {
  Plt_form f{};
  f.entry_size = nacl ? 64 : 16;
  // Sets the padding behind the instructions: nops for Native Client, zeros for the plain forms.
  for (unsigned i = 0; i < 64; ++i) f.first[i] = f.entry[i] = nacl ? 0x90 : 0;
  const unsigned char first_exec[] = {0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25, 0, 0, 0, 0};
  const unsigned char first_dyn[] = {0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0};
  const unsigned char entry_std[] = {0xff, 0x25, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
  const unsigned char nfirst_exec[] = {0xff, 0x35, 0, 0, 0, 0, 0x8b, 0x0d, 0, 0, 0, 0,
                                       0x83, 0xe1, 0xe0, 0xff, 0xe1};
  const unsigned char nfirst_dyn[] = {0xff, 0xb3, 4, 0, 0, 0, 0x8b, 0x4b, 8,
                                      0x83, 0xe1, 0xe0, 0xff, 0xe1};
  const unsigned char nentry[] = {0x8b, 0x0d, 0, 0, 0, 0, 0x83, 0xe1, 0xe0, 0xff, 0xe1};
  const unsigned char npush[] = {0x68, 0, 0, 0, 0, 0xe9, 0, 0, 0, 0};
  if (!nacl) {
    for (unsigned i = 0; i < 12; ++i) f.first[i] = dyn ? first_dyn[i] : first_exec[i];
    for (unsigned i = 0; i < 16; ++i) f.entry[i] = entry_std[i];
    // Changes the jump's ModRM byte from an absolute address to an offset from %ebx; the other
    // bytes serve both kinds of output.
    if (dyn) f.entry[1] = 0xa3;
    f.slot_field = 2;
    f.push_field = 7;
    f.jump_field = 12;
    f.lazy_offset = 6;
  } else {
    if (dyn)
      for (unsigned i = 0; i < sizeof nfirst_dyn; ++i) f.first[i] = nfirst_dyn[i];
    else
      for (unsigned i = 0; i < sizeof nfirst_exec; ++i) f.first[i] = nfirst_exec[i];
    for (unsigned i = 0; i < sizeof nentry; ++i) f.entry[i] = nentry[i];
    // The same change for the load into %ecx: 0x0d reads from an absolute address, 0x8b from an
    // offset to %ebx.
    if (dyn) f.entry[1] = 0x8b;
    // The push has to start a bundle. The entry clears the low five bits of its jump target, so a
    // .got.plt word can only lead to a multiple of 32, and the lazy part therefore stands at byte
    // 32 with its fields at 33 and 38.
    for (unsigned i = 0; i < sizeof npush; ++i) f.entry[32 + i] = npush[i];
    f.slot_field = 2;
    f.push_field = 33;
    f.jump_field = 38;
    f.lazy_offset = 32;
  }
  // The %ebx forms have the offsets 4 and 8 built into their first entry, which leaves do_write
  // nothing to fill there.
  f.first_fields = dyn ? 0 : 2;
  f.absolute = !dyn;
  return f;
}

// Indexed by [nacl][dyn]. The table has static lifetime, so a PLT object can keep a reference to
// its form.
constexpr Plt_form plt_forms[2][2] = {{make_plt_form(false, false), make_plt_form(false, true)},
                                      {make_plt_form(true, false), make_plt_form(true, true)}};

}  // namespace

// .plt: the first entry, the ordinary entries, then the IRELATIVE entries of
// IFUNC symbols bound here, whose .got.plt words hold their resolvers.
class Output_data_plt_i386 : public Output_section_data_build {
 public:
  // The jump slots are placed in .rel.plt before any other part, because an entry pushes the
  // offset of its relocation from the start of that section. The closing update_size counts the
  // first entry, which is there even when no symbol has an entry yet.
  Output_data_plt_i386(Output_layout* layout, Output_data_got_plt_x86* got_plt,
                       Output_data_space* got_irelative, bool nacl, bool dyn)
      : Output_section_data_build(nacl ? 64 : 16), form_(plt_forms[nacl][dyn]), layout_(layout),
        got_plt_(got_plt), got_irelative_(got_irelative) {
    jump_slots_ = new Rel_dyn(false);
    layout->place_output_section_data(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, jump_slots_,
                                      SO_PLT_RELOCS, false);
    update_size();
  }

  unsigned entry_size() const { return form_.entry_size; }
  // Decides to which of the two groups an entry belongs. add_entry and global_entry_address both
  // ask, so the answer for a symbol must stay the same from the scan to the output, or the address
  // will be formed from the wrong base.
  static bool is_irelative_entry(const Global_symbol* gsym) {
    return gsym->type() == elf::STT_ZOV_IFUNC && is_local_definition(gsym);
  }

  void add_entry(Global_symbol_table* symtab, Global_symbol* gsym) {
    // A second entry would replace the symbol's offset while the first entry and its relocation
    // stayed behind. reserve_plt_entry tests for this before it calls.
    if (gsym->has_plt_offset()) vantor_fail("add_entry");
    if (is_irelative_entry(gsym)) {
      // Counted from the start of the IRELATIVE group, whose place is open until the last ordinary
      // entry has been added. It must be computed before grow_irelative raises the count.
      gsym->set_plt_offset(irelative_count_ * entry_size());
      unsigned got_offset = grow_irelative();
      rel_irelative(symtab)->add_global_symbolless(gsym, elf::R_386_IRELATIVE, got_irelative_,
                                                   got_offset);
      ifunc_globals_.push_back({gsym, got_offset});
    } else {
      // The + 1 steps over the first entry. In the plain form the first symbol gets offset 16, and
      // its .got.plt word is at 12, behind the three reserved words.
      gsym->set_plt_offset((count_ + 1) * entry_size());
      unsigned got_offset = static_cast<unsigned>(got_plt_->current_data_size());
      got_plt_->set_space_size(got_offset + 4);
      ++count_;
      // A jump slot relocation names its symbol, which therefore has to be in the dynamic symbol
      // table.
      gsym->set_needs_dynamic_entry();
      jump_slots_->add_for_global(gsym, elf::R_386_JUMP_SLOT, got_plt_, got_offset);
    }
    update_size();
  }
  // Returns an offset within the IRELATIVE group, which the scan stores as the symbol's PLT offset
  // and local_entry_address later completes. It does not look for an earlier entry; the caller
  // tests has_local_plt_entry first.
  unsigned add_local_ifunc_entry(Global_symbol_table* symtab, Relobj* object, unsigned index) {
    unsigned plt_offset = irelative_count_ * entry_size();
    unsigned got_offset = grow_irelative();
    rel_irelative(symtab)->add_local_symbolless(object, index, elf::R_386_IRELATIVE,
                                                got_irelative_, got_offset);
    ifunc_locals_.push_back({object, index, got_offset});
    update_size();
    return plt_offset;
  }

  // TLS descriptor relocations, then IRELATIVE ones, after the jump slots.
  Rel_dyn* rel_tls_desc() {
    // Made on the first request, so that an output without TLS descriptors or IRELATIVE entries
    // gets no such part.
    if (tls_desc_ == nullptr) tls_desc_ = place_after_jump_slots();
    return tls_desc_;
  }
  Rel_dyn* rel_irelative(Global_symbol_table* symtab) {
    if (irelative_ != nullptr) return irelative_;
    // Places the descriptor part first, even if it stays empty, so that a descriptor met later in
    // the scan still lands ahead of the IRELATIVE relocations.
    rel_tls_desc();
    irelative_ = place_after_jump_slots();
    if (parameters->doing_static_link()) {
      // The start code applies the IRELATIVE relocations between these.
      symtab->define_in_output_data("__rel_iplt_start", nullptr, DEFINED_PREDEFINED, irelative_,
                                    0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                    false, true);
      symtab->define_in_output_data("__rel_iplt_end", nullptr, DEFINED_PREDEFINED, irelative_, 0,
                                    0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true,
                                    true);
    }
    return irelative_;
  }
  // do_finalize_sections asks this to learn whether the range symbols for the start code were
  // already defined here.
  bool has_irelative_relocs() const { return irelative_ != nullptr; }
  Rel_dyn* rel_plt() const { return jump_slots_; }

  uint64_t global_entry_address(const Global_symbol* gsym) const {
    if (!gsym->has_plt_offset()) vantor_fail("plt_offset");
    uint64_t a = address() + gsym->plt_offset();
    // With 3 ordinary entries of 16 bytes, an IRELATIVE entry at offset 16 of its group lies at 4
    // * 16 + 16 = 80 from the start of .plt. The result is final only when no more ordinary
    // entries can come.
    if (is_irelative_entry(gsym)) a += uint64_t{count_ + 1} * entry_size();
    return a;
  }
  // A local symbol gets a PLT entry only for an IFUNC, so the start of the IRELATIVE group is
  // added without a test.
  uint64_t local_entry_address(const Relobj* object, unsigned index) const {
    auto* o = static_cast<const Sized_relobj<32, false>*>(object);
    return address() + uint64_t{count_ + 1} * entry_size() + o->local_plt_offset(index);
  }
  // Leaves out the first entry, which belongs to no symbol.
  unsigned entry_count() const { return count_ + irelative_count_; }

 protected:
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** PLT");
  }
  void do_adjust_output_section(Output_section* os) override { os->set_entsize(4); }

 private:
  struct Ifunc_global {
    Global_symbol* symbol;
    // Counts from the start of got_irelative_; do_write adds the size of the jump slot part before
    // it.
    unsigned got_offset;
  };
  struct Ifunc_local {
    Relobj* object;
    unsigned index;
    unsigned got_offset;
  };

  Rel_dyn* place_after_jump_slots() {
    auto* rel = new Rel_dyn(false);
    Output_section* os = layout_->place_output_section_data(".rel.plt", elf::SHT_REL,
                                                            elf::SHF_ALLOC, rel, SO_PLT_RELOCS,
                                                            false);
    // The order of the parts has a meaning only inside one output section, so a part that was
    // placed elsewhere stops the link.
    if (os != jump_slots_->output_section()) vantor_fail("place_after_jump_slots");
    return rel;
  }
  // Returns the offset of the new word, read before the size grows. The word and the count rise
  // together, and do_write checks that they still match.
  unsigned grow_irelative() {
    unsigned offset = static_cast<unsigned>(got_irelative_->current_data_size());
    got_irelative_->set_space_size(offset + 4);
    ++irelative_count_;
    return offset;
  }
  void update_size() {
    // The 1 is for the first entry. With 2 ordinary and 1 IRELATIVE entries of 16 bytes the size
    // is 64.
    set_current_data_size(uint64_t{count_ + irelative_count_ + 1} * entry_size());
  }

  const Plt_form& form_;
  Output_layout* layout_;
  Rel_dyn* jump_slots_;
  Rel_dyn* tls_desc_ = nullptr;
  Rel_dyn* irelative_ = nullptr;
  Output_data_got_plt_x86* got_plt_;
  Output_data_space* got_irelative_;
  unsigned count_ = 0;
  unsigned irelative_count_ = 0;
  std::vector<Ifunc_global> ifunc_globals_;
  std::vector<Ifunc_local> ifunc_locals_;
};

void Output_data_plt_i386::do_write(Output_image_file* of) {
  const unsigned n = entry_size();
  const uint64_t total = uint64_t{count_ + irelative_count_ + 1} * n;
  // This and the next checks compare the sizes that layout used with the counts of the scan. An
  // entry added after layout would otherwise be written over whatever follows the section.
  if (data_size() != total) vantor_fail("Output_data_plt_i386::do_write");
  const uint64_t got_plt_size = got_plt_->data_size();
  // Three reserved words make 12 bytes, and each ordinary entry adds one word of 4.
  if (got_plt_size != 12 + 4 * uint64_t{count_}) vantor_fail("Output_data_plt_i386::do_write");
  const uint64_t irel_size = got_irelative_->data_size();
  if (irel_size != 4 * uint64_t{irelative_count_}) vantor_fail("Output_data_plt_i386::do_write");
  // The loop below treats both parts of .got.plt as one run of words, so the IRELATIVE words must
  // follow the jump slots without a gap.
  if (irel_size != 0 && got_irelative_->offset() != got_plt_->offset() + got_plt_size)
    vantor_fail("Output_data_plt_i386::do_write");
  unsigned char* view = of->get_output_view(offset(), total);
  unsigned char* got_view = of->get_output_view(got_plt_->offset(), got_plt_size + irel_size);
  const uint32_t plt = static_cast<uint32_t>(address());
  const uint32_t got = static_cast<uint32_t>(got_plt_->address());
  memcpy(view, form_.first, n);
  // The first entry pushes the second reserved word and jumps through the third, at 4 and 8 from
  // the start of .got.plt.
  if (form_.first_fields != 0) {
    E::w32(view + 2, got + 4);
    E::w32(view + 8, got + 8);
  }
  // One formula covers both groups. With a single ordinary entry, i = 1 is the first IRELATIVE
  // entry: in the plain form it lies at 2 * 16 = 32 and its word at 12 + 4 = 16, just where the
  // second part of .got.plt begins.
  for (unsigned i = 0; i < count_ + irelative_count_; ++i) {
    const uint32_t plt_offset = (i + 1) * n;
    const uint32_t got_offset = 12 + 4 * i;
    unsigned char* e = view + plt_offset;
    memcpy(e, form_.entry, n);
    // Position-independent code has the start of .got.plt in %ebx, so its field takes the bare
    // offset.
    E::w32(e + form_.slot_field, form_.absolute ? got + got_offset : got_offset);
    // A REL record is 8 bytes long, so for ordinary entry i this is the byte offset of its jump
    // slot in .rel.plt.
    E::w32(e + form_.push_field, 8 * i);
    // The displacement counts from the end of its field. For the first symbol's entry in the plain
    // form it is -(16 + 12 + 4) = -32, which leads back to the start of .plt.
    E::w32(e + form_.jump_field, static_cast<uint32_t>(-static_cast<int64_t>(plt_offset +
                                                                              form_.jump_field + 4)));
    // Until the loader binds the symbol, the word leads back to the push in the same entry. For
    // the IRELATIVE entries this value is replaced below.
    E::w32(got_view + got_offset, plt + plt_offset + form_.lazy_offset);
  }
  // The IRELATIVE words hold the resolvers.
  for (const Ifunc_global& g : ifunc_globals_)
    E::w32(got_view + got_plt_size + g.got_offset,
           static_cast<uint32_t>(symbol_output_value(g.symbol)));
  // A REL record has no room for an addend, so the resolver's address has to stand in the word
  // that the IRELATIVE relocation will change.
  for (const Ifunc_local& l : ifunc_locals_) {
    auto* o = static_cast<Sized_relobj<32, false>*>(l.object);
    E::w32(got_view + got_plt_size + l.got_offset, o->local_symbol(l.index).output_value(o, 0));
  }
}

// Base of all the variants here. The section pointers stay null until a reference needs the
// section, so code that runs after the scan tests them before use. A variant passes another
// description and may override the PLT factory and the code fill.
class Target_i386
    : public Target_with_plt<
          Sized_target_with_generic_relocatable<
              32, false, elf::SHT_REL,
              Relocatable_output_rules<32, false, elf::SHT_REL, I386_field_sizes>>,
          Output_data_plt_i386> {
 public:
  using Got = Output_data_got<32, false>;
  using Plt = Output_data_plt_i386;

  Target_i386() : Target_i386(&i386_record<I386_PLAIN>) {}

  void gc_process_relocs(Global_symbol_table* symtab, Output_layout*, Object_type* object,
                         unsigned data_shndx, unsigned, const unsigned char* relocs,
                         size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
                         const unsigned char* local_symbols) override {
    // The lambda lists the codes that may take a function's address. PC-relative and PLT
    // references are not among them, so under safe folding a function that is only called can
    // still be folded.
    record_gc_references<32, false, false>(
        *this, symtab, object, data_shndx, relocs, reloc_count, local_symbol_count,
        local_symbols, I386_field_sizes::field_size, [](unsigned code) {
          using namespace elf;
          return code == R_386_32 || code == R_386_GOT32 || code == R_386_GOTOFF ||
                 code == R_386_16 || code == R_386_8 || code == R_386_GOT32X;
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
    // An output that needed no GOT has no entries. The count covers .got alone and not the words
    // of .got.plt.
    if (got_ == nullptr) return 0;
    if (!got_->is_data_size_valid()) vantor_fail("got_entry_count");
    return static_cast<unsigned>(got_->data_size() / 4);
  }
  unsigned first_plt_entry_offset() const override {
    // The first entry is as large as the others, so the symbols' entries start one entry size into
    // .plt.
    return plt_ != nullptr ? plt_->entry_size() : 0;
  }
  unsigned plt_entry_size() const override { return plt_ != nullptr ? plt_->entry_size() : 0; }

 protected:
  explicit Target_i386(const Target_description* description)
      : Target_with_plt(description) {}

  std::string do_code_fill(uint64_t length) const override { return i386_code_fill(length); }
  bool do_abi_defines_symbol(const Global_symbol* s) const override {
    // This is the function that general-dynamic and local-dynamic code calls. Its name has three
    // leading underscores, and the applier compares with the same spelling.
    return strcmp(s->name(), "___tls_get_addr") == 0;
  }
  bool do_is_assembler_local_label(const char* name) const override {
    // Adds names that start with .X to those that the base class takes for local labels.
    return (name[0] == '.' && name[1] == 'X') || Target::do_is_assembler_local_label(name);
  }
  bool do_supports_safe_icf() const override { return true; }
  void do_finalize_sections(Output_layout* layout, const Input_object_list*,
                            Global_symbol_table* symtab) override;
  uint64_t do_ehframe_datarel_base() const override {
    // Data-relative pointers in .eh_frame count from the GOT origin, so the GOT must have been
    // made before they are read.
    if (global_offset_table_ == nullptr) vantor_fail("do_ehframe_datarel_base");
    return symbol_output_value(global_offset_table_);
  }
  bool do_symbol_may_call_non_split(const Global_symbol* symbol, const unsigned char*,
                                    const unsigned char*, uint64_t) const override {
    // A pc thunk only copies its return address into a register and returns. It needs no stack of
    // its own, so a call to one is no reason to change the caller's prologue.
    return symbol->type() == elf::STT_FUNC &&
           strncmp(symbol->name(), "__i686.get_pc_thunk.", 20) != 0;
  }
  void do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start, uint64_t size,
                             const unsigned char*, size_t, unsigned char* view,
                             uint64_t view_size, std::string* from, std::string* to) override;
  // The PLT of this variant.
  virtual Plt* do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86* got_plt,
                                Output_data_space* got_irelative, bool dyn) {
    // make_plt_section calls this once, after the GOT parts exist. Native Client overrides it to
    // ask for the 64-byte forms.
    return new Plt(layout, got_plt, got_irelative, false, dyn);
  }

 private:
  class Scanner;
  class Applier;

  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // A .got offset as an offset from _GLOBAL_OFFSET_TABLE_.
  uint32_t got_relative(uint32_t got_offset) const {
    if (got_ == nullptr || got_plt_ == nullptr) vantor_fail("got_relative");
    // With .got at 0x2000 and .got.plt at 0x2100, offset 8 gives 0xffffff08, that is -248. The
    // unsigned wrap is the two's complement value that a 32-bit field needs.
    return static_cast<uint32_t>(got_->address() + got_offset - got_plt_->address());
  }
  Plt* make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void reserve_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                         Global_symbol* gsym) {
    // All references to one symbol share its entry, and add_entry stops the link when it is called
    // twice for a symbol.
    if (gsym->has_plt_offset()) return;
    make_plt_section(symtab, layout)->add_entry(symtab, gsym);
  }
  unsigned reserve_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                         Relobj* object, unsigned index) {
    return make_plt_section(symtab, layout)->add_local_ifunc_entry(symtab, object, index);
  }
  Rel_dyn* rel_dyn_section(Output_layout* layout);
  Rel_dyn* rel_irelative_section(Output_layout* layout);
  unsigned got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                               Relobj* object);
  void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout) {
    vantor::define_tls_module_base(symtab, layout, &tls_module_base_defined_);
  }
  // M: the size of the TLS block the thread pointer ends.
  uint32_t tls_block_size() const {
    Program_segment* tls = layout_ != nullptr ? layout_->tls_segment() : nullptr;
    // Without a TLS segment there is no block to measure. The local-exec rewrites test for the
    // segment themselves before they use the result.
    if (tls == nullptr) return 0;
    uint64_t align = tls->maximum_alignment();
    uint64_t m = tls->memsz();
    // Rounds the size up to the alignment, which is a power of two. A size of 21 with alignment 8
    // gives 24, so a variable at offset 4 of the block lies at 4 - 24 = -20 from the thread
    // pointer.
    return static_cast<uint32_t>(align > 1 ? (m + align - 1) & ~(align - 1) : m);
  }

  Got* got_ = nullptr;
  Output_data_got_plt_x86* got_plt_ = nullptr;
  // Kept apart from got_plt_ so that its words stay behind the jump slots, in whatever order the
  // scan meets the symbols.
  Output_data_space* got_irelative_ = nullptr;
  // Descriptor pairs, the third part of .got.plt. Their relocations go to .rel.plt, not to
  // .rel.dyn.
  Got* got_tlsdesc_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Rel_dyn* rel_dyn_ = nullptr;
  // The second part of .rel.dyn, for data words that hold the address of an IFUNC symbol bound
  // here.
  Rel_dyn* rel_irelative_ = nullptr;
  // Holds back relocations against data of shared libraries while it is open whether a copy is
  // needed; do_finalize_sections emits what is left.
  Copy_reloc_manager<elf::SHT_REL, 32, false> copy_relocs_{elf::R_386_COPY};
  // Stays ~0u until the module entry is made. The applier reads the same value to learn that the
  // scan made none.
  unsigned got_mod_index_offset_ = ~0u;
  bool tls_module_base_defined_ = false;
  // Set by the scan and again when relocating, so that tls_block_size can reach the TLS segment.
  Output_layout* layout_ = nullptr;
};

class Target_iamcu : public Target_i386 {
 public:
  Target_iamcu() : Target_i386(&i386_record<I386_IAMCU>) {}
};

class Target_i386_nacl : public Target_i386 {
 public:
  Target_i386_nacl() : Target_i386(&i386_record<I386_NACL>) {}

 protected:
  // One-byte nops cannot cross a bundle boundary, as a longer fill instruction could.
  std::string do_code_fill(uint64_t length) const override { return std::string(length, '\x90'); }
  Plt* do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86* got_plt,
                        Output_data_space* got_irelative, bool dyn) override {
    return new Plt(layout, got_plt, got_irelative, true, dyn);
  }
};

// ---------------------------------------------------------------- sections

Target_i386::Got* Target_i386::got_section(Global_symbol_table* symtab, Output_layout* layout) {
  // Makes all the GOT parts in one go, so a got_ that is not null means that the others exist too.
  // Many callers ignore the result and only want the GOT to be there.
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) vantor_fail("got_section");
  layout_ = layout;
  // With immediate binding nothing writes to .got.plt after start-up, so it can join the data that
  // becomes read-only. Lazy binding keeps changing it, and it then goes to ordinary data.
  const bool now = parameters->options().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS, flags, got_,
                                    now ? SO_RELRO : SO_RELRO_LAST, true);
  // .got.plt starts with three reserved words; GOT-relative values count
  // from there.
  got_plt_ = new Output_data_got_plt_x86(symtab, 4);
  const Section_order_class order = now ? SO_RELRO : SO_DATA_FIRST;
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, order, now);
  // Bound to the first byte of .got.plt. Its size is filled in by do_finalize_sections, when the
  // last jump slot is known.
  global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED, got_plt_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  got_irelative_ = new Output_data_space(4, "** GOT IRELATIVE PLT");
  // Has to be placed directly after the jump slots, because the PLT writer runs through both parts
  // as one array.
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, order,
                                    now);
  got_tlsdesc_ = new Got();
  layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_, order,
                                    now);
  return got_;
}

Target_i386::Plt* Target_i386::make_plt_section(Global_symbol_table* symtab,
                                                Output_layout* layout) {
  if (plt_ != nullptr) return plt_;
  // The PLT object takes pointers to the .got.plt parts, so these must be made first.
  got_section(symtab, layout);
  plt_ = do_make_data_plt(layout, got_plt_, got_irelative_, position_independent());
  if (parameters->options().jex_generated_unwind_info()) {
    // The frame grows by the pushes of the entry and the first entry; the
    // expression tells an entry's push from its jump by the place in it.
    static const unsigned char cie[16] = {0x01, 0x7a, 0x52, 0x00, 0x01, 0x7c, 0x08, 0x01,
                                          0x1b, 0x0c, 0x04, 0x04, 0x88, 0x01, 0x00, 0x00};
    static const unsigned char fde[2][32] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0e, 0x08, 0x46, 0x0e, 0x0c, 0x4a, 0x0f,
         0x0b, 0x74, 0x04, 0x78, 0x00, 0x3f, 0x1a, 0x3b, 0x2a, 0x32, 0x24, 0x22, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0e, 0x08, 0x46, 0x0e, 0x0c, 0x7a, 0x0f,
         0x0d, 0x74, 0x04, 0x78, 0x00, 0x08, 0x3f, 0x1a, 0x08, 0x25, 0x2a, 0x32, 0x24, 0x22, 0, 0}};
    // The description depends on where the pushes stand in an entry, so the 64-byte entries need
    // the second one.
    layout->add_plt_unwind_info(plt_, cie, sizeof cie, fde[plt_->entry_size() == 64], 32);
  }
  Output_section* os = layout->place_output_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, SO_PLT, false);
  Output_section* rel_plt = plt_->rel_plt()->output_section();
  if (rel_plt != nullptr && os != nullptr) {
    // The section header of .rel.plt can refer to one section only. If it already names another
    // one, the link stops rather than replace it.
    if (rel_plt->info_section() != nullptr && rel_plt->info_section() != os)
      vantor_fail("make_plt_section");
    rel_plt->set_info_section(os);
  }
  return plt_;
}

Rel_dyn* Target_i386::rel_dyn_section(Output_layout* layout) {
  if (rel_dyn_ != nullptr) return rel_dyn_;
  // This part may be sorted when combreloc is on. The parts of .rel.plt pass false, because the
  // offsets that PLT entries push depend on the order of the jump slots.
  rel_dyn_ = new Rel_dyn(parameters->options().combreloc());
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_dyn_,
                                    SO_DYN_RELOCS, false);
  return rel_dyn_;
}

Rel_dyn* Target_i386::rel_irelative_section(Output_layout* layout) {
  if (rel_irelative_ != nullptr) return rel_irelative_;
  // Places the ordinary relocations first. An IFUNC resolver runs while the IRELATIVE ones are
  // processed, and it may read data that the ordinary ones set.
  rel_dyn_section(layout);
  rel_irelative_ = new Rel_dyn(false);
  Output_section* os = layout->place_output_section_data(
      ".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_irelative_, SO_DYN_RELOCS, false);
  // Being placed later helps only if both parts are in one output section, which this confirms.
  if (os != rel_dyn_->output_section()) vantor_fail("rel_irelative_section");
  return rel_irelative_;
}

unsigned Target_i386::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                          Relobj* object) {
  // One pair serves the whole output, as the local-dynamic references all ask for the same module.
  if (got_mod_index_offset_ != ~0u) return got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr) vantor_fail("got_mod_index_entry");
  Got* got = got_section(symtab, layout);
  unsigned offset = got->add_constant(0);
  // Symbol index 0 names no symbol; the loader then writes the number of the module that holds the
  // relocation.
  rel_dyn_section(layout)->add_for_local(object, 0, elf::R_386_TLS_DTPMOD32, got, offset);
  // The second word stays 0, so the call returns the start of the module's block and each
  // reference adds its own offset. It must directly follow the first word, since ___tls_get_addr
  // reads the two as a pair.
  got->add_constant(0);
  got_mod_index_offset_ = offset;
  return offset;
}

void Target_i386::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                       Global_symbol_table* symtab) {
  layout_ = layout;
  layout->add_target_dynamic_tags(true, got_plt_, plt_ != nullptr ? plt_->rel_plt() : nullptr,
                                  rel_dyn_, true, false);
  // What is still saved here is against symbols that got no copy in the end, so it goes out as
  // ordinary dynamic relocations.
  if (copy_relocs_.has_saved_relocs()) copy_relocs_.emit_saved_relocs(rel_dyn_section(layout));
  // The size can be set only now, since the scan kept adding jump slots.
  if (global_offset_table_ != nullptr && got_plt_ != nullptr)
    get_sized_symbol<32>(global_offset_table_)
        ->set_symsize(static_cast<uint32_t>(got_plt_->current_data_size()));
  // The start code of a static program walks a range of IRELATIVE relocations even if there are
  // none. The PLT defines the range only when it has such relocations, so in the other cases an
  // empty one is defined here.
  if (parameters->doing_static_link() && (plt_ == nullptr || !plt_->has_irelative_relocs()))
    symtab->define_empty_iplt_range(false, layout->has_sections_clause());
}

void Target_i386::do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start,
                                        uint64_t size, const unsigned char*, size_t,
                                        unsigned char* view, uint64_t view_size,
                                        std::string* from, std::string* to) {
  // cmp %gs:disp32, %esp; leal disp32(%esp), %ecx or %edx
  static const char* const loads[2] = {"\x8d\x8c\x24", "\x8d\x94\x24"};
  // The compare is 3 fixed bytes and a displacement of 4, hence the 3 and the 7. The two lea
  // forms, one for each register, also have 3 fixed bytes in front of their displacement.
  x86_split_stack_prologue(*this, object, shndx, start, size, view, view_size, "\x65\x3b\x25", 3,
                           7, loads, 3, from, to);
}

// ---------------------------------------------------------------- scanning

class Target_i386::Scanner {
 public:
  // One Scanner serves one input section and keeps that section's bytes once they have been read.
  Scanner(Target_i386* target, Global_symbol_table* symtab, Output_layout* layout,
          Object_type* object, unsigned data_shndx, Output_section* os)
      : target_(target), symtab_(symtab), layout_(layout), object_(object),
        data_shndx_(data_shndx), output_section_(os) {}

  void local(const elf::Rel& rel, const Local_symbol_value<32>& lv, const elf::Sym& sym,
             unsigned shndx, bool ordinary);
  void global(const elf::Rel& rel, Global_symbol* gsym);

 private:
  // The section's byte n before offset, 0 outside the section.
  unsigned char byte_before(uint64_t offset, unsigned n) {
    // The bytes are fetched only when a GOT load has to be looked at, and then kept for later
    // calls.
    if (contents_ == nullptr) {
      section_size_ = object_->elf_reader().section_size(data_shndx_);
      contents_ = object_->section_bytes(data_shndx_, &section_size_, true);
    }
    // The first test keeps offset - n from wrapping below zero. The 0 returned for a byte outside
    // the section matches no opcode the scan asks for, so the reference keeps its GOT entry.
    if (offset < n || offset - n >= section_size_) return 0;
    return contents_[offset - n];
  }
  Rel_dyn* rel_dyn() { return target_->rel_dyn_section(layout_); }
  Got* got() { return target_->got_section(symtab_, layout_); }
  // A TLS code is reported but still yields true, because its flags are not 0. The scan goes on
  // and can find more errors in the same run.
  bool needs_plt_for_ifunc(unsigned code) {
    int flags = i386_reference_flags(code);
    if ((flags & 4) != 0)
      link_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object_->name().c_str(),
                 code);
    return flags != 0;
  }
  void unsupported_local(unsigned code) {
    link_error(_("%s: unsupported reloc %u against local symbol"), object_->name().c_str(), code);
  }
  void unsupported_global(unsigned code, const Global_symbol* gsym) {
    link_error(_("%s: unsupported reloc %u against global symbol %s"), object_->name().c_str(),
               code, gsym->readable_name().c_str());
  }
  void local_tls(const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary);
  void global_tls(const elf::Rel& rel, Global_symbol* gsym);

  Target_i386* target_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Object_type* object_;
  unsigned data_shndx_;
  Output_section* output_section_;
  const unsigned char* contents_ = nullptr;
  uint64_t section_size_ = 0;
};

void Target_i386::Scanner::local(const elf::Rel& rel, const Local_symbol_value<32>& lv,
                                 const elf::Sym& sym, unsigned shndx, bool ordinary) {
  using namespace elf;
  const unsigned code = rel.r_type;
  const unsigned index = rel.r_sym;
  const bool pic = position_independent();
  const bool ifunc = lv.is_ifunc_symbol();
  // Stands before the switch because the GOT case below refers to the PLT entry. The test for an
  // earlier entry keeps it to one for each symbol.
  if (ifunc && needs_plt_for_ifunc(code) && !object_->has_local_plt_entry(index))
    object_->set_local_plt_offset(
        index, target_->reserve_local_ifunc_plt_entry(symtab_, layout_, object_, index));
  switch (code) {
    // The distance to a local symbol does not change when the output is loaded, so these
    // references leave nothing for the loader.
    case R_386_NONE: case R_386_PC32: case R_386_PLT32: case R_386_PC16: case R_386_PC8:
    case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY:
      break;
    case R_386_32:
      // The applier writes the link-time address into the field, and the loader adds the load base
      // to it.
      if (pic)
        rel_dyn()->add_relative_for_local(object_, index, R_386_RELATIVE, output_section_,
                                          data_shndx_, rel.r_offset);
      break;
    case R_386_16: case R_386_8:
      // The relative relocation covers a 32-bit word only. A narrow field in position-independent
      // output therefore gets a relocation of its own code that names a symbol or section.
      if (!pic) break;
      if (elf_st_type(sym.st_info) == STT_SECTION) {
        // The relocation made below names the section alone, so it has no place for a value of the
        // section symbol itself.
        if (sym.st_value != 0) {
          object_->report_error(_("section symbol %u has a non-zero value in a %u-bit field"),
                                index, code == R_386_16 ? 16u : 8u);
          break;
        }
        if (!ordinary) {
          object_->report_error(_("section symbol %u has bad shndx %u"), index, shndx);
          break;
        }
        rel_dyn()->add_for_local_section(object_, shndx, code, output_section_, data_shndx_,
                                         rel.r_offset);
      } else if (local_named_to_loader(object_, index, shndx, ordinary)) {
        rel_dyn()->add_for_local(object_, index, code, output_section_, data_shndx_,
                                 rel.r_offset);
      }
      break;
    case R_386_GOT32: case R_386_GOT32X: {
      // The GOT has to exist even when the load becomes a lea, because the lea's operand counts
      // from the GOT origin. The opcode test below is repeated by the applier; if the two
      // differed, the applier would ask for an entry that was not made.
      Got* g = got();
      // A load of the address becomes a lea and needs no GOT entry.
      if (!ifunc && rel.r_offset >= 2 && byte_before(rel.r_offset, 2) == 0x8b) break;
      // False when an earlier reference made the entry. Its relocation exists then as well, and a
      // second one would add the load base twice.
      bool added = ifunc ? g->add_plt_entry_for_local(object_, index, GOT_PLAIN)
                         : g->add_entry_for_local(object_, index, GOT_PLAIN);
      if (added && pic)
        rel_dyn()->add_relative_for_local(object_, index, R_386_RELATIVE, g,
                                          object_->local_got_offset(index, GOT_PLAIN, 0));
      break;
    }
    case R_386_GOTOFF: case R_386_GOTPC:
      // These codes need no entry, only the GOT origin.
      got();
      break;
    default:
      if (is_tls_code(code)) {
        local_tls(rel, sym, shndx, ordinary);
        break;
      }
      if (is_output_only_code(code)) {
        link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
        break;
      }
      unsupported_local(code);
      break;
  }
}

void Target_i386::Scanner::local_tls(const elf::Rel& rel, const elf::Sym& sym, unsigned shndx,
                                     bool ordinary) {
  using namespace elf;
  const unsigned code = rel.r_type;
  const unsigned index = rel.r_sym;
  const bool shared = parameters->options().shared();
  const bool section_symbol = elf_st_type(sym.st_info) == STT_SECTION;
  // The value of a local symbol is final unless the output is a shared object.
  Tls_relax relax = optimize_tls_reloc(!shared, code);
  auto named_to_loader = [&]() {
    return local_tls_named_to_loader(object_, index, section_symbol, shndx, ordinary,
                                     i386_reloc_name(code));
  };
  switch (code) {
    case R_386_TLS_IE: case R_386_TLS_GOTIE: case R_386_TLS_IE_32: {
      // Noted ahead of the early exits, so the output is marked even when the reference is
      // rewritten.
      layout_->set_has_static_tls();
      if (relax == TLS_TO_LOCAL_EXEC) break;
      if (relax != TLS_NONE) {
        unsupported_local(code);
        break;
      }
      if (!named_to_loader()) break;
      // R_386_TLS_IE code holds the absolute address of the GOT word, which moves with a shared
      // object. The other two codes hold an offset from the GOT origin, which does not.
      if (code == R_386_TLS_IE && shared)
        rel_dyn()->add_relative_for_local(object_, index, R_386_RELATIVE, output_section_,
                                          data_shndx_, rel.r_offset);
      // The two conventions differ in sign: code with R_386_TLS_IE_32 subtracts the word from the
      // thread pointer, the others add it. A symbol used both ways needs two words, hence the two
      // kinds.
      bool positive = code == R_386_TLS_IE_32;
      got()->add_entry_for_local_with_reloc(object_, index, positive ? GOT_TP_POS : GOT_TP_NEG,
                                            rel_dyn(),
                                            positive ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF);
      break;
    }
    case R_386_TLS_LE: case R_386_TLS_LE_32:
      layout_->set_has_static_tls();
      // In a program the applier writes the offset itself.
      if (!shared || !named_to_loader()) break;
      rel_dyn()->add_for_local(object_, index,
                               code == R_386_TLS_LE_32 ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF,
                               output_section_, data_shndx_, rel.r_offset);
      break;
    case R_386_TLS_GD:
      if (relax == TLS_TO_LOCAL_EXEC) break;
      if (relax != TLS_NONE) {
        unsupported_local(code);
        break;
      }
      if (!ordinary) {
        object_->report_error(_("local symbol %u has bad shndx %u"), index, shndx);
        break;
      }
      // The first reference to the symbol makes the pair and later ones share it.
      if (!object_->local_has_got_entry(index, GOT_MODULE_PAIR, 0)) {
        // The module of this output, then the symbol's offset in its block.
        Got* g = got();
        // Only the module word gets a relocation. The offset of a local symbol in its block is
        // known at link time and goes straight into the second word.
        unsigned off = g->add_got_entry_pair(Got_entry(), Got_entry(object_, index, false));
        object_->set_local_got_offset(index, GOT_MODULE_PAIR, off, 0);
        rel_dyn()->add_for_local(object_, 0, R_386_TLS_DTPMOD32, g, off);
      }
      break;
    case R_386_TLS_LDM:
      if (relax == TLS_TO_LOCAL_EXEC) break;
      target_->got_mod_index_entry(symtab_, layout_, object_);
      break;
    // The first code is an offset that is computed when applying, and the second only marks an
    // instruction, so neither needs an entry.
    case R_386_TLS_LDO_32: case R_386_TLS_DESC_CALL:
      break;
    case R_386_TLS_GOTDESC: {
      target_->define_tls_module_base(symtab_, layout_);
      if (relax == TLS_TO_LOCAL_EXEC) break;
      if (relax != TLS_NONE) {
        unsupported_local(code);
        break;
      }
      got();
      // Descriptor relocations live in .rel.plt behind the jump slots, so the PLT object is needed
      // even if no symbol has an entry in it.
      Plt* plt = target_->make_plt_section(symtab_, layout_);
      if (object_->local_has_got_entry(index, GOT_TLS_DESC, 0)) break;
      Got* desc = target_->got_tlsdesc_;
      // The loader fills both words. The second starts with the symbol's offset, which serves as
      // the addend, and it must be added right after the first to make a pair.
      unsigned offset = desc->add_constant(0);
      desc->add_got_entry(Got_entry(object_, index, false));
      object_->set_local_got_offset(index, GOT_TLS_DESC, offset, 0);
      plt->rel_tls_desc()->add_local_symbolless(object_, index, R_386_TLS_DESC, desc, offset);
      break;
    }
    default: vantor_fail("local_tls");
  }
}

void Target_i386::Scanner::global(const elf::Rel& rel, Global_symbol* gsym) {
  using namespace elf;
  const unsigned code = rel.r_type;
  const General_options& options = parameters->options();
  const bool pic = position_independent();
  const int flags = i386_reference_flags(code);
  // An input may name the symbol without any relocation that calls for a GOT, and the symbol is
  // defined only when the GOT is made.
  if (target_->got_ == nullptr && strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0) got();
  const bool ifunc = gsym->type() == STT_ZOV_IFUNC;
  if (ifunc && needs_plt_for_ifunc(code) && !gsym->has_plt_offset())
    target_->reserve_plt_entry(symtab_, layout_, gsym);
  // The manager either gives the symbol a copy in the program or saves this relocation, which then
  // goes out at the end if no copy was made.
  auto copy_reloc = [&]() {
    target_->copy_relocs_.copy_reloc_or_save(symtab_, layout_, gsym, object_, data_shndx_,
                                             output_section_, code, rel.r_offset, 0, rel_dyn());
  };
  // Only data can be copied. A program reaches a library's function through a PLT entry instead.
  const bool copyable = options.copyreloc() && gsym->is_from_dynobj() &&
                        gsym->type() != STT_FUNC && !ifunc;
  switch (code) {
    case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY:
      break;
    case R_386_32: case R_386_16: case R_386_8:
      if (gsym->requires_plt_entry()) {
        target_->reserve_plt_entry(symtab_, layout_, gsym);
        // The program uses its PLT entry as the function's address. With that address in the
        // dynamic symbol the library sees the same value, so function pointers compare equal on
        // both sides.
        if (gsym->is_from_dynobj() && !options.shared()) gsym->set_needs_dynsym_value();
      }
      if (!gsym->requires_dynamic_reloc(flags)) break;
      // The order of the tests matters. A copy gives library data a fixed address in the program;
      // an IFUNC bound here needs its resolver run; another symbol bound here needs only the load
      // base; whatever is left is looked up by name.
      if (!pic && copyable) {
        copy_reloc();
      } else if (code == R_386_32 && ifunc && is_local_definition(gsym)) {
        target_->rel_irelative_section(layout_)->add_global_symbolless(
            gsym, R_386_IRELATIVE, output_section_, object_, data_shndx_, rel.r_offset);
      } else if (code == R_386_32 && is_local_definition(gsym)) {
        rel_dyn()->add_relative_for_global(gsym, R_386_RELATIVE, output_section_, object_,
                                           data_shndx_, rel.r_offset);
      } else {
        rel_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_,
                                  rel.r_offset);
      }
      break;
    case R_386_PC32: case R_386_PC16: case R_386_PC8:
      // In a shared object R_386_PC32 may stand for data as well as for a call, so it makes no PLT
      // entry and is left to the dynamic relocation below.
      if (gsym->requires_plt_entry() && !(code == R_386_PC32 && options.shared()))
        target_->reserve_plt_entry(symtab_, layout_, gsym);
      if (!gsym->requires_dynamic_reloc(flags)) break;
      if (!options.shared() && !options.relocatable() && copyable)
        copy_reloc();
      else
        rel_dyn()->add_for_global(gsym, code, output_section_, object_, data_shndx_,
                                  rel.r_offset);
      break;
    case R_386_PLT32:
      // A target with a known address, or one bound in this output, is called directly, and its
      // field is then applied like R_386_PC32.
      if (gsym->value_known_at_link_time()) break;
      if (is_local_definition(gsym) && !gsym->is_common()) break;
      target_->reserve_plt_entry(symtab_, layout_, gsym);
      break;
    case R_386_GOTOFF:
      // The field gets a fixed distance from the GOT origin, with no dynamic relocation to correct
      // it. That works only for a symbol that this output defines and that no other module can
      // replace.
      if (gsym->is_undefined() || gsym->is_common())
        link_error(_("%s: relocation R_386_GOTOFF against undefined symbol %s cannot be used "
                     "when making a shared object"),
                   object_->name().c_str(), gsym->name());
      else if (gsym->is_from_dynobj())
        link_error(_("%s: relocation R_386_GOTOFF against external symbol %s cannot be used "
                     "when making a shared object"),
                   object_->name().c_str(), gsym->name());
      else if (gsym->is_preemptible())
        link_error(_("%s: relocation R_386_GOTOFF against preemptible symbol %s cannot be used "
                     "when making a shared object"),
                   object_->name().c_str(), gsym->name());
      got();
      break;
    case R_386_GOTPC:
      got();
      break;
    case R_386_GOT32: case R_386_GOT32X: {
      Got* g = got();
      unsigned vis = gsym->visibility();
      // The applier repeats these conditions before it turns the load into a lea. A change here
      // has to be made there too, or it will look for an entry that does not exist.
      if (rel.r_offset >= 2 && !ifunc && is_local_definition(gsym) &&
          (!options.shared() || vis == STV_HIDDEN || vis == STV_INTERNAL || options.Bsymbolic()) &&
          strcmp(gsym->name(), "_DYNAMIC") != 0 && byte_before(rel.r_offset, 2) == 0x8b)
        break;
      // The word can be filled at link time and needs no relocation. For an IFUNC symbol it gets
      // the address of the PLT entry.
      if (gsym->value_known_at_link_time()) {
        if (ifunc)
          g->add_plt_entry_for_global(gsym, GOT_PLAIN);
        else
          g->add_entry_for_global(gsym, GOT_PLAIN);
      } else if (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible() ||
                 (vis == STV_PROTECTED && options.shared()) || (ifunc && pic)) {
        // The loader looks the symbol up and writes the word. A protected symbol of a shared
        // object goes this way although it is bound here, since a program may use another address
        // for it, such as its own PLT entry or copy.
        g->add_entry_for_global_with_reloc(gsym, GOT_PLAIN, rel_dyn(), R_386_GLOB_DAT);
      } else {
        // Bound here but movable: the word holds the link-time address and needs just the load
        // base. As for local symbols, only the call that makes the entry adds the relocation.
        bool added = ifunc ? g->add_plt_entry_for_global(gsym, GOT_PLAIN)
                           : g->add_entry_for_global(gsym, GOT_PLAIN);
        if (ifunc && gsym->is_from_dynobj() && !options.shared()) gsym->set_needs_dynsym_value();
        if (added)
          rel_dyn()->add_relative_for_global(gsym, R_386_RELATIVE, g,
                                             gsym->got_offset(GOT_PLAIN));
      }
      break;
    }
    default:
      if (is_tls_code(code)) {
        global_tls(rel, gsym);
        break;
      }
      if (is_output_only_code(code)) {
        link_error(_("%s: unexpected reloc %u in object file"), object_->name().c_str(), code);
        break;
      }
      unsupported_global(code, gsym);
      break;
  }
}

void Target_i386::Scanner::global_tls(const elf::Rel& rel, Global_symbol* gsym) {
  using namespace elf;
  const unsigned code = rel.r_type;
  const bool shared = parameters->options().shared();
  Tls_relax relax = optimize_tls_reloc(gsym->value_known_at_link_time(), code);
  switch (code) {
    case R_386_TLS_IE: case R_386_TLS_GOTIE: case R_386_TLS_IE_32: {
      layout_->set_has_static_tls();
      if (relax == TLS_TO_LOCAL_EXEC) break;
      if (relax != TLS_NONE) {
        unsupported_global(code, gsym);
        break;
      }
      if (code == R_386_TLS_IE && shared)
        rel_dyn()->add_relative_for_global(gsym, R_386_RELATIVE, output_section_, object_,
                                           data_shndx_, rel.r_offset);
      bool positive = code == R_386_TLS_IE_32;
      got()->add_entry_for_global_with_reloc(gsym, positive ? GOT_TP_POS : GOT_TP_NEG, rel_dyn(),
                                             positive ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF);
      break;
    }
    case R_386_TLS_LE: case R_386_TLS_LE_32:
      layout_->set_has_static_tls();
      // The applier leaves this field alone in a shared object, so the loader finds the addend
      // still in it.
      if (shared)
        rel_dyn()->add_for_global(gsym,
                                  code == R_386_TLS_LE_32 ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF,
                                  output_section_, object_, data_shndx_, rel.r_offset);
      break;
    case R_386_TLS_GD:
      // With TLS_NONE both words need a relocation, as the symbol may live in another module. With
      // TLS_TO_INITIAL_EXEC the rewritten code reads one offset word instead of a pair. Local-exec
      // code needs no GOT, so it has no branch here.
      if (relax == TLS_NONE)
        got()->add_pair_for_global_with_relocs(gsym, GOT_MODULE_PAIR, rel_dyn(),
                                               R_386_TLS_DTPMOD32, R_386_TLS_DTPOFF32);
      else if (relax == TLS_TO_INITIAL_EXEC)
        got()->add_entry_for_global_with_reloc(gsym, GOT_TP_NEG, rel_dyn(), R_386_TLS_TPOFF);
      break;
    case R_386_TLS_LDM:
      if (relax == TLS_TO_LOCAL_EXEC) break;
      target_->got_mod_index_entry(symtab_, layout_, object_);
      break;
    case R_386_TLS_LDO_32: case R_386_TLS_DESC_CALL:
      break;
    case R_386_TLS_GOTDESC:
      target_->define_tls_module_base(symtab_, layout_);
      if (relax == TLS_NONE) {
        got();
        Plt* plt = target_->make_plt_section(symtab_, layout_);
        // R_386_TLS_DESC covers both words of the descriptor, so the type passed for the second is
        // 0.
        target_->got_tlsdesc_->add_pair_for_global_with_relocs(gsym, GOT_TLS_DESC,
                                                               plt->rel_tls_desc(),
                                                               R_386_TLS_DESC, 0);
      } else if (relax == TLS_TO_INITIAL_EXEC) {
        // The applier turns the descriptor's lea into a load of this word and the call that
        // follows into a nop.
        got()->add_entry_for_global_with_reloc(gsym, GOT_TP_NEG, rel_dyn(), R_386_TLS_TPOFF);
      }
      break;
    default: vantor_fail("global_tls");
  }
}

void Target_i386::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                              Object_type* object, unsigned data_shndx, unsigned sh_type,
                              const unsigned char* relocs, size_t reloc_count,
                              Output_section* output_section, bool needs_special_offset_handling,
                              size_t local_symbol_count, const unsigned char* local_symbols) {
  // Addends are expected in the fields, as in REL records. A RELA section is reported and none of
  // it is scanned.
  if (sh_type == elf::SHT_RELA) {
    return report_unsupported_reloc_section(object, sh_type);
  }
  layout_ = layout;
  Scanner scanner(this, symtab, layout, object, data_shndx, output_section);
  scan_reloc_records<32, false, false>(
      object, symtab, data_shndx, relocs, reloc_count, needs_special_offset_handling,
      local_symbol_count, local_symbols,
      [&](const elf::Rel& rel, const elf::Sym& sym, unsigned shndx, bool ordinary) {
        scanner.local(rel, object->local_symbol(rel.r_sym), sym, shndx, ordinary);
      },
      [&](const elf::Rel& rel, Global_symbol* gsym) { scanner.global(rel, gsym); });
}

// ---------------------------------------------------------------- applying

class Target_i386::Applier {
 public:
  // One Applier handles one section's view. It carries skip_call_ from one relocation to the next,
  // so the records have to be passed in the order of the section.
  Applier(Target_i386* target, const Context* context, unsigned char* view, uint64_t view_size,
          bool allocated, bool executable)
      : target_(target), context_(context), object_(context->object), view_(view),
        view_size_(view_size), allocated_(allocated), executable_(executable) {}

  // False for the call of a rewritten TLS sequence, which is left out.
  bool relocate(const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                const Local_symbol_value<32>* psymval, uint32_t P);
  // True after the last record when the call that belongs to a rewritten sequence had no
  // relocation; relocate_section then reports it.
  bool skip_pending() const { return skip_call_; }

 private:
  void error(uint64_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void overflow(uint64_t offset, const elf::Rel& rel, const Global_symbol* gsym) {
    if (gsym != nullptr)
      error(offset, _("relocation overflow: reference to '%s'"), gsym->name());
    else
      error(offset, _("relocation overflow: reference to local symbol %u in %s"), rel.r_sym,
            object_->name().c_str());
  }
  // The bytes from offset + a up to offset + b lie in the view.
  bool in_range(uint64_t offset, int64_t a, int64_t b) const {
    // Signed arithmetic, because a may be negative: offset 1 with a = -2 gives -1 and fails, where
    // unsigned arithmetic would wrap to a large number.
    int64_t o = static_cast<int64_t>(offset);
    return o + a >= 0 && o + b <= static_cast<int64_t>(view_size_);
  }
  // The offset counts from the part that holds the entry, while got_relative_entry counts from the
  // GOT origin. Descriptors need this form because they are not in .got.
  uint32_t got_entry(const elf::Rel& rel, const Global_symbol* gsym, unsigned kind) const {
    return static_cast<uint32_t>(
        scanned_got_offset(context_, rel, gsym, kind, i386_reloc_name(rel.r_type)));
  }
  // G: the entry's place from the GOT's origin.
  uint32_t got_relative_entry(const elf::Rel& rel, const Global_symbol* gsym,
                              unsigned kind) const {
    return static_cast<uint32_t>(scanned_got_entry_from_origin(
        context_, rel, gsym, kind, target_->got_, target_->got_plt_,
        i386_reloc_name(rel.r_type)));
  }
  uint32_t got_org(const elf::Rel& rel) const {
    return static_cast<uint32_t>(
        scanned_got_origin(context_, rel, target_->got_plt_, i386_reloc_name(rel.r_type)));
  }
  void relocate_tls(const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
                    const Local_symbol_value<32>* psymval);

  Target_i386* target_;
  const Context* context_;
  Object_type* object_;
  unsigned char* view_;
  uint64_t view_size_;
  bool allocated_;
  bool executable_;
  // Set when a general-dynamic or local-dynamic sequence has been rewritten. The bytes of its call
  // are then already replaced, and applying the call's relocation would damage the new
  // instructions.
  bool skip_call_ = false;
};

void Target_i386::Applier::error(uint64_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  // A longer message is cut to 511 characters. The finished text is passed on as an argument for
  // %s, so a percent sign in a symbol name is not read as a format.
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string w = context_->describe_location(offset);
  link_error_at_location(w.c_str(), "%s", buffer);
}

bool Target_i386::Applier::relocate(const elf::Rel& rel, uint64_t offset,
                                    const Global_symbol* gsym,
                                    const Local_symbol_value<32>* psymval, uint32_t P) {
  using namespace elf;
  const unsigned code = rel.r_type;
  // Comes first because the later steps read and write at view_ + offset.
  if (offset >= view_size_) {
    error(rel.r_offset, _("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
    return true;
  }
  if (skip_call_) {
    // Cleared whatever comes next, so that a missing call is reported once and this relocation is
    // then applied in the usual way.
    skip_call_ = false;
    // The outside assembler marks an indirect call either way.
    if ((code == R_386_PC32 || code == R_386_PLT32 || code == R_386_GOT32 ||
         code == R_386_GOT32X) &&
        gsym != nullptr &&
        strcmp(gsym->name(), "___tls_get_addr") == 0)
      return false;
    error(rel.r_offset, "%s", _("missing expected TLS relocation"));
  }
  const unsigned width = I386_field_sizes::field_size(code);
  // The subtraction cannot wrap, as offset is below view_size_ here. TLS codes make their own
  // checks: a rewrite also touches bytes in front of the field, and a descriptor call at the very
  // end of a section has only 2 bytes left.
  if (width > 0 && view_size_ - offset < width && !is_tls_code(code)) {
    error(rel.r_offset, _("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
    return true;
  }
  unsigned char* place = view_ + offset;
  const int flags = i386_reference_flags(code);
  const bool pic = position_independent();
  // A symbol reached through its PLT entry.
  Local_symbol_value<32> plt_value;
  if (gsym != nullptr) {
    // The IRELATIVE relocation for this word finds the resolver's address in the field, so the
    // field must not get the address of the PLT entry.
    bool irelative_data = gsym->type() == STT_ZOV_IFUNC && code == R_386_32 &&
                          gsym->requires_dynamic_reloc(1) && is_local_definition(gsym);
    // For the GOT codes the PLT address, where one is used, stands in the GOT word, so the
    // symbol's own value is kept here.
    if (!irelative_data && gsym->has_plt_offset() && code != R_386_GOT32 &&
        code != R_386_GOT32X && gsym->should_use_plt_offset(flags)) {
      plt_value.set_output_value(static_cast<uint32_t>(target_->do_plt_address_for_global(gsym)));
      psymval = &plt_value;
    }
  } else if (psymval->is_ifunc_symbol() && object_->has_local_plt_entry(rel.r_sym)) {
    plt_value.set_output_value(
        static_cast<uint32_t>(target_->do_plt_address_for_local(object_, rel.r_sym)));
    psymval = &plt_value;
  }
  // Whether the field gets the static value; a dynamic relocation against a
  // symbol bound elsewhere adds to the addend the field keeps.
  auto apply = [&]() {
    // The loader does not touch a section that is not loaded, so its fields get the full value
    // now.
    if (!allocated_) return true;
    // Matches the scan, which gave these narrow fields a dynamic relocation with the addend left
    // in place. R_386_32 does get its value here, because the relative relocation only adds the
    // load base.
    if (gsym == nullptr) return !(pic && (code == R_386_16 || code == R_386_8));
    switch (code) {
      case R_386_32:
        // Take an addend of 4. For a symbol of a shared library the field stays 4 and the loader
        // adds the symbol's address; for one bound here at 0x1000 it becomes 0x1004 and the loader
        // adds only the base.
        return !(gsym->requires_dynamic_reloc(1) &&
                 (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible()));
      case R_386_16: case R_386_8: return !gsym->requires_dynamic_reloc(1);
      default: return !gsym->requires_dynamic_reloc(2);
    }
  };
  // The addend is the old content of the field, since REL records carry none. Each case must
  // therefore read the field before it writes it.
  auto value = [&](uint32_t addend) { return psymval->output_value(object_, addend); };
  switch (code) {
    case R_386_NONE: case R_386_ZOV_VTINHERIT: case R_386_ZOV_VTENTRY: return true;
    case R_386_32:
      if (apply()) E::w32(place, value(E::r32(place)));
      return true;
    case R_386_PC32:
      // For a call with its field at 0x1001 holding -4 and a target at 0x2000 the result is 0x2000
      // - 4 - 0x1001 = 0xffb, the distance from the next instruction at 0x1005.
      if (apply()) E::w32(place, value(E::r32(place)) - P);
      return true;
    case R_386_PLT32:
      // (An undefined symbol has no PLT entry where the scan passed the
      // call by, in a section that is not loaded; it is applied as a plain
      // call.  A symbol that only a PLT entry could reach is reported.)
      if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->value_known_at_link_time() &&
          (gsym->is_from_dynobj() || (!gsym->is_undefined() && gsym->is_preemptible()))) {
        if (!scan_passed_by(context_)) vantor_fail("relocate");
        report_cannot_relocate(context_, rel, i386_reloc_name(rel.r_type));
        return true;
      }
      E::w32(place, value(E::r32(place)) - P);
      return true;
    case R_386_16: {
      if (!apply()) return true;
      // The addend is sign-extended to 32 bits, so a field of 0xfffe counts as -2.
      uint32_t v = value(static_cast<uint32_t>(static_cast<int16_t>(E::r16(place))));
      E::w16(place, static_cast<uint16_t>(v));
      int32_t sv = static_cast<int32_t>(v);
      // An absolute field may be read as signed or unsigned, so both ranges pass: -32768 and 65535
      // fit, 65536 is reported.
      if (sv < -32768 || sv > 65535) overflow(rel.r_offset, rel, gsym);
      return true;
    }
    case R_386_8: {
      if (!apply()) return true;
      uint32_t v = value(static_cast<uint32_t>(static_cast<int8_t>(*place)));
      *place = static_cast<unsigned char>(v);
      int32_t sv = static_cast<int32_t>(v);
      // As for 16 bits, either reading is allowed: -128 and 255 fit, 256 is reported.
      if (sv < -128 || sv > 255) overflow(rel.r_offset, rel, gsym);
      return true;
    }
    case R_386_PC16: {
      if (!apply()) return true;
      int32_t v = static_cast<int32_t>(
          value(static_cast<uint32_t>(static_cast<int16_t>(E::r16(place)))) - P);
      E::w16(place, static_cast<uint16_t>(v));
      // A distance is signed, so the upper limit is 32767 here and not 65535.
      if (v < -32768 || v > 32767) overflow(rel.r_offset, rel, gsym);
      return true;
    }
    case R_386_PC8: {
      if (!apply()) return true;
      int32_t v =
          static_cast<int32_t>(value(static_cast<uint32_t>(static_cast<int8_t>(*place))) - P);
      *place = static_cast<unsigned char>(v);
      if (v < -128 || v > 127) overflow(rel.r_offset, rel, gsym);
      return true;
    }
    case R_386_GOTOFF:
      // Gives the distance of the symbol from the GOT origin, to be added to the register that
      // holds the origin. A symbol below the origin gives a negative distance, which wraps to the
      // right 32-bit value.
      E::w32(place, E::r32(place) + value(0) - got_org(rel));
      return true;
    // Gives the distance from the field to the GOT origin. The addend covers the gap between the
    // field and the address that the code has in its register.
    case R_386_GOTPC: E::w32(place, E::r32(place) + got_org(rel) - P); return true;
    case R_386_GOT32: case R_386_GOT32X: {
      // The ModRM byte before the field tells whether a base register
      // holds the GOT address.
      const bool no_base = offset >= 1 && (view_[offset - 1] & 0xc7) == 0x05;
      // The mask ignores the register operand: ModRM 0x05 and 0x0d both mean a bare 32-bit
      // address, while 0x83 has %ebx as its base. A bare address would have to be absolute, and
      // position-independent output cannot know it at link time.
      if (no_base && pic) {
        if (gsym != nullptr)
          error(rel.r_offset,
                _("unexpected reloc %u against global symbol %s without base register in "
                  "object file when generating a position-independent output file"),
                code, gsym->readable_name().c_str());
        else
          error(rel.r_offset,
                _("unexpected reloc %u against local symbol without base register in object "
                  "file when generating a position-independent output file"),
                code);
      }
      const bool shared = parameters->options().shared();
      bool qualifies;
      if (gsym != nullptr) {
        unsigned vis = gsym->visibility();
        // These conditions are the ones under which the scan left out the GOT entry for a global
        // symbol, so a load that fails them has an entry to read.
        qualifies = gsym->type() != STT_ZOV_IFUNC && is_local_definition(gsym) &&
                    strcmp(gsym->name(), "_DYNAMIC") != 0 &&
                    (!shared || vis == STV_HIDDEN || vis == STV_INTERNAL ||
                     parameters->options().Bsymbolic());
      } else {
        qualifies = !psymval->is_ifunc_symbol();
      }
      if (offset >= 2 && view_[offset - 2] == 0x8b && qualifies) {
        // movl x@GOT(%reg), %r -> leal x@GOTOFF(%reg), %r
        view_[offset - 2] = 0x8d;
        // With a base register the lea needs the distance from the GOT origin, without one the
        // address itself. For a symbol at 0x3010, an origin at 0x3000 and an addend of 0, the
        // field gets 0x10 or 0x3010.
        E::w32(place, E::r32(place) + value(0) - (no_base ? 0 : got_org(rel)));
        return true;
      }
      uint32_t v = got_relative_entry(rel, gsym, GOT_PLAIN);
      // Without a base register the instruction needs the absolute address of the GOT word, so the
      // origin is added back.
      if (no_base) v += got_org(rel);
      E::w32(place, E::r32(place) + v);
      return true;
    }
    default:
      if (is_tls_code(code)) {
        relocate_tls(rel, offset, gsym, psymval);
        return true;
      }
      error(rel.r_offset, is_output_only_code(code) ? _("unexpected reloc %u in object file")
                                                    : _("unsupported reloc %u"),
            code);
      return true;
  }
}

void Target_i386::Applier::relocate_tls(const elf::Rel& rel, uint64_t offset,
                                        const Global_symbol* gsym,
                                        const Local_symbol_value<32>* psymval) {
  using namespace elf;
  const unsigned code = rel.r_type;
  const bool shared = parameters->options().shared();
  // The scan used the same rule, so both passes arrive at the same model.
  const bool is_final = gsym != nullptr ? gsym->value_known_at_link_time() : !shared;
  const Tls_relax relax = optimize_tls_reloc(is_final, code);
  unsigned char* v = view_ + offset;
  // The symbol's offset in the TLS block, which ends at the thread pointer. With T = 8 and M =
  // 0x20 the symbol lies at T - M = -0x18 from the thread pointer; code that subtracts needs M - T
  // = 0x18 instead.
  const uint32_t T = psymval->output_value(object_, 0);
  const uint32_t M = target_->tls_block_size();
  const bool has_tls = context_->layout->tls_segment() != nullptr;
  auto out_of_range = [&]() { error(rel.r_offset, "%s", _("TLS relocation out of range")); };
  auto bad_insn = [&]() {
    error(rel.r_offset, "%s", _("TLS relocation against invalid instruction"));
  };
  // Adds to what the field holds, so an addend there is kept. Where put has just written zeros,
  // the result is x alone.
  auto add = [&](int64_t at, uint32_t x) { E::w32(v + at, E::r32(v + at) + x); };
  auto put = [&](int64_t at, const char* bytes, unsigned n) { memcpy(v + at, bytes, n); };
  auto G = [&](unsigned kind) { return got_relative_entry(rel, gsym, kind); };
  // A relaxation to local-exec without a TLS segment: an earlier error or
  // the symbol's undefined report accounts for it.
  auto no_segment = [&]() { return !has_tls && !tls_segment_or_report(context_, rel, gsym); };
  // For the cases that fill a field without a rewrite; the general width check has let TLS codes
  // pass.
  auto field_fits = [&]() {
    if (in_range(offset, 0, 4)) return true;
    error(rel.r_offset, _("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
    return false;
  };
  switch (code) {
    case R_386_TLS_GD: {
      // The sequence stays as it is: the lea gets the offset of the pair, and the call has a
      // relocation of its own.
      if (relax == TLS_NONE) {
        if (field_fits()) add(0, G(GOT_MODULE_PAIR));
        return;
      }
      if (relax == TLS_TO_LOCAL_EXEC && no_segment()) return;
      // leal x@tlsgd(,%reg,1), %eax (form 1) or leal x@tlsgd(%reg), %eax
      // (form 2), then a direct or indirect call of ___tls_get_addr.
      if (!in_range(offset, -2, 5)) {
        out_of_range();
        return;
      }
      // v[-3] may be read only after the range test, as the field can start 2 bytes into the view.
      // This form has one more byte in front of its field than form 2, which makes its lea 7 bytes
      // long instead of 6.
      const bool form1 = in_range(offset, -3, 0) && v[-3] == 0x8d && v[-2] == 0x04 &&
                         (v[-1] & 0xc7) == 0x05;
      // Base numbers 0 and 4 are refused. The new code overwrites %eax before it would use the
      // base, and 4 would mean that another address byte follows.
      const bool form2 = v[-2] == 0x8d && (v[-1] & 0xf8) == 0x80 && (v[-1] & 3) != 0;
      const bool direct = v[4] == 0xe8;
      if (!form1 && !form2) bad_insn();
      // The scaled-index form is only followed by a direct call: the
      // rewrite covers the 12 bytes of the two.
      if (!direct && (v[4] != 0xff || form1)) bad_insn();
      // The register that holds the GOT address: the index of form 1, the
      // base of form 2.
      const unsigned got_reg = form1 ? (v[-1] >> 3) & 7 : v[-1] & 7;
      // An indirect call reads its target from the GOT as well, so it has to use the same base
      // register as the lea.
      if (form2 && !direct && in_range(offset, 0, 6) && (v[5] & 7) != got_reg) bad_insn();
      const bool nop_after = direct && in_range(offset, 0, 10) && v[9] == 0x90;
      const int64_t at = form1 ? -3 : -2;
      // True when the sequence has 12 bytes: 7 + 5 for form 1, 6 + 6 with an indirect call, 6 + 5
      // + 1 with a nop behind the direct call. Form 2 with a bare direct call has only 11.
      const bool long_form = form1 || !direct || nop_after;
      if (relax == TLS_TO_LOCAL_EXEC) {
        if (!in_range(offset, at, long_form ? at + 12 : at + 11)) {
          out_of_range();
          return;
        }
        if (long_form) {
          // movl %gs:0, %eax; subl $tpoff, %eax
          put(at, "\x65\xa1\x00\x00\x00\x00\x81\xe8\x00\x00\x00\x00", 12);
          // The code subtracts, so the field takes M - T. With T = 8 and M = 0x20 it is 0x18, and
          // %eax ends up 0x18 below the thread pointer.
          add(at + 8, M - T);
        } else {
          put(at, "\x65\xa1\x00\x00\x00\x00\x2d\x00\x00\x00\x00", 11);
          add(at + 7, M - T);
        }
      } else {
        if (!in_range(offset, at, at + 12)) {
          out_of_range();
          return;
        }
        // The load and the addl take 12 bytes, one more than a lea and a direct call without a
        // nop. Writing them there would run into the next instruction.
        if (form2 && direct && !nop_after) bad_insn();
        // movl %gs:0, %eax; addl x@gotntpoff(%reg), %eax
        put(at, "\x65\xa1\x00\x00\x00\x00\x03\x80\x00\x00\x00\x00", 12);
        // The template has %eax as the base of the addl; this puts in the register that really
        // holds the GOT address.
        v[at + 7] = static_cast<unsigned char>(0x80 | got_reg);
        add(at + 8, G(GOT_TP_NEG));
      }
      skip_call_ = true;
      return;
    }
    case R_386_TLS_LDM: {
      if (relax != TLS_TO_LOCAL_EXEC) {
        // Without a module entry the scan cannot have seen this relocation. That is accepted, with
        // a report, only for a section it passed by; otherwise the two passes disagree and the
        // link stops.
        if (target_->got_mod_index_offset_ == ~0u) {
          if (!scan_passed_by(context_)) vantor_fail("relocate_tls");
          report_cannot_relocate(context_, rel, i386_reloc_name(rel.r_type));
          return;
        }
        if (field_fits()) add(0, target_->got_relative(target_->got_mod_index_offset_));
        return;
      }
      if (no_segment()) return;
      // leal x@tlsldm(%reg), %eax; call ___tls_get_addr
      if (!in_range(offset, -2, 5)) {
        out_of_range();
        return;
      }
      const bool direct = v[4] == 0xe8;
      if (!direct && v[4] != 0xff) bad_insn();
      // Counted from the lea, 6 + 5 bytes with a direct call and 6 + 6 with an indirect one. The
      // two templates below have just these lengths.
      if (!in_range(offset, -2, direct ? 9 : 10)) {
        out_of_range();
        return;
      }
      if (v[-2] != 0x8d || (v[-1] & 0xf8) != 0x80 || (v[-1] & 3) == 0) bad_insn();
      if (!direct && (v[5] & 7) != (v[-1] & 7)) bad_insn();
      // The thread pointer takes the place of the block address that the call would have returned,
      // and the rest is fill. The R_386_TLS_LDO_32 references of the code then add T - M instead
      // of T.
      if (direct)
        put(-2, "\x65\xa1\x00\x00\x00\x00\x90\x8d\x74\x26\x00", 11);
      else
        put(-2, "\x65\xa1\x00\x00\x00\x00\x8d\xb6\x00\x00\x00\x00", 12);
      skip_call_ = true;
      return;
    }
    case R_386_TLS_LDO_32:
      if (!field_fits()) return;
      // In code the base is now the thread pointer, so the field needs T - M. A field outside
      // code, for example in debug data, keeps T, the offset in the block.
      if (relax == TLS_TO_LOCAL_EXEC && executable_) {
        if (no_segment()) return;
        add(0, T - M);
      } else {
        add(0, T);
      }
      return;
    case R_386_TLS_IE:
      if (relax == TLS_TO_LOCAL_EXEC) {
        if (no_segment()) return;
        if (!in_range(offset, -1, 4)) {
          out_of_range();
          return;
        }
        // This form for %eax has no ModRM byte, so only one byte in front of the field has to be
        // there. The other forms need two.
        if (v[-1] == 0xa1) {
          // movl x@indntpoff, %eax -> movl $tpoff, %eax
          v[-1] = 0xb8;
        } else {
          if (!in_range(offset, -2, 4)) {
            out_of_range();
            return;
          }
          // Accepts only a bare 32-bit address as the operand; the register that is loaded stands
          // in bits 3 to 5.
          if ((v[-1] & 0xc7) != 0x05) bad_insn();
          unsigned reg = (v[-1] >> 3) & 7;
          // A load from memory becomes a move of a constant, and the register goes from bits 3 to
          // 5 to the low bits. For %ecx, 8b 0d becomes c7 c1, with the 4-byte field in the same
          // place.
          if (v[-2] == 0x8b) {
            v[-2] = 0xc7;
            v[-1] = static_cast<unsigned char>(0xc0 | reg);
          } else if (v[-2] == 0x03) {
            v[-2] = 0x81;
            v[-1] = static_cast<unsigned char>(0xc0 | reg);
          } else {
            bad_insn();
          }
        }
        add(0, T - M);
        return;
      }
      // This code needs the absolute address of the GOT word, which is the origin plus the word's
      // offset from it.
      if (field_fits()) add(0, got_org(rel) + G(GOT_TP_NEG));
      return;
    case R_386_TLS_GOTIE: case R_386_TLS_IE_32:
      if (relax == TLS_TO_LOCAL_EXEC) {
        if (no_segment()) return;
        if (!in_range(offset, -2, 4)) {
          out_of_range();
          return;
        }
        // The operand must be a base register with a 32-bit displacement. A 4 in the low bits is
        // refused, because another address byte would then stand where the field is expected.
        if ((v[-1] & 0xc0) != 0x80 || (v[-1] & 7) == 4) bad_insn();
        unsigned reg = (v[-1] >> 3) & 7;
        if (v[-2] == 0x8b) {
          v[-2] = 0xc7;
          v[-1] = static_cast<unsigned char>(0xc0 | reg);
        } else if (v[-2] == 0x2b) {
          v[-2] = 0x81;
          // Opcode 0x81 takes its operation from the middle bits of the next byte: 0xe8 subtracts,
          // 0xc0 adds. For %edx, 2b 93 becomes 81 ea.
          v[-1] = static_cast<unsigned char>(0xe8 | reg);
        } else if (v[-2] == 0x03) {
          v[-2] = 0x81;
          v[-1] = static_cast<unsigned char>(0xc0 | reg);
        } else {
          bad_insn();
        }
        // Keeps the sign that the surrounding code expects from the GOT word: M - T for
        // R_386_TLS_IE_32, T - M for R_386_TLS_GOTIE.
        add(0, code == R_386_TLS_IE_32 ? M - T : T - M);
        return;
      }
      if (field_fits()) add(0, G(code == R_386_TLS_IE_32 ? GOT_TP_POS : GOT_TP_NEG));
      return;
    case R_386_TLS_LE: case R_386_TLS_LE_32:
      // In a shared object the loader writes it.
      if (shared || !field_fits()) return;
      if (no_segment()) return;
      add(0, code == R_386_TLS_LE_32 ? M - T : T - M);
      return;
    case R_386_TLS_GOTDESC: {
      if (relax == TLS_NONE) {
        if (!field_fits()) return;
        if (target_->got_tlsdesc_ == nullptr) vantor_fail("relocate_tls");
        // The entry's offset counts from got_tlsdesc_, so its address is formed first and then
        // taken relative to the GOT origin.
        uint32_t desc = static_cast<uint32_t>(target_->got_tlsdesc_->address()) +
                        got_entry(rel, gsym, GOT_TLS_DESC);
        add(0, desc - got_org(rel));
        return;
      }
      if (relax == TLS_TO_LOCAL_EXEC && no_segment()) return;
      // leal x@tlsdesc(%ebx), %eax
      if (!in_range(offset, -2, 4)) {
        out_of_range();
        return;
      }
      // Only %ebx as base and %eax as destination are accepted, so the new instruction can name
      // them outright.
      if (v[-2] != 0x8d || v[-1] != 0x83) bad_insn();
      // Either rewrite changes one byte of the lea and keeps its length. The thread-pointer offset
      // lands in %eax, where the descriptor call would have returned it.
      if (relax == TLS_TO_LOCAL_EXEC) {
        v[-1] = 0x05;  // leal tpoff, %eax
        add(0, T - M);
      } else {
        v[-2] = 0x8b;  // movl x@gotntpoff(%ebx), %eax
        add(0, G(GOT_TP_NEG));
      }
      return;
    }
    case R_386_TLS_DESC_CALL:
      // The descriptor is still in use, so its call stays unchanged.
      if (relax == TLS_NONE) return;
      // call *(%eax) -> xchg %ax, %ax
      if (!in_range(offset, 0, 2)) {
        out_of_range();
        return;
      }
      if (v[0] != 0xff || v[1] != 0x10) bad_insn();
      // The instruction before already left the offset in %eax, so the 2-byte call gives way to a
      // nop of the same length.
      v[0] = 0x66;
      v[1] = 0x90;
      return;
    default:
      error(rel.r_offset, _("unsupported reloc %u"), code);
      return;
  }
}

void Target_i386::relocate_section(const Context* context, unsigned sh_type,
                                   const unsigned char* relocs, size_t reloc_count,
                                   Output_section* output_section,
                                   bool needs_special_offset_handling, unsigned char* view,
                                   Address view_address, uint64_t view_size,
                                   const Reloc_symbol_overrides* overrides) {
  using Records = elf::Records<32, false>;
  // The scan reported and skipped a section of another type. Reaching this point without such a
  // report stops the link.
  if (sh_type != elf::SHT_REL) {
    if (!unsupported_reloc_section_reported(context->object, sh_type, output_section))
      vantor_fail("relocate_section");
    return;
  }
  layout_ = context->layout;
  // Read from the header of the input section; the R_386_TLS_LDO_32 case decides by it.
  const bool executable = context->data_shdr != nullptr &&
                          (Records::shdr(context->data_shdr).sh_flags & elf::SHF_EXECINSTR) != 0;
  // A missing output section counts as loaded, so fields that belong to a dynamic relocation keep
  // their addend.
  const bool allocated =
      output_section == nullptr || (output_section->flags() & elf::SHF_ALLOC) != 0;
  Applier applier(this, context, view, view_size, allocated, executable);
  relocate_reloc_records<32, false, false>(
      context, relocs, reloc_count, needs_special_offset_handling, overrides,
      [&](size_t, const elf::Rel& rel, uint64_t offset, const Global_symbol* gsym,
          const Local_symbol_value<32>* psymval, bool discarded) {
        // For these codes the applier would look up a GOT entry that does not exist, so they are
        // turned away here. The other codes need no entry and go on to relocate.
        if (discarded) {
          // The scan made no GOT entry for a symbol that is gone.
          switch (rel.r_type) {
            case elf::R_386_GOT32: case elf::R_386_GOT32X: case elf::R_386_TLS_GD:
            case elf::R_386_TLS_LDM: case elf::R_386_TLS_IE: case elf::R_386_TLS_GOTIE:
            case elf::R_386_TLS_IE_32: case elf::R_386_TLS_GOTDESC:
              return false;
            default: break;
          }
        }
        // The last argument is P, the output address of the field, which the PC-relative codes
        // subtract.
        return applier.relocate(rel, offset, gsym, psymval,
                                static_cast<uint32_t>(view_address + offset));
      });
  // relocate notices a missing call only when another relocation follows. This catches a rewritten
  // sequence whose relocation was the last of the section.
  if (applier.skip_pending()) link_error("%s", _("missing expected TLS relocation"));
}

// ---------------------------------------------------------------- selectors

namespace {

// FreeBSD gets a format name of its own, but the target object created is the same.
class Target_selector_i386 : public Target_selector_freebsd {
 public:
  Target_selector_i386()
      : Target_selector_freebsd(elf::EM_386, 32, false, "elf32-i386", "elf32-i386-freebsd",
                                "elf_i386") {}

 protected:
  Target* do_create_target() override { return new Target_i386; }
};

// Takes the plain selector as a template argument, so one object answers for both plain i386 and
// Native Client, which have the same machine number.
class Target_selector_i386_nacl
    : public Target_selector_nacl<Target_selector_i386, Target_i386_nacl> {
 public:
  Target_selector_i386_nacl()
      : Target_selector_nacl<Target_selector_i386, Target_i386_nacl>(
            "x86-32", "elf32-i386-nacl", "elf_i386_nacl") {}
};

// IAMCU has its own machine number and format name, so a plain selector is enough to tell it
// apart.
class Target_selector_iamcu : public Target_selector {
 public:
  Target_selector_iamcu()
      : Target_selector(elf::EM_IAMCU, 32, false, "elf32-iamcu", "elf_iamcu") {}

 protected:
  Target* do_create_target() override { return new Target_iamcu; }
};

// Nothing here refers to these two objects again; constructing them at start-up makes the back
// ends available. No separate object of the plain selector is defined beside them.
Target_selector_i386_nacl target_selector_i386;
Target_selector_iamcu target_selector_iamcu;

}  // namespace

}  // namespace vantor
