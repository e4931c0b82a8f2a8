// The MIPS back end: descriptions, selectors, header flags, _gp, the GOT
// (split over several when one gp cannot reach it), .rel.dyn, the PLT,
// lazy-binding stubs, TLS entries and the relocations.
#include "mips.h"
#include "nacl.h"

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

template <int size, bool big, bool nacl>
constexpr Target_description make_mips_description() {
  return Target_description{
      .address_size = size,
      .big_endian = big,
      .elf_machine = elf::EM_MIPS,
      // The symbols carry what the scan learns of them (Mips_global_symbol).
      .makes_own_symbols = true,
      .resolves_symbols = false,
      .fills_code_gaps = false,
      .stack_executable_by_default = true,
      .icf_inlines_merge_sections = false,
      .wrap_prefix_char = 0,
      .default_interpreter = size == 32 || nacl ? "/lib/ld.so.1" : "/lib64/ld.so.1",
      .default_text_address = nacl ? 0x20000u : 0x400000u,
      .default_max_page_size = 0x10000,
      .default_common_page_size = nacl ? 0x10000u : 0x1000u,
      .separate_code_segment = nacl,
      .default_rodata_gap = nacl ? 0x10000000u : 0u,
      .small_common_index = elf::SHN_UNDEF,
      .large_common_index = elf::SHN_UNDEF,
      .small_common_flags = 0,
      .large_common_flags = 0,
      .attributes_section_name = nullptr,
      .attributes_vendor_name = nullptr,
      .default_entry_symbol = nacl ? "_start" : "__start",
      .hash_word_bits = 32,
  };
}

template <int size, bool big, bool nacl>
constexpr Target_description mips_record = make_mips_description<size, big, nacl>();

[[noreturn]] void fail(const char* function) {
  report_internal_error(__FILE__, __LINE__, function);
}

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
bool is_compressed_code(const Global_symbol* g) {
  const unsigned other = g->st_other();
  return (other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80;
}

// Jumps and branches, which a PIC entry stub may stand in for; a MIPS16
// jump only when its target is not MIPS16 code.
bool is_call_or_branch_reloc(unsigned type, bool target_mips16) {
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
bool is_mips16_fn_stub_name(const std::string& n) { return n.starts_with(".mips16.fn"); }
bool is_mips16_call_stub_name(const std::string& n) { return n.starts_with(".mips16.call."); }
bool is_mips16_call_fp_stub_name(const std::string& n) {
  return n.starts_with(".mips16.call.fp.");
}
bool is_mips16_stub_name(const std::string& n) {
  return is_mips16_fn_stub_name(n) || is_mips16_call_stub_name(n);
}

// A symbol's address as code uses it: a MIPS16 or microMIPS function's
// has the mode bit (the low bit) set.
uint64_t code_address(const Global_symbol* g) {
  uint64_t v = symbol_output_value(g);
  return v != 0 && !g->is_from_dynobj() && is_compressed_code(g) ? v | 1 : v;
}

unsigned plain_type(unsigned type) {
  if (type < elf::R_MIPS16_26) return type;
  for (const auto& [form, plain] : compressed_forms)
    if (form == type) return plain;
  return type;
}

const Mips_reloc_row* find_row(uint32_t type) {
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
unsigned addend_field_size(unsigned type, bool* known) {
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

const char* reloc_name(unsigned type) {
  const char* name = elf::find_reloc_name(elf::mips_reloc_names, type);
  return name != nullptr ? name : "unknown relocation";
}

// The partner a high part pairs with.
uint32_t low_partner(uint32_t type) {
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
uint32_t mips16_field(uint32_t raw, bool jump) {
  if (jump) return (((raw >> 16) & 0x1f) << 21) | (((raw >> 21) & 0x1f) << 16) | (raw & 0xffff);
  return (((raw >> 16) & 0x1f) << 11) | (((raw >> 21) & 0x3f) << 5) | (raw & 0x1f);
}

uint32_t mips16_with_field(uint32_t raw, bool jump, uint32_t field) {
  if (jump)
    return (raw & ~0x3ffffffu) | (((field >> 21) & 0x1f) << 16) | (((field >> 16) & 0x1f) << 21) |
           (field & 0xffff);
  return (raw & ~((0x1fu << 16) | (0x3fu << 21) | 0x1fu)) | (((field >> 11) & 0x1f) << 16) |
         (((field >> 5) & 0x3f) << 21) | (field & 0x1f);
}

uint32_t field_mask(unsigned bits) {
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
[[gnu::always_inline]] inline void prefetch_record_symbol(const unsigned char* relocs,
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
[[gnu::always_inline]] inline O32_record read_o32_record(const unsigned char* relocs, size_t count,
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
bool is_gp_setup_chain(const unsigned types[3]) {
  return types[0] == elf::R_MIPS_GPREL16 && types[1] == elf::R_MIPS_SUB &&
         (types[2] == elf::R_MIPS_HI16 || types[2] == elf::R_MIPS_LO16);
}

// The chain of a gp-relative doubleword (a 64-bit jump table's entry):
// gp-relative, then the doubleword that holds it.
bool is_gp_word_chain(const unsigned types[3]) {
  return types[0] == elf::R_MIPS_GPREL32 && types[1] == elf::R_MIPS_64 &&
         types[2] == elf::R_MIPS_NONE;
}

// A single type or one of the chains the back end applies.
bool is_known_chain(const unsigned types[3]) {
  return types[1] == elf::R_MIPS_NONE || is_gp_setup_chain(types) || is_gp_word_chain(types);
}

int64_t sign_extend(uint64_t v, unsigned bits) {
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

// ---------------------------------------------------------------- GOT

// What the code of a link asks of its GOT: entries for symbols and the
// pages that GOT16 against a local symbol, GOT_PAGE and GOT_OFST reach,
// and TLS entries.  The link's requests, each object's own, and each GOT
// of a split GOT are one of these.
// Numbers of global symbols, looked up by the symbol: an open-addressed
// table of the symbols' addresses, kept at most three quarters full (the
// link's GOT requests name each symbol once per object).
class Symbol_numbers {
 public:
  // The symbol's number and false, or true once `next` is its number.
  std::pair<unsigned, bool> try_emplace(const Global_symbol* g, unsigned next) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    Slot& s = find(g);
    if (s.symbol != nullptr) return {s.number, false};
    s = Slot{g, next};
    ++count_;
    return {next, true};
  }
  // Starts loading the place of a symbol looked up soon.
  void prefetch(const Global_symbol* g) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(g)]);
  }

 private:
  struct Slot {
    const Global_symbol* symbol = nullptr;
    unsigned number = 0;
  };
  size_t home(const Global_symbol* g) const {
    return static_cast<size_t>(
        (uint64_t{reinterpret_cast<uintptr_t>(g)} * 0x9e3779b97f4a7c15ull) >> (64 - bits_));
  }
  Slot& find(const Global_symbol* g) {
    const size_t mask = slots_.size() - 1;
    size_t h = home(g);
    while (slots_[h].symbol != nullptr && slots_[h].symbol != g) h = (h + 1) & mask;
    return slots_[h];
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, Slot{});
    for (const Slot& s : old)
      if (s.symbol != nullptr) find(s.symbol) = s;
  }
  std::vector<Slot> slots_;
  unsigned bits_ = 0;
  size_t count_ = 0;
};

struct Mips_got_partition {
  struct Local_request {
    Relobj* object;
    unsigned index;
  };
  struct Page_request {
    Relobj* object;       // a section of an object, or
    unsigned shndx;
    Global_symbol* gsym;  // a global symbol's value, or (neither)
    uint64_t section_size;
    uint64_t page = 0;    // one page of an absolute value
  };
  std::vector<Local_request> locals;
  std::set<std::pair<const Relobj*, unsigned>> local_set;
  std::vector<Global_symbol*> global_symbols;
  // Each global symbol's place in `global_symbols` (the link's requests; a GOT of
  // a split GOT keeps its symbols apart by their numbers instead).
  Symbol_numbers global_index;
  std::vector<Page_request> pages;
  // TLS entries: a module/offset pair (general dynamic), the link's module
  // pair (local dynamic), or a thread-pointer offset (initial exec).
  enum Tls_kind : uint8_t { TLS_GD = 2, TLS_IE = 1, TLS_LDM = 3 };
  struct Tls_request {
    Tls_kind tls_kind;
    Relobj* object;  // with index, for a local symbol
    unsigned index;
    Global_symbol* gsym;
  };
  std::vector<Tls_request> tls;
  std::set<std::tuple<int, const void*, unsigned>> tls_set;
  // Words of the TLS entries: two for a pair, one for an offset.
  unsigned tls_word_count = 0;
  static const void* tls_key(Tls_kind kind, const Relobj* object, unsigned* index,
                             const Global_symbol* gsym) {
    if (kind == TLS_LDM) {
      *index = 0;
      return nullptr;
    }
    if (gsym == nullptr) return object;
    *index = ~0u;
    return gsym;
  }
  bool has_tls(Tls_kind kind, const Relobj* object, unsigned index,
               const Global_symbol* gsym) const {
    const void* key = tls_key(kind, object, &index, gsym);
    return tls_set.count({kind, key, index}) != 0;
  }
  void add_tls(Tls_kind kind, Relobj* object, unsigned index, Global_symbol* gsym) {
    unsigned key_index = index;
    const void* key = tls_key(kind, object, &key_index, gsym);
    if (tls_set.insert({kind, key, key_index}).second) {
      tls.push_back({kind, object, index, gsym});
      tls_word_count += kind == TLS_IE ? 1 : 2;
    }
  }
  // The module pair's offset in .got, and the TLS entries of global
  // symbols in a later GOT of a split GOT (the first GOT's are the
  // symbols' own GOT offsets, under the kind as entry type).
  unsigned tls_ldm_offset = ~0u;
  std::map<std::pair<int, const Global_symbol*>, unsigned> tls_offsets;
  std::set<std::pair<const void*, unsigned>> page_set;
  unsigned page_count = 0;
  unsigned first_page_offset = 0;
  // Its place in .got (a split GOT's partitions follow one another), and
  // the page entries given out, all at once on first use.
  unsigned partition_index = 0;
  unsigned partition_offset = 0;
  std::map<uint64_t, unsigned> page_offsets;
  // A later GOT's words for global symbols (the first GOT's are the
  // symbols' own GOT offsets), by place in `global_symbols`: kept per GOT, so no
  // count of GOTs runs out of entry types.  The numbers of the symbols
  // (their places in the link's requests), and a map of the words made
  // only when a symbol is looked up by itself.
  std::vector<unsigned> global_offset_at;
  std::vector<unsigned> global_ids;
  std::unordered_map<const Global_symbol*, unsigned> global_offsets;
  std::once_flag offsets_mapped;
  std::once_flag pages_assigned;
  bool pages_overflowed = false;

  // Words of the GOT these requests make, the two reserved ones included.
  uint64_t word_count() const {
    return 2 + locals.size() + page_count + global_symbols.size() + tls_word_count;
  }
  // Takes in another set of requests (an object's), its global symbols
  // too unless the caller took them.
  void merge(const Mips_got_partition& other, bool with_globals = true) {
    for (const Local_request& r : other.locals) add_local_entry(r.object, r.index);
    for (const Page_request& r : other.pages) {
      if (r.gsym != nullptr)
        add_symbol_pages(r.gsym);
      else if (r.object == nullptr)
        add_value_pages(r.page);
      else
        add_section_pages(r.object, r.shndx, r.section_size);
    }
    if (with_globals)
      for (Global_symbol* g : other.global_symbols) add_global_entry(g);
    for (const Tls_request& r : other.tls) add_tls(r.tls_kind, r.object, r.index, r.gsym);
  }

  void add_local_entry(Relobj* object, unsigned index) {
    if (local_set.insert({object, index}).second) locals.push_back({object, index});
  }
  void add_global_entry(Global_symbol* gsym) {
    if (global_index.try_emplace(gsym, static_cast<unsigned>(global_symbols.size())).second)
      global_symbols.push_back(gsym);
  }
  // An object's own requests, one per symbol index: a symbol named again
  // by another index is dropped once, when the GOT is split
  // (Mips_output_data_got::merge_gots).
  void add_global_entry_unchecked(Global_symbol* gsym, unsigned r_sym) {
    if (r_sym >= named.size()) named.resize(std::max<size_t>(r_sym + 1, named.size() * 2));
    if (named[r_sym]) return;
    named[r_sym] = true;
    global_symbols.push_back(gsym);
    global_rsyms.push_back(r_sym);
  }
  std::vector<bool> named;
  // The symbol indexes the object's own global requests name, for the
  // table its relocation reads (Mips_output_data_got::global_table), and
  // once the GOT is split the place in `global_symbols` of each one's symbol.
  // Then `global_ids` holds the place of each symbol in its GOT.
  std::vector<unsigned> global_rsyms;
  std::vector<unsigned> rsym_slots;
  // A section spans its size's pages and one more for the rounding of
  // its ends; a symbol's value with a small addend spans at most two.
  void add_section_pages(Relobj* object, unsigned shndx, uint64_t section_size) {
    if (!page_set.insert({object, shndx}).second) return;
    pages.push_back({object, shndx, nullptr, section_size});
    page_count += static_cast<unsigned>(section_size / 0x10000) + 2;
  }
  void add_symbol_pages(Global_symbol* gsym) {
    if (!page_set.insert({gsym, ~0u}).second) return;
    pages.push_back({nullptr, 0, gsym, 0});
    page_count += 2;
  }
  void add_value_pages(uint64_t page) {
    if (!value_page_set.insert(page).second) return;
    pages.push_back({nullptr, 0, nullptr, 0, page});
    page_count += 1;
  }
  std::set<uint64_t> value_page_set;
};

// A page address: the value rounded to the nearest 64 KiB boundary that
// a signed 16-bit offset reaches it from.
uint64_t got_page(uint64_t value, bool wide) {
  uint64_t page = (value + 0x8000) & ~uint64_t{0xffff};
  return wide ? page : page & 0xffffffffu;
}

}  // namespace

// .rel.dyn of a MIPS output.  The 64-bit record keeps the symbol in its
// own word and the types in the last bytes (the first type last), so the
// records are written here rather than by the generic writer; R_MIPS_REL32
// of a 64-bit output is followed by R_MIPS_64 as its second type.
template <int size, bool big>
class Mips_output_data_reloc : public Output_data_reloc_generic {
 public:
  static constexpr unsigned rec_size = size == 32 ? 8 : 16;

  // .rel.dyn begins with an R_MIPS_NONE record; .rel.plt does not.
  explicit Mips_output_data_reloc(bool leading_none) : Output_data_reloc_generic(size, false) {
    if (leading_none) records_.push_back(Record{});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
  }

  // A relocation at `offset` in `od` against a symbol (null: none).
  void add(Global_symbol* gsym, unsigned type, Output_data* od, uint64_t offset) {
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(Record{gsym, nullptr, type, od, offset});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
    od->set_has_dynamic_relocations();
  }
  void add_for_section(Output_section* os, unsigned type, Output_data* od, uint64_t offset) {
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(Record{nullptr, os, type, od, offset});
    set_current_data_size(uint64_t{records_.size()} * rec_size);
    od->set_has_dynamic_relocations();
  }

  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, uint64_t address,
                          uint64_t) override {
    add(g, type, od, address);
  }
  void add_global_generic(Global_symbol* g, unsigned type, Output_data* od, Relobj* o,
                          unsigned shndx, uint64_t address, uint64_t) override {
    add(g, type, od, o->output_section_offset(shndx) + address);
  }
  void add_local_generic(Relobj*, unsigned, unsigned, Output_data*, uint64_t,
                         uint64_t) override {
    fail("add_local_generic");
  }
  void add_local_generic(Relobj*, unsigned, unsigned, Output_data*, unsigned, uint64_t,
                         uint64_t) override {
    fail("add_local_generic");
  }
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od,
                                  uint64_t address, uint64_t) override {
    add_for_section(os, type, od, address);
  }
  void add_output_section_generic(Output_section* os, unsigned type, Output_data* od, Relobj* o,
                                  unsigned shndx, uint64_t address, uint64_t) override {
    add_for_section(os, type, od, o->output_section_offset(shndx) + address);
  }
  unsigned reloc_count() const override { return static_cast<unsigned>(records_.size()); }
  bool is_rela() const override { return false; }
  unsigned entry_size() const override { return rec_size; }

 protected:
  void do_adjust_output_section(Output_section* os) override {
    os->record_entsize(rec_size);
    if (!parameters->doing_static_link()) os->set_should_link_to_dynsym();
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** dynamic relocs"));
  }
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    if (uint64_t{records_.size()} * rec_size != data_size()) fail("do_write");
    unsigned char* view = of->get_output_view(offset(), data_size());
    for (size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      unsigned char* p = view + i * rec_size;
      uint64_t where = r.od != nullptr ? r.od->address() + r.offset : 0;
      unsigned sym = r.gsym != nullptr ? r.gsym->dynsym_index()
                     : r.os != nullptr ? r.os->dynsym_index()
                                       : 0;
      if constexpr (size == 32) {
        E::w32(p, static_cast<uint32_t>(where));
        E::w32(p + 4, (sym << 8) | (r.type & 0xff));
      } else {
        E::w64(p, where);
        E::w32(p + 8, sym);
        p[12] = 0;
        p[13] = 0;
        p[14] = r.type == elf::R_MIPS_REL32 ? elf::R_MIPS_64 : 0;
        p[15] = static_cast<unsigned char>(r.type);
      }
    }
  }

 private:
  struct Record {
    Global_symbol* gsym = nullptr;
    Output_section* os = nullptr;
    unsigned type = elf::R_MIPS_NONE;
    Output_data* od = nullptr;
    uint64_t offset = 0;
  };
  std::mutex lock_;
  std::vector<Record> records_;
};

// The PLT of calls from non-PIC code to functions of shared objects, and
// its words in .got.plt: two for the loader, then one per entry, which
// holds the PLT header's address until the loader binds the entry.  A
// 32-bit output also has compressed entries for MIPS16 or microMIPS
// callers (after the standard ones), and a microMIPS header when no entry
// is standard.
template <int size, bool big>
class Mips_output_data_plt : public Output_section_data_build {
 public:
  static constexpr unsigned word = size / 8;
  static constexpr unsigned standard_entry_size = 16;
  static constexpr unsigned no_position = ~0u;

  // The words in .got.plt.
  class Got_plt : public Output_section_data_build {
   public:
    explicit Got_plt(const Mips_output_data_plt* plt)
        : Output_section_data_build(word), plt_(plt) {}
    void grow(unsigned count) { set_current_data_size(uint64_t{count + 2} * word); }

   protected:
    void do_write(Output_image_file* of) override {
      unsigned char* view = of->get_output_view(offset(), data_size());
      uint64_t count = data_size() / word;
      // A microMIPS header is entered in its own mode.
      const uint64_t header = plt_->address() + (plt_->is_plt_header_compressed() ? 1 : 0);
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = i < 2 ? 0 : header;
        if constexpr (size == 32)
          elf::Endian<big>::w32(view + i * word, static_cast<uint32_t>(v));
        else
          elf::Endian<big>::w64(view + i * word, v);
      }
    }
    void do_print_to_mapfile(Map_file_writer* writer) const override {
      print_map_line(writer, _("** GOT PLT"));
    }

