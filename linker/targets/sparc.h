// The SPARC back end: 32-bit (EM_SPARC, EM_SPARC32PLUS) and 64-bit
// (EM_SPARCV9) big-endian output.
#ifndef VANTOR_TARGETS_SPARC_H
#define VANTOR_TARGETS_SPARC_H

#include <cstdint>

namespace vantor {

namespace sparc {
enum : uint32_t {
#define ELF_RELOC(name, code) name = code,
#include "elf/relocs/sparc.def"
#undef ELF_RELOC
};

// The e_flags bits the back end reads and merges.
enum : uint32_t {
  EF_SPARCV9_MM = 0x3,
  EF_SPARCV9_TSO = 0,
  EF_SPARCV9_PSO = 1,
  EF_SPARCV9_RMO = 2,
  EF_SPARC_EXT_MASK = 0xf00,  // 32PLUS, SUN_US1, HAL_R1, SUN_US3
  EF_SPARC_LEDATA = 0x800000,
};

constexpr unsigned STT_REGISTER = 13;
constexpr int64_t DT_SPARC_REGISTER = 0x70000001;

// The output e_flags after an input's flags: the extension bits are
// or-ed in; of two memory models the stronger stays (TSO over PSO over
// RMO).
inline uint32_t merge_elf_flags(uint32_t out, uint32_t in) {
  out |= in & EF_SPARC_EXT_MASK;
  uint32_t have = out & EF_SPARCV9_MM, want = in & EF_SPARCV9_MM;
  if (have != want) {
    if (want == EF_SPARCV9_TSO)
      out = (out & ~EF_SPARCV9_MM) | EF_SPARCV9_TSO;
    else if (want == EF_SPARCV9_PSO && have == EF_SPARCV9_RMO)
      out = (out & ~EF_SPARCV9_MM) | EF_SPARCV9_PSO;
  }
  return out;
}

// Where the 64-bit PLT puts slot `s` (slots 0-3 reserved): near slots
// of 32 bytes up to 1 MiB, then far blocks of 160 entries of 24 bytes of
// code each followed by their 8-byte pointers.
constexpr unsigned plt64_near_slots = 32768;
constexpr uint64_t plt64_far_start = 0x100000;
constexpr unsigned plt64_block_entries = 160;
constexpr uint64_t plt64_block_bytes = 160 * 32;

inline uint64_t plt64_slot_offset(uint64_t s) {
  if (s < plt64_near_slots) return 32 * s;
  uint64_t t = s - plt64_near_slots;
  return plt64_far_start + plt64_block_bytes * (t / plt64_block_entries) +
         24 * (t % plt64_block_entries);
}

// The pointer word of far slot `s` in a PLT of `slots` slots.
inline uint64_t plt64_pointer_offset(uint64_t s, uint64_t slots) {
  uint64_t t = s - plt64_near_slots, q = t / plt64_block_entries, j = t % plt64_block_entries;
  uint64_t start = plt64_far_start + plt64_block_bytes * q;
  uint64_t far = slots - plt64_near_slots;
  uint64_t in_block =
      q < far / plt64_block_entries ? plt64_block_entries : far % plt64_block_entries;
  return start + 24 * in_block + 8 * j;
}

inline uint64_t plt64_size(uint64_t slots) {
  if (slots <= plt64_near_slots) return 32 * slots;
  uint64_t t = slots - plt64_near_slots;
  return plt64_far_start + plt64_block_bytes * (t / plt64_block_entries) +
         32 * (t % plt64_block_entries);
}

}  // namespace sparc

}  // namespace vantor

#endif
