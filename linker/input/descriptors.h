// The one owner of the descriptors the linker opens for reading: released
// descriptors stay open for reuse until the open count reaches a limit.
#ifndef VANTOR_DESCRIPTORS_H
#define VANTOR_DESCRIPTORS_H

#include <cstdint>
#include <vector>

#include "threads.h"

namespace vantor {

class Descriptor_pool {
 public:
  Descriptor_pool();
  Descriptor_pool(const Descriptor_pool&) = delete;
  Descriptor_pool& operator=(const Descriptor_pool&) = delete;

  // Returns a descriptor or -1 with errno set.  previous is a descriptor
  // this user had for the same file before, or -1.
  int open(int previous, const char* name, int flags, int mode);
  void release(int descriptor, bool permanently);
  void close_all();

  // For tests and statistics.
  int open_count() const { return open_count_; }
  int limit() const { return limit_; }
  int free_list_length();
  bool on_free_list(int descriptor);

 private:
  struct Descriptor_entry {
    const char* name = nullptr;
    int next_free = 0;
    bool in_use = false;
    bool is_write = false;
    bool on_free_list = false;
  };

  // The lock, when it exists, is held by the callers of these.
  bool close_some_descriptor();
  void close_descriptor(int descriptor);
  void unlink_from_free_list(int descriptor);
  void trace(const char* format, int descriptor, const char* name);

  Lock_handle* lock_ = nullptr;
  Initialize_lock initialize_lock_;
  std::vector<Descriptor_entry> entries_;
  int free_list_head_ = -1;
  int open_count_ = 0;
  int limit_ = 8192 - 16;
};

extern Descriptor_pool descriptor_pool;

}  // namespace vantor

#endif