   private:
    const Mips_output_data_plt* plt_;
  };

  Mips_output_data_plt(Output_layout* layout)
      : Output_section_data_build(size == 32 ? 4 : 8), got_plt_(new Got_plt(this)),
        rel_plt_(new Mips_output_data_reloc<size, big>(false)) {
    got_plt_->grow(0);
    layout->place_output_section_data(".got.plt", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_WRITE, got_plt_, SO_DATA, false);
    layout->place_output_section_data(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, rel_plt_,
                                      SO_PLT_RELOCS, false);
    Output_section* os = layout->place_output_section_data(
        ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, this, SO_PLT, false);
    // .rel.plt applies to .got.plt on behalf of the PLT.
    if (Output_section* rel = rel_plt_->output_section()) rel->set_info_section(os);
  }

  // An entry for a call (or an address taken) by a relocation of r_type;
  // a MIPS16 or microMIPS jump asks for a compressed entry.
  void add_entry(Global_symbol* gsym, unsigned r_type) {
    auto [it, added] = index_.try_emplace(gsym, static_cast<unsigned>(plt_symbols_.size()));
    if (added) {
      gsym->set_plt_offset(static_cast<unsigned>(plt_symbols_.size() + 2) * standard_entry_size);
      rel_plt_->add(gsym, elf::R_MIPS_JUMP_SLOT, got_plt_, (plt_symbols_.size() + 2) * word);
      plt_symbols_.push_back(Entry{gsym});
      got_plt_->grow(static_cast<unsigned>(plt_symbols_.size()));
    }
    Entry& e = plt_symbols_[it->second];
    if (r_type == elf::R_MIPS_26) e.wants_standard_plt_entry = true;
    if (r_type == elf::R_MIPS16_26 || r_type == elf::R_MICROMIPS_26_S1)
      e.wants_compressed_plt_entry = true;
  }

  // Decides each entry's forms and places them, from the output's flags:
  // once, when the scan is over.  standard_only(symbol) forces the
  // standard form.
  template <typename Standard_only>
  void assign_plt_positions(uint32_t output_flags, Standard_only standard_only) {
    output_flags_ = output_flags;
    const bool micromips = (output_flags & elf::EF_MIPS_MICROMIPS) != 0;
    const bool n32 = (output_flags & elf::EF_MIPS_ABI2) != 0;
    const unsigned compressed_entry = micromips ? 12 : 16;
    for (Entry& e : plt_symbols_) {
      if (size == 64 || n32 || standard_only(e.gsym)) {
        e.wants_standard_plt_entry = true;
        e.wants_compressed_plt_entry = false;
      } else if (!e.wants_standard_plt_entry && !e.wants_compressed_plt_entry) {
        (micromips ? e.wants_compressed_plt_entry : e.wants_standard_plt_entry) = true;
      }
      if (e.wants_standard_plt_entry) {
        e.standard_plt_offset = standard_entries_size_;
        standard_entries_size_ += standard_entry_size;
      }
      if (e.wants_compressed_plt_entry) {
        e.compressed_plt_offset = compressed_entries_size_;
        compressed_entries_size_ += compressed_entry;
      }
    }
    header_compressed_ = size == 32 && !n32 && micromips && standard_entries_size_ == 0;
    plt_header_size_ = plt_symbols_.empty() ? 0 : header_compressed_ ? 24 : 32;
    set_current_data_size(plt_header_size_ + standard_entries_size_ + compressed_entries_size_);
  }

  bool is_plt_header_compressed() const { return header_compressed_; }
  bool has_compressed_entry(const Global_symbol* gsym) const {
    return entry(gsym).compressed_plt_offset != no_position;
  }
  // The standard entry's address, else the compressed one's (odd: the
  // entry is entered in its own mode).
  uint64_t entry_address(const Global_symbol* gsym) const {
    const Entry& e = entry(gsym);
    return e.standard_plt_offset != no_position
               ? address() + plt_header_size_ + e.standard_plt_offset
               : comp_entry_address(gsym);
  }
  uint64_t comp_entry_address(const Global_symbol* gsym) const {
    const Entry& e = entry(gsym);
    if (e.compressed_plt_offset == no_position) fail("comp_entry_address");
    return address() + plt_header_size_ + standard_entries_size_ + e.compressed_plt_offset + 1;
  }
  Got_plt* got_plt() const { return got_plt_; }
  Mips_output_data_reloc<size, big>* rel_plt() const { return rel_plt_; }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    auto hi = [](uint64_t v) { return static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff); };
    auto lo = [](uint64_t v) { return static_cast<uint32_t>(v & 0xffff); };
    auto halves = [&](unsigned char* p, std::initializer_list<uint32_t> hs) {
      for (uint32_t h : hs) {
        E::w16(p, static_cast<uint16_t>(h));
        p += 2;
      }
    };
    const uint64_t base = got_plt_->address();
    // The header and the entries reach .got.plt with a high/low pair.
    if (size == 64 && static_cast<int64_t>(static_cast<int32_t>(base)) != static_cast<int64_t>(base))
      fail("do_write");
    const bool n32 = (output_flags_ & elf::EF_MIPS_ABI2) != 0;
    const uint32_t arch = output_flags_ & elf::EF_MIPS_ARCH;
    // Release 6 has no plain jr: jalr $0.
    const bool r6 = arch == 0x90000000u || arch == 0xa0000000u;
    // The reach of ADDIUPC from an entry (or the header) to its slot.
    auto addiupc_distance = [&](uint64_t slot, uint64_t at, int64_t* d) {
      if ((slot & 3) != 0) fail("do_write");
      *d = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(slot - (at & ~uint64_t{3}))));
      if (*d > 0xffffff || *d < -0x1000000) {
        link_error(_(".got.plt offset of %ld from .plt beyond the range of ADDIUPC"),
                   static_cast<long>(*d));
        return false;
      }
      return true;
    };
    if (plt_symbols_.empty()) return;
    // The header passes the entry's index (from $24) and the caller's
    // return address ($15) to the loader's resolver.
    if (header_compressed_) {
      int64_t d;
      if (!addiupc_distance(base, address(), &d)) return;
      halves(view, {0x7980 | static_cast<uint32_t>((d >> 18) & 0x7f),
                    static_cast<uint32_t>((d >> 2) & 0xffff),  // addiupc $3, .got.plt
                    0xff23, 0x0000,                            // lw      $25, 0($3)
                    0x0535,                                    // subu    $2, $2, $3
                    0x2525,                                    // srl     $2, $2, 2
                    0x3302, 0xfffe,                            // addiu   $24, $2, -2
                    0x0dff,                                    // move    $15, $31
                    0x45f9,                                    // jalrs   $25
                    0x0f83,                                    // move    $28, $3
                    0x0c00});                                  // nop
    } else {
      // o32 keeps the base in $28, n32 and n64 in $14.
      const bool o32 = size == 32 && !n32;
      const uint32_t header[8] = {
          (o32 ? 0x3c1c0000u : 0x3c0e0000u) | hi(base),  // lui   base, %hi(.got.plt)
          (o32 ? 0x8f990000u : size == 32 ? 0x8dd90000u : 0xddd90000u) |
              lo(base),                                  // l[wd] $25, %lo(.got.plt)(base)
          (o32 ? 0x279c0000u : 0x25ce0000u) | lo(base),  // addiu base, base, %lo(.got.plt)
          o32 ? 0x031cc023u : 0x030ec023u,               // subu  $24, $24, base
          0x03e07825,                                    // move  $15, $31
          size == 32 ? 0x0018c082u : 0x0018c0c2u,        // srl   $24, $24, log2(word)
          0x0320f809,                                    // jalr  $25
          0x2718fffe,                                    // addiu $24, $24, -2
      };
      for (unsigned i = 0; i < 8; ++i) E::w32(view + 4 * i, header[i]);
    }
    for (size_t n = 0; n < plt_symbols_.size(); ++n) {
      const Entry& e = plt_symbols_[n];
      const uint64_t slot = base + (n + 2) * word;
      if (e.standard_plt_offset != no_position) {
        unsigned char* p = view + plt_header_size_ + e.standard_plt_offset;
        E::w32(p, 0x3c0f0000 | hi(slot));                                        // lui $15
        E::w32(p + 4, (size == 32 ? 0x8df90000u : 0xddf90000u) | lo(slot));      // l[wd] $25
        E::w32(p + 8, r6 ? 0x03200009u : 0x03200008u);                           // jr $25
        E::w32(p + 12, 0x25f80000 | lo(slot));                                   // addiu $24
      }
      if (e.compressed_plt_offset == no_position) continue;
      const uint64_t at = plt_header_size_ + standard_entries_size_ + e.compressed_plt_offset;
      unsigned char* p = view + at;
      if ((output_flags_ & elf::EF_MIPS_MICROMIPS) == 0) {
        // MIPS16: the slot's address is the entry's last word.
        halves(p, {0xb303,    // lw   $3, 12($pc)
                   0x651b,    // move $24, $3
                   0x9b60,    // lw   $3, 0($3)
                   0xeb00,    // jr   $3
                   0x653b,    // move $25, $3
                   0x6500});  // nop
        E::w32(p + 12, static_cast<uint32_t>(slot));
      } else {
        int64_t d;
        if (!addiupc_distance(slot, address() + at, &d)) return;
        halves(p, {0x7900 | static_cast<uint32_t>((d >> 18) & 0x7f),
                   static_cast<uint32_t>((d >> 2) & 0xffff),  // addiupc $2, slot
                   0xff22, 0x0000,                            // lw      $25, 0($2)
                   0x4599,                                    // jr      $25
                   0x0f02});                                  // move    $24, $2
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** PLT"));
  }

 private:
  struct Entry {
    Global_symbol* gsym;
    bool wants_standard_plt_entry = false, wants_compressed_plt_entry = false;
    unsigned standard_plt_offset = no_position, compressed_plt_offset = no_position;
  };
  const Entry& entry(const Global_symbol* gsym) const {
    auto it = index_.find(gsym);
    if (it == index_.end()) fail("plt entry");
    return plt_symbols_[it->second];
  }

  Got_plt* got_plt_;
  Mips_output_data_reloc<size, big>* rel_plt_;
  std::vector<Entry> plt_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  uint32_t output_flags_ = 0;
  unsigned standard_entries_size_ = 0, compressed_entries_size_ = 0, plt_header_size_ = 0;
  bool header_compressed_ = false;
};

// Lazy-binding stubs of functions of shared objects that the code only
// calls through the GOT: the symbol's GOT entry and .dynsym value start at
// its stub, which hands the symbol's .dynsym index to the loader's
// resolver (the GOT's first word).  With more than 65536 dynamic symbols
// the index takes two instructions and a stub is 20 bytes, else 16; the
// section is sized for the larger stubs before the count is known, and the
// smaller ones leave zero bytes at its end.
template <int size, bool big>
class Mips_output_data_mips_stubs : public Output_section_data_build {
 public:
  static constexpr unsigned small_stub_size = 16;
  static constexpr unsigned large_stub_size = 20;

  Mips_output_data_mips_stubs() : Output_section_data_build(4) {}
  void add_lazy_stub(Global_symbol* gsym) {
    index_[gsym] = static_cast<unsigned>(lazy_symbols_.size());
    lazy_symbols_.push_back(gsym);
    set_current_data_size(uint64_t{lazy_symbols_.size()} * large_stub_size);
  }
  bool in_lazy_stubs(const Global_symbol* gsym) const { return index_.count(gsym) != 0; }
  // The number of dynamic symbols, once .dynsym is numbered.
  void set_dynsym_count(unsigned count) { dynsym_count_ = count; }
  uint64_t stub_address(const Global_symbol* gsym) const {
    return address() + uint64_t{index_.at(gsym)} * stub_size();
  }
  const std::vector<Global_symbol*>& lazy_symbols() const { return lazy_symbols_; }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    const bool large = stub_size() == large_stub_size;
    const uint32_t load = size == 32 ? 0x8f998010 : 0xdf998010;  // l[wd] $25, -0x7ff0($28)
    unsigned char* p = view;
    for (const Global_symbol* g : lazy_symbols_) {
      const unsigned index = g->dynsym_index();
      if (index == 0 || index == ~0u) fail("do_write");
      uint32_t words[5] = {load, 0x03e07825};  // or $15, $31, $0
      unsigned count;
      if (large) {
        words[2] = 0x3c180000 | ((index >> 16) & 0x7fff);  // lui  $24, index >> 16
        words[3] = 0x0320f809;                             // jalr $25
        words[4] = 0x37180000 | (index & 0xffff);          // ori  $24, $24, index & 0xffff
        count = 5;
      } else {
        words[2] = 0x0320f809;  // jalr $25
        // [d]addiu $24, $0, index while it is positive as 16 bits, else ori.
        words[3] = index < 0x8000 ? (size == 32 ? 0x24180000 : 0x64180000) | index
                                  : 0x34180000 | index;
        count = 4;
      }
      for (unsigned w = 0; w < count; ++w, p += 4) E::w32(p, words[w]);
    }
    if (static_cast<uint64_t>(p - view) > data_size()) fail("do_write");
    std::memset(p, 0, data_size() - static_cast<uint64_t>(p - view));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _("** lazy-binding stubs"));
  }

 private:
  unsigned stub_size() const {
    if (dynsym_count_ == ~0u) fail("stub_size");
    return dynsym_count_ > 0x10000 ? large_stub_size : small_stub_size;
  }
  std::vector<Global_symbol*> lazy_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  unsigned dynsym_count_ = ~0u;
};

// PIC entry stubs: non-PIC code jumps and branches to a PIC function of
// this link through a stub that puts the function's address in $25, where
// PIC code expects its own address, and jumps to it.  A microMIPS
// function's stub is microMIPS code; every other stub is standard code.
template <int size, bool big>
class Mips_output_data_la25_stub : public Output_section_data_build {
 public:
  static constexpr unsigned stub_size = 16;
  static constexpr uint64_t no_stub = ~uint64_t{0};

  Mips_output_data_la25_stub() : Output_section_data_build(size == 32 ? 4 : 8) {}
  // Gives the symbol the next stub; false when it has one already.
  bool add_pic_stub(Global_symbol* gsym) {
    if (!index_.try_emplace(gsym, static_cast<unsigned>(pic_stub_symbols_.size())).second)
      return false;
    pic_stub_symbols_.push_back(gsym);
    set_current_data_size(uint64_t{pic_stub_symbols_.size()} * stub_size);
    return true;
  }
  // The symbol's stub offset, or no_stub.
  uint64_t la25_offset(const Global_symbol* gsym) const {
    auto it = index_.find(gsym);
    return it == index_.end() ? no_stub : uint64_t{it->second} * stub_size;
  }
  size_t count() const { return pic_stub_symbols_.size(); }
  // Where a stub jumps: the function, or the function stub standard code
  // takes for a MIPS16 function.
  void set_jump_target(std::function<uint64_t(const Global_symbol*)> target) {
    jump_target_ = std::move(target);
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    if (data_size() != uint64_t{pic_stub_symbols_.size()} * stub_size) fail("do_write");
    unsigned char* p = view;
    for (const Global_symbol* g : pic_stub_symbols_) {
      const uint32_t v = static_cast<uint32_t>(jump_target_ ? jump_target_(g)
                                                            : symbol_output_value(g));
      if ((g->st_other() & 0xc0) == elf::STO_MICROMIPS) {
        const uint32_t w = v | 1;
        const uint16_t halves[8] = {
            0x41b9, static_cast<uint16_t>((w + 0x8000) >> 16),        // lui $25, %hi(w)
            static_cast<uint16_t>(0xd400 | ((w >> 17) & 0x3ff)),
            static_cast<uint16_t>(w >> 1),                            // j w
            0x3339, static_cast<uint16_t>(w),                         // addiu $25, $25, %lo(w)
            0x0000, 0x0000};                                          // nop
        for (uint16_t h : halves) {
          E::w16(p, h);
          p += 2;
        }
      } else {
        const uint32_t words[4] = {
            0x3c190000 | (((v + 0x8000) >> 16) & 0xffff),  // lui $25, %hi(v)
            0x08000000 | ((v >> 2) & 0x03ffffff),          // j v
            0x27390000 | (v & 0xffff),                     // addiu $25, $25, %lo(v)
            0x00000000};                                   // nop
        for (uint32_t w : words) {
          E::w32(p, w);
          p += 4;
        }
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".LA25.stubs"));
  }

 private:
  std::vector<Global_symbol*> pic_stub_symbols_;
  std::unordered_map<const Global_symbol*, unsigned> index_;
  std::function<uint64_t(const Global_symbol*)> jump_target_;
};

template <int size, bool big>
class Mips_output_data_got : public Output_data_got<size, big> {
 public:
  using Base = Output_data_got<size, big>;
  static constexpr uint64_t top_bit = uint64_t{1} << (size - 1);

  // The words one gp reaches: a signed 16-bit offset from gp, which sits
  // 0x7ff0 past a GOT's start.
  static constexpr uint64_t reach_words = 0xfff0 / Base::word;

  // Every request of the link, and each object's own.
  Mips_got_partition& master_part() { return master_part_; }
  Mips_got_partition& requests_of(Relobj* object) {
    // The scan takes one object at a time.
    if (object == last_object_) return *last_requests_;
    std::unique_ptr<Mips_got_partition>& r = object_requests_[object];
    if (r == nullptr) {
      r = std::make_unique<Mips_got_partition>();
      object_order_.push_back(object);
    }
    last_object_ = object;
    last_requests_ = r.get();
    return *r;
  }

  // One GOT serves the link when its requests fit in gp's reach; else
  // the objects are spread over GOTs in input order, each filled as far
  // as its reach allows.  Returns the number of GOTs.
  unsigned merge_gots() {
    // The link's requests: the objects' own, in input order.  One lookup
    // of each of an object's global symbols numbers it in the link's
    // requests; by that number, a table says which object last named it
    // (which drops the object's repeats) and where in the object's list.
    std::vector<unsigned> last_object, slot;
    unsigned number = 0;
    for (Relobj* object : object_order_) {
      Mips_got_partition& own = *object_requests_[object];
      ++number;
      unsigned kept = 0;
      own.rsym_slots.resize(own.global_symbols.size());
      own.global_ids.resize(own.global_symbols.size());
      for (size_t r = 0; r < own.global_symbols.size(); ++r) {
        if (r + symbol_prefetch_distance < own.global_symbols.size())
          master_part_.global_index.prefetch(own.global_symbols[r + symbol_prefetch_distance]);
        Global_symbol* g = own.global_symbols[r];
        const auto [id, fresh] = master_part_.global_index.try_emplace(
            g, static_cast<unsigned>(master_part_.global_symbols.size()));
        if (fresh) master_part_.global_symbols.push_back(g);
        if (id >= last_object.size()) {
          last_object.resize(std::max<size_t>(id + 1, master_part_.global_symbols.size() * 2), 0);
          slot.resize(last_object.size());
        }
        if (last_object[id] != number) {
          last_object[id] = number;
          slot[id] = kept;
          own.global_symbols[kept] = g;
          own.global_ids[kept++] = id;
        }
        own.rsym_slots[r] = slot[id];
      }
      own.global_symbols.resize(kept);
      own.global_ids.resize(kept);
      master_part_.merge(own, false);
    }
    if (master_part_.word_count() <= reach_words) {
      partitions_.push_back(&master_part_);
      return 1;
    }
    // Takes an object's requests into a GOT when the GOT then still fits
    // in gp's reach.  The TLS entries of the first GOT follow the whole
    // global area, which holds every global symbol of the link that needs
    // a word there.  The global symbols are taken first and given back
    // when the object does not fit.  By its number, a table says which GOT
    // took each symbol last and where: only the last GOT still grows.
    std::vector<unsigned> taken_by(master_part_.global_symbols.size(), ~0u),
        place(master_part_.global_symbols.size());
    auto try_merge = [this, &taken_by, &place](Mips_got_partition* part,
                                               Mips_got_partition& own, bool force) {
      const size_t before = part->global_symbols.size();
      for (size_t k = 0; k < own.global_symbols.size(); ++k) {
        const unsigned id = own.global_ids[k];
        if (taken_by[id] == part->partition_index) continue;
        taken_by[id] = part->partition_index;
        place[id] = static_cast<unsigned>(part->global_symbols.size());
        part->global_symbols.push_back(own.global_symbols[k]);
        part->global_ids.push_back(id);
      }
      uint64_t tls = part->tls_word_count;
      for (const Mips_got_partition::Tls_request& r : own.tls)
        if (!part->has_tls(r.tls_kind, r.object, r.index, r.gsym))
          tls += r.tls_kind == Mips_got_partition::TLS_IE ? 1 : 2;
      uint64_t globals = part->global_symbols.size();
      if (part->partition_index == 0 && tls != 0)
        globals = std::max<uint64_t>(globals, master_part_.global_symbols.size());
      const uint64_t words = 2 + part->locals.size() + own.locals.size() +
                             part->page_count + own.page_count + globals + tls;
      if (words > reach_words && !force) {
        for (size_t i = before; i < part->global_symbols.size(); ++i)
          taken_by[part->global_ids[i]] = ~0u;
        part->global_symbols.resize(before);
        part->global_ids.resize(before);
        return false;
      }
      // The object's symbols by their places in this GOT.
      for (unsigned& id : own.global_ids) id = place[id];
      part->merge(own, false);
      return words <= reach_words;
    };
    auto new_partition = [this] {
      owned_.push_back(std::make_unique<Mips_got_partition>());
      Mips_got_partition* part = owned_.back().get();
      part->partition_index = static_cast<unsigned>(partitions_.size());
      partitions_.push_back(part);
      return part;
    };
    Mips_got_partition* current = nullptr;
    for (Relobj* object : object_order_) {
      Mips_got_partition& own = *object_requests_[object];
      // An object the first GOT cannot take (with TLS, when the global
      // area alone fills it) leaves that GOT empty of requests.
      if (current == nullptr) current = new_partition();
      if (!try_merge(current, own, false)) {
        current = new_partition();
        if (!try_merge(current, own, true))
          link_error(_("%s: the object needs more GOT entries (%llu) than one GOT holds"),
                     object->name().c_str(), static_cast<unsigned long long>(own.word_count()));
      }
      object_partition_[object] = current->partition_index;
    }
    return static_cast<unsigned>(partitions_.size());
  }
  unsigned partition_count() const { return static_cast<unsigned>(partitions_.size()); }
  Mips_got_partition& partition_at(unsigned i) { return *partitions_.at(i); }
  // The GOT of an object: the first when one serves the link.
  unsigned partition_of(const Relobj* object) const {
    if (partitions_.size() <= 1) return 0;
    auto it = object_partition_.find(object);
    return it == object_partition_.end() ? 0 : it->second;
  }
  // For each object, its global symbols' words in its GOT, by symbol
  // index: relocation reads an array rather than a map.  The first GOT's
  // words are the symbols' own GOT offsets; a later GOT's are found by the
  // symbols' places in it.
  void build_global_tables() {
    for (Relobj* object : object_order_) {
      const Mips_got_partition& own = *object_requests_[object];
      const unsigned part = partition_of(object);
      Object_got& got = object_gots_[object];
      got.partition_index = part;
      got.partition_offset = partitions_.at(part)->partition_offset;
      if (own.global_rsyms.empty()) continue;
      unsigned top = *std::max_element(own.global_rsyms.begin(), own.global_rsyms.end());
      std::vector<unsigned>& table = got.table;
      table.assign(top + 1, ~0u);
      const std::vector<unsigned>& offsets = partitions_.at(part)->global_offset_at;
      for (size_t r = 0; r < own.global_rsyms.size(); ++r) {
        const unsigned r_sym = own.global_rsyms[r];
        if (table[r_sym] != ~0u) continue;  // a symbol the object names again
        const unsigned k = own.rsym_slots[r];
        if (part == 0) {
          const Global_symbol* g = own.global_symbols[k];
          table[r_sym] = g->has_got_offset(0) ? g->got_offset(0) : ~0u;
        } else {
          table[r_sym] = offsets.at(own.global_ids[k]);
        }
      }
    }
  }
  // The GOT an object's relocations use (its number and its start in
  // .got) and the object's table, null for none: one lookup per section.
  struct Object_got_view {
    unsigned partition_index;
    unsigned partition_offset;
    const std::vector<unsigned>* table;
  };
  Object_got_view object_got(const Relobj* object) const {
    auto it = object_gots_.find(object);
    if (it == object_gots_.end())
      return {0, partitions_.empty() ? 0 : partitions_[0]->partition_offset, nullptr};
    const Object_got& got = it->second;
    return {got.partition_index, got.partition_offset, got.table.empty() ? nullptr : &got.table};
  }
  // The offset of a global symbol's word in GOT i, ~0u for none.
  unsigned got_offset(unsigned i, const Global_symbol* g) const {
    if (i == 0) return g->has_got_offset(0) ? g->got_offset(0) : ~0u;
    Mips_got_partition& part = *partitions_.at(i);
    std::call_once(part.offsets_mapped, [&part] {
      part.global_offsets.reserve(part.global_symbols.size());
      for (size_t k = 0; k < part.global_symbols.size(); ++k)
        if (part.global_offset_at[k] != ~0u)
          part.global_offsets.emplace(part.global_symbols[k], part.global_offset_at[k]);
    });
    auto it = part.global_offsets.find(g);
    return it == part.global_offsets.end() ? ~0u : it->second;
  }

