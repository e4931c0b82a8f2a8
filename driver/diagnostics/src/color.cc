/*
 * Keeps the table that maps names such as "error" or "locus" to terminal colour sequences, and
 * decides whether colour is used. colorize_init makes that decision and, where colour is possible,
 * has color_parse_env overwrite table entries from HALC_COLORS; color_start and color_end then
 * hand out the strings to write around coloured text. The table is global state, so the
 * environment has to be parsed before the lookups it should affect.
 */
#include "diagnostics/color.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "driver-support/support_assert.h"
#include "support/alloc.h"

#define SGR(params) "\033[" params "m\033[K"
#define ROW(name, params) {name, SGR(params), sizeof name - 1, false}
#define COLOR_ROWS                                                                        \
  ROW("error", "01;31"), ROW("warning", "01;35"), ROW("note", "01;36"),                   \
      ROW("range1", "32"), ROW("range2", "34"), ROW("locus", "01"), ROW("quote", "01"),   \
      ROW("fixit-insert", "32"), ROW("fixit-delete", "31"), ROW("diff-filename", "01"),   \
      ROW("diff-hunk", "36"), ROW("diff-delete", "31"), ROW("diff-insert", "32"),         \
      {nullptr, nullptr, 0, false}

namespace {
const color_entry default_colors[] = {
    COLOR_ROWS,
};
}  // namespace

color_entry color_table[] = {
    COLOR_ROWS,
};

void color_reset_defaults() {
  for (size_t i = 0; color_table[i].name != nullptr; ++i) {
    // Only sequences built by color_parse_env are on the heap; the defaults are string literals
    // and must not be freed.
    if (color_table[i].heap) free(const_cast<char*>(color_table[i].sequence));
    color_table[i] = default_colors[i];
  }
}

// The comparison goes by name_length, so name need not end in a null byte.
const char* color_start(bool show_color, const char* name, size_t name_length) {
  if (!show_color) return "";
  for (const color_entry* e = color_table; e->name != nullptr; ++e)
    if (e->name_length == name_length && memcmp(e->name, name, name_length) == 0)
      return e->sequence;
  return "";
}

const char* color_end(bool show_color) { return show_color ? SGR("") : ""; }

// Returns whether to use colour: an unset variable gives true with the table as it is, an empty
// one gives false. An entry takes effect at its ':' or at the end, so a malformed one stops the
// parse but leaves the earlier ones applied.
bool color_parse_env() {
  const char* p = getenv("HALC_COLORS");
  if (p == nullptr) return true;
  if (*p == '\0') return false;
  const char* name = p;
  const char* value = nullptr;
  for (;; ++p) {
    if (*p == ':' || *p == '\0') {
      if (value != nullptr) {
        size_t name_length = static_cast<size_t>((value - 1) - name);
        for (color_entry* e = color_table; e->name != nullptr; ++e) {
          if (e->name_length != name_length || memcmp(e->name, name, name_length) != 0) continue;
          size_t value_length = static_cast<size_t>(p - value);
          // For "error=01;34" this is 5 + 7 = 12 bytes: 2 for the introducer, 5 for the value, 5
          // for the tail with its null byte.
          char* seq = static_cast<char*>(xmalloc(value_length + sizeof "\033[m\033[K"));
          memcpy(seq, "\033[", 2);
          memcpy(seq + 2, value, value_length);
          memcpy(seq + 2 + value_length, "m\033[K", sizeof "m\033[K");
          if (e->heap) free(const_cast<char*>(e->sequence));
          e->sequence = seq;
          e->heap = true;
          break;
        }
      }
      if (*p == '\0') return true;
      name = p + 1;
      value = nullptr;
    } else if (*p == '=') {
      if (value != nullptr || p == name) return true;
      value = p + 1;
    } else if (value != nullptr && !(*p >= '0' && *p <= '9') && *p != ';') {
      return true;
    }
  }
}

bool colorize_init(int mode) {
  switch (mode) {
    case COLORIZE_NEVER:
      return false;
    case COLORIZE_ALWAYS:
      return color_parse_env();
    case COLORIZE_AUTO: {
      const char* term = getenv("TERM");
      if (term == nullptr || strcmp(term, "dumb") == 0 || !isatty(STDERR_FILENO)) return false;
      return color_parse_env();
    }
    default:
      support_assert_failed("diagnostic-color", 0, "colorize_init");
  }
}
