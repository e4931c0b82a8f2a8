// The interface of a target back end: the description record, the
// operations the linker core asks of every back end with their defaults,
// and the relocation operations a back end bound to an address size and
// byte order provides.
#ifndef VANTOR_TARGET_H
#define VANTOR_TARGET_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "icf.h"
#include "vantor.h"

namespace vantor {

// Constant data of one back end variant.
struct Target_description {
  int32_t address_size;
  bool big_endian;
  uint16_t elf_machine;
  bool makes_own_symbols;
  bool resolves_symbols;
  bool fills_code_gaps;
  bool stack_executable_by_default;
  bool icf_inlines_merge_sections;
  char wrap_prefix_char;
  const char* default_interpreter;
  uint64_t default_text_address;
  uint64_t default_max_page_size;
  uint64_t default_common_page_size;
  bool separate_code_segment;
  uint64_t default_rodata_gap;
  uint16_t small_common_index;
  uint16_t large_common_index;
  uint64_t small_common_flags;
  uint64_t large_common_flags;
  const char* attributes_section_name;
  const char* attributes_vendor_name;
  const char* default_entry_symbol;
  uint32_t hash_word_bits;
};

class Object;
class Relobj;
class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Input_object_list;
class Output_data;
class Output_data_got_base;
class Output_section;
class Incremental_update_hooks;
template <int size, bool big>
class Sized_relobj;
template <int size, bool big>
class Sized_relobj_file;
template <int size, bool big>
struct Relocation_context;
class Relocatable_reloc_plan;
struct Reloc_section_set;
class Reloc_symbol_overrides;

// (object, section, offset) of a function, which a back end may move.
struct Function_location {
  Object* object;
  unsigned shndx;
  uint64_t offset;
};

class Target {
 public:
  virtual ~Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // ---- the record
  const Target_description& description() const { return *description_; }
  int get_size() const { return description_->address_size; }
  bool is_big_endian() const { return description_->big_endian; }
  uint16_t machine_code() const { return description_->elf_machine; }
  bool has_make_symbol() const { return description_->makes_own_symbols; }
  bool has_resolve() const { return description_->resolves_symbols; }
  bool has_code_fill() const { return description_->fills_code_gaps; }
  bool is_default_stack_executable() const {
    return description_->stack_executable_by_default;
  }
  bool can_icf_inline_merge_sections() const {
    return description_->icf_inlines_merge_sections;
  }
  char wrap_char() const { return description_->wrap_prefix_char; }
  const char* dynamic_linker() const { return description_->default_interpreter; }
  uint64_t default_text_segment_address() const { return description_->default_text_address; }
  uint64_t default_max_page_size() const { return description_->default_max_page_size; }
  uint64_t default_common_page_size() const { return description_->default_common_page_size; }
  bool isolate_execinstr() const { return description_->separate_code_segment; }
  uint64_t rosegment_gap() const { return description_->default_rodata_gap; }
  unsigned small_common_shndx() const { return description_->small_common_index; }
  unsigned large_common_shndx() const { return description_->large_common_index; }
  uint64_t small_common_section_flags() const {
    vantor_assert(description_->small_common_index != elf::SHN_UNDEF);
    return description_->small_common_flags;
  }
  uint64_t large_common_section_flags() const {
    vantor_assert(description_->large_common_index != elf::SHN_UNDEF);
    return description_->large_common_flags;
  }
  const char* attributes_section() const { return description_->attributes_section_name; }
  const char* attributes_vendor() const { return description_->attributes_vendor_name; }
  const char* entry_symbol_name() const { return description_->default_entry_symbol; }
  uint32_t hash_entry_size() const { return description_->hash_word_bits; }
  // -z max-page-size, else the record's; -z common-page-size, else the
  // record's, never above the maximum.
  uint64_t max_page_size() const;
  uint64_t common_page_size() const;

  // ---- the output's header fields
  uint32_t processor_specific_flags() const { return processor_specific_flags_; }
  bool are_processor_specific_flags_set() const { return are_processor_specific_flags_set_; }
  void set_processor_specific_flags(uint32_t flags) {
    processor_specific_flags_ = flags;
    are_processor_specific_flags_set_ = true;
  }
  int osabi() const { return osabi_; }
  void set_osabi(int osabi) { osabi_ = osabi; }