  // The reserved words, the local entries, the page entries and the
  // entries of global symbols that resolve within the output (whose
  // values the dynamic loader moves with the output, like the locals').
  template <typename Resolves_locally>
  void add_local_area_entries(Mips_got_partition& part, Resolves_locally resolves_locally) {
    part.partition_offset = this->add_constant(0);
    this->add_constant(top_bit);
    for (const Mips_got_partition::Local_request& r : part.locals)
      this->add_entry_for_local(r.object, r.index, 0);
    add_page_entries(part);
    if (part.partition_index != 0) part.global_offset_at.assign(part.global_symbols.size(), ~0u);
    for (size_t k = 0; k < part.global_symbols.size(); ++k) {
      Global_symbol* g = part.global_symbols[k];
      if (!resolves_locally(g)) continue;
      if (part.partition_index == 0) {
        this->add_entry_for_global(g, 0);
        continue;
      }
      part.global_offset_at[k] = this->add_got_entry(Got_entry(g, false));
    }
    if (part.partition_index == 0) local_entry_count_ = this->num_entries();
  }
  void add_page_entries(Mips_got_partition& part) {
    for (unsigned i = 0; i < part.page_count; ++i) {
      unsigned offset = this->add_constant(0);
      if (i == 0) part.first_page_offset = offset;
      else if (offset != part.first_page_offset + i * Base::word) fail("add_page_entries");
    }
  }
  // The global area, which the dynamic loader fills from the last
  // symbols of .dynsym: the first GOT's own symbols first (within its
  // reach), then every other symbol of the link that needs one.
  template <typename Resolves_locally>
  void add_global_area_entries(Resolves_locally resolves_locally) {
    for (Global_symbol* g : partitions_.at(0)->global_symbols)
      if (!resolves_locally(g) && this->add_entry_for_global(g, 0)) global_area_.insert(g);
    for (Global_symbol* g : master_part_.global_symbols)
      if (!resolves_locally(g) && this->add_entry_for_global(g, 0)) global_area_.insert(g);
  }
  // Words the GOT writes itself once the TLS segment is placed: a
  // symbol's offset in the TLS block, less a bias.
  struct Mips_got_fixup {
    unsigned offset;
    uint64_t bias;
    Relobj* object;
    unsigned index;
    Global_symbol* gsym;
  };
  void add_tls_fixup(const Mips_got_fixup& f) { static_fixups_.push_back(f); }
  // The offset of a TLS entry (a pair or an offset word) of a global
  // symbol in GOT i, ~0u for none.
  unsigned tls_offset(unsigned i, Mips_got_partition::Tls_kind kind,
                      const Global_symbol* g) const {
    if (i == 0) return g->has_got_offset(kind) ? g->got_offset(kind) : ~0u;
    const auto& offsets = partitions_.at(i)->tls_offsets;
    auto it = offsets.find({kind, g});
    return it == offsets.end() ? ~0u : it->second;
  }
  void set_tls_base(const Output_layout* layout) { layout_ = layout; }
  void set_lazy_stubs(const Mips_output_data_mips_stubs<size, big>* stubs) { lazy_stubs_ = stubs; }
  // The address of a MIPS16 function's function stub, 0 when it has none.
  void set_fn_stub_address(std::function<uint64_t(const Global_symbol*)> address) {
    fn_stub_address_ = std::move(address);
  }
  unsigned local_entry_count() const { return local_entry_count_; }
  bool in_global_area(const Global_symbol* g) const { return global_area_.count(g) != 0; }
  unsigned global_area_count() const { return static_cast<unsigned>(global_area_.size()); }

  // The GOT offset of the page entry of a page, or -1 when the link has
  // none for it.  Every page is given its entry at once, before the
  // first relocation or the write asks, from the addresses of the
  // sections and symbols the scan recorded; the result is the same
  // however relocation is spread over threads.
  int64_t get_got_page_offset(unsigned partition, uint64_t page) {
    Mips_got_partition& part = partition_at(partition);
    std::call_once(part.pages_assigned, [this, &part] { assign_page_entries(part); });
    auto it = part.page_offsets.find(page);
    return it == part.page_offsets.end() ? -1 : static_cast<int64_t>(it->second);
  }

 protected:
  void do_write(Output_image_file* of) override {
    Base::do_write(of);
    for (Mips_got_partition* part : partitions_)
      std::call_once(part->pages_assigned, [this, part] { assign_page_entries(*part); });
    unsigned char* view = of->get_output_view(this->offset(), this->data_size());
    // A MIPS16 or microMIPS function's words hold the address that jalr
    // enters its mode with, or that of its MIPS16 function stub.
    for (const Global_symbol* g : master_part_.global_symbols) {
      if (!g->is_defined() || g->is_from_dynobj() || !is_compressed_code(g)) continue;
      uint64_t address = fn_stub_address_ ? fn_stub_address_(g) : 0;
      if (address == 0) address = code_address(g);
      for (unsigned i = 0; i < partition_count(); ++i) {
        unsigned offset = got_offset(i, g);
        if (offset == ~0u) continue;
        if (offset + Base::word > this->data_size()) fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, address);
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(address));
      }
    }
    if (lazy_stubs_ != nullptr) {
      for (const Global_symbol* g : lazy_stubs_->lazy_symbols()) {
        unsigned offset = g->got_offset(0);
        if (offset + Base::word > this->data_size()) fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, lazy_stubs_->stub_address(g));
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(lazy_stubs_->stub_address(g)));
      }
    }
    for (const Mips_got_fixup& f : static_fixups_) {
      if (layout_ == nullptr || layout_->tls_segment() == nullptr) fail("tls_segment");
      uint64_t address;
      if (f.gsym != nullptr) {
        address = symbol_output_value(f.gsym);
      } else {
        auto* object = static_cast<Sized_relobj<size, big>*>(f.object);
        address = object->local_symbol(f.index).output_value(object, 0);
      }
      uint64_t v = address - f.bias;  // the value is the offset in the block
      if (f.offset + Base::word > this->data_size()) fail("write");
      if (size == 64)
        elf::Endian<big>::w64(view + f.offset, v);
      else
        elf::Endian<big>::w32(view + f.offset, static_cast<uint32_t>(v));
    }
    for (const Mips_got_partition* part : partitions_) {
      for (const auto& [page, offset] : part->page_offsets) {
        if (offset + Base::word > this->data_size()) fail("write");
        if (size == 64)
          elf::Endian<big>::w64(view + offset, page);
        else
          elf::Endian<big>::w32(view + offset, static_cast<uint32_t>(page));
      }
    }
  }

 private:
  static void add_page(Mips_got_partition& part, uint64_t page) {
    if (part.page_offsets.count(page) != 0) return;
    unsigned used = static_cast<unsigned>(part.page_offsets.size());
    if (used >= part.page_count) {
      part.pages_overflowed = true;
      return;
    }
    part.page_offsets[page] = part.first_page_offset + used * Base::word;
  }
  static void add_range(Mips_got_partition& part, uint64_t start, uint64_t length) {
    const bool wide = size == 64;
    for (uint64_t p = got_page(start, wide); p <= got_page(start + length, wide); p += 0x10000)
      add_page(part, p);
  }
  void assign_page_entries(Mips_got_partition& part) {
    for (const Mips_got_partition::Page_request& r : part.pages) {
      if (r.gsym != nullptr) {
        uint64_t v = symbol_output_value(r.gsym);
        add_range(part, v, 0);
        continue;
      }
      if (r.object == nullptr) {
        add_page(part, r.page);
        continue;
      }
      Output_section* os = r.object->output_section(r.shndx);
      if (os == nullptr) continue;
      uint64_t offset = r.object->output_section_offset(r.shndx);
      if (offset == invalid_address)  // merged contents: the whole output section
        add_range(part, os->address(), os->data_size());
      else
        add_range(part, os->address() + offset, r.object->do_section_size(r.shndx));
    }
    if (part.pages_overflowed)
      link_error(_("the GOT has too few page entries for the pages the code reaches"));
  }

  Mips_got_partition master_part_;
  std::unordered_map<const Relobj*, std::unique_ptr<Mips_got_partition>> object_requests_;
  std::vector<Relobj*> object_order_;
  const Relobj* last_object_ = nullptr;
  Mips_got_partition* last_requests_ = nullptr;
  std::vector<std::unique_ptr<Mips_got_partition>> owned_;
  std::vector<Mips_got_partition*> partitions_;
  std::unordered_map<const Relobj*, unsigned> object_partition_;
  struct Object_got {
    unsigned partition_index = 0;
    unsigned partition_offset = 0;
    std::vector<unsigned> table;
  };
  std::unordered_map<const Relobj*, Object_got> object_gots_;
  unsigned local_entry_count_ = 0;
  std::vector<Mips_got_fixup> static_fixups_;
  const Output_layout* layout_ = nullptr;
  const Mips_output_data_mips_stubs<size, big>* lazy_stubs_ = nullptr;
  std::function<uint64_t(const Global_symbol*)> fn_stub_address_;
  std::unordered_set<const Global_symbol*> global_area_;
};

namespace {
}  // namespace

template <int size, bool big>
const Target_description& Target_mips<size, big>::mips_description() {
  return mips_record<size, big, false>;
}

template <int size, bool big>
Target_mips<size, big>::Target_mips(const Target_description* description)
    : Base(description) {}

template <int size, bool big>
Target_mips_nacl<size, big>::Target_mips_nacl()
    : Target_mips<size, big>(&mips_record<size, big, true>) {}

template <int size, bool big>
typename Target_mips<size, big>::Address Target_mips<size, big>::gp_value() const {
  if (gp_symbol_ == nullptr) return 0;
  return static_cast<Address>(symbol_output_value(gp_symbol_));
}

// ---------------------------------------------------------------- inputs

namespace {

struct Mips_machine {
  uint32_t number;
  const char* name;
};

// The machine an e_flags word names: its machine variant, else its
// architecture level.
Mips_machine mips_machine_of_flags(uint32_t flags) {
  static const struct {
    uint32_t variant;
    Mips_machine machine;
  } variants[] = {
      {0x00810000, {3900, "mips:3900"}},        {0x00820000, {4010, "mips:4010"}},
      {0x00830000, {4100, "mips:4100"}},        {0x00850000, {4650, "mips:4650"}},
      {0x00870000, {4120, "mips:4120"}},        {0x00880000, {4111, "mips:4111"}},
      {0x008a0000, {12310201, "mips:sb1"}},     {0x008b0000, {6501, "mips:octeon"}},
      {0x008c0000, {887682, "mips:xlr"}},       {0x008d0000, {6502, "mips:octeon2"}},
      {0x008e0000, {6503, "mips:octeon3"}},     {0x00910000, {5400, "mips:5400"}},
      {0x00920000, {5900, "mips:5900"}},        {0x00980000, {5500, "mips:5500"}},
      {0x00990000, {9000, "mips:9000"}},        {0x00a00000, {3001, "mips:loongson_2e"}},
      {0x00a10000, {3002, "mips:loongson_2f"}}, {0x00a20000, {3003, "mips:loongson_3a"}},
  };
  static const Mips_machine archs[] = {
      {3000, "mips:3000"}, {6000, "mips:6000"},     {4000, "mips:4000"},
      {8000, "mips:8000"}, {5, "mips:mips5"},       {32, "mips:isa32"},
      {64, "mips:isa64"},  {33, "mips:isa32r2"},    {65, "mips:isa64r2"},
      {37, "mips:isa32r6"}, {69, "mips:isa64r6"},
  };
  for (const auto& v : variants)
    if ((flags & 0x00ff0000) == v.variant) return v.machine;
  unsigned arch = flags >> 28;
  return arch < std::size(archs) ? archs[arch] : archs[0];
}

uint32_t machine_from_eflags(uint32_t flags) { return mips_machine_of_flags(flags).number; }
const char* isa_name(uint32_t flags) {
  return mips_machine_of_flags(flags).name;
}

// Whether code for the ancestor runs on the descendant: the descendant's
// lineage (extension before base, each chain followed through later rows
// only) reaches the ancestor.
bool machine_descends_from(uint32_t ancestor, uint32_t descendant) {
  static const uint32_t machine_lineage[][2] = {
      {6503, 6502}, {6502, 6601},   {6601, 6501},   {6501, 65},     {3003, 65},   {65, 64},
      {12310201, 64}, {887682, 64}, {64, 5},        {12000, 10000}, {14000, 10000},
      {16000, 10000}, {5500, 5400}, {5400, 5000},   {5, 8000},      {10000, 8000},
      {5000, 8000},   {7000, 8000}, {9000, 8000},   {4120, 4100},   {4111, 4100},
      {3001, 4000},   {3002, 4000}, {8000, 4000},   {4650, 4000},   {4600, 4000},
      {4400, 4000},   {4300, 4000}, {4100, 4000},   {4010, 4000},   {5900, 4000},
      {33, 32},       {4000, 6000}, {32, 6000},     {6000, 3000},   {3900, 3000},
  };
  if (descendant == ancestor) return true;
  if (ancestor == 32 && machine_descends_from(64, descendant)) return true;
  if (ancestor == 33 && machine_descends_from(65, descendant)) return true;
  for (const auto& row : machine_lineage)
    if (row[0] == descendant) {
      descendant = row[1];
      if (descendant == ancestor) return true;
    }
  return false;
}

bool is_32bit_code(uint32_t flags);

}  // namespace


template <int size, bool big>
Object* Target_mips<size, big>::do_make_elf_object(const std::string& name, Input_file* input,
                                                   int64_t offset, const elf::Ehdr& ehdr) {
  Object* object = Target::do_make_elf_object(name, input, offset, ehdr);
  if (object != nullptr && ehdr.e_type == elf::ET_REL) {
    // The flags are merged in input order when the sections are final.
    std::lock_guard<std::mutex> guard(flags_lock_);
    elf_flags_[object] = ehdr.e_flags;
    if ((ehdr.e_flags & elf::EF_MIPS_MICROMIPS) != 0) micromips_objects_.insert(object);
  }
  return object;
}

namespace {

// The name of an e_flags ABI field; for the output's, a zero field names
// the ABI the other bits imply.
const char* mips_abi_name(uint32_t flags, bool output, bool is64) {
  switch (flags & elf::EF_MIPS_ABI) {
    case elf::EF_MIPS_ABI_O32: return "O32";
    case 0x2000: return "O64";
    case 0x3000: return "EABI32";
    case elf::EF_MIPS_ABI_EABI64: return "EABI64";
    case 0:
      if (!output) return "unknown abi";
      if ((flags & elf::EF_MIPS_ABI2) != 0) return "N32";
      return is64 ? "64" : "none";
    default: return "unknown abi";
  }
}

constexpr uint32_t ef_mips_fp64 = 0x200;
constexpr uint32_t ef_mips_mdmx = 0x08000000;

bool mips_isa_of_flags(uint32_t flags, unsigned* level, unsigned* revision);

// The ISA extension codes of .MIPS.abiflags and their machines: codes 1
// to 18 name a machine both ways; 19 is only given, and read back as none.
constexpr uint32_t isa_ext_machines[] = {887682, 6502, 6601, 3003, 6501,  5900,
                                         4650,   4010, 4100, 3900, 10000, 12310201,
                                         4111,   4120, 5400, 5500, 3001,  3002};
uint32_t mips_machine_of_isa_ext(uint32_t ext) {
  return ext >= 1 && ext <= std::size(isa_ext_machines) ? isa_ext_machines[ext - 1] : 3000;
}
uint32_t mips_isa_ext_from_machine(uint32_t machine) {
  if (machine == 6503) return 19;
  for (uint32_t i = 0; i < std::size(isa_ext_machines); ++i)
    if (isa_ext_machines[i] == machine) return i + 1;
  return 0;
}

// Raises an ABI flags record (24 bytes, target order) to the ISA level,
// revision and extension that e_flags name: the level and revision only
// upwards, the extension when the flags' machine descends from the
// record's.
template <bool big>
void update_abiflags_from_eflags(const char* name, uint32_t flags, unsigned char* record) {
  using E = elf::Endian<big>;
  unsigned level = 0, revision = 0;
  if (!mips_isa_of_flags(flags, &level, &revision))
    link_error(_("%s: Unknown architecture %s"), name, isa_name(flags));
  else if (((unsigned{record[2]} << 3) | (record[3] & 7)) < level * 8 + revision) {
    record[2] = static_cast<unsigned char>(level);
    record[3] = static_cast<unsigned char>(revision);
  }
  const uint32_t current = mips_machine_of_isa_ext(E::r32(record + 8));
  const uint32_t flagged = machine_from_eflags(flags);
  if (machine_descends_from(current, flagged))
    E::w32(record + 8, mips_isa_ext_from_machine(flagged));
}

}  // namespace

// One input's e_flags joins the output's: the first sets them, a later one
// must agree with them outside the bits that merge, each disagreement its
// own message.  The link goes on after every message.
template <int size, bool big>
void Target_mips<size, big>::merge_object_flags(const std::string& name, uint32_t flags) {
  const char* n = name.c_str();
  if (!this->are_processor_specific_flags_set()) {
    this->set_processor_specific_flags(flags);
    output_machine_ = machine_from_eflags(flags);
    return;
  }
  const uint32_t old = this->processor_specific_flags();
  uint32_t in = flags, out = old;
  uint32_t merged = old | (flags & elf::EF_MIPS_NOREORDER);
  if (((in ^ out) & ~uint32_t{0x19}) == 0) {
    this->set_processor_specific_flags(merged);
    return;
  }
  const uint32_t pic_bits = elf::EF_MIPS_PIC | elf::EF_MIPS_CPIC;
  if (((in & pic_bits) != 0) != ((out & pic_bits) != 0))
    link_warning(_("%s: linking abicalls files with non-abicalls files"), n);
  if ((in & pic_bits) != 0) merged |= elf::EF_MIPS_CPIC;
  if ((in & elf::EF_MIPS_PIC) == 0) merged &= ~uint32_t{elf::EF_MIPS_PIC};
  // The output's machine is the one every input's machine leads to.
  if (is_32bit_code(out & ~0x1fu) != is_32bit_code(in & ~0x1fu)) {
    link_error(_("%s: linking 32-bit code with 64-bit code"), n);
  } else {
    const uint32_t machine = machine_from_eflags(in);
    if (machine_descends_from(machine, output_machine_)) {
      // The output's machine already covers this one.
    } else if (machine_descends_from(output_machine_, machine)) {
      output_machine_ = machine;
      merged = (merged & 0x0f00ffffu) | (in & 0xf0ff0100u);
      if (abiflags_merged_) update_abiflags_from_eflags<big>(n, merged, merged_abiflags_.data());
      if ((out & elf::EF_MIPS_ABI) == 0 && is_32bit_code(out) &&
          !is_32bit_code(in & 0xffff0fe0u))
        merged = (merged & ~uint32_t{elf::EF_MIPS_ABI}) | (in & elf::EF_MIPS_ABI);
    } else {
      link_error(_("%s: linking %s module with previous %s modules"), n,
                 isa_name(in), isa_name(merged));
    }
  }
  if (((in ^ out) & elf::EF_MIPS_ABI) != 0) {
    if ((in & elf::EF_MIPS_ABI) != 0 && (out & elf::EF_MIPS_ABI) != 0)
      link_error(_("%s: ABI mismatch: linking %s module with previous %s modules"), n,
                 mips_abi_name(in, false, size == 64), mips_abi_name(merged, true, size == 64));
    in &= 0x0f000ee0u;
    out &= 0x0f000ee0u;
  } else {
    in &= 0x0f00fee0u;
    out &= 0x0f00fee0u;
  }
  if (((in ^ out) & elf::EF_MIPS_ARCH_ASE) != 0) {
    if ((in & elf::EF_MIPS_ARCH_ASE_M16) != 0 && (out & elf::EF_MIPS_MICROMIPS) != 0)
      link_error(_("%s: ASE mismatch: linking %s module with previous %s modules"), n, "MIPS16",
                 "microMIPS");
    else if ((in & elf::EF_MIPS_MICROMIPS) != 0 && (out & elf::EF_MIPS_ARCH_ASE_M16) != 0)
      link_error(_("%s: ASE mismatch: linking %s module with previous %s modules"), n,
                 "microMIPS", "MIPS16");
    merged |= in & elf::EF_MIPS_ARCH_ASE;
    in &= ~uint32_t{elf::EF_MIPS_ARCH_ASE};
    out &= ~uint32_t{elf::EF_MIPS_ARCH_ASE};
  }
  const uint32_t differ = (in ^ out) & 0xff00u;
  auto fp64_error = [&] {
    link_error(_("%s: linking %s module with previous %s modules"), n,
               (in & ef_mips_fp64) != 0 ? "-mfp64" : "-mfp32",
               (out & ef_mips_fp64) != 0 ? "-mfp64" : "-mfp32");
  };
  if ((differ & elf::EF_MIPS_NAN2008) != 0) {
    link_error(_("%s: linking %s module with previous %s modules"), n,
               (in & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy",
               (out & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy");
    uint32_t leave = elf::EF_MIPS_NAN2008;
    if ((differ & ef_mips_fp64) != 0) {
      fp64_error();
      leave |= ef_mips_fp64;
    }
    in &= ~leave;
    out &= ~leave;
  } else if ((differ & ef_mips_fp64) != 0) {
    fp64_error();
    in &= ~ef_mips_fp64;
    out &= ~ef_mips_fp64;
  }
  if (in != out)
    link_error(_("%s: uses different e_flags (0x%x) fields than previous modules (0x%x)"), n, in,
               out);
  this->set_processor_specific_flags(merged);
}

// ---------------------------------------------------------------- finalising

namespace {

// The output's one .MIPS.abiflags record, merged from the inputs'.
class Mips_output_section_abiflags : public Output_section_data {
 public:
  explicit Mips_output_section_abiflags(const std::array<unsigned char, 24>* record)
      : Output_section_data(24, 8, true), record_(record) {}

 protected:
  void do_write(Output_image_file* of) override {
    std::memcpy(of->get_output_view(offset(), data_size()), record_->data(), 24);
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".MIPS.abiflags"));
  }

 private:
  const std::array<unsigned char, 24>* record_;
};

// The output's .reginfo: the inputs' register masks and the value of _gp,
// six words in both sizes.
template <int size, bool big>
class Mips_output_section_reginfo : public Output_section_data {
 public:
  Mips_output_section_reginfo(const Target_mips<size, big>* target, const uint32_t* masks)
      : Output_section_data(24, 4, true), target_(target), masks_(masks) {}

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(offset(), data_size());
    for (unsigned i = 0; i < 5; ++i) E::w32(view + 4 * i, masks_[i]);
    E::w32(view + 20, static_cast<uint32_t>(target_->gp_value()));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".reginfo"));
  }

 private:
  const Target_mips<size, big>* target_;
  const uint32_t* masks_;
};

