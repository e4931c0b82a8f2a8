// The debugger index section (--drelm-index): version 7 of the published
// layout, built from the inputs' units while they are laid out, so that a
// debugger finds units by address and symbols by name without reading the
// DWARF.
#ifndef VANTOR_DRELM_INDEX_H
#define VANTOR_DRELM_INDEX_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarf_reader.h"
#include "output.h"

namespace vantor {

class Relobj;

class Drelm_index : public Output_section_data {
 public:
  Drelm_index() : Output_section_data(4) {}

  // Reads the units of one .debug_info or .debug_types section.
  void read_debug_info_section(bool is_type_unit, Relobj* object, unsigned shndx);

  // For the unit readers.
  void add_compilation_unit(uint64_t offset, uint64_t length) { cus_.push_back({offset, length}); }
  int add_type_unit(uint64_t offset, uint64_t type_offset, uint64_t signature) {
    tus_.push_back({offset, type_offset, signature});
    return -static_cast<int>(tus_.size());
  }
  int cu_count() const { return static_cast<int>(cus_.size()); }
  void add_ranges(Relobj* object, int cu_index, std::vector<Dwarf_range_entry> ranges) {
    ranges_.push_back({object, cu_index, std::move(ranges)});
  }
  void add_symbol(const std::string& name, int cu_index, uint8_t kind);
  // Adds the names the public-names tables of the object being read give for the unit at
  // `unit_offset` of its .debug_info; true when the unit needs no scan.
  // stmt_list: the unit's line table offset, -1 without one.
  bool add_public_names(uint64_t unit_offset, int64_t stmt_list,
                        bool has_public_names, bool is_type_unit, int cu_index);

  struct Stats {
    unsigned cus = 0, cus_scanned = 0, tus = 0, tus_scanned = 0;
  };
  Stats& stats() { return stats_; }
  void report_stats() const;

 protected:
  void set_final_data_size() override;
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  struct Cu {
    uint64_t offset, length;
  };
  struct Tu {
    uint64_t offset, type_offset, signature;
  };
  struct Ranges {
    Relobj* object;
    int cu_index;
    std::vector<Dwarf_range_entry> ranges;
  };
  struct Symbol {
    uint32_t name_offset;  // in the string pool
    uint32_t hash;
    unsigned cu_vector;
  };
  // The public-names tables of the object now being read: a reader and
  // the offset of each unit's set.
  struct Public_names {
    std::unique_ptr<Dwarf_pubnames_reader> reader;
    std::unordered_map<uint64_t, uint64_t> sets;
  };
  void load_public_names(Relobj* object);
  void grow_table();
  void insert_slot(unsigned symbol);

  std::vector<Cu> cus_;
  std::vector<Tu> tus_;
  std::vector<Ranges> ranges_;
  std::vector<Symbol> symbols_;
  std::vector<int> slots_;  // symbol index, or -1
  std::vector<std::vector<std::pair<int, uint8_t>>> cu_vectors_;
  std::unordered_map<std::string, unsigned> symbol_by_name_;
  std::string pool_;  // the names, each with its terminator
  Stats stats_;
  Public_names public_names_[2];  // pubnames, pubtypes
  Relobj* public_names_object_ = nullptr;
  // The line table of the last unit whose names came from public names
  // (none after a new object's tables are read).
  bool have_last_stmt_list_ = false;
  int64_t last_stmt_list_ = -1;
  // Offsets fixed by the final size.
  uint64_t tu_offset_ = 0, address_offset_ = 0, symtab_offset_ = 0, pool_offset_ = 0;
  std::vector<uint32_t> cu_vector_offsets_;
  uint64_t cu_vectors_size_ = 0;
};

}  // namespace vantor

#endif
