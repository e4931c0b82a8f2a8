// Text building shared by the ARM and Thumb decoders.
#ifndef VELMOR_QUILLET_DECODE_TEXT_H
#define VELMOR_QUILLET_DECODE_TEXT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "internal.h"

namespace quillet_decode {

inline const char* const reg_names[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                   "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
inline const char* const cond_names[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                    "hi", "ls", "ge", "lt", "gt", "le", "", ""};
inline const char* const shift_names[4] = {"lsl", "lsr", "asr", "ror"};

// Text building.
struct out_text {
  quillet_text* t;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    size_t room = sizeof t->text - t->length;
    int n = vsnprintf(t->text + t->length, room, fmt, ap);
    va_end(ap);
    if (n > 0) t->length += size_t(n) < room ? size_t(n) : room - 1;
  }
};

inline uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }
inline const char* R(uint32_t v, int lo) { return reg_names[bits(v, lo + 3, lo)]; }

inline void register_list(out_text& o, uint32_t list) {
  o.add("{");
  const char* sep = "";
  for (int r = 0; r < 16; ++r)
    if (list & (1u << r)) {
      o.add("%s%s", sep, reg_names[r]);
      sep = ", ";
    }
  o.add("}");
}

}  // namespace quillet_decode

#endif
