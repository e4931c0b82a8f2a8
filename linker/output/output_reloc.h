// Relocations that the linker writes itself: dynamic relocations for the
// loader and relocation entries against the output's own symbol table.  A
// record names its place and its symbol symbolically; addresses, symbol
// indexes and addends are resolved only when its section is written.
#ifndef VANTOR_OUTPUT_RELOC_H
#define VANTOR_OUTPUT_RELOC_H

#include <cstdint>
#include <type_traits>
#include <vector>

#include "elf/elf.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "vantor.h"

namespace vantor {

// Collects relocations as typed records and keeps them in section data objects, for REL and RELA
// entries. An add method of Output_data_reloc turns its kind of relocation into a fixed set of
// flags, builds an Output_reloc from them and hands it to append_reloc; code that knows neither
// type nor size takes the virtual generic methods instead. The RELA record wraps a REL record and
// adds an addend, so place, symbol and ordering logic exist once. Records hold bare pointers and
// free nothing, so the symbols, objects and sections they name have to live until the entries are
// written. The two functions at the end create the dynamic RELA lists on demand and keep their
// order in the output section.
class Global_symbol;
class Relobj;
class Output_section;
class Output_image_file;

// The codes of a record's symbol field.
namespace reloc_code {
// These codes share one 32-bit field with ordinary indexes, so they take the top four values and
// leave 0 to 0xfffffffb for a local symbol index or an input section number.
constexpr uint32_t global_symbol = 0xffffffff;
constexpr uint32_t section_symbol = 0xfffffffe;
constexpr uint32_t target_specific = 0xfffffffd;
// Has to stay the lowest code: is_local_section_symbol takes everything below it as an index. The
// same value in place_shndx_ marks a place that lies in an Output_data instead of an input
// section.
constexpr uint32_t invalid = 0xfffffffc;
}  // namespace reloc_code

// Left without a definition, so any section type other than SHT_REL and SHT_RELA, which have the
// specializations below, fails to compile.
template <int sh_type, bool dynamic, int size, bool big>
class Output_reloc;

// A REL record.
template <bool dynamic, int size, bool big>
class Output_reloc<elf::SHT_REL, dynamic, size, big> {
 public:
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  // Two address-sized words, the offset and the info word: 2 * 4 = 8 bytes for 32-bit output and 2
  // * 8 = 16 for 64-bit.
  static constexpr unsigned entry_size = size == 32 ? 8 : 16;

  // An empty record has no place and the symbol code invalid, so input_object() and output_data()
  // both answer null.
  Output_reloc() = default;
  // Against a global symbol.
  Output_reloc(Global_symbol* gsym, unsigned type, Output_data* od, Address address,
               bool is_relative, bool is_symbolless, bool use_plt_offset);
  // The place is section shndx of relobj, which need not be the object that defines gsym.
  Output_reloc(Global_symbol* gsym, unsigned type, Relobj* relobj, unsigned shndx,
               Address address, bool is_relative, bool is_symbolless, bool use_plt_offset);
  // Against a local symbol, or with is_section_symbol against the section
  // symbol of input section local_index.
  Output_reloc(Relobj* relobj, unsigned local_index, unsigned type, Output_data* od,
               Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
               bool use_plt_offset);
  // There is one object argument for two roles: relobj owns the local symbol and also the section
  // shndx that holds the place. A local symbol of one object therefore can't be paired here with a
  // place in another object's input section.
  Output_reloc(Relobj* relobj, unsigned local_index, unsigned type, unsigned shndx,
               Address address, bool is_relative, bool is_symbolless, bool is_section_symbol,
               bool use_plt_offset);
  // Against an output section's section symbol.
  Output_reloc(Output_section* os, unsigned type, Output_data* od, Address address,
               bool is_relative);
  // Here os is the symbol's side and relobj with shndx is the place; the two are unrelated.
  Output_reloc(Output_section* os, unsigned type, Relobj* relobj, unsigned shndx,
               Address address, bool is_relative);
  // Without symbol.
  Output_reloc(unsigned type, Output_data* od, Address address, bool is_relative);
  Output_reloc(unsigned type, Relobj* relobj, unsigned shndx, Address address,
               bool is_relative);
  // Target-specific: the target answers index and addend.
  Output_reloc(unsigned type, void* arg, Output_data* od, Address address);
  // Takes no flags at all, so a target-specific record can't be asked for as relative or
  // symbolless. The untyped arg means something only to the target that passed it.
  Output_reloc(unsigned type, void* arg, Relobj* relobj, unsigned shndx, Address address);

