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

namespace vantor {

class Object;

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
  // (section, value) of each relocated field of .debug_line, by offset.
  struct Reloc_target {
    unsigned shndx;
    uint64_t value;
  };

  void read_line_mappings(Object* object, const unsigned char* data, uint64_t data_size,
                          unsigned read_shndx, const unsigned char* line_str, uint64_t line_str_size,
                          const unsigned char* str, uint64_t str_size);
  void add_row(unsigned shndx, unsigned read_shndx, int64_t address, uint64_t file, int32_t line);
  std::string format_file_lineno(const Line_mapping_entry& e) const;
  const Reloc_target* reloc_at(uint64_t offset) const;

  bool data_valid_ = false;
  bool rel_ = true;           // SHT_REL: the operand in place is added
  bool relocs_in_use_ = false;
  std::vector<Header_tables> headers_;
  std::unordered_map<unsigned, std::vector<Line_mapping_entry>> line_number_map_;
  std::vector<std::pair<uint64_t, Reloc_target>> reloc_map_;  // sorted by offset
};

}  // namespace vantor

#endif
