// The descriptor pool.
#include "descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

Descriptor_pool descriptor_pool;

namespace {

// Grows the process's table of descriptors to hold `count` of them.  While
// the process has a single thread this is quick; once threads share the
// table, each time it doubles (at 256, 512, 1024... open files) the
// growing thread waits until every processor has passed a quiescent
// point, tens of milliseconds in which every thread opening a file waits
// too.
void grow_descriptor_table(int count) {
  struct rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY &&
      r.rlim_cur < static_cast<rlim_t>(count))
    count = static_cast<int>(r.rlim_cur);
  if (count <= 1) return;
  // A copy of a standard descriptor at the top, then closed: the lowest
  // free one from there, so that a descriptor the process was given stays.
  // Where none can be made the table grows as files are opened.
  for (int from : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
    int copy = ::fcntl(from, F_DUPFD_CLOEXEC, count - 1);
    if (copy >= 0) {
      ::close(copy);
      return;
    }
    if (errno != EBADF) return;
  }
}

}  // namespace

// Built before the first thread starts: the table of descriptors gets
// room for the pool's limit now.
Descriptor_pool::Descriptor_pool() : initialize_lock_(&lock_) {
  entries_.reserve(128);
  grow_descriptor_table(limit_ + 16);
}

// FORMAT is looked up in the messages only when it is printed: a lookup
// costs a heap allocation, and the pool's callers hold its lock.
void Descriptor_pool::trace(const char* format, int descriptor, const char* name) {
  if (parameters->debug(DEBUG_FILES)) link_debug(_(format), descriptor, name);
}

int Descriptor_pool::open(int previous, const char* name, int flags, int mode) {
  bool have_lock = initialize_lock_.ensure_lock();
  vantor_assert(previous == -1 || have_lock);
  if (parameters->debug(DEBUG_FILES)) limit_ = 8;

  if (previous >= 0) {
    Optional_lock_guard hold(lock_);
    vantor_assert(static_cast<size_t>(previous) < entries_.size());
    Descriptor_entry& e = entries_[previous];
    if (e.name != nullptr && (e.name == name || strcmp(e.name, name) == 0)) {
      vantor_assert(!e.in_use);
      e.in_use = true;
      if (free_list_head_ == previous) {
        free_list_head_ = e.next_free;
        e.next_free = -1;
        e.on_free_list = false;
      }
      trace(N_("Reused existing descriptor %d for \"%s\""), previous, name);
      return previous;
    }
  }

  while (true) {
    int fd = ::open(name, flags | O_CLOEXEC, mode);
    if (fd >= 0) {
      Optional_lock_guard hold(lock_);
      if (static_cast<size_t>(fd) >= entries_.size()) entries_.resize(fd + 64);
      Descriptor_entry& e = entries_[fd];
      e.name = name;
      int access = flags & O_ACCMODE;
      e.is_write = access == O_WRONLY || access == O_RDWR;
      e.next_free = -1;
      e.in_use = true;
      e.on_free_list = false;
      ++open_count_;
      if (open_count_ >= limit_) close_some_descriptor();
      trace(N_("Opened new descriptor %d for \"%s\""), fd, name);
      return fd;
    }
    if (errno == EMFILE || errno == ENFILE) {
      Optional_lock_guard hold(lock_);
      limit_ = open_count_ - 16;
      if (limit_ < 8) limit_ = 8;
      if (!close_some_descriptor()) link_fatal(_("out of file descriptors and couldn't close any"));
      continue;
    }
    if (previous >= 0 && errno == ENOENT) {
      Optional_lock_guard hold(lock_);
      link_error(_("file %s was removed during the link"), name);
      errno = ENOENT;
    }
    int saved = errno;
    trace(N_("Opened new descriptor %d for \"%s\""), -1, name);
    errno = saved;
    return -1;
  }
}

