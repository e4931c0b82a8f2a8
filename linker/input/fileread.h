// Reading input files: cached page views, mapped where possible, locked by
// one task at a time.
#ifndef VANTOR_FILEREAD_H
#define VANTOR_FILEREAD_H

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "task.h"
#include "vantor.h"

namespace vantor {

class Page_release;

class File_view;

// One range of a read_multiple request.
struct Read_span {
  uint64_t offset;  // from the request's base
  uint32_t size;
  unsigned char* buffer;
};

class File_read {
 public:
  enum Clear_mode { CLEAR_VIEWS_NORMAL, CLEAR_VIEWS_ARCHIVE, CLEAR_VIEWS_DESTROY };
  static constexpr uint64_t page_size = 8192;
  // Files this large or larger are refused: their sizes do not fit the
  // linker's 32-bit section and view sizes.
  static constexpr uint64_t max_file_size = uint64_t{1} << 32;
  // A file up to this size is mapped whole the first time a task asks
  // for any part of it, and the mapping is kept for the later passes (with
  // --no-keep-files-mapped it ends when the task releases the file): one
  // mapping per file instead of one per section and pass.
  static constexpr uint64_t whole_view_limit = uint64_t{1} << 20;

  File_read();
  ~File_read();
  File_read(const File_read&) = delete;
  File_read& operator=(const File_read&) = delete;

  // Opens and locks the file for the task; false (errno set) on failure.
  bool open(Task* task, const std::string& name);
  // Reads from bytes in memory, which stay alive for the link.
  bool open(Task* task, const std::string& name, const unsigned char* contents, uint64_t size);

  const std::string& filename() const { return name_; }
  uint64_t filesize() const { return size_; }
  Task_token* token() { return &token_; }
  int descriptor() const { return descriptor_; }

  void lock(Task* task);
  void unlock_file(Task* task);
  // Unlocks the file for a pass that the file's next task begins soon (the
  // layout after the reading of the symbols): a whole-file mapping keeps
  // its pages until that task releases the file, past the budget but
  // within a bound of its own, so that the task need not fault them in.
  void unlock_file_for_next_pass(Task* task);
  bool is_locked() const;
  // A release gives back the resident pages of a whole-file mapping kept
  // for the later passes, past the budget of what stays resident or after
  // the last pass over the file.
  void release();
  // The same for a pass that reads the kept mapping without the lock.
  void release_resident_pages();
  // Maps in at once every page of a whole-file mapping kept for the later
  // passes, which then take no fault on it (while its pages stay).
  // Advice only.
  void populate_kept_view();
  // What the file-reading layer keeps resident.
  static Page_release& page_release();
  // Whether pages go back between passes (within the budget), or only
  // after a file's last pass and never the output's.
  static bool pages_go_back_between_passes();
  void ensure_descriptor();

  // The bytes [base + start, base + start + size), valid while locked.
  const unsigned char* view_bytes(uint64_t base, uint64_t start, uint64_t size, bool aligned,
                                  bool cache);
  // The same, kept valid across unlocking until the File_view is destroyed.
  File_view* pinned_view(uint64_t base, uint64_t start, uint64_t size, bool aligned,
                         bool cache);
  void read_bytes(uint64_t start, uint64_t size, void* destination);
  // The same, but where the file is mapped whole and its pages went back
  // (threads only), by a plain read from the file's cache: threads faulting
  // the pages of neighbouring files back in at once queue on the same page
  // tables, and the pages would go back again.
  void read_bytes_unmapped(uint64_t start, uint64_t size, void* destination);
  // Whether the file is mapped whole, kept for the later passes, and its
  // pages went back (with threads): reading it through its views faults
  // them in again, where read_bytes_unmapped does not.
  bool whole_view_released();
  // For one pass over the file by this thread: where the file is mapped
  // whole but its pages went back (threads only), the thread's own buffer
  // of the file's size, valid until the thread's next call, with only
  // [start, start + size) read into it yet (the section headers, say:
  // read_released reads the rest); else null (read the views).  A copy
  // from the file's cache costs less than faulting the pages back in, with
  // every thread faulting at once, and giving them back again.
  unsigned char* released_buffer(uint64_t start, uint64_t size);
  // Reads the rest of BUFFER from released_buffer, except the bytes of
  // SPANS (from BASE, in order), which go straight to their own buffers: a
  // section copied to the output is read once, not read and then copied.
  void read_released(unsigned char* buffer, uint64_t base, const std::vector<Read_span>& spans);
  // The whole file's bytes while it is mapped whole for the later passes
  // (or was given in memory), else null; for reading only.
  const unsigned char* whole_file_data() const;
  void read_multiple(uint64_t base, const std::vector<Read_span>& spans);

  // The last pass over the file is done: cached views may go at the next
  // release, and a kept whole-file mapping gives its pages back.
  void uncache_views();
  void clear_views(Clear_mode mode);
  // (seconds, nanoseconds) of the open file.
  std::pair<int64_t, int64_t> file_mtime();

