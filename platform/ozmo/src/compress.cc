// Compressed debug sections (the ELF compression header and the legacy
// "ZLIB" form), and the debug-link section.
#include <zlib.h>

#include <cstring>
#include <string>

#include "elf/compressed.h"
#include "internal.h"
#include "support/alloc.h"
#include "support/filenames.h"

using namespace ozmo_impl;

namespace {

// Detects, writes, expands and converts the headers of compressed sections, and builds and reads
// the section that names a separate debug file with its checksum.
// ozmo_is_section_compressed_with_header is the common probe: the decompression setup and
// decompress_section both depend on what it reports. A section's size field carries meaning
// between calls, holding the plain size when a header is written and the stored size when one is
// probed, so several functions set it briefly and put it back. For the link section, creation
// fixes the size and the later fill must arrive at the same one.
bool elf64(const ozmo* ofile) {
  if (ofile->in->is_elf) return ofile->in->elfclass == 64;
  return strncmp(ofile->target_vec->name, "elf64", 5) == 0;
}

}  // namespace

// Gives 0 when the file is not being compressed. The gABI header's size depends on the output's
// ELF class; the legacy one has a single size.
int ozmo_get_compression_header_size(ozmo* ofile, ozmo_section* sec) {
  (void)sec;
  if (!(ofile->flags & OZMO_COMPRESS)) return 0;
  if (ofile->flags & OZMO_COMPRESS_GABI)
    return static_cast<int>(elf::compression_header_size(elf::Compression_form::gabi, elf64(ofile)));
  return elf::zlib_header_size;
}

void ozmo_update_compression_header(ozmo* ofile, unsigned char* contents, ozmo_section* sec) {
  if (!(ofile->flags & OZMO_COMPRESS)) return;
  bool big = ozmo_big_endian(ofile);
  // The plain size: the section's size before it was set to the compressed size.
  ozmo_size plain = sec->size;
  if (ofile->flags & OZMO_COMPRESS_GABI) {
    // The header stores the alignment as a byte count, so an align_log2 of 4 is written as 16.
    elf::put_chdr(contents, elf64(ofile), big, elf::Chdr{elf::ELFCOMPRESS_ZLIB, plain, uint64_t(1) << sec->align_log2});
    sec->elf.sh_flags |= elf::SHF_COMPRESSED;
  } else {
    elf::put_zlib_header(contents, plain);
  }
  sec->compress_status = COMPRESS_SECTION_DONE;
}

// On false only header_size has been set, to 0; the other two outputs must not be read. A file
// being written always gives false.
bool ozmo_is_section_compressed_with_header(ozmo* ofile, ozmo_section* sec, int* header_size,
                                            ozmo_size* uncompressed_size, unsigned* align_log2) {
  const unsigned char* p;
  uint64_t n;
  *header_size = 0;
  if (ofile->in->writing || !raw_section_bytes(ofile, sec, &p, &n) || !p) return false;
  ozmo_internal* in = ofile->in;
  if (sec->elf.sh_flags & elf::SHF_COMPRESSED) {
    elf::Chdr c;
    if (!elf::read_chdr(p, n, in->elfclass == 64, in->big, &c) || c.ch_type != elf::ELFCOMPRESS_ZLIB) return false;
    *header_size = static_cast<int>(elf::compression_header_size(elf::Compression_form::gabi, in->elfclass == 64));
    *uncompressed_size = c.ch_size;
    // Finds the smallest power of two that covers the alignment: 16 gives 4, while 0 and 1 give 0.
    // The limit of 63 keeps the shift within 64 bits.
    unsigned a = 0;
    while (a < 63 && (uint64_t(1) << a) < c.ch_addralign) ++a;
    *align_log2 = a;
    return true;
  }
  uint64_t u;
  // The legacy form has no section flag, so the name must match as well; plain data that happens
  // to start like the header is not enough. Its header carries no alignment, so the section's own
  // is reported.
  if (elf::read_zlib_header(p, n, &u) && strncmp(sec->name, ".zdebug", 7) == 0) {
    *header_size = elf::zlib_header_size;
    *uncompressed_size = u;
    *align_log2 = sec->align_log2;
    return true;
  }
  return false;
}

bool ozmo_is_section_compressed(ozmo* ofile, ozmo_section* sec) {
  int h;
  ozmo_size u;
  unsigned a;
  return ozmo_is_section_compressed_with_header(ofile, sec, &h, &u, &a);
}

