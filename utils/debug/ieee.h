// IEEE-695 debugging records: the reader of a ".debug" section's bytes
// into the model, and the writer of the model into such a section.
#ifndef VELMOR_UTILS_DEBUG_IEEE_H
#define VELMOR_UTILS_DEBUG_IEEE_H

#include <cstddef>
#include <vector>

#include "debug.h"

namespace debug {

// Reads the records of data[0, size) into the model.  The data may be
// released afterwards: every name the model keeps is a copy.  On failure a
// message naming the object (or name, when object is none) has been
// printed and what was read stays in the model.
bool ieee_read_debug_section(Model* m, ozmo* object, const unsigned char* data, size_t size,
                             const char* name = nullptr);

// Writes the model's records into bytes; false after a message.  The
// output object (or none) gives the architecture, which decides register
// numbers, and the sections that the section blocks of each unit name.
bool ieee_write_debug_records(Model* m, ozmo* output, std::vector<unsigned char>* out);

// Writes the model into a new ".debug" section of the output object.
bool emit_ieee_debug_section(ozmo* output, Model* m);

}  // namespace debug

#endif
