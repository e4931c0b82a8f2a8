// Compressed debug sections: reading both header forms and compressing a
// section's finished bytes for output.
#ifndef VANTOR_COMPRESSED_H
#define VANTOR_COMPRESSED_H

#include <cstdint>
#include <string>
#include <vector>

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
bool inflate_all_streams(const unsigned char* in, uint64_t in_size, unsigned char* out,
                         uint64_t out_size);

// The largest uncompressed size that `compressed_size` bytes of zlib data can
// stand for.  A header that claims more lies, and no buffer of its size is
// ever allocated.
uint64_t max_uncompressed_size(uint64_t compressed_size);

enum class Compression_form { gabi, legacy };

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

}  // namespace vantor

#endif
