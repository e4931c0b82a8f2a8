// The compiler table: which spec compiles an input, by suffix or by the
// language named with -x.
#include <cstring>

#include "core/driver.h"
#include "support/alloc.h"

namespace {
#include "core/compiler-specs.inc"

const compiler_entry default_compilers[] = {
#include "core/compiler-rows.inc"
    {nullptr, nullptr, nullptr, 0, 0},
};
// The null row at the end is not counted, but init_compilers copies it along with the others.
constexpr int n_default_compilers = sizeof default_compilers / sizeof default_compilers[0] - 1;
static_assert(n_default_compilers == 91);
int compilers_capacity = 0;
}  // namespace

compiler_entry* compilers = nullptr;
int n_compilers = 0;

void init_compilers() {
  compilers_capacity = n_default_compilers + 1;
  // The constant table is copied to the heap so that add_compiler can enlarge it; the strings
  // themselves are shared.
  compilers = static_cast<compiler_entry*>(xmalloc(sizeof(compiler_entry) * compilers_capacity));
  memcpy(compilers, default_compilers, sizeof(compiler_entry) * compilers_capacity);
  n_compilers = n_default_compilers;
}

void add_compiler(const char* suffix, const char* spec) {
  if (!compilers) init_compilers();
  // Room is needed for the new row and the terminator. With 91 defaults the capacity is 92, so the
  // first addition finds 93 > 92 and doubles it to 184.
  if (n_compilers + 2 > compilers_capacity) {
    compilers_capacity *= 2;
    compilers = static_cast<compiler_entry*>(
        xrealloc(compilers, sizeof(compiler_entry) * compilers_capacity));
  }
  compilers[n_compilers] = {suffix, spec, nullptr, 0, 0};
  ++n_compilers;
  compilers[n_compilers] = {nullptr, nullptr, nullptr, 0, 0};
}

compiler_entry* find_compiler_entry(const char* name, size_t length, const char* language) {
  if (language) {
    if (*language == '*') return nullptr;
    // Both searches run from the end, so a row added later overrides an earlier one with the same
    // key.
    for (int i = n_compilers - 1; i >= 0; --i) {
      const char* key = compilers[i].suffix;
      if (key[0] == '@' && strcmp(key + 1, language) == 0) {
        if (name && strcmp(name, "-") == 0 &&
            (strcmp(key, "@c-header") == 0 || strcmp(key, "@c++-header") == 0) && !ds.have_E)
          fatal_error(UNKNOWN_LOCATION, "cannot use %<-%> as input filename for a precompiled header");
        return &compilers[i];
      }
    }
    diag_error("language %s not recognized", language);
    return nullptr;
  }
  for (int i = n_compilers - 1; i >= 0; --i) {
    const char* key = compilers[i].suffix;
    size_t kl = strlen(key);
    // "-" matches its own row alone. Other names need at least one character before the suffix:
    // "foo.cc" matches ".cc" by its last three characters, but a file named just ".cc" does not.
    bool match = (name && strcmp(name, "-") == 0) ? strcmp(key, "-") == 0
                 : (kl < length && strncmp(key, name + length - kl, kl) == 0 && key[0] != '@' &&
                    strcmp(key, "-") != 0);
    if (!match) continue;
    if (compilers[i].spec[0] != '@') return &compilers[i];
    // A spec starting with '@' is an alias: "@c" restarts the search for the language c. No name
    // is passed, so the header test for "-" does not apply on this path.
    return find_compiler_entry(nullptr, 0, compilers[i].spec + 1);
  }
  return nullptr;
}
