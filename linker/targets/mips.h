// The MIPS back end: o32, n32 and n64 in both byte orders.  Static and
// dynamic links, position-independent output through one GOT or several,
// lazy-binding stubs, o32 PLT entries and copy relocations, TLS, and the
// microMIPS and MIPS16 fields; relocatable output in each record form.
#ifndef VANTOR_TARGETS_MIPS_H
#define VANTOR_TARGETS_MIPS_H

#include <cstdint>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "attributes.h"
#include "copy_relocs.h"
#include "symbols.h"
#include "target.h"
#include "target_reloc.h"
#include "threads.h"

namespace vantor {

class Global_symbol;
template <int size, bool big>
class Mips_output_data_got;
template <int size, bool big>
class Mips_output_data_reloc;
template <int size, bool big>
class Mips_output_data_plt;
template <int size, bool big>
class Mips_output_data_mips_stubs;
template <int size, bool big>
class Mips_output_data_la25_stub;

// The global symbols of a MIPS link, which the back end makes, with what
// the scan learns of each.
template <int size>
class Mips_global_symbol : public Sized_global_symbol<size> {
 public:
  // A relocation other than a MIPS16 call refers to this MIPS16 function
  // from outside its stubs: standard code reaches it, through its
  // function stub.
  bool has_non_mips16_reference = false;
  // A jump or branch from code without EF_MIPS_PIC refers to it.
  bool needs_pic_stub = false;
};

template <int size, bool big>
class Target_mips : public Sized_target<size, big> {
 public:
  using Base = Sized_target<size, big>;
  using Address = typename Base::Address;
  using Context = typename Base::Context;
  using Object_type = typename Base::Object_type;

  Target_mips() : Target_mips(&mips_description()) {}

  static const Target_description& mips_description();

  // The value of _gp, or 0 when the link has none.
  Address gp_value() const;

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
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*, Object_type*, unsigned,
                               unsigned, const unsigned char*, size_t, Output_section*, bool,
                               size_t, const unsigned char*, Relocatable_reloc_plan*) override;
  void emit_relocs_scan(Global_symbol_table*, Output_layout*, Object_type*, unsigned, unsigned,
                        const unsigned char*, size_t, Output_section*, bool, size_t,
                        const unsigned char*, Relocatable_reloc_plan*) override;
  void relocate_relocs(const Context*, unsigned, const unsigned char*, size_t, Output_section*,
                       uint64_t, unsigned char*, Address, uint64_t, unsigned char*,
                       uint64_t) override;
  void relocate_special_relocatable(const Context* context, unsigned sh_type,
                                    const unsigned char* record, size_t index,
                                    Output_section* output_section,
                                    uint64_t offset_in_output_section, unsigned char* view,
                                    Address view_address, uint64_t view_size,
                                    unsigned char* out) override;
  unsigned reloc_symbol_of(const unsigned char* entry) const override;
  // Every global symbol of the link is a Mips_global_symbol.
  Global_symbol* make_symbol(const char*, unsigned char, Object*, unsigned, uint64_t) override {
    Lock_guard hold(symbols_lock_);
    return &symbols_.emplace_back();
  }
  static Mips_global_symbol<size>* mips_symbol(const Global_symbol* g) {
    return static_cast<Mips_global_symbol<size>*>(const_cast<Global_symbol*>(g));
  }

 protected:
  explicit Target_mips(const Target_description* description);

