// Shared objects as inputs: their dynamic symbols with versions, soname and
// needed list; and the builders of the output's hash sections.
#ifndef VANTOR_DYNOBJ_H
#define VANTOR_DYNOBJ_H

#include <cstdint>
#include <string>
#include <vector>

#include "object.h"

namespace vantor {

// Splits a shared-object input into a base that does not depend on ELF class or byte order and a
// template, Sized_dynobj, that does. The base keeps the soname, the needed list and a three-state
// answer about unknown needed entries, which has to be set once before it can be asked for. The
// template overrides the Object steps, which hand their data on to each other in a
// Read_symbols_result. The hash table builders are static: they work from a list of symbols passed
// in and need no Dynobj.
class Dynobj : public Object {
 public:
  Dynobj(const std::string& name, Input_file* input, int64_t offset);
  Dynobj* as_dynobj() override { return this; }

  const std::string& soname() const { return soname_; }
  const std::vector<std::string>& needed() const { return needed_; }
  // Works once per object: both answers are stored as nonzero values, so a second call fails the
  // assert even if it repeats the first answer.
  void set_has_unknown_needed_entries(bool set) {
    vantor_assert(unknown_needed_ == 0);
    unknown_needed_ = set ? 1 : 2;
  }
  // Asking before the setter has run fails the assert rather than passing for "no".
  bool has_unknown_needed_entries() const {
    vantor_assert(unknown_needed_ != 0);
    return unknown_needed_ == 1;
  }

  // The hash sections.  Each returns a new buffer (the caller frees it
  // with free) in the target's byte order.
  static void create_elf_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                    unsigned local_count, unsigned char** buffer,
                                    size_t* buffer_size);
  // Also gives every listed symbol its final .dynsym index.
  static void create_zov_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                    unsigned local_count, unsigned char** buffer,
                                    size_t* buffer_size);
  static unsigned choose_bucket_count(const std::vector<uint32_t>& hashes, bool for_zov_hash);

 protected:
  // Protected so that the sized template can fill them in; other code gets const references
  // through the accessors.
  std::string soname_;
  std::vector<std::string> needed_;

 private:
  // Only the byte order is a template parameter here: the width of an entry arrives at run time as
  // entry_bits, unlike in the builder below, which also takes the size.
  template <bool big>
  static void sized_create_elf_hash_table(const std::vector<uint32_t>& hashes,
                                          const std::vector<Global_symbol*>& dynsyms,
                                          unsigned local_count, unsigned entry_bits,
                                          unsigned char** buffer, size_t* buffer_size);
  template <int size, bool big>
  static void sized_create_zov_hash_table(const std::vector<Global_symbol*>& hashed,
                                          const std::vector<uint32_t>& hashes,
                                          unsigned symndx, unsigned char** buffer,
                                          size_t* buffer_size);
  // 0 while unanswered, 1 for true, 2 for false.
  int unknown_needed_ = 0;
};

// The size and byte order are compile-time constants in here; elfsize and is_big_endian report
// them to code that holds only the base type.
template <int size, bool big>
class Sized_dynobj : public Dynobj {
 public:
  using Records = elf::Records<size, big>;
  using Sizes = elf::Sizes<size>;

  Sized_dynobj(const std::string& name, Input_file* input, int64_t offset,
               const elf::Ehdr& ehdr);

  int elfsize() const override { return size; }
  bool is_big_endian() const override { return big; }

  void load_section_count();
  void do_read_symbols(Read_symbols_result* rd) override;
  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_result* rd) override;
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_result* rd,
                      Output_layout* layout) override;
  // Takes the object in whatever the symbol table holds; none of the arguments is looked at.
  Member_inclusion do_should_include_member(Global_symbol_table*, Output_layout*,
                                            Read_symbols_result*, std::string*) override {
    return SHOULD_INCLUDE;
  }
  void do_for_all_global_symbols(Read_symbols_result* rd, Symbol_visitor_base* v) override;
  const unsigned char* do_section_contents(unsigned shndx, uint64_t* length, bool cache) override;
  elf::Shdr do_section_header(unsigned shndx) override;
  uint64_t do_section_flags(unsigned shndx) override { return do_section_header(shndx).sh_flags; }
  std::string do_section_name(unsigned shndx) override;
  Extended_shndx_table* do_initialize_xindex() override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;

  unsigned dynsym_shndx() const { return dynsym_shndx_; }
  size_t defined_count() const { return defined_count_; }
  // Null as long as symbols_ has not been allocated. The object keeps ownership of the vector, but
  // the vector holds plain pointers and frees no symbol.
  const std::vector<Global_symbol*>* do_get_global_symbols() const override {
    return symbols_.get();
  }

 private:
  using Version_name_table = std::vector<const char*>;
  // The index is widened to 64 bits before the multiplication, which would otherwise wrap: with
  // 64-byte headers, index 67108864 lies at offset 4294967296, which 32 bits would turn into 0.
  // The pointer must be to the start of the header table, and the table must reach past entry
  // shndx.
  elf::Shdr header_from(const unsigned char* headers, unsigned shndx) const {
    return Records::shdr(headers + uint64_t{shndx} * Sizes::shdr);
  }
  unsigned map_large_section_index(unsigned shndx) { return reader_.adjust_section_index(shndx); }
  bool read_section_headers_and_names(Read_symbols_result* rd);
  void find_dynsym_sections(const unsigned char* headers, unsigned* versym, unsigned* verdef,
                            unsigned* verneed, unsigned* dynamic);
  File_view* section_view(const elf::Shdr& h, unsigned shndx, bool cache);
  void read_dynsym_section(const unsigned char* headers, unsigned shndx, uint32_t type,
                           unsigned link, File_view** view, uint32_t* view_size,
                           uint32_t* view_info);
  void read_dynamic(const unsigned char* headers, unsigned dynamic_shndx, unsigned strtab_shndx,
                    const unsigned char* strtab, uint64_t strtab_size);
  void make_version_map(Read_symbols_result* rd, Version_name_table* map);
  void make_verdef_map(Read_symbols_result* rd, Version_name_table* map);
  void make_verneed_map(Read_symbols_result* rd, Version_name_table* map);
  void set_version_map(Version_name_table* map, unsigned index, const char* name);

  tessra::Elf_reader<size, big> reader_;
  // Starts as invalid_index, so dynsym_shndx() has a defined answer before the sections are
  // searched.
  unsigned dynsym_shndx_ = invalid_index;
  std::unique_ptr<std::vector<Global_symbol*>> symbols_;
  size_t defined_count_ = 0;
};

}  // namespace vantor

#endif
