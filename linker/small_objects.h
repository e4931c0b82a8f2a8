// The linker's own allocator of small objects (small_objects.cc).
#ifndef VANTOR_SMALL_OBJECTS_H
#define VANTOR_SMALL_OBJECTS_H

#include <cstdint>

namespace vantor {

// Bytes of the slabs handed out so far (none in sanitizer builds).
uint64_t small_object_bytes();

// The main heap has the huge-page advice up to `end` (its break when it
// was given): from now on each stretch it grows by gets the advice too, as
// the allocator sees the break move.  Without a call, no growth is advised.
void advise_heap_growth_from(uintptr_t end);

}  // namespace vantor

#endif
