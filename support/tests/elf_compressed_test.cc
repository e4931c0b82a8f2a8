// Compressed sections: both header forms written and read back around a
// zlib stream, and the damaged headers and streams every reader refuses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "elf/byteorder.h"
#include "elf/compressed.h"

namespace {

using elf::Compression_form;
using elf::Zlib_streams;

// Checks section compression by writing sections and reading them back, then by feeding the
// readers damaged input. The patterned bytes made here pass through deflate_section, which leaves
// room at the front that put_compression_header fills. read_header and inflate_section then undo
// the two halves separately, so a fault in either shows by itself. The pattern depends on the
// index alone, so a shorter sample is a prefix of a longer one. It repeats enough to compress
// well, while the i / 300 term shifts it slowly along the data.
std::vector<unsigned char> sample(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7) % 251 + (i / 300));
  return v;
}

// Reads the header of either form back: its size and the size it claims.
bool read_header(const std::vector<unsigned char>& s, Compression_form form, bool is64, bool big,
                 unsigned* header, uint64_t* size, uint64_t* align) {
  *header = elf::compression_header_size(form, is64);
  // The legacy header has no alignment field, so 0 stands in for it and the caller checks
  // alignment for the gabi form alone.
  if (form == Compression_form::legacy) {
    *align = 0;
    return elf::read_zlib_header(s.data(), s.size(), size);
  }
  elf::Chdr c;
  // read_chdr fills in the fields without judging the compression type, so the type is tested
  // here.
  if (!elf::read_chdr(s.data(), s.size(), is64, big, &c) || c.ch_type != elf::ELFCOMPRESS_ZLIB) return false;
  *size = c.ch_size;
  *align = c.ch_addralign;
  return true;
}

TEST(ElfCompressed, BothFormsRoundTripAndTheirHeadersSitWhereTheFileSays) {
  const std::vector<unsigned char> data = sample(5000);
  struct Row {
    Compression_form form;
    bool is64, big;
    unsigned header;
    // All rows describe 5000 bytes, 0x1388: the gabi rows store 0x88, 0x13 or the reverse by byte
    // order. The legacy rows store the size big-endian although their big flag is false, and keep
    // 12 bytes for either word size.
    std::vector<unsigned char> head;  // the header's bytes before the stream
  } rows[] = {
      {Compression_form::gabi, false, false, 12, {1, 0, 0, 0, 0x88, 0x13, 0, 0, 8, 0, 0, 0}},
      {Compression_form::gabi, false, true, 12, {0, 0, 0, 1, 0, 0, 0x13, 0x88, 0, 0, 0, 8}},
      {Compression_form::gabi, true, false, 24,
       {1, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}},
      {Compression_form::gabi, true, true, 24,
       {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x13, 0x88, 0, 0, 0, 0, 0, 0, 0, 8}},
      {Compression_form::legacy, false, false, 12, {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0x13, 0x88}},
      {Compression_form::legacy, true, false, 12, {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 0x13, 0x88}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.form == Compression_form::gabi ? "gabi" : "legacy") << " 64=" << r.is64
                                    << " big=" << r.big);
    std::vector<unsigned char> s;
    // The vector comes back with r.header bytes reserved before the stream. The header must be
    // written next, since the comparison below reads those bytes.
    ASSERT_TRUE(elf::deflate_section(data.data(), data.size(), 9, r.header, data.size() + 64, &s));
    elf::put_compression_header(s.data(), r.form, r.is64, r.big, data.size(), 8);
    EXPECT_EQ(std::vector<unsigned char>(s.begin(), s.begin() + r.header), r.head);
    unsigned header;
    uint64_t size, align;
    ASSERT_TRUE(read_header(s, r.form, r.is64, r.big, &header, &size, &align));
    EXPECT_EQ(header, r.header);
    ASSERT_EQ(size, data.size());
    if (r.form == Compression_form::gabi) EXPECT_EQ(align, 8u);
    // The stream alone is zlib's own: zlib reads it back unaided.
    std::vector<unsigned char> plain(data.size());
    // uncompress takes the room available through n and writes the length produced back into it.
    uLongf n = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &n, s.data() + header, s.size() - header), Z_OK);
    EXPECT_EQ(plain, data);
    for (Zlib_streams mode : {Zlib_streams::all, Zlib_streams::first}) {
      // The 0xee fill keeps bytes that inflate_section leaves unwritten from passing as zeroed
      // output.
      std::vector<unsigned char> back(size, 0xee);
      EXPECT_TRUE(elf::inflate_section(s.data() + header, s.size() - header, back.data(), back.size(), mode));
      EXPECT_EQ(back, data);
    }
  }
}

