// The S/390 side of an in-place update: what each relocation type needs
// from its symbol, and the writing of a relocation at a place of the base
// with the symbol's new value, by the same field rules as a full link.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"
#include "s390_reloc_property.h"

namespace vantor {

namespace {

template <int size>
class S390_update_hooks final : public Incremental_update_hooks {
 public:
  Incremental_reloc_use reloc_use(unsigned type) const override {
    switch (s390_reloc_property(type).cls) {
      case S390_NOOP: return Incremental_reloc_use::none;
      case S390_ABS: case S390_PCREL: case S390_GOTOFF: case S390_GOTPC:
        return Incremental_reloc_use::direct;
      case S390_PLT: return Incremental_reloc_use::call;
      case S390_GOT: return Incremental_reloc_use::got;
      // The TLS models and PLT offsets are settled by a full link.
      default: return Incremental_reloc_use::unsupported;
    }
  }
  unsigned plt_header_size() const override { return 32; }
  unsigned plt_entry_size() const override { return 32; }
  unsigned got_word_size() const override { return size / 8; }
  unsigned char code_fill_byte() const override { return 0x07; }

  Incremental_patch_status apply(unsigned type, unsigned char* view, uint64_t view_size,
                                 uint64_t offset,
                                 const Incremental_reloc_values& v) const override {
    using S = Incremental_patch_status;
    const S390_reloc_property& prop = s390_reloc_property(type);
    const unsigned width = s390_field_bytes(prop.field);
    if (offset > view_size || view_size - offset < width) return S::unsupported;
    const uint64_t A = static_cast<uint64_t>(v.A);
    uint64_t value;
    switch (prop.cls) {
      case S390_NOOP: return S::done;
      case S390_ABS: case S390_PCREL: case S390_PLT: value = v.S + A; break;
      case S390_GOTOFF: value = v.S + A - v.got_base; break;
      case S390_GOTPC: value = v.got_base + A; break;
      // STAND-IN: the base's GOT words are counted from the start of .got,
      // where the S/390 GOT-PLT words lie and not the main GOT: a changed
      // object's GOT reference needs a full link.
      case S390_GOT: return S::needs_got;
      default: return S::unsupported;
    }
    if constexpr (size == 32) value &= 0xffffffffu;
    bool misaligned = false;
    if (!s390_store_field<size, true>(view + offset, prop.field, value, v.P, &misaligned))
      return S::overflow;
    return S::done;
  }
};

}  // namespace

const Incremental_update_hooks* s390_incremental_update_hooks(int size) {
  static const S390_update_hooks<64> hooks64;
  static const S390_update_hooks<32> hooks32;
  if (size == 64) return &hooks64;
  return &hooks32;
}

}  // namespace vantor
