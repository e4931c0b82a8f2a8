// The output file.  The image is zero-filled heap memory written to the
// file at close, so no stale bytes ever reach the output.
#include "outfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"
#include "support/alloc.h"

namespace vantor {

// Collects the output in a zeroed heap image that callers fill, then writes it out in
// finish_and_close(). open() prepares the descriptor and calls map(). A temporary image takes the
// same path but never gets a descriptor, and its bytes are not written.
Output_image_file::Output_image_file(const char* name) : name_(name) {}

Output_image_file::Output_image_file(uint64_t size) : name_("(temporary)") {
  // Must be set before open(), which would otherwise create a file called "(temporary)".
  is_temporary_ = true;
  open(size);
}

Output_image_file::~Output_image_file() { free(image_); }

void Output_image_file::open(uint64_t size) {
  size_ = size;
  if (!is_temporary_) {
    bool relocatable = parameters->options_valid() && parameters->options().relocatable();
    if (name_ == "-") {
      descriptor_ = 1;
    } else {
      struct stat st;
      if (::stat(name_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A non-empty file is unlinked, so other hard links to it keep their old contents.
        if (st.st_size != 0) {
          ::unlink(name_.c_str());
        } else if (!relocatable) {
          // The mask can only be read by setting it, so it is put straight back.
          mode_t mask = ::umask(0);
          ::umask(mask);
          // Turns read bits into execute bits: 0644 gives 0111, hence 0755 under mask 022.
          mode_t mode = (st.st_mode & 0444) >> 2;
          ::chmod(name_.c_str(), ((st.st_mode & 07777) | mode) & ~mask);
        }
      }
      descriptor_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC, relocatable ? 0666 : 0777);
      if (descriptor_ < 0) link_fatal(_("%s: open: %s"), name_.c_str(), strerror(errno));
    }
  }
  map();
}

void Output_image_file::map() {
  // calloc may return null for zero bytes, which would look like a failure.
  image_ = static_cast<unsigned char*>(calloc(size_ == 0 ? 1 : size_, 1));
  if (image_ == nullptr)
    link_fatal(_("%s: mmap: failed to allocate %lu bytes for output file: %s"), name_.c_str(),
               static_cast<unsigned long>(size_), strerror(errno));
}

void Output_image_file::resize(uint64_t size) {
  image_ = static_cast<unsigned char*>(xrealloc(image_, size == 0 ? 1 : size));
  // realloc leaves the added tail undefined.
  if (size > size_) memset(image_ + size_, 0, size - size_);
  size_ = size;
}

void Output_image_file::finish_and_close() {
  if (!is_temporary_ && size_ != 0 && descriptor_ >= 0) {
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
  // Standard output stays open.
  if (!is_temporary_ && descriptor_ > 2 && ::close(descriptor_) != 0)
    link_error(_("%s: close: %s"), name_.c_str(), strerror(errno));
  descriptor_ = -1;
}

}  // namespace vantor
