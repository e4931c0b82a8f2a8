#include "demangle/demangle.h"
char* d_name_demangle(const char*) { return nullptr; }
