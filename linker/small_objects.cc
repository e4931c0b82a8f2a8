// The linker's global operator new and delete.  A link makes well over a
// million small objects (symbols, map and hash nodes, section records,
// views), most of them alive until the process ends.  They are carved from
// slabs of one size class each, by a bump pointer, and freed onto a list of
// their class: no header per object, no search, no lock.  Each thread has
// its own slabs and lists; an object freed by another thread goes back to
// its slab's thread (through a list that thread takes over once its slab is
// used up), so that memory freed across threads is made again.  Slabs come
// from one reserved range of address space, so that a pointer tells by its
// address whether it is a slab object and, by its slab, its class and
// thread; blocks larger than the largest class, aligned requests, and every
// request when the range cannot be reserved go to malloc.
//
// Sanitizer builds keep the runtime's own operators.
#include "small_objects.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "threads.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VANTOR_RUNTIME_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTOR_RUNTIME_ALLOCATOR 1
#endif

#ifdef VANTOR_RUNTIME_ALLOCATOR

uint64_t vantor::small_object_bytes() { return 0; }
void vantor::advise_heap_growth_from(uintptr_t) {}

#else

namespace {

constexpr size_t granule = 16;  // the alignment every operator new gives
constexpr size_t largest_class = 256;
constexpr size_t class_count = largest_class / granule;
constexpr size_t slab_shift = 16;
constexpr size_t slab_size = size_t{1} << slab_shift;
// Address space only: pages are used as slabs are carved.
constexpr size_t range_size = size_t{1} << 34;
constexpr size_t slab_count = range_size >> slab_shift;
// Threads beyond this many take their blocks from malloc.
constexpr unsigned max_caches = 255;
constexpr unsigned char no_cache = 255;

struct Free_object {
  Free_object* next;
};

// A word that threads write often sits on a cache line of its own.  Each
// write takes the word's line from every other processor, and every free
// reads the range's base: on one line with the heap's turn, which each
// block from the heap takes and gives back, the base was fetched again
// after nearly every such block.
constexpr size_t cache_line = 64;
template <typename T>
struct alignas(cache_line) Own_line : std::atomic<T> {
  using std::atomic<T>::atomic;
};

// A thread's slabs and lists.  Caches outlive their threads: blocks of a
// thread that has ended may still be freed.  (Aligned, so that one cache's
// returned lists, which other threads write, share no line with the next
// cache's own.)
struct alignas(cache_line) Thread_cache {
  Free_object* free[class_count];
  char* next[class_count];
  char* end[class_count];
  // Blocks of this cache's slabs freed by other threads, taken over when
  // the current slab of the class is used up.
  std::atomic<Free_object*> returned[class_count];
};

Thread_cache caches[max_caches];
std::atomic<unsigned> caches_used{0};

// This thread's cache number, plus one (zero before its first request).
thread_local unsigned cache_number = 0;

// The slab's class and the cache that carves it, by slab number.
struct Slab_info {
  unsigned char size_class;
  unsigned char owner;
};

// The range, reserved at the first request; reserve_failed once that failed.
// The table of slabs follows the range.
std::atomic<char*> range_base{nullptr};
std::atomic<bool> reserve_failed{false};
Own_line<size_t> slabs_used{0};

constexpr size_t class_of(size_t size) { return size == 0 ? 0 : (size - 1) / granule; }

inline Slab_info* slab_table(char* base) { return reinterpret_cast<Slab_info*>(base + range_size); }

char* reserve_range() {
  constexpr size_t length = range_size + slab_size + slab_count * sizeof(Slab_info);
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    reserve_failed.store(true, std::memory_order_relaxed);
    return nullptr;
  }
  // Slabs are aligned to their size.
  char* slabs = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + slab_size - 1) &
                                        ~(slab_size - 1));
  char* expected = nullptr;
  if (!range_base.compare_exchange_strong(expected, slabs, std::memory_order_acq_rel)) {
    munmap(p, length);
    return expected;
  }
  return slabs;
}

// This thread's cache number, or no_cache.
inline unsigned own_cache() {
  unsigned n = cache_number;
  if (n == 0) {
    unsigned claimed = caches_used.fetch_add(1, std::memory_order_relaxed);
    n = claimed < max_caches ? claimed + 1 : no_cache + 1;
    cache_number = n;
  }
  return n - 1;
}

void* refill(Thread_cache& t, unsigned number, size_t c) {
  if (Free_object* f = t.returned[c].exchange(nullptr, std::memory_order_acquire)) {
    t.free[c] = f->next;
    return f;
  }
  char* base = range_base.load(std::memory_order_acquire);
  if (base == nullptr) {
    if (reserve_failed.load(std::memory_order_relaxed)) return nullptr;
    base = reserve_range();
    if (base == nullptr) return nullptr;
  }
  size_t n = slabs_used.fetch_add(1, std::memory_order_relaxed);
  if (n >= slab_count) return nullptr;
  slab_table(base)[n] = {static_cast<unsigned char>(c), static_cast<unsigned char>(number)};
  char* slab = base + (n << slab_shift);
  size_t size = (c + 1) * granule;
  t.next[c] = slab + size;
  t.end[c] = slab + slab_size - slab_size % size;
  return slab;
}

