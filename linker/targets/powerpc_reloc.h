// The relocation layer of the PowerPC back end: the table of relocation
// types and how each is applied, the fields they write, the TLS call
// markers and the checks of the TOC optimisation.  Private to the back
// end's files.
#ifndef VANTOR_TARGETS_POWERPC_RELOC_H
#define VANTOR_TARGETS_POWERPC_RELOC_H
#include "powerpc.h"
#include <algorithm>
#include <functional>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "got.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

inline uint64_t ha(uint64_t v) { return ((v + 0x8000) >> 16) & 0xffff; }
inline uint64_t lo(uint64_t v) { return v & 0xffff; }

// How a relocation is applied: the field, the value and the check.
enum Ppc_field : uint8_t {
  FIELD_NONE,
  FIELD_WORD32,     // a 32-bit word
  FIELD_WORD64,     // a 64-bit word
  FIELD_HALF16,     // a 16-bit field
  FIELD_HALF16_DS,  // a 16-bit field whose low bits the instruction keeps (DS, DQ forms)
  FIELD_LI24,       // bits 2-25 of a branch
  FIELD_BD14,       // bits 2-15 of a conditional branch
  FIELD_DX16,       // the three pieces of a DX-form instruction's 16 bits
};
enum Ppc_value : uint8_t {
  VALUE_ABS,      // S + A
  VALUE_REL,      // S + A - P
  VALUE_TOC_REL,  // S + A - TOC
  VALUE_TOC,      // TOC + A
  VALUE_GOT,      // the GOT entry of S, from the TOC or GOT pointer
  VALUE_SECTOFF,  // S + A - the address of S's output section
  VALUE_TPREL,    // S + A - (TP - 0x7000): from the thread pointer
  VALUE_DTPREL,   // S + A - 0x8000: from the module's DTV pointer
  VALUE_TLS,      // by the TLS access model: GOT entries and markers
};
// The part of the value a half16 field takes: bits 0-15, 16-31, 32-47 or
// 48-63, the adjusted ones as the sign of the parts below them asks.
enum Ppc_part : uint8_t {
  PART_ALL,
  PART_LO,
  PART_HI,
  PART_HA,
  PART_HIGHER,
  PART_HIGHERA,
  PART_HIGHEST,
  PART_HIGHESTA,
};
// CHECK_BY_INSN: by the instruction that holds the field, as its operand
// reads it (cmpli either way, andi./ori/xori unsigned, others signed);
// CHECK_BY_INSN_IN_CODE: so in code, CHECK_BITFIELD in data.
enum Ppc_check : uint8_t {
  CHECK_NONE,
  CHECK_SIGNED,
  CHECK_BITFIELD,
  CHECK_UNSIGNED,
  CHECK_BY_INSN,
  CHECK_BY_INSN_IN_CODE,
};

// The check of a 16-bit immediate of this instruction.
inline Ppc_check check_of_immediate(uint32_t insn) {
  switch (insn >> 26) {
    case 10: return CHECK_BITFIELD;                     // cmpli
    case 24: case 26: case 28: return CHECK_UNSIGNED;   // ori, xori, andi.
    default: return CHECK_SIGNED;
  }
}

// How many low bits of its 16-bit displacement a DQ-form (lq, lxv, stxv
// ...) or DS-form instruction keeps for itself: 4, 2, or 0 for a D form.
inline unsigned displacement_low_bits(uint32_t insn) {
  const uint32_t op = insn >> 26;
  if (op == 56 || (insn & 0xfc000003u) == 0xf4000001u) return 4;
  if (op == 57 || op == 58 || op == 61 || op == 62) return 2;
  return 0;
}

inline uint64_t value_part(uint64_t v, Ppc_part part) {
  switch (part) {
    case PART_ALL: return v;
    case PART_LO: return lo(v);
    case PART_HI: return (v >> 16) & 0xffff;
    case PART_HA: return ha(v);
    case PART_HIGHER: return (v >> 32) & 0xffff;
    case PART_HIGHERA: return ((v + 0x8000) >> 32) & 0xffff;
    case PART_HIGHEST: return v >> 48;
    case PART_HIGHESTA: return (v + 0x8000) >> 48;
  }
  return v;
}

// Numbers of the 32-bit ABI that the 64-bit list leaves free.
constexpr uint32_t ppc32_pltrel24 = 18;
constexpr uint32_t ppc32_local24pc = 23;

struct Ppc_reloc_howto {
  uint32_t type;
  Ppc_field field;
  Ppc_value value;
  Ppc_part part;
  Ppc_check check;
  bool only_64;  // the number means another thing (or nothing) in 32-bit objects
};