bool ozmo_init_section_decompress_status(ozmo* ofile, ozmo_section* sec) {
  int h;
  ozmo_size u;
  unsigned a;
  // A second call changes nothing, which matters because size no longer holds the stored size
  // after the first.
  if (sec->compress_status != COMPRESS_SECTION_NONE) return true;
  if (!ozmo_is_section_compressed_with_header(ofile, sec, &h, &u, &a)) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  // The stored size must be saved before it is overwritten. A section of 400 stored bytes that
  // expands to 1000 ends with raw size 400 and size 1000.
  ozmo_set_section_raw_size(sec, sec->size);
  sec->size = u;
  sec->compress_status = (sec->elf.sh_flags & elf::SHF_COMPRESSED) ? DECOMPRESS_SECTION_GABI : DECOMPRESS_SECTION_ZLIB;
  sec->contents = nullptr;
  return true;
}

namespace ozmo_impl {

bool decompress_section(ozmo* ofile, ozmo_section* sec, const unsigned char* raw, uint64_t raw_size,
                        unsigned char** out, uint64_t* outsize) {
  int h;
  ozmo_size u;
  unsigned a;
  // Header of the stored bytes.
  ozmo_size saved_size = sec->size, saved_raw = ozmo_section_raw_size(sec);
  // The section may already show its plain size, but the probe needs the stored one. Both fields
  // are lent for the call and restored before any return.
  sec->size = raw_size;
  ozmo_set_section_raw_size(sec, 0);
  bool compressed = ozmo_is_section_compressed_with_header(ofile, sec, &h, &u, &a);
  sec->size = saved_size;
  ozmo_set_section_raw_size(sec, saved_raw);
  if (!compressed) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  // A claimed size far beyond what zlib can give back is corrupt.
  if (u > (raw_size - static_cast<uint64_t>(h)) * elf::max_inflate_ratio + 1024) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  // Allocates at least one byte, even for a plain size of 0. On success the buffer passes to the
  // caller; on failure it is freed here and the outputs stay unset.
  unsigned char* buf = static_cast<unsigned char*>(xmalloc(static_cast<size_t>(u ? u : 1)));
  // One stream: whatever follows it is not read.
  if (!elf::inflate_section(raw + h, raw_size - static_cast<uint64_t>(h), buf, u, elf::Zlib_streams::first)) {
    free(buf);
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  *out = buf;
  *outsize = u;
  return true;
}

// Needs OZMO_COMPRESS set on the file, since ozmo_update_compression_header otherwise returns
// without filling in the header.
bool compress_section_contents(ozmo* ofile, ozmo_section* sec, const unsigned char* plain, uint64_t size,
                               std::vector<unsigned char>* out) {
  bool gabi = (ofile->flags & OZMO_COMPRESS_GABI) != 0;
  unsigned hs = gabi ? elf::compression_header_size(elf::Compression_form::gabi, elf64(ofile)) : elf::zlib_header_size;
  if (!elf::deflate_section(plain, size, Z_DEFAULT_COMPRESSION, hs, compressBound(static_cast<uLong>(size)), out))
    return false;
  // Header included, the result must be smaller than the input: 100 plain bytes that become 24 +
  // 80 = 104 are not worth storing. This case sets no error.
  if (out->size() >= size) return false;
  ozmo_size saved = sec->size;
  // The header writer takes the plain size from the section and also marks it as compressed. Only
  // the header bytes are wanted here, so size, flags and status are all put back.
  sec->size = size;
  uint64_t saved_flags = sec->elf.sh_flags;
  ozmo_compress_status saved_status = sec->compress_status;
  ozmo_update_compression_header(ofile, out->data(), sec);
  sec->elf.sh_flags = saved_flags;
  sec->compress_status = saved_status;
  sec->size = saved;
  return true;
}

}  // namespace ozmo_impl

namespace {
// A section stored in the gABI form whose ELF class changes on the way out:
// the compression header grows or shrinks.
bool header_changes(ozmo* in_file, ozmo_section* isec, ozmo* out_file, int* in_size, int* out_size) {
  if (!in_file->in->is_elf || isec->compress_status != COMPRESS_SECTION_NONE ||
      !(isec->elf.sh_flags & elf::SHF_COMPRESSED) || out_file->target_vec->flavour != ozmo_target_elf_flavour)
    return false;
  *in_size = in_file->in->elfclass == 64 ? 24 : 12;
  *out_size = elf64(out_file) ? 24 : 12;
  return *in_size != *out_size;
}
}  // namespace

// Going from a 64-bit to a 32-bit file, 500 bytes become 500 - 24 + 12 = 488. This must agree with
// the size ozmo_convert_section_contents produces.
ozmo_size ozmo_convert_section_size(ozmo* in_file, ozmo_section* isec, ozmo* out_file, ozmo_size size) {
  int a, b;
  if (!header_changes(in_file, isec, out_file, &a, &b) || size < static_cast<ozmo_size>(a)) return size;
  return size - static_cast<ozmo_size>(a) + static_cast<ozmo_size>(b);
}

// The buffer must come from malloc, because a conversion frees it and puts a new one in its place.
// When nothing changes, or on failure, the caller's buffer is left as it was.
bool ozmo_convert_section_contents(ozmo* in_file, ozmo_section* isec, ozmo* out_file, unsigned char** ptr,
                                   ozmo_size* ptr_size) {
  int a, b;
  if (!header_changes(in_file, isec, out_file, &a, &b)) return true;
  if (*ptr_size < static_cast<ozmo_size>(a)) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  bool ibig = in_file->in->big;
  // The header is read in the input's class and byte order and written in the output's; the
  // compressed stream after it is copied unchanged.
  elf::Chdr c = elf::File_records{a == 24, ibig}.chdr(*ptr);
  ozmo_size rest = *ptr_size - static_cast<ozmo_size>(a);
  unsigned char* out = static_cast<unsigned char*>(xmalloc(static_cast<size_t>(rest) + static_cast<size_t>(b)));
  bool obig = ozmo_big_endian(out_file);
  elf::put_chdr(out, b == 24, obig, c);
  memcpy(out + b, *ptr + a, static_cast<size_t>(rest));
  free(*ptr);
  *ptr = out;
  *ptr_size = rest + static_cast<ozmo_size>(b);
  return true;
}

// ------------------------------------------------------------ debug link
uint32_t ozmo_calc_zov_debuglink_crc(uint32_t crc, const unsigned char* buf, size_t len) {
  return static_cast<uint32_t>(crc32(crc, buf, static_cast<uInt>(len)));
}

ozmo_section* ozmo_create_zov_debuglink_section(ozmo* ofile, const char* filename) {
  if (!filename) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  if (ozmo_get_section_by_name(ofile, ".zov_debuglink")) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return nullptr;
  }
  const char* base = lbasename(filename);
  ozmo_section* sec = ozmo_make_section_with_flags(ofile, ".zov_debuglink", OZMO_SEC_HAS_CONTENTS | OZMO_SEC_READONLY | OZMO_SEC_DEBUGGING);
  if (!sec) return nullptr;
  // The base name and its terminator are padded to a multiple of 4, then 4 bytes of checksum
  // follow. "foo.debug" takes 10 bytes, padded to 12, for a total of 16.
  ozmo_size size = (strlen(base) + 1 + 3) & ~ozmo_size(3);
  size += 4;
  sec->size = size;
  sec->align_log2 = 2;
  sec->elf.sh_type = elf::SHT_PROGBITS;
  return sec;
}

