// Pages of mappings the link is done with, handed back to the system in
// batches.
#ifndef VANTOR_PAGE_RELEASE_H
#define VANTOR_PAGE_RELEASE_H

#include <cstddef>

namespace vantor {

// Gives back the pages of [data, data + size), a range of a read-only file
// mapping (its bytes stay with the file: a later access faults the same
// bytes back in).  The ranges are
// kept until enough have come together and then go in one call, with one
// flush of every thread's address translations instead of one per range:
// on a machine with many threads that flush, not the unmapping, is the
// cost.  Thread-safe.
void release_pages_later(const void* data, size_t size);

// Before [data, data + size) is unmapped: the ranges waiting in it are
// dropped, so that no later batch advises whatever is mapped there next.
void forget_pages(const void* data, size_t size);

}  // namespace vantor

#endif
