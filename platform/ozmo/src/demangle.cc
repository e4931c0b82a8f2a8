// The demangler is the support library's (support/demangle); libozmo hands
// it to its callers by name.
#include <cstring>

#include "demangle/demangle.h"
#include "internal.h"
#include "support/alloc.h"

char* ozmo_demangle(ozmo* ofile, const char* name, int options) {
  if (!name || !*name) return nullptr;
  char lead = ofile ? ofile->target_vec->symbol_leading_char : 0;
  if (lead && *name == lead) ++name;
  // Skip the "." of function-descriptor entry points.
  const char* pre = "";
  if (name[0] == '.' && name[1] == '_' && name[2] == 'Z') {
    pre = ".";
    ++name;
  }
  // Keep a version suffix "@..." out of the demangler's way.
  const char* at = strchr(name, '@');
  std::string base = at ? std::string(name, static_cast<size_t>(at - name)) : std::string(name);
  char* res = cplus_demangle(base.c_str(), options);
  if (!res) return nullptr;
  std::string out = std::string(pre) + res + (at ? at : "");
  free(res);
  return xstrdup(out.c_str());
}
