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
  // A position-independent 64-bit program: its address words and GOT words
  // are relocated by the loader through R_390_RELATIVE.
  unsigned absolute_word_type() const override { return size == 64 ? s390::R_390_64 : 0; }
  unsigned relative_type() const override { return s390::R_390_RELATIVE; }
  bool writes_address(unsigned type) const override {
    return s390_reloc_property(type).cls == S390_ABS;
  }

  // .got starts at the GOT base with three words and one per ordinary PLT
  // entry, then one per IRELATIVE entry; the GOT words follow.
  uint64_t got_words_offset(uint64_t plt_entries) const override {
    return (plt_entries + 3) * got_word_size();
  }
  const char* jump_slot_section() const override { return ".got"; }
  Dynamic_types dynamic_types() const override {
    return {s390::R_390_NONE, s390::R_390_GLOB_DAT, s390::R_390_JMP_SLOT};
  }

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
      // The slot's offset from the GOT base; a ...ENT field reaches the
      // slot itself, PC-relative.
      case S390_GOT:
        if (!v.has_got_slot) return S::needs_got;
        value = prop.field == FIELD_ENT ? v.got_slot + A : v.got_slot - v.got_base + A;
        break;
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
