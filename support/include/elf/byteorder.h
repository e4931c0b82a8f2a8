// Target byte-order access: every read and write of a target word in the
// project goes through these, never through a host pointer cast.
#ifndef VELMOR_ELF_BYTEORDER_H
#define VELMOR_ELF_BYTEORDER_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace elf {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

// The value of `v` with its bytes in the other order.
template <typename U>
constexpr U swap_bytes(U v) {
  static_assert(std::is_unsigned_v<U>);
  if constexpr (sizeof(U) == 1) return v;
  else if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(v));
  else if constexpr (sizeof(U) == 4) return static_cast<U>(__builtin_bswap32(v));
  else return static_cast<U>(__builtin_bswap64(v));
}

// Read an unsigned value of N bytes (1, 2, 4 or 8) in the given byte order.
// A copy of the bytes, turned where the orders differ: one load, where a
// loop over the bytes is not always made one (eight-byte words were not).
template <typename T, bool big_endian>
inline T read_value(const void* p) {
  static_assert(std::is_unsigned_v<T> || std::is_signed_v<T>);
  using U = std::make_unsigned_t<T>;
  U v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (big_endian != (std::endian::native == std::endian::big)) v = swap_bytes(v);
  return static_cast<T>(v);
}

template <typename T, bool big_endian>
inline void write_value(void* p, T value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(value);
  if constexpr (big_endian != (std::endian::native == std::endian::big)) v = swap_bytes(v);
  std::memcpy(p, &v, sizeof v);
}

// Byte order as a compile-time parameter, for templates over size and order.
template <bool big_endian>
struct Endian {
  static constexpr bool is_big = big_endian;
  static uint8_t r8(const void* p) { return *static_cast<const unsigned char*>(p); }
  static uint16_t r16(const void* p) { return read_value<uint16_t, big_endian>(p); }
  static uint32_t r32(const void* p) { return read_value<uint32_t, big_endian>(p); }
  static uint64_t r64(const void* p) { return read_value<uint64_t, big_endian>(p); }
  static void w8(void* p, uint8_t v) { *static_cast<unsigned char*>(p) = v; }
  static void w16(void* p, uint16_t v) { write_value<uint16_t, big_endian>(p, v); }
  static void w32(void* p, uint32_t v) { write_value<uint32_t, big_endian>(p, v); }
  static void w64(void* p, uint64_t v) { write_value<uint64_t, big_endian>(p, v); }
};

using Little = Endian<false>;
using Big = Endian<true>;

// Byte order chosen at run time (for readers that handle any file).
struct Byte_order {
  bool big = false;
  uint16_t r16(const void* p) const { return big ? Big::r16(p) : Little::r16(p); }
  uint32_t r32(const void* p) const { return big ? Big::r32(p) : Little::r32(p); }
  uint64_t r64(const void* p) const { return big ? Big::r64(p) : Little::r64(p); }
  // Read an unsigned value of 1 to 8 bytes.
  uint64_t read(const void* p, unsigned size) const {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t v = 0;
    if (big) {
      for (unsigned i = 0; i < size; ++i) v = (v << 8) | b[i];
    } else {
      for (unsigned i = size; i-- > 0;) v = (v << 8) | b[i];
    }
    return v;
  }
  void w16(void* p, uint16_t v) const { big ? Big::w16(p, v) : Little::w16(p, v); }
  void w32(void* p, uint32_t v) const { big ? Big::w32(p, v) : Little::w32(p, v); }
  void w64(void* p, uint64_t v) const { big ? Big::w64(p, v) : Little::w64(p, v); }
  void write(void* p, uint64_t v, unsigned size) const {
    unsigned char* b = static_cast<unsigned char*>(p);
    if (big) {
      for (unsigned i = size; i-- > 0;) { b[i] = static_cast<unsigned char>(v); v >>= 8; }
    } else {
      for (unsigned i = 0; i < size; ++i) { b[i] = static_cast<unsigned char>(v); v >>= 8; }
    }
  }
};

}  // namespace elf

#endif
