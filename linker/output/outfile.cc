// The output file.  The image is a shared mapping of the file, or
// zero-filled heap memory written to the file at close; either way no stale
// bytes reach the output.
#include "outfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "fileread.h"
#include "page_release.h"
#include "incremental_base.h"
#include "options.h"
#include "parameters.h"
#include "support/alloc.h"

namespace vantor {

Output_image_file::Output_image_file(const char* name) : name_(name) {}

Output_image_file::Output_image_file(uint64_t size) : name_("(temporary)") {
  is_temporary_ = true;
  open(size);
}

Output_image_file::~Output_image_file() {
  if (file_mapped_)
    ::munmap(image_, size_);
  else if (base_ == nullptr)
    free(image_);
  if (!temporary_name_.empty()) {
    set_exit_removes(nullptr);
    ::unlink(temporary_name_.c_str());
  }
}

void Output_image_file::open(uint64_t size) {
  size_ = size;
  if (!is_temporary_) {
    bool relocatable = parameters->options_valid() && parameters->options().relocatable();
    if (name_ == "-") {
      descriptor_ = 1;
    } else {
      struct stat st;
      bool exists = ::stat(name_.c_str(), &st) == 0;
      // An empty file keeps its inode and is written in place; so is
      // anything that is not a regular file.
      bool replace = !exists || (S_ISREG(st.st_mode) && st.st_size != 0);
      if (replace && open_temporary(relocatable ? 0666 : 0777)) {
        if (size_ != 0 && parameters->options_valid() && parameters->options().mmap_output_file())
          map_file();
        else
          map();
        return;
      }
      if (exists && S_ISREG(st.st_mode)) {
        if (st.st_size != 0) {
          ::unlink(name_.c_str());
        } else if (!relocatable) {
          mode_t mask = ::umask(0);
          ::umask(mask);
          mode_t mode = (st.st_mode & 0444) >> 2;
          ::chmod(name_.c_str(), ((st.st_mode & 07777) | mode) & ~mask);
        }
      }
      descriptor_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC, relocatable ? 0666 : 0777);
      if (descriptor_ < 0) link_fatal(_("%s: open: %s"), name_.c_str(), strerror(errno));
      set_failure_removes(name_.c_str());
    }
  }
  map();
}

// A new file beside the output, to be renamed over it at close; false when
// the directory takes none.
bool Output_image_file::open_temporary(mode_t mode) {
  std::string name = name_ + ".XXXXXX";
  Interrupts_held held;
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  mode_t mask = ::umask(0);
  ::umask(mask);
  final_mode_ = mode & ~mask;
  descriptor_ = fd;
  temporary_name_ = name;
  set_exit_removes(temporary_name_.c_str());
  return true;
}

// Space for `size` bytes of the file, so that writes into a mapping of it
// cannot fault for want of it.  False where the file system reserves
// nothing (the image is then written at close, where a failure is an error
// and not a fault); a full file system is fatal at once.
bool Output_image_file::reserve_space(uint64_t size) {
  int err;
  if (parameters->options().posix_fallocate()) {
    err = ::posix_fallocate(descriptor_, 0, static_cast<off_t>(size));
  } else {
    if (::fallocate(descriptor_, 0, 0, static_cast<off_t>(size)) == 0) return true;
    err = errno;
    if (err != ENOSPC && err != EDQUOT && err != EFBIG) return false;
  }
  if (err != 0) link_fatal(_("%s: %s"), name_.c_str(), strerror(err));
  return true;
}

namespace {

// The pieces fill_pieces writes: 2 MiB ones would be of the size that the
// system gives back (below).
constexpr size_t fill_piece = size_t{1} << 20;

// The whole image is written: where the file system keeps large pages in
// its cache, a mapping with this advice takes a fault per 2 MiB instead of
// per 4 KiB page (most of the faults of a large link).  Advice only.
void advise_huge_pages(void* p, uint64_t size) { ::madvise(p, size, MADV_HUGEPAGE); }

}  // namespace

// Space is reserved first, so that no write into the mapping can fail for
// want of it.  Where the space cannot be reserved or the file cannot be
// mapped, the image is heap memory.
void Output_image_file::map_file() {
  if (!reserve_space(size_)) {
    map();
    return;
  }
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
  if (p == MAP_FAILED) {
    map();
    return;
  }
  advise_huge_pages(p, size_);
  image_ = static_cast<unsigned char*>(p);
  file_mapped_ = true;
  const size_t pieces = static_cast<size_t>((size_ + fill_piece - 1) / fill_piece);
  piece_state_ = std::make_unique<std::atomic<uint32_t>[]>(pieces);
  pieces_to_fill_.store(pieces, std::memory_order_release);
}