  // ---- operations
  bool may_hold_icf_unsafe_pointers(const char* section_name) const {
    return do_may_hold_icf_unsafe_pointers(section_name);
  }
  void note_new_output_section(Output_section* os) { do_note_new_output_section(os); }
  void finalize_sections(Output_layout* layout, const Input_object_list* objects,
                         Global_symbol_table* symtab) {
    do_finalize_sections(layout, objects, symtab);
  }
  // With threads, once the inputs are laid out: a task beside the reading
  // of relocations, before their scan, for what finalize_sections may
  // settle ahead.  It may change nothing the reading looks at.  What it
  // leaves to finish_beside_relocation_scan is done in a task beside the
  // scan, which must then read nothing the scan changes (the layout's
  // list of sections and the symbols, for a start); the layout waits for
  // both.
  void prepare_beside_relocation_scan(Output_layout* layout, const Input_object_list* objects,
                                      Global_symbol_table* symtab) {
    do_prepare_beside_relocation_scan(layout, objects, symtab);
  }
  void finish_beside_relocation_scan(const Input_object_list* objects) {
    do_finish_beside_relocation_scan(objects);
  }
  // With threads, once every object's relocations are selected and before
  // the scan of them all in object order (`relobjs`, each with its set):
  // drops, side by side, the selected records whose scan the objects
  // before them leave with nothing to do.
  void narrow_ordered_scan(Global_symbol_table* symtab, const std::vector<Relobj*>& relobjs) {
    do_narrow_ordered_scan(symtab, relobjs);
  }
  uint64_t dynsym_value(const Global_symbol* symbol) const { return do_dynsym_value(symbol); }
  // Lets the target change a .dynsym entry just written for the symbol.
  void adjust_dynamic_symbol_entry(const Global_symbol* symbol, unsigned char* entry) const {
    do_adjust_dynamic_symbol_entry(symbol, entry);
  }
  // Filler bytes; asked only of targets that fill code gaps.
  std::string code_fill(uint64_t length) const { return do_code_fill(length); }
  bool abi_defines_symbol(const Global_symbol* symbol) const {
    return do_abi_defines_symbol(symbol);
  }
  // Sets EI_OSABI in an ELF header when the target writes one.
  void adjust_elf_header(unsigned char* header, int length) const {
    do_adjust_elf_header(header, length);
  }
  void plt_fde_location(const Output_data* plt, uint64_t* address, uint64_t* size) const {
    do_plt_fde_location(plt, address, size);
  }
  bool is_assembler_local_label(const char* name) const {
    return do_is_assembler_local_label(name);
  }
  unsigned reloc_symbol_index(void* arg, unsigned type) const {
    return do_reloc_symbol_index(arg, type);
  }
  uint64_t reloc_addend(void* arg, unsigned type, uint64_t addend) const {
    return do_reloc_addend(arg, type, addend);
  }
  // GOT words of symbols with PLT entries and of TLS symbols.
  uint64_t plt_address_for_global(const Global_symbol* symbol) const {
    return do_plt_address_for_global(symbol);
  }
  uint64_t plt_address_for_local(const Relobj* object, unsigned index) const {
    return do_plt_address_for_local(object, index);
  }
  int64_t tls_offset_for_local(const Relobj* object, unsigned index, unsigned got_type) const {
    return do_tls_offset_for_local(object, index, got_type);
  }
  int64_t tls_offset_for_global(Global_symbol* symbol, unsigned got_type) const {
    return do_tls_offset_for_global(symbol, got_type);
  }
  void adjust_function_location(Function_location* location) const {
    do_adjust_function_location(location);
  }
  bool supports_safe_icf() const { return do_supports_safe_icf(); }
  // Identical-code folding: whether the back end makes a text section's
  // relocation records again, from its relocations, each time the folder
  // asks; its relocation walk then keeps none (a large link has millions).
  bool remakes_icf_records() const { return do_remakes_icf_records(); }
  // The records of one text section's relocations, appended to `out`,
  // whose owner is the object.
  void make_icf_records(Global_symbol_table* symtab, Relobj* object, unsigned data_shndx,
                        const unsigned char* relocs, size_t reloc_count, size_t local_count,
                        const unsigned char* local_symbols, Identical_code_folder::Reloc_info* out) {
    do_make_icf_records(symtab, object, data_shndx, relocs, reloc_count, local_count, local_symbols, out);
  }
  uint64_t ehframe_datarel_base() const { return do_ehframe_datarel_base(); }
  // Split-stack adjustment: whether the relocation (entry bytes; the
  // section's output view) calls code that does not split its stack.
  bool symbol_may_call_non_split(const Global_symbol* symbol, const unsigned char* reloc,
                                 const unsigned char* view, uint64_t view_size) const {
    return do_symbol_may_call_non_split(symbol, reloc, view, view_size);
  }
  // Adjusts the split-stack function [start, start + size) of the view,
  // which calls non-split code; may name a symbol whose calls in it go to
  // another instead (*from to *to).
  void calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start, uint64_t size,
                          const unsigned char* relocs, size_t reloc_count, unsigned char* view,
                          uint64_t view_size, std::string* from, std::string* to) {
    do_calls_unsplit_code(object, shndx, start, size, relocs, reloc_count, view, view_size, from,
                          to);
  }
  // The object for an ELF input of this target, or null after reporting.
  Object* make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                          const elf::Ehdr& ehdr) {
    return do_make_elf_object(name, input, offset, ehdr);
  }
  Output_section* new_output_section(const char* name, uint32_t type, uint64_t flags) {
    return do_new_output_section_object(name, type, flags);
  }
  bool can_relax() const { return do_can_relax(); }
  bool relax(int pass, Input_object_list* objects, Global_symbol_table* symtab,
             Output_layout* layout, const Task* task) {
    return do_relax(pass, objects, symtab, layout, task);
  }
  // Value type of a processor attribute tag: 1 integer, 2 string, 4 no default.
  int attribute_arg_type(int tag) const { return do_attribute_arg_type(tag); }
  // The tag written in place i (4 to 70) of a vendor subsection.
  int attribute_output_order(int i) const { return do_attribute_output_order(i); }
  // Called once when the target becomes the link's target.
  void select_as_default_target() { do_select_as_default_target(); }
  void define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) {
    do_define_target_symbols(symtab, layout);
  }
  // Beside the standard symbols, before relocations are scanned: the
  // back end's symbols whose references the scan must see defined.
  void define_scanned_symbols(Global_symbol_table* symtab, Output_layout* layout) {
    do_define_scanned_symbols(symtab, layout);
  }
  const char* rename_output_section(Relobj* object, const char* name, size_t* length) const {
    return do_rename_output_section(object, name, length);
  }
  void gc_mark_function_entry(Global_symbol_table* symtab, Global_symbol* symbol) {
    do_gc_mark_function_entry(symtab, symbol);
  }
  bool uses_custom_dynsym_order() const { return do_uses_custom_dynsym_order(); }
  uint64_t dynamic_tag_custom_value(int64_t tag) const { return do_dynamic_tag_custom_value(tag); }
  bool dynsym_goes_last(const Global_symbol* symbol) const { return do_dynsym_goes_last(symbol); }
  void set_dynsym_indexes(std::vector<Global_symbol*>* last, unsigned first_index) const {
    do_set_dynsym_indexes(last, first_index);
  }
  bool keeps_input_section_type(uint32_t type) const {
    return do_keeps_input_section_type(type);
  }

  static bool view_has_bytes(const unsigned char* view, uint64_t view_size, uint64_t offset,
                             const unsigned char* bytes, uint64_t length);
  // Fills part of a view with code fill or zeros.
  void set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                       uint64_t length) const;

 protected:
  explicit Target(const Target_description* description) : description_(description) {}

  virtual bool do_may_hold_icf_unsafe_pointers(const char* section_name) const;
  virtual void do_note_new_output_section(Output_section*) {}
  virtual void do_finalize_sections(Output_layout*, const Input_object_list*,
                                    Global_symbol_table*) {}
  virtual void do_prepare_beside_relocation_scan(Output_layout*, const Input_object_list*,
                                                 Global_symbol_table*) {}
  virtual void do_finish_beside_relocation_scan(const Input_object_list*) {}
  virtual void do_narrow_ordered_scan(Global_symbol_table*, const std::vector<Relobj*>&) {}
  virtual uint64_t do_dynsym_value(const Global_symbol*) const {
    report_internal_error(__FILE__, __LINE__, "do_dynsym_value");
  }
  virtual std::string do_code_fill(uint64_t) const {
    report_internal_error(__FILE__, __LINE__, "do_code_fill");
  }
  virtual bool do_abi_defines_symbol(const Global_symbol*) const { return false; }
  virtual void do_adjust_elf_header(unsigned char* header, int length) const;
  virtual void do_plt_fde_location(const Output_data* plt, uint64_t* address,
                                   uint64_t* size) const;
  virtual bool do_is_assembler_local_label(const char* name) const;
  virtual unsigned do_reloc_symbol_index(void*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_reloc_symbol_index");
  }
  virtual uint64_t do_reloc_addend(void*, unsigned, uint64_t) const {
    report_internal_error(__FILE__, __LINE__, "do_reloc_addend");
  }
  virtual uint64_t do_plt_address_for_global(const Global_symbol*) const {
    report_internal_error(__FILE__, __LINE__, "do_plt_address_for_global");
  }
  virtual uint64_t do_plt_address_for_local(const Relobj*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_plt_address_for_local");
  }
  virtual int64_t do_tls_offset_for_local(const Relobj*, unsigned, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_tls_offset_for_local");
  }
  virtual int64_t do_tls_offset_for_global(Global_symbol*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_tls_offset_for_global");
  }
  virtual void do_adjust_function_location(Function_location*) const {}
  virtual bool do_supports_safe_icf() const { return false; }
  virtual bool do_remakes_icf_records() const { return false; }
  virtual void do_make_icf_records(Global_symbol_table*, Relobj*, unsigned, const unsigned char*, size_t,
                                   size_t, const unsigned char*, Identical_code_folder::Reloc_info*) {
    report_internal_error(__FILE__, __LINE__, "do_make_icf_records");
  }
  virtual uint64_t do_ehframe_datarel_base() const {
    report_internal_error(__FILE__, __LINE__, "do_ehframe_datarel_base");
  }
  // A call is a relocation against a function.
  virtual bool do_symbol_may_call_non_split(const Global_symbol* symbol, const unsigned char*,
                                            const unsigned char*, uint64_t) const;
  // No prologue rewrite: the first call of the link reports that.
  virtual void do_calls_unsplit_code(Relobj* object, unsigned shndx, uint64_t start,
                                     uint64_t size, const unsigned char* relocs,
                                     size_t reloc_count, unsigned char* view, uint64_t view_size,
                                     std::string* from, std::string* to);
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                                     const elf::Ehdr& ehdr);
  virtual Output_section* do_new_output_section_object(const char* name, uint32_t type,
                                                       uint64_t flags);
  virtual bool do_can_relax() const;
  virtual bool do_relax(int, Input_object_list*, Global_symbol_table*, Output_layout*,
                        const Task*) {
    return false;
  }
  virtual int do_attribute_arg_type(int) const {
    report_internal_error(__FILE__, __LINE__, "do_attribute_arg_type");
  }
  virtual int do_attribute_output_order(int i) const { return i; }
  virtual void do_select_as_default_target() {}
  virtual void do_define_target_symbols(Global_symbol_table*, Output_layout*) {}
  virtual void do_define_scanned_symbols(Global_symbol_table*, Output_layout*) {}
  virtual const char* do_rename_output_section(Relobj*, const char*, size_t*) const {
    return nullptr;
  }
  virtual void do_gc_mark_function_entry(Global_symbol_table*, Global_symbol*) {}
  virtual bool do_uses_custom_dynsym_order() const { return false; }
  // With its own order, a back end keeps some global dynamic symbols for
  // the end of .dynsym: it orders them and learns the first one's index.
  virtual bool do_dynsym_goes_last(const Global_symbol*) const { return false; }
  virtual void do_set_dynsym_indexes(std::vector<Global_symbol*>*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_set_dynsym_indexes");
  }
  virtual uint64_t do_dynamic_tag_custom_value(int64_t) const {
    report_internal_error(__FILE__, __LINE__, "do_dynamic_tag_custom_value");
  }
  virtual void do_adjust_dynamic_symbol_entry(const Global_symbol*, unsigned char*) const {}
  virtual bool do_keeps_input_section_type(uint32_t) const { return true; }

 private:
  const Target_description* description_;
  uint32_t processor_specific_flags_ = 0;
  bool are_processor_specific_flags_set_ = false;
  int osabi_ = 0;
  // The default split-stack hook reported (relocation tasks run in parallel).
  std::atomic<bool> split_stack_reported_{false};
};