  // The type shares its word with four flags. Type 8 with the relative and symbolless flags is
  // 0x30000008; the mask 0x0fffffff gives back 8.
  unsigned type() const { return type_word_ & type_mask; }
  bool is_relative() const { return (type_word_ & relative_flag) != 0; }
  bool is_symbolless() const { return (type_word_ & symbolless_flag) != 0; }
  bool is_section_symbol_flagged() const { return (type_word_ & section_symbol_flag) != 0; }
  bool use_plt_offset() const { return (type_word_ & plt_address_flag) != 0; }
  // Both tests are needed. The flag separates input section 5 from local symbol 5, which have the
  // same number in the field, and the comparison rules out the special codes, which are no section
  // numbers.
  bool is_local_section_symbol() const {
    return symbol_code_ < reloc_code::invalid && is_section_symbol_flagged();
  }
  bool is_target_specific() const { return symbol_code_ == reloc_code::target_specific; }
  void* target_arg() const;
  // The object of an input-section place, else null.
  Relobj* input_object() const {
    // place_ is untyped, and place_shndx_ alone decides what it points to. This method and
    // output_data() test opposite conditions, so at most one of them returns a pointer, and
    // neither casts to the wrong type.
    return place_shndx_ != reloc_code::invalid ? static_cast<Relobj*>(place_) : nullptr;
  }
  // The place's Output_data (null for input-section places).
  Output_data* output_data() const {
    return place_shndx_ == reloc_code::invalid ? static_cast<Output_data*>(place_) : nullptr;
  }
  unsigned place_shndx() const { return place_shndx_; }
  uint32_t symbol_code() const { return symbol_code_; }

  Address get_address() const;
  Address local_section_offset(Address addend) const;
  unsigned get_symbol_index() const;
  Address symbol_value(Address addend) const;
  void store_rel(unsigned char* p) const;
  // Negative when this record goes before the other, zero on a tie. The RELA record relies on the
  // zero to bring in its addend.
  int compare_order(const Output_reloc& other) const;
  bool sorts_before(const Output_reloc& other) const { return compare_order(other) < 0; }

 private:
  // The low 28 bits, 0x0fffffff, hold the type and the four bits above them the flags. A
  // relocation type beyond that range would run into the flags.
  static constexpr uint32_t type_mask = (1u << 28) - 1;
  static constexpr uint32_t relative_flag = 1u << 28;
  static constexpr uint32_t symbolless_flag = 1u << 29;
  static constexpr uint32_t section_symbol_flag = 1u << 30;
  static constexpr uint32_t plt_address_flag = 1u << 31;

  void set_type(unsigned type, int line);
  // Only ors bits in: a flag passed as false is left as it was, not cleared, and the type bits
  // don't change.
  void set_flags(bool relative, bool symbolless, bool section, bool plt) {
    type_word_ |= (relative ? relative_flag : 0) | (symbolless ? symbolless_flag : 0) |
                  (section ? section_symbol_flag : 0) | (plt ? plt_address_flag : 0);
  }
  // A section number equal to the marker would make an input-section place look like an
  // Output_data, and output_data() would then cast a Relobj pointer to the wrong class. The line
  // comes from the caller, so the report points to the constructor that got the bad number.
  void check_shndx(unsigned shndx, int line) const {
    if (shndx == reloc_code::invalid) report_internal_error(__FILE__, line, "Output_reloc");
  }
  void set_needs_dynsym_index();
  Output_section* section_of_local_symbol_section() const;

