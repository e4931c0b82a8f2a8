// What an update asks of the x86-64 back end about a base: what each
// relocation type needs from its symbol, and where the base's PLT and GOT
// pieces lie.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"
#include "x86_64_reloc.h"

namespace vantor {

namespace {

template <int size>
class X86_64_update_hooks final : public Incremental_update_hooks {
 public:
  Incremental_reloc_use reloc_use(unsigned type) const override {
    return x86_64_reloc_row(type).update;
  }
  unsigned plt_header_size() const override { return 16; }
  unsigned plt_entry_size() const override { return 16; }
  unsigned got_word_size() const override { return 8; }
  unsigned absolute_word_type() const override { return size == 64 ? elf::R_X86_64_64 : 0; }
};

}  // namespace

const Incremental_update_hooks* x86_64_incremental_update_hooks(int size) {
  static const X86_64_update_hooks<64> hooks64;
  static const X86_64_update_hooks<32> hooks32;
  if (size == 64) return &hooks64;
  return &hooks32;
}

}  // namespace vantor
