// Edit distances and the closest spelling among candidates.
#ifndef VELMOR_DRIVER_SUPPORT_SPELL_H
#define VELMOR_DRIVER_SUPPORT_SPELL_H

#include <cstddef>
#include <cstdint>

using spell_distance_t = uint32_t;
constexpr spell_distance_t SPELL_DISTANCE_UNKNOWN = 0xffffffffu;

// A vector of candidate strings; null elements means no storage (empty).
struct spell_candidates {
  const char* const* elements;
  unsigned count;
};

spell_distance_t spell_distance_core(const char* s, size_t len_s, const char* t, size_t len_t);
spell_distance_t spell_distance_n(const char* s, size_t len_s, const char* t, size_t len_t);
spell_distance_t spell_distance(const char* s, const char* t);
const char* find_closest_string(const char* target, const spell_candidates* candidates);

#endif
