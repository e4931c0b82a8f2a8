// The backtrace library's front: context, walk, lookups, and the page-based
// allocator and file services its readers share.
#include "driver-support/backtrace.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cstring>

#include "backtrace_internal.h"

namespace {

// Passed through _Unwind_Backtrace as its opaque argument; result carries the last callback's
// answer back to backtrace_collect.
struct Walk_data {
  int skip;
  backtrace_context* ctx;
  backtrace_frame_fn frame;
  backtrace_error_fn error;
  void* data;
  int result;
  int may_allocate;
};

// Makes one attempt and does not wait, so a signal handler that interrupts the lock's holder
// cannot deadlock. On false the caller must do without the free list. Contexts that are not
// threaded succeed without touching the lock.
bool take_lock(backtrace_context* ctx) {
  if (!ctx->threaded) return true;
  return __atomic_exchange_n(&ctx->lock, 1, __ATOMIC_ACQUIRE) == 0;
}

void release_lock(backtrace_context* ctx) {
  if (!ctx->threaded) return;
  // Edits to the free list must be visible before another thread can see the lock as free.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  ctx->lock = 0;
}

// Rounds up to a multiple of 8 (13 becomes 16, 16 stays), so a block split off after this many
// bytes stays aligned.
size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

_Unwind_Reason_Code frame_step(struct _Unwind_Context* uc, void* arg) {
  Walk_data* w = static_cast<Walk_data*>(arg);
  uintptr_t pc = static_cast<uintptr_t>(_Unwind_GetIP(uc));
  if (w->skip > 0) {
    --w->skip;
    return _URC_NO_REASON;
  }
  // Inside the call instruction, not after it (and without the Thumb bit).
  pc = (pc & ~static_cast<uintptr_t>(1)) - 1;
  // Without memory no debug information can be read, so the callback gets the bare address with
  // null names.
  if (w->may_allocate == 0)
    w->result = w->frame(w->data, pc, nullptr, 0, nullptr);
  else
    w->result = backtrace_lookup_location(w->ctx, pc, w->frame, w->error, w->data);
  // A code other than _URC_NO_REASON ends the unwinder's walk, which is how a nonzero callback
  // result stops the trace.
  return w->result != 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// Loads the program's debug information on the first lookup. Later calls return early on one of
// two outcomes: init_failed is permanent, and a non-null location_hook means ready.
int prepare_lookup(backtrace_context* ctx, backtrace_error_fn error, void* data) {
  if (__atomic_load_n(&ctx->init_failed, __ATOMIC_ACQUIRE)) {
    error(data, "failed to read executable information", -1);
    return 0;
  }
  if (__atomic_load_n(&ctx->location_hook, __ATOMIC_ACQUIRE) != nullptr) return 1;
  const char* candidates[] = {ctx->filename, "/proc/self/exe", "/proc/curproc/file"};
  int fd = -1;
  bool failed = false;
  for (const char* name : candidates) {
    if (name == nullptr) continue;
    int missing;
    fd = backtrace_open_file(name, error, data, &missing);
    if (fd >= 0) break;
    // Just a nonexistent file moves on to the next candidate. Another error, such as denied
    // permission, has already been reported by backtrace_open_file and ends the search.
    if (!missing) {
      failed = true;
      break;
    }
  }
  if (!failed && fd < 0) {
    if (ctx->filename != nullptr)
      error(data, ctx->filename, ENOENT);
    else
      error(data, "libmoriss could not find executable to open", 0);
    failed = true;
  }
  backtrace_location_lookup_fn hook = nullptr;
  if (!failed && elf_load_program(ctx, fd, error, data, &hook) == 0) failed = true;
  if (failed) {
    __atomic_store_n(&ctx->init_failed, 1, __ATOMIC_RELEASE);
    return 0;
  }
  // Stored after loading has finished, with release order, so a thread that sees the hook also
  // sees the data it relies on.
  __atomic_store_n(&ctx->location_hook, hook, __ATOMIC_RELEASE);
  return 1;
}

}  // namespace

backtrace_context* backtrace_state_new(const char* filename, int threaded,
                                       backtrace_error_fn error, void* data) {
  backtrace_context init = {};
  init.filename = filename;
  init.threaded = threaded;
  void* mem = backtrace_mem_get(&init, sizeof init, error, data);
  if (mem == nullptr) return nullptr;
  // The context allocates its own memory through a copy on the stack. Copying after the allocation
  // matters: by then init.free_list holds the rest of the mapped page, which the final context
  // inherits.
  memcpy(mem, &init, sizeof init);
  return static_cast<backtrace_context*>(mem);
}

__attribute__((noinline)) int backtrace_collect(backtrace_context* ctx, int skip,
                                                backtrace_frame_fn frame,
                                                backtrace_error_fn error, void* data) {
  // The extra skipped frame is this function's own. It is kept out of line so that this frame
  // exists; inlined, the count would swallow one of the caller's frames.
  Walk_data w = {skip + 1, ctx, frame, error, data, 0, 0};
  // Tests whether memory can be had, with null error callbacks to keep a failure silent. The
  // answer picks between full lookups and bare addresses for the whole walk.
  void* probe = backtrace_mem_get(ctx, 4096, nullptr, nullptr);
  if (probe != nullptr) {
    backtrace_mem_put(ctx, probe, 4096, nullptr, nullptr);
    w.may_allocate = 1;
  }
  _Unwind_Backtrace(frame_step, &w);
  return w.result;
}

int backtrace_lookup_location(backtrace_context* ctx, uintptr_t pc, backtrace_frame_fn frame,
                              backtrace_error_fn error, void* data) {
  if (!prepare_lookup(ctx, error, data)) return 0;
  if (__atomic_load_n(&ctx->init_failed, __ATOMIC_ACQUIRE)) return 0;
  backtrace_location_lookup_fn hook = __atomic_load_n(&ctx->location_hook, __ATOMIC_ACQUIRE);
  return hook(ctx, pc, frame, error, data);
}

int backtrace_lookup_symbol(backtrace_context* ctx, uintptr_t pc, backtrace_symbol_fn symbol,
                            backtrace_error_fn error, void* data) {
  if (!prepare_lookup(ctx, error, data)) return 0;
  if (__atomic_load_n(&ctx->init_failed, __ATOMIC_ACQUIRE)) return 0;
  ctx->symbol_hook(ctx, pc, symbol, error, data);
  return 1;
}

// Takes the first free block that is large enough, splitting it, and otherwise maps new pages. The
// contents are not cleared, since a recycled block keeps old bytes.
void* backtrace_mem_get(backtrace_context* ctx, size_t size, backtrace_error_fn error,
                        void* data) {
  if (size == 0) {
    // Gives empty requests a valid address, so that null still means failure.
    static long nothing;
    return &nothing;
  }
  if (take_lock(ctx)) {
    for (backtrace_free_block** p = &ctx->free_list; *p != nullptr; p = &(*p)->next) {
      backtrace_free_block* b = *p;
      if (b->size < size) continue;
      *p = b->next;
      size_t rounded = round8(size);
      // Splits when the remainder can hold a free-block header. A 4096-byte block asked for 100
      // bytes gives 104 and returns 3992 to the list.
      if (b->size > rounded && b->size - rounded >= sizeof(backtrace_free_block)) {
        backtrace_free_block* rest =
            reinterpret_cast<backtrace_free_block*>(reinterpret_cast<char*>(b) + rounded);
        rest->next = ctx->free_list;
        rest->size = b->size - rounded;
        ctx->free_list = rest;
      }
      release_lock(ctx);
      return b;
    }
    release_lock(ctx);
  }
  size_t page = static_cast<size_t>(getpagesize());
  size_t length = (size + page - 1) / page * page;
  void* mem = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    if (error != nullptr) error(data, "mmap", errno);
    return nullptr;
  }
  size_t rounded = round8(size);
  // The unused tail of the new pages joins the free list. The lock was released above, because
  // backtrace_mem_put tries to take it again.
  if (length > rounded)
    backtrace_mem_put(ctx, static_cast<char*>(mem) + rounded, length - rounded, error, data);
  return mem;
}

