// Section passes on their own: compressed sections, merge maps and merged
// data, relocation tracking.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "compressed.h"
#include "elf/byteorder.h"
#include "elf/elf.h"

namespace {

using vantor::Compression_form;

std::vector<unsigned char> sample(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
  return v;
}

std::vector<unsigned char> zlib_stream(const std::vector<unsigned char>& data) {
  uLongf n = compressBound(data.size());
  std::vector<unsigned char> out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), data.size(), 6), Z_OK);
  out.resize(n);
  return out;
}

TEST(Compressed, HeadersOfEveryFormRoundTrip) {
  struct Row {
    Compression_form form;
    int elfsize;
    bool big;
    std::vector<unsigned char> header;  // expected header for 300 bytes, alignment 4
  };
  const Row rows[] = {
      {Compression_form::gabi, 32, false, {1, 0, 0, 0, 0x2c, 1, 0, 0, 4, 0, 0, 0}},
      {Compression_form::gabi, 32, true, {0, 0, 0, 1, 0, 0, 1, 0x2c, 0, 0, 0, 4}},
      {Compression_form::gabi, 64, true, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x2c,
                                          0, 0, 0, 0, 0, 0, 0, 4}},
      {Compression_form::legacy, 32, false, {'Z', 'L', 'I', 'B', 0, 0, 0, 0, 0, 0, 1, 0x2c}},
  };
  std::vector<unsigned char> data = sample(300);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.header.size() * 100 + row.elfsize + row.big);
    std::vector<unsigned char> out;
    ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(), row.form,
                                                  row.elfsize, row.big, 4, 0, &out));
    ASSERT_GT(out.size(), row.header.size());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + row.header.size()),
              row.header);
    uint64_t flags = row.form == Compression_form::gabi ? uint64_t{elf::SHF_COMPRESSED} : 0;
    std::vector<unsigned char> back(data.size());
    EXPECT_TRUE(vantor::decompress_input_section(out.data(), out.size(), back.data(),
                                                 back.size(), row.elfsize, row.big, flags));
    EXPECT_EQ(back, data);
  }
  EXPECT_EQ(vantor::legacy_compressed_name(".debug_line"), ".zdebug_line");
}

TEST(Compressed, LevelFollowsOptimisation) {
  std::vector<unsigned char> data = sample(20000);
  std::vector<unsigned char> fast, best;
  ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(),
                                                Compression_form::gabi, 32, false, 1, 0, &fast));
  ASSERT_TRUE(vantor::compress_section_contents(data.data(), data.size(),
                                                Compression_form::gabi, 32, false, 1, 1, &best));
  // The zlib header's level bits: 0 for the fastest level, 3 for the best.
  EXPECT_EQ(fast[12 + 1] >> 6, 0);
  EXPECT_EQ(best[12 + 1] >> 6, 3);
}

TEST(Compressed, StreamsAndRefusals) {
  std::vector<unsigned char> a = sample(1000), b = sample(77);
  std::vector<unsigned char> both = zlib_stream(a), second = zlib_stream(b);
  both.insert(both.end(), second.begin(), second.end());
  std::vector<unsigned char> want = a;
  want.insert(want.end(), b.begin(), b.end());
  std::vector<unsigned char> out(want.size());
  EXPECT_TRUE(vantor::inflate_all_streams(both.data(), both.size(), out.data(), out.size()));
  EXPECT_EQ(out, want);
  // Fewer bytes than recorded, more than recorded, a truncated stream.
  std::vector<unsigned char> big(want.size() + 1), small(want.size() - 1);
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size(), big.data(), big.size()));
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size(), small.data(), small.size()));
  EXPECT_FALSE(vantor::inflate_all_streams(both.data(), both.size() - 3, out.data(), out.size()));

  // Headers: a zstd type, a section shorter than its header, no tag.
  std::vector<unsigned char> gabi(12, 0);
  elf::Little::w32(gabi.data(), elf::ELFCOMPRESS_ZSTD);
  std::vector<unsigned char> stream = zlib_stream(a);
  gabi.insert(gabi.end(), stream.begin(), stream.end());
  std::vector<unsigned char> buf(a.size());
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                                32, false, elf::SHF_COMPRESSED));
  elf::Little::w32(gabi.data(), elf::ELFCOMPRESS_ZLIB);
  EXPECT_TRUE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                               32, false, elf::SHF_COMPRESSED));
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), 20, buf.data(), buf.size(), 64,
                                                false, elf::SHF_COMPRESSED));
  EXPECT_FALSE(vantor::decompress_input_section(gabi.data(), gabi.size(), buf.data(), buf.size(),
                                                32, false, 0));
  EXPECT_EQ(vantor::read_zlib_header_size(reinterpret_cast<const unsigned char*>("ZLIB1234"), 8),
            ~uint64_t{0});
  EXPECT_LT(vantor::max_uncompressed_size(100), uint64_t{200000});
}

}  // namespace
