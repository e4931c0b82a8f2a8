// The exception-frame section built from every input .eh_frame, and the
// header with its sorted lookup table.
#ifndef VANTOR_EHFRAME_H
#define VANTOR_EHFRAME_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "output.h"

namespace vantor {

class Relobj;
class Eh_frame_hdr;

enum Eh_input_result {
  EH_INPUT_EMPTY = 0,
  EH_INPUT_UNRECOGNIZED = 1,
  EH_INPUT_MERGED = 2,
  EH_INPUT_TERMINATOR_ONLY = 3,
};

// One frame description entry: the bytes from pc begin to the entry's end.
class Fde {
 public:
  Fde(Relobj* object, unsigned shndx, uint64_t input_offset, std::vector<unsigned char> contents)
      : object_(object), shndx_(shndx), input_offset_(input_offset),
        contents_(std::move(contents)) {}
  // An entry the link makes for code of its own (a PLT) in `frame`: its pc
  // begin (pc-relative, 4 bytes) and range are the code's, known when written.
  Fde(const Output_data* frame, const Output_data* code, std::vector<unsigned char> contents)
      : object_(nullptr), shndx_(0), input_offset_(0), contents_(std::move(contents)),
        frame_(frame), code_(code) {}
  Relobj* object() const { return object_; }
  unsigned shndx() const { return shndx_; }
  uint64_t input_offset() const { return input_offset_; }
  uint64_t padded_size(uint64_t align) const;
  // Writes the entry at `offset` of the view; the offset behind it.
  template <int size, bool big>
  uint64_t write(unsigned char* view, uint64_t output_offset, uint64_t offset, uint64_t align,
                 uint64_t cie_offset, unsigned char encoding, Eh_frame_hdr* hdr) const;

 private:
  Relobj* object_;
  unsigned shndx_;
  uint64_t input_offset_;
  std::vector<unsigned char> contents_;
  const Output_data* frame_ = nullptr;
  const Output_data* code_ = nullptr;
};

// One common information entry: the bytes from the version byte on.
class Cie {
 public:
  Cie(Relobj* object, unsigned shndx, uint64_t input_offset, unsigned char fde_encoding,
      std::string personality, std::vector<unsigned char> contents)
      : object_(object), shndx_(shndx), input_offset_(input_offset),
        fde_encoding_(fde_encoding), personality_(std::move(personality)),
        contents_(std::move(contents)) {}
  Cie(const Cie& other);
  Cie& operator=(const Cie&) = delete;

  bool operator==(const Cie& o) const {
    return personality_ == o.personality_ && contents_ == o.contents_;
  }
  bool operator<(const Cie& o) const {
    if (personality_ != o.personality_) return personality_ < o.personality_;
    return contents_ < o.contents_;
  }
  unsigned char fde_encoding() const { return fde_encoding_; }
  void add_fde(Fde* fde) const { fdes_.emplace_back(fde); }
  std::vector<std::unique_ptr<Fde>> take_fdes() {
    std::vector<std::unique_ptr<Fde>> out;
    out.swap(fdes_);
    return out;
  }
  void give_fdes(std::vector<std::unique_ptr<Fde>> fdes) const {
    vantor_assert(fdes_.empty());
    fdes_ = std::move(fdes);
  }
  // Detaches and deletes the FDEs read from one input section.
  void remove_fdes_of(const Relobj* object, unsigned shndx) const;
  size_t fde_count() const { return fdes_.size(); }
  uint64_t assign_output_offsets(class Eh_frame* owner, uint64_t offset, uint64_t align) const;
  template <int size, bool big>
  uint64_t write(unsigned char* view, uint64_t output_offset, uint64_t offset, uint64_t align,
                 Eh_frame_hdr* hdr) const;

