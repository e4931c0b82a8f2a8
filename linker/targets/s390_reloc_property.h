// What each S/390 relocation code means to the linker, as the processor's
// ELF ABI defines it: the class that the scan and the application follow,
// the kind of reference it makes to its symbol, and the field it fills;
// and how a value is stored in each field.
#ifndef VANTOR_TARGETS_S390_RELOC_PROPERTY_H
#define VANTOR_TARGETS_S390_RELOC_PROPERTY_H

#include <array>
#include <cstdint>

#include "elf/byteorder.h"

namespace vantor {

namespace s390 {
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/s390.def"
#undef ELF_RELOC
};
}  // namespace s390

enum S390_reloc_class : uint8_t {
  S390_UNKNOWN,   // no code of the ABI: unsupported
  S390_NOOP,
  S390_ABS,       // S + A
  S390_PCREL,     // S + A, the field PC-relative
  S390_PLT,       // S + A with S the PLT entry when there is one
  S390_GOT,       // the offset of the symbol's GOT slot from _GLOBAL_OFFSET_TABLE_
  S390_GOTOFF,    // S + A - GOT
  S390_GOTPC,     // GOT + A
  S390_PLTOFF,    // S + A - GOT with S the PLT entry
  S390_TLS,
  S390_DYNAMIC,   // made by the linker for the loader, never in an input
};

// The field, its width and check.
enum S390_field : uint8_t {
  FIELD_NONE,
  FIELD_8,       // a byte
  FIELD_12,      // low 12 bits of a halfword, at most 4095
  FIELD_16,      // a signed halfword
  FIELD_20,      // a long displacement: DL in the low 12 bits, DH in the next byte
  FIELD_32,
  FIELD_64,
  FIELD_PC16,    // halfword, PC-relative
  FIELD_PC32,    // word, PC-relative
  FIELD_PC64,    // doubleword, PC-relative
  FIELD_PC12DBL, // low 12 bits, PC-relative in halfwords
  FIELD_PC16DBL,
  FIELD_PC24DBL,
  FIELD_PC32DBL,
  FIELD_ENT,     // as FIELD_PC32DBL, to the GOT slot the value names
};

// Reference flags of Global_symbol (absolute 1, relative 2, TLS 4, call 8).
constexpr int s390_class_reference_flags(S390_reloc_class c) {
  switch (c) {
    case S390_ABS: case S390_GOT: return 1;
    case S390_PCREL: case S390_GOTOFF: return 2;
    case S390_PLT: case S390_PLTOFF: return 2 | 8;
    case S390_TLS: return 4;
    default: return 0;
  }
}

struct S390_reloc_property {
  uint32_t code;
  S390_reloc_class cls;
  S390_field field;
};

