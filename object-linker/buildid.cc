// Build identifier styles: the size of a style's identifier and its bytes.
#define JEX_SOURCE_NAME "jexmain"
#include <cctype>
#include <cstdio>
#include <cstring>

#include "jex.h"
#include "support/digest.h"

// Turns a build identifier style into bytes: "md5" and "sha1" digest the output through the
// caller's hash function, "uuid" reads random bytes, and a "0x" style spells the bytes out in hex.
// build_id_size has to be asked first: 0 means the style cannot be used, and any other result is
// the room compute_build_id needs at id.
unsigned hex_digit_value(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  JEX_FAIL();
}

size_t build_id_size(const char* style) {
  if (strcmp(style, "md5") == 0 || strcmp(style, "uuid") == 0)
    return 16;
  if (strcmp(style, "sha1") == 0)
    return 20;
  if (strncmp(style, "0x", 2) != 0)
    return 0;
  size_t count = 0;
  // Digits count only in adjacent pairs, with ':' or '-' allowed between pairs: "0xab:cd" gives 2,
  // while "0xabc" gives 0 because of the lone last digit.
  for (const char* p = style + 2; *p;) {
    if (isxdigit(static_cast<unsigned char>(p[0])) && isxdigit(static_cast<unsigned char>(p[1]))) {
      ++count;
      p += 2;
    } else if (*p == ':' || *p == '-') {
      ++p;
    } else {
      return 0;
    }
  }
  return count;
}

namespace {
// Adapts the digest to the untyped callback that hash expects; state must point to an
// md5_digest_state.
void md5_update(const void* bytes, size_t len, void* state) {
  md5_digest_update(bytes, len, static_cast<md5_digest_state*>(state));
}
void sha1_update(const void* bytes, size_t len, void* state) {
  sha1_digest_update(bytes, len, static_cast<sha1_digest_state*>(state));
}
}  // namespace

bool compute_build_id(ozmo* out, const char* style, build_id_hash_fn hash, unsigned char* id, size_t size) {
  if (strcmp(style, "md5") == 0) {
    md5_digest_state st;
    md5_digest_reset(&st);
    if (!hash(out, md5_update, &st))
      return false;
    md5_digest_finish(&st, id);
    return true;
  }
  if (strcmp(style, "sha1") == 0) {
    sha1_digest_state st;
    sha1_digest_reset(&st);
    if (!hash(out, sha1_update, &st))
      return false;
    sha1_digest_finish(&st, id);
    return true;
  }
  if (strcmp(style, "uuid") == 0) {
    FILE* f = fopen("/dev/urandom", "rb");
    if (!f)
      return false;
    size_t n = fread(id, 1, size, f);
    fclose(f);
    // A short read is a failure, as the rest of id would be unset.
    return n >= size;
  }
  JEX_ASSERT(strncmp(style, "0x", 2) == 0);
  // Relies on build_id_size having accepted the style, so p[1] is a digit here.
  for (const char* p = style + 2; *p;) {
    if (*p == ':' || *p == '-') {
      ++p;
      continue;
    }
    *id++ = static_cast<unsigned char>(hex_digit_value(p[0]) << 4 | hex_digit_value(p[1]));
    p += 2;
  }
  return true;
}
