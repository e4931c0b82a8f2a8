// What an update reads of an S/390 base: its PLT and GOT geometry, and the
// word the loader relocates in a position-independent program.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"
#include "s390_reloc_property.h"

namespace vantor {

namespace {

template <int size>
class S390_update_hooks final : public Incremental_update_hooks {
 public:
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
};

}  // namespace

const Incremental_update_hooks* s390_incremental_update_hooks(int size) {
  static const S390_update_hooks<64> hooks64;
  static const S390_update_hooks<32> hooks32;
  if (size == 64) return &hooks64;
  return &hooks32;
}

}  // namespace vantor