inline constexpr S390_reloc_property s390_reloc_properties[] = {
    {s390::R_390_NONE, S390_NOOP, FIELD_NONE},
    {s390::R_390_8, S390_ABS, FIELD_8},
    {s390::R_390_12, S390_ABS, FIELD_12},
    {s390::R_390_16, S390_ABS, FIELD_16},
    {s390::R_390_32, S390_ABS, FIELD_32},
    {s390::R_390_PC32, S390_PCREL, FIELD_PC32},
    {s390::R_390_GOT12, S390_GOT, FIELD_12},
    {s390::R_390_GOT32, S390_GOT, FIELD_32},
    {s390::R_390_PLT32, S390_PLT, FIELD_PC32},
    {s390::R_390_COPY, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_GLOB_DAT, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_JMP_SLOT, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_RELATIVE, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_GOTOFF32, S390_GOTOFF, FIELD_32},
    {s390::R_390_GOTPC, S390_GOTPC, FIELD_PC32},
    {s390::R_390_GOT16, S390_GOT, FIELD_16},
    {s390::R_390_PC16, S390_PCREL, FIELD_PC16},
    {s390::R_390_PC16DBL, S390_PCREL, FIELD_PC16DBL},
    {s390::R_390_PLT16DBL, S390_PLT, FIELD_PC16DBL},
    {s390::R_390_PC32DBL, S390_PCREL, FIELD_PC32DBL},
    {s390::R_390_PLT32DBL, S390_PLT, FIELD_PC32DBL},
    {s390::R_390_GOTPCDBL, S390_GOTPC, FIELD_PC32DBL},
    {s390::R_390_64, S390_ABS, FIELD_64},
    {s390::R_390_PC64, S390_PCREL, FIELD_PC64},
    {s390::R_390_GOT64, S390_GOT, FIELD_64},
    {s390::R_390_PLT64, S390_PLT, FIELD_PC64},
    {s390::R_390_GOTENT, S390_GOT, FIELD_ENT},
    {s390::R_390_GOTOFF16, S390_GOTOFF, FIELD_16},
    {s390::R_390_GOTOFF64, S390_GOTOFF, FIELD_64},
    {s390::R_390_GOTPLT12, S390_GOT, FIELD_12},
    {s390::R_390_GOTPLT16, S390_GOT, FIELD_16},
    {s390::R_390_GOTPLT32, S390_GOT, FIELD_32},
    {s390::R_390_GOTPLT64, S390_GOT, FIELD_64},
    {s390::R_390_GOTPLTENT, S390_GOT, FIELD_ENT},
    {s390::R_390_PLTOFF16, S390_PLTOFF, FIELD_16},
    {s390::R_390_PLTOFF32, S390_PLTOFF, FIELD_32},
    {s390::R_390_PLTOFF64, S390_PLTOFF, FIELD_64},
    {s390::R_390_TLS_LOAD, S390_TLS, FIELD_NONE},
    {s390::R_390_TLS_GDCALL, S390_TLS, FIELD_NONE},
    {s390::R_390_TLS_LDCALL, S390_TLS, FIELD_NONE},
    {s390::R_390_TLS_GD32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_GD64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_GOTIE12, S390_TLS, FIELD_12},
    {s390::R_390_TLS_GOTIE32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_GOTIE64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_LDM32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_LDM64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_IE32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_IE64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_IEENT, S390_TLS, FIELD_ENT},
    {s390::R_390_TLS_LE32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_LE64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_LDO32, S390_TLS, FIELD_32},
    {s390::R_390_TLS_LDO64, S390_TLS, FIELD_64},
    {s390::R_390_TLS_DTPMOD, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_TLS_DTPOFF, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_TLS_TPOFF, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_20, S390_ABS, FIELD_20},
    {s390::R_390_GOT20, S390_GOT, FIELD_20},
    {s390::R_390_GOTPLT20, S390_GOT, FIELD_20},
    {s390::R_390_TLS_GOTIE20, S390_TLS, FIELD_20},
    {s390::R_390_IRELATIVE, S390_DYNAMIC, FIELD_NONE},
    {s390::R_390_PC12DBL, S390_PCREL, FIELD_PC12DBL},
    {s390::R_390_PLT12DBL, S390_PLT, FIELD_PC12DBL},
    {s390::R_390_PC24DBL, S390_PCREL, FIELD_PC24DBL},
    {s390::R_390_PLT24DBL, S390_PLT, FIELD_PC24DBL},
    {s390::R_390_ZOV_VTINHERIT, S390_NOOP, FIELD_NONE},
    {s390::R_390_ZOV_VTENTRY, S390_NOOP, FIELD_NONE},
};

// By code: the property, or the unknown one.
inline constexpr std::array<S390_reloc_property, 256> s390_reloc_property_index = [] {
  std::array<S390_reloc_property, 256> index{};
  for (unsigned i = 0; i < index.size(); ++i) index[i] = {i, S390_UNKNOWN, FIELD_NONE};
  for (const S390_reloc_property& p : s390_reloc_properties) index[p.code] = p;
  return index;
}();

inline const S390_reloc_property& s390_reloc_property(uint32_t code) {
  return s390_reloc_property_index[code < 256 ? code : 0xff];
}

