// The locale-independent character-class table (ASCII; bytes above 127
// belong to no class).
#include "support/safe_ctype.h"

namespace {

constexpr uint16_t classes_of(int c) {
  uint16_t bits = 0;
  // A character may gain several classes: '_' ends up as printable, punctuation and identifier,
  // and '\n' as control, space and vertical space.
  if (c == ' ' || c == '\t') bits |= _sch_isblank;
  if (c < 32 || c == 127) bits |= _sch_iscntrl;
  if (c >= '0' && c <= '9') bits |= _sch_isdigit | _sch_isxdigit;
  if (c >= 'a' && c <= 'z') bits |= _sch_islower | _sch_isidst;
  if (c >= 'A' && c <= 'Z') bits |= _sch_isupper | _sch_isidst;
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= _sch_isxdigit;
  if (c >= 32 && c < 127) bits |= _sch_isprint;
  // Reads the digit and letter bits, so it must come after the lines that set them.
  if (c > 32 && c < 127 && !(bits & (_sch_isdigit | _sch_islower | _sch_isupper))) bits |= _sch_ispunct;
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= _sch_isspace;
  if (c == '_') bits |= _sch_isidst;
  if (c == '\n' || c == '\r') bits |= _sch_isvsp;
  if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0) bits |= _sch_isnvsp;
  return bits;
}

struct Table {
  uint16_t v[256];
  // Value-initialising v leaves entries 128 to 255 at zero, which the loop never touches.
  constexpr Table() : v() {
    for (int c = 0; c < 128; ++c) v[c] = classes_of(c);
  }
};
constexpr Table table;

}  // namespace

// Valid indexes are 0 to 255, so a signed char must be converted to unsigned first.
const uint16_t (&_sch_istable)[256] = table.v;