  void do_finalize_sections(Output_layout* layout, const Input_object_list* objects,
                            Global_symbol_table* symtab) override;
  void do_adjust_elf_header(unsigned char* header, int length) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                             const elf::Ehdr& ehdr) override;
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  // A function of a shared object whose address non-PIC code takes is
  // represented by its PLT entry.
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  void do_adjust_dynamic_symbol_entry(const Global_symbol* gsym,
                                      unsigned char* entry) const override;
  uint64_t do_dynamic_tag_custom_value(int64_t tag) const override;
  // The symbols with global GOT entries end .dynsym, in GOT order.
  bool do_uses_custom_dynsym_order() const override { return true; }
  bool do_dynsym_goes_last(const Global_symbol* symbol) const override;
  // The inputs' register-use and ABI records are merged into one each.
  bool do_keeps_input_section_type(uint32_t type) const override;
  void do_set_dynsym_indexes(std::vector<Global_symbol*>* last,
                             unsigned first_index) const override;

 private:
  void set_gp(Output_layout* layout, Global_symbol_table* symtab);
  // The GOT, made by the first relocation that needs it.
  Mips_output_data_got<size, big>* got_section(Global_symbol_table* symtab,
                                               Output_layout* layout);
  // Records what a GOT relocation needs of the GOT; addend_of gives the
  // relocation's addend, read only for a local symbol outside any section.
  template <typename Addend_of>
  void scan_got_reloc(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                      unsigned r_type, unsigned r_sym, size_t local_symbol_count,
                      const unsigned char* local_symbols, Global_symbol* gsym,
                      Addend_of addend_of);
  // Merges one input's e_flags into the output's.
  void merge_object_flags(const std::string& name, uint32_t flags);

  // A reference from non-PIC code to a symbol of a shared object: a PLT
  // entry for a function, a copy for data.
  void scan_shared_reference(Global_symbol_table* symtab, Output_layout* layout,
                             Object_type* object, unsigned data_shndx, uint64_t r_offset,
                             unsigned r_type, Global_symbol* gsym);
  // Records what a TLS GOT relocation needs of the GOT.
  void scan_tls_reloc(Global_symbol_table* symtab, Output_layout* layout, Object_type* object,
                      unsigned calc, unsigned r_sym, Global_symbol* gsym);
  // The entries of GOT i of a split GOT (i from 1).
  void add_secondary_got_entries(Output_layout* layout, unsigned i);
  // The TLS entries of GOT i, after its global area.
  void add_tls_entries(Output_layout* layout, unsigned i);
  void add_rld_map(Output_layout* layout, Global_symbol_table* symtab);
  // The output's .MIPS.abiflags and .reginfo, from the inputs' records.
  void add_abi_sections(Output_layout* layout, const Input_object_list* objects);
  // An object's gp value; the records too short for their header are
  // listed (section, size) for the scan to warn of.
  static uint64_t read_input_gp0(Object_type* object,
                                 std::vector<std::pair<unsigned, unsigned>>* bad_options);
  // What the ordered scan reads of an object's relocated sections, found
  // before it where the object is read (with threads, on its own thread).
  struct Scanned_section {
    unsigned shndx;
    uint64_t flags;
    bool in_stub, is_pdr;
  };
  // An object's ABI records, as the output's merge takes them: its last
  // .MIPS.abiflags, its .reginfo masks ORed, its .MIPS.options one after
  // another and its last attributes.
  struct Abi_records {
    bool has_abiflags = false, has_reginfo_section = false;
    std::array<unsigned char, 24> abiflags_input{};
    uint32_t reginfo_masks[5] = {};
    std::vector<std::string> options;
    std::unique_ptr<Attributes_section_data> attributes;
  };
  static void read_abi_records(Object_type* object, Abi_records* records);
  struct Scan_facts {
    uint64_t gp0 = 0;
    // Read with the rest where that is done before the scan.
    bool has_abi = false;
    Abi_records abi;
    std::vector<std::pair<unsigned, unsigned>> bad_options;
    // By section index.
    std::vector<Scanned_section> sections;
  };
  // An object's own gp value, read by the scan.
  uint64_t input_gp0(const Object* object) const;
  // What relocate_section knows of the section it relocates.
  struct Section_applying : Relocated_view<size, big> {
    const unsigned char* relocs = nullptr;
    size_t reloc_count = 0;
    bool rela = false;
    unsigned entsize = 0;
    bool needs_special_offset_handling = false;
    unsigned local_count = 0;
    // The object's GOT (its number and table) and its gp.
    unsigned got_index = 0;
    const std::vector<unsigned>* global_table = nullptr;
    Address gp = 0;
    uint64_t section_flags = 0;
    bool keeps_mips16_stubs = false, stub_exempt = false, micromips_code = false;
    const std::unordered_set<unsigned>* compressed_here = nullptr;
    // Which records the short path takes.
    bool short_local_words = false, short_got = false, short_halves = false;
    bool static_link = false;
    uint64_t got_address = 0;
    const std::vector<Global_symbol*>* globals = nullptr;
  };
  // Record `i` by the short path of o32 code's commonest records; false
  // when it takes the full path.
  bool relocate_short_record(const Section_applying& s, size_t i);
  // The chain of records starting at `i` by the full path; the index of
  // its last record.
  size_t relocate_chain(const Section_applying& s, size_t i);
  // .rel.dyn, made by the first dynamic relocation.
  Mips_output_data_reloc<size, big>* rel_dyn_section(Output_layout* layout);
  // Whether a global symbol's value is fixed within the output, so that
  // its GOT entry and references move only with the output.
  bool mips_resolves_locally(const Global_symbol* gsym) const;
  // How an address word against a symbol reaches the output: written
  // whole, moved by the loader with the output, or left to the loader
  // against the symbol.
  enum Word_kind { WORD_STATIC, WORD_RELATIVE, WORD_SYMBOL };
  Word_kind address_word_kind(const Global_symbol* gsym, uint64_t section_flags) const;

  // A MIPS16 stub section (.mips16.fn.*, .mips16.call.*, .mips16.call.fp.*)
  // and the function it belongs to: the symbol of its R_MIPS_NONE, else
  // that of its first relocation.
  struct Mips16_stub_section {
    Object_type* object = nullptr;
    unsigned shndx = 0;
    unsigned target_local_index = 0;
    Global_symbol* target_global = nullptr;
    bool target_fixed = false;
    bool is_fn = false, is_call = false, is_call_fp = false;
  };
  // The stubs a function keeps.
  struct Mips16_stub_slots {
    const Mips16_stub_section* fn_stub_section = nullptr;
    const Mips16_stub_section* call_stub_section = nullptr;
    const Mips16_stub_section* call_fp_stub_section = nullptr;
  };
  // Records the stub marks of one relocation of section shndx.
  void scan_mips16_stub_reloc(Object_type* object, unsigned shndx, unsigned r_type,
                              unsigned r_sym, Global_symbol* gsym, const std::string& name);
  // PIC entry stubs for the PIC functions of this link that non-PIC code
  // jumps or branches to (finalisation).
  void add_la25_stubs(Global_symbol_table* symtab, Output_layout* layout);
  // A defined symbol of this link that is PIC code: of a PIC object or
  // marked so, and for a MIPS16 function, reached through its function
  // stub.
  bool is_pic_code_symbol(const Global_symbol* g) const;
  // Relocatable output: marks those symbols as PIC code.
  void mark_pic_code_symbols(Global_symbol_table* symtab);
  // Whether a PIC function's caller is non-PIC code that reaches it
  // through its entry stub: a call or branch type from an object that is
  // not PIC.
  bool uses_la25_stub(const Object* object, unsigned r_type, bool target_mips16) const;
  // Keeps the stubs that someone needs and takes the others out of the
  // output (finalisation).
  void discard_mips16_stub_sections(const Input_object_list* objects,
                                    const Global_symbol_table* symtab);
  // Whether someone needs the stub, which then becomes its function's.
  bool keeps_mips16_stub(Relobj* relobj, Mips16_stub_section& stub,
                         const Global_symbol_table* symtab);
  // A kept stub's address in the output.
  static uint64_t stub_output_address(const Mips16_stub_section* stub);
  const Mips16_stub_slots* mips16_slots(const Global_symbol* gsym) const {
    auto it = global_mips16_stubs_.find(gsym);
    return it == global_mips16_stubs_.end() ? nullptr : &it->second;
  }

  // The call stub sections of an MIPS16 object by the name of their
  // function, for the section collection (made on first use).
  using Mips16_call_stub_names = std::unordered_map<std::string, std::vector<unsigned>>;
  const Mips16_call_stub_names& mips16_call_stub_names(Object_type* object);
  std::unordered_map<const Object*, Mips16_call_stub_names> call_stub_names_;
  // Each object's MIPS16 stub sections with relocations, by section index.
  std::unordered_map<const Object*, std::map<unsigned, Mips16_stub_section>> mips16_stub_sections_;
  // Globals referenced other than by a MIPS16 call (outside stub sections
  // and .pdr); per object, such locals and the locals MIPS16 calls reach.
  std::unordered_map<const Object*, std::set<unsigned>> local_non_mips16_refs_;
  std::unordered_map<const Object*, std::set<unsigned>> local_mips16_calls_;
  // The stubs kept, for globals and per object for locals.
  std::unordered_map<const Global_symbol*, Mips16_stub_slots> global_mips16_stubs_;
  std::map<std::pair<const Object*, unsigned>, const Mips16_stub_section*> kept_local_fn_stubs_;
  std::map<std::pair<const Object*, unsigned>, const Mips16_stub_section*> kept_local_call_stubs_;
  // Objects with a floating-point call stub section.
  std::unordered_set<const Object*> call_fp_stub_objects_;
  Global_symbol* gp_symbol_ = nullptr;
  Global_symbol* gp_disp_symbol_ = nullptr;
  // __zov_local_gp, which non-PIC code takes for the gp of its own GOT.
  Global_symbol* local_gp_symbol_ = nullptr;
  Mips_output_data_got<size, big>* got_ = nullptr;
  Mips_output_data_reloc<size, big>* rel_dyn_ = nullptr;
  Output_layout* layout_ = nullptr;
  Mips_output_data_plt<size, big>* plt_ = nullptr;
  Mips_output_data_mips_stubs<size, big>* lazy_stubs_ = nullptr;
  Mips_output_data_la25_stub<size, big>* la25_stubs_ = nullptr;
  // Symbols that non-PIC code jumps or branches to.
  // Whether some symbol needs a PIC entry stub.
  bool pic_stubs_wanted_ = false;
  Lock_handle symbols_lock_{Lock_handle::real_form};
  std::deque<Mips_global_symbol<size>> symbols_;
  // Symbols of shared objects the scan saw called through the GOT, and
  // those it saw referenced otherwise, which no lazy-binding stub serves.
  std::unordered_set<const Global_symbol*> call_only_;
  std::unordered_set<const Global_symbol*> lazy_stub_forbidden_;
  Copy_reloc_manager<elf::SHT_REL, size, big> copy_relocs_{elf::R_MIPS_COPY};
  // The entry symbol is MIPS16 or microMIPS code.
  bool entry_is_compressed_ = false;
  // Inputs are recognised in parallel.
  Lock_handle flags_lock_{Lock_handle::real_form};
  // Each object's local symbols that name MIPS16 or microMIPS code and
  // that its relocations use, gathered by the scan.
  std::unordered_map<const Object*, std::unordered_set<unsigned>> compressed_locals_;
  // Objects marked as microMIPS code; complete before relocation.
  std::unordered_set<const Object*> micromips_objects_;
  std::unordered_map<const Object*, uint64_t> gp0_;
  // The object whose gp value the scan read last, and its facts.
  const Object* gp0_object_ = nullptr;
  const Scan_facts* gp0_facts_ = nullptr;
  std::unordered_map<const Object*, Scan_facts> scan_facts_;
  // Each relocatable input's e_flags.
  std::unordered_map<const Object*, uint32_t> elf_flags_;
  // The merged .MIPS.abiflags record (24 bytes, target order) and the
  // register masks of .reginfo (general, then coprocessors 0 to 3).
  std::array<unsigned char, 24> merged_abiflags_{};
  bool abiflags_merged_ = false;
  // The output's attributes: the first input's, with the merged FP ABI.
  std::unique_ptr<Attributes_section_data> merged_attributes_;
  // The machine the output's code is for, from the merged e_flags.
  uint32_t output_machine_ = 0;
  uint32_t reginfo_masks_[5] = {};
};

// The Native Client variant: the same back end with its own description.
template <int size, bool big>
class Target_mips_nacl : public Target_mips<size, big> {
 public:
  Target_mips_nacl();
};

}  // namespace vantor

#endif