// Bytes of the section a field touches, from the place.
constexpr unsigned s390_field_bytes(S390_field f) {
  switch (f) {
    case FIELD_NONE: return 0;
    case FIELD_8: return 1;
    case FIELD_12: case FIELD_16: case FIELD_PC16: case FIELD_PC12DBL: case FIELD_PC16DBL:
      return 2;
    case FIELD_20: case FIELD_PC24DBL: return 3;
    case FIELD_64: case FIELD_PC64: return 8;
    default: return 4;
  }
}

// Stores V (PC-relative fields: V - P, at the place's address P) in the
// field at p; false after an overflow, which leaves the field as it was.
// An odd distance of a 32-bit halved field is still stored, and said.
template <int size, bool big>
bool s390_store_field(unsigned char* p, S390_field field, uint64_t v, uint64_t P,
                      bool* misaligned) {
  using E = elf::Endian<big>;
  // The value as a signed number of the target's width.
  auto sgn = [](uint64_t x) -> int64_t {
    if constexpr (size == 32)
      return static_cast<int32_t>(static_cast<uint32_t>(x));
    else
      return static_cast<int64_t>(x);
  };
  const int64_t d = sgn(v - P);
  auto low12 = [&](uint64_t x) {
    E::w16(p, static_cast<uint16_t>((E::r16(p) & 0xf000) | (x & 0xfff)));
  };
  auto halved = [&](int64_t lo, int64_t hi) { return (d & 1) == 0 && d >= lo && d <= hi; };
  switch (field) {
    case FIELD_NONE: return true;
    case FIELD_8: E::w8(p, static_cast<uint8_t>(v)); return true;
    case FIELD_12: {
      uint64_t u = size == 32 ? v & 0xffffffffu : v;
      if (u > 4095) return false;
      low12(u);
      return true;
    }
    case FIELD_16: {
      int64_t s = sgn(v);
      if (s < -0x8000 || s > 0x7fff) return false;
      E::w16(p, static_cast<uint16_t>(s));
      return true;
    }
    case FIELD_20: {
      int64_t s = sgn(v);
      if (s < -0x80000 || s > 0x7ffff) return false;
      low12(static_cast<uint64_t>(s));
      E::w8(p + 2, static_cast<uint8_t>(static_cast<uint64_t>(s) >> 12));
      return true;
    }
    case FIELD_32: E::w32(p, static_cast<uint32_t>(v)); return true;
    case FIELD_64: E::w64(p, size == 32 ? v & 0xffffffffu : v); return true;
    case FIELD_PC16: E::w16(p, static_cast<uint16_t>(d)); return true;
    case FIELD_PC32: E::w32(p, static_cast<uint32_t>(d)); return true;
    case FIELD_PC64:
      E::w64(p, size == 32 ? static_cast<uint64_t>(d) & 0xffffffffu : static_cast<uint64_t>(d));
      return true;
    case FIELD_PC16DBL:
      if (!halved(-0x10000, 0xffff)) return false;
      E::w16(p, static_cast<uint16_t>(d >> 1));
      return true;
    case FIELD_PC12DBL:
      if (!halved(-0x1000, 0xfff)) return false;
      low12(static_cast<uint64_t>(d >> 1));
      return true;
    case FIELD_PC24DBL: {
      if (!halved(-0x1000000, 0xffffff)) return false;
      uint32_t h = static_cast<uint32_t>(d >> 1);
      E::w8(p, static_cast<uint8_t>(h >> 16));
      E::w16(p + 1, static_cast<uint16_t>(h));
      return true;
    }
    case FIELD_PC32DBL: case FIELD_ENT:
      if ((d & 1) != 0) *misaligned = true;
      if (size == 64 && (d < -(int64_t{1} << 32) || d >= (int64_t{1} << 32))) return false;
      E::w32(p, static_cast<uint32_t>(d >> 1));
      return true;
  }
  return true;
}

}  // namespace vantor

#endif
