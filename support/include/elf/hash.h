// The hash functions of the dynamic symbol tables: the classic one of
// ".hash" and version records, and the one of ".zov.hash".
#ifndef VELMOR_ELF_HASH_H
#define VELMOR_ELF_HASH_H

#include <cstdint>

namespace elf {

inline uint32_t sysv_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    uint32_t g = h & 0xf0000000u;
    if (g != 0) h = (h & 0x0fffffffu) ^ (g >> 24);
  }
  return h;
}

inline uint32_t zov_hash(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    h = h * 33 + *p;
  return h;
}

}  // namespace elf

#endif