// The output's .MIPS.options: the inputs' records one after another, with
// _gp written into each register-information record that has room for it.
template <int size, bool big>
class Mips_output_section_options : public Output_section_data {
 public:
  Mips_output_section_options(const Target_mips<size, big>* target, std::string records)
      : Output_section_data(records.size(), 8, true), target_(target),
        records_(std::move(records)) {}

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    const uint64_t length = data_size();
    unsigned char* view = of->get_output_view(offset(), length);
    std::memcpy(view, records_.data(), length);
    const unsigned gp_at = size == 32 ? 28 : 32;
    const uint64_t gp = target_->gp_value();
    for (uint64_t at = 0; length - at >= 8;) {
      unsigned record = view[at + 1];
      if (record < 8) {
        link_warning(_("Warning: bad `%s' option size %u smaller than its header in output "
                       "section"),
                     ".MIPS.options", record);
        break;
      }
      // Only a record that holds the whole field, inside the section.
      if (view[at] == 1 && record >= gp_at + size / 8 && record <= length - at) {
        if constexpr (size == 32)
          E::w32(view + at + gp_at, static_cast<uint32_t>(gp));
        else
          E::w64(view + at + gp_at, gp);
      }
      at += record;
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, _(".MIPS.options"));
  }

 private:
  const Target_mips<size, big>* target_;
  std::string records_;
};

// The ISA level and revision of an e_flags architecture; false for one
// outside the table.
bool mips_isa_of_flags(uint32_t flags, unsigned* level, unsigned* revision) {
  static const unsigned char table[][2] = {{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0}, {32, 1},
                                           {64, 1}, {32, 2}, {64, 2}, {32, 6}, {64, 6}};
  unsigned arch = flags >> 28;
  if (arch >= std::size(table)) return false;
  *level = table[arch][0];
  *revision = table[arch][1];
  return true;
}

bool is_32bit_code(uint32_t flags) {
  unsigned abi = flags & elf::EF_MIPS_ABI;
  unsigned arch = flags & elf::EF_MIPS_ARCH;
  return (flags & 0x100) != 0 || abi == 0x1000 || abi == 0x3000 || arch == 0x00000000 ||
         arch == 0x10000000 || arch == 0x50000000 || arch == 0x70000000 || arch == 0x90000000;
}

const char* fp_abi_option_name(unsigned fp) {
  switch (fp) {
    case 1: return "-mdouble-float";
    case 2: return "-msingle-float";
    case 3: return "-msoft-float";
    case 4: return _("-mips32r2 -mfp64 (12 callee-saved)");
    case 5: return "-mfpxx";
    case 6: return "-mgp32 -mfp64";
    case 7: return "-mgp32 -mfp64 -mno-odd-spreg";
    default: return "unknown";
  }
}

// The floating-point ABI of two merged records; false when they cannot
// be merged (the earlier one stays).
bool mips_merge_fp_abi(unsigned earlier, unsigned later, unsigned* merged) {
  auto wide = [](unsigned v) { return v == 1 || v == 6 || v == 7; };
  *merged = earlier;
  if (earlier == later || later == 0) return true;
  if (earlier == 0 || (earlier == 5 && wide(later))) {
    *merged = later;
    return true;
  }
  if (later == 5) return wide(earlier);
  if ((earlier == 7 && later == 6) || (earlier == 6 && later == 7)) {
    *merged = 6;
    return true;
  }
  return false;
}

}  // namespace

// In input order, each input's e_flags join the output's, and its
// .MIPS.abiflags record (or, without one, the record its e_flags and
// attributes imply) the output's; .reginfo ORs the register masks.
template <int size, bool big>
void Target_mips<size, big>::read_abi_records(Object_type* object, Abi_records* records) {
  using E = elf::Endian<big>;
  const unsigned char* attributes = nullptr;
  uint64_t attributes_size = 0;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    uint32_t type = object->do_section_type(i);
    if (type != elf::SHT_MIPS_ABIFLAGS && type != elf::SHT_MIPS_REGINFO &&
        type != elf::SHT_MIPS_OPTIONS && type != elf::SHT_ZOV_ATTRIBUTES)
      continue;
    uint64_t length = 0;
    const unsigned char* p = object->section_bytes(i, &length, false);
    if (p == nullptr) continue;
    if (type == elf::SHT_ZOV_ATTRIBUTES) {
      attributes = p;
      attributes_size = length;
      continue;
    }
    if (type == elf::SHT_MIPS_OPTIONS) {
      records->options.emplace_back(reinterpret_cast<const char*>(p), length);
      continue;
    }
    if (length < 24) continue;
    if (type == elf::SHT_MIPS_ABIFLAGS) {
      records->has_abiflags = true;
      std::memcpy(records->abiflags_input.data(), p, 24);
      continue;
    }
    records->has_reginfo_section = true;
    for (unsigned m = 0; m < 5; ++m) records->reginfo_masks[m] |= E::r32(p + 4 * m);
  }
  if (attributes != nullptr)
    records->attributes = std::make_unique<Attributes_section_data>(attributes, attributes_size);
}

template <int size, bool big>
void Target_mips<size, big>::add_abi_sections(Output_layout* layout,
                                              const Input_object_list* objects) {
  using E = elf::Endian<big>;
  bool abiflags_seen = false, reginfo_seen = false, options_seen = false;
  std::string options;
  for (Relobj* relobj : objects->relobjs()) {
    auto* object = static_cast<Object_type*>(relobj);
    const char* name = object->name().c_str();
    auto known = elf_flags_.find(relobj);
    const uint32_t flags = known == elf_flags_.end() ? 0 : known->second;
    // Read before the scan where that was done, else now.
    Abi_records read_now;
    auto facts = scan_facts_.find(relobj);
    Abi_records& records =
        facts != scan_facts_.end() && facts->second.has_abi ? facts->second.abi : read_now;
    if (&records == &read_now) read_abi_records(object, &read_now);
    for (const std::string& piece : records.options) {
      options_seen = true;
      options.resize((options.size() + 7) & ~size_t{7}, '\0');
      options.append(piece);
    }
    if (records.has_reginfo_section) {
      reginfo_seen = true;
      for (unsigned m = 0; m < 5; ++m) reginfo_masks_[m] |= records.reginfo_masks[m];
    }
    const unsigned char* own = records.has_abiflags ? records.abiflags_input.data() : nullptr;
    // The record the object's e_flags and attributes imply.
    std::array<unsigned char, 24> derived{};
    update_abiflags_from_eflags<big>(name, flags, derived.data());
    const bool is32 = is_32bit_code(flags);
    derived[4] = is32 ? 1 : 2;
    std::unique_ptr<Attributes_section_data> parsed = std::move(records.attributes);
    if (parsed != nullptr) {
      const Attribute_value* tag =
          parsed->vendor(Vendor_object_attributes::VENDOR_GENERIC).find_attribute(4);
      const unsigned fp = tag != nullptr ? tag->int_value() : 0;
      derived[7] = static_cast<unsigned char>(fp);
      derived[5] = fp == 5 || fp == 2 || (fp == 1 && is32) ? 1
                   : fp == 1 || fp == 6 || fp == 7        ? 2
                                                          : 0;
      if (fp != 0 && fp != 3 && fp != 7 && derived[2] >= 32 && E::r32(derived.data() + 8) != 4)
        E::w32(derived.data() + 16, E::r32(derived.data() + 16) | 1);  // odd single registers
    }
    uint32_t ases = 0;
    if ((flags & ef_mips_mdmx) != 0) ases |= 0x10;
    if ((flags & elf::EF_MIPS_ARCH_ASE_M16) != 0) ases |= 0x400;
    if ((flags & elf::EF_MIPS_MICROMIPS) != 0) ases |= 0x800;
    E::w32(derived.data() + 12, ases);
    std::array<unsigned char, 24> record = derived;
    if (own != nullptr) {
      abiflags_seen = true;
      std::memcpy(record.data(), own, 24);
      auto rank = [](const unsigned char* r) {
        unsigned rev = r[3] == 3 || r[3] == 5 ? 2 : r[3];
        return unsigned{r[2]} * 8 + rev;
      };
      if (rank(record.data()) < unsigned{derived[2]} * 8 + derived[3])
        link_warning(_("%s: Inconsistent ISA between e_flags and .MIPS.abiflags"), name);
      if (derived[7] != 0 && derived[7] != record[7])
        link_warning(_("%s: Inconsistent FP ABI between .zov.attributes and .MIPS.abiflags"),
                     name);
      if ((ases & ~E::r32(record.data() + 12)) != 0)
        link_warning(_("%s: Inconsistent ASEs between e_flags and .MIPS.abiflags"), name);
      if (!machine_descends_from(mips_machine_of_isa_ext(E::r32(derived.data() + 8)),
                                mips_machine_of_isa_ext(E::r32(record.data() + 8))))
        link_warning(_("%s: Inconsistent ISA extensions between e_flags and .MIPS.abiflags"),
                     name);
      if (uint32_t flags2 = E::r32(record.data() + 20); flags2 != 0)
        link_warning(_("%s: Unexpected flag in the flags2 field of .MIPS.abiflags (0x%x)"), name,
                     flags2);
    }
    merge_object_flags(object->name(), flags);
    if (!abiflags_merged_) {
      merged_abiflags_ = record;
      abiflags_merged_ = true;
    } else {
      unsigned fp = merged_abiflags_[7];
      if (!mips_merge_fp_abi(merged_abiflags_[7], record[7], &fp))
        link_warning(_("%s: FP ABI %s is incompatible with %s"), name,
                     fp_abi_option_name(record[7]), fp_abi_option_name(merged_abiflags_[7]));
      merged_abiflags_[7] = static_cast<unsigned char>(fp);
      for (unsigned at = 2; at <= 6; ++at)
        merged_abiflags_[at] = std::max(merged_abiflags_[at], record[at]);
      for (unsigned at : {12u, 16u})
        E::w32(merged_abiflags_.data() + at,
               E::r32(merged_abiflags_.data() + at) | E::r32(record.data() + at));
    }
    // The first attributes are the output's; a later object's FP ABI is
    // the merged record's, and its compatibility tags are checked.
    if (parsed == nullptr) continue;
    if (merged_attributes_ == nullptr) {
      merged_attributes_ = std::move(parsed);
      continue;
    }
    Attribute_value* fp =
        merged_attributes_->vendor(Vendor_object_attributes::VENDOR_GENERIC).new_attribute(4);
    fp->set_type(Attribute_value::ATTR_TYPE_FLAG_INT_VAL);
    fp->set_int_value(merged_abiflags_[7]);
    merged_attributes_->check_compatibility_tag(name, parsed.get());
  }
  if (merged_attributes_ != nullptr)
    layout->place_output_section_data(
        ".zov.attributes", elf::SHT_ZOV_ATTRIBUTES, 0,
        layout->add_owned_data(new Output_attributes_section_data(*merged_attributes_)),
        SO_UNSET, false);
  // A relocatable output has the merged records without their program
  // headers, and keeps the inputs' .MIPS.options as they are.
  const bool relocatable = parameters->options().relocatable();
  auto place = [layout, relocatable](const char* name, uint32_t type, Output_section_data* data,
                                     uint32_t segment) {
    layout->add_owned_data(data);
    Output_section* os =
        layout->place_output_section_data(name, type, elf::SHF_ALLOC, data, SO_RODATA, false);
    if (os != nullptr && !relocatable)
      layout->make_script_segment(segment, elf::PF_R)->add_output_section_to_nonload(os);
  };
  if (abiflags_seen)
    place(".MIPS.abiflags", elf::SHT_MIPS_ABIFLAGS,
          new Mips_output_section_abiflags(&merged_abiflags_), elf::PT_MIPS_ABIFLAGS);
  if (options_seen && !relocatable) {
    auto* data = new Mips_output_section_options<size, big>(this, std::move(options));
    layout->add_owned_data(data);
    layout->place_output_section_data(".MIPS.options", elf::SHT_MIPS_OPTIONS,
                                      elf::SHF_ALLOC | elf::SHF_MIPS_NOSTRIP, data, SO_RODATA,
                                      false);
  }
  if (reginfo_seen && !parameters->options().gc_sections())
    place(".reginfo", elf::SHT_MIPS_REGINFO,
          new Mips_output_section_reginfo<size, big>(this, reginfo_masks_), elf::PT_MIPS_REGINFO);
}

template <int size, bool big>
bool Target_mips<size, big>::do_keeps_input_section_type(uint32_t type) const {
  if (type == elf::SHT_MIPS_OPTIONS) return parameters->options().relocatable();
  return type != elf::SHT_MIPS_ABIFLAGS && type != elf::SHT_MIPS_REGINFO;
}

template <int size, bool big>
void Target_mips<size, big>::do_adjust_elf_header(unsigned char* header, int length) const {
  Target::do_adjust_elf_header(header, length);
  if (length != (size == 32 ? 52 : 64)) fail("do_adjust_elf_header");
  using E = elf::Endian<big>;
  // The ABI version: 1 for a non-PIC executable that may take copies of
  // shared data, 3 for the 64-bit floating-point ABIs.
  const uint32_t flags = E::r32(header + (size == 32 ? 36 : 48));
  unsigned abi_version = 0;
  if (E::r16(header + 16) == elf::ET_EXEC && parameters->options().copyreloc() &&
      (flags & (elf::EF_MIPS_CPIC | elf::EF_MIPS_PIC)) == elf::EF_MIPS_CPIC)
    abi_version = 1;
  if (abiflags_merged_ && (merged_abiflags_[7] == 6 || merged_abiflags_[7] == 7)) abi_version = 3;
  header[elf::EI_ABIVERSION] = static_cast<unsigned char>(abi_version);
  if (!entry_is_compressed_) return;
  if constexpr (size == 32)
    E::w32(header + 24, E::r32(header + 24) | 1);
  else
    E::w64(header + 24, E::r64(header + 24) | 1);
}

template <int size, bool big>
void Target_mips<size, big>::do_finalize_sections(Output_layout* layout,
                                                  const Input_object_list* input_objects,
                                                  Global_symbol_table* symtab) {
  if (gp_symbol_ != nullptr) fail("do_finalize_sections");
  // A relocatable output merges the flags and records too, and leaves the
  // rest (_gp first) to the final link.
  if (parameters->options().relocatable()) {
    add_abi_sections(layout, input_objects);
    mark_pic_code_symbols(symtab);
    return;
  }
  // The entry symbol (the one -e names, else the default) in MIPS16 or
  // microMIPS code makes the header's entry address odd.
  if (const char* entry = parameters->entry_symbol()) {
    Global_symbol* e = symtab->find_symbol(entry, nullptr);
    if (e != nullptr && e->is_defined()) {
      unsigned other = e->nonvis() << 2;
      entry_is_compressed_ = (other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80;
    }
  }
  layout_ = layout;
  discard_mips16_stub_sections(input_objects, symtab);
  add_abi_sections(layout, input_objects);
  if (plt_ != nullptr) {
    const uint32_t flags = this->processor_specific_flags();
    // A function with a MIPS16 call stub is reached through the stub, in
    // standard code: its entry is the standard one alone.
    plt_->assign_plt_positions(flags, [this](const Global_symbol* g) {
      const Mips16_stub_slots* slots = mips16_slots(g);
      return slots != nullptr &&
             (slots->call_stub_section != nullptr || slots->call_fp_stub_section != nullptr);
    });
    // Marked microMIPS when its header is.
    symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, DEFINED_PREDEFINED, plt_,
                                  0, 0, elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT,
                                  plt_->is_plt_header_compressed() ? elf::STO_MICROMIPS >> 2 : 0,
                                  false, false);
  }
  const bool dynamic = !parameters->doing_static_link();
  // The dynamic loader finds its words at the head of the GOT.
  if (dynamic) got_section(symtab, layout);
  if (got_ != nullptr && !global_mips16_stubs_.empty())
    got_->set_fn_stub_address([this](const Global_symbol* g) -> uint64_t {
      const Mips16_stub_slots* slots = mips16_slots(g);
      return slots != nullptr && slots->fn_stub_section != nullptr
                 ? stub_output_address(slots->fn_stub_section)
                 : 0;
    });
  if (got_ != nullptr) {
    auto local = [this](const Global_symbol* g) { return mips_resolves_locally(g); };
    const unsigned count = got_->merge_gots();
    got_->add_local_area_entries(got_->partition_at(0), local);
    got_->add_global_area_entries(local);
    add_tls_entries(layout, 0);
    for (unsigned i = 1; i < count; ++i) add_secondary_got_entries(layout, i);
    got_->build_global_tables();
    for (Global_symbol* g : got_->master_part().global_symbols)
      if (dynamic && got_->in_global_area(g)) g->set_needs_dynamic_entry();
    // Functions only called through the GOT are bound on their first call.
    // (A stub reaches the resolver through the first GOT only.)
    if (dynamic && !parameters->options().now() && count == 1) {
      for (Global_symbol* g : got_->master_part().global_symbols) {
        if (call_only_.count(g) == 0 || lazy_stub_forbidden_.count(g) != 0 ||
            !g->is_from_dynobj() || g->has_plt_offset() || g->type() != elf::STT_FUNC ||
            !got_->in_global_area(g))
          continue;
        if (lazy_stubs_ == nullptr) {
          lazy_stubs_ = new Mips_output_data_mips_stubs<size, big>();
          layout->place_output_section_data(".MIPS.stubs", elf::SHT_PROGBITS,
                                            elf::SHF_ALLOC | elf::SHF_EXECINSTR, lazy_stubs_,
                                            SO_PLT, false);
          got_->set_lazy_stubs(lazy_stubs_);
        }
        lazy_stubs_->add_lazy_stub(g);
        g->set_needs_dynsym_value();
      }
      if (lazy_stubs_ != nullptr) {
        const bool micromips = (this->processor_specific_flags() & elf::EF_MIPS_MICROMIPS) != 0;
        symtab->define_in_output_data("_MIPS_STUBS_", nullptr, DEFINED_PREDEFINED, lazy_stubs_, 0,
                                      0, elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT,
                                      micromips ? elf::STO_MICROMIPS >> 2 : 0, false, false);
      }
    }
  }
  add_la25_stubs(symtab, layout);
  if (dynamic) {
    layout->add_target_dynamic_tags(true, got_, plt_ != nullptr ? plt_->rel_plt() : nullptr,
                                    rel_dyn_, true, false);
    if (plt_ != nullptr) layout->add_target_dynamic_address(elf::DT_MIPS_PLTGOT, plt_->got_plt(), 0);
    layout->add_target_dynamic_value(elf::DT_MIPS_RLD_VERSION, 1);
    layout->add_target_dynamic_value(elf::DT_MIPS_FLAGS, elf::RHF_NOTPOT);
    layout->add_target_dynamic_custom(elf::DT_MIPS_BASE_ADDRESS);
    layout->add_target_dynamic_value(elf::DT_MIPS_LOCAL_GOTNO, got_->local_entry_count());
    if (!parameters->options().shared()) add_rld_map(layout, symtab);
  }
  set_gp(layout, symtab);
}

// A program's loader leaves the address of its debugger map in .rld_map,
// named by __RLD_MAP and by DT_MIPS_RLD_MAP (DT_MIPS_RLD_MAP_REL in a PIE).
template <int size, bool big>
void Target_mips<size, big>::add_rld_map(Output_layout* layout, Global_symbol_table* symtab) {
  auto* map = new Output_data_zero_fill(size / 8, size / 8);
  layout->add_owned_data(map);
  layout->place_output_section_data(".rld_map", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                                    map, SO_DATA, false);
  Global_symbol* sym =
      symtab->define_in_output_data("__RLD_MAP", nullptr, DEFINED_PREDEFINED, map, 0, 0,
                                    elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                    false);
  if (sym != nullptr && !sym->is_forced_local()) sym->set_needs_dynamic_entry();
  // A position-independent program's loader finds the map from the tag's
  // own place, wherever the program was loaded.
  if (parameters->options().pie())
    layout->add_target_dynamic_address_from_entry(elf::DT_MIPS_RLD_MAP_REL, map, 0);
  else
    layout->add_target_dynamic_address(elf::DT_MIPS_RLD_MAP, map, 0);
}

// _gp_disp (o32) stands for the distance from a function's start to _gp;
// its references are computed, so it is defined only to be known.
template <int size, bool big>
void Target_mips<size, big>::do_define_target_symbols(Global_symbol_table* symtab,
                                                      Output_layout*) {
  if (size == 32 && !parameters->options().relocatable())
    gp_disp_symbol_ =
        symtab->define_as_constant("_gp_disp", nullptr, DEFINED_PREDEFINED, 0, 0, elf::STT_NOTYPE,
                                   elf::STB_LOCAL, elf::STV_HIDDEN, 0, true, false);
}

