// ARM relocations as the final link applies them (link_arm.cc).
#ifndef VELMOR_OZMO_LINK_ARM_H
#define VELMOR_OZMO_LINK_ARM_H

#include <cstdint>

namespace ozmo_impl {

enum Arm_reloc_result { arm_ok, arm_overflow, arm_unsupported, arm_needs_stub, arm_bad };

struct Arm_reloc_args {
  uint32_t S = 0;               // the symbol's address
  uint32_t P = 0;               // the place's address
  bool thumb_target = false;    // T: the symbol is a Thumb function
  bool weak_undefined = false;  // an undefined weak symbol: branches fall through
  // Relocatable output: only move the in-place addend by delta.
  bool adjust_only = false;
  int32_t delta = 0;
  bool target1_rel = false;     // R_ARM_TARGET1 as REL32 (else ABS32)
  int target2 = 0;              // R_ARM_TARGET2: 0 got-rel, 1 abs, 2 rel
  int v4bx = 0;                 // R_ARM_V4BX: 0 keep BX, 1 MOV PC for ARMv4, 2 with interworking veneers
  bool to_veneer = false;       // S is the veneer the sizer gave the place
  uint32_t sb = 0;              // static base
  bool have_tls = false;
  uint32_t tls_base = 0;        // the thread pointer's view of the TLS segment start
  uint32_t tls_start = 0;       // the TLS segment's address (offsets within the module's block)
  // The GOT: its origin (_GLOBAL_OFFSET_TABLE_) and the entry a GOT or TLS
  // relocation reads, once the link has a GOT.
  bool got_known = false;
  uint32_t got_org = 0;
  uint32_t got_entry = 0;
  // A TLS descriptor call: S is the link's code that calls the descriptor.
  bool tls_desc_call = false;
};

// The branch kinds a veneer can stand in for.
enum class Arm_branch { none, arm, thumb, thumb19 };
Arm_branch arm_branch_kind(unsigned type);
// The addend a branch instruction holds (its PC bias included).
int32_t arm_branch_addend(unsigned type, const unsigned char* view, bool big);

// A 32-bit Thumb branch, from its two halfwords: B.W, B<c>.W, BL, BLX.
enum class Thumb_branch { none, b, bcc, bl, blx };
Thumb_branch thumb_branch_kind(uint32_t hi, uint32_t lo);
// Whether a halfword starts a 32-bit Thumb instruction.
inline bool thumb_is_32bit(uint32_t hi) { return (hi & 0xe000) == 0xe000 && (hi & 0x1800) != 0; }
// The branch's offset from its PC (its place plus 4; BLX from that word-aligned).
int32_t thumb_branch_offset(Thumb_branch k, uint32_t hi, uint32_t lo);
// Gives the B.W, B<c>.W or BL a new offset; false when it is out of reach.
bool thumb_branch_retarget(Thumb_branch k, uint32_t* hi, uint32_t* lo, int64_t offset);

// Whether the code's operation reads a GOT entry or the GOT's origin.
bool arm_reloc_needs_got(unsigned type);

// Applies one relocation of ELF type `type` at view.
Arm_reloc_result arm_apply_reloc(unsigned type, unsigned char* view, bool big, const Arm_reloc_args& args);

}  // namespace ozmo_impl

#endif
