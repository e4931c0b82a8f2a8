// The output file and the in-memory image every writer fills.
#ifndef VANTOR_OUTFILE_H
#define VANTOR_OUTFILE_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "threads.h"
#include "vantor.h"

namespace vantor {

class Base_image;

class Output_image_file {
 public:
  // The output named `name` ("-" is standard output); opened by open().
  explicit Output_image_file(const char* name);
  // A temporary image of the given size, never written to a file.
  explicit Output_image_file(uint64_t size);
  ~Output_image_file();
  Output_image_file(const Output_image_file&) = delete;
  Output_image_file& operator=(const Output_image_file&) = delete;

  const std::string& filename() const { return name_; }
  void set_is_temporary() { is_temporary_ = true; }
  bool is_temporary() const { return is_temporary_; }
  uint64_t filesize() const { return size_; }

  // Creates the file (unless temporary) and a zero-filled image of the size.
  // A new output (or one replacing a non-empty file) is written under a
  // temporary name in the same directory (mapped, with --mmap-output-file)
  // and renamed to its name at close, so that a link stopped half-way or
  // failed leaves no partial file under the output's name and an older
  // output in place.
  void open(uint64_t size);
  // The output of an incremental update, `size` bytes that start as the
  // base's (the bytes past the base zero).  In place: the image is the
  // base's own, and the close writes back to the base file only the
  // ranges views were taken of.  Otherwise the output is opened as a new
  // file would be and gets a copy of the base's bytes.
  void open_over_base(Base_image* base, bool in_place, uint64_t size);
  // For a writer into the image itself: a range the close writes back.
  void note_written(uint64_t offset, uint64_t size);
  // Grows or shrinks the image; new bytes are zero.
  void resize(uint64_t size);
  // Writes the image to the file and closes it.
  void finish_and_close();

  unsigned char* get_output_view(uint64_t offset, uint64_t size) {
    unsigned char* view = get_unnoted_view(offset, size);
    if (base_ != nullptr) note_written(offset, size);
    return view;
  }
  // An input object's sections are written, about BYTES of the image.
  // Where the image is a shared mapping of the file, its pages leave the
  // process whenever what it wrote since, with the inputs kept resident, is
  // over the file-reading layer's budget (the bytes stay in the file's
  // cache; a writer still at work faults its pages back in), so that the
  // image is not resident whole by the end of the link.  The whole mapping
  // goes at once: a call now and then costs far less than a call for each
  // object's ranges.
  void note_object_written(uint64_t bytes);
  // Where the image is a shared mapping of the file: the pages of
  // [offset, offset + size) are put in the file's cache now, zero-filled,
  // and leave the process again at once, so that a writer there later finds
  // them in the cache instead of filling them on its first touch.  For
  // threads with nothing else to do; advice only.
  void prefault(uint64_t offset, uint64_t size);
  // Where the writers leave threads idle: from now on the views fill no
  // piece of the file (fill_pieces), and the prefaults fill its cache.
  // Called before any writer runs.
  void leave_cache_to_prefaults() { pieces_to_fill_.store(0, std::memory_order_relaxed); }
  bool is_file_mapped() const { return file_mapped_; }
  // For a reader, or a writer that notes itself the bytes it writes.
  unsigned char* get_unnoted_view(uint64_t offset, uint64_t size) {
    vantor_assert(image_ != nullptr && offset <= size_ && size <= size_ - offset);
    if (pieces_to_fill_.load(std::memory_order_acquire) != 0) fill_pieces(offset, size);
    return image_ + offset;
  }
  const unsigned char* image() const { return image_; }

 private:
  void map();
  bool open_temporary(mode_t mode);
  void map_file();
  bool reserve_space(uint64_t size);
  void fill_pieces(uint64_t offset, uint64_t size);
  void write_back_to_base();
  std::string name_;
  // The name written under until the close renames it; empty for none.
  std::string temporary_name_;
  mode_t final_mode_ = 0;
  // The image is a shared mapping of the file: nothing to write at close.
  bool file_mapped_ = false;
  int descriptor_ = -1;
  uint64_t size_ = 0;
  unsigned char* image_ = nullptr;
  bool is_temporary_ = false;
  // The state of each piece of a new mapped file (fill_pieces), and how
  // many are not filled yet: 0 once all are, or where the views fill none.
  std::unique_ptr<std::atomic<uint32_t>[]> piece_state_;
  std::atomic<size_t> pieces_to_fill_{0};
  // An update over the base itself: its image and the ranges written into
  // it.
  Base_image* base_ = nullptr;
  uint64_t base_file_size_ = 0;
  Lock_handle written_lock_{Lock_handle::real_form};
  std::vector<std::pair<uint64_t, uint64_t>> written_;
};

}  // namespace vantor

#endif
