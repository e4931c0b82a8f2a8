// The bytes of an input section, decompressed when need be, for as long as
// the holder lives.  `Object` is any object-file class whose
// uncompressed_section_bytes(shndx, &size, &is_new) gives the bytes and
// says whether they were made for the call (and are then the caller's to
// free).
#ifndef VELMOR_ELF_SECTION_BYTES_H
#define VELMOR_ELF_SECTION_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace elf {

class Section_bytes {
 public:
  // Section index 0 stands for no section: empty bytes.
  template <typename Object>
  Section_bytes(Object* object, unsigned shndx) {
    if (shndx != 0) data_ = object->uncompressed_section_bytes(shndx, &size_, &is_new_);
    if (data_ == nullptr) size_ = 0;
  }
  ~Section_bytes() {
    if (is_new_) free(const_cast<unsigned char*>(data_));
  }
  Section_bytes(const Section_bytes&) = delete;
  Section_bytes& operator=(const Section_bytes&) = delete;
  const unsigned char* data() const { return data_; }
  uint64_t size() const { return size_; }
  // Hands the buffer over when it is new; else a copy.  Either way the
  // caller frees it.
  unsigned char* release_copy() {
    unsigned char* out;
    if (is_new_) {
      out = const_cast<unsigned char*>(data_);
      is_new_ = false;
    } else {
      out = static_cast<unsigned char*>(xmalloc(size_ == 0 ? 1 : size_));
      if (size_ != 0) memcpy(out, data_, size_);
    }
    return out;
  }

 private:
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  bool is_new_ = false;
};

}  // namespace elf

#endif
