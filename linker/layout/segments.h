// Program segments: the PT_LOAD and other segments of an executable or
// shared object, each a list of output data laid out in address order.
#ifndef VANTOR_SEGMENTS_H
#define VANTOR_SEGMENTS_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "vantor.h"

namespace vantor {

class Output_data;
class Output_section;

class Program_segment {
 public:
  Program_segment(uint32_t type, uint32_t flags) : type_(type), flags_(flags) {}

  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }
  void update_flags(uint32_t flags) { flags_ |= flags; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  uint64_t vaddr() const { return vaddr_; }
  uint64_t paddr() const { return paddr_; }
  uint64_t memsz() const { return memsz_; }
  uint64_t filesz() const { return filesz_; }
  uint64_t offset() const { return offset_; }
  void set_memsz(uint64_t m) { memsz_ = m; }
  // A load segment a script laid out: its file offset and sizes.
  void set_file_layout(uint64_t offset, uint64_t filesz, uint64_t memsz) {
    offset_ = offset;
    filesz_ = filesz;
    memsz_ = memsz;
  }
  uint64_t min_p_align() const { return min_p_align_; }
  void set_min_p_align(uint64_t a) {
    if (a > min_p_align_) min_p_align_ = a;
  }
  bool are_addresses_set() const { return addresses_set_; }
  void set_addresses(uint64_t vaddr, uint64_t paddr) {
    vaddr_ = vaddr;
    paddr_ = paddr;
    addresses_set_ = true;
  }

  // Adds an allocated section after the others (SHT_NOBITS last).
  void add_output_section_to_load(Output_section* os);
  // Adds a section to a non-load segment, which only spans it.
  void add_output_section_to_nonload(Output_section* os);
  // A section a script placed: after the others, in the one list whatever
  // its type, since the script gave every address already.
  void append_script_section(Output_section* os);
  // The section with the lowest load address, or null.
  Output_section* lowest_lma_section() const;
  // Puts data at the front (headers, a zero fill).
  void add_initial_output_data(Output_data* data);

  size_t output_section_count() const;
  bool has_file_data() const;
  Output_section* first_section() const;
  // The largest alignment of the segment's data.
  uint64_t maximum_alignment() const;
  const std::vector<Output_data*>& data() const { return data_; }
  const std::vector<Output_data*>& bss() const { return bss_; }

  // Whether the first section of the segment (TLS NOBITS aside) is a
  // read-only-after-relocation one.
  bool starts_with_relro_section() const;

  // With -z relro, a segment that opens with RELRO sections starts where
  // those sections end on a page boundary; padding before the section
  // that closes the RELRO area (or, without one, the increase) makes up
  // the alignment of the end.
  struct Relro_request {
    uint64_t page_size;
    uint64_t increase;  // in/out: extra bytes the RELRO segment spans
    bool has_relro;     // out
  };
  // Lays the segment's data out from the address and offset, advancing
  // *offset past the file bytes and numbering sections from *shndx; returns
  // the address after the segment.
  uint64_t set_section_addresses(uint64_t address, uint64_t* offset, unsigned* shndx,
                                 Relro_request* relro = nullptr);
  // Takes offset and sizes from the data it spans (non-load segments),
  // the RELRO segment growing by `increase`.
  void set_offset(uint64_t increase = 0);
  // Sets the TLS offsets of the sections of a PT_TLS segment.
  void set_tls_offsets();

  template <int size, bool big>
  void write_header(unsigned char* p) const;

 private:
  uint32_t type_;
  uint32_t flags_;
  uint64_t vaddr_ = 0;
  uint64_t paddr_ = 0;
  uint64_t memsz_ = 0;
  uint64_t filesz_ = 0;
  uint64_t offset_ = 0;
  uint64_t min_p_align_ = 0;
  bool addresses_set_ = false;
  std::vector<Output_data*> data_;
  std::vector<Output_data*> bss_;
};

}  // namespace vantor

#endif