// Where the writers run on one thread, each piece of a new mapped file
// goes into the file's cache when a view first covers it, before anything
// is written there, by writing zeros over it.  A write makes the cache's
// pages at about its own size, with no fill; the first touch of a hole
// through the mapping has a huge page filled with zeros instead, and on a
// system that gives free memory of that size back to its host such a page
// often costs the host's fault on every part of it first (a 114 MB output
// took 20 to 260 ms through the mapping alone, 22 to 25 ms written this
// way).  Piece by piece, the zeros are still in the processor's cache when
// the writers come; the whole file at once would leave them to miss it on
// every line.  The writes to one file take turns, so where the writers
// have threads to spare the prefaults fault the pages in side by side
// instead.  A piece is claimed by one thread (a writer of symbols may have
// helpers), and a view waits for the pieces it covers that another thread
// is filling.  A failed write leaves its piece to fault through the
// mapping.
void Output_image_file::fill_pieces(uint64_t offset, uint64_t size) {
  if (size == 0) return;
  enum : uint32_t { unfilled, filling, filled };
  // Read from pages of zeros never written.
  static unsigned char zeros[fill_piece];
  const size_t last = static_cast<size_t>((offset + size - 1) / fill_piece);
  for (size_t piece = static_cast<size_t>(offset / fill_piece); piece <= last; ++piece) {
    std::atomic<uint32_t>& state = piece_state_[piece];
    uint32_t now = state.load(std::memory_order_acquire);
    if (now == unfilled && state.compare_exchange_strong(now, filling, std::memory_order_acquire)) {
      const uint64_t start = uint64_t{piece} * fill_piece;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(fill_piece, size_ - start));
      (void)::pwrite(descriptor_, zeros, n, static_cast<off_t>(start));
      state.store(filled, std::memory_order_release);
      state.notify_all();
      pieces_to_fill_.fetch_sub(1, std::memory_order_release);
      continue;
    }
    while (now != filled) {
      state.wait(now, std::memory_order_acquire);
      now = state.load(std::memory_order_acquire);
    }
  }
}

void Output_image_file::map() {
  image_ = static_cast<unsigned char*>(calloc(size_ == 0 ? 1 : size_, 1));
  if (image_ == nullptr)
    link_fatal(_("%s: mmap: failed to allocate %lu bytes for output file: %s"), name_.c_str(),
               static_cast<unsigned long>(size_), strerror(errno));
}

void Output_image_file::open_over_base(Base_image* base, bool in_place, uint64_t size) {
  if (!in_place) {
    open(size);
    const uint64_t kept = std::min<uint64_t>(size, base->size());
    if (kept != 0) memcpy(get_unnoted_view(0, kept), base->data(), kept);
    return;
  }
  base_file_size_ = base->size();
  base->grow(size);
  base_ = base;
  image_ = base->data();
  size_ = size;
}

void Output_image_file::note_object_written(uint64_t bytes) {
  if (!file_mapped_ || !File_read::pages_go_back_between_passes() ||
      !File_read::page_release().output_written(bytes))
    return;
  // Advice only: pages that stay are only resident longer.
  ::madvise(image_, size_, MADV_DONTNEED);
}

void Output_image_file::prefault(uint64_t offset, uint64_t size) {
  if (!file_mapped_ || size == 0) return;
  vantor_assert(offset <= size_ && size <= size_ - offset);
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(image_ + offset) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(image_ + offset + size);
  void* p = reinterpret_cast<void*>(from);
  // The pages are written, and so zero-filled, here; they stay in the cache,
  // dirty, when the mapping lets them go.
#ifdef MADV_POPULATE_WRITE
  ::madvise(p, to - from, MADV_POPULATE_WRITE);
  ::madvise(p, to - from, MADV_DONTNEED);
#endif
}

void Output_image_file::note_written(uint64_t offset, uint64_t size) {
  if (size == 0 || base_ == nullptr) return;
  Lock_guard hold(written_lock_);
  // Writers mostly go on where the last one stopped.
  if (!written_.empty() && written_.back().first + written_.back().second == offset)
    written_.back().second += size;
  else
    written_.emplace_back(offset, size);
}

