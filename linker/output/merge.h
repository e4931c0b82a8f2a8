// Merged string and constant sections, and the per-object maps from merged
// input ranges to their places in the merged output data.
#ifndef VANTOR_MERGE_H
#define VANTOR_MERGE_H

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "output.h"
#include "stringpool.h"

namespace vantor {

class Relobj;

// One input range and where it went; an output offset of -1 marks a dropped
// range.  Output offsets count from the start of the merged data.
struct Merge_map_entry {
  int64_t input_offset;
  uint64_t length;
  int64_t output_offset;
};

// One string of a merged string input section: where it starts and how
// long it is, in characters, and its pool hash.
struct Merge_string_piece {
  uint64_t start;
  uint64_t length;
  uint32_t hash;
};

// The mappings of one merged input section.
class Section_merge_map {
 public:
  explicit Section_merge_map(const Output_section_data* output_data)
      : output_data_(output_data) {}
  const Output_section_data* output_data() const { return output_data_; }
  void add_mapping(int64_t input_offset, uint64_t length, int64_t output_offset);
  // Room for `count` ranges, so that a map filled in one go grows once.
  void reserve(size_t count) { entries_.reserve(count); }
  bool sorted() const { return sorted_; }
  void sort();
  const std::vector<Merge_map_entry>& entries() const { return entries_; }
  // The output offset of an input offset; false when no range holds it.
  bool lookup(int64_t offset, int64_t* output) const;
  // The same, for callers whose offsets mostly rise: the entry `*hint`
  // names, then the next one, are tried before a search, and `*hint` is
  // left naming the entry found.
  bool lookup(int64_t offset, int64_t* output, uint32_t* hint) const;

 private:
  const Output_section_data* output_data_;
  std::vector<Merge_map_entry> entries_;
  bool sorted_ = true;
};

// Every merged input section of one object.
class Merge_map_table {
 public:
  Merge_map_table() = default;
  ~Merge_map_table();
  Merge_map_table(const Merge_map_table&) = delete;
  Merge_map_table& operator=(const Merge_map_table&) = delete;

  Section_merge_map* get_or_make_input_merge_map(const Output_section_data* output_data,
                                                 unsigned shndx);
  void record_mapping(const Output_section_data* output_data, unsigned shndx,
                      int64_t input_offset, uint64_t length, int64_t output_offset);
  const Output_section_data* merge_section_of(unsigned shndx) const;
  // Lookups take no lock and change nothing: maps recorded out of order are
  // sorted once by `sort_maps` when layout ends, and searched linearly
  // until then.
  bool get_output_offset(unsigned shndx, int64_t offset, int64_t* output) const;
  void sort_maps();
  void remove_map(unsigned shndx);
  const Section_merge_map* input_merge_map(unsigned shndx) const {
    return get_input_merge_map(shndx);
  }
  // The strings of a string section found ahead of its merging, with
  // characters of `char_size` bytes; taken once.
  void add_prescanned_strings(unsigned shndx, unsigned char_size,
                              std::vector<Merge_string_piece>&& pieces) {
    prescanned_.push_back(Prescanned_strings{shndx, char_size, std::move(pieces)});
  }
  bool take_prescanned_strings(unsigned shndx, unsigned char_size,
                               std::vector<Merge_string_piece>* pieces);

 private:
  struct Prescanned_strings {
    unsigned shndx;
    unsigned char_size;
    std::vector<Merge_string_piece> pieces;
  };
  Section_merge_map* get_input_merge_map(unsigned shndx) const;
  std::vector<std::pair<unsigned, Section_merge_map*>> maps_;
  std::vector<Prescanned_strings> prescanned_;
};

// Base of the merged data of one output section's group of merged inputs.
class Output_merge_base : public Output_section_data {
 public:
  Output_merge_base(uint64_t entsize, uint64_t addralign);
  uint64_t entsize() const { return entsize_; }
  bool merges_strings() const { return do_merges_strings(); }
  void set_keeps_input_sections() { do_set_keeps_input_sections(); }
  bool keeps_input_sections() const { return keeps_input_sections_; }
  Relobj* first_kept_object() const { return first_object_; }
  unsigned first_kept_shndx() const { return first_shndx_; }
  bool is_kept_input_section(Relobj* object, unsigned shndx) const {
    return std::find(kept_.begin(), kept_.end(), std::make_pair(object, shndx)) != kept_.end();
  }

