// The bit-level layer of ARM relocation: reading the addend kept in the
// place, computing the value and writing it back into its field.  Plain
// fields are applied as the code's row in the one ARM table says (its
// field, operation and check); the group relocations and the branches have
// code of their own.
#ifndef VANTOR_TARGETS_ARM_RELOC_H
#define VANTOR_TARGETS_ARM_RELOC_H

#include <cstdint>

#include "elf/byteorder.h"
#include "elf/elf.h"
#include "object.h"

namespace vantor {

class Global_symbol;
class Relobj;

enum Arm_reloc_status { RELOC_OK = 0, RELOC_OVERFLOW = 1, RELOC_BAD_INSN = 2 };

// How a relocation refers to its symbol.
enum Arm_reference_flag : uint8_t {
  ARM_REF_ABSOLUTE = 1,
  ARM_REF_RELATIVE = 2,
  ARM_REF_TLS = 4,
  ARM_REF_CALL = 8,
};
// The reference flags of a code as the record gives it; 0 outside 2-108.
int arm_reference_flags(unsigned code);

// What a branch relocation asks about the stub relaxation made for it.
struct Arm_branch_stub_query {
  unsigned r_type;
  uint32_t place;
  uint32_t destination;  // the symbol's value without the addend
  bool thumb_target;
  unsigned shndx;  // the section being relocated
  const Global_symbol* gsym;
  const Relobj* object;
  unsigned r_sym;
  int32_t addend;
};

struct Arm_found_stub {
  uint32_t address;  // stub table address plus the stub's offset
  bool thumb_entry;
};

// The stub tables as the relocation primitives see them.
class Arm_stub_finder {
 public:
  virtual ~Arm_stub_finder() = default;
  // False when the branch needs no stub; a stub that should exist and does
  // not is an internal error.
  virtual bool find_branch_stub(const Arm_branch_stub_query& query, Arm_found_stub* stub) const = 0;
  // The address of the ARMv4 BX veneer for register `reg` in the section's
  // stub table.
  virtual uint32_t v4bx_veneer_address(const Relobj* object, unsigned shndx,
                                       unsigned reg) const = 0;
};

// The output's architecture and the options that the branch operations read.
struct Arm_branch_env {
  bool can_use_blx = true;
  bool can_use_arm_nop = true;
  bool can_use_thumb2_nop = true;
  bool thumb2_branch_range = true;
  bool relocatable = false;
  int v4bx_mode = 0;  // 0 none, 1 --fix-v4bx, 2 --fix-v4bx-interworking
  const Arm_stub_finder* stubs = nullptr;
};

// The predicates of the output's merged Tag_CPU_arch.
struct Arm_arch {
  static bool can_use_blx(int arch, bool fix_arm1176) {
    if (fix_arm1176) return arch == 8 || arch == 10 || arch == 11 || arch == 12 || arch == 13;
    return arch > 2;
  }
  static bool can_use_arm_nop(int arch) { return arch == 8 || arch == 9 || arch == 10 || arch == 13; }
  static bool can_use_thumb2_nop(int arch) { return arch == 8 || arch == 10 || arch == 13; }
  static bool has_thumb2_branch_range(int arch) { return arch == 8 || arch > 9; }
};

// Everything an operation may read besides the place.
struct Arm_reloc_inputs {
  const Relobj* object = nullptr;
  const Local_symbol_value<32>* psymval = nullptr;
  uint32_t P = 0;         // address of the place
  uint32_t T = 0;         // Thumb bit of the target
  uint32_t base = 0;      // subtracted base of a group relocation (B(S) or P)
  uint32_t got_org = 0;   // address of the GOT PLT words
  int32_t got_offset = 0; // the entry's offset from GOT_ORG
  uint32_t segment_base = 0;  // B(S)
  int group = -1;
  bool check = false;     // a group relocation's residual is an overflow

  uint32_t value(uint32_t addend) const {
    return psymval == nullptr ? addend : psymval->output_value(object, addend);
  }
};

template <bool big>
class Arm_reloc_ops {
 public:
  using E = elf::Endian<big>;

  // The codes whose row says all of their application: a field with an
  // encoder (data, MOVW/MOVT, the short Thumb forms) and an operation; false
  // for the others.
  static bool has_field_layout(unsigned code);
  // Applies such a code as its row says.
  static Arm_reloc_status apply_field(unsigned code, unsigned char* view,
                                      const Arm_reloc_inputs& in);
  static Arm_reloc_status thumb_jump19(unsigned char* view, const Arm_reloc_inputs& in);
  static Arm_reloc_status arm_grp_alu(unsigned char* view, const Arm_reloc_inputs& in);
  static Arm_reloc_status arm_grp_ldr(unsigned char* view, const Arm_reloc_inputs& in);
  static Arm_reloc_status arm_grp_ldrs(unsigned char* view, const Arm_reloc_inputs& in);
  static Arm_reloc_status arm_grp_ldc(unsigned char* view, const Arm_reloc_inputs& in);

  // BL, BLX, B and their conditional forms; also decide stubs and the
  // state change, and turn branches to undefined weak symbols into no-ops.
  static Arm_reloc_status arm_branch_common(unsigned code, unsigned shndx, unsigned char* view,
                                            const Global_symbol* gsym, unsigned r_sym,
                                            const Arm_reloc_inputs& in,
                                            bool weak_undefined_without_plt,
                                            const Arm_branch_env& env);
  static Arm_reloc_status thumb_branch_common(unsigned code, unsigned shndx, unsigned char* view,
                                              const Global_symbol* gsym, unsigned r_sym,
                                              const Arm_reloc_inputs& in,
                                              bool weak_undefined_without_plt,
                                              const Arm_branch_env& env);
  // Rewrites BX Rm for ARMv4; RELOC_BAD_INSN when the place holds no BX.
  static Arm_reloc_status v4bx(unsigned char* view, const Relobj* object, unsigned shndx, uint32_t P,
                   const Arm_branch_env& env);

  // The addend kept in a branch instruction, as the stub scan reads it.
  static int32_t arm_branch_addend(const unsigned char* view);
  static int32_t thumb_branch_addend(const unsigned char* view);
  static int32_t thumb_jump19_addend(const unsigned char* view);

  static uint32_t read_thumb32(const unsigned char* p) {
    return (uint32_t{E::r16(p)} << 16) | E::r16(p + 2);
  }
  static void write_thumb32(unsigned char* p, uint32_t w) {
    E::w16(p, static_cast<uint16_t>(w >> 16));
    E::w16(p + 2, static_cast<uint16_t>(w));
  }
};

// The 8-bit chunk of a group relocation value: the chunk and its shift.
uint32_t arm_group_chunk(uint32_t r, unsigned* shift);
// What is left of `r` after `n` chunks were taken.
uint32_t arm_group_residual(uint32_t r, int n);

}  // namespace vantor

#endif
