// What an update asks of the x86-64 back end about a base: what each
// relocation type needs from its symbol, and where the base's PLT and GOT
// pieces lie.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"

namespace vantor {

namespace {

template <int size>
class X86_64_update_hooks final : public Incremental_update_hooks {
 public:
  Incremental_reloc_use reloc_use(unsigned type) const override {
    using namespace elf;
    switch (type) {
      case R_X86_64_NONE:
        return Incremental_reloc_use::none;
      case R_X86_64_64: case R_X86_64_32: case R_X86_64_32S: case R_X86_64_16: case R_X86_64_8:
      case R_X86_64_PC32: case R_X86_64_PC16: case R_X86_64_PC8: case R_X86_64_PC64:
      case R_X86_64_GOTPC32: case R_X86_64_GOTPC64: case R_X86_64_GOTOFF64:
        return Incremental_reloc_use::direct;
      case R_X86_64_PLT32:
        return Incremental_reloc_use::call;
      case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX:
        return Incremental_reloc_use::got;
      default:
        return Incremental_reloc_use::unsupported;
    }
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