 private:
  Relobj* object_;
  unsigned shndx_;
  uint64_t input_offset_;
  unsigned char fde_encoding_;
  std::string personality_;
  std::vector<unsigned char> contents_;
  // The set keeps its CIEs const; their FDE lists still grow.
  mutable std::vector<std::unique_ptr<Fde>> fdes_;
};

class Eh_frame : public Output_section_data {
 public:
  Eh_frame(int elfsize, bool big_endian);
  void attach_header(Eh_frame_hdr* hdr) { hdr_ = hdr; }
  Eh_frame_hdr* header() const { return hdr_; }
  // `symbols` is the object's whole symbol table, `names` its string table.
  template <int size, bool big>
  Eh_input_result read_input_section(Relobj* object, const unsigned char* symbols,
                                     uint64_t symbols_size, const unsigned char* names,
                                     uint64_t names_size, unsigned shndx, unsigned reloc_shndx,
                                     unsigned reloc_type);
  size_t count_fdes() const;
  // A CIE and FDE (each from the byte after its length and id) for code the
  // link makes; the FDE's pc begin and range are filled from `code`.
  void add_generated(std::vector<unsigned char> cie, std::vector<unsigned char> fde,
                     const Output_data* code);
  // Where this data starts in its output section.
  void set_offset_in_section(uint64_t offset) { offset_in_section_ = offset; }
  uint64_t offset_in_section() const { return offset_in_section_; }

 protected:
  void set_final_data_size() override;
  void do_write(Output_image_file* of) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  bool do_output_offset(Relobj* object, unsigned shndx, int64_t offset,
                        int64_t* out) const override;
  uint64_t do_merge_map_base_address() const override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  template <int size, bool big>
  class Reader;
  template <int size, bool big>
  void write_entries(unsigned char* view);

  int elfsize_;
  bool big_endian_;
  Eh_frame_hdr* hdr_ = nullptr;
  std::set<Cie> mergeable_;
  std::vector<std::unique_ptr<Cie>> unmergeable_;
  bool mappings_done_ = false;
  uint64_t final_size_ = 0;
  uint64_t offset_in_section_ = 0;
};

// .eh_frame_hdr: a pointer to .eh_frame and, when every input was merged,
// a table of (function start, FDE) pairs sorted by function start.
class Eh_frame_hdr : public Output_section_data {
 public:
  Eh_frame_hdr(Output_section* eh_frame_section, const Eh_frame* eh_frame, int elfsize,
               bool big_endian);
  void mark_unrecognized_input() { unrecognized_ = true; }
  bool unrecognized_input() const { return unrecognized_; }
  void note_fde(uint64_t offset, unsigned char encoding) { fdes_.push_back({offset, encoding}); }
  // The base of data-relative pointers, for targets that have one.
  void set_datarel_base(uint64_t base) { datarel_base_ = base; }
  // The header for `.eh_frame` bytes at the address, written at `out`.
  void build(uint64_t eh_frame_address, const unsigned char* eh_frame, uint64_t eh_frame_size,
             uint64_t header_address, unsigned char* out) const;

 protected:
  void set_final_data_size() override;
  void do_write(Output_image_file* of) override;
  void do_print_to_mapfile(Map_file_writer* writer) const override;

 private:
  template <int size, bool big>
  void sized_build(uint64_t eh_frame_address, const unsigned char* eh_frame,
                   uint64_t eh_frame_size, uint64_t header_address, unsigned char* out) const;
  struct Fde_record {
    uint64_t offset;
    unsigned char encoding;
  };
  const Eh_frame* eh_frame_;
  int elfsize_;
  bool big_endian_;
  std::vector<Fde_record> fdes_;
  bool unrecognized_ = false;
  uint64_t datarel_base_ = 0;
};

// The FDEs of an output's .eh_frame as written there (an incremental link
// lays each input's entries out whole, one input after another): the code
// address each describes, the offset of the CIE it uses and where it ends,
// in the order of their code addresses.  The walk stops at an entry that
// does not fit; zero words between entries are passed.  `entries_end` is
// where the last entry the walk knew ends (0 for none).
struct Written_fde {
  uint64_t pc;
  uint64_t cie;
  uint64_t end;
};
template <int size, bool big>
std::vector<Written_fde> list_written_fdes(const unsigned char* bytes, uint64_t length,
                                           uint64_t address, uint64_t* entries_end);

// `length` bytes (at least 8) that no FDE uses, as one CIE: readers pass
// over it where zeros would end the entries.
template <bool big>
void write_unused_cie(unsigned char* p, uint64_t length);

}  // namespace vantor

#endif
