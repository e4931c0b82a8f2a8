// Walking the units of a .debug_info or .debug_types section of an input
// object: each unit's header and the attributes of its first entry are
// handed to hooks that subclasses override.
#ifndef VANTOR_DWARF_INFO_READER_H
#define VANTOR_DWARF_INFO_READER_H

#include <cstdint>
#include <utility>
#include <vector>

#include "dwarf/reader.h"
#include "vantor.h"

namespace vantor {

class Object;
class Dwarf_info_reader;

// The attributes of a unit's first entry, as read.
class Dwarf_die {
 public:
  uint32_t tag() const { return tag_; }
  // An attribute of a constant, flag, reference or section-offset class
  // (and a type signature) as an unsigned value; false when absent.
  bool unsigned_attribute(uint32_t at, uint64_t* value) const;
  // A string attribute: in place, or through the object's string sections;
  // null when absent or unresolvable.
  const char* string_attribute(uint32_t at) const;

 private:
  friend class Dwarf_info_reader;
  const dwarf::Form_value* find(uint32_t at) const;
  Dwarf_info_reader* reader_ = nullptr;
  uint32_t tag_ = 0;
  std::vector<std::pair<uint32_t, dwarf::Form_value>> attrs_;
};

class Dwarf_info_reader {
 public:
  // The units of section `shndx` of the object; type units when
  // is_type_units (a .debug_types section), else units of .debug_info,
  // where DWARF 5 type units are told apart by their unit type.
  // abbrev_shndx 0: no abbreviations.
  Dwarf_info_reader(bool is_type_units, Object* object, unsigned shndx, unsigned abbrev_shndx);
  virtual ~Dwarf_info_reader();
  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;

  // Walks every unit in section order.  A damaged unit header or first
  // entry is reported ("%s: corrupt debug info in %s") and ends the walk.
  void scan_units();

  Object* object() const { return object_; }
  // The unit being visited.
  const dwarf::Unit_header& unit_header() const { return header_; }
  // The bytes of the unit section (decompressed), valid during the walk.
  const unsigned char* unit_section_bytes() const { return section_.data; }
  uint64_t unit_section_size() const { return section_.size; }

 protected:
  void set_abbrev_shndx(unsigned shndx) { abbrev_shndx_ = shndx; }
  // A unit of length 0 is never handed over.  length counts the initial
  // length field.
  virtual void on_compilation_unit(uint64_t offset, uint64_t length, const Dwarf_die& die);
  virtual void on_type_unit(uint64_t offset, uint64_t length, uint64_t type_offset,
                            uint64_t signature, const Dwarf_die& die);

 private:
  friend class Dwarf_die;
  template <bool big>
  void do_scan_units();
  void corrupt();
  bool read_first_die(dwarf::Reader& r, Dwarf_die* die);
  void load_string_sections();
  void free_sections();
  struct Held {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    bool is_new = false;
  };
  Held fetch(unsigned shndx);

  bool is_type_units_;
  Object* object_;
  unsigned shndx_;
  unsigned abbrev_shndx_;
  dwarf::Unit_header header_;
  dwarf::Section section_;
  dwarf::Debug_sections strings_{};
  bool strings_loaded_ = false;
  uint64_t str_offsets_base_ = 0;
  std::vector<Held> held_;
  Held abbrev_;
  bool abbrev_loaded_ = false;
  dwarf::Abbrev_table abbrevs_;
  uint64_t abbrev_offset_ = ~uint64_t{0};
};

}  // namespace vantor

#endif