  // Untyped because the symbol side can be a global symbol, an object, an output section or a
  // target's argument. symbol_code_ has to be looked at before any cast.
  void* target_ref_ = nullptr;
  void* place_ = nullptr;
  Address place_offset_ = 0;
  // Below reloc_code::invalid this is an index: a local symbol's, or an input section's number if
  // section_symbol_flag is set in type_word_. From there up it is one of the codes.
  uint32_t symbol_code_ = reloc_code::invalid;
  uint32_t type_word_ = 0;
  uint32_t place_shndx_ = reloc_code::invalid;
};

// A RELA record: the REL record and its addend.
template <bool dynamic, int size, bool big>
class Output_reloc<elf::SHT_RELA, dynamic, size, big> {
 public:
  using Rel = Output_reloc<elf::SHT_REL, dynamic, size, big>;
  using Address = typename Rel::Address;
  // The REL entry and one more address-sized word for the addend: 8 + 4 = 12 or 16 + 8 = 24 bytes.
  static constexpr unsigned entry_size = size == 32 ? 12 : 24;

  Output_reloc() = default;
  // Each constructor with arguments takes the addend directly after the address and passes the
  // rest to the REL record in unchanged order. Address and addend have the same type, so swapping
  // them compiles without complaint.
  Output_reloc(Global_symbol* gsym, unsigned type, Output_data* od, Address address,
               Address addend, bool is_relative, bool is_symbolless, bool use_plt_offset)
      : rel_(gsym, type, od, address, is_relative, is_symbolless, use_plt_offset), addend_(addend) {}
  Output_reloc(Global_symbol* gsym, unsigned type, Relobj* relobj, unsigned shndx,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool use_plt_offset)
      : rel_(gsym, type, relobj, shndx, address, is_relative, is_symbolless, use_plt_offset),
        addend_(addend) {}
  Output_reloc(Relobj* relobj, unsigned local_index, unsigned type, Output_data* od,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool is_section_symbol, bool use_plt_offset)
      : rel_(relobj, local_index, type, od, address, is_relative, is_symbolless,
             is_section_symbol, use_plt_offset),
        addend_(addend) {}
  Output_reloc(Relobj* relobj, unsigned local_index, unsigned type, unsigned shndx,
               Address address, Address addend, bool is_relative, bool is_symbolless,
               bool is_section_symbol, bool use_plt_offset)
      : rel_(relobj, local_index, type, shndx, address, is_relative, is_symbolless,
             is_section_symbol, use_plt_offset),
        addend_(addend) {}
  Output_reloc(Output_section* os, unsigned type, Output_data* od, Address address,
               Address addend, bool is_relative)
      : rel_(os, type, od, address, is_relative), addend_(addend) {}
  Output_reloc(Output_section* os, unsigned type, Relobj* relobj, unsigned shndx,
               Address address, Address addend, bool is_relative)
      : rel_(os, type, relobj, shndx, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned type, Output_data* od, Address address, Address addend,
               bool is_relative)
      : rel_(type, od, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned type, Relobj* relobj, unsigned shndx, Address address, Address addend,
               bool is_relative)
      : rel_(type, relobj, shndx, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned type, void* arg, Output_data* od, Address address, Address addend)
      : rel_(type, arg, od, address), addend_(addend) {}
  Output_reloc(unsigned type, void* arg, Relobj* relobj, unsigned shndx, Address address,
               Address addend)
      : rel_(type, arg, relobj, shndx, address), addend_(addend) {}

  const Rel& rel() const { return rel_; }
  unsigned type() const { return rel_.type(); }
  bool is_relative() const { return rel_.is_relative(); }
  bool is_symbolless() const { return rel_.is_symbolless(); }
  bool is_local_section_symbol() const { return rel_.is_local_section_symbol(); }
  bool is_target_specific() const { return rel_.is_target_specific(); }
  void* target_arg() const { return rel_.target_arg(); }
  Relobj* input_object() const { return rel_.input_object(); }
  Output_data* output_data() const { return rel_.output_data(); }
  unsigned place_shndx() const { return rel_.place_shndx(); }
  // The addend as the adder gave it. Code that needs the value of the finished entry has to ask
  // output_addend(), which is resolved separately.
  Address addend() const { return addend_; }
  Address get_address() const { return rel_.get_address(); }
  unsigned get_symbol_index() const { return rel_.get_symbol_index(); }
  // The addend stored in the entry.
  Address output_addend() const;
  void store_rela(unsigned char* p) const;
  // Leaves the addend out, so records that differ only there compare as 0; sorts_before is the
  // full order.
  int compare_order(const Output_reloc& other) const { return rel_.compare_order(other.rel_); }
  // The addend breaks ties, which keeps the order independent of the sequence in which such
  // records were added. It is compared unsigned: in 32-bit output an addend of -4 is 0xfffffffc
  // and goes after 8. Two equal records give false both ways, as a strict ordering requires.
  bool sorts_before(const Output_reloc& other) const {
    int i = compare_order(other);
    return i < 0 || (i == 0 && addend_ < other.addend_);
  }

