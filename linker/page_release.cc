// Batched release of resident pages.
#include "page_release.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "diagnostics.h"

namespace vantor {

namespace {

// A batch goes when it has this many ranges or bytes: few enough that
// little stays resident while it fills.
constexpr size_t batch_ranges = 256;
constexpr size_t batch_bytes_limit = size_t{8} << 20;
// The output image goes back at most once for every this share of the
// budget written (and the budget is at least output_budget_floor), so a
// budget filled by the inputs does not make a call of every object.  Each
// time, every writer faults its pages back in, every thread's address
// translations are flushed and each large page of the file's cache is made
// writable again a block at a time: it goes once a whole budget is written.
constexpr uint64_t output_step_share = 1;
constexpr uint64_t output_budget_floor = uint64_t{16} << 20;
// The budget is this share of the files kept mapped.
constexpr size_t budget_share = 8;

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

void Page_release::note_kept(size_t size) {
  Lock_guard hold(lock_);
  budget_ += size / budget_share;
}

bool Page_release::release(const void* data, size_t size, bool last_pass) {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  if (size == 0 || to <= from) return false;
  size_t length = to - from;
  lock_.acquire();
  auto kept = resident_.find(from);
  if (!last_pass) {
    // Kept already, or within the budget: resident until the next pass.
    if (kept != resident_.end() ||
        (resident_bytes_ + length <= budget_ && resident_.emplace(from, length).second)) {
      if (kept == resident_.end()) resident_bytes_ += length;
      lock_.release();
      return true;
    }
  } else if (kept != resident_.end()) {
    resident_bytes_ -= kept->second;
    resident_.erase(kept);
  }
  batch_.push_back(iovec{reinterpret_cast<void*>(from), length});
  batch_bytes_ += length;
  if (batch_.size() < batch_ranges && batch_bytes_ < batch_bytes_limit) {
    lock_.release();
    return false;
  }
  send_batch();
  return false;
}

void Page_release::send_batch() {
  std::vector<iovec> full;
  full.swap(batch_);
  batch_.reserve(batch_ranges);
  batch_bytes_ = 0;
  if (own_thread_ && !sender_started_) {
    Interrupts_held held;
    sender_started_ = pthread_create(&sender_, nullptr, sender_body, this) == 0;
    if (!sender_started_) own_thread_ = false;
  }
  // At most one batch waits for the thread: past that the caller sends its
  // own, so that pages do not stay resident while the thread falls behind.
  if (own_thread_ && full_.empty()) {
    // Waiting, the batch is still on a list that forget looks through.
    full_.push_back(std::move(full));
    sender_wake_.notify_one();
    lock_.release();
    return;
  }
  // The batch is in flight before it leaves the list, so that an unmapping
  // of one of its ranges waits for it; the others go on filling the next.
  flight_lock_.acquire();
  lock_.release();
  release_ranges(full);
  flight_lock_.release();
}

void Page_release::send_from_own_thread() {
  Lock_guard hold(lock_);
  own_thread_ = true;
}

void* Page_release::sender_body(void* self) {
  static_cast<Page_release*>(self)->run_sender();
  return nullptr;
}

void Page_release::run_sender() {
  lock_.acquire();
  for (;;) {
    while (full_.empty() && !sender_stop_) sender_wake_.wait();
    if (full_.empty()) break;
    std::vector<iovec> full = std::move(full_.back());
    full_.pop_back();
    flight_lock_.acquire();
    lock_.release();
    release_ranges(full);
    flight_lock_.release();
    lock_.acquire();
  }
  lock_.release();
}

Page_release::~Page_release() {
  {
    Lock_guard hold(lock_);
    if (!sender_started_) return;
    sender_stop_ = true;
    sender_wake_.notify_one();
  }
  pthread_join(sender_, nullptr);
}

void Page_release::forget(const void* data, size_t size) {
  uintptr_t from = reinterpret_cast<uintptr_t>(data);
  uintptr_t to = from + size;
  {
    Lock_guard hold(lock_);
    // Drops the ranges in [from, to) from one batch; the bytes dropped.
    auto drop = [from, to](std::vector<iovec>* batch) {
      size_t kept = 0, dropped = 0;
      for (const iovec& r : *batch) {
        uintptr_t start = reinterpret_cast<uintptr_t>(r.iov_base);
        if (start < to && start + r.iov_len > from) {
          dropped += r.iov_len;
          continue;
        }
        (*batch)[kept++] = r;
      }
      batch->resize(kept);
      return dropped;
    };
    batch_bytes_ -= drop(&batch_);
    for (std::vector<iovec>& waiting : full_) drop(&waiting);
    // Kept ranges are whole mappings: none starts before a mapping that
    // goes and reaches into it.
    for (auto it = resident_.lower_bound(from); it != resident_.end() && it->first < to;) {
      resident_bytes_ -= it->second;
      it = resident_.erase(it);
    }
  }
  // A batch taken off the list before may still hold the range.
  Lock_guard wait(flight_lock_);
}

bool Page_release::output_written(uint64_t bytes) {
  Lock_guard hold(lock_);
  output_since_release_ += bytes;
  uint64_t budget = std::max<uint64_t>(budget_, output_budget_floor);
  if (output_since_release_ < budget / output_step_share ||
      output_since_release_ + resident_bytes_ <= budget)
    return false;
  output_since_release_ = 0;
  return true;
}

}  // namespace vantor
