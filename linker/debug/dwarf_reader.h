// Source lines of input code: the line-number tables of an object's
// .debug_line (DWARF versions 2 to 5, read through the shared DWARF layer),
// with its relocations applied, as sorted tables from a place in a code
// section to a file and line.
#ifndef VANTOR_DWARF_READER_H
#define VANTOR_DWARF_READER_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarf/reader.h"

namespace vantor {

class Object;

// The relocations of one section of an input object: the section and
// value each relocated field refers to, by the field's offset.
class Dwarf_relocs {
 public:
  struct Target {
    unsigned shndx;
    uint64_t value;
  };
  // Reads the relocations that apply to section `shndx`; false when the
  // object has such relocations but no symbol table.
  bool read(Object* object, unsigned shndx);
  bool in_use() const { return in_use_; }
  bool is_rel() const { return rel_; }
  const Target* at(uint64_t offset) const;
  // A field's value: through its relocation when one applies (a REL
  // field's stored value is its addend), with the section in *shndx (0:
  // none).
  uint64_t value(uint64_t offset, uint64_t stored, unsigned* shndx) const {
    const Target* t = at(offset);
    if (t == nullptr) {
      *shndx = 0;
      return stored;
    }
    *shndx = t->shndx;
    return t->value + (rel_ ? stored : 0);
  }

 private:
  std::vector<std::pair<uint64_t, Target>> map_;  // by offset
  bool rel_ = true;
  bool in_use_ = false;
};

class Dwarf_line_info {
 public:
  virtual ~Dwarf_line_info() = default;
  // "file:line" of the place (section, offset), or "" when nothing is
  // known; other lines of the same function go to `other_lines`.
  virtual std::string do_brenn(unsigned shndx, int64_t offset,
                               std::vector<std::string>* other_lines) = 0;
};

// A few readers kept for repeated lookups in the same objects; the one who
// makes the cache owns it, and uses it from one thread.
class Dwarf_line_cache {
 public:
  // do_brenn through the cache, which then holds at most cache_size
  // readers: the least used and least recent one goes first.
  std::string one_brenn(Object* object, unsigned shndx, int64_t offset, size_t cache_size,
                        std::vector<std::string>* other_lines);
  void flush();

 private:
  struct Entry {
    Object* object;
    unsigned shndx;
    std::unique_ptr<Dwarf_line_info> reader;
    int32_t last_use;
    unsigned use_count;
  };
  std::vector<Entry> entries_;
  int32_t counter_ = 0;
};

template <int size, bool big>
class Sized_dwarf_line_info : public Dwarf_line_info {
 public:
  // Reads the line tables for the rows of section `read_shndx`, or of every
  // section with ~0u.
  Sized_dwarf_line_info(Object* object, unsigned read_shndx = ~0u);
  std::string do_brenn(unsigned shndx, int64_t offset,
                       std::vector<std::string>* other_lines) override;
  bool data_valid() const { return data_valid_; }

  struct Line_mapping_entry {
    int64_t offset;
    int32_t header;
    uint32_t file : 31;
    uint32_t last_row_for_offset : 1;
    int32_t line;  // -1: end of a sequence
  };

 private:
  struct File_entry {
    unsigned directory;
    std::string name;
  };
  struct Header_tables {
    std::vector<std::string> directories;
    std::vector<File_entry> files;
  };

  void read_line_mappings(Object* object, const unsigned char* data, uint64_t data_size,
                          unsigned read_shndx, const unsigned char* line_str, uint64_t line_str_size,
                          const unsigned char* str, uint64_t str_size);
  void add_row(unsigned shndx, unsigned read_shndx, int64_t address, uint64_t file, int32_t line);
  std::string format_file_lineno(const Line_mapping_entry& e) const;

  bool data_valid_ = false;
  Dwarf_relocs relocs_;
  std::vector<Header_tables> headers_;
  std::unordered_map<unsigned, std::vector<Line_mapping_entry>> line_number_map_;
};

// ------------------------------------------------------------ public names

// One public-names table of an object (.debug_pubnames or .debug_pubtypes,
// or the flagged .debug_zov_pubnames / .debug_zov_pubtypes form), read set
// by set: each set names the entries of one unit.
class Dwarf_pubnames_reader {
 public:
  explicit Dwarf_pubnames_reader(bool is_pubtypes) : is_pubtypes_(is_pubtypes) {}
  // Finds and reads the object's table; false when it has none.
  bool load_section(Object* object);
  // Reads the header of the set at `offset`; false when no valid set
  // starts there.
  bool read_header(int64_t offset);
  // The next name of the set with its flag byte (0 in the plain form), or
  // null after the last one.
  const char* take_name(uint8_t* flag);
  // The current set's unit (its offset in the object's .debug_info) and
  // its size including the length field.
  uint64_t unit_offset() const { return unit_offset_; }
  uint64_t set_size() const { return set_size_; }

