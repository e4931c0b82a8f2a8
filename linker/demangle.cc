// The demangling styles and calls the linker makes, through the support
// library's demangler.
#include "demangle.h"

#include <cstdlib>

#include "demangle/demangle.h"

namespace vantor {

int demangle_style_from_name(const char* name) {
  int32_t style = cplus_demangle_name_to_style(name);
  return style == dem_style_unknown ? 0 : style;
}

void demangle_set_style(int style) { cplus_demangle_set_style(style); }

std::string demangle_symbol(const char* name) {
  char* d = cplus_demangle(name, dem_opt_params | dem_opt_ansi);
  if (d == nullptr) return name;
  std::string s = d;
  free(d);
  return s;
}

}  // namespace vantor
