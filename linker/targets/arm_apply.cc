// Applying ARM relocations to the output.
#include "arm.h"

#include "diagnostics.h"
#include "options.h"
#include "parameters.h"

namespace vantor {

// The layout's one-relocation hook: `value` is the symbol's output value,
// with bit 0 set for a Thumb function; 0 for an undefined weak symbol.
template <bool big>
bool Target_arm<big>::do_apply_relocation(unsigned type, unsigned char* p, uint64_t room,
                                          uint64_t address, uint64_t value, int64_t,
                                          bool has_addend) const {
  // Declines an explicit addend: nothing below passes one on to Reloc_ops, so accepting it would
  // lose it without a word.
  if (has_addend) return false;
  unsigned code = mapped_reloc(type);
  const Arm_reloc_property* prop = arm_reloc_properties->get_implemented_static_reloc_property(code);
  // False tells the caller that the relocation was not handled here; an error that is reported
  // below still returns true.
  if (prop == nullptr) return false;
  if (code == elf::R_ARM_NONE) return true;
  if (room < prop->field_size()) return false;
  uint32_t s = static_cast<uint32_t>(value);
  Arm_reloc_inputs in;
  in.P = static_cast<uint32_t>(address);
  // T is taken before bit 0 is cleared. With value 0x8001, T is 1, and s becomes 0x8000 only if
  // the relocation uses the Thumb bit; otherwise s stays 0x8001.
  in.T = s & 1;
  if (in.T != 0 && prop->uses_thumb_bit()) s &= ~1u;
  Local_symbol_value<32> symval;
  symval.set_output_value(s);
  in.psymval = &symval;
  in.check = prop->checks_overflow();
  in.group = prop->group_index();
  switch (prop->subtracted_base()) {
    case Arm_reloc_property::SUB_P: in.base = in.P; break;
    // The place rounded down to a word: P = 0x8006 gives base 0x8004.
    case Arm_reloc_property::SUB_PA: in.base = in.P & ~3u; break;
    default: break;
  }
  Arm_branch_env env = branch_env();
  Arm_reloc_status status;
  switch (code) {
    case elf::R_ARM_THM_PC12: status = Reloc_ops::thm_pc12(p, in); break;
    case elf::R_ARM_THM_ALU_PREL_11_0: status = Reloc_ops::thm_alu11(p, in); break;
    case elf::R_ARM_THM_JUMP19: status = Reloc_ops::thumb_jump19(p, in); break;
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_PLT32:
      // The weak-undefined test looks at the raw value, not at s, so a Thumb function at address 0
      // (value 1) is still a defined target.
      status = Reloc_ops::arm_branch_common(code, 0, p, nullptr, 0, in, value == 0, env);
      break;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_JUMP24:
      status = Reloc_ops::thumb_branch_common(code, 0, p, nullptr, 0, in, value == 0, env);
      break;
    case elf::R_ARM_V4BX: status = Reloc_ops::v4bx(p, nullptr, 0, in.P, env); break;
    default:
      // Group relocations are turned away by number before the field layout is consulted, which
      // relies on their codes being consecutive.
      if (code >= elf::R_ARM_ALU_PC_G0_NC && code <= elf::R_ARM_LDC_SB_G2) return false;
      if (!Reloc_ops::has_field_layout(code)) return false;
      status = Reloc_ops::apply_field(code, p, in);
      break;
  }
  // Only these two statuses produce a message.
  if (status == RELOC_OVERFLOW)
    link_error(_("relocation overflow in %s"), prop->name().c_str());
  else if (status == RELOC_BAD_INSN)
    link_error(_("unexpected opcode while processing relocation %s"), prop->name().c_str());
  return true;
}

// The template body lives in this file, so both byte orders have to be instantiated here.
template bool Target_arm<false>::do_apply_relocation(unsigned, unsigned char*, uint64_t, uint64_t,
                                                     uint64_t, int64_t, bool) const;
template bool Target_arm<true>::do_apply_relocation(unsigned, unsigned char*, uint64_t, uint64_t,
                                                    uint64_t, int64_t, bool) const;

}  // namespace vantor
