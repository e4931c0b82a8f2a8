// Target words read and written in both byte orders, at every size and at
// unaligned places, against the bytes written out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "elf/byteorder.h"

namespace {

// Eight bytes at an odd place: no read or write may assume alignment.
struct Buffer {
  unsigned char bytes[16] = {};
  unsigned char* at() { return bytes + 1; }
};

TEST(ByteOrder, WordsAtEverySize) {
  const unsigned char pattern[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  struct Row {
    unsigned size;
    bool big;
    uint64_t value;
  };
  const Row rows[] = {
      {2, false, 0x2301},
      {2, true, 0x0123},
      {4, false, 0x67452301},
      {4, true, 0x01234567},
      {8, false, 0xefcdab8967452301ull},
      {8, true, 0x0123456789abcdefull},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.size << (r.big ? " big" : " little"));
    Buffer in;
    memcpy(in.at(), pattern, sizeof pattern);
    const elf::Byte_order order{r.big};
    uint64_t read = 0;
    switch (r.size) {
      case 2: read = r.big ? elf::Big::r16(in.at()) : elf::Little::r16(in.at()); break;
      case 4: read = r.big ? elf::Big::r32(in.at()) : elf::Little::r32(in.at()); break;
      default: read = r.big ? elf::Big::r64(in.at()) : elf::Little::r64(in.at()); break;
    }
    EXPECT_EQ(read, r.value);
    EXPECT_EQ(order.read(in.at(), r.size), r.value);

    // Written back, the same bytes come out, and none beside them.
    Buffer out;
    memset(out.bytes, 0x5a, sizeof out.bytes);
    switch (r.size) {
      case 2: order.w16(out.at(), static_cast<uint16_t>(r.value)); break;
      case 4: order.w32(out.at(), static_cast<uint32_t>(r.value)); break;
      default: order.w64(out.at(), r.value); break;
    }
    EXPECT_EQ(memcmp(out.at(), pattern, r.size), 0);
    EXPECT_EQ(out.bytes[0], 0x5a);
    EXPECT_EQ(out.at()[r.size], 0x5a);
    Buffer again;
    order.write(again.at(), r.value, r.size);
    EXPECT_EQ(memcmp(again.at(), pattern, r.size), 0);
  }
}

TEST(ByteOrder, SignedWords) {
  const unsigned char minus_two[4] = {0xfe, 0xff, 0xff, 0xff};
  EXPECT_EQ((elf::read_value<int32_t, false>(minus_two)), -2);
  EXPECT_EQ((elf::read_value<int16_t, false>(minus_two)), -2);
  EXPECT_EQ((elf::read_value<int32_t, true>(minus_two)), -16777217);
  unsigned char out[8] = {};
  elf::write_value<int64_t, true>(out, -2);
  const unsigned char want[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(memcmp(out, want, 8), 0);
}

}  // namespace
