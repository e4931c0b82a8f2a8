/*
 * Checks MD5, SHA-1 and a CRC-32 that takes the top bit first against known results, with the
 * input whole, in pieces, at odd addresses and, for the two digests, from a stream. A digest in
 * pieces needs a fixed order of calls: reset the state, update it with each piece, then finish,
 * which writes the result into the caller's buffer. The one-call functions must give the same
 * bytes as that sequence. Digests are turned into hex text before they are compared, so a failure
 * prints both values in a readable form.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "support/digest.h"

namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
};

// RFC 1321 appendix A.5 and FIPS 180-1 appendices A and B.
const std::vector<Vector>& vectors() {
  // Built once and kept, since one of the inputs is a million bytes long.
  static const std::vector<Vector> v = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
       "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
       "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f", "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  return v;
}

// The chunk sizes lie around one and two 64-byte blocks, so partly filled, exactly filled and
// overrun blocks all occur. The empty input never enters the update loop, so finish there follows
// reset directly.
TEST(Digest, PublishedVectorsWholeAndInChunks) {
  const size_t chunk_sizes[] = {1, 3, 63, 64, 65, 127, 128, 1000};
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.input.substr(0, 40));
    // Twenty bytes hold a SHA-1 digest; MD5 fills the first 16 of them.
    unsigned char out[20];
    EXPECT_EQ(hex(static_cast<unsigned char*>(md5_of_buffer(v.input.data(), v.input.size(), out)), 16), v.md5);
    EXPECT_EQ(hex(static_cast<unsigned char*>(sha1_of_buffer(v.input.data(), v.input.size(), out)), 20), v.sha1);
    for (size_t chunk : chunk_sizes) {
      for (size_t misalign : {0, 1, 3}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) + " misalign " + std::to_string(misalign));
        std::vector<unsigned char> buf(v.input.size() + misalign);
        memcpy(buf.data() + misalign, v.input.data(), v.input.size());
        const unsigned char* p = buf.data() + misalign;
        md5_digest_state m;
        sha1_digest_state s;
        md5_digest_reset(&m);
        sha1_digest_reset(&s);
        for (size_t off = 0; off < v.input.size(); off += chunk) {
          size_t n = std::min(chunk, v.input.size() - off);
          md5_digest_update(p + off, n, &m);
          sha1_digest_update(p + off, n, &s);
        }
        EXPECT_EQ(hex(static_cast<unsigned char*>(md5_digest_finish(&m, out)), 16), v.md5);
        EXPECT_EQ(hex(static_cast<unsigned char*>(sha1_digest_finish(&s, out)), 20), v.sha1);
      }
    }
  }
}

// Padding adds one marker byte and an 8-byte length: 55 + 9 = 64 fills a block exactly, while 56 +
// 9 = 65 spills into another. 119 and 120 are the same edge one block later.
TEST(Digest, PaddingBoundaries) {
  // 55 bytes pad into one final block, 56 into two; compare with chunked feeds.
  for (size_t len : {55, 56, 63, 64, 119, 120}) {
    std::string msg(len, 'x');
    unsigned char whole[20], parts[20];
    md5_of_buffer(msg.data(), len, whole);
    md5_digest_state m;
    md5_digest_reset(&m);
    for (char c : msg) md5_digest_update(&c, 1, &m);
    md5_digest_finish(&m, parts);
    EXPECT_EQ(hex(whole, 16), hex(parts, 16)) << len;
  }
  // The comparison above would pass if both ways of feeding shared a mistake, so one length at the
  // edge is also held to a fixed digest.
  unsigned char out[20];
  EXPECT_EQ(hex(static_cast<unsigned char*>(md5_of_buffer(std::string(56, 'a').data(), 56, out)), 16),
            "3b0c8ac703f828b04c6c197006d17218");
}

TEST(Digest, Streams) {
  harness::Temp_dir dir;
  std::string big(10000, 'a');
  // The pattern repeats every 26 bytes, which does not divide 64, so neighbouring blocks differ
  // and a swapped or repeated one changes the digest.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::string path = dir.write("f", big);
  unsigned char want[20], got[20];
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_EQ(md5_of_stream(f, got), 0);
  fclose(f);
  EXPECT_EQ(hex(got, 16), hex(static_cast<unsigned char*>(md5_of_buffer(big.data(), big.size(), want)), 16));
  f = fopen(path.c_str(), "rb");
  ASSERT_EQ(sha1_of_stream(f, got), 0);
  fclose(f);
  EXPECT_EQ(hex(got, 20), hex(static_cast<unsigned char*>(sha1_of_buffer(big.data(), big.size(), want)), 20));
  // A read error gives 1.
  f = fopen(dir.path().c_str(), "rb");
  // On Linux a folder can be opened for reading, but the read itself fails, which gives a real
  // stream error.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(md5_of_stream(f, got), 1);
  EXPECT_EQ(sha1_of_stream(f, got), 1);
  fclose(f);
}

// Straight after reset the state holds the standard starting words. MD5 writes each word low byte
// first, so 0x67452301 shows as 01234567; SHA-1 writes it high byte first.
TEST(Digest, ReadGivesTheChainingWords) {
  md5_digest_state m;
  md5_digest_reset(&m);
  unsigned char out[20];
  EXPECT_EQ(hex(static_cast<unsigned char*>(md5_digest_read(&m, out)), 16), "0123456789abcdeffedcba9876543210");
  sha1_digest_state s;
  sha1_digest_reset(&s);
  EXPECT_EQ(hex(static_cast<unsigned char*>(sha1_digest_read(&s, out)), 20),
            "67452301efcdab8998badcfe10325476c3d2e1f0");
}

// The caller passes the running value in and gets it back without a final inversion, which is what
// lets calls be chained. No bytes leave it unchanged, even with a null pointer.
TEST(Crc32, CheckValueChunksAndAlignment) {
  const char* check = "123456789";
  EXPECT_EQ(crc32_msb_update(reinterpret_cast<const unsigned char*>(check), 9, 0xFFFFFFFF), 0x0376E6E7u);
  EXPECT_EQ(crc32_msb_update(nullptr, 0, 0x12345678), 0x12345678u);
  unsigned char buf[16];
  memcpy(buf + 3, check, 9);
  uint32_t crc = 0xFFFFFFFF;
  // Pieces of two bytes from an odd offset; the last piece is 9 - 8 = 1 byte.
  for (size_t i = 0; i < 9; i += 2)
    crc = crc32_msb_update(buf + 3 + i, std::min<size_t>(2, 9 - i), crc);
  EXPECT_EQ(crc, 0x0376E6E7u);
  // Index 1 is a single bit that leaves the top on the eighth shift, so its entry is the
  // polynomial itself.
  EXPECT_EQ(crc32_msb_table[1], 0x04C11DB7u);
}

}  // namespace