  int object_count() const { return object_count_; }
  void add_object() { ++object_count_; }
  void remove_object() { --object_count_; }

  // Bytes mapped since the last release; the number of views in the map.
  uint64_t mapped_bytes() const { return mapped_bytes_; }
  size_t view_count() const { return views_.size(); }
  size_t saved_view_count() const { return saved_views_.size(); }

  static void print_stats();
  // Statistics of every file so far: total mapped, maximum at one time.
  static uint64_t total_mapped_bytes();
  static uint64_t maximum_mapped_bytes();

  class View {
   public:
    enum Data_ownership { DATA_BORROWED = 0, DATA_ALLOCATED = 1, DATA_MAPPED = 2 };
    View(uint64_t start, uint64_t size, const unsigned char* data, uint32_t byteshift,
         bool cache, Data_ownership ownership)
        : start_(start),
          size_(size),
          data_(data),
          byteshift_(byteshift),
          cache_(cache),
          ownership_(ownership) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    uint64_t start() const { return start_; }
    uint64_t size() const { return size_; }
    const unsigned char* data() const { return data_; }
    uint32_t byteshift() const { return byteshift_; }
    bool should_cache() const { return cache_; }
    void set_cache() { cache_ = true; }
    void clear_cache() { cache_ = false; }
    bool accessed() const { return accessed_; }
    void set_accessed() { accessed_ = true; }
    void clear_accessed() { accessed_ = false; }
    bool is_locked() const { return lock_count_ > 0; }
    void lock() { ++lock_count_; }
    void unlock() {
      vantor_assert(lock_count_ > 0);
      --lock_count_;
    }
    Data_ownership ownership() const { return ownership_; }
    bool covers(uint64_t start, uint64_t size) const {
      return start >= start_ && start - start_ <= size_ && size <= size_ - (start - start_);
    }

   private:
    uint64_t start_;
    uint64_t size_;
    const unsigned char* data_;
    uint32_t lock_count_ = 0;
    uint32_t byteshift_;
    bool cache_;
    Data_ownership ownership_;
    bool accessed_ = true;
  };

 private:
  friend class File_view;
  using View_key = std::pair<uint64_t, uint32_t>;
  static constexpr uint32_t any_byteshift = ~uint32_t{0};

  View* find_or_make_view(uint64_t base, uint64_t start, uint64_t size, bool aligned, bool cache);
  View* make_view(uint64_t start, uint64_t size, uint32_t byteshift, bool cache);
  void add_view(View* view);
  void pread_bytes(uint64_t start, uint64_t size, void* destination);
  void read_from_descriptor(uint64_t start, uint64_t size, void* destination);
  // released_buffer takes files up to this size.
  static constexpr uint64_t copied_pass_limit = whole_view_limit;
  void do_readv(uint64_t base, const std::vector<Read_span>& spans, size_t first, size_t count);
  bool range_in_file(uint64_t start, uint64_t size) const {
    return start <= size_ && size <= size_ - start;
  }
  void destroy_view(View* view);
  void return_held_pages();

  std::string name_;
  int descriptor_ = -1;
  bool descriptor_held_ = false;
  int object_count_ = 0;
  uint64_t size_ = 0;
  Task_token token_{false};
  std::map<View_key, View*> views_;
  std::list<View*> saved_views_;
  uint64_t mapped_bytes_ = 0;
  bool released_ = true;
  View* whole_file_view_ = nullptr;
  // Whether the whole-file view only lasts until the file is released.
  bool whole_view_transient_ = false;
  // The whole view's pages were left resident for its next pass by the
  // last release (only this file's own releases and unmapping change it).
  bool whole_view_resident_ = false;
  // The whole view was read through, or handed out, since its last
  // release: pages given back then may have come in again.
  mutable bool whole_view_touched_ = false;
  // Whether the whole-file view is one of the mappings kept for the link.
  bool whole_view_counted_ = false;
  // Set by uncache_views: no pass reads the file again.
  bool last_pass_done_ = false;
  // Set by unlock_file_for_next_pass: the pages stay through that release
  // and go at the next one as usual.
  enum class Held_pages : unsigned char { none, this_release, until_next_release };
  Held_pages held_pages_ = Held_pages::none;
  uint64_t held_bytes_ = 0;
};

// A view that stays valid after its file is unlocked.
class File_view {
 public:
  File_view(File_read* file, File_read::View* view, const unsigned char* data)
      : file_(file), view_(view), data_(data) {
    view_->lock();
  }
  ~File_view();
  File_view(const File_view&) = delete;
  File_view& operator=(const File_view&) = delete;
  const unsigned char* data() const { return data_; }

 private:
  File_read* file_;
  File_read::View* view_;
  const unsigned char* data_;
};

// (found, seconds, nanoseconds) of a path.
bool path_mtime(const char* path, int64_t* seconds, int64_t* nanoseconds);

}  // namespace vantor

#endif