// The TLS entries of a GOT follow its global area (in the first GOT, the
// one the loader reads up to its end).  A program's own TLS is in module 1
// at offsets known now; a shared object's, and a symbol another module may
// define, are left to the loader's TLS relocations.
template <int size, bool big>
void Target_mips<size, big>::add_tls_entries(Output_layout* layout, unsigned i) {
  using Got = Mips_output_data_got<size, big>;
  Got* got = got_;
  Mips_got_partition& part = got->partition_at(i);
  got->set_tls_base(layout);
  const bool dynamic = !parameters->doing_static_link();
  const bool shared = parameters->options().shared();
  const unsigned dtpmod = size == 32 ? elf::R_MIPS_TLS_DTPMOD32 : elf::R_MIPS_TLS_DTPMOD64;
  const unsigned dtprel = size == 32 ? elf::R_MIPS_TLS_DTPREL32 : elf::R_MIPS_TLS_DTPREL64;
  const unsigned tprel = size == 32 ? elf::R_MIPS_TLS_TPREL32 : elf::R_MIPS_TLS_TPREL64;
  // The entries of local symbols (and the module pair) first, then those
  // of global symbols.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Mips_got_partition::Tls_request& r : part.tls) {
      if ((r.gsym != nullptr) != (pass == 1)) continue;
      const bool local = r.gsym == nullptr || mips_resolves_locally(r.gsym);
      auto record = [&](Mips_got_partition::Tls_kind type, unsigned offset) {
        if (r.gsym != nullptr && part.partition_index != 0)
          part.tls_offsets[{type, r.gsym}] = offset;
        else if (r.gsym != nullptr)
          r.gsym->set_got_offset(type, offset);
        else
          static_cast<Object_type*>(r.object)->set_local_got_offset(r.index, type, offset, 0);
      };
      auto fixup = [&](unsigned offset, uint64_t bias) {
        got->add_tls_fixup({offset, bias, r.object, r.index, r.gsym});
      };
      switch (r.tls_kind) {
        case Mips_got_partition::TLS_LDM: {
          unsigned offset = got->add_constant(dynamic && shared ? 0 : 1);
          got->add_constant(0);
          if (dynamic && shared) rel_dyn_section(layout)->add(nullptr, dtpmod, got, offset);
          part.tls_ldm_offset = offset;
          break;
        }
        case Mips_got_partition::TLS_GD: {
          unsigned offset = got->add_constant(dynamic && shared && local ? 0 : local ? 1 : 0);
          got->add_constant(0);
          record(Mips_got_partition::TLS_GD, offset);
          if (local) {
            if (dynamic && shared) rel_dyn_section(layout)->add(nullptr, dtpmod, got, offset);
            fixup(offset + Got::word, dtp_bias);
          } else {
            r.gsym->set_needs_dynamic_entry();
            rel_dyn_section(layout)->add(r.gsym, dtpmod, got, offset);
            rel_dyn_section(layout)->add(r.gsym, dtprel, got, offset + Got::word);
          }
          break;
        }
        case Mips_got_partition::TLS_IE: {
          unsigned offset = got->add_constant(0);
          record(Mips_got_partition::TLS_IE, offset);
          if (!local) {
            r.gsym->set_needs_dynamic_entry();
            rel_dyn_section(layout)->add(r.gsym, tprel, got, offset);
          } else if (dynamic && shared) {
            // The loader adds the block's offset to the symbol's.
            rel_dyn_section(layout)->add(nullptr, tprel, got, offset);
            fixup(offset, 0);
          } else {
            fixup(offset, tp_bias);
          }
          break;
        }
      }
    }
  }
}

// A GOT after the first: the objects it serves reach their entries from
// its own gp.  In position-independent output the loader moves its local
// and page words with the output; its global symbols' words take their
// values from the symbols' entries in the first GOT (R_MIPS_REL32 against
// a symbol of the GOT's global area adds that entry).
template <int size, bool big>
void Target_mips<size, big>::add_secondary_got_entries(Output_layout* layout, unsigned i) {
  using Got = Mips_output_data_got<size, big>;
  Mips_got_partition& part = got_->partition_at(i);
  const General_options& options = parameters->options();
  const bool pic = !parameters->doing_static_link() && (options.shared() || options.pie());
  unsigned first = got_->num_entries();
  got_->add_local_area_entries(
      part, [this](const Global_symbol* g) { return mips_resolves_locally(g); });
  if (pic)
    for (unsigned e = first + 2; e < got_->num_entries(); ++e)
      rel_dyn_section(layout)->add(nullptr, elf::R_MIPS_REL32, got_, e * Got::word);
  for (size_t k = 0; k < part.global_symbols.size(); ++k) {
    Global_symbol* g = part.global_symbols[k];
    if (part.global_offset_at[k] != ~0u || mips_resolves_locally(g)) continue;
    unsigned offset = got_->add_constant(0);
    part.global_offset_at[k] = offset;
    rel_dyn_section(layout)->add(g, elf::R_MIPS_REL32, got_, offset);
  }
  add_tls_entries(layout, i);
}

template <int size, bool big>
void Target_mips<size, big>::scan_tls_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned calc, unsigned r_sym,
                                            Global_symbol* gsym) {
  // The object's own requests: each GOT of a split GOT has the TLS
  // entries of the objects it serves.
  Mips_got_partition& got = got_section(symtab, layout)->requests_of(object);
  auto kind = calc == CALC_TLS_GD    ? Mips_got_partition::TLS_GD
              : calc == CALC_TLS_LDM ? Mips_got_partition::TLS_LDM
                                     : Mips_got_partition::TLS_IE;
  got.add_tls(kind, gsym == nullptr ? object : nullptr, r_sym, gsym);
  if (parameters->options().shared() && kind == Mips_got_partition::TLS_IE)
    layout->set_has_static_tls();
}

template <int size, bool big>
bool Target_mips<size, big>::mips_resolves_locally(const Global_symbol* gsym) const {
  if (parameters->doing_static_link()) return true;
  if (gsym->is_from_dynobj() || gsym->is_undefined()) return false;
  return !gsym->is_preemptible();
}

template <int size, bool big>
typename Target_mips<size, big>::Word_kind Target_mips<size, big>::address_word_kind(
    const Global_symbol* gsym, uint64_t section_flags) const {
  if ((section_flags & elf::SHF_ALLOC) == 0 || parameters->doing_static_link())
    return WORD_STATIC;
  if (gsym != nullptr && !gsym->is_linker_predefined() && !mips_resolves_locally(gsym))
    return WORD_SYMBOL;
  const General_options& options = parameters->options();
  return options.shared() || options.pie() ? WORD_RELATIVE : WORD_STATIC;
}

// DT_MIPS_BASE_ADDRESS: the address of the first readable loadable
// segment.
template <int size, bool big>
uint64_t Target_mips<size, big>::do_dynamic_tag_custom_value(int64_t tag) const {
  if (tag != elf::DT_MIPS_BASE_ADDRESS || layout_ == nullptr) fail("do_dynamic_tag_custom_value");
  const Program_segment* load = layout_->segment_by_type_and_flags(elf::PT_LOAD, elf::PF_R, 0);
  if (load == nullptr) fail("do_dynamic_tag_custom_value");
  return load->vaddr();
}

template <int size, bool big>
bool Target_mips<size, big>::do_dynsym_goes_last(const Global_symbol* symbol) const {
  return got_ != nullptr && got_->in_global_area(symbol);
}

// The GOT symbols in the order of their entries; the first one's index
// and the count of dynamic symbols go to .dynamic.
template <int size, bool big>
void Target_mips<size, big>::do_set_dynsym_indexes(std::vector<Global_symbol*>* last,
                                                   unsigned first_index) const {
  std::sort(last->begin(), last->end(), [](const Global_symbol* a, const Global_symbol* b) {
    return a->got_offset(0) < b->got_offset(0);
  });
  // A symbol the table holds under more than one name comes once.
  last->erase(std::unique(last->begin(), last->end()), last->end());
  if (got_ != nullptr && last->size() != got_->global_area_count()) fail("do_set_dynsym_indexes");
  if (layout_ == nullptr) fail("do_set_dynsym_indexes");
  unsigned count = first_index + static_cast<unsigned>(last->size());
  if (lazy_stubs_ != nullptr) lazy_stubs_->set_dynsym_count(count);
  layout_->add_target_dynamic_value(elf::DT_MIPS_SYMTABNO, count);
  layout_->add_target_dynamic_value(elf::DT_MIPS_GOTSYM, first_index);
}

template <int size, bool big>
Mips_output_data_reloc<size, big>* Target_mips<size, big>::rel_dyn_section(
    Output_layout* layout) {
  std::lock_guard<std::mutex> guard(flags_lock_);
  if (rel_dyn_ != nullptr) return rel_dyn_;
  rel_dyn_ = new Mips_output_data_reloc<size, big>(true);
  layout->place_output_section_data(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, rel_dyn_,
                                    SO_DYN_RELOCS, false);
  return rel_dyn_;
}

// _gp: a constant one stays; otherwise 0x7ff0 into the GOT's output
// section, else into .sdata; no _gp without either.
template <int size, bool big>
void Target_mips<size, big>::set_gp(Output_layout* layout, Global_symbol_table* symtab) {
  Global_symbol* gp = symtab->find_symbol("_gp", nullptr);
  if (gp == nullptr || !gp->is_defined() || gp->origin() != ORIGIN_CONSTANT) {
    Output_section* base = layout->find_section(".got");
    if (base == nullptr) base = layout->find_section(".sdata");
    if (base != nullptr)
      gp = symtab->define_in_output_data("_gp", nullptr, DEFINED_PREDEFINED, base, 0x7ff0, 0,
                                         elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_DEFAULT, 0,
                                         false, false);
  }
  gp_symbol_ = gp;
  // Non-PIC code may name the gp it runs with: defined (not exported)
  // where it is referenced; each object's value is its own GOT's gp.
  Global_symbol* local_gp = symtab->find_symbol("__zov_local_gp", nullptr);
  if (gp != nullptr && local_gp != nullptr && local_gp->is_undefined())
    local_gp = symtab->define_as_constant("__zov_local_gp", nullptr, DEFINED_PREDEFINED, 0, 0,
                                          elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                          false, false);
  if (local_gp != nullptr && local_gp->is_defined()) local_gp_symbol_ = local_gp;
}

// ---------------------------------------------------------------- references

// What each relocation refers to, for section collection, and its field,
// for identical-code folding.
template <int size, bool big>
void Target_mips<size, big>::gc_process_relocs(Global_symbol_table* symtab, Output_layout*,
                                               Object_type* object, unsigned data_shndx,
                                               unsigned sh_type, const unsigned char* relocs,
                                               size_t reloc_count, Output_section*, bool,
                                               size_t local_count,
                                               const unsigned char* local_symbols) {
  const General_options& options = parameters->options();
  Gc_section_tracker* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_code_folder* icf = options.icf_mode != 0 ? symtab->icf() : nullptr;
  Identical_code_folder::Reloc_info* info = nullptr;
  if (icf != nullptr) {
    std::string name = object->do_section_name(data_shndx);
    if (name.compare(0, 5, ".text") == 0 || name.compare(0, 15, ".zov.linkonce.t") == 0)
      info = &icf->reloc_info_for(object, data_shndx);
  }
  if (gc == nullptr && info == nullptr) return;
  const bool rela = sh_type == elf::SHT_RELA;
  const unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  Gc_object_records* references = nullptr;
  // Nothing refers to a MIPS16 stub: it lives while what it serves lives.
  // A stub lives with its function when that is of its own object, and a
  // call stub also with the sections of its object that make MIPS16 calls
  // of its function (a function of another object, say).
  const Mips16_call_stub_names* call_stubs = nullptr;
  bool in_stub = false;
  if (gc != nullptr) {
    auto flags = elf_flags_.find(object);
    if (flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_ARCH_ASE_M16) != 0) {
      in_stub = is_mips16_stub_name(object->do_section_name(data_shndx));
      call_stubs = &mips16_call_stub_names(object);
    }
  }
  for (size_t i = 0; i < reloc_count; ++i) {
    Mips_rel rel = read_mips_rel<size, big>(relocs + i * entsize, rela);
    unsigned field = 0;
    if (info != nullptr && !rela) {
      bool known;
      field = addend_field_size(rel.types[0], &known);
      if (!known)
        object->report_error(rel.types[0] == elf::R_MIPS_COPY ||
                                     rel.types[0] == elf::R_MIPS_JUMP_SLOT
                                 ? _("unexpected reloc %u in object file")
                                 : _("unsupported reloc %u in object file"),
                             rel.types[0]);
    }
    Section_ref dest;
    Global_symbol* gsym = nullptr;
    uint64_t value = 0;
    if (rel.r_sym < local_count) {
      if (local_symbols == nullptr) fail("gc_process_relocs");
      elf::Sym sym = elf::Records<size, big>::sym(local_symbols +
                                                  uint64_t{rel.r_sym} * elf::Sizes<size>::sym);
      value = sym.st_value;
      bool ordinary;
      unsigned shndx = local_symbol_shndx(object, local_symbols, rel.r_sym, &ordinary);
      if (ordinary && shndx >= object->shnum()) continue;  // the scan reports it
      if (ordinary) dest = Section_ref{object, shndx};
      if (info != nullptr)
        info->add(dest, nullptr, value, rel.r_addend, rel.r_offset, field);
      if (!ordinary || shndx == elf::SHN_UNDEF || shndx == data_shndx) continue;
    } else {
      if (rel.r_sym >= object->symbol_count()) continue;  // the scan reports it
      gsym = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (gsym == nullptr) fail("gc_process_relocs");
      value = get_sized_symbol<size>(gsym)->value();
      if (gsym->origin() == ORIGIN_OBJECT && !gsym->is_undefined()) {
        bool ordinary;
        unsigned shndx = gsym->shndx(&ordinary);
        if (ordinary && gsym->object()->as_relobj() != nullptr)
          dest = Section_ref{gsym->object()->as_relobj(), shndx};
      }
      if (info != nullptr) info->add(dest, gsym, value, rel.r_addend, rel.r_offset, field);
      // The link defines the start and stop symbols: a reference to one
      // keeps every section of its name.
      const char* name = gsym->name();
      const char* rest = strncmp(name, "__start_", 8) == 0  ? name + 8
                         : strncmp(name, "__stop_", 7) == 0 ? name + 7
                                                            : nullptr;
      if (gc != nullptr && rest != nullptr) {
        if (const Section_ref_set* named = gc->sections_named(rest)) {
          if (references == nullptr) references = gc->walk_records(object);
          for (const Section_ref& r : *named) references->add(data_shndx, r);
        }
      }
    }
    if (gc == nullptr) continue;
    if (call_stubs != nullptr) {
      if (in_stub && rel.types[0] == elf::R_MIPS_NONE && dest.object == object &&
          dest.shndx != data_shndx)
        gc->add_reference(object, dest.shndx, object, data_shndx);
      if (!in_stub && rel.types[0] == elf::R_MIPS16_26 && gsym != nullptr) {
        auto named = call_stubs->find(gsym->name());
        if (named != call_stubs->end()) {
          if (references == nullptr) references = gc->walk_records(object);
          for (unsigned stub : named->second) references->add(data_shndx, {object, stub});
        }
      }
    }
    if (dest.object == nullptr) continue;
    if (references == nullptr) references = gc->walk_records(object);
    references->add(data_shndx, dest);
  }
}

template <int size, bool big>
const typename Target_mips<size, big>::Mips16_call_stub_names&
Target_mips<size, big>::mips16_call_stub_names(Object_type* object) {
  std::lock_guard<std::mutex> guard(flags_lock_);
  auto [it, added] = call_stub_names_.try_emplace(object);
  if (added) {
    for (unsigned i = 1; i < object->shnum(); ++i) {
      const std::string name = object->do_section_name(i);
      if (is_mips16_call_fp_stub_name(name))
        it->second[name.substr(16)].push_back(i);
      else if (is_mips16_call_stub_name(name))
        it->second[name.substr(13)].push_back(i);
    }
  }
  return it->second;
}

// ---------------------------------------------------------------- scanning

template <int size, bool big>
Mips_output_data_got<size, big>* Target_mips<size, big>::got_section(Global_symbol_table* symtab,
                                                                    Output_layout* layout) {
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) fail("got_section");
  got_ = new Mips_output_data_got<size, big>();
  layout->place_output_section_data(".got", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_MIPS_GPREL, got_,
                                    SO_DATA, false);
  return got_;
}

// A symbol's own entry for CALL16, GOT_DISP and the GOT16 of a global;
// page entries for the GOT16 of a local, GOT_PAGE and GOT_OFST.  The scan
// runs over the objects in order, so the requests keep the input order.
template <int size, bool big>
template <typename Addend_of>
void Target_mips<size, big>::scan_got_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                            Object_type* object, unsigned r_type,
                                            unsigned r_sym, size_t local_symbol_count,
                                            const unsigned char* local_symbols,
                                            Global_symbol* gsym, Addend_of addend_of) {
  // The object's own requests; the link's are gathered from them.
  Mips_got_partition& own = got_section(symtab, layout)->requests_of(object);
  r_type = plain_type(r_type);
  const bool page = r_type == elf::R_MIPS_GOT_PAGE || r_type == elf::R_MIPS_GOT_OFST ||
                    (r_type == elf::R_MIPS_GOT16 && gsym == nullptr);
  if (gsym != nullptr) {
    if (page)
      own.add_symbol_pages(gsym);
    else
      own.add_global_entry_unchecked(gsym, r_sym);
    return;
  }
  if (r_sym >= local_symbol_count || local_symbols == nullptr) fail("scan_got_reloc");
  if (!page) {
    own.add_local_entry(object, r_sym);
    return;
  }
  bool ordinary;
  unsigned shndx = local_symbol_shndx(object, local_symbols, r_sym, &ordinary);
  if (ordinary && shndx >= object->shnum()) {
    object->report_error(_("local symbol %u has bad section index %u"), r_sym, shndx);
    return;
  }
  if (!ordinary || shndx == elf::SHN_UNDEF) {
    // An absolute value (an absolute symbol, or the null symbol with the
    // address in the addend) has the one page of value plus addend.
    if (ordinary || shndx != elf::SHN_ABS) {
      if (r_sym != 0) {
        object->report_error(_("GOT page entry for local symbol %u outside any section"),
                             r_sym);
        return;
      }
    }
    elf::Sym sym = elf::Records<size, big>::sym(local_symbols +
                                                uint64_t{r_sym} * elf::Sizes<size>::sym);
    uint64_t value = sym.st_value + static_cast<uint64_t>(addend_of());
    own.add_value_pages(got_page(size == 32 ? value & 0xffffffffu : value, size == 64));
    return;
  }
  own.add_section_pages(object, shndx, object->do_section_size(shndx));
}

// The gp value an object's gp-relative local references were made with:
// its register-information record (.reginfo, or the ODK_REGINFO record of
// .MIPS.options), 0 without one.
template <int size, bool big>
uint64_t Target_mips<size, big>::read_input_gp0(
    Object_type* object, std::vector<std::pair<unsigned, unsigned>>* bad_options) {
  using E = elf::Endian<big>;
  for (unsigned i = 1; i < object->shnum(); ++i) {
    uint32_t type = object->do_section_type(i);
    if (type != elf::SHT_MIPS_REGINFO && type != elf::SHT_MIPS_OPTIONS) continue;
    uint64_t length = 0;
    const unsigned char* p = object->section_bytes(i, &length, false);
    if (p == nullptr) continue;
    if (type == elf::SHT_MIPS_REGINFO) {
      if (size == 32 && length >= 24) return E::r32(p + 20);
      continue;
    }
    // Records: kind, size, section and info, then the kind's data.
    const unsigned gp_at = size == 32 ? 28 : 32;
    for (uint64_t at = 0; at + 8 <= length;) {
      unsigned record = p[at + 1];
      if (record < 8) {
        bad_options->emplace_back(i, record);
        break;
      }
      if (record > length - at) break;
      if (p[at] == 1 && record >= gp_at + size / 8)
        return size == 32 ? E::r32(p + at + gp_at) : E::r64(p + at + gp_at);
      at += record;
    }
  }
  return 0;
}

template <int size, bool big>
uint64_t Target_mips<size, big>::input_gp0(const Object* object) const {
  auto it = gp0_.find(object);
  return it == gp0_.end() ? 0 : it->second;
}

// With threads, before the ordered scan: in o32 code the jalr hints and
// the address halves against symbols of this link (_gp_disp's among them)
// need nothing of the scan, unless the symbol is MIPS16 code (whose
// function stub its references may keep).  A low half against a local
// symbol stays: the scan of a GOT16 may read it.  A record is left out
// only where that joins no two records at one place.
template <int size, bool big>
void Target_mips<size, big>::select_scanned_relocs(Global_symbol_table* symtab,
                                                   Object_type* object, Reloc_section_set* set) {
  // What the scan reads of the object, found here.
  Scan_facts facts;
  facts.gp0 = read_input_gp0(object, &facts.bad_options);
  read_abi_records(object, &facts.abi);
  facts.has_abi = true;
  std::vector<bool> in_stub;
  for (const Reloc_section_entry& e : set->entries) {
    const std::string name = object->do_section_name(e.data_shndx);
    in_stub.push_back(is_mips16_stub_name(name));
    facts.sections.push_back(
        {e.data_shndx, object->do_section_flags(e.data_shndx), in_stub.back(), name == ".pdr"});
  }
  std::sort(facts.sections.begin(), facts.sections.end(),
            [](const Scanned_section& a, const Scanned_section& b) { return a.shndx < b.shndx; });
  {
    std::lock_guard<std::mutex> guard(flags_lock_);
    scan_facts_.insert_or_assign(object, std::move(facts));
  }
  if (size != 32 || parameters->options().shared()) return;
  auto own_flags = elf_flags_.find(object);
  if (own_flags != elf_flags_.end() &&
      (own_flags->second & (elf::EF_MIPS_MICROMIPS | elf::EF_MIPS_ARCH_ASE_M16)) != 0)
    return;
  using E = elf::Endian<big>;
  constexpr unsigned entsize = elf::Sizes<32>::rel;
  const unsigned local_count = object->local_symbol_count();
  const size_t symbol_count = object->symbol_count();
  auto idle_record = [&](const unsigned char* record, size_t i, const Reloc_section_entry& e,
                         const std::vector<unsigned char>& kept, size_t begin) {
    const uint32_t offset = E::r32(record);
    const uint32_t info = E::r32(record + 4);
    const unsigned type = info & 0xff;
    const unsigned r_sym = info >> 8;
    bool idle = false;
    if (type == elf::R_MIPS_JALR || type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16) {
      if (r_sym < local_count) {
        idle = type != elf::R_MIPS_LO16;
      } else if (r_sym < symbol_count) {
        const Global_symbol* g = object->global_symbol(r_sym);
        if (g != nullptr) {
          g = symtab->resolve_forwards(const_cast<Global_symbol*>(g));
          idle = (g->st_other() & 0xf0) != 0xf0 && (type == elf::R_MIPS_JALR || !g->is_from_dynobj());
        }
      }
    }
    // (The kept records' chains stay as they were: the one left out has a
    // place of its own, and the records around it do not meet.)
    if (idle) {
      const bool after_kept = kept.size() > begin;
      const uint32_t kept_offset = after_kept ? E::r32(kept.data() + kept.size() - entsize) : 0;
      const bool has_next = i + 1 < e.reloc_count;
      const uint32_t next_offset = has_next ? E::r32(record + entsize) : 0;
      idle = !(after_kept && kept_offset == offset) && !(has_next && next_offset == offset) &&
             !(after_kept && has_next && kept_offset == next_offset);
    }
    return idle;
  };
  select_rel32_records(set, [&](size_t k) { return bool(in_stub[k]); }, idle_record);
}

