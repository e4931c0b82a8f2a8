// The relocation layer of the MIPS back end: the table of relocation
// types and how each is applied, the fields of the standard, microMIPS
// and MIPS16 encodings, and the reading of records and their chains.
// Private to the back end's files.
#ifndef VANTOR_TARGETS_MIPS_RELOC_H
#define VANTOR_TARGETS_MIPS_RELOC_H
#include "mips.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "attributes.h"
#include "diagnostics.h"
#include "got.h"
#include "elf/reloc_names.h"
#include "gc.h"
#include "layout.h"
#include "object.h"
#include "options.h"
#include "output_reloc.h"
#include "output.h"
#include "parameters.h"
#include "reloc.h"
#include "symbols.h"
#include "target_reloc.h"
#include "target_select.h"

namespace vantor {

namespace {

// How a relocation type is applied in a static link: the field it writes
// and how its value is formed.  One row per type this back end applies.
enum Mips_calc : uint8_t {
  CALC_NONE,     // a hint or nothing: the place is left alone
  CALC_ABS,      // S + A
  CALC_JUMP26,   // the 26-bit jump within the 256 MiB region of P + 4
  CALC_HI16,     // the high part of S + AHL, rounded for the low part's sign
  CALC_LO16,     // the low 16 bits of S + AHL
  CALC_GPREL,    // S + A + GP0 - GP (GP0 for locals)
  CALC_PCREL,    // S + A - P
  CALC_PCHI16,   // the high part of S + AHL - P
  CALC_PCLO16,   // the low 16 bits of S + AHL - P
  CALC_HIGHER,   // bits 32..47 of S + A, rounded for the lower parts
  CALC_HIGHEST,  // bits 48..63 of S + A, rounded for the lower parts
  CALC_GOT16,    // a local symbol's page entry (S + AHL), else CALC_GOT_DISP
  CALC_GOT_DISP, // the gp-relative offset of the symbol's own GOT entry
  CALC_GOT_HI,   // its high part, rounded for the low part's sign
  CALC_GOT_LO,   // its low 16 bits
  CALC_GOT_PAGE, // the gp-relative offset of the page entry of S + A
  CALC_GOT_OFST, // S + A less its page address
  CALC_TLS_GD,   // the gp-relative offset of the symbol's module/offset pair
  CALC_TLS_LDM,  // the gp-relative offset of the link's module pair
  CALC_TLS_IE,   // the gp-relative offset of the symbol's thread-pointer offset
  CALC_DTPREL,   // S + A less the module block's bias, whole or in halves
  CALC_TPREL,    // S + A less the thread pointer's bias, in halves
};

constexpr bool is_got_calc(Mips_calc c) { return c >= CALC_GOT16 && c <= CALC_GOT_OFST; }
constexpr bool is_tls_got_calc(Mips_calc c) { return c >= CALC_TLS_GD && c <= CALC_TLS_IE; }

// The biases of the thread pointer and of the module block pointer from
// the start of the TLS block.
constexpr uint64_t tp_bias = 0x7000;
constexpr uint64_t dtp_bias = 0x8000;

struct Mips_reloc_row {
  uint32_t type;
  Mips_calc calc;
  uint8_t field_bytes;  // bytes at the place holding the field
  uint8_t bits;         // width of the field
  uint8_t shift;        // low bits dropped from the value (must be zero)
  bool is_signed;       // the field must hold the value as signed
  bool checks_range;
  bool compressed = false;  // a microMIPS 32-bit form: two halfwords, major first
  bool mips16 = false;      // a MIPS16 extended form: two halfwords, fields split
};

constexpr Mips_reloc_row mips_reloc_rows[] = {
    {elf::R_MIPS_NONE, CALC_NONE, 0, 0, 0, false, false},
    {elf::R_MIPS_16, CALC_ABS, 2, 16, 0, true, true},
    {elf::R_MIPS_32, CALC_ABS, 4, 32, 0, false, false},
    {elf::R_MIPS_64, CALC_ABS, 8, 64, 0, false, false},
    {elf::R_MIPS_HIGHER, CALC_HIGHER, 4, 16, 0, false, false},
    {elf::R_MIPS_HIGHEST, CALC_HIGHEST, 4, 16, 0, false, false},
    {elf::R_MIPS_26, CALC_JUMP26, 4, 26, 2, false, false},
    {elf::R_MIPS_HI16, CALC_HI16, 4, 16, 0, false, false},
    {elf::R_MIPS_LO16, CALC_LO16, 4, 16, 0, false, false},
    {elf::R_MIPS_GPREL16, CALC_GPREL, 4, 16, 0, true, true},
    {elf::R_MIPS_GOT16, CALC_GOT16, 4, 16, 0, true, true},
    {elf::R_MIPS_CALL16, CALC_GOT_DISP, 4, 16, 0, true, true},
    {elf::R_MIPS_GOT_DISP, CALC_GOT_DISP, 4, 16, 0, true, true},
    {elf::R_MIPS_GOT_PAGE, CALC_GOT_PAGE, 4, 16, 0, true, true},
    {elf::R_MIPS_GOT_OFST, CALC_GOT_OFST, 4, 16, 0, true, true},
    {elf::R_MIPS_GOT_HI16, CALC_GOT_HI, 4, 16, 0, false, false},
    {elf::R_MIPS_GOT_LO16, CALC_GOT_LO, 4, 16, 0, false, false},
    {elf::R_MIPS_CALL_HI16, CALC_GOT_HI, 4, 16, 0, false, false},
    {elf::R_MIPS_CALL_LO16, CALC_GOT_LO, 4, 16, 0, false, false},
    {elf::R_MIPS_TLS_GD, CALC_TLS_GD, 4, 16, 0, true, true},
    {elf::R_MIPS_TLS_LDM, CALC_TLS_LDM, 4, 16, 0, true, true},
    {elf::R_MIPS_TLS_GOTTPREL, CALC_TLS_IE, 4, 16, 0, true, true},
    {elf::R_MIPS_TLS_DTPREL_HI16, CALC_DTPREL, 4, 16, 0, false, false},
    {elf::R_MIPS_TLS_DTPREL_LO16, CALC_DTPREL, 4, 16, 0, false, false},
    {elf::R_MIPS_TLS_TPREL_HI16, CALC_TPREL, 4, 16, 0, false, false},
    {elf::R_MIPS_TLS_TPREL_LO16, CALC_TPREL, 4, 16, 0, false, false},
    {elf::R_MIPS_TLS_DTPREL32, CALC_DTPREL, 4, 32, 0, false, false},
    {elf::R_MIPS_TLS_DTPREL64, CALC_DTPREL, 8, 64, 0, false, false},
    {elf::R_MIPS_PC16, CALC_PCREL, 4, 16, 2, true, true},
    {elf::R_MIPS_GPREL32, CALC_GPREL, 4, 32, 0, false, false},
    {elf::R_MIPS_JALR, CALC_NONE, 0, 0, 0, false, false},
    {elf::R_MIPS_PC21_S2, CALC_PCREL, 4, 21, 2, true, true},
    {elf::R_MIPS_PC26_S2, CALC_PCREL, 4, 26, 2, true, true},
    {elf::R_MIPS_PC18_S3, CALC_PCREL, 4, 18, 3, true, true},
    {elf::R_MIPS_PC19_S2, CALC_PCREL, 4, 19, 2, true, true},
    {elf::R_MIPS_PCHI16, CALC_PCHI16, 4, 16, 0, false, false},
    {elf::R_MIPS_PCLO16, CALC_PCLO16, 4, 16, 0, false, false},
    {elf::R_MIPS_PC32, CALC_PCREL, 4, 32, 0, false, false},
    {elf::R_MIPS16_26, CALC_JUMP26, 4, 26, 2, false, false, true, true},
    {elf::R_MIPS16_HI16, CALC_HI16, 4, 16, 0, false, false, true, true},
    {elf::R_MIPS16_LO16, CALC_LO16, 4, 16, 0, false, false, true, true},
    {elf::R_MIPS16_GPREL, CALC_GPREL, 4, 16, 0, true, true, true, true},
    {elf::R_MICROMIPS_26_S1, CALC_JUMP26, 4, 26, 1, false, false, true},
    {elf::R_MICROMIPS_HI16, CALC_HI16, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_LO16, CALC_LO16, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_GPREL16, CALC_GPREL, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_JALR, CALC_NONE, 0, 0, 0, false, false, true},
    // The GOT and TLS forms of MIPS16's extended instructions.
    {elf::R_MIPS16_GOT16, CALC_GOT16, 4, 16, 0, true, true, true, true},
    {elf::R_MIPS16_CALL16, CALC_GOT_DISP, 4, 16, 0, true, true, true, true},
    {elf::R_MIPS16_TLS_GD, CALC_TLS_GD, 4, 16, 0, true, true, true, true},
    {elf::R_MIPS16_TLS_LDM, CALC_TLS_LDM, 4, 16, 0, true, true, true, true},
    {elf::R_MIPS16_TLS_DTPREL_HI16, CALC_DTPREL, 4, 16, 0, false, false, true, true},
    {elf::R_MIPS16_TLS_DTPREL_LO16, CALC_DTPREL, 4, 16, 0, false, false, true, true},
    {elf::R_MIPS16_TLS_GOTTPREL, CALC_TLS_IE, 4, 16, 0, true, true, true, true},
    {elf::R_MIPS16_TLS_TPREL_HI16, CALC_TPREL, 4, 16, 0, false, false, true, true},
    {elf::R_MIPS16_TLS_TPREL_LO16, CALC_TPREL, 4, 16, 0, false, false, true, true},
    // microMIPS: the 32-bit forms of the plain types, and the branches of
    // the 16-bit instructions (one halfword).
    {elf::R_MICROMIPS_LITERAL, CALC_GPREL, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_GOT16, CALC_GOT16, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_PC7_S1, CALC_PCREL, 2, 7, 1, true, true},
    {elf::R_MICROMIPS_PC10_S1, CALC_PCREL, 2, 10, 1, true, true},
    {elf::R_MICROMIPS_PC16_S1, CALC_PCREL, 4, 16, 1, true, true, true},
    {elf::R_MICROMIPS_CALL16, CALC_GOT_DISP, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_GOT_DISP, CALC_GOT_DISP, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_GOT_PAGE, CALC_GOT_PAGE, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_GOT_OFST, CALC_GOT_OFST, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_GOT_HI16, CALC_GOT_HI, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_GOT_LO16, CALC_GOT_LO, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_HIGHER, CALC_HIGHER, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_HIGHEST, CALC_HIGHEST, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_CALL_HI16, CALC_GOT_HI, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_CALL_LO16, CALC_GOT_LO, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_HI0_LO16, CALC_LO16, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_TLS_GD, CALC_TLS_GD, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_TLS_LDM, CALC_TLS_LDM, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_TLS_DTPREL_HI16, CALC_DTPREL, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_TLS_DTPREL_LO16, CALC_DTPREL, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_TLS_GOTTPREL, CALC_TLS_IE, 4, 16, 0, true, true, true},
    {elf::R_MICROMIPS_TLS_TPREL_HI16, CALC_TPREL, 4, 16, 0, false, false, true},
    {elf::R_MICROMIPS_TLS_TPREL_LO16, CALC_TPREL, 4, 16, 0, false, false, true},
};

// The plain type a MIPS16 or microMIPS type is the form of (the type
// itself for the others): what a relocation means, apart from its field.
constexpr std::pair<uint16_t, uint16_t> compressed_forms[] = {
    {elf::R_MIPS16_26, elf::R_MIPS_26},
    {elf::R_MIPS16_GPREL, elf::R_MIPS_GPREL16},
    {elf::R_MIPS16_GOT16, elf::R_MIPS_GOT16},
    {elf::R_MIPS16_CALL16, elf::R_MIPS_CALL16},
    {elf::R_MIPS16_HI16, elf::R_MIPS_HI16},
    {elf::R_MIPS16_LO16, elf::R_MIPS_LO16},
    {elf::R_MIPS16_TLS_GD, elf::R_MIPS_TLS_GD},
    {elf::R_MIPS16_TLS_LDM, elf::R_MIPS_TLS_LDM},
    {elf::R_MIPS16_TLS_DTPREL_HI16, elf::R_MIPS_TLS_DTPREL_HI16},
    {elf::R_MIPS16_TLS_DTPREL_LO16, elf::R_MIPS_TLS_DTPREL_LO16},
    {elf::R_MIPS16_TLS_GOTTPREL, elf::R_MIPS_TLS_GOTTPREL},
    {elf::R_MIPS16_TLS_TPREL_HI16, elf::R_MIPS_TLS_TPREL_HI16},
    {elf::R_MIPS16_TLS_TPREL_LO16, elf::R_MIPS_TLS_TPREL_LO16},
    {elf::R_MICROMIPS_26_S1, elf::R_MIPS_26},
    {elf::R_MICROMIPS_HI16, elf::R_MIPS_HI16},
    {elf::R_MICROMIPS_LO16, elf::R_MIPS_LO16},
    {elf::R_MICROMIPS_GPREL16, elf::R_MIPS_GPREL16},
    {elf::R_MICROMIPS_LITERAL, elf::R_MIPS_LITERAL},
    {elf::R_MICROMIPS_GOT16, elf::R_MIPS_GOT16},
    {elf::R_MICROMIPS_CALL16, elf::R_MIPS_CALL16},
    {elf::R_MICROMIPS_GOT_DISP, elf::R_MIPS_GOT_DISP},
    {elf::R_MICROMIPS_GOT_PAGE, elf::R_MIPS_GOT_PAGE},
    {elf::R_MICROMIPS_GOT_OFST, elf::R_MIPS_GOT_OFST},
    {elf::R_MICROMIPS_GOT_HI16, elf::R_MIPS_GOT_HI16},
    {elf::R_MICROMIPS_GOT_LO16, elf::R_MIPS_GOT_LO16},
    {elf::R_MICROMIPS_SUB, elf::R_MIPS_SUB},
    {elf::R_MICROMIPS_HIGHER, elf::R_MIPS_HIGHER},
    {elf::R_MICROMIPS_HIGHEST, elf::R_MIPS_HIGHEST},
    {elf::R_MICROMIPS_CALL_HI16, elf::R_MIPS_CALL_HI16},
    {elf::R_MICROMIPS_CALL_LO16, elf::R_MIPS_CALL_LO16},
    {elf::R_MICROMIPS_JALR, elf::R_MIPS_JALR},
    {elf::R_MICROMIPS_HI0_LO16, elf::R_MIPS_LO16},
    {elf::R_MICROMIPS_TLS_GD, elf::R_MIPS_TLS_GD},
    {elf::R_MICROMIPS_TLS_LDM, elf::R_MIPS_TLS_LDM},
    {elf::R_MICROMIPS_TLS_DTPREL_HI16, elf::R_MIPS_TLS_DTPREL_HI16},
    {elf::R_MICROMIPS_TLS_DTPREL_LO16, elf::R_MIPS_TLS_DTPREL_LO16},
    {elf::R_MICROMIPS_TLS_GOTTPREL, elf::R_MIPS_TLS_GOTTPREL},
    {elf::R_MICROMIPS_TLS_TPREL_HI16, elf::R_MIPS_TLS_TPREL_HI16},
    {elf::R_MICROMIPS_TLS_TPREL_LO16, elf::R_MIPS_TLS_TPREL_LO16},
};

// Whether a symbol is MIPS16 or microMIPS code (its st_other marks).
inline bool is_compressed_code(const Global_symbol* g) {
  const unsigned other = g->st_other();
  return (other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80;
}

// Jumps and branches, which a PIC entry stub may stand in for; a MIPS16
// jump only when its target is not MIPS16 code.
inline bool is_call_or_branch_reloc(unsigned type, bool target_mips16) {
  switch (type) {
    case elf::R_MIPS_26:
    case elf::R_MIPS_PC16:
    case elf::R_MIPS_PC21_S2:
    case elf::R_MIPS_PC26_S2:
    case elf::R_MICROMIPS_26_S1:
    case elf::R_MICROMIPS_PC7_S1:
    case elf::R_MICROMIPS_PC10_S1:
    case elf::R_MICROMIPS_PC16_S1:
    case elf::R_MICROMIPS_PC23_S2: return true;
    case elf::R_MIPS16_26: return !target_mips16;
    default: return false;
  }
}

// The names of MIPS16 stub sections: a function stub, a call stub, and a
// call stub for a function with floating-point arguments or result.
inline bool is_mips16_fn_stub_name(const std::string& n) { return n.starts_with(".mips16.fn"); }
inline bool is_mips16_call_stub_name(const std::string& n) { return n.starts_with(".mips16.call."); }
inline bool is_mips16_call_fp_stub_name(const std::string& n) {
  return n.starts_with(".mips16.call.fp.");
}
inline bool is_mips16_stub_name(const std::string& n) {
  return is_mips16_fn_stub_name(n) || is_mips16_call_stub_name(n);
}

// A symbol's address as code uses it: a MIPS16 or microMIPS function's
// has the mode bit (the low bit) set.
inline uint64_t code_address(const Global_symbol* g) {
  uint64_t v = symbol_output_value(g);
  return v != 0 && !g->is_from_dynobj() && is_compressed_code(g) ? v | 1 : v;
}

inline unsigned plain_type(unsigned type) {
  if (type < elf::R_MIPS16_26) return type;
  for (const auto& [form, plain] : compressed_forms)
    if (form == type) return plain;
  return type;
}

inline const Mips_reloc_row* find_row(uint32_t type) {
  // Every type fits in a byte: one lookup per relocation.
  static const std::array<const Mips_reloc_row*, 256> rows = [] {
    std::array<const Mips_reloc_row*, 256> t{};
    for (const Mips_reloc_row& r : mips_reloc_rows) t[r.type & 0xff] = &r;
    return t;
  }();
  return type < rows.size() ? rows[type] : nullptr;
}

// Bytes of the in-place addend field of a REL relocation type (0 for
// none, or for a type no object may carry; `known` tells them apart).
// The microMIPS 32-bit forms are two halfwords, compared whole.
inline unsigned addend_field_size(unsigned type, bool* known) {
  *known = true;
  switch (type) {
    case elf::R_MIPS_NONE:
    case elf::R_MIPS_TLS_DTPMOD64:
    case elf::R_MIPS_TLS_DTPREL64:
    case elf::R_MIPS_TLS_TPREL64: return 0;
    case elf::R_MIPS_16:
    case elf::R_MIPS_PCHI16:
    case elf::R_MIPS_PCLO16:
    case elf::R_MIPS_TLS_TPREL_HI16:
    case elf::R_MIPS_TLS_TPREL_LO16:
    case elf::R_MICROMIPS_PC7_S1:
    case elf::R_MICROMIPS_PC10_S1: return 2;
    case elf::R_MIPS_32:
    case elf::R_MIPS_REL32:
    case elf::R_MIPS_26:
    case elf::R_MIPS_GPREL32:
    case elf::R_MIPS_JALR:
    case elf::R_MIPS_TLS_DTPMOD32:
    case elf::R_MIPS_TLS_DTPREL32:
    case elf::R_MIPS_TLS_TPREL32:
    case elf::R_MIPS_PC21_S2:
    case elf::R_MIPS_PC26_S2:
    case elf::R_MIPS_PC18_S3:
    case elf::R_MIPS_PC19_S2:
    case elf::R_MIPS16_26:
    case elf::R_MIPS_PC32:
    case elf::R_MIPS_EH: return 4;
    case elf::R_MIPS_64: return 8;
    default: break;
  }
  if ((type >= elf::R_MIPS_HI16 && type <= elf::R_MIPS_CALL16) ||
      (type >= elf::R_MIPS_GOT_DISP && type <= elf::R_MIPS_GOT_LO16) ||
      (type >= elf::R_MIPS_HIGHER && type <= elf::R_MIPS_CALL_LO16) ||
      (type >= elf::R_MIPS_TLS_GD && type <= elf::R_MIPS_TLS_GOTTPREL) ||
      (type >= elf::R_MIPS16_GPREL && type <= elf::R_MIPS16_LO16))
    return 2;
  if (type >= elf::R_MICROMIPS_26_S1 && type <= elf::R_MICROMIPS_PC23_S2) return 4;
  *known = false;
  return 0;
}

inline const char* reloc_name(unsigned type) {
  const char* name = elf::find_reloc_name(elf::mips_reloc_names, type);
  return name != nullptr ? name : "unknown relocation";
}

// The partner a high part pairs with.
inline uint32_t low_partner(uint32_t type) {
  switch (type) {
    case elf::R_MIPS_HI16:
    case elf::R_MIPS_GOT16: return elf::R_MIPS_LO16;
    case elf::R_MICROMIPS_HI16:
    case elf::R_MICROMIPS_GOT16: return elf::R_MICROMIPS_LO16;
    case elf::R_MIPS16_HI16:
    case elf::R_MIPS16_GOT16: return elf::R_MIPS16_LO16;
    default: return elf::R_MIPS_PCLO16;
  }
}

// An instruction word as its fields see it: a microMIPS 32-bit form is
// stored as two halfwords, the major one first, in either byte order.
template <bool big>
uint32_t mips_unshuffle(const unsigned char* p, bool compressed) {
  using E = elf::Endian<big>;
  if (!compressed) return E::r32(p);
  return (uint32_t{E::r16(p)} << 16) | E::r16(p + 2);
}

template <bool big>
void mips_shuffle(unsigned char* p, bool compressed, uint32_t insn) {
  using E = elf::Endian<big>;
  if (!compressed) return E::w32(p, insn);
  E::w16(p, static_cast<uint16_t>(insn >> 16));
  E::w16(p + 2, static_cast<uint16_t>(insn));
}

// The field of a MIPS16 extended instruction, stored as two halfwords
// (the EXTEND prefix or the jump's first half, then the instruction).  A
// jump's 26-bit target has its bits 20..16 and 25..21 in the first
// halfword, in that order, and bits 15..0 in the second; a 16-bit
// immediate has bits 10..5 and 15..11 in the prefix and bits 4..0 in the
// instruction.
inline uint32_t mips16_field(uint32_t raw, bool jump) {
  if (jump) return (((raw >> 16) & 0x1f) << 21) | (((raw >> 21) & 0x1f) << 16) | (raw & 0xffff);
  return (((raw >> 16) & 0x1f) << 11) | (((raw >> 21) & 0x3f) << 5) | (raw & 0x1f);
}

inline uint32_t mips16_with_field(uint32_t raw, bool jump, uint32_t field) {
  if (jump)
    return (raw & ~0x3ffffffu) | (((field >> 21) & 0x1f) << 16) | (((field >> 16) & 0x1f) << 21) |
           (field & 0xffff);
  return (raw & ~((0x1fu << 16) | (0x3fu << 21) | 0x1fu)) | (((field >> 11) & 0x1f) << 16) |
         (((field >> 5) & 0x3f) << 21) | (field & 0x1f);
}

inline uint32_t field_mask(unsigned bits) {
  return bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
}

// One relocation record.  The 64-bit record holds the symbol in its own
// word, then a special symbol and three types applied in turn (the last
// byte is the first type); the 32-bit one a single type.
struct Mips_rel {
  uint64_t r_offset;
  unsigned r_sym;
  unsigned types[3];
  int64_t r_addend;
};

template <int size, bool big>
Mips_rel read_mips_rel(const unsigned char* p, bool rela) {
  using E = elf::Endian<big>;
  Mips_rel r{};
  if constexpr (size == 32) {
    elf::Rel rel = elf::Records<32, big>::rel(p, rela);
    r.r_offset = rel.r_offset;
    r.r_sym = rel.r_sym;
    r.types[0] = rel.r_type;
    r.r_addend = rel.r_addend;
  } else {
    r.r_offset = E::r64(p);
    r.r_sym = E::r32(p + 8);
    r.types[0] = p[15];
    r.types[1] = p[14];
    r.types[2] = p[13];
    r.r_addend = rela ? static_cast<int64_t>(E::r64(p + 16)) : 0;
  }
  return r;
}

// The record form the relocatable-output drivers read and write.  The
// 64-bit record keeps its type bytes (special symbol, then the three types)
// as the input has them; the drivers see its symbol word and first type.
template <int size, bool big>
struct Mips_reloc_form : Standard_reloc_records<size, big> {};

template <bool big>
struct Mips_reloc_form<64, big> {
  static elf::Rel read(const unsigned char* p, bool rela) {
    Mips_rel m = read_mips_rel<64, big>(p, rela);
    return elf::Rel{m.r_offset, m.r_sym, m.types[0], m.r_addend};
  }
  static void write(unsigned char* out, const elf::Rel& r, const unsigned char* in, bool rela) {
    using E = elf::Endian<big>;
    E::w64(out, r.r_offset);
    E::w32(out + 8, r.r_sym);
    if (in != nullptr)
      std::memcpy(out + 12, in + 12, 4);
    else
      std::memset(out + 12, 0, 4);
    if (rela) E::w64(out + 16, static_cast<uint64_t>(r.r_addend));
  }
};

// A relocation with the types chained to it: a 64-bit record carries
// them; a 32-bit record (n32) is followed by records at the same place,
// which are taken with it.  *index moves past the records used.
template <int size, bool big>
Mips_rel read_chained_rel(const unsigned char* relocs, size_t count, size_t* index, bool rela) {
  const unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  Mips_rel r = read_mips_rel<size, big>(relocs + *index * entsize, rela);
  // (An R_MIPS_NONE record stands alone: a MIPS16 stub's names its
  // function at the place of the stub's first instruction.)
  if constexpr (size == 32) {
    for (unsigned k = 1; k < 3 && *index + 1 < count && r.types[0] != elf::R_MIPS_NONE; ++k) {
      const unsigned char* next = relocs + (*index + 1) * entsize;
      // (The place first: it differs almost always.)
      if (elf::Endian<big>::r32(next) != r.r_offset) break;
      const unsigned type = elf::Endian<big>::r32(next + 4) & 0xff;
      if (type == elf::R_MIPS_NONE) break;
      r.types[k] = type;
      ++*index;
    }
  }
  return r;
}

// Starts loading the global symbol of an o32 record some records on, for
// the short paths (the symbols are spread over the heap).
constexpr size_t symbol_prefetch_distance = 8;
template <bool big>
__attribute__((always_inline)) inline void prefetch_record_symbol(const unsigned char* relocs,
                                                          size_t count, size_t index,
                                                          unsigned local_count,
                                                          const std::vector<Global_symbol*>& globals) {
  if (index >= count) return;
  const unsigned r_sym = elf::Endian<big>::r32(relocs + index * elf::Sizes<32>::rel + 4) >> 8;
  if (r_sym >= local_count && r_sym - local_count < globals.size())
    prefetch_symbol(globals[r_sym - local_count]);
}

// An o32 record read for the short paths: its fields, and whether it stands
// alone at its place (the next record is at another place, or is none).
struct O32_record {
  uint32_t r_offset;
  unsigned type;
  unsigned r_sym;
  bool alone;
};
template <bool big>
__attribute__((always_inline)) inline O32_record read_o32_record(const unsigned char* relocs, size_t count,
                                                          size_t i) {
  using E = elf::Endian<big>;
  const unsigned char* record = relocs + i * elf::Sizes<32>::rel;
  const uint32_t info = E::r32(record + 4);
  O32_record r;
  r.r_offset = E::r32(record);
  r.type = info & 0xff;
  r.r_sym = info >> 8;
  r.alone = i + 1 == count || E::r32(record + 8) != r.r_offset ||
            (E::r32(record + 12) & 0xff) == elf::R_MIPS_NONE;
  return r;
}

// The chain of a 64-bit record that forms -(S + A - gp) and places its
// high or low half (how n64 code sets up $gp from its function's address):
// gp-relative, then a subtraction from 0, then HI16 or LO16.
inline bool is_gp_setup_chain(const unsigned types[3]) {
  return types[0] == elf::R_MIPS_GPREL16 && types[1] == elf::R_MIPS_SUB &&
         (types[2] == elf::R_MIPS_HI16 || types[2] == elf::R_MIPS_LO16);
}

// The chain of a gp-relative doubleword (a 64-bit jump table's entry):
// gp-relative, then the doubleword that holds it.
inline bool is_gp_word_chain(const unsigned types[3]) {
  return types[0] == elf::R_MIPS_GPREL32 && types[1] == elf::R_MIPS_64 &&
         types[2] == elf::R_MIPS_NONE;
}

// A single type or one of the chains the back end applies.
inline bool is_known_chain(const unsigned types[3]) {
  return types[1] == elf::R_MIPS_NONE || is_gp_setup_chain(types) || is_gp_word_chain(types);
}

inline int64_t sign_extend(uint64_t v, unsigned bits) {
  uint64_t m = uint64_t{1} << (bits - 1);
  v &= (m << 1) - 1;
  return static_cast<int64_t>((v ^ m) - m);
}


// The addend of a GOT page relocation, as the scan reads it: a RELA
// record's, else the field's (zero-extended for GOT_PAGE and GOT_OFST;
// for GOT16, its high half with the signed low half of the LO16 that
// follows against the same symbol).
template <int size, bool big>
int64_t scan_page_addend(Sized_relobj_file<size, big>* object, unsigned data_shndx,
                         const unsigned char* relocs, size_t reloc_count, size_t index, bool rela,
                         const Mips_rel& rel) {
  if (rela) return static_cast<int32_t>(rel.r_addend);
  uint64_t length = 0;
  const unsigned char* view = object->section_bytes(data_shndx, &length, false);
  // The 16-bit field of an instruction of the relocation's mode.
  const Mips_reloc_row* row = find_row(rel.types[0]);
  const bool compressed = row != nullptr && row->compressed;
  const bool mips16 = row != nullptr && row->mips16;
  auto low_half = [&](uint64_t offset) -> uint32_t {
    if (view == nullptr || offset > length || length - offset < 4) return 0;
    uint32_t raw = mips_unshuffle<big>(view + offset, compressed);
    return (mips16 ? mips16_field(raw, false) : raw) & 0xffff;
  };
  const uint32_t own = low_half(rel.r_offset);
  if (plain_type(rel.types[0]) != elf::R_MIPS_GOT16) return own;
  const unsigned entsize = elf::Sizes<size>::rel;
  const uint32_t partner = low_partner(rel.types[0]);
  for (size_t j = index + 1; j < reloc_count; ++j) {
    Mips_rel lo = read_mips_rel<size, big>(relocs + j * entsize, false);
    if (lo.types[0] == partner && lo.r_sym == rel.r_sym)
      return static_cast<int32_t>((own << 16) + static_cast<uint32_t>(static_cast<int32_t>(
                                                    static_cast<int16_t>(low_half(lo.r_offset)))));
  }
  return static_cast<int32_t>(own << 16);
}

}  // namespace

}  // namespace vantor

#endif  // VANTOR_TARGETS_MIPS_RELOC_H