// The checksum covers the whole named file, so that file must be in its final state before this
// call.
bool ozmo_fill_in_zov_debuglink_section(ozmo* ofile, ozmo_section* sec, const char* filename) {
  if (!sec || !filename) {
    ozmo_set_error(ozmo_error_invalid_operation);
    return false;
  }
  FILE* f = fopen(filename, "rb");
  if (!f) {
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  uint32_t crc = 0;
  unsigned char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) crc = ozmo_calc_zov_debuglink_crc(crc, buf, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
  // before the stream is closed.
  bool err = ferror(f) != 0;
  fclose(f);
  if (err) {
    ozmo_set_error(ozmo_error_system_call);
    return false;
  }
  const char* base = lbasename(filename);
  size_t crc_off = (strlen(base) + 1 + 3) & ~size_t(3);
  // The zero fill supplies the name's terminator and the padding.
  std::vector<unsigned char> contents(crc_off + 4, 0);
  memcpy(contents.data(), base, strlen(base));
  ozmo_put_32(ofile, crc, contents.data() + crc_off);
  // Fails if the section was created for a name whose padded length differs.
  if (sec->size != contents.size()) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  return ozmo_set_section_contents(ofile, sec, contents.data(), 0, contents.size());
}

// The caller frees the returned name. The checksum is set only when a name is returned.
char* ozmo_get_debug_link_info(ozmo* ofile, uint32_t* crc) {
  ozmo_section* sec = ozmo_get_section_by_name(ofile, ".zov_debuglink");
  if (!sec) return nullptr;
  unsigned char* data = nullptr;
  if (!ozmo_malloc_and_get_section(ofile, sec, &data)) return nullptr;
  if (!data) return nullptr;  // no contents
  size_t size = static_cast<size_t>(sec->size);
  size_t len = strnlen(reinterpret_cast<char*>(data), size);
  size_t crc_off = (len + 1 + 3) & ~size_t(3);
  // Also catches a name without a terminator: len then equals size, which leaves no room for the
  // checksum.
  if (len == 0 || crc_off + 4 > size) {
    free(data);
    return nullptr;
  }
  *crc = static_cast<uint32_t>(ozmo_get_32(ofile, data + crc_off));
  char* name = static_cast<char*>(xmemdup(data, len, len + 1));
  name[len] = 0;
  free(data);
  return name;
}
