// The linker's operator new and delete: blocks of every size keep their
// bytes and never overlap, also when freed by another thread and made
// again, and aligned requests get their alignment.
#include "small_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Block {
  unsigned char* p;
  size_t size;
  unsigned char fill;
};

void fill(Block* b) { memset(b->p, b->fill, b->size); }

bool intact(const Block& b) {
  for (size_t i = 0; i < b.size; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(SmallObjects, BlocksKeepTheirBytesAcrossThreads) {
  // Class edges, the largest class and the first size beyond it; of each
  // enough blocks to use up several slabs of its class.
  const size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 48, 100, 255, 256, 257, 4096};
  constexpr size_t bytes_per_size = size_t{3} << 16;
  std::vector<Block> live;
  unsigned char next_fill = 1;
  auto make = [&](size_t size, std::vector<Block>* into) {
    Block b{static_cast<unsigned char*>(::operator new(size)), size, next_fill++};
    if (next_fill == 0) next_fill = 1;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u) << size;
    fill(&b);
    into->push_back(b);
  };
  auto make_all = [&](std::vector<Block>* into) {
    for (size_t size : sizes)
      for (size_t made = 0; made < bytes_per_size; made += std::max<size_t>(size, 16))
        make(size, into);
  };
  make_all(&live);

  // Every other block goes back from another thread; the blocks made
  // afterwards reuse them.
  std::vector<Block> freed;
  std::vector<Block> kept;
  for (size_t i = 0; i < live.size(); ++i) (i % 2 == 0 ? freed : kept).push_back(live[i]);
  std::thread([&] {
    for (const Block& b : freed) ::operator delete(b.p);
  }).join();
  live = std::move(kept);
  std::vector<Block> again;
  make_all(&again);
  size_t reused = 0;
  std::vector<unsigned char*> freed_at;
  for (const Block& b : freed) freed_at.push_back(b.p);
  std::sort(freed_at.begin(), freed_at.end());
  for (const Block& b : again)
    if (std::binary_search(freed_at.begin(), freed_at.end(), b.p)) ++reused;
  if (!sanitized()) {
    EXPECT_GT(reused, freed.size() / 2);
  }
  live.insert(live.end(), again.begin(), again.end());

  // And blocks made by another thread come back here.
  std::vector<Block> other;
  std::thread([&] {
    for (size_t size : sizes)
      for (int i = 0; i < 100; ++i) {
        Block b{static_cast<unsigned char*>(::operator new(size)), size, 0xA5};
        fill(&b);
        other.push_back(b);
      }
  }).join();
  for (const Block& b : other) {
    EXPECT_TRUE(intact(b)) << b.size;
    ::operator delete(b.p, b.size);
  }

  for (const Block& b : live) EXPECT_TRUE(intact(b)) << b.size;
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  for (const Block& b : live)
    ranges.push_back({reinterpret_cast<uintptr_t>(b.p),
                      reinterpret_cast<uintptr_t>(b.p) + std::max<size_t>(b.size, 1)});
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LE(ranges[i - 1].second, ranges[i].first);
  for (const Block& b : live) ::operator delete(b.p);
}

TEST(SmallObjects, AlignedRequests) {
  const size_t alignments[] = {8, 16, 32, 64, 4096};
  for (size_t a : alignments)
    for (size_t size : {size_t{1}, size_t{24}, size_t{300}}) {
      void* p = ::operator new(size, std::align_val_t{a});
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << a << " " << size;
      memset(p, 0x5A, size);
      ::operator delete(p, std::align_val_t{a});
      void* q = ::operator new[](size, std::align_val_t{a}, std::nothrow);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % a, 0u) << a << " " << size;
      ::operator delete[](q, size, std::align_val_t{a});
    }
}

// Blocks too large for the slabs come from the heap, which threads take
// in turns: with many threads making and freeing them at once, a thread
// that sleeps for its turn is woken when the turn comes free (a lost
// wake-up leaves the process hanging here, with every block freed).
TEST(SmallObjects, HeapTurnsUnderContention) {
  constexpr int threads = 12;
  constexpr int rounds = 20000;
  std::vector<std::thread> workers;
  std::vector<int> done(threads, 0);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &done] {
      // A small block first: the thread takes a cache of its own, and the
      // heap is shared from then on.
      std::unique_ptr<char[]> own(new char[24]);
      std::vector<unsigned char*> held;
      for (int i = 0; i < rounds; ++i) {
        size_t size = 512 + static_cast<size_t>((i * 7919 + t * 131) % 8192);
        held.push_back(new unsigned char[size]);
        held.back()[0] = static_cast<unsigned char>(i);
        if (held.size() > 4) {
          delete[] held.front();
          held.erase(held.begin());
        }
      }
      for (unsigned char* p : held) delete[] p;
      done[static_cast<size_t>(t)] = 1;
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), threads);
}

// The blocks above came from the slabs, not from the runtime's allocator
// (which sanitizer builds keep).
TEST(SmallObjects, SlabsAreUsed) {
  void* p = ::operator new(40);
  if (!sanitized()) {
    EXPECT_GT(vantor::small_object_bytes(), 0u);
  }
  ::operator delete(p);
}

}  // namespace
