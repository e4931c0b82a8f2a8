// The hash table and the splay tree against standard containers, and their
// documented edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver-support/htab.h"
#include "driver-support/stree.h"

namespace {

// Elements are small integers stored as pointers, offset past the two
// reserved slot values.
uint32_t int_hash(const void* e) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e)) * 2654435761u; }
int int_eq(const void* a, const void* b) { return a == b; }
// v must not be negative: -2 would wrap to 0 and -1 to 1, the two reserved values. elem(0) is 2
// and elem(6) is 8; the tests only hash and compare these pointers, they never dereference them.
void* elem(int v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v) + 2); }
int deleted_count = 0;
void count_delete(void*) { ++deleted_count; }

TEST(Htab, PrimeRemaindersAreExact) {
  std::mt19937 rng(1);
  // 7 and 13 are table sizes the next test expects, 5 and 11 are the same less 2, and the large
  // values sit at the edges of 31 and 32 bits, where intermediate arithmetic could overflow.
  std::vector<uint32_t> xs = {0, 1, 2, 5, 6, 7, 11, 12, 13, 0x7fffffff, 0x80000000, 0xfffffffe,
                              0xffffffff};
  for (int i = 0; i < 20000; ++i) xs.push_back(rng());
  for (unsigned row = 0; row < 30; ++row) {
    uint32_t p = htab_prime_at(row);
    for (uint32_t x : xs) {
      ASSERT_EQ(htab_mod(x, row), x % p) << row << " " << x;
      // The second function divides by two less than the prime: for p = 7 and x = 13 the two
      // expected results are 6 and 3.
      ASSERT_EQ(htab_mod_m2(x, row), x % (p - 2)) << row << " " << x;
    }
  }
}

TEST(Htab, SizesGrowthAndReuse) {
  htab* t = htab_create(0, int_hash, int_eq, nullptr);
  EXPECT_EQ(htab_size(t), 7u);
  EXPECT_EQ(htab_collision_ratio(t), 0.0);
  htab_destroy(t);
  t = htab_create(8, int_hash, int_eq, nullptr);
  EXPECT_EQ(htab_size(t), 13u);
  htab_destroy(t);

  t = htab_create(1, int_hash, int_eq, count_delete);
  for (int i = 0; i < 6; ++i) *htab_find_slot(t, elem(i), HTAB_INSERT) = elem(i);
  // Six of seven slots fill up without growth, and the seventh insertion moves the table to 13.
  // The pair pins the load at which HTAB_INSERT resizes.
  EXPECT_EQ(htab_size(t), 7u);
  *htab_find_slot(t, elem(6), HTAB_INSERT) = elem(6);
  EXPECT_EQ(htab_size(t), 13u);
  EXPECT_EQ(htab_elements(t), 7u);

  deleted_count = 0;
  htab_remove(t, elem(3));
  EXPECT_EQ(deleted_count, 1);
  // n_elements counts deleted slots too: six elements are live here, the reinsertion below makes
  // seven again, and n_elements still may not rise above this value.
  size_t used = t->n_elements;
  htab_remove(t, elem(100));  // absent: nothing changes
  EXPECT_EQ(deleted_count, 1);
  EXPECT_EQ(htab_find_slot(t, elem(100), HTAB_NO_INSERT), nullptr);
  EXPECT_EQ(t->n_elements, used);
  EXPECT_EQ(t->n_deleted, 1u);
  // Only the deleted slot is on this key's probe path before an empty one
  // when it is its own first slot; reinsertion never adds to the count.
  void** slot = htab_find_slot(t, elem(3), HTAB_INSERT);
  *slot = elem(3);
  EXPECT_EQ(htab_elements(t), 7u);
  EXPECT_LE(t->n_elements, used);
  htab_destroy(t);
  // One call from htab_remove plus seven for the elements alive at the destroy; a deleted slot
  // must not reach the callback.
  EXPECT_EQ(deleted_count, 8);
}

