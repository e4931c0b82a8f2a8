// SHA-1 message digest (FIPS 180-1).
#include <cstdint>
#include <cstring>

#include "elf/byteorder.h"
#include "support/digest.h"

namespace {

// The rounds below rotate by 1, 5 and 30 only; a count of 0 or 32 would make one of the shifts
// undefined.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Widening to 64 bits before adding carries from total[0] into total[1]; past 2^64 bytes the count
// wraps.
void add_count(uint32_t total[2], size_t len) {
  uint64_t t = (uint64_t(total[1]) << 32 | total[0]) + len;
  total[0] = static_cast<uint32_t>(t);
  total[1] = static_cast<uint32_t>(t >> 32);
}

}  // namespace

// Sets the five chaining words and forgets any buffered bytes. A state that has been through
// finish must pass here before it is used for another message.
sha1_digest_state* sha1_digest_reset(sha1_digest_state* st) {
  st->A = 0x67452301;
  st->B = 0xefcdab89;
  st->C = 0x98badcfe;
  st->D = 0x10325476;
  st->E = 0xc3d2e1f0;
  st->total[0] = st->total[1] = 0;
  st->buflen = 0;
  return st;
}

// Updates the chaining words from complete blocks and ignores st->buffer unless it is the input
// itself. The caller must pass a multiple of 64 and must have no earlier bytes waiting in the
// buffer, or they would be hashed out of order.
void sha1_digest_blocks(const void* bytes, size_t len, sha1_digest_state* st) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + len;
  add_count(st->total, len);
  uint32_t a = st->A, b = st->B, c = st->C, d = st->D, e = st->E;
  while (p < end) {
    uint32_t x[16];
    // The words are read with the high byte first, the opposite of MD5, whatever the byte order of
    // the host.
    for (int i = 0; i < 16; ++i) x[i] = elf::Big::r32(p + 4 * i);
#define F1(B, C, D) (D ^ (B & (C ^ D)))
#define F2(B, C, D) (B ^ C ^ D)
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set. For bits
// 1, 0, 1 the first term gives 0 and the second 1, so the result is 1.
#define F3(B, C, D) ((B & C) | (D & (B | C)))
#define F4(B, C, D) (B ^ C ^ D)
#define K1 0x5a827999
#define K2 0x6ed9eba1
#define K3 0x8f1bbcdc
#define K4 0xca62c1d6
// Extends the 16 message words to 80 in place: slot t & 15 still holds word t - 16 and is replaced
// by word t. M(16) combines x[0], x[2], x[8] and x[13] and stores into x[0]. Since each use
// changes x, the calls must run once each and in ascending order.
#define M(t) (x[(t) & 15] = rol(x[(t) & 15] ^ x[((t) - 14) & 15] ^ x[((t) - 8) & 15] ^ x[((t) - 3) & 15], 1))
// Changes only E and B. W is expanded exactly once, which matters because M(t) has a side effect.
#define R(A, B, C, D, E, F, K, W) \
  do { E += rol(A, 5) + F(B, C, D) + K + (W); B = rol(B, 30); } while (0)
    // The roles shift by one name per round instead of the values being copied. They repeat every
    // five rounds, so after 80 rounds a to e line up with A to E again.
    R(a, b, c, d, e, F1, K1, x[0]);  R(e, a, b, c, d, F1, K1, x[1]);
    R(d, e, a, b, c, F1, K1, x[2]);  R(c, d, e, a, b, F1, K1, x[3]);
    R(b, c, d, e, a, F1, K1, x[4]);  R(a, b, c, d, e, F1, K1, x[5]);
    R(e, a, b, c, d, F1, K1, x[6]);  R(d, e, a, b, c, F1, K1, x[7]);
    R(c, d, e, a, b, F1, K1, x[8]);  R(b, c, d, e, a, F1, K1, x[9]);
    R(a, b, c, d, e, F1, K1, x[10]); R(e, a, b, c, d, F1, K1, x[11]);
    R(d, e, a, b, c, F1, K1, x[12]); R(c, d, e, a, b, F1, K1, x[13]);
    R(b, c, d, e, a, F1, K1, x[14]); R(a, b, c, d, e, F1, K1, x[15]);
    R(e, a, b, c, d, F1, K1, M(16)); R(d, e, a, b, c, F1, K1, M(17));
    R(c, d, e, a, b, F1, K1, M(18)); R(b, c, d, e, a, F1, K1, M(19));
    R(a, b, c, d, e, F2, K2, M(20)); R(e, a, b, c, d, F2, K2, M(21));
    R(d, e, a, b, c, F2, K2, M(22)); R(c, d, e, a, b, F2, K2, M(23));
    R(b, c, d, e, a, F2, K2, M(24)); R(a, b, c, d, e, F2, K2, M(25));
    R(e, a, b, c, d, F2, K2, M(26)); R(d, e, a, b, c, F2, K2, M(27));
    R(c, d, e, a, b, F2, K2, M(28)); R(b, c, d, e, a, F2, K2, M(29));
    R(a, b, c, d, e, F2, K2, M(30)); R(e, a, b, c, d, F2, K2, M(31));
    R(d, e, a, b, c, F2, K2, M(32)); R(c, d, e, a, b, F2, K2, M(33));
    R(b, c, d, e, a, F2, K2, M(34)); R(a, b, c, d, e, F2, K2, M(35));
    R(e, a, b, c, d, F2, K2, M(36)); R(d, e, a, b, c, F2, K2, M(37));
    R(c, d, e, a, b, F2, K2, M(38)); R(b, c, d, e, a, F2, K2, M(39));
    R(a, b, c, d, e, F3, K3, M(40)); R(e, a, b, c, d, F3, K3, M(41));
    R(d, e, a, b, c, F3, K3, M(42)); R(c, d, e, a, b, F3, K3, M(43));
    R(b, c, d, e, a, F3, K3, M(44)); R(a, b, c, d, e, F3, K3, M(45));
    R(e, a, b, c, d, F3, K3, M(46)); R(d, e, a, b, c, F3, K3, M(47));
    R(c, d, e, a, b, F3, K3, M(48)); R(b, c, d, e, a, F3, K3, M(49));
    R(a, b, c, d, e, F3, K3, M(50)); R(e, a, b, c, d, F3, K3, M(51));
    R(d, e, a, b, c, F3, K3, M(52)); R(c, d, e, a, b, F3, K3, M(53));
    R(b, c, d, e, a, F3, K3, M(54)); R(a, b, c, d, e, F3, K3, M(55));
    R(e, a, b, c, d, F3, K3, M(56)); R(d, e, a, b, c, F3, K3, M(57));
    R(c, d, e, a, b, F3, K3, M(58)); R(b, c, d, e, a, F3, K3, M(59));
    R(a, b, c, d, e, F4, K4, M(60)); R(e, a, b, c, d, F4, K4, M(61));
    R(d, e, a, b, c, F4, K4, M(62)); R(c, d, e, a, b, F4, K4, M(63));
    R(b, c, d, e, a, F4, K4, M(64)); R(a, b, c, d, e, F4, K4, M(65));
    R(e, a, b, c, d, F4, K4, M(66)); R(d, e, a, b, c, F4, K4, M(67));
    R(c, d, e, a, b, F4, K4, M(68)); R(b, c, d, e, a, F4, K4, M(69));
    R(a, b, c, d, e, F4, K4, M(70)); R(e, a, b, c, d, F4, K4, M(71));
    R(d, e, a, b, c, F4, K4, M(72)); R(c, d, e, a, b, F4, K4, M(73));
    R(b, c, d, e, a, F4, K4, M(74)); R(a, b, c, d, e, F4, K4, M(75));
    R(e, a, b, c, d, F4, K4, M(76)); R(d, e, a, b, c, F4, K4, M(77));
    R(c, d, e, a, b, F4, K4, M(78)); R(b, c, d, e, a, F4, K4, M(79));
#undef R
#undef M
#undef K4
#undef K3
#undef K2
#undef K1
#undef F4
#undef F3
#undef F2
#undef F1
    // Adds the block's result to the chaining value and reloads the local copy in one statement,
    // so the next block starts from the updated state.
    a = st->A += a;
    b = st->B += b;
    c = st->C += c;
    d = st->D += d;
    e = st->E += e;
    p += 64;
  }
}