 private:
  Rel rel_;
  Address addend_ = 0;
};

// The part of every relocation section that code not knowing its type,
// size or byte order uses: the GOT, the copy relocations, generic back-end
// code.
class Output_data_reloc_generic : public Output_section_data_build {
 public:
  // Only the ELF size, 32 or 64, is passed down, and it sets the alignment. The sort choice is
  // fixed here for the life of the section, since nothing changes it later.
  Output_data_reloc_generic(int size, bool sorted_output)
      : Output_section_data_build(default_alignment_for_size(size)),
        sorted_output_(sorted_output) {}

  // Addresses and addends are 64 bits wide whatever the output's size, so a caller needs no
  // template parameter to add a record.
  virtual void add_global_generic(Global_symbol* gsym, unsigned type, Output_data* od,
                                  uint64_t address, uint64_t addend) = 0;
  virtual void add_global_generic(Global_symbol* gsym, unsigned type, Output_data* od,
                                  Relobj* relobj, unsigned shndx, uint64_t address,
                                  uint64_t addend) = 0;
  virtual void add_local_generic(Relobj* relobj, unsigned local_index, unsigned type,
                                 Output_data* od, uint64_t address, uint64_t addend) = 0;
  // As with the local records, relobj is both the symbol's object and the owner of section shndx.
  virtual void add_local_generic(Relobj* relobj, unsigned local_index, unsigned type,
                                 Output_data* od, unsigned shndx, uint64_t address,
                                 uint64_t addend) = 0;
  virtual void add_output_section_generic(Output_section* os, unsigned type, Output_data* od,
                                          uint64_t address, uint64_t addend) = 0;
  virtual void add_output_section_generic(Output_section* os, unsigned type, Output_data* od,
                                          Relobj* relobj, unsigned shndx, uint64_t address,
                                          uint64_t addend) = 0;

  // Records with the relative flag; the sort puts them first.
  unsigned relative_reloc_count() const { return relative_count_; }
  // With this false, relative_reloc_count() is still a correct total but doesn't say that those
  // records stand at the front.
  bool sorted_output() const { return sorted_output_; }
  virtual unsigned reloc_count() const = 0;
  virtual bool is_rela() const = 0;
  virtual unsigned entry_size() const = 0;

 protected:
  // The count is kept by hand and not derived from the records, so it has to be raised once for
  // each relative record that is added.
  void count_relative() { ++relative_count_; }

 private:
  unsigned relative_count_ = 0;
  bool sorted_output_;
};

// The records and their writing.
// A RELA relocation whose addend is a local symbol's value may name any
// local but the null symbol (index 0), which only a damaged object's
// relocation names: that is the object's error ("local symbol 0 has bad
// shndx 0"), and the relocation is not made.  (A REL one keeps its addend
// in place and asks for no value.)
bool local_value_reloc_ok(Relobj* object, unsigned index);

template <int sh_type, bool dynamic, int size, bool big>
class Output_data_reloc_base : public Output_data_reloc_generic {
 public:
  using Record = Output_reloc<sh_type, dynamic, size, big>;
  using Address = typename Record::Address;
  static constexpr unsigned rec_size = Record::entry_size;

  explicit Output_data_reloc_base(bool sorted_output)
      : Output_data_reloc_generic(size, sorted_output) {
    // Sorting is for dynamic sections only. An output relocation section (dynamic false) made with
    // sorted_output true ends up here; the other three combinations pass.
    if (!dynamic && sorted_output) report_internal_error(__FILE__, __LINE__, "do_write_generic");
  }