void backtrace_mem_put(backtrace_context* ctx, void* address, size_t size,
                       backtrace_error_fn error, void* data) {
  size_t page = static_cast<size_t>(getpagesize());
  // Large whole-page blocks go back to the system. If munmap fails, the block is still usable and
  // falls through to the free list.
  if (size >= 65536 && reinterpret_cast<uintptr_t>(address) % page == 0 && size % page == 0) {
    if (munmap(address, size) == 0) return;
    if (error != nullptr) error(data, "munmap", errno);
  }
  // If the lock is busy the block is given up instead of waiting.
  if (!take_lock(ctx)) return;
  if (size >= sizeof(backtrace_free_block)) {
    backtrace_free_block* b = static_cast<backtrace_free_block*>(address);
    b->next = ctx->free_list;
    b->size = size;
    ctx->free_list = b;
  }
  release_lock(ctx);
}

// Reserves n contiguous bytes at the end and returns their address. Growth can move the storage,
// so pointers from earlier calls must not be kept across it.
void* backtrace_growvec_extend(backtrace_context* ctx, size_t n, backtrace_error_fn error,
                               void* data, backtrace_growvec* vec) {
  if (vec->spare < n) {
    size_t page = static_cast<size_t>(getpagesize());
    size_t needed = vec->used + n;
    size_t alloc;
    // A first 24-byte record reserves 384 bytes. With 4096-byte pages, 3000 needed bytes then give
    // one page and 5000 give three.
    if (vec->used == 0)
      alloc = needed * 16;
    else if (needed >= page)
      alloc = (needed * 2 + page - 1) / page * page;
    else
      alloc = needed * 2 < page ? needed * 2 : page;
    void* base = backtrace_mem_get(ctx, alloc, error, data);
    if (base == nullptr) return nullptr;
    if (vec->base != nullptr) {
      memcpy(base, vec->base, vec->used);
      backtrace_mem_put(ctx, vec->base, vec->used + vec->spare, error, data);
    }
    vec->base = base;
    vec->spare = alloc - vec->used;
  }
  void* result = static_cast<char*>(vec->base) + vec->used;
  vec->used += n;
  vec->spare -= n;
  return result;
}

