// MD5 message digest (RFC 1321).
#include <cstdint>
#include <cstring>

#include "elf/byteorder.h"
#include "support/digest.h"

namespace {

// Valid for n from 1 to 31; n = 0 would shift by 32, which is undefined for a 32-bit value. The
// step macro passes only constants from 4 to 23.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Keeps a 64-bit byte count in two 32-bit words, low word first. The sum is formed in 64 bits so
// the carry crosses over: {0xffffffff, 0} plus 1 becomes {0, 1}.
void add_count(uint32_t total[2], size_t len) {
  uint64_t t = (uint64_t(total[1]) << 32 | total[0]) + len;
  total[0] = static_cast<uint32_t>(t);
  total[1] = static_cast<uint32_t>(t >> 32);
}

}  // namespace

// Needed before the first update and again after a finish, which leaves its padding mixed into the
// state. The buffer is not cleared, because buflen = 0 already marks it as empty.
md5_digest_state* md5_digest_reset(md5_digest_state* st) {
  st->A = 0x67452301;
  st->B = 0xefcdab89;
  st->C = 0x98badcfe;
  st->D = 0x10325476;
  st->total[0] = st->total[1] = 0;
  st->buflen = 0;
  return st;
}

// Hashes whole 64-byte blocks directly from bytes. len must be a multiple of 64: the loop tests
// only p < end, so a partial last block would be read past its end.
void md5_digest_blocks(const void* bytes, size_t len, md5_digest_state* st) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + len;
  // Bytes are counted when they are hashed, not when they are buffered, so the message length at
  // any moment is total plus buflen.
  add_count(st->total, len);
  uint32_t A = st->A, B = st->B, C = st->C, D = st->D;
  while (p < end) {
    uint32_t X[16];
    for (int i = 0; i < 16; ++i) X[i] = elf::Little::r32(p + 4 * i);
    const uint32_t a0 = A, b0 = B, c0 = C, d0 = D;
#define FF(b, c, d) (d ^ (b & (c ^ d)))
// Reusing FF with its arguments turned makes d the selector: each result bit comes from b where d
// has a 1 and from c where it has a 0.
#define FG(b, c, d) FF(d, b, c)
#define FH(b, c, d) (b ^ c ^ d)
#define FI(b, c, d) (c ^ (b | ~d))
// Each step overwrites only its first argument. The calls rotate the variable names instead of
// moving values, so after four steps, and thus after all 64, every name is back in its own role.
#define STEP(f, a, b, c, d, k, s, T) a = b + rol(a + f(b, c, d) + X[k] + T, s)
    STEP(FF, A, B, C, D, 0, 7, 0xd76aa478); STEP(FF, D, A, B, C, 1, 12, 0xe8c7b756);
    STEP(FF, C, D, A, B, 2, 17, 0x242070db); STEP(FF, B, C, D, A, 3, 22, 0xc1bdceee);
    STEP(FF, A, B, C, D, 4, 7, 0xf57c0faf); STEP(FF, D, A, B, C, 5, 12, 0x4787c62a);
    STEP(FF, C, D, A, B, 6, 17, 0xa8304613); STEP(FF, B, C, D, A, 7, 22, 0xfd469501);
    STEP(FF, A, B, C, D, 8, 7, 0x698098d8); STEP(FF, D, A, B, C, 9, 12, 0x8b44f7af);
    STEP(FF, C, D, A, B, 10, 17, 0xffff5bb1); STEP(FF, B, C, D, A, 11, 22, 0x895cd7be);
    STEP(FF, A, B, C, D, 12, 7, 0x6b901122); STEP(FF, D, A, B, C, 13, 12, 0xfd987193);
    STEP(FF, C, D, A, B, 14, 17, 0xa679438e); STEP(FF, B, C, D, A, 15, 22, 0x49b40821);
    // From here the message words are no longer taken in order: this round advances the index by 5
    // modulo 16 (1, 6, 11, 0), the next by 3 (5, 8, 11, 14) and the last by 7 (0, 7, 14, 5).
    STEP(FG, A, B, C, D, 1, 5, 0xf61e2562); STEP(FG, D, A, B, C, 6, 9, 0xc040b340);
    STEP(FG, C, D, A, B, 11, 14, 0x265e5a51); STEP(FG, B, C, D, A, 0, 20, 0xe9b6c7aa);
    STEP(FG, A, B, C, D, 5, 5, 0xd62f105d); STEP(FG, D, A, B, C, 10, 9, 0x02441453);
    STEP(FG, C, D, A, B, 15, 14, 0xd8a1e681); STEP(FG, B, C, D, A, 4, 20, 0xe7d3fbc8);
    STEP(FG, A, B, C, D, 9, 5, 0x21e1cde6); STEP(FG, D, A, B, C, 14, 9, 0xc33707d6);
    STEP(FG, C, D, A, B, 3, 14, 0xf4d50d87); STEP(FG, B, C, D, A, 8, 20, 0x455a14ed);
    STEP(FG, A, B, C, D, 13, 5, 0xa9e3e905); STEP(FG, D, A, B, C, 2, 9, 0xfcefa3f8);
    STEP(FG, C, D, A, B, 7, 14, 0x676f02d9); STEP(FG, B, C, D, A, 12, 20, 0x8d2a4c8a);
    STEP(FH, A, B, C, D, 5, 4, 0xfffa3942); STEP(FH, D, A, B, C, 8, 11, 0x8771f681);
    STEP(FH, C, D, A, B, 11, 16, 0x6d9d6122); STEP(FH, B, C, D, A, 14, 23, 0xfde5380c);
    STEP(FH, A, B, C, D, 1, 4, 0xa4beea44); STEP(FH, D, A, B, C, 4, 11, 0x4bdecfa9);
    STEP(FH, C, D, A, B, 7, 16, 0xf6bb4b60); STEP(FH, B, C, D, A, 10, 23, 0xbebfbc70);
    STEP(FH, A, B, C, D, 13, 4, 0x289b7ec6); STEP(FH, D, A, B, C, 0, 11, 0xeaa127fa);
    STEP(FH, C, D, A, B, 3, 16, 0xd4ef3085); STEP(FH, B, C, D, A, 6, 23, 0x04881d05);
    STEP(FH, A, B, C, D, 9, 4, 0xd9d4d039); STEP(FH, D, A, B, C, 12, 11, 0xe6db99e5);
    STEP(FH, C, D, A, B, 15, 16, 0x1fa27cf8); STEP(FH, B, C, D, A, 2, 23, 0xc4ac5665);
    STEP(FI, A, B, C, D, 0, 6, 0xf4292244); STEP(FI, D, A, B, C, 7, 10, 0x432aff97);
    STEP(FI, C, D, A, B, 14, 15, 0xab9423a7); STEP(FI, B, C, D, A, 5, 21, 0xfc93a039);
    STEP(FI, A, B, C, D, 12, 6, 0x655b59c3); STEP(FI, D, A, B, C, 3, 10, 0x8f0ccc92);
    STEP(FI, C, D, A, B, 10, 15, 0xffeff47d); STEP(FI, B, C, D, A, 1, 21, 0x85845dd1);
    STEP(FI, A, B, C, D, 8, 6, 0x6fa87e4f); STEP(FI, D, A, B, C, 15, 10, 0xfe2ce6e0);
    STEP(FI, C, D, A, B, 6, 15, 0xa3014314); STEP(FI, B, C, D, A, 13, 21, 0x4e0811a1);
    STEP(FI, A, B, C, D, 4, 6, 0xf7537e82); STEP(FI, D, A, B, C, 11, 10, 0xbd3af235);
    STEP(FI, C, D, A, B, 2, 15, 0x2ad7d2bb); STEP(FI, B, C, D, A, 9, 21, 0xeb86d391);
#undef STEP
#undef FI
#undef FH
#undef FG
#undef FF
    A += a0; B += b0; C += c0; D += d0;
    p += 64;
  }
  st->A = A; st->B = B; st->C = C; st->D = D;
}