// The heap's own lock puts a thread that finds it taken to sleep at once,
// and the sleep and the wake-up cost far more than the heap holds the lock
// for.  Once more than one thread allocates (with threads every thread
// shares the main heap: see set_heap_growth), blocks that go to the heap
// take a turn of ours first, which spins a little before it sleeps, so
// that the heap's lock is seldom contended.  The heap's lock still guards
// the heap: the turn only orders the threads that wait.
//
// The turn's word says itself whether a thread may sleep for it: 0 free,
// 1 taken, 2 taken with a thread that may be asleep.  A thread marks it 2
// before it sleeps, and the thread whose exchange frees a turn marked 2
// wakes one sleeper.  (The library's atomic wait keeps a count of sleepers
// beside the word, which the ending thread read after a plain store to
// the word: once in some thousand threaded links, a thread slept there
// with the turn free and the link hung.)
Own_line<int> heap_turn{0};

inline int* heap_turn_word() {
  return reinterpret_cast<int*>(static_cast<std::atomic<int>*>(&heap_turn));
}
inline void sleep_for_turn() {
  syscall(SYS_futex, heap_turn_word(), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}
inline void wake_for_turn() {
  syscall(SYS_futex, heap_turn_word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

inline bool take_heap_turn() {
  if (caches_used.load(std::memory_order_relaxed) < 2) return false;
  // A thread that has slept takes the turn marked 2: others may still
  // sleep for it.
  int taken = 1;
  for (;;) {
    for (int i = 0; i < 256; ++i) {
      int free_turn = 0;
      if (heap_turn.load(std::memory_order_relaxed) == 0 &&
          heap_turn.compare_exchange_strong(free_turn, taken, std::memory_order_acquire,
                                            std::memory_order_relaxed))
        return true;
      vantor::spin_pause();
    }
    if (heap_turn.exchange(2, std::memory_order_acquire) == 0) return true;
    sleep_for_turn();
    taken = 2;
  }
}

inline void end_heap_turn(bool taken) {
  if (!taken) return;
  if (heap_turn.exchange(0, std::memory_order_release) == 2) wake_for_turn();
}

// The heap's top takes its pages, huge ones where the heap has the
// advice, at its first touch: by the heap itself, while it holds its lock
// (2 MiB cleared under the lock, with every other thread waiting).  With
// threads, the thread whose block comes near the last page faulted in asks
// for the next stretch of the heap, which a thread of its own faults in
// outside the lock: the asking thread may be the one every other waits
// behind (the inputs are added one object after the other), and the
// clearing is most of what a fault costs.  Where that thread cannot be
// started, the asking one faults the stretch in itself.  The contents stay
// as they are (fresh heap pages read as zeros either way).
// heap_populated is the end of what has been asked for so far.
constexpr uintptr_t populate_stretch = uintptr_t{4} << 20;
Own_line<uintptr_t> heap_populated{0};
std::atomic<bool> populate_failed{false};

#ifdef MADV_POPULATE_WRITE
// The filling thread faults in from the start of the first stretch asked
// for (then from where it stopped) to fill_to.
std::atomic<uintptr_t> fill_from{0};
Own_line<uintptr_t> fill_to{0};
// 0: no filling thread yet; 1: it runs; 2: it could not be started.
std::atomic<int> filler_state{0};

void populate(uintptr_t from, uintptr_t to) {
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 &&
      errno == EINVAL)
    populate_failed.store(true, std::memory_order_relaxed);
}

void* filler_body(void*) {
  uintptr_t filled = 0;
  while (!populate_failed.load(std::memory_order_relaxed)) {
    uintptr_t to = fill_to.load(std::memory_order_acquire);
    if (to <= filled) {
      fill_to.wait(to, std::memory_order_acquire);
      continue;
    }
    populate(filled != 0 ? filled : fill_from.load(std::memory_order_relaxed), to);
    filled = to;
  }
  return nullptr;
}

// Whether the filling thread runs, started here by the first stretch asked
// for (from inside operator new: see start_detached_thread).
bool filler_runs() {
  int state = filler_state.load(std::memory_order_acquire);
  if (state != 0) return state == 1;
  int none = 0;
  if (!filler_state.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) return none == 1;
  bool started = vantor::start_detached_thread(filler_body, nullptr, size_t{64} << 10);
  if (!started) filler_state.store(2, std::memory_order_release);
  return started;
}
#endif

void populate_heap_ahead(uintptr_t end, uintptr_t heap_end) {
#ifdef MADV_POPULATE_WRITE
  // Blocks above the heap's end are mappings of their own.
  if (end > heap_end || populate_failed.load(std::memory_order_relaxed)) return;
  uintptr_t done = heap_populated.load(std::memory_order_acquire);
  if (end + populate_stretch / 2 <= done) return;
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  uintptr_t from = std::max(done, end & ~(huge - 1));
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t to = std::min(from + populate_stretch, heap_end) & ~(page - 1);
  if (to <= from) return;
  // The first stretch tells the filling thread where to start, before any
  // stretch is asked for.
  if (done == 0) {
    uintptr_t none = 0;
    fill_from.compare_exchange_strong(none, from, std::memory_order_relaxed);
  }
  // One thread asks for each stretch.
  if (!heap_populated.compare_exchange_strong(done, to, std::memory_order_acq_rel)) return;
  if (!filler_runs()) {
    populate(from, to);
    return;
  }
  // Two askers may come in either order: the furthest end holds.
  uintptr_t asked = fill_to.load(std::memory_order_relaxed);
  while (asked < to && !fill_to.compare_exchange_weak(asked, to, std::memory_order_release,
                                                      std::memory_order_relaxed)) {
  }
  fill_to.notify_one();
#else
  (void)end;
  (void)heap_end;
#endif
}

// The break up to which the main heap has the huge-page advice; 0 while
// its growth takes none.  With threads, a heap that grows past its first
// pad (a link of thousands of objects) would otherwise take the rest 4 KiB
// at a time: a fault each for the filling thread, then a page each to free
// at the exit (at 6000 objects, a third of the heap).  A single thread
// keeps 4 KiB pages past the pad: there the heap faults its own pages in
// as it goes, and a huge page out of memory the system has long had free
// costs it far more (twice the system time at 6000 objects).
Own_line<uintptr_t> heap_advised_end{0};

// Called, where threads share the heap, with the break after a block came
// from it: the stretch the heap grew by since the last call gets the
// advice, before anything but the heap's own chunk headers touched it.  A
// heap that shrank is advised again from where it shrank to as it grows
// back.
inline void advise_heap_growth(uintptr_t heap_end) {
  uintptr_t advised = heap_advised_end.load(std::memory_order_relaxed);
  if (advised == 0 || heap_end == advised) return;
  if (!heap_advised_end.compare_exchange_strong(advised, heap_end, std::memory_order_relaxed))
    return;
  if (heap_end < advised) return;
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = advised & ~(page - 1), to = heap_end & ~(page - 1);
  // Advice only: where it is not taken the heap works as before.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

inline void* heap_allocate(size_t size) {
  bool turn = take_heap_turn();
  void* p = malloc(size);
  uintptr_t heap_end = turn ? reinterpret_cast<uintptr_t>(sbrk(0)) : 0;
  end_heap_turn(turn);
  if (turn && p != nullptr) {
    advise_heap_growth(heap_end);
    populate_heap_ahead(reinterpret_cast<uintptr_t>(p) + size, heap_end);
  }
  return p;
}

inline void heap_free(void* p) {
  bool turn = take_heap_turn();
  free(p);
  end_heap_turn(turn);
}

inline bool in_range(void* p, char* base) {
  return base != nullptr && static_cast<size_t>(static_cast<char*>(p) - base) < range_size;
}

inline void* allocate(size_t size) {
  if (size <= largest_class) {
    unsigned number = own_cache();
    if (number != no_cache) {
      size_t c = class_of(size);
      Thread_cache& t = caches[number];
      if (Free_object* f = t.free[c]) {
        t.free[c] = f->next;
        return f;
      }
      char* p = t.next[c];
      if (p != t.end[c]) {
        t.next[c] = p + (c + 1) * granule;
        return p;
      }
      if (void* q = refill(t, number, c)) return q;
    }
  }
  return heap_allocate(size == 0 ? 1 : size);
}

void* allocate_or_throw(size_t size) {
  for (;;) {
    if (void* p = allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// A block goes back to the list of the cache whose slab it is in: freed by
// that cache's thread onto its own list, by any other thread onto the
// cache's returned list.
inline void release(void* p) {
  if (p == nullptr) return;
  char* base = range_base.load(std::memory_order_relaxed);
  if (!in_range(p, base)) {
    heap_free(p);
    return;
  }
  Slab_info info = slab_table(base)[static_cast<size_t>(static_cast<char*>(p) - base) >> slab_shift];
  Free_object* f = static_cast<Free_object*>(p);
  Thread_cache& t = caches[info.owner];
  if (info.owner == cache_number - 1u) {
    f->next = t.free[info.size_class];
    t.free[info.size_class] = f;
    return;
  }
  std::atomic<Free_object*>& list = t.returned[info.size_class];
  f->next = list.load(std::memory_order_relaxed);
  while (!list.compare_exchange_weak(f->next, f, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}

void* allocate_aligned(size_t size, std::align_val_t alignment) {
  size_t a = static_cast<size_t>(alignment);
  if (a <= granule) return allocate_or_throw(size);
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) == 0) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

uint64_t vantor::small_object_bytes() {
  return uint64_t{slabs_used.load(std::memory_order_relaxed)} << slab_shift;
}

void vantor::advise_heap_growth_from(uintptr_t end) {
  heap_advised_end.store(end, std::memory_order_relaxed);
}

void* operator new(size_t size) { return allocate_or_throw(size); }
void* operator new[](size_t size) { return allocate_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate_or_throw(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate_or_throw(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
// Aligned blocks above the granule come from posix_memalign, the others
// from the classes: release tells them apart by address.
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#endif
