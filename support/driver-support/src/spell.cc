/*
 * Suggests the candidate closest to a misspelled word by edit distance, where adding, dropping or
 * replacing one character costs 1. The distance routine fills a matrix row by row and keeps just
 * two rows. The closest-match search first discards candidates by length alone, so the quadratic
 * matrix work runs only for those that could still win.
 */
#include "driver-support/spell.h"

#include <cstdlib>
#include <cstring>

#include "driver-support/support_assert.h"
#include "support/alloc.h"

spell_distance_t spell_distance_core(const char* s, size_t len_s, const char* t, size_t len_t) {
  // Two rows of the distance matrix, each length(s) + 1 counters.
  spell_distance_t* previous =
      static_cast<spell_distance_t*>(xmalloc((len_s + 1) * sizeof(spell_distance_t)));
  spell_distance_t* current =
      static_cast<spell_distance_t*>(xmalloc((len_s + 1) * sizeof(spell_distance_t)));
  for (size_t j = 0; j <= len_s; ++j) previous[j] = static_cast<spell_distance_t>(j);
  for (size_t i = 0; i < len_t; ++i) {
    // Column 0 stands for an empty prefix of s, which is i + 1 insertions away from the first i +
    // 1 characters of t.
    current[0] = static_cast<spell_distance_t>(i + 1);
    for (size_t j = 0; j < len_s; ++j) {
      spell_distance_t deletion = current[j] + 1;
      spell_distance_t insertion = previous[j + 1] + 1;
      spell_distance_t substitution = previous[j] + (s[j] == t[i] ? 0 : 1);
      spell_distance_t best = deletion < insertion ? deletion : insertion;
      current[j + 1] = best < substitution ? best : substitution;
    }
    memcpy(previous, current, (len_s + 1) * sizeof(spell_distance_t));
  }
  spell_distance_t result = previous[len_s];
  free(previous);
  free(current);
  return result;
}

spell_distance_t spell_distance_n(const char* s, size_t len_s, const char* t, size_t len_t) {
  if (len_s == 0) return static_cast<spell_distance_t>(len_t);
  if (len_t == 0) return static_cast<spell_distance_t>(len_s);
  return spell_distance_core(s, len_s, t, len_t);
}

spell_distance_t spell_distance(const char* s, const char* t) {
  return spell_distance_n(s, strlen(s), t, strlen(t));
}

const char* find_closest_string(const char* target, const spell_candidates* candidates) {
  SUPPORT_ASSERT(target != nullptr, "spellcheck", 137, "find_closest_string");
  SUPPORT_ASSERT(candidates != nullptr, "spellcheck", 138, "find_closest_string");
  if (candidates->elements == nullptr || candidates->count == 0) return nullptr;
  size_t n = strlen(target);
  spell_distance_t best_distance = SPELL_DISTANCE_UNKNOWN;
  const char* best = nullptr;
  size_t best_length = 0;
  for (unsigned i = 0; i < candidates->count; ++i) {
    const char* candidate = candidates->elements[i];
    SUPPORT_ASSERT(candidate != nullptr, "spellcheck", 145, "find_closest_string");
    size_t m = strlen(candidate);
    size_t d0 = m > n ? m - n : n - m;
    // The length difference is a lower bound on the distance, so this candidate cannot beat the
    // best one; on a tie the earlier candidate stays.
    if (d0 >= best_distance) continue;
    // The final cutoff is half the longer length: for lengths 4 and 9 the bound 5 exceeds 9 / 2 =
    // 4, and the matrix is skipped.
    if (d0 > (n > m ? n : m) / 2) continue;
    spell_distance_t d = n == 0   ? static_cast<spell_distance_t>(m)
                         : m == 0 ? static_cast<spell_distance_t>(n)
                                  : spell_distance_core(target, n, candidate, m);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
      best_length = m;
    }
  }
  if (best != nullptr && best_distance > (n > best_length ? n : best_length) / 2) return nullptr;
  // Distance 0 means the target itself is among the candidates, so there is nothing to suggest.
  if (best_distance == 0) return nullptr;
  return best;
}
