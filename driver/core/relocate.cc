// Install-prefix translation: directories configured below the standard
// prefix, re-rooted at prefixes that environment variables can move.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/driver.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {
const char* standard_prefix = "/usr";

// A self-referencing variable (NAME_ROOT=@NAME) would translate forever:
// the translation stops after this many replacements.
constexpr int max_translations = 64;
}  // namespace

void set_standard_prefix(const char* text, size_t length) {
  char* p = static_cast<char*>(xmalloc(length + 1));
  memcpy(p, text, length);
  p[length] = 0;
  standard_prefix = p;
}

char* translate_keyed_prefix(char* text) {
  int rounds = 0;
  while ((text[0] == '@' || text[0] == '$') && rounds++ < max_translations) {
    const char* key = text + 1;
    const char* slash = strchr(key, '/');
    size_t klen = slash ? static_cast<size_t>(slash - key) : strlen(key);
    std::string k(key, klen);
    const char* value;
    if (text[0] == '@') {
      value = getenv((k + "_ROOT").c_str());
      if (!value) value = standard_prefix ? standard_prefix : "/usr";
    } else {
      value = getenv(k.c_str());
      if (!value) value = "/usr";
    }
    std::string r = std::string(value) + (key + klen);
    free(text);
    text = xstrdup(r.c_str());
  }
  return text;
}

char* relocate_install_path(const char* path, const char* key) {
  char* result;
  size_t plen = strlen(standard_prefix);
  if (key && filename_ncmp(path, standard_prefix, plen) == 0 &&
      (path[plen] == '/' || path[plen] == 0)) {
    std::string t = key[0] == '$' ? std::string(key) : std::string("@") + key;
    t += path + plen;
    result = translate_keyed_prefix(xstrdup(t.c_str()));
  } else {
    result = xstrdup(path);
  }
  // Remove "component/../" where the component does not exist.
  for (char* p = result; (p = strstr(p, "/../")) != nullptr;) {
    if (p == result) break;
    *p = 0;
    bool exists = access(result, X_OK) == 0;
    *p = '/';
    if (exists) break;
    char* start = p;
    while (start > result && start[-1] == '/') --start;
    while (start > result && start[-1] != '/') --start;
    if (start == result && (*start == '.' || *start == '/')) break;
    if (*start == '.' ) break;
    char* rest = p + 4;
    while (*rest == '/') ++rest;
    memmove(start, rest, strlen(rest) + 1);
    // Continue at the slash in front of what moved down, so that a
    // following "../" meets the component before it.
    p = start > result ? start - 1 : start;
  }
  return result;
}
