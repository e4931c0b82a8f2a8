// The PowerPC back end: descriptions, selectors, the symbols it defines,
// and the accessors of the TOC, the GOT and the PLT.
#include "powerpc.h"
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

namespace {

template <int size, bool big>
constexpr Target_description make_powerpc_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = size == 64 ? elf::EM_PPC64 : elf::EM_PPC,
      .makes_own_symbols = false,
      .resolves_symbols = size == 64,
      .fills_code_gaps = false,
      .stack_executable_by_default = size == 32,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = "/usr/lib/ld.so.1",
      .default_text_address = 0x10000000u,
      .default_max_page_size = 0x10000u,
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
      .hash_word_bits = 32,
  };
}

template <int size, bool big>
constexpr Target_description powerpc_record = make_powerpc_description<size, big>();

}  // namespace

template <int size, bool big>
const Target_description* Target_powerpc<size, big>::description_of() {
  return &powerpc_record<size, big>;
}

template <int size, bool big>
Target_powerpc<size, big>::Target_powerpc()
    : Sized_target_with_generic_relocatable<
          size, big, elf::SHT_RELA,
          Relocatable_output_rules<size, big, elf::SHT_RELA, Powerpc_rela_classify>>(
          description_of()) {}

template <int size, bool big>
void Target_powerpc<size, big>::note_abi_version(Object* object, unsigned version) {
  unsigned a = version & 3;
  if (a == 0) return;
  Lock_guard hold(abi_lock_);
  unsigned f = this->processor_specific_flags() & 3;
  if (f == 0) {
    this->set_processor_specific_flags((this->processor_specific_flags() & ~3u) | a);
    return;
  }
  if (f != a)
    link_error(_("%s: ABI version %d is not compatible with ABI version %d output"),
               object->name().c_str(), static_cast<int>(a), static_cast<int>(f));
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::toc_pointer() const {
  if (got_output_ == nullptr) vantor_fail("toc_pointer");
  return got_output_->address() + 0x8000;
}

template <int size, bool big>
bool Target_powerpc<size, big>::resolve(Global_symbol* symbol, const elf::Sym& sym, Object*,
                                        const char*) {
  if constexpr (size == 64)
    if ((sym.st_other & 0xe0) != 0) nonzero_local_entry_.insert(symbol);
  return false;
}

template <int size, bool big>
bool Target_powerpc<size, big>::do_abi_defines_symbol(const Global_symbol* symbol) const {
  return strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <int size, bool big>
const char* Target_powerpc<size, big>::do_rename_output_section(Relobj*, const char* name,
                                                                size_t* length) const {
  if (size == 64 && strcmp(name, ".toc") == 0) {
    *length = 4;
    return ".got";
  }
  return nullptr;
}

template <int size, bool big>
void Target_powerpc<size, big>::do_define_target_symbols(Global_symbol_table* symtab,
                                                         Output_layout* layout) {
  const General_options& options = parameters->options();
  if (options.relocatable()) return;
  if constexpr (size == 32) {
    // The GOT of 32-bit code starts with its header, which
    // _GLOBAL_OFFSET_TABLE_ names; dynamic links need it for lazy binding.
    if (!parameters->doing_static_link() ||
        symtab->find_symbol("_GLOBAL_OFFSET_TABLE_", nullptr) != nullptr)
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, DEFINED_PREDEFINED,
                                    got_section(layout), 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
                                    elf::STV_HIDDEN, 0, false, false);
  }
  if constexpr (size == 64) {
    got_section(layout);
    // .TOC. is the very value the relocations use as the TOC pointer.
    symtab->define_in_output_data(".TOC.", nullptr, DEFINED_PREDEFINED, got_output_, 0x8000, 0,
                                  elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                  false);
  }
}

template <int size, bool big>
Output_data_got_powerpc<size, big>* Target_powerpc<size, big>::got_section(
    Output_layout* layout) {
  if (got_ != nullptr) return got_;
  got_ = new Output_data_got_powerpc<size, big>(this, layout);
  got_output_ = layout->place_output_section_data(
      ".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, got_, SO_DATA, false);
  return got_;
}

template <int size, bool big>
Output_data_glink_powerpc<size, big>* Target_powerpc<size, big>::glink_section(
    Output_layout* layout) {
  if (glink_ != nullptr) return glink_;
  glink_ = new Output_data_glink_powerpc<size, big>(this);
  layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, glink_, SO_TEXT, false);
  return glink_;
}

// ELFv2 absolute output: a function that a PLT or IPLT entry reaches
// (another module's, or an IFUNC) gets a global entry stub in the glink
// code as its one address, which the executable's references use and its
// dynamic symbol gives the other modules.
template <int size, bool big>
bool Target_powerpc<size, big>::needs_global_entry(const Global_symbol* gsym) const {
  if (size != 64 || abiversion() < 2 || position_independent() ||
      parameters->options().relocatable())
    return false;
  return (gsym->is_from_dynobj() && gsym->type() == elf::STT_FUNC) || is_iplt_symbol(gsym);
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_dynsym_value(const Global_symbol* gsym) const {
  uint64_t address = 0;
  canonical_address(Branch_destination::global_plt(gsym), &address);
  return address;
}

// The one address of a function that a PLT or IPLT entry reaches, where
// absolute output gives it one: ELFv2, the global entry stub; 32-bit, a
// PLT-call stub of its own (a shared object's function whose address the
// program takes, or an IFUNC).
template <int size, bool big>
bool Target_powerpc<size, big>::canonical_address(const Branch_destination& to,
                                                  uint64_t* address) const {
  if (glink_ != nullptr && glink_->global_entry(to, address)) return true;
  if (canonical_table_ == nullptr) return false;
  uint64_t offset;
  if (!canonical_table_->find(to, &offset)) return false;
  *address = canonical_table_->address() + offset;
  return true;
}

template <int size, bool big>
bool Target_powerpc<size, big>::position_independent() {
  return parameters->options().shared() || parameters->options().pie();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::got_address() const {
  if (got_ == nullptr) vantor_fail("got_address");
  return got_->address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::got_pointer() const {
  return size == 64 ? toc_pointer() : got_address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::glink_address() const {
  if (glink_ == nullptr) vantor_fail("glink_address");
  return glink_->address();
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::plt_address() const {
  if (plt_ == nullptr) vantor_fail("plt_address");
  return plt_->address();
}

template <int size, bool big>
unsigned Target_powerpc<size, big>::got_entry_count() const {
  return got_ == nullptr ? 0 : static_cast<unsigned>(got_->data_size() / (size / 8));
}

template <int size, bool big>
unsigned Target_powerpc<size, big>::tlsld_got_offset(Output_layout* layout, Relobj* object) {
  if (module_entry_offset_ != ~0u) return module_entry_offset_;
  unsigned off = got_section(layout)->add_constant_pair(0, 0);
  rela_dyn_section(layout)->add_for_local(object, 0, ppc::R_PPC64_DTPMOD64, got_, off, 0);
  module_entry_offset_ = off;
  return off;
}

// A TLS GOT word holds the symbol's offset from the thread pointer, which
// points 0x7000 past the start of the TLS block, or from the DTV pointer,
// 0x8000 past it.
template <int size, bool big>
int64_t Target_powerpc<size, big>::do_tls_offset_for_global(Global_symbol* gsym,
                                                            unsigned index) const {
  if (gsym->has_got_offset(GOT_TLS_TPREL) &&
      gsym->got_offset(GOT_TLS_TPREL) == index * (size / 8))
    return -0x7000;
  return -0x8000;
}

template <int size, bool big>
int64_t Target_powerpc<size, big>::do_tls_offset_for_local(const Relobj* object, unsigned symndx,
                                                           unsigned index) const {
  auto* sized = static_cast<const Sized_relobj<size, big>*>(object);
  if (sized->local_has_got_entry(symndx, GOT_TLS_TPREL, 0) &&
      sized->local_got_offset(symndx, GOT_TLS_TPREL, 0) == index * (size / 8))
    return -0x7000;
  return -0x8000;
}

template <int size, bool big>
Global_symbol* Target_powerpc<size, big>::plt_symbol(Global_symbol_table* symtab, Relobj* object,
                                                     unsigned r_sym) const {
  auto* sized = static_cast<Sized_relobj_file<size, big>*>(object);
  if (r_sym < sized->local_symbol_count() || r_sym >= sized->symbol_count()) return nullptr;
  Global_symbol* g = symtab->resolve_forwards(sized->global_symbol(r_sym));
  return g != nullptr && g->has_plt_offset() ? g : nullptr;
}

// The address of the PLT or IPLT entry that a PLT-call stub loads.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::plt_entry_address(const Branch_destination& to) const {
  if (to.plt_local != 0) {
    auto* sized = static_cast<const Sized_relobj<size, big>*>(to.object);
    if (iplt_ == nullptr || !sized->has_local_plt_entry(to.plt_local))
      vantor_fail("plt_entry_address");
    return iplt_->address() + sized->local_plt_offset(to.plt_local);
  }
  const Global_symbol* gsym = to.plt;
  if (gsym == nullptr || !gsym->has_plt_offset()) vantor_fail("plt_entry_address");
  Output_data_plt_powerpc<size, big>* table = is_iplt_symbol(gsym) ? iplt_ : plt_;
  if (table == nullptr) vantor_fail("plt_entry_address");
  return table->address() + gsym->plt_offset();
}

// What a GOT word of a function with a PLT or IPLT entry holds: its one
// address where absolute output gives it one, else the entry's address.
template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_plt_address_for_global(const Global_symbol* gsym) const {
  uint64_t address;
  const Branch_destination to = Branch_destination::global_plt(gsym);
  return canonical_address(to, &address) ? address : plt_entry_address(to);
}

template <int size, bool big>
uint64_t Target_powerpc<size, big>::do_plt_address_for_local(const Relobj* object,
                                                             unsigned symndx) const {
  uint64_t address;
  if (!canonical_address(Branch_destination::local_plt(object, symndx), &address))
    vantor_fail("do_plt_address_for_local");
  return address;
}

// The IFUNCs' relocations, after the others in the same output section:
// the loader calls a resolver when it meets its relocation, and the
// resolver may use words the others set.
template <int size, bool big>
typename Target_powerpc<size, big>::Rela_dyn* Target_powerpc<size, big>::irelative_section(
    Output_layout* layout) {
  if (irela_ != nullptr) return irela_;
  Output_section* os = rela_dyn_section(layout)->output_section();
  if (os == nullptr) vantor_fail("irelative_section");
  irela_ = new Rela_dyn(false);
  os->add_output_section_data(irela_);
  return irela_;
}

// ELFv2: the PLT is the loader's header of 16 bytes, then one word per
// symbol, which the loader fills from .rela.plt.
template <int size, bool big>
void Target_powerpc<size, big>::make_plt_entry(Output_layout* layout, Global_symbol* gsym) {
  if (gsym->has_plt_offset()) return;
  if (plt_ == nullptr) {
    plt_ = new Output_data_plt_powerpc<size, big>(this);
    layout->place_output_section_data(".plt", size == 64 ? elf::SHT_NOBITS : elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, plt_,
                                      size == 64 ? SO_BSS : SO_DATA_SMALL, false);
    rela_plt_ = new Rela_dyn(false);
    Output_section* os = layout->place_output_section_data(
        ".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_plt_, SO_PLT_RELOCS, false);
    os->set_info_section(plt_->output_section());
  }
  unsigned offset = first_plt_entry_offset() + plt_entry_size() * plt_count_++;
  glink_section(layout)->set_entry_count(plt_count_);
  plt_->set_size(offset + plt_entry_size());
  gsym->set_plt_offset(offset);
  gsym->set_needs_dynamic_entry();
  rela_plt_->add_for_global(gsym, ppc::R_PPC64_JMP_SLOT, plt_, offset, 0);
}


namespace {

template <int size, bool big>
class Target_selector_powerpc : public Target_selector {
 public:
  Target_selector_powerpc()
      : Target_selector(size == 64 ? elf::EM_PPC64 : elf::EM_PPC, size, big,
                        size == 64 ? (big ? "elf64-powerpc" : "elf64-powerpcle")
                                   : (big ? "elf32-powerpc" : "elf32-powerpcle"),
                        size == 64 ? (big ? "elf64ppc" : "elf64lppc")
                                   : (big ? "elf32ppc" : "elf32lppc")) {}

 protected:
  Target* do_create_target() override { return new Powerpc_target_maker(); }

 private:
  // Notes each object's declared ABI version as it is made.
  class Powerpc_target_maker : public Target_powerpc<size, big> {
   protected:
    Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                               const elf::Ehdr& ehdr) override {
      Object* object = Target::do_make_elf_object(name, input, offset, ehdr);
      if (object != nullptr && size == 64) this->note_abi_version(object, ehdr.e_flags & 3);
      return object;
    }
  };
};

// Tried last to first.
Target_selector_powerpc<32, true> target_selector_ppc32;
Target_selector_powerpc<32, false> target_selector_ppc32le;
Target_selector_powerpc<64, true> target_selector_ppc64;
Target_selector_powerpc<64, false> target_selector_ppc64le;

}  // namespace

template class Target_powerpc<32, false>;
template class Target_powerpc<32, true>;
template class Target_powerpc<64, false>;
template class Target_powerpc<64, true>;

}  // namespace vantor
