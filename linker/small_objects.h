// The linker's own allocator of small objects (small_objects.cc).
#ifndef VANTOR_SMALL_OBJECTS_H
#define VANTOR_SMALL_OBJECTS_H

#include <cstdint>

namespace vantor {

// Bytes of the slabs handed out so far (none in sanitizer builds).
uint64_t small_object_bytes();

}  // namespace vantor

#endif
