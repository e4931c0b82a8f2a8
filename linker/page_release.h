// Pages of mappings the link is done with, handed back to the system in
// batches, within a budget of what the link keeps resident.
#ifndef VANTOR_PAGE_RELEASE_H
#define VANTOR_PAGE_RELEASE_H

#include <pthread.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "threads.h"

namespace vantor {

// The resident pages of the input files kept mapped whole between passes,
// and of the output image.  A file a later pass reads again keeps its pages
// while the files so kept stay within a budget (an eighth of the size of every
// file kept mapped), so that pass does not fault them in again; a file past
// the budget, or done with its last pass, gives its pages back.  The output
// image goes back whole whenever what it has written since, on top of the
// inputs kept, is over the budget.
//
// Pages go back in batches, one call with one flush of every thread's
// address translations instead of one per range: on a machine with many
// threads that flush, not the unmapping, is the cost.  Thread-safe.
//
// With threads the batches may go from a thread of their own: the inputs
// of the first phase give their pages back one after the other, on the
// path that every other thread waits behind, and the release that fills a
// batch would otherwise send it there.
class Page_release {
 public:
  Page_release() = default;
  ~Page_release();
  Page_release(const Page_release&) = delete;
  Page_release& operator=(const Page_release&) = delete;

  // From here on full batches go from the thread of their own (started
  // with the first); where it cannot be started, from the caller as before.
  void send_from_own_thread();

  // A whole-file mapping of SIZE bytes is kept for the link.
  void note_kept(size_t size);
  // The link is done with [data, data + size), a range of a read-only or
  // shared file mapping (its bytes stay with the file: a later access
  // faults the same bytes back in), until the next pass if LAST_PASS is
  // false: its pages stay while the budget allows.  True where they stay:
  // the range is resident until the caller releases it for its last pass
  // or forgets it (no one else changes that).
  bool release(const void* data, size_t size, bool last_pass);
  // Before [data, data + size) is unmapped: the ranges kept or waiting in
  // it are dropped, so that no later batch advises whatever is mapped there
  // next.
  void forget(const void* data, size_t size);
  // BYTES more of the output image are written: whether its pages should
  // go back now.
  bool output_written(uint64_t bytes);

  size_t budget() const { return budget_; }

 private:
  void add_to_batch(uintptr_t from, size_t size);
  // Sends the full batch; called with lock_ held, which it releases.
  void send_batch();
  static void* sender_body(void* self);
  void run_sender();

  // Guards everything below.
  Lock_handle lock_{Lock_handle::real_form};
  // Held while a batch is advised.
  Lock_handle flight_lock_{Lock_handle::real_form};
  // The full batch waiting for the sending thread (at most one), and the
  // thread's wake-up.
  std::vector<std::vector<iovec>> full_;
  Condvar_handle sender_wake_{lock_, Lock_handle::real_form};
  bool own_thread_ = false;
  bool sender_started_ = false;
  bool sender_stop_ = false;
  pthread_t sender_{};
  size_t budget_ = 0;
  // Ranges left resident for a later pass, by start.
  std::map<uintptr_t, size_t> resident_;
  size_t resident_bytes_ = 0;
  uint64_t output_since_release_ = 0;
  std::vector<iovec> batch_;
  size_t batch_bytes_ = 0;
};

}  // namespace vantor

#endif