void Descriptor_pool::unlink_from_free_list(int descriptor) {
  Descriptor_entry& e = entries_[descriptor];
  if (!e.on_free_list) return;
  if (free_list_head_ == descriptor) {
    free_list_head_ = e.next_free;
  } else {
    for (int i = free_list_head_; i >= 0;) {
      vantor_assert(static_cast<size_t>(i) < entries_.size());
      if (entries_[i].next_free == descriptor) {
        entries_[i].next_free = e.next_free;
        break;
      }
      i = entries_[i].next_free;
    }
  }
  e.next_free = -1;
  e.on_free_list = false;
}

void Descriptor_pool::close_descriptor(int descriptor) {
  Descriptor_entry& e = entries_[descriptor];
  // A descriptor reused while deeper in the free list is still linked
  // there; its number may come back from the system for another file, so
  // it must leave the list before it is closed.
  unlink_from_free_list(descriptor);
  if (::close(descriptor) < 0) link_warning(_("while closing %s: %s"), e.name, strerror(errno));
  e.name = nullptr;
  --open_count_;
}

void Descriptor_pool::release(int descriptor, bool permanently) {
  initialize_lock_.ensure_lock();
  Optional_lock_guard hold(lock_);
  vantor_assert(descriptor >= 0 && static_cast<size_t>(descriptor) < entries_.size());
  Descriptor_entry& e = entries_[descriptor];
  const char* name = e.name;
  if (permanently) {
    close_descriptor(descriptor);
  } else if (open_count_ <= limit_) {
    e.in_use = false;
    if (!e.is_write && !e.on_free_list) {
      e.next_free = free_list_head_;
      free_list_head_ = descriptor;
      e.on_free_list = true;
    }
  } else if (e.is_write) {
    e.in_use = false;
  } else {
    e.in_use = false;
    close_descriptor(descriptor);
  }
  trace(N_("Released descriptor %d for \"%s\""), descriptor, name);
}

bool Descriptor_pool::close_some_descriptor() {
  int previous = -1;
  for (int i = free_list_head_; i >= 0;) {
    vantor_assert(static_cast<size_t>(i) < entries_.size());
    Descriptor_entry& e = entries_[i];
    if (!e.in_use && !e.is_write) {
      if (::close(i) < 0) link_warning(_("while closing %s: %s"), e.name, strerror(errno));
      --open_count_;
      trace(N_("Closed descriptor %d for \"%s\""), i, e.name);
      e.name = nullptr;
      if (previous < 0)
        free_list_head_ = e.next_free;
      else
        entries_[previous].next_free = e.next_free;
      e.next_free = -1;
      e.on_free_list = false;
      return true;
    }
    previous = i;
    i = e.next_free;
  }
  return false;
}

void Descriptor_pool::close_all() {
  initialize_lock_.ensure_lock();
  Optional_lock_guard hold(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    Descriptor_entry& e = entries_[i];
    if (e.name == nullptr || e.in_use || e.is_write) continue;
    if (::close(static_cast<int>(i)) < 0)
      link_warning(_("while closing %s: %s"), e.name, strerror(errno));
    --open_count_;
    trace(N_("Closed descriptor %d for \"%s\" (close_all)"), static_cast<int>(i), e.name);
    e.name = nullptr;
    e.on_free_list = false;
    e.next_free = -1;
  }
  // Entries still in use keep their place no longer: the list is empty.
  for (Descriptor_entry& e : entries_) {
    if (e.on_free_list) {
      e.on_free_list = false;
      e.next_free = -1;
    }
  }
  free_list_head_ = -1;
}

int Descriptor_pool::free_list_length() {
  Optional_lock_guard hold(lock_);
  int n = 0;
  for (int i = free_list_head_; i >= 0 && n <= static_cast<int>(entries_.size());
       i = entries_[i].next_free)
    ++n;
  return n;
}

bool Descriptor_pool::on_free_list(int descriptor) {
  Optional_lock_guard hold(lock_);
  return static_cast<size_t>(descriptor) < entries_.size() && entries_[descriptor].on_free_list;
}

}  // namespace vantor