template <int size, bool big>
void Target_mips<size, big>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                         Object_type* object, unsigned data_shndx,
                                         unsigned sh_type, const unsigned char* relocs,
                                         size_t reloc_count, Output_section*, bool,
                                         size_t local_symbol_count,
                                         const unsigned char* local_symbols) {
  // (The objects are scanned one after another.)
  if (object != gp0_object_) {
    std::lock_guard<std::mutex> guard(flags_lock_);
    auto [it, fresh] = scan_facts_.try_emplace(object);
    if (fresh) it->second.gp0 = read_input_gp0(object, &it->second.bad_options);
    if (gp0_.count(object) == 0) {
      gp0_[object] = it->second.gp0;
      // A warning, as its text says: the link goes on without the rest.
      for (const auto& [shndx, record] : it->second.bad_options)
        link_warning(_("%s: Warning: bad `%s' option size %u smaller than its header"),
                     object->name().c_str(), object->do_section_name(shndx).c_str(), record);
    }
    gp0_object_ = object;
    gp0_facts_ = &it->second;
  }
  const std::vector<Scanned_section>& known = gp0_facts_->sections;
  auto found = std::lower_bound(known.begin(), known.end(), data_shndx,
                                [](const Scanned_section& s, unsigned i) { return s.shndx < i; });
  Scanned_section here;
  if (found != known.end() && found->shndx == data_shndx) {
    here = *found;
  } else {
    const std::string name = object->do_section_name(data_shndx);
    here = {data_shndx, object->do_section_flags(data_shndx), is_mips16_stub_name(name),
            name == ".pdr"};
  }
  const uint64_t section_flags = here.flags;
  const bool rela = sh_type == elf::SHT_RELA;
  // Only an object with MIPS16 or microMIPS code has symbols of it.
  auto own_flags = elf_flags_.find(object);
  const bool may_have_compressed =
      own_flags != elf_flags_.end() &&
      (own_flags->second & (elf::EF_MIPS_MICROMIPS | elf::EF_MIPS_ARCH_ASE_M16)) != 0;
  // MIPS16 stub sections name their function; references from elsewhere
  // (but .pdr) decide which stubs stay.
  const bool in_stub = here.in_stub;
  const bool marks_refs = !in_stub && !here.is_pdr;
  const std::string data_name = in_stub ? object->do_section_name(data_shndx) : std::string();
  // The short path of o32 code's commonest records (below).
  const bool short_path = size == 32 && !rela && !in_stub && !may_have_compressed &&
                          !parameters->options().shared();
  Mips_got_partition* own_requests = nullptr;
  const std::vector<Global_symbol*>& globals = object->global_symbols();
  if (short_path)
    for (size_t k = 0; k < symbol_prefetch_distance; ++k)
      prefetch_record_symbol<big>(relocs, reloc_count, k, local_symbol_count, globals);
  for (size_t i = 0; i < reloc_count; ++i) {
    // A record alone at its place (the next names another place): a jalr
    // hint needs nothing, CALL16 and GOT16 against a global symbol ask for
    // the symbol's word in the object's GOT.  The rest takes the full path.
    if (short_path) {
      prefetch_record_symbol<big>(relocs, reloc_count, i + symbol_prefetch_distance,
                                  local_symbol_count, globals);
      const auto [r_offset, type, r_sym, alone] = read_o32_record<big>(relocs, reloc_count, i);
      const bool global = r_sym >= local_symbol_count && r_sym < object->symbol_count();
      if (alone && type == elf::R_MIPS_JALR && !global) continue;
      // Address halves ask nothing for a local symbol, nor (but for the
      // marks) for a symbol of this link; GOT16 against a local symbol in
      // a section asks for the section's pages.
      if (alone && r_sym < local_symbol_count &&
          (type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16))
        continue;
      if (alone && global && (type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16)) {
        Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
        if (!g->is_from_dynobj()) {
          if (marks_refs && (g->st_other() & 0xf0) == 0xf0) mips_symbol(g)->has_non_mips16_reference = true;
          continue;
        }
      }
      if (alone && type == elf::R_MIPS_GOT16 && r_sym < local_symbol_count &&
          local_symbols != nullptr) {
        bool ordinary;
        const unsigned shndx = local_symbol_shndx(object, local_symbols, r_sym, &ordinary);
        if (ordinary && shndx != elf::SHN_UNDEF && shndx < object->shnum()) {
          if (own_requests == nullptr)
            own_requests = &got_section(symtab, layout)->requests_of(object);
          own_requests->add_section_pages(object, shndx, object->do_section_size(shndx));
          continue;
        }
      }
      if (alone && global &&
          (type == elf::R_MIPS_JALR || type == elf::R_MIPS_CALL16 || type == elf::R_MIPS_GOT16)) {
        Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
        if (marks_refs && (g->st_other() & 0xf0) == 0xf0) mips_symbol(g)->has_non_mips16_reference = true;
        if (type == elf::R_MIPS_JALR) continue;
        if (g->is_from_dynobj())
          (type == elf::R_MIPS_CALL16 ? call_only_ : lazy_stub_forbidden_).insert(g);
        if (own_requests == nullptr) own_requests = &got_section(symtab, layout)->requests_of(object);
        own_requests->add_global_entry_unchecked(g, r_sym);
        continue;
      }
    }
    Mips_rel rel = read_chained_rel<size, big>(relocs, reloc_count, &i, rela);
    if (rel.r_sym < object->symbol_count() && (in_stub || may_have_compressed ||
                                               rel.r_sym >= local_symbol_count)) {
      Global_symbol* g = rel.r_sym < local_symbol_count
                             ? nullptr
                             : symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (in_stub)
        scan_mips16_stub_reloc(object, data_shndx, rel.types[0], rel.r_sym, g, data_name);
      else if (marks_refs && rel.types[0] == elf::R_MIPS16_26) {
        if (g == nullptr) local_mips16_calls_[object].insert(rel.r_sym);
      } else if (marks_refs && rel.types[0] != elf::R_MIPS16_CALL16) {
        if (g == nullptr) {
          if (may_have_compressed) local_non_mips16_refs_[object].insert(rel.r_sym);
        }
        else if ((g->st_other() & 0xf0) == 0xf0)
          mips_symbol(g)->has_non_mips16_reference = true;
      }
    }
    if (rel.types[0] == elf::R_MIPS_NONE) continue;
    const Mips_reloc_row* row = find_row(rel.types[0]);
    if (row == nullptr || !is_known_chain(rel.types)) {
      std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
      link_error_at_location(where.c_str(),
                             _("MIPS relocation %u (then %u, %u) is not supported yet in "
                               "this link"),
                             rel.types[0], rel.types[1], rel.types[2]);
      continue;
    }
    if (rel.r_sym >= object->symbol_count()) continue;
    Global_symbol* gsym = rel.r_sym < local_symbol_count
                              ? nullptr
                              : symtab->resolve_forwards(object->global_symbol(rel.r_sym));
    if (may_have_compressed && gsym == nullptr && rel.r_sym != 0 && local_symbols != nullptr) {
      const unsigned other =
          elf::Records<size, big>::sym(local_symbols + uint64_t{rel.r_sym} * elf::Sizes<size>::sym)
              .st_other;
      if ((other & 0xf0) == 0xf0 || (other & 0xc0) == 0x80)
        compressed_locals_[object].insert(rel.r_sym);
    }
    if (gsym != nullptr &&
        uses_la25_stub(object, rel.types[0], (gsym->st_other() & 0xf0) == 0xf0)) {
      mips_symbol(gsym)->needs_pic_stub = true;
      pic_stubs_wanted_ = true;
    }
    // A shared object cannot hold non-PIC code's jumps and absolute high
    // parts (_gp_disp's pair is o32 PIC code's own).
    if (parameters->options().shared()) {
      const unsigned t = plain_type(rel.types[0]);
      const bool high = t == elf::R_MIPS_HI16 || t == elf::R_MIPS_HIGHER ||
                        t == elf::R_MIPS_HIGHEST;
      // (The object's own flags: the output's are merged later.)
      auto own = elf_flags_.find(object);
      const bool n32 = own != elf_flags_.end() && (own->second & elf::EF_MIPS_ABI2) != 0;
      const bool gp_disp = size == 32 && gsym != nullptr && !n32 &&
                           std::strcmp(gsym->name(), "_gp_disp") == 0;
      if (t == elf::R_MIPS_26 || (high && rel.r_sym != 0 && !gp_disp)) {
        link_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), rel.types[0],
                   gsym != nullptr ? gsym->name() : "a local symbol");
        continue;
      }
    }
    if (is_tls_got_calc(row->calc)) {
      scan_tls_reloc(symtab, layout, object, row->calc, rel.r_sym, gsym);
      continue;
    }
    if (gsym != nullptr && gsym->is_from_dynobj()) {
      const unsigned t = plain_type(rel.types[0]);
      if (t == elf::R_MIPS_CALL16 || t == elf::R_MIPS_CALL_HI16 || t == elf::R_MIPS_CALL_LO16)
        call_only_.insert(gsym);
      else if (t != elf::R_MIPS_JALR)
        lazy_stub_forbidden_.insert(gsym);
    }
    if (is_got_calc(row->calc)) {
      auto addend_of = [&]() -> int64_t {
        return scan_page_addend<size, big>(object, data_shndx, relocs, reloc_count, i, rela,
                                           rel);
      };
      scan_got_reloc(symtab, layout, object, rel.types[0], rel.r_sym, local_symbol_count,
                     local_symbols, gsym, addend_of);
      continue;
    }
    if (row->calc == CALC_NONE) continue;
    // An address word: moved by the loader, or left to it against a
    // symbol, which then has a global GOT entry that the loader reads.
    if (row->calc == CALC_ABS && row->bits == size) {
      Word_kind kind = address_word_kind(gsym, section_flags);
      if (kind == WORD_STATIC) continue;
      Output_section* os = object->output_section(data_shndx);
      uint64_t base = object->output_section_offset(data_shndx);
      if (os == nullptr) continue;
      if (base == invalid_address) {
        std::string where = describe_reloc_location(object, data_shndx, rel.r_offset);
        link_error_at_location(where.c_str(),
                               _("dynamic relocation in a merged section is not supported"));
        continue;
      }
      if (kind == WORD_SYMBOL) {
        got_section(symtab, layout)->master_part().add_global_entry(gsym);
        rel_dyn_section(layout)->add(gsym, elf::R_MIPS_REL32, os, base + rel.r_offset);
      } else {
        rel_dyn_section(layout)->add(nullptr, elf::R_MIPS_REL32, os, base + rel.r_offset);
      }
      continue;
    }
    if (gsym != nullptr && gsym->is_from_dynobj())
      scan_shared_reference(symtab, layout, object, data_shndx, rel.r_offset, rel.types[0], gsym);
  }
}

template <int size, bool big>
void Target_mips<size, big>::scan_shared_reference(Global_symbol_table* symtab,
                                                   Output_layout* layout, Object_type* object,
                                                   unsigned data_shndx, uint64_t r_offset,
                                                   unsigned r_type, Global_symbol* gsym) {
  const bool function = gsym->type() == elf::STT_FUNC;
  // The pieces of an absolute address (n64 builds one from four).
  const bool absolute = r_type == elf::R_MIPS_HI16 || r_type == elf::R_MIPS_LO16 ||
                        r_type == elf::R_MIPS_HIGHER || r_type == elf::R_MIPS_HIGHEST ||
                        r_type == elf::R_MICROMIPS_HI16 || r_type == elf::R_MICROMIPS_LO16 ||
                        r_type == elf::R_MIPS16_HI16 || r_type == elf::R_MIPS16_LO16;
  const bool jump = r_type == elf::R_MIPS_26 || r_type == elf::R_MIPS16_26 ||
                    r_type == elf::R_MICROMIPS_26_S1;
  if (jump || (absolute && function)) {
    if (plt_ == nullptr) plt_ = new Mips_output_data_plt<size, big>(layout);
    plt_->add_entry(gsym, r_type);
    // The address taken is the PLT entry's, the same everywhere.
    if (absolute) gsym->set_needs_dynsym_value();
    return;
  }
  if ((absolute || r_type == elf::R_MIPS_GPREL16) && !parameters->options().shared()) {
    copy_relocs_.make_copy_reloc(symtab, layout, gsym, object, rel_dyn_section(layout));
    return;
  }
  // Nothing the loader could fill: a shared output's reference to
  // another's data.
  std::string where = describe_reloc_location(object, data_shndx, r_offset);
  link_error_at_location(where.c_str(), _("non-dynamic relocations refer to dynamic symbol %s"),
                         gsym->name());
}

template <int size, bool big>
uint64_t Target_mips<size, big>::do_plt_address_for_global(const Global_symbol* gsym) const {
  if (plt_ == nullptr) fail("do_plt_address_for_global");
  return plt_->entry_address(gsym);
}

template <int size, bool big>
uint64_t Target_mips<size, big>::do_dynsym_value(const Global_symbol* gsym) const {
  if (lazy_stubs_ != nullptr && lazy_stubs_->in_lazy_stubs(gsym))
    return lazy_stubs_->stub_address(gsym);
  return gsym->has_plt_offset() ? do_plt_address_for_global(gsym) : 0;
}

// The loader takes an undefined symbol marked as a PLT entry for the
// definition that the program's address references use.
template <int size, bool big>
void Target_mips<size, big>::do_adjust_dynamic_symbol_entry(const Global_symbol* gsym,
                                                            unsigned char* entry) const {
  // A MIPS16 function with a function stub is entered by the loader's
  // callers through the stub, in standard code.
  if (const Mips16_stub_slots* slots = mips16_slots(gsym);
      slots != nullptr && slots->fn_stub_section != nullptr && (gsym->st_other() & 0xf0) == 0xf0) {
    using E = elf::Endian<big>;
    const uint64_t address = stub_output_address(slots->fn_stub_section);
    const uint64_t bytes =
        slots->fn_stub_section->object->do_section_size(slots->fn_stub_section->shndx);
    if constexpr (size == 32) {
      E::w32(entry + 4, static_cast<uint32_t>(address));
      E::w32(entry + 8, static_cast<uint32_t>(bytes));
      entry[13] = static_cast<unsigned char>(entry[13] - 0xf0);
    } else {
      E::w64(entry + 8, address);
      E::w64(entry + 16, bytes);
      entry[5] = static_cast<unsigned char>(entry[5] - 0xf0);
    }
    return;
  }
  if (!gsym->is_from_dynobj() || !gsym->needs_dynamic_value() || !gsym->has_plt_offset()) return;
  entry[size == 32 ? 13 : 5] |= elf::STO_MIPS_PLT;
}

// ---------------------------------------------------------------- MIPS16 stubs

template <int size, bool big>
void Target_mips<size, big>::scan_mips16_stub_reloc(Object_type* object, unsigned shndx,
                                                    unsigned r_type, unsigned r_sym,
                                                    Global_symbol* gsym,
                                                    const std::string& name) {
  auto [it, added] = mips16_stub_sections_[object].try_emplace(shndx);
  Mips16_stub_section& stub = it->second;
  if (added) {
    stub.object = object;
    stub.shndx = shndx;
    stub.is_fn = is_mips16_fn_stub_name(name);
    stub.is_call = is_mips16_call_stub_name(name);
    stub.is_call_fp = is_mips16_call_fp_stub_name(name);
    if (stub.is_call_fp) call_fp_stub_objects_.insert(object);
  }
  if (stub.target_fixed) return;
  // The R_MIPS_NONE names the function; any other relocation does until
  // one does.
  if (r_type == elf::R_MIPS_NONE || (stub.target_local_index == 0 && stub.target_global == nullptr)) {
    stub.target_local_index = gsym == nullptr ? r_sym : 0;
    stub.target_global = gsym;
    stub.target_fixed = r_type == elf::R_MIPS_NONE;
  }
}

template <int size, bool big>
uint64_t Target_mips<size, big>::stub_output_address(const Mips16_stub_section* stub) {
  const Output_section* os = stub->object->output_section(stub->shndx);
  return os == nullptr ? 0 : os->address() + stub->object->output_section_offset(stub->shndx);
}

template <int size, bool big>
void Target_mips<size, big>::discard_mips16_stub_sections(const Input_object_list* objects,
                                                          const Global_symbol_table* symtab) {
  for (Relobj* relobj : objects->relobjs()) {
    auto found = mips16_stub_sections_.find(relobj);
    if (found == mips16_stub_sections_.end()) continue;
    // In section order: of two stubs of one kind for one function, the
    // first stays.  Nothing reaches the others: their bytes leave the
    // output.
    for (auto& [shndx, stub] : found->second)
      if (!keeps_mips16_stub(relobj, stub, symtab)) relobj->discard_placed_section(shndx);
  }
}

template <int size, bool big>
bool Target_mips<size, big>::keeps_mips16_stub(Relobj* relobj, Mips16_stub_section& stub,
                                               const Global_symbol_table* symtab) {
  if (stub.target_local_index == 0 && stub.target_global == nullptr) {
    link_error(_("no relocation found in mips16 stub section '%s'"),
               relobj->do_section_name(stub.shndx).c_str());
    return false;
  }
  if (Global_symbol* s = stub.target_global) {
    Mips16_stub_slots& slots = global_mips16_stubs_[s];
    // The first function stub of a function that standard code reaches.
    if (stub.is_fn) {
      if (slots.fn_stub_section != nullptr) return false;
      if (s->wants_dynsym_entry(symtab)) mips_symbol(s)->has_non_mips16_reference = true;
      if (s->is_from_dynobj()) s->set_needs_dynsym_value();
      if (!mips_symbol(s)->has_non_mips16_reference) return false;
      slots.fn_stub_section = &stub;
      return true;
    }
    // The first call stub of each kind of a function that is not MIPS16.
    const Mips16_stub_section*& slot =
        stub.is_call_fp ? slots.call_fp_stub_section : slots.call_stub_section;
    if ((s->st_other() & 0xf0) == 0xf0 || slot != nullptr) return false;
    slot = &stub;
    return true;
  }
  const unsigned l = stub.target_local_index;
  auto in = [&](const std::unordered_map<const Object*, std::set<unsigned>>& marks) {
    auto m = marks.find(relobj);
    return m != marks.end() && m->second.count(l) != 0;
  };
  if (stub.is_fn)
    return in(local_non_mips16_refs_) &&
           kept_local_fn_stubs_.try_emplace({relobj, l}, &stub).second;
  return in(local_mips16_calls_) && kept_local_call_stubs_.try_emplace({relobj, l}, &stub).second;
}

template <int size, bool big>
bool Target_mips<size, big>::uses_la25_stub(const Object* object, unsigned r_type,
                                            bool target_mips16) const {
  if (!is_call_or_branch_reloc(r_type, target_mips16)) return false;
  auto flags = elf_flags_.find(object);
  return flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_PIC) == 0;
}

template <int size, bool big>
bool Target_mips<size, big>::is_pic_code_symbol(const Global_symbol* g) const {
  if (g->is_forwarder() || g->origin() != ORIGIN_OBJECT || g->is_from_dynobj() ||
      !g->is_defined())
    return false;
  bool ordinary = false;
  const unsigned shndx = g->shndx(&ordinary);
  if (!ordinary || shndx == elf::SHN_ABS) return false;
  // A symbol of a PIC object, or one marked as PIC code.
  auto flags = elf_flags_.find(g->object());
  const bool pic_object = flags != elf_flags_.end() && (flags->second & elf::EF_MIPS_PIC) != 0;
  if (!pic_object && (g->st_other() & 0x3c) != elf::STO_MIPS_PIC) return false;
  // Standard code reaches a MIPS16 function only through its function
  // stub.
  if (g->st_other() >= 0xf0) {
    const Mips16_stub_slots* slots = mips16_slots(g);
    if (slots == nullptr || slots->fn_stub_section == nullptr ||
        !mips_symbol(g)->has_non_mips16_reference)
      return false;
  }
  return true;
}

template <int size, bool big>
void Target_mips<size, big>::mark_pic_code_symbols(Global_symbol_table* symtab) {
  const General_options& options = parameters->options();
  if (options.shared() || options.pie()) return;
  // The output may be linked on as one object that is not PIC: its
  // symbols from PIC objects say themselves that they are PIC code, so
  // that non-PIC callers reach them through entry stubs (a MIPS16
  // function's own mark makes way for it).
  for (Global_symbol* g : symtab->all_symbols()) {
    if (!is_pic_code_symbol(g)) continue;
    const unsigned other = g->st_other();
    const unsigned kept = other >= 0xf0 ? 0 : other & 0xc0;
    g->set_nonvis((kept | elf::STO_MIPS_PIC) >> 2);
  }
}

