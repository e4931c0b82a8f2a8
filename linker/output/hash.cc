// The output's hash sections: the System V ".hash" table and the
// ".zov.hash" table with its bloom filter, which also fixes the order of
// the hashed dynamic symbols.
#include <cstdlib>
#include <cstring>

#include "dynobj.h"
#include "elf/hash.h"
#include "options.h"
#include "parameters.h"
#include "support/alloc.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {
// Builds the images of both hash tables in memory from the dynamic symbols. Each public function
// computes the names' hashes, picks the word size and byte order from the target and passes the
// work to a sized template, which returns a buffer from xmalloc that the caller then owns.
// create_zov_hash_table assigns dynamic symbol indexes, while create_elf_hash_table reads them, so
// when both tables are wanted the former must run first. Both take their bucket count from this
// ascending list.
constexpr unsigned bucket_candidates[] = {1,     3,     17,    37,    67,     97,     131,
                                          197,   263,   521,   1031,  2053,   4099,   8209,
                                          16411, 32771, 65537, 131101, 262147};
}

// Takes the largest candidate that, reduced by the allowed empty fraction, does not exceed the
// number of symbols. For 100 symbols, fraction 0 gives 97, while 0.5 gives 197, since 98.5 fits
// and 131.5 does not. The result is at least 1 even with no symbols, so it can be used as a
// divisor.
unsigned Dynobj::choose_bucket_count(const std::vector<uint32_t>& hashes, bool for_zov_hash) {
  double fraction = parameters->options().hash_bucket_empty_fraction();
  double n = static_cast<double>(hashes.size());
  unsigned result = 1;
  for (unsigned c : bucket_candidates) {
    if (static_cast<double>(c) * (1.0 - fraction) > n) break;
    result = c;
  }
  if (for_zov_hash && result < 2) result = 2;
  return result;
}

// hashes[i] must belong to dynsyms[i]. The chain array is indexed by dynamic symbol index, so it
// also has slots for the local symbols, which stay 0 as locals are not hashed.
template <bool big>
void Dynobj::sized_create_elf_hash_table(const std::vector<uint32_t>& hashes,
                                         const std::vector<Global_symbol*>& dynsyms,
                                         unsigned local_count, unsigned entry_bits,
                                         unsigned char** buffer, size_t* buffer_size) {
  unsigned nbucket = choose_bucket_count(hashes, false);
  size_t nchain = size_t{local_count} + dynsyms.size();
  std::vector<uint32_t> bucket(nbucket, 0), chain(nchain, 0);
  for (size_t i = 0; i < dynsyms.size(); ++i) {
    uint32_t index = dynsyms[i]->dynsym_index();
    vantor_assert(index < nchain);
    uint32_t b = hashes[i] % nbucket;
    // Each symbol goes to the head of its bucket's list. If symbols 5 and then 9 share a bucket,
    // the bucket holds 9, chain[9] is 5 and chain[5] is 0, which ends the list because index 0 is
    // the null symbol.
    chain[index] = bucket[b];
    bucket[b] = index;
  }
  const unsigned entry = entry_bits / 8;
  // The 2 counts the leading nbucket and nchain words: 3 buckets and 5 chain slots of 4 bytes take
  // 40 bytes.
  size_t total = (size_t{nbucket} + nchain + 2) * entry;
  auto* out = static_cast<unsigned char*>(xmalloc(total));
  unsigned char* p = out;
  auto put = [&](uint32_t v) {
    if (entry == 8) {
      elf::Endian<big>::w64(p, v);
    } else {
      elf::Endian<big>::w32(p, v);
    }
    p += entry;
  };
  put(nbucket);
  put(static_cast<uint32_t>(nchain));
  for (uint32_t v : bucket) put(v);
  for (uint32_t v : chain) put(v);
  vantor_assert(static_cast<size_t>(p - out) == total);
  *buffer = out;
  *buffer_size = total;
}

void Dynobj::create_elf_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                   unsigned local_count, unsigned char** buffer,
                                   size_t* buffer_size) {
  std::vector<uint32_t> hashes;
  hashes.reserve(dynsyms.size());
  for (Global_symbol* s : dynsyms) hashes.push_back(elf::sysv_hash(s->name()));
  const Target_description& d = parameters->target().description();
  unsigned bits = d.hash_word_bits;
  vantor_assert(bits == 32 || bits == 64);
  if (d.big_endian)
    sized_create_elf_hash_table<true>(hashes, dynsyms, local_count, bits, buffer, buffer_size);
  else
    sized_create_elf_hash_table<false>(hashes, dynsyms, local_count, bits, buffer, buffer_size);
}

