// The PowerPC back end: 32-bit and 64-bit output in both byte orders, and
// for 64-bit output the two ABI versions (function descriptors in ".opd",
// or local entry points).
#ifndef VANTOR_TARGETS_POWERPC_H
#define VANTOR_TARGETS_POWERPC_H

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "copy_relocs.h"
#include "object.h"
#include "output_reloc.h"
#include "reloc_symbol.h"
#include "target.h"
#include "threads.h"

namespace vantor {

class Output_data_const;

// PowerPC relocation codes, from their one list.  The 32-bit back end uses
// the 64-bit numbers: those the 32-bit ABI leaves free get their 64-bit
// meaning.
namespace ppc {
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/ppc64.def"
#undef ELF_RELOC
};
}  // namespace ppc

// One function descriptor of an input ".opd" section: where its code is.
struct Opd_entry {
  unsigned shndx = 0;  // 0: the descriptor names no code of the object
  uint64_t offset = 0;
};

// An object's ".toc" section, for the TOC optimisation: what each 8-byte
// word holds and which words the code may not have rewritten.
struct Toc_section_info {
  struct Word {
    bool known = false;  // an address of a symbol the static link knows
    bool local = false;
    unsigned r_sym = 0;
    int64_t addend = 0;
  };
  unsigned shndx = 0;  // 0: the object has none
  uint64_t size = 0;
  std::vector<Word> words;
  std::vector<bool> no_optimize;  // by word
  bool none_optimized = false;    // an instruction the rewrite does not know
};

// A branch whose target may lie in another output section, recorded by
// the scan: it may need a long-branch stub.
struct Branch_site {
  Relobj* object;
  unsigned shndx;
  unsigned r_sym;
  int64_t addend;
};

// Where a branch goes: a place of an input section, plus the local entry
// offset the call takes.
struct Branch_destination {
  const Relobj* object = nullptr;
  unsigned shndx = 0;
  uint64_t offset = 0;
  // Or, for a PLT-call stub: the symbol whose PLT entry the call goes through.
  const Global_symbol* plt = nullptr;
  // Or the local symbol of `object` (an IFUNC) whose IPLT entry it goes
  // through; 0 for none.
  unsigned plt_local = 0;
  bool through_plt() const { return plt != nullptr || plt_local != 0; }
  static Branch_destination global_plt(const Global_symbol* gsym) {
    Branch_destination to;
    to.plt = gsym;
    return to;
  }
  static Branch_destination local_plt(const Relobj* object, unsigned r_sym) {
    Branch_destination to;
    to.object = object;
    to.plt_local = r_sym;
    return to;
  }
  bool operator==(const Branch_destination& o) const {
    return plt == o.plt && object == o.object && shndx == o.shndx && offset == o.offset &&
           plt_local == o.plt_local;
  }
  struct Hash {
    size_t operator()(const Branch_destination& d) const {
      size_t h = std::hash<const void*>()(d.plt != nullptr ? static_cast<const void*>(d.plt)
                                                           : static_cast<const void*>(d.object));
      h ^= (size_t{d.shndx} << 40) + d.offset * 0x9e3779b97f4a7c15u + d.plt_local + (h << 6) +
           (h >> 2);
      return h;
    }
  };
};

template <int size, bool big>
class Output_data_got_powerpc;
template <int size, bool big>
class Output_data_glink_powerpc;
template <int size, bool big>
class Output_data_plt_powerpc;
template <int size, bool big>
class Powerpc_stub_table;
class Output_data_brlt_powerpc;

// The kinds of GOT entry a symbol may hold, one offset each.
enum Powerpc_got_type : unsigned {
  GOT_PLAIN = 0,       // the symbol's address
  GOT_TLS_PAIR = 1,    // module and DTP-relative offset (general dynamic)
  GOT_TLS_DTPREL = 2,  // the DTP-relative offset
  GOT_TLS_TPREL = 3,   // the TP-relative offset (initial exec)
};

// Relocatable output keeps every PowerPC relocation's own field.
struct Powerpc_rela_classify {
  static unsigned field_size(unsigned) { return 0; }
};

