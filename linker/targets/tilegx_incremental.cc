// The TILE-Gx side of an in-place update: what each relocation type needs
// from its symbol, and the writing of a relocation at a place of the base
// with the symbol's new value, by the field rules of a full link.
#include <cstdint>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "incremental.h"
#include "options.h"
#include "parameters.h"
#include "tilegx.h"

namespace vantor {

namespace {

bool in(unsigned type, unsigned from, unsigned to) { return type >= from && type <= to; }

template <int size, bool big>
class Tilegx_update_hooks final : public Incremental_update_hooks {
 public:
  using E = elf::Endian<big>;

  Incremental_reloc_use reloc_use(unsigned type) const override {
    using U = Incremental_reloc_use;
    if (type == 0 || type == 128 || type == 129) return U::none;
    if (in(type, 1, 8) || type == 20 || type == 27 || in(type, 50, 63)) return U::direct;
    // Position-independent output has dynamic relocations for these.
    if (in(type, 36, 49)) return position_independent() ? U::unsupported : U::direct;
    if (in(type, 21, 22) || in(type, 66, 71) || in(type, 94, 99)) return U::call;
    if (in(type, 64, 65) || in(type, 72, 75)) return U::got;
    // The TLS models are settled by a full link.
    return U::unsupported;
  }
  unsigned plt_header_size() const override { return 40; }
  unsigned plt_entry_size() const override { return 40; }
  unsigned got_word_size() const override { return size / 8; }
  unsigned char code_fill_byte() const override { return 0; }
  // A position-independent 64-bit program: its address words and GOT words
  // are relocated by the loader through R_TILEGX_RELATIVE.
  unsigned absolute_word_type() const override { return size == 64 ? tilegx::R_TILEGX_64 : 0; }
  unsigned relative_type() const override { return tilegx::R_TILEGX_RELATIVE; }
  bool writes_address(unsigned type) const override { return in(type, 1, 4); }

  // .got holds the GOT words from its start; the fields count from 0x8000
  // bytes into it once it is that large.  .got.plt has two words for the
  // loader, then one per PLT entry.
  const char* got_base_section() const override { return ".got"; }
  uint64_t got_base_bias(uint64_t section_size) const override {
    return static_cast<int64_t>(section_size) >= 0x8000 ? 0x8000 : 0;
  }
  uint64_t jump_slot_offset(unsigned entry) const override {
    return uint64_t{got_word_size()} * (uint64_t{entry} + 2);
  }
  Dynamic_types dynamic_types() const override {
    return {tilegx::R_TILEGX_NONE, tilegx::R_TILEGX_GLOB_DAT, tilegx::R_TILEGX_JMP_SLOT};
  }

  Incremental_patch_status apply(unsigned type, unsigned char* view, uint64_t view_size,
                                 uint64_t offset,
                                 const Incremental_reloc_values& v) const override {
    using S = Incremental_patch_status;
    const Tilegx_relocation_shape* shape = tilegx_relocation_shape(size, type);
    if (shape == nullptr) return S::unsupported;
    // Data words are their field's width; every other field lies in a bundle.
    const unsigned bytes = in(type, 1, 8) ? static_cast<unsigned>(shape->width) / 8 : 8;
    if (offset > view_size || view_size - offset < bytes) return S::unsupported;
    unsigned char* place = view + offset;
    const uint64_t A = static_cast<uint64_t>(v.A);
    const int64_t SA = widen(v.S + A);
    const int64_t SAP = widen(v.S + A - v.P);
    if (type == 0 || type == 128 || type == 129) return S::done;
    if (in(type, 1, 8)) {
      const bool pc_relative = type >= 5;
      const int64_t x = pc_relative ? SAP : SA;
      if (!fits(x, 8 * bytes, !pc_relative)) return S::overflow;
      tilegx_put_data<big>(place, bytes, static_cast<uint64_t>(x));
      return S::done;
    }
    uint64_t b = E::r64(place);
    if (type == 20) {
      if (!fits(SAP >> 3, 17)) return S::overflow;
      const uint64_t x = static_cast<uint64_t>(SAP >> 3);
      b = tilegx_insert_field(tilegx_insert_field(b, 31, 6, x), 43, 11, x >> 6);
    } else if (type == 27) {
      if (!fits(SA, 8)) return S::overflow;
      const uint64_t x = static_cast<uint64_t>(SA);
      b = tilegx_insert_field(tilegx_insert_field(b, 31, 6, x), 49, 2, x >> 6);
    } else {
      int64_t x;
      if (in(type, 64, 65) || in(type, 72, 75)) {
        // The slot's offset from the GOT base; the addend is not added.
        if (!v.has_got_slot) return S::needs_got;
        x = widen(v.got_slot - v.got_base);
      } else if (in(type, 36, 49)) {
        x = SA;
      } else if (in(type, 21, 22) || in(type, 50, 71) || in(type, 94, 99)) {
        x = SAP;
      } else {
        return S::unsupported;
      }
      // The jump field and a last halfword hold the whole shifted value.
      if ((shape->last != 0 || shape->width == 27) &&
          !fits(x >> shape->shift, static_cast<unsigned>(shape->width)))
        return S::overflow;
      b = tilegx_insert_field(b, static_cast<unsigned>(shape->position),
                              static_cast<unsigned>(shape->width),
                              static_cast<uint64_t>(x >> shape->shift));
    }
    E::w64(place, b);
    return S::done;
  }

 private:
  static bool position_independent() {
    return parameters->options().shared() || parameters->options().pie();
  }
  static int64_t widen(uint64_t x) {
    if constexpr (size == 32)
      return static_cast<int32_t>(static_cast<uint32_t>(x));
    else
      return static_cast<int64_t>(x);
  }
  static bool fits(int64_t x, unsigned bits, bool or_unsigned = false) {
    return tilegx_fits(x, bits, or_unsigned);
  }
};

}  // namespace

const Incremental_update_hooks* tilegx_incremental_update_hooks(int size, bool big) {
  static const Tilegx_update_hooks<64, false> hooks64le;
  static const Tilegx_update_hooks<32, false> hooks32le;
  static const Tilegx_update_hooks<64, true> hooks64be;
  static const Tilegx_update_hooks<32, true> hooks32be;
  if (size == 64) return big ? static_cast<const Incremental_update_hooks*>(&hooks64be) : &hooks64le;
  return big ? static_cast<const Incremental_update_hooks*>(&hooks32be) : &hooks32le;
}

}  // namespace vantor
