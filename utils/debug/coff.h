// The COFF debugging-information reader.
#ifndef VELMOR_UTILS_DEBUG_COFF_H
#define VELMOR_UTILS_DEBUG_COFF_H

#include "debug.h"

namespace debug {

// Reads the debugging information of a COFF symbol table (the object's
// symbols in file order) into the model; false after a message.
bool read_coff_debugging_info(ozmo* object, ozmo_symbol** symbols, long count, Model* m);

}  // namespace debug

#endif