  unsigned reloc_count() const override { return static_cast<unsigned>(records_.size()); }
  bool is_rela() const override { return sh_type == elf::SHT_RELA; }
  unsigned entry_size() const override { return rec_size; }
  // Gives the live list, not a copy. Adding a record may make the vector grow and move its
  // elements, so don't keep pointers or iterators into it across an add call.
  const std::vector<Record>& records() const { return records_; }

  // The plain record of each kind; a REL section takes no addend.
  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, uint64_t address,
                          uint64_t addend) override;
  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                          unsigned shndx, uint64_t address, uint64_t addend) override;
  void add_local_generic(Relobj* o, unsigned index, unsigned type, Output_data* od,
                         uint64_t address, uint64_t addend) override;
  void add_local_generic(Relobj* o, unsigned index, unsigned type, Output_data* od,
                         unsigned shndx, uint64_t address, uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od,
                                  uint64_t address, uint64_t addend) override;
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od, Relobj* o,
                                  unsigned shndx, uint64_t address, uint64_t addend) override;


 protected:
  void do_write(Output_image_file* of) override;
  void do_adjust_output_section(Output_section* os) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, dynamic ? _("** dynamic relocs") : _("** relocs"));
  }

  // The one way in for the add methods of both specializations. od comes separately because a
  // record with an input-section place doesn't keep it: such a record has only the object and
  // section number, and its output_data() is null.
  void append_reloc(Output_data* od, const Record& r);

 private:
  std::vector<Record> records_;
};

// Only declared, like the record template: the REL and RELA specializations differ in the
// arguments of their add methods, and there is no general form.
template <int sh_type, bool dynamic, int size, bool big>
class Output_data_reloc;