// The ranges written go to the base file together: a signal waits until
// they are written.  A base written in part is no base: it goes, and the
// next link is a full one.
void Output_image_file::write_back_to_base() {
  Interrupts_held hold;
  int fd = ::open(name_.c_str(), O_WRONLY);
  if (fd < 0) link_fatal(_("%s: cannot open output file: %s"), name_.c_str(), strerror(errno));
  bool ok = size_ <= base_file_size_ || ::ftruncate(fd, static_cast<off_t>(size_)) == 0;
  std::sort(written_.begin(), written_.end());
  uint64_t start = 0, end = 0;
  auto flush = [&] {
    if (end > start)
      ok = ok && ::pwrite(fd, image_ + start, end - start, static_cast<off_t>(start)) ==
                     static_cast<ssize_t>(end - start);
  };
  for (const auto& [offset, length] : written_) {
    if (offset > end) {
      flush();
      start = offset;
      end = offset;
    }
    end = std::max(end, offset + length);
  }
  flush();
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    int saved = errno;
    ::unlink(name_.c_str());
    link_fatal(_("%s: cannot write output file: %s"), name_.c_str(), strerror(saved));
  }
  written_.clear();
}

void Output_image_file::resize(uint64_t size) {
  if (base_ != nullptr) {
    base_->grow(size);
    image_ = base_->data();
    size_ = size;
    return;
  }
  if (file_mapped_) {
    // The writers are done with the old mapping; pieces not filled by now
    // fill through the new one.
    pieces_to_fill_.store(0, std::memory_order_relaxed);
    // Where the new size cannot be reserved, the image goes on in heap
    // memory and the file is written whole at close.
    bool mapped = size != 0 && reserve_space(size);
    unsigned char* copy = nullptr;
    if (!mapped) {
      copy = static_cast<unsigned char*>(calloc(size == 0 ? 1 : size, 1));
      if (copy == nullptr)
        link_fatal(_("%s: mmap: failed to allocate %lu bytes for output file: %s"),
                   name_.c_str(), static_cast<unsigned long>(size), strerror(errno));
      memcpy(copy, image_, std::min(size, size_));
    }
    if (::munmap(image_, size_) != 0) link_error(_("%s: munmap: %s"), name_.c_str(), strerror(errno));
    image_ = copy;
    file_mapped_ = false;
    // The file takes the new size exactly, shrinking or growing (new bytes
    // read as zero); one written at close starts empty.
    if (::ftruncate(descriptor_, mapped ? static_cast<off_t>(size) : 0) != 0)
      link_fatal(_("%s: %s"), name_.c_str(), strerror(errno));
    size_ = size;
    if (!mapped) return;
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
    if (p == MAP_FAILED) link_fatal(_("%s: mmap: %s"), name_.c_str(), strerror(errno));
    advise_huge_pages(p, size_);
    image_ = static_cast<unsigned char*>(p);
    file_mapped_ = true;
    return;
  }
  image_ = static_cast<unsigned char*>(xrealloc(image_, size == 0 ? 1 : size));
  if (size > size_) memset(image_ + size_, 0, size - size_);
  size_ = size;
}

void Output_image_file::finish_and_close() {
  if (base_ != nullptr) {
    // A link that already failed leaves the base as it was.
    if (!link_has_failed()) write_back_to_base();
    image_ = nullptr;
    return;
  }
  if (file_mapped_) {
    if (::munmap(image_, size_) != 0) link_error(_("%s: munmap: %s"), name_.c_str(), strerror(errno));
    image_ = nullptr;
    file_mapped_ = false;
  } else if (!is_temporary_ && size_ != 0 && descriptor_ >= 0) {
    uint64_t done = 0;
    while (done < size_) {
      ssize_t n = ::write(descriptor_, image_ + done, size_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        link_error(_("%s: write: %s"), name_.c_str(), strerror(errno));
        break;
      }
      if (n == 0) {
        link_error(_("%s: write: unexpected 0 return-value"), name_.c_str());
        break;
      }
      done += static_cast<uint64_t>(n);
    }
  }
  if (!temporary_name_.empty() && ::fchmod(descriptor_, final_mode_) != 0)
    link_error(_("%s: chmod: %s"), name_.c_str(), strerror(errno));
  if (!is_temporary_ && descriptor_ > 2 && ::close(descriptor_) != 0)
    link_error(_("%s: close: %s"), name_.c_str(), strerror(errno));
  descriptor_ = -1;
  if (!temporary_name_.empty()) {
    // A link that already failed (its exit will say so) leaves what was
    // there before under the name.
    if (link_has_failed()) {
      ::unlink(temporary_name_.c_str());
    } else if (::rename(temporary_name_.c_str(), name_.c_str()) != 0) {
      link_error(_("%s: rename: %s"), name_.c_str(), strerror(errno));
      ::unlink(temporary_name_.c_str());
    } else {
      set_failure_removes(name_.c_str());
    }
    set_exit_removes(nullptr);
    temporary_name_.clear();
  }
}

}  // namespace vantor
