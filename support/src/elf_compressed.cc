// Compressed sections: both header forms and the zlib streams.
#include "elf/compressed.h"

#include <zlib.h>

#include <cstring>

#include "elf/byteorder.h"

namespace elf {

bool read_chdr(const unsigned char* p, uint64_t n, bool is64, bool big, Chdr* c) {
  // The size is checked before any field is read, and on failure *c is left untouched.
  if (n < compression_header_size(Compression_form::gabi, is64)) return false;
  *c = File_records{is64, big}.chdr(p);
  return true;
}

void put_chdr(unsigned char* p, bool is64, bool big, const Chdr& c) {
  with_records(is64, big, [&](auto r) { r.put_chdr(p, c); });
}

bool read_zlib_header(const unsigned char* p, uint64_t n, uint64_t* size) {
  // The legacy header is the four letters followed by the uncompressed size in 8 big-endian bytes,
  // whatever the byte order of the ELF file.
  if (p == nullptr || n < zlib_header_size || memcmp(p, "ZLIB", 4) != 0) return false;
  *size = Big::r64(p + 4);
  return true;
}

void put_zlib_header(unsigned char* p, uint64_t size) {
  memcpy(p, "ZLIB", 4);
  Big::w64(p + 4, size);
}

void put_compression_header(unsigned char* p, Compression_form form, bool is64, bool big,
                            uint64_t size, uint64_t addralign) {
  // The legacy form has no alignment field, so addralign is dropped there.
  if (form == Compression_form::legacy)
    put_zlib_header(p, size);
  else
    put_chdr(p, is64, big, Chdr{ELFCOMPRESS_ZLIB, size, addralign});
}

bool deflate_section(const unsigned char* in, uint64_t n, int level, uint64_t header,
                     uint64_t room, std::vector<unsigned char>* out) {
  // The header bytes stay zero for the caller to fill. `room` caps the compressed data: if it does
  // not fit, the call fails and out is left empty.
  out->assign(header + room, 0);
  uLongf produced = room;
  if (compress2(out->data() + header, &produced, in, n, level) != Z_OK) {
    out->clear();
    return false;
  }
  out->resize(header + produced);
  return true;
}

bool inflate_section(const unsigned char* in, uint64_t in_size, unsigned char* out,
                     uint64_t out_size, Zlib_streams streams) {
  // One call of inflate takes at most 4 GiB on either side.
  if (in_size > UINT32_MAX || out_size > UINT32_MAX) return false;
  z_stream z{};
  z.next_in = const_cast<unsigned char*>(in);
  z.avail_in = static_cast<uInt>(in_size);
  // In this mode one stream must produce exactly out_size bytes, and input after its end is
  // ignored.
  if (streams == Zlib_streams::first) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(out_size);
    if (inflateInit(&z) != Z_OK) return false;
    int rc = inflate(&z, Z_FINISH);
    bool ok = rc == Z_STREAM_END && z.total_out == out_size;
    inflateEnd(&z);
    return ok;
  }
  int rc = inflateInit(&z);
  uint64_t filled = 0;
  // Here streams follow one another and each writes where the last one stopped: outputs of 100 and
  // 50 bytes need an out_size of 150. The reset keeps the input position for the next stream.
  while (z.avail_in > 0) {
    if (rc != Z_OK) break;
    z.next_out = out + filled;
    z.avail_out = static_cast<uInt>(out_size - filled);
    rc = inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) break;
    filled = out_size - z.avail_out;
    rc = inflateReset(&z);
  }
  // Empty input skips the loop and succeeds only if out_size is zero.
  bool whole = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END);
  if (inflateEnd(&z) != Z_OK) return false;
  return whole && filled == out_size;
}

}  // namespace elf