// The table describes a run of symbols from one start index to the end, so symbols that need no
// lookup are numbered first, right after the locals. Each group keeps its relative order at this
// point.
void Dynobj::create_zov_hash_table(const std::vector<Global_symbol*>& dynsyms,
                                   unsigned local_count, unsigned char** buffer,
                                   size_t* buffer_size) {
  std::vector<Global_symbol*> unhashed, hashed;
  std::vector<uint32_t> hashes;
  unhashed.reserve(dynsyms.size());
  hashed.reserve(dynsyms.size());
  hashes.reserve(dynsyms.size());
  for (Global_symbol* s : dynsyms) {
    bool skip = !s->needs_dynamic_value() &&
                (s->is_undefined() || s->is_from_dynobj() || s->is_forced_local());
    if (skip) {
      unhashed.push_back(s);
    } else {
      hashed.push_back(s);
      hashes.push_back(elf::zov_hash(s->name()));
    }
  }
  unsigned index = local_count;
  for (Global_symbol* s : unhashed) s->set_dynsym_index(index++);
  const Target_description& d = parameters->target().description();
  switch ((d.address_size == 64 ? 2 : 0) + (d.big_endian ? 1 : 0)) {
    case 0: sized_create_zov_hash_table<32, false>(hashed, hashes, index, buffer, buffer_size); break;
    case 1: sized_create_zov_hash_table<32, true>(hashed, hashes, index, buffer, buffer_size); break;
    case 2: sized_create_zov_hash_table<64, false>(hashed, hashes, index, buffer, buffer_size); break;
    default: sized_create_zov_hash_table<64, true>(hashed, hashes, index, buffer, buffer_size); break;
  }
}

template <int size, bool big>
void Dynobj::sized_create_zov_hash_table(const std::vector<Global_symbol*>& hashed,
                                         const std::vector<uint32_t>& hashes, unsigned symndx,
                                         unsigned char** buffer, size_t* buffer_size) {
  using E = elf::Endian<big>;
  constexpr unsigned W = size;
  // An empty table still has one bucket and one bloom word, both zero, so no lookup gets past the
  // filter. It takes 24 bytes for 32-bit targets and 28 for 64-bit ones.
  if (hashed.empty()) {
    size_t total = 16 + W / 8 + 4;
    auto* out = static_cast<unsigned char*>(xmalloc(total));
    memset(out, 0, total);
    E::w32(out, 1);
    E::w32(out + 4, symndx);
    E::w32(out + 8, 1);
    E::w32(out + 12, 0);
    *buffer = out;
    *buffer_size = total;
    return;
  }
  unsigned nbuckets = choose_bucket_count(hashes, true);
  size_t m = hashed.size();
  unsigned bits = 0;
  for (size_t v = m; v != 0; v >>= 1) ++bits;
  unsigned shift2;
  if (bits < 3) {
    shift2 = size == 32 ? 5 : 6;
  } else {
    // The filter has 2^shift2 bits, at least 8 per symbol here. 100 symbols have 7 significant
    // bits with the second highest set, so shift2 is 10, which makes 16 words of 64 bits; 64
    // symbols give 9.
    shift2 = ((m >> (bits - 2)) & 1) != 0 ? bits + 3 : bits + 2;
    // One 64-bit word already holds 2^6 bits; with 5 the shift count for maskwords would be
    // negative.
    if (size == 64 && shift2 == 5) shift2 = 6;
  }
  unsigned maskwords = 1u << (shift2 - (size == 32 ? 5 : 6));

  std::vector<uint32_t> counts(nbuckets, 0), starts(nbuckets, 0);
  for (uint32_t h : hashes) ++counts[h % nbuckets];
  uint32_t next = symndx;
  for (unsigned k = 0; k < nbuckets; ++k) {
    // Symbols of one bucket get consecutive indexes. With symndx 5 and counts 2, 0 and 3, the
    // starts are 5, 7 and 7.
    starts[k] = next;
    next += counts[k];
  }
  std::vector<uint64_t> bloom(maskwords, 0);
  std::vector<uint32_t> chain(m, 0);
  std::vector<uint32_t> remaining = counts;
  for (size_t i = 0; i < m; ++i) {
    uint32_t h = hashes[i];
    unsigned k = h % nbuckets;
    // Each symbol sets up to two bits in a single word, so a lookup reads one filter word.
    bloom[(h / W) % maskwords] |= (uint64_t{1} << (h % W)) | (uint64_t{1} << ((h >> shift2) % W));
    uint32_t index = starts[k]++;
    hashed[i]->set_dynsym_index(index);
    // The low bit of a chain value marks the bucket's last symbol, so the hash gives up that bit:
    // 0x1234 is stored as 0x1235 when last.
    chain[index - symndx] = remaining[k]-- == 1 ? (h | 1u) : (h & ~1u);
  }
  size_t total = 16 + size_t{maskwords} * W / 8 + 4 * size_t{nbuckets} + 4 * m;
  auto* out = static_cast<unsigned char*>(xmalloc(total));
  unsigned char* p = out;
  E::w32(p, nbuckets);
  E::w32(p + 4, symndx);
  E::w32(p + 8, maskwords);
  E::w32(p + 12, shift2);
  p += 16;
  for (uint64_t b : bloom) {
    if constexpr (size == 32) {
      E::w32(p, static_cast<uint32_t>(b));
    } else {
      E::w64(p, b);
    }
    p += W / 8;
  }
  // Placing the symbols moved each start past its bucket, so the count is subtracted again; an
  // empty bucket is written as 0.
  for (unsigned k = 0; k < nbuckets; ++k, p += 4) E::w32(p, counts[k] != 0 ? starts[k] - counts[k] : 0);
  for (uint32_t c : chain) {
    E::w32(p, c);
    p += 4;
  }
  vantor_assert(static_cast<size_t>(p - out) == total);
  *buffer = out;
  *buffer_size = total;
}

}  // namespace vantor