// Splits the input between the 128-byte buffer and direct hashing, so the digest does not depend
// on how the message was cut into calls. A zero length changes nothing.
void sha1_digest_update(const void* bytes, size_t len, sha1_digest_state* st) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (st->buflen != 0) {
    size_t left = st->buflen;
    // With 40 bytes buffered and 100 arriving, 88 fill the buffer, two blocks are hashed, and the
    // other 12 reach the tail code with buflen at 0.
    size_t add = 128 - left > len ? len : 128 - left;
    memcpy(st->buffer + left, p, add);
    st->buflen += static_cast<uint32_t>(add);
    if (st->buflen > 64) {
      sha1_digest_blocks(st->buffer, st->buflen & ~63u, st);
      st->buflen &= 63;
      // The count is 0 when the buffer was completely full, so nothing is read from behind it.
      // Otherwise the remainder starts at offset 64.
      memmove(st->buffer, st->buffer + ((left + add) & ~size_t(63)), st->buflen);
    }
    p += add;
    len -= add;
  }
  if (len >= 64) {
    // Misaligned input is copied block by block through st->buffer, so the caller's pointer is not
    // passed on. Aligned input is hashed in place in a single call.
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) != 0) {
      while (len > 64) {
        memcpy(st->buffer, p, 64);
        sha1_digest_blocks(st->buffer, 64, st);
        p += 64;
        len -= 64;
      }
    } else {
      sha1_digest_blocks(p, len & ~size_t(63), st);
      p += len & ~size_t(63);
      len &= 63;
    }
  }
  if (len > 0) {
    size_t left = st->buflen;
    memcpy(st->buffer + left, p, len);
    left += len;
    // Reached with a full block when the unaligned loop above leaves exactly 64 bytes.
    if (left >= 64) {
      sha1_digest_blocks(st->buffer, 64, st);
      left -= 64;
      memmove(st->buffer, st->buffer + 64, left);
    }
    st->buflen = static_cast<uint32_t>(left);
  }
}