// A REL section.
template <bool dynamic, int size, bool big>
class Output_data_reloc<elf::SHT_REL, dynamic, size, big>
    : public Output_data_reloc_base<elf::SHT_REL, dynamic, size, big> {
  using Base = Output_data_reloc_base<elf::SHT_REL, dynamic, size, big>;

 public:
  using Record = typename Base::Record;
  using Address = typename Base::Address;

  // Unsorted unless asked for, which is the only choice a non-dynamic section accepts. explicit
  // keeps a bare bool from turning into a section.
  explicit Output_data_reloc(bool sorted_output = false) : Base(sorted_output) {}

  // The three trailing flags are relative, symbolless and use_plt_offset; all false gives an
  // ordinary relocation that names its symbol. append_reloc belongs to a base that depends on the
  // template parameters, so it is found only through this->.
  void add_for_global(Global_symbol* g, unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(g, type, od, a, false, false, false));
  }
  // od names the data being relocated for append_reloc, while the record itself gets its place
  // from o and shndx. The other overloads with a section number split their arguments the same
  // way.
  void add_for_global(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                      unsigned shndx, Address a) {
    this->append_reloc(od, Record(g, type, o, shndx, a, false, false, false));
  }
  // Relative goes together with symbolless in the symbol-based relative adders: the loader adds
  // its load base and looks up no symbol, yet the record still knows g.
  void add_relative_for_global(Global_symbol* g, unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(g, type, od, a, true, true, false));
  }
  void add_relative_for_global(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                               unsigned shndx, Address a) {
    this->append_reloc(od, Record(g, type, o, shndx, a, true, true, false));
  }
  // Symbolless without relative: the record keeps g, but it isn't marked or counted as a relative
  // relocation.
  void add_global_symbolless(Global_symbol* g, unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(g, type, od, a, false, true, false));
  }
  void add_global_symbolless(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                             unsigned shndx, Address a) {
    this->append_reloc(od, Record(g, type, o, shndx, a, false, true, false));
  }
  void add_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(o, index, type, od, a, false, false, false, false));
  }
  // index and shndx are both plain unsigned and both refer to o: the first is the symbol, the
  // second the section that holds the place.
  void add_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od, unsigned shndx,
                     Address a) {
    this->append_reloc(od, Record(o, index, type, shndx, a, false, false, false, false));
  }
  void add_relative_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od,
                              Address a) {
    this->append_reloc(od, Record(o, index, type, od, a, true, true, false, false));
  }
  void add_relative_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od,
                              unsigned shndx, Address a) {
    this->append_reloc(od, Record(o, index, type, shndx, a, true, true, false, false));
  }
  // The only REL adder that lets the caller set use_plt_offset; the overload without the argument
  // passes false.
  void add_relative_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od,
                              unsigned shndx, Address a, bool use_plt_offset) {
    this->append_reloc(od, Record(o, index, type, shndx, a, true, true, false, use_plt_offset));
  }
  void add_local_symbolless(Relobj* o, unsigned index, unsigned type, Output_data* od,
                            Address a) {
    this->append_reloc(od, Record(o, index, type, od, a, false, true, false, false));
  }
  void add_local_symbolless(Relobj* o, unsigned index, unsigned type, Output_data* od,
                            unsigned shndx, Address a) {
    this->append_reloc(od, Record(o, index, type, shndx, a, false, true, false, false));
  }
  // input_shndx travels in the argument that otherwise carries a local symbol index. The third
  // flag, is_section_symbol, is what makes the record read it as a section number.
  void add_for_local_section(Relobj* o, unsigned input_shndx, unsigned type, Output_data* od,
                             Address a) {
    this->append_reloc(od, Record(o, input_shndx, type, od, a, false, false, true, false));
  }
  // Two section numbers of the same object meet here: input_shndx is the section whose symbol is
  // named, shndx the section being relocated. Swapping them compiles.
  void add_for_local_section(Relobj* o, unsigned input_shndx, unsigned type, Output_data* od,
                             unsigned shndx, Address a) {
    this->append_reloc(od, Record(o, input_shndx, type, shndx, a, false, false, true, false));
  }
  void add_for_output_section(Output_section* os, unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(os, type, od, a, false));
  }
  // os supplies the symbol; the place is section shndx of o, which need not belong to os.
  void add_for_output_section(Output_section* os, unsigned type, Output_data* od, Relobj* o,
                              unsigned shndx, Address a) {
    this->append_reloc(od, Record(os, type, o, shndx, a, false));
  }
  // Passes just the relative flag; the output-section constructors have no symbolless argument.
  void add_relative_for_output_section(Output_section* os, unsigned type, Output_data* od,
                                       Address a) {
    this->append_reloc(od, Record(os, type, od, a, true));
  }
  void add_relative_for_output_section(Output_section* os, unsigned type, Output_data* od,
                                       Relobj* o, unsigned shndx, Address a) {
    this->append_reloc(od, Record(os, type, o, shndx, a, true));
  }
  void add_without_symbol(unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(type, od, a, false));
  }
  void add_without_symbol(unsigned type, Output_data* od, Relobj* o, unsigned shndx,
                          Address a) {
    this->append_reloc(od, Record(type, o, shndx, a, false));
  }
  // For a relative entry whose value is already known without any symbol. Since REL has no addend
  // field, that value has to be in the relocated place itself.
  void add_relative_without_symbol(unsigned type, Output_data* od, Address a) {
    this->append_reloc(od, Record(type, od, a, true));
  }
  void add_relative_without_symbol(unsigned type, Output_data* od, Relobj* o, unsigned shndx,
                                   Address a) {
    this->append_reloc(od, Record(type, o, shndx, a, true));
  }
  // arg is handed on as a bare pointer and never freed here, so it has to stay valid for as long
  // as the target may be asked about this record.
  void add_for_target(unsigned type, void* arg, Output_data* od, Address a) {
    this->append_reloc(od, Record(type, arg, od, a));
  }
  void add_for_target(unsigned type, void* arg, Output_data* od, Relobj* o, unsigned shndx,
                      Address a) {
    this->append_reloc(od, Record(type, arg, o, shndx, a));
  }
};

