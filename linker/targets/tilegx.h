// The TILE-Gx back end: 32- and 64-bit output in both byte orders.  Code
// is a sequence of 64-bit instruction bundles; relocations write 16-bit
// immediates and jump fields into them.
#ifndef VANTOR_TARGETS_TILEGX_H
#define VANTOR_TARGETS_TILEGX_H

#include <cstdint>

#include "elf/byteorder.h"

namespace vantor {

// TILE-Gx relocation codes, from their one list.
namespace tilegx {
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/tilegx.def"
#undef ELF_RELOC
};
}  // namespace tilegx

// Where a relocation writes in a bundle or data word: the right shift of
// the value, the field's first bit and width; the PC-relative mark
// describes the type only, and a "last halfword" field must hold the rest
// of the value.
struct Tilegx_relocation_shape {
  int8_t shift;
  int8_t position;
  int8_t pc_relative;
  int8_t width;
  int8_t last;
};

// The shape of a type (0-129) for 32- or 64-bit output; null above 129.
const Tilegx_relocation_shape* tilegx_relocation_shape(int size, unsigned type);

// The reference flags of a type (absolute 1, relative 2, TLS 4, call 8).
int tilegx_reference_flags(unsigned type);

// The bundle with bits [position, position + width) replaced by the low
// bits of `field`.
inline uint64_t tilegx_insert_field(uint64_t bundle, unsigned position, unsigned width,
                                    uint64_t field) {
  uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  return (bundle & ~(mask << position)) | ((field & mask) << position);
}

// Whether v lies in [-2^(bits-1), 2^(bits-1)), or with `or_unsigned` in
// [-2^(bits-1), 2^bits): an absolute data word may hold either form.
inline bool tilegx_fits(int64_t v, unsigned bits, bool or_unsigned = false) {
  if (bits >= 64) return true;
  const int64_t low = -(int64_t{1} << (bits - 1));
  const int64_t high = or_unsigned ? int64_t{1} << bits : int64_t{1} << (bits - 1);
  return v >= low && v < high;
}

// A data word of 8, 4, 2 or 1 bytes.
template <bool big>
void tilegx_put_data(unsigned char* place, unsigned bytes, uint64_t u) {
  using E = elf::Endian<big>;
  switch (bytes) {
    case 8: E::w64(place, u); break;
    case 4: E::w32(place, static_cast<uint32_t>(u)); break;
    case 2: E::w16(place, static_cast<uint16_t>(u)); break;
    default: E::w8(place, static_cast<uint8_t>(u)); break;
  }
}

// The TLS model change of a relocation: keep, to local exec, to initial exec.
enum Tilegx_tls_change { TLSGX_KEEP = 0, TLSGX_TO_LE = 2, TLSGX_TO_IE = 3 };

// The rewrite of one bundle of a TLS sequence (types 112-121); false for a
// combination no sequence has.
bool tilegx_tls_relax(int size, unsigned type, Tilegx_tls_change change, uint64_t* bundle);

}  // namespace vantor

#endif
