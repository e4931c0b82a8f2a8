// Large blocks with threads, some made ahead by the blocks' own thread:
// every block has its whole size, no two live blocks overlap, also when
// several threads ask for and take blocks of the same sizes at once, and
// blocks made ahead that no one took are given back.
#include "large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "parameters.h"
#include "test_options.h"

namespace vantor {
namespace {

constexpr size_t mib = size_t{1} << 20;

struct Block {
  unsigned char* p;
  size_t size;
  unsigned char fill;
};

bool intact(const Block& b) {
  for (size_t i = 0; i < b.size; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

TEST(LargeBlocks, BlocksMadeAheadHaveTheirSizeAndNeverOverlap) {
  const char* argv[] = {"--threads"};
  register_test_options(1, argv);
  ASSERT_TRUE(parameters->options().threads());
  // Asked-for sizes taken, sizes never asked for, one asked for and taken
  // at another size first, and sizes below the mapped threshold.
  struct Case {
    size_t expect;  // 0: nothing asked for
    size_t take;
  };
  const Case cases[] = {{2 * mib, 2 * mib},     {3 * mib + 5, 3 * mib + 5}, {0, 5 * mib},
                        {8 * mib, 6 * mib + 1}, {8 * mib, 8 * mib},         {mib / 2, mib / 2},
                        {4 * mib, 2 * mib},     {4 * mib, 4 * mib}};
  constexpr unsigned threads = 4, rounds = 6;
  std::vector<std::vector<Block>> live(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      unsigned char fill = static_cast<unsigned char>(1 + t * 64);
      for (unsigned r = 0; r < rounds; ++r)
        for (const Case& c : cases) {
          if (c.expect != 0) expect_large_block(c.expect);
          Block b{static_cast<unsigned char*>(allocate_large_block(c.take)), c.take, fill++};
          memset(b.p, b.fill, b.size);
          live[t].push_back(b);
        }
    });
  for (std::thread& w : workers) w.join();
  for (unsigned t = 0; t < threads; ++t)
    for (const Block& b : live[t]) {
      EXPECT_TRUE(intact(b)) << "thread " << t << ", a block of " << b.size << " bytes";
      free_large_block(b.p, b.size);
    }
  // Made and never taken: given back, and the next of that size is made anew.
  expect_large_block(6 * mib);
  discard_large_blocks_made_ahead();
  void* p = allocate_large_block(6 * mib);
  memset(p, 0x5a, 6 * mib);
  free_large_block(p, 6 * mib);
}

}  // namespace
}  // namespace vantor
