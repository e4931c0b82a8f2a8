// Character classes that do not depend on the locale: one 256-entry table
// of class bits indexed by the unsigned byte value.
#ifndef VELMOR_SUPPORT_SAFE_CTYPE_H
#define VELMOR_SUPPORT_SAFE_CTYPE_H

#include <cstdint>

enum : uint16_t {
  _sch_isblank = 0x0001,   // space, tab
  _sch_iscntrl = 0x0002,
  _sch_isdigit = 0x0004,
  _sch_islower = 0x0008,
  _sch_isprint = 0x0010,   // graphic characters and space
  _sch_ispunct = 0x0020,
  _sch_isspace = 0x0040,   // space, tab, newline, vertical tab, form feed, carriage return
  _sch_isupper = 0x0080,
  _sch_isxdigit = 0x0100,
  _sch_isidst = 0x0200,    // letters and '_'
  _sch_isvsp = 0x0400,     // newline, carriage return
  _sch_isnvsp = 0x0800,    // space, tab, form feed, vertical tab, NUL
  _sch_isalpha = _sch_islower | _sch_isupper,
  _sch_isalnum = _sch_isalpha | _sch_isdigit,
  _sch_isidnum = _sch_isidst | _sch_isdigit,
  _sch_isgraph = _sch_isalnum | _sch_ispunct,
};

extern const uint16_t (&_sch_istable)[256];

inline bool sch_test(int c, uint16_t bits) { return (_sch_istable[c & 0xff] & bits) != 0; }
inline bool ISALNUM(int c) { return sch_test(c, _sch_isalnum); }
inline bool ISDIGIT(int c) { return sch_test(c, _sch_isdigit); }
inline bool ISPRINT(int c) { return sch_test(c, _sch_isprint); }
inline bool ISSPACE(int c) { return sch_test(c, _sch_isspace); }
inline bool ISIDNUM(int c) { return sch_test(c, _sch_isidnum); }

#endif