// A RELA section.
template <bool dynamic, int size, bool big>
class Output_data_reloc<elf::SHT_RELA, dynamic, size, big>
    : public Output_data_reloc_base<elf::SHT_RELA, dynamic, size, big> {
  using Base = Output_data_reloc_base<elf::SHT_RELA, dynamic, size, big>;

 public:
  using Record = typename Base::Record;
  using Address = typename Base::Address;

  explicit Output_data_reloc(bool sorted_output = false) : Base(sorted_output) {}

  // a is the address and e the addend, in that order throughout this class. A negative addend is
  // passed as its two's complement value, for instance -8 as 0xfffffff8 in 32-bit output.
  void add_for_global(Global_symbol* g, unsigned type, Output_data* od, Address a, Address e) {
    this->append_reloc(od, Record(g, type, od, a, e, false, false, false));
  }
  void add_for_global(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                      unsigned shndx, Address a, Address e) {
    this->append_reloc(od, Record(g, type, o, shndx, a, e, false, false, false));
  }
  // Unlike the REL form, this makes the caller choose use_plt_offset each time, since there is no
  // default.
  void add_relative_for_global(Global_symbol* g, unsigned type, Output_data* od, Address a,
                               Address e, bool use_plt_offset) {
    this->append_reloc(od, Record(g, type, od, a, e, true, true, use_plt_offset));
  }
  void add_relative_for_global(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                               unsigned shndx, Address a, Address e, bool use_plt_offset) {
    this->append_reloc(od, Record(g, type, o, shndx, a, e, true, true, use_plt_offset));
  }
  void add_global_symbolless(Global_symbol* g, unsigned type, Output_data* od, Address a,
                             Address e) {
    this->append_reloc(od, Record(g, type, od, a, e, false, true, false));
  }
  void add_global_symbolless(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                             unsigned shndx, Address a, Address e) {
    this->append_reloc(od, Record(g, type, o, shndx, a, e, false, true, false));
  }
  // No check of the index here, in contrast to the relative and symbolless forms: the entry names
  // the symbol and doesn't take the symbol's value into its addend.
  void add_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od, Address a,
                     Address e) {
    this->append_reloc(od, Record(o, index, type, od, a, e, false, false, false, false));
  }
  void add_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od, unsigned shndx,
                     Address a, Address e) {
    this->append_reloc(od, Record(o, index, type, shndx, a, e, false, false, false, false));
  }
  void add_relative_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od,
                              Address a, Address e, bool use_plt_offset) {
    // Must come before the record is built. For index 0 the method ends here, and reloc_count()
    // stays as it was.
    if (!local_value_reloc_ok(o, index)) return;
    this->append_reloc(od, Record(o, index, type, od, a, e, true, true, false, use_plt_offset));
  }
  void add_relative_for_local(Relobj* o, unsigned index, unsigned type, Output_data* od,
                              unsigned shndx, Address a, Address e, bool use_plt_offset) {
    if (!local_value_reloc_ok(o, index)) return;
    this->append_reloc(od,
                       Record(o, index, type, shndx, a, e, true, true, false, use_plt_offset));
  }
  // The symbolless entry can't leave the value to a symbol index, so it depends on the local
  // symbol's value just as the relative form does and needs the same check.
  void add_local_symbolless(Relobj* o, unsigned index, unsigned type, Output_data* od,
                            Address a, Address e) {
    if (!local_value_reloc_ok(o, index)) return;
    this->append_reloc(od, Record(o, index, type, od, a, e, false, true, false, false));
  }
  void add_local_symbolless(Relobj* o, unsigned index, unsigned type, Output_data* od,
                            unsigned shndx, Address a, Address e) {
    if (!local_value_reloc_ok(o, index)) return;
    this->append_reloc(od, Record(o, index, type, shndx, a, e, false, true, false, false));
  }
  // Not checked with local_value_reloc_ok, because the number is that of an input section and not
  // of a symbol.
  void add_for_local_section(Relobj* o, unsigned input_shndx, unsigned type, Output_data* od,
                             Address a, Address e) {
    this->append_reloc(od, Record(o, input_shndx, type, od, a, e, false, false, true, false));
  }
  void add_for_local_section(Relobj* o, unsigned input_shndx, unsigned type, Output_data* od,
                             unsigned shndx, Address a, Address e) {
    this->append_reloc(od, Record(o, input_shndx, type, shndx, a, e, false, false, true, false));
  }
  void add_for_output_section(Output_section* os, unsigned type, Output_data* od, Address a,
                              Address e) {
    this->append_reloc(od, Record(os, type, od, a, e, false));
  }
  void add_for_output_section(Output_section* os, unsigned type, Output_data* od, Relobj* o,
                              unsigned shndx, Address a, Address e) {
    this->append_reloc(od, Record(os, type, o, shndx, a, e, false));
  }
  // The relative flag is the last argument, after the addend; with it false the same call would
  // build the plain record of add_for_output_section.
  void add_relative_for_output_section(Output_section* os, unsigned type, Output_data* od,
                                       Address a, Address e) {
    this->append_reloc(od, Record(os, type, od, a, e, true));
  }
  void add_relative_for_output_section(Output_section* os, unsigned type, Output_data* od,
                                       Relobj* o, unsigned shndx, Address a, Address e) {
    this->append_reloc(od, Record(os, type, o, shndx, a, e, true));
  }
  void add_without_symbol(unsigned type, Output_data* od, Address a, Address e) {
    this->append_reloc(od, Record(type, od, a, e, false));
  }
  void add_without_symbol(unsigned type, Output_data* od, Relobj* o, unsigned shndx, Address a,
                          Address e) {
    this->append_reloc(od, Record(type, o, shndx, a, e, false));
  }
  // e is all the record has to offer as a value, since there is no symbol to add to it.
  void add_relative_without_symbol(unsigned type, Output_data* od, Address a, Address e) {
    this->append_reloc(od, Record(type, od, a, e, true));
  }
  void add_relative_without_symbol(unsigned type, Output_data* od, Relobj* o, unsigned shndx,
                                   Address a, Address e) {
    this->append_reloc(od, Record(type, o, shndx, a, e, true));
  }
  // Picks the constructor with the void pointer. It sets no flag, so whatever the target makes of
  // the type, the record isn't flagged as relative.
  void add_for_target(unsigned type, void* arg, Output_data* od, Address a, Address e) {
    this->append_reloc(od, Record(type, arg, od, a, e));
  }
  void add_for_target(unsigned type, void* arg, Output_data* od, Relobj* o, unsigned shndx,
                      Address a, Address e) {
    this->append_reloc(od, Record(type, arg, o, shndx, a, e));
  }
};