void* backtrace_growvec_take(backtrace_context*, backtrace_growvec* vec, backtrace_error_fn,
                             void*) {
  void* result = vec->base;
  // The vector goes on in the space behind the taken bytes. spare is unchanged, so the next
  // sequence is built there without a new allocation.
  vec->base = static_cast<char*>(vec->base) + vec->used;
  vec->used = 0;
  return result;
}

int backtrace_growvec_trim(backtrace_context* ctx, backtrace_growvec* vec,
                           backtrace_error_fn error, void* data) {
  // The storage is not moved, so pointers into it stay valid. With 100 bytes used of 384, 104 are
  // kept and 280 returned.
  size_t rounded = round8(vec->used);
  size_t total = vec->used + vec->spare;
  if (vec->base != nullptr && total > rounded)
    backtrace_mem_put(ctx, static_cast<char*>(vec->base) + rounded, total - rounded, error, data);
  vec->spare = 0;
  return 1;
}

int backtrace_open_file(const char* path, backtrace_error_fn error, void* data, int* missing) {
  if (missing != nullptr) *missing = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A caller that passes missing learns of a nonexistent file quietly; with null, that failure
    // is reported like the others.
    if (missing != nullptr && errno == ENOENT) {
      *missing = 1;
      return -1;
    }
    error(data, path, errno);
    return -1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int backtrace_close_file(int fd, backtrace_error_fn error, void* data) {
  if (close(fd) < 0) {
    error(data, "close", errno);
    return 0;
  }
  return 1;
}

int backtrace_map_range(backtrace_context*, int fd, uint64_t offset, uint64_t size,
                        backtrace_error_fn error, void* data, backtrace_file_range* out) {
  uint64_t page = static_cast<uint64_t>(getpagesize());
  // mmap needs a page-aligned offset. With 4096-byte pages, offset 5000 and size 100 map one page
  // from 4096, and data points 904 bytes into it.
  uint64_t start = offset / page * page;
  uint64_t length = (size + (offset - start) + page - 1) / page * page;
  if (length == 0) length = page;
  void* mem = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (mem == MAP_FAILED) {
    error(data, "mmap", errno);
    return 0;
  }
  out->base = mem;
  out->length = length;
  out->data = static_cast<const unsigned char*>(mem) + (offset - start);
  return 1;
}

void backtrace_unmap_range(backtrace_context*, backtrace_file_range* range,
                           backtrace_error_fn error, void* data) {
  if (range->base == nullptr) return;
  if (munmap(range->base, range->length) < 0) error(data, "munmap", errno);
  // Makes a second unmap of the same range do nothing.
  range->base = nullptr;
}

namespace {
void swap_records(char* a, char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}
}  // namespace

// An in-place quicksort that needs no memory. It is not stable, so comparison functions must break
// ties themselves where the order of equal records matters.
void backtrace_sort(void* base_in, size_t count, size_t size,
                    int (*compare)(const void*, const void*)) {
  char* base = static_cast<char*>(base_in);
  while (count > 1) {
    // The middle record becomes the pivot, which keeps already sorted input from being the worst
    // case.
    swap_records(base, base + (count / 2) * size, size);
    size_t mid = 0;
    for (size_t i = 1; i < count; ++i) {
      if (compare(base, base + i * size) > 0) {
        ++mid;
        if (i != mid) swap_records(base + i * size, base + mid * size, size);
      }
    }
    if (mid > 0) swap_records(base, base + mid * size, size);
    // Recurses into the smaller part and loops on the larger, so the stack depth grows with the
    // logarithm of count.
    if (2 * mid < count) {
      backtrace_sort(base, mid, size, compare);
      base += (mid + 1) * size;
      count -= mid + 1;
    } else {
      backtrace_sort(base + (mid + 1) * size, count - (mid + 1), size, compare);
      count = mid;
    }
  }
}

char* backtrace_strdup_join(backtrace_context* ctx, const char* a, const char* b,
                            backtrace_error_fn error, void* data) {
  size_t la = strlen(a), lb = strlen(b);
  // The two extra bytes are the slash and the terminator; the second memcpy copies the terminator
  // along with b.
  char* s = static_cast<char*>(backtrace_mem_get(ctx, la + lb + 2, error, data));
  if (s == nullptr) return nullptr;
  memcpy(s, a, la);
  s[la] = '/';
  memcpy(s + la + 1, b, lb + 1);
  return s;
}

namespace {
struct Object_visit {
  int (*visit)(uintptr_t, const char*, void*);
  void* arg;
};
}  // namespace

void backtrace_each_loaded_object(int (*visit)(uintptr_t, const char*, void*), void* arg) {
  Object_visit v = {visit, arg};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* p) {
        Object_visit* o = static_cast<Object_visit*>(p);
        // A nonzero result from visit ends dl_iterate_phdr's iteration.
        return o->visit(static_cast<uintptr_t>(info->dlpi_addr), info->dlpi_name, o->arg);
      },
      &v);
}