template <int size, bool big>
void Target_mips<size, big>::add_la25_stubs(Global_symbol_table* symtab, Output_layout* layout) {
  if (!pic_stubs_wanted_) return;
  // (Defining a ".pic." symbol enters it in the list being walked.)
  const std::vector<Global_symbol*>& symbols = symtab->all_symbols();
  const size_t count = symbols.size();
  for (size_t i = 0; i < count; ++i) {
    Global_symbol* g = symbols[i];
    if (!is_pic_code_symbol(g) || !mips_symbol(g)->needs_pic_stub) continue;
    if (la25_stubs_ == nullptr) {
      la25_stubs_ = new Mips_output_data_la25_stub<size, big>();
      layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                        elf::SHF_ALLOC | elf::SHF_EXECINSTR, la25_stubs_, SO_TEXT,
                                        false);
      la25_stubs_->set_jump_target([this](const Global_symbol* s) -> uint64_t {
        const Mips16_stub_slots* slots = mips16_slots(s);
        return slots != nullptr && slots->fn_stub_section != nullptr
                   ? stub_output_address(slots->fn_stub_section)
                   : symbol_output_value(s);
      });
    }
    const uint64_t offset = uint64_t{la25_stubs_->count()} *
                            Mips_output_data_la25_stub<size, big>::stub_size;
    if (!la25_stubs_->add_pic_stub(g)) continue;
    const std::string name = std::string(".pic.") + g->name();
    const bool micromips = (g->st_other() & 0xc0) == elf::STO_MICROMIPS;
    Global_symbol* pic = symtab->define_in_output_data(
        name.c_str(), nullptr, DEFINED_PREDEFINED, la25_stubs_, offset + (micromips ? 1 : 0),
        Mips_output_data_la25_stub<size, big>::stub_size, elf::STT_FUNC, elf::STB_LOCAL,
        elf::STV_DEFAULT, 0, false, false);
    if (pic != nullptr && !pic->is_forced_local()) symtab->make_forced_local(pic);
  }
}

// ---------------------------------------------------------------- relocating

template <int size, bool big>
void Target_mips<size, big>::relocate_section(const Context* context, unsigned sh_type,
                                              const unsigned char* relocs, size_t reloc_count,
                                              Output_section*,
                                              bool needs_special_offset_handling,
                                              unsigned char* view, Address view_address,
                                              uint64_t view_size, const Reloc_symbol_overrides*) {
  using E = elf::Endian<big>;
  auto* object = context->object;
  Global_symbol_table* symtab = context->symtab;
  const bool rela = sh_type == elf::SHT_RELA;
  const unsigned entsize = rela ? elf::Sizes<size>::rela : elf::Sizes<size>::rel;
  const unsigned local_count = object->local_symbol_count();
  // The gp of the object's GOT: a split GOT's later GOTs sit further on.
  using Got_view = typename Mips_output_data_got<size, big>::Object_got_view;
  const Got_view object_got = got_ != nullptr ? got_->object_got(object) : Got_view{0, 0, nullptr};
  const unsigned got_index = object_got.partition_index;
  const std::vector<unsigned>* global_table = object_got.table;
  const Address gp = static_cast<Address>(gp_value() + object_got.partition_offset);

  // The compiler marks a gp-relative microMIPS instruction with the plain
  // type: in the code of a microMIPS object it is read as microMIPS.
  const uint64_t section_flags = object->do_section_flags(context->data_shndx);
  // References from the MIPS16 stubs themselves and from .pdr keep their
  // symbols.
  const bool keeps_mips16_stubs = !global_mips16_stubs_.empty() || !kept_local_fn_stubs_.empty() ||
                                  !kept_local_call_stubs_.empty();
  bool stub_exempt = false;
  if (!mips16_stub_sections_.empty()) {
    const std::string name = object->do_section_name(context->data_shndx);
    stub_exempt = is_mips16_stub_name(name) || name == ".pdr";
  }
  const bool micromips_code =
      micromips_objects_.count(object) != 0 && (section_flags & elf::SHF_EXECINSTR) != 0;
  auto where = [&](uint64_t offset) { return context->describe_location(offset); };
  constexpr uint64_t la25_none = Mips_output_data_la25_stub<size, big>::no_stub;
  const bool local_words_static = address_word_kind(nullptr, section_flags) == WORD_STATIC;
  // (Complete: the scan is over.)
  auto compressed_it = compressed_locals_.find(object);
  const std::unordered_set<unsigned>* compressed_here =
      compressed_it == compressed_locals_.end() ? nullptr : &compressed_it->second;
  // The short path of o32 code's commonest records (below).
  const bool short_path = size == 32 && !rela;
  const bool short_local_words = local_words_static && kept_local_fn_stubs_.empty();
  const bool short_got = got_ != nullptr && global_table != nullptr && !keeps_mips16_stubs;
  const bool short_halves = !needs_special_offset_handling && !keeps_mips16_stubs &&
                            (gp_disp_symbol_ == nullptr || gp_symbol_ != nullptr);
  const bool static_link = parameters->doing_static_link();
  const uint64_t got_address = got_ != nullptr ? got_->address() : 0;
  const std::vector<Global_symbol*>& globals = object->global_symbols();
  if (short_path)
    for (size_t k = 0; k < symbol_prefetch_distance; ++k)
      prefetch_record_symbol<big>(relocs, reloc_count, k, local_count, globals);
  for (size_t i = 0; i < reloc_count; ++i) {
    // A record alone at its place (the next names another place) of the
    // commonest types: a word against a local symbol the loader does not
    // see, the symbol's value plus the word; a jalr hint, which is left
    // alone; CALL16 or GOT16 against a global symbol with a word in the
    // object's GOT, the word's gp-relative offset.  Anything out of the
    // ordinary (a bad place or index, a range the field cannot hold, a
    // symbol the link has no definition for) takes the full path below,
    // which reports it.
    if (short_path) {
      prefetch_record_symbol<big>(relocs, reloc_count, i + symbol_prefetch_distance, local_count,
                                  globals);
      const auto [r_offset, type, r_sym, alone] = read_o32_record<big>(relocs, reloc_count, i);
      const unsigned char* record = relocs + i * 8;
      if (alone) {
        if (type == elf::R_MIPS_JALR) continue;
        uint64_t offset = r_offset;
        // (A record whose piece is dropped is passed over by the full path.)
        const bool placed =
            !needs_special_offset_handling || context->merged_output_offset(&offset);
        unsigned char* place = view + offset;
        const bool fits = placed && offset < view_size && view_size - offset >= 4;
        if (type == elf::R_MIPS_32 && fits && short_local_words && r_sym < local_count &&
            (compressed_here == nullptr || compressed_here->count(r_sym) == 0)) {
          E::w32(place, static_cast<uint32_t>(object->local_symbol(r_sym).output_value(
                            object, static_cast<Address>(static_cast<int32_t>(E::r32(place))))));
          continue;
        }
        if ((type == elf::R_MIPS_CALL16 || type == elf::R_MIPS_GOT16) && fits && short_got &&
            r_sym >= local_count && r_sym < global_table->size() &&
            (*global_table)[r_sym] != ~0u && r_sym < object->symbol_count()) {
          const Global_symbol* g = symtab->resolve_forwards(object->global_symbol(r_sym));
          const int32_t entry =
              static_cast<int32_t>(static_cast<uint32_t>(got_address + (*global_table)[r_sym] - gp));
          if (g != gp_disp_symbol_ && (!static_link || !g->is_undefined()) && entry >= -0x8000 &&
              entry < 0x8000) {
            E::w32(place, (E::r32(place) & 0xffff0000u) | (static_cast<uint32_t>(entry) & 0xffff));
            continue;
          }
        }
        // The halves against a local symbol, or _gp_disp's: a high part's
        // low partner is the next record.
        if ((type == elf::R_MIPS_HI16 || type == elf::R_MIPS_LO16 || type == elf::R_MIPS_GOT16) &&
            fits && short_halves) {
          const bool local = r_sym < local_count;
          const bool disp = !local && type != elf::R_MIPS_GOT16 && r_sym < object->symbol_count() &&
                            symtab->resolve_forwards(object->global_symbol(r_sym)) == gp_disp_symbol_;
          const uint32_t insn = E::r32(place);
          bool plain = disp || (local && (compressed_here == nullptr ||
                                          compressed_here->count(r_sym) == 0));
          uint32_t addend = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(insn)));
          if (plain && type != elf::R_MIPS_LO16) {
            const uint32_t lo_offset = i + 1 < reloc_count ? E::r32(record + 8) : 0;
            plain = i + 1 < reloc_count && E::r32(record + 12) == ((r_sym << 8) | elf::R_MIPS_LO16) &&
                    lo_offset < view_size && view_size - lo_offset >= 4;
            if (plain)
              addend = ((insn & 0xffff) << 16) +
                       static_cast<uint32_t>(static_cast<int32_t>(
                           static_cast<int16_t>(E::r32(view + lo_offset))));
          }
          if (plain) {
            const uint32_t p = static_cast<uint32_t>(view_address + offset);
            const uint32_t value =
                disp ? static_cast<uint32_t>(gp) - p + (type == elf::R_MIPS_LO16 ? 4 : 0) + addend
                     : static_cast<uint32_t>(object->local_symbol(r_sym).output_value(
                           object, static_cast<Address>(addend)));
            uint32_t field = type == elf::R_MIPS_LO16 ? value & 0xffff
                                                      : ((value + 0x8000) >> 16) & 0xffff;
            if (type == elf::R_MIPS_GOT16) {
              // The page entry's gp-relative offset.
              const int64_t off = got_ != nullptr ? got_->get_got_page_offset(
                                                        got_index, got_page(value, false))
                                                  : -1;
              const int32_t entry = static_cast<int32_t>(static_cast<uint32_t>(
                  got_address + static_cast<uint64_t>(off) - gp));
              plain = off >= 0 && entry >= -0x8000 && entry < 0x8000;
              field = static_cast<uint32_t>(entry) & 0xffff;
            }
            if (plain) {
              E::w32(place, (insn & 0xffff0000u) | field);
              continue;
            }
          }
        }
      }
    }
    Mips_rel rel = read_chained_rel<size, big>(relocs, reloc_count, &i, rela);
    const unsigned r_type = rel.types[0];
    const Mips_reloc_row* row = find_row(r_type);
    if (row == nullptr) continue;  // reported by the scan
    if (!is_known_chain(rel.types)) continue;  // reported by the scan
    const bool gp_setup = is_gp_setup_chain(rel.types);
    const bool gp_word = is_gp_word_chain(rel.types);
    if (row->calc == CALC_NONE) continue;
    uint64_t offset = rel.r_offset;
    if (needs_special_offset_handling && !context->merged_output_offset(&offset)) continue;
    if (offset >= view_size || view_size - offset < row->field_bytes) {
      link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad offset %zu"), static_cast<size_t>(rel.r_offset));
      continue;
    }
    unsigned char* place = view + offset;
    const Address p = static_cast<Address>(view_address + offset);
    const bool compressed =
        row->compressed || (micromips_code && (r_type == elf::R_MIPS_GPREL16 ||
                                               r_type == elf::R_MIPS_LITERAL));
    // A MIPS16 field is handled as the bare field; a 16-bit instruction
    // or halfword datum is one halfword.
    const uint32_t raw =
        row->field_bytes == 2 ? uint32_t{E::r16(place)} : mips_unshuffle<big>(place, compressed);
    const uint32_t insn = row->mips16 ? mips16_field(raw, row->bits == 26) : raw;
    const uint32_t mask = field_mask(row->bits);
    // The bits of the field's word that the relocation keeps (a mode change
    // rewrites a jump's opcode).
    uint32_t fixed_bits = insn & ~mask;
    bool mips16_jalx = false;

    // The addend: the record's, or the field's (the high part's with its
    // low partner's for a pair).
    int64_t addend = rel.r_addend;
    if (!rela) {
      switch (row->calc) {
        case CALC_ABS:
        case CALC_GPREL:
        case CALC_PCREL:
          addend = sign_extend(uint64_t{insn & mask} << row->shift, row->bits + row->shift);
          if (row->bits == 32) addend = static_cast<int32_t>(insn);
          break;
        case CALC_JUMP26: addend = int64_t{insn & mask} << row->shift; break;
        case CALC_LO16:
        case CALC_PCLO16: addend = static_cast<int16_t>(insn & 0xffff); break;
        case CALC_HIGHER:
        case CALC_HIGHEST:
        case CALC_GOT_DISP:
        case CALC_GOT_HI:
        case CALC_GOT_LO: addend = 0; break;
        case CALC_GOT_PAGE:
        case CALC_GOT_OFST: addend = insn & 0xffff; break;
        case CALC_TLS_GD:
        case CALC_TLS_LDM:
        case CALC_TLS_IE: addend = 0; break;
        case CALC_DTPREL:
        case CALC_TPREL:
          addend = row->bits == 16   ? int64_t{insn & 0xffff}
                   : row->bits == 32 ? static_cast<int32_t>(insn)
                                     : static_cast<int64_t>(E::r64(place));
          break;
        case CALC_GOT16:
          // A global's entry holds its value; a local's page is that of
          // the pair's whole addend.
          if (rel.r_sym >= local_count) {
            addend = 0;
            break;
          }
          [[fallthrough]];
        case CALC_HI16:
        case CALC_PCHI16: {
          addend = int64_t{insn & 0xffff} << 16;
          uint32_t partner = low_partner(r_type);
          bool found = false;
          for (size_t j = i + 1; j < reloc_count && !found; ++j) {
            Mips_rel lo = read_mips_rel<size, big>(relocs + j * entsize, rela);
            if (lo.types[0] != partner || lo.r_sym != rel.r_sym) continue;
            found = true;
            if (lo.r_offset < view_size && view_size - lo.r_offset >= 4 &&
                !needs_special_offset_handling)
            {
              uint32_t lo_insn = mips_unshuffle<big>(view + lo.r_offset, row->compressed);
              if (row->mips16) lo_insn = mips16_field(lo_insn, false);
              addend += static_cast<int16_t>(lo_insn & 0xffff);
            }
          }
          if (!found)
            link_warning_at_location(where(rel.r_offset).c_str(), _("can't find matching LO16 reloc against `%s' for %s at "
                                     "0x%llx in section `%s'"),
                     rel.r_sym < local_count ? "local symbol"
                                             : object->global_symbol(rel.r_sym)->name(),
                     reloc_name(r_type),
                     static_cast<unsigned long long>(rel.r_offset),
                     object->do_section_name(context->data_shndx).c_str());
          break;
        }
        case CALC_NONE: break;
      }
    }

    // The symbol's value with the addend.
    uint64_t value;
    bool is_local = rel.r_sym < local_count;
    const bool local_compressed = is_local && compressed_here != nullptr &&
                                  compressed_here->count(rel.r_sym) != 0;
    bool gp_disp = false;
    Global_symbol* g = nullptr;
    if (is_local) {
      const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
      value = lv.output_value(object, static_cast<Address>(addend));
      // A MIPS16 or microMIPS function's address has the mode bit.
      if (local_compressed && value != 0) value |= 1;
    } else {
      if (rel.r_sym >= object->symbol_count()) {
        link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad symbol index %u"), rel.r_sym);
        continue;
      }
      g = symtab->resolve_forwards(object->global_symbol(rel.r_sym));
      if (g == nullptr) fail("relocate_section");
      // References through the GOT, and address words the loader fills,
      // do not need a definition in this link.
      const bool loader_fills =
          is_got_calc(row->calc) || is_tls_got_calc(row->calc) ||
          (row->calc == CALC_ABS && row->bits == size &&
           address_word_kind(g, section_flags) == WORD_SYMBOL);
      if (g->is_undefined() && !(loader_fills && !parameters->doing_static_link()) &&
          should_report_undefined_symbol(g)) {
        parameters->errors()->undefined_symbol(g, context->describe_location(rel.r_offset));
        continue;
      }
      gp_disp = size == 32 && g == gp_disp_symbol_;
      if (gp_disp && row->calc != CALC_HI16 && row->calc != CALC_LO16) {
        link_error_at_location(where(rel.r_offset).c_str(), _("relocations against _gp_disp are permitted only with "
                                 "R_MIPS_HI16 and R_MIPS_LO16 relocations."));
        continue;
      }
      const bool via_plt = g->has_plt_offset() && g->is_from_dynobj() &&
                           (row->calc == CALC_JUMP26 || row->calc == CALC_HI16 ||
                            row->calc == CALC_LO16 || row->calc == CALC_HIGHER ||
                            row->calc == CALC_HIGHEST);
      // A MIPS16 or microMIPS jump goes to the entry of its own mode.
      const bool compressed_jump =
          via_plt && row->compressed && row->calc == CALC_JUMP26 && plt_->has_compressed_entry(g);
      // _gp_disp: gp less the function's address in $25, whose lui the
      // low part follows by one instruction; a microMIPS function's
      // address has its mode bit, a MIPS16 one's low part is PC-relative.
      const uint64_t disp_low = r_type == elf::R_MIPS16_LO16 ? (p & 3)
                                : row->compressed            ? 3
                                                             : 4;
      value = gp_disp           ? uint64_t{gp} - p + (row->calc == CALC_LO16 ? disp_low : 0) + addend
              : compressed_jump ? plt_->comp_entry_address(g) + addend
              : via_plt         ? do_plt_address_for_global(g) + addend
              : g == local_gp_symbol_ ? uint64_t{gp} + addend
                                : code_address(g) + addend;
    }
    // MIPS16 stubs: a MIPS16 call of a function taking or giving floating
    // point values in registers goes through its call stub, and a
    // standard reference to a MIPS16 function through its function stub
    // (but within the stubs and .pdr).  Stubs are standard code.
    bool to_stub = false;
    bool via_fn_stub = false;
    if (keeps_mips16_stubs) {
      const Mips16_stub_section* stub = nullptr;
      if (g != nullptr) {
        if (const Mips16_stub_slots* slots = mips16_slots(g)) {
          if (r_type == elf::R_MIPS16_26) {
            if ((slots->call_stub_section != nullptr || slots->call_fp_stub_section != nullptr) &&
                (g->has_plt_offset() || (g->st_other() & 0xf0) != 0xf0))
              stub = slots->call_fp_stub_section != nullptr &&
                             (slots->call_stub_section == nullptr ||
                              call_fp_stub_objects_.count(object) != 0)
                         ? slots->call_fp_stub_section
                         : slots->call_stub_section;
          } else if (slots->fn_stub_section != nullptr && !stub_exempt) {
            // (A function keeps its function stub only when standard code
            // needs it; a MIPS16 call through the GOT then shares the
            // word that holds the stub's address.)
            stub = slots->fn_stub_section;
            via_fn_stub = true;
          }
        }
      } else if (r_type == elf::R_MIPS16_26) {
        if (!local_compressed) {
          auto it = kept_local_call_stubs_.find({object, rel.r_sym});
          if (it != kept_local_call_stubs_.end()) stub = it->second;
        }
      } else if (!stub_exempt) {
        auto it = kept_local_fn_stubs_.find({object, rel.r_sym});
        if (it != kept_local_fn_stubs_.end()) stub = it->second;
      }
      if (stub != nullptr) {
        // A PIC function's function stub is reached through its entry stub.
        const uint64_t la25 =
            via_fn_stub && la25_stubs_ != nullptr ? la25_stubs_->la25_offset(g) : la25_none;
        value = (la25 != la25_none ? la25_stubs_->address() + la25 : stub_output_address(stub)) +
                static_cast<uint64_t>(addend);
        to_stub = true;
      }
    }
    // Non-PIC code jumps and branches to a PIC function through its entry
    // stub, which is in the function's own mode.
    if (!to_stub && g != nullptr && la25_stubs_ != nullptr &&
        uses_la25_stub(object, r_type, (g->st_other() & 0xf0) == 0xf0)) {
      const uint64_t la25 = la25_stubs_->la25_offset(g);
      if (la25 != la25_none)
        value = la25_stubs_->address() + la25 +
                ((g->st_other() & 0xc0) == elf::STO_MICROMIPS ? 1 : 0) +
                static_cast<uint64_t>(addend);
    }
    if (gp_disp && gp_symbol_ == nullptr) {
      link_error_at_location(where(rel.r_offset).c_str(), _("_gp_disp used but the link has no _gp"));
      continue;
    }

    // The gp-relative offset of a GOT entry.
    auto got_entry_gp_offset = [&](unsigned got_offset) -> int64_t {
      int64_t v = static_cast<int64_t>(got_->address() + got_offset - gp);
      return size == 32 ? static_cast<int32_t>(v) : v;
    };
    // The gp-relative offset of the symbol's own entry (own_entry) or of
    // the page entry of an address (page_entry); -1 when the GOT has none.
    auto own_entry = [&]() -> int64_t {
      if (got_ == nullptr) return -1;
      if (!is_local) {
        // A symbol of the global area that the object's GOT (a later one
        // of a split GOT) has no word for is the first GOT's.
        unsigned off = global_table != nullptr && rel.r_sym < global_table->size()
                           ? (*global_table)[rel.r_sym]
                           : ~0u;
        if (off == ~0u) off = got_->got_offset(got_index, g);
        return off == ~0u ? -1 : got_entry_gp_offset(off);
      }
      unsigned off = object->local_got_offset(rel.r_sym, 0, 0);
      return off == ~0u ? -1 : got_entry_gp_offset(off);
    };
    auto page_entry = [&](uint64_t v) -> int64_t {
      if (got_ == nullptr) return -1;
      int64_t off = got_->get_got_page_offset(got_index, got_page(v, size == 64));
      return off < 0 ? -1 : got_entry_gp_offset(static_cast<unsigned>(off));
    };

    // The field.
    int64_t result;
    switch (row->calc) {
      case CALC_ABS:
        // The loader adds the symbol's value to the addend left in place.
        if (row->bits == size &&
            address_word_kind(is_local ? nullptr : g, section_flags) == WORD_SYMBOL)
          value = static_cast<uint64_t>(addend);
        result = static_cast<int64_t>(value);
        break;
      case CALC_GOT16:
      case CALC_GOT_DISP:
      case CALC_GOT_HI:
      case CALC_GOT_LO:
      case CALC_GOT_PAGE: {
        int64_t entry = (row->calc == CALC_GOT16 && is_local) || row->calc == CALC_GOT_PAGE
                            ? page_entry(value)
                            : own_entry();
        if (entry == -1 && got_ == nullptr) fail("relocate_section");
        if (entry == -1) {
          link_error_at_location(where(rel.r_offset).c_str(), _("no GOT entry for %s"),
                                 reloc_name(r_type));
          continue;
        }
        if (row->calc == CALC_GOT_HI)
          result = static_cast<int64_t>(((static_cast<uint64_t>(entry) + 0x8000) >> 16) & 0xffff);
        else if (row->calc == CALC_GOT_LO)
          result = entry & 0xffff;
        else
          result = entry;
        break;
      }
      case CALC_GOT_OFST:
        result = static_cast<int64_t>(value - got_page(value, size == 64));
        break;
      case CALC_TLS_GD:
      case CALC_TLS_LDM:
      case CALC_TLS_IE: {
        if (got_ == nullptr) fail("relocate_section");
        const auto type =
            row->calc == CALC_TLS_GD ? Mips_got_partition::TLS_GD : Mips_got_partition::TLS_IE;
        unsigned off = row->calc == CALC_TLS_LDM ? got_->partition_at(got_index).tls_ldm_offset
                       : is_local ? object->local_got_offset(rel.r_sym, type, 0)
                                  : got_->tls_offset(got_index, type, g);
        if (off == ~0u) fail("relocate_section");
        result = got_entry_gp_offset(off);
        break;
      }
      case CALC_DTPREL:
      case CALC_TPREL: {
        if (layout_ == nullptr || layout_->tls_segment() == nullptr) {
          link_error_at_location(where(rel.r_offset).c_str(),
                                 _("%s against a symbol outside any TLS segment"),
                                 reloc_name(r_type));
          continue;
        }
        // A TLS symbol's value is its offset in the TLS block.
        uint64_t v = value - (row->calc == CALC_TPREL ? tp_bias : dtp_bias);
        const bool high = plain_type(r_type) == elf::R_MIPS_TLS_DTPREL_HI16 ||
                          plain_type(r_type) == elf::R_MIPS_TLS_TPREL_HI16;
        result = static_cast<int64_t>(high ? ((v + 0x8000) >> 16) & 0xffff : v);
        break;
      }
      case CALC_JUMP26: {
        // A jump to code of the other mode is a JALX: a plain jal to MIPS16
        // or microMIPS code, or their jal to plain code (a microMIPS JALX
        // takes a word address).
        const bool known = g != nullptr && g->is_defined() && !g->is_from_dynobj();
        const bool cross = to_stub ? r_type != elf::R_MIPS_26
                                   : (known && (r_type == elf::R_MIPS_26) == is_compressed_code(g)) ||
                                         (local_compressed && r_type == elf::R_MIPS_26);
        const unsigned shift = cross && r_type == elf::R_MICROMIPS_26_S1 ? 2 : row->shift;
        // The region is 256 MiB for the plain jump, 128 MiB for microMIPS.
        const unsigned reach = 26 + shift;
        const uint64_t region = ~((uint64_t{1} << reach) - 1);
        uint64_t s = value - static_cast<uint64_t>(addend);
        uint64_t target = is_local ? (static_cast<uint64_t>(addend) | ((p + 4) & region)) + s
                                   : s + static_cast<uint64_t>(sign_extend(addend, reach));
        target &= size == 32 ? 0xffffffffu : ~uint64_t{0};
        if (cross) {
          // The jal's opcode (a MIPS16 one's JALX bit) and its JALX form.
          const unsigned opcode = (row->mips16 ? raw : insn) >> 26;
          const bool is_jal = r_type == elf::R_MIPS_26         ? opcode == 3 || opcode == 29
                              : r_type == elf::R_MICROMIPS_26_S1 ? opcode == 60 || opcode == 61
                                                                 : opcode == 6 || opcode == 7;
          if (!is_jal) {
            link_error_at_location(where(rel.r_offset).c_str(),
                                   _("Unsupported jump between ISA modes; consider recompiling "
                                     "with interlinking enabled."));
            continue;
          }
          if (r_type == elf::R_MIPS_26) fixed_bits = 29u << 26;
          if (r_type == elf::R_MICROMIPS_26_S1) fixed_bits = 60u << 26;
          mips16_jalx = row->mips16;
        }
        if (row->compressed || cross) target &= ~uint64_t{1};  // the mode bit is the jump's
        if ((target & ((uint64_t{1} << shift) - 1)) != 0) {
          link_error_at_location(where(rel.r_offset).c_str(), _("JALX/JAL/BAL to a non-word-aligned address"));
          continue;
        }
        if (((target ^ (p + 4)) & region) != 0) {
          link_error_at_location(where(rel.r_offset).c_str(), _("relocation overflow in %s"),
                                 reloc_name(r_type));
          continue;
        }
        result = static_cast<int64_t>(target >> shift);
        break;
      }
      case CALC_HI16: result = static_cast<int64_t>(((value + 0x8000) >> 16) & 0xffff); break;
      case CALC_LO16: result = static_cast<int64_t>(value & 0xffff); break;
      case CALC_GPREL: {
        if (gp_symbol_ == nullptr) {
          link_error_at_location(where(rel.r_offset).c_str(), _("gp-relative relocation but the link has no _gp"));
          continue;
        }
        // A local symbol's offset was taken from the object's own gp.
        result = static_cast<int64_t>(value - gp + (is_local ? input_gp0(object) : 0));
        if (size == 32) result = static_cast<int32_t>(result);
        if (gp_word) {
          if (view_size - offset < 8) {
            link_error_at_location(where(rel.r_offset).c_str(), _("reloc has bad offset %zu"),
                                   static_cast<size_t>(rel.r_offset));
            continue;
          }
          // (A 32-bit link's doubleword is zero-extended.)
          E::w64(place, size == 32 ? static_cast<uint32_t>(result) : static_cast<uint64_t>(result));
          continue;
        }
        if (gp_setup) {
          uint64_t negated = 0 - static_cast<uint64_t>(result);
          uint64_t half = rel.types[2] == elf::R_MIPS_HI16 ? ((negated + 0x8000) >> 16) & 0xffff
                                                          : negated & 0xffff;
          mips_shuffle<big>(place, false, (insn & ~0xffffu) | static_cast<uint32_t>(half));
          continue;
        }
        break;
      }
      case CALC_PCREL: {
        uint64_t base = row->shift == 3 ? (p & ~uint64_t{7}) : p;
        result = static_cast<int64_t>(value - base);
        if (size == 32) result = static_cast<int32_t>(result);
        break;
      }
      case CALC_PCHI16:
        result = static_cast<int64_t>((((value - p) + 0x8000) >> 16) & 0xffff);
        break;
      case CALC_PCLO16: result = static_cast<int64_t>((value - p) & 0xffff); break;
      case CALC_HIGHER:
        result = static_cast<int64_t>(((value + 0x80008000ull) >> 32) & 0xffff);
        break;
      case CALC_HIGHEST:
        result = static_cast<int64_t>(((value + 0x800080008000ull) >> 48) & 0xffff);
        break;
      case CALC_NONE: continue;
    }
    if (row->shift != 0 && row->calc != CALC_JUMP26) {
      if ((result & ((int64_t{1} << row->shift) - 1)) != 0) {
        link_error_at_location(where(rel.r_offset).c_str(), _("unaligned target for %s"), reloc_name(r_type));
        continue;
      }
      result >>= row->shift;
    }
    if (row->checks_range && row->is_signed) {
      int64_t lim = int64_t{1} << (row->bits - 1);
      if (result < -lim || result >= lim) {
        link_error_at_location(where(rel.r_offset).c_str(), _("relocation overflow in %s"), reloc_name(r_type));
        continue;
      }
    }
    if (row->field_bytes == 8)
      E::w64(place, static_cast<uint64_t>(result));
    else if (row->field_bytes == 2)
      E::w16(place, static_cast<uint16_t>((insn & ~mask) | (static_cast<uint32_t>(result) & mask)));
    else if (row->mips16)
      mips_shuffle<big>(place, true,
                        mips16_with_field(raw | (mips16_jalx ? 1u << 26 : 0), row->bits == 26,
                                          static_cast<uint32_t>(result) & mask));
    else
      mips_shuffle<big>(place, compressed, fixed_bits | (static_cast<uint32_t>(result) & mask));
  }
}

