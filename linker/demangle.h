// The linker's one door to the demangler.
#ifndef VANTOR_DEMANGLE_H
#define VANTOR_DEMANGLE_H

#include <string>

namespace vantor {

// The style code of a demangling style name; 0 for an unknown name.
int demangle_style_from_name(const char* name);
// Makes a style current for the whole process.
void demangle_set_style(int style);
// The demangled form of a symbol name, or the name itself when it does not
// demangle (or demangling is off).
std::string demangle_symbol(const char* name);

}  // namespace vantor

#endif