TEST(ElfCompressed, DamagedHeadersAndStreamsAreRefused) {
  const std::vector<unsigned char> data = sample(3000);
  std::vector<unsigned char> s;
  ASSERT_TRUE(elf::deflate_section(data.data(), data.size(), 6, 24, data.size() + 64, &s));
  elf::put_compression_header(s.data(), Compression_form::gabi, true, false, data.size(), 1);
  elf::Chdr c;
  uint64_t size;
  // Headers cut short, or without the tag.
  EXPECT_FALSE(elf::read_chdr(s.data(), 23, true, false, &c));
  // A 32-bit header takes 12 bytes, so 11 fail and 12 pass, even though these bytes were written
  // as a 64-bit header.
  EXPECT_FALSE(elf::read_chdr(s.data(), 11, false, false, &c));
  EXPECT_TRUE(elf::read_chdr(s.data(), 12, false, false, &c));
  // The eight bytes after the tag are a big-endian size, here 1 * 256 + 0 = 256. The thirteenth
  // byte already belongs to the stream, so a length of 12 is just enough.
  const unsigned char legacy[] = {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 1, 0, 0x78};
  EXPECT_FALSE(elf::read_zlib_header(legacy, 11, &size));
  EXPECT_TRUE(elf::read_zlib_header(legacy, 12, &size));
  EXPECT_EQ(size, 256u);
  const unsigned char wrong_tag[] = {'Z', 'L', 'I', 'X', 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_FALSE(elf::read_zlib_header(wrong_tag, sizeof wrong_tag, &size));
  // A null pointer must be refused even when the length beside it would be enough for a header.
  EXPECT_FALSE(elf::read_zlib_header(nullptr, 100, &size));

  const unsigned char* z = s.data() + 24;
  uint64_t zn = s.size() - 24;
  std::vector<unsigned char> out(data.size());
  for (Zlib_streams mode : {Zlib_streams::all, Zlib_streams::first}) {
    // A size that lies either way, a stream cut short, a damaged stream.
    std::vector<unsigned char> more(data.size() + 1), less(data.size() - 1);
    // The stream yields 3000 bytes: 3001 leave one unfilled and 2999 leave one without room. Both
    // are errors, so the claimed size has to match exactly.
    EXPECT_FALSE(elf::inflate_section(z, zn, more.data(), more.size(), mode));
    EXPECT_FALSE(elf::inflate_section(z, zn, less.data(), less.size(), mode));
    // A zlib stream ends in a four-byte checksum, so dropping five bytes also cuts into the
    // compressed data.
    EXPECT_FALSE(elf::inflate_section(z, zn - 5, out.data(), out.size(), mode));
    std::vector<unsigned char> bad(z, z + zn);
    bad[zn / 2] ^= 0x55;
    bad[zn / 2 + 1] ^= 0xaa;
    EXPECT_FALSE(elf::inflate_section(bad.data(), zn, out.data(), out.size(), mode));
    // Sizes no single inflate call takes are refused before any is made.
    EXPECT_FALSE(elf::inflate_section(z, zn, out.data(), uint64_t{1} << 32, mode));
  }
}

TEST(ElfCompressed, StreamsLaidEndToEndAreReadAsTheModeSays) {
  const std::vector<unsigned char> a = sample(1000), b = sample(700);
  std::vector<unsigned char> sa, sb;
  // A header size of 0 gives a bare stream, which lets the two results be joined without a gap.
  ASSERT_TRUE(elf::deflate_section(a.data(), a.size(), 9, 0, 2000, &sa));
  ASSERT_TRUE(elf::deflate_section(b.data(), b.size(), 9, 0, 2000, &sb));
  std::vector<unsigned char> both = sa;
  both.insert(both.end(), sb.begin(), sb.end());
  std::vector<unsigned char> whole(a.size() + b.size()), first(a.size());
  EXPECT_TRUE(elf::inflate_section(both.data(), both.size(), whole.data(), whole.size(), Zlib_streams::all));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), whole.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), whole.begin() + a.size()));
  // The first stream alone: what follows it is not read, and it cannot
  // fill the room of both.
  EXPECT_FALSE(elf::inflate_section(both.data(), both.size(), whole.data(), whole.size(), Zlib_streams::first));
  EXPECT_TRUE(elf::inflate_section(both.data(), both.size(), first.data(), first.size(), Zlib_streams::first));
  EXPECT_EQ(first, a);
  // In this mode the second stream must be read too, and its 700 bytes find no room after the
  // first 1000.
  EXPECT_FALSE(elf::inflate_section(both.data(), both.size(), first.data(), first.size(), Zlib_streams::all));
}

TEST(ElfCompressed, TooLittleRoomForTheStreamFailsWithNothingKept) {
  const std::vector<unsigned char> data = sample(4000);
  // Starting with three bytes shows that a failed call empties the vector and does not merely
  // leave it untouched.
  std::vector<unsigned char> s = {1, 2, 3};
  EXPECT_FALSE(elf::deflate_section(data.data(), data.size(), 9, 12, 10, &s));
  EXPECT_TRUE(s.empty());
}

}  // namespace