 protected:
  bool do_output_offset(Relobj* object, unsigned shndx, int64_t offset,
                        int64_t* out) const override;
  virtual bool do_merges_strings() const = 0;
  virtual void do_set_keeps_input_sections() = 0;
  void set_keep_flag() { keeps_input_sections_ = true; }
  void record_input_section(Relobj* object, unsigned shndx);

 private:
  uint64_t entsize_;
  bool keeps_input_sections_ = false;
  Relobj* first_object_ = nullptr;
  unsigned first_shndx_ = ~0u;
  // Each input section is added once, so a list keeps them apart.
  std::vector<std::pair<Relobj*, unsigned>> kept_;
};

// Fixed-size constants, each kept once, in order of first appearance.
class Output_merge_data : public Output_merge_base {
 public:
  Output_merge_data(uint64_t entsize, uint64_t addralign);
  ~Output_merge_data() override;
  size_t distinct_count() const { return constants_.size(); }
  const unsigned char* contents() const { return buffer_; }

 protected:
  bool do_add_input_section(Relobj* object, unsigned shndx) override;
  void set_final_data_size() override;
  void do_write(Output_image_file* of) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;
  void do_print_merge_stats(const char* section_name) override;
  bool do_merges_strings() const override { return false; }
  void do_set_keeps_input_sections() override;

 private:
  struct Constant_hash {
    const Output_merge_data* data;
    size_t operator()(uint64_t offset) const;
  };
  struct Constant_equal {
    const Output_merge_data* data;
    bool operator()(uint64_t a, uint64_t b) const;
  };
  uint64_t store_constant(const unsigned char* bytes, uint64_t expected);

  unsigned char* buffer_ = nullptr;
  uint64_t length_ = 0;
  uint64_t capacity_ = 0;
  uint64_t input_count_ = 0;
  std::unordered_set<uint64_t, Constant_hash, Constant_equal> constants_;
};

// NUL-terminated strings of one character type, each kept once.
template <typename Char>
class Output_merge_string : public Output_merge_base {
 public:
  explicit Output_merge_string(uint64_t addralign);
  const String_intern_pool_t<Char>& pool() const { return pool_; }

 protected:
  bool do_add_input_section(Relobj* object, unsigned shndx) override;
  void set_final_data_size() override;
  void do_write(Output_image_file* of) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;
  void do_print_merge_stats(const char* section_name) override;
  bool do_merges_strings() const override { return true; }
  void do_set_keeps_input_sections() override;

 private:
  struct Input_string_entry {
    uint64_t input_offset;
    typename String_intern_pool_t<Char>::Key key;
  };
  struct Input_string_list {
    Relobj* object;
    unsigned shndx;
    std::vector<Input_string_entry> entries;
  };
  void settle_merged_strings();

  String_intern_pool_t<Char> pool_;
  std::vector<Input_string_list> inputs_;
  // The strings of the input section being added.
  std::vector<Merge_string_piece> pieces_;
  uint64_t input_string_count_ = 0;
  uint64_t input_byte_count_ = 0;
};

extern template class Output_merge_string<char>;
extern template class Output_merge_string<uint16_t>;
extern template class Output_merge_string<uint32_t>;

// How an input section is offered to merged data: false when it is not;
// otherwise whether it holds strings and its entry size.  ".debug_str" is
// always 1-byte strings, whatever its header says.
bool merge_kind_of_input(const char* name, uint64_t flags, uint64_t entsize, bool* strings,
                         uint64_t* merge_entsize);

// Before a serial layout pass: finds the strings of the object's unallocated
// merged string sections (the debug strings) and their hashes, so that the
// merging in order only inserts them.  Touches only the object; the caller
// holds its file.
void prescan_merged_strings(Relobj* object);

// The merged data for a group of SHF_MERGE inputs, or null when such inputs
// are never merged (an entry size of 0, a string character other than 1, 2
// or 4 bytes).
Output_merge_base* make_merge_data(bool strings, uint64_t entsize, uint64_t addralign);

}  // namespace vantor

#endif