// The relocations a static link applies, by the ABIs' definitions.
constexpr Ppc_reloc_howto howtos[] = {
    {ppc::R_PPC64_NONE, FIELD_NONE, VALUE_ABS, PART_ALL, CHECK_NONE, false},
    {ppc::R_PPC64_ADDR32, FIELD_WORD32, VALUE_ABS, PART_ALL, CHECK_BITFIELD, false},
    {ppc::R_PPC64_ADDR24, FIELD_LI24, VALUE_ABS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_ADDR16, FIELD_HALF16, VALUE_ABS, PART_ALL, CHECK_BY_INSN_IN_CODE, false},
    {ppc::R_PPC64_ADDR16_LO, FIELD_HALF16, VALUE_ABS, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_ADDR16_HI, FIELD_HALF16, VALUE_ABS, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_ADDR16_HA, FIELD_HALF16, VALUE_ABS, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_ADDR14, FIELD_BD14, VALUE_ABS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_ADDR14_BRTAKEN, FIELD_BD14, VALUE_ABS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_ADDR14_BRNTAKEN, FIELD_BD14, VALUE_ABS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_REL24, FIELD_LI24, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    // 32-bit only: calls that may go through the PLT, direct in a static link.
    {ppc32_pltrel24, FIELD_LI24, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc32_local24pc, FIELD_LI24, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_REL14, FIELD_BD14, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_GOT16, FIELD_HALF16, VALUE_GOT, PART_ALL, CHECK_BY_INSN, false},
    {ppc::R_PPC64_GOT16_LO, FIELD_HALF16, VALUE_GOT, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_GOT16_HI, FIELD_HALF16, VALUE_GOT, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_GOT16_HA, FIELD_HALF16, VALUE_GOT, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_GOT16_DS, FIELD_HALF16_DS, VALUE_GOT, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_GOT16_LO_DS, FIELD_HALF16_DS, VALUE_GOT, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_REL14_BRTAKEN, FIELD_BD14, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_REL14_BRNTAKEN, FIELD_BD14, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_UADDR32, FIELD_WORD32, VALUE_ABS, PART_ALL, CHECK_BITFIELD, false},
    {ppc::R_PPC64_UADDR16, FIELD_HALF16, VALUE_ABS, PART_ALL, CHECK_BITFIELD, false},
    {ppc::R_PPC64_REL32, FIELD_WORD32, VALUE_REL, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_ADDR64, FIELD_WORD64, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_UADDR64, FIELD_WORD64, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_REL64, FIELD_WORD64, VALUE_REL, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16, FIELD_HALF16, VALUE_TOC_REL, PART_ALL, CHECK_BY_INSN, true},
    {ppc::R_PPC64_TOC16_LO, FIELD_HALF16, VALUE_TOC_REL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_HI, FIELD_HALF16, VALUE_TOC_REL, PART_HI, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_HA, FIELD_HALF16, VALUE_TOC_REL, PART_HA, CHECK_NONE, true},
    {ppc::R_PPC64_TOC, FIELD_WORD64, VALUE_TOC, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_DS, FIELD_HALF16_DS, VALUE_ABS, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_ADDR16_LO_DS, FIELD_HALF16_DS, VALUE_ABS, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOC16_DS, FIELD_HALF16_DS, VALUE_TOC_REL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_TOC16_LO_DS, FIELD_HALF16_DS, VALUE_TOC_REL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TOCSAVE, FIELD_NONE, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16, FIELD_HALF16, VALUE_TPREL, PART_ALL, CHECK_BY_INSN, false},
    {ppc::R_PPC64_TPREL16_LO, FIELD_HALF16, VALUE_TPREL, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_HI, FIELD_HALF16, VALUE_TPREL, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_HA, FIELD_HALF16, VALUE_TPREL, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_TPREL16_DS, FIELD_HALF16_DS, VALUE_TPREL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_TPREL16_LO_DS, FIELD_HALF16_DS, VALUE_TPREL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL64, FIELD_WORD64, VALUE_TPREL, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16, FIELD_HALF16, VALUE_DTPREL, PART_ALL, CHECK_BY_INSN, false},
    {ppc::R_PPC64_DTPREL16_LO, FIELD_HALF16, VALUE_DTPREL, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_DTPREL16_HI, FIELD_HALF16, VALUE_DTPREL, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_DTPREL16_HA, FIELD_HALF16, VALUE_DTPREL, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_DTPREL16_DS, FIELD_HALF16_DS, VALUE_DTPREL, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_DTPREL16_LO_DS, FIELD_HALF16_DS, VALUE_DTPREL, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL64, FIELD_WORD64, VALUE_DTPREL, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_GOT_TLSGD16, FIELD_HALF16, VALUE_TLS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_GOT_TLSGD16_LO, FIELD_HALF16, VALUE_TLS, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TLSGD16_HI, FIELD_HALF16, VALUE_TLS, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TLSGD16_HA, FIELD_HALF16, VALUE_TLS, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TLSLD16, FIELD_HALF16, VALUE_TLS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_GOT_TLSLD16_LO, FIELD_HALF16, VALUE_TLS, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TLSLD16_HI, FIELD_HALF16, VALUE_TLS, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TLSLD16_HA, FIELD_HALF16, VALUE_TLS, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TPREL16_DS, FIELD_HALF16_DS, VALUE_TLS, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_GOT_TPREL16_LO_DS, FIELD_HALF16_DS, VALUE_TLS, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_GOT_TPREL16_HI, FIELD_HALF16, VALUE_TLS, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TPREL16_HA, FIELD_HALF16, VALUE_TLS, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_DTPREL16_DS, FIELD_HALF16_DS, VALUE_TLS, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_GOT_DTPREL16_LO_DS, FIELD_HALF16_DS, VALUE_TLS, PART_LO, CHECK_NONE, true},
    {ppc::R_PPC64_GOT_DTPREL16_HI, FIELD_HALF16, VALUE_TLS, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_DTPREL16_HA, FIELD_HALF16, VALUE_TLS, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_TLS, FIELD_NONE, VALUE_TLS, PART_ALL, CHECK_NONE, false},
    {ppc::R_PPC64_TLSGD, FIELD_NONE, VALUE_TLS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_TLSLD, FIELD_NONE, VALUE_TLS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_REL16, FIELD_HALF16, VALUE_REL, PART_ALL, CHECK_BY_INSN, false},
    {ppc::R_PPC64_REL16_LO, FIELD_HALF16, VALUE_REL, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_REL16_HI, FIELD_HALF16, VALUE_REL, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_REL16_HA, FIELD_HALF16, VALUE_REL, PART_HA, CHECK_NONE, false},
    // The address of a function's local entry.
    {ppc::R_PPC64_ADDR64_LOCAL, FIELD_WORD64, VALUE_ABS, PART_ALL, CHECK_NONE, true},
    {ppc::R_PPC64_SECTOFF, FIELD_HALF16, VALUE_SECTOFF, PART_ALL, CHECK_BY_INSN, false},
    {ppc::R_PPC64_SECTOFF_LO, FIELD_HALF16, VALUE_SECTOFF, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_SECTOFF_HI, FIELD_HALF16, VALUE_SECTOFF, PART_HI, CHECK_NONE, false},
    {ppc::R_PPC64_SECTOFF_HA, FIELD_HALF16, VALUE_SECTOFF, PART_HA, CHECK_NONE, false},
    {ppc::R_PPC64_SECTOFF_DS, FIELD_HALF16_DS, VALUE_SECTOFF, PART_ALL, CHECK_SIGNED, true},
    {ppc::R_PPC64_SECTOFF_LO_DS, FIELD_HALF16_DS, VALUE_SECTOFF, PART_LO, CHECK_NONE, true},
    // The parts of a 64-bit value, for sequences that build it in a register.
    {ppc::R_PPC64_ADDR16_HIGHER, FIELD_HALF16, VALUE_ABS, PART_HIGHER, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_HIGHERA, FIELD_HALF16, VALUE_ABS, PART_HIGHERA, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_HIGHEST, FIELD_HALF16, VALUE_ABS, PART_HIGHEST, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_HIGHESTA, FIELD_HALF16, VALUE_ABS, PART_HIGHESTA, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_HIGH, FIELD_HALF16, VALUE_ABS, PART_HI, CHECK_NONE, true},
    {ppc::R_PPC64_ADDR16_HIGHA, FIELD_HALF16, VALUE_ABS, PART_HA, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGHER, FIELD_HALF16, VALUE_TPREL, PART_HIGHER, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGHERA, FIELD_HALF16, VALUE_TPREL, PART_HIGHERA, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGHEST, FIELD_HALF16, VALUE_TPREL, PART_HIGHEST, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGHESTA, FIELD_HALF16, VALUE_TPREL, PART_HIGHESTA, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGH, FIELD_HALF16, VALUE_TPREL, PART_HI, CHECK_NONE, true},
    {ppc::R_PPC64_TPREL16_HIGHA, FIELD_HALF16, VALUE_TPREL, PART_HA, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16_HIGHER, FIELD_HALF16, VALUE_DTPREL, PART_HIGHER, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16_HIGHERA, FIELD_HALF16, VALUE_DTPREL, PART_HIGHERA, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16_HIGHEST, FIELD_HALF16, VALUE_DTPREL, PART_HIGHEST, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16_HIGHESTA, FIELD_HALF16, VALUE_DTPREL, PART_HIGHESTA, CHECK_NONE,
     true},
    {ppc::R_PPC64_DTPREL16_HIGH, FIELD_HALF16, VALUE_DTPREL, PART_HI, CHECK_NONE, true},
    {ppc::R_PPC64_DTPREL16_HIGHA, FIELD_HALF16, VALUE_DTPREL, PART_HA, CHECK_NONE, true},
    // The first instruction of a global entry that loads the TOC pointer's
    // offset from memory: rewritten with the offset itself.
    {ppc::R_PPC64_ENTRY, FIELD_NONE, VALUE_TOC, PART_ALL, CHECK_NONE, true},
    // addpcis: the high-adjusted half, which must fit 16 signed bits.
    {ppc::R_PPC64_REL16DX_HA, FIELD_DX16, VALUE_REL, PART_HA, CHECK_NONE, false},
};

// The numbers whose 32-bit meaning differs from the 64-bit one: the GOT
// offsets of TLS symbols without the DS form, the 32-bit TLS words and the
// markers of the __tls_get_addr calls.
constexpr uint32_t ppc32_tlsgd = 95;
constexpr uint32_t ppc32_tlsld = 96;
constexpr Ppc_reloc_howto howtos32[] = {
    {ppc::R_PPC64_TPREL64, FIELD_WORD32, VALUE_TPREL, PART_ALL, CHECK_NONE, false},
    {ppc::R_PPC64_DTPREL64, FIELD_WORD32, VALUE_DTPREL, PART_ALL, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_TPREL16_DS, FIELD_HALF16, VALUE_TLS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_GOT_TPREL16_LO_DS, FIELD_HALF16, VALUE_TLS, PART_LO, CHECK_NONE, false},
    {ppc::R_PPC64_GOT_DTPREL16_DS, FIELD_HALF16, VALUE_TLS, PART_ALL, CHECK_SIGNED, false},
    {ppc::R_PPC64_GOT_DTPREL16_LO_DS, FIELD_HALF16, VALUE_TLS, PART_LO, CHECK_NONE, false},
    {ppc32_tlsgd, FIELD_NONE, VALUE_TLS, PART_ALL, CHECK_NONE, false},
    {ppc32_tlsld, FIELD_NONE, VALUE_TLS, PART_ALL, CHECK_NONE, false},
};

// By relocation type: one more than the place of its entry in `howtos`,
// or 0 for none.
constexpr std::array<uint8_t, 256> make_howto_index() {
  std::array<uint8_t, 256> index{};
  for (size_t i = 0; i < std::size(howtos); ++i) index[howtos[i].type] = static_cast<uint8_t>(i + 1);
  return index;
}
constexpr std::array<uint8_t, 256> howto_index = make_howto_index();

// The markers of the __tls_get_addr calls of general and local dynamic
// sequences.
constexpr uint32_t tlsgd_marker(int size) { return size == 64 ? ppc::R_PPC64_TLSGD : ppc32_tlsgd; }
constexpr uint32_t tlsld_marker(int size) { return size == 64 ? ppc::R_PPC64_TLSLD : ppc32_tlsld; }

inline const Ppc_reloc_howto* find_howto(uint32_t type, int size) {
  if (size == 32)
    for (const Ppc_reloc_howto& h : howtos32)
      if (h.type == type) return &h;
  if (type >= howto_index.size() || howto_index[type] == 0) return nullptr;
  const Ppc_reloc_howto& h = howtos[howto_index[type] - 1];
  if (size == 64 && (type == ppc32_pltrel24 || type == ppc32_local24pc)) return nullptr;
  return h.only_64 && size != 64 ? nullptr : &h;
}

inline const char* reloc_name(uint32_t type, int size) {
  const char* n = size == 64 ? elf::find_reloc_name(elf::ppc64_reloc_names, type)
                             : elf::find_reloc_name(elf::ppc_reloc_names, type);
  return n != nullptr ? n : "unknown";
}

// Bytes of the field at r_offset a relocation of the field touches, and how
// far before r_offset its instruction starts.
inline unsigned field_bytes(Ppc_field f) {
  switch (f) {
    case FIELD_NONE: return 0;
    case FIELD_HALF16:
    case FIELD_HALF16_DS: return 2;
    case FIELD_WORD64: return 8;
    default: return 4;
  }
}

inline bool fits16(uint64_t v) {
  int64_t sv = static_cast<int64_t>(v);
  return sv >= -0x8000 && sv < 0x8000;
}

// Whether an instruction can take the low part of a TOC-relative offset
// with r2 as its base register.
inline bool is_toc_low_part_insn(uint32_t insn, uint32_t type) {
  unsigned op = insn >> 26;
  switch (op) {
    case 12: case 14: case 32: case 34: case 36: case 38: case 40: case 42: case 44:
    case 46: case 47: case 48: case 50: case 52: case 54: case 56: case 60:
      return true;
    case 58: case 62: return (insn & 1) == 0;
    case 57: case 61: return type != ppc::R_PPC64_GOT16_LO && type != ppc::R_PPC64_TOC16_LO;
    default: return false;
  }
}

inline bool is_toc_low_part_type(uint32_t type) {
  return type == ppc::R_PPC64_TOC16_LO || type == ppc::R_PPC64_TOC16_LO_DS;
}

// addis rT, r2, d
inline bool is_addis_r2(uint32_t insn) { return (insn & 0xfc1f0000u) == 0x3c020000u; }

// Whether the TOC optimisation looks at a relocation's instruction.
inline bool toc_reference_reads_code(uint32_t type) {
  return is_toc_low_part_type(type) || type == ppc::R_PPC64_TOC16_HA ||
         type == ppc::R_PPC64_TOC16 || type == ppc::R_PPC64_TOC16_DS;
}

// What a relocation outside the object's .toc means for the TOC
// optimisation: an instruction the rewrite does not know, and the .toc
// word whose use it keeps as it is (a TOC-relative reference other than an
// addis or a ld of the word).  `sym` is the local symbol (null for a global
// one) and `shndx` its section; `code` holds the relocated section.
struct Toc_reference {
  bool unknown_insn = false;
  uint32_t insn = 0;
  uint64_t kept_word = UINT64_MAX;
};
template <bool big>
Toc_reference toc_reference(const elf::Rel& rel, const elf::Sym* sym, unsigned shndx,
                            unsigned toc_shndx, uint64_t toc_size, const unsigned char* code,
                            uint64_t code_size) {
  Toc_reference r;
  const bool low = is_toc_low_part_type(rel.r_type);
  if (low || rel.r_type == ppc::R_PPC64_TOC16_HA) {
    const uint64_t at = rel.r_offset & ~uint64_t{3};
    if (code != nullptr && at + 4 <= code_size) {
      const uint32_t insn = elf::Endian<big>::r32(code + at);
      if (!(low ? is_toc_low_part_insn(insn, rel.r_type) : is_addis_r2(insn))) {
        r.unknown_insn = true;
        r.insn = insn;
      }
    }
  }
  // TOC-relative references to a word of the object's own .toc.
  const bool toc_relative =
      rel.r_type == ppc::R_PPC64_TOC16 || rel.r_type == ppc::R_PPC64_TOC16_LO ||
      rel.r_type == ppc::R_PPC64_TOC16_HI || rel.r_type == ppc::R_PPC64_TOC16_DS ||
      rel.r_type == ppc::R_PPC64_TOC16_LO_DS;
  if (!toc_relative || sym == nullptr || toc_shndx == 0 || shndx != toc_shndx) return r;
  const uint64_t word = sym->st_value + static_cast<uint64_t>(rel.r_addend);
  if (word >= toc_size) return r;
  if (rel.r_type == ppc::R_PPC64_TOC16_LO_DS) {
    const uint64_t top = big ? rel.r_offset - 2 : rel.r_offset + 3;
    if (code != nullptr && (!big || rel.r_offset >= 2) && top < code_size &&
        (code[top] >> 2) == 58)
      return r;
  }
  r.kept_word = word;
  return r;
}

// A PLT or IPLT entry out of reach of (or misaligned for) the code that
// loads it.
inline void report_linkage_table_error(const Branch_destination& to) {
  const Object* object = to.plt != nullptr ? to.plt->object() : to.object;
  std::string name = to.plt != nullptr ? to.plt->readable_name()
                                       : "local symbol " + std::to_string(to.plt_local);
  link_error(_("%s: linkage table error against `%s'"),
             object != nullptr ? object->name().c_str() : "", name.c_str());
}

}  // namespace

}  // namespace vantor

#endif  // VANTOR_TARGETS_POWERPC_RELOC_H
