// The instruction words the link writes into its erratum veneers that no
// relocation writes: kept together so that they have one home.
#ifndef VELMOR_OZMO_ARM_VENEER_INSN_H
#define VELMOR_OZMO_ARM_VENEER_INSN_H

#include <cstdint>

namespace ozmo_impl {

// Thumb B<c>.N (T1): cond in bits 8-11, a halfword offset in bits 0-7 from
// the instruction's address plus 4.
constexpr uint32_t thumb_bcond_narrow(uint32_t cond, int32_t offset) {
  return 0xd000u | (cond & 0xf) << 8 | ((static_cast<uint32_t>(offset) >> 1) & 0xff);
}
// Thumb B.W (T4) with offset 0, first and second halfword: the offset is
// put in by thumb_branch_retarget.
constexpr uint32_t kThumbBwHigh = 0xf000, kThumbBwLow = 0xb800;
// The condition of a Thumb B<c>.W (T3), from its first halfword.
constexpr uint32_t thumb_bcond_wide_cond(uint32_t hi) { return (hi >> 6) & 0xf; }
// ARM B<c>: a word offset in bits 0-23 from the instruction's address plus 8.
constexpr uint32_t arm_branch(uint32_t cond, int32_t offset) {
  return (cond & 0xf) << 28 | 0x0a000000u | ((static_cast<uint32_t>(offset) >> 2) & 0xffffffu);
}
constexpr uint32_t kArmAlways = 0xe;

}  // namespace ozmo_impl

#endif
