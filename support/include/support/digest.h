// MD5 (RFC 1321), SHA-1 (FIPS 180-1) and the MSB-first CRC-32 with the
// polynomial 0x04C11DB7.  None of these allocate.
#ifndef VELMOR_SUPPORT_DIGEST_H
#define VELMOR_SUPPORT_DIGEST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_digest_state {
  uint32_t A, B, C, D;
  uint32_t total[2];  // bytes compressed, low half first
  uint32_t buflen;
  alignas(4) unsigned char buffer[128];
};

struct sha1_digest_state {
  uint32_t A, B, C, D, E;
  uint32_t total[2];
  uint32_t buflen;
  alignas(4) unsigned char buffer[128];
};

md5_digest_state* md5_digest_reset(md5_digest_state* st);
void md5_digest_update(const void* bytes, size_t len, md5_digest_state* st);
void md5_digest_blocks(const void* bytes, size_t len, md5_digest_state* st);
void* md5_digest_finish(md5_digest_state* st, void* out16);
void* md5_digest_read(const md5_digest_state* st, void* out16);
void* md5_of_buffer(const void* bytes, size_t len, void* out16);
int md5_of_stream(FILE* stream, void* out16);

sha1_digest_state* sha1_digest_reset(sha1_digest_state* st);
void sha1_digest_update(const void* bytes, size_t len, sha1_digest_state* st);
void sha1_digest_blocks(const void* bytes, size_t len, sha1_digest_state* st);
void* sha1_digest_finish(sha1_digest_state* st, void* out20);
void* sha1_digest_read(const sha1_digest_state* st, void* out20);
void* sha1_of_buffer(const void* bytes, size_t len, void* out20);
int sha1_of_stream(FILE* stream, void* out20);

extern const std::array<uint32_t, 256> crc32_msb_table;
uint32_t crc32_msb_update(const unsigned char* bytes, size_t len, uint32_t crc);

#endif