TEST(Htab, TraverseShrinksSparseTable) {
  htab* t = htab_create(61, int_hash, int_eq, nullptr);
  for (int i = 0; i < 3; ++i) *htab_find_slot(t, elem(i), HTAB_INSERT) = elem(i);
  int seen = 0;
  htab_traverse(t, [](void**, void* d) { ++*static_cast<int*>(d); return 1; }, &seen);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(htab_size(t), 7u);
  htab_destroy(t);
}

TEST(Htab, HashFunctions) {
  // The expected value by hand: each step is r * 67 + c - 113, starting from r = 0. The cast makes
  // the arithmetic unsigned, so the result, -72843, is taken modulo 2^32.
  uint32_t abc = ((uint32_t(97 - 113) * 67 + 98 - 113) * 67 + 99 - 113);
  EXPECT_EQ(htab_hash_string("abc"), abc);
  EXPECT_EQ(htab_hash_string(""), 0u);
  // Unaligned blocks hash like aligned ones.
  alignas(4) unsigned char buf[40];
  for (int i = 0; i < 40; ++i) buf[i] = static_cast<unsigned char>(i * 7);
  unsigned char shifted[41];
  memcpy(shifted + 1, buf, 40);
  for (size_t len = 0; len <= 39; ++len)
    EXPECT_EQ(hash_mix_bytes(buf, len, 5), hash_mix_bytes(shifted + 1, len, 5)) << len;
  EXPECT_NE(hash_mix_bytes(buf, 13, 0), hash_mix_bytes(buf, 13, 1));
}

TEST(Htab, RandomOperationsAgainstSet) {
  std::mt19937 rng(7);
  htab* t = htab_create(0, int_hash, int_eq, nullptr);
  std::set<int> model;
  for (int step = 0; step < 200000; ++step) {
    int key = static_cast<int>(rng() % 3000);
    // Two inserts to one removal keep about two thirds of the 3000 keys present between clears, so
    // lookups often hit and often miss.
    switch (rng() % 5) {
      case 0:
      case 1: {
        void** slot = htab_find_slot(t, elem(key), HTAB_INSERT);
        ASSERT_NE(slot, nullptr);
        // A new key has to get an empty slot even where a deleted one is reused, and a known key
        // its own filled slot. The model must be updated after this check, or every key would look
        // known.
        EXPECT_EQ(*slot == HTAB_EMPTY_ENTRY, model.count(key) == 0);
        *slot = elem(key);
        model.insert(key);
        break;
      }
      case 2:
        htab_remove(t, elem(key));
        model.erase(key);
        break;
      case 3:
        ASSERT_EQ(htab_find(t, elem(key)) != nullptr, model.count(key) == 1) << key;
        break;
      case 4:
        if (step % 5000 == 4) {
          size_t n = 0;
          htab_traverse(t, [](void**, void* d) { ++*static_cast<size_t*>(d); return 1; }, &n);
          ASSERT_EQ(n, model.size());
        }
        // Only steps 4, 50004, 100004 and 150004 can get here, and only if they draw case 4; later
        // steps go on with the same table after the clear.
        if (step % 50000 == 4) {
          htab_clear(t);
          model.clear();
        }
        break;
    }
    ASSERT_EQ(htab_elements(t), model.size());
  }
  htab_destroy(t);
}

// Splay tree.
int values_deleted = 0;
void value_delete(stree_value) { ++values_deleted; }

