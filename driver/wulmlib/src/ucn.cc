// Characters beyond the basic set in identifiers: which code points the
// C99, C11 and C++ identifier sets hold (and which may not start one), and
// how far a spelling is from the normalisation forms NFC and NFKC.
#include <algorithm>

#include "internal.h"

namespace {

// Finds a code point's range by binary search, tests its flags against the dialect's identifier
// set, and raises a normalisation level towards 3, the furthest from normal. Callers pass an
// identifier's characters in order with one state, because each verdict depends on the previous
// starter and combining class.
enum : uint16_t {
  U_C99 = 0x001, U_N99 = 0x002, U_CXX = 0x004, U_C11 = 0x008, U_N11 = 0x010,
  U_CID = 0x020, U_NFC = 0x040, U_NKC = 0x080, U_CTX = 0x100,
};

struct ucn_range {
  uint16_t flags;
  uint8_t combine;
  // Inclusive end; a range starts just after the previous entry's, so entries must stay in
  // ascending order.
  uint32_t last;
};

struct ucn_pair {
  uint32_t starter, second;
};

#include "ucnid.inc"

const ucn_range& range_of(uint32_t c) {
  size_t lo = 0, hi = sizeof ucn_ranges / sizeof ucn_ranges[0] - 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (ucn_ranges[mid].last < c) lo = mid + 1;
    else hi = mid;
  }
  return ucn_ranges[lo];
}

bool composes(uint32_t starter, uint32_t c, bool* any_rule) {
  *any_rule = false;
  for (const ucn_pair& p : ucn_compositions) {
    if (p.second != c) continue;
    *any_rule = true;
    // On a mismatch the scan goes on, as several starters may share one second character.
    if (p.starter == starter) return true;
  }
  return false;
}

}  // namespace

int wulm_ucn_validity(wulm_reader* r, uint32_t c, wulm_nfc_state* nfc) {
  if (c > 0x10FFFF) return 0;
  const wulm_reader_options& o = r->settings;
  const ucn_range& u = range_of(c);
  uint16_t valid = U_C99 | U_CXX | U_C11;
  // Without pedantic mode, membership in any one of the three sets is enough.
  if (o.pedantic_mode) valid = o.c11_ident_chars ? U_C11 : o.c99_mode ? U_C99 : o.cxx_mode ? U_CXX : valid;
  if (!(u.flags & valid)) return 0;
  uint16_t not_start = o.c11_ident_chars ? U_N11 : o.c99_mode ? U_N99 : 0;
  if (nfc) {
    if (u.combine && u.combine < nfc->prev_class) {
      nfc->level = 3;
    } else if (u.flags & U_CTX) {
      uint32_t p = nfc->prev_starter;
      if (c >= 0x1161 && c <= 0x1175) {
        if (p >= 0x1100 && p <= 0x1112) nfc->level = std::max(nfc->level, 2);
      } else if (c >= 0x11A8 && c <= 0x11C2) {
        // Syllables without a trailing consonant come every 28: 0xAC00 composes with one, 0xAC01
        // does not.
        if (p >= 0xAC00 && p <= 0xD7A3 && (p - 0xAC00) % 28 == 0) nfc->level = std::max(nfc->level, 2);
      } else {
        bool any_rule;
        if (composes(p, c, &any_rule)) nfc->level = 3;
        if (!any_rule) wulm_report(r, WULM_LEVEL_ICE, "Character %x might not be NFKC", c);
      }
    } else if (!(u.flags & U_NKC)) {
      nfc->level = std::max(nfc->level, u.flags & U_NFC ? 1 : u.flags & U_CID ? 2 : 3);
    }
    // Combining marks leave the starter alone, so a second mark is still checked against the base.
    if (!u.combine) nfc->prev_starter = c;
    nfc->prev_class = u.combine;
  }
  return u.flags & not_start ? 2 : 1;
}