// Accepts pieces of any length: first tops up buffered bytes, then hashes whole blocks from the
// input, then stores the rest. When input remains after the first part, the buffer is empty, so
// the later parts may overwrite it.
void md5_digest_update(const void* bytes, size_t len, md5_digest_state* st) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (st->buflen != 0) {
    size_t left = st->buflen;
    // Takes as much as fits in 128 bytes. With 50 buffered and 30 arriving, all 30 are added, 64
    // of the 80 are hashed and 16 move to the front.
    size_t add = 128 - left > len ? len : 128 - left;
    memcpy(st->buffer + left, p, add);
    st->buflen += static_cast<uint32_t>(add);
    // Exactly 64 buffered bytes stay unhashed until the next update or the finish, so buflen can
    // be 64 between calls.
    if (st->buflen > 64) {
      md5_digest_blocks(st->buffer, st->buflen & ~63u, st);
      st->buflen &= 63;
      // The source offset comes from left + add because buflen has already been reduced to the
      // remainder.
      memmove(st->buffer, st->buffer + ((left + add) & ~size_t(63)), st->buflen);
    }
    p += add;
    len -= add;
  }
  if (len >= 64) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) != 0) {
      // Stopping at 64 rather than 0 leaves 1 to 64 bytes for the tail code below. An unaligned
      // 128-byte input hashes one block here and the other there.
      while (len > 64) {
        memcpy(st->buffer, p, 64);
        md5_digest_blocks(st->buffer, 64, st);
        p += 64;
        len -= 64;
      }
    } else {
      md5_digest_blocks(p, len & ~size_t(63), st);
      p += len & ~size_t(63);
      len &= 63;
    }
  }
  if (len > 0) {
    size_t left = st->buflen;
    memcpy(st->buffer + left, p, len);
    left += len;
    if (left >= 64) {
      md5_digest_blocks(st->buffer, 64, st);
      left -= 64;
      memmove(st->buffer, st->buffer + 64, left);
    }
    st->buflen = static_cast<uint32_t>(left);
  }
}