TEST(Stree, ShapeAfterInsertsAndReplace) {
  stree* t = stree_create(stree_compare_ints, nullptr, value_delete);
  // Each insertion brings its key to the root, so rising keys leave a chain of left children: 3,
  // then 2, then 1.
  for (int k : {1, 2, 3}) stree_insert(t, k, k * 10);
  ASSERT_EQ(t->root->key, 3u);
  ASSERT_NE(t->root->left, nullptr);
  EXPECT_EQ(t->root->left->key, 2u);
  ASSERT_NE(t->root->left->left, nullptr);
  EXPECT_EQ(t->root->left->left->key, 1u);
  values_deleted = 0;
  stree_insert(t, 2, 99);
  EXPECT_EQ(values_deleted, 1);
  EXPECT_EQ(stree_lookup(t, 2)->value, 99u);
  EXPECT_EQ(stree_successor(t, 3), nullptr);
  EXPECT_EQ(stree_predecessor(t, 1), nullptr);
  // The key asked about need not be in the tree. -5 sorts before 1 only under a signed comparison;
  // an unsigned one would place it last and find 3.
  EXPECT_EQ(stree_predecessor(t, -5), nullptr);
  EXPECT_EQ(stree_successor(t, 2)->key, 3u);
  stree_remove(t, 7);
  EXPECT_EQ(stree_min(t)->key, 1u);
  EXPECT_EQ(stree_max(t)->key, 3u);
  stree_destroy(t);
  // One value dropped by the replacement and three by the destroy; removing the absent key 7 added
  // nothing.
  EXPECT_EQ(values_deleted, 4);
}

TEST(Stree, ForeachDeepChainAndStop) {
  stree* t = stree_create(stree_compare_ints, nullptr, nullptr);
  for (int k = 0; k < 1000; ++k) stree_insert(t, k, 0);
  std::vector<int> seen;
  EXPECT_EQ(stree_foreach(t,
                          [](stree_node* n, void* d) {
                            static_cast<std::vector<int>*>(d)->push_back(int(n->key));
                            return 0;
                          },
                          &seen),
            0);
  ASSERT_EQ(seen.size(), 1000u);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(seen[k], k);
  int count = 0;
  // The first nonzero return stops the walk and becomes its result, here on the fifth node.
  EXPECT_EQ(stree_foreach(t, [](stree_node*, void* d) { return ++*static_cast<int*>(d) == 5 ? 42 : 0; },
                          &count),
            42);
  EXPECT_EQ(count, 5);
  stree_destroy(t);
}

TEST(Stree, RandomOperationsAgainstMap) {
  std::mt19937 rng(3);
  stree* t = stree_create(stree_compare_ints, nullptr, nullptr);
  std::map<long, long> model;
  for (int step = 0; step < 100000; ++step) {
    long key = static_cast<long>(rng() % 2000) - 1000;
    switch (rng() % 6) {
      case 0:
      case 1:
        stree_insert(t, key, step);
        model[key] = step;
        ASSERT_EQ(long(t->root->key), key);
        break;
      case 2:
        stree_remove(t, key);
        model.erase(key);
        break;
      case 3: {
        stree_node* n = stree_lookup(t, key);
        auto it = model.find(key);
        ASSERT_EQ(n != nullptr, it != model.end());
        if (n) {
          ASSERT_EQ(long(n->value), it->second);
        }
        break;
      }
      case 4: {
        stree_node* n = stree_successor(t, key);
        auto it = model.upper_bound(key);
        ASSERT_EQ(n != nullptr, it != model.end());
        if (n) {
          ASSERT_EQ(long(n->key), it->first);
        }
        break;
      }
      case 5: {
        stree_node* n = stree_predecessor(t, key);
        // lower_bound gives the first key not below this one, so the predecessor is the entry
        // before it: with keys 1 and 3, asking for 3 gives 1. At begin() there is none, and
        // std::prev below would be invalid.
        auto it = model.lower_bound(key);
        bool has = it != model.begin();
        ASSERT_EQ(n != nullptr, has);
        if (n) {
          ASSERT_EQ(long(n->key), std::prev(it)->first);
        }
        break;
      }
    }
  }
  std::vector<long> keys;
  stree_foreach(t, [](stree_node* n, void* d) { static_cast<std::vector<long>*>(d)->push_back(long(n->key)); return 0; }, &keys);
  std::vector<long> expect;
  for (auto& [k, v] : model) expect.push_back(k);
  EXPECT_EQ(keys, expect);
  stree_destroy(t);
}

}  // namespace
