// Compressed debug sections.
#include "compressed.h"

#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "elf/byteorder.h"
#include "elf/compressed.h"
#include "elf/elf.h"
#include "options.h"
#include "outfile.h"
#include "parameters.h"
#include "target.h"
#include "threads.h"
#include "vantor.h"

namespace vantor {

// The local is read only when the header was recognised, since it is otherwise uninitialised. All
// bits set serves as the "no header" answer, so callers must test for it before using the result
// as a size.
uint64_t read_zlib_header_size(const unsigned char* contents, uint64_t size) {
  uint64_t uncompressed;
  return elf::read_zlib_header(contents, size, &uncompressed) ? uncompressed : ~uint64_t{0};
}

// The section flag alone selects the header form; the contents are not probed for the other one.
// Both branches only work out the header length, and the shared call at the end inflates what
// follows.
bool decompress_input_section(const unsigned char* contents, uint64_t size, unsigned char* out,
                              uint64_t out_size, int elfsize, bool big_endian, uint64_t flags) {
  if (contents == nullptr) return false;
  uint64_t header;
  if ((flags & elf::SHF_COMPRESSED) == 0) {
    uint64_t claimed;
    if (!elf::read_zlib_header(contents, size, &claimed)) return false;
    // The caller sized the buffer from this same header.
    vantor_assert(static_cast<uint32_t>(claimed) == static_cast<uint32_t>(out_size));
    header = elf::zlib_header_size;
  } else {
    if (elfsize != 32 && elfsize != 64) vantor_unreachable();
    elf::Chdr chdr;
    // A header must be read successfully before its length is subtracted from the size, otherwise
    // a short section would make the unsigned difference wrap.
    if (!elf::read_chdr(contents, size, elfsize == 64, big_endian, &chdr) ||
        chdr.ch_type != elf::ELFCOMPRESS_ZLIB)
      return false;
    header = elf::compression_header_size(Compression_form::gabi, elfsize == 64);
  }
  return inflate_all_streams(contents + header, size - header, out, out_size);
}

// Divides before multiplying, so a huge input saturates at the largest 64-bit value instead of
// wrapping to a small limit.
uint64_t max_uncompressed_size(uint64_t compressed_size) {
  // The stream's own header and trailer only lower the best ratio.
  if (compressed_size > UINT64_MAX / elf::max_inflate_ratio) return UINT64_MAX;
  return compressed_size * elf::max_inflate_ratio;
}

bool compresses_output_section(const char* option, const char* name, uint64_t flags,
                               Compression_form* form) {
  if (option == nullptr || strcmp(option, "none") == 0) return false;
  // Allocated sections are part of the program's memory image and must keep their plain bytes. On
  // any false return *form is left unset.
  if ((flags & elf::SHF_ALLOC) != 0 || strncmp(name, ".debug", 6) != 0) return false;
  *form = strcmp(option, "zlib-ovek") == 0 ? Compression_form::legacy : Compression_form::gabi;
  return true;
}

// The legacy header has one size for both target widths, so elfsize matters only for the other
// form.
unsigned compression_header_size(Compression_form form, int elfsize) {
  if (form == Compression_form::legacy) return elf::zlib_header_size;
  if (elfsize == 32 || elfsize == 64) return elf::compression_header_size(form, elfsize == 64);
  vantor_unreachable();
}

bool compress_section_contents(const unsigned char* data, uint64_t n, Compression_form form,
                               int elfsize, bool big_endian, uint64_t addralign,
                               int optimize_level, std::vector<unsigned char>* out) {
  unsigned header = compression_header_size(form, elfsize);
  int level = optimize_level <= 0 ? 1 : 9;
  // The allowance grows with the input because incompressible data can expand slightly: for n =
  // 10000 it is 10000 + 10 + 128 = 10138.
  if (!elf::deflate_section(data, n, level, header, n + n / 1000 + 128, out)) return false;
  // The header goes into the space reserved at the front of the buffer, and it records the
  // uncompressed size n, not the compressed one.
  elf::put_compression_header(out->data(), form, elfsize == 64, big_endian, n, addralign);
  return true;
}

std::string legacy_compressed_name(const std::string& name) {
  // The empty case is handled apart because substr(1) on an empty string throws.
  return ".z" + (name.empty() ? std::string() : name.substr(1));
}

// ---------------------------------------------------------------- output

Output_compressed_section::Output_compressed_section(const char* name, uint32_t type,
                                                     uint64_t flags, Compression_form form)
    : Output_section(name, type, flags), form_(form) {}

Output_compressed_section::~Output_compressed_section() = default;

std::string Output_compressed_section::compressed_name() const {
  return form_ == Compression_form::legacy ? legacy_compressed_name(name()) : name();
}

// Nothing reaches the real output file here. The contents are collected in memory, then compress
// shrinks them and write_compressed copies the result out.
void Output_compressed_section::do_write(Output_image_file*) {
  // The pieces were placed from offset 0: the buffer stands for the file.
  buffer_ = std::make_unique<Output_image_file>(data_size());
  Output_section::do_write(buffer_.get());
}

// Must run after do_write and may succeed only once, since success replaces the data size that
// describes the buffer.
void Output_compressed_section::compress() {
  vantor_assert(buffer_ != nullptr && !is_compressed_);
  uint64_t n = data_size();
  int elfsize = parameters->target().get_size();
  bool big = parameters->target().is_big_endian();
  if (!compress_section_contents(buffer_->image(), n, form_, elfsize, big, addralign(),
                                 static_cast<int>(parameters->options().optimize()),
                                 &compressed_)) {
    // After a zlib failure the size, name and flags are untouched, so write_compressed still emits
    // the plain bytes.
    link_warning(_("not compressing section data: zlib error"));
    return;
  }
  is_compressed_ = true;
  // The section's size changes here, so offsets that depend on it have to be settled afterwards.
  set_data_size(compressed_.size());
  if (form_ == Compression_form::gabi)
    set_flags(flags() | elf::SHF_COMPRESSED);
  else
    set_name(compressed_name());
}

void Output_compressed_section::write_compressed(Output_image_file* of) const {
  vantor_assert(buffer_ != nullptr);
  const unsigned char* bytes = is_compressed_ ? compressed_.data() : buffer_->image();
  // data_size() fits either source, because compress updates it only when the compressed bytes are
  // to be used.
  memcpy(of->get_output_view(offset(), data_size()), bytes, data_size());
}

void compress_output_sections(const std::vector<Output_compressed_section*>& sections) {
  // Compressing costs many times what reading the same bytes does: a
  // thread pays for itself on a small fraction of a link's input.
  constexpr uint64_t compression_cost = 16;
  // Two sections of 1000 and 500 bytes count as 1500 * 16 = 24000 units of work when the thread
  // count is chosen.
  uint64_t work = 0;
  for (const Output_compressed_section* s : sections) work += s->data_size() * compression_cost;
  int threads = step_thread_count(Thread_phase::final, sections.size(), work);
  // Each index compresses a different section into that section's own buffer, so the list must not
  // name a section twice.
  run_for_each_index(sections.size(), threads, [&](size_t i) { sections[i]->compress(); });
}

}  // namespace vantor
