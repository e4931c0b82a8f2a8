// Handing the assembled object to the object-file layer.
#include "kesh.h"

bool ozmo_output_write(const char*) { return true; }
