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

// Text building.  The decoders' formats use only %s, %u, %d and %c, which
// are done here without the C library's formatter (the hot path of a
// disassembly); anything else goes to it.
struct out_text {
  quillet_text* t;
  void put(char c) {
    if (t->length + 1 < sizeof t->text) t->text[t->length++] = c;
  }
  void put_string(const char* s) {
    while (*s && t->length + 1 < sizeof t->text) t->text[t->length++] = *s++;
  }
  void put_unsigned(uint32_t v) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) put(digits[--n]);
  }
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    size_t start = t->length;
    va_list ap;
    va_start(ap, fmt);
    for (const char* p = fmt; *p; ++p) {
      if (*p != '%') {
        put(*p);
        continue;
      }
      switch (*++p) {
        case 's': put_string(va_arg(ap, const char*)); break;
        case 'u': put_unsigned(va_arg(ap, unsigned)); break;
        case 'd': {
          int v = va_arg(ap, int);
          if (v < 0) {
            put('-');
            put_unsigned(uint32_t(0) - uint32_t(v));
          } else {
            put_unsigned(uint32_t(v));
          }
          break;
        }
        case 'c': put(char(va_arg(ap, int))); break;
        case '%': put('%'); break;
        default: {
          // Not a form the decoders write: the C library's formatter for the rest.
          va_end(ap);
          va_list again;
          va_start(again, fmt);
          size_t room = sizeof t->text - start;
          int n = vsnprintf(t->text + start, room, fmt, again);
          va_end(again);
          t->length = start + (n < 0 ? 0 : size_t(n) < room ? size_t(n) : room - 1);
          t->text[t->length] = 0;
          return;
        }
      }
      if (!*p) break;
    }
    va_end(ap);
    t->text[t->length] = 0;
  }
};

inline uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// The banked register of mrs and msr by the SPSR bit, M and M1; null when
// none has the number.
inline const char* banked_register(bool spsr, unsigned m, unsigned m1) {
  static const char* const plain[2][16] = {
      {"r8_usr", "r9_usr", "r10_usr", "r11_usr", "r12_usr", "sp_usr", "lr_usr", nullptr, "r8_fiq", "r9_fiq",
       "r10_fiq", "r11_fiq", "r12_fiq", "sp_fiq", "lr_fiq", nullptr},
      {"lr_irq", "sp_irq", "lr_svc", "sp_svc", "lr_abt", "sp_abt", "lr_und", "sp_und", nullptr, nullptr, nullptr,
       nullptr, "lr_mon", "sp_mon", "elr_hyp", "sp_hyp"}};
  static const char* const saved[2][16] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr, nullptr, "spsr_fiq", nullptr},
      {"spsr_irq", nullptr, "spsr_svc", nullptr, "spsr_abt", nullptr, "spsr_und", nullptr, nullptr, nullptr, nullptr,
       nullptr, "spsr_mon", nullptr, "spsr_hyp", nullptr}};
  return (spsr ? saved : plain)[m & 1][m1 & 15];
}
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
