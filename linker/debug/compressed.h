// Compressed debug sections: reading both header forms and compressing a
// section's finished bytes for output.
#ifndef VANTOR_COMPRESSED_H
#define VANTOR_COMPRESSED_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "elf/compressed.h"
#include "output.h"

namespace vantor {

// The size after a "ZLIB" tag (8 bytes, big-endian), or all bits set when the
// contents are shorter than 12 bytes or carry no such tag.
uint64_t read_zlib_header_size(const unsigned char* contents, uint64_t size);

// Fills the `out_size` bytes at `out` with the uncompressed contents of a
// compressed input section, in either header form.  False for an unknown
// header, a compression type other than zlib, a section shorter than its
// header, a corrupt or truncated stream, or data that does not fill the
// buffer exactly.
bool decompress_input_section(const unsigned char* contents, uint64_t size, unsigned char* out,
                              uint64_t out_size, int elfsize, bool big_endian, uint64_t flags);

// Inflates every zlib stream laid end to end in the input into consecutive
// parts of the output; true only when the output is filled exactly.
inline bool inflate_all_streams(const unsigned char* in, uint64_t in_size, unsigned char* out,
                                uint64_t out_size) {
  return elf::inflate_section(in, in_size, out, out_size, elf::Zlib_streams::all);
}

// The largest uncompressed size that `compressed_size` bytes of zlib data can
// stand for.  A header that claims more lies, and no buffer of its size is
// ever allocated.
uint64_t max_uncompressed_size(uint64_t compressed_size);

using elf::Compression_form;

// Whether --compress-debug-sections with this value compresses an output
// section of this name and flags (non-allocated ".debug*" sections only),
// and in which form.
bool compresses_output_section(const char* option, const char* name, uint64_t flags,
                               Compression_form* form);

// The header size of a form for a target of `elfsize` bits.
unsigned compression_header_size(Compression_form form, int elfsize);

// Compresses `n` bytes into `out`, header first.  The level is 1 for an
// optimisation level of 0 or less, else 9.  False when zlib fails; `out` is
// then empty.
bool compress_section_contents(const unsigned char* data, uint64_t n, Compression_form form,
                               int elfsize, bool big_endian, uint64_t addralign,
                               int optimize_level, std::vector<unsigned char>* out);

// ".debug_info" becomes ".zdebug_info".
std::string legacy_compressed_name(const std::string& name);

class Output_image_file;

// A debug section written compressed.  Its bytes are assembled in a buffer
// of its own: the section lies at offset 0 of that buffer while the layout
// gives its pieces their places, the section writer puts the linker-made
// data there and the relocation tasks copy and relocate the input sections
// there.  Once every object is relocated the layout compresses the buffer
// and places the result after the rest of the file.
class Output_compressed_section : public Output_section {
 public:
  Output_compressed_section(const char* name, uint32_t type, uint64_t flags,
                            Compression_form form);
  ~Output_compressed_section() override;
  Compression_form form() const { return form_; }
  // The name the section takes once compressed: ".zdebug_*" for the legacy
  // form, its own name otherwise.
  std::string compressed_name() const;

  // The buffer, made by write(); null before.
  Output_image_file* postprocessing_buffer() const { return buffer_.get(); }
  // Compresses the relocated buffer and fixes the section's size, flags
  // and name; a zlib failure leaves the section uncompressed, with a
  // warning.  The file offset is set by the caller afterwards.  (The
  // reduced debug sections, written the same way, reduce instead.)
  virtual void compress();
  // Copies the compressed bytes (or the buffer, when compression failed)
  // to the section's file offset.
  void write_compressed(Output_image_file* of) const;

 protected:
  // Makes the buffer and writes the linker-made data into it.
  void do_write(Output_image_file* of) override;

 protected:
  // The bytes written instead of the buffer once is_compressed_ is set.
  std::vector<unsigned char> compressed_;
  bool is_compressed_ = false;

 private:
  Compression_form form_;
  std::unique_ptr<Output_image_file> buffer_;
};

// Compresses the sections; in a threaded link several at a time, since
// nothing else runs once every object is relocated.
void compress_output_sections(const std::vector<Output_compressed_section*>& sections);

// The section as a compressed section, or null.
inline Output_compressed_section* as_compressed_section(Output_section* os) {
  // Only non-allocated sections are ever compressed; the cast is skipped
  // for the others.
  if ((os->flags() & elf::SHF_ALLOC) != 0) return nullptr;
  return dynamic_cast<Output_compressed_section*>(os);
}

// The buffer that a section's input pieces are written to instead of the
// output file, or null when they go to the file.
inline Output_image_file* postprocessing_buffer_of(Output_section* os) {
  Output_compressed_section* c = as_compressed_section(os);
  return c != nullptr ? c->postprocessing_buffer() : nullptr;
}

}  // namespace vantor

#endif
