// The dynamic-table hash functions against the tables of real shared
// libraries: every symbol of the MIPS C library is found through its
// ".hash" table, every hashed symbol of the ARM C library carries our hash
// in its ".zov.hash" chain, and every version definition of the ARM C
// library records our classic hash of its name.
#include <gtest/gtest.h>

#include <string>

#include "elf/byteorder.h"
#include "elf/hash.h"
#include "harness/mini_elf.h"

namespace {

using harness::Mini_elf;

// The library and its first section of the type; false when the library is
// not installed here.
bool load_table(const std::string& path, uint32_t type, Mini_elf* f, const harness::Elf_section** table) {
  *f = Mini_elf::load(path);
  if (!f->error().empty()) return false;
  *table = nullptr;
  for (const auto& s : f->sections())
    if (s.hdr.sh_type == type && *table == nullptr) *table = &s;
  return true;
}

TEST(ElfHash, ClassicHashFindsEverySymbolOfARealHashTable) {
  Mini_elf f{std::string()};
  const harness::Elf_section* hash;
  if (!load_table("/usr/mips-linux-gnu/lib/libc.so.6", elf::SHT_HASH, &f, &hash)) GTEST_SKIP() << "no MIPS C library";
  ASSERT_NE(hash, nullptr);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(hash->data.data());
  elf::Byte_order e{f.big_endian()};
  uint32_t nbucket = e.r32(t), nchain = e.r32(t + 4);
  ASSERT_EQ(hash->data.size(), (2 + uint64_t{nbucket} + nchain) * 4);
  std::vector<harness::Elf_symbol> syms = f.symbols(true);
  ASSERT_EQ(syms.size(), nchain);
  size_t found = 0;
  for (uint32_t i = 1; i < syms.size(); ++i) {
    if (syms[i].name.empty()) continue;
    uint32_t h = elf::sysv_hash(syms[i].name.c_str());
    uint32_t k = e.r32(t + 8 + 4 * (h % nbucket)), steps = 0;
    while (k != 0 && k != i && k < nchain && ++steps < nchain) k = e.r32(t + 8 + 4 * (nbucket + k));
    EXPECT_EQ(k, i) << syms[i].name;
    found += k == i;
  }
  EXPECT_GT(found, 1000u);
}

TEST(ElfHash, ZovHashMatchesTheChainOfARealTable) {
  Mini_elf f{std::string()};
  const harness::Elf_section* hash;
  if (!load_table("/usr/arm-linux-gnueabihf/lib/libc.so.6", elf::SHT_ZOV_HASH, &f, &hash)) GTEST_SKIP() << "no ARM C library";
  ASSERT_NE(hash, nullptr);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(hash->data.data());
  elf::Byte_order e{f.big_endian()};
  uint32_t nbuckets = e.r32(t), symndx = e.r32(t + 4), maskwords = e.r32(t + 8);
  const unsigned char* buckets = t + 16 + 4 * uint64_t{maskwords};
  const unsigned char* chain = buckets + 4 * uint64_t{nbuckets};
  std::vector<harness::Elf_symbol> syms = f.symbols(true);
  ASSERT_LT(symndx, syms.size());
  ASSERT_EQ(hash->data.size(), static_cast<size_t>(chain - t) + 4 * (syms.size() - symndx));
  for (uint32_t i = symndx; i < syms.size(); ++i) {
    uint32_t h = elf::zov_hash(syms[i].name.c_str());
    // The low bit of a chain entry marks the end of its bucket.
    EXPECT_EQ(e.r32(chain + 4 * (i - symndx)) | 1u, h | 1u) << syms[i].name;
    EXPECT_LE(e.r32(buckets + 4 * (h % nbuckets)), i) << syms[i].name;
  }
  EXPECT_GT(syms.size() - symndx, 1000u);
}

TEST(ElfHash, ClassicHashMatchesRealVersionDefinitions) {
  Mini_elf f{std::string()};
  const harness::Elf_section* defs;
  if (!load_table("/usr/arm-linux-gnueabihf/lib/libc.so.6", elf::SHT_ZOV_verdef, &f, &defs)) GTEST_SKIP() << "no ARM C library";
  ASSERT_NE(defs, nullptr);
  ASSERT_LT(defs->hdr.sh_link, f.sections().size());
  const std::string& strings = f.sections()[defs->hdr.sh_link].data;
  const std::string& d = defs->data;
  elf::Byte_order e{f.big_endian()};
  unsigned checked = 0;
  for (uint64_t off = 0; off + 20 <= d.size(); ++checked) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data()) + off;
    uint32_t aux = e.r32(p + 12), next = e.r32(p + 16);
    ASSERT_LE(off + aux + 8, d.size());
    uint32_t name = e.r32(p + aux);
    ASSERT_LT(name, strings.size());
    EXPECT_EQ(e.r32(p + 8), elf::sysv_hash(strings.c_str() + name)) << strings.c_str() + name;
    if (next == 0) break;
    off += next;
  }
  EXPECT_GT(checked, 20u);
}

}  // namespace