// The target bound to an address size and byte order: the relocation
// operations, which every back end provides, and the GOT and PLT layout.
//
// The relocation-section arguments of gc_process_relocs, scan_relocs,
// scan_relocatable_relocs and emit_relocs_scan: the symbol table, the
// layout, the object, the index of the section the relocations apply to,
// SHT_REL or SHT_RELA, the records and their count, the data section's
// output section, whether its output place must be asked per offset, and
// the object's local symbol count and local symbol records (or null).
template <int size, bool big_endian>
class Sized_target : public Target {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  using Context = Relocation_context<size, big_endian>;
  using Object_type = Sized_relobj_file<size, big_endian>;
  // An object read from its file or made from an update's base.
  using Any_relobj = Sized_relobj<size, big_endian>;

  // A new global symbol of the back end's own kind, or null for none.
  virtual Global_symbol* make_symbol(const char*, unsigned char, Object*, unsigned, uint64_t) {
    report_internal_error(__FILE__, __LINE__, "make_symbol");
  }
  // Whether the back end resolved the symbol itself.
  virtual bool resolve(Global_symbol*, const elf::Sym&, Object*, const char*) {
    report_internal_error(__FILE__, __LINE__, "resolve");
  }

  virtual void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                 Object_type* object, unsigned data_shndx, unsigned sh_type,
                                 const unsigned char* relocs, size_t reloc_count,
                                 Output_section* output_section,
                                 bool needs_special_offset_handling,
                                 size_t local_symbol_count,
                                 const unsigned char* local_symbols) = 0;
  // Before any scan, in parallel with the same call for other objects (so
  // it only reads): for the sections of the set it can tell about, keeps
  // in each entry's `selected`, in their order, the records whose scan may
  // have an effect (and marks the entry selected); the scan sees every
  // record of the others.
  virtual void select_scanned_relocs(Global_symbol_table*, Object_type*, Reloc_section_set*) {}
  // Whether select_scanned_relocs picks any out: only then are the
  // relocations read for it from files whose pages went back.
  virtual bool selects_scanned_relocs() const { return false; }
  virtual void scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                           Object_type* object, unsigned data_shndx, unsigned sh_type,
                           const unsigned char* relocs, size_t reloc_count,
                           Output_section* output_section, bool needs_special_offset_handling,
                           size_t local_symbol_count, const unsigned char* local_symbols) = 0;
  // Applies the relocations to `view`, the data section's bytes at
  // `view_address`; with the special-offset flag the view is the whole
  // output section and each place is asked of it.
  virtual void relocate_section(const Context* context, unsigned sh_type,
                                const unsigned char* relocs, size_t reloc_count,
                                Output_section* output_section,
                                bool needs_special_offset_handling, unsigned char* view,
                                Address view_address, uint64_t view_size,
                                const Reloc_symbol_overrides* overrides) = 0;
  virtual void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                       Object_type* object, unsigned data_shndx,
                                       unsigned sh_type, const unsigned char* relocs,
                                       size_t reloc_count, Output_section* output_section,
                                       bool needs_special_offset_handling,
                                       size_t local_symbol_count,
                                       const unsigned char* local_symbols,
                                       Relocatable_reloc_plan* plan) = 0;
  virtual void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                                Object_type* object, unsigned data_shndx, unsigned sh_type,
                                const unsigned char* relocs, size_t reloc_count,
                                Output_section* output_section,
                                bool needs_special_offset_handling, size_t local_symbol_count,
                                const unsigned char* local_symbols,
                                Relocatable_reloc_plan* plan) = 0;
  // Writes the output records of -r and --emit-relocs; `offset` is the
  // data section's offset in its output section, all ones when special.
  virtual void relocate_relocs(const Context* context, unsigned sh_type,
                               const unsigned char* relocs, size_t reloc_count,
                               Output_section* output_section, uint64_t offset,
                               unsigned char* view, Address view_address, uint64_t view_size,
                               unsigned char* reloc_view, uint64_t reloc_view_size) = 0;
  // A relocation the back end's relocatable-output rule kept for itself.
  virtual void relocate_special_relocatable(const Context*, unsigned, const unsigned char*,
                                            size_t, Output_section*, uint64_t, unsigned char*,
                                            Address, uint64_t, unsigned char*) {
    report_internal_error(__FILE__, __LINE__, "relocate_special_relocatable");
  }

  // The GOT and PLT layout.
  virtual unsigned got_entry_count() const {
    report_internal_error(__FILE__, __LINE__, "got_entry_count");
  }
  virtual unsigned plt_entry_count() const {
    report_internal_error(__FILE__, __LINE__, "plt_entry_count");
  }
  virtual unsigned first_plt_entry_offset() const {
    report_internal_error(__FILE__, __LINE__, "first_plt_entry_offset");
  }
  virtual unsigned plt_entry_size() const {
    report_internal_error(__FILE__, __LINE__, "plt_entry_size");
  }
  virtual unsigned got_slot_bytes() const { return size / 8; }

  // Updating an earlier output.
  // What an update asks of the back end about a base (what each relocation
  // type uses, where the base's tables lie), or null when its outputs are
  // not updated.
  virtual const Incremental_update_hooks* incremental_update_hooks() const { return nullptr; }
  // Rebuilding the base's GOT and PLT: the tables are made at the base's
  // sizes (GOT words, PLT entries) with every word and entry free and
  // the GOT returned; the base's recorded words and entries are then
  // taken back one by one, in index order (a reserved word through the
  // GOT's claim_got_slot); what stays free serves the changed objects.
  // Then the base's copy relocations are made again, and relocations
  // against symbols that changed are applied once more to an output
  // section's bytes (the view, its address and size; the offset counts
  // from the view's start).
  virtual Output_data_got_base* init_got_plt_for_update(Global_symbol_table*, Output_layout*,
                                                        unsigned, unsigned) {
    report_internal_error(__FILE__, __LINE__, "init_got_plt_for_update");
  }
  virtual void reserve_local_got_entry(unsigned, Any_relobj*, unsigned, unsigned) {
    report_internal_error(__FILE__, __LINE__, "reserve_local_got_entry");
  }
  virtual void reserve_global_got_entry(unsigned, Global_symbol*, unsigned) {
    report_internal_error(__FILE__, __LINE__, "reserve_global_got_entry");
  }
  virtual void register_global_plt_entry(Global_symbol_table*, Output_layout*, unsigned,
                                         Global_symbol*) {
    report_internal_error(__FILE__, __LINE__, "register_global_plt_entry");
  }
  virtual void emit_copy_reloc(Global_symbol_table*, Global_symbol*, Output_section*,
                               Address) {
    report_internal_error(__FILE__, __LINE__, "emit_copy_reloc");
  }
  virtual void apply_relocation(const Context*, Address, unsigned, int64_t, Global_symbol*,
                                unsigned char*, Address, uint64_t) {
    report_internal_error(__FILE__, __LINE__, "apply_relocation");
  }

  // The symbol part of a raw relocation's r_info.
  virtual unsigned reloc_symbol_of(const unsigned char* entry) const {
    using E = elf::Endian<big_endian>;
    if constexpr (size == 32)
      return E::r32(entry + 4) >> 8;
    else
      return static_cast<unsigned>(E::r64(entry + 8) >> 32);
  }
  // A reference from one section to another, for garbage collection.
  virtual void do_gc_record_reference(Global_symbol_table*, Object*, unsigned, Object*,
                                      unsigned) {}

 protected:
  explicit Sized_target(const Target_description* description) : Target(description) {
    if (description->address_size != size || description->big_endian != big_endian)
      report_internal_error(__FILE__, __LINE__, "Sized_target");
  }
};

}  // namespace vantor

#endif
