// Relocation names by processor family.  Each family's codes have one
// list, elf/relocs/FAMILY.def: rows ELF_RELOC(NAME, CODE) in rising code
// order, expanded wherever a name or a code is wanted (the enumerations in
// elf.h, the tables below).  A new code is added to its list and nowhere
// else.
#ifndef VELMOR_ELF_RELOC_NAMES_H
#define VELMOR_ELF_RELOC_NAMES_H

#include <cstddef>
#include <cstdint>

namespace elf {

struct Reloc_name {
  uint32_t type;
  const char* name;
};

// The name of TYPE in a table sorted by type, or null.
constexpr const char* find_reloc_name(const Reloc_name* table, size_t n, uint32_t type) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (table[mid].type < type) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && table[lo].type == type ? table[lo].name : nullptr;
}
template <size_t N>
constexpr const char* find_reloc_name(const Reloc_name (&table)[N], uint32_t type) {
  return find_reloc_name(table, N, type);
}

// Each family's list as a table, FAMILY_reloc_names.
#define ELF_RELOC(name, code) {code, #name},
inline constexpr Reloc_name arm_reloc_names[] = {
#include "elf/relocs/arm.def"
};
inline constexpr Reloc_name x86_64_reloc_names[] = {
#include "elf/relocs/x86_64.def"
};
inline constexpr Reloc_name i386_reloc_names[] = {
#include "elf/relocs/i386.def"
};
inline constexpr Reloc_name aarch64_reloc_names[] = {
#include "elf/relocs/aarch64.def"
};
inline constexpr Reloc_name ppc_reloc_names[] = {
#include "elf/relocs/ppc.def"
};
inline constexpr Reloc_name ppc64_reloc_names[] = {
#include "elf/relocs/ppc64.def"
};
inline constexpr Reloc_name mips_reloc_names[] = {
#include "elf/relocs/mips.def"
};
inline constexpr Reloc_name s390_reloc_names[] = {
#include "elf/relocs/s390.def"
};
inline constexpr Reloc_name sparc_reloc_names[] = {
#include "elf/relocs/sparc.def"
};
inline constexpr Reloc_name riscv_reloc_names[] = {
#include "elf/relocs/riscv.def"
};
inline constexpr Reloc_name m68k_reloc_names[] = {
#include "elf/relocs/m68k.def"
};
inline constexpr Reloc_name alpha_reloc_names[] = {
#include "elf/relocs/alpha.def"
};
inline constexpr Reloc_name i860_reloc_names[] = {
#include "elf/relocs/i860.def"
};
inline constexpr Reloc_name i370_reloc_names[] = {
#include "elf/relocs/i370.def"
};
inline constexpr Reloc_name parisc_reloc_names[] = {
#include "elf/relocs/parisc.def"
};
inline constexpr Reloc_name i960_reloc_names[] = {
#include "elf/relocs/i960.def"
};
inline constexpr Reloc_name spu_reloc_names[] = {
#include "elf/relocs/spu.def"
};
inline constexpr Reloc_name v800_reloc_names[] = {
#include "elf/relocs/v800.def"
};
inline constexpr Reloc_name mcore_reloc_names[] = {
#include "elf/relocs/mcore.def"
};
inline constexpr Reloc_name sh_reloc_names[] = {
#include "elf/relocs/sh.def"
};
inline constexpr Reloc_name arc_reloc_names[] = {
#include "elf/relocs/arc.def"
};
inline constexpr Reloc_name h8_reloc_names[] = {
#include "elf/relocs/h8.def"
};
inline constexpr Reloc_name ia64_reloc_names[] = {
#include "elf/relocs/ia64.def"
};
inline constexpr Reloc_name m68hc11_reloc_names[] = {
#include "elf/relocs/m68hc11.def"
};
inline constexpr Reloc_name vax_reloc_names[] = {
#include "elf/relocs/vax.def"
};
inline constexpr Reloc_name cris_reloc_names[] = {
#include "elf/relocs/cris.def"
};
inline constexpr Reloc_name mmix_reloc_names[] = {
#include "elf/relocs/mmix.def"
};
inline constexpr Reloc_name avr_reloc_names[] = {
#include "elf/relocs/avr.def"
};
inline constexpr Reloc_name fr30_reloc_names[] = {
#include "elf/relocs/fr30.def"
};
inline constexpr Reloc_name d10v_reloc_names[] = {
#include "elf/relocs/d10v.def"
};
inline constexpr Reloc_name d30v_reloc_names[] = {
#include "elf/relocs/d30v.def"
};
inline constexpr Reloc_name v850_reloc_names[] = {
#include "elf/relocs/v850.def"
};
inline constexpr Reloc_name m32r_reloc_names[] = {
#include "elf/relocs/m32r.def"
};
inline constexpr Reloc_name mn10300_reloc_names[] = {
#include "elf/relocs/mn10300.def"
};
inline constexpr Reloc_name mn10200_reloc_names[] = {
#include "elf/relocs/mn10200.def"
};
inline constexpr Reloc_name pj_reloc_names[] = {
#include "elf/relocs/pj.def"
};
inline constexpr Reloc_name or1k_reloc_names[] = {
#include "elf/relocs/or1k.def"
};
inline constexpr Reloc_name xtensa_reloc_names[] = {
#include "elf/relocs/xtensa.def"
};
inline constexpr Reloc_name ip2k_reloc_names[] = {
#include "elf/relocs/ip2k.def"
};
inline constexpr Reloc_name msp430x_reloc_names[] = {
#include "elf/relocs/msp430x.def"
};
inline constexpr Reloc_name msp430_reloc_names[] = {
#include "elf/relocs/msp430.def"
};
inline constexpr Reloc_name bfin_reloc_names[] = {
#include "elf/relocs/bfin.def"
};
inline constexpr Reloc_name nios2_reloc_names[] = {
#include "elf/relocs/nios2.def"
};
inline constexpr Reloc_name crx_reloc_names[] = {
#include "elf/relocs/crx.def"
};
inline constexpr Reloc_name xgate_reloc_names[] = {
#include "elf/relocs/xgate.def"
};
inline constexpr Reloc_name xc16x_reloc_names[] = {
#include "elf/relocs/xc16x.def"
};
inline constexpr Reloc_name m32c_reloc_names[] = {
#include "elf/relocs/m32c.def"
};
inline constexpr Reloc_name score_reloc_names[] = {
#include "elf/relocs/score.def"
};
inline constexpr Reloc_name lm32_reloc_names[] = {
#include "elf/relocs/lm32.def"
};
inline constexpr Reloc_name c6000_reloc_names[] = {
#include "elf/relocs/c6000.def"
};
inline constexpr Reloc_name pru_reloc_names[] = {
#include "elf/relocs/pru.def"
};
inline constexpr Reloc_name nds32_reloc_names[] = {
#include "elf/relocs/nds32.def"
};
inline constexpr Reloc_name rx_reloc_names[] = {
#include "elf/relocs/rx.def"
};
inline constexpr Reloc_name metag_reloc_names[] = {
#include "elf/relocs/metag.def"
};
inline constexpr Reloc_name cr16_reloc_names[] = {
#include "elf/relocs/cr16.def"
};
inline constexpr Reloc_name tilepro_reloc_names[] = {
#include "elf/relocs/tilepro.def"
};
inline constexpr Reloc_name microblaze_reloc_names[] = {
#include "elf/relocs/microblaze.def"
};
inline constexpr Reloc_name tilegx_reloc_names[] = {
#include "elf/relocs/tilegx.def"
};
inline constexpr Reloc_name rl78_reloc_names[] = {
#include "elf/relocs/rl78.def"
};
inline constexpr Reloc_name visium_reloc_names[] = {
#include "elf/relocs/visium.def"
};
inline constexpr Reloc_name ft32_reloc_names[] = {
#include "elf/relocs/ft32.def"
};
inline constexpr Reloc_name moxie_reloc_names[] = {
#include "elf/relocs/moxie.def"
};
inline constexpr Reloc_name epiphany_reloc_names[] = {
#include "elf/relocs/epiphany.def"
};
inline constexpr Reloc_name mt_reloc_names[] = {
#include "elf/relocs/mt.def"
};
inline constexpr Reloc_name wasm32_reloc_names[] = {
#include "elf/relocs/wasm32.def"
};
inline constexpr Reloc_name frv_reloc_names[] = {
#include "elf/relocs/frv.def"
};
inline constexpr Reloc_name dlx_reloc_names[] = {
#include "elf/relocs/dlx.def"
};
inline constexpr Reloc_name xstormy16_reloc_names[] = {
#include "elf/relocs/xstormy16.def"
};
inline constexpr Reloc_name mep_reloc_names[] = {
#include "elf/relocs/mep.def"
};
inline constexpr Reloc_name iq2000_reloc_names[] = {
#include "elf/relocs/iq2000.def"
};
#undef ELF_RELOC

}  // namespace elf

#endif