template <int size, bool big>
class Target_powerpc
    : public Sized_target_with_generic_relocatable<
          size, big, elf::SHT_RELA,
          Relocatable_output_rules<size, big, elf::SHT_RELA, Powerpc_rela_classify>> {
 public:
  using Address = typename Sized_target<size, big>::Address;
  using Context = typename Sized_target<size, big>::Context;
  using Object_type = typename Sized_target<size, big>::Object_type;

  Target_powerpc();

  // The ABI version of the output: the low two bits of its header flags.
  unsigned abiversion() const { return this->processor_specific_flags() & 3; }
  // Applies an object's ABI version to the output's (0: none declared).
  void note_abi_version(Object* object, unsigned version);

  // The TOC pointer: the output ".got" plus 0x8000 (64-bit only).
  uint64_t toc_pointer() const;

  bool resolve(Global_symbol* symbol, const elf::Sym& sym, Object*, const char*) override;
  void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                         Object_type* object, unsigned data_shndx, unsigned sh_type,
                         const unsigned char* relocs, size_t reloc_count,
                         Output_section* output_section, bool needs_special_offset_handling,
                         size_t local_symbol_count, const unsigned char* local_symbols) override;
  void select_scanned_relocs(Global_symbol_table* symtab, Object_type* object,
                             Reloc_section_set* set) override;
  bool selects_scanned_relocs() const override { return true; }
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
  unsigned got_entry_count() const override;
  unsigned plt_entry_count() const override { return plt_count_; }
  unsigned first_plt_entry_offset() const override {
    if constexpr (size == 64) return abiversion() >= 2 ? 16 : 24;
    return 0;
  }
  unsigned plt_entry_size() const override {
    if constexpr (size == 64) return abiversion() >= 2 ? 8 : 24;
    return 4;
  }

  // The code a call to (object, shndx, offset) reaches: through the
  // descriptor there when the place is in an ".opd" section of the object.
  // False when it is a descriptor that names no code.
  bool code_of_descriptor(const Relobj* object, unsigned shndx, uint64_t* offset,
                          unsigned* code_shndx) const;
  // The local entry offset of a local symbol (0 for none).
  unsigned local_entry_offset(const Relobj* object, unsigned r_sym) const {
    auto p = local_entries_.find({object, r_sym});
    return p == local_entries_.end() ? 0 : p->second;
  }

 protected:
  bool do_abi_defines_symbol(const Global_symbol* symbol) const override;
  bool do_supports_safe_icf() const override { return true; }
  // ELFv1: a function's place in .opd stands for the code its descriptor
  // names.
  void do_adjust_function_location(Function_location* location) const override;
  // 64-bit: a split-stack function that calls code without split stacks
  // asks for that much more stack in its prologue's check.
  void do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start, uint64_t fsize,
                             const unsigned char* relocs, size_t reloc_count, unsigned char* view,
                             uint64_t view_size, std::string* from, std::string* to) override;
  const char* do_rename_output_section(Relobj* object, const char* name,
                                       size_t* length) const override;
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;
  void do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                            Global_symbol_table* symtab) override;
  // The stub symbols are defined once the first layout gave the stubs'
  // destinations their addresses.
  bool do_can_relax() const override { return !all_tables_.empty(); }

 private:
  static const Target_description* description_of();
  // What relocate_section knows of the section it relocates, and whether
  // a TLS marker took the call after it.
  struct Section_applying : Relocated_view<size, big> {
    const unsigned char* relocs;
    bool needs_special_offset_handling;
    bool have_toc;
    uint64_t toc;
    bool toc_optimize, absolute_toc_load;
    const Toc_section_info* toc_here;
    bool call_removed = false;
  };
  // Record `i` of the section: its symbol's value and its type's rules.
  void relocate_record(Section_applying& state, size_t i, const elf::Rel& rel, uint64_t offset);
  void record_opd_section(Global_symbol_table* symtab, Object_type* object, unsigned data_shndx,
                          const unsigned char* relocs, size_t reloc_count,
                          size_t local_symbol_count, const unsigned char* local_symbols);
  // The section of the object and the offset in it of the code that the
  // code word of a descriptor names: a local symbol's place, or that of a
  // global symbol the object itself defines.  False for none.
  static bool descriptor_code(Global_symbol_table* symtab, Object_type* object,
                              const elf::Rel& rel, size_t local_symbol_count,
                              const unsigned char* local_symbols, unsigned* shndx,
                              uint64_t* offset);

  Output_section* got_output_ = nullptr;
  Output_data_got_powerpc<size, big>* got_ = nullptr;
  Output_data_glink_powerpc<size, big>* glink_ = nullptr;
  // The GOT offset of the module's own TLS pair, made on first need.
  unsigned module_entry_offset_ = ~0u;
  unsigned tlsld_got_offset(Output_layout* layout, Relobj* object);
  Output_data_got_powerpc<size, big>* got_section(Output_layout* layout);
  // The scan and the relocation of the TLS relocations of 64-bit code.
  static bool is_iplt_symbol(const Global_symbol* gsym);
  static void report_missing_tls_call(Object_type* object, unsigned data_shndx,
                                      uint64_t offset);
  static void report_not_tls(Object_type* object, unsigned data_shndx, const elf::Rel& rel,
                             const char* name);
  void make_iplt_entry(Output_layout* layout, Object_type* object, unsigned r_sym,
                       Global_symbol* gsym);
  void scan_ifunc(Output_layout* layout, Object_type* object, unsigned data_shndx,
                  Output_section* output_section, const elf::Rel& rel, unsigned field,
                  unsigned value, Global_symbol* gsym);
  void scan_got(Output_layout* layout, Object_type* object, const elf::Rel& rel, bool local,
                Global_symbol* gsym);
  void scan_tls(Output_layout* layout, Object_type* object, const elf::Rel& rel, bool local,
                Global_symbol* gsym);
  static bool is_tls_get_addr_call(Object_type* object, const elf::Rel& rel);
  void relocate_tls(const Context* context, const elf::Rel& rel, unsigned char* insn,
                    bool* call_removed) const;
  int64_t do_tls_offset_for_global(Global_symbol* gsym, unsigned index) const override;
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned symndx,
                                  unsigned index) const override;
  // A dynamic relocation for an absolute reference from an allocated
  // section of a dynamic link (64-bit).
  void scan_absolute_dynamic(Global_symbol_table* symtab, Output_layout* layout,
                             Object_type* object, unsigned data_shndx,
                             Output_section* output_section, const elf::Rel& rel, bool local,
                             Global_symbol* gsym, bool* warned);
  Lock_handle abi_lock_{Lock_handle::real_form};
  // By (object, .opd section): the descriptors, one per 24 bytes.
  std::map<std::pair<const Relobj*, unsigned>, std::vector<Opd_entry>> opd_tables_;
  // The destination of a branch against a symbol of an object (through
  // an ELFv1 descriptor, to an ELFv2 local entry); false when it is no
  // place of an input section that reaches the output.
  bool branch_destination(Global_symbol_table* symtab, Relobj* object, unsigned r_sym,
                          int64_t addend, bool laid_out, Branch_destination* out) const;
  // The symbol of a global relocation that has a PLT entry, or null.
  Global_symbol* plt_symbol(Global_symbol_table* symtab, Relobj* object, unsigned r_sym) const;
  // The long-branch (or PLT-call) stub from an input section to a
  // destination, or 0.
  uint64_t long_branch_stub(const Relobj* object, unsigned shndx,
                            const Branch_destination& to) const;
  std::vector<Branch_site> branch_sites_;
  // The branch sites of objects whose selection recorded them, in the
  // order their scan would (the scan takes them over at the object's first
  // section and records none of its own for that object).
  Lock_handle selected_sites_lock_{Lock_handle::real_form};
  std::unordered_map<const Relobj*, std::vector<Branch_site>> selected_sites_;
  const Relobj* sites_taken_from_ = nullptr;
  using Rela_dyn = Output_data_reloc<elf::SHT_RELA, true, size, big>;
  // The PLT of a dynamic link (64-bit ELFv2 only so far), its relocations
  // and the other dynamic relocations.
  void make_plt_entry(Output_layout* layout, Global_symbol* gsym);
  Rela_dyn* rela_dyn_section(Output_layout* layout) { return place_rela_dyn(layout, &rela_dyn_); }
  Rela_dyn* irelative_section(Output_layout* layout);
  Output_data_plt_powerpc<size, big>* plt_ = nullptr;
  Output_data_plt_powerpc<size, big>* iplt_ = nullptr;
  Copy_reloc_manager<elf::SHT_RELA, size, big> copy_relocs_{ppc::R_PPC64_COPY};
  Rela_dyn* rela_plt_ = nullptr;
  Rela_dyn* rela_dyn_ = nullptr;
  Rela_dyn* irela_ = nullptr;
  unsigned plt_count_ = 0;
  bool dynamic_refused_ = false;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  bool needs_global_entry(const Global_symbol* gsym) const;
  bool canonical_address(const Branch_destination& to, uint64_t* address) const;
  // The functions that get a PLT-call stub of their own as their address
  // (32-bit absolute output), in the order of their first reference.
  void add_canonical(const Branch_destination& to) {
    if (canonical_seen_.insert(to).second) canonical_.push_back(to);
  }
  std::vector<Branch_destination> canonical_;
  std::unordered_set<Branch_destination, Branch_destination::Hash> canonical_seen_;
  Powerpc_stub_table<size, big>* canonical_table_ = nullptr;
  Output_data_glink_powerpc<size, big>* glink_section(Output_layout* layout);

 public:
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned symndx) const override;
  uint64_t plt_entry_address(const Branch_destination& to) const;

 private:
  // The one stub table of an output section without groups; the groups of
  // each big code section; all tables.
  std::map<const Output_section*, Powerpc_stub_table<size, big>*> stub_tables_;
  // A big code section's groups are runs of its inputs: each starts at an
  // input (by its place in the section's list) and has its table.  An
  // input section belongs to the last group that starts at or before its
  // offset.
  struct Stub_groups {
    const Output_section* os;
    std::vector<size_t> first;
    std::vector<Powerpc_stub_table<size, big>*> tables;
  };
  std::vector<Stub_groups> stub_groups_;
  Powerpc_stub_table<size, big>* group_table(const Relobj* object, unsigned shndx) const;
  // The link's save and restore routines (64-bit), null for none.
  const Output_data_const* save_restore_ = nullptr;
  bool is_save_restore_call(Global_symbol_table* symtab, const Branch_site& site) const;
  uint64_t save_restore_copy(const Relobj* object, unsigned shndx, uint64_t address) const;
  std::vector<Powerpc_stub_table<size, big>*> all_tables_;
  // Position-independent 64-bit output: the branch lookup table, and by
  // destination the offset of its entry there.
  Output_data_brlt_powerpc* brlt_ = nullptr;
  std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash> branch_lookup_;
  bool add_branch_lookup_entries();
  void define_stub_symbol(Global_symbol_table* symtab, const char* name, Output_data* data,
                          uint64_t offset, uint64_t bytes);
  uint64_t stub_symbol_size(const Powerpc_stub_table<size, big>* table, uint64_t offset,
                            const Branch_destination& to) const;

 public:
  // The address of the table's entry for a destination; false for none.
  bool branch_lookup_entry(const Branch_destination& to, uint64_t* address) const;

 private:
  bool do_relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;
  // The object's ".toc" information, made on its first scan.
  Toc_section_info& toc_info(Object_type* object);
  // The contents of the section a scan looks at, read on first need.
  struct Scanned_bytes {
    const unsigned char* data = nullptr;
    uint64_t length = 0;
    bool read = false;
  };
  void scan_toc_marks(Object_type* object, unsigned data_shndx, const elf::Rel& rel,
                      bool local, const elf::Sym* sym, Global_symbol* gsym,
                      Scanned_bytes* bytes);
  // The TOC-relative value of the address held in the ".toc" word that
  // `value` (TOC-relative) names; false when it may not be used.
  bool toc_entry_target(const Context* context, const Toc_section_info* toc,
                        uint64_t* value) const;
  std::map<const Relobj*, Toc_section_info> toc_infos_;
  const Relobj* last_toc_object_ = nullptr;
  Toc_section_info* last_toc_info_ = nullptr;
  // By (object, local symbol): local entry offsets other than 0.
  std::map<std::pair<const Relobj*, unsigned>, unsigned> local_entries_;
  // Symbols some definition or reference of which had local-entry bits.
  std::unordered_set<const Global_symbol*> nonzero_local_entry_;
  // The collection of ELFv1 links: the code section of each descriptor of
  // an .opd section (0 for none), and the references to descriptors not
  // yet turned into references to their code (a null object: a root).
  struct Gc_descriptor_ref {
    Relobj* object;
    unsigned shndx;
    Relobj* owner;
    unsigned opd_shndx;
    uint64_t offset;
  };
  bool descriptor_gc(Global_symbol_table* symtab) const;
  void drop_symbols_of_dropped_code(Global_symbol_table* symtab);
  void do_gc_mark_function_entry(Global_symbol_table* symtab, Global_symbol* symbol) override;
  Lock_handle gc_lock_{Lock_handle::real_form};
  std::map<std::pair<const Relobj*, unsigned>, std::vector<unsigned>> gc_descriptors_;
  std::vector<Gc_descriptor_ref> gc_pending_;

 public:
  uint64_t got_address() const;
  uint64_t plt_address() const;
  uint64_t glink_address() const;
  // What GOT-relative values count from: the TOC pointer (64-bit) or
  // _GLOBAL_OFFSET_TABLE_.
  uint64_t got_pointer() const;
  // Whether the output is a shared object or position-independent
  // executable.
  static bool position_independent();
};

// The ELFv2 local entry offset coded in bits 5 to 7 of st_other: the
// number of bytes between a function's global and local entry points.
inline unsigned ppc64_local_entry_offset(unsigned char st_other) {
  unsigned v = (st_other >> 5) & 7;
  return v >= 2 && v <= 6 ? 1u << v : 0;
}

}  // namespace vantor

#endif
