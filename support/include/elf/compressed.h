// Compressed sections: the two header forms (the ELF compression header,
// and the legacy "ZLIB" tag with the uncompressed size in eight big-endian
// bytes) and the zlib streams behind them.  Every reader and writer of
// compressed sections comes here.
#ifndef VELMOR_ELF_COMPRESSED_H
#define VELMOR_ELF_COMPRESSED_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"

namespace elf {

enum class Compression_form { gabi, legacy };

// The size of the legacy header.
constexpr unsigned zlib_header_size = 12;

// The most a deflate stream expands: a run coded as repeated 258-byte
// matches of 2 bits each.  A header that claims a size far beyond this
// ratio of the stored bytes lies.
constexpr uint64_t max_inflate_ratio = 1032;

inline unsigned compression_header_size(Compression_form form, bool is64) {
  if (form == Compression_form::legacy) return zlib_header_size;
  return is64 ? Sizes<64>::chdr : Sizes<32>::chdr;
}

// The ELF compression header of a class and byte order known at run time.
// read_chdr is false when the `n` bytes are shorter than the header.
bool read_chdr(const unsigned char* p, uint64_t n, bool is64, bool big, Chdr* c);
void put_chdr(unsigned char* p, bool is64, bool big, const Chdr& c);

// The legacy header: false when the `n` bytes are shorter than 12 or do not
// start with "ZLIB".
bool read_zlib_header(const unsigned char* p, uint64_t n, uint64_t* size);
void put_zlib_header(unsigned char* p, uint64_t size);

// Writes the header of either form for zlib data standing for `size`
// bytes; the alignment goes only into the ELF form.
void put_compression_header(unsigned char* p, Compression_form form, bool is64, bool big,
                            uint64_t size, uint64_t addralign);

// Deflates `n` bytes at `level` into `out`: `header` zero bytes of room for
// the header, then the zlib stream, with `room` bytes allowed for it.  False
// when zlib fails (the room too small among others); `out` is then empty.
bool deflate_section(const unsigned char* in, uint64_t n, int level, uint64_t header,
                     uint64_t room, std::vector<unsigned char>* out);

// Which zlib streams make a section's data: every stream laid end to end
// (each filling the next part of the output, the input used up), or the
// first one alone (whatever follows it is not read).
enum class Zlib_streams { all, first };

// Inflates the zlib data of a section into the `out_size` bytes at `out`;
// true only when they are filled exactly.  Either side larger than 4 GiB is
// refused.
bool inflate_section(const unsigned char* in, uint64_t in_size, unsigned char* out,
                     uint64_t out_size, Zlib_streams streams);

}  // namespace elf

#endif
