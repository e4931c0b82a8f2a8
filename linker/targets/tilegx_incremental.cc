// What an update reads of a TILE-Gx base: its PLT and GOT geometry, and the
// word the loader relocates in a position-independent program.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"
#include "tilegx.h"

namespace vantor {

namespace {

template <int size, bool big>
class Tilegx_update_hooks final : public Incremental_update_hooks {
 public:
  unsigned plt_header_size() const override { return 40; }
  unsigned plt_entry_size() const override { return 40; }
  unsigned got_word_size() const override { return size / 8; }
  // A position-independent 64-bit program: its address words and GOT words
  // are relocated by the loader through R_TILEGX_RELATIVE.
  unsigned absolute_word_type() const override { return size == 64 ? tilegx::R_TILEGX_64 : 0; }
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