// ---------------------------------------------------------------- -r

namespace {

// -r and --emit-relocs: globals and ordinary locals are copied.  A REL
// relocation against a section symbol whose addend is a whole word or
// doubleword is rebased in place; one whose addend is a 16- or 26-bit
// field (and a high part's, which pairs with its low part) is converted by
// the back end, so the section's displacement never spills into the
// opcode.
template <int size, bool big, unsigned sh_type, bool relocatable>
struct Mips_output_rules {
  Reloc_strategy global_strategy(unsigned) const { return STRATEGY_COPY; }
  Reloc_strategy local_strategy(unsigned type, unsigned r_sym) const {
    return relocatable && type == 0 && r_sym == 0 ? STRATEGY_DISCARD : STRATEGY_COPY;
  }
  Reloc_strategy local_section_strategy(unsigned type, Relobj*) const {
    if (sh_type == elf::SHT_RELA) return STRATEGY_ADDEND_RELA;
    if (!relocatable) return STRATEGY_ADDEND_NONE;
    switch (type) {
      case elf::R_MIPS_NONE:
      case elf::R_MIPS_JALR:
      case elf::R_MICROMIPS_JALR: return STRATEGY_ADDEND_NONE;
      case elf::R_MIPS_32:
      case elf::R_MIPS_REL32:
      case elf::R_MIPS_GPREL32:
      case elf::R_MIPS_PC32:
      case elf::R_MIPS_TLS_DTPREL32:
      case elf::R_MIPS_TLS_TPREL32: return STRATEGY_ADDEND_IN_PLACE_4;
      case elf::R_MIPS_64: return STRATEGY_ADDEND_IN_PLACE_8;
      default: return STRATEGY_SPECIAL;
    }
  }
};

}  // namespace

// The scan of -r (relocatable) and of --emit-relocs.
template <int size, bool big, bool relocatable>
void scan_output_relocs(Global_symbol_table* symtab, Output_layout* layout,
                        Sized_relobj_file<size, big>* object, unsigned data_shndx,
                        unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
                        Output_section* output_section, bool needs_special_offset_handling,
                        size_t local_symbol_count, const unsigned char* local_symbols,
                        Relocatable_reloc_plan* plan) {
  if (sh_type == elf::SHT_RELA)
    vantor::scan_relocatable_relocs<size, big, elf::SHT_RELA,
                                    Mips_output_rules<size, big, elf::SHT_RELA, relocatable>,
                                    Mips_reloc_form<size, big>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
  else
    vantor::scan_relocatable_relocs<size, big, elf::SHT_REL,
                                    Mips_output_rules<size, big, elf::SHT_REL, relocatable>,
                                    Mips_reloc_form<size, big>>(
        symtab, layout, object, data_shndx, relocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout* layout, Object_type* object, unsigned data_shndx,
    unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
    Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Relocatable_reloc_plan* plan) {
  scan_output_relocs<size, big, true>(symtab, layout, object, data_shndx, sh_type, relocs,
                                      reloc_count, output_section, needs_special_offset_handling,
                                      local_symbol_count, local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout* layout, Object_type* object, unsigned data_shndx,
    unsigned sh_type, const unsigned char* relocs, size_t reloc_count,
    Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* local_symbols, Relocatable_reloc_plan* plan) {
  scan_output_relocs<size, big, false>(symtab, layout, object, data_shndx, sh_type, relocs,
                                       reloc_count, output_section,
                                       needs_special_offset_handling, local_symbol_count,
                                       local_symbols, plan);
}

template <int size, bool big>
void Target_mips<size, big>::relocate_relocs(const Context* context, unsigned sh_type,
                                             const unsigned char* relocs, size_t reloc_count,
                                             Output_section* output_section, uint64_t offset,
                                             unsigned char* view, Address view_address,
                                             uint64_t view_size, unsigned char* reloc_view,
                                             uint64_t reloc_view_size) {
  if (sh_type == elf::SHT_RELA)
    vantor::relocate_relocs<size, big, elf::SHT_RELA, Mips_reloc_form<size, big>>(
        context, relocs, reloc_count, output_section, offset, view, view_address, view_size,
        reloc_view, reloc_view_size, this);
  else
    vantor::relocate_relocs<size, big, elf::SHT_REL, Mips_reloc_form<size, big>>(
        context, relocs, reloc_count, output_section, offset, view, view_address, view_size,
        reloc_view, reloc_view_size, this);
}

// A REL relocation of -r against a section symbol with a narrow addend
// field: the record names the output section's symbol, and the field gets
// the addend rebased to that section.  A high part takes its addend with
// its low partner's; the low part keeps the low 16 bits of the same sum.
template <int size, bool big>
void Target_mips<size, big>::relocate_special_relocatable(
    const Context* context, unsigned, const unsigned char* record, size_t index,
    Output_section*, uint64_t offset_in_output_section, unsigned char* view, Address,
    uint64_t view_size, unsigned char* out) {
  using E = elf::Endian<big>;
  using Records = elf::Records<size, big>;
  using Form = Mips_reloc_form<size, big>;
  auto* object = context->object;
  const unsigned entsize = elf::Sizes<size>::rel;
  elf::Rel rel = Form::read(record, false);
  Form::write(out, elf::Rel{}, nullptr, false);
  auto where = [&] { return context->describe_location(rel.r_offset); };
  if (offset_in_output_section == invalid_address) {
    link_error_at_location(where().c_str(),
                           _("relocation %u in a merged section is not supported with -r"),
                           rel.r_type);
    return;
  }
  const Local_symbol_value<size>& lv = object->local_symbol(rel.r_sym);
  bool ordinary;
  Output_section* os = object->output_section(lv.input_shndx(&ordinary));
  // The field as the relocation of a final link reads it: a microMIPS or
  // MIPS16 instruction's sits in two halfwords (the major one first), a
  // MIPS16 one's is scattered over them, a 16-bit instruction's is one.
  const unsigned type = plain_type(rel.r_type);
  const Mips_reloc_row* row = find_row(rel.r_type);
  const bool mips16 = row != nullptr && row->mips16;
  const bool jump = type == elf::R_MIPS_26;
  const unsigned bytes = row != nullptr && row->field_bytes == 2 ? 2 : 4;
  if (rel.r_offset > view_size || view_size - rel.r_offset < bytes) {
    link_error_at_location(where().c_str(), _("reloc has bad offset %zu"),
                           static_cast<size_t>(rel.r_offset));
    return;
  }
  unsigned char* place = view + rel.r_offset;
  const bool compressed =
      (row != nullptr && row->compressed) ||
      ((rel.r_type == elf::R_MIPS_GPREL16 || rel.r_type == elf::R_MIPS_LITERAL) &&
       micromips_objects_.count(object) != 0 &&
       (object->do_section_flags(context->data_shndx) & elf::SHF_EXECINSTR) != 0);
  auto read_field = [&](const unsigned char* at) -> uint32_t {
    if (bytes == 2) return E::r16(at);
    uint32_t raw = mips_unshuffle<big>(at, compressed);
    return mips16 ? mips16_field(raw, jump) : raw;
  };
  const uint32_t insn = read_field(place);
  // The addend rebased to the output section.
  auto rebased = [&](int64_t addend) -> int64_t {
    Address value = lv.output_value(object, static_cast<Address>(addend));
    return static_cast<int32_t>(static_cast<uint32_t>(value - os->address()));
  };
  // A signed field of `bits` bits holding the value shifted right by
  // `shift`: rebased, checked and put back.
  auto signed_field = [&](unsigned bits, unsigned shift, uint32_t* field) {
    const uint32_t mask = field_mask(bits);
    int64_t v = rebased(sign_extend(uint64_t{insn & mask} << shift, bits + shift));
    const int64_t lim = int64_t{1} << (bits + shift - 1);
    if (v < -lim || v >= lim || (v & ((int64_t{1} << shift) - 1)) != 0) {
      link_error_at_location(where().c_str(), _("relocation overflow in %s"),
                             reloc_name(rel.r_type));
      return false;
    }
    *field = (insn & ~mask) | (static_cast<uint32_t>(v >> shift) & mask);
    return true;
  };
  uint32_t field;
  switch (type) {
    case elf::R_MIPS_HI16:
    case elf::R_MIPS_GOT16: {
      int64_t ahl = int64_t{insn & 0xffff} << 16;
      const unsigned char* relocs = record - index * entsize;
      size_t count = context->reloc_shdr == nullptr
                         ? index + 1
                         : Records::shdr(context->reloc_shdr).sh_size / entsize;
      const uint32_t partner = low_partner(rel.r_type);
      for (size_t j = index + 1; j < count; ++j) {
        elf::Rel lo = Form::read(relocs + j * entsize, false);
        if (lo.r_type != partner || lo.r_sym != rel.r_sym) continue;
        if (lo.r_offset <= view_size && view_size - lo.r_offset >= 4)
          ahl += static_cast<int16_t>(read_field(view + lo.r_offset) & 0xffff);
        break;
      }
      field = (insn & ~0xffffu) | (static_cast<uint32_t>((rebased(ahl) + 0x8000) >> 16) & 0xffff);
      break;
    }
    case elf::R_MIPS_LO16:
      field = (insn & ~0xffffu) |
              (static_cast<uint32_t>(rebased(static_cast<int16_t>(insn & 0xffff))) & 0xffff);
      break;
    case elf::R_MIPS_26: {
      // The field is the low 28 bits of the word address (27 of the
      // halfword address for microMIPS); the region stays the place's.
      const unsigned shift = rel.r_type == elf::R_MICROMIPS_26_S1 ? 1 : 2;
      field = (insn & ~0x3ffffffu) |
              (static_cast<uint32_t>(rebased(int64_t{insn & 0x3ffffff} << shift) >> shift) &
               0x3ffffff);
      break;
    }
    case elf::R_MIPS_GPREL16:
    case elf::R_MIPS_LITERAL:
      if (!signed_field(16, 0, &field)) return;
      break;
    case elf::R_MIPS_PC16:
      if (!signed_field(16, 2, &field)) return;
      break;
    case elf::R_MICROMIPS_PC16_S1:
      if (!signed_field(16, 1, &field)) return;
      break;
    case elf::R_MICROMIPS_PC10_S1:
      if (!signed_field(10, 1, &field)) return;
      break;
    case elf::R_MICROMIPS_PC7_S1:
      if (!signed_field(7, 1, &field)) return;
      break;
    case elf::R_MIPS_TLS_DTPREL_HI16:
    case elf::R_MIPS_TLS_TPREL_HI16:
    case elf::R_MIPS_GOT_PAGE:
    case elf::R_MIPS_GOT_OFST:
    case elf::R_MIPS_TLS_DTPREL_LO16:
    case elf::R_MIPS_TLS_TPREL_LO16: {
      // The field is the addend, unsigned and whole: a low half keeps
      // its low 16 bits, the others must hold the moved addend.
      const int64_t v = rebased(insn & 0xffff);
      const bool low = type == elf::R_MIPS_TLS_DTPREL_LO16 || type == elf::R_MIPS_TLS_TPREL_LO16;
      if (!low && (v < 0 || v > 0xffff)) {
        link_error_at_location(where().c_str(), _("relocation overflow in %s"),
                               reloc_name(rel.r_type));
        return;
      }
      field = (insn & ~0xffffu) | (static_cast<uint32_t>(v) & 0xffff);
      break;
    }
    case elf::R_MIPS_TLS_LDM:
      // The module's entry: the symbol does not matter.
      field = insn;
      break;
    case elf::R_MIPS_TLS_GD:
    case elf::R_MIPS_TLS_GOTTPREL:
    case elf::R_MIPS_GOT_DISP:
    case elf::R_MIPS_GOT_HI16:
    case elf::R_MIPS_GOT_LO16:
      // The field is a GOT offset and holds no addend: the entry is the
      // section symbol's own, which the output section's names only
      // when the section starts it.
      if (rebased(0) != 0) {
        link_error_at_location(where().c_str(),
                               _("%s against a section symbol cannot be kept by -r: the "
                                 "section does not start its output section"),
                               reloc_name(rel.r_type));
        return;
      }
      field = insn;
      break;
    default:
      link_error_at_location(where().c_str(),
                             _("-r of MIPS relocation %u against a section symbol is not "
                               "supported yet"),
                             rel.r_type);
      return;
  }
  if (bytes == 2)
    E::w16(place, static_cast<uint16_t>(field));
  else if (mips16)
    mips_shuffle<big>(place, true, mips16_with_field(mips_unshuffle<big>(place, true), jump, field));
  else
    mips_shuffle<big>(place, compressed, field);
  elf::Rel outrel{};
  outrel.r_offset = static_cast<Address>(rel.r_offset + offset_in_output_section);
  outrel.r_sym = os->symtab_index();
  outrel.r_type = rel.r_type;
  Form::write(out, outrel, record, false);
}

template <int size, bool big>
unsigned Target_mips<size, big>::reloc_symbol_of(const unsigned char* entry) const {
  using E = elf::Endian<big>;
  // The 64-bit record keeps the symbol in its own leading word of r_info.
  if constexpr (size == 32)
    return E::r32(entry + 4) >> 8;
  else
    return E::r32(entry + 8);
}

// ---------------------------------------------------------------- selectors

namespace {

template <int size, bool big>
class Target_selector_mips : public Target_selector {
 public:
  Target_selector_mips()
      : Target_selector(elf::EM_MIPS, size, big,
                        size == 32 ? (big ? "elf32-tradbigmips" : "elf32-tradlittlemips")
                                   : (big ? "elf64-tradbigmips" : "elf64-tradlittlemips"),
                        size == 32 ? (big ? "elf32btsmip" : "elf32ltsmip")
                                   : (big ? "elf64btsmip" : "elf64ltsmip")) {}

 protected:
  Target* do_create_target() override { return new Target_mips<size, big>; }
};

// Little-endian o32 has the Native Client variant.
class Target_selector_mips_nacl
    : public Target_selector_nacl<Target_selector_mips<32, false>, Target_mips_nacl<32, false>> {
 public:
  Target_selector_mips_nacl()
      : Target_selector_nacl<Target_selector_mips<32, false>, Target_mips_nacl<32, false>>(
            "mipsel", "elf32-tradlittlemips-nacl", "elf32-tradlittlemips-nacl") {}
};

Target_selector_mips<32, true> target_selector_mips32;
Target_selector_mips_nacl target_selector_mips32el;
Target_selector_mips<64, true> target_selector_mips64;
Target_selector_mips<64, false> target_selector_mips64el;

}  // namespace

template class Target_mips<32, false>;
template class Target_mips<32, true>;
template class Target_mips<64, false>;
template class Target_mips<64, true>;
template class Target_mips_nacl<32, false>;
template class Target_mips_nacl<32, true>;
template class Target_mips_nacl<64, false>;
template class Target_mips_nacl<64, true>;

}  // namespace vantor
