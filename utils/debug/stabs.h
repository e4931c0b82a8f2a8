// The stabs reader's state and entry points.
#ifndef VELMOR_UTILS_DEBUG_STABS_H
#define VELMOR_UTILS_DEBUG_STABS_H

#include "debug.h"

namespace debug {

struct Stab_reader;
Stab_reader* stab_reader_new(Model* m, ozmo* file, bool sections, ozmo_symbol** symbols, long symcount);
void stab_reader_free(Stab_reader* r);
bool read_stab_entry(Stab_reader& r, unsigned type, unsigned desc, uint64_t value, const char* string);
bool stab_reader_finish(Stab_reader& r);

}  // namespace debug

#endif
