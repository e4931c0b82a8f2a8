/*
 * Checks edit distance and closest-name lookup, then the block pool, the vector growth rule, an
 * open-addressing hash table and the vector usage report. The pool test clears the pool at both
 * ends, as its blocks outlive a single test. Internal errors are checked with EXPECT_DEATH, which
 * runs the failing call in a child process.
 */
#include "driver-support/spell.h"

#include <gtest/gtest.h>
#include <obstack.h>

#include <vector>

#include "driver-support/open_hash_table.h"
#include "driver-support/pool.h"

namespace {

// The list is taken by value, so its array lives through the lookup. An empty list gives a count
// of 0.
const char* closest(const char* target, std::vector<const char*> list) {
  spell_candidates c = {list.data(), static_cast<unsigned>(list.size())};
  return find_closest_string(target, &c);
}

TEST(Spell, Distances) {
  // Two substitutions, k to s and e to i, and an added g make 3.
  EXPECT_EQ(spell_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(spell_distance("", "abc"), 3u);
  EXPECT_EQ(spell_distance("abc", "abc"), 0u);
  EXPECT_EQ(spell_distance("flaw", "lawn"), 2u);
}

TEST(Spell, ClosestCandidate) {
  EXPECT_STREQ(closest("fcomon", {"fcommon", "fno-common"}), "fcommon");
  EXPECT_EQ(closest("abcd", {"wxyz"}), nullptr);
  // An exact match yields no suggestion, even with another candidate one edit away.
  EXPECT_EQ(closest("fcommon", {"fcommon", "fcommo"}), nullptr);
  // Both candidates are at distance 1; the earlier one wins.
  EXPECT_STREQ(closest("abx", {"aby", "abz"}), "aby");
  EXPECT_EQ(closest("x", {}), nullptr);
  spell_candidates absent = {nullptr, 0};
  EXPECT_EQ(find_closest_string("x", &absent), nullptr);
}

TEST(Pool, BlocksAreReusedInReverseOrder) {
  block_pool_clear();
  // Chunks as an object stack gives them: the first word is the limit.
  auto make = [](size_t size) {
    char* c = static_cast<char*>(pool_chunk_alloc(size));
    char* limit = c + size;
    // pool_chunk_free receives no size. The limit stored here lets it work one out as limit minus
    // start.
    memcpy(c, &limit, sizeof limit);
    return c;
  };
  char* a = make(POOL_BLOCK_SIZE);
  char* b = make(POOL_BLOCK_SIZE);
  pool_chunk_free(a);
  pool_chunk_free(b);
  // b was freed last, so it comes back first.
  EXPECT_EQ(pool_chunk_alloc(POOL_BLOCK_SIZE), b);
  EXPECT_EQ(pool_chunk_alloc(POOL_BLOCK_SIZE), a);
  pool_chunk_free(make(POOL_BLOCK_SIZE + 1));  // freed, not pooled
  free(a);
  free(b);
  // An object stack on the pool grows and shrinks through it.
  struct obstack ob;
  obstack_specify_allocation(&ob, POOL_BLOCK_SIZE, 0, pool_chunk_alloc, pool_chunk_free);
  // The bytes form one growing object, which has to move to larger chunks as it outgrows each one.
  for (int i = 0; i < 200000; ++i) obstack_1grow(&ob, 'x');
  EXPECT_EQ(obstack_object_size(&ob), 200000);
  obstack_free(&ob, nullptr);
  block_pool_clear();
}

TEST(Pool, VectorGrowth) {
  // Capacity starts at 4, doubles while small (4 to 8) and later grows by half (16 to 24). From 24
  // that would give 36, so a request for 100 is met exactly. Asking when 5 already suffices is an
  // internal error.
  EXPECT_EQ(calculate_allocation_1(0, 1), 4u);
  EXPECT_EQ(calculate_allocation_1(4, 5), 8u);
  EXPECT_EQ(calculate_allocation_1(16, 17), 24u);
  EXPECT_EQ(calculate_allocation_1(24, 100), 100u);
  EXPECT_DEATH(calculate_allocation_1(5, 5), "internal error in calculate_allocation_1");
  EXPECT_EQ(hook_return_two(), 2);
  EXPECT_EQ(hook_wide_zero_p(0), 1);
  EXPECT_EQ(hook_wide_zero_p(5), 0);
}

}  // namespace

namespace {

struct Int_entry {
  uintptr_t key;
  int value;
};
struct Int_traits {
  static uintptr_t key_of(const Int_entry& e) { return e.key; }
  // The multiplier is odd, so keys that differ in their low 32 bits get different hashes.
  static uint32_t hash(uintptr_t k) { return static_cast<uint32_t>(k * 2654435761u); }
  static bool equal(uintptr_t a, uintptr_t b) { return a == b; }
};

TEST(OpenHashTable, GrowsAtThreeQuarters) {
  open_hash_table<Int_entry, Int_traits> t(13);
  EXPECT_EQ(t.size, 13u);
  // The caller must fill the slot it gets. Ten entries go in without growth: before the tenth, 9 *
  // 4 = 36 is below 13 * 3 = 39. Before the eleventh, 10 * 4 = 40 exceeds it, and the table moves
  // to 31.
  for (uintptr_t k = 2; k < 12; ++k) *t.slot_for_hash(k, Int_traits::hash(k), true) = {k, 0};
  EXPECT_EQ(t.size, 13u);
  *t.slot_for_hash(12, Int_traits::hash(12), true) = {12, 0};
  EXPECT_EQ(t.size, 31u);
  for (uintptr_t k = 2; k <= 12; ++k)
    EXPECT_EQ(t.entry_for_hash(k, Int_traits::hash(k)).key, k);
  EXPECT_EQ(t.slot_for_hash(99, Int_traits::hash(99), false), nullptr);
  EXPECT_DEATH(hash_table_higher_prime_index(uint64_t{1} << 33),
               "internal error in hash_table_higher_prime_index");
}

TEST(OpenHashTable, VectorStatisticsReport) {
  // The addresses identify the two vectors. Static storage keeps them valid, as a is still
  // registered when the test ends.
  static int a, b;
  vec_usage_register(&a, 100, 10);
  vec_usage_register(&b, 50, 5);
  vec_usage_release(&b, 50, true);
  testing::internal::CaptureStderr();
  vec_usage_report();
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Heap vectors"), std::string::npos);
  EXPECT_NE(report.find("Total"), std::string::npos);
  EXPECT_NE(report.find("100"), std::string::npos);
  // Only 100 was registered for a, so releasing 1000 is an internal error.
  EXPECT_DEATH(vec_usage_release(&a, 1000, false), "internal error in release_overhead");
}

}  // namespace
