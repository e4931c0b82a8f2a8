// What an update asks of the TILE-Gx back end about a base: what each
// relocation type needs from its symbol, and where the base's PLT and GOT
// pieces lie.
#include <cstdint>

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
  // A position-independent 64-bit program: its address words and GOT words
  // are relocated by the loader through R_TILEGX_RELATIVE.
  unsigned absolute_word_type() const override { return size == 64 ? tilegx::R_TILEGX_64 : 0; }
  // .got.plt has two words for the loader, then one per PLT entry.
  uint64_t jump_slot_offset(unsigned entry) const override {
    return uint64_t{got_word_size()} * (uint64_t{entry} + 2);
  }

 private:
  static bool position_independent() {
    return parameters->options().shared() || parameters->options().pie();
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