// Writes 16 bytes, low byte of each word first: 0x67452301 comes out as 01 23 45 67. The state is
// only read.
void* md5_digest_read(const md5_digest_state* st, void* out) {
  unsigned char* o = static_cast<unsigned char*>(out);
  elf::Little::w32(o, st->A);
  elf::Little::w32(o + 4, st->B);
  elf::Little::w32(o + 8, st->C);
  elf::Little::w32(o + 12, st->D);
  return out;
}

void* md5_digest_finish(md5_digest_state* st, void* out) {
  uint32_t bytes = st->buflen;
  // The marker byte and the 8-byte length must fit behind the data. 55 bytes just fit in one block
  // (55 + 1 + 8 = 64); 56 need a second one.
  size_t size = bytes < 56 ? 64 : 128;
  // Must be computed before the final block call, which adds the padded size to the counter.
  uint64_t total = (uint64_t(st->total[1]) << 32 | st->total[0]) + bytes;
  st->buffer[bytes] = 0x80;
  memset(st->buffer + bytes + 1, 0, size - 8 - bytes - 1);
  elf::Little::w64(st->buffer + size - 8, total << 3);
  md5_digest_blocks(st->buffer, size, st);
  return md5_digest_read(st, out);
}

void* md5_of_buffer(const void* bytes, size_t len, void* out) {
  md5_digest_state st;
  md5_digest_reset(&st);
  md5_digest_update(bytes, len, &st);
  return md5_digest_finish(&st, out);
}

int md5_of_stream(FILE* stream, void* out) {
  md5_digest_state st;
  md5_digest_reset(&st);
  alignas(4) unsigned char buffer[4096];
  for (;;) {
    size_t sum = 0, n;
    // Short reads are gathered until the buffer is full, because the block call below accepts only
    // multiples of 64.
    do {
      n = fread(buffer + sum, 1, sizeof buffer - sum, stream);
      sum += n;
    } while (sum < sizeof buffer && n != 0);
    if (ferror(stream)) return 1;
    if (sum < sizeof buffer) {
      if (sum > 0) md5_digest_update(buffer, sum, &st);
      break;
    }
    // Bypassing update is valid because nothing is buffered yet: update runs at most once, just
    // before the loop ends.
    md5_digest_blocks(buffer, sizeof buffer, &st);
  }
  md5_digest_finish(&st, out);
  return 0;
}
