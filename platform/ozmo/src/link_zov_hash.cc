// The ".zov.hash" table of a dynamic output: a bloom filter over the
// hashed dynamic symbols, their buckets and a chain of hash values.  The
// hashed symbols come last in .dynsym, ordered by bucket; the table is laid
// out as jex.vantor lays out its own, so the same symbols give the same
// bytes.
#include "link_internal.h"

namespace ozmo_impl {

unsigned zov_hash_buckets(size_t count) {
  static const unsigned kCandidates[] = {1,    3,    17,   37,    67,    97,    131,   197,    263,   521,
                                         1031, 2053, 4099, 8209,  16411, 32771, 65537, 131101, 262147};
  unsigned result = 1;
  for (unsigned c : kCandidates) {
    if (c > count) break;
    result = c;
  }
  return result < 2 ? 2 : result;
}

namespace {

// The second hash's shift and the bloom filter's 32-bit words, by count.
void zov_bloom_shape(size_t count, unsigned* shift2, unsigned* maskwords) {
  unsigned bits = 0;
  for (size_t v = count; v; v >>= 1) ++bits;
  *shift2 = bits < 3 ? 5 : ((count >> (bits - 2)) & 1) ? bits + 3 : bits + 2;
  *maskwords = 1u << (*shift2 - 5);
}

}  // namespace

size_t zov_hash_size(size_t count) {
  if (!count) return 24;
  unsigned shift2, maskwords;
  zov_bloom_shape(count, &shift2, &maskwords);
  return 16 + 4 * size_t{maskwords} + 4 * size_t{zov_hash_buckets(count)} + 4 * count;
}

void zov_hash_write(ozmo* out, const std::vector<uint32_t>& hashes, unsigned symndx, unsigned char* p) {
  auto put = [out](unsigned char* at, uint32_t v) { ozmo_put_32(out, v, at); };
  const size_t m = hashes.size();
  if (!m) {
    // One empty bucket and a filter that matches nothing.
    put(p, 1), put(p + 4, symndx), put(p + 8, 1), put(p + 12, 0), put(p + 16, 0), put(p + 20, 0);
    return;
  }
  const unsigned nb = zov_hash_buckets(m);
  unsigned shift2, maskwords;
  zov_bloom_shape(m, &shift2, &maskwords);
  std::vector<uint32_t> bloom(maskwords, 0), first(nb, 0), last(nb, 0);
  std::vector<bool> used(nb, false);
  for (size_t i = 0; i < m; ++i) {
    uint32_t h = hashes[i], b = h % nb;
    bloom[(h / 32) % maskwords] |= (1u << (h % 32)) | (1u << ((h >> shift2) % 32));
    if (!used[b]) used[b] = true, first[b] = static_cast<uint32_t>(symndx + i);
    last[b] = static_cast<uint32_t>(i);
  }
  put(p, nb), put(p + 4, symndx), put(p + 8, maskwords), put(p + 12, shift2);
  p += 16;
  for (uint32_t w : bloom) put(p, w), p += 4;
  for (unsigned b = 0; b < nb; ++b) put(p, first[b]), p += 4;
  // The chain: each hash with its low bit set on the last of its bucket.
  for (size_t i = 0; i < m; ++i) {
    uint32_t h = hashes[i];
    put(p, last[h % nb] == i ? (h | 1u) : (h & ~1u)), p += 4;
  }
}

}  // namespace ozmo_impl