// A back end's .rela.dyn data (`Data`, its dynamic RELA section type), made
// and placed on first use.
template <typename Data>
Data* place_rela_dyn(Output_layout* layout, Data** slot) {
  // Later calls end here and don't touch layout, so it may be null once the list exists.
  if (*slot != nullptr) return *slot;
  if (layout == nullptr) report_internal_error(__FILE__, __LINE__, "place_rela_dyn");
  *slot = new Data(parameters->options().combreloc());
  // The section type is fixed as SHT_RELA, so Data has to be a RELA type. It also has to be a
  // dynamic one, because combreloc() may ask for sorting, which a non-dynamic list reports as an
  // internal error.
  layout->place_output_section_data(".rela.dyn", elf::SHT_RELA, elf::SHF_ALLOC, *slot,
                                    SO_DYN_RELOCS, false);
  return *slot;
}

// A second list of .rela.dyn, after the first (`*dyn`, made if need be) and
// never sorted: the IRELATIVE relocations, which the loader or the start
// code applies after the others.
template <typename Data>
Data* place_rela_dyn_tail(Output_layout* layout, Data** dyn, Data** slot) {
  // dyn and slot have to be two different variables. If both were the same, the list just made
  // through dyn would be overwritten by the assignment to *slot below.
  if (*slot != nullptr) return *slot;
  // Placing the first list before this one is what puts the tail behind it. The call also creates
  // the first list if nothing has needed it yet, so the tail never stands alone.
  Data* first = place_rela_dyn(layout, dyn);
  *slot = new Data(false);
  // Name, type, flags and order are the same as in place_rela_dyn, so that both lists land in one
  // output section. Changing them in one place only would separate the two.
  Output_section* os = layout->place_output_section_data(".rela.dyn", elf::SHT_RELA,
                                                         elf::SHF_ALLOC, *slot, SO_DYN_RELOCS,
                                                         false);
  // The order of the two lists means something only inside a common output section, so a different
  // one is reported as an internal error.
  if (os != first->output_section()) report_internal_error(__FILE__, __LINE__, "place_rela_dyn_tail");
  return *slot;
}

}  // namespace vantor

#endif