// out needs room for 20 bytes. Each word is stored high byte first, so 0x67452301 becomes 67 45 23
// 01.
void* sha1_digest_read(const sha1_digest_state* st, void* out) {
  unsigned char* o = static_cast<unsigned char*>(out);
  elf::Big::w32(o, st->A);
  elf::Big::w32(o + 4, st->B);
  elf::Big::w32(o + 8, st->C);
  elf::Big::w32(o + 12, st->D);
  elf::Big::w32(o + 16, st->E);
  return out;
}

// Appends 0x80, zeros and the message length in bits, then hashes one or two last blocks. For a
// 3-byte message the marker is at offset 3, 52 zeros follow, and the value 24 fills the last 8
// bytes.
void* sha1_digest_finish(sha1_digest_state* st, void* out) {
  uint32_t bytes = st->buflen;
  size_t size = bytes < 56 ? 64 : 128;
  // Includes the bytes still buffered, which no block call has counted yet.
  uint64_t total = (uint64_t(st->total[1]) << 32 | st->total[0]) + bytes;
  st->buffer[bytes] = 0x80;
  memset(st->buffer + bytes + 1, 0, size - 8 - bytes - 1);
  elf::Big::w64(st->buffer + size - 8, total << 3);
  sha1_digest_blocks(st->buffer, size, st);
  return sha1_digest_read(st, out);
}

void* sha1_of_buffer(const void* bytes, size_t len, void* out) {
  sha1_digest_state st;
  sha1_digest_reset(&st);
  sha1_digest_update(bytes, len, &st);
  return sha1_digest_finish(&st, out);
}

// Returns 0 with the digest in out, or 1 on a read error with out unwritten. It reads from the
// current position to the end and does not close the stream.
int sha1_of_stream(FILE* stream, void* out) {
  sha1_digest_state st;
  sha1_digest_reset(&st);
  alignas(4) unsigned char buffer[4096];
  for (;;) {
    size_t sum = 0, n;
    do {
      n = fread(buffer + sum, 1, sizeof buffer - sum, stream);
      // The feof test avoids another read once the end has been seen, which on a terminal could
      // wait for more input.
      sum += n;
    } while (sum < sizeof buffer && n != 0 && !feof(stream));
    // Checked before the short-buffer test, since a failed read also leaves the buffer partly
    // filled and would pass for the end of the file.
    if (ferror(stream)) return 1;
    // If the length is a multiple of 4096, the last pass arrives here with sum = 0 and only the
    // padding remains to be hashed.
    if (sum < sizeof buffer) {
      if (sum > 0) sha1_digest_update(buffer, sum, &st);
      break;
    }
    sha1_digest_blocks(buffer, sizeof buffer, &st);
  }
  sha1_digest_finish(&st, out);
  return 0;
}
