// Batched release of resident pages.
#include "page_release.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace vantor {

namespace {

// A batch goes when it has this many ranges or bytes: few enough that
// little stays resident while it fills.
constexpr size_t batch_ranges = 256;
constexpr size_t batch_bytes = size_t{16} << 20;

std::mutex batch_lock;
// Held while a batch is advised.
std::mutex flight_lock;
std::vector<iovec> batch;
size_t batch_size = 0;

// The process's own descriptor for advising many ranges in one call; -1
// where the system has no such call (each range then goes by itself).
int self_descriptor() {
#if defined(SYS_pidfd_open) && defined(SYS_process_madvise)
  static const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  return fd;
#else
  return -1;
#endif
}

void release_ranges(std::vector<iovec>& ranges) {
  size_t done = 0;
#if defined(SYS_process_madvise)
  int fd = self_descriptor();
  if (fd >= 0) {
    long got = ::syscall(SYS_process_madvise, fd, ranges.data(), ranges.size(), MADV_DONTNEED, 0);
    // A failed or partial call leaves the rest to the plain one below.
    if (got > 0) {
      size_t bytes = static_cast<size_t>(got);
      while (done < ranges.size() && bytes >= ranges[done].iov_len) bytes -= ranges[done++].iov_len;
    }
  }
#endif
  // Advice only: a range that keeps its pages is only resident longer.
  for (size_t i = done; i < ranges.size(); ++i)
    ::madvise(ranges[i].iov_base, ranges[i].iov_len, MADV_DONTNEED);
}

}  // namespace

void release_pages_later(const void* data, size_t size) {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  if (size == 0 || to <= from) return;
  std::vector<iovec> full;
  std::unique_lock<std::mutex> hold(batch_lock);
  batch.push_back(iovec{reinterpret_cast<void*>(from), to - from});
  batch_size += to - from;
  if (batch.size() < batch_ranges && batch_size < batch_bytes) return;
  full.swap(batch);
  batch.reserve(batch_ranges);
  batch_size = 0;
  // The batch is in flight before it leaves the list, so that an unmapping
  // of one of its ranges waits for it; the others go on filling the next.
  std::lock_guard<std::mutex> flying(flight_lock);
  hold.unlock();
  release_ranges(full);
}

void forget_pages(const void* data, size_t size) {
  uintptr_t from = reinterpret_cast<uintptr_t>(data);
  uintptr_t to = from + size;
  {
    std::lock_guard<std::mutex> hold(batch_lock);
    size_t kept = 0;
    for (const iovec& r : batch) {
      uintptr_t start = reinterpret_cast<uintptr_t>(r.iov_base);
      if (start < to && start + r.iov_len > from) {
        batch_size -= r.iov_len;
        continue;
      }
      batch[kept++] = r;
    }
    batch.resize(kept);
  }
  // A batch taken off the list before may still hold the range.
  std::lock_guard<std::mutex> wait(flight_lock);
}

}  // namespace vantor
