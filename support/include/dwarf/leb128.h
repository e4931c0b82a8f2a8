// LEB128: the variable-length integers of DWARF and the call-frame and
// attribute sections.  Decoding is bounded by the end of the buffer and
// refuses truncated numbers and numbers too wide for 64 bits.
#ifndef VELMOR_DWARF_LEB128_H
#define VELMOR_DWARF_LEB128_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dwarf {

enum class Leb_status : uint8_t {
  ok,
  truncated,  // the buffer ends before the last byte (one without 0x80)
  overflow,   // more than ten bytes, or a value that does not fit in 64 bits
};

struct Leb128 {
  uint64_t value = 0;  // the low 64 bits of what was read, sign-extended when signed
  unsigned length = 0;  // bytes read: up to and including the last byte, or to the end
  Leb_status status = Leb_status::ok;
  bool ok() const { return status == Leb_status::ok; }
};

// Decodes at p, reading no byte at or past end.
inline Leb128 decode_leb128(const unsigned char* p, const unsigned char* end, bool is_signed) {
  Leb128 r;
  unsigned shift = 0;
  unsigned char byte = 0;
  for (;;) {
    if (p == end) {
      r.status = Leb_status::truncated;
      return r;
    }
    byte = *p++;
    ++r.length;
    if (shift < 63) {
      r.value |= uint64_t(byte & 0x7f) << shift;
    } else if (shift == 63) {
      // The tenth byte holds bit 63; its other bits must be zero, or copies
      // of the sign for a signed number.
      unsigned rest = byte & 0x7e;
      bool top = byte & 1;
      if (top) r.value |= uint64_t(1) << 63;
      if (is_signed ? rest != (top ? 0x7eu : 0u) : rest != 0) r.status = Leb_status::overflow;
    } else {
      r.status = Leb_status::overflow;  // more than ten bytes
    }
    shift += 7;
    if (!(byte & 0x80)) break;
  }
  if (is_signed && shift < 64 && (byte & 0x40)) r.value |= ~uint64_t(0) << shift;
  return r;
}

// Strict reads that advance *p only on success.
inline bool read_uleb128(const unsigned char** p, const unsigned char* end, uint64_t* value) {
  Leb128 r = decode_leb128(*p, end, false);
  if (!r.ok()) return false;
  *value = r.value;
  *p += r.length;
  return true;
}
inline bool read_sleb128(const unsigned char** p, const unsigned char* end, int64_t* value) {
  Leb128 r = decode_leb128(*p, end, true);
  if (!r.ok()) return false;
  *value = static_cast<int64_t>(r.value);
  *p += r.length;
  return true;
}

inline unsigned uleb128_size(uint64_t value) {
  unsigned n = 1;
  while (value >>= 7) ++n;
  return n;
}
inline unsigned sleb128_size(int64_t value) {
  unsigned n = 1;
  for (;;) {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    if ((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40))) return n;
    ++n;
  }
}

// Writes the shortest encoding at out (room for 10 bytes) and returns its length.
inline unsigned encode_uleb128(unsigned char* out, uint64_t value) {
  unsigned n = 0;
  do {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    out[n++] = value ? byte | 0x80 : byte;
  } while (value);
  return n;
}
inline unsigned encode_sleb128(unsigned char* out, int64_t value) {
  unsigned n = 0;
  for (;;) {
    unsigned char byte = value & 0x7f;
    value >>= 7;  // arithmetic: sign bits come in
    bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
    out[n++] = done ? byte : byte | 0x80;
    if (done) return n;
  }
}

// Appends to a byte string or vector.
template <typename Bytes>
inline void append_uleb128(Bytes* out, uint64_t value) {
  unsigned char buf[10];
  unsigned n = encode_uleb128(buf, value);
  out->insert(out->end(), buf, buf + n);
}
template <typename Bytes>
inline void append_sleb128(Bytes* out, int64_t value) {
  unsigned char buf[10];
  unsigned n = encode_sleb128(buf, value);
  out->insert(out->end(), buf, buf + n);
}

}  // namespace dwarf

#endif
