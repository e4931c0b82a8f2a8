// The instruction words a link writes from templates: the PLT entries and
// the long-branch veneers.  Only words and the fields put into them here;
// the caller writes them through the byte-order family.
#ifndef VELMOR_ARM_INSN_TEMPLATES_H
#define VELMOR_ARM_INSN_TEMPLATES_H

#include <array>
#include <cstdint>

namespace arm_insn {

// ---- PLT

// The first entry: push lr, load the distance to the GOT (the word that
// follows), jump through the GOT's third reserved word.
constexpr std::array<uint32_t, 4> plt0_entry = {
    0xe52de004,  // str lr, [sp, #-4]!
    0xe59fe004,  // ldr lr, [pc, #4]
    0xe08fe00e,  // add lr, pc, lr
    0xe5bef008,  // ldr pc, [lr, #8]!
};
// An entry reaching its GOT slot `distance` bytes from the entry's PC
// (its address plus 8): 28 bits in three words, any 32 bits in four.
constexpr uint32_t plt_short_reach = 0x0fffffff;
constexpr std::array<uint32_t, 3> plt_short_entry(uint32_t distance) {
  return {
      0xe28fc600 | ((distance >> 20) & 0xff),  // add ip, pc, #0xNN00000
      0xe28cca00 | ((distance >> 12) & 0xff),  // add ip, ip, #0xNN000
      0xe5bcf000 | (distance & 0xfff),         // ldr pc, [ip, #0xNNN]!
  };
}
constexpr std::array<uint32_t, 4> plt_long_entry(uint32_t distance) {
  return {
      0xe28fc200 | ((distance >> 28) & 0xf),   // add ip, pc, #0xN0000000
      0xe28cc600 | ((distance >> 20) & 0xff),  // add ip, ip, #0xNN00000
      0xe28cca00 | ((distance >> 12) & 0xff),  // add ip, ip, #0xNN000
      0xe5bcf000 | (distance & 0xfff),         // ldr pc, [ip, #0xNNN]!
  };
}

// ---- Long branches and veneers

// ARM state.
constexpr uint32_t arm_ldr_pc_pc_m4 = 0xe51ff004;  // ldr pc, [pc, #-4]: the next word is the target
constexpr uint32_t arm_ldr_ip_pc = 0xe59fc000;     // ldr ip, [pc]
constexpr uint32_t arm_ldr_ip_pc_4 = 0xe59fc004;   // ldr ip, [pc, #4]
constexpr uint32_t arm_add_ip_pc_ip = 0xe08fc00c;  // add ip, pc, ip
constexpr uint32_t arm_add_pc_pc_ip = 0xe08ff00c;  // add pc, pc, ip
constexpr uint32_t arm_add_pc_ip_pc = 0xe08cf00f;  // add pc, ip, pc
constexpr uint32_t arm_bx_ip = 0xe12fff1c;         // bx ip
// Thumb state, 16-bit.
constexpr uint16_t thumb_bx_pc = 0x4778;     // bx pc: on to the ARM word that follows
constexpr uint16_t thumb_mov_r8_r8 = 0x46c0;  // the no-op before ARMv6T2
constexpr uint16_t thumb_nop = 0xbf00;
constexpr uint16_t thumb_add_ip_pc = 0x44fc;  // add ip, pc
constexpr uint16_t thumb_bx_ip = 0x4760;      // bx ip
// Thumb-2.
constexpr uint32_t t2_ldr_pc_pc = 0xf8dff000;    // ldr.w pc, [pc, #0]
constexpr uint32_t t2_ldr_ip_pc_8 = 0xf8dfc008;  // ldr.w ip, [pc, #8]

}  // namespace arm_insn

#endif
