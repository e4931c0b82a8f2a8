// What an update asks of the S/390 back end about a base: what each
// relocation type needs from its symbol, and where the base's PLT and GOT
// pieces lie.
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
  // A position-independent 64-bit program: its address words and GOT words
  // are relocated by the loader through R_390_RELATIVE.
  unsigned absolute_word_type() const override { return size == 64 ? s390::R_390_64 : 0; }

  // .got starts at the GOT base with three words and one per ordinary PLT
  // entry, then one per IRELATIVE entry; the GOT words follow.
  uint64_t got_words_offset(uint64_t plt_entries) const override {
    return (plt_entries + 3) * got_word_size();
  }
  const char* jump_slot_section() const override { return ".got"; }
};

}  // namespace

const Incremental_update_hooks* s390_incremental_update_hooks(int size) {
  static const S390_update_hooks<64> hooks64;
  static const S390_update_hooks<32> hooks32;
  if (size == 64) return &hooks64;
  return &hooks32;
}

}  // namespace vantor
