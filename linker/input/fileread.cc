// Reading input files through cached page views.
#include "fileread.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptors.h"
#include "diagnostics.h"
#include "options.h"
#include "page_release.h"
#include "parameters.h"
#include "target.h"

namespace vantor {

namespace {

// Gives the linker the bytes of its input files through views, page-aligned mappings or heap
// copies that are kept and reused between reads. A task opens or locks a file, asks for views or
// copies, then unlocks it; the unlock runs release(), which drops views that need not stay, hands
// the descriptor back to the pool and may return a kept mapping's pages to the system. Requests
// try the whole-file view first, then views starting on the same page, then a new view or a direct
// read. Statistics are updated under stats_lock; the budgets for kept views and held pages are
// atomics.
Lock_handle* stats_lock = nullptr;
Initialize_lock stats_initialize_lock(&stats_lock);
uint64_t total_mapped = 0;
// Grows in release() and shrinks when a mapped view is destroyed; maximum_mapped is compared with
// it only in release().
uint64_t current_mapped = 0;
uint64_t maximum_mapped = 0;

// Also true before the options are parsed, so files mapped that early are not missing from the
// figures if statistics turn out to be wanted.
bool keeping_stats() { return !parameters->options_valid() || parameters->options().stats(); }

// FORMAT is looked up in the messages only when it is printed: a lookup
// costs a heap allocation, each time a file is opened, locked or unlocked.
void trace_files(const char* format, const char* name) {
  if (parameters->debug(DEBUG_FILES)) link_debug(_(format), name);
}

// Whole-file mappings kept across passes, at most max_kept_whole_views of
// them: far below the system's usual limit of 65530 mappings a process,
// which the heap's own large blocks also use.
constexpr size_t max_kept_whole_views = 32768;
std::atomic<size_t> kept_whole_views{0};

// Takes a slot first and gives it back if there was none, so two threads cannot both get the last
// one: of two callers at 32767, one sees 32767 and succeeds, the other sees 32768 and fails. The
// counter may stand above the limit for a moment. A successful caller owes one decrement, which
// destroy_view makes.
bool reserve_kept_view() {
  if (kept_whole_views.fetch_add(1, std::memory_order_relaxed) < max_kept_whole_views)
    return true;
  kept_whole_views.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

// Works because the page size is a power of two: with 4096-byte pages, 5000 becomes 4096 and 4096
// stays as it is.
constexpr uint64_t page_floor(uint64_t v) { return v & ~(File_read::page_size - 1); }

// Pages of whole-file mappings held for the pass that follows at once
// (see File_read::unlock_file_for_next_pass), at most this many bytes: the
// reading runs ahead of the layout, and far ahead only the nearest files
// are worth holding.  (With a sixteenth of a 6000-object link's files held,
// the layout spent a sixth of its time faulting in the pages of the others
// again, while every other thread of the first phase waited for it.)
constexpr uint64_t pages_held_limit = uint64_t{64} << 20;
std::atomic<uint64_t> pages_held{0};

}  // namespace

// ---------------------------------------------------------------- views

File_read::View::~View() {
  vantor_assert(!is_locked());
  switch (ownership_) {
    case DATA_ALLOCATED: free(const_cast<unsigned char*>(data_)); break;
    case DATA_MAPPED:
      // The range has to leave the page_release() records before munmap: once unmapped, the same
      // addresses may be given to another thread's mapping.
      File_read::page_release().forget(data_, size_);
      if (munmap(const_cast<unsigned char*>(data_), size_) != 0)
        link_warning(_("munmap failed: %s"), strerror(errno));
      if (keeping_stats()) {
        stats_initialize_lock.ensure_lock();
        Optional_lock_guard hold(stats_lock);
        current_mapped -= size_;
      }
      break;
    case DATA_BORROWED: break;
  }
}

// The file must still be locked when a File_view is deleted. Unlocking the view frees nothing by
// itself; it lets a later clear_views do so.
File_view::~File_view() {
  vantor_assert(file_->is_locked());
  view_->unlock();
}

// ---------------------------------------------------------------- opening

File_read::File_read() = default;

// Needs the file to be unlocked and its views unpinned, as CLEAR_VIEWS_DESTROY asserts on any view
// still locked.
File_read::~File_read() {
  vantor_assert(token_.holder() == nullptr);
  if (descriptor_held_) {
    descriptor_pool.release(descriptor_, true);
    descriptor_held_ = false;
  }
  clear_views(CLEAR_VIEWS_DESTROY);
  name_.clear();
}

// Success leaves the file locked by the task, so each successful open must be matched by an
// unlock. On failure the name is cleared again, which lets the same object be used for another
// open.
bool File_read::open(Task* task, const std::string& name) {
  vantor_assert(descriptor_ < 0 && !is_locked() && name_.empty());
  name_ = name;
  descriptor_ = descriptor_pool.open(-1, name_.c_str(), O_RDONLY, 0);
  if (descriptor_ < 0) {
    name_.clear();
    return false;
  }
  descriptor_held_ = true;
  struct stat st;
  if (fstat(descriptor_, &st) < 0) {
    // The error is reported but the open still succeeds, with the file taken as empty.
    link_error(_("%s: fstat failed: %s"), name_.c_str(), strerror(errno));
    size_ = 0;
  } else {
    size_ = static_cast<uint64_t>(st.st_size);
  }
  if (size_ >= max_file_size) {
    descriptor_pool.release(descriptor_, true);
    descriptor_ = -1;
    descriptor_held_ = false;
    name_.clear();
    size_ = 0;
    // Set last, since releasing the descriptor may change errno, which tells the caller why the
    // open failed.
    errno = EFBIG;
    return false;
  }
  trace_files(N_("Attempt to open %s succeeded"), name_.c_str());
  token_.add_writer(task);
  released_ = false;
  return true;
}

// The contents are borrowed, not copied, so they must stay in place as long as this object uses
// them. The view covers the whole file, so reads find it first and need no descriptor.
bool File_read::open(Task* task, const std::string& name, const unsigned char* contents,
                     uint64_t size) {
  vantor_assert(descriptor_ < 0 && !is_locked() && name_.empty());
  name_ = name;
  size_ = size;
  whole_file_view_ = new View(0, size, contents, 0, false, View::DATA_BORROWED);
  add_view(whole_file_view_);
  token_.add_writer(task);
  released_ = false;
  return true;
}

void File_read::lock(Task* task) {
  vantor_assert(released_);
  trace_files(N_("Locking file \"%s\""), name_.c_str());
  token_.add_writer(task);
  released_ = false;
}

void File_read::unlock_file(Task* task) {
  trace_files(N_("Unlocking file \"%s\""), name_.c_str());
  release();
  token_.remove_writer(task);
}

// Charges the mapping's size to the shared budget and marks the release that follows at once, so
// that it leaves the pages resident. The size is added before the comparison so that racing
// threads cannot both take the last room; over the limit it is taken off again and the file is
// released in the ordinary way.
void File_read::unlock_file_for_next_pass(Task* task) {
  if (whole_file_view_ != nullptr && !whole_view_transient_ &&
      whole_file_view_->ownership() == View::DATA_MAPPED && pages_go_back_between_passes()) {
    uint64_t size = whole_file_view_->size();
    if (pages_held.fetch_add(size, std::memory_order_relaxed) + size <= pages_held_limit) {
      held_pages_ = Held_pages::this_release;
      held_bytes_ = size;
    } else {
      pages_held.fetch_sub(size, std::memory_order_relaxed);
    }
  }
  unlock_file(task);
}

// A file without a holder must have been through release(); a token dropped in some other way
// fails the assert here.
bool File_read::is_locked() const {
  if (token_.holder() != nullptr) return true;
  vantor_assert(released_);
  return false;
}

void File_read::release() {
  // The holder may have taken the file through a task's lock set.
  vantor_assert(token_.holder() != nullptr);
  // Must come before clear_views: the view destructors subtract from current_mapped, which is
  // unsigned, so the new mappings have to be added first.
  if (keeping_stats()) {
    stats_initialize_lock.ensure_lock();
    Optional_lock_guard hold(stats_lock);
    total_mapped += mapped_bytes_;
    current_mapped += mapped_bytes_;
    if (current_mapped > maximum_mapped) maximum_mapped = current_mapped;
  }
  mapped_bytes_ = 0;
  // In a file with several objects the views and the descriptor stay, as the other objects are
  // likely to read it too.
  if (object_count_ < 2) {
    clear_views(CLEAR_VIEWS_NORMAL);
    if (descriptor_held_) {
      // descriptor_ keeps its number although it is no longer held, and ensure_descriptor passes
      // that number back to the pool. Until then it must not be used for reading.
      descriptor_pool.release(descriptor_, false);
      descriptor_held_ = false;
    }
  }
  // A kept whole-file mapping outlives the pass: past the budget of what
  // stays resident (a share of the kept files), or after its last pass, its pages go back to the system
  // (under the shared mmap lock, unlike unmapping, so other threads' page
  // faults go on), the range stays mapped until exit and reads in again,
  // from the page cache, for the next pass that looks at it.
  release_resident_pages();
  released_ = true;
}

// A hold lasts for exactly one release: the release under unlock_file_for_next_pass only moves the
// state on, and the next one gives the budget back and goes on to the ordinary rules below.
void File_read::release_resident_pages() {
  if (held_pages_ == Held_pages::this_release) {
    held_pages_ = Held_pages::until_next_release;
    return;
  }
  if (held_pages_ == Held_pages::until_next_release) return_held_pages();
  if (whole_file_view_ == nullptr || whole_view_transient_ ||
      whole_file_view_->ownership() != View::DATA_MAPPED)
    return;
  if (!last_pass_done_ && !pages_go_back_between_passes()) return;
  // Pages given back before and not read through since are gone already:
  // advising them again between passes would only cost the book's lock
  // and a flush.  (A pointer kept from an earlier view may still bring
  // some back unseen: the release after the last pass always goes.)
  if (!last_pass_done_ && !whole_view_resident_ && !whole_view_touched_) return;
  // Cleared so that the next release can tell whether the mapping was read in between. The result
  // is kept for whole_view_released, which sends reads to the descriptor while it is false.
  whole_view_touched_ = false;
  whole_view_resident_ =
      page_release().release(whole_file_view_->data(), whole_file_view_->size(), last_pass_done_);
}

// Brings all pages of a kept mapping in with one call instead of one fault at a time. The result
// is ignored because this is only a speedup: pages not brought in are faulted in on first use.
// Does nothing where the system headers lack MADV_POPULATE_READ.
void File_read::populate_kept_view() {
#ifdef MADV_POPULATE_READ
  if (whole_file_view_ == nullptr || whole_view_transient_ ||
      whole_file_view_->ownership() != View::DATA_MAPPED)
    return;
  // Set before the pages come in, so that the next release does not skip this file as untouched.
  whole_view_touched_ = true;
  ::madvise(const_cast<unsigned char*>(whole_file_view_->data()), whole_file_view_->size(),
            MADV_POPULATE_READ);
#endif
}

// One Page_release serves all files. Whether it sends from its own thread is settled at the first
// call and not looked at again, so a first call before the options are valid leaves that off.
Page_release& File_read::page_release() {
  static Page_release pages;
  static const bool own_thread = [] {
    if (parameters->options_valid() && parameters->options().threads())
      pages.send_from_own_thread();
    return true;
  }();
  (void)own_thread;
  return pages;
}

// With threads the link holds many files at once and the peak is theirs;
// a single thread pays for every page read in again itself, more than the
// memory saved is worth, so it keeps each file's pages until its last pass.
bool File_read::pages_go_back_between_passes() {
  return !parameters->options_valid() || parameters->options().threads();
}

// Call this before any direct use of descriptor_, as a release may have given it back since the
// last read. Does nothing while it is held; failure to reopen is fatal.
void File_read::ensure_descriptor() {
  if (descriptor_held_) return;
  descriptor_ = descriptor_pool.open(descriptor_, name_.c_str(), O_RDONLY, 0);
  if (descriptor_ < 0) link_fatal(_("could not reopen file %s"), name_.c_str());
  descriptor_held_ = true;
}

std::pair<int64_t, int64_t> File_read::file_mtime() {
  ensure_descriptor();
  struct stat st;
  if (fstat(descriptor_, &st) < 0)
    link_fatal(_("%s: stat failed: %s"), name_.c_str(), strerror(errno));
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Looks at the path itself, with no File_read needed. On failure the two outputs are left
// unchanged and errno tells why.
bool path_mtime(const char* path, int64_t* seconds, int64_t* nanoseconds) {
  struct stat st;
  if (stat(path, &st) < 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

// ---------------------------------------------------------------- reading

void File_read::pread_bytes(uint64_t start, uint64_t size, void* destination) {
  // Copies from memory when the whole file is there, which also serves files opened from contents.
  // No byteshift is added, since every whole-file view is made with a shift of 0.
  if (whole_file_view_ != nullptr) {
    if (!range_in_file(start, size))
      link_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                 static_cast<long long>(start <= size_ ? size_ - start : 0),
                 static_cast<long long>(size), static_cast<long long>(start));
    whole_view_touched_ = true;
    memcpy(destination, whole_file_view_->data() + start, size);
    return;
  }
  read_from_descriptor(start, size, destination);
}

void File_read::read_from_descriptor(uint64_t start, uint64_t size, void* destination) {
  ensure_descriptor();
  uint64_t done = 0;
  unsigned char* out = static_cast<unsigned char*>(destination);
  // pread may deliver less than asked, so the loop goes on from where it stopped; an interrupted
  // call is repeated. A result of 0 means that the file ends before the range does, which is
  // fatal.
  while (done < size) {
    ssize_t n = pread(descriptor_, out + done, size - done, static_cast<off_t>(start + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      link_fatal(_("%s: pread failed: %s"), name_.c_str(), strerror(errno));
    }
    if (n == 0)
      link_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                 static_cast<long long>(done), static_cast<long long>(size),
                 static_cast<long long>(start));
    done += static_cast<uint64_t>(n);
  }
}

void File_read::read_bytes(uint64_t start, uint64_t size, void* destination) {
  vantor_assert(range_in_file(start, size));
  if (whole_file_view_ != nullptr) {
    whole_view_touched_ = true;
    memcpy(destination, whole_file_view_->data() + whole_file_view_->byteshift() + start, size);
    return;
  }
  // Only views that start on the page of the first byte are searched. A view that starts earlier
  // and covers the range is passed over, which costs an extra read but gives the same bytes.
  uint64_t page = page_floor(start);
  for (auto p = views_.lower_bound(View_key(page, 0));
       p != views_.end() && p->first.first == page; ++p) {
    View* v = p->second;
    if (v->covers(start, size)) {
      v->set_accessed();
      memcpy(destination, v->data() + v->byteshift() + (start - v->start()), size);
      return;
    }
  }
  pread_bytes(start, size, destination);
}

// Tells whether reading through the descriptor is better than touching a kept mapping whose pages
// are not resident: touching it would fault them back in. The size limit also bounds the buffer
// that released_buffer keeps for each thread.
bool File_read::whole_view_released() {
  View* whole = whole_file_view_;
  return whole != nullptr && !whole_view_transient_ && whole->ownership() == View::DATA_MAPPED &&
         whole->start() == 0 && whole->size() >= size_ && size_ <= copied_pass_limit &&
         pages_go_back_between_passes() && !whole_view_resident_;
}

void File_read::read_bytes_unmapped(uint64_t start, uint64_t size, void* destination) {
  vantor_assert(range_in_file(start, size));
  // An empty range takes the other path, because read_from_descriptor would reopen the descriptor
  // for nothing.
  if (size != 0 && whole_view_released())
    read_from_descriptor(start, size, destination);
  else
    read_bytes(start, size, destination);
}

// File offset N is at index N of the buffer, but only the range asked for is filled in; the rest
// may hold bytes of earlier files. The pointer is good until the same thread calls again, which
// may overwrite or move the buffer. Null tells the caller to use the view instead.
unsigned char* File_read::released_buffer(uint64_t start, uint64_t size) {
  vantor_assert(range_in_file(start, size));
  // A buffer of each thread's own, reused from file to file.
  thread_local std::vector<unsigned char> buffer;
  if (!whole_view_released()) return nullptr;
  if (buffer.size() < size_) buffer.resize(size_);
  if (size != 0) read_from_descriptor(start, size, buffer.data() + start);
  return buffer.data();
}

// Reads the file with the spans going to their own buffers and the bytes between them to the given
// buffer, which must have room for the whole file. After an in-order read, the buffer does not
// contain the spans' bytes.
void File_read::read_released(unsigned char* buffer, uint64_t base,
                              const std::vector<Read_span>& spans) {
  // The file in order, each range to its place: one call reads it all.
  thread_local std::vector<iovec> ranges;
  ranges.clear();
  // End of what is covered so far. For a 100-byte file, base 0 and spans of 20 bytes at 10 and 10
  // bytes at 40, the ranges are 10 bytes to the buffer, 20 to the first span, 10 to the buffer at
  // 30, 10 to the second span and 50 to the buffer at 50.
  uint64_t at = 0;
  for (const Read_span& s : spans) {
    uint64_t start = base + s.offset;
    if (start < at || !range_in_file(start, s.size)) {
      // Out of order or overlapping: the file goes to the buffer whole, and
      // each span is copied from there.
      read_from_descriptor(0, size_, buffer);
      for (const Read_span& t : spans) memcpy(t.buffer, buffer + base + t.offset, t.size);
      return;
    }
    if (start > at) ranges.push_back(iovec{buffer + at, start - at});
    // Empty spans are left out: a call with nothing but empty ranges would return 0, which the
    // loop below takes for the end of the file.
    if (s.size != 0) ranges.push_back(iovec{s.buffer, s.size});
    at = start + s.size;
  }
  if (size_ > at) ranges.push_back(iovec{buffer + at, size_ - at});
  ensure_descriptor();
  size_t first = 0;
  uint64_t done = 0;
  while (first < ranges.size()) {
    // The system accepts at most IOV_MAX ranges in one call, so a longer list is read in several
    // rounds.
    int count = static_cast<int>(std::min<size_t>(ranges.size() - first, IOV_MAX));
    ssize_t n = ::preadv(descriptor_, ranges.data() + first, count, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      link_fatal(_("%s: readv failed: %s"), name_.c_str(), strerror(errno));
    }
    if (n == 0)
      link_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                 static_cast<long long>(done), static_cast<long long>(size_), 0LL);
    done += static_cast<uint64_t>(n);
    // Past the ranges read whole; a range read in part goes on from there.
    size_t left = static_cast<size_t>(n);
    while (first < ranges.size() && left >= ranges[first].iov_len) left -= ranges[first++].iov_len;
    // With ranges of 10 and 20 bytes and 25 bytes read, the first is passed over, and the second
    // moves on by 15 and has 5 left.
    if (left != 0) {
      ranges[first].iov_base = static_cast<unsigned char*>(ranges[first].iov_base) + left;
      ranges[first].iov_len -= left;
    }
  }
}

// Null unless a lasting view covers the file from its start. A transient view does not count,
// since the next release frees it and a kept pointer would dangle.
const unsigned char* File_read::whole_file_data() const {
  if (whole_file_view_ == nullptr || whole_view_transient_ || whole_file_view_->start() != 0 ||
      whole_file_view_->size() < size_)
    return nullptr;
  // The caller may read through the pointer unseen, so the pages count as touched from now on.
  whole_view_touched_ = true;
  return whole_file_view_->data() + whole_file_view_->byteshift();
}

// Makes and registers a view of the whole pages around the range. A shift of 0 allows a mapping;
// any other needs a heap copy with that many zero bytes in front, because a mapping always starts
// on a page boundary.
File_read::View* File_read::make_view(uint64_t start, uint64_t size, uint32_t byteshift,
                                      bool cache) {
  vantor_assert(size != 0 && range_in_file(start, size));
  uint64_t page_start = page_floor(start);
  // Rounds up to whole pages: with 4096-byte pages, 100 bytes at 5000 give a page start of 4096
  // and a size of 4096. In a 6000-byte file the next line cuts that to 1904, so the view never
  // claims bytes past the end.
  uint64_t page_size_wanted = (start - page_start + size + page_size - 1) & ~(page_size - 1);
  if (page_size_wanted > size_ - page_start) page_size_wanted = size_ - page_start;

  const unsigned char* data;
  View::Data_ownership ownership;
  if (byteshift != 0) {
    unsigned char* p = static_cast<unsigned char*>(malloc(byteshift + page_size_wanted));
    if (p == nullptr) link_out_of_memory();
    memset(p, 0, byteshift);
    pread_bytes(page_start, page_size_wanted, p + byteshift);
    data = p;
    ownership = View::DATA_ALLOCATED;
  } else {
    ensure_descriptor();
    void* p = mmap(nullptr, page_size_wanted, PROT_READ, MAP_PRIVATE, descriptor_,
                   static_cast<off_t>(page_start));
    // A failed mapping, for example when the process has too many, is not an error: the same bytes
    // are read into a heap copy.
    if (p == MAP_FAILED) {
      unsigned char* copy = static_cast<unsigned char*>(malloc(page_size_wanted));
      if (copy == nullptr) link_out_of_memory();
      pread_bytes(page_start, page_size_wanted, copy);
      data = copy;
      ownership = View::DATA_ALLOCATED;
    } else {
      mapped_bytes_ += page_size_wanted;
      data = static_cast<const unsigned char*>(p);
      ownership = View::DATA_MAPPED;
    }
  }
  View* v = new View(page_start, page_size_wanted, data, byteshift, cache, ownership);
  add_view(v);
  return v;
}

// Views are keyed by page start and byteshift. A longer view replaces a shorter one with the same
// key, but callers may still point into the old one, so it waits in saved_views_ for clear_views.
// The new view takes over a cache request made for the old.
void File_read::add_view(View* view) {
  View_key key(view->start(), view->byteshift());
  auto ins = views_.insert({key, view});
  if (ins.second) return;
  View* old = ins.first->second;
  vantor_assert(old->size() < view->size());
  if (old->should_cache()) view->set_cache();
  saved_views_.push_back(old);
  ins.first->second = view;
}

File_read::View* File_read::find_or_make_view(uint64_t base, uint64_t start, uint64_t size,
                                              bool aligned, bool cache) {
  // Each subtraction is made only after the test before it has shown that it cannot go below zero;
  // adding the three values instead could wrap around and let a bad range through.
  if (base > size_ || start > size_ - base || size > size_ - base - start)
    link_fatal(_("%s: attempt to map %lld bytes at offset %lld exceeds size of file; "
                 "the file may be corrupt"),
               name_.c_str(), static_cast<long long>(size), static_cast<long long>(start));
  uint32_t byteshift = 0;
  if (base != 0) {
    uint64_t w = parameters->target_valid() ? parameters->target().get_size() / 8 : 8;
    // Zero bytes to put in front so that the object's first byte is aligned in memory. For a base
    // of 4100 and 8-byte words the shift is 4: the page at 4096 is copied to offset 4 of the
    // block, which puts the object at offset 8.
    byteshift = static_cast<uint32_t>((w - base % w) % w);
  }
  if (whole_file_view_ == nullptr && parameters->options_valid() &&
      parameters->options().map_whole_files() && size_ > 0)
    whole_file_view_ = make_view(0, size_, 0, cache);

  uint64_t absolute = base + start;
  uint32_t wanted = aligned ? byteshift : any_byteshift;
  // The whole-file view has no shift, so it serves requests that need none or do not care about
  // alignment; others look for a shifted copy.
  if (whole_file_view_ != nullptr && (wanted == any_byteshift || wanted == 0)) {
    // A transient view goes with the release whatever the caller would
    // keep: the next task maps the file once again.
    if (cache && !whole_view_transient_) whole_file_view_->set_cache();
    whole_file_view_->set_accessed();
    whole_view_touched_ = true;
    return whole_file_view_;
  }

  uint64_t page = page_floor(absolute);
  View* other_shift = nullptr;
  for (auto p = views_.lower_bound(View_key(page, 0));
       p != views_.end() && p->first.first == page; ++p) {
    View* v = p->second;
    if (!v->covers(absolute, size)) continue;
    if (wanted == any_byteshift || v->byteshift() == wanted) {
      v->set_accessed();
      if (cache) v->set_cache();
      return v;
    }
    if (other_shift == nullptr) other_shift = v;
  }

  // The bytes are already in memory with another shift, so they are copied into a new view instead
  // of being read again.
  if (other_shift != nullptr) {
    unsigned char* p = static_cast<unsigned char*>(malloc(byteshift + other_shift->size()));
    if (p == nullptr) link_out_of_memory();
    memset(p, 0, byteshift);
    if (other_shift == whole_file_view_) whole_view_touched_ = true;
    memcpy(p + byteshift, other_shift->data() + other_shift->byteshift(), other_shift->size());
    View* v = new View(other_shift->start(), other_shift->size(), p, byteshift, cache,
                       View::DATA_ALLOCATED);
    add_view(v);
    return v;
  }
  // A file of limited size holding at most one object is mapped whole on first use, so that later
  // requests find it.
  if (whole_file_view_ == nullptr && byteshift == 0 && size_ > 0 && size_ <= whole_view_limit &&
      object_count_ <= 1) {
    // A view with this key that is already as long as the file would fail the size assert in
    // add_view, so in that case the request gets a view of its own.
    auto first = views_.find(View_key(0, 0));
    if (first == views_.end() || first->second->size() < size_) {
      whole_file_view_ = make_view(0, size_, 0, false);
      // Kept for the later passes unless asked otherwise, or unless so many
      // files are kept that the process would run short of mappings.
      bool keep = (!parameters->options_valid() || parameters->options().keep_files_mapped()) &&
                  whole_file_view_->ownership() == View::DATA_MAPPED && reserve_kept_view();
      whole_view_transient_ = !keep;
      // Remembers that a slot was reserved, so that destroy_view gives back exactly what was
      // taken.
      whole_view_counted_ = keep;
      if (keep) page_release().note_kept(whole_file_view_->size());
      whole_view_touched_ = true;
      return whole_file_view_;
    }
  }
  return make_view(absolute, size, aligned ? byteshift : 0, cache);
}

// The pointer is not pinned: a release may free the view unless it is cached or a kept whole-file
// view. For base 4100, start 20 and a shift of 4, the view starts at 4096 and the result is its
// data plus 4 plus 24.
const unsigned char* File_read::view_bytes(uint64_t base, uint64_t start, uint64_t size,
                                           bool aligned, bool cache) {
  View* v = find_or_make_view(base, start, size, aligned, cache);
  return v->data() + v->byteshift() + (base + start - v->start());
}

// The caller owns the File_view. While it holds the view locked, clear_views leaves the view
// alone, even if its cache mark is gone.
File_view* File_read::pinned_view(uint64_t base, uint64_t start, uint64_t size, bool aligned,
                                  bool cache) {
  View* v = find_or_make_view(base, start, size, aligned, cache);
  return new File_view(this, v, v->data() + v->byteshift() + (base + start - v->start()));
}

void File_read::do_readv(uint64_t base, const std::vector<Read_span>& spans, size_t first,
                         size_t count) {
  // Enough for the largest group of read_multiple: 128 spans with at most 127 gaps between them.
  static constexpr int max_pieces = 255;
  unsigned char scratch[page_size];
  struct iovec pieces[max_pieces];
  int n = 0;
  size_t wanted = 0;
  uint64_t previous_end = spans[first].offset;
  for (size_t i = first; i < first + count; ++i) {
    const Read_span& s = spans[i];
    if (s.offset > previous_end) {
      uint64_t gap = s.offset - previous_end;
      vantor_assert(gap <= page_size && n < max_pieces);
      // The bytes of a gap are not wanted, so all gaps share one scratch page and overwrite each
      // other. The grouping in read_multiple keeps each gap below a page.
      pieces[n].iov_base = scratch;
      pieces[n].iov_len = gap;
      ++n;
      wanted += gap;
    }
    vantor_assert(n < max_pieces);
    pieces[n].iov_base = s.buffer;
    pieces[n].iov_len = s.size;
    ++n;
    wanted += s.size;
    previous_end = s.offset + s.size;
  }
  ensure_descriptor();
  uint64_t absolute = base + spans[first].offset;
  // Only the readv below depends on this position; the other reads here pass their own offset.
  if (lseek(descriptor_, static_cast<off_t>(absolute), SEEK_SET) < 0)
    link_fatal(_("%s: lseek failed: %s"), name_.c_str(), strerror(errno));
  ssize_t got = readv(descriptor_, pieces, n);
  if (got < 0) link_fatal(_("%s: readv failed: %s"), name_.c_str(), strerror(errno));
  if (static_cast<size_t>(got) != wanted)
    link_fatal(_("%s: file too short: read only %zd of %zd bytes at %lld"), name_.c_str(), got,
               static_cast<ssize_t>(wanted), static_cast<long long>(absolute));
}

// Expects spans sorted by offset and not overlapping, which the asserts check. Neighbours are read
// together when the next span ends less than a page after the previous one: with 4096-byte pages,
// 100 bytes at 0 and 50 at 200 form one group of 250 bytes, while 10 bytes at 9000 are read
// separately.
void File_read::read_multiple(uint64_t base, const std::vector<Read_span>& spans) {
  static constexpr size_t max_group = 128;
  size_t i = 0;
  while (i < spans.size()) {
    if (i + 1 == spans.size()) {
      read_bytes(base + spans[i].offset, spans[i].size, spans[i].buffer);
      return;
    }
    uint64_t end = spans[i].offset + spans[i].size;
    vantor_assert(spans[i + 1].offset >= end);
    if (spans[i + 1].offset + spans[i + 1].size >= end + page_size) {
      read_bytes(base + spans[i].offset, spans[i].size, spans[i].buffer);
      ++i;
      continue;
    }
    size_t count = 2;
    end = spans[i + 1].offset + spans[i + 1].size;
    while (i + count < spans.size() && count < max_group) {
      const Read_span& s = spans[i + count];
      vantor_assert(s.offset >= end);
      if (s.offset + s.size >= end + page_size) break;
      end = s.offset + s.size;
      ++count;
    }
    uint64_t group_start = base + spans[i].offset;
    uint64_t group_size = end - spans[i].offset;
    vantor_assert(range_in_file(group_start, group_size));

    // A view that holds the whole group saves the system call. Each span is then copied out by its
    // distance from the start of the view.
    View* source = whole_file_view_;
    if (source != nullptr) whole_view_touched_ = true;
    if (source == nullptr) {
      uint64_t page = page_floor(group_start);
      for (auto p = views_.lower_bound(View_key(page, 0));
           p != views_.end() && p->first.first == page; ++p) {
        if (p->second->covers(group_start, group_size)) {
          source = p->second;
          source->set_accessed();
          break;
        }
      }
    }
    if (source != nullptr) {
      for (size_t k = i; k < i + count; ++k)
        memcpy(spans[k].buffer,
               source->data() + source->byteshift() + (base + spans[k].offset - source->start()),
               spans[k].size);
    } else {
      do_readv(base, spans, i, count);
    }
    i += count;
  }
}

// ---------------------------------------------------------------- clearing

void File_read::return_held_pages() {
  // Resetting the state with the budget keeps the same hold from being subtracted twice, once in
  // destroy_view and again at the release.
  held_pages_ = Held_pages::none;
  pages_held.fetch_sub(held_bytes_, std::memory_order_relaxed);
  held_bytes_ = 0;
}

// The caller must take the view out of its container. For the whole-file view, everything recorded
// about it is reset as well, so that a later request can map the file afresh.
void File_read::destroy_view(View* view) {
  if (view == whole_file_view_) {
    if (held_pages_ != Held_pages::none) return_held_pages();
    whole_file_view_ = nullptr;
    whole_view_transient_ = false;
    whole_view_resident_ = false;
    whole_view_touched_ = false;
    if (whole_view_counted_) kept_whole_views.fetch_sub(1, std::memory_order_relaxed);
    whole_view_counted_ = false;
  }
  delete view;
}

// Announces the last pass. Nothing is freed here: the views lose their cache marks, and the next
// release frees them or gives back the pages of a kept mapping. Does nothing while the file has
// several objects, as others may still need the views.
void File_read::uncache_views() {
  if (object_count_ > 1) return;
  last_pass_done_ = true;
  for (auto& p : views_) p.second->clear_cache();
  for (View* v : saved_views_) v->clear_cache();
}

void File_read::clear_views(Clear_mode mode) {
  bool keep_files_mapped =
      !parameters->options_valid() || parameters->options().keep_files_mapped();
  for (auto p = views_.begin(); p != views_.end();) {
    View* v = p->second;
    // Locked and borrowed views stay in every mode. Otherwise DESTROY frees all, and cached views
    // and a kept whole-file view survive the other modes while files are to stay mapped. Of the
    // rest, in a file with several objects, a view used since the last clearing gets one more
    // round unless the mode is ARCHIVE.
    bool free_it;
    if (v->is_locked() || v->ownership() == View::DATA_BORROWED)
      free_it = false;
    else if (mode == CLEAR_VIEWS_DESTROY)
      free_it = true;
    else if ((v->should_cache() || (v == whole_file_view_ && !whole_view_transient_)) &&
             keep_files_mapped)
      free_it = false;
    else
      free_it = object_count_ <= 1 || mode == CLEAR_VIEWS_ARCHIVE || !v->accessed();
    if (free_it) {
      p = views_.erase(p);
      destroy_view(v);
    } else {
      // Starts a new round: only a use after this point protects the view next time.
      v->clear_accessed();
      ++p;
    }
  }
  if (mode == CLEAR_VIEWS_DESTROY) {
    // Borrowed views have nothing to free but must not outlive the file.
    for (auto& p : views_) {
      vantor_assert(!p.second->is_locked());
      destroy_view(p.second);
    }
    views_.clear();
  }
  // Replaced views go as soon as nobody has them locked, whatever the mode or their cache mark,
  // since a longer view now answers for them.
  for (auto p = saved_views_.begin(); p != saved_views_.end();) {
    View* v = *p;
    if (!v->is_locked()) {
      p = saved_views_.erase(p);
      destroy_view(v);
    } else {
      vantor_assert(mode != CLEAR_VIEWS_DESTROY);
      ++p;
    }
  }
}

// ---------------------------------------------------------------- statistics

uint64_t File_read::total_mapped_bytes() { return total_mapped; }
uint64_t File_read::maximum_mapped_bytes() { return maximum_mapped; }

// Mappings enter these figures at release(), so those made since a file's last release are not
// included, nor are heap copies.
void File_read::print_stats() {
  fprintf(stderr, _("%s: total bytes mapped for read: %llu\n"), linker_program_name,
          static_cast<unsigned long long>(total_mapped));
  fprintf(stderr, _("%s: maximum bytes mapped for read at one time: %llu\n"),
          linker_program_name, static_cast<unsigned long long>(maximum_mapped));
}

}  // namespace vantor