 private:
  bool is_pubtypes_;
  bool is_zov_style_ = false;
  bool loaded_ = false;
  std::vector<unsigned char> data_;
  Dwarf_relocs relocs_;
  bool big_endian_ = false;
  unsigned offset_size_ = 4;
  uint64_t cursor_ = 0, set_end_ = 0, set_size_ = 0, unit_offset_ = 0;
};

// ------------------------------------------------------------ units and DIEs

// A unit of .debug_info or .debug_types read whole: its entries in reading
// order (the root first), each with its attributes.
struct Dwarf_unit {
  struct Attribute {
    uint32_t name;
    dwarf::Form_value value;
    uint64_t field;  // where the value lies in the section
  };
  struct Entry {
    uint64_t offset;  // from the unit's start
    uint32_t tag;
    int parent;       // index of the parent entry; -1 for the root
    std::vector<unsigned> children;
    unsigned first_attribute, attribute_count;
  };
  dwarf::Unit_header header;
  std::vector<Entry> entries;
  std::vector<Attribute> attributes;
  std::unordered_map<uint64_t, unsigned> by_offset;  // entry offset -> index
  uint64_t str_offsets_base = 8, addr_base = 8, rnglists_base = 12;
};

// A range of code addresses in a section of the object.
struct Dwarf_range_entry {
  unsigned shndx;
  uint64_t start, end;
};

// Walks the units of one .debug_info or .debug_types section of an input
// object (or of a split-DWARF file), before relocation: section offsets and
// addresses come through the section's relocations.  Subclasses see each
// unit through the hooks.
class Dwarf_info_reader {
 public:
  // The units of section `shndx`: type units when is_type_unit (a
  // .debug_types section), else units of .debug_info, where DWARF 5 type
  // units are told apart by their unit type.  abbrev_shndx 0: the object's
  // .debug_abbrev.
  Dwarf_info_reader(bool is_type_unit, Object* object, unsigned shndx, unsigned abbrev_shndx = 0);
  virtual ~Dwarf_info_reader() = default;
  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;
  // Walks every unit in section order.  A damaged unit ends the walk with a
  // warning ("%s: corrupt debug info in %s").
  void scan_units();

 protected:
  // offset: the unit's offset in the output section; length from its first
  // byte (never 0: zero padding between units is skipped).
  virtual void on_compilation_unit(uint64_t, uint64_t, const Dwarf_unit&) {}
  virtual void on_type_unit(uint64_t, uint64_t, uint64_t /*type_offset*/, uint64_t /*signature*/,
                            const Dwarf_unit&) {}

  // Read only each unit's root entry (for walkers that look at nothing
  // else); before scan_units.
  void set_root_only() { root_only_ = true; }
  Object* object() const { return object_; }
  // The bytes of the unit section as read (decompressed), during the walk;
  // a unit's own bytes start at its header's offset.
  const unsigned char* unit_section_bytes() const { return info_.data.data(); }
  const Dwarf_unit::Attribute* find_attribute(const Dwarf_unit& u, unsigned entry,
                                              uint32_t name) const;
  // The string of a string-class attribute, or null.
  const char* string_value(const Dwarf_unit& u, unsigned entry, uint32_t name) const;
  // A constant, flag, signature or section offset as stored; false when
  // absent or of another class.
  bool unsigned_value(const Dwarf_unit& u, unsigned entry, uint32_t name, uint64_t* value) const;
  // A constant or flag; `fallback` when absent or of another class.
  int64_t signed_value(const Dwarf_unit& u, unsigned entry, uint32_t name, int64_t fallback) const;
  // A reference to an entry of the same unit, as its offset in the unit.
  bool reference_value(const Dwarf_unit& u, unsigned entry, uint32_t name, uint64_t* offset) const;
  // An address with its section (0: none).
  bool address_value(const Dwarf_unit& u, unsigned entry, uint32_t name, uint64_t* value,
                     unsigned* shndx) const;
  // The code ranges of an entry (DW_AT_ranges, else low and high pc); false
  // when it has none or they cannot be read.
  bool entry_ranges(const Dwarf_unit& u, unsigned entry, std::vector<Dwarf_range_entry>* out) const;
  void report_corrupt_debug_info() const;

 private:
  struct Bytes {
    std::vector<unsigned char> data;
    Dwarf_relocs relocs;
    unsigned shndx = 0;
  };
  void load(Bytes* b, const char* name, bool with_relocs);
  bool read_unit(dwarf::Reader& r, Dwarf_unit* u);
  bool indexed_address(const Dwarf_unit& u, uint64_t index, uint64_t* value, unsigned* shndx) const;

  bool is_type_unit_;
  bool root_only_ = false;
  Object* object_;
  unsigned shndx_;
  std::string section_name_;
  Bytes info_, abbrev_, str_, line_str_, str_offsets_, addr_, ranges_, rnglists_;
};

}  // namespace vantor

#endif
