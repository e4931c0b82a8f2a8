// The interface of a target back end, as far as the linker core uses it.
#ifndef VANTOR_TARGET_H
#define VANTOR_TARGET_H

#include <cstdint>
#include <string>

#include "elf/elf.h"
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

class Target {
 public:
  virtual ~Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const Target_description& description() const { return *description_; }
  int get_size() const { return description_->address_size; }
  bool is_big_endian() const { return description_->big_endian; }
  uint16_t machine_code() const { return description_->elf_machine; }
  const char* entry_symbol_name() const { return description_->default_entry_symbol; }
  bool isolate_execinstr() const { return description_->separate_code_segment; }
  bool has_code_fill() const { return description_->fills_code_gaps; }
  uint64_t default_max_page_size() const { return description_->default_max_page_size; }
  uint64_t default_common_page_size() const { return description_->default_common_page_size; }

  uint32_t processor_specific_flags() const { return processor_specific_flags_; }
  bool are_processor_specific_flags_set() const { return are_processor_specific_flags_set_; }
  void set_processor_specific_flags(uint32_t flags) {
    processor_specific_flags_ = flags;
    are_processor_specific_flags_set_ = true;
  }
  int osabi() const { return osabi_; }
  void set_osabi(int osabi) { osabi_ = osabi; }

  // Called once when the target becomes the link's target.
  void select_as_default_target() { do_select_as_default_target(); }

  // The object for an ELF input of this target, or null after reporting.
  Object* make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                          const elf::Ehdr& ehdr) {
    return do_make_elf_object(name, input, offset, ehdr);
  }
  // Value type of a processor attribute tag: 1 integer, 2 string, 4 no default.
  int attribute_arg_type(int tag) const { return do_attribute_arg_type(tag); }
  // The tag written in place i (4 to 70) of a vendor subsection.
  int attribute_output_order(int i) const { return do_attribute_output_order(i); }

  // Sets EI_OSABI in an ELF header when the target writes one.
  void adjust_elf_header(unsigned char* header, int length) const;
  bool is_assembler_local_label(const char* name) const {
    return do_is_assembler_local_label(name);
  }
  static bool view_has_bytes(const unsigned char* view, uint64_t view_size, uint64_t offset,
                             const unsigned char* bytes, uint64_t length);
  void set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                       uint64_t length) const;

  // Applies one relocation while an input section is written: `field` holds
  // at least `room` bytes at output address `address`; `value` is the
  // symbol's output value; REL records (no addend) keep theirs in the field.
  // Returns false when the target does not apply this type.
  // GOT words of symbols with PLT entries and of TLS symbols.
  uint64_t plt_address_for_global(const Global_symbol* symbol) const {
    return do_plt_address_for_global(symbol);
  }
  uint64_t plt_address_for_local(const Relobj* object, unsigned index) const {
    return do_plt_address_for_local(object, index);
  }
  int64_t tls_offset_for_global(Global_symbol* symbol, unsigned got_index) const {
    return do_tls_offset_for_global(symbol, got_index);
  }
  int64_t tls_offset_for_local(const Relobj* object, unsigned index, unsigned got_index) const {
    return do_tls_offset_for_local(object, index, got_index);
  }

  // The symbol index and addend of a target-specific output relocation.
  unsigned reloc_symbol_index(void* arg, unsigned type) const {
    return do_reloc_symbol_index(arg, type);
  }
  uint64_t reloc_addend(void* arg, unsigned type, uint64_t addend) const {
    return do_reloc_addend(arg, type, addend);
  }

  bool apply_relocation(unsigned type, unsigned char* field, uint64_t room, uint64_t address,
                        uint64_t value, int64_t addend, bool has_addend) const {
    return do_apply_relocation(type, field, room, address, value, addend, has_addend);
  }

 protected:
  explicit Target(const Target_description* description) : description_(description) {}
  virtual void do_select_as_default_target() {}
  virtual bool do_is_assembler_local_label(const char* name) const;
  // Filler bytes; asked only of targets that fill code gaps.
  virtual std::string do_code_fill(uint64_t length) const;
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                                     const elf::Ehdr& ehdr);
  virtual int do_attribute_arg_type(int) const { return 1; }
  virtual int do_attribute_output_order(int i) const { return i; }
  virtual uint64_t do_plt_address_for_global(const Global_symbol*) const {
    report_internal_error(__FILE__, __LINE__, "do_plt_address_for_global");
  }
  virtual uint64_t do_plt_address_for_local(const Relobj*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_plt_address_for_local");
  }
  virtual int64_t do_tls_offset_for_global(Global_symbol*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_tls_offset_for_global");
  }
  virtual int64_t do_tls_offset_for_local(const Relobj*, unsigned, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_tls_offset_for_local");
  }
  virtual unsigned do_reloc_symbol_index(void*, unsigned) const {
    report_internal_error(__FILE__, __LINE__, "do_reloc_symbol_index");
  }
  virtual uint64_t do_reloc_addend(void*, unsigned, uint64_t) const {
    report_internal_error(__FILE__, __LINE__, "do_reloc_addend");
  }
  virtual bool do_apply_relocation(unsigned, unsigned char*, uint64_t, uint64_t, uint64_t,
                                   int64_t, bool) const {
    return false;
  }

 private:
  const Target_description* description_;
  uint32_t processor_specific_flags_ = 0;
  bool are_processor_specific_flags_set_ = false;
  int osabi_ = 0;
};

template <int size, bool big_endian>
class Sized_target : public Target {
 protected:
  explicit Sized_target(const Target_description* description) : Target(description) {
    vantor_assert(description->address_size == size && description->big_endian == big_endian);
  }
};

}  // namespace vantor

#endif
