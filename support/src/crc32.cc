// CRC-32 with the polynomial 0x04C11DB7, most significant bit first,
// without reflection or final complement.
#include <array>

#include "support/digest.h"

namespace {
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int j = 0; j < 8; ++j) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}
}  // namespace

constinit const std::array<uint32_t, 256> crc32_msb_table = make_table();

uint32_t crc32_msb_update(const unsigned char* bytes, size_t len, uint32_t crc) {
  for (size_t i = 0; i < len; ++i) crc = crc32_msb_table[(crc >> 24) ^ bytes[i]] ^ (crc << 8);
  return crc;
}
