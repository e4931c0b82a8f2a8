// libozmo: the format-specific file header of an object, as the object
// dumper's -p prints it.
#ifndef VELMOR_OZMO_PRIVATE_PRINT_H
#define VELMOR_OZMO_PRIVATE_PRINT_H

#include <cstdio>

#include "ozmo/ozmo.h"

// ELF: the program headers (executables and shared objects) and the
// header flags.  False for a file of another format.
bool ozmo_print_private_ozmo_data(ozmo* ofile, FILE* stream);

#endif
